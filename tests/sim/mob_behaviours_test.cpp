// First-game creature behaviours and the awake pass, driven as the world tick drives them: the tick
// lists rebuilt, the awake pass over the seat's position, then every creature stepped in slot order.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/vn1/awake.hpp"
#include "sim/vn1/mob_behaviours.hpp"
#include "sim/vn1/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace mob_behaviours_test {

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::check_pool_invariants;
using ruv::test::child_report;
using ruv::test::install_test_sprite_sizes;
using ruv::test::make_test_world;
using ruv::test::rebuild_test_chains;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

// Placements below are offsets from this point. Coordinates are 16 bits wide and wrap at 65536;
// starting from 30000, the spawn positions used here stay inside that range. The Genie's half-map
// blink crosses the edge on purpose, where 30000 - 32768 reads as 62768.
constexpr uint16_t kX = 30000, kY = 30000;
constexpr uint8_t kOpenTile = 3;  // open to every creature row

// One tile type covers the whole map, so results rest on positions, states and counters rather
// than on terrain. The sprite sizes are needed as well: the box checks on arrows expect sizes
// computed from the sprite number.
World creature_world() {
  World w = make_test_world();
  w.g.t.type.assign(w.g.t.type.size(), kOpenTile);
  install_test_sprite_sizes(w);
  return w;
}

// Builds the list the awake pass measures distances from. A world without a Vaskel yields an empty
// list, and then nothing wakes by distance; the scenarios that add no Vaskel run under that
// condition.
std::vector<std::pair<uint16_t, uint16_t>> wake_points(const World& w) {
  std::vector<std::pair<uint16_t, uint16_t>> points;
  for (size_t s = 0; s < seat_count(w); ++s) {
    // Slot 0 stands for no Vaskel, which is also why the loops over the pool in these helpers
    // start at 1.
    const uint16_t v = pinned_vaskel_slot(w.g, s);
    if (v != 0) points.emplace_back(w.g.ent[v].x, w.g.ent[v].y);
  }
  return points;
}

// One tick of the creatures: the lists, the awake pass, each creature's step and frame counter.
void tick_creatures(World& w, const TickContext& context = {}) {
  rebuild_test_chains(w);
  vn1_awake_pass(w, context, wake_points(w));
  // Size and class are read afresh for each slot, so a creature spawned into a higher slot during
  // this loop gets its own step in the same tick.
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    if (w.g.ent[i].class64 != kClassCreature) continue;
    tick_vn1_creature(w, static_cast<uint16_t>(i), context);
    ++w.g.ent[i].f63;
  }
}

// The creature comes out ready to think, since a frame counter of 0 is a multiple of any think
// period. Headings run 2048 to a turn: 0 toward -y, 512 toward +x, 1024 toward +y, 1536 toward -x.
uint16_t creature(World& w, uint16_t model, uint16_t x, uint16_t y, uint16_t heading = 0) {
  const uint16_t c = *spawn_vn1_creature(w, model, x, y, 0);
  Entity& e = thing(w.g, c);
  // f34 is the heading a creature steers for and f30 the one it faces. Setting both alike leaves
  // no turn pending, so a cone test starts from exactly this angle.
  e.f30 = e.f34 = heading;
  e.f63 = 0;
  return c;
}

// The wizard number picks the place in rival_ents, but the tests find its wanted timer at twice
// that number: wizard 2 at rival_wanted[4], wizard 3 at rival_wanted[6].
uint16_t rival_wizard(World& w, uint8_t wizard, uint16_t x, uint16_t y) {
  const uint16_t r = *spawn_test_thing(w, kClassWizard, 1, x, y);
  thing(w.g, r).act_life = thing(w.g, r).max_life = 10000;
  w.g.rival_ents[wizard] = r;
  return r;
}

// Collects slots in rising order. Callers lean on that order: they take index 1 as the newly made
// Skeleton or house, which holds while new things land in slots above the first one. Hidden things
// are counted too, since the flags are not looked at.
std::vector<uint16_t> things_of(const World& w, uint8_t class64, std::optional<uint8_t> model = std::nullopt) {
  std::vector<uint16_t> out;
  for (uint16_t s = 1; s < w.g.ent.size(); ++s)
    if (w.g.ent[s].class64 == class64 && (!model || w.g.ent[s].model65 == *model)) out.push_back(s);
  return out;
}

// Sound number and emitting slot must both match, so the same sound asked for by another thing
// does not count.
bool sound_requested(const World& w, uint8_t sound, uint16_t at) {
  for (const SoundRequest& r : w.g.sounds)
    if (r.sound == sound && r.entity == at) return true;
  return false;
}

// ---- The awake pass ----

TEST(SimVn1Awake, CountdownsWakeTestsAndChains) {
  // One creature is set up per rule, then the state is checked after one pass, after two more and
  // over a long run. For a living creature a pass counts f58 down or, once it is 0, tests the
  // distance to the wake points and sets it to 16.
  World w = creature_world();
  const uint32_t gate = w.g.chassis.awake_gate_sq;
  // Pins the squared gate because the offsets 6143 and 6144 below are chosen around it: 6143
  // squared falls short of it and wakes, while equality does not.
  ASSERT_EQ(gate, 6144u * 6144u);
  const uint16_t near = creature(w, 10, kX + 6143, kY);   // inside the gate
  const uint16_t edge = creature(w, 10, kX, kY + 6144);   // exactly at the gate: asleep
  const uint16_t dead = creature(w, 10, kX, kY);
  const uint16_t worm = creature(w, 3, kX + 100, kY + 3000);
  const uint16_t ball = *spawn_test_thing(w, kClassEffect, 39, 1000, 1000);
  thing(w.g, ball).f58 = 0;
  const uint16_t high = creature(w, 10, kX, kY);
  for (const uint16_t c : {near, edge, dead, worm, high}) thing(w.g, c).f58 = 0;
  thing(w.g, dead).act_life = -1;
  // A count of 7 on a corpse standing right at the seat shows two things at once: it is neither
  // counted down to 6 nor renewed to 16.
  thing(w.g, dead).f58 = 7;
  thing(w.g, high).f58 = 0x300;  // low byte 0: asleep; its high byte is dropped when it wakes
  // The delay costs two passes, 2 to 1 and 1 to 0. The third pass finds it spent and wakes the
  // creature, so f58 reads 16 there while the worm, awake since the first pass, has gone 16, 15,
  // 14.
  thing(w.g, near).f59 = 2;
  const std::vector<std::pair<uint16_t, uint16_t>> seat = {{kX, kY}};

  vn1_awake_pass(w, {}, seat);
  EXPECT_EQ(thing(w.g, near).f58, 0) << "its wake delay runs first";
  EXPECT_EQ(thing(w.g, near).f59, 1);
  EXPECT_EQ(thing(w.g, edge).f58, 0);
  EXPECT_EQ(thing(w.g, dead).f58, 7) << "a dead creature's countdown is frozen";
  EXPECT_EQ(thing(w.g, high).f58, 16);
  EXPECT_EQ(thing(w.g, worm).f58, 16);
  EXPECT_EQ(thing(w.g, worm).raw48, 3000) << "the y distance to the waking seat";
  // Follows the worm's segments through f54 until slot 0. Waking the head sets them to 18, two
  // above the head's own 16.
  for (uint16_t s = thing(w.g, worm).f54; s != 0; s = thing(w.g, s).f54) EXPECT_EQ(thing(w.g, s).f58, 18);
  EXPECT_EQ(thing(w.g, ball).f58, 0) << "balls far away stay asleep without the map-wide option";

  vn1_awake_pass(w, {}, seat);
  vn1_awake_pass(w, {}, seat);
  EXPECT_EQ(thing(w.g, near).f58, 16);
  EXPECT_EQ(thing(w.g, worm).f58, 14);
  for (uint16_t s = thing(w.g, worm).f54; s != 0; s = thing(w.g, s).f54) EXPECT_EQ(thing(w.g, s).f58, 14);

  // A creature near a seat wakes again every 17th pass.
  int wakes = 0;
  // From 16 the count takes 16 passes to reach 0 and one more to wake, a cycle of 17. The creature
  // woke on pass 1 and this loop runs passes 4 to 37, so it is met at 16 on passes 18 and 35.
  for (int pass = 0; pass < 34; ++pass) {
    vn1_awake_pass(w, {}, seat);
    wakes += thing(w.g, high).f58 == 16 ? 1 : 0;
  }
  EXPECT_EQ(wakes, 2);

  // Without wake points nothing wakes by distance; balls do with the map-wide option, unless a
  // capture is bound.
  TickContext map_wide;
  map_wide.rule_options[2] = 1;
  // strict_retail overrides the map-wide option. The same call is made twice with that flag as the
  // one difference, and it decides between 0 and 16.
  map_wide.strict_retail = 1;
  vn1_awake_pass(w, map_wide, {});
  EXPECT_EQ(thing(w.g, ball).f58, 0);
  map_wide.strict_retail = 0;
  vn1_awake_pass(w, map_wide, {});
  EXPECT_EQ(thing(w.g, ball).f58, 16);
  EXPECT_EQ(thing(w.g, ball).raw48, 0) << "no wake point: distance 0";
  EXPECT_EQ(check_pool_invariants(w.g), "");
}

