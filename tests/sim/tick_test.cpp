#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "sim/engine/entity.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/human_drive.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/tick.hpp"
#include "sim/engine/tick_dispatch.hpp"
#include "sim/engine/tick_trace.hpp"
#include "sim/engine/tick_support.hpp"
#include "sim/engine/drive_probes.hpp"
#include "sim/vn1/spells.hpp"
#include "sim/engine/creature_steps.hpp"
#include "sim/engine/arith.hpp"
#include "sim/session_world.hpp"
#include "sim/vn2/castle.hpp"
#include "sim/vn2/stagevars.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace tick_test {

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;
using ruv::test::TestWorldSpec;

// What one tick did, as the observer heard it: phase labels, and the things stepped (slot and
// handler) in order, with the things' own steps replaced by the recorder.
struct Recording {
  std::vector<std::string> phases;
  std::vector<std::pair<uint16_t, std::string>> steps;
};

Recording tick_recorded(World& w, std::span<TickInput> inputs,
                        const std::function<void(World&, uint16_t)>& on_step = nullptr) {
  Recording rec;
  auto on_phase = [&](std::string_view label) { rec.phases.emplace_back(label); };
  auto record_step = [&](World& world, uint16_t slot, std::string_view name) {
    rec.steps.emplace_back(slot, std::string(name));
    if (on_step) on_step(world, slot);
  };
  const FnRef<void(std::string_view)> phase = on_phase;
  const FnRef<void(World&, uint16_t, std::string_view)> step = record_step;
  const TickObserver observer{&phase, &step};
  world_tick_core(w, inputs, &observer);
  return rec;
}

std::vector<TickInput> one_input(uint8_t seat = 0) {
  std::vector<TickInput> inputs(1);
  inputs[0].seat = seat;
  inputs[0].context.seat = seat;
  return inputs;
}

// ---- Phase order ----

TEST(SimTickPhases, FirstGameOrderWithTheVaskelDispatchAtItsSlot) {
  World w = make_test_world({.game = GameId::vn1, .pool_slots = 6});
  ASSERT_EQ(spawn_test_thing(w, kClassCreature, 1, 100, 100), 1);
  ASSERT_EQ(add_test_vaskel(w, 0, 300, 300), 2);
  ASSERT_EQ(spawn_test_thing(w, kClassSwitch, 0, 500, 500), 3);
  auto inputs = one_input();
  const uint8_t counters[3] = {thing(w.g, 1).f63, thing(w.g, 2).f63, thing(w.g, 3).f63};
  const Recording r = tick_recorded(w, inputs);
  const std::vector<std::string> expected = {
      "tick-top reap",
      "tick-head passes (chains/duel/hate/mana/objective/casts/stagevar)",
      "awake_pass",
      "slot 1 (5,1) f70=0",
      "vaskel_dispatch (vn1 mail/flight/wizard/regen, slot 2)",
      "slot 3 (11,0) f70=0",
      "post-walk vaskel (native anchor)",
      "post-walk mail drains (xp/steal)",
      "tick tail (player mail/mortality/timers/ending)",
      "tick end",
  };
  EXPECT_EQ(r.phases, expected);
  // The vaskel takes no class step and no frame step; the others one each.
  const std::vector<std::pair<uint16_t, std::string>> steps = {{1, "tick_vn1_creature"}, {3, "vn1_switch"}};
  EXPECT_EQ(r.steps, steps);
  // The walk advances each stepped thing's tick counter by one.
  EXPECT_EQ(thing(w.g, 1).f63, uint8_t(counters[0] + 1));
  EXPECT_EQ(thing(w.g, 2).f63, counters[1]);
  EXPECT_EQ(thing(w.g, 3).f63, uint8_t(counters[2] + 1));
  EXPECT_EQ(thing(w.g, 1).frame88, 0);
}

TEST(SimTickPhases, SecondGameVaskelDispatchAndNoInputs) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 5});
  ASSERT_EQ(add_test_vaskel(w, 0, 300, 300), 1);
  ASSERT_EQ(spawn_test_thing(w, kClassEffect, 7, 100, 100), 2);
  auto inputs = one_input();
  Recording r = tick_recorded(w, inputs);
  ASSERT_GE(r.phases.size(), 5u);
  EXPECT_EQ(r.phases[3], "vaskel_dispatch (vn2, slot 1)");
  EXPECT_EQ(r.phases[4], "slot 2 (10,7) f70=0");

  // No inputs: the world word still steps once, and every fixed phase runs.
  World empty = make_test_world({.game = GameId::vn2, .pool_slots = 3});
  const uint32_t before = empty.g.rand;
  r = tick_recorded(empty, {});
  EXPECT_EQ(empty.g.rand, before * 9377u + 9439u);
  EXPECT_EQ(r.phases.front(), "tick-top reap");
  EXPECT_EQ(r.phases.back(), "tick end");
  EXPECT_EQ(r.phases.size(), 7u);
}

// ---- The walk ----

TEST(SimTickWalk, ThingsMadeDuringTheWalkStepOnlyAboveTheWalkPoint) {
  World w = make_test_world({.game = GameId::vn1, .pool_slots = 8});
  // Slot 2 is freed before the tick; the step of slot 3 makes two things: one in slot 2 (below the
  // walk point: first stepped next tick) and one in slot 4 (above it: stepped this tick).
  ASSERT_EQ(spawn_test_thing(w, kClassCreature, 1, 10, 10), 1);
  ASSERT_EQ(spawn_test_thing(w, kClassCreature, 1, 10, 10), 2);
  ASSERT_EQ(spawn_test_thing(w, kClassCreature, 1, 10, 10), 3);
  free_thing_slot(w, 2);
  bool made_low = false, made_high = false;
  auto on_step = [&](World& world, uint16_t slot) {
    if (slot == 3 && !made_low) {
      made_low = true;
      EXPECT_EQ(spawn_test_thing(world, kClassCreature, 2, 10, 10), 2);  // below: next tick
      EXPECT_EQ(spawn_test_thing(world, kClassCreature, 2, 10, 10), 4);  // above: this tick
      made_high = true;
    }
  };
  auto inputs = one_input();
  Recording r = tick_recorded(w, inputs, on_step);
  ASSERT_TRUE(made_high);
  std::vector<uint16_t> slots;
  for (const auto& s : r.steps) slots.push_back(s.first);
  EXPECT_EQ(slots, (std::vector<uint16_t>{1, 3, 4}));
  r = tick_recorded(w, inputs);
  slots.clear();
  for (const auto& s : r.steps) slots.push_back(s.first);
  EXPECT_EQ(slots, (std::vector<uint16_t>{1, 2, 3, 4}));
}

TEST(SimTickWalk, HiddenThingsAreReapedAtTheTickTopBeforeAnyStep) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 6});
  const auto a = spawn_test_thing(w, kClassEffect, 7, 10, 10);  // state 30: removed by its step
  const auto b = spawn_test_thing(w, kClassCreature, 1, 10, 10);
  thing(w.g, *a).f70 = 30;
  thing(w.g, *b).flags |= kEntHidden;
  auto inputs = one_input();
  world_tick_core(w, inputs);
  EXPECT_EQ(thing(w.g, *b).class64, 0) << "reaped at the tick top";
  EXPECT_NE(thing(w.g, *a).flags & kEntHidden, 0u) << "state 30 only sets the removal flag";
  EXPECT_EQ(thing(w.g, *a).class64, kClassEffect);
  world_tick_core(w, inputs);
  EXPECT_EQ(thing(w.g, *a).class64, 0) << "freed at the next reap";
}

TEST(SimTickWalk, FrameCountersAndTheCaveDripCadence) {
  // In a cave the drip is considered when the counter reaches a multiple of 8: two more steps of
  // the world word on those ticks. The living seat's step then stirs the word once more, adding
  // the counter.
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 4, .cave = true});
  w.g.t.angle.assign(w.g.t.angle.size(), 0x08);  // all covered: no drip is made, only considered
  auto inputs = one_input();
  for (uint32_t t = 1; t <= 16; ++t) {
    const uint32_t before = w.g.rand;
    world_tick_core(w, inputs);
    EXPECT_EQ(w.vn2_turn, t);
    const uint32_t once = before * 9377u + 9439u;
    const uint32_t drip = t % 8 == 0 ? once * 87928129u + 88518942u : once;
    const uint32_t expected = drip * 9377u + 9439u + t;
    EXPECT_EQ(w.g.rand, expected) << "tick " << t;
  }
  World v1 = make_test_world({.game = GameId::vn1, .pool_slots = 4});
  world_tick_core(v1, inputs);
  EXPECT_EQ(v1.vn2_turn, 1u);
  EXPECT_EQ(v1.vn1_frame, 1u);
}

// ---- Dispatch table ----

TEST(SimTickDispatch, HandlerByGameClassModelAndState) {
  struct Case {
    GameId game;
    uint8_t class64, model, state;
    std::string_view handler;
  };
  const Case cases[] = {
      {GameId::vn1, 2, 0, 0, "apply_scenery_damage_mail"},
      {GameId::vn1, 2, 4, 9, "mark_thing_grounded"},
      {GameId::vn1, 2, 4, 6, "tick_scenery_state6"},
      {GameId::vn1, 2, 4, 1, ""},
      {GameId::vn1, 3, 2, 0, "tick_vn1_castle"},
      {GameId::vn1, 3, 3, 0, "tick_vn1_balloon"},
      {GameId::vn1, 3, 1, 0, "tick_vn1_rival"},
      {GameId::vn1, 3, 4, 0, ""},
      {GameId::vn1, 4, 0, 0, ""},
      {GameId::vn1, 5, 3, 2, "tick_vn1_creature"},
      {GameId::vn1uf, 9, 0, 0, "tick_vn1_shot"},
      {GameId::vn1, 10, 45, 52, "register_vn1_house_hit"},
      {GameId::vn1, 10, 44, 52, "tick_vn1_effect"},
      {GameId::vn1, 10, 45, 53, "collapse_castle_footprint"},
      {GameId::vn1, 10, 0, 56, "tick_grounded_countdown"},
      {GameId::vn1, 10, 0, 57, "hatch_vn1_creature"},
      {GameId::vn1, 10, 0, 43, "tick_feature_thing"},
      {GameId::vn1, 10, 0, 86, "tick_feature_thing"},
      {GameId::vn1, 10, 0, 36, "tick_teleport_pad"},
      {GameId::vn1, 10, 39, 41, "tick_vn1_effect"},
      {GameId::vn1, 11, 0, 0, "vn1_switch"},
      {GameId::vn1, 12, 3, 200, "tick_vn1_spell_thing"},
      {GameId::vn1, 14, 0, 6, ""},
      {GameId::vn1, 15, 0, 0, ""},
      {GameId::vn2, 2, 0, 6, "tick_scenery_state6"},
      {GameId::vn2, 2, 0, 0, "tick_vn2_scenery"},
      {GameId::vn2, 3, 0, 0, "tick_vn2_rival"},
      {GameId::vn2, 3, 2, 0, "tick_castle"},
      {GameId::vn2, 3, 3, 0, "tick_castle_balloon"},
      {GameId::vn2, 5, 10, 80, "tick_vn2_mob"},
      {GameId::vn2, 9, 0, 0, "tick_vn2_projectile_mobs"},
      {GameId::vn2, 10, 0, 0, "tick_vn2_fire"},
      {GameId::vn2, 10, 0, 51, "apply_building_patch"},
      {GameId::vn2, 10, 0, 31, "remove"},
      {GameId::vn2, 10, 0, 54, "remove"},
      {GameId::vn2, 10, 0, 56, ""},
      {GameId::vn2, 10, 0, 82, ""},
      {GameId::vn2, 10, 39, 41, "tick_vn1_effect"},  // mana ball
      {GameId::vn2, 10, 0, 85, "tick_vn1_effect"},
      {GameId::vn2, 10, 0, 69, "trigger_cell_riser"},
      {GameId::vn2, 10, 63, 68, "trigger_cell_riser"},
      {GameId::vn2, 10, 45, 68, ""},  // the citadel the devour reads
      {GameId::vn2, 10, 0, 79, "hatch_summon"},
      {GameId::vn2, 10, 0, 80, "decay_roster_thing_life"},
      {GameId::vn2, 10, 0, 96, "tick_cave_carve"},
      {GameId::vn2, 10, 44, 99, "paint_castle_growth"},
      {GameId::vn2, 10, 0, 88, "tick_cave_thing"},
      {GameId::vn2, 10, 0, 99, "tick_feature_thing"},
      {GameId::vn2, 10, 44, 36, "tick_teleport_pad"},
      {GameId::vn2, 11, 31, 12, "vn2_switch"},
      {GameId::vn2, 12, 0, 0, "tick_vn1_spell_thing"},
      {GameId::vn2, 14, 0, 6, "tick_riser"},
      {GameId::vn2, 14, 0, 7, "tick_caves"},
      {GameId::vn2, 14, 0, 9, "ground"},
      {GameId::vn2, 14, 0, 10, "scroll"},
      {GameId::vn2, 14, 0, 11, ""},
      {GameId::vn2, 15, 3, 9, "tick_vn2_spell_token"},
      {GameId::vn2, 1, 0, 0, ""},
  };
  for (const Case& c : cases) {
    World w = make_test_world({.game = c.game, .pool_slots = 2});
    Entity e;
    e.class64 = c.class64;
    e.model65 = c.model;
    e.f70 = c.state;
    EXPECT_EQ(thing_handler(w, e).name, c.handler)
        << to_string(c.game) << " class " << int(c.class64) << " model " << int(c.model) << " state " << int(c.state);
  }
}

