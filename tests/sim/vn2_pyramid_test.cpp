// The doomsday pyramid: its construction, turning, the sinking of a cell, the wear cap, the swallow
// range, the rebound's beam, and a run from its arrival to its volcano.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/session_world.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/pyramid.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_pyramid_test {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint16_t kAt = 128 * 256;
constexpr uint16_t kSeatId = 900;

struct PyramidWorld {
  World w;
  uint16_t p = 0;
  TickContext context;
  explicit PyramidWorld(uint64_t pool = 64) : w(make_vn2_test_world({.pool_slots = pool})) {
    w.level_flags[0] = 1;
    place_test_vn2_seat(w, 0, kSeatId, kAt, static_cast<uint16_t>(kAt - 20000), 640);
    p = *spawn_pyramid(w, kAt, kAt, 0);
  }
  Entity& e() { return w.g.ent[p]; }
  void tick() {
    tick_doomsday_thing(w, p, context);
    ++context.frame;
  }
};

TEST(SimVn2Pyramid, ConstructorSetsItsRecord) {
  World w = make_vn2_test_world();
  w.g.vn2_spawn_ord[10] = 7;
  const uint16_t p = *spawn_pyramid(w, kAt, kAt, 5000);
  const Entity& e = w.g.ent[p];
  EXPECT_EQ(e.class64, kClassCreature);
  EXPECT_EQ(e.model65, 10);
  EXPECT_EQ(e.f70, 80);
  EXPECT_EQ(e.act_life, 300000);
  EXPECT_EQ(e.f140, 150000);
  EXPECT_EQ(e.flags & 0x48800001u, 0x40800001u);
  EXPECT_EQ(e.type_row, 105);
  EXPECT_EQ(e.f63, 7);
  EXPECT_EQ(w.g.vn2_spawn_ord[10], 8);
  EXPECT_EQ(e.z, terrain_height_at(w.g.t.height, kAt, kAt));
  EXPECT_EQ(e.type86, 341);
  EXPECT_EQ(e.f78, 512);
  EXPECT_EQ(e.f84, 1280);
}

// Snaps beside the seat's heading within three sectors, else turns by at most f46 toward the
// mode's target; a difference of exactly 1024 keeps its sign.
TEST(SimVn2Pyramid, TurnTable) {
  struct Case {
    const char* name;
    uint16_t f30;
    uint16_t seat_heading;
    uint8_t f69;
    int16_t f46;
    uint16_t f34;
    uint32_t frame;
    uint16_t want;
    uint8_t want_f69;
  };
  const Case cases[] = {
      {"snap ahead", 100, 0, 1, 40, 0, 0, 384, 1},
      {"snap behind", 1900, 0, 1, 40, 0, 0, 1536, 1},
      {"hold short", 1000, 0, 1, 40, 990, 0, 990, 1},
      {"hold down", 1000, 0, 1, 40, 900, 0, 960, 1},
      {"hold up", 1000, 0, 1, 40, 1100, 0, 1040, 1},
      {"keep", 1000, 0, 3, 40, 5, 0, 1000, 3},
      {"track the seat", 1000, 0, 0, 40, 5, 0, 960, 0},
      {"flank, even frame", 1000, 0, 2, 40, 5, 0, 1040, 1},
      {"flank, odd frame", 1000, 0, 2, 40, 5, 1, 960, 1},
      {"tie up", 1000, 0, 1, 40, 2024, 0, 1040, 1},
      {"tie down", 1500, 0, 1, 40, 476, 0, 1460, 1},
  };
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeatId, kAt, static_cast<uint16_t>(kAt - 4000), 0);  // due -y of the pyramid
    w.g.seat_view[0].heading = c.seat_heading;
    const uint16_t p = *spawn_pyramid(w, kAt, kAt, 0);
    Entity& e = w.g.ent[p];
    e.f30 = c.f30;
    e.f69 = c.f69;
    e.f46 = c.f46;
    e.f34 = c.f34;
    TickContext context;
    context.frame = c.frame;
    pyramid_face_target(w, p, context);
    EXPECT_EQ(e.f30, c.want) << c.name;
    EXPECT_EQ(e.f69, c.want_f69) << c.name;
  }
  // Below life 10 it only stands on the ground.
  World w = make_vn2_test_world();
  const uint16_t p = *spawn_pyramid(w, kAt, kAt, 0);
  w.g.ent[p].act_life = 9;
  w.g.ent[p].f30 = 100;
  w.g.ent[p].z = 9999;
  pyramid_face_target(w, p, TickContext{});
  EXPECT_EQ(w.g.ent[p].f30, 100);
  EXPECT_EQ(w.g.ent[p].z, terrain_height_at(w.g.t.height, kAt, kAt));
}

