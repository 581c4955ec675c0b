/*
 * Invents sprite sheets, a palette and a blend table from arithmetic on indices and a seed, then
 * writes them out as bundle members. Size tables go into pack_sheet, which places the frames and
 * asks a pixel function for each palette index, so the same options give the same bytes.
 * synthetic_ui_sheets assembles the interface set, leaving out the optional parts its options
 * switch off, and write_ui_members skips those same parts.
 */
#include "support/ui_sheets.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "support/bundle_dir.hpp"

namespace ruv::test {

namespace {

// The first test sets one pixel in five along a row to 0; the rest land in 1 to 255, so 0 appears
// nowhere else. Sprite 1 with seed 0 has 1 + 31 = 32 at its top left, since 13 % 5 is 3.
uint8_t ui_pixel(uint32_t n, uint32_t col, uint32_t row, uint8_t seed) {
  if ((n * 13 + col * 7 + row * 3 + seed) % 5 == 0) return 0;
  return static_cast<uint8_t>(1 + (n * 31 + col * 5 + row * 11 + seed) % 255);
}

// Blocky letters: a frame of two columns' margin, hollowed by the character code.
uint8_t font_pixel(uint32_t n, uint32_t col, uint32_t row, uint8_t) {
  if (n == 33 || row < 2 || row > 9) return 0;  // the space is blank
  return ((n * 7 + col * 3 + row * 5) % 3 != 0) ? 1 : 0;
}

uint8_t web_pixel(uint32_t n, uint32_t col, uint32_t row, uint8_t seed) {
  if ((col + row + n) % 7 == 0) return 0;
  return static_cast<uint8_t>(1 + (n * 17 + col * 3 + row + seed) % 254);
}

uint8_t world_pixel(uint32_t n, uint32_t col, uint32_t row, uint8_t seed) {
  if ((col * 5 + row * 3 + n) % 4 == 0) return 0;
  return static_cast<uint8_t>(1 + (n * 29 + col * 7 + row * 13 + seed) % 255);
}

using Size = std::pair<uint16_t, uint16_t>;

// Starts from formula sizes (4 to 32 wide, 3 to 25 high), then overrides ranges. Later assignments
// win: 240 to 249 and 190 lie inside 179 to 256 and must be set after it.
std::vector<Size> ui_sizes(const UiSheetOptions& o) {
  std::vector<Size> sizes(260);
  for (uint32_t n = 0; n < sizes.size(); ++n)
    sizes[n] = {static_cast<uint16_t>(4 + (n * 7 + o.seed) % 29), static_cast<uint16_t>(3 + (n * 11 + o.seed) % 23)};
  sizes[40] = {120, 40};
  sizes[41] = {60, 50};
  for (uint32_t n : {87u, 89u, 91u}) sizes[n] = {48, 40};
  for (uint32_t n : {161u, 162u}) sizes[n] = {48, 36};
  for (uint32_t n = 165; n <= 167; ++n) sizes[n] = {12, 10};
  for (uint32_t n = 97; n <= 122; ++n) sizes[n] = {50, 30};
  for (uint32_t n = 179; n <= 256; ++n) sizes[n] = {20, 32};
  for (uint32_t n = 240; n <= 249; ++n) sizes[n] = {16, 16};
  sizes[257] = sizes[258] = {50, 32};
  sizes[190].first = 0;
  // Clamping comes last so that no override can exceed the sheet and make pack_sheet throw; at
  // width 100, sprite 40 shrinks from 120 to 100.
  for (Size& s : sizes) s.first = static_cast<uint16_t>(std::min<uint32_t>(s.first, o.width));
  return sizes;
}

}  // namespace

// Works in two passes, because the pixel buffer can be sized only once every frame is placed. A
// sprite's id is its index in sizes, and a frameless one keeps its entry and size, so later ids
// don't shift.
formats::SpriteAtlas pack_sheet(std::span<const Size> sizes, uint32_t width,
                                uint8_t (*pixel)(uint32_t n, uint32_t col, uint32_t row, uint8_t seed), uint8_t seed,
                                std::span<const uint32_t> frameless) {
  formats::SpriteAtlas sheet;
  sheet.index.atlas_width = width;
  uint32_t x = 0, y = 0, shelf = 0;
  for (uint32_t n = 0; n < sizes.size(); ++n) {
    formats::SpriteEntry e;
    e.id = n;
    e.width = sizes[n].first;
    e.height = sizes[n].second;
    if (e.width > width) throw std::logic_error("sprite wider than its sheet");
    if (std::find(frameless.begin(), frameless.end(), n) == frameless.end()) {
      // An exact fit stays on the shelf. At width 256, sprites 120, 100 and 60 wide put the third
      // at x 0 of a new shelf, since 220 + 60 exceeds 256.
      if (x + e.width > width) x = 0, y += shelf, shelf = 0;
      e.frames.push_back({x, y});
      x += e.width;
      shelf = std::max<uint32_t>(shelf, e.height);
    }
    sheet.index.sprites.push_back(e);
  }
  // The last shelf is never closed by a wrap, so its height is added here.
  sheet.index.atlas_height = y + shelf;
  sheet.pixels.assign(size_t{width} * sheet.index.atlas_height, 0);
  for (const formats::SpriteEntry& e : sheet.index.sprites) {
    if (e.frames.empty()) continue;
    for (uint32_t r = 0; r < e.height; ++r)
      for (uint32_t c = 0; c < e.width; ++c)
        sheet.pixels[size_t{e.frames[0].y + r} * width + e.frames[0].x + c] = pixel(e.id, c, r, seed);
  }
  return sheet;
}

UiSheets synthetic_ui_sheets(const UiSheetOptions& o) {
  UiSheets out;
  std::vector<uint32_t> frameless = {100};
  if (!o.slot_models) frameless.insert(frameless.end(), {89, 161});
  out.ui = pack_sheet(ui_sizes(o), o.width, ui_pixel, o.seed, frameless);
  // Has to agree with the 16 x 16 range that ui_sizes starts at 240.
  out.ui.index.pointer_base = 240;
  // The casts keep the low 8 bits, and since each multiplier is odd, each of the three channels
  // takes all 256 values once.
  for (uint32_t i = 0; i < 256; ++i)
    out.palette[i] = {static_cast<uint8_t>(i * 37 + o.seed), static_cast<uint8_t>(i * 91 + 7),
                      static_cast<uint8_t>(i * 53 + 11), 0};
  if (o.font) {
    std::vector<Size> sizes(129, Size{0, 0});
    std::vector<uint32_t> missing = {0};
    // Entries 10 and 11 keep a frame; 11 is left at size 0 x 0, so its frame covers no pixels.
    for (uint32_t k = 1; k <= 32; ++k)
      if (k != 10 && k != 11) missing.push_back(k);
    sizes[10] = {5, 12};  // tab
    for (uint32_t k = 33; k < 128; ++k) sizes[k] = {static_cast<uint16_t>(5 + k % 4), 12};
    // Takes no columns, yet its 20 rows still raise the height of the last shelf.
    sizes[128] = {0, 20};
    out.font = pack_sheet(sizes, 300, font_pixel, o.seed, missing);
  }
  if (o.web) {
    std::vector<Size> sizes(25, Size{8, 8});
    for (uint32_t n = 1; n <= 24; ++n) {
      // Piece 8 falls in row 1, column 1, which makes it 12 + 2 = 14 wide and 10 + 3 + 1 = 14
      // high.
      const uint32_t row = (n - 1) / 6, col = (n - 1) % 6;
      sizes[n] = {static_cast<uint16_t>(12 + 2 * col), static_cast<uint16_t>(10 + 3 * row + col % 2)};
    }
    out.web = pack_sheet(sizes, 256, web_pixel, o.seed);
  }
  if (o.lut) {
    out.blend_lut.emplace(65536);
    for (uint32_t b = 0; b < 256; ++b)
      for (uint32_t f = 0; f < 256; ++f)
        (*out.blend_lut)[b * 256 + f] =
            (b * 7 + f * 3 + o.seed) % 251 == 0 ? 0 : static_cast<uint8_t>((b + 2 * f + o.seed) % 256);
  }
  return out;
}

// Sprites can be up to 24 wide, so a narrower sheet may make pack_sheet throw std::logic_error.
formats::SpriteAtlas synthetic_sprite_sheet(uint32_t count, uint32_t width, uint8_t seed) {
  std::vector<Size> sizes(count);
  for (uint32_t n = 0; n < count; ++n)
    sizes[n] = {static_cast<uint16_t>(4 + (3 * n + seed) % 21), static_cast<uint16_t>(3 + (5 * n + seed) % 17)};
  formats::SpriteAtlas sheet = pack_sheet(sizes, width, world_pixel, seed);
  for (formats::SpriteEntry& e : sheet.index.sprites) e.flags = static_cast<uint16_t>((e.id % 40) << 8);
  return sheet;
}

void write_sheet(const std::filesystem::path& dir, std::string_view name, const formats::SpriteAtlas& sheet) {
  write_member(dir, std::string(name) + ".json", sprite_index_json(sheet.index));
  write_member(dir, std::string(name) + ".bin", sheet.pixels);
}

void write_ui_members(const std::filesystem::path& dir, const UiSheets& sheets) {
  write_sheet(dir, "ui-sprites", sheets.ui);
  if (sheets.font) write_sheet(dir, "font", *sheets.font);
  if (sheets.web) write_sheet(dir, "web-sprites", *sheets.web);
  if (sheets.blend_lut) write_member(dir, "blend-lut.bin", *sheets.blend_lut);
  std::vector<uint8_t> palette;
  for (const auto& entry : sheets.palette) palette.insert(palette.end(), entry.begin(), entry.end());
  write_member(dir, "palette.bin", palette);
}

}  // namespace ruv::test
