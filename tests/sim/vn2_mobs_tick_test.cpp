#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/tick.hpp"
#include "sim/engine/tick_dispatch.hpp"
#include "sim/session_world.hpp"
#include "sim/vn2/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_mobs_tick_test {

namespace {

using namespace ruv::sim;
using ruv::test::bucket_test_vn2_mob;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::map_cell;
using ruv::test::place_test_vn2_mob;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint16_t at_cell(int cell, int offset = 128) { return static_cast<uint16_t>(cell * 256 + offset); }
constexpr int16_t kGroundZ = ruv::test::kVn2TestGround * 32;
constexpr uint16_t kSeatId = 900;  // beyond every test pool: never an entity index

size_t sounds_of(const World& w, uint8_t sound) {
  size_t n = 0;
  for (const SoundRequest& r : w.g.sounds) n += r.sound == sound ? 1 : 0;
  return n;
}

TEST(SimVn2MobsTick, DispatchByState) {
  struct Case {
    uint8_t model;
    uint8_t state;
    uint16_t control;
    bool misfit;  // else untouched
  };
  const std::vector<Case> cases = {
      {5, 40, 0, true},    {8, 71, 0, true},    {10, 85, 0, true},   {11, 88, 0, true},  {29, 235, 0, true},
      {27, 233, 0, false}, {27, 234, 0, false}, {0, 6, 0, false},    {0, 7, 0, false},   {2, 22, 0, false},
      {3, 31, 0, false},   {14, 119, 0, false}, {15, 127, 0, false}, {3, 31, 11, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("state " + std::to_string(c.state));
    World w = make_vn2_test_world();
    const uint16_t n = *place_test_vn2_mob(w, c.model, 59, at_cell(60), at_cell(60), kGroundZ);
    thing(w.g, n).f70 = c.state;
    thing(w.g, n).site_z = static_cast<int16_t>(c.control);
    const Entity before = thing(w.g, n);
    tick_vn2_mob(w, n, TickContext{});
    if (c.misfit) {
      EXPECT_NE(thing(w.g, n).flags & kEntHidden, 0u);
      EXPECT_EQ(w.g.misfits, (std::vector<Misfit>{{5, c.model, 1}}));
    } else {
      EXPECT_EQ(thing(w.g, n), before);
      EXPECT_TRUE(w.g.misfits.empty());
    }
  }
}

// The walk's class 5 step (doomsday pyramid and held creatures included) is tested with the
// creature steps; here the effect states that land in this library.
TEST(SimVn2MobsTick, WorldTickHandlers) {
  World w = make_vn2_test_world();
  const uint16_t n = *place_test_vn2_mob(w, 1, 60, at_cell(60), at_cell(60), kGroundZ);
  Entity& e = thing(w.g, n);
  e.f70 = 9;
  EXPECT_EQ(thing_handler(w, e).name, "tick_vn2_mob");
  e.class64 = kClassEffect;
  for (const auto& [state, name] : std::vector<std::pair<uint8_t, std::string_view>>{
           {0, "tick_vn2_fire"}, {1, "tick_vn2_mob_frame"}, {81, "settle_vn2_corpse"}}) {
    e.f70 = state;
    EXPECT_EQ(thing_handler(w, e).name, name);
  }
}

// Model 1 chatter: one random step a tick, sound 46 when it is a multiple of 77, slow speed kept.
TEST(SimVn2MobsTick, Model1ChatterKeepsSlowSpeed) {
  World w = make_vn2_test_world();
  const uint16_t n = *place_test_vn2_mob(w, 1, 60, at_cell(60), at_cell(60), kGroundZ);
  Entity& e = thing(w.g, n);
  e.f70 = 15;
  e.f128 = 40;
  e.f130 = 7;
  uint32_t r = e.rand;
  size_t want = 0, got = 0;
  for (int tick = 0; tick < 2000; ++tick) {
    r = r * 9377u + 9439u;
    if (w.g.chassis.ent_rand_width != 0) r &= 0xFFFFu;
    want += r % 77u == 0 ? 1 : 0;
    w.g.sounds.clear();
    tick_vn2_mob(w, n, TickContext{});
    got += sounds_of(w, 46);
    ASSERT_EQ(thing(w.g, n).f126, 7);
  }
  EXPECT_EQ(got, want);
  EXPECT_GT(want, 0u);
}

TEST(SimVn2MobsTick, Model2LungeWithoutTargetFallsBack) {
  World w = make_vn2_test_world();
  const uint16_t n = *place_test_vn2_mob(w, 2, 61, at_cell(60), at_cell(60), kGroundZ);
  Entity& e = thing(w.g, n);
  e.f70 = 18;
  e.f128 = 30;
  e.f26 = 1;
  tick_vn2_mob(w, n, TickContext{});
  EXPECT_EQ(e.f70, 17);
  EXPECT_EQ(e.f126, 30);
  EXPECT_EQ(e.f26, 0);
}

int g_attacks = 0;
bool count_attack(World&, uint16_t, uint16_t, const TickContext&) {
  ++g_attacks;
  return true;
}

// Row 59: think period 50, scan radius 4096; the creature stands still on flat ground.
TEST(SimVn2MobsTick, ChaseAttacksInsideTheRadiusOnly) {
  struct Case {
    int gap;
    bool seat_dead;
    bool attack;
    uint8_t state_after;
  };
  for (const Case& c : std::vector<Case>{{4095, false, true, 2}, {4096, false, false, 1}, {100, true, false, 1}}) {
    SCOPED_TRACE(c.gap);
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeatId, at_cell(60), static_cast<uint16_t>(at_cell(60) - c.gap), kGroundZ);
    w.g.seat_view[0].dead = w.g.seat_view[0].dead_copy = c.seat_dead ? 1 : 0;
    const uint16_t n = *place_test_vn2_mob(w, 0, 59, at_cell(60), at_cell(60), kGroundZ);
    Entity& e = thing(w.g, n);
    e.f70 = 2;
    e.f146 = kSeatId;
    e.f63 = 0;
    g_attacks = 0;
    EXPECT_EQ(vn2_mob_chase_phase(w, n, 0, TickContext{}, &count_attack), c.attack);
    EXPECT_EQ(g_attacks, c.attack ? 1 : 0);
    EXPECT_EQ(e.f70, c.state_after);
    if (!c.seat_dead) {
      EXPECT_EQ(e.f34, 0);  // turned toward the seat straight ahead
    }
  }
}

TEST(SimVn2MobsTick, DamageIntakeFromALowerPart) {
  World w = make_vn2_test_world();
  const uint16_t n = *place_test_vn2_mob(w, 3, 62, at_cell(60), at_cell(60), kGroundZ);
  const uint16_t part = *place_test_vn2_mob(w, 3, 62, at_cell(60), at_cell(60), kGroundZ);
  thing(w.g, n).f54 = part;
  thing(w.g, part).act_life = 40;
  thing(w.g, part).f40 = 0;
  thing(w.g, n).f146 = 77;
  vn2_mob_idle_phase(w, n, 24);
  const Entity& e = thing(w.g, n);
  EXPECT_EQ(e.act_life, 40);
  EXPECT_EQ(e.f146, 0);
  EXPECT_EQ(e.f70, 26);
  // Mail that kills: dying state, the killer kept.
  Entity& m = thing(w.g, n);
  m.mail0 = {50, 33, 0};
  EXPECT_EQ(apply_chain_damage_mail(w, n), DamageIntake::dead);
  EXPECT_EQ(m.act_life, -10);
  EXPECT_EQ(m.f38, 33);
  EXPECT_EQ(m.mail0.src, 0);
}

TEST(SimVn2MobsTick, DyingCorpseAndPuff) {
  World w = make_vn2_test_world();
  place_test_vn2_seat(w, 0, kSeatId, at_cell(80), at_cell(80), kGroundZ);
  const uint16_t n = *place_test_vn2_mob(w, 1, 60, at_cell(60), at_cell(60), kGroundZ);
  const uint16_t part = *place_test_vn2_mob(w, 1, 60, at_cell(60), at_cell(60), kGroundZ);
  thing(w.g, n).f54 = part;
  thing(w.g, part).f38 = kSeatId;
  thing(w.g, n).f70 = 12;
  thing(w.g, n).f63 = 3;
  tick_vn2_mob(w, n, TickContext{});
  EXPECT_EQ(thing(w.g, n).f70, 13);
  EXPECT_EQ(thing(w.g, part).f70, 13);
  EXPECT_EQ(thing(w.g, n).f38, kSeatId);
  EXPECT_EQ(w.g.kills[0], 1u);
  tick_vn2_mob(w, n, TickContext{});  // f63 = 3: the corpse waits
  EXPECT_EQ(thing(w.g, n).flags & kEntHidden, 0u);
  thing(w.g, n).f63 = 8;
  thing(w.g, n).id24 = 55;
  tick_vn2_mob(w, n, TickContext{});
  EXPECT_NE(thing(w.g, n).flags & kEntHidden, 0u);
  std::optional<uint16_t> puff;
  for (size_t i = 1; i < w.g.ent.size(); ++i)
    if (w.g.ent[i].class64 == kClassEffect && w.g.ent[i].model65 == 1) puff = static_cast<uint16_t>(i);
  ASSERT_TRUE(puff);
  EXPECT_EQ(thing(w.g, *puff).f70, 1);
  EXPECT_EQ(thing(w.g, *puff).id24, 55);
  EXPECT_EQ(thing(w.g, *puff).act_life, 1);
  // The puff: sound 3 on its first tick, removed on its third.
  w.g.sounds.clear();
  for (int tick = 1; tick <= 3; ++tick) {
    EXPECT_EQ(thing(w.g, *puff).flags & kEntHidden, 0u) << tick;
    tick_vn2_mob_frame(w, *puff);
  }
  EXPECT_NE(thing(w.g, *puff).flags & kEntHidden, 0u);
  EXPECT_EQ(sounds_of(w, 3), 1u);
}

TEST(SimVn2MobsTick, KillsOfOwnSeatOrTownModelsAreNotCounted) {
  for (const auto& [model, owner] : std::vector<std::pair<uint8_t, uint16_t>>{{9, 5}, {13, 5}, {1, kSeatId}}) {
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeatId, at_cell(80), at_cell(80), kGroundZ);
    const uint16_t n = *place_test_vn2_mob(w, model, 60, at_cell(60), at_cell(60), kGroundZ);
    thing(w.g, n).f38 = kSeatId;
    thing(w.g, n).id24 = owner;
    vn2_mob_dying_phase(w, n, static_cast<uint8_t>(model * 8));
    EXPECT_EQ(w.g.kills[0], 0u) << int{model};
  }
}

