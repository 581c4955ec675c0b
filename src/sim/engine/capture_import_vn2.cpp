// The second game's capture import (apply_take_tick).
#include <algorithm>
#include <cstring>
#include <string>

#include "sim/engine/capture_import.hpp"
#include "sim/engine/capture_import_steps.hpp"
#include "sim/engine/conformance.hpp"
#include "sim/engine/entity_import.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/human_drive.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/world_snapshot_checks.hpp"
#include "sim/vn2/pads.hpp"
#include "sim/vn2/risers.hpp"

namespace ruv::sim {

namespace {

namespace p2 = vn2_player;
namespace t2 = vn2_thing;
namespace w2 = vn2_wide;

// Bit 10 of a recorded thing's flags. Such a thing still gets its entity, but it is left out of
// the live count, the stage variable lists and the alliance map.
constexpr uint32_t kRecordHidden = 0x400;

// Working state the helpers below share while apply_take_tick runs. `wide` may hold more things
// than the pool can take, so pool loops stop at `n`, the smaller of the two counts. `t` is 0 until
// the seat's tag is chosen, and the slot map must not be used before that.
struct Vn2Import {
  World& w;
  const Vn2StructImage& img;
  std::vector<Vn2WideThing> wide;  // every recorded thing
  size_t n = 0;
  size_t pool = 0;
  uint16_t s = 0;
  uint16_t t = 0;
  const Vn2PlayerBytes& player;