TEST(SimVn2Pyramid, SinkTable) {
  struct Case {
    uint8_t height;
    uint8_t neighbour_type;  // of the cell to the east
    uint8_t want_height;
    uint8_t want_type;
  };
  const Case cases[] = {{230, 2, 200, 1}, {201, 2, 200, 1}, {100, 0, 99, 1}, {1, 0, 0, 0},
                        {1, 3, 0, 4},     {1, 5, 0, 4},     {1, 4, 0, 0},    {0, 0, 0, 0}};
  for (const Case& c : cases) {
    World w = make_vn2_test_world({.cave = true});
    const uint8_t col = 60, row = 60;
    w.g.t.height[cell_at(col, row)] = c.height;
    w.g.t.angle[cell_at(col, row)] = 0x04 | 0x08;  // type 4, covered
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (dx != 0 || dy != 0) w.g.t.angle[cell_at(col + dx, row + dy)] = 0;
    w.g.t.angle[cell_at(col + 1, row)] = c.neighbour_type;
    w.g.t.ceiling[cell_at(col, row)] = 255;
    w.g.t.ceiling[cell_at(col, row + 1)] = 40;
    sink_cell_for_pyramid(w, col, row);
    EXPECT_EQ(w.g.t.height[cell_at(col, row)], c.want_height) << int(c.height) << "/" << int(c.neighbour_type);
    EXPECT_EQ(w.g.t.angle[cell_at(col, row)] & 0x07, c.want_type) << int(c.height) << "/" << int(c.neighbour_type);
    EXPECT_EQ(w.g.t.ceiling[cell_at(col, row)], 255);
  }
  World w = make_vn2_test_world({.cave = true});
  w.g.t.ceiling[cell_at(70, 70)] = 40;
  sink_cell_for_pyramid(w, 70, 70);
  EXPECT_EQ(w.g.t.ceiling[cell_at(70, 70)], 41);
}

// The wear takes at most 300 a tick and never below 8.
TEST(SimVn2Pyramid, WearIsCappedAndNeverKills) {
  struct Case {
    int32_t life;
    int32_t hit;
    int32_t want;
  };
  for (const Case c : {Case{300000, 1000, 299700}, Case{12, 5, 8}, Case{5000, 0, 4999}, Case{5000, 40, 4960}}) {
    PyramidWorld k;
    k.e().f71 = 3;
    k.e().f26 = 100;
    k.e().flags &= ~1u;  // awake
    k.e().act_life = c.life;
    k.e().mail0 = MailSlot{c.hit, 77, 0};
    k.tick();
    EXPECT_EQ(k.e().act_life, c.want) << c.life << " " << c.hit;
    EXPECT_EQ(k.e().f40, 77);
  }
  // Asleep (flags bit 0) or still rising: no wear.
  for (const uint8_t sub : {uint8_t{1}, uint8_t{3}}) {
    PyramidWorld k;
    k.e().f71 = sub;
    k.e().f44 = kDoomWaiting;
    k.e().f26 = 100;
    k.e().mail0 = MailSlot{500, 77, 0};
    k.tick();
    EXPECT_EQ(k.e().act_life, 300000) << int(sub);
  }
}

