// Second-game rival wizards out of the alive state: the fall, the landing with its one booking of
// the death, the scattered tokens, the wait and respawn at a castle, the banishment; and the seats'
// vaskels made at the level set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/rivals.hpp"
#include "sim/vn2/seat_vaskel.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_rival_death_test {
namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;
using ruv::test::spawn_test_vn2_rival;

constexpr uint8_t kDeathWizard = 1;

RivalConfigVn2 death_config() {
  RivalConfigVn2 c;
  c.starting_spells[kSpellFireball] = true;
  c.starting_spells[kSpellHeal] = true;
  c.starting_spells[kSpellDuel] = true;
  return c;
}

// One rival (wizard 1) at cell (60, 60), made falling; seat 0 (wizard 0) flies a vaskel.
struct DeathFixture {
  World w;
  size_t ri = 0;
  uint16_t e = 0;
  uint16_t vaskel = 0;
  explicit DeathFixture(uint64_t pool = 200) : w(make_vn2_test_world({.pool_slots = pool})) {
    vaskel = *add_test_vaskel(w, 0, 1000, 1000, 900);
    ri = spawn_test_vn2_rival(w, kDeathWizard, 60, 60, death_config());
    e = w.vn2_rivals[ri].wizard;
    wz().f70 = 2;
  }
  RivalVn2& r() { return w.vn2_rivals[ri]; }
  Entity& wz() { return w.g.ent[e]; }
  // The lowest height the fall reaches here: the ground plus the type row's clearance of 128.
  int32_t floor_z() { return terrain_height_at(w.g.t.height, wz().x, wz().y) + 128; }
  uint16_t castle_of_wizard(uint16_t x, uint16_t y) {
    const uint16_t c = *spawn_test_thing(w, kClassWizard, 2, x, y, 700);
    w.g.ent[c].id24 = e;
    return c;
  }
  // Fills every free slot with scenery.
  void fill_pool() {
    while (spawn_test_thing(w, kClassScenery, 0, 200, 200, 0)) {
    }
  }
  void tick() { tick_vn2_rival(w, e); }
};

size_t count_messages(const World& w, const std::string& text) {
  return static_cast<size_t>(
      std::count_if(w.messages.begin(), w.messages.end(), [&](const WorldMessage& m) { return m.text == text; }));
}

// ---- The fall ----

TEST(SimVn2RivalDeath, FallProfile) {
  // Each tick the cave step lowers a wizard above the ground by the fall step (4) and the drop adds
  // f46, which then falls by 2 down to -256; a positive f46 lifts once and becomes 0. A skip flag
  // drops the horizontal step (and with it the fall step) for one tick.
  struct Case {
    const char* what;
    int16_t f46;
    bool skip;
    std::vector<int32_t> dz;      // z change per tick
    std::vector<int16_t> f46_after;
  };
  const Case cases[] = {
      {"from rest", 0, false, {-4, -6, -8, -10}, {-2, -4, -6, -8}},
      {"rising", 10, false, {6, -4, -6, -8}, {0, -2, -4, -6}},
      {"near the cap", -255, false, {-259, -260, -260, -260}, {-256, -256, -256, -256}},
      {"skip first", 0, true, {0, -6, -8, -10}, {-2, -4, -6, -8}},
  };
  for (const Case& c : cases) {
    DeathFixture f;
    f.wz().z = static_cast<int16_t>(f.floor_z() + 5000);
    f.wz().f46 = c.f46;
    if (c.skip) f.wz().flags |= kEntSkipStep;
    for (size_t i = 0; i < c.dz.size(); ++i) {
      const int32_t before = f.wz().z;
      f.tick();
      EXPECT_EQ(f.wz().z - before, c.dz[i]) << c.what << " tick " << i;
      EXPECT_EQ(f.wz().f46, c.f46_after[i]) << c.what << " tick " << i;
      EXPECT_EQ(f.wz().f70, 2) << c.what;
    }
    EXPECT_EQ(f.wz().flags & kEntSkipStep, 0u) << c.what;
  }
}

