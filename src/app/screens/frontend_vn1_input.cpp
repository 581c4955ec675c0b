#include "app/screens/frontend_vn1_input.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "app/screens/frontend_vn1_frame.hpp"
#include "app/screens/frontend_vn2_menu.hpp"
#include "present/common.hpp"

namespace ruv::app {

namespace {

using render::LogicalKey;

// The dialog buttons, bounds included, on the frame point as floats.
bool in_vn1_ok_box(float x, float y) { return x >= 68 && x <= 81 && y >= 106 && y <= 116; }
bool in_vn1_cancel_box(float x, float y) { return x >= 240 && x <= 250 && y >= 105 && y <= 115; }

// A frame coordinate truncated toward zero, saturating; not-a-number is 0 (outside every box).
int64_t vn1_input_coord(float v) {
  if (std::isnan(v)) return 0;
  if (v <= -1e15f) return -1'000'000'000'000'000;
  if (v >= 1e15f) return 1'000'000'000'000'000;
  return static_cast<int64_t>(v);
}

int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

bool field_accepts(NetField field, char32_t c) {
  switch (field) {
    case NetField::Address:
      return is_ascii_letter(c) || is_ascii_digit(c) || c == '.' || c == ':' || c == '-' || c == '[' || c == ']';
    case NetField::HostPort:
    case NetField::JoinPort:
      return is_ascii_digit(c);
    case NetField::Passphrase:
      return is_ascii_letter(c) || is_ascii_digit(c) || is_name_symbol(c);
  }
  return false;
}

size_t field_limit(NetField field) {
  switch (field) {
    case NetField::Address: return kVn1AddressLimit;
    case NetField::HostPort:
    case NetField::JoinPort: return kVn1PortLimit;
    case NetField::Passphrase: break;
  }
  return kVn1PassphraseLimit;
}

void append_limited(std::string& text, char c, size_t limit) {
  if (text.size() < limit) text.push_back(c);
}

// The focused field of the form, none when the focus lies outside the mode's list.
std::string* focused_text(NetForm& form) {
  const std::span<const NetField> fields = net_form_fields(form.host_mode);
  if (form.focus >= fields.size()) return nullptr;
  return &net_field_text(form, fields[form.focus]);
}

void open_slot_row(FrontendVn1& menu, size_t row) {
  if (menu.page == Vn1MenuPage::SaveList) {
    menu.action = Vn1SaveSlot{row};
    menu.page = Vn1MenuPage::Main;
  } else if (row < menu.slot_rows.size() && menu.slot_rows[row].occupied) {
    menu.dialog = Vn1LoadConfirm{row};
  }
}

void main_page_region(FrontendVn1& menu, uint8_t region) {
  switch (region) {
    case 1:
      if (menu.campaign_started)
        menu.dialog = Vn1NewGameConfirm{};
      else
        menu.action = Vn1NewGame{};
      return;
    case 2: menu.dialog = Vn1NameEntry{menu.save_name}; return;
    case 3: menu.action = Vn1JoinForm{}; return;
    case 4: menu.dialog = Vn1QuitConfirm{}; return;
    case 5: menu.page = Vn1MenuPage::LoadList; return;
    case 6: menu.page = Vn1MenuPage::SaveList; return;
    case 11:
      if (menu.campaign_started) menu.action = Vn1Continue{};
      return;
    default: return;
  }
}

// OK and Enter of the dialogs that confirm or take a text.
void confirm_dialog(FrontendVn1& menu) {
  Vn1Dialog& dialog = *menu.dialog;
  if (const auto* load = std::get_if<Vn1LoadConfirm>(&dialog)) {
    menu.action = Vn1LoadSlot{load->slot};
    menu.page = Vn1MenuPage::Main;
  } else if (std::holds_alternative<Vn1NewGameConfirm>(dialog)) {
    menu.action = Vn1NewGame{};
  } else if (std::holds_alternative<Vn1QuitConfirm>(dialog)) {
    menu.action = Vn1Quit{};
  } else if (auto* name = std::get_if<Vn1NameEntry>(&dialog)) {
    menu.action = Vn1SaveName{std::move(name->text)};
  } else if (!std::holds_alternative<Vn1Message>(dialog)) {
    return;  // the netplay form and the waiting dialog have rules of their own
  }
  menu.dialog.reset();
}

void net_form_click(FrontendVn1& menu, NetForm& form, float x, float y) {
  if (in_vn1_ok_box(x, y)) return submit_network_form(menu);
  if (in_vn1_cancel_box(x, y)) {
    menu.dialog.reset();
    return;
  }
  const int64_t xi = vn1_input_coord(x), yi = vn1_input_coord(y);
  if (yi >= 80 && yi <= 88) {
    if (xi >= 104 && xi <= 143) {
      form.host_mode = true;
      form.focus = 0;
    } else if (xi >= 172 && xi <= 211) {
      form.host_mode = false;
      form.focus = 0;
    }
    return;
  }
  if (xi < 94 || xi > 243) return;
  const int64_t row = floor_div(yi - 90, 9);
  if (row >= 0 && static_cast<uint64_t>(row) < net_form_fields(form.host_mode).size())
    form.focus = static_cast<uint8_t>(row);
}

void dialog_click(FrontendVn1& menu, float x, float y) {
  Vn1Dialog& dialog = *menu.dialog;
  if (std::holds_alternative<Vn1Connecting>(dialog)) return;
  if (auto* form = std::get_if<NetForm>(&dialog)) return net_form_click(menu, *form, x, y);
  if (in_vn1_ok_box(x, y)) return confirm_dialog(menu);
  if (in_vn1_cancel_box(x, y) && !std::holds_alternative<Vn1Message>(dialog)) menu.dialog.reset();
}

}  // namespace

void frontend_vn1_click(FrontendVn1& menu, float width, float height, float px, float py) {
  const auto [x, y] = menu_frame_point(menu_frame_mapping(width, height), px, py);
  if (menu.dialog) return dialog_click(menu, x, y);
  if (!(x >= 0 && x < kMenuFrameWidth && y >= 0 && y < kMenuFrameHeight)) return;
  const size_t at = static_cast<size_t>(y) * kMenuFrameWidth + static_cast<size_t>(x);
  if (at >= menu.menu_mask.size()) return;
  const uint8_t region = menu.menu_mask[at];
  if (menu.page == Vn1MenuPage::Main) return main_page_region(menu, region);
  if (region >= 5 && region <= 10) open_slot_row(menu, region - 5u);
}

void frontend_vn1_escape(FrontendVn1& menu) {
  if (!menu.dialog) {
    if (menu.page != Vn1MenuPage::Main)
      menu.page = Vn1MenuPage::Main;
    else
      menu.dialog = Vn1QuitConfirm{};
    return;
  }
  if (!std::holds_alternative<Vn1Connecting>(*menu.dialog)) menu.dialog.reset();
}

void frontend_vn1_enter(FrontendVn1& menu) {
  if (!menu.dialog) return;
  if (auto* form = std::get_if<NetForm>(&*menu.dialog)) {
    if (form->focus + 1u < net_form_fields(form->host_mode).size())
      ++form->focus;
    else
      submit_network_form(menu);
    return;
  }
  confirm_dialog(menu);
}

void frontend_vn1_backspace(FrontendVn1& menu) {
  if (!menu.dialog) return;
  std::string* text = nullptr;
  if (auto* name = std::get_if<Vn1NameEntry>(&*menu.dialog)) text = &name->text;
  if (auto* form = std::get_if<NetForm>(&*menu.dialog)) text = focused_text(*form);
  if (text) erase_last_char(*text);
}

void frontend_vn1_type_char(FrontendVn1& menu, char32_t c) {
  if (!menu.dialog) return;
  if (auto* name = std::get_if<Vn1NameEntry>(&*menu.dialog)) {
    if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    if (is_ascii_letter(c) || is_ascii_digit(c) || c == ' ')
      append_limited(name->text, static_cast<char>(c), kVn1NameLimit);
    return;
  }
  auto* form = std::get_if<NetForm>(&*menu.dialog);
  if (!form) return;
  const std::span<const NetField> fields = net_form_fields(form->host_mode);
  if (form->focus >= fields.size()) return;
  const NetField field = fields[form->focus];
  if (field_accepts(field, c)) append_limited(net_field_text(*form, field), static_cast<char>(c), field_limit(field));
}

void frontend_vn1_tab(FrontendVn1& menu) {
  if (!menu.dialog) return;
  if (auto* form = std::get_if<NetForm>(&*menu.dialog))
    form->focus = static_cast<uint8_t>((form->focus + 1u) % net_form_fields(form->host_mode).size());
}

void frontend_vn1_key(FrontendVn1& menu, const render::KeyInput& key) {
  if (key.logical == LogicalKey::enter || key.physical == render::key::keypad_enter) return frontend_vn1_enter(menu);
  const bool typing =
      menu.dialog && (std::holds_alternative<Vn1NameEntry>(*menu.dialog) || std::holds_alternative<NetForm>(*menu.dialog));
  if (!typing) return;
  switch (key.logical) {
    case LogicalKey::backspace: return frontend_vn1_backspace(menu);
    case LogicalKey::tab: return frontend_vn1_tab(menu);
    case LogicalKey::space: return frontend_vn1_type_char(menu, U' ');
    default: break;
  }
  for (size_t at = 0; at < key.text.size();) {
    const present::Utf8Char c = present::next_utf8_char(key.text, at);
    frontend_vn1_type_char(menu, c.code);
    at += c.length;
  }
}

void submit_network_form(FrontendVn1& menu) {
  if (!menu.dialog) return;
  auto* form = std::get_if<NetForm>(&*menu.dialog);
  if (!form) return;
  if (form->host_mode) {
    if (form->host_port.empty()) return;
    menu.action = Vn1Host{std::move(form->host_port), std::move(form->passphrase)};
  } else {
    if (form->address.empty()) return;
    menu.action = Vn1Join{std::move(form->address), std::move(form->join_port), std::move(form->passphrase)};
  }
  menu.dialog.reset();
}

void open_network_form_vn1(FrontendVn1& menu, const std::vector<std::string>& recent, std::string port,
                           std::string join_port, std::string passphrase) {
  NetForm form;
  form.host_port = std::move(port);
  form.join_port = std::move(join_port);
  form.passphrase = std::move(passphrase);
  form.host_mode = recent.empty();
  if (!recent.empty()) {
    auto [host, host_port] = split_host_port(recent.front());
    form.address = std::move(host);
    if (!host_port.empty()) form.join_port = std::move(host_port);
  }
  menu.dialog = std::move(form);
}

}  // namespace ruv::app
