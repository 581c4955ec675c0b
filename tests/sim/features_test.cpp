#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/effects.hpp"
#include "sim/engine/features.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/tick.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace features_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::install_castle_shapes;
using ruv::test::map_cell;
using ruv::test::solid_test_shape;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;
using ruv::test::TestShape;
using ruv::test::add_test_vaskel;



// A first-game world on land (class 1 everywhere) of height `ground`, with the test search grid.
World land_world(uint8_t ground = 30) {
  World w = make_test_world({.pool_slots = 300, .ground = ground});
  for (auto& a : w.g.t.angle) a = 1;
  w.g.assets.rings = ruv::test::chebyshev_rings();
  return w;
}

uint16_t feature(World& w, uint8_t state, int column, int row, int16_t z = 0, uint8_t model = 10) {
  const uint16_t s = *spawn_test_thing(w, kClassEffect, model, static_cast<uint16_t>(column * 256),
                                       static_cast<uint16_t>(row * 256), z);
  thing(w.g, s).f70 = state;
  return s;
}

bool hidden(const World& w, uint16_t s) { return (thing(w.g, s).flags & kEntHidden) != 0; }

// ---- Castle site leveler (43) ----

struct SiteWorld {
  World w = land_world(30);
  uint16_t castle = 0, worker = 0;
  SiteWorld(uint8_t state, int16_t z, uint8_t model = 41) {
    install_castle_shapes(w, {solid_test_shape(1, 1, 7), solid_test_shape(3, 3, 17), solid_test_shape(5, 5, 7)});
    castle = *spawn_test_thing(w, kClassWizard, 2, 50 * 256, 50 * 256, 0);
    worker = feature(w, state, 50, 50, z, model);
    thing(w.g, worker).link42 = castle;
  }
  void tick() { tick_feature_thing(w, worker, nullptr); }
};

TEST(SimFeatureTick, LevelerFollowedToItsFinish) {
  SiteWorld s(43, 10 * 32);  // base 10, target = mean of the ground around the footprint = 30
  thing(s.w.g, s.worker).f71 = 1;  // 3 x 3 footprint from (49, 49)
  TerrainPlanes& t = s.w.g.t;
  t.angle[map_cell(49, 49)] = kAngleLocked | 1;
  s.tick();
  Entity& e = thing(s.w.g, s.worker);
  EXPECT_EQ(e.f26, 10);
  EXPECT_EQ(e.f28, 10);
  EXPECT_EQ(e.f44, 30);
  EXPECT_EQ(t.height[map_cell(50, 50)], 30) << "the first call only takes targets";
  // Ten steps of (30 - 10) / 10 = 2 on every footprint cell.
  for (int step = 1; step <= 10; ++step) {
    s.tick();
    EXPECT_EQ(t.height[map_cell(50, 50)], 30 + 2 * step) << step;
    EXPECT_EQ(t.height[map_cell(51, 51)], 30 + 2 * step) << step;
    EXPECT_EQ(t.height[map_cell(52, 50)], 30) << "outside the footprint";
  }
  EXPECT_EQ(e.f26, -10);
  EXPECT_EQ(e.f28, 30);
  EXPECT_EQ(t.angle[map_cell(49, 49)] & (kAngleLocked | kAngleCovered), kAngleCovered) << "unlocked and covered";
  for (int wait = 1; wait <= 9; ++wait) s.tick();  // -10 .. -2
  EXPECT_EQ(e.f26, -1);
  s.tick();  // -1: covered cells are locked
  EXPECT_EQ(e.f26, 0);
  EXPECT_EQ(t.angle[map_cell(49, 49)] & (kAngleLocked | kAngleCovered), kAngleLocked);
  EXPECT_FALSE(hidden(s.w, s.worker));
  s.tick();  // finish
  EXPECT_TRUE(hidden(s.w, s.worker));
  EXPECT_EQ(thing(s.w.g, s.castle).f59, 2);
  EXPECT_EQ(thing(s.w.g, s.castle).site_z, 30 * 32);
  EXPECT_EQ(t.height[map_cell(50, 50)], 50) << "the band around the footprint is smoothed, not the footprint";
}