// A kind-2 shot at 3072 is swallowed with a puff of the pyramid's owner; at 3073 it is not.
TEST(SimVn2Pyramid, SwallowRange) {
  for (const uint16_t gap : {uint16_t{3072}, uint16_t{3073}}) {
    PyramidWorld k;
    k.e().f71 = 3;
    k.e().f26 = 100;
    k.e().id24 = 444;
    const uint16_t shot = *spawn_test_thing(k.w, kClassShot, 2, static_cast<uint16_t>(kAt + gap), kAt);
    k.tick();
    const bool swallowed = (k.w.g.ent[shot].flags & kEntHidden) != 0;
    EXPECT_EQ(swallowed, gap == 3072);
    EXPECT_EQ((k.e().f44 & kDoomSwallowed) != 0, gap == 3072);
    size_t puffs = 0;
    for (const Entity& e : k.w.g.ent)
      if (e.class64 == kClassEffect && e.model65 == 0 && e.id24 == 444) ++puffs;
    EXPECT_EQ(puffs, gap == 3072 ? 1u : 0u);
  }
}

// With the seat's REBOUND token running, every salvo choice is the beam.
TEST(SimVn2Pyramid, ReboundForcesTheBeam) {
  PyramidWorld k;
  const uint16_t token = *spawn_test_thing(k.w, kClassVn2Token, 8, 0, 0);
  k.w.g.ent[token].f26 = 50;
  k.w.vn2_book.books[0].tokens[8] = token;
  k.e().flags &= ~1u;
  for (int round = 0; round < 3; ++round) {
    k.e().f71 = 8;
    k.tick();
    EXPECT_EQ(k.e().f68, 7);
    EXPECT_EQ(k.e().f71, 9);
  }
}

// ---- In the world tick ----

namespace {

// A doomsday level's pyramid at the centre of the map, the seat 20000 north of it, ticked by the
// world tick.
struct DoomWorld {
  World w = make_vn2_test_world({.pool_slots = 100});
  SeatPose pose;
  uint16_t p = 0;
  DoomWorld() {
    w.level_flags[0] = 1;
    pose.x = kAt;
    pose.y = static_cast<uint16_t>(kAt - 20000);
    pose.z = 640;
    place_test_vn2_seat(w, 0, kSeatId, pose.x, pose.y, pose.z);
    p = *spawn_pyramid(w, kAt, kAt, 0);
    e().id24 = 444;
  }
  Entity& e() { return w.g.ent[p]; }
  void tick() { ruv::test::tick_test_world(w, pose); }
  size_t sounds(uint8_t id) const {
    size_t n = 0;
    for (const SoundRequest& r : w.g.sounds) n += r.sound == id ? 1 : 0;
    return n;
  }
};

}  // namespace

