#pragma once
// The enhanced fire look: blasts become expanding flame fronts with smoke and a shockwave ring,
// fireballs flames with a comet trail. The blast emitters are the only state kept between frames.
#include <cstdint>
#include <span>
#include <vector>

#include "sim/engine/render_view.hpp"

namespace ruv::present {

// A burning entity the fire look follows; kept in the level state, aged once per tick.
struct FireEmitter {
  int32_t generation = 0;
  float x = 0, y = 0;  // tiles
  float base_height = 0;
  float age = 0;  // ticks
  float life = 0;  // ticks
  uint16_t index = 0;  // entity slot
};

// An emitter lingers this many ticks past its life, so its smoke fades out before it goes.
inline constexpr float kFireLingerTicks = 18.0f;

// Once per tick after the step: ages every emitter, takes each report's place and age (a new
// entity or generation appends an emitter whose life is the report's, never changed later), and
// drops the emitters whose age reached life + 18, keeping the order of the rest.
void update_fire_emitters(std::vector<FireEmitter>& emitters, std::span<const sim::FireView> reports);

}  // namespace ruv::present