// ---- Target choice ----

TEST(SimVn1Creatures, ScanTakesTheRangeAndHalfAngleExactly) {
  // Emu row 22: range 3072, half-angle 512. Heading 0 looks toward -y.
  struct Case {
    const char* what;
    int dx, dy;
    uint16_t heading;
    bool taken;
  };
  // The range is inclusive and the half-angle exclusive. A rival due +x lies at heading 512: from
  // heading 0 the difference is exactly 512 and fails, from heading 1 it is 511 and passes.
  // Directly behind, the difference is 1024.
  const std::vector<Case> cases = {
      {"exactly R ahead", 0, -3072, 0, true},
      {"R + 1 ahead", 0, -3073, 0, false},
      {"on the half-angle", 100, 0, 0, false},
      {"just inside the half-angle", 100, 0, 1, true},
      {"behind", 0, 100, 0, false},
  };
  for (const Case& c : cases) {
    World w = creature_world();
    const uint16_t emu = creature(w, 10, kX, kY, c.heading);
    const uint16_t r = rival_wizard(w, 2, static_cast<uint16_t>(kX + c.dx), static_cast<uint16_t>(kY + c.dy));
    // The scan is called directly here, without tick_creatures, so the lists have to be rebuilt by
    // hand once both things are spawned.
    rebuild_test_chains(w);
    const std::optional<uint16_t> found = scan_vn1_targets(w, emu, {}, false, false);
    EXPECT_EQ(found.has_value(), c.taken) << c.what;
    if (c.taken) {
      EXPECT_EQ(*found, r) << c.what;
    }
  }
}

// The fourth argument goes in as true for the Griffon, which sees the cloaked, and false for the
// Emu. The fifth turns on the wanted test: the first two calls differ in nothing else, and the
// second returns no target.
TEST(SimVn1Creatures, ScanSkipsOwnSideCloakedAndUnwanted) {
  World w = creature_world();
  const uint16_t griffon = creature(w, 8, kX, kY, 0);
  const uint16_t near = rival_wizard(w, 2, kX, kY - 1000);
  const uint16_t far = rival_wizard(w, 3, kX, kY - 2000);
  rebuild_test_chains(w);
  EXPECT_EQ(scan_vn1_targets(w, griffon, {}, true, false), near);
  EXPECT_EQ(scan_vn1_targets(w, griffon, {}, true, true), std::nullopt) << "no wizard is wanted";
  w.g.rival_wanted[6] = 1;  // wizard 3
  // The nearest candidate is chosen first and its wanted timer is looked at afterwards. Wizard 3
  // is wanted but stands at 2000, behind wizard 2 at 1000, so the scan returns nothing instead of
  // falling back to wizard 3.
  EXPECT_EQ(scan_vn1_targets(w, griffon, {}, true, true), std::nullopt) << "only the winner is asked";
  w.g.rival_wanted[4] = 1;  // wizard 2
  EXPECT_EQ(scan_vn1_targets(w, griffon, {}, true, true), near);
  thing(w.g, near).flags |= kEntInvisible;
  EXPECT_EQ(scan_vn1_targets(w, griffon, {}, true, false), near) << "a Griffon sees through invisibility";
  const uint16_t emu = creature(w, 10, kX, kY, 0);
  rebuild_test_chains(w);
  EXPECT_EQ(scan_vn1_targets(w, emu, {}, false, false), far) << "no other creature does";
  // Things sharing an id24 count as one side. The nearer wizard is still invisible at this point,
  // so taking the farther one out this way leaves the Emu no target.
  thing(w.g, far).id24 = thing(w.g, emu).id24;
  EXPECT_EQ(scan_vn1_targets(w, emu, {}, false, false), std::nullopt) << "its own side";
}

// ---- Scenarios ----

struct Scenario {
  std::string name;
  // Receives a world of its own, so a scenario may leave it in any state that still meets the pool
  // invariants.
  std::function<void(World&)> run;
};

// In these Emu states 63 follows the leader named in f52 and 62 engages the target in f146. Three
// think ticks walk B from 60 through both.
void pack_scenario(World& w) {
  // Emu B sees Emu A ahead and joins it; A does not see B behind it.
  const uint16_t a = creature(w, 10, kX, kY - 1000, 0);
  const uint16_t b = creature(w, 10, kX, kY, 0);
  thing(w.g, a).f70 = thing(w.g, b).f70 = 60;
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, b).f52, a);
  EXPECT_EQ(thing(w.g, b).f70, 63);
  EXPECT_EQ(thing(w.g, a).f70, 60);
  // On B's next think tick it follows at the leader's speed plus its bonus.
  thing(w.g, a).f63 = thing(w.g, b).f63 = 40;
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, b).f126, 60 + 20);
  EXPECT_EQ(thing(w.g, b).f34, vn1_heading_to(thing(w.g, b).x, thing(w.g, b).y, thing(w.g, a).x, thing(w.g, a).y));
  // The leader engages a wizard in reach: B takes its target and engages too.
  const uint16_t r = rival_wizard(w, 1, kX, kY - 2500);
  thing(w.g, a).f70 = 62;
  thing(w.g, a).f146 = r;
  // B's state, target and leader are left alone here, so what it gains has to come from its own
  // step. On engaging it also lets go of its leader, and f52 returns to 0.
  thing(w.g, a).f63 = thing(w.g, b).f63 = 80;
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, a).f70, 62);
  EXPECT_EQ(thing(w.g, b).f70, 62);
  EXPECT_EQ(thing(w.g, b).f146, r);
  EXPECT_EQ(thing(w.g, b).f52, 0);
}

// The Bee's f26 is its wait after a bite. The biting tick sets it to 90 and reverses the speed;
// when it reaches 0 the Bee charges.
void bee_scenario(World& w) {
  const uint16_t vaskel = *add_test_vaskel(w, 0, kX, kY - 500);
  const uint16_t bee = creature(w, 2, kX, kY, 0);
  thing(w.g, bee).f70 = 14;
  thing(w.g, bee).f146 = vaskel;
  tick_creatures(w);
  // Damage is posted to the victim's mail0 with the biter as its source. The Vaskel is not stepped
  // here, so the full amount can still be read.
  EXPECT_EQ(thing(w.g, vaskel).mail0.amt, 350) << "the bite";
  EXPECT_EQ(thing(w.g, vaskel).mail0.src, bee);
  EXPECT_TRUE(sound_requested(w, 13, bee));
  EXPECT_EQ(thing(w.g, bee).f126, -30) << "backs off";
  EXPECT_EQ(thing(w.g, bee).f26, 90) << "three think periods";
  // The biting tick leaves f26 at 90 and these 89 ticks bring it to 1 with the Bee still backing
  // away, which pins the change of speed to the very next tick.
  for (int t = 1; t < 90; ++t) tick_creatures(w);
  EXPECT_EQ(thing(w.g, bee).f26, 1);
  EXPECT_EQ(thing(w.g, bee).f126, -30);
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, bee).f26, 0);
  EXPECT_EQ(thing(w.g, bee).f126, 210) << "then dashes at three times its cruise";
}

