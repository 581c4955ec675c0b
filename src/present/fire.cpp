#include "present/fire.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "present/common.hpp"

namespace ruv::present {

void update_fire_emitters(std::vector<FireEmitter>& emitters, std::span<const sim::FireView> reports) {
  for (FireEmitter& e : emitters) e.age += 1.0f;
  for (const sim::FireView& r : reports) {
    const auto generation = static_cast<int32_t>(r.slot_generation);
    const auto index = static_cast<uint16_t>(r.index);
    const auto same = [&](const FireEmitter& e) { return e.index == index && e.generation == generation; };
    const auto found = std::find_if(emitters.begin(), emitters.end(), same);
    if (found != emitters.end()) {
      found->x = r.x, found->y = r.y, found->base_height = r.z, found->age = r.life_lost;
      continue;
    }
    emitters.push_back({generation, r.x, r.y, r.z, r.life_lost, static_cast<float>(r.fire_key), index});
  }
  std::erase_if(emitters, [](const FireEmitter& e) { return e.age >= e.life + kFireLingerTicks; });
}

namespace {

constexpr float kTwoPiFire = 2.0f * std::numbers::pi_v<float>;
constexpr size_t kPlaneBytes = 256 * 256;

// A floored coordinate's cell, low 8 bits; NaN and values past the 32-bit range saturate first.
uint32_t fire_plane_cell(float v) {
  const float floored = std::floor(v);
  if (!(floored == floored)) return 0;
  const float clamped = std::clamp(floored, -2147483648.0f, 2147483520.0f);
  return static_cast<uint32_t>(static_cast<int32_t>(clamped)) & 255u;
}

// The start of the blast cycle an emitter is in: whole 11-tick cycles, the first lasting to t = 12.
float blast_cycle_start(float t_e) { return std::max(std::floor((t_e - 1.0f) / 11.0f), 0.0f) * 11.0f; }

// A cap cell coordinate: floor(v / 1.2), saturated into 32 bits, NaN 0.
int32_t fire_cap_cell(float v) {
  const float floored = std::floor(v / 1.2f);
  if (!(floored == floored)) return 0;
  return static_cast<int32_t>(std::clamp(floored, -2147483648.0f, 2147483520.0f));
}

}  // namespace

float fire_ground_height(std::span<const uint8_t> height_plane, float x, float y) {
  if (height_plane.size() != kPlaneBytes) return 0.0f;
  return static_cast<float>(height_plane[fire_plane_cell(y) * 256u + fire_plane_cell(x)]) * 0.125f;
}

std::vector<render::FireParticle> shockwave_particles(std::span<const FireEmitter> emitters,
                                                      std::span<const uint8_t> height_plane, float f, float t) {
  std::vector<render::FireParticle> out;
  for (const FireEmitter& e : emitters) {
    const float t_e = e.age + f;
    const float c = blast_cycle_start(t_e);
    const float m = std::min(std::clamp(e.life - c, 0.0f, 11.0f), 6.0f);
    if (!(m > 1.0f)) continue;
    const float r = (m - 1.0f) * 1.25f;
    const float g = std::clamp((t_e - (c + m - 0.6f)) / 2.4f, 0.0f, 1.0f);
    const float rho = r - 0.2f + (1.0f - (1.0f - g) * (1.0f - g)) * (0.3f * r + 0.8f);
    if (rho < 0.4f || g <= 0.0f) continue;
    const float fade = (1.0f - g * g) * std::clamp(g / 0.15f, 0.0f, 1.0f);
    if (fade <= 0.02f) continue;
    const auto n = static_cast<uint32_t>(std::floor(12.0f * rho + 24.0f));
    for (uint32_t i = 0; i < n; ++i) {
      const float theta = static_cast<float>(i) / static_cast<float>(n) * kTwoPiFire;
      render::FireParticle p;
      p.x = wrap_period(e.x + rho * std::cos(theta), 256.0f);
      p.z = wrap_period(e.y + rho * std::sin(theta), 256.0f);
      p.y = std::max(e.base_height, fire_ground_height(height_plane, p.x, p.z)) + 0.12f;
      p.half_width = 0.85f;
      p.half_height = 0.7f;
      p.heat = -1.0f;
      p.alpha = 0.3f * fade;
      p.seed = 3.0f * theta + t;
      out.push_back(p);
    }
  }
  return out;
}

std::vector<render::FireParticle> cap_fire_particles(std::vector<render::FireParticle> particles, uint64_t cap) {
  if (cap == 0) return particles;
  std::unordered_map<uint64_t, uint64_t> kept_in_cell;
  std::vector<render::FireParticle> kept;
  kept.reserve(particles.size());
  for (const render::FireParticle& p : particles) {
    const uint64_t cell = (uint64_t{static_cast<uint32_t>(fire_cap_cell(p.x))} << 32) |
                          static_cast<uint32_t>(fire_cap_cell(p.z));
    uint64_t& count = kept_in_cell[cell];
    if (count >= cap) continue;
    ++count;
    kept.push_back(p);
  }
  return kept;
}

}  // namespace ruv::present
