// Seat setters and getters under the mirror rule, the first game's castability and token owner,
// pose hand-over, truce, and the world views.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/queries.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/scatter.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace queries_test {

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

// ---- Mirror setters ----

std::string mirror_report(GameId game) {
  // Runs the setters once and prints three parts: the vaskel's fields, the seat record's, and what
  // the getters return. The values differ from one another so that a write to the wrong field
  // shows up in the text.
  World w = make_test_world({.game = game});
  const uint16_t v = *add_test_vaskel(w, 0, 100, 200);
  set_seat_life(w, 0, 1234);
  set_seat_mana(w, 0, 567);
  // The two copies number states differently: the record keeps 2 while the vaskel's f70 becomes 3,
  // and seat_state still returns 2.
  set_seat_state(w, 0, 2);
  // The low byte is dropped: of 0x2FF the record keeps 0x200, printed as 512.
  set_seat_cast_hand(w, 0, 0x2FF);
  // Despite the name, the value lands in f38 on both sides.
  set_seat_vaskel_f26(w, 0, 77);
  set_seat_flag_bit14(w, 0, true);
  set_seat_position(w, 0, SeatPoint{300, 400, -5});
  const Entity& e = thing(w.g, v);
  const SeatRecord& r = w.player[0];
  // The mask 0x4300 keeps bits 8, 9 and 14. The expected 16896 is 0x4200: 0x200 from the cast hand
  // plus bit 14.
  return "vaskel " + std::to_string(e.act_life) + " " + std::to_string(e.f140) + " " + std::to_string(e.f70) + " " +
         std::to_string(e.flags & 0x4300) + " " + std::to_string(e.f38) + " " + std::to_string(e.x) +
         " | record " + std::to_string(r.life) + " " + std::to_string(r.mana) + " " + std::to_string(r.state) + " " +
         std::to_string(w.seat_flags[0]) + " " + std::to_string(r.f38) + " " + std::to_string(r.flag14) + " " +
         std::to_string(w.seat_fallback[0].x) + " | read " + std::to_string(seat_state(w, 0)) + " " +
         std::to_string(seat_life_mirrored(w, 0)) + " " + std::to_string(seat_shield_flag(w, 0));
}

// The DISABLED_ prefix keeps googletest from running this in a normal pass. run_child_test starts
// it by name in another process, where the switch under test can be set without touching the
// parent.
TEST(DISABLED_SimQueriesChild, MirrorReport) { ruv::test::child_report(mirror_report(GameId::vn1)); }

TEST(SimQueries, SettersWriteBothCopiesAndSwitchesKeepTheVaskel) {
  // Defaults: every value on both sides.
  EXPECT_EQ(mirror_report(GameId::vn1),
            "vaskel 1234 567 3 16896 77 300 | record 1234 567 2 512 77 1 300 | read 2 1234 1");
  struct Case {
    const char* variable;
    const char* want;
  };
  // The record and read parts are the same in all four rows and equal the defaults; just the
  // vaskel part changes. A switch therefore stops the copy to the vaskel but must not lose the
  // value or change what a getter returns. A vaskel field that was not written keeps its starting
  // value: life 10000, mana 1000, x 100.
  const Case cases[] = {
      // Without the mirror nothing reaches the vaskel and every getter reads the record.
      {"RUV_NO_HUMAN_RECORD_MIRROR", "vaskel 10000 1000 0 0 0 100 | record 1234 567 2 512 77 1 300 | read 2 1234 1"},
      {"RUV_NO_HUMAN_LIFE_ON_RECORD", "vaskel 10000 567 3 16896 77 300 | record 1234 567 2 512 77 1 300 | read 2 1234 1"},
      {"RUV_NO_HUMAN_MIRROR_WIDE", "vaskel 1234 567 3 0 0 300 | record 1234 567 2 512 77 1 300 | read 2 1234 1"},
      {"RUV_NO_HUMAN_STATE_ON_RECORD", "vaskel 1234 567 0 16896 77 300 | record 1234 567 2 512 77 1 300 | read 2 1234 1"},
  };
  for (const Case& c : cases) {
    const auto r = run_child_test("DISABLED_SimQueriesChild.MirrorReport", {{c.variable, ""}});
    EXPECT_EQ(r.exit_code, 0) << c.variable;
    // The child ends its report with a newline, so the expected text needs one too.
    EXPECT_EQ(r.out, std::string(c.want) + "\n") << c.variable;
  }
}

