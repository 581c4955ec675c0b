#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "sim/engine/objectives.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/tick.hpp"
#include "sim/vn1/combat.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace objectives_test {

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

// ---- First game ----

// A castle with the mana unless castle_mana is -1.
World vn1_world(int32_t castle_mana, uint32_t total, uint16_t pct) {
  World w = make_test_world({.game = GameId::vn1, .pool_slots = 32});
  add_test_vaskel(w, 0, 0x4000, 0x4000);
  if (castle_mana != -1) {
    const uint16_t c = *spawn_test_thing(w, kClassWizard, 2, 0x5000, 0x5000);
    w.g.ent[c].f140 = castle_mana;
    w.g.castle_reg[0] = c;
  }
  w.mana_census_total = total;
  w.vn1_objective_pct = pct;
  w.g.chassis.win_streak_ticks = 3;
  return w;
}

// The streak after each of six ticks and the tick the latch was set on.
std::string streak_report() {
  World w = vn1_world(600, 1000, 50);
  std::string out;
  int latched = 0;
  for (int tick = 1; tick <= 6; ++tick) {
    check_vn1_objective(w, 0);
    out += std::to_string(w.win_streak[0]) + " ";
    if (latched == 0 && w.won[0] == 1) latched = tick;
  }
  return out + "won on " + std::to_string(latched);
}

TEST(DISABLED_SimObjectivesChild, Streak) { child_report(streak_report()); }

