// Second-game rival wizards in the world tick: the bully's attack on a poorer wizard without a
// castle, the Home goal's possession and the Defense goal's engagement, the castle register of a
// CASTLE launch and the castle mana a costly spell needs, the DUEL and STEAL MANA mail, the shield,
// the tokens cut off at death, the launch of shots and of the MORPH creature, and the nudge out from
// under a cave ceiling while falling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/engine/mail.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/rivals.hpp"
#include "sim/vn2/seat_vaskel.hpp"
#include "sim/vn2/spells.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_rival_paths_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::default_vn2_test_spells;
using ruv::test::install_vn2_test_spells;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;
using ruv::test::spawn_test_vn2_rival;
using ruv::test::TestSpellTable;
using ruv::test::tick_test_world;

constexpr uint16_t kSeatId = 900;  // beyond every test pool: never an entity index
constexpr uint8_t kRivalCell = 60;
constexpr uint16_t kRivalAt = kRivalCell * 256 + 128;
constexpr int16_t kGroundZ = ruv::test::kVn2TestGround * 32;

RivalConfigVn2 config_of(std::initializer_list<uint8_t> spells, uint8_t aggression = 0) {
  RivalConfigVn2 c;
  for (const uint8_t s : spells) c.starting_spells[s] = true;
  c.aggression = aggression;
  c.reflexes = 255;  // every tick is a think tick
  return c;
}

// A world of the spell table with the seat (wizard 0, id 900, no vaskel) flying at (seat_x,
// seat_y) and the rival of wizard number 1 set up at the centre of cell (60, 60).
struct RivalWorld {
  World w;
  SeatPose pose;
  size_t ri = 0;
  uint16_t e = 0;
  RivalWorld(const RivalConfigVn2& config, uint16_t seat_x, uint16_t seat_y,
             const TestSpellTable& spells = default_vn2_test_spells(), bool cave = false)
      : w(make_vn2_test_world({.pool_slots = 200, .cave = cave})) {
    install_vn2_test_spells(w, spells);
    place_test_vn2_seat(w, 0, kSeatId, seat_x, seat_y, kGroundZ + 128);
    pose.x = seat_x;
    pose.y = seat_y;
    pose.z = kGroundZ + 128;
    ri = spawn_test_vn2_rival(w, 1, kRivalCell, kRivalCell, config);
    e = w.vn2_rivals[ri].wizard;
  }
  RivalVn2& r() { return w.vn2_rivals[ri]; }
  Entity& wz() { return w.g.ent[e]; }
  Entity& token(uint8_t spell) { return w.g.ent[r().book.tokens[spell]]; }
  void tick() { tick_test_world(w, pose); }
  // A standing castle of tier 1 of the owner at (x, y) holding `mana` of its capacity of 100000 (a
  // castle of tier 0 keeps no mana).
  uint16_t castle_at(uint16_t owner, uint16_t x, uint16_t y, int32_t mana = 0) {
    const uint16_t c = *spawn_test_thing(w, kClassWizard, 2, x, y, kGroundZ);
    Entity& ce = w.g.ent[c];
    ce.id24 = owner;
    ce.f140 = mana;
    ce.f136 = 100000;
    ce.f26 = 1;
    ce.f70 = 4;
    ce.f80 = ce.f82 = 600;
    ce.f84 = 2000;
    ce.max_life = 40000;
    ce.act_life = 40000;
    return c;
  }
  size_t shots(uint8_t kind) const {
    size_t n = 0;
    for (const Entity& s : w.g.ent)
      if (s.class64 == kClassShot && s.model65 == kind && s.id24 == e) ++n;
    return n;
  }
};

// ---- The goal machine: the bully ----

