// The renderer's size and format rules and the beyond-sight field, without a GPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/overhead_map.hpp"
#include "render/renderer.hpp"
#include "render/renderer_gpu.hpp"

namespace renderer_rules_test {

namespace {

using namespace ruv::render;
using gpu::TextureFormat;

TEST(RenderRendererRules, SampleCounts) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1}, {1, 1}, {4, 4}, {8, 8}, {9, 8}, {32, 8}};
  for (const auto& [requested, want] : cases) EXPECT_EQ(effective_sample_count(requested), want) << requested;
}

TEST(RenderRendererRules, SupersampleSizes) {
  struct Case {
    Extent window;
    float scale;
    Extent want;
  };
  const Case cases[] = {
      {{1001, 601}, 1.5f, {1501, 901}},  // 1501.5 and 901.5 truncated
      {{1280, 720}, 2.0f, {2560, 1440}},
      {{1, 1}, 4.0f, {4, 4}},
      {{0, 3}, 2.0f, {1, 6}},  // a zero side is raised to 1
      {{4000000000u, 2}, 4.0f, {std::numeric_limits<std::uint32_t>::max(), 8}},  // saturates
      {{7, 7}, std::numeric_limits<float>::quiet_NaN(), {1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ssaa_target_size(c.window, c.scale), c.want) << c.window.width << "x" << c.window.height << " @" << c.scale;
  }
}

TEST(RenderRendererRules, UiRescaleFactors) {
  EXPECT_EQ(ui_scale_factors({2560, 1440}, {1280, 720}), (std::array<float, 2>{2.0f, 2.0f}));
  EXPECT_EQ(ui_scale_factors({1501, 901}, {1001, 601}), (std::array<float, 2>{1501.0f / 1001.0f, 901.0f / 601.0f}));
  // A zero-sized window divides by 1.
  EXPECT_EQ(ui_scale_factors({3, 5}, {0, 0}), (std::array<float, 2>{3.0f, 5.0f}));
}

TEST(RenderRendererRules, ReadbackRowPitch) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{1, 256}, {64, 256}, {65, 512}, {100, 512}, {1920, 7680}};
  for (const auto& [width, pitch] : cases) EXPECT_EQ(readback_row_pitch(width), pitch) << width;
}

TEST(RenderRendererRules, ReadbackRowsAreUnpaddedAndBgraSwapped) {
  // 100 x 2: rows of 400 bytes in a 512-byte pitch.
  std::vector<std::uint8_t> padded(512 * 2, 0xEE);
  for (std::size_t i = 0; i < 400; ++i) {
    padded[i] = static_cast<std::uint8_t>(i);
    padded[512 + i] = static_cast<std::uint8_t>(i + 7);
  }
  const auto rgba = unpack_readback_rows(padded, 100, 2, 512, false);
  ASSERT_EQ(rgba.size(), 800u);
  EXPECT_EQ(rgba[0], 0);
  EXPECT_EQ(rgba[399], static_cast<std::uint8_t>(399));
  EXPECT_EQ(rgba[400], 7);
  EXPECT_EQ(rgba[799], static_cast<std::uint8_t>(406));

  // B, G, R, A red comes back as R, G, B, A.
  const std::vector<std::uint8_t> bgra = {0, 0, 255, 255, 10, 20, 30, 40};
  EXPECT_EQ(unpack_readback_rows(bgra, 2, 1, 8, true), (std::vector<std::uint8_t>{255, 0, 0, 255, 30, 20, 10, 40}));
  EXPECT_EQ(unpack_readback_rows(bgra, 2, 1, 8, false), bgra);
}

TEST(RenderRendererRules, ColourFormatPrefersTheFirstSrgbFormat) {
  struct Case {
    std::vector<TextureFormat> formats;
    TextureFormat want;
  };
  const Case cases[] = {
      {{TextureFormat::Bgra8Unorm, TextureFormat::Bgra8UnormSrgb}, TextureFormat::Bgra8UnormSrgb},
      {{TextureFormat::Rgba8Unorm, TextureFormat::Bgra8Unorm}, TextureFormat::Rgba8Unorm},  // keeps the first
      {{TextureFormat::Rgba8UnormSrgb, TextureFormat::Bgra8UnormSrgb}, TextureFormat::Rgba8UnormSrgb},
      {{}, TextureFormat::Rgba8Unorm},
  };
  for (const Case& c : cases) {
    const TextureFormat fallback = c.formats.empty() ? TextureFormat::Rgba8Unorm : c.formats.front();
    EXPECT_EQ(choose_color_format(c.formats, fallback), c.want);
  }
}

