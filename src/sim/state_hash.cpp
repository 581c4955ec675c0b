/*
 * Turns a world or a whole session into a running 64-bit hash, a list of named section hashes, or
 * a tap of the fed bytes. One set of feed templates walks the state in a fixed order, and the sink
 * behind the Feed decides which of the three results comes out. A world is walked in three steps:
 * the engine globals, then the per-seat and level state, then a tail of marked fields. The first
 * step also gathers the entity records that the last one feeds, so their order matters. A session
 * feeds its own rows and then the finished hash of its world as a single value. Changing the
 * order, a width, a marker or a skip condition changes the resulting hashes.
 */
#include "sim/state_hash.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

#include "sim/engine/pool.hpp"
#include "sim/engine/seat_views.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/snapshot.hpp"
#include "sim/snapshot_records.hpp"
#include "sim/state_hash_feed.hpp"
#include "sim/state_hash_pack.hpp"

namespace ruv::sim {

namespace {

using namespace hash_feed;

// ---- Records ----

template <class S>
void feed_mail_slots(Feed<S>& f, const MailSlot* const* slots) {
  // The fixed count goes ahead of the slots. Each slot is then its signed amount followed by its
  // source, so both the slot order and the field order are part of the hash.
  f.len(6);
  for (size_t i = 0; i < 6; ++i) {
    f.i32(slots[i]->amt);
    f.u16(slots[i]->src);
  }
}

// Hands the six slots over as pointers, so feed_mail_slots does not depend on where the slots are
// stored and nothing is copied.
template <class S>
void feed_seat_mail(Feed<S>& f, const SeatMail& m) {
  const MailSlot* slots[6];
  for (size_t i = 0; i < 6; ++i) slots[i] = &m.slots[i];
  feed_mail_slots(f, slots);
}

// The one-entity route, used when each entity gets its own section. It calls the same packer as
// the run route in feed_body, with a count of 1, so the layout of an entity is defined in one
// place.
template <class S>
void feed_entity(Feed<S>& f, const Entity& e) {
  f.record(kEntityHashBytes, [&](uint8_t* b) { pack_entities(b, &e, 1, f.path); });
}
// feed_entity packs through a single record, so the record limit has to cover the reach that
// feed_body hands to packed_run for the same packer. Growing the entity layout past that limit
// stops the build here.
static_assert(kEntityPackReach <= kRecordMax);

// The world tail's two per-entity lists, packed while the body walks the entities so that the pool
// is read once: extras (slot, value, w96, raw48, link42, b167) of the entities whose extras are not
// the defaults, and (slot, f2e) of those with f2e set.
struct EntityTailRecords {
  // Sizes of one kept record. An extras record is 2 + 4 + 2 + 2 + 2 + 1 = 13 bytes; an f2e record
  // is a two-byte slot and a two-byte value.
  static constexpr size_t kExtra = 13, kF2e = 4;
  std::unique_ptr<uint8_t[]> extras, f2e;
  // Bytes kept so far, which is also the offset where the next record is written. They carry over
  // between calls to note and are the lengths that feed_world_tail feeds.
  size_t extras_bytes = 0, f2e_bytes = 0;

  // Room for the worst case, where every entity keeps both records. The 3 extra bytes cover the
  // last 16-byte write: with 2 entities it starts at 13 and ends at 29, which is 2 * 13 + 3. The
  // buffers start uninitialized, so only the first extras_bytes and f2e_bytes may be read.
  explicit EntityTailRecords(size_t count)
      : extras(std::make_unique_for_overwrite<uint8_t[]>(count * kExtra + 3)),
        f2e(std::make_unique_for_overwrite<uint8_t[]>(count * kF2e)) {}

