/*
 * Generates the first game's menu, statistics and lobby art as a map from file name to bytes,
 * which write_menu_art puts on disk. Each screen's function computes its pixels and palettes from
 * short formulas, so a test can work out the expected value at a position. Sprite sets and fonts
 * go through pack_sheet with a pixel callback and a list of entries that get no frame. The lobby
 * art starts from the menu art and changes one of its palette entries, so it carries all the menu
 * files too.
 */
#include "support/menu_art_vn1.hpp"

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>

#include "formats/bundle.hpp"
#include "support/bundle_dir.hpp"
#include "support/ui_sheets.hpp"

namespace ruv::test {

namespace {

std::vector<uint8_t> text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Writes an animation as three files: the frames one after another, one mask of a single frame's
// size that serves them all, and a JSON description. The globe is 4 x 3 with 4 frames, so its
// pixel file has 48 bytes: twelve of 40, twelve of 41, and so on up to 43.
void add_sheet(MenuArtFiles& files, const std::string& name, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
               uint32_t frames, uint8_t base) {
  std::vector<uint8_t> pixels;
  for (uint32_t f = 0; f < frames; ++f) pixels.insert(pixels.end(), size_t{w} * h, static_cast<uint8_t>(base + f));
  files[name + ".bin"] = pixels;
  std::vector<uint8_t> mask(size_t{w} * h, 1);
  mask[0] = 0;  // the top-left pixel is see-through
  files[name + "-mask.bin"] = mask;
  files[name + ".json"] = text_bytes("{\"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) +
                                     ", \"w\": " + std::to_string(w) + ", \"h\": " + std::to_string(h) +
                                     ", \"frames\": " + std::to_string(frames) + "}");
}

void add_set(MenuArtFiles& files, const std::string& name, const formats::SpriteAtlas& atlas) {
  files[name + ".bin"] = atlas.pixels;
  files[name + ".json"] = text_bytes(sprite_index_json(atlas.index));
}

uint8_t menu_sprite_pixel(uint32_t n, uint32_t, uint32_t, uint8_t) { return static_cast<uint8_t>(n + 100); }
uint8_t pointer_pixel(uint32_t, uint32_t, uint32_t, uint8_t) { return 200; }
// Entry 33 is the space and stays blank. The other glyphs have ink in their first column only,
// which makes a glyph's left edge easy to find in a drawn picture.
uint8_t glyph_pixel(uint32_t n, uint32_t col, uint32_t, uint8_t) { return n != 33 && col == 0 ? 1 : 0; }
uint8_t seat_pixel(uint32_t n, uint32_t, uint32_t, uint8_t) { return static_cast<uint8_t>(kLobbyArtSeatBase + n); }
// Entry 1 is the space. Columns 0 to 2 hold 1, 2 and 3, so a test can tell the ramp steps apart;
// the remaining columns are 0.
uint8_t small_glyph_pixel(uint32_t n, uint32_t col, uint32_t, uint8_t) {
  return n != 1 && col < 3 ? static_cast<uint8_t>(col + 1) : 0;
}
uint8_t stats_glyph_pixel(uint32_t n, uint32_t, uint32_t, uint8_t) { return n == 0 ? 201 : kStatsInk; }

}  // namespace

MenuArtFiles vn1_menu_art() {
  MenuArtFiles files;
  std::vector<uint8_t> bg(64000), mask(64000, 0), pal(768);
  for (size_t i = 0; i < bg.size(); ++i) bg[i] = static_cast<uint8_t>(1 + i % 13);
  for (size_t i = 0; i < 256; ++i) {
    pal[3 * i] = static_cast<uint8_t>(i % 64);
    pal[3 * i + 1] = static_cast<uint8_t>((255 - i) % 64);
    pal[3 * i + 2] = static_cast<uint8_t>(i / 4);
  }
  // Paints a box of the 320-wide mask with one region number. A later box overwrites an earlier
  // one where they meet.
  const auto fill = [&](uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint8_t id) {
    for (uint32_t y = y0; y < y0 + h; ++y)
      for (uint32_t x = x0; x < x0 + w; ++x) mask[size_t{y} * 320 + x] = id;
  };
  for (uint8_t k = 1; k <= 4; ++k) fill(8, 50 + 10 * (k - 1u), 32, 10, k);
  // Each box is x, y, width, height and reaches the right edge of the screen. The third covers y
  // 73..104 and the fourth starts at y 104, so that shared line ends up as region 8, not 7.
  constexpr uint32_t rects[6][4] = {{170, 0, 150, 36},  {161, 37, 159, 35}, {191, 73, 129, 32},
                                    {172, 104, 148, 27}, {186, 133, 134, 31}, {173, 165, 147, 28}};
  for (uint8_t k = 0; k < 6; ++k) fill(rects[k][0], rects[k][1], rects[k][2], rects[k][3], static_cast<uint8_t>(5 + k));
  fill(0, 190, 8, 10, 11);
  files["menu-bg.bin"] = bg;
  files["menu-mask.bin"] = mask;
  files["menu-pal.bin"] = pal;
  add_sheet(files, "globe", kArtGlobeX, kArtGlobeY, kArtGlobeW, kArtGlobeH, kArtGlobeFrames, 40);
  add_sheet(files, "timer", kArtTimerX, kArtTimerY, kArtTimerW, kArtTimerH, kArtTimerFrames, 60);

  std::vector<std::pair<uint16_t, uint16_t>> sprite_sizes;
  for (uint16_t n = 0; n < 8; ++n) sprite_sizes.emplace_back(static_cast<uint16_t>(2 + n), uint16_t{2});
  // Sprite 3 has a size but no frame, so code that draws by number meets a missing picture in the
  // middle of the set.
  const std::vector<uint32_t> frameless = {3};
  add_set(files, "menu-sprites", pack_sheet(sprite_sizes, 64, menu_sprite_pixel, 0, frameless));
  add_set(files, "pointer-sprites",
          pack_sheet(std::vector<std::pair<uint16_t, uint16_t>>(8, {2, 2}), 32, pointer_pixel, 0));

  // The entry for character c is c + 1: the space (32) is entry 33 and '~' (126) is entry 127.
  // That is why the loop below drops entries under 33 and over 127.
  std::vector<std::pair<uint16_t, uint16_t>> glyph_sizes(129, {5, 7});
  glyph_sizes[33] = {3, 7};
  std::vector<uint32_t> glyphless;
  for (uint32_t n = 0; n < 129; ++n)
    if (n < 33 || n > 127) glyphless.push_back(n);
  add_set(files, "font", pack_sheet(glyph_sizes, 160, glyph_pixel, 0, glyphless));
  return files;
}

MenuArtFiles vn1_stats_art() {
  MenuArtFiles files;
  std::vector<uint8_t> bg(64000), pal(768);
  // For example, the pixel at x 10, y 2 is 1 + 16 mod 50 = 17. The factor 3 on y shifts each line
  // against the one above, so a picture drawn a line off does not match.
  for (size_t y = 0; y < 200; ++y)
    for (size_t x = 0; x < 320; ++x) bg[y * 320 + x] = static_cast<uint8_t>(1 + (x + 3 * y) % 50);
  for (size_t i = 0; i < 256; ++i) {
    pal[3 * i] = static_cast<uint8_t>(i % 64);
    pal[3 * i + 1] = static_cast<uint8_t>((i / 4) % 64);
    pal[3 * i + 2] = static_cast<uint8_t>(63 - i % 64);
  }
  files["pperf-bg.bin"] = bg;
  files["pperf-pal.bin"] = pal;
  std::vector<std::pair<uint16_t, uint16_t>> glyph_sizes(96, {4, 6});
  glyph_sizes[0] = {2, 2};
  glyph_sizes[1] = {3, 6};
  // Three ways for a glyph to show nothing: '{' (entry 92) has width but no height, '|' (entry 93)
  // has height but no width, and '}' (entry 94) has a size but no frame.
  glyph_sizes['{' - 31] = {5, 0};
  glyph_sizes['|' - 31] = {0, 6};
  glyph_sizes['}' - 31] = {7, 6};
  const std::vector<uint32_t> frameless = {'}' - 31};
  add_set(files, "sfont2", pack_sheet(glyph_sizes, 128, stats_glyph_pixel, 0, frameless));
  files["level-names.json"] = text_bytes(R"({"vn1": ["Alpha", "Beta", "Gamma"], "vn1uf": ["Uno"]})");
  return files;
}

MenuArtFiles vn1_lobby_art() {
  MenuArtFiles files = vn1_menu_art();
  // The reference stays valid while files are added below, because inserting into a std::map does
  // not move its other elements.
  std::vector<uint8_t>& menu_pal = files["menu-pal.bin"];
  // Sets bytes 750 to 752. No other entry of this palette is full white: only entry 255 has both
  // red and blue at 63, and its green is 0.
  std::fill_n(menu_pal.begin() + 3 * kLobbyArtMenuWhite, 3, uint8_t{63});
  std::vector<uint8_t> bg(64000), scroll(64000), pal(768);
  for (size_t y = 0; y < 200; ++y)
    for (size_t x = 0; x < 320; ++x) {
      bg[y * 320 + x] = static_cast<uint8_t>(1 + (x + 2 * y) % 13);
      scroll[y * 320 + x] = static_cast<uint8_t>(30 + x % 7);
    }
  for (size_t i = 0; i < 256; ++i) {
    pal[3 * i] = static_cast<uint8_t>(16 + i % 32);
    pal[3 * i + 1] = static_cast<uint8_t>(16 + i / 8);
    pal[3 * i + 2] = 32;
  }
  // Every computed entry above has blue 32 and none of these four does, so a search for one of
  // these exact colours can only land on 200 to 203.
  const uint8_t exact[4][3] = {{63, 63, 63}, {26, 18, 13}, {0, 0, 0}, {60, 54, 35}};
  for (size_t k = 0; k < 4; ++k) std::copy_n(exact[k], 3, pal.begin() + 3 * (kLobbyArtWhite + k));
  files["pmulti-bg.bin"] = bg;
  files["pmulti-pal.bin"] = pal;
  files["scroll-bg.bin"] = scroll;

  std::vector<std::pair<uint16_t, uint16_t>> seat_sizes(25, {20, 30});
  seat_sizes[0] = {2, 2};
  const std::vector<uint32_t> no_free_seat_7 = {16};
  add_set(files, "pmulti-sprites", pack_sheet(seat_sizes, 128, seat_pixel, 0, no_free_seat_7));
  const std::vector<std::pair<uint16_t, uint16_t>> small_sizes(96, {5, 14});
  const std::vector<uint32_t> no_entry_0 = {0};
  add_set(files, "sfont1", pack_sheet(small_sizes, 160, small_glyph_pixel, 0, no_entry_0));
  files["arena-names.json"] = text_bytes(R"({"vn1": ["Lava Pit", "Ice Field", "Marsh"], "vn1uf": ["Uno"]})");
  return files;
}

// Replaces files of the same name but leaves others in place, so a test of a missing member needs
// a folder that does not already hold it.
void write_menu_art(const std::filesystem::path& folder, const MenuArtFiles& files) {
  std::filesystem::create_directories(folder);
  for (const auto& [name, bytes] : files) {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace ruv::test
