#pragma once
// The first game's main menu as one line of text, for tables of expected states: the page, the
// open dialog with its texts and the pending action with its payload.
#include <optional>
#include <string>

#include "app/screens/menu_art_vn1.hpp"

namespace ruv::test {

// "Main", "LoadList" or "SaveList".
const char* vn1_page_text(app::Vn1MenuPage page);
// "-" for none; "LoadConfirm 2", "NameEntry 'KAZ'", "NetForm join focus 1 '{address}' '{host port}'
// '{join port}' '{passphrase}'", "Message '{text}'", ...
std::string vn1_dialog_text(const std::optional<app::Vn1Dialog>& dialog);
// "-" for none; "SaveSlot 3", "SaveName 'KAZ'", "Join '{address}' '{port}' '{passphrase}'", ...
std::string vn1_action_text(const std::optional<app::FrontendVn1Action>& action);
// "{page} | {dialog} | {action}".
std::string vn1_menu_state(const app::FrontendVn1& menu);

}  // namespace ruv::test
