#pragma once
// The first game's main menu answering the player: pointer clicks on its regions and dialog
// buttons, Esc, Enter, Backspace, Tab and typed characters. The handlers move between the pages,
// open and close the dialogs, edit the typed texts under each field's character rules and leave
// the player's choice as the menu's pending action, which the front-end step carries out. Input
// that fits no rule is ignored; none of them fails.
#include <string>
#include <vector>

#include "app/screens/menu_art_vn1.hpp"
#include "render/window.hpp"

namespace ruv::app {

// Typed-text limits in bytes (every accepted character is ASCII).
inline constexpr size_t kVn1NameLimit = 20;
inline constexpr size_t kVn1AddressLimit = 40;
inline constexpr size_t kVn1PortLimit = 5;
inline constexpr size_t kVn1PassphraseLimit = 24;

// A click at (px, py) in a window of width x height, all in window pixels.
void frontend_vn1_click(FrontendVn1& menu, float width, float height, float px, float py);
void frontend_vn1_escape(FrontendVn1& menu);
void frontend_vn1_enter(FrontendVn1& menu);
void frontend_vn1_backspace(FrontendVn1& menu);
// One typed character (a Unicode scalar value).
void frontend_vn1_type_char(FrontendVn1& menu, char32_t c);
// Tab: the open netplay form's focus moves to the next field of its mode, wrapping.
void frontend_vn1_tab(FrontendVn1& menu);
// A key press while the menu is shown (Esc aside): Enter; and while the name entry or the
// netplay form is open, Backspace, Tab, the Space key and each character of the key's text.
void frontend_vn1_key(FrontendVn1& menu, const render::KeyInput& key);

// The netplay form's OK: Host (port, passphrase) or Join (address, port, passphrase) when the
// mode's first field is not empty; the form then closes.
void submit_network_form(FrontendVn1& menu);
// Opens a fresh netplay form over any dialog: the first recent address split into host and port
// (at its last ':' when only digits follow), join mode exactly when there is a recent address.
void open_network_form_vn1(FrontendVn1& menu, const std::vector<std::string>& recent, std::string port,
                           std::string join_port, std::string passphrase);

}  // namespace ruv::app
