/*
 * Checks the state machine of a standing castle: taking blows, losing a level, growing on a cast,
 * repainting, and collecting mana. Vn1CastleWorld builds a seat's owner and one castle, and a test
 * then writes mail, life or state fields directly and calls tick to see the next state. f70 holds
 * the main state (4 standing, 5 building, 6 hit) and f59 the sub-state while building. Most
 * changes take two ticks, one to enter a state and one to act in it, so the order of ticks and
 * checks matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/vn1/castle_vn1.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/wizard_mana.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn1_castle_test {

namespace {

using namespace ruv::sim;
using ruv::test::check_pool_invariants;

constexpr uint16_t kCastleX = 40 * 256;
constexpr uint16_t kCastleY = 40 * 256;
constexpr uint16_t kEnemy = 333;

// A seat with a vaskel (its tag owns the castle) and a standing castle of the level.
struct Vn1CastleWorld {
  World w;
  TickContext context{};
  uint16_t owner = 0;
  uint16_t castle = 0;
  explicit Vn1CastleWorld(int16_t level, std::optional<uint64_t> pool = std::nullopt)
      : w(ruv::test::make_test_world({.pool_slots = pool, .ground = 2})) {
    ruv::test::install_test_model_table(w);
    // Two solid shapes, 2 and 4 cells wide, are enough for every level: even levels come out with
    // the small box and odd ones with the large.
    ruv::test::install_castle_shapes(w, {ruv::test::solid_test_shape(2, 2, 1), ruv::test::solid_test_shape(4, 4, 1)});
    owner = *ruv::test::add_test_vaskel(w, 0, 1000, 1000);
    castle = *ruv::test::spawn_test_thing(w, kClassWizard, 2, kCastleX, kCastleY, 64);
    Entity& c = thing(w.g, castle);
    c.id24 = owner;
    c.f70 = 4;
    c.f26 = level;
    // The table has entries for levels 0 to 7, so a level such as 250 is clamped to index 7
    // instead of reading past its end.
    c.f136 = kCastleCapacity[static_cast<size_t>(std::clamp<int16_t>(level, 0, 7))];
    c.max_life = 40000;
    c.act_life = 40000;
    c.site_z = 64;
    // Seat 0 must point at the castle, because destroying it is checked by this entry going back
    // to 0.
    w.g.castle_reg[0] = castle;
  }
  Entity& c() { return thing(w.g, castle); }
  void tick() {
    tick_vn1_castle(w, castle, context);
    ASSERT_EQ(check_pool_invariants(w.g), "");
    // Index 0 stands for no thing in links and registers, so slot 0 has to stay free; a castle
    // step that spawned into it would be caught here.
    ASSERT_EQ(w.g.ent[0].class64, kClassFree);
  }
  // Delivers a blow the way a fighter would, as channel 0 mail with an amount and a sender; the
  // next tick consumes it.
  void hit(int32_t amount) {
    c().mail0.amt = amount;
    c().mail0.src = kEnemy;
  }
  std::vector<uint16_t> workers(uint8_t model) const {
    std::vector<uint16_t> out;
    for (size_t i = 1; i < w.g.ent.size(); ++i) {
      const Entity& e = w.g.ent[i];
      if (e.class64 == kClassEffect && e.model65 == model) out.push_back(static_cast<uint16_t>(i));
    }
    return out;
  }
};

// The first tick takes the damage and enters the hit state, the second lowers the level and adds
// the new level's life to what is left. For 45000 that is 40000 - 45000 + 40000 = 35000. For
// 100000 the sum is -20000, so the castle gets half of 40000 instead.
TEST(SimVn1Castle, HitsAndDowngrades) {
  struct Case {
    const char* name;
    int16_t level;
    int32_t blow;
    bool destroyed;
    int16_t level_after;
    int32_t capacity, max_life, life;
  };
  const Case cases[] = {
      {"level 3, 45000", 3, 45000, false, 2, 20000, 40000, 35000},
      {"level 3, 100000: half the new life", 3, 100000, false, 2, 20000, 40000, 20000},
      {"level 2, 40000 exactly: life 0 stands", 2, 40000, false, 2, 20000, 40000, 0},
      {"level 1: destroyed with its downgrade", 1, 45000, true, 0, 5000, 40000, -5000},
      {"level 0: destroyed", 0, 45000, true, 0, 5000, 40000, -5000},
      {"level 250: tables clamp", 250, 45000, false, 249, 30000000, 80000, 75000},
  };
  for (const Case& c : cases) {
    Vn1CastleWorld k(c.level);
    k.hit(c.blow);
    k.tick();
    // Life of exactly 0 is not below 0, so the castle stays in state 4 and there is no second step
    // to check; the mail is used up and the alert is raised all the same.
    if (c.blow == 40000) {
      EXPECT_EQ(k.c().f70, 4) << c.name;
      EXPECT_EQ(k.c().act_life, 0) << c.name;
      EXPECT_EQ(k.c().mail0.amt, 0) << c.name;
      EXPECT_EQ(k.w.g.castle_alert[0], 4) << c.name;
      continue;
    }
    EXPECT_EQ(k.c().f70, 6) << c.name;
    EXPECT_EQ(k.c().f38, kEnemy) << c.name;
    EXPECT_EQ(k.c().mail0.src, 0) << c.name;
    k.tick();
    const Entity& e = k.c();
    EXPECT_EQ((e.flags & kEntHidden) != 0, c.destroyed) << c.name;
    EXPECT_EQ(e.f26, c.level_after) << c.name;
    EXPECT_EQ(e.f136, c.capacity) << c.name;
    EXPECT_EQ(e.max_life, static_cast<uint32_t>(c.max_life)) << c.name;
    EXPECT_EQ(e.act_life, c.life) << c.name;
    EXPECT_EQ(k.w.g.castle_reg[0], c.destroyed ? 0 : k.castle) << c.name;
    if (!c.destroyed) {
      EXPECT_EQ(e.f70, 4) << c.name;
      // A downgrade starts the rebuild countdown at 5, which later sends a painter for the lower
      // level.
      EXPECT_EQ(e.f50, 5) << c.name;
      // Level 2 uses the 2-cell shape, 2 * 128 + 640 = 896, and level 249 the 4-cell one, 4 * 128
      // + 640 = 1152.
      EXPECT_EQ(e.f80, (c.level_after % 2 == 0 ? 2 : 4) * 128 + 640) << c.name << ": box of the new level";
      EXPECT_EQ(k.w.terrain_changed, 1) << c.name;
    }
  }
}

TEST(SimVn1Castle, DowngradeSpillsATenth) {
  Vn1CastleWorld k(3);
  k.c().f140 = 40000;  // full
  k.c().act_life = -1;
  k.tick();  // standing, life below 0: hit state
  // A tenth of 40000 leaves 36000, and the 16000 above the level 2 capacity go as well, which
  // leaves exactly 20000.
  k.tick();  // the downgrade
  // The tenth of 40000 spilled, then the rest above the new capacity (20000).
  EXPECT_EQ(k.c().f140, 20000);
  size_t balls = 0;
  for (size_t i = 1; i < k.w.g.ent.size(); ++i)
    if (k.w.g.ent[i].class64 == kClassEffect && k.w.g.ent[i].model65 == 39) ++balls;
  EXPECT_GT(balls, 0u);
}

// Losing a level needs free slots. Without them the castle returns to standing at its old level
// with its life still below 0, so the next tick sends it into the hit state again and the
// downgrade is retried.
TEST(SimVn1Castle, FullPoolHoldsTheDowngrade) {
  Vn1CastleWorld k(3, 12);
  while (ruv::test::spawn_test_thing(k.w, kClassScenery, 1, 100, 100)) {
  }
  k.c().act_life = -1;
  k.tick();
  k.tick();
  EXPECT_EQ(k.c().f70, 4);
  EXPECT_EQ(k.c().f26, 3);
  k.tick();
  EXPECT_EQ(k.c().f70, 6) << "back to the hit state";
}

TEST(SimVn1Castle, GrowsOnItsOwnersCast) {
  struct Case {
    const char* name;
    int16_t level;
    uint16_t caster;  // 0: the owner
    bool grows;
    int32_t capacity, life;
  };
  const Case cases[] = {
      {"level 0 grows to 1", 0, 0, true, 10000, 20000},
      {"level 6 grows to 7", 6, 0, true, 30000000, 80000},
      {"level 7 ignores the cast", 7, 0, false, 0, 0},
      {"someone else's cast only clears the word", 2, kEnemy, false, 0, 0},
  };
  for (const Case& c : cases) {
    Vn1CastleWorld k(c.level);
    // The owner's index is only known once the world exists, so the table writes 0 for it.
    k.c().mail5.src = c.caster == 0 ? k.owner : c.caster;
    k.tick();
    EXPECT_EQ(k.c().mail5.src, 0) << c.name;
    if (!c.grows) {
      EXPECT_EQ(k.c().f70, 4) << c.name;
      EXPECT_EQ(k.c().flags & 0x40u, 0u) << c.name;
      continue;
    }
    EXPECT_EQ(k.c().f70, 5) << c.name;
    EXPECT_EQ(k.c().f59, 0) << c.name;
    // Read after the request tick and before the growth tick, so a later difference could only
    // come from the growth step.
    const uint16_t sprite = k.c().type86;
    k.tick();
    const Entity& e = k.c();
    EXPECT_EQ(e.f26, c.level + 1) << c.name;
    EXPECT_EQ(e.f136, c.capacity) << c.name;
    // Growth sets life to the new level's full value instead of adding to the old one: a castle at
    // 40000 that grows to level 1 ends with 20000.
    EXPECT_EQ(e.act_life, c.life) << c.name;
    EXPECT_EQ(e.f59, 1) << c.name;
    EXPECT_EQ(e.flags & 0x42u, 0x2u) << c.name << ": first change marked, request cleared";
    EXPECT_EQ(e.type86, sprite) << c.name << ": wizard 0 adds nothing to the sprite";
    const std::vector<uint16_t> painters = k.workers(42);
    ASSERT_EQ(painters.size(), 1u) << c.name;
    const Entity& p = thing(k.w.g, painters[0]);
    EXPECT_EQ(p.f70, 44) << c.name;
    EXPECT_EQ(p.f71, c.level + 1) << c.name;
    EXPECT_EQ(p.link42, k.castle) << c.name;
    EXPECT_EQ(p.id24, k.owner) << c.name;
    // A painter sent for growth carries 0x10000; the one sent by the rebuild countdown further
    // down does not.
    EXPECT_EQ(p.flags & 0x10008u, 0x10000u) << c.name;
  }
}

TEST(SimVn1Castle, RebuildLevelerAndWatchdog) {
  {
    // The rebuild countdown from 5: it waits, then a painter repaints the level.
    Vn1CastleWorld k(2);
    // Starting at 3 saves two ticks: two steps bring it to 1, and the third moves the castle to
    // building, sub-state 3.
    k.c().f50 = 3;
    k.tick();
    k.tick();
    EXPECT_EQ(k.c().f50, 1);
    k.tick();
    EXPECT_EQ(k.c().f70, 5);
    EXPECT_EQ(k.c().f59, 3);
    k.tick();
    EXPECT_EQ(k.c().f59, 1);
    ASSERT_EQ(k.workers(42).size(), 1u);
    EXPECT_EQ(thing(k.w.g, k.workers(42)[0]).f71, 2);
    EXPECT_EQ(thing(k.w.g, k.workers(42)[0]).flags & 0x10000u, 0u);
    // While the painter stands on the castle the watchdog is quiet.
    k.tick();
    EXPECT_EQ(k.w.g.castle_watchdog_fired.count, 0u);
  }
  {
    Vn1CastleWorld k(3);
    k.c().f70 = 5;
    // Sub-state 5 sends the leveler, model 41, and goes on to 6, much as sub-state 3 sends a
    // painter and goes on to 1.
    k.c().f59 = 5;
    k.tick();
    EXPECT_EQ(k.c().f59, 6);
    ASSERT_EQ(k.workers(41).size(), 1u);
    const Entity& l = thing(k.w.g, k.workers(41)[0]);
    EXPECT_EQ(l.f70, 43);
    EXPECT_EQ(l.f71, 3);
    EXPECT_EQ(l.z, 64);
    EXPECT_EQ(l.act_life, 0);
    EXPECT_EQ(l.max_life, 300u) << "unlike a painter, the leveler keeps the allocator's full life";
    EXPECT_EQ(std::vector<int>({l.id24, l.link42}), std::vector<int>({k.owner, k.castle}));
    EXPECT_EQ(l.flags & 0x8u, 0u);
  }
  for (const bool patch : {false, true}) {
    // A painter that vanished: stuck in sub-state 1 without the patch, released with it.
    Vn1CastleWorld k(3);
    k.context.rule_options[18] = patch ? 1 : 0;
    k.c().f70 = 5;
    // Sub-state 1 waits for a painter, and none was spawned here. Without option 18 the watchdog
    // fires on both ticks and the castle stays stuck; with it the first firing returns the castle
    // to standing, so the count stops at 1.
    k.c().f59 = 1;
    k.tick();
    k.tick();
    EXPECT_EQ(k.w.g.castle_watchdog_fired.count, patch ? 1u : 2u);
    EXPECT_EQ(k.c().f70, patch ? 4 : 5);
    EXPECT_EQ(k.c().f59, patch ? 0 : 1);
  }
}

TEST(SimVn1Castle, StandingTailTakesOneBallOnEvenFrames) {
  Vn1CastleWorld k(2);
  k.c().f140 = 100;
  std::vector<uint16_t> balls;
  for (int i = 0; i < 2; ++i) {
    const uint16_t b = *spawn_mana_ball(k.w, kCastleX, kCastleY, 64);
    thing(k.w.g, b).f144 = k.owner;
    thing(k.w.g, b).f140 = 700;
    // The balls are entered in ball_chain by hand, in spawn order, which makes balls[0] the one
    // expected to be taken first.
    k.w.g.ball_chain.ids.push_back(b);
    balls.push_back(b);
  }
  // f63 is the frame count whose parity gates the intake. On the odd frame the castle only
  // restores its owner tag in f144, and on the even one it takes a single ball: 100 + 700 = 800.
  k.c().f63 = 1;
  k.c().f144 = 0;
  k.tick();
  EXPECT_EQ(k.c().f144, k.owner);
  EXPECT_EQ(k.c().f140, 100) << "odd frame";
  k.c().f63 = 2;
  k.tick();
  EXPECT_EQ(k.c().f140, 800);
  EXPECT_NE(thing(k.w.g, balls[0]).flags & kEntHidden, 0u);
  EXPECT_EQ(thing(k.w.g, balls[1]).flags & kEntHidden, 0u);
  EXPECT_EQ(k.c().f84, 0x4000);
}

}  // namespace

}  // namespace vn1_castle_test
