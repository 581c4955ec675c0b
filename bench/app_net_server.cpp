// One turn of an eight-seat game through the server: the eighth input completes tick t, and
// emit_turns stamps the hash (every 24th tick), steps the game host and writes the turn to the
// eight members' connections (in-memory socket pairs, drained between batches).
#include <benchmark/benchmark.h>

#include "app/net/server.hpp"
#include "support/fake_game_host.hpp"
#include "support/memory_conn.hpp"

namespace {

using namespace ruv::app::net;

void BM_EmitTurnsEightSeats(benchmark::State& bench) {
  auto host = std::make_shared<ruv::test::HostRecord>();
  ServerOptions options;
  options.build = "0.1.0+00000000000000aa";
  options.level = "baked/vn1/level-001.obll";
  ServerState state =
      server_state_new(ruv::platform::TcpListener(), options, std::make_unique<ruv::test::FakeHost>(host));
  state.log = [](const std::string&) {};
  std::vector<ruv::test::MemoryPeer> peers;
  for (int k = 0; k < 8; ++k) {
    auto [conn, peer] = ruv::test::memory_conn("peer" + std::to_string(k));
    server_take_connection(state, std::move(conn));
    msg::Hello hello;
    hello.protocol = kProtocolVersion;
    hello.build = options.build;
    hello.name = std::string("P").append(std::to_string(k));
    ruv::test::peer_send(peer, hello);
    peers.push_back(std::move(peer));
    server_loop(state);
  }
  for (int k = 1; k < 8; ++k) ruv::test::peer_send(peers[k], msg::Agree{state.lobby.rev});
  server_loop(state);
  ruv::test::peer_send(peers[0], msg::Play{});
  server_loop(state);
  if (!state.game) {
    bench.SkipWithError("the game did not start");
    return;
  }
  std::vector<ruv::formats::PortInput> inputs(8);
  for (int k = 0; k < 8; ++k) {
    inputs[k].thrust = 0.75f;
    inputs[k].yaw_delta = 0.0123f * static_cast<float>(k + 1);
    inputs[k].stick_x = static_cast<int16_t>(1200 * k);
    inputs[k].fire_left = k % 2 == 0;
  }
  int64_t batch = 0;
  for (auto _ : bench) {
    ServerGame& game = *state.game;
    auto& slots = game.pending_turns[game.next_tick];
    slots.assign(inputs.begin(), inputs.end());
    emit_turns(state);
    if (++batch == 100) {
      bench.PauseTiming();
      for (auto& peer : peers) benchmark::DoNotOptimize(ruv::test::peer_read(peer));
      host->steps.clear();
      batch = 0;
      bench.ResumeTiming();
    }
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_EmitTurnsEightSeats);

}  // namespace