TEST(SimVn2RivalDeath, FallCarriesMomentumStrafeAndKnockBack) {
  struct Case {
    const char* what;
    int16_t f126, speed, strafe, knock;
    int32_t dx;
    int16_t f126_after, knock_after;
  };
  // Heading 512 (+x); the strafe goes along 1024 (+y) and does not decay; the knock-back along +x
  // is capped at 128 and loses 4 a tick, a remainder below 4 becoming 0.
  const Case cases[] = {
      {"speeding up", 100, 300, 0, 0, 116, 116, 0},
      {"slowing", 100, 0, 0, 0, 84, 84, 0},
      {"knock capped", 0, 0, 0, 300, 128, 0, 124},
      {"knock tail", 0, 0, 0, 6, 6, 0, 0},
      {"knock back", 0, 0, 0, -9, -9, 0, -5},
      {"knock back tail", 0, 0, 0, -7, -7, 0, 0},
  };
  for (const Case& c : cases) {
    DeathFixture f;
    f.wz().z = static_cast<int16_t>(f.floor_z() + 3000);
    f.wz().f30 = 512;
    f.wz().f126 = c.f126;
    f.r().speed = c.speed;
    f.r().knock_heading = 512;
    f.r().knock_speed = c.knock;
    const uint16_t x = f.wz().x;
    f.tick();
    EXPECT_EQ(static_cast<int16_t>(static_cast<uint16_t>(f.wz().x - x)), c.dx) << c.what;
    EXPECT_EQ(f.wz().f126, c.f126_after) << c.what;
    EXPECT_EQ(f.r().knock_speed, c.knock_after) << c.what;
  }
  DeathFixture f;
  f.wz().z = static_cast<int16_t>(f.floor_z() + 3000);
  f.wz().f30 = 512;
  f.r().strafe = 80;
  const uint16_t y = f.wz().y;
  f.tick();
  f.tick();
  EXPECT_EQ(f.wz().y - y, 160);
  EXPECT_EQ(f.r().strafe, 80);
}

TEST(SimVn2RivalDeath, DuelTetherPullsTheFallOrBreaks) {
  struct Case {
    const char* what;
    int32_t partner_dx;
    int32_t partner_life;
    int16_t duel_timer;
    int32_t dx;  // the wizard's move along +x
    uint32_t duel_on_after;
  };
  const Case cases[] = {
      {"pulled, capped at 120", 2000, 100, 5, 120, 1},
      {"pulled (1100 - 1024) / 8", 1100, 100, 5, 9, 1},
      {"slack within 7: no pull", 1030, 100, 5, 0, 1},
      {"partner dead", 2000, -1, 5, 0, 0},
      {"duel token idle", 2000, 100, 0, 0, 0},
      {"beyond the reach of 5120", 6000, 100, 5, 0, 0},
  };
  for (const Case& c : cases) {
    DeathFixture f;
    f.wz().z = static_cast<int16_t>(f.floor_z() + 3000);
    f.wz().f30 = 512;
    const uint16_t partner = *spawn_test_thing(f.w, kClassCreature, 3, static_cast<uint16_t>(f.wz().x + c.partner_dx),
                                               f.wz().y, f.wz().z);
    f.w.g.ent[partner].act_life = c.partner_life;
    f.r().duel_on = 1;
    f.r().duel_tether = 1024;
    f.r().duel_partner = partner;
    f.w.g.ent[f.r().book.tokens[kSpellDuel]].f26 = c.duel_timer;
    const uint16_t x = f.wz().x;
    f.tick();
    EXPECT_EQ(static_cast<int16_t>(static_cast<uint16_t>(f.wz().x - x)), c.dx) << c.what;
    EXPECT_EQ(f.r().duel_on, c.duel_on_after) << c.what;
    EXPECT_EQ(f.wz().f30, 512) << c.what;  // already facing the partner
  }
}

