#pragma once
// The netplay messages: 22 kinds, each a record whose JSON form is an object with the member
// "msg" naming the kind followed by the kind's fields (or, when read, an array of the tag and
// the fields by position). Writing, the two-stage reading with its error texts, and the one-line
// debug text that goodbyes and log lines quote.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/net/lobby.hpp"
#include "formats/json.hpp"
#include "formats/port_input.hpp"
#include "platform/result.hpp"
#include "sim/game_id.hpp"

namespace ruv::app::net {

// The protocol version a client announces in hello.
inline constexpr uint32_t kProtocolVersion = 7;

namespace msg {

struct Hello {
  uint32_t protocol = 0;
  std::string build;
  std::string passphrase;
  std::string name;
  std::optional<sim::GameId> game;
  std::string admin_key;
  // The client's simulation switches (sim::simulation_switches), joined by single spaces; empty
  // when none is set.
  std::string switches;
  friend bool operator==(const Hello&, const Hello&) = default;
};
struct Refuse {
  std::string why;
  friend bool operator==(const Refuse&, const Refuse&) = default;
};
struct Lobby {
  LobbyView view;
  friend bool operator==(const Lobby&, const Lobby&) = default;
};
struct Notice {
  std::string text;
  friend bool operator==(const Notice&, const Notice&) = default;
};
struct Wizard {
  uint8_t want = 0;
  friend bool operator==(const Wizard&, const Wizard&) = default;
};
struct Agree {
  uint32_t rev = 0;
  friend bool operator==(const Agree&, const Agree&) = default;
};
struct Withdraw {
  friend bool operator==(const Withdraw&, const Withdraw&) = default;
};
struct Models {
  formats::JsonValue models;
  friend bool operator==(const Models& a, const Models& b) { return formats::json_same(a.models, b.models); }
};
struct SetLevel {
  std::string level;
  friend bool operator==(const SetLevel&, const SetLevel&) = default;
};
struct SetAi {
  uint8_t ai = 0;
  friend bool operator==(const SetAi&, const SetAi&) = default;
};
struct SetRules {
  formats::JsonValue rules;
  friend bool operator==(const SetRules& a, const SetRules& b) { return formats::json_same(a.rules, b.rules); }
};
struct SetCapacity {
  uint8_t capacity = 0;
  friend bool operator==(const SetCapacity&, const SetCapacity&) = default;
};
struct SetPassphrase {
  std::string passphrase;
  friend bool operator==(const SetPassphrase&, const SetPassphrase&) = default;
};
struct Kick {
  uint32_t id = 0;
  friend bool operator==(const Kick&, const Kick&) = default;
};
struct Play {
  friend bool operator==(const Play&, const Play&) = default;
};
struct Start {
  std::vector<uint8_t> seats;              // wizard slot of each seat, in seat order
  std::vector<std::string> names;          // players' names, in seat order
  std::vector<formats::JsonValue> models;  // control models per seat (null: never sent)
  uint8_t ai = 0;
  uint8_t local = 0;  // the receiving member's own seat
  std::string level;
  formats::JsonValue rules;
  friend bool operator==(const Start& a, const Start& b) {
    return a.seats == b.seats && a.names == b.names && a.models.size() == b.models.size() &&
           std::equal(a.models.begin(), a.models.end(), b.models.begin(),
                      [](const formats::JsonValue& x, const formats::JsonValue& y) { return formats::json_same(x, y); }) &&
           a.ai == b.ai && a.local == b.local && a.level == b.level && formats::json_same(a.rules, b.rules);
  }
};
struct Leave {
  friend bool operator==(const Leave&, const Leave&) = default;
};
struct Input {
  uint64_t tick = 0;
  formats::PortInput input;
  friend bool operator==(const Input&, const Input&) = default;
};
struct Turn {
  uint64_t tick = 0;
  std::vector<formats::PortInput> inputs;              // one per seat
  std::optional<std::pair<uint64_t, uint64_t>> check;  // (tick, state hash)
  std::vector<uint8_t> left;                           // seats leaving with this turn
  std::optional<std::string> over;                     // the game-over text
  friend bool operator==(const Turn&, const Turn&) = default;
};
struct Resync {
  uint64_t tick = 0;
  friend bool operator==(const Resync&, const Resync&) = default;
};
struct Snapshot {
  uint64_t tick = 0;
  uint64_t hash = 0;
  std::string data;  // zstd-compressed snapshot bytes in padded standard Base64
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};
struct Bye {
  std::string why;
  friend bool operator==(const Bye&, const Bye&) = default;
};

}  // namespace msg

// One message; the alternatives stand in the kinds' declaration order.
using Msg =
    std::variant<msg::Hello, msg::Refuse, msg::Lobby, msg::Notice, msg::Wizard, msg::Agree, msg::Withdraw, msg::Models,
                 msg::SetLevel, msg::SetAi, msg::SetRules, msg::SetCapacity, msg::SetPassphrase, msg::Kick, msg::Play,
                 msg::Start, msg::Leave, msg::Input, msg::Turn, msg::Resync, msg::Snapshot, msg::Bye>;

// The tag of a kind ("hello", ...) and its name in debug texts ("Hello", ...).
std::string_view msg_tag(const Msg& message);
std::string_view msg_name(const Msg& message);

// The message's JSON text: compact, "msg" first, then the fields in order; hello leaves out an
// absent game, an empty admin key and empty switches, turn an absent check, an empty left and an absent over.
void write_msg(formats::JsonWriter& w, const Msg& message);
std::string msg_json(const Msg& message);

// Reads one body. Errors of the outer value and the tag end with "at line L column C"; errors
// of the kind's fields ("missing field `want`", "duplicate field `id`", wrong types, values out
// of range, wrong array lengths) carry no position. Whatever the body holds, nothing of it is
// built that could outgrow it many times: lists of more than 64 entries, and a JSON value or an
// input of more than 64 KiB of text, are refused before they are built, and so is a JSON value
// that would write as more than 64 KiB.
Result<Msg> decode_msg(std::string_view body);

// One line naming the message and all its fields, e.g. Wizard { want: 3 } or Play. Passphrases
// are never shown, and of an admin key only whether one was given.
std::string debug_text(const Msg& message);

// The number of JSON value nodes the message holds (what it costs beyond its text in memory).
size_t msg_json_nodes(const Msg& message);

}  // namespace ruv::app::net