TEST(SimObjectives, WinStreak) {
  EXPECT_EQ(streak_report(), "1 2 3 3 3 3 won on 4");
  const auto r = run_child_test("DISABLED_SimObjectivesChild.Streak", {{"RUV_NO_VN1_WIN_STREAK_PRE_TEST", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "1 2 3 4 5 6 won on 3\n");
}

TEST(SimObjectives, FirstGameShare) {
  struct Case {
    const char* name;
    bool castle;
    int32_t castle_mana;
    uint32_t banked;
    uint32_t total;
    uint16_t pct;
    uint16_t streak_after;  // from 2
  };
  const std::vector<Case> cases = {
      {"exactly the percentage is not enough", true, 100, 0, 1000, 10, 0},
      {"one point more is", true, 110, 0, 1000, 10, 3},
      {"a fraction more is not (the share truncates)", true, 109, 0, 1000, 10, 0},
      {"banked mana counts", true, 60, 50, 1000, 10, 3},
      {"a negative castle purse counts 0", true, -5, 200, 1000, 10, 3},
      {"no castle, whatever the mana", false, 0, 900, 1000, 10, 0},
      {"no census total", true, 500, 0, 0, 10, 0},
      {"no objective: the streak is left alone", true, 500, 0, 1000, 0, 2},
  };
  for (const Case& c : cases) {
    World w = vn1_world(c.castle ? c.castle_mana : -1, c.total, c.pct);
    w.g.banked_houses[0] = c.banked;
    w.win_streak[0] = 2;
    check_vn1_objective(w, 0);
    EXPECT_EQ(w.win_streak[0], c.streak_after) << c.name;
  }
}

// ---- Second game ----

ObjectiveRow open_row(uint8_t kind, uint32_t value = 0) {
  ObjectiveRow r;
  r.kind = kind;
  r.value = value;
  r.state = 1;
  return r;
}

struct Vn2Case {
  const char* name;
  std::vector<ObjectiveRow> rows;
  std::function<void(World&)> setup;
  std::string states;  // row states after one check
  uint64_t index = 0;
  uint8_t won = 0;
  uint8_t countdown = 0;
};

std::string states_of(const World& w) {
  std::string s;
  for (const ObjectiveRow& r : w.objectives) s += std::to_string(r.state);
  return s;
}

TEST(SimObjectives, SecondGameRows) {
  const auto castle = [](int32_t mana, uint32_t total) {
    return [=](World& w) {
      const uint16_t c = *spawn_test_thing(w, kClassWizard, 2, 0x5000, 0x5000);
      w.g.ent[c].id24 = w.g.human_tag[0];
      w.g.ent[c].f26 = 1;
      w.g.ent[c].f140 = mana;
      w.mana_census_total = total;
    };
  };
  ObjectiveRow pulsed = open_row(4);
  pulsed.state = 2;
  pulsed.pulse = 1;
  ObjectiveRow far = open_row(5);
  far.x = 0x4000 + 769;
  far.y = 0x4000;
  ObjectiveRow near = open_row(5);
  near.x = 0x4000 - 768;
  near.y = 0x4000 + 768;
  ObjectiveRow target = open_row(1, 0);
  target.target_tag = 1;
  target.target = 2;
  ObjectiveRow gone = target;
  gone.target = 500;
  ObjectiveRow absent = target;
  absent.target_tag = 0;
  absent.target = 500;
  ObjectiveRow kill = target;
  kill.kind = 2;
  const auto dead_target = [](World& w) {
    const uint16_t t = *spawn_test_thing(w, kClassCreature, 3, 0x100, 0x100);
    ASSERT_EQ(t, 2);
    w.g.ent[t].act_life = -1;
  };
  const std::vector<Vn2Case> cases = {
      {"kind 0: a share equal to the value is met", {open_row(0, 10)}, castle(100, 1000), "2", 0, 1, 1},
      {"kind 0: just below", {open_row(0, 10)}, castle(99, 1000), "1"},
      {"kind 0: a castle of level 0 does not count",
       {open_row(0, 10)},
       [&](World& w) {
         castle(500, 1000)(w);
         w.g.ent[2].f26 = 0;
       },
       "1"},
      {"pulse completes a finished row", {pulsed, open_row(4)}, nullptr, "21", 1, 0, 1},
      {"a later row completes: no countdown, index to the first open row",
       {open_row(4), open_row(0, 10)}, castle(100, 1000), "12", 0, 0, 0},
      {"every row complete on entry: nothing changes", {pulsed, pulsed}, [](World& w) { w.objectives[0].pulse = 0; w.objectives[1].pulse = 0; }, "22"},
      {"kind 5 within 768 on both axes", {near}, nullptr, "2", 0, 1, 1},
      {"kind 5 one unit too far", {far}, nullptr, "1"},
      {"kind 5 only as the current row", {open_row(4), near}, nullptr, "11"},
      {"kind 1: a dead target", {target}, dead_target, "2", 0, 1, 1},
      {"kind 1: a live target", {target}, [](World& w) { spawn_test_thing(w, kClassCreature, 3, 0x100, 0x100); }, "1"},
      {"kind 1: a target beyond the pool", {gone}, nullptr, "2", 0, 1, 1},
      {"kind 1: no target named", {absent}, nullptr, "1"},
      {"kind 2: dead and homeless", {kill}, dead_target, "2", 0, 1, 1},
      {"kind 3: the seat's own wizard", {open_row(3, 0)}, nullptr, "1"},
      {"kind 3: another wizard, no rival left", {open_row(3, 5)}, nullptr, "2", 0, 1, 1},
      {"kind 7: a group beyond the list", {open_row(7, 999)}, nullptr, "2", 0, 1, 1},
      {"kind 7: a group with creatures",
       {open_row(7, 0)},
       [](World& w) { w.g.mob_chains.chains.assign(1, std::vector<uint16_t>{5}); },
       "1"},
      {"kind 8: no other seat in the game", {open_row(8)}, nullptr, "2", 0, 1, 1},
      {"kind 8: another seat contends", {open_row(8)}, [](World& w) { add_seat(w, 4); }, "1"},
      {"kind 9: only every sixteenth frame", {open_row(9, 0)}, [](World& w) { w.vn2_turn = 17; }, "1"},
      {"kind 9: an empty chain on frame 32", {open_row(9, 0)}, [](World& w) { w.vn2_turn = 32; }, "2", 0, 1, 1},
      {"kind above 9 is skipped", {open_row(10)}, nullptr, "1"},
  };
  for (const Vn2Case& c : cases) {
    World w = make_test_world({.game = GameId::vn2, .pool_slots = 32});
    add_test_vaskel(w, 0, 0x4000, 0x4000);
    w.objectives = c.rows;
    if (c.setup) c.setup(w);
    check_vn2_objective(w, 0);
    EXPECT_EQ(states_of(w), c.states) << c.name;
    EXPECT_EQ(w.objective_index, c.index) << c.name;
    EXPECT_EQ(w.won[0], c.won) << c.name;
    EXPECT_EQ(w.level_end_countdown, c.countdown) << c.name;
  }
}

TEST(SimObjectives, SecondGameIndexMovesToTheFirstOpenRow) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 32});
  add_test_vaskel(w, 0, 0x4000, 0x4000);
  w.objectives = {open_row(4), open_row(4), open_row(4)};
  w.objective_index = 1;
  w.objectives[1].pulse = 1;
  check_vn2_objective(w, 0);
  EXPECT_EQ(states_of(w), "121");
  EXPECT_EQ(w.objective_index, 0u);  // back to the first open row
  EXPECT_EQ(w.level_end_countdown, 1);
  w.level_end_countdown = 0;
  w.objectives[0].pulse = 1;
  w.objectives[2].pulse = 1;
  check_vn2_objective(w, 0);
  EXPECT_EQ(w.won[0], 1);
  EXPECT_EQ(w.level_end_countdown, 1);
  EXPECT_EQ(w.objective_index, 0u);
}

