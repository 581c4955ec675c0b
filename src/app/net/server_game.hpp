#pragma once
// The server's side of a running game: lockstep turns assembled from every playing seat's input,
// the state hash stamped on every 24th turn, snapshots for seats that ask to resynchronise,
// seats that leave or stop sending, and the end of the game ten seconds after the victory.
// Runs inside the server's pass (server.hpp), on its thread only.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/port_input.hpp"

namespace ruv::app::net {

struct ServerState;

// A seat plays, or left at `left_tick`: banished when the game was undecided then, otherwise
// left alone because a victory had already been reported.
enum class SeatState : uint8_t { playing, left_banished, left_after_victory };

struct ServerSeat {
  SeatState state = SeatState::playing;
  uint64_t left_tick = 0;
};

// Inputs for ticks this far beyond the next turn remove their sender (honest clients send up to
// two ahead).
inline constexpr uint64_t kMaxInputLead = 3;
// Turns whose tick is a multiple of this carry the state hash.
inline constexpr uint64_t kCheckInterval = 24;
// A decided game goes on this long.
inline constexpr std::chrono::seconds kVictoryLinger{10};

struct ServerGame {
  std::vector<uint32_t> seat_ids;  // member id per seat
  std::vector<ServerSeat> seats;
  std::vector<std::chrono::steady_clock::time_point> last_input;
  std::vector<uint8_t> resync_requests;  // no seat twice
  std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> victory;
  std::optional<std::string> pending_over;  // the text the next turn carries
  uint64_t next_tick = 0;
  std::map<uint64_t, std::vector<std::optional<formats::PortInput>>> pending_turns;
  std::map<uint64_t, std::vector<uint8_t>> left_at;  // seats to banish with that tick's turn
  uint64_t hash_checks = 0;
  uint64_t resyncs = 0;
};

// The admin's play: starts a game when the lobby can start and the host loads the level.
void server_start_game(ServerState& state);

// A state hash as 16 lower-case hexadecimal digits.
std::string hex16(uint64_t value);
// A member's input, leave and resync; the seat is the sender's own.
void server_game_input(ServerState& state, uint32_t sender, uint64_t tick, const formats::PortInput& input);
void server_game_leave(ServerState& state, uint32_t sender);
void server_game_resync(ServerState& state, uint32_t sender, uint64_t tick);
// The seat of a member in the running game, or none.
std::optional<uint8_t> seat_of_member(const ServerState& state, uint32_t member);
// The seat stops playing; it no longer holds turns up.
void drop_seat(ServerState& state, uint8_t seat, std::string_view why);
// Sends every turn that has become complete.
void emit_turns(ServerState& state);
bool seat_input_timed_out(const ServerState& state, uint8_t seat);
// Input timeouts, then the end-of-game check.
void supervise_game(ServerState& state);
// Seats still playing (0 when no game runs).
size_t playing_seats(const ServerState& state);

}  // namespace ruv::app::net
