#include <gtest/gtest.h>

#include <array>
#include <string>

#include "sim/engine/creature_steps.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/tick_support.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn1/spells.hpp"
#include "sim/vn2/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace creature_steps_test {

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

// ---- Creatures ----

TEST(SimCreatureSteps, HeldStepsAndWrappersInOrder) {
  struct Case {
    uint8_t model;
    uint8_t phase;
    int16_t kind;
  };
  const Case cases[] = {
      {3, 7, 3},
      {3, 7, 2},
      {2, 7, 15},
      {21, 7, 4},
      {21, 7, 15},
      {1, 7, 15},
      {24, 7, 15},
      {4, 7, 10},
      {18, 7, 10},
      {9, 7, 10},
      {17, 7, 10},
      // A held model 0 takes its body steps (the bob moves it by f26).
      {0, 7, 3},
      // Not held: watch kinds 0 and 11..14, or not in phase 7; the creature's own tick runs.
      {3, 7, 0},
      {3, 7, 11},
      {3, 7, 14},
      {3, 2, 3},
      // The doomsday pyramid first (with the doomsday switch off it ends at once).
      {10, 3, 3},
      {10, 7, 3},
      // The multi-part creature.
      {27, 7, 15},
      {27, 7, 3},
      {27, 7, 10},
  };
  for (const Case& c : cases) {
    World w = make_test_world({.game = GameId::vn2, .ground = 3});
    const uint16_t i = *spawn_test_thing(w, kClassCreature, c.model, 5000, 5000, 400);
    Entity& e = w.g.ent[i];
    e.f70 = static_cast<uint8_t>(c.model * 8 + c.phase);
    e.site_z = c.kind;
    e.f26 = 9;
    e.f71 = 5;
    if (c.model == 24) e.f130 = 7;  // its pose speed
    const uint32_t rand_before = e.rand;
    tick_creature_step(w, i, {});
    const Entity& a = w.g.ent[i];
    const auto base = static_cast<uint8_t>(c.model * 8);
    if (c.phase == 7 && c.kind == 10 && c.model != 27) {
      EXPECT_EQ(a.f70, base + 2) << int(c.model);
    }
    if (c.model == 10) {
      EXPECT_NE(a.flags & kEntHidden, 0u);
      EXPECT_EQ(a.f26, 9) << "no creature step ran";
    }
    if (c.model == 4 && c.phase == 7) {
      EXPECT_EQ(a.f26, 0);
      // The held archer takes a random cave sprite in phase 2 (the tick has set it).
      EXPECT_TRUE(a.type86 == 1 || a.type86 == 206) << a.type86;
      EXPECT_EQ(a.f84, 256);
    }
    if (c.model == 18) {
      EXPECT_EQ(a.z, 96) << "model 18 snaps to the terrain";
      // The held aim enters the attack with a fresh 200..399 timer.
      EXPECT_EQ(a.f71, 0);
      EXPECT_GE(a.f26, 200);
      EXPECT_LE(a.f26, 399);
    }
    if (c.model == 21) {
      // Kinds 1..10 take one leap step: sub-state 5 rises by its speed (100) and loses 42 of it, and
      // shows that sub-state's sprite; kind 15 takes none.
      EXPECT_EQ(a.f71, 5);
      EXPECT_EQ(a.f44, c.kind == 4 ? 58 : 100) << c.kind;
      EXPECT_EQ(a.type86, c.kind == 4 ? 310 : 0) << c.kind;
    }
    if (c.model == 17) {
      EXPECT_EQ(a.f71, 0);
    }
    if (c.model == 24) {
      // The held model 24 takes its pose: slow speed and its moving sprite.
      EXPECT_EQ(a.type86, 335);
      EXPECT_EQ(a.f126, 7);
    }
    if (c.model == 9) {
      EXPECT_EQ(a.type86, 202) << "the engaged model 9 stands with its retarget sprite";
      EXPECT_EQ(a.f126, 0);
    }
    if (c.kind == 14) {
      EXPECT_EQ(a.site_z, 10) << "an ally without an owner is released";
    }
    if (c.model == 1) {
      EXPECT_NE(a.rand, rand_before) << "the held model 1 rolls for its sound";
    }
    if (c.model == 0) {
      EXPECT_EQ(a.z, 409);
      EXPECT_EQ(a.f26, 4);
    }
    if (c.model == 3 && c.phase == 2) {
      EXPECT_EQ(a.f70, 25) << "a chase without a target ends";
    }
    if (c.model == 27) {
      EXPECT_EQ(a.act_life, 1000000);
      EXPECT_EQ(a.type86, 315);
      // Only the stage-watched kinds walk, and the walker puts the body on the ground.
      EXPECT_EQ(a.z, c.kind == 3 ? 96 : 400) << c.kind;
    }
  }
}