TEST(SimVn2RivalDeath, DuelDrainTakesTheSignedModeByteClamped) {
  struct Case {
    uint8_t mode;
    bool mana_drained;
    bool life_drained;
  };
  const Case cases[] = {{0, false, false}, {1, true, false}, {2, true, true},   {3, true, true},
                        {127, true, true}, {128, false, false}, {255, false, false}};
  for (const Case& c : cases) {
    DeathFixture f;
    ruv::test::TestSpellTable spells = ruv::test::default_vn2_test_spells();
    for (auto& level : spells[kSpellDuel].levels) {
      level.amount = 5120;
      level.mode = c.mode;
    }
    ruv::test::install_vn2_test_spells(f.w, spells);
    f.wz().z = static_cast<int16_t>(f.floor_z() + 3000);
    move_thing(f.w, f.vaskel, static_cast<uint16_t>(f.wz().x + 2000), f.wz().y, f.wz().z);
    f.r().duel_on = 1;
    f.r().duel_tether = 1024;
    f.r().duel_partner = f.w.g.human_tag[0];
    f.w.g.ent[f.r().book.tokens[kSpellDuel]].f26 = 5;
    const int32_t mana = f.w.g.ent[f.vaskel].f140, life = f.w.g.ent[f.vaskel].act_life;
    f.tick();
    EXPECT_EQ(f.r().duel_on, 1u) << int{c.mode};
    EXPECT_EQ(f.w.g.ent[f.vaskel].f140 < mana, c.mana_drained) << int{c.mode};
    EXPECT_EQ(f.w.g.ent[f.vaskel].act_life < life, c.life_drained) << int{c.mode};
  }
}

// ---- The landing ----

TEST(SimVn2RivalDeath, LandingBooksTheDeathAndScattersTokens) {
  DeathFixture f;
  f.wz().z = static_cast<int16_t>(f.floor_z());
  f.wz().f38 = f.vaskel;
  f.wz().mail0 = MailSlot{50, 3};
  const uint16_t ball = *spawn_test_thing(f.w, kClassEffect, 39, 3000, 3000, 0);
  f.w.g.ent[ball].f144 = f.e;
  const std::array<uint16_t, 26> tokens = f.r().book.tokens;
  f.tick();
  ASSERT_EQ(f.wz().f70, 3);
  EXPECT_EQ(f.wz().f26, 1200);
  EXPECT_NE(f.wz().flags & kEntInvisible, 0u);
  EXPECT_EQ(f.wz().mail0, MailSlot{});
  EXPECT_EQ(f.w.kill_tally[0][kDeathWizard], 1);
  EXPECT_EQ(f.w.g.kills[0], 1u);
  EXPECT_EQ(f.w.fallen_rivals, std::vector<uint8_t>{kDeathWizard});
  const std::string died = vn2_wizard_label(f.w, kDeathWizard) + " has died.";
  EXPECT_EQ(count_messages(f.w, died), 1u);
  // The grave took over the wizard's mana ball.
  const uint16_t grave = f.w.g.ent[ball].f144;
  ASSERT_NE(grave, f.e);
  EXPECT_EQ(f.w.g.ent[grave].class64, kClassEffect);
  EXPECT_EQ(f.w.g.ent[grave].model65, 40);
  for (const uint8_t s : {kSpellFireball, kSpellHeal, kSpellDuel}) {
    EXPECT_EQ(f.r().book.tokens[s], 1) << int(s);
    const Entity& t = f.w.g.ent[tokens[s]];
    EXPECT_EQ(t.f70, 3 * s + 1) << int(s);
    EXPECT_GE(t.act_life, 200) << int(s);
    EXPECT_LE(t.act_life, 289) << int(s);
    EXPECT_LE(std::abs(int32_t{static_cast<int16_t>(static_cast<uint16_t>(t.x - f.wz().x))}), 256) << int(s);
    EXPECT_LE(std::abs(int32_t{static_cast<int16_t>(static_cast<uint16_t>(t.y - f.wz().y))}), 256) << int(s);
  }
}

