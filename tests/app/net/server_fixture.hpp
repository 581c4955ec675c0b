#pragma once
// A server under test: a fake game host that records what the server asks of it, an injected
// clock, the server's lines collected, and in-memory connections whose every message the test
// hands in and reads back between passes.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/net/server.hpp"
#include "support/fake_game_host.hpp"
#include "support/memory_conn.hpp"

namespace server_fixture {

using namespace ruv::app::net;
using ruv::formats::PortInput;
using ruv::test::FakeHost;
using ruv::test::HostRecord;
using ruv::test::input_for;

inline constexpr const char* kLevel = "baked/vn1/level-001.obll";
inline constexpr const char* kBuild = "0.1.0+00000000000000aa";

struct Harness {
  std::shared_ptr<HostRecord> host = std::make_shared<HostRecord>();
  ServerState state;
  ServerClock::time_point t0 = ServerClock::now();
  ServerClock::duration offset{};
  std::vector<std::string> lines;
  std::vector<ruv::test::MemoryPeer> peers;  // by connection number
  std::vector<uint32_t> ids;                 // member id per connection number (0: none)

  explicit Harness(ServerOptions options = {}, std::map<std::string, uint8_t> masks = {});

  ServerOptions& options();
  // A new in-memory connection in the waiting list; its number.
  size_t connect();
  // Connects, says hello with `name` (tweaked by `edit`) and runs one pass.
  size_t join(const std::string& name);
  msg::Hello hello(const std::string& name) const;
  void send(size_t peer, Msg message);
  void pass();
  void advance(std::chrono::milliseconds step);
  std::vector<Msg> read(size_t peer);
  // The lines printed since the last call, without the "server: " prefix.
  std::vector<std::string> said();
  // Joins `names` (the first is the admin), has the others agree and the admin play; reads
  // every peer empty afterwards.
  void start_game(const std::vector<std::string>& names);
  // Each listed peer sends its input_for for `tick`.
  void inputs(const std::vector<size_t>& from, uint64_t tick);
  // `count` ticks from `first`: each listed peer's input, then a pass.
  void play_ticks(const std::vector<size_t>& from, uint64_t first, uint64_t count);
};

template <class M>
std::vector<M> only(const std::vector<Msg>& messages) {
  std::vector<M> out;
  for (const Msg& m : messages) {
    if (auto* kind = std::get_if<M>(&m)) out.push_back(*kind);
  }
  return out;
}

}  // namespace server_fixture
