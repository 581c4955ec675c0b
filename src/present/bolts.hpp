#pragma once
// The enhanced lightning look, and the point lights of fire on the darker levels.
//
// The enhanced lightning look: every strike the world reports lives for a few ticks in the level
// state and is drawn each frame as a fractal bolt (a main channel with side branches) whose width,
// energy and alpha follow a leader, return-stroke and decay envelope.
#include <array>
#include <cstdint>
#include <vector>

#include <span>

#include "present/thing_views.hpp"
#include "render/records.hpp"
#include "sim/engine/world.hpp"

namespace ruv::present {

// A point as the renderer takes it: x, height, y (tiles).
using BoltPoint = std::array<float, 3>;

// A strike the world reported during a tick, in 1/256 tile; the seventh word seeds its shape.
struct StrikeEvent {
  uint16_t x0 = 0, y0 = 0;
  int16_t h0 = 0;
  uint16_t x1 = 0, y1 = 0;
  int16_t h1 = 0;
  uint16_t seed = 0;
};

// A strike being drawn: its ends in tiles (the end moved across the world seam to lie near the
// start), its age in ticks and the seed of its shape.
struct BoltStrike {
  BoltPoint start = {};
  BoltPoint end = {};
  float age = 0;
  uint32_t seed = 0;
};

// The strikes of a level and the running number of the last one appended (never reset within
// the level, so two strikes with one event seed still differ).
struct BoltStrikes {
  std::vector<BoltStrike> strikes;
  uint32_t appended = 0;
};

// A strike lives while its age (with the tick fraction) stays below this many ticks.
inline constexpr float kBoltLifeTicks = 3.6f;

// The strikes the world queued during the last tick, in order, leaving its queue empty so that
// the next tick's strikes are recorded again.
std::vector<StrikeEvent> take_strike_events(sim::World& world);

// Once per tick after the step: ages every strike, drops those of age 3.6 or more and appends
// one per event.
void update_bolt_strikes(BoltStrikes& strikes, const std::vector<StrikeEvent>& events);

// A jagged line from start to end: each of `levels` rounds puts a displaced midpoint between
// every pair of points, so the result has 2^levels + 1 points.
std::vector<BoltPoint> bolt_polyline(const BoltPoint& start, const BoltPoint& end, uint32_t seed, int levels);

// The frame's segments of every live strike at tick fraction f and presentation clock t.
std::vector<render::BoltSegment> build_bolt_segments(const BoltStrikes& strikes, float f, float t);

// The dynamic lights of the frame: the first 16 views, in order, that burn or glow (explosions
// and standing fire of class 10, fireballs of class 9), each at its view's place.
std::vector<render::PointLight> collect_light_sources(std::span<const ThingView> views);

// Whether a frame has point lights: the option is on and the level is not of the day variant.
bool lights_wanted(bool light_sources, uint8_t lighting_variant);

// A bar above each view with a health fraction, raised by its sprite's height + 0.15 and as wide
// as the sprite (0.6 to 2.0 tiles); a key without a sprite counts as 1.5 by 1.5.
std::vector<render::HealthBar> build_health_bars(sim::GameId game, std::span<const ThingView> views,
                                                 const ModelRows& rows, const formats::SpriteIndex* sprite_set);

}  // namespace ruv::present