// A seat's slot counts as its vaskel only while both class and model fit. The test spoils one at a
// time, so a check on just one of them would fail here. The setters must then leave the thing
// alone and write the record, and the getters must read it from there.
TEST(SimQueries, VaskelOfAnotherClassIsNoVaskel) {
  World w = make_test_world();
  const uint16_t v = *add_test_vaskel(w, 0, 100, 200);
  thing(w.g, v).model65 = 1;
  set_seat_life(w, 0, 5);
  EXPECT_EQ(thing(w.g, v).act_life, 10000);
  EXPECT_EQ(seat_life_mirrored(w, 0), 5);
  // The model is put back first, so that the wrong class is the sole reason for refusal.
  thing(w.g, v).model65 = 0;
  thing(w.g, v).class64 = kClassCreature;
  set_seat_state(w, 0, 1);
  EXPECT_EQ(thing(w.g, v).f70, 0);
  EXPECT_TRUE(seat_is_dying(w, 0));
}

// With the event row open, state 1 reaches the vaskel as 12 while the record keeps the plain 1.
TEST(SimQueries, SecondGameStateTwelveWhileTheEventRowIsOpen) {
  World w = make_test_world({.game = GameId::vn2});
  const uint16_t v = *add_test_vaskel(w, 0, 100, 200);
  w.seat_event[0].present = 1;
  set_seat_state(w, 0, 1);
  EXPECT_EQ(thing(w.g, v).f70, 12);
  EXPECT_EQ(w.player[0].state, 1);
}

TEST(SimQueries, FlagReadersAndPendingCredit) {
  World w = make_test_world();
  const uint16_t v = *add_test_vaskel(w, 0, 100, 200);
  thing(w.g, v).flags |= kEntSeatBit12 | kEntInvisible;
  EXPECT_TRUE(seat_flag_bit12(w, 0));
  EXPECT_TRUE(seat_invisible_flag(w, 0));
  // The vaskel's bit is still set here; the answer turns false because the record's byte is 0.
  w.g.player_ghost = 1;  // with the ghost on the record's byte decides
  EXPECT_FALSE(seat_invisible_flag(w, 0));
  w.player[0].invisible = 1;
  EXPECT_TRUE(seat_invisible_flag(w, 0));

  // Clearing drops a positive amount and nothing else. The same 40 is tried twice, so grant mode
  // is what makes the difference.
  w.player[0].income = -40;
  clear_seat_pending_credit(w, 0);
  EXPECT_EQ(w.player[0].income, -40) << "a debit stays";
  w.player[0].income = 40;
  w.grant_mode = 1;
  clear_seat_pending_credit(w, 0);
  EXPECT_EQ(w.player[0].income, 40) << "grant mode keeps the credit";
  w.grant_mode = 0;
  clear_seat_pending_credit(w, 0);
  EXPECT_EQ(w.player[0].income, 0);

  // No value means the spell is not running, while 0 is a real level. Callers have to test for
  // presence, not for a nonzero level.
  EXPECT_EQ(seat_active_spell_level(w, 0), std::nullopt);
  w.player[0].beyond_sight_on = 1;
  EXPECT_EQ(seat_active_spell_level(w, 0), 0);
}

// The level comes from f71 of the token in the seat's book, and only while the timer in f26 runs.
// It is held at 2, so f71 of 5 gives 2 and 1 gives 1.
TEST(SimQueries, SecondGameSightLevelFromTheRunningToken) {
  World w = make_test_world({.game = GameId::vn2});
  const uint16_t t = *spawn_test_thing(w, kClassVn2Token, 12, 10, 10);
  w.vn2_book.books[0].tokens[12] = t;
  thing(w.g, t).f71 = 5;
  EXPECT_EQ(seat_active_spell_level(w, 0), std::nullopt) << "timer not running";
  thing(w.g, t).f26 = 3;
  EXPECT_EQ(seat_active_spell_level(w, 0), 2);
  thing(w.g, t).f71 = 1;
  EXPECT_EQ(seat_active_spell_level(w, 0), 1);
}

// ---- Castability ----

