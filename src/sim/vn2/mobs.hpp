#pragma once
// Second-game creatures (class 5 of a vn2 world): the constant type table, the sprite a creature
// shows, and the movement step with its probes, turn and grounding.
//
// A creature type row is selected by the entity's type_row byte; rows 59..106 (and their copy at
// 108..155) are the 48 creature types, rows 0..58 the sprite lists of the classes and models.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/tick_context.hpp"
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
// A word of the entity's type row, 0 for a type byte past the table (shots may be owned by things
// other than creatures).
int32_t vn2_type_word_or_zero(const Entity& e, MobTypeWord word);
// The pass mask of a row: one bit per terrain class the creature may enter.
uint32_t vn2_mob_pass_mask(const MobTypeRow& row);
// The mask of a tile id: every bit but the tile's terrain class (tiles 13 and 14: all bits).
uint32_t tile_pass_mask(uint8_t tile);

// ---- Entity flag bits of the movement step ----

inline constexpr uint32_t kEntSkipStep = 1u << 26;
inline constexpr uint32_t kEntStepBlocked = 1u << 27;
// A corpse that leaves no puff.
inline constexpr uint32_t kEntNoPuff = 1u << 28;

// ---- Sprite ----

// The size pair (width, height) of a sprite id: the world's sprite size table where it covers the
// id, else the extent pair of the world's model table (0, 0 beyond both).
SpriteExtent vn2_sprite_size(const BakedTables& tables, uint16_t sprite);
// The frame count of a sprite id (1 above 346).
uint8_t vn2_sprite_frames(uint16_t sprite);
// Shows the sprite: type86, frame 0, the frame count, and the half sizes from the world's table
// (else the built-in rows). An id beyond both gets half sizes 0 rather than stopping the program:
// callers pass ids derived from entity fields (a scenery thing's type86 + 4), which a restored
// snapshot may carry out of range.
void set_vn2_sprite(World& world, uint16_t slot, uint16_t sprite);
// The same, with the half sizes (f78, f80, f82, f84) from the fallback when the world's sprite
// size table does not cover the id.
void set_effect_sprite(World& world, uint16_t slot, uint16_t sprite, std::array<uint16_t, 4> fallback);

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