TEST(SimVn2RivalDeath, FullPoolLandingRepeatsTheWholeDeath) {
  DeathFixture f(64);
  f.wz().z = static_cast<int16_t>(f.floor_z());
  f.wz().f38 = f.vaskel;
  const int16_t timer = f.wz().f26;
  const uint16_t fireball = f.r().book.tokens[kSpellFireball];
  f.fill_pool();
  f.tick();
  EXPECT_EQ(f.wz().f70, 2);  // no grave: still falling
  EXPECT_EQ(f.wz().f26, timer);
  const Entity dropped = f.w.g.ent[fireball];
  for (int i = 0; i < 3; ++i) f.tick();
  EXPECT_EQ(f.wz().f70, 2);
  // Every landing credits the kill and lists the death again.
  EXPECT_EQ(f.w.kill_tally[0][kDeathWizard], 4);
  EXPECT_EQ(f.w.g.kills[0], 4u);
  EXPECT_EQ(f.w.fallen_rivals, std::vector<uint8_t>(4, kDeathWizard));
  EXPECT_GE(count_messages(f.w, vn2_wizard_label(f.w, kDeathWizard) + " has died."), 1u);
  EXPECT_EQ(f.w.g.ent[fireball], dropped);  // dropped tokens are left alone
  // Two slots free up (the fall's dust takes the first): the grave is made and the wizard is dead.
  free_thing_slot(f.w, static_cast<uint16_t>(f.w.g.ent.size() - 1));
  free_thing_slot(f.w, static_cast<uint16_t>(f.w.g.ent.size() - 2));
  f.tick();
  EXPECT_EQ(f.wz().f70, 3);
  EXPECT_EQ(f.wz().f26, 1200);
  EXPECT_EQ(f.w.kill_tally[0][kDeathWizard], 5);
  EXPECT_EQ(f.w.fallen_rivals.size(), 5u);
}

// A pool that stays full repeats the landing without end; the list of deaths stops at its cap.
TEST(SimVn2RivalDeath, RepeatedLandingsStopListingAtTheCap) {
  DeathFixture f(64);
  f.wz().z = static_cast<int16_t>(f.floor_z());
  f.wz().f38 = f.vaskel;
  f.w.fallen_rivals.assign(kFallenRivalsCap - 1, 0);
  f.fill_pool();
  for (int i = 0; i < 3; ++i) f.tick();
  EXPECT_EQ(f.wz().f70, 2);
  EXPECT_EQ(f.w.fallen_rivals.size(), kFallenRivalsCap);
  EXPECT_EQ(f.w.fallen_rivals.back(), kDeathWizard);
  EXPECT_EQ(f.w.kill_tally[0][kDeathWizard], 3);
}

