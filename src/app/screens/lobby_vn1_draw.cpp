// Drawing the first game's lobby and its pointer presses, both in the 320 x 200 frame.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/screens/frontend_vn1_frame.hpp"
#include "app/screens/lobby_vn1.hpp"
#include "present/common.hpp"
#include "present/sheets.hpp"

namespace ruv::app {

namespace {

// A box of the frame: [x0, x1) x [y0, y1).
struct LobbyVn1Box {
  // Both x edges come before both y edges here, whereas the ClipRect constants below read left,
  // top, right, bottom. Keep that in mind when copying numbers between the two.
  float x0, x1, y0, y1;
  // The right and bottom edges are excluded, so boxes that meet share no point: y = 72 belongs to
  // the arena box and not to the scroll-up box that ends there.
  bool holds(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
constexpr LobbyVn1Box kLobbyVn1LeaveBox{236, 257, 156, 177};
constexpr LobbyVn1Box kLobbyVn1RulesBox{176, 254, 46, 59};
constexpr LobbyVn1Box kLobbyVn1StartBox{284, 304, 126, 146};
constexpr LobbyVn1Box kLobbyVn1ScrollUpBox{173, 263, 57, 72};
constexpr LobbyVn1Box kLobbyVn1ArenaBox{173, 263, 72, 133};
constexpr LobbyVn1Box kLobbyVn1ScrollDownBox{173, 263, 134, 149};
// The overlay buttons' boxes include both edges.
constexpr LobbyVn1Box kLobbyVn1OkBox{68, 81, 106, 116};
// Both button boxes lie outside the rules rows' span, x from 86 up to 236, so testing the buttons
// first takes no press away from a row.
constexpr LobbyVn1Box kLobbyVn1CancelBox{240, 250, 105, 115};
bool lobby_vn1_holds_closed(const LobbyVn1Box& box, float x, float y) {
  return x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1;
}

// Text spans: (left edge, width) for centring, and the clip.
constexpr int32_t kLobbyVn1ListX = 173, kLobbyVn1ListWidth = 90;
// The span 20 + 212 ends at 232, the right edge of the status clip, so a centred line that fits is
// not cut at the sides.
constexpr int32_t kLobbyVn1StatusX = 20, kLobbyVn1StatusWidth = 212;
constexpr ClipRect kLobbyVn1RulesClip{173, 42, 263, 57};
constexpr ClipRect kLobbyVn1ArenaClip{173, 72, 263, 133};
constexpr ClipRect kLobbyVn1StatusClip{20, 170, 232, 200};
constexpr int32_t kLobbyVn1ArenaTop = 72;
// Names are cut to this many pixels, not to a number of characters.
constexpr int32_t kLobbyVn1NameWidth = 48;
// The name row of each slot: above the upper seats, below the lower ones.
constexpr std::array<int32_t, 8> kLobbyVn1NameRows = {26, 35, 26, 35, 148, 157, 148, 157};

// The overlays: the text box's span, the rules rows' label and right edges.
constexpr int32_t kLobbyVn1DialogX = 65, kLobbyVn1DialogWidth = 189;
constexpr int32_t kLobbyVn1RowLabelX = 86, kLobbyVn1RowValueRight = 236, kLobbyVn1RowTop = 80, kLobbyVn1RowStep = 9;

// The first member whose wizard equals the slot, or null for an empty seat. The pointer leads into
// the view's member list, so it must not be kept once the view is replaced.
const net::Member* lobby_vn1_holder(const net::LobbyView& view, size_t slot) {
  const auto it = std::find_if(view.members.begin(), view.members.end(),
                               [slot](const net::Member& m) { return m.wizard == slot; });
  return it == view.members.end() ? nullptr : &*it;
}

// One test covers both an index past the end and an entry marked absent, so callers only have to
// check for null. The 64-bit index lets callers pass sums without wrapping.
const SpriteSlot* lobby_vn1_present(const SpriteSet& set, uint64_t n) {
  return n < set.slots.size() && set.slots[n].present ? &set.slots[n] : nullptr;
}

// A seat's size: that of its sprite k + 9, else 24 x 44.
std::array<int32_t, 2> lobby_vn1_seat_size(const SpriteSet& seats, size_t slot) {
  // Sprites 9 to 16 stand for slots 0 to 7, so one picture gives each seat's size whichever of its
  // three pictures is drawn.
  if (const SpriteSlot* sprite = lobby_vn1_present(seats, slot + 9)) return {sprite->width, sprite->height};
  return {24, 44};
}

// Code points under 31 are turned away before the subtraction, which would otherwise wrap. 'A' is
// 65 and so finds entry 34.
const SpriteSlot* lobby_vn1_small_glyph(const SpriteSet& font, char32_t c) {
  return c < 31 ? nullptr : lobby_vn1_present(font, uint64_t{c} - 31);
}

// Neighbouring glyphs share one pixel column, hence the width less 1. A character without a glyph
// still moves the pen by 4. Measuring, fitting and drawing must all use this advance, or centred
// text would drift.
int32_t lobby_vn1_small_advance(const SpriteSet& font, char32_t c) {
  const SpriteSlot* glyph = lobby_vn1_small_glyph(font, c);
  return glyph ? glyph->width - 1 : 4;
}

// The longest run of whole characters from the start whose advances add up to at most `limit`:
// the text shortened character by character from its end until it fits.
template <class Advance>
std::string lobby_vn1_fit(std::string_view text, int64_t limit, Advance advance) {
  // With a limit of 10 and advances of 4, 4 and 4, the sums are 4, 8 and 12, so the text is cut
  // before the third character. The cut falls at a character's first byte, so no UTF-8 sequence is
  // split.
  int64_t width = 0;
  for (size_t at = 0; at < text.size();) {
    const present::Utf8Char c = present::next_utf8_char(text, at);
    width += advance(c.code);
    if (width > limit) return std::string(text.substr(0, at));
    at += c.length;
  }
  return std::string(text);
}

// The arena rows' spacing: the small font's "A" height less 2, else 12.
int32_t lobby_vn1_line_height(const LobbyVn1& lobby) {
  // A glyph 14 rows high gives 12. The result can be zero or negative for a very low glyph, which
  // the arena press has to allow for.
  const SpriteSlot* glyph = lobby_vn1_small_glyph(lobby.small_font, U'A');
  return glyph ? int32_t{glyph->height} - 2 : 12;
}

// Text wider than its span starts to the left of it: width 100 in a span of 90 from 173 gives 173
// - 5 = 168, and a clip then trims both ends.
int32_t lobby_vn1_centred(int32_t left, int32_t span, int32_t width) { return left + (span - width) / 2; }

// Each seat has three pictures: k + 1 when it is neither held nor free to take, k + 9 when it is
// free, and k + 17 when it is held. For slot 2 these are sprites 3, 11 and 19.
void lobby_vn1_draw_seats(const LobbyVn1& lobby, MenuFrame frame) {
  // The clock becomes 70 ticks a second. Bit 16 of the count flips every 16 ticks, so a blinking
  // seat changes picture about every 0.23 seconds.
  const uint32_t tick = menu_whole_count<uint32_t>(lobby.clock * 70.0f);
  for (size_t k = 0; k < kLobbyVn1Seats.size(); ++k) {
    size_t sprite = k + 1;
    if (lobby.view) {
      const net::LobbyView& view = *lobby.view;
      if (const net::Member* m = lobby_vn1_holder(view, k)) {
        // The admin and members who have agreed show a steady picture. The others alternate
        // between the held and the free picture until they agree.
        const bool steady = m->agreed || (view.admin && *view.admin == m->id) || (tick & 16) != 0;
        sprite = steady ? k + 17 : k + 9;
      } else if (view.members.size() < view.capacity && (view.open >> k & 1) != 0) {
        sprite = k + 9;
      }
    }
    blit_sprite(lobby.seat_sprites, sprite, kLobbyVn1Seats[k][0], kLobbyVn1Seats[k][1], frame);
  }
}

void lobby_vn1_draw_names(const LobbyVn1& lobby, MenuFrame frame) {
  if (!lobby.view) return;
  const net::LobbyView& view = *lobby.view;
  for (const net::Member& m : view.members) {
    // The seat and row tables have eight entries, so a wizard number above 7 is drawn at the last
    // seat instead of reading past them.
    const size_t c = std::min<size_t>(m.wizard, 7);
    // The name is cut before it is measured, so that what remains is centred over the seat.
    const std::string name = lobby_vn1_fit(lobby_vn1_member_name(lobby, m.id), kLobbyVn1NameWidth,
                                           [&](char32_t ch) { return menu_glyph_advance(lobby.font, ch); });
    const int32_t width = menu_text_width(lobby.font, name);
    const SpriteSlot* seat = lobby_vn1_present(lobby.seat_sprites, c + 9);
    // 12 is half of the 24 pixel width used for a seat without a picture.
    const int32_t half = seat ? seat->width / 2 : 12;
    // For slot 0 with a seat 24 wide and a name 40 wide, x is 51 + 12 - 20 = 43.
    const int32_t x = kLobbyVn1Seats[c][0] + half - width / 2;
    const int32_t y = kLobbyVn1NameRows[c];
    // Four black copies, each shifted by one pixel, form an outline. They must be drawn before the
    // coloured name, which would otherwise be covered.
    for (const auto [dx, dy] : {std::array{-1, 0}, std::array{1, 0}, std::array{0, -1}, std::array{0, 1}})
      draw_menu_text(lobby.font, name, x + dx, y + dy, lobby.lobby_black, frame);
    // The local member's name is white and the others' are gold.
    draw_menu_text(lobby.font, name, x, y, m.id == view.you ? lobby.lobby_white : lobby.lobby_gold, frame);
  }
}

void lobby_vn1_draw_arenas(const LobbyVn1& lobby, MenuFrame frame) {
  const int32_t line = lobby_vn1_line_height(lobby);
  for (uint32_t r = 0; r < kLobbyVn1VisibleArenas; ++r) {
    // The sum is made in 64 bits so that a large scroll value cannot wrap round to a valid arena.
    const uint64_t i = uint64_t{lobby.arena_scroll} + r;
    if (i >= lobby.arena_names.size()) break;
    const std::string& name = lobby.arena_names[i];
    // The level is compared with the first arena's before subtracting, because the unsigned
    // difference would wrap for lower levels. With a first level of 50, level 53 marks arena 3.
    const bool current = lobby.current_level && *lobby.current_level >= lobby.first_arena_level &&
                         *lobby.current_level - lobby.first_arena_level == i;
    lobby_vn1_draw_small_text(
        lobby, name,
        lobby_vn1_centred(kLobbyVn1ListX, kLobbyVn1ListWidth, lobby_vn1_small_text_width(lobby, name)),
        kLobbyVn1ArenaTop + static_cast<int32_t>(r) * line, current ? lobby.lobby_white : lobby.lobby_brown,
        kLobbyVn1ArenaClip, frame);
  }
}

// The notice, else the member on the seat under the pointer, else the status line.
std::string lobby_vn1_bottom_text(const LobbyVn1& lobby, float x, float y) {
  // A notice hides the hover text as well, until its time runs out.
  if (lobby.notice) return lobby.notice->text;
  if (lobby.view) {
    const std::optional<uint8_t> slot = lobby_vn1_seat_at(lobby.seat_sprites, x, y);
    // Pointing at an empty seat yields no member and falls through to the status line.
    if (const net::Member* m = slot ? lobby_vn1_holder(*lobby.view, *slot) : nullptr) {
      const bool host = lobby.view->admin && *lobby.view->admin == m->id;
      // The host label wins over the agreed one, so an admin who has also agreed is shown as host.
      return lobby_vn1_member_name(lobby, m->id) + (host ? " (host)" : m->agreed ? " (agreed)" : "");
    }
  }
  return lobby_vn1_status_line(lobby);
}

void lobby_vn1_draw_lobby(const LobbyVn1& lobby, float x, float y, MenuFrame frame) {
  // The copy is bounded by both sizes. The frame still holds the previous step's picture, so
  // whatever a short background leaves uncovered has to be cleared next.
  std::copy_n(lobby.background.begin(), std::min(lobby.background.size(), frame.size()), frame.begin());
  if (lobby.background.size() < frame.size()) std::fill(frame.begin() + static_cast<ptrdiff_t>(lobby.background.size()), frame.end(), 0);
  lobby_vn1_draw_seats(lobby, frame);
  lobby_vn1_draw_names(lobby, frame);

  // The label lights up only when a press would open the panel, since lobby_vn1_click ignores this
  // box during play.
  const bool lit = kLobbyVn1RulesBox.holds(x, y) && !(lobby.view && lobby.view->playing);
  lobby_vn1_draw_small_text(
      lobby, "Rules", lobby_vn1_centred(kLobbyVn1ListX, kLobbyVn1ListWidth, lobby_vn1_small_text_width(lobby, "Rules")),
      42, lit ? lobby.lobby_white : lobby.lobby_brown, kLobbyVn1RulesClip, frame);
  lobby_vn1_draw_arenas(lobby, frame);

  // The line is shortened first and then measured, so the centring below uses the width that is
  // really drawn.
  const std::string bottom =
      lobby_vn1_fit(lobby_vn1_bottom_text(lobby, x, y), kLobbyVn1StatusWidth,
                    [&](char32_t c) { return lobby_vn1_small_advance(lobby.small_font, c); });
  lobby_vn1_draw_small_text(
      lobby, bottom,
      lobby_vn1_centred(kLobbyVn1StatusX, kLobbyVn1StatusWidth, lobby_vn1_small_text_width(lobby, bottom)), 170,
      lobby.lobby_white, kLobbyVn1StatusClip, frame);
}

// Overlay text takes its white from the menu palette, because lobby_vn1_step converts the frame
// with that palette while a prompt is open.
void lobby_vn1_draw_dialog_text(const LobbyVn1& lobby, std::string_view text, int32_t y, MenuFrame frame) {
  draw_menu_text(lobby.font, text,
                 lobby_vn1_centred(kLobbyVn1DialogX, kLobbyVn1DialogWidth, menu_text_width(lobby.font, text)), y,
                 lobby.menu_white, frame);
}

// Both the drawing and the press handling build the value through this function. The press
// compares against the middle of the drawn text, so the two must agree on its width.
std::string lobby_vn1_stepped_value(const std::string& value) { return "< " + value + " >"; }

void lobby_vn1_draw_prompt(const LobbyVn1& lobby, const LobbyPrompt& prompt, MenuFrame frame) {
  // Index 0 fills the frame first, so an absent or short backdrop leaves no trace of the lobby
  // drawn in an earlier step.
  std::fill(frame.begin(), frame.end(), 0);
  if (lobby.scroll_bg)
    std::copy_n(lobby.scroll_bg->begin(), std::min(lobby.scroll_bg->size(), frame.size()), frame.begin());
  const bool rules = std::holds_alternative<LobbyRulesPanel>(prompt);
  if (rules) {
    lobby_vn1_draw_dialog_text(lobby, "Session rules", 70, frame);
    // Only the admin sees the step marks, matching lobby_vn1_prompt_click, which ignores row
    // presses from everyone else.
    const bool admin = lobby.view && lobby_vn1_is_admin(*lobby.view);
    const std::vector<LobbyRulesRow> rows = lobby_vn1_panel_rows(lobby);
    for (size_t i = 0; i < rows.size(); ++i) {
      // Rows start at 80 and follow every 9 pixels, so row 13 begins at 197 and row 14, at 206,
      // would lie below the frame. The press handler repeats this formula; change both together.
      const int64_t y = kLobbyVn1RowTop + int64_t{kLobbyVn1RowStep} * static_cast<int64_t>(i);
      if (y >= kMenuFrameHeight) break;
      const std::string value = admin ? lobby_vn1_stepped_value(rows[i].second) : rows[i].second;
      draw_menu_text(lobby.font, rows[i].first, kLobbyVn1RowLabelX, static_cast<int32_t>(y), lobby.menu_white, frame);
      // Values are right-aligned: their width is taken off the right edge at 236.
      draw_menu_text(lobby.font, value, kLobbyVn1RowValueRight - menu_text_width(lobby.font, value),
                     static_cast<int32_t>(y), lobby.menu_white, frame);
    }
  } else if (const auto* kick = std::get_if<LobbyKickConfirm>(&prompt)) {
    lobby_vn1_draw_dialog_text(lobby, "Kick " + kick->name + "?", 92, frame);
  } else if (const auto* entry = std::get_if<LobbyPassphraseEntry>(&prompt)) {
    lobby_vn1_draw_dialog_text(lobby, "New passphrase", 78, frame);
    // The count rises four times a second, so the caret shows for a quarter of a second and hides
    // for the next.
    const bool caret = menu_whole_count<uint32_t>(lobby.clock * 4.0f) % 2 == 0;
    draw_menu_text(lobby.font, entry->text + (caret ? "_" : ""), 112, 90, lobby.menu_white, frame);
  }
  // Entry 5 needs a set of at least six slots and entry 6 at least seven. A smaller set leaves the
  // button out.
  const size_t buttons = lobby.menu_sprites.slots.size();
  if (buttons >= 6) blit_sprite(lobby.menu_sprites, 5, 66, 104, frame);
  if (!rules && buttons >= 7) blit_sprite(lobby.menu_sprites, 6, 238, 104, frame);
}

// The pointer over the finished image, always in the menu palette's colours.
void lobby_vn1_draw_pointer(const LobbyVn1& lobby, float x, float y, std::vector<uint8_t>& rgba) {
  if (!lobby_vn1_draws_pointer(lobby)) return;
  // The pointer is drawn into a layer of its own because the finished image may have used the
  // lobby palette. Drawn into the frame itself, its indices would take the wrong colours.
  std::vector<uint8_t> layer(kMenuFrameBytes, 0);
  blit_sprite(*lobby.pointer_sprites, 7, menu_frame_coord(x), menu_frame_coord(y), layer);
  for (size_t i = 0; i < layer.size(); ++i) {
    // Index 0 marks pixels the pointer does not cover, which keep the picture underneath.
    if (layer[i] == 0) continue;
    // Palette values are 6-bit, so multiplying by 4 spreads them over a byte: 63 becomes 252. The
    // alpha byte stays as it was.
    for (size_t c = 0; c < 3; ++c)
      rgba[4 * i + c] = static_cast<uint8_t>(lobby.menu_palette[3 * size_t{layer[i]} + c] * 4);
  }
}

// A press on an open overlay.
void lobby_vn1_prompt_click(LobbyVn1& lobby, float x, float y) {
  if (lobby_vn1_holds_closed(kLobbyVn1OkBox, x, y)) {
    lobby_vn1_text_commit(lobby);
    return;
  }
  if (!(x >= kLobbyVn1OkBox.x0 && x <= kLobbyVn1OkBox.x1) && lobby_vn1_holds_closed(kLobbyVn1CancelBox, x, y)) {
    lobby.prompt.reset();
    return;
  }
  // From here on only the admin's presses on the rules panel count. The view is also checked
  // because the players row reads its capacity.
  if (!std::holds_alternative<LobbyRulesPanel>(*lobby.prompt) || !lobby.view || !lobby_vn1_is_admin(*lobby.view))
    return;
  if (!(x >= kLobbyVn1RowLabelX && x < kLobbyVn1RowValueRight)) return;
  const net::LobbyView& view = *lobby.view;
  const std::vector<LobbyRulesRow> rows = lobby_vn1_panel_rows(lobby);
  // The index of the first rule among the panel rows. With a passphrase, row 0 is the passphrase
  // and row 1 the players, so the rules start at 2; without one they start at 1.
  const size_t first_rule = lobby.passphrase_label ? 2 : 1;
  for (size_t i = 0; i < rows.size(); ++i) {
    const float top = static_cast<float>(kLobbyVn1RowTop + kLobbyVn1RowStep * static_cast<int64_t>(i));
    if (!(y >= top && y < top + kLobbyVn1RowStep)) continue;
    if (lobby.passphrase_label && i == 0) {
      lobby.prompt = LobbyPassphraseEntry{};
      return;
    }
    const float w = static_cast<float>(menu_text_width(lobby.font, lobby_vn1_stepped_value(rows[i].second)));
    // The middle of the drawn value splits the row. A value 40 wide is split at 216: from there
    // rightwards steps forward, and everything to the left, the label included, steps back.
    const bool forward = x >= static_cast<float>(kLobbyVn1RowValueRight) - w / 2;
    if (i + 1 == first_rule) {
      const uint32_t capacity = view.capacity;
      // Stepping down stops at 0, since raising the capacity to at least 1 before subtracting
      // keeps the unsigned value from wrapping.
      lobby_vn1_queue(lobby, LobbyActionKind::set_capacity, forward ? capacity + 1 : std::max(capacity, 1u) - 1);
    } else {
      // The number sent is the row's position among the rules alone, so the rows above them do not
      // shift it.
      lobby_vn1_queue(lobby, LobbyActionKind::rule, static_cast<uint32_t>(i - first_rule), forward);
    }
    return;
  }
}

// A press on an arena row: the admin sets that arena's level.
void lobby_vn1_arena_click(LobbyVn1& lobby, float y) {
  const int32_t line = lobby_vn1_line_height(lobby);
  // A font whose "A" is under 3 rows high stacks every row at the top: the press takes the first.
  const float row = line > 0 ? std::min(4.0f, std::floor((y - kLobbyVn1ArenaTop) / static_cast<float>(line))) : 0.0f;
  // With rows 12 apart, a press at y = 100 is 28 below the top and lands in row 2. With the list
  // scrolled by 3 that is arena 5, or level 55 when the first level is 50.
  const uint64_t i = uint64_t{lobby.arena_scroll} + static_cast<uint64_t>(std::max(row, 0.0f));
  if (lobby.view && lobby_vn1_is_admin(*lobby.view) && i < lobby.arena_names.size())
    lobby_vn1_queue(lobby, LobbyActionKind::set_level, static_cast<uint32_t>(i + lobby.first_arena_level));
}

}  // namespace

// Sums the same advances as lobby_vn1_draw_small_text, so a centred line lands where it was
// measured. The sum is kept in 64 bits and capped on return.
int32_t lobby_vn1_small_text_width(const LobbyVn1& lobby, std::string_view text) {
  int64_t width = 0;
  for (size_t at = 0; at < text.size();) {
    const present::Utf8Char c = present::next_utf8_char(text, at);
    at += c.length;
    width += lobby_vn1_small_advance(lobby.small_font, c.code);
  }
  return static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
}

void lobby_vn1_draw_small_text(const LobbyVn1& lobby, std::string_view text, int32_t x, int32_t y, uint8_t colour,
                               const ClipRect& clip, MenuFrame frame) {
  const std::array<uint8_t, 2> ramp = {colour, lobby.lobby_black};
  int64_t pen = x;
  // Drawing ends once the pen passes the right edge of the frame, as later glyphs could not be
  // seen.
  for (size_t at = 0; at < text.size() && pen < kMenuFrameWidth;) {
    const present::Utf8Char c = present::next_utf8_char(text, at);
    at += c.length;
    // A space moves the pen but draws nothing. The lower bound keeps the narrowing cast to 32 bits
    // valid.
    if (c.code != U' ' && c.code >= 31 && pen >= INT32_MIN)
      blit_sprite_ramp(lobby.small_font, size_t{c.code} - 31, static_cast<int32_t>(pen), y, ramp, clip, frame);
    pen += lobby_vn1_small_advance(lobby.small_font, c.code);
  }
}

bool lobby_vn1_draws_pointer(const LobbyVn1& lobby) {
  return lobby.pointer_sprites && lobby_vn1_present(*lobby.pointer_sprites, 7);
}

// Seats are tried in slot order, so the lowest slot wins if two pictures overlap. The whole
// rectangle counts, including its see-through pixels.
std::optional<uint8_t> lobby_vn1_seat_at(const SpriteSet& seat_sprites, float x, float y) {
  for (size_t k = 0; k < kLobbyVn1Seats.size(); ++k) {
    const auto [w, h] = lobby_vn1_seat_size(seat_sprites, k);
    const auto sx = static_cast<float>(kLobbyVn1Seats[k][0]), sy = static_cast<float>(kLobbyVn1Seats[k][1]);
    if (x >= sx && x < sx + static_cast<float>(w) && y >= sy && y < sy + static_cast<float>(h))
      return static_cast<uint8_t>(k);
  }
  return std::nullopt;
}

void lobby_vn1_seat_click(LobbyVn1& lobby, uint8_t slot) {
  if (!lobby.view) return;
  const net::LobbyView& view = *lobby.view;
  const bool admin = lobby_vn1_is_admin(view);
  if (const net::Member* m = lobby_vn1_holder(view, slot)) {
    // Only the admin is asked about a kick, and never about themselves. The member id travels with
    // the question, so committing it does not depend on who holds the seat by then.
    if (admin && m->id != view.you) lobby.prompt = LobbyKickConfirm{lobby_vn1_member_name(lobby, m->id), m->id};
    return;
  }
  // The slot is bounded before it is used as a shift count. A clear bit means the seat cannot be
  // taken.
  if (slot > 7 || (view.open >> slot & 1) == 0) return;
  // In a full session the admin's press on an open seat asks for room first: four members with a
  // capacity of 4 queue a capacity of 5. Otherwise the press asks to take that wizard.
  if (admin && view.members.size() >= view.capacity)
    lobby_vn1_queue(lobby, LobbyActionKind::set_capacity, uint32_t{view.capacity} + 1);
  else
    lobby_vn1_queue(lobby, LobbyActionKind::pick_wizard, slot);
}

LobbyVn1Drawn lobby_vn1_step(LobbyVn1& lobby, float width, float height, float px, float py) {
  const MenuFrameMapping mapping = menu_frame_mapping(width, height);
  const auto [x, y] = menu_frame_point(mapping, px, py);
  // The scratch frame is moved out so the drawing functions can read the lobby as const while
  // writing to it. It goes back at the end, which lets the next step reuse its memory.
  std::vector<uint8_t> frame = std::move(lobby.frame);
  frame.resize(kMenuFrameBytes);
  if (lobby.prompt)
    lobby_vn1_draw_prompt(lobby, *lobby.prompt, frame);
  else
    lobby_vn1_draw_lobby(lobby, x, y, frame);

  LobbyVn1Drawn out;
  // The palette must match the branch drawn above. The pointer follows the conversion because it
  // brings its own colours.
  out.rgba = present::palette_rgba_opaque(frame, lobby.prompt ? lobby.menu_palette : lobby.lobby_palette);
  lobby_vn1_draw_pointer(lobby, x, y, out.rgba);
  out.quads.push_back(render::UiQuad{{mapping.ox, mapping.oy, 320.0f * mapping.scale, 200.0f * mapping.scale},
                                     {0, 0, 320, 200},
                                     {1, 1, 1, 1}});
  lobby.frame = std::move(frame);
  return out;
}

void lobby_vn1_click(LobbyVn1& lobby, float width, float height, float px, float py) {
  // The same mapping as in lobby_vn1_step, so a press hits what was drawn under it at the same
  // window size.
  const auto [x, y] = menu_frame_point(menu_frame_mapping(width, height), px, py);
  // An open overlay takes every press, so nothing of the lobby behind it reacts.
  if (lobby.prompt) {
    lobby_vn1_prompt_click(lobby, x, y);
    return;
  }
  // Tested before the check for play, so leaving still works while a game is running.
  if (kLobbyVn1LeaveBox.holds(x, y)) {
    lobby_vn1_queue(lobby, LobbyActionKind::leave);
    return;
  }
  if (lobby.view && lobby.view->playing) return;
  if (kLobbyVn1RulesBox.holds(x, y)) {
    lobby.prompt = LobbyRulesPanel{};
  } else if (kLobbyVn1StartBox.holds(x, y)) {
    if (!lobby.view) return;
    // An admin who cannot start yet is shown the reason as a notice. Every other press here, the
    // admin's start included, queues the same agree action.
    if (lobby_vn1_is_admin(*lobby.view) && !net::lobby_can_start(*lobby.view))
      lobby_vn1_set_notice(lobby, lobby_vn1_status_line(lobby));
    else
      lobby_vn1_queue(lobby, LobbyActionKind::agree);
  } else if (kLobbyVn1ScrollUpBox.holds(x, y)) {
    if (lobby.arena_scroll > 0) --lobby.arena_scroll;
  } else if (kLobbyVn1ScrollDownBox.holds(x, y)) {
    // The last page stays full: with 20 names and 5 rows the scroll stops at 15, because 15 + 5 is
    // no longer below 20.
    if (uint64_t{lobby.arena_scroll} + kLobbyVn1VisibleArenas < lobby.arena_names.size()) ++lobby.arena_scroll;
  } else if (kLobbyVn1ArenaBox.holds(x, y)) {
    lobby_vn1_arena_click(lobby, y);
  } else if (const std::optional<uint8_t> slot = lobby_vn1_seat_at(lobby.seat_sprites, x, y)) {
    lobby_vn1_seat_click(lobby, *slot);
  }
}

}  // namespace ruv::app
