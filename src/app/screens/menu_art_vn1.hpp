#pragma once
// The first game's main menu as the first game drew it: a 320 x 200 frame of palette indices
// composed from the menu art the bake writes to "assets/vn1-ui". The menu's object and its art
// (background, region mask, palette and the colours derived from it, the two animations, the
// paletted sprite atlases, the pointer and the font), the loaders of that art, and the drawing
// primitives that put sprites, animation frames and text into an index frame. The lobby and the
// statistics screen of the first game load and draw with the same primitives.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/files.hpp"
#include "platform/result.hpp"

namespace ruv::app {

inline constexpr int32_t kMenuFrameWidth = 320;
inline constexpr int32_t kMenuFrameHeight = 200;
inline constexpr size_t kMenuFrameBytes = 320 * 200;
inline constexpr size_t kMenuPaletteBytes = 768;

// A frame of palette indices, row-major, top row first.
using MenuFrame = std::span<uint8_t>;

// An animation whose frames share one size, one mask and one place in the frame.
struct SpriteSheet {
  std::vector<std::vector<uint8_t>> frames;  // w * h palette indices each
  std::vector<uint8_t> mask;                 // w * h; non-zero is opaque
  uint32_t x = 0, y = 0;
  uint32_t w = 0, h = 0;
};

// A sprite of a paletted atlas; only a present slot (placed in the atlas, neither side 0) is ever
// drawn. A placed slot keeps its sides even when one is 0: the statistics font advances by them.
struct SpriteSlot {
  bool present = false;
  uint32_t atlas_x = 0, atlas_y = 0;
  uint16_t width = 0, height = 0;
  bool placed = false;
};

// A paletted atlas of sprites (byte 0 transparent), addressed by their position in `slots`.
struct SpriteSet {
  std::vector<uint8_t> atlas;
  uint32_t row_length = 0;
  std::vector<SpriteSlot> slots;
};

// Covers x0 <= x < x1 and y0 <= y < y1.
struct ClipRect {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

enum class Vn1MenuPage : uint8_t { Main = 0, LoadList = 1, SaveList = 2 };

enum class NetField : uint8_t { Address = 0, HostPort = 1, JoinPort = 2, Passphrase = 3 };

// The netplay form; `focus` indexes the current mode's field list.
struct NetForm {
  std::string address;
  std::string host_port;
  std::string join_port;
  std::string passphrase;
  bool host_mode = false;
  uint8_t focus = 0;
};

// Host mode edits [HostPort, Passphrase], join mode [Address, JoinPort, Passphrase].
std::span<const NetField> net_form_fields(bool host_mode);
// The field's text, and its name as the forms label it: "Address", "Port" or "Passphrase".
std::string& net_field_text(NetForm& form, NetField field);
const std::string& net_field_text(const NetForm& form, NetField field);
std::string_view net_field_name(NetField field);

struct Vn1LoadConfirm {
  size_t slot = 0;
};
struct Vn1NewGameConfirm {};
struct Vn1QuitConfirm {};
struct Vn1NameEntry {
  std::string text;
};
struct Vn1Connecting {};
struct Vn1Message {
  std::string text;
};
using Vn1Dialog =
    std::variant<Vn1LoadConfirm, Vn1NewGameConfirm, Vn1QuitConfirm, Vn1NameEntry, NetForm, Vn1Connecting, Vn1Message>;

// What the menu hands the front-end step.
struct Vn1NewGame {};
struct Vn1Continue {};
struct Vn1SaveSlot {
  size_t slot = 0;
};
struct Vn1LoadSlot {
  size_t slot = 0;
};
struct Vn1SaveName {
  std::string name;
};
struct Vn1Quit {};
struct Vn1JoinForm {};
struct Vn1Host {
  std::string port;
  std::string passphrase;
};
struct Vn1Join {
  std::string address;
  std::string port;
  std::string passphrase;
};
using FrontendVn1Action = std::variant<Vn1NewGame, Vn1Continue, Vn1SaveSlot, Vn1LoadSlot, Vn1SaveName, Vn1Quit,
                                       Vn1JoinForm, Vn1Host, Vn1Join>;

// A row of the slot pages.
struct SlotRow {
  std::string label;
  bool occupied = false;
};

// The first game's main menu, built once by load_frontend_vn1 and kept across visits.
struct FrontendVn1 {
  std::vector<uint8_t> menu_bg;    // 64000 palette indices
  std::vector<uint8_t> menu_mask;  // 64000 region ids: 0 none, 1..11 the clickable regions
  std::optional<std::vector<uint8_t>> scroll_bg;  // shown behind an open dialog
  std::array<uint8_t, kMenuPaletteBytes> palette{};  // 256 x (r, g, b), 6-bit values
  SpriteSheet globe;
  SpriteSheet timer;
  SpriteSet menu_sprites;
  std::optional<SpriteSet> pointer_sprites;
  SpriteSet font;  // glyph of code point c is sprite c + 1
  std::array<uint8_t, 256> highlight_map{};
  uint8_t text_colour = 0;
  uint8_t dim_colour = 0;
  uint8_t ink_colour = 0;
  std::vector<uint8_t> frame;  // the working frame, reused by every step
  std::vector<SlotRow> slot_rows;
  std::string save_name;
  Vn1MenuPage page = Vn1MenuPage::Main;
  std::optional<Vn1Dialog> dialog;
  std::optional<FrontendVn1Action> action;
  float clock = 0;  // seconds
  bool campaign_started = false;
};

// The derived colours of a palette (256 x (r, g, b), 6-bit values).
struct MenuColours {
  std::array<uint8_t, 256> highlight_map{};
  uint8_t text_colour = 0;
  uint8_t dim_colour = 0;
  uint8_t ink_colour = 0;
};
MenuColours derive_menu_colours(std::span<const uint8_t, kMenuPaletteBytes> palette);

// Where the art's members come from: a folder, or (for the fuzzers) bytes in memory. `read` gives
// a member's bytes or the system's error text; `folder` names the members in errors. A source that
// holds its members may also `lend` one where it lies (none: read it instead).
struct MenuArtSource {
  std::filesystem::path folder;
  std::function<platform::FileRead(const std::string& name)> read;
  std::function<std::optional<std::span<const uint8_t>>(const std::string& name)> lend = {};
};
MenuArtSource menu_art_folder(const std::filesystem::path& folder);

// A member as a loader holds it: lent by its source, else read (not found unless `read.ok`).
struct ArtMember {
  platform::FileRead read;
  std::optional<std::span<const uint8_t>> lent;
};
ArtMember fetch_art_member(const MenuArtSource& source, const std::string& name);
bool art_member_found(const ArtMember& member);
std::span<const uint8_t> art_member_span(const ArtMember& member);
std::string_view art_member_text(const ArtMember& member);

// Memory of earlier atlases for loads that repeat (a reload, a fuzzer): a new atlas takes one of
// exactly its size (so that no spare room lies past its end) and writes over warm pages. At most
// four are kept, the newest.
struct AtlasSpares {
  std::vector<std::vector<uint8_t>> memory;
};
// `bytes` zero bytes, in a spare's memory when one has that size.
std::vector<uint8_t> take_atlas_memory(AtlasSpares* spares, size_t bytes);
void keep_atlas_memory(AtlasSpares& spares, std::vector<uint8_t> atlas);

// Loads the menu from its art folder. Errors: "{path}: {cause} (rebake — epoch 18 adds it)" for a
// missing background, mask or palette, "vn1-ui menu members have unexpected sizes", and the
// loaders' own texts below.
Result<FrontendVn1> load_frontend_vn1(const std::filesystem::path& folder);
Result<FrontendVn1> load_frontend_vn1(const MenuArtSource& source);

// A member's bytes read, copied whole into a byte vector.
std::vector<uint8_t> art_member_bytes(const platform::FileRead& read);

// One required file of an art folder. Error: "{path}: {cause} (rebake — epoch 18 adds it)".
Result<std::vector<uint8_t>> read_ui_member(const std::filesystem::path& folder, std::string_view name);
Result<std::vector<uint8_t>> read_ui_member(const MenuArtSource& source, std::string_view name);

// An animation from its frames, mask and place. Errors name the file: "{json}: {cause}",
// "{json}: missing {key}", "{json}: sheet outside the frame", "{bin}: {n} bytes for {frames}
// {w}x{h} frames". A mask that is missing or of another size makes every pixel opaque.
Result<SpriteSheet> parse_sprite_sheet(const std::filesystem::path& folder, std::string_view bin_name,
                                       std::string_view mask_name, std::string_view json_name);
Result<SpriteSheet> parse_sprite_sheet(const MenuArtSource& source, std::string_view bin_name,
                                       std::string_view mask_name, std::string_view json_name);

// A paletted atlas and its sprite index. Errors: "{bin}: {cause}", "{json}: {cause}".
Result<SpriteSet> load_sprite_set(const std::filesystem::path& folder, std::string_view bin_name,
                                  std::string_view json_name);
Result<SpriteSet> load_sprite_set(const MenuArtSource& source, std::string_view bin_name, std::string_view json_name);

// The drawing primitives write into a 320 x 200 frame and skip whatever lies outside it, outside
// the sprite's atlas, or in a sprite that is missing or not present.
// Frame `counter` mod the frame count, through the mask.
void draw_sheet_frame(const SpriteSheet& sheet, uint64_t counter, MenuFrame frame);
void blit_sprite(const SpriteSet& set, size_t n, int32_t x, int32_t y, MenuFrame frame);
// A sprite whose pixel p (1..ramp size) is drawn as ramp[p - 1], within the clip.
void blit_sprite_ramp(const SpriteSet& set, size_t n, int32_t x, int32_t y, std::span<const uint8_t> ramp,
                      const ClipRect& clip, MenuFrame frame);
// UTF-8 text from (x, y), every glyph pixel in `colour`.
void draw_menu_text(const SpriteSet& font, std::string_view text, int32_t x, int32_t y, uint8_t colour,
                    MenuFrame frame);
int32_t menu_text_width(const SpriteSet& font, std::string_view text);
// How far the pen moves past code point c: its glyph's width, 4 when the glyph is missing.
int32_t menu_glyph_advance(const SpriteSet& font, char32_t c);

// The symbols a typed name may hold besides letters and digits: - _ . ! ?
bool is_name_symbol(char32_t c);

// Backspace in a typed text: removes its last character whole, as next_utf8_char steps through
// it (a text brought in from a save or the preferences may hold characters beyond ASCII).
void erase_last_char(std::string& text);

}  // namespace ruv::app
