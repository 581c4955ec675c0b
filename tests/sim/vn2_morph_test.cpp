// Morph bodies and the doomsday crowd, stepped through the creature tick as controlled creatures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/morph.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_morph_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

// 60 * 256 + 128 is 15488, halfway through a step of 256 on both axes. Creatures placed without
// their own position stand here, and the puff check below looks for this x.
constexpr uint16_t kX = 60 * 256 + 128, kY = 60 * 256 + 128;
constexpr int16_t kGroundZ = ruv::test::kVn2TestGround * 32;
constexpr uint16_t kSeatId = 900;
constexpr uint8_t kM19Row = 88, kM25Row = 92, kM16Row = 84;

// The requests stay in the list from one creature tick to the next, so a caller that steps several
// ticks has to compare the count before and after a tick to see a new sound.
size_t sounds_of(const World& w, uint8_t sound) {
  size_t n = 0;
  for (const SoundRequest& r : w.g.sounds) n += r.sound == sound ? 1 : 0;
  return n;
}

// Places a creature and puts it under control. f70 packs the model times 8 plus a state in the low
// three bits, so model 19 starts at 19 * 8 + 7 = 159. The kind goes into site_z and selects the
// behaviour under test: 12 for a morph body, 16 for a bound crowd creature, 17 for a thrown one.
uint16_t controlled(World& w, uint8_t model, uint8_t row, int16_t kind, uint16_t x = kX, uint16_t y = kY) {
  const uint16_t n = *place_test_vn2_mob(w, model, row, x, y, kGroundZ);
  Entity& e = thing(w.g, n);
  e.f70 = static_cast<uint8_t>(model * 8 + 7);
  e.site_z = kind;
  return n;
}

// The word that holds the lease depends on a switch: f2e while it is on, f26 otherwise. Returning
// a reference lets the tests set and read the same word the tick counts down, whichever way the
// switch stands.
int16_t& lease_of(Entity& e) { return fix_on(Fix::SUMMON_LEASE_FIELD) ? e.f2e : e.f26; }

// The body is placed at kX, kY and linked to the seat through id24, so one tick has to carry it to
// the seat's position. Its height is the wizard's less a drop that depends on the model, held at 0
// from below.
TEST(SimVn2Morph, BodyRidesUnderItsWizardNeverBelowZero) {
  struct Case {
    uint8_t model;
    uint8_t row;
    int16_t wizard_z;
    int16_t body_z;
    uint8_t cry;
  };
  // The drop is 512 for model 25 (2000 gives 1488), 896 for model 16 (2000 gives 1104) and nothing
  // for model 19. At 300 the drop would pass zero, so the body stops at 0. With -32000 the plain
  // difference is -32896, which does not fit in 16 bits and would turn into a large positive
  // height if it wrapped before the limit.
  const Case cases[] = {
      {25, kM25Row, 2000, 1488, 37}, {25, kM25Row, 300, 0, 37}, {16, kM16Row, 2000, 1104, 39},
      {19, kM19Row, 2000, 2000, 43},  {16, kM16Row, -32000, 0, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("model " + std::to_string(c.model) + " z " + std::to_string(c.wizard_z));
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeatId, 20000, 21000, c.wizard_z);
    w.g.seat_view[0].heading = 700;
    const uint16_t n = controlled(w, c.model, c.row, 12);
    thing(w.g, n).id24 = kSeatId;
    tick_vn2_mob(w, n, {});
    const Entity& a = thing(w.g, n);
    EXPECT_EQ(a.x, 20000);
    EXPECT_EQ(a.y, 21000);
    EXPECT_EQ(a.z, c.body_z);
    // The body takes the seat's heading in f30 and its roll in f34. Both are compared with the
    // seat functions, so the test does not depend on how those values are scaled.
    EXPECT_EQ(a.f30, seat_heading(w, {}, 0));
    EXPECT_EQ(a.f34, seat_roll(w, 0));
    EXPECT_EQ(sounds_of(w, c.cry), 1u);
  }
}