  const Vn2WideThing& rec(size_t i) const { return wide[i]; }
  // The unwidened record, read for the type link, the counter, the kind word and the target id.
  const Vn2ThingBytes& raw(size_t i) const { return img.things[i]; }
  bool rec_in(int64_t i) const { return i >= 0 && static_cast<size_t>(i) < n; }
  uint16_t remap(uint16_t v) const { return ImportSlotMap{s, t, pool}(v); }
  uint32_t flags_of(size_t i) const { return cap_u32(rec(i), w2::flags); }
  bool hidden(size_t i) const { return (flags_of(i) & kRecordHidden) != 0; }
  uint8_t class_of(size_t i) const { return cap_u8(rec(i), w2::class_); }
};

// Overwrites the pool with the recorded things, slot for slot, and empties the cell heads for
// link_recorded_chains. The live count it gathers leaves out hidden things, which
// import_free_lists counts for itself.
void import_pool(Vn2Import& in, CaptureImportReport& report) {
  EngineGlobals& g = in.w.g;
  const uint32_t anchor = report.type_table_base;
  const ImportSlotMap map{in.s, in.t, in.pool};
  // Without the fix, slot 0 is passed over and keeps what the World held there.
  const size_t start = fix_on(Fix::VN2_SEAT_SLOT0) ? 0 : 1;
  for (size_t i = start; i < in.n; ++i) {
    Entity& e = g.ent[i];
    const auto slot = static_cast<uint16_t>(i);
    const TypeRow row = vn2_type_row(cap_u32(in.raw(i), t2::type_link), anchor);
    if (i == in.s) {
      e = Entity{};
      // The reset above wipes the id24 that apply_take_tick has just written, so the tag is put
      // back when human_tag holds the slot itself.
      if (g.human_tag[0] == in.s) e.id24 = in.t;
      if (fix_on(Fix::VN2_WW_HUMAN_GRAB)) {
        const uint32_t f = in.flags_of(i);
        // Two recorded flags sit at other positions in the entity: bit 11 moves to bit 26 and bit
        // 28 to bit 22, so a recorded 0x800 sets 0x4000000. The seat's other recorded flags are
        // not copied here.
        if ((f & (1u << 11)) != 0) e.flags |= 1u << 26;
        if ((f & (1u << 28)) != 0) e.flags |= 1u << 22;
        e.f50 = cap_i16(in.rec(i), w2::grab);
        e.rand = cap_u16(in.rec(i), w2::rand);
      }
      continue;
    }
    if (in.class_of(i) == 0) {
      // A freed slot keeps its recorded type row when the fix is on and gets row 59 otherwise. It
      // counts neither as live nor as an inexact link.
      e = import_vn2_entity(in.rec(i), slot, fix_on(Fix::VN2_FREED_ROW_IMPORT) ? row.row : uint8_t{59}, map);
      continue;
    }
    if (!row.exact) ++report.inexact_type_links;
    e = import_vn2_entity(in.rec(i), slot, row.row, map);
    if (!in.hidden(i)) ++report.imported_live;
  }
  // Blanks the slots beyond the last recorded thing, so that no entity from the World's earlier
  // state stays in the pool.
  for (size_t i = in.n; i < in.pool; ++i) g.ent[i] = Entity{};
  rebuild_live_slots(g);  // the records were written in place, not allocated
  // The image has one word for all creatures of model 10, so it is copied to each of them once
  // their entities are in place.
  if (fix_on(Fix::VN2_DOOM_BEAM_IMPORT))
    for (size_t i = 1; i < in.n; ++i)
      if (g.ent[i].class64 == kClassCreature && g.ent[i].model65 == 10) g.ent[i].f52 = in.img.word222534;
  std::fill(g.map_entity.begin(), g.map_entity.end(), uint16_t{0});
}

// Links and cells go in as recorded, without the slot map, because the chain passes work on
// recorded indices and are told S separately.
RecordedChains vn2_chains(const Vn2Import& in) {
  RecordedChains rec = recorded_chains_of(in.n);
  const bool ghosts_linked = fix_on(Fix::VN2_IMPORT_GHOST_LINKED);
  for (size_t i = 0; i < in.n; ++i) {
    const Vn2WideThing& r = in.rec(i);
    rec.live[i] = in.class_of(i) != 0 ? 1 : 0;
    // A hidden thing with its linked bit set joins the cell lists only when
    // VN2_IMPORT_GHOST_LINKED is on.
    rec.linkable[i] = (in.flags_of(i) & kEntLinked) != 0 && (ghosts_linked || !in.hidden(i)) ? 1 : 0;
    rec.next[i] = cap_u16(r, w2::next);
    rec.prev[i] = cap_u16(r, w2::prev);
    rec.cell[i] = map_cell_of(cap_u16(r, w2::x), cap_u16(r, w2::y));
  }
  return rec;
}

// Must follow import_pool, because the class and hidden state of the imported entities decide
// which listed slots are free and how many are in use.
void import_free_lists(Vn2Import& in, CaptureImportReport& report) {
  EngineGlobals& g = in.w.g;
  uint64_t hidden = 0;
  for (size_t i = 1; i < in.n; ++i)
    if (i != in.s && g.ent[i].class64 != 0 && entity_hidden(g.ent[i])) ++hidden;
  std::vector<uint16_t> kept;
  std::vector<uint8_t> seen(in.pool, 0);
  // list_b goes in before list_a, and a slot found in both keeps its first place: {7, 9} followed
  // by {9, 4} gives 7, 9, 4 when all three are free.
  for (const auto* list : {&in.img.list_b, &in.img.list_a}) {
    for (uint16_t slot : *list) {
      // A repeated entry would hand its slot out twice: it is kept once.
      if (slot >= in.pool || slot == in.s || g.ent[slot].class64 != 0 || seen[slot] != 0) continue;
      seen[slot] = 1;
      kept.push_back(slot);
    }
  }
  // Hidden things occupy slots but are missing from imported_live, so they are added here. With a
  // pool of 1000, 400 live and 50 hidden things, the lists cover the pool when 548 slots are kept.
  settle_free_stack(g, std::move(kept), report.imported_live + hidden + 2, in.pool, in.s, report);
  g.recycle_rebuild = false;
  forget_recycle_scan(g);
  const bool victim = !fix_on_now(FixEachUse::RECYCLE_VICTIM);
  // The pool size is capped at 0xFFFF so that a larger pool does not wrap when narrowed to 16
  // bits.
  g.vn2_recycle = collect_ghost_slots(g.ent, in.img.list_b, static_cast<uint16_t>(std::min<size_t>(in.pool, 0xFFFF)),
                                      in.s, victim);
}

// Fills the stage variable rows from the image's 8-byte entries, then rebuilds the watch and pair
// lists from the things themselves. Rows beyond the recorded entries keep their values.
void import_stage_vars(Vn2Import& in) {
  World& w = in.w;
  std::vector<StageVarRow>& rows = w.vn2_stagevars.rows;
  for (size_t j = 0; j < kVn2LinkedEntries && j < rows.size(); ++j) {
    const uint8_t* entry = &in.img.linked_raw[8 * j];
    StageVarRow& row = rows[j];
    // The kind is the low four bits of the first byte, so 0x36 is kind 6; the high four bits are
    // not used here.
    row.kind = entry[0] & 0x0Fu;
    row.flags = entry[1];
    row.next = entry[2];
    row.trigger_count = entry[3];
    // The recorded word is the row's data, which the row keeps twice: as its value and as the
    // argument that kinds 6 (the watch's argument) and 7 (the switch key) read.
    if ((entry[0] & 0x0Eu) == 6) row.value = row.argument = static_cast<uint16_t>(entry[4] | (entry[5] << 8));
    // Kinds 3, 4 and 5 with flag bit 1 clear watch a thing, and a recorded index outside the pool
    // becomes 0. Other rows keep the watched value they had.
    if (fix_on(Fix::VN2_SV_WATCH_IMPORT) && (row.kind == 3 || row.kind == 4 || row.kind == 5) &&
        (row.flags & 0x02u) == 0)
      row.watched = in.img.linked[j] < in.pool ? in.img.linked[j] : uint16_t{0};
  }
  // Both lists are emptied first, since the loop below only appends and old entries would point at
  // replaced things.
  w.vn2_stagevars.watches.clear();
  w.vn2_stagevars.pairs.clear();
  for (size_t j = 1; j < in.n; ++j) {
    if (j == in.s || in.class_of(j) == 0 || in.hidden(j)) continue;
    // The counter is a signed byte: 0xFF reads as -1 and gives no watch, while 3 gives a watch
    // with count 3.
    const auto counter = static_cast<int8_t>(in.raw(j)[t2::counter]);
    const uint16_t kind = cap_u16(in.raw(j), t2::kind_word);
    if (counter >= 1) w.vn2_stagevars.watches.push_back({static_cast<uint16_t>(j), kind, static_cast<uint16_t>(counter)});
    // A pair needs a counter of 0, so a thing never lands in both lists. The kind must be 1 to 10,
    // so masking it to a byte loses nothing.
    if (in.class_of(j) == kClassCreature && cap_u8(in.rec(j), w2::model) == 9 && counter == 0 &&
        cap_u8(in.rec(j), w2::state) == 72 && kind >= 1 && kind <= 10)
      w.vn2_stagevars.pairs.push_back({static_cast<uint16_t>(j), static_cast<uint16_t>(kind & 0xFF)});
  }
}

// The capturing player's end row: the objective pause and the level-end countdown, then for each of
// the first eight objective rows its state, its pulse (bit 1 of its recorded binding's flags) and,
// for a row that destroys or kills, its target: the recorded thing when the binding is bound (bit 0)
// and readable, kept when it is bound but unreadable (none without the fix), none when unbound.
void import_end_row(Vn2Import& in) {
  World& w = in.w;
  const size_t row_at = p2::end_row;
  w.objective_pause = cap_u8(in.player, row_at + 1);
  w.level_end_countdown = cap_u8(in.player, row_at + 2);
  const bool keep_unreadable = fix_on(Fix::STAGE_BIND_KEEP_UNREADABLE);
  for (size_t k = 0; k < kVn2TargetSlots && k < w.objectives.size(); ++k) {
    ObjectiveRow& row = w.objectives[k];
    const Vn2TargetSlot& binding = in.img.targets[k];
    // Byte 0 of the end row is the level-end flag, which apply_take_tick reads, and bytes 1 and 2
    // were read above. The states therefore start at byte 3, and objective 2 has byte 5.
    row.state = cap_u8(in.player, row_at + 3 + k);
    row.pulse = (binding.flag >> 1) & 1u;
    // Rows of other kinds keep whatever target they had.
    if (row.kind != 1 && row.kind != 2) continue;
    // A thing the World's pool cannot hold is as unreadable as one the capture could not name.
    const uint16_t thing = binding.thing.value_or(0) < in.pool ? binding.thing.value_or(0) : uint16_t{0};
    // For example, flag 3 with thing 40 sets the pulse and targets 40. Flag 1 with no readable
    // thing keeps the old target when the fix is on and clears it otherwise, and flag 0 clears it.
    if ((binding.flag & 1u) != 0 && thing != 0) {
      row.target_tag = 1;
      row.target = thing;
    } else if ((binding.flag & 1u) == 0 || !keep_unreadable) {
      row.target_tag = 0;
      row.target = 0;
    }
  }
}

// Rebuilds the maps that are keyed by slot. They are emptied first so that entries for replaced
// entities are gone, and vn2_aura_claim is left empty.
void import_slot_maps(Vn2Import& in) {
  EngineGlobals& g = in.w.g;
  g.vn2_wanted.clear();
  g.vn2_allied.clear();
  g.vn2_aura_claim.clear();
  if (fix_on(Fix::VN2_ALLIANCE_PARENT_SEAT)) {
    for (size_t j = 1; j < in.n; ++j) {
      const uint16_t parent = cap_u16(in.rec(j), w2::parent);
      // The parent goes through the slot map, so a creature allied to the seat points at the
      // seat's tag and not at its recorded slot.
      if (in.class_of(j) == kClassCreature && cap_u8(in.rec(j), w2::mode) == 14 && parent != 0 && !in.hidden(j))
        g.vn2_allied[static_cast<uint16_t>(j)] = in.remap(parent);
    }
  }
  // The seat's own wanted ticks start over; the other players' go by their vaskels.
  g.player_aggro[0] = 0;
  for (size_t k = 0; k < 8; ++k) {
    // Zeroed before the test, so the capturing player's entry and those without a player record
    // end as 0.
    g.rival_ents[k] = 0;
    if (k >= in.img.players.size() || k == in.img.local_player) continue;
    const Vn2PlayerBytes& p = in.img.players[k];
    const uint16_t slot = cap_u16(p, p2::mount);
    g.rival_ents[k] = in.remap(slot);
    const uint16_t value = cap_u16(p, p2::value_word);
    // The range is the positive half of a signed 16-bit word: 0 and anything from 0x8000 up leave
    // the vaskel without an entry.
    if (slot != 0 && slot < in.pool && value >= 1 && value < 0x8000) g.vn2_wanted[slot] = value;
  }
}

// The castle register by wizard number: each player's castle word (at least 0; one outside the pool
// is none) for the wizard whose tag its vaskel is (the capturing player's, the seat's slot tag).
void import_castle_register(Vn2Import& in) {
  EngineGlobals& g = in.w.g;
  g.castle_reg.fill(0);
  for (size_t k = 0; k < in.img.players.size(); ++k) {
    const Vn2PlayerBytes& p = in.img.players[k];
    const uint16_t recorded = cap_u16(p, p2::mount);
    if (recorded == 0) continue;
    const uint16_t slot = k == in.img.local_player ? g.human_tag[0] : in.remap(recorded);
    const std::optional<uint8_t> wizard = wizard_number_of_thing(in.w, slot);
    // A player whose vaskel belongs to no wizard is passed over, and wizards nobody matched keep
    // the 0 from the fill.
    if (!wizard || *wizard >= g.castle_reg.size()) continue;
    const int32_t castle = std::max(cap_i32(p, p2::castle), 0);
    // The value is already at least 0, so the unsigned comparison is sound. With a pool of 1000, a
    // recorded 300 stays, while -1 and 1200 both give 0.
    g.castle_reg[*wizard] = static_cast<uint32_t>(castle) < in.pool ? static_cast<uint16_t>(castle) : uint16_t{0};
  }
}

// Copies each rival's state from its player record and its wizard's thing. Entities must already
// be imported, because the chosen target is written back onto the wizard's entity.
void import_rivals(Vn2Import& in) {
  World& w = in.w;
  for (RivalVn2& r : w.vn2_rivals) {
    const uint8_t k = r.wizard_number;
    const uint16_t q = k < in.img.players.size() && k != in.img.local_player ? cap_u16(in.img.players[k], p2::mount)
                                                                               : uint16_t{0};
    // A rival without a usable record, or one that is the capturing player, loses its wizard; its
    // other fields are left alone.
    if (q == 0 || !in.rec_in(q)) {
      r.wizard = 0;
      continue;
    }
    const Vn2PlayerBytes& p = in.img.players[k];
    const Vn2WideThing& thing_q = in.rec(q);
    r.wizard = in.remap(q);
    r.speed = cap_i16(p, p2::cmd_speed);
    r.strafe = cap_i16(p, p2::speed_words);
    // A negative knock speed is stored as 0.
    r.knock_speed = std::max<int16_t>(cap_i16(p, p2::speed_words + 2), 0);
    const int32_t mana = cap_i32(thing_q, w2::mana);
    // With the fix on, a rival may be in debt: a recorded -200 stays -200, where otherwise it
    // becomes 0.
    r.purse = fix_on(Fix::VN2_RIVAL_MANA_OVERDRAFT) ? mana : std::max(mana, 0);
    r.max_purse = std::max(cap_i32(thing_q, w2::capacity), 0);
    r.mana_rate = cap_i32(thing_q, w2::debit);
    r.goal = static_cast<uint8_t>(recorded_rival_goal(cap_u8(p, p2::goal), true));
    r.target = in.remap(cap_u16(thing_q, w2::target));
    r.target_sig = cap_u16(in.raw(q), t2::target_id);
    r.book = spellbook_of_player(p, in.pool, in.s, in.t);
    // flags32 is a run of 16-bit words, 24 owned flags and then 8 hate locks starting 48 bytes in.
    // Any nonzero word counts as 1.
    for (size_t b = 0; b < 24; ++b) r.owned[b] = cap_u16(p, p2::flags32 + 2 * b) != 0 ? 1 : 0;
    for (size_t b = 0; b < 8; ++b) r.hate_lock[b] = cap_u16(p, p2::flags32 + 48 + 2 * b) != 0 ? 1 : 0;
    // Floored while still signed, because -1 cast straight to 16 unsigned bits would become 65535.
    const int16_t life = std::max<int16_t>(cap_i16(p, p2::life_scale + 6), 0);
    r.life = static_cast<uint16_t>(life);
    const uint16_t partner = in.remap(cap_u16(p, p2::duel_partner));
    // The partner is tested after the slot map, so an index outside the pool has become 0 and
    // means no duel.
    if (fix_on(Fix::VN2_RIVAL_DUEL_DEATH_TETHER) && partner != 0) {
      r.duel_on = 1;
      // The tether is held between 1024 and 3072: 500 becomes 1024 and 5000 becomes 3072.
      r.duel_tether = std::clamp(cap_i32(p, p2::tether_range), 1024, 3072);
      r.duel_partner = partner;
      // The mode is kept as the tether's level byte, 0..2: a negative recorded mode is level 0.
      r.duel_level = static_cast<uint8_t>(std::clamp(cap_i32(p, p2::duel_mode), 0, 2));
    } else {
      r.duel_on = 0;
      r.duel_tether = 0;
      r.duel_partner = 0;
      r.duel_level = 0;
    }
    // Puts the mapped target on the wizard's entity too, so that the rival and its wizard agree on
    // it.
    if (r.wizard != 0 && r.wizard < in.pool) w.g.ent[r.wizard].f146 = r.target;
    if (fix_on(Fix::VN2_LIFE_SCALE_IMPORT) && k < 8) w.g.vn2_life_scale[k] = static_cast<uint16_t>(life);
  }
}

// The SHIELD level amounts packed into one word: level 1 in bits 0-7, level 2 in 8-15, level 3 above.
std::array<uint8_t, 3> shield_flag_bytes(const World& w) {
  const auto& spells = w.g.assets.spells;
  // The amounts are in spell row 6, so a table with fewer than seven rows gives three zero bytes.
  if (spells.size() < 7) return {};
  uint32_t packed = 0;
  for (int level = 0; level < 3; ++level) {
    const auto amount = static_cast<uint32_t>(spell_level_row(spells[6], level).amount);
    // Amounts 10, 20 and 30 pack to 0x1E140A and come back as the bytes 10, 20, 30. Level 3 is not
    // masked, but bits above 23 are dropped by the casts below.
    packed |= level < 2 ? (amount & 0xFFu) << (8 * level) : amount << 16;
  }
  return {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8), static_cast<uint8_t>(packed >> 16)};
}

// Builds seat 0's record afresh from the mount and the player bytes and pushes it onto the vaskel.
// Fields skipped because a fix is off stay 0 from the memset.
void import_seat_record(Vn2Import& in) {
  World& w = in.w;
  const Vn2WideThing& mount = in.rec(in.s);
  const uint8_t state = cap_u8(mount, w2::state);
  const uint32_t flags = in.flags_of(in.s);
  SeatRecord r;
  std::memset(static_cast<void*>(&r), 0, sizeof r);
  r.mana = std::max(cap_i32(mount, w2::mana), 0);
  r.mana_capacity = std::max(cap_i32(mount, w2::capacity), 0);
  // Income is not a recorded field but is worked out from the full list of recorded things, which
  // is why `wide` is not cut to the pool's size.
  r.income = capture_burst_delta(in.wide, widen_vn2_player(in.player), static_cast<uint16_t>(std::min<size_t>(in.pool, 0xFFFF)),
                                 mount, shield_flag_bytes(w));
  r.life = cap_i32(mount, 56);
  r.regen_step = cap_i16(in.player, p2::regen_step);
  r.timer = std::max(cap_i32(mount, w2::debit), 0);  // the value word: the vaskel's f26
  const uint16_t left = cap_u16(in.player, p2::hand_left);
  const uint16_t right = cap_u16(in.player, p2::hand_right);
  // Hand words 0 to 25 name a spell and anything higher is an empty hand. The separate present
  // flag tells an empty hand from one holding spell 0.
  r.hand0_present = left < 26 ? 1 : 0;
  r.hand0_spell = left < 26 ? static_cast<uint8_t>(left) : uint8_t{0};
  r.hand1_present = right < 26 ? 1 : 0;
  r.hand1_spell = right < 26 ? static_cast<uint8_t>(right) : uint8_t{0};
  // Limited to what 16 bits can hold before the cast, so a larger delay saturates instead of
  // wrapping to a short one.
  r.regen_delay = static_cast<int16_t>(std::clamp(cap_i32(in.player, p2::regen), 0, 0xFFFF));
  r.grace = static_cast<uint16_t>(std::max<int16_t>(cap_i16(in.player, p2::grace), 0));
  // A dying seat falls on at its mount's fall speed; the seat drive steps it from there.
  r.death_timer = cap_i16(mount, w2::vspeed);
  // The record's copy of the vaskel's killer, which the record mirror gives the vaskel back.
  r.f38 = in.remap(cap_u16(mount, w2::killer));
  // With the fix off, both flag14 and shield stay 0 whatever the mount's flags say.
  if (fix_on_now(FixEachUse::VN2_SHIELD_SEAT)) {
    r.flag14 = (flags >> 14) & 1u;
    r.shield = fix_on(Fix::VN2_SHIELD_ARMED) ? (flags >> 22) & 1u : 0;
  }
  r.invisible = (flags >> 5) & 1u;
  r.rebound_on = fix_on_now(FixEachUse::VN2_REBOUND_SEAT) ? (flags >> 15) & 1u : 0;
  // The seat numbers its states differently: recorded 2 becomes 1, recorded 3 becomes 2 and the
  // rest 0. Without VN2_DEATH the state is 0 in every case.
  r.state = !fix_on(Fix::VN2_DEATH) ? 0 : state == 2 ? 1 : state == 3 ? 2 : 0;
  w.player[0] = r;
  push_human_record_to_vaskel(w);
}

// Pads, risers and ground probes, redone on the imported terrain.
void replay_terrain_work(World& w) {
  // A World with measured terrain skips the whole replay.
  if (w.measured_terrain != 0) return;
  const PadReplaySwitch pads = pad_replay_switch();
  // The switch names what is left out: `castle` drops the pad stamping, `building` drops the site
  // rebuilding, and `all` or `one` drops both. The riser steps below run under any setting.
  const bool stamp = pads != PadReplaySwitch::castle && pads != PadReplaySwitch::all && pads != PadReplaySwitch::one;
  const bool rebuild =
      pads != PadReplaySwitch::building && pads != PadReplaySwitch::all && pads != PadReplaySwitch::one;
  const size_t pool = w.g.ent.size();
  for (size_t i = 1; i < pool && stamp; ++i)
    if (w.g.ent[i].class64 == kClassWizard && w.g.ent[i].model65 == 2) stamp_pad(w, static_cast<uint16_t>(i));
  for (size_t i = 1; i < pool && rebuild; ++i)
    if (w.g.ent[i].class64 == kClassEffect && (w.g.ent[i].f70 == 51 || w.g.ent[i].f70 == 52))
      rebuild_pad_site(w, static_cast<uint16_t>(i));
  for (size_t i = 1; i < pool; ++i)
    if (w.g.ent[i].class64 == kClassVn2Cave && w.g.ent[i].model65 == 1) advance_riser_steps(w, static_cast<uint16_t>(i));
  if (!fix_on_now(FixEachUse::STATIC_TERRAIN_REPLAY)) return;
  // Collected after the pads and risers have been redone, so the probes are gathered from the
  // World as those steps leave it. One `fixed` set is passed along for all the things probed.
  const GroundProbeMap probes = collect_ground_probes(w);
  FixedCellSet fixed;
  for (size_t i = 1; i < pool; ++i) {
    const Entity& e = w.g.ent[i];
    // Probing is limited to scenery of models 1 to 3 that is not hidden.
    if (e.class64 == kClassScenery && e.model65 >= 1 && e.model65 <= 3 && !entity_hidden(e))
      probe_thing_ground_cells(w, static_cast<uint16_t>(i), fixed, probes);
  }
}

}  // namespace

