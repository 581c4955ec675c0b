/*
 * Checks how mana moves between wizards and what follows from it: who owns a thing, what a credit
 * does to the owner's purse, what the castle spell costs, whether a rival can cast, and when a
 * rebound check draws a random word. The tests build their state from ManaWorld, where seat 0 and
 * one rival own one thing each, then set token or purse fields by hand and call the function under
 * test. Ownership runs through id24, which holds the owner's slot. Behaviour chosen by an
 * environment variable is tested in a child process, whose printed report the parent compares.
 */
#include <gtest/gtest.h>

#include <string>

#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn1/wizard_mana.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace wizard_mana_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

// Seat 0 (wizard 2) with a vaskel; one first-game rival (wizard 5) with a wizard entity.
struct ManaWorld {
  World w;
  uint16_t vaskel = 0, wizard = 0;
  explicit ManaWorld(GameId game = GameId::vn1, std::optional<uint64_t> pool = std::nullopt)
      : w(make_test_world({.game = game, .pool_slots = pool})) {
    w.g.human_seat[0] = 2;
    vaskel = *ruv::test::add_test_vaskel(w, 0, 1000, 1000, 0);
    wizard = *spawn_test_thing(w, kClassWizard, 1, 5000, 5000, 0);
    // The wizard is its own owner, so the wizard and a shot carrying its slot in id24 both resolve
    // to this rival.
    thing(w.g, wizard).id24 = wizard;
    w.rivals.resize(1);
    w.rivals[0].wizard = wizard;
    w.rivals[0].wizard_number = 5;
    // Starting full makes the two credit rules differ: 500 more gives 4500 raw but 4000 capped.
    w.rivals[0].mana = 4000;
    w.rivals[0].mana_max = 4000;
    w.rivals[0].accuracy = 128;
  }
};

TEST(SimWizardMana, SeatOfWizardThing) {
  ManaWorld m;
  const uint16_t shot = *spawn_test_thing(m.w, kClassShot, 0, 10, 10, 0);
  thing(m.w.g, shot).id24 = m.vaskel;
  const uint16_t rival_shot = *spawn_test_thing(m.w, kClassShot, 0, 10, 10, 0);
  thing(m.w.g, rival_shot).id24 = m.wizard;
  const uint16_t stray = *spawn_test_thing(m.w, kClassShot, 0, 10, 10, 0);
  thing(m.w.g, stray).id24 = rival_shot;  // the owner's owner is not followed
  // The result is the wizard number, not the index: seat 0 answers 2 and rival 0 answers 5.
  EXPECT_EQ(seat_of_wizard_thing(m.w, m.vaskel), 2);
  EXPECT_EQ(seat_of_wizard_thing(m.w, shot), 2);
  EXPECT_EQ(seat_of_wizard_thing(m.w, m.wizard), 5);
  EXPECT_EQ(seat_of_wizard_thing(m.w, rival_shot), 5);
  EXPECT_EQ(seat_of_wizard_thing(m.w, stray), std::nullopt);
  EXPECT_EQ(seat_of_wizard_thing(m.w, 60000), std::nullopt);
}

TEST(SimWizardMana, RawAndCappedCredit) {
  // First game: raw credit, a rival at its maximum still grows; a seat's vaskel and record both.
  ManaWorld m;
  add_wizard_mana(m.w, m.wizard, 500);
  EXPECT_EQ(m.w.rivals[0].mana, 4500);
  add_wizard_mana(m.w, m.vaskel, 500);
  EXPECT_EQ(thing(m.w.g, m.vaskel).f140, 1500);
  EXPECT_EQ(m.w.player[0].mana, 1500);
  add_wizard_mana(m.w, 12345, 500);  // nobody
  // Second game: capped; a huge amount wraps the sum negative, read unsigned it caps at the maximum.
  ManaWorld c(GameId::vn2);
  c.w.rivals[0].mana = 100;
  // Added to 100 this wraps to -156, which is 4294967140 unsigned and so above 4000. A signed
  // comparison would leave the purse at -156.
  add_wizard_mana(c.w, c.wizard, 0xFFFFFF00u);
  EXPECT_EQ(c.w.rivals[0].mana, 4000);
  add_wizard_mana(c.w, c.vaskel, 10);
  EXPECT_EQ(c.w.player[0].mana, 1000) << "at its capacity";
}

TEST(DISABLED_SimWizardManaChild, CappedCredit) {
  ManaWorld m;
  add_wizard_mana(m.w, m.wizard, 500);
  child_report(std::to_string(m.w.rivals[0].mana));
}