// Feeds the Crab eight balls of 1500, one a tick. Its size is mana over 1500, capped at 7: the
// eighth ball brings mana to 12000 but leaves the sprite at 192 and max_life as it was.
void crab_scenario(World& w) {
  const uint16_t crab = creature(w, 5, kX, kY);
  ASSERT_EQ(thing(w.g, crab).type86, 185);
  thing(w.g, crab).f140 = 0;  // capacity 12000: a size step per 1500 mana
  for (uint16_t step = 1; step <= 8; ++step) {
    const uint16_t ball = *spawn_test_thing(w, kClassEffect, 39, thing(w.g, crab).x + 10, thing(w.g, crab).y);
    thing(w.g, ball).f140 = 1500;
    // An arbitrary non-zero value, so that eating can be seen to clear it.
    thing(w.g, ball).f144 = 77;
    Entity& c = thing(w.g, crab);
    // Eating sends the Crab back to state 31, so state, target and timer are set again for the
    // next ball.
    c.f70 = 33;
    c.f146 = ball;
    c.f26 = 0;
    // Taken before the tick, so the growth of each step is measured on its own: 5000 for a step
    // that adds a size, 0 once the cap is reached.
    const uint32_t life = c.max_life;
    tick_creatures(w);
    EXPECT_EQ(thing(w.g, crab).f70, 31) << step;
    EXPECT_EQ(thing(w.g, crab).f140, 1500 * step);
    EXPECT_TRUE(thing(w.g, ball).flags & kEntHidden);
    EXPECT_EQ(thing(w.g, ball).f144, 0);
    const uint16_t size = std::min<uint16_t>(step, 7);
    EXPECT_EQ(thing(w.g, crab).type86, 185 + size) << step;
    EXPECT_EQ(thing(w.g, crab).max_life - life, step <= 7 ? 5000u : 0u) << step;
  }
}

// f26 carries two waits here: positive while the Skeleton stands, negative once it has been woken
// underground. f71 tells the two apart, 1 for sunk and 0 for standing.
void skeleton_scenario(World& w) {
  // Standing but asleep: the rise countdown runs out and it sinks.
  const uint16_t sk = creature(w, 9, kX, kY);
  Entity& s = thing(w.g, sk);
  s.f70 = 55;
  s.f26 = 3;
  // No seat exists yet, so the awake pass has no point from which to renew this 0, and the
  // Skeleton stays asleep through the three ticks.
  s.f58 = 0;
  s.f63 = 1;
  for (int t = 0; t < 3; ++t) tick_creatures(w);
  EXPECT_EQ(thing(w.g, sk).f71, 1) << "sunk";
  EXPECT_EQ(thing(w.g, sk).type86, 245);
  // A seat comes near: it wakes, and rises 50 ticks later.
  add_test_vaskel(w, 0, kX + 2000, kY);
  // The seat at 2000 is inside the wake distance of 6144. The awake pass runs before the step, so
  // one tick both wakes the Skeleton and starts its wait at -50. It is still sunk 49 ticks later,
  // and the fiftieth raises it.
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, sk).f26, -50);
  for (int t = 0; t < 49; ++t) tick_creatures(w);
  EXPECT_EQ(thing(w.g, sk).f71, 1);
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, sk).f71, 0) << "risen";
  EXPECT_EQ(thing(w.g, sk).f26, 400);
  EXPECT_EQ(thing(w.g, sk).type86, 201);
}

// Calls raise_skeleton directly, so nothing walks first and the new Skeleton can be expected on
// its victim's exact x: an offset of 500 marks the Trader, 700 the Archer.
void raise_scenario(World& w, bool traders) {
  w.g.skeletons_convert_traders = traders ? 1 : 0;
  const uint16_t sk = creature(w, 9, kX, kY);
  const uint16_t trader = creature(w, 14, kX + 500, kY);
  const uint16_t archer = creature(w, 4, kX + 700, kY);
  rebuild_test_chains(w);
  thing(w.g, sk).f63 = 25 * 3;  // think period 25: the victim list's fourth place (the Trader)
  raise_skeleton(w, sk, true);
  const auto skeletons = things_of(w, kClassCreature, 9);
  if (traders) {
    EXPECT_TRUE(thing(w.g, trader).flags & kEntHidden);
    // The raiser and its convert. The victim is not changed in place: it is hidden, and a new
    // creature appears where it stood.
    ASSERT_EQ(skeletons.size(), 2u);
    EXPECT_EQ(thing(w.g, skeletons[1]).x, kX + 500);
    EXPECT_EQ(thing(w.g, skeletons[1]).id24, thing(w.g, sk).id24) << "of the raiser's side";
  } else {
    // Without the flag the fourth place wraps to the first: the Archer.
    EXPECT_FALSE(thing(w.g, trader).flags & kEntHidden);
    EXPECT_TRUE(thing(w.g, archer).flags & kEntHidden);
    ASSERT_EQ(skeletons.size(), 2u);
    EXPECT_EQ(thing(w.g, skeletons[1]).x, kX + 700);
  }
}

// One hit takes the Genie through three ticks: it appears before its attacker in state 66, puffs
// there, then leaves for a distant spot and is back in state 67.
void genie_scenario(World& w) {
  const uint16_t r = rival_wizard(w, 2, kX + 1000, kY + 1000);
  thing(w.g, r).f30 = 512;  // facing +x
  const uint16_t genie = creature(w, 11, kX, kY);
  thing(w.g, genie).f70 = 67;
  thing(w.g, genie).mail0 = {100, r, 0};
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, genie).f70, 66) << "back to its puff";
  EXPECT_EQ(thing(w.g, genie).f146, r);
  // The offset is 3840 units along the attacker's heading of 512, which is +x. So x becomes 31000
  // + 3840 = 34840 and y stays the attacker's own.
  EXPECT_EQ(thing(w.g, genie).x, kX + 1000 + 60 * 64) << "in front of its attacker";
  EXPECT_EQ(thing(w.g, genie).y, kY + 1000);
  // Its next tick puffs: twelve puffs of its side.
  tick_creatures(w);
  const auto puffs = things_of(w, kClassEffect, 1);
  EXPECT_EQ(puffs.size(), 12u);
  for (const uint16_t p : puffs) EXPECT_TRUE(thing(w.g, p).flags & 0x10000u);
  EXPECT_EQ(thing(w.g, genie).f26, 1);
  EXPECT_EQ(thing(w.g, genie).flags & 1u, 1u);
  // Then it leaves, 50..109 cells away on each axis.
  const uint16_t x0 = thing(w.g, genie).x;
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, genie).f70, 67);
  // Subtracting in 16 bits measures the move around the wrapping map. In units the bounds are
  // 12800 up to, but not including, 28160.
  const auto moved = static_cast<uint16_t>(thing(w.g, genie).x - x0);
  EXPECT_GE(moved, 50 * 256);
  EXPECT_LT(moved, 110 * 256);
}

void genie_reverse_blink_scenario(World& w) {
  // Backing off at -512 its blink distance clamps to -32768; along its attacker's heading 1536
  // (sine -65536) the product is 2^31 and wraps: half the map away either way.
  const uint16_t r = rival_wizard(w, 2, kX, kY);
  thing(w.g, r).f30 = 1536;
  const uint16_t genie = creature(w, 11, kX + 3000, kY);
  thing(w.g, genie).f70 = 67;
  // -512 * 64 is -32768, by the same factor of 64 as in the offset of the scenario before.
  thing(w.g, genie).f126 = -512;
  thing(w.g, genie).mail0 = {100, r, 0};
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, genie).f70, 66);
  // Half of 65536 lands on the same place whether added or taken away: 30000 + 32768 and 30000 -
  // 32768 both read 62768. The sign left by the overflow therefore does not matter.
  EXPECT_EQ(thing(w.g, genie).x, static_cast<uint16_t>(kX + 32768));
  EXPECT_EQ(thing(w.g, genie).y, kY);
}

// A positive f26 times the Kraken's buffet and a negative one the pause after it, so the scenario
// checks the first tick of a buffet and then the tick that ends it.
void kraken_scenario(World& w) {
  const uint16_t vaskel = *add_test_vaskel(w, 0, kX, kY - 1000);
  const uint16_t kraken = creature(w, 6, kX, kY, 0);
  thing(w.g, kraken).f70 = 38;
  thing(w.g, kraken).f146 = vaskel;
  thing(w.g, kraken).f26 = 0;
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, kraken).f26, 1);
  // XOR with 1024 turns a heading by half of the 2048 steps in a circle, so the Kraken's 0 becomes
  // 1024.
  EXPECT_EQ(w.g.player_knock[0].heading, 0u ^ 1024u) << "pushed away from the Kraken";
  EXPECT_EQ(w.g.player_knock[0].step, 80);
  EXPECT_TRUE(sound_requested(w, 42, kraken));
  // The buffet stops once its timer passes 40 and turns to -90.
  thing(w.g, kraken).f26 = 41;
  // Cleared so that a step of 0 after the next tick shows that no new push was made; otherwise the
  // first one would still be there.
  w.g.player_knock[0] = {};
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, kraken).f26, -90);
  EXPECT_EQ(w.g.player_knock[0].step, 0);
}

