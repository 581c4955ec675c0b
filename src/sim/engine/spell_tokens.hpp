#pragma once
// Second-game spell tokens (class 15) in the walk: tokens lying in the level and their pick-up,
// tokens held in a spellbook and their casts, the rivals' tokens, and stolen tokens flying to the
// thief. State 3 x spell = held, 78 = stolen, anything else = lying (253: without a lifetime).
#include <cstdint>
#include <span>
#include <vector>

#include "sim/engine/tick.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// One input's seat pose for the token steps: the pose after the seat's hurl and flood, the seat
// and a copy of its context.
struct InputPoseRow {
  TickPose pose;
  uint8_t seat = 0;
  TickContext context;
  bool operator==(const InputPoseRow&) const = default;
};

// One row per input, in input order: the seat's pose after its pending hurl and then its flood.
std::vector<InputPoseRow> collect_input_pose_rows(const World& world, std::span<const TickInput> inputs);

// One tick of the class-15 thing at `slot` of a second-game world.
void tick_vn2_spell_token(World& world, uint16_t slot, std::span<const TickInput> inputs);

}  // namespace ruv::sim