TEST(SimQueries, Vn1SpellCastable) {
  // The defaults describe a living seat with no mana, castle or token, so a row names just what it
  // changes. As -1 stands for "none", the negative castle mana case has to use another number, -5.
  struct Case {
    const char* name;
    GameId game = GameId::vn1;
    uint8_t spell = 0;
    int32_t mana = 0;
    bool grant = false;
    uint8_t state = 0;
    int32_t castle_mana = -1;  // -1: no castle
    int32_t token_capacity = -1;  // -1: no token
    bool token_regrant = false;
    bool want = false;
  };
  // Most rows come in pairs around a limit: 200 against 199 mana, 100000 against 99999 in the
  // castle. The grant row has no mana and a dead seat, so grant mode must be decided before both
  // checks. Mana of -1 read as unsigned is 4294967295 and covers the cost. For Create Castle a
  // token's capacity replaces the 1000 only when it is not 0, so 1000 mana fails against 4000.
  const Case cases[] = {
      {.name = "mana equal to the cost", .spell = 0, .mana = 200, .want = true},
      {.name = "mana one below the cost", .spell = 0, .mana = 199, .want = false},
      {.name = "grant mode casts even when dead", .spell = 22, .grant = true, .state = 2, .want = true},
      {.name = "a dying seat cannot cast", .spell = 0, .mana = 5000, .state = 1, .want = false},
      {.name = "castle need without a castle", .spell = 7, .mana = 20000, .want = false},
      {.name = "castle need met", .spell = 7, .mana = 20000, .castle_mana = 100000, .want = true},
      {.name = "castle need short by one", .spell = 7, .mana = 20000, .castle_mana = 99999, .want = false},
      {.name = "negative castle mana counts as 0", .spell = 10, .mana = 9000, .castle_mana = -5, .want = false},
      {.name = "a regrant token skips the castle need", .spell = 7, .mana = 20000, .token_capacity = 0, .token_regrant = true,
       .want = true},
      {.name = "negative mana compares unsigned", .spell = 0, .mana = -1, .want = true},
      {.name = "Create Castle without a token needs 1000", .spell = 16, .mana = 999, .want = false},
      {.name = "Create Castle with a token of capacity 0 needs 1000", .spell = 16, .mana = 1000, .token_capacity = 0,
       .want = true},
      {.name = "Create Castle with a token's capacity", .spell = 16, .mana = 1000, .token_capacity = 4000, .want = false},
      {.name = "Wall of Fire's castle need in the first game", .spell = 20, .mana = 5000, .castle_mana = 12000, .want = true},
      {.name = "Wall of Fire's castle need in the expansion", .game = GameId::vn1uf, .spell = 20, .mana = 5000,
       .castle_mana = 12000, .want = false},
  };
  for (const Case& c : cases) {
    World w = make_test_world({.game = c.game});
    add_test_vaskel(w, 0, 100, 100);
    set_seat_mana(w, 0, c.mana);
    set_seat_state(w, 0, c.state);
    w.grant_mode = c.grant ? 1 : 0;
    if (c.castle_mana != -1) {
      const uint16_t castle = *spawn_test_thing(w, kClassWizard, 2, 100, 100);
      thing(w.g, castle).f140 = c.castle_mana;
      // The castle has to be entered in castle_reg; that is where the seat's castle is looked up,
      // not by searching the pool.
      w.g.castle_reg[0] = castle;
    }
    // Compared with -1 and not 0, because a token of capacity 0 is a case of its own.
    if (c.token_capacity != -1) {
      const uint16_t token = *spawn_test_thing(w, kClassVn1Spell, c.spell, 100, 100);
      thing(w.g, token).f136 = c.token_capacity;
      // This bit is what lets the token skip the castle need.
      if (c.token_regrant) thing(w.g, token).flags |= 0x40000;
      w.player[0].ring_tokens[c.spell] = token;
    }
    EXPECT_EQ(vn1_spell_castable(w, 0, c.spell), c.want) << c.name;
  }
}

// The holder tag in f144 is tried against the seats' tags, and the rings are the fallback. Tag 99
// belongs to no seat, so the ring of seat 1 decides, until a rival whose wizard is 99 appears:
// then the token is the rival's and no seat owns it.
TEST(SimQueries, Vn1TokenOwnerSeat) {
  World w = make_test_world();
  add_seat(w, 1);
  add_seat(w, 2);
  w.g.human_tag = {10, 11, 12};
  const uint16_t token = *spawn_test_thing(w, kClassVn1Spell, 4, 50, 50);
  thing(w.g, token).f144 = 12;
  EXPECT_EQ(vn1_token_owner_seat(w, token, 4), 2) << "by its holder tag";
  thing(w.g, token).f144 = 99;
  EXPECT_EQ(vn1_token_owner_seat(w, token, 4), std::nullopt);
  w.player[1].ring_tokens[4] = token;
  EXPECT_EQ(vn1_token_owner_seat(w, token, 4), 1) << "by the ring when no rival holds it";
  w.rivals.push_back(RivalVn1{});
  w.rivals.back().wizard = 99;
  EXPECT_EQ(vn1_token_owner_seat(w, token, 4), std::nullopt) << "a rival's token in a seat's ring";
  World empty = make_test_world();
  // With no seats there is nothing to match, and the answer must be empty. The slot number comes
  // from the other world.
  empty.player.clear();
  EXPECT_EQ(vn1_token_owner_seat(empty, token, 4), std::nullopt);
}