// The type row's flags steer the held step: bit 3 sends an engaged creature to phase 6 (and its
// phase-6 speed is its chase speed), bit 1 keeps it from wandering.
TEST(SimCreatureSteps, HeldStepReadsTheTypeRowFlags) {
  int chase6_row = -1, plain_row = -1;
  for (int row = 59; row <= 106; ++row) {
    const int16_t flags = vn2_mob_type_row(static_cast<uint8_t>(row))[kMobTypeFlags];
    if ((flags & kMobChaseInPhase6) != 0 && chase6_row < 0) chase6_row = row;
    if ((flags & kMobChaseInPhase6) == 0 && plain_row < 0) plain_row = row;
  }
  ASSERT_GE(chase6_row, 0);
  ASSERT_GE(plain_row, 0);
  for (const int row : {chase6_row, plain_row}) {
    World w = make_test_world({.game = GameId::vn2, .ground = 3});
    const uint16_t i = *spawn_test_thing(w, kClassCreature, 3, 5000, 5000, 400);
    Entity& e = w.g.ent[i];
    e.type_row = static_cast<uint8_t>(row);
    e.f70 = 3 * 8 + 7;
    e.site_z = 10;
    e.f128 = 77;
    e.f130 = 55;
    tick_creature_step(w, i, {});
    const bool chase6 = row == chase6_row;
    EXPECT_EQ(w.g.ent[i].f70, 3 * 8 + (chase6 ? 6 : 2)) << row;
    if (chase6) {
      EXPECT_EQ(w.g.ent[i].f126, 77) << "phase 6 takes the chase speed";
    }
  }
}

TEST(SimCreatureSteps, MultipartHeldCreatureUnderMail) {
  for (const bool killed : {false, true}) {
    World w = make_test_world({.game = GameId::vn2});
    const uint16_t i = *spawn_test_thing(w, kClassCreature, 27, 5000, 5000, 0);
    const uint16_t from = *spawn_test_thing(w, kClassCreature, 3, 5000, 5000, 0);
    const uint16_t part = *spawn_test_thing(w, kClassCreature, 27, 5000, 5000, 0);
    Entity& e = w.g.ent[i];
    e.f70 = 223;
    e.site_z = 6;
    e.act_life = 500;
    e.mail0 = MailSlot{killed ? 800 : 100, from, 0};
    e.f52 = part;
    e.z = -500;
    e.type86 = 315;
    e.frame88 = 4;
    w.g.ent[part].f70 = 233;
    w.g.ent[part].f71 = 1;
    w.g.ent[part].f52 = i;  // a looped chain is walked once
    tick_creature_step(w, i, {});
    const Entity& a = w.g.ent[i];
    EXPECT_EQ(a.act_life, 1000000);
    EXPECT_EQ(a.f40, from);
    EXPECT_EQ(a.mail0.src, 0);
    if (killed) {
      EXPECT_EQ(a.f38, from);
      EXPECT_EQ(a.f70, 220);
      EXPECT_EQ(a.type86, 337);
      EXPECT_EQ(a.frame88, 0);
    } else {
      EXPECT_EQ(a.f146, from);
      EXPECT_EQ(a.f70, 218);
      EXPECT_EQ(a.site_z, 10);
      EXPECT_EQ(a.type86, 315);
      EXPECT_EQ(a.frame88, 4) << "the sprite did not change";
      EXPECT_EQ(w.g.ent[part].f71, 2);
      EXPECT_EQ(w.g.ent[part].f146, from);
      EXPECT_EQ(a.z, terrain_height_at(w.g.t.height, a.x, a.y) + vn2_mob_type_row(a.type_row)[kMobClearance])
          << "grounded from below";
    }
  }
}

