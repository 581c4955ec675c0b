// The second game's lobby drawn as quads over its atlas, and its pointer presses.
#include <algorithm>
#include <cmath>

#include "app/screens/frontend_vn1_frame.hpp"
#include "app/screens/lobby_vn2.hpp"
#include "present/common.hpp"

namespace ruv::app {

namespace {

// Builds each lobby frame as a list of quads in 640 x 480 frame units and turns pointer presses
// into prompts, cues and queued actions. Stepping and clicking map the window's pointer through
// the same letterbox and share the same hit tests, so what lights up is what a press acts on.
// Stepping only reads the lobby, appending quads from back to front and shifting them all into the
// window at the end. Clicking tests an open prompt first, then hotspots, then the admin's member
// rows, capacity box and rules rows; the first match ends the press.
const Vn2Tint kLobbyVn2Gold = render::ui_colour(0.95f, 0.85f, 0.55f, 1);
constexpr Vn2Tint kLobbyVn2Underline = {1, 1, 1, 0.6f};
constexpr float kLobbyVn2MissingLine = 8;

// The box is both the area that reacts to the pointer and, by its first two values, the place
// where the highlight sprite is drawn, so moving one moves the other.
struct LobbyVn2Hotspot {
  std::array<float, 4> box;  // x, y, w, h
  LobbyActionKind action;
  size_t highlight;  // lobby sprite
};
// The position in this table is the hotspot's number: lobby_vn2_hotspot_enabled switches on it and
// lobby_vn2_click singles out 2 for leaving. Reordering the entries means changing both.
constexpr std::array<LobbyVn2Hotspot, 6> kLobbyVn2Hotspots = {{
    {{284, 2, 30, 10}, LobbyActionKind::level_prev, 4},
    {{282, 34, 30, 10}, LobbyActionKind::level_next, 5},
    {{111, 101, 40, 40}, LobbyActionKind::leave, 1},
    {{449, 100, 40, 40}, LobbyActionKind::agree, 2},
    {{154, 259, 80, 150}, LobbyActionKind::wizard_prev, 6},
    {{399, 258, 80, 150}, LobbyActionKind::wizard_next, 7},
}};

// The wizard colours' pairs in 6-bit components: mask A's, then mask B's.
constexpr std::array<std::array<std::array<uint8_t, 3>, 2>, 8> kLobbyVn2Colours = {{
    {{{54, 54, 54}, {34, 34, 34}}},
    {{{0, 38, 0}, {0, 22, 0}}},
    {{{45, 0, 0}, {27, 0, 0}}},
    {{{35, 0, 33}, {20, 0, 22}}},
    {{{63, 15, 40}, {49, 0, 25}}},
    {{{22, 15, 0}, {14, 10, 0}}},
    {{{0, 0, 23}, {0, 0, 30}}},
    {{{63, 31, 0}, {60, 28, 0}}},
}};

constexpr std::array<float, 4> kLobbyVn2CapacityBox = {202, 18, 16, 16};
constexpr std::array<float, 4> kLobbyVn2MembersBox = {382, 18, 16, 16};
constexpr std::array<float, 4> kLobbyVn2Prompt = {240, 150, 160, 80};
// The button sprites in lobby_vn2_prompt are placed with literal coordinates equal to this box's
// and the next one's corners, so a change here has to be repeated there.
constexpr std::array<float, 4> kLobbyVn2OkBox = {255, 202, 42, 28};
constexpr std::array<float, 4> kLobbyVn2CancelBox = {349, 200, 39, 30};
constexpr float kLobbyVn2RulesX = 452, kLobbyVn2RulesW = 184, kLobbyVn2RowsTop = 182, kLobbyVn2RowStep = 15;
constexpr float kLobbyVn2LabelX = 464, kLobbyVn2ValueRight = 624;
// Member rows 0 to 6 follow the member list; row 7, the last of the eight, is kept for the local
// member, which is why list loops stop at seven.
constexpr size_t kLobbyVn2ShownMembers = 7;

bool in_lobby_vn2_box(float x, float y, const std::array<float, 4>& box) {
  return in_vn2_box(x, y, box[0], box[1], box[2], box[3]);
}

// Dereferences the view, so the caller must have checked that there is one. The admin can press
// hotspot 3 only when the game can start, while other members can press it at any time.
bool lobby_vn2_hotspot_enabled(const LobbyVn2& lobby, size_t k) {
  const net::LobbyView& view = *lobby.view;
  switch (k) {
    case 0:
    case 1: return lobby_vn2_is_admin(lobby);
    case 3: return !lobby_vn2_is_admin(lobby) || net::lobby_can_start(view);
    case 4:
    case 5: {
      const net::Member* you = lobby_vn2_you(view);
      // The wizard arrows work only if the local member is listed and there is another wizard to
      // cycle to. Both arrows are judged by a forward step.
      return you && net::lobby_cycle_wizard(view, you->wizard, 1).has_value();
    }
    default: return true;
  }
}

// The longest start of the text whose width is at most `limit`: the text with characters removed
// from its end while it is wider.
std::string_view lobby_vn2_fit(std::span<const SpriteRect> glyphs, std::string_view text, float limit) {
  float width = 0;
  size_t fits = 0;
  for (size_t at = 0; at < text.size();) {
    const present::Utf8Char c = present::next_utf8_char(text, at);
    width += lobby_vn2_text_width(glyphs, text.substr(at, c.length));
    // A text exactly as wide as the limit still fits. `fits` moves on only after a whole character
    // has passed, so the cut never splits a UTF-8 sequence.
    if (width > limit) break;
    at += c.length;
    fits = at;
  }
  // The result points into the caller's text, which must outlive it.
  return text.substr(0, fits);
}

// Centres horizontally only: the text starts at the box's top and the height is ignored, so some
// callers pass 0. Text wider than the box sticks out equally on both sides: 20 wide in a box of 16
// starts 2 left of it.
void lobby_vn2_centred(const LobbyVn2& lobby, std::string_view text, const std::array<float, 4>& box,
                       const Vn2Tint& tint, float s, std::vector<render::UiQuad>& quads) {
  const float x = box[0] + (box[2] - lobby_vn2_text_width(lobby.glyphs, text)) / 2;
  lobby_vn2_draw_text(lobby.glyphs, text, x, box[1], tint, s, quads);
}

// Takes the first present glyph's height as that of the whole font, and 8 when no glyph is
// present.
float lobby_vn2_line_height(std::span<const SpriteRect> glyphs) {
  for (const SpriteRect& glyph : glyphs)
    if (glyph.present) return glyph.height;
  return kLobbyVn2MissingLine;
}

// The rules row under a frame point in the value column's span, when there is one.
std::optional<size_t> lobby_vn2_rules_row_at(size_t rows, float fx, float fy) {
  // Checking the top edge here keeps the row number from being negative. Written as a negated
  // test, it also turns away NaN coordinates.
  if (!(fx >= kLobbyVn2LabelX && fx < kLobbyVn2ValueRight && fy >= kLobbyVn2RowsTop)) return std::nullopt;
  const float row = std::floor((fy - kLobbyVn2RowsTop) / kLobbyVn2RowStep);
  // Compared as a float before the cast, so a point far below the panel never reaches the
  // conversion. With y = 200, (200 - 182) / 15 = 1.2 gives row 1, which exists when there are at
  // least two rows.
  if (!(row < static_cast<float>(rows))) return std::nullopt;
  return static_cast<size_t>(row);
}

// Both the drawing and the click measure this text. The arrows must be added here and nowhere
// else, or the halves that a press tests would drift from the value on screen.
std::string lobby_vn2_value_text(const LobbyRulesRow& row, bool admin) {
  return admin ? "< " + row.second + " >" : row.second;
}

void lobby_vn2_rules_panel(const LobbyVn2& lobby, float fx, float fy, float s, std::vector<render::UiQuad>& quads) {
  const std::vector<LobbyRulesRow> rows = lobby_vn2_rules_rows(lobby);
  if (rows.empty()) return;
  const bool admin = lobby_vn2_is_admin(lobby);
  const float n = static_cast<float>(rows.size());
  // The 40 covers the title above the rows and a margin below: three rows make a panel 85 high,
  // from 148 to 233, with the last row ending at 227.
  lobby_vn2_panel(lobby.menu_sprites, kLobbyVn2RulesX, 148, kLobbyVn2RulesW, kLobbyVn2RowStep * n + 40, s, quads);
  lobby_vn2_centred(lobby, "Session rules", {kLobbyVn2RulesX, 162, kLobbyVn2RulesW, 0}, kVn2Ink, s, quads);
  // The underline marks a row that a press would act on, so it is left out for members who are not
  // the admin and while a prompt takes the presses.
  const std::optional<size_t> under = admin && !lobby.prompt ? lobby_vn2_rules_row_at(rows.size(), fx, fy) : std::nullopt;
  for (size_t i = 0; i < rows.size(); ++i) {
    const float y = kLobbyVn2RowsTop + kLobbyVn2RowStep * static_cast<float>(i);
    lobby_vn2_draw_text(lobby.glyphs, rows[i].first, kLobbyVn2LabelX, y, kVn2Ink, s, quads);
    const std::string value = lobby_vn2_value_text(rows[i], admin);
    const float x = kLobbyVn2ValueRight - lobby_vn2_text_width(lobby.glyphs, value);
    lobby_vn2_draw_text(lobby.glyphs, value, x, y, admin ? kVn2White : kVn2Ink, s, quads);
    // An empty `under` equals no index, so nothing is underlined then. The width of 160 is the
    // span from 464 to 624 that the row hit test accepts.
    if (under == i) quads.push_back(vn2_quad(kLobbyVn2LabelX, y + 13, 160, 1, nullptr, kLobbyVn2Underline, s));
  }
}

// Places each name by the rectangle enclosing the row's present masks. It needs a view, which the
// caller checks.
void lobby_vn2_names(const LobbyVn2& lobby, float s, std::vector<render::UiQuad>& quads) {
  const net::LobbyView& view = *lobby.view;
  const float line = lobby_vn2_line_height(lobby.glyphs);
  for (size_t i = 0; i < std::min(view.members.size(), kLobbyVn2ShownMembers); ++i) {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    for (const LobbyVn2Image& mask : lobby.member_rows[i]) {
      if (!mask.rect.present) continue;
      const float right = mask.x + mask.rect.width, bottom = mask.y + mask.rect.height;
      // The first present mask sets the bounds and the second widens them; starting from the zeros
      // would stretch the rectangle to the frame's corner.
      x0 = any ? std::min(x0, mask.x) : mask.x;
      y0 = any ? std::min(y0, mask.y) : mask.y;
      x1 = any ? std::max(x1, right) : right;
      y1 = any ? std::max(y1, bottom) : bottom;
      any = true;
    }
    // With neither mask present there is nothing to place the name by, so it is skipped.
    if (!any) continue;
    const net::Member& member = view.members[i];
    const std::string name = lobby_vn2_member_name(lobby, member.id);
    // A name may be wider than its row: masks spanning 20 units allow 2 * 20 + 4 = 44 before
    // characters are dropped.
    const std::string_view shown = lobby_vn2_fit(lobby.glyphs, name, 2 * (x1 - x0) + 4);
    const float x = (x0 + x1) / 2 - lobby_vn2_text_width(lobby.glyphs, shown) / 2;
    // Even rows carry the name below the masks and odd rows above. With the top at 100 and a line
    // height of 8, an odd row's name starts at 91 and ends one unit short of the masks.
    const float y = i % 2 == 0 ? y1 + 2 : y0 - line - 1;
    lobby_vn2_draw_text(lobby.glyphs, shown, x, y, member.id == view.you ? kVn2White : kLobbyVn2Gold, s, quads);
  }
}

void lobby_vn2_prompt(const LobbyVn2& lobby, float fx, float fy, float s, std::vector<render::UiQuad>& quads) {
  const auto& [px, py, pw, ph] = kLobbyVn2Prompt;
  lobby_vn2_panel(lobby.menu_sprites, px, py, pw, ph, s, quads);
  // The caller must have checked that a prompt is open. A kind other than these two would get the
  // panel and buttons with an empty title.
  const auto* entry = std::get_if<LobbyPassphraseEntry>(&*lobby.prompt);
  const auto* kick = std::get_if<LobbyKickConfirm>(&*lobby.prompt);
  const std::string title = entry ? "New passphrase" : kick ? "Kick " + kick->name + "?" : "";
  lobby_vn2_centred(lobby, title, {px, 164, pw, 0}, kVn2Ink, s, quads);
  if (entry) {
    // The cursor shows for a quarter second and hides for the next.
    const bool cursor = std::fmod(std::trunc(lobby.clock * 4), 2.0f) == 0;
    lobby_vn2_draw_text(lobby.glyphs, entry->text + (cursor ? "_" : ""), 255, 184, kVn2White, s, quads);
  }
  frontend_vn2_sprite_quad(lobby.menu_sprites, in_lobby_vn2_box(fx, fy, kLobbyVn2OkBox) ? 71 : 70, 255, 202, s, quads);
  frontend_vn2_sprite_quad(lobby.menu_sprites, in_lobby_vn2_box(fx, fy, kLobbyVn2CancelBox) ? 69 : 68, 349, 200, s,
                           quads);
}

}  // namespace

uint8_t lobby_vn2_hover(const LobbyVn2& lobby, float fx, float fy) {
  for (size_t k = 0; k < kLobbyVn2Hotspots.size(); ++k) {
    if (!in_lobby_vn2_box(fx, fy, kLobbyVn2Hotspots[k].box)) continue;
    // The first box holding the point decides, even when its hotspot is disabled. Without a view
    // every hotspot counts as disabled, so a result below 6 guarantees that the view exists.
    return lobby.view && lobby_vn2_hotspot_enabled(lobby, k) ? static_cast<uint8_t>(k) : kLobbyVn2NoHotspot;
  }
  return kLobbyVn2NoHotspot;
}

std::optional<std::pair<uint32_t, uint8_t>> lobby_vn2_member_row_at(const LobbyVn2& lobby, float fx, float fy) {
  if (!lobby.view) return std::nullopt;
  const std::vector<net::Member>& members = lobby.view->members;
  for (size_t i = 0; i < std::min(members.size(), kLobbyVn2ShownMembers); ++i) {
    for (const LobbyVn2Image& mask : lobby.member_rows[i]) {
      // Tests the mask's whole rectangle, so transparent texels inside it count as a hit too.
      if (mask.rect.present && in_vn2_box(fx, fy, mask.x, mask.y, mask.rect.width, mask.rect.height))
        return std::pair{members[i].id, members[i].wizard};
    }
  }
  return std::nullopt;
}

std::string lobby_vn2_status_line(const LobbyVn2& lobby, float fx, float fy) {
  // The checks run from most to least urgent: a notice hides everything else, and a running game
  // hides the seat and agreement messages.
  if (lobby.notice) return lobby.notice->text;
  if (!lobby.prompt)
    if (const auto member = lobby_vn2_member_row_at(lobby, fx, fy)) return lobby_vn2_member_name(lobby, member->first);
  if (!lobby.view) return {};
  const net::LobbyView& view = *lobby.view;
  if (view.playing) return "Waiting for the current game to finish";
  for (const net::Member& member : view.members)
    if (member.wizard > 7 || (view.open >> member.wizard & 1) == 0) return "Too many players for this arena";
  if (lobby_vn2_is_admin(lobby)) {
    size_t others = 0, agreed = 0;
    for (const net::Member& member : view.members) {
      // The admin is left out of both counts, so the line reports only the members being waited
      // for.
      if (member.id == view.you) continue;
      ++others;
      agreed += member.agreed ? 1 : 0;
    }
    if (others == 0) return "Waiting for players to join";
    if (net::lobby_can_start(view)) return "Everyone agreed - press Play";
    return "Waiting for agreement (" + std::to_string(agreed) + " of " + std::to_string(others) + ")";
  }
  const net::Member* you = lobby_vn2_you(view);
  if (you && you->agreed) return "You agreed - waiting for the host";
  return "Press Play to agree to the rules";
}

void lobby_vn2_draw_text(std::span<const SpriteRect> glyphs, std::string_view text, float x, float y,
                         const Vn2Tint& tint, float s, std::vector<render::UiQuad>& quads) {
  const std::vector<render::UiQuad> line = layout_vn2_text(glyphs, text, x, y, tint, s);
  quads.insert(quads.end(), line.begin(), line.end());
}

void lobby_vn2_panel(std::span<const SpriteRect> menu_sprites, float x, float y, float w, float h, float s,
                     std::vector<render::UiQuad>& quads) {
  // Remembers where this panel's quads begin, so that the widening below cannot touch quads that
  // were already in the list.
  const size_t first = quads.size();
  frontend_vn2_panel_quads(menu_sprites, x, y, w, h, s, quads);
  // The bars (the last two quads, when drawn) span at least 114.
  const SpriteRect* bar = vn2_sprite(menu_sprites, 72);
  if (bar && quads.size() - first >= 2)
    for (size_t i = quads.size() - 2; i < quads.size(); ++i) quads[i].rect[2] = std::max(w, 114.0f) * s;
}

void lobby_vn2_draw_member_row(std::span<const LobbyVn2MemberRow> rows, size_t row, uint8_t colour, bool dimmed,
                               float s, std::vector<render::UiQuad>& quads) {
  // A row or colour out of range draws nothing instead of reading past the tables.
  if (row >= rows.size() || colour >= kLobbyVn2Colours.size()) return;
  const float brightness = dimmed ? 0.4f : 1.0f;
  for (size_t half = 0; half < 2; ++half) {
    const LobbyVn2Image& mask = rows[row][half];
    if (!mask.rect.present) continue;
    Vn2Tint tint = {0, 0, 0, 1};
    for (size_t c = 0; c < 3; ++c) {
      // Times 4 brings a 6-bit component to the 8-bit scale: 54 becomes 216, and 63 becomes 252.
      // Dimming 216 gives 86.4, cut to 86 before the conversion to linear light.
      const float v = static_cast<float>(4 * kLobbyVn2Colours[colour][half][c] % 256);
      tint[c] = render::srgb_to_linear(std::trunc(std::clamp(v * brightness, 0.0f, 255.0f)) / 255.0f);
    }
    quads.push_back(vn2_quad(mask.x, mask.y, mask.rect.width, mask.rect.height, &mask.rect, tint, s));
  }
}

std::vector<render::UiQuad> lobby_vn2_step(LobbyVn2& lobby, float w, float h, float px, float py,
                                           std::string_view level_label) {
  const MenuFrameMapping mapping = letterbox_mapping(w, h, kVn2FrameWidth, kVn2FrameHeight);
  const float s = mapping.scale;
  const auto [fx, fy] = menu_frame_point(mapping, px, py);
  std::vector<render::UiQuad> quads;
  // The background sits at the atlas's origin at full frame size, so its rectangle is written out
  // here instead of being looked up.
  const SpriteRect background{1, 0, 0, kVn2FrameWidth, kVn2FrameHeight};
  quads.push_back(vn2_quad(0, 0, kVn2FrameWidth, kVn2FrameHeight, &background, kVn2White, s));

  const net::LobbyView* view = lobby.view ? &*lobby.view : nullptr;
  if (view) {
    for (size_t i = 0; i < std::min(view->members.size(), kLobbyVn2ShownMembers); ++i) {
      const net::Member& member = view->members[i];
      lobby_vn2_draw_member_row(lobby.member_rows, i, lobby_vn2_colour_index(member.wizard), !member.agreed, s, quads);
    }
    // The local member gets this extra row besides its place in the list, so it is shown even when
    // it stands beyond the first seven.
    if (const net::Member* you = lobby_vn2_you(*view))
      lobby_vn2_draw_member_row(lobby.member_rows, 7, lobby_vn2_colour_index(you->wizard), !you->agreed, s, quads);
  }
  if (lobby.shown_portrait && *lobby.shown_portrait < lobby.portraits.size()) {
    const LobbyVn2Image& portrait = lobby.portraits[*lobby.shown_portrait];
    // The fade scales only the colour while alpha stays 1, so the portrait darkens to black and
    // does not turn transparent.
    const float f = lobby.portrait_fade;
    if (portrait.rect.present)
      quads.push_back(vn2_quad(portrait.x, portrait.y, portrait.rect.width, portrait.rect.height, &portrait.rect,
                                     {f, f, f, 1}, s));
  }
  // An open prompt takes every press, so no hotspot lights up behind it.
  if (!lobby.prompt) {
    if (const uint8_t k = lobby_vn2_hover(lobby, fx, fy); k < kLobbyVn2Hotspots.size()) {
      const LobbyVn2Hotspot& hotspot = kLobbyVn2Hotspots[k];
      frontend_vn2_sprite_quad(lobby.lobby_sprites, hotspot.highlight, hotspot.box[0], hotspot.box[1], s, quads);
    }
  }
  lobby_vn2_draw_text(lobby.glyphs, lobby_vn2_fit(lobby.glyphs, level_label, 109), 246, 14, kLobbyVn2Gold, s, quads);
  if (view) {
    // Counts all members, including those past the seventh who have no row of their own.
    lobby_vn2_centred(lobby, std::to_string(view->members.size()), kLobbyVn2MembersBox, kLobbyVn2Gold, s, quads);
    lobby_vn2_centred(lobby, std::to_string(view->capacity), kLobbyVn2CapacityBox, kLobbyVn2Gold, s, quads);
  }
  lobby_vn2_rules_panel(lobby, fx, fy, s, quads);
  if (view) lobby_vn2_names(lobby, s, quads);
  lobby_vn2_centred(lobby, lobby_vn2_status_line(lobby, fx, fy), {0, 452, kVn2FrameWidth, 0}, kVn2White, s, quads);
  if (lobby.prompt) lobby_vn2_prompt(lobby, fx, fy, s, quads);
  // The pointer sprite comes last, after the prompt, so that it lies over everything.
  frontend_vn2_sprite_quad(lobby.lobby_sprites, 15, fx, fy, s, quads);
  // Every helper above scales but does not shift, so the letterbox offset is added once, here. At
  // scale 2 with a vertical offset of 32, frame y = 100 ends up at 200 + 32 = 232.
  for (render::UiQuad& quad : quads) {
    quad.rect[0] += mapping.ox;
    quad.rect[1] += mapping.oy;
  }
  return quads;
}

void lobby_vn2_click(LobbyVn2& lobby, float w, float h, float px, float py) {
  const MenuFrameMapping mapping = letterbox_mapping(w, h, kVn2FrameWidth, kVn2FrameHeight);
  const auto [fx, fy] = menu_frame_point(mapping, px, py);
  if (lobby.prompt) {
    if (in_lobby_vn2_box(fx, fy, kLobbyVn2OkBox))
      lobby_vn2_text_commit(lobby);
    else if (in_lobby_vn2_box(fx, fy, kLobbyVn2CancelBox))
      lobby_vn2_text_cancel(lobby);
    // Presses outside both buttons are swallowed, so nothing behind the prompt reacts.
    return;
  }
  const uint8_t k = lobby_vn2_hover(lobby, fx, fy);
  if (k < kLobbyVn2Hotspots.size()) {
    // While a game is playing, leaving is the only hotspot that works; a press on another is used
    // up without a cue.
    if (k == 2 || !lobby.view->playing) {
      lobby.cues.push_back(kLobbyVn2Click);
      lobby.actions.push_back(lobby_vn2_action(kLobbyVn2Hotspots[k].action));
    }
    return;
  }
  if (!lobby_vn2_is_admin(lobby)) return;
  // A row is found only when there is a view, so reading `you` after that test is sound. The
  // admin's own row opens no prompt, and the press goes on to the tests below.
  if (const auto member = lobby_vn2_member_row_at(lobby, fx, fy); member && member->first != lobby.view->you) {
    lobby.cues.push_back(kLobbyVn2Click);
    // The prompt keeps its own copy of the name and id, so it does not depend on the member's
    // position in the list, which may change while it is open.
    lobby.prompt = LobbyKickConfirm{lobby_vn2_member_name(lobby, member->first), member->first};
    return;
  }
  if (in_lobby_vn2_box(fx, fy, kLobbyVn2CapacityBox)) {
    lobby.cues.push_back(kLobbyVn2Click);
    lobby.actions.push_back(lobby_vn2_action(LobbyActionKind::cycle_capacity));
    return;
  }
  const std::vector<LobbyRulesRow> rows = lobby_vn2_rules_rows(lobby);
  const std::optional<size_t> row = lobby_vn2_rules_row_at(rows.size(), fx, fy);
  if (!row) return;
  lobby.cues.push_back(kLobbyVn2Click);
  // With a passphrase set, the first shown row is the passphrase and not a rule, so it opens the
  // entry prompt instead of queuing a step.
  if (lobby.passphrase && *row == 0) {
    lobby.prompt = LobbyPassphraseEntry{};
    return;
  }
  // The left half of the value text steps back; the rest of the row steps forward.
  const float value_width = lobby_vn2_text_width(lobby.glyphs, lobby_vn2_value_text(rows[*row], true));
  // A value 40 wide covers 584 to 624: a press from 584 up to 604 steps back, while one on the
  // label side or from 604 on steps forward.
  const bool forward = fx < kLobbyVn2ValueRight - value_width || fx >= kLobbyVn2ValueRight - value_width / 2;
  // Takes the passphrase row out of the count, so shown row 3 is rule 2 when one is set. Row 0 has
  // already returned in that case, so the subtraction cannot wrap.
  const uint32_t number = static_cast<uint32_t>(lobby.passphrase ? *row - 1 : *row);
  lobby.actions.push_back(lobby_vn2_action(LobbyActionKind::rule, number, forward));
}

}  // namespace ruv::app
