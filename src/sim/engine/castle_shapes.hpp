#pragma once
// First-game castle footprints: walking a tier's shape stream, painting it into the terrain,
// stamping its heights, crushing what stands on it, and the castle's ownership queries and its
// mana drop.
//
// A tier's shape is a run-length stream in shape_blob, one footprint row after another: a count
// byte read as signed (n > 0: n cell codes follow for n columns; n < 0: skip -n columns; 0: end of
// the row). The shape is laid with its top-left cell at (centre column - width / 2, centre row -
// height / 2); every coordinate is a byte and wraps.
//
// Building patches (RUV_BUILD_DAT_DAMAGE) replace stream bytes for one castle centre during a tick
// window; only the walks that say so read through them. A walk that runs off the end of the blob
// (a patch can turn a count byte into a longer run) ends there.
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// One cell code of a walked shape.
struct ShapeCell {
  uint8_t column = 0;
  uint8_t row = 0;
  uint8_t code = 0;
  uint32_t bytes_read = 0;  // stream bytes read up to and including this code
  bool operator==(const ShapeCell&) const = default;
};

struct CastleCentre {
  uint8_t column = 0;
  uint8_t row = 0;
};

// The shape row of a tier (taken modulo the table's length; an empty table aborts).
const CastleShapeRow& castle_shape_row(const World& world, uint32_t tier);

// The blob byte at `index` for the castle at `patch_centre` (none: no patches), the building
// patches of the current trace tick applied; none past the end of the blob when no patch gives it.
std::optional<uint8_t> castle_shape_byte(const World& world, uint64_t index, std::optional<CastleCentre> patch_centre);

// The cells of a tier's shape laid from the top-left cell (x0, y0), in stream order. Codes are read
// through the patches of `patch_centre` when it is given.
std::vector<ShapeCell> castle_shape_cells(const World& world, uint32_t tier, uint8_t x0, uint8_t y0,
                                          std::optional<CastleCentre> patch_centre);

// One call of paint_cell_by_code made by paint_castle_shape.
struct CastlePaintCall {
  uint16_t cell = 0;
  uint8_t a = 0;
  uint8_t b = 0;
  uint8_t code = 0;
  bool operator==(const CastlePaintCall&) const = default;
};

// The paint call of a cell code, none for codes 0, 7 and 14.
std::optional<CastlePaintCall> castle_paint_call(uint8_t column, uint8_t row, uint8_t code);

// The calls paint_castle_shape makes for the tier centred on (column, row), in order.
std::vector<CastlePaintCall> castle_paint_calls(const World& world, uint32_t tier, uint8_t column, uint8_t row);

// Paints the tier's shape centred on (column, row) (building patches applied).
void paint_castle_shape(World& world, uint32_t tier, uint8_t column, uint8_t row);

// The target height of a cell code from the base height d, none when the cell is left alone.
std::optional<int32_t> castle_stamp_target(uint8_t code, int32_t d);

// Moves every shaped cell's height toward its target: at once when `direct` is set, otherwise by
// (target - height) / e; targets limited to 0..255 when `clamp` is set. A cell without a terrain
// class then gets class 1 and its corner block is re-tiled. e must not be 0.
void stamp_castle_shape_heights(World& world, uint32_t tier, uint8_t column, uint8_t row, int32_t d, int32_t e,
                                bool direct, bool clamp);

// The castle painter's crush: with painter flag 0x10000 the creatures (but models 6, 8, 16) on
// tiers 1..tiers die, credited to the painter's owner, and scenery there is hidden; then, every
// seventh painter count (or at count 1), tiers 1..tiers are painted.
void crush_castle_footprint(World& world, uint16_t painter, uint32_t tiers, uint8_t column, uint8_t row);

// The castle's mana beyond its capacity falls to the ground as mana balls (at most 32), followed by
// four markers.
void drop_castle_mana(World& world, uint16_t castle);

// The banked house mana of an owner tag's wizard.
uint32_t owner_banked_houses(const World& world, uint16_t owner);

// The wizard number an entity calls home (0 = none).
uint8_t thing_home_owner(const World& world, uint64_t slot);

}  // namespace ruv::sim
