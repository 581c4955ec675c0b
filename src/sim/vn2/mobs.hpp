#pragma once
// Second-game creatures (class 5 of a vn2 world): the constant type table, the sprite a creature
// shows, and the movement step with its probes, turn and grounding.
//
// A creature type row is selected by the entity's type_row byte; rows 59..106 (and their copy at
// 108..155) are the 48 creature types, rows 0..58 the sprite lists of the classes and models.
#include <array>
#include <cstdint>
#include <optional>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// ---- Type table ----

inline constexpr size_t kVn2MobTypeRows = 157;
using MobTypeRow = std::array<int16_t, 18>;

// Word indices of a creature type row.
enum MobTypeWord : uint8_t {
  kMobPassLow = 0,       // pass mask, low half
  kMobPassHigh = 1,      // pass mask, high half
  kMobTypeNumber = 2,
  kMobTurnRate = 3,
  kMobMinTurnRate = 4,
  kMobPitchRate = 5,
  kMobHeightCeiling = 7,
  kMobClearance = 8,
  kMobFallStep = 9,
  kMobSlopeLimit = 10,
  kMobSecondPitchLimit = 11,
  kMobThinkPeriod = 13,
  kMobScanRadius = 14,
  kMobScanCone = 15,
  kMobTypeFlags = 16,
};

// Type flag bits (word 16).
inline constexpr int16_t kMobDiesBoxedIn = 0x1;
inline constexpr int16_t kMobNoStageWander = 0x2;
inline constexpr int16_t kMobNoKin = 0x4;
inline constexpr int16_t kMobChaseInPhase6 = 0x8;

// Row `row` of the table; a row above 156 aborts.
const MobTypeRow& vn2_mob_type_row(uint8_t row);
// The pass mask of a row: one bit per terrain class the creature may enter.
uint32_t vn2_mob_pass_mask(const MobTypeRow& row);
// The mask of a tile id: every bit but the tile's terrain class (tiles 13 and 14: all bits).
uint32_t tile_pass_mask(uint8_t tile);

// ---- Entity flag bits of the movement step ----

inline constexpr uint32_t kEntSkipStep = 1u << 26;
inline constexpr uint32_t kEntStepBlocked = 1u << 27;

// ---- Sprite ----

// The size pair (width, height) of a sprite id: the world's sprite size table where it covers the
// id, else the extent pair of the world's model table (0, 0 beyond both).
SpriteExtent vn2_sprite_size(const BakedTables& tables, uint16_t sprite);
// The frame count of a sprite id (1 above 346).
uint8_t vn2_sprite_frames(uint16_t sprite);
// Shows the sprite: type86, frame 0, the frame count, and the half sizes from the world's table
// (else the built-in rows; an id beyond both aborts).
void set_vn2_sprite(World& world, uint16_t slot, uint16_t sprite);

// ---- Movement ----

// Outcomes of advance_vn2_mob.
enum class MobStep : uint8_t { within_cell = 1, new_cell = 2, turned_aside = 3, stuck = 4 };

// One movement step: the step probe along f30, then the three fallback headings; a creature boxed
// in dies when its type says so or it stands on tile 0.
MobStep advance_vn2_mob(World& world, uint16_t slot);
// Moves to (x, y, z) and turns f30 toward f34 by at most turn_rate; returns the new heading.
uint16_t vn2_mob_turn_step(World& world, uint16_t slot, uint16_t x, uint16_t y, int16_t z, int16_t turn_rate);
// Sets z from the terrain, the clearance and the fall step of the creature's row.
void ground_vn2_mob(World& world, uint16_t slot);
// True when a cell under the creature's front edge, walked from (x, y) along f30, is barred.
bool probe_vn2_mob_footprint(const World& world, uint16_t slot, uint16_t x, uint16_t y);

struct MobStepProbe {
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  bool blocked = false;
  bool operator==(const MobStepProbe&) const = default;
};
// The next position from f126 and f30, grounded, and whether the step is barred (tested only when
// it leaves the cell, or always with force).
MobStepProbe probe_vn2_mob_step(const World& world, uint16_t slot, bool force);

// Random change of f34 for a wandering creature (two random steps).
void jitter_vn2_wander_heading(World& world, uint16_t slot);
// Sound 46 at the creature with a chance of one in k (k = 0 aborts).
void chance_thing_sound(World& world, uint16_t slot, uint32_t k);

}  // namespace ruv::sim

namespace ruv::sim {

// ---- Constructors ----

// A creature of the model at (x, y, z), with the model's starting state, life, speeds, type row,
// sprite and extents, its sequence number in f63 and its staggered awake timer. None when the pool
// is exhausted, for model 2 at night, for model 0 with fewer than 16 free slots and for a model 9
// whose spot is barred. Models 0 and 3 get their 16-segment tail.
std::optional<uint16_t> spawn_vn2_mob_m0(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_mob_m1(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_mob_m2(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_mob_m3(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_mob_m4(World& world, uint16_t x, uint16_t y, int16_t z);
// z is the ground height at (x, y).
std::optional<uint16_t> spawn_vn2_mob_m9(World& world, uint16_t x, uint16_t y);
std::optional<uint16_t> spawn_vn2_mob_m12(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_mob_m13(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_mob_m14(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_mob_m15(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_mob_m16(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_mob_m17(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_mob_m18(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_mob_m19(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_mob_m20(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_mob_m21(World& world, uint16_t x, uint16_t y, int16_t z);
// z is always 8192.
std::optional<uint16_t> spawn_vn2_mob_m23(World& world, uint16_t x, uint16_t y);
std::optional<uint16_t> spawn_vn2_mob_m24(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_mob_m25(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_mob_m26(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_mob_m28(World& world, uint16_t x, uint16_t y, int16_t z);

// The constructor of the model (z ignored by models 9 and 23); a model without one of these
// constructors (5..8, 10, 11, 22, 27 and above 28) aborts.
std::optional<uint16_t> spawn_vn2_mob(World& world, uint8_t model, uint16_t x, uint16_t y, int16_t z);
bool vn2_mob_has_constructor(uint8_t model);

// Appends the 16 tail segments (state 232) after the head: narrow for model 0, wide for model 3.
// A full pool ends the tail early.
void spawn_vn2_tail(World& world, uint16_t head, uint16_t x, uint16_t y, int16_t z, bool wide);

}  // namespace ruv::sim