// Here the owner is a wizard entity, not a seat, so the angles come from its own f30 and f34.
// Model 2 has no drop: the body ends at the wizard's height of 900.
TEST(SimVn2Morph, BodyOfAnEntityWizardAndItsCryEvery25Ticks) {
  World w = make_vn2_test_world();
  const uint16_t wizard = *spawn_test_thing(w, kClassWizard, 1, 30000, 31000, 900);
  thing(w.g, wizard).f30 = 100;
  thing(w.g, wizard).f34 = 200;
  const uint16_t n = controlled(w, 2, 73, 12);
  thing(w.g, n).id24 = wizard;
  std::vector<int> cries;
  for (int t = 0; t < 60; ++t) {
    const size_t before = sounds_of(w, 12);
    tick_vn2_mob(w, n, {});
    if (sounds_of(w, 12) != before) cries.push_back(t);
  }
  EXPECT_EQ(cries, (std::vector<int>{0, 25, 50}));
  const Entity& a = thing(w.g, n);
  EXPECT_EQ(a.z, 900);
  EXPECT_EQ(a.f30, 100);
  EXPECT_EQ(a.f34, 200);
  // An owner that is no seat and a free slot: the body stays.
  thing(w.g, n).id24 = 60;
  // A mark that the tick would replace with the wizard's 30000 if the body still followed its
  // former owner.
  thing(w.g, n).x = 1;
  tick_vn2_mob(w, n, {});
  EXPECT_EQ(thing(w.g, n).x, 1);
}

// The DISABLED_ prefix keeps gtest from running this in a normal pass. BodySwitches is started by
// name from BodySwitchRows under different switches, and the reported line is what gets compared.
TEST(DISABLED_SimVn2MorphChild, BodySwitches) {
  World w = make_vn2_test_world();
  const uint16_t wizard = *spawn_test_thing(w, kClassWizard, 1, 30000, 31000, 900);
  thing(w.g, wizard).f30 = 100;
  thing(w.g, wizard).f34 = 200;
  const uint16_t n = controlled(w, 2, 73, 12);
  thing(w.g, n).id24 = wizard;
  // The lease word and w96 get different starting values, so the report shows which of the two
  // times the cry.
  lease_of(thing(w.g, n)) = 2;
  thing(w.g, n).w96 = 5;
  std::string out;
  for (int t = 0; t < 4; ++t) {
    const size_t before = sounds_of(w, 12);
    tick_vn2_mob(w, n, {});
    out += sounds_of(w, 12) != before ? "C" : ".";
  }
  child_report(out + " " + std::to_string(thing(w.g, n).f34) + " " + std::to_string(thing(w.g, n).w96));
}

TEST(SimVn2Morph, BodySwitchRows) {
  // The report is one character per tick (C for a cry), then f34, then w96. By default w96 is the
  // countdown: four ticks take it from 5 to 1, so there is no cry yet, and the lease value of 2
  // plays no part.
  EXPECT_EQ(run_child_test("DISABLED_SimVn2MorphChild.BodySwitches", {}).out, ".... 200 1\n");
  // With this switch the lease word times the cry instead: starting from 2, it comes on the third
  // tick, and w96 keeps its 5.
  EXPECT_EQ(run_child_test("DISABLED_SimVn2MorphChild.BodySwitches", {{"RUV_NO_VN2_MORPH_CRY_OFF_2E", "1"}}).out,
            "..C. 200 5\n");
  // With this switch f34 receives the wizard's f30, which is 100, in place of its f34, which is
  // 200.
  EXPECT_EQ(run_child_test("DISABLED_SimVn2MorphChild.BodySwitches", {{"RUV_NO_VN2_MORPH_PUPPET_ROLL", "1"}}).out,
            ".... 100 1\n");
}

// ---- The doomsday crowd ----

uint16_t pyramid(World& w) {
  const uint16_t p = *place_test_vn2_mob(w, 10, 59, 40000, 40000, kGroundZ);
  // 80 is 10 * 8 + 0, so model 10 in state 0. A bound crowd creature needs a pyramid in the world,
  // or its first tick removes it.
  thing(w.g, p).f70 = 80;
  return p;
}