TEST(SimVn2RivalDeath, KillCreditGoesToTheKillersWizardNumber) {
  struct Case {
    const char* what;
    int killer;  // 0: the seat's vaskel, 1: another rival, 2: a class 10 model 67 thing
    uint16_t tally_seat, tally_rival;
    uint32_t seat_kills;
  };
  const Case cases[] = {
      {"seat", 0, 1, 0, 1},
      {"rival", 1, 0, 1, 0},
      {"model 67 blast", 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    DeathFixture f;
    const size_t other = spawn_test_vn2_rival(f.w, 3, 90, 90);
    const uint16_t blast = *spawn_test_thing(f.w, kClassEffect, 67, 100, 100, 0);
    f.wz().z = static_cast<int16_t>(f.floor_z());
    f.wz().f38 = c.killer == 0 ? f.vaskel : c.killer == 1 ? f.w.vn2_rivals[other].wizard : blast;
    f.tick();
    EXPECT_EQ(f.w.kill_tally[0][kDeathWizard], c.tally_seat) << c.what;
    EXPECT_EQ(f.w.kill_tally[3][kDeathWizard], c.tally_rival) << c.what;
    EXPECT_EQ(f.w.g.kills[0], c.seat_kills) << c.what;
    EXPECT_EQ(f.w.fallen_rivals.size(), 1u) << c.what;
  }
}

// ---- Dead, respawn, banished ----

TEST(SimVn2RivalDeath, RespawnOnThe1201stDeadTickOrBanishment) {
  {
    DeathFixture f;
    f.wz().z = static_cast<int16_t>(f.floor_z());
    const uint16_t castle = f.castle_of_wizard(20000, 21000);
    f.tick();
    ASSERT_EQ(f.wz().f70, 3);
    f.r().knock_speed = 40;
    f.r().hate[2] = 1;
    for (int i = 0; i < 1200; ++i) f.tick();
    EXPECT_EQ(f.wz().f70, 3);
    EXPECT_EQ(f.wz().f26, 0);
    EXPECT_EQ(f.r().knock_speed, 0);
    f.tick();  // the 1201st dead tick
    EXPECT_EQ(f.wz().f70, 1);
    EXPECT_EQ(f.wz().x, f.w.g.ent[castle].x);
    EXPECT_EQ(f.wz().y, f.w.g.ent[castle].y);
    EXPECT_EQ(f.wz().z, f.w.g.ent[castle].z);
    EXPECT_EQ(f.wz().act_life, 10000);
    EXPECT_EQ(f.wz().flags & kEntInvisible, 0u);
    EXPECT_EQ(f.r().purse, 1000);
    EXPECT_EQ(f.r().grace, 100);
    EXPECT_EQ(f.r().hate[2], kVn2RestingHate);
    EXPECT_EQ(f.r().cooldown[kSpellCastle], 4 * kDeathWizard);
    for (const uint8_t s : {kSpellFireball, kSpellHeal, kSpellDuel}) {
      const uint16_t t = f.r().book.tokens[s];
      ASSERT_GT(t, 1) << int(s);
      EXPECT_EQ(f.w.g.ent[t].class64, kClassVn2Token);
      EXPECT_EQ(f.w.g.ent[t].f70, 3 * s);
      EXPECT_EQ(f.w.g.ent[t].id24, f.e);
      EXPECT_EQ(f.w.g.ent[t].x, f.wz().x);
    }
    EXPECT_EQ(f.w.fallen_rivals.size(), 1u);
  }
  {
    // The castle falls during the wait: banished at the next dead tick, announced once.
    DeathFixture f;
    f.wz().z = static_cast<int16_t>(f.floor_z());
    const uint16_t castle = f.castle_of_wizard(20000, 21000);
    f.tick();
    for (int i = 0; i < 10; ++i) f.tick();
    f.w.g.ent[castle].flags |= kEntHidden;
    const std::string banished = vn2_wizard_label(f.w, kDeathWizard) + " has been banished from the realm.";
    for (int i = 0; i < 5; ++i) f.tick();
    EXPECT_EQ(f.r().banished, 1);
    EXPECT_EQ(f.wz().f70, 3);
    EXPECT_EQ(f.wz().f26, 1190);
    EXPECT_EQ(count_messages(f.w, banished), 1u);
  }
}

// Respawn at a full pool: the spells whose tokens could not be made again.
TEST(DISABLED_SimVn2RivalDeathChild, RespawnInAFullPool) {
  DeathFixture f(64);
  f.wz().f70 = 3;
  f.wz().f26 = 0;
  const uint16_t castle = f.castle_of_wizard(20000, 21000);
  f.r().book.tokens = {};
  f.r().book.tokens[kSpellFireball] = 1;  // dropped at death
  f.r().owned[kSpellHeal] = 1;
  f.fill_pool();
  respawn_vn2_rival(f.w, f.ri, f.e, castle);
  std::string out;
  for (const uint8_t s : {kSpellFireball, kSpellHeal})
    out += std::to_string(f.r().book.tokens[s]) + "/" + std::to_string(f.r().owned[s]) + " ";
  child_report(out);
}

TEST(SimVn2RivalDeath, RespawnTokensThatCannotBeMade) {
  struct Case {
    const char* env;
    std::string want;  // token/owned of FIREBALL (dropped, owned) and HEAL (owned, no token entry)
  };
  const Case cases[] = {
      {nullptr, "0/0 0/1 "},  // the dropped marker is cleared, the spell lost
      {"RUV_NO_VN2_RIVAL_REMINT_MARKER", "1/1 0/1 "},  // by owned spells: nothing changes
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> env;
    if (c.env != nullptr) env.emplace_back(c.env, "1");
    const auto r = run_child_test("DISABLED_SimVn2RivalDeathChild.RespawnInAFullPool", env);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.want + "\n") << (c.env ? c.env : "default");
  }
}