// A rival attacks a wizard it neither hates nor has locked on only when that wizard has no castle,
// holds a CASTLE token (by default) and has less mana than the rival's purse, less the bonus of its
// temper; within the reach of its scan radius.
TEST(SimVn2RivalPaths, BullyAttacksAPoorerWizardWithoutACastle) {
  struct Case {
    const char* name;
    int32_t seat_mana;
    bool seat_castle;
    bool seat_castle_token;
    int distance;
    bool attacked;
  };
  const Case cases[] = {
      {"poorer, castleless, with a castle token", 500, false, true, 3000, true},
      {"as rich as the rival", 1000, false, true, 3000, false},
      {"with a castle", 500, true, true, 3000, false},
      {"without a castle token", 500, false, false, 3000, false},
      {"beyond the reach", 500, false, true, 8300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RivalWorld f(config_of({kSpellFireball}, 255), static_cast<uint16_t>(kRivalAt + c.distance), kRivalAt);
    f.w.player[0].mana = c.seat_mana;
    if (c.seat_castle) f.castle_at(kSeatId, static_cast<uint16_t>(kRivalAt - 12000), kRivalAt);
    if (c.seat_castle_token) {
      ASSERT_TRUE(grant_spell_token(f.w, 0, kSpellCastle));
    }
    f.tick();
    EXPECT_EQ(f.r().goal, static_cast<uint8_t>(c.attacked ? RivalGoal::AttackWizard : RivalGoal::Cruise));
    if (c.attacked) {
      EXPECT_EQ(f.r().target, kSeatId);
    }
  }
}

// A castleless rival leaves every castle alone that is worth at least its own nothing, but for the
// castle of a wizard it hates while that wizard is away from it.
TEST(SimVn2RivalPaths, AHatedOwnersCastleIsRaidedOnlyWhileTheOwnerIsAway) {
  struct Case {
    const char* name;
    bool hated;
    int seat_gap;  // from the castle, on x
    RivalGoal goal;
  };
  const Case cases[] = {
      {"hated, away", true, 20000, RivalGoal::RaidCastle},
      {"hated, at home", true, 0, RivalGoal::AttackWizard},
      {"not hated, away", false, 20000, RivalGoal::Cruise},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr uint16_t kCastleX = kRivalAt + 3000;
    RivalWorld f(config_of({kSpellFireball}), static_cast<uint16_t>(kCastleX + c.seat_gap), kRivalAt);
    const uint16_t castle = f.castle_at(kSeatId, kCastleX, kRivalAt, 100);
    if (c.hated) f.r().hate[0] = 60000;
    f.tick();
    EXPECT_EQ(f.r().goal, static_cast<uint8_t>(c.goal));
    if (c.goal == RivalGoal::RaidCastle) {
      EXPECT_EQ(f.r().target, castle);
    }
  }
}

TEST(DISABLED_SimVn2RivalPathsChild, BullyWithoutTheCastleToken) {
  RivalWorld f(config_of({kSpellFireball}, 255), static_cast<uint16_t>(kRivalAt + 3000), kRivalAt);
  f.w.player[0].mana = 500;
  f.tick();
  child_report(vn2_goal_name(f.r().goal));
}

TEST(SimVn2RivalPaths, BullySwitchDropsTheCastleTokenTest) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2RivalPathsChild.BullyWithoutTheCastleToken", {}).out, "Cruise\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2RivalPathsChild.BullyWithoutTheCastleToken",
                           {{"RUV_NO_RIVAL_BULLY_CASTLE_SPELL", "1"}})
                .out,
            "AttackWizard\n");
}

// ---- Goal bodies ----

// A hurt rival goes Home; more than 10240 from its castle it casts POSSESS (its bolt flies in the
// same tick, fired at the token's slot) instead of flying; nearer it heads for the castle.
TEST(SimVn2RivalPaths, HomeFarFromTheCastlePossesses) {
  for (const int distance : {12000, 8000}) {
    SCOPED_TRACE(distance);
    RivalWorld f(config_of({kSpellPossess}), 200 * 256, 200 * 256);
    f.w.ghost_option = 1;  // no wizard to attack or flee
    const uint16_t castle = f.castle_at(f.e, static_cast<uint16_t>(kRivalAt + distance), kRivalAt);
    f.wz().act_life = 4000;
    f.tick();
    ASSERT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Home));
    ASSERT_EQ(f.r().target, castle);
    f.tick();
    const bool possess = distance > 10240;
    EXPECT_EQ(f.shots(1), possess ? 1u : 0u);
    EXPECT_EQ(f.token(kSpellPossess).f26 > 0, possess);
    if (!possess) {
      EXPECT_EQ(f.wz().f34, 512) << "toward the castle, due east";
    }
  }
}