TEST(SimVn2MobsTick, WakesWithin6143) {
  for (const auto& [gap, awake] : std::vector<std::pair<int, bool>>{{6143, true}, {6144, false}}) {
    World w = make_vn2_test_world();
    const uint16_t n = *place_test_vn2_mob(w, 0, 59, at_cell(60), at_cell(60), kGroundZ);
    const uint16_t part = *place_test_vn2_mob(w, 0, 59, at_cell(60), at_cell(60), kGroundZ);
    thing(w.g, n).f54 = part;
    thing(w.g, n).f58 = thing(w.g, part).f58 = 0;  // fresh entities start awake (250)
    const std::vector<std::pair<uint16_t, uint16_t>> points = {{static_cast<uint16_t>(at_cell(60) + gap), at_cell(60)}};
    vn2_wake_countdown(w, n, 0, 0, points);
    EXPECT_EQ(thing(w.g, n).f58, awake ? 16 : 0) << gap;
    EXPECT_EQ(thing(w.g, part).f58, awake ? 18 : 0) << gap;
    if (!awake) continue;
    vn2_wake_countdown(w, n, 0, 0, points);  // awake: the parts take the timer, then it counts down
    EXPECT_EQ(thing(w.g, part).f58, 16);
    EXPECT_EQ(thing(w.g, n).f58, 15);
  }
}

