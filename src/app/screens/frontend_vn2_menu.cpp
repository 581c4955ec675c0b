/*
 * Holds the menu's rules and drawing: hit tests, page changes, text editing and the quads of a
 * frame. The state is the one optional page in the menu; input functions change it, push click
 * cues and leave an action, and nothing here carries the action out. Mouse and keyboard meet in
 * frontend_vn2_commit and frontend_vn2_cancel. Drawing takes the menu as const and uses the same
 * boxes as the click handlers, so a box moved for one must move for the other. Pointer positions
 * are mapped from window pixels to the 640 x 480 frame before the tests.
 */
#include "app/screens/frontend_vn2_menu.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "app/net/prefs.hpp"
#include "app/screens/frontend_vn1_frame.hpp"
#include "platform/diag.hpp"

namespace ruv::app {

namespace {

// The position in kVn2Buttons is the button's id, which frontend_vn2_main_click switches on, so
// reordering the table changes what the buttons do.
struct Vn2Button {
  float x, y, w, h;
  size_t hover;
};
// Tested in this order; the first hit wins.
constexpr std::array<Vn2Button, 9> kVn2Buttons = {{{206, 67, 80, 80, 51},
                                                    {281, 65, 80, 80, 52},
                                                    {362, 72, 80, 80, 53},
                                                    {200, 157, 80, 80, 54},
                                                    {405, 231, 60, 44, 106},
                                                    {391, 158, 80, 80, 55},
                                                    {294, 25, 52, 44, 56},
                                                    {289, 155, 60, 44, 57},
                                                    {185, 232, 60, 44, 58}}};

// A small page's panel: left, top, width, body height and title text.
struct Vn2Panel {
  float x, y, w, h;
  size_t title;
};
constexpr Vn2Panel kVn2NamePanel = {299, 112, 114, 80, 420};
constexpr Vn2Panel kVn2QuitPanel = {295, 26, 114, 80, 407};
constexpr Vn2Panel kVn2ConnectingPanel = {430, 78, 114, 80, 413};
// The frame step stops open at the same 200. If kVn2SlotOpen were larger, the page would never
// count as fully open and would refuse clicks on its rows and buttons.
constexpr float kVn2SlotTop = 160, kVn2SlotWidth = 114, kVn2SlotOpen = 200;
// Row i starts at 192 + 16i, so eight rows end at 320, above the Cancel box at 330 and the OK box
// at 332.
constexpr float kVn2SlotRowY = 192, kVn2SlotRowPitch = 16;

// The network form.
constexpr std::array<float, 4> kVn2HostTab = {250, 140, 50, 14};
constexpr std::array<float, 4> kVn2JoinTab = {330, 140, 50, 14};
constexpr std::array<float, 3> kVn2FieldRowY = {158, 173, 188};
constexpr std::array<float, 2> kVn2RecentRowY = {208, 222};
constexpr float kVn2FormRowX = 225, kVn2FormRowW = 190, kVn2FormRowH = 14;
constexpr std::array<float, 4> kVn2FormOk = {225, 244, 42, 28};
constexpr std::array<float, 4> kVn2FormCancel = {379, 242, 39, 30};

// The message box.
constexpr float kVn2MessageX = 190, kVn2MessageY = 150, kVn2MessageW = 260;

struct Vn2Animation {
  size_t first, last;
  float x, y;
};
constexpr std::array<Vn2Animation, 4> kVn2Animations = {
    {{1, 8, 17, 159}, {9, 16, 531, 156}, {17, 25, 154, 308}, {26, 34, 482, 308}}};

bool in_box(float x, float y, const std::array<float, 4>& box) { return in_vn2_box(x, y, box[0], box[1], box[2], box[3]); }

bool ascii_alnum(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'); }
bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool one_of(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

// Callers filter to ASCII first, which makes the cast to char exact. At the limit the character is
// dropped and the text is left as it was.
void append_limited_vn2(std::string& text, char32_t c, size_t limit) {
  if (text.size() < limit) text.push_back(static_cast<char>(c));
}

NetField focused_field(const NetForm& form) {
  const std::span<const NetField> fields = net_form_fields(form.host_mode);
  // The clamp guards the lookup when focus lies past a shorter list: focus 2 with two fields reads
  // field 1.
  return fields[std::min<size_t>(form.focus, fields.size() - 1)];
}

// The animation counter floor(25 clock) and whether the text cursor shows (floor(4 clock) even).
uint64_t vn2_anim_counter(float clock) {
  const float n = std::floor(25.0f * clock);
  // Written as a negation so that NaN gives 0 too, along with negative clocks.
  if (!(n > 0)) return 0;
  // Converting a float beyond the integer's range is undefined, so it is capped. As a float the
  // maximum rounds up to 2^64, hence >= and not >.
  if (n >= static_cast<float>(std::numeric_limits<uint64_t>::max())) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(n);
}
bool vn2_cursor_shown(float clock) {
  // The cursor changes every quarter second: at 0.2 s q is 0 and it shows, at 0.3 s q is 1 and it
  // hides, at 0.5 s it shows again.
  const float q = std::floor(4.0f * clock);
  if (std::isnan(q)) return true;
  return std::fmod(q, 2.0f) == 0.0f;
}

void close_page(FrontendVn2& menu) { menu.page.reset(); }

// Tests tabs, field rows, recent rows, OK and Cancel in that order and stops at the first hit. A
// row that has nothing to act on swallows the click without a cue.
void click_net_form(FrontendVn2& menu, Vn2NetForm& page, float x, float y) {
  NetForm& form = page.form;
  if (in_box(x, y, kVn2HostTab) || in_box(x, y, kVn2JoinTab)) {
    form.host_mode = in_box(x, y, kVn2HostTab);
    form.focus = 0;
    menu.cues.push_back(kVn2ClickCue);
    return;
  }
  for (size_t row = 0; row < kVn2FieldRowY.size(); ++row) {
    if (!in_vn2_box(x, y, kVn2FormRowX, kVn2FieldRowY[row], kVn2FormRowW, kVn2FormRowH)) continue;
    if (row < net_form_fields(form.host_mode).size()) {
      form.focus = static_cast<uint8_t>(row);
      menu.cues.push_back(kVn2ClickCue);
    }
    return;
  }
  for (size_t row = 0; row < kVn2RecentRowY.size(); ++row) {
    if (!in_vn2_box(x, y, kVn2FormRowX, kVn2RecentRowY[row], kVn2FormRowW, kVn2FormRowH)) continue;
    if (!form.host_mode && row < page.recent.size()) {
      auto [host, port] = split_host_port(page.recent[row]);
      // Both parts replace what was typed: a recent entry without a port empties the port field.
      form.address = std::move(host);
      form.join_port = std::move(port);
      form.focus = 2;
      menu.cues.push_back(kVn2ClickCue);
    }
    return;
  }
  // A successful commit destroys page and form, so nothing may touch them after this call.
  if (in_box(x, y, kVn2FormOk)) return frontend_vn2_commit(menu);
  if (in_box(x, y, kVn2FormCancel)) {
    close_page(menu);
    menu.cues.push_back(kVn2ClickCue);
  }
}

// y = 230 falls in row 2, which covers 224 to 240. In save mode any row can be picked and its
// label becomes editable, starting empty for a free slot; in load mode a free slot is ignored and
// the earlier selection stays.
void click_slot_rows(FrontendVn2& menu, Vn2SlotPage& page, float left, float x, float y) {
  for (size_t i = 0; i < page.rows.size(); ++i) {
    if (!in_vn2_box(x, y, left + 10, kVn2SlotRowY + kVn2SlotRowPitch * static_cast<float>(i), 92, kVn2SlotRowPitch))
      continue;
    const SlotRow& row = page.rows[i];
    if (page.mode == 1) {
      page.selected = i;
      page.edit = row.occupied ? row.label : std::string();
      menu.cues.push_back(kVn2ClickCue);
    } else if (row.occupied) {
      page.selected = i;
      menu.cues.push_back(kVn2ClickCue);
    }
    return;
  }
}

// The slot page's panel at its full body height; the title is 421 + mode.
Vn2Panel slot_panel(const Vn2SlotPage& page) {
  return {page.mode == 1 ? 78.0f : 448.0f, kVn2SlotTop, kVn2SlotWidth, kVn2SlotOpen, size_t{421} + page.mode};
}

// The small pages' panel; none for the network form, connecting and the message.
std::optional<Vn2Panel> small_panel(const Vn2Page& page) {
  if (std::holds_alternative<Vn2NameEntry>(page)) return kVn2NamePanel;
  if (std::holds_alternative<Vn2QuitConfirm>(page)) return kVn2QuitPanel;
  if (const auto* slots = std::get_if<Vn2SlotPage>(&page)) return slot_panel(*slots);
  return std::nullopt;
}

void commit_net_form(FrontendVn2& menu, const NetForm& form) {
  // The cue comes before the checks, so a refused OK still clicks. With the mode's first field
  // empty the form stays open and no action is left.
  menu.cues.push_back(kVn2ClickCue);
  if (form.host_mode) {
    if (form.host_port.empty()) return;
    menu.action = Vn2Host{form.host_port, form.passphrase};
  } else {
    if (form.address.empty()) return;
    menu.action = Vn2Join{form.address, form.join_port, form.passphrase};
  }
  close_page(menu);
}

void commit_slot_page(FrontendVn2& menu, const Vn2SlotPage& page) {
  if (page.open < kVn2SlotOpen) return;
  menu.cues.push_back(kVn2ClickCue);
  // With no row picked, or a free slot in load mode, the page stays open after the cue so the
  // player can choose again.
  if (!page.selected || *page.selected >= page.rows.size()) return;
  if (page.mode == 1) {
    menu.action = Vn2SaveSlot{*page.selected};
  } else if (page.rows[*page.selected].occupied) {
    menu.action = Vn2LoadSlot{*page.selected};
  } else {
    return;
  }
  close_page(menu);
}

// --- Drawing --------------------------------------------------------------------------------------------------

struct Vn2Draw {
  // Visitor with one call operator per page type, so a new page type must get one before
  // std::visit compiles. It holds references and lives for a single frontend_vn2_draw call; its
  // const methods can still append, because quads is a reference.
  const FrontendVn2& menu;
  float s;
  float px, py;  // the pointer, frame units
  bool cursor;
  std::vector<render::UiQuad>& quads;

  void text(std::string_view line, float x, float y, const Vn2Tint& tint) const {
    const std::vector<render::UiQuad> glyphs = layout_vn2_text(menu.glyphs, line, x, y, tint, s);
    quads.insert(quads.end(), glyphs.begin(), glyphs.end());
  }
  void sprite(size_t id, float x, float y) const { frontend_vn2_sprite_quad(menu.sprites, id, x, y, s, quads); }
  void lit_sprite(const std::array<float, 4>& box, size_t id, size_t lit) const {
    sprite(in_box(px, py, box) ? lit : id, box[0], box[1]);
  }
  void small_page(const Vn2Panel& panel) const {
    frontend_vn2_panel_quads(menu.sprites, panel.x, panel.y, panel.w, panel.h, s, quads);
    frontend_vn2_title_quads(menu, panel.title, panel.x, panel.y, s, quads);
  }
  void buttons(const Vn2Panel& panel) const {
    frontend_vn2_button_quads(menu.sprites, panel.x, panel.y, panel.h, px, py, s, quads);
  }
  std::string typed(const std::string& value, bool focused) const { return focused && cursor ? value + "_" : value; }

  void operator()(const Vn2NameEntry& page) const {
    small_page(kVn2NamePanel);
    text(typed(page.text, true), 314, 142, kVn2Ink);
    buttons(kVn2NamePanel);
  }
  void operator()(const Vn2SlotPage& page) const {
    const Vn2Panel panel = slot_panel(page);
    // The panel is drawn at the current slide height. Its title waits until open passes 17, and
    // rows and buttons until it is full, matching the clicks the page accepts.
    frontend_vn2_panel_quads(menu.sprites, panel.x, panel.y, panel.w, page.open, s, quads);
    if (page.open > 17) frontend_vn2_title_quads(menu, panel.title, panel.x, panel.y, s, quads);
    if (page.open < kVn2SlotOpen) return;
    for (size_t i = 0; i < page.rows.size(); ++i) {
      const bool selected = page.selected == i;
      const std::string shown = selected && page.edit ? typed(*page.edit, true) : page.rows[i].label;
      text(std::to_string(i + 1) + ". " + shown, panel.x + 20, kVn2SlotRowY + kVn2SlotRowPitch * static_cast<float>(i),
           selected ? kVn2White : kVn2Ink);
    }
    buttons(panel);
  }
  void operator()(const Vn2QuitConfirm&) const {
    small_page(kVn2QuitPanel);
    buttons(kVn2QuitPanel);
  }
  void operator()(const Vn2NetForm& page) const {
    const NetForm& form = page.form;
    frontend_vn2_panel_quads(menu.sprites, 210, 110, 220, 162, s, quads);
    // A texts list without entry 412 leaves the title out. A title 100 wide starts at 210 + 60 =
    // 270.
    if (menu.texts.size() > 412) {
      const std::string& title = menu.texts[412];
      text(title, 210 + (220 - vn2_text_width(menu.glyphs, title)) / 2, 124, kVn2Ink);
    }
    text("Host", kVn2HostTab[0], kVn2HostTab[1], form.host_mode ? kVn2White : kVn2Ink);
    text("Join", kVn2JoinTab[0], kVn2JoinTab[1], form.host_mode ? kVn2Ink : kVn2White);
    const std::span<const NetField> fields = net_form_fields(form.host_mode);
    for (size_t k = 0; k < fields.size(); ++k) {
      const bool focused = k == form.focus;
      text(std::string(net_field_name(fields[k])) + ":", kVn2FormRowX, kVn2FieldRowY[k], kVn2Ink);
      text(typed(net_field_text(form, fields[k]), focused), 300, kVn2FieldRowY[k], focused ? kVn2White : kVn2Ink);
    }
    if (!form.host_mode) {
      for (size_t k = 0; k < kVn2RecentRowY.size() && k < page.recent.size(); ++k) {
        const bool under = in_vn2_box(px, py, kVn2FormRowX, kVn2RecentRowY[k], kVn2FormRowW, kVn2FormRowH);
        text("> " + page.recent[k], kVn2FormRowX, kVn2RecentRowY[k], under ? kVn2White : kVn2Ink);
      }
    }
    lit_sprite(kVn2FormOk, 70, 71);
    lit_sprite(kVn2FormCancel, 68, 69);
  }
  // No buttons are drawn, because neither commit nor cancel acts on this page; it goes when
  // netplay closes or replaces it.
  void operator()(const Vn2Connecting&) const { small_page(kVn2ConnectingPanel); }
  void operator()(const Vn2Message& page) const {
    const MessageLines wrapped = wrap_message_lines(menu.glyphs, page.text);
    frontend_vn2_panel_quads(menu.sprites, kVn2MessageX, kVn2MessageY, kVn2MessageW, wrapped.height, s, quads);
    for (size_t k = 0; k < wrapped.lines.size(); ++k) {
      const float x = kVn2MessageX + (kVn2MessageW - vn2_text_width(menu.glyphs, wrapped.lines[k])) / 2;
      text(wrapped.lines[k], x, 172 + 12 * static_cast<float>(k), kVn2Ink);
    }
    lit_sprite({205, kVn2MessageY + wrapped.height - 28, 42, 28}, 70, 71);
  }
};

}  // namespace

// Buttons overlap, so order decides: (283, 100) lies in buttons 0 and 1 and gives 0. A miss gives
// 9, one past the last id.
uint8_t frontend_vn2_main_hit(float x, float y) {
  for (size_t id = 0; id < kVn2Buttons.size(); ++id) {
    const Vn2Button& b = kVn2Buttons[id];
    if (in_vn2_box(x, y, b.x, b.y, b.w, b.h)) return static_cast<uint8_t>(id);
  }
  return 9;
}

// Returns a word when the page needs data from outside the menu and the caller must open it;
// otherwise the click is dealt with here. With a page open, the main buttons are not tested.
std::optional<std::string_view> frontend_vn2_main_click(FrontendVn2& menu, float width, float height, float px,
                                                        float py) {
  const MenuFrameMapping mapping = letterbox_mapping(width, height, kVn2FrameWidth, kVn2FrameHeight);
  const auto [x, y] = menu_frame_point(mapping, px, py);
  if (!menu.page) {
    const uint8_t id = frontend_vn2_main_hit(x, y);
    if (id == 9) return std::nullopt;
    menu.cues.push_back(kVn2ClickCue);
    switch (id) {
      case 0: menu.action = Vn2WorldMap{}; return std::nullopt;
      case 1: return "name";
      case 2: return "network";
      case 3: return "save";
      case 5: return "load";
      case 6: menu.page = Vn2QuitConfirm{}; return std::nullopt;
      default: platform::out_line("main menu: that button is not part of this remake (yet)"); return std::nullopt;
    }
  }
  Vn2Page& page = *menu.page;
  if (const auto* message = std::get_if<Vn2Message>(&page)) {
    // The box height depends on the wrapped text, so it is worked out again to find the OK button
    // where it was drawn.
    const float h = wrap_message_lines(menu.glyphs, message->text).height;
    if (in_vn2_box(x, y, 205, kVn2MessageY + h - 28, 42, 28)) frontend_vn2_commit(menu);
    return std::nullopt;
  }
  if (auto* form = std::get_if<Vn2NetForm>(&page)) {
    click_net_form(menu, *form, x, y);
    return std::nullopt;
  }
  const std::optional<Vn2Panel> panel = small_panel(page);
  if (!panel) return std::nullopt;  // connecting
  if (auto* slots = std::get_if<Vn2SlotPage>(&page)) {
    if (slots->open < kVn2SlotOpen) return std::nullopt;
    click_slot_rows(menu, *slots, panel->x, x, y);
  }
  if (in_box(x, y, vn2_ok_box(panel->x, panel->y, panel->h))) {
    frontend_vn2_commit(menu);
  } else if (in_box(x, y, vn2_cancel_box(panel->x, panel->y, panel->h))) {
    frontend_vn2_cancel(menu);
  }
  return std::nullopt;
}

// The common end of OK and Enter. Values are moved or copied into the action before close_page
// destroys the page. The connecting page matches no branch and stays.
void frontend_vn2_commit(FrontendVn2& menu) {
  if (!menu.page) return;
  Vn2Page& page = *menu.page;
  if (auto* name = std::get_if<Vn2NameEntry>(&page)) {
    menu.cues.push_back(kVn2ClickCue);
    menu.action = Vn2PlayerName{std::move(name->text)};
    close_page(menu);
  } else if (const auto* slots = std::get_if<Vn2SlotPage>(&page)) {
    commit_slot_page(menu, *slots);
  } else if (std::holds_alternative<Vn2QuitConfirm>(page)) {
    menu.cues.push_back(kVn2ClickCue);
    menu.action = Vn2Quit{};
    close_page(menu);
  } else if (const auto* form = std::get_if<Vn2NetForm>(&page)) {
    commit_net_form(menu, form->form);
  } else if (std::holds_alternative<Vn2Message>(page)) {
    menu.cues.push_back(kVn2ClickCue);
    close_page(menu);
  }
}

void frontend_vn2_cancel(FrontendVn2& menu) {
  if (!menu.page || std::holds_alternative<Vn2Connecting>(*menu.page)) return;
  close_page(menu);
  menu.cues.push_back(kVn2ClickCue);
}

void frontend_vn2_escape(FrontendVn2& menu) {
  if (!menu.page) {
    menu.page = Vn2QuitConfirm{};
    return;
  }
  frontend_vn2_cancel(menu);
}

void frontend_vn2_enter(FrontendVn2& menu) {
  if (!menu.page) return;
  if (auto* slots = std::get_if<Vn2SlotPage>(&*menu.page); slots && slots->edit) {
    // The first Enter ends the label edit and writes it to the row; a second one commits the page.
    // The text is moved out before reset destroys it.
    std::string label = std::move(*slots->edit);
    slots->edit.reset();
    if (slots->selected && *slots->selected < slots->rows.size()) slots->rows[*slots->selected].label = std::move(label);
    return;
  }
  if (auto* form = std::get_if<Vn2NetForm>(&*menu.page)) {
    // Enter steps through the fields and commits on the last one: with three fields, focus 0 and 1
    // advance and focus 2 commits.
    if (size_t{form->form.focus} + 1 < net_form_fields(form->form.host_mode).size()) {
      ++form->form.focus;
      return;
    }
  }
  frontend_vn2_commit(menu);
}

void frontend_vn2_next_field(FrontendVn2& menu) {
  if (!menu.page) return;
  if (auto* form = std::get_if<Vn2NetForm>(&*menu.page)) {
    const size_t count = net_form_fields(form->form.host_mode).size();
    form->form.focus = static_cast<uint8_t>((size_t{form->form.focus} + 1) % count);
  }
}

void frontend_vn2_backspace(FrontendVn2& menu) {
  if (!menu.page) return;
  Vn2Page& page = *menu.page;
  if (auto* name = std::get_if<Vn2NameEntry>(&page)) {
    erase_last_char(name->text);
  } else if (auto* slots = std::get_if<Vn2SlotPage>(&page); slots && slots->edit) {
    erase_last_char(*slots->edit);
  } else if (auto* form = std::get_if<Vn2NetForm>(&page)) {
    erase_last_char(net_field_text(form->form, focused_field(form->form)));
  }
}

void frontend_vn2_type_char(FrontendVn2& menu, char32_t c) {
  if (!menu.page) return;
  Vn2Page& page = *menu.page;
  if (auto* name = std::get_if<Vn2NameEntry>(&page)) {
    // Names are typed in capitals: 'a' (97) less 32 is 'A' (65). A preset name longer than 12 is
    // not cut, but takes no more characters until shortened.
    if (ascii_alnum(c) || c == U' ') append_limited_vn2(name->text, c >= U'a' && c <= U'z' ? c - 32 : c, 12);
  } else if (auto* slots = std::get_if<Vn2SlotPage>(&page); slots && slots->edit) {
    if (ascii_alnum(c) || c == U' ') append_limited_vn2(*slots->edit, c, 15);
  } else if (auto* form = std::get_if<Vn2NetForm>(&page)) {
    const NetField field = focused_field(form->form);
    std::string& text = net_field_text(form->form, field);
    switch (field) {
      case NetField::Address:
        if (ascii_alnum(c) || one_of(c, U".:-[]")) append_limited_vn2(text, c, 40);
        break;
      case NetField::HostPort:
      case NetField::JoinPort:
        if (ascii_digit(c)) append_limited_vn2(text, c, 5);
        break;
      case NetField::Passphrase:
        if (ascii_alnum(c) || one_of(c, U"-_.!?")) append_limited_vn2(text, c, 24);
        break;
    }
  }
}

void frontend_vn2_begin_name_entry(FrontendVn2& menu, std::string text) { menu.page = Vn2NameEntry{std::move(text)}; }

void frontend_vn2_open_slot_page(FrontendVn2& menu, uint8_t mode, std::vector<SlotRow> rows) {
  // A fresh page starts with no selection, no edit and open at 0, so the slide runs again at each
  // opening.
  Vn2SlotPage page;
  page.rows = std::move(rows);
  page.mode = mode;
  menu.page = std::move(page);
}

void frontend_vn2_open_net_form(FrontendVn2& menu, const std::vector<std::string>& recent, std::string host_port,
                                std::string join_port, std::string passphrase) {
  Vn2NetForm page;
  if (!recent.empty()) {
    auto [host, port] = split_host_port(recent.front());
    page.form.address = std::move(host);
    // A port stored with the newest address wins over the one passed in; without one, the passed
    // port is kept.
    if (!port.empty()) join_port = std::move(port);
  }
  page.form.host_port = std::move(host_port);
  page.form.join_port = std::move(join_port);
  page.form.passphrase = std::move(passphrase);
  page.form.host_mode = recent.empty();
  page.recent = recent;
  menu.page = std::move(page);
}

std::pair<std::string, std::string> split_host_port(std::string_view text) {
  if (!net::ends_in_port(text)) return {std::string(text), std::string()};
  // Searching from the end keeps earlier colons in the host: when "a:b:70" is taken to end in a
  // port, it becomes "a:b" and "70".
  const size_t colon = text.rfind(':');
  return {std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

std::vector<render::UiQuad> frontend_vn2_draw(const FrontendVn2& menu, float width, float height, float px, float py) {
  const MenuFrameMapping mapping = letterbox_mapping(width, height, kVn2FrameWidth, kVn2FrameHeight);
  const float s = mapping.scale;
  const auto [fx, fy] = menu_frame_point(mapping, px, py);
  const uint64_t n = vn2_anim_counter(menu.clock);
  std::vector<render::UiQuad> quads;
  const Vn2Draw draw{menu, s, fx, fy, vn2_cursor_shown(menu.clock), quads};

  render::UiQuad background;
  background.rect = {0, 0, kVn2FrameWidth * s, kVn2FrameHeight * s};
  background.uv = {0, 0, kVn2FrameWidth, kVn2FrameHeight};
  background.tint = kVn2White;
  quads.push_back(background);
  // n wraps within each loop's own length: at n = 10 the first, with 8 sprites, shows 1 + 2 = 3
  // and the third, with 9, shows 17 + 1 = 18.
  for (const Vn2Animation& a : kVn2Animations) draw.sprite(a.first + n % (a.last - a.first + 1), a.x, a.y);
  draw.sprite(66, 185, 232);
  if (!menu.page) {
    if (const uint8_t id = frontend_vn2_main_hit(fx, fy); id < kVn2Buttons.size()) {
      const Vn2Button& b = kVn2Buttons[id];
      draw.sprite(b.hover, b.x, b.y);
    }
  } else {
    std::visit(draw, *menu.page);
  }
  const bool connecting = menu.page && std::holds_alternative<Vn2Connecting>(*menu.page);
  // Pushed last so the pointer lies over everything. While connecting it runs through sprites 40
  // to 49, a loop of 0.4 s at 25 steps a second.
  draw.sprite(connecting ? 40 + n % 10 : 39, fx, fy);
  // Everything above is laid out from the frame's own corner; the letterbox offset is added once
  // here, and uv is left alone.
  for (render::UiQuad& quad : quads) {
    quad.rect[0] += mapping.ox;
    quad.rect[1] += mapping.oy;
  }
  return quads;
}

}  // namespace ruv::app