// Every row of the walk's tables names a step of the rules: no class, model or state of either game
// reaches a stand-in.
TEST(SimTickDispatch, NoRowNamesAStandIn) {
  for (const GameId game : {GameId::vn1, GameId::vn1uf, GameId::vn2}) {
    World w = make_test_world({.game = game, .pool_slots = 2});
    Entity e;
    for (int class64 = 0; class64 < 16; ++class64)
      for (int model = 0; model < 64; ++model)
        for (int state = 0; state < 256; ++state) {
          e.class64 = static_cast<uint8_t>(class64);
          e.model65 = static_cast<uint8_t>(model);
          e.f70 = static_cast<uint8_t>(state);
          const std::string_view name = thing_handler(w, e).name;
          if (name.find("pending") != std::string_view::npos || name.find("not_built") != std::string_view::npos)
            ADD_FAILURE() << to_string(game) << " class " << class64 << " model " << model << " state " << state
                          << ": " << name;
        }
  }
}

// ---- Tick tail ----

TEST(SimTickTail, LevelEndCountdown) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 3});
  w.objective_index = 2;
  w.level_end_countdown = 1;
  auto inputs = one_input();
  std::vector<uint8_t> seen;
  for (int t = 1; t <= 210; ++t) {
    w.g.sounds.clear();
    world_tick_core(w, inputs);
    seen.push_back(w.level_end_countdown);
    if (t == 7) {
      ASSERT_EQ(w.level_end_countdown, 8);
      ASSERT_EQ(w.g.sounds.size(), 1u);
      EXPECT_EQ(w.g.sounds[0].sound, 41);
      EXPECT_EQ(w.speech_cue.present, 0);
    }
    if (t == 8) {
      ASSERT_EQ(w.g.sounds.size(), 1u);
      EXPECT_EQ(w.g.sounds[0].sound, 61);
      EXPECT_EQ(w.speech_cue, (OptByte{1, 3}));
    }
  }
  EXPECT_EQ(seen[198], 200);
  EXPECT_EQ(seen[199], 0);
  EXPECT_EQ(seen[209], 0);
  // The transitions by value.
  const std::pair<uint8_t, uint8_t> table[] = {{0, 0}, {1, 2}, {6, 7}, {9, 10}, {199, 200}, {200, 0}, {201, 202}, {255, 0}};
  for (auto [from, to] : table) EXPECT_EQ(next_level_end_countdown(from), to) << int(from);
}

TEST(SimTickTail, FirstGameNeverCountsTheLevelEnd) {
  World w = make_test_world({.game = GameId::vn1, .pool_slots = 3});
  w.level_end_countdown = 5;
  auto inputs = one_input();
  world_tick_core(w, inputs);
  EXPECT_EQ(w.level_end_countdown, 5);
}

// ---- Cave drip cells ----

TEST(SimTickCaveDrip, CandidateSearch) {
  TerrainPlanes planes = ruv::test::flat_planes(0, true);
  // Heading 0 points toward -y: the base point is ten cells up from (128, 128) -> cell (128, 118).
  EXPECT_EQ(cave_drip_cell(planes, 128 * 256, 128 * 256, 0, 10, 10), (DripCell{128, 118}));
  // Wrapping at the map edge.
  EXPECT_EQ(cave_drip_cell(planes, 0, 0, 0, 0, 0), (DripCell{246, 236}));
  // A covered first candidate and r1 <= 8: 11 columns to the right.
  planes.angle[ruv::test::map_cell(120, 110)] = 0x08;
  EXPECT_EQ(cave_drip_cell(planes, 128 * 256, 128 * 256, 0, 2, 2), (DripCell{131, 110}));
  // r1 > 8: the rows below, first at column c - 10.
  planes.type[ruv::test::map_cell(127, 110)] = 5;
  EXPECT_EQ(cave_drip_cell(planes, 128 * 256, 128 * 256, 0, 9, 2), (DripCell{118, 111}));
  // r2 > 18: nothing after the first candidates fail.
  planes.type[ruv::test::map_cell(127, 127)] = 5;
  EXPECT_EQ(cave_drip_cell(planes, 128 * 256, 128 * 256, 0, 9, 19), std::nullopt);
}

// ---- Seat readers and charges ----

TEST(SimTickSeats, ChargesAndDebits) {
  struct Case {
    GameId game;
    int32_t mana, income;
    uint32_t amount;
    bool charge;  // charge_seat_mana, else queue_seat_mana_debit
    uint8_t grant;
    int32_t mana_after, income_after;
  };
  const Case cases[] = {
      {GameId::vn2, 300, 0, 500, true, 0, 0, -200},
      {GameId::vn2, 300, 0, 100, true, 0, 200, 0},
      {GameId::vn1, 300, 0, 500, true, 0, 300, -500},
      {GameId::vn1, 300, 7, 0x90000000u, true, 0, 300, 7 - INT32_MAX},
      {GameId::vn1, 300, 120, 50, false, 0, 300, -50},
      {GameId::vn1, 300, -30, 50, false, 0, 300, -80},
      {GameId::vn2, 300, 120, 50, false, 1, 300, 120},
  };
  for (const Case& c : cases) {
    World w = make_test_world({.game = c.game, .pool_slots = 4});
    add_test_vaskel(w, 0, 10, 10);
    set_seat_mana(w, 0, c.mana);
    w.player[0].income = c.income;
    w.grant_mode = c.grant;
    if (c.charge) {
      charge_seat_mana(w, 0, c.amount);
    } else {
      queue_seat_mana_debit(w, 0, c.amount);
    }
    EXPECT_EQ(seat_mana_mirrored(w, 0), c.mana_after) << c.amount;
    EXPECT_EQ(w.player[0].income, c.income_after) << c.amount;
  }
}

TEST(SimTickSeats, EffectiveSeatRecord) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 4});
  SeatRecord& r = w.player[0];
  r.teleport_tag = 2;
  r.teleport_x = 5;
  r.teleport_z = -3;
  w.mana_census_total = 777;
  w.lost = 1;
  // Without a vaskel: the record, the teleport point normalised, census and lost from the world.
  SeatRecord expected = r;
  expected.teleport_tag = 0;
  expected.teleport_x = 0;
  expected.teleport_z = 0;
  expected.census = 777;
  expected.lost = 1;
  EXPECT_EQ(effective_seat_record(w, 0), expected);
  r.teleport_x = 99;
  EXPECT_EQ(effective_seat_record(w, 0), expected) << "absent points differing in their words copy alike";

  // With a vaskel: life, mana, capacity, state, shield bytes and killer from the vaskel.
  const auto v = add_test_vaskel(w, 0, 10, 10);
  Entity& e = thing(w.g, *v);
  e.act_life = 42;
  e.f140 = 43;
  e.f136 = 44;
  e.f70 = 2;
  e.flags |= kEntShield | kEntVn2Shield;
  e.f38 = 9;
  const SeatRecord m = effective_seat_record(w, 0);
  EXPECT_EQ(m.life, 42);
  EXPECT_EQ(m.mana, 43);
  EXPECT_EQ(m.mana_capacity, 44);
  EXPECT_EQ(m.state, 1);
  EXPECT_EQ(m.flag14, 1);
  EXPECT_EQ(m.shield, 1);
  EXPECT_EQ(m.f38, 9);
  EXPECT_FALSE(seat_is_dead(w, 0));
  e.f70 = 1;  // neither 0, 2 nor 3: the record's state
  r.state = 2;
  EXPECT_EQ(effective_seat_record(w, 0).state, 2);
  EXPECT_TRUE(seat_is_dead(w, 0));
  EXPECT_EQ(seat_pose(w, 0), 10u | 10u << 16);
}

TEST(DISABLED_SimTickChild, ManaRecordReport) {
  World w = make_test_world({.game = GameId::vn1, .pool_slots = 4});
  const auto v = add_test_vaskel(w, 0, 10, 10);
  thing(w.g, *v).f140 = 5;
  w.player[0].mana = 6;
  ruv::test::child_report(std::to_string(effective_seat_record(w, 0).mana));
}

TEST(SimTickSeats, ManaOnRecordSwitchKeepsTheRecordsMana) {
  EXPECT_EQ(run_child_test("DISABLED_SimTickChild.ManaRecordReport", {}).out, "5\n");
  EXPECT_EQ(run_child_test("DISABLED_SimTickChild.ManaRecordReport", {{"RUV_NO_HUMAN_MANA_ON_RECORD", "1"}}).out, "6\n");
}

// ---- Mana census ----

TEST(DISABLED_SimTickChild, CensusTotalReport) {
  World w = make_test_world({.game = GameId::vn1, .pool_slots = 6});
  for (int i = 0; i < 3; ++i) {
    const auto c = spawn_test_thing(w, kClassCreature, 1, 10, 10);
    thing(w.g, *c).f140 = 0x60000000;
  }
  world_tick_core(w, {});
  ruv::test::child_report(std::to_string(w.mana_census_total));
}

TEST(SimTickCensus, WorldTotalWrapsUnlessSwitched) {
  // 1000 + 3 x 0x60000000 = 0x1200003E8: wraps to 1000 + 0x20000000; saturates with the switch.
  EXPECT_EQ(run_child_test("DISABLED_SimTickChild.CensusTotalReport", {}).out, "536871912\n");
  EXPECT_EQ(run_child_test("DISABLED_SimTickChild.CensusTotalReport", {{"RUV_NO_VN1_MANA_CENSUS_WRAP", "1"}}).out,
            "4294967295\n");
}

TEST(SimTickCensus, OwnersAreCredited) {
  World w = make_test_world({.game = GameId::vn1, .pool_slots = 8});
  const auto v = add_test_vaskel(w, 0, 10, 10);
  const uint16_t tag = w.g.human_tag[0];
  ruv::test::install_castle_shapes(w, {ruv::test::solid_test_shape(2, 2, 1)});
  const auto castle = spawn_test_thing(w, kClassWizard, 2, 10, 10);
  thing(w.g, *castle).id24 = tag;
  thing(w.g, *castle).f140 = 400;
  thing(w.g, *castle).f70 = 4;  // standing
  const auto house = spawn_test_thing(w, kClassEffect, 45, 10, 10);
  thing(w.g, *house).id24 = tag;
  thing(w.g, *house).f140 = 300;
  const auto hidden = spawn_test_thing(w, kClassCreature, 1, 10, 10);
  thing(w.g, *hidden).f140 = 5000;
  thing(w.g, *hidden).flags |= kEntHidden;  // reaped before the census
  const auto pet = spawn_test_thing(w, kClassCreature, 1, 10, 10);
  thing(w.g, *pet).id24 = *castle;  // owned by another entity: credited to its capacity
  thing(w.g, *pet).f140 = -50;      // negative counts as 0
  const auto other = spawn_test_thing(w, kClassCreature, 1, 10, 10);
  thing(w.g, *other).id24 = *castle;
  thing(w.g, *other).f140 = 25;
  auto inputs = one_input();
  world_tick_core(w, inputs);
  EXPECT_EQ(w.mana_census_total, 1000u + 400 + 300 + 25);
  EXPECT_EQ(thing(w.g, *v).f136, 1000 + 400 + 300);
  EXPECT_EQ(w.player[0].owned_mana, 700);
  EXPECT_EQ(w.g.banked_houses[0], 300u);
  EXPECT_EQ(thing(w.g, *castle).f136, 25);
}

