// Snapshots of a populated first-game level with a pool of 1000: the framed write with the zstd
// level-3 compression that a netplay resynchronisation sends, and the framed restore. Bytes per
// second count the framed (uncompressed) snapshot.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstdint>
#include <vector>

#include "sim/snapshot.hpp"
#include "support/snapshot_sessions.hpp"

namespace {

using namespace ruv::sim;

// Measures writing and restoring the framed snapshot of one decorated session. The two write
// benchmarks keep a single session and serialise it afresh on each iteration, one of them also
// compressing the result. The restore benchmark serialises once before timing starts, then loads
// those same bytes again and again into one target session.
SimSession populated_vn1_session() {
  SimSession s = ruv::test::snapshot_level_session({GameId::vn1, false, 1000, 2});
  ruv::test::decorate_snapshot_session(s, 3);
  return s;
}

void BM_SnapshotFramedWriteZstd3(benchmark::State& state) {
  const SimSession s = populated_vn1_session();
  std::vector<uint8_t> packed;
  size_t raw = 0, out = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> bytes = write_framed_snapshot(s);
    // The bound is zstd's worst-case output size, so compression cannot run out of room. The
    // buffer lives outside the loop, so its storage is reused between iterations.
    packed.resize(ZSTD_compressBound(bytes.size()));
    out = ZSTD_compress(packed.data(), packed.size(), bytes.data(), bytes.size(), 3);
    raw = bytes.size();
    benchmark::DoNotOptimize(out);
  }
  // Multiplying the last length by the iteration count holds because the session is const and each
  // pass writes the same state.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw));
  state.counters["raw_bytes"] = static_cast<double>(raw);
  state.counters["zstd_bytes"] = static_cast<double>(out);
}
BENCHMARK(BM_SnapshotFramedWriteZstd3)->Unit(benchmark::kMicrosecond);

void BM_SnapshotFramedWrite(benchmark::State& state) {
  const SimSession s = populated_vn1_session();
  for (auto _ : state) benchmark::DoNotOptimize(write_framed_snapshot(s));
}
BENCHMARK(BM_SnapshotFramedWrite)->Unit(benchmark::kMicrosecond);

void BM_SnapshotFramedRestore(benchmark::State& state) {
  const std::vector<uint8_t> bytes = write_framed_snapshot(populated_vn1_session());
  // Built from the same level settings as the source but left undecorated, so the first restore
  // brings in the decoration.
  SimSession target = ruv::test::snapshot_level_session({GameId::vn1, false, 1000, 2});
  for (auto _ : state) {
    const SnapshotStatus st = restore_framed_snapshot(target, bytes);
    if (!st) state.SkipWithError("restore refused");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["raw_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_SnapshotFramedRestore)->Unit(benchmark::kMicrosecond);

}  // namespace
