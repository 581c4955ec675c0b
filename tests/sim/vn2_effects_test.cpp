// Second-game effect entities: the constructor table, the state dispatch, the small effects of the
// effect module, the nearest-wizard search and the magic mine's phases.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/model_tables.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/tick_dispatch.hpp"
#include "sim/vn1/effect_tick.hpp"
#include "sim/vn1/magic_mine.hpp"
#include "sim/vn2/area_effects.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/orb.hpp"
#include "sim/vn2/whirlwind.hpp"
#include "support/child.hpp"
#include "support/model_tables.hpp"
#include "support/sim_world.hpp"

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;

// Takes slots from the free list until keep_free remain and never gives them back; a pool already
// at or below that count is left alone. The function returns void because a fatal assertion needs
// it, and a failed one leaves only this helper, so the calling test goes on.
void fill_effect_pool(World& w, size_t keep_free) {
  while (w.g.free.size() > keep_free) ASSERT_TRUE(alloc_thing_slot(w));
}

// Follows the cell's chain from its head in map_entity through next20, where slot 0 marks the end.
// The cell is worked out from the entity's present x and y, so an entity whose position was
// written without relinking is looked for in the wrong chain.
bool linked_in_cell(const World& w, uint16_t slot) {
  const Entity& e = w.g.ent[slot];
  for (uint16_t at = w.g.map_entity[map_cell_of(e.x, e.y)]; at != 0; at = w.g.ent[at].next20)
    if (at == slot) return true;
  return false;
}

// Builds one effect through each listed constructor and compares the fresh entity with its row,
// before a tick has changed anything. Where the box follows the sprite it is half the sprite's
// size: sprite 205 measures (474, 948), which gives 32 + 205 = 237 and 64 + 410 = 474.
TEST(SimVn2EffectCtor, TableRowsAsData) {
  struct Row {
    EffectCtor ctor;
    uint8_t model, state;
    uint32_t life;
    int32_t value;
    uint16_t box_x, box_z;
    // The bits of flags_on must all be set and those of flags_off all clear; other bits are not
    // compared. A 0 in flags_on therefore checks nothing.
    uint32_t flags_on, flags_off;
    uint16_t sprite;
    bool linked;
  };
  // Sprite i of the test world measures (2i + 64, 4i + 128); a sprite without a box row keeps its own.
  const std::vector<Row> rows = {
      {EffectCtor::meteor, 17, 17, 10, 3000, 0, 0, 0, 0x8, 0, false},
      {EffectCtor::blast, 23, 23, 8, 25, 200, 200, 0x20001, 0x8, 7, true},
      {EffectCtor::area_burst, 25, 25, 8, 2000, 512, 512, 0x1, 0x8, 0, true},
      {EffectCtor::fire_spreader, 15, 15, 128, 100, 1024, 16384, 0, 0x8, 0, false},
      {EffectCtor::flame, 11, 11, 40, 200, 2304, 8192, 0x20000, 0x8, 0, false},
      {EffectCtor::sub52, 52, 56, 100000, 500, 32 + 205, 64 + 410, 0, 0x8, 205, true},
      {EffectCtor::sub6, 6, 6, 240, 50, 272, 1536, 0x20000, 0x8, 228, true},
      {EffectCtor::splash, 5, 5, 8, 0, 32 + 244, 64 + 488, 0x20000, 0x8, 244, true},
      {EffectCtor::sub51, 51, 55, 0, 100, 768, 768, 0, 0x8, 0, false},
      {EffectCtor::sub71, 71, 78, 120, 20000, 1280, 2048, 0x1, 0x8, 0, true},
      {EffectCtor::sub12, 12, 12, 8, 0, 512, 512, 0x1, 0x8, 41, true},
      {EffectCtor::sub70, 70, 77, 8, 0, 512, 512, 0x1, 0x8, 41, true},
  };
  for (const Row& r : rows) {
    // A world for each row keeps the cell chain and the free list of one constructor from touching
    // the next.
    World w = make_vn2_test_world();
    std::optional<uint16_t> slot;
    // The spawners have no common signature: sub12 and sub70 share one function and differ by its
    // last argument. A row added above without a case here reaches the default, which fails and
    // leaves the test.
    switch (r.ctor) {
      case EffectCtor::meteor: slot = spawn_meteor(w, 5000, 6000, 900); break;
      case EffectCtor::blast: slot = spawn_blast(w, 5000, 6000, 900); break;
      case EffectCtor::area_burst: slot = spawn_area_burst(w, 5000, 6000, 900); break;
      case EffectCtor::fire_spreader: slot = spawn_fire_spreader(w, 5000, 6000, 900); break;
      case EffectCtor::flame: slot = spawn_flame(w, 5000, 6000, 900); break;
      case EffectCtor::sub52: slot = spawn_effect_sub52(w, 5000, 6000, 900); break;
      case EffectCtor::sub6: slot = spawn_effect_sub6(w, 5000, 6000, 900); break;
      case EffectCtor::splash: slot = spawn_splash(w, 5000, 6000, 900); break;
      case EffectCtor::sub51: slot = spawn_effect_sub51(w, 5000, 6000, 900); break;
      case EffectCtor::sub71: slot = spawn_effect_sub71(w, 5000, 6000, 900); break;
      case EffectCtor::sub12: slot = spawn_effect_sub12_70(w, 5000, 6000, 900, false); break;
      case EffectCtor::sub70: slot = spawn_effect_sub12_70(w, 5000, 6000, 900, true); break;
      default: FAIL();
    }
    const std::string name = effect_ctor_row(r.ctor).name;
    ASSERT_TRUE(slot) << name;
    const Entity& e = w.g.ent[*slot];
    EXPECT_EQ(e.class64, kClassEffect) << name;
    EXPECT_EQ(e.model65, r.model) << name;
    EXPECT_EQ(e.f70, r.state) << name;
    EXPECT_EQ(e.max_life, r.life) << name;
    EXPECT_EQ(e.act_life, static_cast<int32_t>(r.life)) << name;
    EXPECT_EQ(e.f140, r.value) << name;
    EXPECT_EQ(e.f80, r.box_x) << name;
    EXPECT_EQ(e.f84, r.box_z) << name;
    EXPECT_EQ(e.flags & r.flags_on, r.flags_on) << name;
    EXPECT_EQ(e.flags & r.flags_off, 0u) << name;
    EXPECT_EQ(e.type86, r.sprite) << name;
    EXPECT_EQ(linked_in_cell(w, *slot), r.linked) << name;
    EXPECT_EQ(e.x, 5000) << name;
    // The ground-placed ones stand on the test ground (height 20).
    if (r.ctor == EffectCtor::sub6 || r.ctor == EffectCtor::splash)
      EXPECT_EQ(e.z, terrain_height_at(w.g.t.height, 5000, 6000)) << name;
    else
      EXPECT_EQ(e.z, 900) << name;
  }
}

// Different constructors refuse at different levels: spawn_effect_state64 wants at least 32 free
// slots (31 is refused, 32 accepted), while the meteor and the mine are checked here with none
// free at all. A refusal is an empty optional, so callers must test it before using the slot.
TEST(SimVn2EffectCtor, RefusalsByFreeSlots) {
  World w = make_vn2_test_world({.pool_slots = 80});
  fill_effect_pool(w, 31);
  EXPECT_FALSE(spawn_effect_state64(w, 59, 100, 100, 0));
  World v = make_vn2_test_world({.pool_slots = 80});
  fill_effect_pool(v, 32);
  const auto e = spawn_effect_state64(v, 59, 100, 100, 0);
  ASSERT_TRUE(e);
  EXPECT_EQ(v.g.ent[*e].f70, 64);
  // The life is not one fixed value; it must fall in 800 to 899.
  EXPECT_GE(v.g.ent[*e].max_life, 800u);
  EXPECT_LT(v.g.ent[*e].max_life, 900u);
  World full = make_vn2_test_world({.pool_slots = 8});
  fill_effect_pool(full, 0);
  EXPECT_FALSE(spawn_meteor(full, 1, 1, 1));
  EXPECT_FALSE(spawn_magic_mine(full, 1, 1, 1, 0, 5));
}

