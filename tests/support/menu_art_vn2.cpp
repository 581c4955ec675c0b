/*
 * Generates the second game's menu and lobby art in the same name-to-bytes map as the first
 * game's. Pictures and palettes follow short formulas, and sprite sets and fonts are packed by
 * pack_sheet from a list of sizes and a pixel callback. The lobby function builds the menu art
 * first, takes out the two files it does not keep and adds its own. Its member masks are drawn
 * into the background picture itself, as palette indices the background pattern never uses.
 */
#include "support/menu_art_vn2.hpp"

#include <utility>
#include <vector>

#include "formats/bundle_records.hpp"
#include "formats/json.hpp"
#include "support/bundle_dir.hpp"
#include "support/ui_sheets.hpp"

namespace ruv::test {

namespace {

std::vector<uint8_t> vn2_text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Column 0 is see-through in every sprite. The remainder keeps the other pixels in 1..250, so they
// never read as 0.
uint8_t vn2_sprite_pixel(uint32_t n, uint32_t col, uint32_t, uint8_t) {
  return col == 0 ? 0 : static_cast<uint8_t>(n % 250 + 1);
}
// The last two columns and the bottom row stay empty, so neighbouring glyphs keep a gap. Every
// entry looks the same, the space included.
uint8_t vn2_glyph_pixel(uint32_t, uint32_t col, uint32_t row, uint8_t) { return col < 4 && row < 7 ? 9 : 0; }

void add_vn2_sheet(MenuArtFiles& files, const std::string& name, const formats::SpriteAtlas& atlas) {
  files[name + ".bin"] = atlas.pixels;
  files[name + ".json"] = vn2_text_bytes(sprite_index_json(atlas.index));
}

uint8_t vn2_lobby_sprite_pixel(uint32_t n, uint32_t col, uint32_t, uint8_t) {
  return col == 0 ? 0 : static_cast<uint8_t>(n + 1);
}

}  // namespace

MenuArtFiles vn2_menu_art() {
  MenuArtFiles files;
  std::vector<uint8_t> bg(640 * 480), pal(768);
  for (size_t i = 0; i < bg.size(); ++i) bg[i] = static_cast<uint8_t>(i % 17);
  for (size_t i = 0; i < 256; ++i) {
    pal[3 * i] = static_cast<uint8_t>(i);
    // Wraps at 256 in the cast: entry 100 gives 300, stored as 44.
    pal[3 * i + 1] = static_cast<uint8_t>(3 * i);
    pal[3 * i + 2] = static_cast<uint8_t>(255 - i);
  }
  files["menu-bg.bin"] = bg;
  files["menu-pal.bin"] = pal;

  std::vector<std::pair<uint16_t, uint16_t>> sprite_sizes;
  for (uint16_t n = 0; n < kVn2ArtSprites; ++n)
    sprite_sizes.emplace_back(static_cast<uint16_t>(4 + n % 5), static_cast<uint16_t>(3 + n % 4));
  // The formula alone would make this sprite 6 x 3.
  sprite_sizes[72] = {20, 6};
  const std::vector<uint32_t> frameless = {3};
  add_vn2_sheet(files, "menu-sprites", pack_sheet(sprite_sizes, kVn2ArtSpriteSheetWidth, vn2_sprite_pixel, 0, frameless));

  // As in the first game's font, the entry for character c is c + 1. The limit of 126 leaves '~'
  // (entry 127) without a frame.
  std::vector<std::pair<uint16_t, uint16_t>> glyph_sizes(129, {kVn2ArtGlyphWidth, kVn2ArtGlyphHeight});
  std::vector<uint32_t> glyphless;
  for (uint32_t n = 0; n < 129; ++n)
    if (n < 33 || n > 126) glyphless.push_back(n);
  add_vn2_sheet(files, "font", pack_sheet(glyph_sizes, kVn2ArtFontSheetWidth, vn2_glyph_pixel, 0, glyphless));

  std::vector<std::string> texts;
  for (size_t i = 0; i < 430; ++i) texts.push_back(std::string("T").append(std::to_string(i)));
  files["strings.json"] = vn2_text_bytes(formats::serialize_string_list(texts));
  return files;
}

MenuArtFiles vn2_lobby_art() {
  MenuArtFiles files = vn2_menu_art();
  // Only the menu's palette, sprites and font remain for the lobby.
  files.erase("menu-bg.bin");
  files.erase("strings.json");
  std::vector<uint8_t> bg(640 * 480), pal(768);
  for (size_t i = 0; i < bg.size(); ++i) bg[i] = static_cast<uint8_t>(i % 17);
  // Row 1, for example, has mask A at x 86..115 in colour 136 and mask B at x 116..149 in colour
  // 137. The step of 78 is wider than the two boxes together, so rows never overlap. The pattern
  // under them only reaches 16, so a pixel of 134 or more belongs to a mask.
  for (uint32_t r = 0; r < 8; ++r) {
    const uint32_t ax = kVn2LobbyMaskAX + kVn2LobbyRowStep * r, bx = kVn2LobbyMaskBX + kVn2LobbyRowStep * r;
    for (uint32_t y = 0; y < kVn2LobbyMaskAH; ++y)
      for (uint32_t x = 0; x < kVn2LobbyMaskAW; ++x)
        if (x == 0 || y == kVn2LobbyMaskAH - 1) bg[(kVn2LobbyMaskAY + y) * 640 + ax + x] = static_cast<uint8_t>(134 + 2 * r);
    // Row 7 gets mask A (148) but no B, so index 149 appears nowhere in the picture.
    if (r == 7) continue;
    for (uint32_t y = 0; y < kVn2LobbyMaskBH; ++y)
      for (uint32_t x = 0; x < kVn2LobbyMaskBW; ++x) bg[(kVn2LobbyMaskBY + y) * 640 + bx + x] = static_cast<uint8_t>(135 + 2 * r);
  }
  for (size_t i = 0; i < 256; ++i) {
    pal[3 * i] = static_cast<uint8_t>(i % 64);
    pal[3 * i + 1] = static_cast<uint8_t>(5 * i % 64);
    pal[3 * i + 2] = static_cast<uint8_t>(63 - i % 64);
  }
  files["lobby-bg.bin"] = bg;
  files["lobby-pal.bin"] = pal;

  std::vector<std::pair<uint16_t, uint16_t>> sizes;
  for (uint16_t n = 0; n < kVn2LobbySprites; ++n) sizes.emplace_back(static_cast<uint16_t>(6 + n), static_cast<uint16_t>(4 + n % 3));
  const std::vector<uint32_t> frameless = {0};
  add_vn2_sheet(files, "lobby-sprites", pack_sheet(sizes, 64, vn2_lobby_sprite_pixel, 0, frameless));

  std::vector<uint8_t> pictures, palettes;
  formats::JsonValue list = formats::JsonValue::array();
  for (uint32_t k = 0; k < kVn2LobbyPortraits; ++k) {
    const uint32_t w = 10 + k, h = 12;
    formats::JsonValue entry = formats::JsonValue::object();
    entry["w"] = formats::JsonValue(static_cast<uint64_t>(w));
    entry["h"] = formats::JsonValue(static_cast<uint64_t>(h));
    // Must be read before this portrait's pixels are added, since it is where they will start.
    // Portrait 0 takes 10 x 12 = 120 bytes, so portrait 1 starts at 120 and, being 11 wide,
    // portrait 2 at 252.
    entry["offset"] = formats::JsonValue(static_cast<uint64_t>(pictures.size()));
    entry["x"] = formats::JsonValue(static_cast<uint64_t>(300 + k));
    entry["y"] = formats::JsonValue(static_cast<uint64_t>(200));
    list.push_back(std::move(entry));
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) pictures.push_back(static_cast<uint8_t>((32 * k + x + 16 * y) % 256));
    // Palettes have no offset in the JSON: each is 768 bytes, in portrait order, so number k
    // starts at 768 k. Blue holds k in every entry, which shows at once whether the wrong palette
    // was used.
    for (uint32_t i = 0; i < 256; ++i) {
      palettes.push_back(static_cast<uint8_t>((i + k) % 64));
      palettes.push_back(static_cast<uint8_t>(i % 64));
      palettes.push_back(static_cast<uint8_t>(k));
    }
  }
  files["lobby-portraits.bin"] = pictures;
  files["lobby-portrait-pals.bin"] = palettes;
  files["lobby-portraits.json"] = vn2_text_bytes(formats::serialize_free_json(list));
  return files;
}

}  // namespace ruv::test
