/*
 * Checks the state that creatures, chains of segments, wizard things and scenery have right after
 * they are spawned, before they take a tick. Tests build a fresh world, spawn at or near one fixed
 * point and compare the fields with literal rows or with values recomputed through the same random
 * step. Those expectations depend on the slot taken and on the spawn count so far, so the order of
 * spawns within a world matters. Rules behind an environment switch are checked by running a
 * disabled twin test in a child process and comparing the text it reports.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace mobs_test {

namespace {

using namespace ruv::sim;
using ruv::test::check_pool_invariants;
using ruv::test::child_report;
using ruv::test::install_test_sprite_sizes;
using ruv::test::make_test_world;
using ruv::test::run_child_test;

// Both have a part inside the cell (0x21 and 0x45), so a thing snapped to a cell corner cannot
// pass for one left in place.
constexpr uint16_t kX = 0x4321, kY = 0x2345;
// Well above the test ground, so a thing put on the ground is told apart from one that keeps the
// height asked for.
constexpr int16_t kZ = 700;

// One step of the random word, wrapping at 32 bits. It is written out here so that the expected
// draws do not come from the code under test.
uint32_t step(uint32_t r) { return r * 9377u + 9439u; }

// What one single-slot creature must hold after spawning. Models 0, 3 and 6 have no row because
// they build chains, which SegmentedCreatures checks.
struct SpawnRow {
  uint16_t model;
  uint32_t life;
  uint8_t state, params_row;
  int16_t speed, cruise, bonus;
  uint16_t strength;
  int32_t mana, capacity;
  uint16_t sprite;
  int16_t awake;
  int16_t timer;  // the first slot is 1
};

TEST(SimMobsSpawn, EveryModelsRow) {
  const std::vector<SpawnRow> rows = {
      {1, 2000, 7, 13, 50, 100, 16, 100, 1000, 0, 86, 31, 1},
      {2, 3000, 13, 14, 35, 70, 30, 350, 1500, 0, 3, 34, 1},
      {4, 1000, 25, 16, 30, 30, 0, 500, 500, 0, 0, 34, 1},
      {5, 5000, 31, 17, 30, 30, 3, 500, 500, 12000, 185, 34, 1},
      {7, 2000, 43, 19, 20, 20, 3, 500, 1000, 0, 199, 64, 1},
      {8, 10000, 49, 20, 40, 40, 20, 1000, 5000, 0, 47, 64, 1},
      {9, 1000, 54, 21, 20, 20, 0, 500, 500, 0, 220, 29, 30},
      {10, 2000, 61, 22, 60, 60, 20, 500, 1000, 0, 208, 64, 1},
      {11, 20000, 66, 23, 60, 60, 20, 500, 10000, 20000, 200, 64, 0},
      {12, 1000, 73, 10, 40, 40, 20, 500, 0, 0, 221, 64, 2},
      {13, 1000, 79, 10, 40, 40, 20, 500, 0, 0, 0, 64, 2},  // sprite by draw, below
      {14, 1000, 85, 10, 40, 40, 20, 500, 0, 0, 219, 64, 2},
      {15, 1000, 91, 24, 30, 30, 0, 500, 0, 0, 0, 19, 1},
      {16, 100000, 97, 25, 60, 60, 20, 500, 50000, 0, 207, 64, 0},
  };
  for (const SpawnRow& r : rows) {
    // A new world for each row keeps the slot at 1, the spawn count at 0 and the random word at
    // its start; the timer, awake and heading values rest on all three.
    World w = make_test_world({.ground = 1});
    install_test_sprite_sizes(w);
    const std::optional<uint16_t> made = spawn_vn1_creature(w, r.model, kX, kY, kZ);
    ASSERT_TRUE(made) << r.model;
    ASSERT_EQ(*made, 1);
    const Entity& e = thing(w.g, *made);
    SCOPED_TRACE("model " + std::to_string(r.model));
    EXPECT_EQ(e.class64, kClassCreature);
    EXPECT_EQ(e.model65, r.model);
    EXPECT_EQ(e.f70, r.state);
    EXPECT_EQ(e.max_life, r.life);
    EXPECT_EQ(e.act_life, static_cast<int32_t>(r.life));
    EXPECT_EQ(e.type_row, r.params_row);
    EXPECT_EQ(e.f126, r.speed);
    EXPECT_EQ(e.f128, r.cruise);
    EXPECT_EQ(e.f130, r.bonus);
    EXPECT_EQ(e.f44, r.strength);
    EXPECT_EQ(e.f140, r.mana);
    EXPECT_EQ(e.f136, r.capacity);
    EXPECT_EQ(e.f58, r.awake);
    EXPECT_EQ(e.f26, r.timer);
    EXPECT_EQ(e.f66, kClassWizard);
    EXPECT_EQ(e.f67, r.model == 2 ? 0 : 0xFF);
    EXPECT_EQ(e.f28, 1);
    EXPECT_EQ(e.f63, 0);
    EXPECT_EQ(w.g.spawn_count[r.model], 1);
    // The entity's own word starts at 12345 plus its slot, here 12346, and the first step gives
    // 115777881.
    const uint32_t first = step(12346u);
    // The low 11 bits of the draw less one: 345 - 1 = 344 here. A draw of 0 would wrap to 65535,
    // which is why the cast to 16 bits is needed.
    uint16_t heading = static_cast<uint16_t>((first & 2047u) - 1u);
    if (r.model == 1 || r.model == 15) heading = 0;
    // Model 9 takes a remainder instead of a mask: 115777881 % 2098 = 1849, so the heading is
    // 1848.
    if (r.model == 9) heading = static_cast<uint16_t>(first % 2098u - 1u);
    EXPECT_EQ(e.f30, heading);
    EXPECT_EQ(e.f32, heading);
    EXPECT_EQ(e.f34, heading);
    // Model 13 picks its sprite with the second draw, after the heading: 3317440984 % 7 = 4, which
    // gives 218.
    const uint16_t sprite = r.model == 13 ? (step(first) % 7u >= 4 ? 218 : 217) : r.sprite;
    EXPECT_EQ(e.type86, sprite);
    // The test sizes are computed from the sprite number, so these sums also show which sprite was
    // measured: sprite 86 gives 264 here and, for model 1, a box of 176. The other models have a
    // fixed box of 128.
    EXPECT_EQ(e.f78, 3 * sprite + 6);
    EXPECT_EQ(e.f80, r.model == 1 ? 2 * sprite + 4 : 128);
    EXPECT_EQ(e.f84, r.model == 1 ? 3 * sprite + 6 : 128);
    EXPECT_EQ(e.z, r.model == 9 ? 32 : kZ) << "a Skeleton stands on the ground";
    EXPECT_EQ((e.flags & 0x20000u) != 0, r.model == 15);
    EXPECT_EQ(w.g.map_entity[map_cell_of(kX, kY)], *made);
  }
  World w = make_test_world();
  // A model past the last one is refused before a slot is taken; the free list is one shorter than
  // the pool because slot 0 is not handed out.
  EXPECT_FALSE(spawn_vn1_creature(w, 17, kX, kY, kZ));
  EXPECT_EQ(w.g.free.size(), w.g.ent.size() - 1) << "nothing taken";
  // A pool of one slot holds just slot 0, so a valid model fails too.
  World full = make_test_world({.pool_slots = 1});
  EXPECT_FALSE(spawn_vn1_creature(full, 5, kX, kY, kZ));
}

TEST(SimMobsSpawn, TrollsByParityAndCounters) {
  World w = make_test_world();
  const Entity& a = thing(w.g, *spawn_vn1_creature(w, 7, kX, kY, kZ));
  // The count before each spawn decides the variant: 0 is even and gives the plain Troll, 1 is odd
  // and gives double life and mana with another sprite. The reference to the first stays in use,
  // so entity storage must not move during a spawn.
  const Entity& b = thing(w.g, *spawn_vn1_creature(w, 7, kX, kY, kZ));
  EXPECT_EQ(a.max_life, 2000u);
  EXPECT_EQ(b.max_life, 4000u);
  EXPECT_EQ(a.f140, 1000);
  EXPECT_EQ(b.f140, 2000);
  EXPECT_EQ(a.type86, 199);
  EXPECT_EQ(b.type86, 85);
  EXPECT_EQ(a.f71, 2);
  EXPECT_EQ(b.f71, 1);
  EXPECT_EQ(b.f63, 1);
  // Counters wrap at 256; the awake countdown follows the count.
  w.g.spawn_count[2] = 255;
  const Entity& bee = thing(w.g, *spawn_vn1_creature(w, 2, kX, kY, kZ));
  EXPECT_EQ(bee.f63, 255);
  // 255 % 30 is 15, so the countdown is 30 - 15 + 4 = 19; a count of 0 gives 34.
  EXPECT_EQ(bee.f58, 30 - 255 % 30 + 4);
  EXPECT_EQ(w.g.spawn_count[2], 0);
  EXPECT_EQ(w.g.rand, 12345u) << "spawning steps only the new entity's word";
}

struct Chain {
  uint16_t head = 0;
  std::vector<uint16_t> segments;
};

// Follows f54 from the head until a 0 link and lists the segments in that order, without the head.
// Links that form a loop would never end it.
Chain chain_of(const World& w, uint16_t head) {
  Chain c{head, {}};
  for (uint16_t s = thing(w.g, head).f54; s != 0; s = thing(w.g, s).f54) c.segments.push_back(s);
  return c;
}

TEST(SimMobsSpawn, SegmentedCreatures) {
  World w = make_test_world();
  install_test_sprite_sizes(w);
  const Chain dragon = chain_of(w, *spawn_vn1_creature(w, 0, kX, kY, kZ));
  ASSERT_EQ(dragon.segments.size(), 16u);
  const Entity& head = thing(w.g, dragon.head);
  EXPECT_EQ(head.f70, 1);
  EXPECT_EQ(head.max_life, 9000u);
  EXPECT_EQ(head.act_life, 9000);
  EXPECT_EQ(head.f140, 140);
  EXPECT_EQ(head.f136, 4500);
  EXPECT_EQ(head.f56, 96);
  EXPECT_EQ(head.f58, 30 + 4);
  EXPECT_EQ(head.type86, 40);
  EXPECT_EQ(head.type_row, 12);
  // Walks the chain with the slot before, since f52 must lead back along the same path that f54
  // leads forward.
  uint16_t prev = dragon.head;
  for (size_t i = 0; i < dragon.segments.size(); ++i) {
    const Entity& s = thing(w.g, dragon.segments[i]);
    EXPECT_EQ(s.f70, 120);
    EXPECT_EQ(s.f52, prev);
    // The large value sits on the first segment and the head has 140; the Worm below has them the
    // other way round.
    EXPECT_EQ(s.f140, i == 0 ? 2250 : 140) << i;
    EXPECT_EQ(s.type86, 19 + i);
    EXPECT_EQ(s.f63, i);
    // f56 is the distance at which a segment trails the one ahead of it, here equal to its own
    // box.
    EXPECT_EQ(s.f56, s.f80);
    EXPECT_EQ(s.act_life, 9000);
    EXPECT_EQ(s.id24, dragon.head) << "a copy of the head";
    EXPECT_TRUE(s.flags & kEntLinked);
    prev = dragon.segments[i];
  }
  const Chain worm = chain_of(w, *spawn_vn1_creature(w, 3, kX, kY, kZ));
  ASSERT_EQ(worm.segments.size(), 16u);
  EXPECT_EQ(thing(w.g, worm.head).f140, 2250);
  EXPECT_EQ(thing(w.g, worm.segments[0]).f140, 140);
  EXPECT_EQ(thing(w.g, worm.segments[15]).type86, 89 + 15);
  EXPECT_EQ(thing(w.g, worm.head).f70, 19);

  const Chain kraken = chain_of(w, *spawn_vn1_creature(w, 6, kX, kY, kZ));
  ASSERT_EQ(kraken.segments.size(), 2u);
  const Entity& kh = thing(w.g, kraken.head);
  EXPECT_EQ(kh.f140, 1500);
  EXPECT_EQ(kh.f58, 64);
  EXPECT_EQ(kh.f56, 96);
  EXPECT_EQ(kh.f70, 37);
  EXPECT_EQ(thing(w.g, kraken.segments[0]).type86, 50);
  EXPECT_EQ(thing(w.g, kraken.segments[1]).type86, 193);
  EXPECT_EQ(thing(w.g, kraken.segments[1]).f140, 1500);
  // The last Kraken segment trails at four times its box, unlike the Dragon's segments.
  EXPECT_EQ(thing(w.g, kraken.segments[1]).f56, 4 * thing(w.g, kraken.segments[1]).f80);
  EXPECT_EQ(check_pool_invariants(w.g), "");
}

TEST(SimMobsSpawn, ChainsInSmallPools) {
  // 39 free slots: two Dragons of 17, then fewer than 16 free.
  World w = make_test_world({.pool_slots = 40});
  ASSERT_TRUE(spawn_vn1_creature(w, 0, kX, kY, kZ));
  ASSERT_TRUE(spawn_vn1_creature(w, 0, kX, kY, kZ));
  EXPECT_EQ(w.g.free.size(), 5u);
  EXPECT_FALSE(spawn_vn1_creature(w, 0, kX, kY, kZ));
  // A Kraken needs just 3 slots and 5 are free, yet it falls under the same limit of 16 as the
  // Dragon.
  EXPECT_FALSE(spawn_vn1_creature(w, 6, kX, kY, kZ));
  EXPECT_EQ(w.g.free.size(), 5u) << "refused before taking a slot";
  // The Worm starts anyway and keeps a shorter chain.
  const uint16_t worm = *spawn_vn1_creature(w, 3, kX, kY, kZ);
  // The 5 slots left become a head and 4 segments, so a Worm's chain length must be read from its
  // links and not taken as 16.
  EXPECT_EQ(chain_of(w, worm).segments.size(), 4u);
  EXPECT_TRUE(thing(w.g, worm).flags & kEntLinked);
  EXPECT_EQ(check_pool_invariants(w.g), "");
}

// The DISABLED_ prefix keeps this out of a normal run; the test below starts it by name in a child
// process with the switch set.
TEST(DISABLED_SimMobsSpawnChild, KrakenHead) {
  World w = make_test_world();
  child_report(std::to_string(thing(w.g, *spawn_vn1_creature(w, 6, kX, kY, kZ)).f56));
}

TEST(SimMobsSpawn, KrakenHeadLinkBehindItsSwitch) {
  const auto r = run_child_test("DISABLED_SimMobsSpawnChild.KrakenHead", {{"RUV_NO_VN1_KRAKEN_HEAD_F56", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  // Without the switch the head's f56 is 96, as SegmentedCreatures expects.
  EXPECT_EQ(r.out, "0\n");
}

TEST(SimMobsSpawn, WizardThings) {
  World w = make_test_world();
  install_test_sprite_sizes(w);
  // Heights cycle through 0, 9, 18, 27 and 36, and 256 % 5 = 1 shifts the pattern by one from row
  // to row, so neighbouring cells differ.
  for (size_t i = 0; i < kPlaneBytes; ++i) w.g.t.height[i] = static_cast<uint8_t>(i % 5 * 9);
  const Entity& vaskel = thing(w.g, *spawn_vn1_wizard_thing(w, 0, kX, kY, kZ));
  EXPECT_EQ(vaskel.f70, 0);
  EXPECT_EQ(vaskel.act_life, 10000);
  EXPECT_EQ(vaskel.f128, 80);
  EXPECT_EQ(vaskel.f28, 29);
  EXPECT_EQ(vaskel.type_row, 7);
  EXPECT_EQ(vaskel.type86, 44);
  EXPECT_EQ(vaskel.frames89, 1);
  EXPECT_EQ(vaskel.f80, 2 * 44 + 4);
  const uint16_t wizard = *spawn_vn1_wizard_thing(w, 1, kX, kY, kZ);
  EXPECT_EQ(thing(w.g, wizard).id24, wizard);
  EXPECT_EQ(thing(w.g, wizard).type_row, 8);
  // Column 0x44 and row 0x23 differ in parity: one column right, on the corner, at the ground.
  const Entity& castle = thing(w.g, *spawn_vn1_wizard_thing(w, 2, 0x4421, kY, kZ));
  // The expected height is read at the point asked for, not at the corner the castle moves to; on
  // this uneven ground the two may differ.
  const auto ground = static_cast<int16_t>(terrain_height_at(w.g.t.height, 0x4421, kY));
  EXPECT_EQ(castle.x, 0x45 * 256);
  EXPECT_EQ(castle.y, 0x2300);
  EXPECT_EQ(castle.z, ground);
  EXPECT_EQ(castle.site_z, ground);
  EXPECT_EQ(castle.dest_x, castle.x);
  EXPECT_EQ(castle.act_life, 40000);
  EXPECT_EQ(castle.f28, 33);
  EXPECT_EQ(castle.type86, 177);
  const Entity& balloon = thing(w.g, *spawn_vn1_wizard_thing(w, 3, kX, kY, kZ));
  EXPECT_EQ(balloon.f70, 7);
  EXPECT_EQ(balloon.f126, 48);
  EXPECT_EQ(balloon.f136, 10000);
  EXPECT_EQ(balloon.type86, 169);
  EXPECT_FALSE(spawn_vn1_wizard_thing(w, 4, kX, kY, kZ));
}

// Spawns 40 trees and returns one word per tree: its sprite, then "+" if its random word stands
// exactly four draws on. Text is used so that a child process can report the same result.
std::string trees(GameId game) {
  World w = make_test_world({.game = game});
  std::string out;
  for (int i = 0; i < 40; ++i) {
    const uint16_t s = *spawn_vn1_scenery(w, 0, kX, kY, kZ);
    const Entity& e = thing(w.g, s);
    // The second and third draws place the tree, each giving an offset from -32 to 31. For slot 1
    // the second draw ends in 24 under the mask, so x is 8 less than kX.
    const uint32_t r2 = step(step(12345u + s)), r3 = step(r2);
    if (e.x != static_cast<uint16_t>(kX + (r2 & 63u) - 32u) || e.y != static_cast<uint16_t>(kY + (r3 & 63u) - 32u))
      out += "misplaced ";
    out += std::to_string(e.type86) + (e.rand == step(r3) ? "+" : "") + " ";
  }
  return out;
}

TEST(DISABLED_SimMobsSceneryChild, Trees) { child_report(trees(GameId::vn1uf)); }

TEST(SimMobsSpawn, SceneryAndTrees) {
  World w = make_test_world();
  install_test_sprite_sizes(w);
  struct Row {
    uint16_t model;
    uint8_t state;
    uint16_t sprite;
    uint16_t box;
    bool hittable;
  };
  for (const Row& r : std::vector<Row>{{1, 3, 79, 2 * 79 + 4, false},
                                       {2, 6, 39, 1024, false},
                                       {3, 9, 270, 2 * 270 + 4, false},
                                       {4, 12, 48, 2 * 48 + 4, true},
                                       {5, 15, 48, 2 * 48 + 4, true}}) {
    const uint16_t s = *spawn_vn1_scenery(w, r.model, kX, kY, kZ);
    const Entity& e = thing(w.g, s);
    EXPECT_EQ(e.class64, kClassScenery);
    EXPECT_EQ(e.f70, r.state) << r.model;
    EXPECT_EQ(e.type86, r.sprite);
    EXPECT_EQ(e.f80, r.box);
    // The starting timer depends on the slot, so things spawned one after another do not share the
    // same value.
    EXPECT_EQ(e.f26, s % 11);
    EXPECT_EQ((e.flags & kEntMail) != 0, r.hittable);
    EXPECT_EQ(e.act_life, 300);
  }
  EXPECT_FALSE(spawn_vn1_scenery(w, 6, kX, kY, kZ));
  // First game: sprite 83 or 84 from a fourth draw; expansion: always 83 and one draw fewer.
  const std::string vn1 = trees(GameId::vn1);
  EXPECT_EQ(vn1.find("misplaced"), std::string::npos);
  // Finding 84 shows that the sprite really varies; a spawn that ignored the draw and kept 83
  // would pass the other checks.
  EXPECT_NE(vn1.find("84+"), std::string::npos);
  EXPECT_EQ(std::count(vn1.begin(), vn1.end(), '+'), 40) << "four draws per tree";
  const std::string uf = trees(GameId::vn1uf);
  EXPECT_EQ(uf.find("84"), std::string::npos);
  EXPECT_EQ(uf.find("misplaced"), std::string::npos);
  // The expansion's trees stop after the third draw, so none may carry the mark, though they are
  // placed by the same two draws.
  EXPECT_EQ(std::count(uf.begin(), uf.end(), '+'), 0);
  const auto r = run_child_test("DISABLED_SimMobsSceneryChild.Trees", {{"RUV_NO_VN1UF_TREE_CTOR", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("84+"), std::string::npos) << "with the switch set the expansion draws the sprite";
}

}  // namespace

}  // namespace mobs_test
