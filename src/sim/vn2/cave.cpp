/*
 * Decides where movers may go in caves and animates two things that reshape them, the cave gate
 * and the cave-in. Both work on byte planes of floor and ceiling heights plus an angle plane whose
 * covered bit marks vertices where the rock has closed. The probes only read these planes, while
 * the two tick functions move floor and ceiling a little per step and settle the covered bit after
 * the heights are written. Progress between steps lives in the entity's own fields, so a step can
 * be understood from the entity and the planes alone. Without a ceiling plane both things hide
 * themselves.
 */
#include "sim/vn2/cave.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "platform/result.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/cave_common.hpp"
#include "sim/vn2/effects.hpp"

namespace ruv::sim {

// ---- Rules and probes ----

uint8_t rect_border_extreme(const World& world, uint8_t x0, uint8_t y0, uint32_t h, uint32_t w, bool smallest,
                            bool on_ceiling) {
  const std::vector<uint8_t>& plane = on_ceiling ? world.g.t.ceiling : world.g.t.height;
  RUV_ASSERT(plane.size() == kPlaneBytes);
  // Starting at 250 also caps the smallest result: a border made up entirely of higher values
  // still answers 250.
  uint8_t value = smallest ? 250 : 0;
  auto take = [&](uint32_t c, uint32_t r) {
    const uint8_t v = plane[cave_cell(c, r)];
    value = smallest ? std::min(value, v) : std::max(value, v);
  };
  for (uint32_t i = 0; i < w; ++i) {
    take(x0 + i, y0);
    take(x0 + i, y0 + h);
  }
  for (uint32_t j = 0; j < h; ++j) {
    take(x0 + w, y0 + j);
    take(x0, y0 + j);
  }
  return value;
}

namespace {

// A covered border cell becomes class 1; the near side also writes the pending tile.
void retype_border_cell(World& world, uint32_t c, uint32_t r, bool write_tile) {
  TerrainPlanes& t = world.g.t;
  const uint32_t k = cave_cell(c, r);
  if ((t.angle[k] & kAngleCovered) == 0) return;
  // Only the low three bits hold the class, so the covered bit and the flags above it survive:
  // 0x0C becomes 0x09.
  t.angle[k] = static_cast<uint8_t>((t.angle[k] & 0xF8u) | 1u);
  // The pending mark has to be in place before the retile below, which works on this one cell.
  if (write_tile) t.type[k] = kTilePending;
  const auto cb = static_cast<uint8_t>(c), rb = static_cast<uint8_t>(r);
  retile_rect(world, cb, rb, cb, rb);
}

}  // namespace

// Each loop leaves out the far end of its side, so the far corner is never touched and the near
// corner is handled twice. The other two corners belong to a far side as well as a near one, but
// are reached only as far cells and get no pending mark. A width or height of zero or less skips
// the matching loop.
void retype_covered_border(World& world, uint8_t x0, uint8_t y0, int32_t w, int32_t h) {
  checked_cave_planes(world);
  for (int32_t i = 0; i < w; ++i) {
    const uint32_t c = x0 + static_cast<uint32_t>(i);
    retype_border_cell(world, c, y0, true);
    retype_border_cell(world, c, y0 + static_cast<uint32_t>(h), false);
  }
  for (int32_t j = 0; j < h; ++j) {
    const uint32_t r = y0 + static_cast<uint32_t>(j);
    retype_border_cell(world, x0, r, true);
    retype_border_cell(world, x0 + static_cast<uint32_t>(w), r, false);
  }
}

void jitter_cave_ceiling(World& world, uint8_t x0, uint8_t y0, uint32_t rows, uint32_t cols) {
  TerrainPlanes& t = checked_cave_planes(world);
  if (rows == 0 || cols == 0 || t.ceiling.empty()) return;
  uint32_t e = 37487429u;
  for (uint32_t j = 0; j < rows; ++j) {
    for (uint32_t i = 0; i < cols; ++i) {
      const uint32_t k = cave_cell(x0 + i, y0 + j);
      // Covered vertices are skipped before the sequence advances, so the offset a vertex receives
      // depends on how many uncovered ones came before it in row order.
      if ((t.angle[k] & kAngleCovered) != 0) continue;
      e = e * 9377u + 9439u;
      // The subtraction is unsigned, but the cast back to a byte makes it a signed offset: a
      // ceiling of 100 with remainder 0 becomes 97, with remainder 6 it becomes 103.
      t.ceiling[k] = static_cast<uint8_t>(t.ceiling[k] + e % 7u - 3u);
    }
  }
  // Settling is a second pass, so it starts only when every ceiling in the rectangle has its final
  // roughened value.
  for (uint32_t j = 0; j < rows; ++j)
    for (uint32_t i = 0; i < cols; ++i) sync_cell_ceiling(world, static_cast<uint16_t>(cave_cell(x0 + i, y0 + j)));
}

bool under_cave_ceiling(const World& world, int32_t a, int32_t b, uint32_t point, uint8_t check_room,
                        uint8_t ignore_cave_cells) {
  const TerrainPlanes& t = world.g.t;
  const auto x = static_cast<uint16_t>(point), y = static_cast<uint16_t>(point >> 16);
  const uint32_t cell = map_cell_of(x, y);
  // This comes before the test for a missing ceiling plane, so cave walls count on levels without
  // one.
  if (ignore_cave_cells == 0 && t.type[cell] == kCaveTile) return true;
  if (t.ceiling.empty()) return false;
  if ((t.angle[cell] & kAngleCovered) != 0) return true;
  if (check_room != 1) return false;
  // With a floor at 1000, margins of 100 and a ceiling at 1400, 1100 exceeds 1016 and the point
  // counts as under the ceiling.
  return a + b + terrain_height_at(t.height, x, y) > terrain_height_at(t.ceiling, x, y) - 384;
}

namespace {

struct CaveProbe {
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t z = 0;
};

CaveProbe unpack_probe(uint64_t p) {
  return {static_cast<uint16_t>(p), static_cast<uint16_t>(p >> 16), static_cast<uint16_t>(p >> 32)};
}

// The point moved d along heading h (x += sin, y -= cos, each shift taking the floor).
CaveProbe moved(CaveProbe p, uint32_t heading, int64_t d) {
  // A full turn is 2048 heading units and the mask brings any heading into it, so callers may pass
  // sums and differences such as g - 512 without reducing them. The 16-bit casts below wrap the
  // position around the map in the same way.
  const uint32_t h = heading & 2047u;
  p.x = static_cast<uint16_t>(p.x + static_cast<uint64_t>((SIN_TABLE[h] * d) >> 16));
  p.y = static_cast<uint16_t>(p.y - static_cast<uint64_t>((COS_TABLE[h] * d) >> 16));
  return p;
}

}  // namespace

CaveProbeResult probe_cave_cell(const World& world, int32_t a, int32_t b, uint64_t from_packed, uint64_t to_packed,
                                uint8_t ignore_cave_cells) {
  const TerrainPlanes& t = world.g.t;
  auto tile_at = [&](CaveProbe p) { return t.type[map_cell_of(p.x, p.y)]; };
  auto covered_at = [&](CaveProbe p) { return (t.angle[map_cell_of(p.x, p.y)] & kAngleCovered) != 0; };
  auto floor_at = [&](CaveProbe p) { return terrain_height_at(t.height, p.x, p.y); };
  auto ceiling_at = [&](CaveProbe p) { return terrain_height_at(t.ceiling, p.x, p.y); };

  CaveProbeResult out;
  const CaveProbe from = unpack_probe(from_packed);
  const CaveProbe to = unpack_probe(to_packed);
  CaveProbe c = to;
  bool free = true;

  if (ignore_cave_cells == 0 && tile_at(to) == kCaveTile) {
    out.in_cave = 1;
    // The 16-bit casts turn each difference into the short way round the map: from x 65500 to x 20
    // gives 56, not -65480.
    const int32_t dx = static_cast<int16_t>(to.x - from.x);
    const int32_t dy = static_cast<int16_t>(to.y - from.y);
    const int32_t dz = static_cast<int16_t>(to.z - from.z);
    // Each square is at most 2 to the 30th, so even all three together fit in 32 unsigned bits.
    const uint32_t flat = static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy);
    const uint32_t d = isqrt(flat);
    const uint32_t len = isqrt(flat + static_cast<uint32_t>(dz * dz));
    const uint32_t pitch =
        atan2_2048(static_cast<int16_t>(from.z - to.z), static_cast<int16_t>(-static_cast<int32_t>(d)));
    const uint32_t heading = atan2_2048(static_cast<int16_t>(dx), static_cast<int16_t>(dy));
    // A blocked move is split into two moves along the quarter directions on either side of its
    // heading. Heading 640 with length 200 gives quarters 512 and 1024 and a beyond of 128, so the
    // first try is 384 * 200 / 512 = 150 units along 512 and the second is 50 units along 1024.
    const uint32_t cardinal_a = heading & 0x600u;
    const uint32_t cardinal_b = (heading + 512u) & 0x600u;
    // Every step starts again from the origin of the move, so the second try replaces the first
    // instead of continuing it. Pitch spreads the distance between the horizontal move and z,
    // which keeps the slope of the original move.
    auto step = [&](int64_t s, uint32_t k) {
      int64_t horizontal = s, vertical = 0;
      if ((pitch & 0x7FFu) != 0) {
        horizontal = (COS_TABLE[pitch & 2047u] * s) >> 16;
        vertical = (SIN_TABLE[pitch & 2047u] * s) >> 16;
      }
      CaveProbe p = moved(from, k, horizontal);
      p.z = static_cast<uint16_t>(from.z - static_cast<uint64_t>(vertical));
      return p;
    };
    const uint32_t beyond = heading % 512u;
    const auto first = static_cast<int64_t>((uint64_t{512u - beyond} * len) >> 9);
    // A share that rounds down to zero means staying at the origin, whose cell is then tested like
    // any other.
    c = first != 0 ? step(first, cardinal_a) : from;
    if (tile_at(c) == kCaveTile) {
      const auto second = static_cast<int64_t>(uint64_t{beyond} * len / 512u);
      c = second != 0 ? step(second, cardinal_b) : from;
      free = tile_at(c) != kCaveTile;
    }
  }