// ---- Seat vaskels ----

TEST(SimVn2SeatVaskel, MadeOverTheMarkerOnce) {
  World w = make_vn2_test_world({.pool_slots = 64});
  w.start_markers[0] = StartMarker{1, 10, 20};
  create_vn2_seat_vaskel(w, 0);
  const uint16_t v = w.vn2_seat_vaskels[0];
  ASSERT_NE(v, 0);
  const Entity& e = w.g.ent[v];
  EXPECT_EQ(e.class64, kClassFree);  // until the record mirror gives it its vaskel form
  EXPECT_EQ(e.x, 2688);
  EXPECT_EQ(e.y, 5248);
  EXPECT_EQ(e.z, terrain_height_at(w.g.t.height, 2688, 5248) + 256);
  EXPECT_EQ(e.id24, v);
  EXPECT_EQ(w.g.human_tag[0], v);
  EXPECT_EQ(w.g.vn2_pinned[0], v);
  EXPECT_EQ(w.seat_fallback[0], (SeatPoint{2688, 5248, e.z}));
  const size_t free_before = w.g.free.size();
  create_vn2_seat_vaskel(w, 0);
  EXPECT_EQ(w.vn2_seat_vaskels[0], v);
  EXPECT_EQ(w.g.free.size(), free_before);

  World bare = make_vn2_test_world({.pool_slots = 64});
  const uint16_t tag = bare.g.human_tag[0];
  create_vn2_seat_vaskel(bare, 0);
  EXPECT_EQ(bare.vn2_seat_vaskels[0], 0);
  EXPECT_EQ(bare.g.human_tag[0], tag);
}

TEST(DISABLED_SimVn2SeatVaskelChild, Made) {
  World w = make_vn2_test_world({.pool_slots = 64});
  w.start_markers[0] = StartMarker{1, 10, 20};
  create_vn2_seat_vaskel(w, 0);
  const uint16_t v = w.vn2_seat_vaskels[0];
  const Entity& e = w.g.ent[v];
  child_report(std::to_string(v != 0) + " " + std::to_string(w.g.human_tag[0] == v) + " " +
               std::to_string(w.g.human_tag[0]) + " " + std::to_string(e.x) + "," + std::to_string(e.y));
}

TEST(SimVn2SeatVaskel, Switches) {
  struct Case {
    const char* env;
    std::string want;  // made, tag is the vaskel, tag, position
  };
  const Case cases[] = {
      {"RUV_NO_VN2_NATIVE_HUMAN_RECORD", "0 0 65535 0,0"},  // no vaskel, the tag stays unset
      {"RUV_NO_HUMAN_SLOT_TAG", "1 0 65535 2688,5248"},
      {"RUV_NO_VN2_NATIVE_HUMAN_START_POSE", "1 1 1 0,0"},
  };
  for (const Case& c : cases) {
    const auto r = run_child_test("DISABLED_SimVn2SeatVaskelChild.Made", {{c.env, "1"}});
    EXPECT_EQ(r.exit_code, 0) << c.env;
    EXPECT_EQ(r.out, c.want + "\n") << c.env;
  }
}

}  // namespace
}  // namespace vn2_rival_death_test
