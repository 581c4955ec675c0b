#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/queries.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/castle.hpp"
#include "sim/vn2/houses.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/mobs_shots.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/roster.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_shot_tick_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint16_t at_cell(int cell, int offset = 128) { return static_cast<uint16_t>(cell * 256 + offset); }
constexpr int16_t kGroundZ = ruv::test::kVn2TestGround * 32;
constexpr uint16_t kSeatId = 900;  // beyond every test pool: never an entity index

size_t count_shots(const World& w, uint8_t model) {
  size_t n = 0;
  for (const Entity& e : w.g.ent) n += e.class64 == kClassShot && e.model65 == model ? 1 : 0;
  return n;
}

uint16_t make_arrow(World& w, uint16_t x, uint16_t y, int16_t z, uint8_t f66, uint8_t f67) {
  const uint16_t a = *spawn_vn2_arrow(w, x, y, z);
  Entity& e = thing(w.g, a);
  e.f30 = 512;  // east
  e.f32 = 0;
  e.f44 = 250;
  e.f66 = f66;
  e.f67 = f67;
  return a;
}

// ---- Arrows ----

TEST(SimVn2ShotTick, ArrowLandsOnItsFourteenthStep) {
  World w = make_vn2_test_world();
  const uint16_t a = make_arrow(w, at_cell(30), at_cell(30), kGroundZ + 1000, 255, 255);
  for (int step = 1; step <= 13; ++step) {
    tick_vn2_projectile_mobs(w, a, {});
    ASSERT_EQ(thing(w.g, a).flags & kEntHidden, 0u) << step;
  }
  EXPECT_EQ(thing(w.g, a).x, at_cell(30) + 13 * 384);
  EXPECT_EQ(thing(w.g, a).act_life, 0);
  tick_vn2_projectile_mobs(w, a, {});
  EXPECT_NE(thing(w.g, a).flags & kEntHidden, 0u);
  EXPECT_EQ(thing(w.g, a).act_life, -1);
  EXPECT_EQ(thing(w.g, a).x, at_cell(30) + 13 * 384) << "it lands where it is";
  ASSERT_FALSE(w.g.sounds.empty());
  EXPECT_TRUE(w.g.sounds[0].sound == 33 || w.g.sounds[0].sound == 34);
}

TEST(SimVn2ShotTick, DesignatedVictimFilter) {
  struct Case {
    uint8_t f66, f67;
    bool hits;
  };
  const Case cases[] = {{255, 255, true}, {5, 255, true}, {5, 1, true},
                        {5, 2, false},    {3, 0, false},  {10, 255, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.f66) + "/" + std::to_string(c.f67));
    World w = make_vn2_test_world();
    const uint16_t a = make_arrow(w, at_cell(30), at_cell(30), kGroundZ + 100, c.f66, c.f67);
    const uint16_t mob = *place_test_vn2_mob(w, 1, 60, at_cell(30), at_cell(30), kGroundZ + 100);
    thing(w.g, mob).f80 = thing(w.g, mob).f82 = thing(w.g, mob).f84 = 200;
    tick_vn2_projectile_mobs(w, a, {});
    EXPECT_EQ((thing(w.g, a).flags & kEntHidden) != 0, c.hits);
    EXPECT_EQ(thing(w.g, a).x, c.hits ? at_cell(30) : at_cell(30) + 384) << "a hit lands at the victim";
  }
}

// ---- The dispatch ----

