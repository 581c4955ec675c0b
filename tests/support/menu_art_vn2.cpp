#include "support/menu_art_vn2.hpp"

#include <utility>
#include <vector>

#include "formats/bundle_records.hpp"
#include "support/bundle_dir.hpp"
#include "support/ui_sheets.hpp"

namespace ruv::test {

namespace {

std::vector<uint8_t> vn2_text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

uint8_t vn2_sprite_pixel(uint32_t n, uint32_t col, uint32_t, uint8_t) {
  return col == 0 ? 0 : static_cast<uint8_t>(n % 250 + 1);
}
uint8_t vn2_glyph_pixel(uint32_t, uint32_t col, uint32_t row, uint8_t) { return col < 4 && row < 7 ? 9 : 0; }

void add_vn2_sheet(MenuArtFiles& files, const std::string& name, const formats::SpriteAtlas& atlas) {
  files[name + ".bin"] = atlas.pixels;
  files[name + ".json"] = vn2_text_bytes(sprite_index_json(atlas.index));
}

}  // namespace

MenuArtFiles vn2_menu_art() {
  MenuArtFiles files;
  std::vector<uint8_t> bg(640 * 480), pal(768);
  for (size_t i = 0; i < bg.size(); ++i) bg[i] = static_cast<uint8_t>(i % 17);
  for (size_t i = 0; i < 256; ++i) {
    pal[3 * i] = static_cast<uint8_t>(i);
    pal[3 * i + 1] = static_cast<uint8_t>(3 * i);
    pal[3 * i + 2] = static_cast<uint8_t>(255 - i);
  }
  files["menu-bg.bin"] = bg;
  files["menu-pal.bin"] = pal;

  std::vector<std::pair<uint16_t, uint16_t>> sprite_sizes;
  for (uint16_t n = 0; n < kVn2ArtSprites; ++n)
    sprite_sizes.emplace_back(static_cast<uint16_t>(4 + n % 5), static_cast<uint16_t>(3 + n % 4));
  sprite_sizes[72] = {20, 6};
  const std::vector<uint32_t> frameless = {3};
  add_vn2_sheet(files, "menu-sprites", pack_sheet(sprite_sizes, kVn2ArtSpriteSheetWidth, vn2_sprite_pixel, 0, frameless));

  std::vector<std::pair<uint16_t, uint16_t>> glyph_sizes(129, {kVn2ArtGlyphWidth, kVn2ArtGlyphHeight});
  std::vector<uint32_t> glyphless;
  for (uint32_t n = 0; n < 129; ++n)
    if (n < 33 || n > 126) glyphless.push_back(n);
  add_vn2_sheet(files, "font", pack_sheet(glyph_sizes, kVn2ArtFontSheetWidth, vn2_glyph_pixel, 0, glyphless));

  std::vector<std::string> texts;
  for (size_t i = 0; i < 430; ++i) texts.push_back("T" + std::to_string(i));
  files["strings.json"] = vn2_text_bytes(formats::serialize_string_list(texts));
  return files;
}

}  // namespace ruv::test
