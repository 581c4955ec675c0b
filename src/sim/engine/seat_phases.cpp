/*
 * Keeps a seat's state consistent between its SeatRecord and its vaskel entity, and runs the
 * seat's mana, shield, corpse, banishment and objective steps. The setters write the entity when
 * the active fixes ask for it and the record regardless, so readers of either side agree. Castle
 * and shrine presence links several steps: tick_scenery_state6 latches a shrine visit in bit 12,
 * regen_seat_mana reports it along with the castle test, and apply_seat_mana_income takes such a
 * pair to set the next income.
 */
#include "sim/engine/seat_phases.hpp"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/messages.hpp"
#include "sim/engine/mirror.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/wizard_names.hpp"
#include "sim/vn1/spells.hpp"
#include "sim/vn1/combat.hpp"

namespace ruv::sim {

namespace {

// The wide mirror rule of the second game's shield and timer word.
Entity* wide_vn2_vaskel(World& w, uint8_t seat) {
  // All three conditions and an existing vaskel are needed; otherwise the result is null and the
  // callers write the record alone.
  if (!fix_on(Fix::HUMAN_WIDE_ON_RECORD) || !fix_on(Fix::HUMAN_MIRROR_WIDE) || !is_vn2(w.game)) return nullptr;
  const auto v = seat_vaskel_thing(w, seat);
  return v ? &thing(w.g, *v) : nullptr;
}

// Slot 0 stands for no entity, so it is refused along with slots past the pool.
bool is_vaskel_slot(const EngineGlobals& g, uint16_t v) {
  if (v == 0 || v >= g.ent.size()) return false;
  const Entity& e = g.ent[v];
  return e.class64 == kClassWizard && e.model65 == 0;
}

constexpr std::array<uint8_t, 7> kUntargetedModels = {1, 12, 13, 14, 15, 22, 23};

bool in_list(std::span<const uint8_t> list, uint32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

void set_seat_shield(World& world, uint8_t seat, uint8_t on) {
  if (Entity* v = wide_vn2_vaskel(world, seat)) {
    // Changes the shield bit alone and leaves the entity's other flags as they were.
    v->flags = on != 0 ? (v->flags | kEntVn2Shield) : (v->flags & ~kEntVn2Shield);
  }
  seat_record(world, seat).shield = on;
}

void set_seat_timer_word(World& world, uint8_t seat, int32_t value) {
  // The entity holds only the low 16 bits while the record keeps the full value: 70000 is stored
  // as 4464 on the entity.
  if (Entity* v = wide_vn2_vaskel(world, seat)) v->f26 = static_cast<int16_t>(static_cast<uint32_t>(value) & 0xFFFFu);
  seat_record(world, seat).timer = value;
}

void set_ghost_option(World& world, uint8_t seat, uint8_t on) {
  // Read before the option changes and written back after, so the seat keeps its visibility while
  // set_seat_invisible runs under the new option.
  const bool invisible = seat_invisible_flag(world, seat);
  world.ghost_option = on;
  set_seat_invisible(world, seat, invisible);
}

void push_human_record_to_vaskel(World& world) {
  RUV_ASSERT(!world.player.empty());
  // A copy, not a reference: the setters below write to the same record, and each must still push
  // the value it had on entry.
  const SeatRecord r = world.player[0];
  if (const auto v = seat_vaskel_thing(world, 0)) {
    Entity& e = thing(world.g, *v);
    if (fix_on(Fix::HUMAN_LIFE_ON_RECORD)) e.act_life = r.life;
    if (fix_on(Fix::HUMAN_MANA_ON_RECORD)) {
      e.f140 = r.mana;
      e.f136 = r.mana_capacity;
    }
  }
  set_seat_state(world, 0, r.state);
  // Without the per-seat flag rows only life, mana and state are pushed, since the lines below
  // index those rows.
  if (world.seat_flag_bit12.empty() || world.seat_flags.empty()) return;
  set_seat_flag_bit14(world, 0, r.flag14 != 0);
  set_seat_shield(world, 0, r.shield);
  set_seat_vaskel_f26(world, 0, r.f38);
  set_seat_timer_word(world, 0, r.timer);
  set_seat_flag_bit12(world, 0, world.seat_flag_bit12[0]);
  set_seat_cast_hand(world, 0, static_cast<int32_t>(world.seat_flags[0]));
  set_seat_invisible(world, 0, r.invisible != 0);
}

void banish_message(World& world, uint8_t seat) {
  seat_record(world, seat).banished = 1;
  RUV_ASSERT(seat < world.g.human_seat.size());
  // The name table is read with the wizard number clamped to 7, so larger numbers share the last
  // name.
  const std::string_view name = wizard_name_table(world.game)[std::min<uint8_t>(world.g.human_seat[seat], 7)];
  post_world_message(world, std::string(name) + " has been banished from the realm.", 100, 255, 2, false, 0);
}

void banish_seat(World& world, uint8_t seat) {
  // Does nothing for a lone seat, a seat out of range or one already banished, so repeated calls
  // post one message.
  if (world.player.size() <= 1 || seat >= world.player.size() || world.player[seat].banished != 0) return;
  banish_message(world, seat);
}

void broll_bucket_walk(World& world) {
  EngineGlobals& g = world.g;
  // Limited to tags of seats that have a record, even when the tag list is longer.
  const std::span<const uint16_t> tags(g.human_tag.data(), std::min(g.human_tag.size(), world.player.size()));
  const auto held_on_seat = [&](uint16_t target) { return std::find(tags.begin(), tags.end(), target) != tags.end(); };
  const bool fixed = fix_on(Fix::VN2_BROLL_BUCKET_WALK);
  for (size_t i = 1; i < g.ent.size(); ++i) {
    Entity& e = g.ent[i];
    if (!held_on_seat(e.f146)) continue;
    // With the fix on, f146 is cleared only on a living creature whose model is below
    // bucket_models and not in the list, and whose f70 state is not exempt. With it off, the list
    // is compared with class64 instead, and life and state play no part.
    if (fixed) {
      if (e.class64 != kClassCreature || e.model65 >= g.chassis.bucket_models) continue;
      if (in_list(kUntargetedModels, e.model65) || e.act_life < 0) continue;
      if (in_list(g.chassis.exempt_states, e.f70)) continue;
    } else if (in_list(kUntargetedModels, e.class64)) {
      continue;
    }
    e.f146 = 0;
  }
}

void adjust_seat_mana(World& world, uint8_t seat, uint16_t shield_token) {
  Entity& s = thing(world.g, shield_token);
  if (s.f26 <= 0) return;
  // A token without a positive f136 costs 2000.
  const uint32_t cap = s.f136 > 0 ? static_cast<uint32_t>(s.f136) : 2000u;
  if (world.grant_mode != 0) {
    set_seat_flag_bit14(world, seat, true);
  } else if (seat_state(world, seat) != 0) {
    request_seat_sound(world, seat, 29);
    // Set to 1 so that the shared decrement at the end brings it to 0, which ends the shield in
    // this same call.
    s.f26 = 1;
  } else if (s.f26 == s.f50) {
    const auto mana = static_cast<uint32_t>(seat_mana_mirrored(world, seat));
    if (mana < cap) {
      request_seat_sound(world, seat, 29);
      s.f26 = 1;
    } else {
      set_seat_flag_bit14(world, seat, true);
      queue_seat_mana_debit(world, seat, cap);
    }
  } else {
    set_seat_flag_bit14(world, seat, true);
    clear_seat_pending_credit(world, seat);
  }
  s.f26 = static_cast<int16_t>(s.f26 - 1);
}

void place_seat_corpse(World& world, uint8_t seat, uint16_t x, uint16_t y) {
  EngineGlobals& g = world.g;
  int32_t z = terrain_height_at(g.t.height, x, y);
  const uint16_t killer = seat_vaskel_f38(world, seat);
  // The corpse is raised by 256 when no killer slot is usable. With the fix off, a killer that has
  // since been freed or hidden counts as none too.
  bool lifted = killer == 0 || killer >= g.ent.size();
  if (!lifted && !fix_on(Fix::VN2_CORPSE_RAW_KILLER)) {
    const Entity& k = g.ent[killer];
    lifted = k.class64 == kClassFree || (k.flags & kEntHidden) != 0;
  }
  if (lifted) z += 256;
  const auto z16 = static_cast<int16_t>(static_cast<uint32_t>(z) & 0xFFFFu);
  if (const auto v = seat_vaskel_thing(world, seat)) {
    Entity& e = thing(g, *v);
    e.x = x;
    e.y = y;
    e.z = z16;
  }
  RUV_ASSERT(seat < world.seat_fallback.size());
  // Stored even when there is a vaskel, so the position is also there for a seat without one.
  world.seat_fallback[seat] = SeatPoint{x, y, z16};
}

bool seat_jar_poll(const World& world, uint8_t seat) {
  if (!fix_on(Fix::VN1_JAR_POLL_ROSTER)) return true;
  const EngineGlobals& g = world.g;
  const uint16_t v = pinned_vaskel_slot(g, seat);
  RUV_ASSERT(seat < world.vn1_seat_vaskels.size());
  const uint16_t w = world.vn1_seat_vaskels[seat];
  const IdChain& chain = g.wiz_chain;
  if (fix_on(Fix::HUMAN_ON_WIZ_CHAIN) && is_vaskel_slot(g, v)) {
    // Only ids below the cursor are in use, and the cursor may exceed the list, so the smaller of
    // the two bounds the search.
    const auto n = static_cast<std::ptrdiff_t>(std::min<uint64_t>(chain.ids.size(), chain.cursor));
    return std::find(chain.ids.begin(), chain.ids.begin() + n, w) != chain.ids.begin() + n;
  }
  if (!seat_alive_at_head(world, seat)) return false;
  // Needs the ids in ascending order. It asks whether the slot's place falls before the cursor,
  // not whether it is present: with ids 3, 7, 9 and cursor 2, slot 7 is at place 1 and passes,
  // while 9 is at place 2 and fails.
  const auto below = static_cast<uint64_t>(std::lower_bound(chain.ids.begin(), chain.ids.end(), w) - chain.ids.begin());
  return below < chain.cursor;
}

void pick_default_ring_spells(std::vector<SeatRecord>& records, uint8_t seat) {
  static constexpr std::array<uint8_t, 24> kOrder = {0, 3, 2, 16, 1, 14, 4, 12, 6, 9, 7, 8,
                                                     15, 18, 17, 19, 13, 5, 11, 10, 20, 21, 22, 23};
  RUV_ASSERT(seat < records.size());
  SeatRecord& r = records[seat];
  r.hand0_present = r.hand0_spell = r.hand1_present = r.hand1_spell = 0;
  // The order is a preference list holding each spell 0 to 23 once. With tokens for 2, 4 and 16,
  // the first hand gets 2 and the second 16. With a single token the second hand stays empty.
  for (const uint8_t slot : kOrder) {
    if (r.ring_tokens[slot] == 0) continue;
    if (r.hand0_present == 0) {
      r.hand0_present = 1;
      r.hand0_spell = slot;
    } else {
      r.hand1_present = 1;
      r.hand1_spell = slot;
      return;
    }
  }
}

void tick_world_single_seat(World& world, const TickPose& pose, const SeatCommands& buttons) {
  TickInput input;
  input.pose = pose;
  input.seat = 0;
  input.buttons = buttons;
  input.pinned = 1;
  world_tick_core(world, std::span<TickInput>(&input, 1));
  // Runs after the tick so that the record picks up what the tick changed for seat 0.
  sync_human_record(world, 0);
}

void set_spell_grant_mode(World& world, uint8_t seat, uint8_t on) {
  world.grant_mode = on;
  if (on != 0) return;
  // Copied first, so the loop covers every spell granted at the start even if revoking one alters
  // the world's mask.
  const uint32_t granted = world.granted_spells;
  SeatRecord& r = seat_record(world, seat);
  for (uint8_t i = 0; i < 32; ++i) {
    if ((granted & (1u << i)) == 0) continue;
    revoke_granted_spell(world, seat, i);
    if (is_vn2(world.game)) {
      RUV_ASSERT(seat < world.vn2_book.books.size());
      SpellBook& book = world.vn2_book.books[seat];
      // In the second game a hand is emptied in both the book and the record, with 255 as the
      // empty value. The first game only clears the present flag and leaves the spell number
      // behind.
      if (book.left_hand == i) {
        book.left_hand = 255;
        r.hand0_present = 0;
        r.hand0_spell = 255;
      }
      if (book.right_hand == i) {
        book.right_hand = 255;
        r.hand1_present = 0;
        r.hand1_spell = 255;
      }
    } else {
      if (r.hand0_present != 0 && r.hand0_spell == i) r.hand0_present = 0;
      if (r.hand1_present != 0 && r.hand1_spell == i) r.hand1_present = 0;
    }
  }
}

void install_level_items(World& world, std::span<const LevelCheckpoint> checkpoints) {
  World& w = world;
  w.objectives.clear();
  w.objective_index = 0;
  w.objective_pause = 0;
  w.level_end_countdown = 1;
  w.speech_cue = OptByte{};
  const auto table_word = [&w](int16_t index, uint16_t LevelTableRow::*word) -> uint16_t {
    return index >= 0 && static_cast<size_t>(index) < w.table.size() ? w.table[static_cast<size_t>(index)].*word : 0;
  };
  for (size_t p = 0; p < checkpoints.size(); ++p) {
    const LevelCheckpoint& c = checkpoints[p];
    if (c.stage < 0) continue;
    // The key depends on the stage. Stage 3 counts from 1, so index 5 becomes 4, and both 0 and 1
    // become 0. Stages 7 and 9 look the index up in the level table, where an index out of range
    // gives 0.
    int32_t key = c.index;
    if (c.stage == 3) key = std::max<int32_t>(c.index, 1) - 1;
    if (c.stage == 7) key = table_word(c.index, &LevelTableRow::model);
    if (c.stage == 9) key = table_word(c.index, &LevelTableRow::parent);
    ObjectiveRow row;
    row.value = static_cast<uint32_t>(key);
    // Cell to map units at the cell's corner. The result is a wrapped 16-bit value, so cell 200
    // gives 51200, held as -14336.
    row.x = static_cast<int16_t>(static_cast<uint16_t>(c.x) << 8);
    row.y = static_cast<int16_t>(static_cast<uint16_t>(c.y) << 8);
    row.kind = static_cast<uint8_t>(c.stage);
    row.state = 1;
    // This is the position in the checkpoint list, not in the objectives, so skipped checkpoints
    // leave gaps in the numbering.
    row.item = static_cast<uint8_t>(p);
    w.objectives.push_back(row);
  }
  if (w.g.ent.size() < 2 || w.objectives.empty()) return;
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    const Entity& e = w.g.ent[i];
    if (e.class64 == kClassFree || e.w146 == 0) continue;
    for (ObjectiveRow& row : w.objectives) {
      // Several entities can carry the same w146. The scan overwrites earlier matches, so the
      // highest slot ends up as the target.
      if ((row.kind == 1 || row.kind == 2) && row.value == e.w146) {
        row.target_tag = 1;
        row.target = static_cast<uint16_t>(i);
      }
    }
  }
}

void apply_seat_mana_income(World& world, uint8_t seat, bool at_castle, bool at_shrine) {
  if (seat_state(world, seat) != 0) return;
  SeatRecord& r = seat_record(world, seat);
  int32_t capacity = r.mana_capacity;
  if (fix_on(Fix::HUMAN_MANA_ON_RECORD)) {
    if (const auto v = seat_vaskel_thing(world, seat)) capacity = thing(world.g, *v).f136;
  }
  const uint32_t cap = static_cast<uint32_t>(capacity);
  const int64_t m = int64_t{static_cast<uint32_t>(seat_mana_mirrored(world, seat))} + r.income;
  // Held between 0 and the capacity: mana 950 with income 100 and capacity 1000 ends at 1000. The
  // next income is then 1000 at a castle or shrine and 100 elsewhere, as both quotients fall below
  // their minimum.
  const uint64_t mana = m < 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(m), cap);
  set_seat_mana(world, seat, static_cast<int32_t>(static_cast<uint32_t>(mana)));
  const uint32_t income = (at_castle || at_shrine) ? std::max<uint32_t>(cap / 200, 1000) : std::max<uint32_t>(cap / 2000, 100);
  r.income = static_cast<int32_t>(income);
}

namespace {

bool visible_castle_of(const Entity& e, uint16_t tag) {
  return e.class64 == kClassWizard && e.model65 == 2 && e.id24 == tag && (e.flags & kEntHidden) == 0;
}

// The seat's first visible castle from slot 1, whatever its level; 0 when none.
uint16_t first_castle_of(const World& w, uint8_t seat) {
  RUV_ASSERT(seat < w.g.human_tag.size());
  const uint16_t tag = w.g.human_tag[seat];
  for (size_t i = 1; i < w.g.ent.size(); ++i)
    if (visible_castle_of(w.g.ent[i], tag)) return static_cast<uint16_t>(i);
  return 0;
}

void print_regen_trace(const World& w, uint8_t seat, bool at_castle, const SeatView& p, uint64_t point) {
  std::string view = "None";
  // Prints the first visible castle whatever its level, which need not be the castle the caller
  // tested.
  if (const uint16_t c = first_castle_of(w, seat); c != 0) {
    const Entity& e = w.g.ent[c];
    view = "Some((" + std::to_string(c) + ", " + std::to_string(e.act_life) + ", " + std::to_string(e.f26) + ", " +
           std::to_string(e.f70) + ", " + std::to_string(e.x) + ", " + std::to_string(e.y) + ", " +
           std::to_string(e.z) + ", [" + std::to_string(e.f80) + ", " + std::to_string(e.f82) + ", " +
           std::to_string(e.f84) + "], " + (thing_box_contains_point(w, c, point) ? "true" : "false") + "))";
  }
  std::fprintf(stderr, "[regen t=%llu] at_castle=%s castle=%s player=(%u, %u, %d) mana=%d delta=%d\n",
               static_cast<unsigned long long>(trace_tick()), at_castle ? "true" : "false", view.c_str(),
               unsigned{p.x}, unsigned{p.y}, int{static_cast<int16_t>(p.z)}, seat_mana_mirrored(w, seat),
               w.player.at(seat).income);
}

}  // namespace

std::pair<bool, bool> regen_seat_mana(const World& world, uint8_t seat, uint8_t context_seat) {
  RUV_ASSERT(context_seat < world.g.seat_view.size());
  // The point comes from the context seat's view while the castle and latch belong to the other
  // seat, so the two arguments may differ.
  const SeatView& p = world.g.seat_view[context_seat];
  const uint64_t point = pack_position(Position{static_cast<int16_t>(p.x), static_cast<int16_t>(p.y),
                                                static_cast<int16_t>(p.z)});
  std::optional<uint16_t> castle;
  // The registered castle is used only with both fixes on. Otherwise the pool's first visible
  // castle is taken, and with the level fix it must be at least level 1.
  if (fix_on(Fix::CASTLE_BIND_REGISTER) && fix_on(Fix::CASTLE_BIND_LEVEL)) {
    if (const SeatSlot s = seat_castle_thing(world, seat); s.ok) castle = s.slot;
  } else if (const uint16_t c = first_castle_of(world, seat); c != 0) {
    if (!fix_on(Fix::CASTLE_BIND_LEVEL) || world.g.ent[c].f26 >= 1) castle = c;
  }
  const bool at_castle = castle && thing_box_contains_point(world, *castle, point);
  if (regen_trace()) print_regen_trace(world, seat, at_castle, p, point);
  bool at_shrine = false;
  // The latch replaces the search, so the answer then depends on tick_scenery_state6 having run
  // since the bit was last cleared.
  if (fix_on(Fix::VN1_SHRINE_LATCH)) {
    at_shrine = seat_flag_bit12(world, seat);
  } else {
    for (size_t i = 1; i < world.g.ent.size() && !at_shrine; ++i) {
      const Entity& e = world.g.ent[i];
      at_shrine = e.class64 == kClassScenery && e.model65 == 2 && (e.flags & kEntHidden) == 0 &&
                  thing_box_contains_point(world, static_cast<uint16_t>(i), point);
    }
  }
  return {at_castle, at_shrine};
}

void tick_scenery_state6(World& world, uint16_t shrine, std::span<const TickInput> inputs) {
  World& w = world;
  const bool second = is_vn2(w.game);
  const auto flag_wizard = [&](uint16_t wizard) {
    Entity* e = wizard != 0 ? find_thing(w.g, wizard) : nullptr;
    // Bit 12 again, the rivals' form of the latch, set only for a living wizard whose box overlaps
    // the shrine's.
    if (e != nullptr && e->act_life >= 0 && things_boxes_overlap(w, wizard, shrine)) e->flags |= 0x1000u;
  };
  if (second) {
    for (const RivalVn2& r : w.vn2_rivals) flag_wizard(r.wizard);
  } else {
    for (const RivalVn1& r : w.rivals) flag_wizard(r.wizard);
  }
  if (fix_on(second ? Fix::VN2_SHRINE_LATCH : Fix::VN1_SHRINE_LATCH)) {
    for (const TickInput& in : inputs) {
      // Only living seats are latched. The bit is set and never cleared here; regen_seat_life
      // clears it.
      if (seat_state(w, in.seat) != 0) continue;
      const SeatPoint p = context_seat_position(w, in.context);
      const uint64_t point = pack_position(Position{static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), p.z});
      if (thing_box_contains_point(w, shrine, point)) set_seat_flag_bit12(w, in.seat, 1);
    }
  }
  Entity& s = thing(w.g, shrine);
  // The shrine settles on the terrain after the overlap tests, so those used its height from
  // before this call.
  s.z = static_cast<int16_t>(terrain_height_at(w.g.t.height, s.x, s.y));
  if (second && fix_on(Fix::VN2_M27_V34_DOLMEN_RESIDUE)) {
    M27V34Slot& m = w.g.m27_v34_slot;
    m.armed = 0;
    m.saved_armed = 0;
    m.value = 0;
    m.mark = 0;
  }
}

}  // namespace ruv::sim