TEST(SimTickCensus, SecondGameRivalsCountIntoTheirCeiling) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 8});
  const uint16_t wizard = *spawn_test_thing(w, kClassWizard, 1, 10, 10);
  w.vn2_rivals.resize(1);
  RivalVn2& r = w.vn2_rivals[0];
  r.wizard = wizard;
  r.wizard_number = 2;
  r.purse = 300;
  r.max_purse = 9000;  // reset to 1000 before the count
  const auto castle = spawn_test_thing(w, kClassWizard, 2, 10, 10);
  thing(w.g, *castle).id24 = wizard;
  thing(w.g, *castle).f140 = 400;
  const auto pet = spawn_test_thing(w, kClassCreature, 1, 10, 10);
  thing(w.g, *pet).id24 = wizard;
  thing(w.g, *pet).f140 = 25;
  world_tick_core(w, {});
  EXPECT_EQ(w.mana_census_total, 1u + 400 + 25);
  EXPECT_EQ(r.max_purse, 1000 + 400 + 25);
  EXPECT_EQ(thing(w.g, wizard).f136, 1000 + 400 + 25);
  // The rival's own tick then reads its purse back from its wizard's mana, 0 here.
  EXPECT_EQ(r.purse, thing(w.g, wizard).f140);
  EXPECT_EQ(w.g.rival_banked_houses, (std::array<uint32_t, 8>{}));
}

// ---- Tick head: second-game seat top and the casting pass ----

TEST(SimTickHead, SecondGameRespawn) {
  // A dead seat asking to respawn comes back at its castle; a live one is left alone; a dead one
  // without a castle among two seats is not respawned (banished).
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 8, .ground = 2});
  append_seat_rows(w, 1);
  const auto v = add_test_vaskel(w, 0, 100, 100, 500);
  add_test_vaskel(w, 1, 900, 900, 500);
  const auto castle = spawn_test_thing(w, kClassWizard, 2, 5120, 7680, 64);
  thing(w.g, *castle).id24 = w.g.human_tag[0];
  for (uint8_t s : {0, 1}) {
    set_seat_state(w, s, 2);
    set_seat_life(w, s, -1);
  }
  set_seat_mana(w, 0, 5);
  std::vector<TickInput> inputs(2);
  for (uint8_t s : {0, 1}) {
    inputs[s].seat = s;
    inputs[s].context.seat = s;
    inputs[s].buttons.respawn = true;
    inputs[s].pose = TickPose{static_cast<uint16_t>(s == 0 ? 100 : 900), static_cast<uint16_t>(s == 0 ? 100 : 900), 500};
  }
  world_tick_core(w, inputs);
  EXPECT_EQ(seat_state(w, 0), 0);
  EXPECT_EQ(seat_life_mirrored(w, 0), 10000);
  EXPECT_EQ(seat_mana_mirrored(w, 0), 1000);
  EXPECT_EQ(w.pending_respawn[0], (PendingRespawn{1, 20.0f, 30.0f, 0.25f}));
  EXPECT_EQ(w.player[0].grace, 99) << "100 at the respawn, then the seat's own mail drain of the tick";
  (void)v;
  EXPECT_EQ(seat_state(w, 1), 2);
  EXPECT_EQ(w.lost, 0);
}

// A respawn makes the truce of the rivals on the wizard chain (only theirs) with the seat's
// wizard; with RUV_NO_VN2_HUMAN_RESPAWN_TRUCE the hate stays.
void respawn_among_rivals(std::vector<uint16_t>& hates) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 64, .ground = 2});
  add_test_vaskel(w, 0, 100, 100, 500);
  const auto castle = spawn_test_thing(w, kClassWizard, 2, 5120, 7680, 64);
  thing(w.g, *castle).id24 = w.g.human_tag[0];
  const uint8_t wizard = w.g.human_seat[0];
  const size_t on_chain = ruv::test::spawn_test_vn2_rival(w, 3, 40, 40);
  const size_t off_chain = ruv::test::spawn_test_vn2_rival(w, 4, 60, 60);
  w.g.wiz_chain.ids = {0xFFFF, w.g.rival_ents[3]};
  w.g.wiz_chain.cursor = 2;
  for (const size_t r : {on_chain, off_chain}) w.vn2_rivals[r].hate[wizard] = 60000;
  set_seat_state(w, 0, 2);
  set_seat_life(w, 0, -1);
  auto inputs = one_input();
  inputs[0].buttons.respawn = true;
  inputs[0].pose = TickPose{100, 100, 500};
  world_tick_core(w, inputs);
  EXPECT_EQ(seat_state(w, 0), 0);
  hates = {w.vn2_rivals[on_chain].hate[wizard], w.vn2_rivals[off_chain].hate[wizard]};
}

TEST(DISABLED_SimTickChild, RespawnTruceReport) {
  std::vector<uint16_t> hates;
  respawn_among_rivals(hates);
  ruv::test::child_report(std::to_string(hates[0]) + " " + std::to_string(hates[1]));
}

TEST(SimTickHead, SecondGameRespawnTruce) {
  // The rivals' own tick drifts the hate a little after the respawn in the same tick.
  std::vector<uint16_t> hates;
  respawn_among_rivals(hates);
  ASSERT_EQ(hates.size(), 2u);
  EXPECT_LE(hates[0], 40927);
  EXPECT_GT(hates[0], 40000);
  EXPECT_GT(hates[1], 59000) << "the rival off the chain keeps its hate";
  const std::string kept =
      run_child_test("DISABLED_SimTickChild.RespawnTruceReport", {{"RUV_NO_VN2_HUMAN_RESPAWN_TRUCE", "1"}}).out;
  EXPECT_GT(std::stoi(kept), 59000) << kept;
}

// A second-game seat without a vaskel earns its mana in the tick head, by where it stood last
// tick: at its castle the castle rate, away the plain one.
TEST(SimTickHead, SecondGameSeatWithoutAVaskelEarnsAtItsCastle) {
  std::vector<int32_t> income;
  for (const uint16_t at : {uint16_t{0x6000}, uint16_t{0x2000}}) {
    World w = make_test_world({.game = GameId::vn2, .pool_slots = 16});
    const uint16_t castle = *ruv::test::spawn_test_thing(w, kClassWizard, 2, 0x6000, 0x6000, 0);
    w.g.castle_reg[w.g.human_seat[0]] = castle;
    w.g.ent[castle].id24 = w.g.human_tag[0];
    w.g.ent[castle].f80 = w.g.ent[castle].f82 = 512;  // the castle's box
    w.g.ent[castle].f84 = 300;
    set_seat_position(w, 0, SeatPoint{at, at, 0});
    w.player[0].mana_capacity = 400000;
    w.player[0].income = 0;
    auto inputs = one_input();
    inputs[0].pose = TickPose{at, at, 0, 0, 0, 0};
    world_tick_core(w, inputs);
    income.push_back(w.player[0].income);
  }
  EXPECT_GT(income[0], income[1]) << "the castle's rate";
  EXPECT_EQ(income[1], 100);
}

TEST(SimTickHead, ButtonEdgesAndSecondGameSuicide) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 4});
  add_test_vaskel(w, 0, 100, 100, 500);
  auto inputs = one_input();
  const bool levels[] = {false, true, true, false, true};
  std::vector<int> edges;
  for (bool level : levels) {
    inputs[0].buttons.fire_left = level;
    inputs[0].buttons.fire_right = level;
    world_tick_core(w, inputs);
    edges.push_back(inputs[0].fire_left_edge * 10 + inputs[0].fire_right_edge);
  }
  EXPECT_EQ(edges, (std::vector<int>{0, 11, 0, 0, 11}));
  EXPECT_EQ(inputs[0].alive, 1);
  inputs[0].buttons.suicide = true;
  w.g.sounds.clear();
  world_tick_core(w, inputs);
  EXPECT_EQ(seat_life_mirrored(w, 0), -1);
  EXPECT_EQ(inputs[0].was_alive, 1);
  EXPECT_EQ(inputs[0].alive, 0);
  EXPECT_EQ(seat_state(w, 0), 1) << "the bare write leaves the state to the seat rules: its regeneration starts the dying";
}

// ---- Support routines ----

TEST(SimTickSupport, SmallRoutines) {
  const std::tuple<uint8_t, uint8_t, uint8_t> breathe[] = {
      {15, 0, 0}, {5, 3, 1}, {3, 2, 3}, {10, 39, 3}, {10, 45, 3}, {10, 57, 3}, {10, 78, 3},
      {10, 76, 3}, {10, 77, 3}, {10, 40, 2}, {2, 0, 2}, {9, 39, 2}};
  for (auto [c, m, want] : breathe) EXPECT_EQ(thing_breathe_category(c, m), want) << int(c) << "," << int(m);

  SlotMap map{{1, 1}, {2, 2}, {3, 0}, {4, 9}};
  countdown_map_values(map);
  EXPECT_EQ(map, (SlotMap{{2, 1}, {4, 8}}));

  std::vector<std::pair<uint16_t, uint8_t>> rows{{1, 1}, {2, 2}, {3, 3}};
  EXPECT_EQ(remove_row_at(rows, 2), (std::pair<uint16_t, uint8_t>{3, 3}));
  EXPECT_EQ(rows, (std::vector<std::pair<uint16_t, uint8_t>>{{1, 1}, {2, 2}}));
  EXPECT_EQ(remove_row_at(rows, 0), (std::pair<uint16_t, uint8_t>{1, 1}));
  EXPECT_EQ(rows, (std::vector<std::pair<uint16_t, uint8_t>>{{2, 2}}));

  // The HUD's markers: the current row and each row's kind and state (not its item or pulse).
  World w = make_test_world({.game = GameId::vn2});
  w.objectives = {ObjectiveRow{.pulse = 9, .kind = 3, .state = 2, .item = 7},
                  ObjectiveRow{.pulse = 8, .kind = 5, .state = 1, .item = 6}};
  w.objective_index = 1;
  const MarkerIds ids = collect_marker_ids(w);
  EXPECT_EQ(ids.counter, 1u);
  EXPECT_EQ(ids.rows, (std::vector<std::pair<uint8_t, uint8_t>>{{3, 2}, {5, 1}}));
}

TEST(DISABLED_SimTickChild, OrbBreatheReport) {
  ruv::test::child_report(std::to_string(thing_breathe_category(10, 77)));
}

TEST(SimTickSupport, OrbBreatheSwitch) {
  EXPECT_EQ(run_child_test("DISABLED_SimTickChild.OrbBreatheReport", {{"RUV_NO_ORB_BREATHE_HOME", "1"}}).out, "2\n");
}

TEST(SimTickSupport, InputListsAndChainIterators) {
  World w = make_test_world({.game = GameId::vn1, .pool_slots = 12});
  append_seat_rows(w, 1);
  add_test_vaskel(w, 0, 100, 200, 30);
  add_test_vaskel(w, 1, 300, 400, 50);
  std::vector<TickInput> inputs(2);
  inputs[0].seat = 0;
  inputs[1].seat = 1;
  inputs[1].seat_state = 2;
  EXPECT_TRUE(collect_inputs_without_vaskel(w, inputs).empty());
  thing(w.g, w.vn1_seat_vaskels[1]).model65 = 1;  // no longer a vaskel
  EXPECT_EQ(collect_inputs_without_vaskel(w, inputs), (std::vector<uint16_t>{w.vn1_seat_vaskels[1]}));
  EXPECT_EQ(collect_live_input_poses(w, inputs), (std::vector<SeatPositionRow>{{0, {100, 200, 30}}}));

  reset_mob_chains(w.g.mob_chains, 20);
  w.g.mob_chains.chains[3] = {5};
  w.g.mob_chains.chains[16] = {6};
  w.g.mob_chains.chains[7] = {7};
  w.g.mob_chains.cursors[7] = 0;  // cut to nothing: a bucket, not a row
  std::vector<uint32_t> rows_seen, buckets_seen;
  ModelCursor rows{0, 11, 16};
  while (next_nonempty_row(rows, w)) rows_seen.push_back(rows.model);
  ModelCursor buckets{0, 11, 16};
  while (next_nonempty_bucket(buckets, w)) buckets_seen.push_back(buckets.model);
  EXPECT_EQ(rows_seen, (std::vector<uint32_t>{3, 16}));
  EXPECT_EQ(buckets_seen, (std::vector<uint32_t>{3, 7, 16}));
}

TEST(SimTickSupport, CastleTokenOfWizard) {
  World w = make_test_world({.game = GameId::vn1, .pool_slots = 8});
  add_test_vaskel(w, 0, 10, 10);
  const uint16_t tag = w.g.human_tag[0];
  const auto hidden = spawn_test_thing(w, kClassVn1Spell, 16, 10, 10);
  thing(w.g, *hidden).flags |= kEntHidden;
  const auto visible = spawn_test_thing(w, kClassVn1Spell, 16, 10, 10);
  thing(w.g, *visible).id24 = tag;
  w.player[0].ring_tokens[16] = *hidden;
  // The seat's own token answers, usable or not, even with another usable token in the pool.
  EXPECT_EQ(castle_token_of_wizard(w, tag), (SeatSlot{false, *hidden}));
  // A wizard without a seat: the pool's first usable token it owns.
  thing(w.g, *visible).id24 = 77;
  EXPECT_EQ(castle_token_of_wizard(w, 77), (SeatSlot{true, *visible}));
  EXPECT_EQ(castle_token_of_wizard(w, 78), (SeatSlot{}));
}

