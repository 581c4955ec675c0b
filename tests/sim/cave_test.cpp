#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/tick.hpp"
#include "sim/engine/world_build.hpp"
#include "sim/vn2/risers.hpp"
#include "sim/vn2/cave.hpp"
#include "support/child.hpp"
#include "support/plane_png.hpp"
#include "support/sim_world.hpp"

namespace cave_test {

namespace {

using namespace ruv::sim;
using ruv::test::level_thing;
using ruv::test::make_test_world;

constexpr size_t cell(int column, int row) { return static_cast<size_t>(((row & 255) << 8) | (column & 255)); }

// A second-game world; with a cave its ceiling is `ceiling` everywhere.
World cave_world(uint8_t ground, std::optional<uint8_t> ceiling) {
  World w = make_test_world({.game = GameId::vn2, .ground = ground, .cave = ceiling.has_value()});
  if (ceiling)
    for (auto& c : w.g.t.ceiling) c = *ceiling;
  return w;
}

bool done(const World& w, uint16_t n) { return (w.g.ent[n].flags & kEntHidden) != 0; }

uint64_t packed(uint16_t x, uint16_t y, uint16_t z) {
  return uint64_t{x} | uint64_t{y} << 16 | uint64_t{z} << 32;
}

size_t count_things(const World& w, uint8_t class64, uint8_t model65) {
  size_t n = 0;
  for (size_t s = 1; s < w.g.ent.size(); ++s)
    if (w.g.ent[s].class64 == class64 && w.g.ent[s].model65 == model65) ++n;
  return n;
}

// ---- Rules ----

TEST(SimCave, RectBorderExtremeReadsTheBorderOnly) {
  World w = cave_world(100, 100);
  EXPECT_EQ(rect_border_extreme(w, 10, 10, 0, 0, true, false), 250);
  EXPECT_EQ(rect_border_extreme(w, 10, 10, 0, 0, false, true), 0);
  const std::array<std::pair<int, int>, 8> read = {
      {{10, 10}, {10, 12}, {11, 10}, {11, 12}, {12, 10}, {12, 11}, {10, 11}, {10, 10}}};
  for (auto [x, y] : read) {
    World v = cave_world(100, 100);
    v.g.t.height[cell(x, y)] = 3;
    v.g.t.ceiling[cell(x, y)] = 200;
    EXPECT_EQ(rect_border_extreme(v, 10, 10, 2, 2, true, false), 3) << x << "," << y;
    EXPECT_EQ(rect_border_extreme(v, 10, 10, 2, 2, false, true), 200) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{12, 12}, {11, 11}}) {
    World v = cave_world(100, 100);
    v.g.t.height[cell(x, y)] = 3;
    EXPECT_EQ(rect_border_extreme(v, 10, 10, 2, 2, true, false), 100) << x << "," << y;
  }
}

TEST(SimCave, RetypeCoveredBorder) {
  World w = cave_world(50, 40);  // ceiling below the floor everywhere
  for (auto& t : w.g.t.type) t = 60;
  for (auto& a : w.g.t.angle) a = kAngleCovered | 4;
  w.g.t.angle[cell(20, 20)] = 4;                               // uncovered: left alone
  w.g.t.ceiling[cell(20, 20)] = 60;
  w.g.t.angle[cell(22, 23)] = kAngleCovered | kAngleLocked | 4;  // far row, locked: keeps its tile
  w.g.t.angle[cell(21, 20)] = kAngleCovered | kAngleLocked | 4;  // near row, locked: tile written
  retype_covered_border(w, 20, 20, 3, 3);
  EXPECT_EQ(w.g.t.angle[cell(20, 20)] & kAngleClass, 4);
  EXPECT_EQ(w.g.t.angle[cell(22, 23)] & kAngleClass, 1);
  EXPECT_EQ(w.g.t.type[cell(22, 23)], 60);
  EXPECT_EQ(w.g.t.angle[cell(21, 20)] & kAngleClass, 1);
  EXPECT_NE(w.g.t.type[cell(21, 20)], 60);
  EXPECT_EQ(w.g.t.angle[cell(23, 20)] & kAngleClass, 1);   // far column
  EXPECT_EQ(w.g.t.angle[cell(23, 23)] & kAngleClass, 4);   // the far corner is not visited
  EXPECT_EQ(w.g.t.angle[cell(21, 21)] & kAngleClass, 4);   // inside
}

TEST(SimCave, JitterCaveCeiling) {
  World w = cave_world(10, 100);
  w.g.t.angle[cell(31, 30)] = kAngleCovered;  // skipped, the sequence goes on at the next cell
  w.g.t.ceiling[cell(31, 30)] = 120;
  jitter_cave_ceiling(w, 30, 30, 2, 3);
  const std::array<int, 5> deltas = {-2, 3, 0, -2, -2};
  const std::array<std::pair<int, int>, 5> order = {{{30, 30}, {32, 30}, {30, 31}, {31, 31}, {32, 31}}};
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(w.g.t.ceiling[cell(order[i].first, order[i].second)], 100 + deltas[i]) << i;
  EXPECT_EQ(w.g.t.ceiling[cell(31, 30)], 120);
  EXPECT_EQ(w.g.t.angle[cell(31, 30)] & kAngleCovered, 0);  // the second pass settles every vertex
  // Same pattern on every call; nothing for an empty rectangle or without a ceiling plane.
  World v = cave_world(10, 100);
  jitter_cave_ceiling(v, 30, 30, 2, 3);
  jitter_cave_ceiling(v, 30, 30, 0, 3);
  EXPECT_EQ(v.g.t.ceiling[cell(31, 30)], 103);
  EXPECT_EQ(v.g.t.ceiling[cell(32, 30)], 100);
  World none = cave_world(10, std::nullopt);
  jitter_cave_ceiling(none, 30, 30, 2, 3);
  EXPECT_TRUE(none.g.t.ceiling.empty());
}

TEST(SimCave, UnderCaveCeiling) {
  const uint32_t point = (uint32_t{40 * 256 + 128} << 16) | (40 * 256 + 128);
  const struct {
    const char* what;
    bool cave;
    uint8_t tile;
    uint8_t angle;
    uint8_t ceiling;
    uint8_t check_room, ignore;
    bool under;
  } cases[] = {
      {"cave cell without ceiling plane", false, 8, 0, 0, 0, 0, true},
      {"cave cell ignored, no ceiling plane", false, 8, 0, 0, 0, 1, false},
      {"covered", true, 0, kAngleCovered, 200, 0, 0, true},
      {"uncovered, no room check", true, 0, 0, 12, 0, 0, false},
      {"room check, low ceiling", true, 0, 0, 12, 1, 0, true},     // 100 + 256 + 320 > 384 - 384
      {"room check, high ceiling", true, 0, 0, 40, 1, 0, false},   // 676 <= 1280 - 384
      {"room check 2 is no room check", true, 0, 0, 12, 2, 0, false},
  };
  for (const auto& c : cases) {
    World w = cave_world(10, c.cave ? std::optional<uint8_t>(c.ceiling) : std::nullopt);
    w.g.t.type[cell(40, 40)] = c.tile;
    w.g.t.angle[cell(40, 40)] = c.angle;
    EXPECT_EQ(under_cave_ceiling(w, 100, 256, point, c.check_room, c.ignore), c.under) << c.what;
  }
}

TEST(SimCave, ProbeSlidesAlongACardinalHeading) {
  // A flat move due east (heading 512) into a cave cell slides the whole length along east (A), or
  // falls back to the start when that lands in a cave cell too.
  const uint16_t fx = 40 * 256 + 100, fy = 40 * 256 + 128;
  for (const bool blocked_ahead : {false, true}) {
    World w = cave_world(10, std::nullopt);
    w.g.t.type[cell(41, 40)] = 8;
    if (blocked_ahead) w.g.t.type[cell(40, 40)] = 8;  // then the start itself is a cave cell
    const CaveProbeResult r = probe_cave_cell(w, 0, 0, packed(fx, fy, 320), packed(fx + 200, fy, 320), 0);
    EXPECT_EQ(r.in_cave, 1);
    EXPECT_EQ(r.blocked, 0);  // never without a ceiling plane
    if (blocked_ahead) {
      EXPECT_EQ(r.ok, 0);
    } else {
      // S = 512 * 200 >> 9 = 200 along heading 0x400 & 0x600 = 512 ... the answer lies in the cell
      // (41, 40) only if it is no cave cell: here it is one, so J = 0 falls back to the start.
      EXPECT_EQ(r.ok, 1);
      EXPECT_EQ(r.x, fx);
      EXPECT_EQ(r.y, fy);
    }
  }
  // Ignoring cave cells: the target itself.
  World w = cave_world(10, std::nullopt);
  w.g.t.type[cell(41, 40)] = 8;
  const CaveProbeResult r = probe_cave_cell(w, 0, 0, packed(fx, fy, 320), packed(fx + 200, fy, 320), 1);
  EXPECT_EQ(r, (CaveProbeResult{1, static_cast<uint16_t>(fx + 200), fy, 320, 0, 0, 0}));
}

TEST(SimCave, ProbeSlideFindsRoomOnTheSecondAxis) {
  // Heading about 640 (east, a little south): A = 512 runs into a cave cell, B = 1024 (south)
  // gets the rest of the length.
  World w = cave_world(10, std::nullopt);
  const uint16_t fx = 40 * 256 + 200, fy = 40 * 256 + 100;
  w.g.t.type[cell(41, 40)] = 8;
  w.g.t.type[cell(41, 41)] = 8;  // the target's cell
  const CaveProbeResult r = probe_cave_cell(w, 0, 0, packed(fx, fy, 0), packed(fx + 100, fy + 60, 0), 0);
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.in_cave, 1);
  EXPECT_EQ(r.x, fx);
  EXPECT_GT(r.y, fy);
  EXPECT_EQ(r.turn, 0);
}

