// Text from peers and save files through the text layout and the floating label: any bytes, a
// glyph table and scales chosen by the input. The layout may emit at most one quad per byte, each
// of positive size; the label at most its frame, bar and one quad per byte; no NaN reaches a quad
// from finite input. Byte 0: the glyph table's shape; bytes 1-4: scale, label scale and limit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "present/text.hpp"
#include "harness.hpp"

namespace fuzz_present_text {

namespace {

ruv::present::UiAtlas font_of(uint8_t shape) {
  ruv::present::UiAtlas atlas;
  const uint32_t entries = shape % 4 == 0 ? 0 : (shape % 4 == 1 ? 40 : 129);
  for (uint32_t k = 0; k < entries; ++k) {
    const uint32_t mix = (k * 37u + shape) % 17u;
    atlas.glyphs.push_back({mix == 0 ? 0u : 1u, static_cast<float>(8 * k), 0, static_cast<float>(mix % 9),
                            static_cast<float>(4 + mix % 11)});
  }
  const float heights[] = {0, 4, 11, 22};
  atlas.line_height = heights[(shape >> 2) % 4];
  return atlas;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  if (size < 5) return 0;
  const ruv::present::UiAtlas atlas = font_of(data[0]);
  const float scale = static_cast<float>(data[1]) / 32.0f;
  const float label_scale = static_cast<float>(data[2]) / 64.0f;
  const float limit = static_cast<float>(data[3]) * 8.0f;
  const float fraction = static_cast<float>(data[4]) / 128.0f;
  const std::string_view text(reinterpret_cast<const char*>(data + 5), size - 5);

  const std::vector<ruv::render::UiQuad> quads = ruv::present::layout_text_quads(atlas, text, 3.5f, -7.25f,
                                                                               {1, 1, 1, 1}, scale);
  check(quads.size() <= text.size());
  for (const ruv::render::UiQuad& q : quads) {
    check(q.rect[2] > 0 && q.rect[3] > 0);
    for (float v : q.rect) check(std::isfinite(v));
  }

  std::vector<ruv::render::UiQuad> label;
  const std::array<ruv::present::Tint, 4> frame{};
  ruv::present::floating_label_quads(label, atlas, text, fraction, {1, 0, 0, 1}, frame, 10, 20, label_scale, limit);
  check(label.empty() || (label.size() >= 6 && label.size() <= 7 + text.size()));
  for (const ruv::render::UiQuad& q : label)
    for (float v : q.rect) check(std::isfinite(v));
  return 0;
}

}  // namespace fuzz_present_text
