#pragma once
// The second game's doomsday pyramid (class 5, model 10, states 80..87): its construction, its
// turning toward the first seat, its sprites, the release of its shot lock and the sinking of the
// ground it rises from; and the doomsday machine that runs it every tick instead of the ordinary
// creature tick.
//
// Fields: f71 the sub-state (0 arrival, 1 rise, 2..11 the salvo cycle, 12..15 death), f26 its
// timer, f44 its flag word (kDoom* bits), f68 the chosen weapon 1..9, f69 the facing mode (0 track
// the seat, 1 hold f34, 2 pick a flank, 3 keep the heading), f46 the turn rate, f38 the shots left,
// f50 the angle step of summons, f52 the beam width, f36 the flame ring's angle, f146 the target
// seat id, f30 the heading, f34 the turn target, f63 the frame phase.
//
// World: level_flags[0] the doomsday switch, doomsday_counter the timer the HUD shows,
// volcano_flag the doomsday volcano, doom_ring_done, doom_sink_done and the beam records.
#include <cstdint>
#include <optional>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

inline constexpr uint8_t kPyramidModel = 10;
inline constexpr uint16_t kDoomSwallowed = 0x01;   // skip the attack (a swallow or the seat's rebound)
inline constexpr uint16_t kDoomChosen = 0x02;      // the next salvo is chosen
inline constexpr uint16_t kDoomSinking = 0x04;
inline constexpr uint16_t kDoomRing = 0x08;
inline constexpr uint16_t kDoomWaiting = 0x10;
inline constexpr uint16_t kDoomCountdown = 0x20;
inline constexpr uint16_t kDoomSeatNear = 0x40;
inline constexpr uint16_t kDoomSkipChoice = 0x80;

// ---- Construction, facing, sprites, terrain ----

// The pyramid at (x, y) on the ground, state 80, life 300000; none when the pool is full.
std::optional<uint16_t> spawn_pyramid(World& world, uint16_t x, uint16_t y, int16_t z);
// Grounds the pyramid and turns it toward its target (seat 0): snaps beside the seat's heading
// when it faces nearly the same way, else turns by at most f46 toward the mode's target.
void pyramid_face_target(World& world, uint16_t slot, const TickContext& context);
// The sprite with its frame count; sprites 343, 344 and 345 also set the timer to 5, 15 and 20.
void set_pyramid_sprite(World& world, uint16_t slot, uint16_t sprite);
// Drops the shot lock and alerts seat 0 (its danger timer := 100).
void pyramid_release_target(World& world, uint16_t slot);
// Lowers vertex (col, row) by one (above 200: to 200), raises its ceiling and retiles around it.
void sink_cell_for_pyramid(World& world, uint8_t col, uint8_t row);

// ---- The doomsday machine ----

// One tick of the pyramid.
void tick_doomsday_thing(World& world, uint16_t slot, const TickContext& context);
// Kills the level's creatures (but pyramids), crediting seat 0.
void kill_doom_chain_members(World& world, const TickContext& context);
// The live creatures of model 0 the pyramid's crowd rules count.
uint32_t doom_chain_predicate(const World& world);

// The salvo roll of sub-state 8 (the flag word's bit 0 clear): steps the pyramid's random word,
// adds the frame counter (kept to 16 bits), and picks a weapon 1..9 (0 when bit 7 asked to skip
// the choice, which clears it), writing the timer f26, the shot count f38 and the summons' angle
// step f50 as the roll does. `chain0` is the model-0 chain count, `chain25` the model-25 creatures
// not in state 200 and `crowd` doom_chain_predicate.
uint8_t choose_pyramid_salvo(World& world, uint16_t slot, uint32_t frame, uint32_t chain0, uint32_t chain25,
                             uint32_t crowd);

}  // namespace ruv::sim