void wyvern_scenario(World& w) {
  const uint16_t vaskel = *add_test_vaskel(w, 0, kX, kY - 3000);
  const uint16_t wyvern = creature(w, 16, kX, kY, 0);
  thing(w.g, wyvern).f70 = 98;
  thing(w.g, wyvern).f146 = vaskel;
  thing(w.g, wyvern).f126 = 0;
  thing(w.g, wyvern).f128 = 0;
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, wyvern).f26, 15) << "a burst of 15";
  EXPECT_TRUE(sound_requested(w, 39, wyvern));
  size_t shots = 0;
  // The first tick ran at frame 0, so these run at 1 to 39 and stop just short of the think tick
  // at 40, where a new burst could be armed. Shots are not stepped here, so the last count is the
  // number fired.
  for (int t = 0; t < 39; ++t) {
    tick_creatures(w);
    shots = things_of(w, kClassShot).size();
  }
  EXPECT_EQ(shots, 15u) << "one a tick, not re-armed before its next think tick";
  for (const uint16_t s : things_of(w, kClassShot)) {
    EXPECT_EQ(thing(w.g, s).f146, vaskel);
    EXPECT_EQ(thing(w.g, s).type_row, 2);
    EXPECT_EQ(thing(w.g, s).f140, 60000);
    EXPECT_EQ(thing(w.g, s).f44, 3000);
  }
}

// The wizard stands in the same place for both ticks. What changes between them is its wanted
// timer, which decides whether the Griffon stays in 49 or engages in 50.
void griffon_scenario(World& w) {
  const uint16_t r = rival_wizard(w, 3, kX, kY - 2000);
  const uint16_t griffon = creature(w, 8, kX, kY, 0);
  thing(w.g, griffon).f70 = 49;
  thing(w.g, griffon).f58 = 5;
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, griffon).f70, 49) << "an unwanted wizard is left alone";
  // A timer of 3 is enough to be wanted, and it differs from 200, so the check below can tell
  // re-arming from a timer left alone.
  w.g.rival_wanted[6] = 3;
  thing(w.g, griffon).f63 = 40;
  // Roaming may have turned the Griffon on the first tick. Facing it toward -y again puts the
  // wizard back in the middle of its cone.
  thing(w.g, griffon).f30 = thing(w.g, griffon).f34 = 0;
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, griffon).f70, 50);
  EXPECT_EQ(thing(w.g, griffon).f146, r);
  EXPECT_EQ(w.g.rival_wanted[6], 200) << "engaging re-arms the wanted timer";
}

// State 7 roams and state 6 circles the thing in f146. The counter is set to 30, 60 and 90 in turn
// so that each tick is a think tick.
void vulture_scenario(World& w) {
  const uint16_t v = creature(w, 1, kX, kY, 0);
  thing(w.g, v).f70 = 7;
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, v).f70, 7) << "nothing to circle: it roams on";
  const uint16_t carrion = *spawn_test_thing(w, kClassEffect, 40, kX + 1000, kY + 1000);
  thing(w.g, v).f63 = 30;
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, v).f70, 6);
  EXPECT_EQ(thing(w.g, v).f146, carrion);
  thing(w.g, v).f63 = 60;
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, v).f34, vn1_heading_to(thing(w.g, v).x, thing(w.g, v).y, kX + 1000, kY + 1000));
  // Freed between ticks, so f146 still names the slot when the next step runs. The Vulture has to
  // find out for itself that the carrion is gone and drop the reference.
  free_thing_slot(w, carrion);
  thing(w.g, v).f63 = 90;
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, v).f70, 7) << "its carrion gone, it roams";
  EXPECT_EQ(thing(w.g, v).f146, 0);
}

void lost_target_scenario(World& w) {
  // Hidden, dead or outside the pool: back to roaming the same tick.
  const uint16_t prey = creature(w, 10, kX, kY - 500);
  for (const int how : {0, 1, 2}) {
    if (how == 0) thing(w.g, prey).flags |= kEntHidden;
    const uint16_t emu = creature(w, 10, kX, kY, 0);
    thing(w.g, emu).f70 = 62;
    // Frame 1 is off the think tick, so a lost target has to be noticed on ordinary ticks as well.
    thing(w.g, emu).f63 = 1;
    // The pool size is one past the last slot. The step has to compare the number with the size
    // before looking the thing up.
    thing(w.g, emu).f146 = how == 2 ? static_cast<uint16_t>(w.g.ent.size()) : prey;
    if (how == 1) thing(w.g, prey).act_life = -1;
    tick_creatures(w);
    EXPECT_EQ(thing(w.g, emu).f70, 61) << how;
  }
}

// The leader still has its slot and is merely in state 64, so the follower must judge by the
// leader's state and not by a missing thing.
void leader_dies_scenario(World& w) {
  const uint16_t lead = creature(w, 10, kX, kY - 600, 0);
  const uint16_t follower = creature(w, 10, kX, kY, 0);
  thing(w.g, follower).f70 = 63;
  thing(w.g, follower).f52 = lead;
  thing(w.g, lead).f70 = 64;  // dying
  // 77 is neither the Emu's own 60 nor the 80 of a follower, so reading 60 afterwards can only
  // come from the restore.
  thing(w.g, follower).f126 = 77;
  TickContext restore;
  restore.rule_options[9] = 1;
  tick_creatures(w, restore);
  EXPECT_EQ(thing(w.g, follower).f70, 61);
  EXPECT_EQ(thing(w.g, follower).f52, 0);
  EXPECT_EQ(thing(w.g, follower).f126, 60) << "the pack option restores its own speed";
}

void spacing_scenario(World& w) {
  // A follower passing within 255 of a same-model creature of another side steers away from it.
  const uint16_t lead = creature(w, 10, kX, kY - 2000, 0);
  const uint16_t follower = creature(w, 10, kX, kY, 0);
  // 200 across and 100 ahead is about 224 away, inside the limit of 255. The leader at 2000 is far
  // outside it.
  const uint16_t stranger = creature(w, 10, kX + 200, kY - 100, 0);
  thing(w.g, follower).f70 = 63;
  thing(w.g, follower).f52 = lead;
  thing(w.g, lead).f70 = thing(w.g, stranger).f70 = 60;
  tick_creatures(w);
  const Entity& f = thing(w.g, follower);
  const Entity& o = thing(w.g, stranger);
  // This is the heading from the stranger to the follower, so it points straight away from the
  // stranger. It takes the place of the course toward the leader.
  EXPECT_EQ(f.f34, vn1_heading_to(o.x, o.y, f.x, f.y));
}

// Trader and Townie stand on one spot with the same two houses to choose from, at 60 and 61 cells.
// The Trader passes over the nearer one and takes 61; the Townie simply takes the nearest.
void trader_scenario(World& w) {
  const uint16_t near_house = *spawn_test_thing(w, kClassEffect, 45, kX + 60 * 256, kY);
  const uint16_t far_house = *spawn_test_thing(w, kClassEffect, 45, kX, kY + 61 * 256);
  const uint16_t trader = creature(w, 14, kX, kY, 0);
  const uint16_t townie = creature(w, 13, kX, kY, 0);
  thing(w.g, trader).f126 = thing(w.g, townie).f126 = 0;  // standing, to measure from here
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, trader).f146, far_house) << "houses within 60 cells are not for trading";
  EXPECT_EQ(thing(w.g, townie).f146, near_house);
  // Within reach of a house with room, a Townie goes in.
  thing(w.g, near_house).f140 = 1;
  move_thing(w, townie, kX + 60 * 256 - 1000, kY, 0);
  thing(w.g, townie).f63 = 40;
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, townie).f70, 82);
  EXPECT_EQ(thing(w.g, near_house).f26, 1);
}

void troll_scenario(World& w) {
  const uint16_t r = rival_wizard(w, 1, kX, kY - 1000);
  uint16_t troll = creature(w, 7, kX, kY, 0);
  // Spawn order decides which of two sprites a Troll stands as. If the first is not 85 the next
  // one is, and the checks on its recovery rely on that sprite.
  if (thing(w.g, troll).type86 != 85) troll = creature(w, 7, kX, kY, 0);  // odd spawns stand as 85
  ASSERT_EQ(thing(w.g, troll).type86, 85);
  thing(w.g, troll).f70 = 44;
  thing(w.g, troll).f146 = r;
  thing(w.g, troll).f26 = 0;
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, troll).type86, 198) << "throwing";
  EXPECT_EQ(thing(w.g, troll).f26, 30);
  EXPECT_EQ(thing(w.g, troll).f126, 3);
  EXPECT_EQ(things_of(w, kClassShot).size(), 1u);
  // The throw sets f26 to 30 and slows the Troll to 3. Twenty-nine ticks later it still holds the
  // throwing sprite; the thirtieth brings back 85 and a speed of 20.
  for (int t = 0; t < 29; ++t) tick_creatures(w);
  EXPECT_EQ(thing(w.g, troll).type86, 198);
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, troll).type86, 85) << "recovered";
  EXPECT_EQ(thing(w.g, troll).f126, 20);
}