// A rival's castle that was hit drops a level in the tick and reprices its owner's Create Castle
// token (level 2: vn1_castle_token_price(2), and a hundred-and-first of it as its mana). The owner
// is a rival: its own token when usable; when that one is hidden (and reaped at the tick top), the
// pool's first usable castle token of the rival's wizard.
TEST(SimTickSupport, ARivalsCastleRepricesItsCastleToken) {
  for (const bool own_hidden : {false, true}) {
    World w = ruv::test::make_test_rival_run_world(4);  // a castle of level 4 stands with f26 3
    const RivalVn1& rival = w.rivals.at(1);
    uint16_t castle = 0;
    for (size_t i = 1; i < w.g.ent.size(); ++i)
      if (w.g.ent[i].class64 == kClassWizard && w.g.ent[i].model65 == 2 && w.g.ent[i].id24 == rival.wizard)
        castle = static_cast<uint16_t>(i);
    ASSERT_NE(castle, 0);
    ASSERT_EQ(thing(w.g, castle).f26, 3);
    thing(w.g, castle).f70 = 6;  // hit
    const uint16_t own = rival.tokens[16];
    ASSERT_NE(own, 0);
    uint16_t expected = own;
    if (own_hidden) {
      thing(w.g, own).flags |= kEntHidden;
      expected = *spawn_vn1_spell_token(w, 16, 216, 1000, 1000, 0);
      thing(w.g, expected).id24 = rival.wizard;
    }
    std::vector<TickInput> inputs = one_input();
    const Entity& v = thing(w.g, w.vn1_seat_vaskels[0]);
    inputs[0].pose = TickPose{v.x, v.y, v.z, v.f30, 0, 0};
    world_tick_core(w, inputs);
    EXPECT_EQ(thing(w.g, castle).f26, 2) << own_hidden;
    const Entity& t = thing(w.g, expected);
    EXPECT_EQ(t.f136, vn1_castle_token_price(2)) << own_hidden;
    EXPECT_EQ(t.f140, vn1_castle_token_price(2) / 101) << own_hidden;
  }
}

TEST(SimTickWalk, MidWalkSnapshotRequest) {
  World w = make_test_world({.game = GameId::vn1, .pool_slots = 5});
  const auto a = spawn_test_thing(w, kClassScenery, 4, 10, 10);
  const uint8_t counter = thing(w.g, *a).f63;
  w.snapshot_request = SnapshotRequest{1, 9};  // beyond the pool: stays armed
  world_tick_core(w, {});
  EXPECT_EQ(w.snapshot_request.armed, 1);
  EXPECT_FALSE(w.midwalk_snapshot.has_value());
  w.snapshot_request = SnapshotRequest{1, 2};  // taken before slot 2's step, after slot 1's
  world_tick_core(w, {});
  EXPECT_EQ(w.snapshot_request.armed, 0);
  ASSERT_TRUE(w.midwalk_snapshot.has_value());
  EXPECT_EQ(w.midwalk_snapshot->size(), 5u);
  EXPECT_EQ((*w.midwalk_snapshot)[*a].f63, uint8_t(counter + 2));
}

TEST(SimTickPostWalk, OnlyTheFirstCitadelDevoursShots) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 10});
  const auto low = spawn_test_thing(w, kClassEffect, 45, 1000, 1000);
  const auto high = spawn_test_thing(w, kClassEffect, 45, 30000, 30000);
  for (auto b : {low, high}) {
    thing(w.g, *b).f70 = 68;
    thing(w.g, *b).f80 = thing(w.g, *b).f82 = 100;
  }
  const auto near_low = spawn_test_thing(w, kClassShot, 2, 1000 + 5219, 1000);
  const auto too_far = spawn_test_thing(w, kClassShot, 2, 1000 + 5220, 1000);
  const auto near_high = spawn_test_thing(w, kClassShot, 4, 30000, 30000);
  const auto other_kind = spawn_test_thing(w, kClassShot, 3, 1000, 1000);
  // State 254: the shot tick leaves these shots alone, so only the devour moves them.
  for (auto s : {near_low, too_far, near_high, other_kind}) thing(w.g, *s).f70 = 254;
  world_tick_core(w, {});
  EXPECT_NE(thing(w.g, *near_low).flags & kEntHidden, 0u);
  EXPECT_EQ(thing(w.g, *too_far).flags & kEntHidden, 0u);
  EXPECT_EQ(thing(w.g, *near_high).flags & kEntHidden, 0u);
  EXPECT_EQ(thing(w.g, *other_kind).flags & kEntHidden, 0u);
}

TEST(SimTickSeats, DriveProbes) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 3, .ground = 3});
  EXPECT_EQ(drive_height_probe(w, 500, 500), 96);
  for (uint16_t x : {0, 300, 65535}) EXPECT_EQ(drive_ceiling_height(w, x, x), std::nullopt);
  World cave = make_test_world({.game = GameId::vn2, .pool_slots = 3, .cave = true});
  EXPECT_EQ(drive_ceiling_height(cave, 500, 500), 255 * 32 - 384);
  w.g.t.type.assign(w.g.t.type.size(), 8);  // blocked everywhere
  EXPECT_FALSE(drive_line_of_sight(w, {0, 0, 0}, {2000, 0, 0}).clear);
  w.ghost_option = 1;
  EXPECT_TRUE(drive_line_of_sight(w, {0, 0, 0}, {2000, 0, 0}).clear);
}

// ---- Traces (child processes: the switches are read once per process) ----