// ---- Poses ----

TEST(SimQueries, AdoptSeatPoseWritesEveryCopy) {
  World w = make_test_world({.game = GameId::vn2});
  const uint16_t v = *add_test_vaskel(w, 0, 100, 100);
  TickContext context;
  // A wrong seat on purpose, to show that the call itself sets the context to the adopted seat.
  context.seat = 5;
  adopt_seat_pose(w, 0, PackedPose{0x1234, 0x5678, -20, 700}, context);
  EXPECT_EQ(context.seat, 0);
  const Entity& e = thing(w.g, v);
  EXPECT_EQ((SeatPoint{e.x, e.y, e.z}), (SeatPoint{0x1234, 0x5678, -20}));
  // The pose is kept in several places, and a copy left behind would make readers disagree about
  // where the seat is. The heading goes to the seat view, the yaw and the vaskel, and the chain's
  // cell must match the new position.
  EXPECT_EQ(w.seat_fallback[0], (SeatPoint{0x1234, 0x5678, -20}));
  EXPECT_EQ(w.g.seat_view[0].heading, 700);
  EXPECT_EQ(w.human_yaw[0], 700);
  EXPECT_EQ(e.f30, 700) << "the second game's vaskel takes the heading";
  EXPECT_EQ(w.g.player_chain[0].cell, map_cell_of(0x1234, 0x5678));
}

TEST(SimQueries, PushSeatPoseAlongTheHeading) {
  // Ground height 10 puts the floor at 576. The first case starts at z 50 and is lifted to it; the
  // others start at 900, above the floor, and keep their z.
  World w = make_test_world({.ground = 10});
  struct Case {
    uint16_t heading;
    int16_t step;
    SeatPoint from;
    SeatPoint want;
  };
  // A quarter turn is 512 heading units, so 1024 points toward larger y. In the last case 65500 +
  // 300 = 65800, less 65536 leaves 264.
  const Case cases[] = {
      {0, 0, {100, 100, 50}, {100, 100, 576}},          // no step: only the floor lifts z
      {0, 256, {1000, 1000, 900}, {1000, 744, 900}},    // heading 0 goes toward smaller y
      {512, 256, {1000, 1000, 900}, {1256, 1000, 900}}, // heading 512 toward larger x
      {1024, 300, {65500, 65500, 900}, {65500, 264, 900}},  // wraps at 16 bits
  };
  for (const Case& c : cases) {
    SeatPoint p = c.from;
    uint32_t counter = 0;
    push_seat_pose(w, p, &counter, c.heading, c.step);
    EXPECT_EQ(p, c.want) << c.heading << " " << c.step;
    EXPECT_EQ(counter, 0u);
  }
}

// ---- Truce ----

TEST(SimQueries, TruceRaisesHateOfLiveRivals) {
  // Seat 1 was added with 3, and it is hate[3] that changes: the index is that number, not the
  // seat's. The new value is set, not added, since the roster test reaches the same 40927 from
  // another start. A rival with wizard 0 or marked eliminated is passed over.
  World w = make_test_world();
  add_seat(w, 3);
  w.rivals.resize(3);
  w.rivals[0].wizard = 40;
  w.rivals[1].wizard = 0;
  w.rivals[2].wizard = 41;
  w.rivals[2].eliminated = 1;
  for (RivalVn1& r : w.rivals) r.hate.fill(24607);
  truce_rivals_toward(w, 1);
  EXPECT_EQ(w.rivals[0].hate[3], 40927);
  EXPECT_EQ(w.rivals[1].hate[3], 24607);
  EXPECT_EQ(w.rivals[2].hate[3], 24607);
  EXPECT_EQ(w.rivals[0].hate[0], 24607);
}

TEST(DISABLED_SimQueriesChild, TruceRoster) {
  // Entries 0 and 1 lie below the cursor of 2, so wizard 41 at entry 2 is not reached, and 0xFFFF
  // matches no rival. Rivals 0 and 2 share wizard 40, and the first one found takes the change.
  World w = make_test_world();
  w.rivals.resize(3);
  w.rivals[0].wizard = 40;
  w.rivals[1].wizard = 41;
  w.rivals[2].wizard = 40;
  w.g.wiz_chain.ids = {40, 0xFFFF, 41};
  w.g.wiz_chain.cursor = 2;
  truce_rivals_toward(w, 0);
  ruv::test::child_report(std::to_string(w.rivals[0].hate[0]) + " " + std::to_string(w.rivals[1].hate[0]) + " " +
                          std::to_string(w.rivals[2].hate[0]));
}