TEST(SimVn2EffectCtor, PortalLaunchPointHalfTheMapAway) {
  World w = make_vn2_test_world();
  const auto p = spawn_portal(w, 40000, 30000, 0);
  ASSERT_TRUE(p);
  const Entity& e = w.g.ent[*p];
  EXPECT_EQ(e.z, terrain_height_at(w.g.t.height, 40000, 30000) + 640);
  // Half the map (32768) away along a heading: the wrapped distance is 32768 on a main axis, or
  // the point lies on the circle of that radius.
  const auto dx = static_cast<int16_t>(static_cast<uint16_t>(e.dest_x - 40000));
  // Subtracting in 16 bits and reading the result as signed gives the short way round a map 65536
  // units wide. A gap of exactly 32768 reads as -32768, which squares to the same value.
  const auto dy = static_cast<int16_t>(static_cast<uint16_t>(e.dest_y - 30000));
  // The sum is taken in 64 bits because two squares of 32768 add up to 2147483648, one more than a
  // 32-bit int holds.
  const int64_t d2 = int64_t{dx} * dx + int64_t{dy} * dy;
  // The tolerance is half of the squared radius, so distances from about 23170 to 40132 pass. It
  // is a coarse check that the point was thrown far away, not a test of the exact heading.
  EXPECT_NEAR(static_cast<double>(d2), 32768.0 * 32768.0, 32768.0 * 32768.0 * 0.5);
  EXPECT_EQ(e.f66, 3);
  EXPECT_EQ(e.f67, 255);
}

// Model 57 gets a varying amount of mana from 0 to 1999, so several seeds are tried, while models
// 58 and 39 get the fixed amounts 2560 and 512.
TEST(SimVn2EffectCtor, FoolsManaBallMana) {
  for (uint32_t seed : {1u, 77u, 4242u, 99999u}) {
    World w = make_vn2_test_world({.seed = seed});
    const auto b = spawn_vn2_mana_ball(w, 57, 9000, 9000, 700);
    ASSERT_TRUE(b);
    const Entity& e = w.g.ent[*b];
    EXPECT_EQ(e.model65, 57);
    EXPECT_EQ(e.f70, 62);
    EXPECT_LT(e.f140, 2000);
    EXPECT_GE(e.f140, 0);
    EXPECT_EQ(e.f68, 10);
    EXPECT_EQ(e.f69, 1);
    EXPECT_NE(e.flags & kEntRecyclable, 0u);
  }
  World w = make_vn2_test_world();
  EXPECT_EQ(w.g.ent[*spawn_vn2_mana_ball(w, 58, 9000, 9000, 700)].f140, 2560);
  EXPECT_EQ(w.g.ent[*spawn_vn2_mana_ball(w, 39, 9000, 9000, 700)].f140, 512);
}

// The DISABLED_ prefix keeps this out of an ordinary run; the test below starts it by name in a
// child process, so that switches in the child's environment cannot affect other tests. It reports
// the aura's f140, then the mine's f44, max_life and z, in that order.
TEST(DISABLED_SimVn2EffectCtorChild, AuraAndMine) {
  World w = make_vn2_test_world();
  const auto a = spawn_aura(w, 100, 100, 0);
  const auto m = spawn_magic_mine(w, 30000, 30000, 5000, 5, 0);
  child_report(std::to_string(w.g.ent[*a].f140) + " " + std::to_string(w.g.ent[*m].f44) + " " +
               std::to_string(w.g.ent[*m].max_life) + " " + std::to_string(w.g.ent[*m].z));
}

// Without switches the mine ignores the strength 5 and the life 0 it was given: f44 is 0, the life
// 1000, and it stays at the height 5000 passed in. With the switches the same call gives 1 << 3 =
// 8, life 1 and ground height.
TEST(SimVn2EffectCtor, AuraValueAndInertMineBySwitch) {
  const auto on = run_child_test("DISABLED_SimVn2EffectCtorChild.AuraAndMine", {});
  EXPECT_EQ(on.exit_code, 0);
  EXPECT_EQ(on.out, "0 0 1000 5000\n");
  const auto off = run_child_test("DISABLED_SimVn2EffectCtorChild.AuraAndMine",
                                  {{"RUV_NO_VN2_AURA_MANA_ZERO", ""}, {"RUV_NO_VN2_MINE", ""}, {"RUV_NO_MINE_SPAWN_POS", "1"}});
  EXPECT_EQ(off.exit_code, 0);
  // Strength 1 << min(5, 3); life 0 becomes 1; the mine sits on the ground (20 x 32).
  EXPECT_EQ(off.out, "100 8 1 640\n");
}

// The constructor fields that a switch decides, one field each.
TEST(DISABLED_SimVn2EffectCtorChild, SwitchedFields) {
  // Gathers the fields into one line so that the parent can compare them as text. The order and
  // the separators here must match the strings in the table of the next test.
  World w = make_vn2_test_world();
  std::string out;
  out += "sub71:" + std::to_string(w.g.ent[*spawn_effect_sub71(w, 5000, 6000, 900)].f44);
  const Entity& portal = w.g.ent[*spawn_portal(w, 40000, 30000, 0)];
  out += std::string(" portal:") + (portal.dest_x != 0 || portal.dest_y != 0 ? "moved" : "kept");
  const uint16_t orb = *spawn_orb_with_satellites(w, 30000, 30000, 900);
  // The first satellite is reached through the orb's f54. The reference is still read after the
  // whirlwind has been spawned, which relies on spawning not moving the entity storage.
  const Entity& satellite = w.g.ent[w.g.ent[orb].f54];
  const uint16_t head = *spawn_whirlwind(w, 20000, 20000, 0);
  out += " sat44:" + std::to_string(satellite.f44);
  out += " f28:" + std::to_string(w.g.ent[orb].f28) + "/" + std::to_string(satellite.f28) + "/" +
         std::to_string(w.g.ent[head].f28);
  const Entity& mine = w.g.ent[*spawn_magic_mine(w, 30000, 30000, 5000, 0, 0)];
  out += " mine:" + std::to_string((mine.flags & kEntMail) != 0) + std::to_string((mine.flags & kEntRecyclable) != 0);
  const Entity& fool = w.g.ent[*spawn_vn2_mana_ball(w, 57, 9000, 9000, 700)];
  out += " fool:" + std::to_string(fool.f67) + "/" + std::to_string(fool.f68) + "," + std::to_string(fool.f69) + "/" +
         std::to_string((fool.flags & kEntRecyclable) != 0);
  child_report(out);
}