void genie_eat_scenario(World& w) {
  const uint16_t house = *spawn_test_thing(w, kClassEffect, 45, kX + 3000, kY);
  thing(w.g, house).f144 = 9;
  const uint16_t genie = creature(w, 11, kX, kY, 0);
  thing(w.g, genie).f70 = 67;
  tick_creatures(w);
  EXPECT_TRUE(thing(w.g, house).flags & kEntHidden) << "eaten";
  EXPECT_EQ(thing(w.g, house).f144, 0);
  // Effects of model 0 are the blasts. The blast appears at the house, while the sound is
  // requested by the Genie.
  const auto blasts = things_of(w, kClassEffect, 0);
  ASSERT_EQ(blasts.size(), 1u);
  EXPECT_EQ(thing(w.g, blasts[0]).x, kX + 3000);
  EXPECT_TRUE(sound_requested(w, 11, genie));
}

// Both runs share the walk to the house, and the ground decides what the Builder can do there: 1
// in the angle table leaves it open for a site, 0 closes it.
void builder_scenario(World& w, bool open_ground) {
  std::vector<ruv::test::TestShape> shapes(8, ruv::test::solid_test_shape(2, 2, 1));
  ruv::test::install_castle_shapes(w, shapes);
  w.g.t.angle.assign(w.g.t.angle.size(), open_ground ? 1 : 0);
  const uint16_t house = *spawn_test_thing(w, kClassEffect, 45, kX, kY);
  const uint16_t builder = creature(w, 12, kX, kY + 5000, 0);
  thing(w.g, builder).f70 = 75;
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, builder).f70, 74) << "off to the nearest house";
  EXPECT_EQ(thing(w.g, builder).f146, house);
  // The limit of 400 ends the loop even if the Builder does not arrive; the assertion after it
  // then shows the state it was left in.
  for (int t = 0; t < 400 && thing(w.g, builder).f70 == 74; ++t) {
    thing(w.g, builder).f26 = 10;  // keep walking
    tick_creatures(w);
  }
  ASSERT_EQ(thing(w.g, builder).f70, 72) << "arrived";
  for (int t = 0; t < 4; ++t) tick_creatures(w);
  EXPECT_EQ(thing(w.g, builder).f26, 4) << "one pass per side";
  const auto buildings = things_of(w, kClassEffect, 45);
  // On closed ground the Builder still makes its four passes, with f26 at 4, but the starting
  // house remains the one building.
  if (!open_ground) {
    EXPECT_EQ(buildings.size(), 1u) << "no site on closed ground";
    return;
  }
  ASSERT_GE(buildings.size(), 2u);
  const Entity& east = thing(w.g, buildings[1]);
  EXPECT_GT(east.x, kX) << "the first site lies east of the house";
  EXPECT_EQ(east.f26, 2);
  EXPECT_TRUE(sound_requested(w, 11, builder));
}

// Each scenario is a separate function, so a failed ASSERT in one returns from that function alone
// and the rest still run. The trace adds the scenario's name to a failure, including one from the
// pool check after it.
TEST(SimVn1Creatures, Scenarios) {
  const std::vector<Scenario> scenarios = {
      {"a pack forms, follows and takes its leader's target", pack_scenario},
      {"a Bee bites, backs off and waits", bee_scenario},
      {"a Crab eats and grows 185 to 192", crab_scenario},
      {"a Skeleton sinks and rises near a seat", skeleton_scenario},
      {"a Skeleton raises an Archer", [](World& w) { raise_scenario(w, false); }},
      {"a Skeleton raises a Trader with the flag", [](World& w) { raise_scenario(w, true); }},
      {"a Genie reappears in front of its attacker", genie_scenario},
      {"a Genie backing off at full speed blinks half the map", genie_reverse_blink_scenario},
      {"a Kraken buffets a seat", kraken_scenario},
      {"a Wyvern fires 15", wyvern_scenario},
      {"a Griffon engages only wanted wizards", griffon_scenario},
      {"a Vulture circles carrion until it is freed", vulture_scenario},
      {"a lost target sends a creature roaming", lost_target_scenario},
      {"a follower whose leader dies roams", leader_dies_scenario},
      {"a follower steers away from strangers", spacing_scenario},
      {"a Trader looks past near houses", trader_scenario},
      {"a Troll throws and recovers", troll_scenario},
      {"a Genie eats a house", genie_eat_scenario},
      {"a Builder builds beside a house", [](World& w) { builder_scenario(w, true); }},
      {"a Builder finds no site on closed ground", [](World& w) { builder_scenario(w, false); }},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    World w = creature_world();
    s.run(w);
    EXPECT_EQ(check_pool_invariants(w.g), "");
  }
}

// ---- Per-model routines ----

// A word whose next step leaves `want` modulo `modulus` (first-game words keep all 32 bits).
uint32_t word_before(uint32_t want, uint32_t modulus) {
  for (uint32_t r = 0;; ++r)
    if ((r * 9377u + 9439u) % modulus == want) return r;
}

TEST(SimVn1Creatures, DragonBobsAfterItsRoutinesDeathAndHits) {
  // Row 12 has clearance and floor 0 and a descent of -4: every roaming step sinks it by 4 before
  // the bob adds its timer; the ground is at 0.
  struct Case {
    const char* what;
    uint8_t state;
    int16_t z, timer;
    int32_t damage;  // from a creature, no wizard
    int16_t z_after, timer_after;
    uint8_t state_after;
  };
  // A roaming step takes 4 off z, then the bob adds the old timer, then the new height sets the
  // next timer: 150 below 256, otherwise 5 less than before. So 200 - 4 - 5 = 191 bounces, while
  // 200 - 4 + 150 = 346 goes on to 145. A hit or a death replaces the step but not the bob, so z
  // stays 1000 and the timer still falls to -5.
  const std::vector<Case> cases = {
      {"roaming high: pulled down by 5 a tick", 1, 1000, 0, 0, 996, -5, 1},
      {"roaming within 256 of the ground: bounced up", 1, 200, -5, 0, 191, 150, 1},
      {"exactly 256 above it: still pulled", 1, 260, 0, 0, 256, -5, 1},
      {"rising from the bounce", 1, 200, 150, 0, 346, 145, 1},
      {"idle: no bob", 0, 1000, 7, 0, 1000, 7, 0},
      {"hit by a creature: the bob without a step", 1, 1000, 0, 10, 1000, -5, 1},
      {"killed while roaming: the bob on its death tick", 1, 1000, 0, 20000, 1000, -5, 4},
  };
  for (const Case& c : cases) {
    World w = creature_world();
    const uint16_t emu = creature(w, 10, kX + 9000, kY);
    const uint16_t dragon = creature(w, 0, kX, kY);
    Entity& d = thing(w.g, dragon);
    d.f70 = c.state;
    d.z = c.z;
    d.f26 = c.timer;
    if (c.damage != 0) d.mail0 = {c.damage, emu, 0};
    tick_creatures(w);
    EXPECT_EQ(thing(w.g, dragon).z, c.z_after) << c.what;
    EXPECT_EQ(thing(w.g, dragon).f26, c.timer_after) << c.what;
    EXPECT_EQ(thing(w.g, dragon).f70, c.state_after) << c.what;
  }
}

