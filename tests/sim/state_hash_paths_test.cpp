// The plain and the vector path of the state hash give the same values: peers with and without
// AVX-512 compare these hashes.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/fnv1a.hpp"
#include "sim/session.hpp"
#include "sim/snapshot.hpp"
#include "sim/state_hash.hpp"
#include "support/child.hpp"
#include "support/snapshot_sessions.hpp"
#include "support/soak_levels.hpp"

namespace state_hash_paths_test {

namespace {

using namespace ruv::sim;

const char* path_name(HashPath path) { return path == HashPath::plain ? "plain" : "vector"; }

// The digest's rows with each section's bytes (packed along the path) hashed along the path: the
// session's sections, then the World's.
SectionDigest digest_along(const SimSession& s, HashPath path) {
  SectionDigest rows;
  const auto add = [&](const ByteTap& tap) {
    for (size_t i = 0; i < tap.sections.size(); ++i) {
      const size_t begin = tap.sections[i].second;
      const size_t end = i + 1 < tap.sections.size() ? tap.sections[i + 1].second : tap.bytes.size();
      rows.push_back({tap.sections[i].first, fnv1a_bytes(kFnvOffsetBasis, tap.bytes.data() + begin, end - begin, path)});
    }
  };
  add(tap_session_bytes(s, path));
  if (s.world) add(tap_world_bytes(*s.world, path));
  return rows;
}

// Two digests row by row; names the sections that differ.
void expect_same_rows(const SectionDigest& rows, const SectionDigest& want) {
  ASSERT_EQ(rows.size(), want.size());
  std::string differ;
  size_t count = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].name, want[i].name);
    if (rows[i].hash == want[i].hash) continue;
    if (++count <= 8) differ += " " + rows[i].name;
  }
  EXPECT_EQ(count, 0u) << "sections that differ:" << differ;
}

// The plain path is the reference: the process's own hash and digest (its hash_path(), the digest
// through a SectionHasher) and, where the processor has it, the vector path give the same session
// and World hashes and the same value for every section of the digest.
void expect_paths_agree(const SimSession& s, const std::string& what) {
  const SectionDigest plain = digest_along(s, HashPath::plain);
  const uint64_t whole = session_hash(s, HashPath::plain);
  {
    SCOPED_TRACE(what + ", the process's own path");
    EXPECT_EQ(session_hash(s), whole);
    expect_same_rows(session_section_digest(s), plain);
  }
  if (!fnv1a_wide_available()) return;
  SCOPED_TRACE(what + ", the vector path");
  EXPECT_EQ(session_hash(s, HashPath::vector), whole);
  if (s.world) {
    EXPECT_EQ(world_hash(*s.world, HashPath::vector), world_hash(*s.world, HashPath::plain));
  }
  expect_same_rows(digest_along(s, HashPath::vector), plain);
}

// Each soak level at several ticks, and the sessions that framed snapshots of it restore to, hashed
// along both paths in one run; the snapshot bytes hashed along both paths too. The vector path goes
// through both record packers (the pool's entities and the retile table) and the FNV-1a blocks.
TEST(SimStateHashPaths, SoakLevelsAndSnapshotsHashAlikeOnBothPaths) {
  const uint64_t kChecks[] = {0, 1, 37, 150};  // ticks; a framed snapshot at each but the first
  for (const std::string_view level : ruv::test::soak_level_names()) {
    SimSession s = ruv::test::soak_level_session(level);
    uint64_t tick = 0;
    for (const uint64_t at : kChecks) {
      for (; tick < at; ++tick) session_step_single(s, ruv::test::soak_input(level, tick + 1));
      const std::string what = std::string(level) + " tick " + std::to_string(at);
      expect_paths_agree(s, what);
      if (at == 0) continue;
      const std::vector<uint8_t> framed = write_framed_snapshot(s);
      if (fnv1a_wide_available()) {
        EXPECT_EQ(fnv1a_bytes(kFnvOffsetBasis, framed.data(), framed.size(), HashPath::vector),
                  fnv1a_serial(kFnvOffsetBasis, framed.data(), framed.size()))
            << what << " snapshot";
      }
      SimSession restored = ruv::test::soak_level_session(level);
      ASSERT_TRUE(restore_framed_snapshot(restored, framed).ok()) << what;
      expect_paths_agree(restored, what + " restored");
    }
  }
  // Sessions whose every snapshot member holds a value other than its default.
  for (const char* kind : {"vn1", "vn2", "vn2cave"}) {
    SimSession s = ruv::test::snapshot_kind_session(kind);
    ruv::test::decorate_snapshot_session(s, 11);
    expect_paths_agree(s, std::string("decorated ") + kind);
  }
  if (!fnv1a_wide_available()) GTEST_SKIP() << "no vector path on this processor: only the plain path was checked";
}

// Child: the path the process takes and the hashes it gives.
TEST(DISABLED_SimStateHashPathsChild, Report) {
  const SimSession s = ruv::test::snapshot_kind_session("vn2");
  const std::vector<uint8_t> framed = write_framed_snapshot(s);
  char line[96];
  std::snprintf(line, sizeof line, "path=%s session=%016" PRIx64 " bytes=%016" PRIx64, path_name(hash_path()),
                session_hash(s), fnv1a_bytes(kFnvOffsetBasis, framed.data(), framed.size()));
  ruv::test::child_report(line);
}

// RUV_HASH_PLAIN keeps a process on the plain path; without it a processor with the vector path
// takes that one. Both give the same values.
TEST(SimStateHashPaths, PlainSwitchInChild) {
  const SimSession s = ruv::test::snapshot_kind_session("vn2");
  const std::vector<uint8_t> framed = write_framed_snapshot(s);
  char values[64];
  std::snprintf(values, sizeof values, "session=%016" PRIx64 " bytes=%016" PRIx64, session_hash(s, HashPath::plain),
                fnv1a_serial(kFnvOffsetBasis, framed.data(), framed.size()));
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    const char* path;
  } cases[] = {
      {"switch set, empty", {{"RUV_HASH_PLAIN", ""}}, "plain"},
      {"switch set", {{"RUV_HASH_PLAIN", "0"}}, "plain"},
      {"switch unset", {}, fnv1a_wide_available() ? "vector" : "plain"},
  };
  for (const auto& c : cases) {
    const auto r = ruv::test::run_child_test("DISABLED_SimStateHashPathsChild.Report", c.env);
    EXPECT_EQ(r.exit_code, 0) << c.what;
    EXPECT_EQ(r.out, std::string("path=") + c.path + " " + values + "\n") << c.what;
  }
}

}  // namespace

}  // namespace state_hash_paths_test
