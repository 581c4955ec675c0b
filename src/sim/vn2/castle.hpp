#pragma once
// Second-game castles (class 3, model 2): their tick, tier statistics, growth and site checks,
// downgrade, mana ejection; the growth painter (class 10, model 42) and the turret pieces (class
// 10, model 79); the balloons (class 3, model 3) and the guard creatures.
//
// A second-game castle shape row is w x h (type, height) byte pairs, row by row; a pair (255, 255)
// is no cell and a single 255 leaves that plane alone. A row whose pairs would pass the blob's end
// is not used.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/tick_support.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

inline constexpr uint32_t kCastleGrowRequest = 0x40;
inline constexpr uint32_t kCastleColoured = 0x2;
inline constexpr uint32_t kPainterCrush = 0x200000;
inline constexpr uint32_t kPainterUpgrade = 0x10000;

// ---- Shapes ----

struct Vn2ShapeRow {
  uint32_t offset = 0;
  uint8_t width = 0;
  uint8_t height = 0;
};
// Row `row` of the world's shape table when it exists and its pairs lie inside the blob.
std::optional<Vn2ShapeRow> vn2_shape_row(const World& world, int64_t row);
// The (type, height) pair of cell (i, j) of a usable row.
std::pair<uint8_t, uint8_t> vn2_shape_pair(const World& world, const Vn2ShapeRow& row, uint32_t i, uint32_t j);

// ---- Owners ----

// The colour offset of an owner (wizard colour order 0, 1, 4, 3, 2, 5, 7, 6; a seat's wizard
// number above 7 is taken as it is).
uint16_t castle_colour_offset(const World& world, uint16_t owner);

// ---- Castles ----

// One tick of the castle; `patched` is the session's vn2_downgrade_overflow switch.
void tick_castle(World& world, uint16_t castle, bool patched);
void set_castle_tier_stats(World& world, uint16_t castle);
bool castle_can_grow(World& world, uint16_t castle);
bool castle_site_clear(const World& world, uint16_t x, uint16_t y);
void castle_hit_downgrade(World& world, uint16_t castle, bool patched);
void eject_castle_mana(World& world, uint16_t castle);
void collapse_castle(World& world, uint16_t castle);
void set_castle_home_state(World& world, uint16_t slot);

// ---- Painter and pieces ----

// Packed position x | y << 16 | z << 32 (z as 16 bits).
std::optional<uint16_t> spawn_castle_painter(World& world, uint64_t position, int32_t tier);
std::optional<uint16_t> spawn_owned_castle_painter(World& world, uint64_t position, int32_t tier, uint16_t owner);
// One painter tick; true when it changed the terrain.
bool paint_castle_growth(World& world, uint16_t painter, bool clamp);
// Every creature on the cell dies (but the owner's and the protected models), scenery is hidden.
void crush_verdict(World& world, uint16_t cell, uint16_t owner);

void clear_castle_piece_chain(World& world, uint16_t castle);
void rebuild_castle_pieces(World& world, uint16_t castle);
struct PieceScanCell {
  uint8_t seat = 0;
  uint8_t x = 0;
  uint8_t y = 0;
  bool operator==(const PieceScanCell&) const = default;
};
std::vector<PieceScanCell> collect_piece_scan_cells(const World& world, std::span<const SeatPositionRow> poses,
                                                    uint16_t owner);
std::optional<uint16_t> scan_piece_allies(const World& world, uint16_t piece, std::span<const SeatPositionRow> poses);
void tick_castle_piece(World& world, uint16_t piece, std::span<const SeatPositionRow> poses);

// ---- Balloons and guards ----

void maintain_castle_balloons(World& world, uint16_t castle);
void tick_castle_balloon(World& world, uint16_t balloon, const TickContext& context);

}  // namespace ruv::sim
