#pragma once
// A human seat's life cycle inside the tick: the first game's seat step (mana, demolish, hand
// casts, published aim), life regeneration, the castle and shrine box test, the per-seat
// countdowns, the first game's death (fall, landing, spells, grave) and the respawn.
//
// Per-seat rows used here: the countdowns a, b and the hit flash are g.castle_alert,
// g.balloon_alert and g.player_alert; the wanted-walk countdown is g.player_aggro; the published
// pose row is vn1_cast_pose; the fall row is seat_start_z / seat_step_results; the respawn
// request is pending_respawn; the acquisition list is vn1_acq.
#include <cstdint>
#include <utility>

#include "sim/engine/tick.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// The first game's seat step: deflection charge, mana step (pending debit applied, the next one
// set: capacity / 200 at least 1000 at the castle or a shrine, else capacity / 2000 at least 100),
// the demolish button or the two hands' casts, the vaskel's aim and the published pose row.
void apply_seat_mana_vn1(World& world, const TickInput& input, bool at_castle, bool at_shrine);

// Life regeneration of a live seat (5 a tick, 40 at the castle or a shrine, after regen_delay runs
// out, never above 10000); a live seat whose life fell below 0 starts dying here (sound 16).
void regen_seat_life(World& world, uint8_t seat, bool at_castle, bool at_shrine);

// The seat box test: margins of 121 across and 100 up and down around a point 100 above z.
bool point_in_seat_box(const Entity& e, uint16_t x, uint16_t y, int16_t z);

// Whether (x, y, z) lies in the box of the seat's castle, and in the box of some visible shrine.
std::pair<bool, bool> seat_castle_shrine_test(const World& world, uint8_t seat, uint16_t x, uint16_t y, int16_t z);

// The castle-hit, balloon-hit and hit-flash countdowns, on odd frames of a live seat.
void tick_seat_countdowns(World& world, uint8_t seat);

// The first game's death phase: a dying seat leaves a puff each tick and lands at terrain + 128
// (mail cleared, effects stopped, spells dropped as jars or scattered, grave, dead); a dead seat
// loses its knock and, when `respawn` is set, respawns.
void seat_death_phase(World& world, uint8_t seat, const TickPose& pose, bool respawn);

// The second game's dying step: a puff where the seat falls each tick (at the last free-moving
// point while `fresh` is false); at terrain + 256 the death completes: kill booked, mail cleared,
// 1200-tick wait, "has died.", effects stopped, spells left as jars or scattered, a grave that
// takes over the seat's mana balls, the seat hidden and dead at the grave.
void vn2_seat_death_phase(World& world, uint8_t seat, const TickPose& pose, bool fresh);

// Brings a dead seat back: at its castle, else banished (two or more seats) or at its start marker
// with the level restart flagged (one seat). Life 10000, mana 1000 of 1000, 100 ticks of grace.
void respawn_seat(World& world, uint8_t seat);

// The Create Castle capacity of a castle level 0..7.
int32_t castle_capacity_of_level(int32_t level);

}  // namespace ruv::sim