  // With no ceiling plane the wall test alone decides. A refusal here leaves blocked at 0 and the
  // position at zero, unlike the refusal at the end of the function, so callers can tell the two
  // apart.
  if (t.ceiling.empty()) {
    out.ok = free ? 1 : 0;
    if (free) {
      out.x = c.x;
      out.y = c.y;
      out.z = c.z;
    }
    return out;
  }

  const int32_t margin = a + b;
  CaveProbe answer = c;
  int16_t turn = 0;
  // Comfortable headroom is 576, but 384 is enough to pass. With floor 1000, margins 100 and
  // ceiling 1600, 1100 is not below 1024, so the sides are searched; if neither helps, the point
  // is still accepted because 1100 is at most 1216.
  if (!(floor_at(c) + margin < ceiling_at(c) - 576 && !covered_at(c))) {
    const uint32_t g = atan2_2048(static_cast<int16_t>(c.x - from.x), static_cast<int16_t>(c.y - from.y));
    static constexpr std::array<int32_t, 6> kDistances = {16, 32, 64, 112, 176, 256};
    static constexpr std::array<int16_t, 6> kTurns = {2, 5, 8, 11, 14, 17};
    bool taken = false;
    // Probes at right angles to the move, nearest first, and stops at the first distance that
    // fits. Only the side with the larger gap is considered, so equal gaps, or a covered roomier
    // side, pass on to the next distance. The turn grows with the distance: room 64 units to the
    // left answers -8.
    for (size_t s = 0; s < kDistances.size() && !taken; ++s) {
      const CaveProbe left = moved(c, g - 512u, kDistances[s]);
      const CaveProbe right = moved(c, g + 512u, kDistances[s]);
      const int32_t gap_left = ceiling_at(left) - floor_at(left);
      const int32_t gap_right = ceiling_at(right) - floor_at(right);
      if (gap_left > gap_right && !covered_at(left)) {
        if (floor_at(left) + margin <= ceiling_at(left) - 384) {
          answer = left;
          turn = static_cast<int16_t>(-kTurns[s]);
          taken = true;
        }
      } else if (gap_right > gap_left && !covered_at(right)) {
        if (floor_at(right) + margin <= ceiling_at(right) - 384) {
          answer = right;
          turn = kTurns[s];
          taken = true;
        }
      }
    }
    // A side position never rescues a move that the cave walls already refused, because free is
    // not set back to true here.
    if (!taken && !(floor_at(c) + margin <= ceiling_at(c) - 384)) free = false;
  }
  if (free && !covered_at(answer)) {
    out.ok = 1;
    out.x = answer.x;
    out.y = answer.y;
    out.z = answer.z;
    out.turn = turn;
  } else {
    out.blocked = 1;
  }
  return out;
}

