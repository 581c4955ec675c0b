// A restore gives back every member of the World it was taken from: each soak level and the rival
// run with a rival whose start castle is of level 1, snapshot at several ticks, restored into a
// freshly built session by the plain form (save slots, recordings) and the framed form (netplay
// resync), compared member by member, then ticked beside the original and compared again; and the
// decorated sessions, whose every carried member holds a value other than its default.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sim/snapshot.hpp"
#include "sim/state_hash.hpp"
#include "support/sim_world.hpp"
#include "support/snapshot_sessions.hpp"
#include "support/soak_levels.hpp"
#include "support/world_members.hpp"

namespace snapshot_restore_test {

namespace {

using namespace ruv::sim;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kTicksAfter = 200;
constexpr uint64_t kSnapshotTicks[] = {0, 1, 300, 700};

struct Level {
  std::string name;
  std::function<SimSession()> build;
  std::function<FlightInput(uint64_t)> input;
};

std::vector<Level> levels() {
  std::vector<Level> out;
  for (const std::string_view soak : ruv::test::soak_level_names()) {
    out.push_back({std::string(soak), [soak] { return ruv::test::soak_level_session(soak); },
                   [soak](uint64_t tick) { return ruv::test::soak_input(soak, tick); }});
  }
  out.push_back({"rival_run_castle_level_1", [] { return session_new(ruv::test::make_test_rival_run_world(1)); },
                 [](uint64_t) { return FlightInput{}; }});
  return out;
}

// The members in which the two sessions differ, but for those a restore sets rather than carries,
// each for the reason its code gives: the decoder raises both terrain-dirty flags so that the views
// are redrawn from the restored World (only the views read and clear them). Right after a restore
// the seats' alive bytes are also left out: no snapshot carries them, and the tick head takes them
// again for every seat before any rule reads one (the compare after the ticks holds them).
std::vector<std::string> members_apart(const SimSession& a, const SimSession& b, bool just_restored) {
  std::vector<std::string> diffs = ruv::test::session_member_diffs(a, b);
  std::erase_if(diffs, [&](const std::string& diff) {
    return diff.rfind("terrain_changed:", 0) == 0 || diff.rfind("item_changed:", 0) == 0 ||
           (just_restored && diff.rfind("seat_can_trigger[", 0) == 0);
  });
  return diffs;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += "\n  " + line;
  return out;
}

class SimSnapshotRestore : public testing::TestWithParam<Level> {};

TEST_P(SimSnapshotRestore, EveryMemberComesBackAndTicksOnAlike) {
  const Level& level = GetParam();
  SimSession run = level.build();
  uint64_t tick = 0;
  for (const uint64_t at : kSnapshotTicks) {
    for (; tick < at; ++tick) session_step_single(run, level.input(tick + 1));
    for (const bool framed : {false, true}) {
      const std::string where = level.name + (framed ? " framed" : " plain") + " snapshot at tick " + std::to_string(at);
      const Bytes bytes = framed ? write_framed_snapshot(run) : write_session_snapshot(run);
      SimSession restored = level.build();
      const SnapshotStatus status =
          framed ? restore_framed_snapshot(restored, bytes) : restore_session_snapshot(restored, bytes);
      ASSERT_TRUE(status.ok()) << where << ": " << snapshot_error_display(status.error());
      std::vector<std::string> diffs = members_apart(run, restored, true);
      EXPECT_TRUE(diffs.empty()) << where << ", restored:" << joined(diffs);
      EXPECT_EQ(session_hash(restored), session_hash(run)) << where;

      SimSession original = run;
      for (uint64_t t = at; t < at + kTicksAfter; ++t) {
        session_step_single(original, level.input(t + 1));
        session_step_single(restored, level.input(t + 1));
      }
      diffs = members_apart(original, restored, false);
      EXPECT_TRUE(diffs.empty()) << where << ", " << kTicksAfter << " ticks on:" << joined(diffs);
    }
  }
}

TEST(SimSnapshotRestoreDecorated, EveryMemberComesBack) {
  for (const std::string_view kind : {"free", "vn1", "vn1uf", "vn2", "vn2cave"}) {
    SimSession decorated = ruv::test::snapshot_kind_session(kind);
    ruv::test::decorate_snapshot_session(decorated, 41);
    for (const bool framed : {false, true}) {
      const Bytes bytes = framed ? write_framed_snapshot(decorated) : write_session_snapshot(decorated);
      SimSession restored = ruv::test::snapshot_kind_session(kind);
      const SnapshotStatus status =
          framed ? restore_framed_snapshot(restored, bytes) : restore_session_snapshot(restored, bytes);
      ASSERT_TRUE(status.ok()) << kind << ": " << snapshot_error_display(status.error());
      const std::vector<std::string> diffs = members_apart(decorated, restored, false);
      EXPECT_TRUE(diffs.empty()) << kind << (framed ? " framed" : " plain") << ", restored:" << joined(diffs);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, SimSnapshotRestore, testing::ValuesIn(levels()),
                         [](const testing::TestParamInfo<Level>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace

}  // namespace snapshot_restore_test
