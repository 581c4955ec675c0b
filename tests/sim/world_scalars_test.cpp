/*
 * Builds small worlds and checks four things: the record of seat 0's world values, the summaries
 * of opponents, the one-line text for an entity, and the step a paused turn takes. The record is
 * written into a world and read back, with some of its values living in the seat's entity rather
 * than in a row. Summaries are checked first for a single seat and then as the list a local seat
 * gets. Helpers that return a string run in a child process with a named switch set, and two of
 * them also run in process, so both behaviours can be compared as text.
 */
#include <gtest/gtest.h>

#include <string>

#include "sim/engine/seat_views.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/wizard_names.hpp"
#include "sim/engine/world_scalars.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace world_scalars_test {

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::make_test_world;

// A record with a distinct value in every field.
WorldScalars sample_scalars(uint16_t vaskel) {
  WorldScalars s;
  s.strict_retail = 1;
  s.measured_terrain = 1;
  // Slot 0 stands for no vaskel: the round-trip test passes 0 in that case and expects the tag
  // 0xFFFF in the world.
  s.vaskel_slot = vaskel;
  s.castle_reg = {1, 2, 3, 4, 5, 6, 7, 8};
  s.human_pose_prev = {0x1234, 0x2345, -77};
  s.human_yaw = 1500;
  s.human_yaw_prev = 1400;
  // Lies inside the 0x300 mask that the round-trip test applies to the entity's flags.
  s.vn1_hand_bits = 0x200;
  // The 300 and 400 here are the two angles that a first-game restore also writes to the entity's
  // f30 and f32.
  s.vn1_cast_pose = {11, 12, -13, 300, 400, 0x7777};
  // Runs from -5 at i = 0 to 64 at i = 23, so a shifted or shortened copy of the array shows up.
  for (int i = 0; i < 24; ++i) s.vn1_acq[i] = i * 3 - 5;
  s.vn2_turn = 123456;
  s.vn2_vaskel_stall = 4;
  s.vn1_frame = 654321;
  // A new world starts with 1 here, so 0 proves that the restore writes the field.
  s.vn1_hud_drawn = 0;
  s.vn1_v14 = 9;
  s.accel_veto = {1, 2};
  s.pending_teleport = {1.5f, 2.5f, 0, 3.5f};
  s.pending_respawn = {1, 4.5f, 5.5f, 6.5f};
  s.pending_restart = 1;
  s.wiz_charge = {9, 8, 7, 6, 5, 4, 3, 2};
  return s;
}

// Covers each game with and without a vaskel, because the restore has more places to write when
// the seat has an entity.
TEST(SimWorldScalars, RestoreGivesBackEveryCapturedField) {
  for (GameId game : {GameId::vn1, GameId::vn1uf, GameId::vn2}) {
    for (bool with_vaskel : {false, true}) {
      World source = make_test_world({.game = game});
      uint16_t v = 0;
      if (with_vaskel) v = *add_test_vaskel(source, 0, 0x4000, 0x4000);
      const WorldScalars want = sample_scalars(v);
      restore_world_scalars(source, want);
      EXPECT_EQ(capture_world_scalars(source), want) << int(game) << " " << with_vaskel;
      // Captured from one world and restored into a copy of it.
      World copy = source;
      // Three values are spoiled so that the second restore has something to put back; the copy
      // would otherwise already match.
      copy.g.castle_reg = {};
      copy.vn1_frame = 0;
      copy.human_yaw[0] = 0;
      restore_world_scalars(copy, capture_world_scalars(source));
      EXPECT_EQ(capture_world_scalars(copy), want) << int(game) << " " << with_vaskel;
      // The record's slot 0 comes back as the tag 0xFFFF, while a real slot is stored as it is.
      EXPECT_EQ(copy.g.human_tag[0], with_vaskel ? v : 0xFFFF);
      if (with_vaskel) {
        // The same entity field serves two values: the yaw, 1500, in the second game, and the
        // first cast angle, 300, in the first games.
        EXPECT_EQ(copy.g.ent[v].f30, is_vn2(game) ? 1500 : 300) << int(game);
        if (!is_vn2(game)) {
          EXPECT_EQ(copy.g.ent[v].f32, 400);
        }
        // Of the two bits under the mask only 0x200 may be set, so the restore must clear 0x100 as
        // well as set the other.
        EXPECT_EQ(copy.g.ent[v].flags & 0x300u, 0x200u);
      }
    }
  }
}

