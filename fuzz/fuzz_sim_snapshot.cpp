// Restores fuzzed bytes, plain and framed, into a freshly built session: the small sessions of each
// game (and free flight) and the populated soak level of each game and sky. The first byte picks
// the session and the form (kind index * 2 + framed, kinds in fuzz_snapshot_kinds order); the rest
// is the snapshot. Every input must be refused cleanly or accepted. An accepted one must write and
// restore again, to the same bytes (unless it was written as read), and its session then ticks 64
// ticks, after which the pool must still be whole (as restored: fuzzed positions leave entities
// listed off their cells): a restored World never takes the process down.
//
// Seed the corpus with snapshots the codec wrote: `ruv_sim_snapshot_dump seeds <dir>` writes framed
// and plain snapshots of every soak level at several ticks and of the small sessions, the selector
// byte in front. The soak snapshots run to about 900 KB: give -max_len to match (see the README).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sim/snapshot.hpp"
#include "support/sim_world.hpp"
#include "support/snapshot_sessions.hpp"
#include "harness.hpp"

namespace fuzz_sim_snapshot {

namespace {

using namespace ruv::sim;

constexpr uint64_t kTicksAfterRestore = 64;

// Per kind, built once: the target of an input's restore and of the written snapshot's restore,
// each with the scratch its restore reads into. Both targets hold the freshly built session between
// inputs. An accepted restore swaps the target with its scratch, which then holds the fresh session,
// so swapping them back puts the fresh session back; a refused one leaves the target as it was.
// The written snapshots go into buffers kept across inputs.
struct KindSessions {
  SimSession target;
  SimSession target_scratch;
  SimSession again;
  SimSession again_scratch;
  std::vector<uint8_t> written;
  std::vector<uint8_t> rewritten;
};

std::vector<KindSessions>& kind_sessions() {
  static std::vector<KindSessions> all = [] {
    std::vector<KindSessions> s;
    for (const std::string_view kind : ruv::test::fuzz_snapshot_kinds()) {
      SimSession fresh = ruv::test::fuzz_snapshot_session(kind);
      s.push_back({fresh, fresh, fresh, fresh, {}, {}});
    }
    return s;
  }();
  return all;
}

SnapshotStatus restore(SimSession& s, std::span<const uint8_t> bytes, bool framed, SimSession& scratch) {
  return framed ? restore_framed_snapshot(s, bytes, scratch) : restore_session_snapshot(s, bytes, scratch);
}

void write(const SimSession& s, bool framed, std::vector<uint8_t>& out) {
  if (framed) {
    write_framed_snapshot(s, out);
  } else {
    write_session_snapshot(s, out);
  }
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "error: %s\n", why.c_str());
  std::abort();
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  if (size == 0) return 0;
  const std::span<const std::string_view> kinds = ruv::test::fuzz_snapshot_kinds();
  const size_t kind = (data[0] >> 1) % kinds.size();
  const bool framed = (data[0] & 1) != 0;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  KindSessions& k = kind_sessions()[kind];
  SimSession& s = k.target;
  if (!restore(s, bytes, framed, k.target_scratch)) return 0;
  // Reading a World body raises both terrain flags; a World flag of 0 leaves the World as it was.
  // Raised here, they are what the second restore leaves.
  if (s.world) s.world->terrain_changed = s.world->item_changed = 1;
  write(s, framed, k.written);
  // Written as read, the snapshot would restore into the same fresh session just as the input did:
  // only other bytes need the second restore.
  if (!std::equal(k.written.begin(), k.written.end(), bytes.begin(), bytes.end())) {
    if (!restore(k.again, k.written, framed, k.again_scratch)) fail("a written snapshot is refused");
    write(k.again, framed, k.rewritten);
    if (k.rewritten != k.written) fail("a restored snapshot writes other bytes");
    std::swap(k.again, k.again_scratch);
  }

  for (uint64_t t = 1; t <= kTicksAfterRestore; ++t)
    session_step(s, ruv::test::fuzz_snapshot_inputs(s, kinds[kind], s.tick + 1));
  if (s.world) {
    if (const std::string fault = ruv::test::check_restored_pool_invariants(s.world->g); !fault.empty())
      fail("pool invariant after " + std::to_string(kTicksAfterRestore) + " ticks: " + fault);
  }
  std::swap(s, k.target_scratch);
  return 0;
}

}  // namespace fuzz_sim_snapshot
