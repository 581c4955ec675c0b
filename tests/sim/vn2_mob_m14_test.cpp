// The model 14 traders in the second game's test world: the phase dispatch, the wanted mark of a
// killer, and the travel step that picks a far dwelling and moves into it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/vn2/mob_m14.hpp"
#include "sim/vn2/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_mob_m14_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint8_t kTraderRow = 100;
// Both coordinates are cell centres, since 256 units make a cell. With kX = 28288, the offsets
// used in these tests stay inside uint16_t: the furthest east is 28288 + 20000 = 48288 and the
// furthest west is 28288 - 15405 = 12883.
constexpr uint16_t kX = 110 * 256 + 128, kY = 60 * 256 + 128;
constexpr int16_t kGroundZ = ruv::test::kVn2TestGround * 32;
constexpr uint16_t kSeatId = 900;
constexpr int kFar = 15395;  // the nearest distance a trader chooses: 15395² > 236,978,176 >= 15394²

// A travelling trader standing still (speed 0) on a think tick, its height settled; slow 18, fast 54.
uint16_t trader(World& w) {
  const uint16_t n = *place_test_vn2_mob(w, 14, kTraderRow, kX, kY, kGroundZ, 0, 0);
  Entity& e = thing(w.g, n);
  e.f70 = 113;
  e.f128 = 54;
  e.f130 = 18;
  e.f63 = 0;
  e.rand = 777;
  advance_vn2_mob(w, n);
  // Cleared after the advance, so the tests can compare f34 against a start of exactly 0.
  thing(w.g, n).f34 = 0;
  thing(w.g, n).f30 = 0;
  return n;
}

// A dwelling dx east of the trader at its height: owner byte 0 (chosen by traders) or 1 (not).
uint16_t dwelling(World& w, uint16_t n, int dx, int16_t capacity = 2, int16_t occupants = 0, uint8_t owner = 0) {
  const Entity& e = thing(w.g, n);
  // The cast would wrap an x past 65535 to the other edge of the map, so a larger dx must be
  // checked against kX first.
  const uint16_t d = *spawn_test_thing(w, kClassEffect, 45, static_cast<uint16_t>(e.x + dx), e.y, e.z);
  Entity& h = thing(w.g, d);
  h.f71 = owner;
  h.f128 = capacity;
  h.f26 = occupants;
  return d;
}

World trader_world() {
  World w = make_vn2_test_world({.pool_slots = 64});
  w.g.assets.bldgprm = {BldgParam{128, 0x01, 0}, BldgParam{256, 0x08, 3}};
  return w;
}

// Recomputes the entity's random draw so that a test can predict it. The product wraps in 32 bits,
// and a nonzero ent_rand_width keeps only the low 16: from 777 the next value is 7,295,368, or
// 20,872 when masked.
uint32_t step(const World& w, uint32_t x) {
  x = x * 9377u + 9439u;
  return w.g.chassis.ent_rand_width != 0 ? x & 0xFFFFu : x;
}

