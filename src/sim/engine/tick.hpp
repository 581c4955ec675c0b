#pragma once
// The world tick: world_tick_core advances one World by one tick (1/24 s) over the tick's inputs,
// one per seat that takes part, in a fixed order of phases (tick top, tick head, awake pass, the
// walk over the entity pool, post-walk seats, mail drains, tick tail, tick end). The order is
// behaviour: replays, netplay lockstep and conformance all depend on it.
//
// world_tick (sim/session_world.hpp) is its only caller outside tests: it builds the inputs from
// the session's seat entries, runs the core and publishes the seats' poses afterwards.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <string_view>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"
#include "sim/fn_ref.hpp"
#include "sim/seat_drive.hpp"

namespace ruv::sim {

// The seat's pose as the tick sees it (also the row type of vn1_cast_pose's first words).
struct TickPose {
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  uint16_t yaw = 0;  // 0..2047
  uint16_t aim_pitch = 0;
  int16_t act_speed = 0;
  bool operator==(const TickPose&) const = default;
};

// One seat's input to a tick. The session's seat drive is the input's controller; a seat without
// live controls has none.
struct TickInput {
  SeatDrive* controller = nullptr;
  TickPose pose;
  TickContext context;
  uint8_t seat = 0;
  SeatCommands buttons;
  uint8_t fire_left_edge = 0;
  uint8_t fire_right_edge = 0;
  uint8_t seat_state = 0;  // 0 alive, 1 dying, 2 dead, at the casting pass
  uint8_t alive = 0;       // state 0 and, in the second game, not asking to die
  uint8_t was_alive = 0;
  uint8_t dead = 0;
  uint8_t pinned = 0;          // 1: the seat's lane requests are cleared at the tick end
  uint8_t controller_present = 0;
  uint8_t pose_override = 0;   // the scratch row keeps the input's pose this tick
  uint8_t hurl_pose_done = 0;  // the hurl and flood walk poses were applied this tick
  uint8_t flood_pose_done = 0;
};

// An observer of the tick, for tests and tools. `phase` hears each phase's label (and the walk's
// per-slot labels) once the phase has run; `step`, when set, replaces every thing's own step and
// hears the slot and the name of the handler the dispatch chose. Either may be null.
struct TickObserver {
  const FnRef<void(std::string_view)>* phase = nullptr;
  const FnRef<void(World&, uint16_t, std::string_view)>* step = nullptr;
};

// One tick. `observer` may be null.
void world_tick_core(World& world, std::span<TickInput> inputs, const TickObserver* observer = nullptr);

// The cave drip's cell near (x, y) ahead of heading h, from the two random steps r1, r2 (each
// already reduced mod 20): none when no candidate cell is open ground (tile 0, not covered).
struct DripCell {
  uint8_t column = 0;
  uint8_t row = 0;
  bool operator==(const DripCell&) const = default;
};
std::optional<DripCell> cave_drip_cell(const TerrainPlanes& planes, uint16_t x, uint16_t y, uint16_t heading,
                                       uint32_t r1, uint32_t r2);

// The cave drip's two draws: the world word stepped twice as one multiplication; r1 is the first
// step mod 20, r2 the second mod 20.
std::pair<uint32_t, uint32_t> draw_cave_drip(uint32_t& rand);

// The level-end countdown's next value (second game), without its sounds and speech.
uint8_t next_level_end_countdown(uint8_t value);

}  // namespace ruv::sim
