/*
 * Checks the flock probe from its arithmetic up to a full run. Tables of hand-worked values go
 * through the geometry helpers, which treat the map as a torus 256 tiles wide, and through the
 * helpers that sort a state byte and a speed into slots. A level set-up is then stripped for one
 * species, and at the end the whole probe runs on a loaded level, once per pose text. The tests
 * share no state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/config/ui.hpp"
#include "app/tools/flock_probe.hpp"
#include "support/play_app.hpp"
#include "support/work_dir.hpp"

namespace flock_probe_test {

using ruv::app::TorusPoint;

// Each axis takes the shorter way round: 255.5 to 0.5 is 1 tile, not 255, and (1, 255) to (255, 1)
// is 2 tiles on both axes, so the root of 8. 128 is the farthest two points can lie apart on one
// axis.
TEST(AppFlockProbe, DistancesWrapAroundTheMap) {
  const struct {
    TorusPoint a, b;
    float distance;
  } rows[] = {{{255.5f, 10}, {0.5f, 10}, 1.0f}, {{0, 0}, {128, 0}, 128.0f}, {{3, 4}, {0, 0}, 5.0f},
              {{1, 255}, {255, 1}, 2.828427f},   {{10, 10}, {10, 10}, 0.0f}};
  for (const auto& row : rows) {
    // Both directions are checked, since the wrap must not depend on which point comes first.
    EXPECT_NEAR(ruv::app::wrapped_distance(row.a, row.b), row.distance, 1e-5f);
    EXPECT_NEAR(ruv::app::wrapped_distance(row.b, row.a), row.distance, 1e-5f);
  }
}

// Groups join through chains across the seam; larger groups come first, equal sizes by their
// first member, so that runs repeat.
TEST(AppFlockProbe, GroupsAreOrderedBySizeThenFirstMember) {
  const std::vector<TorusPoint> points = {
      {100, 100},  // 0: alone
      {255.5f, 50}, {0.5f, 50}, {5.5f, 50},  // 1-3: a chain over the seam (5 tiles apart each)
      {200, 200},  // 4: with 6, exactly 6 tiles apart
      {40, 40},    // 5: alone
      {206, 200},  // 6
      {200, 206.01f},  // 7: just beyond 6 tiles from 4, alone
  };
  const std::vector<std::vector<size_t>> groups = ruv::app::cluster_positions(points);
  // The limit is inclusive: 4 and 6 join at exactly 6 tiles, while 7 stays out at 6.01. The three
  // singles tie on size and so follow in index order.
  EXPECT_EQ(groups, (std::vector<std::vector<size_t>>{{1, 2, 3}, {4, 6}, {0}, {5}, {7}}));
  EXPECT_TRUE(ruv::app::cluster_positions({}).empty());
}

TEST(AppFlockProbe, FlockCentreIsTheCircularMean) {
  const std::vector<std::pair<float, float>> points = {{255.5f, 100}, {0.5f, 102}, {50, 50}};
  // The lookup picks points 0 and 1 by index and leaves out (50, 50). A plain mean of x would give
  // 128, the far side of the map; the circular mean gives the seam.
  const TorusPoint centre = ruv::app::circular_centre(ruv::app::probe_index_lookup(std::vector<size_t>{0, 1}, points));
  EXPECT_NEAR(centre.x, 0.0f, 1e-4f);
  EXPECT_NEAR(centre.y, 101.0f, 1e-4f);
  const TorusPoint one = ruv::app::circular_centre(ruv::app::probe_index_lookup(std::vector<size_t>{2}, points));
  EXPECT_NEAR(one.x, 50.0f, 1e-4f);
}

TEST(AppFlockProbe, RolesAndSpeedBuckets) {
  const struct {
    uint8_t state, byte;
    // The byte is the state less 8, wrapping in 8 bits: 3 gives 251. Bytes 0 to 7 are their own
    // role, and everything above shares slot 8, so states below 8 land there too.
    size_t role;
  } roles[] = {{8, 0, 0}, {11, 3, 3}, {15, 7, 7}, {16, 8, 8}, {3, 251, 8}, {0, 248, 8}, {255, 247, 8}};
  for (const auto& row : roles) {
    EXPECT_EQ(ruv::app::probe_role_byte(row.state), row.byte) << int{row.state};
    EXPECT_EQ(ruv::app::probe_role(row.state), row.role) << int{row.state};
  }
  const struct {
    int16_t speed;
    // The sign is dropped before bucketing, and the rows sit on both sides of the edges at 18/19,
    // 36/37 and 53/54. -32768 is included because its magnitude does not fit in an int16_t.
    size_t bucket;
  } speeds[] = {{0, 0}, {18, 0}, {-18, 0}, {19, 1}, {36, 1}, {37, 2}, {-53, 2}, {54, 3}, {-32768, 3}, {32767, 3}};
  for (const auto& row : speeds) EXPECT_EQ(ruv::app::probe_speed_bucket(row.speed), row.bucket) << row.speed;
}

TEST(AppFlockProbe, StrippedSetUpKeepsTheSpeciesAndTheMarkers) {
  ruv::app::LevelSetup setup;
  setup.seed = 99;
  setup.vn1_spellbook = {1, 2};
  setup.other_seats = {3};
  setup.stage_vars = {0x11};
  setup.vn1_rivals[2] = ruv::app::RivalConfigVn1{};
  setup.rival_config_count = 4;
  for (auto [c, m] : std::vector<std::pair<uint16_t, uint16_t>>{{5, 1}, {5, 2}, {10, 82}, {3, 4}, {3, 0}, {5, 1}}) {
    ruv::sim::LevelThing thing;
    thing.class_ = c;
    thing.model = m;
    // x carries the thing's index, so the survivors can be told apart even where class and model
    // repeat.
    thing.x = static_cast<uint16_t>(setup.things.size());
    setup.things.push_back(thing);
  }
  const ruv::app::LevelSetup stripped = ruv::app::stripped_probe_setup(setup, 5, 1);
  std::vector<uint16_t> kept;
  for (const ruv::sim::LevelThing& t : stripped.things) kept.push_back(t.x);
  // Both 5/1 things stay as the chosen species, 10/82 and 3/4 as markers; 5/2 and 3/0 go. The
  // order is kept.
  EXPECT_EQ(kept, (std::vector<uint16_t>{0, 2, 3, 5}));
  EXPECT_EQ(stripped.seed, 99u);
  EXPECT_TRUE(stripped.vn1_spellbook.empty() && stripped.other_seats.empty() && stripped.stage_vars.empty());
  EXPECT_FALSE(stripped.vn1_rivals[2]);
  EXPECT_EQ(stripped.rival_config_count, 1);
}

// Pose texts: a bad altitude and an unknown mode are refused; NaN and infinite altitudes run (the
// pose words saturate); a level without its set-up cannot be probed.
TEST(AppFlockProbe, PoseTexts) {
  const ruv::test::TempFolder folder("ruv-flock-probe");
  const ruv::app::LoadedLevel level =
      ruv::test::load_play_level(ruv::test::play_tree_root() / "baked", ruv::sim::GameId::vn1);
  ruv::app::FlockProbeRequest request;
  request.csv = folder.dir / "probe.csv";
  request.ticks = 3;
  const struct {
    const char* pose;
    // A null error means that the run must succeed.
    const char* error;
  } rows[] = {{"hover:x", "--probe-pose hover:x: bad altitude: invalid float literal"},
              {"hover:", "--probe-pose hover:: bad altitude: cannot parse float from empty string"},
              {"circle", "--probe-pose circle: unknown mode (far|start|hover[:ALT]|approach[:ALT]|orbit[:ALT])"},
              {"hover:nan", nullptr},
              {"orbit:-inf", nullptr},
              {"far", nullptr}};
  for (const auto& row : rows) {
    request.pose = row.pose;
    // The capture is closed before any assertion, as a failed ASSERT leaves the test at once.
    testing::internal::CaptureStdout();
    const ruv::Status ran = ruv::app::run_flock_probe(level, request);
    testing::internal::GetCapturedStdout();
    if (row.error) {
      ASSERT_FALSE(ran) << row.pose;
      EXPECT_EQ(ran.error().message, row.error);
    } else {
      EXPECT_TRUE(ran) << row.pose << ": " << ran.error().message;
    }
  }
  // A copy loses its set-up while the request still holds the accepted pose "far", so the refusal
  // can only come from the level.
  ruv::app::LoadedLevel bare = level;
  bare.setup.reset();
  const ruv::Status refused = ruv::app::run_flock_probe(bare, request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "--flock-probe needs the living world (do not pass --no-terrain-features)");
}

}  // namespace flock_probe_test
