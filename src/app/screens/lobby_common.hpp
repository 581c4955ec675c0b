#pragma once
// What both lobby screens share with the lobby flow: the actions a screen queues for the flow to
// carry out, the overlay that may be open over a lobby, the rows of the rules panel, the short
// notice that replaces the status line, and the passphrase entry's character rule.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace ruv::app {

// The numbers are the actions' own (0..12).
enum class LobbyActionKind : uint8_t {
  level_prev = 0,
  level_next = 1,
  leave = 2,
  agree = 3,
  wizard_prev = 4,
  wizard_next = 5,
  kick = 6,            // number: member id
  set_passphrase = 7,  // text
  rule = 8,            // number: row; forward: the direction flag
  cycle_capacity = 9,
  pick_wizard = 10,  // number: wizard slot
  set_level = 11,    // number: level index
  set_capacity = 12, // number: capacity
};

struct LobbyAction {
  LobbyActionKind kind = LobbyActionKind::leave;
  uint32_t number = 0;
  bool forward = false;
  std::string text;
  bool operator==(const LobbyAction&) const = default;
};

// The overlays; at most one is open.
struct LobbyRulesPanel {
  bool operator==(const LobbyRulesPanel&) const = default;
};
struct LobbyKickConfirm {
  std::string name;
  uint32_t member_id = 0;
  bool operator==(const LobbyKickConfirm&) const = default;
};
struct LobbyPassphraseEntry {
  std::string text;  // at most kLobbyPassphraseMax bytes
  bool operator==(const LobbyPassphraseEntry&) const = default;
};
using LobbyPrompt = std::variant<LobbyRulesPanel, LobbyKickConfirm, LobbyPassphraseEntry>;

// One row of the rules panel: (label, value text).
using LobbyRulesRow = std::pair<std::string, std::string>;

// A short message that replaces the status line until its time runs out.
struct LobbyNotice {
  std::string text;
  float remaining = 0.0f;  // seconds
};
inline constexpr float kLobbyNoticeSeconds = 5.0f;

// Counts a shown notice down by dt and removes it at 0 or below.
void lobby_notice_countdown(std::optional<LobbyNotice>& notice, float dt);

inline constexpr size_t kLobbyPassphraseMax = 24;

// Whether the passphrase entry holding `text` takes the typed code point: while the text holds at
// most 23 bytes, the ASCII digits and letters and the five name symbols "-_.!?".
bool lobby_passphrase_takes(const std::string& text, char32_t c);

}  // namespace ruv::app
