// Second-game scenery: the constructors' level conditions, the standing object's burning and its
// end on water, the hanging object's break, and the loose objects' bounce and fall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/population.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/scenery.hpp"
#include "sim/wrap.hpp"
#include "support/sim_world.hpp"

namespace vn2_scenery_test {

using namespace ruv::sim;
using ruv::test::make_vn2_test_world;

constexpr uint16_t kLand = 60 * 256 + 128;
constexpr uint16_t kWater = 5 * 256 + 128;

size_t count_live(const World& w, uint8_t class64, uint8_t model) {
  size_t n = 0;
  for (const Entity& e : w.g.ent)
    if (e.class64 == class64 && e.model65 == model && !entity_hidden(e)) ++n;
  return n;
}

TEST(SimVn2Scenery, ConstructorsKeepToTheirLevels) {
  World open = make_vn2_test_world();
  World cave = make_vn2_test_world({.cave = true});
  EXPECT_FALSE(spawn_vn2_scenery_surface(cave, 7, kLand, kLand, 0));
  EXPECT_FALSE(spawn_vn2_scenery_sub6(open, kLand, kLand, 0));
  const uint16_t rock = *spawn_vn2_scenery_surface(open, 7, kLand, kLand, 0);
  const Entity& r = open.g.ent[rock];
  EXPECT_EQ(r.f70, 20);
  EXPECT_GE(r.max_life, 400u);
  EXPECT_LT(r.max_life, 2400u);
  EXPECT_EQ(r.act_life, static_cast<int32_t>(r.max_life));
  EXPECT_EQ(static_cast<int16_t>(r.f44), -128);
  EXPECT_LE(wrapped_gap(r.x, kLand), 32);
  EXPECT_EQ(r.type86, 322);
  const uint16_t drip = *spawn_vn2_scenery_sub6(cave, kLand, kLand, 0);
  EXPECT_EQ(cave.g.ent[drip].f70, 18);
  EXPECT_GE(cave.g.ent[drip].type86, 324);
  EXPECT_LE(cave.g.ent[drip].type86, 327);
  const uint16_t post = *spawn_vn2_scenery_sub4(open, 5, kLand, kLand, 0);
  EXPECT_EQ(open.g.ent[post].f70, 15);
  EXPECT_EQ(open.g.ent[post].f26, post % 11);
}

// A standing object on water goes with a splash on its next tick, whatever its state 0..2.
TEST(SimVn2Scenery, StandingObjectOnWaterSinks) {
  for (uint8_t state = 0; state <= 2; ++state) {
    World w = make_vn2_test_world();
    const uint16_t tree = *spawn_vn2_scenery_sub0(w, kWater, kWater, 0);
    w.g.ent[tree].f70 = state;
    w.g.ent[tree].act_life = 100;
    w.g.ent[tree].id24 = 555;
    tick_vn2_scenery(w, tree);
    EXPECT_NE(w.g.ent[tree].flags & kEntHidden, 0u) << int(state);
    ASSERT_EQ(count_live(w, kClassEffect, 5), 1u) << int(state);
    for (const Entity& e : w.g.ent)
      if (e.class64 == kClassEffect && e.model65 == 5) {
        EXPECT_EQ(e.id24, 555);
      }
  }
  // On land nothing happens but the grounding.
  World w = make_vn2_test_world();
  const uint16_t tree = *spawn_vn2_scenery_sub0(w, kLand, kLand, 500);
  tick_vn2_scenery(w, tree);
  EXPECT_EQ(w.g.ent[tree].flags & kEntHidden, 0u);
  EXPECT_EQ(w.g.ent[tree].z, terrain_height_at(w.g.t.height, w.g.ent[tree].x, w.g.ent[tree].y));
}

// Damage beyond its life sets it burning with a fire owned by the attacker's owner; the sprite
// turns when the burn timer reaches 59.
TEST(SimVn2Scenery, StandingObjectBurns) {
  World w = make_vn2_test_world();
  const uint16_t attacker = *ruv::test::spawn_test_thing(w, kClassCreature, 3, kLand, kLand);
  w.g.ent[attacker].id24 = 321;
  const uint16_t tree = *spawn_vn2_scenery_sub0(w, kLand, kLand, 0);
  w.g.ent[tree].act_life = 10;
  w.g.ent[tree].type86 = 84;
  w.g.ent[tree].mail0 = MailSlot{11, attacker, 0};
  tick_vn2_scenery(w, tree);
  const Entity& t = w.g.ent[tree];
  EXPECT_EQ(t.f70, 1);
  EXPECT_EQ(t.mail0.src, 0);
  EXPECT_GE(t.act_life, 130);
  EXPECT_LT(t.act_life, 190);
  EXPECT_NE(t.flags & kSceneryPinned, 0u);
  EXPECT_EQ(t.flags & 0x8u, 0u);
  ASSERT_EQ(count_live(w, kClassEffect, 6), 1u);
  for (const Entity& e : w.g.ent)
    if (e.class64 == kClassEffect && e.model65 == 6) {
      EXPECT_EQ(e.id24, 321);
      EXPECT_EQ(e.act_life, t.act_life);
    }
  while (w.g.ent[tree].f70 == 1) tick_vn2_scenery(w, tree);
  EXPECT_EQ(w.g.ent[tree].act_life, 59);
  EXPECT_EQ(w.g.ent[tree].type86, 227);
}

// A loose object on the ground hit for 4 bounces up with 2 or 3 (2 plus a random part below 2);
// both values occur over a few random words.
TEST(SimVn2Scenery, LooseObjectHitForFourBouncesWithTwoOrThree) {
  std::set<int> seen;
  for (uint32_t seed = 0; seed < 24; ++seed) {
    World w = make_vn2_test_world();
    const uint16_t rock = *spawn_vn2_scenery_surface(w, 8, kLand, kLand, 0);
    Entity& r = w.g.ent[rock];
    r.rand = seed * 7919u;
    r.f44 = 0;
    r.act_life = 100;
    r.mail0 = MailSlot{4, 9, 0};
    tick_vn2_scenery(w, rock);
    const auto up = static_cast<int16_t>(w.g.ent[rock].f44);
    EXPECT_TRUE(up == 2 || up == 3) << up;
    seen.insert(up);
    EXPECT_EQ(w.g.ent[rock].act_life, 96);
    EXPECT_EQ(w.g.ent[rock].f126, 1);
  }
  EXPECT_EQ(seen.size(), 2u);
}

// Gravity 24 a tick, the vertical speed held within -192..192; flag bit 26 holds the object one tick.
TEST(SimVn2Scenery, LooseObjectFallsWithClampedSpeed) {
  struct Case {
    int16_t speed;
    int16_t next;
  };
  for (const Case c : {Case{-180, -192}, Case{-192, -192}, Case{100, 76}, Case{250, 192}}) {
    World w = make_vn2_test_world();
    const uint16_t rock = *spawn_vn2_scenery_surface(w, 7, kLand, kLand, 3000);
    w.g.ent[rock].f44 = static_cast<uint16_t>(c.speed);
    tick_vn2_scenery(w, rock);
    EXPECT_EQ(static_cast<int16_t>(w.g.ent[rock].f44), c.next) << c.speed;
    EXPECT_EQ(w.g.ent[rock].z, 3000 + c.speed) << c.speed;
  }
  World w = make_vn2_test_world();
  const uint16_t rock = *spawn_vn2_scenery_surface(w, 7, kLand, kLand, 3000);
  w.g.ent[rock].flags |= kSceneryHold;
  tick_vn2_scenery(w, rock);
  EXPECT_EQ(w.g.ent[rock].z, 3000);
  EXPECT_EQ(w.g.ent[rock].flags & kSceneryHold, 0u);
}

// The level build makes scenery models 0, 1 and 2 with their constructors: state, life, the delay
// f26 = slot mod 11, the sprite with its frame count and half sizes from the world's sprite table
// (sprite i measures (2i + 64, 4i + 128)), the mail bit cleared but for model 0, and model 0 placed
// within 32 of the cell centre on each axis, the others at it.
TEST(SimVn2Scenery, LevelBuildMakesTheFirstThreeSceneryModels) {
  struct Case {
    uint8_t model, state;
    std::vector<uint16_t> sprites;
    bool mail_bit;
    std::optional<uint16_t> box;  // f80 = f82 = f84 after the sprite
    bool jittered;
  };
  const Case cases[] = {{0, 0, {83, 84}, true, std::nullopt, true},
                        {1, 3, {79}, false, std::nullopt, false},
                        {2, 6, {39}, false, uint16_t{1024}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.model});
    World w = make_vn2_test_world();
    LevelTableRow row;
    row.class_ = kClassScenery;
    row.model = c.model;
    row.x = 60;
    row.y = 60;
    w.table[5] = row;
    const uint16_t n = w.g.free.back();
    populate_level(w, 5, false);
    const Entity& e = w.g.ent[n];
    ASSERT_EQ(e.class64, kClassScenery);
    EXPECT_EQ(e.model65, c.model);
    EXPECT_EQ(e.f70, c.state);
    EXPECT_EQ(e.act_life, 300);
    EXPECT_EQ(e.max_life, 300u);
    EXPECT_EQ(e.f26, n % 11);
    EXPECT_NE(std::find(c.sprites.begin(), c.sprites.end(), e.type86), c.sprites.end()) << e.type86;
    EXPECT_EQ(e.frame88, 0);
    EXPECT_EQ(e.frames89, 1);
    const uint16_t width = static_cast<uint16_t>(2 * e.type86 + 64), height = static_cast<uint16_t>(4 * e.type86 + 128);
    EXPECT_EQ(e.f78, height / 2);
    EXPECT_EQ(e.f80, c.box.value_or(width / 2));
    EXPECT_EQ(e.f82, c.box.value_or(width / 2));
    EXPECT_EQ(e.f84, c.box.value_or(height / 2));
    EXPECT_EQ((e.flags & kEntMail) != 0, c.mail_bit);
    EXPECT_NE(e.flags & kEntLinked, 0u);
    if (c.model == 0) {
      EXPECT_EQ(e.f56, 1);
      EXPECT_EQ(e.f28, 1);
    }
    const int dx = wrapped_gap(e.x, kLand), dy = wrapped_gap(e.y, kLand);
    if (c.jittered) {
      EXPECT_LE(dx, 32);
      EXPECT_LE(dy, 32);
    } else {
      EXPECT_EQ(dx, 0);
      EXPECT_EQ(dy, 0);
    }
  }
}

