#pragma once
// The client side of a running netplay game: its own input sent a few ticks ahead, a tick stepped
// only with the server's turn for it, the state hash compared with the server's every 24th tick,
// and a snapshot of the server's state loaded at its tick after a mismatch. When the network side
// ends (the server left, a read or write failed, the server broke the protocol) the game goes on
// alone with the other seats idle. net_session_tick is the whole per-tick exchange the frame loop
// runs; the other operations are its steps.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/net/client.hpp"
#include "app/net/message.hpp"
#include "app/net/server_game.hpp"
#include "formats/json.hpp"
#include "formats/port_input.hpp"
#include "platform/result.hpp"
#include "sim/fn_ref.hpp"
#include "sim/flight_float.hpp"
#include "sim/session.hpp"

namespace ruv::app::net {

inline constexpr std::chrono::milliseconds kWaitNoticeAfter{1000};
// The largest snapshot a server may send, decompressed (a session of 60,000 entity slots is well
// below it).
inline constexpr size_t kMaxSnapshotBytes = 64 * 1024 * 1024;

struct ResyncSnapshot {
  std::vector<uint8_t> bytes;  // the framed snapshot
  uint64_t tick = 0;
  uint64_t hash = 0;
};

// What the frame loop keeps of a session between ticks: when the wait for a turn began and which
// notices were given.
struct NetFrameState {
  std::optional<std::chrono::steady_clock::time_point> waiting_since;
  bool waiting_shown = false;
  bool ended_shown = false;
};

struct NetSession {
  std::optional<uint64_t> resync_pending;
  std::optional<NetClient> client;  // empty only after net_session_end
  std::optional<std::string> notice;
  std::optional<ResyncSnapshot> snapshot;
  std::optional<std::string> ended;
  std::optional<std::string> game_over;
  formats::JsonValue rules;
  size_t seat_count = 0;
  uint64_t next_tick = 0;
  uint64_t input_tick = 0;
  std::map<uint64_t, std::vector<formats::PortInput>> turns;
  std::map<uint64_t, uint64_t> local_hashes;
  std::map<uint64_t, uint64_t> server_checks;
  uint64_t desyncs = 0;
  uint64_t resyncs = 0;
  uint64_t agreed = 0;
  std::map<uint64_t, std::vector<uint8_t>> left;
  std::map<uint64_t, std::string> over;
  bool checks_stopped = false;
  bool back_in_lobby = false;
  NetFrameState frame;
};

// Takes the client, the rules and the seat count of the start.
NetSession net_session_new(NetStart start);

// Reads every message that has arrived; never blocks. A turn for a tick already taken or not yet
// asked for, or with a check for another tick, ends the network side with "tick {} out of order".
void net_session_pump(NetSession& session);
// Nothing once the network side ended; a failed write ends it with "send: {}".
void net_session_send(NetSession& session, const Msg& message);
// The turn for next_tick, when it arrived (its over text becomes game_over).
std::optional<std::pair<uint64_t, std::vector<formats::PortInput>>> net_take_turn(NetSession& session);
// On every 24th tick, while checks run and no resync waits: the session's hash is recorded (and
// traced under RUV_NET_TRACE) and compared.
void net_tick_hash_check(NetSession& session, uint64_t tick, const sim::SimSession& state);
void check_turn_hash(NetSession& session);

// Loading a snapshot: the differing sections on success, else why it failed.
using ResyncOutcome = Result<std::vector<std::string>>;
// Restores the snapshot into the session (which is unchanged when the bytes are refused), prints
// the sections that had diverged, and checks the restored hash against the server's.
ResyncOutcome load_resync_snapshot(sim::SimSession& state, const ResyncSnapshot& snapshot);
void apply_resync_snapshot(NetSession& session, uint64_t tick, const ResyncOutcome& outcome);

void net_session_summary(const NetSession& session);
// Ends the session: the client back while the connection is usable (after sending leave unless
// the host already ended the game), none once the network side ended.
std::optional<NetClient> net_session_end(NetSession session);

// One tick of a netplay game as the frame loop runs it.
struct NetTick {
  enum class Kind : uint8_t {
    inputs,  // the server's turn: step with these inputs after banishing these seats
    wait,    // no turn yet: nothing is stepped
    alone,   // the network side ended: the local seat's live input, the others idle
  };
  Kind kind = Kind::wait;
  uint64_t tick = 0;                     // inputs: the turn's tick
  std::vector<sim::FlightInput> inputs;  // inputs, alone: one per seat of the session
  std::vector<uint8_t> banished;         // inputs: seats leaving at this tick
  std::vector<std::string> notices;      // to give in the game (printed and posted)
  bool restored = false;                 // a snapshot was loaded: the views need refreshing
};
// Pumps, sends the local input ahead, and takes the next turn (loading a due snapshot and
// checking the hash before it is stepped). `live` is asked only for an input that is sent, or,
// alone, once per tick.
NetTick net_session_tick(NetSession& session, sim::SimSession& state, sim::FnRef<formats::PortInput()> live,
                         uint8_t local_seat, std::chrono::steady_clock::time_point now);

// The game-over text the server sent, taken: once, the first time it is there.
std::optional<std::string> net_take_game_over(NetSession& session);

}  // namespace ruv::app::net
