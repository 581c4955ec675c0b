// Second-game castles: growth through the world tick, the painter, downgrade, ejection, balloons and
// their flight, guards, pieces, and the castle switches in child processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/effects.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/session_world.hpp"
#include "sim/vn2/castle.hpp"
#include "sim/vn2/spells.hpp"
#include "sim/vn2/tokens.hpp"
#include "sim/vn2/whirlwind.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::child_report;
using ruv::test::install_vn2_test_castles;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;
using ruv::test::vn2_test_castle_height;
using ruv::test::vn2_test_castle_side;

constexpr uint16_t kOwner = 900;
constexpr uint16_t kCx = 128 * 256, kCy = 128 * 256;

struct CastleWorld {
  World w;
  uint16_t castle = 0;
  int16_t ground = 0;
  SeatPose pose;
  explicit CastleWorld(uint64_t pool = 400) : w(make_vn2_test_world({.pool_slots = pool})) {
    install_vn2_test_castles(w);
    for (uint8_t t = 1; t <= 7; ++t) register_ladder_price(w, kOwner, t, 0);
    ground = static_cast<int16_t>(terrain_height_at(w.g.t.height, kCx, kCy));
    place_test_vn2_seat(w, 0, kOwner, kCx + 9000, kCy, ground);
    castle = *spawn_test_thing(w, kClassWizard, 2, kCx, kCy, ground);
    Entity& c = w.g.ent[castle];
    c.f70 = 4;
    c.id24 = kOwner;
    c.max_life = 40000;
    c.act_life = 40000;
    c.dest_x = kCx;
    c.dest_y = kCy;
    c.site_z = ground;
    pose.x = kCx + 9000;
    pose.y = kCy;
    pose.z = static_cast<int16_t>(ground + 512);
  }
  Entity& c() { return w.g.ent[castle]; }
  // A tier-1 castle's pieces, made at once: its first piece.
  uint16_t tier_one_piece() {
    c().f26 = 1;
    rebuild_castle_pieces(w, castle);
    return c().f54;
  }
  void tick() {
    SeatTickEntry entry;
    entry.drive.pose = &pose;
    world_tick(w, std::span<SeatTickEntry>(&entry, 1));
  }
  size_t count(uint8_t class64, uint8_t model) const {
    size_t n = 0;
    for (const Entity& e : w.g.ent)
      if (e.class64 == class64 && e.model65 == model && (e.flags & kEntHidden) == 0) ++n;
    return n;
  }
  // Asks for a growth and ticks until the castle stands again with no painter left.
  void grow() {
    c().mail5 = MailSlot{1, kOwner, 0};
    for (int i = 0; i < 400; ++i) {
      tick();
      if (c().f70 == 4 && c().mail5.src == 0 && count(kClassEffect, 42) == 0 && i > 2) return;
    }
    FAIL() << "the castle did not settle";
  }
};

// A cell holding one thing of each verdict, crushed at trace ticks 7 and 10 (run under
// RUV_CRUSH_TRACE by crush_trace.cmake, which checks the lines).
TEST(DISABLED_SimVn2CastleChild, CrushTrace) {
  World w = make_vn2_test_world();
  const uint16_t x = 40 * 256, y = 50 * 256;
  const uint16_t own = *place_test_vn2_mob(w, 4, 70, x, y, 0);
  w.g.ent[own].id24 = kOwner;
  const uint16_t spared = *place_test_vn2_mob(w, 22, 70, x, y, 0);  // a protected model
  const uint16_t victim = *place_test_vn2_mob(w, 4, 70, x, y, 0);
  w.g.ent[victim].id24 = 31;
  const uint16_t tree = *spawn_test_thing(w, kClassScenery, 1, x, y);
  const uint16_t ball = *spawn_test_thing(w, kClassEffect, 39, x, y);
  // The cell's list runs from the newest thing: 5, 4, 3, 2, 1 (spawned things carry their slot as id).
  ASSERT_EQ(std::vector<uint16_t>({own, spared, victim, tree, ball}), std::vector<uint16_t>({1, 2, 3, 4, 5}));
  set_trace_tick(7);
  crush_verdict(w, 50 << 8 | 40, kOwner);
  set_trace_tick(10);
  crush_verdict(w, 50 << 8 | 40, kOwner);
  set_trace_tick(0);
}

TEST(SimVn2Castle, GrowsToTierSevenThroughTheWorldTick) {
  CastleWorld k;
  const std::vector<int32_t> capacity{5000, 8500, 18000, 38800, 78600, 158200, 317400, 300000000};
  const std::vector<size_t> pieces{0, 1, 4, 4, 4, 4, 8, 8};
  const std::vector<size_t> balloons{0, 1, 1, 1, 2, 2, 3, 3};
  for (uint8_t tier = 1; tier <= 7; ++tier) {
    k.grow();
    ASSERT_EQ(k.c().f26, tier);
    EXPECT_EQ(k.c().f136, capacity[tier]) << int(tier);
    EXPECT_EQ(k.w.g.castle_reg[0], k.castle);
    EXPECT_EQ(k.c().f80, vn2_test_castle_side(tier) * 128 + 640);
    EXPECT_EQ(k.count(kClassEffect, 79), pieces[tier]) << int(tier);
    // The footprint stands at its heights above the site, locked; the no-cell corner is untouched.
    const uint8_t side = vn2_test_castle_side(tier);
    const uint8_t x0 = static_cast<uint8_t>(128 - side / 2), y0 = static_cast<uint8_t>(128 - side / 2);
    for (uint8_t j = 0; j < side; ++j)
      for (uint8_t i = 0; i < side; ++i) {
        if (i == 0 && j == 0) continue;
        const size_t idx = size_t{static_cast<uint8_t>(y0 + j)} << 8 | static_cast<uint8_t>(x0 + i);
        ASSERT_EQ(k.w.g.t.height[idx], vn2_test_castle_height(tier) + (k.ground >> 5)) << int(tier) << " " << int(i)
                                                                                         << "," << int(j);
        ASSERT_NE(k.w.g.t.angle[idx] & 0x80, 0) << int(tier);
      }
    // The upkeep runs on even ticks.
    k.tick();
    k.tick();
    EXPECT_EQ(k.count(kClassWizard, 3), balloons[tier]) << int(tier);
  }
  // The CASTLE experience was queued and paid each time (the queue is drained by the tick).
  EXPECT_TRUE(k.w.g.vn2_cast_xp.empty());
  // Guards: one per 16 upkeep calls once the castle stands at tier 3 or more. The fixture's castle
  // tiles are barred to a guard's type, so the guards die where they stand and are made again;
  // count the guards made rather than those standing.
  const uint8_t made = k.w.g.vn2_spawn_ord[15];
  for (int i = 0; i < 80; ++i) k.tick();
  EXPECT_GE(static_cast<uint8_t>(k.w.g.vn2_spawn_ord[15] - made), 2u);
  // A request at tier 7 is consumed without effect.
  k.c().mail5 = MailSlot{1, kOwner, 0};
  k.tick();
  EXPECT_EQ(k.c().mail5.src, 0);
  EXPECT_EQ(k.c().f70, 4);
  EXPECT_EQ(k.c().f26, 7);

  // Damage beyond its life: with the patch switch off the cut wraps, the capacity rises for the
  // moment and nothing is ejected; then the castle stands at tier 6 with its countdown.
  k.c().f140 = 400000;
  const size_t balls_before = k.count(kClassEffect, 39);
  k.c().mail0 = MailSlot{static_cast<int32_t>(k.c().act_life) + 1, 77, 0};
  k.tick();  // exhausted: state 6
  EXPECT_EQ(k.c().f38, 77);
  k.tick();  // the walk's own downgrade, purge and collapse
  EXPECT_EQ(k.c().f26, 6);
  EXPECT_EQ(k.c().f136, 317400);
  EXPECT_EQ(k.c().f50, 5);
  EXPECT_EQ(k.count(kClassEffect, 79), 8u);
  // collapse_castle ejected the surplus over the new capacity, 82600, as 32 balls of 2581.
  EXPECT_EQ(k.count(kClassEffect, 39), balls_before + 32);
  EXPECT_EQ(k.c().f140, 400000 - 32 * 2581);
}