// A hanging object breaks below zero life: state 19, its sprite + 4, one debris effect.
TEST(SimVn2Scenery, HangingObjectBreaks) {
  World w = make_vn2_test_world({.cave = true});
  const uint16_t drip = *spawn_vn2_scenery_sub6(w, kLand, kLand, 0);
  const uint16_t sprite = w.g.ent[drip].type86;
  w.g.ent[drip].mail0 = MailSlot{static_cast<int32_t>(w.g.ent[drip].act_life) + 1, 7, 0};
  tick_vn2_scenery(w, drip);
  EXPECT_EQ(w.g.ent[drip].f70, 19);
  EXPECT_EQ(w.g.ent[drip].type86, sprite + 4);
  EXPECT_EQ(w.g.ent[drip].mail0.src, 0);
  EXPECT_EQ(count_live(w, kClassEffect, 13), 1u);
}


// ---- In the world tick ----

// A second-game world ticked with seat 0 parked far from the scenery.
struct SceneryPlay {
  World w = make_vn2_test_world({.pool_slots = 100});
  SeatPose pose;
  SceneryPlay() {
    ruv::test::place_test_vn2_seat(w, 0, 7, 200 * 256, 200 * 256, 3000);
    pose.x = pose.y = 200 * 256;
    pose.z = 3000;
  }
  uint16_t level_thing(uint16_t model, uint8_t column, uint8_t row) {
    const std::optional<uint16_t> slot = ruv::test::populate_test_vn2_row(w, kClassScenery, model, column, row);
    EXPECT_TRUE(slot) << model;
    return slot.value_or(0);
  }
  void tick() { ruv::test::tick_with_parked_seat(w, pose); }
  Entity& e(uint16_t slot) { return w.g.ent[slot]; }
  int16_t ground(uint16_t slot) { return static_cast<int16_t>(terrain_height_at(w.g.t.height, e(slot).x, e(slot).y)); }
};

