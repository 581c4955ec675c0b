#pragma once
// Synthetic interface sheets of a world bundle, made at test time: a UI sprite sheet laid out like
// the games' (the HUD backdrop, spell icons, the second game's slot and level pieces, pointers),
// a blocky font, the web picture's pieces, a palette and a blend table, and world sprite sheets
// for map icons and the second game's sprite set. Sizes and pixels are invented from a seed;
// nothing comes from an original game.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "formats/bundle.hpp"

namespace ruv::test {

struct UiSheetOptions {
  uint32_t width = 256;    // the UI sheet's width
  bool slot_models = true;  // UI sprites 89 and 161 have a frame
  bool font = true;
  bool web = true;
  bool lut = true;
  uint8_t seed = 0;
};

struct UiSheets {
  formats::SpriteAtlas ui;
  std::optional<formats::SpriteAtlas> font;
  std::optional<formats::SpriteAtlas> web;
  formats::Palette palette{};
  std::optional<std::vector<uint8_t>> blend_lut;  // 65,536 bytes
};

// 260 UI sprites (pointers from 240), shelf-packed into the sheet width. Sprite 100 has no frame
// and sprite 190 a zero width; the slot icons (97-122) are 50 wide and the level art (179-256)
// 32 tall, so both overhang their cells. The font has 129 entries (entry k: character k - 1;
// entry 0 and the control characters but tab and newline have no frame; entry 128 has a zero
// width and the tallest height) in a sheet 300 wide; the web sprites are 25 pieces, 1-24 the
// picture's 4 rows of 6.
UiSheets synthetic_ui_sheets(const UiSheetOptions& options = {});

// `count` world sprites, sprite n of (4 + (3n + seed) mod 21) x (3 + (5n + seed) mod 17) pixels
// with flags (n mod 40) << 8, shelf-packed into a sheet `width` wide.
formats::SpriteAtlas synthetic_sprite_sheet(uint32_t count, uint32_t width, uint8_t seed = 0);

// Frames for `sizes` shelf-packed into a sheet `width` wide, each pixel from `pixel(n, col, row)`;
// a size with a zero side still gets a frame. Entries listed in `frameless` get none.
formats::SpriteAtlas pack_sheet(std::span<const std::pair<uint16_t, uint16_t>> sizes, uint32_t width,
                                uint8_t (*pixel)(uint32_t n, uint32_t col, uint32_t row, uint8_t seed), uint8_t seed,
                                std::span<const uint32_t> frameless = {});

// Writes "ui-sprites", "font" and "web-sprites" (bin and json), "blend-lut.bin" and "palette.bin"
// of the sheets that exist into a bundle directory.
void write_ui_members(const std::filesystem::path& dir, const UiSheets& sheets);
// Writes a sheet as "<name>.bin" and "<name>.json".
void write_sheet(const std::filesystem::path& dir, std::string_view name, const formats::SpriteAtlas& sheet);

}  // namespace ruv::test