TEST(SimVn2M14Travel, ChoosesOnlyDwellingsFartherThan15394OfAChoosableOwner) {
  struct Case {
    const char* name;
    int dx;
    uint8_t owner;
    bool hidden;
    bool chosen;
  };
  const Case cases[] = {
      {"at 15394", kFar - 1, 0, false, false},
      {"at 15395", kFar, 0, false, true},
      {"owner not choosable", kFar, 1, false, false},
      {"done dwelling", kFar, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w = trader_world();
    const uint16_t n = trader(w);
    const uint16_t d = dwelling(w, n, c.dx, 2, 0, c.owner);
    if (c.hidden) thing(w.g, d).flags |= kEntHidden;
    // Both draws are worked out before the tick, because the tick overwrites rand. Every case
    // expects exactly two draws, whether or not a dwelling is chosen.
    const uint32_t first = step(w, thing(w.g, n).rand), second = step(w, first);
    tick_m14_phases(w, n, {});
    const Entity& e = thing(w.g, n);
    EXPECT_EQ(e.f146, c.chosen ? d : 0);
    EXPECT_EQ(e.f126, c.chosen ? 30 : 0);
    EXPECT_EQ(e.rand, second);
    // The second draw gives a size from 85 to 340 and the first gives the sign. If second % 256 is
    // 103, the size is 188; a first % 157 below 79 then leaves f34 at (0 - 188) & 2047 = 1860, and
    // any other remainder leaves it at 188.
    const int32_t turn = static_cast<int32_t>(second % 256u + 85u) * (first % 157u < 79u ? 1 : -1);
    EXPECT_EQ(e.f34, static_cast<uint16_t>((0 - turn) & 2047));
  }
  // Of two far dwellings the nearer wins, wherever it stands in the pool.
  World w = trader_world();
  const uint16_t n = trader(w);
  dwelling(w, n, kFar + 500);
  // Spawned second and lying to the west, at 15405 against 15895 for the other. Both pass the
  // minimum distance, so only the comparison between them can decide.
  const uint16_t nearer = dwelling(w, n, -kFar - 10);
  tick_m14_phases(w, n, {});
  EXPECT_EQ(thing(w.g, n).f146, nearer);
}

TEST(SimVn2M14Travel, TargetDwellingIsApproachedEnteredOrGivenUp) {
  struct Case {
    const char* name;
    int dx;
    int16_t capacity, occupants;
    uint8_t state;
    bool kept;         // f146 still the dwelling
    int16_t occupants_after;
    uint16_t f34;
  };
  const Case cases[] = {
      {"beyond 2048: turn toward it", 2049, 2, 0, 113, true, 0, 512},
      {"at 2048 with room: enter", 2048, 2, 1, 116, true, 2, 0},
      {"at 2048 and full: give up", 2048, 2, 2, 113, false, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w = trader_world();
    const uint16_t n = trader(w);
    const uint16_t d = dwelling(w, n, c.dx, c.capacity, c.occupants);
    thing(w.g, n).f146 = d;
    // Starts at 0 so that the 1 expected after entering can only come from this tick.
    thing(w.g, n).f26 = 0;
    tick_m14_phases(w, n, {});
    const Entity& e = thing(w.g, n);
    EXPECT_EQ(e.f70, c.state);
    EXPECT_EQ(e.f146, c.kept ? d : 0);
    EXPECT_EQ(thing(w.g, d).f26, c.occupants_after);
    // The dwelling lies due east, a quarter of the 2048-unit circle, hence 512 while approaching.
    // The other two cases leave the heading at 0.
    EXPECT_EQ(e.f34, c.f34);
    EXPECT_EQ(e.f26, c.state == 116 ? 1 : 0);
    // Giving up sets the slow speed 18 from f130. Approaching and entering leave the 0 that the
    // trader was placed with.
    EXPECT_EQ(e.f126, c.kept ? 0 : 18);
  }
}

TEST(SimVn2M14Travel, HitFleesAtFastSpeedAndDeathDies) {
  for (const bool dead : {false, true}) {
    World w = trader_world();
    const uint16_t n = trader(w);
    const uint16_t a = *spawn_test_thing(w, kClassCreature, 9, 300, 300, kGroundZ);
    // The first member is the size of the hit: 1 is survived and 1000 kills. The second is the
    // attacker's index, which a survivor must take over as f146 while it flees.
    thing(w.g, n).mail0 = MailSlot{dead ? 1000 : 1, a, 0};
    tick_m14_phases(w, n, {});
    const Entity& e = thing(w.g, n);
    EXPECT_EQ(e.f70, dead ? 116 : 118);
    if (!dead) {
      EXPECT_EQ(e.f146, a);
      EXPECT_EQ(e.f126, 54);
    }
  }
}

// The DISABLED_ prefix keeps this out of a normal run. InvalidTargetSwitches starts it by name in
// a child, once for each switch setting, and compares the reported text.
TEST(DISABLED_SimVn2M14Child, TargetRows) {
  // A creature as target, and a done dwelling within reach; prints f146 and the state of each.
  std::string out;
  {
    World w = trader_world();
    const uint16_t n = trader(w);
    const uint16_t d = dwelling(w, n, kFar);
    // The creature replaces any target while a dwelling at a choosable distance stands ready, so
    // the output shows whether the trader picks a new target in the same tick that it drops the
    // invalid one.
    thing(w.g, n).f146 = *spawn_test_thing(w, kClassCreature, 9, 300, 300, kGroundZ);
    tick_m14_phases(w, n, {});
    out += std::to_string(thing(w.g, n).f146 == d) + "/" + std::to_string(thing(w.g, n).f126) + " ";
  }
  {
    World w = trader_world();
    const uint16_t n = trader(w);
    // 1000 is inside the 2048 entry distance, so only the hidden flag set below could keep the
    // trader out.
    const uint16_t d = dwelling(w, n, 1000);
    thing(w.g, d).flags |= kEntHidden;
    thing(w.g, n).f146 = d;
    tick_m14_phases(w, n, {});
    out += std::to_string(thing(w.g, n).f70) + "/" + std::to_string(thing(w.g, d).f26);
  }
  child_report(out);
}

TEST(SimVn2M14Travel, InvalidTargetSwitches) {
  // Default: a lost target only slows the trader; a done dwelling still takes it in.
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M14Child.TargetRows", {}).out, "0/18 116/1\n");
  // Only the first pair changes: the trader goes on to choose the far dwelling in the same tick,
  // giving 1/30 in place of 0/18.
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M14Child.TargetRows", {{"RUV_NO_VN2_TRADER_INVALID_TARGET_RETURN", "1"}}).out,
            "1/30 116/1\n");
  // Only the second pair changes: the hidden dwelling is refused, so the trader stays in 113 and
  // the occupant count stays 0.
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M14Child.TargetRows", {{"RUV_NO_VN2_TOWNIE_TARGET_REAP_BLIND", "1"}}).out,
            "0/18 113/0\n");
}