TEST(SimVn2MobsTick, AwakePassWalksTheBucketsInModelOrder) {
  World w = make_vn2_test_world();
  const uint16_t m3 = *place_test_vn2_mob(w, 3, 62, at_cell(60), at_cell(60), kGroundZ);
  const uint16_t m1 = *place_test_vn2_mob(w, 1, 60, at_cell(60), at_cell(60), kGroundZ);
  const uint16_t loose = *place_test_vn2_mob(w, 1, 60, at_cell(60), at_cell(60), kGroundZ);
  const uint16_t dead = *place_test_vn2_mob(w, 1, 60, at_cell(60), at_cell(60), kGroundZ);
  bucket_test_vn2_mob(w, m3);
  bucket_test_vn2_mob(w, m1);
  bucket_test_vn2_mob(w, dead);
  thing(w.g, dead).act_life = -1;
  for (const uint16_t c : {m3, m1, loose, dead}) thing(w.g, c).f58 = 0;
  EXPECT_EQ(collect_awake_order(w), (std::vector<uint16_t>{m1, dead, m3}));
  const std::vector<std::pair<uint16_t, uint16_t>> points = {{at_cell(60), at_cell(60)}};
  vn2_awake_pass(w, TickContext{}, points);
  EXPECT_EQ(thing(w.g, m1).f58, 16);
  EXPECT_EQ(thing(w.g, m3).f58, 16);
  EXPECT_EQ(thing(w.g, loose).f58, 0);  // in no bucket
  EXPECT_EQ(thing(w.g, dead).f58, 0);
}

// The walk of the awake pass with its switch: the model buckets by default, every pool index with
// it, so a creature in no bucket wakes only then.
TEST(DISABLED_SimVn2MobsTickChild, AwakeOrderRow) {
  World w = make_vn2_test_world();
  const uint16_t listed = *place_test_vn2_mob(w, 1, 60, at_cell(60), at_cell(60), kGroundZ);
  const uint16_t loose = *place_test_vn2_mob(w, 1, 60, at_cell(60), at_cell(60), kGroundZ);
  bucket_test_vn2_mob(w, listed);
  for (const uint16_t c : {listed, loose}) thing(w.g, c).f58 = 0;
  const std::vector<std::pair<uint16_t, uint16_t>> points = {{at_cell(60), at_cell(60)}};
  vn2_awake_pass(w, TickContext{}, points);
  child_report(std::to_string(thing(w.g, listed).f58) + " " + std::to_string(thing(w.g, loose).f58));
}

TEST(SimVn2MobsTick, AwakeOrderSwitchWalksThePool) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2MobsTickChild.AwakeOrderRow", {}).out, "16 0\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2MobsTickChild.AwakeOrderRow", {{"RUV_NO_VN2_AWAKE_ROSTER_ORDER", "1"}}).out,
            "16 16\n");
}