// The first case is the baseline with nothing set. Each further case names one variable and
// differs from the baseline in one part of the line, so a switch that spills into another field
// shows up at once.
TEST(SimVn2EffectCtor, SwitchedFieldsBySwitch) {
  struct Case {
    const char* variable;
    const char* want;
  };
  // Unswitched values are the allocation's: f44 100, f28 0; a plain mana ball's filter model is 39
  // and its impact pair (10, 0).
  const Case cases[] = {
      {nullptr, "sub71:0 portal:moved sat44:0 f28:1/1/1 mine:10 fool:57/10,1/1"},
      {"RUV_NO_VN2_ALLOC_2C_SEED", "sub71:100 portal:moved sat44:0 f28:1/1/1 mine:10 fool:57/10,1/1"},
      {"RUV_NO_VN2_PORTAL_LAUNCH_AXIS", "sub71:0 portal:kept sat44:0 f28:1/1/1 mine:10 fool:57/10,1/1"},
      {"RUV_NO_VN2_ORB_SATELLITE_F44", "sub71:0 portal:moved sat44:100 f28:1/1/1 mine:10 fool:57/10,1/1"},
      {"RUV_NO_VN2_ADMIT_MASK_BOTH_HOMES", "sub71:0 portal:moved sat44:0 f28:0/0/0 mine:10 fool:57/10,1/1"},
      {"RUV_NO_VN2_MINE_NOT_SACRIFICABLE", "sub71:0 portal:moved sat44:0 f28:1/1/1 mine:11 fool:57/10,1/1"},
      {"RUV_NO_M57_MERGE", "sub71:0 portal:moved sat44:0 f28:1/1/1 mine:10 fool:39/10,1/1"},
      {"RUV_NO_M57_IMPACT_PAIR", "sub71:0 portal:moved sat44:0 f28:1/1/1 mine:10 fool:57/10,0/1"},
      {"RUV_NO_M57_RECLAIM_BIT", "sub71:0 portal:moved sat44:0 f28:1/1/1 mine:10 fool:57/10,1/0"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> env;
    if (c.variable != nullptr) env.emplace_back(c.variable, "");
    const auto r = run_child_test("DISABLED_SimVn2EffectCtorChild.SwitchedFields", env);
    EXPECT_EQ(r.exit_code, 0) << (c.variable ? c.variable : "none");
    // The newline belongs to the child's report and not to the wanted strings, so it is added
    // here.
    EXPECT_EQ(r.out, std::string(c.want) + "\n") << (c.variable ? c.variable : "none");
  }
}

// Feeds a bare entity, in no pool slot, to thing_handler and varies only f70, with the class fixed
// to effect. The handler is looked up and compared by name but never run, so no valid position or
// life is needed.
TEST(SimVn2EffectDispatch, SecondGameStatesPickTheirRoutine) {
  World w = make_vn2_test_world();
  Entity e;
  e.class64 = kClassEffect;
  const std::vector<std::pair<int, std::string>> named = {
      {5, "tick_effect_state5"},    {6, "tick_growing_effect"}, {11, "tick_flame"},
      {13, "tick_falling_drip"},    {14, "tick_falling_drip"},  {94, "tick_falling_drip"},
      {15, "tick_fire_spreader"},   {17, "tick_meteor"},        {19, "tick_effect_state19"},
      {23, "tick_blast"},           {25, "tick_area_burst"},    {40, "tick_effect_spawner"},
      {55, "tick_effect_state55"},  {64, "tick_effect_state64"}, {65, "tick_effect_state64"},
      {77, "tick_effect_state77"},  {78, "tick_effect_state78"}, {30, "remove"},
      {31, "remove"},               {33, "remove"},             {54, "remove"},
  };
  for (const auto& [state, name] : named) {
    e.f70 = static_cast<uint8_t>(state);
    EXPECT_EQ(thing_handler(w, e).name, name) << state;
  }
  // These states still go to the first game's effect tick, even in a second-game world. The magic
  // mine tests below call that same function directly.
  for (int s : {2, 3, 12, 21, 38, 41, 42, 58, 60, 62, 85}) {
    e.f70 = static_cast<uint8_t>(s);
    EXPECT_EQ(thing_handler(w, e).name, "tick_vn1_effect") << s;
  }
  // An empty name means the state has no routine of its own. 84 is the state of an orb's
  // satellites, which tick_orb places, 82 that of a whirlwind's tail parts, and 56 the one sub52
  // is built with.
  for (int s : {56, 82, 84}) {
    e.f70 = static_cast<uint8_t>(s);
    EXPECT_TRUE(thing_handler(w, e).name.empty()) << s;
  }
  // Every state has some answer and none aborts.
  for (int s = 0; s < 256; ++s) {
    e.f70 = static_cast<uint8_t>(s);
    (void)thing_handler(w, e);
  }
}

TEST(SimVn2EffectModule, SplashFrameStopsAtItsCount) {
  World w = make_vn2_test_world();
  const auto s = spawn_splash(w, 9000, 9000, 0);
  ASSERT_TRUE(s);
  const uint8_t frames = w.g.ent[*s].frames89;
  // The built-in life of 8 would end the splash long before 40 ticks, so it is raised to outlast
  // the loop.
  w.g.ent[*s].act_life = 100;
  for (int i = 0; i < 40; ++i) tick_effect_state5(w, *s);
  // The frame rests on the count itself, not on count - 1, and does not start over. Forty ticks
  // also leave a single sound in the queue, so the sound belongs to the first action and not to
  // each tick.
  EXPECT_EQ(w.g.ent[*s].frame88, frames);
  EXPECT_NE(w.g.ent[*s].flags & kEffectActed, 0u);
  ASSERT_FALSE(w.g.sounds.empty());
  EXPECT_EQ(w.g.sounds.front().sound, 27);
  EXPECT_EQ(w.g.sounds.size(), 1u);
}

// The end is decided by the life held before the countdown. From 8, the ninth call finds 0 and
// leaves -1, and the tenth finds -1 and finishes. Testing the new value instead would end it one
// tick earlier.
TEST(SimVn2EffectModule, CountdownEndsWhenOldLifeWasNegative) {
  World w = make_vn2_test_world();
  const auto s = spawn_splash(w, 9000, 9000, 0);
  ASSERT_TRUE(s);
  int ticks = 0;
  while ((w.g.ent[*s].flags & kEntHidden) == 0 && ticks < 100) {
    tick_effect_state5(w, *s);
    ++ticks;
  }
  EXPECT_EQ(ticks, 10);  // life 8: lives max_life + 1 ticks, ends on the next
}

TEST(SimVn2EffectModule, GrowingEffectGrowsThenEndsOverWater) {
  World w = make_vn2_test_world();
  const auto g = spawn_effect_sub6(w, 60000, 60000, 0);
  ASSERT_TRUE(g);
  const TickContext ctx{};
  const uint16_t sprite = w.g.ent[*g].type86;
  for (int i = 0; i < 10; ++i) tick_growing_effect(w, *g, ctx);
  // Ten ticks leave f26 at 7, so growth has a ceiling. The sprite is the starting one plus f26,
  // which is why the starting sprite is saved before the loop.
  EXPECT_EQ(w.g.ent[*g].f26, 7);
  EXPECT_EQ(w.g.ent[*g].type86, sprite + 7);
  EXPECT_EQ(w.g.ent[*g].flags & kEntHidden, 0u);
  // Tile-0 water under cells 0..15.
  const auto wet = spawn_effect_sub6(w, 1000, 1000, 0);
  ASSERT_TRUE(wet);
  // One tick is enough over water: the effect is finished at once instead of growing first.
  tick_growing_effect(w, *wet, ctx);
  EXPECT_NE(w.g.ent[*wet].flags & kEntHidden, 0u);
}

TEST(SimVn2EffectModule, RisingParticleClimbsAndIsPushed) {
  World w = make_vn2_test_world();
  const auto p = spawn_vn2_effect_kind(w, 14, 30000, 30000, 800, 40, 9);
  ASSERT_TRUE(p);
  Entity& e = w.g.ent[*p];
  e.f126 = 100;
  e.f130 = 200;
  e.f30 = 512;  // push toward +x
  // The two speeds are handled in opposite orders. The climb is lowered from 100 to 96 first and
  // then added, so z goes from 800 to 896; the push is added whole, x going from 30000 to 30200,
  // and only then drops to 148.
  tick_falling_drip(w, *p);
  EXPECT_EQ(w.g.ent[*p].f126, 96);
  EXPECT_EQ(w.g.ent[*p].z, 896);
  EXPECT_EQ(w.g.ent[*p].x, 30200);
  EXPECT_EQ(w.g.ent[*p].f130, 148);
  EXPECT_EQ(w.g.ent[*p].f26, 1);
  // A push across a cell border relinks the particle in its new cell.
  e.f130 = 400;
  move_thing(w, *p, 30700, e.y, e.z);
  // A push of 400 is longer than a cell of 256 units, so the particle must change cell. The
  // invariant check then fails if it was left in its old cell's chain; an empty string means that
  // nothing was found wrong.
  tick_falling_drip(w, *p);
  EXPECT_EQ(w.g.ent[*p].x, 31100);
  EXPECT_EQ(ruv::test::check_pool_invariants(w.g), "");
}

// The reach is 3584 units and the edge is outside: a seat at 13584 is exactly 3584 from 10000 and
// is not found, one at 13583 is. The seat is looked at before the chain, and a rival replaces it
// only by being strictly nearer.
TEST(SimVn2EffectNearest, TiesKeepTheFirstAndTheRangeIsStrict) {
  struct Case {
    uint16_t seat_x, rival_x;
    bool found;
    bool seat;
  };
  // The effect at x = 10000; seat 0 (id 7) at seat_x, a rival wizard on the wizard chain at
  // rival_x, both at its y and z.
  const std::vector<Case> cases = {
      {11000, 9000, true, true},    // equal distances: the seat, met first
      {12000, 9000, true, false},   // the nearer rival
      {13584, 6416, false, false},  // both exactly 3584 away
      {13583, 6416, true, true},
  };
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, 7, c.seat_x, 20000, 1000);
    const auto rival = ruv::test::spawn_test_thing(w, kClassWizard, 1, c.rival_x, 20000, 1000);
    // The chain is written by hand to hold the rival alone, so the result depends on nothing but
    // the two distances.
    w.g.wiz_chain.ids = {*rival};
    const auto fx = spawn_meteor(w, 10000, 20000, 1000);
    ASSERT_TRUE(fx);
    const WizardFind f = nearest_wizard_to_effect(w, *fx, TickContext{});
    EXPECT_EQ(f.found, c.found) << c.seat_x;
    if (c.found) {
      // The id has two meanings: for a seat it is the id the seat was placed with, here 7, and for
      // a wizard from the chain it is its slot.
      EXPECT_EQ(f.id, c.seat ? 7 : *rival) << c.seat_x;
    }
  }
}