// Three ticks of a first-game world: a scenery thing at slot 1 whose only change is its frame
// counter, mana drained from seat 0 at ticks 0 and 1, the wake trace switched on for tick 1 only.
// Prints what the tick wrote to standard error.
TEST(DISABLED_SimTickChild, TraceReport) {
  World w = make_test_world({.game = GameId::vn1, .pool_slots = 4});
  const auto s = spawn_test_thing(w, kClassScenery, 4, 10, 10);
  thing(w.g, *s).f70 = 1;
  auto inputs = one_input();
  inputs[0].pose = TickPose{100, 200, 0, 0, 0, 0};
  testing::internal::CaptureStderr();
  for (uint64_t t = 0; t < 3; ++t) {
    set_trace_tick(t);
    if (t == 1) setenv("RUV_WAKE_TRACE", "", 1);
    if (t == 2) unsetenv("RUV_WAKE_TRACE");
    if (t < 2) w.g.vn2_player_drain[0] = t == 0 ? 100 : 50;
    world_tick_core(w, inputs);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  size_t start = 0;
  while (start < err.size()) {
    const size_t end = err.find('\n', start);
    ruv::test::child_report(err.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

TEST(SimTickTrace, WatchAndWakeLines) {
  const std::string wake = "[wake t=1] refs=[(100, 200)] prev=(100, 200, 0)\n";
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string out;
  };
  const Case cases[] = {
      {{}, wake},
      // The walk's tick counter changes every tick: shown only when asked for by name.
      {{{"RUV_WRITE_TRACE", "1"}}, wake},
      {{{"RUV_WRITE_TRACE", "1:f63"}},
       "WRITE t=0 slot 1 f63 1 -> 2  by slot 1 (2,4) f70=1\n" + wake +
           "WRITE t=1 slot 1 f63 2 -> 3  by slot 1 (2,4) f70=1\n"
           "WRITE t=2 slot 1 f63 3 -> 4  by slot 1 (2,4) f70=1\n"},
      {{{"RUV_WRITE_TRACE", "1:frame88"}}, wake},
      {{{"RUV_WRITE_TRACE", "3"}}, wake},  // a free slot all along
      // The seat's step (post-walk) sets its life step and regains 100 mana a tick from the second
      // tick on; its mail drain counts the respawn grace down; the mana drain follows.
      {{{"RUV_PLIFE_TRACE", "0-5"}},
       "PLIFE t=0 life_rate 0 -> 5  by post-walk vaskel (native anchor)\n"
       "PLIFE t=0 grace 100 -> 99  by post-walk vaskel (native anchor)\n"
       "PLIFE t=0 mana 1000 -> 900  by post-walk mail drains (xp/steal)\n" + wake +
           "PLIFE t=1 mana 900 -> 1000  by post-walk vaskel (native anchor)\n"
           "PLIFE t=1 grace 99 -> 98  by post-walk vaskel (native anchor)\n"
           "PLIFE t=1 mana 1000 -> 950  by post-walk mail drains (xp/steal)\n"
           "PLIFE t=2 mana 950 -> 1000  by post-walk vaskel (native anchor)\n"
           "PLIFE t=2 grace 98 -> 97  by post-walk vaskel (native anchor)\n"},
      // Outside the range nothing is printed, but the snapshot follows the values.
      {{{"RUV_PLIFE_TRACE", "1-1"}},
       wake + "PLIFE t=1 mana 900 -> 1000  by post-walk vaskel (native anchor)\n"
              "PLIFE t=1 grace 99 -> 98  by post-walk vaskel (native anchor)\n"
              "PLIFE t=1 mana 1000 -> 950  by post-walk mail drains (xp/steal)\n"},
  };
  for (const Case& c : cases) {
    const auto r = run_child_test("DISABLED_SimTickChild.TraceReport", c.env);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.out) << (c.env.empty() ? "" : c.env[0].first + "=" + c.env[0].second);
  }
}

// ---- Diff of entity fields ----

TEST(SimTickTrace, DiffThingFields) {
  Entity a, b;
  EXPECT_TRUE(diff_thing_fields(a, b).empty());
  b.f63 = 4;
  EXPECT_TRUE(diff_thing_fields(a, b).empty());
  EXPECT_EQ(diff_thing_fields(a, b, "f63"), (std::vector<FieldDiff>{{"f63", 0, 4}}));
  b.act_life = -5;
  b.z = -7;
  b.mail2.amt = -1;
  b.mail2.src = 12;
  b.rand = 0xFFFFFFFFu;
  const std::vector<FieldDiff> expected = {
      {"rand", 0, 0xFFFFFFFF}, {"act_life", 0, -5}, {"z", 0, -7}, {"mail2.amt", 0, 0xFFFFFFFF}, {"mail2.src", 0, 12}};
  EXPECT_EQ(diff_thing_fields(a, b), expected);
  EXPECT_EQ(diff_thing_fields(a, b, "z"), (std::vector<FieldDiff>{{"z", 0, -7}}));
  b.f2e = 3;
  EXPECT_EQ(diff_thing_fields(a, b, "lease2e"), (std::vector<FieldDiff>{{"f2e", 0, 3}}));
  EXPECT_TRUE(diff_thing_fields(a, b, "lease").empty());
}


// ---- The tick entry ----

TEST(SimWorldTick, EmptyEntriesRunTheCoreOnce) {
  World w = make_test_world({.game = GameId::vn1, .pool_slots = 3});
  const uint32_t before = w.g.rand;
  world_tick(w, {});
  EXPECT_EQ(w.g.rand, before * 9377u + 9439u);
  EXPECT_EQ(w.vn1_frame, 1u);
}

TEST(SimWorldTick, PublishesThePoseRowOfASeatWithoutVaskel) {
  World w = make_test_world({.game = GameId::vn1, .pool_slots = 3});
  SeatPose pose;
  pose.x = 1000;
  pose.y = 2000;
  pose.z = 300;
  pose.yaw = 5;
  pose.aim_pitch = 7;
  pose.act_speed = 0;
  SeatTickEntry entry;
  entry.drive.pose = &pose;
  w.speed_request[0] = OptPair16{1, 3000, 0};
  world_tick(w, std::span<SeatTickEntry>(&entry, 1));
  const CastPose& row = w.vn1_cast_pose[0];
  EXPECT_EQ(row, (CastPose{pose.x, pose.y, pose.z, pose.yaw, pose.aim_pitch, 3000}))
      << "a pending speed cast shows in the published row at once";
  EXPECT_EQ(pose.act_speed, 3000) << "the seat drive applies the speed request to the session's pose";
  EXPECT_EQ(w.speed_request[0].tag, 0);
  EXPECT_EQ(w.seat_fallback[0], (SeatPoint{pose.x, pose.y, pose.z}));
}

TEST(SimWorldTick, InputsFromEntries) {
  float pending = 2047.0f * 2.0f * 3.14159265f / 2048.0f;
  FlightController fc;
  fc.pending_yaw = &pending;
  SeatPose a, b;
  a.yaw = 1;
  a.x = 11;
  b.yaw = 9;
  b.act_speed = -4;
  SeatTickEntry entries[2];
  entries[0].seat = 1;
  entries[0].drive.pose = &a;
  entries[0].drive.controller = &fc;
  entries[0].commands.cheat = 3;
  entries[1].seat = 0;
  entries[1].drive.pose = &b;
  const auto inputs = build_tick_inputs(entries);
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(yaw_to_heading(pending), 2047);
  EXPECT_EQ(inputs[0].pose, (TickPose{11, 0, 0, 0, 0, 0}));
  EXPECT_EQ(inputs[0].seat, 1);
  EXPECT_EQ(inputs[0].context.seat, 1);
  EXPECT_EQ(inputs[0].buttons.cheat, 3);
  EXPECT_EQ(inputs[0].controller, &entries[0].drive);
  EXPECT_EQ(inputs[1].pose, (TickPose{0, 0, 0, 9, 0, -4}));
  EXPECT_EQ(inputs[1].alive + inputs[1].dead + inputs[1].fire_left_edge + inputs[1].pinned, 0);
}

// After the tick core the session's pose is loaded back from the seat's vaskel (position, and the
// heading less the flight model's pending turn; in the first game also the aim pitch), except for a
// seat flown by a controller row in a first-game world; the first game's vaskel then carries the
// published yaw and aim pitch. A thing stepped after the seat moves and turns the vaskel, so the
// load back shows.
TEST(SimWorldTick, LoadBackFromTheVaskelAndTheFirstGameVaskelAim) {
  constexpr uint16_t kAt = 100 * 256;
  constexpr uint16_t kMovedX = kAt + 5000, kMovedY = kAt + 700;
  constexpr int16_t kMovedZ = 1500;
  constexpr uint16_t kMovedHeading = 777, kMovedPitch = 33;
  struct Case {
    const char* name;
    GameId game;
    bool controller_row;
    bool flight_model;  // a pending turn of one heading unit; the seat flies dead (no flight step)
    bool loaded_back;
  };
  const Case cases[] = {
      {"first game", GameId::vn1, false, false, true},
      {"first game, flight model", GameId::vn1, false, true, true},
      {"first game, controller row", GameId::vn1, true, false, false},
      {"second game, controller row", GameId::vn2, true, false, true},
  };
  for (const Case& c : cases) {
    World w = c.game == GameId::vn2 ? ruv::test::make_vn2_test_world()
                                    : make_test_world({.game = c.game, .pool_slots = 40});
    const uint16_t vaskel = *add_test_vaskel(w, 0, kAt, kAt, 1000);
    const uint16_t mover = *spawn_test_thing(w, kClassCreature, 1, kAt + 9000, kAt, 0);
    ASSERT_GT(mover, vaskel) << c.name;
    SeatPose pose{0, static_cast<uint16_t>(kAt + 3000), kAt, 1000, 0, 0, 0, 0, 0, 40, 40, 0, 0};
    ControllerRow crow;
    uint8_t flag = 0;
    float pending = 3.14159265f / 1024.0f;
    FlightState state;
    FlightController fc;
    fc.pending_yaw = &pending;
    fc.state = &state;
    SeatTickEntry entry;
    entry.drive.pose = &pose;
    entry.drive.flag_cell = &flag;
    if (c.controller_row) entry.drive.controller_row = &crow;
    if (c.flight_model) {
      entry.drive.controller = &fc;
      entry.drive.controls.dead = true;
    }
    const int32_t offset = c.flight_model ? yaw_to_heading(pending) : 0;
    ASSERT_EQ(offset, c.flight_model ? 1 : 0);
    bool moved = false;
    auto on_step = [&](World& world, uint16_t slot, std::string_view) {
      if (slot != mover) return;
      Entity& v = thing(world.g, vaskel);
      v.x = kMovedX;
      v.y = kMovedY;
      v.z = kMovedZ;
      v.f30 = kMovedHeading;
      v.f32 = kMovedPitch;
      moved = true;
    };
    const FnRef<void(World&, uint16_t, std::string_view)> step = on_step;
    const TickObserver observer{nullptr, &step};
    world_tick(w, std::span<SeatTickEntry>(&entry, 1), &observer);
    ASSERT_TRUE(moved) << c.name;

    if (c.loaded_back) {
      EXPECT_EQ(pose.x, kMovedX) << c.name;
      EXPECT_EQ(pose.y, kMovedY) << c.name;
      EXPECT_EQ(pose.z, kMovedZ) << c.name;
      EXPECT_EQ(pose.yaw, (kMovedHeading - offset) & 0x7FF) << c.name;
      if (c.game != GameId::vn2) {
        EXPECT_EQ(pose.aim_pitch, kMovedPitch) << c.name;
      }
    } else {
      EXPECT_NEAR(pose.x, kAt + 3000, 400) << c.name << ": the seat flies on from its own pose";
    }
    const CastPose& row = w.vn1_cast_pose[0];
    const auto published_yaw = static_cast<uint16_t>((pose.yaw + offset) & 0x7FF);
    const auto speed = static_cast<uint16_t>(pose.act_speed);
    EXPECT_EQ(row, (CastPose{pose.x, pose.y, pose.z, published_yaw, pose.aim_pitch, speed})) << c.name;
    const Entity& v = thing(w.g, vaskel);
    if (c.game != GameId::vn2) {
      EXPECT_EQ(v.f30, published_yaw) << c.name << ": the vaskel carries the published yaw";
      EXPECT_EQ(v.f32, pose.aim_pitch) << c.name << ": and the aim pitch";
    } else {
      EXPECT_EQ(v.f30, kMovedHeading) << c.name << ": a second-game vaskel keeps its own heading";
    }
  }
}

// The tick head runs the stage pass in a second-game world: a go-to-point creature at its point
// goes on to its next row, and the stalker of a creature that died is released, in one tick.
TEST(SimWorldTick, SecondGameStageRowsAdvanceAtTheTickHead) {
  World w = ruv::test::make_vn2_test_world();
  w.table.assign(4, LevelTableRow{});
  const uint16_t walker = *ruv::test::place_test_vn2_mob(w, 3, 59, 40 * 256 + 2000, 50 * 256 - 2000, 0);
  const uint16_t stalker = *ruv::test::place_test_vn2_mob(w, 1, 59, 100 * 256, 120 * 256, 0);
  const uint16_t prey = *ruv::test::place_test_vn2_mob(w, 2, 59, 110 * 256, 120 * 256, 0);
  w.g.ent[walker].w146 = 1;
  w.g.ent[stalker].w146 = 2;
  w.g.ent[prey].w146 = 3;
  // Row 1: go to cell (40, 50), then row 3; row 2: stalk level thing 3; row 3: a leash at (40, 50).
  const auto at_40_50 = uint32_t{40} | uint32_t{50} << 16;
  load_stage_vars(w, std::vector<uint64_t>{0, pack_stage_record(1, 3, 1, 0, at_40_50), pack_stage_record(3, 0, 2, 0, 3),
                                           pack_stage_record(2, 0, 0, 0, at_40_50)});
  ASSERT_EQ(w.g.ent[walker].site_z, 1);
  ASSERT_EQ(w.g.ent[stalker].site_z, 3);
  ASSERT_EQ(w.vn2_stagevars.rows[2].watched, prey);
  w.g.ent[prey].act_life = -1;
  world_tick(w, {});
  EXPECT_EQ(w.g.ent[walker].site_z, 2);
  ASSERT_TRUE(find_stage_watch(w, walker).has_value());
  EXPECT_EQ(w.vn2_stagevars.watches[*find_stage_watch(w, walker)].row, 3);
  EXPECT_EQ(w.vn2_stagevars.rows[3].trigger_count, 1);
  EXPECT_NE(w.vn2_stagevars.rows[2].flags & 0x04, 0) << "the row of a dead creature fires";
  EXPECT_EQ(w.g.ent[stalker].site_z, 0);
  EXPECT_FALSE(find_stage_watch(w, stalker).has_value());
}

// ---- Seat requests of the tick head and the post-walk seats ----

// A spell-level request (spell, level) sets the seat's cap for the spell, at most 2, with sound
// 14; a spell beyond the game's range changes nothing and plays nothing.
TEST(SimTickHead, SpellLevelRequestSetsTheCapWithASound) {
  struct Case {
    GameId game;
    uint8_t spell, level;
    int cap;  // -1: no cap written
  };
  const Case cases[] = {{GameId::vn1, 4, 7, 2},  {GameId::vn1, 23, 1, 1}, {GameId::vn1, 24, 1, -1},
                        {GameId::vn2, 25, 1, 1}, {GameId::vn2, 3, 0, 0},  {GameId::vn2, 26, 2, -1}};
  for (const Case& c : cases) {
    World w = make_test_world({.game = c.game, .pool_slots = 4});
    add_test_vaskel(w, 0, 100, 100);
    auto& caps = w.vn2_book.level_caps[0];
    auto& book_caps = w.vn2_book.books[0].level_cap;
    caps.fill(3);  // no cap is ever 3: every write shows
    book_caps.fill(3);
    auto inputs = one_input();
    inputs[0].pose = TickPose{100, 100, 0};
    inputs[0].buttons.spell_ring = std::array<uint8_t, 2>{c.spell, c.level};
    tick_recorded(w, inputs);
    size_t sounds = 0;
    for (const SoundRequest& r : w.g.sounds) sounds += r.sound == 14 && r.flag == 1 ? 1 : 0;
    EXPECT_EQ(sounds, c.cap < 0 ? 0u : 1u) << int(c.spell);
    std::vector<int> written;
    for (size_t i = 0; i < book_caps.size(); ++i) {
      const uint8_t v = is_vn2(c.game) ? book_caps[i] : (i < caps.size() ? caps[i] : uint8_t{3});
      if (v != 3) written.push_back(static_cast<int>(i) * 10 + v);
    }
    EXPECT_EQ(written, c.cap < 0 ? std::vector<int>{} : std::vector<int>{c.spell * 10 + c.cap}) << int(c.spell);
  }
}

// Seat 0 owns two castles: a level-3 one in the lower slot, which a scan finds, and the level-1
// one that the castle register names. Report: the two castles' lives and the seat's surcharge.
TEST(DISABLED_SimTickChild, DemolishReport) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 8});
  add_test_vaskel(w, 0, 100, 100);
  const uint16_t scanned = *spawn_test_thing(w, kClassWizard, 2, 5000, 5000);
  const uint16_t registered = *spawn_test_thing(w, kClassWizard, 2, 9000, 9000);
  for (const auto& [castle, level] : {std::pair{scanned, 3}, std::pair{registered, 1}}) {
    thing(w.g, castle).id24 = w.g.human_tag[0];
    thing(w.g, castle).act_life = 500;
    thing(w.g, castle).f26 = static_cast<int16_t>(level);
  }
  w.g.castle_reg[w.g.human_seat[0]] = registered;
  auto inputs = one_input();
  inputs[0].pose = TickPose{100, 100, 0};
  inputs[0].buttons.demolish = true;
  tick_recorded(w, inputs);
  ruv::test::child_report(std::to_string(thing(w.g, scanned).act_life) + " " +
                          std::to_string(thing(w.g, registered).act_life) + " " +
                          std::to_string(w.castle_surcharge[0]));
}

TEST(SimTickHead, DemolishTakesTheRegisteredCastleAndMarksALevelOneCastle) {
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "500 -1 1\n"},
      {"RUV_NO_VN2_DEMOLISH_REGISTER", "-1 500 0\n"},
      {"RUV_NO_VN2_DEMOLISH_PHASE", "-1 500 0\n"},  // moved to the casts, which scan
  };
  for (const auto& [env, out] : cases) {
    std::vector<std::pair<std::string, std::string>> vars;
    if (env != nullptr) vars.emplace_back(env, "1");
    EXPECT_EQ(run_child_test("DISABLED_SimTickChild.DemolishReport", vars).out, out) << (env ? env : "default");
  }
}

// Only a first-game seat that is alive, has won and asks to respawn asks the application to leave.
TEST(SimTickPostWalk, ExitRequestOfAWinnerAskingToRespawn) {
  struct Case {
    GameId game;
    uint8_t won;
    bool respawn;
    uint8_t exit;
  };
  const Case cases[] = {{GameId::vn1, 1, true, 1},   {GameId::vn1, 0, true, 0}, {GameId::vn1, 1, false, 0},
                        {GameId::vn1uf, 1, true, 1}, {GameId::vn2, 1, true, 0}};
  for (const Case& c : cases) {
    World w = make_test_world({.game = c.game, .pool_slots = 4});
    add_test_vaskel(w, 0, 100, 100);
    w.won[0] = c.won;
    auto inputs = one_input();
    inputs[0].pose = TickPose{100, 100, 0};
    inputs[0].buttons.respawn = c.respawn;
    tick_recorded(w, inputs);
    EXPECT_EQ(w.exit_request, c.exit) << int(c.game) << " won " << int(c.won) << " respawn " << c.respawn;
  }
}