// Some values exist both in a seat row and in the entity. The capture reads the entity once the
// seat has one: the yaw in the second game, the two cast angles in the first.
TEST(SimWorldScalars, MirroredHeadingAndAimComeFromTheVaskel) {
  World vn2 = make_test_world({.game = GameId::vn2});
  vn2.human_yaw[0] = 100;
  EXPECT_EQ(capture_world_scalars(vn2).human_yaw, 100);  // no vaskel: the row
  const uint16_t v = *add_test_vaskel(vn2, 0, 0x4000, 0x4000);
  vn2.g.ent[v].f30 = 900;
  EXPECT_EQ(capture_world_scalars(vn2).human_yaw, 900);
  World vn1 = make_test_world({.game = GameId::vn1});
  vn1.vn1_cast_pose[0].angle_a = 5;
  vn1.vn1_cast_pose[0].angle_b = 6;
  vn1.human_yaw[0] = 100;
  EXPECT_EQ(capture_world_scalars(vn1).vn1_cast_pose.angle_a, 5);
  const uint16_t u = *add_test_vaskel(vn1, 0, 0x4000, 0x4000);
  vn1.g.ent[u].f30 = 700;
  vn1.g.ent[u].f32 = 800;
  const WorldScalars s = capture_world_scalars(vn1);
  // The angles follow the entity, 700 and 800, but the yaw stays at the row's 100, since f30 is
  // not the yaw in the first game.
  EXPECT_EQ(std::vector<int>({s.vn1_cast_pose.angle_a, s.vn1_cast_pose.angle_b, s.human_yaw}),
            std::vector<int>({700, 800, 100}));
}

// Row and entity disagree on purpose, 100 against 900, so the returned number tells which of them
// the capture read.
std::string heading_with_switch() {
  World w = make_test_world({.game = GameId::vn2});
  w.human_yaw[0] = 100;
  const uint16_t v = *add_test_vaskel(w, 0, 0x4000, 0x4000);
  w.g.ent[v].f30 = 900;
  return std::to_string(capture_world_scalars(w).human_yaw);
}

// GoogleTest skips names that begin with DISABLED_ in a normal run, so this body is left for the
// child process to execute.
TEST(DISABLED_SimWorldScalarsChild, Heading) { ruv::test::child_report(heading_with_switch()); }

