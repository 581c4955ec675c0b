#include "render/overhead_map.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ruv::render {

namespace {

// Float to i32 by truncation toward zero, saturating; NaN gives 0.
std::int64_t saturating_i32(float value) {
  if (std::isnan(value)) return 0;
  if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

std::size_t wrap_index(std::int64_t value) {
  const auto side = static_cast<std::int64_t>(sight_field_side);
  return static_cast<std::size_t>(((value % side) + side) % side);
}

}  // namespace

std::vector<std::uint8_t> sight_field_pixels(std::span<const SightEffector> effectors) {
  std::vector<std::uint8_t> field(sight_field_side * sight_field_side * 4, 0);
  for (const SightEffector& effector : effectors) {
    const float r = std::fmax(effector.radius, 0.5f);
    const float s = std::fmin(std::fmax(effector.strength, 0.0f), 1.0f);
    const std::size_t channel = effector.trap ? 0 : 2;
    // Past half the field every tile has been met at its nearest copy, where the density is
    // highest, so a huge radius costs no more than the whole field.
    const std::int64_t reach = std::min<std::int64_t>(saturating_i32(std::ceil(r + 1.5f)) + 1, 129);
    const std::int64_t row0 = saturating_i32(std::floor(effector.z));
    const std::int64_t column0 = saturating_i32(std::floor(effector.x));
    const float inner = 0.45f * r;
    for (std::int64_t i = -reach; i <= reach; ++i) {
      const std::int64_t t = row0 + i;
      const float dz = static_cast<float>(t) + 0.5f - effector.z;
      for (std::int64_t j = -reach; j <= reach; ++j) {
        const std::int64_t u = column0 + j;
        const float dx = static_cast<float>(u) + 0.5f - effector.x;
        const float d = std::pow(dx * dx * dx * dx + dz * dz * dz * dz, 0.25f);
        const float w = std::clamp((d - inner) / (r + 1.5f - inner), 0.0f, 1.0f);
        const float v = (1.0f - (3.0f - 2.0f * w) * w * w) * s;
        if (!(v > 0.0f)) continue;
        const auto value = static_cast<std::uint8_t>(std::clamp(v * 255.0f, 0.0f, 255.0f));
        std::uint8_t& texel = field[(wrap_index(t) * sight_field_side + wrap_index(u)) * 4 + channel];
        texel = std::max(texel, value);
      }
    }
  }
  return field;
}

}  // namespace ruv::render
