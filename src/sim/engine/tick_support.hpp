#pragma once
// Small routines around the tick's seat phases: lists made from the tick's inputs, iterator steps
// over the creature chains, the breathe category of the castle ladder, the count-down of a keyed
// table, row removal and a few seat and world queries. Lists come back in input order.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/switches.hpp"
#include "sim/engine/tick.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

struct SeatPoseRow {
  uint8_t seat = 0;
  TickPose pose;
  bool operator==(const SeatPoseRow&) const = default;
};

struct SeatPositionRow {
  uint8_t seat = 0;
  SeatPoint point;
  bool operator==(const SeatPositionRow&) const = default;
};

struct InputPositionRow {
  SeatPoint point;
  uint8_t seat = 0;
  bool live = false;  // the seat's scratch row is not marked dead
  bool operator==(const InputPositionRow&) const = default;
};

// A map coordinate in cells from a float row (teleport, respawn): fmod(v, 256) made non-negative,
// times 256, clamped to 0..65535 and truncated; 0 for an infinite or NaN value.
uint16_t float_cells_to_units(float cells);
// A height of such a row: z x 256 clamped to the 16-bit range; 0 for NaN.
int16_t teleport_row_height(float z);

// (seat, pose) per input.
std::vector<SeatPoseRow> pack_tick_input_rows(std::span<const TickInput> inputs);
// The same, except in a first-game world (unless RUV_NO_VN1_TRIGGER_WARP_POSE or
// RUV_NO_VN1_TELEPORT_MAIL_SEAT is set) a seat with a pending warp shows the warp's point; the
// request stays pending.
std::vector<SeatPoseRow> pack_tick_input_rows_b(const World& world, std::span<const TickInput> inputs);
// The context positions of the inputs whose scratch row is not marked dead.
std::vector<Position> collect_input_positions(const World& world, std::span<const TickInput> inputs);
// (seat, context position) per input.
std::vector<SeatPositionRow> collect_input_seat_positions(const World& world, std::span<const TickInput> inputs);
// (context position, seat, live) per input.
std::vector<InputPositionRow> pack_input_positions(const World& world, std::span<const TickInput> inputs);
// (seat, position) of the inputs whose seat is alive: its vaskel's, or its pose row's.
std::vector<SeatPositionRow> collect_live_input_poses(const World& world, std::span<const TickInput> inputs);
// The slot entity (the larger pinned slot) of each input whose seat has no vaskel there; every
// input's with RUV_NO_HUMAN_ON_WIZ_CHAIN, RUV_NO_HUMAN_RECORD_CLASS3 or RUV_NO_HUMAN_RECORD_MIRROR.
std::vector<uint16_t> collect_inputs_without_vaskel(const World& world, std::span<const TickInput> inputs);
// seat_wake_center of each input's seat around its pose's (x, y), the flag clear.
std::vector<std::pair<uint16_t, uint16_t>> collect_wake_centers(const World& world, std::span<const TickInput> inputs);

// The seat's second-game spellbook tokens of spells first..end-1 (at most 25) that are above 1
// and owned spell tokens.
std::vector<uint16_t> collect_seat_book_tokens(const World& world, uint8_t seat, uint8_t first, uint8_t end);
// The positive values that are owned spell tokens.
std::vector<int32_t> collect_owned_tokens(const World& world, std::span<const int32_t> values);

// An iterator over creature models: first..last, then one further model.
struct ModelCursor {
  uint32_t next = 0;   // the next model of the range to look at
  uint32_t last = 0;
  uint32_t extra = 0;  // the further model
  bool extra_done = false;
  uint32_t model = 0;  // the model found by the last step
};
// Advances to the next model below the number of chains whose chain holds an entity below its
// cursor; whether one was found.
bool next_nonempty_row(ModelCursor& cursor, const World& world);
// The same with the test on the chain's length alone.
bool next_nonempty_bucket(ModelCursor& cursor, const World& world);

// Which field of a castle-locked entity takes the castle's ladder value: 0 f26, 1 f2e, 2 f46,
// 3 none.
uint8_t thing_breathe_category(uint8_t class64, uint8_t model65);
// Every value above 0 decreases by 1; entries that held 1 or 0 are removed.
void countdown_map_values(SlotMap& map);
// Removes and returns the row at `index` (inside the list).
std::pair<uint16_t, uint8_t> remove_row_at(std::vector<std::pair<uint16_t, uint8_t>>& rows, size_t index);
// The wizard's first-game Create Castle token: a seat's ring token 16 (no further search), else a
// first-game rival's usable token, else the first usable castle token in the pool owned by the
// wizard. ok = usable: inside the pool, class 12, model 16, not hidden.
SeatSlot castle_token_of_wizard(const World& world, uint16_t wizard);
// The second game's one-shot switch: the first row's seat that presses it fires its key's items;
// it is hidden and the item-change flag set.
void fire_switch_if_pressed(World& world, uint16_t sw, bool want, std::span<const SeatPositionRow> rows);
// The level table back to its state as built.
void reset_level_table(World& world);

// The objective rows as the HUD's markers see them: the current row's index and, per row in order,
// its (kind, state) pair.
struct MarkerIds {
  uint64_t counter = 0;
  std::vector<std::pair<uint8_t, uint8_t>> rows;
};
MarkerIds collect_marker_ids(const World& world);

}  // namespace ruv::sim