// A Defense rival disguised beside an enemy engages that enemy once it lies between 2560 and 5120:
// the enemy becomes its target and it stops; nearer, it keeps its disguise's anchor.
TEST(SimVn2RivalPaths, DefenseEngagesAnEnemyAtMiddleRange) {
  TestSpellTable spells = default_vn2_test_spells();
  spells[kSpellMorph].levels[0].mode = 2;  // a disguise of level 0 is a model 2 creature
  for (const int distance : {4000, 2000}) {
    SCOPED_TRACE(distance);
    RivalWorld f(config_of({kSpellMorph}), static_cast<uint16_t>(kRivalAt + distance), kRivalAt, spells);
    const uint16_t anchor = *place_test_vn2_mob(f.w, 2, 60, static_cast<uint16_t>(kRivalAt + distance + 300),
                                                kRivalAt, kGroundZ);
    f.w.g.ent[anchor].f70 = 16;  // idle
    f.tick();
    ASSERT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Defense));
    ASSERT_EQ(f.r().target, anchor);
    f.tick();
    EXPECT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Defense));
    const bool engaged = distance > 2560;
    EXPECT_EQ(f.r().target, engaged ? kSeatId : anchor);
    if (engaged) {
      EXPECT_EQ(f.r().speed, 0);
      EXPECT_EQ(f.r().speed_set, 1);
    }
    // The MORPH launch: a model 2 creature held by the rival, the wizard hidden.
    const uint16_t morph = f.token(kSpellMorph).f146;
    ASSERT_NE(morph, 0);
    const Entity& m = f.w.g.ent[morph];
    EXPECT_EQ(m.class64, kClassCreature);
    EXPECT_EQ(m.model65, 2);
    EXPECT_EQ(m.site_z, 12);
    EXPECT_EQ(m.f70, 2 * 8 + 7);
    EXPECT_EQ(m.id24, f.e);
    EXPECT_NE(f.wz().flags & kEntInvisible, 0u);
  }
}

// Two seats at one distance from a Defense rival: seat 0 met through its vaskel on the wizard chain,
// seat 1 off the chain, its vaskel slot (below seat 0's) still the cleared slot its start made, as
// the level build leaves it until the seat's first tick. Seat 1 is met before the chain entry in
// whose place seat 0 stands, so the rival engages seat 1.
TEST(SimVn2RivalPaths, DefenseMeetsASeatOffTheChainBeforeTheChainEntry) {
  TestSpellTable spells = default_vn2_test_spells();
  spells[kSpellMorph].levels[0].mode = 2;  // a disguise of level 0 is a model 2 creature
  constexpr int kCells = 14;               // 3584 east and west: between 2560 and 5120
  constexpr int16_t kSeatZ = kGroundZ + 256;
  const auto cell_centre = [](int cell) { return static_cast<uint16_t>(cell * 256 + 128); };
  RivalWorld f(config_of({kSpellMorph}), cell_centre(kRivalCell + kCells), kRivalAt, spells);
  ASSERT_EQ(add_seat(f.w, 2), std::optional<uint8_t>{1});
  f.w.start_markers[2] = StartMarker{1, kRivalCell - kCells, kRivalCell};
  create_vn2_seat_vaskel(f.w, 1);
  const uint16_t off_chain = f.w.vn2_seat_vaskels[1];
  ASSERT_NE(off_chain, 0);
  ASSERT_EQ(seat_point(f.w, 1), (SeatPoint{cell_centre(kRivalCell - kCells), kRivalAt, kSeatZ}));
  f.pose.z = kSeatZ;
  const uint16_t on_chain = *ruv::test::add_test_vaskel(f.w, 0, f.pose.x, f.pose.y, kSeatZ);
  ASSERT_LT(off_chain, on_chain);
  for (const int side : {-1, 1}) {
    const uint16_t anchor = *place_test_vn2_mob(f.w, 2, 60, cell_centre(kRivalCell + side * (kCells + 1)), kRivalAt,
                                                kGroundZ);
    f.w.g.ent[anchor].f70 = 16;  // idle
  }
  f.tick();
  ASSERT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Defense));
  f.tick();
  ASSERT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Defense));
  EXPECT_EQ(seat_point(f.w, 0), (SeatPoint{f.pose.x, kRivalAt, kSeatZ})) << "both seats stayed where they were";
  EXPECT_EQ(seat_point(f.w, 1), (SeatPoint{cell_centre(kRivalCell - kCells), kRivalAt, kSeatZ}));
  EXPECT_EQ(f.r().target, f.w.g.human_tag[1]) << "seat 0 is " << f.w.g.human_tag[0];
}

