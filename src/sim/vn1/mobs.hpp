#pragma once
// First-game creatures (class 5): their parameter and spawn tables, the constructors of creatures,
// wizard things and scenery, the step and turn of a moving creature with the terrain queries it
// asks, and the per-tick dispatcher of a creature's states.
//
// A creature's state byte is model * 6 + phase (0 idle, 1 roaming, 2 engaged, 3 following, 4 dying,
// 5 corpse); state 120 is a body segment tethered to the link before it.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/engine/sound.hpp"
#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// ---- Tables ----

// How a parameter row moves, flies and thinks (creatures and shots share the rows).
struct CreatureParamsVn1 {
  uint32_t terrain_mask = 0;  // terrain classes the row may step onto
  int16_t row = 0;
  int16_t turn_rate = 0;
  int16_t w4 = 0;
  int16_t pitch_turn_rate = 0;
  int16_t w6 = 0;
  int16_t clearance = 0;  // above this height over the ground a mover sinks by the full descent
  int16_t floor = 0;      // lowest height over the ground
  int16_t descent = 0;    // height change per step while above the floor
  int16_t max_slope = 0;  // cells at this slope or steeper are refused
  int16_t w11 = 0;
  int16_t w12 = 0;
  int16_t think_period = 0;  // behaviours act when frame_counter is a multiple of it
  int16_t scan_range = 0;
  int16_t scan_half_angle = 0;
};

inline constexpr size_t kVn1ParamsRows = 30;
// Row `row` of the table; a row outside it aborts.
const CreatureParamsVn1& vn1_creature_params(uint8_t row);

// What a new creature of a model starts with (models 1..16; 3 and 6 are made as segmented
// creatures).
struct CreatureSpawnVn1 {
  uint32_t life = 0;
  uint8_t first_state = 0;
  uint8_t params_row = 0;
  int16_t speed = 0;
  int16_t cruise_speed = 0;
  int16_t speed_bonus = 0;
  int16_t strength = 0;
};
// Row of a model 0..16 (model 0's row is all zero).
const CreatureSpawnVn1& vn1_creature_spawn_row(uint16_t model);

// The terrain-class bit of each tile 0..34; tiles above 34 map to 0x800000.
uint32_t terrain_type_mask(uint8_t tile);

// ---- Constructors (level population and rules) ----

// The first game's creature models.
enum Vn1Model : uint8_t {
  kDragon = 0, kVulture = 1, kBee = 2, kWorm = 3, kArcher = 4, kCrab = 5, kKraken = 6, kTroll = 7, kGriffon = 8,
  kSkeleton = 9, kEmu = 10, kGenie = 11, kBuilder = 12, kTownie = 13, kTrader = 14, kModel15 = 15, kWyvern = 16,
};

// Sprite and box as set_vn1_sprite gives them, with a frame count of 1.
void set_single_frame_sprite(World& world, uint16_t slot, uint16_t sprite);

// A creature of the model 0..16 at the point; models 0, 3 and 6 are segmented. None above 16 or
// when the pool is full.
std::optional<uint16_t> spawn_vn1_creature(World& world, uint16_t model, uint16_t x, uint16_t y, int16_t z);

// A Dragon (0), Worm (3) or Kraken (6): a head and a chain of 16 (Kraken 2) tethered segments; a
// full pool shortens the chain. The Dragon and the Kraken want 16 free slots to start.
std::optional<uint16_t> spawn_vn1_segmented_creature(World& world, uint16_t model, uint16_t x, uint16_t y, int16_t z);

// A wizard's class-3 thing: vaskel (0), wizard (1), castle (2) or balloon (3); none above 3.
std::optional<uint16_t> spawn_vn1_wizard_thing(World& world, uint16_t model, uint16_t x, uint16_t y, int16_t z);

// Scenery (class 2) of the model 0..5 (0 a tree, scattered around the point); none above 5.
std::optional<uint16_t> spawn_vn1_scenery(World& world, uint16_t model, uint16_t x, uint16_t y, int16_t z);

// ---- Movement and terrain queries ----

// One step along the heading (or one of three fallback headings) and one turn toward aim_heading;
// a creature boxed in on every try gets life -1.
void steer_toward(World& world, uint16_t slot);

// The signed turn of at most `limit` that takes heading a toward b.
int16_t turn_toward_angle(uint16_t a, uint16_t b, int16_t limit);

// The slope of the cell of (x, y): the larger height difference across it.
int32_t terrain_cell_slope(std::span<const uint8_t> height, uint16_t x, uint16_t y);
// The same over the neighbourhood of the cell's diagonal corners.
int32_t terrain_diagonal_slope(std::span<const uint8_t> height, uint16_t x, uint16_t y);
// The height range under a footprint of w columns and h rows around the cell of (x, y).
int32_t terrain_footprint_max(std::span<const uint8_t> height, uint16_t x, uint16_t y, uint8_t w, uint8_t h);
// The terrain-class bit of the tile of the cell of (x, y).
uint32_t terrain_type_mask_at(std::span<const uint8_t> type, uint16_t x, uint16_t y);

struct ProbePoint {
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  bool operator==(const ProbePoint&) const = default;
};
struct SightResult {
  bool clear = false;
  ProbePoint point;
  bool operator==(const SightResult&) const = default;
};
// The two-leg probe from a toward b over blocked cells (tile 8, or covered cells of a cave).
SightResult terrain_line_of_sight(const TerrainPlanes& planes, ProbePoint a, ProbePoint b);

// ---- The creature tick ----

// One tick of a first-game creature entity.
void tick_vn1_creature(World& world, uint16_t slot, const TickContext& context);

// The "wanted" alert against the wizard owning `id`.
void alert_wizard_of(World& world, uint16_t id, CallSite site = CallSite::current());

// Turns the entity's leader onto target t with the caller's state base; with kin set only a leader
// of the entity's own model.
void rouse_leader(World& world, uint16_t slot, uint8_t base, uint16_t target, bool kin);

// A creature's reaction to a hit in the phase it was in.
void react_to_hit(World& world, uint16_t slot, uint8_t model, uint8_t phase, const TickContext& context);

// A creature leaving its engaged phase: its cruising speed, resting sprite and filters back.
void calm_vn1_creature(World& world, uint16_t slot, uint8_t model);

}  // namespace ruv::sim
