/*
 * Drives the balloon and house steps directly: each test builds a small world, writes entity
 * fields or mail by hand, runs the step and reads the entities back. The balloon follows the thing
 * named in f146, either a castle to unload over or a mana ball to fetch, and carries its mana in
 * f140. The house takes damage through mail0 and claims through mail1, so a test posts the mail
 * before each step that should see it. Nothing else in the world ticks, so what changes comes from
 * that step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/vn1/balloons_houses.hpp"
#include "sim/vn1/mobs.hpp"
#include "support/sim_world.hpp"

namespace balloons_houses_test {

namespace {

using namespace ruv::sim;
using ruv::test::install_test_model_table;
using ruv::test::install_test_sprite_sizes;
using ruv::test::make_test_world;
using ruv::test::spawn_test_thing;

constexpr uint16_t kOwner = 801;  // rival wizard number 1's tag

World balloon_world() {
  World w = make_test_world();
  install_test_model_table(w);
  w.g.human_tag[0] = 700;
  w.g.rival_ents[1] = kOwner;
  return w;
}

uint16_t balloon(World& w, uint16_t x, uint16_t y, int16_t z, int16_t speed = 40) {
  const uint16_t b = *spawn_test_thing(w, kClassWizard, 3, x, y, z);
  Entity& e = thing(w.g, b);
  e.id24 = kOwner;
  e.f126 = speed;
  e.max_life = 300;
  // Life starts at 100 of 300, so a balloon that unloads or picks up a ball shows it by jumping to
  // 300.
  e.act_life = 100;
  e.f80 = e.f82 = e.f84 = 100;
  return b;
}

uint16_t ball(World& w, uint16_t x, uint16_t y, uint16_t holder, int32_t mana = 512, int16_t z = 0) {
  const uint16_t m = *spawn_test_thing(w, kClassEffect, 39, x, y, z);
  Entity& e = thing(w.g, m);
  e.f144 = holder;
  e.f140 = mana;
  e.f80 = e.f82 = e.f84 = 100;
  return m;
}

TEST(SimBalloon, SinksSixteenThenFourDownTo512) {
  World w = balloon_world();
  const uint16_t b = balloon(w, 5000, 5000, 2000);
  thing(w.g, b).f146 = ball(w, 5000, 9000, 999);  // another wizard's ball: the balloon hovers
  std::vector<int> drops;
  int16_t z = 2000;
  for (int tick = 0; tick < 400; ++tick) {
    tick_vn1_balloon(w, b);
    drops.push_back(z - thing(w.g, b).z);
    z = thing(w.g, b).z;
  }
  // The fall from 2000 to 512 is 1488: 29 steps of 16 bring z to 1536, then 256 steps of 4 cover
  // the last 1024. The other 115 of the 400 ticks drop nothing.
  EXPECT_EQ(std::count(drops.begin(), drops.end(), 16), 29);
  EXPECT_EQ(std::count(drops.begin(), drops.end(), 4), 256);
  EXPECT_EQ(z, 512);
  EXPECT_EQ(thing(w.g, b).x, 5000);
  EXPECT_EQ(thing(w.g, b).y, 5000);
  EXPECT_EQ(thing(w.g, b).f30, 1024) << "it still turns toward the ball";
  // Below 512 above the ground it is lifted; without a target it does not move at all.
  thing(w.g, b).z = 100;
  tick_vn1_balloon(w, b);
  EXPECT_EQ(thing(w.g, b).z, 512);
  thing(w.g, b).f146 = 0;
  thing(w.g, b).z = 2000;
  tick_vn1_balloon(w, b);
  EXPECT_EQ(thing(w.g, b).z, 2000);
}

TEST(SimBalloon, UnloadsOnlyOverABuiltCastleLowEnough) {
  struct Case {
    std::string name;
    int16_t level;
    uint16_t castle_y;
    int16_t z;
    bool unloads;
  };
  // Within reach means within speed x level: 40 units a level.
  for (const Case& c : std::vector<Case>{{"level 1, low", 1, 4960, 512, true},
                                         {"level 0, right over it", 0, 5000, 512, false},
                                         {"too high", 1, 4980, 513, false}}) {
    World w = balloon_world();
    const uint16_t b = balloon(w, 5000, 5000, c.z);
    thing(w.g, b).f140 = 700;
    // At level 1 the reach is 40 x 1 = 40, just enough for the castle 40 units away. At level 0
    // the distance is 0 and still nothing is unloaded, and a height of 513 is one unit too many.
    const uint16_t castle = *spawn_test_thing(w, kClassWizard, 2, 5000, c.castle_y, 0);
    thing(w.g, castle).f26 = c.level;
    thing(w.g, castle).f140 = 1000;
    thing(w.g, b).f146 = castle;
    tick_vn1_balloon(w, b);
    const Entity& e = thing(w.g, b);
    EXPECT_EQ(thing(w.g, castle).f140, c.unloads ? 1700 : 1000) << c.name;
    EXPECT_EQ(e.f140, c.unloads ? 0 : 700) << c.name;
    EXPECT_EQ(e.y, c.unloads ? c.castle_y : 5000) << c.name << ": stays where it is";
    EXPECT_EQ(e.act_life, c.unloads ? 300 : 100) << c.name;
    if (c.unloads) {
      EXPECT_EQ(e.f144, kOwner);
    }
  }
}

TEST(SimBalloon, FetchesItsOwnersBall) {
  World w = balloon_world();
  const uint16_t b = balloon(w, 5000, 5000, 512);
  const uint16_t far = ball(w, 5000, 3000, kOwner);
  thing(w.g, far).flags |= 0x40;
  thing(w.g, b).f146 = far;
  tick_vn1_balloon(w, b);
  EXPECT_EQ(thing(w.g, b).y, 5000 - 40) << "flies toward it";
  EXPECT_EQ(thing(w.g, far).flags & 0x40, 0u);

  // The balloon now stands at y 4960, so this ball at 4950 is 10 units off and at the same height,
  // within one step of 40. Its mana moves into f140 and the target is cleared, while the ball
  // stays in the pool, hidden and pointing back at the balloon.
  const uint16_t near = ball(w, 5000, 4950, kOwner, 900, 512);
  thing(w.g, b).f146 = near;
  tick_vn1_balloon(w, b);
  const Entity& e = thing(w.g, b);
  EXPECT_EQ(e.f140, 900);
  EXPECT_EQ(e.f146, 0);
  EXPECT_EQ(e.act_life, 300);
  EXPECT_EQ(e.y, 4950);
  EXPECT_NE(thing(w.g, near).flags & kEntHidden, 0u);
  EXPECT_NE(thing(w.g, near).flags & 0x40, 0u);
  EXPECT_EQ(thing(w.g, near).f146, b);
}

TEST(SimBalloon, Hits) {
  World w = balloon_world();
  const uint16_t b = balloon(w, 5000, 5000, 512);
  // Two hits of 60 take life from 100 to 40 and then to -20. A hit survived clears the mail's
  // source; the fatal one leaves it there and copies it to f38.
  thing(w.g, b).mail0 = MailSlot{60, 33, 0};
  tick_vn1_balloon(w, b);
  EXPECT_EQ(thing(w.g, b).act_life, 40);
  EXPECT_EQ(thing(w.g, b).mail0, (MailSlot{60, 0, 0})) << "the amount stays";
  thing(w.g, b).mail0 = MailSlot{60, 34, 0};
  tick_vn1_balloon(w, b);
  EXPECT_EQ(thing(w.g, b).act_life, -20);
  EXPECT_EQ(thing(w.g, b).f38, 34);
  EXPECT_EQ(thing(w.g, b).mail0.src, 34);
  EXPECT_EQ(w.g.balloon_alert[0], 0);
}

// ---- Houses ----

struct HouseWorld {
  World w = balloon_world();
  uint16_t house = 0;
  uint16_t rival = 0;
  HouseWorld() {
    install_test_sprite_sizes(w);
    house = *spawn_test_thing(w, kClassEffect, 45, 8000, 8000, 0);
    Entity& h = thing(w.g, house);
    h.f70 = 52;
    h.act_life = 100;
    h.f80 = 20;
    h.f63 = 1;
    w.g.rival_ents[3] = 803;
    rival = *spawn_test_thing(w, kClassWizard, 1, 100, 100);
    thing(w.g, rival).id24 = 803;
  }
  void hit(const TickContext& context = {}) { register_vn1_house_hit(w, house, context); }
  Entity& h() { return thing(w.g, house); }
  size_t creatures(uint8_t model) const {
    size_t n = 0;
    for (const Entity& e : w.g.ent) n += e.class64 == kClassCreature && e.model65 == model;
    return n;
  }
};

TEST(SimHouse, ClaimsRecolour) {
  HouseWorld t;
  t.h().flags |= 0x1;
  t.h().mail1 = MailSlot{0, t.rival, 0};
  t.hit();
  EXPECT_EQ(t.h().f144, t.rival);
  EXPECT_EQ(t.h().flags & 0x1, 0u);
  EXPECT_EQ(t.h().type86, 177);  // the rival's entity is not its tag: wizard number 0
  EXPECT_EQ(t.h().mail1, MailSlot{});
  ASSERT_EQ(t.w.g.sounds.size(), 1u);
  EXPECT_EQ(t.w.g.sounds[0].sound, 4);
  EXPECT_EQ(t.w.g.sounds[0].entity, t.rival);
  // Sprite 177's pair (716, 1074) sets the box, then the wizard number picks the colour.
  t.h().mail1 = MailSlot{0, 803, 0};
  t.hit();
  // Tag 803 is rival_ents[3], so the sprite is 177 + 3 = 180, and the box is half the pair: 716 /
  // 2 = 358 and 1074 / 2 = 537.
  EXPECT_EQ(t.h().type86, 180);
  EXPECT_EQ(t.h().frames89, 1);
  EXPECT_EQ(t.h().f80, 358);
  EXPECT_EQ(t.h().f78, 537);
  EXPECT_EQ(t.w.g.sounds.size(), 1u) << "a tag that is no entity plays nothing";
  // The same wizard again changes nothing.
  t.h().flags |= 0x1;
  t.h().mail1 = MailSlot{0, 803, 0};
  t.hit();
  EXPECT_EQ(t.h().flags & 0x1, 1u);
  EXPECT_EQ(t.h().mail1, MailSlot{});
  // A seat's claim plays the seat's sound; the patch keeps the box.
  t.h().f80 = 11;
  // Tag 700 is human_tag[0], wizard number 0, so the sprite goes back to 177.
  t.h().mail1 = MailSlot{0, 700, 0};
  TickContext patched;
  patched.rule_options[4] = 1;
  t.hit(patched);
  EXPECT_EQ(t.h().type86, 177);
  EXPECT_EQ(t.h().f80, 11);
  EXPECT_EQ(t.w.g.sounds.back().flag, 1);
  EXPECT_EQ(t.w.g.sounds.back().sound, 4);
}

TEST(SimHouse, DamageDrivesDwellersOut) {
  HouseWorld t;
  t.h().f26 = 3;
  t.h().mail0 = MailSlot{10, 700, 0};
  t.hit();
  EXPECT_EQ(t.h().act_life, 90);
  EXPECT_EQ(t.h().f26, 2);
  EXPECT_EQ(t.h().f40, 700);
  EXPECT_EQ(t.h().mail0, MailSlot{});
  EXPECT_EQ(t.creatures(kArcher), 1u);
  // A second hit from the same source, right after the first, drives nobody else out.
  t.h().mail0 = MailSlot{10, 700, 0};
  t.hit();
  EXPECT_EQ(t.h().f26, 2);
  EXPECT_EQ(t.creatures(kArcher), 1u);
  // A quiet tick forgets the source.
  t.hit();
  EXPECT_EQ(t.h().f40, 0);
  // A fatal hit: the house falls.
  t.h().mail0 = MailSlot{500, 44, 0};
  t.hit();
  EXPECT_EQ(t.h().f70, 53);
  EXPECT_EQ(t.h().f38, 44);
}

TEST(SimHouse, AFullHouseReleasesADweller) {
  // Room 16: a dweller leaves when r mod 16 is above 13.
  for (uint32_t seed = 0; seed < 64; ++seed) {
    HouseWorld t;
    t.h().f128 = 16;
    t.h().f26 = 16;
    t.h().f63 = 80;
    t.h().rand = seed;
    // The test repeats the house's two draws in wrapping 32-bit arithmetic: the first decides
    // whether a dweller leaves, the second which one. Seed 0 gives r = 9439, which is 15 mod 16,
    // so one leaves; the next draw is 6 mod 12, a townie. Seed 1 gives 0 mod 16 and nobody leaves.
    const uint32_t r = seed * 9377u + 9439u;
    const uint32_t v = (r * 9377u + 9439u) % 12;
    const uint8_t model = v <= 1 ? kArcher : v <= 3 ? kTrader : v <= 8 ? kTownie : kBuilder;
    t.hit();
    EXPECT_EQ(t.h().f140, 16 * 256);
    EXPECT_EQ(t.creatures(model), r % 16 > 13 ? 1u : 0u) << seed;
    EXPECT_EQ(t.h().f26, 16) << "the count stays";
  }
  // With f63 at 41 instead of 80 the step leaves f140 unfilled.
  HouseWorld off_tick;
  off_tick.h().f128 = off_tick.h().f26 = 16;
  off_tick.h().f63 = 41;
  off_tick.hit();
  EXPECT_EQ(off_tick.h().f140, 0);
}

}  // namespace

}  // namespace balloons_houses_test