// A Defense rival whose MORPH token is of level 0 jitters its wanted heading by less than 85 off
// the bearing to its disguise's anchor, and engages the enemy only while it lies strictly between
// 2560 and 5120; when the enemy has come nearer or gone farther since the rival took the anchor, it
// faces the enemy instead.
TEST(SimVn2RivalPaths, DefenseJittersAndEngagesOnlyInsideItsBand) {
  TestSpellTable spells = default_vn2_test_spells();
  spells[kSpellMorph].levels[0].mode = 2;
  for (const int distance : {2300, 4000, 5400}) {
    SCOPED_TRACE(distance);
    RivalWorld f(config_of({kSpellMorph}), static_cast<uint16_t>(kRivalAt + 4000), kRivalAt, spells);
    const uint16_t anchor = *place_test_vn2_mob(f.w, 2, 60, static_cast<uint16_t>(kRivalAt + 4300),
                                                static_cast<uint16_t>(kRivalAt + 2000), kGroundZ);
    f.w.g.ent[anchor].f70 = 16;  // idle
    f.tick();
    ASSERT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Defense));
    ASSERT_EQ(f.r().target, anchor);
    f.pose.x = static_cast<uint16_t>(f.wz().x + distance);  // the enemy moves
    f.pose.y = f.wz().y;
    place_test_vn2_seat(f.w, 0, kSeatId, f.pose.x, f.pose.y, kGroundZ + 128);
    const Entity before = f.wz();
    const Entity& a = f.w.g.ent[anchor];
    const uint16_t to_anchor = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(a.x - before.x)),
                                          static_cast<int16_t>(static_cast<uint16_t>(a.y - before.y)));
    f.tick();
    ASSERT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Defense));
    const bool engaged = distance == 4000;
    EXPECT_EQ(f.r().target, engaged ? kSeatId : anchor);
    const int off = static_cast<int16_t>(static_cast<uint16_t>((f.wz().f34 - (engaged ? to_anchor : 512)) & 2047) << 5) >> 5;
    if (!engaged) {
      EXPECT_LE(std::abs(off), 2) << "facing the enemy, due east";
      continue;
    }
    EXPECT_LE(std::abs(off), 84 + 2) << "the jitter off the anchor's bearing";
    // Engaged, it goes on jittering off the bearing to the enemy, now its target.
    int widest = std::abs(off);
    for (int tick = 0; tick < 6; ++tick) {
      const Entity at = f.wz();
      const uint16_t to_seat = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(f.pose.x - at.x)),
                                          static_cast<int16_t>(static_cast<uint16_t>(f.pose.y - at.y)));
      f.tick();
      ASSERT_EQ(f.r().target, kSeatId);
      const int jitter = std::abs(static_cast<int16_t>(static_cast<uint16_t>((f.wz().f34 - to_seat) & 2047) << 5) >> 5);
      EXPECT_LE(jitter, 84 + 2) << tick;
      widest = std::max(widest, jitter);
    }
    EXPECT_GT(widest, 2) << "some jitter";
  }
}

// A rival flying in a cave beside a wall that runs along the whole row above it walks both ways
// along the wall from its cell and follows the side whose walk ends nearer its target: east (side
// 1, heading 512) toward a seat up and to the east, west (side 0, heading 1536) toward one up and to
// the west.
TEST(SimVn2RivalPaths, CaveDetectionWalksBothWaysAlongAWall) {
  for (const int east : {1, -1}) {
    SCOPED_TRACE(east);
    const auto seat_x = static_cast<uint16_t>(kRivalAt + east * 20 * 256), seat_y = static_cast<uint16_t>(kRivalAt - 10 * 256);
    RivalWorld f(config_of({kSpellFireball}), seat_x, seat_y, default_vn2_test_spells(), true);
    f.r().hate_lock[0] = 1;  // it attacks the seat at once
    f.tick();
    ASSERT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::AttackWizard));
    ASSERT_EQ(f.r().cave_mode, 0);
    const int row = f.wz().y / 256 - 1;
    for (int column = 0; column < 256; ++column) f.w.g.t.type[static_cast<size_t>(row * 256 + column)] = 8;
    f.tick();
    EXPECT_EQ(f.r().cave_mode, east > 0 ? 2 : 1);
    EXPECT_EQ(f.r().cave_dir, 1);
    EXPECT_EQ(f.wz().f34, east > 0 ? 512 : 1536);
  }
}