namespace ruv::sim {

// ---- Seats and targets ----

// The seat whose player id is `id` (the first in seat order), none for an entity index.
std::optional<uint8_t> vn2_seat_of_id(const World& world, uint16_t id);

// A seat id: that seat's position; any other id inside the pool: the entity's position, live or
// not; an id beyond the pool: none.
std::optional<Position> thing_or_seat_position(const World& world, const TickContext& context, uint16_t id);
// A seat id: none when its thing is dead, else its position. An entity id: none for 0, beyond the
// pool, a free slot, a dead or finished entity; else its x and y (z 0).
std::optional<Position> live_target_position(const World& world, const TickContext& context, uint16_t id);
// The same test with the entity's height, and slot 0 tested like any other: a seat whose thing is
// not dead, or an entity that is not free, dead or hidden.
std::optional<Position> live_target_point(const World& world, const TickContext& context, uint16_t id);

// The seat filters of the scans.
bool seat_hidden_from_scan(const World& world, const TickContext& context, uint8_t seat);
bool class3_seat_scan_pred(const World& world, const TickContext& context, uint8_t seat);
bool m27_seat_scan_pred(const World& world, uint8_t seat);

// The nearest wizard-side target inside the creature's scan radius and cone (seats, then the
// wizard chain, or the class 3 roster), first met on ties.
std::optional<uint16_t> scan_vn2_mob_targets(const World& world, uint16_t slot, const TickContext& context);
std::optional<uint16_t> scan_vn2_wizard_targets(const World& world, uint16_t slot, const TickContext& context);
// The nearest creature of the same model's bucket in the cone (ahead, or behind the creature),
// skipping itself and creatures that already follow a kin.
std::optional<uint16_t> find_vn2_kin_in_cone(const World& world, uint16_t slot, bool behind);

// ---- Shared phases ----

// The attack routine a chase runs on a think tick within the scan radius; true when it attacked
// (the model 2 lunge backs off then).
using Vn2Attack = bool (*)(World& world, uint16_t slot, uint16_t target, const TickContext& context);

enum class DamageIntake : uint8_t { none = 0, hit = 1, dead = 2 };
DamageIntake apply_chain_damage_mail(World& world, uint16_t slot);
// The damage mail of a creature that turns on whoever hurt it: true when it died (its state is then
// `dying`); a hit makes the attacker its target (f146).
bool take_damage_or_turn(World& world, uint16_t slot, uint8_t dying);

void vn2_mob_idle_phase(World& world, uint16_t slot, uint8_t base);
void vn2_mob_wander_phase(World& world, uint16_t slot, uint8_t base, const TickContext& context);
// Returns what the attack routine returned (false when it did not run).
bool vn2_mob_chase_phase(World& world, uint16_t slot, uint8_t base, const TickContext& context, Vn2Attack attack);
void vn2_mob_follow_phase(World& world, uint16_t slot, uint8_t base);
void vn2_mob_flee_phase(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void vn2_m1_flee_phase(World& world, uint16_t slot, const TickContext& context);
void vn2_mob_dying_phase(World& world, uint16_t slot, uint8_t base);
void vn2_mob_corpse_phase(World& world, uint16_t slot);
void vn2_summon_phase(World& world, uint16_t slot, const TickContext& context);
bool ally_target_ok(World& world, uint16_t slot, uint16_t id);

// The awake timer of one entity: counts down while awake, else wakes within 6144 of a wake point.
void vn2_wake_countdown(World& world, uint16_t slot, uint8_t effect_rule, uint8_t veto,
                        std::span<const std::pair<uint16_t, uint16_t>> wake_points);
// The creatures of model buckets 0..28 in bucket order (an index listed twice is visited twice).
std::vector<uint16_t> collect_awake_order(const World& world);
// The wake countdowns of one tick: creatures in roster order, then effects of models 39, 40, 57.
void vn2_awake_pass(World& world, const TickContext& context, std::span<const std::pair<uint16_t, uint16_t>> wake_points);

// ---- Alliance, anti-stacking and small effects ----

// Converts the struck creature's kin within `radius` cells into the caster's allies for the lease
// `duration` (1..32767).
void rouse_kin_of(World& world, uint16_t struck, uint16_t caster, uint8_t radius, int32_t duration);
// One tick of the alliance effect (class 10, state 81): the conversion, then done.
void settle_vn2_corpse(World& world, uint16_t slot);
// One tick of the death puff (class 10, state 1): its sound and the bursts of its ring.
void tick_vn2_mob_frame(World& world, uint16_t slot);
// Turns f34 away from the first creature of the model's bucket, of another owner, within f80.
void find_bucket_overlap(World& world, uint16_t slot, bool span_rule);
void find_bucket_overlap_by_rule(World& world, uint16_t slot);
// Whether the entity's box overlaps a castle painter's (class 10, model 42) of the paint chain.
bool nearest_effect_kind42(const World& world, uint16_t slot);

std::optional<uint16_t> spawn_vn2_effect_kind0(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_effect_kind1(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_effect_kind2(World& world, uint16_t x, uint16_t y, int16_t z);
// Makes the allocated slot the impact flash (class 10, model 26) at the point; nothing without a slot.
void init_vn2_impact_effect(World& world, std::optional<uint16_t> slot, uint8_t f71, uint16_t f44, uint16_t x,
                            uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_scenery_sub0(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_scenery_sub1(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_vn2_scenery_sub2(World& world, uint16_t x, uint16_t y, int16_t z);
// One tick of a burst (class 10, state 0); true when it painted or dug the ground.
bool tick_vn2_fire(World& world, uint16_t slot, const TickContext& context);
// A found seat with its wanted timer running, or a found model 0 or 1 entity with a wanted mark.
bool is_wanted(bool found, uint16_t id, const World& world);

// ---- Tail segments and the model 0 body ----

void tick_tail_segment(World& world, uint16_t slot);
void m0_controlled_step(World& world, uint16_t slot, const TickContext& context);
// Five ticks of sidestepping (48, 36, ... units) from a shot aimed at the creature's owner.
void m0_dodge_step(World& world, uint16_t slot, const TickContext& context);
// Bobs between ground + 256 and the ceiling - 256.
void m0_bob_step(World& world, uint16_t slot);

// ---- The creature tick ----

// One tick of a second-game creature: alliance upkeep, the controlled step and wrapper tail, or
// the dispatch by state.
void tick_vn2_mob(World& world, uint16_t slot, const TickContext& context);

}  // namespace ruv::sim

namespace ruv::sim {

// ---- Seat rules shared by the creature scans ----

// Whether a seat's vaskel is reached through the wizard chain rather than the seat list.
bool vn2_human_on_wizard_chain();
// The seat's entity (the larger of its two per-seat thing ids) is a vaskel inside the pool.
bool vn2_seat_entity_is_vaskel(const World& world, uint8_t seat);
// The seat whose entity is `slot`, if any.
std::optional<uint8_t> vn2_seat_of_entity(const World& world, uint16_t slot);

}  // namespace ruv::sim
