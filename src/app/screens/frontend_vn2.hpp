#pragma once
// The second game's main menu: a 640 x 480 frame drawn from the menu art the bake writes to
// "assets/vn2-ui", composed once into one RGBA atlas (background, menu sprites, font). The menu's
// record with its pages and pending action, the art's loader, and the drawing primitives every
// page shares: text in the menu's own font, word-wrapped message lines, panels, titles and the
// OK / Cancel buttons. What the pages do is frontend_vn2_menu's.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/screens/menu_art_vn1.hpp"
#include "platform/result.hpp"
#include "present/sheets.hpp"
#include "render/records.hpp"

namespace ruv::app {

inline constexpr uint32_t kVn2FrameWidth = 640;
inline constexpr uint32_t kVn2FrameHeight = 480;
inline constexpr size_t kVn2BackgroundBytes = size_t{kVn2FrameWidth} * kVn2FrameHeight;

// An atlas rectangle of a sprite or glyph; an absent one is never drawn.
using SpriteRect = present::SheetRectF;

// The screens' colours as the eye sees them (sRGB), in the linear light the UI pass blends in.
using Vn2Tint = std::array<float, 4>;
inline const Vn2Tint kVn2Ink = render::ui_colour(88.0f / 255, 64.0f / 255, 36.0f / 255, 1);
inline constexpr Vn2Tint kVn2White = {1, 1, 1, 1};
inline const Vn2Tint kVn2PanelBody = render::ui_colour(168.0f / 255, 144.0f / 255, 116.0f / 255, 1);
inline const Vn2Tint kVn2PanelEdge = render::ui_colour(148.0f / 255, 124.0f / 255, 100.0f / 255, 1);

// The pages that open over the menu.
struct Vn2NameEntry {
  std::string text;
};
struct Vn2SlotPage {
  std::optional<size_t> selected;
  std::vector<SlotRow> rows;
  std::optional<std::string> edit;  // the label being typed
  float open = 0;                   // the slide-in height, 0 up to 200
  uint8_t mode = 0;                 // 1 save, 0 load
};
struct Vn2QuitConfirm {};
struct Vn2NetForm {
  NetForm form;
  std::vector<std::string> recent;  // addresses joined before, newest first
};
struct Vn2Connecting {};
struct Vn2Message {
  std::string text;
};
using Vn2Page = std::variant<Vn2NameEntry, Vn2SlotPage, Vn2QuitConfirm, Vn2NetForm, Vn2Connecting, Vn2Message>;

// What the menu hands the front-end step.
struct Vn2WorldMap {};
struct Vn2SaveSlot {
  size_t slot = 0;
};
struct Vn2LoadSlot {
  size_t slot = 0;
};
struct Vn2PlayerName {
  std::string name;
};
struct Vn2Host {
  std::string port;
  std::string passphrase;
};
struct Vn2Join {
  std::string address;
  std::string port;
  std::string passphrase;
};
struct Vn2Quit {};
using FrontendVn2Action =
    std::variant<Vn2WorldMap, Vn2SaveSlot, Vn2LoadSlot, Vn2PlayerName, Vn2Host, Vn2Join, Vn2Quit>;

// The second game's main menu, built once by load_frontend_vn2 and kept for the rest of the run.
struct FrontendVn2 {
  std::vector<uint8_t> atlas;        // RGBA8, atlas_width x atlas_height
  std::vector<SpriteRect> sprites;   // the menu sprites by id
  std::vector<SpriteRect> glyphs;    // the glyph of code point c is entry c + 1
  std::vector<std::string> texts;    // strings.json
  std::vector<uint8_t> cues;         // sound ids, taken by the front-end step every frame
  std::optional<Vn2Page> page;
  std::optional<FrontendVn2Action> action;
  uint32_t atlas_width = kVn2FrameWidth;
  uint32_t atlas_height = 0;
  float clock = 0;  // seconds
};

// Loads the menu from its art folder (or, for the fuzzer, from members in memory). Errors:
// "{path}: {cause} (rebake — epoch 18 adds it)" for a member that cannot be read, "menu-bg.bin:
// {n} bytes", "menu-pal.bin: not 768 bytes", "{json}: {cause}" for a sprite index or
// strings.json that does not parse, "{bin}: wider than 640" and "{bin} does not match its index"
// for a sheet wider than the atlas or shorter than its index claims.
Result<FrontendVn2> load_frontend_vn2(const std::filesystem::path& folder);
Result<FrontendVn2> load_frontend_vn2(const MenuArtSource& source);

// The 8-bit colour of a palette entry (6-bit components, stored as bytes): red and blue (c * 4)
// mod 256, green (c mod 64) * 4. The palette must hold the entry.
std::array<uint8_t, 3> vga_rgb(std::span<const uint8_t> palette, uint8_t index);

// One line of text from (x, y) in frame units, every position and size times `scale`: one quad
// per present glyph but the space's; a character without a present glyph advances 4 and draws
// nothing.
std::vector<render::UiQuad> layout_vn2_text(std::span<const SpriteRect> glyphs, std::string_view text, float x,
                                            float y, const Vn2Tint& tint, float scale);
// The pen advance of that line at scale 1.
float vn2_text_width(std::span<const SpriteRect> glyphs, std::string_view text);

// A message filled into lines at most 230 wide (a longer word stands alone), and the height of
// its box: 12 per line + 56, at least 80.
struct MessageLines {
  std::vector<std::string> lines;
  float height = 80;
};
MessageLines wrap_message_lines(std::span<const SpriteRect> glyphs, std::string_view text);

// The drawing primitives: positions in frame units, positions and sizes times `scale`; each
// appends to `quads`. A sprite that is missing or absent is skipped.
// A panel with its body (h > 0) between the bars of sprite 72.
void frontend_vn2_panel_quads(std::span<const SpriteRect> sprites, float x, float y, float w, float h, float scale,
                              std::vector<render::UiQuad>& quads);
// Text `index` of strings.json centred on a 114-wide panel at (x, y); nothing for an index outside it.
void frontend_vn2_title_quads(const FrontendVn2& menu, size_t index, float x, float y, float scale,
                              std::vector<render::UiQuad>& quads);
// The OK and Cancel buttons of a small panel of body height h, lit under the pointer (frame units).
void frontend_vn2_button_quads(std::span<const SpriteRect> sprites, float x, float y, float h, float px, float py,
                               float scale, std::vector<render::UiQuad>& quads);
// Sprite `id` when the vector holds it and it is present.
const SpriteRect* vn2_sprite(std::span<const SpriteRect> sprites, size_t id);
// A quad (x, y, w, h) times `scale` over the atlas rectangle `uv` (none: a solid fill) in `tint`.
render::UiQuad vn2_quad(float x, float y, float w, float h, const SpriteRect* uv, const Vn2Tint& tint, float scale);
// Sprite `id` at (x, y) at its own size, white.
void frontend_vn2_sprite_quad(std::span<const SpriteRect> sprites, size_t id, float x, float y, float scale,
                              std::vector<render::UiQuad>& quads);

// Whether (x, y) lies in the box (bx, by, bw, bh), left and top edges included.
inline bool in_vn2_box(float x, float y, float bx, float by, float bw, float bh) {
  return x >= bx && x < bx + bw && y >= by && y < by + bh;
}

// The OK and Cancel boxes of a small panel (left x, top y, body height h), as (x, y, w, h).
inline std::array<float, 4> vn2_ok_box(float x, float y, float h) { return {x + 15, y + h - 28, 42, 28}; }
inline std::array<float, 4> vn2_cancel_box(float x, float y, float h) { return {x + 63, y + h - 30, 39, 30}; }

}  // namespace ruv::app
