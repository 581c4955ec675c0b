/*
 * Checks mana balls, the effects of model 39: their size tier, their sprite and box, the colour of
 * their holder, and the ball a thing drops. A ball keeps its mana in f140 and its holder in f144,
 * and refresh_mana_ball derives the sprite from them, so tests change those fields and then
 * refresh. The drop test replays the random steps from the slot's starting value to predict
 * heading and speed exactly.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace combat_balls_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::install_test_sprite_sizes;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

// The pairs sit on both sides of most limits, and each limit belongs to the lower tier: 256 is
// tier 0 and 257 is tier 1. Negative mana stays in tier 0, and the top tier has no upper end.
TEST(SimCombatBall, Tiers) {
  const std::vector<std::pair<int32_t, uint8_t>> cases = {
      {INT_MIN, 0}, {-5, 0}, {256, 0}, {257, 1}, {512, 1}, {513, 2}, {1024, 2}, {1025, 3}, {2048, 3},
      {4096, 4},    {4097, 5}, {9192, 5}, {9193, 6}, {18384, 6}, {18385, 7}, {INT_MAX, 7},
  };
  for (const auto& [mana, tier] : cases) EXPECT_EQ(mana_ball_tier(mana), tier) << mana;
}

TEST(SimCombatBall, SpawnAndSize) {
  World w = make_test_world();
  install_test_sprite_sizes(w);
  const uint16_t b = *spawn_mana_ball(w, 3000, 4000, 50);
  Entity& e = thing(w.g, b);
  EXPECT_EQ(e.class64, kClassEffect);
  EXPECT_EQ(e.model65, 39);
  EXPECT_EQ(e.f70, 41);
  EXPECT_EQ(e.f66, kClassEffect);
  EXPECT_EQ(e.f67, 39);
  EXPECT_EQ(e.f140, 512);
  EXPECT_EQ(e.f46, 128);
  EXPECT_EQ(e.f126, 32);
  EXPECT_EQ(e.f28, 3);
  EXPECT_EQ(e.f58, 128);
  EXPECT_EQ(e.f56, 0);
  EXPECT_EQ(e.act_life, 300);
  EXPECT_EQ(w.g.map_entity[map_cell_of(3000, 4000)], b);
  // 512 mana: tier 1 of the uncoloured base, and above 256 the quarter box.
  EXPECT_EQ(e.type86, 53);
  // Test sprite 53 is 4 * 53 + 8 = 220 wide and 6 * 53 + 12 = 330 high. The offset f78 takes half
  // the height, 165, while the quarter box gives 55 and 82.
  EXPECT_EQ(e.f78, (6 * 53 + 12) / 2);
  EXPECT_EQ(e.f80, (4 * 53 + 8) / 4);
  EXPECT_EQ(e.f84, (6 * 53 + 12) / 4);
  // Changing the mana alone does nothing until the refresh, which drops to tier 0 and sprite 52,
  // so the half width becomes 216 / 2 = 108.
  e.f140 = 256;
  refresh_mana_ball(w, b);
  EXPECT_EQ(e.type86, 52);
  EXPECT_EQ(e.f80, (4 * 52 + 8) / 2) << "the half box at 256 and below";
  // An unchanged sprite keeps its box.
  e.f80 = 1;
  refresh_mana_ball(w, b);
  EXPECT_EQ(e.f80, 1);

  // The second game uses a fixed box of 28, even though no test sprite sizes are installed in this
  // world.
  World vn2 = make_test_world({.game = GameId::vn2});
  const Entity& v = thing(vn2.g, *spawn_mana_ball(vn2, 3000, 4000, 50));
  EXPECT_EQ(v.f56, 3);
  EXPECT_EQ(v.f78, 28);
  EXPECT_EQ(v.f80, 28);
  EXPECT_EQ(v.f84, 28);
  // A one-slot pool has no room for a ball. Dereferencing the pointer gives a World that can be
  // modified, which a plain temporary could not be bound to.
  EXPECT_FALSE(spawn_mana_ball(*std::make_unique<World>(make_test_world({.pool_slots = 1})), 0, 0, 0));
}

std::string colours() {
  World w = make_test_world();
  // Seat index 0 carries number 5, so the two can be told apart: index 0 gives 105 + 0 + 1 = 106
  // and number 5 gives 105 + 40 + 1 = 146.
  w.g.human_seat[0] = 5;
  w.g.human_tag[0] = 700;
  const uint16_t b = *spawn_mana_ball(w, 0, 0, 0);
  Entity& e = thing(w.g, b);
  std::string out;
  const auto show = [&](uint16_t holder) {
    e.f144 = holder;
    // Clears the last sprite so that a colour left from the previous holder cannot pass for the
    // new one.
    e.type86 = 0;
    refresh_mana_ball(w, b);
    out += std::to_string(e.type86) + " ";
  };
  show(700);  // the only seat's wizard
  const uint16_t rival = *spawn_test_thing(w, kClassWizard, 1, 0, 0);
  // A rival's colour is its index in this array, here 3, giving 105 + 24 + 1 = 130. Its slot
  // number serves as the holder tag.
  w.g.rival_ents[3] = rival;
  show(rival);
  const uint16_t crab = *spawn_test_thing(w, kClassCreature, 5, 0, 0);
  w.g.rival_ents[4] = crab;
  show(crab);
  show(0);
  return out;
}

TEST(DISABLED_SimCombatBallChild, Colours) { child_report(colours()); }

TEST(SimCombatBall, Colours) {
  // 512 mana is tier 1: 105 + 8 x colour + 1, 53 uncoloured.
  EXPECT_EQ(colours(), "106 130 53 53 ") << "a lone seat shows colour 0; only class-3 holders of rivals";
  const auto r = run_child_test("DISABLED_SimCombatBallChild.Colours", {{"RUV_NO_VN1_BALL_OWNER_SEAT", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "146 130 138 53 \n") << "the seat's number; any rival tag";

  // With two seats the seat's number counts even without the variable: 105 + 48 + 1 = 154.
  World two = make_test_world();
  ASSERT_TRUE(add_seat(two, 6));
  two.g.human_tag[1] = 800;
  const uint16_t b = *spawn_mana_ball(two, 0, 0, 0);
  thing(two.g, b).f144 = 800;
  refresh_mana_ball(two, b);
  EXPECT_EQ(thing(two.g, b).type86, 105 + 8 * 6 + 1);

  World vn2 = make_test_world({.game = GameId::vn2});
  vn2.g.human_seat[0] = 2;
  vn2.g.human_tag[0] = 700;
  const uint16_t v = *spawn_mana_ball(vn2, 0, 0, 0);
  thing(vn2.g, v).f144 = 700;
  refresh_mana_ball(vn2, v);
  EXPECT_EQ(thing(vn2.g, v).type86, 105 + 8 * 4 + 1) << "colour 2 shows as 4";
}

TEST(SimCombatBall, DropHopsAwayFromTheDropper) {
  World w = make_test_world({.ground = 2});
  const uint16_t dropper = *spawn_test_thing(w, kClassCreature, 5, 5000, 6000, 264);
  Entity& d = thing(w.g, dropper);
  d.f140 = 3000;
  d.f144 = 321;
  d.f30 = 20;
  const uint32_t dropper_rand = d.rand;
  drop_thing_mana(w, dropper);
  // The dropper's own random value advances by exactly one step.
  EXPECT_EQ(d.rand, dropper_rand * 9377u + 9439u);
  EXPECT_EQ(d.f144, 0);
  EXPECT_EQ(d.f140, 3000) << "the dropper's mana stays";
  uint16_t b = 0;
  for (uint16_t s = 1; s < w.g.ent.size(); ++s)
    if (w.g.ent[s].model65 == 39 && w.g.ent[s].class64 == kClassEffect) b = s;
  ASSERT_NE(b, 0);
  const Entity& e = thing(w.g, b);
  const uint32_t fresh = 12345u + b;
  // The ball starts at 12345 plus its slot and draws twice: a picks the heading, c the speed.
  const uint32_t a = fresh * 9377u + 9439u, c = a * 9377u + 9439u;
  EXPECT_EQ(e.rand, c);
  EXPECT_EQ(e.f140, 3000);
  EXPECT_EQ(e.f144, 321);
  // a % 113 runs from 0 to 112, so the turn is -56 to 56. With heading 20 the result can go below
  // zero, and the mask wraps it: -36 becomes 2012.
  EXPECT_EQ(e.f30, (a % 113u + 20u - 56u) & 2047u) << "within 56 of the dropper's heading";
  EXPECT_EQ(e.f126, static_cast<int16_t>(c % 48u + 16u));
  EXPECT_EQ(e.dest_x, static_cast<uint16_t>((e.f126 * SIN_TABLE[e.f30]) >> 16));
  EXPECT_EQ(e.dest_y, static_cast<uint16_t>(-((e.f126 * COS_TABLE[e.f30]) >> 16)));
  // The dropper is at z 264 over ground 2 * 32 = 64, hence 200 above it, and the upward speed is
  // 824 / 8 = 103.
  EXPECT_EQ(e.f46, (1024 - 200) / 8);
  EXPECT_EQ(e.x, 5000);

  // A full pool drops nothing but still clears the holder; no mana, nothing at all.
  World full = make_test_world({.pool_slots = 2});
  const uint16_t lone = *spawn_test_thing(full, kClassCreature, 5, 0, 0);
  thing(full.g, lone).f140 = 10;
  thing(full.g, lone).f144 = 9;
  drop_thing_mana(full, lone);
  EXPECT_EQ(thing(full.g, lone).f144, 0);
  // With no mana the call must return before it touches the holder or the random value.
  thing(full.g, lone).f140 = 0;
  thing(full.g, lone).f144 = 9;
  const uint32_t r = thing(full.g, lone).rand;
  drop_thing_mana(full, lone);
  EXPECT_EQ(thing(full.g, lone).f144, 9);
  EXPECT_EQ(thing(full.g, lone).rand, r);
}

TEST(SimCombatBall, SixteenBitWordsOnlyInModeOne) {
  World w = make_test_world();
  w.g.chassis.ent_rand_width = 1;
  const uint16_t dropper = *spawn_test_thing(w, kClassCreature, 5, 5000, 6000, 0);
  // Mana is needed here, since a drop without it never advances the random value.
  thing(w.g, dropper).f140 = 3000;
  drop_thing_mana(w, dropper);
  EXPECT_LE(thing(w.g, dropper).rand, 0xFFFFu);
  for (uint16_t s = 1; s < w.g.ent.size(); ++s)
    if (w.g.ent[s].model65 == 39 && w.g.ent[s].class64 == kClassEffect) {
      EXPECT_LE(w.g.ent[s].rand, 0xFFFFu);
    }
}

}  // namespace

}  // namespace combat_balls_test
