#pragma once
// First-game combat: collision boxes and the shot hit scan, effects and castles, shots and their
// launch data, mana balls, and the small services the rules share (slot seizure, smoke puffs,
// spell shots).
//
// An entity's box is centred on (x, y, z + f78) with half sizes f80 (x), f82 (y) and f84 (z). The
// half sizes are read as signed 16-bit values (unsigned with RUV_NO_VN1_AABB_SIGNED_EXTENTS set);
// f78 and z are always signed. x and y differences wrap at 65536 and count the short way round
// (0x8000 counts 32768). Every comparison is strict.
//
// Every constructor takes a fresh record from alloc_thing_slot and returns none when the pool has
// no slot left.
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// ---- Boxes and hit scans ----

// Whether the boxes of entities a and b overlap on x, then y, then z.
bool things_boxes_overlap(const World& world, uint16_t a, uint16_t b);

// Whether the point (packed x | y << 16 | z << 32, z signed), lifted by 100 to a wizard's middle,
// lies in the entity's box widened by 119 + 2 x MovementVerb on x and y and by 100 on z.
bool thing_box_contains_point(const World& world, uint16_t slot, uint64_t point);

// The map cells (row * 256 + column) of the offsets around the base cell, in list order; both axes
// wrap.
std::vector<uint32_t> collect_cell_indices(const std::vector<RingOffset>& offsets, uint8_t column, uint8_t row);

// The cells a scan of radius r around (x, y) visits, in visiting order: the search grid's rings
// 0..r around the nearest cell corner in the first game (or while a capture is bound), else the
// (2r + 1)^2 square around the cell, row by row.
std::vector<uint32_t> cells_around(const World& world, uint16_t x, uint16_t y, int32_t r, bool capture_bound);

// What a shot ran into: an entity, a seat whose position is held in its record, or nothing.
struct ShotHit {
  enum class Kind : uint8_t { None, Thing, Seat };
  Kind kind = Kind::None;
  uint16_t index = 0;  // entity slot or seat number
  bool operator==(const ShotHit&) const = default;
};

// The first thing the shot's box meets, walking the map cells around it in order and testing the
// seat held at its record where the rules say.
ShotHit scan_shot_hits(const World& world, uint16_t shot, const TickContext& context);

// ---- Shared services ----

// Whether the entity just allocated is the caller's own slot. Then (first game, fix on) it is
// parked at the map origin, linked into cell 0, and the caller must take values from it.
bool self_seize_check(World& world, uint16_t made, uint16_t caller);

// One tick of a rising smoke puff (effect states 13 and 14); fading for state 14.
void tick_smoke_puff(World& world, uint16_t puff, bool fading);

// The shot of a rival's attack spell (models 1, 2, 4, 5, 7, 11, 17; none for any other).
std::optional<uint16_t> spawn_spell_shot(World& world, uint8_t model, uint16_t x, uint16_t y, int16_t z);

// ---- Effects and castles ----

// An effect (class 10) of the model at the point; the model decides its state, life, value, box
// and whether it is linked into its map cell. Unlisted models make nothing.
std::optional<uint16_t> spawn_effect_thing(World& world, uint8_t model, uint16_t x, uint16_t y, int16_t z);

// A castle (class 3, model 2) on the even cell nearest the point, at the ground height there.
std::optional<uint16_t> spawn_castle(World& world, uint16_t x, uint16_t y);

// ---- Shots ----

// A shot (class 9) of the model and state at the point, flying at `speed` for `life` ticks, with
// the parameter row and sprite; linked into its map cell, not hittable.
std::optional<uint16_t> spawn_shot(World& world, uint8_t model, uint8_t state, uint16_t x, uint16_t y, int16_t z,
                                   int16_t speed, uint32_t life, uint8_t params_row, uint16_t sprite);

// What aim_shot_at stamps on a fresh shot.
struct ShotAim {
  uint16_t owner = 0;
  uint8_t hit_class = 0xFF;
  uint8_t hit_model = 0xFF;
  uint16_t target = 0;
  uint16_t tx = 0;
  uint16_t ty = 0;
  int16_t tz = 0;
  uint16_t strength = 0;
  uint8_t payload_model = 0;
  int16_t lift = 0;
};
// Points the shot at the aim point, stamps owner, filters, target, strength and payload, then lifts
// it.
void aim_shot_at(World& world, uint16_t shot, const ShotAim& aim);

// Stamps the shot's destination for the first-game spell (0..23): its range along heading and
// pitch, or 4096 units ahead on the ground; nothing for the other spells.
void set_shot_destination(World& world, uint16_t shot, uint16_t x, uint16_t y, int16_t z, uint16_t heading,
                          uint16_t pitch, uint8_t spell);

// The Wall of Fire shot (model 16, state 17).
std::optional<uint16_t> spawn_wall_of_fire_shot(World& world, uint16_t x, uint16_t y, int16_t z);

// How many bolts the wizard's castle allows of `wanted`: none with RUV_NO_VN1_UNDEAD_BOLT_44 set.
std::optional<uint32_t> castle_bolt_allowance(const World& world, uint8_t wizard, uint32_t wanted);

// A seat's wizard tag, or a live-range entity of class 3.
bool is_wizard_identity(const World& world, uint16_t id);

// The aim packed as owner | target << 16 | hit_class << 32 | hit_model << 40 | box_hz << 48, taken
// from the new entity when it seized the caller's own slot; else `packed` unchanged.
uint64_t keep_aim_after_seize(World& world, uint16_t made, uint16_t caller, uint64_t packed);

// ---- Mana balls ----

// A ball of 512 mana at the point, linked into its map cell.
std::optional<uint16_t> spawn_mana_ball(World& world, uint16_t x, uint16_t y, int16_t z);

// The ball's size tier (0..7) of a mana amount.
uint8_t mana_ball_tier(int32_t mana);

// Sets the ball's sprite and box from its mana and its holder's colour.
void refresh_mana_ball(World& world, uint16_t ball);

// An entity holding mana leaves it as a ball hopping away from it; its holder is cleared.
void drop_thing_mana(World& world, uint16_t slot);

}  // namespace ruv::sim
