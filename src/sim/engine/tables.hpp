#pragma once
// Baked engine tables of a level (search grid, castle shapes, building parameters, the second
// game's spell table, sprite extents) and the level table. The installers take the bytes of the
// world bundle's members, check them, and return the record; a refused table fails the level load.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/result.hpp"
#include "sim/game_id.hpp"

namespace ruv::sim {

// One cell offset of a search ring, relative to the grid's centre cell.
struct RingOffset {
  int8_t dx = 0;
  int8_t dy = 0;
  bool operator==(const RingOffset&) const = default;
};

// A castle footprint: offset of its first stream byte in shape_blob, extent in cells.
struct CastleShapeRow {
  uint32_t offset = 0;
  uint8_t width = 0;
  uint8_t height = 0;
  bool operator==(const CastleShapeRow&) const = default;
};

// A building parameter entry: value, flag byte (bits 0, 2 and 4 are read), link byte (the next
// building type of a chain, 0 ends it).
struct BldgParam {
  uint16_t value = 0;
  uint8_t flags = 0;
  uint8_t link = 0;
  bool operator==(const BldgParam&) const = default;
};
static_assert(sizeof(BldgParam) == 4);

// The entry appended to a 76-entry table (file bytes AA 00 63 0D).
inline constexpr BldgParam kDefaultBldgParam{0x00AA, 0x63, 0x0D};

// One spell of the second game: three level rows of 26 bytes as stored, then the level count.
struct SpellRecord {
  std::array<std::array<uint8_t, 26>, 3> levels{};
  uint16_t level_count = 0;
  bool operator==(const SpellRecord&) const = default;
};
static_assert(sizeof(SpellRecord) == 80);

// A level row's fields, read from its 26 stored bytes (little-endian).
struct SpellLevelRow {
  int32_t amount = 0;        // the level's first value: amount or duration
  int32_t price = 0;
  int32_t castle_value = 0;  // castle cost or value
  int32_t xp_threshold = 0;
  int32_t further = 0;
  int16_t text_id = 0;
  int16_t charge_steps = 0;
  uint8_t mode = 0;
  uint8_t flags = 0;
  bool operator==(const SpellLevelRow&) const = default;
};
// Level 0..2 of the spell.
SpellLevelRow spell_level_row(const SpellRecord& spell, int level);

// Appends one record per whole 80-byte record of `bytes` (level count, then three level rows).
void parse_spell_records(std::span<const uint8_t> bytes, std::vector<SpellRecord>& out);

// The value word of a level row (bytes 8..11, little-endian i32).
int32_t spell_level_value(const SpellRecord& spell, int level);
void set_spell_level_value(SpellRecord& spell, int level, int32_t value);

// A sprite's extent pair: half-width, half-height in the original game's units.
struct SpriteExtent {
  uint16_t first = 0;
  uint16_t second = 0;
  bool operator==(const SpriteExtent&) const = default;
};

// A row of the first game's model table: sprite number, half-width, half-height, flags (the high
// byte the row's draw type and frame class).
struct Vn1SpriteRow {
  uint16_t sprite = 0;
  uint16_t half_width = 0;
  uint16_t half_height = 0;
  uint16_t flags = 0;
  bool operator==(const Vn1SpriteRow&) const = default;
};

// A row of the second game's model table: the sprite number (word 0) and the extent pair (words
// 3 and 4); the other words are not used.
struct Vn2SpriteRow {
  uint16_t sprite = 0;
  uint16_t first = 0;
  uint16_t second = 0;
  bool operator==(const Vn2SpriteRow&) const = default;
};

struct BakedTables {
  std::vector<std::vector<RingOffset>> rings;  // 32 rings of the search grid
  std::vector<CastleShapeRow> castle_shapes;
  std::vector<uint8_t> shape_blob;
  std::vector<BldgParam> bldgprm;
  std::vector<SpellRecord> spells;
  std::vector<SpriteExtent> vn2_sprite_sizes;
  std::vector<SpriteExtent> sprite_sizes;  // empty: the first game's model rows apply
  // The game's model table from the world bundle's models.bin (model_tables.hpp): the first
  // game's 286 sprite rows or the second game's 347 extent rows; empty when not installed.
  std::vector<Vn1SpriteRow> vn1_model_rows;
  std::vector<Vn2SpriteRow> vn2_model_rows;
  bool operator==(const BakedTables&) const = default;
};

inline constexpr size_t kSearchGridBytes = 1024;
inline constexpr size_t kSearchRings = 32;
inline constexpr size_t kBuildTabEntryBytes = 6;
inline constexpr size_t kBldgprmEntries = 76;  // as the games ship it; the default entry makes 77
inline constexpr size_t kSpellRows = 26;
inline constexpr size_t kSpellRowBytes = 80;
inline constexpr size_t kVn1SpriteRows = 286;
inline constexpr size_t kVn2SpriteRows = 347;

// search.bin, build.tab.bin, build.dat.bin → the record with rings, castle_shapes and shape_blob.
// Refuses a grid that is not 1024 bytes or has no ring-0 cell, a build.tab that is empty or not
// whole 6-byte entries, an entry that starts past build.dat (one of no width and no height may
// start at its end), and, in a first-game level, an entry whose run-length shape runs past
// build.dat. A second-game shape is w x h byte pairs: its rule skips a row whose pairs pass the
// blob's end, so such a row is kept and not refused.
Result<BakedTables> build_search_grid(std::span<const uint8_t> search, std::span<const uint8_t> build_tab,
                                      std::span<const uint8_t> build_dat, GameId game = GameId::vn1);

// bldgprm.bin: whole 4-byte entries from the start (1 to 3 trailing bytes are ignored) replace the
// table. A table of exactly 76 entries gets the default entry appended as entry 76; any other count
// is kept as it is: every rule that reads an entry by a building's type checks the type against the
// table's length.
BakedTables install_bldgprm_table(BakedTables tables, std::span<const uint8_t> bytes);

// spells.bin: 26 rows of 80 bytes. Unless RUV_NO_VN2_SPELL_DEFAULTS_PATCH is set, the magic mine
// (row 23) gets the level values 50000, 70000, 90000.
Result<BakedTables> install_spell_table(BakedTables tables, std::span<const uint8_t> bytes);

// A sprite's (width, height) from the level's sprite index.
struct SpriteSize {
  uint16_t width = 0;
  uint16_t height = 0;
};

// The row `row` (below kVn1SpriteRows) of the world's first-game model table; all zeros when
// no table is installed (a level load never builds a world without one).
Vn1SpriteRow vn1_model_row(const BakedTables& tables, uint16_t row);
// The extent pair (words 3 and 4) of row `row` (below kVn2SpriteRows) of the second game's model
// table; (0, 0) when no table is installed.
SpriteExtent vn2_model_extent(const BakedTables& tables, uint16_t row);
// The frame count of a first-game model row's frame class (the high byte of its flags): 1 for
// every class, the class-to-count table being unknown.
uint8_t vn1_sprite_frame_count(const Vn1SpriteRow& row);

// The first game's extents rescaled to the level's sprite sizes, one pair per model row; empty
// when they equal the model rows (or with RUV_NO_VN1_SPRITE_SHEET_EXTENTS set).
std::vector<SpriteExtent> vn1_sprite_sheet_extents(std::span<const Vn1SpriteRow> model_rows,
                                                   std::span<const SpriteSize> sizes);
// The second game's extents completed from its day bundle's sprite sizes, one pair per model row.
std::vector<SpriteExtent> vn2_sprite_extents(std::span<const Vn2SpriteRow> model_rows,
                                             std::span<const SpriteSize> sizes);

BakedTables install_sprite_size_table(BakedTables tables, std::vector<SpriteExtent> extents);
BakedTables install_vn2_sprite_size_table(BakedTables tables, std::vector<SpriteExtent> extents);

// A level-table row: the level's thing fields. class_ 0 = empty row.
struct LevelTableRow {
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
  bool operator==(const LevelTableRow&) const = default;
};
static_assert(sizeof(LevelTableRow) == 20);

// A level thing record as the level setup carries it.
struct LevelThing {
  std::optional<int16_t> par3 = std::nullopt;
  uint32_t slot = 0;
  uint16_t class_ = 0;
  uint16_t model = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t dis_id = 0;
  uint16_t swi_sz = 0;
  uint16_t swi_id = 0;
  uint16_t parent = 0;
  uint16_t child = 0;
  uint8_t kind = 0;
};

// Rows rows, thing k in row slot + slot_offset (1 in the first game, 0 in the second); things
// whose row falls outside are skipped, later ones overwrite earlier ones.
std::vector<LevelTableRow> build_level_table(std::span<const LevelThing> things, uint64_t rows,
                                             uint32_t slot_offset);

}  // namespace ruv::sim