// Starts from a seat 1000 units away, well inside the reach, and removes it in two ways: by the
// effect's f52 naming its id, then by the dead mark in seat_view. Clearing f52 in between makes
// the second refusal come from the dead mark alone.
TEST(SimVn2EffectNearest, ExcludedAndDeadSeatsAndChainRivals) {
  World w = make_vn2_test_world();
  place_test_vn2_seat(w, 0, 7, 11000, 20000, 1000);
  const auto fx = spawn_meteor(w, 10000, 20000, 1000);
  w.g.ent[*fx].f52 = 7;
  EXPECT_FALSE(nearest_wizard_to_effect(w, *fx, TickContext{}).found);
  w.g.ent[*fx].f52 = 0;
  w.g.seat_view[0].dead = 1;
  EXPECT_FALSE(nearest_wizard_to_effect(w, *fx, TickContext{}).found);
  // A rival wizard (model 1) on the wizard chain is found by its slot; a castle (model 2) is not.
  const auto rival = ruv::test::spawn_test_thing(w, kClassWizard, 1, 10100, 20000, 1000);
  const auto castle = ruv::test::spawn_test_thing(w, kClassWizard, 2, 10050, 20000, 1000);
  // The castle is put first and is nearer, 50 units against 100, so the rival can only be the
  // answer if the model is checked and not just the class.
  w.g.wiz_chain.ids = {*castle, *rival};
  EXPECT_EQ(nearest_wizard_to_effect(w, *fx, TickContext{}), (WizardFind{true, *rival}));
  // Entries at or above the watermark do not count.
  w.g.wiz_chain.cursor = 1;
  // With the cursor at 1 only entry 0 counts, and that is the castle. The rival at entry 1 is
  // still in the list but is no longer seen.
  EXPECT_FALSE(nearest_wizard_to_effect(w, *fx, TickContext{}).found);
}

// ---- Magic mine ----

struct MineWorld {
  // The mine is kept as a slot number and not as a reference, because the struct is returned by
  // value and a reference into its world could be left dangling.
  World w;
  uint16_t mine = 0;
};

// A mine at (20000, 20000) in a world whose MAGIC MINE rows give life 300 and two volleys (mode 1)
// and METEOR rows amount 600 mode 3; seat 0 (id 7) is 2000 units east, 1000 up.
MineWorld mine_world() {
  // The pool is small and the mine the one effect in it, which lets the tests below read what was
  // spawned from the size of the free list.
  MineWorld m{make_vn2_test_world({.pool_slots = 64}), 0};
  const auto spells = ruv::test::magic_mine_test_spells();
  ruv::test::install_vn2_test_spells(m.w, spells);
  place_test_vn2_seat(m.w, 0, 7, 22000, 20000, 1700);
  m.mine = *spawn_magic_mine(m.w, 20000, 20000, 640, 0, 0);
  return m;
}

// Steps one mine by hand through phases 0 to 5 and back to 2. Its own tick is called instead of
// the world tick, so shots are not moved and f63 has just the values written here.
TEST(SimMagicMine, ArmsSwallowsWaitsSeeksAndFires) {
  MineWorld m = mine_world();
  World& w = m.w;
  const TickContext ctx{};
  tick_vn1_effect(w, m.mine, ctx);
  Entity& e = w.g.ent[m.mine];
  EXPECT_EQ(e.f71, 1);
  EXPECT_EQ(e.act_life, 300);
  EXPECT_EQ(e.f68, 2);
  EXPECT_EQ(e.dest_x, 20000);
  // Hovering up toward 1024 above the ground, 48 a tick.
  EXPECT_EQ(e.z, 640 + 48);
  // Stands in for swallowing a shot: the top bit of f36 says that a spell is held, the low part is
  // its kind, and f54 is its level. Phase 1 does not move on in this test until this is written.
  e.f36 = 0x8000 | 9;  // METEOR held
  e.f54 = 1;
  tick_vn1_effect(w, m.mine, ctx);
  EXPECT_EQ(w.g.ent[m.mine].f71, 2);
  tick_vn1_effect(w, m.mine, ctx);
  EXPECT_EQ(w.g.ent[m.mine].f71, 3);
  EXPECT_EQ(w.g.ent[m.mine].flags & kEntMail, 0u);
  EXPECT_EQ(w.g.ent[m.mine].f46 & 0xFF, 1);
  // The wait is drawn from 16 to 65, so the loop below runs for the drawn number of ticks instead
  // of a fixed one. It takes exactly that many to reach phase 4.
  const int16_t wait = w.g.ent[m.mine].f26;
  EXPECT_GE(wait, 16);
  EXPECT_LT(wait, 66);
  for (int i = 0; i < wait; ++i) tick_vn1_effect(w, m.mine, ctx);
  EXPECT_EQ(w.g.ent[m.mine].f71, 4);
  // The search runs when the frame counter's low four bits are 0.
  w.g.ent[m.mine].f63 = 17;
  // 17 has low bits 1, so this tick skips the search and the mine stays in phase 4 although the
  // seat is within reach. With 32 the low bits are 0 and the same seat is taken as target.
  tick_vn1_effect(w, m.mine, ctx);
  EXPECT_EQ(w.g.ent[m.mine].f71, 4);
  w.g.ent[m.mine].f63 = 32;
  tick_vn1_effect(w, m.mine, ctx);
  EXPECT_EQ(w.g.ent[m.mine].f71, 5);
  EXPECT_EQ(w.g.ent[m.mine].f146, 7);
  const size_t free_before = w.g.free.size();
  tick_vn1_effect(w, m.mine, ctx);
  // Exactly one slot was taken, which is what lets the scan below stop caring which shot it meets.
  ASSERT_EQ(w.g.free.size(), free_before - 1);
  uint16_t shot = 0;
  for (uint16_t i = 1; i < w.g.ent.size(); ++i)
    if (w.g.ent[i].class64 == kClassShot) shot = i;
  ASSERT_NE(shot, 0);
  const Entity& s = w.g.ent[shot];
  EXPECT_EQ(s.model65, 3);
  EXPECT_EQ(s.f68, 10);
  EXPECT_EQ(s.f69, 17);
  EXPECT_EQ(s.f71, 3);
  EXPECT_EQ(s.f146, 7);
  EXPECT_EQ(s.id24, m.mine);
  // Angles run 2048 to the turn. The seat lies straight along +x, which is 512.
  EXPECT_EQ(s.f30, 512);  // due east
  // One charge: the volley ends, one volley left, loading again; recoil west and a bob step.
  const Entity& a = w.g.ent[m.mine];
  EXPECT_EQ(a.f71, 2);
  EXPECT_EQ(a.f68, 1);
  EXPECT_EQ(a.f146, 0);
  // Flipping the bit of 1024 adds half a turn: 512 becomes 1536, due west. The mine is pushed away
  // from its shot, and f69 = 1 starts the bob that carries the push out.
  EXPECT_EQ(a.f30, 512 ^ 1024);
  EXPECT_EQ(a.f69, 1);
  ASSERT_EQ(w.g.vn2_cast_xp.size(), 1u);
  EXPECT_EQ(w.g.vn2_cast_xp[0], (CastXp{m.mine, 23, 1}));
}

