#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/switches.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace switches_test {

namespace {

using namespace ruv::sim;
using ruv::test::check_pool_invariants;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

// A switch at (1000, 2000, 100) with box extents (f80, f82, f84) and height offset f78.
uint16_t add_switch(World& w, uint16_t f80 = 50, uint16_t f82 = 60, uint16_t f84 = 0, uint16_t f78 = 0) {
  const uint16_t s = *spawn_test_thing(w, kClassSwitch, 5, 1000, 2000, 100);
  Entity& e = thing(w.g, s);
  e.f80 = f80;
  e.f82 = f82;
  e.f84 = f84;
  e.f78 = f78;
  e.id24 = 7;
  e.f63 = 0;  // allocation leaves the slot's low byte here; a non-zero low three bits make it inert
  return s;
}

size_t live_of(const World& w, uint8_t class_, uint8_t model) {
  size_t n = 0;
  for (const Entity& e : w.g.ent)
    if (e.class64 == class_ && e.model65 == model) ++n;
  return n;
}

TEST(SimSwitch, PointInBoxTable) {
  struct Case {
    const char* name;
    SeatPoint p;
    bool want;
    bool result;
  };
  // Margin 119: inside on x while |dx| < 169, on y while |dy| < 179; z: |p.z - (100 - 100)| < 100.
  const Case cases[] = {
      {"inside, want in", {1168, 2178, 99}, true, true},
      {"x at the margin, want in", {1169, 2000, 0}, true, false},
      {"x at the margin, want out", {1169, 2000, 0}, false, true},
      {"far on x, want out", {40000, 2000, 0}, false, true},
      {"inside on x and y, z above, want out", {1000, 2000, 100}, false, true},
      {"inside on x and y, z exactly at h", {1000, 2000, 0}, true, true},
      {"wrapping difference", {static_cast<uint16_t>(1000 - 168), 2000, 0}, true, true},
      {"y outside, want in", {1000, 2179, 0}, true, false},
  };
  World w = make_test_world({.pool_slots = 8});
  const uint16_t s = add_switch(w);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(point_in_switch_box(w, s, c.want, c.p), c.result);
  }
  // With the trigger-off flag only the rival wizards decide.
  w.trigger_off = 1;
  EXPECT_FALSE(point_in_switch_box(w, s, false, {40000, 2000, 0}));
  const uint16_t wizard = *spawn_test_thing(w, kClassWizard, 1, 1000, 2000, 100);
  thing(w.g, wizard).f80 = thing(w.g, wizard).f82 = thing(w.g, wizard).f84 = 100;
  w.rivals.resize(1);
  w.rivals[0].wizard = wizard;
  EXPECT_TRUE(point_in_switch_box(w, s, true, {40000, 2000, 0})) << "the rival's box overlaps";
  EXPECT_FALSE(point_in_switch_box(w, s, false, {40000, 2000, 0}));
}

TEST(SimSwitch, PressBySeat) {
  World w = make_test_world({.pool_slots = 8, .ground = 5});
  const uint16_t s = add_switch(w);
  const SeatPoint far{40000, 2000, 0};
  w.g.wiz_chain.cursor = 1;
  // want false and a point far away: pressed, with sound 41 for the seat.
  EXPECT_TRUE(switch_pressed_by(w, 0, s, far, false));
  ASSERT_EQ(w.g.sounds.size(), 1u);
  EXPECT_EQ(w.g.sounds[0].sound, 41);
  EXPECT_EQ(w.g.sounds[0].flag, 1);
  EXPECT_EQ(thing(w.g, s).z, 100) << "a pressed switch stays where it is";
  // Not pressed: put back on the ground (height 5 → z 160).
  EXPECT_FALSE(switch_pressed_by(w, 0, s, far, true));
  EXPECT_EQ(thing(w.g, s).z, 160);
  // The trigger-off flag or an empty wizard chain presses nothing.
  thing(w.g, s).z = 100;
  w.trigger_off = 1;
  EXPECT_FALSE(switch_pressed_by(w, 0, s, far, false));
  w.trigger_off = 0;
  w.g.wiz_chain.cursor = 0;
  EXPECT_FALSE(switch_pressed_by(w, 0, s, far, false));
  EXPECT_EQ(w.g.sounds.size(), 1u);
  // An inert switch is neither pressed nor grounded.
  w.g.wiz_chain.cursor = 1;
  thing(w.g, s).f63 = 0x0A;
  thing(w.g, s).z = 100;
  EXPECT_FALSE(switch_pressed_by(w, 0, s, far, false));
  EXPECT_EQ(thing(w.g, s).z, 100);
  // Nor does a seat that was dead at the tick's head.
  ruv::test::kill_test_seat_through_the_tick(w);
  thing(w.g, s).f63 = 0;
  const size_t sounds = w.g.sounds.size();
  EXPECT_FALSE(switch_pressed_by(w, 0, s, far, false));
  EXPECT_EQ(w.g.sounds.size(), sounds);
}

