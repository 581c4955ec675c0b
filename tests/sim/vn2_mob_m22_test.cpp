// The model 22 creature in the second game's test world: the recolour ripple, the segments' mail
// and probe record, the curl and turn rate, the castle run, the delivery and the death.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn2/mob_m22.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/multipart.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_mob_m22_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

// Cell 60 plus half a cell on both axes, so 15488: the middle of a cell, where small moves stay
// inside one terrain cell.
constexpr uint16_t kX = 60 * 256 + 128, kY = 60 * 256 + 128;
constexpr int16_t kGroundZ = ruv::test::kVn2TestGround * 32;
constexpr uint16_t kSeatId = 900;  // beyond every test pool
// A segment that took no mail records 168 times its own slot plus this number as the probe's last
// value. Slot 5 would give 840 + 3526342 = 3527182.
constexpr uint32_t kSalt = 3526342;
// The value the probe holds instead when the segment has just taken damage.
constexpr uint32_t kMark = 2129308;

// A world with the seat standing far off and a wild body of the length at (kX, kY).
struct Body {
  // Held by value, so references taken with thing(b.w.g, ...) are good only while this Body lives.
  World w;
  uint16_t lead = 0;
};

// The pool has 96 slots, which keeps kSeatId (900) from ever matching a pool slot. The lengths
// used here are odd: a length of 7 is the lead plus three segments on each side.
Body body(uint32_t length, uint16_t x = kX, uint16_t y = kY) {
  Body b{make_vn2_test_world({.pool_slots = 96}), 0};
  place_test_vn2_seat(b.w, 0, kSeatId, static_cast<uint16_t>(x + 8000), y, kGroundZ);
  b.lead = *spawn_vn2_mob_m22(b.w, x, y, 0, length);
  return b;
}

// The lead (offset 0) and its segments by signed offset.
std::map<int, uint16_t> parts(World& w, uint16_t lead) {
  std::map<int, uint16_t> out{{0, lead}};
  for_each_chain_part(w, lead, [&](uint16_t s) { out[static_cast<int8_t>(thing(w.g, s).f71)] = s; });
  return out;
}

// f44 is stored unsigned but holds a signed rate on the lead. On a segment the same field is a
// heading, so use this on leads only.
int16_t turn_rate(const World& w, uint16_t slot) { return static_cast<int16_t>(thing(w.g, slot).f44); }