// Runs the bob on its own by setting f30 and f69 directly. Each position is measured from dest_x,
// the mine's resting place.
TEST(SimMagicMine, BobSequenceOutAndBack) {
  MineWorld m = mine_world();
  World& w = m.w;
  Entity& e = w.g.ent[m.mine];
  e.f71 = 8;  // a phase that does nothing else
  e.dest_x = 20000;
  e.dest_y = 20000;
  e.f30 = 512;
  e.f69 = 1;
  std::vector<int> reach;
  for (int i = 0; i < 11; ++i) {
    tick_vn1_effect(w, m.mine, TickContext{});
    reach.push_back(w.g.ent[m.mine].x - 20000);
  }
  // The steps rise to 512 on the sixth tick and then run back through the same values, so the mine
  // ends exactly where it began. f69 is then 0 again, which means at rest.
  EXPECT_EQ(reach, (std::vector<int>{0, 153, 307, 445, 491, 512, 491, 445, 307, 153, 0}));
  EXPECT_EQ(static_cast<int8_t>(w.g.ent[m.mine].f69), 0);
}

TEST(SimMagicMine, SpentMinePausesSinksAndBurstsByTheGround) {
  // Water is the tile id 0 of the cell under the mine; its per-cell bits do not decide.
  struct Case {
    uint16_t x;
    uint8_t burst_model;
    std::optional<std::pair<uint8_t, uint8_t>> tile_and_bits = std::nullopt;  // written to the cell
  };
  // The last two cases use the same place and change only the cell. Tile id 0 turns it to water
  // even with other bits set, and a land tile stays land with those bits at 0.
  const Case cases[] = {
      {20000, 0},
      {1000, 5},
      {20000, 0, std::pair<uint8_t, uint8_t>{ruv::test::kVn2TestLandTile, 0}},
      {20000, 5, std::pair<uint8_t, uint8_t>{0, 2}},
  };
  for (const Case& c : cases) {
    MineWorld m = mine_world();
    World& w = m.w;
    Entity& e = w.g.ent[m.mine];
    if (c.tile_and_bits) {
      const uint32_t cell = map_cell_of(c.x, c.x);
      w.g.t.type[cell] = c.tile_and_bits->first;
      w.g.t.angle[cell] = c.tile_and_bits->second;
    }
    // Puts the mine at its full hover height of 1024 over the ground at 640, so that the tick
    // count does not include a climb. The one x serves as y too.
    move_thing(w, m.mine, c.x, c.x, 640 + 1024);
    e.f71 = 6;
    int ticks = 0;
    // The drops add up to 800 after five sinking steps, still above the ground, and to 1056 after
    // six, past the 1024 it had to fall. The limit of 100 makes a mine that never bursts fail the
    // count instead of hanging the test.
    while ((w.g.ent[m.mine].flags & kEntHidden) == 0 && ticks < 100) {
      tick_vn1_effect(w, m.mine, TickContext{});
      ++ticks;
    }
    // One tick to leave phase 6, ten of pause, then 96, 128, 160, 192, 224, 256 down: 1024 + 48
    // hover error ... below the ground on the sixth sinking step.
    EXPECT_EQ(ticks, 1 + 10 + 6) << c.x;
    bool burst = false;
    // The mine is an effect as well and keeps its slot after it is finished, so it has to be left
    // out of the search.
    for (uint16_t i = 1; i < w.g.ent.size(); ++i)
      if (i != m.mine && w.g.ent[i].class64 == kClassEffect && w.g.ent[i].model65 == c.burst_model) burst = true;
    EXPECT_TRUE(burst) << c.x << " " << int{c.burst_model};
  }
}

// A life at the bottom of its range (a hostile snapshot) wraps on the countdown instead of
// overflowing; the wrapped life is positive, so the phase stays.
TEST(SimMagicMine, LifeCountdownWrapsAtTheBottomOfItsRange) {
  MineWorld m = mine_world();
  World& w = m.w;
  Entity& e = w.g.ent[m.mine];
  e.f71 = 1;
  e.f52 = 0;  // no caster to check
  e.act_life = std::numeric_limits<int32_t>::min();
  tick_vn1_effect(w, m.mine, TickContext{});
  EXPECT_EQ(w.g.ent[m.mine].act_life, std::numeric_limits<int32_t>::max());
  // The old life was negative, yet the phase did not change, so the old value is not what ends the
  // phase. The splash above works the other way round.
  EXPECT_EQ(w.g.ent[m.mine].f71, 1);
}

// f52 holds the caster's id. Once that seat is dead the mine is finished on its next tick, without
// the pause, the sinking and the burst that a spent mine goes through.
TEST(SimMagicMine, CasterDeathRemovesTheMineWithoutBurst) {
  MineWorld m = mine_world();
  World& w = m.w;
  w.g.ent[m.mine].f52 = 7;
  w.g.seat_view[0].dead = 1;
  tick_vn1_effect(w, m.mine, TickContext{});
  EXPECT_NE(w.g.ent[m.mine].flags & kEntHidden, 0u);
  EXPECT_EQ(w.g.free.size(), 62u);  // nothing spawned
}

// Gives the mine a held spell and a life of 50 before its first tick, so that the result shows
// whether phase 0 was ever left.
TEST(DISABLED_SimMagicMineChild, InertMine) {
  MineWorld m = mine_world();
  World& w = m.w;
  w.g.ent[m.mine].f36 = 0x8000 | 9;
  w.g.ent[m.mine].act_life = 50;
  for (int i = 0; i < 5; ++i) tick_vn1_effect(w, m.mine, TickContext{});
  child_report(std::to_string(w.g.ent[m.mine].f71) + " " + std::to_string(w.g.ent[m.mine].act_life));
}