TEST(SimVn1Creatures, WyvernHuntsHousesEveryPeriodPlusOneTicks) {
  // Row 25: think period 40, so the hunt comes on frame counters divisible by 41; range 4608.
  struct Case {
    const char* what;
    int dy;
    uint8_t frame;
    bool hunts;
  };
  // Frame 0 is a multiple of both 40 and 41 and cannot tell the two cadences apart. Frame 41 hunts
  // without being a think tick, and frame 40 is a think tick without a hunt. The range includes
  // 4608 itself.
  const std::vector<Case> cases = {
      {"at the range on a tick of both", -4608, 0, true},
      {"one past the range", -4609, 0, false},
      {"behind it: no cone", 3000, 0, true},
      {"on its own cadence between think ticks", -1000, 41, true},
      {"a think tick off its cadence", -1000, 40, false},
      {"neither", -1000, 1, false},
  };
  for (const Case& c : cases) {
    World w = creature_world();
    const uint16_t house = *spawn_test_thing(w, kClassEffect, 45, kX, static_cast<uint16_t>(kY + c.dy));
    const uint16_t wyvern = creature(w, 16, kX, kY);
    thing(w.g, wyvern).f70 = 97;
    // A standing Wyvern keeps the house at exactly the distance given in the case.
    thing(w.g, wyvern).f126 = 0;
    thing(w.g, wyvern).f63 = c.frame;
    tick_creatures(w);
    EXPECT_EQ(thing(w.g, wyvern).f70, c.hunts ? 98 : 97) << c.what;
    EXPECT_EQ(thing(w.g, wyvern).f146, c.hunts ? house : 0) << c.what;
  }
  // Of two houses the nearer; at equal distance the one met first.
  World w = creature_world();
  // The farther house is spawned first, so taking the first one met without comparing distances
  // would fail. The last house is as near as the second and must not displace it, which calls for
  // a strict comparison.
  spawn_test_thing(w, kClassEffect, 45, kX, kY - 3000);
  const uint16_t near = *spawn_test_thing(w, kClassEffect, 45, kX + 2000, kY);
  spawn_test_thing(w, kClassEffect, 45, kX - 2000, kY);
  const uint16_t wyvern = creature(w, 16, kX, kY);
  thing(w.g, wyvern).f70 = 97;
  thing(w.g, wyvern).f126 = 0;
  tick_creatures(w);
  EXPECT_EQ(thing(w.g, wyvern).f146, near);
}

// The Archer's states here are 25 for roaming, 26 for aiming at f146, 27 for following the Archer
// in f52 and 28 for being inside a house.
TEST(SimVn1Creatures, ArcherRoamsToHousesWizardsAndSkeletons) {
  // Row 16: think period 30 (the wizard scan every 120 frames), range 5120, half-angle 512.
  {
    SCOPED_TRACE("a house target: walked to, then entered");
    World w = creature_world();
    const uint16_t house = *spawn_test_thing(w, kClassEffect, 45, kX + 5000, kY);
    const uint16_t archer = creature(w, 4, kX, kY);
    thing(w.g, archer).f70 = 25;
    thing(w.g, archer).f146 = house;
    thing(w.g, archer).f26 = 9;  // cleared before the roam
    thing(w.g, archer).f126 = 0;
    tick_creatures(w);
    EXPECT_EQ(thing(w.g, archer).f34, 512) << "aims at the house";
    EXPECT_EQ(thing(w.g, archer).f70, 25);
    // From 5000 away the house was aimed for but not entered. This leaves 4000, and the think tick
    // at 30 takes the Archer in.
    move_thing(w, archer, kX + 1000, kY, 0);
    thing(w.g, archer).f63 = 30;
    tick_creatures(w);
    EXPECT_EQ(thing(w.g, archer).f70, 28) << "inside";
    EXPECT_EQ(thing(w.g, archer).f26, 1);
    EXPECT_EQ(thing(w.g, house).f26, 1) << "the house counts it";
  }
  {
    SCOPED_TRACE("a target that is no house is dropped");
    World w = creature_world();
    const uint16_t emu = creature(w, 10, kX + 1000, kY);
    const uint16_t archer = creature(w, 4, kX, kY);
    thing(w.g, archer).f70 = 25;
    thing(w.g, archer).f146 = emu;
    tick_creatures(w);
    EXPECT_EQ(thing(w.g, archer).f146, 0);
    EXPECT_EQ(thing(w.g, archer).f70, 25);
  }
  struct Case {
    const char* what;
    uint8_t frame;
    bool wanted;     // the rival ahead is wanted
    bool skeleton;   // a Skeleton stands within range
    uint8_t state;   // after the tick
    uint8_t aimed_class, aimed_model;
  };
  // f66 and f67 hold 3 and 255 while the Archer is not aiming and take the target's class and
  // model when it is. Frame 30 is a think tick but no multiple of 120, so in the second row
  // neither the wanted wizard, the Skeleton nor the Archer ahead moves it out of 25.
  const std::vector<Case> cases = {
      {"a wanted wizard on its scan tick", 120, true, true, 26, 3, 1},
      {"a think tick that is no scan tick", 30, true, true, 25, 3, 255},
      {"no wanted wizard: the nearest Skeleton", 120, false, true, 26, 5, 9},
      {"neither: it joins the Archer ahead", 120, false, false, 27, 3, 255},
  };
  for (const Case& c : cases) {
    World w = creature_world();
    const uint16_t rival = rival_wizard(w, 2, kX, kY - 2000);
    if (c.wanted) w.g.rival_wanted[4] = 5;
    const uint16_t lead = creature(w, 4, kX, kY - 3000);
    thing(w.g, lead).f70 = 25;
    // Off its own think tick, so the Archer in front does not set out after the wizard or the
    // Skeleton itself.
    thing(w.g, lead).f63 = 1;
    // About 4123 away, inside the range of 5120, but slightly behind the Archer's right side and
    // so beyond the half-angle of 512. That it is engaged there shows the Skeleton search does not
    // use the cone.
    const uint16_t skeleton = c.skeleton ? creature(w, 9, kX + 4000, kY + 1000) : 0;
    const uint16_t archer = creature(w, 4, kX, kY);
    thing(w.g, archer).f70 = 25;
    thing(w.g, archer).f63 = c.frame;
    thing(w.g, archer).f66 = 3;
    thing(w.g, archer).f67 = 255;
    tick_creatures(w);
    const Entity& a = thing(w.g, archer);
    EXPECT_EQ(a.f70, c.state) << c.what;
    EXPECT_EQ(a.f66, c.aimed_class) << c.what;
    EXPECT_EQ(a.f67, c.aimed_model) << c.what;
    if (c.state == 26) {
      EXPECT_EQ(a.f146, c.wanted ? rival : skeleton) << c.what;
      EXPECT_EQ(a.f126, 0) << c.what << ": stands to aim";
      EXPECT_TRUE(a.type86 == 206 || a.type86 == 1) << c.what << ": a pose of the aim";
    }
    if (c.state == 27) {
      EXPECT_EQ(a.f52, lead) << c.what;
    }
  }
}

TEST(SimVn1Creatures, ArcherAimsShootsAndRaisesTheAlarm) {
  // The aiming pose by the draw: 206 up to 10 modulo 20, else 1.
  for (const auto& [draw, sprite] : std::vector<std::pair<uint32_t, uint16_t>>{{10, 206}, {11, 1}, {19, 1}, {0, 206}}) {
    World w = creature_world();
    const uint16_t emu = creature(w, 10, kX, kY - 1000);
    const uint16_t archer = creature(w, 4, kX, kY);
    thing(w.g, archer).f146 = emu;
    // Fixes the next random number: stepping this word gives one that leaves the wanted draw
    // modulo 20. Both sides of the limit, 10 and 11, are thus tested for certain.
    thing(w.g, archer).rand = word_before(draw, 20);
    take_aim(w, archer, 24, {});
    EXPECT_EQ(thing(w.g, archer).type86, sprite) << draw;
    EXPECT_EQ(thing(w.g, archer).frames89, 1) << draw;
    EXPECT_EQ(thing(w.g, archer).f66, kClassCreature) << draw;
    EXPECT_EQ(thing(w.g, archer).f67, 10) << draw;
  }
  struct Case {
    const char* what;
    int dy;
    bool target_dead;
    bool shoots;
    uint8_t state;
  };
  // The Archer's range is 5120, so 3000 is well inside and 5300 outside. The dead target stands at
  // the same 3000 as the live one, which leaves its life as the reason for no arrow.
  const std::vector<Case> cases = {
      {"in range: an arrow and the alarm", -3000, false, true, 26},
      {"out of range: back to roaming", -5300, false, false, 25},
      {"a dead target: back to roaming", -3000, true, false, 25},
  };
  for (const Case& c : cases) {
    World w = creature_world();
    const uint16_t rival = rival_wizard(w, 2, kX, static_cast<uint16_t>(kY + c.dy));
    if (c.target_dead) thing(w.g, rival).act_life = -1;
    const uint16_t archer = creature(w, 4, kX, kY);
    Entity& a = thing(w.g, archer);
    a.f70 = 26;
    a.f146 = rival;
    a.f126 = 0;
    // The pose is set directly rather than through take_aim, whose draw could have given sprite 1
    // instead.
    set_vn1_still_sprite(w, archer, 206);
    tick_creatures(w);
    const auto arrows = things_of(w, kClassShot, 13);
    ASSERT_EQ(arrows.size(), c.shoots ? 1u : 0u) << c.what;
    if (c.shoots) {
      EXPECT_EQ(thing(w.g, arrows[0]).f66, 0) << c.what << ": an arrow hits any class 0, model 0";
      EXPECT_EQ(thing(w.g, arrows[0]).f67, 0) << c.what;
      EXPECT_EQ(thing(w.g, arrows[0]).f146, rival) << c.what;
    }
    // The alarm sets the wanted timer of the Archer's target, wizard 2 at index 4. Where no arrow
    // flies the timer stays 0.
    EXPECT_EQ(w.g.rival_wanted[4], c.shoots ? 200 : 0) << c.what;
    const Entity& after = thing(w.g, archer);
    EXPECT_EQ(after.f70, c.state) << c.what;
    if (c.state == 25) {
      EXPECT_EQ(after.f126, 30) << c.what << ": walks again";
      EXPECT_EQ(after.type86, 0) << c.what;
      EXPECT_EQ(after.f66, 3) << c.what;
      EXPECT_EQ(after.f67, 255) << c.what;
    }
  }
}

