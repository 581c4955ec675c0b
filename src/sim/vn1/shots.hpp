#pragma once
// The first game's shots in flight: the per-tick step of every class-9 entity, chosen by its state,
// the shared flight arithmetic (speed ramp, flight vector), the common flight step with its
// ground, expiry and rebound rules, and the impact that releases the shot's payload effect. A shot
// deals no damage itself: its payload effect posts the mail.
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"
#include "sim/vn1/combat.hpp"

namespace ruv::sim {

// A payload effect whose shot hit nothing gets this target.
inline constexpr uint16_t kMissedTarget = 64608;

// One step of the shot's speed toward f128: by 2 toward it (RUV_NO_VN1_FLIGHT_SPEED_STEP set: the
// difference clamped to -2..2).
void ramp_shot_speed(World& world, uint16_t shot);

// The first-tick aim: marks the shot launched (flag bit 1), looks for a target and turns to it, or
// takes the shot's own heading and pitch as its aim.
void launch_shot_aim(World& world, uint16_t shot, const TickContext& context, uint16_t yaw_limit, bool scan_creatures,
                     uint16_t pitch_limit);

// The target a payload is handed: the hit entity, the hit seat's wizard tag, or kMissedTarget.
uint16_t shot_hit_target(const World& world, const ShotHit& hit);

// Where the shot is after one tick at its speed f126 along heading f30 and pitch f32.
SeatPoint shot_flight_vector(const Entity& shot);

// One tick of the shot: the state's routine (states above 19 are finished at once).
void tick_vn1_shot(World& world, uint16_t shot, const TickContext& context);

// The common flight step: move, scan, the ground and life rules, rebound and impact. keep_strength
// hands the shot's strength to the payload, hand_target the hit, rebound_mode is the strict
// rebound of guided shots.
void shot_flight_step(World& world, uint16_t shot, const TickContext& context, bool keep_strength, bool hand_target,
                      bool rebound_mode);

// Releases the payload at the shot's point and ends the shot; a payload lost to a full pool
// (alloc failures rising) keeps the shot for another try next tick.
void resolve_shot_impact(World& world, uint16_t shot, const ShotHit& hit, bool keep_strength, bool hand_target);

// Ends the shot with a splash (effect model 5).
void burst_shot(World& world, uint16_t shot);

// Meteor (trail) and creature missile: speed ramp, homing or launch aim, flight step, trail.
void tick_guided_shot(World& world, uint16_t shot, const TickContext& context, bool trail);

}  // namespace ruv::sim
