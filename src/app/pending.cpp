#include "app/pending.hpp"

#include <string>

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

void lobby_frame_pending(App&, float, EventLoop&) {}

void enter_lobby_pending(App&, NetClient) {
  platform::write_stderr("net: the lobby is unavailable: lobbies are not available in this build\n");
}

Status film_capture_pending(App&, const render::Camera&) {
  return make_error("film frames cannot be written in this build");
}





void menu_escape_pending(App&, EventLoop&) {}

void menu_text_key_pending(App&, const std::string&, uint8_t, EventLoop&) {}

void menu_click_pending(App&, bool, EventLoop&) {}


}  // namespace ruv::app