// Used for the rivals and for seat 0 alike. The caller passes the tag as an argument, so it must
// be settled before the call or token words naming S would map wrongly.
SpellBook spellbook_of_player(const std::array<uint8_t, 2120>& p, size_t pool, uint16_t s, uint16_t t) {
  SpellBook b;
  const ImportSlotMap map{s, t, pool};
  for (size_t k = 0; k < 26; ++k) {
    b.earned_xp[k] = cap_i32(p, p2::block1713 + 4 * k);
    b.granted_xp[k] = cap_i32(p, p2::granted_xp + 4 * k);
    b.tokens[k] = map(cap_u16(p, p2::spell_owned + 2 * k));
    b.level_reached[k] = cap_u8(p, p2::level_reached + k);
    b.level[k] = cap_u8(p, p2::spell_level + k);
    b.level_cap[k] = cap_u8(p, p2::level_cap + k);
  }
  const uint16_t left = cap_u16(p, p2::hand_left);
  const uint16_t right = cap_u16(p, p2::hand_right);
  // The book has no present flag, so an empty hand is stored as 0xFF: a recorded 25 stays 25, and
  // 26 becomes 0xFF.
  b.left_hand = left < 26 ? static_cast<uint8_t>(left) : uint8_t{0xFF};
  b.right_hand = right < 26 ? static_cast<uint8_t>(right) : uint8_t{0xFF};
  return b;
}