TEST(SimCave, ProbeSideSearch) {
  const uint16_t fx = 100 * 256 + 128, fy = 100 * 256 + 128;
  const uint64_t from = packed(fx, fy - 100, 500), to = packed(fx, fy, 500);  // heading south (1024)
  // Tight ceiling straight ahead (floor 10, ceiling 22: room 384, margins 0 + 0 > -576 test fails).
  {
    World w = cave_world(10, 22);
    const CaveProbeResult r = probe_cave_cell(w, 0, 0, from, to, 0);
    // Equal gaps on both sides at every distance: no side taken; floor + 0 <= ceiling - 384 holds.
    EXPECT_EQ(r, (CaveProbeResult{1, fx, fy, 500, 0, 0, 0}));
  }
  {
    World w = cave_world(10, 22);
    // More room to the east (the left of a southward move is east: G - 512 = 512), from column 102
    // on: the steps up to 112 units stay between columns 100 and 101 with equal gaps on both sides,
    // at 176 the east side is wider but still too low, at 256 it is taken.
    for (int y = 95; y < 105; ++y) w.g.t.ceiling[cell(102, y)] = 60;
    const CaveProbeResult r = probe_cave_cell(w, 200, 100, from, to, 0);
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.turn, -17);  // only the 256 step reaches the higher column's room
    EXPECT_GT(r.x, fx);
    EXPECT_EQ(r.z, 500);
  }
  {
    // No room anywhere: blocked.
    World w = cave_world(10, 12);
    const CaveProbeResult r = probe_cave_cell(w, 100, 256, from, to, 0);
    EXPECT_EQ(r, (CaveProbeResult{0, 0, 0, 0, 0, 0, 1}));
  }
  {
    // Plenty of room but the target vertex is covered: the side search runs, and a covered answer
    // is blocked.
    World w = cave_world(10, 200);
    for (auto& a : w.g.t.angle) a = kAngleCovered;
    const CaveProbeResult r = probe_cave_cell(w, 0, 0, from, to, 0);
    EXPECT_EQ(r.blocked, 1);
  }
}

