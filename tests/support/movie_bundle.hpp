#pragma once
// Movie bundles ("assets/vn1-movies", "assets/vn2-movies") made at test time: FMV files of
// invented pictures, their index, a one-glyph subtitle font and subtitle texts.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ruv::test {

// Movie palette entry i is (i & 63, i & 63, i >> 2): 255 is white, 0 black.
std::vector<uint8_t> movie_palette();

// Picture f of movie m: pixel (x, y) is 8 + ((x / 16) * 7 + (y / 10) * 3 + 5 f + 40 m) mod 200.
std::vector<uint8_t> movie_picture(uint32_t movie, uint32_t f);

// One glyph of a subtitle font: its slot (the code point less 31) and its rows of pixels, '#' a
// body pixel, '+' an edge pixel, anything else transparent; every row as wide as the first.
struct MovieGlyphArt {
  uint32_t slot = 0;
  std::vector<std::string> rows;
};

// The subtitle members of a movie bundle, as the bake writes them: font.bin holding the glyphs
// side by side, font.json indexing them by slot, and subtitles.json the lines (UTF-8 text).
void write_movie_font(const std::filesystem::path& dir, const std::vector<MovieGlyphArt>& glyphs,
                      const std::vector<std::string>& lines);

// A movie bundle of the named movies (frames each, movie m drawn as movie_picture(m, f)) with a
// subtitle font: glyph "A" 6 x 8 of body pixels framed by edge pixels; every subtitle line reads
// "AAAA AAAA".
void write_movie_bundle(const std::filesystem::path& dir, const std::vector<std::pair<std::string, uint16_t>>& movies);

}  // namespace ruv::test