TEST(SimVn1Creatures, CrabLaysAnEggWhenItsManaPassesItsCapacity) {
  // Capacity 12000: an egg (effect 52) once mana exceeds 12500, for 500 of it.
  struct Case {
    const char* what;
    int32_t mana;
    uint8_t frame;
    bool ball;  // a mana ball in the effect chain
    bool egg;
  };
  // 12501 exceeds the mark and leaves 12001 after the egg; 12500 does not exceed it. The last row
  // shows that setting off for a ball and laying an egg do not shut each other out: both happen on
  // one think tick.
  const std::vector<Case> cases = {
      {"over the mark on a think tick", 12501, 0, false, true},
      {"at the mark", 12500, 0, false, false},
      {"off a think tick", 12501, 1, false, false},
      {"while it sets off for a ball", 12501, 0, true, true},
  };
  for (const Case& c : cases) {
    World w = creature_world();
    const uint16_t ball = c.ball ? *spawn_test_thing(w, kClassEffect, 39, kX + 20000, kY) : 0;
    const uint16_t crab = creature(w, 5, kX, kY);
    thing(w.g, crab).f70 = 31;
    thing(w.g, crab).f140 = c.mana;
    thing(w.g, crab).f63 = c.frame;
    tick_creatures(w);
    const auto eggs = things_of(w, kClassEffect, 52);
    ASSERT_EQ(eggs.size(), c.egg ? 1u : 0u) << c.what;
    EXPECT_EQ(thing(w.g, crab).f140, c.egg ? c.mana - 500 : c.mana) << c.what;
    EXPECT_EQ(thing(w.g, crab).f146, ball) << c.what;
    if (c.egg) {
      const Entity& egg = thing(w.g, eggs[0]);
      // The word is read after the tick, so it must be the one the egg's draw left; another draw
      // by the Crab later in its step would break the match. A word ending in 7 gives 7 * 10 + 100
      // = 170, and the possible times run from 100 to 190.
      EXPECT_EQ(egg.f26, static_cast<int16_t>(thing(w.g, crab).rand % 10u * 10u + 100u))
          << c.what << ": hatching time from the Crab's draw after the egg";
      EXPECT_EQ(egg.x, thing(w.g, crab).x) << c.what;
    }
  }
}

TEST(SimVn1Creatures, SkeletonRisesDeafThenHuntsForeignCastles) {
  {
    SCOPED_TRACE("rising from the ground");
    World w = creature_world();
    const uint16_t rival = rival_wizard(w, 2, kX, kY - 1000);
    const uint16_t sk = creature(w, 9, kX, kY);
    ASSERT_EQ(thing(w.g, sk).f70, 54);
    // Started at 18 so that the change of picture, which comes at 16, is two ticks away.
    thing(w.g, sk).f26 = 18;
    thing(w.g, sk).mail0 = {100, rival, 0};
    tick_creatures(w);
    EXPECT_EQ(thing(w.g, sk).f26, 17);
    tick_creatures(w);
    EXPECT_EQ(thing(w.g, sk).type86, 237) << "the rising picture";
    EXPECT_EQ(thing(w.g, sk).frames89, 16);
    EXPECT_EQ(thing(w.g, sk).frame88, 0);
    // Between 16 and 0 the frame moves on at the counts 14, 12, 10, 8, 6, 4, 2 and 0, which makes
    // eight.
    for (int t = 0; t < 16; ++t) tick_creatures(w);
    EXPECT_EQ(thing(w.g, sk).f26, 0);
    EXPECT_EQ(thing(w.g, sk).frame88, 8) << "a frame on every even count below 16";
    // The hit was posted before the first tick and is still in mail0 after eighteen, so the rising
    // step leaves its mail unread.
    EXPECT_EQ(thing(w.g, sk).mail0.src, rival) << "deaf while it rises";
    tick_creatures(w);
    const Entity& s = thing(w.g, sk);
    EXPECT_EQ(s.f70, 55) << "standing, roaming";
    EXPECT_EQ(s.type86, 201);
    EXPECT_EQ(s.frames89, 1);
    EXPECT_EQ(s.f126, 20);
    EXPECT_EQ(s.f26, 400);
    EXPECT_EQ(s.f66, 3);
    EXPECT_EQ(s.f67, 255);
    EXPECT_EQ(s.f71, 0);
  }
  // Row 21: think period 25, range 2048; the castle's speed bonus 500 widens the reach to 2548.
  struct Case {
    const char* what;
    int dy;
    bool foreign;
    bool engaged;
  };
  const std::vector<Case> cases = {
      {"a foreign castle at the reach", -2548, true, true},
      {"a foreign castle one past the reach", -2549, true, false},
      {"its own side's castle", -1000, false, false},
  };
  for (const Case& c : cases) {
    World w = creature_world();
    const uint16_t castle = *spawn_test_thing(w, kClassWizard, 2, kX, static_cast<uint16_t>(kY + c.dy));
    thing(w.g, castle).f130 = 500;
    // The odd starting heading of 300 makes both outcomes visible: 0 when the Skeleton turns for a
    // castle straight ahead, something other than 300 when it wanders.
    const uint16_t sk = creature(w, 9, kX, kY, 300);
    thing(w.g, castle).id24 = c.foreign ? 777 : thing(w.g, sk).id24;
    Entity& s = thing(w.g, sk);
    s.f70 = 55;
    s.f26 = 400;
    s.f126 = 0;
    // Word 13 steps to 13 * 9377 + 9439 = 131340, which leaves 0 modulo 20, and so the aim takes
    // sprite 202.
    s.rand = word_before(0, 20);  // its aim's draw: the aiming pose
    tick_creatures(w);
    const Entity& after = thing(w.g, sk);
    EXPECT_EQ(after.f70, c.engaged ? 56 : 55) << c.what;
    EXPECT_EQ(after.f146, c.engaged ? castle : 0) << c.what;
    // Heading for a castle and engaging it are separate. One past the reach, at 2549, the foreign
    // castle still sets the heading although the state stays 55.
    if (c.foreign) {
      EXPECT_EQ(after.f34, 0) << c.what << ": it heads for the castle, no wander turn";
    } else {
      EXPECT_NE(after.f34, 300) << c.what << ": it wanders";
    }
    if (c.engaged) {
      EXPECT_EQ(after.f126, 0) << c.what << ": stands to aim";
      EXPECT_EQ(after.type86, 202) << c.what;
      EXPECT_EQ(after.f66, 3) << c.what;
      EXPECT_EQ(after.f67, 2) << c.what;
    }
  }
}

TEST(SimVn1Creatures, TrollRegeneratesOnThinkTicksAheadOfItsDamage) {
  // Row 19: think period 40.
  struct Case {
    const char* what;
    uint8_t frame;
    int32_t life;
    int32_t damage;  // from a creature, no wizard
    int32_t below_full;  // life after: max_life - this, or the given life when negative
  };
  // The last row fixes the order. Healing first and then taking 50 leaves the Troll 50 below full;
  // the other way round it would end the tick at full life. A life of 0 is not healed even on a
  // think tick.
  const std::vector<Case> cases = {
      {"a think tick: whole again", 0, 100, 0, 0},
      {"off a think tick", 1, 100, 0, -1},
      {"at 0 it stays at 0", 0, 0, 0, -1},
      {"whole again, then the damage", 0, 100, 50, 50},
  };
  for (const Case& c : cases) {
    World w = creature_world();
    const uint16_t emu = creature(w, 10, kX + 9000, kY);
    const uint16_t troll = creature(w, 7, kX, kY);
    Entity& t = thing(w.g, troll);
    t.f70 = 43;
    t.f63 = c.frame;
    t.act_life = c.life;
    if (c.damage != 0) t.mail0 = {c.damage, emu, 0};
    tick_creatures(w);
    const Entity& after = thing(w.g, troll);
    // A negative below_full means the life is expected unchanged. Otherwise it is counted down
    // from max_life, so the test need not know a Troll's full life.
    const int32_t want = c.below_full < 0 ? c.life : static_cast<int32_t>(after.max_life) - c.below_full;
    EXPECT_EQ(after.act_life, want) << c.what;
  }
}

