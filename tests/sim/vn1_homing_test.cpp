#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sim/engine/pool.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/homing.hpp"
#include "sim/vn2/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn1_homing_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::run_child_test;

constexpr uint16_t kAt = 20000;
constexpr int16_t kZ = 800;
constexpr uint16_t kFarOwner = 65000;  // outside the pool: a wizard's shot

// A shot flying east (heading 512, pitch 0) from (kAt, kAt, kZ), with the search chains empty.
struct HomingWorld {
  World w;
  TickContext context{};
  explicit HomingWorld(GameId game = GameId::vn1) : w(ruv::test::make_test_world({.game = game})) {
    reset_mob_chains(w.g.mob_chains, 20);
    w.g.wiz_chain.ids.clear();
  }
  uint16_t shot(uint8_t model = 0, uint16_t owner = kFarOwner) {
    const uint16_t s = *spawn_shot(w, model, 0, kAt, kAt, kZ, 384, model == 9 ? 9 : 21, 7, 42);
    Entity& e = thing(w.g, s);
    e.f30 = 512;
    e.f32 = 0;
    e.id24 = owner;
    if (model == 9) e.f128 = 384;
    return s;
  }
  // A thing `ahead` units east of the shot, its box centre level with the shot.
  uint16_t place(uint8_t class64, uint8_t model, int32_t ahead, int32_t side = 0) {
    const uint16_t t = *ruv::test::spawn_test_thing(w, class64, model, static_cast<uint16_t>(kAt + ahead),
                                                   static_cast<uint16_t>(kAt + side), kZ);
    thing(w.g, t).id24 = t;
    return t;
  }
  uint16_t rival(int32_t ahead, int32_t side = 0) {
    const uint16_t t = place(kClassWizard, 1, ahead, side);
    w.g.wiz_chain.ids.push_back(t);
    return t;
  }
  uint16_t creature(int32_t ahead, int32_t side = 0) {
    const uint16_t t = place(kClassCreature, 10, ahead, side);
    thing(w.g, t).f58 = 50;
    w.g.mob_chains.chains[10].push_back(t);
    return t;
  }
  // The seat's vaskel ahead, its middle (z + 100) level with the shot, on the wizard chain.
  uint16_t seat_vaskel(int32_t ahead) {
    const uint16_t v = *ruv::test::add_test_vaskel(w, 0, static_cast<uint16_t>(kAt + ahead), kAt, kZ - 100);
    w.g.wiz_chain.ids.push_back(v);
    return v;
  }
  uint16_t acquire(uint16_t s, bool creatures = true) {
    acquire_shot_target(w, s, context, 113, creatures, 113);
    return thing(w.g, s).f146;
  }
};

TEST(SimVn1Homing, TurnStep) {
  struct Case {
    uint16_t current, wanted;
    int16_t rate;
    uint16_t want;
  };
  const Case cases[] = {
      {100, 100, 34, 100},   {2100, 2100, 34, 2100},  // equal: unchanged, not reduced
      {100, 200, 34, 134},   {200, 100, 34, 166},    {100, 120, 34, 120},  // at most the gap
      {10, 2040, 34, 2040},  {2040, 10, 34, 10},     {0, 2000, 34, 2014},  // across zero
      {2100, 100, 256, 100}, {1500, 400, 256, 1756},                       // unreduced current
      {0, 1024, 34, 34},     {1024, 0, 34, 990},     {1500, 476, 34, 1466},  // half turns: raw sign
  };
  for (const Case& c : cases)
    EXPECT_EQ(turn_step(c.current, c.wanted, c.rate), c.want) << c.current << " -> " << c.wanted << " by " << c.rate;
  EXPECT_EQ(heading_distance(0, 1024), 1024);
  EXPECT_EQ(heading_distance(10, 2040), 18);
  EXPECT_EQ(heading_distance(2048, 0), 0);
}

TEST(DISABLED_SimVn1HomingChild, HalfTurnUpward) {
  child_report(std::to_string(turn_step(1024, 0, 34)) + " " + std::to_string(turn_step(1500, 476, 34)) + " " +
               std::to_string(turn_step(100, 200, 34)));
}