TEST(SimFeatureTick, LevelerFinishesEarlyOnAFlatSiteOrABusyCastle) {
  SiteWorld flat(43, 30 * 32);  // base equals the target
  thing(flat.w.g, flat.worker).f71 = 1;
  flat.tick();
  EXPECT_EQ(thing(flat.w.g, flat.worker).f26, 0);
  flat.tick();
  EXPECT_TRUE(hidden(flat.w, flat.worker));

  SiteWorld busy(43, 10 * 32);
  thing(busy.w.g, busy.worker).f71 = 1;
  busy.tick();
  thing(busy.w.g, busy.castle).f50 = 5;
  busy.tick();
  EXPECT_TRUE(hidden(busy.w, busy.worker));
  EXPECT_EQ(busy.w.g.t.height[map_cell(50, 50)], 30) << "no step was taken";
  EXPECT_EQ(thing(busy.w.g, busy.castle).site_z, 10 * 32);
}

// ---- Castle painter (44) ----

TEST(SimFeatureTick, PainterFollowedToItsFinish) {
  struct Case {
    uint8_t model;
    uint32_t flags;
    int ticks;
  };
  // Model 42 without flag 0x10000 waits 25 ticks after painting, the others 1.
  for (const Case& c : {Case{41, 0, 20}, Case{42, 0x10000, 20}, Case{42, 0, 44}}) {
    SiteWorld s(44, 10 * 32, c.model);  // base 10
    Entity& e = thing(s.w.g, s.worker);
    e.f71 = 2;  // levels 1 (3 x 3 of code 17: base) and 2 (5 x 5 of code 7: base)
    e.flags |= c.flags;
    TerrainPlanes& t = s.w.g.t;
    t.height[map_cell(48, 48)] = 0;  // a bare corner cell of the 5 x 5 footprint
    t.angle[map_cell(48, 48)] = 0;
    t.angle[map_cell(52, 52)] = kAngleCovered | 1;
    int ticks = 0;
    int last = t.height[map_cell(50, 50)];
    while (!hidden(s.w, s.worker) && ticks < 100) {
      s.tick();
      ++ticks;
      const int now = t.height[map_cell(50, 50)];
      EXPECT_LE(now, last) << "heights only move toward the target";
      last = now;
      if (ticks == 18) {
        // After the last painting step (n = 1) every shaped cell stands at its target.
        for (int y = 48; y <= 52; ++y)
          for (int x = 48; x <= 52; ++x) EXPECT_EQ(t.height[map_cell(x, y)], 10) << x << "," << y;
        EXPECT_EQ(t.angle[map_cell(48, 48)] & kAngleClass, 1) << "a cell at height 0 gets a class";
      }
    }
    EXPECT_EQ(ticks, c.ticks) << int{c.model};
    EXPECT_EQ(thing(s.w.g, s.castle).f59, 5);
    EXPECT_EQ(t.height[map_cell(53, 50)], 30) << "outside the footprint";
  }
}

TEST(SimFeatureTick, PainterOfABusyCastleNeverPaintsButFinishes) {
  SiteWorld s(44, 10 * 32, 41);
  thing(s.w.g, s.worker).f71 = 2;
  thing(s.w.g, s.castle).f50 = 1;
  s.w.g.t.angle[map_cell(49, 49)] = kAngleCovered | 1;
  int ticks = 0;
  while (!hidden(s.w, s.worker) && ticks < 100) {
    s.tick();
    ++ticks;
  }
  EXPECT_EQ(ticks, 20);
  EXPECT_EQ(s.w.g.t.height[map_cell(50, 50)], 30);
  EXPECT_EQ(s.w.g.t.angle[map_cell(49, 49)] & (kAngleLocked | kAngleCovered), kAngleLocked);
  EXPECT_EQ(thing(s.w.g, s.castle).f59, 5);
}

// ---- Fire spreader (15) ----

