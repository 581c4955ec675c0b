#pragma once
// The wire orders of the records a snapshot carries: one walk per record, over a wire of
// snapshot_wire.hpp (WireOut writes, WireIn reads). Each walk is the record's single table of
// wire field <-> member; the wire order is not the order of declaration. A state hash that feeds
// these records in snapshot order can walk them with a wire of its own.
#include <array>
#include <cstdint>

#include "sim/engine/entity.hpp"
#include "sim/engine/world.hpp"
#include "sim/flight.hpp"
#include "sim/flight_float.hpp"
#include "sim/snapshot_wire.hpp"

namespace ruv::sim {

// The verb bytes in wire order (not the Verb enumeration's) with their enumeration ranges; the
// state hash feeds the verbs in this order too.
struct VerbWire {
  Verb verb;
  const char* name;
  uint8_t max;
};
inline constexpr VerbWire kVerbWire[8] = {
    {Verb::AwakeVerb, "AwakeVerb", 1},     {Verb::MovementVerb, "MovementVerb", 1},
    {Verb::TargetingVerb, "TargetingVerb", 2}, {Verb::DamageVerb, "DamageVerb", 1},
    {Verb::ObjectiveVerb, "ObjectiveVerb", 1}, {Verb::CorpseVerb, "CorpseVerb", 1},
    {Verb::CommitGateVerb, "CommitGateVerb", 1}, {Verb::FlightVerb, "FlightVerb", 1},
};

// ---- Session rows ----

template <class Wire>
void walk_flight_state(Wire& v, FlightState& f) {
  v.f32(f.x);
  v.f32(f.height);
  v.f32(f.y);
  v.f32(f.vx);
  v.f32(f.vz);
  v.f32(f.vy);
  v.f32(f.yaw);
  v.f32(f.pitch);
  v.f32(f.roll);
}

// 27 bytes.
template <class Wire>
void walk_seat_pose(Wire& v, SeatPose& p) {
  v.u16(p.x);
  v.u16(p.y);
  v.i16(p.z);
  v.u16(p.yaw);
  v.i16(p.roll_f);
  v.i16(p.pitch_f);
  v.u16(p.aim_pitch);
  v.u16(p.eff_pitch);
  v.i16(p.act_speed);
  v.i16(p.tgt_speed);
  v.i16(p.strafe);
  v.u8(p.tick_ctr);
  v.u32(p.rand);
}

// 19 bytes; crank and nose_down are not carried and read back as 0.
template <class Wire>
void walk_controller_row(Wire& v, ControllerRow& c) {
  v.u8(c.damp);
  v.u8(c.damp_timer);
  v.u8(c.slow);
  v.u8(c.slow_timer);
  v.i16(c.push_x);
  v.i16(c.push_y);
  v.i16(c.push_z);
  v.u16(c.water_ctr);
  v.flag(c.under_ceiling);
  v.i16(c.band);
  v.i16(c.clearance);
  v.i16(c.descent);
  if constexpr (Wire::reading) {
    c.crank = 0;
    c.nose_down = 0;
  }
}

// 6 bytes.
template <class Wire>
void walk_roll_row(Wire& v, BarrelRoll& b) {
  v.u8(b.stage);
  uint8_t dir = static_cast<uint8_t>(b.dir);
  v.u8(dir);
  if constexpr (Wire::reading) b.dir = static_cast<int8_t>(dir);
  v.u16(b.angle);
  v.i16(b.rate);
}

// ---- Entity (145 bytes) ----

template <class Wire>
void walk_mail_slot(Wire& v, MailSlot& m) {
  v.i32(m.amt);
  v.u16(m.src);
  if constexpr (Wire::reading) m.spare = 0;
}

// The stored fields of an entity. The reader starts from a zero entity: `value` (the working copy of
// f26) is set to f26 sign-extended; raw48, link42, w96 and the last byte stay 0.
template <class Wire>
void walk_entity(Wire& v, Entity& e) {
  v.u32(e.rand);
  v.u32(e.max_life);
  v.i32(e.act_life);
  v.u32(e.flags);
  v.u16(e.next20);
  v.u16(e.prev22);
  v.u16(e.id24);
  v.u16(e.f38);
  v.u16(e.f40);
  v.i16(e.f46);
  v.i16(e.f50);
  v.u8(e.f68);
  v.u8(e.f69);
  for (int i = 0; i < 6; ++i) walk_mail_slot(v, e.mail(i));
  v.u16(e.f144);
  v.i16(e.f26);
  v.i16(e.f2e);
  v.u16(e.f28);
  v.u16(e.f30);
  v.u16(e.f32);
  v.u16(e.f44);
  v.u16(e.f34);
  v.u16(e.f36);
  v.u16(e.f52);
  v.u16(e.f54);
  v.u16(e.f56);
  v.i16(e.f58);
  v.u8(e.f59);
  v.u8(e.f63);
  v.u8(e.class64);
  v.u8(e.model65);
  v.u8(e.f66);
  v.u8(e.f67);
  v.u8(e.f70);
  v.u8(e.f71);
  v.u16(e.x);
  v.u16(e.y);
  v.i16(e.z);
  v.u16(e.f78);
  v.u16(e.f80);
  v.u16(e.f82);
  v.u16(e.f84);
  v.u16(e.type86);
  v.u8(e.frame88);
  v.u8(e.frames89);
  v.i16(e.f126);
  v.i16(e.f128);
  v.i16(e.f130);
  v.i32(e.f136);
  v.i32(e.f140);
  v.u16(e.f146);
  v.u8(e.type_row);
  v.u16(e.w146);
  v.u16(e.dest_x);
  v.u16(e.dest_y);
  v.i16(e.site_z);
  if constexpr (Wire::reading) e.value = e.f26;
}
inline constexpr size_t kEntityWireBytes = 145;

// ---- Seat record (33 fields), spellbook (340 bytes) ----

// An optional byte held as a (present, value) pair of bytes.
template <class Wire>
void walk_option_byte(Wire& v, uint8_t& present, uint8_t& value) {
  const bool p = v.option(present != 0);
  if (p) {
    v.u8(value);
  } else if constexpr (Wire::reading) {
    value = 0;
  }
  if constexpr (Wire::reading) present = p ? 1 : 0;
}

// The seat record as the effective copy holds it. `census` carries the world's mana_census_total
// and `lost` the world's lost flag (the World body decoder copies them back). The banished flag and
// the ghost flag (banish_parked) are not carried; the reader sets both to 0.
template <class Wire>
void walk_seat_record(Wire& v, SeatRecord& s) {
  v.i32(s.mana);
  v.i32(s.mana_capacity);
  v.i32(s.income);
  v.i32(s.owned_mana);
  v.i32(s.census);
  walk_option_byte(v, s.hand0_present, s.hand0_spell);
  walk_option_byte(v, s.hand1_present, s.hand1_spell);
  wire_u16s(v, s.ring_tokens);
  v.flag(s.flag14);
  v.flag(s.shield);
  v.flag(s.invisible);
  v.flag(s.rebound_on);
  v.flag(s.beyond_sight_on);
  v.flag(s.heal_on);
  v.u8(s.accel_dir);  // the roll state
  v.flag(s.speed_on);
  v.u8(s.accel_mag);  // the boost lock
  v.u8(s.invisible_spell_on);
  v.u8(s.morph_on);
  v.f32(s.accel_rate);  // the boost value
  const bool teleport = v.option(s.teleport_tag != 0);
  if (teleport) {
    v.u16(s.teleport_x);
    v.u16(s.teleport_y);
    v.i16(s.teleport_z);
  } else if constexpr (Wire::reading) {
    s.teleport_x = s.teleport_y = 0;
    s.teleport_z = 0;
  }
  if constexpr (Wire::reading) s.teleport_tag = teleport ? 1 : 0;
  v.i32(s.life);
  v.u16(s.grace);
  v.i16(s.regen_delay);
  v.i32(s.regen_step);
  v.enumeration(s.state, 2, "LifeState");
  v.i16(s.death_timer);
  v.u16(s.f38);
  wire_flags(v, s.jar);
  wire_flags(v, s.spell_marks);
  v.u8(s.countdown);
  v.flag(s.lost);
  v.i32(s.timer);
  if constexpr (Wire::reading) {
    s.banished = 0;
    s.banish_parked = 0;
  }
}

template <class Wire>
void walk_spellbook(Wire& v, SpellBook& b) {
  wire_u16s(v, b.tokens);
  wire_i32s(v, b.earned_xp);
  wire_i32s(v, b.granted_xp);
  wire_bytes(v, b.level_reached);
  wire_bytes(v, b.level);
  v.u8(b.left_hand);
  v.u8(b.right_hand);
  wire_bytes(v, b.level_cap);
}
inline constexpr size_t kSpellBookWireBytes = 340;

// ---- Rival records ----

// First game, 35 fields.
template <class Wire>
void walk_rival_vn1(Wire& v, RivalVn1& r) {
  v.u8(r.wizard_number);
  v.u16(r.wizard);
  wire_u16s(v, r.tokens);
  wire_i32s(v, r.token_list);
  wire_flags(v, r.known);
  wire_flags(v, r.learnable);
  wire_u16s(v, r.learn_timer);
  wire_u16s(v, r.recast);
  v.i32(r.mana);
  v.i32(r.mana_max);
  v.i32(r.mana_delta);
  v.i16(r.temper);
  v.i16(r.accuracy);
  v.i16(r.skill);
  v.enumeration(r.goal, 9, "AiState");
  wire_u16s(v, r.hate);
  wire_flags(v, r.enemy);
  v.i16(r.hold);
  v.flag(r.poor);
  v.u16(r.target);
  v.u16(r.target_tag);
  v.u16(r.site_x);
  v.u16(r.site_y);
  v.i16(r.jink);
  v.u16(r.knock_heading);
  v.i16(r.knock);
  v.i16(r.speed);
  v.flag(r.steer);
  v.u16(r.mail_guard);
  v.u16(r.hurt);
  v.i32(r.life_delta);
  v.flag(r.eliminated);
  v.flag(r.shield_up);
  v.flag(r.invisible_up);
  v.flag(r.rebound_up);
  v.flag(r.husk_watch);
}
inline constexpr size_t kRivalVn1WireBytes = 1 + 2 + 48 + 96 + 24 + 24 + 48 + 48 + 12 + 6 + 1 + 16 + 8 + 2 + 1 + 4 + 4 + 8 +
                                             1 + 4 + 4 + 5;

// Second game, 38 fields. Field 31, the pending launch, is the rival's duel: present while bit 0 of
// duel_on is set, carrying (partner, tether, level).
// The fields between the book and the duel, and the five after the duel's two flags: the state
// hash feeds these two runs with its own book feed and without the duel.
template <class Wire>
void walk_rival_vn2_middle(Wire& v, RivalVn2& r) {
  wire_flags(v, r.owned);
  wire_u16s(v, r.cooldown);
  v.i32(r.purse);
  v.i32(r.max_purse);
  v.i32(r.mana_rate);
  v.i32(r.life_rate);
  v.u16(r.trait_hate);
  v.u16(r.trait_aim);
  v.u16(r.trait_pace);
  v.u16(r.life);
  v.enumeration(r.goal, 10, "Vn2AiState");
  wire_u16s(v, r.hate);
  wire_flags(v, r.hate_lock);
  v.i16(r.burst);
  v.flag(r.poverty_latch);
  v.u16(r.target);
  v.u16(r.target_sig);
  v.u16(r.castle_site_x);
  v.u16(r.castle_site_y);
  v.i16(r.strafe);
  v.u8(r.weave_step);
  v.u8(r.weave_dir);
  v.u8(r.shield_state);
  v.u8(r.cave_mode);
  v.u8(r.cave_dir);
  v.i16(r.speed);
  v.u16(r.knock_heading);
  v.i16(r.knock_speed);
}
template <class Wire>
void walk_rival_vn2_last(Wire& v, RivalVn2& r) {
  v.u16(r.grace);
  v.flag(r.banished);
  v.flag(r.shield_on);
  v.flag(r.invisible_on);
  v.flag(r.rebound_on);
}

template <class Wire>
void walk_rival_vn2(Wire& v, RivalVn2& r) {
  v.u8(r.wizard_number);
  v.u16(r.wizard);
  walk_spellbook(v, r.book);
  walk_rival_vn2_middle(v, r);
  const bool duel = v.option((r.duel_on & 1u) != 0);
  if (duel) {
    v.u16(r.duel_partner);
    v.i32(r.duel_tether);
    v.u8(r.duel_level);
  } else if constexpr (Wire::reading) {
    r.duel_partner = 0;
    r.duel_tether = 0;
    r.duel_level = 0;
  }
  if constexpr (Wire::reading) r.duel_on = duel ? 1 : 0;
  v.flag(r.speed_set);
  v.flag(r.ceiling_latch);
  walk_rival_vn2_last(v, r);
}
inline constexpr size_t kRivalVn2MinWireBytes = 1 + 2 + kSpellBookWireBytes + 26 + 52 + 16 + 8 + 1 + 16 + 8 + 2 + 1 + 2 + 2 +
                                                4 + 2 + 5 + 2 + 4 + 1 + 2 + 2 + 4;

// ---- Stage and objective rows ----

// 18 bytes.
template <class Wire>
void walk_stage_var_row(Wire& v, StageVarRow& s) {
  v.u8(s.kind);
  v.u8(s.flags);
  v.u8(s.next);
  v.u8(s.trigger_count);
  v.u16(s.thing_id);
  v.u8(s.thing_model);
  v.i16(s.x);
  v.i16(s.y);
  v.u16(s.value);
  v.u8(s.watched_model);
  v.u16(s.watched);
  v.u16(s.argument);
}

// 5 bytes: thing, row index, watched value.
template <class Wire>
void walk_stage_watch(Wire& v, StageWatch& s) {
  v.u16(s.thing);
  uint8_t row = static_cast<uint8_t>(s.row);
  v.u8(row);
  if constexpr (Wire::reading) s.row = row;
  v.u16(s.argument);
}

// 3 bytes: thing, row index.
template <class Wire>
void walk_stage_pair(Wire& v, StagePair& p) {
  v.u16(p.entity);
  uint8_t row = static_cast<uint8_t>(p.row);
  v.u8(row);
  if constexpr (Wire::reading) p.row = row;
}

// 13 bytes, 15 with the target.
template <class Wire>
void walk_objective_row(Wire& v, ObjectiveRow& o) {
  v.u8(o.kind);
  v.u32(o.value);
  v.i16(o.x);
  v.i16(o.y);
  v.u8(o.state);  // the active flag
  v.u8(o.item);
  v.flag(o.pulse);  // the one-shot flag
  const bool target = v.option((o.target_tag & 1u) != 0);
  if (target) {
    v.u16(o.target);
  } else if constexpr (Wire::reading) {
    o.target = 0;
  }
  if constexpr (Wire::reading) o.target_tag = target ? 1 : 0;
}

// The seat's tracked-target (flash, hold-pose) row: an Option of 18 bytes.
template <class Wire>
void walk_seat_flash_row(Wire& v, SeatEventRow& r) {
  const bool open = v.option((r.present & 1u) != 0);
  if (open) {
    v.u8(r.kind);
    v.i32(r.timer);
    v.u16(r.target);
    v.i16(r.word);
    v.u8(r.kind_arg);
    v.u16(r.x);
    v.u16(r.y);
    v.i16(r.z);
    v.u16(r.yaw);
  }
  if constexpr (Wire::reading) {
    if (!open) r = SeatEventRow{};
    r.present = open ? 1 : 0;
    r.spare0 = 0;
    r.spare1 = 0;
  }
}

// ---- Level statistics (body row 48) ----
//
// Wire: the header word, the 104-byte block, nine u32, the pending kills, a bool, five u32. On
// LevelStats: creature_total; census_spells (its bytes as they lie); kills[0..8]; pending_kills;
// recompute_spells; collected_spells, allowed_spells, missing_spells, counters[0], counters[1].
template <class Wire>
void walk_level_stats(Wire& v, LevelStats& s) {
  v.u32(s.creature_total);
  wire_bytes(v, s.census_spells);
  wire_u32s(v, s.kills);
  wire_counted(v, s.pending_kills, 4, [&](PendingKill& k) {
    v.u16(k.victim);
    v.u16(k.killer);
  });
  v.flag(s.recompute_spells);
  v.u32(s.collected_spells);
  v.u32(s.allowed_spells);
  v.u32(s.missing_spells);
  v.u32(s.counters[0]);
  v.u32(s.counters[1]);
}

// ---- 12-byte per-seat rows kept as bytes by their owners ----

inline uint16_t row_u16(const std::array<uint8_t, 12>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline uint32_t row_u32(const std::array<uint8_t, 12>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
inline void set_row_u16(std::array<uint8_t, 12>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void set_row_u32(std::array<uint8_t, 12>& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The first game's duel grip (state u32, thing u16, ticks u16, value u32): an Option of (thing,
// ticks, value), present while the state is non-zero; the reader sets the state to 1.
template <class Wire>
void walk_duel_grip(Wire& v, std::array<uint8_t, 12>& b) {
  const bool on = v.option(row_u32(b, 0) != 0);
  uint16_t thing = row_u16(b, 4), ticks = row_u16(b, 6);
  uint32_t value = row_u32(b, 8);
  if (on) {
    v.u16(thing);
    v.u16(ticks);
    v.u32(value);
  }
  if constexpr (Wire::reading) {
    b = {};
    if (on) {
      set_row_u32(b, 0, 1);
      set_row_u16(b, 4, thing);
      set_row_u16(b, 6, ticks);
      set_row_u32(b, 8, value);
    }
  }
}

// The second game's duel tether (active u32, rest length u32, partner u16, level u8, a spare
// byte): an Option of (partner, rest length, level), present while bit 0 of active is set.
template <class Wire>
void walk_duel_tether(Wire& v, std::array<uint8_t, 12>& b) {
  const bool on = v.option((row_u32(b, 0) & 1u) != 0);
  uint16_t partner = row_u16(b, 8);
  uint32_t rest = row_u32(b, 4);
  uint8_t level = b[10];
  if (on) {
    v.u16(partner);
    v.u32(rest);
    v.u8(level);
  }
  if constexpr (Wire::reading) {
    b = {};
    if (on) {
      set_row_u32(b, 0, 1);
      set_row_u32(b, 4, rest);
      set_row_u16(b, 8, partner);
      b[10] = level;
    }
  }
}

}  // namespace ruv::sim
