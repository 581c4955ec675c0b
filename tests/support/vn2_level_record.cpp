/*
 * Assembles a level record in a zeroed byte vector by writing values at absolute offsets. The
 * wider writes and the field setters all end in u8, whose bounds-checked at() throws when an
 * offset lies past the end. Setters return the builder so calls chain, and a later write replaces
 * an earlier one at the same offset. vn2_sample_record drives the setters to fill one complete
 * record.
 */
#include "support/vn2_level_record.hpp"

#include <stdexcept>

namespace ruv::test {

Vn2RecordBuilder::Vn2RecordBuilder() : bytes_(26116, 0) { version(2); }

Vn2RecordBuilder& Vn2RecordBuilder::u8(size_t offset, uint8_t value) {
  bytes_.at(offset) = value;
  return *this;
}

Vn2RecordBuilder& Vn2RecordBuilder::u16(size_t offset, uint16_t value) {
  // The low byte goes first: 0x1234 is stored as 0x34, then 0x12.
  u8(offset, static_cast<uint8_t>(value));
  return u8(offset + 1, static_cast<uint8_t>(value >> 8));
}

Vn2RecordBuilder& Vn2RecordBuilder::u32(size_t offset, uint32_t value) {
  u16(offset, static_cast<uint16_t>(value));
  return u16(offset + 2, static_cast<uint16_t>(value >> 16));
}

Vn2RecordBuilder& Vn2RecordBuilder::gen(const GenParams& g) {
  // The 16-bit setters leave the two bytes after each word untouched, while river fills 39 to 42,
  // right up to lriver at 43.
  u16(23, g.seed).u16(27, g.off).u16(31, g.raise).u16(35, g.gnarl).u32(39, g.river).u16(43, g.lriver);
  return u16(47, g.sourc).u16(51, g.snlin).u16(55, g.snflt).u16(59, g.bhlin).u16(63, g.bhflt).u16(67, g.rkste);
}

Vn2RecordBuilder& Vn2RecordBuilder::thing(size_t slot, const std::array<uint16_t, 10>& words) {
  // at() would not catch a bad slot: slot 1200 starts at 25091, still inside the record, and would
  // run into wizard 0 at 25095.
  if (slot >= 1200) throw std::out_of_range("thing slot");
  for (size_t k = 0; k < 10; ++k) u16(1091 + 20 * slot + 2 * k, words[k]);
  return *this;
}

Vn2RecordBuilder& Vn2RecordBuilder::wizard(size_t seat, const Wizard& w) {
  if (seat >= 8) throw std::out_of_range("wizard seat");
  // Seat 7 starts at 25865 and its last written byte is 25956, so the writes stay below the
  // checkpoints at 25972.
  const size_t base = 25095 + 110 * seat;
  u16(base, w.aggression).u16(base + 4, w.reflexes).u16(base + 8, w.perception).u16(base + 90, w.life);
  for (size_t k = 0; k < 26; ++k) {
    u8(base + 12 + k, w.starting_spells[k]);
    u8(base + 38 + k, w.starting_spell_levels[k]);
    u8(base + 64 + k, w.blocked_spells[k]);
  }
  return *this;
}

Vn2RecordBuilder& Vn2RecordBuilder::checkpoint(size_t i, uint8_t index, uint16_t stage, uint16_t x, uint16_t y) {
  if (i >= 8) throw std::out_of_range("checkpoint");
  // Eight checkpoints of 7 bytes end at 26028, where the stage variables begin.
  const size_t base = 25972 + 7 * i;
  return u8(base, index).u16(base + 1, stage).u16(base + 3, x).u16(base + 5, y);
}

Vn2RecordBuilder& Vn2RecordBuilder::stage_var(size_t i, uint8_t index, uint8_t stage, uint8_t x, uint8_t y,
                                              uint32_t data) {
  if (i >= 11) throw std::out_of_range("stage variable");
  // Eleven variables of 8 bytes end at 26116, exactly the record's size.
  const size_t base = 26028 + 8 * i;
  return u8(base, index).u8(base + 1, stage).u8(base + 2, x).u8(base + 3, y).u32(base + 4, data);
}

Vn2RecordBuilder::GenParams vn2_varied_gen_params() {
  Vn2RecordBuilder::GenParams g;
  g.seed = 4242;
  g.off = 0x4080;
  g.raise = 2500;
  g.gnarl = 40;
  g.river = 6;
  g.lriver = 60;
  g.sourc = 110;
  g.snlin = 5;
  g.snflt = 80;
  g.bhlin = 8;
  g.bhflt = 12;
  g.rkste = 3;
  return g;
}

std::vector<uint8_t> vn2_sample_record(uint8_t map_type) {
  Vn2RecordBuilder b;
  b.level_id(17).gfx_type(3).basic_height(150).map_type(map_type).unk07(0xFFFF).number_of_players(2);
  for (size_t s = 0; s < 8; ++s) b.player(s, static_cast<uint8_t>(s < 2 ? s + 1 : 0));
  b.gen(vn2_varied_gen_params());
  b.thing(0, {1, 2, 10, 20, 0, 0, 0, 0, 0, 0});
  b.thing(3, {15, 255, 255, 255, 1, 2, 3, 4, 5, 6});
  b.thing(4, {16, 0, 1, 1, 0, 0, 0, 0, 0, 0});  // class above 15: dropped
  b.thing(7, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1});   // only par3 set: kept
  Vn2RecordBuilder::Wizard w;
  w.aggression = 5;
  w.reflexes = 0xFFFF;
  w.perception = 7;
  w.life = 300;
  w.starting_spells[0] = 1;
  w.starting_spell_levels[0] = 2;
  w.blocked_spells[25] = 1;
  b.wizard(0, w);
  // The struct is reused, so wizard 1 keeps every other value and spell of wizard 0.
  w.aggression = 9;
  b.wizard(1, w);
  b.checkpoint(0, 0, 1, 100, 120).checkpoint(1, 0xFF, 0, 0, 0).checkpoint(2, 5, 2, 30, 40);
  for (size_t i = 0; i < 8; ++i)
    if (i != 0 && i != 2) b.checkpoint(i, 0xFF, 0, 0, 0);
  b.stage_var(0, 1, 0xFF, 12, 34, 0xDEADBEEF);
  return b.bytes();
}

}  // namespace ruv::test
