#pragma once
// The seat setters that write both copies of a seat value (record and vaskel), banishment, and the
// small per-seat phases the tick, the session and the application call.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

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

// The second game's income step of a living seat: the pending income is added (mana kept between
// 0 and the capacity), and the next income is set from the capacity, larger at a castle or shrine.
void apply_seat_mana_income(World& world, uint8_t seat, bool at_castle, bool at_shrine);

}  // namespace ruv::sim
