#pragma once
// The lock-on of a first-game seat's hand spell: which entity the spell in a hand would take, the
// best-placed candidate inside a narrow cone in front of the seat. Read-only.
#include <cstdint>
#include <optional>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// The best candidate offered so far.
struct AimCandidate {
  bool found = false;
  uint16_t index = 0;
  uint32_t score = 0;
  bool operator==(const AimCandidate&) const = default;
};

// Offers the entity at `point` to the record: within 113 heading units of the eye's heading and
// 113 pitch units of its pitch and 5120 units of horizontal range, scored by its distance with
// the sideways parts weighed four times; a strictly lower score replaces the best.
void score_aim_candidate(AimCandidate& best, SeatPoint eye, uint16_t heading, uint16_t pitch, SeatPoint point,
                         uint16_t index);

// The entity the seat's hand spell locks on to from the eye point: mode 1 mana balls, pads and
// houses; mode 0 wizards, castles and balloons, then awake creatures by model; any other mode
// wizards, castles and balloons only. Entities of the seat's own wizard are never offered.
std::optional<uint16_t> seat_hand_spell_view(const World& world, uint8_t seat, uint16_t x, uint16_t y, int32_t z,
                                             uint16_t heading, uint16_t pitch, uint8_t mode);

}  // namespace ruv::sim