// Steps one bound creature once per case. f63 is set to 0, a think tick, because the choice of
// target is made there; the seat is reachable by id but stands about 4500 units away on both axes.
TEST(SimVn2Doom, BoundCrowdLeaseAndRemoval) {
  struct Case {
    bool with_pyramid;
    bool seat_dead;
    bool killed;
    int16_t lease;
    int16_t lease_after;
    bool removed;
    uint16_t target;
  };
  const Case cases[] = {
      // No pyramid: removed at once, with a puff.
      {false, false, false, 50, 0, true, 0},
      // A live first seat becomes the target on a think tick.
      {true, false, false, 50, 50, false, kSeatId},
      // The first seat dead: it drifts and its lease drops by 4.
      {true, true, false, 50, 46, false, 0},
      // Killed while drifting: lease 1, then -4.
      {true, true, true, 50, -3, false, 0},
      // Lease spent: removed.
      {true, false, false, 0, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("lease " + std::to_string(c.lease) + " dead " + std::to_string(c.seat_dead));
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeatId, 20000, 20000, kGroundZ);
    w.g.seat_view[0].dead = c.seat_dead ? 1 : 0;
    if (c.with_pyramid) pyramid(w);
    const uint16_t n = controlled(w, 19, kM19Row, 16);
    Entity& e = thing(w.g, n);
    e.f63 = 0;
    lease_of(e) = c.lease;
    // Damage is delivered as mail and taken up during the tick. 1000 is enough to kill, which sets
    // the lease to 1; the drift step of the same tick then takes off 4, leaving -3.
    if (c.killed) {
      e.mail0.src = kSeatId;
      e.mail0.amt = 1000;
    }
    const size_t effects_before = w.g.ent.size();
    tick_vn2_mob(w, n, {});
    const Entity& a = thing(w.g, n);
    EXPECT_EQ((a.flags & kEntHidden) != 0, c.removed);
    // The lease is compared only for a creature that is still there, so the lease_after of a
    // removed case has no effect.
    if (!c.removed) {
      EXPECT_EQ(lease_of(thing(w.g, n)), c.lease_after);
    }
    EXPECT_EQ(a.f146, c.target);
    if (c.removed) {
      bool puff = false;
      // The puff is looked for by class, model and the creature's own x, since the tick does not
      // hand back the id of an effect it spawns.
      for (const Entity& x : w.g.ent) puff |= x.class64 == kClassEffect && x.model65 == 0 && x.x == kX;
      EXPECT_TRUE(puff);
    }
    (void)effects_before;
    if (c.killed) {
      // Removed at its next step.
      tick_vn2_mob(w, n, {});
      // The lease was left at -3, so the second tick finds it spent and hides the creature. Death
      // therefore takes two ticks to remove a bound creature.
      EXPECT_NE(thing(w.g, n).flags & kEntHidden, 0u);
    }
  }
}

TEST(SimVn2Doom, BoundCrowdAttacksTheFirstSeatWithinItsRadius) {
  World w = make_vn2_test_world();
  pyramid(w);
  // The radius is read from the type row, so the seat at half that distance stays inside it if the
  // table changes.
  const int16_t radius = vn2_mob_type_row(kM19Row)[kMobScanRadius];
  place_test_vn2_seat(w, 0, kSeatId, kX, static_cast<uint16_t>(kY + radius / 2), kGroundZ);
  const uint16_t n = controlled(w, 19, kM19Row, 16);
  thing(w.g, n).f63 = 0;
  lease_of(thing(w.g, n)) = 100;
  tick_vn2_mob(w, n, {});
  EXPECT_EQ(thing(w.g, n).f146, kSeatId);
  // 19 * 8 + 2 is 154, the chase state; a creature that had only picked its target would not show
  // this change from 159.
  EXPECT_EQ(thing(w.g, n).f70, 19 * 8 + 2);
}

