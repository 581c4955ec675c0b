#pragma once
// The lock-on markers of a seat's two hands for the HUD: where the spell in each hand would lock on
// from the seat's pose. Read-only.
#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// The pose the markers are computed from.
struct HandAimPose {
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  uint16_t heading = 0;
  uint16_t pitch = 0;
  bool operator==(const HandAimPose&) const = default;
};

// One hand's marker: the target's position in map cells (z with its f78 offset, except for
// model 2).
struct HandView {
  uint32_t present = 0;  // 1 = a target
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  bool operator==(const HandView&) const = default;
};

// The second game's aim search from a hand.
struct AimSearch {
  int16_t scan_radius = 0;
  int32_t range = 0;  // flight ticks x 384
  uint16_t x = 0;     // launch point
  uint16_t y = 0;
  int32_t height = 0;
  uint16_t heading = 0;
  uint16_t pitch = 0;
  uint16_t owner = 0;  // the seat's human_tag
  uint8_t shot_kind = 0;
  bool operator==(const AimSearch&) const = default;
};

// The first game's hand-spell search from a hand.
struct HandSpellSearch {
  uint16_t x = 0;  // launch point
  uint16_t y = 0;
  int32_t z = 0;
  uint16_t heading = 0;
  uint16_t pitch = 0;  // raised by 96 (mod 2048) for Volcano
  uint8_t mode = 0;    // 0 straight shots, 1 Possess, 2 wizard spells
  bool operator==(const HandSpellSearch&) const = default;
};

// The search a hand asks for, or nothing when the hand's spell has no marker.
using HandAim = std::variant<std::monostate, AimSearch, HandSpellSearch>;

// Hand 0 or 1 of the seat: a second-game spell in its spellbook hand slot, else the seat record's
// first-game hand selection.
HandAim hand_aim(const World& world, uint8_t seat, const HandAimPose& pose, uint8_t hand);

// The marker on a target entity (inside the pool).
HandView hand_target_view(const World& world, uint16_t target);

// Both hands' markers, hand 0 first.
std::array<HandView, 2> seat_hand_views(const World& world, uint8_t seat, const HandAimPose& pose);

}  // namespace ruv::sim
