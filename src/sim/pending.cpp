#include "sim/pending.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>

#include "platform/result.hpp"
#include "sim/engine/arith.hpp"
#include "sim/engine/mirror.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/queries.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/flight.hpp"
#include "sim/flight_float.hpp"
#include "sim/vn2/mobs.hpp"

namespace ruv::sim {

namespace {

thread_local PendingCallLog* t_pending_log = nullptr;

void note(const World&, const char* name, std::initializer_list<int64_t> args) {
  if (t_pending_log == nullptr) return;
  std::string text = name;
  text += '(';
  bool first = true;
  for (const int64_t a : args) {
    if (!first) text += ',';
    first = false;
    text += std::to_string(a);
  }
  text += ')';
  t_pending_log->calls.push_back(std::move(text));
}

}  // namespace

void set_pending_call_log(PendingCallLog* log) { t_pending_log = log; }

ThingView probe_thing_view_pending(const World& world, uint16_t slot) { return thing_view(world, slot); }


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

void vn2_mob_routine_not_built_pending(World& w, uint16_t slot, const TickContext&) {
  note(w, "vn2_mob_routine_not_built", {slot});
}

std::optional<uint16_t> m25_castle_owner_pending(const World&, uint16_t) { return std::nullopt; }

uint16_t m21_pose_sprite_pending(const World&, uint16_t) { return 311; }



std::optional<uint16_t> spawn_level_thing_pending(World& world, uint8_t class64, uint8_t model65, uint16_t x, uint16_t y,
                                                  int16_t z) {
  return alloc_linked(world, class64, model65, x, y, z);
}

void bind_thing_stage_var_pending(World&, uint16_t, uint16_t) {}

void create_vn2_seat_vaskel_pending(World& w, uint8_t seat) { note(w, "create_vn2_seat_vaskel", {seat}); }

bool repaint_build_site_pending(World&, uint16_t, const std::vector<BuildPatchRow>&, uint8_t, uint8_t) { return false; }

int16_t creature_scan_radius_pending(const World&, uint8_t) { return 0; }
std::optional<uint16_t> select_aim_target_pending(const World&, const AimSearch&, uint8_t, uint8_t) { return std::nullopt; }


void tick_vn2_scenery_pending(World&, uint16_t) {}
void tick_house_claims_pending(World&, uint16_t) {}
void chain_unlock_phase_pending(World&, uint16_t) {}
void tick_whirlwind_pending(World&, uint16_t) {}
void tick_duel_tether_pending(World&, uint16_t) {}
void hatch_summon_pending(World&, uint16_t) {}
void decay_roster_thing_life_pending(World&, uint16_t) {}
void tick_seat_debuff_pending(World&, uint16_t) {}
void trigger_cell_riser_pending(World&, uint16_t) {}
void tick_riser_pending(World&, uint16_t) {}

void cast_ring_command_word_pending(World&, const TickInput&) {}
std::pair<bool, bool> seat_castle_contact_pending(World&, uint8_t, SeatPoint) { return {false, false}; }
void tick_stage_variables_pending(World&) {}
void purge_castle_death_tokens_pending(World& w) { note(w, "purge_castle_death_tokens", {}); }

void walk_seat_poses_vn2_pending(World&, TickInput&, uint16_t) {}
std::vector<FieldDiff> dedupe_field_diffs_pending(std::vector<FieldDiff> diffs, std::optional<std::string_view> filter) {
  std::erase_if(diffs, [&](const FieldDiff& d) { return filter ? d.name != *filter : d.name == "f63"; });
  return diffs;
}

// ---- Callees of the walk's spell, pad, creature and castle steps ----

void tick_vn2_rival_token_pending(World& w, uint16_t token) { note(w, "tick_vn2_rival_token", {token}); }
void tick_vn2_rival_speed_pending(World& w, uint16_t token) { note(w, "tick_vn2_rival_speed", {token}); }
void tick_vn2_rival_buffs_pending(World& w, uint16_t token) { note(w, "tick_vn2_rival_buffs", {token}); }
void rival_fire_at_token_slot_pending(World& w, uint16_t token) { note(w, "rival_fire_at_token_slot", {token}); }

void step_vn2_projectile_pending(World& w, uint16_t shot, const TickContext&) {
  note(w, "step_vn2_projectile", {shot});
  if (w.g.vn2_beam_defer.beam != 0) thing(w.g, shot).flags |= kEntHidden;
}
bool check_shot_deflect_pending(World& w, uint16_t shot, const ShotHit&, const TickContext&, uint8_t a, uint8_t b) {
  note(w, "check_shot_deflect", {shot, a, b});
  return false;
}
void resolve_vn2_shot_impact_pending(World& w, uint16_t shot, uint16_t target, const TickContext&, uint64_t) {
  note(w, "resolve_vn2_shot_impact", {shot, target});
  thing(w.g, shot).flags |= kEntHidden;
}
bool aim_vn2_projectile_pending(World& w, uint16_t shot, const TickContext&) {
  note(w, "aim_vn2_projectile", {shot});
  return false;
}

void tick_doomsday_thing_pending(World& w, uint16_t slot) { note(w, "tick_doomsday_thing", {slot}); }
void resume_stage_kind10_pending(World& w, uint16_t slot, uint8_t base) { note(w, "resume_stage_kind10", {slot, base}); }
void tick_stage_watch_pending(World& w, uint16_t slot, int16_t kind) { note(w, "tick_stage_watch", {slot, kind}); }
void stage_watch_seek_pending(World& w, uint16_t slot, uint8_t base, int16_t kind, bool flag) {
  note(w, "stage_watch_seek", {slot, base, kind, flag ? 1 : 0});
}
void stage_acquire_tick_pending(World& w, uint16_t slot, uint8_t base) { note(w, "stage_acquire_tick", {slot, base}); }
void stage_row_attach_thing_pending(World& w, uint16_t slot, uint16_t row) {
  note(w, "stage_row_attach_thing", {slot, row});
}
void m2_wrapper_jiggle_pending(World& w, uint16_t slot) { note(w, "m2_wrapper_jiggle", {slot}); }
void m2_lunge_rearm_pending(World& w, uint16_t slot) { note(w, "m2_lunge_rearm", {slot}); }
void step_mob_substate_pending(World& w, uint16_t slot) { note(w, "step_mob_substate", {slot}); }
void m21_wrapper_tail_pending(World& w, uint16_t slot) { note(w, "m21_wrapper_tail", {slot}); }
void set_mob_behaviour_pending(World& w, uint16_t slot, uint8_t behaviour, uint8_t arg) {
  note(w, "set_mob_behaviour", {slot, behaviour, arg});
}
void m9_wrapper_retarget_pending(World& w, uint16_t slot) { note(w, "m9_wrapper_retarget", {slot}); }
void m24_pose_sprite_pending(World& w, uint16_t slot) { note(w, "m24_pose_sprite", {slot}); }

void set_vn2_token_level_pending(World& w, uint16_t token, int32_t level, uint16_t tag, uint8_t flag) {
  note(w, "set_vn2_token_level", {token, level, tag, flag});
}

void tick_vn2_ball_pending(World&, uint16_t, const TickContext&) {}

std::optional<uint16_t> spawn_summon_creature_pending(World&, uint8_t, uint16_t, uint16_t, int16_t) {
  return std::nullopt;
}

bool rival_can_afford_castle_pending(const World&, size_t) { return false; }
bool rival_can_cast_now_pending(const World&, size_t, uint8_t) { return false; }
bool rival_faces_aim_pending(const World&, size_t) { return false; }
std::optional<uint8_t> try_spell_level_pending(World&, size_t, uint8_t, uint8_t) { return std::nullopt; }
bool rival_cast_best_level_pending(World&, size_t, uint8_t) { return false; }
std::optional<uint8_t> pick_attack_spell_pending(World&, size_t, bool) { return std::nullopt; }
bool rival_buy_castle_or_spell_pending(World& w, size_t rival, uint16_t wizard, uint8_t spell) {
  note(w, "rival_buy_castle_or_spell", {static_cast<int64_t>(rival), wizard, spell});
  return false;
}
void rival_cast_and_buff_vn2_pending(World& w, size_t rival) {
  note(w, "rival_cast_and_buff_vn2", {static_cast<int64_t>(rival)});
}
void rival_heal_step_pending(World& w, size_t rival, uint16_t token) {
  note(w, "rival_heal_step", {static_cast<int64_t>(rival), token});
}
void rival_end_buff_pending(World& w, size_t rival, uint8_t spell) {
  note(w, "rival_end_buff", {static_cast<int64_t>(rival), spell});
}
void rival_end_morph_pending(World& w, uint16_t token, uint16_t wizard) { note(w, "rival_end_morph", {token, wizard}); }
void tick_vn2_rival_falling_pending(World& w, size_t rival, uint16_t wizard) {
  note(w, "tick_vn2_rival_falling", {static_cast<int64_t>(rival), wizard});
}
void tick_vn2_rival_dead_pending(World& w, size_t rival, uint16_t wizard) {
  note(w, "tick_vn2_rival_dead", {static_cast<int64_t>(rival), wizard});
}
void tick_vn2_rival_banished_pending(World& w, size_t rival, uint16_t wizard) {
  note(w, "tick_vn2_rival_banished", {static_cast<int64_t>(rival), wizard});
}
void stamp_castle_tier_pending(World& w, uint16_t x, uint16_t y, int16_t z, uint8_t tier, uint16_t owner) {
  note(w, "stamp_castle_tier", {x, y, z, tier, owner});
}

}  // namespace ruv::sim
