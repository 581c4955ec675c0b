#pragma once
// The second game's netplay lobby: a 640 x 480 frame drawn from the lobby art the bake writes to
// "assets/vn2-ui", packed at load into one 1024-wide RGBA atlas (background, three sprite sheets,
// the wizard portraits and the member-panel masks). The record keeps the latest lobby view, the
// rules rows, the open overlay and the queues of actions and sound cues that the lobby flow takes
// every frame; it never talks to the network. Drawing and pointer input are lobby_vn2_draw.cpp's.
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
#include "app/screens/frontend_vn2.hpp"
#include "app/screens/lobby_common.hpp"
#include "app/screens/menu_art_vn1.hpp"
#include "formats/bundle.hpp"
#include "platform/result.hpp"
#include "render/records.hpp"

namespace ruv::app {

inline constexpr uint32_t kLobbyVn2AtlasWidth = 1024;
// The tallest atlas the renderer is sure to take.
inline constexpr uint32_t kLobbyVn2AtlasRowLimit = 8192;
inline constexpr size_t kLobbyVn2Masks = 16;
inline constexpr size_t kLobbyVn2MemberRows = 8;
// The background's palette index of mask 0; mask m is this + m.
inline constexpr uint8_t kLobbyVn2MaskBase = 134;
inline constexpr uint8_t kLobbyVn2Click = 14;

// An image placed in the atlas and in the 640 x 480 frame: a portrait, or one mask of a member
// panel (absent when the background holds none of its colour).
struct LobbyVn2Image {
  SpriteRect rect;  // atlas texels; `present` 0: not drawn
  float x = 0, y = 0;
  bool operator==(const LobbyVn2Image&) const = default;
};
// Member row r: masks 2r (A) and 2r + 1 (B).
using LobbyVn2MemberRow = std::array<LobbyVn2Image, 2>;

struct LobbyVn2 {
  std::optional<uint8_t> shown_portrait;  // the wizard colour whose portrait is on screen
  std::vector<uint8_t> atlas_pixels;      // RGBA8, atlas_width x atlas_height
  std::vector<SpriteRect> lobby_sprites;
  std::vector<SpriteRect> menu_sprites;
  std::vector<SpriteRect> glyphs;  // the glyph of code point c is entry c + 1
  std::vector<LobbyVn2Image> portraits;
  std::array<LobbyVn2MemberRow, kLobbyVn2MemberRows> member_rows{};
  std::vector<LobbyAction> actions;  // taken by the lobby flow every frame
  std::vector<uint8_t> cues;         // sound ids, taken by the lobby flow every frame
  std::vector<LobbyRulesRow> rules_rows;
  std::optional<net::LobbyView> view;
  std::optional<std::string> passphrase;  // shown in the rules panel
  std::optional<LobbyNotice> notice;
  std::optional<LobbyPrompt> prompt;  // KickConfirm or PassphraseEntry, never RulesPanel
  uint32_t atlas_width = kLobbyVn2AtlasWidth;
  uint32_t atlas_height = 0;
  float portrait_fade = 0;  // 0..1, brightness of the shown portrait
  float clock = 0;          // seconds since the lobby was built
};

// An action with its payload.
inline LobbyAction lobby_vn2_action(LobbyActionKind kind, uint32_t number = 0, bool forward = false,
                                    std::string text = {}) {
  return {kind, number, forward, std::move(text)};
}

// --- Loading -------------------------------------------------------------------------------------

// Loads the lobby from its art folder (or, for the fuzzer, from members in memory). Errors:
// "{path}: {cause} (rebake — epoch 28 adds it)" for a member that cannot be read;
// "lobby-bg.bin / lobby-pal.bin: wrong size"; "menu-pal.bin: wrong size"; "{json}: {cause}" for a
// sprite index that does not parse; "{bin}: wider than 1024" and "{bin}: shorter than its index"
// for a sheet; "lobby-portraits.json: {cause}"; "lobby-portraits.json: portrait {i} wider than
// 1024"; "lobby-portrait-pals.bin: short" and "lobby-portraits.bin: short"; "lobby art: {n} atlas
// rows, more than 8192".
Result<LobbyVn2> load_lobby_vn2(const std::filesystem::path& folder);
Result<LobbyVn2> load_lobby_vn2(const MenuArtSource& source);
// The same with the atlas in a spare's memory when one fits.
Result<LobbyVn2> load_lobby_vn2(const MenuArtSource& source, AtlasSpares& spares);

// One member file, read whole or lent by the source. Error: "{path}: {cause} (rebake — epoch 28 adds it)".
Result<ArtMember> read_lobby_vn2_member(const std::filesystem::path& folder, std::string_view name);
Result<ArtMember> read_lobby_vn2_member(const MenuArtSource& source, std::string_view name);
// One member file parsed as a sprite index. Errors: the read's, or "{name}: {cause}".
Result<formats::SpriteIndex> read_lobby_vn2_sprite_index(const std::filesystem::path& folder, std::string_view name);
Result<formats::SpriteIndex> read_lobby_vn2_sprite_index(const MenuArtSource& source, std::string_view name);

// Shelf packing 1024 wide: an image goes right of the previous one while it ends at or before
// x = 1024, else at x = 0 of a new shelf below the tallest image of the shelf. Sizes are (w, h);
// the height is the last shelf's top plus its tallest image, in 64 bits.
struct LobbyAtlasPacking {
  std::vector<std::array<uint32_t, 2>> positions;  // (x, y) per image
  uint64_t height = 0;
};
LobbyAtlasPacking pack_lobby_atlas(std::span<const std::array<uint32_t, 2>> sizes);

// --- State -------------------------------------------------------------------------------------

// The wizard colour of a slot: slots 1..7 give 2, 1, 6, 3, 4, 5, 7; slot 0 and slots above 7 give 0.
uint8_t lobby_vn2_colour_index(uint8_t slot);

// The view handed over by the lobby flow; kept when equal to the one held.
void lobby_vn2_set_view(LobbyVn2& lobby, const net::LobbyView& view);
// The rules rows and the passphrase, both replaced whole.
void lobby_vn2_set_rules_rows(LobbyVn2& lobby, std::vector<LobbyRulesRow> rows, std::optional<std::string> passphrase);
// The rows the rules panel shows: ("Passphrase", the passphrase or "none") when one is set, then
// the rules rows.
std::vector<LobbyRulesRow> lobby_vn2_rules_rows(const LobbyVn2& lobby);

// Advances the clock, counts the notice down and fades the shown portrait out and the local
// member's portrait in (a whole fade in about 0.228 s).
void lobby_vn2_tick(LobbyVn2& lobby, float dt);

// The queues, emptied.
std::vector<LobbyAction> lobby_vn2_take_actions(LobbyVn2& lobby);
std::vector<uint8_t> lobby_vn2_take_cues(LobbyVn2& lobby);

// The keys of the lobby: a typed character and Backspace edit the passphrase entry; Escape closes
// the prompt (cue 14) or, with none open, queues Leave without a cue; Enter commits the prompt.
void lobby_vn2_text_type(LobbyVn2& lobby, char32_t c);
void lobby_vn2_text_backspace(LobbyVn2& lobby);
void lobby_vn2_text_cancel(LobbyVn2& lobby);
void lobby_vn2_text_commit(LobbyVn2& lobby);

// The name shown for a member: its own name, or the second game's default name of its slot (slots
// above 7 as 7); empty without a view or such a member.
std::string lobby_vn2_member_name(const LobbyVn2& lobby, uint32_t member_id);
// The width of a line in the lobby font: glyph advances, 4 for a character without a glyph.
inline float lobby_vn2_text_width(std::span<const SpriteRect> glyphs, std::string_view text) {
  return vn2_text_width(glyphs, text);
}

// The member the view calls `you`, when it is listed.
const net::Member* lobby_vn2_you(const net::LobbyView& view);
// Whether the local member is the lobby's admin.
bool lobby_vn2_is_admin(const LobbyVn2& lobby);

// --- Drawing and pointer input (lobby_vn2_draw.cpp) ---------------------------------------------

inline constexpr uint8_t kLobbyVn2NoHotspot = 6;

// The hotspot (0..5) under a frame point, when it is enabled; 6 otherwise.
uint8_t lobby_vn2_hover(const LobbyVn2& lobby, float fx, float fy);
// The (member id, wizard slot) of the first of the first seven members whose row's mask A or B
// holds the frame point.
std::optional<std::pair<uint32_t, uint8_t>> lobby_vn2_member_row_at(const LobbyVn2& lobby, float fx, float fy);

// The status line at a frame point: the notice, the member under the point, or the lobby's state.
std::string lobby_vn2_status_line(const LobbyVn2& lobby, float fx, float fy);

// Drawing primitives in frame units, positions and sizes times `s`, appending to `quads`.
// A text line in the lobby font: one quad per present glyph but the space's.
void lobby_vn2_draw_text(std::span<const SpriteRect> glyphs, std::string_view text, float x, float y,
                         const Vn2Tint& tint, float s, std::vector<render::UiQuad>& quads);
// A panel: its body, edges and (menu sprite 72 present) its two bars, at least 114 wide.
void lobby_vn2_panel(std::span<const SpriteRect> menu_sprites, float x, float y, float w, float h, float s,
                     std::vector<render::UiQuad>& quads);
// Member row `row`'s present masks tinted in the colour's pair, dimmed to 0.4 when not agreed, as
// linear light.
void lobby_vn2_draw_member_row(std::span<const LobbyVn2MemberRow> rows, size_t row, uint8_t colour, bool dimmed,
                               float s, std::vector<render::UiQuad>& quads);

// One frame of the lobby in a w x h window with the pointer at (px, py): the quads over the
// lobby's atlas, letterboxed.
std::vector<render::UiQuad> lobby_vn2_step(LobbyVn2& lobby, float w, float h, float px, float py,
                                           std::string_view level_label);
// A pointer press: hotspots, the admin's kick, capacity and rules clicks, the prompt's buttons.
void lobby_vn2_click(LobbyVn2& lobby, float w, float h, float px, float py);

}  // namespace ruv::app
