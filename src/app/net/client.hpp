#pragma once
// The netplay client up to the start of a game: connecting and saying hello, the latest lobby
// view, the player's lobby actions, and the checked start message from which the application
// builds a netplay game. The front end polls a client once per frame; the command-line set-up
// drives the lobby without a screen (join_headless). Everything a server sends is checked where
// it enters: a start that could not seat a game, or whose level is not a baked level of the
// lobby's game, is refused.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/net/conn.hpp"
#include "app/net/lobby.hpp"
#include "app/net/message.hpp"
#include "formats/json.hpp"
#include "platform/result.hpp"
#include "sim/game_id.hpp"

namespace ruv::app::net {

using NetClock = std::function<std::chrono::steady_clock::time_point()>;

// How long connect_to_server waits for the first answer to its hello.
inline constexpr std::chrono::milliseconds kAnswerTimeout{10000};
// The connect deadlines of the front end's connect thread and of join_headless.
inline constexpr std::chrono::milliseconds kMenuConnectDeadline{10000};
inline constexpr std::chrono::milliseconds kHeadlessConnectDeadline{60000};
// The notices a client keeps at most: the latest ones.
inline constexpr size_t kMaxNotices = 64;

// A connected client in the lobby.
struct NetClient {
  NetConn conn;  // labelled with the address connected to
  LobbyView view;
  std::vector<std::string> notices;  // received and not yet taken by the caller
  std::optional<msg::Start> start;   // a checked start, until the caller turns the client into a game
  std::optional<std::string> error;  // set: the client is closed
  std::optional<formats::JsonValue> sent_models;
};

// A started game as the client received it.
struct NetStart {
  NetClient client;  // its start taken
  std::vector<uint8_t> seats;
  std::vector<std::string> names;
  std::vector<formats::JsonValue> models;
  std::string level;
  formats::JsonValue rules;
  uint8_t ai = 0;
  uint8_t local = 0;  // index into seats of this player's seat
};

struct ConnectRequest {
  std::string address;  // "host:port"
  std::string passphrase;
  std::string name;
  std::optional<sim::GameId> game;
  std::string build;
  std::string admin_key;               // empty: none
  std::vector<std::string> switches;  // the simulation switches of this process, ascending
  std::chrono::milliseconds deadline = kMenuConnectDeadline;
  NetClock now;  // empty: the steady clock
};

// Drops all but the latest kMaxNotices notices.
void keep_latest_notices(std::vector<std::string>& notices);

// Connects (retrying every 250 ms until the deadline), says hello and waits for the first lobby.
// Errors: "net: connect {address}: {cause}", "net: {address}: {cause}", "net: {address}: no answer
// from the server", "net: the server refused: {why}", "net: expected the lobby, got {message}".
// Prints "net: waiting for a server at {address} ({cause})" once, after the first failed attempt.
Result<NetClient> connect_to_server(const ConnectRequest& request);

// Takes every message that has arrived; never blocks. Stops at a start.
void lobby_poll(NetClient& client);

// The lobby actions. Nothing is sent by a closed client; a failed write closes it.
void net_client_send(NetClient& client, const Msg& message);
void lobby_send_models(NetClient& client, const formats::JsonValue& models);  // only when changed
void lobby_pick_wizard(NetClient& client, uint8_t slot);
void lobby_agree(NetClient& client);
void lobby_set_capacity(NetClient& client, uint32_t capacity);  // at most 8
void lobby_set_passphrase(NetClient& client, std::string passphrase);
void lobby_kick(NetClient& client, uint32_t member);
void lobby_set_ai(NetClient& client, uint8_t ai);
void lobby_set_level(NetClient& client, std::string level);
void lobby_set_rules(NetClient& client, formats::JsonValue rules);

// The game when a start has arrived (the client moves into it); none leaves the client as it is.
std::optional<NetStart> net_client_into_game(NetClient& client);

// Why a start cannot be played, or nothing: 1 to 8 distinct wizard slots of at most 7, a name and
// control models per seat, a local seat among them, no more computer wizards than free slots,
// and a level that check_start_level accepts.
Status check_start(const msg::Start& start, sim::GameId game);
// A level text is only ever a baked level of the game ("baked/<game>/level-NNN.obll"), so that a
// level a peer names cannot point a bake or a load anywhere else.
Status check_start_level(std::string_view level, sim::GameId game);

struct HeadlessJoin {
  std::string address;
  std::optional<sim::GameId> game;
  std::optional<uint8_t> seat;  // wizard slot requested, 0..7
  formats::JsonValue models;    // the local control models
  std::string passphrase;
  std::string build;
  std::string admin_key;
  std::vector<std::string> switches;  // as in ConnectRequest
  NetClock now;  // empty: the steady clock
};

// The lobby without a screen: connects within 60 s, asks for the seat, agrees (or, as the admin,
// starts the game once everyone agreed) and returns the started game. Errors: those of
// connect_to_server, "net: seat {n} is not free", "net: the lobby closed: {why}".
Result<NetStart> join_headless(const HeadlessJoin& join);

// The front end's connection attempt on its own thread; its result is taken by joining.
struct ConnectOutcome {
  std::atomic<bool> done = false;
  std::optional<Result<NetClient>> result;  // written by the thread before done
};
struct ConnectThread {
  std::thread thread;
  std::shared_ptr<ConnectOutcome> outcome;
};
ConnectThread spawn_connect_thread(ConnectRequest request);
// True once the attempt finished (joining will not wait).
bool connect_thread_done(const ConnectThread& attempt);
// Joins the thread: the client, or the error text ("the connection attempt crashed" when the
// attempt left no result).
Result<NetClient> join_connect_thread(ConnectThread& attempt);

}  // namespace ruv::app::net
