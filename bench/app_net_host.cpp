// What the server does for a resync: the host's framed snapshot of a running level (a pool of
// 1000, the original games' size), compressed with zstd at level 3 and written as Base64 for the
// message. Each game's level 0 from a small baked tree, stepped 96 ticks first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/config/config.hpp"
#include "app/config/rules.hpp"
#include "app/net/host_game.hpp"
#include "app/net/net_session.hpp"
#include "formats/oblr.hpp"
#include "formats/zstd_bytes.hpp"
#include "support/play_app.hpp"
#include "support/python_ref.hpp"

namespace {

namespace fs = std::filesystem;
using ruv::sim::GameId;

ruv::app::net::HostedGame running_host(GameId game) {
  // Never destroyed: the exit handler that removes the tree runs after the static destructors.
  static const fs::path* const root = [] {
    const auto* r = new fs::path(ruv::test::temp_path("bench-host-tree"));
    ruv::test::write_play_tree(*r / "baked");
    std::atexit([] { fs::remove_all(*root); });
    return r;
  }();
  ruv::app::Config config = ruv::app::default_config();
  config.sim.parameters.entity_pool_size = 1000;
  ruv::app::net::HostStartRequest request;
  request.seats = {0};
  request.names = {"host"};
  request.models = {ruv::formats::JsonValue{}};
  request.level = (*root / "baked" / std::string(ruv::sim::to_string(game)) / "level-000.obll").string();
  request.rules = ruv::app::session_rules_of(config);
  request.ai = 1;
  ruv::app::net::HostedGame host;
  if (!host.host_start_level(request).ok()) std::abort();
  ruv::formats::PortInput input;
  input.thrust = 1.0f;
  for (int t = 0; t < 96; ++t) {
    input.yaw_delta = t % 48 < 24 ? 0.02f : -0.02f;
    host.host_step({input}, {});
  }
  return host;
}

void BM_HostResyncSnapshot(benchmark::State& state) {
  const auto game = static_cast<GameId>(state.range(0));
  ruv::app::net::HostedGame host = running_host(game);
  size_t raw = 0, packed = 0, text = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> snapshot = host.host_snapshot();
    const std::vector<uint8_t> zstd = ruv::formats::zstd_compress_pieces(snapshot);
    const std::string base64 = ruv::formats::encode_base64(zstd);
    benchmark::DoNotOptimize(base64.data());
    raw = snapshot.size();
    packed = zstd.size();
    text = base64.size();
  }
  state.SetLabel(std::string(ruv::sim::to_string(game)));
  state.counters["snapshot_bytes"] = static_cast<double>(raw);
  state.counters["zstd_bytes"] = static_cast<double>(packed);
  state.counters["base64_bytes"] = static_cast<double>(text);
}
// CPU time of the whole process: the helper threads' share counts.
BENCHMARK(BM_HostResyncSnapshot)->Arg(0)->Arg(1)->Arg(2)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The three steps apart, on the second game's level; last, the whole snapshot as one frame on one
// thread, as the server once compressed it.
void BM_HostResyncSteps(benchmark::State& state) {
  ruv::app::net::HostedGame host = running_host(GameId::vn2);
  const std::vector<uint8_t> snapshot = host.host_snapshot();
  const std::vector<uint8_t> zstd = ruv::formats::zstd_compress_pieces(snapshot);
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: benchmark::DoNotOptimize(host.host_snapshot().data()); break;
      case 1: benchmark::DoNotOptimize(ruv::formats::zstd_compress_pieces(snapshot).data()); break;
      case 2: benchmark::DoNotOptimize(ruv::formats::encode_base64(zstd).data()); break;
      default: benchmark::DoNotOptimize(ruv::formats::zstd_compress_bytes(snapshot).data()); break;
    }
  }
  constexpr const char* kLabels[] = {"snapshot", "zstd", "base64", "zstd one frame"};
  state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(BM_HostResyncSteps)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// What a client does with a resync snapshot (pool 1000) before it steps the snapshot's tick:
// restore into its session, compare the section digests of before and after, hash the result.
// The client's session took other inputs for its last 24 ticks, so the first load finds
// diverged sections. The lines go to standard error: run with 2>/dev/null.
void BM_ClientResyncLoad(benchmark::State& state) {
  const auto game = static_cast<GameId>(state.range(0));
  ruv::app::net::HostedGame server = running_host(game);
  ruv::app::net::HostedGame client = running_host(game);
  ruv::formats::PortInput other;
  other.strafe = 1.0f;
  for (int t = 0; t < 24; ++t) {
    server.host_step({ruv::formats::PortInput{}}, {});
    client.host_step({other}, {});
  }
  const ruv::app::net::ResyncSnapshot snapshot{server.host_snapshot(), 120, server.host_state_hash()};
  ruv::sim::SimSession session = *client.session();
  size_t diverged = 0;
  for (auto _ : state) {
    const ruv::app::net::ResyncOutcome outcome = ruv::app::net::load_resync_snapshot(session, snapshot);
    if (!outcome) std::abort();
    diverged = std::max(diverged, outcome->size());
  }
  state.SetLabel(std::string(ruv::sim::to_string(game)));
  state.counters["snapshot_bytes"] = static_cast<double>(snapshot.bytes.size());
  state.counters["diverged_sections"] = static_cast<double>(diverged);
}
BENCHMARK(BM_ClientResyncLoad)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
