#pragma once
// The colour grade: for every shade row of a level's shade table, an RGB-to-RGB function
// fitted to what the table does to the palette's colours, sampled on a 33 x 33 x 33 grid. Two
// layers, normal colours and glowing colours (those the table keeps at their own colour), and
// a glow flag per palette index. Plain CPU code; the level upload puts the table into the
// "colour grade" texture.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ruv::render {

constexpr int grade_grid = 33;                               // grid points per channel
constexpr double grade_step = 255.0 / 32.0;                  // 7.96875 colour units per grid step
constexpr std::uint32_t grade_width = 1089;                  // 33 blue slices of 33 red columns
constexpr std::uint32_t grade_height = 2112;                 // 64 shade rows of 33 green lines
constexpr int grade_rows = 64;
constexpr std::size_t grade_layer_bytes = std::size_t{grade_width} * grade_height * 4;  // 9,199,872
constexpr std::size_t grade_palette_bytes = 768;
constexpr std::size_t grade_shade_bytes = 16384;

struct ColourGrade {
  // Layer 0 (normal colours), then layer 1 (glowing) from byte grade_layer_bytes. Texel (x, y)
  // of a layer, at byte (y * 1089 + x) * 4, holds the sRGB bytes of grid point (r, g, b) at
  // shade row `row`, with x = b * 33 + r and y = row * 33 + g; alpha is 255.
  std::vector<std::uint8_t> table;
  std::array<std::uint8_t, 256> glow{};  // 1: the palette index glows; index 0 never does
};

// A 3 x 4 row-major matrix: colour = M * (r, g, b, 255).
using GradeFit = std::array<double, 12>;

// Weighted least squares of targets on samples (r, g, b, 255) with ridge lambda on the four
// diagonal entries, solved by Gauss-Jordan elimination with partial pivoting; a pivot or
// diagonal below 1e-9 in magnitude gives 0 for that coefficient.
GradeFit fit_grade(std::span<const std::array<double, 3>> samples, std::span<const std::array<double, 3>> targets,
                   std::span<const double> weights, double lambda);

// One layer (grade_layer_bytes) built from the palette indices `members` (each 1..255): per
// shade row a ridge fit plus a residual field splatted around the members' colours. No
// members give black.
void build_grade_layer(std::span<const std::uint8_t> palette, std::span<const std::uint8_t> shade,
                       std::span<const std::size_t> members, std::span<std::uint8_t> layer);

// palette: 256 RGB triples (768 bytes); shade: 64 rows of 256 palette indices. A shade table of
// another length aborts.
ColourGrade build_grade(std::span<const std::uint8_t> palette, std::span<const std::uint8_t> shade);

}  // namespace ruv::render
