// The first game's capture import (bind_take_to_world).
#include <algorithm>
#include <cstring>
#include <string>

#include "sim/engine/capture_import.hpp"
#include "sim/engine/capture_import_steps.hpp"
#include "sim/engine/entity_import.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/human_drive.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/world_snapshot_checks.hpp"

namespace ruv::sim {

namespace {

namespace p1 = vn1_player;
namespace w1 = vn1_wide;

constexpr uint8_t kVn1TokenClass = kClassVn1Spell;

// Working state the helpers below share while bind_take_to_world runs. `s` is the seat's recorded
// slot and `t` the tag that stands for it. `t` starts at 0 and gets its value just before
// import_pool, so no remap may run earlier. `player` and `img` are references, so the image must
// outlive this struct.
struct Vn1Import {
  World& w;
  const Vn1StructImage& img;
  std::vector<Vn1WideThing> wide;  // the recorded things 0..n-1
  size_t n = 0;
  size_t pool = 0;
  uint16_t s = 0;
  uint16_t t = 0;
  const Vn1PlayerBytes& player;

  const Vn1WideThing& rec(size_t i) const { return wide[i]; }
  // The index is signed and wide so that a negative table entry is refused instead of wrapping to
  // a large index.
  bool rec_in(int64_t i) const { return i >= 0 && static_cast<size_t>(i) < n; }
  // The map is built on the spot so that it sees the current `t`. With s = 5, t = 0xFFFF and a
  // pool of 1000, slot 5 gives 0xFFFF, 7 stays 7 and 1200 gives 0.
  uint16_t remap(uint16_t v) const { return ImportSlotMap{s, t, pool}(v); }
  uint32_t flags_of(size_t i) const { return cap_u32(rec(i), 60); }
};

// A held token of the player: class 12, hold word 0, timer set and not at its reload value.
bool held_token(const Vn1WideThing& t) {
  return cap_u8(t, w1::class_) == kVn1TokenClass && cap_u16(t, w1::hold) == 0 && cap_u16(t, w1::timer) != 0 &&
         cap_u16(t, w1::timer) != cap_u16(t, w1::reload);
}

// A live speed token of one of the models: class 12, hold word 0, timer set.
bool live_speed_token(const Vn1Import& in, uint16_t slot) {
  if (!in.rec_in(slot)) return false;
  const Vn1WideThing& t = in.rec(slot);
  const uint8_t model = cap_u8(t, w1::model);
  return cap_u8(t, w1::class_) == kVn1TokenClass && cap_u16(t, w1::hold) == 0 && cap_u16(t, w1::timer) != 0 &&
         (model == 2 || model == 21);
}

uint16_t token_slot(const Vn1PlayerBytes& p, size_t spell) { return cap_u16(p, p1::token_slots + 2 * spell); }

// Seat 0's hand from a hand word and the spell table.
void import_hand(const Vn1Import& in, bool dead, size_t hand_at, uint8_t& present, uint8_t& spell) {
  const uint16_t hand = cap_u16(in.player, hand_at);
  present = 0;
  spell = 0;
  // Any hand word from 24 up means an empty hand; the test also keeps the ring_things index below
  // within its 24 entries.
  if (hand == 255 || hand == 0xFFFF || hand >= 24) return;
  const int32_t entry = cap_i32(in.player, p1::ring_things + 4 * size_t{hand});
  // For a dead seat the table entry is the spell number itself. For a living one it is the index
  // of a thing, and that thing's model is the spell: entry 40 naming a class 12 thing of model 3
  // gives spell 3.
  if (dead) {
    if (entry >= 0 && entry < 24) {
      present = 1;
      spell = static_cast<uint8_t>(entry);
    }
    return;
  }
  if (!in.rec_in(entry)) return;
  const Vn1WideThing& token = in.rec(static_cast<size_t>(entry));
  const uint8_t model = cap_u8(token, w1::model);
  if (cap_u8(token, w1::class_) == kVn1TokenClass && model < 24) {
    present = 1;
    spell = model;
  }
}

// Overwrites the World's pool with the recorded things, slot for slot, and empties the cell heads
// so that link_recorded_chains can lay the recorded lists afterwards. It also gathers the live
// count that import_free_lists needs.
void import_pool(Vn1Import& in, CaptureImportReport& report) {
  EngineGlobals& g = in.w.g;
  const uint32_t base = report.type_table_base;
  const ImportSlotMap map{in.s, in.t, in.pool};
  for (size_t i = 0; i < in.n; ++i) {
    Entity& e = g.ent[i];
    if (i == in.s) {
      // The seat's slot starts from a blank entity instead of its record. The reset wipes the id24
      // that bind_take_to_world has just written, so the tag is put back when human_tag holds the
      // slot itself.
      e = Entity{};
      e.rand = cap_u32(in.rec(i), 48);
      if (g.human_tag[0] == in.s) e.id24 = in.t;
      continue;
    }
    // A free slot takes type row 0 without looking at its type link, so it counts neither as live
    // nor as an inexact link.
    if (cap_u8(in.rec(i), w1::class_) == 0) {
      e = import_vn1_entity(in.rec(i), 0, map);
      continue;
    }
    const TypeRow row = vn1_type_row(cap_u32(in.rec(i), w1::type_link), base);
    if (!row.exact) ++report.inexact_type_links;
    e = import_vn1_entity(in.rec(i), row.row, map);
    ++report.imported_live;
  }
  // Slots past the last recorded thing are blanked, or entities from the World's earlier state
  // would stay in the pool.
  for (size_t i = in.n; i < in.pool; ++i) g.ent[i] = Entity{};
  rebuild_live_slots(g);  // the records were written in place, not allocated
  std::fill(g.map_entity.begin(), g.map_entity.end(), uint16_t{0});
}

// Next, previous and cell go in as recorded, without the slot map: the chain passes work on
// recorded indices and are told S separately.
RecordedChains vn1_chains(const Vn1Import& in) {
  RecordedChains rec = recorded_chains_of(in.n);
  for (size_t i = 0; i < in.n; ++i) {
    const Vn1WideThing& r = in.rec(i);
    rec.live[i] = cap_u8(r, w1::class_) != 0 ? 1 : 0;
    rec.linkable[i] = (in.flags_of(i) & kEntLinked) != 0 ? 1 : 0;
    rec.next[i] = cap_u16(r, w1::next);
    rec.prev[i] = cap_u16(r, w1::prev);
    rec.cell[i] = map_cell_of(cap_u16(r, w1::x), cap_u16(r, w1::y));
  }
  return rec;
}

// Must follow import_pool, because a listed slot counts as free only if its imported entity has
// class 0.
void import_free_lists(Vn1Import& in, CaptureImportReport& report) {
  EngineGlobals& g = in.w.g;
  std::vector<uint16_t> kept;
  std::vector<uint8_t> seen(in.pool, 0);
  for (uint16_t slot : in.img.list_a) {
    // A repeated entry would hand its slot out twice: it is kept once.
    if (slot >= in.pool || slot == in.s || g.ent[slot].class64 != 0 || seen[slot] != 0) continue;
    seen[slot] = 1;
    kept.push_back(slot);
  }
  // imported_live leaves the seat's slot out, and the 2 is added on top. With a pool of 1000 and
  // 400 live things, the recorded list covers the pool when 598 slots are kept.
  settle_free_stack(g, std::move(kept), report.imported_live + 2, in.pool, in.s, report);
  g.recycle_rebuild = false;
  forget_recycle_scan(g);
  g.vn2_recycle.clear();
  // These slots keep their recorded order and, unlike the free ones above, are taken whatever
  // class their entity has.
  for (uint16_t slot : in.img.list_b)
    if (slot != 0 && slot < in.pool && slot != in.s) g.vn2_recycle.push_back(slot);
}

void import_rivals(Vn1Import& in) {
  World& w = in.w;
  for (RivalVn1& r : w.rivals) {
    // A rival whose wizard number has no player record keeps the state it had in the World.
    if (r.wizard_number >= in.img.players.size()) continue;
    const Vn1PlayerBytes& p = in.img.players[r.wizard_number];
    const uint16_t q = cap_u16(p, p1::mount);
    r.wizard = q < in.pool ? q : uint16_t{0};
    // The pool may be larger than the recorded list, so a slot can be valid in the World and still
    // have no record to read.
    if (r.wizard == 0 || !in.rec_in(q)) continue;
    const Vn1WideThing& thing_q = in.rec(q);
    r.mana = cap_i32(thing_q, w1::mana);
    r.mana_max = std::max(cap_i32(thing_q, w1::capacity), 0);
    r.mana_delta = cap_i32(thing_q, w1::debit);
    for (size_t k = 0; k < 24; ++k) {
      r.token_list[k] = cap_i32(p, p1::ring_things + 4 * k);
      r.tokens[k] = token_slot(p, k);
      // block96 holds two runs of 24 words, the learn timers and then, 48 bytes on, the recast
      // words. Spell 3 reads offsets 6 and 54.
      r.learn_timer[k] = cap_u16(p, p1::block96 + 2 * k);
      r.recast[k] = cap_u16(p, p1::block96 + 48 + 2 * k);
      // The flag is raised here but not cleared: a spell without a token keeps the value the World
      // had.
      if (r.tokens[k] != 0) r.known[k] = 1;
    }
    for (size_t k = 0; k < 8; ++k) {
      r.hate[k] = cap_u16(p, p1::hate + 2 * k);
      r.enemy[k] = cap_u16(p, p1::flags8 + 2 * k) != 0 ? 1 : 0;
    }
    // The nine mirrored words, in the rival record's order.
    int16_t* words[] = {&r.temper, &r.accuracy, &r.skill, &r.hold, &r.jink};
    for (size_t k = 0; k < 5; ++k) *words[k] = cap_i16(p, p1::mirrored9 + 2 * k);
    r.knock_heading = cap_u16(p, p1::mirrored9 + 10);
    r.knock = cap_i16(p, p1::mirrored9 + 12);
    r.speed = cap_i16(p, p1::mirrored9 + 14);
    r.mail_guard = cap_u16(p, p1::mirrored9 + 16);
    // The target and the destination come from the imported entity, not the raw record, so
    // import_pool has to run first.
    const Entity& wizard = w.g.ent[r.wizard];
    const uint16_t target = wizard.f146;
    r.target = target;
    // A target of 0xFFFF, the value `t` takes when HUMAN_SLOT_TAG is off, carries the same value
    // as its tag; other targets use the recorded handle.
    r.target_tag = target == 0xFFFF ? uint16_t{0xFFFF} : cap_u16(thing_q, w1::handle_id);
    // The point the rival heads for is its wizard's destination (the rival plans them together).
    r.site_x = wizard.dest_x;
    r.site_y = wizard.dest_y;
    r.goal = static_cast<uint8_t>(recorded_rival_goal(cap_u8(p, p1::goal), false));
  }
}

// Builds seat 0's record afresh from the mount and the player bytes, then pushes it onto the
// vaskel. Fields not set here stay 0 from the memset.
void import_seat_record(Vn1Import& in) {
  World& w = in.w;
  const Vn1WideThing& mount = in.rec(in.s);
  const uint8_t state = cap_u8(mount, w1::state);
  const bool dead = state == 3;
  const uint32_t flags = in.flags_of(in.s);
  SeatRecord r;
  std::memset(static_cast<void*>(&r), 0, sizeof r);
  for (size_t k = 0; k < 24; ++k) {
    const uint16_t token = token_slot(in.player, k);
    r.jar[k] = dead && token != 0 ? 1 : 0;
    // A dead seat's tokens are dropped unless VN1_OWNED_SCATTER_KEEP is on; the jar flags above
    // still mark which spells had one.
    r.ring_tokens[k] = dead && !fix_on(Fix::VN1_OWNED_SCATTER_KEEP) ? uint16_t{0} : in.remap(token);
  }
  r.mana = cap_i32(mount, w1::mana);
  r.mana_capacity = std::max(cap_i32(mount, w1::capacity), 0);
  int32_t charge = cap_i32(mount, w1::debit);
  for (size_t k = 0; k < 24 && charge >= 1; ++k) {
    const uint16_t token = token_slot(in.player, k);
    if (!in.rec_in(token) || !held_token(in.rec(token))) continue;
    const uint8_t token_state = cap_u8(in.rec(token), w1::state);
    // A spell has three token states, so state 37 gives 37 / 3 = 12 and cancels the charge, while
    // state 20 gives 6 and leaves it. States from 72 up lie past the 24 spells and cancel it too.
    // A debit of 500 that survives the loop becomes an income of -500.
    const uint8_t spell = token_state / 3;
    if (token_state >= 72 || spell == 5 || spell == 12 || spell == 15) charge = 0;
  }
  r.income = -std::max(charge, 0);  // a pending debit
  r.life = cap_i32(mount, 56);
  // The player's regeneration counter is the seat's 16-bit regeneration delay; the step is 0.
  r.regen_delay = static_cast<int16_t>(std::min<uint32_t>(cap_u32(in.player, p1::regen), 0xFFFF));
  import_hand(in, dead, p1::hand_left, r.hand0_present, r.hand0_spell);
  import_hand(in, dead, p1::hand_right, r.hand1_present, r.hand1_spell);
  r.flag14 = (flags >> 14) & 1u;
  r.invisible = (flags >> 5) & 1u;
  r.rebound_on = (flags >> 15) & 1u;
  // The seat numbers its states differently: recorded 2 becomes 1, recorded 3 (dead) becomes 2,
  // and any other value becomes 0.
  r.state = state == 2 ? 1 : state == 3 ? 2 : 0;
  // Spell 2's token is tested first, so it wins when both are live. The other direction is stored
  // as 0xFF, which is -1 in a signed byte.
  if (live_speed_token(in, token_slot(in.player, 2))) {
    r.accel_dir = 1;
  } else if (live_speed_token(in, token_slot(in.player, 21))) {
    r.accel_dir = 0xFF;
  }
  w.player[0] = r;
  push_human_record_to_vaskel(w);
}

}  // namespace

// Runs the whole import in a fixed order: seat position and tag, pool, cell lists, free lists,
// then the rows that read the imported entities. The World is written before the last check, so an
// error can leave it partly imported.
Result<CaptureImportReport> bind_take_to_world(World& world, const Vn1StructImage& image) {
  World& w = world;
  const auto checked = start_capture_import(w, image, p1::mount, vn1_thing::class_);
  if (!checked.ok()) return checked.error();
  const size_t pool = w.g.ent.size();
  const size_t n = std::min(image.things.size(), pool);
  const uint16_t s = *checked;
  const Vn1PlayerBytes& player = image.players[image.local_player];

  Vn1Import in{w, image, {}, n, pool, s, 0, player};
  in.wide.reserve(n);
  for (size_t i = 0; i < n; ++i) in.wide.push_back(widen_vn1_thing(image.things[i]));
  const Vn1WideThing& mount = in.rec(s);
  const uint32_t flags = in.flags_of(s);
  CaptureImportReport report;
  report.vaskel_slot = s;

  // Position, pose lists, aim, slot tag.
  const SeatPoint at{cap_u16(mount, w1::x), cap_u16(mount, w1::y), cap_i16(mount, w1::z)};
  // This placing is repeated near the end, because import_pool resets the seat's entity in
  // between.
  place_import_seat(w, at);
  w.human_pose_prev[0] = at;
  w.vn1_seat_vaskels[0] = s;
  w.g.vn1_pinned[0] = s;
  set_seat_cast_hand(w, 0, static_cast<int32_t>(flags & kEntCastHand));
  if (!is_vn2(w.game) && fix_on(Fix::VN1_CAST_AIM_ON_RECORD)) {
    if (const auto v = seat_vaskel_thing(w, 0)) {
      thing(w.g, *v).f30 = cap_u16(mount, w1::aim_a);
      thing(w.g, *v).f32 = cap_u16(mount, w1::aim_b);
    }
  }
  w.vn1_cast_pose[0] = CastPose{at.x, at.y, at.z, cap_u16(mount, w1::aim_a), cap_u16(mount, w1::aim_b),
                                cap_u16(mount, w1::pose_word)};
  for (size_t k = 0; k < 24; ++k) w.vn1_acq[0][k] = cap_i32(player, p1::ring_things + 4 * k);
  // The tag has to be settled before import_pool, since the slot map writes it wherever a record
  // names S.
  in.t = fix_on(Fix::HUMAN_SLOT_TAG) ? s : uint16_t{0xFFFF};
  if (fix_on(Fix::HUMAN_SLOT_TAG)) thing(w.g, s).id24 = s;
  w.g.human_tag[0] = in.t;
  // The base of the type table is worked back from the mount's own type link: a link of 0x10E0
  // gives 0x1000.
  report.type_table_base = cap_u32(mount, w1::type_link) - 224u;

  // The pool, the cell lists, the seat's tile link, the free lists.
  import_pool(in, report);
  const RecordedChains rec = vn1_chains(in);
  // Needs the entities and the emptied cell heads from import_pool. S is skipped here, so its
  // place in its tile is kept in player_chain below and put back by restore_seat_tile_link.
  link_recorded_chains(w, rec, s, true);
  const uint32_t cell = map_cell_of(at.x, at.y);
  w.g.player_chain[0] = SeatLink{cell, recorded_tile_neighbour(rec, s, cell)};
  restore_seat_tile_link(w, 0);
  import_free_lists(in, report);

  // Header words.
  w.g.rand = image.word4;
  w.g.pseudo = 0;

  // Seat 0's mail, scalars, rebound and shield.
  std::array<MailSlot, 6> mail{};
  // A mail entry takes 8 bytes, the amount first and the slot word 4 bytes later, so entry 2 reads
  // offsets 16 and 20.
  for (size_t k = 0; k < 6; ++k) mail[k] = MailSlot{cap_i32(mount, 8 * k), in.remap(cap_u16(mount, 8 * k + 4)), 0};
  import_seat_mail(w, mail);
  w.g.kills[0] = cap_u32(player, p1::seat_words);
  w.g.shots[0] = cap_u32(player, p1::seat_words + 4);
  w.g.hits[0] = cap_u32(player, p1::seat_words + 8);
  const uint32_t swapped = cap_u32(player, p1::swapped_word);
  // The recorded word has its 16-bit halves exchanged: 0x00030000 becomes 3.
  w.g.banked_houses[0] = (swapped >> 16) | (swapped << 16);
  w.g.player_aggro[0] = cap_u16(player, p1::seat_words + 12);
  w.g.player_danger[0] = cap_u16(player, p1::seat_words + 14);
  w.g.castle_alert[0] = cap_u8(player, p1::seat_words + 16);
  w.g.player_alert[0] = cap_u8(player, p1::seat_words + 17);
  w.g.balloon_alert[0] = cap_u8(player, p1::seat_words + 18);
  w.vn1_objective_pct = cap_u16(player, p1::world_word);
  w.g.player_invisible[0] = (flags >> 5) & 1u;
  // The rebound bit alone is replaced and the entity's other flags stay. This must come after
  // import_pool, which would overwrite it.
  const uint16_t v = pinned_vaskel_slot(w.g, 0);
  if (v != 0 && v < pool && fix_on(Fix::HUMAN_REBOUND_ON_RECORD) && w.g.ent[v].class64 == kClassWizard &&
      w.g.ent[v].model65 == 0)
    w.g.ent[v].flags = (w.g.ent[v].flags & ~kEntRebound) | (flags & kEntRebound);
  w.g.player_rebound_reg[0] = (flags >> 15) & 1u;
  set_seat_flag_bit14(w, 0, (flags & kEntShield) != 0);

  // The other players' vaskel slots by wizard number.
  for (size_t k = 1; k < 8; ++k) w.g.rival_ents[k] = cap_u16(image.players[k], p1::mount);
  w.g.rival_ents[0] = 0;
  import_rivals(in);
  import_seat_record(in);
  w.vn1_v14[0] = cap_u16(player, p1::brake) != 0 ? 1 : 0;

  // Position again, the request rows, the duel, the latches.
  place_import_seat(w, at);
  finish_import(w);
  DuelGrip duel;
  const uint16_t partner = cap_u16(player, p1::duel_partner);
  if (fix_on(Fix::VN1_DUEL_YAW_DRAG) && partner != 0)
    duel = DuelGrip{1, in.remap(partner), cap_u16(player, p1::duel_drag), cap_u32(player, p1::duel_counter)};
  // Written even without a partner, so that a duel left in the World does not survive the import.
  write_duel_grip(w.duel_grip[0], duel);
  if (fix_on(Fix::VN1_WIN_LATCH_IMPORT)) {
    // The win latch is bit 1 of the end state, so a recorded 2 or 3 gives 1. With the fix off,
    // both latches are cleared instead of keeping the World's old ones.
    w.won[0] = (cap_u8(player, p1::end_state) >> 1) & 1u;
    w.win_streak[0] = cap_u16(player, p1::end_counter);
  } else {
    w.won[0] = 0;
    w.win_streak[0] = 0;
  }
  // Comes last because it looks at the World as a whole, after the rows above have been filled.
  if (const std::optional<const char*> member = find_unplayable_member(w))
    return make_error(std::string(*member) + " out of range");
  return report;
}

}  // namespace ruv::sim
