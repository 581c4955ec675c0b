#pragma once
// Guided shots: the one-time choice of a target inside the shot's cone (seats, the wizard chain
// and, for most shots, the creatures), the per-tick turn toward it, and the common turning rule
// that shots, castle balls and launch turns share.
#include <cstdint>
#include <optional>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"
#include "sim/vn1/mobs.hpp"

namespace ruv::sim {

// Angular distance of two headings, 0..1024.
uint16_t heading_distance(uint16_t a, uint16_t b);

// current turned toward wanted by at most `rate`, the shorter way; an exact half turn goes by the
// sign of the raw difference (RUV_NO_TURN_TIE set: toward increasing angles). Reduced mod 2048
// unless current already equals wanted.
uint16_t turn_step(uint16_t current, uint16_t wanted, int16_t rate);

// The parameter row a shot or creature names: rows 0..29 of the table; row 30 and the rows beyond
// the table (second-game type rows) all zero.
const CreatureParamsVn1& shot_params_row(uint8_t row);

// A candidate's place in a guided shot's cone: its heading and pitch from the shot, its flat
// distance, and the score (smaller is nearer the line of flight).
struct ConeAim {
  uint16_t yaw = 0;
  uint16_t pitch = 0;
  uint32_t dist = 0;
  uint32_t score = 0;
};

// Scores the point for a shot at (x, y, z) flying at (heading, pitch): none when it lies more than
// yaw_limit off the heading, farther than 5120 or more than pitch_limit off the pitch.
std::optional<ConeAim> score_cone_candidate(uint16_t x, uint16_t y, int16_t z, uint16_t heading, uint16_t pitch,
                                            const SeatPoint& point, uint16_t yaw_limit, uint16_t pitch_limit);

// The point a shot aims at on an entity: its box centre (x, y, z + f78), its foot for a castle
// (model 2).
SeatPoint shot_aim_point(const Entity& e);

// Chooses the shot's target (f146) with its aim (f34 heading, f36 pitch) among the seats, the
// wizard chain and, with scan_creatures, the creature chains: the candidate nearest the line of
// flight inside the cone. Leaves the aim alone when nothing qualifies. A chosen seat is alerted
// (player_danger 100), except by a lightning bolt.
void acquire_shot_target(World& world, uint16_t shot, const TickContext& context, uint16_t yaw_limit,
                         bool scan_creatures, uint16_t pitch_limit);

// Turns the shot's heading and pitch toward its target by the rates of its parameter row.
void home_shot(World& world, uint16_t shot, const TickContext& context);

}  // namespace ruv::sim
