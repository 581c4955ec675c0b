// Second-game shots in flight: homing target acquisition, the step with its collision search and
// deflection, the impact with its effects, statistics and experience, and the seat debuffs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/session_world.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn2/aim.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/mobs_shots.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/rivals.hpp"
#include "sim/vn2/shot_flight.hpp"
#include "sim/vn2/shot_impact.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_shot_flight_test {

namespace {

using namespace ruv::sim;
using ruv::test::bucket_test_vn2_mob;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;
using ruv::test::spawn_test_vn2_rival;

constexpr uint16_t at_cell(int cell, int offset = 128) { return static_cast<uint16_t>(cell * 256 + offset); }
constexpr int16_t kGroundZ = ruv::test::kVn2TestGround * 32;
constexpr uint16_t kSeatId = 900;  // beyond every test pool: never an entity index
constexpr uint16_t kEast = 512;

void fill_pool(World& w) {
  while (alloc_thing_slot(w)) {
  }
}

size_t count_effects(const World& w, uint8_t model) {
  size_t n = 0;
  for (const Entity& e : w.g.ent) n += e.class64 == kClassEffect && e.model65 == model ? 1 : 0;
  return n;
}

std::optional<uint16_t> find_effect(const World& w, uint8_t model) {
  for (size_t i = 1; i < w.g.ent.size(); ++i)
    if (w.g.ent[i].class64 == kClassEffect && w.g.ent[i].model65 == model) return static_cast<uint16_t>(i);
  return std::nullopt;
}

// A shot of the kind heading east, level, already past its target search, with the impact row.
uint16_t make_shot(World& w, uint8_t kind, uint16_t x, uint16_t y, int16_t z, uint8_t f68, uint8_t f69,
                   uint16_t damage = 300) {
  const uint16_t s = *spawn_vn2_shot(w, kind, x, y, z);
  Entity& e = thing(w.g, s);
  e.f30 = kEast;
  e.f34 = kEast;
  e.f32 = 0;
  e.f68 = f68;
  e.f69 = f69;
  e.f44 = damage;
  e.flags |= 0x2;
  return s;
}

// Flies the shot through the class-9 tick until it ends; the number of ticks (0: it never ended).
int fly_until_done(World& w, uint16_t shot, int ticks = 60) {
  for (int t = 1; t <= ticks; ++t) {
    tick_vn2_projectile_mobs(w, shot, {});
    if ((thing(w.g, shot).flags & kEntHidden) != 0) return t;
  }
  return 0;
}

uint64_t beam_word(const World& w, size_t at) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v |= uint64_t{w.g.vn2_beam_defer.deferred[at + i]} << (8 * i);
  return v;
}

// ---- Aim ----