// A blast beside a loose rock of the level mails it; on the ground the rock bounces up and, in the
// air, drifts f126 along its heading a tick, f126 falling by one, until it is down again. A blast
// beyond the rock's hit points leaves its debris (kind 13) in its place.
TEST(SimVn2Scenery, LooseRockHitByABlastDriftsOrBreaks) {
  for (const int32_t damage : {40, 5000}) {
    SCOPED_TRACE(damage);
    SceneryPlay p;
    const uint16_t rock = p.level_thing(8, 60, 60);
    p.tick();
    ASSERT_EQ(p.e(rock).z, p.ground(rock)) << "resting";
    const uint16_t blast = *spawn_blast(p.w, p.e(rock).x, p.e(rock).y, p.e(rock).z);
    p.e(blast).f140 = damage;
    p.e(blast).id24 = 9;
    int drifted = 0;
    for (int tick = 0; tick < 12; ++tick) {
      const Entity before = p.e(rock);
      const bool aloft = before.z > p.ground(rock);
      p.tick();
      if (damage > 2400) {
        if (entity_hidden(p.e(rock))) {
          EXPECT_EQ(count_live(p.w, kClassEffect, 13), 1u) << "its debris";
          break;
        }
        continue;
      }
      if (!aloft || before.f126 == 0) continue;
      ++drifted;
      EXPECT_EQ(p.e(rock).x, static_cast<uint16_t>(before.x + ((int64_t{before.f126} * SIN_TABLE[before.f30]) >> 16)));
      EXPECT_EQ(p.e(rock).y, static_cast<uint16_t>(before.y - ((int64_t{before.f126} * COS_TABLE[before.f30]) >> 16)));
      EXPECT_EQ(p.e(rock).f126, before.f126 - 1);
    }
    if (damage > 2400) {
      EXPECT_TRUE(entity_hidden(p.e(rock)));
    } else {
      EXPECT_GT(drifted, 0);
      EXPECT_EQ(p.e(rock).z, p.ground(rock)) << "down again";
      EXPECT_EQ(p.e(rock).f126, 0);
    }
  }
}