// A seat presses a switch only while the alive byte that the tick head takes (life not negative)
// is 1. The seat flies over a press-in switch whose frame counter lets the walk test it on the
// second tick only: a seat that asked to die on the first tick (the first game kills it after the
// walk, the second in the head's casts) presses nothing; one that asks to die on the second tick,
// in the head after its byte was taken, still presses that tick; a live seat presses.
TEST(SimSwitch, OnlyASeatAliveAtTheTickHeadPresses) {
  struct Case {
    const char* name;
    GameId game;
    bool die_first;
    bool die_second;
    bool fired;
  };
  const Case cases[] = {
      {"first game, live", GameId::vn1, false, false, true},
      {"first game, dead since the tick before", GameId::vn1, true, false, false},
      {"second game, live", GameId::vn2, false, false, true},
      {"second game, dying since the tick before", GameId::vn2, true, false, false},
      {"second game, asks to die after the head", GameId::vn2, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w = c.game == GameId::vn2 ? ruv::test::make_vn2_test_world({.pool_slots = 16})
                                    : make_test_world({.pool_slots = 16, .ground = 20});
    const uint16_t s = add_switch(w, 50, 50, 2000);
    thing(w.g, s).f70 = 0;
    thing(w.g, s).f63 = 7;  // the walk adds 1 after each visit: tested when it reaches 8
    ASSERT_TRUE(ruv::test::add_test_vaskel(w, 0, 1000, 2000, 1000));
    w.table[2] = LevelTableRow{kClassEffect, 3, 100, 100, 7, 0, 0, 0, 0, 0};
    SeatPose pose;
    pose.x = 1000;
    pose.y = 2000;
    pose.z = 1000;
    SeatCommands commands;
    commands.suicide = c.die_first;
    ruv::test::tick_test_world(w, pose, commands);
    EXPECT_EQ(thing(w.g, s).flags & kEntHidden, 0u) << "not tested on the first tick";
    commands.suicide = c.die_second;
    ruv::test::tick_test_world(w, pose, commands);
    EXPECT_EQ((thing(w.g, s).flags & kEntHidden) != 0, c.fired);
    EXPECT_EQ(w.table[2].class_, c.fired ? 0 : kClassEffect) << "the switch's key fired one-shot";
  }
}

TEST(SimSwitch, ClearedCreaturesCountdownFiresOnTheSeventeenthCall) {
  World w = make_test_world({.pool_slots = 16});
  const uint16_t s = add_switch(w);
  w.table[3].class_ = kClassEffect;
  w.table[3].model = 3;
  w.table[3].dis_id = 7;
  reset_mob_chains(w.g.mob_chains, 20);
  w.g.mob_chains.chains[16] = {9};
  fire_switch_rows(w, s, 0, 0);
  EXPECT_EQ(thing(w.g, s).f26, 0) << "group 16 holds a creature";
  fire_switch_rows(w, s, 1, 0);
  EXPECT_EQ(thing(w.g, s).f26, 16) << "mode 1 looks at its own group only";
  w.g.mob_chains.chains[16].clear();
  thing(w.g, s).f26 = 0;
  for (int call = 1; call <= 16; ++call) fire_switch_rows(w, s, 0, 0);
  EXPECT_EQ(thing(w.g, s).f26, 1);
  EXPECT_EQ(w.table[3].class_, kClassEffect);
  fire_switch_rows(w, s, 0, 0);
  EXPECT_NE(thing(w.g, s).flags & kEntHidden, 0u);
  EXPECT_EQ(w.table[3].class_, 0) << "fired one-shot";
  EXPECT_EQ(live_of(w, kClassEffect, 3), 1u);
  EXPECT_EQ(w.g.sounds.back().sound, 41);
  // Mode 1 with a group beyond the chains counts as empty.
  const uint16_t t = add_switch(w);
  w.g.mob_chains.chains[5] = {9};
  fire_switch_rows(w, t, 1, 40);
  EXPECT_EQ(thing(w.g, t).f26, 16);
}

TEST(SimSwitch, Vn2PressEveryEighthVisit) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 8, .ground = 2});
  const uint16_t s = add_switch(w, 10, 10);
  const uint32_t inside = 1000u | 2000u << 16;
  const uint32_t outside = 1011u | 2000u << 16;
  // Frame counter 9: not tested, z kept.
  thing(w.g, s).f63 = 9;
  EXPECT_FALSE(vn2_switch_pressed_by(w, 0, s, true, inside));
  EXPECT_EQ(thing(w.g, s).z, 100);
  thing(w.g, s).f63 = 8;
  EXPECT_TRUE(vn2_switch_pressed_by(w, 0, s, true, inside));
  EXPECT_EQ(w.g.sounds.back().sound, 41);
  EXPECT_EQ(w.g.m27_v34_slot.armed, 0u);
  // want false fires while the point is outside.
  EXPECT_TRUE(vn2_switch_pressed_by(w, 0, s, false, outside));
  // Not pressed: grounded, and the pad-residue latch armed with the switch's y.
  thing(w.g, s).f70 = 3;
  EXPECT_FALSE(vn2_switch_pressed_by(w, 0, s, true, outside));
  EXPECT_EQ(thing(w.g, s).z, 64);
  EXPECT_EQ(w.g.m27_v34_slot.armed, 1u);
  EXPECT_EQ(w.g.m27_v34_slot.value, 2000u);
  EXPECT_EQ(w.g.m27_v34_slot.mark, 1);
  // Sprite 44's half extent widens the box.
  w.g.assets.vn2_sprite_sizes.assign(45, SpriteExtent{});
  w.g.assets.vn2_sprite_sizes[44] = {4, 0};
  EXPECT_TRUE(vn2_switch_pressed_by(w, 0, s, true, 1011u | 2000u << 16));
  EXPECT_FALSE(vn2_switch_pressed_by(w, 0, s, true, 1012u | 2000u << 16));
}