TEST(SimWizardMana, CappedCreditWithTheSwitchSet) {
  const auto r = run_child_test("DISABLED_SimWizardManaChild.CappedCredit", {{"RUV_NO_VN1_RAW_STEAL_CREDIT", ""}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "4000\n");
}

TEST(SimWizardMana, CastleRepricesItsOwnersCreateCastle) {
  struct Case {
    int16_t level;
    int32_t cost, price;
  };
  // The price is the cost divided by the token's f50 of 101, rounded down: 5000 gives 49 and 20000
  // gives 198.
  for (const Case c : {Case{0, 5000, 49}, Case{2, 20000, 198}, Case{7, 30000000, 297029}, Case{9, 0, 0}}) {
    ManaWorld m;
    const uint16_t token = *spawn_test_thing(m.w, kClassVn1Spell, 16, 0, 0, 0);
    thing(m.w.g, token).f50 = 101;
    m.w.player[0].ring_tokens[16] = token;
    const uint16_t castle = *spawn_test_thing(m.w, kClassWizard, 2, 0, 0, 0);
    thing(m.w.g, castle).id24 = m.vaskel;
    thing(m.w.g, castle).f26 = c.level;
    reprice_owner_castle_spell(m.w, castle);
    EXPECT_EQ(thing(m.w.g, token).f136, c.cost) << c.level;
    EXPECT_EQ(thing(m.w.g, token).f140, c.price) << c.level;
  }
  // A rival's castle prices the rival's token; a dying seat's is left alone.
  ManaWorld r;
  const uint16_t token = *spawn_test_thing(r.w, kClassVn1Spell, 16, 0, 0, 0);
  r.w.rivals[0].tokens[16] = token;
  const uint16_t castle = *spawn_test_thing(r.w, kClassWizard, 2, 0, 0, 0);
  thing(r.w.g, castle).id24 = r.wizard;
  thing(r.w.g, castle).f26 = 1;
  reprice_owner_castle_spell(r.w, castle);
  EXPECT_EQ(thing(r.w.g, token).f136, 10000);
  EXPECT_EQ(thing(r.w.g, token).f140, 0) << "f50 0: the price stays";
  // The same token now sits in the seat's ring, still at the 10000 of level 1, so an unchanged
  // cost shows that the castle of a seat in state 1 was skipped.
  r.w.player[0].ring_tokens[16] = token;
  thing(r.w.g, castle).id24 = r.vaskel;
  thing(r.w.g, castle).f26 = 3;
  set_seat_state(r.w, 0, 1);
  reprice_owner_castle_spell(r.w, castle);
  EXPECT_EQ(thing(r.w.g, token).f136, 10000);
}

TEST(SimWizardMana, RivalSpellReadiness) {
  // A pool of 40000: token slots above 32767 count as tokens.
  ManaWorld m(GameId::vn1, 40000);
  RivalVn1& r = m.w.rivals[0];
  EXPECT_EQ(rival_spell_readiness(m.w, 0, 0), 2) << "no token";
  // Read as a signed 16-bit number this slot would be -30536, so the check for a token must
  // compare unsigned.
  r.tokens[0] = 35000;
  thing(m.w.g, 35000).f136 = 200;
  const int32_t purse = r.mana;
  r.mana = 100;  // it cannot cast now, but its capacity covers the price
  EXPECT_EQ(rival_spell_readiness(m.w, 0, 0), 0);
  r.mana = purse;
  EXPECT_EQ(rival_spell_readiness(m.w, 0, 0), 1) << "castable now";
  // One more than mana_max, the smallest price that the capacity cannot cover.
  thing(m.w.g, 35000).f136 = 4001;
  EXPECT_EQ(rival_spell_readiness(m.w, 0, 0), 2) << "dearer than the purse can ever hold";
  thing(m.w.g, 35000).f136 = 200;
  r.recast[0] = 3;
  EXPECT_EQ(rival_spell_readiness(m.w, 0, 0), 2) << "recasting";
  r.tokens[1] = 50000;
  EXPECT_EQ(rival_spell_readiness(m.w, 0, 1), 2) << "outside the pool";
}

// The conditions are met one at a time, and the random word must stay put until all hold, since an
// extra draw would shift every later roll from it.
TEST(SimWizardMana, ReboundRollConsumesTheWordOnlyForALiveRebound) {
  ManaWorld m;
  RivalVn1& r = m.w.rivals[0];
  r.target = m.vaskel;
  const uint32_t word = m.w.g.crt_rand;
  EXPECT_FALSE(rival_rebound_roll(m.w, 0, true)) << "no Rebound token";
  EXPECT_EQ(m.w.g.crt_rand, word);
  const uint16_t token = *spawn_test_thing(m.w, kClassVn1Spell, 14, 0, 0, 0);
  m.w.player[0].ring_tokens[14] = token;
  EXPECT_FALSE(rival_rebound_roll(m.w, 0, true)) << "not running";
  EXPECT_EQ(m.w.g.crt_rand, word);
  thing(m.w.g, token).f26 = 50;
  EXPECT_FALSE(rival_rebound_roll(m.w, 0, false));
  EXPECT_EQ(m.w.g.crt_rand, word);
  // One generator step, then its bits 16 to 30 modulo 255. The roll passes below the rival's
  // accuracy of 128, so on 0 to 127.
  const uint32_t next = word * 1103515245u + 12345u;
  const bool pass = ((next >> 16) & 0x7FFFu) % 255u < 128u;
  EXPECT_EQ(rival_rebound_roll(m.w, 0, true), pass);
  EXPECT_EQ(m.w.g.crt_rand, next);
}

// The "[crt]" line (RUV_VN1_CRT_TRACE), checked by the trace snippet.
TEST(DISABLED_SimWizardManaChild, CrtTrace) {
  ManaWorld m;
  m.w.rivals[0].target = m.vaskel;
  const uint16_t token = *spawn_test_thing(m.w, kClassVn1Spell, 14, 0, 0, 0);
  m.w.player[0].ring_tokens[14] = token;
  thing(m.w.g, token).f26 = 50;
  rival_rebound_roll(m.w, 0, true);
}

}  // namespace

}  // namespace wizard_mana_test