// A castle ball is swallowed by a box test instead of the distance: while seat 0 has a castle,
// any castle ball is swallowed when the pyramid stands within the castle's half size and 5120 of
// it; without a castle, a ball within 10240 of the pyramid. The swallow also stops the first seat's
// CASTLE cast.
TEST(SimVn2Pyramid, CastleBallSwallowInTheWorldTick) {
  struct Case {
    const char* what;
    std::optional<int> castle_dx;  // the seat's castle, east of the pyramid
    int ball_dx;                   // the ball, west of the pyramid
    bool swallowed;
  };
  const Case cases[] = {
      {"castle beside the pyramid, ball far", 5700, 30000, true},
      {"castle out of the box", 5800, 1000, false},
      {"no castle, ball near", std::nullopt, 10240, true},
      {"no castle, ball far", std::nullopt, 10300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoomWorld k;
    k.e().f71 = 3;
    k.e().f26 = 100;
    const uint16_t token = *spawn_test_thing(k.w, kClassVn2Token, 2, 0, 0);
    k.w.g.ent[token].f26 = 12;  // a CASTLE cast running
    k.w.vn2_book.books[0].tokens[2] = token;
    if (c.castle_dx) {
      const uint16_t castle = *spawn_test_thing(k.w, kClassWizard, 2, static_cast<uint16_t>(kAt + *c.castle_dx), kAt, 640);
      Entity& ce = k.w.g.ent[castle];
      ce.id24 = kSeatId;
      ce.f70 = 4;
      ce.f26 = 1;
      ce.f136 = 100000;
      ce.f80 = ce.f82 = 600;
      ce.max_life = ce.act_life = 40000;
    }
    const uint16_t ball = *spawn_vn2_shot(k.w, 10, static_cast<uint16_t>(kAt - c.ball_dx), kAt, 640);
    k.w.g.ent[ball].id24 = kSeatId;
    k.w.g.ent[ball].f126 = k.w.g.ent[ball].f128 = 0;  // it stays where it is this tick
    k.tick();
    EXPECT_EQ((k.w.g.ent[ball].flags & kEntHidden) != 0, c.swallowed);
    EXPECT_EQ(k.w.g.ent[token].f26 == 0, c.swallowed);
    size_t puffs = 0;
    for (const Entity& e : k.w.g.ent)
      if (e.class64 == kClassEffect && e.model65 == 0 && e.id24 == 444) ++puffs;
    EXPECT_EQ(puffs, c.swallowed ? 1u : 0u);
  }
}

// The summons: weapons 3 to 6 throw a creature of the table 1792 beyond the muzzle (640 ahead) along
// the angle of the shot (heading + shots left x angle step), bound to the pyramid (control 17) with
// a lease of 250 and aimed at the first seat, counted, and with its sound; weapon 7 writes the
// one-shot beam record. The thrown creature takes its own first step later in the same walk.
TEST(SimVn2Pyramid, SummonsAndTheBeamInTheWorldTick) {
  struct Case {
    uint8_t weapon, model, state, sound;
  };
  const Case cases[] = {{3, 0, 7, 8}, {4, 21, 175, 42}, {5, 25, 207, 37}, {6, 19, 159, 44}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.weapon});
    DoomWorld k;
    k.e().f71 = 9;
    k.e().f68 = c.weapon;
    k.e().f38 = 3;
    k.e().f26 = 8;
    k.e().f50 = 682;
    k.e().f30 = 0;  // facing the seat
    const uint32_t counted = k.w.g.stats.creature_total;
    k.tick();
    const Entity& pyr = k.e();
    std::optional<uint16_t> made;  // the first creature made (a model 0 body is followed by its tail)
    for (size_t i = 1; i < k.w.g.ent.size() && !made; ++i)
      if (k.w.g.ent[i].class64 == kClassCreature && k.w.g.ent[i].model65 == c.model && i != k.p) made = static_cast<uint16_t>(i);
    ASSERT_TRUE(made);
    const Entity& m = k.w.g.ent[*made];
    EXPECT_EQ(k.w.g.stats.creature_total, counted + 1);
    EXPECT_EQ(m.f146, kSeatId);
    EXPECT_EQ(m.id24, 444);
    EXPECT_EQ(m.site_z, 17);
    EXPECT_EQ(m.f70, c.state);
    EXPECT_GE(m.f2e, 249) << "the lease of 250, less the thrown creature's own step";
    // Two shots are left after this one: the angle is 2 x 682.
    const double angle = 2 * 682 * 3.14159265358979 / 1024.0;
    const double sx = kAt + 1792 * std::sin(angle), sy = kAt - 640 - 1792 * std::cos(angle);
    EXPECT_LT(std::hypot(m.x - sx, m.y - sy), 400.0) << m.x << "," << m.y;
    EXPECT_EQ(pyr.f38, 2);
    EXPECT_EQ(k.sounds(c.sound), 1u);
  }
  DoomWorld k;
  k.e().f71 = 9;
  k.e().f68 = 7;
  k.e().f38 = 24;
  k.e().f26 = 32;
  k.e().f44 |= kDoomChosen;
  k.tick();
  EXPECT_EQ(k.w.doom_beam_oneshot, (DoomBeamRecord{0, 944, 1})) << "the seat lies due north";
  EXPECT_EQ(k.sounds(19), 1u);
  EXPECT_EQ(k.e().f44 & kDoomChosen, 0);
  k.tick();
  EXPECT_EQ(k.w.doom_beam_oneshot.width, 864);
}

