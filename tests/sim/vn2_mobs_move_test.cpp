/*
 * Checks the routines that move one creature, calling each directly on a small world instead of
 * ticking it. A test places a creature by type row, writes the entity fields the routine reads,
 * calls it, and compares the fields it left behind. The type row decides which tiles are barred,
 * the clearance and fall speed, and whether being boxed in kills. Setting a sprite fills f80, f82
 * and f84, the same fields the footprint probe reads as reach and height, so those tests cover two
 * ends of one path. Behaviour that depends on an environment switch is rendered to a string and
 * compared with a child process's output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/vn2/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_mobs_move_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::run_child_test;

// Cells are 256 units wide, so an offset of 0 to 255 stays inside the cell: at_cell(40, 128) is
// 10368, the middle of cell 40.
constexpr uint16_t at_cell(int cell, int offset) { return static_cast<uint16_t>(cell * 256 + offset); }
constexpr int16_t kGroundZ = ruv::test::kVn2TestGround * 32;

TEST(SimVn2MobsMove, TypeTableBlocks) {
  EXPECT_EQ(vn2_mob_type_row(59), (MobTypeRow{-1, -1, 0, 56, 5, 22, 5, 1792, 0, -4, 256, 512, 3072, 50, 4096, 512, 0, 0}));
  // The first two words do not fit a signed 16-bit value as written, and braces reject narrowing,
  // hence the casts; they are held as -32514 and -16.
  EXPECT_EQ(vn2_mob_type_row(69), (MobTypeRow{static_cast<int16_t>(0x80FE), static_cast<int16_t>(0xFFF0), 10, 22, 5, 22,
                                               5, 256, 0, -256, 15, 512, 2304, 40, 3072, 512, 0, 0}));
  // The 48 creature rows hold their own number, 0 to 47, in the third word. The block is repeated
  // 49 rows later, at 108 to 155, which leaves rows 107 and 156 as all-zero rows.
  for (uint8_t row = 59; row <= 106; ++row) {
    EXPECT_EQ(vn2_mob_type_row(row)[kMobTypeNumber], row - 59);
    EXPECT_EQ(vn2_mob_type_row(row), vn2_mob_type_row(static_cast<uint8_t>(row + 49))) << int{row};
  }
  EXPECT_EQ(vn2_mob_type_row(107), MobTypeRow{});
  EXPECT_EQ(vn2_mob_type_row(156), MobTypeRow{});
  EXPECT_EQ(vn2_mob_pass_mask(vn2_mob_type_row(83)), 0x20000u);
  // The sprite lists: class, model, sprites, the -1 end (none in rows 4 and 21), zeros after.
  EXPECT_EQ(vn2_mob_type_row(0), (MobTypeRow{0, 0, 5, 0, 19, 40, 42, 340, 7, 244, -1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(vn2_mob_type_row(4), (MobTypeRow{0, 0, 5, 4, 0, 1, 206, 194, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(vn2_mob_type_row(21),
            (MobTypeRow{-1, 0, 5, 21, 305, 306, 307, 308, 309, 310, 311, 312, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(vn2_mob_type_row(30), (MobTypeRow{0, 0, 10, 34, 212, 223, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(vn2_mob_type_row(57), (MobTypeRow{0, 0, 15, 25, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(vn2_mob_type_row(58), (MobTypeRow{0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Row 156 is the last valid index; one past it must stop the process rather than read beyond the
  // table.
  EXPECT_DEATH(vn2_mob_type_row(157), "invariant");
}

// The two creatures never move: the probe is given the position to test, so both can be asked
// about the same neighbouring cell while the tile there is rewritten for each case.
TEST(SimVn2MobsMove, TilesBarredByPassMask) {
  World w = make_vn2_test_world();
  const uint16_t land = *place_test_vn2_mob(w, 10, 69, at_cell(40, 128), at_cell(40, 128), kGroundZ);
  const uint16_t swimmer = *place_test_vn2_mob(w, 18, 77, at_cell(40, 128), at_cell(40, 128), kGroundZ);
  struct Case {
    uint8_t tile;
    bool land_blocked, swimmer_blocked;
  };
  for (const Case c : std::vector<Case>{{0, true, false}, {2, false, true}, {8, true, true}, {13, false, false},
                                        {14, false, false}, {20, true, true}, {34, true, true}, {35, false, true},
                                        {200, false, true}}) {
    // The tile is stored through the cell's corner but probed at offsets 3 and 250, so the answer
    // has to depend on the cell and not on the place within it.
    w.g.t.type[map_cell_of(at_cell(41, 0), at_cell(40, 0))] = c.tile;
    EXPECT_EQ(probe_vn2_mob_footprint(w, land, at_cell(41, 3), at_cell(40, 250)), c.land_blocked) << int{c.tile};
    EXPECT_EQ(probe_vn2_mob_footprint(w, swimmer, at_cell(41, 3), at_cell(40, 250)), c.swimmer_blocked) << int{c.tile};
  }
  // The walk reaches max(f80, f82) along the heading: a barred cell 256 units ahead counts only
  // when the reach is at least 256.
  w.g.t.type[map_cell_of(at_cell(42, 0), at_cell(40, 0))] = 0;
  // Tile 2 is open to the land creature, so the cell it is probed in cannot block it and only the
  // barred cell to the east can.
  w.g.t.type[map_cell_of(at_cell(41, 0), at_cell(40, 0))] = 2;
  Entity& e = thing(w.g, land);
  e.f30 = 512;
  // From offset 10 a reach of 255 already ends in the next cell (265 = 256 + 9), yet false is
  // expected: the walk looks ahead in whole steps of 256 and does not probe the end of the reach.
  for (const auto& [reach, blocked] : std::vector<std::pair<uint16_t, bool>>{{0, false}, {255, false}, {256, true}}) {
    e.f80 = reach;
    e.f82 = 0;
    EXPECT_EQ(probe_vn2_mob_footprint(w, land, at_cell(41, 10), at_cell(40, 10)), blocked) << reach;
    // The same reach is moved to the other field, which shows that the larger of the two counts,
    // whichever holds it.
    e.f80 = 0;
    e.f82 = reach;
    EXPECT_EQ(probe_vn2_mob_footprint(w, land, at_cell(41, 10), at_cell(40, 10)), blocked) << reach;
  }
}

TEST(SimVn2MobsMove, CaveCeilingBarsTallCreatures) {
  World w = make_vn2_test_world({.cave = true});
  // Ceiling bytes count 32 units each, like the ground height: 40 * 32 = 1280.
  std::fill(w.g.t.ceiling.begin(), w.g.t.ceiling.end(), uint8_t{40});  // 1280 units
  const uint16_t slot = *place_test_vn2_mob(w, 0, 59, at_cell(40, 128), at_cell(40, 128), kGroundZ);
  Entity& e = thing(w.g, slot);
  // Ground 640 + clearance 0 + f84 must stay within the ceiling's 1280.
  for (const auto& [half_height, blocked] :
       std::vector<std::pair<uint16_t, bool>>{{600, false}, {640, false}, {641, true}}) {
    e.f84 = half_height;
    EXPECT_EQ(probe_vn2_mob_footprint(w, slot, at_cell(40, 10), at_cell(40, 10)), blocked) << half_height;
  }
  // With no height the creature fits under the ceiling (640 against 1280), so the covered bit
  // alone must bar the cell.
  e.f84 = 0;
  w.g.t.angle[map_cell_of(at_cell(40, 0), at_cell(40, 0))] |= 0x08;  // covered
  EXPECT_TRUE(probe_vn2_mob_footprint(w, slot, at_cell(40, 10), at_cell(40, 10)));
}

// One start pose and the state expected after a single step. Headings run 0 to 2047 clockwise from
// north, so 512 is east and 1536 west.
struct StepCase {
  const char* what;
  uint8_t type_row;
  uint16_t x, y;
  uint16_t heading;
  int16_t speed;
  uint32_t flags;
  MobStep outcome;
  uint16_t x_after, y_after;
  uint16_t heading_after;
  bool blocked_after;
  // 100 means unharmed and -1 means the step killed the creature; the test also derives the
  // expected creature count from this value.
  int32_t life_after;
};

TEST(SimVn2MobsMove, AdvanceOutcomes) {
  // A step of 100 east from offset 200 ends at 300, which is offset 44 of the next cell. A
  // boxed-in creature stays put and turns half round, 512 to 1536. The same row 69 survives at the
  // ridge but dies on water, so there the ground under it decides and not its type.
  const std::vector<StepCase> cases = {
      {"within the cell", 69, at_cell(50, 10), at_cell(50, 128), 512, 100, kEntStepBlocked, MobStep::within_cell,
       at_cell(50, 110), at_cell(50, 128), 512, false, 100},
      {"into the next cell", 69, at_cell(50, 200), at_cell(50, 128), 512, 100, 0, MobStep::new_cell, at_cell(51, 44),
       at_cell(50, 128), 512, false, 100},
      {"skips one step", 69, at_cell(50, 200), at_cell(50, 128), 512, 100, kEntSkipStep, MobStep::stuck,
       at_cell(50, 200), at_cell(50, 128), 512, false, 100},
      // Water ahead (cell 15): the first fallback, heading 1536 + 341, stays on land; the turn
      // toward f34 = 1536 takes 22 off.
      {"turns aside from water", 69, at_cell(16, 60), at_cell(8, 128), 1536, 100, 0, MobStep::turned_aside,
       at_cell(16, 9), at_cell(8, 42), 1877 - 22, true, 100},
      // Against the ridge every heading is too steep; a type without the boxed-in flag lives.
      {"boxed in by the ridge", 69, at_cell(99, 250), at_cell(50, 128), 512, 100, 0, MobStep::stuck, at_cell(99, 250),
       at_cell(50, 128), 1536, true, 100},
      {"boxed in, dies by its type", 71, at_cell(99, 250), at_cell(50, 128), 512, 100, 0, MobStep::stuck,
       at_cell(99, 250), at_cell(50, 128), 1536, true, -1},
      {"boxed in on water dies", 69, at_cell(5, 250), at_cell(5, 128), 512, 100, 0, MobStep::stuck, at_cell(5, 250),
       at_cell(5, 128), 1536, true, -1},
      {"standing still never blocked", 69, at_cell(99, 250), at_cell(50, 128), 512, 0, 0, MobStep::within_cell,
       at_cell(99, 250), at_cell(50, 128), 512, false, 100},
  };
  for (const StepCase& c : cases) {
    // A death takes one off the creature count, but a count of 0 must stay 0: the counter is
    // unsigned and would wrap to a huge value.
    for (const uint32_t counter : {1u, 0u}) {
      World w = make_vn2_test_world();
      const uint16_t slot = *place_test_vn2_mob(w, 0, c.type_row, c.x, c.y, kGroundZ, c.heading, c.speed);
      Entity& e = thing(w.g, slot);
      e.flags |= c.flags;
      w.g.stats.creature_total = counter;
      EXPECT_EQ(advance_vn2_mob(w, slot), c.outcome) << c.what;
      EXPECT_EQ(e.x, c.x_after) << c.what;
      EXPECT_EQ(e.y, c.y_after) << c.what;
      EXPECT_EQ(e.f30, c.heading_after) << c.what;
      EXPECT_EQ((e.flags & kEntStepBlocked) != 0, c.blocked_after) << c.what;
      // The skip flag lasts for one step: the case that sets it stays in place and must find it
      // cleared afterwards.
      EXPECT_EQ(e.flags & kEntSkipStep, 0u) << c.what;
      EXPECT_EQ(e.act_life, c.life_after) << c.what;
      EXPECT_EQ(w.g.stats.creature_total, c.life_after == -1 && counter != 0 ? counter - 1 : counter) << c.what;
    }
  }
}

// The floor is the ground plus the type's clearance. Above it a creature sinks by its fall speed
// without passing the floor (2 - 4 stops at 0); below it, it is lifted the whole way at once (100
// becomes 512 for row 68).
TEST(SimVn2MobsMove, GroundingFallsAndLifts) {
  struct Case {
    uint8_t type_row;
    int16_t z, z_after;
  };
  // Row 59: clearance 0, fall -4. Row 68: clearance 512, fall -16.
  for (const Case c : std::vector<Case>{{59, kGroundZ + 1000, kGroundZ + 996},
                                         {59, kGroundZ + 2, kGroundZ},
                                         {59, kGroundZ, kGroundZ},
                                         {59, kGroundZ - 300, kGroundZ},
                                         {68, kGroundZ + 100, kGroundZ + 512},
                                         {68, kGroundZ + 2000, kGroundZ + 1984}}) {
    World w = make_vn2_test_world();
    const uint16_t slot = *place_test_vn2_mob(w, 0, c.type_row, at_cell(40, 128), at_cell(40, 128), c.z);
    ground_vn2_mob(w, slot);
    EXPECT_EQ(thing(w.g, slot).z, c.z_after) << int{c.type_row} << " " << c.z;
  }
}

// Returns text so that the same steps can run both in this process and in a child that has a
// switch set.
std::string turns_and_sprites() {
  World w = make_vn2_test_world({.pool_slots = 8});
  const uint16_t slot = *place_test_vn2_mob(w, 0, 69, at_cell(40, 128), at_cell(40, 128), kGroundZ);
  Entity& e = thing(w.g, slot);
  std::string out;
  // The first two pairs are exactly half a turn apart, where either direction is equally short.
  // The next two are only 16 apart across the wrap at 2048, less than the step of 22, so the
  // heading must land on its target and not overshoot.
  for (const auto& [from, to] : std::vector<std::pair<uint16_t, uint16_t>>{{0, 1024}, {1024, 0}, {2040, 8}, {8, 2040}, {300, 300}}) {
    e.f30 = from;
    e.f34 = to;
    out += std::to_string(vn2_mob_turn_step(w, slot, e.x, e.y, e.z, 22)) + " ";
  }
  // Values that differ from the sprite's own, so that the new frame count (11) and the restarted
  // frame (0) both show in the output.
  e.frames89 = 5;
  e.frame88 = 3;
  set_vn2_sprite(w, slot, 244);
  out += std::to_string(e.frames89) + " " + std::to_string(e.frame88);
  return out;
}

// The DISABLED_ prefix keeps this out of an ordinary run; it is started by name from the test
// below.
TEST(DISABLED_SimVn2MobsMoveChild, TurnsAndSprites) { child_report(turns_and_sprites()); }

// By default a tie turns without crossing 0, so 1024 toward 0 gives 1002. The first switch makes
// it turn upward to 1046; the second keeps the old frame count of 5.
TEST(SimVn2MobsMove, TurnTiesAndFrameCountSwitches) {
  EXPECT_EQ(turns_and_sprites(), "22 1002 8 2040 300 11 0");
  for (const auto& [name, want] : std::vector<std::pair<std::string, std::string>>{
           {"RUV_NO_TURN_TIE", "22 1046 8 2040 300 11 0"}, {"RUV_NO_VN2_FRAMES89", "22 1002 8 2040 300 5 0"}}) {
    const auto r = run_child_test("DISABLED_SimVn2MobsMoveChild.TurnsAndSprites", {{name, "1"}});
    EXPECT_EQ(r.exit_code, 0) << name;
    EXPECT_EQ(r.out, want + "\n") << name;
  }
}

TEST(SimVn2MobsMove, SpriteSizesAndFrames) {
  World w = make_vn2_test_world({.pool_slots = 8});
  ruv::test::install_test_model_table(w);
  const uint16_t slot = *place_test_vn2_mob(w, 0, 69, at_cell(40, 128), at_cell(40, 128), kGroundZ);
  const Entity& e = thing(w.g, slot);
  struct Case {
    uint16_t sprite;
    size_t table_rows;  // of the world's own table
    uint8_t frames;
    uint16_t half_width, half_height;
  };
  // The test world's sprite i measures (2i + 64, 4i + 128); beyond its table the model table's pairs hold.
  for (const Case c : std::vector<Case>{{0, 347, 1, 32, 64},      {7, 347, 16, 39, 78},     {244, 347, 11, 276, 552},
                                        {237, 347, 16, 269, 538}, {333, 347, 11, 365, 730}, {0, 10, 1, 32, 64},
                                        {207, 10, 1, 0, 750},     {35, 10, 1, 0, 400},      {230, 10, 1, 0, 150},
                                        {345, 10, 1, 0, 600},     {346, 10, 1, 0, 0},       {347, 10, 1, 0, 0}}) {
    // Shrinking drops the rows past the tenth, so the cases that need the full table come first.
    // After that sprite 0 is still measured from the world's table, while 35 and above fall back.
    w.g.assets.vn2_sprite_sizes.resize(c.table_rows);
    set_vn2_sprite(w, slot, c.sprite);
    EXPECT_EQ(e.type86, c.sprite);
    EXPECT_EQ(e.frames89, c.frames) << c.sprite;
    EXPECT_EQ(e.f80, c.half_width) << c.sprite;
    EXPECT_EQ(e.f82, c.half_width) << c.sprite;
    EXPECT_EQ(e.f78, c.half_height) << c.sprite;
    EXPECT_EQ(e.f84, c.half_height) << c.sprite;
  }
}

TEST(SimVn2MobsMove, RandomWordsAndJitter) {
  World w = make_vn2_test_world({.pool_slots = 8});
  const uint16_t slot = *place_test_vn2_mob(w, 0, 69, at_cell(40, 128), at_cell(40, 128), kGroundZ);
  Entity& e = thing(w.g, slot);
  // r1 = 9439 (mod 157 = 19 < 79: turn by -), r2 = 9439 * 9377 + 9439 (mod 256 = 0x5E).
  w.g.chassis.ent_rand_width = 0;
  e.rand = 0;
  e.f34 = 100;
  jitter_vn2_wander_heading(w, slot);
  // This is 88518942, whose remainder by 256 is 30, so the turn is 30 + 85 = 115. 100 - 115 falls
  // below zero, and the mask brings it round to 2033.
  const uint32_t r2 = 9439u * 9377u + 9439u;
  EXPECT_EQ(e.rand, r2);
  EXPECT_EQ(e.f34, (100u - (r2 % 256u + 85u)) & 2047u);
  // 16-bit entity words never exceed 65535.
  w.g.chassis.ent_rand_width = 1;
  // The word carried over from above is far beyond 16 bits, so the very first call already has to
  // cut it down.
  for (int i = 0; i < 1000; ++i) {
    jitter_vn2_wander_heading(w, slot);
    ASSERT_LE(e.rand, 0xFFFFu);
  }
  EXPECT_DEATH(chance_thing_sound(w, slot, 0), "invariant");
}

}  // namespace

}  // namespace vn2_mobs_move_test