TEST(SimVn2Doom, ThrownSlowsBy8AndLandsBound) {
  World w = make_vn2_test_world();
  place_test_vn2_seat(w, 0, kSeatId, 20000, 20000, kGroundZ);
  pyramid(w);
  const uint16_t n = controlled(w, 19, kM19Row, 17);
  thing(w.g, n).f146 = kSeatId;
  thing(w.g, n).f126 = 100;
  std::vector<int> speeds;
  // Ten ticks take the speed from 100 down to 20 in steps of 8. The eleventh lands the creature:
  // the speed becomes 76 and site_z turns from 17 to 16, which ends the loop before its limit of
  // 12.
  for (int t = 0; t < 12 && thing(w.g, n).site_z == 17; ++t) {
    tick_vn2_mob(w, n, {});
    speeds.push_back(thing(w.g, n).f126);
  }
  EXPECT_EQ(speeds, (std::vector<int>{92, 84, 76, 68, 60, 52, 44, 36, 28, 20, 76}));
  EXPECT_EQ(thing(w.g, n).site_z, 16);
  // Without a target it lands at once, keeping its speed; a dead one is removed.
  const uint16_t m = controlled(w, 20, kM19Row, 17, 30000, 30000);
  thing(w.g, m).f126 = 40;
  tick_vn2_mob(w, m, {});
  EXPECT_EQ(thing(w.g, m).site_z, 16);
  EXPECT_EQ(thing(w.g, m).f126, 40);
  // A water leaper lands the same way, then its bound leap step sets its speed on land (60).
  const uint16_t l = controlled(w, 21, kM19Row, 17, 30000, 31000);
  thing(w.g, l).f126 = 40;
  tick_vn2_mob(w, l, {});
  EXPECT_EQ(thing(w.g, l).site_z, 16);
  EXPECT_EQ(thing(w.g, l).f126, 60);
  const uint16_t d = controlled(w, 0, kM19Row, 17, 31000, 30000);
  // No target is set for this creature either, so the tick has to act on the negative life and not
  // just land it.
  thing(w.g, d).act_life = -1;
  tick_vn2_mob(w, d, {});
  EXPECT_NE(thing(w.g, d).flags & kEntHidden, 0u);
}

// answer_attacker returns the id it turned on, or 0. A seat and a creature of another model are
// answered, a fellow bound creature of model 19 is not, and the pyramid is refused only when the
// third argument is true.
TEST(SimVn2Doom, AnswerAttackerAndTargetPosition) {
  World w = make_vn2_test_world();
  place_test_vn2_seat(w, 0, kSeatId, 20000, 20000, kGroundZ);
  const uint16_t p = pyramid(w);
  const uint16_t n = controlled(w, 19, kM19Row, 16);
  const uint16_t kin = controlled(w, 19, kM19Row, 16, 30000, 30000);
  const uint16_t other = *place_test_vn2_mob(w, 3, 74, 31000, 30000, kGroundZ);
  struct Case {
    uint16_t attacker;
    bool known;
    uint16_t result;
  };
  const Case cases[] = {{kSeatId, true, kSeatId}, {kin, true, 0}, {p, true, 0}, {p, false, p}, {other, true, other},
                        {0, true, 0}};
  for (const Case& c : cases) {
    // One creature serves all the cases, so its target and state are put back before each call;
    // otherwise a refused attacker could pass on what the case before it left behind.
    Entity& e = thing(w.g, n);
    e.f40 = c.attacker;
    e.f146 = 0;
    e.f70 = 19 * 8 + 7;
    EXPECT_EQ(answer_attacker(w, n, c.known, p), c.result) << c.attacker;
    if (c.result != 0) {
      EXPECT_EQ(thing(w.g, n).f146, c.result);
      EXPECT_EQ(thing(w.g, n).f70, 19 * 8 + 2);
    }
  }
  // An attacker id 0 is answered by default: chased as target 0.
  thing(w.g, n).f40 = 0;
  // A result of 0 can mean a refusal or an answered id of 0. Only the state tells them apart: here
  // it moves from 159 to 154 although the call returns 0.
  thing(w.g, n).f70 = 19 * 8 + 7;
  EXPECT_EQ(answer_attacker(w, n, true, p), 0);
  EXPECT_EQ(thing(w.g, n).f70, 19 * 8 + 2);
  // Positions: strict needs life 1, loose life 0; a dead seat is no target.
  thing(w.g, other).act_life = 0;
  EXPECT_FALSE(doom_target_position(w, other, {}, true));
  EXPECT_TRUE(doom_target_position(w, other, {}, false));
  EXPECT_TRUE(doom_target_position(w, kSeatId, {}, true));
  w.g.seat_view[0].dead = 1;
  EXPECT_FALSE(doom_target_position(w, kSeatId, {}, true));
  // Id 0 has no position even under the loose rule, so a creature chasing target 0 has nowhere to
  // aim.
  EXPECT_FALSE(doom_target_position(w, 0, {}, false));
}