TEST(SimVn2Castle, GrowthRequestsOnlyFromTheOwner) {
  CastleWorld k;
  k.c().mail5 = MailSlot{1, 33, 0};
  k.tick();
  EXPECT_EQ(k.c().f70, 4);
  EXPECT_EQ(k.c().mail5.src, 33);
  EXPECT_EQ(k.c().f26, 0);
}

// The upgrade token a castle ball leaves where it lands (kind 43: the state-45 ball) finds its
// owner's castle through the castle register. Landed on the registered castle it hits: the castle's
// growth slot takes (10, owner) and the castle grows a tier. Landed on a castle the register does
// not name (a tier-0 castle is not registered yet) it misses: it leaves the owner's row on the
// castle-cast latch, which ends the owner's running CASTLE cast in the same tick, and the castle is
// not asked to grow.
TEST(SimVn2Castle, AnUpgradeTokenHitsOnlyTheRegisteredCastle) {
  for (const bool registered : {true, false}) {
    SCOPED_TRACE(registered);
    CastleWorld k;
    if (registered) k.grow();
    ASSERT_EQ(k.w.g.castle_reg[0], registered ? k.castle : 0);
    const int16_t tier = k.c().f26;
    const uint16_t cast = *grant_spell_token(k.w, 0, 2);
    k.w.g.ent[cast].f26 = 5;
    const uint16_t token = *spawn_effect_of_kind(k.w, 43, kCx, kCy, static_cast<uint16_t>(k.ground));
    k.w.g.ent[token].id24 = kOwner;
    const MailSlot before = k.c().mail5;
    k.tick();
    EXPECT_NE(k.w.g.ent[token].flags & kEntHidden, 0u);
    EXPECT_EQ(k.c().mail5, (registered ? MailSlot{10, kOwner, 0} : before));
    EXPECT_EQ(k.w.g.ent[cast].f26, registered ? 5 : 0);
    for (int i = 0; i < 400 && k.c().f70 != 5 && registered; ++i) k.tick();
    for (int i = 0; i < 400 && k.c().f70 != 4; ++i) k.tick();
    EXPECT_EQ(k.c().f26, registered ? tier + 1 : tier);
  }
}

// Life from the tier's base, the owner's ladder value for the tier (2 here: x 3) and the life factor
// of the owner's wizard number among the rival ids (0 when he is none); a negative life keeps its
// deficit up to half the new life; a tier whose life comes to 0 keeps its life. The capacity is the
// tier's, and the change is recorded.
TEST(SimVn2Castle, TierStatsByLadderFactorAndDeficit) {
  struct Row {
    const char* name;
    int16_t tier;
    uint16_t owner;
    int rival;        // the owner's wizard number among the rival ids, -1 none
    uint16_t factor;  // the life factor at that number (at 0 when none)
    int32_t life_before;
    uint32_t max_life;
    int32_t act_life;
    int32_t capacity;
  };
  constexpr uint16_t kStranger = 901;  // no ladder row
  const std::vector<Row> rows = {
      {"tier 0", 0, kOwner, -1, 256, 30000, 40000, 30000, 5000},
      {"tier 1 on the ladder", 1, kOwner, -1, 256, 40000, 60000, 60000, 8500},
      {"tier 2 off the ladder", 2, kStranger, -1, 256, 30000, 40000, 40000, 18000},
      {"tier 2, factor of number 0 for a non-rival", 2, kOwner, -1, 512, 40000, 240000, 240000, 18000},
      {"tier 3, rival 2 at half life", 3, kOwner, 2, 128, 40000, 60000, 60000, 38800},
      {"tier 4, factor 0", 4, kOwner, 5, 0, 30000, 40000, 30000, 78600},
      {"small deficit kept", 1, kOwner, -1, 256, -1000, 60000, 59000, 8500},
      {"deficit capped at half", 1, kOwner, -1, 256, -50000, 60000, 30000, 8500},
      {"tier 12 counts as 7", 12, kOwner, -1, 256, 40000, 240000, 240000, 300000000},
  };
  for (const Row& r : rows) {
    CastleWorld k;
    k.c().f26 = r.tier;
    k.c().id24 = r.owner;
    k.c().act_life = r.life_before;
    if (r.rival >= 0) k.w.g.rival_ents[static_cast<size_t>(r.rival)] = r.owner;
    k.w.g.vn2_life_scale[static_cast<size_t>(std::max(r.rival, 0))] = r.factor;
    set_castle_tier_stats(k.w, k.castle);
    EXPECT_EQ(k.c().max_life, r.max_life) << r.name;
    EXPECT_EQ(k.c().act_life, r.act_life) << r.name;
    EXPECT_EQ(k.c().f136, r.capacity) << r.name;
    ASSERT_FALSE(k.w.g.vn2_ladder_sync.empty());
    EXPECT_EQ(k.w.g.vn2_ladder_sync.back(), k.castle) << r.name;
    EXPECT_EQ(k.w.g.vn2_spare_list.back(), 0) << r.name;
  }
}

// A castle may not be founded within 2560 units of a live castle's or building pad's box, nor where
// the 8 x 8 cells up and left of the site hold a locked cell (or, under a ceiling, a covered one).
TEST(SimVn2Castle, SiteClearByNeighboursAndCells) {
  struct Row {
    const char* name;
    bool cave;
    uint8_t class64, model65;  // a neighbour (class 0: none) with box 1000 x 700
    int dx, dy;
    int32_t life;
    bool hidden;
    int cell_dx, cell_dy;  // a cell marked relative to the site's cell (x >> 8, y >> 8)
    uint8_t cell_bits;
    bool clear;
  };
  const std::vector<Row> rows = {
      {"open ground", false, 0, 0, 0, 0, 0, false, 0, 0, 0, true},
      {"castle at the edge", false, kClassWizard, 2, 1000 + 2560, 0, 100, false, 0, 0, 0, false},
      {"castle past the edge", false, kClassWizard, 2, 1000 + 2561, 0, 100, false, 0, 0, 0, true},
      {"castle above, at the edge", false, kClassWizard, 2, 0, -(700 + 2560), 100, false, 0, 0, 0, false},
      {"dead castle", false, kClassWizard, 2, 0, 0, -1, false, 0, 0, 0, true},
      {"hidden castle", false, kClassWizard, 2, 0, 0, 100, true, 0, 0, 0, true},
      {"building pad", false, kClassEffect, 45, 0, 700 + 2560, 30, false, 0, 0, 0, false},
      {"another effect", false, kClassEffect, 44, 0, 0, 30, false, 0, 0, 0, true},
      {"a balloon", false, kClassWizard, 3, 0, 0, 100, false, 0, 0, 0, true},
      {"locked cell up-left", false, 0, 0, 0, 0, 0, false, -1, -1, kAngleLocked, false},
      {"locked cell eight up-left", false, 0, 0, 0, 0, 0, false, -8, -8, kAngleLocked, false},
      {"locked cell of the site's column", false, 0, 0, 0, 0, 0, false, 0, -1, kAngleLocked, true},
      {"locked cell nine left", false, 0, 0, 0, 0, 0, false, -9, -1, kAngleLocked, true},
      {"covered cell in the open", false, 0, 0, 0, 0, 0, false, -4, -4, kAngleCovered, true},
      {"covered cell under a ceiling", true, 0, 0, 0, 0, 0, false, -4, -4, kAngleCovered, false},
  };
  constexpr uint16_t kX = 60 * 256 + 100, kY = 70 * 256 + 50;
  for (const Row& r : rows) {
    World w = make_vn2_test_world({.cave = r.cave});
    if (r.class64 != 0) {
      const uint16_t n = *spawn_test_thing(w, r.class64, r.model65, static_cast<uint16_t>(kX + r.dx),
                                           static_cast<uint16_t>(kY + r.dy));
      Entity& e = w.g.ent[n];
      e.f80 = 1000;
      e.f82 = 700;
      e.act_life = r.life;
      if (r.hidden) e.flags |= kEntHidden;
    }
    if (r.cell_bits != 0) w.g.t.angle[cell_at((kX >> 8) + r.cell_dx, (kY >> 8) + r.cell_dy)] |= r.cell_bits;
    EXPECT_EQ(castle_site_clear(w, kX, kY), r.clear) << r.name;
  }
}