// A claim posted to one part reaches the lead when that part is ticked. From then on the lead
// alone drives the repaint, one step of distance from the claimed part per tick, and it enters
// state 178 on the first tick that finds nothing left to paint.
TEST(SimVn2M22, RippleRepaintsOutwardFromTheClaimedElement) {
  struct Row {
    const char* name;
    int claimed;
    std::vector<std::vector<int>> painted;  // offsets painted per ripple tick (the last tick none)
  };
  // Offsets run from -3 to 3, so the painting ticks number the farthest distance plus one: 6 + 1
  // from the end at +3, 3 + 1 from the lead, 5 + 1 from -2. Two parts change in one tick only
  // while both sides still have a part at that distance.
  const Row rows[] = {
      {"segment +3", 3, {{3}, {2}, {1}, {0}, {-1}, {-2}, {-3}, {}}},
      {"lead", 0, {{0}, {-1, 1}, {-2, 2}, {-3, 3}, {}}},
      {"segment -2", -2, {{-2}, {-3, -1}, {0}, {1}, {2}, {3}, {}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Body b = body(7);
    World& w = b.w;
    auto body_parts = parts(w, b.lead);
    ASSERT_EQ(body_parts.size(), 7u);
    thing(w.g, body_parts[row.claimed]).mail1.src = kSeatId;
    tick_m22_creature(w, body_parts[row.claimed], TickContext{});
    ASSERT_EQ(thing(w.g, b.lead).f70, 177);
    EXPECT_EQ(thing(w.g, b.lead).f144, kSeatId);
    // The origin is kept as a signed offset times 256, so a claim at -2 stores -512.
    EXPECT_EQ(thing(w.g, b.lead).f26, row.claimed * 256);
    std::vector<std::vector<int>> painted;
    // Only the lead is ticked here, so every sprite change is its work. The cap of 20 makes a
    // ripple that never ends fail the comparison below instead of hanging.
    for (int tick = 0; tick < 20 && thing(w.g, b.lead).f70 == 177; ++tick) {
      std::map<int, uint16_t> before;
      for (const auto& [o, s] : body_parts) before[o] = thing(w.g, s).type86;
      tick_m22_creature(w, b.lead, TickContext{});
      std::vector<int> changed;
      for (const auto& [o, s] : body_parts)
        if (thing(w.g, s).type86 != before[o]) changed.push_back(o);
      painted.push_back(changed);
    }
    EXPECT_EQ(painted, row.painted);
    EXPECT_EQ(thing(w.g, b.lead).f70, 178);
  }
}

// Each row ticks one segment, at offset 3, and then reads the result in two places: the lead,
// which takes over the state, owner and speed, and the world's probe record, which
// LeadClimbsByTheSlopeAtTheStaleProbePoint shows a lead reading later.
TEST(SimVn2M22, SegmentMailAndProbeRecord) {
  // How the probe's last value is worked out: salted is 168 times the slot plus kSalt, mark is
  // kMark, and claimant is the id that posted the claim.
  enum Value { salted, mark, claimant, kept };
  struct Row {
    const char* name;
    bool awake;
    // byte3 goes to rule_options[3] and byte32 to strict_retail. For a sleeping segment the first
    // lets claims through and the second vetoes that again.
    uint8_t byte3, byte32;
    uint8_t lead_state;
    uint16_t owner;
    uint16_t damage_from, claim_by;
    int32_t claim_amount;
    bool flag21;
    // Expected:
    uint8_t state;
    uint32_t kind;
    Value value;
    int16_t speed;
  };
  constexpr uint16_t kFar = 60000;  // an id beyond the pool
  // A claim gives kind 0 when the claimant's id is beyond the pool and 1 when it is a pool slot
  // such as 40. A claim by the present owner changes nothing, and a delivering lead (179) ignores
  // damage and claims alike. A claim of amount 0 still counts on a flagged segment, but the probe
  // keeps its salted value. Asleep, damage is not taken even when claims are: the speed stays 16.
  const Row rows[] = {
      {"quiet", true, 0, 0, 176, 0, 0, 0, 5, false, 176, 1, salted, 16},
      {"damage", true, 0, 0, 176, 0, kFar, 0, 5, false, 176, 1, mark, 44},
      {"claim by a seat", true, 0, 0, 176, 0, 0, kSeatId, 5, false, 177, 0, claimant, 16},
      {"claim by an entity", true, 0, 0, 176, 0, 0, 40, 5, false, 177, 1, claimant, 16},
      {"claim of an owned body by another", true, 0, 0, 178, 40, 0, kSeatId, 5, false, 177, 0, claimant, 16},
      {"claim by the owner", true, 0, 0, 178, kSeatId, 0, kSeatId, 5, false, 178, 1, salted, 16},
      {"empty claim of a flagged segment", true, 0, 0, 176, 0, 0, kSeatId, 0, true, 177, 1, salted, 16},
      {"asleep, claims let through", false, 1, 0, 176, 0, kFar, kSeatId, 5, false, 177, 0, claimant, 16},
      {"asleep, vetoed", false, 1, 1, 176, 0, 0, kSeatId, 5, false, 176, 1, salted, 16},
      {"lead delivering", true, 0, 0, 179, kSeatId, kFar, 40, 5, false, 179, 1, salted, 16},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Body b = body(7);
    World& w = b.w;
    auto body_parts = parts(w, b.lead);
    const uint16_t s = body_parts[3];
    Entity& l = thing(w.g, b.lead);
    l.f70 = row.lead_state;
    l.f144 = row.owner;
    Entity& e = thing(w.g, s);
    // f58 is the awake timer; any count above 0 makes the segment awake.
    e.f58 = row.awake ? 5 : 0;
    e.mail0.src = row.damage_from;
    e.mail0.amt = 50;
    e.mail1.src = row.claim_by;
    e.mail1.amt = row.claim_amount;
    if (row.flag21) e.flags |= 1u << 21;
    thing(w.g, body_parts[-1]).mail1.src = 41;  // cleared with the rest of the chain on a claim
    TickContext context;
    context.rule_options[3] = row.byte3;
    context.strict_retail = row.byte32;
    tick_m22_creature(w, s, context);
    EXPECT_EQ(thing(w.g, b.lead).f70, row.state);
    EXPECT_EQ(thing(w.g, b.lead).f126, row.speed);
    const M22SegResidue& probe = w.g.m22_seg_residue;
    EXPECT_EQ(probe.word, s);
    EXPECT_EQ(probe.a, row.kind);
    // This must follow the same unsigned 32-bit sum as the segment's tick, with the segment's own
    // slot and not the lead's.
    const uint32_t value = row.value == salted ? 168u * s + kSalt : row.value == mark ? kMark : row.claim_by;
    EXPECT_EQ(probe.b, value);
    // On a claim the lead learns where the ripple starts (3 * 256 = 768) and who claimed, and
    // claims waiting on other parts are dropped with the one taken, so that a second claim cannot
    // restart the ripple.
    if (row.state == 177) {
      EXPECT_EQ(thing(w.g, b.lead).f26, 3 * 256);
      EXPECT_EQ(thing(w.g, b.lead).f144, row.claim_by);
      EXPECT_EQ(thing(w.g, body_parts[-1]).mail1.src, 0);
      EXPECT_EQ(thing(w.g, s).mail1.src, 0);
    }
  }
}

// On a segment f146 links to its lead. With the link at 0 the record gets the awake timer (77) and
// kind 2, while the last value stays at the 1234 left there before.
TEST(SimVn2M22, SegmentWithoutLeadWritesItsAwakeTimer) {
  Body b = body(3);
  const uint16_t s = parts(b.w, b.lead)[1];
  thing(b.w.g, s).f146 = 0;
  thing(b.w.g, s).f58 = 77;
  b.w.g.m22_seg_residue = M22SegResidue{5, 1, 1234};
  tick_m22_creature(b.w, s, TickContext{});
  EXPECT_EQ(b.w.g.m22_seg_residue, (M22SegResidue{77, 2, 1234}));
}

// The kick grows with the distance from the lead: 18, 37 and 56 for one, two and three places. It
// is added when lead and segment head the same way and subtracted when they are opposed, whichever
// side of the lead the segment is on.
TEST(SimVn2M22, SegmentDamageKicksTheLeadsTurnRateWithinLimits) {
  struct Row {
    int offset;
    int16_t turn;
    bool opposite;  // lead heading half a turn from the segment's
    int16_t expected;
  };
  // The result is held within 227 either way, so 200 + 56 gives 227 and 170 + 56 gives 226. It is
  // also kept at least 11 from zero: -18 + 18 = 0 becomes -11, while -7 + 18 = 11 stands.
  const Row rows[] = {
      {3, 11, false, 67},  {3, 11, true, -45},  {1, 0, false, 18},    {1, -5, true, -23},  {1, -18, false, -11},
      {1, -7, false, 11},  {1, 2, true, -16},   {3, 200, false, 227}, {3, -200, true, -227}, {-2, 0, false, 37},
      {3, 171, false, 227},  {3, 170, false, 226}, {3, -172, true, -227}, {3, -171, true, -227},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.offset) + " " + std::to_string(row.turn) + (row.opposite ? " opposite" : ""));
    Body b = body(7);
    World& w = b.w;
    const uint16_t s = parts(w, b.lead)[row.offset];
    // The segment is placed before its f44 is read below as the heading the lead's is compared
    // with.
    place_m22_segment(w, s);
    Entity& l = thing(w.g, b.lead);
    l.f44 = static_cast<uint16_t>(row.turn);
    // Headings have 2048 steps to the turn, so the mask wraps the sum: 1536 + 1024 = 2560 becomes
    // 512.
    l.f30 = static_cast<uint16_t>((thing(w.g, s).f44 + (row.opposite ? 1024 : 0)) & 2047);
    thing(w.g, s).f58 = 1;
    thing(w.g, s).mail0.src = 60000;  // beyond the pool: headings stay
    tick_m22_creature(w, s, TickContext{});
    EXPECT_EQ(turn_rate(w, b.lead), row.expected);
    for (const auto& [o, p] : parts(w, b.lead))
      if (o != 0) {
        EXPECT_EQ(thing(w.g, p).mail0.src, 0);
      }
  }
}