TEST(SimVn2Aim, ConeCutAt5120AndEqualScoresKeepTheFirstMet) {
  AimQuery q{1 << 20, 1 << 20, at_cell(100), at_cell(100), kGroundZ, kEast, 0, 7, 0};
  // Straight ahead: 5120 away is inside, 5121 is not, whatever the range.
  EXPECT_TRUE(aim_cone_score(q, static_cast<uint16_t>(q.x + 5120), q.y, kGroundZ, 113, 113).ok);
  EXPECT_FALSE(aim_cone_score(q, static_cast<uint16_t>(q.x + 5121), q.y, kGroundZ, 113, 113).ok);

  struct Case {
    const char* name;
    bool first_on_wizard_chain;  // else both are creatures of chain 1, in list order
    bool swap;
  };
  const Case cases[] = {{"chain order", false, false}, {"chain order swapped", false, true},
                        {"wizard chain before creatures", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w = make_vn2_test_world();
    // Mirror images across the heading: equal scores.
    const uint16_t a = *place_test_vn2_mob(w, 1, 60, static_cast<uint16_t>(q.x + 1000), static_cast<uint16_t>(q.y + 100), kGroundZ);
    const uint16_t b = *place_test_vn2_mob(w, 1, 60, static_cast<uint16_t>(q.x + 1000), static_cast<uint16_t>(q.y - 100), kGroundZ);
    for (const uint16_t m : {a, b}) thing(w.g, m).f58 = 1;
    ASSERT_EQ(aim_cone_score(q, thing(w.g, a).x, thing(w.g, a).y, kGroundZ + thing(w.g, a).f78, 113, 113),
              aim_cone_score(q, thing(w.g, b).x, thing(w.g, b).y, kGroundZ + thing(w.g, b).f78, 113, 113));
    const uint16_t first = c.swap ? b : a, second = c.swap ? a : b;
    if (c.first_on_wizard_chain) {
      w.g.wiz_chain.ids = {second};
      bucket_test_vn2_mob(w, first);
      thing(w.g, second).class64 = kClassWizard;
      EXPECT_EQ(select_aim_target(w, q, {}), (AimPick{true, second}));
    } else {
      bucket_test_vn2_mob(w, first);
      bucket_test_vn2_mob(w, second);
      EXPECT_EQ(select_aim_target(w, q, {}), (AimPick{true, first}));
    }
  }
}

TEST(SimVn2Aim, GroupsAndSeats) {
  World w = make_vn2_test_world();
  const AimQuery base{1 << 20, 1 << 20, at_cell(100), at_cell(100), kGroundZ, kEast, 0, 7, 0};
  place_test_vn2_seat(w, 0, kSeatId, static_cast<uint16_t>(base.x + 2000), base.y, kGroundZ);
  const uint16_t creature = *place_test_vn2_mob(w, 1, 60, static_cast<uint16_t>(base.x + 1000), base.y, kGroundZ);
  thing(w.g, creature).f58 = 1;
  bucket_test_vn2_mob(w, creature);
  const uint16_t ball = *spawn_test_thing(w, kClassEffect, 39, static_cast<uint16_t>(base.x + 3000), base.y, kGroundZ);
  thing(w.g, ball).f58 = 1;
  w.g.ball_chain.ids = {ball};
  const std::vector<AimSeat> seats = collect_aim_seats(w, {}, 7);
  ASSERT_EQ(seats.size(), 1u);
  struct Case {
    uint8_t kind;
    uint16_t owner;
    bool with_seats;
    AimPick want;
  };
  const Case cases[] = {
      {0, 7, true, {true, creature}},    // strike: the nearer creature beats the seat
      {7, 7, true, {true, kSeatId}},     // seat group: creatures are no candidates
      {7, 7, false, {}},                 // the hand preview: no seats
      {1, 7, true, {true, ball}},        // possession: mana balls only
      {6, 7, true, {}},                  // group none
      {25, 7, true, {true, creature}},   // charm: a plain creature qualifies
      {0, 7, true, {true, creature}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    AimQuery q = base;
    q.kind = c.kind;
    q.owner = c.owner;
    EXPECT_EQ(select_aim_target(w, q, c.with_seats ? std::span<const AimSeat>(seats) : std::span<const AimSeat>()), c.want);
  }
  // The seat owning the shot is never listed; an invisible seat neither.
  EXPECT_TRUE(collect_aim_seats(w, {}, kSeatId).empty());
  w.g.player_invisible[0] = 1;
  EXPECT_TRUE(collect_aim_seats(w, {}, 7).empty());
}

TEST(SimVn2Aim, WormSegmentWalkStopsOnACycle) {
  World w = make_vn2_test_world();
  const AimQuery q{1 << 20, 1 << 20, at_cell(100), at_cell(100), kGroundZ, kEast, 0, 7, 0};
  const uint16_t head = *place_test_vn2_mob(w, 22, 60, static_cast<uint16_t>(q.x + 900), q.y, kGroundZ);
  const uint16_t s1 = *place_test_vn2_mob(w, 1, 60, static_cast<uint16_t>(q.x + 1200), static_cast<uint16_t>(q.y + 300), kGroundZ);
  const uint16_t s2 = *place_test_vn2_mob(w, 1, 60, static_cast<uint16_t>(q.x + 800), q.y, kGroundZ);
  thing(w.g, head).f58 = 1;
  thing(w.g, head).f54 = s1;
  thing(w.g, s1).f54 = s2;
  thing(w.g, s2).f54 = s1;  // an imported cycle
  bucket_test_vn2_mob(w, head);
  AimQuery possess = q;
  possess.kind = 1;
  EXPECT_EQ(select_aim_target(w, possess, {}), (AimPick{true, s2})) << "the head itself is no candidate";
  thing(w.g, s2).f54 = 60000;  // a link beyond the pool ends the worm
  EXPECT_EQ(select_aim_target(w, possess, {}), (AimPick{true, s2}));
}

TEST(SimVn2Aim, AimProjectileStoresTheTargetAndWarnsOrRousesIt) {
  constexpr uint16_t kNoOwner = 5000;  // neither a seat nor inside the pool: the seat's row 67
  enum class Target { creature0, creature1, seat };
  struct Case {
    uint8_t kind;
    Target target;
    bool rouses;  // the creature's f46 := 32
    bool warns;   // the seat's danger timer := 100
  };
  const Case cases[] = {
      {0, Target::creature0, true, false},  {28, Target::creature0, true, false},
      {0, Target::creature1, false, false}, {9, Target::creature0, false, false},
      {0, Target::seat, false, true},       {7, Target::seat, false, true},
      {16, Target::seat, false, true},      {9, Target::seat, false, false},
  };
  const uint16_t x = at_cell(100), y = at_cell(100);
  const auto shot_z = static_cast<int16_t>(kGroundZ + 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(static_cast<int>(c.target)));
    World w = make_vn2_test_world();
    const uint16_t shot = make_shot(w, 0, x, y, shot_z, 10, 0);
    thing(w.g, shot).model65 = c.kind;
    thing(w.g, shot).id24 = kNoOwner;
    uint16_t target = kSeatId;
    int16_t aim_z = 0;
    if (c.target == Target::seat) {
      place_test_vn2_seat(w, 0, kSeatId, static_cast<uint16_t>(x + 1000), y, kGroundZ);
      aim_z = static_cast<int16_t>(kGroundZ + 100);
    } else {
      target = *place_test_vn2_mob(w, c.target == Target::creature0 ? 0 : 1, 60, static_cast<uint16_t>(x + 1000), y,
                                   kGroundZ);
      thing(w.g, target).f58 = 1;
      bucket_test_vn2_mob(w, target);
      aim_z = static_cast<int16_t>(kGroundZ + thing(w.g, target).f78);
    }
    ASSERT_TRUE(aim_vn2_projectile(w, shot, {}));
    const Entity& s = thing(w.g, shot);
    EXPECT_EQ(s.f146, target);
    EXPECT_EQ(s.f34, kEast);
    EXPECT_EQ(s.f36, atan2_2048(static_cast<int16_t>(shot_z - aim_z), -1000));
    EXPECT_EQ(s.f30, kEast);  // turning is left to the flight
    EXPECT_EQ(s.f32, 0);
    if (c.target != Target::seat) {
      EXPECT_EQ(thing(w.g, target).f46, c.rouses ? 32 : 0);
    }
    EXPECT_EQ(w.g.player_danger[0], c.warns ? 100 : 0);
  }
  // Nothing to aim at: the shot is left as it was.
  World w = make_vn2_test_world();
  const uint16_t shot = make_shot(w, 0, x, y, shot_z, 10, 0);
  const Entity before = thing(w.g, shot);
  EXPECT_FALSE(aim_vn2_projectile(w, shot, {}));
  EXPECT_EQ(thing(w.g, shot), before);
}

TEST(SimVn2Aim, SearchRadiusComesFromTheOwnersTypeRow) {
  const int32_t seat_radius = vn2_mob_type_row(67)[kMobScanRadius];
  // A type row that searches nearer than a seat's.
  std::optional<uint8_t> near_row;
  for (uint8_t r = 0; r < 157 && !near_row; ++r) {
    const int32_t radius = vn2_mob_type_row(r)[kMobScanRadius];
    if (radius > 0 && radius + 400 < std::min(seat_radius, 5000)) near_row = r;
  }
  ASSERT_TRUE(near_row);
  const int32_t distance = vn2_mob_type_row(*near_row)[kMobScanRadius] + 200;
  const uint16_t x = at_cell(100), y = at_cell(100);
  struct Case {
    const char* owner;
    bool found;
  };
  for (const Case c : {Case{"beyond the pool", true}, Case{"seat", true}, Case{"near creature", false}}) {
    SCOPED_TRACE(c.owner);
    World w = make_vn2_test_world();
    const uint16_t shot = make_shot(w, 7, x, y, kGroundZ, 10, 0);
    place_test_vn2_seat(w, 0, kSeatId, static_cast<uint16_t>(x + distance), y, static_cast<int16_t>(kGroundZ - 100));
    ASSERT_TRUE(add_seat(w, 1));
    place_test_vn2_seat(w, 1, 901, at_cell(10), at_cell(10), kGroundZ);
    uint16_t owner = 5000;
    if (std::string(c.owner) == "seat") owner = 901;
    if (std::string(c.owner) == "near creature")
      owner = *place_test_vn2_mob(w, 1, *near_row, at_cell(10), at_cell(200), kGroundZ);
    thing(w.g, shot).id24 = owner;
    EXPECT_EQ(aim_vn2_projectile(w, shot, {}), c.found);
    EXPECT_EQ(thing(w.g, shot).f146, c.found ? kSeatId : 0);
  }
}

// One search per switch of the target search; each reports what it found.
TEST(DISABLED_SimVn2AimChild, SearchSwitches) {
  const uint16_t x = at_cell(100), y = at_cell(100);
  const auto ahead = [&](int d) { return static_cast<uint16_t>(x + d); };
  AimQuery q{1 << 20, 1 << 20, x, y, kGroundZ, kEast, 0, 5000, 7};
  std::string out;
  {
    // Seat 1's vaskel stands on the wizard chain; seat 0 has none. Mirror images: equal scores.
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeatId, ahead(1000), static_cast<uint16_t>(y + 100), kGroundZ);
    ASSERT_TRUE(add_seat(w, 1));
    const uint16_t vaskel = *ruv::test::add_test_vaskel(w, 1, ahead(1000), static_cast<uint16_t>(y - 100), kGroundZ);
    w.g.wiz_chain.ids = {vaskel};
    const std::vector<AimSeat> seats = {{0, ahead(1000), static_cast<uint16_t>(y + 100), kGroundZ},
                                        {1, ahead(1000), static_cast<uint16_t>(y - 100), kGroundZ}};
    const AimPick p = select_aim_target(w, q, seats);
    out += !p.found ? "none " : p.target == kSeatId ? "seat0 " : p.target == w.g.human_tag[1] ? "seat1 " : "other ";
  }
  {
    // A seat 200 ahead and 100 below the shot: its raised point is level with it, its own is
    // beyond the pitch limit.
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeatId, ahead(200), y, static_cast<int16_t>(kGroundZ - 100));
    const std::vector<AimSeat> seats = {{0, ahead(200), y, static_cast<int16_t>(kGroundZ - 100)}};
    out += select_aim_target(w, q, seats).found ? "seat0 " : "none ";
  }
  {
    // A creature charmed to the shot's owner.
    World w = make_vn2_test_world();
    const uint16_t c = *place_test_vn2_mob(w, 1, 60, ahead(1000), y, kGroundZ);
    thing(w.g, c).f58 = 1;
    thing(w.g, c).site_z = 14;
    w.g.vn2_allied[c] = q.owner;
    bucket_test_vn2_mob(w, c);
    AimQuery strike = q;
    strike.kind = 0;
    out += select_aim_target(w, strike, {}).found ? "ally " : "none ";
  }
  {
    // The charm: a model-12 creature on the ground, a plain one 1000 above it.
    World w = make_vn2_test_world();
    const uint16_t grounded = *place_test_vn2_mob(w, 12, 60, ahead(4000), static_cast<uint16_t>(y + 50), kGroundZ);
    const uint16_t upper =
        *place_test_vn2_mob(w, 1, 60, ahead(4000), static_cast<uint16_t>(y - 50), static_cast<int16_t>(kGroundZ + 1000));
    for (const uint16_t m : {grounded, upper}) {
      thing(w.g, m).f58 = 1;
      bucket_test_vn2_mob(w, m);
    }
    AimQuery charm = q;
    charm.kind = 25;
    charm.z = static_cast<int16_t>(kGroundZ + 500);
    const AimPick p = select_aim_target(w, charm, {});
    out += !p.found ? "none " : p.target == grounded ? "grounded " : p.target == upper ? "upper " : "other ";
  }
  {
    // A worm whose head is behind the shot and whose segment is ahead of it.
    World w = make_vn2_test_world();
    const uint16_t head = *place_test_vn2_mob(w, 22, 60, static_cast<uint16_t>(x - 1000), y, kGroundZ);
    const uint16_t segment = *place_test_vn2_mob(w, 1, 60, ahead(1000), y, kGroundZ);
    thing(w.g, head).f58 = 1;
    thing(w.g, head).f54 = segment;
    bucket_test_vn2_mob(w, head);
    AimQuery bolt = q;
    bolt.kind = 9;
    const AimPick p = select_aim_target(w, bolt, {});
    out += !p.found ? "none" : p.target == segment ? "segment" : "other";
  }
  child_report(out);
}

