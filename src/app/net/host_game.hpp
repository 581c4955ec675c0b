#pragma once
// The game host the server runs: a level played with the application's own session, built from
// the default configuration with the lobby's session rules laid over it, loaded with the lobby's
// seats, and stepped with exactly the turns the server sends. It answers the hash, snapshot,
// victory and seat-mask questions, and never touches the hosting player's own session.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/config/config.hpp"
#include "app/level/level_load.hpp"
#include "app/net/game_host.hpp"
#include "sim/session.hpp"

namespace ruv::app::net {

// The load of a netplay level start, the same on the host and on every client: the lobby's seats
// as the human seats' wizard slots, `ai` computer wizards, the configuration's pool size, awake
// range and spellbook choice, no tileset choice and no carried spells.
LoadRequest netplay_load_request(const std::string& level, std::span<const uint8_t> seats, uint8_t ai,
                                 const Config& config);

// The (thrust, altitude) bytes of each seat of a netplay start: the seat's models value, or for a
// seat whose value does not read as control models (null: a member that never sent any) the
// default configuration's. The same on the host and on every client, whatever their own
// configuration says, so that all of them build one World.
std::vector<std::pair<uint8_t, uint8_t>> netplay_seat_control_models(std::span<const formats::JsonValue> models);

// Bit s set when the package at `level` holds a start marker of wizard slot s (an entity of class
// 3 and model 4 + s); 0xFF when the file cannot be opened or read as a level package.
uint8_t level_seat_mask(const std::string& level);

class HostedGame final : public GameHost {
 public:
  Status host_start_level(const HostStartRequest& request) override;
  uint64_t host_state_hash() override;
  std::vector<uint8_t> host_snapshot() override;
  // Inputs beyond the session's seats are dropped and missing ones stay neutral, so that a level
  // played without its World (one seat of free flight) steps like any other.
  void host_step(const std::vector<formats::PortInput>& inputs, const std::vector<uint8_t>& left) override;
  std::optional<std::string> host_victory_message() override;
  void host_unload() override;
  uint8_t host_level_seats(const std::string& level) override;

  // The running level's session; none before a start and after an unload.
  const std::optional<sim::SimSession>& session() const { return session_; }
  // (wizard slot, player name) of the seats that have a name.
  const std::vector<std::pair<uint8_t, std::string>>& seat_names() const { return seat_names_; }

 private:
  std::optional<sim::SimSession> session_;
  std::vector<std::pair<uint8_t, std::string>> seat_names_;
};

}  // namespace ruv::app::net
