/*
 * Assembles level records byte by byte at fixed offsets and supplies the sample contents tests
 * read back. The builder starts from a zeroed buffer, and slot, wizard, tail and gen all write
 * through u8, so a later call replaces what an earlier one put at the same place. sample_builder
 * combines the slot cases, two wizards and the tail; the castle rival record reuses it and
 * overwrites just the parts that differ.
 */
#include "support/vn1_level_record.hpp"

#include <stdexcept>

namespace ruv::test {

using import::SlotClass;

Vn1RecordBuilder::Vn1RecordBuilder() : bytes_(38812, 0) {}

// at() throws std::out_of_range past the end, so no write can grow the record or leave it.
Vn1RecordBuilder& Vn1RecordBuilder::u8(std::size_t offset, uint8_t value) {
  bytes_.at(offset) = value;
  return *this;
}

// Low byte first: 0x1234 is stored as 0x34, then 0x12.
Vn1RecordBuilder& Vn1RecordBuilder::u16(std::size_t offset, uint16_t value) {
  u8(offset, static_cast<uint8_t>(value));
  return u8(offset + 1, static_cast<uint8_t>(value >> 8));
}

Vn1RecordBuilder& Vn1RecordBuilder::u32(std::size_t offset, uint32_t value) {
  u16(offset, static_cast<uint16_t>(value));
  return u16(offset + 2, static_cast<uint16_t>(value >> 16));
}

Vn1RecordBuilder& Vn1RecordBuilder::gen(const GenParams& g) {
  u32(0, g.pre_header).u32(4, g.seed).u32(8, g.off).u32(12, g.raise).u32(16, g.gnarl).u32(20, g.river);
  return u32(24, g.sourc).u32(28, g.snlin).u32(32, g.snflt).u32(36, g.bhlin).u32(40, g.bhflt).u32(44, g.rkste);
}

Vn1RecordBuilder& Vn1RecordBuilder::slot(std::size_t index, const std::array<uint16_t, 9>& words) {
  // Slot 1998 starts at 1090 + 18 * 1998 = 37054 and ends at 37072, where the wizard blocks begin.
  // One slot more would still lie inside the buffer, so at() would not stop it from overwriting
  // wizard 0.
  if (index >= 1999) throw std::out_of_range("entity slot");
  for (std::size_t k = 0; k < 9; ++k) u16(1090 + 18 * index + 2 * k, words[k]);
  return *this;
}

Vn1RecordBuilder& Vn1RecordBuilder::wizard(std::size_t seat, const Wizard& w) {
  if (seat >= 8) throw std::out_of_range("wizard seat");
  // Eight blocks of 216 bytes end at 38800, where the tail starts. Bytes of a block not written
  // here keep their earlier values.
  const std::size_t base = 37072 + 216 * seat;
  u16(base + 4, w.aggression).u16(base + 8, w.tempo).u16(base + 12, w.accuracy);
  for (std::size_t k = 0; k < 24; ++k) {
    u8(base + 16 + k, w.starting_spells[k]);
    u8(base + 116 + k, w.allowed_spells[k]);
  }
  return *this;
}

Vn1RecordBuilder& Vn1RecordBuilder::tail(uint16_t tail_38800, uint16_t player_count,
                                         const std::array<uint8_t, 8>& castle_levels) {
  u16(38800, tail_38800).u16(38802, player_count);
  for (std::size_t k = 0; k < 8; ++k) u8(38804 + k, castle_levels[k]);
  return *this;
}

// Several cases sit on either side of a limit, such as class 15 and 16 or x 255 and 256. Slot
// numbers must stay distinct, as sample_builder writes each case into its own slot; the table is
// static, so the span stays valid.
std::span<const Vn1SlotCase> vn1_slot_cases() {
  static const Vn1SlotCase cases[] = {
      {3, {0, 0, 0, 0, 0, 0, 0, 0, 1}, SlotClass::marker, "zero but for child"},
      {7, {5, 0, 10, 20, 1, 2, 3, 4, 5}, SlotClass::active, "a dragon"},
      {8, {1, 0, 0, 0, 0, 0, 0, 0, 0}, SlotClass::junk, "class 1"},
      {9, {0, 300, 0, 0, 0, 0, 0, 0, 0}, SlotClass::junk, "marker with model 300"},
      {10, {16, 0, 0, 0, 0, 0, 0, 0, 0}, SlotClass::junk, "class above 15"},
      {11, {2, 0, 256, 0, 0, 0, 0, 0, 0}, SlotClass::junk, "x above 255"},
      {12, {2, 0, 0, 256, 0, 0, 0, 0, 0}, SlotClass::junk, "y above 255"},
      {13, {15, 255, 255, 255, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, SlotClass::active, "every limit"},
      {14, {3, 4, 100, 101, 0, 0, 0, 0, 0}, SlotClass::active, "a player start"},
      {20, {0, 7, 5, 6, 9, 0, 0, 0, 0}, SlotClass::marker, "class 0 with a position"},
      {1998, {11, 7, 1, 2, 0, 0, 0, 0, 0}, SlotClass::active, "a switch in the last slot"},
  };
  return cases;
}

Vn1RecordBuilder::GenParams vn1_varied_gen_params() {
  Vn1RecordBuilder::GenParams g;
  g.pre_header = 0xA5A5A5A5;
  g.seed = 4242;
  g.off = 0x4080;
  g.raise = 0;
  g.gnarl = 10;
  g.river = 6;
  g.sourc = 110;
  g.snlin = 150;
  g.snflt = 3;
  g.bhlin = 60;
  g.bhflt = 6;
  g.rkste = 12;
  return g;
}

namespace {

Vn1RecordBuilder sample_builder() {
  Vn1RecordBuilder b;
  b.gen(vn1_varied_gen_params());
  for (const Vn1SlotCase& c : vn1_slot_cases()) b.slot(c.slot, c.words);
  Vn1RecordBuilder::Wizard first;
  first.aggression = 0xFFFF;
  first.tempo = 0xFFFF;
  first.accuracy = 0x8000;
  first.starting_spells[0] = 1;
  first.starting_spells[23] = 2;
  first.allowed_spells.fill(1);
  Vn1RecordBuilder::Wizard second;
  second.aggression = 5;
  second.tempo = 6;
  second.accuracy = 7;
  second.allowed_spells[5] = 1;
  b.wizard(0, first).wizard(1, second);
  b.tail(0x1234, 2, {3, 4, 0, 0, 0, 0, 0, 255});
  return b;
}

}  // namespace

// The return copies the bytes before the temporary builder that owns them is destroyed.
std::vector<uint8_t> vn1_sample_record() { return sample_builder().bytes(); }

std::vector<uint8_t> vn1_castle_rival_record() {
  Vn1RecordBuilder b = sample_builder();
  Vn1RecordBuilder::Wizard builder;
  builder.aggression = 5;
  builder.tempo = 6;
  builder.accuracy = 7;
  // wizard() rewrites both spell arrays in full, so spell 5, already allowed in the sample, has to
  // be set again beside 16.
  for (const std::size_t spell : {std::size_t{5}, std::size_t{16}}) builder.allowed_spells[spell] = 1;
  builder.starting_spells[16] = 1;
  b.wizard(1, builder);
  // No slot case uses slot 15, so this adds a thing without replacing one.
  b.slot(15, {3, 5, 120, 101, 0, 0, 0, 0, 0});  // wizard 1's start marker
  // tail() writes every field, so the sample's values are repeated; only wizard 1's level changes,
  // from 4 to 1.
  b.tail(0x1234, 2, {3, 1, 0, 0, 0, 0, 0, 255});
  return b.bytes();
}

}  // namespace ruv::test
