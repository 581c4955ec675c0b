/*
 * Loads the lobby's art into one 1024 wide RGBA atlas and keeps the state of the screen between
 * frames. Loading reads and checks the art members, converts them from palette indices, packs them
 * on shelves, and then records where each sprite, portrait and mask landed. The order of the
 * images ties their pixels to their positions, so packing, copying and recording must all follow
 * it. At run time the view, the typed text and the clock change the lobby, while actions and sound
 * cues collect in queues until they are taken.
 */
#include "app/screens/lobby_vn2.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "formats/bundle_records.hpp"
#include "formats/json.hpp"
#include "present/sheets.hpp"
#include "sim/engine/wizard_names.hpp"

namespace ruv::app {

namespace {

// 256 colours of three bytes each.
constexpr size_t kLobbyVn2PaletteBytes = 768;
// Fade steps per second: 16 of 255 at 70 frames a second.
constexpr float kLobbyVn2FadePerSecond = 70.0f * 16.0f / 255.0f;

// An RGBA image waiting for its place in the atlas.
struct LobbyVn2Rgba {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width x height x 4
};

// A sheet and its index, checked: at most 1024 wide, and the bin holds every byte the index claims.
struct LobbyVn2Sheet {
  formats::SpriteIndex index;
  LobbyVn2Rgba image;
};

// Errors come in a fixed order: the bin, then the index, then the size checks. The limits are
// tested before conversion, so an oversized index is refused before any pixels are made.
Result<LobbyVn2Sheet> read_lobby_vn2_sheet(const MenuArtSource& source, const std::string& name,
                                           std::span<const uint8_t> palette, bool white) {
  Result<ArtMember> bin_member = read_lobby_vn2_member(source, name + ".bin");
  if (!bin_member) return bin_member.error();
  const std::span<const uint8_t> bin = art_member_span(*bin_member);
  Result<formats::SpriteIndex> index = read_lobby_vn2_sprite_index(source, name + ".json");
  if (!index) return index.error();
  if (index->atlas_width > kLobbyVn2AtlasWidth) return Error{name + ".bin: wider than 1024"};
  // The product is taken in 64 bits, as two 32-bit sizes could wrap and pass the length check.
  const uint64_t claimed = uint64_t{index->atlas_width} * index->atlas_height;
  if (bin.size() < claimed) return Error{name + ".bin: shorter than its index"};
  if (index->atlas_height > kLobbyVn2AtlasRowLimit)
    return Error{"lobby art: " + std::to_string(index->atlas_height) + " atlas rows, more than 8192"};
  // The index is moved into the sheet here, so the lines below read the sizes from the sheet and
  // no longer from the result.
  LobbyVn2Sheet sheet{std::move(*index), {}};
  sheet.image.width = sheet.index.atlas_width;
  sheet.image.height = sheet.index.atlas_height;
  // Bytes beyond what the index claims are ignored.
  sheet.image.pixels = present::palette_rgba_keyed(bin.first(static_cast<size_t>(claimed)), palette, white);
  return sheet;
}

// A member of a portrait entry; missing or not an unsigned integer: 0.
uint64_t lobby_vn2_portrait_key(const formats::JsonValue& entry, std::string_view key) {
  const formats::JsonValue* value = formats::json_member(entry, key);
  // Negative numbers, fractions and text also count as 0. An entry without sizes therefore becomes
  // an empty picture instead of an error.
  return value && value->is_number_unsigned() ? value->get<uint64_t>() : 0;
}

// The two lists run in step: places[i] is the frame position of images[i].
struct LobbyVn2Portraits {
  std::vector<LobbyVn2Rgba> images;
  std::vector<std::array<float, 2>> places;
};

// Entry i of the list takes palette i, so the order of the list matters. The first bad entry ends
// the whole conversion with an error.
Result<LobbyVn2Portraits> convert_lobby_vn2_portraits(const formats::JsonValue& list, std::span<const uint8_t> pixels,
                                                      std::span<const uint8_t> palettes) {
  LobbyVn2Portraits out;
  // A document that is not an array gives a lobby without portraits, not a failure.
  if (!list.is_array()) return out;
  for (size_t i = 0; i < list.size(); ++i) {
    const formats::JsonValue& entry = list[i];
    const uint64_t w = lobby_vn2_portrait_key(entry, "w"), h = lobby_vn2_portrait_key(entry, "h");
    const uint64_t offset = lobby_vn2_portrait_key(entry, "offset");
    if (w > kLobbyVn2AtlasWidth)
      return Error{"lobby-portraits.json: portrait " + std::to_string(i) + " wider than 1024"};
    // Only whole palettes count: 1536 bytes hold two, so entry 2 is refused.
    if (palettes.size() / kLobbyVn2PaletteBytes <= i) return Error{"lobby-portrait-pals.bin: short"};
    // A picture of w x h bytes must fit the file from its offset; h is bounded by the file first.
    if (offset > pixels.size() || (w != 0 && h > pixels.size() / w) || w * h > pixels.size() - offset)
      return Error{"lobby-portraits.bin: short"};
    // A width of 0 skips the file's bound on h, so this check is what stops a huge height there.
    // It also makes the narrowing to 32 bits below lossless.
    if (h > kLobbyVn2AtlasRowLimit)
      return Error{"lobby art: " + std::to_string(h) + " atlas rows, more than 8192"};
    const std::span<const uint8_t> palette = palettes.subspan(i * kLobbyVn2PaletteBytes, kLobbyVn2PaletteBytes);
    LobbyVn2Rgba image{static_cast<uint32_t>(w), static_cast<uint32_t>(h), {}};
    image.pixels = present::palette_rgba_two_keys(pixels.subspan(offset, w * h), palette);
    out.images.push_back(std::move(image));
    // Kept as floats, because these positions are used for drawing and not for indexing.
    out.places.push_back({static_cast<float>(lobby_vn2_portrait_key(entry, "x")),
                          static_cast<float>(lobby_vn2_portrait_key(entry, "y"))});
  }
  return out;
}

// Mask m: the bounding box of the background's pixels of index 134 + m, white where they are.
struct LobbyVn2MaskImage {
  bool present = false;
  uint32_t x = 0, y = 0;
  LobbyVn2Rgba image;
};

// One pass over the frame finds every mask's box, and a second pass over each box paints its
// pixels. The background must hold a full frame, which the loader checks before calling this.
std::array<LobbyVn2MaskImage, kLobbyVn2Masks> lobby_vn2_masks(std::span<const uint8_t> background) {
  std::array<std::array<uint32_t, 4>, kLobbyVn2Masks> box{};  // x0, y0, x1, y1 (inclusive)
  std::array<bool, kLobbyVn2Masks> seen{};
  for (uint32_t y = 0; y < kVn2FrameHeight; ++y) {
    for (uint32_t x = 0; x < kVn2FrameWidth; ++x) {
      // Indices below the base wrap to a huge unsigned value, so the single comparison below
      // rejects both sides: 134 gives mask 0, while 133 gives 4294967295.
      const uint32_t m = uint32_t{background[size_t{y} * kVn2FrameWidth + x]} - kLobbyVn2MaskBase;
      if (m >= kLobbyVn2Masks) continue;
      // The first pixel sets the box outright. Growing it from the zeroed start would pin every
      // box to the top-left corner.
      if (!seen[m]) {
        seen[m] = true;
        box[m] = {x, y, x, y};
        continue;
      }
      box[m] = {std::min(box[m][0], x), std::min(box[m][1], y), std::max(box[m][2], x), std::max(box[m][3], y)};
    }
  }
  std::array<LobbyVn2MaskImage, kLobbyVn2Masks> masks;
  for (size_t m = 0; m < kLobbyVn2Masks; ++m) {
    if (!seen[m]) continue;
    LobbyVn2MaskImage& mask = masks[m];
    mask.present = true;
    mask.x = box[m][0];
    mask.y = box[m][1];
    // Both edges are inclusive, hence the 1: columns 10 to 14 are 5 wide.
    mask.image.width = box[m][2] - box[m][0] + 1;
    mask.image.height = box[m][3] - box[m][1] + 1;
    // Zeroed pixels are fully transparent, so only the mask's own pixels have to be written.
    mask.image.pixels.assign(size_t{mask.image.width} * mask.image.height * 4, 0);
    for (uint32_t y = 0; y < mask.image.height; ++y) {
      for (uint32_t x = 0; x < mask.image.width; ++x) {
        // Boxes of different masks may overlap, so each pixel is compared with this mask's own
        // index.
        if (background[size_t{mask.y + y} * kVn2FrameWidth + mask.x + x] != kLobbyVn2MaskBase + m) continue;
        std::memset(mask.image.pixels.data() + (size_t{y} * mask.image.width + x) * 4, 255, 4);
      }
    }
  }
  return masks;
}

// Copies an image row by row, as the atlas rows are longer than the image's. The caller must have
// sized the atlas to hold the image's last row.
void put_lobby_vn2_image(LobbyVn2& lobby, const LobbyVn2Rgba& image, std::array<uint32_t, 2> at) {
  RUV_ASSERT(uint64_t{at[0]} + image.width <= kLobbyVn2AtlasWidth);
  const size_t row_bytes = size_t{image.width} * 4;
  // An image without width has no bytes to copy, and its data pointer may be null.
  if (row_bytes == 0) return;
  for (uint32_t y = 0; y < image.height; ++y) {
    // Pixel (at[0], at[1] + y) of the atlas, times 4 for its byte offset.
    const size_t to = ((size_t{at[1]} + y) * kLobbyVn2AtlasWidth + at[0]) * 4;
    std::memcpy(lobby.atlas_pixels.data() + to, image.pixels.data() + y * row_bytes, row_bytes);
  }
}

SpriteRect lobby_vn2_rect(std::array<uint32_t, 2> at, const LobbyVn2Rgba& image) {
  return {1, static_cast<float>(at[0]), static_cast<float>(at[1]), static_cast<float>(image.width),
          static_cast<float>(image.height)};
}

}  // namespace

Result<ArtMember> read_lobby_vn2_member(const std::filesystem::path& folder, std::string_view name) {
  return read_lobby_vn2_member(menu_art_folder(folder), name);
}

Result<ArtMember> read_lobby_vn2_member(const MenuArtSource& source, std::string_view name) {
  ArtMember member = fetch_art_member(source, std::string(name));
  // The message names the full path and the cause of the failed read, so the user can tell which
  // art needs baking again.
  if (!art_member_found(member))
    return Error{(source.folder / name).string() + ": " + member.read.error.message + " (rebake — epoch 28 adds it)"};
  return member;
}

Result<formats::SpriteIndex> read_lobby_vn2_sprite_index(const std::filesystem::path& folder, std::string_view name) {
  return read_lobby_vn2_sprite_index(menu_art_folder(folder), name);
}

Result<formats::SpriteIndex> read_lobby_vn2_sprite_index(const MenuArtSource& source, std::string_view name) {
  Result<ArtMember> bytes = read_lobby_vn2_member(source, name);
  if (!bytes) return bytes.error();
  Result<formats::SpriteIndex> index = formats::parse_sprite_index(art_member_text(*bytes));
  // A parse error does not know its source, so the member's name is put in front.
  if (!index) return Error{std::string(name) + ": " + index.error().message};
  return index;
}

// Fills shelves from left to right in the order given and starts a new one when the next image
// would pass 1024. Sizes 640 x 480, 300 x 100 and 200 x 50 land at (0, 0), (640, 0) and (0, 480),
// since 940 + 200 is too wide, and the height is 530. Results keep the input's order.
LobbyAtlasPacking pack_lobby_atlas(std::span<const std::array<uint32_t, 2>> sizes) {
  LobbyAtlasPacking out;
  uint64_t x = 0, shelf_top = 0, shelf_height = 0;
  for (const auto& [w, h] : sizes) {
    // An image wider than the atlas would still be placed, at x = 0, so callers must refuse such
    // widths beforehand.
    if (x + w > kLobbyVn2AtlasWidth) {
      x = 0;
      shelf_top += shelf_height;
      shelf_height = 0;
    }
    // Positions past the 32-bit range only arise from sizes the loader refuses first.
    out.positions.push_back({static_cast<uint32_t>(x), static_cast<uint32_t>(std::min<uint64_t>(shelf_top, std::numeric_limits<uint32_t>::max()))});
    x += w;
    shelf_height = std::max<uint64_t>(shelf_height, h);
  }
  // Returned in 64 bits so the caller can test it against the row limit before narrowing it.
  out.height = shelf_top + shelf_height;
  return out;
}

Result<LobbyVn2> load_lobby_vn2(const std::filesystem::path& folder) { return load_lobby_vn2(menu_art_folder(folder)); }

namespace {

// The spares may be null. Every check comes before the lobby is built, so an error never returns a
// partly filled one.
Result<LobbyVn2> load_lobby_art(const MenuArtSource& source, AtlasSpares* spares) {
  Result<ArtMember> bg_member = read_lobby_vn2_member(source, "lobby-bg.bin");
  if (!bg_member) return bg_member.error();
  Result<ArtMember> lobby_pal_member = read_lobby_vn2_member(source, "lobby-pal.bin");
  if (!lobby_pal_member) return lobby_pal_member.error();
  // These spans point into the members read above, which have to stay alive until the atlas is
  // written.
  const std::span<const uint8_t> bg = art_member_span(*bg_member), lobby_pal = art_member_span(*lobby_pal_member);
  // The exact background size is also what lobby_vn2_masks relies on when it indexes the frame.
  if (bg.size() != kVn2BackgroundBytes || lobby_pal.size() != kLobbyVn2PaletteBytes)
    return Error{"lobby-bg.bin / lobby-pal.bin: wrong size"};

  Result<LobbyVn2Sheet> lobby_sheet = read_lobby_vn2_sheet(source, "lobby-sprites", lobby_pal, false);
  if (!lobby_sheet) return lobby_sheet.error();
  // The menu palette is read between the menu sheet's two members.
  Result<ArtMember> menu_bin = read_lobby_vn2_member(source, "menu-sprites.bin");
  // Only the outcome of this read is used: it reports an absent sheet ahead of an absent palette.
  // read_lobby_vn2_sheet fetches the bytes again for itself.
  if (!menu_bin) return menu_bin.error();
  Result<ArtMember> menu_pal_member = read_lobby_vn2_member(source, "menu-pal.bin");
  if (!menu_pal_member) return menu_pal_member.error();
  const std::span<const uint8_t> menu_pal = art_member_span(*menu_pal_member);
  if (menu_pal.size() != kLobbyVn2PaletteBytes) return Error{"menu-pal.bin: wrong size"};
  Result<LobbyVn2Sheet> menu_sheet = read_lobby_vn2_sheet(source, "menu-sprites", menu_pal, false);
  if (!menu_sheet) return menu_sheet.error();
  // The font is the one sheet read with the white flag set.
  Result<LobbyVn2Sheet> font_sheet = read_lobby_vn2_sheet(source, "font", menu_pal, true);
  if (!font_sheet) return font_sheet.error();

  Result<ArtMember> portrait_bin = read_lobby_vn2_member(source, "lobby-portraits.bin");
  if (!portrait_bin) return portrait_bin.error();
  Result<ArtMember> portrait_pals = read_lobby_vn2_member(source, "lobby-portrait-pals.bin");
  if (!portrait_pals) return portrait_pals.error();
  Result<ArtMember> portrait_json = read_lobby_vn2_member(source, "lobby-portraits.json");
  if (!portrait_json) return portrait_json.error();
  Result<formats::JsonValue> portrait_list = formats::parse_json_value(art_member_text(*portrait_json));
  if (!portrait_list) return Error{"lobby-portraits.json: " + portrait_list.error().message};

  Result<LobbyVn2Portraits> portraits =
      convert_lobby_vn2_portraits(*portrait_list, art_member_span(*portrait_bin), art_member_span(*portrait_pals));
  if (!portraits) return portraits.error();
  const std::array<LobbyVn2MaskImage, kLobbyVn2Masks> masks = lobby_vn2_masks(bg);

  // The background goes first and is converted straight into the atlas; the other images follow it.
  std::vector<const LobbyVn2Rgba*> images = {&lobby_sheet->image, &menu_sheet->image, &font_sheet->image};
  // The list holds pointers into the portraits and masks, so neither may be changed until the
  // copies are done. Absent masks are left out and take no position.
  for (const LobbyVn2Rgba& portrait : portraits->images) images.push_back(&portrait);
  for (const LobbyVn2MaskImage& mask : masks)
    if (mask.present) images.push_back(&mask.image);
  // The background takes place 0 without being in the image list, so image i sits at position i +
  // 1.
  std::vector<std::array<uint32_t, 2>> sizes = {{kVn2FrameWidth, kVn2FrameHeight}};
  for (const LobbyVn2Rgba* image : images) sizes.push_back({image->width, image->height});
  const LobbyAtlasPacking packing = pack_lobby_atlas(sizes);
  // Checked before the height is narrowed and before memory for the atlas is taken.
  if (packing.height > kLobbyVn2AtlasRowLimit)
    return Error{"lobby art: " + std::to_string(packing.height) + " atlas rows, more than 8192"};

  LobbyVn2 lobby;
  lobby.atlas_height = static_cast<uint32_t>(packing.height);
  lobby.atlas_pixels = take_atlas_memory(spares, size_t{kLobbyVn2AtlasWidth} * lobby.atlas_height * 4);
  const size_t stride = size_t{kLobbyVn2AtlasWidth} * 4;
  const auto [bg_x, bg_y] = packing.positions[0];
  // The stride is a full atlas row, so each background row starts 1024 pixels after the one before
  // and leaves the space beside it free.
  present::palette_rgba_opaque_rows(std::span(lobby.atlas_pixels).subspan((size_t{bg_y} * kLobbyVn2AtlasWidth + bg_x) * 4),
                                    stride, bg, kVn2FrameWidth, lobby_pal);
  for (size_t i = 0; i < images.size(); ++i) put_lobby_vn2_image(lobby, *images[i], packing.positions[i + 1]);

  // Sprite rectangles in an index are relative to their own sheet, so the sheet's atlas position
  // is added to them.
  const auto sheet_rects = [&](const LobbyVn2Sheet& sheet, size_t at) {
    return present::lobby_vn2_sprite_rects(sheet.index.sprites, packing.positions[at][0], packing.positions[at][1]);
  };
  lobby.lobby_sprites = sheet_rects(*lobby_sheet, 1);
  lobby.menu_sprites = sheet_rects(*menu_sheet, 2);
  lobby.glyphs = sheet_rects(*font_sheet, 3);
  // Positions 0 to 3 belong to the background and the three sheets. From here the counter has to
  // advance exactly as the image list was filled.
  size_t at = 4;
  for (size_t i = 0; i < portraits->images.size(); ++i, ++at) {
    const LobbyVn2Rgba& image = portraits->images[i];
    lobby.portraits.push_back({lobby_vn2_rect(packing.positions[at], image), portraits->places[i][0],
                               portraits->places[i][1]});
  }
  // Masks pair up by row: mask 5 goes to row 2, column 1. A skipped mask leaves its entry at the
  // default and must not advance the position counter, since it was never packed.
  for (size_t m = 0; m < kLobbyVn2Masks; ++m) {
    if (!masks[m].present) continue;
    lobby.member_rows[m / 2][m % 2] = {lobby_vn2_rect(packing.positions[at++], masks[m].image),
                                       static_cast<float>(masks[m].x), static_cast<float>(masks[m].y)};
  }
  return lobby;
}

}  // namespace

Result<LobbyVn2> load_lobby_vn2(const MenuArtSource& source) { return load_lobby_art(source, nullptr); }

Result<LobbyVn2> load_lobby_vn2(const MenuArtSource& source, AtlasSpares& spares) {
  return load_lobby_art(source, &spares);
}

// The table gives each slot a different index, for instance slot 3 becomes 6. A slot past the
// table falls back to 0.
uint8_t lobby_vn2_colour_index(uint8_t slot) {
  constexpr std::array<uint8_t, 8> kColours = {0, 2, 1, 6, 3, 4, 5, 7};
  return slot < kColours.size() ? kColours[slot] : 0;
}

// Null when the view does not list the local member. The pointer is good only as long as the view
// it came from is unchanged.
const net::Member* lobby_vn2_you(const net::LobbyView& view) {
  for (const net::Member& member : view.members)
    if (member.id == view.you) return &member;
  return nullptr;
}

bool lobby_vn2_is_admin(const LobbyVn2& lobby) {
  // Both the view and its admin are optional, so each is tested before it is read.
  return lobby.view && lobby.view->admin && *lobby.view->admin == lobby.view->you;
}

void lobby_vn2_set_view(LobbyVn2& lobby, const net::LobbyView& view) {
  // Called with an equal view, this leaves the held copy untouched, so pointers into its members
  // stay valid.
  if (!lobby.view || !(*lobby.view == view)) lobby.view = view;
}

void lobby_vn2_set_rules_rows(LobbyVn2& lobby, std::vector<LobbyRulesRow> rows, std::optional<std::string> passphrase) {
  lobby.rules_rows = std::move(rows);
  lobby.passphrase = std::move(passphrase);
}

std::vector<LobbyRulesRow> lobby_vn2_rules_rows(const LobbyVn2& lobby) {
  std::vector<LobbyRulesRow> rows;
  // No passphrase means no row at all, while an empty one gives a row that reads "none".
  if (lobby.passphrase) rows.emplace_back("Passphrase", lobby.passphrase->empty() ? "none" : *lobby.passphrase);
  rows.insert(rows.end(), lobby.rules_rows.begin(), lobby.rules_rows.end());
  return rows;
}

void lobby_vn2_tick(LobbyVn2& lobby, float dt) {
  lobby.clock += dt;
  lobby_notice_countdown(lobby.notice, dt);
  // The rate comes to about 4.39 a second, so a full fade takes roughly 0.23 seconds whatever the
  // frame rate.
  const float step = dt * kLobbyVn2FadePerSecond;
  // Stays empty without a view or when the local member is not in it, which fades any shown
  // portrait away.
  std::optional<uint8_t> target;
  if (lobby.view)
    if (const net::Member* you = lobby_vn2_you(*lobby.view)) target = lobby_vn2_colour_index(you->wizard);
  // The shown portrait (or, with none to show, the empty place) fades in; another fades out first.
  if (lobby.shown_portrait == target) {
    // Fading in continues from the present value, so a change that is undone halfway does not
    // restart from zero.
    lobby.portrait_fade = std::min(lobby.portrait_fade + step, 1.0f);
    return;
  }
  // From 1, with steps of 0.4, the fade passes 0.6 and 0.2 and then reaches 0 on the third tick,
  // where the portrait is swapped. The new one starts to fade in on the tick after that.
  lobby.portrait_fade -= step;
  if (lobby.portrait_fade <= 0) {
    lobby.portrait_fade = 0;
    lobby.shown_portrait = target;
  }
}

// The exchange leaves an empty queue behind, so each action is handed over once.
std::vector<LobbyAction> lobby_vn2_take_actions(LobbyVn2& lobby) { return std::exchange(lobby.actions, {}); }
std::vector<uint8_t> lobby_vn2_take_cues(LobbyVn2& lobby) { return std::exchange(lobby.cues, {}); }

void lobby_vn2_text_type(LobbyVn2& lobby, char32_t c) {
  if (!lobby.prompt) return;
  auto* entry = std::get_if<LobbyPassphraseEntry>(&*lobby.prompt);
  // The narrowing to one byte depends on lobby_passphrase_takes having accepted the character
  // first.
  if (entry && lobby_passphrase_takes(entry->text, c)) entry->text.push_back(static_cast<char>(c));
}

void lobby_vn2_text_backspace(LobbyVn2& lobby) {
  if (!lobby.prompt) return;
  // The entry takes ASCII only, so its last character is its last byte.
  auto* entry = std::get_if<LobbyPassphraseEntry>(&*lobby.prompt);
  if (entry && !entry->text.empty()) entry->text.pop_back();
}

void lobby_vn2_text_cancel(LobbyVn2& lobby) {
  if (!lobby.prompt) {
    // Leaving queues an action but no click cue; only closing an overlay adds one.
    lobby.actions.push_back(lobby_vn2_action(LobbyActionKind::leave));
    return;
  }
  lobby.prompt.reset();
  lobby.cues.push_back(kLobbyVn2Click);
}

// The passphrase entry and the kick question queue their action, while the rules panel simply
// closes. With nothing open the call has no effect.
void lobby_vn2_text_commit(LobbyVn2& lobby) {
  if (!lobby.prompt) return;
  if (auto* entry = std::get_if<LobbyPassphraseEntry>(&*lobby.prompt))
    lobby.actions.push_back(lobby_vn2_action(LobbyActionKind::set_passphrase, 0, false, std::move(entry->text)));
  else if (auto* kick = std::get_if<LobbyKickConfirm>(&*lobby.prompt))
    lobby.actions.push_back(lobby_vn2_action(LobbyActionKind::kick, kick->member_id));
  // Must come after the branches above, because they still read the text and the member id held in
  // the prompt.
  lobby.prompt.reset();
  lobby.cues.push_back(kLobbyVn2Click);
}

std::string lobby_vn2_member_name(const LobbyVn2& lobby, uint32_t member_id) {
  if (!lobby.view) return {};
  for (const net::Member& member : lobby.view->members) {
    if (member.id != member_id) continue;
    if (!member.name.empty()) return member.name;
    // The wizard number is capped at 7 to stay inside the name table. An id that no member has
    // gives an empty string instead.
    return std::string(sim::wizard_name_table(sim::GameId::vn2)[std::min<uint8_t>(member.wizard, 7)]);
  }
  return {};
}

}  // namespace ruv::app