// A loose rock on the ridge's flank (a cell slope of 21 or more) slides, on each tick it starts on
// the ground, 64 toward the lowest of the eight points 64 around it (falling after it where the
// flank drops faster), until the ground under it is flat.
TEST(SimVn2Scenery, LooseRockSlidesDownASlope) {
  SceneryPlay p;
  const uint16_t rock = p.level_thing(7, ruv::test::kVn2TestRidgeColumn, 60);
  int slides = 0;
  for (int tick = 0; tick < 20; ++tick) {
    const Entity before = p.e(rock);
    const int16_t ground = p.ground(rock);
    p.tick();
    const auto dx = static_cast<int16_t>(p.e(rock).x - before.x), dy = static_cast<int16_t>(p.e(rock).y - before.y);
    if (dx == 0 && dy == 0) continue;
    ++slides;
    EXPECT_GE(dx * dx + dy * dy, 63 * 63) << tick;
    EXPECT_LE(dx * dx + dy * dy, 64 * 64 + 2) << tick;
    EXPECT_LT(p.ground(rock), ground) << "downhill";
    EXPECT_LE(before.z, ground) << "only a rock on (or below) the ground slides";
  }
  EXPECT_GT(slides, 2);
  const Entity rest = p.e(rock);
  p.tick();
  EXPECT_EQ(p.e(rock).x, rest.x) << "at rest on flat ground";
  EXPECT_EQ(p.e(rock).z, ruv::test::kVn2TestGround * 32);
}

// A loose rock the level sets down on water sinks with a splash on its first tick.
TEST(SimVn2Scenery, LooseRockOnWaterSinks) {
  SceneryPlay p;
  const uint16_t rock = p.level_thing(8, 5, 5);
  ASSERT_FALSE(entity_hidden(p.e(rock)));
  p.tick();
  EXPECT_TRUE(entity_hidden(p.e(rock)) || p.e(rock).class64 != kClassScenery);
  EXPECT_EQ(count_live(p.w, kClassEffect, 5), 1u) << "a splash";
}

// The pinned kinds (models 1 and 3) take flag bit 17 on their first tick and keep to the ground:
// when the ground under them rises they stand on it.
TEST(SimVn2Scenery, PinnedKindsKeepToTheGround) {
  for (const uint16_t model : {uint16_t{1}, uint16_t{3}}) {
    SCOPED_TRACE(model);
    SceneryPlay p;
    const uint16_t s = p.level_thing(model, 70, 70);
    EXPECT_EQ(p.e(s).flags & kSceneryPinned, 0u);
    p.tick();
    EXPECT_NE(p.e(s).flags & kSceneryPinned, 0u);
    EXPECT_EQ(p.e(s).z, p.ground(s));
    for (int col = 69; col <= 71; ++col)
      for (int row = 69; row <= 71; ++row) p.w.g.t.height[ruv::test::map_cell(col, row)] = 60;
    p.tick();
    EXPECT_EQ(p.e(s).z, 60 * 32);
  }
}

}  // namespace vn2_scenery_test
