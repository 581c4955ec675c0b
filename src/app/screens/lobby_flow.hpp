#pragma once
// The open netplay lobby: the session the App keeps while one is open (the lobby screen of the
// connection's game and the connected client), opening it once a connection succeeds or a
// netplay game ends, and its frame: keeping the screen in step with the server, drawing it,
// turning the player's lobby actions into messages and, when the server starts the game, loading
// the level and starting play. Also the routing of the lobby's clicks and typed keys. Main thread
// only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "app/net/client.hpp"
#include "app/screens/lobby_common.hpp"
#include "app/screens/lobby_vn1.hpp"
#include "app/screens/lobby_vn2.hpp"
#include "formats/json.hpp"

namespace ruv::app {

struct App;
struct EventLoop;

// The lobby screen, by game: the second game's (kind 0) or the first game's and the expansion's
// (kind 1).
using LobbyScreen = std::variant<std::unique_ptr<LobbyVn2>, std::unique_ptr<LobbyVn1>>;

// What the rules rows were last built from: the rules, the computer wizards and the passphrase.
using LobbyRulesKey = std::tuple<formats::JsonValue, uint8_t, std::optional<std::string>>;

struct LobbySession {
  LobbyScreen screen;  // never empty
  net::NetClient client;
  std::optional<LobbyRulesKey> rules_key;

  LobbySession(LobbyScreen screen, net::NetClient client);
  LobbySession(LobbySession&&) noexcept;
  LobbySession& operator=(LobbySession&&) noexcept;
  ~LobbySession();
};

// 0 for the second game's lobby, 1 for the first game's.
inline uint8_t lobby_kind(const LobbyScreen& screen) { return static_cast<uint8_t>(screen.index()); }

// Opens the lobby of the client's game from the baked interface art; an earlier lobby is dropped.
// When the art cannot load: "the lobby is unavailable: {why}" is reported and the client dropped
// (the server learns that the player left).
void enter_lobby(App& app, net::NetClient client);

// One main-menu frame of `dt` seconds while a lobby is open.
void lobby_frame(App& app, float dt, EventLoop& loop);

// A pointer press at (x, y) of a `width` x `height` window, for the lobby screen.
void lobby_click_dispatch(LobbyScreen& screen, float width, float height, float x, float y);

// The lobby's text keys: a typed character, Backspace, Escape and Enter. The second game's lobby
// takes Enter only while a prompt is open.
void lobby_text_type(LobbyScreen& screen, char32_t c);
void lobby_text_backspace(LobbyScreen& screen);
void lobby_text_cancel(LobbyScreen& screen);
void lobby_text_commit(LobbyScreen& screen);

// Shows `text` in place of the screen's status line for kLobbyNoticeSeconds.
void lobby_show_notice(LobbyScreen& screen, std::string text);

}  // namespace ruv::app
