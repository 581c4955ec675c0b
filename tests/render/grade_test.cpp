// The colour grade against an independent numpy model (grade_oracle.py) on palettes and shade
// tables made here, and its fixed rules: an unchanged table glows nowhere and copies layer 0,
// an empty member set is black, a table of the wrong length aborts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "render/grade.hpp"
#include "support/python_ref.hpp"

namespace grade_test {

namespace {

using namespace ruv::render;

// Three odd multipliers: every channel runs through all 256 values, so the colours span the
// colour cube.
std::vector<std::uint8_t> spread_palette() {
  std::vector<std::uint8_t> palette(grade_palette_bytes);
  for (int i = 0; i < 256; ++i) {
    palette[i * 3] = static_cast<std::uint8_t>(i * 97 + 13);
    palette[i * 3 + 1] = static_cast<std::uint8_t>(i * 57 + 101);
    palette[i * 3 + 2] = static_cast<std::uint8_t>(i * 151 + 7);
  }
  return palette;
}

std::vector<std::uint8_t> unchanged_table() {
  std::vector<std::uint8_t> shade(grade_shade_bytes);
  for (std::size_t i = 0; i < shade.size(); ++i) shade[i] = static_cast<std::uint8_t>(i & 255);
  return shade;
}

// Row r shows, for each index, the palette colour nearest to its colour times (r + 1) / 64;
// the indices of `kept` show themselves in every row.
std::vector<std::uint8_t> darkening_table(const std::vector<std::uint8_t>& palette, const std::vector<int>& kept) {
  std::vector<std::uint8_t> shade(grade_shade_bytes);
  for (int row = 0; row < 64; ++row) {
    for (int i = 0; i < 256; ++i) {
      double want[3];
      for (int k = 0; k < 3; ++k) want[k] = palette[i * 3 + k] * (row + 1) / 64.0;
      int best = 0;
      double best_d = 1e30;
      for (int j = 0; j < 256; ++j) {
        double d = 0;
        for (int k = 0; k < 3; ++k) d += (want[k] - palette[j * 3 + k]) * (want[k] - palette[j * 3 + k]);
        if (d < best_d) best_d = d, best = j;
      }
      shade[row * 256 + i] = static_cast<std::uint8_t>(best);
    }
    for (const int i : kept) shade[row * 256 + i] = static_cast<std::uint8_t>(i);
  }
  return shade;
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(a.data()), static_cast<std::streamsize>(a.size()));
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Runs the numpy model on the same inputs; it checks the glow flags and the given rows.
void expect_model_agrees(const std::vector<std::uint8_t>& palette, const std::vector<std::uint8_t>& shade,
                         const ColourGrade& grade) {
  const std::string input = ruv::test::temp_path("ruv-grade-in");
  const std::string result = ruv::test::temp_path("ruv-grade-out");
  write_file(input, palette, shade);
  write_file(result, std::vector<std::uint8_t>(grade.glow.begin(), grade.glow.end()), grade.table);
  const auto run = ruv::test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/grade_oracle.py",
                                         {input, result, "0", "21", "42", "63"}, "");
  EXPECT_EQ(run.exit_code, 0) << run.out;
  std::filesystem::remove(input);
  std::filesystem::remove(result);
}

TEST(RenderGrade, AgreesWithTheModel) {
  const std::vector<std::uint8_t> palette = spread_palette();
  const std::vector<int> kept = {5, 40, 77, 128, 200, 255};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> shade;
    bool any_glow;
  };
  const Case cases[] = {
      {"unchanged", unchanged_table(), false},
      {"darkening with kept indices", darkening_table(palette, kept), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ColourGrade grade = build_grade(palette, c.shade);
    ASSERT_EQ(grade.table.size(), 2 * grade_layer_bytes);
    EXPECT_EQ(grade.glow[0], 0);
    if (c.any_glow) {
      for (const int i : kept) EXPECT_EQ(grade.glow[i], 1) << i;
    } else {
      EXPECT_TRUE(std::all_of(grade.glow.begin(), grade.glow.end(), [](auto g) { return g == 0; }));
      EXPECT_TRUE(std::equal(grade.table.begin(), grade.table.begin() + grade_layer_bytes,
                             grade.table.begin() + grade_layer_bytes));
    }
    for (std::size_t i = 3; i < grade.table.size(); i += 4) {
      if (grade.table[i] != 255) {
        ADD_FAILURE() << "alpha at byte " << i;
        break;
      }
    }
    expect_model_agrees(palette, c.shade, grade);
  }
}

TEST(RenderGrade, EmptyMemberSetIsBlack) {
  const std::vector<std::uint8_t> palette = spread_palette();
  std::vector<std::uint8_t> layer(grade_layer_bytes, 7);
  build_grade_layer(palette, unchanged_table(), {}, layer);
  for (std::size_t i = 0; i < layer.size(); i += 4) {
    if (layer[i] != 0 || layer[i + 1] != 0 || layer[i + 2] != 0 || layer[i + 3] != 255) {
      ADD_FAILURE() << "texel " << i / 4;
      break;
    }
  }
}

// Samples on the plane b = 0 leave the blue column without a pivot: its coefficient is 0.
TEST(RenderGrade, FitWithoutPivotGivesZero) {
  std::vector<std::array<double, 3>> samples = {{10, 0, 0}, {0, 20, 0}, {30, 40, 0}, {50, 5, 0}};
  std::vector<std::array<double, 3>> targets = samples;
  const std::vector<double> weights(samples.size(), 1.0);
  const GradeFit m = fit_grade(samples, targets, weights, 0.0);
  EXPECT_NEAR(m[0], 1.0, 1e-9);
  EXPECT_NEAR(m[5], 1.0, 1e-9);
  EXPECT_EQ(m[2], 0.0);
  EXPECT_EQ(m[6], 0.0);
  EXPECT_EQ(m[8], 0.0);
  EXPECT_EQ(m[10], 0.0);
  const GradeFit none = fit_grade({}, {}, {}, 32512.5);
  EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](double v) { return v == 0.0; }));
}

using RenderGradeDeathTest = ::testing::Test;

TEST(RenderGradeDeathTest, ShortShadeTableAborts) {
  const std::vector<std::uint8_t> palette = spread_palette();
  const std::vector<std::uint8_t> shade(grade_shade_bytes - 1, 0);
  EXPECT_DEATH(build_grade(palette, shade), "internal invariant violated");
}

}  // namespace

}  // namespace grade_test