// A castleless rival holding CASTLE takes a corner of the map's quarters as its site, flies there
// at its cruise speed and, once within 2048, builds its castle there; when no castle can be made (a
// full pool) it hovers over the site instead, stopped.
TEST(SimVn2RivalPaths, BuildFliesToTheSiteAndBuildsOrHovers) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "a full pool" : "room for the castle");
    RivalWorld f(config_of({kSpellCastle}), 200 * 256, 200 * 256);
    ruv::test::install_vn2_test_castles(f.w);                 // the castle shapes
    install_vn2_test_spells(f.w, default_vn2_test_spells());  // and the default spells again
    f.r().purse = 1000;
    const auto castle = [&]() -> std::optional<uint16_t> {
      for (size_t i = 1; i < f.w.g.ent.size(); ++i)
        if (f.w.g.ent[i].class64 == kClassWizard && f.w.g.ent[i].model65 == 2 && f.w.g.ent[i].id24 == f.e)
          return static_cast<uint16_t>(i);
      return std::nullopt;
    };
    f.tick();
    ASSERT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Build));
    const uint16_t sx = f.r().castle_site_x, sy = f.r().castle_site_y;
    ASSERT_EQ(sx % 16384, 0);
    ASSERT_EQ(sy % 16384, 0);
    if (full) {
      while (const auto filler = spawn_test_thing(f.w, kClassEffect, 0, 30 * 256, 30 * 256, kGroundZ)) f.w.g.ent[*filler].f70 = 56;
    }
    int flying = 0, hovering = 0;
    for (int tick = 0; tick < 1000 && !castle() && hovering < 20; ++tick) {
      const Entity before = f.wz();
      f.tick();
      // The wizard moves before it decides: its distance now is the one the decision saw.
      const int dx = static_cast<int16_t>(static_cast<uint16_t>(sx - f.wz().x));
      const int dy = static_cast<int16_t>(static_cast<uint16_t>(sy - f.wz().y));
      const bool near = dx * dx + dy * dy < 2049 * 2049;  // the root at most 2048
      if (!castle()) {
        ASSERT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Build)) << tick;
      }
      if (!near) {
        ++flying;
        EXPECT_EQ(f.r().speed, f.wz().f128) << tick;
        continue;
      }
      EXPECT_EQ(f.r().speed, 0) << tick;
      if (!full) continue;
      ++hovering;
      if (hovering > 6) {  // its speed has run down by 16 a tick
        EXPECT_EQ(f.wz().x, before.x) << "stopped";
        EXPECT_EQ(f.wz().y, before.y);
      }
    }
    EXPECT_GT(flying, 0);
    EXPECT_EQ(castle().has_value(), !full);
    EXPECT_EQ(hovering > 0, full);
    if (castle()) {
      const Entity& c = f.w.g.ent[*castle()];
      EXPECT_LE(std::abs(static_cast<int16_t>(static_cast<uint16_t>(c.x - sx))), 256);
      EXPECT_LE(std::abs(static_cast<int16_t>(static_cast<uint16_t>(c.y - sy))), 256);
    }
  }
}

// ---- Tokens ----

// A CASTLE launch writes the castle register of its owner: at the castle's tier (clamped to 0..6)
// the CASTLE level row's amount and mode, and sends the castle ball to the castle.
TEST(SimVn2RivalPaths, CastleLaunchWritesTheCastleRegister) {
  TestSpellTable spells = default_vn2_test_spells();
  for (int level = 0; level < 3; ++level) {
    spells[kSpellCastle].levels[static_cast<size_t>(level)].amount = 7 + level;
    spells[kSpellCastle].levels[static_cast<size_t>(level)].mode = static_cast<uint8_t>(1 + level);
  }
  RivalConfigVn2 config = config_of({kSpellCastle});
  config.starting_spell_levels[kSpellCastle] = 2;
  RivalWorld f(config, 200 * 256, 200 * 256, spells);
  f.w.ghost_option = 1;
  const uint16_t castle = f.castle_at(f.e, kRivalAt, kRivalAt, 60000);
  std::optional<uint16_t> ball;
  for (int tick = 0; tick < 100 && !ball; ++tick) {
    f.tick();
    for (size_t i = 1; i < f.w.g.ent.size(); ++i)
      if (f.w.g.ent[i].class64 == kClassShot && f.w.g.ent[i].model65 == 10) ball = static_cast<uint16_t>(i);
  }
  ASSERT_TRUE(ball) << "the rival upgrades its castle";
  EXPECT_EQ(f.w.g.ent[*ball].f146, castle);
  EXPECT_EQ(f.w.g.ent[*ball].f69, 43);
  ASSERT_EQ(f.w.g.vn2_castle_research.size(), 1u);
  const CastleLadderRegister& reg = f.w.g.vn2_castle_research[0];
  EXPECT_EQ(reg.owner, f.e);
  EXPECT_EQ(reg.value, (std::array<uint8_t, 7>{0, 9, 0, 0, 0, 0, 0}));
  EXPECT_EQ(reg.kind, (std::array<uint8_t, 7>{0, 3, 0, 0, 0, 0, 0}));
}

