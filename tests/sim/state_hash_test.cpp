/*
 * Pins down the byte streams behind the session hash, the World hash and the per-section digest,
 * so that a change in what is fed, in which order or in what form shows up as a failing test. Most
 * tests change a fresh or decorated session, record the fed bytes with a tap, cut out one named
 * section and compare it with a stream built by hand. Others check that the whole hash, the digest
 * rows and the tapped bytes agree with one another, and that the section diff names the parts that
 * differ. The last test uses the session hash as its yardstick: a session restored from a snapshot
 * must give the same hash as the uninterrupted one after every further tick.
 */
#include "sim/state_hash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/seat_views.hpp"
#include "sim/session.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"
#include "sim/snapshot.hpp"
#include "support/snapshot_sessions.hpp"

namespace state_hash_test {

namespace {

using namespace ruv::sim;
using Bytes = std::vector<uint8_t>;

// Little-endian byte builder for expected streams.
struct B {
  Bytes b;
  B& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  // Writes the low n bytes of v, lowest first: le(0x0102, 2) appends 02 01. n may be at most 8,
  // since a larger shift of a 64-bit value is undefined. Negative numbers go in as their two's
  // complement, so -3 as a 16-bit field is written u16(0xfffd).
  B& le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  B& u16(uint16_t v) { return le(v, 2); }
  B& u32(uint32_t v) { return le(v, 4); }
  B& u64(uint64_t v) { return le(v, 8); }
};

// The hash as defined, one byte at a time.
uint64_t fnv(const Bytes& b) { return fnv1a_serial(kFnvOffsetBasis, b.data(), b.size()); }

// The bytes a tap fed while the named section was open.
Bytes section_bytes(const ByteTap& tap, const std::string& name) {
  // A section records only where it starts, so it ends where the next one starts, or at the end of
  // the bytes for the last one. An open section that was fed nothing gives an empty result without
  // a failure; only an unknown name fails the test.
  for (size_t i = 0; i < tap.sections.size(); ++i) {
    if (tap.sections[i].first != name) continue;
    const size_t end = i + 1 < tap.sections.size() ? tap.sections[i + 1].second : tap.bytes.size();
    return Bytes(tap.bytes.begin() + static_cast<ptrdiff_t>(tap.sections[i].second),
                 tap.bytes.begin() + static_cast<ptrdiff_t>(end));
  }
  ADD_FAILURE() << "no section " << name;
  return {};
}

// The pool has 40 slots, so tests that use this world may touch entities 0 to 39; the tail test
// below uses both ends. Rows for seats 1 and 2 are appended in that order, which makes seat
// indices up to 2 valid in the rows of changes.
World three_seat_world(GameId game = GameId::vn2) {
  World w = ruv::test::make_test_world({.game = game, .pool_slots = 40});
  append_seat_rows(w, 1);
  append_seat_rows(w, 2);
  return w;
}

// Ties the byte-at-a-time function to known 64-bit FNV-1a results, because the other tests take it
// as their reference. Empty input returns the start state unchanged, so the first value is the
// offset basis itself.
TEST(SimStateHash, FnvVectors) {
  EXPECT_EQ(fnv({}), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv({'a'}), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv({'f', 'o', 'o', 'b', 'a', 'r'}), 0x85944171f73967e8ull);
}

// One row per feed rule: a change to a fresh three-seat world (or session) and the exact bytes
// the section then holds.
// fnv1a_bytes against the byte-at-a-time definition: lengths around the vector block and its
// runs, states whose low byte has each bit pattern, fills that keep the low byte's chain on one
// value, flip every bit or look random; fed whole and in two parts.
TEST(SimStateHash, FnvBlocksMatchSerial) {
  if (!fnv1a_wide_available()) GTEST_SKIP() << "no vector path on this processor";
  struct Case {
    size_t length;
    uint64_t state;
    int fill;  // 0 zeros, 1 0xff, 2 counting, 3 random
  };
  // Lengths sit on, just above and just below multiples of 512. A start state of 0 with a zero
  // fill is a special chain: 0 xor 0 times the prime is 0 again, so the hash stays 0 over all 513
  // bytes.
  const Case cases[] = {
      {512, kFnvOffsetBasis, 3},     {513, 0, 0},         {1023, 0xff, 1},
      {1024, 0x80, 2},               {1536, 0x7f, 3},     {4095, 0x0123456789abcdefull, 3},
      {4096, 0xfedcba9876543210ull, 0}, {4608, 0x55, 1},  {8704, 0xaa, 2},
      {65536 + 8, kFnvOffsetBasis, 3}, {70001, 0xffffffffffffffffull, 3},
  };
  for (const Case& c : cases) {
    Bytes b(c.length);
    // The seed comes from the length, so a failing case repeats exactly. The random fill takes the
    // top byte of r because the low bits of a generator that wraps at a power of two repeat after
    // short periods.
    uint64_t r = c.length * 0x9e3779b97f4a7c15ull + 1;
    for (size_t i = 0; i < b.size(); ++i) {
      r = r * 6364136223846793005ull + 1442695040888963407ull;
      b[i] = c.fill == 0 ? 0 : c.fill == 1 ? 0xff : c.fill == 2 ? static_cast<uint8_t>(i) : static_cast<uint8_t>(r >> 56);
    }
    const uint64_t want = fnv1a_serial(c.state, b.data(), b.size());
    EXPECT_EQ(fnv1a_bytes(c.state, b.data(), b.size(), HashPath::vector), want) << c.length << " fill " << c.fill;
    // Half the length, rounded down to a multiple of 512: 8704 gives 4352 and then 4096, while 512
    // gives 256 and then 0. With a cut of 0 the first call gets no bytes and must hand the start
    // state back unchanged.
    const size_t cut = (c.length / 2) & ~size_t{511};
    // The result of the first part is the start state of the second, which is how a caller hashes
    // data that arrives in pieces. Splitting must not change the final value.
    const uint64_t head = fnv1a_bytes(c.state, b.data(), cut, HashPath::vector);
    EXPECT_EQ(fnv1a_bytes(head, b.data() + cut, b.size() - cut, HashPath::vector), want) << c.length << " cut " << cut;
  }
}

// Each row runs on its own new session: apply the change, tap the session and the World, take the
// named section and compare. Four rows cannot state their bytes in the table, because these depend
// on other values of the world or need more than one check. They leave the expected bytes empty
// and are recognised by their rule text in the chain of branches below.
TEST(SimStateHash, FeedRules) {
  struct Case {
    // Both the label in failure messages and the key for the special branches. Renaming one of
    // those four rules here without its branch sends the row to the plain comparison against empty
    // bytes.
    const char* rule;
    const char* section;
    std::function<void(SimSession&)> change;
    Bytes expected;
  };
  // Differs from the default book in a single level cap, which is enough to make the whole book
  // feed, caps included. An untouched default book is expected to feed nothing in its section.
  SpellBook capped = default_spellbook();
  capped.level_cap[4] = 2;
  // Five lists, each with its 64-bit length of 26 in front, then the two hand bytes. That is 60 +
  // 112 + 112 + 34 + 34 + 2 = 354 bytes; the caps add a marker, a length and 26 bytes, 35 in all.
  auto book_bytes = [](const SpellBook& b, bool caps) {
    B x;
    x.u64(26);
    for (uint16_t t : b.tokens) x.u16(t);
    x.u64(26);
    for (int32_t v : b.earned_xp) x.u32(static_cast<uint32_t>(v));
    x.u64(26);
    for (int32_t v : b.granted_xp) x.u32(static_cast<uint32_t>(v));
    x.u64(26);
    for (uint8_t v : b.level_reached) x.u8(v);
    x.u64(26);
    for (uint8_t v : b.level) x.u8(v);
    x.u8(b.left_hand).u8(b.right_hand);
    if (caps) {
      x.u8(0xb5).u64(26);
      for (uint8_t v : b.level_cap) x.u8(v);
    }
    return x.b;
  };
  // Every group of fields gets its own values, so a feed from the wrong member shows. The four 9s
  // of pose_b appear in no expected stream. An unarmed whirl feeds nothing, an armed one without a
  // funnel feeds the 0x5c part, and a funnel inserts the 0x5d marker and pose_a before the last
  // two bytes.
  auto whirl = [](uint16_t funnel, uint8_t armed) {
    PlayerWhirl w;
    w.funnel = funnel;
    w.pose_a = {0x101, 0x102, 0x103, 0x104};
    w.mid_heading = 0x2a;
    w.speed = 0x60;
    w.pose_b = {9, 9, 9, 9};
    w.armed = armed;
    w.crank_flag = 1;
    w.bumps = 3;
    return w;
  };
  auto g = [](SimSession& s) -> EngineGlobals& { return s.world->g; };
  // Built from the live chassis values, so the row does not depend on this test world's sizes. It
  // returns the builder rather than the bytes, which lets the gate row append its marker and value
  // to the same head.
  auto chassis_head = [&](const SimSession& s) {
    const Chassis& c = s.world->g.chassis;
    B x;
    x.u64(c.level_table_slots).u64(c.pool_slots).u64(c.ent_rand_width).u64(c.bucket_models).u64(c.exempt_states.size());
    for (uint8_t b : c.exempt_states) x.u8(b);
    x.u16(c.win_streak_ticks);
    return x;
  };
  // The sparse rows expect the same bytes, 5b 07 00, for {0, 0, 7} and {7, 0, 0}: zeros are
  // skipped and the position is not fed. The life scale is the opposite kind, where one entry
  // other than 256 brings in all eight with their length. In the guard row, key 5 with {0, 5}
  // feeds 84 05 00 00 00 05 00, and key 6 is dropped because both its values are 0.
  const std::vector<Case> cases = {
      {"present-only: empty recycle list", "g.vn2_recycle", [](SimSession&) {}, {}},
      {"present-only: recycle list", "g.vn2_recycle", [&](SimSession& s) { g(s).vn2_recycle = {3, 4}; },
       B().u64(2).u16(3).u16(4).b},
      {"sparse 0,0,7", "g.player_spin", [&](SimSession& s) { g(s).player_spin = {0, 0, 7}; }, B().u8(0x5b).u16(7).b},
      {"sparse 7,0,0", "g.player_spin", [&](SimSession& s) { g(s).player_spin = {7, 0, 0}; }, B().u8(0x5b).u16(7).b},
      {"sparse zeros", "g.vn2_mobilize", [&](SimSession& s) { g(s).vn2_mobilize = {0, 0, 0}; }, {}},
      {"guard 0x84", "g.vn1_guard_reg",
       [&](SimSession& s) { g(s).vn1_guard_reg = {{5, {0, 5}}, {6, {0, 0}}}; },
       B().u8(0x84).u16(5).u16(0).u16(5).b},
      {"life scale all 256", "g.vn2_life_scale", [](SimSession&) {}, {}},
      {"life scale 255", "g.vn2_life_scale", [&](SimSession& s) { g(s).vn2_life_scale[3] = 255; },
       B().u64(8).u16(256).u16(256).u16(256).u16(255).u16(256).u16(256).u16(256).u16(256).b},
      {"gate at its default", "g.chassis", [](SimSession&) {}, {}},
      {"gate 0xc5", "g.chassis", [&](SimSession& s) { g(s).chassis.awake_gate_sq = 5; }, {}},
      {"whirl inactive", "g.player_whirl", [&](SimSession& s) { g(s).player_whirl[1] = whirl(1, 0); }, {}},
      {"whirl 0x5c", "g.player_whirl", [&](SimSession& s) { g(s).player_whirl[1] = whirl(0, 1); },
       B().u8(0x5c).u16(0x2a).u16(0x60).u8(1).u8(3).b},
      {"whirl 0x5c 0x5d", "g.player_whirl", [&](SimSession& s) { g(s).player_whirl[1] = whirl(1, 1); },
       B().u8(0x5c).u16(0x2a).u16(0x60).u8(0x5d).u16(0x101).u16(0x102).u16(0x103).u16(0x104).u8(1).u8(3).b},
      {"default book", "vn2_book[1]", [](SimSession&) {}, {}},
      {"caps 0xb5", "vn2_book[1]", [&](SimSession& s) { s.world->vn2_book.books[1] = capped; }, book_bytes(capped, true)},
      {"night flag 1", "g.vn2_night_shade", [&](SimSession& s) { g(s).vn2_night_shade = 1; }, B().u8(1).b},
      {"night flag 2", "g.vn2_night_shade", [&](SimSession& s) { g(s).vn2_night_shade = 2; }, {}},
      {"idle roll", "sim.broll[0]", [](SimSession& s) { s.barrel_rolls[0] = BarrelRoll{700, -3, 0, 1}; }, {}},
      {"running roll", "sim.broll[0]", [](SimSession& s) { s.barrel_rolls[0] = BarrelRoll{700, -3, 4, -1}; },
       B().u8(0x0b).u8(4).u8(0xff).u16(700).u16(0xfffd).b},
      {"-0.0", "sim.flight[0]", [](SimSession& s) { s.flight_states[0].x = -0.0f; }, {}},
      {"cheats", "cheats", [](SimSession& s) { s.world->cheat_bytes = {0, 1}; }, B().u8(0x1e).u8(0).u8(1).b},
      {"spawn order", "g.vn2_spawn_ord", [&](SimSession& s) { g(s).vn2_spawn_ord[31] = 2; }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    SimSession s = session_new(three_seat_world());
    c.change(s);
    const ByteTap session_tap = tap_session_bytes(s);
    const ByteTap world_tap = tap_world_bytes(*s.world);
    // A prefix test: rfind with position 0 can match only at the start. Sections named "sim." are
    // in the session's tap and the other sections used here are in the World's; asking the wrong
    // tap fails as a missing section.
    const bool in_session = std::string(c.section).rfind("sim.", 0) == 0;
    const Bytes got = section_bytes(in_session ? session_tap : world_tap, c.section);
    const std::string rule = c.rule;
    if (rule == "gate at its default") {
      EXPECT_EQ(got, chassis_head(s).b);
    } else if (rule == "gate 0xc5") {
      EXPECT_EQ(got, chassis_head(s).u8(0xc5).u32(5).b);
    } else if (rule == "-0.0") {
      // Must stop the test on a short section, since the next line reads four bytes from its
      // start.
      ASSERT_GE(got.size(), 4u);
      // The sign bit is the top bit of a float, so -0.0f is 0x80000000 and goes out lowest byte
      // first as 00 00 00 80. The two zeros compare equal as floats, yet they must hash
      // differently because the raw bits are fed.
      EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{0, 0, 0, 0x80}));
      SimSession plus = session_new(three_seat_world());
      plus.flight_states[0].x = 0.0f;
      EXPECT_NE(session_hash(plus), session_hash(s));
    } else if (rule == "spawn order") {
      // Fed as 32 plain bytes with neither length nor marker, so the zeros before the changed last
      // entry are present too.
      Bytes all(32, 0);
      all[31] = 2;
      EXPECT_EQ(got, all);
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
}

// The seat record's signed counter after life feeds only above 5.
TEST(SimStateHash, SeatCounterFeedsAboveFive) {
  auto player_bytes = [](int32_t step) {
    World w = three_seat_world();
    w.player[0].regen_step = step;
    return section_bytes(tap_world_bytes(w), "player[0]");
  };
  // At 5 the section is byte for byte what it is at 0. At 6 the value is appended as four
  // little-endian bytes after everything else, so the threshold lies exactly between the two.
  const Bytes base = player_bytes(0);
  EXPECT_EQ(player_bytes(5), base);
  Bytes six = base;
  for (uint8_t b : {6, 0, 0, 0}) six.push_back(b);
  EXPECT_EQ(player_bytes(6), six);
}

// 151 bytes an entity; an empty pool still feeds its length.
TEST(SimStateHash, EntityAndPoolSizes) {
  World w = three_seat_world();
  const ByteTap tap = tap_world_bytes(w);
  EXPECT_EQ(section_bytes(tap, "g.ent[0]").size(), 151u);
  EXPECT_EQ(section_bytes(tap, "g.ent"), B().u64(w.g.ent.size()).b);
  w.g.ent.clear();
  const ByteTap empty = tap_world_bytes(w);
  EXPECT_EQ(section_bytes(empty, "g.ent"), B().u64(0).b);
  // The open bracket in the prefix separates the sections of single entities from "g.ent", which
  // holds only the pool's length and stays present when the pool is empty.
  EXPECT_EQ(std::count_if(empty.sections.begin(), empty.sections.end(),
                          [](const auto& s) { return s.first.rfind("g.ent[", 0) == 0; }),
            0);
}

// Record sizes: arrays with their length first, goals widened, the second game's duel and the two
// flags after it left out, a default spellbook without its caps.
TEST(SimStateHash, RecordFeedSizes) {
  World w = three_seat_world();
  w.rivals.push_back(RivalVn1{});
  w.vn2_rivals.push_back(RivalVn2{});
  w.vn2_rivals[0].duel_on = 1;  // not fed
  const ByteTap tap = tap_world_bytes(w);
  // The 8 is the 64-bit element count and the rest is one record. Adding a fed field to a rival
  // changes the second number, and with it the hash that peers compare.
  EXPECT_EQ(section_bytes(tap, "rivals").size(), 8u + 438u);
  EXPECT_EQ(section_bytes(tap, "vn2_rivals").size(), 8u + 553u);
  // One pass has only the duel flag set, the other only the two flags after it. Equal results show
  // that none of the three is in the record feed. They still count in the World hash, as the rows
  // on rivals in the tail test check.
  uint64_t a = kFnvOffsetBasis, b = kFnvOffsetBasis;
  hash_vn2_rivals(w.vn2_rivals, a);
  w.vn2_rivals[0].duel_on = 0;
  w.vn2_rivals[0].speed_set = 1;
  w.vn2_rivals[0].ceiling_latch = 1;
  hash_vn2_rivals(w.vn2_rivals, b);
  EXPECT_EQ(a, b);
  // The hasher keeps two running values: open_hash for the section now open and total for
  // everything fed so far. With one section both must equal the direct hash, which also shows that
  // the section's name is not hashed.
  SectionHasher h;
  open_section(h, "book");
  digest_spellbook(default_spellbook(), h);
  uint64_t word = kFnvOffsetBasis;
  hash_spellbook(default_spellbook(), word);
  EXPECT_EQ(h.open_hash, word);
  EXPECT_EQ(h.total, word);
}

// Hash, digest and tap agree: the session hash is the FNV of its tapped bytes, the World's hash
// of its own, world_state_hash of the "g." part, and every section hash of its bytes.
// The world's tail: each member, changed alone, changes the world hash; the members it leaves out
// do not.
TEST(SimStateHash, WorldTailFeedsEachMember) {
  using Change = std::function<void(World&)>;
  // The table and the rival list are given elements because some rows index into them. Entity 5
  // gets a value equal to its f26, which is the state that counts as having nothing extra to feed.
  const auto base = [] {
    World w = three_seat_world();
    w.table.resize(2);
    w.vn2_rivals.resize(1);
    w.g.ent[5].f26 = -3;
    w.g.ent[5].value = -3;
    return w;
  };
  // Each row makes one change that must move the hash, so the new value has to differ from what
  // base() holds. Where the starting value is not obvious, an xor guarantees the difference. The
  // row for the entity value uses 0x10000 - 3 = 65533: its low 16 bits are those of -3, so a feed
  // cut to 16 bits would miss it.
  const struct {
    const char* member;
    Change change;
  } fed[] = {
      {"crt_rand", [](World& w) { w.g.crt_rand ^= 0x100; }},
      {"m22_seg_residue", [](World& w) { w.g.m22_seg_residue.b = 9; }},
      {"vn1_aim_latch", [](World& w) { w.g.vn1_aim_latch = 4; }},
      {"vn2_pred_axis", [](World& w) { w.g.vn2_pred_axis.z = -1; }},
      {"vn2_spare_list", [](World& w) { w.g.vn2_spare_list = {0}; }},
      {"vn2_slow", [](World& w) { w.g.vn2_slow[2] = 1; }},
      {"player_hurl", [](World& w) { w.g.player_hurl[1][5] = 1; }},
      {"human_roll_0x20", [](World& w) { w.g.human_roll_0x20[0] = 32; }},
      {"vn2_vaskel_stall", [](World& w) { w.vn2_vaskel_stall[1] = 1; }},
      {"vn1_cast_pose", [](World& w) { w.vn1_cast_pose[2].word = 7; }},
      {"warp_row", [](World& w) { w.warp_row[0] = {1, 6, 0}; }},
      {"seat_flag_bit12", [](World& w) { w.seat_flag_bit12[2] = 1; }},
      {"seat_pair_c", [](World& w) { w.seat_pair_c[1].b = 2; }},
      {"human_yaw", [](World& w) { w.human_yaw[0] = 512; }},
      {"seat_flags", [](World& w) { w.seat_flags[2] = 0x200; }},
      {"duel_grip_pull", [](World& w) { w.duel_grip_pull[1].pull = 3; }},
      {"fall_puff_anchor", [](World& w) { w.fall_puff_anchor.x = 300; }},
      {"doom_ring_done", [](World& w) { w.doom_ring_done = 1; }},
      {"doom_sink_done", [](World& w) { w.doom_sink_done = 1; }},
      {"doom_beam_oneshot", [](World& w) { w.doom_beam_oneshot.flag = 1; }},
      {"doom_beam", [](World& w) { w.doom_beam.width = 8; }},
      {"exit_request", [](World& w) { w.exit_request = 1; }},
      {"m9_extra_prey", [](World& w) { w.m9_extra_prey = 1; }},
      {"delayed_rebuild_countdown", [](World& w) { w.delayed_rebuild_countdown ^= 2; }},
      {"token_hand_map", [](World& w) { w.token_hand_map[7] = 1; }},
      {"entity value beside f26", [](World& w) { w.g.ent[5].value = 0x10000 - 3; }},
      {"entity w96", [](World& w) { w.g.ent[6].w96 = 1; }},
      {"entity raw48", [](World& w) { w.g.ent[6].raw48 = 1; }},
      {"entity link42", [](World& w) { w.g.ent[0].link42 = 1; }},
      {"entity b167", [](World& w) { w.g.ent[39].b167 = 1; }},
      {"entity f2e", [](World& w) { w.g.ent[8].f2e = -1; }},
      {"pal_flash byte 1", [](World& w) { w.g.pal_flash |= 0x100; }},
      {"pal_flash byte 2", [](World& w) { w.g.pal_flash |= 0x10000; }},
      {"vn1_balloon_reg", [](World& w) { w.g.vn1_balloon_reg[3] = {}; }},
      {"stats counter", [](World& w) { w.g.stats.counters[1] = 1; }},
      {"stats pending kill", [](World& w) { w.g.stats.pending_kills = {{4, 2}}; }},
      {"pending_teleport", [](World& w) { w.pending_teleport[1] = {1.5f, 2.0f, 0, 0}; }},
      {"pending_teleport height", [](World& w) { w.pending_teleport[1] = {0, 0, 1, 0.5f}; }},
      {"stop_request", [](World& w) { w.stop_request[2] = 1; }},
      {"speed_request", [](World& w) { w.speed_request[0] = {1, 0, 0}; }},
      {"speed_request amount", [](World& w) { w.speed_request[0] = {1, 5, 0}; }},
      {"vn1_v14", [](World& w) { w.vn1_v14[1] = 1; }},
      {"pending_respawn", [](World& w) { w.pending_respawn[0].present = 1; }},
      {"accel_veto", [](World& w) { w.accel_veto[2].second = 1; }},
      {"fallen_rivals", [](World& w) { w.fallen_rivals = {0}; }},
      {"marker_request", [](World& w) { w.marker_request = {1, 0}; }},
      {"speech_cue", [](World& w) { w.speech_cue = {1, 2}; }},
      {"wiz_charge", [](World& w) { w.wiz_charge[7] = 1; }},
      {"vn1_acq", [](World& w) { w.vn1_acq[1][23] = -1; }},
      {"granted_spells", [](World& w) { w.granted_spells = 1; }},
      {"vn2_turn", [](World& w) { w.vn2_turn = 1; }},
      {"vn1_frame", [](World& w) { w.vn1_frame = 1; }},
      {"vn1_hud_drawn", [](World& w) { w.vn1_hud_drawn ^= 1; }},
      {"objective_index", [](World& w) { w.objective_index = 1; }},
      {"objective_pause", [](World& w) { w.objective_pause = -1; }},
      {"volcano_flag", [](World& w) { w.volcano_flag = 1; }},
      {"doomsday_counter", [](World& w) { w.doomsday_counter = 1; }},
      {"level_flags[0]", [](World& w) { w.level_flags[0] = 1; }},
      {"level table par3", [](World& w) { w.table[1].par3 = 1; }},
      {"regen_step", [](World& w) { w.player[1].regen_step = -2; }},
      {"vn2 rival duel", [](World& w) { w.vn2_rivals[0].duel_on = 1; }},
      {"vn2 rival speed_set", [](World& w) { w.vn2_rivals[0].speed_set = 1; }},
      {"vn2 rival ceiling_latch", [](World& w) { w.vn2_rivals[0].ceiling_latch = 1; }},
      {"stage watch without rows", [](World& w) { w.vn2_stagevars.watches = {{3, 0, 0}}; }},
      {"stage pair without rows", [](World& w) { w.vn2_stagevars.pairs = {{3, 0}}; }},
  };
  const World plain = base();
  const uint64_t h0 = world_hash(plain);
  for (const auto& row : fed) {
    // A new world for each row, so that a changed hash can come only from that row's member.
    World w = base();
    row.change(w);
    EXPECT_NE(world_hash(w), h0) << row.member;
  }
  // The tail is fed after every other part of the world.
  const ByteTap tap = tap_world_bytes(plain);
  EXPECT_EQ(tap.sections.back().first, "world_tail");

  // Two worlds that differ only in these members hash alike, so equal hashes say nothing about
  // them. The speed amount counts only behind a nonzero first member, and the low byte of
  // pal_flash is ignored while the rows above cover its next two bytes.
  const struct {
    const char* member;
    Change change;
  } left_out[] = {
      {"slot_gen", [](World& w) { w.g.slot_gen[3] = 9; }},
      {"speed_request amount without its tag", [](World& w) { w.speed_request[0] = {0, 5, 0}; }},
      {"pal_flash tag byte", [](World& w) { w.g.pal_flash |= 1; }},
      {"terrain_changed and item_changed", [](World& w) { w.terrain_changed = w.item_changed = 1; }},
  };
  for (const auto& row : left_out) {
    World w = base();
    row.change(w);
    EXPECT_EQ(world_hash(w), h0) << row.member;
  }
}

// The world tail's entity lists, in slot order: (slot, value, w96, raw48, link42, b167) of each
// entity whose extras are not the defaults (value the same as f26, the rest 0), then (slot, f2e)
// of each with f2e set. A pool of 300 packs its entities over more than one gathered span.
TEST(SimStateHash, WorldTailEntityLists) {
  World w = ruv::test::make_test_world({.game = GameId::vn2, .pool_slots = 300});
  // Brings every entity to the state that feeds no extras, whatever the world builder put there.
  // Without this an entity outside the rows could add entries of its own and break the expected
  // run of bytes.
  for (Entity& e : w.g.ent) {
    e.value = e.f26;
    e.w96 = e.raw48 = e.link42 = 0;
    e.b167 = 0;
    e.f2e = 0;
  }
  struct Row {
    uint16_t slot;
    int16_t f26;
    int32_t value;
    uint16_t w96, raw48, link42;
    uint8_t b167;
    int16_t f2e;
  };
  // Keep the rows in ascending slot order: the expected lists are built in row order, while the
  // World feeds them in slot order.
  const Row rows[] = {
      {0, 0, -0x12345678, 0x9abc, 0xdef0, 0x1357, 0x9b, -2},  // every field
      {1, 5, 0x10005, 0, 0, 0, 0, 0},                        // value beside f26 only, next to a kept record
      {2, -7, -7, 0, 0, 0, 0, 0x1234},                       // f2e only
      {3, 0, 0, 0, 0, 0, 0xff, 0},                           // b167 only
      {26, 0, 0, 0, 0x8000, 0, 0, 0},                        // three in a row
      {27, 0, 0, 0, 0, 1, 0, 0},
      {28, 0, 0, 0x0102, 0, 0, 0, 0},
      {299, 9, 8, 0, 0, 0, 0, -0x8000},                      // the last slot
  };
  // Two builders because the lists follow one another in the stream, although one pass over the
  // rows fills both. Seven rows enter the first list at 13 bytes each and three enter the second
  // at 4 bytes each.
  B extras, f2e;
  extras.u8(0x35);  // the lists' markers
  f2e.u8(0x36);
  for (const Row& r : rows) {
    Entity& e = w.g.ent[r.slot];
    e.f26 = r.f26;
    e.value = r.value;
    e.w96 = r.w96;
    e.raw48 = r.raw48;
    e.link42 = r.link42;
    e.b167 = r.b167;
    e.f2e = r.f2e;
    // Slot 2 has -7 in both f26 and value and so stays out of this list, while slot 299 enters it
    // because 8 differs from 9.
    if (r.value != r.f26 || r.w96 != 0 || r.raw48 != 0 || r.link42 != 0 || r.b167 != 0)
      extras.u16(r.slot).u32(static_cast<uint32_t>(r.value)).u16(r.w96).u16(r.raw48).u16(r.link42).u8(r.b167);
    if (r.f2e != 0) f2e.u16(r.slot).u16(static_cast<uint16_t>(r.f2e));
  }
  Bytes want = extras.b;
  want.insert(want.end(), f2e.b.begin(), f2e.b.end());
  // Closes the run: a surplus entry at the end of the second list would push this marker away and
  // the search would fail.
  want.push_back(0x37);  // the next member's marker
  const ByteTap tap = tap_world_bytes(w);
  const Bytes tail = section_bytes(tap, "world_tail");
  // Searches for the run instead of using a fixed offset, since other members are fed before it in
  // the tail. The match must be contiguous, so a missing, surplus or reordered entry in either
  // list fails.
  EXPECT_NE(std::search(tail.begin(), tail.end(), want.begin(), want.end()), tail.end());
  EXPECT_EQ(world_hash(w), fnv(tap.bytes));
}

TEST(SimStateHash, HashDigestAndTapAgree) {
  SimSession s = ruv::test::snapshot_kind_session("vn2");
  ruv::test::decorate_snapshot_session(s, 7);
  const ByteTap st = tap_session_bytes(s);
  const ByteTap wt = tap_world_bytes(*s.world);
  EXPECT_EQ(session_hash(s), fnv(st.bytes));
  EXPECT_EQ(world_hash(*s.world), fnv(wt.bytes));
  // The byte at which "table" starts is where the World-core part ends. Hashing only the bytes
  // before it must reproduce world_state_hash.
  size_t body_end = 0;
  for (const auto& [name, at] : wt.sections)
    if (name == "table") body_end = at;
  uint64_t word = kFnvOffsetBasis;
  world_state_hash(*s.world, word);
  EXPECT_EQ(word, fnv1a_serial(kFnvOffsetBasis, wt.bytes.data(), body_end));
  // The group digest leaves its last section open, so that section's name can still be read here.
  // Its total covers the same bytes as world_state_hash.
  SectionHasher h;
  world_group_digest(*s.world, h);
  EXPECT_EQ(h.total, word);
  EXPECT_EQ(*h.open_name, "g.vn2_slow");

  const SectionDigest rows = session_section_digest(s);
  size_t checked = 0;
  for (const SectionRow& r : rows) {
    // The "world" row belongs to the session's tap although it lacks the "sim." prefix.
    const bool session_row = r.name.rfind("sim.", 0) == 0 || r.name == "world";
    const Bytes b = section_bytes(session_row ? st : wt, r.name);
    EXPECT_EQ(r.hash, fnv(b)) << r.name;
    ++checked;
  }
  // Every row was matched to a tapped section by name above; equal counts then show that the
  // digest drops none of them.
  EXPECT_EQ(checked, st.sections.size() + wt.sections.size());
}

TEST(SimSectionDigest, SessionWithoutWorld) {
  const SimSession s = session_free_flight({});
  const SectionDigest rows = session_section_digest(s);
  std::vector<std::string> names;
  for (const SectionRow& r : rows) names.push_back(r.name);
  // The order matters as much as the names, because the sections are hashed in sequence. The
  // numbers of flights and rolls are read from the session, so only the layout is fixed here.
  std::vector<std::string> expected = {"sim.tick"};
  for (size_t i = 0; i < s.flight_states.size(); ++i) expected.push_back("sim.flight[" + std::to_string(i) + "]");
  expected.push_back("sim.weightless");
  for (size_t i = 0; i < s.barrel_rolls.size(); ++i) expected.push_back("sim.broll[" + std::to_string(i) + "]");
  expected.push_back("sim.terrain_height");
  expected.push_back("world");
  EXPECT_EQ(names, expected);
  // The "world" section is still there, and comes last, when the session has no World. The fixed
  // value pins what it feeds in that case.
  EXPECT_EQ(rows.back().hash, 0xa8c7f832281a39c5ull);
}

TEST(SimSectionDigest, EmptySectionsHoldTheOffsetBasis) {
  // These sections are opened but fed nothing, even in a decorated session, so they keep the start
  // state as their hash. Some of these members, such as crt_rand and vn2_slow, count through the
  // world tail instead, as the tail test shows.
  static const char* const kEmpty[] = {
      "g.slot_gen", "g.ball_chain", "g.wiz_chain", "g.proj_chain", "g.bldg_chain", "g.paint_chain", "g.mob_chains",
      "g.m27_v34_slot", "g.vn2_pinned", "g.vn1_pinned", "g.vn1_balloon_reg", "g.human_tag", "g.crt_rand",
      "g.vn1_buffet_post", "g.ww_walk_published", "g.seat_view", "g.m22_seg_residue", "g.player_hurl",
      "g.player_flood_pull", "g.castle_reg", "g.player_ghost", "g.player_vel", "g.vn2_flyers_clear",
      "g.skeletons_convert_traders", "g.human_roll_0x20", "g.player_chain", "g.stats", "g.rival_banked_houses",
      "g.pal_flash", "g.castle_watchdog_fired", "g.bolt_fx", "g.volcano_blind", "g.vn1_aim_latch", "g.vn2_beam_defer",
      "g.vn2_pred_axis", "g.vn2_slow"};
  static_assert(std::size(kEmpty) == 36);
  for (const char* kind : {"vn1", "vn2cave"}) {
    SimSession s = ruv::test::snapshot_kind_session(kind);
    ruv::test::decorate_snapshot_session(s, 3);
    const SectionDigest rows = session_section_digest(s);
    // Counts the World-core sections apart from single entities; "g.ent" itself is included, as it
    // lacks the bracket. The number must not depend on the kind of session, so both kinds are held
    // to the same one.
    size_t fixed_g = 0;
    for (const SectionRow& r : rows)
      if (r.name.rfind("g.", 0) == 0 && r.name.rfind("g.ent[", 0) != 0) ++fixed_g;
    EXPECT_EQ(fixed_g, 94u) << kind;
    for (const char* name : kEmpty) {
      const auto it = std::find_if(rows.begin(), rows.end(), [&](const SectionRow& r) { return r.name == name; });
      ASSERT_NE(it, rows.end()) << name;
      EXPECT_EQ(it->hash, kFnvOffsetBasis) << name;
    }
    // "table" follows the last World-core section directly.
    const auto slow = std::find_if(rows.begin(), rows.end(), [](const SectionRow& r) { return r.name == "g.vn2_slow"; });
    ASSERT_NE(slow + 1, rows.end());
    EXPECT_EQ((slow + 1)->name, "table");
  }
}

// ---- Diff ----

SimSession diff_session() {
  // Always the same kind and the same decoration argument, so separate calls give sessions that
  // can be compared. The tests below read vn1_seat_vaskels, which is why the kind is "vn1".
  SimSession s = ruv::test::snapshot_kind_session("vn1");
  ruv::test::decorate_snapshot_session(s, 5);
  return s;
}

TEST(SimDigestDiff, Cases) {
  const SimSession base = diff_session();
  EXPECT_TRUE(diff_section_digests(base, base).empty());

  // Relies on a copied session owning its own World: the change must not reach base, or the diff
  // would be empty.
  SimSession other = base;
  other.world->g.ent[17].act_life += 1;
  const std::vector<std::string> life = diff_section_digests(base, other);
  ASSERT_EQ(life.size(), 1u);
  // The expected text is put together with the library's own formatter, so this checks the line's
  // layout and leaves the formatter's wording free.
  EXPECT_EQ(life[0], "g.ent[17]: here " + format_thing_brief(*base.world, 17) + " / there " +
                         format_thing_brief(*other.world, 17));

  SimSession worldless = base;
  worldless.world.reset();
  const std::vector<std::string> here_only = diff_section_digests(base, worldless);
  ASSERT_FALSE(here_only.empty());
  for (const std::string& line : here_only) {
    // ": here only" is 11 characters long. The size test comes first because the subtraction would
    // wrap on a shorter line, and being strictly greater it also demands a section name in front.
    EXPECT_TRUE(line.size() > 11 && line.compare(line.size() - 11, 11, ": here only") == 0) << line;
  }
  EXPECT_NE(std::find(here_only.begin(), here_only.end(), "g.ent[0]: here only"), here_only.end());
  const std::vector<std::string> there_only = diff_section_digests(worldless, base);
  // Swapping the arguments must give the same number of lines, with only the side named the other
  // way round.
  EXPECT_EQ(there_only.size(), here_only.size());
  for (const std::string& line : there_only)
    EXPECT_TRUE(line.size() > 12 && line.compare(line.size() - 12, 12, ": there only") == 0) << line;

  SimSession bigger = base;
  const size_t pool = base.world->g.ent.size();
  bigger.world->g.ent.push_back(Entity{});
  // An entity more on the first side gives two lines: the bare "g.ent", because the fed length
  // differs, and one for the surplus slot with its brief text. With the larger pool as the second
  // argument, the slot's line is just ": there only".
  const std::vector<std::string> larger_here = diff_section_digests(bigger, base);
  const std::string extra = "g.ent[" + std::to_string(pool) + "]";
  EXPECT_NE(std::find(larger_here.begin(), larger_here.end(), "g.ent"), larger_here.end());
  EXPECT_NE(std::find(larger_here.begin(), larger_here.end(),
                      extra + ": here " + format_thing_brief(*bigger.world, static_cast<uint16_t>(pool)) +
                          " / there beyond the pool"),
            larger_here.end());
  const std::vector<std::string> larger_there = diff_section_digests(base, bigger);
  EXPECT_NE(std::find(larger_there.begin(), larger_there.end(), extra + ": there only"), larger_there.end());
}

// Child: reports the diff of two sessions whose seat-0 vaskel differs in position and life, and
// the effect of the switch on a world without a vaskel.
TEST(DISABLED_SimDigestDiffChild, ExcludeVaskel) {
  SimSession base = diff_session();
  const uint16_t m = base.world->vn1_seat_vaskels[0];
  ruv::test::child_report("vaskel=" + std::to_string(m));
  SimSession moved = base;
  Entity& e = moved.world->g.ent[m];
  e.act_life -= 7;
  e.x = static_cast<uint16_t>(e.x + 0x300);
  e.z = static_cast<int16_t>(e.z + 40);
  for (const std::string& line : diff_section_digests(base, moved)) ruv::test::child_report(line);
  // A second copy that changes only the mail. The "mail " prefix keeps its lines apart from those
  // of the moved vaskel in the shared output.
  SimSession mail = base;
  mail.world->g.ent[m].mail0.amt += 9;
  for (const std::string& line : diff_section_digests(base, mail)) ruv::test::child_report("mail " + line);
  // Seat 0 without a vaskel: the switch changes nothing.
  const World plain = three_seat_world(GameId::vn1);
  SectionHasher as_is, switched;
  world_group_digest(plain, as_is);
  world_section_digest(plain, switched);
  SectionDigest body = finish_digest(switched).rows;
  // The section digest goes on past the World core with further sections, while the group digest
  // stops there. Cutting it to the same number of rows leaves the part that both cover.
  body.resize(finish_digest(as_is).rows.size());
  ruv::test::child_report(std::string("no vaskel same=") + (body == finish_digest(as_is).rows ? "1" : "0"));
}

TEST(SimDigestDiff, ExcludeVaskelInChild) {
  // The switch is passed through the child's environment, so this process and its other tests keep
  // running without it.
  const auto r = ruv::test::run_child_test("DISABLED_SimDigestDiffChild.ExcludeVaskel", {{"RUV_HASH_EXCLUDE_VASKEL", ""}});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < r.out.size()) {
    const size_t end = r.out.find('\n', at);
    std::string line = r.out.substr(at, end - at);
    if (!line.empty()) lines.push_back(line);
    // The last piece may have no newline, and find then returns npos. The loop has to end here,
    // because npos + 1 wraps to 0 and would start the scan again from the beginning.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  ASSERT_FALSE(lines.empty());
  ASSERT_NE(lines[0], "vaskel=0");
  bool player = false, pose = false, mail = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind("mail ", 0) == 0) {
      // While the vaskel holds the seat's mail, its mail shows through seat 0's mail row.
      mail = mail || l == "mail g.player_mail";
      continue;
    }
    if (l.rfind("no vaskel", 0) == 0) {
      EXPECT_EQ(l, "no vaskel same=1");
      continue;
    }
    // With the switch on, the vaskel's new life and position may not appear in its entity section.
    // They have to show in the seat's own rows instead, which the next two lines look for.
    EXPECT_NE(l.rfind("g.", 0), 0u) << l;  // no World-core section
    player = player || l == "player[0]";
    pose = pose || l == "human_pose[0]";
  }
  EXPECT_TRUE(player);
  EXPECT_TRUE(pose);
  EXPECT_TRUE(mail);
}

// Without the switch the same change shows in the vaskel's entity section.
TEST(SimDigestDiff, VaskelShowsWithoutTheSwitch) {
  SimSession base = diff_session();
  const uint16_t m = base.world->vn1_seat_vaskels[0];
  // Slot 0 would mean that the seat has no vaskel, and the change below would land on an unrelated
  // entity.
  ASSERT_NE(m, 0);
  SimSession other = base;
  other.world->g.ent[m].act_life -= 7;
  const std::vector<std::string> lines = diff_section_digests(base, other);
  const std::string name = "g.ent[" + std::to_string(m) + "]";
  EXPECT_NE(std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(name + ":", 0) == 0; }),
            lines.end());
}

}  // namespace