TEST(DISABLED_SimSwitchChild, DeadSeatAndMargin) {
  World w = ruv::test::make_vn2_test_world({.pool_slots = 16});
  const uint16_t s = add_switch(w, 10, 10);
  // A second-game switch of extent 10 and a point 130 units away on x: inside with margin 121.
  const bool near = point_in_switch_box(w, s, true, {1130, 2000, 0});
  ruv::test::kill_test_seat_through_the_tick(w);
  thing(w.g, s).f63 = 0;
  const bool dead_presses = vn2_switch_pressed_by(w, 0, s, true, 1000u | 2000u << 16);
  child_report(std::to_string(dead_presses) + " " + std::to_string(near));
}

TEST(SimSwitch, DeadSeatAndMarginBehindTheirSwitches) {
  EXPECT_EQ(run_child_test("DISABLED_SimSwitchChild.DeadSeatAndMargin", {}).out, "0 1\n");
  // Only the exact text "1" lets a dead seat press.
  EXPECT_EQ(run_child_test("DISABLED_SimSwitchChild.DeadSeatAndMargin", {{"RUV_NO_VN2_SWITCH_DEAD_VASKEL", "yes"}}).out,
            "0 1\n");
  EXPECT_EQ(run_child_test("DISABLED_SimSwitchChild.DeadSeatAndMargin",
                           {{"RUV_NO_VN2_SWITCH_DEAD_VASKEL", "1"}, {"RUV_NO_VN2_TRIGGER_UF", "1"}})
                .out,
            "1 0\n");
}