TEST(SimVn1Homing, HalfTurnSwitch) {
  const auto r = run_child_test("DISABLED_SimVn1HomingChild.HalfTurnUpward", {{"RUV_NO_TURN_TIE", ""}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "1058 1534 134\n");
}

TEST(SimVn1Homing, ParamsRowThirtyIsZero) {
  EXPECT_EQ(shot_params_row(7).turn_rate, 256);
  EXPECT_EQ(shot_params_row(7).pitch_turn_rate, 256);
  EXPECT_EQ(shot_params_row(7).scan_range, 8192);
  EXPECT_EQ(shot_params_row(30).turn_rate, 0);
  EXPECT_EQ(shot_params_row(30).scan_range, 0);
  // A second-game type row (a shot of a vn2 world without the projectile flag) reads as row 30.
  for (const uint8_t row : {31, 59, 106, 255}) EXPECT_EQ(shot_params_row(row).scan_range, 0) << int(row);
}

// Reach: the cone (5120 flat), the range (row 14 of the owner's row, row 7 for a wizard, speed x
// life for a bolt, 3-D) for seats and the wizard chain, none for creatures.
TEST(SimVn1Homing, ConeAndRange) {
  enum Kind { Rival, Creature, Seat };
  enum Owner { Wizard, Row10Creature };
  struct Case {
    const char* name;
    uint8_t model;
    Owner owner;
    Kind kind;
    int32_t ahead;
    bool chosen;
  };
  const Case cases[] = {
      {"rival at the cone's edge", 0, Wizard, Rival, 5120, true},
      {"rival past the cone", 0, Wizard, Rival, 5121, false},
      {"creature at the cone's edge", 0, Wizard, Creature, 5120, true},
      {"creature past the cone", 0, Wizard, Creature, 5121, false},
      {"rival at a creature owner's range", 0, Row10Creature, Rival, 3072, true},
      {"rival past a creature owner's range", 0, Row10Creature, Rival, 3073, false},
      {"creature past a creature owner's range", 0, Row10Creature, Creature, 3073, true},
      {"seat at a bolt's range, measured from its foot", 9, Wizard, Seat, 3455, true},
      {"seat past a bolt's range", 9, Wizard, Seat, 3456, false},
      {"rival past a bolt's range", 9, Wizard, Rival, 3457, false},
      {"creature past a bolt's range", 9, Wizard, Creature, 3457, true},
      {"seat within a fireball's range", 0, Wizard, Seat, 5000, true},
  };
  for (const Case& c : cases) {
    HomingWorld h;
    uint16_t owner = kFarOwner;
    if (c.owner == Row10Creature) {
      owner = h.place(kClassCreature, 10, -3000);
      thing(h.w.g, owner).type_row = 10;
    }
    const uint16_t s = h.shot(c.model, owner);
    uint16_t want = 0;
    switch (c.kind) {
      case Rival: want = h.rival(c.ahead); break;
      case Creature: want = h.creature(c.ahead); break;
      case Seat: want = h.seat_vaskel(c.ahead); break;
    }
    EXPECT_EQ(h.acquire(s), c.chosen ? want : 0) << c.name;
    EXPECT_EQ(h.w.g.player_danger[0], c.kind == Seat && c.chosen && c.model != 9 ? 100 : 0) << c.name;
  }
}

TEST(SimVn1Homing, CandidatesLeftOut) {
  struct Case {
    const char* name;
    void (*spoil)(HomingWorld&, uint16_t shot, uint16_t candidate);
    bool creature;
    bool scan_creatures;
  };
  const Case cases[] = {
      {"asleep creature", [](HomingWorld& h, uint16_t, uint16_t c) { thing(h.w.g, c).f58 = 0; }, true, true},
      {"creatures not scanned", [](HomingWorld&, uint16_t, uint16_t) {}, true, false},
      {"creature of the shot's owner", [](HomingWorld& h, uint16_t s, uint16_t c) { thing(h.w.g, c).id24 = thing(h.w.g, s).id24; }, true, true},
      {"invisible rival", [](HomingWorld& h, uint16_t, uint16_t c) { thing(h.w.g, c).flags |= kEntInvisible; }, false, true},
      {"rival of the shot's owner", [](HomingWorld& h, uint16_t s, uint16_t c) { thing(h.w.g, c).id24 = thing(h.w.g, s).id24; }, false, true},
      {"model-0 chain entry", [](HomingWorld& h, uint16_t, uint16_t c) { thing(h.w.g, c).model65 = 0; }, false, true},
      {"above the pitch cone", [](HomingWorld& h, uint16_t, uint16_t c) { thing(h.w.g, c).z = kZ + 2000; }, false, true},
      {"behind the shot", [](HomingWorld& h, uint16_t, uint16_t c) { move_thing(h.w, c, kAt - 1000, kAt, kZ); }, false, true},
  };
  for (const Case& c : cases) {
    HomingWorld h;
    const uint16_t s = h.shot();
    const uint16_t t = c.creature ? h.creature(1000) : h.rival(1000);
    c.spoil(h, s, t);
    Entity& e = thing(h.w.g, s);
    e.f34 = 77;
    e.f36 = 88;
    acquire_shot_target(h.w, s, h.context, 113, c.scan_creatures, 113);
    EXPECT_EQ(e.f146, 0) << c.name;
    EXPECT_EQ(e.f34, 77) << c.name;
    EXPECT_EQ(e.f36, 88) << c.name;
  }
}

TEST(SimVn1Homing, ScoreOrderAndTies) {
  {
    // Nearer the line of flight beats nearer: 1200 straight ahead scores 2 x 1200^2; 1000 ahead
    // and 350 aside (inside the cone) about 4.1e6, its sideways part counting four times.
    HomingWorld h;
    const uint16_t s = h.shot();
    h.creature(1000, 350);
    const uint16_t straight = h.creature(1200);
    EXPECT_EQ(h.acquire(s), straight);
    EXPECT_EQ(thing(h.w.g, s).f34, 512);
    EXPECT_EQ(thing(h.w.g, s).f36, 0);
  }
  {
    // Equal scores: the chain pass comes before the creature pass, whatever the slots.
    HomingWorld h;
    const uint16_t s = h.shot();
    h.creature(1000);
    const uint16_t rival = h.rival(1000);
    EXPECT_EQ(h.acquire(s), rival);
  }
  {
    // Within the chain, the first entry stays on a tie.
    HomingWorld h;
    const uint16_t s = h.shot();
    const uint16_t first = h.rival(1000, 100);
    h.rival(1000, -100);
    EXPECT_EQ(h.acquire(s), first);
  }
  {
    // The timer is capped at 16 even when nothing is found.
    HomingWorld h;
    const uint16_t s = h.shot();
    thing(h.w.g, s).f26 = 400;
    h.acquire(s);
    EXPECT_EQ(thing(h.w.g, s).f26, 16);
  }
}

TEST(DISABLED_SimVn1HomingChild, BoltAlerts) {
  HomingWorld h;
  const uint16_t s = h.shot(9);
  const uint16_t v = h.seat_vaskel(2000);
  const bool chosen = h.acquire(s) == v;
  child_report(std::to_string(chosen) + " " + std::to_string(h.w.g.player_danger[0]));
}

TEST(SimVn1Homing, BoltAlertSwitch) {
  const auto r = run_child_test("DISABLED_SimVn1HomingChild.BoltAlerts", {{"RUV_NO_VN1_DANGER_ACQUIRE_CASES", ""}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "1 100\n");
}

TEST(SimVn1Homing, HomeShot) {
  {
    // A rival due north: row 7 turns 256 a tick; the aim is the rival's bearing.
    HomingWorld h;
    const uint16_t s = h.shot();
    const uint16_t r = h.place(kClassWizard, 1, 0, -3000);
    thing(h.w.g, r).z = kZ - 3000;  // below: pitch down
    thing(h.w.g, s).f146 = r;
    home_shot(h.w, s, h.context);
    const Entity& e = thing(h.w.g, s);
    EXPECT_EQ(e.f34, 0);
    EXPECT_EQ(e.f36, 256);
    EXPECT_EQ(e.f30, 256);
    EXPECT_EQ(e.f32, 256);
    home_shot(h.w, s, h.context);
    EXPECT_EQ(thing(h.w.g, s).f30, 0);
  }
  {
    // A seat target is aimed at its middle (z + 100); a castle at its foot.
    HomingWorld h;
    const uint16_t s = h.shot();
    const uint16_t v = h.seat_vaskel(1000);
    thing(h.w.g, v).f78 = 500;
    thing(h.w.g, s).f146 = v;
    home_shot(h.w, s, h.context);
    EXPECT_EQ(thing(h.w.g, s).f36, 0);
    const uint16_t castle = h.place(kClassWizard, 2, 1000);
    thing(h.w.g, castle).f78 = 0xE000;
    thing(h.w.g, s).f146 = castle;
    home_shot(h.w, s, h.context);
    EXPECT_EQ(thing(h.w.g, s).f36, 0);
  }
  for (const uint16_t target : {uint16_t{0}, uint16_t{60000}}) {
    HomingWorld h;
    const uint16_t s = h.shot();
    thing(h.w.g, s).f146 = target;
    const Entity before = thing(h.w.g, s);
    home_shot(h.w, s, h.context);
    EXPECT_EQ(thing(h.w.g, s), before) << target;
  }
  {
    // The second game turns by its creature type row.
    HomingWorld h(GameId::vn2);
    h.w.g.verbs[Verb::MovementVerb] = 1;
    const uint16_t s = h.shot();
    thing(h.w.g, s).type_row = 40;
    const uint16_t r = h.place(kClassWizard, 1, 0, -3000);
    thing(h.w.g, s).f146 = r;
    home_shot(h.w, s, h.context);
    EXPECT_EQ(thing(h.w.g, s).f30, turn_step(512, 0, vn2_mob_type_row(40)[kMobTurnRate]));
  }
}

}  // namespace

}  // namespace vn1_homing_test