TEST(SimVn2Aim, SearchSwitches) {
  struct Case {
    const char* variable;
    const char* want;
  };
  const Case cases[] = {
      {nullptr, "seat1 seat0 none upper none\n"},
      // Every seat in the seat phase, in seat order.
      {"RUV_NO_HUMAN_ON_WIZ_CHAIN", "seat0 seat0 none upper none\n"},
      // Seats aimed at their own height.
      {"RUV_NO_VN2_AIM_HUMAN_RAISE", "seat1 none none upper none\n"},
      {"RUV_NO_VN2_AIM_ALLY", "seat1 seat0 ally upper none\n"},
      // Any chain entry near the ground.
      {"RUV_NO_VN2_AIM_CHARM_FILTER", "seat1 seat0 none grounded none\n"},
      {"RUV_NO_LIGHTNING_WORM_CHAIN", "seat1 seat0 none upper segment\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> env;
    if (c.variable != nullptr) env.emplace_back(c.variable, "");
    const auto r = run_child_test("DISABLED_SimVn2AimChild.SearchSwitches", env);
    EXPECT_EQ(r.exit_code, 0) << (c.variable ? c.variable : "none");
    EXPECT_EQ(r.out, c.want) << (c.variable ? c.variable : "none");
  }
}

TEST(DISABLED_SimVn2AimChild, HalfTurn) {
  std::string out;
  for (const auto& [c, t] : {std::pair{100, 1124}, std::pair{1124, 100}, std::pair{2000, 976}, std::pair{3548, 476}})
    out += std::to_string(c + turn_toward_angle(static_cast<uint16_t>(c), static_cast<uint16_t>(t), 34)) + " ";
  child_report(out);
}

TEST(SimVn2Aim, HalfTurnTieSwitch) {
  // Fix on: the sign of the plain difference of the reduced headings; with the switch set: +1.
  EXPECT_EQ(run_child_test("DISABLED_SimVn2AimChild.HalfTurn", {}).out, "134 1090 1966 3514 \n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2AimChild.HalfTurn", {{"RUV_NO_TURN_TIE", ""}}).out,
            "134 1158 2034 3582 \n");
}

// ---- Flight ----

TEST(DISABLED_SimVn2FlightChild, MuzzleAdmission) {
  std::string out;
  for (const uint16_t shot_box : {10, 300}) {
    World w = make_vn2_test_world();
    const uint16_t mob = *place_test_vn2_mob(w, 1, 60, at_cell(40), at_cell(40), kGroundZ + 200);
    thing(w.g, mob).f80 = thing(w.g, mob).f82 = thing(w.g, mob).f84 = 200;
    const uint16_t s = make_shot(w, 28, at_cell(40), at_cell(40), kGroundZ + 200, 7, 7);
    thing(w.g, s).f80 = thing(w.g, s).f82 = thing(w.g, s).f84 = shot_box;
    thing(w.g, s).f78 = 0;
    thing(w.g, s).id24 = 99;
    step_vn2_projectile(w, s, {});
    out += (thing(w.g, s).flags & kEntHidden) != 0 ? "struck " : "flew ";
  }
  child_report(out);
}