namespace {

// A rival locked on the seat 3000 east of it fights it with FIREBALL from its castle, which holds
// `castle_mana`; each FIREBALL level costs the castle 500.
struct CostlyFireball {
  RivalWorld f;
  explicit CostlyFireball(int32_t castle_mana)
      : f(config_of({kSpellFireball}), static_cast<uint16_t>(kRivalAt + 3000), kRivalAt, costly_spells()) {
    f.castle_at(f.e, kRivalAt, kRivalAt, castle_mana);
    f.r().hate_lock[0] = 1;
  }
  static TestSpellTable costly_spells() {
    TestSpellTable spells = default_vn2_test_spells();
    for (auto& level : spells[kSpellFireball].levels) level.castle_cost = 500;
    return spells;
  }
};

}  // namespace

// A spell with a castle cost fires from the token's slot only while the rival's castle holds that
// much mana. The fireball leaves from the wizard with its speed added (the sum kept to 384..8192)
// toward the point 16384 ahead along its heading, lowered by its pitch.
TEST(SimVn2RivalPaths, CastleCostNeedsTheCastlesManaAndTheShotLeavesAlongTheHeading) {
  for (const int32_t mana : {1000, 100}) {
    SCOPED_TRACE(mana);
    CostlyFireball c(mana);
    RivalWorld& f = c.f;
    std::optional<uint16_t> shot;
    for (int tick = 0; tick < 60 && !shot; ++tick) {
      f.tick();
      for (size_t i = 1; i < f.w.g.ent.size(); ++i) {
        const Entity& s = f.w.g.ent[i];
        if (s.class64 == kClassShot && s.model65 == 0 && s.id24 == f.e) shot = static_cast<uint16_t>(i);
      }
    }
    EXPECT_EQ(shot.has_value(), mana >= 500);
    if (!shot) continue;
    // Launched in this tick's walk: the wizard stands where it fired from.
    const Entity& s = f.w.g.ent[*shot];
    const Entity& wz = f.wz();
    EXPECT_EQ(s.f30, wz.f30);
    World fresh = make_vn2_test_world();
    const int32_t base = fresh.g.ent[*spawn_vn2_shot(fresh, 0, 0, 0, 0)].f126;  // the kind's own speed
    EXPECT_EQ(s.f126, std::clamp(base + std::max<int32_t>(wz.f126, 0), 384, 8192));
    const double pitch = wz.f32 * 3.14159265358979 / 1024.0;
    const double heading = wz.f30 * 3.14159265358979 / 1024.0;
    const double reach = 16384.0 * std::cos(pitch);
    EXPECT_NEAR(static_cast<int16_t>(static_cast<uint16_t>(s.dest_x - wz.x)), reach * std::sin(heading), 3.0);
    EXPECT_NEAR(static_cast<int16_t>(static_cast<uint16_t>(s.dest_y - wz.y)), -reach * std::cos(heading), 3.0);
    EXPECT_NEAR(s.site_z, wz.z + wz.f78 - 16384.0 * std::sin(pitch), 3.0);
  }
}

// ---- Mail ----

// A DUEL received from the seat ties the seat to the rival with a tether of the distance between
// them (kept to 1024..3072) and books the seat's DUEL experience; one from another rival's wizard
// ties that rival.
TEST(SimVn2RivalPaths, DuelMailTethersTheCaster) {
  for (const int distance : {500, 2000, 5000}) {
    SCOPED_TRACE(distance);
    RivalWorld f(config_of({}), static_cast<uint16_t>(kRivalAt + distance), kRivalAt);
    f.w.ghost_option = 1;
    f.r().grace = 0;
    ASSERT_TRUE(grant_spell_token(f.w, 0, kSpellDuel));
    post_mail(f.w, MailTarget::thing_at(f.e), 4, 2, kSeatId);
    f.tick();
    const std::array<uint8_t, 12>& row = f.w.spell_effect_rows[0];
    uint32_t on = 0, tether = 0;
    uint16_t partner = 0;
    std::memcpy(&on, row.data(), 4);
    std::memcpy(&tether, row.data() + 4, 4);
    std::memcpy(&partner, row.data() + 8, 2);
    EXPECT_EQ(on, 1u);
    const int16_t dz = static_cast<int16_t>(f.wz().z - (kGroundZ + 128));
    const auto expected = static_cast<uint32_t>(std::clamp(
        static_cast<int>(std::sqrt(double(distance) * distance + double(dz) * dz)), 1024, 3072));
    EXPECT_NEAR(tether, expected, 1.0);
    EXPECT_EQ(partner, f.e);
    EXPECT_EQ(row[10], 2);
    EXPECT_EQ(f.w.vn2_book.books[0].earned_xp[kSpellDuel], 1);
  }
  RivalWorld f(config_of({}), 200 * 256, 200 * 256);
  f.w.ghost_option = 1;
  f.r().grace = 0;
  const size_t other = spawn_test_vn2_rival(f.w, 2, kRivalCell + 8, kRivalCell);
  post_mail(f.w, MailTarget::thing_at(f.e), 4, 7, f.w.vn2_rivals[other].wizard);
  f.tick();
  const RivalVn2& o = f.w.vn2_rivals[other];
  EXPECT_EQ(o.duel_on, 1u);
  EXPECT_EQ(o.duel_partner, f.e);
  EXPECT_EQ(o.duel_level, 2) << "the level is capped at 2";
  EXPECT_NEAR(o.duel_tether, 2048, 2.0);
}