// In the world tick a shot without the second-game projectile flag that is neither an arrow nor in
// state 254 is flown by the first game's shot tick, which marks the targeting fallback (bit 2) in
// the verb-fallback byte; arrows, state-254 shots and second-game projectiles leave it clear.
TEST(SimVn2ShotTick, FirstGameShotsMarkTheTargetingFallbackInTheWorldTick) {
  enum class Shot { arrow, parked, first_game_still, first_game_of_arrow_model, bolt };
  struct Case {
    const char* what;
    Shot shot;
    bool marked;
  };
  const Case cases[] = {
      {"an arrow", Shot::arrow, false},
      {"a shot in state 254", Shot::parked, false},
      {"a first-game shot in state 16", Shot::first_game_still, true},
      {"a shot of the arrow's model in state 6", Shot::first_game_of_arrow_model, true},
      {"a second-game lightning bolt", Shot::bolt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w = make_vn2_test_world();
    SeatPose pose;
    pose.x = at_cell(20);
    pose.y = at_cell(40);
    pose.z = kGroundZ + 128;
    place_test_vn2_seat(w, 0, kSeatId, pose.x, pose.y, pose.z);
    ruv::test::tick_test_world(w, pose);
    ASSERT_EQ(w.g.verb_fallbacks, 0) << "no shot, no fallback";
    uint16_t s = 0;
    switch (c.shot) {
      case Shot::arrow: s = make_arrow(w, at_cell(30), at_cell(30), kGroundZ + 1000, 255, 255); break;
      case Shot::parked:
      case Shot::first_game_still:
      case Shot::first_game_of_arrow_model:
        s = *spawn_test_thing(w, kClassShot, c.shot == Shot::first_game_still ? 1 : 13, at_cell(30), at_cell(30),
                              kGroundZ + 1000);
        thing(w.g, s).f70 = c.shot == Shot::parked ? 254 : c.shot == Shot::first_game_still ? 16 : 6;
        break;
      case Shot::bolt:
        s = *spawn_shot_kind9(w, at_cell(30), at_cell(30), kGroundZ + 500);
        thing(w.g, s).f30 = 512;
        break;
    }
    ruv::test::tick_test_world(w, pose);
    EXPECT_EQ(w.g.verb_fallbacks, c.marked ? 0x04 : 0x00);
    if (c.marked) {
      EXPECT_EQ(active_verb_names(w), (std::vector<std::string_view>{"targeting"}));
    }
  }
}

// ---- Lightning ----

TEST(SimVn2ShotTick, BoltNodesAroundTheHead) {
  for (const bool full_list : {false, true}) {
    World w = make_vn2_test_world();
    // Slots 1..3 taken, the head at 4, then 2 and 3 freed: the first nodes come below the head.
    std::vector<uint16_t> fillers;
    for (int i = 0; i < 3; ++i) fillers.push_back(*spawn_test_thing(w, kClassScenery, 0, at_cell(50), at_cell(50)));
    const uint16_t head = *spawn_shot_kind9(w, at_cell(30), at_cell(30), kGroundZ + 500);
    thing(w.g, head).f30 = 512;
    thing(w.g, head).act_life = 0;  // its dry flight expires at the first step: eight node steps
    free_thing_slot(w, fillers[1]);
    free_thing_slot(w, fillers[2]);
    if (full_list) w.g.bolt_fx.assign(256, {});
    tick_vn2_projectile_mobs(w, head, {});
    std::vector<int32_t> below, above;
    for (size_t i = 1; i < w.g.ent.size(); ++i) {
      const Entity& e = w.g.ent[i];
      if (e.class64 != kClassShot || e.f70 != 14) continue;
      (i < head ? below : above).push_back(e.act_life);
      EXPECT_EQ(e.model65, 9);
      EXPECT_NE(e.flags & kEntVn2Shot, 0u);
      EXPECT_EQ(e.type86, 216);
    }
    EXPECT_EQ(below, (std::vector<int32_t>{-1, -1})) << "nodes ticked already this walk";
    EXPECT_EQ(above, std::vector<int32_t>(7, 0));
    EXPECT_EQ(w.g.bolt_fx.size(), 256u - (full_list ? 0 : 255));
    EXPECT_EQ(thing(w.g, head).f34, 512) << "not aimed: the wanted heading follows the heading";
    // A node lives one more tick, then is done.
    const uint16_t node = static_cast<uint16_t>(head + 1);
    tick_vn2_projectile_mobs(w, node, {});
    EXPECT_EQ(thing(w.g, node).flags & kEntHidden, 0u);
    tick_vn2_projectile_mobs(w, node, {});
    EXPECT_NE(thing(w.g, node).flags & kEntHidden, 0u);
  }
}

// The nodes of a bolt carry the residue latch that a model 16 gunner attacking the seat leaves
// pending at its slot: a node with nothing live between that slot and its own takes the pending
// slot over, each next node from the one before; a thing in between disarms the latch at the first
// node, and the later nodes leave it alone.
TEST(SimVn2ShotTick, BoltNodesCarryOrDisarmThePendingLatch) {
  for (const bool between : {false, true}) {
    SCOPED_TRACE(between ? "a thing in between" : "nothing in between");
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeatId, at_cell(60), at_cell(60, 28), kGroundZ);
    const uint16_t head = *spawn_shot_kind9(w, at_cell(30), at_cell(30), kGroundZ + 500);
    thing(w.g, head).f30 = 512;
    thing(w.g, head).act_life = 0;  // nine nodes, above the gunner
    const uint16_t gunner = *place_test_vn2_mob(w, 16, 84, at_cell(60), at_cell(60), kGroundZ);
    thing(w.g, gunner).f70 = 130;
    thing(w.g, gunner).f146 = kSeatId;
    if (between) spawn_test_thing(w, kClassScenery, 0, at_cell(90), at_cell(90));
    SeatPose pose;
    pose.x = at_cell(60);
    pose.y = at_cell(60, 28);
    pose.z = kGroundZ;
    ruv::test::tick_test_world(w, pose);
    uint16_t last = 0;
    for (size_t i = 1; i < w.g.ent.size(); ++i)
      if (w.g.ent[i].class64 == kClassShot && w.g.ent[i].f70 == 14) last = static_cast<uint16_t>(i);
    ASSERT_GT(last, gunner + (between ? 2 : 1));
    // The bolt's burst, last in the walk, clears the latch's flags; its slot stays where the nodes
    // left it.
    EXPECT_EQ(w.g.m27_v34_slot.slot, between ? gunner : last);
  }
}

