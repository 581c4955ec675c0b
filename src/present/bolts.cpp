/*
 * Turns simulation state into data for the renderer: lightning segments, point lights and health
 * bars. Strikes pass through three steps: take_strike_events empties the world's rows,
 * update_bolt_strikes ages the live strikes and adds the new ones, and build_bolt_segments draws
 * them for a moment within the tick. Shapes are rebuilt on each call from the strike's seed, so a
 * bolt keeps its path from frame to frame without its points being stored. Lights and bars are
 * computed afresh from the thing views.
 */
#include "present/bolts.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "present/common.hpp"

namespace ruv::present {
namespace {

constexpr float kTwoPiBolt = 2.0f * std::numbers::pi_v<float>;
constexpr float kBoltMinLength = 1e-6f;
constexpr int kMainLevels = 5;  // 32 segments
constexpr int kBranchLevels = 3;  // 8 segments

BoltPoint bolt_add(const BoltPoint& a, const BoltPoint& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
BoltPoint bolt_sub(const BoltPoint& a, const BoltPoint& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
BoltPoint bolt_scale(const BoltPoint& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float bolt_length(const BoltPoint& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
BoltPoint bolt_cross(const BoltPoint& a, const BoltPoint& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Divides by at least 1e-6, so a zero vector stays zero.
BoltPoint bolt_normalise(const BoltPoint& a) { return bolt_scale(a, 1.0f / std::max(bolt_length(a), kBoltMinLength)); }
// The axis a side vector is taken against: the height axis unless the line is nearly upright.
BoltPoint bolt_reference_axis(const BoltPoint& unit) {
  // Crossing with a nearly parallel axis would give a side vector close to zero, with no
  // dependable direction.
  return std::fabs(unit[1]) > 0.9f ? BoltPoint{1, 0, 0} : BoltPoint{0, 1, 0};
}

int16_t row_word(const std::array<uint8_t, 14>& row, size_t word) {
  // Words are stored low byte first and read as signed: the bytes 0x00, 0xFF give 0xFF00, which is
  // -256.
  return static_cast<int16_t>(static_cast<uint16_t>(row[2 * word] | (row[2 * word + 1] << 8)));
}

// The end coordinate moved by a world width when it lies more than half the world from the start.
float bolt_near_seam(float end, float start) {
  // The world wraps at 256, so the bolt takes the short way round: from 5 to 250 the end becomes
  // -6, 11 units away instead of 245.
  if (end - start > 128.0f) return end - 256.0f;
  if (end - start < -128.0f) return end + 256.0f;
  return end;
}

struct BoltEnvelope {
  float fraction = 1;  // of the main channel drawn
  float half_width = 0;
  float energy = 0;
  float alpha = 0;
  bool branches = false;
};

// The age in ticks picks one of three phases. In the last, l falls from 1 at age 1.6 to 0 at about
// 3.6; at 2.6 it is 0.5, giving energy 0.25 and alpha 0.7. Branches vanish once l reaches 0.55,
// near age 2.5, before the main channel does.
BoltEnvelope bolt_envelope(float e) {
  if (e < 0.65f) return {e / 0.65f, 0.065f, 0.35f, 0.9f, false};  // leader
  if (e < 1.6f) return {1.0f, 0.13f, 1.0f, 1.0f, true};  // return stroke
  const float l = 1.0f - (e - 1.6f) / 1.9999999f;  // decay
  return {1.0f, 0.13f * (0.45f * l + 0.55f), l * l, 0.6f * l + 0.4f, l > 0.55f};
}

render::BoltSegment bolt_segment(const BoltStrike& strike, const BoltPoint& p0, const BoltPoint& p1, float half_width,
                                 float energy, float alpha, float seed) {
  render::BoltSegment s;
  // Every segment, those of branches included, carries the strike's start as its anchor, not its
  // own first point.
  s.anchor_x = strike.start[0];
  s.anchor_z = strike.start[2];
  s.p0 = p0;
  s.p1 = p1;
  s.width = half_width;
  s.energy = energy;
  s.alpha = alpha;
  s.seed = seed;
  return s;
}

void append_bolt_branches(std::vector<render::BoltSegment>& out, const BoltStrike& strike,
                          const std::vector<BoltPoint>& main, const BoltEnvelope& env, float t) {
  const uint32_t seed = strike.seed;
  // Gives 2 branches for an even seed and 3 for an odd one.
  const uint32_t count = (seed & 1u) | 2u;
  for (uint32_t b = 0; b < count; ++b) {
    const float f = hash_unit((b * 7919u) ^ seed);
    // With f from 0 to 1 the fork lies at point 3 to 14 of the main channel. The cap at 31 keeps
    // main[j + 1] inside its 33 points. The same f also sets the sideways lean and the length, so
    // a later fork leans out further.
    const size_t j = std::min(static_cast<size_t>(std::floor((0.33f * f + 0.12f) * 32.0f)), size_t{31});
    const BoltPoint& s = main[j];
    const BoltPoint u = bolt_normalise(bolt_sub(main[j + 1], s));
    const float sign = hash_unit((b * 104729u) ^ seed) < 0.5f ? -1.0f : 1.0f;
    const float magnitude = 0.6f + 0.4f * f;
    const BoltPoint side = bolt_normalise(bolt_cross(u, bolt_reference_axis(u)));
    const BoltPoint direction = bolt_normalise(bolt_add(bolt_scale(side, sign * magnitude), bolt_scale(u, 0.4f)));
    // A tenth to a fifth of the distance left to the strike's end, but no more than 1.6 units.
    const float length = std::min((0.1f + 0.1f * f) * bolt_length(bolt_sub(strike.end, s)), 1.6f);
    const BoltPoint tip = bolt_add(s, bolt_scale(direction, length));
    const std::vector<BoltPoint> points = bolt_polyline(s, tip, (b << 16) ^ (seed ^ 0xB1A5u), kBranchLevels);
    // These are multiples of 977: 64 + 16b + i for segment i of branch b. The main channel uses
    // multiples 0 to 31 and a branch has 8 segments, so no two segments of a strike share a key.
    uint32_t key = 62528u + 15632u * b;
    for (size_t i = 0; i + 1 < points.size(); ++i, key += 977u) {
      const float phase = kTwoPiBolt * hash_unit(seed ^ key) + 6.0f * t;
      out.push_back(bolt_segment(strike, points[i], points[i + 1], env.half_width * 0.42f, env.energy * 0.34f,
                                 env.alpha, phase));
    }
  }
}

}  // namespace

std::vector<StrikeEvent> take_strike_events(sim::World& world) {
  std::vector<StrikeEvent> events;
  events.reserve(world.g.bolt_fx.size());
  for (const std::array<uint8_t, 14>& row : world.g.bolt_fx) {
    // Words 2 and 5, the heights, stay signed; the map coordinates and the seed are read as
    // unsigned.
    const auto word = [&](size_t i) { return static_cast<uint16_t>(row_word(row, i)); };
    events.push_back({word(0), word(1), row_word(row, 2), word(3), word(4), row_word(row, 5), word(6)});
  }
  // Clearing the rows makes each strike come out once; a second call before the simulation adds
  // more returns nothing.
  world.g.bolt_fx.clear();
  return events;
}

void update_bolt_strikes(BoltStrikes& strikes, const std::vector<StrikeEvent>& events) {
  // Ageing comes before the new events are added, so a new strike starts at age 0 and is not a
  // tick old on its first frame.
  for (BoltStrike& s : strikes.strikes) s.age += 1.0f;
  std::erase_if(strikes.strikes, [](const BoltStrike& s) { return s.age >= kBoltLifeTicks; });
  for (const StrikeEvent& e : events) {
    ++strikes.appended;
    BoltStrike s;
    // Positions are in 1/256 of a unit, so 384 becomes 1.5. The height goes in the middle, as the
    // renderer's vertical axis.
    s.start = {e.x0 / 256.0f, e.h0 / 256.0f, e.y0 / 256.0f};
    s.end = {bolt_near_seam(e.x1 / 256.0f, s.start[0]), e.h1 / 256.0f, bolt_near_seam(e.y1 / 256.0f, s.start[2])};
    s.age = 0.0f;
    // The running count is mixed in so that strikes with equal event seeds still get different
    // shapes; the unsigned arithmetic may wrap.
    s.seed = uint32_t{e.seed} - strikes.appended * 1640531527u;
    strikes.strikes.push_back(s);
  }
}

// Splits each segment at its midpoint and pushes the new point sideways, once per level, so 5
// levels give 32 segments and 33 points. The ends never move, and equal arguments give equal
// points.
std::vector<BoltPoint> bolt_polyline(const BoltPoint& start, const BoltPoint& end, uint32_t seed, int levels) {
  const BoltPoint d = bolt_sub(end, start);
  const float length = bolt_length(d);
  const BoltPoint u = bolt_scale(d, 1.0f / std::max(length, kBoltMinLength));
  const BoltPoint p = bolt_normalise(bolt_cross(u, bolt_reference_axis(u)));
  // p and q are at right angles to the line and to each other, so offsets along them bend the bolt
  // without sliding points along it.
  const BoltPoint q = bolt_cross(u, p);
  std::vector<BoltPoint> points = {start, end};
  // The offsets scale with the bolt's length and halve at each level. For a length of 10 the first
  // midpoint moves up to 0.8 along p and 0.48 along q, with hash_unit between 0 and 1; later
  // levels add finer jags.
  float amplitude = 0.16f * length;
  for (int k = 0; k < levels; ++k, amplitude *= 0.5f) {
    std::vector<BoltPoint> next;
    next.reserve(points.size() * 2 - 1);
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      const uint32_t key = seed ^ (static_cast<uint32_t>(k) << 12) ^ (static_cast<uint32_t>(i) * 2654435761u);
      const float off_q = (hash_unit(key ^ 0x5555u) - 0.5f) * amplitude * 0.6f;
      const float off_p = (hash_unit(key) - 0.5f) * amplitude;
      const BoltPoint mid = bolt_scale(bolt_add(points[i], points[i + 1]), 0.5f);
      next.push_back(points[i]);
      next.push_back(bolt_add(bolt_add(mid, bolt_scale(q, off_q)), bolt_scale(p, off_p)));
    }
    next.push_back(points.back());
    points = std::move(next);
  }
  return points;
}

std::vector<render::BoltSegment> build_bolt_segments(const BoltStrikes& strikes, float f, float t) {
  std::vector<render::BoltSegment> out;
  for (const BoltStrike& strike : strikes.strikes) {
    // f is the part of the tick gone by since the last update, so the bolt changes smoothly
    // between ticks.
    const float e = strike.age + std::clamp(f, 0.0f, 1.0f);
    // A strike can run out within a tick, before update_bolt_strikes removes it.
    if (!(e < kBoltLifeTicks)) continue;
    const BoltEnvelope env = bolt_envelope(e);
    const std::vector<BoltPoint> main = bolt_polyline(strike.start, strike.end, strike.seed, kMainLevels);
    // While the leader grows, a started segment counts as drawn: at age 0.33 about 16.25 of 32
    // segments are due, so 17 are drawn and the last is cut to a quarter. At age 0 one segment
    // remains.
    const size_t drawn = std::max(static_cast<size_t>(std::ceil(env.fraction * 32.0f)), size_t{1});
    for (size_t i = 0; i < drawn; ++i) {
      BoltPoint to = main[i + 1];
      if (e < 0.65f && i + 1 == drawn) {
        // The lower bound of 0.05 keeps the tip from becoming a segment of no length.
        const float part = std::clamp(32.0f * env.fraction - static_cast<float>(i), 0.05f, 1.0f);
        to = bolt_add(main[i], bolt_scale(bolt_sub(main[i + 1], main[i]), part));
      }
      const float phase = kTwoPiBolt * hash_unit(strike.seed ^ (static_cast<uint32_t>(i) * 977u)) + 6.0f * t;
      out.push_back(bolt_segment(strike, main[i], to, env.half_width, env.energy, env.alpha, phase));
    }
    if (env.branches) append_bolt_branches(out, strike, main, env, t);
  }
  return out;
}

std::vector<render::PointLight> collect_light_sources(std::span<const ThingView> views) {
  std::vector<render::PointLight> lights;
  for (const ThingView& v : views) {
    // Views are taken in order, so when there are too many lights the earliest ones win.
    if (lights.size() == render::max_point_lights) break;
    float intensity = 0.0f;
    if (v.class64 == 10 && (v.model65 == 0 || v.model65 == 1 || v.model65 == 23)) intensity = 1.0f;
    if (v.class64 == 10 && v.model65 == 6) intensity = 0.625f;
    if (v.class64 == 9 && (v.model65 == 0 || v.model65 == 9)) intensity = 1.0f;
    // A view keeps its height in z, while the renderer wants it second, so z and y change places
    // here and in the health bars.
    if (intensity > 0.0f) lights.push_back({v.x, v.z, v.y, intensity});
  }
  return lights;
}

bool lights_wanted(bool light_sources, uint8_t lighting_variant) { return light_sources && lighting_variant != 0; }

std::vector<render::HealthBar> build_health_bars(sim::GameId game, std::span<const ThingView> views,
                                                 const ModelRows& rows, const formats::SpriteIndex* sprite_set) {
  std::vector<render::HealthBar> bars;
  for (const ThingView& v : views) {
    if (v.has_life_bar == 0) continue;
    // These sizes stand when the thing has no sprite to measure.
    float height = 1.5f, width = 1.5f;
    if (const std::optional<ModelSprite> sprite = model_sprite(game, v.type86, rows, sprite_set)) {
      height = static_cast<float>(sprite->height) / 256.0f;
      if (sim::is_vn2(game)) {
        const formats::SpriteEntry& entry = sprite_set->sprites[sprite->sprite];
        // Width follows the sprite's proportions: 32 by 64 pixels at height 1.5 gives 0.75. The
        // other branch uses the model's half width, where 128 gives 0.5 and is raised to 0.6.
        width = std::clamp(static_cast<float>(entry.width) * height / static_cast<float>(entry.height), 0.6f, 2.0f);
      } else {
        width = std::clamp(static_cast<float>(rows.vn1[v.type86].half_width) / 256.0f, 0.6f, 2.0f);
      }
    }
    // The bar floats 0.15 above the top: at z 2 with height 1.5 it is drawn at 3.65.
    bars.push_back({v.x, v.z + height + 0.15f, v.y, width, v.life_fraction});
  }
  return bars;
}

}  // namespace ruv::present