TEST(SimVn2Castle, DowngradeToTierZeroHidesAndUnregisters) {
  CastleWorld k;
  k.grow();
  ASSERT_EQ(k.c().f26, 1);
  ASSERT_EQ(k.count(kClassEffect, 79), 1u);
  castle_hit_downgrade(k.w, k.castle, false);
  EXPECT_EQ(k.c().f26, 0);
  EXPECT_NE(k.c().flags & kEntHidden, 0u);
  EXPECT_EQ(k.w.g.castle_reg[0], 0);
  EXPECT_EQ(k.count(kClassEffect, 79), 0u);
  EXPECT_EQ(k.c().f70, 4);
  EXPECT_EQ(k.w.g.terrain_dirty, 1);
  // The change list's entry is marked as a downgrade (bit 15).
  EXPECT_EQ(k.w.g.vn2_ladder_sync.back(), k.castle | 0x8000);
}

TEST(SimVn2Castle, TierSevenDowngradeCutByPatchSwitch) {
  for (const bool patched : {false, true}) {
    CastleWorld k;
    k.c().f26 = 7;
    k.c().f136 = 300000000;
    k.c().f140 = 290000000;
    castle_hit_downgrade(k.w, k.castle, patched);
    // Off: 3e9 wraps, the cut is negative, the capacity rises and nothing leaves the castle.
    // On: the exact 10 % cut ejects what lies above 270000000 (32 balls of 625000).
    EXPECT_EQ(k.count(kClassEffect, 39), patched ? 32u : 0u) << patched;
    EXPECT_EQ(k.c().f140, patched ? 290000000 - 32 * 625000 : 290000000) << patched;
    EXPECT_EQ(k.c().f26, 6);
    EXPECT_EQ(k.c().f136, 317400);
  }
}

TEST(SimVn2Castle, EjectionCounts) {
  struct Case {
    int16_t tier;
    int32_t mana;
    uint64_t pool;
    size_t balls;
    int32_t left;
  };
  const std::vector<Case> cases = {
      {1, 8500, 400, 0, 8500},          // at capacity: nothing
      {1, 8900, 400, 1, 8500},          // 400 over: one ball
      {1, 8500 + 5500, 400, 5, 8500},   // 5500 over: five balls of 1100
      {1, 8500 + 99999, 400, 32, 8500 + 99999 - 32 * 3124},
      {0, 3000, 400, 3, 0},             // tier 0 throws out everything
      {1, 8500 + 5500, 5, 3, 8500 + 5500 - 3 * 1833},  // three free slots
  };
  for (const Case& c : cases) {
    CastleWorld k(c.pool);
    k.c().f26 = c.tier;
    k.c().f136 = c.tier == 0 ? 5000 : 8500;
    k.c().f140 = c.mana;
    eject_castle_mana(k.w, k.castle);
    EXPECT_EQ(k.count(kClassEffect, 39), c.balls) << c.mana;
    EXPECT_EQ(k.c().f140, c.left) << c.mana;
    for (const Entity& b : k.w.g.ent)
      if (b.class64 == kClassEffect && b.model65 == 39) {
        EXPECT_EQ(b.f144, kOwner);
        EXPECT_GE(b.f126, 16);
      }
  }
}

TEST(SimVn2Castle, BalloonsRetiredWhenTheTierDrops) {
  CastleWorld k;
  k.c().f26 = 6;
  k.c().f136 = 317400;
  maintain_castle_balloons(k.w, k.castle);
  ASSERT_EQ(k.count(kClassWizard, 3), 3u);
  const uint16_t third = k.w.g.vn1_balloon_reg[kOwner][2];
  k.w.g.ent[third].f140 = 2500;
  k.c().f26 = 5;
  maintain_castle_balloons(k.w, k.castle);
  EXPECT_EQ(k.count(kClassWizard, 3), 2u);
  EXPECT_NE(k.w.g.ent[third].flags & kEntHidden, 0u);
  EXPECT_EQ(k.w.g.vn1_balloon_reg[kOwner][2], 0);
  EXPECT_EQ(k.count(kClassEffect, 39), 2u);  // its 2500 mana scattered in two balls
  // At tier 6 the extra balloon is kept.
  k.c().f26 = 7;
  maintain_castle_balloons(k.w, k.castle);
  k.c().f26 = 6;
  maintain_castle_balloons(k.w, k.castle);
  EXPECT_EQ(k.count(kClassWizard, 3), 3u);
}

TEST(SimVn2Castle, BalloonsPickDistinctBallsAndGoHomeWhenFull) {
  CastleWorld k;
  k.c().f26 = 6;
  k.c().f136 = 317400;
  k.c().f140 = 0;
  maintain_castle_balloons(k.w, k.castle);
  std::vector<uint16_t> balls;
  for (int i = 0; i < 2; ++i) {
    const uint16_t b = *spawn_test_thing(k.w, kClassEffect, 39, kCx + 3000 + 100 * i, kCy, k.ground);
    k.w.g.ent[b].f144 = kOwner;
    k.w.g.ball_chain.ids.push_back(b);
    balls.push_back(b);
  }
  k.w.g.ball_chain.cursor = kUnlimitedCursor;
  for (uint16_t& s : k.w.g.vn1_balloon_reg[kOwner]) k.w.g.ent[s].f146 = 0;
  k.c().f63 = 0;
  maintain_castle_balloons(k.w, k.castle);
  std::vector<uint16_t> targets;
  for (uint16_t s : k.w.g.vn1_balloon_reg[kOwner]) targets.push_back(k.w.g.ent[s].f146);
  EXPECT_EQ(targets, (std::vector<uint16_t>{balls[0], balls[1], k.castle}));
  // Mana and banked mana at the capacity call every balloon home.
  k.c().f140 = 317400;
  maintain_castle_balloons(k.w, k.castle);
  for (uint16_t s : k.w.g.vn1_balloon_reg[kOwner]) EXPECT_EQ(k.w.g.ent[s].f146, k.castle);
}

