/*
 * Tests how seats are added, given spell caps and read. A seat's values can come from the entity
 * pinned to it, its vaskel, or from its own record rows, and much of the code settles which source
 * wins. mirror_fixture gives the two sources different numbers, report turns the accessors'
 * answers into text, and that is compared with the defaults plus the expected changes. Switches
 * are environment variables, tried in child processes that run a disabled test and print its
 * result.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace seats_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

// ---- Seat set-up ----

TEST(SimSeats, AddSeatAppendsOneDefaultRowOrRefuses) {
  World w = make_test_world({.game = GameId::vn2});  // seat 0 (wizard 0) comes with the World
  // The result is the new seat's index, not the wizard number passed in: wizard 3 gets seat 1.
  EXPECT_EQ(add_seat(w, 3), 1);
  EXPECT_EQ(add_seat(w, 5), 2);
  // Wizards 3 and 0 already have a seat; 8 and 255 lie past the last wizard number, 7. A refusal
  // must leave the per-seat tables at equal length, since one seat index serves them all.
  for (uint8_t refused : {uint8_t{3}, uint8_t{0}, uint8_t{8}, uint8_t{255}}) {
    EXPECT_EQ(add_seat(w, refused), std::nullopt) << int(refused);
    for (const auto& [name, length] : per_seat_lengths(w)) EXPECT_EQ(length, 3u) << name;
  }
  EXPECT_EQ(w.g.human_seat, (std::vector<uint8_t>{0, 3, 5}));
  const SeatRecord& r = w.player[2];
  EXPECT_EQ(r.mana, 1000);
  EXPECT_EQ(r.mana_capacity, 1000);
  EXPECT_EQ(r.life, 10000);
  EXPECT_EQ(r.grace, 100);
  EXPECT_EQ(r.hand0_present, 0);
  EXPECT_EQ(r.hand1_present, 0);
  EXPECT_EQ(w.vn2_book.books[2].left_hand, 255);
  EXPECT_EQ(w.vn2_book.books[2].right_hand, 255);
  EXPECT_EQ(w.g.human_tag[2], 0xFFFF);
  EXPECT_EQ(w.g.player_chain[2], (SeatLink{kNoCell, 0}));
  EXPECT_EQ(w.pending_teleport[2].state, 2u);
  EXPECT_EQ(w.seat_can_trigger[2], 1);
  EXPECT_EQ(w.seat_jar_poll_flag[2], 1);
  EXPECT_EQ(w.vn2_seat_vaskels[2], 0);
  // Nothing else changes: no entity is created.
  EXPECT_EQ(w.g.free.size(), w.g.ent.size() - 1);
  // Up to eight seats.
  for (const uint8_t k : std::array<uint8_t, 5>{1, 2, 4, 6, 7}) EXPECT_TRUE(add_seat(w, k).has_value());
  EXPECT_EQ(seat_count(w), 8u);
}

TEST(SimSeats, SpellCaps) {
  for (const GameId game : {GameId::vn1, GameId::vn2}) {
    World w = make_test_world({.game = game});
    const bool vn2 = game == GameId::vn2;
    set_spell_level_cap(w, 0, 4, 7);
    // Level 7 is clamped to 2, and the game decides where the cap lands: in the seat's own book
    // for the second game, in the level_caps table for the first.
    EXPECT_EQ(vn2 ? w.vn2_book.books[0].level_cap[4] : w.vn2_book.level_caps[0][4], 2);
    ASSERT_EQ(w.g.sounds.size(), 1u);
    EXPECT_EQ(w.g.sounds[0], (SoundRequest{0, 0, 0, 0xFFFF, 14, 1}));
    // Out of range: nothing, no sound.
    const World before = w;
    // These are the first indexes refused in each game. The whole vn2_book is compared because it
    // holds both cap tables, so a write to the wrong one would show too.
    set_spell_level_cap(w, 0, vn2 ? 26 : 24, 1);
    EXPECT_EQ(w.vn2_book, before.vn2_book);
    EXPECT_EQ(w.g.sounds.size(), 1u);
    // The first game's 24 caps, clamped; a second-game world keeps its caps.
    std::array<uint8_t, 24> caps{};
    caps[0] = 1;
    caps[23] = 9;
    // In the vn2 pass this call must change nothing, so the caps stay 0; the first game stores 1
    // as it is and cuts 9 to 2.
    set_vn1_seat_spell_caps(w, 0, caps);
    EXPECT_EQ(w.vn2_book.level_caps[0][0], vn2 ? 0 : 1);
    EXPECT_EQ(w.vn2_book.level_caps[0][23], vn2 ? 0 : 2);
  }
}

// ---- Accessors and the mirror switches ----

// Two seats. Seat 0's vaskel and its per-seat rows hold different values, so every report field
// shows where it was read; seat 1 has a vaskel of its own (read for "the other seat").
struct Fixture {
  World w;
  uint16_t v0 = 0, v1 = 0;
};

// Builds the World the mirror tests share. Vaskel and record values differ on purpose: roll 111
// against 222, mana 500 against 50, capacity 900 against 60, heading 700 against 40. The game only
// decides which pinned list and which seat list name the vaskels. A new field needs two different
// values as well, or a report could not tell its sources apart.
Fixture mirror_fixture(GameId game) {
  Fixture f{make_test_world({.game = game}), 0, 0};
  World& w = f.w;
  add_seat(w, 4);
  f.v0 = *spawn_test_thing(w, kClassWizard, 0, 1000, 2000, 300);
  f.v1 = *spawn_test_thing(w, kClassWizard, 0, 5000, 6000, 700);
  const bool vn2 = is_vn2(game);
  (vn2 ? w.g.vn2_pinned : w.g.vn1_pinned)[0] = f.v0;
  (vn2 ? w.g.vn2_pinned : w.g.vn1_pinned)[1] = f.v1;
  (vn2 ? w.vn2_seat_vaskels : w.vn1_seat_vaskels)[0] = f.v0;
  Entity& e = w.g.ent[f.v0];
  e.f32 = 111;
  e.f140 = 500;
  e.f136 = 900;
  e.f30 = 700;
  e.act_life = -1;
  e.f70 = 3;
  e.flags |= kEntInvisible | kEntRebound;
  w.g.ent[f.v1].f140 = 77;
  w.g.human_roll_0x20[0] = 222;
  w.g.seat_view[0] = SeatView{50, 60, 10, 20, 30, 40, 0};
  w.player[0].state = 1;
  // The link names the cell that v0 stands on, which is what makes on_tile true; a different cell
  // makes it false.
  w.g.player_chain[0] = SeatLink{map_cell_of(1000, 2000), 0};
  return f;
}

using Report = std::map<std::string, std::string>;

// Seat 0 is the context seat, so names ending in 1 show reads of another seat. Booleans become 0
// or 1, and the report can pass between processes as text.
Report report(const World& w) {
  const TickContext ctx{.seat = 0};
  auto pos = [](SeatPoint p) { return std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z); };
  return {
      {"roll", std::to_string(seat_roll(w, 0))},
      {"cmana", std::to_string(context_seat_mana(w, ctx))},
      {"cap", std::to_string(seat_mana_capacity(w, 0))},
      {"mana0", std::to_string(seat_mana(w, ctx, 0))},
      {"mana1", std::to_string(seat_mana(w, ctx, 1))},
      {"roster0", std::to_string(seat_mana_via_roster(w, ctx, 0))},
      {"roster1", std::to_string(seat_mana_via_roster(w, ctx, 1))},
      {"pos0", pos(seat_position(w, ctx, 0))},
      {"pos1", pos(seat_position(w, ctx, 1))},
      {"heading0", std::to_string(seat_heading(w, ctx, 0))},
      {"dead0", std::to_string(seat_thing_dead(w, ctx, 0))},
      {"invisible", std::to_string(seat_is_invisible(w, 0))},
      {"rebound", std::to_string(seat_rebound_active(w, 0))},
      {"mail", std::to_string(seat_mail_holder(w, 0).ok)},
      {"mirrored", std::to_string(seat_vaskel_slot(w, 0).ok)},
      {"thing", std::to_string(seat_vaskel_thing(w, 0).has_value())},
      {"state", std::to_string(seat_state(w, 0))},
      {"tile_unset", std::to_string(seat_tile_unset(w, 0))},
      {"on_tile", std::to_string(seat_on_tile_record(w, 0))},
  };
}

// The map iterates in key order, so equal reports give equal text in parent and child, whatever
// order their entries were written in.
std::string text(const Report& r) {
  std::string out;
  for (const auto& [k, v] : r) out += k + "=" + v + " ";
  return out;
}

std::string both_reports() {
  return "vn2: " + text(report(mirror_fixture(GameId::vn2).w)) + "| vn1: " + text(report(mirror_fixture(GameId::vn1).w));
}

TEST(DISABLED_SimSeatsChild, MirrorReport) { child_report(both_reports()); }

// The default (every fix on): everything from the vaskels.
const Report kDefault = {
    {"roll", "111"},       {"cmana", "500"},        {"cap", "900"},       {"mana0", "500"},
    {"mana1", "77"},       {"roster0", "500"},      {"roster1", "77"},    {"pos0", "1000,2000,300"},
    {"pos1", "5000,6000,700"}, {"heading0", "700"}, {"dead0", "1"},       {"invisible", "1"},
    {"rebound", "1"},      {"mail", "1"},           {"mirrored", "1"},    {"thing", "1"},
    {"state", "2"},        {"tile_unset", "0"},     {"on_tile", "1"},
};

// Works on a copy of the report. A key the report lacks is added rather than ignored, so a
// misspelt name makes the comparison fail.
Report with(Report r, const Report& changes) {
  for (const auto& [k, v] : changes) r[k] = v;
  return r;
}

// What the record rows give, for the fields a lost mirror switches.
const Report kRecordPose = {{"cmana", "50"},     {"cap", "60"},       {"mana0", "50"},   {"roster0", "50"},
                            {"pos0", "10,20,30"}, {"heading0", "40"}, {"dead0", "0"},    {"invisible", "0"},
                            {"mirrored", "0"},    {"thing", "0"},     {"state", "1"}};

TEST(SimSeatsMirror, DefaultReadsTheVaskel) {
  EXPECT_EQ(report(mirror_fixture(GameId::vn2).w), kDefault);
  // A first-game seat (vn2_pinned 0) never reads f32 from its vaskel.
  EXPECT_EQ(report(mirror_fixture(GameId::vn1).w), with(kDefault, {{"roll", "222"}}));
}

// Each variable is set alone and the full report is compared, so a switch that moves one field too
// many fails just like one that moves too few. No case changes mana1, roster1 or pos1: the other
// seat is read from its vaskel even with the mirror off. Two of the switches move only the
// heading, each in one game.
TEST(SimSeatsMirror, EachSwitchSendsItsAccessorsToTheRecord) {
  const Report vn1_roll = {{"roll", "222"}};
  const struct {
    const char* variable;
    Report vn2_changes;
    Report vn1_changes;  // beyond vn1_roll
  } cases[] = {
      {"RUV_NO_HUMAN_ROLL_ON_RECORD", {{"roll", "222"}}, {}},
      {"RUV_NO_HUMAN_RECORD_MIRROR", with(kRecordPose, {{"roll", "222"}, {"mail", "0"}, {"tile_unset", "1"}, {"on_tile", "0"}}),
       with(kRecordPose, {{"mail", "0"}, {"tile_unset", "1"}, {"on_tile", "0"}})},
      {"RUV_NO_HUMAN_POSE_ON_RECORD", kRecordPose, kRecordPose},
      {"RUV_NO_HUMAN_MANA_ON_RECORD", {{"cmana", "50"}, {"cap", "60"}, {"mana0", "50"}, {"roster0", "50"}},
       {{"cmana", "50"}, {"cap", "60"}, {"mana0", "50"}, {"roster0", "50"}}},
      {"RUV_NO_HUMAN_LIVE_PURSE", {{"cmana", "50"}, {"cap", "60"}, {"mana0", "50"}, {"roster0", "50"}},
       {{"cmana", "50"}, {"cap", "60"}, {"mana0", "50"}, {"roster0", "50"}}},
      // Position, heading, death and the roster mana of the context seat come from seat_view, while
      // its plain mana still follows the mana switches.
      {"RUV_NO_HUMAN_ROSTER_READ", {{"pos0", "10,20,30"}, {"heading0", "40"}, {"dead0", "0"}, {"roster0", "50"}},
       {{"pos0", "10,20,30"}, {"heading0", "40"}, {"dead0", "0"}, {"roster0", "50"}}},
      {"RUV_NO_HUMAN_HEADING_ON_RECORD", {{"heading0", "40"}}, {}},
      {"RUV_NO_VN1_CAST_AIM_ON_RECORD", {}, {{"heading0", "40"}}},
      {"RUV_NO_HUMAN_LIFE_ON_RECORD", {{"dead0", "0"}}, {{"dead0", "0"}}},
      {"RUV_NO_HUMAN_WIDE_ON_RECORD", {{"invisible", "0"}}, {{"invisible", "0"}}},
      {"RUV_NO_HUMAN_MIRROR_WIDE", {{"invisible", "0"}}, {{"invisible", "0"}}},
      {"RUV_NO_HUMAN_REBOUND_ON_RECORD", {{"rebound", "0"}}, {{"rebound", "0"}}},
      {"RUV_NO_HUMAN_MAIL_IN_RECORD", {{"mail", "0"}}, {{"mail", "0"}}},
      {"RUV_NO_HUMAN_STATE_ON_RECORD", {{"state", "1"}}, {{"state", "1"}}},
      {"RUV_NO_HUMAN_TILE_LINK", {{"tile_unset", "1"}, {"on_tile", "0"}}, {{"tile_unset", "1"}, {"on_tile", "0"}}},
      {"RUV_NO_HUMAN_SEAT_AT_RECORD", {{"tile_unset", "1"}, {"on_tile", "0"}}, {{"tile_unset", "1"}, {"on_tile", "0"}}},
      {"RUV_NO_HUMAN_POOL_VICTIM", {{"on_tile", "0"}}, {{"on_tile", "0"}}},
  };
  for (const auto& c : cases) {
    const auto r = run_child_test("DISABLED_SimSeatsChild.MirrorReport", {{c.variable, "1"}});
    EXPECT_EQ(r.exit_code, 0) << c.variable;
    const std::string want = "vn2: " + text(with(kDefault, c.vn2_changes)) + "| vn1: " +
                             text(with(with(kDefault, vn1_roll), c.vn1_changes)) + "\n";
    EXPECT_EQ(r.out, want) << c.variable;
  }
}

TEST(SimSeatsMirror, StateAndMailEdgeCases) {
  Fixture f = mirror_fixture(GameId::vn2);
  World& w = f.w;
  // Vaskel states 0, 2, 3 map to 0, 1, 2; any other (1 here) leaves it to the record (2).
  w.player[0].state = 2;
  const std::pair<uint8_t, uint8_t> states[] = {{0, 0}, {2, 1}, {3, 2}, {1, 2}, {4, 2}};
  for (auto [vaskel, want] : states) {
    w.g.ent[f.v0].f70 = vaskel;
    EXPECT_EQ(seat_state(w, 0), want) << int(vaskel);
  }
  // A freed vaskel slot still holds the seat's mail; another class does not; no slot neither.
  free_thing_slot(w, f.v0);
  // Freeing keeps the slot number and the class, which is enough for mail, while the vaskel lookup
  // still names the slot but reports it as not ok.
  EXPECT_EQ(seat_mail_holder(w, 0), (SeatSlot{true, f.v0}));
  EXPECT_EQ(seat_vaskel_slot(w, 0), (SeatSlot{false, f.v0}));
  EXPECT_EQ(seat_state(w, 0), 2);
  w.g.ent[f.v0].class64 = kClassCreature;
  EXPECT_EQ(seat_mail_holder(w, 0).ok, false);
  w.g.vn2_pinned[0] = 0;
  EXPECT_EQ(seat_mail_holder(w, 0), (SeatSlot{false, 0}));
  EXPECT_EQ(seat_vaskel_slot(w, 0), (SeatSlot{false, 0}));
  // The larger of the two pinned entries is the vaskel slot.
  w.g.vn1_pinned[0] = 9;
  w.g.vn2_pinned[0] = 4;
  EXPECT_EQ(seat_vaskel_slot(w, 0).slot, 9);
}

// The second argument is a pattern matched against what the dying process prints, so it must
// follow the wording of the asserted condition. The World has two seats, which makes seat 2 and
// range end 3 the first values past their tables.
TEST(SimSeatsDeathTest, SlotsAndSeatsOutsideTheirTablesAbort) {
  Fixture f = mirror_fixture(GameId::vn2);
  const TickContext ctx{.seat = 0};
  f.w.g.vn2_pinned[1] = 60000;  // beyond the pool: read for the other seat
  EXPECT_DEATH(seat_mana(f.w, ctx, 1), "slot < g.ent.size");
  EXPECT_DEATH(seat_roll(f.w, 2), "seat <");
  EXPECT_DEATH(seat_vaskel_thing(f.w, 2), "seat < list.size");
  EXPECT_DEATH(collect_vn2_seat_vaskels(f.w, 0, 3), "end <= list.size");
}

// A second-game roll goes to the vaskel as well as the row; a first-game roll goes to the row
// alone, leaving f32 at the fixture's 111.
TEST(SimSeats, SetSeatRollWritesTheVaskelAndTheRow) {
  Fixture f = mirror_fixture(GameId::vn2);
  set_seat_roll(f.w, 0, 1234);
  EXPECT_EQ(f.w.g.ent[f.v0].f32, 1234);
  EXPECT_EQ(f.w.g.human_roll_0x20[0], 1234);
  Fixture g = mirror_fixture(GameId::vn1);  // only a second-game slot is written
  set_seat_roll(g.w, 0, 1234);
  EXPECT_EQ(g.w.g.ent[g.v0].f32, 111);
  EXPECT_EQ(g.w.g.human_roll_0x20[0], 1234);
}

TEST(DISABLED_SimSeatsChild, SetRollRetail) {
  Fixture f = mirror_fixture(GameId::vn2);
  set_seat_roll(f.w, 0, 1234);
  child_report("f32=" + std::to_string(f.w.g.ent[f.v0].f32) + " roll=" + std::to_string(f.w.g.human_roll_0x20[0]));
}

// Both switches also make seat_roll read the row, so a roll written without touching the vaskel is
// still what the next read returns.
TEST(SimSeats, SetSeatRollUnderItsSwitches) {
  for (const char* variable : {"RUV_NO_HUMAN_ROLL_ON_RECORD", "RUV_NO_HUMAN_RECORD_MIRROR"}) {
    const auto r = run_child_test("DISABLED_SimSeatsChild.SetRollRetail", {{variable, "1"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "f32=111 roll=1234\n") << variable;
  }
}

// ---- Ownership and chains ----

TEST(SimSeats, WizardNumberOfThing) {
  World w = make_test_world();
  add_seat(w, 6);
  w.g.human_tag[0] = 40;
  w.g.human_tag[1] = 41;
  // The index in rival_ents is the wizard number: tag 50 at index 3 gives wizard 3. Tag 41 is in
  // both tables and gives the seat's wizard 6, not the rival's 2. The zeros here are empty places,
  // so tag 0 matches nobody until a seat itself carries it.
  w.g.rival_ents = {0, 0, 41, 50, 0, 0, 0, 0};
  const std::pair<uint16_t, std::optional<uint8_t>> cases[] = {
      {40, 0}, {41, 6} /* a seat's tag before a rival's */, {50, 3}, {0, std::nullopt}, {99, std::nullopt}};
  for (auto [tag, want] : cases) EXPECT_EQ(wizard_number_of_thing(w, tag), want) << tag;
  w.g.human_tag[1] = 0;  // a seat may carry tag 0
  EXPECT_EQ(wizard_number_of_thing(w, 0), 6);
}

