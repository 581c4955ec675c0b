#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/env.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/tick.hpp"
#include "sim/vn2/building_collapse.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_collapse_test {

namespace {

using namespace ruv::sim;
using ruv::test::install_castle_shapes;
using ruv::test::make_vn2_test_world;
using ruv::test::map_cell;
using ruv::test::spawn_test_thing;
using ruv::test::TestShape;

constexpr uint16_t kAttacker = 0x4321;

// A 4 x 3 footprint (12 cells) of depth 5, building row 0; `houses` sets the dwelling flag.
struct CollapseSite {
  World w = make_vn2_test_world();
  uint16_t building = 0;
  int ox = 38, oy = 39;  // the footprint's origin for a building at cell (40, 40)
};

CollapseSite collapse_site(bool houses, int16_t dwellers, std::vector<uint8_t> depths = {}) {
  CollapseSite s;
  if (depths.empty()) depths.assign(12, 5);
  TestShape shape{4, 3, {}};
  for (const uint8_t d : depths) {
    shape.stream.push_back(2);
    shape.stream.push_back(d);
  }
  install_castle_shapes(s.w, {shape});
  s.w.g.assets.bldgprm = {BldgParam{0, static_cast<uint8_t>(houses ? 1 : 0), 0}};
  s.building = *spawn_test_thing(s.w, kClassEffect, 45, 40 * 256, 40 * 256, 640);
  Entity& e = s.w.g.ent[s.building];
  e.f70 = 53;
  e.f71 = 0;
  e.f26 = dwellers;
  e.f40 = kAttacker;
  return s;
}

// The creatures made, by the cell they stand on.
std::map<uint16_t, const Entity*> creatures_by_cell(const World& w) {
  std::map<uint16_t, const Entity*> out;
  for (const Entity& e : w.g.ent)
    if (e.class64 == kClassCreature) out[static_cast<uint16_t>((e.y >> 8) << 8 | (e.x >> 8))] = &e;
  return out;
}

TEST(SimVn2Collapse, TwelveCellsReleaseTheDwellersOnePerCell) {
  CollapseSite s = collapse_site(true, 5);
  chain_unlock_phase(s.w, s.building);
  const Entity& e = s.w.g.ent[s.building];
  EXPECT_NE(e.flags & kEntHidden, 0u);
  EXPECT_EQ(e.f26, 0);
  const auto made = creatures_by_cell(s.w);
  ASSERT_EQ(made.size(), 5u);
  // Walk order: row by row; cell 1 a random dweller, cells 2..4 archers, cell 5 a model 12.
  const uint16_t cells[] = {map_cell(38, 39), map_cell(39, 39), map_cell(40, 39), map_cell(41, 39), map_cell(38, 40)};
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(made.count(cells[i])) << i;
    const Entity& c = *made.at(cells[i]);
    EXPECT_EQ(c.mail0.amt, 1) << i;
    EXPECT_EQ(c.mail0.src, kAttacker) << i;
    if (i >= 1 && i <= 3) {
      EXPECT_EQ(c.model65, 4) << i;
      EXPECT_EQ(c.f70, 33) << i;
    }
    if (i == 4) {
      EXPECT_EQ(c.model65, 12);
      EXPECT_EQ(c.f70, 97);
    }
  }
  // Every footprint cell is retyped to terrain type 1.
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.w.g.t.angle[map_cell(s.ox + i, s.oy + j)] & 0x07, 1) << i << "," << j;
  EXPECT_EQ(ruv::test::check_pool_invariants(s.w.g), "");
}

TEST(SimVn2Collapse, WithoutDwellingsTheCountRunsDownAndNobodyLeaves) {
  CollapseSite s = collapse_site(false, 5);
  chain_unlock_phase(s.w, s.building);
  EXPECT_EQ(s.w.g.ent[s.building].f26, 0);
  EXPECT_TRUE(creatures_by_cell(s.w).empty());
}

// Depth 255 keeps the height; a height at or below the depth falls to 0; (255, 255) pairs are not
// part of the footprint: no dweller, no retyping.
TEST(SimVn2Collapse, DepthsAndNoCells) {
  std::vector<uint8_t> depths(12, 255);
  depths[1] = 40;   // ground 20: falls to 0
  CollapseSite s = collapse_site(true, 2, depths);
  TestShape shape{4, 3, {}};
  for (int i = 0; i < 12; ++i) {
    shape.stream.push_back(i == 0 ? 255 : 2);
    shape.stream.push_back(depths[static_cast<size_t>(i)]);
  }
  install_castle_shapes(s.w, {shape});
  s.w.g.t.angle[map_cell(38, 39)] = 0x92;
  chain_unlock_phase(s.w, s.building);
  EXPECT_EQ(s.w.g.t.angle[map_cell(38, 39)] & 0x07, 2) << "a no-cell is not retyped";
  EXPECT_EQ(s.w.g.t.height[map_cell(39, 39)], 0);
  const auto made = creatures_by_cell(s.w);
  EXPECT_EQ(made.size(), 2u);
  EXPECT_TRUE(made.count(map_cell(39, 39))) << "the first visited cell releases the first dweller";
  EXPECT_TRUE(made.count(map_cell(40, 39))) << "depth 255 still releases one";
}