TEST(SimVn2Castle, PiecesFollowTheLadderKinds) {
  CastleWorld k;
  k.c().f26 = 5;
  rebuild_castle_pieces(k.w, k.castle);
  EXPECT_EQ(k.count(kClassEffect, 79), 4u);
  // The chain runs from the castle through every piece; clearing frees them all.
  uint16_t first = k.c().f54;
  ASSERT_NE(first, 0);
  EXPECT_EQ(k.w.g.ent[first].f52, k.castle);
  EXPECT_EQ(k.w.g.ent[first].f67, 1);
  EXPECT_EQ(k.w.g.ent[first].f26, 5);
  clear_castle_piece_chain(k.w, k.castle);
  EXPECT_EQ(k.count(kClassEffect, 79), 0u);
  EXPECT_EQ(k.c().f54, 0);
  // No register row, or only zero kinds: no pieces.
  k.w.g.vn2_castle_research.clear();
  rebuild_castle_pieces(k.w, k.castle);
  EXPECT_EQ(k.count(kClassEffect, 79), 0u);
  k.w.g.vn2_castle_research.push_back(CastleLadderRegister{kOwner, {}, {}});
  rebuild_castle_pieces(k.w, k.castle);
  EXPECT_EQ(k.count(kClassEffect, 79), 0u);
}

TEST(SimVn2Castle, PieceFiresAVolleyAtACreature) {
  CastleWorld k;
  const uint16_t piece = k.tier_one_piece();
  ASSERT_NE(piece, 0);
  const Entity& p = k.w.g.ent[piece];
  const uint16_t mob = *place_test_vn2_mob(k.w, 4, 70, static_cast<uint16_t>(p.x + 5 * 256), p.y, k.ground);
  std::vector<SeatPositionRow> poses;
  std::vector<uint8_t> states;
  size_t shots = 0;
  for (int i = 0; i < 400 && shots < 6; ++i) {
    k.w.g.ent[piece].f63 = static_cast<uint8_t>(i);
    tick_castle_piece(k.w, piece, poses);
    shots = k.count(kClassShot, 0);
  }
  EXPECT_EQ(shots, 6u);  // a volley of six FIREBALL shots (or one shot of another kind)
  for (const Entity& s : k.w.g.ent) {
    if (s.class64 != kClassShot) continue;
    EXPECT_EQ(s.id24, kOwner);
    EXPECT_EQ(s.f146, mob);
    EXPECT_EQ(s.f44, 100);  // FIREBALL shots get no damage value from the piece (the allocation's)
  }
}

// A human wizard five cells from a piece of another owner's castle, ticked through the world tick
// with nothing else in the level: the piece picks the seat (its id) in its scan, aims along the
// heading from the piece to the seat's vaskel, and every shot it fires names the seat as its target.
TEST(SimVn2Castle, PieceTargetsAndAimsAtAHumanSeatThroughTheWorldTick) {
  CastleWorld k;
  const uint16_t piece = k.tier_one_piece();
  ASSERT_NE(piece, 0);
  const uint16_t px = k.w.g.ent[piece].x, py = k.w.g.ent[piece].y;
  const auto sx = static_cast<uint16_t>(px + 5 * 256);
  const uint16_t vaskel = *add_test_vaskel(k.w, 0, sx, py, k.ground);
  const uint16_t seat_id = k.w.g.human_tag[0];
  ASSERT_NE(seat_id, kOwner) << "the castle is not the seat's";
  k.pose = SeatPose{};
  k.pose.x = sx;
  k.pose.y = py;
  k.pose.z = k.ground;
  size_t shots = 0;
  for (int i = 0; i < 400 && shots == 0; ++i) {
    k.tick();
    shots = k.count(kClassShot, 0);
  }
  ASSERT_GT(shots, 0u) << "the piece never fired";
  EXPECT_EQ(k.w.g.ent[piece].f28, seat_id);
  const Entity& v = k.w.g.ent[vaskel];
  const uint16_t heading = atan2_2048(static_cast<int16_t>(v.x - px), static_cast<int16_t>(v.y - py));
  EXPECT_EQ(k.w.g.ent[piece].f34, heading);
  for (const Entity& s : k.w.g.ent) {
    if (s.class64 != kClassShot || (s.flags & kEntHidden) != 0) continue;
    EXPECT_EQ(s.id24, kOwner);
    EXPECT_EQ(s.f146, seat_id);
  }
}

// A castle growing to tier 1 through the world tick, with a whirlwind set down on it as its
// painter starts or not: the whirlwind batters the castle (f50 = 30), and while the castle's f50 is
// not 0 the painter skips its paint steps but still counts them down. It finishes on the same tick
// either way, leaving the footprint short of its heights under the whirlwind.
TEST(SimVn2Castle, PainterSkipsItsStepsWhileTheCastleIsBusy) {
  struct Run {
    int finished = -1;
    uint8_t centre = 0;
    bool busy = false;
  };
  const auto run = [](bool whirlwind) {
    CastleWorld k;
    Run r;
    k.c().mail5 = MailSlot{1, kOwner, 0};
    std::optional<uint16_t> painter;
    for (int i = 0; i < 80 && r.finished < 0; ++i) {
      k.tick();
      if (!painter) {
        for (size_t s = 1; s < k.w.g.ent.size(); ++s)
          if (k.w.g.ent[s].class64 == kClassEffect && k.w.g.ent[s].model65 == 42) painter = static_cast<uint16_t>(s);
        if (painter && whirlwind) spawn_whirlwind(k.w, kCx, kCy, k.ground);
        continue;
      }
      r.busy = r.busy || k.c().f50 != 0;
      if ((k.w.g.ent[*painter].flags & kEntHidden) != 0 || k.w.g.ent[*painter].model65 != 42) r.finished = i;
    }
    r.centre = k.w.g.t.height[cell_at(128, 128)];
    return r;
  };
  const Run plain = run(false), battered = run(true);
  ASSERT_GE(plain.finished, 0);
  EXPECT_EQ(battered.finished, plain.finished) << "the counter runs down all the same";
  EXPECT_FALSE(plain.busy);
  EXPECT_TRUE(battered.busy);
  const int ground = ruv::test::kVn2TestGround;
  EXPECT_EQ(plain.centre, vn2_test_castle_height(1) + ground);
  EXPECT_LT(battered.centre, plain.centre) << "its steps skipped";
}