TEST(SimCave, PickRandomCaveSprite) {
  World w = cave_world(10, 100);
  w.g.assets.vn2_sprite_sizes.assign(300, SpriteExtent{10, 30});
  w.g.assets.vn2_sprite_sizes[206] = SpriteExtent{10, 90};
  const auto slot = ruv::test::spawn_test_thing(w, kClassCreature, 4, 1000, 1000);
  ASSERT_TRUE(slot);
  std::map<uint16_t, int> by_sprite;
  for (uint32_t residue = 0; residue < 20; ++residue) {
    // Find a start word whose next step leaves this residue.
    uint32_t start = 0;
    while ((((start * 9377u + 9439u) & 0xFFFFu) % 20u) != residue) ++start;
    Entity& e = w.g.ent[*slot];
    e.rand = start;
    pick_random_cave_sprite(w, *slot);
    ++by_sprite[e.type86];
    EXPECT_EQ(e.f78, e.type86 == 1 ? 15 : 45) << residue;
    EXPECT_EQ(e.frames89, 1);
    EXPECT_EQ(e.f84, 256);
  }
  EXPECT_EQ(by_sprite[1], 9);
  EXPECT_EQ(by_sprite[206], 11);
  // Short tables give the fixed half heights; f146 picks the followed kind.
  World v = cave_world(10, 100);
  const auto followed = ruv::test::spawn_test_thing(v, 7, 9, 0, 0);
  const auto n = ruv::test::spawn_test_thing(v, kClassCreature, 4, 0, 0);
  const struct {
    uint16_t f146;
    uint8_t f66, f67;
  } kinds[] = {{*followed, 7, 9}, {0xFFFF, 3, 0}, {60000, 3, 0}};
  v.g.human_tag[0] = 0xFFFF;
  for (const auto& k : kinds) {
    v.g.ent[*n].f146 = k.f146;
    pick_random_cave_sprite(v, *n);
    EXPECT_EQ(v.g.ent[*n].f66, k.f66) << k.f146;
    EXPECT_EQ(v.g.ent[*n].f67, k.f67) << k.f146;
    EXPECT_EQ(v.g.ent[*n].f78, v.g.ent[*n].type86 == 1 ? 125 : 120);
  }
}

// ---- Shapes and drips ----

TEST(SimCave, ConstructorsNeedACeilingPlane) {
  World w = cave_world(10, std::nullopt);
  EXPECT_FALSE(spawn_cave_marker(w, 0, 0, 0));
  EXPECT_FALSE(spawn_cave_tunnel(w, 0, 0, 0));
  EXPECT_FALSE(spawn_cave_pit(w, 0, 0, 0));
  EXPECT_FALSE(spawn_cave_dome(w, 0, 0, 0));
  EXPECT_FALSE(spawn_cave_hollow_a(w, 0, 0, 0));
  EXPECT_FALSE(spawn_cave_hollow_b(w, 0, 0, 0));
  EXPECT_FALSE(spawn_cave_carve(w, 0, 0, 0));
  EXPECT_EQ(count_things(w, kClassEffect, 0), 0u);
  // A full pool: none either.
  World full = make_test_world({.game = GameId::vn2, .pool_slots = 1, .cave = true});
  EXPECT_FALSE(spawn_cave_dome(full, 0, 0, 0));
  EXPECT_FALSE(spawn_cave_drip(full, 0, 0));
}

TEST(SimCave, ConstructorFields) {
  World w = cave_world(10, 100);
  const auto marker = spawn_cave_marker(w, 5000, 6000, 70);
  const auto tunnel = spawn_cave_tunnel(w, 5000, 6000, 70);
  const auto pit = spawn_cave_pit(w, 5000, 6000, 70);
  const auto dome = spawn_cave_dome(w, 5000, 6000, 70);
  const auto sag = spawn_cave_hollow_a(w, 5000, 6000, 70);
  const auto mound = spawn_cave_hollow_b(w, 5000, 6000, 70);
  const struct {
    std::optional<uint16_t> slot;
    uint8_t model, state, f71;
    int32_t act_life;
    int16_t z;
    bool linked;
  } rows[] = {{marker, 80, 87, 0, 0, 70, true},  {tunnel, 81, 88, 2, 0, 70, false}, {pit, 82, 89, 2, 0, 70, false},
              {dome, 83, 90, 0, 16, 0, false},   {sag, 84, 91, 0, 16, 0, false},     {mound, 85, 92, 0, 16, 0, false}};
  for (const auto& r : rows) {
    ASSERT_TRUE(r.slot);
    const Entity& e = w.g.ent[*r.slot];
    EXPECT_EQ(e.class64, kClassEffect);
    EXPECT_EQ(e.model65, r.model);
    EXPECT_EQ(e.f70, r.state);
    EXPECT_EQ(e.f71, r.f71) << int{r.model};
    EXPECT_EQ(e.act_life, r.act_life) << int{r.model};
    EXPECT_EQ(e.x, 5000);
    EXPECT_EQ(e.z, r.z) << int{r.model};
    EXPECT_EQ((e.flags & kEntLinked) != 0, r.linked) << int{r.model};
  }
  EXPECT_EQ(w.g.ent[*dome].dest_x, 2);
  EXPECT_EQ(w.g.ent[*dome].flags & (kEntMail | kEntLevelBuilt), kEntLevelBuilt);
  EXPECT_EQ(w.g.ent[*pit].f67, 3);
  EXPECT_EQ(w.g.ent[*tunnel].f130, 256);
}

TEST(SimCave, DripLifecycle) {
  World w = cave_world(10, 100);
  w.g.t.angle[cell(20, 20)] = 0x10;  // class 0, uncovered, a variant
  const auto drip = spawn_cave_drip(w, 20 * 256 + 10, 20 * 256 + 10);
  ASSERT_TRUE(drip);
  EXPECT_EQ(w.g.ent[*drip].z, 320);
  EXPECT_GE(w.g.ent[*drip].type86, 332);
  EXPECT_LE(w.g.ent[*drip].type86, 334);
  EXPECT_NE(w.g.ent[*drip].flags & kEntRecyclable, 0u);
  for (int step = 1; step <= 11; ++step) {
    const size_t drops_before = count_things(w, kClassEffect, 87);
    EXPECT_FALSE(done(w, *drip)) << step;
    tick_cave_thing(w, *drip);
    EXPECT_EQ(count_things(w, kClassEffect, 87) - drops_before, step == 6 ? 1u : 0u) << step;
    EXPECT_EQ(done(w, *drip), step == 11) << step;
  }
  EXPECT_EQ(w.g.terrain_dirty, 0);
  // A drop is in state 94.
  for (const Entity& e : w.g.ent)
    if (e.class64 == kClassEffect && e.model65 == 87) {
      EXPECT_EQ(e.f70, 94);
    }
  // Over a covered cell or land: made, marked done at once, none answered.
  for (const uint8_t angle : {uint8_t{kAngleCovered}, uint8_t{1}}) {
    World v = cave_world(10, 100);
    v.g.t.angle[cell(20, 20)] = angle;
    EXPECT_FALSE(spawn_cave_drip(v, 20 * 256, 20 * 256));
    EXPECT_EQ(count_things(v, kClassEffect, 86), 1u);
  }
  // The ground under it changes: done at the next step.
  World g = cave_world(10, 100);
  const auto d = spawn_cave_drip(g, 20 * 256, 20 * 256);
  g.g.t.height[cell(20, 20)] = 11;
  tick_cave_dripper(g, *d);
  EXPECT_TRUE(done(g, *d));
}

