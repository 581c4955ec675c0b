/*
 * Tests two lookups made for a seat: the view of a tracked target, built from an event row, and
 * the point a seat wakes around. Both run through tables of cases, with the World state under test
 * set afresh for each row. One wake case is also run in a child process, to see the result with a
 * switch set in its environment.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/engine/seat_views.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace seat_views_test {

namespace {

using namespace ruv::sim;
using ruv::test::make_test_world;
using ruv::test::spawn_test_thing;

TEST(SimSeatViews, TrackedTargetFromTheEventRow) {
  World w = make_test_world({.game = GameId::vn2});
  const uint16_t target = *spawn_test_thing(w, kClassCreature, 3, 512, 768, -128);
  const uint16_t beyond = static_cast<uint16_t>(w.g.ent.size());
  struct Case {
    uint8_t present;
    uint16_t target;
    uint8_t counter;
    TrackedTargetView want;
  };
  // Positions come out divided by 256: the thing at 512, 768, -128 gives 2.0, -0.5, 3.0. The last
  // field turns to 1 when the counter reaches 10, even for a target beyond the pool. The first
  // field tells a seat that is not tracking (2) from one without a usable target (0).
  const std::vector<Case> cases = {
      {0, target, 10, {2, 0, 0, 0, 0}},              // not tracking
      {2, target, 10, {2, 0, 0, 0, 0}},              // only bit 0 counts
      {1, target, 9, {1, 2.0f, -0.5f, 3.0f, 0}},     // x, z, y; not yet arrived
      {3, target, 10, {1, 2.0f, -0.5f, 3.0f, 1}},    // arrived
      {1, 0, 9, {0, 0, 0, 0, 0}},                    // no target
      {1, beyond, 12, {0, 0, 0, 0, 1}},              // target beyond the pool
  };
  for (const Case& c : cases) {
    w.seat_event[0] = SeatEventRow{};
    w.seat_event[0].present = c.present;
    w.seat_event[0].target = c.target;
    w.seat_event[0].kind = c.counter;
    EXPECT_EQ(seat_tracked_target_view(w, 0), c.want) << int{c.present} << " " << c.target << " " << int{c.counter};
  }
}

struct WakeCase {
  GameId game;
  uint8_t strict;
  bool flag;
  uint8_t respawn_present;
  float respawn_x;
  float respawn_y;
  SeatPoint start;
  std::pair<uint16_t, uint16_t> want;
};

// The centre passed in is fixed at 1000, 2000, so getting those numbers back means that neither
// the respawn row nor the pose replaced it.
std::pair<uint16_t, uint16_t> wake_center(const WakeCase& c) {
  World w = make_test_world({.game = c.game});
  w.strict_retail = c.strict;
  w.pending_respawn[0] = PendingRespawn{c.respawn_present, c.respawn_x, c.respawn_y, 4.0f};
  w.human_pose_prev[0] = c.start;
  return seat_wake_center(w, 0, 1000, 2000, c.flag);
}

const std::vector<WakeCase>& wake_cases() {
  static const std::vector<WakeCase> cases = {
      // A second-game seat with an open respawn row wakes around it, whatever the mode.
      {GameId::vn2, 0, false, 1, -0.5f, 3.25f, {}, {65408, 832}},
      {GameId::vn2, 1, true, 1, 300.0f, 255.999f, {}, {11264, 65535}},
      {GameId::vn2, 0, false, 1, NAN, INFINITY, {}, {0, 0}},
      {GameId::vn2, 0, false, 2, -0.5f, 3.25f, {}, {1000, 2000}},  // bit 0 clear: not open
      {GameId::vn1, 0, false, 1, -0.5f, 3.25f, {}, {1000, 2000}},  // never in the first game
      // Conformance: the pose; in the second game only with the flag.
      {GameId::vn1, 1, false, 0, 0, 0, {7, 8, 9}, {1000, 2000}},
      {GameId::vn2, 1, true, 0, 0, 0, {7, 8, 9}, {1000, 2000}},
      {GameId::vn2, 1, false, 0, 0, 0, {7, 8, 9}, {7, 8}},
      // The pose at the start of the tick, word by word.
      {GameId::vn1, 0, true, 0, 0, 0, {7, 8, 9}, {7, 8}},
      {GameId::vn1uf, 0, false, 0, 0, 0, {0, 8, 9}, {0, 8}},
      {GameId::vn2, 0, false, 0, 0, 0, {0, 0, -1}, {0, 0}},
      {GameId::vn1, 0, false, 0, 0, 0, {0, 0, 0}, {1000, 2000}},
  };
  return cases;
}

TEST(SimSeatViews, WakeCentres) {
  for (const WakeCase& c : wake_cases())
    EXPECT_EQ(wake_center(c), c.want) << static_cast<int>(c.game) << " " << int{c.strict} << " " << c.flag << " "
                                      << c.respawn_x;
}

TEST(DISABLED_SimSeatViewsChild, WakeWithoutRespawnPeek) {
  const auto [x, y] = wake_center(wake_cases()[0]);
  ruv::test::child_report(std::to_string(x) + " " + std::to_string(y));
}

// Row 0 normally gives 65408 832. With the switch set its respawn row is passed over, and as its
// pose is all zeros the caller's centre remains.
TEST(SimSeatViews, WakeRespawnPeekSwitch) {
  const auto r = ruv::test::run_child_test("DISABLED_SimSeatViewsChild.WakeWithoutRespawnPeek",
                                           {{"RUV_NO_VN2_WAKE_RESPAWN_PEEK", ""}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "1000 2000\n");
}

}  // namespace

}  // namespace seat_views_test
