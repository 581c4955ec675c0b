// Restores fuzzed bytes into small sessions of each game (and free flight), plain and framed. The
// first byte picks the session and the form; the rest is the snapshot. Every input must be refused
// cleanly or accepted; an accepted one must write and restore again, to the same bytes. Seed the
// corpus with snapshots the codec wrote (snapshot_dump write <kind> ..., with the selector byte in
// front: kind index * 2 + framed). The "flat" snapshots (free flight without a height map, a few
// hundred bytes, restored as kind 0) and -max_len=4096 keep the executions fast; the level
// snapshots run to half a megabyte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "sim/snapshot.hpp"
#include "support/snapshot_sessions.hpp"

namespace {

using namespace ruv::sim;

constexpr const char* kKinds[] = {"free", "vn1", "vn1uf", "vn2", "vn2cave"};

const std::vector<SimSession>& sessions() {
  static const std::vector<SimSession> all = [] {
    std::vector<SimSession> s;
    for (const char* kind : kKinds) s.push_back(ruv::test::snapshot_kind_session(kind));
    return s;
  }();
  return all;
}

SnapshotStatus restore(SimSession& s, std::span<const uint8_t> bytes, bool framed) {
  return framed ? restore_framed_snapshot(s, bytes) : restore_session_snapshot(s, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t kind = (data[0] >> 1) % std::size(kKinds);
  const bool framed = (data[0] & 1) != 0;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  // A refused restore leaves its session as it was, so the sessions are copied only after an
  // accepted one.
  static std::vector<SimSession> targets = sessions();
  SimSession& s = targets[kind];
  if (!restore(s, bytes, framed)) return 0;
  // Reading a World body raises both terrain flags; a World flag of 0 leaves the World as it was.
  // Raised here, they are what the second restore leaves.
  if (s.world) s.world->terrain_changed = s.world->item_changed = 1;
  const std::vector<uint8_t> written = framed ? write_framed_snapshot(s) : write_session_snapshot(s);
  SimSession again = sessions()[kind];
  if (!restore(again, written, framed)) std::abort();
  const std::vector<uint8_t> rewritten = framed ? write_framed_snapshot(again) : write_session_snapshot(again);
  if (rewritten != written) std::abort();
  s = sessions()[kind];
  return 0;
}