TEST(SimVn2ShotTick, BoltInAFullPoolCountsTheNodesItCouldNotMake) {
  struct Bolt {
    std::vector<std::array<int32_t, 3>> nodes;  // by slot
    uint32_t head_rand = 0;
    uint32_t failures = 0;
    size_t made = 0;  // slots taken: the nodes, then the head's impact
  };
  // The head at slot 1 with its nine node steps, and `room` slots left for nodes.
  const auto fire = [](size_t room) {
    World w = make_vn2_test_world();
    const uint16_t head = *spawn_shot_kind9(w, at_cell(30), at_cell(30), kGroundZ + 500);
    thing(w.g, head).f30 = 512;
    thing(w.g, head).act_life = 0;
    while (w.g.free.size() > room) spawn_test_thing(w, kClassScenery, 0, at_cell(50), at_cell(50));
    const uint32_t failures = w.g.exhausted;
    tick_vn2_projectile_mobs(w, head, {});
    Bolt bolt{{}, thing(w.g, head).rand, w.g.exhausted - failures, room - w.g.free.size()};
    for (const Entity& e : w.g.ent)
      if (e.class64 == kClassShot && e.f70 == 14) bolt.nodes.push_back({e.x, e.y, e.z});
    return bolt;
  };
  const Bolt roomy = fire(20);
  ASSERT_EQ(roomy.nodes.size(), 9u);
  ASSERT_EQ(roomy.made, 10u);
  EXPECT_EQ(roomy.failures, 0u);
  for (const size_t room : {0, 1, 4, 8}) {
    SCOPED_TRACE(room);
    const Bolt full = fire(room);
    EXPECT_EQ(full.nodes, std::vector(roomy.nodes.begin(), roomy.nodes.begin() + static_cast<ptrdiff_t>(room)));
    EXPECT_EQ(full.failures, roomy.made - room) << "every thing without a slot counts once";
    EXPECT_EQ(full.head_rand, roomy.head_rand) << "the side counters walk on as with room";
  }
}

