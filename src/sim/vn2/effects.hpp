#pragma once
// The second game's effect entities (class 10): the constructors of the whole family (one table of
// rows and the few constructors with steps of their own), the spell-experience credit and damage
// conventions of their ticks, the small effects of the effect module (growing effect, splash,
// wanderer, lingering mail, particle emitters, rising particles), the mana balls, the magic mine's
// constructor and the nearest-wizard search of the effect tick.
//
// Every constructor returns none when the pool has no slot (and then changes nothing). Effects end
// themselves by setting flag bit 10; the tick's reap pass frees them.
#include <cstdint>
#include <optional>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

inline constexpr uint32_t kEffectActed = 0x2;      // first-tick work done
inline constexpr uint32_t kEffectNoMail = 0x10000;  // no area mail from this effect
inline constexpr uint32_t kEntWhirlHeld = 0x400000;
inline constexpr uint32_t kEntWhirlTouched = 0x4000000;

// ---- Constructor table ----

enum class EffectPlacement : uint8_t { at, linked, none };

// One row of the constructor table: what a plain constructor writes. life/value < 0: the
// allocation's default is kept. Flags: `clear_flags` cleared, then `set_flags` set. sprite 0: none.
// box_x 0: no box (the sprite's, if any). The sprite is applied before the box.
struct EffectCtorRow {
  const char* name;
  uint8_t model;
  uint8_t state;
  int64_t life;
  int32_t value;
  uint32_t clear_flags;
  uint32_t set_flags;
  uint16_t sprite;
  uint16_t box_x, box_y, box_z;
  EffectPlacement placement;
};

enum class EffectCtor : uint8_t {
  aura, meteor, blast, area_burst, sub71, fire_spreader, flame, sub74, sub52, sub6, splash, portal, sub51,
  sub12, sub70, level_effect, volcano, volcano_eruption, count
};
const EffectCtorRow& effect_ctor_row(EffectCtor ctor);
// A plain constructor: the row's fields, placed at (x, y, z) as the row says, act_life = max_life.
std::optional<uint16_t> spawn_effect_by_row(World& world, EffectCtor ctor, uint16_t x, uint16_t y, int16_t z);

std::optional<uint16_t> spawn_aura(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_meteor(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_blast(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_area_burst(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_effect_sub71(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_fire_spreader(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_flame(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_effect_sub74(World& world);
std::optional<uint16_t> spawn_effect_sub52(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_effect_sub6(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_splash(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_portal(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_effect_sub51(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_effect_sub12_70(World& world, uint16_t x, uint16_t y, int16_t z, bool flag);
std::optional<uint16_t> spawn_level_effect(World& world, uint8_t model, uint8_t state, uint16_t x, uint16_t y,
                                           int16_t z);
// Model `kind`, state `kind`, max_life `life`, f130 30, f66 10, f67 kind, flags bit 3 cleared and
// bit 17 set, f126 from one step of its own word (mod 53, + 51), the sprite, linked.
std::optional<uint16_t> spawn_vn2_effect_kind(World& world, uint8_t kind, uint16_t x, uint16_t y, int16_t z,
                                              uint32_t life, uint16_t sprite);
// Needs 32 free slots; state 64 for model 59, else 65; life from its word (mod 100, + 800).
std::optional<uint16_t> spawn_effect_state64(World& world, uint8_t model, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_level_effect_random_life(World& world, uint8_t kind, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_magic_mine(World& world, uint16_t x, uint16_t y, int16_t z, uint8_t level, int32_t life);
// Kind 57: the fool's mana ball (state 62, mana from its own word); 58: 2560 mana; else 512.
std::optional<uint16_t> spawn_vn2_mana_ball(World& world, uint8_t kind, uint16_t x, uint16_t y, int16_t z);

// ---- Shared conventions of the ticks ----

// Appends (owner, spell, n) to the spell-experience queue when n > 0 and the owner is a seat's
// player id.
void credit_effect_xp(World& world, uint16_t owner, uint16_t spell, uint32_t n);
// The World's free-slot count.
size_t free_slot_count(const World& world);
// Sets flag bit 10 on the head and each member along f54, stopping at 0, at a self link, or after
// as many steps as the pool has slots.
void finish_effect_chain(World& world, uint16_t head);

// ---- Nearest wizard ----

struct WizardFind {
  bool found = false;
  uint16_t id = 0;  // a seat's player id, or an entity slot
  bool operator==(const WizardFind&) const = default;
};
// Whether a seat takes part in the nearest-wizard search that excludes `excluded`.
bool vn2_effect_seat_pred(const World& world, uint16_t excluded, uint8_t seat);
// The nearest wizard within 3584 units of the effect (3-D), other than its f52; seats first, then
// the wizard chain; ties keep the earlier.
WizardFind nearest_wizard_to_effect(const World& world, uint16_t slot, const TickContext& context);

// ---- Ticks of the effect module ----

void tick_growing_effect(World& world, uint16_t slot, const TickContext& context);
void tick_effect_state5(World& world, uint16_t slot);
void tick_effect_state55(World& world, uint16_t slot, const TickContext& context);
void tick_effect_state77(World& world, uint16_t slot, const TickContext& context);
void tick_effect_state64(World& world, uint16_t slot);
void tick_falling_drip(World& world, uint16_t slot);

}  // namespace ruv::sim
