#pragma once
// The netplay server: one record (ServerState) and one pass (server_loop) that its thread calls
// again and again. A pass accepts connections, lets each in or refuses it by its hello, collects
// and handles what the members sent, supervises the running game (server_game.hpp) and sends
// the lobby to the members when it changed. It never waits for the network; only writes block,
// each at most for the connection's send timeout. Only the thread that runs the passes touches
// the state.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/net/conn.hpp"
#include "app/net/game_host.hpp"
#include "app/net/lobby.hpp"
#include "app/net/message.hpp"
#include "app/net/server_game.hpp"
#include "formats/json.hpp"
#include "platform/tcp.hpp"
#include "sim/game_id.hpp"

namespace ruv::app::net {

using ServerClock = std::chrono::steady_clock;

// Connections that may wait for their hello at once; more are refused when accepted.
inline constexpr size_t kMaxWaitingConnections = 32;
// Connections accepted in one pass at most (the rest wait in the listener's backlog).
inline constexpr size_t kAcceptsPerPass = 2 * kMaxWaitingConnections;
// How long a connection may take to say hello.
inline constexpr std::chrono::seconds kHelloTimeout{10};
// A hello name longer than this is refused.
inline constexpr size_t kMaxNameBytes = 64;
// What a member may send in one second (an honest client sends 24 inputs), and what one pass
// takes of one member's messages at most.
inline constexpr uint32_t kBudgetMessages = 256;
inline constexpr uint64_t kBudgetBytes = 256 * 1024;
inline constexpr size_t kCollectPerPass = 1024;

inline constexpr std::string_view kWaitingRefusal = "too many connections are waiting";
inline constexpr std::string_view kFloodReason = "too many messages";
inline constexpr std::string_view kServerStopped = "the server stopped";

// What the creator of a server hands over.
struct ServerOptions {
  std::string passphrase;  // empty: no passphrase
  std::string build;       // the server's build identifier
  std::string level;       // the baked level package the lobby starts with
  std::optional<std::string> admin_key;
  std::chrono::milliseconds input_timeout{30000};
  formats::JsonValue rules;  // the session rules
  sim::GameId game = sim::GameId::vn1;
  // The server's simulation switches (sim::simulation_switches of the serving process); a client
  // whose hello carries another set is refused.
  std::vector<std::string> switches;
};

// What one member sent within the current second.
struct MessageBudget {
  ServerClock::time_point window_start{};
  uint32_t messages = 0;
  uint64_t bytes = 0;
};

struct MemberConn {
  uint32_t id = 0;
  NetConn conn;
  MessageBudget budget;
};

struct ServerState {
  LobbyState lobby;
  std::string passphrase;
  std::string build;
  std::vector<std::string> switches;  // ascending
  std::vector<NetConn> pending;   // accepted, no hello yet
  std::vector<MemberConn> conns;  // one per member, in join order
  std::optional<std::string> admin_key;
  std::optional<ServerGame> game;  // while a game runs
  std::chrono::milliseconds input_timeout{30000};
  platform::TcpListener listener;  // none: nothing is accepted
  NetLimits limits{kServerFrameLimit, kSendTimeout};  // of every accepted connection
  std::unique_ptr<GameHost> host;
  bool lobby_changed = false;
  sim::GameId game_id = sim::GameId::vn1;
  // The monotonic clock and the diagnostic line sink ("server: " lines, standard error);
  // tests put their own in.
  std::function<ServerClock::time_point()> now = [] { return ServerClock::now(); };
  std::function<void(const std::string&)> log;
};

// Switches the listener to non-blocking mode, builds the lobby from the options and installs the
// first level's seat mask.
ServerState server_state_new(platform::TcpListener listener, ServerOptions options, std::unique_ptr<GameHost> host);

// One pass: accept, greet, collect, handle, supervise the game, broadcast the lobby.
void server_loop(ServerState& state);

// Takes an accepted connection into the waiting list (or refuses it when the list is full).
void server_take_connection(ServerState& state, NetConn conn);

void remove_member(ServerState& state, uint32_t id, std::string_view why);
void broadcast_lobby(ServerState& state);
void refuse_connection(ServerState& state, NetConn conn, std::string_view why);
// Says goodbye to every member ("the server stopped") and releases everything.
void drop_server_state(ServerState& state);

// Prints "server: {text}" with control characters escaped.
void server_say(ServerState& state, std::string_view text);
// The text with every control character (C0, DEL, C1) written as \u{..}.
std::string escape_controls(std::string_view text);
// Why a client whose hello carries the switch text `hello` may not play on a server whose switches
// are `server` (ascending), or none when the two sets are equal: "malformed switch list" when the
// text breaks the bounds of sim::simulation_switch_entry_known (or holds more entries than a set
// can, or is not strictly ascending), else "this server runs with {names} set and without
// {names}; start with the same switches", naming the first three differences at most and
// counting the rest.
std::optional<std::string> switches_refusal(const std::vector<std::string>& server, std::string_view hello);
// Equal texts, in time that does not depend on where they differ.
bool equal_in_constant_time(std::string_view a, std::string_view b);

// The member's connection, or none.
MemberConn* member_conn(ServerState& state, uint32_t id);

}  // namespace ruv::app::net