TEST(SimVn2Flight, MuzzleAdmissionSwitch) {
  // Three sub-steps of 128: a small shot leaves the creature's box after the first, a large one
  // still touches it at the last.
  EXPECT_EQ(run_child_test("DISABLED_SimVn2FlightChild.MuzzleAdmission", {}).out, "flew struck \n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2FlightChild.MuzzleAdmission", {{"RUV_NO_MUZZLE_ADMISSION", ""}}).out,
            "struck struck \n");
}

TEST(SimVn2Flight, SplashOverWaterAndItsExceptions) {
  struct Case {
    uint8_t kind;
    int cell;
    bool splash;
  };
  // Cells 0..15 are water; kinds 4, 22, 24 and 26 strike the surface there anyway.
  const Case cases[] = {{0, 8, true},   {28, 8, true},  {3, 8, true},  {9, 8, true},   {4, 8, false},
                        {22, 8, false}, {24, 8, false}, {26, 8, false}, {0, 30, false}, {28, 30, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " at " + std::to_string(c.cell));
    World w = make_vn2_test_world();
    const uint16_t s = make_shot(w, c.kind, at_cell(c.cell), at_cell(c.cell), kGroundZ + 10, 7, 7);
    thing(w.g, s).id24 = 33;
    thing(w.g, s).f32 = 512;  // straight down
    thing(w.g, s).f36 = 512;
    step_vn2_projectile(w, s, {});
    EXPECT_NE(thing(w.g, s).flags & kEntHidden, 0u);
    const auto splash = find_effect(w, 5);
    EXPECT_EQ(splash.has_value(), c.splash);
    if (splash) {
      EXPECT_EQ(thing(w.g, *splash).id24, 33);
    }
    EXPECT_EQ(w.g.misfits.empty(), c.splash) << "an impact counts its row";
    EXPECT_EQ(thing(w.g, s).z, kGroundZ) << "on the surface";
  }
}

TEST(SimVn2Flight, FullPoolKeepsTheShotFlying) {
  struct Case {
    uint8_t kind, f69;
    bool full;
    bool ends;
    bool alloc_failed;  // the whirlwind and the orb refuse a short pool before allocating
  };
  const Case cases[] = {{28, 23, false, true, false}, {28, 23, true, false, true}, {28, 22, true, false, false},
                        {28, 76, true, false, false}, {17, 23, true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.f69) + (c.full ? " full" : ""));
    World w = make_vn2_test_world();
    const uint16_t victim = *place_test_vn2_mob(w, 1, 60, at_cell(31), at_cell(30), kGroundZ);
    const uint16_t s = make_shot(w, c.kind, at_cell(30), at_cell(30), kGroundZ + 100, 10, c.f69);
    if (c.full) fill_pool(w);
    const uint32_t exhausted = w.g.exhausted;
    resolve_vn2_shot_impact(w, s, victim, {}, std::nullopt);
    EXPECT_EQ((thing(w.g, s).flags & kEntHidden) != 0, c.ends);
    EXPECT_EQ(w.g.exhausted != exhausted, c.alloc_failed);
  }
  // Flying on, it strikes again once there is room.
  World w = make_vn2_test_world();
  const uint16_t s = make_shot(w, 28, at_cell(30), at_cell(30), kGroundZ + 100, 10, 23);
  thing(w.g, s).f32 = thing(w.g, s).f36 = 512;
  std::vector<uint16_t> taken;
  while (const auto slot = alloc_thing_slot(w)) taken.push_back(*slot);
  tick_vn2_projectile_mobs(w, s, {});
  EXPECT_EQ(thing(w.g, s).flags & kEntHidden, 0u);
  for (const uint16_t t : taken) free_thing_slot(w, t);
  tick_vn2_projectile_mobs(w, s, {});
  EXPECT_NE(thing(w.g, s).flags & kEntHidden, 0u);
  EXPECT_EQ(count_effects(w, 23), 1u);
}

TEST(SimVn2Flight, H1TraceLine) {
  World w = make_vn2_test_world();
  const uint16_t mob = *place_test_vn2_mob(w, 1, 60, at_cell(44), at_cell(40), kGroundZ);
  const uint16_t s = make_shot(w, 28, at_cell(40), at_cell(40), kGroundZ + 100, 7, 7);
  thing(w.g, s).f146 = mob;
  const MobTypeRow& row = vn2_mob_type_row(thing(w.g, s).type_row);
  const std::string slot = std::to_string(s);
  ::setenv("RUV_H1_TRACE", slot.c_str(), 1);
  testing::internal::CaptureStderr();
  step_vn2_projectile(w, s, {});
  const std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("RUV_H1_TRACE");
  const Entity& m = thing(w.g, mob);
  const std::string want = "H1 slot=" + slot + " tgt=" + std::to_string(mob) + " self=(" +
                           std::to_string(at_cell(40)) + "," + std::to_string(at_cell(40)) + "," +
                           std::to_string(kGroundZ + 100) + ") t=(" + std::to_string(m.x) + "," +
                           std::to_string(m.y) + "," + std::to_string(m.z + m.f78) + ") dh=1024 f34=512 f36=" +
                           std::to_string(thing(w.g, s).f36) + " cy=" + std::to_string(row[kMobTurnRate]) +
                           " cp=" + std::to_string(row[kMobPitchRate]) + " pitch=0 row=" +
                           std::to_string(thing(w.g, s).type_row) + "\n";
  EXPECT_EQ(err, want);
  testing::internal::CaptureStderr();
  thing(w.g, s).flags &= ~kEntHidden;
  step_vn2_projectile(w, s, {});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "absent: nothing traced";
}

// ---- Impact ----

TEST(SimVn2Impact, LightningAgainstReboundAndPreciseRebound) {
  struct Case {
    bool rebound, precise;
    int32_t mana;
    int32_t damage;
  };
  // Shot f140 50: a rebound needs 12 mana (a quarter), a precise rebound 6 (an eighth).
  const Case cases[] = {{false, false, 1000, 400}, {true, false, 12, 100}, {true, false, 11, 400},
                        {false, true, 6, 200},     {false, true, 5, 400},  {true, true, 12, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rebound) + std::to_string(c.precise) + " " + std::to_string(c.mana));
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeatId, at_cell(50), at_cell(50), kGroundZ);
    w.g.player_rebound_reg[0] = c.rebound ? 1 : 0;
    w.g.vn2_rebound_precise[0] = c.precise ? 1 : 0;
    w.g.seat_view[0].mana = c.mana;
    const uint16_t s = make_shot(w, 9, at_cell(50), at_cell(50), kGroundZ + 100, 10, 23, 400);
    resolve_vn2_shot_impact(w, s, kSeatId, {}, std::nullopt);
    const auto blast = find_effect(w, 23);
    ASSERT_TRUE(blast);
    EXPECT_EQ(thing(w.g, *blast).f140, c.damage);
    EXPECT_EQ(thing(w.g, *blast).f146, kSeatId);
  }
}

