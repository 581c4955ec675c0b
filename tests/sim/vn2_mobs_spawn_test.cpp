/*
 * Checks the values a creature has right after it is spawned, before a tick runs. A table holds
 * the expected starting fields for each tested model, and one test spawns every row in a fresh
 * world and compares them. The other tests cover the per-model spawn counter, the spawns that are
 * refused, the linked tail pieces, a sprite table that is too short, and environment switches. The
 * counter ties several of them together: a new creature takes its sequence number from it, so a
 * test that needs a certain number sets the counter first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/vn2/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_mobs_spawn_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

// The middle of cell (40, 40): 40 * 256 + 128 = 10368.
constexpr uint16_t kX = 40 * 256 + 128, kY = 40 * 256 + 128;
constexpr int16_t kZ = ruv::test::kVn2TestGround * 32;
// Marks a table row whose sprite is not compared.
constexpr uint16_t kAnySprite = 0xFFFF;

// One row of expected values for a model's first creature, whose sequence number is 0. A later
// creature of the same model can differ in f58.
struct StartCase {
  uint8_t model;
  uint8_t state;
  uint32_t life;
  int32_t f140;
  int16_t speed, fast, slow;
  uint8_t type_row;
  uint16_t sprite;
  uint16_t f80, f82, f84;
  int16_t f58;  // of the first creature of the model
};

// The test world's sprite i measures (2i + 64, 4i + 128): set_vn2_sprite gives f80 = i + 32 and
// f84 = 2i + 64.
const std::vector<StartCase>& start_cases() {
  // Sprite-sized rows take half of each measure: sprite 40 measures (144, 288), so model 0 expects
  // 72, 72 and 144. Rows such as model 12 expect fixed extents instead: sprite 221 would give 253,
  // not 128.
  static const std::vector<StartCase> cases = {
      {0, 1, 4000, 140, 30, 80, 16, 71, 40, 72, 72, 144, 34},  // f140 = f136 / 32 after the tail
      {1, 9, 600, 300, 18, 54, 18, 98, 238, 270, 270, 540, 33},
      {2, 17, 3000, 1500, 32, 64, 30, 73, 3, 128, 128, 128, 34},
      {3, 25, 9000, 2250, 30, 64, 16, 74, 88, 144, 144, 288, 34},  // 60% of entry 88's (240, 480)
      {4, 33, 1000, 500, 30, 30, 0, 75, 0, 128, 128, 256, 34},
      {9, 72, 1000, 500, 20, 20, 0, 80, 220, 128, 128, 128, 29},
      {12, 97, 1000, 0, 24, 54, 24, 101, 221, 128, 128, 128, 64},
      {13, 105, 1000, 0, 18, 54, 18, 100, kAnySprite, 128, 128, 128, 64},
      {14, 113, 1000, 0, 18, 54, 18, 100, 219, 128, 128, 128, 64},
      {15, 121, 1000, 0, 30, 30, 0, 83, 0, 128, 128, 128, 19},
      {16, 129, 60000, 30000, 60, 60, 20, 84, 207, 128, 128, 128, 64},
      {17, 137, 10000, 5000, 68, 68, 20, 85, 285, 128, 128, 128, 64},
      {18, 147, 36000, 18000, 10, 10, 6, 86, 286, 512, 512, 512, 64},
      {19, 153, 600, 300, 76, 76, 8, 88, 287, 85, 85, 51, 39},
      {20, 161, 5500, 2750, 32, 32, 20, 89, 288, 384, 384, 512, 64},
      {21, 169, 1000, 1000, 0, 96, 0, 96, 311, 128, 128, 128, 64},
      {23, 184, 10000, 100, 24, 24, 14, 91, 289, 384, 384, 384, 64},
      {24, 193, 16000, 8000, 24, 80, 24, 102, 335, 256, 256, 640, 64},
      {25, 201, 7500, 3750, 60, 60, 20, 92, 290, 384, 384, 384, 64},
      {26, 209, 4400, 2200, 25, 25, 25, 99, 318, 256, 256, 384, 64},
      {28, 225, 8000, 4000, 92, 120, 64, 93, 292, 85, 85, 42, 64},
  };
  return cases;
}

TEST(SimVn2MobsSpawn, StartingValuesByModel) {
  // Each row needs its own world, since the checks on f63, f58 and the counter hold only for a
  // model's first spawn.
  for (const StartCase& c : start_cases()) {
    World w = make_vn2_test_world();
    const std::optional<uint16_t> slot = spawn_vn2_mob(w, c.model, kX, kY, kZ);
    ASSERT_TRUE(slot) << int{c.model};
    const Entity& e = thing(w.g, *slot);
    const std::string what = "model " + std::to_string(c.model);
    EXPECT_EQ(e.class64, kClassCreature) << what;
    EXPECT_EQ(e.model65, c.model) << what;
    EXPECT_EQ(e.f70, c.state) << what;
    EXPECT_EQ(e.max_life, c.life) << what;
    EXPECT_EQ(e.act_life, static_cast<int32_t>(c.life)) << what;
    EXPECT_EQ(e.f140, c.f140) << what;
    EXPECT_EQ(e.f126, c.speed) << what;
    EXPECT_EQ(e.f128, c.fast) << what;
    EXPECT_EQ(e.f130, c.slow) << what;
    EXPECT_EQ(e.type_row, c.type_row) << what;
    if (c.sprite != kAnySprite) {
      EXPECT_EQ(e.type86, c.sprite) << what;
    }
    EXPECT_EQ(e.f80, c.f80) << what;
    EXPECT_EQ(e.f82, c.f82) << what;
    EXPECT_EQ(e.f84, c.f84) << what;
    EXPECT_EQ(e.f58, c.f58) << what;
    EXPECT_EQ(e.f63, 0) << what;
    EXPECT_EQ(e.f28, 1) << what;
    EXPECT_EQ(w.g.vn2_spawn_ord[c.model], 1) << what;
    // Model 23 starts at 8192 whatever height the caller passes.
    EXPECT_EQ(e.z, c.model == 23 ? 8192 : kZ) << what;
    EXPECT_EQ(e.f66, 3) << what;
    EXPECT_EQ(e.f67, c.model == 2 || c.model == 19 ? 0 : 255) << what;
    EXPECT_EQ(e.f56, c.model == 0 || c.model == 3 ? 96 : 0) << what;
    // The OR is 0 only when all three fields are 0. For the other models just the equality of f30
    // and f34 is checked, not their value.
    if (c.model == 1 || c.model == 15) {
      EXPECT_EQ(e.f30 | e.f32 | e.f34, 0) << what;
    } else {
      EXPECT_EQ(e.f30, e.f34) << what;
    }
  }
}

// The pool is enlarged because all the cases spawn into one world and nothing is freed; each model
// 0 also brings its tail.
TEST(SimVn2MobsSpawn, SequenceNumbersWrapAndStagger) {
  World w = make_vn2_test_world({.pool_slots = 200});
  struct Case {
    uint8_t model, count_before;
    int16_t f58;
  };
  // The expected f58 is the model's first value less a remainder of the count. For model 2, count
  // 29 gives 34 - 29 = 5 and count 30 is back at 34; for model 0, 255 leaves 15 by 30, so 19.
  // Model 16 stays at 64 even at count 200.
  for (const Case c : std::vector<Case>{{0, 255, 34 - 15}, {0, 0, 34}, {2, 29, 34 - 29}, {2, 30, 34}, {19, 40, 39 - 5},
                                        {15, 14, 5}, {9, 24, 5}, {16, 200, 64}}) {
    w.g.vn2_spawn_ord[c.model] = c.count_before;
    const std::optional<uint16_t> slot = spawn_vn2_mob(w, c.model, kX, kY, kZ);
    ASSERT_TRUE(slot);
    EXPECT_EQ(thing(w.g, *slot).f63, c.count_before) << int{c.model};
    EXPECT_EQ(thing(w.g, *slot).f58, c.f58) << int{c.model};
    // The counter is 8 bits wide, so 255 goes to 0. Without the cast the expected value would be
    // the int 256.
    EXPECT_EQ(w.g.vn2_spawn_ord[c.model], static_cast<uint8_t>(c.count_before + 1)) << int{c.model};
  }
}

TEST(SimVn2MobsSpawn, RefusalsTakeNoSlot) {
  {
    // The flag stops model 2 before it spends a sequence number, while model 19 still spawns in
    // the same world.
    World w = make_vn2_test_world();
    w.g.vn2_night_shade = 1;
    EXPECT_FALSE(spawn_vn2_mob_m2(w, kX, kY, kZ));
    EXPECT_EQ(w.g.vn2_spawn_ord[2], 0);
    EXPECT_TRUE(spawn_vn2_mob_m19(w, kX, kY, kZ));
  }
  // A full model 0 is a head and 16 tail pieces, 17 slots, yet 16 free slots are enough for it to
  // be built. It then uses them all, and with 15 it is refused and takes none.
  for (const auto& [free_slots, built] : std::vector<std::pair<size_t, bool>>{{15, false}, {16, true}}) {
    World w = make_vn2_test_world();
    while (w.g.free.size() > free_slots) ASSERT_TRUE(spawn_test_thing(w, kClassScenery, 0, kX, kY));
    EXPECT_EQ(spawn_vn2_mob_m0(w, kX, kY, kZ).has_value(), built) << free_slots;
    EXPECT_EQ(w.g.free.size(), built ? 0u : free_slots) << free_slots;
  }
  {
    World w = make_vn2_test_world();
    // Fills the pool: the loop ends when a spawn returns no slot.
    while (spawn_test_thing(w, kClassScenery, 0, kX, kY)) {
    }
    for (const StartCase& c : start_cases()) EXPECT_FALSE(spawn_vn2_mob(w, c.model, kX, kY, kZ)) << int{c.model};
    // A refusal for want of a slot leaves every counter at 0, unlike the model 9 case below.
    EXPECT_EQ(w.g.vn2_spawn_ord, (std::array<uint8_t, 32>{}));
  }
  {
    // A model 9 on water is made, then freed; its sequence number is spent.
    World w = make_vn2_test_world();
    const size_t free_before = w.g.free.size();
    EXPECT_FALSE(spawn_vn2_mob_m9(w, 5 * 256, 5 * 256));
    EXPECT_EQ(w.g.free.size(), free_before);
    EXPECT_EQ(w.g.vn2_spawn_ord[9], 1);
  }
}

TEST(SimVn2MobsSpawn, TailsFollowTheirHead) {
  // The wide tail is model 3's, with sprites from 89 and scaled extents; the other is model 0's,
  // with sprites from 19.
  for (const bool wide : {false, true}) {
    World w = make_vn2_test_world();
    const std::optional<uint16_t> head = spawn_vn2_mob(w, wide ? 3 : 0, kX, kY, kZ);
    ASSERT_TRUE(head);
    uint16_t previous = *head;
    // Walks the chain from the head by f54, checking that f52 links each piece back to the one
    // before it. An f54 of 0 ends the chain.
    for (uint16_t k = 0; k < 16; ++k) {
      const uint16_t t = thing(w.g, previous).f54;
      ASSERT_NE(t, 0) << k;
      const Entity& s = thing(w.g, t);
      const uint16_t sprite = static_cast<uint16_t>((wide ? 89 : 19) + k);
      EXPECT_EQ(s.f70, 232);
      EXPECT_EQ(s.f52, previous);
      EXPECT_EQ(s.f63, k);
      EXPECT_EQ(s.type86, sprite);
      EXPECT_EQ(s.x, kX);
      EXPECT_EQ(s.z, kZ);
      EXPECT_EQ(s.act_life, static_cast<int32_t>(s.max_life));
      if (wide) {
        // Whole-number division at each step: sprite 89 is 242 wide, and 242 * 65 / 100 = 157.
        const uint16_t width = static_cast<uint16_t>((2 * sprite + 64) * 65 / 100);
        EXPECT_EQ(s.f80, width);
        EXPECT_EQ(s.f84, (4 * sprite + 128) * 65 / 100);
        EXPECT_EQ(s.f140, 4500 / 32);
        // f56 is the distance a piece keeps behind the one it follows. The first wide piece hangs
        // further back: 157 * 125 / 100 = 196.
        EXPECT_EQ(s.f56, k == 0 ? width * 125 / 100 : width);
      } else {
        EXPECT_EQ(s.f80, sprite + 32);
        EXPECT_EQ(s.f56, sprite + 32);
      }
      previous = t;
    }
    EXPECT_EQ(thing(w.g, previous).f54, 0);
  }
}

TEST(SimVn2MobsSpawn, ShortSpriteTableGivesBuiltInExtents) {
  World w = make_vn2_test_world();
  // Leaves entries 0 to 87, so model 3's sprite 88 is the first one past the end.
  w.g.assets.vn2_sprite_sizes.resize(88);
  const std::optional<uint16_t> slot = spawn_vn2_mob_m3(w, kX, kY, kZ);
  ASSERT_TRUE(slot);
  EXPECT_EQ(thing(w.g, *slot).f80, 0);
  EXPECT_EQ(thing(w.g, *slot).f82, 0);
  EXPECT_EQ(thing(w.g, *slot).f84, 108);
}

// Runs both in this process and in the child, so the two reports compare directly. f26 is reduced
// to zero or nonzero.
std::string switched_fields() {
  World w = make_vn2_test_world();
  std::string out;
  for (const uint8_t model : {1, 2, 4, 13}) {
    const Entity& e = thing(w.g, *spawn_vn2_mob(w, model, kX, kY, kZ));
    out += std::to_string(e.f56) + "/" + std::to_string(e.f66) + "/" + std::to_string(e.f26 != 0 ? 1 : 0) + " ";
  }
  return out;
}

// The DISABLED_ prefix keeps this out of a normal run; the Switches test starts it by name in a
// child process with one switch set.
TEST(DISABLED_SimVn2MobsSpawnChild, SwitchedFields) { child_report(switched_fields()); }

TEST(SimVn2MobsSpawn, Switches) {
  // f56 / f66 / f26 seeded, for models 1, 2, 4 and 13 (slots 1..4 but model 4's is nonzero).
  EXPECT_EQ(switched_fields(), "0/3/1 0/3/1 0/3/1 0/3/1 ");
  // Each switch must change only its own field: the first gives model 2 an f56 of 1, the second
  // turns f66 to 255 for all but model 2, and the third clears model 4's f26.
  for (const auto& [name, want] : std::vector<std::pair<std::string, std::string>>{
           {"RUV_NO_VN2_CLASS5_W36", "0/3/1 1/3/1 0/3/1 0/3/1 "},
           {"RUV_NO_VN2_C5_XTYPE3", "0/255/1 0/3/1 0/255/1 0/255/1 "},
           {"RUV_NO_VN2_ARCHER_10_SEED", "0/3/1 0/3/1 0/3/0 0/3/1 "}}) {
    const auto r = run_child_test("DISABLED_SimVn2MobsSpawnChild.SwitchedFields", {{name, "1"}});
    EXPECT_EQ(r.exit_code, 0) << name;
    EXPECT_EQ(r.out, want + "\n") << name;
  }
}

}  // namespace

}  // namespace vn2_mobs_spawn_test