TEST(SimCreatureSteps, FirstGameCreaturesTakeTheirOwnStep) {
  World w = make_test_world({.game = GameId::vn1});
  const uint16_t i = *spawn_test_thing(w, kClassCreature, 10, 5000, 5000, 0);
  w.g.ent[i].f70 = 10 * 8 + 7;
  w.g.ent[i].site_z = 3;
  World own = w;
  tick_creature_step(w, i, {});
  tick_vn1_creature(own, i, {});
  EXPECT_EQ(w.g.ent, own.g.ent) << "the held kind does not hold a first-game creature";
}

// A knock a first-game creature's step left for a rival wizard is taken right after the step: the
// first rival of that wizard entity is pushed along the heading at strength 80.
TEST(SimCreatureSteps, FirstGameRivalKnockIsDeliveredAfterTheStep) {
  struct Case {
    uint32_t post;
    std::array<int, 3> knocks;  // strength of rivals 0, 1, 2 after the step
    uint16_t heading;           // of the rival knocked
  };
  const Case cases[] = {{60u | 700u << 16, {0, 80, 0}, 700}, {99u | 700u << 16, {0, 0, 0}, 0}, {0, {0, 0, 0}, 0}};
  for (const Case& c : cases) {
    World w = make_test_world({.game = GameId::vn1});
    for (const uint16_t wizard : {50, 60, 60}) {
      RivalVn1 r;
      r.wizard = wizard;
      w.rivals.push_back(r);
    }
    const uint16_t i = *spawn_test_thing(w, kClassCreature, 10, 5000, 5000, 0);
    w.g.ent[i].f70 = 10 * 8 + 7;
    w.g.vn1_buffet_post = c.post;
    tick_creature_step(w, i, {});
    EXPECT_EQ(w.g.vn1_buffet_post, 0u);
    const std::array<int, 3> knocks{w.rivals[0].knock, w.rivals[1].knock, w.rivals[2].knock};
    EXPECT_EQ(knocks, c.knocks) << c.post;
    EXPECT_EQ(w.rivals[1].knock_heading, c.heading) << c.post;
  }
}

TEST(SimCreatureSteps, ManaHitFloorsAtZero) {
  struct Case {
    bool vaskel;
    int32_t mana;
    int32_t income;
    int32_t after;
  };
  const Case cases[] = {{true, 5000, 1000, 3986}, {true, 1014, 1000, 0}, {true, 500, 1000, 0},
                        {false, 5000, 1000, 3986}, {false, 100, -200, 286}};
  for (const Case& c : cases) {
    World w = make_test_world({.game = GameId::vn2});
    uint16_t tag = 77;
    if (c.vaskel) {
      tag = *add_test_vaskel(w, 0, 5000, 5000);
      w.g.ent[tag].f140 = c.mana;
    } else {
      w.g.human_tag[0] = tag;
      w.player[0].mana = c.mana;
    }
    w.player[0].income = c.income;
    const uint16_t mob = *spawn_test_thing(w, kClassCreature, 14, 5000, 5000, 0);
    w.g.ent[mob].f70 = 112;  // a trader at rest: its routine moves it to travelling at once
    w.pending_mana_hit = 0x50000u | tag;  // the high half is not read
    tick_creature_step(w, mob, {});
    EXPECT_EQ(w.g.ent[mob].f70, 113);
    EXPECT_EQ(w.pending_mana_hit, 0u);
    EXPECT_EQ(w.player[0].mana, c.after) << c.mana;
    if (c.vaskel) {
      EXPECT_EQ(w.g.ent[tag].f140, c.after);
    }
  }
  // A tag that names no seat and no rival: the word is cleared, nothing else.
  World w = make_test_world({.game = GameId::vn2});
  w.pending_mana_hit = 1234;
  deliver_mana_hit(w);
  EXPECT_EQ(w.pending_mana_hit, 0u);
  EXPECT_EQ(w.player[0].mana, 1000);
}

// ---- First-game castles ----

struct Vn1Castle {
  World w = make_test_world({.game = GameId::vn1});
  uint16_t vaskel = 0, token = 0, castle = 0;
  Vn1Castle(uint8_t state, uint8_t growth, int16_t f50, int16_t level) {
    ruv::test::install_castle_shapes(w, {ruv::test::solid_test_shape(2, 2, 1)});
    vaskel = *add_test_vaskel(w, 0, 5000, 5000);
    token = *grant_vn1_seat_token(w, 0, 16);
    w.g.ent[token].f50 = 40;
    w.g.ent[token].f26 = 7;
    w.g.ent[token].f136 = w.g.ent[token].f140 = 0;  // no price yet
    castle = *spawn_test_thing(w, kClassWizard, 2, 9000, 9000, 0);
    Entity& c = w.g.ent[castle];
    c.id24 = vaskel;
    c.f70 = state;
    c.f59 = growth;
    c.f50 = f50;
    c.f26 = level;
  }
};

