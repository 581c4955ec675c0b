/*
 * Checks the engine's per-seat steps in both games: banishment, setters mirrored between a seat's
 * record and its vaskel, creature targets, shield upkeep, corpse placing, the jar poll, mana
 * income, castle and shrine probes, grant mode and level items. A typical test builds a fresh
 * world, plants values in it by hand, makes the engine call and reads the same world back, so
 * planting has to come before the call. Tests whose names begin with DISABLED_ are skipped in a
 * normal run; a partner test starts them by name through run_child_test with an environment switch
 * and compares the text passed to child_report. Many expectations are tables of cases, and a
 * failure message carries the case's name or value where one is streamed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "sim/engine/pool.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/wizard_names.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/spells.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace seat_phases_test {

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

// ---- Banishment ----

TEST(SimSeatPhases, BanishOnlyAnUnbanishedSeatOfAManySeatWorld) {
  // With a single seat in the world the call must change nothing: no banished mark and no message.
  World one = make_test_world({.game = GameId::vn1});
  banish_seat(one, 0);
  EXPECT_EQ(one.player[0].banished, 0);
  EXPECT_TRUE(one.messages.empty());

  for (const GameId game : {GameId::vn1, GameId::vn2}) {
    World w = make_test_world({.game = game});
    ASSERT_TRUE(add_seat(w, 3).has_value());
    w.g.human_seat[1] = 9;  // beyond the table: named with entry 7
    // The repeated call must not announce the seat twice, and seat 5 must be ignored, which is why
    // exactly one message is expected after three calls.
    banish_seat(w, 1);
    banish_seat(w, 1);
    banish_seat(w, 5);  // no such seat
    EXPECT_EQ(w.player[1].banished, 1);
    EXPECT_EQ(w.player[0].banished, 0);
    ASSERT_EQ(w.messages.size(), 1u);
    const auto& names = wizard_name_table(game);
    EXPECT_EQ(w.messages[0].text, std::string(names[7]) + " has been banished from the realm.");
    EXPECT_EQ(w.messages[0].ticks, 100);
    EXPECT_EQ(w.messages[0].colour, 255u);
    EXPECT_EQ(w.messages[0].kind, 2);
    EXPECT_EQ(w.messages[0].from_seat, 0);
  }
}

// ---- Mirrored setters ----

TEST(SimSeatPhases, ShieldAndTimerReachTheVaskelOnlyInTheSecondGame) {
  for (const GameId game : {GameId::vn1, GameId::vn2}) {
    World w = make_test_world({.game = game});
    const uint16_t v = *add_test_vaskel(w, 0, 100, 100);
    set_seat_shield(w, 0, 1);
    // The value is wider than 16 bits on purpose. The record keeps all of 0x12345, while the
    // vaskel's f26 takes the low 16 bits, 0x2345, and in the first game stays 0.
    set_seat_timer_word(w, 0, 0x12345);
    const bool vn2 = game == GameId::vn2;
    EXPECT_EQ(w.player[0].shield, 1);
    EXPECT_EQ(w.player[0].timer, 0x12345);
    EXPECT_EQ((w.g.ent[v].flags & kEntVn2Shield) != 0, vn2);
    EXPECT_EQ(w.g.ent[v].f26, vn2 ? 0x2345 : 0);
    set_seat_shield(w, 0, 0);
    // Holds for both games: the second game clears the flag it had set, and the first game had not
    // set it.
    EXPECT_EQ(w.g.ent[v].flags & kEntVn2Shield, 0u);
    EXPECT_EQ(w.player[0].shield, 0);
  }
}

// The ghost option hides a seat's vaskel while it is on; turned off (after a tick has taken it up),
// the vaskel shows again unless the seat is invisible by a spell. The record keeps the seat's own
// invisibility throughout.
TEST(SimSeatPhases, GhostOptionHidesTheVaskelWhileOn) {
  for (const bool by_spell : {false, true}) {
    SCOPED_TRACE(by_spell ? "invisible by a spell" : "visible");
    World w = make_test_world({.game = GameId::vn1});
    const uint16_t v = *add_test_vaskel(w, 0, 100, 100);
    // The spell is cast before the option goes on, so that turning the option off has a reason to
    // leave the vaskel hidden.
    if (by_spell) set_seat_invisible(w, 0, true);
    set_ghost_option(w, 0, 1);
    EXPECT_EQ(w.ghost_option, 1);
    EXPECT_NE(w.g.ent[v].flags & kEntInvisible, 0u);
    EXPECT_EQ(w.player[0].invisible, by_spell ? 1 : 0);
    w.g.player_ghost = w.ghost_option;  // as the tick head takes the option up
    set_ghost_option(w, 0, 0);
    EXPECT_EQ(w.ghost_option, 0);
    // The flag has two possible sources, the option and the spell. With the option gone it must
    // equal by_spell, so the spell alone still hides the vaskel.
    EXPECT_EQ((w.g.ent[v].flags & kEntInvisible) != 0, by_spell);
    EXPECT_EQ(w.player[0].invisible, by_spell ? 1 : 0);
  }
}

TEST(SimSeatPhases, PushHumanRecordToVaskel) {
  World w = make_test_world({.game = GameId::vn2});
  const uint16_t v = *add_test_vaskel(w, 0, 100, 100);
  // Writing through this reference changes the record directly and bypasses the setters, so the
  // vaskel is expected to get these values from the push below.
  SeatRecord& r = w.player[0];
  r.life = 1234;
  r.mana = 55;
  r.mana_capacity = 777;
  r.state = 1;
  r.shield = 1;
  r.f38 = 9;
  r.timer = 40;
  push_human_record_to_vaskel(w);
  const Entity& e = w.g.ent[v];
  EXPECT_EQ(e.act_life, 1234);
  EXPECT_EQ(e.f140, 55);
  EXPECT_EQ(e.f136, 777);
  EXPECT_EQ(seat_state(w, 0), 1);
  EXPECT_NE(e.flags & kEntVn2Shield, 0u);
  EXPECT_EQ(e.f38, 9);
  EXPECT_EQ(e.f26, 40);
  EXPECT_EQ(w.player[0].mana, 55);  // the record keeps its values
}

// ---- Creature targets on human seats ----

TEST(SimSeatPhases, CreaturesReleaseTargetsOnHumanSeats) {
  World w = make_test_world({.game = GameId::vn2});
  const uint16_t tag = *add_test_vaskel(w, 0, 100, 100);
  // Makes 7 an exempt state, which the "exempt state" case relies on; that creature keeps its
  // target although it would otherwise qualify.
  w.g.chassis.exempt_states = {7};
  struct Case {
    const char* name;
    uint8_t class64, model65, state;
    int32_t life;
    uint16_t target;
    bool released;
  };
  // The first row meets all the conditions for release, and each later row breaks one of them: the
  // target, the model, the life, the state or the class. A released thing ends with f146 at 0, and
  // a kept one still holds its starting target.
  const std::vector<Case> cases = {
      {"creature on the seat", kClassCreature, 2, 0, 10, tag, true},
      {"creature on another thing", kClassCreature, 2, 0, 10, 77, false},
      {"untargeted model 12", kClassCreature, 12, 0, 10, tag, false},
      {"model outside the chains", kClassCreature, 200, 0, 10, tag, false},
      {"dead creature", kClassCreature, 2, 0, -1, tag, false},
      {"exempt state", kClassCreature, 2, 7, 10, tag, false},
      {"not a creature", kClassShot, 2, 0, 10, tag, false},
  };
  // Filled in the order of the cases, so index i means the same row in both vectors when the
  // results are read.
  std::vector<uint16_t> slots;
  for (const Case& c : cases) {
    const uint16_t s = *spawn_test_thing(w, c.class64, c.model65, 10, 10);
    Entity& e = w.g.ent[s];
    e.f70 = c.state;
    e.act_life = c.life;
    e.f146 = c.target;
    slots.push_back(s);
  }
  // One walk covers all the planted things at once, so releasing one target must not disturb the
  // others.
  broll_bucket_walk(w);
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(w.g.ent[slots[i]].f146, cases[i].released ? 0 : cases[i].target) << cases[i].name;
}

TEST(DISABLED_SimSeatPhasesChild, BucketWalkRetail) {
  World w = make_test_world({.game = GameId::vn2});
  const uint16_t tag = *add_test_vaskel(w, 0, 100, 100);
  std::string out;
  // Model 12 and life -1 would each keep a creature's target in the default walk, so a release
  // here shows that neither is looked at. Each pass adds a thing to the same world and reports it
  // alone: 1 for a released target, 0 for a kept one.
  for (const uint8_t class64 : {kClassShot, kClassVn1Spell, kClassCreature}) {
    const uint16_t s = *spawn_test_thing(w, class64, 12, 10, 10);
    w.g.ent[s].f146 = tag;
    w.g.ent[s].act_life = -1;
    broll_bucket_walk(w);
    out += std::to_string(w.g.ent[s].f146 == 0) + " ";
  }
  child_report(out);
}

TEST(SimSeatPhases, BucketWalkRetailSkipsOnlyListedClasses) {
  // Retail tests the class against the model list: class 12 (a first-game spell) keeps its
  // target, any other class lets go whatever its model and life.
  const auto r = run_child_test("DISABLED_SimSeatPhasesChild.BucketWalkRetail", {{"RUV_NO_VN2_BROLL_BUCKET_WALK", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  // In loop order: the shot lets go, the first-game spell keeps its target, the creature lets go.
  // The space before the newline comes from the separator added after each digit.
  EXPECT_EQ(r.out, "1 0 1 \n");
}

// ---- First-game Shield upkeep ----

TEST(SimSeatPhases, ShieldUpkeep) {
  // f26, f50 and f136 are planted on the spell thing; mana, income and state go on the seat's
  // record, and grant on the world. The last four fields are what must be found afterwards.
  struct Case {
    const char* name;
    int16_t f26, f50;
    int32_t f136, mana, income;
    uint8_t grant, state;
    bool shield, sound;
    int16_t f26_after;
    int32_t income_after;
  };
  // The price is charged when f26 still equals f50, and later ticks just count f26 down. A credit
  // is dropped before charging, so income 5 with price 2000 gives -2000, not -1995, while a debit
  // adds up: -40 with price 300 gives -340. Mana is compared unsigned, so -1 reads as 4294967295
  // and covers the price.
  const std::vector<Case> cases = {
      {"price 0 costs 2000, 1999 cannot pay", 30, 30, 0, 1999, 0, 0, 0, false, true, 0, 0},
      {"price 0 costs 2000, 2000 pays", 30, 30, 0, 2000, 5, 0, 0, true, false, 29, -2000},
      {"own price taken after a debit", 30, 30, 300, 500, -40, 0, 0, true, false, 29, -340},
      {"negative mana is huge unsigned", 30, 30, 300, -1, 0, 0, 0, true, false, 29, -300},
      {"later tick zeroes a credit", 12, 30, 300, 0, 25, 0, 0, true, false, 11, 0},
      {"later tick keeps a debit", 12, 30, 300, 0, -25, 0, 0, true, false, 11, -25},
      {"grant mode is free", 30, 30, 300, 0, 0, 1, 0, true, false, 29, 0},
      {"dying seat ends it", 30, 30, 300, 5000, 0, 0, 1, false, true, 0, 0},
      {"spent shield does nothing", 0, 30, 300, 5000, 7, 0, 0, false, false, 0, 7},
  };
  for (const Case& c : cases) {
    World w = make_test_world({.game = GameId::vn1});
    w.player[0].mana = c.mana;
    w.player[0].income = c.income;
    w.player[0].state = c.state;
    w.grant_mode = c.grant;
    const uint16_t s = *spawn_test_thing(w, kClassVn1Spell, 4, 10, 10);
    w.g.ent[s].f26 = c.f26;
    w.g.ent[s].f50 = c.f50;
    w.g.ent[s].f136 = c.f136;
    adjust_seat_mana(w, 0, s);
    EXPECT_EQ(seat_shield_flag(w, 0), c.shield) << c.name;
    // Sound 29 marks the tick on which a running shield ends. A shield already at f26 0 ends
    // nothing and stays silent. The emptiness test comes first because back() on an empty
    // container is undefined.
    EXPECT_EQ(!w.g.sounds.empty() && w.g.sounds.back().sound == 29, c.sound) << c.name;
    EXPECT_EQ(w.g.ent[s].f26, c.f26_after) << c.name;
    EXPECT_EQ(w.player[0].income, c.income_after) << c.name;
  }
}

// ---- Corpse ----

TEST(SimSeatPhases, CorpseLiesOnTheTerrainOnlyWithAKiller) {
  World w = make_test_world({.game = GameId::vn2, .ground = 10});
  const uint16_t v = *add_test_vaskel(w, 0, 100, 100);
  const uint16_t killer = *spawn_test_thing(w, kClassCreature, 2, 5, 5);
  const uint16_t freed = *spawn_test_thing(w, kClassCreature, 2, 6, 6);
  // The slot number stays in use below after its thing is gone, to show how a stale killer is
  // treated.
  free_thing_slot(w.g, freed);
  const int32_t ground = terrain_height_at(w.g.t.height, 3000, 4000);
  struct Case {
    uint16_t killer;
    int32_t z;
  };
  // The cases share one world, and each call places the corpse anew. Killer 0 and the out-of-range
  // 60000 leave it 256 above the ground; a live killer lays it on the ground, and so does a freed
  // slot by default.
  for (const Case& c : {Case{0, ground + 256}, Case{killer, ground}, Case{60000, ground + 256}, Case{freed, ground}}) {
    // The vaskel's f26 is where the killer's slot number is read from, so it must be set before
    // the corpse is placed.
    set_seat_vaskel_f26(w, 0, c.killer);
    place_seat_corpse(w, 0, 3000, 4000);
    EXPECT_EQ(w.g.ent[v].x, 3000);
    EXPECT_EQ(w.g.ent[v].y, 4000);
    EXPECT_EQ(w.g.ent[v].z, c.z) << c.killer;
    // The seat's fallback point must match the vaskel's new position, including the height.
    EXPECT_EQ(w.seat_fallback[0], (SeatPoint{3000, 4000, static_cast<int16_t>(c.z)})) << c.killer;
  }
}

TEST(DISABLED_SimSeatPhasesChild, CorpseOfAFreedKiller) {
  World w = make_test_world({.game = GameId::vn2, .ground = 10});
  add_test_vaskel(w, 0, 100, 100);
  const uint16_t freed = *spawn_test_thing(w, kClassCreature, 2, 6, 6);
  free_thing_slot(w.g, freed);
  set_seat_vaskel_f26(w, 0, freed);
  place_seat_corpse(w, 0, 3000, 4000);
  // Reports the height above the ground: 0 for a corpse lying on the terrain, 256 for a lifted
  // one.
  child_report(std::to_string(w.seat_fallback[0].z - terrain_height_at(w.g.t.height, 3000, 4000)));
}

TEST(SimSeatPhases, CorpseOfAFreedKillerIsLiftedWithTheSwitch) {
  const auto r = run_child_test("DISABLED_SimSeatPhasesChild.CorpseOfAFreedKiller", {{"RUV_NO_VN2_CORPSE_RAW_KILLER", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "256\n");
}

// ---- Jar poll ----

TEST(SimSeatPhases, JarPoll) {
  World w = make_test_world({.game = GameId::vn1});
  // No vaskel: the alive byte the tick head took and the chain position decide.
  w.vn1_seat_vaskels[0] = 50;
  // The seat's slot 50 is not in the chain, so its place is worked out: 10 and 20 lie below it,
  // which puts it at index 2. The cursor has to be past that index, so 2 fails and 3 passes.
  w.g.wiz_chain.ids = {10, 20, 60};
  w.g.wiz_chain.cursor = 2;
  EXPECT_FALSE(seat_jar_poll(w, 0));  // two entries below 50, cursor 2
  w.g.wiz_chain.cursor = 3;
  EXPECT_TRUE(seat_jar_poll(w, 0));  // an absent slot counts by its place
  w.player[0].state = 2;
  EXPECT_TRUE(seat_jar_poll(w, 0)) << "the seat's state after the head does not count";
  w.player[0].state = 0;
  World dead = make_test_world({.game = GameId::vn1});
  // The death goes through a real tick because the poll uses the alive byte taken at the tick's
  // head; writing state alone would not change the answer, as the check above shows.
  ruv::test::kill_test_seat_through_the_tick(dead);
  dead.vn1_seat_vaskels[0] = 50;
  dead.g.wiz_chain.ids = {10, 20, 60};
  EXPECT_FALSE(seat_jar_poll(dead, 0)) << "dead at the tick's head";
  // A vaskel: only the first min(length, cursor) entries count, whatever the state.
  const uint16_t v = *add_test_vaskel(w, 0, 100, 100);
  // The vaskel sits at index 1 behind a higher slot number. With cursor 1 just the first entry is
  // searched and it is missed; with cursor 2 it is found, although state is 2 by then.
  w.g.wiz_chain.ids = {static_cast<uint16_t>(v + 100), v};
  w.g.wiz_chain.cursor = 1;
  EXPECT_FALSE(seat_jar_poll(w, 0));
  w.g.wiz_chain.cursor = 2;
  w.player[0].state = 2;
  EXPECT_TRUE(seat_jar_poll(w, 0));
}

TEST(DISABLED_SimSeatPhasesChild, JarPollRoster) {
  World w = make_test_world({.game = GameId::vn1});
  w.player[0].state = 2;
  child_report(std::to_string(seat_jar_poll(w, 0)));
}

TEST(SimSeatPhases, JarPollAlwaysPassesWithItsSwitch) {
  const auto r = run_child_test("DISABLED_SimSeatPhasesChild.JarPollRoster", {{"RUV_NO_VN1_JAR_POLL_ROSTER", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "1\n");
}

// ---- Default hand spells ----

TEST(SimSeatPhases, DefaultRingSpells) {
  struct Case {
    std::vector<uint8_t> owned;
    uint8_t hand0_present, hand0, hand1_present, hand1;
  };
  // The hands follow a ranking of their own, not the slot number: from 23, 21, 0 and 3 the picks
  // are 0 then 3, while from 10, 20 and 11 they are 11 then 10. A single owned spell fills the
  // first hand and leaves the second empty.
  const std::vector<Case> cases = {
      {{5, 16}, 1, 16, 1, 5},
      {{}, 0, 0, 0, 0},
      {{23}, 1, 23, 0, 0},
      {{23, 21, 0, 3}, 1, 0, 1, 3},
      {{10, 20, 11}, 1, 11, 1, 10},
  };
  for (const Case& c : cases) {
    // Two records with the work done on index 1, so the seat argument has to be respected.
    std::vector<SeatRecord> records(2);
    // Both hands start out filled with spell 9, so the empty and one-spell cases prove that stale
    // hands are cleared to 0.
    records[1].hand0_present = records[1].hand1_present = 1;
    records[1].hand0_spell = records[1].hand1_spell = 9;
    // Adding 100 keeps the token nonzero, so that slot 0 also counts as owned.
    for (const uint8_t slot : c.owned) records[1].ring_tokens[slot] = 100 + slot;
    pick_default_ring_spells(records, 1);
    const SeatRecord& r = records[1];
    EXPECT_EQ(r.hand0_present, c.hand0_present);
    EXPECT_EQ(r.hand0_spell, c.hand0);
    EXPECT_EQ(r.hand1_present, c.hand1_present);
    EXPECT_EQ(r.hand1_spell, c.hand1);
  }
}

}  // namespace

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::make_test_world;

// ---- Second-game mana income ----

TEST(SimSeatPhases, ManaIncome) {
  struct Case {
    const char* name;
    int32_t mana, income, capacity;
    bool castle, shrine;
    uint8_t state;
    int32_t mana_after, income_after;
  };
  // The stored income is added first and the sum held between 0 and the capacity: 990 + 100 = 1090
  // becomes 1000, and 0 - 50 becomes 0. Income is then replaced by the rate for the next round,
  // which depends on castle or shrine and on the capacity, so the debit of -120 leaves 380 mana
  // and an income of 100. States 1 and 2 skip both steps.
  const std::vector<Case> cases = {
      {"castle, small capacity", 0, 0, 100000, true, false, 0, 0, 1000},
      {"castle, large capacity", 0, 0, 400000, true, false, 0, 0, 2000},
      {"shrine counts as castle", 0, 0, 400000, false, true, 0, 0, 2000},
      {"away, small capacity", 0, 0, 100000, false, false, 0, 0, 100},
      {"away, large capacity", 0, 0, 1000000, false, false, 0, 0, 500},
      {"clamped to the capacity", 990, 100, 1000, false, false, 0, 1000, 100},
      {"never below zero", 0, -50, 1000, false, false, 0, 0, 100},
      {"a debit is taken", 500, -120, 1000, false, false, 0, 380, 100},
      {"dying seat unchanged", 990, 100, 1000, true, false, 1, 990, 100},
      {"dead seat unchanged", 5, -7, 1000, true, false, 2, 5, -7},
  };
  // Runs the table with and without a vaskel, since the result must not depend on whether there is
  // one to mirror.
  for (const bool vaskel : {false, true}) {
    for (const Case& c : cases) {
      World w = make_test_world({.game = GameId::vn2});
      if (vaskel) add_test_vaskel(w, 0, 100, 100);
      w.player[0].mana_capacity = c.capacity;
      // The capacity is written straight to both places, so record and vaskel agree before the
      // income is applied.
      if (vaskel) w.g.ent[w.vn2_seat_vaskels[0]].f136 = c.capacity;
      set_seat_mana(w, 0, c.mana);
      set_seat_state(w, 0, c.state);
      w.player[0].income = c.income;
      apply_seat_mana_income(w, 0, c.castle, c.shrine);
      // The mirrored reading and the record must give the same mana; if they differ, one side was
      // left behind.
      EXPECT_EQ(seat_mana_mirrored(w, 0), c.mana_after) << c.name << vaskel;
      EXPECT_EQ(w.player[0].mana, c.mana_after) << c.name << vaskel;
      EXPECT_EQ(w.player[0].income, c.income_after) << c.name << vaskel;
    }
  }
}

}  // namespace

// ---- Castle and shrine probes, the shrine step ----

namespace {

constexpr uint16_t kAt = 0x6000;

// A first-game seat on its vaskel at (kAt, kAt) with its scratch row there, a castle of the given
// level there (registered by the castle table) and a shrine far away.
World probe_world(int16_t castle_level, bool castle_here = true) {
  World w = make_test_world({.game = GameId::vn1, .pool_slots = 32});
  add_test_vaskel(w, 0, kAt, kAt);
  // The probe takes the seat's position from this row, so placing the vaskel alone would not put
  // the seat at the castle.
  w.g.seat_view[0].x = kAt;
  w.g.seat_view[0].y = kAt;
  const uint16_t where = castle_here ? kAt : 0x2000;
  const uint16_t c = *spawn_test_thing(w, kClassWizard, 2, where, where);
  // Ties the castle to seat 0 through that seat's human tag.
  w.g.ent[c].id24 = w.g.human_tag[0];
  w.g.ent[c].f26 = castle_level;
  w.g.ent[c].f80 = w.g.ent[c].f82 = w.g.ent[c].f84 = 200;
  // Has to follow the writes above, because the table is built from the things as they stand at
  // this call.
  rebuild_castle_table(w);
  return w;
}

// Packs the probe's answers into one string, so that the same checks can run here with default
// settings and in child runs with a switch set.
std::string probe_report() {
  std::string out;
  for (const int16_t level : {0, 1}) {
    const World w = probe_world(level);
    const auto [castle, shrine] = regen_seat_mana(w, 0, 0);
    out += "level" + std::to_string(level) + "=" + (castle ? "castle" : "away") + (shrine ? "+shrine " : " ");
  }
  World w = probe_world(1);
  // The shrine stands on the seat but has not been stepped, so the latch is still clear. This
  // separates an answer based on the latch from one based on position.
  const uint16_t s = *spawn_test_thing(w, kClassScenery, 2, kAt, kAt);
  w.g.ent[s].f80 = w.g.ent[s].f82 = w.g.ent[s].f84 = 200;
  out += std::string("shrine-unlatched=") + (regen_seat_mana(w, 0, 0).second ? "yes" : "no");
  set_seat_flag_bit12(w, 0, 1);
  // The opposite situation: the latch is set and the shrine has moved off the seat. The two rules
  // must give opposite answers in both situations.
  w.g.ent[s].x = 0x1000;
  out += std::string(" latched-elsewhere=") + (regen_seat_mana(w, 0, 0).second ? "yes" : "no");
  return out;
}

}  // namespace

TEST(DISABLED_SimSeatPhasesChild, Probe) { child_report(probe_report()); }

TEST(SimSeatPhases, CastleAndShrineProbe) {
  // By default a castle counts from level 1 (the castle table) and the shrine answer is the latch.
  EXPECT_EQ(probe_report(), "level0=away level1=castle shrine-unlatched=no latched-elsewhere=yes");
  auto r = run_child_test("DISABLED_SimSeatPhasesChild.Probe", {{"RUV_NO_CASTLE_BIND_LEVEL", "1"}});
  EXPECT_EQ(r.out, "level0=castle level1=castle shrine-unlatched=no latched-elsewhere=yes\n");
  r = run_child_test("DISABLED_SimSeatPhasesChild.Probe", {{"RUV_NO_CASTLE_BIND_REGISTER", "1"}});
  EXPECT_EQ(r.out, "level0=away level1=castle shrine-unlatched=no latched-elsewhere=yes\n");
  // The retail shrine test looks for a visible shrine box around the seat instead.
  r = run_child_test("DISABLED_SimSeatPhasesChild.Probe", {{"RUV_NO_VN1_SHRINE_LATCH", "1"}});
  // Both shrine answers flip against the default, while the castle answers stay the same.
  EXPECT_EQ(r.out, "level0=away level1=castle shrine-unlatched=yes latched-elsewhere=no\n");
  // The probe reads the context seat's scratch row, not the seat's own.
  World w = probe_world(1);
  add_seat(w, 5);
  // Moves the second seat's row away from the castle. Seat 0 asked with context seat 1 then finds
  // no castle, and with context 0 it still does.
  w.g.seat_view[1].x = 0x1000;
  EXPECT_FALSE(regen_seat_mana(w, 0, 1).first);
  EXPECT_TRUE(regen_seat_mana(w, 0, 0).first);
}

namespace {

// Returns what one regen_seat_mana call writes to standard error, by pointing descriptor 2 at a
// temporary file for the length of the call.
std::string regen_trace_report(bool castle) {
  World w = probe_world(2, false);
  // The vaskel was spawned first and the castle second, so the castle is in slot 2. Changing its
  // class leaves the seat without one.
  if (!castle) w.g.ent[2].class64 = kClassCreature;
  w.player[0].income = -40;
  // Text already buffered must leave before the descriptor is switched, or it would land in the
  // capture.
  std::fflush(stderr);
  std::FILE* f = std::tmpfile();
  // Keeps a copy of the real standard error, which is restored and closed below; without it later
  // output would stay in the temporary file.
  const int saved = dup(2);
  dup2(fileno(f), 2);
  regen_seat_mana(w, 0, 0);
  // Pushes the trace into the file while descriptor 2 still points there.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  // The duplicated descriptor shares its offset with the file, so after the write it stands at the
  // end and a read from there would return nothing.
  std::rewind(f);
  std::string text(512, '\0');
  // Reads at most 512 bytes and shrinks the string to what arrived; a longer trace would be cut.
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  // child_report ends each report with a newline, so the trace's own is dropped to avoid a blank
  // line.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

TEST(DISABLED_SimSeatPhasesChild, RegenTrace) {
  child_report(regen_trace_report(false));
  child_report(regen_trace_report(true));
}

TEST(SimSeatPhases, RegenTraceLine) {
  const auto r = run_child_test("DISABLED_SimSeatPhasesChild.RegenTrace", {{"RUV_REGEN_TRACE", "1"}});
  // Positions are printed in decimal: 24576 is 0x6000, where the seat stands, and 8192 is 0x2000,
  // where the castle was put. The second line finds the castle but still says at_castle=false
  // because of that distance.
  EXPECT_EQ(r.out,
            "[regen t=0] at_castle=false castle=None player=(24576, 24576, 0) mana=1000 delta=-40\n"
            "[regen t=0] at_castle=false castle=Some((2, 0, 2, 0, 8192, 8192, 0, [200, 200, 200], false)) "
            "player=(24576, 24576, 0) mana=1000 delta=-40\n");
}

TEST(SimSeatPhases, ShrineStep) {
  for (const GameId game : {GameId::vn1, GameId::vn2}) {
    World w = make_test_world({.game = game, .pool_slots = 32, .ground = 4});
    add_test_vaskel(w, 0, kAt, kAt, 999);
    ASSERT_TRUE(add_seat(w, 6).has_value());
    add_test_vaskel(w, 1, kAt, kAt, 999);
    const uint16_t shrine = *spawn_test_thing(w, kClassScenery, 2, kAt, kAt, 999);
    w.g.ent[shrine].f70 = 6;
    w.g.ent[shrine].f80 = w.g.ent[shrine].f82 = w.g.ent[shrine].f84 = 1000;
    const uint16_t alive = *spawn_test_thing(w, kClassWizard, 1, kAt, kAt, 999);
    const uint16_t dead = *spawn_test_thing(w, kClassWizard, 1, kAt, kAt, 999);
    w.g.ent[alive].f80 = w.g.ent[alive].f82 = w.g.ent[alive].f84 = 50;
    w.g.ent[dead].f80 = w.g.ent[dead].f82 = w.g.ent[dead].f84 = 50;
    // Negative life makes this rival wizard count as dead, so the shrine must pass it over even
    // though it stands in the same spot as the living one.
    w.g.ent[dead].act_life = -1;
    w.rivals.resize(2);
    w.rivals[0].wizard = alive;
    w.rivals[1].wizard = dead;
    set_seat_state(w, 1, 1);  // a dying seat is not latched
    w.g.m27_v34_slot.mark = 1;
    w.g.m27_v34_slot.armed = 9;
    // Each seat gets an input naming itself as its own context, with a position row at the shrine,
    // so the two seats differ in state and not in place.
    std::vector<TickInput> inputs(2);
    for (uint8_t s = 0; s < 2; ++s) {
      inputs[s].seat = s;
      inputs[s].context.seat = s;
      w.g.seat_view[s].x = kAt;
      w.g.seat_view[s].y = kAt;
      w.g.seat_view[s].z = 999;
    }
    tick_scenery_state6(w, shrine, inputs);
    EXPECT_EQ(seat_flag_bit12(w, 0), true) << int(game);
    EXPECT_EQ(seat_flag_bit12(w, 1), false) << int(game);
    // The step also settles the shrine's height: it was spawned at 999 and ends at 128 in this
    // world of ground 4.
    EXPECT_EQ(w.g.ent[shrine].z, 128) << int(game);
    if (game == GameId::vn1) {
      EXPECT_NE(w.g.ent[alive].flags & 0x1000u, 0u);
      EXPECT_EQ(w.g.ent[dead].flags & 0x1000u, 0u);
    }
    // The mark planted above is cleared by the second game and left alone by the first.
    EXPECT_EQ(w.g.m27_v34_slot.mark, game == GameId::vn2 ? 0 : 1) << int(game);
  }
}

TEST(SimSeatPhases, ShrineLatchOrder) {
  // The walk steps entities in slot order: a shrine stepped before the seat's probe answers this
  // tick; one stepped after answers at the next probe (the latch stays until life regeneration).
  World w = probe_world(1);
  const uint16_t shrine = *spawn_test_thing(w, kClassScenery, 2, kAt, kAt);
  w.g.ent[shrine].f80 = w.g.ent[shrine].f82 = w.g.ent[shrine].f84 = 300;
  std::vector<TickInput> inputs(1);
  // Asked before the shrine has been stepped, so standing on it is not yet enough. The same
  // question after the step gives yes.
  EXPECT_FALSE(regen_seat_mana(w, 0, 0).second);
  tick_scenery_state6(w, shrine, inputs);
  EXPECT_TRUE(regen_seat_mana(w, 0, 0).second);
}

TEST(SimSeatPhases, SingleSeatTickPinsTheLane) {
  // The one-seat tick marks its input pinned: in a replay the seat's speed and stop requests are
  // cleared at the tick end; outside replays they stay for the session.
  for (const uint8_t strict : {0, 1}) {
    World w = make_test_world({.game = GameId::vn1, .pool_slots = 32});
    add_test_vaskel(w, 0, 0x4000, 0x4000, 300);
    w.strict_retail = strict;
    // Both requests are planted before the tick, so what remains afterwards shows whether the
    // tick's end cleared them.
    w.speed_request[0] = OptPair16{1, 50, 0};
    w.stop_request[0] = 1;
    tick_world_single_seat(w, TickPose{0x4000, 0x4000, 300, 0, 0, 0}, SeatCommands{});
    EXPECT_EQ(w.vn1_frame, 1u) << int(strict);
    EXPECT_EQ(w.speed_request[0].tag, strict ? 0 : 1) << int(strict);
    EXPECT_EQ(w.stop_request[0], strict ? 0 : 1) << int(strict);
  }
}

// ---- Grant mode and level items ----

TEST(SimSeatPhases, GrantModeOffTakesBackOnlyGrantedSpells) {
  World w = make_test_world({.game = GameId::vn1, .pool_slots = 32});
  add_test_vaskel(w, 0, 0x4000, 0x4000);
  set_spell_grant_mode(w, 0, 1);
  EXPECT_EQ(w.grant_mode, 1);
  grant_selected_spells(w, 0, 1, 7, 1, 9);  // granted by the mode: 7 and 9, hands 7 and 9
  const auto jar = grant_vn1_seat_token(w, 0, 3);  // a spell got otherwise
  ASSERT_TRUE(jar.has_value());
  SeatRecord& r = w.player[0];
  // Bits 7 and 9 give 128 + 512 = 640; the jar spell 3 must not appear. An assertion, because the
  // checks after switching off depend on this mask.
  ASSERT_EQ(w.granted_spells, (1u << 7) | (1u << 9));
  // Replaces the granted 9 in the second hand. Switching off must then empty the first hand, which
  // holds the granted 7, and leave this one alone.
  r.hand1_spell = 3;  // the second hand holds the jar spell
  set_spell_grant_mode(w, 0, 0);
  EXPECT_EQ(w.grant_mode, 0);
  EXPECT_EQ(w.granted_spells, 0u);
  EXPECT_EQ(r.ring_tokens[7], 0);
  EXPECT_EQ(r.ring_tokens[9], 0);
  EXPECT_EQ(r.ring_tokens[3], *jar);
  EXPECT_EQ(r.hand0_present, 0);
  EXPECT_EQ(r.hand1_present, 1);
  EXPECT_EQ(r.hand1_spell, 3);

  World v = make_test_world({.game = GameId::vn2, .pool_slots = 32});
  // The mask is planted directly instead of turning the mode on first: bit 4 alone marks spell 4
  // as granted.
  v.granted_spells = 1u << 4;
  const uint16_t t = *spawn_test_thing(v, kClassVn2Token, 4, 0x100, 0x100);
  v.vn2_book.books[0].tokens[4] = t;
  v.vn2_book.books[0].left_hand = 4;
  // Spell 6 is not in the mask, so the right hand has to survive.
  v.vn2_book.books[0].right_hand = 6;
  v.player[0].hand0_present = 1;
  v.player[0].hand0_spell = 4;
  set_spell_grant_mode(v, 0, 0);
  EXPECT_EQ(v.vn2_book.books[0].tokens[4], 0);
  // In the second game an emptied hand reads 255, in the book and in the seat's record alike.
  EXPECT_EQ(v.vn2_book.books[0].left_hand, 255);
  EXPECT_EQ(v.vn2_book.books[0].right_hand, 6);
  EXPECT_EQ(v.player[0].hand0_present, 0);
  EXPECT_EQ(v.player[0].hand0_spell, 255);
  // Taking the spell back also frees the token's thing, not just the book's reference to it.
  EXPECT_EQ(v.g.ent[t].class64, kClassFree);
}

TEST(SimSeatPhases, LevelItemKeysAndBindings) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 32});
  w.table.assign(4, LevelTableRow{});
  w.table[2].model = 6;    // a creature group
  w.table[2].parent = 41;  // a building type
  // This leftover objective and the index, pause and speech cue below are stale on purpose, so the
  // reset at installation can be seen.
  w.objectives = {ObjectiveRow{}};
  w.objective_index = 3;
  w.objective_pause = 9;
  w.speech_cue = OptByte{1, 5};
  // Each row holds an index, an x cell, a kind and a y cell. The cells become positions by
  // multiplying by 256, so 1 and 2 give 256 and 512, and the kind decides how the index turns into
  // a key.
  const std::vector<LevelCheckpoint> checkpoints = {
      {2, 1, 1, 2},     // destroy the thing of level row 2
      {2, 0, -1, 0},    // no objective: no row, but the item number moves on
      {0, 0, 3, 0},     // defeat wizard: index 0 -> 0
      {1, 0, 3, 0},     // index 1 -> 0
      {6, 0, 3, 0},     // index 6 -> 5
      {2, 0, 7, 0},     // the creature group of row 2
      {9, 0, 7, 0},     // beyond the table: 0
      {2, 0, 9, 0},     // the building type of row 2
      {-3, -1, 5, 127}, // reach a point; the key is the index sign-extended
      {2, 0, 2, 0},     // kill the thing of level row 2
  };
  // Two things made from row 2: the higher slot is bound; a free slot is not.
  for (int i = 0; i < 3; ++i) w.g.ent[*spawn_test_thing(w, kClassCreature, 6, 0x100, 0x100)].w146 = 2;
  // It keeps the row number 2 and has the highest slot, so it would win the binding if free slots
  // were not passed over.
  const uint16_t freed = *spawn_test_thing(w, kClassCreature, 6, 0x100, 0x100);
  w.g.ent[freed].w146 = 2;
  w.g.ent[freed].class64 = kClassFree;
  install_level_items(w, checkpoints);
  // Ten checkpoints give nine rows, as the one of kind -1 is dropped.
  ASSERT_EQ(w.objectives.size(), 9u);
  const std::vector<uint32_t> keys = {2, 0, 0, 5, 6, 0, 41, 0xFFFFFFFDu, 2};
  // The numbers are positions in the checkpoint list, which is why 1 is missing.
  const std::vector<uint8_t> items = {0, 2, 3, 4, 5, 6, 7, 8, 9};
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(w.objectives[i].value, keys[i]) << i;
    EXPECT_EQ(w.objectives[i].item, items[i]) << i;
    EXPECT_EQ(w.objectives[i].state, 1) << i;
    EXPECT_EQ(w.objectives[i].pulse, 0) << i;
    // Just the two kinds that name a thing of a level row are bound, here rows 0 and 8. The three
    // live things take slots 1 to 3, so the target is 3.
    const bool bound = i == 0 || i == 8;
    EXPECT_EQ(w.objectives[i].target_tag, bound ? 1 : 0) << i;
    EXPECT_EQ(w.objectives[i].target, bound ? 3 : 0) << i;
  }
  EXPECT_EQ(w.objectives[0].x, 256);
  EXPECT_EQ(w.objectives[0].y, 512);
  EXPECT_EQ(w.objectives[7].x, -256);
  EXPECT_EQ(w.objectives[7].y, 127 * 256);
  EXPECT_EQ(w.objectives[7].kind, 5);
  EXPECT_EQ(w.objective_index, 0u);
  EXPECT_EQ(w.objective_pause, 0);
  EXPECT_EQ(w.level_end_countdown, 1);
  EXPECT_EQ(w.speech_cue, OptByte{});
}

}  // namespace seat_phases_test