// A model 3 projectile leaves one puff a tick behind it, offset by -160 to -32 on each axis from
// where its step took it (not centred), carrying its owner and heading.
TEST(SimVn2ShotTick, SmokeTrailPuffsTrailBehindTheShot) {
  World w = make_vn2_test_world();
  const uint16_t s = *spawn_shot_kind3(w, at_cell(100), at_cell(100), kGroundZ + 4000);
  Entity& shot = thing(w.g, s);
  shot.id24 = 321;
  shot.f30 = shot.f34 = 512;
  shot.act_life = 40;
  int32_t low = 0, high = -1000;
  int puffs = 0;
  for (int tick = 0; tick < 12 && (thing(w.g, s).flags & kEntHidden) == 0; ++tick) {
    std::vector<bool> old(w.g.ent.size());
    for (size_t i = 1; i < w.g.ent.size(); ++i) old[i] = w.g.ent[i].class64 != 0;
    tick_vn2_projectile_mobs(w, s, {});
    const Entity& now = thing(w.g, s);
    for (size_t i = 1; i < w.g.ent.size(); ++i) {
      const Entity& p = w.g.ent[i];
      if (old[i] || p.class64 != kClassEffect || p.model65 != 0) continue;
      ++puffs;
      for (const int32_t d : {int32_t{static_cast<int16_t>(static_cast<uint16_t>(p.x - now.x))},
                              int32_t{static_cast<int16_t>(static_cast<uint16_t>(p.y - now.y))}}) {
        low = std::min(low, d);
        high = std::max(high, d);
      }
      EXPECT_EQ(p.id24, 321);
      EXPECT_EQ(p.f30, now.f30);
      EXPECT_EQ(p.act_life, 4);
      EXPECT_EQ(p.frame88, 3);
      EXPECT_EQ(p.flags & 0x10080u, 0x10080u) << "drifting, and no area damage";
    }
  }
  EXPECT_GE(puffs, 8);
  EXPECT_GE(low, -160);
  EXPECT_LE(high, -32);
}

// ---- Castle balls ----

uint16_t make_castle_ball(World& w, uint16_t x, uint16_t y, uint16_t owner) {
  const uint16_t b = *spawn_vn2_shot(w, 10, x, y, kGroundZ + 2000);
  Entity& e = thing(w.g, b);
  e.f68 = 3;
  e.f69 = 2;
  e.id24 = owner;
  e.dest_x = static_cast<uint16_t>(x + 20000);
  e.dest_y = y;
  e.site_z = kGroundZ;
  return b;
}

TEST(SimVn2ShotTick, CastleBallOutcomes) {
  {  // No site at launch: outcome 0.
    World w = make_vn2_test_world();
    const uint16_t pad = *spawn_test_thing(w, kClassEffect, 45, at_cell(60), at_cell(60), kGroundZ);
    thing(w.g, pad).act_life = 1;
    const uint16_t b = make_castle_ball(w, at_cell(61), at_cell(60), 7);
    tick_vn2_projectile_mobs(w, b, {});
    EXPECT_NE(thing(w.g, b).flags & kEntHidden, 0u);
    EXPECT_EQ(w.g.vn2_castle_lock_mail, (std::vector<SeatMailRow>{{7, 0, 0}}));
  }
  {  // The owner already has a castle: gone on landing, nothing built.
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeatId, at_cell(200), at_cell(200), kGroundZ);
    w.g.castle_reg[w.g.human_seat[0]] = 5;
    const uint16_t b = make_castle_ball(w, at_cell(60), at_cell(60), kSeatId);
    thing(w.g, b).flags |= 0x2;
    thing(w.g, b).act_life = 0;
    const size_t used = w.g.ent.size() - w.g.free.size();
    tick_vn2_projectile_mobs(w, b, {});
    EXPECT_NE(thing(w.g, b).flags & kEntHidden, 0u);
    EXPECT_EQ(w.g.ent.size() - w.g.free.size(), used);
    EXPECT_TRUE(w.g.vn2_castle_lock_mail.empty());
  }
  {  // Nothing could be built on landing (no free slot): outcome 1, the ball stays.
    World w = make_vn2_test_world({.pool_slots = 8});
    ruv::test::install_vn2_test_castles(w);
    const uint16_t b = make_castle_ball(w, at_cell(60), at_cell(60), 7);
    thing(w.g, b).flags |= 0x2;
    thing(w.g, b).act_life = 0;
    while (spawn_test_thing(w, kClassScenery, 0, at_cell(90), at_cell(90))) {
    }
    tick_vn2_projectile_mobs(w, b, {});
    EXPECT_EQ(thing(w.g, b).flags & kEntHidden, 0u);
    EXPECT_EQ(w.g.vn2_castle_lock_mail, (std::vector<SeatMailRow>{{7, 1, 0}}));
  }
}