// STEAL MANA of a level whose mode is 0 takes the level's amount from the rival's purse for the
// thief; mode 2 moves that share of the rival's castle mana in balls to the thief's castle, and the
// purse keeps what it had.
TEST(SimVn2RivalPaths, StealManaMailPaysTheThief) {
  struct Case {
    uint8_t mode;
    int32_t purse_taken, seat_gain, castle_taken, ball;
  };
  const Case cases[] = {{0, 30, 30, 0, 0}, {2, 0, 0, 300, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.mode});
    TestSpellTable spells = default_vn2_test_spells();
    for (auto& level : spells[kSpellStealMana].levels) {
      level.amount = 30;
      level.mode = c.mode;
    }
    const auto run = [&](bool mailed) {
      auto f = std::make_unique<RivalWorld>(config_of({}), static_cast<uint16_t>(kRivalAt + 3000), kRivalAt, spells);
      f->w.ghost_option = 1;
      f->r().grace = 0;
      f->castle_at(f->e, static_cast<uint16_t>(kRivalAt - 20000), kRivalAt, 1000);
      f->castle_at(kSeatId, static_cast<uint16_t>(kRivalAt + 20000), kRivalAt, 0);
      f->w.player[0].mana = 500;
      if (mailed) post_mail(f->w, MailTarget::thing_at(f->e), 3, 1, kSeatId);
      f->tick();
      return f;
    };
    const auto plain = run(false), stolen = run(true);
    EXPECT_EQ(plain->r().purse - stolen->r().purse, c.purse_taken);
    EXPECT_EQ(stolen->w.player[0].mana - plain->w.player[0].mana, c.seat_gain);
    const auto castle_mana = [&](const RivalWorld& f) { return f.w.g.ent[*vn2_rival_castle(f.w, f.e)].f140; };
    EXPECT_EQ(castle_mana(*plain) - castle_mana(*stolen), c.castle_taken);
    int32_t balls = 0;
    for (const Entity& b : stolen->w.g.ent)
      if (b.class64 == kClassEffect && b.model65 == 39 && b.f144 == kSeatId) balls += b.f140;
    EXPECT_EQ(balls, c.ball);
  }
}

namespace {

// A rival holding SHIELD at the level whose mode is `mode`, facing a still volcano shot 900 east
// of it that aims at it: its threat scan casts the shield in the first tick.
struct Shielded {
  RivalWorld f;
  explicit Shielded(uint8_t mode) : f(config_of({kSpellShield}), 200 * 256, 200 * 256, spells_of(mode)) {
    f.w.ghost_option = 1;
    const uint16_t shot = *spawn_vn2_shot(f.w, 4, static_cast<uint16_t>(kRivalAt + 900), kRivalAt, f.wz().z);
    Entity& s = f.w.g.ent[shot];
    s.f146 = f.e;
    s.f126 = s.f128 = 0;
    s.act_life = 1000;
    f.r().grace = 0;
    f.tick();
  }
  static TestSpellTable spells_of(uint8_t mode) {
    TestSpellTable spells = default_vn2_test_spells();
    for (auto& level : spells[kSpellShield].levels) level.mode = mode;
    return spells;
  }
  // One tick with a hit of `amount` from a creature 2000 west, which should cost `lost` life and
  // `paid` mana from the purse before the tick's regeneration adds the rates the last tick booked.
  void hit(int32_t amount, int32_t lost, int32_t paid) {
    const uint16_t from = *place_test_vn2_mob(f.w, 3, 62, static_cast<uint16_t>(kRivalAt - 2000), kRivalAt, kGroundZ);
    f.w.g.ent[from].f70 = 29;  // a corpse
    f.w.g.ent[from].f63 = 1;
    const int32_t life = f.wz().act_life, life_rate = f.r().life_rate;
    const int32_t purse = f.wz().f140, mana_rate = f.r().mana_rate;  // the purse is read back from the wizard
    post_mail(f.w, MailTarget::thing_at(f.e), 0, amount, from);
    f.tick();
    EXPECT_EQ(f.wz().act_life, std::min<int32_t>(life - lost + life_rate, static_cast<int32_t>(f.wz().max_life)))
        << "life";
    EXPECT_EQ(f.r().purse, std::clamp(purse - paid + mana_rate, 0, f.r().max_purse)) << "purse";
  }
};

}  // namespace

