/*
 * Builds the baked map files as a map from name to bytes, then wraps such a map as a source that
 * reads files by name. Sprites and glyphs go through pack_sheet, and each sheet is stored as a
 * pixel file with a JSON index beside it. Reads come from a copy of the map, while lending hands
 * out views into the caller's own.
 */
#include "support/world_map_art.hpp"

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "formats/bundle_records.hpp"
#include "support/bundle_dir.hpp"
#include "support/ui_sheets.hpp"

namespace ruv::test {

namespace {

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The values stay in 1..250, so index 0 appears in the corner alone; sprite 250 wraps to 1, the
// same value as sprite 0.
uint8_t map_sprite_pixel(uint32_t n, uint32_t col, uint32_t row, uint8_t) {
  return col == 0 && row == 0 ? 0 : static_cast<uint8_t>(1 + n % 250);
}
uint8_t map_glyph_pixel(uint32_t, uint32_t col, uint32_t, uint8_t) { return col == 0 ? 1 : 0; }

}  // namespace

MapArtFiles vn2_map_art() {
  MapArtFiles files;
  std::vector<uint8_t> bg(size_t{1280} * 960), pal(768);
  // The sum never yields 0: pixel (2, 0) gets 2, (0, 2) gets 8, and (500, 0) wraps back to 1.
  for (uint32_t y = 0; y < 960; ++y)
    for (uint32_t x = 0; x < 1280; ++x) bg[size_t{y} * 1280 + x] = static_cast<uint8_t>(1 + (x / 2 + 7 * (y / 2)) % 250);
  for (size_t i = 0; i < 256; ++i) {
    pal[3 * i] = static_cast<uint8_t>(i % 64);
    pal[3 * i + 1] = static_cast<uint8_t>((i / 4) % 64);
    pal[3 * i + 2] = static_cast<uint8_t>(63 - i % 64);
  }
  files["worldmap-bg.bin"] = bg;
  files["worldmap-pal.bin"] = pal;

  std::vector<std::pair<uint16_t, uint16_t>> sizes(320, {10, 10});
  sizes[37] = {24, 16};
  sizes[139] = {6, 6};
  sizes[239] = {8, 8};
  for (uint32_t n = 246; n <= 253; ++n) sizes[n] = {59, 53};
  sizes[254] = {114, 12};
  sizes[255] = sizes[256] = {39, 30};
  sizes[257] = sizes[258] = {42, 28};
  sizes[274] = sizes[275] = {16, 16};
  const formats::SpriteAtlas sheet = pack_sheet(sizes, 512, map_sprite_pixel, 0);
  files["worldmap-sprites.bin"] = sheet.pixels;
  files["worldmap-sprites.json"] = bytes_of(sprite_index_json(sheet.index));
  files["worldmap-border.bin"] = std::vector<uint8_t>(640 * 4, 9);

  std::vector<std::pair<uint16_t, uint16_t>> glyphs(129, {6, 10});
  std::vector<uint32_t> frameless;
  // Entry k belongs to character k - 1, so the loop would also drop the space at entry 32 + 1 if
  // it ran one further.
  for (uint32_t k = 0; k <= 32; ++k) frameless.push_back(k);
  glyphs[33] = {3, 10};
  glyphs['A' + 1] = {7, 10};
  const formats::SpriteAtlas font = pack_sheet(glyphs, 256, map_glyph_pixel, 0, frameless);
  files["font.bin"] = font.pixels;
  files["font.json"] = bytes_of(sprite_index_json(font.index));

  std::vector<std::string> strings;
  for (int i = 0; i < 470; ++i) strings.push_back(std::string("S").append(std::to_string(i)));
  strings[421] = "Load";
  strings[422] = "Save";
  strings[467] = "Restart";
  strings[384] = "  ";
  strings[28] = "one two three";
  files["strings.json"] = bytes_of(formats::serialize_string_list(strings));
  return files;
}

app::MenuArtSource map_art_source(const MapArtFiles& files, const std::filesystem::path& folder) {
  // The lambda captures a copy of the map, so the source stays usable after the argument is gone.
  // A name left out of the map gives a failed read.
  return {folder, [files](const std::string& name) {
            platform::FileRead read;
            const auto it = files.find(name);
            if (it == files.end()) {
              read.error = {true, "No such file or directory"};
              return read;
            }
            read.ok = true;
            read.bytes.assign(it->second.begin(), it->second.end());
            return read;
          }};
}

app::MenuArtSource lending_art_source(const MapArtFiles& files, const std::filesystem::path& folder) {
  app::MenuArtSource source = map_art_source(files, folder);
  // Captured by reference, unlike the copy behind the reads: a later change to the caller's map
  // shows up in lent bytes but not in read ones.
  source.lend = [&files](const std::string& name) -> std::optional<std::span<const uint8_t>> {
    const auto it = files.find(name);
    if (it == files.end()) return std::nullopt;
    return std::span<const uint8_t>(it->second);
  };
  return source;
}

}  // namespace ruv::test