// The screen alert (kind, ticks, addressed flag, seat): the ticks count down in both games and
// the addressed flag goes with the last one; a flag without ticks stays.
TEST(SimTickTail, ScreenAlertCountsDownAndDropsItsAddress) {
  const auto alert = [](uint32_t kind, uint32_t ticks, uint32_t flag, uint32_t seat) {
    return kind | ticks << 8 | flag << 16 | seat << 24;
  };
  const std::vector<uint32_t> runs[] = {
      {alert(3, 2, 1, 1), alert(3, 1, 1, 1), alert(3, 0, 0, 1), alert(3, 0, 0, 1)},
      {alert(3, 0, 1, 1), alert(3, 0, 1, 1)},
      {alert(3, 1, 0, 0), alert(3, 0, 0, 0)},
  };
  for (const GameId game : {GameId::vn1, GameId::vn2}) {
    for (const auto& run : runs) {
      World w = make_test_world({.game = game, .pool_slots = 3});
      w.g.pal_flash = run[0];
      std::vector<uint32_t> seen{w.g.pal_flash};
      for (size_t t = 1; t < run.size(); ++t) {
        world_tick_core(w, {});
        seen.push_back(w.g.pal_flash);
      }
      EXPECT_EQ(seen, run) << int(game);
    }
  }
}

// ---- The original's duel grip ----

// One line per case: the grip row's state and ticks, then the pull's heading and strength.
TEST(DISABLED_SimTickChild, DuelGripReport) {
  struct Case {
    uint8_t class64, state;
    int32_t life;
    bool hidden;
    uint16_t gap, ticks;
    int16_t speed;
  };
  const Case cases[] = {
      {kClassWizard, 0, 100, false, 2000, 5, 32},    // (2000 - 1024) / (1024 / 48)
      {kClassWizard, 0, 100, false, 2000, 5, 0},     // speed taken as 16: at most 24
      {kClassWizard, 0, 100, false, 2000, 5, 2000},  // at most 80
      {kClassWizard, 0, 100, false, 500, 5, 32},     // inside the grip's distance: no pull
      {kClassWizard, 0, 100, false, 5119, 5, 32},
      {kClassWizard, 0, 100, false, 5120, 5, 32},    // too far: let go
      {kClassWizard, 0, 100, false, 2000, 999, 32},
      {kClassWizard, 0, 100, false, 2000, 1000, 32},
      {kClassWizard, 0, -1, false, 2000, 5, 32},
      {kClassWizard, 0, 100, true, 2000, 5, 32},
      {kClassCreature, 1, 100, false, 2000, 5, 32},
      {kClassCreature, 2, 100, false, 2000, 5, 32},
  };
  std::string out;
  for (const Case& c : cases) {
    World w = make_test_world({.game = GameId::vn1, .pool_slots = 6});
    add_test_vaskel(w, 0, 1000, 1000);
    const uint16_t partner =
        *spawn_test_thing(w, c.class64, c.class64 == kClassWizard ? 1 : 0, static_cast<uint16_t>(1000 + c.gap), 1000);
    Entity& p = thing(w.g, partner);
    p.f70 = c.state;
    p.act_life = c.life;
    if (c.hidden) p.flags |= kEntHidden;
    write_duel_grip(w.duel_grip[0], DuelGrip{1, partner, c.ticks, 1024});
    auto inputs = one_input();
    inputs[0].pose = TickPose{1000, 1000, 0, 0, 0, c.speed};
    tick_recorded(w, inputs);
    const DuelGrip g = read_duel_grip(w.duel_grip[0]);
    const DuelGripPull pull = w.duel_grip_pull[0];
    out += std::to_string(g.state) + " " + std::to_string(g.ticks) + " " + std::to_string(pull.heading) + " " +
           std::to_string(pull.pull) + ";";
  }
  ruv::test::child_report(out);
}

TEST(SimTickHead, OriginalDuelGripPullsTowardThePartner) {
  EXPECT_EQ(run_child_test("DISABLED_SimTickChild.DuelGripReport", {{"RUV_NO_VN1_DUEL_GRIP_EXACT", "1"}}).out,
            "1 6 512 46;1 6 512 23;1 6 512 80;1 6 512 0;1 6 512 48;0 5 0 0;1 1000 512 46;0 1000 0 0;"
            "0 5 0 0;0 5 0 0;1 6 512 46;0 5 0 0;\n");
  // By default the seat's own drive holds the grip; the tick head leaves it alone.
  EXPECT_EQ(run_child_test("DISABLED_SimTickChild.DuelGripReport", {}).out,
            "1 5 0 0;1 5 0 0;1 5 0 0;1 5 0 0;1 5 0 0;1 5 0 0;1 999 0 0;1 1000 0 0;"
            "1 5 0 0;1 5 0 0;1 5 0 0;1 5 0 0;\n");
}

// ---- The castle-cast latch ----

// A castle cast's row clears the charge of its caster's castle token: a seat's, or a rival's found
// by its wizard entity; a row of nobody's leaves every token alone.
TEST(SimTickWalk, CastleCastLatchClearsTheCastersCastleToken) {
  enum class Caster { seat, rival, nobody };
  for (const Caster caster : {Caster::seat, Caster::rival, Caster::nobody}) {
    World w = make_test_world({.game = GameId::vn2, .pool_slots = 64, .ground = 2});
    add_test_vaskel(w, 0, 100, 100);
    const size_t r = ruv::test::spawn_test_vn2_rival(w, 3, 40, 40);
    const uint16_t token = *spawn_test_thing(w, kClassVn2Token, 2, 3000, 3000);
    thing(w.g, token).f26 = 7;
    uint16_t tag = 0x7777;
    if (caster == Caster::seat) {
      w.vn2_book.books[0].tokens[2] = token;
      tag = w.g.human_tag[0];
    } else if (caster == Caster::rival) {
      w.vn2_rivals[r].book.tokens[2] = token;
      tag = w.vn2_rivals[r].wizard;
    }
    w.g.vn2_castle_lock_mail = {SeatMailRow{tag, 0, 0}};
    auto inputs = one_input();
    inputs[0].pose = TickPose{100, 100, 0};
    tick_recorded(w, inputs);
    EXPECT_TRUE(w.g.vn2_castle_lock_mail.empty());
    EXPECT_EQ(thing(w.g, token).f26, caster == Caster::nobody ? 7 : 0) << int(caster);
  }
}

// ---- The mana leech's rival ----

// The rival wizard that a mana leech named during the walk loses 14 of its purse after it (never
// below 0), and the leech word is cleared; a seat or nobody named changes no purse.
TEST(SimTickPostWalk, LeechedRivalLosesFourteenOfItsPurse) {
  struct Case {
    const char* name;
    bool name_the_rival;
    int32_t purse;
    int32_t lost;
  };
  const Case cases[] = {{"rich rival", true, 900, 14}, {"poor rival", true, 10, 10}, {"nobody", false, 900, 0}};
  for (const Case& c : cases) {
    const auto purse_after = [&](bool leeched) {
      World w = make_test_world({.game = GameId::vn2, .pool_slots = 64, .ground = 2});
      add_test_vaskel(w, 0, 100, 100);
      const size_t r = ruv::test::spawn_test_vn2_rival(w, 3, 40, 40);
      w.vn2_rivals[r].purse = c.purse;
      if (leeched) w.g.vn2_rival_leech = c.name_the_rival ? w.vn2_rivals[r].wizard : w.g.human_tag[0];
      auto inputs = one_input();
      inputs[0].pose = TickPose{100, 100, 0};
      tick_recorded(w, inputs);
      EXPECT_EQ(w.g.vn2_rival_leech, 0u) << c.name;
      return w.vn2_rivals[r].purse;
    };
    EXPECT_EQ(purse_after(false) - purse_after(true), c.lost) << c.name;
  }
}

// The tick copies the traders rule byte (27) into the model 9 creature's extra-prey byte; a
// replayed capture keeps it 0.
TEST(SimTickHead, ExtraPreyByteFollowsTheTradersRule) {
  for (const uint8_t strict : {uint8_t{0}, uint8_t{1}}) {
    World w = make_test_world({.game = GameId::vn2, .pool_slots = 16, .ground = 2});
    add_test_vaskel(w, 0, 100, 100);
    w.rule_options[27] = 1;
    w.strict_retail = strict;
    auto inputs = one_input();
    inputs[0].pose = TickPose{100, 100, 0};
    tick_recorded(w, inputs);
    EXPECT_EQ(w.m9_extra_prey, strict == 0 ? 1 : 0) << int{strict};
  }
}


// ---- Respawned tokens, late teleports, the painter's clamp and the item-change scan ----

// A second-game seat's respawn makes its book's tokens anew at the castle: each new token is the
// seat's (its owner tag), carries flag bit 0 and no pending level, takes the book's level for the
// spell and, with free spells on, costs nothing.
TEST(SimTickHead, SecondGameRespawnDressesTheNewTokens) {
  for (const bool free : {false, true}) {
    World w = make_test_world({.game = GameId::vn2, .pool_slots = 64, .ground = 2});
    ruv::test::install_vn2_test_spells(w, ruv::test::default_vn2_test_spells());
    add_test_vaskel(w, 0, 100, 100, 500);
    const auto castle = spawn_test_thing(w, kClassWizard, 2, 5120, 7680, 64);
    thing(w.g, *castle).id24 = w.g.human_tag[0];
    SpellBook& book = w.vn2_book.books[0];
    const uint16_t old_token = *spawn_test_thing(w, kClassVn2Token, 0, 100, 100);
    book.tokens[0] = old_token;
    book.level[0] = 1;
    w.cheat_bytes[1] = free ? 1 : 0;
    set_seat_state(w, 0, 2);
    set_seat_life(w, 0, -1);
    auto inputs = one_input();
    inputs[0].buttons.respawn = true;
    inputs[0].pose = TickPose{100, 100, 500};
    // Things keep still: only the respawn's own work shows.
    tick_recorded(w, inputs, [](World&, uint16_t) {});
    ASSERT_EQ(seat_state(w, 0), 0);
    const uint16_t token = w.vn2_book.books[0].tokens[0];
    ASSERT_NE(token, 0);
    ASSERT_NE(token, old_token);
    const Entity& t = thing(w.g, token);
    EXPECT_EQ(t.id24, w.g.human_tag[0]) << free;
    EXPECT_NE(t.flags & 1u, 0u) << free;
    EXPECT_EQ(t.f44, 0) << free;
    EXPECT_EQ(t.f71, 1) << "the book's level " << free;
    if (free) {
      EXPECT_EQ(t.f136, 0);
      EXPECT_EQ(t.f140, 1);
    } else {
      EXPECT_EQ(t.f140, 200 / 20) << "level 1's price over its charge steps";
    }
  }
}

// In the first game a pending teleport moves the seat for the rest of the walk once the walk has
// passed its vaskel only when its warp row names a slot above the vaskel's.
TEST(SimTickWalk, FirstGameTeleportAfterTheVaskelFollowsTheWarpRow) {
  struct Case {
    const char* name;
    uint16_t warp_tag;
    uint16_t warp_slot;  // relative: 0 the vaskel's slot, 1 the sender's
    bool moves;
  };
  const Case cases[] = {{"warp from a slot above the vaskel", 1, 1, true},
                        {"no warp", 0, 1, false},
                        {"warp from the vaskel's slot", 1, 0, false}};
  for (const Case& c : cases) {
    World w = make_test_world({.game = GameId::vn1, .pool_slots = 8});
    const uint16_t vaskel = *add_test_vaskel(w, 0, 1000, 1000, 0);
    const uint16_t sender = *spawn_test_thing(w, kClassEffect, 0, 3000, 3000);
    spawn_test_thing(w, kClassEffect, 0, 3000, 3000);
    ASSERT_GT(sender, vaskel);
    auto inputs = one_input();
    inputs[0].pose = TickPose{1000, 1000, 0};
    // The sender writes the teleport when the walk reaches it, as a pad or a cast would.
    tick_recorded(w, inputs, [&](World& world, uint16_t slot) {
      if (slot != sender) return;
      world.pending_teleport[0] = PendingTeleport{40.0f, 50.0f, 1, 2.0f};
      world.warp_row[0] = OptPair16{c.warp_tag, c.warp_slot == 0 ? vaskel : sender, 0};
    });
    const Entity& v = thing(w.g, vaskel);
    if (c.moves) {
      EXPECT_EQ(v.x, 40 * 256) << c.name;
      EXPECT_EQ(v.y, 50 * 256) << c.name;
      EXPECT_EQ(v.z, 512) << c.name;
    } else {
      EXPECT_EQ(v.x, 1000) << c.name;
      EXPECT_EQ(v.y, 1000) << c.name;
    }
  }
}