void pick_random_cave_sprite(World& world, uint16_t n) {
  const uint32_t r = step_thing_rand(world.g, n);
  Entity& e = thing(world.g, n);
  e.f126 = 0;
  const std::vector<SpriteExtent>& sizes = world.g.assets.vn2_sprite_sizes;
  // Remainders 11 to 19 choose sprite 1 and 0 to 10 choose sprite 206, so 9 of the 20 remainders
  // against 11. The numbers 125 and 120 stand in when the size table is too short to hold the
  // sprite.
  if (r % 20u > 10u) {
    e.type86 = 1;
    e.f78 = sizes.size() < 2 ? 125 : static_cast<uint16_t>(sizes[1].second / 2);
  } else {
    e.type86 = 206;
    e.f78 = sizes.size() < 207 ? 120 : static_cast<uint16_t>(sizes[206].second / 2);
  }
  e.frame88 = 0;
  if (fix_on(Fix::VN2_FRAMES89)) e.frames89 = 1;
  e.f80 = 128;
  e.f82 = 128;
  e.f84 = 256;
  const std::vector<uint16_t>& seat_ids = world.g.human_tag;
  // Seat ids are checked first, so such an id is never looked up as a thing; an id that matches
  // neither gets the same 3 and 0.
  if (std::find(seat_ids.begin(), seat_ids.end(), e.f146) != seat_ids.end()) {
    e.f66 = 3;
    e.f67 = 0;
  } else if (const Entity* followed = find_thing(world.g, e.f146)) {
    const uint8_t class64 = followed->class64, model65 = followed->model65;
    e.f66 = class64;
    e.f67 = model65;
  } else {
    e.f66 = 3;
    e.f67 = 0;
  }
}