TEST(SimSwitch, DispatchPopulatesTheRowsOfItsKey) {
  World w = make_test_world({.pool_slots = 32});
  for (uint16_t i : {2, 4, 6}) {
    w.table[i].class_ = kClassEffect;
    w.table[i].model = 3;
    w.table[i].dis_id = 9;
  }
  w.table[4].dis_id = 8;
  dispatch_switch_items(w, 9, false);
  EXPECT_EQ(live_of(w, kClassEffect, 3), 2u);
  dispatch_switch_items(w, 9, false);
  EXPECT_EQ(live_of(w, kClassEffect, 3), 4u) << "not one-shot: the rows fire again";
  dispatch_switch_items(w, 9, true);
  EXPECT_EQ(live_of(w, kClassEffect, 3), 6u);
  EXPECT_EQ(w.table[2].class_, 0);
  EXPECT_EQ(w.table[6].class_, 0);
  EXPECT_EQ(w.table[4].class_, kClassEffect);
  dispatch_switch_items(w, 9, true);
  EXPECT_EQ(live_of(w, kClassEffect, 3), 6u) << "used up";
  EXPECT_EQ(check_pool_invariants(w.g), "");
}

TEST(SimSwitch, KeyZeroRecountsTheFirstGameCensusOnTheBytes) {
  World w = make_test_world({.pool_slots = 32});
  const auto put = [&](uint16_t i, uint16_t class_, uint16_t model, uint16_t key) {
    w.table[i].class_ = class_;
    w.table[i].model = model;
    w.table[i].dis_id = key;
  };
  put(1, 12, 1, 5);
  put(2, 12, 1, 5);
  put(3, 12, 5, 5);
  put(4, 12, 101, 5);  // beyond the area: not counted
  put(5, 5, 3, 5);
  put(6, 5, 9, 5);
  put(7, 5, 13, 5);
  put(8, 5, 16, 5);
  w.g.stats.census_spells.fill(0xEE);
  w.g.stats.creature_total = 99;
  dispatch_switch_items(w, 0, true);
  EXPECT_EQ(w.g.stats.creature_total, 2u);
  EXPECT_EQ(w.g.stats.recompute_spells, 1);
  // Bytes 1..4 hold 2 (the u32 at offset 1), then the u32 at offset 5 adds 1 on bytes 5..8.
  std::array<uint8_t, 104> expect{};
  expect[1] = 2;
  expect[5] = 1;
  EXPECT_EQ(w.g.stats.census_spells, expect);
  // A second-game world restarts the census and counts the fired creature rows instead.
  World v = make_test_world({.game = GameId::vn2, .pool_slots = 32});
  for (uint16_t i = 1; i <= 4; ++i) {
    v.table[i].class_ = kClassCreature;
    v.table[i].dis_id = 3;
  }
  v.table[1].model = 11;
  v.table[2].model = 14;
  v.table[3].model = 22;
  v.table[4].model = 16;
  dispatch_switch_items(v, 3, true);
  EXPECT_EQ(v.g.stats.creature_total, 2u);
}

TEST(SimSwitch, DispatchMarksStageRows) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 8});
  w.vn2_stagevars.rows.resize(4);
  const auto row = [&](size_t i, uint8_t kind, uint8_t mode, uint16_t key) {
    StageVarRow& r = w.vn2_stagevars.rows[i];
    r.kind = kind;
    r.flags = mode;
    r.argument = key;
  };
  row(0, 7, 0, 0x0102);
  row(1, 7, 0, 0x0103);
  row(2, 3, 0x06, 0);
  row(3, 6, 0x06, 0);
  dispatch_switch_items(w, 0x0102, false);
  EXPECT_EQ(w.vn2_stagevars.rows[0].flags, 0x18);
  EXPECT_EQ(w.vn2_stagevars.rows[1].flags, 0);
  EXPECT_EQ(w.vn2_stagevars.rows[2].flags, 0x02);
  EXPECT_EQ(w.vn2_stagevars.rows[3].flags, 0x06);
}