// Unswitched, the first tick replaces the life of 50 by the spell's 300 and the other four count
// it down to 296 while the mine reaches the wait of phase 3. Switched off, it stays in phase 0 and
// merely counts: 50 - 5 = 45.
TEST(SimMagicMine, InertMineStaysInPhaseZero) {
  const auto on = run_child_test("DISABLED_SimMagicMineChild.InertMine", {});
  EXPECT_EQ(on.exit_code, 0);
  EXPECT_EQ(on.out, "3 296\n");
  const auto off = run_child_test("DISABLED_SimMagicMineChild.InertMine", {{"RUV_NO_VN2_MINE", ""}});
  EXPECT_EQ(off.exit_code, 0);
  EXPECT_EQ(off.out, "0 45\n");
}

}  // namespace

namespace {

using namespace ruv::sim;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_seat;

// Counts calls of step up to and including the one that finishes the effect. The step must tick
// the effect itself. An effect already finished gives 0, and one that never finishes gives 1000.
int ticks_until_finished(World& w, uint16_t slot, const std::function<void()>& step) {
  int ticks = 0;
  while ((w.g.ent[slot].flags & kEntHidden) == 0 && ticks < 1000) {
    step();
    ++ticks;
  }
  return ticks;
}

TEST(SimVn2EffectArea, LifetimesOfMeteorBlastAndBurst) {
  World w = make_vn2_test_world({.pool_slots = 400});
  const TickContext ctx{};
  const uint16_t meteor = *spawn_meteor(w, 30000, 30000, 640);
  std::vector<int16_t> rings;
  EXPECT_EQ(ticks_until_finished(w, meteor, [&] {
              rings.push_back(w.g.ent[meteor].f26);
              tick_meteor(w, meteor, ctx);
            }),
            11);
  // The ring is read before each tick. It goes up by 2 and wraps at 11, so 10 is followed by 1,
  // and eleven ticks visit each ring from 0 to 10 once.
  EXPECT_EQ(rings, (std::vector<int16_t>{0, 2, 4, 6, 8, 10, 1, 3, 5, 7, 9}));
  // The meteor also leaves its slot and a pending mark in one record held by the world, which the
  // blast writes to as well.
  EXPECT_EQ(w.g.m27_v34_slot.slot, meteor);
  EXPECT_EQ(w.g.m27_v34_slot.pending, 1);
  const uint16_t blast = *spawn_blast(w, 30000, 30000, 640);
  int sounds = 0;
  EXPECT_EQ(ticks_until_finished(w, blast, [&] {
              const size_t before = w.g.sounds.size();
              // Only the growth of the queue is counted, since sounds made earlier in this world
              // may still be in it.
              tick_blast(w, blast, ctx);
              sounds += static_cast<int>(w.g.sounds.size() - before);
            }),
            4);
  EXPECT_EQ(sounds, 1);
  const uint16_t burst = *spawn_area_burst(w, 30000, 30000, 640);
  // Built with life 8, the burst takes nine ticks. The blast has the same starting life and still
  // ends on its fourth, so a lifetime cannot be read from the constructor table alone.
  EXPECT_EQ(ticks_until_finished(w, burst, [&] { tick_area_burst(w, burst, ctx); }), 9);
}

// Here the edge itself counts as inside, unlike in the search for the nearest wizard. Inside, the
// distance is stored along with the mark; outside, both stay 0. The seat shares the blast's y and
// z, so the distance is just the gap in x.
TEST(SimVn2EffectArea, BlastLatchByDistanceFromSeatZero) {
  struct Case {
    uint16_t seat_x;
    uint32_t hit, range;
  };
  // 12288 units is the edge; 12289 is out.
  for (const Case c : {Case{30000 + 12288, 1, 12288}, Case{30000 + 12289, 0, 0}, Case{30000 + 300, 1, 300}}) {
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, 7, c.seat_x, 30000, 640);
    const uint16_t blast = *spawn_blast(w, 30000, 30000, 640);
    tick_blast(w, blast, TickContext{});
    EXPECT_EQ(w.g.m27_v34_slot.saved_armed, c.hit) << c.seat_x;
    EXPECT_EQ(w.g.m27_v34_slot.saved_value, c.range) << c.seat_x;
  }
}

TEST(SimVn2EffectArea, TremorOfShortLifeDividesByOne) {
  World w = make_vn2_test_world();
  const uint16_t t = *spawn_effect_sub71(w, 30000, 30000, 640);
  w.g.ent[t].max_life = 1;
  w.g.ent[t].act_life = 1;
  w.g.ent[t].f140 = 1000;
  tick_effect_state78(w, t, TickContext{});
  EXPECT_EQ(w.g.ent[t].f140, 4000);
  EXPECT_EQ(w.g.ent[t].act_life, 0);
  // The value per tick of life, times four, wraps in 32 bits.
  struct Row {
    uint32_t max_life;
    int32_t value, wanted;
  };
  // The division drops the fraction toward zero before the result is multiplied: -1001 / 8 is
  // -125, times 4 is -500. A span of 0 is divided as 1. For 0x40000001 the product is 0x100000004,
  // of which 32 bits keep 4.
  for (const Row r : {Row{0, 1000, 4000}, Row{8, 1000, 500}, Row{8, -1001, -500}, Row{1, 0x40000001, 4},
                      Row{2, INT32_MIN, 0}, Row{0xFFFFFFFF, -5, 20}, Row{0xFFFFFFFF, INT32_MIN, 0}}) {
    const uint16_t u = *spawn_effect_sub71(w, 30000, 30000, 640);
    w.g.ent[u].max_life = r.max_life;
    w.g.ent[u].act_life = 1;
    w.g.ent[u].f140 = r.value;
    // One tick is enough for each row, because the value is rewritten on a tremor's first tick.
    tick_effect_state78(w, u, TickContext{});
    EXPECT_EQ(w.g.ent[u].f140, r.wanted) << r.max_life << " " << r.value;
  }
}

// A hostile record's all-ones life span reads as -1: the most negative value divided by it wraps
// instead of trapping.
TEST(SimVn2EffectArea, MeteorOfAllOnesLifeSpanWraps) {
  World w = make_vn2_test_world({.pool_slots = 400});
  const uint16_t meteor = *spawn_meteor(w, 30000, 30000, 640);
  w.g.ent[meteor].max_life = 0xFFFFFFFF;
  w.g.ent[meteor].f140 = INT32_MIN;
  const int16_t ring = w.g.ent[meteor].f26;
  tick_meteor(w, meteor, TickContext{});
  // A ring that has moved on shows that the tick ran past the division and finished its work.
  EXPECT_NE(w.g.ent[meteor].f26, ring);
}

// Even and odd lives undo each other, so in this early part of its life a pair of ticks leaves the
// ground as it was. The test would miss a shift that builds up over many ticks.
TEST(SimVn2EffectArea, TremorRaisesAndLowersByLifeParity) {
  World w = make_vn2_test_world();
  const uint16_t t = *spawn_effect_sub71(w, 30000, 30000, 640);
  // Half a cell is added to the position, so the cell picked is the one nearest to the centre of
  // the tremor and not the one that a plain cut would give.
  const uint32_t cell = map_cell_of(30000 + 128, 30000 + 128);
  const uint8_t before = w.g.t.height[cell];
  // First tick: life 120 (even) in the first three eighths: amplitude 1, lowered by one.
  EXPECT_TRUE(tick_effect_state78(w, t, TickContext{}));
  EXPECT_EQ(w.g.t.height[cell], before - 1);
  EXPECT_EQ(w.g.ent[t].f44, 15);
  // Second tick: life 119 (odd): raised by one.
  EXPECT_TRUE(tick_effect_state78(w, t, TickContext{}));
  EXPECT_EQ(w.g.t.height[cell], before);
}

