#pragma once
// Read-only views the application takes between ticks (the other seats' HUD rows, the local
// seat's lock-on marker, a one-line text of an entity), the point around which a seat wakes
// entities, and the step the application runs instead of a tick for each turn that passes while
// paused.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/world_scalars.hpp"

namespace ruv::sim {

// opponent_summary of every seat but the local one, in seat order; seats without a vaskel are
// left out.
std::vector<OpponentSummary> collect_opponent_summaries(const World& world, uint8_t local_seat);

// The seat's tracked target, from its event row (open bit 0 = tracking; its kind byte counts up to
// the arrival at 10).
struct TrackedTargetView {
  uint32_t kind = 2;  // 2 nothing tracked, 1 a target, 0 tracking without a usable target
  float x = 0.0f;     // kind 1: the target's x / 256, z / 256 (signed), y / 256
  float z = 0.0f;
  float y = 0.0f;
  uint8_t locked = 0;  // kinds 0 and 1: the counter is at least 10
  bool operator==(const TrackedTargetView&) const = default;
};
TrackedTargetView seat_tracked_target_view(const World& world, uint8_t seat);

// The point around which the seat wakes entities this tick, given its pose's (x, y): a second-game
// seat's pending respawn point while one is open (unless RUV_NO_VN2_WAKE_RESPAWN_PEEK is set);
// (x, y) in conformance mode (second game: only with `flag`); otherwise the seat's pose at the
// start of the tick (human_pose_prev) when that row is not all zero, else (x, y).
std::pair<uint16_t, uint16_t> seat_wake_center(const World& world, uint8_t seat, uint16_t x, uint16_t y, bool flag);

// "class {} model {} at ({}, {}, {}) life {}/{} flags 0x{:x}", or "beyond the pool".
std::string format_thing_brief(const World& world, uint16_t slot);

// One paused turn: the world random word steps; the second game counts the turn, the first game
// runs the seats' countdowns and counts its frame.
void frame_rand_step(World& world);

}  // namespace ruv::sim
