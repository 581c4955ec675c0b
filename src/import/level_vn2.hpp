#pragma once
// The second game's level record: one fixed-size, little-endian record per level (an archive
// member of LEVELS/LEVELS.DAT or an overlay file). The reader validates the size and the
// version and copies the fields; the terrain is not stored but generated from the parameters
// (vn2_terrain). The level bake turns a record into the records and planes of a level package.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "formats/level_records.hpp"
#include "import/level_package.hpp"
#include "platform/result.hpp"

namespace ruv::import {

inline constexpr uint64_t kVn2LevelBytes = 26116;
inline constexpr uint16_t kVn2LevelVersion = 2;
inline constexpr size_t kVn2ThingSlots = 1200;
inline constexpr size_t kVn2Wizards = 8;
inline constexpr size_t kVn2Checkpoints = 8;
inline constexpr size_t kVn2StageVars = 11;
inline constexpr size_t kVn2SpellBytes = 26;

// Map type byte of the record; every value of 3 or more is held as `unknown`.
enum class Vn2MapType : uint8_t { day = 0, night = 1, cave = 2, unknown = 3 };

// One entry of the 1200-slot thing table, ten 16-bit words in record order.
struct Vn2Thing {
  uint16_t class_ = 0;
  uint16_t model = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t dis_id = 0;
  uint16_t swi_sz = 0;
  uint16_t swi_id = 0;
  uint16_t parent = 0;
  uint16_t child = 0;
  uint16_t par3 = 0;
  bool operator==(const Vn2Thing&) const = default;
};

// One rival wizard's settings; 16-bit words are kept as stored.
struct Vn2Wizard {
  uint16_t aggression = 0;
  uint16_t reflexes = 0;
  uint16_t perception = 0;
  std::array<uint8_t, kVn2SpellBytes> starting_spells{};
  std::array<uint8_t, kVn2SpellBytes> starting_spell_levels{};
  std::array<uint8_t, kVn2SpellBytes> blocked_spells{};
  uint16_t life = 0;
  bool operator==(const Vn2Wizard&) const = default;
};

// A stage checkpoint; a negative index marks an empty slot.
struct Vn2Checkpoint {
  int8_t index = 0;
  uint16_t stage = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  bool operator==(const Vn2Checkpoint&) const = default;
};

struct Vn2StageVar {
  int8_t index = 0;
  int8_t stage = 0;
  uint8_t x = 0;
  uint8_t y = 0;
  uint32_t data = 0;
  bool operator==(const Vn2StageVar&) const = default;
};

struct Vn2LevelRecord {
  uint16_t level_id = 0;
  uint8_t gfx_type = 0;
  uint8_t basic_height = 0;  // base height of cave ceilings
  Vn2MapType map_type = Vn2MapType::day;
  uint16_t unk07 = 0;
  uint16_t number_of_players = 0;
  std::array<uint8_t, 8> players{};
  // Terrain generator parameters.
  uint16_t seed = 0;
  uint16_t off = 0;
  int16_t raise = 0;
  uint16_t gnarl = 0;
  uint32_t river = 0;
  uint16_t lriver = 0;
  uint16_t sourc = 0;
  uint16_t snlin = 0;
  uint16_t snflt = 0;
  uint16_t bhlin = 0;
  uint16_t bhflt = 0;
  uint16_t rkste = 0;
  std::array<Vn2Thing, kVn2ThingSlots> things{};
  std::array<Vn2Wizard, kVn2Wizards> wizards{};
  std::array<Vn2Checkpoint, kVn2Checkpoints> checkpoints{};
  std::array<Vn2StageVar, kVn2StageVars> variables{};
  bool operator==(const Vn2LevelRecord&) const = default;
};

// The record, or an error: "VN2 level must be 26116 bytes, got {length}" or
// "VN2 level version must be 2, got {version}". Nothing else is validated.
Result<Vn2LevelRecord> parse_vn2_level(std::span<const uint8_t> bytes);

// "day", "night", "cave", or "unknown" for any other value.
const char* to_string(Vn2MapType type);

// The level package records of a second-game level, as the level bake writes them.

// "level.json"; a map type the game does not know is refused with "unknown map type".
Result<formats::LevelHeader> vn2_level_header(const Vn2LevelRecord& record);
// "things.json": every entry except the all-zero ones and those with a class above 15 or a
// model, x or y above 255; slots keep their table index.
formats::Things vn2_things(const Vn2LevelRecord& record);
// "wizards.json": the eight wizards in seat order.
formats::Wizards vn2_wizards(const Vn2LevelRecord& record);
// "stages.json": the checkpoints whose index is 0..127, and all eleven stage variables.
formats::Stages vn2_stages(const Vn2LevelRecord& record);
// "genparams.json".
formats::GenParams vn2_gen_params(const Vn2LevelRecord& record);

// Where the bytes of one second-game level came from, as the level bake records it.
using Vn2LevelOrigin = LevelOrigin;

// The complete package of one level from the bytes of its record: meta, things, generator
// parameters, header, wizards, stages and the terrain planes (the ceiling only when a byte of it
// is not 0, that is on cave maps). A record that is refused (size, version, unknown map type)
// gives an error that names the level: "{archive} level {member}: {cause}".
Result<LevelPackage> vn2_level_package(std::span<const uint8_t> bytes, const Vn2LevelOrigin& origin);

}  // namespace ruv::import