// A piece whose volley draw is a multiple of 100 fires one METEOR shot (kind 3, impact (10, 17),
// the METEOR level's mode as its level and its first value as damage) at its target with sound 15
// and goes back to looking; any other draw of a FIREBALL piece fires a volley of six.
TEST(SimVn2Castle, PieceVolleysOfOneMeteorOrSixFireballs) {
  for (const bool meteor : {true, false}) {
    SCOPED_TRACE(meteor);
    CastleWorld k;
    const uint16_t piece = k.tier_one_piece();
    ASSERT_NE(piece, 0);
    const Entity& p = k.w.g.ent[piece];
    const uint16_t mob = *place_test_vn2_mob(k.w, 4, 70, static_cast<uint16_t>(p.x + 5 * 256), p.y, k.ground);
    const auto shots = [&] {
      std::vector<uint16_t> out;
      for (size_t i = 1; i < k.w.g.ent.size(); ++i)
        if (k.w.g.ent[i].class64 == kClassShot) out.push_back(static_cast<uint16_t>(i));
      return out;
    };
    bool drawn = false;
    for (int i = 0; i < 400 && !drawn; ++i) {
      k.tick();
      if (k.w.g.ent[piece].f71 != 6) continue;
      // Its next step of its word is the volley draw.
      const uint32_t mask = k.w.g.chassis.ent_rand_width != 0 ? 0xFFFFu : 0xFFFFFFFFu;
      for (uint32_t r = 1;; ++r) {
        const uint32_t d = (r * 9377u + 9439u) & mask;
        if ((d % 100u == 0) == meteor && (meteor || d % 100u > 5)) {
          k.w.g.ent[piece].rand = r;
          break;
        }
      }
      k.w.g.sounds.clear();
      k.tick();
      drawn = true;
    }
    ASSERT_TRUE(drawn);
    const std::vector<uint16_t> fired = shots();
    ASSERT_EQ(fired.size(), 1u) << "the volley's first shot";
    const Entity& s = k.w.g.ent[fired[0]];
    EXPECT_EQ(s.f146, mob);
    EXPECT_EQ(s.id24, kOwner);
    if (meteor) {
      EXPECT_EQ(s.model65, 3);
      EXPECT_EQ(s.f68, 10);
      EXPECT_EQ(s.f69, 17);
      EXPECT_EQ(s.f71, 0);
      EXPECT_EQ(s.f44, 600);
      bool sounded = false;
      for (const SoundRequest& r : k.w.g.sounds) sounded = sounded || (r.sound == 15 && r.entity == piece);
      EXPECT_TRUE(sounded);
      EXPECT_EQ(k.w.g.ent[piece].f71, 1) << "the volley is spent";
      EXPECT_EQ(k.w.g.ent[piece].f69, 0);
      EXPECT_EQ(k.w.g.ent[piece].f28, 0);
    } else {
      EXPECT_EQ(s.model65, 0);
      EXPECT_EQ(k.w.g.ent[piece].f71, 8);
      EXPECT_EQ(k.w.g.ent[piece].f69, 5) << "five shots left";
      int more = 0;
      for (; more < 10 && k.w.g.ent[piece].f71 == 8; ++more) k.tick();
      EXPECT_EQ(more, 5) << "one shot a tick";
      EXPECT_EQ(k.w.g.ent[piece].f69, 0);
      EXPECT_EQ(k.w.g.ent[piece].f71, 1);
    }
  }
}

}  // namespace

namespace {

// ---- Switches -------------------------------------------------------------------------------------

using Probe = std::pair<std::string, std::string>;

std::string words(std::initializer_list<int64_t> values) {
  std::string out;
  for (const int64_t v : values) out += (out.empty() ? "" : " ") + std::to_string(v);
  return out;
}

uint16_t find_thing_of(const World& w, uint8_t class64, uint8_t model) {
  for (size_t i = 1; i < w.g.ent.size(); ++i)
    if (w.g.ent[i].class64 == class64 && w.g.ent[i].model65 == model) return static_cast<uint16_t>(i);
  return 0;
}

uint16_t test_balloon(World& w, uint16_t x, uint16_t y, int16_t z) {
  const uint16_t b = *spawn_test_thing(w, kClassWizard, 3, x, y, z);
  Entity& e = w.g.ent[b];
  e.id24 = kOwner;
  e.f144 = kOwner;
  e.f70 = 9;
  e.type_row = 68;
  e.max_life = 10000;
  e.act_life = 10000;
  e.f126 = 48;
  e.f136 = 10000;
  return b;
}

std::vector<Probe> castle_switch_probes() {
  std::vector<Probe> out;
  {  // The attacker that exhausts a castle's and a balloon's life.
    CastleWorld k;
    k.c().act_life = 100;
    k.c().mail0 = MailSlot{101, 77, 0};
    tick_castle(k.w, k.castle, false);
    const uint16_t b = test_balloon(k.w, kCx + 4000, kCy, 2000);
    k.w.g.ent[b].act_life = 10;
    k.w.g.ent[b].mail0 = MailSlot{20, 55, 0};
    tick_castle_balloon(k.w, b, TickContext{});
    out.push_back({"killer", words({k.c().f38, k.c().f36, k.w.g.ent[b].f38, k.w.g.ent[b].f36})});
  }
  {  // The growth painter of a tier-0 castle.
    CastleWorld k;
    k.c().f70 = 5;
    k.c().f59 = 0;
    tick_castle(k.w, k.castle, false);
    const Entity& p = k.w.g.ent[find_thing_of(k.w, kClassEffect, 42)];
    out.push_back({"upgrade_tail", words({p.flags & kPainterUpgrade, p.f78, p.f84})});
  }
  {  // Ejection from a full pool holding three hidden things.
    CastleWorld k(16);
    std::vector<uint16_t> filler;
    while (const auto s = spawn_test_thing(k.w, kClassEffect, 1, 100, 100)) filler.push_back(*s);
    for (size_t i = 0; i < 3; ++i) k.w.g.ent[filler[i]].flags |= kEntHidden;
    k.c().f26 = 1;
    k.c().f136 = 8500;
    k.c().f140 = 8500 + 5500;
    eject_castle_mana(k.w, k.castle);
    out.push_back({"eject_gc", words({static_cast<int64_t>(k.count(kClassEffect, 39)), k.c().f140})});
  }
  {  // A tier-2 downgrade: the scratch entity 0 and the change list's mark.
    CastleWorld k;
    k.c().f26 = 2;
    k.c().f136 = 18000;
    k.c().dest_x = 1000;
    k.c().dest_y = 2000;
    k.c().site_z = 300;
    castle_hit_downgrade(k.w, k.castle, false);
    const Entity& e0 = k.w.g.ent[0];
    out.push_back({"scratch", words({e0.x, e0.y, e0.z, e0.f71})});
    out.push_back({"downgrade_mark", words({k.w.g.vn2_ladder_sync.back() == (k.castle | 0x8000)})});
  }
  {  // A tier-1 castle dies: the partner list keeps its castle table entry.
    CastleWorld k;
    k.c().f26 = 1;
    k.w.g.castle_reg[0] = k.castle;
    castle_hit_downgrade(k.w, k.castle, false);
    out.push_back({"partner", words({k.w.g.vn2_spare_list.back() == k.castle, k.w.g.castle_reg[0]})});
  }
  {  // Home states: a balloon, another class-3 model, a creature; then a finished painter's balloon.
    CastleWorld k;
    const uint16_t balloon = test_balloon(k.w, 100, 100, 0);
    const uint16_t other = *spawn_test_thing(k.w, kClassWizard, 1, 100, 100);
    const uint16_t mob = *place_test_vn2_mob(k.w, 4, 70, 100, 100, 0);
    for (const uint16_t s : {balloon, other, mob}) set_castle_home_state(k.w, s);
    const Entity &b = k.w.g.ent[balloon], &o = k.w.g.ent[other], &m = k.w.g.ent[mob];
    out.push_back({"home", words({b.f46, b.f59, o.f46, o.f59, m.f46, m.f59})});
    const uint16_t homed = test_balloon(k.w, 200, 200, 0);
    const uint16_t painter = *spawn_castle_painter(k.w, uint64_t{kCx} | uint64_t{kCy} << 16, 1);
    Entity& p = k.w.g.ent[painter];
    p.flags |= kCastleColoured;
    p.f26 = -1;
    p.id24 = homed;
    paint_castle_growth(k.w, painter, false);
    out.push_back({"painter_home", words({k.w.g.ent[homed].f46, k.w.g.ent[homed].f59})});
  }
  {  // A building painter of tier 1200: its box, and what it paints (rows 1..7 or none).
    CastleWorld k;
    const uint16_t painter = *spawn_castle_painter(k.w, uint64_t{kCx} | uint64_t{kCy} << 16, 1200);
    out.push_back({"oob_box", words({k.w.g.ent[painter].f80, k.w.g.ent[painter].f82})});
    for (int i = 0; i < 60 && (k.w.g.ent[painter].flags & kEntHidden) == 0; ++i) paint_castle_growth(k.w, painter, false);
    out.push_back({"row", words({k.w.g.t.height[128 << 8 | 128]})});
  }
  {  // One typed step (divisor 7) of a one-cell row: class 3 painted, the raise from height 0 makes
     // the cell class 1; which comes last decides.
    World w = make_vn2_test_world();
    ruv::test::install_castle_shapes(w, {{1, 1, {3, 12}}, {1, 1, {3, 12}}});
    w.g.t.height[60 << 8 | 60] = 0;
    const uint16_t painter = *spawn_castle_painter(w, uint64_t{60 * 256} | uint64_t{60 * 256} << 16, 1);
    w.g.ent[painter].flags |= kCastleColoured;
    w.g.ent[painter].f26 = 8;
    paint_castle_growth(w, painter, false);
    out.push_back({"paint_first", words({w.g.t.angle[60 << 8 | 60] & 7, w.g.t.height[60 << 8 | 60]})});
  }
  {  // A new piece and a new balloon.
    CastleWorld k;
    const Entity& p = k.w.g.ent[k.tier_one_piece()];
    maintain_castle_balloons(k.w, k.castle);
    const Entity& b = k.w.g.ent[k.w.g.vn1_balloon_reg[kOwner][0]];
    out.push_back({"new_piece", words({p.f69, p.frames89, b.frames89})});
  }
  {  // The seat cell of a piece scan, and a charmed creature of the piece's owner in its rings.
    CastleWorld k;
    const std::vector<SeatPositionRow> poses{{0, SeatPoint{0x1290, 0x3490, 0}}};
    const auto cells = collect_piece_scan_cells(k.w, poses, 5);
    out.push_back({"scan_cell", words({cells.at(0).x, cells.at(0).y})});
    const uint16_t piece = k.tier_one_piece();
    const Entity& p = k.w.g.ent[piece];
    const uint16_t charmed = *place_test_vn2_mob(k.w, 4, 70, static_cast<uint16_t>(p.x + 5 * 256), p.y, 0);
    k.w.g.ent[charmed].site_z = 14;
    k.w.g.vn2_allied[charmed] = kOwner;
    out.push_back({"scan_ally", words({scan_piece_allies(k.w, piece, {}).value_or(0) == charmed})});
  }
  {  // A piece fires at a seat standing 100 below it, 2000 to the south.
    CastleWorld k;
    const uint16_t piece = k.tier_one_piece();
    Entity& p = k.w.g.ent[piece];
    p.f71 = 7;
    p.f30 = 1;
    p.f69 = 1;
    p.f28 = kOwner;  // the seat's id (the piece fires at any target it holds)
    const std::vector<SeatPositionRow> poses{{0, SeatPoint{p.x, static_cast<uint16_t>(p.y + 2000), static_cast<int16_t>(p.z - 100)}}};
    tick_castle_piece(k.w, piece, poses);
    const Entity& shot = k.w.g.ent[find_thing_of(k.w, kClassShot, 9)];
    out.push_back({"human_raise", words({shot.f32})});
  }
  {  // An idle piece and the pad-residue latch pending at the slot before it.
    CastleWorld k;
    const uint16_t piece = k.tier_one_piece();
    k.w.g.m27_v34_slot = M27V34Slot{1, 7, 1, 9, 1, static_cast<uint16_t>(piece - 1), 1};
    k.w.g.ent[piece].f71 = 2;
    k.w.g.ent[piece].f44 = 5;
    tick_castle_piece(k.w, piece, {});
    out.push_back({"latch", words({k.w.g.m27_v34_slot.slot == piece})});
  }
  {  // Fleet slots: the registry lists the owner's two balloons in reverse pool order.
    CastleWorld k;
    k.c().f26 = 4;
    k.c().f136 = 78600;
    const uint16_t a = test_balloon(k.w, kCx, kCy, 0), b = test_balloon(k.w, kCx, kCy, 0);
    k.w.g.vn1_balloon_reg[kOwner] = {b, a, 0};
    maintain_castle_balloons(k.w, k.castle);
    out.push_back({"balloon_reg", words({k.w.g.vn1_balloon_reg[kOwner][0] == b})});
  }
  {  // A balloon's pick among the listed balls: a model-39 ball in state 62.
    CastleWorld k;
    k.c().f26 = 1;
    k.c().f136 = 8500;
    k.c().f63 = 0;
    maintain_castle_balloons(k.w, k.castle);
    const uint16_t ball = *spawn_test_thing(k.w, kClassEffect, 39, kCx + 3000, kCy, k.ground);
    k.w.g.ent[ball].f144 = kOwner;
    k.w.g.ent[ball].f70 = 62;
    k.w.g.ball_chain.ids.push_back(ball);
    k.w.g.ball_chain.cursor = kUnlimitedCursor;
    maintain_castle_balloons(k.w, k.castle);
    out.push_back({"ball_pick", words({k.w.g.ent[k.w.g.vn1_balloon_reg[kOwner][0]].f146 == ball})});
  }
  {  // A creature crushed under a painter: its attacker stamp.
    CastleWorld k;
    const uint16_t victim = *place_test_vn2_mob(k.w, 4, 70, 40 * 256, 50 * 256, 0);
    crush_verdict(k.w, 50 << 8 | 40, kOwner);
    out.push_back({"crush_stamp", words({k.w.g.ent[victim].f40, k.w.g.ent[victim].f36, k.w.g.ent[victim].act_life})});
  }
  return out;
}

}  // namespace

