/*
 * Builds the fire particles of a frame from two sources: emitters kept between ticks for reported
 * fires, and the world's render things of the last two ticks. update_fire_emitters ages and
 * refreshes the emitters; frame_fire_particles then gathers blast rings, smoke, flames and shock
 * rings and thins them by plane cell. No particle is stored between frames: each shape is
 * recomputed from a hash of its entity's index and generation, with f as the tick fraction and t
 * as the clock of the flicker. The order of gathering matters, since the thinning keeps the
 * earliest particles.
 */
#include "present/fire.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <unordered_map>

#include "present/common.hpp"

namespace ruv::present {

void update_fire_emitters(std::vector<FireEmitter>& emitters, std::span<const sim::FireView> reports) {
  // Ageing comes before the reports, because a report replaces the age with the exact life_lost.
  // An emitter that is no longer reported just keeps ageing.
  for (FireEmitter& e : emitters) e.age += 1.0f;
  for (const sim::FireView& r : reports) {
    const auto generation = static_cast<int32_t>(r.slot_generation);
    const auto index = static_cast<uint16_t>(r.index);
    // Both index and generation must match, so an index reused by a new entity starts its own
    // emitter while the old one fades out.
    const auto same = [&](const FireEmitter& e) { return e.index == index && e.generation == generation; };
    const auto found = std::find_if(emitters.begin(), emitters.end(), same);
    if (found != emitters.end()) {
      // Only place and age are refreshed; the remaining fields keep the values of the first
      // report.
      found->x = r.x, found->y = r.y, found->base_height = r.z, found->age = r.life_lost;
      continue;
    }
    emitters.push_back({generation, r.x, r.y, r.z, r.life_lost, static_cast<float>(r.fire_key), index});
  }
  // Emitters outlive their life by the linger time so that the last rings and smoke can finish.
  std::erase_if(emitters, [](const FireEmitter& e) { return e.age >= e.life + kFireLingerTicks; });
}

namespace {

constexpr float kTwoPiFire = 2.0f * std::numbers::pi_v<float>;
constexpr size_t kPlaneBytes = 256 * 256;

// A floored coordinate's cell, low 8 bits; NaN and values past the 32-bit range saturate first.
uint32_t fire_plane_cell(float v) {
  const float floored = std::floor(v);
  if (!(floored == floored)) return 0;
  // The upper bound is the largest float below 2^31, since 2147483647 would round up to 2^31 and
  // overflow the cast.
  const float clamped = std::clamp(floored, -2147483648.0f, 2147483520.0f);
  // Masking the two's complement value wraps negatives too: cell -1 becomes 255.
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

float smoothstep(float x) { return x * x * (3.0f - 2.0f * x); }

render::FireParticle particle(float x, float height, float y, float half_width, float half_height, float heat,
                              float alpha, float seed) {
  return {x, height, y, half_width, half_height, heat, alpha, seed};
}

// The seed of an emitter or view: entity index x 131 + generation, wrapping.
uint32_t fire_seed(uint32_t index, uint32_t generation) { return index * 131u + generation; }

// Draws up to two waves of flame, each with up to two expanding rings, and each ring as up to
// seven concentric layers of particles. Ring radii grow by 1.25 tiles a tick.
void blast_rings(std::vector<render::FireParticle>& out, const FireEmitter& e, std::span<const uint8_t> plane,
                 float t_e, float t, uint32_t seed0) {
  // For t_e = 12.5 this is floor(11.5 / 11) * 11 = 11, while at t_e = 11.5 it is still 0.
  const float c = blast_cycle_start(t_e);
  struct Wave {
    float start, strength;
  };
  // A wave's strength is the part of the life that falls in its cycle: a life of 15 gives 11 for
  // the first and 4 for the second. The previous wave is kept because its second ring fades until
  // about 12.3 ticks after its start, just past the switch to the new cycle.
  Wave waves[2] = {{c, std::clamp(e.life - c, 0.0f, 11.0f)}, {c - 11.0f, c >= 11.0f ? 11.0f : 0.0f}};
  for (uint32_t w = 0; w < 2; ++w) {
    const float m = waves[w].strength;
    if (!(m > 0.0f)) continue;
    // Strength beyond 6 does not widen the first ring, whose full radius is at most 5 * 1.25 =
    // 6.25 tiles.
    const float v = std::min(m, 6.0f), o = v - 1.0f, tt = t_e - waves[w].start;
    struct Ring {
      float r, full, delay, heat;
    };
    // The first ring starts one tick into the wave: at full strength and tt = 4 its radius is 3 *
    // 1.25 = 3.75. Its delay is the moment it reaches full size.
    Ring rings[2] = {{std::min(std::max(tt - 1.0f, 0.0f), o) * 1.25f, std::max(o, 0.0f) * 1.25f, v, 1.0f},
                     {0, 0, m, 0.72f}};
    // A cooler second ring follows from the centre, only for waves of strength 7 or more.
    const bool second = m >= 7.0f && tt >= 6.0f;
    if (second) {
      // The formula is negative at tt = 6, so the outer max holds the radius at 0. It gives 0.625
      // at tt = 7 and, at strength 11, stops at 5.625 when tt = 11.
      rings[1].r = std::max((2.0f * std::min(std::max(tt - 7.0f, -1.0f), m - 7.0f) + 1.0f) * 0.625f, 0.0f);
      rings[1].full = (2.0f * (m - 7.0f) + 1.0f) * 0.625f;
    }
    for (uint32_t k = 0; k < (second ? 2u : 1u); ++k) {
      const Ring& ring = rings[k];
      if (!(ring.r > 0.05f && ring.full > 0.05f)) continue;
      // Full brightness until the ring has stopped growing, then down to nothing over 1.3 ticks.
      const float d = std::clamp(1.0f - (tt - ring.delay) / 1.3f, 0.0f, 1.0f);
      if (d <= 0.02f) continue;
      // Gives each pairing of wave and ring its own hash values, so that their particles do not
      // line up.
      const uint32_t key = ((2u * w + k) * 331u) ^ seed0;
      // The particle count does not shrink with the current radius, so a small ring is crowded;
      // lower alpha makes up for it. A radius of 1.2 gives 0.5.
      const float a_cover = std::clamp(ring.r / (ring.r + 1.2f), 0.25f, 1.0f);
      // One particle per 0.55 tile of the full circumference: 6.25 tiles gives 71. Using the full
      // radius keeps the count steady, so particles do not appear or shift round as the ring
      // grows.
      const uint32_t n = std::max(saturating_u32(std::floor(ring.full * kTwoPiFire / 0.55f)), 10u);
      for (uint32_t layer = 0; layer < 7; ++layer) {
        const float lf = static_cast<float>(layer);
        // Layers run from 0.3 tile ahead of the ring to 2.85 behind it, cooling inward as g goes
        // from 0 to 1 at layer 4.
        const float offset = 0.3f - 0.525f * lf;
        const float g = std::min(0.25f * lf, 1.0f);
        // Skips layers that would lie more than half a tile past the centre while the ring is
        // still small.
        if (offset < 0.0f && ring.r + offset < -0.5f) continue;
        for (uint32_t i = 0; i < n; ++i) {
          // The layer is not part of the key, so one index keeps the same angle and flicker
          // through all layers and reads as a radial streak.
          const float u = hash_unit((i * 7919u) ^ key);
          const float flick = std::sin(40.0f * u + 11.0f * t) * 0.2f + 0.8f;
          float heat_base, alpha_base, hw, hh;
          // Layers 0 to 4 are flame; the last two are a wider, darker and more transparent
          // trailing edge.
          if (layer <= 4) {
            heat_base = flick * ((0.1f * u + 0.9f) * (1.0f - g) + 0.62f * g);
            alpha_base = 0.9f - 0.05f * g;
            hw = 1.05f + 0.15f * g;
            hh = 1.15f + 0.05f * g;
          } else {
            heat_base = 0.28f * flick;
            alpha_base = 0.72f - 0.12f * (lf - 5.0f);
            hw = 1.3f;
            hh = 1.2f;
          }
          const float theta = (0.7f * u + static_cast<float>(i)) / static_cast<float>(n) * kTwoPiFire;
          // The lower bound keeps the jitter from carrying a particle through the centre to the
          // other side.
          const float rho = std::max((u - 0.5f) * 0.3f + ring.r + offset, 0.05f);
          const float x = wrap_period(e.x + rho * std::cos(theta), 256.0f);
          const float y = wrap_period(e.y + rho * std::sin(theta), 256.0f);
          // The particle sits above the higher of the fire's base and the terrain below it, so a
          // ring climbs over rising ground instead of vanishing into it.
          const float h = std::max(e.base_height, fire_ground_height(plane, x, y)) + 0.4f + 0.12f * std::sin(20.0f * u + 6.0f * t);
          out.push_back(particle(x, h, y, hw, hh, std::clamp(heat_base * ring.heat * d, 0.0f, 1.0f),
                                 alpha_base * d * ring.heat * a_cover, kTwoPiFire * u + 4.0f * t));
        }
      }
    }
  }
}

// Leaves one ring of smoke for each elapsed tick of the emitter's life, at the radius that puff's
// number selects. Each place on the ring gets two particles, one further in than the other.
void smoke_puffs(std::vector<render::FireParticle>& out, const FireEmitter& e, std::span<const uint8_t> plane,
                 float t_e, float t, uint32_t seed0) {
  const float n = std::min(e.life, std::max(std::floor(t_e), 0.0f));
  for (uint32_t p = 1; static_cast<float>(p) <= n; ++p) {
    // A puff appears 1.6 ticks after its own tick; until then v is not positive, its fade is 0 and
    // it is skipped.
    const float v = t_e - static_cast<float>(p) - 1.6f;
    // Only a shortcut: even the slowest puff, with q = 10, has faded out at v = 10.4.
    if (v > 14.0f) continue;
    // Steps through the radii by twos: 0, 2, 4, 6, 8, 10, then 1, 3, 5, 7, 9, so 11 puffs cover
    // each radius once before the pattern repeats.
    const uint32_t q = (2u * p - 2u) % 11u;
    const float qf = static_cast<float>(q);
    const float d = std::clamp(v / (qf + 3.0f), 0.0f, 1.0f);
    // Fades in over 0.8 tick and is gone when d reaches 0.8, so larger rings, with their longer d,
    // last longer.
    const float x_fade = std::clamp(v / 0.8f, 0.0f, 1.0f) * std::clamp(1.0f - 1.25f * d, 0.0f, 1.0f);
    if (x_fade <= 0.02f) continue;
    const uint32_t count = q == 0 ? 4u : 8u * q;
    const float spread = 0.35f * d + 0.3f;
    const uint32_t key = (p * 8887u) ^ seed0;
    for (uint32_t k = 0; k < count; ++k) {
      const float u = hash_unit((k * 271u) ^ key);
      const float theta = (static_cast<float>(k) + u) / static_cast<float>(count) * kTwoPiFire;
      const float base = (u - 0.5f) * 0.5f + 0.625f * qf;
      for (uint32_t j = 0; j < 2; ++j) {
        const float jf = static_cast<float>(j);
        const float w = hash_unit((j * 2657u) ^ (k * 271u) ^ key);
        // The second particle lies 1.56 tiles further in than the first, and both drift inward by
        // up to 1.08 tiles as d grows. A negative reach just lands across the centre.
        const float reach = ((0.4f - 1.3f * jf) - 0.9f * d) * 1.2f + base;
        const float side = (w - 0.5f) * spread * 1.2f;
        const float x = wrap_period(e.x + reach * std::cos(theta) - side * std::sin(theta), 256.0f);
        const float y = wrap_period(e.y + reach * std::sin(theta) + side * std::cos(theta), 256.0f);
        const float h = std::max(e.base_height, fire_ground_height(plane, x, y)) + 0.4f +
                        0.05f * std::sin(30.0f * w + 7.0f * t) + 0.1f * d;
        out.push_back(particle(x, h, y, (1.05f - 0.1f * jf + 0.35f * d) * 1.2f, (1.1f - 0.1f * jf + 0.3f * d) * 1.2f,
                               0.0f, (0.95f - 0.06f * jf) * x_fade, kTwoPiFire * w + 4.0f * t));
      }
    }
  }
}

// Where a view is drawn this frame and the way it moves.
struct FlameMotion {
  float x = 0, y = 0, height = 0;
  float a = 0, b = 0, c = 0;  // unit direction
};

// Blends position between the two ticks and derives the direction of flight from the same step, so
// a trail follows the motion actually drawn.
FlameMotion flame_motion(const sim::RenderThing* previous, const sim::RenderThing& v, float f) {
  FlameMotion m{v.x, v.y, v.z};
  float dx = 0, dy = 0, dz = 0;
  // A different generation means the index now belongs to another entity, and blending would drag
  // the flame between the two.
  if (previous && previous->slot_generation == v.slot_generation) {
    dx = fold_half(v.x - previous->x, 128.0f);
    dy = fold_half(v.y - previous->y, 128.0f);
    dz = v.z - previous->z;
    // A step of 8 tiles or more is treated as a jump: the view is drawn at its new place, and the
    // step is cleared so that it gives no direction either.
    if (dx * dx + dy * dy + dz * dz < 64.0f) {
      m.x = wrap_period(previous->x + dx * f, 256.0f);
      m.y = wrap_period(previous->y + dy * f, 256.0f);
      m.height = previous->z + dz * f;
    } else {
      dx = dy = dz = 0;
    }
  }
  m.height += 0.4f;
  const float speed = std::sqrt(dx * dx + dy * dy + dz * dz);
  // Below 0.02 tile a tick the step is too small to give a steady direction, so the heading is
  // used; heading 0 points along -y.
  if (speed > 0.02f) {
    m.a = dx / speed, m.b = dy / speed, m.c = dz / speed;
  } else {
    m.a = std::sin(v.heading), m.b = -std::cos(v.heading), m.c = 0;
  }
  return m;
}

// Draws five overlapping particles as the burning head, then a tail of n particles laid out
// backwards along the direction of motion.
void flame_and_trail(std::vector<render::FireParticle>& out, const sim::RenderThing& v, const FlameMotion& m,
                     uint32_t seed, float t) {
  const bool fireball = v.class64 == 9;
  const uint32_t n = fireball ? 24 : 10;
  const float size = (fireball ? 0.3375f : 0.27f) * v.chain_scale;
  const float k = 0.18f * size;
  for (uint32_t j = 0; j < 5; ++j) {
    const float u = hash_unit((j * 2657u) ^ seed);
    const float s1 = std::sin(40.0f * u + 9.0f * t), c1 = std::cos(31.0f * u + 7.0f * t);
    // (-m.b, m.a) points sideways on the plane, so the head sways mostly across its path and only
    // slightly along it.
    out.push_back(particle(m.x - m.b * k * s1 + 0.3f * m.a * k * c1, m.height + 0.22f * size * c1,
                           m.y + m.a * k * s1 + 0.3f * m.b * k * c1, (0.2f * u + 1.05f) * size,
                           (0.25f * u + 1.3f) * size, 0.06f * u + 0.94f, 0.62f, kTwoPiFire * u + 4.0f * t));
  }
  for (uint32_t i = 1; i <= n; ++i) {
    const float fi = static_cast<float>(i);
    const float along = fi / static_cast<float>(n);
    // The change from flame to smoke: 0 over the first 45 percent of the tail, 0.5 at along =
    // 0.725 and 1 at the end. It widens and lifts the particles and halves their alpha.
    const float q = smoothstep(std::clamp((along - 0.45f) / 0.55f, 0.0f, 1.0f));
    const float u = hash_unit((i * 8191u) ^ seed);
    // Spacing is fixed and does not scale with size: 24 steps reach about 4.5 tiles back, 10 steps
    // about 1.9.
    const float back = 0.189f * fi;
    const float wob = std::sin(0.9f * fi + 25.0f * u + 5.0f * t);
    const float lift = 0.12f * std::sin(17.0f * u + 4.0f * t);
    // The sideways wobble grows along the tail, so it stays attached at the head and frays at the
    // end.
    const float side = (0.6f * along + 0.15f) * wob * size;
    out.push_back(particle(m.x - back * m.a - side * m.b, m.height - back * m.c + (0.6f * q + 0.28f * along + lift) * size,
                           m.y - back * m.b + side * m.a, std::max((1.1f * q - 0.7f * along + 1.2f) * size, 0.16f),
                           std::max((q - 0.75f * along + 1.35f) * size, 0.2f), std::max(1.0f - 1.25f * along, 0.03f),
                           std::max(0.72f - 0.62f * along, 0.05f) * (1.0f - 0.5f * q), kTwoPiFire * u + 3.0f * t));
  }
}

bool near_blast(std::span<const FireEmitter> emitters, float x, float y) {
  for (const FireEmitter& e : emitters) {
    // The full radius of a blast's first ring plus 1.2 tiles: a life of 3 gives 2 * 1.25 + 1.2 =
    // 3.7, and lives of 6 or more give 7.45.
    const float reach = std::max(std::min({e.life, 11.0f, 6.0f}) - 1.0f, 0.0f) * 1.25f + 1.2f;
    const float dx = fold_half(x - e.x, 128.0f), dy = fold_half(y - e.y, 128.0f);
    if (dx * dx + dy * dy <= reach * reach) return true;
  }
  return false;
}

// Draws a standing glow as three stacked particles. The progress of the effect sets two values:
// vis, which fades it, and w, which turns it from hot and low to cool, raised and wide.
void glow_cores(std::vector<render::FireParticle>& out, const sim::RenderThing* previous, const sim::RenderThing& v,
                const FlameMotion& m, uint32_t seed, float f, float t) {
  const bool live = (v.has_loss_meter & 1u) != 0;
  float progress = live ? v.life_lost : 0.0f;
  const float total = live ? v.life_max : 1.0f;
  const bool blended = previous && previous->slot_generation == v.slot_generation && previous->has_loss_meter == 1;
  // Progress is blended between ticks like the position, so the fade does not step at tick
  // boundaries.
  if (blended) progress = previous->life_lost + (progress - previous->life_lost) * f;
  const uint8_t sub = v.model65;
  float vis = 0, w = 0;
  if (sub == 6 || sub == 19) {
    // These kinds stay at full strength until the last 4 units of progress, then h climbs from 0
    // to 1 and vis falls to 0.1. Without a matching earlier view h stays 0.
    const float h = blended ? std::clamp(1.0f - 0.25f * std::max(total - progress, 0.0f), 0.0f, 1.0f) : 0.0f;
    w = smoothstep(h);
    vis = 1.0f - 0.9f * h;
  } else {
    // A zero total (never reported for a live effect) counts as no progress.
    const float done = total > 0.0f ? std::clamp(progress / total, 0.0f, 1.0f) : 0.0f;
    // Gone at about 95 percent of progress. Cooling runs from 42 to 70 percent, so done = 0.56
    // gives w = 0.5.
    vis = std::max(1.0f - 1.05f * done, 0.0f);
    w = smoothstep(std::clamp((done - 0.42f) / 0.28f, 0.0f, 1.0f));
  }
  if (!(vis > 0.02f)) return;
  float o = 1.0f, scale = 1.0f;
  if (sub == 1) scale = 1.45f;
  // With 25 or less remaining o is 1; with 80 or more it is 2, which doubles the width, the
  // stacking distance and adds 0.3 tile of lift.
  if (sub == 6) o = 1.0f + std::clamp((total - progress - 25.0f) / 55.0f, 0.0f, 1.0f), scale = 1.25f * o;
  if (sub == 19) scale = 1.25f;
  if (sub == 23) scale = 0.65f;
  const float alpha = vis * (0.85f - 0.18f * w);
  for (uint32_t j = 0; j < 3; ++j) {
    const float jf = static_cast<float>(j);
    const float u = hash_unit((j * 2657u) ^ seed), z = hash_unit((j * 977u) ^ seed);
    const float s = std::sin(40.0f * u + 8.0f * t + 2.1f * jf);
    // The horizontal offsets come from two separate hashes, u and z, so that the three particles
    // do not all fall on one diagonal.
    out.push_back(particle(m.x + ((u - 0.5f) * 0.5f + 0.08f * s) * scale,
                           m.height + (0.1f * s + 0.55f) * w + 0.12f * o * jf + 0.3f * (o - 1.0f),
                           m.y + ((z - 0.5f) * 0.5f - 0.08f * s) * scale, (0.12f * u + 0.62f + 0.55f * w) * scale,
                           (0.16f * u + 0.88f + 0.4f * w) * scale,
                           std::clamp((0.12f * s + 0.88f) * (1.0f - w), 0.0f, 1.0f), alpha, kTwoPiFire * u + 4.0f * t));
  }
}

}  // namespace

std::vector<render::FireParticle> blast_flame_particles(std::span<const FireEmitter> emitters,
                                                        std::span<const uint8_t> height_plane, float f, float t) {
  std::vector<render::FireParticle> out;
  for (const FireEmitter& e : emitters) {
    // Adding the tick fraction lets rings and smoke move smoothly between ticks.
    const float t_e = e.age + f;
    const uint32_t seed0 = fire_seed(e.index, static_cast<uint32_t>(e.generation));
    blast_rings(out, e, height_plane, t_e, t, seed0);
    smoke_puffs(out, e, height_plane, t_e, t, seed0);
  }
  return out;
}

std::vector<render::FireParticle> flame_particles(std::span<const sim::RenderThing> previous,
                                                  std::span<const sim::RenderThing> current,
                                                  std::span<const FireEmitter> emitters, float f, float t) {
  std::unordered_map<uint16_t, const sim::RenderThing*> previous_of;
  // The map points into the caller's span, which must stay unchanged during the call. With a
  // repeated index the first entry is kept.
  for (const sim::RenderThing& p : previous) previous_of.emplace(p.index, &p);
  std::vector<render::FireParticle> out;
  for (const sim::RenderThing& v : current) {
    const uint8_t c = v.class64, sub = v.model65;
    const bool trail = (c == 9 && (sub == 0 || sub == 28)) || (c == 10 && sub == 77);
    const bool core = c == 10 && (sub == 0 || sub == 1 || ((sub == 6 || sub == 19 || sub == 23) && v.has_loss_meter == 1));
    if (!trail && !core) continue;
    // Found by index alone; flame_motion and glow_cores compare the generation before they use the
    // earlier view.
    const auto found = previous_of.find(v.index);
    const sim::RenderThing* before = found == previous_of.end() ? nullptr : found->second;
    const FlameMotion m = flame_motion(before, v, f);
    const uint32_t seed = fire_seed(v.index, v.slot_generation);
    if (trail) {
      flame_and_trail(out, v, m, seed, t);
    } else if (!near_blast(emitters, m.x, m.y)) {
      glow_cores(out, before, v, m, seed, f, t);
    }
  }
  return out;
}

// no
float fire_ground_height(std::span<const uint8_t> height_plane, float x, float y) {
  // A plane of the wrong size, an empty one included, reads as flat ground at 0 instead of being
  // indexed out of bounds.
  if (height_plane.size() != kPlaneBytes) return 0.0f;
  // Rows are y and columns x, and a byte counts eighths of a tile: 40 is a height of 5. Both cells
  // are masked to 0..255, so the index stays within the plane.
  return static_cast<float>(height_plane[fire_plane_cell(y) * 256u + fire_plane_cell(x)]) * 0.125f;
}

// Sends one faint ring outward from the edge of each blast cycle's first flame ring, just as that
// ring reaches its full size.
std::vector<render::FireParticle> shockwave_particles(std::span<const FireEmitter> emitters,
                                                      std::span<const uint8_t> height_plane, float f, float t) {
  std::vector<render::FireParticle> out;
  for (const FireEmitter& e : emitters) {
    const float t_e = e.age + f;
    const float c = blast_cycle_start(t_e);
    const float m = std::min(std::clamp(e.life - c, 0.0f, 11.0f), 6.0f);
    if (!(m > 1.0f)) continue;
    const float r = (m - 1.0f) * 1.25f;
    // Runs for 2.4 ticks, starting 0.6 tick before the flame ring is full: in a first cycle of
    // strength 6, from t_e = 5.4 to 7.8.
    const float g = std::clamp((t_e - (c + m - 0.6f)) / 2.4f, 0.0f, 1.0f);
    // Eases out, fast at first and then slowing. For r = 6.25 the ring moves from 6.05 to 8.725
    // tiles.
    const float rho = r - 0.2f + (1.0f - (1.0f - g) * (1.0f - g)) * (0.3f * r + 0.8f);
    if (rho < 0.4f || g <= 0.0f) continue;
    // A quick rise over the first 15 percent avoids a sudden appearance, then the square term
    // fades the ring to 0.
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
      // Flames and smoke keep their heat within 0 to 1, so the negative value sets shock particles
      // apart.
      p.heat = -1.0f;
      p.alpha = 0.3f * fade;
      p.seed = 3.0f * theta + t;
      out.push_back(p);
    }
  }
  return out;
}

std::vector<render::FireParticle> cap_fire_particles(std::vector<render::FireParticle> particles, uint64_t cap) {
  // A cap of 0 means no limit, not an empty result.
  if (cap == 0) return particles;
  std::unordered_map<uint64_t, uint64_t> kept_in_cell;
  std::vector<render::FireParticle> kept;
  kept.reserve(particles.size());
  for (const render::FireParticle& p : particles) {
    // Packs both cell numbers into one key. The casts to 32 bits keep a negative z cell from
    // spreading its sign bits over the x half. Height is not part of the key, so particles above
    // one another share a cell.
    const uint64_t cell = (uint64_t{static_cast<uint32_t>(fire_cap_cell(p.x))} << 32) |
                          static_cast<uint32_t>(fire_cap_cell(p.z));
    uint64_t& count = kept_in_cell[cell];
    // The first particles of a cell win, and the survivors keep their order.
    if (count >= cap) continue;
    ++count;
    kept.push_back(p);
  }
  return kept;
}

std::vector<render::FireParticle> frame_fire_particles(std::span<const FireEmitter> emitters,
                                                       std::span<const sim::RenderThing> previous,
                                                       std::span<const sim::RenderThing> current,
                                                       std::span<const uint8_t> height_plane, float f, float t,
                                                       uint64_t cap) {
  // Blast flames and smoke go in first, then moving flames and glows, then shock rings, so in a
  // crowded cell the shock rings are the first to be dropped.
  std::vector<render::FireParticle> all = blast_flame_particles(emitters, height_plane, f, t);
  const std::vector<render::FireParticle> flames = flame_particles(previous, current, emitters, f, t);
  all.insert(all.end(), flames.begin(), flames.end());
  const std::vector<render::FireParticle> rings = shockwave_particles(emitters, height_plane, f, t);
  all.insert(all.end(), rings.begin(), rings.end());
  return cap_fire_particles(std::move(all), cap);
}

std::optional<std::string> fire_debug_stats(std::span<const render::FireParticle> particles, float t,
                                            std::atomic<uint64_t>& calls) {
  // fetch_add returns the count before the increment, so the first call reports and then every
  // 60th after it. Relaxed order is enough because the counter guards no other data.
  if (calls.fetch_add(1, std::memory_order_relaxed) % 60 != 0) return std::nullopt;
  uint64_t nonfinite = 0;
  float maxpos = 0, maxsize = 0, maxseed = 0, maxalpha = 0;
  // Maxima start at 0 and skip NaN: std::max keeps the first argument when a comparison fails.
  const auto raise = [](float& best, float v) { best = std::max(best, v); };
  for (const render::FireParticle& p : particles) {
    const float parts[] = {p.x, p.y, p.z, p.half_width, p.half_height, p.heat, p.alpha, p.seed};
    // Counts particles, not values: one with several bad parts adds 1.
    if (std::any_of(std::begin(parts), std::end(parts), [](float v) { return !std::isfinite(v); })) ++nonfinite;
    raise(maxpos, std::fabs(p.x));
    raise(maxpos, std::fabs(p.y));
    raise(maxpos, std::fabs(p.z));
    raise(maxsize, p.half_width);
    raise(maxsize, p.half_height);
    raise(maxseed, std::fabs(p.seed));
    raise(maxalpha, p.alpha);
  }
  char line[256];
  // snprintf never writes past the buffer; a longer line would be cut short.
  std::snprintf(line, sizeof line, "FIRE n=%zu t=%.1f nonfinite=%llu maxpos=%.1f maxsize=%.2f maxseed=%.1f maxalpha=%.2f\n",
                particles.size(), static_cast<double>(t), static_cast<unsigned long long>(nonfinite),
                static_cast<double>(maxpos), static_cast<double>(maxsize), static_cast<double>(maxseed),
                static_cast<double>(maxalpha));
  return std::string(line);
}

}  // namespace ruv::present
