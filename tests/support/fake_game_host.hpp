#pragma once
// A game host for netplay server tests and fuzzing: it records what the server asks of it and
// answers with made-up but checkable values (hash 0x5eed0000 plus the steps taken, a
// pseudo-random snapshot seeded by the steps taken, a victory after a chosen step, a failure of a
// chosen step).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/net/game_host.hpp"

namespace ruv::test {

using app::net::GameHost;
using app::net::HostStartRequest;
using formats::PortInput;

struct HostRecord {
  std::map<std::string, uint8_t> seat_masks;  // by level; 0xFF otherwise
  std::optional<std::string> start_error;
  std::vector<HostStartRequest> starts;
  std::vector<std::vector<PortInput>> steps;
  std::vector<std::vector<uint8_t>> lefts;
  std::optional<size_t> victory_after;  // steps after which the game is decided
  std::optional<size_t> throw_after;    // steps after which a step throws std::runtime_error
  std::string victory_text = "Ann is victorious!";
  size_t snapshot_bytes = 64;
  std::map<size_t, std::vector<uint8_t>> snapshots;  // by steps taken when it was made
  size_t hashes = 0;
  size_t unloads = 0;
  bool running = false;
};

class FakeHost : public GameHost {
 public:
  explicit FakeHost(std::shared_ptr<HostRecord> record) : r_(std::move(record)) {}
  Status host_start_level(const HostStartRequest& request) override;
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

}  // namespace ruv::test