TEST(SimVn2M14Phases, DispatchTable) {
  struct Case {
    const char* name;
    uint8_t state;
    int16_t f26;
    uint16_t f146;        // 1: a gone entity index
    uint8_t want_state;
    bool hidden;
    int16_t f126;
  };
  const Case cases[] = {
      {"idle travels at once", 112, 0, 0, 113, false, 30},
      {"chase travels at once", 114, 0, 0, 113, false, 30},
      {"follow travels at once", 115, 0, 0, 113, false, 30},
      {"dying inside a dwelling vanishes", 116, 1, 0, 116, true, 5},
      {"dying in the open", 116, 0, 0, 117, false, 5},
      {"fleeing from nothing", 118, 0, 63, 113, false, 18},
      {"controlled", 119, 0, 0, 119, false, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w = trader_world();
    const uint16_t n = trader(w);
    // Gives the travel step something to choose. The 30 expected for states 112, 114 and 115 is
    // the speed that goes with a chosen dwelling, which proves that they travel within the same
    // tick.
    dwelling(w, n, kFar);
    Entity& e = thing(w.g, n);
    e.f70 = c.state;
    e.f26 = c.f26;
    e.f146 = c.f146;
    // A marker value that no step sets in these cases: the two dying rows must still show 5, while
    // the others must have replaced it.
    e.f126 = 5;
    e.f63 = 4;  // not a think tick of the flee step; the travel step thinks on period 1 rows only
    // Choosing a dwelling needs a think tick, and f63 = 0 is one, as in the travel tests.
    if (c.state <= 115) e.f63 = 0;
    tick_m14_phases(w, n, {});
    const Entity& m = thing(w.g, n);
    EXPECT_EQ(m.f70, c.want_state);
    EXPECT_EQ((m.flags & kEntHidden) != 0, c.hidden);
    EXPECT_EQ(m.f126, c.f126);
    if (c.state == 118) {
      EXPECT_EQ(m.f146, 0);
    }
  }
}

TEST(DISABLED_SimVn2M14Child, CorpseWantedRows) {
  // The killer of a corpse: the seat, a rival wizard (class 3 model 1), a creature.
  std::string out;
  for (int k = 0; k < 3; ++k) {
    World w = trader_world();
    // The seat is present in all three rows, so a 0 in player_aggro for the other killers means
    // that the mark did not fall on the seat by mistake.
    place_test_vn2_seat(w, 0, kSeatId, 100, 100, kGroundZ);
    const uint16_t n = trader(w);
    uint16_t killer = kSeatId;
    if (k > 0) killer = *spawn_test_thing(w, k == 1 ? kClassWizard : kClassCreature, 1, 300, 300, kGroundZ);
    thing(w.g, n).f70 = 117;
    thing(w.g, n).f38 = killer;
    thing(w.g, n).f63 = 8;
    tick_m14_phases(w, n, {});
    // Looked up with find, so a killer without a mark reads as 0 and no entry is created by the
    // check itself.
    const auto it = w.g.vn2_wanted.find(killer);
    out += std::to_string(w.g.player_aggro[0]) + "/" + std::to_string(it == w.g.vn2_wanted.end() ? 0 : it->second) +
           "/" + std::to_string((thing(w.g, n).flags & kEntHidden) != 0) + " ";
  }
  child_report(out);
}

TEST(SimVn2M14Phases, CorpseMarksItsKillerWanted) {
  // Each group is player_aggro / vn2_wanted / hidden. The seat's 200 goes to player_aggro, the
  // rival wizard's to vn2_wanted, and a creature gets neither; the corpse vanishes in every row.
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M14Child.CorpseWantedRows", {}).out, "200/0/1 0/200/1 0/0/1 \n");
  // The switch removes only the rival wizard's 200. The seat's mark and the vanishing stay as they
  // were.
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M14Child.CorpseWantedRows", {{"RUV_NO_WANTED_ANY_WIZARD", "1"}}).out,
            "200/0/1 0/0/1 0/0/1 \n");
}