std::string pause_report() {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 32});
  add_test_vaskel(w, 0, 0x4000, 0x4000);
  w.objectives = {open_row(4)};
  w.objectives[0].pulse = 1;
  w.objective_pause = 5;
  std::string out;
  for (int i = 0; i < 6; ++i) {
    check_vn2_objective(w, 0);
    out += std::to_string(w.objective_pause) + states_of(w) + " ";
  }
  // A seat that has already won leaves the pause as it is only with the switch set.
  w.objective_pause = 3;
  check_vn2_objective(w, 0);
  return out + "won:" + std::to_string(w.objective_pause);
}

TEST(DISABLED_SimObjectivesChild, Pause) { child_report(pause_report()); }

TEST(SimObjectives, SecondGamePause) {
  EXPECT_EQ(pause_report(), "41 31 21 11 01 02 won:2");
  const auto r = run_child_test("DISABLED_SimObjectivesChild.Pause", {{"RUV_NO_VN2_OBJECTIVE_PAUSE_HEAD", "1"}});
  EXPECT_EQ(r.out, "41 31 21 11 01 02 won:3\n");
}

// ---- Through the world tick ----

// A first-game world whose seat 0 rides its vaskel and owns a castle (level 1) of each purse,
// registered as the level set-up registers them; the objective percentage and a run of 3.
struct Vn1ObjectiveWorld {
  World w = make_test_world({.game = GameId::vn1, .pool_slots = 32});
  std::vector<TickInput> inputs = std::vector<TickInput>(1);
  Vn1ObjectiveWorld(uint16_t pct, std::initializer_list<int32_t> castles) {
    ruv::test::install_castle_shapes(w, {ruv::test::solid_test_shape(3, 3, 7)});  // the castles step
    add_test_vaskel(w, 0, 0x4000, 0x4000);
    uint16_t x = 0x6000;
    for (const int32_t mana : castles) {
      const uint16_t c = *spawn_test_thing(w, kClassWizard, 2, x, 0x6000);
      w.g.ent[c].id24 = w.g.human_tag[0];
      w.g.ent[c].f26 = 1;
      w.g.ent[c].f140 = mana;
      x = static_cast<uint16_t>(x + 0x1000);
    }
    rebuild_castle_table(w);
    w.vn1_objective_pct = pct;
    w.g.chassis.win_streak_ticks = 3;
  }
  void tick() {
    const Entity& v = w.g.ent[w.vn1_seat_vaskels[0]];
    inputs[0].pose = TickPose{v.x, v.y, v.z, v.f30, 0, 0};
    world_tick_core(w, inputs);
  }
};

// The seat's holding: by default its castle's purse (one castle: 300 of the census total 1600,
// 18 per cent), with RUV_NO_VN1_OBJECTIVE_TAIL the census's owned mana of all its castles (600:
// 37 per cent). Against 25 per cent the streak of one tick tells them apart.
std::string holding_report() {
  Vn1ObjectiveWorld o(25, {300, 300});
  o.tick();
  return "total=" + std::to_string(o.w.mana_census_total) + " streak=" + std::to_string(o.w.win_streak[0]);
}

TEST(DISABLED_SimObjectivesChild, Holding) { child_report(holding_report()); }

TEST(SimObjectivesTick, FirstGameHoldingIsTheCastleOrTheCensusByTheTailSwitch) {
  EXPECT_EQ(run_child_test("DISABLED_SimObjectivesChild.Holding", {}).out, "total=1600 streak=0\n");
  EXPECT_EQ(run_child_test("DISABLED_SimObjectivesChild.Holding", {{"RUV_NO_VN1_OBJECTIVE_TAIL", "1"}}).out,
            "total=1600 streak=1\n");
}