TEST(SimWorldScalars, HeadingSwitchReadsTheRow) {
  const auto r = ruv::test::run_child_test("DISABLED_SimWorldScalarsChild.Heading", {{"RUV_NO_HUMAN_HEADING_ON_RECORD", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  // With the switch set the row's 100 is expected although a vaskel exists; 900 would mean the
  // entity was still read.
  EXPECT_EQ(r.out, "100\n");
}

TEST(SimOpponentSummary, RowsOfSeats) {
  struct Case {
    GameId game;
    int32_t life;
    uint8_t lost, banished, state;
    uint16_t token_f26;
    float fraction;
    uint8_t active, out, token_active;
  };
  // Life is measured against 10000 and clamped: -5 gives 0, 2500 gives 0.25 and 12000 gives 1. The
  // lost flag clears active and sets out, banished sets out alone, and state 3 clears active
  // alone. The token counts as active with f26 at 5 in the second game, but not in the first.
  const Case cases[] = {
      {GameId::vn1, -5, 0, 0, 0, 0, 0.0f, 1, 0, 0},     {GameId::vn1, 12000, 0, 0, 0, 5, 1.0f, 1, 0, 0},
      {GameId::vn1, 2500, 1, 0, 0, 0, 0.25f, 0, 1, 0},  {GameId::vn2, 5000, 0, 1, 0, 5, 0.5f, 1, 1, 1},
      {GameId::vn2, 5000, 0, 0, 3, 0, 0.5f, 0, 0, 0},
  };
  for (const Case& c : cases) {
    World w = make_test_world({.game = c.game});
    ASSERT_TRUE(add_seat(w, 6));
    // A seat without a vaskel has no summary, so callers must test the result before reading it.
    EXPECT_FALSE(opponent_summary(w, 1));
    const uint16_t v = *add_test_vaskel(w, 1, 0x0280, 0x0380, -256);
    Entity& e = w.g.ent[v];
    e.act_life = c.life;
    e.f140 = 321;
    e.f136 = 654;
    e.f70 = c.state;
    w.lost = c.lost;
    w.player[1].banished = c.banished;
    // The tally is indexed by wizard number, 6, and not by seat number, 1.
    w.kill_tally[6] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint16_t token = *ruv::test::spawn_test_thing(w, kClassVn2Token, 4, 0x100, 0x100);
    w.g.ent[token].f26 = static_cast<int16_t>(c.token_f26);
    w.player[1].ring_tokens[4] = token;
    const auto o = opponent_summary(w, 1);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->name, wizard_name_table(c.game)[6]);
    EXPECT_EQ(o->wizard_number, 6);
    EXPECT_EQ(o->tally_row, w.kill_tally[6]);
    // Positions are divided by 256: 0x0280 is 640 and gives 2.5, 0x0380 gives 3.5, and -256 gives
    // -1.
    EXPECT_EQ(std::vector<float>({o->x, o->y, o->z}), std::vector<float>({2.5f, 3.5f, -1.0f}));
    EXPECT_EQ(std::vector<int>({o->mana, o->mana_capacity}), std::vector<int>({321, 654}));
    EXPECT_FLOAT_EQ(o->life_fraction, c.fraction) << c.life;
    EXPECT_EQ(std::vector<int>({o->active, o->out, o->token_active}),
              std::vector<int>({c.active, c.out, c.token_active}))
        << int(c.game) << " " << c.life;
  }
}

TEST(SimSeatViews, OpponentSummariesSkipTheLocalSeatAndSeatsWithoutVaskels) {
  World w = make_test_world({.game = GameId::vn2});
  add_test_vaskel(w, 0, 0x1000, 0x1000);
  EXPECT_TRUE(collect_opponent_summaries(w, 0).empty());
  ASSERT_TRUE(add_seat(w, 4));
  ASSERT_TRUE(add_seat(w, 5));
  // Only seat 2, wizard 5, gets a vaskel; seat 1, wizard 4, stays without one and must not appear.
  add_test_vaskel(w, 2, 0x2000, 0x1000);
  const auto rows = collect_opponent_summaries(w, 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].wizard_number, 5);
  // Seen from seat 2, the one row left is seat 0's.
  EXPECT_EQ(collect_opponent_summaries(w, 2).size(), 1u);
}

// Four seats, wizards 4, 7, 2 and 6, the third without a vaskel: for each local seat the rows of
// the others that have one, in seat order, the local seat left out.
TEST(SimSeatViews, OpponentSummariesOfSeveralSeatsKeepTheSeatOrder) {
  World w = make_test_world({.game = GameId::vn1});
  // Seat 0 exists as soon as the world is made, so its wizard is set by hand; the loop below
  // appends seats 1 to 3.
  w.g.human_seat[0] = 4;
  for (const uint8_t wizard : {7, 2, 6}) ASSERT_TRUE(add_seat(w, wizard));
  // The x position identifies the seat: 0x1000 * (seat + 1) over 256 gives 16, 32 and 64 for seats
  // 0, 1 and 3.
  for (const uint8_t seat : {0, 1, 3}) add_test_vaskel(w, seat, static_cast<uint16_t>(0x1000 * (seat + 1)), 0x0800);
  struct Case {
    uint8_t local;
    std::vector<int> wizards;
    std::vector<float> xs;
  };
  // Local seat 2 has no vaskel itself and still gets the rows of all three others.
  const Case cases[] = {
      {0, {7, 6}, {32.0f, 64.0f}},
      {1, {4, 6}, {16.0f, 64.0f}},
      {2, {4, 7, 6}, {16.0f, 32.0f, 64.0f}},
      {3, {4, 7}, {16.0f, 32.0f}},
  };
  for (const Case& c : cases) {
    std::vector<int> wizards;
    std::vector<float> xs;
    for (const OpponentSummary& o : collect_opponent_summaries(w, c.local)) {
      wizards.push_back(o.wizard_number);
      xs.push_back(o.x);
      EXPECT_EQ(o.name, wizard_name_table(GameId::vn1)[o.wizard_number]);
    }
    EXPECT_EQ(wizards, c.wizards) << int{c.local};
    EXPECT_EQ(xs, c.xs) << int{c.local};
  }
}

TEST(SimSeatViews, ThingBriefs) {
  World w = make_test_world();
  const uint16_t e = *ruv::test::spawn_test_thing(w, kClassCreature, 7, 0x1234, 0x0500, -3);
  w.g.ent[e].act_life = -2;
  w.g.ent[e].max_life = 40;
  w.g.ent[e].flags = 0xAB0C;
  // Positions and life print in decimal, so 0x1234 becomes 4660, while flags print in hexadecimal.
  EXPECT_EQ(format_thing_brief(w, e), "class 5 model 7 at (4660, 1280, -3) life -2/40 flags 0xab0c");
  EXPECT_EQ(format_thing_brief(w, 0), "class 0 model 0 at (0, 0, 0) life 0/0 flags 0x0");
  // The pool size is the first index past the end, and it must yield text instead of a read
  // outside the pool.
  EXPECT_EQ(format_thing_brief(w, static_cast<uint16_t>(w.g.ent.size())), "beyond the pool");
}

std::string paused_turn(GameId game) {
  World w = make_test_world({.game = game});
  w.g.rand = 1;
  const World before = w;
  frame_rand_step(w);
  std::string changed = std::to_string(w.g.rand);
  // The three words that may change are put back, so any other change inside g makes the
  // comparison fail.
  World back = w;
  back.g.rand = before.g.rand;
  back.vn2_turn = before.vn2_turn;
  back.vn1_frame = before.vn1_frame;
  EXPECT_TRUE(back.g == before.g && back.vn2_turn == before.vn2_turn);
  return changed + " " + std::to_string(w.vn2_turn) + " " + std::to_string(w.vn1_frame);
}

TEST(DISABLED_SimSeatViewsChild, PausedTurn) { ruv::test::child_report(paused_turn(GameId::vn2)); }

TEST(SimSeatViews, PausedTurnStepsTheRandomWordAndTheGamesCounter) {
  // The random word goes from 1 to 1 * 9377 + 9439 = 18816. The second-game turn follows, then the
  // first-game frame, and only the running game's counter moves.
  EXPECT_EQ(paused_turn(GameId::vn2), "18816 1 0");
  EXPECT_EQ(paused_turn(GameId::vn1), "18816 0 1");
  const auto r = ruv::test::run_child_test("DISABLED_SimSeatViewsChild.PausedTurn", {{"RUV_NO_VN2_PAUSED_TURN_BUMP", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  // With the switch set the random word still steps, but the second-game counter stays at 0.
  EXPECT_EQ(r.out, "18816 0 0\n");
}

// Three paused turns of a first-game world with three seats whose hit-flash bytes hold 3, 5 and 1
// and whose frame counter is odd: the bytes after each turn, then the frame counter.
std::string paused_alert_turns() {
  World w = make_test_world({.game = GameId::vn1});
  EXPECT_TRUE(add_seat(w, 1));
  EXPECT_TRUE(add_seat(w, 2));
  w.g.player_alert = {3, 5, 1};
  w.vn1_frame = 1;
  std::string out;
  for (int turn = 0; turn < 3; ++turn) {
    frame_rand_step(w);
    for (uint8_t a : w.g.player_alert) out += std::to_string(a) + " ";
    out += "| ";
  }
  return out + std::to_string(w.vn1_frame);
}

TEST(DISABLED_SimSeatViewsChild, PausedAlertTurns) { ruv::test::child_report(paused_alert_turns()); }

TEST(SimSeatViews, PausedFirstGameTurnsCountEverySeatsAlertsDownBeforeTheFrame) {
  // The countdowns run on the odd frame the turn starts on, then the counter moves on.
  EXPECT_EQ(paused_alert_turns(), "2 4 0 | 2 4 0 | 1 3 0 | 4");
  const auto r =
      ruv::test::run_child_test("DISABLED_SimSeatViewsChild.PausedAlertTurns", {{"RUV_NO_VN1_ALERT_HUD_CADENCE", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  // With the switch set no byte moves, yet the frame counter still reaches 4.
  EXPECT_EQ(r.out, "3 5 1 | 3 5 1 | 3 5 1 | 4\n");
}

}  // namespace

}  // namespace world_scalars_test
