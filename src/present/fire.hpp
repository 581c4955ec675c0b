#pragma once
// The enhanced fire look: blasts become expanding flame fronts with smoke and a shockwave ring,
// fireballs flames with a comet trail. The blast emitters are the only state kept between frames.
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "render/records.hpp"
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

// The ground under a particle: the height plane's byte at cell (floor x, floor y), each floored
// coordinate kept to its low 8 bits, scaled by 1/8; 0 unless the plane holds 65,536 bytes.
float fire_ground_height(std::span<const uint8_t> height_plane, float x, float y);

// The blast fronts of the emitters at tick fraction f and presentation clock t: per emitter its
// current 11-tick wave (and the previous one while it burns) as one or two rings of seven flame
// and smoke layers, then its lingering smoke puffs.
std::vector<render::FireParticle> blast_flame_particles(std::span<const FireEmitter> emitters,
                                                        std::span<const uint8_t> height_plane, float f, float t);

// The flames of the current views: fireballs (class 9 subtypes 0 and 28) and class 10 subtype 77
// a flame with a comet trail along their motion (or heading), burning effects (class 10 subtypes
// 0 and 1; 6, 19 and 23 while their effect is live) three glowing cores, unless a blast is near.
std::vector<render::FireParticle> flame_particles(std::span<const sim::RenderThing> previous,
                                                  std::span<const sim::RenderThing> current,
                                                  std::span<const FireEmitter> emitters, float f, float t);

// The shockwave ring each blast sends off when its wave has burnt out, at tick fraction f and
// presentation clock t: particles of heat -1 on a widening circle that fades as it grows.
std::vector<render::FireParticle> shockwave_particles(std::span<const FireEmitter> emitters,
                                                      std::span<const uint8_t> height_plane, float f, float t);

// The particles kept under a per-cell cap: in list order, each counts against its cell
// (floor(x / 1.2), floor(y / 1.2)) in the plane, unwrapped, and is kept only while the cell has
// fewer than `cap` kept. A cap of 0 keeps everything. The caller passes the process's cap
// (RUV_FIRE_CAP, read once by the application).
std::vector<render::FireParticle> cap_fire_particles(std::vector<render::FireParticle> particles, uint64_t cap);

// The frame's fire: blast flames, then flames, then shockwaves, through the per-cell cap.
std::vector<render::FireParticle> frame_fire_particles(std::span<const FireEmitter> emitters,
                                                       std::span<const sim::RenderThing> previous,
                                                       std::span<const sim::RenderThing> current,
                                                       std::span<const uint8_t> height_plane, float f, float t,
                                                       uint64_t cap);

// The debug line of a particle list, "FIRE n={} t={:.1} nonfinite={} maxpos={:.1} maxsize={:.2}
// maxseed={:.1} maxalpha={:.2}\n"; none unless `calls`, the count of calls before this one, is a
// multiple of 60. Every call counts: the caller keeps the count (the game program one for the process).
std::optional<std::string> fire_debug_stats(std::span<const render::FireParticle> particles, float t,
                                            std::atomic<uint64_t>& calls);

}  // namespace ruv::present