  // Takes slots first..first+count-1 of the pool `ent`, called for the slots in order. Each
  // record is written (an extras record as 16 bytes, the last 3 spare), then kept or not.
  void note(const Entity* ent, size_t first, size_t count) {
    uint8_t* const x = extras.get();
    uint8_t* const y = f2e.get();
    // Local copies of the offsets, written back once after the loop.
    size_t xn = extras_bytes, yn = f2e_bytes;
    for (size_t slot = first; slot < first + count; ++slot) {
      const Entity& e = ent[slot];
      const uint64_t id = static_cast<uint16_t>(slot);
      // The first eight bytes: slot in bits 0 to 15, value in 16 to 47, w96 in 48 to 63. The casts
      // to unsigned keep a negative value from spreading its sign over w96.
      store_le<8>(x + xn, id | uint64_t{static_cast<uint32_t>(e.value)} << 16 | uint64_t{e.w96} << 48);
      // The remaining five bytes: raw48, link42 and b167. The top three bytes of this word are
      // spare, and the next record overwrites them because the offset moves by 13, not 16.
      store_le<8>(x + xn + 8, e.raw48 | uint64_t{e.link42} << 16 | uint64_t{e.b167} << 32);
      // Zero only when value equals f26 and the other four fields are zero. An entity with value
      // 100 and f26 100 is thus at its default and leaves no record, while value 90 with f26 100
      // is kept.
      const uint32_t set = static_cast<uint32_t>(e.value ^ int32_t{e.f26}) | e.w96 | e.raw48 | e.link42 | e.b167;
      // Dropping a record means not moving the offset, so the next slot writes over it. This
      // avoids a branch per entity and packs the kept records without gaps, in slot order.
      xn += set != 0 ? kExtra : 0;
      store_le<4>(y + yn, id | uint64_t{static_cast<uint16_t>(e.f2e)} << 16);
      yn += e.f2e != 0 ? kF2e : 0;
    }
    extras_bytes = xn;
    f2e_bytes = yn;
  }
};

// Feeds no count of its own; feed_body writes the count first. The record entry points at the end
// hash the bare rows, so two callers with the same rows see the same bytes for them.
template <class S>
void feed_spell_records(Feed<S>& f, const std::vector<SpellRecord>& spells) {
  for (const SpellRecord& r : spells) {
    f.u16(r.level_count);
    f.len(3);
    for (const auto& row : r.levels) f.bytes(row.data(), row.size());  // five i32, two i16, two bytes as stored
  }
}

// The whirl record (26 bytes): funnel flag u16, pose A (x, y, z, heading), mid heading, speed,
// pose B, armed, crank flag, bumps, a spare byte. Inactive (not armed): nothing; else 0x5c, mid
// heading and speed, with the funnel flag 1 also 0x5d and pose A, then crank flag and bumps.
template <class S>
void feed_whirl(Feed<S>& f, const PlayerWhirl& w) {
  // A row that is not armed adds no bytes, whatever its other fields hold, so leftovers of an
  // earlier whirl cannot change the hash.
  if (w.armed == 0) return;
  f.u8(0x5c);
  f.u16(w.mid_heading);
  f.u16(w.speed);
  if (w.funnel == 1) {
    f.u8(0x5d);
    f.u16(w.pose_a.x);
    f.u16(w.pose_a.y);
    f.u16(static_cast<uint16_t>(w.pose_a.z));
    f.u16(w.pose_a.heading);
  }
  f.u8(w.crank_flag);
  f.u8(w.bumps);
}

// 6144 squared is 37,748,736. feed_chassis leaves the gate out of the hash while it has this
// value, so changing the constant changes which chassis feed the extra field.
inline constexpr uint32_t kDefaultAwakeGateSq = 6144u * 6144u;

template <class S>
void feed_chassis(Feed<S>& f, const Chassis& c) {
  f.u64(c.level_table_slots);
  f.u64(c.pool_slots);
  f.u64(c.ent_rand_width);
  f.u64(c.bucket_models);
  f.byte_list(c.exempt_states);
  f.u16(c.win_streak_ticks);
  // The gate appears only when it differs from the default, behind a marker byte. A chassis with
  // the default gate therefore feeds exactly the fields above and nothing more.
  if (c.awake_gate_sq != kDefaultAwakeGateSq) {
    f.u8(0xc5);
    f.u32(c.awake_gate_sq);
  }
}

// Feeds nine two-byte fields per row, 18 bytes. The par3 word of a row is not among them;
// feed_world_tail feeds it separately under TableWords.
template <class S>
void feed_level_table_rows(Feed<S>& f, const std::vector<LevelTableRow>& rows) {
  f.packed_each(rows, 18, [&](uint8_t* b, const LevelTableRow& r) {
    if constexpr (std::endian::native == std::endian::little) {
      // The nine fed fields lead the row, in feed order.
      static_assert(offsetof(LevelTableRow, class_) == 0 && offsetof(LevelTableRow, child) == 16);
      // On a little-endian machine the row's memory already is the wire form, so one copy does it.
      // This holds only while the nine fields stay first and in this order. The assertion pins the
      // first and the last of them, so swapping two in the middle would pass it and still change
      // the hash.
      std::memcpy(b, &r, 18);
    } else {
      // The portable route stores the same nine words one at a time, low byte first. Its list must
      // name the fields in the order of the struct, or the two byte orders would hash differently.
      size_t k = 0;
      for (uint16_t w : {r.class_, r.model, r.x, r.y, r.dis_id, r.swi_sz, r.swi_id, r.parent, r.child}) {
        store_le<2>(b + k, w);
        k += 2;
      }
    }
  });
}

// Unlike a bare f.words, this puts the element count in front. The count is the array's fixed size
// N.
template <class S, size_t N>
void feed_u16_array(Feed<S>& f, const std::array<uint16_t, N>& a) {
  f.len(N);
  f.words(a);
}

// Shared by the seats' books, the rivals of feed_vn2_rivals and the spellbook entry points, so a
// change here moves all of those hashes.
template <class S>
void feed_spellbook(Feed<S>& f, const SpellBook& b) {
  feed_u16_array(f, b.tokens);
  f.len(26);
  f.words(b.earned_xp);
  f.len(26);
  f.words(b.granted_xp);
  f.len(26);
  f.bytes(b.level_reached.data(), 26);
  f.len(26);
  f.bytes(b.level.data(), 26);
  f.u8(b.left_hand);
  f.u8(b.right_hand);
  // The caps are fed as a whole row of 26 as soon as one of them is set. A book whose caps are all
  // zero ends at right_hand, with neither marker nor count.
  if (std::any_of(b.level_cap.begin(), b.level_cap.end(), [](uint8_t c) { return c != 0; })) {
    f.u8(0xb5);
    f.len(26);
    f.bytes(b.level_cap.data(), 26);
  }
}

// Reuses the walk that snapshots use, so the fields and their order come from there. The walk
// takes mutable references, hence the cast; it must not be given a wire that writes. The row count
// is left to the caller.
template <class S>
void feed_vn1_rivals(Feed<S>& f, const std::vector<RivalVn1>& rivals) {
  HashWire<S> v{f};
  for (const RivalVn1& r : rivals) walk_rival_vn1(v, const_cast<RivalVn1&>(r));  // the wire only reads
}

// The snapshot's fields but the duel (the pending launch) and the two flags after it; the book
// through the spellbook feed.
template <class S>
void feed_vn2_rivals(Feed<S>& f, const std::vector<RivalVn2>& rivals) {
  HashWire<S> v{f};
  for (const RivalVn2& c : rivals) {
    RivalVn2& r = const_cast<RivalVn2&>(c);  // the wire only reads
    v.u8(r.wizard_number);
    v.u16(r.wizard);
    // The book goes through f while the other fields go through v. Both feed the same stream, so
    // the calls must stay in this sequence.
    feed_spellbook(f, r.book);
    walk_rival_vn2_middle(v, r);
    walk_rival_vn2_last(v, r);
  }
}

template <class S>
void feed_stage_var_rows(Feed<S>& f, const std::vector<StageVarRow>& rows) {
  HashWire<S> v{f};
  for (const StageVarRow& r : rows) walk_stage_var_row(v, const_cast<StageVarRow&>(r));
}

template <class S>
void feed_controller_row(Feed<S>& f, const ControllerRow& c) {
  HashWire<S> v{f};
  walk_controller_row(v, const_cast<ControllerRow&>(c));
}

// ---- The World body ----

// With `tails`, the entities' tail records are gathered on the way.
template <class S>
void feed_body(Feed<S>& f, const EngineGlobals& g, EntityTailRecords* tails = nullptr) {
  // Opens each name and feeds nothing under it, which keeps the section in its place in the list.
  auto empty = [&](std::initializer_list<const char*> names) {
    for (const char* n : names) f.open(n);
  };
  f.open("g.t");
  f.byte_list(g.t.height);
  f.byte_list(g.t.type);
  f.byte_list(g.t.shading);
  f.byte_list(g.t.angle);
  // An absent ceiling adds no bytes at all, not even a zero length, so terrain without one hashes
  // as the four lists above.
  if (!g.t.ceiling.empty()) f.byte_list(g.t.ceiling);

  f.open("g.assets");
  f.len(g.assets.rings.size());
  // Ring offsets are fed straight from memory, which needs two one-byte members without padding.
  // The assertion stops the build if RingOffset stops being that.
  static_assert(sizeof(RingOffset) == 2 && offsetof(RingOffset, dy) == 1);  // dx, dy as stored
  for (const auto& ring : g.assets.rings) {
    f.len(ring.size());
    f.bytes(reinterpret_cast<const uint8_t*>(ring.data()), 2 * ring.size());
  }
  f.len(g.assets.castle_shapes.size());
  // Six bytes per shape: the offset as four little-endian bytes, then width and height. Packing by
  // hand keeps struct padding and the machine's byte order out of the hash.
  f.packed_each(g.assets.castle_shapes, 6, [&](uint8_t* b, const CastleShapeRow& r) {
    store_le<4>(b, r.offset);
    b[4] = r.width;
    b[5] = r.height;
  });
  f.byte_list(g.assets.shape_blob);
  // This table and the spells and sprite sizes below are skipped whole when empty, count included.
  if (!g.assets.bldgprm.empty()) {
    f.len(g.assets.bldgprm.size());
    for (const BldgParam& b : g.assets.bldgprm) {
      f.u16(b.value);
      f.u8(b.flags);
      f.u8(b.link);
    }
  }
  if (!g.assets.spells.empty()) {
    f.len(g.assets.spells.size());
    feed_spell_records(f, g.assets.spells);
  }
  for (const auto* sizes : {&g.assets.vn2_sprite_sizes, &g.assets.sprite_sizes}) {
    if (sizes->empty()) continue;
    f.len(sizes->size());
    f.packed_each(*sizes, 4, [&](uint8_t* b, const auto& wh) {
      store_le<2>(b, wh.first);
      store_le<2>(b + 2, wh.second);
    });
  }

  f.open("g.retile");
  f.len(g.retile.size());
  f.packed_run(g.retile.size(), kRetileBytes, kRetileBytes,
               [&](uint8_t* b, size_t first, size_t m) { pack_retile(b, g.retile.data() + first, m, f.path); });
  f.open("g.map_entity");
  f.len(g.map_entity.size());
  f.words(g.map_entity);
  f.open("g.ent");
  f.len(g.ent.size());
  // A sink that offers span_left has no sections to split the pool by, so entities are packed in
  // runs. Otherwise each entity opens its own section, named like g.ent[12], and
  // diff_section_digests relies on that to name the entity that differs. Both routes must feed the
  // same entities in the same order.
  if constexpr (requires { f.s.span_left(); }) {  // no sections: packed in runs
    f.packed_run(g.ent.size(), kEntityHashBytes, kEntityPackReach, [&](uint8_t* b, size_t first, size_t m) {
      pack_entities(b, g.ent.data() + first, m, f.path);
      // The tail records must be taken in the same pass and from the same globals as the body,
      // since feed_world_tail feeds them without looking at the pool again.
      if (tails != nullptr) tails->note(g.ent.data(), first, m);
    });
  } else {
    for (size_t i = 0; i < g.ent.size(); ++i) {
      f.open_at("g.ent", i);
      feed_entity(f, g.ent[i]);
      if (tails != nullptr) tails->note(g.ent.data(), i, 1);
    }
  }
  f.open("g.slot_gen");
  f.open("g.free");
  f.len(g.free.size());
  f.words(g.free);
  empty({"g.ball_chain", "g.wiz_chain", "g.proj_chain", "g.bldg_chain", "g.paint_chain", "g.mob_chains"});
  f.open("g.vn2_recycle");
  if (!g.vn2_recycle.empty()) {
    f.len(g.vn2_recycle.size());
    f.words(g.vn2_recycle);
  }
  empty({"g.m27_v34_slot", "g.vn2_pinned", "g.vn1_pinned"});
  f.open("g.vn1_guard_reg");
  for (const auto& [key, list] : g.vn1_guard_reg) {
    // A registry row holding only zeros counts as no row, so a key that was used and emptied
    // hashes like one never added. Kept rows carry a marker and their key.
    if (std::none_of(list.begin(), list.end(), [](uint16_t x) { return x != 0; })) continue;
    f.u8(0x84);
    f.u16(key);
    f.words(list);
  }
  f.open("g.vn1_balloon_reg");
  f.open("g.human_seat");
  f.sparse(g.human_seat, 0xe7);
  f.open("g.human_tag");
  f.open("g.rand");
  f.u32(g.rand);
  f.open("g.pseudo");
  f.u16(g.pseudo);
  f.open("g.crt_rand");
  f.open("g.spawn_count");
  f.len(g.spawn_count.size());
  f.bytes(g.spawn_count.data(), g.spawn_count.size());
  f.open("g.player_mail");
  for (const SeatMail& m : g.player_mail) feed_seat_mail(f, m);
  f.open("g.player_damage");
  f.words(g.player_damage);
  f.open("g.erupting");
  f.u16(g.erupting);
  f.open("g.plume");
  f.u16(g.plume);
  f.open("g.player_knock");
  for (const SeatKnock& k : g.player_knock) {
    // Heading and step alternate seat by seat, with no count. hash_player_knock repeats this
    // layout and has to change along with it.
    f.u16(k.heading);
    f.u16(k.step);
  }
  f.open("g.vn1_buffet_post");
  f.open("g.player_spin");
  f.sparse(g.player_spin, 0x5b);
  f.open("g.player_whirl");
  for (const auto& w : g.player_whirl) feed_whirl(f, w);
  empty({"g.ww_walk_published", "g.seat_view", "g.m22_seg_residue", "g.player_hurl", "g.player_flood_pull"});
  f.open("g.player_deflect_debit");
  f.sparse(g.player_deflect_debit, 0x5c);
  f.open("g.vn2_debuffs");
  for (const ByteFlagPair& d : g.vn2_debuffs) {
    if (d.first == 0 && d.second == 0) continue;
    f.u8(0x06);
    f.u8(d.first);
    f.u8(d.second);
  }
  f.open("g.rival_ents");
  feed_u16_array(f, g.rival_ents);
  f.open("g.castle_reg");
  f.open("g.vn2_life_scale");
  // 256 is the neutral scale. While each entry equals it nothing is fed; with a single entry at
  // 128 the whole array goes in, count first.
  if (std::any_of(g.vn2_life_scale.begin(), g.vn2_life_scale.end(), [](uint16_t s) { return s != 256; }))
    feed_u16_array(f, g.vn2_life_scale);
  f.open("g.player_aggro");
  f.words(g.player_aggro);
  f.open("g.rival_wanted");
  f.len(8);  // eight words, as their little-endian bytes
  f.bytes(g.rival_wanted.data(), g.rival_wanted.size());
  f.open("g.player_invisible");
  f.bytes(g.player_invisible.data(), g.player_invisible.size());
  empty({"g.player_ghost", "g.player_vel", "g.vn2_flyers_clear", "g.skeletons_convert_traders", "g.human_roll_0x20"});
  f.open("g.player_rebound_reg");
  f.bytes(g.player_rebound_reg.data(), g.player_rebound_reg.size());
  f.open("g.player_chain");
  f.open("g.kills");
  f.words(g.kills);
  f.open("g.shots");
  f.words(g.shots);
  f.open("g.hits");
  f.words(g.hits);
  f.open("g.stats");
  f.open("g.player_danger");
  f.words(g.player_danger);
  f.open("g.banked_houses");
  f.words(g.banked_houses);
  f.open("g.rival_banked_houses");
  f.open("g.castle_alert");
  f.bytes(g.castle_alert.data(), g.castle_alert.size());
  f.open("g.player_alert");
  f.bytes(g.player_alert.data(), g.player_alert.size());
  f.open("g.balloon_alert");
  f.bytes(g.balloon_alert.data(), g.balloon_alert.size());
  f.open("g.pal_flash");
  f.open("g.exhausted");
  f.u32(g.exhausted);
  f.open("g.castle_watchdog_fired");
  f.open("g.chassis");
  feed_chassis(f, g.chassis);
  f.open("g.verbs");
  // The counters go in the order of the kVerbWire table, not in their storage order, so the table
  // decides the layout.
  for (const VerbWire& v : kVerbWire) f.u64(g.verbs[v.verb]);
  f.open("g.verb_fallbacks");
  f.u8(g.verb_fallbacks);
  f.open("g.misfits");
  f.len(g.misfits.size());
  for (const Misfit& m : g.misfits) {
    f.u16(m.class_);
    f.u16(m.model);
    f.u32(m.count);
  }
  f.open("g.sounds");
  f.len(g.sounds.size());
  for (const SoundRequest& r : g.sounds) {
    f.u8(r.sound);
    f.u16(r.x);
    f.u16(r.y);
    f.u16(r.z);
    f.u16(r.entity);
    f.u8(r.flag);
  }
  f.open("g.terrain_dirty");
  f.u8(g.terrain_dirty);
  f.open("g.vn2_night_shade");
  // Only the value 1 leaves a trace; another value feeds the same nothing as 0.
  if (g.vn2_night_shade == 1) f.u8(0x01);
  f.open("g.vn2_spawn_ord");
  if (std::any_of(g.vn2_spawn_ord.begin(), g.vn2_spawn_ord.end(), [](uint8_t b) { return b != 0; }))
    f.bytes(g.vn2_spawn_ord.data(), g.vn2_spawn_ord.size());
  f.open("g.vn2_player_drain");
  f.sparse(g.vn2_player_drain, 0x01);
  f.open("g.vn2_rival_leech");
  if (g.vn2_rival_leech != 0) {
    f.u8(0x0a);
    f.u32(g.vn2_rival_leech);
  }
  f.open("g.vn2_scrolls");
  f.sparse(g.vn2_scrolls, 0x02);
  f.open("g.vn2_spell_tokens");
  f.sparse(g.vn2_spell_tokens, 0x03);
  f.open("g.vn2_cast_xp");
  if (!g.vn2_cast_xp.empty()) {
    f.len(g.vn2_cast_xp.size());
    for (const CastXp& c : g.vn2_cast_xp) {
      f.u16(c.seat_id);
      f.u16(c.spell);
      f.u32(c.xp);
    }
  }
  f.open("g.vn2_ladder_sync");
  if (!g.vn2_ladder_sync.empty()) {
    f.len(g.vn2_ladder_sync.size());
    f.words(g.vn2_ladder_sync);
  }
  f.open("g.vn2_castle_lock_mail");
  if (!g.vn2_castle_lock_mail.empty()) {
    f.len(g.vn2_castle_lock_mail.size());
    for (const SeatMailRow& m : g.vn2_castle_lock_mail) {
      f.u16(m.id);
      f.u8(m.value);
    }
  }
  f.open("g.vn2_steal_mail");
  if (!g.vn2_steal_mail.empty()) {
    f.u8(0x05);
    f.len(g.vn2_steal_mail.size());
    for (const SeatMailRow& m : g.vn2_steal_mail) {
      f.u16(m.id);
      f.u8(m.value);
    }
  }
  empty({"g.bolt_fx", "g.volcano_blind", "g.vn1_aim_latch", "g.vn2_beam_defer", "g.vn2_pred_axis"});
  f.open("g.vn2_aura_claim");
  f.slot_map(g.vn2_aura_claim, 0x04);
  f.open("g.vn2_wanted");
  f.slot_map(g.vn2_wanted, 0x05);
  f.open("g.vn2_rebound_precise");
  f.sparse(g.vn2_rebound_precise, 0x06);
  f.open("g.vn2_allied");
  f.slot_map(g.vn2_allied, 0x08);
  f.open("g.vn2_castle_research");
  if (!g.vn2_castle_research.empty()) {
    // The marker stands once before all the registers, not before each of them as in the sparse
    // rows.
    f.u8(0x07);
    for (const CastleLadderRegister& c : g.vn2_castle_research) {
      f.u16(c.owner);
      f.bytes(c.value.data(), c.value.size());
      f.bytes(c.kind.data(), c.kind.size());
    }
  }
  f.open("g.vn2_mobilize");
  f.sparse(g.vn2_mobilize, 0x09);
  f.open("g.vn2_slow");
}

// The globals the body is fed from: the World's, or with RUV_HASH_EXCLUDE_VASKEL the copy in
// which seat 0's vaskel is unlinked, its mail moved to seat 0's mail row when it holds the seat's
// mail, and blanked.
const EngineGlobals& body_of(const World& w, std::optional<EngineGlobals>& copy) {
  if (!hash_exclude_vaskel()) return w.g;
  const std::vector<uint16_t>& vaskels = is_vn2(w.game) ? w.vn2_seat_vaskels : w.vn1_seat_vaskels;
  RUV_ASSERT(!vaskels.empty());
  const uint16_t m = vaskels[0];
  // Slot 0 stands for no vaskel, and a slot beyond the pool cannot be blanked. Both cases feed the
  // world as it is, without paying for a copy.
  if (m == 0 || m >= w.g.ent.size()) return w.g;
  copy = clone_world(w);
  EngineGlobals& g = *copy;
  // Unlinking comes before the blanking below, because the links are read from the entity itself
  // and a blank one has none left to follow.
  unlink_thing(g, m);
  const SeatSlot holder = seat_mail_holder(w, 0);
  // The holder is looked up in the untouched world, not in the copy that has just been unlinked.
  if (holder.ok && holder.slot == m) {
    RUV_ASSERT(!g.player_mail.empty());
    // The mail has to be moved before the entity is blanked, or it would vanish from the hash
    // together with the vaskel.
    for (int i = 0; i < 6; ++i) g.player_mail[0].slots[static_cast<size_t>(i)] = g.ent[m].mail(i);
  }
  g.ent[m] = Entity{};
  return g;
}

// ---- The World after the body ----

template <class S>
void feed_seat_record(Feed<S>& f, const SeatRecord& s) {
  f.i32(s.mana);
  f.i32(s.mana_capacity);
  f.i32(s.income);
  f.i32(s.owned_mana);
  f.i32(s.census);
  // Each hand is a presence word, 0 or 1, followed by the spell only when present. A stale spell
  // value in an empty hand therefore does not reach the hash.
  for (const auto& [present, value] : {std::pair{s.hand0_present, s.hand0_spell}, std::pair{s.hand1_present, s.hand1_spell}}) {
    f.u64(present != 0 ? 1 : 0);
    if (present != 0) f.u8(value);
  }
  feed_u16_array(f, s.ring_tokens);
  f.flag(s.flag14);
  f.flag(s.invisible);
  f.flag(s.rebound_on);
  f.flag(s.beyond_sight_on);
  f.flag(s.heal_on);
  f.u8(s.accel_dir);
  f.flag(s.speed_on);
  f.f32(s.accel_rate);
  f.u64(s.teleport_tag != 0 ? 1 : 0);
  // The target's coordinates count only while the tag is set, so old coordinates are ignored.
  if (s.teleport_tag != 0) {
    f.u16(s.teleport_x);
    f.u16(s.teleport_y);
    f.i16(s.teleport_z);
  }
  f.i32(s.life);
  f.u16(s.grace);
  f.i16(s.regen_delay);
  f.u64(s.state);
  f.i16(s.death_timer);
  f.u16(s.f38);
  f.len(24);
  f.flags(s.jar);
  f.u8(s.countdown);
  f.flag(s.lost);
  if (s.banished != 0) f.u8(0x01);
  if (s.banish_parked != 0) f.u8(0x6e);
  if (s.timer != 0) f.i32(s.timer);
  // Only steps above 5 show here: 3 and 5 feed nothing, 6 feeds its value. feed_world_tail feeds
  // the exact step of each seat under RegenSteps, so the full world hash still tells 3 from 5.
  if (s.regen_step > 5) f.i32(s.regen_step);
  if (std::any_of(s.spell_marks.begin(), s.spell_marks.end(), [](uint8_t b) { return b != 0; })) {
    f.len(24);
    f.flags(s.spell_marks);
  }
  for (uint8_t b : {s.accel_mag, s.invisible_spell_on, s.morph_on})
    if (b != 0) f.u8(b);
  if (s.shield != 0) f.u8(0x01);
}

// Feeds the state outside the engine globals, mostly one row per seat. It reads the world itself,
// not the globals body_of may have copied, so the position of seat 0 is still that of its live
// vaskel when the vaskel is left out of the body.
template <class S>
void feed_world_rest(Feed<S>& f, const World& w) {
  const size_t seats = w.player.size();
  RUV_ASSERT(seats <= kMaxSeats);
  // The loops below index these lists by seat or feed them without a count. Equal lengths keep the
  // indexing in range and let the seat count stand for all of them.
  for (size_t n : {w.seat_fallback.size(), w.duel_grip.size(), w.spell_effect_rows.size(), w.vn2_book.books.size(),
                   w.vn2_book.level_caps.size(), w.win_streak.size(), w.won.size(), w.prev_buttons.size(),
                   w.seat_event.size(), w.castle_surcharge.size()})
    RUV_ASSERT(n == seats);
  HashWire<S> v{f};

  f.open("table");
  f.len(w.table.size());
  feed_level_table_rows(f, w.table);
  for (size_t seat = 0; seat < seats; ++seat) {
    f.open_at("player", seat);
    // Takes the effective record and not the stored row in w.player; the tail's RegenSteps uses
    // the same call, so both describe the same record.
    feed_seat_record(f, effective_seat_record(w, static_cast<uint8_t>(seat)));
  }
  f.open("rivals");
  f.len(w.rivals.size());
  feed_vn1_rivals(f, w.rivals);
  f.open("kill_tally");
  f.len(8);
  for (const auto& row : w.kill_tally) feed_u16_array(f, row);
  for (size_t seat = 0; seat < seats; ++seat) {
    f.open_at("human_pose", seat);
    // The stored fallback is used only when the seat has no vaskel. With one, the position comes
    // from its entity and the fallback does not enter the hash here.
    SeatPoint p = w.seat_fallback[seat];
    if (const auto vaskel = seat_vaskel_thing(w, static_cast<uint8_t>(seat))) {
      const Entity& e = w.g.ent[*vaskel];
      p = SeatPoint{e.x, e.y, e.z};
    }
    f.u16(p.x);
    f.u16(p.y);
    f.i16(p.z);
  }
  f.open("duel");
  for (const auto& row : w.duel_grip) walk_duel_grip(v, const_cast<std::array<uint8_t, 12>&>(row));
  f.open("start_markers");
  f.len(8);
  for (const StartMarker& m : w.start_markers) {
    f.u64(m.present != 0 ? 1 : 0);
    if (m.present != 0) {
      f.i16(m.x);
      f.i16(m.y);
    }
  }

  f.open("latches");
  f.u16(w.vn1_objective_pct);
  f.words(w.win_streak);
  f.flags(w.won);
  f.flag(w.grant_mode);
  for (const ByteFlagPair& p : w.prev_buttons) {
    f.flag(p.first);
    f.flag(p.second);
  }
  f.flag(w.measured_terrain);
  if (w.ghost_option != 0) f.u8(0xe5);
  if (w.trigger_off != 0) f.u8(0xe6);
  f.u64(static_cast<uint8_t>(w.game));
  f.flag(w.placeholder_flag);
  if (w.pending_restart != 0) f.u8(0xe0);
  for (const SeatEventRow& e : w.seat_event) {
    // Only bit 0 of present decides. A value of 2 counts as no event, and the row's remaining
    // fields are then left out.
    if ((e.present & 1u) == 0) continue;
    f.u8(0xe1);
    f.u8(e.kind);
    f.i32(e.timer);
    f.u16(e.target);
    f.i16(e.word);
    f.u8(e.kind_arg);
    f.u16(e.x);
    f.u16(e.y);
    f.i16(e.z);
    f.u16(e.yaw);
  }
  for (const auto& b : w.spell_effect_rows) {
    // These rows are raw bytes: bit 0 of the word at offset 0 says whether the row is in use. The
    // word at offset 8 is fed before the one at offset 4, and that order is part of the hash.
    if ((row_u32(b, 0) & 1u) == 0) continue;
    f.u8(0xe2);
    f.u16(row_u16(b, 8));
    f.u32(row_u32(b, 4));
    f.u8(b[10]);
  }
  // One marker per seat with a surcharge, without the amount: the bytes 0, 3, 1 feed the marker
  // twice.
  for (uint8_t b : w.castle_surcharge)
    if (b != 0) f.u8(0xe3);

  f.open("vn2_stages");
  // With objectives, the countdown is fed even at zero, along with the index and pause. Without
  // them only a running countdown is fed. The tail feeds the index, the pause and the flags again
  // without these conditions, under StageCounters.
  if (!w.objectives.empty()) {
    f.len(w.objectives.size());
    for (const ObjectiveRow& o : w.objectives) walk_objective_row(v, const_cast<ObjectiveRow&>(o));
    f.u64(w.objective_index);
    f.i16(w.objective_pause);
    f.u8(w.level_end_countdown);
    if (w.volcano_flag != 0) {
      f.u8(0xa1);
      f.u8(0x01);
    }
    if (w.doomsday_counter != 0) {
      f.u8(0xa2);
      f.i16(w.doomsday_counter);
    }
    if (w.level_flags[0] != 0) {
      f.u8(0xa3);
      f.u8(0x01);
    }
  } else if (w.level_end_countdown != 0) {
    f.u8(w.level_end_countdown);
  }
  if (w.level_flags[1] != 0) {
    f.u8(0xa4);
    f.u8(0x01);
  }
  if (w.level_flags[2] != 0) {
    f.u8(0xa5);
    f.u8(0x01);
  }

  for (size_t seat = 0; seat < seats; ++seat) {
    f.open_at("vn2_book", seat);
    const SpellBook& b = w.vn2_book.books[seat];
    // A book in its default state feeds nothing, so the section stays empty for a seat that has
    // not touched it.
    if (!spellbook_row_is_default(b)) feed_spellbook(f, b);
  }
  for (size_t seat = 0; seat < seats; ++seat) {
    f.open_at("vn1_ring", seat);
    const auto& ring = w.vn2_book.level_caps[seat];
    if (std::any_of(ring.begin(), ring.end(), [](uint8_t b) { return b != 0; })) {
      f.u8(0xb5);
      f.len(24);
      f.bytes(ring.data(), ring.size());
    }
  }
  f.open("cheats");
  if (w.cheat_bytes[0] != 0 || w.cheat_bytes[1] != 0) {
    f.u8(0x1e);
    f.u8(w.cheat_bytes[0]);
    f.u8(w.cheat_bytes[1]);
  }
  f.open("vn2_rivals");
  if (!w.vn2_rivals.empty()) {
    f.len(w.vn2_rivals.size());
    feed_vn2_rivals(f, w.vn2_rivals);
  }
  f.open("vn2_stagevars");
  const Vn2StageVars& sv = w.vn2_stagevars;
  // Without rows the watches and pairs are left out here as well; the tail feeds both lists
  // unconditionally under StageLists.
  if (!sv.rows.empty()) {
    f.len(sv.rows.size());
    feed_stage_var_rows(f, sv.rows);
    f.len(sv.watches.size());
    for (const StageWatch& s : sv.watches) walk_stage_watch(v, const_cast<StageWatch&>(s));
    if (!sv.pairs.empty()) {
      f.len(sv.pairs.size());
      for (const StagePair& p : sv.pairs) walk_stage_pair(v, const_cast<StagePair&>(p));
    }
  }
}

// The markers of the world's tail, one per feed.
enum class TailMark : uint8_t {
  CrtRand = 0x20,
  SegResidue,
  AimLatch,
  PredAxis,
  SpareList,
  Slow,
  Hurl,
  Roll,
  VaskelStall,
  CastPose,
  WarpRow,
  SeatBit12,
  SeatPairC,
  HumanYaw,
  GripPull,
  PuffAnchor,
  Doom,
  ExitRequest,
  ExtraPrey,
  RebuildCountdown,
  TokenHands,
  EntityExtras,
  EntityF2e,
  PalFlash,
  BalloonReg,
  Stats,
  Teleports,
  StopRequests,
  SpeedRequest,
  ModelLatch,
  Respawns,
  AccelVeto,
  FallenRivals,
  MarkerRequest,
  SpeechCue,
  WizCharge,
  Acquired,
  GrantedSpells,
  Frames,
  HudDrawn,
  StageCounters,
  TableWords,
  RegenSteps,
  Vn2RivalDuels,
  StageLists,
  SeatFlags,
};

// The world's tail: the members the tick reads that the sections above leave out, and the
// snapshot's members no section feeds. The entity lists come from the body's walk.
template <class S>
void feed_world_tail(Feed<S>& f, const World& w, const EntityTailRecords& tails) {
  // These are the world's own globals, even when body_of fed a copy to the body. Only the entity
  // lists, passed in as tails, follow the copy.
  const EngineGlobals& g = w.g;
  HashWire<S> v{f};
  // Writes the marker byte that separates one group of fields from the next. Most markers are fed
  // even when the group after them turns out empty.
  const auto mark = [&](TailMark m) { f.u8(static_cast<uint8_t>(m)); };
  f.open("world_tail");
  mark(TailMark::CrtRand);
  f.u32(g.crt_rand);
  mark(TailMark::SegResidue);
  f.u16(g.m22_seg_residue.word);
  f.u32(g.m22_seg_residue.a);
  f.u32(g.m22_seg_residue.b);
  mark(TailMark::AimLatch);
  f.u16(g.vn1_aim_latch);
  mark(TailMark::PredAxis);
  f.u16(g.vn2_pred_axis.x);
  f.u16(g.vn2_pred_axis.y);
  f.i16(g.vn2_pred_axis.z);
  mark(TailMark::SpareList);
  f.len(g.vn2_spare_list.size());
  f.words(g.vn2_spare_list);
  mark(TailMark::Slow);
  f.words(g.vn2_slow);
  mark(TailMark::Hurl);
  for (const auto& hurl : g.player_hurl) f.bytes(hurl.data(), hurl.size());
  mark(TailMark::Roll);
  f.words(g.human_roll_0x20);
  mark(TailMark::VaskelStall);
  f.bytes(w.vn2_vaskel_stall.data(), w.vn2_vaskel_stall.size());
  mark(TailMark::CastPose);
  for (const CastPose& p : w.vn1_cast_pose) {
    f.u16(p.x);
    f.u16(p.y);
    f.i16(p.z);
    f.u16(p.angle_a);
    f.u16(p.angle_b);
    f.u16(p.word);
  }
  // Feeds the tag and both values whatever the tag says, unlike the speed requests further down,
  // which skip a row whose tag is 0.
  const auto pairs = [&](const std::vector<OptPair16>& rows) {
    for (const OptPair16& o : rows) {
      f.u16(o.tag);
      f.u16(o.a);
      f.u16(o.b);
    }
  };
  mark(TailMark::WarpRow);
  pairs(w.warp_row);
  mark(TailMark::SeatBit12);
  f.bytes(w.seat_flag_bit12.data(), w.seat_flag_bit12.size());
  mark(TailMark::SeatPairC);
  pairs(w.seat_pair_c);
  mark(TailMark::HumanYaw);
  f.words(w.human_yaw);
  mark(TailMark::SeatFlags);
  f.words(w.seat_flags);
  mark(TailMark::GripPull);
  for (const DuelGripPull& p : w.duel_grip_pull) {
    f.u16(p.heading);
    f.u16(p.pull);
  }
  mark(TailMark::PuffAnchor);
  f.u16(w.fall_puff_anchor.x);
  f.u16(w.fall_puff_anchor.y);
  f.i16(w.fall_puff_anchor.z);
  mark(TailMark::Doom);
  f.u8(w.doom_ring_done);
  f.u8(w.doom_sink_done);
  for (const DoomBeamRecord& b : {w.doom_beam_oneshot, w.doom_beam}) {
    f.u16(b.heading);
    f.u16(b.width);
    f.u8(b.flag);
  }
  mark(TailMark::ExitRequest);
  f.u8(w.exit_request);
  mark(TailMark::ExtraPrey);
  f.u8(w.m9_extra_prey);
  mark(TailMark::RebuildCountdown);
  f.u8(w.delayed_rebuild_countdown);
  mark(TailMark::TokenHands);
  {
    // The pairs are copied and sorted by token so that the hash depends on the contents alone, not
    // on the order in which the map yields them.
    std::vector<std::pair<uint16_t, uint8_t>> hands(w.token_hand_map.begin(), w.token_hand_map.end());
    std::sort(hands.begin(), hands.end());
    f.len(hands.size());
    for (const auto& [token, hand] : hands) {
      f.u16(token);
      f.u8(hand);
    }
  }
  mark(TailMark::EntityExtras);
  // No count precedes the records. Each starts with its slot, so the same values on another entity
  // give other bytes.
  f.bytes(tails.extras.get(), tails.extras_bytes);
  mark(TailMark::EntityF2e);
  f.bytes(tails.f2e.get(), tails.f2e_bytes);
  mark(TailMark::PalFlash);
  // Only bits 8 to 15 and 16 to 23 are fed, the lower byte first: 0x123456 feeds 0x34 and then
  // 0x12. The lowest byte does not affect the hash.
  f.u8(static_cast<uint8_t>(g.pal_flash >> 8));
  f.u8(static_cast<uint8_t>(g.pal_flash >> 16));
  mark(TailMark::BalloonReg);
  f.len(g.vn1_balloon_reg.size());
  for (const auto& [owner, slots] : g.vn1_balloon_reg) {
    f.u16(owner);
    f.len(slots.size());
    f.words(slots);
  }
  mark(TailMark::Stats);
  walk_level_stats(v, const_cast<LevelStats&>(g.stats));
  mark(TailMark::Teleports);
  for (const PendingTeleport& t : w.pending_teleport) {
    f.u32(t.state);
    // The state decides how much follows: 2 feeds nothing more, 1 feeds x, y and z, and other
    // states feed x and y only. Fields without meaning for the state thus stay out.
    if (t.state == 2) continue;
    f.f32(t.x);
    f.f32(t.y);
    if (t.state == 1) f.f32(t.z);
  }
  mark(TailMark::StopRequests);
  f.flags(w.stop_request);
  for (const OptPair16& o : w.speed_request) {
    if (o.tag == 0) continue;
    // Here the marker is repeated for each request that is set, and with none set it does not
    // occur.
    mark(TailMark::SpeedRequest);
    f.u16(o.a);
  }
  mark(TailMark::ModelLatch);
  f.flags(w.vn1_v14);
  mark(TailMark::Respawns);
  for (const PendingRespawn& p : w.pending_respawn) {
    f.flag(p.present);
    if (p.present == 0) continue;
    f.f32(p.x);
    f.f32(p.y);
    f.f32(p.z);
  }
  mark(TailMark::AccelVeto);
  for (const ByteFlagPair& p : w.accel_veto) {
    f.flag(p.first);
    f.flag(p.second);
  }
  mark(TailMark::FallenRivals);
  f.byte_list(w.fallen_rivals);
  mark(TailMark::MarkerRequest);
  f.flag(w.marker_request.present);
  if (w.marker_request.present != 0) f.u8(w.marker_request.value);
  mark(TailMark::SpeechCue);
  f.flag(w.speech_cue.present);
  if (w.speech_cue.present != 0) f.u8(w.speech_cue.value);
  mark(TailMark::WizCharge);
  f.bytes(w.wiz_charge.data(), w.wiz_charge.size());
  mark(TailMark::Acquired);
  for (const auto& ring : w.vn1_acq)
    for (int32_t x : ring) f.i32(x);
  mark(TailMark::GrantedSpells);
  f.u32(w.granted_spells);
  mark(TailMark::Frames);
  f.u32(w.vn2_turn);
  f.u32(w.vn1_frame);
  mark(TailMark::HudDrawn);
  f.flag(w.vn1_hud_drawn);
  mark(TailMark::StageCounters);
  // The same counters that feed_world_rest feeds only when there are objectives; here they count
  // in any case, so a change shows even in a level without objectives.
  f.u64(w.objective_index);
  f.i16(w.objective_pause);
  f.flag(w.volcano_flag);
  f.i16(w.doomsday_counter);
  f.flag(w.level_flags[0]);
  mark(TailMark::TableWords);
  // The word that feed_level_table_rows leaves out, two bytes per row in table order. Rows need no
  // count here, as the table section has fed it.
  f.packed_each(w.table, 2, [&](uint8_t* b, const LevelTableRow& r) { store_le<2>(b, r.par3); });
  mark(TailMark::RegenSteps);
  for (size_t seat = 0; seat < w.player.size(); ++seat)
    f.i32(effective_seat_record(w, static_cast<uint8_t>(seat)).regen_step);
  mark(TailMark::Vn2RivalDuels);
  for (const RivalVn2& r : w.vn2_rivals) {
    // Only bit 0 says whether a duel is on. Partner, tether and level follow just in that case, so
    // remains of a finished duel are not hashed. The two flags after them are fed for each rival.
    f.u8((r.duel_on & 1u) != 0 ? 1 : 0);
    if ((r.duel_on & 1u) != 0) {
      f.u16(r.duel_partner);
      f.i32(r.duel_tether);
      f.u8(r.duel_level);
    }
    f.flag(r.speed_set);
    f.flag(r.ceiling_latch);
  }
  mark(TailMark::StageLists);
  f.len(w.vn2_stagevars.watches.size());
  for (const StageWatch& sw : w.vn2_stagevars.watches) walk_stage_watch(v, const_cast<StageWatch&>(sw));
  f.len(w.vn2_stagevars.pairs.size());
  for (const StagePair& p : w.vn2_stagevars.pairs) walk_stage_pair(v, const_cast<StagePair&>(p));
}

template <class S>
void feed_world(Feed<S>& f, const World& w) {
  // Declared here because body may refer into it; it has to outlive the feeds below.
  std::optional<EngineGlobals> copy;
  const EngineGlobals& body = body_of(w, copy);
  // Sized by the pool that is really fed. feed_body fills the records, so it must run before
  // feed_world_tail reads them.
  EntityTailRecords tails(body.ent.size());
  feed_body(f, body, &tails);
  feed_world_rest(f, w);
  feed_world_tail(f, w, tails);
}

// ---- The session ----

template <class S>
void feed_session(Feed<S>& f, const SimSession& s, uint64_t world_value) {
  // One count bounds all the per-seat arrays below, so they are indexed alike.
  const size_t rows = session_tier_rows(s);
  HashWire<S> v{f};
  f.open("sim.tick");
  f.u64(s.tick);
  for (size_t i = 0; i < rows; ++i) {
    f.open_at("sim.flight", i);
    walk_flight_state(v, const_cast<FlightState&>(s.flight_states[i]));
    f.u64(static_cast<uint8_t>(s.thrust_models[i]));
    f.u64(static_cast<uint8_t>(s.altitude_models[i]));
    walk_seat_pose(v, const_cast<SeatPose&>(s.poses[i]));
    feed_controller_row(f, s.controller_rows[i]);
    f.flag(s.flags[i]);
    f.f32(s.yaw_rates[i]);
    f.f32(s.pending_yaws[i]);
    f.u16(s.clearances[i]);
  }
  f.open("sim.weightless");
  f.u8(s.weightless ? 1 : 0);
  for (size_t i = 0; i < rows; ++i) {
    f.open_at("sim.broll", i);
    const BarrelRoll& b = s.barrel_rolls[i];
    // Stage 0 means no roll in progress: direction, angle and rate are then ignored, and the
    // section stays empty.
    if (b.stage == 0) continue;
    f.u8(0x0b);
    f.u8(b.stage);
    f.u8(static_cast<uint8_t>(b.dir));
    f.u16(b.angle);
    f.i16(b.rate);
  }
  f.open("sim.terrain_height");
  f.byte_list(s.terrain_heights);
  f.open("world");
  // The section is opened with or without a world. The leading 0 or 1 keeps a missing world apart
  // from one whose hash happens to be 0.
  if (!s.world) {
    f.u64(0);
  } else {
    f.u64(1);
    f.u64(world_value);
  }
}

// Runs `body` over a hash word.
template <class Body>
void over_word(uint64_t& state, HashPath path, Body&& body) {
  WordSink sink{state, path};
  Feed<WordSink> f{sink, path};
  body(f);
  sink.finish();
}
template <class Body>
void over_word(uint64_t& state, Body&& body) {
  over_word(state, hash_path(), std::forward<Body>(body));
}
template <class Body>
void over_sections(SectionHasher& h, Body&& body) {
  SectionSink sink{h};
  Feed<SectionSink> f{sink, hash_path()};
  body(f);
}
template <class Body>
ByteTap over_tap(HashPath path, Body&& body) {
  ByteTap tap;
  TapSink sink{tap};
  Feed<TapSink> f{sink, path};
  body(f);
  return tap;
}

}  // namespace

// ---- Public entry points ----

uint64_t open_section(SectionHasher& h, std::string name) {
  if (h.open_name) h.finished.push_back(SectionRow{std::move(*h.open_name), h.open_hash});
  h.open_name = std::move(name);
  h.open_hash = kFnvOffsetBasis;
  return h.open_hash;
}

// Closes the last section, which no later open_section would do; without this step its row would
// be missing. The hasher is taken by value, so a caller that wants to go on feeding can pass a
// copy.
FinishedDigest finish_digest(SectionHasher h) {
  if (h.open_name) h.finished.push_back(SectionRow{std::move(*h.open_name), h.open_hash});
  return FinishedDigest{h.total, std::move(h.finished)};
}

// Hashes the engine globals only and continues from the state passed in. It lacks the seat rows
// and the tail that world_hash adds, so the two values are not comparable.
void world_state_hash(const World& world, uint64_t& state) {
  over_word(state, [&](auto& f) { feed_body(f, world.g); });
}

void world_group_digest(const World& world, SectionHasher& h) {
  over_sections(h, [&](auto& f) { feed_body(f, world.g); });
}

uint64_t world_hash(const World& world, HashPath path) {
  uint64_t state = kFnvOffsetBasis;
  over_word(state, path, [&](auto& f) { feed_world(f, world); });
  return state;
}

uint64_t world_hash(const World& world) { return world_hash(world, hash_path()); }

void world_section_digest(const World& world, SectionHasher& h) {
  over_sections(h, [&](auto& f) { feed_world(f, world); });
}

uint64_t session_hash(const SimSession& session, HashPath path) {
  // The world is hashed first, along the same path as the session. A session without a world
  // passes 0, which feed_session does not feed.
  const uint64_t world_value = session.world ? world_hash(*session.world, path) : 0;
  uint64_t state = kFnvOffsetBasis;
  over_word(state, path, [&](auto& f) { feed_session(f, session, world_value); });
  return state;
}

uint64_t session_hash(const SimSession& session) { return session_hash(session, hash_path()); }

// Uses two hashers, one for the session's sections and one for the world's, and appends the
// world's rows after the session's. The session's own "world" row still covers the whole world in
// one value.
SectionDigest session_section_digest(const SimSession& session) {
  const uint64_t world_value = session.world ? world_hash(*session.world) : 0;
  SectionHasher b;
  over_sections(b, [&](auto& f) { feed_session(f, session, world_value); });
  SectionDigest rows = finish_digest(std::move(b)).rows;
  if (session.world) {
    SectionHasher w;
    world_section_digest(*session.world, w);
    SectionDigest more = finish_digest(std::move(w)).rows;
    rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return rows;
}

namespace {

// The index N of a name "g.ent[N]".
std::optional<uint16_t> entity_section_index(const std::string& name) {
  constexpr std::string_view kPrefix = "g.ent[";
  // "g.ent[" has six characters, so a name needs at least eight to hold one digit and the bracket:
  // "g.ent[5]" passes and "g.ent[]" does not.
  if (name.size() <= kPrefix.size() + 1 || name.compare(0, kPrefix.size(), kPrefix) != 0 || name.back() != ']')
    return std::nullopt;
  uint32_t n = 0;
  for (size_t i = kPrefix.size(); i + 1 < name.size(); ++i) {
    const char c = name[i];
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - '0');
    // Checked after each digit, so n is at most 65535 before the next step and the multiplication
    // cannot overflow, however long the name is.
    if (n > 0xFFFFu) return std::nullopt;
  }
  return static_cast<uint16_t>(n);
}

}  // namespace

// Compares two sessions section by section and returns one line per difference; equal section
// hashes give no line. Differences found in the first session's order come first, then the names
// that only the second one has.
std::vector<std::string> diff_section_digests(const SimSession& here, const SimSession& there) {
  const SectionDigest there_digest = session_section_digest(there);
  // Looked up by name, since the two sessions may have different seats or pool sizes and their
  // rows need not line up by position.
  std::map<std::string, uint64_t> there_rows;
  for (const SectionRow& r : there_digest) there_rows.emplace(r.name, r.hash);
  const SectionDigest here_rows = session_section_digest(here);
  const bool both_worlds = here.world.has_value() && there.world.has_value();
  std::vector<std::string> lines;
  std::map<std::string, bool> here_names;
  for (const SectionRow& r : here_rows) {
    here_names.emplace(r.name, true);
    // This row differs whenever anything in the world does, and the world's own sections already
    // say where. If just one side has a world, its sections are reported as present on that side
    // only.
    if (r.name == "world") continue;
    const auto it = there_rows.find(r.name);
    if (it != there_rows.end() && it->second == r.hash) continue;
    // Describing an entity needs both worlds to read from. Without them the plain section name is
    // reported below.
    if (both_worlds) {
      if (const auto n = entity_section_index(r.name)) {
        lines.push_back(r.name + ": here " + format_thing_brief(*here.world, *n) + " / there " +
                        format_thing_brief(*there.world, *n));
        continue;
      }
    }
    lines.push_back(it != there_rows.end() ? r.name : r.name + ": here only");
  }
  for (const SectionRow& r : there_digest)
    if (here_names.find(r.name) == here_names.end()) lines.push_back(r.name + ": there only");
  return lines;
}

ByteTap tap_session_bytes(const SimSession& session, HashPath path) {
  // The world is reduced to its hash as in session_hash; tap_world_bytes gives the bytes behind
  // that value.
  const uint64_t world_value = session.world ? world_hash(*session.world, path) : 0;
  return over_tap(path, [&](auto& f) { feed_session(f, session, world_value); });
}

ByteTap tap_session_bytes(const SimSession& session) { return tap_session_bytes(session, hash_path()); }

ByteTap tap_world_bytes(const World& world, HashPath path) {
  return over_tap(path, [&](auto& f) { feed_world(f, world); });
}

ByteTap tap_world_bytes(const World& world) { return tap_world_bytes(world, hash_path()); }

// ---- Record feeds ----

using Ring24 = std::array<uint16_t, 24>;
using TallyRow = std::array<uint16_t, 8>;

// Defines two entry points per record type from one feed expression, so the hash and the section
// digest cannot differ in what they feed. The expression must use the names f and x, which the
// macro's lambda and parameter supply. A type with a comma in it would split into two macro
// arguments, which is why the arrays go by the aliases Ring24 and TallyRow.
#define RUV_RECORD_FEEDS(hash_name, digest_name, Type, feed_call)                     \
  void hash_name(const Type& x, uint64_t& state) {                                   \
    over_word(state, [&](auto& f) { feed_call; });                                   \
  }                                                                                  \
  void digest_name(const Type& x, SectionHasher& h) {                                \
    over_sections(h, [&](auto& f) { feed_call; });                                   \
  }

// None of these opens a section or writes a count for a list: the digest forms feed whatever
// section the caller has open, and the hash forms continue the caller's state.
RUV_RECORD_FEEDS(hash_spellbook, digest_spellbook, SpellBook, feed_spellbook(f, x))
RUV_RECORD_FEEDS(hash_seat_ring, digest_seat_ring, Ring24, feed_u16_array(f, x))
RUV_RECORD_FEEDS(hash_tally_row, digest_tally_row, TallyRow, feed_u16_array(f, x))
RUV_RECORD_FEEDS(hash_level_table_rows, digest_level_table_rows, std::vector<LevelTableRow>, feed_level_table_rows(f, x))
RUV_RECORD_FEEDS(hash_vn1_rivals, digest_vn1_rivals, std::vector<RivalVn1>, feed_vn1_rivals(f, x))
RUV_RECORD_FEEDS(hash_vn2_rivals, digest_vn2_rivals, std::vector<RivalVn2>, feed_vn2_rivals(f, x))
RUV_RECORD_FEEDS(hash_stage_var_rows, digest_stage_var_rows, std::vector<StageVarRow>, feed_stage_var_rows(f, x))
RUV_RECORD_FEEDS(hash_spell_records, digest_spell_records, std::vector<SpellRecord>, feed_spell_records(f, x))
RUV_RECORD_FEEDS(hash_seat_mail, digest_mail_slots, SeatMail, feed_seat_mail(f, x))
RUV_RECORD_FEEDS(hash_whirl_record, digest_whirl_record, PlayerWhirl, feed_whirl(f, x))
RUV_RECORD_FEEDS(hash_chassis, digest_chassis, Chassis, feed_chassis(f, x))
#undef RUV_RECORD_FEEDS

void digest_controller_row(const ControllerRow& row, SectionHasher& h) {
  over_sections(h, [&](auto& f) { feed_controller_row(f, row); });
}

void hash_player_damage(const std::vector<uint64_t>& list, SectionHasher& h) {
  // The bare words without a count, just as feed_body feeds this member. The functions below
  // likewise mirror one section of the body each.
  over_sections(h, [&](auto& f) { f.words(list); });
}
void hash_player_knock(const std::vector<SeatKnock>& list, SectionHasher& h) {
  over_sections(h, [&](auto& f) {
    for (const SeatKnock& k : list) {
      f.u16(k.heading);
      f.u16(k.step);
    }
  });
}
void hash_player_deflect_debit(const std::vector<uint32_t>& list, SectionHasher& h) {
  // The marker must equal the one feed_body passes for the same member, here 0x5c, or this digest
  // would no longer match that section. The same goes for the sparse lists that follow.
  over_sections(h, [&](auto& f) { f.sparse(list, 0x5c); });
}
void hash_vn2_player_drain(const std::vector<uint32_t>& list, SectionHasher& h) {
  over_sections(h, [&](auto& f) { f.sparse(list, 0x01); });
}
void hash_vn2_scrolls(const std::vector<uint32_t>& list, SectionHasher& h) {
  over_sections(h, [&](auto& f) { f.sparse(list, 0x02); });
}
void hash_vn2_spell_tokens(const std::vector<uint32_t>& list, SectionHasher& h) {
  over_sections(h, [&](auto& f) { f.sparse(list, 0x03); });
}
void hash_vn2_rebound_precise(const std::vector<uint32_t>& list, SectionHasher& h) {
  over_sections(h, [&](auto& f) { f.sparse(list, 0x06); });
}
void hash_vn2_mobilize(const std::vector<uint32_t>& list, SectionHasher& h) {
  over_sections(h, [&](auto& f) { f.sparse(list, 0x09); });
}

}  // namespace ruv::sim
