#pragma once
// Builds synthetic second-game level records (the 26116-byte little-endian layout) for tests.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ruv::test {

class Vn2RecordBuilder {
 public:
  // A record of the right size and version, every other byte 0.
  Vn2RecordBuilder();

  Vn2RecordBuilder& u8(std::size_t offset, uint8_t value);
  Vn2RecordBuilder& u16(std::size_t offset, uint16_t value);
  Vn2RecordBuilder& u32(std::size_t offset, uint32_t value);

  // Header fields.
  Vn2RecordBuilder& version(uint16_t v) { return u16(0, v); }
  Vn2RecordBuilder& level_id(uint16_t v) { return u16(2, v); }
  Vn2RecordBuilder& gfx_type(uint8_t v) { return u8(4, v); }
  Vn2RecordBuilder& basic_height(uint8_t v) { return u8(5, v); }
  Vn2RecordBuilder& map_type(uint8_t v) { return u8(6, v); }
  Vn2RecordBuilder& unk07(uint16_t v) { return u16(7, v); }
  Vn2RecordBuilder& number_of_players(uint16_t v) { return u16(9, v); }
  Vn2RecordBuilder& player(std::size_t seat, uint8_t v) { return u8(11 + seat, v); }

  // Generator parameters (16-bit words four bytes apart; river is 32-bit).
  struct GenParams {
    uint16_t seed = 0, off = 0, raise = 0, gnarl = 0;
    uint32_t river = 0;
    uint16_t lriver = 0, sourc = 0, snlin = 0, snflt = 0, bhlin = 0, bhflt = 0, rkste = 0;
  };
  Vn2RecordBuilder& gen(const GenParams& g);

  // Thing slot 0..1199: class, model, x, y, dis_id, swi_sz, swi_id, parent, child, par3.
  Vn2RecordBuilder& thing(std::size_t slot, const std::array<uint16_t, 10>& words);

  struct Wizard {
    uint16_t aggression = 0, reflexes = 0, perception = 0, life = 0;
    std::array<uint8_t, 26> starting_spells{}, starting_spell_levels{}, blocked_spells{};
  };
  Vn2RecordBuilder& wizard(std::size_t seat, const Wizard& w);
  Vn2RecordBuilder& checkpoint(std::size_t i, uint8_t index, uint16_t stage, uint16_t x, uint16_t y);
  Vn2RecordBuilder& stage_var(std::size_t i, uint8_t index, uint8_t stage, uint8_t x, uint8_t y, uint32_t data);

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Generator parameters that give a varied landscape: hills, rivers, every terrain class.
Vn2RecordBuilder::GenParams vn2_varied_gen_params();

// A complete record for a level with a few things, two wizards, checkpoints and stage
// variables, of the given map type (0 day, 1 night, 2 cave).
std::vector<uint8_t> vn2_sample_record(uint8_t map_type);

}  // namespace ruv::test
