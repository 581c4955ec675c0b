/*
 * Turns raw table bytes into the typed tables the simulation reads, and reads or changes single
 * values in them. build_search_grid creates the BakedTables from the search rings and castle
 * shapes; each install function then takes the tables by value, replaces one part and returns
 * them, so calls can be chained. The sprite extent functions only compute lists, which the caller
 * passes to the matching install function. Input that fails a check comes back as an error with no
 * tables. build_level_table stands apart and lays a level's things out by slot.
 */
#include "sim/engine/tables.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "sim/engine/fixes.hpp"

namespace ruv::sim {

namespace {

// Built byte by byte, so the pointer needs no alignment and the host's byte order does not matter.
uint32_t read_u32le(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Walks a castle shape's stream of `height` rows from `offset`; false when a byte it needs lies at
// or beyond the end of the blob.
bool shape_fits(std::span<const uint8_t> blob, uint64_t offset, uint8_t height) {
  uint64_t pos = offset;
  for (int row = 0; row < height; ++row) {
    for (;;) {
      if (pos >= blob.size()) return false;
      // A positive count is followed by that many cell codes, a negative one by nothing, and 0
      // ends the row. For one row, 02 A1 A2 FD 00 moves the position to 3, 4 and 5 and fits in
      // five bytes; without the final 00 it fails.
      const auto count = static_cast<int8_t>(blob[pos]);
      ++pos;
      if (count == 0) break;
      if (count > 0) {
        pos += static_cast<uint64_t>(count);  // cell codes
        if (pos > blob.size()) return false;
      }
    }
  }
  return true;
}

}  // namespace

Vn1SpriteRow vn1_model_row(const BakedTables& tables, uint16_t row) {
  RUV_ASSERT(row < kVn1SpriteRows);
  // A table shorter than the row limit, such as one not yet filled, yields a zero row and no read
  // past its end.
  return row < tables.vn1_model_rows.size() ? tables.vn1_model_rows[row] : Vn1SpriteRow{};
}

SpriteExtent vn2_model_extent(const BakedTables& tables, uint16_t row) {
  RUV_ASSERT(row < kVn2SpriteRows);
  if (row >= tables.vn2_model_rows.size()) return {};
  return {tables.vn2_model_rows[row].first, tables.vn2_model_rows[row].second};
}

uint8_t vn1_sprite_frame_count(const Vn1SpriteRow&) { return 1; }

// Reads bytes 8 to 11 of the level's row, the third 32-bit field of spell_level_row and the one
// set_spell_level_value writes.
int32_t spell_level_value(const SpellRecord& spell, int level) {
  RUV_ASSERT(level >= 0 && level < 3);
  return static_cast<int32_t>(read_u32le(spell.levels[static_cast<size_t>(level)].data() + 8));
}

// A level row is 26 bytes: five 32-bit fields from 0, two signed 16-bit fields at 20 and 22, and
// single bytes at 24 and 25.
SpellLevelRow spell_level_row(const SpellRecord& spell, int level) {
  RUV_ASSERT(level >= 0 && level < 3);
  const uint8_t* p = spell.levels[static_cast<size_t>(level)].data();
  const auto i16le = [](const uint8_t* q) { return static_cast<int16_t>(q[0] | (q[1] << 8)); };
  return SpellLevelRow{static_cast<int32_t>(read_u32le(p)),      static_cast<int32_t>(read_u32le(p + 4)),
                       static_cast<int32_t>(read_u32le(p + 8)),  static_cast<int32_t>(read_u32le(p + 12)),
                       static_cast<int32_t>(read_u32le(p + 16)), i16le(p + 20),
                       i16le(p + 22),                            p[24],
                       p[25]};
}

// A record is a 16-bit level count and three 26-byte level rows at 2, 28 and 54. Records are
// appended, so the caller must clear the list first; an incomplete record at the end is dropped.
void parse_spell_records(std::span<const uint8_t> bytes, std::vector<SpellRecord>& out) {
  for (size_t at = 0; at + kSpellRowBytes <= bytes.size(); at += kSpellRowBytes) {
    const uint8_t* p = bytes.data() + at;
    SpellRecord spell;
    spell.level_count = static_cast<uint16_t>(p[0] | (p[1] << 8));
    for (size_t level = 0; level < 3; ++level) std::memcpy(spell.levels[level].data(), p + 2 + 26 * level, 26);
    out.push_back(spell);
  }
}

void set_spell_level_value(SpellRecord& spell, int level, int32_t value) {
  RUV_ASSERT(level >= 0 && level < 3);
  auto& row = spell.levels[static_cast<size_t>(level)];
  const auto v = static_cast<uint32_t>(value);
  // Low byte first, to match read_u32le: 50000 is stored as 50 C3 00 00.
  for (int i = 0; i < 4; ++i) row[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

Result<BakedTables> build_search_grid(std::span<const uint8_t> search, std::span<const uint8_t> build_tab,
                                      std::span<const uint8_t> build_dat, GameId game) {
  if (search.size() != kSearchGridBytes)
    return make_error("search grid: expected 1024 bytes, got " + std::to_string(search.size()));
  const auto centre = std::find(search.begin(), search.end(), uint8_t{0});
  if (centre == search.end()) return make_error("search grid has no ring-0 cell");
  // The first 0 cell in row order is the centre. The grid is 32 wide, so index 528 is column 16,
  // row 16.
  const auto index = static_cast<int>(centre - search.begin());
  const int cx = index & 31, cy = index >> 5;

  BakedTables tables;
  tables.rings.resize(kSearchRings);
  for (size_t ring = 0; ring < kSearchRings; ++ring) {
    for (int row = 0; row < 32; ++row) {
      for (int col = 0; col < 32; ++col) {
        // Offsets are relative to the centre: with it at (16, 16), the cell in column 18, row 15
        // becomes (2, -1). Within a ring the cells stay in row order, and a cell whose value is
        // kSearchRings or more joins no ring.
        if (search[static_cast<size_t>(row * 32 + col)] == ring)
          tables.rings[ring].push_back({static_cast<int8_t>(col - cx), static_cast<int8_t>(row - cy)});
      }
    }
  }

  if (build_tab.size() % kBuildTabEntryBytes != 0)
    return make_error("build tab: " + std::to_string(build_tab.size()) + " bytes is not 6-byte entries");
  // The castle rules take a tier modulo the number of shapes: an empty table cannot be used.
  if (build_tab.empty()) return make_error("build tab: no entries");
  const size_t entries = build_tab.size() / kBuildTabEntryBytes;
  tables.castle_shapes.reserve(entries);
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* p = build_tab.data() + i * kBuildTabEntryBytes;
    const CastleShapeRow row{read_u32le(p), p[4], p[5]};
    // An offset at or past the end of the blob is accepted only for an entry of width and height
    // 0, which has no cells to read.
    if (row.offset >= build_dat.size() && (row.width != 0 || row.height != 0))
      return make_error("build tab entry " + std::to_string(i) + " offset " + std::to_string(row.offset) +
                        " past dat");
    // A second-game row is byte pairs that may run past the blob's end: its castle rules skip such
    // a row.
    if (is_vn2(game)) {
      tables.castle_shapes.push_back(row);
      continue;
    }
    // The shape walkers read the whole stream: every row must end inside the blob.
    if (!shape_fits(build_dat, row.offset, row.height))
      return make_error("build tab entry " + std::to_string(i) + " offset " + std::to_string(row.offset) +
                        " runs past dat");
    tables.castle_shapes.push_back(row);
  }
  // The shapes hold offsets into this blob, so the tables keep their own copy of it.
  tables.shape_blob.assign(build_dat.begin(), build_dat.end());
  return tables;
}

BakedTables install_bldgprm_table(BakedTables tables, std::span<const uint8_t> bytes) {
  tables.bldgprm.clear();
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
    tables.bldgprm.push_back({static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8)), bytes[i + 2], bytes[i + 3]});
  // Only a table of exactly kBldgprmEntries rows gets the default row added, which makes index
  // kBldgprmEntries valid too. Bytes left over after the last full group of four are ignored.
  if (tables.bldgprm.size() == kBldgprmEntries) tables.bldgprm.push_back(kDefaultBldgParam);
  return tables;
}

Result<BakedTables> install_spell_table(BakedTables tables, std::span<const uint8_t> bytes) {
  if (bytes.size() != kSpellRows * kSpellRowBytes)
    return make_error("spells.bin: expected 2080 bytes, got " + std::to_string(bytes.size()));
  tables.spells.clear();
  parse_spell_records(bytes, tables.spells);
  // Must come after parsing, which would otherwise put the file's values back.
  if (fix_on(Fix::VN2_SPELL_DEFAULTS_PATCH) && tables.spells.size() > 23) {
    // The magic mine's level values.
    set_spell_level_value(tables.spells[23], 0, 50000);
    set_spell_level_value(tables.spells[23], 1, 70000);
    set_spell_level_value(tables.spells[23], 2, 90000);
  }
  return tables;
}

namespace {
// The sprite's (width, height) when it is in the list and both are non-zero, else (255, 255).
SpriteSize sprite_size_or_default(std::span<const SpriteSize> sizes, uint16_t sprite) {
  // The fallback is never zero, so the callers can divide by either side, and being square it
  // makes the derived extent equal the given one.
  if (sprite < sizes.size() && sizes[sprite].width != 0 && sizes[sprite].height != 0) return sizes[sprite];
  return {255, 255};
}

uint16_t clamp16(uint64_t v) { return static_cast<uint16_t>(std::min<uint64_t>(v, 65535)); }
}  // namespace

std::vector<SpriteExtent> vn1_sprite_sheet_extents(std::span<const Vn1SpriteRow> model_rows,
                                                   std::span<const SpriteSize> sizes) {
  std::vector<SpriteExtent> out;
  out.reserve(model_rows.size());
  bool differs = false;
  for (const Vn1SpriteRow& row : model_rows) {
    const SpriteSize s = sprite_size_or_default(sizes, row.sprite);
    // The half width follows the sprite's proportions: a 40 by 20 sprite with half height 30 gives
    // 40 * 30 / 20 = 60. The product is taken in 64 bits, the division rounds down and the result
    // is capped at 65535.
    const SpriteExtent pair{clamp16(uint64_t{s.width} * row.half_height / s.height), row.half_height};
    differs = differs || pair.first != row.half_width || pair.second != row.half_height;
    out.push_back(pair);
  }
  // The list is returned only if the fix is on and at least one derived width differs from its
  // row; otherwise the result is empty.
  if (!differs || !fix_on(Fix::VN1_SPRITE_SHEET_EXTENTS)) out.clear();
  return out;
}

std::vector<SpriteExtent> vn2_sprite_extents(std::span<const Vn2SpriteRow> model_rows,
                                             std::span<const SpriteSize> sizes) {
  std::vector<SpriteExtent> out;
  out.reserve(model_rows.size());
  for (const Vn2SpriteRow& row : model_rows) {
    const SpriteSize s = sprite_size_or_default(sizes, row.sprite);
    uint16_t f = row.first, g = row.second;
    // A missing extent is derived from the other one: for a 40 by 20 sprite, (60, 0) becomes (60,
    // 30) and (0, 30) becomes (60, 30). A pair with both set is kept, and (0, 0) stays zero.
    if (f != 0) {
      if (g == 0) g = clamp16(uint64_t{f} * s.height / s.width);
    } else {
      f = clamp16(uint64_t{s.width} * g / s.height);
    }
    out.push_back({f, g});
  }
  return out;
}

BakedTables install_sprite_size_table(BakedTables tables, std::vector<SpriteExtent> extents) {
  tables.sprite_sizes = std::move(extents);
  return tables;
}

BakedTables install_vn2_sprite_size_table(BakedTables tables, std::vector<SpriteExtent> extents) {
  tables.vn2_sprite_sizes = std::move(extents);
  return tables;
}

std::vector<LevelTableRow> build_level_table(std::span<const LevelThing> things, uint64_t rows,
                                             uint32_t slot_offset) {
  std::vector<LevelTableRow> table(static_cast<size_t>(rows));
  for (const LevelThing& t : things) {
    // Added in 64 bits, so a large slot cannot wrap round to a low row; slot 5 with offset 1 lands
    // in row 6. Things beyond the table are dropped, and when two share a slot the later one wins.
    const uint64_t index = uint64_t{t.slot} + slot_offset;
    if (index >= rows) continue;
    // A missing par3 is stored as 0.
    table[static_cast<size_t>(index)] = {t.class_,  t.model,  t.x,      t.y,     t.dis_id,
                                         t.swi_sz,  t.swi_id, t.parent, t.child, static_cast<uint16_t>(t.par3.value_or(0))};
  }
  return table;
}

}  // namespace ruv::sim