// Floor 100 with the rock meeting it (ceiling 100: covered everywhere).
World rock_world() {
  World w = cave_world(100, 100);
  for (auto& a : w.g.t.angle) a = kAngleCovered | 1;
  return w;
}

int carved_in_column(const World& w, int column) {
  int n = 0;
  for (int row = 0; row < 256; ++row)
    if (w.g.t.height[cell(column, row)] < 100) ++n;
  return n;
}

TEST(SimCave, Tunnel) {
  // Shorter than 85 units: nothing carved, still finished.
  {
    World w = rock_world();
    const auto t = spawn_cave_tunnel(w, 50 * 256, 50 * 256, 0);
    w.g.ent[*t].dest_x = 50 * 256 + 84;
    w.g.ent[*t].dest_y = 50 * 256;
    const std::vector<uint8_t> before = w.g.t.height;
    tick_cave_thing(w, *t);
    EXPECT_TRUE(done(w, *t));
    EXPECT_EQ(w.g.t.height, before);
    EXPECT_EQ(w.g.terrain_dirty, 1);
  }
  // Along x from column 20 to 60: equal codes keep the width, codes 0 -> 2 widen it.
  std::map<uint8_t, std::pair<int, int>> widths;
  for (const uint8_t codes : {uint8_t{0x22}, uint8_t{0x02}}) {
    World w = rock_world();
    const auto t = spawn_cave_tunnel(w, 20 * 256, 50 * 256, 0);
    w.g.ent[*t].dest_x = 60 * 256;
    w.g.ent[*t].dest_y = 50 * 256;
    w.g.ent[*t].f71 = codes;
    tick_cave_tunnel(w, *t);
    EXPECT_TRUE(done(w, *t));
    widths[codes] = {carved_in_column(w, 24), carved_in_column(w, 56)};
    // The carved vertices are open: ceiling above floor, uncovered.
    EXPECT_LT(w.g.t.height[cell(40, 50)], 100);
    EXPECT_GT(w.g.t.ceiling[cell(40, 50)], 100);
    EXPECT_EQ(w.g.t.angle[cell(40, 50)] & kAngleCovered, 0);
  }
  EXPECT_EQ(widths[0x22].first, widths[0x22].second);
  EXPECT_LT(widths[0x02].first, widths[0x02].second);
  EXPECT_GT(widths[0x02].first, 0);
}

TEST(SimCave, PitBelowItsDepth) {
  World w = cave_world(3, 100);
  for (auto& a : w.g.t.angle) a = 0x20 | 4;
  const auto pit = spawn_cave_pit(w, 80 * 256, 80 * 256, 0);
  tick_cave_thing(w, *pit);
  EXPECT_TRUE(done(w, *pit));
  // e = 3, a = 6: every cell of the 6 x 6 square lowered to 0 with class 0 and bit 3 clear.
  for (int y = 77; y < 83; ++y)
    for (int x = 77; x < 83; ++x) {
      EXPECT_EQ(w.g.t.height[cell(x, y)], 0) << x << "," << y;
      EXPECT_EQ(w.g.t.angle[cell(x, y)] & 0x0F, 0) << x << "," << y;
    }
  EXPECT_EQ(w.g.t.height[cell(83, 80)], 3);
  // The ceiling: at least the border's highest floor plus the depth, then roughened.
  EXPECT_GE(w.g.t.ceiling[cell(80, 80)], 100 - 3);
}

TEST(SimCave, PitAboveItsDepth) {
  World w = cave_world(50, 30);  // rock: ceiling under the floor
  const auto pit = spawn_cave_pit(w, 80 * 256, 80 * 256, 0);
  tick_cave_pit(w, *pit);
  // T = 44, C = 56: the pit's vertices open between 44 and about 56.
  EXPECT_EQ(w.g.t.height[cell(80, 80)], 44);
  EXPECT_GE(w.g.t.ceiling[cell(80, 80)], 53);
  EXPECT_EQ(w.g.t.angle[cell(80, 80)] & kAngleCovered, 0);
}

TEST(SimCave, DomeWithoutRoom) {
  World w = cave_world(100, 90);  // border floor 100 >= border ceiling 90
  const auto dome = spawn_cave_dome(w, 60 * 256, 60 * 256, 0);
  tick_cave_dome(w, *dome);
  EXPECT_EQ(w.g.ent[*dome].f71, 2);
  EXPECT_FALSE(done(w, *dome));
  tick_cave_dome(w, *dome);
  EXPECT_EQ(w.g.ent[*dome].act_life, 0);
  EXPECT_FALSE(done(w, *dome));
  tick_cave_dome(w, *dome);
  EXPECT_TRUE(done(w, *dome));
}

TEST(SimCave, DomeJoinsFloorAndCeiling) {
  World w = cave_world(40, 120);
  const auto dome = spawn_cave_dome(w, 60 * 256, 60 * 256, 0);
  int steps = 0;
  while (!done(w, *dome) && steps < 40) {
    tick_cave_thing(w, *dome);
    ++steps;
  }
  EXPECT_EQ(steps, 16);
  // Measured floor 40, ceiling 120: the centre's floor reaches 120, the rim stays.
  EXPECT_EQ(w.g.ent[*dome].z, 40);
  EXPECT_EQ(w.g.ent[*dome].site_z, 120);
  EXPECT_EQ(w.g.t.height[cell(60, 60)], 120);
  EXPECT_NE(w.g.t.angle[cell(60, 60)] & kAngleCovered, 0);
  EXPECT_EQ(w.g.t.height[cell(58, 58)], 40);
}

// A dome's first shaping step at a centre vertex whose ceiling (45) sits just above its floor (40):
// the rise to 45 pushes the ceiling to 44 through the retiling; the ceiling step then starts from
// 45 as read before the rise (default) or from 44. The vertices after it whose retiling would settle
// it again stand too high to be raised.
std::string dome_centre_ceiling() {
  World w = cave_world(40, 120);
  w.g.t.ceiling[cell(60, 60)] = 45;
  for (auto [x, y] : {std::pair{61, 60}, {59, 61}, {60, 61}, {61, 61}}) w.g.t.height[cell(x, y)] = 200;
  const auto dome = spawn_cave_dome(w, 60 * 256, 60 * 256, 0);
  tick_cave_dome(w, *dome);
  tick_cave_dome(w, *dome);
  return std::to_string(w.g.t.height[cell(60, 60)]) + " " + std::to_string(w.g.t.ceiling[cell(60, 60)]);
}