// Row 73: scan radius 5120, cone 682.
TEST(SimVn2MobsTick, ScanRadiusConeAndFirstMet) {
  World w = make_vn2_test_world();
  const uint16_t n = *place_test_vn2_mob(w, 14, 73, at_cell(120), at_cell(120), kGroundZ);
  Entity& e = thing(w.g, n);
  for (const auto& [gap, seen] : std::vector<std::pair<int, bool>>{{5120, true}, {5121, false}}) {
    place_test_vn2_seat(w, 0, kSeatId, at_cell(120), static_cast<uint16_t>(at_cell(120) - gap), kGroundZ);
    EXPECT_EQ(scan_vn2_wizard_targets(w, n, TickContext{}), seen ? std::optional<uint16_t>(kSeatId) : std::nullopt);
  }
  place_test_vn2_seat(w, 0, kSeatId, static_cast<uint16_t>(at_cell(120) + 1500), static_cast<uint16_t>(at_cell(120) - 2000),
                      kGroundZ);
  const uint16_t bearing = atan2_2048(1500, -2000);
  for (const auto& [off, seen] : std::vector<std::pair<int, bool>>{{681, true}, {682, false}, {-682, false}}) {
    e.f30 = static_cast<uint16_t>((bearing + off) & 2047);
    EXPECT_EQ(scan_vn2_wizard_targets(w, n, TickContext{}).has_value(), seen) << off;
  }
  // Two wizard things at the same distance: the first of the wizard chain stays.
  w.g.seat_view[0].dead = w.g.seat_view[0].dead_copy = 1;
  e.f30 = 0;
  const uint16_t a = *spawn_test_thing(w, kClassWizard, 1, static_cast<uint16_t>(at_cell(120) - 300),
                                       static_cast<uint16_t>(at_cell(120) - 1000), kGroundZ);
  const uint16_t b = *spawn_test_thing(w, kClassWizard, 1, static_cast<uint16_t>(at_cell(120) + 300),
                                       static_cast<uint16_t>(at_cell(120) - 1000), kGroundZ);
  w.g.wiz_chain.ids = {b, a};
  EXPECT_EQ(scan_vn2_wizard_targets(w, n, TickContext{}), b);
  w.g.wiz_chain.ids = {a, b};
  EXPECT_EQ(scan_vn2_wizard_targets(w, n, TickContext{}), a);
  thing(w.g, a).flags |= kEntInvisible;
  EXPECT_EQ(scan_vn2_wizard_targets(w, n, TickContext{}), b);
}

TEST(SimVn2MobsTick, AllianceConversion) {
  World w = make_vn2_test_world();
  const uint16_t struck = *place_test_vn2_mob(w, 1, 60, at_cell(60), at_cell(60), kGroundZ);
  const uint16_t near_chasing = *place_test_vn2_mob(w, 1, 60, at_cell(62), at_cell(58), kGroundZ);
  const uint16_t outside = *place_test_vn2_mob(w, 1, 60, at_cell(63), at_cell(60), kGroundZ);
  const uint16_t other_model = *place_test_vn2_mob(w, 2, 61, at_cell(60), at_cell(60), kGroundZ);
  const uint16_t allied = *place_test_vn2_mob(w, 1, 60, at_cell(60), at_cell(60), kGroundZ);
  const uint16_t released = *place_test_vn2_mob(w, 1, 60, at_cell(60), at_cell(60), kGroundZ);
  thing(w.g, struck).f70 = 9;
  thing(w.g, near_chasing).f70 = 10;
  thing(w.g, near_chasing).f146 = 44;
  thing(w.g, allied).site_z = 14;
  thing(w.g, released).site_z = 10;
  rouse_kin_of(w, struck, 31, 2, 40000);
  for (const uint16_t c : {struck, near_chasing, released}) {
    EXPECT_EQ(thing(w.g, c).site_z, 14) << c;
    EXPECT_EQ(thing(w.g, c).f2e, 32767) << c;
    EXPECT_EQ(w.g.vn2_allied.at(c), 31) << c;
  }
  EXPECT_EQ(thing(w.g, struck).f70, 15);
  EXPECT_EQ(thing(w.g, near_chasing).f70, 10);  // keeps chasing, without a target
  EXPECT_EQ(thing(w.g, near_chasing).f146, 0);
  for (const uint16_t c : {outside, other_model, allied}) EXPECT_FALSE(w.g.vn2_allied.contains(c)) << c;
  // Town models convert nobody, not even themselves.
  World t = make_vn2_test_world();
  const uint16_t town = *place_test_vn2_mob(t, 13, 72, at_cell(60), at_cell(60), kGroundZ);
  rouse_kin_of(t, town, 31, 2, 0);
  EXPECT_TRUE(t.g.vn2_allied.empty());
}

TEST(SimVn2MobsTick, AntiStackingSpanRule) {
  World w = make_vn2_test_world();
  const uint16_t n = *place_test_vn2_mob(w, 1, 60, 32767, at_cell(60), kGroundZ);
  const uint16_t o = *place_test_vn2_mob(w, 1, 60, 32768, at_cell(60), kGroundZ);
  bucket_test_vn2_mob(w, n);
  bucket_test_vn2_mob(w, o);
  thing(w.g, n).f80 = 10;
  thing(w.g, n).f34 = 7;
  find_bucket_overlap(w, n, true);
  EXPECT_EQ(thing(w.g, n).f34, 7);
  find_bucket_overlap(w, n, false);
  EXPECT_EQ(thing(w.g, n).f34, atan2_2048(-1, 0));
}

