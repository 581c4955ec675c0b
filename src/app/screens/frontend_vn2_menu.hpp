#pragma once
// What the second game's main menu does: its nine buttons, the pages over it (player name, save
// and load slots, the quit question, the network form, connecting, a message), the rules of their
// text fields, every key and click, and one frame drawn as quads. The menu only records: a pending
// action for the front-end step, a word for the window-event handler to answer with a page, and
// click cues (sound 14).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/screens/frontend_vn2.hpp"
#include "render/records.hpp"

namespace ruv::app {

inline constexpr uint8_t kVn2ClickCue = 14;
inline constexpr size_t kVn2SlotRows = 8;

// The words a main-menu button answers with: "name", "network", "save", "load".
std::optional<std::string_view> frontend_vn2_main_click(FrontendVn2& menu, float width, float height, float px,
                                                        float py);

// The keys.
void frontend_vn2_escape(FrontendVn2& menu);
void frontend_vn2_enter(FrontendVn2& menu);
void frontend_vn2_backspace(FrontendVn2& menu);
void frontend_vn2_next_field(FrontendVn2& menu);
void frontend_vn2_type_char(FrontendVn2& menu, char32_t c);

// Opening a page replaces the open one, without a sound.
void frontend_vn2_begin_name_entry(FrontendVn2& menu, std::string text);
void frontend_vn2_open_slot_page(FrontendVn2& menu, uint8_t mode, std::vector<SlotRow> rows);
void frontend_vn2_open_net_form(FrontendVn2& menu, const std::vector<std::string>& recent, std::string host_port,
                                std::string join_port, std::string passphrase);

// The OK and Cancel of the open page.
void frontend_vn2_commit(FrontendVn2& menu);
void frontend_vn2_cancel(FrontendVn2& menu);

// The main-menu button at a frame point: 0 to 8, or 9 for none.
uint8_t frontend_vn2_main_hit(float x, float y);

// The frame's quads for a window of width x height with the pointer at (px, py), window pixels.
std::vector<render::UiQuad> frontend_vn2_draw(const FrontendVn2& menu, float width, float height, float px, float py);

// The host and port of "host:port": split at the last ':' when only digits (at least one) follow
// it; otherwise the whole text and an empty port.
std::pair<std::string, std::string> split_host_port(std::string_view text);

}  // namespace ruv::app
