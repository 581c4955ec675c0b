#pragma once
// Builds synthetic first-game level records (the 38812-byte little-endian layout) for tests,
// and a table of entity-slot cases with what the reader and the bake make of each.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "import/bake_vn1_level.hpp"

namespace ruv::test {

class Vn1RecordBuilder {
 public:
  // A record of the right size, every byte 0.
  Vn1RecordBuilder();

  Vn1RecordBuilder& u8(std::size_t offset, uint8_t value);
  Vn1RecordBuilder& u16(std::size_t offset, uint16_t value);
  Vn1RecordBuilder& u32(std::size_t offset, uint32_t value);

  // The parameter block: twelve 32-bit words from offset 0.
  struct GenParams {
    uint32_t pre_header = 0, seed = 0, off = 0, raise = 0, gnarl = 0, river = 0;
    uint32_t sourc = 0, snlin = 0, snflt = 0, bhlin = 0, bhflt = 0, rkste = 0;
  };
  Vn1RecordBuilder& gen(const GenParams& g);

  // Entity slot 0..1998: class, model, x, y, dis_id, swi_sz, swi_id, parent, child.
  Vn1RecordBuilder& slot(std::size_t index, const std::array<uint16_t, 9>& words);

  struct Wizard {
    uint16_t aggression = 0, tempo = 0, accuracy = 0;
    std::array<uint8_t, 24> starting_spells{}, allowed_spells{};
  };
  Vn1RecordBuilder& wizard(std::size_t seat, const Wizard& w);
  // The last 12 bytes: tail word, player count, castle levels of the eight wizards.
  Vn1RecordBuilder& tail(uint16_t tail_38800, uint16_t player_count, const std::array<uint8_t, 8>& castle_levels);

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// One entity slot of the sample record and what becomes of it.
struct Vn1SlotCase {
  std::size_t slot;
  std::array<uint16_t, 9> words;
  import::SlotClass expected;  // kept as a thing when active or marker
  const char* why;
};
std::span<const Vn1SlotCase> vn1_slot_cases();

// Generator words that give a varied landscape: hills, rivers, every terrain class.
Vn1RecordBuilder::GenParams vn1_varied_gen_params();

// A complete record: the varied generator words, every slot case, two configured wizards
// (the first with words of 0xFFFF) and the tail.
std::vector<uint8_t> vn1_sample_record();

// The sample record with a castle builder for a rival: wizard 1 knows and starts with Create
// Castle (spell 16), starts at castle level 1 (its castle stands at level 0, a site still to
// finish) and has a start marker at cell (120, 101).
std::vector<uint8_t> vn1_castle_rival_record();

}  // namespace ruv::test
