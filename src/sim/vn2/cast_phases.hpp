#pragma once
// Three spell phases of the second game's world tick: a seat's hand buttons and ring request
// turned into cast starts, the per-tick life of a duel tether (effect state 26), and the pass that
// re-prices CASTLE tokens and purges rival CASTLE tokens after castles changed.
#include <cstdint>

#include "sim/engine/tick.hpp"
#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// The seat's buttons for one tick: while `live` and the seat is alive, each hand's press (`fire0`,
// `fire1`) or, in command-word mode, its hold starts the cast of the hand's spell, and a ring
// request (the command-word pair) starts its spell with hand 0. With RUV_NO_MANIFESTATION_ORDER
// set the seat's held tokens also take their cast step here.
void cast_ring_command_word(World& world, uint8_t seat, bool live, bool fire0, bool fire1, const SeatCommands& controls,
                            const TickPose& pose);

// The cast step of every token the seat's book holds (class 15, its spell's model, state spell x 3),
// spells 0..25 in order.
void cast_held_vn2_tokens(World& world, uint8_t seat, const TickPose& pose);

// One tick of a duel tether: it ages (f26), runs out with its life, animates, and posts its f71
// on mail slot 4 to what it touches; a delivery ends it on the next tick.
void tick_duel_tether(World& world, uint16_t slot, const TickContext& context);

// Takes the castle-change lists (vn2_ladder_sync, vn2_spare_list) out of the world: re-prices the
// CASTLE token of every changed castle's owner, then, for castles that died at tier 0 or below,
// retires the owning rival's CASTLE token when level_flags[2] or RUV_VN2_PURGE_ANY_LEVEL asks.
void purge_castle_death_tokens(World& world);

}  // namespace ruv::sim