TEST(SimVn2MobsTick, BurstLifeAndDelay) {
  World w = make_vn2_test_world();
  const uint16_t b = *spawn_vn2_effect_kind0(w, at_cell(60), at_cell(60), kGroundZ);
  EXPECT_EQ(thing(w.g, b).f80, 128);
  EXPECT_EQ(thing(w.g, b).frames89, 16);
  thing(w.g, b).f26 = 6;
  thing(w.g, b).flags |= 1u << 16;  // no area damage
  int active = 0;
  for (int tick = 0; tick < 20 && (thing(w.g, b).flags & kEntHidden) == 0; ++tick) {
    const int16_t before = thing(w.g, b).f26;
    tick_vn2_fire(w, b, TickContext{});
    if (before % 4 == 0 && (thing(w.g, b).flags & kEntHidden) == 0) ++active;
  }
  EXPECT_EQ(active, 9);
  EXPECT_EQ(thing(w.g, b).f26, 4);
}

// A burst posts its f140 as damage mail, from its owner, to a creature inside its box on its first
// active tick only; with flags bit 16 it posts nothing.
TEST(SimVn2MobsTick, BurstPostsItsDamageOnceToWhatItCovers) {
  struct Case {
    int32_t damage;
    bool no_area_damage;
    int32_t posted;  // 0: no mail
  };
  for (const Case& c : {Case{400, false, 400}, Case{70000, false, 70000}, Case{400, true, 0}}) {
    SCOPED_TRACE(std::to_string(c.damage) + (c.no_area_damage ? " without area damage" : ""));
    World w = make_vn2_test_world();
    const uint16_t n = *place_test_vn2_mob(w, 1, 60, at_cell(60), at_cell(60), kGroundZ);
    thing(w.g, n).f28 = 1;  // takes damage mail
    const uint16_t b = *spawn_vn2_effect_kind0(w, at_cell(60), at_cell(60), kGroundZ);
    Entity& burst = thing(w.g, b);
    burst.f140 = c.damage;
    burst.id24 = 77;
    if (c.no_area_damage) burst.flags |= 1u << 16;
    tick_vn2_fire(w, b, TickContext{});
    EXPECT_EQ(thing(w.g, n).mail0.src, c.posted != 0 ? 77 : 0);
    EXPECT_EQ(thing(w.g, n).mail0.amt, c.posted);
    thing(w.g, n).mail0 = MailSlot{};
    tick_vn2_fire(w, b, TickContext{});
    EXPECT_EQ(thing(w.g, n).mail0.src, 0) << "the second active tick posts nothing";
  }
}

TEST(SimVn2MobsTick, BurstOverTile10PaintsAndTile0DoesNot) {
  for (const auto& [tile, painted] : std::vector<std::pair<uint8_t, bool>>{{10, true}, {0, false}}) {
    World w = make_vn2_test_world();
    w.g.t.type[60 << 8 | 60] = tile;
    const uint16_t b = *spawn_vn2_effect_kind0(w, at_cell(59), at_cell(59), kGroundZ);
    EXPECT_EQ(tick_vn2_fire(w, b, TickContext{}), painted) << int{tile};
  }
}

// The entity random word `times` steps on from r.
uint32_t stepped_rand(const World& w, uint32_t r, int times) {
  for (int i = 0; i < times; ++i) {
    r = r * 9377u + 9439u;
    if (w.g.chassis.ent_rand_width != 0) r &= 0xFFFFu;
  }
  return r;
}

