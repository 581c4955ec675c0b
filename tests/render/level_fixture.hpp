/*
 * Fills the planes and tables of a 256 by 256 tile level from fixed formulas, so that tests can
 * predict what an upload should hold. The constructor computes everything once, with tile (x, y)
 * at index y * 256 + x. terrain() then hands the planes out and leaves unset the optional ones
 * whose flag is false, so a test changes flags or bytes before it calls terrain(). The sky and its
 * palette are not part of that value and are passed on separately.
 */
#pragma once
// A synthetic level made at test time: hills and a sea, shading values past 63, orientation and
// cave bits, a 16-cell texture atlas, a ceiling and a sky. Every byte follows a formula of its
// coordinates, so a fault shows as a pattern.
#include <cmath>
#include <cstdint>
#include <vector>

#include "render/records.hpp"

namespace ruv::render::test {

struct SyntheticLevel {
  std::vector<std::uint8_t> type = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> height = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> shade_lut = std::vector<std::uint8_t>(16384);
  std::vector<std::uint8_t> shading = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> atlas = std::vector<std::uint8_t>(16384);
  std::vector<std::uint8_t> angle = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> ceiling = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(768);
  std::vector<std::uint8_t> tile_colors = std::vector<std::uint8_t>(256);
  std::vector<std::uint8_t> sky = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> sky_palette = std::vector<std::uint8_t>(1024);
  bool with_shading = true;
  bool with_atlas = true;
  bool with_angle = true;
  bool with_ceiling = true;

  SyntheticLevel() {
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x);
        // Two islands on a sea; the second straddles the seam at column 0.
        const double a = std::hypot(x - 90.0, y - 120.0);
        // The second island is centred on column 236, which is also column -20 seen from the left
        // edge. At row 40 its radius of 25 reaches over the seam to columns 0 to 4.
        const double b = std::hypot(x < 128 ? x + 20.0 : x - 236.0, y - 40.0);
        const bool land = a < 50.0 || b < 25.0;
        type[i] = land ? static_cast<std::uint8_t>(1 + (x / 16 + y / 16) % 20) : 0;
        // Heights run from 180 at an island's centre down to about 30 at the first island's rim,
        // while the sea is 0, so each shore is a cliff.
        height[i] = land ? static_cast<std::uint8_t>(std::fmax(0.0, 60.0 - std::fmin(a, b)) * 3.0) : 0;
        shading[i] = static_cast<std::uint8_t>((x + 3 * y) % 80);  // 64..79 read as 63
        // Bits 4 to 6 hold a value from 0 to 7 and bit 3 is a separate flag: tile (5, 3) gives 0
        // << 4 | 8 = 8.
        angle[i] = static_cast<std::uint8_t>(((x + y) % 8) << 4 | ((x % 5 == 0 && y % 3 == 0) ? 8 : 0));
        ceiling[i] = static_cast<std::uint8_t>(200 - (x + y) % 50);
        sky[i] = static_cast<std::uint8_t>((x / 8 + y) % 256);
      }
    }
    for (int r = 0; r < 64; ++r) {
      // Row 0 is the identity. The integer r / 2 makes rows darken in pairs, down to 255 * 33 / 64
      // = 131 in row 63.
      for (int p = 0; p < 256; ++p) shade_lut[r * 256 + p] = static_cast<std::uint8_t>((p * (64 - r / 2)) / 64);
    }
    for (int p = 0; p < 256; ++p) {
      palette[p * 3] = static_cast<std::uint8_t>(p);
      palette[p * 3 + 1] = static_cast<std::uint8_t>((p * 7) % 256);
      palette[p * 3 + 2] = static_cast<std::uint8_t>(255 - p);
      tile_colors[p] = static_cast<std::uint8_t>((p * 37 + 5) % 256);
      sky_palette[p * 4] = static_cast<std::uint8_t>((p * 3) % 256);
      sky_palette[p * 4 + 1] = static_cast<std::uint8_t>(p);
      sky_palette[p * 4 + 2] = static_cast<std::uint8_t>(255 - p / 2);
      sky_palette[p * 4 + 3] = 9;  // unused
    }
    // 13 * 256 is a multiple of 256, so without the i / 256 term all rows of the atlas would be
    // alike and a row mix-up would go unseen.
    for (std::size_t i = 0; i < atlas.size(); ++i) atlas[i] = static_cast<std::uint8_t>((i * 13 + i / 256) % 256);
  }

  // The optional planes are spans over this object's vectors: the level must outlive the use of
  // the result, and resizing a vector leaves an earlier result dangling.
  LevelTerrain terrain() const {
    LevelTerrain t;
    t.type = type;
    t.height = height;
    t.shade_lut = shade_lut;
    if (with_shading) t.shading = std::span<const std::uint8_t>(shading);
    if (with_atlas) t.terrain_atlas = std::span<const std::uint8_t>(atlas);
    if (with_angle) t.angle = std::span<const std::uint8_t>(angle);
    if (with_ceiling) t.ceiling = std::span<const std::uint8_t>(ceiling);
    t.palette = palette;
    t.tile_colors = tile_colors;
    t.water_waves = 2;
    return t;
  }
};

}  // namespace ruv::render::test
