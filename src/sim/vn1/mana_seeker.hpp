#pragma once
// Shots that go after mana rather than after enemies. Possess (model 1, state 1) flies to a mana
// ball held by somebody else and releases its payload there; Mana Magnet (model 17, state 18) flies
// toward mana and marks the balls it touches on the way as claimed for its owner. Also the rule by
// which a contested ball's merge decides between two claimants.
#include <cstdint>
#include <optional>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// Where a mana-seeking shot stood and pointed when it chose its target.
struct ManaSeekerLaunch {
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  uint16_t heading = 0;
  uint16_t pitch = 0;
};

// The best candidate so far: its slot and the aim toward it.
struct ManaCandidateBest {
  std::optional<uint16_t> slot;
  uint32_t score = 0;
  uint16_t yaw = 0;
  uint16_t pitch = 0;
};

// Scores the entity in the shot's cone (113 both ways, 5120 far) and keeps it when it beats the
// best; ties keep the earlier candidate.
void score_mana_candidate(const World& world, const ManaSeekerLaunch& launch, uint16_t candidate,
                          ManaCandidateBest& best);

// One tick of a Possess or Mana Magnet shot.
void tick_mana_seeker(World& world, uint16_t shot, const TickContext& context);

// Which of claimants a and b keeps a contested ball; a_amount and b_amount decide only with
// RUV_NO_VN2_BALL_OWNER_LADDER set.
uint16_t pick_ball_claimant(const World& world, uint16_t a, uint16_t b, int64_t a_amount, int64_t b_amount);

}  // namespace ruv::sim
