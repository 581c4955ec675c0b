#pragma once
// The first game's multiplayer lobby as the first game drew it: a 320 x 200 paletted picture with
// eight wizard seats, the members' names, the arena list, a status line and three overlays (the
// rules panel, a kick question and a passphrase entry). The screen never talks to the network:
// the lobby flow hands it the latest view every frame and carries out the actions it queues.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/net/lobby.hpp"
#include "app/screens/lobby_common.hpp"
#include "app/screens/menu_art_vn1.hpp"
#include "formats/json.hpp"
#include "platform/result.hpp"
#include "render/records.hpp"
#include "sim/game_id.hpp"

namespace ruv::app {

inline constexpr size_t kLobbyVn1Arenas = 20;          // the first game's
inline constexpr size_t kLobbyVn1ExpansionArenas = 10;  // the expansion's
inline constexpr size_t kLobbyVn1VisibleArenas = 5;
inline constexpr uint32_t kLobbyVn1FirstArenaLevel = 50;

struct LobbyVn1 {
  std::vector<uint8_t> background;                         // 320 x 200 lobby-palette indices
  std::array<uint8_t, kMenuPaletteBytes> lobby_palette{};  // 256 x (r, g, b), 6-bit values
  std::array<uint8_t, kMenuPaletteBytes> menu_palette{};   // the overlays' and the pointer's
  std::optional<std::vector<uint8_t>> scroll_bg;           // the overlays' backdrop, menu palette
  SpriteSet seat_sprites;                                  // seat pictures 1..24
  SpriteSet small_font;                                    // glyph of code point c is entry c - 31
  SpriteSet font;                                          // glyph of code point c is entry c + 1
  SpriteSet menu_sprites;                                  // 5 the OK button, 6 the cancel button
  std::optional<SpriteSet> pointer_sprites;                // 7 the pointer
  std::vector<std::string> arena_names;                    // 20, or 10 in the expansion
  uint32_t first_arena_level = kLobbyVn1FirstArenaLevel;
  uint32_t arena_scroll = 0;  // the arena in the first visible row
  uint8_t lobby_white = 0, lobby_brown = 0, lobby_black = 0, lobby_gold = 0;
  uint8_t menu_white = 0;
  std::optional<net::LobbyView> view;
  std::optional<uint32_t> current_level;  // the level number of the view's level path
  std::vector<LobbyRulesRow> rules_rows;
  std::optional<std::string> passphrase_label;
  std::optional<LobbyNotice> notice;
  std::optional<LobbyPrompt> prompt;
  std::vector<LobbyAction> actions;  // emptied by the lobby flow every frame
  std::vector<uint8_t> frame;        // 320 x 200 scratch indices, reused by every step
  float clock = 0;                   // seconds since the lobby was built
};

// One required member of the lobby's art folder. Error: "{path}: {cause} (rebake — epoch 29 adds it)".
Result<std::vector<uint8_t>> read_lobby_member(const std::filesystem::path& folder, std::string_view name);
Result<std::vector<uint8_t>> read_lobby_member(const MenuArtSource& source, std::string_view name);

// The list of strings under the game's id in an object of such lists (an "arena-names.json"); none
// when the document is not an object, the member is missing, or it is not an array of strings.
std::optional<std::vector<std::string>> arena_names_for_game(const formats::JsonValue& doc, sim::GameId game);

// The palette entry nearest to (r, g, b) by squared distance; the lowest index on ties.
uint8_t lobby_vn1_nearest_colour(std::span<const uint8_t, kMenuPaletteBytes> palette, uint8_t r, uint8_t g, uint8_t b);

// Loads the lobby from the art folder ("assets/vn1-ui"). Errors: read_lobby_member's for the two
// lobby members and the menu palette, "pmulti-pal.bin: wrong size", "pmulti-bg.bin: wrong size",
// "menu-pal.bin: wrong size", and the sprite-set loader's for the seats, both fonts and the menu
// sprites. The scroll background, the arena names and the pointers are optional.
Result<LobbyVn1> load_lobby_vn1(const std::filesystem::path& folder, bool expansion);
Result<LobbyVn1> load_lobby_vn1(const MenuArtSource& source, bool expansion);

// Takes the latest view: kept as a copy when it differs from the one held; the level number of its
// level path tracked, the arena list scrolled to show a newly set arena.
void lobby_vn1_set_view(LobbyVn1& lobby, const net::LobbyView& view);
// Replaces the rules rows and the passphrase the rules panel shows.
void lobby_vn1_set_rules_rows(LobbyVn1& lobby, std::vector<LobbyRulesRow> rows,
                              std::optional<std::string> passphrase_label);
// One frame of time: the clock grows by dt, a shown notice loses dt of its time.
void lobby_vn1_advance(LobbyVn1& lobby, float dt);
// Every queued action in queue order; the queue is left empty.
std::vector<LobbyAction> lobby_vn1_take_actions(LobbyVn1& lobby);

// Appends an action to the lobby's queue.
inline void lobby_vn1_queue(LobbyVn1& lobby, LobbyActionKind kind, uint32_t number = 0, bool forward = false,
                            std::string text = {}) {
  lobby.actions.push_back(LobbyAction{kind, number, forward, std::move(text)});
}

// Whether the local member is the lobby's admin.
bool lobby_vn1_is_admin(const net::LobbyView& view);
// The line under the seats that says what the lobby waits for; empty without a view.
std::string lobby_vn1_status_line(const LobbyVn1& lobby);
// The rules panel's rows: the passphrase (when one is shown), the players (with a view), then the
// rules rows.
std::vector<LobbyRulesRow> lobby_vn1_panel_rows(const LobbyVn1& lobby);
// A member's name, or its slot's default wizard name when empty; empty for an unknown member.
std::string lobby_vn1_member_name(const LobbyVn1& lobby, uint32_t member_id);
// A notice shown for 5 seconds in place of the status line.
void lobby_vn1_set_notice(LobbyVn1& lobby, std::string text);

// The window's keys while the lobby is open: a typed character and Backspace edit the passphrase
// entry; Escape closes the open overlay or, with none open, leaves; Enter (and the OK button)
// closes the overlay and queues its action.
void lobby_vn1_text_type(LobbyVn1& lobby, char32_t c);
void lobby_vn1_text_backspace(LobbyVn1& lobby);
void lobby_vn1_text_cancel(LobbyVn1& lobby);
void lobby_vn1_text_commit(LobbyVn1& lobby);

// --- Drawing and pointer input ----------------------------------------------------------------

// The top-left corners of the eight seats, by wizard slot.
inline constexpr std::array<std::array<int32_t, 2>, 8> kLobbyVn1Seats = {
    {{51, 47}, {75, 45}, {100, 46}, {126, 44}, {50, 105}, {77, 101}, {102, 100}, {129, 99}}};

struct LobbyVn1Drawn {
  std::vector<uint8_t> rgba;  // 320 x 200 x 4, rows top first
  std::vector<render::UiQuad> quads;
};

// Composes the lobby (or its open overlay) for a window of width x height with the pointer at
// (px, py), all in window pixels: the picture and the one quad that letterboxes it. Changes nothing
// of the lobby but its scratch frame.
LobbyVn1Drawn lobby_vn1_step(LobbyVn1& lobby, float width, float height, float px, float py);
// A pointer press at (px, py) in a window of width x height: changes the overlay, the arena scroll
// or the notice, or queues an action.
void lobby_vn1_click(LobbyVn1& lobby, float width, float height, float px, float py);
// The wizard slot whose seat lies under the frame point (x, y); none when no seat does.
std::optional<uint8_t> lobby_vn1_seat_at(const SpriteSet& seat_sprites, float x, float y);
// A press on the seat of wizard slot `slot`.
void lobby_vn1_seat_click(LobbyVn1& lobby, uint8_t slot);
// UTF-8 text in the small font from (x, y) within the clip: glyph pixel 1 in `colour`, 2 in the
// lobby's black.
void lobby_vn1_draw_small_text(const LobbyVn1& lobby, std::string_view text, int32_t x, int32_t y, uint8_t colour,
                               const ClipRect& clip, MenuFrame frame);
int32_t lobby_vn1_small_text_width(const LobbyVn1& lobby, std::string_view text);
// Whether the lobby draws its own pointer (the window's pointer is then hidden).
bool lobby_vn1_draws_pointer(const LobbyVn1& lobby);

}  // namespace ruv::app