// From its arrival the pyramid sinks its ring, waits for the seat, counts down to 1200, cycles its
// salvos, and worn down dies into a volcano.
TEST(SimVn2Pyramid, RunFromArrivalToVolcano) {
  PyramidWorld k(3000);
  k.tick();
  EXPECT_EQ(k.e().f71, 1);
  EXPECT_EQ(k.w.doomsday_counter, 60);
  int guard = 0;
  while ((k.e().f44 & kDoomRing) != 0 && guard++ < 2000) k.tick();
  EXPECT_EQ(k.w.doom_ring_done, 1);
  EXPECT_EQ(k.w.g.t.height[cell_at(128, 128)], 0);
  ASSERT_NE(k.e().f44 & kDoomSinking, 0);
  for (int i = 0; i < 71; ++i) k.tick();
  EXPECT_EQ(k.w.doom_sink_done, 1);
  EXPECT_NE(k.e().f44 & kDoomWaiting, 0);
  EXPECT_EQ(k.e().flags & 1u, 0u);
  for (int i = 0; i < 20; ++i) k.tick();
  EXPECT_NE(k.e().f44 & kDoomWaiting, 0);  // the seat is far away
  place_test_vn2_seat(k.w, 0, kSeatId, kAt, static_cast<uint16_t>(kAt - 2000), 640);
  guard = 0;
  while (k.e().f71 == 1 && guard++ < 200) k.tick();
  EXPECT_EQ(k.w.doomsday_counter, 1200);
  EXPECT_EQ(k.e().f71, 4);  // the flame ring proceeds to the pose
  int fired = 0;
  for (int i = 0; i < 600; ++i) {
    k.tick();
    if (k.e().f71 == 9) ++fired;
  }
  EXPECT_GT(fired, 0);
  k.e().act_life = 9;
  k.e().f71 = 3;
  guard = 0;
  while ((k.e().flags & kEntHidden) == 0 && guard++ < 400) k.tick();
  EXPECT_NE(k.e().flags & kEntHidden, 0u);
  EXPECT_EQ(k.w.volcano_flag, 1);
  size_t volcanoes = 0;
  for (const Entity& e : k.w.g.ent)
    if (e.class64 == kClassEffect && e.model65 == 9 && e.act_life == 32 && e.max_life == 11) ++volcanoes;
  EXPECT_EQ(volcanoes, 1u);
}

namespace {

// The salvo the pyramid chooses in the world tick, from the choice state with its random word
// `seed`, beside 11 model 0 and 5 model 25 creatures and two doomsday-bound creatures whose lease
// has run out (they finish in the walk, before the pyramid's step): of models 0 and 25 when
// `counted_models`, else of model 2.
uint8_t salvo_beside_the_crowd(uint16_t seed, bool counted_models) {
  World w = make_vn2_test_world({.pool_slots = 64});
  w.level_flags[0] = 1;
  place_test_vn2_seat(w, 0, kSeatId, kAt, static_cast<uint16_t>(kAt - 20000), 640);
  for (int k = 0; k < 2; ++k) {
    const uint8_t ended = counted_models ? static_cast<uint8_t>(25 * k) : 2;
    const uint16_t b = *place_test_vn2_mob(w, ended, 60, static_cast<uint16_t>(kAt + 6000 + 600 * k), kAt, 640);
    Entity& e = w.g.ent[b];
    e.f70 = static_cast<uint8_t>(ended * 8 + 7);
    e.site_z = 16;  // bound to the pyramid
    e.f2e = 0;      // its lease has run out
  }
  for (int k = 0; k < 16; ++k)
    place_test_vn2_mob(w, k < 11 ? 0 : 25, 60, static_cast<uint16_t>(kAt - 6000 - 400 * k), kAt, 640);
  const uint16_t p = *spawn_pyramid(w, kAt, kAt, 0);
  w.g.ent[p].f71 = 8;
  w.g.ent[p].rand = seed;
  SeatPose pose;
  pose.x = kAt;
  pose.y = static_cast<uint16_t>(kAt - 20000);
  pose.z = 640;
  SeatTickEntry entry;
  entry.drive.pose = &pose;
  world_tick(w, std::span<SeatTickEntry>(&entry, 1));
  return w.g.ent[p].f68;
}

}  // namespace