TEST(SimVn2Impact, StaggerAndMobilizeCounts) {
  struct Case {
    uint8_t state;
    uint32_t level;  // stagger level (stagger) or the mobilize flag (mobilize) before
    uint8_t count;   // the debuff's count before
    bool knocked;
    uint32_t level_after;
    uint8_t count_after;
    bool mailed;
  };
  const Case cases[] = {
      {70, 0, 0, true, 1, 1, false},    {70, 1, 4, false, 2, 5, false}, {70, 3, 255, false, 3, 255, false},
      {71, 0, 0, true, 1, 1, true},     {71, 1, 7, false, 1, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.level) + " " + std::to_string(c.count));
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeatId, at_cell(50), at_cell(50), kGroundZ);
    const auto d = c.state == 70 ? spawn_stagger_debuff(w, at_cell(50), at_cell(50), kGroundZ)
                                 : spawn_mobilize_debuff(w, at_cell(50), at_cell(50), kGroundZ);
    ASSERT_TRUE(d);
    EXPECT_EQ(thing(w.g, *d).flags & (kEntLinked | kEntMail | kEntLevelBuilt), kEntLevelBuilt);
    thing(w.g, *d).f146 = kSeatId;
    thing(w.g, *d).f140 = 77;
    thing(w.g, *d).id24 = 5;
    ByteFlagPair& counts = w.g.vn2_debuffs[0];
    (c.state == 70 ? counts.first : counts.second) = c.count;
    (c.state == 70 ? w.g.vn2_slow[0] : w.g.vn2_mobilize[0]) = c.level;
    tick_seat_debuff(w, *d, {});
    EXPECT_NE(thing(w.g, *d).flags & kEntHidden, 0u);
    EXPECT_EQ(w.g.player_knock[0].step, c.knocked ? 65456 : 0);
    EXPECT_EQ(c.state == 70 ? w.g.vn2_slow[0] : w.g.vn2_mobilize[0], c.level_after);
    EXPECT_EQ(c.state == 70 ? counts.first : counts.second, c.count_after);
    bool mailed = false;
    for (const MailSlot& m : w.g.player_mail[0].slots) mailed = mailed || m.amt == 77;
    EXPECT_EQ(mailed, c.mailed);
  }
}

// ---- Driver: the second-game fixture, shots fired and flown ----

TEST(SimVn2ShotDriver, FireballAtACreatureCountsAndQueuesExperience) {
  World w = make_vn2_test_world();
  place_test_vn2_seat(w, 0, kSeatId, at_cell(38), at_cell(40), kGroundZ);
  const uint16_t mob = *place_test_vn2_mob(w, 1, 60, at_cell(46), at_cell(41), kGroundZ);
  Entity& m = thing(w.g, mob);
  m.f78 = 100;
  m.f80 = m.f82 = m.f84 = 200;
  m.id24 = mob;
  const uint16_t s = *spawn_vn2_shot(w, 28, at_cell(40), at_cell(40), kGroundZ + 100);
  Entity& e = thing(w.g, s);
  e.id24 = kSeatId;
  e.f30 = kEast;
  e.f146 = mob;
  e.f68 = 10;
  e.f69 = 23;
  e.f44 = 300;
  ASSERT_GT(fly_until_done(w, s), 0);
  const auto blast = find_effect(w, 23);
  ASSERT_TRUE(blast);
  const Entity& b = thing(w.g, *blast);
  EXPECT_EQ(b.id24, kSeatId);
  EXPECT_EQ(b.f146, mob);
  EXPECT_EQ(b.f140, 300);
  EXPECT_EQ(w.g.stats.counters, (std::array<uint32_t, 2>{1, 1}));
  EXPECT_EQ(w.g.vn2_cast_xp, (std::vector<CastXp>{{kSeatId, 0, 1}}));
}

TEST(SimVn2ShotDriver, CreatureBoltAtASeatHome) {
  World w = make_vn2_test_world();
  place_test_vn2_seat(w, 0, kSeatId, at_cell(48), at_cell(40), kGroundZ);
  const uint16_t mob = *place_test_vn2_mob(w, 1, 60, at_cell(40), at_cell(40), kGroundZ);
  thing(w.g, mob).f146 = kSeatId;
  ASSERT_TRUE(fire_creature_bolt(w, mob, kSeatId, {}));
  const uint16_t s = static_cast<uint16_t>(mob + 1);
  ASSERT_EQ(thing(w.g, s).f146, kSeatId);
  EXPECT_EQ(w.g.player_danger[0], 100);
  ASSERT_GT(fly_until_done(w, s), 0);
  const auto puff = find_effect(w, 0);
  EXPECT_TRUE(puff) << "impact (10, 0) makes the effect of kind 0";
  EXPECT_EQ(w.g.stats.counters, (std::array<uint32_t, 2>{0, 0})) << "a creature's shot is not counted";
  EXPECT_TRUE(w.g.vn2_cast_xp.empty());
}

TEST(SimVn2ShotDriver, ReboundSeatDeflectsAndPays) {
  World w = make_vn2_test_world();
  place_test_vn2_seat(w, 0, kSeatId, at_cell(48), at_cell(40), kGroundZ);
  w.g.player_rebound_reg[0] = 1;
  w.g.seat_view[0].mana = 1000;
  const uint16_t mob = *place_test_vn2_mob(w, 1, 60, at_cell(40), at_cell(40), kGroundZ);
  const uint16_t s = make_shot(w, 0, at_cell(41), at_cell(40), kGroundZ + 100, 10, 11);
  thing(w.g, s).id24 = mob;
  const ShotHit hit{ShotHit::Kind::Seat, 0};
  ASSERT_TRUE(check_shot_deflect(w, s, hit, {}, 45, 22));
  const Entity& e = thing(w.g, s);
  EXPECT_EQ(w.g.player_deflect_debit[0], 12u) << "a quarter of f140";
  EXPECT_EQ(e.id24, kSeatId);
  EXPECT_EQ(e.f146, mob) << "homes on its former owner";
  EXPECT_EQ(e.f34, kEast ^ 1024);
  EXPECT_EQ(e.act_life, static_cast<int32_t>(e.max_life));
  EXPECT_EQ(e.f66, kClassCreature);
  EXPECT_EQ(w.g.vn2_cast_xp, (std::vector<CastXp>{{kSeatId, 8, 1}}));
  // Too little mana after the debit: no deflection.
  w.g.seat_view[0].mana = 23;
  EXPECT_FALSE(check_shot_deflect(w, s, hit, {}, 45, 22));
  // A shot whose impact is not deflectable.
  thing(w.g, s).f69 = 23;
  w.g.seat_view[0].mana = 1000;
  EXPECT_FALSE(check_shot_deflect(w, s, hit, {}, 45, 22));
}