TEST(SimVn2M14, CycleTraderWalksIntoAFarDwelling) {
  World w = trader_world();
  const uint16_t n = *spawn_vn2_mob_m14(w, kX, kY, kGroundZ);
  // Entry happens at 2048, so the trader has to cover about 17,952 units. The 3000-tick limit
  // allows that at an average of only 6 units a tick.
  const uint16_t d = dwelling(w, n, 20000, 3, 1);
  dwelling(w, n, 3000);  // near: never chosen
  bool entered = false;
  // Declared outside the loop so that the failure message can report how many ticks ran.
  int t = 0;
  for (; t < 3000 && !entered; ++t) {
    // The cast wraps the counter every 256 ticks, so each think phase comes round again and again.
    thing(w.g, n).f63 = static_cast<uint8_t>(t);
    tick_vn2_mob(w, n, {});
    entered = thing(w.g, n).f70 == 116;
  }
  ASSERT_TRUE(entered) << "ticks " << t;
  // State 116 also follows a deadly hit, so the state alone does not prove entry. The dwelling's
  // count going from 1 to 2 and the trader's own f26 of 1 do.
  EXPECT_EQ(thing(w.g, d).f26, 2);
  EXPECT_EQ(thing(w.g, n).f26, 1);
  // One more tick in state 116 with f26 at 1 hides the trader, the same path as the "dying inside
  // a dwelling" row of DispatchTable.
  tick_vn2_mob(w, n, {});
  EXPECT_NE(thing(w.g, n).flags & kEntHidden, 0u);
}

}  // namespace

}  // namespace vn2_mob_m14_test