// Calls the mail step alone, so no movement or turning of the same tick can blur the headings. The
// attacker stands due east, heading 512, and the opposite is 512 + 1024 = 1536.
TEST(SimVn2M22, DamageTurnsTheLeadAwayFromTheAttacker) {
  Body b = body(7);
  World& w = b.w;
  const uint16_t attacker = *spawn_test_thing(w, kClassCreature, 1, static_cast<uint16_t>(kX + 1000), kY, kGroundZ);
  Entity& l = thing(w.g, b.lead);
  l.f58 = 1;
  l.f126 = 100;
  l.mail0 = MailSlot{400, attacker, 0};
  m22_take_mail(w, b.lead, TickContext{});
  EXPECT_EQ(thing(w.g, b.lead).f126, 128);  // 100 + 400 / 4, lowered to the fast speed
  EXPECT_EQ(thing(w.g, b.lead).f30, 1536);  // due west, away from the attacker
  EXPECT_EQ(thing(w.g, b.lead).f34, 1536);
  EXPECT_EQ(thing(w.g, b.lead).mail0.src, 0);
}

// The rate moves 5 toward zero but never closer than 11. From 15 it would reach 10 and is set to
// 11; from -12 it would reach -7 and is set to -11. A rate of 0 goes to the negative side.
TEST(SimVn2M22, TurnRateDecaysToElevenOnEveryFourthTick) {
  struct Row {
    int16_t start;
    std::vector<int16_t> after;
  };
  const Row rows[] = {
      {0, {-11, -11}},
      {40, {35, 30, 25, 20, 15, 11, 11}},
      {-17, {-12, -11}},
  };
  for (const Row& row : rows) {
    Body b = body(7);
    thing(b.w.g, b.lead).f44 = static_cast<uint16_t>(row.start);
    std::vector<int16_t> seen;
    // Each expected value covers two pulses, of which only the second, with f63 a multiple of 4,
    // may change the rate. A decay on both would show up as steps of 10.
    for (size_t i = 0; i < row.after.size(); ++i) {
      thing(b.w.g, b.lead).f63 = 3;  // not a fourth tick: unchanged
      pulse_m22_body(b.w, b.lead);
      thing(b.w.g, b.lead).f63 = 4;
      pulse_m22_body(b.w, b.lead);
      seen.push_back(turn_rate(b.w, b.lead));
    }
    EXPECT_EQ(seen, row.after) << row.start;
  }
}

