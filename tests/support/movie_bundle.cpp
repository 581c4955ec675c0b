/*
 * Turns short formulas and glyph drawings into the members of a movie bundle, so that a test can
 * work out any expected pixel without a stored sample. The movie writer encodes each movie's
 * pictures with one shared palette, records the movie in an index, and leaves the subtitle members
 * to the font writer. The font writer lays out all glyphs before it draws any.
 */
#include "support/movie_bundle.hpp"

#include <algorithm>

#include "formats/bundle_records.hpp"
#include "support/bundle_dir.hpp"
#include "support/fmv_file.hpp"

namespace ruv::test {

std::vector<uint8_t> movie_palette() {
  std::vector<uint8_t> palette(768);
  for (uint32_t i = 0; i < 256; ++i) {
    // Red and green repeat every 64 entries while blue rises every 4, so no two entries are equal:
    // entry 200 is (8, 8, 50).
    palette[i * 3] = palette[i * 3 + 1] = static_cast<uint8_t>(i & 63);
    palette[i * 3 + 2] = static_cast<uint8_t>(i >> 2);
  }
  return palette;
}

std::vector<uint8_t> movie_picture(uint32_t movie, uint32_t f) {
  std::vector<uint8_t> picture(320 * 200);
  // Values stay within 8 to 207. Movie 1, picture 2, pixel (32, 10) gives 8 + (14 + 3 + 10 + 40) =
  // 75.
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 320; ++x)
      picture[y * 320 + x] = static_cast<uint8_t>(8 + ((x / 16) * 7 + (y / 10) * 3 + 5 * f + 40 * movie) % 200);
  return picture;
}

void write_movie_font(const std::filesystem::path& dir, const std::vector<MovieGlyphArt>& glyphs,
                      const std::vector<std::string>& lines) {
  formats::SpriteIndex font;
  for (const MovieGlyphArt& glyph : glyphs) {
    font.atlas_height = std::max<uint32_t>(font.atlas_height, static_cast<uint32_t>(glyph.rows.size()));
    const auto width = static_cast<uint16_t>(glyph.rows.empty() ? 0 : glyph.rows[0].size());
    // The atlas width so far is the glyph's x: widths 6 and 4 give x 0 and 6 and a final width of
    // 10.
    font.sprites.push_back({glyph.slot, 0, width, static_cast<uint16_t>(glyph.rows.size()), 0, {{font.atlas_width, 0}}});
    font.atlas_width += width;
  }
  // Allocated only now, because the row stride is the final width, known once every glyph is
  // placed.
  std::vector<uint8_t> atlas(size_t{font.atlas_width} * font.atlas_height, 0);
  for (size_t g = 0; g < glyphs.size(); ++g) {
    const formats::SpriteEntry& sprite = font.sprites[g];
    for (uint32_t y = 0; y < sprite.height; ++y)
      for (uint32_t x = 0; x < sprite.width; ++x) {
        const char c = glyphs[g].rows[y][x];
        atlas[size_t{y} * font.atlas_width + sprite.frames[0].x + x] = c == '#' ? 1 : c == '+' ? 2 : 0;
      }
  }
  write_member(dir, "font.json", formats::serialize_sprite_index(font));
  write_member(dir, "font.bin", atlas);
  write_member(dir, "subtitles.json", formats::serialize_string_list(lines));
}

void write_movie_bundle(const std::filesystem::path& dir, const std::vector<std::pair<std::string, uint16_t>>& movies) {
  formats::MovieIndex index;
  for (uint32_t m = 0; m < movies.size(); ++m) {
    const auto& [name, frames] = movies[m];
    std::vector<std::vector<uint8_t>> pictures;
    for (uint32_t f = 0; f < frames; ++f) pictures.push_back(movie_picture(m, f));
    write_member(dir, name + ".fmv", fmv_movie(320, 200, pictures, movie_palette()));
    index.movies.push_back({name, name + ".fmv", frames, 320, 200, name});
  }
  write_member(dir, "movies.json", formats::serialize_movie_index(index));
  std::vector<std::string> frame = {"++++++"};
  for (int row = 0; row < 6; ++row) frame.push_back("+####+");
  frame.push_back("++++++");
  // The slot is 65 - 31 = 34, and the glyph has 1 + 6 + 1 = 8 rows.
  write_movie_font(dir, {{'A' - 31, frame}}, std::vector<std::string>(20, "AAAA AAAA"));
}

}  // namespace ruv::test