// Runs the whole import in a fixed order: seat pose and tag, pool, cell lists, free lists, the
// rows that read the imported entities, and the terrain replay. The World is written before
// several of the checks, so an error can leave it partly imported.
Result<CaptureImportReport> apply_take_tick(World& world, const Vn2StructImage& image) {
  World& w = world;
  const auto checked = start_capture_import(w, image, p2::mount, t2::class_);
  if (!checked.ok()) return checked.error();
  const size_t pool = w.g.ent.size();
  const size_t n = std::min(image.things.size(), pool);
  const uint16_t s = *checked;
  const Vn2PlayerBytes& player = image.players[image.local_player];

  Vn2Import in{w, image, {}, n, pool, s, 0, player};
  in.wide.reserve(image.things.size());
  // Things beyond the pool are widened too, because the income calculation in import_seat_record
  // takes the full list.
  for (const Vn2ThingBytes& raw : image.things) in.wide.push_back(widen_vn2_thing(raw));
  const Vn2WideThing& mount = in.rec(s);
  const uint32_t flags = in.flags_of(s);
  CaptureImportReport report;
  report.vaskel_slot = s;
  report.type_table_base = image.base160;

  // Position, heading, roll, hand, slot tag, pose lists.
  const SeatPoint at{cap_u16(mount, w2::x), cap_u16(mount, w2::y), cap_i16(mount, w2::z)};
  // Repeated near the end, because import_pool resets the seat's entity in between.
  place_import_seat(w, at);
  w.human_pose_prev[0] = at;
  const uint16_t heading = cap_u16(mount, w2::heading);
  const auto vaskel = seat_vaskel_thing(w, 0);
  const bool heading_on_vaskel = is_vn2(w.game) && fix_on(Fix::HUMAN_HEADING_ON_RECORD) && vaskel.has_value();
  if (heading_on_vaskel) thing(w.g, *vaskel).f30 = heading;
  w.human_yaw[0] = heading;
  w.human_yaw_prev[0] = heading_on_vaskel ? thing(w.g, *vaskel).f30 : heading;
  set_seat_roll(w, 0, cap_u16(mount, w2::roll));
  set_seat_cast_hand(w, 0, static_cast<int32_t>(flags & kEntCastHand));
  w.g.vn2_mobilize[0] = cap_u8(player, p2::mobilize);
  w.g.vn2_slow[0] = cap_u8(player, p2::slow);
  // What the walk queued for the tail of a tick is not the capture's.
  w.g.vn2_cast_xp.clear();
  w.g.vn2_steal_mail.clear();
  w.g.vn2_castle_lock_mail.clear();
  // The tag must be chosen before import_pool and the other helpers, since the slot map writes it
  // wherever a record names S.
  in.t = fix_on(Fix::HUMAN_SLOT_TAG) ? s : uint16_t{0xFFFF};
  if (fix_on(Fix::HUMAN_SLOT_TAG)) thing(w.g, s).id24 = s;
  w.g.human_tag[0] = in.t;
  w.vn2_seat_vaskels[0] = s;
  w.g.vn2_pinned[0] = s;
  const uint8_t state = cap_u8(mount, w2::state);
  // The stall is on for any state other than 0 and 2, and also when flag bit 11 is set: state 3
  // gives 1, and so does state 2 with flags 0x800.
  w.vn2_vaskel_stall[0] = (state != 0 && state != 2) || (flags & (1u << 11)) != 0 ? 1 : 0;

  // The pool, the cell lists, the seat's tile link, the free lists.
  import_pool(in, report);
  const bool hole_unlinked = fix_on(Fix::VN2_IMPORT_HOLE_UNLINKED);
  const RecordedChains rec = vn2_chains(in);
  // Needs the emptied cell heads from import_pool. With the fix on, S is kept out of the cell
  // lists and its tile link is put back separately by restore_seat_tile_link.
  link_recorded_chains(w, rec, s, hole_unlinked);
  if (fix_on(Fix::VN2_IMPORT_SEAT)) {
    const uint32_t cell = map_cell_of(at.x, at.y);
    w.g.player_chain[0] = SeatLink{cell, recorded_tile_neighbour(rec, s, cell)};
    if (hole_unlinked) restore_seat_tile_link(w, 0);
  }
  import_free_lists(in, report);

  // Header, stage variables, level table, end row, slot maps, rivals.
  w.g.rand = image.rng;
  w.g.pseudo = 0;
  import_stage_vars(in);
  // Only rows present on both sides are copied; any further rows of the World's table keep their
  // values.
  const size_t rows = std::min(image.word_table.size(), w.table.size());
  for (size_t r = 0; r < rows; ++r) {
    const auto& src = image.word_table[r];
    w.table[r] = LevelTableRow{src[0], src[1], src[2], src[3], src[4], src[5], src[6], src[7], src[8], src[9]};
  }
  const bool level_end = cap_u8(player, p2::end_row) != 0;
  if (image.local_player < 8) import_end_row(in);
  import_slot_maps(in);
  import_castle_register(in);
  import_rivals(in);

  // Seat 0: mail, invisibility, rebound, record, brake, spellbook.
  std::array<MailSlot, 6> mail{};
  // Entries are 8 bytes apart, with the slot word 4 bytes in, and a negative amount is stored as
  // 0.
  for (size_t k = 0; k < 6; ++k)
    mail[k] = MailSlot{std::max(cap_i32(mount, 8 * k), 0), in.remap(cap_u16(mount, 8 * k + 4)), 0};
  import_seat_mail(w, mail);
  w.g.player_danger[0] = cap_u16(player, p2::danger);
  w.g.player_invisible[0] = (flags >> 5) & 1u;
  // With this fix off, the seat's rebound rows and the vaskel's rebound bit are left as they are.
  if (fix_on_now(FixEachUse::VN2_REBOUND_SEAT)) {
    const uint16_t v = pinned_vaskel_slot(w.g, 0);
    if (v != 0 && v < pool && fix_on(Fix::HUMAN_REBOUND_ON_RECORD) && w.g.ent[v].class64 == kClassWizard &&
        w.g.ent[v].model65 == 0)
      w.g.ent[v].flags = (w.g.ent[v].flags & ~kEntRebound) | (flags & kEntRebound);
    w.g.player_rebound_reg[0] = (flags >> 15) & 1u;
    // Flag bit 4 is the second game's precise rebound, which the seat keeps in its own row.
    w.g.vn2_rebound_precise[0] = (flags >> 4) & 1u;
  }
  // Follows import_pool because it pushes the record onto the vaskel's entity, which the pool
  // import would overwrite.
  import_seat_record(in);
  const uint32_t swapped = cap_u32(player, p2::swapped_word);
  // The recorded word has its 16-bit halves exchanged: 0x00020000 becomes 2.
  w.g.banked_houses[0] = (swapped >> 16) | (swapped << 16);
  if (fix_on_now(FixEachUse::VN2_BRAKE_SEAT)) w.vn1_v14[0] = cap_u16(player, p2::brake) != 0 ? 1 : 0;
  w.vn2_book.books[0] = spellbook_of_player(player, pool, s, in.t);
  w.castle_surcharge[0] = cap_u8(player, p2::castle_surcharge) != 0 ? 1 : 0;

  // A pad's fast-forward repaints once a step: refuse a count no site of the game reaches.
  for (size_t i = 1; i < pool; ++i)
    if (w.g.ent[i].class64 == kClassEffect && pad_site_steps(w.g.ent[i]) > kPadSiteMaxSteps)
      return make_error("ent.max_life out of range");
  // Runs after the step limit has been checked, because rebuilding a pad site repeats work for
  // each step.
  replay_terrain_work(w);

  // Position again, the duel, the latches.
  place_import_seat(w, at);
  finish_import(w);
  write_duel_grip(w.duel_grip[0], DuelGrip{});
  // The latch needs both the recorded level-end flag and the fix; otherwise it is cleared, so an
  // old win in the World does not carry over.
  w.won[0] = level_end && fix_on(Fix::IMPORT_LEVEL_END_LATCH) ? 1 : 0;
  // import_pool blanked this entity and restores the word only under VN2_WW_HUMAN_GRAB, so it is
  // written here whichever way that fix is set.
  thing(w.g, s).rand = cap_u16(mount, w2::rand);
  // The range check comes last so that it sees the finished World; the member it names goes into
  // the error text.
  if (const std::optional<const char*> member = find_unplayable_member(w))
    return make_error(std::string(*member) + " out of range");
  return report;
}

}  // namespace ruv::sim
