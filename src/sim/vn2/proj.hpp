#pragma once
// Second-game shots: the shot-kind table, the constructors that make class-9 shots, the aiming of a
// new shot, the creature attack family, and the small shared rules of launches and mail routing.
//
// A shot is a class-9 entity with flag bit 29; its model is its shot kind. An aim target id names a
// seat when it equals a seat's player id (human_tag), otherwise an entity by its slot.
#include <cstdint>
#include <optional>

#include "sim/engine/arith.hpp"
#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

inline constexpr uint32_t kEntVn2Shot = 1u << 29;

// One row of the shot-kind table.
struct Vn2ShotKind {
  uint32_t life = 0;
  int16_t speed = 384;
  uint8_t state = 0;
  uint8_t type_row = 0;
  uint16_t sprite = 0;
};

// The row of a shot kind; none for the kinds without one (6, 11, 13..16, 18..21, 27) and above 30.
std::optional<Vn2ShotKind> vn2_shot_kind(uint8_t kind);

// A shot of the kind at (x, y, z) from its table row; none for a refused kind or a full pool.
std::optional<uint16_t> spawn_vn2_shot(World& world, uint8_t kind, uint16_t x, uint16_t y, int16_t z);

// The fixed-kind constructors: the table row with frames89 1 (left as allocated with
// RUV_NO_VN2_FRAMES89 set). Kind 26 is kind 3 turned into model 26, state 27, sprite 320.
std::optional<uint16_t> spawn_shot_kind0(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_shot_kind3(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_shot_kind9(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_shot_kind26(World& world, uint16_t x, uint16_t y, int16_t z);

// The archers' arrow (model 13, state 13, sprite 195 with its own extents rule).
std::optional<uint16_t> spawn_vn2_arrow(World& world, uint16_t x, uint16_t y, int16_t z);

// Owner, heading, pitch, inherited target and target filter of a new shot fired by `source` at the
// target point; `source_z` is the height the pitch is measured from.
void orient_shot(World& world, uint16_t shot, uint16_t source, uint16_t target, Position point, int16_t source_z);
// orient_shot from the source's own z.
void aim_shot_at_target(World& world, uint16_t shot, uint16_t source, uint16_t target, Position point);

// The creature attack family: resolve the target, fire, orient, and set the seat's danger timer
// when the target is a seat. False when the target is gone or nothing could be made.
bool fire_fan_shots(World& world, uint16_t attacker, uint16_t target, const TickContext& context);
bool fire_creature_bolt(World& world, uint16_t attacker, uint16_t target, const TickContext& context);
bool fire_arrow_at(World& world, uint16_t attacker, uint16_t target, const TickContext& context);
bool fire_creature_shot_b(World& world, uint16_t attacker, uint16_t target, const TickContext& context);
bool fire_creature_shot_c(World& world, uint16_t attacker, uint16_t target, const TickContext& context);
bool fire_heavy_shot(World& world, uint16_t attacker, uint16_t target, const TickContext& context);

// The melee strike: mail of the attacker's f44 to the target when it lies within `reach` (or
// exactly at the attacker).
bool target_within_3d_range(World& world, uint16_t attacker, uint16_t target, const TickContext& context,
                            uint32_t reach);
bool target_within_1024(World& world, uint16_t attacker, uint16_t target, const TickContext& context);
bool target_within_1536(World& world, uint16_t attacker, uint16_t target, const TickContext& context);

// One merged posting to a player (the seat, or its vaskel while the seat is on its tile record) or
// to the entity the id names.
void post_seat_or_castle_mail(World& world, uint16_t target, int32_t amount, uint16_t source);
// The danger timer of the seat with that player id := 100 (no seat: nothing).
void set_seat_alert_timer(World& world, uint16_t player_id);

// The launch word of a spell (low 16 bits offset, third byte mode, bit 24 grounded launch).
uint32_t vn2_launch_axis_flags(uint8_t spell, uint8_t flag_a, uint8_t flag_b);
// Whether a spawner writes the spell's damage into a new shot's f44.
bool band_2a_present(uint8_t spell);

}  // namespace ruv::sim
