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
#include "support/memory_conn.hpp"

namespace server_fixture {

using namespace ruv::app::net;
using ruv::formats::PortInput;

struct HostRecord {
  std::map<std::string, uint8_t> seat_masks;  // by level; 0xFF otherwise
  std::optional<std::string> start_error;
  std::vector<HostStartRequest> starts;
  std::vector<std::vector<PortInput>> steps;
  std::vector<std::vector<uint8_t>> lefts;
  std::optional<size_t> victory_after;  // steps after which the game is decided
  std::string victory_text = "Ann is victorious!";
  size_t snapshot_bytes = 64;
  std::map<size_t, std::vector<uint8_t>> snapshots;  // by steps taken when it was made
  size_t hashes = 0;
  size_t unloads = 0;
  bool running = false;
};

// Hash: 0x5eed0000 + steps taken; snapshot: a pseudo-random block seeded by the steps taken.
class FakeHost : public GameHost {
 public:
  explicit FakeHost(std::shared_ptr<HostRecord> record) : r_(std::move(record)) {}
  ruv::Status host_start_level(const HostStartRequest& request) override;
  uint64_t host_state_hash() override;
  std::vector<uint8_t> host_snapshot() override;
  void host_step(const std::vector<PortInput>& inputs, const std::vector<uint8_t>& left) override;
  std::optional<std::string> host_victory_message() override;
  void host_unload() override;
  uint8_t host_level_seats(const std::string& level) override;

 private:
  std::shared_ptr<HostRecord> r_;
};

// A distinct input per (seat, tick).
PortInput input_for(size_t seat, uint64_t tick);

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
