/*
 * Expands two compact lists into one table of type rows, then moves creatures over the terrain
 * using the words of their row. A step starts with a probe that reads the entity and terrain and
 * changes nothing, giving the next position and whether it is blocked. The advance then commits
 * that position through the turn step, or tries other headings when blocked. Heading f30 steers
 * the current step and f34 is the heading it turns toward, so a new f34 shows up in later steps.
 * Angles run 0..2047 for a full circle and a map cell is 256 units wide.
 */
#include <algorithm>
#include <initializer_list>

#include "platform/result.hpp"
#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn2/mobs.hpp"

namespace ruv::sim {

namespace {

// Expanded by build_type_table into words 2 and 3 plus the sprites from word 4 on. Words a list
// doesn't fill stay zero, which is all that follows the last sprite when terminated is false.
struct SpriteListRow {
  int16_t class_id;
  int16_t model;
  bool terminated;  // the list ends with -1
  std::initializer_list<int16_t> sprites;
};

// Rows 0..57: class, model and sprite list; row 58 ends the block.
const SpriteListRow kSpriteLists[] = {
    {5, 0, true, {19, 40, 42, 340, 7, 244}}, {5, 1, true, {238}}, {5, 2, true, {3}},
    {5, 3, true, {89, 88, 42, 340, 7, 244}}, {5, 4, false, {0, 1, 206, 194}}, {5, 5, true, {185, 42, 340, 7, 244}},
    {5, 6, true, {193, 50, 49, 216}}, {5, 7, true, {85, 198, 85, 196}}, {5, 8, true, {47, 42, 340, 7, 244}},
    {5, 9, true, {220, 237, 202, 201, 245, 201, 203}}, {5, 10, true, {343, 344, 341, 342, 345}},
    {5, 11, true, {200, 42, 340, 7, 244, 209}}, {5, 12, true, {221}}, {5, 13, true, {217, 218}}, {5, 14, true, {219}},
    {5, 15, true, {0, 1, 206, 195}}, {5, 16, true, {207, 42, 340, 7, 244}}, {5, 17, true, {285}},
    {5, 18, true, {286}}, {5, 19, true, {287}}, {5, 20, true, {288}},
    {5, 21, false, {305, 306, 307, 308, 309, 310, 311, 312}}, {5, 22, true, {}}, {5, 23, true, {289}},
    {5, 24, true, {335, 336}}, {5, 25, true, {290, 313, 314}}, {5, 26, true, {318}},
    {5, 27, true, {315, 316, 317, 337}}, {5, 28, true, {291, 292}},
    {10, 9, true, {210}}, {10, 34, true, {212, 223}}, {10, 39, true, {}}, {10, 57, true, {}}, {10, 44, true, {}},
    {10, 52, true, {}},
    {15, 0, true, {42, 340, 7, 244}}, {15, 1, true, {209}}, {15, 2, true, {}}, {15, 4, true, {}}, {15, 7, true, {}},
    {15, 8, true, {}}, {15, 9, true, {76}}, {15, 10, true, {212, 223}}, {15, 11, true, {}}, {15, 12, true, {}},
    {15, 13, true, {}}, {15, 14, true, {}}, {15, 15, true, {211}}, {15, 16, true, {211}}, {15, 17, true, {211}},
    {15, 18, true, {210}}, {15, 19, true, {}}, {15, 20, true, {76}}, {15, 21, true, {320, 293}}, {15, 22, true, {}},
    {15, 23, true, {}}, {15, 24, true, {}}, {15, 25, true, {}},
};
// Row 58 is written by hand as the end marker and the creature rows start at 59, so an entry more
// or less here would overlap or shift them.
static_assert(std::size(kSpriteLists) == 58);

// The 48 creature types: pass mask, then words 2..16.
struct CreatureTypeRow {
  // A set bit admits a terrain type bit. The mask is split over words 0 and 1 of the finished row
  // because the row holds 16-bit words.
  uint32_t mask;
  std::array<int16_t, 15> words;
};
// With every bit set, kAnyTile can't be blocked by terrain type, though slope and ceiling still
// can. kGroundTiles leaves out bits 0, 8 to 14 and 16 to 19.
constexpr uint32_t kAnyTile = 0xFFFFFFFFu, kGroundTiles = 0xFFF080FEu;
// The position in this list decides the row number, and the first word repeats that position, so
// entries can't be reordered or inserted without changing which row an entity's type_row finds.
const CreatureTypeRow kCreatureTypes[48] = {
    {kAnyTile, {0, 56, 5, 22, 5, 1792, 0, -4, 256, 512, 3072, 50, 4096, 512, 0}},
    {kAnyTile, {1, 22, 5, 22, 5, 1792, 0, -4, 256, 512, 2304, 40, 4096, 512, 0}},
    {kAnyTile, {2, 113, 5, 113, 5, 1792, 0, -4, 256, 512, 2304, 40, 4096, 512, 0}},
    {kAnyTile, {3, 17, 5, 22, 5, 1792, 0, -4, 256, 512, 2304, 40, 4096, 512, 0}},
    {kAnyTile, {4, 11, 5, 22, 5, 1792, 0, -4, 256, 512, 2304, 40, 4096, 512, 0}},
    {kAnyTile, {5, 5, 5, 22, 5, 1792, 0, -4, 256, 512, 2304, 40, 4096, 512, 0}},
    {kAnyTile, {6, 0, 5, 22, 5, 1792, 0, -4, 256, 512, 2304, 40, 4096, 512, 0}},
    {0xFFFFFEFFu, {7, 256, 0, 256, 0, 1024, 256, -16, 256, 512, 6144, 40, 8192, 512, 0}},
    {kAnyTile, {8, 256, 5, 256, 5, 768, 128, -4, 256, 512, 6144, 40, 8192, 512, 0}},
    {kAnyTile, {9, 56, 5, 22, 5, 1536, 512, -16, 256, 512, 3072, 50, 4096, 512, 0}},
    {0xFFF080FEu, {10, 22, 5, 22, 5, 256, 0, -256, 15, 512, 2304, 40, 3072, 512, 0}},
    {kAnyTile, {11, 22, 5, 22, 5, 1792, 512, -4, 70, 341, 3840, 40, 3840, 512, 0}},
    {kAnyTile, {12, 34, 5, 85, 5, 0, 0, -4, 30, 341, 5120, 30, 5120, 170, 1}},
    {kAnyTile, {13, 22, 5, 22, 5, 1280, 512, -4, 70, 512, 2304, 30, 3072, 512, 1}},
    {kAnyTile, {14, 113, 17, 113, 17, 1792, 51, -32, 20, 512, 1536, 30, 5120, 682, 1}},
    {kGroundTiles, {15, 34, 5, 85, 5, 256, 0, -64, 20, 341, 5120, 30, 5120, 170, 1}},
    {kGroundTiles, {16, 22, 5, 113, 0, 256, 0, -128, 20, 512, 2560, 30, 5120, 512, 1}},
    {kGroundTiles, {17, 56, 5, 22, 5, 256, 0, -64, 20, 512, 2304, 30, 5120, 512, 1}},
    {0x1u, {18, 22, 5, 22, 5, 256, 0, -32, 20, 0, 2304, 35, 5120, 682, 1}},
    {kGroundTiles, {19, 22, 5, 22, 5, 256, 0, -128, 20, 512, 2304, 40, 3840, 512, 1}},
    {kAnyTile, {20, 56, 5, 22, 5, 1280, 0, -25, 80, 512, 2304, 40, 6400, 512, 1}},
    {kGroundTiles, {21, 22, 5, 22, 5, 256, 0, -128, 20, 512, 2304, 25, 2048, 512, 1}},
    {kGroundTiles, {22, 22, 5, 22, 5, 256, 0, -128, 20, 512, 2304, 40, 3072, 512, 1}},
    {kAnyTile, {23, 45, 5, 22, 5, 1792, 0, -4, 60, 512, 2304, 10, 7680, 1991, 1}},
    {0x20000u, {24, 22, 5, 22, 5, 256, 0, -256, 20, 512, 2304, 15, 3840, 512, 1}},
    {kAnyTile, {25, 68, 5, 22, 5, 1792, 256, -8, 70, 512, 2304, 40, 4608, 512, 17}},
    {kGroundTiles, {26, 45, 5, 22, 5, 256, 0, -128, 20, 512, 2304, 20, 3840, 512, 1}},
    {kGroundTiles, {27, 22, 5, 22, 5, 256, 0, -128, 20, 512, 2304, 4, 6400, 512, 7}},
    {kGroundTiles, {28, 1024, 5, 512, 5, 0, 0, 0, 20, 512, 2304, 20, 3840, 512, 1}},
    {kAnyTile, {29, 113, 17, 113, 17, 1792, 51, -8, 20, 512, 1536, 35, 5120, 682, 1}},
    {kGroundTiles, {30, 227, 5, 22, 5, 256, 0, -128, 20, 512, 2304, 35, 5120, 682, 0}},
    {kAnyTile, {31, 256, 5, 22, 5, 0, 0, 0, 50, 512, 2304, 20, 5120, 512, 5}},
    {kAnyTile, {32, 256, 5, 22, 5, 8192, 0, 0, 20, 512, 2304, 3, 3072, 682, 5}},
    {kAnyTile, {33, 113, 5, 22, 5, 8192, 0, -32, 20, 512, 2304, 20, 3072, 682, 5}},
    {0x1u, {34, 113, 5, 22, 5, 0, 0, -256, 20, 0, 2304, 16, 4096, 682, 5}},
    {0x1u, {35, 256, 5, 22, 5, 0, 0, -256, 20, 0, 2304, 16, 4096, 682, 5}},
    {kAnyTile, {36, 170, 5, 22, 5, 8192, 0, -256, 512, 512, 2304, 16, 4096, 1024, 5}},
    {kAnyTile, {37, 1024, 0, 22, 5, 8192, 0, 0, 341, 512, 2304, 16, 4608, 159, 5}},
    {kGroundTiles, {38, 22, 5, 22, 5, 0, 0, -512, 170, 170, 2304, 16, 4608, 170, 7}},
    {kGroundTiles, {39, 45, 5, 22, 5, 256, 0, -256, 20, 512, 2304, 32, 1536, 853, 9}},
    {kGroundTiles, {40, 91, 5, 22, 5, 0, 0, -256, 20, 512, 2304, 40, 3584, 1991, 1}},
    {0xFFFFFEFEu, {41, 22, 5, 22, 5, 256, 0, -256, 15, 512, 2304, 40, 3584, 512, 9}},
    {0xFFFFFEFEu, {42, 22, 5, 22, 5, 256, 0, -256, 15, 512, 2304, 40, 3584, 512, 9}},
    {kGroundTiles, {43, 170, 5, 22, 5, 0, 0, -256, 20, 512, 2304, 8, 3072, 853, 7}},
    {kGroundTiles, {44, 22, 5, 22, 5, 0, 0, -512, 20, 256, 2304, 16, 5120, 682, 7}},
    {0xFFFFFEFFu, {45, 256, 0, 256, 0, 3072, 256, -8, 256, 512, 6144, 40, 8192, 512, 0}},
    {kAnyTile, {46, 5, 0, 22, 5, 256, 0, -128, 20, 512, 2304, 4, 6400, 512, 7}},
    {kAnyTile, {47, 17, 5, 113, 5, 1792, 0, -4, 256, 512, 2304, 40, 4096, 512, 0}},
};

// Starts from an all-zero table, so rows not written here, such as 107 between the two creature
// blocks, read as zeros. The highest index written is 108 + 47 = 155, so kVn2MobTypeRows must be
// at least 156.
std::array<MobTypeRow, kVn2MobTypeRows> build_type_table() {
  std::array<MobTypeRow, kVn2MobTypeRows> table{};
  for (size_t i = 0; i < std::size(kSpriteLists); ++i) {
    const SpriteListRow& list = kSpriteLists[i];
    MobTypeRow& row = table[i];
    row[2] = list.class_id;
    row[3] = list.model;
    size_t w = 4;
    for (const int16_t s : list.sprites) row[w++] = s;
    // w now stands just past the last sprite. The entry {5, 2} with sprite 3 becomes 5, 2, 3, -1
    // in words 2 to 5, and an empty list puts -1 straight into word 4.
    if (list.terminated) row[w] = -1;
  }
  table[21][0] = -1;
  table[58][2] = -1;
  table[58][3] = -1;
  table[58][4] = -1;
  // Each creature type is stored twice, at 59 + i and 108 + i, with equal contents. Type 9 is
  // therefore found at rows 68 and 117.
  for (size_t i = 0; i < 48; ++i) {
    MobTypeRow& row = table[59 + i];
    // The low half goes first. 0xFFF080FE is stored as 0x80FE and 0xFFF0, both negative as signed
    // words, which is why vn2_mob_pass_mask has to undo the sign when joining them.
    row[0] = static_cast<int16_t>(kCreatureTypes[i].mask & 0xFFFFu);
    row[1] = static_cast<int16_t>(kCreatureTypes[i].mask >> 16);
    std::copy(kCreatureTypes[i].words.begin(), kCreatureTypes[i].words.end(), row.begin() + 2);
    table[108 + i] = row;
  }
  return table;
}

// The signed 16-bit step of a 16.16 table value times v, by an arithmetic shift.
int32_t scaled_step(int32_t table_value, int16_t v) {
  // The product is taken in 64 bits because a 16.16 value near 1.0 times a large v doesn't fit in
  // 32. The shift rounds down, so a small negative product gives -1 and not 0.
  return static_cast<int32_t>((static_cast<int64_t>(table_value) * v) >> 16);
}

}  // namespace

// The table is built on the first call and kept for the rest of the run, so returned references
// stay valid. The row must be in range; use vn2_type_word_or_zero for an entity whose type_row may
// not be.
const MobTypeRow& vn2_mob_type_row(uint8_t row) {
  static const std::array<MobTypeRow, kVn2MobTypeRows> kTable = build_type_table();
  RUV_ASSERT(row < kVn2MobTypeRows);
  return kTable[row];
}

int32_t vn2_type_word_or_zero(const Entity& e, MobTypeWord word) {
  return e.type_row < kVn2MobTypeRows ? vn2_mob_type_row(e.type_row)[word] : 0;
}

// Both words pass through uint16_t first. Widening a negative low word such as 0x80FE directly
// would set all the upper bits and admit types the high word excludes.
uint32_t vn2_mob_pass_mask(const MobTypeRow& row) {
  return uint32_t{static_cast<uint16_t>(row[kMobPassLow])} | uint32_t{static_cast<uint16_t>(row[kMobPassHigh])} << 16;
}

// The complement of the tile's type bits. ORed with a creature's mask it gives all ones exactly
// when the mask contains every bit of the tile.
uint32_t tile_pass_mask(uint8_t tile) { return ~terrain_type_mask(tile); }

// Sizes come from the baked list where it reaches, then from the model extent for ids below
// kVn2SpriteRows. Other ids get an empty extent, whose halves are zero.
SpriteExtent vn2_sprite_size(const BakedTables& tables, uint16_t sprite) {
  const auto& sizes = tables.vn2_sprite_sizes;
  if (sprite < sizes.size()) return sizes[sprite];
  return sprite < kVn2SpriteRows ? vn2_model_extent(tables, sprite) : SpriteExtent{};
}

uint8_t vn2_sprite_frames(uint16_t sprite) {
  switch (sprite) {
    case 7:
    case 222:
    case 237:
      return 16;
    case 244:
    case 332:
    case 333:
    case 334:
      return 11;
    default:
      return 1;
  }
}

// Besides the picture this sets the collision size: f80 and f82 give the reach of the footprint
// probe and f84 its headroom. Halves round down, so a width of 45 gives 22.
void set_vn2_sprite(World& world, uint16_t slot, uint16_t sprite) {
  const SpriteExtent size = vn2_sprite_size(world.g.assets, sprite);
  Entity& e = thing(world.g, slot);
  e.type86 = sprite;
  e.frame88 = 0;
  if (fix_on(Fix::VN2_FRAMES89)) e.frames89 = vn2_sprite_frames(sprite);
  e.f78 = static_cast<uint16_t>(size.second / 2);
  e.f80 = static_cast<uint16_t>(size.first / 2);
  e.f82 = static_cast<uint16_t>(size.first / 2);
  e.f84 = static_cast<uint16_t>(size.second / 2);
}

// The position was worked out with the old heading, so the turn after the move only affects the
// next step. The mask wraps the sum: 2040 plus a turn of 20 becomes 12.
uint16_t vn2_mob_turn_step(World& world, uint16_t slot, uint16_t x, uint16_t y, int16_t z, int16_t turn_rate) {
  move_thing(world, slot, x, y, z);
  Entity& e = thing(world.g, slot);
  if (e.f30 != e.f34) e.f30 = static_cast<uint16_t>((e.f30 + turn_toward_angle(e.f30, e.f34, turn_rate)) & 2047);
  return e.f30;
}

// Lets an airborne creature sink by its fall step but never below ground plus clearance. With
// ground 100, clearance 5 and fall step -4, a z of 120 becomes 116, while 106 would become 102 and
// is held at 105.
void ground_vn2_mob(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  const MobTypeRow& row = vn2_mob_type_row(e.type_row);
  const int32_t g = terrain_height_at(world.g.t.height, e.x, e.y);
  const int32_t fall = e.z > g ? row[kMobFallStep] : 0;
  const auto z = static_cast<int16_t>(std::max(g + row[kMobClearance], e.z + fall));
  if (!fix_on(Fix::VN2_ALT_COMMIT_RAW_Z))
    move_thing(world, slot, e.x, e.y, z);
  else
    e.z = z;
}

// Returns true when blocked. Starting at the given point it samples along heading f30 at one-cell
// intervals up to the larger half size, so a reach of 300 tests distances 0 and 256, and a reach
// below 256 tests one point.
bool probe_vn2_mob_footprint(const World& world, uint16_t slot, uint16_t x, uint16_t y) {
  const Entity& e = thing(world.g, slot);
  const MobTypeRow& row = vn2_mob_type_row(e.type_row);
  const uint32_t pass = vn2_mob_pass_mask(row);
  const TerrainPlanes& t = world.g.t;
  const uint32_t reach = std::max(e.f80, e.f82);
  const uint32_t heading = e.f30 & 2047u;
  // A sine of 1.0 is 65536, so dividing by 256 makes a stride of one cell. The stride is kept in
  // 16 bits so that adding it wraps round the map edge.
  const auto dx = static_cast<uint16_t>(SIN_TABLE[heading] / 256);
  const auto dy = static_cast<uint16_t>(COS_TABLE[heading] / 256);
  for (uint32_t walked = 0; walked <= reach; walked += 256) {
    const uint32_t cell = map_cell_of(x, y);
    if ((pass | tile_pass_mask(t.type[cell])) != 0xFFFFFFFFu) return true;
    // Ceiling checks run only on levels that have a ceiling plane. A covered cell blocks outright;
    // elsewhere ground plus clearance plus half height must fit under the ceiling.
    if (!t.ceiling.empty()) {
      if ((t.angle[cell] & kAngleCovered) != 0) return true;
      const int32_t floor = terrain_height_at(t.height, x, y) + row[kMobClearance] + e.f84;
      if (terrain_height_at(t.ceiling, x, y) < floor) return true;
    }
    x = static_cast<uint16_t>(x + dx);
    y = static_cast<uint16_t>(y - dy);
  }
  return false;
}

// Height is taken from the ground under the current position, not the next one. Unless force is
// set, a step that stays in its cell isn't tested and counts as free.
MobStepProbe probe_vn2_mob_step(const World& world, uint16_t slot, bool force) {
  const Entity& e = thing(world.g, slot);
  const MobTypeRow& row = vn2_mob_type_row(e.type_row);
  const TerrainPlanes& t = world.g.t;
  const int32_t h = terrain_height_at(t.height, e.x, e.y);
  int32_t z = e.z;
  if (e.z > h) z = e.z + row[kMobFallStep];
  if (z <= h + row[kMobClearance]) z = h + row[kMobClearance];
  MobStepProbe next{e.x, e.y, static_cast<int16_t>(z), false};
  const uint32_t a = e.f30 & 2047u;
  if (e.f126 != 0) {
    next.x = static_cast<uint16_t>(e.x + scaled_step(SIN_TABLE[a], e.f126));
    next.y = static_cast<uint16_t>(e.y - scaled_step(COS_TABLE[a], e.f126));
  }
  // The cell is the high byte of a coordinate. Moving from 4850 to 4870 goes from cell 18 to 19
  // and triggers the test.
  const bool leaves = (e.x >> 8) != (next.x >> 8) || (e.y >> 8) != (next.y >> 8);
  if (force || leaves)
    next.blocked = probe_vn2_mob_footprint(world, slot, next.x, next.y) ||
                   terrain_cell_slope(t.height, next.x, next.y) >= row[kMobSlopeLimit];
  // Replaces the verdict for a creature at least 256 above its ground on a level without a
  // ceiling: terrain type and slope no longer count, only 128 units of height over the
  // destination. At z 600, ground of 470 ahead is clear and 500 blocks.
  if (next.blocked && world.g.vn2_flyers_clear == 1 && t.ceiling.empty()) {
    const int32_t h2 = terrain_height_at(t.height, next.x, next.y);
    if (e.z - h >= 256) next.blocked = std::max<int32_t>(next.z, e.z) - h2 < 128;
  }
  return next;
}

MobStep advance_vn2_mob(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  // The flag costs the creature one step and is then cleared, so it must be set again to hold it
  // longer.
  if ((e.flags & kEntSkipStep) != 0) {
    e.flags &= ~kEntSkipStep;
    return MobStep::stuck;
  }
  const MobTypeRow& row = vn2_mob_type_row(e.type_row);
  const int16_t turn_rate = row[kMobTurnRate];
  const MobStepProbe next = probe_vn2_mob_step(world, slot, false);
  const bool same_cell = (e.x >> 8) == (next.x >> 8) && (e.y >> 8) == (next.y >> 8);
  if (same_cell || !next.blocked) {
    vn2_mob_turn_step(world, slot, next.x, next.y, next.z, turn_rate);
    thing(world.g, slot).flags &= ~kEntStepBlocked;
    return same_cell ? MobStep::within_cell : MobStep::new_cell;
  }
  e.flags |= kEntStepBlocked;
  const uint16_t old = e.f30;
  // Detours of about 60 degrees one way, 60 the other, then straight back, each measured from the
  // old heading: from 2000 the first is 293. The probe reads f30 from the entity, so each trial is
  // written there, and the first free one stays.
  for (const uint32_t turn : {341u, 2048u - 341u, 1024u}) {
    e.f30 = static_cast<uint16_t>((old + turn) & 2047u);
    const MobStepProbe aside = probe_vn2_mob_step(world, slot, true);
    if (!aside.blocked) {
      vn2_mob_turn_step(world, slot, aside.x, aside.y, aside.z, turn_rate);
      return MobStep::turned_aside;
    }
  }
  // With no way out, types carrying the flag and creatures on terrain type 0 get life -1, which
  // the next damage intake reports as dead. The total is not counted below zero.
  if ((row[kMobTypeFlags] & kMobDiesBoxedIn) != 0 || world.g.t.type[map_cell_of(e.x, e.y)] == 0) e.act_life = -1;
  if (e.act_life == -1 && world.g.stats.creature_total != 0) --world.g.stats.creature_total;
  return MobStep::stuck;
}

// The first draw picks the side, 79 chances in 157 for subtracting, and the second an amount of 85
// to 340. Both draws happen on every call and in this order, which the entity's random sequence
// depends on. Subtracting 100 from 50 wraps to 1998.
void jitter_vn2_wander_heading(World& world, uint16_t slot) {
  const uint32_t r1 = step_thing_rand(world.g, slot);
  const uint32_t r2 = step_thing_rand(world.g, slot);
  Entity& e = thing(world.g, slot);
  const uint32_t amount = (r2 % 256u) + 85u;
  e.f34 = static_cast<uint16_t>((r1 % 157u < 79u ? e.f34 - amount : e.f34 + amount) & 2047u);
}

// Plays with a chance of one in k. The draw is used up even when no sound follows, and k is a
// divisor, so it can't be zero.
void chance_thing_sound(World& world, uint16_t slot, uint32_t k) {
  RUV_ASSERT(k != 0);
  if (step_thing_rand(world.g, slot) % k == 0) request_sound_at_thing(world, 46, slot);
}

}  // namespace ruv::sim
