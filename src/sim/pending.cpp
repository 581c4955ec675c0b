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




int16_t creature_scan_radius_pending(const World&, uint8_t) { return 0; }
std::optional<uint16_t> select_aim_target_pending(const World&, const AimSearch&, uint8_t, uint8_t) { return std::nullopt; }


void hatch_summon_pending(World&, uint16_t) {}
void decay_roster_thing_life_pending(World&, uint16_t) {}
void tick_seat_debuff_pending(World&, uint16_t) {}

void tick_stage_variables_pending(World&) {}

std::vector<FieldDiff> dedupe_field_diffs_pending(std::vector<FieldDiff> diffs, std::optional<std::string_view> filter) {
  std::erase_if(diffs, [&](const FieldDiff& d) { return filter ? d.name != *filter : d.name == "f63"; });
  return diffs;
}

// ---- Callees of the walk's spell, pad, creature and castle steps ----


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

void m2_wrapper_jiggle_pending(World& w, uint16_t slot) { note(w, "m2_wrapper_jiggle", {slot}); }
void m2_lunge_rearm_pending(World& w, uint16_t slot) { note(w, "m2_lunge_rearm", {slot}); }
void step_mob_substate_pending(World& w, uint16_t slot) { note(w, "step_mob_substate", {slot}); }
void m21_wrapper_tail_pending(World& w, uint16_t slot) { note(w, "m21_wrapper_tail", {slot}); }
void set_mob_behaviour_pending(World& w, uint16_t slot, uint8_t behaviour, uint8_t arg) {
  note(w, "set_mob_behaviour", {slot, behaviour, arg});
}
void m9_wrapper_retarget_pending(World& w, uint16_t slot) { note(w, "m9_wrapper_retarget", {slot}); }
void m24_pose_sprite_pending(World& w, uint16_t slot) { note(w, "m24_pose_sprite", {slot}); }

void tick_vn2_ball_pending(World&, uint16_t, const TickContext&) {}

std::optional<uint16_t> spawn_summon_creature_pending(World&, uint8_t, uint16_t, uint16_t, int16_t) {
  return std::nullopt;
}

}  // namespace ruv::sim
