/*
 * Checks how creatures controlled by a wizard, allied or summoned, use up their lease, lose their
 * owner and pick targets. Two builders make a fresh world with seat 0 and one creature in a chosen
 * state; a test then adjusts a few fields, runs an upkeep, step or tick, and reads the entity
 * back. Rules that environment variables can switch are condensed into signature strings. Those
 * are computed in this process for the defaults and in a child process with one variable set,
 * where the disabled tests serve as entry points.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/summons.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace allies_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint16_t kX = 40000, kY = 40000;
// Owner links hold this id, not the seat index 0: it is the value stored in vn2_allied and id24,
// and in f146 when a creature hunts the wizard.
constexpr uint16_t kSeatId = 60000;

struct AllyWorld {
  World w;
  uint16_t ally = 0;
};

// A model `model` creature allied to seat 0 (alive at a distance) with the lease, in the phase.
AllyWorld allied_creature(uint8_t model, uint8_t phase, int16_t lease) {
  AllyWorld a{make_vn2_test_world(), 0};
  place_test_vn2_seat(a.w, 0, kSeatId, kX + 3000, kY, 640);
  a.ally = *spawn_vn2_mob(a.w, model, kX, kY, 640);
  Entity& e = thing(a.w.g, a.ally);
  e.site_z = kControlAllied;
  // Model and phase share one byte, so phase must stay within 0 to 7: model 1 in phase 7 is 15,
  // model 2 in phase 2 is 18.
  e.f70 = static_cast<uint8_t>(model * 8 + phase);
  e.f63 = 1;
  lease_counter(e) = lease;
  // The alliance lives in two places, the control kind in site_z and this entry naming the owner.
  // A release has to clear both.
  a.w.g.vn2_allied[a.ally] = kSeatId;
  return a;
}

TEST(SimAllies, UpkeepLeaseAndRelease) {
  struct Case {
    const char* what;
    uint8_t model;
    uint8_t phase;
    bool seat_dead;
    int16_t lease;
    int16_t kind_after;
    uint8_t phase_after;
  };
  // One upkeep takes 1 from the lease, so 1 reaches 0 and releases while 2 leaves 1 and is kept.
  // The two skipping rows also start at 1, so a countdown that wrongly ran would show.
  const Case cases[] = {
      {"phase 7 of a dead seat: released", 1, 7, true, 100, kControlReleased, 7},
      {"chasing, of a dead seat: kept", 1, 2, true, 100, kControlAllied, 2},
      {"lease 1: released", 1, 7, false, 1, kControlReleased, 7},
      {"lease 2: kept", 1, 7, false, 2, kControlAllied, 7},
      {"idle: back to phase 7", 1, 0, false, 100, kControlAllied, 7},
      {"wandering: back to phase 7", 1, 1, false, 100, kControlAllied, 7},
      {"chasing model 2 skips the check", 2, 2, true, 1, kControlAllied, 2},
      {"chasing model 16 skips the check", 16, 2, true, 1, kControlAllied, 2},
  };
  for (const Case& c : cases) {
    AllyWorld a = allied_creature(c.model, c.phase, c.lease);
    a.w.g.seat_view[0].dead = c.seat_dead ? 1 : 0;
    Entity& e = thing(a.w.g, a.ally);
    // An arbitrary nonzero marker: a release must reset the field to 0, and a kept ally must still
    // hold 33.
    e.f146 = 33;
    vn2_ally_upkeep(a.w, a.ally, {});
    EXPECT_EQ(e.site_z, c.kind_after) << c.what;
    EXPECT_EQ(e.f70 % 8, c.phase_after) << c.what;
    const bool released = c.kind_after == kControlReleased;
    EXPECT_EQ(a.w.g.vn2_allied.count(a.ally), released ? 0u : 1u) << c.what;
    EXPECT_EQ(e.f146, released ? 0 : 33) << c.what;
    const bool skipped = c.phase == 2 && (c.model == 2 || c.model == 16);
    EXPECT_EQ(lease_counter(e), skipped ? c.lease : c.lease - 1) << c.what;
  }
}

TEST(SimAllies, WizardOwnerCheckedOnThinkTicksOnly) {
  for (const uint8_t f63 : {uint8_t{8}, uint8_t{9}}) {
    AllyWorld a = allied_creature(1, 7, 100);
    const uint16_t rival = *spawn_test_thing(a.w, kClassWizard, 1, kX, kY, 0);
    thing(a.w.g, rival).act_life = -1;
    // The owner becomes a dead wizard that is not seat 0. With 100 left on the lease, only the
    // owner check can cause the release, and it runs at f63 8 but not at 9.
    a.w.g.vn2_allied[a.ally] = rival;
    thing(a.w.g, a.ally).f63 = f63;
    vn2_ally_upkeep(a.w, a.ally, {});
    EXPECT_EQ(thing(a.w.g, a.ally).site_z, f63 == 8 ? kControlReleased : kControlAllied) << int(f63);
  }
}

TEST(SimAllies, EachAttackEarnsOneAlliancePoint) {
  AllyWorld a = allied_creature(1, 7, 100);
  const uint16_t foe = *spawn_vn2_mob(a.w, 1, kX + 100, kY, 640);
  thing(a.w.g, foe).f146 = kSeatId;  // it hunts the ally's wizard
  // The foe stands 100 away, so a scan radius too small to find it fails here and not as a
  // puzzling missed attack.
  ASSERT_GT(vn2_mob_type_row(thing(a.w.g, a.ally).type_row)[kMobScanRadius], 200);
  for (int attack = 1; attack <= 2; ++attack) {
    Entity& e = thing(a.w.g, a.ally);
    // Back to phase 7 before each round, since choosing the foe moves the ally to 10, which is 1 *
    // 8 + 2, the chasing phase.
    e.f70 = 15;
    e.f63 = static_cast<uint8_t>(8 * attack);
    tick_vn2_mob(a.w, a.ally, {});
    EXPECT_EQ(thing(a.w.g, a.ally).f70, 10) << attack;
    EXPECT_EQ(thing(a.w.g, a.ally).f146, foe);
    ASSERT_EQ(a.w.g.vn2_cast_xp.size(), static_cast<size_t>(attack));
    EXPECT_EQ(a.w.g.vn2_cast_xp.back(), (CastXp{kSeatId, kAllianceSpell, 1}));
  }
  // Off a think tick with no target in hand nothing is chosen.
  Entity& e = thing(a.w.g, a.ally);
  e.f70 = 15;
  e.f146 = 0;
  // 17 is not a multiple of 8, unlike the 8 and 16 used in the loop, so the state stays 15 and no
  // third point is added.
  e.f63 = 17;
  tick_vn2_mob(a.w, a.ally, {});
  EXPECT_EQ(thing(a.w.g, a.ally).f70, 15);
  EXPECT_EQ(a.w.g.vn2_cast_xp.size(), 2u);
}

// ---- Summoned ----

struct SummonWorld {
  World w;
  uint16_t minion = 0;
};

// Unlike an ally, a summoned creature names its owner in its own id24 and gets no vn2_allied
// entry.
SummonWorld summoned_creature(uint16_t owner_seat_id) {
  SummonWorld s{make_vn2_test_world(), 0};
  place_test_vn2_seat(s.w, 0, kSeatId, kX + 3000, kY, 640);
  s.minion = *spawn_vn2_mob(s.w, 25, kX, kY, 640);
  Entity& e = thing(s.w.g, s.minion);
  e.site_z = kControlSummoned;
  e.f70 = 25 * 8 + 7;
  e.id24 = owner_seat_id;
  lease_counter(e) = 100;
  return s;
}

TEST(SimAllies, SummonedLeaseShrinksFasterWithoutATarget) {
  for (const uint8_t f63 : {uint8_t{8}, uint8_t{9}}) {
    for (const bool with_target : {false, true}) {
      SummonWorld s = summoned_creature(kSeatId);
      if (with_target) {
        const uint16_t foe = *spawn_test_thing(s.w, kClassWizard, 1, kX + 20000, kY, 640);
        thing(s.w.g, foe).act_life = 100;
        thing(s.w.g, s.minion).f146 = foe;
      }
      thing(s.w.g, s.minion).f63 = f63;
      vn2_summoned_step(s.w, s.minion, {});
      // From 100, one step costs 1 with a target in f146 and 5 without, whether or not it is a
      // think tick.
      EXPECT_EQ(lease_counter(thing(s.w.g, s.minion)), with_target ? 99 : 95) << int(f63) << with_target;
    }
  }
}

// Letters: the summoned creature whose owner died is hidden (H) and leaves a residue node (N) and
// a burst (B); the dead seat's phase-7 ally is released (R) or kept (K); the hatched lease's word
// (e f2e, s f26); a chasing model 2 ally takes the lease check (L) or not (l).
std::string lease_signature() {
  std::string out;
  {
    SummonWorld s = summoned_creature(kSeatId);
    const uint16_t rival = *spawn_test_thing(s.w, kClassWizard, 1, kX, kY, 0);
    thing(s.w.g, rival).act_life = -1;
    thing(s.w.g, s.minion).id24 = rival;
    vn2_summoned_step(s.w, s.minion, {});
    const Entity& m = thing(s.w.g, s.minion);
    out += (m.flags & kEntHidden) != 0 ? "H" : "h";
    bool node = false, burst = false;
    // The effects' ids are not at hand, so they are recognised by class, model and the exact
    // position of the minion.
    for (const Entity& e : s.w.g.ent) {
      node = node || (e.class64 == kClassEffect && e.model65 == 73 && e.x == m.x && e.y == m.y);
      burst = burst || (e.class64 == kClassEffect && e.model65 == 0 && e.x == m.x && e.y == m.y);
    }
    out += node ? "N" : "n";
    out += burst ? "B" : "b";
  }
  {
    AllyWorld a = allied_creature(1, 7, 100);
    a.w.g.seat_view[0].dead = 1;
    vn2_ally_upkeep(a.w, a.ally, {});
    out += thing(a.w.g, a.ally).site_z == kControlReleased ? "R" : "K";
  }
  {
    World w = make_vn2_test_world();
    if (const auto head = spawn_summon_ring(w, kX, kY, 25, kSeatId)) {
      for (int i = 0; i < 16; ++i) hatch_summon(w, *head);
      // Adds one letter per creature in the world, so a single letter in the expected string also
      // proves that exactly one hatched.
      for (const Entity& e : w.g.ent)
        if (e.class64 == kClassCreature) out += e.f2e == kSummonLease ? "e" : (e.f26 == kSummonLease ? "s" : "?");
    } else {
      out += "-";  // placed at once, without nodes
    }
  }
  {
    AllyWorld a = allied_creature(2, 2, 100);
    vn2_ally_upkeep(a.w, a.ally, {});
    out += lease_counter(thing(a.w.g, a.ally)) == 99 ? "L" : "l";
  }
  return out;
}

// Disabled so that a normal run passes over it. The name must match the string given to
// run_child_test below.
TEST(DISABLED_SimAlliesChild, Lease) { child_report(lease_signature()); }

TEST(SimAllies, LeaseRulesBehindTheirSwitches) {
  EXPECT_EQ(lease_signature(), "HNBRel");
  // Each variable should change only its own letters; without nodes, for instance, N turns to n
  // and the hatch letter to a dash.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"RUV_NO_SUMMON_NODES", "HnBR-l"},
      {"RUV_NO_VN2_ALLY_HUMAN_PARENT_DEATH", "HNBKel"},
      {"RUV_NO_SUMMON_LEASE_FIELD", "HNBRsl"},
      {"RUV_NO_VN2_CHASE_ALLY_RESOLVE", "HNBReL"},
  };
  for (const auto& [variable, want] : cases) {
    const auto r = run_child_test("DISABLED_SimAlliesChild.Lease", {{variable, "1"}});
    EXPECT_EQ(r.exit_code, 0) << variable;
    EXPECT_EQ(r.out, want + "\n") << variable;
  }
}

// The minion beside an enemy wizard on a think tick: the control kind it keeps and its state.
std::string summon_core_signature() {
  SummonWorld s = summoned_creature(kSeatId);
  const uint16_t foe = *spawn_test_thing(s.w, kClassWizard, 1, kX, kY + 50, 640);
  thing(s.w.g, foe).act_life = 100;
  thing(s.w.g, s.minion).f63 = 8;
  vn2_summoned_step(s.w, s.minion, {});
  const Entity& m = thing(s.w.g, s.minion);
  return std::to_string(m.site_z) + " " + std::to_string(m.f70) + " " + std::to_string(lease_counter(thing(s.w.g, s.minion)));
}

TEST(DISABLED_SimAlliesChild, SummonCore) { child_report(summon_core_signature()); }

TEST(SimAllies, OlderSummonedStepReleasesTheFighter) {
  // 202 is 25 * 8 + 2, so the minion went from phase 7 to chasing, and the lease lost only 1. The
  // child run differs in the control kind alone, 0 in place of 13.
  EXPECT_EQ(summon_core_signature(), "13 202 99");
  const auto r = run_child_test("DISABLED_SimAlliesChild.SummonCore", {{"RUV_NO_SUMMON_CORE", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "0 202 99\n");
}

}  // namespace

}  // namespace allies_test