// Writes three digits for each of four Worlds: live vaskel with cursor 2, then 1, and the same
// cursors without one. The digits are seat_thing_on_wiz_chain, then seat_on_wiz_chain without and
// with any_model. Slot 5 would go into {3, 9} at index 1, which is below cursor 2 but not below 1,
// so the last two groups read 101 and 000.
std::string chain_report() {
  std::string out;
  // First-game slot 5 is not on the chain {3, 9}; with a live vaskel the chain is searched, without
  // one the insertion point of 5 (1) is compared with the cursor.
  for (const bool live : {true, false}) {
    for (const uint64_t cursor : {uint64_t{2}, uint64_t{1}}) {
      World w = make_test_world();
      w.g.vn1_pinned[0] = 5;
      w.g.vn2_pinned[0] = 7;  // V = 7
      w.g.ent[7].class64 = kClassWizard;
      w.g.ent[7].model65 = live ? 0 : 1;
      w.g.wiz_chain = IdChain{{3, 9}, cursor};
      out += std::to_string(seat_thing_on_wiz_chain(w, 0)) + std::to_string(seat_on_wiz_chain(w, 0, false)) +
             std::to_string(seat_on_wiz_chain(w, 0, true)) + " ";
    }
  }
  World e = make_test_world();
  // The insertion point in an empty chain is 0, which is below cursor 3, so the answer is 1
  // although the chain holds nothing.
  e.g.wiz_chain = IdChain{{}, 3};  // empty with a cursor above 0
  out += std::to_string(seat_thing_on_wiz_chain(e, 0));
  return out;
}