// frame88 is the curl and f56 its two bits: bit 0 is set while it grows, bit 1 is the direction.
TEST(SimVn2M22, CurlSwingsBetweenZeroAndHundredOnLongBodies) {
  struct Row {
    uint8_t length, curl;
    uint16_t bits;
    uint8_t curl_after;
    uint16_t bits_after;
  };
  // All the moving rows fit a step of 6 - curl / 30 in whole numbers: 29 grows by 6, 59 by 5, 60
  // by 4 and 95 by 3. From 99 the sum is 102, held at 100. Shrinking from 6 lands exactly on 0,
  // and that already turns it round: bits 2 become 1, growth set and direction flipped.
  const Row rows[] = {
      {11, 99, 1, 100, 0},  // growing past 100: held at 100, growth ends
      {11, 95, 1, 98, 1},   {11, 60, 1, 64, 1}, {11, 59, 3, 64, 3}, {11, 29, 1, 35, 1},
      {11, 40, 0, 35, 0},   // shrinking by 5
      {11, 5, 0, 0, 3},     // shrinking through 0: growth again, the direction flips
      {11, 6, 2, 0, 1},     {9, 40, 0, 40, 0},  // a short body does not curl
  };
  for (const Row& row : rows) {
    Body b = body(row.length);
    Entity& l = thing(b.w.g, b.lead);
    l.frame88 = row.curl;
    l.f56 = row.bits;
    l.f63 = 1;
    pulse_m22_body(b.w, b.lead);
    EXPECT_EQ(thing(b.w.g, b.lead).frame88, row.curl_after) << int{row.curl};
    EXPECT_EQ(thing(b.w.g, b.lead).f56, row.bits_after) << int{row.curl};
  }
}

// A castle of the seat at distance d east of the lead.
uint16_t castle(World& w, uint16_t lead, uint16_t d, int32_t mana, int32_t limit, uint16_t owner = kSeatId) {
  // The sum is cast back to 16 bits, so a lead near the east edge gets its castle wrapped round to
  // the west. id24 ties the castle to its owner, f140 is its mana and f136 its limit.
  const Entity& l = thing(w.g, lead);
  const uint16_t c = *spawn_test_thing(w, kClassWizard, 2, static_cast<uint16_t>(l.x + d), l.y, kGroundZ);
  Entity& k = thing(w.g, c);
  k.id24 = owner;
  k.f140 = mana;
  k.f136 = limit;
  k.act_life = 100;
  return c;
}