TEST(SimVn2EffectArea, FlameOverWaterEndsWithoutMail) {
  World w = make_vn2_test_world();
  // The creature stands exactly where the flame is lit, so it would be the first to be hit. Empty
  // mail elsewhere would prove nothing.
  const uint16_t victim = *ruv::test::spawn_test_thing(w, kClassCreature, 1, 1000, 1000, 640);
  const uint16_t f = *spawn_flame(w, 1000, 1000, 640);
  EXPECT_FALSE(tick_flame(w, f, TickContext{}));
  EXPECT_NE(w.g.ent[f].flags & kEntHidden, 0u);
  EXPECT_EQ(w.g.ent[victim].mail0.amt, 0);
}

// The spawner must be 1024 above the ground, here at 640, before it starts work. Until then it
// rises 64 a tick, and its life does not run down.
TEST(SimVn2EffectArea, SpawnerOnlyClimbsBelowItsHeight) {
  World w = make_vn2_test_world();
  const uint16_t s = *spawn_level_effect(w, 40, 40, 30000, 30000, 640);
  w.g.ent[s].act_life = 5;
  const size_t free_before = w.g.free.size();
  tick_effect_spawner(w, s);
  EXPECT_EQ(w.g.ent[s].z, 640 + 64);
  EXPECT_EQ(w.g.ent[s].act_life, 5);
  EXPECT_EQ(w.g.free.size(), free_before);
  // Lifts it straight to the working height, which saves the ticks of climbing.
  w.g.ent[s].z = 640 + 1024;
  tick_effect_spawner(w, s);
  EXPECT_EQ(w.g.ent[s].act_life, 4);
  // One working tick takes two slots from the pool and one from its life.
  EXPECT_EQ(w.g.free.size(), free_before - 2);
}

}  // namespace

namespace {

using namespace ruv::sim;
using ruv::test::make_vn2_test_world;

// An orb is built whole or not at all: it needs 26 slots, one for itself and 25 for satellites.
// With 25 free it is refused instead of getting a shorter chain.
TEST(SimVn2EffectOrb, SatellitesByFreeSlots) {
  struct Case {
    size_t free;
    bool made;
    size_t satellites;
  };
  for (const Case c : {Case{26, true, 25}, Case{25, false, 0}, Case{10, false, 0}, Case{40, true, 25}}) {
    World w = make_vn2_test_world({.pool_slots = 100});
    fill_effect_pool(w, c.free);
    const auto orb = spawn_orb_with_satellites(w, 30000, 30000, 900);
    ASSERT_EQ(orb.has_value(), c.made) << c.free;
    if (!orb) continue;
    size_t n = 0;
    uint16_t prev = *orb;
    // The chain runs through f54 and ends at 0, and f52 points back to the member before, the orb
    // itself for the first. f63 is the place in the chain, split into fives: number 13 has f68 = 2
    // and f69 = 3.
    for (uint16_t at = w.g.ent[*orb].f54; at != 0; at = w.g.ent[at].f54) {
      const Entity& s = w.g.ent[at];
      EXPECT_EQ(s.model65, 77);
      EXPECT_EQ(s.f70, 84);
      EXPECT_EQ(s.f52, prev);
      EXPECT_EQ(s.f63, n);
      EXPECT_EQ(s.f68, n / 5);
      EXPECT_EQ(s.f69, n % 5);
      EXPECT_EQ(s.f140, 70);
      prev = at;
      ++n;
    }
    EXPECT_EQ(n, c.satellites) << c.free;
    EXPECT_TRUE(linked_in_cell(w, *orb));
  }
}

TEST(SimVn2EffectOrb, PhasesBindFollowAndCollapse) {
  World w = make_vn2_test_world({.pool_slots = 100});
  const uint16_t target = *ruv::test::spawn_test_thing(w, kClassCreature, 1, 31000, 30000, 800);
  // The target's box sets the bounds of the orb's radius: 300 gives 150 to 450. The limits 128 and
  // 640 would only matter for a much smaller or larger target.
  w.g.ent[target].f80 = 300;
  w.g.ent[target].act_life = 100;
  const uint16_t orb = *spawn_orb_with_satellites(w, 30000, 30000, 900);
  w.g.ent[orb].f146 = target;
  w.g.ent[orb].f46 = 40;
  const TickContext ctx{};
  tick_orb(w, orb, ctx);
  const Entity& o = w.g.ent[orb];
  EXPECT_EQ(o.f71, 1);
  EXPECT_EQ(o.f130, 150);  // max(300 / 2, 128)
  EXPECT_EQ(o.f128, 450);  // min(300 * 3 / 2, 640)
  EXPECT_EQ(o.x, 31000);
  EXPECT_EQ(o.f44, 150);   // 0 + 40 is below the lower bound: held there, the step turned
  EXPECT_EQ(o.f46, -40);
  // Every satellite stands r from the orb.
  for (uint16_t at = o.f54; at != 0; at = w.g.ent[at].f54) {
    // The differences are taken through 16 bits because satellites near the map's edge may have
    // wrapped to the other side. The margin of 3 allows for rounding in whole units.
    const Entity& s = w.g.ent[at];
    const int64_t dx = static_cast<int16_t>(static_cast<uint16_t>(s.x - o.x));
    const int64_t dy = static_cast<int16_t>(static_cast<uint16_t>(s.y - o.y));
    const int64_t dz = s.z - o.z;
    EXPECT_NEAR(std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz)), 150.0, 3.0);
  }
  // The target dies: collapse, shrinking by |f46| a tick until the radius is negative.
  w.g.ent[target].act_life = -1;
  // The tick that notices the death only changes the phase; the radius is still 150 after it, and
  // the shrinking starts on the next.
  tick_orb(w, orb, ctx);
  EXPECT_EQ(w.g.ent[orb].f71, 2);
  int ticks = 0;
  while ((w.g.ent[orb].flags & kEntHidden) == 0 && ticks < 100) {
    tick_orb(w, orb, ctx);
    ++ticks;
  }
  // The radius goes 110, 70, 30, -10, so the fourth tick is the one that ends it. The satellites
  // are finished together with the orb, and their links can still be followed afterwards.
  EXPECT_EQ(ticks, 150 / 40 + 1);
  for (uint16_t at = w.g.ent[orb].f54; at != 0; at = w.g.ent[at].f54) EXPECT_NE(w.g.ent[at].flags & kEntHidden, 0u);
}

// The following orb counts its life down in 32 bits: the lowest word wraps to the highest (and the
// orb goes on following).
TEST(SimVn2EffectOrb, LifeWrapsInItsFollowPhase) {
  World w = make_vn2_test_world({.pool_slots = 100});
  const uint16_t orb = *spawn_orb_with_satellites(w, 30000, 30000, 900);
  w.g.ent[orb].f71 = 1;
  w.g.ent[orb].act_life = INT32_MIN;
  tick_orb(w, orb, TickContext{});
  EXPECT_EQ(w.g.ent[orb].act_life, INT32_MAX);
  // The life before the tick was negative, so staying in phase 1 shows that the old value does not
  // end it.
  EXPECT_EQ(w.g.ent[orb].f71, 1);
}

TEST(SimVn2EffectOrb, CollapseStopsOnACycleOfLinks) {
  World w = make_vn2_test_world({.pool_slots = 100});
  const uint16_t orb = *spawn_orb_with_satellites(w, 30000, 30000, 900);
  // A corrupted chain: the last satellite points back at the first.
  uint16_t last = orb;
  while (w.g.ent[last].f54 != 0) last = w.g.ent[last].f54;
  w.g.ent[last].f54 = w.g.ent[orb].f54;
  w.g.ent[orb].f71 = 2;
  // A new orb has radius 0, so one step of 10 already makes it negative. This single tick
  // therefore goes straight to the end of the collapse, where the chain is walked and the loop in
  // it matters.
  w.g.ent[orb].f46 = 10;
  tick_orb(w, orb, TickContext{});
  EXPECT_NE(w.g.ent[orb].flags & kEntHidden, 0u);
}