// ---- Cave gate ----

namespace {

constexpr uint8_t kGateSound = 47;

// The phase is kept in the gate's act_life. The tick moves set up to open, closing to closed and
// opening to open; it never starts a closing or an opening itself.
enum GatePhase : int32_t { kGateSetUp = 0, kGateClosing = 1, kGateOpening = 2, kGateClosed = 3, kGateOpen = 4 };

// The opening target from the three samples beside the strip.
int32_t opening_target(int32_t a, int32_t b, int32_t c) {
  // Here a is the vertex before the strip, b the first one past it and c the next one past.
  // Near-equal sides are averaged (40 and 43 give 41). If b differs but c agrees with a, b is
  // treated as the odd one out (40, 60, 42 give 40); otherwise b wins (40, 60, 70 give 60).
  if (std::abs(a - b) < 5) return (a + b) >> 1;
  if (std::abs(c - a) < 5) return a;
  return b;
}

}  // namespace

bool tick_caves(World& world, uint16_t n) {
  TerrainPlanes& t = checked_cave_planes(world);
  Entity& gate = thing(world.g, n);
  if (t.ceiling.empty()) {
    gate.flags |= kEntHidden;
    return false;
  }
  const uint32_t cx = gate.x >> 8, cy = gate.y >> 8;
  // One size sets both length and speed: f146 of 0 gives 4 cells moving 1 per step, and f146 of 3
  // gives 2688, so 10 cells moving 2 per step.
  const uint32_t size = (512u * gate.f146 + 1152u);
  const uint32_t length = size >> 8;
  const auto speed = static_cast<int32_t>(size >> 10);
  const bool across_rows = gate.f44 != 0;  // N columns by 2 rows
  const uint32_t cols = across_rows ? length : 2u, rows = across_rows ? 2u : length;
  const uint32_t x0 = (cx - cols / 2u) & 255u, y0 = (cy - rows / 2u) & 255u;
  const int32_t phase = gate.act_life;

  if (phase == kGateSetUp) {
    gate.act_life = kGateOpen;
    // Walks from the gate's centre along the strip, up to once round the 256-cell map, to the
    // first covered vertex. Both directions must find one, or the gate has no walls to close
    // between and hides.
    auto find_wall = [&](int32_t dir) -> std::optional<uint32_t> {
      for (uint32_t s = 0; s < 256; ++s) {
        const uint32_t off = static_cast<uint32_t>(static_cast<int32_t>(s) * dir);
        const uint32_t k = across_rows ? cave_cell(cx + off, cy) : cave_cell(cx, cy + off);
        if ((t.angle[k] & kAngleCovered) != 0) return k;
      }
      return std::nullopt;
    };
    const std::optional<uint32_t> low = find_wall(-1);
    const std::optional<uint32_t> high = find_wall(1);
    if (!low || !high) {
      gate.flags |= kEntHidden;
      return false;
    }
    // From here on z is the level where floor and ceiling meet, in plane units, midway between the
    // floors of the two walls. The closing phase relies on it.
    gate.z = static_cast<int16_t>((t.height[*low] + t.height[*high]) >> 1);
    for (uint32_t j = 0; j < rows; ++j)
      for (uint32_t i = 0; i < cols; ++i) {
        const uint32_t k = cave_cell(x0 + i, y0 + j);
        t.angle[k] = static_cast<uint8_t>(t.angle[k] | kAngleLocked);
      }
    return true;
  }

  if (phase == kGateClosing) {
    request_sound_at_thing(world, kGateSound, n);
    const uint32_t centre = cave_cell(cx, cy);
    const int32_t level = gate.z;
    // The caps come from the centre vertex before anything moves, so no vertex runs more than
    // speed + 1 beyond it. With speed 2, level 40 and the centre floor at 20, the cap is 23: a
    // floor at 22 stops at 23, one at 10 goes to 12 and one at 30 waits.
    const int32_t floor_cap = std::min(t.height[centre] + speed + 1, level);
    const int32_t ceiling_cap = std::min(std::max(t.ceiling[centre] - speed - 1, level), 254);
    bool changed = false;
    for (uint32_t j = 0; j < rows; ++j)
      for (uint32_t i = 0; i < cols; ++i) {
        const uint32_t k = cave_cell(x0 + i, y0 + j);
        if ((t.angle[k] & kAngleCovered) == 0) {
          const int32_t floor = std::min(t.height[k] + speed, floor_cap);
          if (floor > t.height[k]) {
            t.height[k] = static_cast<uint8_t>(floor);
            changed = true;
          }
          const int32_t ceiling = std::max(t.ceiling[k] - speed, ceiling_cap);
          if (ceiling < t.ceiling[k]) {
            t.ceiling[k] = static_cast<uint8_t>(ceiling);
            changed = true;
          }
        }
        settle_covered_bit(t, k);
      }
    // The end is noticed one step late, on the first step that moves nothing, and that step
    // answers false.
    if (!changed) gate.act_life = kGateClosed;
    return changed;
  }

  if (phase == kGateOpening) {
    request_sound_at_thing(world, kGateSound, n);
    bool changed = false;
    for (uint32_t j = 0; j < rows; ++j)
      for (uint32_t i = 0; i < cols; ++i) {
        const uint32_t c = x0 + i, r = y0 + j;
        const uint32_t k = cave_cell(c, r);
        std::array<uint32_t, 3> samples;
        // The strip is two cells wide, so offsets -1, 2 and 3 are its nearest neighbours outside.
        // Covered vertices are not skipped as they are when closing, since a closed strip is made
        // of them.
        if (across_rows) samples = {cave_cell(c, y0 - 1u), cave_cell(c, y0 + 2u), cave_cell(c, y0 + 3u)};
        else samples = {cave_cell(x0 - 1u, r), cave_cell(x0 + 2u, r), cave_cell(x0 + 3u, r)};
        const int32_t floor_target = opening_target(t.height[samples[0]], t.height[samples[1]], t.height[samples[2]]);
        const int32_t ceiling_target =
            opening_target(t.ceiling[samples[0]], t.ceiling[samples[1]], t.ceiling[samples[2]]);
        const int32_t floor = std::max(t.height[k] - speed, floor_target);
        if (floor < t.height[k]) {
          t.height[k] = static_cast<uint8_t>(floor);
          changed = true;
        }
        const int32_t ceiling = std::min(t.ceiling[k] + speed, ceiling_target);
        if (ceiling > t.ceiling[k]) {
          t.ceiling[k] = static_cast<uint8_t>(ceiling);
          changed = true;
        }
        settle_covered_bit(t, k);
      }
    if (!changed) gate.act_life = kGateOpen;
    return changed;
  }
  return false;
}