// In state 178 the lead has three outcomes: start the delivery (179), keep flying (178), or give
// up its owner and go back to the repaint (177) with f144 at 0.
TEST(SimVn2M22, CastleRunOnEveryThirtySecondTick) {
  struct Row {
    const char* name;
    uint16_t owner;
    int16_t speed;
    uint16_t distance;
    int32_t castle_mana, castle_limit;
    bool seat_dead;
    uint8_t state;
    uint16_t owner_after;
  };
  // Distance and excitement only postpone the delivery, while a full castle or an unusable owner
  // ends the ownership. In the overflow row 4000 plus the 1000 that a body of 7 delivers in
  // ClaimedCreatureFliesHomeAndDelivers comes to exactly the limit of 5000, and it is refused.
  const Row rows[] = {
      {"delivers", kSeatId, 16, 100, 0, 5000, false, 179, kSeatId},
      {"castle too far", kSeatId, 16, 2000, 0, 5000, false, 178, kSeatId},
      {"castle would overflow", kSeatId, 16, 100, 4000, 5000, false, 177, 0},
      {"still excited", kSeatId, 40, 100, 0, 5000, false, 178, kSeatId},
      {"no owner", 0, 16, 100, 0, 5000, false, 177, 0},
      {"owner not a live wizard", 41, 16, 100, 0, 5000, false, 177, 0},
      {"owner seat dead", kSeatId, 16, 100, 0, 5000, true, 177, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Body b = body(7);
    World& w = b.w;
    Entity& l = thing(w.g, b.lead);
    l.f70 = 178;
    l.f144 = row.owner;
    l.f126 = row.speed;
    l.f63 = 0;
    castle(w, b.lead, row.distance, row.castle_mana, row.castle_limit);
    w.g.seat_view[0].dead = w.g.seat_view[0].dead_copy = row.seat_dead ? 1 : 0;
    tick_m22_creature(w, b.lead, TickContext{});
    EXPECT_EQ(thing(w.g, b.lead).f70, row.state);
    EXPECT_EQ(thing(w.g, b.lead).f144, row.owner_after);
    if (row.state == 179) {
      // The wait that DeliveryWaitsShrinksThenHandsOverTheMana starts from.
      EXPECT_EQ(thing(w.g, b.lead).f26, 128);
    }
    // Only a calm lead is steered at the castle, so the excited row is left out. The castle is due
    // east, hence 512, with a little room for the tick's own turning.
    if (row.state == 178 && row.speed == 16) {
      EXPECT_NEAR(thing(w.g, b.lead).f34, 512, 8);  // toward the castle
    }
  }
  // Off-tick: no run at all.
  Body b = body(7);
  // No castle is placed here, so on a thirty-second tick this lead would drop to 177 as the "no
  // owner" row does. Staying in 178 shows that the check did not run.
  thing(b.w.g, b.lead).f70 = 178;
  thing(b.w.g, b.lead).f63 = 5;
  tick_m22_creature(b.w, b.lead, TickContext{});
  EXPECT_EQ(thing(b.w.g, b.lead).f70, 178);
}

// The "owner seat dead" scene again, in a test that gtest skips by default, so that it can be run
// in a child process with the switch in its environment.
TEST(DISABLED_SimVn2M22Child, DeadOwnerSeat) {
  Body b = body(7);
  World& w = b.w;
  Entity& l = thing(w.g, b.lead);
  l.f70 = 178;
  l.f144 = kSeatId;
  l.f63 = 0;
  castle(w, b.lead, 100, 0, 5000);
  w.g.seat_view[0].dead = w.g.seat_view[0].dead_copy = 1;
  tick_m22_creature(w, b.lead, TickContext{});
  child_report(std::to_string(thing(w.g, b.lead).f70));
}

TEST(SimVn2M22, TargetGatesSwitchLetsTheCastleDecide) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M22Child.DeadOwnerSeat", {}).out, "177\n");
  // With the gates off the dead seat no longer matters: the castle is 100 away and has room, so
  // the delivery starts.
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M22Child.DeadOwnerSeat", {{"RUV_NO_M22_TARGET_GATES", "1"}}).out, "179\n");
}

// The wait takes 128 ticks (0 to 127); then the body loses two segments every second tick, 7 to 5
// to 3 to 1, and the lone lead hands over its mana two ticks after the last loss.
TEST(SimVn2M22, DeliveryWaitsShrinksThenHandsOverTheMana) {
  struct Row {
    int32_t castle_mana, limit, carried, expected;
  };
  // The castle is filled only to its limit: 4500 + 1000 = 5500 becomes 5000.
  const Row rows[] = {{100, 5000, 1000, 1100}, {4500, 5000, 1000, 5000}};
  for (const Row& row : rows) {
    Body b = body(7);
    World& w = b.w;
    // At 5000 the castle is farther than the 2000 at which a run will not start a delivery, so
    // this also shows that a delivery already begun does not depend on the distance.
    const uint16_t c = castle(w, b.lead, 5000, row.castle_mana, row.limit);
    Entity& l = thing(w.g, b.lead);
    l.f70 = 179;
    l.f144 = kSeatId;
    l.f26 = 128;
    l.f140 = row.carried;
    l.f63 = 0;
    std::vector<std::pair<int, int>> shrinks;  // (tick, length)
    int delivered_at = -1;
    for (int tick = 0; tick < 200 && delivered_at < 0; ++tick) {
      const uint8_t before = thing(w.g, b.lead).f71;
      tick_m22_creature(w, b.lead, TickContext{});
      if (thing(w.g, b.lead).f71 != before) shrinks.emplace_back(tick, thing(w.g, b.lead).f71);
      if ((thing(w.g, b.lead).flags & kEntHidden) != 0) delivered_at = tick;
      // The lead is ticked on its own here, so the test steps the tick counter as the world tick
      // would.
      thing(w.g, b.lead).f63 = static_cast<uint8_t>(thing(w.g, b.lead).f63 + 1);
    }
    EXPECT_EQ(shrinks, (std::vector<std::pair<int, int>>{{128, 5}, {130, 3}, {132, 1}}));
    EXPECT_EQ(delivered_at, 134);
    EXPECT_EQ(thing(w.g, c).f140, row.expected);
  }
}