TEST(DISABLED_SimCaveChild, DomeCeiling) { ruv::test::child_report(dome_centre_ceiling()); }

TEST(SimCave, DomeStaleCeiling) {
  EXPECT_EQ(dome_centre_ceiling(), "45 45");
  const auto r = ruv::test::run_child_test("DISABLED_SimCaveChild.DomeCeiling", {{"RUV_NO_VN2_DOME_STALE_CEILING", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "45 44\n");
}

TEST(SimCave, SagWithoutRoomRoughensOnce) {
  World w = cave_world(100, 100);  // top - bottom - 1 < 0
  for (int y = 58; y < 62; ++y)
    for (int x = 58; x < 62; ++x) w.g.t.ceiling[cell(x, y)] = 100;
  for (int y = 57; y < 63; ++y) w.g.t.angle[cell(57, y)] = 0;
  const auto sag = spawn_cave_hollow_a(w, 60 * 256, 60 * 256, 0);
  tick_cave_hollow(w, *sag);
  EXPECT_EQ(w.g.ent[*sag].f71, 2);
  // Uncovered rock (ceiling = floor): roughened, then settled to floor - 1 where it fell.
  for (int y = 58; y < 62; ++y)
    for (int x = 58; x < 62; ++x) w.g.t.angle[cell(x, y)] = 0;
  tick_cave_hollow(w, *sag);
  EXPECT_EQ(w.g.ent[*sag].act_life, 0);
  EXPECT_EQ(w.g.t.ceiling[cell(58, 58)], 99);   // -2, then settled
  EXPECT_EQ(w.g.t.ceiling[cell(59, 58)], 103);  // +3
  tick_cave_hollow(w, *sag);
  EXPECT_TRUE(done(w, *sag));
}

TEST(SimCave, SagAndMoundShape) {
  for (const bool sag : {true, false}) {
    World w = cave_world(40, 120);
    const auto n = sag ? spawn_cave_hollow_a(w, 60 * 256, 60 * 256, 0) : spawn_cave_hollow_b(w, 60 * 256, 60 * 256, 0);
    w.g.ent[*n].z = 2;  // depth factor: o = 79 * 2 * 51 / 256 = 31
    while (!done(w, *n)) tick_cave_thing(w, *n);
    if (sag) {
      EXPECT_EQ(w.g.t.ceiling[cell(60, 60)], 120 - 31);
      EXPECT_EQ(w.g.t.height[cell(60, 60)], 40);
    } else {
      EXPECT_EQ(w.g.t.height[cell(60, 60)], 40 + 31);
      EXPECT_EQ(w.g.t.ceiling[cell(60, 60)], 120);
    }
  }
}

// ---- Cave gate ----

// A passage along row 50 between covered walls at columns 44 and 56 (heights 60 and 80), floor 20,
// ceiling 140; the gate stands across it at (50, 50), three columns either side of the centre.
struct GateWorld {
  World w;
  uint16_t gate;
};

GateWorld gate_world(uint16_t size_code) {
  World w = cave_world(20, 140);
  for (int y = 0; y < 256; ++y) {
    for (int x : {44, 56}) w.g.t.angle[cell(x, y)] = kAngleCovered;
  }
  w.g.t.height[cell(44, 50)] = 60;
  w.g.t.height[cell(56, 50)] = 80;
  const auto gate = ruv::test::spawn_test_thing(w, kClassVn2Cave, 2, 50 * 256 + 100, 50 * 256 + 100);
  Entity& g = w.g.ent[*gate];
  g.f70 = 7;
  g.f146 = size_code;
  g.f44 = 1;  // N columns by 2 rows
  g.act_life = 0;
  return {std::move(w), *gate};
}

TEST(SimCave, GatePhases) {
  GateWorld gw = gate_world(1);  // 6 columns from 47, rows 49 and 50; speed 1
  World& w = gw.w;
  EXPECT_TRUE(tick_caves(w, gw.gate));
  EXPECT_EQ(w.g.ent[gw.gate].z, 70);
  EXPECT_EQ(w.g.ent[gw.gate].act_life, 4);
  for (int x = 47; x < 53; ++x)
    for (int y : {49, 50}) EXPECT_NE(w.g.t.angle[cell(x, y)] & kAngleLocked, 0) << x << "," << y;
  EXPECT_EQ(w.g.t.angle[cell(53, 50)] & kAngleLocked, 0);
  // Open and idle until a trigger writes 1.
  EXPECT_FALSE(tick_caves(w, gw.gate));
  w.g.ent[gw.gate].act_life = 1;
  int steps = 0;
  while (tick_caves(w, gw.gate)) ++steps;
  EXPECT_EQ(w.g.ent[gw.gate].act_life, 3);
  EXPECT_GT(steps, 40);
  for (int x = 47; x < 53; ++x) {
    EXPECT_EQ(w.g.t.height[cell(x, 50)], 70) << x;
    EXPECT_EQ(w.g.t.ceiling[cell(x, 50)], 70) << x;
    EXPECT_NE(w.g.t.angle[cell(x, 50)] & kAngleCovered, 0) << x;
  }
  EXPECT_FALSE(tick_caves(w, gw.gate));  // closed and idle
  // Opening: back toward the samples beside the strip (rows 48, 51, 52: floor 20, ceiling 140).
  w.g.ent[gw.gate].act_life = 2;
  steps = 0;
  while (tick_caves(w, gw.gate)) ++steps;
  EXPECT_EQ(w.g.ent[gw.gate].act_life, 4);
  EXPECT_EQ(w.g.t.height[cell(50, 50)], 20);
  EXPECT_EQ(w.g.t.ceiling[cell(50, 49)], 140);
  EXPECT_EQ(w.g.t.angle[cell(50, 50)] & kAngleCovered, 0);
  // Every closing and opening step asked for sound 47 at the gate.
  ASSERT_FALSE(w.g.sounds.empty());
  EXPECT_EQ(w.g.sounds.back().sound, 47);
  EXPECT_EQ(w.g.sounds.back().entity, gw.gate);
}

TEST(SimCave, GateSetUpCases) {
  {
    // The centre vertex is covered: both walls are found there.
    GateWorld gw = gate_world(0);
    gw.w.g.t.angle[cell(50, 50)] = kAngleCovered;
    gw.w.g.t.height[cell(50, 50)] = 33;
    EXPECT_TRUE(tick_caves(gw.w, gw.gate));
    EXPECT_EQ(gw.w.g.ent[gw.gate].z, 33);
  }
  {
    // No covered vertex on the whole row: the gate ends itself.
    GateWorld gw = gate_world(0);
    for (int x = 0; x < 256; ++x) gw.w.g.t.angle[cell(x, 50)] = 0;
    EXPECT_FALSE(tick_caves(gw.w, gw.gate));
    EXPECT_TRUE(done(gw.w, gw.gate));
  }
  {
    // Opening a vertex whose samples all differ by 5 or more from the first takes the second.
    GateWorld gw = gate_world(0);  // 4 columns from 48, speed 1
    World& w = gw.w;
    tick_caves(w, gw.gate);
    for (int x = 48; x < 52; ++x) {
      w.g.t.height[cell(x, 48)] = 10;
      w.g.t.height[cell(x, 51)] = 30;
      w.g.t.height[cell(x, 52)] = 50;
      for (int y : {49, 50}) w.g.t.height[cell(x, y)] = 60;
    }
    w.g.ent[gw.gate].act_life = 2;
    while (tick_caves(w, gw.gate)) {
    }
    EXPECT_EQ(w.g.t.height[cell(49, 49)], 30);
  }
}

// ---- Cave-in ----

TEST(SimCave, CaveInOverThirtySevenSteps) {
  World w = cave_world(50, 150);
  const uint16_t cx = 128 * 256, cy = 128 * 256;
  const auto n = spawn_cave_carve(w, cx, cy, 1600);
  ASSERT_TRUE(n);
  EXPECT_EQ(w.g.ent[*n].act_life, 40);
  w.g.ent[*n].max_life = 0;
  w.g.ent[*n].f71 = 0;
  // A wizard of no seat stands in the collapse at (cx + 1024, cy), z 1600.
  const auto wizard = ruv::test::spawn_test_thing(w, kClassWizard, 0, cx + 1024, cy, 1600);
  std::vector<int> working;
  for (int step = 1; step <= 38; ++step) {
    const size_t debris_before = count_things(w, kClassEffect, 13);
    const bool answer = tick_cave_carve(w, *n, {});
    if (answer) working.push_back(step);
    EXPECT_EQ(count_things(w, kClassEffect, 13) - debris_before, step == 12 ? 74u : 0u) << step;
    EXPECT_EQ(done(w, *n), step == 38) << step;
  }
  ASSERT_EQ(working.size(), 29u);
  EXPECT_EQ(working.front(), 1);
  EXPECT_EQ(working.back(), 29);
  EXPECT_EQ(w.g.ent[*n].f71, 3);
  EXPECT_EQ(w.g.ent[*n].site_z, 50);
  EXPECT_EQ(w.g.ent[*n].z, 150);
  // The centre is filled: floor raised to L + amp/4 (150 * 65536 * 2 >> 18 = 75 at most) and the
  // ceiling pushed down onto it, covered.
  const size_t c = cell(128, 128);
  EXPECT_GT(w.g.t.height[c], 50);
  EXPECT_EQ(w.g.t.ceiling[c], w.g.t.height[c]);
  EXPECT_NE(w.g.t.angle[c] & kAngleCovered, 0);
  // Room around the wizard: floor at most 50 - 20, ceiling at least 50 + 20 at its vertex.
  const size_t at_wizard = cell(132, 128);
  EXPECT_LE(w.g.t.height[at_wizard], 30);
  EXPECT_GE(w.g.t.ceiling[at_wizard], 70);
  EXPECT_EQ(w.g.t.angle[at_wizard] & kAngleCovered, 0);
  // The debris ring lies 256 units from the centre (level 0).
  for (const Entity& e : w.g.ent) {
    if (e.class64 != kClassEffect || e.model65 != 13) continue;
    const int dx = static_cast<int16_t>(e.x - cx), dy = static_cast<int16_t>(e.y - cy);
    EXPECT_NEAR(std::sqrt(double(dx * dx + dy * dy)), 256.0, 2.0);
    EXPECT_EQ(e.f130, 512);
  }
  (void)wizard;
  const auto path = std::filesystem::path(::testing::TempDir()) / "sim_cave_in_ceiling.png";
  ASSERT_TRUE(ruv::test::write_plane_png(path, w.g.t.ceiling, 160)) << path;
  std::printf("cave-in picture: %s\n", path.c_str());
}

TEST(SimCave, CaveInKeepsRoomForTheCallersPoints) {
  World a = cave_world(50, 150), b = cave_world(50, 150);
  const uint16_t cx = 128 * 256, cy = 128 * 256;
  for (World* w : {&a, &b}) {
    const auto n = spawn_cave_carve(*w, cx, cy, 0);
    w->g.ent[*n].max_life = 2;
    w->g.ent[*n].f71 = 0;
    const std::vector<Position> players = {{static_cast<int16_t>(cx), static_cast<int16_t>(cy), 2400}};
    for (int step = 0; step < 38; ++step) tick_cave_carve(*w, *n, w == &a ? std::span<const Position>(players) : std::span<const Position>());
  }
  EXPECT_LE(a.g.t.height[cell(128, 128)], 75 - 20);
  EXPECT_GE(a.g.t.ceiling[cell(128, 128)], 75 + 20);
  EXPECT_GT(b.g.t.height[cell(128, 128)], a.g.t.height[cell(128, 128)]);
}

// In the world tick the collapse keeps a sphere of room around the vaskels that are no seat's and
// around the tick's human players, not around other wizards: at each one's vertex the floor ends
// at most 20 plane steps below its height and the ceiling at least 20 above, open.
TEST(SimCave, CaveInInTheWorldTickKeepsRoomForVaskelsAndPlayers) {
  World w = ruv::test::make_vn2_test_world({.pool_slots = 200, .cave = true});
  const uint16_t cx = 128 * 256, cy = 128 * 256;
  const int16_t z = 32 * 60;  // plane step 60: room from 40 to 80
  const auto n = spawn_cave_carve(w, cx, cy, 0);
  ASSERT_TRUE(n);
  w.g.ent[*n].max_life = 0;
  w.g.ent[*n].f71 = 0;
  const uint16_t vaskel = *ruv::test::spawn_test_thing(w, kClassWizard, 0, cx + 4 * 256, cy, z);
  const uint16_t wizard = *ruv::test::spawn_test_thing(w, kClassWizard, 1, cx - 4 * 256, cy, z);
  w.g.ent[vaskel].act_life = w.g.ent[wizard].act_life = 100;
  ruv::test::place_test_vn2_seat(w, 0, 900, cx, cy + 4 * 256, z);
  SeatPose pose;
  pose.x = cx;
  pose.y = cy + 4 * 256;
  pose.z = z;
  for (int step = 0; step < 38 && !done(w, *n); ++step) {
    pose.x = cx;
    pose.y = cy + 4 * 256;
    pose.z = z;
    ruv::test::tick_test_world(w, pose);
  }
  ASSERT_TRUE(done(w, *n));
  for (const size_t room : {cell(132, 128), cell(128, 132)}) {
    EXPECT_LE(w.g.t.height[room], 40) << room;
    EXPECT_GE(w.g.t.ceiling[room], 80) << room;
    EXPECT_EQ(w.g.t.angle[room] & kAngleCovered, 0) << room;
  }
  const size_t shut = cell(124, 128);
  EXPECT_EQ(w.g.t.ceiling[shut], w.g.t.height[shut]) << "no room for a wizard that is no vaskel";
  EXPECT_NE(w.g.t.angle[shut] & kAngleCovered, 0);
}

// ---- Cave things of a built level, in play ----

// A cave level of floor `ground` under a ceiling `ceiling`, uncovered, of terrain type 0, built from
// the rows with the sweeps of `states`; pool 64.
World cave_level(const std::vector<LevelThing>& things, uint8_t ground, uint8_t ceiling,
                 const SculptStates& states = default_sculpt_states(),
                 const std::function<void(TerrainPlanes&)>& shape = {}, uint32_t seed = 7) {
  TerrainPlanes planes = ruv::test::flat_planes(ground, true);
  std::fill(planes.ceiling.begin(), planes.ceiling.end(), ceiling);
  if (shape) shape(planes);
  Chassis chassis = standard_chassis(GameId::vn2);
  chassis.pool_slots = 64;
  BakedTables tables;
  tables.rings = ruv::test::chebyshev_rings();
  World w =
      build_world_from_level(std::move(planes), things, seed, std::move(tables), chassis, GameId::vn2, 0, 0, states);
  EXPECT_EQ(ruv::test::check_pool_invariants(w.g), "");
  return w;
}


// The hollows' own random words around their measuring step, by slot.
std::map<uint16_t, std::pair<uint32_t, uint32_t>> g_hollow_draws;
void measure_and_record(World& world, uint16_t slot, const TickContext&) {
  const bool measuring = thing(world.g, slot).f71 == 0 && thing(world.g, slot).act_life > 1;
  const uint32_t before = thing(world.g, slot).rand;
  tick_cave_hollow(world, slot);
  if (measuring) g_hollow_draws[slot] = {before, thing(world.g, slot).rand};
}

// A level's ceiling sag (model 84) and floor mound (model 85) of radius 2 measure the room on
// their square's border (79 steps between floor 40 and ceiling 120, less one) and, with no depth
// factor in the row (par3 0, so z 0), draw their depth from one step of their own random word
// (its value mod 79); a factor of 2 gives 79 x 2 x 51 / 256 = 31. The sweeps shape them to the
// end: the vertex at their centre (the sweeps' rows stand on their cell's corner) ends that deep.
TEST(SimCaveLevel, SagAndMoundTakeTheirDepthFromTheirRowOrTheirOwnDraw) {
  SculptStates states = default_sculpt_states();
  states.by_state[91] = states.by_state[92] = measure_and_record;
  const struct {
    uint16_t model;
    int16_t factor;
  } cases[] = {{84, 0}, {85, 0}, {84, 2}, {85, 2}};
  std::vector<int32_t> drawn;
  for (const auto& c : cases) {
    LevelThing row = level_thing(1, 10, c.model, 60, 60);
    row.dis_id = 0xFFFF;  // shaped by the build's sweeps
    row.swi_sz = 2;
    row.par3 = c.factor;
    g_hollow_draws.clear();
    const World w = cave_level({row}, 40, 120, states);
    ASSERT_EQ(g_hollow_draws.size(), 1u) << c.model;
    const auto [before, after] = g_hollow_draws.begin()->second;
    int32_t depth = 79 * 2 * 51 / 256;
    if (c.factor == 0) {
      EXPECT_NE(before, after) << "one step of its own word";
      depth = static_cast<int32_t>(after % 79u);
      drawn.push_back(depth);
    } else {
      EXPECT_EQ(before, after) << "no draw";
    }
    const size_t centre = cell(60, 60);
    if (c.model == 84) {
      EXPECT_EQ(w.g.t.ceiling[centre], 120 - depth) << c.factor;
      EXPECT_EQ(w.g.t.height[centre], 40) << c.factor;
    } else {
      EXPECT_EQ(w.g.t.height[centre], 40 + depth) << c.factor;
      EXPECT_EQ(w.g.t.ceiling[centre], 120) << c.factor;
    }
    EXPECT_EQ(w.g.t.ceiling[cell(63, 60)], 120) << "outside the square";
    EXPECT_EQ(w.g.t.height[cell(63, 60)], 40) << "outside the square";
  }
}

// A level's drip over an uncovered cell of terrain type 0 lets its drop fall on its sixth tick in
// play, and asks for the sound of its sprite (50, 51 or 52 for sprites 332, 333 and 334) at itself
// on that tick when the world word's next draw is even. The world word's draws alternate between
// odd and even, and each drip draws twice: the drips of one level all sound or all keep quiet, and
// a level built from a seed of the other parity does the other.
TEST(SimCaveLevel, DripsSoundTheirSpriteOnAnEvenDrawAsTheirDropFalls) {
  std::vector<LevelThing> rows;
  for (uint32_t k = 0; k < 12; ++k) rows.push_back(level_thing(k + 1, 10, 86, static_cast<uint16_t>(40 + 4 * k), 40));
  std::vector<size_t> sounding;
  for (const uint32_t seed : {7u, 8u}) {
    World w = cave_level(rows, 40, 120, default_sculpt_states(), {}, seed);
    std::map<uint16_t, uint16_t> sprite;  // drip -> sprite
    for (size_t i = 1; i < w.g.ent.size(); ++i)
      if (w.g.ent[i].class64 == kClassEffect && w.g.ent[i].model65 == 86)
        sprite[static_cast<uint16_t>(i)] = w.g.ent[i].type86;
    ASSERT_EQ(sprite.size(), rows.size());
    std::set<uint16_t> sounded, sprites;
    size_t drops = 0;
    for (int tick = 1; tick <= 11; ++tick) {
      w.g.sounds.clear();
      const size_t drops_before = count_things(w, kClassEffect, 87);
      world_tick_core(w, {});
      if (tick == 6) drops = count_things(w, kClassEffect, 87) - drops_before;
      for (const SoundRequest& s : w.g.sounds) {
        const auto drip = sprite.find(s.entity);
        if (drip == sprite.end()) continue;
        EXPECT_EQ(tick, 6) << "only as its drop falls";
        EXPECT_EQ(s.sound, drip->second - 282) << "sprite " << drip->second;
        EXPECT_TRUE(sounded.insert(s.entity).second) << "once";
        sprites.insert(drip->second);
      }
    }
    EXPECT_GE(drops, rows.size()) << seed;
    EXPECT_TRUE(sounded.empty() || sounded.size() == rows.size()) << seed;
    if (!sounded.empty()) {
      EXPECT_GT(sprites.size(), 1u);
    }
    sounding.push_back(sounded.size());
  }
  EXPECT_EQ(sounding[0] + sounding[1], rows.size()) << "one level's drips sound, the other's do not";
}

// A cave gate of orientation 0 (row parent 0) stands two columns wide and 2 x 1 + 4 = 6 rows long
// (par3 1, speed 1) across a passage running along x; the level build finds its walls along its
// column (covered rows 44 and 56 of heights 60 and 80: closing level 70), not along its row
// (covered vertices at columns 45 and 55 of height 100), and locks its strip. In play a closing
// trigger (model 64) shuts the strip to 70; an opening one (model 63) brings each strip vertex
// back to the samples beside it in its own row (columns 48, 51 and 52), where the passage floor
// slopes by row.
TEST(SimCaveLevel, GateAcrossAPassageAlongX) {
  LevelThing gate = level_thing(1, 14, 2, 50, 50);
  gate.dis_id = 0xFFFF;  // stepped by the build's sweeps
  gate.parent = 0;
  gate.par3 = 1;
  const auto floor_of_row = [](int row) { return static_cast<uint8_t>(20 + (row & 7)); };
  World w = cave_level({gate}, 20, 140, default_sculpt_states(), [&](TerrainPlanes& t) {
    for (int row = 0; row < 256; ++row)
      for (int col = 0; col < 256; ++col) t.height[cell(col, row)] = floor_of_row(row);
    for (int col = 0; col < 256; ++col) {
      t.angle[cell(col, 44)] = t.angle[cell(col, 56)] = kAngleCovered;
    }
    t.height[cell(50, 44)] = 60;
    t.height[cell(50, 56)] = 80;
    for (int col : {45, 55}) {
      t.angle[cell(col, 50)] = kAngleCovered;
      t.height[cell(col, 50)] = 100;
    }
  });
  uint16_t slot = 0;
  for (size_t i = 1; i < w.g.ent.size(); ++i)
    if (w.g.ent[i].class64 == kClassVn2Cave && w.g.ent[i].model65 == 2) slot = static_cast<uint16_t>(i);
  ASSERT_NE(slot, 0);
  EXPECT_EQ(w.g.ent[slot].z, 70);
  EXPECT_EQ(w.g.ent[slot].act_life, 4) << "set up in the build, open and idle";
  const auto in_strip = [](int col, int row) { return col >= 49 && col <= 50 && row >= 47 && row <= 52; };
  for (int row = 45; row <= 54; ++row)
    for (int col = 47; col <= 52; ++col)
      EXPECT_EQ((w.g.t.angle[cell(col, row)] & kAngleLocked) != 0, in_strip(col, row)) << col << "," << row;
  const auto trigger = [&](uint8_t model) {
    spawn_riser_trigger(w, model, 51 * 256, 51 * 256, 0);  // its cell lies half a cell up and left
    for (int tick = 0; tick < 200 && w.g.ent[slot].act_life != (model == 64 ? 3 : 4); ++tick) world_tick_core(w, {});
  };
  trigger(64);
  ASSERT_EQ(w.g.ent[slot].act_life, 3) << "closed";
  for (int row = 45; row <= 54; ++row)
    for (int col = 47; col <= 52; ++col) {
      const size_t i = cell(col, row);
      if (in_strip(col, row)) {
        EXPECT_EQ(w.g.t.height[i], 70) << col << "," << row;
        EXPECT_EQ(w.g.t.ceiling[i], 70) << col << "," << row;
        EXPECT_NE(w.g.t.angle[i] & kAngleCovered, 0) << col << "," << row;
      } else if (row != 50 || (col != 45 && col != 55)) {
        EXPECT_EQ(w.g.t.ceiling[i], 140) << col << "," << row;
      }
    }
  trigger(63);
  ASSERT_EQ(w.g.ent[slot].act_life, 4) << "open";
  for (int row = 47; row <= 52; ++row)
    for (int col : {49, 50}) {
      const size_t i = cell(col, row);
      EXPECT_EQ(w.g.t.height[i], floor_of_row(row)) << col << "," << row;
      EXPECT_EQ(w.g.t.ceiling[i], 140) << col << "," << row;
      EXPECT_EQ(w.g.t.angle[i] & kAngleCovered, 0) << col << "," << row;
    }
}

// ---- Levels without a ceiling plane ----

TEST(SimCave, ThingsOnALevelWithoutCeilingEnd) {
  World w = cave_world(50, std::nullopt);
  const TerrainPlanes before = w.g.t;
  std::vector<std::pair<uint16_t, std::string>> things;
  for (const auto& [model, state] : {std::pair{81, 88}, {82, 89}, {83, 90}, {84, 91}, {85, 92}, {89, 96}}) {
    const auto s = ruv::test::spawn_test_thing(w, kClassEffect, static_cast<uint8_t>(model), 5000, 5000);
    w.g.ent[*s].f70 = static_cast<uint8_t>(state);
    w.g.ent[*s].act_life = 16;
    w.g.ent[*s].dest_x = 9000;
    if (model == 89) EXPECT_FALSE(tick_cave_carve(w, *s, {}));
    else tick_cave_thing(w, *s);
    EXPECT_TRUE(done(w, *s)) << model;
  }
  const auto gate = ruv::test::spawn_test_thing(w, kClassVn2Cave, 2, 5000, 5000);
  w.g.ent[*gate].act_life = 1;
  EXPECT_FALSE(tick_caves(w, *gate));
  EXPECT_TRUE(done(w, *gate));
  EXPECT_EQ(w.g.t, before);
}

}  // namespace

}  // namespace cave_test
