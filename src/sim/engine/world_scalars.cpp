/*
 * Copies seat 0's state and some world-wide values into a flat record, writes such a record back,
 * and sums up one seat for the HUD. Depending on the active fixes, some values live on the seat's
 * vaskel entity and not in the per-seat lists, so each function first picks the right source.
 * Capture and restore must use the same tests, or a round trip would lose the heading or the cast
 * aim.
 */
#include "sim/engine/world_scalars.hpp"

#include <algorithm>

#include "sim/engine/fixes.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/wizard_names.hpp"

namespace ruv::sim {
namespace {

// Returns a pointer into the entity pool, or null when seat 0 has no vaskel; callers must test it.
const Entity* seat0_vaskel(const World& w) {
  const auto v = seat_vaskel_thing(w, 0);
  return v ? &w.g.ent[*v] : nullptr;
}

}  // namespace

WorldScalars capture_world_scalars(const World& w) {
  // Everything below reads entry 0 of per-seat lists, so a world without seats is refused.
  RUV_ASSERT(seat_count(w) > 0 && !w.vn1_v14.empty() && !w.vn2_vaskel_stall.empty());
  const bool vn2 = is_vn2(w.game);
  const Entity* vaskel = seat0_vaskel(w);
  WorldScalars s;
  s.strict_retail = w.strict_retail;
  s.measured_terrain = w.measured_terrain;
  s.vaskel_slot = vn2 ? w.vn2_seat_vaskels[0] : w.vn1_seat_vaskels[0];
  s.castle_reg = w.g.castle_reg;
  s.human_pose_prev = w.human_pose_prev[0];
  // Without a vaskel the per-seat copy is used even when the fix is on.
  s.human_yaw = (vn2 && vaskel != nullptr && fix_on(Fix::HUMAN_HEADING_ON_RECORD)) ? vaskel->f30 : w.human_yaw[0];
  s.human_yaw_prev = w.human_yaw_prev[0];
  s.vn1_hand_bits = seat_cast_hand(w, 0);
  s.vn1_cast_pose = w.vn1_cast_pose[0];
  // The pose is copied whole first, then only its two angles are replaced by the live ones from
  // the vaskel.
  if (!vn2 && vaskel != nullptr && fix_on(Fix::VN1_CAST_AIM_ON_RECORD)) {
    s.vn1_cast_pose.angle_a = vaskel->f30;
    s.vn1_cast_pose.angle_b = vaskel->f32;
  }
  s.vn1_acq = w.vn1_acq[0];
  s.vn2_turn = w.vn2_turn;
  s.vn2_vaskel_stall = w.vn2_vaskel_stall[0];
  s.vn1_frame = w.vn1_frame;
  s.vn1_hud_drawn = w.vn1_hud_drawn;
  s.vn1_v14 = w.vn1_v14[0];
  s.accel_veto = w.accel_veto[0];
  s.pending_teleport = w.pending_teleport[0];
  s.pending_respawn = w.pending_respawn[0];
  s.pending_restart = w.pending_restart;
  s.wiz_charge = w.wiz_charge;
  return s;
}

void restore_world_scalars(World& w, const WorldScalars& s) {
  RUV_ASSERT(seat_count(w) > 0 && !w.vn1_v14.empty() && !w.vn2_vaskel_stall.empty());
  const bool vn2 = is_vn2(w.game);
  w.strict_retail = s.strict_retail;
  w.measured_terrain = s.measured_terrain;

  // The slot goes into both the seat list and the pinned list of the running game, which have to
  // agree. This is done before the vaskel is looked up further down, so the lookup works with the
  // restored slot.
  const uint16_t v = s.vaskel_slot;
  if (vn2) {
    w.vn2_seat_vaskels[0] = v;
    w.g.vn2_pinned[0] = v;
  } else {
    w.vn1_seat_vaskels[0] = v;
    w.g.vn1_pinned[0] = v;
  }
  // 0xFFFF stands for no tag and stays when the slot is 0, lies outside the pool, or the fix is
  // off. Otherwise the tag and the entity's id24 both become the slot number, for example 12 for
  // slot 12.
  uint16_t tag = 0xFFFF;
  if (v != 0 && v < w.g.ent.size() && fix_on(Fix::HUMAN_SLOT_TAG)) {
    tag = v;
    w.g.ent[v].id24 = v;
  }
  w.g.human_tag[0] = tag;

  w.g.castle_reg = s.castle_reg;
  w.human_pose_prev[0] = s.human_pose_prev;
  const auto vaskel = seat_vaskel_thing(w, 0);
  // f30 holds the heading in the second game and the first cast angle in the first game. The tests
  // on vn2 here and below keep one from overwriting the other.
  if (vn2 && vaskel && fix_on(Fix::HUMAN_HEADING_ON_RECORD)) w.g.ent[*vaskel].f30 = s.human_yaw;
  w.human_yaw[0] = s.human_yaw;
  w.human_yaw_prev[0] = s.human_yaw_prev;

  set_seat_cast_hand(w, 0, static_cast<int32_t>(s.vn1_hand_bits));
  if (!vn2 && vaskel && fix_on(Fix::VN1_CAST_AIM_ON_RECORD)) {
    w.g.ent[*vaskel].f30 = s.vn1_cast_pose.angle_a;
    w.g.ent[*vaskel].f32 = s.vn1_cast_pose.angle_b;
  }

  w.vn1_cast_pose[0] = s.vn1_cast_pose;
  w.vn1_acq[0] = s.vn1_acq;
  w.vn2_turn = s.vn2_turn;
  w.vn1_frame = s.vn1_frame;
  w.vn2_vaskel_stall[0] = s.vn2_vaskel_stall;
  w.vn1_v14[0] = s.vn1_v14;
  w.accel_veto[0] = s.accel_veto;
  w.pending_teleport[0] = s.pending_teleport;
  w.pending_respawn[0] = s.pending_respawn;
  w.vn1_hud_drawn = s.vn1_hud_drawn;
  w.pending_restart = s.pending_restart;
  w.wiz_charge = s.wiz_charge;
}

std::optional<OpponentSummary> opponent_summary(const World& w, uint8_t seat) {
  RUV_ASSERT(seat < seat_count(w) && seat < w.player.size() && seat < w.g.human_seat.size());
  const auto slot = seat_vaskel_thing(w, seat);
  if (!slot) return std::nullopt;
  const Entity& v = w.g.ent[*slot];
  const SeatRecord& record = w.player[seat];
  OpponentSummary o;
  o.wizard_number = w.g.human_seat[seat];
  // Checked before the number is used to index the names and the tallies.
  RUV_ASSERT(o.wizard_number < 8);
  o.name = std::string(wizard_name_table(w.game)[o.wizard_number]);
  o.tally_row = w.kill_tally[o.wizard_number];
  // Positions are in 1/256 cell: 2688 becomes 10.5.
  o.x = static_cast<float>(v.x) / 256.0f;
  o.y = static_cast<float>(v.y) / 256.0f;
  o.z = static_cast<float>(v.z) / 256.0f;
  const bool mana_on_vaskel = fix_on(Fix::HUMAN_MANA_ON_RECORD);
  o.mana = mana_on_vaskel ? v.f140 : record.mana;
  o.mana_capacity = mana_on_vaskel ? v.f136 : record.mana_capacity;
  const int32_t life = fix_on(Fix::HUMAN_LIFE_ON_RECORD) ? v.act_life : record.life;
  // Full life is 10000, so 2500 gives 0.25; negative life counts as 0 and anything above full as
  // 1.
  o.life_fraction = static_cast<float>(std::clamp(life, 0, 10000)) / 10000.0f;
  const bool lost = w.lost != 0;
  // active and out are not opposites: a seat in a nonzero state that is neither lost nor banished
  // has both at 0.
  o.active = (seat_state(w, seat) == 0 && !lost) ? 1 : 0;
  o.out = (lost || record.banished != 0) ? 1 : 0;
  o.invisible = seat_invisible_flag(w, seat) ? 1 : 0;
  if (is_vn2(w.game)) {
    const uint16_t token = record.ring_tokens[4];
    // Slot 0 means no token; a held one counts as active only while its f26 is above 0.
    o.token_active = (token != 0 && token < w.g.ent.size() && w.g.ent[token].f26 > 0) ? 1 : 0;
  }
  return o;
}

}  // namespace ruv::sim