// A burst at the middle of cell (59, 59) scorches or digs at the corner cell (60, 60) on its first
// active tick. Over plain ground (tile below 6 or above 34) it digs a pit when it lies no more than
// 128 above the ground, the corner cell's terrain class is not 1 and its own cell's type byte has a
// low bit set: one draw of its random word before the drift's. The pit walks ring 0 of the search
// grid, whose one offset is the ring's last and is not walked: no height changes, and the tick
// reports no terrain change.
TEST(SimVn2MobsTick, BurstDigsAPitOverPlainGroundWithinReach) {
  struct Case {
    const char* name;
    uint8_t corner_tile;
    uint8_t corner_type;
    uint8_t own_type;
    int16_t above;
    bool digs;
  };
  const Case cases[] = {
      {"land at the ground", 2, 2, 2, 0, true},
      {"128 above", 2, 2, 2, 128, true},
      {"129 above", 2, 2, 2, 129, false},
      {"tile 35", 35, 2, 2, 0, true},
      {"tile 20", 20, 2, 2, 0, false},
      {"water", 0, 2, 2, 0, false},
      {"terrain class 1 at the corner", 2, 1, 2, 0, false},
      {"own type byte without its low bits", 2, 2, 0x10, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w = make_vn2_test_world();
    w.g.t.type[map_cell_of(at_cell(60), at_cell(60))] = c.corner_tile;
    w.g.t.angle[map_cell_of(at_cell(60), at_cell(60))] = c.corner_type;
    w.g.t.angle[map_cell_of(at_cell(59), at_cell(59))] = c.own_type;
    const std::vector<uint8_t> heights = w.g.t.height;
    const auto z = static_cast<int16_t>(terrain_height_at(w.g.t.height, at_cell(59), at_cell(59)) + c.above);
    const uint16_t b = *spawn_vn2_effect_kind0(w, at_cell(59), at_cell(59), z);
    const uint32_t before = thing(w.g, b).rand;
    w.terrain_changed = 0;
    world_tick_core(w, {});
    const uint32_t drift_draw = stepped_rand(w, before, c.digs ? 2 : 1);
    EXPECT_EQ(thing(w.g, b).rand, drift_draw);
    EXPECT_EQ(static_cast<int16_t>(thing(w.g, b).f44), static_cast<int32_t>(drift_draw % 65u) - 32);
    EXPECT_EQ(w.g.t.height, heights);
    EXPECT_EQ(w.terrain_changed, 0);
  }
}

// A burst of a smoke trail (no area damage; the low byte of its flags 0x84 once placed) at the middle
// of cell (59, 59) scorches the tile-10 corner cell (60, 60), whose four corners lie at height 0: the
// painter takes the paint byte for that level cell's highest corner. It is the low byte of the
// burst's flags (0x84, no corner: variant 0), but while a capture of the retail games is replayed
// it is the low byte of 18 - 88 x the burst's slot: 2 for slot 6, the third corner, whose cell gets
// variant 3. The tick has the seat's input (its context carries the capture's flag). Reported: the
// tile, the variant and the terrain-changed flag.
std::string burst_scorch_report(bool capture, bool smoke) {
  World w = make_vn2_test_world();
  w.strict_retail = capture ? 1 : 0;
  for (const auto& [column, row] : {std::pair{60, 60}, {61, 60}, {61, 61}, {60, 61}})
    w.g.t.height[map_cell(column, row)] = 0;
  w.g.t.type[map_cell(60, 60)] = 10;
  while (w.g.free.back() != 6) spawn_test_thing(w, kClassScenery, 0, at_cell(30), at_cell(30), kGroundZ);
  const uint16_t b = *spawn_vn2_effect_kind0(w, at_cell(59), at_cell(59), kGroundZ);
  EXPECT_EQ(b, 6);
  if (smoke) thing(w.g, b).flags |= 0x80u | 0x10000u;
  w.terrain_changed = 0;
  SeatPose pose;  // the seat far off
  pose.x = at_cell(120);
  pose.y = at_cell(120);
  pose.z = kGroundZ + 512;
  SeatTickEntry entry;
  entry.drive.pose = &pose;
  world_tick(w, std::span<SeatTickEntry>(&entry, 1));
  const uint8_t variant = (w.g.t.angle[map_cell(60, 60)] & kAngleVariant) >> 4;
  return std::to_string(w.g.t.type[map_cell(60, 60)]) + " " + std::to_string(variant) + " " +
         std::to_string(w.terrain_changed);
}

TEST(DISABLED_SimVn2MobsTickChild, BurstScorchInACapture) { child_report(burst_scorch_report(true, true)); }

TEST(SimVn2MobsTick, BurstPaintsBySlotWhileACaptureIsReplayed) {
  EXPECT_EQ(burst_scorch_report(true, true), "11 3 1");
  EXPECT_EQ(burst_scorch_report(false, true), "11 0 1") << "no capture: the flags' byte";
  EXPECT_EQ(burst_scorch_report(true, false), "11 0 1") << "area damage: the flags' byte";
  const auto r = run_child_test("DISABLED_SimVn2MobsTickChild.BurstScorchInACapture",
                                {{"RUV_NO_VN2_FIRE_PAINT_POINTER", ""}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "11 0 1\n");
}

std::string tail_orphan_report() {
  World w = make_vn2_test_world();
  const uint16_t head = *place_test_vn2_mob(w, 0, 59, 1000, 1000, kGroundZ);
  const uint16_t seg = *place_test_vn2_mob(w, 0, 59, 1000, 1500, kGroundZ);
  Entity& s = thing(w.g, seg);
  s.f70 = 232;
  s.f52 = head;
  s.f56 = 100;
  s.f58 = 3;
  tick_vn2_mob(w, seg, TickContext{});
  std::string out = std::to_string(s.x) + "," + std::to_string(s.y) + " ";
  s.f52 = 0;  // orphaned
  tick_vn2_mob(w, seg, TickContext{});
  const bool moved = s.x != 1000 || s.y != 1100;
  out += std::to_string((s.flags & kEntHidden) != 0) + (moved ? " moved" : " stayed");
  return out;
}

TEST(DISABLED_SimVn2MobsTickChild, TailOrphan) { child_report(tail_orphan_report()); }

TEST(SimVn2MobsTick, TailFollowsAndOrphanSwitch) {
  // Drawn 100 units back from the head; the orphan goes on toward the pool's entry 0.
  EXPECT_EQ(tail_orphan_report(), "1000,1100 1 moved");
  const auto r = run_child_test("DISABLED_SimVn2MobsTickChild.TailOrphan", {{"RUV_NO_VN2_CHILD_ORPHAN_FALLTHROUGH", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "1000,1100 1 stayed\n");
}

TEST(SimVn2MobsTick, Model0DodgesAShotAndBobs) {
  World w = make_vn2_test_world();
  const uint16_t n = *place_test_vn2_mob(w, 0, 59, at_cell(60), at_cell(60), 3000);
  const uint16_t shot = *spawn_test_thing(w, kClassShot, 0, at_cell(61), at_cell(60), 3000);
  thing(w.g, shot).f146 = thing(w.g, n).id24;
  Entity& e = thing(w.g, n);
  e.f46 = 20;
  m0_dodge_step(w, n, TickContext{});
  EXPECT_EQ(e.f71, 1);
  EXPECT_EQ(e.f38, shot);
  EXPECT_EQ(e.f44, 5);
  const uint16_t x0 = e.x, y0 = e.y;
  for (int tick = 0; tick < 5; ++tick) m0_dodge_step(w, n, TickContext{});
  EXPECT_EQ(std::abs(static_cast<int16_t>(static_cast<uint16_t>(e.x - x0))), 720);
  EXPECT_EQ(e.y, y0);
  m0_dodge_step(w, n, TickContext{});
  EXPECT_EQ(e.f71, 0);
  EXPECT_EQ(e.f38, 0);
  // Bobbing below ground + 256 kicks it up.
  e.z = kGroundZ + 100;
  e.f26 = 0;
  m0_bob_step(w, n);
  EXPECT_EQ(e.f26, 150);
  m0_bob_step(w, n);
  EXPECT_EQ(e.z, kGroundZ + 250);
  EXPECT_EQ(e.f26, 150);
  m0_bob_step(w, n);
  EXPECT_EQ(e.z, kGroundZ + 400);
  EXPECT_EQ(e.f26, 145);
}

TEST(SimVn2MobsTick, Model0BobTurnsDown256BelowTheCeilingPlane) {
  World w = make_vn2_test_world({.cave = true});
  std::fill(w.g.t.ceiling.begin(), w.g.t.ceiling.end(), uint8_t{100});  // 3200 units
  constexpr int32_t kCeilingZ = 100 * 32;
  struct Case {
    int32_t z;
    int16_t f26_after;
  };
  const Case cases[] = {{kCeilingZ - 300, -5}, {kCeilingZ - 256, -5}, {kCeilingZ - 255, -150}, {kCeilingZ - 100, -150}};
  for (const Case& c : cases) {
    const uint16_t n = *place_test_vn2_mob(w, 0, 59, at_cell(60), at_cell(60), static_cast<int16_t>(c.z));
    Entity& e = thing(w.g, n);
    e.f26 = 0;
    m0_bob_step(w, n);
    EXPECT_EQ(e.f26, c.f26_after) << c.z;
    e.flags |= kEntHidden;
  }
}

// The controlled creatures' tail, and the two switches of the tick's own steps. Models 4 and 17 are
// allies of the seat that go on the attack this tick (a creature hunting the seat stands 500 away),
// so that their tail sees state model x 8 + 2; models 18 and 24 are held with a kind no step owns
// (only the tail runs); model 2 lunges at the seat from 50 above the seat's z.
TEST(DISABLED_SimVn2MobsTickChild, ControlledTailRows) {
  std::string out;
  const auto world_with_seat = [] {
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeatId, at_cell(60), at_cell(50), kGroundZ + 1000);
    return w;
  };
  for (const auto& [model, row] : std::vector<std::pair<uint8_t, uint8_t>>{{4, 75}, {17, 85}}) {
    World w = world_with_seat();
    const uint16_t hunter = *place_test_vn2_mob(w, 1, 60, at_cell(60), static_cast<uint16_t>(at_cell(60) + 500), kGroundZ);
    thing(w.g, hunter).f146 = kSeatId;
    const uint16_t n = *place_test_vn2_mob(w, model, row, at_cell(60), at_cell(60), kGroundZ);
    Entity& e = thing(w.g, n);
    e.f70 = static_cast<uint8_t>(model * 8 + 7);
    e.site_z = 14;
    e.f2e = e.f26 = 100;
    e.f63 = 0;
    e.f71 = 5;
    e.type86 = 0;
    w.g.vn2_allied[n] = kSeatId;
    tick_vn2_mob(w, n, TickContext{});
    const Entity& a = thing(w.g, n);
    out += "m" + std::to_string(model) + "=" + std::to_string(a.f70) + (a.type86 != 0 ? ",picked" : ",kept") +
           ",f26=" + std::to_string(a.f26) + ",f71=" + std::to_string(a.f71) + " ";
  }
  {
    World w = world_with_seat();
    const uint16_t n = *place_test_vn2_mob(w, 18, 86, at_cell(60), at_cell(60), kGroundZ + 3000);
    thing(w.g, n).f70 = 18 * 8 + 7;
    thing(w.g, n).site_z = 11;
    tick_vn2_mob(w, n, TickContext{});
    out += "m18=" + std::string(thing(w.g, n).z == kGroundZ ? "grounded " : "kept ");
  }
  {
    World w = world_with_seat();
    const uint16_t n = *place_test_vn2_mob(w, 24, 102, at_cell(60), at_cell(60), kGroundZ, 0, 5);
    thing(w.g, n).f70 = 24 * 8 + 7;
    thing(w.g, n).site_z = 11;
    thing(w.g, n).f130 = 20;
    tick_vn2_mob(w, n, TickContext{});
    out += "m24=" + std::to_string(thing(w.g, n).f126) + " ";
  }
  {
    World w = world_with_seat();
    const uint16_t n = *place_test_vn2_mob(w, 2, 61, at_cell(60), at_cell(60), kGroundZ + 1050);
    thing(w.g, n).f70 = 18;
    thing(w.g, n).f146 = kSeatId;
    thing(w.g, n).f63 = 1;  // neither a turn nor a think tick
    tick_vn2_mob(w, n, TickContext{});
    out += "m2=" + std::to_string(thing(w.g, n).z - kGroundZ);
  }
  child_report(out);
}

TEST(SimVn2MobsTick, ControlledTailAndItsSwitches) {
  // The lunge climbs 4 toward the seat's z + 100, then its step's fall takes 4: it holds at 1050.
  EXPECT_EQ(run_child_test("DISABLED_SimVn2MobsTickChild.ControlledTailRows", {}).out,
            "m4=34,picked,f26=0,f71=5 m17=138,kept,f26=100,f71=0 m18=grounded m24=20 m2=1050\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2MobsTickChild.ControlledTailRows",
                           {{"RUV_NO_VN2_CONTROLLED_WRAPPER_TAIL", "1"}})
                .out,
            "m4=34,kept,f26=0,f71=5 m17=138,kept,f26=100,f71=0 m18=grounded m24=20 m2=1050\n")
      << "only the first tail step is skipped";
  EXPECT_EQ(run_child_test("DISABLED_SimVn2MobsTickChild.ControlledTailRows",
                           {{"RUV_NO_VN2_ARCHER_10_SEED", "1"},
                            {"RUV_NO_VN2_SUBSTATE_RESET_CONTROLLED", "1"},
                            {"RUV_NO_VN2_M18_GROUND_SNAP", "1"},
                            {"RUV_NO_VN2_M24_WRAPPER_POSE", "1"},
                            {"RUV_NO_M2_PLAYER_LIFT", "1"}})
                .out,
            "m4=34,picked,f26=100,f71=5 m17=138,kept,f26=100,f71=5 m18=kept m24=5 m2=1042\n");
}

// One world tick with one seat: the awake pass wakes the creature near the seat and not the far
// one, and a model 5 creature is counted once as a misfit and removed.
TEST(SimVn2MobsTick, WorldTickWakesNearCreaturesAndRemovesMisfits) {
  World w = make_vn2_test_world();
  const uint16_t misfit = *place_test_vn2_mob(w, 5, 60, at_cell(60), at_cell(60), kGroundZ);
  thing(w.g, misfit).f70 = 40;
  const uint16_t near = *place_test_vn2_mob(w, 1, 60, at_cell(60), at_cell(70), kGroundZ);
  const uint16_t far = *place_test_vn2_mob(w, 1, 60, at_cell(60), at_cell(90), kGroundZ);
  for (const uint16_t c : {near, far}) {
    thing(w.g, c).f70 = 8;  // idle
    thing(w.g, c).f58 = 0;
    bucket_test_vn2_mob(w, c);
  }
  SeatPose pose;
  pose.x = at_cell(60);
  pose.y = at_cell(60);
  pose.z = kGroundZ + 512;
  SeatTickEntry entry;
  entry.drive.pose = &pose;
  world_tick(w, std::span<SeatTickEntry>(&entry, 1));
  EXPECT_EQ(thing(w.g, near).f58, 16) << "within 6144 of the seat";
  EXPECT_EQ(thing(w.g, far).f58, 0) << "7680 away";
  EXPECT_EQ(w.g.misfits, (std::vector<Misfit>{{5, 5, 1}}));
  EXPECT_TRUE(w.g.ent[misfit].class64 == 0 || (w.g.ent[misfit].flags & kEntHidden) != 0);
  world_tick(w, std::span<SeatTickEntry>(&entry, 1));
  EXPECT_EQ(w.g.ent[misfit].class64, 0) << "reaped at the next tick's top";
  EXPECT_EQ(w.g.misfits, (std::vector<Misfit>{{5, 5, 1}})) << "counted once";
}

// A burst under a cave ceiling is held at the ceiling plane's height less its half height: one made
// above that point (the blast of a kill near the ceiling) drifts no higher in the world tick.
TEST(SimVn2MobsTick, BurstIsCappedBelowTheCeilingPlane) {
  World w = make_vn2_test_world({.cave = true});
  std::fill(w.g.t.ceiling.begin(), w.g.t.ceiling.end(), uint8_t{100});  // 3200 units
  place_test_vn2_seat(w, 0, kSeatId, at_cell(200), at_cell(200), kGroundZ);
  const uint16_t b = *spawn_vn2_effect_kind0(w, at_cell(60), at_cell(60), 100 * 32 - 20);
  ASSERT_EQ(thing(w.g, b).f84, 128);
  SeatPose pose;
  pose.x = pose.y = at_cell(200);
  pose.z = kGroundZ;
  ruv::test::tick_test_world(w, pose);
  EXPECT_EQ(thing(w.g, b).z, 100 * 32 - 128);
}

}  // namespace

}  // namespace vn2_mobs_tick_test