TEST(RenderRendererRules, ErrorTexts) {
  EXPECT_EQ(to_string(RenderError{RenderErrorKind::NoAdapter, {}}), "no compatible GPU adapter found");
  EXPECT_EQ(to_string(RenderError{RenderErrorKind::Device, "lost"}), "device: lost");
  EXPECT_EQ(to_string(RenderError{RenderErrorKind::Surface, "no window"}), "surface: no window");
}

// ---- The beyond-sight field ----

std::uint8_t texel(const std::vector<std::uint8_t>& field, int row, int column, int channel) {
  return field[(static_cast<std::size_t>(row) * sight_field_side + static_cast<std::size_t>(column)) * 4 +
               static_cast<std::size_t>(channel)];
}

// The documented density of a tile at rounded-square distance d, as a byte.
int density(float d, float r, float s) {
  const float w = std::clamp((d - 0.45f * r) / (r + 1.5f - 0.45f * r), 0.0f, 1.0f);
  return static_cast<int>((1.0f - (3.0f - 2.0f * w) * w * w) * s * 255.0f);
}

TEST(RenderRendererSightField, EffectorsFillTheirChannelsByMaximum) {
  const SightEffector effector{10.5f, 20.5f, 2.0f, 1.0f, false};
  const auto one = sight_field_pixels(std::span(&effector, 1));
  EXPECT_EQ(texel(one, 20, 10, 2), 255);  // full density at the centre
  EXPECT_EQ(texel(one, 20, 10, 0), 0);    // not a trap
  EXPECT_EQ(texel(one, 20, 10, 1), 0);
  EXPECT_EQ(texel(one, 20, 10, 3), 0);
  EXPECT_EQ(texel(one, 20, 12, 2), density(2.0f, 2.0f, 1.0f));
  EXPECT_EQ(texel(one, 22, 12, 2), density(std::pow(32.0f, 0.25f), 2.0f, 1.0f));  // the rounded square
  EXPECT_EQ(texel(one, 20, 14, 2), 0);  // d = 4, past r + 1.5
  EXPECT_EQ(texel(one, 20, 7, 2), density(3.0f, 2.0f, 1.0f));
  EXPECT_EQ(texel(one, 20, 6, 2), 0);

  // A weaker, wider effector over the same place raises the rim but not the centre; a trap
  // fills red.
  const SightEffector three[] = {effector, {10.5f, 20.5f, 6.0f, 0.5f, false}, {100.5f, 100.5f, 1.0f, 0.25f, true}};
  const auto field = sight_field_pixels(three);
  EXPECT_EQ(texel(field, 20, 10, 2), 255);
  EXPECT_EQ(texel(field, 20, 14, 2), density(4.0f, 6.0f, 0.5f));
  EXPECT_EQ(texel(field, 20, 12, 2), density(2.0f, 2.0f, 1.0f));
  EXPECT_EQ(texel(field, 100, 100, 0), 63);
  EXPECT_EQ(texel(field, 100, 100, 2), 0);
}

TEST(RenderRendererSightField, WrapsAndSurvivesOddValues) {
  const SightEffector edge{0.2f, 255.7f, 1.0f, 1.0f, true};
  const auto field = sight_field_pixels(std::span(&edge, 1));
  EXPECT_GT(texel(field, 255, 0, 0), 0);
  EXPECT_GT(texel(field, 0, 255, 0), 0);  // the neighbour across both edges

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const SightEffector odd[] = {{nan, 5, 1, 1, false}, {5, 5, nan, nan, false}, {1e30f, -1e30f, 1, 1, false},
                               {5, 5, 3e9f, 1, false}, {5, 5, inf, 1, true}};
  for (const SightEffector& e : odd) {
    const auto result = sight_field_pixels(std::span(&e, 1));  // finishes, in bounds
    EXPECT_EQ(result.size(), sight_field_side * sight_field_side * 4);
  }
  // A radius larger than the world covers all of it.
  const auto huge = sight_field_pixels(std::span(&odd[3], 1));
  EXPECT_EQ(texel(huge, 133, 133, 2), 255);
  // Negative strength counts as 0.
  const SightEffector negative{5, 5, 3, -1, false};
  EXPECT_EQ(sight_field_pixels(std::span(&negative, 1)), std::vector<std::uint8_t>(sight_field_side * sight_field_side * 4, 0));
}

}  // namespace

}  // namespace renderer_rules_test
