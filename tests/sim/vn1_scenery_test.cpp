/*
 * Checks what damage mail, burning, a full entity pool and water do to a scenery entity, and how a
 * thing is put on the ground. Each case builds a fresh SceneryWorld, writes the tree's mail, state
 * or terrain cell directly, calls the routine under test and reads the entity back. No world tick
 * runs, so one call stands for one tick of the tree. Spawned fires and splashes are found by
 * scanning the entity array.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "sim/engine/pool.hpp"
#include "sim/vn1/scenery.hpp"
#include "support/sim_world.hpp"

namespace vn1_scenery_test {

namespace {

using namespace ruv::sim;

constexpr uint16_t kAt = 30000;

// A tree (scenery model 0, sprite 83) on dry flat ground at height byte 2.
struct SceneryWorld {
  World w = ruv::test::make_test_world({.ground = 2});
  uint16_t tree = 0;
  SceneryWorld() {
    std::fill(w.g.t.type.begin(), w.g.t.type.end(), 1);
    ruv::test::install_test_sprite_sizes(w);
    // Spawned at 500, far above the ground at 64 (height byte 2 times 32), so a later z of 64
    // proves the routine moved it.
    tree = *ruv::test::spawn_test_thing(w, kClassScenery, 0, kAt, kAt, 500);
    Entity& e = thing(w.g, tree);
    e.type86 = 83;
    e.f84 = 40;
    e.act_life = 100;
    e.id24 = 7;
  }
  void mail(int32_t amount, uint16_t source) { thing(w.g, tree).mail0 = {amount, source, 0}; }
  // Returns the lowest matching slot and does not skip hidden entities. The scan starts at 1
  // because slot 0 stands for no entity.
  std::optional<uint16_t> effect_of_model(uint8_t model) const {
    for (size_t i = 1; i < w.g.ent.size(); ++i)
      if (w.g.ent[i].class64 == kClassEffect && w.g.ent[i].model65 == model) return static_cast<uint16_t>(i);
    return std::nullopt;
  }
};

TEST(SimVn1Scenery, DamageMail) {
  struct Case {
    uint8_t state;
    int32_t amount;
    uint16_t source;
    int32_t want_life;  // -1: caught fire
    uint8_t want_state;
  };
  const Case cases[] = {
      {0, 100, 900, 0, 0},    // exactly its life: 0 is not below 0
      {0, 500, 0, 100, 0},    // no source: ignored whatever the amount
      {0, 101, 900, -1, 1},   // below 0: burns
      {1, 500, 900, 99, 1},   // burning pieces read no mail; the burn counts down
  };
  for (const Case& c : cases) {
    SceneryWorld t;
    thing(t.w.g, t.tree).f70 = c.state;
    t.mail(c.amount, c.source);
    apply_scenery_damage_mail(t.w, t.tree, true);
    const Entity& e = thing(t.w.g, t.tree);
    EXPECT_EQ(e.f70, c.want_state) << c.amount << " from " << c.source;
    if (c.want_life >= 0) {
      EXPECT_EQ(e.act_life, c.want_life);
      EXPECT_FALSE(t.effect_of_model(6));
    } else {
      // Catching fire replaces the negative life with a burn time that varies within 130 to 189,
      // hence a range and not one value.
      EXPECT_GE(e.act_life, 130);
      EXPECT_LE(e.act_life, 189);
      EXPECT_EQ(e.flags & kEntMail, 0u);
    }
    EXPECT_EQ(e.z, 64);  // put on the ground (height byte 2)
    EXPECT_EQ(e.mail0.amt, c.amount);  // the amount stays
  }
}

TEST(SimVn1Scenery, FireAndStump) {
  for (const bool seat_source : {true, false}) {
    SceneryWorld t;
    uint16_t source = 0;
    if (seat_source) {
      source = *ruv::test::add_test_vaskel(t.w, 0, 100, 100);
    } else {
      source = *ruv::test::spawn_test_thing(t.w, kClassShot, 0, 100, 100);
      thing(t.w.g, source).id24 = 4321;
    }
    t.mail(1000, source);
    apply_scenery_damage_mail(t.w, t.tree, true);
    const std::optional<uint16_t> fire = t.effect_of_model(6);
    ASSERT_TRUE(fire);
    const Entity& f = thing(t.w.g, *fire);
    // A fire lit by a shot carries the shot's id24, not the shot's slot; one lit by a vaskel
    // carries the vaskel's slot.
    EXPECT_EQ(f.id24, seat_source ? source : 4321);
    EXPECT_EQ(f.f46, 30);  // three quarters of the tree's half height
    EXPECT_EQ(f.act_life, thing(t.w.g, t.tree).act_life);
    // It burns down to 59 in 71..130 ticks and becomes a stump.
    int ticks = 0;
    // The cap of 1000 keeps the test from hanging if the tree never leaves state 1.
    while (thing(t.w.g, t.tree).f70 == 1 && ticks < 1000) {
      apply_scenery_damage_mail(t.w, t.tree, true);
      ++ticks;
    }
    // One life is lost per call: 130 - 59 = 71 calls at the shortest, 189 - 59 = 130 at the
    // longest.
    EXPECT_GE(ticks, 71);
    EXPECT_LE(ticks, 130);
    const Entity& stump = thing(t.w.g, t.tree);
    EXPECT_EQ(stump.act_life, 59);
    EXPECT_EQ(stump.type86, 226);
    EXPECT_EQ(stump.frames89, 1);
    EXPECT_EQ(stump.f80, 2 * 226 + 4);  // the stump's box
  }
}

TEST(SimVn1Scenery, FullPoolLeavesTheTreeStanding) {
  SceneryWorld t;
  // Takes every free slot, so no fire effect can be created.
  while (alloc_thing_slot(t.w)) {
  }
  t.mail(150, 900);
  apply_scenery_damage_mail(t.w, t.tree, true);
  const Entity& e = thing(t.w.g, t.tree);
  EXPECT_EQ(e.f70, 0);
  // 100 - 150 = -50: the damage stays subtracted although the tree could not ignite.
  EXPECT_EQ(e.act_life, -50);
  EXPECT_NE(e.flags & kEntMail, 0u);
}

TEST(SimVn1Scenery, Water) {
  for (const uint8_t state : {0, 1, 2}) {
    for (const bool check : {true, false}) {
      SceneryWorld t;
      thing(t.w.g, t.tree).f70 = state;
      // Well above 59, so the burning case cannot turn into a stump during the call.
      thing(t.w.g, t.tree).act_life = 120;
      t.w.g.t.type[map_cell_of(kAt, kAt)] = 0;
      apply_scenery_damage_mail(t.w, t.tree, check);
      EXPECT_EQ(entity_hidden(thing(t.w.g, t.tree)), check) << int{state};
      const std::optional<uint16_t> splash = t.effect_of_model(5);
      EXPECT_EQ(splash.has_value(), check);
      if (splash) {
        EXPECT_EQ(thing(t.w.g, *splash).id24, 7);
      }
    }
  }
}

TEST(SimVn1Scenery, Grounded) {
  SceneryWorld t;
  const uint16_t stone = *ruv::test::spawn_test_thing(t.w, kClassScenery, 3, kAt, kAt, 900);
  mark_thing_grounded(t.w, stone);
  EXPECT_EQ(thing(t.w.g, stone).z, 64);
  EXPECT_NE(thing(t.w.g, stone).flags & kEntGrounded, 0u);
}

}  // namespace

}  // namespace vn1_scenery_test