// The ball is 400 from the second aura and 500 from the first, yet the first keeps it because it
// ticked earlier. A claim goes by order, not by distance, and stays in the world from tick to
// tick.
TEST(SimVn2EffectAura, TwoAurasOneBall) {
  World w = make_vn2_test_world();
  const uint16_t a1 = *spawn_aura(w, 30000, 30000, 800);
  const uint16_t a2 = *spawn_aura(w, 30100, 30000, 800);
  const uint16_t ball = *spawn_vn2_mana_ball(w, 39, 30500, 30000, 800);
  const uint16_t far = *spawn_vn2_mana_ball(w, 39, 30000 - 14 * 256, 30000, 800);
  w.g.ball_chain.ids = {ball, far};
  tick_aura(w, a1);
  tick_aura(w, a2);
  EXPECT_EQ(w.g.vn2_aura_claim.at(ball), a1);
  EXPECT_FALSE(w.g.vn2_aura_claim.contains(far));  // exactly at the reach: not inside
  EXPECT_EQ(w.g.ent[ball].mail4.src, a1);
  EXPECT_EQ(w.g.ent[ball].mail4.amt, 42);
  // Later ticks: still the first aura's.
  w.g.ent[ball].mail4 = {};
  // The mail is emptied first, so a source of 0 afterwards means that the second aura wrote
  // nothing, and not that its mail was overwritten.
  tick_aura(w, a2);
  EXPECT_EQ(w.g.vn2_aura_claim.at(ball), a1);
  EXPECT_EQ(w.g.ent[ball].mail4.src, 0);
}

TEST(SimVn2EffectBall, LandingSplashesOnWaterAndBouncesOnLand) {
  struct Case {
    uint16_t x;
    bool splashed;
  };
  for (const Case c : {Case{1000, true}, Case{30000, false}}) {
    World w = make_vn2_test_world();
    const uint16_t ball = *spawn_level_effect(w, 16, 16, c.x, c.x, 700);
    w.g.ent[ball].act_life = 100;
    // f44 is an unsigned field that holds a signed speed, so a downward speed is cast on the way
    // in and has to be read back through int16_t.
    w.g.ent[ball].f44 = static_cast<uint16_t>(-200);
    // The speed becomes -228 before the move, which takes the ball from 700 to 472, under the
    // ground, so it is set on the ground at 640. On land it bounces and leaves a model 6 effect;
    // on water it is finished and leaves a splash.
    tick_vn2_ball(w, ball);
    const Entity& b = w.g.ent[ball];
    EXPECT_EQ(b.z, 640) << c.x;
    EXPECT_EQ((b.flags & kEntHidden) != 0, c.splashed) << c.x;
    int splashes = 0, growers = 0;
    for (const Entity& e : w.g.ent) {
      if (e.class64 != kClassEffect) continue;
      splashes += e.model65 == 5;
      growers += e.model65 == 6;
    }
    EXPECT_EQ(splashes, c.splashed ? 1 : 0) << c.x;
    EXPECT_EQ(growers, c.splashed ? 0 : 1) << c.x;
    // Landing speed -228 / 4 = -57 negated: 57 up.
    if (!c.splashed) {
      EXPECT_EQ(static_cast<int16_t>(b.f44), 57);
    }
  }
}

TEST(SimVn2EffectBall, RestingOnFlatGroundSlowsToZero) {
  World w = make_vn2_test_world();
  const uint16_t ball = *spawn_level_effect(w, 16, 16, 30000, 30000, 640);
  w.g.ent[ball].act_life = 1000;
  // Any upward speed would lift the ball off the ground, and the test is about one that lies still
  // on it.
  w.g.ent[ball].f44 = 0;  // the allocation leaves 100
  w.g.ent[ball].dest_x = 80;
  w.g.ent[ball].dest_y = static_cast<uint16_t>(-40);
  tick_vn2_ball(w, ball);
  // dest_x and dest_y hold this effect's sideways speeds and not a place. One tick takes 80 to 78
  // and -40 to -39, the fraction being cut toward zero in both directions.
  EXPECT_EQ(static_cast<int16_t>(w.g.ent[ball].dest_x), 80 * 250 / 256);
  EXPECT_EQ(static_cast<int16_t>(w.g.ent[ball].dest_y), -40 * 250 / 256);
  // Cutting toward zero takes at least 1 off a speed each tick, so 80 is gone in at most 80.
  // Replacing the division by a right shift would leave -1 at -1 for good. The life of 1000
  // outlasts the loop.
  for (int i = 0; i < 300; ++i) tick_vn2_ball(w, ball);
  EXPECT_EQ(w.g.ent[ball].dest_x, 0);
  EXPECT_EQ(w.g.ent[ball].dest_y, 0);
}

}  // namespace

namespace {

using namespace ruv::sim;
using ruv::test::make_vn2_test_world;

TEST(SimVn2EffectWhirlwind, HeadAndStackedTailByFreeSlots) {
  struct Case {
    size_t free;
    bool made;
    size_t parts;
  };
  // The head and its 11 parts need 12 slots. As with the orb, one slot too few means no whirlwind
  // at all.
  for (const Case c : {Case{40, true, 11}, Case{12, true, 11}, Case{11, false, 0}}) {
    World w = make_vn2_test_world({.pool_slots = 100});
    // The table has to be in place before the spawn, because the boxes and the stacking are worked
    // out there.
    ruv::test::install_test_model_table(w);
    fill_effect_pool(w, c.free);
    const auto head = spawn_whirlwind(w, 30000, 30000, 0);
    ASSERT_EQ(head.has_value(), c.made) << c.free;
    if (!head) continue;
    const Entity& h = w.g.ent[*head];
    EXPECT_EQ(h.f70, 22);
    EXPECT_EQ(h.act_life, 500);
    EXPECT_EQ(h.f140, 1000);
    EXPECT_EQ(h.f46, 1);
    EXPECT_EQ(h.f30, h.f34);
    EXPECT_TRUE(linked_in_cell(w, *head));
    // The box comes from the height word (the fifth) of the sprite's 14-byte built-in row, not from
    // the World's sprite sizes (there sprite i measures (2i + 64, 4i + 128)); member k stands on the
    // sum of the heights below it.
    const std::vector<uint8_t> rows = ruv::test::synthetic_vn2_model_table(0);
    const int32_t ground = terrain_height_at(w.g.t.height, 30000, 30000);
    int32_t stack = 0;
    size_t n = 0;
    for (uint16_t at = *head; at != 0; at = w.g.ent[at].f54) {
      const Entity& m = w.g.ent[at];
      const uint32_t k = m.f44;
      EXPECT_EQ(k, n);
      EXPECT_EQ(m.type86, 293 + k);
      const uint32_t t = ruv::test::model_word(rows, kVn2ModelRowBytes, 293 + k, 4);
      // Makes sure that the two possible sources give different heights for this sprite; if they
      // were equal, the checks below could not tell which one was used.
      ASSERT_NE(t, 4 * (293 + k) + 128);
      EXPECT_EQ(m.f80, t * 550 / 1000);
      EXPECT_EQ(m.f84, t * 450 / 1000);
      EXPECT_EQ(m.z, ground + stack);
      EXPECT_EQ(m.f50, stack);
      // f84 is half a member's height, so twice that is added before the next member is compared.
      // The running sum has to match both f50 and the height over the ground.
      stack += 2 * static_cast<int32_t>(m.f84);
      EXPECT_EQ(m.f70, at == *head ? 22 : 82);
      ++n;
    }
    // The walk starts at the head, so one is taken off to leave the parts.
    EXPECT_EQ(n - 1, c.parts);
  }
}

}  // namespace