// The second game's castle painter takes its building-patch clamp from byte 20 of the rule
// options (the second game's building-pad option), not from byte 21 (the first game's).
TEST(SimTickDispatch, SecondGameCastlePainterReadsItsOwnPatchByte) {
  const auto painted = [](std::optional<std::array<uint8_t, 2>> bytes, bool clamp) {
    World w = make_test_world({.game = GameId::vn2, .pool_slots = 16, .ground = 250});
    ruv::test::install_vn2_test_castles(w);
    const uint64_t at = uint64_t{100 * 256} | uint64_t{100 * 256} << 16 | uint64_t{250 * 32} << 32;
    const uint16_t painter = *spawn_castle_painter(w, at, 3);
    std::vector<TickInput> inputs;
    WalkContext walk{inputs, TickContext{}};
    if (bytes) {
      walk.context.rule_options[20] = (*bytes)[0];
      walk.context.rule_options[21] = (*bytes)[1];
    }
    for (int k = 0; k < 8; ++k) {
      if (bytes) {
        const ThingHandler h = thing_handler(w, thing(w.g, painter));
        EXPECT_EQ(h.name, "paint_castle_growth");
        h.step(w, painter, walk);
      } else {
        paint_castle_growth(w, painter, clamp);
      }
    }
    return w.g.t.height;
  };
  const auto clamped = painted(std::nullopt, true);
  const auto unclamped = painted(std::nullopt, false);
  ASSERT_NE(clamped, unclamped) << "the fixture's castle rises past the height ceiling";
  EXPECT_EQ(painted(std::array<uint8_t, 2>{1, 0}, false), clamped);
  EXPECT_EQ(painted(std::array<uint8_t, 2>{0, 1}, false), unclamped);
}

// After the walk the item-change flag reports what the tick head's scan found: a creature alive at
// the head that dies in the walk counts, a shot made in the walk does not.
TEST(SimTickPostWalk, ItemChangeFollowsTheHeadScan) {
  struct Case {
    const char* name;
    bool creature_dies;
    bool shot_made;
    uint8_t expected;
  };
  const Case cases[] = {{"a creature alive at the head, killed in the walk", true, false, 1},
                        {"a shot made in the walk", false, true, 0},
                        {"nothing of either", false, false, 0}};
  for (const Case& c : cases) {
    World w = make_test_world({.game = GameId::vn1, .pool_slots = 8});
    // An effect in a state the scan does not count (2), stepped before the others.
    const uint16_t spawner = *spawn_test_thing(w, kClassEffect, 0, 500, 500);
    thing(w.g, spawner).f70 = 2;
    std::optional<uint16_t> mob;
    if (c.creature_dies) {
      mob = *spawn_test_thing(w, kClassCreature, 3, 600, 600);
      thing(w.g, *mob).act_life = 10;
    }
    w.item_changed = 0;
    tick_recorded(w, {}, [&](World& world, uint16_t slot) {
      if (mob && slot == *mob) thing(world.g, slot).act_life = -1;
      if (c.shot_made && slot == spawner) spawn_test_thing(world, kClassShot, 0, 700, 700);
    });
    EXPECT_EQ(w.item_changed, c.expected) << c.name;
  }
}


// ---- The tick head's lists ----

// The head lists every live thing by class, in ascending slots, every cursor unlimited: shots in
// proj_chain; mana balls (effects 39, 40 and, in the second game, 57) in ball_chain; building
// sites (effect 45) in bldg_chain; the second game's painters (effects 42, 67, 78 and switches 12
// and 31) in paint_chain; class-3 things with life not negative in wiz_chain, but not the first
// game's with flag 0x10 nor the thing on a seat's vaskel slot that is no vaskel; creatures with
// life not negative, not carried and of a model below the chain count (20, or 29 in the second
// game) in the chain of their model. The walk's steps are held back so that the lists are the
// head's.
TEST(SimTickHead, ListsOfTheHeadByClassModelAndLife) {
  for (const GameId game : {GameId::vn1, GameId::vn2}) {
    SCOPED_TRACE(to_string(game));
    const bool second = game == GameId::vn2;
    World w = second ? ruv::test::make_vn2_test_world({.pool_slots = 40}) : make_test_world({.game = game, .pool_slots = 40});
    const auto put = [&](uint8_t class64, uint8_t model, int32_t life = 10, uint8_t state = 1, uint32_t flags = 0) {
      const uint16_t slot = *spawn_test_thing(w, class64, model, 9000, 9000, 1000);
      Entity& e = thing(w.g, slot);
      e.act_life = life;
      e.f70 = state;
      e.flags = (e.flags & ~(kEntHidden | 0x10u)) | flags;
      return slot;
    };
    const uint16_t shot = put(kClassShot, 3, -5);  // a shot is listed whatever its life
    const uint16_t ball39 = put(kClassEffect, 39), ball40 = put(kClassEffect, 40), ball57 = put(kClassEffect, 57);
    const uint16_t site = put(kClassEffect, 45);
    const uint16_t paint42 = put(kClassEffect, 42), paint67 = put(kClassEffect, 67), paint78 = put(kClassEffect, 78);
    put(kClassEffect, 7);
    const uint16_t castle = put(kClassWizard, 2);
    put(kClassWizard, 1, -1);
    const uint16_t flagged = put(kClassWizard, 3, 10, 1, 0x10u);
    const uint16_t stale = put(kClassWizard, 1);
    (second ? w.g.vn2_pinned : w.g.vn1_pinned)[0] = stale;  // the seat's vaskel slot, taken by another thing
    const uint16_t mob4 = put(kClassCreature, 4);
    put(kClassCreature, 4, -1);
    put(kClassCreature, 4, 10, second ? 232 : 120);  // carried
    const uint16_t mob25 = put(kClassCreature, 25);
    put(kClassCreature, 30);
    const uint16_t switch12 = put(kClassSwitch, 12), switch31 = put(kClassSwitch, 31);
    const uint16_t mob2 = put(kClassCreature, 2), mob4b = put(kClassCreature, 4);
    auto inputs = one_input();
    tick_recorded(w, inputs, [](World&, uint16_t) {});

    const EngineGlobals& g = w.g;
    using Ids = std::vector<uint16_t>;
    EXPECT_EQ(g.proj_chain.ids, Ids{shot});
    EXPECT_EQ(g.ball_chain.ids, second ? (Ids{ball39, ball40, ball57}) : (Ids{ball39, ball40}));
    EXPECT_EQ(g.bldg_chain.ids, Ids{site});
    EXPECT_EQ(g.paint_chain.ids, second ? (Ids{paint42, paint67, paint78, switch12, switch31}) : Ids{});
    EXPECT_EQ(g.wiz_chain.ids, second ? (Ids{castle, flagged}) : Ids{castle});
    ASSERT_EQ(g.mob_chains.chains.size(), second ? 29u : 20u);
    for (size_t m = 0; m < g.mob_chains.chains.size(); ++m) {
      Ids expected;
      if (m == 2) expected = {mob2};
      if (m == 4) expected = {mob4, mob4b};
      if (m == 25) expected = {mob25};
      EXPECT_EQ(g.mob_chains.chains[m], expected) << "chain " << m;
    }
    for (const IdChain* c : {&g.ball_chain, &g.wiz_chain, &g.proj_chain, &g.bldg_chain, &g.paint_chain})
      EXPECT_EQ(c->cursor, kUnlimitedCursor);
    EXPECT_EQ(g.mob_chains.cursors, std::vector<uint64_t>(g.mob_chains.chains.size(), kUnlimitedCursor));
  }
}

// ---- Rival hate from shots at the tick head ----

// A shot of a seat's wizard at a rival's wizard, balloon or castle raises that rival's hate toward
// the shooter once (the shot's bit 13 then marks it): by the game's amounts per shot kind, and past
// its game's threshold a castle shot makes the shooter the rival's enemy. A first-game Possess
// (kind 1) at a rival's mana ball raises it by a quarter of the ball's mana.
TEST(SimTickHead, RivalHateFromShotsOnce) {
  enum class At { wizard, balloon, castle, ball };
  struct Case {
    GameId game;
    uint8_t kind;
    At at;
    uint16_t start;
    uint16_t gain;
    bool enemy;
  };
  const Case cases[] = {
      {GameId::vn1, 3, At::wizard, 1000, 3000, false},   {GameId::vn1, 16, At::castle, 1000, 5000, false},
      {GameId::vn1, 2, At::balloon, 1000, 500, false},   {GameId::vn1, 2, At::castle, 1000, 1000, false},
      {GameId::vn1, 10, At::castle, 1000, 0, false},     {GameId::vn1, 3, At::castle, 46000, 5000, true},
      {GameId::vn1, 3, At::castle, 45000, 5000, false},  {GameId::vn1, 1, At::ball, 1000, 1000, false},
      {GameId::vn1, 3, At::wizard, 64000, 1535, false},  {GameId::vn2, 4, At::wizard, 1000, 3000, false},
      {GameId::vn2, 11, At::castle, 1000, 5000, false},  {GameId::vn2, 10, At::castle, 1000, 0, false},
      {GameId::vn2, 6, At::wizard, 1000, 500, false},    {GameId::vn2, 12, At::castle, 1000, 1000, false},
      {GameId::vn2, 3, At::castle, 45001, 5000, true},   {GameId::vn2, 3, At::castle, 45000, 5000, false},
      {GameId::vn2, 1, At::ball, 1000, 0, false},
  };
  for (const Case& c : cases) {
    const bool second = c.game == GameId::vn2;
    World w = make_test_world({.game = c.game, .pool_slots = 64, .ground = 2});
    const uint8_t shooter = w.g.human_seat[0];
    uint16_t wizard = 0;
    const auto hate = [&]() -> uint16_t& {
      return second ? w.vn2_rivals[0].hate[shooter] : w.rivals[0].hate[shooter];
    };
    if (second) {
      ruv::test::spawn_test_vn2_rival(w, 3, 40, 40);
      wizard = w.vn2_rivals[0].wizard;
    } else {
      wizard = *spawn_test_thing(w, kClassWizard, 1, 4000, 4000);
      RivalVn1 r;
      r.wizard = wizard;
      r.wizard_number = 3;
      w.rivals.push_back(r);
      w.g.rival_ents[3] = wizard;
    }
    thing(w.g, wizard).id24 = wizard;
    hate() = c.start;
    uint16_t target = wizard;
    if (c.at != At::wizard) {
      const bool ball = c.at == At::ball;
      target = *spawn_test_thing(w, ball ? kClassEffect : kClassWizard,
                                 ball ? 39 : (c.at == At::castle ? 2 : 3), 5000, 5000);
      thing(w.g, target).id24 = wizard;
      thing(w.g, target).f140 = 4000;
    }
    const uint16_t shot = *spawn_test_thing(w, kClassShot, c.kind, 6000, 6000);
    thing(w.g, shot).id24 = w.g.human_tag[0];
    thing(w.g, shot).f146 = target;
    auto inputs = one_input();
    for (int tick = 0; tick < 2; ++tick) tick_recorded(w, inputs, [](World&, uint16_t) {});
    const std::string what = std::string(to_string(c.game)) + " kind " + std::to_string(c.kind) + " at " +
                             std::to_string(static_cast<int>(c.at)) + " from " + std::to_string(c.start);
    EXPECT_EQ(hate(), c.start + c.gain) << what;
    EXPECT_NE(thing(w.g, shot).flags & 0x2000u, 0u) << what;
    const uint8_t mark = second ? w.vn2_rivals[0].hate_lock[shooter] : w.rivals[0].enemy[shooter];
    EXPECT_EQ(mark != 0, c.enemy) << what;
  }
}

// ---- After the walk: the second game's floor ----