// A ball whose flight steps run out lands where it is and builds what its f68 and f69 name, owned
// by its owner; any other pair builds nothing and leaves the ball in flight.
TEST(SimVn2ShotTick, CastleBallBuildsForItsOwnerOnLanding) {
  struct Case {
    uint8_t what, kind;
    std::optional<std::pair<uint8_t, uint8_t>> built;  // class and model
  };
  const Case cases[] = {{3, 2, std::pair<uint8_t, uint8_t>{kClassWizard, 2}},
                        {10, 43, std::pair<uint8_t, uint8_t>{kClassEffect, 43}},
                        {10, 42, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.what) + "/" + std::to_string(c.kind));
    World w = make_vn2_test_world();
    ruv::test::install_vn2_test_castles(w);
    const uint16_t b = make_castle_ball(w, at_cell(60), at_cell(60), 7);
    thing(w.g, b).f68 = c.what;
    thing(w.g, b).f69 = c.kind;
    thing(w.g, b).flags |= 0x2;
    thing(w.g, b).act_life = 0;
    std::vector<uint16_t> before;
    for (size_t i = 1; i < w.g.ent.size(); ++i)
      if (w.g.ent[i].class64 != 0) before.push_back(static_cast<uint16_t>(i));
    tick_vn2_projectile_mobs(w, b, {});
    std::optional<uint16_t> made;
    for (size_t i = 1; i < w.g.ent.size(); ++i) {
      const Entity& e = w.g.ent[i];
      if (!c.built || e.class64 != c.built->first || e.model65 != c.built->second) continue;
      if (std::find(before.begin(), before.end(), i) == before.end()) made = static_cast<uint16_t>(i);
    }
    EXPECT_EQ(made.has_value(), c.built.has_value());
    if (made) {
      EXPECT_EQ(thing(w.g, *made).id24, 7);
    }
    EXPECT_EQ((thing(w.g, b).flags & kEntHidden) != 0, c.built.has_value());
    EXPECT_TRUE(w.g.vn2_castle_lock_mail.empty());
  }
}

// The world tick of a castle ball's world, the seat parked far away; the ball's positions, one per
// tick, until it is done (at most 200 ticks).
std::vector<Position> fly_castle_ball(World& w, uint16_t b) {
  place_test_vn2_seat(w, 0, kSeatId, at_cell(250), at_cell(250), kGroundZ);
  SeatPose pose;
  pose.x = pose.y = at_cell(250);
  pose.z = kGroundZ;
  std::vector<Position> path;
  for (int tick = 0; tick < 200 && (thing(w.g, b).flags & kEntHidden) == 0; ++tick) {
    ruv::test::tick_test_world(w, pose);
    const Entity& e = thing(w.g, b);
    path.push_back({static_cast<int16_t>(e.x), static_cast<int16_t>(e.y), e.z});
  }
  return path;
}

std::optional<uint16_t> castle_of(const World& w, uint16_t owner) {
  for (size_t i = 1; i < w.g.ent.size(); ++i)
    if (w.g.ent[i].class64 == kClassWizard && w.g.ent[i].model65 == 2 && w.g.ent[i].id24 == owner)
      return static_cast<uint16_t>(i);
  return std::nullopt;
}

// A castle ball climbing toward a point above a cave ceiling lands at the ceiling plane's height
// less its half height, and the castle stands below that point.
TEST(SimVn2ShotTick, CastleBallLandsUnderTheCeilingPlane) {
  World w = make_vn2_test_world({.cave = true});
  std::fill(w.g.t.ceiling.begin(), w.g.t.ceiling.end(), uint8_t{120});  // 3840 units
  ruv::test::install_vn2_test_castles(w);
  const uint16_t b = make_castle_ball(w, at_cell(60), at_cell(60), kSeatId);
  thing(w.g, b).site_z = 20000;
  const int32_t top = 120 * 32 - thing(w.g, b).f84;
  const std::vector<Position> path = fly_castle_ball(w, b);
  ASSERT_NE(thing(w.g, b).flags & kEntHidden, 0u) << "landed";
  EXPECT_EQ(path.back().z, top);
  for (size_t i = 0; i + 1 < path.size(); ++i) EXPECT_LE(path[i].z, top) << i;
  EXPECT_TRUE(castle_of(w, kSeatId));
}

