#pragma once
// Shot hit statistics of the first game: every seat-owned shot of a direct attack spell is counted
// once, when it ends; the seat's shots and hits (g.shots, g.hits) and the world's totals without
// the Possess shot (the statistics counter pair: [0] shots, [1] hits).
#include <cstdint>

#include "sim/engine/world.hpp"
#include "sim/vn1/combat.hpp"

namespace ruv::sim {

// Whether the shot's model is counted at all: 0, 1, 3, 7, 8, 9 and 19, and Wall of Fire (16) in
// the expansion (unless RUV_NO_VN1UF_SHOT_STATS_M16 is set); every model with
// RUV_NO_VN1_SHOT_STATS_MODEL_GATE set.
bool shot_model_counted(const World& world, uint8_t model);

// The shot released its payload at `hit`. A hit needs a thing: by default one whose owner is the
// owner of the thing the shot aimed at when its tick began (g.vn1_aim_latch); with
// RUV_NO_VN1_HIT_STAT_AIM_LATCH set, the thing or its owner must be the shot's current target.
// A record-held seat is resolved, never hit. Shots not owned by a seat change nothing.
void record_shot_hit_stat(World& world, uint16_t shot, const ShotHit& hit);
// The shot ended without a payload: counted as resolved (nothing with RUV_NO_VN1_SILENT_END_SHOT).
void record_shot_miss_stat(World& world, uint16_t shot);

}  // namespace ruv::sim
