#include "support/movie_bundle.hpp"

#include "formats/bundle_records.hpp"
#include "support/bundle_dir.hpp"
#include "support/fmv_file.hpp"

namespace ruv::test {

std::vector<uint8_t> movie_palette() {
  std::vector<uint8_t> palette(768);
  for (uint32_t i = 0; i < 256; ++i) {
    palette[i * 3] = palette[i * 3 + 1] = static_cast<uint8_t>(i & 63);
    palette[i * 3 + 2] = static_cast<uint8_t>(i >> 2);
  }
  return palette;
}

std::vector<uint8_t> movie_picture(uint32_t movie, uint32_t f) {
  std::vector<uint8_t> picture(320 * 200);
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 320; ++x)
      picture[y * 320 + x] = static_cast<uint8_t>(8 + ((x / 16) * 7 + (y / 10) * 3 + 5 * f + 40 * movie) % 200);
  return picture;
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
  formats::SpriteIndex font;
  font.atlas_width = 6;
  font.atlas_height = 8;
  font.sprites.push_back({'A' - 31, 0, 6, 8, 0, {{0, 0}}});
  write_member(dir, "font.json", formats::serialize_sprite_index(font));
  std::vector<uint8_t> atlas(48, 1);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 6; ++x)
      if (x == 0 || x == 5 || y == 0 || y == 7) atlas[y * 6 + x] = 2;
  write_member(dir, "font.bin", atlas);
  write_member(dir, "subtitles.json", formats::serialize_string_list(std::vector<std::string>(20, "AAAA AAAA")));
}

}  // namespace ruv::test