// A ball for a site that flies up to another building's no-build zone lands one step back, where it
// was, and builds its castle there.
TEST(SimVn2ShotTick, CastleBallStepsBackFromAnotherBuildingsZone) {
  World w = make_vn2_test_world({.pool_slots = 128});
  ruv::test::install_vn2_test_castles(w);
  const uint16_t house = *spawn_test_thing(w, kClassEffect, 45, at_cell(100), at_cell(60), kGroundZ);
  thing(w.g, house).act_life = 1000;
  thing(w.g, house).f80 = thing(w.g, house).f82 = 512;
  const uint16_t b = make_castle_ball(w, at_cell(60), at_cell(60), kSeatId);
  thing(w.g, b).site_z = thing(w.g, b).z;  // level flight toward the site, due east
  thing(w.g, b).f30 = thing(w.g, b).f34 = 512;
  const std::vector<Position> path = fly_castle_ball(w, b);
  ASSERT_NE(thing(w.g, b).flags & kEntHidden, 0u) << "landed";
  ASSERT_GE(path.size(), 2u);
  const Position before = path[path.size() - 2], landed = path.back();
  EXPECT_LE(std::abs(static_cast<uint16_t>(landed.x) - static_cast<uint16_t>(before.x)), 1);
  EXPECT_LE(std::abs(static_cast<uint16_t>(landed.y) - static_cast<uint16_t>(before.y)), 1);
  EXPECT_EQ(landed.z, before.z);
  EXPECT_LT(static_cast<uint16_t>(landed.x), at_cell(100) - 512 - 2560) << "short of the zone";
  EXPECT_GT(static_cast<uint16_t>(landed.x) + 384, at_cell(100) - 512 - 2560) << "a step from it";
  EXPECT_TRUE(castle_of(w, kSeatId));
}

TEST(DISABLED_SimVn2ShotTickChild, CastleBallSpeed) {
  World w = make_vn2_test_world();
  const uint16_t b = make_castle_ball(w, at_cell(60), at_cell(60), 7);
  Entity& e = thing(w.g, b);
  e.flags |= 0x2;
  e.f126 = 99;
  e.f128 = 100;
  tick_vn2_projectile_mobs(w, b, {});
  child_report(std::to_string(thing(w.g, b).f126));
}

TEST(SimVn2ShotTick, CastleBallSpeedStepSwitch) {
  const auto plain = run_child_test("DISABLED_SimVn2ShotTickChild.CastleBallSpeed", {});
  EXPECT_EQ(plain.out, "101\n");
  const auto exact = run_child_test("DISABLED_SimVn2ShotTickChild.CastleBallSpeed", {{"RUV_NO_VN2_CASTLE_BALL_SPEED_STEP", ""}});
  EXPECT_EQ(exact.out, "100\n");
}

// ---- Archers ----

TEST(SimVn2ShotTick, ArcherArrowAttack) {
  World w = make_vn2_test_world();
  place_test_vn2_seat(w, 0, kSeatId, at_cell(60), at_cell(50), kGroundZ);
  const uint16_t archer = *place_test_vn2_mob(w, 15, 83, at_cell(60), at_cell(60), kGroundZ);
  thing(w.g, archer).f84 = 100;
  ASSERT_TRUE(archer_arrow_attack(w, archer, kSeatId, {}));
  const uint16_t arrow = static_cast<uint16_t>(archer + 1);
  const Entity& a = thing(w.g, arrow);
  EXPECT_EQ(a.model65, 13);
  EXPECT_EQ(a.f30, 0) << "due north";
  EXPECT_EQ(a.z, kGroundZ + 50);
  EXPECT_EQ(a.f44, 250);
  EXPECT_EQ(a.f66, 3);
  EXPECT_EQ(a.f67, 0);
  EXPECT_EQ(w.g.player_danger[0], 100);
  EXPECT_FALSE(archer_arrow_attack(w, archer, 0, {})) << "no target";
}

// ---- Models 16 and 17 ----