TEST(DISABLED_SimVn2PyramidChild, CrowdCountsLeaveOutTheFinished) {
  size_t differ = 0, crowd = 0, raiders = 0;
  for (uint16_t seed = 1; seed <= 300; ++seed) {
    const uint8_t beside_finished = salvo_beside_the_crowd(seed, true);
    const uint8_t beside_others = salvo_beside_the_crowd(seed, false);
    differ += beside_finished != beside_others ? 1 : 0;
    crowd += beside_others == 4 ? 1 : 0;
    raiders += beside_others == 5 ? 1 : 0;
  }
  child_report("differ " + std::to_string(differ) + (crowd > 0 ? " crowd" : "") + (raiders > 0 ? " raiders" : ""));
}

// With the creature lists replaced by pool counts, a creature that finished earlier in the tick is
// counted no more than one of another model: the crowd (model 0, at most 11) and raider (model 25,
// at most 5) salvos come as often beside finished creatures of those models as beside others.
TEST(SimVn2Pyramid, PoolCountsLeaveOutFinishedCreatures) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2PyramidChild.CrowdCountsLeaveOutTheFinished",
                           {{"RUV_NO_VN2_MOB_CHAIN_PREDICATE", "1"}})
                .out,
            "differ 0 crowd raiders\n");
}

// The machine in the world tick with the seat 2000 north of the pyramid. Its sprites set its timers
// over what the sub-state wrote: opening (sprite 343) lasts 5 ticks, not the 16 it writes, and
// closing (344) 15. The first salvo that fires shots hands its lock on the seat to its first shot
// and then releases it (f146 0, the lock the later shots take) and raises the seat's alert timer
// to 100 (99 after the tick's own countdown). Worn down by a blast on every tick, it dies: the last
// phase before its volcano (sprite 345) lasts 20 ticks, not the 32 it writes.
TEST(SimVn2Pyramid, SpriteTimersAndTheReleaseInTheWorldTick) {
  DoomWorld k;
  k.pose.y = static_cast<uint16_t>(kAt - 2000);
  place_test_vn2_seat(k.w, 0, kSeatId, k.pose.x, k.pose.y, k.pose.z);
  std::vector<std::pair<uint8_t, int>> runs;  // sub-state and its ticks
  const auto step = [&] {
    k.tick();
    if (runs.empty() || runs.back().first != k.e().f71) runs.emplace_back(k.e().f71, 0);
    ++runs.back().second;
  };
  std::optional<uint16_t> first_shot;
  for (int t = 0; t < 1000 && !first_shot; ++t) {
    const uint16_t lock = k.e().f146;
    step();
    for (size_t i = 1; i < k.w.g.ent.size() && !first_shot; ++i)
      if (k.w.g.ent[i].class64 == kClassShot) first_shot = static_cast<uint16_t>(i);
    if (first_shot) {
      EXPECT_EQ(lock, kSeatId) << "locked on the seat since its arrival";
      EXPECT_EQ(k.w.g.ent[*first_shot].f146, kSeatId);
      EXPECT_EQ(k.e().f146, 0) << "released";
      EXPECT_EQ(k.w.g.player_danger[0], 99);
    }
  }
  ASSERT_TRUE(first_shot);
  // Wear it down: a blast a tick on it until it dies.
  for (int t = 0; t < 3000 && k.e().f71 < 15 && k.e().class64 == kClassCreature; ++t) {
    if (k.e().f71 < 12) {
      const uint16_t blast = *spawn_blast(k.w, k.e().x, k.e().y, k.e().z);
      k.w.g.ent[blast].f140 = 100000;
      k.w.g.ent[blast].id24 = kSeatId;
    }
    step();
  }
  ASSERT_EQ(k.e().f71, 15) << "dying into its volcano";
  std::vector<int> opening, closing, ending;
  for (const auto& [sub, ticks] : runs) {
    if (sub == 7) opening.push_back(ticks);
    if (sub == 11) closing.push_back(ticks);
    if (sub == 14) ending.push_back(ticks);
  }
  ASSERT_GE(opening.size(), 2u);
  ASSERT_GE(closing.size(), 2u);
  for (const int ticks : opening) EXPECT_EQ(ticks, 5);
  for (const int ticks : closing) EXPECT_EQ(ticks, 15);
  EXPECT_EQ(ending, std::vector<int>{20});
}

}  // namespace vn2_pyramid_test