TEST(DISABLED_SimVn2DoomChild, DeadTargetRow) {
  World w = make_vn2_test_world();
  place_test_vn2_seat(w, 0, kSeatId, 20000, 20000, kGroundZ);
  w.g.seat_view[0].dead = 1;
  pyramid(w);
  const uint16_t n = controlled(w, 19, kM19Row, 16);
  thing(w.g, n).f63 = 0;
  lease_of(thing(w.g, n)) = 50;
  thing(w.g, n).f40 = 0;
  tick_vn2_mob(w, n, {});
  // Placed after the tick, so it cannot affect the crowd creature. It serves only the strict
  // position lookup, with life 0, one below what that lookup needs.
  const uint16_t o = *place_test_vn2_mob(w, 3, 74, 31000, 30000, kGroundZ);
  thing(w.g, o).act_life = 0;
  child_report(std::to_string(thing(w.g, n).f146) + " " + std::to_string(lease_of(thing(w.g, n))) + " " +
               (doom_target_position(w, o, {}, true) ? "found" : "none"));
}

TEST(SimVn2Doom, DeadTargetSwitch) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2DoomChild.DeadTargetRow", {}).out, "0 46 none\n");
  // With the switch the dead seat is still taken as target 900, so the creature does not drift and
  // its lease stays at 50. The strict lookup then also accepts a life of 0.
  EXPECT_EQ(run_child_test("DISABLED_SimVn2DoomChild.DeadTargetRow", {{"RUV_NO_DOOM_DEAD_TARGET", "1"}}).out,
            "900 50 found\n");
}

TEST(DISABLED_SimVn2DoomChild, DriftHitRow) {
  World w = make_vn2_test_world();
  place_test_vn2_seat(w, 0, kSeatId, 20000, 20000, kGroundZ);
  w.g.seat_view[0].dead = 1;
  pyramid(w);
  const uint16_t n = controlled(w, 19, kM19Row, 16);
  // 1 is not a think tick, so a change of state in this row comes from the hit and not from the
  // regular choice of target. The damage is 1, against the 1000 used for a kill.
  thing(w.g, n).f63 = 1;
  lease_of(thing(w.g, n)) = 50;
  thing(w.g, n).mail0.src = kSeatId;
  thing(w.g, n).mail0.amt = 1;
  tick_vn2_mob(w, n, {});
  child_report(std::to_string(thing(w.g, n).f70) + " " + std::to_string(thing(w.g, n).f146));
}

TEST(SimVn2Doom, DriftHitArmSwitch) {
  // A hit drifting creature answers (chase state) and drops the target; with the switch it drifts on.
  EXPECT_EQ(run_child_test("DISABLED_SimVn2DoomChild.DriftHitRow", {}).out, "154 0\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2DoomChild.DriftHitRow", {{"RUV_NO_VN2_DOOM_DRIFT_HIT_ARM", "1"}}).out,
            "159 0\n");
}

TEST(DISABLED_SimVn2DoomChild, AnswerAndLeaseRow) {
  World w = make_vn2_test_world();
  place_test_vn2_seat(w, 0, kSeatId, 20000, 20000, kGroundZ);
  const uint16_t p = pyramid(w);
  const uint16_t n = controlled(w, 19, kM19Row, 16);
  thing(w.g, n).f40 = 0;
  const uint16_t answered = answer_attacker(w, n, true, p);
  // A killed drifting creature: which word holds the lease.
  const uint16_t d = controlled(w, 19, kM19Row, 16, 30000, 30000);
  w.g.seat_view[0].dead = 1;
  // Both words start at 50 and the creature is killed while drifting. The one that ends at -3 (set
  // to 1, then less 4) is the lease; the other keeps its 50.
  thing(w.g, d).f2e = 50;
  thing(w.g, d).f26 = 50;
  thing(w.g, d).mail0.src = kSeatId;
  thing(w.g, d).mail0.amt = 1000;
  tick_vn2_mob(w, d, {});
  child_report(std::to_string(answered) + " " + std::to_string(thing(w.g, n).f70) + " " +
               std::to_string(thing(w.g, d).f2e) + " " + std::to_string(thing(w.g, d).f26));
}

