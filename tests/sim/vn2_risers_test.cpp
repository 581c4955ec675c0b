// Second-game risers: the conformance fast-forward against triggered ticking for every mode and
// step count, strips at the map's columns 0, 1 and 255, short strips, the step bounds, the byte
// wrap of the rise and the triggers' choice of riser.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "sim/engine/level_things.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/tick.hpp"
#include "sim/vn2/risers.hpp"
#include "support/sim_world.hpp"

namespace vn2_risers_test {

using namespace ruv::sim;
using ruv::test::make_vn2_test_world;

constexpr uint8_t kRow = 60;

uint8_t height_of(const World& w, int col, int row) { return w.g.t.height[cell_at(col, row)]; }

// A riser (model 1, f26 = length - 1) with its anchor at the centre of cell (col, row).
uint16_t place_riser(World& w, int col, int row, uint8_t orient, int16_t length) {
  const uint16_t slot = *spawn_class14_thing(w, 1, 0, static_cast<uint16_t>(col * 256), static_cast<uint16_t>(row * 256), 0);
  w.g.ent[slot].f71 = orient;
  w.g.ent[slot].f26 = static_cast<int16_t>(length - 1);
  return slot;
}

// Fires a trigger of the model at the riser's cell (triggers look one half cell up and left).
void fire_trigger(World& w, uint16_t riser, uint8_t model) {
  const Entity& r = w.g.ent[riser];
  const uint16_t t = *spawn_riser_trigger(w, model, static_cast<uint16_t>(r.x + 128), static_cast<uint16_t>(r.y + 128), 0);
  trigger_cell_riser(w, t);
  EXPECT_NE(w.g.ent[t].flags & kEntHidden, 0u);
}

struct Planes {
  std::vector<uint8_t> height, type, angle, shading, ceiling;
  explicit Planes(const World& w)
      : height(w.g.t.height), type(w.g.t.type), angle(w.g.t.angle), shading(w.g.t.shading), ceiling(w.g.t.ceiling) {}
  bool operator==(const Planes&) const = default;
};

struct StripCase {
  uint8_t orient;
  int col;
  bool cave;
};

// For every (mode, count), advance_riser_steps from a fresh level equals the set-up, a sinking
// trigger and 48 - count ticks (mode 2), or the full sink (modes 1 and 4) followed for mode 1 by a
// rising trigger and count ticks; the sound queue is left as it was.
TEST(SimVn2Risers, FastForwardEqualsTriggeredTicking) {
  const StripCase cases[] = {{0, 140, false}, {0, 0, false}, {0, 1, false}, {0, 255, false}, {1, 140, false},
                             {1, 0, true},    {0, 140, true}};
  for (const StripCase& sc : cases) {
    SCOPED_TRACE(std::to_string(sc.orient) + " col " + std::to_string(sc.col) + (sc.cave ? " cave" : ""));
    World base = make_vn2_test_world({.cave = sc.cave});
    ruv::test::raise_vn2_test_hills(base, static_cast<uint8_t>(sc.col), kRow, 14);
    World ticked = base;
    const uint16_t slot = place_riser(ticked, sc.col, kRow, sc.orient, 10);
    tick_riser(ticked, slot);  // the set-up
    const int16_t length = ticked.g.ent[slot].f26;
    const Planes up(ticked);
    std::vector<Planes> sinking{up};  // after k sinking ticks
    fire_trigger(ticked, slot, 63);
    for (int k = 0; k < 48; ++k) {
      tick_riser(ticked, slot);
      sinking.emplace_back(ticked);
    }
    EXPECT_EQ(ticked.g.ent[slot].f44, 0);
    std::vector<Planes> rising{sinking.back()};  // after k rising ticks from the ground
    fire_trigger(ticked, slot, 64);
    for (int k = 0; k < 48; ++k) {
      tick_riser(ticked, slot);
      rising.emplace_back(ticked);
    }
    EXPECT_EQ(ticked.g.ent[slot].f44, 48);

    for (int mode = 1; mode <= 4; ++mode) {
      for (int count = 0; count <= 48; ++count) {
        World w = base;
        const uint16_t r = place_riser(w, sc.col, kRow, sc.orient, 0);
        w.g.ent[r].f26 = length;
        w.g.ent[r].act_life = mode;
        w.g.ent[r].f44 = static_cast<uint16_t>(count);
        w.g.sounds.push_back(SoundRequest{1, 2, 3, 4, 5, 0});
        const std::vector<SoundRequest> sounds = w.g.sounds;
        advance_riser_steps(w, r);
        const Planes* want = nullptr;
        switch (mode) {
          case 1: want = &rising[static_cast<size_t>(count)]; break;
          case 2: want = &sinking[static_cast<size_t>(48 - count)]; break;
          case 3: want = &up; break;
          default: want = &sinking[48]; break;
        }
        ASSERT_TRUE(Planes(w) == *want) << "mode " << mode << " count " << count;
        EXPECT_EQ(w.g.sounds, sounds);
        EXPECT_EQ(w.g.ent[r].act_life, mode);
        EXPECT_EQ(w.g.ent[r].f44, count);
      }
    }
  }
}

// Orientation 0 at column 0: the set-up's strip starts at column 255 of the anchor's row, the
// steps' strip at column 255 of the row above, so the sinking lowers rows B - 1 and B - 2 (the
// anchor's row keeps its raised heights). At column 140 the strip lines are B and B - 1.
TEST(SimVn2Risers, StripAtColumnZeroStepsOnTheRowAbove) {
  struct Case {
    int col;
    int lowered_row;  // the upper strip line of the steps
  };
  for (const Case c : {Case{0, kRow - 1}, Case{140, kRow}}) {
    World w = make_vn2_test_world();
    const uint16_t slot = place_riser(w, c.col, kRow, 0, 10);
    tick_riser(w, slot);
    const int first = (c.col + 2) & 255;  // along position S + 3
    EXPECT_EQ(height_of(w, first, kRow), 20 + 48);
    EXPECT_EQ(height_of(w, first, kRow - 1), 20 + 48);
    fire_trigger(w, slot, 63);
    for (int k = 0; k < 49; ++k) tick_riser(w, slot);
    EXPECT_EQ(w.g.ent[slot].act_life, 4);
    for (int k = 0; k < 4; ++k) {
      const int col = (first + k) & 255;
      const int m = (height_of(w, col, c.lowered_row - 2) + height_of(w, col, c.lowered_row + 1)) / 2;
      EXPECT_LE(height_of(w, col, c.lowered_row), std::max(m, 20)) << c.col << " " << k;
    }
    if (c.col == 0) {
      EXPECT_EQ(height_of(w, first, kRow), 20 + 48);  // the anchor's row keeps its heights
      EXPECT_EQ(height_of(w, first, kRow - 1), 44);   // the side-line mean of 20 and 68
    } else {
      EXPECT_EQ(height_of(w, first, kRow), 20);
      EXPECT_EQ(height_of(w, first, kRow - 1), 20);
    }
  }
}

// The footprint lock of orientation 0 advances along the 16-bit cell index: from column 255 the
// lock runs on into the next row; from column 1 it starts at the end of the row before.
TEST(SimVn2Risers, LockRunsAlongTheCellIndex) {
  struct Case {
    int col;
    int lock_col;
    int locked_row;    // a row outside B - 5 .. B + 3 that the wrap reaches
    int unlocked_row;  // a row inside whose cells the wrap moved away
  };
  for (const Case c : {Case{255, 5, kRow + 4, kRow - 5}, Case{1, 254, kRow - 6, kRow + 3}}) {
    World w = make_vn2_test_world();
    const uint16_t slot = place_riser(w, c.col, kRow, 0, 10);
    tick_riser(w, slot);
    EXPECT_NE(w.g.t.angle[cell_at(c.lock_col, c.locked_row)] & kAngleLocked, 0) << c.col;
    EXPECT_EQ(w.g.t.angle[cell_at(c.lock_col, c.unlocked_row)] & kAngleLocked, 0) << c.col;
  }
  // Orientation 1 wraps per coordinate: rows S - 3 .. S + n + 2 on columns B - 3 .. B + 5.
  World w = make_vn2_test_world();
  const uint16_t slot = place_riser(w, 140, 1, 1, 10);
  tick_riser(w, slot);
  EXPECT_NE(w.g.t.angle[cell_at(145, 253)] & kAngleLocked, 0);
  EXPECT_EQ(w.g.t.angle[cell_at(146, 253)] & kAngleLocked, 0);
  EXPECT_EQ(w.g.t.angle[cell_at(145, 252)] & kAngleLocked, 0);
}

// A strip of length 6 or less sounds and counts its steps but never changes a height.
TEST(SimVn2Risers, ShortStripsKeepTheirHeights) {
  for (int16_t length = 1; length <= 6; ++length) {
    World w = make_vn2_test_world();
    ruv::test::raise_vn2_test_hills(w, 140, kRow, 12);
    const uint16_t slot = place_riser(w, 140, kRow, static_cast<uint8_t>(length % 2), length);
    tick_riser(w, slot);
    const std::vector<uint8_t> heights = w.g.t.height;
    w.g.sounds.clear();
    fire_trigger(w, slot, 63);
    for (int k = 0; k < 49; ++k) tick_riser(w, slot);
    fire_trigger(w, slot, 64);
    for (int k = 0; k < 49; ++k) tick_riser(w, slot);
    EXPECT_EQ(w.g.t.height, heights) << length;
    EXPECT_EQ(w.g.sounds.size(), 96u) << length;
    EXPECT_EQ(w.g.ent[slot].act_life, 3);
    EXPECT_EQ(w.g.ent[slot].f44, 48);
  }
}

// At its bounds a step only changes the mode: no sound, no step.
TEST(SimVn2Risers, StepBoundsChangeOnlyTheMode) {
  struct Case {
    int mode;
    uint16_t steps;
    int next_mode;
  };
  for (const Case c : {Case{1, 48, 3}, Case{1, 60, 3}, Case{2, 0, 4}}) {
    World w = make_vn2_test_world();
    const uint16_t slot = place_riser(w, 140, kRow, 0, 10);
    w.g.ent[slot].act_life = c.mode;
    w.g.ent[slot].f44 = c.steps;
    const std::vector<uint8_t> heights = w.g.t.height;
    EXPECT_FALSE(tick_riser(w, slot));
    EXPECT_EQ(w.g.ent[slot].act_life, c.next_mode);
    EXPECT_EQ(w.g.ent[slot].f44, c.steps);
    EXPECT_TRUE(w.g.sounds.empty());
    EXPECT_EQ(w.g.t.height, heights);
  }
}

// Rising adds one a tick with byte wrap-around; sinking stops at the side-line mean.
TEST(SimVn2Risers, RiseWrapsTheHeightByte) {
  World w = make_vn2_test_world();
  const uint16_t slot = place_riser(w, 140, kRow, 0, 10);
  tick_riser(w, slot);
  fire_trigger(w, slot, 63);
  for (int k = 0; k < 49; ++k) tick_riser(w, slot);
  w.g.t.height[cell_at(142, kRow)] = 230;
  fire_trigger(w, slot, 64);
  for (int k = 0; k < 48; ++k) tick_riser(w, slot);
  EXPECT_EQ(height_of(w, 142, kRow), (230 + 48) & 255);
  EXPECT_EQ(height_of(w, 143, kRow), 20 + 48);
}

// A trigger switches only the first riser of its cell's list, and finishes even when it finds none.
TEST(SimVn2Risers, TriggerSwitchesTheFirstRiserOfItsCell) {
  World w = make_vn2_test_world();
  const uint16_t older = place_riser(w, 140, kRow, 0, 10);
  const uint16_t newer = place_riser(w, 140, kRow, 0, 10);
  w.g.ent[older].act_life = 3;
  w.g.ent[newer].act_life = 3;
  fire_trigger(w, older, 63);  // the newest thing heads the list
  EXPECT_EQ(w.g.ent[newer].act_life, 2);
  EXPECT_EQ(w.g.ent[older].act_life, 3);
  fire_trigger(w, older, 64);
  EXPECT_EQ(w.g.ent[newer].act_life, 1);
  const uint16_t lone = *spawn_riser_trigger(w, 64, 30 * 256, 30 * 256, 0);
  EXPECT_EQ(w.g.ent[lone].f70, 69);
  EXPECT_EQ(w.g.ent[lone].act_life, 1);
  trigger_cell_riser(w, lone);
  EXPECT_NE(w.g.ent[lone].flags & kEntHidden, 0u);
}

// Through the world tick: the riser sets itself up, a sinking trigger placed on its cell lowers the
// strip by one height step a tick for 48 ticks (the terrain-changed flag set on each), a rising one
// brings it back; both triggers are reaped.
TEST(SimVn2Risers, WorldTickDrivesTheStrip) {
  World w = make_vn2_test_world({.pool_slots = 32});
  const uint16_t slot = place_riser(w, 140, kRow, 0, 10);
  world_tick_core(w, {});
  EXPECT_EQ(w.g.ent[slot].act_life, 3);
  EXPECT_EQ(height_of(w, 142, kRow), 68);
  for (const uint8_t model : {uint8_t{63}, uint8_t{64}}) {
    spawn_riser_trigger(w, model, 140 * 256 + 128, kRow * 256 + 128, 0);
    world_tick_core(w, {});  // the trigger fires
    for (int k = 1; k <= 48; ++k) {
      w.terrain_changed = 0;
      world_tick_core(w, {});
      ASSERT_EQ(height_of(w, 142, kRow), model == 63 ? 68 - k : 20 + k) << int(model) << " " << k;
      EXPECT_EQ(w.terrain_changed, 1);
    }
    world_tick_core(w, {});
    EXPECT_EQ(w.g.ent[slot].act_life, model == 63 ? 4 : 3);
  }
  size_t triggers = 0;
  for (const Entity& e : w.g.ent)
    if (e.class64 == kClassEffect && (e.model65 == 63 || e.model65 == 64)) ++triggers;
  EXPECT_EQ(triggers, 0u);
}

}  // namespace vn2_risers_test