TEST(SimVn2ShotDriver, OwnersIdleMineSwallows) {
  World w = make_vn2_test_world();
  place_test_vn2_seat(w, 0, kSeatId, at_cell(20), at_cell(40), kGroundZ);
  const uint16_t mine = *spawn_magic_mine(w, at_cell(44), at_cell(40), kGroundZ, 1, 100);
  thing(w.g, mine).f52 = kSeatId;
  thing(w.g, mine).f36 = 0;
  const uint16_t token = *spawn_test_thing(w, kClassVn2Token, 5, at_cell(70), at_cell(70));
  thing(w.g, token).f71 = 2;
  const uint16_t s = make_shot(w, 28, at_cell(43), at_cell(40), kGroundZ + 100, 10, 23);
  thing(w.g, s).id24 = kSeatId;
  thing(w.g, s).f40 = token;
  resolve_vn2_shot_impact(w, s, mine, {}, std::nullopt);
  EXPECT_NE(thing(w.g, s).flags & kEntHidden, 0u);
  EXPECT_EQ(thing(w.g, mine).f36, 32768 + 5);
  EXPECT_EQ(thing(w.g, mine).f54, 2);
  EXPECT_EQ(thing(w.g, token).f26, 1);
  EXPECT_EQ(count_effects(w, 23), 0u);
  EXPECT_TRUE(w.g.vn2_cast_xp.empty());
}

// A rival's fireball that strikes the ground hits no one: the rival keeps the target it chose.
TEST(SimVn2ShotDriver, RivalsShotIntoTheGroundLeavesItsTarget) {
  World w = make_vn2_test_world({.pool_slots = 200});
  RivalConfigVn2 config;
  config.starting_spells[kSpellFireball] = true;
  const size_t ri = spawn_test_vn2_rival(w, 1, 60, 60, config);
  const uint16_t wizard = w.vn2_rivals[ri].wizard;
  place_test_vn2_seat(w, 0, kSeatId, at_cell(60), at_cell(180), kGroundZ);
  w.vn2_rivals[ri].hate_lock[0] = 1;  // the seat is attacked however far it is
  SeatPose pose;
  pose.x = at_cell(60);
  pose.y = at_cell(180);
  pose.z = kGroundZ;
  const auto tick = [&] {
    SeatTickEntry entry;
    entry.drive.pose = &pose;
    world_tick(w, std::span<SeatTickEntry>(&entry, 1));
  };
  for (int t = 0; t < 64 && thing(w.g, wizard).f146 != kSeatId; ++t) tick();
  ASSERT_EQ(thing(w.g, wizard).f146, kSeatId);
  const uint16_t s = make_shot(w, 28, at_cell(30), at_cell(30), kGroundZ + 10, 10, 23);
  ASSERT_GT(s, wizard) << "the walk meets the rival before its shot";
  thing(w.g, s).id24 = wizard;
  thing(w.g, s).f32 = thing(w.g, s).f36 = 512;  // straight down
  tick();
  EXPECT_EQ(count_effects(w, 23), 1u) << "the shot struck the ground";
  EXPECT_NE(thing(w.g, s).flags & kEntHidden, 0u);
  EXPECT_EQ(thing(w.g, wizard).f146, kSeatId);
}

TEST(SimVn2ShotDriver, DryRunWritesOnlyTheHitRecord) {
  World w = make_vn2_test_world();
  const uint16_t s = make_shot(w, 28, at_cell(30), at_cell(30), kGroundZ + 10, 10, 23);
  thing(w.g, s).f32 = thing(w.g, s).f36 = 512;
  thing(w.g, s).id24 = kSeatId;
  place_test_vn2_seat(w, 0, kSeatId, at_cell(60), at_cell(60), kGroundZ);
  const size_t free_before = w.g.free.size();
  w.g.vn2_beam_defer.beam = 1;
  step_vn2_projectile(w, s, {});
  w.g.vn2_beam_defer.beam = 0;
  EXPECT_NE(thing(w.g, s).flags & kEntHidden, 0u);
  EXPECT_EQ(beam_word(w, 0), 1u);
  EXPECT_EQ(beam_word(w, 8), s);
  EXPECT_EQ(w.g.vn2_beam_defer.deferred[16] | w.g.vn2_beam_defer.deferred[17] << 8, 0);
  EXPECT_EQ(w.g.free.size(), free_before);
  EXPECT_EQ(w.g.stats.counters, (std::array<uint32_t, 2>{0, 0}));
  EXPECT_TRUE(w.g.vn2_cast_xp.empty());
  EXPECT_TRUE(w.g.misfits.empty());
}

// ---- Flight in the world tick ----

// A one-seat world whose seat flies at cell (20, 40), at the ground.
struct FlightWorld {
  World w;
  SeatPose pose;
  explicit FlightWorld(bool cave = false) : w(make_vn2_test_world({.pool_slots = 100, .cave = cave})) {
    pose.x = at_cell(20);
    pose.y = at_cell(40);
    pose.z = kGroundZ;
    place_test_vn2_seat(w, 0, kSeatId, pose.x, pose.y, pose.z);
  }
  void tick() { ruv::test::tick_test_world(w, pose); }
  Entity& e(uint16_t i) { return thing(w.g, i); }
  bool done(uint16_t i) const { return (w.g.ent[i].flags & kEntHidden) != 0; }
};

