/*
 * Checks the functions that flatten a World into plain rows for wizard, seat and target selection.
 * The tests that need a World build a small one, set fields of the spawned things by slot, call
 * one collector and compare its rows with worked values. All setup has to come before the
 * collector call, because the rows are filled from the World as it stands then. The whirlwind and
 * seat point rows have shared builders, used directly by ordinary tests and again by disabled
 * child tests, which a parent test starts in a separate process with one switch set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/engine/seats.hpp"
#include "sim/engine/selection_rows.hpp"
#include "sim/engine/tick_support.hpp"
#include "sim/engine/wizard_names.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace selection_rows_test {

namespace {

using namespace ruv::sim;
using ruv::test::make_test_world;
using ruv::test::spawn_test_thing;

TEST(SimSelectionRows, CandidateDistancesWrapAtTheMapEdge) {
  World w = make_test_world();
  // The star takes the slot without testing that the spawn succeeded, so the test world's pool
  // must have room for each thing spawned here.
  const uint16_t east = *spawn_test_thing(w, kClassCreature, 1, 45000, 1000, -7);
  const uint16_t near = *spawn_test_thing(w, kClassCreature, 1, 5003, 996);
  const uint16_t corner = *spawn_test_thing(w, kClassCreature, 1, 5000 + 32768, 1000 + 32768);
  w.g.ent[east].f146 = 77;
  // Rows must come out in this order and not sorted by distance: corner's wrapped distance is
  // negative, so a sort would put it first.
  const std::vector<uint16_t> slots = {near, east, corner};
  std::vector<CandidateRowVn2> rows2;
  collect_candidate_rows_vn2(w, slots, 5000, 1000, rows2);
  // 45000 - 5000 = 40000 = -25536 as a signed 16-bit difference.
  EXPECT_EQ(rows2, (std::vector<CandidateRowVn2>{{near, 0, 5003, 996, 25},
                                                 {east, 77, 45000, 1000, 25536 * 25536},
                                                 {corner, 0, 37768, 33768, INT32_MIN}}));  // 2 x 32768^2 wraps
  std::vector<CandidateRowVn1> rows1{{1, 2, 3, 4, 5, 0, 6}};  // rows are appended
  // The subspan holds only the second slot, east. Its row must land behind the preset one, and
  // unlike the vn2 row it also carries the z of -7.
  collect_candidate_rows_vn1(w, std::span(slots).subspan(1, 1), 5000, 1000, rows1);
  EXPECT_EQ(rows1, (std::vector<CandidateRowVn1>{{1, 2, 3, 4, 5, 0, 6}, {east, 77, 45000, 1000, -7, 0, 25536 * 25536}}));
}

TEST(SimSelectionRows, AwakeOrderConcatenatesTheNamedChains) {
  World w = make_test_world({.game = GameId::vn2});
  w.g.mob_chains.chains = {{4, 5}, {}, {9}};
  // Each id indexes the chain list, in the order given. 2 gives 9, 7 lies past the three chains
  // and adds nothing, 0 gives 4 and 5, and the repeated 2 gives 9 again, so duplicates are kept.
  const std::vector<uint8_t> ids = {2, 7, 0, 2};
  std::vector<uint64_t> rows;
  collect_awake_order(w, ids, rows);
  EXPECT_EQ(rows, (std::vector<uint64_t>{9, 4, 5, 9}));
}

TEST(SimSelectionRows, RivalRowsInRecordOrder) {
  World w = make_test_world();
  w.rivals.resize(2);
  // Positions are in 1/256 cell, and the view reports cells: 0x0200 is 512 / 256 = 2.0, 0x0400
  // gives 4.0 and the z of 128 gives 0.5.
  const uint16_t a = *spawn_test_thing(w, kClassWizard, 1, 0x0200, 0x0400, 128);
  const uint16_t b = *spawn_test_thing(w, kClassWizard, 1, 0x0800, 0x0100);
  w.g.ent[a].max_life = 400;
  w.g.ent[a].act_life = 100;
  w.g.ent[a].f70 = 1;
  w.g.ent[b].max_life = 0;  // no life fraction
  w.g.ent[b].act_life = 50;
  w.g.ent[b].f70 = 1;
  w.rivals[0].wizard = a;
  w.rivals[0].wizard_number = 3;
  w.rivals[0].mana = 700;
  w.rivals[0].mana_max = 900;
  w.rivals[0].invisible_up = 1;
  w.rivals[1].wizard = b;
  w.rivals[1].wizard_number = 6;
  w.rivals[1].eliminated = 1;
  // The tally is looked up by wizard number and not by record index: record 0 holds wizard 3, so
  // its view must show row 3. The name comes from the same index.
  w.kill_tally[3] = {1, 1, 1, 1, 2, 2, 2, 2};
  const auto rows = collect_rival_views(w);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, wizard_name_table(GameId::vn1)[3]);
  EXPECT_EQ(rows[0].tally_row, w.kill_tally[3]);
  EXPECT_EQ(std::vector<float>({rows[0].x, rows[0].y, rows[0].z, rows[0].life_fraction}),
            std::vector<float>({2.0f, 4.0f, 0.5f, 0.25f}));
  EXPECT_EQ(std::vector<int>({rows[0].mana, rows[0].mana_capacity, rows[0].active, rows[0].out, rows[0].invisible,
                              rows[0].wizard_number}),
            std::vector<int>({700, 900, 1, 0, 1, 3}));
  // Life is 50 here but the maximum is 0, so the fraction has to be set to 0 without dividing.
  EXPECT_EQ(rows[1].life_fraction, 0.0f);
  // Both wizards have f70 at 1, so it is the eliminated byte alone that makes this row inactive
  // and out.
  EXPECT_EQ(std::vector<int>({rows[1].active, rows[1].out, rows[1].wizard_number}), std::vector<int>({0, 1, 6}));
  // Nothing but f70 changes before the second call, which shows that active follows the wizard
  // thing itself as well as the rival record.
  w.g.ent[a].f70 = 0;
  EXPECT_EQ(collect_rival_views(w)[0].active, 0);
}

TEST(SimSelectionRows, SecondGameRivalRowsFollowTheFirstGames) {
  // The states of the token in book entry 4: none stores slot 0, live a token whose f26 is 1,
  // spent a token whose f26 is 0, and beyond_pool an index past the end of the pool. Only live may
  // report token_active.
  enum class Morph { none, live, spent, beyond_pool };
  struct Case {
    int32_t purse;
    uint8_t banished, invisible, f70;
    int32_t act_life;
    Morph morph;
    int32_t mana;
    uint8_t active, token_active;
    float life_fraction;
  };
  // Life fractions are act_life over a maximum of 10000, held within 0 to 1: 2500 gives 0.25,
  // 20000 would give 2 and becomes 1, and -40 becomes 0.
  const Case cases[] = {
      {700, 0, 0, 1, 2500, Morph::live, 700, 1, 1, 0.25f},
      {-5, 0, 1, 1, 20000, Morph::none, 0, 1, 0, 1.0f},  // purse clamped at 0, life at 1
      {100, 1, 0, 1, -40, Morph::spent, 100, 0, 0, 0.0f},  // banished: out, not active
      {100, 0, 0, 2, 10000, Morph::beyond_pool, 100, 0, 0, 1.0f},  // falling: not active
  };
  for (const Case& c : cases) {
    // Purse and f70 together give each case its own number in a failure message: 7001, -49, 1001
    // and 1002.
    SCOPED_TRACE(c.purse * 10 + c.f70);
    World w = make_test_world({.game = GameId::vn2, .pool_slots = 8});
    const uint16_t first = *spawn_test_thing(w, kClassWizard, 1, 0x0100, 0x0100);
    // The z of -512 is signed and must come out as -2.0 cells, next to x = 3.0 and y = 10.0.
    const uint16_t wizard = *spawn_test_thing(w, kClassWizard, 1, 0x0300, 0x0A00, -512);
    const uint16_t token = *spawn_test_thing(w, kClassVn2Token, 4, 0x0300, 0x0A00);
    w.g.ent[wizard].max_life = 10000;
    w.g.ent[wizard].act_life = c.act_life;
    w.g.ent[wizard].f70 = c.f70;
    w.g.ent[token].f26 = c.morph == Morph::live ? 1 : 0;
    w.rivals.resize(1);  // the first game's rows come first
    w.rivals[0].wizard = first;
    w.rivals[0].wizard_number = 1;
    w.vn2_rivals.resize(1);
    RivalVn2& r = w.vn2_rivals[0];
    r.wizard = wizard;
    r.wizard_number = 5;
    r.purse = c.purse;
    r.max_purse = 4000;
    r.banished = c.banished;
    r.invisible_on = c.invisible;
    // With 8 pool slots the valid indices are 0 to 7, so 8 is the first one outside. The collector
    // must treat it as no token and not read past the pool.
    r.book.tokens[4] = c.morph == Morph::none ? 0 : c.morph == Morph::beyond_pool ? 8 : token;
    r.book.tokens[11] = token;  // only the MORPH token counts
    w.kill_tally[5] = {0, 1, 2, 3, 4, 5, 6, 7};
    const auto rows = collect_rival_views(w);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].wizard_number, 1);
    const OpponentSummary& o = rows[1];
    EXPECT_EQ(o.name, wizard_name_table(GameId::vn2)[5]);
    EXPECT_EQ(o.tally_row, w.kill_tally[5]);
    EXPECT_EQ(std::vector<float>({o.x, o.y, o.z, o.life_fraction}), std::vector<float>({3.0f, 10.0f, -2.0f, c.life_fraction}));
    EXPECT_EQ(std::vector<int>({o.mana, o.mana_capacity, o.active, o.out, o.invisible, o.token_active, o.wizard_number}),
              std::vector<int>({c.mana, 4000, c.active, c.banished, c.invisible, c.token_active, 5}));
  }
}

// Seat 0 has a vaskel (held, heading 2053) and is foreign to the whirlwind, seat 1 has the
// whirlwind's owner tag, seat 2 has no vaskel.
std::vector<WhirlwindSelectionRow> whirlwind_rows() {
  World w = make_test_world({.game = GameId::vn2});
  add_seat(w, 1);
  add_seat(w, 2);
  const uint16_t v0 = *ruv::test::add_test_vaskel(w, 0, 100, 200, -3);
  const uint16_t v1 = *ruv::test::add_test_vaskel(w, 1, 300, 400, 5);
  // Headings wrap at 2048, so 2053 must appear in the row as 5.
  w.g.ent[v0].f30 = 2048 + 5;
  w.g.ent[v0].flags |= 1u << 22;
  w.g.ent[v1].f30 = 7;
  // Seat 1 gets the same flag bit as seat 0, yet its row is expected with held at 0. The flag
  // alone is not enough: the seat must also be foreign to the whirlwind.
  w.g.ent[v1].flags |= 1u << 22;
  TickContext context;
  context.seat = 0;
  std::vector<WhirlwindSelectionRow> rows;
  collect_whirlwind_seat_rows(w, context, 0, 3, w.g.human_tag[1], rows);
  return rows;
}

TEST(SimSelectionRows, WhirlwindSeatRows) {
  const auto rows = whirlwind_rows();
  // A seat without a vaskel still gets a row, zero except for its seat number, so the row index
  // matches the seat.
  ASSERT_EQ(rows.size(), 3u);
  auto want = [](uint64_t v, uint16_t x, uint16_t y, int16_t z, uint16_t h, uint8_t foreign, uint8_t held, uint8_t seat) {
    WhirlwindSelectionRow r;
    r.vaskel = v;
    r.x = x;
    r.y = y;
    r.z = z;
    r.heading = h;
    r.foreign = foreign;
    r.held = held;
    r.seat = seat;
    return r;
  };
  // The expected row borrows the vaskel value from the result itself, so this comparison says
  // nothing about it. The next check is what requires it to be nonzero.
  EXPECT_EQ(rows[0], want(rows[0].vaskel, 100, 200, -3, 5, 1, 1, 0));
  EXPECT_NE(rows[0].vaskel, 0u);
  EXPECT_EQ(rows[1], want(rows[1].vaskel, 300, 400, 5, 7, 0, 0, 1));  // the owner's own seat
  EXPECT_EQ(rows[2], want(0, 0, 0, 0, 0, 0, 0, 2));                   // no vaskel
}

// The DISABLED_ prefix keeps googletest from running this in a normal run. It exists to be started
// by the parent test below, so that a switch affects only the child process.
TEST(DISABLED_SimSelectionRowsChild, Whirlwind) {
  const auto rows = whirlwind_rows();
  ruv::test::child_report(std::to_string(rows[0].foreign) + " " + std::to_string(rows[0].held));
}

TEST(SimSelectionRows, WhirlwindGrabSwitches) {
  // Without a switch seat 0 reports foreign 1 and held 1. Either switch on its own must turn both
  // to 0.
  for (const char* name : {"RUV_NO_VN2_WW_HUMAN_GRAB", "RUV_NO_VN2_WW_MIDRING"}) {
    const auto r = ruv::test::run_child_test("DISABLED_SimSelectionRowsChild.Whirlwind", {{name, "1"}});
    EXPECT_EQ(r.exit_code, 0) << name;
    EXPECT_EQ(r.out, "0 0\n") << name;
  }
}

// Four second-game seats as a rival's point list sees them:
//   seat 0: a vaskel on the wizard chain, target 9, alive byte 0;
//   seat 1: a vaskel, no target, alive, a running invisibility token;
//   seat 2: no vaskel, target 5, alive byte 1 but dead by its record, invisible by its record;
//   seat 3: no vaskel, no target, alive byte 0 but alive by its record.
// Each row prints as word:eligible.
std::string point_rows(bool flag, SeatHiding hiding, bool ghost) {
  World w = make_test_world({.game = GameId::vn2});
  for (uint8_t wizard = 1; wizard < 4; ++wizard) add_seat(w, wizard);
  ruv::test::add_test_vaskel(w, 0, 100, 100);
  ruv::test::add_test_vaskel(w, 1, 200, 200);
  const uint16_t token = *spawn_test_thing(w, kClassVn2Token, 11, 0, 0);
  w.g.ent[token].f26 = 30;
  w.vn2_book.books[1].tokens[11] = token;
  w.player[2].state = 2;
  w.player[2].invisible = 1;
  w.ghost_option = ghost ? 1 : 0;
  const std::vector<uint16_t> targets = {9, 0, 5, 0};
  const std::vector<uint8_t> alive = {0, 1, 1, 0};
  std::vector<SeatPointRow> rows;
  collect_seat_point_rows(w, 0, 4, targets, alive, flag, hiding, rows);
  std::string out;
  for (const SeatPointRow& r : rows) {
    // The longest text is a space, 8 hex digits, a colon, 10 decimal digits and the terminator, 21
    // bytes in all.
    char text[24];
    // The word holds the seat in its top byte, the chain mark in bit 16 and the target in the low
    // 16 bits, so 00010009 is seat 0, on the chain, target 9. Seat 1 has a vaskel but no target,
    // and its bit 16 stays clear.
    std::snprintf(text, sizeof text, "%s%08x:%u", out.empty() ? "" : " ", r.word, unsigned{r.eligible});
    out += text;
  }
  return out;
}

TEST(SimSelectionRows, SeatPointRows) {
  struct Case {
    bool flag;
    SeatHiding hiding;
    bool ghost;
    const char* want;
  };
  // Each case differs from a neighbour in one argument. The flag alone makes seat 2 eligible,
  // ghost_only makes seat 1 eligible because its token no longer hides it, and the ghost option
  // makes all four seats ineligible while leaving the words unchanged.
  const std::vector<Case> cases = {
      // Seat 0 is eligible although not alive: its vaskel is on the chain and it has a target.
      {false, SeatHiding::spells, false, "00010009:1 01000000:0 02000005:0 03000000:0"},
      {true, SeatHiding::spells, false, "00010009:1 01000000:0 02000005:1 03000000:0"},
      {true, SeatHiding::ghost_only, false, "00010009:1 01000000:1 02000005:1 03000000:0"},
      {true, SeatHiding::ghost_only, true, "00010009:0 01000000:0 02000005:0 03000000:0"},
      {true, SeatHiding::spells, true, "00010009:0 01000000:0 02000005:0 03000000:0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(point_rows(c.flag, c.hiding, c.ghost), c.want) << c.flag << " " << static_cast<int>(c.hiding) << " " << c.ghost;
}

// Uses the arguments of the second case above, so with no switch in effect the child prints
// 00010009:1 01000000:0 02000005:1 03000000:0. The switch cases below are to be read against that
// line.
TEST(DISABLED_SimSelectionRowsChild, SeatPoints) { ruv::test::child_report(point_rows(true, SeatHiding::spells, false)); }

TEST(SimSelectionRows, SeatPointSwitches) {
  struct Case {
    const char* name;
    const char* value;
    const char* want;
  };
  const std::vector<Case> cases = {
      // Hidden by the record's invisible byte instead of the token.
      {"RUV_NO_RIVAL_INVIS_WINDOW", "", "00010009:1 01000000:1 02000005:0 03000000:0"},
      // Alive by the seat's state instead of the alive byte; only the value "1" switches.
      {"RUV_NO_RIVAL_HUMAN_CHAIN_TOP", "1", "00010009:1 01000000:0 02000005:0 03000000:1"},
      {"RUV_NO_RIVAL_HUMAN_CHAIN_TOP", "yes", "00010009:1 01000000:0 02000005:1 03000000:0"},
      // No seat counts as on the chain.
      {"RUV_NO_HUMAN_ON_WIZ_CHAIN", "1", "00000009:0 01000000:0 02000005:1 03000000:0"},
      {"RUV_NO_HUMAN_RECORD_CLASS3", "1", "00000009:0 01000000:0 02000005:1 03000000:0"},
  };
  for (const Case& c : cases) {
    const auto r = ruv::test::run_child_test("DISABLED_SimSelectionRowsChild.SeatPoints", {{c.name, c.value}});
    EXPECT_EQ(r.exit_code, 0) << c.name;
    EXPECT_EQ(r.out, std::string(c.want) + "\n") << c.name << "=" << c.value;
  }
}

std::vector<SeatPoseRow> input_rows(GameId game, uint32_t state) {
  World w = make_test_world({.game = game});
  add_seat(w, 1);
  // The fields are x, y, the request's state and z, in cells. Only seat 1 has a request, so seat
  // 0's row must pass through unchanged.
  w.pending_teleport[1] = PendingTeleport{-1.5f, 2.0f, state, -0.25f};
  std::vector<TickInput> inputs(2);
  inputs[0].pose = {100, 200, 30, 40, 50, 60};
  inputs[1].seat = 1;
  inputs[1].pose = {300, 400, 70, 80, 90, 11};
  return pack_tick_input_rows_b(w, inputs);
}

TEST(SimSelectionRows, InputRowsShowAPendingWarp) {
  const SeatPoseRow seat0{0, {100, 200, 30, 40, 50, 60}};
  // x = -1.5 cells gives 254.5 x 256; kind 1 also moves z.
  EXPECT_EQ(input_rows(GameId::vn1, 1), (std::vector<SeatPoseRow>{seat0, {1, {65152, 512, -64, 80, 90, 11}}}));
  // State 0 moves x and y only, so z keeps the input's 70 where state 1 gives -0.25 x 256 = -64.
  EXPECT_EQ(input_rows(GameId::vn1uf, 0), (std::vector<SeatPoseRow>{seat0, {1, {65152, 512, 70, 80, 90, 11}}}));
  // State 2 is what a request holds once it has been taken, so the seat's own pose is shown.
  EXPECT_EQ(input_rows(GameId::vn1, 2), (std::vector<SeatPoseRow>{seat0, {1, {300, 400, 70, 80, 90, 11}}}));
  // The second game ignores the request here, even in state 1, which moves the seat in the first
  // game.
  EXPECT_EQ(input_rows(GameId::vn2, 1), (std::vector<SeatPoseRow>{seat0, {1, {300, 400, 70, 80, 90, 11}}}));
}

TEST(SimSelectionRows, FloatCellRows) {
  EXPECT_EQ(float_cells_to_units(-1.5f), 65152);
  EXPECT_EQ(float_cells_to_units(256.0f), 0);
  // One whole map of 256 cells is dropped first: 511.75 becomes 255.75, and 255.75 x 256 = 65472.
  EXPECT_EQ(float_cells_to_units(511.75f), 65472);
  EXPECT_EQ(float_cells_to_units(255.9999f), 65535);  // clamped
  // Converting NaN or an infinity to an integer is undefined in C++, so these inputs need a
  // defined result, which is 0.
  EXPECT_EQ(float_cells_to_units(NAN), 0);
  EXPECT_EQ(float_cells_to_units(-INFINITY), 0);
}

}  // namespace

}  // namespace selection_rows_test
