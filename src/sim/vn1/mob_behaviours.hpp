#pragma once
// The behaviour routines of first-game creatures, run by the creature tick (mobs.hpp) for phases
// 0 (idle), 1 (roaming), 2 (engaged) and 3 (following). Each step routine takes the creature's slot,
// its state base b = model * 6 and the tick context.
//
// Routines think only on think ticks: when the creature's frame counter f63 is a multiple of the
// think period of its parameter row (a period of 0 counts as 1). Moving (steer_toward) happens on
// every tick where a routine asks for it.
//
// Field names: f26 timer, f30 heading, f34 aim heading, f44 strength, f52 leader, f54 chain next,
// f58 awake, f63 frame counter, f66/f67 hit class/model, f70 state, f71 variant, f126 speed, f128
// cruise speed, f130 speed bonus, f136 mana capacity, f140 mana, f144 holder, f146 target, id24
// owner. The leader, chain and parameter row are constructor invariants: a value outside the pool
// or table aborts.
#include <cstdint>
#include <optional>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// ---- Common behaviours ----

// Phase 0: on think ticks, seek_leader.
void idle_vn1_creature(World& world, uint16_t slot, uint8_t base, const TickContext& context);
// Phase 1: steps, turns at random on think ticks and, awake, scans for a target or a pack.
void roam_vn1_creature(World& world, uint16_t slot, uint8_t base, const TickContext& context);
// Phase 2: steps toward the target and attacks it within range; back to roaming when it is gone.
void engage_vn1_creature(World& world, uint16_t slot, uint8_t base, const TickContext& context);
// The same, answering whether an attack was made this tick.
bool engage_vn1_creature_attacked(World& world, uint16_t slot, uint8_t base, const TickContext& context);
// Phase 3: follows the leader (its speed plus its bonus), takes up its target when it engages.
void follow_leader(World& world, uint16_t slot, uint8_t base, const TickContext& context);
// Joins the nearest leaderless creature of its own model within range and half-angle ahead.
void seek_leader(World& world, uint16_t slot, uint8_t base);

// The nearest seat or wizard-chain entity within the scanner's range and half-angle; see_through
// lets a Griffon see invisible ones, wanted_only keeps only a winner whose wizard is wanted.
std::optional<uint16_t> scan_vn1_targets(const World& world, uint16_t slot, const TickContext& context,
                                         bool see_through, bool wanted_only);

// The model's attack on target `target` at (tx, ty, tz) with the shot's hit filter; whether an
// attack was made (a shot fired or a bite landed).
bool vn1_creature_attack(World& world, uint16_t slot, uint8_t model, uint16_t target, uint16_t tx, uint16_t ty,
                         int16_t tz, uint8_t hit_class, uint8_t hit_model);

// The random wander of a roaming creature: two steps of its word, a turn of 85..340 either way.
void wander_turn(World& world, uint16_t slot);

// ---- Flyers: Dragon, Vulture, Bee, Griffon, Wyvern ----

void dragon_bob(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void vulture_pick_target(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void vulture_circle(World& world, uint16_t slot, uint8_t base, const TickContext& context);
// After roaming (with its buzz) or idling and following (silent).
void bee_buzz(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void bee_buzz_silent(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void bee_match_height(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void bee_engage(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void griffon_speed_up(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void griffon_engage(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void wyvern_house_hunt(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void wyvern_engage(World& world, uint16_t slot, uint8_t base, const TickContext& context);

// ---- Archer, Crab, Troll, Skeleton ----

void take_aim(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void archer_roam(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void archer_engage(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void archer_wanted(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void crab_roam(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void regen_crab(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void crab_follow(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void troll_regenerate(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void troll_recover(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void troll_engage(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void skeleton_idle(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void skeleton_rise_countdown(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void skeleton_roam(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void skeleton_take_aim(World& world, uint16_t slot, uint8_t base, const TickContext& context);
// Turns the nearest Archer, Builder or Townie (or Trader, with the world's raise flag) within
// range into a Skeleton; with `own` set (or a wizard-side owner) the new one is of the raiser's side.
void raise_skeleton(World& world, uint16_t slot, bool own);

// ---- Genie, Builder, Townie, Trader, model 15 ----

void genie_vanish(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void genie_blink(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void genie_roam(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void genie_eat(World& world, uint16_t slot);
void genie_engage(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void builder_roam(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void builder_wait(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void builder_walk(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void builder_build(World& world, uint16_t slot, uint8_t base, const TickContext& context);
// The Townie's roam; the Trader's (pack) roam only takes houses more than 60 cells away.
void townsfolk_roam(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void townsfolk_roam_pack(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void wanderer_roam(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void wanderer_engage(World& world, uint16_t slot, uint8_t base, const TickContext& context);
void wanderer_face_target(World& world, uint16_t slot, uint8_t base, const TickContext& context);

// ---- Shared by the routines ----

// The target of an engaged Wyvern, Archer or model 15: a seat (a wizard, 255 filters) or an
// entity (its position, dead when life < 0 or hidden, a wizard when of class 3, its own filters).
// Target 0 reads entity 0 when zero_is_entity is set; otherwise target 0 is none and a free slot
// counts as dead. None for an index outside the pool.
struct Vn1EngagedTarget {
  uint16_t x = 0, y = 0;
  int16_t z = 0;
  bool dead = false;
  bool wizard = false;
  uint8_t hit_class = 0xFF, hit_model = 0xFF;
};
std::optional<Vn1EngagedTarget> read_vn1_engaged_target(const World& world, const TickContext& context, uint16_t target,
                                                        bool zero_is_entity);

// Whether this is a think tick of the creature (period below 1 counts as 1).
bool vn1_creature_thinks(const World& world, uint16_t slot);
// Sprite and box as set_vn1_sprite sets them, with a frame count of 1.
void set_vn1_still_sprite(World& world, uint16_t slot, uint16_t sprite);
// The seat whose wizard tag is `id`.
std::optional<uint8_t> vn1_seat_of_tag(const World& world, uint16_t id);
// The heading from (x, y) toward (tx, ty).
uint16_t vn1_heading_to(uint16_t x, uint16_t y, uint16_t tx, uint16_t ty);
// The shortest angle between two headings, 0..1024.
uint16_t vn1_angle_between(uint16_t a, uint16_t b);

}  // namespace ruv::sim