TEST(SimFeatureTick, SpreaderDiesOnItsNinthWaterTick) {
  World w = land_world();
  std::fill(w.g.t.angle.begin(), w.g.t.angle.end(), 0);  // all water
  const uint16_t s = feature(w, 15, 128, 128, 100);
  Entity& e = thing(w.g, s);
  e.act_life = 128;
  e.f80 = 0x400;
  uint16_t heading = e.f30;
  for (int tick = 1; tick <= 9; ++tick) {
    const uint16_t x = e.x, y = e.y;
    tick_feature_thing(w, s, nullptr);
    EXPECT_EQ(e.f26, tick);
    if (tick == 9) break;
    ASSERT_FALSE(hidden(w, s)) << tick;
    const int turn = ((e.f30 - heading + 1024) & 2047) - 1024;
    EXPECT_TRUE(turn >= -45 && turn <= 45) << turn;
    heading = e.f30;
    EXPECT_EQ(static_cast<uint16_t>(e.x - x), static_cast<uint16_t>(SIN_TABLE[e.f30] >> 8));
    EXPECT_EQ(static_cast<uint16_t>(y - e.y), static_cast<uint16_t>(COS_TABLE[e.f30] >> 8));
  }
  EXPECT_TRUE(hidden(w, s));
  // A flame at each new position of the eight live ticks, with the spreader's box.
  int flames = 0;
  for (const Entity& f : w.g.ent)
    if (f.class64 == kClassEffect && f.model65 == 11) {
      ++flames;
      EXPECT_EQ(f.act_life, 10);
      EXPECT_EQ(f.f80, 0x400);
    }
  EXPECT_EQ(flames, 8);

  // Over land the counter falls back, so it lives until its life runs out.
  World land = land_world();
  const uint16_t l = feature(land, 15, 128, 128);
  thing(land.g, l).act_life = 3;
  for (int tick = 0; tick < 4; ++tick) tick_feature_thing(land, l, nullptr);
  EXPECT_FALSE(hidden(land, l));
  tick_feature_thing(land, l, nullptr);
  EXPECT_TRUE(hidden(land, l));
}

// ---- Castle ball (45) ----

struct BallWorld {
  World w;
  uint16_t castle = 0, ball = 0;
  static constexpr uint16_t kOwner = 321;
  BallWorld(GameId game, uint16_t castle_x) : w(make_test_world({.game = game, .pool_slots = 50})) {
    castle = *spawn_test_thing(w, kClassWizard, 2, castle_x, 0x4000, 0);
    Entity& c = thing(w.g, castle);
    c.id24 = kOwner;
    c.f26 = 1;
    c.f80 = c.f82 = 600;
    c.f84 = 300;
    c.mail5 = {99, 7, 0};
    ball = feature(w, 45, 0x40, 0x40, 100, 43);
    Entity& b = thing(w.g, ball);
    b.x = b.y = 0x4000;
    b.id24 = kOwner;
    b.act_life = 8;
    b.frames89 = 3;
    b.f80 = b.f82 = b.f84 = 0x200;
  }
};