TEST(DISABLED_SimSeatsChild, Chains) { child_report(chain_report()); }

TEST(SimSeats, WizardChainMembership) {
  // Live vaskel: searched, absent (false). Not a vaskel: the insertion point 1 lies below cursor 2
  // (true) but not below cursor 1; seat_on_wiz_chain asks only with any_model then.
  EXPECT_EQ(chain_report(), "000 000 101 000 1");
  // With the first switch the cursor stops mattering: both live groups read 111 and both others
  // 101. With the other two a live vaskel is judged by the cursor instead of being searched for,
  // so its groups become the same 101 000 as those without one.
  const struct {
    const char* variable;
    const char* want;
  } cases[] = {
      {"RUV_NO_VN1_HUMAN_SEAT_CUT", "111 111 101 101 1\n"},
      {"RUV_NO_HUMAN_ON_WIZ_CHAIN", "101 000 101 000 1\n"},
      {"RUV_NO_HUMAN_RECORD_CLASS3", "101 000 101 000 1\n"},
  };
  for (const auto& c : cases) {
    const auto r = run_child_test("DISABLED_SimSeatsChild.Chains", {{c.variable, "1"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.want) << c.variable;
  }
}

TEST(SimSeats, TileRecordAndCopies) {
  Fixture f = mirror_fixture(GameId::vn1);
  World& w = f.w;
  EXPECT_TRUE(seat_on_tile_record(w, 0));
  EXPECT_FALSE(seat_tile_unset(w, 0));
  w.g.player_chain[0].cell = 0;  // another cell
  EXPECT_FALSE(seat_on_tile_record(w, 0));
  unlink_thing(w, f.v0);  // an unlinked vaskel: only the link's next word counts
  EXPECT_TRUE(seat_tile_unset(w, 0));
  w.g.player_chain[0].next = 3;
  EXPECT_FALSE(seat_tile_unset(w, 0));
  // Copies of seat ranges.
  w.vn1_seat_vaskels = {4, 5};
  w.vn2_seat_vaskels = {6, 7};
  EXPECT_EQ(collect_vn1_seat_vaskels(w, 0, 2), (std::vector<uint16_t>{4, 5}));
  EXPECT_EQ(collect_vn2_seat_vaskels(w, 1, 2), (std::vector<uint16_t>{7}));
  // Ranges are half open. A backward or empty one gives an empty copy, even past the table's end
  // as with 9 to 9, whereas 0 to 3 on a two-seat table aborts.
  EXPECT_TRUE(collect_vn2_seat_vaskels(w, 2, 1).empty());
  EXPECT_TRUE(collect_vn2_seat_vaskels(w, 9, 9).empty());
}

// ---- Acceleration cancelled by the stick ----

TEST(SimSeats, SeatRollInputCancelsAnAccelerationAgainstTheStick) {
  // Direction 1 is forward and 0xFF backward. With magnitude 0, a stick pushed the other way
  // clears direction and rate and zeroes f26 of ring token 2 or 21. With a magnitude, direction
  // and magnitude are cleared, the rate stays 2.0 and the book's token 3 is zeroed instead;
  // direction 0 then counts as forward. A stick at 0.0 cancels nothing. clear_seat_roll does not
  // ask the stick: direction 1 with magnitude 3 takes the magnitude path and leaves ring 2 alone.
  struct Case {
    const char* name;
    uint8_t dir, mag;
    float x;
    bool stick_test;  // false: clear_seat_roll
    uint8_t want_dir, want_mag;
    float want_rate;
    int16_t want_ring2, want_ring21, want_token;
  };
  const Case cases[] = {
      {"no stick", 1, 0, 0.0f, true, 1, 0, 2.0f, 9, 9, 9},
      {"forward, stick back", 1, 0, -0.5f, true, 0, 0, 0.0f, 0, 9, 9},
      {"forward, stick on", 1, 0, 0.5f, true, 1, 0, 2.0f, 9, 9, 9},
      {"backward, stick on", 0xFF, 0, 0.5f, true, 0, 0, 0.0f, 9, 0, 9},
      {"speed up, stick back", 0, 3, -0.1f, true, 0, 0, 2.0f, 9, 9, 0},
      {"speed up backward, stick on", 0xFF, 3, 0.1f, true, 0, 0, 2.0f, 9, 9, 0},
      {"speed up, stick on", 1, 3, 0.1f, true, 1, 3, 2.0f, 9, 9, 9},
      {"clear forward", 1, 0, 0.0f, false, 0, 0, 0.0f, 0, 9, 9},
      {"clear speed up", 1, 3, 0.0f, false, 0, 0, 2.0f, 9, 9, 0},
      {"clear nothing", 0, 0, 0.0f, false, 0, 0, 2.0f, 9, 9, 9},
  };
  for (const Case& c : cases) {
    World w = make_test_world({.game = GameId::vn2});
    const uint16_t ring2 = *spawn_test_thing(w, kClassVn1Spell, 2, 0, 0);
    const uint16_t ring21 = *spawn_test_thing(w, kClassVn1Spell, 21, 0, 0);
    const uint16_t token = *spawn_test_thing(w, kClassVn2Token, 3, 0, 0);
    // The 9 marks a token as untouched and a cancelled one drops to 0, so the three values show
    // which path ran.
    for (uint16_t t : {ring2, ring21, token}) w.g.ent[t].f26 = 9;
    w.g.ent[token].f44 = 2;  // a parked level: taken off the token
    SeatRecord& r = w.player[0];
    r.ring_tokens[2] = ring2;
    r.ring_tokens[21] = ring21;
    w.vn2_book.books[0].tokens[3] = token;
    r.accel_dir = c.dir;
    r.accel_mag = c.mag;
    r.accel_rate = 2.0f;
    if (c.stick_test) seat_roll_input(w, 0, c.x);
    else clear_seat_roll(w, 0);
    EXPECT_EQ(r.accel_dir, c.want_dir) << c.name;
    EXPECT_EQ(r.accel_mag, c.want_mag) << c.name;
    EXPECT_EQ(r.accel_rate, c.want_rate) << c.name;
    EXPECT_EQ(w.g.ent[ring2].f26, c.want_ring2) << c.name;
    EXPECT_EQ(w.g.ent[ring21].f26, c.want_ring21) << c.name;
    EXPECT_EQ(w.g.ent[token].f26, c.want_token) << c.name;
    // The parked level goes with the token: f44 falls from 2 to 0 in just those cases where the
    // token's f26 does.
    EXPECT_EQ(w.g.ent[token].f44, c.want_token == 0 ? 0 : 2) << c.name;
  }
}

}  // namespace

}  // namespace seats_test