TEST(SimCastleSteps, FirstGameTokenPinsByState) {
  // The castle's own step runs too: a fallen castle loses a level (level 1: destroyed), one in
  // state 3 grows, and the changed level prices the token; the others stand still.
  struct Case {
    uint8_t state, growth;
    int16_t f50;
    bool hidden;
    int16_t level;
    int16_t pin;    // the token's f26 after the step
    int32_t price;  // the token's f136 after the step
  };
  const Case cases[] = {
      {5, 3, 0, false, 1, 39, 0}, {5, 5, 0, false, 1, 39, 0},  // early pin
      {4, 0, 2, false, 1, 39, 0}, {4, 0, 1, false, 1, 7, 0},   // standing: only from f50 2
      {5, 2, 0, false, 1, 0, 0},  {5, 4, 0, false, 1, 7, 0},   // growing
      {6, 0, 0, false, 3, 39, 20000}, {6, 0, 0, true, 1, 0, 5000},  // fallen
      {6, 0, 0, false, 1, 0, 5000},  // fallen at level 1: destroyed
      {3, 0, 0, false, 1, 7, 20000},
  };
  for (const Case& c : cases) {
    Vn1Castle k(c.state, c.growth, c.f50, c.level);
    if (c.hidden) k.w.g.ent[k.castle].flags |= kEntHidden;
    tick_vn1_castle_step(k.w, k.castle, {});
    EXPECT_EQ(k.w.g.ent[k.token].f26, c.pin) << int(c.state) << "/" << int(c.growth) << "/" << c.f50 << "/" << c.hidden;
    EXPECT_EQ(k.w.g.ent[k.token].f136, c.price) << int(c.state) << "/" << int(c.growth) << "/" << c.f50 << "/" << c.hidden;
  }
  // A full pool stops the fallen castle's late pin.
  Vn1Castle full(6, 0, 0, 1);
  full.w.g.free.clear();
  tick_vn1_castle_step(full.w, full.castle, {});
  EXPECT_EQ(full.w.g.ent[full.token].f26, 7);
}

TEST(SimCastleSteps, FirstGameCastleSeesNoPatchWhileACaptureIsReplayed) {
  // A castle waiting for a painter that is gone: the watchdog patch releases it in play, but the
  // castle's step runs with an all-zero context while a capture of the original games is replayed.
  for (const uint8_t strict : {0, 1}) {
    Vn1Castle k(5, 1, 0, 1);
    k.w.strict_retail = strict;
    TickContext context;
    context.rule_options[18] = 1;
    context.strict_retail = strict;
    tick_vn1_castle_step(k.w, k.castle, context);
    EXPECT_EQ(k.w.g.castle_watchdog_fired.count, 1u) << int(strict);
    EXPECT_EQ(k.w.g.ent[k.castle].f59, strict != 0 ? 1 : 2) << int(strict);
  }
}

TEST(DISABLED_SimCastleStepsChild, FirstGamePrices) {
  std::string out;
  for (const int16_t level : {1, 7, 9, 0}) {
    Vn1Castle k(5, 4, 0, level);  // waiting for its painter: the level stands
    k.w.g.ent[k.castle].flags |= 0x2u;
    tick_vn1_castle_step(k.w, k.castle, {});
    out += std::to_string(k.w.g.ent[k.token].f136) + "/" + std::to_string(k.w.g.ent[k.token].f140) + " ";
  }
  Vn1Castle hidden(5, 4, 0, 2);
  hidden.w.g.ent[hidden.castle].flags |= kEntHidden;
  tick_vn1_castle_step(hidden.w, hidden.castle, {});
  out += std::to_string(hidden.w.g.ent[hidden.token].f136) + "/" + std::to_string(hidden.w.g.ent[hidden.token].f140);
  Vn1Castle dead(5, 4, 0, 4);
  dead.w.g.ent[dead.castle].flags |= 0x2u;
  set_seat_state(dead.w, 0, 2);
  tick_vn1_castle_step(dead.w, dead.castle, {});
  out += " " + std::to_string(dead.w.g.ent[dead.token].f136);
  child_report(out);
}