TEST(SimFeatureTick, CastleBallHitsOrMisses) {
  {
    BallWorld hit(GameId::vn1, 0x4100);
    setenv("RUV_CASTLE_PIN_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    tick_feature_thing(hit.w, hit.ball, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("RUV_CASTLE_PIN_TRACE");
    EXPECT_EQ(thing(hit.w.g, hit.castle).mail5, (MailSlot{10, BallWorld::kOwner, 0}));
    EXPECT_TRUE(hidden(hit.w, hit.ball));
    EXPECT_EQ(thing(hit.w.g, hit.ball).frame88, 1);
    const std::string slot = std::to_string(hit.ball);
    EXPECT_EQ(err, "[pin] t=0 token slot " + slot + " tick: life=8 flags=0xc own=321\n[pin] t=0 token slot " + slot +
                       ": HIT castle " + std::to_string(hit.castle) + "\n");
  }
  {
    BallWorld miss(GameId::vn1, 0x6000);
    const uint16_t token = *spawn_test_thing(miss.w, kClassVn1Spell, 16, 0x100, 0x100);
    thing(miss.w.g, token).f144 = BallWorld::kOwner;
    thing(miss.w.g, token).f26 = 77;
    setenv("RUV_CASTLE_PIN_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    tick_feature_thing(miss.w, miss.ball, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("RUV_CASTLE_PIN_TRACE");
    EXPECT_EQ(thing(miss.w.g, token).f26, 0) << "the owner's castle token is reset";
    EXPECT_EQ(thing(miss.w.g, miss.castle).mail5, (MailSlot{99, 7, 0}));
    EXPECT_TRUE(hidden(miss.w, miss.ball));
    EXPECT_NE(err.find(": MISS own=321 castle=Some(" + std::to_string(miss.castle) + ")\n"), std::string::npos) << err;
  }
  {
    BallWorld unlevelled(GameId::vn1, 0x4100);
    thing(unlevelled.w.g, unlevelled.castle).f26 = 0;  // a castle of level 0 is not the owner's castle
    tick_feature_thing(unlevelled.w, unlevelled.ball, nullptr);
    EXPECT_EQ(thing(unlevelled.w.g, unlevelled.castle).mail5.amt, 99);
  }
  {
    // Second game: the castle comes from the castle register; a miss queues the castle-cast latch.
    BallWorld vn2(GameId::vn2, 0x4100);
    tick_feature_thing(vn2.w, vn2.ball, nullptr);
    EXPECT_EQ(vn2.w.g.vn2_castle_lock_mail, (std::vector<SeatMailRow>{{BallWorld::kOwner, 0, 0}}));
    EXPECT_TRUE(hidden(vn2.w, vn2.ball));
  }
  {
    BallWorld spent(GameId::vn1, 0x4100);
    thing(spent.w.g, spent.ball).act_life = -1;
    tick_feature_thing(spent.w, spent.ball, nullptr);
    EXPECT_TRUE(hidden(spent.w, spent.ball));
    EXPECT_EQ(thing(spent.w.g, spent.castle).mail5.amt, 99) << "a spent ball delivers nothing";
  }
}

// ---- One-shot lines ----

TEST(SimFeatureTick, WallAndGroundLines) {
  struct Case {
    uint8_t state;
    int32_t width;
    int16_t count;
    std::set<std::pair<int, int>> locked, raised;
  };
  // At cell (10, 20); width 1.
  const std::vector<Case> cases = {
      {27, 1, 1, {{9, 22}, {11, 22}, {9, 21}, {11, 21}}, {{10, 22}, {10, 21}}},
      {28, 1, 1, {{9, 20}, {11, 20}, {9, 21}, {11, 21}}, {{10, 20}, {10, 21}}},
      {29, 1, 2, {{10, 19}, {11, 19}, {10, 21}, {11, 21}}, {{10, 20}, {11, 20}}},
      {27, 0, 2, {{9, 22}, {10, 22}, {9, 21}, {10, 21}}, {}},
      {29, 1, 0, {}, {}},
  };
  for (const Case& c : cases) {
    World w = land_world(10);
    const uint16_t s = feature(w, c.state, 10, 20);
    thing(w.g, s).act_life = c.width;
    thing(w.g, s).f26 = c.count;
    tick_feature_thing(w, s, nullptr);
    EXPECT_TRUE(hidden(w, s));
    std::set<std::pair<int, int>> locked, raised;
    for (int y = 15; y < 26; ++y)
      for (int x = 5; x < 16; ++x) {
        if (w.g.t.angle[map_cell(x, y)] & kAngleLocked) locked.insert({x, y});
        if (w.g.t.height[map_cell(x, y)] == 58) raised.insert({x, y});
      }
    EXPECT_EQ(locked, c.locked) << int{c.state} << " width " << c.width;
    EXPECT_EQ(raised, c.raised) << int{c.state} << " width " << c.width;
  }

  World w = land_world(10);
  std::fill(w.g.t.angle.begin(), w.g.t.angle.end(), 0);
  const uint16_t s = feature(w, 32, 254, 7);
  thing(w.g, s).f26 = 3;
  thing(w.g, s).f30 = 0x101;  // step 1 column (low byte)
  thing(w.g, s).f32 = 0xFE;   // step -2 rows
  tick_feature_thing(w, s, nullptr);
  EXPECT_TRUE(hidden(w, s));
  for (auto [x, y] : {std::pair{254, 7}, {255, 5}, {0, 3}}) EXPECT_EQ(w.g.t.angle[map_cell(x, y)] & 0x0F, 1) << x;
  EXPECT_EQ(w.g.t.angle[map_cell(1, 1)] & 0x0F, 0) << "three cells only";
}

// ---- Countdown states ----

TEST(SimFeatureTick, RisingGroundMailsUntilItsLifeRunsOut) {
  World w = land_world(30);
  const uint16_t s = feature(w, 9, 40, 40);
  thing(w.g, s).act_life = 1;
  thing(w.g, s).f80 = 0x0300;
  thing(w.g, s).f26 = 11;  // rings up to f26 / 6 = 2 once incremented
  const TickContext context{};
  uint32_t r = thing(w.g, s).rand;
  tick_feature_thing(w, s, &context);  // life 1: raises rings 0..2 by rand mod 9, sound 10
  r = r * 9377u + 9439u;
  EXPECT_EQ(w.g.t.height[map_cell(40, 40)], 30 + r % 9);
  tick_feature_thing(w, s, &context);  // life 0: once more
  EXPECT_EQ(w.g.sounds.size(), 2u);
  EXPECT_FALSE(hidden(w, s));
  const std::vector<uint8_t> before = w.g.t.height;
  tick_feature_thing(w, s, &context);  // spent: the last deformation (ring 0 only) and the end entity
  EXPECT_TRUE(hidden(w, s));
  EXPECT_EQ(w.g.t.height, before) << "a deformation of ring 0 alone changes no cell";
  EXPECT_EQ(w.g.sounds.size(), 2u);
  std::optional<uint16_t> end;
  for (uint16_t k = 1; k < w.g.ent.size(); ++k)
    if (w.g.ent[k].class64 == kClassEffect && w.g.ent[k].f70 == 18) end = k;
  ASSERT_TRUE(end);
  EXPECT_EQ(thing(w.g, *end).z, terrain_height_at(w.g.t.height, 40 * 256, 40 * 256));
  EXPECT_EQ(thing(w.g, *end).max_life, 10000u);
  EXPECT_EQ(thing(w.g, *end).id24, thing(w.g, s).id24);
}

TEST(SimFeatureTick, FlameTrailAndQuakeStopOverWater) {
  for (uint8_t state : {11, 34, 55}) {
    World w = land_world();
    const uint16_t s = feature(w, state, 60, 60);
    thing(w.g, s).act_life = 5;
    thing(w.g, s).f80 = 0x0200;
    w.g.t.angle[map_cell(60, 60)] = kAngleVariant;  // water with a variant: low nibble 0
    const uint32_t before = thing(w.g, s).flags;
    tick_feature_thing(w, s, nullptr);
    EXPECT_TRUE(hidden(w, s)) << int{state};
    EXPECT_EQ(thing(w.g, s).flags, before | kEntHidden) << int{state};
  }
  // On land a trail leaves a flame and drifts f126 along its heading.
  World w = land_world();
  const uint16_t s = feature(w, 34, 60, 60);
  Entity& e = thing(w.g, s);
  e.act_life = 5;
  e.f126 = 256;
  e.f30 = 512;  // toward +x
  tick_feature_thing(w, s, nullptr);
  EXPECT_EQ(e.x, 61 * 256);
  EXPECT_EQ(e.y, 60 * 256);
  int flames = 0;
  for (const Entity& f : w.g.ent)
    if (f.class64 == kClassEffect && f.model65 == 11) {
      ++flames;
      EXPECT_EQ(f.x, 60 * 256);
      EXPECT_EQ(f.act_life, 2);
      EXPECT_EQ(f.f80, 0x900);
    }
  EXPECT_EQ(flames, 1);
}

// ---- Pit (10) and flame (11) in the world tick ----

// A first-game world on land of height 30 whose seat 0 rides its vaskel far from the feature
// things (at cell (10, 10)), ticked as the game ticks it.
struct FeatureTickWorld {
  World w = land_world(30);
  std::vector<TickInput> inputs = std::vector<TickInput>(1);
  FeatureTickWorld() {
    add_test_vaskel(w, 0, 10 * 256, 10 * 256, 30 * 32);
    inputs[0].pose = TickPose{10 * 256, 10 * 256, 30 * 32, 0, 0, 0};
  }
  void tick() { world_tick_core(w, inputs); }
  uint8_t height(int column, int row) const { return w.g.t.height[map_cell(column, row)]; }
};

// A pit digs the rings of its radius (2: rings 0 and 1, and ring 2 without its last offset) by
// rand mod 7 (6 for a word of 1000), strictly: over water, or on a locked cell, it digs nothing.
// Either way it ends on its first tick and is reaped on the next.
TEST(SimFeatureTick, PitDigsItsRingsOnceOverLand) {
  struct Case {
    const char* what;
    uint8_t centre_angle;  // the angle byte of the pit's cell
    uint8_t dug;           // the depth dug
  };
  const Case cases[] = {{"land", 1, 6}, {"water", 0, 0}, {"a locked cell stops the dig", 0x81, 0}};
  for (const Case& c : cases) {
    FeatureTickWorld f;
    f.w.g.t.angle[map_cell(60, 60)] = c.centre_angle;
    const uint16_t pit = feature(f.w, 10, 60, 60);
    thing(f.w.g, pit).f80 = 0x0200;
    thing(f.w.g, pit).rand = 1000;
    f.tick();
    EXPECT_TRUE(hidden(f.w, pit)) << c.what;
    EXPECT_EQ(f.height(60, 60), 30 - c.dug) << c.what;
    EXPECT_EQ(f.height(59, 59), 30 - c.dug) << c.what << ": ring 1";
    EXPECT_EQ(f.height(58, 58), 30 - c.dug) << c.what << ": ring 2";
    EXPECT_EQ(f.height(62, 62), 30) << c.what << ": the last offset of ring 2";
    EXPECT_EQ(f.height(63, 60), 30) << c.what << ": ring 3";
    f.tick();
    EXPECT_EQ(thing(f.w.g, pit).class64, kClassFree) << c.what;
  }
}

// A flame over land mails what stands in its box, 200 on its first tick and 200 / 25 once it has
// burnt (its latch, flags bit 1), and sinks the ground under it by 3 a tick over rings 0 to f26
// (counted up every third tick, capped at its radius less one). The first tick that finds f26 at
// its radius also sinks the radius ring; later ticks, latched, do not.
TEST(SimFeatureTick, FlameOverLandMailsAndSinksItsRings) {
  FeatureTickWorld f;
  const uint16_t flame = feature(f.w, 11, 60, 60, 30 * 32, 11);
  Entity& e = thing(f.w.g, flame);
  e.act_life = 10;
  e.f44 = 200;
  e.f26 = 1;  // 2, the radius, on the first tick
  e.f63 = 0;
  e.f80 = e.f82 = e.f84 = 0x0200;
  e.id24 = 700;
  const uint16_t stone = *spawn_test_thing(f.w, kClassScenery, 1, 60 * 256 + 40, 60 * 256, 30 * 32);
  Entity& s = thing(f.w.g, stone);
  s.flags |= kEntMail;
  s.f28 = 1;  // takes area mail on channel 0
  s.f80 = s.f82 = s.f84 = 50;

  f.tick();
  EXPECT_EQ(thing(f.w.g, flame).flags & 2u, 2u) << "latched";
  EXPECT_EQ(thing(f.w.g, stone).mail0, (MailSlot{200, 700, 0}));
  EXPECT_EQ(f.height(60, 60), 27);
  EXPECT_EQ(f.height(59, 59), 27) << "ring 1";
  EXPECT_EQ(f.height(61, 61), 30) << "ring 1's last offset";
  EXPECT_EQ(f.height(58, 58), 27) << "ring 2, the radius ring, on the first tick";
  EXPECT_EQ(f.height(62, 62), 30) << "ring 2's last offset";
  bool sound = false;
  for (const SoundRequest& r : f.w.g.sounds) sound = sound || r.sound == 10;
  EXPECT_TRUE(sound);

  f.tick();
  EXPECT_EQ(thing(f.w.g, stone).mail0, (MailSlot{208, 700, 0})) << "a latched flame mails a 25th";
  EXPECT_EQ(f.height(60, 60), 24);
  EXPECT_EQ(f.height(59, 59), 24);
  EXPECT_EQ(f.height(58, 58), 27) << "latched: the radius ring is left alone";
  EXPECT_FALSE(hidden(f.w, flame));
}

// A wandering quake (kind 51: state 55, life 0, radius 3, 1024 a tick) let loose east over land in
// the world tick: on its one live tick it raises its rings 0..3 by rand mod 15 + 10, mails f44 to
// what stands in its box (a castle of another owner too, whose shake counter it leaves alone: the
// quake's mail does not mark castles), sounds 10 and drifts 1024 east; spent on the next tick, it
// hides and changes nothing more.
TEST(SimFeatureTick, WanderingQuakeOverLandRaisesMailsAndDrifts) {
  FeatureTickWorld f;
  install_castle_shapes(f.w, {solid_test_shape(3, 3, 7)});  // the castle steps
  const uint16_t quake = *spawn_effect_of_kind(f.w, 51, 60 * 256, 60 * 256, 30 * 32);
  Entity& q = thing(f.w.g, quake);
  q.f30 = 512;  // east
  q.f44 = 300;
  q.id24 = 700;
  const uint16_t stone = *spawn_test_thing(f.w, kClassScenery, 1, 60 * 256 + 200, 60 * 256, 30 * 32);
  thing(f.w.g, stone).flags |= kEntMail;
  thing(f.w.g, stone).f28 = 1;
  thing(f.w.g, stone).f80 = thing(f.w.g, stone).f82 = thing(f.w.g, stone).f84 = 50;
  const uint16_t castle = *spawn_test_thing(f.w, kClassWizard, 2, 62 * 256 + 128, 60 * 256, 30 * 32);
  thing(f.w.g, castle).id24 = 900;
  thing(f.w.g, castle).f80 = thing(f.w.g, castle).f82 = thing(f.w.g, castle).f84 = 200;
  thing(f.w.g, castle).max_life = 40000;
  thing(f.w.g, castle).act_life = 40000;
  const uint32_t raise = (thing(f.w.g, quake).rand * 9377u + 9439u) % 15 + 10;

  f.tick();
  EXPECT_FALSE(hidden(f.w, quake));
  for (int d = -3; d <= 3; ++d) {
    EXPECT_EQ(f.height(60 + d, 60 - 3), 30 + raise) << "ring 3, column " << 60 + d;
    EXPECT_EQ(f.height(60 - 3, 60 + d), 30 + raise) << "ring 3, row " << 60 + d;
  }
  EXPECT_EQ(f.height(60, 60), 30 + raise);
  EXPECT_EQ(f.height(60, 64), 30) << "beyond its radius";
  EXPECT_EQ(thing(f.w.g, stone).mail0, (MailSlot{300, 700, 0}));
  EXPECT_EQ(thing(f.w.g, castle).mail0, (MailSlot{300, 700, 0}));
  EXPECT_EQ(thing(f.w.g, castle).f50, 0) << "the quake's mail leaves the castle's shake counter";
  bool sound = false;
  for (const SoundRequest& r : f.w.g.sounds) sound = sound || (r.sound == 10 && r.entity == quake);
  EXPECT_TRUE(sound);
  EXPECT_EQ(thing(f.w.g, quake).x, 64 * 256);
  EXPECT_EQ(thing(f.w.g, quake).y, 60 * 256);

  f.tick();
  EXPECT_TRUE(hidden(f.w, quake));
  EXPECT_EQ(f.height(67, 60), 30) << "spent where it drifted to: ring 3 there stays";
}

// A level-1 castle of seat 0 on ground of height 250 grows in the world tick: its owner's upgrade
// token (kind 43: a castle ball's payload) lands on it, the painter raises the level-2 footprint
// (3 x 3 of code 0x1F: four steps of 15 above the base, a raise of d = 56), then the leveler levels
// the site toward the mean of its corners, at most 220. With the building-patch input (rule option
// byte 21) both clamp their heights at 255 - d = 199: the painter's base, so the tower stops at 255
// where it otherwise wraps to 50, and the leveler's target and base, so the site stays put at 199
// where it otherwise sinks the footprint from 250 to 220.
TEST(SimFeatureTick, BuildingPatchInputCapsTheCastleSite) {
  struct Case {
    uint8_t patches;
    uint8_t tower;    // a footprint cell after the growth
    int16_t site_z;   // the castle's site height
  };
  for (const Case& c : {Case{0, 50 - 30, 220 * 32}, Case{1, 255, 199 * 32}}) {
    SCOPED_TRACE(int{c.patches});
    FeatureTickWorld f;
    std::fill(f.w.g.t.height.begin(), f.w.g.t.height.end(), uint8_t{250});
    f.w.rule_options[21] = c.patches;
    install_castle_shapes(f.w, {solid_test_shape(1, 1, 7), solid_test_shape(3, 3, 7), solid_test_shape(3, 3, 0x1F)});
    const uint16_t owner = f.w.g.human_tag[0];
    const uint16_t castle = *spawn_test_thing(f.w, kClassWizard, 2, 40 * 256, 40 * 256, 250 * 32);
    Entity& k = thing(f.w.g, castle);
    k.id24 = owner;
    k.f70 = 4;
    k.f26 = 1;
    k.site_z = 250 * 32;
    k.max_life = k.act_life = 20000;
    f.w.g.castle_reg[0] = castle;
    const uint16_t token = *spawn_effect_of_kind(f.w, 43, k.x, k.y, static_cast<uint16_t>(k.z));
    thing(f.w.g, token).id24 = owner;
    bool painted = false, levelled = false;
    for (int t = 0; t < 200 && !(levelled && thing(f.w.g, castle).f70 == 4); ++t) {
      f.tick();
      for (const Entity& e : f.w.g.ent) {
        painted = painted || (e.class64 == kClassEffect && e.f70 == 44);
        levelled = levelled || (e.class64 == kClassEffect && e.f70 == 43);
      }
    }
    ASSERT_TRUE(painted && levelled);
    EXPECT_EQ(thing(f.w.g, castle).f70, 4) << "standing again";
    EXPECT_EQ(thing(f.w.g, castle).f26, 2);
    EXPECT_EQ(thing(f.w.g, castle).site_z, c.site_z);
    for (int y = 39; y <= 41; ++y)
      for (int x = 39; x <= 41; ++x) EXPECT_EQ(f.height(x, y), c.tower) << x << "," << y;
  }
}

TEST(SimFeatureTick, HouseBuildsUpAndCollapsesOnItsSwitch) {
  World w = land_world(10);
  install_castle_shapes(w, {solid_test_shape(3, 3, 17)});
  const uint16_t s = feature(w, 51, 70, 70, 20 * 32, 45);
  Entity& e = thing(w.g, s);
  e.act_life = 3;
  e.f44 = 77;
  tick_feature_thing(w, s, nullptr);  // n = 2: half way to 20
  EXPECT_EQ(w.g.t.height[map_cell(70, 70)], 15);
  tick_feature_thing(w, s, nullptr);  // n = 1: all the way, painted
  EXPECT_EQ(w.g.t.height[map_cell(70, 70)], 20);
  EXPECT_TRUE(w.g.t.angle[map_cell(70, 70)] & kAngleLocked);
  tick_feature_thing(w, s, nullptr);  // n = 0: built
  EXPECT_EQ(e.f70, 52);
  EXPECT_EQ(e.act_life, 77);
  EXPECT_TRUE(e.flags & kEntLevelBuilt);

  World c = land_world(10);
  install_castle_shapes(c, {solid_test_shape(3, 3, 17)});
  const uint16_t h = feature(c, 51, 70, 70, 0, 45);
  thing(c.g, h).act_life = 0;
  TickContext context{};
  context.rule_options[19] = 1;
  tick_feature_thing(c, h, &context);
  EXPECT_EQ(thing(c.g, h).f70, 53);
  EXPECT_EQ(thing(c.g, h).act_life, 0);
}

TEST(SimFeatureTick, AnUnlistedStateOnlyHides) {
  for (uint8_t state : {0, 12, 100, 255}) {
    World w = land_world();
    const uint16_t s = feature(w, state, 3, 3);
    const Entity before = thing(w.g, s);
    const std::vector<uint8_t> heights = w.g.t.height;
    tick_feature_thing(w, s, nullptr);
    Entity want = before;
    want.flags |= kEntHidden;
    EXPECT_EQ(thing(w.g, s), want) << int{state};
    EXPECT_EQ(w.g.t.height, heights);
  }
}

}  // namespace

}  // namespace features_test
