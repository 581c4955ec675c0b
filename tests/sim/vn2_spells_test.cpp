/*
 * Checks the second game's spell rules against a small simulated world: experience and levels,
 * prices, hands and tokens, the cast press, the end of effects, theft, level names and the
 * spellbook view. Tests build a BookWorld, call engine functions for seat 0, then read back the
 * spell book, the token entity, and the queued messages and sounds. A held spell is a token entity
 * in the pool whose slot the book records, so many checks read the same fact from both sides.
 * Rules switched by an environment variable run as disabled tests in a child process, which
 * reports a string that the parent test compares.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn2/spells.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_spells_test {

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::child_report;
using ruv::test::default_vn2_test_spells;
using ruv::test::install_vn2_test_spells;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;
using ruv::test::TestSpellTable;

// The two coordinates differ so that a token placed with its axes swapped fails the position
// checks.
constexpr uint16_t kX = 10000, kY = 12000;

// A second-game world with a spell table; seat 0 has a live vaskel at (kX, kY, 0).
struct BookWorld {
  World w;
  explicit BookWorld(const TestSpellTable& table = default_vn2_test_spells(), bool cave = false)
      : w(make_test_world({.game = GameId::vn2, .cave = cave})) {
    add_test_vaskel(w, 0, kX, kY, 0);
    install_vn2_test_spells(w, table);
  }
  uint16_t tag() const { return w.g.human_tag[0]; }
  SpellBook& book() { return w.vn2_book.books[0]; }
  // Dereferences the result unchecked, so a test may call this only where the grant must succeed.
  uint16_t grant(uint8_t spell) { return *grant_spell_token(w, 0, spell); }
  Entity& e(uint16_t slot) { return w.g.ent[slot]; }
  // A castle of the seat at the tier, holding the mana; registered for its wizard.
  uint16_t castle(int16_t tier, int32_t mana = 0) {
    // Placed far from the vaskel at (10000, 12000), so the two never share a spot.
    const uint16_t c = *spawn_test_thing(w, kClassWizard, 2, 20000, 20000);
    w.g.ent[c].id24 = tag();
    w.g.ent[c].f26 = tier;
    w.g.ent[c].f140 = mana;
    // The register holds one slot per seat here, so a second call would replace the first castle
    // as the registered one.
    w.g.castle_reg[0] = c;
    return c;
  }
  // Counts over the whole sound queue, which the tests never clear. An expected count therefore
  // covers everything since the world was built, not just the last call.
  size_t sounds(uint8_t id) const {
    size_t n = 0;
    for (const SoundRequest& r : w.g.sounds) n += r.sound == id ? 1 : 0;
    return n;
  }
};

// ---- Levels and experience ----

TEST(SimVn2Spells, ExperienceRaisesLevelsAndAnnouncesOnce) {
  BookWorld t;
  t.grant(0);
  // The test table's thresholds are 100 and 300, so 50 stays at level 0, and the next award makes
  // 350, which skips level 1 and lands on 2 with a single message.
  award_spell_xp(t.w, t.tag(), 0, 50);
  EXPECT_EQ(t.book().level_reached[0], 0);
  EXPECT_TRUE(t.w.messages.empty());
  award_spell_xp(t.w, t.tag(), 0, 300);  // 350: past both thresholds at once
  EXPECT_EQ(t.book().level_reached[0], 2);
  ASSERT_EQ(t.w.messages.size(), 1u);
  EXPECT_EQ(t.w.messages[0].text, "Your ability to cast FIREBALL has improved.");
  EXPECT_EQ(t.w.messages[0].ticks, 200);
  EXPECT_EQ(t.w.messages[0].kind, 2);
  EXPECT_EQ(t.w.messages[0].from_seat, 1);
  EXPECT_EQ(t.sounds(61), 1u);
  // The current level follows the reached level only downwards.
  EXPECT_EQ(t.book().level[0], 0);

  // Announce off: the level changes silently. A spell not held changes silently too.
  t.book().earned_xp[7] = 150;
  refresh_spell_level(t.w, 0, 7, false);
  EXPECT_EQ(t.book().level_reached[7], 1);
  // Spell 9 was never granted, yet its experience and reached level still move. Only the message
  // is withheld, so the count below stays at 1.
  award_spell_xp(t.w, t.tag(), 9, 400);
  EXPECT_EQ(t.book().level_reached[9], 2);
  EXPECT_EQ(t.w.messages.size(), 1u);

  // Unknown player ids and spells above 25 award nothing.
  award_spell_xp(t.w, 0x7777, 3, 400);
  // Spell numbers run from 0 to 25, so 26 is the first index past the book's arrays and has to be
  // rejected before any indexing.
  award_spell_xp(t.w, t.tag(), 26, 400);
  EXPECT_EQ(t.book().earned_xp[3], 0);

  // Sums wrap.
  t.book().earned_xp[4] = std::numeric_limits<int32_t>::max();
  // The largest int32 plus 1 becomes the smallest, which lies below the first threshold, so the
  // spell drops to level 0 instead of staying at its highest.
  award_spell_xp(t.w, t.tag(), 4, 1);
  EXPECT_EQ(t.book().earned_xp[4], std::numeric_limits<int32_t>::min());
  EXPECT_EQ(t.book().level_reached[4], 0);
}

TEST(SimVn2Spells, CastleExperienceIsCappedUntilACheatWasUsed) {
  for (const bool cheated : {false, true}) {
    BookWorld t;
    t.w.cheat_bytes[0] = cheated ? 1 : 0;
    t.book().earned_xp[2] = 12;
    // The refresh is for spell 5, yet it is the experience of spell 2 that gets cut from 12 to 7.
    // The cap is therefore applied on refreshes of other spells as well, and a set cheat byte
    // lifts it.
    refresh_spell_level(t.w, 0, 5, false);
    EXPECT_EQ(t.book().earned_xp[2], cheated ? 12 : 7) << cheated;
  }
  // An award of exactly 1 to CASTLE clears the recast surcharge.
  BookWorld t;
  t.w.castle_surcharge[0] = 1;
  // An award of 2 must leave the surcharge standing: the rule tests for exactly 1, not for at
  // least 1.
  award_spell_xp(t.w, t.tag(), 2, 2);
  EXPECT_EQ(t.w.castle_surcharge[0], 1);
  award_spell_xp(t.w, t.tag(), 2, 1);
  EXPECT_EQ(t.w.castle_surcharge[0], 0);
}

TEST(SimVn2Spells, DeadSeatsEarnAndReplaysDoNot) {
  BookWorld t;
  set_seat_state(t.w, 0, 2);
  award_spell_xp(t.w, t.tag(), 0, 5);
  EXPECT_EQ(t.book().earned_xp[0], 5) << "xp is awarded in any seat state";
  // A capture of the original games replayed for conformance earns as the original did.
  t.w.strict_retail = 1;
  award_spell_xp(t.w, t.tag(), 0, 5);
  EXPECT_EQ(t.book().earned_xp[0], 10) << "a replayed capture earns";
  // A campaign level played again (the replay flag) earns nothing.
  t.w.strict_retail = 0;
  // The strict flag goes back to 0 before the replay flag is set, so this test does not settle
  // which of them wins when both are on.
  t.w.level_flags[1] = 1;
  award_spell_xp(t.w, t.tag(), 0, 5);
  EXPECT_EQ(t.book().earned_xp[0], 10) << "nothing while a level is replayed";
}

// The DISABLED prefix keeps this out of a normal run. The parent test starts it by name in a child
// process with the switch in its environment, so the parent's own environment stays as it was.
TEST(DISABLED_SimVn2SpellsChild, ReplayAward) {
  BookWorld t;
  t.w.level_flags[1] = 1;
  award_spell_xp(t.w, t.tag(), 0, 5);
  child_report(std::to_string(t.book().earned_xp[0]));
}

TEST(SimVn2Spells, TheReplayGateSwitchAwardsOnAReplayedLevel) {
  const auto r = run_child_test("DISABLED_SimVn2SpellsChild.ReplayAward", {{"RUV_NO_VN2_REPLAY_XP_GATE", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "5\n");
}

// ---- Prices ----

TEST(SimVn2Spells, CastlePricesFollowTheLadder) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    std::optional<int16_t> tier;
    uint8_t level;
    bool surcharge;
    int32_t expected;
  };
  // Level 1 adds a quarter and level 2 a half to the tier's base: tier 0 costs 1000, 1250 and
  // 1500. The surcharge adds 3000 without a castle or at tier 0, so 1500 becomes 4500. Tier 3
  // shows none, as 50000 / 1.25 and 60000 / 1.5 both give 40000. Tiers are clamped to 0..7, so -5
  // prices as 0 and 20 as 7, and tier 7 has one flat price.
  const Case cases[] = {
      {std::nullopt, 0, false, 100},  {std::nullopt, 2, false, 300},   {std::nullopt, 0, true, 3100},
      {0, 0, false, 1000},            {0, 0, true, 4000},              {0, 1, false, 1250},
      {0, 2, true, 4500},             {3, 1, false, 50000},            {3, 2, true, 60000},
      {6, 2, false, 480000},          {7, 2, false, 300000000},        {7, 1, true, 300000000},
      {-5, 0, true, 4000},            {20, 2, false, 300000000},       {1, 0, true, 10000},
  };
  for (const Case& c : cases) {
    // Each case gets its own world, so neither a registered castle nor a surcharge carries over to
    // the next row.
    BookWorld t;
    t.w.castle_surcharge[0] = c.surcharge ? 1 : 0;
    std::optional<uint16_t> castle;
    if (c.tier) castle = t.castle(*c.tier);
    EXPECT_EQ(vn2_spell_price(t.w, 0, 2, c.level, castle), c.expected)
        << (c.tier ? *c.tier : -100) << " " << int{c.level} << " " << c.surcharge;
  }
  // The surcharge without a castle saturates.
  TestSpellTable table = default_vn2_test_spells();
  // Adding 3000 to a price 1000 short of the limit would overflow by 2000. Prices stop at the
  // limit, unlike experience sums, which wrap.
  table[2].levels[0].price = kMax - 1000;
  BookWorld t(table);
  t.w.castle_surcharge[0] = 1;
  EXPECT_EQ(vn2_spell_price(t.w, 0, 2, 0, std::nullopt), kMax);
  // Other spells take their row's price whatever the castle; no record, no price.
  EXPECT_EQ(vn2_spell_price(t.w, 0, 7, 1, t.castle(3)), 200);
  // Five records leave spells 0 to 4, so spell 7 has no row to read and costs 0.
  t.w.g.assets.spells.resize(5);
  EXPECT_EQ(vn2_spell_price(t.w, 0, 7, 1, std::nullopt), 0);
}

TEST(DISABLED_SimVn2SpellsChild, SurchargeSwitch) {
  BookWorld t;
  t.w.castle_surcharge[0] = 1;
  // With the surcharge in force these two prices would be 3100 and 4000. The switch brings them
  // down to the plain 100 and 1000.
  child_report(std::to_string(vn2_spell_price(t.w, 0, 2, 0, std::nullopt)) + " " +
               std::to_string(vn2_spell_price(t.w, 0, 2, 0, t.castle(0))));
}

TEST(SimVn2Spells, TheSurchargeSwitchDropsIt) {
  const auto r = run_child_test("DISABLED_SimVn2SpellsChild.SurchargeSwitch", {{"RUV_NO_VN2_RECAST_SURCHARGE", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "100 1000\n");
}

// ---- Binding, granting, selecting ----

TEST(SimVn2Spells, StartingSpellsFillBothHands) {
  BookWorld t;
  grant_starting_spells(t.w, 0);
  const uint16_t fire = t.book().tokens[0], possess = t.book().tokens[1];
  ASSERT_NE(fire, 0);
  ASSERT_NE(possess, 0);
  // A bit mask of held spells: bits 0 and 1 together give 3. The theft test sees it fall to 1 when
  // spell 1 is taken.
  EXPECT_EQ(t.w.g.vn2_spell_tokens[0], 3u);
  EXPECT_EQ(t.book().left_hand, 0);
  EXPECT_EQ(t.book().right_hand, 1);
  EXPECT_EQ(t.w.player[0].hand0_present, 1);
  EXPECT_EQ(t.w.player[0].hand1_spell, 1);
  const Entity& f = t.e(fire);
  EXPECT_EQ(f.class64, kClassVn2Token);
  EXPECT_EQ(f.f70, 0);
  EXPECT_EQ(t.e(possess).f70, 3);
  EXPECT_EQ(f.id24, t.tag());
  EXPECT_EQ(f.x, kX);
  EXPECT_EQ(f.y, kY);
  // The token keeps the price of its level in max_life. Spread over the 20 charge steps in f28 it
  // gives the 5 per step in f140, so these three fields have to change together.
  EXPECT_EQ(f.max_life, 100u);
  EXPECT_EQ(f.f140, 5) << "price per charge step";
  EXPECT_EQ(f.f28, 20);
  EXPECT_EQ(f.f30, 10);
  EXPECT_EQ(f.f59, 1);
  EXPECT_EQ(f.f54, 0) << "a bind keeps the steal lock as it was";
  // A second call grants nothing more.
  grant_starting_spells(t.w, 0);
  // The same slot as before shows that the existing token was kept rather than replaced by a fresh
  // one.
  EXPECT_EQ(t.book().tokens[0], fire);
}

TEST(SimVn2Spells, SelectionSetsTheLevelTheHandAndTellsTheSeat) {
  BookWorld t;
  const uint16_t fire = t.grant(0);
  t.book().earned_xp[0] = 150;
  refresh_spell_level(t.w, 0, 0, false);
  t.w.messages.clear();
  // The level chosen is the lower of the reached level and the cap argument: 150 experience
  // reaches 1, so a cap of 2 still gives 1. The last argument picks the hand, true for the right.
  select_vn2_spell(t.w, 0, 0, 2, true);
  EXPECT_EQ(t.book().level[0], 1);
  EXPECT_EQ(t.book().right_hand, 0);
  EXPECT_EQ(t.e(fire).f71, 1);
  EXPECT_EQ(t.e(fire).max_life, 200u);
  ASSERT_EQ(t.w.messages.size(), 1u);
  EXPECT_EQ(t.w.messages[0].text, "Rapid Fire");
  EXPECT_EQ(t.w.messages[0].ticks, 20);
  EXPECT_EQ(t.sounds(14), 1u);
  select_vn2_spell(t.w, 0, 0, 0, false);
  EXPECT_EQ(t.book().level[0], 0) << "the cap argument limits the level";
  EXPECT_EQ(t.book().left_hand, 0);
  // A spell number above 25 is the way to empty a hand: the right hand ends with no spell rather
  // than keeping the old one.
  select_vn2_spell(t.w, 0, 40, 0, true);
  EXPECT_EQ(t.book().right_hand, kNoHandSpell);
  EXPECT_EQ(t.w.player[0].hand1_present, 0);
  // Not held, or CAVE IN without a cave layer: nothing.
  select_vn2_spell(t.w, 0, 9, 2, true);
  select_vn2_spell(t.w, 0, 25, 2, true);
  EXPECT_EQ(t.book().right_hand, kNoHandSpell);
  // Spell-grant mode grants a missing spell at its highest level.
  t.w.grant_mode = 1;
  // Spell 9 has no experience, so without grant mode its level would be 0. The mode bypasses the
  // reached level and records the grant in its own mask, at bit 9.
  select_vn2_spell(t.w, 0, 9, 2, true);
  ASSERT_NE(t.book().tokens[9], 0);
  EXPECT_EQ(t.w.granted_spells, 1u << 9);
  EXPECT_EQ(t.book().level[9], 2);
  EXPECT_EQ(t.e(t.book().tokens[9]).f140, 1) << "grant mode makes casting free of the castle";
}

TEST(SimVn2Spells, BindingHonoursTheStealMarker) {
  BookWorld t;
  const uint16_t tok = *spawn_test_thing(t.w, kClassVn2Token, 6, kX, kY);
  // The marker is the hand plus 1 in reverse: 1 stands for hand 1 and 2 for hand 0, as the theft
  // tests show, while 0 means no preference. Binding uses it up, so a later bind falls back to the
  // ordinary hand order.
  t.e(tok).f36 = 1;
  bind_spell_token(t.w, 0, tok, 6);
  EXPECT_EQ(t.book().right_hand, 6) << "marker 1 gives hand 1 even with hand 0 empty";
  EXPECT_EQ(t.book().left_hand, kNoHandSpell);
  EXPECT_EQ(t.e(tok).f36, 0);
  // Without a marker: hand 1 only when hand 0 is taken and hand 1 empty.
  const uint16_t a = *spawn_test_thing(t.w, kClassVn2Token, 7, kX, kY);
  bind_spell_token(t.w, 0, a, 7);
  EXPECT_EQ(t.book().left_hand, 7);
  // Hand 1 still holds spell 6 from the first bind. Emptying it sets up the one case in which an
  // unmarked token goes there.
  set_hand_spell(t.w, 0, 1, kNoHandSpell);
  const uint16_t b = *spawn_test_thing(t.w, kClassVn2Token, 8, kX, kY);
  bind_spell_token(t.w, 0, b, 8);
  EXPECT_EQ(t.book().right_hand, 8);
}

TEST(SimVn2Spells, ALevelArrivingWhileACastRunsIsParked) {
  BookWorld t;
  const uint16_t tok = t.grant(6);
  t.e(tok).f26 = 5;
  // A running timer in f26 makes the level wait in f44, stored as level plus 1 so that 0 can mean
  // nothing is parked. Level 2 is therefore kept as 3, and f71 stays at 0 until the cast ends.
  apply_spell_level(t.w, 0, tok, 2, std::nullopt);
  EXPECT_EQ(t.e(tok).f44, 3);
  EXPECT_EQ(t.e(tok).f71, 0);
  t.e(tok).f26 = 0;
  // Ending the effect applies the parked level, clears f44 and moves the price with it, from 100
  // at level 0 to 300 at level 2.
  end_vn2_spell_effect(t.w, 0, 6, tok);
  EXPECT_EQ(t.e(tok).f44, 0);
  EXPECT_EQ(t.e(tok).f71, 2);
  EXPECT_EQ(t.e(tok).max_life, 300u);
  // A level beyond the record's count is cut to its last level.
  TestSpellTable table = default_vn2_test_spells();
  // Two levels leave 0 and 1 as valid indexes, so a request for 2 lands on 1.
  table[6].level_count = 2;
  BookWorld u(table);
  const uint16_t two = u.grant(6);
  apply_spell_level(u.w, 0, two, 2, std::nullopt);
  EXPECT_EQ(u.e(two).f71, 1);
  // A reprice stops the cast and keeps a parked level for the cast's end.
  t.e(tok).f26 = 4;
  apply_spell_level(t.w, 0, tok, 1, std::nullopt);
  // Although the reprice zeroes the timer, it does not count as the cast's end: f71 keeps the old
  // level 2, and level 1 stays parked as 2.
  reprice_spell_token(t.w, 0, tok);
  EXPECT_EQ(t.e(tok).f26, 0);
  EXPECT_EQ(t.e(tok).f71, 2);
  EXPECT_EQ(t.e(tok).f44, 2);
}

// ---- Affordability and the press ----

TEST(DISABLED_SimVn2SpellsChild, RepriceAppliesAParkedLevel) {
  BookWorld t;
  const uint16_t tok = t.grant(6);
  t.e(tok).f26 = 4;
  apply_spell_level(t.w, 0, tok, 1, std::nullopt);
  // By default level 1 would stay parked here. With the parent's switch set, the reprice applies
  // it, giving f71 1 and an empty f44.
  reprice_spell_token(t.w, 0, tok);
  child_report(std::to_string(t.e(tok).f71) + " " + std::to_string(t.e(tok).f44));
}

TEST(SimVn2Spells, WithTheDeferSwitchARepriceAppliesAParkedLevelAtOnce) {
  const auto r = run_child_test("DISABLED_SimVn2SpellsChild.RepriceAppliesAParkedLevel",
                                {{"RUV_NO_VN2_CASTLE_TIER_DEFER_LAG", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "1 0\n");
}

TEST(SimVn2Spells, AffordabilityChecksLifeCastleAndFirstStepMana) {
  BookWorld t;
  const uint16_t tok = t.grant(0);
  EXPECT_TRUE(vn2_spell_affordable(t.w, 0, tok)) << "idle: mana is tested only on a charge's first step";
  // A timer equal to the full charge of 20 marks the first step, and there the whole price of 100
  // must be at hand, not just one step's 5.
  t.e(tok).f26 = 20;
  set_seat_mana(t.w, 0, 99);
  EXPECT_FALSE(vn2_spell_affordable(t.w, 0, tok));
  // Read as unsigned, -1 is the largest possible amount, so a negative balance passes the test. A
  // signed comparison would change this result.
  set_seat_mana(t.w, 0, -1);
  EXPECT_TRUE(vn2_spell_affordable(t.w, 0, tok)) << "compared as unsigned";
  set_seat_mana(t.w, 0, 100);
  EXPECT_TRUE(vn2_spell_affordable(t.w, 0, tok));
  // The castle cost in f136 is checked on top of the seat's mana, against the mana held by the
  // castle itself: 499 fails and 500 passes.
  t.e(tok).f136 = 500;
  EXPECT_FALSE(vn2_spell_affordable(t.w, 0, tok)) << "a castle cost needs a castle";
  const uint16_t c = t.castle(1, 499);
  EXPECT_FALSE(vn2_spell_affordable(t.w, 0, tok));
  t.e(c).f140 = 500;
  EXPECT_TRUE(vn2_spell_affordable(t.w, 0, tok));
  // Mana and castle still suffice at this point, so the refusal comes from the seat's state alone.
  set_seat_state(t.w, 0, 1);
  EXPECT_FALSE(vn2_spell_affordable(t.w, 0, tok));
}

TEST(SimVn2Spells, ThePressTable) {
  // The timer after a press on a token running with timer 5 (level as given), -1 for a refusal.
  struct Case {
    uint8_t spell;
    uint8_t level;
    int16_t running_after;
  };
  // A result of 20 restarts the charge, 5 means the press changed nothing, and 1 cuts the running
  // cast down to its last step. Spell 2 refuses with a sound and keeps its timer. The level
  // matters for some spells: spell 0 restarts at levels 0 and 1 but not at 2, and spell 7 restarts
  // at 0 but not at 1.
  const Case cases[] = {
      {0, 0, 20}, {0, 1, 20}, {0, 2, 5},  {1, 0, 5},   {2, 0, -1}, {3, 0, 20}, {4, 0, 7},  {5, 0, 20},
      {6, 0, 1},  {7, 0, 20}, {7, 1, 5},  {8, 0, 1},   {9, 0, 5},  {10, 0, 5}, {11, 0, 1}, {12, 0, 1},
      {13, 0, 5}, {14, 0, 1}, {15, 0, 5}, {16, 0, 5},  {17, 0, 5}, {18, 0, 5}, {19, 0, 5}, {20, 0, 5},
      {21, 0, 5}, {22, 0, 5}, {23, 0, 5}, {24, 0, 5},  {25, 0, 20},
  };
  for (const Case& c : cases) {
    // The cave layer is on because spell 25 cannot be cast without one.
    BookWorld t(default_vn2_test_spells(), true);
    const uint16_t tok = t.grant(c.spell);
    apply_spell_level(t.w, 0, tok, c.level, std::nullopt);
    // Idle: every spell starts with its charge and the casting hand recorded.
    start_vn2_spell_cast(t.w, 0, c.spell, 1);
    EXPECT_EQ(t.e(tok).f26, 20) << int{c.spell};
    EXPECT_EQ(seat_cast_hand(t.w, 0), 0x200u);
    EXPECT_EQ(t.w.token_hand_map.at(tok), 1);
    t.e(tok).f26 = 5;
    start_vn2_spell_cast(t.w, 0, c.spell, 0);
    EXPECT_EQ(t.e(tok).f26, c.running_after < 0 ? 5 : c.running_after) << int{c.spell} << " " << int{c.level};
    // The world is new for each case, so a count of 0 also proves that the first, idle press was
    // not refused.
    EXPECT_EQ(t.sounds(29), c.running_after < 0 ? 1u : 0u) << int{c.spell};
    if (c.spell == 1) {
      EXPECT_EQ(t.e(tok).f56, 1) << "POSSESS re-press";
    }
  }
  // Too little mana: refused with sound 29; grant mode does not test mana.
  BookWorld t;
  const uint16_t tok = t.grant(9);
  // The spell costs 100, so 50 falls short. The same 50 remains for the second press, which
  // succeeds only because grant mode skips the test.
  set_seat_mana(t.w, 0, 50);
  start_vn2_spell_cast(t.w, 0, 9, 0);
  EXPECT_EQ(t.e(tok).f26, 0);
  EXPECT_EQ(t.sounds(29), 1u);
  t.w.grant_mode = 1;
  start_vn2_spell_cast(t.w, 0, 9, 0);
  EXPECT_EQ(t.e(tok).f26, 20);
  // CAVE IN without a cave layer, or a spell not held: nothing.
  const uint16_t cave = t.grant(25);
  start_vn2_spell_cast(t.w, 0, 25, 0);
  start_vn2_spell_cast(t.w, 0, 3, 0);
  EXPECT_EQ(t.e(cave).f26, 0);
}

TEST(SimVn2Spells, CastingBreaksInvisibilityByItsVariant) {
  for (const uint8_t level : {uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
    for (const uint8_t spell : {uint8_t{0}, uint8_t{1}}) {
      BookWorld t;
      const uint16_t cloak = t.grant(11);
      t.e(cloak).f26 = 9;
      set_seat_invisible(t.w, 0, true);
      t.w.player[0].invisible_spell_on = level;
      break_seat_invisibility(t.w, 0, spell);
      // Variant 1 breaks on either spell tried, variant 2 on spell 0 but not on spell 1, and
      // variant 3 on neither. When it breaks, the flag, the variant and the cloak token's timer
      // must all be cleared together.
      const bool broken = level == 1 || (level == 2 && spell != 1);
      EXPECT_EQ(t.w.player[0].invisible_spell_on, broken ? 0 : level) << int{level} << " " << int{spell};
      EXPECT_EQ(t.e(cloak).f26, broken ? 0 : 9);
      EXPECT_EQ(t.w.player[0].invisible, broken ? 0 : 1);
    }
  }
}

TEST(SimVn2Spells, EndingSustainedSpellsClearsTheirEffects) {
  BookWorld t;
  SeatRecord& r = t.w.player[0];
  set_seat_flag_bit14(t.w, 0, true);
  set_seat_shield(t.w, 0, 1);
  end_vn2_spell_effect(t.w, 0, 6, t.grant(6));
  EXPECT_FALSE(seat_shield_flag(t.w, 0));
  EXPECT_FALSE(seat_shield_armed(t.w, 0));
  r.rebound_on = 1;
  t.w.g.vn2_rebound_precise[0] = 1;
  end_vn2_spell_effect(t.w, 0, 8, t.grant(8));
  EXPECT_EQ(r.rebound_on, 0);
  EXPECT_EQ(t.w.g.vn2_rebound_precise[0], 0u);
  end_vn2_spell_effect(t.w, 0, 10, t.grant(10));
  EXPECT_EQ(t.w.stop_request[0], 1);
  // The three effects are switched on together and ended one after another, each by its own spell:
  // 12 for the sight, 5 for the healing and 3 for the speed.
  r.beyond_sight_on = r.heal_on = 1;
  r.accel_dir = 1;
  r.accel_mag = 4;
  end_vn2_spell_effect(t.w, 0, 12, t.grant(12));
  end_vn2_spell_effect(t.w, 0, 5, t.grant(5));
  end_vn2_spell_effect(t.w, 0, 3, t.grant(3));
  EXPECT_EQ(r.beyond_sight_on, 0);
  EXPECT_EQ(r.heal_on, 0);
  EXPECT_EQ(r.accel_dir, 0);
  EXPECT_EQ(r.accel_mag, 0);
  // MORPH retires its creature and shows the seat again.
  const uint16_t morph = t.grant(4);
  const uint16_t body = *spawn_test_thing(t.w, kClassCreature, 2, kX, kY);
  // The token remembers its creature by pool slot. The end of the effect hides that creature and
  // then zeroes f146, so the token does not go on pointing at a slot it no longer owns.
  t.e(morph).f146 = body;
  r.morph_on = 2;
  set_seat_invisible(t.w, 0, true);
  end_vn2_spell_effect(t.w, 0, 4, morph);
  EXPECT_NE(t.e(body).flags & kEntHidden, 0u);
  EXPECT_EQ(t.e(morph).f146, 0);
  EXPECT_EQ(r.morph_on, 0);
  EXPECT_FALSE(seat_invisible_flag(t.w, 0));
  EXPECT_EQ(t.sounds(60), 1u);
  // DUEL leaves the duel row to lapse by itself.
  t.w.spell_effect_rows[0][0] = 1;
  end_vn2_spell_effect(t.w, 0, 14, t.grant(14));
  EXPECT_EQ(t.w.spell_effect_rows[0][0], 1);
}

// ---- Theft ----

TEST(SimVn2Spells, StealingTakesTheHandToken) {
  BookWorld t;
  grant_starting_spells(t.w, 0);
  const uint16_t possess = t.book().tokens[1];
  const uint16_t thief = *spawn_test_thing(t.w, kClassCreature, 3, 30000, 30000);
  // A thief finds its victim through f146, which holds the seat's tag and not a pool slot.
  t.e(thief).f146 = t.tag();
  // A lock that is not 0 in f54 stops the theft completely. It is cleared below so that the same
  // thief and token can show the successful case.
  t.e(possess).f54 = 3;
  steal_hand_spell_token(t.w, thief, 1);
  EXPECT_EQ(t.book().tokens[1], possess) << "locked: nothing taken";
  t.e(possess).f54 = 0;
  t.e(possess).f26 = 7;
  steal_hand_spell_token(t.w, thief, 1);
  EXPECT_EQ(t.book().tokens[1], 0);
  EXPECT_EQ(t.book().right_hand, kNoHandSpell);
  EXPECT_EQ(t.w.player[0].hand1_present, 0);
  EXPECT_EQ(t.w.g.vn2_spell_tokens[0], 1u);
  EXPECT_EQ(t.e(possess).f70, kStolenTokenState);
  EXPECT_EQ(t.e(possess).f40, thief);
  // The token notes the hand it left as marker 1, so the bind below puts it back there.
  EXPECT_EQ(t.e(possess).f36, 1);
  EXPECT_EQ(t.e(possess).f26, 7) << "the cast timer is kept; f50 carries the flight";
  EXPECT_EQ(t.w.item_changed, 1);
  // The token flies back into hand 1 when bound again.
  bind_spell_token(t.w, 0, possess, 1);
  EXPECT_EQ(t.book().right_hand, 1);

  // A thief whose f146 names no seat, or an index outside the pool, robs seat 0.
  for (const bool outside : {false, true}) {
    BookWorld u;
    grant_starting_spells(u.w, 0);
    const uint16_t fire = u.book().tokens[0];
    const uint16_t stranger = *spawn_test_thing(u.w, kClassCreature, 3, 30000, 30000);
    u.e(stranger).f146 = 0x4321;
    // An index of 0xFFFF must not be used to read the pool, so the thief's f146 is never consulted
    // and the fallback to seat 0 applies. Hand 0 was robbed, which leaves marker 2 on the token.
    steal_hand_spell_token(u.w, outside ? 0xFFFF : stranger, 0);
    EXPECT_EQ(u.book().tokens[0], 0) << outside;
    EXPECT_EQ(u.e(fire).f36, 2) << outside;
    EXPECT_EQ(u.book().left_hand, kNoHandSpell) << outside;
  }
}

// ---- Texts and the view ----

TEST(SimVn2Spells, LevelNamesAndTheImprovedMessage) {
  const std::array<std::array<const char*, 3>, 26> names{{
      {"FireBall", "Rapid Fire", "Fire Storm"},         {"Possession", "Mana Magnet", "Mana Lock"},
      {"Castle", "Fire Tower", "Lightning Tower"},      {"Speed Up", "Super Speed", "Super Speed II"},
      {"Bee Morph", "Firefly Morph", "Wyvern Morph"},   {"Heal", "Aid", "Constitution"},
      {"Shield", "Shield II", "Invulnerable"},          {"Lightning", "Thunderbolt", "Thunderstorm"},
      {"Rebound", "Rebound II", "Amplify"},             {"Meteor", "Meteor II", "Meteor III"},
      {"Teleport", "Teleport II", "Castle Port"},       {"Invisible", "Possess Invisible", "Attack Invisible"},
      {"Beyond Sight", "See Invisible", "See All"},     {"Steal Mana", "Double Steal", "Burgle"},
      {"Duel", "Mana Drain", "Health Drain"},           {"Tremor", "Tremor II", "Tremor III"},
      {"Crater", "Crater II", "Crater III"},            {"Earthquake", "Earthquake II", "Earthquake III"},
      {"Volcano", "Volcano II", "Volcano III"},         {"Bee Army", "Firefly Army", "Wyvern Army"},
      {"Gravity Well", "Gravity Well II", "Gravity Well III"}, {"Whirlwind", "Whirlwind II", "Whirlwind III"},
      {"Fool's Mana", "Rapid Fire", "Lightning Fire"},  {"Magic Mine", "Magic Mine II", "Magic Mine III"},
      {"Alliance", "Alliance II", "Alliance III"},      {"Cave In", "Cave In II", "Cave In III"},
  }};
  BookWorld t;
  for (uint8_t s = 0; s < 26; ++s)
    for (uint8_t l = 0; l < 3; ++l) EXPECT_EQ(spell_level_name(t.w, s, l), names[s][l]) << int{s} << " " << int{l};
  EXPECT_EQ(spell_level_name(t.w, 0, 9), "Fire Storm") << "row min(level, 2)";
  // Ids 200 and 246 have texts that none of the levels in the table above shows, so the text ids
  // do not run as an unbroken three per spell.
  EXPECT_EQ(vn2_text(200), "Varrowan Morph");
  EXPECT_EQ(vn2_text(246), "Varrowan Army");
  EXPECT_EQ(vn2_text(265), "Cave In III");
  EXPECT_EQ(vn2_text(266), "");
  EXPECT_EQ(vn2_text(158), "");
  EXPECT_EQ(format_spell_improved_message(22), "Your ability to cast FOOL'S MANA has improved.");
  // Spell 120 has no name, and the message is still built around the empty text, which leaves two
  // spaces in a row.
  EXPECT_EQ(format_spell_improved_message(120), "Your ability to cast  has improved.");
  // A text id outside the table, or a spell without a record, names nothing.
  TestSpellTable table = default_vn2_test_spells();
  table[3].levels[1].text_id = 300;
  BookWorld u(table);
  EXPECT_EQ(spell_level_name(u.w, 3, 1), "");
  // Three records cover spells 0 to 2, so spell 3 is the first without one.
  u.w.g.assets.spells.resize(3);
  EXPECT_EQ(spell_level_name(u.w, 3, 0), "");
}

TEST(SimVn2Spells, TheViewCopiesTheBook) {
  BookWorld t;
  // The order of the grants decides the hands checked below: the first token goes to hand 0 and
  // the second to hand 1.
  const uint16_t shield = t.grant(6);
  t.grant(2);
  t.book().earned_xp[6] = 120;
  // Only the reached level rises to 1, since nothing selects the spell. The view's price of 200
  // therefore comes from the reached level, not from the current one.
  refresh_spell_level(t.w, 0, 6, false);
  t.castle(2, 0);
  // The view calls a running spell expiring while its timer is below 32. At 31 it is, at 32 not
  // yet, and at 0 it is neither active nor expiring.
  t.e(shield).f26 = 31;
  SpellbookView v = vn2_spellbook_view(t.w, 0);
  EXPECT_TRUE(v.spells[6].held);
  EXPECT_TRUE(v.spells[6].active);
  EXPECT_TRUE(v.spells[6].expiring);
  EXPECT_FALSE(v.spells[7].held);
  EXPECT_EQ(v.spells[6].total_xp, 120);
  EXPECT_EQ(v.spells[6].thresholds, (std::array<int32_t, 3>{0, 100, 300}));
  EXPECT_EQ(v.spells[6].price, 200) << "at the reached level";
  EXPECT_EQ(v.spells[2].level_prices, (std::array<int32_t, 3>{20000, 25000, 30000}));
  EXPECT_EQ(v.reached_level[6], 1);
  EXPECT_EQ(v.hand0, 6);
  EXPECT_EQ(v.hand1, 2);
  EXPECT_FALSE(v.cave_layer);
  t.e(shield).f26 = 32;
  EXPECT_FALSE(vn2_spellbook_view(t.w, 0).spells[6].expiring);
  t.e(shield).f26 = 0;
  v = vn2_spellbook_view(t.w, 0);
  EXPECT_FALSE(v.spells[6].active);
  EXPECT_FALSE(v.spells[6].expiring);
}

TEST(SimVn2Spells, OptionsSetExperienceCapsAndHands) {
  BookWorld t;
  // One ordinary entry, one with negative experience, which is stored as 0, and one for a spell
  // number past 25, which has to be skipped.
  const std::vector<SpellXpEntry> xp{{3, 150}, {9, -5}, {30, 999}};
  set_granted_spell_xp(t.w, 0, xp);
  EXPECT_EQ(t.book().granted_xp[3], 150);
  EXPECT_EQ(t.book().level_reached[3], 1);
  EXPECT_EQ(t.book().granted_xp[9], 0);
  // An entry grants the spell whatever its amount, so spell 9 is held despite its -5. The list
  // order fills the hands: 3 to the left, 9 to the right.
  set_spellbook_xp(t.w, 0, xp);
  EXPECT_NE(t.book().tokens[3], 0);
  EXPECT_NE(t.book().tokens[9], 0);
  EXPECT_EQ(t.book().left_hand, 3);
  EXPECT_EQ(t.book().right_hand, 9);
  std::array<uint8_t, 26> levels{}, caps{};
  levels.fill(2);
  caps.fill(5);
  // A cap of 5 is stored as 2, the highest level there is. The requested level 2 is still held to
  // the reached level, 1 for spell 3. The last two arguments name the left and right hand spells
  // and here swap them.
  apply_spell_level_caps(t.w, 0, levels, caps, 9, 3);
  EXPECT_EQ(t.book().level_cap[3], 2);
  EXPECT_EQ(t.book().level[3], 1);
  EXPECT_EQ(t.e(t.book().tokens[3]).f71, 1);
  EXPECT_EQ(t.book().left_hand, 9);
  EXPECT_EQ(t.book().right_hand, 3);
  // First-game worlds ignore the options.
  World w = make_test_world({.game = GameId::vn1});
  // Checks that the call leaves the book of a first-game world untouched, although that world
  // carries the same structure.
  set_granted_spell_xp(w, 0, xp);
  EXPECT_EQ(w.vn2_book.books[0].granted_xp[3], 0);
}

}  // namespace

}  // namespace vn2_spells_test
