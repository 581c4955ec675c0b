#include "sim/engine/world_snapshot.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "sim/engine/features_state.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/world_snapshot_checks.hpp"
#include "sim/snapshot_records.hpp"

namespace ruv::sim {
namespace {

// The pending position request (state 0 position, 1 with height, 2 none): an Option of (x, y,
// Option of height), the floats by their bits.
template <class Wire>
void walk_position_request(Wire& v, PendingTeleport& t) {
  const bool present = v.option(t.state != 2);
  if (present) {
    v.f32(t.x);
    v.f32(t.y);
    const bool height = v.option(t.state == 1);
    if (height) {
      v.f32(t.z);
    } else if constexpr (Wire::reading) {
      t.z = 0;
    }
    if constexpr (Wire::reading) t.state = height ? 1 : 0;
  } else if constexpr (Wire::reading) {
    t = PendingTeleport{};
  }
}

// An optional i16 held as (tag, a, b), tag 0 = none.
template <class Wire>
void walk_option_i16(Wire& v, OptPair16& o) {
  const bool present = v.option(o.tag != 0);
  int16_t a = static_cast<int16_t>(o.a);
  if (present) v.i16(a);
  if constexpr (Wire::reading) o = present ? OptPair16{1, static_cast<uint16_t>(a), 0} : OptPair16{};
}

// The pending teleport of a seat: an Option of three floats by their bits.
template <class Wire>
void walk_respawn(Wire& v, PendingRespawn& p) {
  const bool present = v.option(p.present != 0);
  if (present) {
    v.f32(p.x);
    v.f32(p.y);
    v.f32(p.z);
  }
  if constexpr (Wire::reading) {
    if (!present) p = PendingRespawn{};
    p.present = present ? 1 : 0;
  }
}

template <class Wire>
void walk_start_marker(Wire& v, StartMarker& m) {
  const bool present = v.option(m.present != 0);
  if (present) {
    v.i16(m.x);
    v.i16(m.y);
  }
  if constexpr (Wire::reading) {
    if (!present) m = StartMarker{};
    m.present = present ? 1 : 0;
  }
}

template <class Wire>
void walk_pair_flags(Wire& v, ByteFlagPair& p) {
  v.flag(p.first);
  v.flag(p.second);
}

// Two words and a tag, carried as they lie.
template <class Wire>
void walk_opt_pair(Wire& v, OptPair16& o) {
  v.u16(o.tag);
  v.u16(o.a);
  v.u16(o.b);
}

template <class Wire>
void walk_doom_beam(Wire& v, DoomBeamRecord& b) {
  v.u16(b.heading);
  v.u16(b.width);
  v.u8(b.flag);
}

// The entity words a pool record leaves out, for the entities where they differ from what the
// pool reader puts there (the working copy equal to f26, the other words 0).
struct EntityExtra {
  uint16_t slot = 0;
  int32_t value = 0;
  uint16_t w96 = 0;
  uint16_t raw48 = 0;
  uint16_t link42 = 0;
  uint8_t b167 = 0;
};
inline constexpr size_t kEntityExtraWireBytes = 13;

bool entity_has_extra(const Entity& e) {
  return e.value != int32_t{e.f26} || e.w96 != 0 || e.raw48 != 0 || e.link42 != 0 || e.b167 != 0;
}

std::vector<EntityExtra> entity_extras(const EngineGlobals& g) {
  std::vector<EntityExtra> out;
  for (size_t slot = 0; slot < g.ent.size(); ++slot) {
    const Entity& e = g.ent[slot];
    if (entity_has_extra(e)) out.push_back({static_cast<uint16_t>(slot), e.value, e.w96, e.raw48, e.link42, e.b167});
  }
  return out;
}

// A counted list read from outside: more entries than `bound` is refused (OutOfRange `what`).
template <class Wire>
void check_count(Wire& v, size_t n, size_t bound, const char* what) {
  if constexpr (Wire::reading) {
    if (!v.failed() && n > bound) v.r.fail(snapshot_out_of_range(what));
  }
}

// A list of pool slots; the reader refuses a slot outside the pool, or slot 0 unless `zero_ok`
// (OutOfRange `what`).
template <class Wire>
void walk_slot_list(Wire& v, std::vector<uint16_t>& slots, size_t pool, bool zero_ok, const char* what) {
  wire_counted(v, slots, 2, [&](uint16_t& slot) {
    v.u16(slot);
    if constexpr (Wire::reading) {
      if (slot >= pool || (slot == 0 && !zero_ok)) v.r.fail(snapshot_out_of_range(what));
    }
  });
  check_count(v, slots.size(), pool, what);
}

template <class Wire>
void walk_id_chain(Wire& v, IdChain& chain, size_t pool, const char* what) {
  walk_slot_list(v, chain.ids, pool, true, what);
  v.u64(chain.cursor);
}

// The creature chains and their cursors, one cursor per chain (refused otherwise: "mob_chains").
template <class Wire>
void walk_mob_chains(Wire& v, MobChains& m, size_t pool) {
  wire_counted(v, m.chains, 4, [&](std::vector<uint16_t>& chain) { walk_slot_list(v, chain, pool, true, "mob_chains"); });
  wire_counted(v, m.cursors, 8, [&](uint64_t& cursor) { v.u64(cursor); });
  if constexpr (Wire::reading) {
    if (!v.failed() && m.cursors.size() != m.chains.size()) v.r.fail(snapshot_out_of_range("mob_chains"));
  }
}

template <class Wire>
void walk_seat_point(Wire& v, SeatPoint& p) {
  v.u16(p.x);
  v.u16(p.y);
  v.i16(p.z);
}

template <class Wire>
void walk_whirl_pose(Wire& v, WhirlPose& p) {
  v.u16(p.x);
  v.u16(p.y);
  v.i16(p.z);
  v.u16(p.heading);
}

// The seats' banishment, position rows (row 24 gives a seat with a vaskel the vaskel's position),
// whirlwind and deflection state, and the recycle list.
template <class Wire>
void walk_seat_carry(Wire& v, World& w, size_t pool) {
  EngineGlobals& g = w.g;
  for (SeatRecord& s : w.player) {
    v.flag(s.banished);
    v.flag(s.banish_parked);
  }
  for (SeatPoint& p : w.seat_fallback) walk_seat_point(v, p);
  for (uint16_t& spin : g.player_spin) v.u16(spin);
  for (PlayerWhirl& whirl : g.player_whirl) {
    v.u16(whirl.funnel);
    walk_whirl_pose(v, whirl.pose_a);
    v.u16(whirl.mid_heading);
    v.u16(whirl.speed);
    walk_whirl_pose(v, whirl.pose_b);
    v.u8(whirl.armed);
    v.u8(whirl.crank_flag);
    v.u8(whirl.bumps);
    v.u8(whirl.spare);
  }
  for (uint32_t& debit : g.player_deflect_debit) v.u32(debit);
  for (uint32_t& stagger : g.vn2_mobilize) v.u32(stagger);
  v.u32(w.whirl_roll_count);
  walk_slot_list(v, g.vn2_recycle, pool, false, "vn2_recycle");
}

// What the tick leaves for the next one besides the rule state: the seats' poses and headings of
// the tick before, the dying seat's start height and fall step, the seat views and velocities, the
// won-level, carry-end and flood-carry marks, the residue latch, the id chains of the tick head,
// and the bolt lines and retired plumes.
template <class Wire>
void walk_tick_carry(Wire& v, World& w, size_t pool) {
  EngineGlobals& g = w.g;
  for (SeatPoint& p : w.human_pose_prev) walk_seat_point(v, p);
  for (uint16_t& yaw : w.human_yaw_prev) v.u16(yaw);
  for (uint16_t& z : w.seat_start_z) v.u16(z);
  for (SeatStepResult& step : w.seat_step_results) {
    v.u16(step.set);
    v.u16(step.x);
    v.u16(step.y);
    v.i16(step.z);
  }
  for (SeatView& view : g.seat_view) {
    v.i32(view.mana);
    v.i32(view.capacity);
    v.u16(view.x);
    v.u16(view.y);
    v.u16(view.z);
    v.u16(view.heading);
    v.u8(view.dead);
    v.u8(view.dead_copy);
  }
  for (auto& vel : g.player_vel) wire_bytes(v, vel);
  v.flag(w.level_won);
  v.flag(w.carry_ended);
  walk_seat_point(v, w.flood_carried_seat);
  M27V34Slot& latch = g.m27_v34_slot;
  v.u32(latch.armed);
  v.u32(latch.value);
  v.u32(latch.saved_armed);
  v.u32(latch.saved_value);
  v.u16(latch.pending);
  v.u16(latch.slot);
  v.u8(latch.mark);
  walk_id_chain(v, g.ball_chain, pool, "ball_chain");
  walk_id_chain(v, g.wiz_chain, pool, "wiz_chain");
  walk_id_chain(v, g.proj_chain, pool, "proj_chain");
  walk_id_chain(v, g.bldg_chain, pool, "bldg_chain");
  walk_id_chain(v, g.paint_chain, pool, "paint_chain");
  walk_mob_chains(v, g.mob_chains, pool);
  wire_counted(v, g.bolt_fx, 14, [&](std::array<uint8_t, 14>& line) { wire_bytes(v, line); });
  walk_slot_list(v, g.volcano_blind, pool, false, "volcano_blind");
}

// Row 49: the world's tail, the members the tick reads that rows 1 to 48 leave out.
template <class Wire>
void walk_world_tail(Wire& v, World& w) {
  constexpr bool reading = Wire::reading;
  EngineGlobals& g = w.g;
  const size_t pool = g.ent.size();

  v.u32(g.crt_rand);
  v.u16(g.m22_seg_residue.word);
  v.u32(g.m22_seg_residue.a);
  v.u32(g.m22_seg_residue.b);
  v.u16(g.vn1_aim_latch);
  v.u16(g.vn2_pred_axis.x);
  v.u16(g.vn2_pred_axis.y);
  v.i16(g.vn2_pred_axis.z);
  wire_counted(v, g.vn2_spare_list, 2, [&](uint16_t& castle) {
    v.u16(castle);
    if constexpr (reading) {
      if (castle >= pool) v.r.fail(snapshot_out_of_range("vn2_spare_list"));
    }
  });
  check_count(v, g.vn2_spare_list.size(), pool, "vn2_spare_list");
  for (uint32_t& x : g.vn2_slow) v.u32(x);
  for (auto& hurl : g.player_hurl) wire_bytes(v, hurl);
  for (uint16_t& x : g.human_roll_0x20) v.u16(x);
  for (uint8_t& x : w.vn2_vaskel_stall) v.u8(x);
  for (CastPose& p : w.vn1_cast_pose) {
    v.u16(p.x);
    v.u16(p.y);
    v.i16(p.z);
    v.u16(p.angle_a);
    v.u16(p.angle_b);
    v.u16(p.word);
  }
  for (OptPair16& o : w.warp_row) walk_opt_pair(v, o);
  for (uint8_t& x : w.seat_flag_bit12) v.u8(x);
  for (OptPair16& o : w.seat_pair_c) walk_opt_pair(v, o);
  for (uint16_t& x : w.human_yaw) v.u16(x);
  for (uint32_t& x : w.seat_flags) v.u32(x);  // the cast hand of a seat without a vaskel
  for (DuelGripPull& p : w.duel_grip_pull) {
    v.u16(p.heading);
    v.u16(p.pull);
  }
  walk_seat_point(v, w.fall_puff_anchor);
  v.u8(w.doom_ring_done);
  v.u8(w.doom_sink_done);
  walk_doom_beam(v, w.doom_beam_oneshot);
  walk_doom_beam(v, w.doom_beam);
  v.u8(w.exit_request);
  v.u8(w.m9_extra_prey);
  v.u8(w.delayed_rebuild_countdown);
  wire_bytes(v, w.cheat_bytes);
  // The token -> hand map in ascending token order; tokens are pool slots, each listed once.
  {
    std::vector<std::pair<uint16_t, uint8_t>> hands(w.token_hand_map.begin(), w.token_hand_map.end());
    std::sort(hands.begin(), hands.end());
    wire_counted(v, hands, 3, [&](std::pair<uint16_t, uint8_t>& h) {
      v.u16(h.first);
      v.u8(h.second);
      if constexpr (reading) {
        if (h.first >= pool) v.r.fail(snapshot_out_of_range("token_hand_map"));
      }
    });
    check_count(v, hands.size(), pool, "token_hand_map");
    if constexpr (reading) {
      if (!v.failed()) {
        std::unordered_map<uint16_t, uint8_t> fresh;
        for (const auto& [token, hand] : hands)
          if (!fresh.emplace(token, hand).second) v.r.fail(snapshot_out_of_range("token_hand_map"));
        if (!v.failed()) w.token_hand_map = std::move(fresh);
      }
    }
  }
  // The entities' left-out words, in ascending slot order.
  {
    std::vector<EntityExtra> extras;
    if constexpr (!reading) extras = entity_extras(g);
    size_t next = 0;  // the lowest slot the next entry may name
    wire_counted(v, extras, kEntityExtraWireBytes, [&](EntityExtra& x) {
      v.u16(x.slot);
      v.i32(x.value);
      v.u16(x.w96);
      v.u16(x.raw48);
      v.u16(x.link42);
      v.u8(x.b167);
      if constexpr (reading) {
        if (x.slot >= pool || x.slot < next) v.r.fail(snapshot_out_of_range("entity extras"));
        next = size_t{x.slot} + 1;
      }
    });
    if constexpr (reading) {
      if (!v.failed()) {
        for (const EntityExtra& x : extras) {
          Entity& e = g.ent[x.slot];
          e.value = x.value;
          e.w96 = x.w96;
          e.raw48 = x.raw48;
          e.link42 = x.link42;
          e.b167 = x.b167;
        }
      }
    }
  }
  // The castle register: what rules registered, which the pool cannot tell (a castle of level 1
  // stands with f26 0).
  for (uint16_t& castle : g.castle_reg) {
    v.u16(castle);
    if constexpr (reading) {
      if (castle >= pool) v.r.fail(snapshot_out_of_range("castle_reg"));
    }
  }
  walk_seat_carry(v, w, pool);
  walk_tick_carry(v, w, pool);
}

template <class Wire>
void walk_body(Wire& v, World& w) {
  constexpr bool reading = Wire::reading;
  const size_t pool = w.g.ent.size();
  const auto seats = static_cast<uint8_t>(seat_count(w));

  // 1.
  if constexpr (reading) {
    read_feature_state(w.g, v.r);
  } else {
    write_feature_state(w.g, v.w.out);
  }
  // 2 to 6: objectives and stage variables.
  wire_counted(v, w.objectives, 13, [&](ObjectiveRow& o) { walk_objective_row(v, o); });
  {
    uint32_t index = static_cast<uint32_t>(w.objective_index);
    v.u32(index);
    if constexpr (reading) w.objective_index = index;
  }
  wire_counted(v, w.vn2_stagevars.rows, 18, [&](StageVarRow& s) { walk_stage_var_row(v, s); });
  wire_counted(v, w.vn2_stagevars.watches, 5, [&](StageWatch& s) {
    walk_stage_watch(v, s);
    if constexpr (reading) {
      if (s.thing >= pool) v.r.fail(snapshot_out_of_range("stage watch"));
    }
  });
  wire_counted(v, w.vn2_stagevars.pairs, 3, [&](StagePair& p) {
    walk_stage_pair(v, p);
    if constexpr (reading) {
      if (p.entity >= pool) v.r.fail(snapshot_out_of_range("stage pair"));
    }
  });
  // 7 to 13.
  v.i16(w.objective_pause);
  v.u8(w.level_end_countdown);
  walk_option_byte(v, w.speech_cue.present, w.speech_cue.value);
  v.flag(w.volcano_flag);
  v.u32(w.vn2_turn);
  v.i16(w.doomsday_counter);
  v.flag(w.level_flags[0]);
  v.flag(w.level_flags[1]);
  v.flag(w.level_flags[2]);
  v.flag(w.placeholder_flag);
  // 14. The level table, as long as the World's.
  {
    const uint32_t n = v.count(w.table.size());
    if constexpr (reading) {
      if (!v.failed() && n != w.table.size()) v.r.fail(snapshot_different_world("level table size"));
    }
    for (LevelTableRow& row : w.table) {
      if (v.failed()) break;
      v.u16(row.class_);
      v.u16(row.model);
      v.u16(row.x);
      v.u16(row.y);
      v.u16(row.dis_id);
      v.u16(row.swi_sz);
      v.u16(row.swi_id);
      v.u16(row.parent);
      v.u16(row.child);
      v.u16(row.par3);
    }
  }
  // 15 to 19.
  v.flag(w.terrain_changed);
  v.flag(w.item_changed);
  for (PendingTeleport& t : w.pending_teleport) walk_position_request(v, t);
  for (uint8_t& b : w.stop_request) v.flag(b);
  for (OptPair16& o : w.speed_request) walk_option_i16(v, o);
  for (uint8_t& b : w.vn1_v14) v.flag(b);
  // 20. The seat records, each as its effective copy; the census word and the lost flag are the
  // World's own, so the last record read sets them.
  for (uint8_t seat = 0; seat < seats; ++seat) {
    if constexpr (reading) {
      SeatRecord record;
      walk_seat_record(v, record);
      if (v.failed()) break;
      w.mana_census_total = static_cast<uint32_t>(record.census);
      w.lost = record.lost & 1u;
      // The stored record keeps its own copies of the two (play writes only the World's).
      record.census = w.player[seat].census;
      record.lost = w.player[seat].lost;
      w.player[seat] = record;
    } else {
      SeatRecord record = effective_seat_record(w, seat);
      walk_seat_record(v, record);
    }
  }
  // 21 to 23.
  wire_counted(v, w.rivals, kRivalVn1WireBytes, [&](RivalVn1& r) { walk_rival_vn1(v, r); });
  wire_counted(v, w.vn2_rivals, kRivalVn2MinWireBytes, [&](RivalVn2& r) { walk_rival_vn2(v, r); });
  for (auto& row : w.kill_tally) wire_u16s(v, row);
  // 24. Seat positions: the vaskel's when the seat has one, else its position row.
  for (uint8_t seat = 0; seat < seats; ++seat) {
    SeatPoint p = w.seat_fallback[seat];
    if constexpr (!reading) {
      if (const auto vaskel = seat_vaskel_thing(w, seat)) {
        const Entity& e = thing(w.g, *vaskel);
        p = SeatPoint{e.x, e.y, e.z};
      }
    }
    walk_seat_point(v, p);
    if constexpr (reading) {
      if (v.failed()) break;
      set_seat_position(w, seat, p);
    }
  }
  // 25 to 30.
  wire_byte_string(v, w.fallen_rivals);
  for (auto& row : w.duel_grip) walk_duel_grip(v, row);
  for (auto& row : w.spell_effect_rows) walk_duel_tether(v, row);
  for (SpellBook& b : w.vn2_book.books) walk_spellbook(v, b);
  for (auto& caps : w.vn2_book.level_caps) wire_bytes(v, caps);
  for (StartMarker& m : w.start_markers) walk_start_marker(v, m);
  // 31 to 38.
  v.u16(w.vn1_objective_pct);
  for (uint16_t& s : w.win_streak) v.u16(s);
  for (uint8_t& b : w.won) v.flag(b);
  v.flag(w.grant_mode);
  {
    uint8_t constant = 1;
    v.flag(constant);  // carries nothing; a reader drops it
  }
  for (ByteFlagPair& p : w.prev_buttons) walk_pair_flags(v, p);
  for (ByteFlagPair& p : w.accel_veto) walk_pair_flags(v, p);
  for (PendingRespawn& p : w.pending_respawn) walk_respawn(v, p);
  // 39: three latches; the HUD messages are not carried, a reader empties them after the second.
  v.flag(w.vn1_hud_drawn);
  v.flag(w.measured_terrain);
  if constexpr (reading) w.messages.clear();
  v.flag(w.pending_restart);
  // 40 to 47.
  for (SeatEventRow& e : w.seat_event) walk_seat_flash_row(v, e);
  walk_option_byte(v, w.marker_request.present, w.marker_request.value);
  for (uint8_t& b : w.castle_surcharge) v.flag(b);
  wire_bytes(v, w.wiz_charge);
  for (auto& ring : w.vn1_acq) wire_i32s(v, ring);
  v.u32(w.granted_spells);
  v.flag(w.ghost_option);
  v.flag(w.trigger_off);
  v.u32(w.vn1_frame);
  // 48.
  walk_level_stats(v, w.g.stats);
  // 49.
  walk_world_tail(v, w);
}

// What a restore derives instead of reading it.
void rebuild_after_restore(World& w) {
  forget_recycle_scan(w.g);
  rebuild_live_slots(w.g);
  const size_t seats = seat_count(w);
  for (size_t seat = 0; seat < seats; ++seat) rebuild_seat_tile_link(w, seat);
  if (fix_on(Fix::HUMAN_RECORD_MIRROR)) {
    const std::vector<uint16_t>& vaskels = is_vn2(w.game) ? w.vn2_seat_vaskels : w.vn1_seat_vaskels;
    for (size_t seat = 0; seat < seats; ++seat) {
      const uint16_t v = vaskels[seat];
      if (v != 0 && v < w.g.ent.size()) w.seat_flags[seat] = w.g.ent[v].flags & kEntCastHand;
    }
  }
  w.terrain_changed = 1;
  w.item_changed = 1;
}

}  // namespace

void encode_world_snapshot(const World& world, std::vector<uint8_t>& out) {
  WireOut v{SnapshotWriter{out}};
  walk_body(v, const_cast<World&>(world));  // a WireOut only reads what it visits
}

void decode_world_snapshot(World& world, SnapshotReader& r) {
  RUV_ASSERT(seat_count(world) <= kMaxSeats);
  world.delayed_rebuild_countdown = 0;  // the tail then carries a pending rebuild back
  WireIn v{r};
  walk_body(v, world);
  if (r.failed()) return;
  if (const std::optional<const char*> member = find_unplayable_member(world)) return r.fail(snapshot_out_of_range(*member));
  rebuild_after_restore(world);
}

}  // namespace ruv::sim
