#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/castle_shapes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/terrain.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace castle_shapes_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::install_castle_shapes;
using ruv::test::map_cell;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;
using ruv::test::TestShape;


// A first-game world on flat ground whose tier 1 is the row "2, 16, 255, -1, 1, 48, 0" over two
// rows (the second: skip 2, one code 7) and tier 2 a 3 x 1 row of codes 15, 49, 50.
World shape_world(uint8_t ground = 10) {
  World w = make_test_world({.ground = ground});
  install_castle_shapes(w, {{0, 0, {}},
                            {5, 2, {2, 16, 255, 0xFF, 1, 48, 0, 0xFE, 1, 7, 0}},
                            {3, 1, {3, 15, 49, 50, 0}}});
  return w;
}

std::string cells_text(const std::vector<ShapeCell>& cells) {
  std::string out;
  for (const ShapeCell& c : cells)
    out += std::to_string(c.column) + "," + std::to_string(c.row) + ":" + std::to_string(c.code) + "@" +
           std::to_string(c.bytes_read) + " ";
  return out;
}

TEST(SimCastleShape, WalkReadsRunsSkipsAndRowEnds) {
  const World w = shape_world();
  // Centre (10, 20): the 5 x 2 shape starts at (8, 19). Two codes, one column skipped, one code,
  // end of row; the next row skips two columns and has one code.
  EXPECT_EQ(cells_text(castle_shape_cells(w, 1, 8, 19, std::nullopt)), "8,19:16@2 9,19:255@3 11,19:48@6 10,20:7@10 ");
  // Tiers are taken modulo the table; coordinates wrap at the map edge.
  EXPECT_EQ(cells_text(castle_shape_cells(w, 4, 254, 255, std::nullopt)),
            "254,255:16@2 255,255:255@3 1,255:48@6 0,0:7@10 ");
  // A tier of height 0 walks nothing.
  EXPECT_TRUE(castle_shape_cells(w, 0, 0, 0, std::nullopt).empty());
}

TEST(SimCastleShape, PaintCallOfEachCode) {
  struct Case {
    uint8_t code;
    std::optional<CastlePaintCall> want;
  };
  const uint16_t k = map_cell(3, 4);
  const std::vector<Case> cases = {
      {0, std::nullopt},        {7, std::nullopt},        {14, std::nullopt},
      {1, {{k, 1, 7, 0}}},      {6, {{k, 6, 7, 5}}},      {8, {{k, 1, 7, 0}}},
      {13, {{k, 6, 7, 5}}},     {15, {{k, 1, 7, 0}}},     {16, {{k, 0, 16, 8}}},
      {47, {{k, 0, 47, 9}}},    {48, {{k, 0, 10, 10}}},   {52, {{k, 1, 11, 11}}},
      {63, {{k, 0, 15, 15}}},   {64, {{k, 0, 64, 15}}},   {255, {{k, 0, 255, 26}}},
  };
  for (const Case& c : cases) EXPECT_EQ(castle_paint_call(3, 4, c.code), c.want) << int{c.code};
  // The painter paints the codes of the walk in stream order.
  const World w = shape_world();
  EXPECT_EQ(castle_paint_calls(w, 1, 10, 20),
            (std::vector<CastlePaintCall>{{map_cell(8, 19), 0, 16, 8}, {map_cell(9, 19), 0, 255, 26}, {map_cell(11, 19), 0, 10, 10}}));
}

TEST(SimCastleShape, StampTargetOfEachCode) {
  struct Case {
    uint8_t code;
    std::optional<int32_t> want;
  };
  const std::vector<Case> cases = {{0, std::nullopt}, {6, std::nullopt}, {7, 100},  {14, 100},          {15, 156},
                                   {16, std::nullopt}, {17, 100},        {31, 156}, {48, std::nullopt}, {49, 112},
                                   {50, 116},         {51, std::nullopt}, {52, 112}, {64, std::nullopt}, {65, 100},
                                   {255, 156}};
  for (const Case& c : cases) EXPECT_EQ(castle_stamp_target(c.code, 100), c.want) << int{c.code};
}

