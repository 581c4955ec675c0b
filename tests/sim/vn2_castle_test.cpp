// Second-game castles: growth through the world tick, the painter, downgrade, ejection, balloons,
// guards and pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/session_world.hpp"
#include "sim/vn2/castle.hpp"
#include "sim/vn2/tokens.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace {

using namespace ruv::sim;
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
  // Guards: one per 16 upkeep calls once the castle stands at tier 3 or more.
  for (int i = 0; i < 80; ++i) k.tick();
  EXPECT_GE(k.count(kClassCreature, 15), 2u);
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
  k.c().f26 = 1;
  rebuild_castle_pieces(k.w, k.castle);
  const uint16_t piece = k.c().f54;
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

}  // namespace
