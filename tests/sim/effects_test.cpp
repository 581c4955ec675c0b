/*
 * Makes effects through the engine's spawn functions in small test worlds and checks the pool
 * records that come out, then ticks and hatches effects placed by hand. The first test is driven
 * by a table: each row gets its own world and one spawn, whose class, model, state, life and cell
 * link are compared with the row. What the environment switches change is measured in a child
 * process, which reports one line of text for the parent test to compare. Expected slots, random
 * words and heights rely on a new world, so extra spawns before a check can shift them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/engine/effects.hpp"
#include "sim/engine/pool.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace effects_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint16_t kX = 0x3456, kY = 0x789A, kZ = 500;

// Walks the entity list of the one cell that holds (kX, kY), from its head in map_entity along
// next20. Slot 0 ends the list, so it can never be found, and a thing linked into some other cell
// counts as not linked.
bool linked(const World& w, uint16_t slot) {
  for (uint16_t s = w.g.map_entity[map_cell_of(kX, kY)]; s != 0; s = w.g.ent[s].next20)
    if (s == slot) return true;
  return false;
}

// One row of the spawn table. The defaults let a row stop early: a row without a state needs
// nothing more, since the loop skips the remaining checks for it.
struct KindCase {
  uint16_t kind;
  std::optional<uint8_t> state;  // none: nothing is made
  uint32_t max_life = 0;
  int32_t act_life = 0;
  bool in_cell = false;
  // Further checks on the finished record; an empty function is skipped.
  std::function<void(const Entity&)> more = nullptr;
};

TEST(SimEffectSpawn, EveryKind) {
  // The seed depends on the slot, 12345 + 1 = 12346, so this constant holds only for the first
  // thing made in a new world.
  constexpr uint32_t first_rand = 12345u + 1u;  // the fresh record's word in slot 1
  // The columns are kind, state, max_life, act_life, in_cell and the extra checks. The state can't
  // be worked out from the kind by a fixed offset: kind 28 gives 30, kind 45 gives 51 and kind 51
  // gives 55.
  const std::vector<KindCase> cases = {
      {24, std::nullopt}, {37, std::nullopt}, {46, std::nullopt}, {49, std::nullopt}, {62, std::nullopt},
      {63, std::nullopt}, {200, std::nullopt},
      // The first game's own constructors (linked where they make it).
      {0, 0, 8, 8, true},    {1, 1, 1, 1, true},    {5, 5, 8, 8, true},   {6, 6, 240, 240, true},
      {13, 13, 38, 38, true}, {17, 17, 10, 10, false}, {25, 25, 8, 8, true}, {36, 38, 8, 8, true},
      {39, 41, 300, 300, true, [](const Entity& e) { EXPECT_EQ(e.f140, 512); }},
      // Rows of this table.
      {8, 8, 8, 8, false, [](const Entity& e) {
         EXPECT_EQ(e.f44, 100);
         // A fresh record carries kEntMail, as the default row for kind 2 shows, so 0 means that
         // this row clears it.
         EXPECT_EQ(e.flags, 0u);
         EXPECT_EQ(e.f80, 0x200);
         EXPECT_EQ(e.f84, 0x200);
       }},
      {9, 9, 17, 17, false, [](const Entity& e) {
         EXPECT_EQ(e.f44, 2000);
         EXPECT_EQ(e.f82, 0x300);
         EXPECT_EQ(e.f84, 0x2000);
       }},
      {10, 10, 1, 1, false, [](const Entity& e) {
         EXPECT_EQ(e.flags, 0x20000u);
         EXPECT_EQ(e.f84, 0x80);
       }},
      {11, 11, 40, 40, false, [](const Entity& e) {
         EXPECT_EQ(e.flags, 0x20000u);
         EXPECT_EQ(e.f44, 200);
         EXPECT_EQ(e.f80, 0x900);
         EXPECT_EQ(e.f84, 0x2000);
       }},
      {15, 15, 128, 128, false, [](const Entity& e) {
         EXPECT_EQ(e.f126, 256);
         EXPECT_EQ(e.f26, 0);
         EXPECT_EQ(e.flags, 0u);
         // One step of the generator from the fresh word: 12346 * 9377 + 9439 = 115777881.
         EXPECT_EQ(e.rand, first_rand * 9377u + 9439u);
         // The low 11 bits of the advanced word, which keeps the value in 0..2047: 115777881 gives
         // 345.
         EXPECT_EQ(e.f30, e.rand & 2047u);
         EXPECT_EQ(e.f80, 0x400);
         EXPECT_EQ(e.f84, 0x4000);
       }},
      {18, 18, 10000, 10000, false, [](const Entity& e) { EXPECT_EQ(e.f44, 200); }},
      {28, 30, 0, 0, true, [](const Entity& e) { EXPECT_EQ(e.flags, kEntLinked); }},
      {31, 33, 0, 0, true},
      {32, 34, 0, 0, false, [](const Entity& e) { EXPECT_EQ(e.f126, 256); }},
      {34, 36, 0, 0, true, [](const Entity& e) {
         // Raised above the requested height, 500 + 640 = 1140; site_z gets the raised value too,
         // while dest_x and dest_y keep the spawn point.
         EXPECT_EQ(e.z, kZ + 640);
         EXPECT_EQ(e.site_z, kZ + 640);
         EXPECT_EQ(e.dest_x, kX);
         EXPECT_EQ(e.dest_y, kY);
         EXPECT_EQ(e.f66, 3);
         EXPECT_EQ(e.type86, 223);
         EXPECT_EQ(e.f80, 0x100);
         EXPECT_EQ(e.f84, 0x100);
       }},
      {41, 43, 0, 0, false, [](const Entity& e) { EXPECT_EQ(e.flags, 0u); }},
      {42, 44, 0, 0, false},
      {43, 45, 8, 8, true, [](const Entity& e) {
         // 64000 is above 32767, so f44 must not be narrowed to a signed 16-bit field.
         EXPECT_EQ(e.f44, 64000);
         EXPECT_EQ(e.type86, 41);
         EXPECT_EQ(e.f80, 0x200);
         EXPECT_EQ(e.f84, 0x200);
       }},
      {45, 51, 30, 0, true, [](const Entity& e) {
         // An exact comparison: besides bits 1 and 8 only the link flag may be set, so kEntMail
         // would fail here unless it were one of them.
         EXPECT_EQ(e.flags, 9u | kEntLinked);
         EXPECT_EQ(e.f26, 4);
         EXPECT_EQ(e.f28, 33);
         EXPECT_EQ(e.type86, 177);
       }},
      {50, 54, 0, 0, true},
      {51, 55, 0, 0, false, [](const Entity& e) {
         EXPECT_EQ(e.f26, 256);
         EXPECT_EQ(e.f126, 1024);
         EXPECT_EQ(e.f84, 0x300);
       }},
      {52, 56, 100000, 100000, true, [](const Entity& e) {
         EXPECT_EQ(e.f136, 2000);
         EXPECT_EQ(e.f140, 500);
         EXPECT_EQ(e.f26, 600);
         EXPECT_EQ(e.type86, 205);
       }},
      // The default row: the kind as state, the fresh record otherwise, in no cell.
      {2, 2, 300, 0, false, [](const Entity& e) { EXPECT_EQ(e.flags, kEntMail); }},
      {12, 12, 300, 0, false}, {40, 40, 300, 0, false}, {53, 53, 300, 0, false}, {61, 61, 300, 0, false},
  };
  for (const KindCase& c : cases) {
    // A new world for each row keeps the slot and the random word the same whatever rows come
    // before.
    World w = make_test_world();
    const size_t free_before = w.g.free.size();
    const std::optional<uint16_t> slot = spawn_effect_of_kind(w, c.kind, kX, kY, kZ);
    if (!c.state) {
      EXPECT_FALSE(slot) << c.kind;
      EXPECT_EQ(w.g.free.size(), free_before) << c.kind << ": the pool is not touched";
      continue;
    }
    // Must be an ASSERT because the slot is dereferenced next; a failure ends the test, and the
    // later rows are not tried.
    ASSERT_TRUE(slot) << c.kind;
    const Entity& e = thing(w.g, *slot);
    EXPECT_EQ(e.class64, kClassEffect) << c.kind;
    EXPECT_EQ(e.model65, c.kind) << c.kind;
    EXPECT_EQ(e.f70, *c.state) << c.kind;
    EXPECT_EQ(e.max_life, c.max_life) << c.kind;
    EXPECT_EQ(e.act_life, c.act_life) << c.kind;
    EXPECT_EQ(linked(w, *slot), c.in_cell) << c.kind;
    EXPECT_EQ(e.x, kX) << c.kind;
    if (c.more) {
      SCOPED_TRACE("kind " + std::to_string(c.kind));
      c.more(e);
    }
    EXPECT_EQ(ruv::test::check_pool_invariants(w.g), "") << c.kind;
  }
  // A full pool makes nothing.
  World full = make_test_world({.pool_slots = 1});
  // One slot leaves no room for a thing, and the spawn functions report that with an empty
  // optional.
  EXPECT_FALSE(spawn_effect_of_kind(full, 9, kX, kY, kZ));
  EXPECT_FALSE(spawn_effect_kind40(full, kX, kY, kZ));
  EXPECT_FALSE(spawn_effect_kind54(full, kX, kY, kZ, 3));
  // Kind 8 in a second-game world takes the default row.
  World vn2 = make_test_world({.game = GameId::vn2});
  // The same kind gives max_life 8 and no flags in the first game's table row above.
  const Entity& m8 = thing(vn2.g, *spawn_effect_of_kind(vn2, 8, kX, kY, kZ));
  EXPECT_EQ(m8.f70, 8);
  EXPECT_EQ(m8.max_life, 300u);
  EXPECT_EQ(m8.flags, kEntMail);
}

// The DISABLED_ prefix keeps googletest from running this in a normal pass; the next test starts
// it by name in a child process with the switches in its environment. The order of the reported
// values must match the strings compared there.
TEST(DISABLED_SimEffectSpawnChild, RetailRows) {
  World w = make_test_world();
  // Kind 43 has type86 41, so 50 entries are enough to cover its sprite.
  w.g.assets.sprite_sizes.assign(50, SpriteExtent{100, 60});
  const Entity& fire = thing(w.g, *spawn_effect_of_kind(w, 6, kX, kY, kZ));
  const Entity& m8 = thing(w.g, *spawn_effect_of_kind(w, 8, kX, kY, kZ));
  const Entity& token = thing(w.g, *spawn_effect_of_kind(w, 43, kX, kY, kZ));
  // The slot is recovered as the distance of the record from the start of ent, which works because
  // thing() refers into that array.
  child_report(std::to_string(fire.f70) + " " + std::to_string(linked(w, static_cast<uint16_t>(&fire - w.g.ent.data()))) +
               " " + std::to_string(m8.max_life) + " " + std::to_string(token.f80) + " " + std::to_string(token.f84));
}

TEST(SimEffectSpawn, RetailRowsBehindTheirSwitches) {
  const auto fixed = run_child_test("DISABLED_SimEffectSpawnChild.RetailRows", {});
  EXPECT_EQ(fixed.out, "6 1 8 512 512\n");
  // Retail: kind 6 is built here (state 6, in no cell), kind 8 takes the default row, and the
  // token keeps its sprite's z half size (60 / 2).
  const auto retail = run_child_test("DISABLED_SimEffectSpawnChild.RetailRows",
                                     {{"RUV_NO_VN1_CREATOR_STANDING_FIRE", "1"},
                                      {"RUV_NO_VN1_CREATOR_M8", "1"},
                                      {"RUV_NO_UPGRADE_TOKEN_FOV", "1"}});
  EXPECT_EQ(retail.exit_code, 0);
  EXPECT_EQ(retail.out, "6 0 300 512 30\n");
}

// Both marker functions are checked apart from the kind table because their states, 42 and 59,
// differ from what the kind alone would give. The loop runs kind 40 with and without an entry for
// its sprite, number 65.
TEST(SimEffectSpawn, MarkersOfKinds40And54) {
  for (bool sheet : {false, true}) {
    World w = make_test_world();
    if (sheet) {
      // The filler of 1 x 1 makes a lookup at a wrong index show up in the sizes below.
      w.g.assets.sprite_sizes.assign(66, SpriteExtent{1, 1});
      w.g.assets.sprite_sizes[65] = {40, 30};
    } else {
      w.g.assets.sprite_sizes.assign(65, SpriteExtent{40, 30});  // too short: the built-in pair
    }
    const uint16_t s = *spawn_effect_kind40(w, kX, kY, kZ);
    const Entity& e = thing(w.g, s);
    EXPECT_EQ(e.f70, 42);
    // Derived from the slot, so markers in neighbouring slots start at different values: slot 1
    // gives 1, slot 12 gives 1 again.
    EXPECT_EQ(e.f26, s % 11);
    EXPECT_EQ(e.f28, 2);
    EXPECT_EQ(e.act_life, 300);
    EXPECT_EQ(e.type86, 65);
    EXPECT_EQ(e.frames89, 1);
    EXPECT_TRUE(linked(w, s));
    // With the sheet the fields are half the sprite's extents: 30 / 2 = 15 for f78 and f84, 40 / 2
    // = 20 for f80.
    EXPECT_EQ(e.f78, sheet ? 15 : 100);
    EXPECT_EQ(e.f80, sheet ? 20 : 252);
    EXPECT_EQ(e.f84, sheet ? 15 : 100);
  }
  World w = make_test_world();
  const uint16_t s = *spawn_effect_kind54(w, kX, kY, kZ, 77);
  const Entity& e = thing(w.g, s);
  EXPECT_EQ(e.f70, 59);
  EXPECT_EQ(e.flags, kEntLevelBuilt);
  // The last argument of the call becomes the id.
  EXPECT_EQ(e.id24, 77);
  EXPECT_EQ(e.act_life, 128);
  EXPECT_EQ(e.f30, e.rand & 2047u);
  EXPECT_EQ(e.f84, 0x4000);
  EXPECT_FALSE(linked(w, s));
}

// Each tick puts the thing on the ground, here 3 * 32 = 96 instead of 900. The life is tested
// before it is lowered: 0 survives and becomes -1, and the next tick finds it negative and hides
// the thing.
TEST(SimEffectSpawn, GroundedCountdown) {
  World w = make_test_world({.ground = 3});
  const uint16_t s = *spawn_test_thing(w, kClassEffect, 0, kX, kY, 900);
  Entity& e = thing(w.g, s);
  e.act_life = 0;
  e.f26 = 5;
  tick_grounded_countdown(w, s);
  EXPECT_EQ(e.z, 96);
  EXPECT_EQ(e.act_life, -1);
  EXPECT_FALSE(e.flags & kEntHidden) << "a life of 0 runs out without hiding";
  EXPECT_EQ(e.f26, 4);
  tick_grounded_countdown(w, s);
  EXPECT_TRUE(e.flags & kEntHidden);
  EXPECT_EQ(e.f26, 4) << "the hiding tick stops there";

  const uint16_t t = *spawn_test_thing(w, kClassEffect, 0, kX, kY, 0);
  Entity& f = thing(w.g, t);
  f.act_life = 10;
  f.f26 = 0;
  // With life left, the counter going from 0 to -1 is what moves the thing to state 57 with a new
  // max_life.
  tick_grounded_countdown(w, t);
  EXPECT_EQ(f.f70, 57);
  EXPECT_EQ(f.max_life, 5000u);
  EXPECT_EQ(f.f26, -1);
}

TEST(SimEffectSpawn, HatchMakesACreatureAndABirthEffect) {
  World w = make_test_world({.ground = 2});
  // The egg is model 0, so the search below for an effect of model 1 can't pick it up by mistake.
  const uint16_t egg = *spawn_test_thing(w, kClassEffect, 0, kX, kY, 700);
  hatch_vn1_creature(w, egg);
  EXPECT_TRUE(thing(w.g, egg).flags & kEntHidden);
  EXPECT_EQ(thing(w.g, egg).z, 64);
  EXPECT_EQ(w.g.stats.creature_total, 1u);
  std::optional<uint16_t> creature, birth;
  // Starts at 1 because slot 0 stands for no thing.
  for (uint16_t s = 1; s < w.g.ent.size(); ++s) {
    if (w.g.ent[s].class64 == kClassCreature) creature = s;
    if (w.g.ent[s].class64 == kClassEffect && w.g.ent[s].model65 == 1) birth = s;
  }
  ASSERT_TRUE(creature && birth);
  EXPECT_EQ(thing(w.g, *creature).model65, 5);
  EXPECT_EQ(thing(w.g, *creature).z, 64);
  EXPECT_EQ(thing(w.g, *birth).id24, thing(w.g, *creature).id24);

  // Two slots hold one thing, and the egg takes that place, so neither the creature nor its birth
  // effect can be made.
  World full = make_test_world({.pool_slots = 2});
  const uint16_t lone = *spawn_test_thing(full, kClassEffect, 0, kX, kY, 0);
  hatch_vn1_creature(full, lone);
  EXPECT_TRUE(thing(full.g, lone).flags & kEntHidden) << "hidden even when nothing hatched";
  EXPECT_EQ(full.g.stats.creature_total, 0u);
}

}  // namespace

}  // namespace effects_test