TEST(DISABLED_SimVn2CastleChild, SwitchProbes) {
  for (const auto& [name, value] : castle_switch_probes()) child_report(name + ": " + value);
}

TEST(SimVn2Castle, SwitchesChangeOnlyTheirOwnProbes) {
  const std::string raise_off = std::to_string(atan2_2048(100, -2000));
  struct Case {
    std::string variable;  // empty: every fix on
    std::vector<Probe> changed;
  };
  // The probes with every fix on, then each switch with the probes it changes.
  const std::vector<Probe> on = {
      {"killer", "77 0 55 0"},       {"upgrade_tail", "65536 0 256"}, {"eject_gc", "3 8501"},
      {"scratch", "1000 2000 300 2"}, {"downgrade_mark", "1"},          {"partner", "1 0"},
      {"home", "4 0 0 0 0 4"},        {"painter_home", "2 0"},          {"oob_box", "5504 2944"},
      {"row", "20"},                  {"paint_first", "1 1"},          {"new_piece", "1 1 1"},
      {"scan_cell", "18 52"},         {"scan_ally", "0"},               {"human_raise", "0"},
      {"latch", "1"},                 {"balloon_reg", "1"},             {"ball_pick", "1"},
      {"crush_stamp", "900 0 -1"},
  };
  const std::vector<Case> cases = {
      {"RUV_NO_VN2_CASTLE_KILLER_HOME", {{"killer", "0 77 0 55"}}},
      {"RUV_NO_VN2_PAINTER_UPGRADE_TAIL", {{"upgrade_tail", "0 0 16384"}}},
      {"RUV_NO_CASTLE_EJECT_GC", {{"eject_gc", "0 14000"}}},
      {"RUV_NO_CASTLE_SCRATCH_ARG", {{"scratch", "0 0 0 0"}}},
      {"RUV_NO_VN2_PURGE_ON_DOWNGRADE_ONLY", {{"downgrade_mark", "0"}}},
      {"RUV_NO_VN2_LADDER_PRICE_REGISTER", {{"partner", "0 0"}}},
      {"RUV_NO_VN2_CLASS3_2E_HOME", {{"home", "0 4 0 4 0 4"}, {"painter_home", "0 2"}}},
      {"RUV_NO_VN2_PAINTER_OOB_RESIDUE", {{"oob_box", "640 640"}}},
      {"RUV_NO_VN2_PAINTER_ROW_VERBATIM", {{"row", "36"}}},
      {"RUV_NO_VN2_PAINTER_PAINT_FIRST", {{"paint_first", "3 1"}}},
      {"RUV_NO_VN2_PIECE_BURST_SEED", {{"new_piece", "0 1 1"}}},
      {"RUV_NO_VN2_FRAMES89", {{"new_piece", "1 0 0"}}},
      {"RUV_NO_VN2_PIECE_SCAN_CHAIN_TILE", {{"scan_cell", "19 53"}}},
      {"RUV_NO_VN2_PIECE_SCAN_ALLY", {{"scan_ally", "1"}}},
      {"RUV_NO_VN2_PIECE_HUMAN_RAISE", {{"human_raise", raise_off}}},
      {"RUV_NO_VN2_M27_V34_PIECE_TRANSPARENT", {{"latch", "0"}}},
      {"RUV_NO_BALLOON_REG", {{"balloon_reg", "0"}}},
      {"RUV_NO_VN2_BALL_PICK_MODEL_ONLY", {{"ball_pick", "0"}}},
      {"RUV_NO_CLEAR_TILE_ATTACKER_STAMP", {{"crush_stamp", "0 900 -1"}}},
  };
  const auto report = [](const std::vector<Probe>& probes) {
    std::string text;
    for (const auto& [name, value] : probes) text += name + ": " + value + "\n";
    return text;
  };
  const auto all_on = run_child_test("DISABLED_SimVn2CastleChild.SwitchProbes", {});
  EXPECT_EQ(all_on.exit_code, 0);
  EXPECT_EQ(all_on.out, report(on));
  for (const Case& c : cases) {
    std::vector<Probe> want = on;
    for (const Probe& changed : c.changed)
      for (Probe& p : want)
        if (p.first == changed.first) p.second = changed.second;
    const auto got = run_child_test("DISABLED_SimVn2CastleChild.SwitchProbes", {{c.variable, ""}});
    EXPECT_EQ(got.exit_code, 0) << c.variable;
    EXPECT_EQ(got.out, report(want)) << c.variable;
  }
}

