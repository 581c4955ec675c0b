/*
 * Checks the box tests of the combat code on small worlds holding one or two entities. A helper
 * writes each box into an entity's extent fields, and a shared table of box pairs feeds both the
 * overlap test and a disabled child test. That child runs in a separate process with a switch set,
 * and its string of 0s and 1s is compared with the flipped results. A last test probes point
 * containment at the exact edge of acceptance in both games.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/vn1/combat.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace combat_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

// The offset dz and the half sizes are raw 16-bit words, so a negative value is written in two's
// complement: 0xFE0C is -500, which puts a box at z 1000 on centre 500.
struct Box {
  uint16_t x, y;
  int16_t z;
  uint16_t dz, hx, hy, hz;
};

uint16_t boxed(World& w, const Box& b) {
  const uint16_t s = *spawn_test_thing(w, kClassEffect, 0, b.x, b.y, b.z);
  Entity& e = thing(w.g, s);
  e.f78 = b.dz;
  e.f80 = b.hx;
  e.f82 = b.hy;
  e.f84 = b.hz;
  return s;
}

struct OverlapCase {
  const char* name;
  Box a, b;
  bool want;
};

// Touching boxes do not overlap: half widths 100 + 100 reject a distance of 200 and accept 199.
// The order of the rows matters, as each gives one digit of the child's report.
const std::vector<OverlapCase>& overlap_cases() {
  static const std::vector<OverlapCase> cases = {
      {"x distance equal to the sum", {1000, 0, 0, 0, 100, 50, 50}, {1200, 0, 0, 0, 100, 50, 50}, false},
      {"x distance one below the sum", {1000, 0, 0, 0, 100, 50, 50}, {1199, 0, 0, 0, 100, 50, 50}, true},
      {"y distance equal to the sum", {0, 500, 0, 0, 50, 10, 50}, {0, 480, 0, 0, 50, 10, 50}, false},
      {"differences wrap at 65536", {65535, 0, 0, 0, 1, 1, 1}, {1, 0, 0, 0, 2, 1, 1}, true},
      {"a box offset below its position", {0, 0, 1000, 0xFE0C, 10, 10, 10}, {0, 0, 0, 0, 10, 10, 10}, false},
      {"z centres 20 apart within 21", {0, 0, 120, 0xFF9C, 10, 10, 10}, {0, 0, 0, 0, 10, 10, 11}, true},
      {"a half width of 0x8000 is negative", {0, 0, 0, 0, 0x8000, 10, 10}, {10, 0, 0, 0, 100, 10, 10}, false},
      {"a half height of 0xFFFF is -1", {0, 0, 0, 0, 10, 10, 0xFFFF}, {0, 0, 0, 0, 10, 10, 1}, false},
  };
  return cases;
}

TEST(SimCombatBox, BoxesOverlap) {
  for (const OverlapCase& c : overlap_cases()) {
    World w = make_test_world();
    const uint16_t a = boxed(w, c.a), b = boxed(w, c.b);
    EXPECT_EQ(things_boxes_overlap(w, a, b), c.want) << c.name;
    // Overlap must not depend on which box is named first.
    EXPECT_EQ(things_boxes_overlap(w, b, a), c.want) << c.name << " (swapped)";
  }
}

// The DISABLED_ prefix keeps this out of a normal run; the test below starts it by name.
TEST(DISABLED_SimCombatBoxChild, UnsignedHalfSizes) {
  std::string out;
  for (const OverlapCase& c : overlap_cases()) {
    World w = make_test_world();
    out += things_boxes_overlap(w, boxed(w, c.a), boxed(w, c.b)) ? "1" : "0";
  }
  child_report(out);
}

TEST(SimCombatBox, UnsignedHalfSizesWithTheSwitchSet) {
  // Only the two cases with half sizes of 0x8000 and above change.
  const auto r = run_child_test("DISABLED_SimCombatBoxChild.UnsignedHalfSizes", {{"RUV_NO_VN1_AABB_SIGNED_EXTENTS", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  // The last two digits turn to 1: read unsigned, 0x8000 + 100 exceeds the distance 10, and 0xFFFF
  // + 1 exceeds 0.
  EXPECT_EQ(r.out, "01010111\n");
}

// Accepted heights run from -209 to 9, so the sideways rows use z -100, the middle of that span,
// and only x or y decides. The sideways reach is 218 in vn1 and 220 in vn2.
TEST(SimCombatBox, BoxContainsPoint) {
  struct Case {
    GameId game;
    int px, py, pz;
    bool want;
  };
  // Box at (1000, 1000, 0) with half sizes 100 x 100 and half height 10, offset 0.
  const std::vector<Case> cases = {
      {GameId::vn1, 1218, 1000, -100, true},   {GameId::vn1, 1219, 1000, -100, false},
      {GameId::vn2, 1220, 1000, -100, true},   {GameId::vn2, 1221, 1000, -100, false},
      {GameId::vn1, 1000, 782, -100, true},    {GameId::vn1, 1000, 781, -100, false},
      {GameId::vn1, 1000, 1000, -209, true},   {GameId::vn1, 1000, 1000, -210, false},
      {GameId::vn1, 1000, 1000, 9, true},      {GameId::vn1, 1000, 1000, 10, false},
  };
  for (const Case& c : cases) {
    World w = make_test_world({.game = c.game});
    const uint16_t s = boxed(w, {1000, 1000, 0, 0, 100, 100, 10});
    const uint64_t p = pack_position({static_cast<int16_t>(c.px), static_cast<int16_t>(c.py), static_cast<int16_t>(c.pz)});
    EXPECT_EQ(thing_box_contains_point(w, s, p), c.want) << c.px << "," << c.py << "," << c.pz;
  }
}

}  // namespace

}  // namespace combat_test