namespace {

// What a snapshot does not carry, even framed, holds its default.
void expect_uncarried_state_at_defaults(const SimSession& s, const char* name) {
  // Run on the source session just before its snapshot is taken. If one of these had left its
  // default, the restored session would lack it and could drift apart later, so failing here names
  // the cause early.
  EXPECT_FALSE(s.weightless) << name;
  if (!s.world) return;
  const World& w = *s.world;
  // Compares each element with a value-initialised one of its own type, so it works for numbers
  // and for structs that have an equality operator. An empty list passes.
  auto zeros = [](const auto& list) {
    return std::all_of(list.begin(), list.end(), [](const auto& x) { return x == std::decay_t<decltype(x)>{}; });
  };
  EXPECT_TRUE(zeros(w.g.player_spin)) << name;
  EXPECT_TRUE(zeros(w.g.player_whirl)) << name;
  EXPECT_TRUE(zeros(w.g.player_deflect_debit)) << name;
  EXPECT_TRUE(w.g.vn2_castle_lock_mail.empty()) << name;
  EXPECT_TRUE(zeros(w.g.vn2_mobilize)) << name;
  EXPECT_EQ(w.whirl_roll_count, 0u) << name;
}

// Snapshot at tick k, restore into a fresh session, continue: the same hash trail to the end.
TEST(SimStateHashTrail, SnapshotRestoreContinue) {
  using ruv::test::snapshot_inputs;
  using ruv::test::snapshot_level_session;
  const struct {
    const char* name;
    ruv::test::SnapshotLevel level;
  } cases[] = {{"vn1", {GameId::vn1, false, 200, 2}},
               {"vn1uf", {GameId::vn1uf, false, 200, 2}},
               {"vn2", {GameId::vn2, false, 200, 2}},
               {"vn2 cave", {GameId::vn2, true, 200, 1}}};
  // Forty ticks lead up to the snapshot; the 120 ticks numbered 40 to 159 are then compared one by
  // one.
  constexpr uint64_t kSnapshotTick = 40, kEnd = 160;
  for (const auto& c : cases) {
    SimSession a = snapshot_level_session(c.level);
    for (uint64_t t = 0; t < kSnapshotTick; ++t) session_step(a, snapshot_inputs(a, 3, t));
    expect_uncarried_state_at_defaults(a, c.name);
    SimSession b = snapshot_level_session(c.level);
    ASSERT_TRUE(restore_framed_snapshot(b, write_framed_snapshot(a)).ok()) << c.name;
    // A restore raises both change flags; the uninterrupted run raises them too.
    a.world->terrain_changed = a.world->item_changed = 1;
    // Checked before any further step, so that a fault in the restore is told apart from a drift
    // while running. The change flags set above are outside the hash, so this comparison cannot
    // notice a difference in them.
    ASSERT_EQ(session_hash(b), session_hash(a)) << c.name << ": " << diff_section_digests(a, b).size() << " lines";
    for (uint64_t t = kSnapshotTick; t < kEnd; ++t) {
      session_step(a, snapshot_inputs(a, 3, t));
      // Each session gets inputs computed from its own state, with the same second argument and
      // tick. They match only as long as the sessions do, so the first tick that differs is the
      // one to look at.
      session_step(b, snapshot_inputs(b, 3, t));
      const uint64_t ha = session_hash(a);
      // The message runs the full section diff, but only when the comparison fails, so passing
      // ticks do not pay for it. Its first line names the section where the two sessions part.
      ASSERT_EQ(session_hash(b), ha) << c.name << " tick " << t << ": "
                                     << (diff_section_digests(a, b).empty() ? "" : diff_section_digests(a, b)[0]);
    }
  }
}

}  // namespace

}  // namespace state_hash_test
