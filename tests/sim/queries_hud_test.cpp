/*
 * Checks the values the HUD takes from a world: markers, mana percent, seat status, the spell
 * panel, the flash level, elimination, a count text and the mana statistics. Each test gets its
 * world from hud_world, writes entity fields, objective rows or registers by hand and calls the
 * query with no tick in between, so the query sees exactly what was written. Lists come back in
 * pool order, which here is spawn order, so moving a spawn changes the expected values. Several
 * tests reach the first seat's vaskel as slot 1, which holds while hud_world spawns it before
 * anything else.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/queries_hud.hpp"
#include "sim/engine/seat_stats_view.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn1/spells.hpp"
#include "support/sim_world.hpp"

namespace queries_hud_test {

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::make_test_world;
using ruv::test::spawn_test_thing;

// The default 0x8000 is cell 128 (0x8000 / 256) on both axes, far from the wrap at 256, so
// distances are plain unless a test moves the vaskel.
World hud_world(GameId game = GameId::vn1, uint16_t x = 0x8000, uint16_t y = 0x8000) {
  World w = make_test_world({.game = game, .pool_slots = 64});
  add_test_vaskel(w, 0, x, y);
  return w;
}

// State 1 marks the row as open. What value means depends on kind: a creature model for kind 7, a
// building type for kind 9, a percent for kind 0.
ObjectiveRow current_row(uint8_t kind, uint32_t value = 0) {
  ObjectiveRow r;
  r.kind = kind;
  r.value = value;
  r.state = 1;
  return r;
}

TEST(SimHudQueries, ObjectiveMarkers) {
  World w = hud_world(GameId::vn2);
  ObjectiveRow point = current_row(5);
  w.objectives = {point};
  EXPECT_TRUE(hud_objective_markers(w, 0).empty());  // (0, 0): no point
  w.objectives[0].y = 256;
  // Positions are given in cells: 256 / 256 = 1.0. The third field is the nearest mark; the fourth
  // is 1 for a bare point and 0 for markers taken from things.
  EXPECT_EQ(hud_objective_markers(w, 0), (std::vector<ObjectiveMarker>{{0.0f, 1.0f, 1, 1}}));
  w.objectives[0].state = 2;
  EXPECT_TRUE(hud_objective_markers(w, 0).empty());
  // With one row in the list, index 1 lies past its end, and the query must answer empty instead
  // of reading there.
  w.objective_index = 1;
  EXPECT_TRUE(hud_objective_markers(w, 0).empty());

  // Kind 7: equal distances pick the first in pool order; the hidden, dead and carried are left out.
  World g = hud_world(GameId::vn2, 0x8000, 0x8000);
  g.objectives = {current_row(7, 4)};
  const uint16_t a = *spawn_test_thing(g, kClassCreature, 4, 0x8000 + 512, 0x8000);
  const uint16_t b = *spawn_test_thing(g, kClassCreature, 4, 0x8000 - 512, 0x8000);
  // These five stand on the vaskel itself, at distance 0. If one slipped through the filter it
  // would lengthen the list and also take the nearest mark away from a. The first three have life
  // 1 and no flag, so their state alone must drop them.
  for (const auto& [state, life, flags] : std::vector<std::tuple<uint8_t, int32_t, uint32_t>>{
           {180, 1, 0}, {232, 1, 0}, {234, 1, 0}, {0, -1, 0}, {0, 1, kEntHidden}}) {
    const uint16_t s = *spawn_test_thing(g, kClassCreature, 4, 0x8000, 0x8000);
    g.g.ent[s].f70 = state;
    g.g.ent[s].act_life = life;
    g.g.ent[s].flags |= flags;
  }
  spawn_test_thing(g, kClassCreature, 5, 0x8000, 0x8000);  // another group
  const auto m = hud_objective_markers(g, 0);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], (ObjectiveMarker{g.g.ent[a].x / 256.0f, 128.0f, 1, 0}));
  EXPECT_EQ(m[1], (ObjectiveMarker{g.g.ent[b].x / 256.0f, 128.0f, 0, 0}));
}

// Distance has to be measured the short way round the 256-cell map. From cell 250, cell 5 is 6 + 5
// = 11 away and wins; plain subtraction would give 230 for cell 20 and 245 for cell 5 and mark the
// wrong one.
TEST(SimHudQueries, NearestAcrossTheMapWrap) {
  World w = hud_world(GameId::vn2, 250 * 256, 0x4000);
  w.objectives = {current_row(7, 4)};
  spawn_test_thing(w, kClassCreature, 4, 20 * 256, 0x4000);  // 26 cells away (230 the long way)
  spawn_test_thing(w, kClassCreature, 4, 5 * 256, 0x4000);   // 11 cells away, not 245
  const auto m = hud_objective_markers(w, 0);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].nearest, 0);
  EXPECT_EQ(m[1].nearest, 1);
}

TEST(SimHudQueries, TargetAndBuildingMarkers) {
  World w = hud_world(GameId::vn2);
  const uint16_t t = *spawn_test_thing(w, kClassCreature, 2, 0x1000, 0x2000);
  // The value 77 matches nothing about the target, whose model is 2. The marker still appears
  // because this kind finds its thing through the target slot, and it goes away once that thing's
  // life is negative.
  ObjectiveRow kill = current_row(2, 77);
  kill.target_tag = 1;
  kill.target = t;
  w.objectives = {kill};
  EXPECT_EQ(hud_objective_markers(w, 0), (std::vector<ObjectiveMarker>{{16.0f, 32.0f, 1, 0}}));
  w.g.ent[t].act_life = -1;
  EXPECT_TRUE(hud_objective_markers(w, 0).empty());

  // Kind 9: buildings (effect model 45) whose type is in the chain 3 -> 7 -> 3.
  World b = hud_world(GameId::vn2);
  b.g.assets.bldgprm.assign(10, BldgParam{});
  b.g.assets.bldgprm[3].link = 7;
  b.g.assets.bldgprm[7].link = 3;
  // The links form a loop, so the walk has to stop at the first type it has already listed. Type 0
  // gives an empty chain.
  EXPECT_EQ(building_chain_types(b, 3), (std::vector<uint32_t>{3, 7}));
  EXPECT_TRUE(building_chain_types(b, 0).empty());
  EXPECT_EQ(building_chain_types(b, 12), (std::vector<uint32_t>{12}));  // outside the table: ends
  b.objectives = {current_row(9, 3)};
  // Type 5 lies outside the chain, so two of the three buildings get a marker.
  for (const uint8_t type : {7, 5, 3}) b.g.ent[*spawn_test_thing(b, kClassEffect, 45, 0x100, 0x100)].f71 = type;
  EXPECT_EQ(hud_objective_markers(b, 0).size(), 2u);
}

// The first 1000 of capacity does not count towards the share: (3000 - 1000) * 100 / 10000 = 20.
// With a total of 0 there is nothing to divide by, and the answer is 100 for a capacity above 1000
// and 0 for 900. A capacity of 200000 would give 1990 and is held at 100. In the second game
// 200000 / 10001 is 19.998 and must show as 20.
TEST(SimHudQueries, ManaPercent) {
  struct Case {
    GameId game;
    uint32_t total;
    int32_t capacity;
    uint32_t want;
  };
  for (const Case& c : {Case{GameId::vn1, 0, 3000, 100}, Case{GameId::vn1, 0, 900, 0}, Case{GameId::vn1, 10000, 3000, 20},
                        Case{GameId::vn2, 10001, 3000, 20}, Case{GameId::vn1, 10000, 200000, 100},
                        Case{GameId::vn2, 1, 1001, 100}}) {
    World w = hud_world(c.game);
    w.mana_census_total = c.total;
    w.g.ent[1].f136 = c.capacity;  // the vaskel's copy is the one read
    // A decoy: read from here, the cases expecting 20 would come out as 100, since 122456 is far
    // more than the total.
    w.player[0].mana_capacity = 123456;
    EXPECT_EQ(mana_percent(w, 0), c.want) << c.total << " " << c.capacity;
  }
}

TEST(SimHudQueries, SeatStatus) {
  World w = hud_world();
  ASSERT_TRUE(add_seat(w, 3).has_value());
  // Above the maximum on purpose: the status reports life held between 0 and 10000, as the -5 at
  // the end checks from the other side.
  w.g.ent[1].act_life = 12000;
  // The 16-bit word is read as signed, so 65535 comes back as -1.
  w.player[0].grace = 65535;
  // The seat number sits in the third byte, so seat 0 must see no alert while seat 1 sees kind 3
  // with 6 ticks.
  w.g.pal_flash = 3u | 6u << 8 | 1u << 16 | 1u << 24;  // kind 3, 6 ticks, for seat 1
  w.g.player_alert[0] = 2;
  const SeatStatus s = hud_seat_status(w, 0);
  EXPECT_EQ(s.life, 10000);
  EXPECT_EQ(s.max_life, 10000);
  EXPECT_EQ(s.grace, -1);
  EXPECT_EQ(s.alert_kind, 0);
  EXPECT_EQ(s.alert_ticks, 0);
  EXPECT_TRUE(s.player_alert);
  EXPECT_FALSE(s.castle_alert);
  EXPECT_FALSE(s.has_castle);
  const SeatStatus other = hud_seat_status(w, 1);
  EXPECT_EQ(other.alert_kind, 3);
  EXPECT_EQ(other.alert_ticks, 6);
  w.g.ent[1].act_life = -5;
  EXPECT_EQ(hud_seat_status(w, 0).life, 0);
}

// Charge is f26 divided by a number of the spell's own and is not capped at 1: spell 3 gives 40 /
// 3, about 13.3. A negative f26 gives 0. Readiness also depends on the spell, since f26 of 40 is
// ready for spell 8 and not for spell 3.
TEST(SimHudQueries, SpellPanelRing) {
  World w = hud_world();
  struct Case {
    uint8_t spell;
    int16_t f26;
    bool ready;
    float charge;
  };
  const std::vector<Case> cases = {
      {8, 40, true, 40.0f / 65}, {3, 40, false, 40.0f / 3}, {2, 64, false, 64.0f / 251}, {5, 1, true, 1.0f / 101},
      {12, -4, false, 0.0f},
  };
  for (const Case& c : cases) {
    const uint16_t t = *spawn_vn1_spell_token(w, c.spell, 0, 0x100, 0x100, 0);
    w.g.ent[t].f26 = c.f26;
    w.player[0].ring_tokens[c.spell] = t;
  }
  const SpellPanel p = hud_spell_panel(w, 0);
  for (const Case& c : cases) {
    EXPECT_TRUE(p.owned[c.spell]) << int(c.spell);
    EXPECT_EQ(p.ready[c.spell], c.ready) << int(c.spell);
    EXPECT_FLOAT_EQ(p.charge[c.spell], c.charge) << int(c.spell);
  }
  // A spell without a token is not owned, yet its cost is still filled in.
  EXPECT_FALSE(p.owned[0]);
  EXPECT_EQ(p.cost[0], 200);
  EXPECT_EQ(p.cost[16], 1000);  // no Create Castle token
  EXPECT_EQ(p.has_castle, 0u);
  EXPECT_TRUE(p.balloons.empty());
}

TEST(SimHudQueries, SpellPanelCastleAndPrices) {
  World w = hud_world();
  const uint16_t castle = *spawn_test_thing(w, kClassWizard, 2, 0x100, 0x100);
  w.g.castle_reg[0] = castle;
  // This reference is used again after more things are spawned, so it relies on spawning not
  // moving the pool's entities.
  Entity& c = w.g.ent[castle];
  // Castle needs are checked against the stored mana in f140, not the capacity in f136: spell 12
  // needs 50000, which the capacity would meet and the stored 20000 does not.
  c.f140 = 20000;
  c.f136 = 50000;
  c.act_life = 300;
  // A maximum of 0 is reported as 1.
  c.max_life = 0;
  const auto balloon = [&](int32_t life, uint32_t max, int32_t mana, int32_t cap) {
    Entity& b = w.g.ent[*spawn_test_thing(w, kClassWizard, 3, 0x100, 0x100)];
    b.id24 = 1;
    b.act_life = life;
    b.max_life = max;
    b.f140 = mana;
    b.f136 = cap;
  };
  balloon(50, 100, 30, 60);
  // Awkward on purpose: negative life over a maximum of 0 must give 0.0, and 500 mana over a
  // capacity of 1 must stop at 1.0.
  balloon(-3, 0, 500, 1);
  balloon(10, 10, 1, 4);
  // The castle's f26 is its level and governs the balloon list: none at level 0, and at level 5
  // the first two of the three spawned.
  c.f26 = 0;
  EXPECT_TRUE(hud_spell_panel(w, 0).balloons.empty());
  c.f26 = 5;
  const uint16_t token16 = *spawn_vn1_spell_token(w, 16, 0, 0x100, 0x100, 0);
  w.g.ent[token16].f136 = 4321;
  w.player[0].ring_tokens[16] = token16;
  const uint16_t bolt = *spawn_vn1_spell_token(w, 15, 0, 0x100, 0x100, 0);
  w.g.ent[bolt].flags |= 0x40000;  // no castle price for this token
  w.player[0].ring_tokens[15] = bolt;
  SpellPanel p = hud_spell_panel(w, 0);
  ASSERT_EQ(p.balloons.size(), 2u);
  EXPECT_EQ(p.balloons[0], (BalloonGauge{1, 0.5f, 0.5f}));
  EXPECT_EQ(p.balloons[1], (BalloonGauge{1, 0.0f, 1.0f}));
  EXPECT_EQ(p.has_castle, 1u);
  EXPECT_EQ(p.has_castle_life, 1u);
  EXPECT_EQ(p.castle_level, 5);
  EXPECT_EQ(p.castle_life, 300);
  EXPECT_EQ(p.castle_max_life, 1);
  EXPECT_EQ(p.cost[16], 4321);
  EXPECT_TRUE(p.castable[0]);    // price 0
  EXPECT_TRUE(p.castable[11]);   // 16000 <= 20000
  EXPECT_FALSE(p.castable[12]);  // 50000
  EXPECT_TRUE(p.castable[15]);   // 25000, but the token carries no price
  EXPECT_EQ(p.mana, 1000);
  // Grant mode shows mana as full: the panel reports the capacity of 7000 for both numbers,
  // although the vaskel's own mana was not changed.
  w.grant_mode = 1;
  w.g.ent[1].f136 = 7000;
  p = hud_spell_panel(w, 0);
  EXPECT_TRUE(p.castable[22]);
  EXPECT_EQ(p.mana, 7000);
  EXPECT_EQ(p.mana_capacity, 7000);
  // Objective percent: the first game's, else the first open mana-share row's.
  w.objectives = {current_row(1, 9), current_row(0, 65)};
  EXPECT_EQ(hud_spell_panel(w, 0).objective_percent, 65);
  w.vn1_objective_pct = 30;
  EXPECT_EQ(hud_spell_panel(w, 0).objective_percent, 30);
}

// Kind 11 follows 1 - timer / 32: a timer of 40 gives -0.25, 8 gives 0.75, and -3 would pass 1 and
// is held there. The low end is not held at 0. Kind 12 is full at once and kind 10 gives nothing.
// These values are exact in binary, so plain equality works.
TEST(SimHudQueries, FlashLevel) {
  World w = hud_world();
  EXPECT_EQ(seat_flash_level(w, 0), 0.0f);
  SeatEventRow& r = w.seat_event[0];
  r.present = 1;
  struct Case {
    uint8_t kind;
    int32_t timer;
    float want;
  };
  for (const Case& c : {Case{11, 40, -0.25f}, Case{11, 8, 0.75f}, Case{11, -3, 1.0f}, Case{12, 5, 1.0f}, Case{10, 5, 0.0f}}) {
    r.kind = c.kind;
    r.timer = c.timer;
    EXPECT_EQ(seat_flash_level(w, 0), c.want) << int(c.kind) << " " << c.timer;
  }
}

TEST(SimHudQueries, LevelItemMarkersAndSwitchViews) {
  World w = hud_world();
  // The key in id24 is what a table row's dis_id is matched with, and f80 is the marker radius in
  // 1/256 cells: 512 gives 2.0, while 10 and 0 are raised to 0.5.
  const auto sw = [&](uint8_t model, uint8_t state, uint16_t key, uint16_t f80) {
    const uint16_t s = *spawn_test_thing(w, kClassSwitch, model, 0x0200, 0x0400);
    w.g.ent[s].f70 = state;
    w.g.ent[s].id24 = key;
    w.g.ent[s].f80 = f80;
    return s;
  };
  const auto item = [&](uint16_t cls, uint16_t model, uint16_t key) {
    LevelTableRow r;
    r.class_ = cls;
    r.model = model;
    r.dis_id = key;
    w.table.push_back(r);
  };
  item(kClassCreature, 4, 5);   // switch 5: a harmless creature
  item(kClassCreature, 2, 6);   // switch 6: a hostile one
  item(kClassEffect, 52, 7);    // switch 7: a hostile effect
  item(0, 2, 8);                // an empty row binds nothing
  sw(9, 4, 5, 512);             // state 4: never listed
  sw(9, 5, 5, 512);
  sw(10, 5, 6, 10);
  sw(31, 5, 7, 0);
  sw(12, 5, 8, 0);
  const auto m = hud_level_item_markers(w);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0], (ItemMarker{2.0f, 4.0f, 2.0f, 0}));
  EXPECT_EQ(m[1], (ItemMarker{2.0f, 4.0f, 0.5f, 1}));
  EXPECT_EQ(m[2], (ItemMarker{2.0f, 4.0f, 0.5f, 1}));
  // The switch list does not filter by state or binding, so it also holds the state 4 switch and
  // the one with the empty row, five against three markers.
  const auto views = list_things_for_hud(w);
  ASSERT_EQ(views.size(), 5u);
  EXPECT_EQ(views[3], (SwitchView{2.0f, 4.0f, 31}));

  World v = hud_world(GameId::vn2);
  // The same five models give two entries in the second game.
  for (const uint8_t model : {9, 10, 11, 12, 31}) spawn_test_thing(v, kClassSwitch, model, 0x100, 0x100);
  EXPECT_EQ(list_things_for_hud(v).size(), 2u);
  // Second game: only states 0..3; a kind-7 stage row naming the key binds the switch.
  const uint16_t s = *spawn_test_thing(v, kClassSwitch, 12, 0x100, 0x100);
  v.g.ent[s].id24 = 0x1234;
  StageVarRow row;
  row.kind = 7;
  row.argument = 0x1234;
  v.vn2_stagevars.rows.push_back(row);
  EXPECT_EQ(hud_level_item_markers(v).size(), 1u);
  v.g.ent[s].f70 = 4;
  EXPECT_TRUE(hud_level_item_markers(v).empty());
}

// Being eliminated takes both a seat that is no longer alive and no castle. A living seat without
// a castle stays in, and so does a seat in state 1 or 2 while its castle stands.
TEST(SimHudQueries, Elimination) {
  for (const GameId game : {GameId::vn1, GameId::vn2}) {
    World w = hud_world(game);
    EXPECT_FALSE(seat_is_eliminated(w, 0)) << int(game);
    set_seat_state(w, 0, 1);
    EXPECT_TRUE(seat_is_eliminated(w, 0)) << int(game);
    const uint16_t c = *spawn_test_thing(w, kClassWizard, 2, 0x100, 0x100);
    w.g.ent[c].id24 = w.g.human_tag[0];
    w.g.castle_reg[0] = c;
    EXPECT_FALSE(seat_is_eliminated(w, 0)) << int(game);
    set_seat_state(w, 0, 2);
    EXPECT_FALSE(seat_is_eliminated(w, 0)) << int(game);
  }
}

TEST(SimHudQueries, CountByState) {
  World w = hud_world();
  // The expected text lists the three most frequent values, so state 7 and owner 5, seen once
  // each, are left out. Owner 0xFFFF prints as "player" and follows 9 at the same count, the lower
  // number first.
  EXPECT_EQ(count_things_by_state(w, 5, 3), "c5m3 drilldown: total 0, ring-family 0; states ; owners ");
  // States 4 and 2 tie at two each: the lower state comes first, every run.
  for (const auto& [state, owner] : std::vector<std::pair<uint8_t, uint16_t>>{
           {4, 0xFFFF}, {2, 9}, {4, 9}, {2, 0xFFFF}, {7, 3}, {1, 3}, {1, 3}, {1, 5}}) {
    Entity& e = w.g.ent[*spawn_test_thing(w, 5, 3, 0x100, 0x100)];
    e.f70 = state;
    e.id24 = owner;
    if (state == 7) e.flags |= 0x80;
  }
  EXPECT_EQ(count_things_by_state(w, 5, 3),
            "c5m3 drilldown: total 8, ring-family 1; states 1\u00D73 2\u00D72 4\u00D72; owners 3\u00D73 9\u00D72 player\u00D72");
}

// The free mana of the statistics view: every lying mana ball (flags bit 13) counts against the
// level's free mana and a seat's own against the seat's, but not a hidden one (bit 10) nor below 0.
// The seat's capacity is its vaskel's (5000, the record holding a stale 123456); a seat without a
// vaskel takes its record's. Two seats sharing one tag: the balls of the tag count for the first.
// A banked total past 2^31 (negative as a signed word) shows as 0.
TEST(SimSeatStatsView, FreeManaCapacityAndBankedHouses) {
  World w = hud_world();
  ASSERT_TRUE(add_seat(w, 3).has_value());
  const uint16_t tag = w.g.human_tag[0];
  w.g.human_tag[1] = tag;
  w.g.ent[w.vn1_seat_vaskels[0]].f136 = 5000;
  w.player[0].mana_capacity = 123456;
  w.player[1].mana_capacity = 3000;
  // The first 1000 of the total is not free mana, which leaves 2600 before the balls are taken
  // off.
  w.mana_census_total = 1000 + 2600;
  struct Ball {
    int32_t mana;
    uint16_t owner;
    bool hidden;
  };
  // The balls of 700 and 300 make the 1000 taken from the level; -50 counts as 0. Seat 0 also
  // loses the 700 under its tag: 5000 - 1000 - 700 = 3300. Seat 1 shares the tag but loses
  // nothing: 3000 - 1000 = 2000.
  for (const Ball& b : {Ball{700, tag, false}, Ball{900, tag, true}, Ball{300, 77, false}, Ball{-50, tag, false}}) {
    Entity& e = w.g.ent[*spawn_test_thing(w, kClassEffect, 39, 0x100, 0x100)];
    e.flags |= 0x2000u | (b.hidden ? kEntHidden : 0u);
    e.f140 = b.mana;
    e.f144 = b.owner;
  }
  Entity& carried = w.g.ent[*spawn_test_thing(w, kClassEffect, 39, 0x100, 0x100)];
  carried.f140 = 400;  // bit 13 clear: not lying free
  carried.f144 = tag;
  w.g.banked_houses[0] = 0x80000005u;
  w.g.banked_houses[1] = 12;
  struct Want {
    uint32_t free_mana, seat_free_mana, banked;
  };
  const Want want[] = {{2600 - 1000, 5000 - 1000 - 700, 0}, {2600 - 1000, 3000 - 1000, 12}};
  for (uint8_t seat = 0; seat < 2; ++seat) {
    const LevelStatsView v = seat_status_view(w, seat);
    EXPECT_EQ(std::vector<uint32_t>({v.free_mana, v.seat_free_mana, v.banked}),
              std::vector<uint32_t>({want[seat].free_mana, want[seat].seat_free_mana, want[seat].banked}))
        << int{seat};
  }
}

}  // namespace

}  // namespace queries_hud_test