// A shield of mode 0 turns every hit into a quarter, paid from the purse; one of mode 1 swallows
// the first hit whole and quarters the second, and after that hits land in full.
TEST(SimVn2RivalPaths, ShieldAbsorbsByItsMode) {
  struct Case {
    uint8_t mode;
    std::vector<std::pair<int32_t, int32_t>> hits;  // (life lost, purse paid) per hit of 400
  };
  const Case cases[] = {
      {0, {{100, 100}, {100, 100}, {100, 100}}},
      {1, {{0, 0}, {100, 100}, {400, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.mode});
    Shielded s(c.mode);
    ASSERT_GT(s.f.token(kSpellShield).f26, 0) << "the threat raised the shield";
    for (const auto& [lost, paid] : c.hits) s.hit(400, lost, paid);
  }
}

// A rival killed while its shield runs has the shield cut off: the token stops, the shield bits of
// the wizard are cleared. The quarter of the blow the shield took is paid from the purse, which
// may go below 0.
TEST(SimVn2RivalPaths, DeathCutsOffTheRunningShield) {
  Shielded s(0);
  ASSERT_GT(s.f.token(kSpellShield).f26, 0);
  ASSERT_NE(s.f.wz().flags & kEntShield, 0u);
  const int32_t life = s.f.wz().act_life, purse = s.f.wz().f140;
  post_mail(s.f.w, MailTarget::thing_at(s.f.e), 0, 80000, kSeatId);
  s.f.tick();
  EXPECT_EQ(s.f.wz().f70, 2) << "falling";
  EXPECT_EQ(s.f.wz().act_life, life - 20000);
  EXPECT_EQ(s.f.r().purse, purse - 20000);
  EXPECT_EQ(s.f.token(kSpellShield).f26, 0);
  EXPECT_EQ(s.f.wz().flags & (kEntShield | kEntVn2Shield), 0u);
  EXPECT_EQ(s.f.r().shield_state, 0);
}

// ---- Falling ----

namespace {

// A rival facing east killed by the seat in a cave, with the cells around it covered or not: how far
// its first falling tick moves it and its ceiling latch.
std::string first_fall_step(bool covered) {
  RivalWorld f(config_of({}), 200 * 256, 200 * 256, default_vn2_test_spells(), true);
  f.w.ghost_option = 1;
  f.r().grace = 0;
  if (covered)
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx)
        f.w.g.t.angle[static_cast<size_t>(((kRivalCell + dy) << 8) | (kRivalCell + dx))] |= kAngleCovered;
  f.wz().f30 = 512;
  post_mail(f.w, MailTarget::thing_at(f.e), 0, 20000, kSeatId);
  f.tick();
  EXPECT_EQ(f.wz().f70, 2);
  const uint16_t x = f.wz().x, y = f.wz().y;
  f.tick();
  return "dx=" + std::to_string(static_cast<int16_t>(static_cast<uint16_t>(f.wz().x - x))) +
         " dy=" + std::to_string(static_cast<int16_t>(static_cast<uint16_t>(f.wz().y - y))) +
         " latch=" + std::to_string(f.r().ceiling_latch);
}

}  // namespace

TEST(DISABLED_SimVn2RivalPathsChild, FallUnderACeiling) { child_report(first_fall_step(true)); }

// A falling wizard whose way the covered cave blocks and that stands under a covered cell is
// nudged 128 along its heading, and its ceiling latch is set; with RUV_NO_VN2_RIVAL_STUCK_NUDGE it
// stays. In the open it drifts on the momentum of the blow and the latch stays clear.
TEST(SimVn2RivalPaths, FallingWizardIsNudgedOutFromUnderACeiling) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2RivalPathsChild.FallUnderACeiling", {}).out, "dx=128 dy=0 latch=1\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2RivalPathsChild.FallUnderACeiling",
                           {{"RUV_NO_VN2_RIVAL_STUCK_NUDGE", "1"}})
                .out,
            "dx=0 dy=0 latch=0\n");
  const std::string open = first_fall_step(false);
  EXPECT_NE(open, "dx=128 dy=0 latch=1");
  EXPECT_NE(open, "dx=0 dy=0 latch=0");
  EXPECT_EQ(open.substr(open.size() - 7), "latch=0");
}

}  // namespace

}  // namespace vn2_rival_paths_test
