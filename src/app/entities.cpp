/*
 * Finds where a seat starts on a level and reads smoothed values from a 256 by 256 terrain plane.
 * Both work in tile coordinates, so a marker's returned centre can be passed on as a sampling
 * position. Neither keeps state.
 */
#include "app/entities.hpp"

#include <cmath>

namespace ruv::app {

namespace {

bool is_start_marker(const formats::Thing& t, uint8_t seat) {
  return t.class_ == 3 && t.model == uint16_t{seat} + 4 && t.kind == formats::ThingKind::entity;
}

float wrap_tiles(float v) {
  // fmod of an infinity is NaN, which could not be converted to an index.
  if (!std::isfinite(v)) return 0.0f;
  // fmod keeps the sign of its input: -0.25 stays -0.25 and becomes 255.75 after the addition.
  float w = std::fmod(v, 256.0f);
  if (w < 0.0f) w += 256.0f;
  return w >= 256.0f ? 0.0f : w;  // -tiny + 256 rounds to 256
}

}  // namespace

std::optional<std::pair<float, float>> find_seat_start_marker(std::span<const formats::Thing> things, uint8_t seat) {
  const formats::Thing* found = nullptr;
  for (auto it = things.rbegin(); it != things.rend() && !found; ++it)
    if (is_start_marker(*it, seat) && it->dis_id == 0) found = &*it;
  for (auto it = things.begin(); it != things.end() && !found; ++it)
    if (is_start_marker(*it, seat)) found = &*it;
  if (!found) return std::nullopt;
  return std::pair{static_cast<float>(found->x) + 0.5f, static_cast<float>(found->y) + 0.5f};
}

float sample_plane_bilinear(std::span<const uint8_t> plane, float x, float y) {
  if (plane.size() != 65536) return 0.0f;
  const float wx = wrap_tiles(x);
  const float wy = wrap_tiles(y);
  const auto i = static_cast<uint32_t>(wx) & 255u;
  const auto j = static_cast<uint32_t>(wy) & 255u;
  const float fx = wx - std::floor(wx);
  const float fy = wy - std::floor(wy);
  // Masking wraps the far corners to the opposite edge: at x = 255.5 the columns are 255 and 0,
  // each weighted one half.
  const auto at = [&](uint32_t col, uint32_t row) { return static_cast<float>(plane[(row & 255u) * 256u + (col & 255u)]) * 0.125f; };
  const float a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
  return (1 - fx) * (1 - fy) * a + fx * (1 - fy) * b + (1 - fx) * fy * c + fx * fy * d;
}

}  // namespace ruv::app