TEST(SimCastleSteps, FirstGamePriceByLevel) {
  // The price runs on the step's own change events; with the event check off it runs every tick.
  const auto r = run_child_test("DISABLED_SimCastleStepsChild.FirstGamePrices", {{"RUV_NO_VN1_CASTLE_LADDER_EVENT", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "10000/99 30000000/297029 30000000/297029 0/0 5000/49 0\n");
  EXPECT_EQ(vn1_castle_token_price(0), 5000);
  EXPECT_EQ(vn1_castle_token_price(9), 30000000);
  EXPECT_EQ(vn1_castle_token_price(-3), 5000);
}

// ---- Second-game castles ----

struct Vn2Castle {
  World w = make_test_world({.game = GameId::vn2});
  uint16_t vaskel = 0, token = 0, castle = 0;
  Vn2Castle(uint8_t state, uint8_t growth, int16_t f50, int16_t level) {
    vaskel = *add_test_vaskel(w, 0, 5000, 5000);
    token = *spawn_test_thing(w, kClassVn2Token, 2, 5000, 5000, 0);
    w.vn2_book.books[0].tokens[2] = token;
    w.g.ent[token].f26 = 5;
    w.g.ent[token].f28 = 10;
    castle = *spawn_test_thing(w, kClassWizard, 2, 9000, 9000, 0);
    Entity& c = w.g.ent[castle];
    c.id24 = vaskel;
    c.f70 = state;
    c.f59 = growth;
    c.f50 = f50;
    c.f26 = level;
  }
};

TEST(SimCastleSteps, SecondGameLadderAndTheStateSixRule) {
  struct Case {
    const char* what;
    uint8_t state, growth;
    int16_t f50, level;
    bool full_pool;
    int16_t token_f26;
  };
  const Case cases[] = {
      {"standing, ladder", 4, 0, 2, 3, false, 9},
      {"standing below 2", 4, 0, 1, 3, false, 5},
      {"growing without", 5, 2, 0, 3, false, 0},  // repriced: the cast ends
      {"growing with", 5, 3, 0, 3, false, 9},
      {"fallen, room: downgrade and collapse", 6, 0, 0, 3, false, 9},
      {"fallen at level 0", 6, 0, 0, 0, false, 0},  // repriced
      {"fallen, full pool: own step", 6, 0, 0, 3, true, 5},
  };
  for (const Case& c : cases) {
    Vn2Castle k(c.state, c.growth, c.f50, c.level);
    if (c.full_pool) k.w.g.free.clear();
    tick_vn2_castle_step(k.w, k.castle, {});
    // The castle-change pass ran inside the step: it consumed both lists.
    EXPECT_TRUE(k.w.g.vn2_ladder_sync.empty()) << c.what;
    EXPECT_TRUE(k.w.g.vn2_spare_list.empty()) << c.what;
    EXPECT_EQ(k.w.g.ent[k.token].f26, c.token_f26) << c.what;
    const Entity& after = k.w.g.ent[k.castle];
    if (c.state == 6 && !c.full_pool) {
      // Downgraded (a level-0 castle is hidden), then collapsed: standing with its countdown.
      EXPECT_EQ(after.f26, std::max(c.level - 1, 0)) << c.what;
      EXPECT_EQ((after.flags & kEntHidden) != 0, c.level <= 1) << c.what;
      EXPECT_EQ(after.f70, 4) << c.what;
      EXPECT_EQ(after.f50, 5) << c.what;
    } else if (c.state == 6) {
      EXPECT_EQ(after.f70, 4) << c.what;  // no free slot: back to standing, life still exhausted
      EXPECT_EQ(after.f26, c.level) << c.what;
    }
  }
  // A stray entity in the token word takes the ladder in its breathe field.
  Vn2Castle stray(4, 0, 2, 3);
  const uint16_t mob = *spawn_test_thing(stray.w, kClassCreature, 27, 5000, 5000, 0);
  stray.w.vn2_book.books[0].tokens[2] = mob;
  stray.w.g.ent[mob].f26 = 8;
  tick_vn2_castle_step(stray.w, stray.castle, {});
  const uint8_t field = thing_breathe_category(kClassCreature, 27);
  const Entity& m = stray.w.g.ent[mob];
  EXPECT_EQ(field == 0 ? m.f26 : field == 1 ? m.f2e : field == 2 ? m.f46 : int16_t{-1}, -1);
}

}  // namespace

}  // namespace creature_steps_test