TEST(SimCastleShape, StampMovesHeightsAndGivesBareCellsAClass) {
  World w = shape_world();
  install_castle_shapes(w, {{0, 0, {}}, {3, 1, {3, 17, 19, 3, 0}}});  // targets d, d + 8, none
  TerrainPlanes& t = w.g.t;
  // Centre (11, 7): cells (10, 7), (11, 7), (12, 7). Heights 10; the middle cell has a class.
  t.angle[map_cell(11, 7)] = 2;
  t.angle[map_cell(9, 7)] = kAngleLocked;  // left neighbour of (10, 7): stays as it is
  t.type[map_cell(9, 7)] = 40;
  stamp_castle_shape_heights(w, 1, 11, 7, 30, 2, false, false);
  EXPECT_EQ(t.height[map_cell(10, 7)], 20);  // 10 + (30 - 10) / 2
  EXPECT_EQ(t.height[map_cell(11, 7)], 24);  // 10 + (38 - 10) / 2
  EXPECT_EQ(t.height[map_cell(12, 7)], 10);  // code 3: left alone
  EXPECT_EQ(t.angle[map_cell(10, 7)] & kAngleClass, 1);
  EXPECT_EQ(t.angle[map_cell(11, 7)] & kAngleClass, 2) << "a cell with a class keeps it";
  EXPECT_EQ(t.type[map_cell(9, 7)], 40) << "a locked neighbour is not marked pending";

  // Direct: the target itself; with the clamp a target above 255 stays 255, without it wraps.
  stamp_castle_shape_heights(w, 1, 11, 7, 250, 1, true, true);
  EXPECT_EQ(t.height[map_cell(10, 7)], 250);
  EXPECT_EQ(t.height[map_cell(11, 7)], 255);
  stamp_castle_shape_heights(w, 1, 11, 7, 250, 1, true, false);
  EXPECT_EQ(t.height[map_cell(11, 7)], 2);  // 258 as a byte
  // Moving down by a divisor truncates toward zero: 250 toward 0 by 3 is 250 - 83.
  stamp_castle_shape_heights(w, 1, 11, 7, 0, 3, false, false);
  EXPECT_EQ(t.height[map_cell(10, 7)], 167);
}

// ---- Building patches (read once per process: child processes) ----

TEST(DISABLED_SimCastleShapeChild, Patches) {
  World w = shape_world();
  // The patch list is set by the parent: it replaces blob bytes 1 and 2 (codes 16 and 255 of tier
  // 1) for the castle at (10, 20) during ticks 5..9, and turns the last count byte of tier 2 into a
  // run of 127 (the walk runs off the blob and ends there).
  for (uint64_t tick : {4, 5, 9, 10}) {
    set_trace_tick(tick);
    child_report("t" + std::to_string(tick) + " " + cells_text(castle_shape_cells(w, 1, 8, 19, CastleCentre{10, 20})));
  }
  set_trace_tick(5);
  child_report("other " + cells_text(castle_shape_cells(w, 1, 8, 19, CastleCentre{11, 20})));
  child_report("unpatched " + cells_text(castle_shape_cells(w, 1, 8, 19, std::nullopt)));
  child_report("runoff " + cells_text(castle_shape_cells(w, 2, 0, 0, CastleCentre{1, 0})));
  paint_castle_shape(w, 2, 1, 0);
  child_report("painted " + std::to_string(w.g.t.angle[map_cell(2, 0)] >> 7) + std::to_string(w.g.t.angle[map_cell(3, 0)] >> 7));
}