TEST(SimQueries, TruceByTheRosterWithTheSwitch) {
  const auto r = run_child_test("DISABLED_SimQueriesChild.TruceRoster", {{"RUV_NO_VN1_TRUCE_ROSTER", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "40927 0 0\n") << "first rival of each chain entry below the cursor";
}

// ---- World views ----

TEST(SimQueries, MapMarkers) {
  World w = make_test_world();
  struct Thing {
    uint8_t class64;
    uint8_t state;
    uint16_t half_width;
  };
  // The things stand at cell (2, 3), as 512 / 256 = 2 and 768 / 256 = 3. The half width becomes
  // the radius in cells, 1024 / 256 = 4, and 0 is raised to 0.5. Class and state count together: a
  // creature in state 36 gives nothing, though an effect in that state does.
  const Thing things[] = {{kClassEffect, 36, 1024}, {kClassSwitch, 3, 0},  {kClassSwitch, 4, 512},
                          {kClassSwitch, 5, 0},     {kClassSwitch, 13, 0}, {kClassSwitch, 30, 0},
                          {kClassSwitch, 31, 0},    {kClassEffect, 35, 0}, {kClassCreature, 36, 0}};
  for (const Thing& t : things) {
    const uint16_t slot = *spawn_test_thing(w, t.class64, 0, 512, 768);
    thing(w.g, slot).f70 = t.state;
    thing(w.g, slot).f80 = t.half_width;
  }
  // Of these rows just the second gives a marker, at 1280 / 256 = 5 with radius 3. The first has
  // no point at (0, 0), and the third is not in state 1.
  w.objectives.push_back(ObjectiveRow{.x = 0, .y = 0, .state = 1});
  w.objectives.push_back(ObjectiveRow{.x = 1280, .y = 0, .state = 1});
  w.objectives.push_back(ObjectiveRow{.x = 1280, .y = 256, .state = 2});
  const std::vector<MapMarker> want = {{2, 3, 4, 3},   {2, 3, 0.5, 0}, {2, 3, 2, 2},
                                       {2, 3, 0.5, 1}, {2, 3, 0.5, 1}, {5, 0, 3, 4}};
  EXPECT_EQ(collect_map_markers(w), want);
}

// The two lookups filter on different things. The list leaves out the hidden one but keeps a,
// whose life is -1; the single lookup skips a for its life and returns the hidden one. Swapping
// one for the other changes which things a caller sees.
TEST(SimQueries, FindThingsByClass) {
  World w = make_test_world();
  const uint16_t a = *spawn_test_thing(w, kClassCreature, 7, 10, 20, 30);
  const uint16_t hidden = *spawn_test_thing(w, kClassCreature, 7, 10, 20);
  const uint16_t b = *spawn_test_thing(w, kClassCreature, 7, 40, 50);
  spawn_test_thing(w, kClassCreature, 8, 40, 50);
  thing(w.g, hidden).flags |= kEntHidden;
  thing(w.g, a).act_life = -1;
  thing(w.g, a).f30 = 900;
  thing(w.g, a).f71 = 6;
  const auto views = find_things_by_class(w, kClassCreature, 7);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].slot, a);
  EXPECT_EQ(views[0].heading, 900);
  EXPECT_EQ(views[0].variant, 6);
  EXPECT_EQ(views[0].z, 30);
  EXPECT_EQ(views[1].slot, b);
  const auto first_alive = find_thing_by_class(w, kClassCreature, 7);
  ASSERT_TRUE(first_alive.has_value());
  EXPECT_EQ(first_alive->slot, hidden) << "the first with act_life >= 0, hidden or not";
  EXPECT_EQ(first_alive->block_map, probe_thing_view(w, hidden));
  EXPECT_EQ(find_thing_by_class(w, kClassCreature, 9), std::nullopt);
}

TEST(SimQueries, ActiveVerbNames) {
  World w = make_test_world();
  EXPECT_TRUE(active_verb_names(w).empty());
  // Bits 0 and 7 are set, giving the first and last name. The second value sets bits 1 to 6, so
  // the two lists together cover the eight names, in order from the lowest bit.
  w.g.verb_fallbacks = 0b1000'0001;
  EXPECT_EQ(active_verb_names(w), (std::vector<std::string_view>{"awake", "flight"}));
  w.g.verb_fallbacks = 0b0111'1110;
  EXPECT_EQ(active_verb_names(w), (std::vector<std::string_view>{"movement", "targeting", "damage", "objective",
                                                                 "corpse", "commit-gate"}));
}

}  // namespace

}  // namespace queries_test