TEST(SimVn2Doom, NullAttackerAndLeaseFieldSwitches) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2DoomChild.AnswerAndLeaseRow", {}).out, "0 154 -3 50\n");
  // The attacker id of 0 is now ignored: the answer is 0 in both runs, but the state stays at 159
  // where it otherwise becomes 154.
  EXPECT_EQ(run_child_test("DISABLED_SimVn2DoomChild.AnswerAndLeaseRow", {{"RUV_NO_VN2_SUMMON_NULL_ATTACKER", "1"}}).out,
            "0 159 -3 50\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2DoomChild.AnswerAndLeaseRow", {{"RUV_NO_SUMMON_LEASE_FIELD", "1"}}).out,
            "0 154 50 -3\n");
}

TEST(DISABLED_SimVn2MorphChild, SeatRollRow) {
  World w = make_vn2_test_world();
  place_test_vn2_seat(w, 0, kSeatId, 20000, 21000, 2000);
  w.g.seat_view[0].heading = 700;
  // Heading and roll get different values, 700 and 333, because the report names which one reached
  // f34. If the two were equal it would say "roll", the case tested first.
  w.g.human_roll_0x20[0] = 333;
  const uint16_t n = controlled(w, 25, kM25Row, 12);
  thing(w.g, n).id24 = kSeatId;
  tick_vn2_mob(w, n, {});
  const uint16_t f34 = thing(w.g, n).f34;
  child_report(f34 == seat_roll(w, 0) ? "roll" : f34 == seat_heading(w, {}, 0) ? "heading" : std::to_string(f34));
}

TEST(SimVn2Morph, HumanPuppetRollSwitch) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2MorphChild.SeatRollRow", {}).out, "roll\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2MorphChild.SeatRollRow", {{"RUV_NO_VN2_HUMAN_PUPPET_ROLL", "1"}}).out,
            "heading\n");
}

TEST(DISABLED_SimVn2DoomChild, DriftAimRow) {
  World w = make_vn2_test_world();
  place_test_vn2_seat(w, 0, kSeatId, 20000, 20000, kGroundZ);
  w.g.seat_view[0].dead = 1;
  pyramid(w);
  const uint16_t n = controlled(w, 19, kM19Row, 16);
  // Two ticks follow on the same creature. At 4 per drift step a lease of 50 cannot run out
  // between them.
  lease_of(thing(w.g, n)) = 50;
  std::string out;
  for (const uint8_t tick : {uint8_t{1}, uint8_t{8}}) {
    // 1000 is a mark written before each tick, so any other value afterwards means the creature
    // was aimed.
    thing(w.g, n).f34 = 1000;
    thing(w.g, n).f63 = tick;
    tick_vn2_mob(w, n, {});
    out += thing(w.g, n).f34 == 1000 ? "kept " : "aimed ";
  }
  child_report(out);
}

TEST(SimVn2Doom, ParentAimOrderSwitch) {
  // By default a drifting creature aims at the pyramid on think ticks only, after moving; with the
  // switch it aims first, on every tick.
  EXPECT_EQ(run_child_test("DISABLED_SimVn2DoomChild.DriftAimRow", {}).out, "kept aimed \n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2DoomChild.DriftAimRow", {{"RUV_NO_DOOM_PARENT_AIM_ORDER", "1"}}).out,
            "aimed aimed \n");
}