// Death takes two ticks: the first sees the negative life and sets 181, the second hides the lead
// and its segments.
TEST(SimVn2M22, DeadLeadReleasesEveryPart) {
  Body b = body(5);
  World& w = b.w;
  // Taken while the chain is whole, so that the parts can still be looked up after their release.
  const auto body_parts = parts(w, b.lead);
  thing(w.g, b.lead).f58 = 1;
  thing(w.g, b.lead).act_life = -1;
  tick_m22_creature(w, b.lead, TickContext{});  // the death test
  ASSERT_EQ(thing(w.g, b.lead).f70, 181);
  const size_t before = std::count_if(w.g.ent.begin(), w.g.ent.end(), [](const Entity& e) {
    return e.class64 == kClassEffect && (e.flags & kEntHidden) == 0;
  });
  tick_m22_creature(w, b.lead, TickContext{});
  for (const auto& [o, p] : body_parts) EXPECT_NE(thing(w.g, p).flags & kEntHidden, 0u) << o;
  const size_t after = std::count_if(w.g.ent.begin(), w.g.ent.end(), [](const Entity& e) {
    return e.class64 == kClassEffect && (e.flags & kEntHidden) == 0;
  });
  EXPECT_EQ(after, before + 1);  // only the lead carries mana: one ball
}

// The hover of a still lead: below 384 over the ground it climbs 64 (256 over a slope steeper than
// its type row allows) and holds for 64 ticks; above, it holds while that count runs and then sinks
// 2 a tick.
TEST(SimVn2M22, LeadHoversAboveTheGround) {
  struct Case {
    const char* name;
    int32_t above;
    uint16_t hold;
    bool steep;
    int32_t dz;
    uint16_t hold_after;
  };
  // The band begins at 384: 383 still climbs and sets the hold back to 64 even with 9 left, while
  // 384 only counts down, 5 to 4, and keeps its height.
  const Case cases[] = {
      {"low", 100, 0, false, 64, 64},
      {"low over a steep cell", 100, 0, true, 256, 64},
      {"just below the band", 383, 9, false, 64, 64},
      {"high and holding", 384, 5, false, 0, 4},
      {"high, the hold run out", 500, 0, false, -2, 0},
  };
  for (const Case& c : cases) {
    Body b = body(1);
    World& w = b.w;
    Entity& l = thing(w.g, b.lead);
    // With both speeds at 0 the lead stays over the same point, so the change in height comes from
    // the hover alone.
    l.f126 = l.f130 = 0;
    l.f63 = 1;  // no anti-stacking this tick
    if (c.steep) {
      const size_t cx = l.x / 256, cy = l.y / 256;
      // Raises the two corners on the east side of the lead's cell, which tilts that cell. This
      // must come before the ground is measured, since c.above counts from the tilted surface.
      w.g.t.height[cy * 256 + cx + 1] = 120;
      w.g.t.height[(cy + 1) * 256 + cx + 1] = 120;
      ASSERT_GT(terrain_cell_slope(w.g.t.height, l.x, l.y), vn2_mob_type_row(l.type_row)[kMobSlopeLimit]) << c.name;
    }
    const int32_t ground = terrain_height_at(w.g.t.height, l.x, l.y);
    move_thing(w, b.lead, l.x, l.y, static_cast<int16_t>(ground + c.above));
    thing(w.g, b.lead).f38 = c.hold;
    move_m22_lead(w, b.lead);
    EXPECT_EQ(thing(w.g, b.lead).z, ground + c.above + c.dz) << c.name;
    EXPECT_EQ(thing(w.g, b.lead).f38, c.hold_after) << c.name;
  }
}

