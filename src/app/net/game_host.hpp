#pragma once
// The server's own copy of the game it serves, seen through seven operations: the server stamps
// state hashes into turns and hands out snapshots without knowing how a game is simulated.
// HostedGame (host_game.hpp) runs a level with the application's session; tests use fakes.
// Used only on the server's thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/json.hpp"
#include "formats/port_input.hpp"
#include "platform/result.hpp"

namespace ruv::app::net {

struct HostStartRequest {
  std::vector<uint8_t> seats;  // wizard slot per seat
  std::vector<std::string> names;
  std::vector<formats::JsonValue> models;  // as the members sent them; null when never sent
  std::string level;                       // path of the baked level package
  formats::JsonValue rules;                // session rules
  uint8_t ai = 0;                          // computer-controlled wizards
};

class GameHost {
 public:
  virtual ~GameHost() = default;
  // Replaces any running level; a failure leaves the previous state as it was.
  virtual Status host_start_level(const HostStartRequest& request) = 0;
  // 0 when no level runs.
  virtual uint64_t host_state_hash() = 0;
  // A framed snapshot of the running level; empty when no level runs.
  virtual std::vector<uint8_t> host_snapshot() = 0;
  // One tick: `left` seats are banished first, then every seat steps with its input.
  virtual void host_step(const std::vector<formats::PortInput>& inputs,
                         const std::vector<uint8_t>& left) = 0;
  // The game-over text once the level is decided.
  virtual std::optional<std::string> host_victory_message() = 0;
  virtual void host_unload() = 0;
  // Bit s set when the package offers wizard slot s; 0xFF when it cannot be read.
  virtual uint8_t host_level_seats(const std::string& level) = 0;
};

}  // namespace ruv::app::net