TEST(SimVn2Collapse, TheSwitchKeyFiresOnceOneShot) {
  for (const uint8_t key : {uint8_t{0}, uint8_t{7}}) {
    CollapseSite s = collapse_site(false, 0);
    s.w.table.assign(3, LevelTableRow{});
    s.w.table[2] = LevelTableRow{kClassCreature, 1, 100, 100, 7, 0, 0, 0, 0, 0};
    s.w.g.ent[s.building].f66 = key;
    chain_unlock_phase(s.w, s.building);
    EXPECT_EQ(s.w.table[2].class_, key == 7 ? 0 : kClassCreature) << int(key);
  }
}

TEST(SimVn2Collapse, ChainUnlockLeavesAPadAndUnlocksTheFootprint) {
  for (const bool won : {false, true}) {
    CollapseSite s = collapse_site(true, 3);
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 4; ++i) s.w.g.t.angle[map_cell(s.ox + i, s.oy + j)] = 0x82;
    s.w.g.t.angle[map_cell(s.ox + 4, s.oy)] = 0x82;
    Entity& e = s.w.g.ent[s.building];
    e.f46 = static_cast<int16_t>(0x100);  // non-zero, its low byte (row 0) the pad's row
    e.f144 = 0x7F00;
    e.f66 = 9;
    e.site_z = 777;
    s.w.won.assign(1, won ? 1 : 0);
    s.w.objectives = {ObjectiveRow{1, s.building, 0, 0, 0, 0, 2, 1, 0}, ObjectiveRow{1, s.building, 0, 0, 0, 0, 3, 1, 0}};
    chain_unlock_phase(s.w, s.building);
    EXPECT_NE(s.w.g.ent[s.building].flags & kEntHidden, 0u);
    uint16_t pad = 0;
    for (size_t i = 1; i < s.w.g.ent.size(); ++i)
      if (i != s.building && s.w.g.ent[i].class64 == kClassEffect && s.w.g.ent[i].model65 == 45) pad = static_cast<uint16_t>(i);
    ASSERT_NE(pad, 0);
    const Entity& n = s.w.g.ent[pad];
    EXPECT_EQ(n.f70, 51);
    EXPECT_EQ(n.z, 777);
    EXPECT_EQ(n.f66, 9);
    EXPECT_EQ(n.f144, 0x7F00);
    EXPECT_EQ(n.type86, 177);
    EXPECT_EQ(s.w.objectives[0].target, won ? s.building : pad) << won;
    EXPECT_EQ(s.w.objectives[1].target, s.building) << "stage 3 rows stay";
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 4; ++i) EXPECT_EQ(s.w.g.t.angle[map_cell(s.ox + i, s.oy + j)], 0x02);
    EXPECT_EQ(s.w.g.t.angle[map_cell(s.ox + 4, s.oy)], 0x82);
    EXPECT_TRUE(creatures_by_cell(s.w).empty()) << "an unlock releases nobody";
  }
}

// A pool with no room for the pad: the building ends with no effect, unless the starve switch
// (read at each use; an empty value counts) still unlocks the footprint.
TEST(SimVn2Collapse, StarvedUnlock) {
  for (const bool starve_switch : {false, true}) {
    CollapseSite s;
    s.w = make_vn2_test_world({.pool_slots = 2});
    TestShape shape{2, 2, {2, 5, 2, 5, 2, 5, 2, 5}};
    install_castle_shapes(s.w, {shape});
    s.building = *spawn_test_thing(s.w, kClassEffect, 45, 40 * 256, 40 * 256, 0);
    s.w.g.ent[s.building].f46 = 3;
    s.w.g.t.angle[map_cell(39, 39)] = 0x82;
    if (starve_switch) ruv::platform::env_set("RUV_NO_CHAIN_STARVE_NO_UNLOCK", "");
    chain_unlock_phase(s.w, s.building);
    ruv::platform::env_unset("RUV_NO_CHAIN_STARVE_NO_UNLOCK");
    EXPECT_EQ(s.w.g.ent[s.building].f46, 0);
    EXPECT_NE(s.w.g.ent[s.building].flags & kEntHidden, 0u);
    EXPECT_EQ(s.w.g.t.angle[map_cell(39, 39)], starve_switch ? 0x02 : 0x82) << starve_switch;
  }
}