// On the lead f146 is a countdown, not the link it is on a segment. At 0 the body gains two
// segments and 1000 mana and the count restarts at 1024; counting down from there and growing on
// the tick after 0 makes 1025.
TEST(SimVn2M22, WildLeadGrowsEvery1025Ticks) {
  Body b = body(7);
  Entity& l = thing(b.w.g, b.lead);
  l.f146 = 0;
  l.f140 = 49500;
  tick_m22_creature(b.w, b.lead, TickContext{});
  EXPECT_EQ(thing(b.w.g, b.lead).f71, 9);
  EXPECT_EQ(parts(b.w, b.lead).size(), 9u);
  EXPECT_EQ(thing(b.w.g, b.lead).f140, 50500);
  EXPECT_EQ(thing(b.w.g, b.lead).f146, 1024);
  tick_m22_creature(b.w, b.lead, TickContext{});
  EXPECT_EQ(thing(b.w.g, b.lead).f146, 1023);
}

// Lead A at x = 32767 beside lead B at x = 32768 (or B far off): A's height after its move.
int antistack_lift() {
  // The two leads are one unit apart, but 32768 is where a 16-bit coordinate turns negative when
  // read as signed. Subtracting the height from the run with B 5000 farther off cancels the hover,
  // so only the lift caused by B remains.
  const auto z_after = [](bool near) {
    World w = make_vn2_test_world({.pool_slots = 96});
    const uint16_t a = *spawn_vn2_mob_m22(w, 32767, kY, 0, 1);
    const uint16_t bx = near ? 32768 : 32768 + 5000;
    const uint16_t b = *spawn_vn2_mob_m22(w, bx, kY, 0, 1);
    for (const uint16_t n : {a, b}) {
      ruv::test::bucket_test_vn2_mob(w, n);
      Entity& e = thing(w.g, n);
      e.f126 = 0;
      e.f130 = 0;
      // A count of 0 lets anti-stacking run; at 1 it would be skipped, as the hover test relies
      // on.
      e.f63 = 0;
      e.z = thing(w.g, a).z;
    }
    move_m22_lead(w, a);
    return int{thing(w.g, a).z};
  };
  return z_after(true) - z_after(false);
}

TEST(DISABLED_SimVn2M22Child, AntistackLift) { child_report(std::to_string(antistack_lift())); }

// By default the close pair across 32768 gives no lift. The span switch brings the 64 back, and
// adding the roster switch makes no difference to this pair.
TEST(SimVn2M22, AntistackSpanAndRosterSwitches) {
  const std::string test = "DISABLED_SimVn2M22Child.AntistackLift";
  EXPECT_EQ(run_child_test(test, {}).out, "0\n");
  EXPECT_EQ(run_child_test(test, {{"RUV_NO_M22_ANTISTACK_SPAN", "1"}}).out, "64\n");
  EXPECT_EQ(run_child_test(test, {{"RUV_NO_M22_ANTISTACK_SPAN", "1"}, {"RUV_NO_M22_ANTISTACK_ROSTER", "1"}}).out,
            "64\n");
}

// The range includes its first slot and excludes its end, and results come in slot order. Starting
// at b.lead + 1 therefore drops the first lead; the second is left out because it is hidden.
TEST(SimVn2M22, CollectSkipsSegmentsAndFinishedLeads) {
  Body b = body(5);
  const uint16_t second = *spawn_vn2_mob_m22(b.w, kX, static_cast<uint16_t>(kY + 3000), 0, 3);
  const uint16_t third = *spawn_vn2_mob_m22(b.w, kX, static_cast<uint16_t>(kY + 6000), 0, 1);
  thing(b.w.g, second).flags |= kEntHidden;
  EXPECT_EQ(collect_m22_things(b.w, 1, b.w.g.ent.size()), (std::vector<uint16_t>{b.lead, third}));
  EXPECT_EQ(collect_m22_things(b.w, b.lead + 1u, b.w.g.ent.size()), (std::vector<uint16_t>{third}));
}

// The creature tick over the pool in order, then every creature's tick counter, as the world tick
// steps them.
void world_steps(World& w, int ticks, const std::function<bool()>& done) {
  for (int t = 0; t < ticks && !done(); ++t) {
    for (size_t i = 1; i < w.g.ent.size(); ++i) {
      const Entity& e = w.g.ent[i];
      if (e.class64 == kClassCreature && (e.flags & kEntHidden) == 0) tick_vn2_mob(w, static_cast<uint16_t>(i), TickContext{});
    }
    for (Entity& e : w.g.ent)
      if (e.class64 == kClassCreature) e.f63 = static_cast<uint8_t>(e.f63 + 1);
  }
}

