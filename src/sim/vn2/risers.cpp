/*
 * Moves strips of terrain up and down in single height steps. A trigger entity finds the first
 * riser in its cell and writes only its mode; tick_riser then dispatches on that mode, and each
 * step moves f44 by one until 48 or 0, where one further silent tick changes the mode to up or
 * down. The set-up tick has to run first, since it adds one to f26 and later strips are built from
 * that length. The terrain and f44 have to stay in step, so advance_riser_steps replays real
 * ticks.
 */
#include "sim/vn2/risers.hpp"

#include <algorithm>
#include <vector>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/flood.hpp"

namespace ruv::sim {

namespace {

constexpr uint8_t kRiserModel = 1;
constexpr uint8_t kRiserCaveModel = 2;
constexpr uint8_t kSinkTriggerModel = 63;
constexpr uint8_t kSinkTriggerState = 68;
constexpr uint8_t kRiseTriggerState = 69;

// The strip in its own coordinates: along position s, line b; orientation 0 runs along x (s a
// column, b a row), orientation 1 along y (s a row, b a column).
struct RiserStrip {
  uint8_t orient = 0;
  uint8_t s = 0;
  uint8_t b = 0;
  int32_t n = 0;

  // With s 10 and b 20, cell(2, -1) is column 12, row 19 in orientation 0, and column 19, row 12
  // in orientation 1.
  uint16_t cell(int32_t along, int32_t across) const {
    const auto a = static_cast<uint32_t>(s + along);
    const auto c = static_cast<uint32_t>(b + across);
    return static_cast<uint16_t>(orient == 0 ? cell_at(a, c) : cell_at(c, a));
  }
};

uint8_t riser_anchor_along(const Entity& e, uint8_t orient) {
  // Rounds to the nearest cell and wraps at the edge: x 2704 gives column 11, and x 65500 gives
  // 256, stored as 0.
  return static_cast<uint8_t>(((orient == 0 ? e.x : e.y) + 128u) >> 8);
}
uint8_t riser_anchor_across(const Entity& e, uint8_t orient) {
  return static_cast<uint8_t>(((orient == 0 ? e.y : e.x) + 128u) >> 8);
}

// The set-up's strip: the column before the anchor's, in the anchor's row.
RiserStrip riser_setup_strip(const Entity& e, int32_t n) {
  return {e.f71, static_cast<uint8_t>(riser_anchor_along(e, e.f71) - 1u), riser_anchor_across(e, e.f71), n};
}

// The steps' strip: orientation 0 takes the anchor's 16-bit cell index minus one, so that column 0
// starts at column 255 of the row above.
RiserStrip riser_step_strip(const Entity& e, int32_t n) {
  if (e.f71 != 0) return riser_setup_strip(e, n);
  // Anchor column 0 in row 5 gives 0x0500 - 1 = 0x04FF, so s is 255 and b is 4, where
  // riser_setup_strip gives b 5.
  const auto index = static_cast<uint16_t>(
      ((uint32_t{riser_anchor_across(e, 0)} << 8) | riser_anchor_along(e, 0)) - 1u);
  return {0, static_cast<uint8_t>(index & 0xFFu), static_cast<uint8_t>(index >> 8), n};
}

ShadeFold riser_shade_fold() {
  return fix_on(Fix::VN2_RISER_SHADE_BYTE_FOLD) ? ShadeFold::byte_difference : ShadeFold::signed_difference;
}

void shade_riser_cell(World& w, uint16_t index) {
  shade_flood_cell(w, static_cast<uint8_t>(index & 0xFFu), static_cast<uint8_t>(index >> 8), riser_shade_fold());
}

void clear_riser_covered(World& w, uint16_t index) {
  w.g.t.angle[index] = static_cast<uint8_t>(w.g.t.angle[index] & ~kAngleCovered);
}

// The cover rule, or the covered bit cleared without a ceiling plane.
void cover_riser_cell(World& w, uint16_t index) {
  if (w.g.t.ceiling.empty())
    clear_riser_covered(w, index);
  else
    sync_cell_ceiling(w, index);
}

void tile_riser_cell(World& w, uint16_t index) {
  // The angle byte is replaced, not masked, so a lock set earlier is lost; callers lock the area
  // again afterwards.
  w.g.t.type[index] = kRiserTile;
  w.g.t.angle[index] = 1;
}

void lock_riser_cells_x(World& w, const RiserStrip& st) {
  const int32_t count = st.n + 6;
  for (int32_t r = -5; r <= 3; ++r) {
    // The run is a plain index range from along -3 to n + 2, so it passes row ends: with s 2 it
    // starts at column 255 of the row above.
    const auto first = static_cast<uint16_t>(st.cell(0, r) - 3u);
    for (int32_t i = 0; i < count; ++i) {
      uint8_t& a = w.g.t.angle[static_cast<uint16_t>(first + i)];
      a = static_cast<uint8_t>(a | kAngleLocked);
    }
  }
}

void lock_riser_cells_y(World& w, const RiserStrip& st) {
  for (int32_t k = -3; k <= st.n + 2; ++k) {
    for (int32_t c = -3; c <= 5; ++c) {
      uint8_t& a = w.g.t.angle[st.cell(k, c)];
      a = static_cast<uint8_t>(a | kAngleLocked);
    }
  }
}

void lock_riser_cells(World& w, const RiserStrip& st) {
  if (st.orient == 0)
    lock_riser_cells_x(w, st);
  else
    lock_riser_cells_y(w, st);
}

void riser_setup(World& w, const RiserStrip& st) {
  auto& height = w.g.t.height;
  for (int32_t k = 0; k < st.n; ++k) {
    for (int32_t j = 0; j >= -1; --j) {
      const uint16_t at = st.cell(k, j);
      const int32_t gap = std::abs(int32_t{height[at]} - int32_t{height[st.cell(k + 1, j)]});
      // Heights must be settled before the loop below lays the riser tile, since this test reads
      // the old tile: with the tile laid first, level fresh ground would pass as a built strip and
      // miss its 48.
      if (w.g.t.type[at] == kRiserTile && gap <= 30) continue;
      height[at] = static_cast<uint8_t>(height[at] + 48u);
    }
  }
  for (int32_t k = -1; k < st.n; ++k)
    for (int32_t j = 0; j >= -2; --j) tile_riser_cell(w, st.cell(k, j));
  // Cover runs one cell wider than the tiles along and across, and after them, because tiling has
  // just replaced the angle bytes; the lock comes last for the same reason.
  for (int32_t k = -1; k <= st.n; ++k)
    for (int32_t j = 1; j >= -2; --j) cover_riser_cell(w, st.cell(k, j));
  for (int32_t k = -1; k < st.n; ++k) shade_riser_cell(w, st.cell(k, 0));
  lock_riser_cells(w, st);
}

void riser_setup_x(World& w, const RiserStrip& st) { riser_setup(w, st); }
void riser_setup_y(World& w, const RiserStrip& st) { riser_setup(w, st); }

void riser_setup_by_orientation(World& w, const RiserStrip& st) {
  if (st.orient == 0)
    riser_setup_x(w, st);
  else
    riser_setup_y(w, st);
}

bool riser_rise_step(World& w, uint16_t slot) {
  Entity& e = thing(w.g, slot);
  if (e.f44 > 47) {
    e.act_life = 3;
    return false;
  }
  request_sound_at_thing(w, kRiserSound, slot);
  const uint16_t old = e.f44;
  e.f44 = static_cast<uint16_t>(e.f44 + 1u);
  const RiserStrip st = riser_step_strip(e, e.f26);
  if (st.orient > 1) return false;
  const bool ceiling = !w.g.t.ceiling.empty();
  bool wrote = false;
  if (old == 0) {
    for (int32_t k = 2; k < st.n - 3; ++k)
      for (int32_t j = 0; j >= -2; --j) tile_riser_cell(w, st.cell(k, j));
    if (!ceiling) {
      for (int32_t k = 2; k < st.n - 2; ++k)
        for (int32_t j = 1; j >= -2; --j) clear_riser_covered(w, st.cell(k, j));
    }
    lock_riser_cells(w, st);
    wrote = true;
  }
  if (st.n > 6) {
    // Three cells at each end keep their height: with n 10, positions 3 to 6 move while 0 to 2 and
    // 7 to 9 stay.
    for (int32_t k = 3; k < st.n - 3; ++k) {
      for (int32_t j = 0; j >= -1; --j) {
        const uint16_t at = st.cell(k, j);
        w.g.t.height[at] = static_cast<uint8_t>(w.g.t.height[at] + 1u);
        if (ceiling) sync_cell_ceiling(w, at);
      }
    }
    wrote = true;
  }
  if (e.f44 == kRiserFullSteps) {
    if (st.orient == 0) {
      for (int32_t k = -1; k < st.n; ++k) shade_riser_cell(w, st.cell(k, 0));
    } else {
      for (int32_t j = 0; j <= 2; ++j) shade_riser_cell(w, st.cell(0, j));
    }
    wrote = true;
  }
  return wrote;
}

bool riser_sink_step(World& w, uint16_t slot) {
  Entity& e = thing(w.g, slot);
  if (e.f44 == 0) {
    e.act_life = 4;
    return false;
  }
  request_sound_at_thing(w, kRiserSound, slot);
  const RiserStrip st = riser_step_strip(e, e.f26);
  auto& height = w.g.t.height;
  bool wrote = false;
  if (st.orient > 1) {
    e.f44 = static_cast<uint16_t>(e.f44 - 1u);
    return false;
  }
  if (st.n >= 7) {
    for (int32_t k = 3; k < st.n - 3; ++k) {
      // The floor is the mean of the still lines on both sides, rounded down. Sides of 100 and 105
      // give 102, so a cell at 148 gets there after 46 steps and rests for the last two.
      const int32_t m = (int32_t{height[st.cell(k, -2)]} + int32_t{height[st.cell(k, 1)]}) >> 1;
      for (int32_t j = 0; j >= -1; --j) {
        uint8_t& h = height[st.cell(k, j)];
        if (h > m) h = static_cast<uint8_t>(h - 1u);
      }
    }
    wrote = true;
  }
  e.f44 = static_cast<uint16_t>(e.f44 - 1u);
  if (e.f44 != 0) return wrote;
  const bool ceiling = !w.g.t.ceiling.empty();
  if (st.n >= 8) {
    for (int32_t k = 3; k < st.n - 4; ++k) {
      uint16_t source = st.cell(k, 2);
      if (w.g.t.type[source] == kRiserTile) source = st.cell(k + st.n / 2, 2);
      const uint8_t tile = w.g.t.type[source];
      const auto angle = static_cast<uint8_t>(w.g.t.angle[source] | kAngleLocked);
      for (int32_t j = 1; j >= -2; --j) {
        const uint16_t at = st.cell(k, j);
        w.g.t.type[at] = tile;
        w.g.t.angle[at] = angle;
        w.g.t.shading[at] = 32;
        if (ceiling) sync_cell_ceiling(w, at);
      }
    }
  }
  if (!ceiling) {
    for (int32_t j = 1; j >= -2; --j) clear_riser_covered(w, st.cell(3, j));
  }
  lock_riser_cells(w, st);
  return true;
}

}  // namespace

std::optional<uint16_t> spawn_riser_trigger(World& world, uint8_t model, uint16_t x, uint16_t y, int16_t z) {
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = model;
  e.f70 = model == kSinkTriggerModel ? kSinkTriggerState : kRiseTriggerState;
  e.max_life = 1;
  e.act_life = 1;
  e.flags = (e.flags & ~(kEntLevelBuilt | kEntMail)) | kEntLevelBuilt;
  place_thing(world, *slot, x, y, z);
  return slot;
}

void trigger_cell_riser(World& world, uint16_t slot) {
  Entity& trigger = thing(world.g, slot);
  // Half a cell is taken off before the shift: x 2688 gives column 10, but x 2600 gives 9 and x
  // 100 wraps to 255.
  const auto cx = static_cast<uint16_t>(trigger.x - 128u) >> 8;
  const auto cy = static_cast<uint16_t>(trigger.y - 128u) >> 8;
  for (uint16_t at = world.g.map_entity[cell_at(cx, cy)]; at != 0; at = thing(world.g, at).next20) {
    Entity& e = thing(world.g, at);
    if (e.class64 != kClassVn2Cave || (e.model65 != kRiserModel && e.model65 != kRiserCaveModel)) continue;
    // The mode is written whatever it was, and f44 stays: a riser 20 steps up that is told to sink
    // needs 20 steps down, and one already up that is told to rise just returns to mode 3 on its
    // next tick.
    e.act_life = trigger.f70 == kRiseTriggerState ? 1 : 2;
    break;
  }
  trigger.flags |= kEntHidden;
}

bool tick_riser(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  switch (e.act_life) {
    case 0: {
      e.f26 = static_cast<int16_t>(e.f26 + 1);
      const bool cells = e.f71 <= 1;
      if (cells) riser_setup_by_orientation(world, riser_setup_strip(e, e.f26));
      e.f44 = kRiserFullSteps;
      e.act_life = 3;
      return cells;
    }
    case 1: return riser_rise_step(world, slot);
    case 2: return riser_sink_step(world, slot);
    default: return false;
  }
}

void advance_riser_steps(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  const int32_t mode = e.act_life;
  const uint16_t steps = e.f44;
  if (mode < 1 || mode > 4 || e.f71 > 1) return;
  const std::vector<SoundRequest> sounds = world.g.sounds;
  const uint32_t dropped = world.g.sounds_dropped;
  riser_setup_by_orientation(world, riser_setup_strip(e, e.f26));
  if (mode != 3) {
    thing(world.g, slot).act_life = 2;
    thing(world.g, slot).f44 = kRiserFullSteps;
    // The set-up call stands for 48 steps, so a sinking riser with 20 left takes 28 ticks down. A
    // rising one goes fully down first and then up by its steps, because the step from 0 is the
    // one that lays the tiles.
    const int32_t sink_ticks = mode == 2 ? (steps > 47 ? 0 : 48 - steps) : 48;
    for (int32_t i = 0; i < sink_ticks; ++i) tick_riser(world, slot);
    if (mode == 1) {
      thing(world.g, slot).act_life = 1;
      thing(world.g, slot).f44 = 0;
      const int32_t rise_ticks = std::min<int32_t>(steps, 48);
      for (int32_t i = 0; i < rise_ticks; ++i) tick_riser(world, slot);
    }
  }
  Entity& done = thing(world.g, slot);
  // After 48 sinking ticks the mode is still 2, as the change to 4 needs one more, so the saved
  // mode and steps are put back.
  done.act_life = mode;
  done.f44 = steps;
  // The queue as it was, not merely cut to its old length: a full queue drops its oldest requests
  // to take new ones, and the fast-forward makes no sound.
  world.g.sounds = sounds;
  world.g.sounds_dropped = dropped;
}

}  // namespace ruv::sim