TEST(SimVn2Roster, M16BurstStartsWithinTheCone) {
  for (const uint16_t heading : {226, 227, 1822}) {
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeatId, at_cell(60), at_cell(60, 28), kGroundZ);
    const uint16_t n = *place_test_vn2_mob(w, 16, 84, at_cell(60), at_cell(60), kGroundZ, heading, 0);
    Entity& e = thing(w.g, n);
    e.f70 = 130;
    e.f146 = kSeatId;
    e.f63 = 0;
    tick_vn2_m16(w, n, {});
    const bool burst = heading != 227;
    EXPECT_EQ(thing(w.g, n).f26, burst ? 15 : 0) << heading;
    EXPECT_EQ(w.g.player_danger[0], burst ? 100 : 0);
    thing(w.g, n).f63 = 1;
    tick_vn2_m16(w, n, {});
    EXPECT_EQ(count_shots(w, 0), burst ? 1u : 0u);
  }
}

// Without a target the model 16 gunner returns to its seek state only when the tick context's
// pose flag A reads 1 and its status flag 0.
TEST(SimVn2Roster, M16WithoutATargetSeeksAgainByTheContextFlags) {
  struct Case {
    uint8_t pose_flag_a, status_flag, state;
  };
  for (const Case& c : {Case{0, 0, 130}, Case{1, 0, 129}, Case{1, 1, 130}, Case{2, 0, 130}}) {
    World w = make_vn2_test_world();
    const uint16_t n = *place_test_vn2_mob(w, 16, 84, at_cell(60), at_cell(60), kGroundZ, 0, 0);
    thing(w.g, n).f70 = 130;
    thing(w.g, n).f146 = 0;
    TickContext context;
    context.pose_flag_a = c.pose_flag_a;
    context.status_flag = c.status_flag;
    tick_vn2_m16(w, n, context);
    EXPECT_EQ(thing(w.g, n).f70, c.state) << int{c.pose_flag_a} << " " << int{c.status_flag};
  }
}

TEST(SimVn2Roster, M17LeapsOrShootsByDistance) {
  struct Case {
    int distance;
    uint8_t f71;
    uint8_t state;
    size_t shots;
  };
  const int reach = vn2_mob_type_row(85)[kMobScanRadius];
  const Case cases[] = {{1791, 1, 138, 0}, {1792, 0, 138, 1}, {reach, 0, 137, 0}};
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeatId, at_cell(120), static_cast<uint16_t>(at_cell(120) - c.distance), kGroundZ);
    const uint16_t n = *place_test_vn2_mob(w, 17, 85, at_cell(120), at_cell(120), kGroundZ);
    Entity& e = thing(w.g, n);
    e.f70 = 138;
    e.f146 = kSeatId;
    e.f63 = 0;
    tick_vn2_m17(w, n, {});
    EXPECT_EQ(thing(w.g, n).f71, c.f71) << c.distance;
    EXPECT_EQ(thing(w.g, n).f70, c.state) << c.distance;
    EXPECT_EQ(w.g.ent.size() - w.g.free.size() - 2, c.shots) << c.distance;
  }
}

TEST(SimVn2Roster, M17LeapHeights) {
  World w = make_vn2_test_world();
  place_test_vn2_seat(w, 0, kSeatId, at_cell(120), at_cell(60), kGroundZ);
  const uint16_t n = *place_test_vn2_mob(w, 17, 87, at_cell(120), at_cell(120), kGroundZ + 2000);
  Entity& e = thing(w.g, n);
  e.f70 = 138;
  e.f146 = kSeatId;
  e.f71 = 2;
  e.f26 = 0;
  e.f126 = 100;
  e.f130 = 20;
  e.f63 = 1;
  std::vector<int> rises, speeds;
  for (int t = 0; t < 10; ++t) {
    const int before = thing(w.g, n).z;
    tick_vn2_m17(w, n, {});
    rises.push_back(thing(w.g, n).z - before);
    speeds.push_back(thing(w.g, n).f126);
  }
  EXPECT_EQ(rises, (std::vector<int>{192, 96, 48, 24, 12, -24, -48, -96, -192, -192}));
  EXPECT_EQ(speeds, (std::vector<int>{92, 84, 76, 68, 60, 52, 44, 36, 28, 20}));
}

// ---- Models 16 and 17 in the world tick ----

