/*
 * Gives the headless tools and the first game's lobby screen bodies that fail, do nothing visible,
 * or note that they ran. The view, rules, step, click and text calls each turn their arguments
 * into one line of text and append it to a single process-wide list. Advancing the notice, taking
 * the actions and asking about the pointer add no line. Only those first two touch the lobby
 * record they are given.
 */
#include "app/pending.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "app/screens/transitions.hpp"
#include "app/session_start.hpp"
#include "sim/session.hpp"
#include "platform/diag.hpp"
#include "present/common.hpp"
#include "sim/engine/wizard_names.hpp"

namespace ruv::app {

Status run_headless_tool_pending(std::string_view tool) {
  return make_error(std::string(tool) + " is not available in this build");
}


namespace {

void lobby_call(std::string call) { lobby_screen_calls_pending().push_back(std::move(call)); }

// %g keeps six significant digits and drops trailing zeros, so 12.50 reads "12.5" and 1234567
// reads "1.23457e+06". Four floats need at most 54 characters, well within the buffer.
std::string lobby_point(float w, float h, float px, float py) {
  char text[96];
  std::snprintf(text, sizeof text, "%gx%g at %g,%g", static_cast<double>(w), static_cast<double>(h),
                static_cast<double>(px), static_cast<double>(py));
  return text;
}

// Rows "a"="1" with no passphrase give "a=1; passphrase -". An empty passphrase leaves nothing
// after the last space, so it still differs from none.
std::string lobby_rows_text(const std::vector<LobbyRulesRow>& rows, const std::optional<std::string>& passphrase) {
  std::string text;
  for (const auto& [label, value] : rows) text += label + "=" + value + "; ";
  return text + "passphrase " + passphrase.value_or("-");
}

}  // namespace

std::vector<std::string>& lobby_screen_calls_pending() {
  static std::vector<std::string> calls;
  return calls;
}

Result<LobbyVn1_pending> load_lobby_vn1_pending(const std::filesystem::path&, bool) {
  return make_error("the first game's lobby is not built yet");
}
void lobby_vn1_set_view_pending(LobbyVn1_pending&, const net::LobbyView& view) {
  lobby_call("vn1 set_view rev " + std::to_string(view.rev));
}
void lobby_vn1_set_rules_rows_pending(LobbyVn1_pending&, std::vector<LobbyRulesRow> rows,
                                      std::optional<std::string> passphrase) {
  lobby_call("vn1 set_rules_rows " + lobby_rows_text(rows, passphrase));
}
void lobby_vn1_advance_pending(LobbyVn1_pending& lobby, float dt) { lobby_notice_countdown(lobby.notice, dt); }
// The exchange empties the list, so each action is handed out once.
std::vector<LobbyAction> lobby_vn1_take_actions_pending(LobbyVn1_pending& lobby) {
  return std::exchange(lobby.actions, {});
}
LobbyVn1Drawn_pending lobby_vn1_step_pending(LobbyVn1_pending&, float w, float h, float px, float py) {
  lobby_call("vn1 step " + lobby_point(w, h, px, py));
  return {};
}
bool lobby_vn1_draws_pointer_pending(const LobbyVn1_pending&) { return false; }
void lobby_vn1_click_pending(LobbyVn1_pending&, float w, float h, float px, float py) {
  lobby_call("vn1 click " + lobby_point(w, h, px, py));
}
// The character is noted by its code: 'A' gives "vn1 type 65".
void lobby_vn1_text_type_pending(LobbyVn1_pending&, char32_t c) {
  lobby_call("vn1 type " + std::to_string(static_cast<uint32_t>(c)));
}
void lobby_vn1_text_backspace_pending(LobbyVn1_pending&) { lobby_call("vn1 backspace"); }
void lobby_vn1_text_cancel_pending(LobbyVn1_pending&) { lobby_call("vn1 cancel"); }
void lobby_vn1_text_commit_pending(LobbyVn1_pending&) { lobby_call("vn1 commit"); }


}  // namespace ruv::app