namespace {

// ---- Balloon flight ---------------------------------------------------------------------------------

constexpr int32_t kBalloonRest = 512;  // the balloon type row's ground clearance

struct BalloonWorld : CastleWorld {
  uint16_t balloon = 0;
  int32_t rest = 0;
  BalloonWorld(uint16_t x, uint16_t y, int16_t z) {
    balloon = test_balloon(w, x, y, z);
    rest = ground + kBalloonRest;
  }
  Entity& b() { return w.g.ent[balloon]; }
  void fly(const TickContext& context = {}) { tick_castle_balloon(w, balloon, context); }
};

TEST(SimVn2Castle, BalloonFliesTowardItsTarget) {
  enum Target { kNone, kOutOfPool, kCastleTarget, kBall, kStrangersBall, kCreature };
  struct Case {
    const char* what;
    Target target;
    int32_t dx;      // the balloon stands dx west of its target
    int16_t z;
    uint16_t pitch;
    int32_t moved_x;  // expected x change
    int32_t z_after;  // expected z (relative to the rest height when rest is set)
    bool rest;
  };
  const std::vector<Case> cases = {
      {"far castle: a step east, falling", kCastleTarget, 5000, 3000, 0, 48, 3000 - 16, false},
      {"far castle, low: held at the rest height", kCastleTarget, 5000, 100, 0, 48, 0, true},
      {"castle within tier x speed, high: stays put", kCastleTarget, 40, 3000, 0, 0, 3000 - 16, false},
      {"a stranger's ball: stays put", kStrangersBall, 600, 3000, 0, 0, 3000 - 16, false},
      {"own ball out of reach: moves", kBall, 1500, 3000, 0, 48, 3000 - 16, false},
      {"own ball in reach, apart: moves", kBall, 600, 3000, 0, 48, 3000 - 16, false},
      {"a creature: moves", kCreature, 600, 3000, 0, 48, 3000 - 16, false},
      {"pitched straight down: sinks by its speed", kCreature, 600, 3000, 512, 0, 3000 - 48 - 16, false},
      {"no target: nothing moves", kNone, 600, 3000, 0, 0, 3000, false},
      {"a target past the pool: nothing moves", kOutOfPool, 600, 3000, 0, 0, 3000, false},
  };
  for (const Case& c : cases) {
    const uint16_t tx = kCx + 6000, ty = kCy;
    BalloonWorld k(static_cast<uint16_t>(tx - c.dx), ty, c.z);
    k.c().f26 = 1;
    k.b().f32 = c.pitch;
    k.b().f80 = k.b().f82 = 100;
    uint16_t target = 0;
    if (c.target == kCastleTarget) {
      move_thing(k.w, k.castle, tx, ty, k.ground);
      target = k.castle;
    } else if (c.target == kBall || c.target == kStrangersBall) {
      target = *spawn_test_thing(k.w, kClassEffect, 39, tx, ty, c.z);
      k.w.g.ent[target].f144 = c.target == kBall ? kOwner : 31;
      k.w.g.ent[target].f80 = k.w.g.ent[target].f82 = 100;
      k.w.g.ent[target].flags |= 0x40;
    } else if (c.target == kCreature) {
      target = *place_test_vn2_mob(k.w, 4, 70, tx, ty, c.z);
    } else if (c.target == kOutOfPool) {
      target = static_cast<uint16_t>(k.w.g.ent.size());
    }
    k.b().f146 = target;
    const uint16_t x0 = k.b().x;
    k.fly();
    EXPECT_EQ(k.b().x, static_cast<uint16_t>(x0 + c.moved_x)) << c.what;
    EXPECT_EQ(k.b().y, ty) << c.what;
    EXPECT_EQ(k.b().z, c.rest ? k.rest : c.z_after) << c.what;
    if (c.target != kNone && c.target != kOutOfPool) {
      EXPECT_EQ(k.b().f30, 512) << c.what;  // east
    }
    EXPECT_EQ(k.b().f140, 0) << c.what;
    if (c.target == kBall) {
      // In reach the ball is claimed (flag 6, its f146); out of reach the claim is dropped.
      const bool reach = c.dx <= 1024;
      EXPECT_EQ((k.w.g.ent[target].flags & 0x40) != 0, reach) << c.what;
      EXPECT_EQ(k.w.g.ent[target].f146, reach ? k.balloon : 0) << c.what;
    }
  }
}

TEST(SimVn2Castle, BalloonHandsOverItsManaAtTheCastle) {
  struct Case {
    int16_t tier;
    int32_t dx;
    bool low;
    bool handed;
    int32_t moved_x;
  };
  const std::vector<Case> cases = {
      {1, 40, true, true, -40},   // within 1 x 48, at its rest height: lands on the castle
      {2, 90, true, true, -90},   // within 2 x 48
      {2, 96, true, true, -96},   // exactly 2 x 48
      {2, 97, true, false, -48},  // beyond 2 x 48: flies on
      {1, 40, false, false, 0},   // too high: stays put
      {0, 0, true, false, 0},     // a tier-0 castle: parks above it with its mana
  };
  for (const Case& c : cases) {
    BalloonWorld k(static_cast<uint16_t>(kCx + c.dx), kCy, 0);
    const int16_t z = static_cast<int16_t>(c.low ? k.rest : k.rest + 2000);
    move_thing(k.w, k.balloon, k.b().x, kCy, z);
    k.c().f26 = c.tier;
    k.c().f140 = 1000;
    k.b().f140 = 700;
    k.b().f144 = 31;  // the owner of the last ball it took
    k.b().act_life = 500;
    k.b().f146 = k.castle;
    k.fly();
    EXPECT_EQ(k.b().x, static_cast<uint16_t>(kCx + c.dx + c.moved_x)) << c.tier << " " << c.dx;
    EXPECT_EQ(k.b().y, kCy) << c.tier << " " << c.dx;
    EXPECT_EQ(k.c().f140, c.handed ? 1700 : 1000) << c.tier << " " << c.dx;
    EXPECT_EQ(k.b().f140, c.handed ? 0 : 700);
    EXPECT_EQ(k.b().f144, c.handed ? kOwner : 31);
    EXPECT_EQ(k.b().act_life, c.handed ? 10000 : 500);
    EXPECT_EQ(k.b().z, c.low ? k.rest : z - 16);
  }
}

TEST(SimVn2Castle, BalloonCollectsABallItTouches) {
  BalloonWorld k(kCx + 3000, kCy, 3000);
  k.b().f80 = k.b().f82 = k.b().f84 = 400;
  k.b().f140 = 100;
  k.b().act_life = 20;
  const uint16_t ball = *spawn_test_thing(k.w, kClassEffect, 39, kCx + 3030, kCy + 10, 3000);
  Entity& t = k.w.g.ent[ball];
  t.f80 = t.f82 = t.f84 = 400;
  t.f140 = 2500;
  t.f144 = kOwner;
  k.b().f146 = ball;
  k.fly();
  EXPECT_EQ(k.b().f140, 2600);
  EXPECT_EQ(k.b().f146, 0);
  EXPECT_EQ(k.b().act_life, 10000);
  EXPECT_NE(k.w.g.ent[ball].flags & kEntHidden, 0u);
  EXPECT_EQ(k.w.g.ent[ball].f146, k.balloon);
  // Within its speed of the ball: it ends on the ball's spot.
  EXPECT_EQ(k.b().x, kCx + 3030);
  EXPECT_EQ(k.b().y, kCy + 10);
}

TEST(SimVn2Castle, BalloonDamageMail) {
  struct Case {
    int32_t life, amount;
    int32_t life_after;
    uint16_t sender_after, killer;
    uint8_t alert;
  };
  const std::vector<Case> cases = {
      {100, 40, 60, 0, 0, 4},      // hurt: the sender is cleared, the owner's seat alerted
      {100, 100, 0, 0, 0, 4},      // exactly 0 is still alive
      {100, 101, -1, 77, 77, 4},   // killed: the sender stays and is the attacker
      {-5, 10, -5, 77, 0, 0},      // already dead: the mail is left alone
  };
  for (const Case& c : cases) {
    BalloonWorld k(kCx + 3000, kCy, 3000);
    k.b().act_life = c.life;
    k.b().mail0 = MailSlot{c.amount, 77, 0};
    k.fly();
    EXPECT_EQ(k.b().act_life, c.life_after) << c.life << " " << c.amount;
    EXPECT_EQ(k.b().mail0.src, c.sender_after) << c.life << " " << c.amount;
    EXPECT_EQ(k.b().mail0.amt, c.amount);
    EXPECT_EQ(k.b().f38, c.killer);
    EXPECT_EQ(k.w.g.balloon_alert[0], c.alert);
  }
}

TEST(SimVn2Castle, OrphanBalloonReap) {
  struct Case {
    uint8_t patch;
    uint8_t recorded;
    bool castle_standing;
    int32_t life;
    bool reaped;
  };
  const std::vector<Case> cases = {
      {1, 0, false, -1, true},    // dead, its castle gone: scattered and hidden
      {1, 0, true, -1, false},    // its castle stands: it flies home
      {1, 0, false, 10, false},   // alive
      {0, 0, false, -1, false},   // patch switch off: keeps flying
      {1, 1, false, -1, false},   // bound to a recorded take: ignored
  };
  for (const Case& c : cases) {
    BalloonWorld k(kCx + 3000, kCy, 3000);
    if (!c.castle_standing) k.c().flags |= kEntHidden;
    k.b().act_life = c.life;
    k.b().f140 = 2500;
    k.b().f146 = k.castle;
    TickContext context;
    context.rule_options[14] = c.patch;
    context.strict_retail = c.recorded;
    k.fly(context);
    EXPECT_EQ((k.b().flags & kEntHidden) != 0, c.reaped) << int(c.patch) << int(c.recorded) << c.castle_standing;
    EXPECT_EQ(k.count(kClassEffect, 39), c.reaped ? 2u : 0u);
    // A reaped balloon does not move; the others fly toward the castle.
    EXPECT_EQ(k.b().x, c.reaped ? kCx + 3000 : kCx + 3000 - 48);
  }
}

TEST(SimVn2Castle, BalloonUnderACeiling) {
  struct Case {
    bool flying_low;   // flags bit 0 on entry
    bool covered;      // the cell's covered bit
    uint8_t ceiling;   // ceiling byte over the cell
    bool low_after;
    int16_t speed;
    bool sound;
    int32_t z_after;   // relative to the rest height; kNoClamp: the fall alone
  };
  constexpr int32_t kNoClamp = 9999;
  const std::vector<Case> cases = {
      {false, true, 200, true, 48, true, kNoClamp},    // covered: flies low, warns
      {false, false, 40, true, 48, true, kNoClamp},    // ceiling below ground + 512 + f84: low
      {false, false, 200, false, 48, false, 1000},     // open: kept below the ceiling less f84
      {true, false, 200, false, 96, true, 1000},       // leaving the low stretch: fast, warns once more
      {true, true, 200, true, 96, false, kNoClamp},    // still low: fast, quiet
  };
  for (const Case& c : cases) {
    World w = make_vn2_test_world({.pool_slots = 64, .cave = true});
    const uint16_t x = 60 * 256, y = 60 * 256;
    const int32_t ground = terrain_height_at(w.g.t.height, x, y);
    const uint16_t b = test_balloon(w, x, y, static_cast<int16_t>(ground + 6000));
    Entity& e = w.g.ent[b];
    e.f84 = 768;
    e.flags = (e.flags & ~1u) | (c.flying_low ? 1u : 0u);
    const uint16_t mob = *place_test_vn2_mob(w, 4, 70, static_cast<uint16_t>(x + 2000), y, 0);
    e.f146 = mob;
    for (int j = -2; j <= 2; ++j)
      for (int i = -2; i <= 12; ++i) {
        const size_t cell = size_t{static_cast<uint8_t>(60 + j)} << 8 | static_cast<uint8_t>(60 + i);
        w.g.t.ceiling[cell] = c.ceiling;
        w.g.t.angle[cell] = static_cast<uint8_t>((w.g.t.angle[cell] & ~0x08) | (c.covered ? 0x08 : 0));
      }
    const size_t sounds = w.g.sounds.size();
    tick_castle_balloon(w, b, TickContext{});
    const Entity& f = w.g.ent[b];
    EXPECT_EQ((f.flags & 1u) != 0, c.low_after) << c.flying_low << c.covered << int(c.ceiling);
    EXPECT_EQ(f.f126, c.speed) << c.flying_low << c.covered << int(c.ceiling);
    EXPECT_EQ(w.g.sounds.size() - sounds, c.sound ? 1u : 0u) << c.flying_low << c.covered << int(c.ceiling);
    EXPECT_EQ(f.f71, c.sound ? 32 : 0);
    const int32_t fall = ground + 6000 - 16;
    EXPECT_EQ(f.z, c.z_after == kNoClamp ? fall : std::min(fall, int32_t{c.ceiling} * 32 - 768));
  }
}
}  // namespace
