#pragma once
// Seat 0's per-seat rows and the world scalars that a snapshot of the level does not rebuild by
// itself, taken as one record when a recording starts and written back when it is replayed; and
// the HUD row of another seat.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/engine/world.hpp"

namespace ruv::sim {

struct WorldScalars {
  uint8_t strict_retail = 0;
  uint8_t measured_terrain = 0;
  uint16_t vaskel_slot = 0;
  std::array<uint16_t, 8> castle_reg{};
  SeatPoint human_pose_prev;
  uint16_t human_yaw = 0;
  uint16_t human_yaw_prev = 0;
  uint32_t vn1_hand_bits = 0;
  CastPose vn1_cast_pose;
  std::array<int32_t, 24> vn1_acq{};
  uint32_t vn2_turn = 0;
  uint8_t vn2_vaskel_stall = 0;
  uint32_t vn1_frame = 0;
  uint8_t vn1_hud_drawn = 0;
  uint8_t vn1_v14 = 0;
  ByteFlagPair accel_veto;
  PendingTeleport pending_teleport;
  PendingRespawn pending_respawn;
  uint8_t pending_restart = 0;
  std::array<uint8_t, 8> wiz_charge{};
  bool operator==(const WorldScalars&) const = default;
};

// Copies the record out of the world. The heading (second game) and the cast-pose angles (first
// game) come from seat 0's vaskel while its state is mirrored there.
WorldScalars capture_world_scalars(const World& world);

// Writes the record back: the vaskel lists and seat 0's tag, the heading and cast aim into the
// vaskel where they are mirrored, the casting hand through set_seat_cast_hand, the rest as copies.
void restore_world_scalars(World& world, const WorldScalars& scalars);

// The HUD row of one seat. It carries the wizard's kill tallies; the HUD takes the wizard's
// colours from wizard_number itself, so the row holds no tint of its own.
struct OpponentSummary {
  std::string name;
  std::array<uint16_t, 8> tally_row{};
  float x = 0;  // map cells
  float y = 0;
  float z = 0;
  int32_t mana = 0;
  int32_t mana_capacity = 0;
  float life_fraction = 0;
  uint8_t active = 0;
  uint8_t out = 0;
  uint8_t invisible = 0;
  uint8_t token_active = 0;
  uint8_t wizard_number = 0;
  bool operator==(const OpponentSummary&) const = default;
};

// None when the seat has no vaskel entity. A seat outside the per-seat lists or a wizard number
// above 7 aborts.
std::optional<OpponentSummary> opponent_summary(const World& world, uint8_t seat);

}  // namespace ruv::sim