// A live second-game seat below the ground plus 256 is lifted to it (input, drive pose and seat);
// a pending teleport whose target lies lower is raised to that height with a height of its own.
TEST(SimTickPostWalk, SecondGameSeatsAndTeleportsKeepAboveTheGround) {
  struct Case {
    const char* name;
    int16_t z;
    bool alive;
    PendingTeleport teleport;
    int16_t expected_z;
    PendingTeleport expected_teleport;
  };
  const int16_t floor = 8 * 32 + 256;
  const float lifted = static_cast<float>(floor) / 256.0f;
  const Case cases[] = {
      {"below the ground", 100, true, {}, floor, {}},
      {"above it", 900, true, {}, 900, {}},
      {"dead", 100, false, {}, 100, {}},
      {"a low teleport with a height", 900, true, {20.0f, 30.0f, 1, 0.5f}, 900, {20.0f, 30.0f, 1, lifted}},
      {"a teleport without one over higher ground", 900, true, {40.0f, 30.0f, 0, 9.0f}, 900,
       {40.0f, 30.0f, 1, static_cast<float>(40 * 32 + 256) / 256.0f}},
      {"a high teleport", 900, true, {20.0f, 30.0f, 1, 5.0f}, 900, {20.0f, 30.0f, 1, 5.0f}},
  };
  for (const Case& c : cases) {
    World w = make_test_world({.game = GameId::vn2, .pool_slots = 8, .ground = 8});
    if (!c.alive) {
      set_seat_state(w, 0, 2);
      set_seat_life(w, 0, -1);
    }
    for (int row = 28; row <= 32; ++row)
      for (int column = 38; column <= 42; ++column) w.g.t.height[ruv::test::map_cell(column, row)] = 40;
    w.pending_teleport[0] = c.teleport;
    auto inputs = one_input();
    inputs[0].pose = TickPose{3000, 3000, c.z};
    tick_recorded(w, inputs, [](World&, uint16_t) {});
    EXPECT_EQ(inputs[0].pose.z, c.expected_z) << c.name;
    // (A pending teleport moves the seat itself in the walk.)
    if (c.teleport.state == 2) {
      EXPECT_EQ(seat_position(w, inputs[0].context, 0).z, c.expected_z) << c.name;
    }
    EXPECT_EQ(w.pending_teleport[0], c.expected_teleport) << c.name;
  }
}

// A seat that a marker switch sends on a carry holds the carry row's pose; the floor clamp after
// the walk raises that row with the input and the controller's pose, so the carry goes on from the
// floor. An unopened row is left alone.
TEST(SimTickPostWalk, SecondGameFloorClampRaisesAnOpenCarryRow) {
  struct Case {
    const char* name;
    bool marker;  // a marker switch under the seat opens its carry row this tick
    int16_t z;
    int16_t expected_z;
    int16_t expected_row_z;
  };
  const int16_t ground = ruv::test::kVn2TestGround * 32;
  const int16_t floor = static_cast<int16_t>(ground + 256);
  const Case cases[] = {
      // The carry's first step sets the row 128 above the ground, below the floor.
      {"carry below the floor", true, ground, floor, floor},
      {"carry above the floor", true, 3000, 3000 - 128, 3000 - 128},
      {"no carry", false, ground, floor, 0},
  };
  for (const Case& c : cases) {
    World w = ruv::test::make_vn2_test_world({.pool_slots = 32});
    if (c.marker) {
      const uint16_t sw = *spawn_test_thing(w, kClassSwitch, 31, 1000, 2000, ground);
      Entity& e = thing(w.g, sw);
      e.f70 = 12;
      e.f80 = e.f82 = 50;
      e.f84 = 200;
      e.f63 = 0;
    }
    SeatPose pose;
    pose.x = 1000;
    pose.y = 2000;
    pose.z = c.z;
    SeatTickEntry entry;
    entry.drive.pose = &pose;
    auto inputs = build_tick_inputs(std::span<SeatTickEntry>(&entry, 1));
    world_tick_core(w, inputs);
    const SeatEventRow& row = w.seat_event[0];
    EXPECT_EQ(row.present, c.marker ? 1 : 0) << c.name;
    EXPECT_EQ(inputs[0].pose.z, c.expected_z) << c.name;
    EXPECT_EQ(pose.z, c.expected_z) << c.name;
    EXPECT_EQ(row.z, c.expected_row_z) << c.name;
  }
}

// ---- The second game's switches and scrolls in the walk ----

// Switches step by state: a marker (12 or 31) pressed by a seat asks for its marker, shows the
// class-14 markers of that model and goes; a level-exit switch (4) goes once a seat has won; a
// cleared-creature switch (13 on) waits while its creature group holds anything, else counts 16
// ticks down and fires with sound 41.
TEST(SimTickWalk, SecondGameSwitchesByState) {
  struct Case {
    const char* name;
    uint8_t model;
    uint8_t state;
    bool won;
    bool creature;  // a model-0 creature keeps group 0 busy
    int ticks;
    bool fired;
  };
  const Case cases[] = {
      {"marker 12", 31, 12, false, false, 1, true},   {"marker 31", 31, 31, false, false, 1, true},
      {"level exit, won", 0, 4, true, false, 1, true}, {"level exit, not won", 0, 4, false, false, 3, false},
      {"cleared group, 16 ticks", 0, 13, false, false, 16, false},
      {"cleared group, 17 ticks", 0, 13, false, false, 17, true},
      {"busy group", 0, 13, false, true, 40, false},  {"state 5 does nothing", 0, 5, true, false, 3, false},
  };
  for (const Case& c : cases) {
    World w = ruv::test::make_vn2_test_world({.pool_slots = 32});
    const int16_t ground = ruv::test::kVn2TestGround * 32;
    const uint16_t sw = *spawn_test_thing(w, kClassSwitch, c.model, 1000, 2000, ground);
    Entity& e = thing(w.g, sw);
    e.f70 = c.state;
    e.f80 = e.f82 = 50;
    e.f84 = 200;
    e.f63 = 0;
    const uint8_t marker_model = c.state == 12 ? 3 : 4;
    const uint16_t shown = *spawn_test_thing(w, kClassVn2Cave, marker_model, 9000, 9000);
    const uint16_t other = *spawn_test_thing(w, kClassVn2Cave, static_cast<uint8_t>(7 - marker_model), 9000, 9000);
    for (const uint16_t m : {shown, other}) thing(w.g, m).flags |= 1u;
    if (c.creature) {
      ASSERT_TRUE(ruv::test::place_test_vn2_mob(w, 0, 0, 20000, 20000, ground));
    }
    w.won[0] = c.won ? 1 : 0;
    auto inputs = one_input();
    inputs[0].pose = TickPose{1000, 2000, ground};
    // The seat's own step takes the marker request later in the tick: it is read after the walk.
    std::optional<OptByte> request;
    auto on_phase = [&](std::string_view label) {
      if (label == "post-walk vaskel (native anchor)" || request) return;
      if (label.starts_with("slot ") && w.marker_request.present != 0) request = w.marker_request;
    };
    const FnRef<void(std::string_view)> phase = on_phase;
    const TickObserver observer{&phase, nullptr};
    int fired_at = 0;
    for (int t = 1; t <= c.ticks && fired_at == 0; ++t) {
      w.g.sounds.clear();
      world_tick_core(w, inputs, &observer);
      if ((thing(w.g, sw).flags & kEntHidden) != 0) fired_at = t;
    }
    EXPECT_EQ(fired_at != 0, c.fired) << c.name;
    if (c.fired) {
      EXPECT_EQ(fired_at, c.ticks) << c.name;
    }
    if (c.state == 12 || c.state == 31) {
      EXPECT_EQ(request, (OptByte{1, marker_model})) << c.name;
      EXPECT_EQ(thing(w.g, shown).flags & 1u, 0u) << c.name;
      EXPECT_NE(thing(w.g, other).flags & 1u, 0u) << c.name;
    }
    if (c.state == 13 && c.fired) {
      bool sound = false;
      for (const SoundRequest& r : w.g.sounds) sound = sound || r.sound == 41;
      EXPECT_TRUE(sound) << c.name;
    }
  }
}

// A scroll lying in the level is collected by the first seat inside its box: sound 63, the seat's
// scroll count, experience 4 for every spell of its book, and the scroll goes; with the level's
// no-experience flag it goes unread (flags 0x401).
// A second-game switch of state 0 fires when a seat's point lies in its box (its half widths 50
// and half of sprite 44's width, 76, each way), one of state 1 when it lies outside: the walk
// fires its key one-shot (the bound level row comes to life and is used up), hides the switch and
// flags the item change. A switch that does not fire stays, put back on the ground.
TEST(SimTickWalk, SecondGamePressSwitchesFireTheirKeyOnce) {
  struct Case {
    uint8_t state;
    uint16_t seat_x;
    bool fired;
  };
  const Case cases[] = {{0, 1000 + 125, true}, {0, 1000 + 126, false}, {1, 1000 + 126, true}, {1, 1000, false}};
  for (const Case& c : cases) {
    World w = ruv::test::make_vn2_test_world({.pool_slots = 32});
    const int16_t ground = ruv::test::kVn2TestGround * 32;
    add_test_vaskel(w, 0, c.seat_x, 2000, ground + 256);
    const uint16_t sw = *spawn_test_thing(w, kClassSwitch, 0, 1000, 2000, ground + 99);
    Entity& e = thing(w.g, sw);
    e.f70 = c.state;
    e.f80 = e.f82 = 50;
    e.f63 = 0;
    e.id24 = 7;
    w.table.assign(3, LevelTableRow{});
    w.table[2] = LevelTableRow{kClassCreature, 1, 100, 100, 7, 0, 0, 0, 0, 0};
    w.item_changed = 0;
    auto inputs = one_input();
    inputs[0].pose = TickPose{c.seat_x, 2000, static_cast<int16_t>(ground + 256)};
    world_tick_core(w, inputs);
    const std::string what = "state " + std::to_string(c.state) + " at " + std::to_string(c.seat_x);
    EXPECT_EQ((thing(w.g, sw).flags & kEntHidden) != 0, c.fired) << what;
    EXPECT_EQ(w.table[2].class_, c.fired ? 0 : kClassCreature) << what;
    EXPECT_EQ(w.item_changed, c.fired ? 1 : 0) << what;
    if (!c.fired) {
      EXPECT_EQ(thing(w.g, sw).z, ground) << what;
    }
  }
}

TEST(SimTickWalk, SecondGameScrolls) {
  for (const bool no_experience : {false, true}) {
    World w = make_test_world({.game = GameId::vn2, .pool_slots = 16, .ground = 2});
    ruv::test::install_vn2_test_spells(w, ruv::test::default_vn2_test_spells());
    const uint16_t scroll = *spawn_test_thing(w, kClassVn2Cave, 0, 3000, 3000, 64);
    thing(w.g, scroll).f70 = 10;
    thing(w.g, scroll).f80 = thing(w.g, scroll).f82 = thing(w.g, scroll).f84 = 100;
    const uint16_t token = *spawn_test_thing(w, kClassVn2Token, 5, 9000, 9000);
    thing(w.g, token).f70 = 3 * 5;
    thing(w.g, token).id24 = w.g.human_tag[0];
    w.vn2_book.books[0].tokens[5] = token;
    w.level_flags[1] = no_experience ? 1 : 0;
    w.item_changed = 0;
    auto inputs = one_input();
    inputs[0].pose = TickPose{3000, 3000, 64};
    world_tick_core(w, inputs);
    const Entity& e = thing(w.g, scroll);
    EXPECT_NE(e.flags & kEntHidden, 0u) << no_experience;
    EXPECT_EQ(w.item_changed, 1) << no_experience;
    bool sound = false;
    for (const SoundRequest& r : w.g.sounds) sound = sound || r.sound == 63;
    if (no_experience) {
      EXPECT_NE(e.flags & 1u, 0u);
      EXPECT_EQ(w.g.vn2_scrolls[0], 0u);
      EXPECT_FALSE(sound);
      EXPECT_EQ(w.vn2_book.books[0].earned_xp[5], 0);
    } else {
      EXPECT_EQ(w.g.vn2_scrolls[0], 1u);
      EXPECT_TRUE(sound);
      EXPECT_EQ(w.vn2_book.books[0].earned_xp[5], 4);
      EXPECT_EQ(w.vn2_book.books[0].earned_xp[6], 0);
    }
  }
}

// ---- Tick tail: the acceleration rate ----

// The seat record's acceleration rate follows its direction byte: 0 stops it; otherwise its sign
// times the magnitude byte, or 3 with the boost byte and 2 without; the boost byte is then cleared.
TEST(SimTickTail, AccelerationRateFromTheDirectionBytes) {
  struct Case {
    uint8_t dir, mag, boost;
    float rate;
  };
  const Case cases[] = {{0, 5, 1, 0.0f}, {1, 0, 0, 2.0f}, {1, 0, 1, 3.0f}, {1, 6, 1, 6.0f}, {0xFF, 0, 0, -2.0f},
                        {0xFF, 4, 0, -4.0f}};
  for (const GameId game : {GameId::vn1, GameId::vn2}) {
    for (const Case& c : cases) {
      World w = make_test_world({.game = game, .pool_slots = 8, .ground = 2});
      SeatRecord& rec = w.player[0];
      rec.accel_dir = c.dir;
      rec.accel_mag = c.mag;
      rec.speed_on = c.boost;
      rec.accel_rate = 99.0f;
      auto inputs = one_input();
      tick_recorded(w, inputs, [](World&, uint16_t) {});
      EXPECT_EQ(w.player[0].accel_rate, c.rate) << to_string(game) << " " << int{c.dir} << " " << int{c.mag};
      EXPECT_EQ(w.player[0].speed_on, 0) << to_string(game);
    }
  }
}

}  // namespace

}  // namespace tick_test
