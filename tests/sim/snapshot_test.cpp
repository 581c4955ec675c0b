/*
 * Builds small sessions, writes them as snapshots, restores those into freshly built sessions and
 * checks that state, bytes and hashes agree, in a plain form and in a framed one that puts a
 * length word before the same kind of block. The session tests go through fresh,
 * decorate_snapshot_session and restore_text, while the refusal tests patch bytes at known offsets
 * and hand them to expect_refused. The record tests encode and decode single structs through one
 * walk function, and the feature tests call write_feature_state and read_feature_state directly. A
 * restore needs a target of the same shape as the source, so source and target are built from the
 * same Case unless a mismatch is what is being tested.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sim/engine/features_state.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/world_snapshot.hpp"
#include "sim/snapshot.hpp"
#include "sim/snapshot_records.hpp"
#include "sim/state_hash.hpp"
#include "support/sim_world.hpp"
#include "support/snapshot_sessions.hpp"

namespace snapshot_test {

namespace {

using namespace ruv::sim;
using ruv::test::decorate_snapshot_session;
using ruv::test::snapshot_free_flight_session;
using ruv::test::snapshot_inputs;
using ruv::test::snapshot_level_session;
using ruv::test::SnapshotLevel;
using Bytes = std::vector<uint8_t>;

// Fixed offsets of the session block with a World.
constexpr size_t kPresenceAt = 8, kGameAt = 9, kSeatsAt = 14, kVerbsAt = 37, kTickAt = 54;

// One session shape. When free_flight is true, fresh() never looks at level, so that row can leave
// it empty.
struct Case {
  const char* name;
  bool free_flight;
  SnapshotLevel level;
};

// The order matters: tests below pick rows by index, 0 for free flight, 1 for vn1, 2 for vn1uf and
// 3 for vn2. The third number of a level is its pool size (slot 120 is the first one refused in a
// pool of 120) and the fourth its number of seats. Add new shapes at the end.
const Case kSessions[] = {
    {"free flight", true, {}},
    {"vn1", false, {GameId::vn1, false, 200, 2}},
    {"vn1uf", false, {GameId::vn1uf, false, 200, 2}},
    {"vn2", false, {GameId::vn2, false, 200, 3}},
    {"vn2 cave", false, {GameId::vn2, true, 120, 2}},
};

// Builds a new session on each call, so two calls with the same Case give a source and a target
// that match in shape but share no later changes.
SimSession fresh(const Case& c) { return c.free_flight ? snapshot_free_flight_session() : snapshot_level_session(c.level); }

// Folds the status into one string, so a single EXPECT_EQ checks both that a restore was refused
// and for what reason. A successful restore reads "ok".
std::string restore_text(SimSession& s, const Bytes& bytes, bool framed = false) {
  const SnapshotStatus st = framed ? restore_framed_snapshot(s, bytes) : restore_session_snapshot(s, bytes);
  return st ? "ok" : snapshot_error_display(st.error());
}

// Overwrites four bytes in place, lowest byte first: a value of 31 becomes 1F 00 00 00. The buffer
// must already reach at + 4, since nothing is appended.
void put_u32(Bytes& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A refused restore leaves the session as it was.
void expect_refused(const Case& c, const Bytes& bytes, const std::string& text, bool framed = false) {
  // The target is decorated first, so its members differ from a plain new session. A restore that
  // wrote some members before noticing the bad byte would then show up in the comparisons below.
  SimSession s = fresh(c);
  decorate_snapshot_session(s, 99);
  const Bytes before = write_framed_snapshot(s);
  // The globals are copied as well because the snapshot bytes leave some words out, such as the
  // mail slots' spare words, and a change there would not show in the byte comparison. A
  // free-flight session has no World, so a default value stands in and is not compared.
  const EngineGlobals g = s.world ? s.world->g : EngineGlobals{};
  EXPECT_EQ(restore_text(s, bytes, framed), text) << c.name;
  EXPECT_EQ(write_framed_snapshot(s), before) << c.name;
  if (s.world) {
    EXPECT_TRUE(s.world->g == g) << c.name;
  }
}

// The pool as a restore gives it back: every field but the mail slots' spare words.
std::vector<Entity> stored_fields(std::vector<Entity> pool) {
  // The pool came in by value, so the caller's World keeps its spare words. Each entity has six
  // mail slots, 0 to 5.
  for (Entity& e : pool)
    for (int i = 0; i < 6; ++i) e.mail(i).spare = 0;
  return pool;
}

// The offset of the first byte where two snapshots differ, for the failure message.
size_t first_difference(const Bytes& a, const Bytes& b) {
  // The four-iterator form of mismatch stops at the end of the shorter input. If one snapshot is a
  // prefix of the other, the result is therefore the shorter length and not a read past the end.
  return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

// Equal bytes alone would not reveal a member that the writer leaves out, because both writes
// would omit it alike. The members are therefore compared one by one after the byte check.
TEST(SimSnapshotSession, WriteRestoreWriteGivesTheSameBytes) {
  for (const Case& c : kSessions) {
    for (const bool decorated : {false, true}) {
      SimSession a = fresh(c);
      if (decorated) decorate_snapshot_session(a, 17);
      if (a.world) a.world->terrain_changed = a.world->item_changed = 1;  // every restore raises both
      for (const bool framed : {false, true}) {
        const Bytes bytes = framed ? write_framed_snapshot(a) : write_session_snapshot(a);
        // The target is never decorated, so a decorated value found in it can only have come from
        // the bytes.
        SimSession b = fresh(c);
        ASSERT_EQ(restore_text(b, bytes, framed), "ok") << c.name << " decorated " << decorated << " framed " << framed;
        EXPECT_EQ(framed ? write_framed_snapshot(b) : write_session_snapshot(b), bytes) << c.name;
        EXPECT_EQ(b.tick, a.tick);
        EXPECT_EQ(b.flight_states, a.flight_states);
        EXPECT_EQ(b.poses, a.poses);
        EXPECT_EQ(b.barrel_rolls, a.barrel_rolls);
        EXPECT_EQ(b.terrain_heights, a.terrain_heights);
        // Free flight has no World; the session rows above are all there is to compare.
        if (!a.world) continue;
        const World& wa = *a.world;
        const World& wb = *b.world;
        EXPECT_TRUE(wb.g.t == wa.g.t);
        // Only the source goes through stored_fields. The restored pool must already have zero in
        // the spare words, whatever the source held there.
        EXPECT_TRUE(wb.g.ent == stored_fields(wa.g.ent));
        EXPECT_EQ(wb.g.map_entity, wa.g.map_entity);
        EXPECT_EQ(wb.g.free, wa.g.free);
        EXPECT_TRUE(wb.g.sounds == wa.g.sounds);
        EXPECT_TRUE(wb.g.vn1_guard_reg == wa.g.vn1_guard_reg && wb.g.vn2_aura_claim == wa.g.vn2_aura_claim);
        EXPECT_TRUE(wb.g.stats == wa.g.stats);
        EXPECT_TRUE(wb.rivals == wa.rivals && wb.vn2_rivals == wa.vn2_rivals);
        EXPECT_TRUE(wb.objectives == wa.objectives && wb.vn2_stagevars == wa.vn2_stagevars);
        EXPECT_TRUE(wb.seat_event == wa.seat_event && wb.pending_teleport == wa.pending_teleport);
        EXPECT_TRUE(wb.duel_grip == wa.duel_grip && wb.spell_effect_rows == wa.spell_effect_rows);
        EXPECT_TRUE(wb.vn2_book == wa.vn2_book && wb.start_markers == wa.start_markers);
        EXPECT_EQ(wb.mana_census_total, wa.mana_census_total);
        EXPECT_EQ(wb.lost, wa.lost);
        for (uint8_t seat = 0; seat < wa.player.size(); ++seat) {
          EXPECT_TRUE(wb.player[seat] == wa.player[seat]) << c.name << " seat " << int{seat};
          EXPECT_TRUE(effective_seat_record(wb, seat) == effective_seat_record(wa, seat)) << c.name << " seat " << int{seat};
        }
      }
    }
  }
}

// A caller that restores and writes often keeps a scratch session and a buffer. Whatever they held
// before (here a session of another shape and stray bytes) leaves no trace: the restore gives
// what a restore without them gives, the scratch then holds the session as it was, and a refused
// restore leaves the session as it was.
TEST(SimSnapshotSession, AKeptScratchAndBufferLeaveNoTrace) {
  for (size_t i = 0; i < std::size(kSessions); ++i) {
    const Case& c = kSessions[i];
    // A step of 2 around five rows never lands on the same row: row 0 is paired with row 2, row 3
    // with row 0 and row 4 with row 1. The scratch thus starts with another shape, at times with a
    // World where the target has none, or the reverse.
    const Case& other = kSessions[(i + 2) % std::size(kSessions)];
    SimSession source = fresh(c);
    decorate_snapshot_session(source, 23);
    for (const bool framed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (framed ? " framed" : " plain"));
      const Bytes bytes = framed ? write_framed_snapshot(source) : write_session_snapshot(source);
      // The buffer starts 100 bytes too long and full of 0xA5. A writer that appended to it, or
      // that did not cut it to the new length, would fail the comparison with bytes.
      Bytes kept(bytes.size() + 100, 0xA5);
      if (framed) {
        write_framed_snapshot(source, kept);
      } else {
        write_session_snapshot(source, kept);
      }
      EXPECT_EQ(kept, bytes);

      SimSession scratch = fresh(other);
      decorate_snapshot_session(scratch, 5);
      SimSession target = fresh(c);
      const Bytes target_before = write_framed_snapshot(target);
      // One byte short, so the refusal comes only when the reader reaches the end. The same
      // scratch then serves the good restore below, which must not be affected by what the failed
      // one left in it.
      const Bytes truncated(bytes.begin(), bytes.end() - 1);
      const SnapshotStatus refused = framed ? restore_framed_snapshot(target, truncated, scratch)
                                            : restore_session_snapshot(target, truncated, scratch);
      EXPECT_FALSE(refused);
      EXPECT_EQ(write_framed_snapshot(target), target_before);

      const SnapshotStatus st =
          framed ? restore_framed_snapshot(target, bytes, scratch) : restore_session_snapshot(target, bytes, scratch);
      ASSERT_TRUE(st);
      // The yardstick: the same bytes restored into a new session without any scratch.
      SimSession plain = fresh(c);
      ASSERT_EQ(restore_text(plain, bytes, framed), "ok");
      EXPECT_EQ(write_framed_snapshot(target), write_framed_snapshot(plain));
      EXPECT_EQ(session_hash(target), session_hash(plain));
      // The refused try left the target unchanged, so target_before still describes it as it stood
      // just before the successful restore, and that is the state the scratch must now hold.
      EXPECT_EQ(write_framed_snapshot(scratch), target_before);
    }
  }
}

// The pool's links after a tick of the world (empty text when sound).
std::string pool_fault(const SimSession& s) { return s.world ? ruv::test::check_pool_invariants(s.world->g) : ""; }

// The source runs 30 ticks, is snapshot, and then runs 60 more beside the restored copy. Comparing
// bytes after each tick names the first tick that parts, where a single check at the end would
// only say that something did.
TEST(SimSnapshotSession, SnapshotAtTickKThenContinueMatchesTheUninterruptedRun) {
  for (const Case& c : kSessions) {
    for (const bool framed : {false, true}) {
      SimSession a = fresh(c);
      for (uint64_t t = 0; t < 30; ++t) {
        session_step(a, snapshot_inputs(a, 5, t));
        // Checked on the source before the snapshot is taken, so that broken pool links are
        // reported at the tick that made them and are not blamed on the restore.
        ASSERT_EQ(pool_fault(a), "") << c.name << " tick " << t;
      }
      const Bytes bytes = framed ? write_framed_snapshot(a) : write_session_snapshot(a);
      SimSession b = fresh(c);
      ASSERT_EQ(restore_text(b, bytes, framed), "ok") << c.name;
      // The restore raised both flags in b, so a raises them too; otherwise the two runs would
      // start from different states.
      if (a.world) a.world->terrain_changed = a.world->item_changed = 1;
      for (uint64_t t = 30; t < 90; ++t) {
        session_step(a, snapshot_inputs(a, 5, t));
        // Each session gets inputs computed from itself. They agree only while the sessions do, so
        // a difference in state can also show up through the inputs it leads to.
        session_step(b, snapshot_inputs(b, 5, t));
        ASSERT_EQ(pool_fault(b), "") << c.name << " tick " << t;
        const Bytes wa = write_framed_snapshot(a), wb = write_framed_snapshot(b);
        // The offset in the message leads to the field that parted first in the byte layout.
        // Fields further on may differ as well.
        ASSERT_EQ(wb, wa) << c.name << " framed " << framed << " tick " << t << " first difference at "
                          << first_difference(wa, wb);
      }
    }
  }
}

// Restored at several ticks, a session goes on with the same hash trail as the one never
// interrupted, in both games.
TEST(SimSnapshotSession, RestoredMidSessionTheHashTrailGoesOn) {
  // trail[t] is the hash after step t. A session restored at k has done steps 0 to k - 1, so its
  // first own step is compared with trail[k]: restored at 25, it starts at trail[25], the 26th
  // entry.
  constexpr uint64_t kRestoreAt[] = {25, 110, 230};
  constexpr uint64_t kEnd = 320;
  for (const Case& c : kSessions) {
    if (c.free_flight) continue;
    SimSession a = fresh(c);
    std::vector<uint64_t> trail;
    for (uint64_t t = 0; t < kEnd; ++t) {
      session_step(a, snapshot_inputs(a, 11, t));
      trail.push_back(session_hash(a));
    }
    for (const uint64_t k : kRestoreAt) {
      SimSession run = fresh(c);
      // The run up to k is made anew for each restore point, because a has already gone on to
      // kEnd. Equal inputs from an equal start must bring it to the same state.
      for (uint64_t t = 0; t < k; ++t) session_step(run, snapshot_inputs(run, 11, t));
      SimSession b = fresh(c);
      ASSERT_EQ(restore_text(b, write_framed_snapshot(run), true), "ok") << c.name << " at " << k;
      for (uint64_t t = k; t < kEnd; ++t) {
        session_step(b, snapshot_inputs(b, 11, t));
        ASSERT_EQ(session_hash(b), trail[t]) << c.name << " restored at " << k << ", tick " << t;
      }
    }
  }
}

// Covers the World members that the round-trip test above does not name, using the plain form. The
// source is decorated and the target is not, so a member missing from the snapshot keeps the
// target's own value and fails its line.
TEST(SimSnapshotSession, TheWorldTailIsCarried) {
  for (const Case& c : kSessions) {
    if (c.free_flight) continue;
    SimSession a = fresh(c);
    decorate_snapshot_session(a, 23);
    SimSession b = fresh(c);
    ASSERT_EQ(restore_text(b, write_session_snapshot(a)), "ok") << c.name;
    const World &wa = *a.world, &wb = *b.world;
    EXPECT_EQ(wb.g.crt_rand, wa.g.crt_rand) << c.name;
    EXPECT_TRUE(wb.g.m22_seg_residue == wa.g.m22_seg_residue) << c.name;
    EXPECT_EQ(wb.g.vn1_aim_latch, wa.g.vn1_aim_latch) << c.name;
    EXPECT_TRUE(wb.g.vn2_pred_axis == wa.g.vn2_pred_axis) << c.name;
    EXPECT_EQ(wb.g.vn2_spare_list, wa.g.vn2_spare_list) << c.name;
    EXPECT_EQ(wb.g.vn2_slow, wa.g.vn2_slow) << c.name;
    EXPECT_EQ(wb.g.player_hurl, wa.g.player_hurl) << c.name;
    EXPECT_EQ(wb.g.human_roll_0x20, wa.g.human_roll_0x20) << c.name;
    EXPECT_EQ(wb.vn2_vaskel_stall, wa.vn2_vaskel_stall) << c.name;
    EXPECT_TRUE(wb.vn1_cast_pose == wa.vn1_cast_pose) << c.name;
    EXPECT_TRUE(wb.warp_row == wa.warp_row && wb.seat_pair_c == wa.seat_pair_c) << c.name;
    EXPECT_EQ(wb.seat_flag_bit12, wa.seat_flag_bit12) << c.name;
    EXPECT_EQ(wb.human_yaw, wa.human_yaw) << c.name;
    EXPECT_EQ(wb.cheat_bytes, wa.cheat_bytes) << c.name;
    EXPECT_TRUE(wb.duel_grip_pull == wa.duel_grip_pull) << c.name;
    EXPECT_TRUE(wb.fall_puff_anchor == wa.fall_puff_anchor) << c.name;
    EXPECT_EQ(wb.doom_ring_done, wa.doom_ring_done) << c.name;
    EXPECT_EQ(wb.doom_sink_done, wa.doom_sink_done) << c.name;
    EXPECT_TRUE(wb.doom_beam_oneshot == wa.doom_beam_oneshot && wb.doom_beam == wa.doom_beam) << c.name;
    EXPECT_EQ(wb.exit_request, wa.exit_request) << c.name;
    EXPECT_EQ(wb.m9_extra_prey, wa.m9_extra_prey) << c.name;
    EXPECT_EQ(wb.delayed_rebuild_countdown, wa.delayed_rebuild_countdown) << c.name << ": a pending rebuild survives";
    EXPECT_TRUE(wb.token_hand_map == wa.token_hand_map) << c.name;
    // The pool record does not hold some entity words, such as w96 and raw48; they travel as
    // separate entries for the slots that need them. Comparing whole entities checks that both
    // parts come together again.
    EXPECT_TRUE(wb.g.ent == stored_fields(wa.g.ent)) << c.name << ": the entity words outside the pool record";
  }
}

// The tail's refusals of what the World could not hold.
TEST(SimSnapshotSession, TheWorldTailRefusesSlotsOutsideThePool) {
  // With a pool of 120, the valid slots are 0 to 119. The rows use 120 to test the first value
  // outside, and a few use values further out.
  const Case c{"vn2", false, {GameId::vn2, false, 120, 2}};
  const struct {
    // Most rows spoil the World before it is written. The two "entity words" rows change nothing
    // here: they are found by name further down and patch the written bytes, since a World cannot
    // itself hold such a list. Renaming one of those rows means changing the string compared there
    // too.
    const char* name;
    void (*change)(World&);
    const char* text;
  } rows[] = {
      {"spare castle beyond the pool", [](World& w) { w.g.vn2_spare_list = {4, 120}; },
       "snapshot value out of range (vn2_spare_list)"},
      {"spare list longer than the pool", [](World& w) { w.g.vn2_spare_list.assign(121, 0); },
       "snapshot value out of range (vn2_spare_list)"},
      {"token beyond the pool", [](World& w) { w.token_hand_map = {{3, 0}, {500, 1}}; },
       "snapshot value out of range (token_hand_map)"},
      {"entity words of a slot beyond the pool", [](World&) {}, "snapshot value out of range (entity extras)"},
      {"entity words of one slot twice", [](World&) {}, "snapshot value out of range (entity extras)"},
      {"castle beyond the pool", [](World& w) { w.g.castle_reg[3] = 120; }, "snapshot value out of range (castle_reg)"},
      {"recycle slot beyond the pool", [](World& w) { w.g.vn2_recycle = {5, 0xFFFF}; },
       "snapshot value out of range (vn2_recycle)"},
      {"recycle slot 0", [](World& w) { w.g.vn2_recycle = {0}; }, "snapshot value out of range (vn2_recycle)"},
      {"chain entry beyond the pool", [](World& w) { w.g.wiz_chain.ids = {7, 120}; },
       "snapshot value out of range (wiz_chain)"},
      {"creature chain entry beyond the pool", [](World& w) { w.g.mob_chains = {{{}, {200}}, {0, 1}}; },
       "snapshot value out of range (mob_chains)"},
      {"a creature chain without its cursor", [](World& w) { w.g.mob_chains = {{{}, {4}}, {0}}; },
       "snapshot value out of range (mob_chains)"},
      {"retired plume beyond the pool", [](World& w) { w.g.volcano_blind = {120}; },
       "snapshot value out of range (volcano_blind)"},
  };
  for (const auto& row : rows) {
    SimSession a = fresh(c);
    row.change(*a.world);
    // These are the values a restore gives when a slot has no extra entry: value equal to f26 and
    // the other words 0. After this loop no entity needs an entry, so the two slots set next are
    // the only ones that get one.
    for (Entity& e : a.world->g.ent) {
      e.value = e.f26;
      e.w96 = e.raw48 = e.link42 = 0;
      e.b167 = 0;
    }
    a.world->g.ent[9].w96 = 3;
    a.world->g.ent[10].w96 = 4;
    Bytes bytes = write_session_snapshot(a);
    // The extras: two entries of 13 bytes each, the slot first, the second giving w96 4.
    Bytes extra = {10, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0};
    // The entry also carries the entity's value, which depends on the level built, so it is filled
    // in here. The search pattern then has the slot, the value and w96 all right.
    put_u32(extra, 2, static_cast<uint32_t>(a.world->g.ent[10].value));
    // If the pattern is not found, search returns end and second equals the size of the snapshot,
    // which the assertion below catches before any byte is patched.
    const size_t second = static_cast<size_t>(std::search(bytes.begin(), bytes.end(), extra.begin(), extra.end()) - bytes.begin());
    ASSERT_LT(second, bytes.size()) << row.name;
    // Entries follow each other in slot order, so the one for slot 9 begins 13 bytes before the
    // one for slot 10.
    const size_t first = second - 13;
    if (std::string(row.name) == "entity words of a slot beyond the pool") {
      // Slot 120 as two bytes, low byte first: one past the last slot of this pool.
      bytes[second] = 120;
      bytes[second + 1] = 0;
    }
    if (std::string(row.name) == "entity words of one slot twice") {
      // Gives the second entry the slot number of the first, so slot 9 is listed twice while both
      // entries remain well formed.
      bytes[second] = bytes[first];
      bytes[second + 1] = bytes[first + 1];
    }
    expect_refused(c, bytes, row.text);
  }
}

TEST(SimSnapshotSession, RestoreRaisesTheTerrainFlagsAndEmptiesTheMessages) {
  SimSession a = snapshot_level_session({GameId::vn2, false, 100, 1});
  // The source holds 0 in both flags, so the 1 expected after the restore cannot have come from a
  // raised flag in the snapshot.
  a.world->terrain_changed = a.world->item_changed = 0;
  a.world->delayed_rebuild_countdown = 0;
  const Bytes bytes = write_session_snapshot(a);
  SimSession b = snapshot_level_session({GameId::vn2, false, 100, 1});
  b.world->messages.push_back(WorldMessage{"hello", 0, 0, 40, 0, 0xFFFFFF});
  b.world->delayed_rebuild_countdown = 2;
  ASSERT_EQ(restore_text(b, bytes), "ok");
  EXPECT_EQ(b.world->terrain_changed, 1);
  EXPECT_EQ(b.world->item_changed, 1);
  EXPECT_TRUE(b.world->messages.empty());
  EXPECT_EQ(b.world->delayed_rebuild_countdown, 0) << "the snapshot's countdown, not the restoring world's";
  // A rebuild still pending in the snapshot stays pending.
  a.world->delayed_rebuild_countdown = 3;
  // Restored into the same session again, whose countdown the first restore set to 0, so the 3 can
  // only come from the new bytes.
  ASSERT_EQ(restore_text(b, write_session_snapshot(a)), "ok");
  EXPECT_EQ(b.world->delayed_rebuild_countdown, 3);
}

// Seat 0 is stored with 0x100, yet comes back as 0x200, the bit set on its vaskel: where a seat
// has a vaskel, the stored bits give way to it. Seat 1 has none and gets its stored 0x300 back in
// place of the 0x100 it held before.
TEST(SimSnapshotSession, CastHandBitsComeFromTheVaskel) {
  SimSession a = snapshot_level_session({GameId::vn1, false, 160, 2});
  World& w = *a.world;
  thing(w.g, w.vn1_seat_vaskels[0]).flags |= 0x200;
  w.vn1_seat_vaskels[1] = 0;  // seat 1 has no vaskel: its bits come from the snapshot's tail
  w.seat_flags = {0x100, 0x300};
  const Bytes bytes = write_session_snapshot(a);
  SimSession b = snapshot_level_session({GameId::vn1, false, 160, 2});
  b.world->vn1_seat_vaskels[1] = 0;
  b.world->seat_flags = {0, 0x100};
  ASSERT_EQ(restore_text(b, bytes), "ok");
  EXPECT_EQ(b.world->seat_flags[0], 0x200u);
  EXPECT_EQ(b.world->seat_flags[1], 0x300u);
}

// A save slot (the plain form) and a resync (the framed form) both bring back banished seats and
// the recycle list.
TEST(SimSnapshotSession, BothFormsCarryTheSeatFlagsAndTheRecycleList) {
  const Case c{"vn2", false, {GameId::vn2, false, 100, 2}};
  SimSession a = fresh(c);
  for (SeatRecord& r : a.world->player) r.banished = r.banish_parked = 1;
  a.world->g.vn2_recycle = {5, 9};
  SimSession plain = fresh(c), framed = fresh(c);
  // One target starts with a list of its own, so a restore that added to the list would give three
  // slots where two are expected.
  plain.world->g.vn2_recycle = {3};
  ASSERT_EQ(restore_text(plain, write_session_snapshot(a)), "ok");
  ASSERT_EQ(restore_text(framed, write_framed_snapshot(a), true), "ok");
  for (const SimSession* s : {&plain, &framed}) {
    // Both fields were set to 1 in the source, so a sum of 2 stands for both having come back.
    for (const SeatRecord& r : s->world->player) EXPECT_EQ(r.banished + r.banish_parked, 2);
    EXPECT_EQ(s->world->g.vn2_recycle, (std::vector<uint16_t>{5, 9}));
  }
}

// The hashed seat state that once travelled in the framed form's tail only: a resync or a save
// taken while it is set keeps the sender's hash trail.
TEST(SimSnapshotSession, BothFormsKeepTheHashTrailOfTheCarriedSeatState) {
  for (const Case& c : {kSessions[1], kSessions[3]}) {
    SimSession a = fresh(c);
    // A few ticks first, so the state set by hand below sits in a World that has already been
    // running.
    for (uint64_t t = 0; t < 12; ++t) session_step(a, snapshot_inputs(a, 5, t));
    World& w = *a.world;
    // The lines below write to index 1, so a level with a single seat must stop the test here.
    ASSERT_GE(w.player.size(), 2u) << c.name;
    w.g.player_spin[0] = 300;
    PlayerWhirl& whirl = w.g.player_whirl[1];
    whirl.funnel = 0;
    whirl.armed = 1;
    whirl.mid_heading = 700;
    whirl.speed = 96;
    whirl.bumps = 2;
    whirl.crank_flag = 1;
    whirl.pose_b = {4000, 5000, -12, 33};
    w.g.player_deflect_debit[1] = 40;
    w.g.vn2_mobilize[0] = 6;
    w.whirl_roll_count = 9;
    w.terrain_changed = w.item_changed = 1;  // as every restore raises them
    const Bytes framed = write_framed_snapshot(a);
    SimSession b = fresh(c), plain = fresh(c);
    ASSERT_EQ(restore_text(b, framed, true), "ok") << c.name;
    ASSERT_EQ(restore_text(plain, write_session_snapshot(a)), "ok") << c.name;
    const EngineGlobals& g = b.world->g;
    EXPECT_TRUE(g.player_spin == w.g.player_spin && g.player_whirl == w.g.player_whirl &&
                g.player_deflect_debit == w.g.player_deflect_debit && g.vn2_mobilize == w.g.vn2_mobilize)
        << c.name;
    EXPECT_EQ(b.world->whirl_roll_count, 9u) << c.name;
    EXPECT_EQ(write_framed_snapshot(b), framed) << c.name;
    // The plain form is held to the hash, and the framed one above to its bytes as well.
    EXPECT_EQ(session_hash(plain), session_hash(a)) << c.name;
    // Ticks 12 to 59, with three sessions side by side. Equal hashes right after the restore could
    // hide a lost member that the rules only read later; running on gives it time to take effect.
    for (uint64_t t = 12; t < 12 + 48; ++t) {
      session_step(a, snapshot_inputs(a, 5, t));
      session_step(b, snapshot_inputs(b, 5, t));
      session_step(plain, snapshot_inputs(plain, 5, t));
      ASSERT_EQ(session_hash(b), session_hash(a)) << c.name << " tick " << t;
      ASSERT_EQ(session_hash(plain), session_hash(a)) << c.name << " plain, tick " << t;
    }
    // Compared directly, because the loop above looks at the hashes only.
    EXPECT_EQ(b.world->whirl_roll_count, a.world->whirl_roll_count) << c.name;
  }
}

TEST(SimSnapshotErrors, EdgeCasesOfTheSessionBlock) {
  const Case vn1 = kSessions[1], vn1uf = kSessions[2], ff = kSessions[0];
  // Both byte strings come from undecorated sessions; the rows below are these bytes with one
  // thing changed, so each refusal has a single cause.
  const Bytes world_bytes = write_session_snapshot(fresh(vn1));
  const Bytes free_bytes = write_session_snapshot(fresh(ff));
  // Takes the bytes by value, so world_bytes stays as written and can serve the next row.
  const auto patched = [](Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  Bytes version31 = world_bytes, version33 = world_bytes, trailing = world_bytes, table = world_bytes;
  // The version word follows the four magic bytes. 31 and 33 are the neighbours of the accepted
  // 32, so an older and a newer snapshot are both refused.
  put_u32(version31, 4, 31);
  put_u32(version33, 4, 33);
  trailing.push_back(0);
  // The table's length word comes right after the game byte. Writing one more than the level
  // really has makes the sizes differ by the smallest step.
  put_u32(table, kGameAt + 1, static_cast<uint32_t>(fresh(vn1).world->table.size() + 1));
  // The magic and the version are both right here and nothing follows, so the refusal is about the
  // missing rest and not about the header.
  Bytes magic_only = {'O', 'B', 'L', 'S', 32, 0, 0, 0};
  // session is a reference, so a row must name a Case that outlives the table, such as the copies
  // made at the top of this test.
  struct Row {
    const Case& session;
    Bytes bytes;
    std::string text;
  };
  // The rows also fix the order of the checks. A wrong magic with version 31 is reported as a
  // wrong magic. A game byte of 3 is refused as no variant at all, while 2 is a real game that
  // merely differs. Bytes patched to game 1 pass that check for vn1uf and fail on the verbs. The
  // ThrustModel row skips the 8-byte tick and two rows of 36 bytes: 54 + 8 + 72 = byte 134.
  const Row rows[] = {
      {vn1, {}, "snapshot ends mid-field"},
      {vn1, {'O', 'B', 'L'}, "snapshot ends mid-field"},
      {vn1, {0x41, 0, 0, 0}, "not a snapshot (magic 0x00000041)"},
      {vn1, {0, 0, 0, 0, 31, 0, 0, 0}, "not a snapshot (magic 0x00000000)"},
      {vn1, magic_only, "snapshot ends mid-field"},
      {vn1, version31, "snapshot version 31, this build reads 32"},
      {vn1, version33, "snapshot version 33, this build reads 32"},
      {vn1, free_bytes, "snapshot is for a different world (world presence differs)"},
      {ff, world_bytes, "snapshot is for a different world (world presence differs)"},
      {vn1, patched(world_bytes, kGameAt, 3), "snapshot has no GameId variant 3"},
      {vn1, patched(world_bytes, kGameAt, 2), "snapshot is for a different world (game differs)"},
      {vn1, table, "snapshot is for a different world (level table size differs)"},
      {vn1, patched(world_bytes, kSeatsAt, 3), "snapshot is for a different world (human seats differs)"},
      {vn1, patched(world_bytes, kVerbsAt + 2, 3), "snapshot has no TargetingVerb variant 3"},
      {vn1, patched(world_bytes, kVerbsAt + 2, 2), "snapshot is for a different world (verbs differs)"},
      {vn1, patched(world_bytes, kVerbsAt + 7, 2), "snapshot has no FlightVerb variant 2"},
      {vn1, patched(world_bytes, kTickAt + 8 + 2 * 36, 2), "snapshot has no ThrustModel variant 2"},
      {vn1, trailing, "1 bytes left over after the snapshot"},
      {vn1uf, patched(world_bytes, kGameAt, 1), "snapshot is for a different world (verbs differs)"},
  };
  for (const Row& row : rows) expect_refused(row.session, row.bytes, row.text);

  // A free-flight snapshot: nothing after the world flag, and a height map of another length.
  EXPECT_EQ(free_bytes.back(), 0);  // the world flag
  // Without its last byte the snapshot lacks the world flag, which has to be present even when it
  // is 0.
  expect_refused(ff, Bytes(free_bytes.begin(), free_bytes.end() - 1), "snapshot ends mid-field");
  Bytes flagged = free_bytes;
  flagged.back() = 1;
  expect_refused(ff, flagged, "snapshot is for a different world (world presence differs)");
  // The lengths on either side of 65536 and a very short one are refused. Zero is the exception:
  // the empty map below is accepted and comes back empty.
  for (const size_t length : {size_t{5}, size_t{65535}, size_t{65537}}) {
    SimSession odd = fresh(ff);
    odd.terrain_heights.assign(length, 3);
    expect_refused(ff, write_session_snapshot(odd), "snapshot value out of range (terrain heights)");
  }
  SimSession flat = fresh(ff);
  flat.terrain_heights.clear();
  SimSession into = fresh(ff);
  ASSERT_EQ(restore_text(into, write_session_snapshot(flat)), "ok");
  EXPECT_TRUE(into.terrain_heights.empty());

  // A World body flag of 0 in a snapshot with a World: the session rows are read and the World
  // stays exactly as it was (its terrain flags are not raised).
  SimSession source = fresh(vn1);
  // A mark for the session rows: finding 77 in the target shows they were applied although the
  // World was skipped.
  source.tick = 77;
  Bytes body;
  // The body is encoded on its own just to learn its length. This relies on the World body being
  // the last part of a session snapshot.
  encode_world_snapshot(*source.world, body);
  Bytes no_body = write_session_snapshot(source);
  no_body.resize(no_body.size() - body.size());
  // With the body cut off, the last byte must be the body flag. The check keeps the next line from
  // clearing some other byte if the layout changes.
  ASSERT_EQ(no_body.back(), 1);
  no_body.back() = 0;
  SimSession target = fresh(vn1);
  // Lowered first, so that a restore that raised them would be seen in the sum at the end.
  target.world->terrain_changed = target.world->item_changed = 0;
  const EngineGlobals before = target.world->g;
  ASSERT_EQ(restore_text(target, no_body), "ok");
  EXPECT_EQ(target.tick, 77u);
  EXPECT_TRUE(target.world->g == before);
  EXPECT_EQ(target.world->terrain_changed + target.world->item_changed, 0);
}

// A framed snapshot is a four-byte length, low byte first, followed by exactly that many bytes of
// inner snapshot. The cases below spoil the length, the end of the inner part and what comes after
// it in turn.
TEST(SimSnapshotErrors, FramedForm) {
  const Case vn1 = kSessions[1], ff = kSessions[0];
  SimSession source = fresh(vn1);
  source.world->g.vn2_recycle.clear();
  Bytes framed = write_framed_snapshot(source);
  Bytes long_length = framed;
  // The right length is the total size minus 4. Writing the total size claims four bytes more than
  // there are.
  put_u32(long_length, 0, static_cast<uint32_t>(framed.size()));
  expect_refused(vn1, long_length, "snapshot ends mid-field", true);
  expect_refused(vn1, Bytes(framed.begin(), framed.end() - 1), "snapshot ends mid-field", true);
  Bytes with_tail = write_framed_snapshot(fresh(ff));
  with_tail.push_back(7);
  expect_refused(ff, with_tail, "1 bytes left over after the snapshot", true);
  // The inner snapshot must end at its length.
  Bytes inner_trailing = framed;
  const uint32_t length = static_cast<uint32_t>(framed[0] | framed[1] << 8 | framed[2] << 16 | framed[3] << 24);
  // The extra byte goes in at the end of the inner part, and the length is raised to include it.
  // The frame itself is then consistent, and it is the inner reader that finds a byte left over.
  // In the next case the length stays as it was, so the byte lies outside the inner part.
  inner_trailing.insert(inner_trailing.begin() + 4 + length, 0);
  put_u32(inner_trailing, 0, length + 1);
  expect_refused(vn1, inner_trailing, "1 bytes left over after the snapshot", true);
  // Nothing after the inner snapshot.
  Bytes tail = framed;
  tail.push_back(0);
  expect_refused(vn1, tail, "1 bytes left over after the snapshot", true);
  // A framed snapshot of another version (as a peer of another build sends it) is refused with
  // its version named.
  for (const uint32_t version : {31u, 33u}) {
    Bytes other = framed;
    // Four bytes of frame length and four of inner magic come before the version, which puts it at
    // byte 8.
    put_u32(other, 4 + 4, version);
    expect_refused(vn1, other, "snapshot version " + std::to_string(version) + ", this build reads 32", true);
  }
}

// ---- Records ----

template <class T, class Walk>
Bytes encode(T value, Walk walk) {
  // value is a copy because the walk takes a reference it could write through. The same walk
  // serves WireOut here and WireIn in decode, so one description gives the field order for both
  // directions.
  Bytes out;
  WireOut v{SnapshotWriter{out}};
  walk(v, value);
  return out;
}

// A read failure is reported first. Otherwise "left N" tells that the walk took fewer bytes than
// it was given, which a test expecting "ok" would then show.
template <class T, class Walk>
std::string decode(const Bytes& bytes, T& value, Walk walk) {
  SnapshotReader r(bytes);
  WireIn v{r};
  walk(v, value);
  if (r.failed()) return snapshot_error_display(*r.error());
  return r.left() == 0 ? "ok" : "left " + std::to_string(r.left());
}

TEST(SimSnapshotRecords, WireSizesAndOptionalParts) {
  const auto objective = [](auto& v, ObjectiveRow& o) { walk_objective_row(v, o); };
  // An objective row has an optional part: the empty row takes 13 bytes, and the one filled in
  // below takes 15.
  EXPECT_EQ(encode(ObjectiveRow{}, objective).size(), 13u);
  EXPECT_EQ(encode(ObjectiveRow{1, 9, 0, 0, 0, 0, 0, 0, 0}, objective).size(), 15u);
  const auto seat = [](auto& v, SeatRecord& s) { walk_seat_record(v, s); };
  const Bytes none = encode(SeatRecord{}, seat);
  // The terms follow the fields in wire order and add up to 157 bytes with both hands absent. The
  // five four-byte fields at the front end at byte 20, which is why the two hand tags are at 20
  // and 21.
  EXPECT_EQ(none.size(), 4u * 5 + 1 + 1 + 48 + 6 + 1 + 1 + 1 + 2 + 4 + 1 + 4 + 2 + 2 + 4 + 1 + 2 + 2 + 48 + 1 + 1 + 4);
  EXPECT_EQ(none[20], 0);  // first hand absent: one byte
  EXPECT_EQ(none[21], 0);  // second hand absent: one byte
  const auto entity = [](auto& v, Entity& e) { walk_entity(v, e); };
  EXPECT_EQ(encode(Entity{}, entity).size(), kEntityWireBytes);
  const auto book = [](auto& v, SpellBook& b) { walk_spellbook(v, b); };
  EXPECT_EQ(encode(default_spellbook(), book).size(), kSpellBookWireBytes);
  const auto vn1 = [](auto& v, RivalVn1& r) { walk_rival_vn1(v, r); };
  EXPECT_EQ(encode(RivalVn1{}, vn1).size(), kRivalVn1WireBytes);
  const auto vn2 = [](auto& v, RivalVn2& r) { walk_rival_vn2(v, r); };
  const Bytes rival = encode(RivalVn2{}, vn2);
  EXPECT_EQ(rival.size(), kRivalVn2MinWireBytes);
  // Its spellbook is the seat spellbook's encoding, right after the wizard number and entity.
  RivalVn2 with_book;
  // Two values other than the default, one near the front and one far into the book, so the
  // comparison is not merely of default bytes.
  with_book.book.tokens[3] = 0x1234;
  with_book.book.level_cap[25] = 2;
  const Bytes b = encode(with_book.book, book);
  // The book starts after one byte and a two-byte word, hence + 3. The encoded rival is a
  // temporary that lives until the end of the full expression, so its iterator stays valid during
  // the comparison.
  EXPECT_TRUE(std::equal(b.begin(), b.end(), encode(with_book, vn2).begin() + 3));
  const auto stage = [](auto& v, StageVarRow& s) { walk_stage_var_row(v, s); };
  // The members are numbered 1 to 12 as declared, so the bytes spell out the wire order: 7, 8, 9
  // and 10 as single bytes, then 3 in two bytes, 11 in one, and so on, 18 bytes in all. Reordering
  // the walk would break this even if a round trip still worked.
  EXPECT_EQ(encode(StageVarRow{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, stage),
            (Bytes{7, 8, 9, 10, 3, 0, 11, 1, 0, 2, 0, 4, 0, 12, 5, 0, 6, 0}));
}

TEST(SimSnapshotRecords, EnumerationsOptionsAndBools) {
  const auto vn1 = [](auto& v, RivalVn1& r) { walk_rival_vn1(v, r); };
  // The sizes of the fields before the goal, 309 bytes in all. A change to an earlier field of the
  // rival record has to be followed here.
  const size_t goal_at = 1 + 2 + 48 + 96 + 24 + 24 + 48 + 48 + 12 + 6;
  Bytes rival = encode(RivalVn1{}, vn1);
  RivalVn1 r;
  // 9 is the highest goal accepted, and 10 below is the first one refused.
  rival[goal_at] = 9;
  EXPECT_EQ(decode(rival, r, vn1), "ok");
  EXPECT_EQ(r.goal, 9);
  rival[goal_at] = 10;
  EXPECT_EQ(decode(rival, r, vn1), "snapshot has no AiState variant 10");

  const auto vn2 = [](auto& v, RivalVn2& x) { walk_rival_vn2(v, x); };
  const Bytes no_launch = encode(RivalVn2{}, vn2);
  RivalVn2 launching;
  launching.duel_on = 1;
  // Setting duel_on adds seven bytes, so the record length depends on that member and
  // kRivalVn2MinWireBytes is the length without them.
  EXPECT_EQ(encode(launching, vn2).size(), no_launch.size() + 7);
  // Adds up to byte 445, counted in a record without the optional seven bytes.
  const size_t vn2_goal_at = 1 + 2 + 340 + 26 + 52 + 16 + 8;
  Bytes goal = no_launch;
  goal[vn2_goal_at] = 11;
  RivalVn2 x;
  EXPECT_EQ(decode(goal, x, vn2), "snapshot has no Vn2AiState variant 11");

  const auto seat = [](auto& v, SeatRecord& s) { walk_seat_record(v, s); };
  Bytes record = encode(SeatRecord{}, seat);
  SeatRecord s;
  record[20] = 2;  // the first hand's Option tag
  EXPECT_EQ(decode(record, s, seat), "snapshot has no Option variant 2");
  // Cuts the record right behind the first hand's tag. A tag of 1 promises a hand, and with
  // nothing after it the read must run out.
  record.resize(21);
  record[20] = 1;  // a tag of 1 at the very end
  EXPECT_EQ(decode(record, s, seat), "snapshot ends mid-field");
  record = encode(SeatRecord{}, seat);
  // Adds up to byte 98 and holds only while both hands are absent, each taking its single tag
  // byte. 3 is the first state refused, and 2 is accepted below.
  const size_t state_at = 20 + 2 + 48 + 6 + 1 + 1 + 1 + 2 + 4 + 1 + 4 + 2 + 2 + 4;
  record[state_at] = 3;
  EXPECT_EQ(decode(record, s, seat), "snapshot has no LifeState variant 3");
  record[state_at] = 2;
  record[20 + 2 + 48] = 7;  // the first status flag
  EXPECT_EQ(decode(record, s, seat), "ok");
  EXPECT_EQ(s.flag14, 1);
  EXPECT_EQ(s.state, 2);
  // A flag is read as zero or not zero: the 7 became 1 in the record, and 1 is what gets written
  // back, so a second write does not repeat the odd byte.
  EXPECT_EQ(encode(s, seat)[20 + 2 + 48], 1);
}

// The pool record leaves out value, raw48, link42, w96 and the mail slots' spare word. On reading,
// value is set from f26, so 1234 comes back as -7, and the others are 0. A session snapshot has to
// carry most of these words as extras; this test looks at the record alone.
TEST(SimSnapshotRecords, EntityFieldsThatAreNotStored) {
  Entity e;
  e.f26 = -7;
  e.value = 1234;
  e.raw48 = 5;
  e.link42 = 6;
  e.w96 = 7;
  e.w146 = 0xBEEF;
  e.type_row = 44;
  e.mail3 = {-9, 12, 99};
  const auto entity = [](auto& v, Entity& x) { walk_entity(v, x); };
  Entity back;
  ASSERT_EQ(decode(encode(e, entity), back, entity), "ok");
  EXPECT_EQ(back.value, -7);
  EXPECT_EQ(back.raw48 + back.link42 + back.w96 + back.mail3.spare, 0);
  EXPECT_EQ(back.w146, 0xBEEF);
  EXPECT_EQ(back.type_row, 44);
  EXPECT_EQ(back.mail3.amt, -9);
  EXPECT_EQ(back.mail3.src, 12);
}

// ---- Feature state ----

constexpr uint16_t kFeaturePool = 160;

// The feature state of a fresh vn1 level with a change applied to the World before writing.
template <class Change>
std::string feature_read(Change change) {
  // Only the source gets the change. The reading side is a new level of the same shape, so a
  // resized member shows as a different world and a bad slot number as a value out of range.
  SimSession a = snapshot_level_session({GameId::vn1, false, kFeaturePool, 1});
  change(*a.world);
  Bytes bytes;
  write_feature_state(a.world->g, bytes);
  SimSession b = snapshot_level_session({GameId::vn1, false, kFeaturePool, 1});
  SnapshotReader r(bytes);
  read_feature_state(b.world->g, r);
  if (r.failed()) return snapshot_error_display(*r.error());
  return r.left() == 0 ? "ok" : "left";
}

TEST(SimSnapshotFeatures, MapsAreStoredInKeyOrderAndKeepTheLaterValue) {
  SimSession a = snapshot_level_session({GameId::vn2, false, kFeaturePool, 1});
  // Given out of order on purpose; the bytes searched for below hold the pairs by rising key, 3,
  // 5, 7, each key and value in two bytes with the low one first. A fixed order makes equal maps
  // give equal bytes.
  a.world->g.vn2_allied = {{7, 70}, {3, 30}, {5, 50}};
  Bytes bytes;
  write_feature_state(a.world->g, bytes);
  const uint8_t keys[] = {3, 0, 30, 0, 5, 0, 50, 0, 7, 0, 70, 0};
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin(keys), std::end(keys));
  ASSERT_NE(at, bytes.end());
  // The same key twice: the later value stands.
  const uint8_t twice[] = {7, 0, 1, 0};
  // Replaces the pair (3, 30) with (7, 1) and keeps the count at three. The reader meets key 7
  // twice, first with 1 and last with 70, and ends with two entries, {5, 50} and {7, 70}.
  std::copy(std::begin(twice), std::end(twice), at);
  SimSession b = snapshot_level_session({GameId::vn2, false, kFeaturePool, 1});
  SnapshotReader r(bytes);
  read_feature_state(b.world->g, r);
  ASSERT_FALSE(r.failed());
  EXPECT_TRUE(b.world->g.vn2_allied == (SlotMap{{5, 50}, {7, 70}}));
}

TEST(SimSnapshotFeatures, MendedRefusals) {
  struct Row {
    const char* text;
    void (*change)(World&);
  };
  // The first row changes nothing and must read back as "ok", which shows that the refusals below
  // come from the changes and not from the level itself. kFeaturePool, 160, is the first slot
  // outside the pool.
  const Row rows[] = {
      {"ok", [](World&) {}},
      {"snapshot is for a different world (terrain size differs)", [](World& w) { w.g.t.shading.resize(100); }},
      {"snapshot is for a different world (cave ceiling differs)", [](World& w) { w.g.t.ceiling.assign(kPlaneBytes, 9); }},
      {"snapshot is for a different world (map cells differs)", [](World& w) { w.g.map_entity.pop_back(); }},
      {"snapshot is for a different world (pool size differs)", [](World& w) { w.g.ent.pop_back(); }},
      {"snapshot is for a different world (slot generations differs)", [](World& w) { w.g.slot_gen.push_back(1); }},
      {"snapshot value out of range (map_entity)", [](World& w) { w.g.map_entity[77] = kFeaturePool; }},
      {"snapshot value out of range (ent.next20)", [](World& w) { w.g.ent[5].next20 = 900; }},
      {"snapshot value out of range (ent.prev22)", [](World& w) { w.g.ent[5].prev22 = kFeaturePool; }},
      {"snapshot value out of range (ent.next20)",
       [](World& w) {  // a cell list that loops back to its head
         // Slot 159 is inside the pool, so no range check can refuse it. The entity names itself
         // as its next and is also the head of a cell, so following the list would never end; the
         // reader has to notice the loop.
         w.g.ent[kFeaturePool - 1].next20 = kFeaturePool - 1;
         w.g.map_entity[0x1234] = kFeaturePool - 1;
       }},
      {"snapshot value out of range (free)", [](World& w) { w.g.free.push_back(kFeaturePool); }},
      {"snapshot value out of range (free)", [](World& w) { w.g.free.push_back(0); }},
      {"snapshot value out of range (vn1_guard_reg)", [](World& w) { w.g.vn1_guard_reg[3] = {1, kFeaturePool}; }},
      {"snapshot value out of range (vn1_balloon_reg)", [](World& w) { w.g.vn1_balloon_reg[3] = {65535}; }},
      {"snapshot value out of range (human_seat)", [](World& w) { w.g.human_seat[0] = 8; }},
  };
  for (const Row& row : rows) EXPECT_EQ(feature_read(row.change), row.text);
}

TEST(SimSnapshotFeatures, ACountBeyondTheBytesLeftIsRefusedBeforeAllocating) {
  SimSession a = snapshot_level_session({GameId::vn1, false, kFeaturePool, 1});
  Bytes bytes;
  write_feature_state(a.world->g, bytes);
  // The height plane's length word: far beyond the input.
  put_u32(bytes, 0, 0xFFFFFFF0u);
  SimSession b = snapshot_level_session({GameId::vn1, false, kFeaturePool, 1});
  SnapshotReader r(bytes);
  read_feature_state(b.world->g, r);
  ASSERT_TRUE(r.failed());
  // Compares the kind and not the text, since the reader is used directly here without
  // restore_text.
  EXPECT_EQ(r.error()->kind, SnapshotErrorKind::EndsMidField);
}

}  // namespace

}  // namespace snapshot_test
