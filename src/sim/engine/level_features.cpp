/*
 * Turns the effect rows of the level table into pool entities once, then runs those entities until
 * the terrain features have finished. Linked line rows are followed from the head of their chain,
 * and each pair of neighbours becomes either one direction entity or a list of strokes, each of
 * which spawns a wall segment or marker. Other effect rows spawn directly at their cell's terrain
 * height. The settling walk comes last and works on the whole pool, so entities that are neither
 * settling features nor model-45 effects are freed there. Cell coordinates wrap on a 256 by 256
 * map throughout.
 */
#include "sim/engine/level_features.hpp"

#include <cstdlib>
#include <utility>

#include "sim/engine/arith.hpp"
#include "sim/engine/castle_sites.hpp"
#include "sim/engine/effects.hpp"
#include "sim/engine/features.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"

namespace ruv::sim {

namespace {


uint8_t height_at_cell(const World& world, int32_t column, int32_t row) {
  return world.g.t.height.at(static_cast<size_t>(((row & 255) << 8) | (column & 255)));
}

// Takes the shorter way round the map for differences within -255..255: from column 250 to 5, d is
// -245 and becomes 11. Exactly 128 or -128 stays as it is.
int32_t wrap_delta(int32_t d) {
  if (d > 128) return d - 256;
  if (d < -128) return d + 256;
  return d;
}

int32_t sign_of(int32_t v) { return (v > 0) - (v < 0); }

// A direction line of a model-31 (model 32 made) or model-50 (model 51 made) row.
void spawn_direction_line(World& world, const LevelTableRow& a, const LevelTableRow& b, uint16_t source_model) {
  const int32_t dx = (int32_t{b.x} - int32_t{a.x}) * 256;
  const int32_t dy = (int32_t{b.y} - int32_t{a.y}) * 256;
  // Narrowing to 16 bits wraps the difference the short way: columns 250 to 5 give -62720, which
  // becomes 2816, or 11 cells.
  const auto sx = static_cast<int16_t>(static_cast<uint16_t>(dx));
  const auto sy = static_cast<int16_t>(static_cast<uint16_t>(dy));
  const uint16_t heading = atan2_2048(sx, sy);
  // Each square can reach 2^30, so two of them overflow a signed 32-bit sum; they are added
  // unsigned.
  const uint32_t m = static_cast<uint32_t>(int32_t{sx} * sx) + static_cast<uint32_t>(int32_t{sy} * sy);
  const uint32_t root = m == 0 ? 0 : isqrt(m);
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return;
  Entity& e = thing(world.g, *slot);
  const uint8_t h = height_at_cell(world, a.x, a.y);
  e.class64 = kClassEffect;
  e.max_life = 0;
  e.flags = 0;
  e.x = static_cast<uint16_t>(a.x * 256u);
  e.y = static_cast<uint16_t>(a.y * 256u);
  e.f30 = heading;
  if (source_model == 31) {
    e.model65 = 32;
    e.f70 = 34;
    e.f126 = 256;
    e.z = static_cast<int16_t>(32 * h);
    // The length in whole cells. The longest wrapped line has a root of 46340, giving 181, so the
    // byte cast loses nothing.
    e.act_life = static_cast<uint8_t>(root >> 8);
  } else {
    e.model65 = 51;
    e.f70 = 55;
    e.f26 = 256;
    e.f126 = 1024;
    e.f80 = e.f82 = e.f84 = 0x300;
    e.z = static_cast<int16_t>(16 * h);
    e.act_life = static_cast<int32_t>((root >> 10) & 63u);
  }
}

uint8_t height_of(std::span<const uint8_t> height, int32_t column, int32_t row) {
  return height[static_cast<size_t>(((row & 255) << 8) | (column & 255))];
}

// The strokes of a model-28 line from (x1, y1) to (x2, y2), differences already wrapped.
void wall_strokes(std::span<const uint8_t> height, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx,
                 int32_t dy, std::vector<WallStroke>& out) {
  if (dx == 0 && dy == 0) return;
  // Swapping the ends makes dx non-negative, so runs always go toward higher columns; dy keeps its
  // sign relative to the new start.
  if (dx < 0) {
    std::swap(x1, x2);
    std::swap(y1, y2);
    dx = -dx;
    dy = -dy;
  }
  const uint8_t far = height_of(height, x2, y2);
  const auto stroke = [&](int32_t c, int32_t r, uint8_t state, int32_t length) {
    const uint8_t own = height_of(height, c, r);
    // The height is the higher of the stroke's own start and the line's right end, after any swap.
    // Column and row may have run past 255 here, and the byte casts wrap them back onto the map.
    out.push_back({static_cast<uint8_t>(c), static_cast<uint8_t>(r), state,
                   static_cast<int16_t>(32 * std::max(own, far)), static_cast<uint16_t>(length), 0, 0});
  };
  const auto run = [&](int32_t c, int32_t r, int32_t length) { stroke(c, r, 29, length); };
  const auto step = [&](int32_t c, int32_t r, int32_t quotient, int32_t length) {
    stroke(c, r, quotient < 0 ? 27 : 28, quotient >= 0 ? length : -length);
  };
  if (std::abs(dy) < dx) {
    // Flatter lines start with a run and are cut into o pairs of run and step, the first pair
    // taking both remainders. For dx 25 and dy 7: k 2, o 3, p 8, r 2, s 3, so runs of 9, 8, 8 and
    // steps of 3, 2, 2 add up exactly.
    const int32_t k = dx / 10, o = k + 1, p = dx / o, rem = dx % o, r = dy / o, s = r + dy % o;
    run(x1, y1, p + rem);
    int32_t c = x1 + p + rem, row = y1;
    step(c, row, r, s);
    row += s;
    for (int32_t i = 0; i < k; ++i) {
      run(c, row, p);
      c += p;
      step(c, row, r, r);
      row += r;
    }
  } else {
    // Steep and exactly diagonal lines start with a step instead. For dx 4 and dy -23: q is -7 and
    // s is -9, so steps of 9, 7, 7 in state 27 alternate with runs of 2, 1, 1.
    const int32_t k = std::abs(dy) / 10, o = k + 1, p = dx / o, rem = dx % o, q = dy / o, s = q + dy % o;
    step(x1, y1, q, s);
    int32_t c = x1, row = y1 + s;
    run(c, row, rem + p);
    c += rem + p;
    for (int32_t i = 0; i < k; ++i) {
      step(c, row, q, q);
      row += q;
      run(c, row, p);
      c += p;
    }
  }
}

void draw_line(World& world, const LevelTableRow& a, const LevelTableRow& b, uint16_t model) {
  if (model == 31 || model == 50) {
    spawn_direction_line(world, a, b, model);
    return;
  }
  for (const WallStroke& p : wall_line_strokes(world.g.t.height, model, a.x, a.y, b.x, b.y)) {
    if (p.state == 32) {
      spawn_wall_marker(world, p.column, p.row, p.length, p.sx, p.sy);
    } else {
      spawn_wall_segment(world, p.column, p.row, p.z, p.state, p.length);
    }
  }
}

// The chain of line row i: from its head along the child links, clearing swi_id and drawing.
void lay_feature_chain(World& world, size_t i) {
  auto& rows = world.table;
  const size_t count = rows.size();
  const uint16_t class_ = rows[i].class_, model = rows[i].model;
  // Walks up to the head first, so the whole chain is laid whichever of its rows is met first. The
  // modulo keeps a bad link inside the table, and taking as many steps as there are rows means the
  // links loop, which is counted as a misfit and draws nothing.
  size_t head = i, steps = 0;
  while (rows[head].parent != 0) {
    if (steps == count) {
      count_misfit_pair(world, class_, model);
      return;
    }
    head = rows[head].parent % count;
    ++steps;
  }
  size_t r = head;
  steps = 0;
  // Class and model are tested at the start of each line, so a line leading to a row of another
  // kind is still drawn before the walk ends.
  while (rows[r].class_ == class_ && rows[r].model == model) {
    if (steps == count) {
      count_misfit_pair(world, class_, model);
      return;
    }
    ++steps;
    const size_t n = rows[r].child % count;
    // Cleared before the child test so the last row is covered too; place_level_features then does
    // not lay the chain again from a later row.
    rows[r].swi_id = 0;
    if (n == 0) return;
    draw_line(world, rows[r], rows[n], model);
    r = n;
  }
}

bool settles(const Entity& e) {
  if (e.class64 != kClassEffect) return false;
  const uint8_t m = e.model65;
  return m == 9 || m == 10 || m == 11 || (m >= 27 && m <= 32) || m == 50 || m == 51 || (m == 45 && e.f70 == 51);
}

}  // namespace

std::vector<WallStroke> wall_line_strokes(std::span<const uint8_t> height, uint16_t model, int32_t x1, int32_t y1,
                                        int32_t x2, int32_t y2) {
  RUV_ASSERT(height.size() == kPlaneBytes);
  std::vector<WallStroke> out;
  const int32_t dx = wrap_delta(x2 - x1), dy = wrap_delta(y2 - y1);
  if (model == 28) {
    wall_strokes(height, x1, y1, x2, y2, dx, dy, out);
  } else if (model == 29) {
    // Model 29 goes diagonally for the shorter difference, then straight for the rest. From (10,
    // 10) to (15, 12) that is 2 cells by (1, 1), then 3 cells by (1, 0) from (12, 12).
    const int32_t mx = std::abs(dx), my = std::abs(dy), m = std::min(mx, my);
    const int32_t sx = sign_of(dx), sy = sign_of(dy);
    out.push_back({static_cast<uint8_t>(x1), static_cast<uint8_t>(y1), 32, 0, static_cast<uint16_t>(m),
                   static_cast<int16_t>(sx), static_cast<int16_t>(sy)});
    out.push_back({static_cast<uint8_t>(x1 + sx * m), static_cast<uint8_t>(y1 + sy * m), 32, 0,
                   static_cast<uint16_t>(std::abs(mx - my)), static_cast<int16_t>(mx > my ? sx : 0),
                   static_cast<int16_t>(mx > my ? 0 : sy)});
  }
  return out;
}

std::optional<uint16_t> spawn_wall_segment(World& world, uint8_t column, uint8_t row, int16_t z, uint8_t state,
                                           uint16_t length) {
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = 27;
  e.f70 = state;
  e.max_life = 2;
  e.act_life = 2;
  // For a height of 32 * h this is h + 48, so z 3200 gives 148.
  e.f44 = static_cast<uint16_t>((z >> 5) + 48);
  e.f26 = static_cast<int16_t>(length);
  e.flags = 0;
  place_thing(world, *slot, static_cast<uint16_t>(column * 256u), static_cast<uint16_t>(row * 256u), z);
  return slot;
}

std::optional<uint16_t> spawn_wall_marker(World& world, uint8_t column, uint8_t row, uint16_t run, int16_t sx,
                                          int16_t sy) {
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = 30;
  e.f70 = 32;
  e.max_life = 0;
  e.act_life = 0;
  e.flags = 0;
  e.f26 = static_cast<int16_t>(run);
  // A direction of -1 is kept as 65535 in these unsigned fields.
  e.f30 = static_cast<uint16_t>(sx);
  e.f32 = static_cast<uint16_t>(sy);
  place_thing(world, *slot, static_cast<uint16_t>(column * 256u), static_cast<uint16_t>(row * 256u), 0);
  return slot;
}

void place_level_features(World& world) {
  const size_t count = world.table.size();
  // Row 0 is skipped because a link value of 0 means no parent or child.
  for (size_t i = 1; i < count; ++i) {
    const LevelTableRow row = world.table[i];
    if (row.dis_id != kNoSwitch || row.class_ != kClassEffect) continue;
    const bool line = row.model == 28 || row.model == 29 || row.model == 31 || row.model == 50;
    if (line && row.swi_id != 0) {
      lay_feature_chain(world, i);
    } else {
      const auto x = static_cast<uint16_t>(row.x * 256u), y = static_cast<uint16_t>(row.y * 256u);
      const int32_t z = terrain_height_at(world.g.t.height, x, y);
      const std::optional<uint16_t> slot = spawn_effect_of_kind(world, row.model, x, y, static_cast<uint16_t>(z));
      if (row.model == 45 && slot) init_vn1_castle(world, *slot, static_cast<uint16_t>(row.parent + 16u));
    }
    // The row is used up: with its class cleared, neither this loop nor a later chain walk matches
    // it as an effect.
    world.table[i].class_ = 0;
  }

  step_world_rand(world.g);
  for (uint32_t walk = 0; walk < kFeatureSettleWalks; ++walk) {
    bool ticked = false;
    // The size is taken once per pass, so entities appended beyond it wait for the next pass.
    const size_t end = world.g.ent.size();
    for (size_t slot = 1; slot < end; ++slot) {
      const auto s = static_cast<uint16_t>(slot);
      Entity& e = thing(world.g, s);
      if (e.class64 == 0) continue;
      if (settles(e)) {
        tick_feature_thing(world, s, nullptr);
        ticked = true;
      } else if (!(e.class64 == kClassEffect && e.model65 == 45)) {
        // Marked here and freed just below in the same pass. A model-45 effect not in state 51 is
        // left in place and does not keep the walk going.
        e.flags |= kEntHidden;
      }
      // The entity is looked up again because the tick may have changed the pool; this also frees
      // a feature that hid itself during its tick.
      if (thing(world.g, s).flags & kEntHidden) free_thing_slot(world, s);
    }
    // A pass without a tick means everything has settled; otherwise the walk ends at
    // kFeatureSettleWalks passes, leaving unfinished features in the pool.
    if (!ticked) return;
  }
}

}  // namespace ruv::sim