TEST(SimSwitch, RearmCountsDownAndFiresOnce) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 16});
  const uint16_t s = add_switch(w, 10, 10);
  w.table[2] = {kClassEffect, 5, 1, 1, 7, 0, 0, 0, 0, 0};
  thing(w.g, s).f26 = 3;
  rearm_switch(w, s, true, {});
  EXPECT_EQ(thing(w.g, s).f26, 2);
  EXPECT_EQ(w.g.m27_v34_slot.armed, 1u);
  EXPECT_EQ(w.g.m27_v34_slot.value, 0x0025090Du);
  // A row inside holds the countdown.
  const SwitchSeatRow in{0, {1000, 2000, 0}};
  rearm_switch(w, s, true, std::vector<SwitchSeatRow>{in});
  EXPECT_EQ(thing(w.g, s).f26, 2);
  // Armed, two pressing rows: one dispatch (not one-shot) and the countdown of 10.
  thing(w.g, s).f26 = 0;
  thing(w.g, s).f63 = 0;
  rearm_switch(w, s, true, std::vector<SwitchSeatRow>{in, in});
  EXPECT_EQ(thing(w.g, s).f26, 10);
  EXPECT_EQ(live_of(w, kClassEffect, 5), 1u);
  EXPECT_EQ(w.table[2].class_, kClassEffect);
  // First game: the same countdown with the pose test.
  World v = make_test_world({.pool_slots = 16});
  const uint16_t t = add_switch(v);
  v.g.wiz_chain.cursor = 1;
  thing(v.g, t).f26 = 1;
  rearm_switch_polarity(v, t, std::vector<SwitchSeatRow>{{0, {40000, 0, 0}}}, true);
  EXPECT_EQ(thing(v.g, t).f26, 0);
  rearm_switch_polarity(v, t, std::vector<SwitchSeatRow>{{0, {1000, 2000, 0}}}, true);
  EXPECT_EQ(thing(v.g, t).f26, 10);
  // fire_level_switch fires its rows once.
  v.table[3] = {kClassEffect, 3, 1, 1, 4, 0, 0, 0, 0, 0};
  fire_level_switch(v, 4);
  EXPECT_EQ(v.table[3].class_, 0);
  EXPECT_EQ(live_of(v, kClassEffect, 3), 1u);
}

TEST(SimSwitch, RearmWantingTheSeatsOut) {
  // want false: a seat row outside the box holds the countdown, one inside lets it fall.
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 16});
  const uint16_t s = add_switch(w, 10, 10);
  thing(w.g, s).f26 = 5;
  rearm_switch(w, s, false, std::vector<SwitchSeatRow>{{0, {1000, 2000, 0}}});
  EXPECT_EQ(thing(w.g, s).f26, 4);
  rearm_switch(w, s, false, std::vector<SwitchSeatRow>{{0, {1000, 2000, 0}}, {0, {3000, 2000, 0}}});
  EXPECT_EQ(thing(w.g, s).f26, 4);
}

// A second-game switch of extent 10 at (1000, 2000) and, when asked, a rival wizard of extent 20
// whose box lies `rival_dx` units east of the switch.
struct Vn2SwitchWorld {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 16});
  uint16_t s = add_switch(w, 10, 10);
  void add_rival(uint16_t rival_dx) {
    const uint16_t wizard = *spawn_test_thing(w, kClassWizard, 0, static_cast<uint16_t>(1000 + rival_dx), 2000);
    thing(w.g, wizard).f80 = thing(w.g, wizard).f82 = 20;
    w.vn2_rivals.resize(w.vn2_rivals.size() + 1);
    w.vn2_rivals.back().wizard = wizard;
  }
};

