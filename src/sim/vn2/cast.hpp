#pragma once
// The second game's cast machine: one step per world tick of a seat's spell token whose cast
// timer runs (f26 > 0). The first step pays and launches the spell, later steps keep sustained
// effects alive, and the step that brings the timer to 0 ends the spell. Also the launches that
// every shot-type spell uses and the castle side of STEAL MANA.
//
// The launch input is the seat's TickPose: x, y, z, heading (yaw), pitch (aim_pitch) and speed
// (act_speed).
#include <cstdint>
#include <optional>

#include "sim/engine/tick.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// A cast's launch record: flag (non-zero: the shot's f71 takes the level's mode), shot kind, and
// the two bytes copied into the shot's f68 and f69.
struct LaunchRecord {
  uint8_t flag = 0;
  uint8_t kind = 0;
  uint8_t f68 = 0;
  uint8_t f69 = 0;
};

void cast_vn2_spell_token(World& world, uint8_t seat, uint8_t spell, uint16_t token, const TickPose& input);

std::optional<uint16_t> launch_vn2_spell_thing(World& world, uint8_t seat, uint8_t spell, uint16_t token,
                                               LaunchRecord record, int32_t amount, uint8_t mode,
                                               const TickPose& input);
std::optional<uint16_t> launch_possess_bolt(World& world, uint8_t seat, uint16_t token, const TickPose& input,
                                            uint8_t kind, uint8_t parameter, int32_t amount, uint8_t mode);

// The castle side of STEAL MANA: moves a share of the victim's castle mana to the thief's castle
// as mana balls (modes 1 and 2) and answers what the seat side takes (mode 0: the percentage).
int32_t steal_castle_mana(World& world, uint16_t victim_id, uint16_t thief_id, uint8_t level);

}  // namespace ruv::sim
