#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/engine/level_features.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/world_build.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn2/cave.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace world_build_test {

namespace {

using namespace ruv::sim;
using ruv::test::check_pool_invariants;
using ruv::test::child_report;
using ruv::test::flat_planes;
using ruv::test::make_test_world;
using ruv::test::run_child_test;

using ruv::test::level_thing;

Chassis small_chassis(GameId game, uint64_t pool = 64) {
  Chassis c = standard_chassis(game);
  c.pool_slots = pool;
  return c;
}

World build(GameId game, const std::vector<LevelThing>& things, uint8_t local_wizard = 0, uint64_t pool = 64,
            const SculptStates& states = default_sculpt_states(), uint8_t ground = 4, bool cave = false) {
  World w = build_world_from_level(flat_planes(ground, cave), things, 77, BakedTables{}, small_chassis(game, pool), game,
                                   0, local_wizard, states);
  EXPECT_EQ(check_pool_invariants(w.g), "");
  return w;
}

TEST(SimWorldBuild, StartMarkersTakeTheLastUnswitchedOne) {
  const std::vector<LevelThing> things = {
      level_thing(0, 3, 4, 1, 1, 5), level_thing(1, 3, 4, 2, 2, 0), level_thing(2, 3, 4, 3, 3, 0), level_thing(3, 3, 4, 4, 4, 7),
      level_thing(4, 3, 5, 6, 6, 5), level_thing(5, 3, 5, 7, 7, 6), level_thing(6, 3, 11, 9, 9, 0), level_thing(7, 3, 12, 8, 8, 0),
  };
  for (GameId game : {GameId::vn1, GameId::vn2}) {
    const std::array<StartMarker, 8> m = collect_start_markers(things, game);
    EXPECT_EQ(m[0], (StartMarker{1, 3, 3}));
    EXPECT_EQ(m[1], (StartMarker{1, 6, 6}));
    EXPECT_EQ(m[7], (StartMarker{1, 9, 9}));
    EXPECT_EQ(m[2].present, 0);
  }
}

TEST(DISABLED_SimWorldBuildChild, FirstMarkers) {
  const std::vector<LevelThing> things = {level_thing(0, 3, 4, 1, 1, 5), level_thing(1, 3, 4, 2, 2, 0)};
  child_report(std::to_string(collect_start_markers(things, GameId::vn1)[0].x) + " " +
               std::to_string(collect_start_markers(things, GameId::vn2)[0].x));
}

TEST(SimWorldBuild, FirstMarkersBehindTheirSwitches) {
  EXPECT_EQ(run_child_test("DISABLED_SimWorldBuildChild.FirstMarkers", {{"RUV_NO_VN1_LAST_START_MARKER", "1"}}).out,
            "1 2\n");
  EXPECT_EQ(run_child_test("DISABLED_SimWorldBuildChild.FirstMarkers", {{"RUV_NO_VN2_LAST_START_MARKER", "1"}}).out,
            "2 1\n");
}

TEST(SimWorldBuild, FirstGameLevel) {
  // Thing k is row k + 1: a switch-0 effect, a creature, a misfit and an effect bound to switch 4.
  const std::vector<LevelThing> things = {
      level_thing(0, 10, 39, 5, 6, 0),
      level_thing(1, 5, 3, 7, 8, 0),
      level_thing(2, 13, 1, 7, 8, 0),
      level_thing(3, 10, 39, 9, 9, 4),
      level_thing(4, 3, 6, 20, 21, 0),
  };
  World w = build(GameId::vn1, things, 9);
  EXPECT_EQ(w.g.human_seat[0], 7) << "local wizard 9 is clamped";
  EXPECT_EQ(w.start_markers[2], (StartMarker{1, 20, 21}));
  EXPECT_EQ(w.g.misfits, (std::vector<Misfit>{{13, 1, 1}}));
  EXPECT_EQ(w.table[1].class_, 0) << "fired one-shot";
  EXPECT_EQ(w.table[4].class_, 10) << "bound to another switch";
  EXPECT_EQ(w.table_as_built[1].class_, 10);
  EXPECT_EQ(w.g.rand, 77u * 9377u + 9439u) << "the feature pass steps the world word once";
  EXPECT_EQ(w.g.sounds, (std::vector<SoundRequest>{{0, 0, 0, 0xFFFF, 14, 1}}));
  EXPECT_EQ(w.terrain_changed, 0);
  EXPECT_EQ(w.delayed_rebuild_countdown, 0);
  size_t effects = 0, creatures = 0;
  for (const Entity& e : w.g.ent) {
    effects += e.class64 == kClassEffect;
    creatures += e.class64 == kClassCreature;
  }
  EXPECT_EQ(effects, 1u);
  EXPECT_EQ(creatures, 17u) << "the Worm: its head and 16 segments";
  EXPECT_EQ(w.g.stats.creature_total, 1u);
  EXPECT_EQ(w.item_changed, 1);
}

// The counter of spell s in the census area: the 32-bit value at byte 4s.
uint32_t census_counter(const World& w, size_t s) {
  const auto& c = w.g.stats.census_spells;
  return uint32_t{c[4 * s]} | uint32_t{c[4 * s + 1]} << 8 | uint32_t{c[4 * s + 2]} << 16 | uint32_t{c[4 * s + 3]} << 24;
}

// The build of a second-game level allows every spell a token row of the level offers and asks
// the first tick for the census: the missing-spell mask is the allowed mask less the spells of
// seat 0's book (its starting FIREBALL and POSSESS), and each token row still in the level table
// (bound to a switch: the rows of key 0 came to life and are used up) counts toward its spell,
// when seat 0 lacks that spell and it is below 26. The tick takes the request once.
TEST(SimTickHead, SecondGameSpellCensusOfTheBuiltLevel) {
  const std::vector<LevelThing> things = {
      level_thing(1, kClassVn2Token, 3, 0x3000, 0x3000, 0),  // lies in the level
      level_thing(2, kClassVn2Token, 5, 0x3100, 0x3000, 9), level_thing(3, kClassVn2Token, 5, 0x3200, 0x3000, 9),
      level_thing(4, kClassVn2Token, 0, 0x3300, 0x3000, 9),   // seat 0 holds it
      level_thing(5, kClassVn2Token, 26, 0x3400, 0x3000, 9),  // no spell of the book
  };
  BakedTables tables;
  tables.rings = ruv::test::chebyshev_rings();
  World w = build_world_from_level(flat_planes(4, false), things, 77, std::move(tables), small_chassis(GameId::vn2, 64),
                                   GameId::vn2, 0, 0);
  ASSERT_NE(w.vn2_book.books[0].tokens[0], 0) << "the starting FIREBALL";
  ASSERT_NE(w.vn2_book.books[0].tokens[1], 0) << "the starting POSSESS";
  EXPECT_EQ(w.g.stats.allowed_spells, (1u << 0) | (1u << 3) | (1u << 5));
  EXPECT_EQ(w.g.stats.recompute_spells, 1);
  w.g.stats.census_spells.fill(0xAB);  // the recompute zeroes the counters before it counts
  SeatPose pose = ruv::test::parked_test_seat_pose(w);
  ruv::test::tick_test_world(w, pose);
  EXPECT_EQ(w.g.stats.recompute_spells, 0);
  EXPECT_EQ(w.g.stats.missing_spells, (1u << 3) | (1u << 5));
  for (size_t spell = 0; spell < 26; ++spell) {
    EXPECT_EQ(census_counter(w, spell), spell == 5 ? 2u : 0u) << spell;
  }
  // Taken once: a later tick leaves the mask and the counters as they are.
  w.g.stats.missing_spells = 0;
  ruv::test::tick_test_world(w, pose);
  EXPECT_EQ(w.g.stats.missing_spells, 0u);
}

// The build of a first-game level counts its spell rows into the census bytes (a row of model m
// at byte m, the rows of key 0 too); the first tick then makes the missing-spell mask of every
// spell whose byte is set and whose ring token the input's seat lacks: seat 0 holds Heal (1).
TEST(SimTickHead, FirstGameMissingSpellsOfTheBuiltLevel) {
  const std::vector<LevelThing> things = {
      level_thing(0, kClassVn1Spell, 1, 0x3000, 0x3000, 9), level_thing(1, kClassVn1Spell, 4, 0x3100, 0x3000, 9),
      level_thing(2, kClassVn1Spell, 4, 0x3200, 0x3000, 0), level_thing(3, kClassVn1Spell, 23, 0x3300, 0x3000, 9),
  };
  BakedTables tables;
  tables.rings = ruv::test::chebyshev_rings();
  World w = build_world_from_level(flat_planes(4, false), things, 77, std::move(tables), small_chassis(GameId::vn1, 200),
                                   GameId::vn1, 0, 0);
  ruv::test::install_test_model_table(w);
  ruv::test::install_castle_shapes(w, {ruv::test::solid_test_shape(3, 3, 7)});
  std::array<RivalConfigVn1, 8> none{};
  for (RivalConfigVn1& c : none) c.spells[0] = 2;
  setup_vn1_rivals_by_wizard(w, std::vector<uint8_t>{1}, none, 0);
  ASSERT_NE(w.player[0].ring_tokens[1], 0);
  EXPECT_EQ(w.g.stats.recompute_spells, 1);
  SeatPose pose = ruv::test::parked_test_seat_pose(w);
  ruv::test::tick_test_world(w, pose);
  EXPECT_EQ(w.g.stats.recompute_spells, 0);
  EXPECT_EQ(w.g.stats.missing_spells, (1u << 4) | (1u << 23));
}

TEST(SimWorldBuild, PoolOfOneSlotMakesNothing) {
  World w = build(GameId::vn1, {level_thing(0, 10, 39, 5, 6, 0)}, 0, 1);
  EXPECT_TRUE(w.g.free.empty());
  EXPECT_EQ(w.g.ent.size(), 1u);
}

// Sculpt handlers that never finish, counting their calls and the scratch row they see.
int g_sculpt_calls = 0;
uint16_t g_scratch_x = 0, g_scratch_y = 0;
void record_and_run_on(World& world, uint16_t, const TickContext& context) {
  ++g_sculpt_calls;
  g_scratch_x = world.g.seat_view[0].x;
  g_scratch_y = world.g.seat_view[0].y;
  EXPECT_EQ(context.seat, 0);
}

TEST(SimWorldBuild, SculptPassesStopAfter1024Sweeps) {
  SculptStates states;
  states.by_state.fill(record_and_run_on);
  g_sculpt_calls = 0;
  // One row of pass 1 (class 10 model 51): its entity runs in passes 1 to 6 and never finishes.
  LevelThing row = level_thing(1, 10, 51, 30, 40, 0xFFFF);
  World w = build(GameId::vn2, {row}, 0, 64, states);
  EXPECT_EQ(g_sculpt_calls, 6 * 1024);
  EXPECT_EQ(g_scratch_x, 128);
  EXPECT_EQ(g_scratch_y, 128) << "no start marker: the scratch row stands at (0, 0)";
  EXPECT_EQ(w.table[1].class_, 0);
  EXPECT_EQ(w.terrain_changed, 1);
  EXPECT_EQ(w.delayed_rebuild_countdown, 2);
  EXPECT_TRUE(w.g.recycle_rebuild);
  EXPECT_EQ(w.g.sounds.size(), 1u) << "sounds of the sculpting are dropped";
  const Entity& e = thing(w.g, 1);
  EXPECT_EQ(e.x, 30 * 256) << "populated at the cell corner";
}

TEST(SimWorldBuild, SculptScratchRowAtTheLocalStartMarker) {
  SculptStates states;
  states.by_state.fill(record_and_run_on);
  World w = build(GameId::vn2, {level_thing(1, 10, 51, 30, 40, 0xFFFF), level_thing(2, 3, 5, 10, 11, 0),
                                level_thing(3, 3, 7, 12, 13, 0)},
                  3, 64, states);
  EXPECT_EQ(g_scratch_x, 12 * 256 + 128);
  EXPECT_EQ(g_scratch_y, 13 * 256 + 128);
  // Another wizard: the first present marker.
  build(GameId::vn2, {level_thing(1, 10, 51, 30, 40, 0xFFFF), level_thing(2, 3, 5, 10, 11, 0)}, 6, 64, states);
  EXPECT_EQ(g_scratch_x, 10 * 256 + 128);
}

void keep_running(World&, uint16_t, const TickContext&) {}

// Building sites are laid in two passes by their building parameters: bit 4 set, or a type outside
// the table, in pass 5; bit 4 clear in pass 6. The passes decide which site takes which slot.
TEST(SimWorldBuild, BuildingSitesOfTheFourthBitComeFirst) {
  SculptStates states;
  states.by_state.fill(keep_running);
  BakedTables tables;
  tables.bldgprm = {BldgParam{}, BldgParam{0, 0x10, 0}, BldgParam{0, 0xEF, 0}};
  LevelThing late = level_thing(1, 10, 45, 30, 30, 0xFFFF);
  late.parent = 2;  // bit 4 clear
  LevelThing early = level_thing(2, 10, 45, 40, 30, 0xFFFF);
  early.parent = 1;  // bit 4 set
  LevelThing unknown = level_thing(3, 10, 45, 50, 30, 0xFFFF);
  unknown.parent = 3;  // beyond the table
  const std::vector<LevelThing> things = {late, early, unknown};
  const World w = build_world_from_level(flat_planes(4, false), things, 77, std::move(tables),
                                         small_chassis(GameId::vn2), GameId::vn2, 0, 1, states);
  EXPECT_EQ(check_pool_invariants(w.g), "");
  std::vector<uint16_t> rows_by_slot;
  for (size_t i = 1; i < w.g.ent.size(); ++i)
    if (w.g.ent[i].class64 == kClassEffect && w.g.ent[i].model65 == 45) rows_by_slot.push_back(w.g.ent[i].w146);
  EXPECT_EQ(rows_by_slot, (std::vector<uint16_t>{2, 3, 1}));
}

// Mail the sculpting left for seat 0 is dropped with its sounds: the level starts with none.
int g_mail_posts = 0;
void post_seat_mail(World& world, uint16_t, const TickContext&) {
  ++g_mail_posts;
  world.g.player_mail.at(0).slots[2] = MailSlot{-500, 9};
}

TEST(SimWorldBuild, SculptMailForSeatZeroIsCleared) {
  SculptStates states;
  states.by_state.fill(post_seat_mail);
  g_mail_posts = 0;
  const World w = build(GameId::vn2, {level_thing(1, 10, 51, 30, 40, 0xFFFF)}, 1, 64, states);
  EXPECT_GT(g_mail_posts, 0);
  EXPECT_EQ(w.g.player_mail.at(0), SeatMail{});
}

TEST(SimWorldBuild, SecondGameFlagsAndDefaultReap) {
  std::vector<LevelThing> things = {level_thing(1, 15, 3, 1, 1, 7), level_thing(2, 15, 25, 1, 1, 7),
                                    level_thing(3, 15, 26, 1, 1, 7), level_thing(4, 10, 51, 30, 40, 0xFFFF)};
  World w = build(GameId::vn2, things, 0, 64);
  EXPECT_EQ(w.g.stats.allowed_spells, (1u << 3) | (1u << 25));
  EXPECT_EQ(w.g.vn2_night_shade, 0);
  // The model-51 entity in a state without a step is hidden and reaped in its first sweep.
  for (const Entity& e : w.g.ent) EXPECT_NE(e.class64, kClassEffect);
  World night = build_world_from_level(flat_planes(4, false), {}, 1, BakedTables{}, small_chassis(GameId::vn2),
                                       GameId::vn2, 1, 0);
  EXPECT_EQ(night.g.vn2_night_shade, 1);
  World cave = build(GameId::vn2, {}, 0, 64, default_sculpt_states(), 4, true);
  EXPECT_EQ(cave.g.vn2_night_shade, 1);
}

TEST(SimWorldBuild, PathChainIsStampedAlongItsRuns) {
  // Rows 1 and 2 (slots 1, 2 in the second game) chained: (10, 10) to (13, 15) is a diagonal run of
  // 3 cells and a run of 2 cells down.
  LevelThing a = level_thing(1, 10, 29, 10, 10, 0xFFFF);
  a.swi_id = 1;
  a.child = 2;
  LevelThing b = level_thing(2, 10, 29, 13, 15, 0xFFFF);
  b.swi_id = 1;
  b.parent = 1;
  World w = build(GameId::vn2, {a, b});
  const auto angle = [&](int x, int y) { return w.g.t.angle[static_cast<size_t>(y * 256 + x)] & 7; };
  for (const auto& [x, y] : {std::pair{10, 10}, {11, 11}, {12, 12}, {13, 13}, {13, 14}}) EXPECT_EQ(angle(x, y), 1) << x << "," << y;
  EXPECT_EQ(angle(13, 15), 0) << "the chain's end point is not stamped";
  EXPECT_EQ(angle(9, 9), 0);
  EXPECT_EQ(w.table[1].class_, 0);
  EXPECT_EQ(w.table[2].class_, 0);
  EXPECT_EQ(w.table[2].swi_id, 0);
  // Only the seat's two starting spell tokens remain.
  size_t tokens = 0;
  for (const Entity& e : w.g.ent) {
    tokens += e.class64 == kClassVn2Token ? 1 : 0;
    EXPECT_TRUE(e.class64 == 0 || e.class64 == kClassVn2Token) << "the path runs are freed";
  }
  EXPECT_EQ(tokens, 2u);
}

// The path chain of the test above with a state-32 step that only hides: the runs are stamped
// only when they are stamped at once, while the chain is laid.
void hide_unstamped(World& world, uint16_t slot, const TickContext&) { thing(world.g, slot).flags |= kEntHidden; }
TEST(DISABLED_SimWorldBuildChild, PathStampedWhenLaid) {
  SculptStates states = default_sculpt_states();
  states.by_state[32] = hide_unstamped;
  LevelThing a = level_thing(1, 10, 29, 10, 10, 0xFFFF);
  a.swi_id = 1;
  a.child = 2;
  LevelThing b = level_thing(2, 10, 29, 13, 15, 0xFFFF);
  b.swi_id = 1;
  b.parent = 1;
  World w = build(GameId::vn2, {a, b}, 0, 64, states);
  child_report(std::to_string(w.g.t.angle[10 * 256 + 10] & 7) + " " + std::to_string(w.g.t.angle[14 * 256 + 13] & 7));
}

TEST(SimWorldBuild, PathStampedWhenLaidBehindItsSwitch) {
  EXPECT_EQ(run_child_test("DISABLED_SimWorldBuildChild.PathStampedWhenLaid", {}).out, "0 0\n");
  EXPECT_EQ(run_child_test("DISABLED_SimWorldBuildChild.PathStampedWhenLaid",
                           {{"RUV_NO_VN2_PATH_POINT_DEFERRED_STAMP", "1"}})
                .out,
            "1 1\n");
}

// One unswitched second-game row whose entity has no step (sculpt trace test): a volcano with the
// sweep's volcano step taken out.
TEST(DISABLED_SimWorldBuildChild, SculptTrace) {
  SculptStates no_rise = default_sculpt_states();
  no_rise.by_state[9] = nullptr;
  build(GameId::vn2, {level_thing(1, 10, 9, 30, 40, 0xFFFF)}, 0, 64, no_rise);
  std::puts("sculpt trace child done");
}

// A level volcano rises in the sweeps: a cone around its cell, then it finishes and is reaped;
// without the step it is hidden unrun and the ground stays flat.
TEST(SimWorldBuild, SweepsRaiseTheLevelsVolcano) {
  SculptStates no_rise = default_sculpt_states();
  no_rise.by_state[9] = nullptr;
  const World risen = build(GameId::vn2, {level_thing(1, 10, 9, 30, 40, 0xFFFF)}, 0, 64, default_sculpt_states(), 20);
  const World flat = build(GameId::vn2, {level_thing(1, 10, 9, 30, 40, 0xFFFF)}, 0, 64, no_rise, 20);
  EXPECT_EQ(flat.g.t.height[cell_at(33, 40)], 20);
  EXPECT_GT(risen.g.t.height[cell_at(33, 40)], 60) << "the cone's flank";
  size_t volcanoes = 0;
  for (const Entity& e : risen.g.ent) volcanoes += e.class64 == kClassEffect && e.model65 == 9 ? 1 : 0;
  EXPECT_EQ(volcanoes, 0u) << "finished and reaped";
}

// The sweeps run the level's flames and fire spreaders: they burn the ground under them before
// they end and are freed; a wanderer (state 55) runs too. Without a step (the table's null entry)
// the same rows are hidden unrun and the ground stays flat.
TEST(SimWorldBuild, SweepsBurnTheLevelsFires) {
  SculptStates unrun = default_sculpt_states();
  for (size_t state : {11u, 15u, 34u, 55u}) unrun.by_state[state] = nullptr;
  for (uint16_t model : {11, 15}) {
    const std::vector<LevelThing> things = {level_thing(1, 10, model, 30, 40, 0xFFFF)};
    BakedTables tables;
    tables.rings = ruv::test::chebyshev_rings();
    TerrainPlanes land = flat_planes(40, false);
    land.angle.assign(kPlaneBytes, 2);  // ground class 2 everywhere (class 0 is water)
    const auto made = [&](const SculptStates& states) {
      return build_world_from_level(land, things, 77, tables, small_chassis(GameId::vn2), GameId::vn2,
                                    0, 0, states);
    };
    const World burnt = made(default_sculpt_states());
    const World flat = made(unrun);
    EXPECT_EQ(check_pool_invariants(burnt.g), "");
    int sunk = 0;
    for (size_t i = 0; i < kPlaneBytes; ++i) {
      EXPECT_EQ(flat.g.t.height[i], 40) << i;
      if (burnt.g.t.height[i] < 40) ++sunk;
    }
    EXPECT_GT(sunk, 0) << "model " << model;
    for (size_t i = 1; i < burnt.g.ent.size(); ++i) EXPECT_NE(burnt.g.ent[i].class64, kClassEffect) << i;
  }
}

// The entities each chain lays, as the sweeps first see them: a recording step for their states
// keeps a copy and hides them.
std::vector<Entity> g_laid;
void record_laid(World& world, uint16_t slot, const TickContext&) {
  g_laid.push_back(thing(world.g, slot));
  thing(world.g, slot).flags |= kEntHidden;
}

// Rows 1 and 2 of one chain of the model, from (x1, y1) to (x2, y2), each with its par3.
std::vector<LevelThing> chain_of(uint16_t model, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                                 int16_t par3 = 0, int16_t child_par3 = 0) {
  LevelThing a = level_thing(1, 10, model, x1, y1, 0xFFFF);
  a.swi_id = 1;
  a.child = 2;
  a.par3 = par3;
  LevelThing b = level_thing(2, 10, model, x2, y2, 0xFFFF);
  b.swi_id = 1;
  b.parent = 1;
  b.par3 = child_par3;
  return {a, b};
}

std::vector<Entity> laid_by(const std::vector<LevelThing>& things, bool cave = false) {
  SculptStates states = default_sculpt_states();
  for (size_t state : {27u, 28u, 29u, 34u, 55u, 88u}) states.by_state[state] = record_laid;
  g_laid.clear();
  build(GameId::vn2, things, 0, 64, states, 4, cave);
  return g_laid;
}

// A road (model 28) lays one marker a run: from (10, 10) to (15, 12) a run of 5 cells along x,
// then one of 2 along y toward larger y, each at its start cell, on ground of height 4.
TEST(SimWorldBuild, RoadChainLaysAMarkerPerRun) {
  const std::vector<Entity> laid = laid_by(chain_of(28, 10, 10, 15, 12));
  ASSERT_EQ(laid.size(), 2u);
  struct Want {
    uint16_t x, y;
    uint8_t state;
    int16_t length;
  };
  const Want want[] = {{10 * 256, 10 * 256, 29, 5}, {15 * 256, 10 * 256, 28, 2}};
  for (size_t i = 0; i < 2; ++i) {
    const Entity& m = laid[i];
    EXPECT_EQ(m.class64, kClassEffect) << i;
    EXPECT_EQ(m.model65, 27) << i;
    EXPECT_EQ(m.f70, want[i].state) << i;
    EXPECT_EQ(m.x, want[i].x) << i;
    EXPECT_EQ(m.y, want[i].y) << i;
    EXPECT_EQ(m.z, 4 * 32) << i;
    EXPECT_EQ(m.f26, want[i].length) << i;
    EXPECT_EQ(m.f44, 4 + 48) << i;
    EXPECT_EQ(m.max_life, 2u) << i;
    EXPECT_EQ(m.act_life, 2) << i;
    EXPECT_EQ(m.flags & kEntMail, 0u) << i;
  }
}

// A road mainly along y, toward smaller y: from (10, 30) to (11, 18) it takes two runs along y of 6
// rows (marker state 27) joined by a run of one cell along x. The first run along y keeps its
// column 10 and paints rows 32 down to 25, the run along x paints (10, 24) and (10, 25), the second
// run along y paints columns 11 and 12 from row 26 down to 19; the closing run along x has no
// length. Each road cell is raised once by 48 and the runs' edges are locked.
TEST(SimWorldBuild, RoadMainlyAlongYTowardSmallerY) {
  SculptStates states = default_sculpt_states();
  for (size_t state : {27u, 28u, 29u}) states.by_state[state] = record_laid;
  g_laid.clear();
  const World w = build(GameId::vn2, chain_of(28, 10, 30, 11, 18), 0, 64, states);
  struct Want {
    uint16_t x, y;
    uint8_t state;
    int16_t length;
  };
  const Want want[] = {{10, 30, 27, 6}, {10, 24, 29, 1}, {11, 24, 27, 6}, {11, 18, 29, 0}};
  ASSERT_EQ(g_laid.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const Entity& m = g_laid[i];
    EXPECT_EQ(m.model65, 27) << i;
    EXPECT_EQ(m.x, want[i].x * 256) << i;
    EXPECT_EQ(m.y, want[i].y * 256) << i;
    EXPECT_EQ(m.f70, want[i].state) << i;
    EXPECT_EQ(m.f26, want[i].length) << i;
    EXPECT_EQ(m.z, 4 * 32) << i;
    EXPECT_EQ(m.f44, 4 + 48) << i;
  }
  std::set<std::pair<int, int>> road;
  for (int row = 24; row <= 32; ++row) road.insert({10, row});
  for (int row = 19; row <= 32; ++row) road.insert({11, row});
  for (int row = 19; row <= 26; ++row) road.insert({12, row});
  for (int row = 0; row < 256; ++row)
    for (int col = 0; col < 256; ++col)
      EXPECT_EQ(w.g.t.height[ruv::test::map_cell(col, row)], road.count({col, row}) != 0 ? 52 : 4) << col << "," << row;
  for (const auto& [col, row] : {std::pair{9, 28}, {12, 31}, {10, 23}, {13, 22}})
    EXPECT_NE(w.g.t.angle[ruv::test::map_cell(col, row)] & kAngleLocked, 0) << col << "," << row;
  EXPECT_EQ(w.g.t.angle[ruv::test::map_cell(10, 28)] & kAngleLocked, 0);
}

// A fire line (model 31) from (20, 20) to (23, 24): 5 cells long at heading 815, its width from
// the first row's par3.
TEST(SimWorldBuild, FireLineChainTakesItsWidthFromTheTable) {
  const std::pair<int16_t, uint8_t> widths[] = {{0, 2}, {1, 6}, {2, 16}, {3, 32}, {4, 4}, {7, 7}};
  for (const auto& [par3, width] : widths) {
    const std::vector<Entity> laid = laid_by(chain_of(31, 20, 20, 23, 24, par3, 3));
    ASSERT_EQ(laid.size(), 1u) << par3;
    const Entity& e = laid[0];
    EXPECT_EQ(e.class64, kClassEffect);
    EXPECT_EQ(e.model65, 32);
    EXPECT_EQ(e.f70, 34);
    EXPECT_EQ(e.f71, width) << par3;
    EXPECT_EQ(e.f130, 256);
    EXPECT_EQ(e.max_life, 0u);
    EXPECT_EQ(e.act_life, 5);
    EXPECT_EQ(e.f30, 815);
    EXPECT_EQ(e.x, 20 * 256);
    EXPECT_EQ(e.y, 20 * 256);
    EXPECT_EQ(e.z, 4 * 32);
  }
}

// A quake line (model 50) from (30, 30) to (33, 44): 14 cells at heading 957, so a life of 14 / 4.
TEST(SimWorldBuild, QuakeLineChainRunsAQuarterOfItsLength) {
  const std::vector<Entity> laid = laid_by(chain_of(50, 30, 30, 33, 44));
  ASSERT_EQ(laid.size(), 1u);
  const Entity& e = laid[0];
  EXPECT_EQ(e.class64, kClassEffect);
  EXPECT_EQ(e.model65, 51);
  EXPECT_EQ(e.f70, 55);
  EXPECT_EQ(e.f30, 957);
  EXPECT_EQ(e.act_life, 3);
  EXPECT_EQ(e.f26, 256);
  EXPECT_EQ(e.f126, 1024);
  EXPECT_EQ(e.x, 30 * 256);
  EXPECT_EQ(e.y, 30 * 256);
  EXPECT_EQ(e.z, 4 * 32) << "on the ground";
}

// A first-game quake line (model 50) from (30, 30) to (30, 50) on land: its wanderer (life 20 / 4
// = 5, radius 3) settles with the level's features, raising its rings 0..3 by 10..24 on each of
// its six live steps, 1024 (four cells) apart along the line, then ends and is freed. Only the band
// it walked rises; beyond its last step the ground stays.
TEST(SimWorldBuild, FirstGameQuakeLineRaisesTheGroundAlongItsRun) {
  BakedTables tables;
  tables.rings = ruv::test::chebyshev_rings();
  TerrainPlanes land = flat_planes(40, false);
  land.angle.assign(kPlaneBytes, 1);  // ground class 1 everywhere (class 0 is water)
  // The first game's table keeps row 0 empty: things of slots 0 and 1 are rows 1 and 2.
  std::vector<LevelThing> line = chain_of(50, 30, 30, 30, 50);
  for (LevelThing& t : line) --t.slot;
  const World w = build_world_from_level(land, line, 77, tables, small_chassis(GameId::vn1), GameId::vn1, 0, 0,
                                         default_sculpt_states());
  EXPECT_EQ(check_pool_invariants(w.g), "");
  for (const Entity& e : w.g.ent) EXPECT_FALSE(e.class64 == kClassEffect && e.model65 == 51) << "freed";
  for (uint32_t row = 24; row <= 56; ++row)
    for (uint32_t column = 24; column <= 36; ++column) {
      const int height = w.g.t.height[cell_at(column, row)];
      const bool walked = row >= 27 && row <= 53 && column >= 27 && column <= 33;
      const bool corner = row == 53 && column == 33;  // the last offset of the last ring
      if (walked && !corner) {
        EXPECT_GE(height, 40 + 10) << column << "," << row;
        EXPECT_LE(height, 40 + 2 * 24) << column << "," << row << ": two steps at most";
      } else {
        EXPECT_EQ(height, 40) << column << "," << row;
      }
    }
}

// A cave tunnel (model 80) from (60, 60) to (52, 66), only in a level with a ceiling plane: its
// shape byte packs the first row's par3 over the low nibble of the second's.
TEST(SimWorldBuild, TunnelChainAimsAtTheNextRow) {
  const std::vector<LevelThing> rows = chain_of(80, 60, 60, 52, 66, 3, 0x25);
  EXPECT_TRUE(laid_by(rows, false).empty()) << "no ceiling plane, no tunnel";
  const std::vector<Entity> laid = laid_by(rows, true);
  ASSERT_EQ(laid.size(), 1u);
  const Entity& e = laid[0];
  EXPECT_EQ(e.class64, kClassEffect);
  EXPECT_EQ(e.model65, 81);
  EXPECT_EQ(e.f70, 88);
  EXPECT_EQ(e.f71, 0x35);
  EXPECT_EQ(e.f130, 256);
  EXPECT_EQ(e.max_life, 0u);
  EXPECT_EQ(e.act_life, 0);
  EXPECT_EQ(e.flags & kEntMail, 0u);
  EXPECT_EQ(e.x, 60 * 256);
  EXPECT_EQ(e.y, 60 * 256);
  EXPECT_EQ(e.z, 0);
  EXPECT_EQ(e.dest_x, 52 * 256);
  EXPECT_EQ(e.dest_y, 66 * 256);
}

TEST(SimWorldBuild, ChainWalksStayBounded) {
  // A parent cycle and a child cycle end after as many steps as the table has rows.
  LevelThing a = level_thing(1, 10, 29, 10, 10, 0xFFFF);
  a.swi_id = 1;
  a.child = 2;
  a.parent = 2;
  LevelThing b = level_thing(2, 10, 29, 11, 10, 0xFFFF);
  b.swi_id = 1;
  b.parent = 1;
  b.child = 1;
  LevelThing c = level_thing(3, 10, 29, 12, 10, 0xFFFF);
  c.swi_id = 1;
  c.child = 60000;  // outside the table
  World w = build(GameId::vn2, {a, b, c});
  EXPECT_EQ(w.table[3].class_, 0);
}

// A level fire line is linked where it is laid and then walks over land by writing its position:
// when it is freed it leaves the list of the cell it was laid in, not the list of the cell it
// walked to. In the second level a thing bound to switch 0 takes the line's slot again in the
// line's first cell (found by the world-build fuzzer): linked twice at that head, it would point
// at itself.
TEST(SimWorldBuild, AWalkedFireLineLeavesTheCellItWasLaidIn) {
  const auto build_on_land = [](const std::vector<LevelThing>& things) {
    TerrainPlanes land = flat_planes(40, false);
    land.angle.assign(kPlaneBytes, 1);
    BakedTables tables;
    tables.rings = ruv::test::chebyshev_rings();
    World w = build_world_from_level(std::move(land), things, 7, std::move(tables), small_chassis(GameId::vn2, 90),
                                     GameId::vn2, 0, 0);
    EXPECT_EQ(check_pool_invariants(w.g), "");
    return w;
  };
  LevelThing a = level_thing(1, 10, 31, 60, 60, 0xFFFF);
  a.swi_id = 1;
  a.child = 2;
  LevelThing b = level_thing(2, 10, 31, 70, 90, 0xFFFF);
  b.swi_id = 1;
  b.parent = 1;
  const World lines = build_on_land({a, b});
  EXPECT_EQ(lines.g.map_entity[60 * 256 + 60], 0);

  LevelThing line = level_thing(16, 10, 31, 100, 123, 0xFFFF);
  line.swi_id = 3;
  line.parent = 15;
  line.child = 4;
  LevelThing trigger = level_thing(15, 10, 63, 118, 116, 0);
  trigger.swi_id = 3;
  trigger.parent = 15;
  trigger.child = 7;
  const World w = build_on_land({line, trigger});
  const uint16_t head = w.g.map_entity[116 * 256 + 118];
  ASSERT_NE(head, 0);
  EXPECT_EQ(w.g.ent[head].model65, 63);
  EXPECT_EQ(w.g.ent[head].next20, 0);
}

// A second-game fire line (a model-31 chain) walks one cell a sweep from its first row toward the
// second, as many cells as they are apart, laying a flame on each; the flames burn the ground
// around them before the level starts, the longer the line row's par3 makes their lives the wider.
// Over water the line ends.
TEST(SimWorldBuild, FireLineLaysFlamesAlongItsSegment) {
  struct Case {
    const char* what;
    uint16_t par3;
    int water_from_row;  // rows from here on are water (256: none)
  };
  const auto build_line = [](const Case& c) {
    TerrainPlanes land = flat_planes(40, false);
    land.angle.assign(kPlaneBytes, 2);
    for (int row = c.water_from_row; row < 256; ++row)
      for (int col = 0; col < 256; ++col) land.angle[static_cast<size_t>(row << 8 | col)] = 0;
    BakedTables tables;
    tables.rings = ruv::test::chebyshev_rings();
    LevelThing a = level_thing(1, 10, 31, 60, 60, 0xFFFF);
    a.swi_id = 1;
    a.child = 2;
    a.par3 = static_cast<int16_t>(c.par3);
    LevelThing b = level_thing(2, 10, 31, 60, 80, 0xFFFF);
    b.swi_id = 1;
    b.parent = 1;
    World w = build_world_from_level(std::move(land), std::vector<LevelThing>{a, b}, 7, std::move(tables),
                                     small_chassis(GameId::vn2, 200), GameId::vn2, 0, 0);
    EXPECT_EQ(check_pool_invariants(w.g), "");
    return w;
  };
  struct Burn {
    int cells = 0, first_row = 256, last_row = -1;
    bool off_the_line = false;
  };
  const auto burn_of = [](const World& w) {
    Burn b;
    for (int row = 0; row < 256; ++row)
      for (int col = 0; col < 256; ++col) {
        if (w.g.t.height[static_cast<size_t>(row << 8 | col)] >= 40) continue;
        ++b.cells;
        b.first_row = std::min(b.first_row, row);
        b.last_row = std::max(b.last_row, row);
        if (std::abs(col - 60) > 8) b.off_the_line = true;
      }
    return b;
  };
  const Burn short_lives = burn_of(build_line({"par3 0: flames of 2 ticks", 0, 256}));
  const Burn long_lives = burn_of(build_line({"par3 3: flames of 32 ticks", 3, 256}));
  const Burn wet = burn_of(build_line({"water from row 70", 3, 70}));
  for (const Burn& b : {short_lives, long_lives}) {
    EXPECT_FALSE(b.off_the_line);
    EXPECT_GE(b.first_row, 52);
    EXPECT_LE(b.first_row, 60);
    EXPECT_GE(b.last_row, 78) << "the line reaches its far row";
    EXPECT_LE(b.last_row, 88);
  }
  EXPECT_GT(long_lives.cells, short_lives.cells);
  EXPECT_LE(wet.last_row, 70 + 8) << "the line ends at the water";
  EXPECT_LT(wet.cells, long_lives.cells);
}

// The level's rising particles and drips of class 10 models 13, 14 and 87 get lives from the world
// random word: 17 to 39 with sprite 67 for 13 and 87 (which rises in state 94), 28 to 60 with sprite
// 9 for 14; in play they climb from the first tick.
TEST(SimWorldBuild, LevelParticlesTakeRandomLives) {
  std::vector<LevelThing> things;
  for (uint32_t k = 0; k < 18; ++k) {
    const uint16_t model = k < 6 ? 13 : k < 12 ? 14 : 87;
    things.push_back(level_thing(k + 1, 10, model, static_cast<uint16_t>(20 + 3 * k), 40, 0));
  }
  TerrainPlanes land = flat_planes(40, false);
  land.angle.assign(kPlaneBytes, 2);
  BakedTables tables;
  tables.rings = ruv::test::chebyshev_rings();
  World w = build_world_from_level(std::move(land), things, 7, std::move(tables), small_chassis(GameId::vn2, 200),
                                   GameId::vn2, 0, 0);
  std::map<uint8_t, std::vector<uint16_t>> made;
  for (size_t i = 1; i < w.g.ent.size(); ++i)
    if (w.g.ent[i].class64 == kClassEffect) made[w.g.ent[i].model65].push_back(static_cast<uint16_t>(i));
  ASSERT_EQ(made[13].size(), 6u);
  ASSERT_EQ(made[14].size(), 6u);
  ASSERT_EQ(made[87].size(), 6u);
  std::set<int32_t> lives;
  for (const auto& [model, slots] : made) {
    for (const uint16_t i : slots) {
      const Entity& e = w.g.ent[i];
      const bool drip = model != 14;
      EXPECT_GE(e.act_life, drip ? 17 : 28) << int{model};
      EXPECT_LE(e.act_life, drip ? 39 : 60) << int{model};
      EXPECT_EQ(e.type86, drip ? 67 : 9);
      EXPECT_EQ(e.f70, model == 87 ? 94 : model);
      lives.insert(e.act_life);
    }
  }
  EXPECT_GT(lives.size(), 6u) << "the lives are drawn, not fixed";
  const Entity before = w.g.ent[made[87][0]];
  SeatPose pose;
  pose.x = pose.y = 200 * 256;
  ruv::test::tick_test_world(w, pose);
  const Entity& after = w.g.ent[made[87][0]];
  EXPECT_EQ(after.act_life, before.act_life - 1);
  EXPECT_GE(after.z, before.z + 64) << "it climbs";
}

// A cave shape's radius comes from the level row's swi_sz: one wider than the map is narrowed to
// the map (and noted), so that each sculpt tick sweeps the map at most once.
TEST(SimWorldBuild, CaveShapeRadiiWiderThanTheMapAreNarrowed) {
  LevelTableRow row;
  for (const uint16_t sz : {0, 2, 128}) {
    row.swi_sz = sz;
    EXPECT_EQ(level_cave_shape_radius(row), sz);
  }
  for (const uint16_t sz : {129, 0x5DD6, 0xFFFF}) {
    row.swi_sz = sz;
    EXPECT_EQ(level_cave_shape_radius(row), kMaxCaveShapeRadius);
  }
}

// ---- First-game features ----

TEST(SimLevelFeatures, WallLineStrokes) {
  const std::vector<uint8_t> flat(kPlaneBytes, 2);
  struct Case {
    const char* name;
    uint16_t model;
    int x1, y1, x2, y2;
    std::vector<WallStroke> strokes;
  };
  const Case cases[] = {
      {"markers 3 right, 5 down", 29, 10, 20, 13, 25, {{10, 20, 32, 0, 3, 1, 1}, {13, 23, 32, 0, 2, 0, 1}}},
      {"markers across the wrap", 29, 254, 0, 1, 1, {{254, 0, 32, 0, 1, 1, 1}, {255, 1, 32, 0, 2, 1, 0}}},
      {"x-major 25 right, 2 down", 28, 10, 10, 35, 12,
       {{10, 10, 29, 64, 9, 0, 0}, {19, 10, 28, 64, 2, 0, 0}, {19, 12, 29, 64, 8, 0, 0}, {27, 12, 28, 64, 0, 0, 0},
        {27, 12, 29, 64, 8, 0, 0}, {35, 12, 28, 64, 0, 0, 0}}},
      {"x-major 25 right, 2 up", 28, 10, 10, 35, 8,
       {{10, 10, 29, 64, 9, 0, 0}, {19, 10, 28, 64, 0xFFFE, 0, 0}, {19, 8, 29, 64, 8, 0, 0}, {27, 8, 28, 64, 0, 0, 0},
        {27, 8, 29, 64, 8, 0, 0}, {35, 8, 28, 64, 0, 0, 0}}},
      {"y-major 3 right, 12 up", 28, 10, 20, 13, 8,
       {{10, 20, 27, 64, 6, 0, 0}, {10, 14, 29, 64, 2, 0, 0}, {12, 14, 27, 64, 6, 0, 0}, {12, 8, 29, 64, 1, 0, 0}}},
      {"reversed ends", 28, 13, 8, 10, 20,
       {{10, 20, 27, 64, 6, 0, 0}, {10, 14, 29, 64, 2, 0, 0}, {12, 14, 27, 64, 6, 0, 0}, {12, 8, 29, 64, 1, 0, 0}}},
      {"no length", 28, 10, 10, 10, 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wall_line_strokes(flat, c.model, c.x1, c.y1, c.x2, c.y2), c.strokes);
  }
  // The height of a stroke is the higher of its own cell and the far end.
  std::vector<uint8_t> hill(kPlaneBytes, 2);
  hill[10 * 256 + 10] = 9;
  hill[12 * 256 + 35] = 5;
  const std::vector<WallStroke> p = wall_line_strokes(hill, 28, 10, 10, 35, 12);
  EXPECT_EQ(p[0].z, 9 * 32);
  EXPECT_EQ(p[1].z, 5 * 32);
}

// A chain of two model-31 rows lays a fire line from the first row toward the second, one cell a
// tick for as many ticks as the rows are cells apart, burning the ground under its flames; a
// model-50 chain lays a quake line that raises the ground four cells a tick for a quarter of that.
// The settling pass runs them out before the level starts, so only the ground shows where they went.
TEST(SimLevelFeatures, DirectionLinesRunFromTheFirstRowTowardTheSecond) {
  struct Case {
    const char* what;
    uint16_t model;
    uint16_t x1, y1, x2, y2;
    int min_col, max_col, min_row, max_row;  // where the ground may change
    int far_col, far_row;                    // a changed cell lies at least this far along the line
    bool raised;
  };
  const Case cases[] = {
      {"fire line 10 cells east", 31, 20, 50, 30, 50, 16, 34, 46, 54, 28, -1, false},
      {"quake line 12 cells north", 50, 60, 60, 60, 48, 56, 64, 45, 64, -1, 52, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w = make_test_world({.pool_slots = 400, .ground = 40});
    w.g.t.angle.assign(kPlaneBytes, 1);  // land everywhere: the lines stop over water
    w.g.assets.rings = ruv::test::chebyshev_rings();
    w.table[1] = {10, c.model, c.x1, c.y1, 0xFFFF, 0, 1, 0, 2, 0};
    w.table[2] = {10, c.model, c.x2, c.y2, 0xFFFF, 0, 1, 1, 0, 0};
    place_level_features(w);
    bool far = false;
    for (int row = 0; row < 256; ++row) {
      for (int col = 0; col < 256; ++col) {
        const uint8_t h = w.g.t.height[ruv::test::map_cell(col, row)];
        if (h == 40) continue;
        EXPECT_TRUE(col >= c.min_col && col <= c.max_col && row >= c.min_row && row <= c.max_row)
            << "changed at (" << col << ", " << row << ")";
        EXPECT_EQ(h > 40, c.raised) << "(" << col << ", " << row << ")";
        if ((c.far_col >= 0 && col >= c.far_col) || (c.far_row >= 0 && row <= c.far_row)) far = true;
      }
    }
    EXPECT_TRUE(far) << "the line reaches its far end";
    for (size_t i = 1; i < w.g.ent.size(); ++i) EXPECT_EQ(w.g.ent[i].class64, 0) << i;
  }
}

TEST(SimLevelFeatures, PassClearsItsRowsAndCountsCycles) {
  World w = make_test_world({.pool_slots = 200, .ground = 3});
  const auto put = [&](size_t i, uint16_t model, uint16_t x, uint16_t y, uint16_t dis, uint16_t swi, uint16_t parent,
                       uint16_t child) { w.table[i] = {10, model, x, y, dis, 0, swi, parent, child, 0}; };
  put(1, 28, 10, 10, 0xFFFF, 1, 2, 0);  // a parent cycle between rows 1 and 2
  put(2, 28, 20, 10, 0xFFFF, 1, 1, 0);
  put(3, 29, 30, 30, 0xFFFF, 1, 0, 4);  // a marker chain to row 4
  put(4, 29, 33, 35, 0xFFFF, 1, 3, 0);
  put(5, 39, 40, 40, 5, 0, 0, 0);       // bound to a switch: left alone
  put(6, 3, 50, 50, 0xFFFF, 0, 0, 0);   // a point feature
  put(7, 45, 60, 60, 0xFFFF, 0, 4, 0);  // a castle site, parent 4
  ruv::test::install_castle_shapes(w, {{1, 1, {1, 7, 0}}, {1, 1, {1, 7, 0}}, {1, 1, {1, 7, 0}}});
  place_level_features(w);
  size_t castles = 0;
  for (const Entity& e : w.g.ent) {
    if (e.class64 != kClassEffect || e.model65 != 45) continue;
    ++castles;
    EXPECT_EQ(e.f71, 20) << "level = parent + 16";
  }
  EXPECT_EQ(castles, 1u) << "a castle site stays for the population";
  EXPECT_EQ(w.g.misfits, (std::vector<Misfit>{{10, 28, 2}})) << "each row of the cycle counts once";
  for (size_t i : {1, 2, 3, 4, 6, 7}) EXPECT_EQ(w.table[i].class_, 0) << i;
  EXPECT_EQ(w.table[5].class_, 10);
  EXPECT_EQ(w.table[4].swi_id, 0);
  for (const Entity& e : w.g.ent) {
    if (e.model65 != 45) {
      EXPECT_EQ(e.class64, 0) << "every other feature settles and is freed";
    }
  }
  EXPECT_EQ(check_pool_invariants(w.g), "");
}

}  // namespace

}  // namespace world_build_test
