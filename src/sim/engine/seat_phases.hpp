#pragma once
// The seat setters that write both copies of a seat value (record and vaskel), banishment, and the
// small per-seat phases the tick, the session and the application call.
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <string_view>
#include <vector>

#include "sim/engine/tick.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// The record's shield byte and, wide, the vaskel's flag bit 20.
void set_seat_shield(World& world, uint8_t seat, uint8_t on);
// The record's timer word and, wide, the vaskel's f26 (low 16 bits).
void set_seat_timer_word(World& world, uint8_t seat, int32_t value);
// The world's ghost option; the vaskel's invisibility bit is rewritten to follow it.
void set_ghost_option(World& world, uint8_t seat, uint8_t on);
// Seat 0's record pushed into its vaskel (life, mana, state, flags, killer, timer, cast hand).
void push_human_record_to_vaskel(World& world);

// Marks the seat banished and posts "<name> has been banished from the realm.".
void banish_message(World& world, uint8_t seat);
// banish_message once, for an existing, unbanished seat of a world with more than one seat.
void banish_seat(World& world, uint8_t seat);

// Creatures release targets held on human seats.
void broll_bucket_walk(World& world);
// The first game's Shield upkeep for the seat's Shield token: the price on the first tick, the
// shield flag while the token's f26 counts down.
void adjust_seat_mana(World& world, uint8_t seat, uint16_t shield_token);
// The dead seat's corpse at (x, y) on the terrain, 256 higher without a live killer.
void place_seat_corpse(World& world, uint8_t seat, uint16_t x, uint16_t y);
// Whether the first game's jar poll lets the seat's wizard through.
bool seat_jar_poll(const World& world, uint8_t seat);
// The seat's hands from its owned ring slots in the default order.
void pick_default_ring_spells(std::vector<SeatRecord>& records, uint8_t seat);

// One tick of a one-seat world for the headless tools: seat 0's input with the pose and commands,
// no controller, its lane pinned; then seat 0's record is synchronised with its vaskel.
void tick_world_single_seat(World& world, const TickPose& pose, const SeatCommands& buttons);

// The dev_spells grant mode. Switching it off takes back every spell the mode granted (and empties
// a hand holding one); spells got otherwise stay.
void set_spell_grant_mode(World& world, uint8_t seat, uint8_t on);

// One stage checkpoint of a second-game level.
struct LevelCheckpoint {
  int16_t index = 0;
  int16_t x = 0;   // cells
  int8_t stage = 0;  // objective kind 0..9; negative: no objective
  int16_t y = 0;
  bool operator==(const LevelCheckpoint&) const = default;
};

// The level's objective rows from its checkpoints (restarting the objective state), each bound to
// the highest-slot entity whose level-table row matches a destroy or kill row's key.
void install_level_items(World& world, std::span<const LevelCheckpoint> checkpoints);

// The second game's income step of a living seat: the pending income is added (mana kept between
// 0 and the capacity), and the next income is set from the capacity, larger at a castle or shrine.
void apply_seat_mana_income(World& world, uint8_t seat, bool at_castle, bool at_shrine);

// The first game's castle and shrine probe for the seat at the context seat's scratch position:
// (at its own castle, at a shrine).
std::pair<bool, bool> regen_seat_mana(const World& world, uint8_t seat, uint8_t context_seat);

// A shrine's step (scenery in state 6): live rival wizards touching it get flag bit 12, living
// seats whose context position lies in it get their shrine latch; then it sits on the ground.
void tick_scenery_state6(World& world, uint16_t shrine, std::span<const TickInput> inputs);

}  // namespace ruv::sim
