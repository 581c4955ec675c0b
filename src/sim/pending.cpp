#include "sim/pending.hpp"

#include <algorithm>
#include <array>

#include "platform/result.hpp"
#include "sim/engine/pool.hpp"

namespace ruv::sim {

uint32_t steal_castle_mana_pending(World&, uint16_t, uint16_t, uint8_t) { return 0; }

void add_wizard_mana_pending(World&, uint16_t, uint32_t) {}

void award_spell_xp_pending(World&, uint16_t, uint8_t, uint32_t) {}

void set_vn2_sprite_pending(World& world, uint16_t slot, uint16_t sprite) {
  Entity& e = thing(world.g, slot);
  const auto& sizes = world.g.assets.vn2_sprite_sizes;
  const SpriteExtent size = sprite < sizes.size() ? sizes[sprite] : SpriteExtent{};
  e.type86 = sprite;
  e.frame88 = 0;
  e.frames89 = 1;
  e.f78 = static_cast<uint16_t>(size.second / 2);
  e.f80 = static_cast<uint16_t>(size.first / 2);
  e.f82 = static_cast<uint16_t>(size.first / 2);
  e.f84 = static_cast<uint16_t>(size.second / 2);
}

ThingView probe_thing_view_pending(const World& world, uint16_t slot) { return thing_view(world, slot); }

Vn1SpellNeed vn1_spell_row_pending(GameId game, uint8_t spell) {
  static constexpr std::array<Vn1SpellNeed, 24> kVn1 = {{
      {200, 0},       {1000, 0},      {1000, 0},      {50, 0},        {2000, 0},      {3000, 0},
      {6000, 120000}, {10000, 100000}, {30000, 180000}, {12000, 100000}, {5000, 10000}, {2500, 16000},
      {5000, 50000},  {500, 20000},   {1000, 8000},   {1000, 25000},  {1000, 0},      {13000, 150000},
      {20000, 90000}, {4000, 10000},  {5000, 12000},  {1000, 0},      {75000, 200000}, {600, 50000},
  }};
  RUV_ASSERT(spell < kVn1.size());
  if (game == GameId::vn1uf && spell == 20) return {5000, 60000};
  return kVn1[spell];
}

std::optional<uint16_t> spawn_vn2_effect_kind_pending(World& world, uint8_t kind, uint16_t x, uint16_t y, int16_t z,
                                                      uint32_t life, uint16_t sprite) {
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = kind;
  e.f70 = kind;
  e.max_life = life;
  e.f130 = 30;
  e.f66 = 10;
  e.f67 = kind;
  e.flags = (e.flags & ~kEntMail) | kEntRecyclable;
  e.f126 = static_cast<int16_t>(step_thing_rand(world.g, *slot) % 53u + 51u);
  place_thing(world, *slot, x, y, z);
  set_vn2_sprite_pending(world, *slot, sprite);
  return slot;
}

namespace {

std::optional<uint16_t> alloc_linked(World& world, uint8_t class64, uint8_t model65, uint16_t x, uint16_t y,
                                     int16_t z) {
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = class64;
  e.model65 = model65;
  place_thing(world, *slot, x, y, z);
  return slot;
}

}  // namespace

std::optional<uint16_t> spawn_vn2_effect_kind0_pending(World& world, uint16_t x, uint16_t y, int16_t z) {
  return alloc_linked(world, kClassEffect, 0, x, y, z);
}

std::optional<uint16_t> spawn_vn2_effect_kind1_pending(World& world, uint16_t x, uint16_t y, int16_t z) {
  return alloc_linked(world, kClassEffect, 1, x, y, z);
}

void deliver_area_mail_pending(World&, uint16_t, uint16_t, uint16_t, const TickContext*, uint8_t, uint8_t,
                               const char*) {}

std::optional<uint16_t> m25_castle_owner_pending(const World&, uint16_t) { return std::nullopt; }

std::optional<uint16_t> spawn_vn2_mob_m15_pending(World& world, uint16_t x, uint16_t y, int16_t z) {
  return alloc_linked(world, kClassCreature, 15, x, y, z);
}

std::optional<uint16_t> spawn_level_thing_pending(World& world, uint8_t class64, uint8_t model65, uint16_t x, uint16_t y,
                                                  int16_t z) {
  return alloc_linked(world, class64, model65, x, y, z);
}

void bind_thing_stage_var_pending(World&, uint16_t, uint16_t) {}

void create_vn1_seat_vaskel_pending(World&, uint8_t) {}
void create_vn2_seat_vaskel_pending(World&, uint8_t) {}
void grant_starting_spells_pending(World&, uint8_t) {}

bool repaint_build_site_pending(World&, uint16_t, const std::vector<BuildPatchRow>&, uint8_t, uint8_t) { return false; }

bool nearest_effect_kind42_pending(const World& world, uint16_t site) {
  const Entity& s = thing(world.g, site);
  const IdChain& chain = world.g.paint_chain;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(chain.ids.size(), chain.cursor));
  const auto apart = [](uint16_t a, uint16_t b) {
    const auto d = static_cast<int16_t>(static_cast<uint16_t>(a - b));
    return static_cast<uint32_t>(static_cast<uint16_t>(d < 0 ? -d : d));
  };
  for (size_t i = 0; i < n; ++i) {
    const Entity& p = thing(world.g, chain.ids[i]);
    if (p.class64 != kClassEffect || p.model65 != 42) continue;
    if (apart(p.x, s.x) < uint32_t{p.f80} + s.f80 && apart(p.y, s.y) < uint32_t{p.f82} + s.f82) return true;
  }
  return false;
}

uint16_t vn2_rival_wizard_pending(const RivalVn2&) { return 0; }

void idle_vn1_creature_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void roam_vn1_creature_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void engage_vn1_creature_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void follow_leader_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void dragon_bob_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void vulture_circle_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void vulture_pick_target_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void bee_buzz_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void bee_buzz_silent_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void bee_match_height_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void bee_engage_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void take_aim_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void archer_roam_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void archer_engage_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void archer_wanted_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void crab_roam_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void regen_crab_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void crab_follow_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void troll_regenerate_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void troll_recover_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void troll_engage_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void griffon_speed_up_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void griffon_engage_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void skeleton_idle_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void skeleton_rise_countdown_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void skeleton_roam_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void skeleton_take_aim_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void genie_vanish_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void genie_roam_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void genie_engage_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void genie_blink_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void builder_build_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void builder_roam_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void builder_walk_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void builder_wait_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void townsfolk_roam_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void townsfolk_roam_pack_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void wanderer_roam_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void wanderer_engage_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void wanderer_face_target_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void wyvern_house_hunt_pending(World&, uint16_t, uint8_t, const TickContext&) {}
void wyvern_engage_pending(World&, uint16_t, uint8_t, const TickContext&) {}

void record_kill_pending(World&, uint16_t) {}

}  // namespace ruv::sim