// ---- Through the world tick ----

// One world tick of the site's world, its seat (no vaskel) standing far away: the walk reaches the
// building in state 53 and ends it.
void tick_site(CollapseSite& s) {
  std::vector<TickInput> inputs(1);
  inputs[0].pose = TickPose{200 * 256, 200 * 256, 20 * 32, 0, 0, 0};
  world_tick_core(s.w, inputs);
}

// A chain unlock (unlock value 0x100) of a 4 x 3 footprint whose every cell, and the cells around
// it, are locked: the lock bits of the footprint's own cells are cleared, not those of its no-cell
// (255, 255) at (38, 39), nor those of a row that reaches beyond the shape blob; with
// RUV_NO_CHAIN_UNLOCK_GUARD (read at each use) every cell of the rectangle is unlocked. Reports
// the lock bits of the no-cell, of a footprint cell and of a cell beside the rectangle, for a
// whole row and for a row cut short.
std::string unlock_guard_report() {
  std::string out;
  for (const bool cut : {false, true}) {
    CollapseSite s = collapse_site(false, 0);
    TestShape shape{4, 3, {255, 255}};
    for (int i = 1; i < 12; ++i) shape.stream.insert(shape.stream.end(), {2, 5});
    if (cut) shape.stream.resize(8);
    install_castle_shapes(s.w, {shape});
    for (int j = -1; j <= 3; ++j)
      for (int i = -1; i <= 4; ++i) s.w.g.t.angle[map_cell(s.ox + i, s.oy + j)] = 0x82;
    s.w.g.ent[s.building].f46 = 0x100;
    tick_site(s);
    const auto lock = [&](int i, int j) { return std::to_string(s.w.g.t.angle[map_cell(s.ox + i, s.oy + j)] >> 7); };
    out += std::string(cut ? "cut:" : "whole:") + " no-cell=" + lock(0, 0) + " cell=" + lock(1, 0) +
           " beside=" + lock(4, 0) + " ";
  }
  return out;
}

TEST(DISABLED_SimVn2CollapseChild, UnlockGuard) { ruv::test::child_report(unlock_guard_report()); }

TEST(SimVn2CollapseTick, ChainUnlockClearsOnlyTheFootprintsCellsUnlessSwitched) {
  EXPECT_EQ(ruv::test::run_child_test("DISABLED_SimVn2CollapseChild.UnlockGuard", {}).out,
            "whole: no-cell=1 cell=0 beside=1 cut: no-cell=1 cell=1 beside=1 \n");
  EXPECT_EQ(ruv::test::run_child_test("DISABLED_SimVn2CollapseChild.UnlockGuard", {{"RUV_NO_CHAIN_UNLOCK_GUARD", ""}}).out,
            "whole: no-cell=0 cell=0 beside=1 cut: no-cell=0 cell=0 beside=1 \n");
}

// A collapse retiles each footprint cell as it falls (the cell and its left and upper neighbours);
// with RUV_NO_VN2_COLLAPSE_CELL_RETILE it marks them pending and retiles the rectangle one cell
// wider on every side once the walk is done, so a stray tile right of the footprint (77 at (42,
// 40)) is painted over only then, by the tile of its corners' terrain type (2).
std::string collapse_retile_report() {
  CollapseSite s = collapse_site(false, 0);
  s.w.g.t.type[map_cell(s.ox + 4, s.oy + 1)] = 77;
  tick_site(s);
  return "beside=" + std::to_string(s.w.g.t.type[map_cell(s.ox + 4, s.oy + 1)]) +
         " finished=" + std::to_string((s.w.g.ent[s.building].flags & kEntHidden) != 0);
}

TEST(DISABLED_SimVn2CollapseChild, CollapseRetile) { ruv::test::child_report(collapse_retile_report()); }

TEST(SimVn2CollapseTick, CollapseRetilesCellByCellUnlessSwitched) {
  EXPECT_EQ(ruv::test::run_child_test("DISABLED_SimVn2CollapseChild.CollapseRetile", {}).out,
            "beside=77 finished=1\n");
  EXPECT_EQ(ruv::test::run_child_test("DISABLED_SimVn2CollapseChild.CollapseRetile",
                                      {{"RUV_NO_VN2_COLLAPSE_CELL_RETILE", "1"}})
                .out,
            "beside=2 finished=1\n");
}

}  // namespace

}  // namespace vn2_collapse_test