// The whole path in one run: a seat's claim on segment 2, the repaint, the flight to a castle 500
// away, the wait and the handover.
TEST(SimVn2M22, ClaimedCreatureFliesHomeAndDelivers) {
  Body b = body(7);
  World& w = b.w;
  Entity& l = thing(w.g, b.lead);
  l.f30 = l.f34 = 512;  // heading for the castle
  const uint16_t c = castle(w, b.lead, 500, 0, 100000);
  const auto body_parts = parts(w, b.lead);
  for (const auto& [o, p] : body_parts) thing(w.g, p).f58 = 100;
  thing(w.g, body_parts.at(2)).mail1.src = kSeatId;
  std::vector<uint8_t> states;
  // The stop test doubles as a recorder: it adds a state only when it differs from the last one,
  // so the list is the order of states and not their length.
  world_steps(w, 600, [&] {
    const uint8_t s = thing(w.g, b.lead).f70;
    if (states.empty() || states.back() != s) states.push_back(s);
    return (thing(w.g, b.lead).flags & kEntHidden) != 0;
  });
  EXPECT_EQ(states, (std::vector<uint8_t>{176, 177, 178, 179}));
  // Tells a finished delivery apart from a run that merely used up its 600 ticks.
  EXPECT_NE(thing(w.g, b.lead).flags & kEntHidden, 0u);
  EXPECT_EQ(thing(w.g, c).f140, 1000);
  for (const auto& [o, p] : body_parts)
    if (o != 0) {
      EXPECT_NE(thing(w.g, p).flags & kEntHidden, 0u) << o;
    }
}

// A wild lead whose first segment stands just below it in the pool reads the probe record that
// segment wrote earlier in the walk as a climb point: over ground of height 0, which never beats the
// point's start height 0, the lead that sinks into its hover band climbs by the slope at that stale
// point (168 x segment + 3526342, split into x and y): 256 when that cell is steep, else 64.
TEST(SimVn2M22, LeadClimbsByTheSlopeAtTheStaleProbePoint) {
  for (const bool steep : {true, false}) {
    SCOPED_TRACE(steep ? "steep" : "flat");
    World w = make_vn2_test_world({.pool_slots = 96});
    // The ground must be 0 everywhere, or real terrain could beat the start height and replace the
    // stale point.
    std::fill(w.g.t.height.begin(), w.g.t.height.end(), uint8_t{0});
    place_test_vn2_seat(w, 0, kSeatId, static_cast<uint16_t>(kX + 8000), kY, 0);
    // Two slots freed low first: the lead takes the higher, its first segment the lower.
    const uint16_t lower = *alloc_thing_slot(w), higher = *alloc_thing_slot(w);
    // The slot freed last is handed out first, so freeing the higher one last gives it to the
    // lead. The segment is then walked before the lead and its record is fresh when the lead reads
    // it.
    free_thing_slot(w, lower);
    free_thing_slot(w, higher);
    const uint16_t lead = *spawn_vn2_mob_m22(w, kX, kY, 0, 3);
    ASSERT_EQ(lead, higher);
    ASSERT_EQ(thing(w.g, lower).f146, lead) << "the first segment, just below the lead";
    // For slot 1 the value is 3526510, which splits into x = 53102 and y = 53, in cell (207, 0).
    // That is far from the lead's cell, so a climb of 256 can come only from this point's slope.
    const uint32_t value = 168u * lower + kSalt;
    const uint16_t px = static_cast<uint16_t>(value & 0xFFFFu), py = static_cast<uint16_t>(value >> 16);
    const MobTypeRow& row = vn2_mob_type_row(thing(w.g, lead).type_row);
    if (steep) {
      const size_t cx = px / 256, cy = py / 256;
      w.g.t.height[cy * 256 + cx + 1] = 120;
      w.g.t.height[(cy + 1) * 256 + cx + 1] = 120;
    }
    ASSERT_EQ(terrain_cell_slope(w.g.t.height, px, py) > row[kMobSlopeLimit], steep);
    SeatPose pose;
    pose.x = static_cast<uint16_t>(kX + 8000);
    pose.y = kY;
    std::vector<int> dz;
    for (int tick = 0; tick < 3; ++tick) {
      const int z = thing(w.g, lead).z;
      ruv::test::tick_test_world(w, pose);
      dz.push_back(thing(w.g, lead).z - z);
    }
    // The first tick sinks 2 from above the band, the second finds the lead below 384 and climbs,
    // and the third holds.
    EXPECT_EQ(dz, (std::vector<int>{-2, steep ? 256 : 64, 0}));
  }
}

}  // namespace

}  // namespace vn2_mob_m22_test
