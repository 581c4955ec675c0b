/*
 * Turns the state of the menu into a string that a test can compare with a literal. vn1_menu_state
 * joins three parts, each made by a function that also works alone. An absent dialog or action
 * reads "-" while a kind without a text here reads "?", which keeps the two cases apart.
 */
#include "support/frontend_vn1_text.hpp"

#include <type_traits>
#include <variant>

namespace ruv::test {

const char* vn1_page_text(app::Vn1MenuPage page) {
  switch (page) {
    case app::Vn1MenuPage::Main: return "Main";
    case app::Vn1MenuPage::LoadList: return "LoadList";
    case app::Vn1MenuPage::SaveList: return "SaveList";
  }
  // Reached only by a value that matches no case. With no default in the switch, a compiler can
  // still warn about a page that was left out.
  return "?";
}

std::string vn1_dialog_text(const std::optional<app::Vn1Dialog>& dialog) {
  if (!dialog) return "-";
  return std::visit(
      [](const auto& d) -> std::string {
        using D = std::decay_t<decltype(d)>;
        // The tests must be `if constexpr`: members such as d.slot exist in some alternatives
        // only, and a plain `if` would have to compile for all of them. A new alternative still
        // compiles without a branch and reads "?".
        if constexpr (std::is_same_v<D, app::Vn1LoadConfirm>) return "LoadConfirm " + std::to_string(d.slot);
        if constexpr (std::is_same_v<D, app::Vn1NewGameConfirm>) return "NewGameConfirm";
        if constexpr (std::is_same_v<D, app::Vn1QuitConfirm>) return "QuitConfirm";
        if constexpr (std::is_same_v<D, app::Vn1NameEntry>) return "NameEntry '" + d.text + "'";
        // Both ports are printed whichever mode is on, so text kept in the field not in use shows
        // up too.
        if constexpr (std::is_same_v<D, app::NetForm>)
          return std::string("NetForm ") + (d.host_mode ? "host" : "join") + " focus " + std::to_string(d.focus) +
                 " '" + d.address + "' '" + d.host_port + "' '" + d.join_port + "' '" + d.passphrase + "'";
        if constexpr (std::is_same_v<D, app::Vn1Connecting>) return "Connecting";
        if constexpr (std::is_same_v<D, app::Vn1Message>) return "Message '" + d.text + "'";
        return "?";
      },
      *dialog);
}

std::string vn1_action_text(const std::optional<app::FrontendVn1Action>& action) {
  if (!action) return "-";
  return std::visit(
      [](const auto& a) -> std::string {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, app::Vn1NewGame>) return "NewGame";
        if constexpr (std::is_same_v<A, app::Vn1Continue>) return "Continue";
        // The slot number is printed as it is stored, with no shift to count from 1.
        if constexpr (std::is_same_v<A, app::Vn1SaveSlot>) return "SaveSlot " + std::to_string(a.slot);
        if constexpr (std::is_same_v<A, app::Vn1LoadSlot>) return "LoadSlot " + std::to_string(a.slot);
        if constexpr (std::is_same_v<A, app::Vn1SaveName>) return "SaveName '" + a.name + "'";
        if constexpr (std::is_same_v<A, app::Vn1Quit>) return "Quit";
        if constexpr (std::is_same_v<A, app::Vn1JoinForm>) return "JoinForm";
        if constexpr (std::is_same_v<A, app::Vn1Host>) return "Host '" + a.port + "' '" + a.passphrase + "'";
        if constexpr (std::is_same_v<A, app::Vn1Join>)
          return "Join '" + a.address + "' '" + a.port + "' '" + a.passphrase + "'";
        return "?";
      },
      *action);
}

std::string vn1_menu_state(const app::FrontendVn1& menu) {
  // The page text is a plain char pointer, so it has to become a std::string before " | " can be
  // added. The main page with nothing open or pending reads "Main | - | -".
  return std::string(vn1_page_text(menu.page)) + " | " + vn1_dialog_text(menu.dialog) + " | " +
         vn1_action_text(menu.action);
}

}  // namespace ruv::test