// A seat that met the objective (600 of 1600 against 30 per cent) for five ticks has won on the
// fourth; then a mana ball of 5000 drops its share. By default the streak goes on being counted
// past the latch and falls to 0; with RUV_NO_VN1_WIN_STREAK_PAST_LATCH it stays as it was. The
// latch stays either way.
std::string past_latch_report() {
  Vn1ObjectiveWorld o(30, {600});
  std::string out;
  for (int t = 0; t < 5; ++t) o.tick();
  out += "won=" + std::to_string(o.w.won[0]) + " streak=" + std::to_string(o.w.win_streak[0]);
  const uint16_t ball = *spawn_mana_ball(o.w, 0x2000, 0x2000, 0);
  o.w.g.ent[ball].f140 = 5000;
  o.tick();
  return out + " then won=" + std::to_string(o.w.won[0]) + " streak=" + std::to_string(o.w.win_streak[0]);
}

TEST(DISABLED_SimObjectivesChild, PastLatch) { child_report(past_latch_report()); }

TEST(SimObjectivesTick, FirstGameStreakPastTheLatchByItsSwitch) {
  EXPECT_EQ(run_child_test("DISABLED_SimObjectivesChild.PastLatch", {}).out, "won=1 streak=3 then won=1 streak=0\n");
  EXPECT_EQ(run_child_test("DISABLED_SimObjectivesChild.PastLatch", {{"RUV_NO_VN1_WIN_STREAK_PAST_LATCH", "1"}}).out,
            "won=1 streak=3 then won=1 streak=3\n");
}

// A second-game world of seat 0 on its vaskel, one objective row, ticked as the game ticks it:
// the rows are checked in the tick tail.
struct Vn2ObjectiveWorld {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 32});
  std::vector<TickInput> inputs = std::vector<TickInput>(1);
  explicit Vn2ObjectiveWorld(const ObjectiveRow& row) {
    add_test_vaskel(w, 0, 0x4000, 0x4000);
    w.objectives = {row};
  }
  void tick() {
    const Entity& v = w.g.ent[w.vn2_seat_vaskels[0]];
    inputs[0].pose = TickPose{v.x, v.y, v.z, v.f30, 0, 0};
    world_tick_core(w, inputs);
  }
  // A thing that takes no step of its own in the walk: a class-3 model-5 entity, or an effect in
  // state 56.
  uint16_t still_thing(uint8_t class64 = kClassWizard, uint8_t model = 5) {
    const uint16_t t = *spawn_test_thing(w, class64, model, 0x2000, 0x2000);
    if (class64 == kClassEffect) w.g.ent[t].f70 = 56;
    return t;
  }
};

ObjectiveRow target_row(uint8_t kind, uint16_t target, uint32_t key = 0) {
  ObjectiveRow r = open_row(kind, key);
  r.target_tag = 1;
  r.target = target;
  return r;
}

// Kinds 1 (destroy) and 2 (kill) by the state of their target after a tick, by default and with
// RUV_NO_VN2_OBJECTIVE_DEATH_LITERAL: the row's state (1 open, 2 complete) for each case.
std::string death_literal_report() {
  struct Case {
    const char* what;
    uint8_t kind;
    std::function<uint16_t(Vn2ObjectiveWorld&)> target;  // the target index; the row's key is 77
  };
  const Case cases[] = {
      {"1 finished (reaped)", 1,
       [](Vn2ObjectiveWorld& o) {
         const uint16_t t = o.still_thing();
         o.w.g.ent[t].w146 = 77;
         o.w.g.ent[t].flags |= kEntHidden;
         return t;
       }},
      {"1 slot taken by another", 1,
       [](Vn2ObjectiveWorld& o) {
         const uint16_t t = o.still_thing();
         o.w.g.ent[t].w146 = 78;
         return t;
       }},
      {"1 dead", 1,
       [](Vn2ObjectiveWorld& o) {
         const uint16_t t = o.still_thing();
         o.w.g.ent[t].w146 = 77;
         o.w.g.ent[t].act_life = -1;
         return t;
       }},
      {"2 dead with a home", 2,
       [](Vn2ObjectiveWorld& o) {
         const uint16_t t = o.still_thing(kClassEffect, 78);
         o.w.g.ent[t].act_life = -1;
         o.w.g.ent[t].f46 = 1;
         return t;
       }},
      {"2 dead and homeless", 2,
       [](Vn2ObjectiveWorld& o) {
         const uint16_t t = o.still_thing();
         o.w.g.ent[t].act_life = -1;
         return t;
       }},
      {"2 beyond the pool", 2, [](Vn2ObjectiveWorld&) { return uint16_t{500}; }},
      {"2 finished (reaped)", 2,
       [](Vn2ObjectiveWorld& o) {
         const uint16_t t = o.still_thing();
         o.w.g.ent[t].flags |= kEntHidden;
         return t;
       }},
  };
  std::string out;
  for (const Case& c : cases) {
    Vn2ObjectiveWorld o(open_row(c.kind));
    o.w.objectives[0] = target_row(c.kind, c.target(o), 77);
    o.tick();
    out += std::string(c.what) + "=" + std::to_string(o.w.objectives[0].state) + "; ";
  }
  return out;
}