// ---- Cave-in ----

std::optional<uint16_t> spawn_cave_carve(World& world, uint16_t x, uint16_t y, int16_t z) {
  if (world.g.t.ceiling.empty()) return std::nullopt;
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  if (fix_on(Fix::VN2_ALLOC_2C_SEED)) e.f44 = 0;
  e.class64 = kClassEffect;
  e.model65 = 89;
  e.f70 = 96;
  e.flags = (e.flags & ~kEntMail) | kEntLevelBuilt;
  place_thing(world, *slot, x, y, z);
  e.act_life = 40;
  return slot;
}

namespace {

constexpr uint8_t kCarveSetUp = 0, kCarveCollapsing = 2, kCarveFinished = 3;
constexpr int32_t kRoomRadiusSq = 409600;  // 640 units

// The floor rises and the ceiling falls toward the cave-in's targets, but around each point that
// must keep room a sphere of 640 units stays open.
void keep_room(World& world, uint32_t col, uint32_t row, std::span<const Position> keep) {
  TerrainPlanes& t = world.g.t;
  const uint32_t k = cave_cell(col, row);
  for (const Position& p : keep) {
    const int32_t ex = std::abs(static_cast<int32_t>(static_cast<int16_t>(col * 256u - static_cast<uint16_t>(p.x))));
    const int32_t ey = std::abs(static_cast<int32_t>(static_cast<int16_t>(row * 256u - static_cast<uint16_t>(p.y))));
    const int64_t s = int64_t{ex} * ex + int64_t{ey} * ey;
    if (s > kRoomRadiusSq) continue;
    // Half the height of the sphere above this vertex, in plane units of 32. Right at the point it
    // is 640 / 32 = 20; at 384 units away it is 512 / 32 = 16, so a point at z 1600 keeps floor 34
    // or lower and ceiling 66 or higher.
    const auto wd = static_cast<int32_t>(isqrt(static_cast<uint32_t>(kRoomRadiusSq - s)) >> 5);
    const int32_t pz = p.z >> 5;
    const int32_t floor = std::clamp(pz - wd, 0, 254);
    if (t.height[k] > floor) set_cell_height(world, static_cast<uint8_t>(col), static_cast<uint8_t>(row), floor, false);
    const int32_t ceiling = std::clamp(pz + wd, 0, 254);
    if (t.ceiling[k] < ceiling) t.ceiling[k] = static_cast<uint8_t>(ceiling);
  }
}

}  // namespace

