/*
 * Checks how effects, castles and shots are created, and the steps that act on them afterwards:
 * seizing a thing's own slot, ticking a smoke puff, aiming a shot and stamping its destination.
 * Spawners return an optional slot, and the tests read the entity in that slot field by field.
 * Expected boxes come from formulas over installed test tables, so a table must be installed
 * before the spawn that uses it. Behaviour that an environment variable switches off is reported
 * by a disabled test, run in a child process with that variable set.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace combat_spawn_test {

namespace {

using namespace ruv::sim;
using ruv::test::check_pool_invariants;
using ruv::test::child_report;
using ruv::test::install_test_sprite_sizes;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

// The high byte is the map cell and the low byte the place inside it. Neither point is on a cell
// corner, so a spawner that snapped to the cell would be noticed.
constexpr uint16_t kX = 0x1234, kY = 0x5678;
// Well above the test ground of 3 * 32 = 96, so a thing placed on the ground can be told from one
// left at the requested height.
constexpr int16_t kZ = 300;

// Box of sprite i in the test sprite table.
uint16_t sprite_hx(uint16_t i) { return static_cast<uint16_t>(2 * i + 4); }
// For sprite 41 this gives 129, and the horizontal formula gives 86.
uint16_t sprite_hz(uint16_t i) { return static_cast<uint16_t>(3 * i + 6); }

// One expected effect. A box of -1 means the sprite's own size. Rows without a sprite must state
// their box, because the formulas would give 4 and 6 for sprite 0.
struct EffectRow {
  uint8_t model;
  uint8_t state;
  uint32_t life;
  uint16_t strength;
  uint32_t flags;  // without the map-cell bit
  bool linked;
  uint16_t sprite;     // 0: none set
  int32_t box_hx = -1;  // -1: the sprite's box
  int32_t box_hz = -1;
};

// The state usually equals the model, but models 36, 38, 53 and 55 use 38, 40, 58 and 60, so it
// cannot be derived from the model.
TEST(SimCombatEffect, EveryListedModel) {
  const std::vector<EffectRow> rows = {
      {0, 0, 8, 400, 0x20000, true, 7, 128, 128},       {1, 1, 1, 400, 0x20000, true, 41},
      {2, 2, 8, 100, 0x20001, false, 0, 0, 0},          {3, 3, 7, 0, 0x20000, true, 36},
      {5, 5, 8, 0, 0x20000, true, 244},                 {6, 6, 240, 50, 0x20000, true, 228, 272, 1536},
      {12, 12, 8, 64000, 0x1, true, 41, 512, 512},      {13, 13, 38, 100, 0x20000, true, 67},
      {14, 14, 49, 100, 0x20000, true, 9},              {17, 17, 10, 3000, 0, false, 0, 0, 0},
      {19, 19, 240, 200, 0x20001, true, 228, 512, 512}, {23, 23, 8, 25, 0x20001, true, 7, 200, 200},
      {25, 25, 8, 2000, 0, true, 283, 512, 512},        {26, 26, 8, 200, 0, true, 284, 512, 512},
      {36, 38, 8, 64000, 0, true, 41, 512, 512},        {38, 40, 32, 100, 0, true, 272, 512, 512},
      {53, 58, 128, 100, 0x1, false, 0, 1024, 16384},   {55, 60, 19, 100, 0x1, false, 0, 1024, 16384},
  };
  for (const EffectRow& row : rows) {
    World w = make_test_world({.ground = 3});
    install_test_sprite_sizes(w);
    const std::optional<uint16_t> slot = spawn_effect_thing(w, row.model, kX, kY, kZ);
    ASSERT_TRUE(slot) << int{row.model};
    const Entity& e = thing(w.g, *slot);
    SCOPED_TRACE("model " + std::to_string(row.model));
    EXPECT_EQ(e.class64, kClassEffect);
    EXPECT_EQ(e.model65, row.model);
    EXPECT_EQ(e.f70, row.state);
    EXPECT_EQ(e.max_life, row.life);
    EXPECT_EQ(e.act_life, static_cast<int32_t>(row.life));
    EXPECT_EQ(e.f44, row.strength);
    // The link bit is masked out here and checked on its own in the next line, which keeps the
    // flags column the same for linked and unlinked rows.
    EXPECT_EQ(e.flags & ~kEntLinked, row.flags);
    EXPECT_EQ((e.flags & kEntLinked) != 0, row.linked);
    EXPECT_EQ(e.x, kX);
    EXPECT_EQ(e.type86, row.sprite);
    EXPECT_EQ(e.f80, row.box_hx >= 0 ? row.box_hx : sprite_hx(row.sprite));
    EXPECT_EQ(e.f82, e.f80);
    EXPECT_EQ(e.f84, row.box_hz >= 0 ? row.box_hz : sprite_hz(row.sprite));
    if (row.sprite != 0) {
      // For model 0 the box is set to 128, yet f78 stays at sprite 7's 3 * 7 + 6 = 27.
      EXPECT_EQ(e.f78, sprite_hz(row.sprite)) << "the offset keeps the sprite box";
    }
    const int16_t ground = static_cast<int16_t>(terrain_height_at(w.g.t.height, kX, kY));
    // Models 5 and 6 ignore the requested height and stand on the ground.
    EXPECT_EQ(e.z, row.model == 5 || row.model == 6 ? ground : kZ);
    EXPECT_EQ(check_pool_invariants(w.g), "");
  }
}

TEST(SimCombatEffect, RandomDrawsAndSpecialRows) {
  World w = make_test_world();
  const uint16_t puff = *spawn_effect_thing(w, 13, kX, kY, kZ);
  const uint32_t fresh = 12345u + puff;
  const Entity& p = thing(w.g, puff);
  // One step is r * 9377 + 9439. Applying it twice gives the factor 9377 * 9377 = 87928129 and the
  // addend 9439 * 9378 = 88518942.
  EXPECT_EQ(p.rand, fresh * 87928129u + 88518942u) << "two steps at once";
  // The speed lies between 51 and 103.
  EXPECT_EQ(p.f126, static_cast<int16_t>(p.rand % 53u + 51u));
  EXPECT_EQ(p.f66, kClassEffect);
  EXPECT_EQ(p.f67, 13);

  const uint16_t marker = *spawn_effect_thing(w, 55, kX, kY, kZ);
  const Entity& m = thing(w.g, marker);
  EXPECT_EQ(m.f26, 32);
  EXPECT_EQ(m.f126, 256);
  // The marker draws a single step, unlike the puff, and takes it modulo 2048, the number of
  // heading units in a full turn.
  EXPECT_EQ(m.f30, ((12345u + marker) * 9377u + 9439u) % 2048u);

  EXPECT_EQ(thing(w.g, *spawn_effect_thing(w, 0, kX, kY, kZ)).f28, 0);
  EXPECT_EQ(thing(w.g, *spawn_effect_thing(w, 54, kX, kY, kZ)).f70, 59);

  // Model 53 lives 6 ticks with value 3000 in the expansion.
  World uf = make_test_world({.game = GameId::vn1uf});
  const Entity& m53 = thing(uf.g, *spawn_effect_thing(uf, 53, kX, kY, kZ));
  EXPECT_EQ(m53.max_life, 6u);
  EXPECT_EQ(m53.f44, 3000);
  EXPECT_EQ(m53.flags, 0u);

  // In the second game model 0 is the second game's own effect; model 6 is still the fire.
  World vn2 = make_test_world({.game = GameId::vn2});
  const Entity& blast = thing(vn2.g, *spawn_effect_thing(vn2, 0, kX, kY, kZ));
  EXPECT_EQ(blast.max_life, 8u) << "not this table's row";
  // This effect keeps its 400 in f140, where the first game's row has it in f44.
  EXPECT_EQ(blast.f140, 400);
  EXPECT_EQ(thing(vn2.g, *spawn_effect_thing(vn2, 6, kX, kY, kZ)).max_life, 240u);
}

TEST(SimCombatEffect, UnlistedModelsLeaveThePoolAsItWas) {
  for (const uint8_t model : {4, 7, 11, 15, 16, 18, 22, 24, 27, 35, 37, 39, 52, 56, 255}) {
    World w = make_test_world();
    const std::vector<uint16_t> free_before = w.g.free;
    EXPECT_FALSE(spawn_effect_thing(w, model, kX, kY, kZ)) << int{model};
    // Comparing the whole free list also catches a slot that was taken and put back in another
    // position.
    EXPECT_EQ(w.g.free, free_before) << int{model};
    EXPECT_EQ(check_pool_invariants(w.g), "");
  }
  World full = make_test_world({.pool_slots = 1});
  EXPECT_FALSE(spawn_effect_thing(full, 0, kX, kY, kZ));
  EXPECT_FALSE(spawn_castle(full, kX, kY));
  // Both failed spawns are counted, one for the effect and one for the castle.
  EXPECT_EQ(full.g.exhausted, 2u);
}

TEST(DISABLED_SimCombatEffectChild, TetherKeepsItsSpriteBox) {
  World w = make_test_world();
  install_test_sprite_sizes(w);
  child_report(std::to_string(thing(w.g, *spawn_effect_thing(w, 26, kX, kY, kZ)).f80));
}

TEST(SimCombatEffect, TetherBoxBehindItsSwitch) {
  const auto r = run_child_test("DISABLED_SimCombatEffectChild.TetherKeepsItsSpriteBox", {{"RUV_NO_VN1_TETHER_STATIC", ""}});
  EXPECT_EQ(r.exit_code, 0);
  // With the switch the box is the sprite's own 2 * 284 + 4 = 572 instead of the 512 listed for
  // model 26 above.
  EXPECT_EQ(r.out, std::to_string(sprite_hx(284)) + "\n");
}

// A castle takes a cell whose column and row add up to an even number. For x 300 and y 0 that is
// column 1, row 0, sum 1, so it moves to column 2 and x becomes 512.
TEST(SimCombatCastle, TakesTheEvenCellAtTheGroundOfTheRequest) {
  struct Case {
    uint16_t x, y;
    uint16_t column, row;
  };
  const std::vector<Case> cases = {
      {300, 0, 2, 0},              // odd sum: one column right
      {300, 256, 1, 1},            // even sum stays
      {255 * 256 + 10, 0, 0, 0},   // the last column wraps
      {510, 256 * 6 + 200, 2, 6},  // odd column, even row
  };
  for (const Case& c : cases) {
    World w = make_test_world();
    ruv::test::install_test_model_table(w);
    // A slope: the ground at the requested point differs from the cell corner.
    for (size_t i = 0; i < kPlaneBytes; ++i) w.g.t.height[i] = static_cast<uint8_t>(i % 7 * 10);
    const uint16_t slot = *spawn_castle(w, c.x, c.y);
    const Entity& e = thing(w.g, slot);
    // The expected ground is read at the requested point, before the move to the even cell. On
    // this slope, reading it at the final cell could give another height.
    const auto ground = static_cast<int16_t>(terrain_height_at(w.g.t.height, c.x, c.y));
    EXPECT_EQ(e.x, c.column * 256) << c.x << "," << c.y;
    EXPECT_EQ(e.y, c.row * 256);
    EXPECT_EQ(e.dest_x, e.x);
    EXPECT_EQ(e.dest_y, e.y);
    EXPECT_EQ(e.z, ground);
    EXPECT_EQ(e.site_z, ground);
    EXPECT_EQ(e.class64, kClassWizard);
    EXPECT_EQ(e.model65, 2);
    EXPECT_EQ(e.f70, 5);
    EXPECT_EQ(e.act_life, 40000);
    EXPECT_EQ(e.f28, 33);
    EXPECT_EQ(e.type86, 177);
    EXPECT_EQ(e.f80, 184) << "model row 177";
    EXPECT_EQ(e.f84, 200);
    EXPECT_EQ(w.g.map_entity[map_cell_of(e.x, e.y)], slot);
  }
}

// The second game takes site_z from the lowest ground on the footprint's border, while z still
// comes from the requested point.
TEST(SimCombatCastle, SecondGameSiteFromTheFootprintBorder) {
  World w = make_test_world({.game = GameId::vn2, .ground = 5});
  ruv::test::install_castle_shapes(w, {{2, 2, {}}, {4, 2, {}}});
  // Lower one border cell of row 1's footprint (4 wide, 2 high) around column 10, row 20.
  w.g.t.height[(19u << 8) | 8u] = 2;
  const uint16_t slot = *spawn_castle(w, 10 * 256 + 100, 20 * 256);
  const Entity& e = thing(w.g, slot);
  EXPECT_EQ(e.x, 10 * 256);
  // The lowered cell gives 2 * 32 = 64, against 5 * 32 = 160 for z.
  EXPECT_EQ(e.site_z, 2 * 32);
  EXPECT_EQ(e.z, 5 * 32);
  EXPECT_EQ(e.f78, 200) << "no second-game size table";
  EXPECT_EQ(e.f80, 0);
}

// Seizing acts just when both arguments are the same slot. The thing then moves to the origin, and
// its map link moves with it.
TEST(SimCombatSeize, OwnSlotIsParkedAtTheOrigin) {
  World w = make_test_world();
  const uint16_t a = *spawn_test_thing(w, kClassEffect, 1, 5000, 6000, 40);
  // Both things share a cell, so removing the first must leave the second as that cell's head.
  const uint16_t b = *spawn_test_thing(w, kClassEffect, 1, 5000, 6000, 40);
  EXPECT_FALSE(self_seize_check(w, a, b));
  EXPECT_EQ(thing(w.g, a).x, 5000);
  EXPECT_TRUE(self_seize_check(w, a, a));
  const Entity& e = thing(w.g, a);
  EXPECT_EQ(e.x, 0);
  EXPECT_EQ(e.y, 0);
  EXPECT_EQ(e.z, 0);
  EXPECT_EQ(w.g.map_entity[0], a);
  EXPECT_EQ(w.g.map_entity[map_cell_of(5000, 6000)], b);
  EXPECT_EQ(check_pool_invariants(w.g), "");

  // A slot that was allocated but never linked gets its coordinates cleared without being put on
  // the map.
  const uint16_t c = *alloc_thing_slot(w);
  thing(w.g, c).x = 700;
  EXPECT_TRUE(self_seize_check(w, c, c));
  EXPECT_EQ(thing(w.g, c).x, 0);
  EXPECT_FALSE(thing(w.g, c).flags & kEntLinked) << "an unlinked slot stays unlinked";

  World vn2 = make_test_world({.game = GameId::vn2});
  const uint16_t d = *spawn_test_thing(vn2, kClassEffect, 1, 5000, 6000, 40);
  EXPECT_FALSE(self_seize_check(vn2, d, d));
  EXPECT_EQ(thing(vn2.g, d).x, 5000);
}

TEST(DISABLED_SimCombatSeizeChild, Off) {
  World w = make_test_world();
  const uint16_t a = *spawn_test_thing(w, kClassEffect, 1, 5000, 6000, 40);
  child_report(self_seize_check(w, a, a) ? "seized" : "kept");
}

// Each variable is enough by itself, so each is tried in its own child process.
TEST(SimCombatSeize, BothVariablesSwitchItOff) {
  for (const char* name : {"RUV_NO_VN1_SELF_SEIZE", "RUV_NO_VN1_TRAIL_SELF_SEIZE"}) {
    const auto r = run_child_test("DISABLED_SimCombatSeizeChild.Off", {{name, "1"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "kept\n") << name;
  }
}

TEST(SimCombatPuff, RisesDriftsAndFades) {
  World w = make_test_world({.ground = 1});
  const uint16_t p = *spawn_test_thing(w, kClassEffect, 13, 10000, 10000, 32);
  Entity& e = thing(w.g, p);
  // Life falls by one per tick, so 17 ticks take 20 down to 3. Drift and animation run up to the
  // 15th tick, when life reaches 5.
  e.act_life = 20;
  e.f126 = 0;
  e.f30 = 512;  // drifts toward +x
  e.type86 = 60;
  std::vector<int16_t> speeds;
  for (int tick = 1; tick <= 17; ++tick) {
    const uint16_t x = e.x;
    const int16_t z = e.z;
    const uint16_t sprite = e.type86;
    tick_smoke_puff(w, p, false);
    speeds.push_back(e.f126);
    EXPECT_EQ(e.z, z + 64) << tick;
    EXPECT_EQ(e.x, tick <= 15 ? x + 30 : x) << "drifts through its 15th tick: " << tick;
    // Steps on ticks 2, 4 and so on to 14 take the sprite from 60 to 67. As 67 is not above 67,
    // the next call needs its fade flag set to make the sprite step back.
    EXPECT_EQ(e.type86, sprite + (tick <= 15 && tick % 2 == 0 ? 1 : 0)) << "half-rate animation: " << tick;
  }
  EXPECT_EQ(e.act_life, 3);
  // Fading: at life 5 and below the sprite steps back while fading or above 67.
  const uint16_t sprite = e.type86;
  tick_smoke_puff(w, p, true);
  EXPECT_EQ(e.type86, sprite - 1);
  // Once life has run out, the tick hides the puff instead of freeing its slot here.
  e.act_life = -1;
  tick_smoke_puff(w, p, false);
  EXPECT_TRUE(e.flags & kEntHidden);

  e.f126 = 200;
  e.act_life = 10;
  e.flags &= ~kEntHidden;
  tick_smoke_puff(w, p, false);
  EXPECT_EQ(e.f126, 128) << "at most 128";
  // Below the cap the speed loses 4 per tick, from 80 to 76.
  e.f126 = 80;
  tick_smoke_puff(w, p, false);
  EXPECT_EQ(e.f126, 76);
  // Never below the ground.
  e.z = -5000;
  tick_smoke_puff(w, p, false);
  EXPECT_EQ(e.z, terrain_height_at(w.g.t.height, e.x, e.y));
}

// Models 0 and 3 have no row and give an empty optional. In the listed rows the state equals the
// model except for model 17, which uses 18.
TEST(SimCombatShot, SpellShotTable) {
  World w = make_test_world();
  install_test_sprite_sizes(w);
  EXPECT_FALSE(spawn_spell_shot(w, 3, kX, kY, kZ));
  EXPECT_FALSE(spawn_spell_shot(w, 0, kX, kY, kZ));
  struct Row {
    uint8_t model, state;
    uint16_t sprite;
    uint8_t params_row;
    int32_t life;
  };
  for (const Row& r : std::vector<Row>{{1, 1, 209, 2, 10}, {17, 18, 209, 2, 10}, {2, 2, 211, 1, 21}, {5, 5, 211, 1, 21},
                                        {4, 4, 210, 1, 21}, {7, 7, 213, 1, 21}, {11, 11, 281, 1, 21}}) {
    const Entity& e = thing(w.g, *spawn_spell_shot(w, r.model, kX, kY, kZ));
    EXPECT_EQ(e.class64, kClassShot);
    EXPECT_EQ(e.f70, r.state) << int{r.model};
    EXPECT_EQ(e.type86, r.sprite);
    EXPECT_EQ(e.type_row, r.params_row);
    EXPECT_EQ(e.act_life, r.life);
    EXPECT_EQ(e.f126, 384);
    EXPECT_EQ(e.f128, 384);
    const bool refit = r.model == 1 || r.model == 17;
    // Refit: the full size rounded down to even instead of half.
    EXPECT_EQ(e.f80, refit ? 4 * 209 + 8 : sprite_hx(r.sprite)) << int{r.model};
    EXPECT_EQ(e.f84, refit ? 6 * 209 + 12 : sprite_hz(r.sprite));
    EXPECT_EQ(e.f78, sprite_hz(r.sprite));
  }
}

TEST(SimCombatShot, SpawnLinksAndStamps) {
  World w = make_test_world();
  const uint16_t s = *spawn_shot(w, 12, 12, 0x00FF, 0x0100, -20, 384, 5, 1, 216);
  const Entity& e = thing(w.g, s);
  // x 0x00FF is column 0 and y 0x0100 is row 1, so the cell index is 1 * 256 + 0 = 256.
  EXPECT_EQ(w.g.map_entity[256], s);
  EXPECT_EQ(e.f140, 50);
  EXPECT_FALSE(e.flags & kEntMail);
  EXPECT_EQ(e.act_life, 5);
  EXPECT_EQ(e.z, -20);
  EXPECT_EQ(thing(w.g, *spawn_shot(w, 13, 13, 0, 0, 0, 384, 13, 0, 195)).f140, 0) << "keeps the allocator's mana";

  World uf = make_test_world({.game = GameId::vn1uf});
  // The same spawner picks another parameter row and sprite in vn1uf than in vn1.
  const Entity& wall = thing(uf.g, *spawn_wall_of_fire_shot(uf, 0, 0, 0));
  EXPECT_EQ(wall.type_row, 2);
  EXPECT_EQ(wall.type86, 76);
  const Entity& wall1 = thing(w.g, *spawn_wall_of_fire_shot(w, 0, 0, 0));
  EXPECT_EQ(wall1.type_row, 5);
  EXPECT_EQ(wall1.type86, 42);
  EXPECT_EQ(wall1.f70, 17);
  EXPECT_EQ(wall1.act_life, 21);
}

TEST(SimCombatShot, AimPointsAndLiftsAfterThePitch) {
  World w = make_test_world();
  const uint16_t s = *spawn_shot(w, 0, 0, 1000, 1000, 500, 384, 21, 5, 42);
  // The target lies directly below the shot, so the pitch is a quarter turn, 512. The lift of 40
  // then raises z from 500 to 540 without changing that pitch.
  aim_shot_at(w, s, {.owner = 77, .hit_class = 5, .hit_model = 0xFF, .target = 9, .tx = 1000, .ty = 1000, .tz = 0,
                     .strength = 1234, .payload_model = 3, .lift = 40});
  const Entity& e = thing(w.g, s);
  EXPECT_EQ(e.f32, 512) << "straight down";
  EXPECT_EQ(e.z, 540);
  EXPECT_EQ(e.id24, 77);
  EXPECT_EQ(e.f66, 5);
  EXPECT_EQ(e.f146, 9);
  EXPECT_EQ(e.f44, 1234);
  EXPECT_EQ(e.f68, kClassEffect);
  EXPECT_EQ(e.f69, 3);
  // The target height equals the lifted z, so the shot now flies level.
  aim_shot_at(w, s, {.tx = 2000, .ty = 1000, .tz = 540});
  EXPECT_EQ(e.f30, 512) << "toward +x";
  EXPECT_EQ(e.f32, 0);
}

// A full turn is 2048 units: heading 0 points to -y, 512 to +x and 1024 to +y. Pitch tilts
// downward and shortens the horizontal reach: at 256, an eighth of a turn, a range of 16384 splits
// into 11585 across and 11585 down.
TEST(SimCombatShot, Destinations) {
  struct Case {
    GameId game;
    uint8_t spell;
    uint16_t heading, pitch;
    int dx, dy, dz;  // from (20000, 30000, 1000); dz relative unless ground
    bool ground = false;
  };
  const std::vector<Case> cases = {
      {GameId::vn1, 0, 0, 0, 0, -16384, 0},
      {GameId::vn1, 0, 512, 0, 16384, 0, 0},
      {GameId::vn1, 3, 1024, 0, 0, 10240, 0},
      {GameId::vn1, 20, 0, 0, 0, -16384, 0},
      {GameId::vn1uf, 20, 0, 0, 0, -10240, 0},
      {GameId::vn1, 23, 0, 512, 0, 0, -16384},   // straight down: all drop
      {GameId::vn1, 0, 512, 256, 11585, 0, -11585},
      {GameId::vn1, 6, 512, 300, 4096, 0, 0, true},  // on the ground, pitch ignored
      {GameId::vn1, 16, 0, 0, 0, -4096, 0, true},
  };
  for (const Case& c : cases) {
    World w = make_test_world({.game = c.game, .ground = 4});
    const uint16_t s = *spawn_shot(w, 0, 0, 0, 0, 0, 384, 21, 5, 42);
    set_shot_destination(w, s, 20000, 30000, 1000, c.heading, c.pitch, c.spell);
    const Entity& e = thing(w.g, s);
    EXPECT_EQ(e.dest_x, static_cast<uint16_t>(20000 + c.dx)) << int{c.spell} << " " << c.heading;
    EXPECT_EQ(e.dest_y, static_cast<uint16_t>(30000 + c.dy)) << int{c.spell} << " " << c.heading;
    // Ground spells end at the terrain height, 4 * 32 = 128, whatever height the shot started
    // from.
    EXPECT_EQ(e.site_z, c.ground ? 4 * 32 : 1000 + c.dz) << int{c.spell} << " " << c.pitch;
  }
  // Spells without a destination stamp nothing.
  World w = make_test_world();
  const uint16_t s = *spawn_shot(w, 0, 0, 0, 0, 0, 384, 21, 5, 42);
  // The 7 is a marker that a stamp would overwrite.
  thing(w.g, s).dest_x = 7;
  set_shot_destination(w, s, 20000, 30000, 1000, 0, 0, 1);
  EXPECT_EQ(thing(w.g, s).dest_x, 7);
}

TEST(DISABLED_SimCombatShotChild, NoStamp) {
  World w = make_test_world();
  const uint16_t s = *spawn_shot(w, 0, 0, 0, 0, 0, 384, 21, 5, 42);
  thing(w.g, s).dest_x = 7;
  // Spell 0 normally stamps a destination, so a surviving 7 shows that the switch is off.
  set_shot_destination(w, s, 20000, 30000, 1000, 0, 0, 0);
  child_report(std::to_string(thing(w.g, s).dest_x));
}

TEST(SimCombatShot, DestinationStampBehindItsSwitch) {
  const auto r = run_child_test("DISABLED_SimCombatShotChild.NoStamp", {{"RUV_NO_VN1_BOLT_DEST_STAMP", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "7\n");
}

TEST(SimCombatShot, WizardIdentityAndBoltAllowance) {
  World w = make_test_world({.pool_slots = 50});
  const uint16_t vaskel = *ruv::test::add_test_vaskel(w, 0, 100, 100);
  const uint16_t rival = *spawn_test_thing(w, kClassWizard, 1, 0, 0);
  const uint16_t crab = *spawn_test_thing(w, kClassCreature, 5, 0, 0);
  EXPECT_TRUE(is_wizard_identity(w, vaskel));
  EXPECT_TRUE(is_wizard_identity(w, rival));
  EXPECT_FALSE(is_wizard_identity(w, crab));
  EXPECT_FALSE(is_wizard_identity(w, 0));
  EXPECT_FALSE(is_wizard_identity(w, 60)) << "outside the pool";
  // The same number 60 was refused just above; being a seat's tag is what makes it count.
  w.g.human_tag[0] = 60;
  EXPECT_TRUE(is_wizard_identity(w, 60)) << "a seat's tag needs no entity";

  // The allowance is the requested amount when the castle's f136 covers it, and otherwise 1. An
  // f136 equal to the request is enough: 44 allows 44, while 43 allows 1.
  EXPECT_EQ(castle_bolt_allowance(w, 3, 44), 1u) << "no castle";
  const uint16_t castle = *spawn_test_thing(w, kClassWizard, 2, 0, 0);
  w.g.castle_reg[3] = castle;
  thing(w.g, castle).f136 = 44;
  // 11 mod 8 is 3, so this finds the castle registered under 3.
  EXPECT_EQ(castle_bolt_allowance(w, 11, 44), 44u) << "wizard number taken mod 8";
  thing(w.g, castle).f136 = 43;
  EXPECT_EQ(castle_bolt_allowance(w, 3, 44), 1u);
  // Read as unsigned, -1 is the largest value and therefore covers the request.
  thing(w.g, castle).f136 = -1;
  EXPECT_EQ(castle_bolt_allowance(w, 3, 44), 44u) << "compared unsigned";
  w.g.castle_reg[3] = 999;
  EXPECT_EQ(castle_bolt_allowance(w, 3, 44), 1u) << "outside the pool";
}

// The aim is one 64-bit word. A shot that seizes its own slot gets the word rebuilt from its
// entity fields; otherwise the word passed in comes back unchanged.
TEST(SimCombatShot, AimKeptAfterSeizure) {
  World w = make_test_world();
  const uint16_t s = *spawn_test_thing(w, kClassShot, 0, 900, 900);
  Entity& e = thing(w.g, s);
  e.id24 = 0x1111;
  e.f146 = 0x2222;
  e.f66 = 0x33;
  e.f67 = 0x44;
  e.f84 = 0x5555;
  const uint64_t packed = 0x0123456789ABCDEFull;
  EXPECT_EQ(keep_aim_after_seize(w, s, static_cast<uint16_t>(s + 1), packed), packed);
  // From the lowest bits up, the word holds id24 (16 bits), f146 (16), f66 (8), f67 (8) and f84
  // (16). The distinct test digits show any swapped field at once.
  EXPECT_EQ(keep_aim_after_seize(w, s, s, packed), 0x5555443322221111ull);
  EXPECT_EQ(thing(w.g, s).x, 0) << "parked by the seizure";
}

}  // namespace

}  // namespace combat_spawn_test