// The crowd turn of a hunting creature on a think tick: a creature of the same model and another
// owner closer than its half width on both axes turns it away from that creature. One row per
// case: the hunter's x, the other's x (both on the same y), the other's owner and whether the other
// stands in the model's bucket. The seat to hunt stands 6000 north of the hunter (heading 0),
// beyond the row's scan radius, so that nothing else writes the heading.
TEST(DISABLED_SimVn2DoomChild, CrowdTurnRows) {
  struct Case {
    const char* name;
    uint16_t x;
    uint16_t other_x;
    bool same_owner;
    bool in_bucket;
  };
  const Case cases[] = {
      {"near", kX, kX + 100, false, true},          {"kin", kX, kX + 100, true, true},
      {"apart", kX, kX + 300, false, true},         {"unlisted", kX, kX + 100, false, false},
      {"signed-edge", 32700, 32800, false, true},   {"wrapped", 50, 65500, false, true},
  };
  std::string out;
  // A new world per case keeps creatures and buckets of one row out of the next.
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeatId, c.x, static_cast<uint16_t>(kY - 6000), kGroundZ);
    pyramid(w);
    const uint16_t n = controlled(w, 19, kM19Row, 16, c.x, kY);
    const uint16_t o = controlled(w, 19, kM19Row, 16, c.other_x, kY);
    Entity& e = thing(w.g, n);
    e.f63 = 8;  // a think tick, no jitter
    // The half width is 200, so a gap of 100 is near and 300 is apart. The edge rows turn on how x
    // is read: 32700 and 32800 are 100 apart unsigned, but 32800 is -32736 as a signed number.
    // 65500 reads as -36, only 86 from 50, while the unsigned gap is 65450.
    e.f80 = 200;
    // Neither of the expected headings, so a tick that leaves the angle alone shows up as 700 in
    // the report.
    e.f34 = 700;
    e.f146 = kSeatId;
    lease_of(e) = 100;
    if (c.same_owner) thing(w.g, o).id24 = e.id24;
    // The hunter is listed in every case. In the "unlisted" row it is the only one of the two in
    // the bucket and still heads for the seat, so it must not turn away from itself.
    ruv::test::bucket_test_vn2_mob(w, n);
    if (c.in_bucket) ruv::test::bucket_test_vn2_mob(w, o);
    tick_vn2_mob(w, n, {});
    const uint16_t f34 = thing(w.g, n).f34;
    // The angle of the line from the other creature to the hunter. The difference is cut to signed
    // 16 bits: 50 - 65500 becomes 86, so in the "wrapped" row away points to higher x, while in
    // the "near" row it is -100 and points to lower x.
    const uint16_t away = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(c.x - c.other_x)), 0);
    out += std::string(c.name) + "=" + (f34 == away ? "away" : f34 == 0 ? "toward" : std::to_string(f34)) + " ";
  }
  child_report(out);
}

TEST(SimVn2Doom, CrowdTurnThroughTheBucketOrThePool) {
  // By default the model's bucket, positions read as signed 16-bit numbers; with the switch a pool
  // scan that needs no bucket and takes unsigned differences without wrap.
  EXPECT_EQ(run_child_test("DISABLED_SimVn2DoomChild.CrowdTurnRows", {}).out,
            "near=away kin=toward apart=toward unlisted=toward signed-edge=toward wrapped=away \n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2DoomChild.CrowdTurnRows", {{"RUV_NO_VN2_DOOM_CROWD_ROSTER", "1"}}).out,
            "near=away kin=toward apart=toward unlisted=away signed-edge=away wrapped=toward \n");
}

TEST(DISABLED_SimVn2DoomChild, BlockedBitRow) {
  World w = make_vn2_test_world();
  place_test_vn2_seat(w, 0, kSeatId, 20000, 20000, kGroundZ);
  pyramid(w);
  const uint16_t n = controlled(w, 19, kM19Row, 16);
  lease_of(thing(w.g, n)) = 50;
  thing(w.g, n).f146 = kSeatId;
  thing(w.g, n).f34 = 1000;
  // A think tick with a live seat as target, so the creature would aim and overwrite the 1000; bit
  // 18 is then the only thing in this setup that can hold the angle.
  thing(w.g, n).f63 = 8;
  thing(w.g, n).flags |= 1u << 18;
  tick_vn2_mob(w, n, {});
  child_report(thing(w.g, n).f34 == 1000 ? "kept" : "aimed");
}

TEST(SimVn2Doom, SummonBlockedBitSwitch) {
  // Bit 18 blocks the hunting creature's aim only when it is the blocked bit.
  EXPECT_EQ(run_child_test("DISABLED_SimVn2DoomChild.BlockedBitRow", {}).out, "aimed\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2DoomChild.BlockedBitRow", {{"RUV_NO_SUMMON_BLOCKED_BIT", "1"}}).out,
            "kept\n");
}

}  // namespace

}  // namespace vn2_morph_test
