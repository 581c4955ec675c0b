// The session state hash and the sectioned digest of a populated second-game level with a pool of
// 1000, each beside bare FNV-1a over the same number of bytes in one buffer: byte by byte (one
// serial multiply per byte) and through fnv1a_bytes (its vector path where the processor has one),
// the floors of the sectioned digest and of the hash. Counters: bytes fed per call and ns per byte;
// the ratio of a feed to its floor is read off the rows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "sim/state_hash.hpp"
#include "support/snapshot_sessions.hpp"

namespace {

using namespace ruv::sim;

const SimSession& populated_vn2_session() {
  static const SimSession s = [] {
    SimSession x = ruv::test::snapshot_level_session({GameId::vn2, false, 1000, 2});
    ruv::test::decorate_snapshot_session(x, 3);
    return x;
  }();
  return s;
}

// Bytes fed by session_hash: the session's own and the World's (entering as its hash).
size_t hash_bytes() {
  const SimSession& s = populated_vn2_session();
  return tap_session_bytes(s).bytes.size() + tap_world_bytes(*s.world).bytes.size();
}
// The digest feeds the World twice: once for the "world" row's hash, once in sections.
size_t digest_bytes() { return hash_bytes() + tap_world_bytes(*populated_vn2_session().world).bytes.size(); }

void report(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["bytes_fed"] = static_cast<double>(bytes);
  state.counters["ns_per_byte"] =
      benchmark::Counter(static_cast<double>(bytes) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}

void BM_SessionHash(benchmark::State& state) {
  const SimSession& s = populated_vn2_session();
  for (auto _ : state) benchmark::DoNotOptimize(session_hash(s));
  report(state, hash_bytes());
}
BENCHMARK(BM_SessionHash)->Unit(benchmark::kMicrosecond);

void BM_SessionSectionDigest(benchmark::State& state) {
  const SimSession& s = populated_vn2_session();
  for (auto _ : state) benchmark::DoNotOptimize(session_section_digest(s));
  report(state, digest_bytes());
}
BENCHMARK(BM_SessionSectionDigest)->Unit(benchmark::kMicrosecond);

// The floors: FNV-1a over as many bytes as the feed above, in one buffer.
void BM_BareFnvLoop(benchmark::State& state) {
  const size_t bytes = state.range(0) == 0 ? hash_bytes() : digest_bytes();
  const bool blocks = state.range(1) != 0;
  std::vector<uint8_t> buffer(bytes);
  for (size_t i = 0; i < bytes; ++i) buffer[i] = static_cast<uint8_t>(i * 131 + 7);
  for (auto _ : state) {
    benchmark::DoNotOptimize(buffer.data());
    benchmark::DoNotOptimize(blocks ? fnv1a_bytes(kFnvOffsetBasis, buffer.data(), buffer.size())
                                    : fnv1a_serial(kFnvOffsetBasis, buffer.data(), buffer.size()));
  }
  report(state, bytes);
}
BENCHMARK(BM_BareFnvLoop)->ArgNames({"as_digest", "blocks"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