TEST(DISABLED_SimObjectivesChild, DeathLiteral) { child_report(death_literal_report()); }

TEST(SimObjectivesTick, SecondGameTargetRowsByTheDeathSwitch) {
  EXPECT_EQ(run_child_test("DISABLED_SimObjectivesChild.DeathLiteral", {}).out,
            "1 finished (reaped)=1; 1 slot taken by another=1; 1 dead=2; 2 dead with a home=1; "
            "2 dead and homeless=2; 2 beyond the pool=1; 2 finished (reaped)=1; \n");
  EXPECT_EQ(run_child_test("DISABLED_SimObjectivesChild.DeathLiteral", {{"RUV_NO_VN2_OBJECTIVE_DEATH_LITERAL", "1"}}).out,
            "1 finished (reaped)=2; 1 slot taken by another=2; 1 dead=2; 2 dead with a home=2; "
            "2 dead and homeless=2; 2 beyond the pool=2; 2 finished (reaped)=2; \n");
}

// Kind 3 is met only when no second-game rival of that wizard number stands undefeated.
TEST(SimObjectivesTick, SecondGameDefeatWizardWaitsForTheRival) {
  for (const bool defeated : {false, true}) {
    Vn2ObjectiveWorld o(open_row(3, 4));
    o.w.g.assets.rings = ruv::test::chebyshev_rings();
    const size_t r = ruv::test::spawn_test_vn2_rival(o.w, 4, 80, 80);
    if (defeated) o.w.vn2_rivals[r].banished |= 1;
    o.tick();
    EXPECT_EQ(o.w.objectives[0].state, defeated ? 2 : 1) << defeated;
    EXPECT_EQ(o.w.won[0], defeated ? 1 : 0) << defeated;
  }
}

// Kind 9 (the current row) waits while a building of its chain stands: the chain of type 2 is
// 2 -> 5 (byte 3 of the building parameters), so a building of type 5 holds it and one of type 3
// does not. The row is tested only on ticks whose frame counter (advanced before the walk) is a
// multiple of 16: from 0, the sixteenth.
TEST(SimObjectivesTick, SecondGameBuildingChainWaitsForItsBuildings) {
  for (const uint8_t type : {5, 3}) {
    Vn2ObjectiveWorld o(open_row(9, 2));
    o.w.g.assets.bldgprm.assign(6, BldgParam{});
    o.w.g.assets.bldgprm[2].link = 5;
    const uint16_t building = o.still_thing(kClassEffect, 45);
    o.w.g.ent[building].f71 = type;
    for (int t = 0; t < 15; ++t) o.tick();
    EXPECT_EQ(o.w.objectives[0].state, 1) << int{type};
    o.tick();
    EXPECT_EQ(o.w.objectives[0].state, type == 5 ? 1 : 2) << int{type};
  }
}

TEST(SimObjectives, AnyContendingSeat) {
  World w = make_test_world({.game = GameId::vn1, .pool_slots = 32});
  for (const uint8_t wizard : {1, 2, 3}) ASSERT_TRUE(add_seat(w, wizard).has_value());
  w.player[1].banished = 1;
  w.player[2].state = 2;  // dead, no castle: eliminated
  SeatCursor cursor{0, 4};
  EXPECT_TRUE(any_contending_seat(cursor, 0, w));
  EXPECT_EQ(cursor.current, 4);
  SeatCursor rest{0, 3};
  EXPECT_FALSE(any_contending_seat(rest, 0, w));
  EXPECT_EQ(rest.current, 3);
  // A dead seat with a castle still contends.
  const uint16_t c = *spawn_test_thing(w, kClassWizard, 2, 0x5000, 0x5000);
  w.g.castle_reg[2] = c;
  SeatCursor again{0, 3};
  EXPECT_TRUE(any_contending_seat(again, 0, w));
  EXPECT_EQ(again.current, 3);
}

}  // namespace

}  // namespace objectives_test