// ---- Attacks ----

TEST(SimVn1Creatures, AttackTable) {
  struct Row {
    uint8_t model;
    std::optional<uint8_t> shot_model;  // none: no shot
    uint8_t state;
    int16_t speed;
    uint32_t life;
    uint8_t row;
    uint16_t sprite;
    uint16_t strength;
    uint8_t payload;
    std::optional<uint8_t> sound;
  };
  const std::vector<Row> rows = {
      {0, 0, 0, 384, 21, 6, 42, 500, 0, 8},
      {3, 0, 0, 384, 21, 6, 42, 500, 0, 8},
      {4, 13, 13, 384, 13, 0, 195, 250, 0, std::nullopt},
      {10, 13, 13, 384, 13, 0, 195, 250, 0, std::nullopt},
      {7, 14, 15, 128, 32, 6, 196, 780, 0, std::nullopt},
      {8, 9, 9, 384, 9, 6, 216, 4000, 23, 38},
      {9, 13, 13, 384, 13, 0, 203, 400, 0, std::nullopt},
      {11, 8, 8, 384, 21, 4, 214, 3000, 25, 9},
      {15, 13, 13, 384, 13, 0, 195, 100, 0, std::nullopt},  // the fresh arrow's own strength
      {6, std::nullopt, 0, 0, 0, 0, 0, 0, 0, std::nullopt},
      {12, std::nullopt, 0, 0, 0, 0, 0, 0, 0, std::nullopt},
      {16, std::nullopt, 0, 0, 0, 0, 0, 0, 0, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(int{r.model});
    World w = creature_world();
    const uint16_t target = rival_wizard(w, 2, kX, kY - 2000);
    const uint16_t c = *spawn_vn1_creature(w, r.model, kX, kY, 100);
    // The trailing 3 and 1 come back on the shot as f66 and f67. The Genie's shot is the
    // exception: it takes 255 in both, and 20 in f26.
    const bool made = vn1_creature_attack(w, c, r.model, target, kX, kY - 2000, 0, 3, 1);
    EXPECT_EQ(made, r.shot_model.has_value());
    const auto shots = things_of(w, kClassShot);
    // For models 6, 12 and 16 this call returns false and makes no shot, although a Wyvern does
    // fire in its scenario, where its own step runs the burst.
    if (!r.shot_model) {
      EXPECT_TRUE(shots.empty());
      continue;
    }
    ASSERT_EQ(shots.size(), 1u);
    const Entity& s = thing(w.g, shots[0]);
    const Entity& a = thing(w.g, c);
    EXPECT_EQ(s.model65, *r.shot_model);
    EXPECT_EQ(s.f70, r.state);
    EXPECT_EQ(s.f126, r.speed);
    EXPECT_EQ(s.max_life, r.life);
    EXPECT_EQ(s.type_row, r.row);
    EXPECT_EQ(s.type86, r.sprite);
    EXPECT_EQ(s.f44, r.strength);
    EXPECT_EQ(s.f69, r.payload);
    EXPECT_EQ(s.id24, a.id24);
    EXPECT_EQ(s.f146, target);
    EXPECT_EQ(s.z, static_cast<int16_t>(a.z + static_cast<int16_t>(a.f84))) << "lifted by the attacker's box";
    EXPECT_EQ(s.f30, 0) << "aimed at the target";
    const bool genie = r.model == 11;
    EXPECT_EQ(s.f66, genie ? 255 : 3);
    EXPECT_EQ(s.f67, genie ? 255 : 1);
    if (genie) {
      EXPECT_EQ(s.f26, 20);
    }
    if (*r.shot_model == 13) {
      // Arrows: one still frame, the box from the sprite's size pair (A, B) = (4i + 8, 6i + 12).
      const uint16_t A = static_cast<uint16_t>(4 * r.sprite + 8), B = static_cast<uint16_t>(6 * r.sprite + 12);
      EXPECT_EQ(s.frames89, 1);
      EXPECT_EQ(s.f80, A & ~1u);
      EXPECT_EQ(s.f82, A & ~1u);
      EXPECT_EQ(s.f84, B & ~1u);
      EXPECT_EQ(s.f78, B / 2);
    }
    EXPECT_EQ(sound_requested(w, r.sound.value_or(0), c), r.sound.has_value());
    if (r.model == 8) {
      // Like the Archer's arrow, a Griffon's shot sets the wanted timer of its target, here wizard
      // 2.
      EXPECT_EQ(w.g.rival_wanted[4], 200);
    }
  }
}

TEST(SimVn1Creatures, BitesAndCrabVolleys) {
  // A Vulture bites a creature within 1023 (3-D), not beyond.
  World w = creature_world();
  const uint16_t vulture = creature(w, 1, kX, kY);
  const uint16_t prey = creature(w, 10, kX, kY - 1023);
  EXPECT_TRUE(vn1_creature_attack(w, vulture, 1, prey, kX, kY - 1023, 0, 3, 0));
  EXPECT_EQ(thing(w.g, prey).mail0.amt, 100);
  EXPECT_TRUE(sound_requested(w, 7, vulture));
  // The prey has not moved from 1023; the coordinates passed in are what changed. The bite's reach
  // is therefore measured to the given point and not to the target's own position.
  EXPECT_FALSE(vn1_creature_attack(w, vulture, 1, prey, kX, kY - 1024, 0, 3, 0));

  // The Crab's attack by its mana: with no mana one fireball; with mana, its draw decides.
  struct Case {
    int32_t mana;
    uint32_t rand;  // the word before the draw
    size_t shots;
    std::optional<uint8_t> shot_model;
  };
  // Works as word_before does and needs want_mod below the modulus. 9377 shares no factor with
  // 100, 300 or 500, so a match is found for each.
  const auto draw_for = [](uint32_t want_mod, uint32_t modulus) {
    // A word whose next step leaves want_mod modulo `modulus`.
    for (uint32_t r = 0;; ++r)
      if ((r * 9377u + 9439u) % modulus == want_mod) return r;
  };
  // E counts whole sevenths of the capacity of 12000. The + 1 makes up for integer division: 12000
  // * 3 / 7 gives 5142, just short of three sevenths, and 5143 is past it. The draw is taken
  // modulo 100 * E and v is its hundreds, so 150 of 300 gives v = 1 and 450 of 500 gives v = 4.
  const std::vector<Case> cases = {
      {0, 0, 1, 0},                                  // E = 0: one fireball, no draw
      {12000 * 3 / 7 + 1, draw_for(50, 300), 3, 0},  // E = 3, v = 0: three fireballs
      {12000 * 3 / 7 + 1, draw_for(150, 300), 2, 9}, // E = 3, v = 1: a volley of two
      {12000 / 7 + 1, draw_for(50, 100), 1, 0},      // E = 1, v = 0: one fireball
      {12000 * 5 / 7 + 1, draw_for(350, 500), 1, 3}, // E = 5, v = 3: the big ball
      {12000 * 5 / 7 + 1, draw_for(450, 500), 1, 3}, // E = 5, v = 4, u - 300 = 150
  };
  for (const Case& k : cases) {
    World cw = creature_world();
    const uint16_t crab = creature(cw, 5, kX, kY);
    const uint16_t r = rival_wizard(cw, 1, kX, kY - 1000);
    thing(cw.g, crab).f140 = k.mana;
    thing(cw.g, crab).rand = k.rand;
    EXPECT_TRUE(vn1_creature_attack(cw, crab, 5, r, kX, kY - 1000, 0, 3, 1)) << k.mana;
    const auto shots = things_of(cw, kClassShot);
    ASSERT_EQ(shots.size(), k.shots) << k.mana;
    for (size_t i = 0; i < shots.size(); ++i) EXPECT_EQ(thing(cw.g, shots[i]).model65, *k.shot_model);
    EXPECT_TRUE(sound_requested(cw, 32, crab));
  }
}

}  // namespace

}  // namespace mob_behaviours_test
