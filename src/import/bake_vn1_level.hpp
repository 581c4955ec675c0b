#pragma once
// The first game's level record (the expansion uses the same layout): one fixed-size,
// little-endian record of 38812 bytes per level, an archive member of the game's LEVELS archive
// or an overlay file. The reader checks the size and copies the fields; everything else is
// accepted as stored. The record holds no terrain, only the generator's parameter words
// (vn1_terrain). Also here: the package records a level bake makes of a record.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "formats/level_records.hpp"
#include "import/level_package.hpp"
#include "platform/result.hpp"
#include "sim/game_id.hpp"

namespace ruv::import {

inline constexpr uint64_t kVn1LevelBytes = 38812;
inline constexpr size_t kVn1EntitySlots = 1999;
inline constexpr size_t kVn1Wizards = 8;
inline constexpr size_t kVn1SpellBytes = 24;

// One 18-byte entry of the entity table: nine 16-bit words in record order.
struct Vn1Slot {
  uint16_t class_ = 0;
  uint16_t model = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t dis_id = 0;
  uint16_t swi_sz = 0;
  uint16_t swi_id = 0;
  uint16_t parent = 0;
  uint16_t child = 0;
  bool operator==(const Vn1Slot&) const = default;
};

// One rival wizard's block; 16-bit words are kept as stored.
struct Vn1Wizard {
  uint16_t aggression = 0;
  uint16_t tempo = 0;
  uint16_t accuracy = 0;
  std::array<uint8_t, kVn1SpellBytes> starting_spells{};
  std::array<uint8_t, kVn1SpellBytes> allowed_spells{};
  bool operator==(const Vn1Wizard&) const = default;
};

struct Vn1LevelRecord {
  // The parameter block: the first word, then the terrain generator's words.
  uint32_t pre_header = 0;
  uint32_t seed = 0;
  uint32_t off = 0;
  int32_t raise = 0;
  uint32_t gnarl = 0;
  uint32_t river = 0;
  uint32_t sourc = 0;
  uint32_t snlin = 0;
  uint32_t snflt = 0;
  uint32_t bhlin = 0;
  uint32_t bhflt = 0;
  uint32_t rkste = 0;
  bool reserved_nonzero = false;  // some byte of the reserved block 48..1089 is not 0
  std::array<Vn1Slot, kVn1EntitySlots> slots{};
  std::array<Vn1Wizard, kVn1Wizards> wizards{};
  uint16_t tail_38800 = 0;
  uint16_t player_count = 0;
  std::array<uint8_t, kVn1Wizards> castle_levels{};
  // The last 12 bytes again, as six words: tail_38800, player_count and the castle levels.
  std::array<uint16_t, 6> footer{};
  bool operator==(const Vn1LevelRecord&) const = default;
};

// The record, or "VN1 level must be 38812 bytes, got {length}" for any other length.
Result<Vn1LevelRecord> parse_vn1_level(std::span<const uint8_t> bytes);

// What an entity slot holds, tested in this order: empty (all words 0); junk (class above 15,
// model, x or y above 255, or class 1); marker (class 0); active (anything else).
enum class SlotClass : uint8_t { empty = 0, active = 1, marker = 2, junk = 3 };
SlotClass classify_entity_slot(const Vn1Slot& slot);

// The name of a thing kind ("Tree", "Dragon", "Switch", ...), or "{class}/{model}" for a pair
// without one.
std::string thing_kind_name(uint16_t class_, uint16_t model);

// The level package records of a first-game level, as the level bake writes them.

// "things.json": one thing per active or marker slot, in slot order, keeping the slot's index;
// class 0 is a marker, any other class an entity.
formats::Things vn1_things(const Vn1LevelRecord& record);
// "wizards.json": the eight wizards in seat order with their castle levels, and both tail words.
formats::Wizards vn1_wizards(const Vn1LevelRecord& record);
// "genparams.json": the parameter block and the footer.
formats::GenParams vn1_gen_params(const Vn1LevelRecord& record);

// The complete package of one record of `game` (vn1 or vn1uf): meta, things, generator words,
// wizards and the four terrain planes; no level header, stages or ceiling. A record of the wrong
// size gives an error that names the level: "{archive} level {member}: {cause}".
Result<LevelPackage> vn1_level_package(std::span<const uint8_t> bytes, sim::GameId game, const LevelOrigin& origin);

}  // namespace ruv::import