// A possession bolt of the seat strikes the first mana ball, fool's mana ball or model 22 creature
// of another owner whose box it meets; it flies through the seat's own or claimed balls and through
// other creatures.
TEST(SimVn2Flight, PossessionBoltStrikesOnlyWhatItMayClaim) {
  enum class Thing { free_ball, claimed_ball, own_ball, fools_ball, own_fools_ball, creature };
  struct Case {
    const char* what;
    Thing thing;
    bool struck;
  };
  const Case cases[] = {
      {"a ball of nobody", Thing::free_ball, true},
      {"a ball the seat claimed", Thing::claimed_ball, false},
      {"the seat's own ball", Thing::own_ball, false},
      {"a fool's ball of another", Thing::fools_ball, true},
      {"the seat's own fool's ball", Thing::own_fools_ball, false},
      {"a creature of model 3", Thing::creature, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlightWorld f;
    const uint16_t bolt = make_shot(f.w, 1, at_cell(40), at_cell(40), kGroundZ + 100, 10, 12);
    f.e(bolt).id24 = kSeatId;
    uint16_t t = 0;
    if (c.thing == Thing::creature) {
      t = *place_test_vn2_mob(f.w, 3, 62, at_cell(42), at_cell(40), kGroundZ);
      f.e(t).f70 = 29;  // a corpse
      f.e(t).f63 = 1;
      f.e(t).f78 = f.e(t).f80 = f.e(t).f82 = f.e(t).f84 = 200;
    } else {
      const bool fools = c.thing == Thing::fools_ball || c.thing == Thing::own_fools_ball;
      t = *ruv::test::place_test_vn2_mana_ball(f.w, at_cell(42), at_cell(40), 500, fools ? 57 : 39);
      if (c.thing == Thing::claimed_ball) f.e(t).f144 = kSeatId;
      if (c.thing == Thing::own_ball || c.thing == Thing::own_fools_ball) f.e(t).id24 = kSeatId;
      if (c.thing == Thing::fools_ball) f.e(t).id24 = 77;
    }
    const int32_t life = f.e(t).act_life;
    bool struck = false;
    for (int tick = 0; tick < 4 && !struck; ++tick) {
      f.tick();
      struck = f.done(bolt);
    }
    EXPECT_EQ(struck, c.struck);
    if (struck) {
      EXPECT_EQ(f.e(bolt).x, f.e(t).x) << "the bolt ends on what it struck";
    } else {
      EXPECT_GT(f.e(bolt).x, at_cell(43)) << "it flew on past";
      EXPECT_EQ(f.e(t).act_life, life);
    }
  }
}

// A possession bolt whose impact is (10, 69) leaves, on the thing it strikes, a lingering mail
// effect (model 70, state 77) beside its aura: each tick it ages by one, steps its frame up to its
// frame count and posts 1 on mail channel 1 to what its box meets, the struck ball among them,
// until its life is over.
TEST(SimVn2Flight, LingeringMailEffectOfAPossessionStrike) {
  FlightWorld f;
  const uint16_t bolt = make_shot(f.w, 1, at_cell(40), at_cell(40), kGroundZ + 100, 10, 69);
  f.e(bolt).id24 = kSeatId;
  const uint16_t ball = *ruv::test::place_test_vn2_mana_ball(f.w, at_cell(42), at_cell(40), 500);
  for (int tick = 0; tick < 4 && !f.done(bolt); ++tick) f.tick();
  ASSERT_TRUE(f.done(bolt));
  const auto effect = find_effect(f.w, 70);
  ASSERT_TRUE(effect);
  EXPECT_EQ(f.e(*effect).f70, 77);
  EXPECT_TRUE(find_effect(f.w, 54)) << "its aura";
  int acted = 0;
  for (int tick = 1; tick <= 12 && !f.done(*effect); ++tick) {
    const Entity before = f.e(*effect);
    f.e(ball).mail(1) = MailSlot{};
    f.tick();
    const Entity& e = f.e(*effect);
    EXPECT_EQ(e.f26, before.f26 + 1) << tick;
    if (before.act_life < 0) {
      EXPECT_TRUE(f.done(*effect)) << "its old life was negative";
      EXPECT_EQ(f.e(ball).mail(1), MailSlot{}) << tick;
      continue;
    }
    ++acted;
    EXPECT_FALSE(f.done(*effect)) << tick;
    EXPECT_EQ(e.act_life, before.act_life - 1) << tick;
    EXPECT_EQ(f.e(ball).mail(1).amt, 1) << tick;
    EXPECT_EQ(f.e(ball).mail(1).src, kSeatId) << tick;
  }
  EXPECT_TRUE(f.done(*effect));
  EXPECT_EQ(acted, 8) << "a life of 8 acts on nine ticks, the first of them the strike's";
}

// A shot that has not searched yet locks on its owner's nearest idle magic mine ahead of it (within
// 169 of its heading and the owner's search radius); a lightning bolt doing so grows 32 life and
// drops the shot linked to it.
TEST(SimVn2Flight, ShotsLockOnTheOwnersIdleMine) {
  enum class Mine { ahead, busy, other_owner, behind, out_of_reach };
  struct Case {
    const char* what;
    std::vector<std::pair<int, Mine>> mines;  // cell column (row 40) and kind
    int locked;                               // index into mines, -1 none
  };
  const Case cases[] = {
      {"idle mine ahead", {{44, Mine::ahead}}, 0},
      {"a busy mine", {{44, Mine::busy}}, -1},
      {"another owner's mine", {{44, Mine::other_owner}}, -1},
      {"a mine behind", {{26, Mine::behind}}, -1},
      {"beyond the owner's reach", {{53, Mine::out_of_reach}}, -1},
      {"the nearer of two", {{50, Mine::ahead}, {44, Mine::ahead}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlightWorld f;
    std::vector<uint16_t> mines;
    for (const auto& [column, kind] : c.mines) {
      const uint16_t m = *spawn_magic_mine(f.w, at_cell(column), at_cell(40), kGroundZ, 1, 100);
      f.e(m).f52 = kind == Mine::other_owner ? 77 : kSeatId;
      f.e(m).f36 = kind == Mine::busy ? 5 : 0;
      mines.push_back(m);
    }
    const uint16_t s = *spawn_vn2_shot(f.w, 0, at_cell(30), at_cell(40), kGroundZ + 100);
    f.e(s).id24 = kSeatId;
    f.e(s).f30 = f.e(s).f34 = kEast;
    f.e(s).f68 = 10;
    f.e(s).f69 = 23;
    f.tick();
    EXPECT_EQ(f.e(s).f146, c.locked < 0 ? 0 : mines[static_cast<size_t>(c.locked)]);
  }
  FlightWorld f;
  const uint16_t mine = *spawn_magic_mine(f.w, at_cell(44), at_cell(40), kGroundZ, 1, 100);
  f.e(mine).f52 = kSeatId;
  f.e(mine).f36 = 0;
  const uint16_t bolt = *spawn_vn2_shot(f.w, 12, at_cell(30), at_cell(40), kGroundZ + 100);
  const uint16_t pair = *spawn_vn2_shot(f.w, 12, at_cell(30), at_cell(60), kGroundZ + 100);
  f.e(bolt).id24 = kSeatId;
  f.e(bolt).f30 = f.e(bolt).f34 = kEast;
  f.e(bolt).f54 = pair;
  const int32_t life = f.e(bolt).act_life;
  f.tick();
  EXPECT_EQ(f.e(bolt).f146, mine);
  EXPECT_EQ(f.e(bolt).max_life, static_cast<uint32_t>(life + 32));
  EXPECT_EQ(f.e(bolt).f54, 0);
  EXPECT_EQ(f.e(pair).class64, kClassFree) << "the linked shot is freed";
}

// A fireball striking a seat that rebounds, or an entity with flag bit 4 or bit 15, without being
// deflected (its impact is not one a rebound turns) is swallowed by the shield and flies on.
TEST(SimVn2Flight, ShieldSwallowsAnUndeflectedFireball) {
  enum class Target { rebounding_seat, plain_seat, guarded_creature, plain_creature };
  struct Case {
    const char* what;
    Target target;
    bool swallowed;
  };
  const Case cases[] = {
      {"rebounding seat", Target::rebounding_seat, true},
      {"plain seat", Target::plain_seat, false},
      {"creature with flag bit 4", Target::guarded_creature, true},
      {"plain creature", Target::plain_creature, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlightWorld f;
    const bool seat = c.target == Target::rebounding_seat || c.target == Target::plain_seat;
    if (seat) {
      f.pose.x = at_cell(42);
      f.pose.z = kGroundZ;
      f.w.player[0].rebound_on = c.target == Target::rebounding_seat ? 1 : 0;
    } else {
      const uint16_t m = *place_test_vn2_mob(f.w, 3, 62, at_cell(42), at_cell(40), kGroundZ);
      f.e(m).f70 = 29;
      f.e(m).f63 = 1;
      f.e(m).f78 = f.e(m).f80 = f.e(m).f82 = f.e(m).f84 = 200;
      if (c.target == Target::guarded_creature) f.e(m).flags |= 0x10;
    }
    // A fireball of the second level's kind: its impact (10, 76) is not one a rebound deflects.
    const uint16_t s = make_shot(f.w, 28, at_cell(40), at_cell(40), kGroundZ + 100, 10, 76);
    f.e(s).id24 = 77;
    f.e(s).act_life = 40;
    bool done = false;
    for (int tick = 0; tick < 4 && !done; ++tick) {
      f.tick();
      done = f.done(s);
    }
    EXPECT_EQ(!done, c.swallowed);
  }
}

// Two shots of kind 2 (f140 50: a deflection costs 12 mana) strike a rebounding seat in the same tick.
// Each is deflected while the seat's mana, less the deflections it already owes, covers the
// price: it turns round owned by the seat and flies on. A shot the seat cannot pay for strikes it
// (its impact (10, 0) makes a kind-0 effect).
TEST(SimVn2Flight, ASeatShortOfManaAfterItsDebitDoesNotDeflect) {
  const struct {
    int32_t mana;
    int deflected;
  } cases[] = {{1000, 2}, {24, 2}, {23, 1}, {20, 1}, {11, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mana);
    FlightWorld f;
    f.pose.x = at_cell(42);
    f.w.player[0].rebound_on = 1;
    f.w.player[0].mana = c.mana;
    std::vector<uint16_t> shots;
    for (int k = 0; k < 2; ++k) {
      shots.push_back(make_shot(f.w, 2, at_cell(40), at_cell(40), kGroundZ + 100, 10, 0));
      f.e(shots.back()).id24 = 77;
    }
    int deflected = 0, struck = 0;
    for (int tick = 0; tick < 6 && deflected + struck < 2; ++tick) {
      f.tick();
      deflected = struck = 0;
      for (const uint16_t s : shots) {
        deflected += f.e(s).id24 == kSeatId ? 1 : 0;
        struck += f.done(s) ? 1 : 0;
      }
    }
    EXPECT_EQ(deflected, c.deflected);
    EXPECT_EQ(struck, 2 - c.deflected);
    EXPECT_EQ(f.w.g.player_deflect_debit[0], static_cast<uint32_t>(12 * c.deflected));
    EXPECT_EQ(count_effects(f.w, 0), static_cast<size_t>(2 - c.deflected));
    if (c.deflected < 2) {
      EXPECT_FALSE(f.done(shots[0]) && !f.done(shots[1])) << "the first in the walk is paid first";
    }
  }
}

TEST(DISABLED_SimVn2FlightChild, SwallowSwitch) {
  FlightWorld f;
  f.pose.x = at_cell(42);
  f.w.player[0].rebound_on = 1;
  const uint16_t s = make_shot(f.w, 28, at_cell(40), at_cell(40), kGroundZ + 100, 10, 76);
  f.e(s).id24 = 77;
  for (int tick = 0; tick < 4 && !f.done(s); ++tick) f.tick();
  child_report(f.done(s) ? "struck" : "flew on");
}

TEST(SimVn2Flight, ShieldSwallowSwitch) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2FlightChild.SwallowSwitch", {}).out, "flew on\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2FlightChild.SwallowSwitch", {{"RUV_NO_VN2_SHIELD_SWALLOW", "1"}}).out,
            "struck\n");
}

// In a cave a shot that rises above the ceiling less its half height strikes the ceiling there: a
// fireball at the x and y where its step began, any other shot where it ended. Without a ceiling
// plane it climbs on.
TEST(SimVn2Flight, ShotsStrikeTheCaveCeiling) {
  for (const uint8_t kind : {uint8_t{0}, uint8_t{5}}) {
    SCOPED_TRACE(int{kind});
    FlightWorld open;
    const uint16_t climber = make_shot(open.w, kind, at_cell(40), at_cell(40), 2000, 10, 23);
    open.e(climber).f32 = open.e(climber).f36 = 1792;
    open.tick();
    EXPECT_FALSE(open.done(climber));
    FlightWorld f(true);
    for (int row = 30; row <= 50; ++row)
      for (int column = 30; column <= 50; ++column) f.w.g.t.ceiling[static_cast<size_t>(row << 8 | column)] = 80;
    const uint16_t s = make_shot(f.w, kind, at_cell(40), at_cell(40), kGroundZ + 100, 10, 23);
    f.e(s).f32 = f.e(s).f36 = 1792;  // climbing at an eighth of a turn: 271 a step
    f.e(s).f126 = f.e(s).f128 = 384;
    const int32_t roof = 80 * 32 - f.e(s).f84;
    move_thing(f.w, s, f.e(s).x, f.e(s).y, static_cast<int16_t>(roof - 100));
    const uint16_t x0 = f.e(s).x;
    f.tick();
    ASSERT_TRUE(f.done(s));
    const auto blast = find_effect(f.w, 23);
    ASSERT_TRUE(blast);
    const Entity& b = f.e(*blast);
    EXPECT_EQ(b.z, roof);
    if (kind == 0) {
      EXPECT_EQ(b.x, x0);
    } else {
      EXPECT_EQ(b.x, x0 + ((384 * COS_TABLE[1792] >> 16) * SIN_TABLE[kEast] >> 16));
    }
  }
}

}  // namespace

}  // namespace vn2_shot_flight_test