bool tick_cave_carve(World& world, uint16_t n, std::span<const Position> points) {
  TerrainPlanes& t = checked_cave_planes(world);
  Entity& e0 = thing(world.g, n);
  if (t.ceiling.empty()) {
    e0.flags |= kEntHidden;
    return false;
  }
  const int32_t d = e0.max_life == 1 ? 5 : e0.max_life == 2 ? 7 : 3;
  const int32_t half = d + 12;
  // Adding 128 rounds the position to the nearest vertex instead of cutting down to the cell's
  // corner.
  const uint32_t cx = ((uint32_t{e0.x} + 128u) >> 8) & 255u, cy = ((uint32_t{e0.y} + 128u) >> 8) & 255u;
  if (e0.f71 == kCarveFinished) {
    e0.flags |= kEntHidden;
    return false;
  }
  if (e0.f71 != kCarveSetUp && e0.f71 != kCarveCollapsing) return false;
  // Set-up measures the highest ceiling and lowest floor on a square wider than the largest ring,
  // then runs on into the first collapsing step. The results stay in z and site_z in plane units,
  // since later steps would measure ground already altered.
  if (e0.f71 == kCarveSetUp) {
    const auto x0 = static_cast<uint8_t>(cx - static_cast<uint32_t>(half));
    const auto y0 = static_cast<uint8_t>(cy - static_cast<uint32_t>(half));
    const auto span = static_cast<uint32_t>(2 * half);
    const uint8_t top = rect_border_extreme(world, x0, y0, span, span, false, true);
    const uint8_t bottom = rect_edge_min_height(t.height, x0, y0, span, span);
    e0.z = top;
    e0.act_life = 40;
    e0.f44 = 227;
    e0.f54 = 0;
    e0.f71 = kCarveCollapsing;
    e0.site_z = bottom;
  }

  // The living keep room: wizards that are no seat's thing, then the caller's points.
  std::vector<Position> keep;
  // The list is rebuilt every step, so the open room follows wizards as they move.
  for (size_t slot = 1; slot < world.g.ent.size(); ++slot) {
    const Entity& w = world.g.ent[slot];
    if (w.class64 != kClassWizard || w.model65 != 0 || (w.flags & kEntHidden) != 0) continue;
    bool seat_thing = false;
    for (size_t seat = 0; seat < seat_count(world); ++seat) seat_thing |= pinned_vaskel_slot(world.g, seat) == slot;
    if (!seat_thing) keep.push_back({static_cast<int16_t>(w.x), static_cast<int16_t>(w.y), w.z});
  }
  keep.insert(keep.end(), points.begin(), points.end());

  Entity& e = thing(world.g, n);
  const int32_t top = e.z, bottom = e.site_z;
  // One and a half times the gap, so that floor and ceiling are driven past each other near the
  // centre and the cave really closes there.
  const int32_t amp = (top - bottom) + ((top - bottom) >> 1);
  const auto ex = static_cast<uint16_t>(e.x), ey = static_cast<uint16_t>(e.y);
  bool answer = false;
  std::optional<int32_t> last_ring;
  for (int32_t j = 0; j <= 5; ++j) {
    const int32_t w = d + 2 * j;
    const int32_t outer = 256 * w;
    // Bands reach six cells inward from their outer edge, or to the centre when the ring is no
    // wider than that: w of 7 works from 1 to 7 cells.
    const int32_t inner = j >= 1 ? std::min(std::max(256 * (w - 2), 1024) - 1024, 256 * half) : 0;
    // Rings start 68 clock units apart and each works for clocks 1 to 512, a quarter turn. The
    // clock begins at 227 and gains 22 a step, so the first step already works rings 0 to 3 and
    // ring 5 joins on the seventh.
    const int32_t clock = static_cast<int32_t>(e.f44) - 68 * j;
    if (clock < 1 || clock > 512) continue;
    last_ring = w;
    const int32_t cos_clock = COS_TABLE[static_cast<size_t>(clock)];
    const auto side = static_cast<uint32_t>(2 * w);
    const uint32_t r0 = cy - static_cast<uint32_t>(w), c0 = cx - static_cast<uint32_t>(w);
    for (uint32_t jr = 0; jr < side; ++jr) {
      const uint32_t row = (r0 + jr) & 255u;
      for (uint32_t ic = 0; ic < side; ++ic) {
        const uint32_t col = (c0 + ic) & 255u;
        const int32_t dx = static_cast<int16_t>(col * 256u - ex);
        const int32_t dy = static_cast<int16_t>(row * 256u - ey);
        const auto dist = static_cast<int32_t>(isqrt(static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy)));
        if (dist < inner || dist >= outer) continue;
        const int32_t k = dist * 1024 / outer;
        // A cosine hill: the full amplitude at the centre, half of it midway and nothing at the
        // outer edge.
        const int32_t bump = static_cast<int32_t>((int64_t{(COS_TABLE[static_cast<size_t>(k)] + 65536) >> 1} * amp) >> 16);
        const int32_t p = (65536 - cos_clock) * bump;
        const uint32_t cell = cave_cell(col, row);
        // The floor takes a quarter of the movement and the ceiling all of it. With top 120,
        // bottom 40 and the clock at 512, the centre aims for floor 70 and ceiling 0 and so
        // closes, while halfway out floor 55 and ceiling 60 leave a gap of 5.
        const int32_t floor = bottom + (p >> 18);
        if (floor > t.height[cell]) set_cell_height(world, static_cast<uint8_t>(col), static_cast<uint8_t>(row), floor, true);
        const int32_t ceiling = std::max(top - (p >> 16), 0);
        if (ceiling < t.ceiling[cell]) t.ceiling[cell] = static_cast<uint8_t>(ceiling);
        // This has to follow the two writes above, because it undoes them where room must remain,
        // and come before the cover is settled below.
        keep_room(world, col, row, keep);
        answer = true;
      }
    }
    // Every vertex of the ring's square has its cover settled, the ceiling meeting the floor.
    for (uint32_t jr = 0; jr < side; ++jr)
      for (uint32_t ic = 0; ic < side; ++ic) {
        const uint32_t cell = cave_cell(c0 + ic, r0 + jr);
        if (t.ceiling[cell] > t.height[cell]) {
          t.angle[cell] = static_cast<uint8_t>(t.angle[cell] & ~kAngleCovered);
        } else {
          t.ceiling[cell] = t.height[cell];
          t.angle[cell] = static_cast<uint8_t>(t.angle[cell] | kAngleCovered);
        }
      }
  }

  // f54 makes the debris burst happen once, on the twelfth step, when the clock reaches 469.
  if (e.f54 == 0 && e.f44 > 455) {
    e.f54 = 1;
    const int32_t radius = d == 3 ? 256 : d == 5 ? 512 : 1024;
    // The height is read at the corner just outside the outermost working ring's square, which
    // that ring's loops do not reach.
    const int16_t debris_z =
        last_ring ? static_cast<int16_t>(32 * t.height[cave_cell(cx + static_cast<uint32_t>(*last_ring),
                                                                 cy + static_cast<uint32_t>(*last_ring))])
                  : e.z;
    const uint16_t x = e.x, y = e.y;
    for (uint32_t a = 0; a <= 2044; a += 28) {
      // The world's random sequence advances for each of the 74 directions even if no debris can
      // be made, so a shortage of slots does not change the number of draws.
      const uint32_t r = step_world_rand(world.g);
      const auto px = static_cast<uint16_t>(x + static_cast<uint32_t>((SIN_TABLE[a] * radius) >> 16));
      const auto py = static_cast<uint16_t>(y - static_cast<uint32_t>((COS_TABLE[a] * radius) >> 16));
      const std::optional<uint16_t> debris = spawn_vn2_effect_kind(world, 13, px, py, debris_z, r % 23u + 17u, 67);
      if (!debris) continue;
      Entity& flying = thing(world.g, *debris);
      flying.f30 = static_cast<uint16_t>(a);
      flying.f130 = 512;
      move_thing(world, *debris, px, py, debris_z);
    }
  }
  Entity& done = thing(world.g, n);
  done.act_life += 4;
  done.f44 = static_cast<uint16_t>(done.f44 + 22);
  // The last ring stops working once the clock passes 852, so the final steps only count on and
  // answer false. The clock passes 1024 on the 37th step, and the step after that hides the thing.
  if (done.f44 > 1024) done.f71 = kCarveFinished;
  return answer;
}

// Call this after both heights of the vertex are written. Where the cave-in also pulls the ceiling
// up to the floor, this leaves the heights alone, so a gate can open again from them.
void settle_covered_bit(TerrainPlanes& t, uint32_t k) {
  if (t.ceiling[k] <= t.height[k]) t.angle[k] = static_cast<uint8_t>(t.angle[k] | kAngleCovered);
  else t.angle[k] = static_cast<uint8_t>(t.angle[k] & ~kAngleCovered);
}

}  // namespace ruv::sim