// The world tick with the seat parked far from everything.
void tick_far(World& w) {
  place_test_vn2_seat(w, 0, kSeatId, at_cell(250), at_cell(250), kGroundZ);
  SeatPose pose;
  pose.x = pose.y = at_cell(250);
  pose.z = kGroundZ;
  ruv::test::tick_test_world(w, pose);
}

// A model 16 gunner of the level build seeks in state 129 and, on a tick of its seek period, takes
// the nearest house within its scan radius as its target; one beyond the radius it never takes.
TEST(SimVn2Roster, M16SeeksTheNearestHouseInItsRadius) {
  struct Case {
    const char* name;
    std::vector<int> houses;  // east of the gunner, in radii / 4
    int taken;                // index into houses, -1 none
  };
  const Case cases[] = {{"the nearer of two", {3, 2}, 1}, {"beyond the radius", {5}, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w = make_vn2_test_world({.pool_slots = 64});
    ruv::test::install_vn2_test_houses(w);
    const uint16_t n = *ruv::test::populate_test_vn2_creature(w, 16, 60, 60);
    ASSERT_EQ(thing(w.g, n).f70, 129);
    const MobTypeRow& row = vn2_mob_type_row(thing(w.g, n).type_row);
    const int radius = row[kMobScanRadius];
    const int period = row[kMobThinkPeriod] + 1;
    ASSERT_GT(radius, 2000);
    std::vector<uint16_t> houses;
    for (const int quarters : c.houses) {
      const uint16_t h = *spawn_vn2_effect_kind45(w, static_cast<uint16_t>(at_cell(60) + radius * quarters / 4), at_cell(60),
                                                   ruv::test::kVn2TestDwelling);
      thing(w.g, h).f70 = 52;
      houses.push_back(h);
    }
    for (int tick = 0; tick <= period && thing(w.g, n).f70 == 129; ++tick) tick_far(w);
    if (c.taken < 0) {
      EXPECT_EQ(thing(w.g, n).f70, 129);
    } else {
      EXPECT_EQ(thing(w.g, n).f70, 130);
      EXPECT_EQ(thing(w.g, n).f146, houses[static_cast<size_t>(c.taken)]);
    }
  }
}

// A model 17 leaper 1000 from the seat it attacks leaps; on the tick after it lands it walks at its
// slow speed on row 85, stays in the landing sub-state 4 for 19 ticks in all, and then aims again
// at its fast speed.
TEST(SimVn2Roster, M17LandsAndAimsAgainAfterNineteenTicks) {
  World w = make_vn2_test_world();
  const uint16_t n = *ruv::test::populate_test_vn2_creature(w, 17, 120, 120);
  Entity& e = thing(w.g, n);
  e.f70 = 138;
  e.f146 = kSeatId;
  place_test_vn2_seat(w, 0, kSeatId, at_cell(120), static_cast<uint16_t>(at_cell(120) - 1000), kGroundZ);
  SeatPose pose;
  pose.x = at_cell(120);
  pose.y = static_cast<uint16_t>(at_cell(120) - 1000);
  pose.z = kGroundZ;
  std::vector<uint8_t> subs;
  int landed_at = -1;
  bool flew = false;
  for (int tick = 0; tick < 300 && !(landed_at >= 0 && subs.back() != 4); ++tick) {
    ruv::test::tick_test_world(w, pose);
    const Entity& m = thing(w.g, n);
    subs.push_back(m.f71);
    flew = flew || m.f71 == 2 || m.f71 == 3;
    if (m.f71 == 4 && landed_at < 0) {
      landed_at = tick;
      EXPECT_EQ(m.f26, 18);
    } else if (landed_at >= 0 && tick == landed_at + 1) {
      EXPECT_EQ(m.type_row, 85);
      EXPECT_EQ(m.f126, m.f130);
    }
  }
  EXPECT_TRUE(flew);
  ASSERT_GE(landed_at, 0);
  EXPECT_EQ(std::count(subs.begin(), subs.end(), uint8_t{4}), 19);
  EXPECT_EQ(subs.back(), 0);
  EXPECT_EQ(thing(w.g, n).f126, thing(w.g, n).f128);
  EXPECT_EQ(thing(w.g, n).f70, 138);
}

}  // namespace

}  // namespace vn2_shot_tick_test
