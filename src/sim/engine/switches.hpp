#pragma once
// Level switches: class-11 entities that fire when a wizard flies into (or out of) their box, or
// when the level's creatures are cleared. Firing a switch key brings to life every level-table row
// bound to that key (dispatch_switch_items); after a press the switch re-arms over ten calls.
//
// Coordinates are compared as 16-bit differences read as signed, then their absolute value as an
// unsigned 16-bit number, against unsigned sums without overflow.
#include <cstdint>
#include <optional>
#include <span>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// A seat row handed to the re-arm by the walk: the seat and its position (the first game also
// carries the heading and two further words of its pose).
struct SwitchSeatRow {
  uint8_t seat = 0;
  SeatPoint point;
  uint16_t heading = 0;
  uint16_t word_a = 0;
  uint16_t word_b = 0;
};

// A class-11 entity of model `model`: state = model, f26 0, flag bit 0 set and bit 3 cleared,
// position (x, y, z) without a map-cell link, life at its maximum. None when the pool is full.
std::optional<uint16_t> spawn_class11_thing(World& world, uint8_t model, uint16_t x, uint16_t y, int16_t z);

// ---- First game ----

// Whether someone is inside (want true) or outside (want false) the switch's box: the point (box
// margin 119, or 121 in a second-game world unless RUV_NO_VN2_TRIGGER_UF), then the first-game
// rival wizards' boxes.
bool point_in_switch_box(const World& world, uint16_t sw, bool want, SeatPoint p);
// Whether the seat presses the switch now (sound 41 for the seat); a switch not pressed is put
// back on the ground. An inert switch (f63 & 7) is neither.
bool switch_pressed_by(World& world, uint8_t seat, uint16_t sw, SeatPoint p, bool want);
// The cleared-creatures switch: once the creature groups are empty, a countdown of 16 calls, then
// the switch fires (sound 41, its key, one-shot) and is hidden.
void fire_switch_rows(World& world, uint16_t sw, uint8_t mode, uint8_t group);

// ---- Second game ----

// The second game's box test (margin from sprite 44's extent, no height test), then the rival
// wizards' boxes unless RUV_NO_VN2_SWITCH_REARM_PLAYER_TABLE is "1".
bool vn2_point_in_switch_box(const World& world, uint16_t sw, bool want, uint16_t x, uint16_t y);
// Whether the seat presses the switch now; tested only every eighth visit (f63 & 7 = 0). `point`
// packs x in its low and y in its high 16 bits.
bool vn2_switch_pressed_by(World& world, uint8_t seat, uint16_t sw, bool want, uint32_t point);

// ---- Both games ----

// Fires switch key `fire`: marks the kind-7 stage rows of the key, recounts the census for key 0,
// rebuilds the free lists and the recycle list, and populates every live level-table row bound to
// the key (used up afterwards when one_shot). RUV_DIS_TRACE prints the rows.
void dispatch_switch_items(World& world, uint16_t fire, bool one_shot);

// The re-arm of a switch that has fired (f26 counting down to 0, armed at 0): second game with its
// seat rows, first game (`rearm_switch_polarity`) with its pose rows.
void rearm_switch(World& world, uint16_t sw, bool want, std::span<const SwitchSeatRow> rows);
void rearm_switch_polarity(World& world, uint16_t sw, std::span<const SwitchSeatRow> rows, bool want);

// The application's way to fire a switch key: its rows fire once.
void fire_level_switch(World& world, uint16_t key);

}  // namespace ruv::sim