TEST(SimSwitch, Vn2BoxTakesItsMarginFromSprite44AndCountsTheRivals) {
  struct Case {
    const char* name;
    size_t sprites;      // entries of vn2_sprite_sizes; entry 44 is 9 wide (margin 4)
    uint8_t trigger_off;
    int rival_dx;        // -1: no rival
    uint16_t x;
    bool want, result;
  };
  const Case cases[] = {
      {"short table: margin 0, just inside", 44, 0, -1, 1009, true, true},
      {"short table: at s.x + f80 is outside", 44, 0, -1, 1010, true, false},
      {"short table: outside when wanting out", 44, 0, -1, 1010, false, true},
      {"entry 44 widens the box by 4", 45, 0, -1, 1013, true, true},
      {"entry 44: at the widened edge", 45, 0, -1, 1014, true, false},
      {"the rival inside answers for an outside point", 44, 0, 29, 3000, true, true},
      {"a rival just clear does not", 44, 0, 30, 3000, true, false},
      {"a rival clear answers wanting out", 44, 0, 30, 1000, false, true},
      {"trigger off: the point no longer counts", 44, 1, -1, 1000, true, false},
      {"trigger off: the rival still does", 44, 1, 0, 1000, true, true},
      {"a rival record without a wizard is skipped", 44, 0, -2, 3000, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vn2SwitchWorld v;
    v.w.g.assets.vn2_sprite_sizes.assign(c.sprites, SpriteExtent{});
    if (c.sprites > 44) v.w.g.assets.vn2_sprite_sizes[44] = {9, 0};
    v.w.trigger_off = c.trigger_off;
    if (c.rival_dx >= 0) v.add_rival(static_cast<uint16_t>(c.rival_dx));
    if (c.rival_dx == -2) v.w.vn2_rivals.resize(1);
    EXPECT_EQ(vn2_point_in_switch_box(v.w, v.s, c.want, c.x, 2000), c.result);
  }
}

// Reports: the countdown after a re-arm that wants the seats out with the seat row inside and a
// rival clear of the box; the latch's slot and point words; whether a rival inside the box counts
// for an outside point.
TEST(DISABLED_SimSwitchChild, Vn2RearmSwitches) {
  Vn2SwitchWorld v;
  v.add_rival(300);
  thing(v.w.g, v.s).f26 = 5;
  rearm_switch(v.w, v.s, false, std::vector<SwitchSeatRow>{{0, {1000, 2000, 0}}});
  Vn2SwitchWorld r;
  r.add_rival(0);
  child_report(std::to_string(thing(v.w.g, v.s).f26) + " " + std::to_string(v.w.g.m27_v34_slot.armed) + " " +
               std::to_string(v.w.g.m27_v34_slot.value) + " " +
               std::to_string(vn2_point_in_switch_box(r.w, r.s, true, 3000, 2000)));
}

TEST(SimSwitch, Vn2RearmBehindItsSwitches) {
  const auto run = [](std::vector<std::pair<std::string, std::string>> env) {
    const auto r = run_child_test("DISABLED_SimSwitchChild.Vn2RearmSwitches", env);
    EXPECT_EQ(r.exit_code, 0);
    return r.out;
  };
  // By default the row holds through the rival outside, so the countdown stays.
  EXPECT_EQ(run({}), "5 1 2427149 1\n");
  // Retail polarity: someone (the seat) is inside, so the row does not hold and the count falls.
  EXPECT_EQ(run({{"RUV_NO_VN2_SWITCH_REARM_POLARITY", "1"}}), "4 1 2427149 1\n");
  // Without the rival table only the seat counts: it is inside, so the count falls.
  EXPECT_EQ(run({{"RUV_NO_VN2_SWITCH_REARM_PLAYER_TABLE", "1"}}), "4 1 2427149 0\n");
  // Without the residue the re-arm leaves the latch alone.
  EXPECT_EQ(run({{"RUV_NO_M27_V34_SWITCH_RESIDUE", "1"}}), "5 0 0 1\n");
}

// Fires key 9 with rows 2 (class 10, model 3, at (4, 5), tag 6) and 7 bound to it (trace test).
TEST(DISABLED_SimSwitchChild, DispatchTrace) {
  World w = make_test_world({.pool_slots = 16});
  w.table[2] = {kClassEffect, 3, 4, 5, 9, 0, 6, 0, 0, 0};
  w.table[7] = {kClassCreature, 1, 8, 8, 9, 0, 0, 0, 0, 0};
  w.table[8] = {kClassCreature, 1, 8, 8, 4, 0, 0, 0, 0, 0};
  dispatch_switch_items(w, 9, true);
  std::puts("dispatch trace child done");
}

TEST(SimSwitch, Class11Constructor) {
  World w = make_test_world({.pool_slots = 2});
  const std::optional<uint16_t> s = spawn_class11_thing(w, 6, 300, 400, 50);
  ASSERT_TRUE(s);
  const Entity& e = thing(w.g, *s);
  EXPECT_EQ(e.class64, kClassSwitch);
  EXPECT_EQ(e.model65, 6);
  EXPECT_EQ(e.f70, 6);
  EXPECT_EQ(e.f26, 0);
  EXPECT_EQ(e.flags & (kEntLevelBuilt | kEntMail | kEntLinked), kEntLevelBuilt);
  EXPECT_EQ(e.x, 300);
  EXPECT_EQ(e.z, 50);
  EXPECT_FALSE(spawn_class11_thing(w, 6, 300, 400, 50)) << "pool full";
}

}  // namespace

}  // namespace switches_test