TEST(SimCastleShape, BuildingPatchesReplaceBytesForOneCastleAndWindow) {
  // Tier 2 starts at blob index 11: its count byte 3 becomes 0x7F.
  const auto r = run_child_test("DISABLED_SimCastleShapeChild.Patches",
                                {{"RUV_BUILD_DAT_DAMAGE", "10,20@5-9:2=0x20,1=1f;1,0:11=7f"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "t4 8,19:16@2 9,19:255@3 11,19:48@6 10,20:7@10 \n"
            "t5 8,19:31@2 9,19:32@3 11,19:48@6 10,20:7@10 \n"
            "t9 8,19:31@2 9,19:32@3 11,19:48@6 10,20:7@10 \n"
            "t10 8,19:16@2 9,19:255@3 11,19:48@6 10,20:7@10 \n"
            "other 8,19:16@2 9,19:255@3 11,19:48@6 10,20:7@10 \n"
            "unpatched 8,19:16@2 9,19:255@3 11,19:48@6 10,20:7@10 \n"
            "runoff 0,0:15@2 1,0:49@3 2,0:50@4 3,0:0@5 \n"
            "painted 10\n");  // code 50 is painted (and locked), the code 0 cell is not
}

// ---- Mana drop ----

struct DropCase {
  const char* name;
  int16_t level;
  int32_t mana;
  int32_t capacity;
  uint32_t banked;
  std::optional<uint64_t> pool;
  std::vector<int32_t> want_shares;
  int32_t want_left;
};

TEST(SimCastleShape, DropCastleManaTable) {
  const std::vector<DropCase> cases = {
      {"below 1000 drops one ball", 0, 999, 0, 0, std::nullopt, {999}, 0},
      {"40,000 drops 32 of 1250", 0, 40000, 0, 0, std::nullopt, std::vector<int32_t>(32, 1250), 0},
      // Pool of 8: the castle takes slot 1, the free stack holds 6 after it: 6 balls of 40000 / 6.
      {"a short free stack", 0, 40000, 0, 0, 8, std::vector<int32_t>(6, 6666), 4},
      {"a levelled castle drops only the excess", 3, 5000, 2000, 0, std::nullopt, {1000, 1000, 1000}, 2000},
      {"banked house mana adds nothing to the excess", 3, 2500, 2000, 600, std::nullopt, {500}, 2000},
      {"within capacity, banked mana beyond it drops nothing", 3, 1500, 2000, 900, std::nullopt, {}, 1500},
      {"within capacity nothing drops", 3, 1500, 2000, 0, std::nullopt, {}, 1500},
  };
  for (const DropCase& c : cases) {
    World w = make_test_world({.pool_slots = c.pool, .ground = 5});
    w.g.human_tag[0] = 77;
    w.g.banked_houses[0] = c.banked;
    const uint16_t castle = *spawn_test_thing(w, kClassWizard, 2, 0x4080, 0x4080, 1000);
    Entity& e = thing(w.g, castle);
    e.id24 = 77;
    e.f26 = c.level;
    e.f136 = c.capacity;
    e.f140 = c.mana;
    e.rand = 1234;
    drop_castle_mana(w, castle);
    std::vector<int32_t> shares;
    size_t markers = 0;
    for (size_t s = 1; s < w.g.ent.size(); ++s) {
      const Entity& b = w.g.ent[s];
      if (b.class64 == kClassEffect && b.model65 == 39) {
        shares.push_back(b.f140);
        EXPECT_EQ(b.f144, 77) << c.name;
        EXPECT_TRUE(b.f126 >= 16 && b.f126 < 64) << c.name;
        EXPECT_EQ(b.f46, (1024 - (1000 - 160)) / 8) << c.name;
        const int dx = std::abs(static_cast<int16_t>(static_cast<uint16_t>(b.x - 0x4080)));
        const int dy = std::abs(static_cast<int16_t>(static_cast<uint16_t>(b.y - 0x4080)));
        EXPECT_LE(std::max(dx, dy), 8960) << c.name;
        EXPECT_GE(dx * dx + dy * dy, 3800 * 3800) << c.name;
      }
      if (b.class64 == kClassEffect && b.model65 == 54) ++markers;
    }
    EXPECT_EQ(shares, c.want_shares) << c.name;
    EXPECT_EQ(thing(w.g, castle).f140, c.want_left) << c.name;
    if (!c.pool) {
      EXPECT_EQ(markers, c.want_shares.empty() ? 0u : 4u) << c.name;
    }
  }
}

TEST(SimCastleShape, DropCastleManaWithNoFreeSlotEmptiesTheRecycleList) {
  World w = make_test_world({.pool_slots = 3});
  const uint16_t castle = *spawn_test_thing(w, kClassWizard, 2, 0x1000, 0x1000);
  const uint16_t other = *spawn_test_thing(w, kClassWizard, 0, 0x2000, 0x1000);
  ASSERT_TRUE(w.g.free.empty());
  w.g.vn2_recycle = {other};
  thing(w.g, castle).f140 = 5000;
  drop_castle_mana(w, castle);
  EXPECT_TRUE(w.g.vn2_recycle.empty());
  EXPECT_EQ(thing(w.g, castle).f140, 5000);
}

// ---- Ownership ----

TEST(SimCastleShape, OwnerBankedHousesAndHomeOwner) {
  World w = make_test_world();
  w.g.human_tag[0] = 300;
  w.g.human_seat[0] = 2;
  w.g.banked_houses[0] = 111;
  w.g.rival_ents[5] = 400;
  w.g.rival_banked_houses[5] = 555;
  w.g.rival_banked_houses[2] = 999;  // wizard 2 is the seat's: its seat row wins
  EXPECT_EQ(owner_banked_houses(w, 300), 111u);
  EXPECT_EQ(owner_banked_houses(w, 400), 555u);
  EXPECT_EQ(owner_banked_houses(w, 0), 0u);
  EXPECT_EQ(owner_banked_houses(w, 401), 0u);

  struct Case {
    uint8_t class64, model;
    uint8_t want;
  };
  const std::vector<Case> cases = {{10, 79, 9}, {5, 22, 0}, {5, 3, 0x34}, {10, 45, 0x34}, {10, 78, 0x34},
                                   {10, 76, 0x34}, {10, 77, 0x34}, {10, 44, 0}, {3, 2, 0}};
  for (const Case& c : cases) {
    const uint16_t s = *spawn_test_thing(w, c.class64, c.model, 0, 0);
    thing(w.g, s).f46 = 0x1234;
    thing(w.g, s).f69 = 9;
    EXPECT_EQ(thing_home_owner(w, s), c.want) << int{c.class64} << "/" << int{c.model};
  }
  EXPECT_EQ(thing_home_owner(w, 60000), 0) << "a slot outside the pool";
}

TEST(DISABLED_SimCastleShapeChild, RetailOwnership) {
  World w = make_test_world();
  w.g.human_tag[0] = 300;
  w.g.banked_houses[0] = 111;
  w.g.rival_ents[5] = 400;
  w.g.rival_banked_houses[5] = 555;
  const uint16_t orb = *spawn_test_thing(w, kClassEffect, 76, 0, 0);
  thing(w.g, orb).f46 = 0x1234;
  child_report(std::to_string(owner_banked_houses(w, 400)) + " " + std::to_string(thing_home_owner(w, orb)));
}

TEST(SimCastleShape, RetailOwnershipSwitches) {
  // Retail: every owner reads the first seat's banked mana, and an orb has no home.
  const auto r = run_child_test("DISABLED_SimCastleShapeChild.RetailOwnership",
                                {{"RUV_NO_VN1_OWNER_HOUSE_TALLY", "1"}, {"RUV_NO_ORB_BREATHE_HOME", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "111 0\n");
}

// ---- Crush ----

TEST(SimCastleShape, CrushKillsCreaturesAndHidesSceneryOnTheFootprint) {
  World w = shape_world();
  // Tier 1 centred on (10, 20) covers (8, 19), (9, 19), (11, 19) and (10, 20).
  const uint16_t painter = *spawn_test_thing(w, kClassEffect, 42, 10 * 256, 20 * 256);
  Entity& p = thing(w.g, painter);
  p.flags |= 0x10000;
  p.id24 = 500;
  p.f26 = 3;  // neither 1 nor a multiple of 7: no painting
  const uint16_t troll = *spawn_test_thing(w, kClassCreature, 4, 8 * 256 + 10, 19 * 256);
  const uint16_t spared = *spawn_test_thing(w, kClassCreature, 8, 8 * 256 + 20, 19 * 256);
  const uint16_t own = *spawn_test_thing(w, kClassCreature, 4, 9 * 256, 19 * 256);
  thing(w.g, own).id24 = 500;
  const uint16_t tree = *spawn_test_thing(w, kClassScenery, 1, 10 * 256, 20 * 256);
  const uint16_t outside = *spawn_test_thing(w, kClassCreature, 4, 10 * 256, 19 * 256);  // skipped column
  w.g.stats.pending_kills = {{troll, 1}, {99, 2}};
  crush_castle_footprint(w, painter, 1, 10, 20);
  EXPECT_EQ(thing(w.g, troll).act_life, -1);
  EXPECT_EQ(thing(w.g, troll).f38, 500);
  EXPECT_EQ(thing(w.g, troll).f40, 500);
  EXPECT_EQ(w.g.stats.pending_kills, (std::vector<PendingKill>{{troll, 500}, {99, 2}}));
  EXPECT_EQ(thing(w.g, spared).act_life, 0);
  EXPECT_EQ(thing(w.g, own).act_life, 0);
  EXPECT_EQ(thing(w.g, outside).act_life, 0);
  EXPECT_TRUE(thing(w.g, tree).flags & kEntHidden);
  EXPECT_EQ(w.g.t.type[map_cell(8, 19)], 0) << "no paint on count 3";

  // Count 7 paints tiers 1..a; without flag 0x10000 nothing is crushed.
  const uint16_t second = *spawn_test_thing(w, kClassCreature, 4, 11 * 256, 19 * 256);
  p.flags &= ~0x10000u;
  p.f26 = 7;
  crush_castle_footprint(w, painter, 1, 10, 20);
  EXPECT_EQ(thing(w.g, second).act_life, 0);
  EXPECT_EQ(w.g.t.angle[map_cell(8, 19)] & kAngleLocked, kAngleLocked) << "painted cells are locked";
}

}  // namespace

}  // namespace castle_shapes_test
