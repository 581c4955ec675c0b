/*
 * Checks the teleport pads of both games: a pad sends a wizard who stands inside its box and faces
 * it to the pad's destination. The tests build a small world, place pads with add_pad and tick
 * them by hand with the pose from seat_at. A sent seat shows up in pending_teleport and warp_row,
 * while a first-game rival's entity is moved at once; the pad keeps the destination height in
 * site_z. This state stays in the world between ticks, so the order in which two pads are ticked
 * matters. The last test reaches the pads through world_tick_core instead of calling their step
 * directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/teleport_pads.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/tick.hpp"
#include "support/sim_world.hpp"

namespace teleport_pads_test {

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::make_test_world;
using ruv::test::spawn_test_thing;

// A pad at (x, y) on the ground sending to (dx, dy), with a box of 50 each way.
uint16_t add_pad(World& w, uint16_t x, uint16_t y, uint16_t dx, uint16_t dy, uint8_t type_row = 0) {
  // Starting on the terrain keeps the height test independent of the pad settling during its first
  // tick.
  const auto ground = static_cast<int16_t>(terrain_height_at(w.g.t.height, x, y));
  const uint16_t pad = *spawn_test_thing(w, kClassEffect, 0, x, y, ground);
  Entity& e = w.g.ent[pad];
  e.f70 = 36;
  e.f80 = e.f82 = e.f84 = 50;
  e.dest_x = dx;
  e.dest_y = dy;
  e.type_row = type_row;
  return pad;
}

// Input for one seat; the seat number must go into both the entry and its context. The pads test
// this pose, so a seat can be sent even in a world without a vaskel.
std::vector<TickInput> seat_at(uint16_t x, uint16_t y, int16_t z, uint16_t yaw, uint8_t seat = 0) {
  std::vector<TickInput> in(1);
  in[0].seat = seat;
  in[0].context.seat = seat;
  in[0].pose = TickPose{x, y, z, yaw, 0, 0};
  return in;
}

// State 1 marks a teleport that is waiting in pending_teleport.
bool sent(const World& w, uint8_t seat = 0) { return w.pending_teleport[seat].state == 1; }

// Headings run 0 to 2047 and wrap, and a pad sends at less than 170 off its direction. Heading
// 1879 is 2048 - 1879 = 169 off and passes; 1878 is 170 off and fails, although both are
// numerically far from 0.
TEST(SimTeleportPads, SentOnlyWhileFacingThePadTheShorterWayRound) {
  // The wizard stands 60 south of the pad: the pad lies at heading 0.
  const std::pair<uint16_t, bool> cases[] = {{0, true}, {169, true}, {170, false}, {1879, true}, {1878, false}, {1024, false}};
  for (const GameId game : {GameId::vn1, GameId::vn2}) {
    for (const auto& [yaw, expected] : cases) {
      // A new world for each heading, so that a send from one case cannot satisfy the next.
      World w = make_test_world({.game = game});
      const uint16_t pad = add_pad(w, 10000, 10000, 30000, 40000);
      auto in = seat_at(10000, 10060, 0, yaw);
      tick_teleport_pad(w, pad, in);
      EXPECT_EQ(sent(w), expected) << to_string(game) << " yaw " << yaw;
      if (!expected) continue;
      // Destinations are stored in units of 256. The division by a power of two is exact in a
      // float (30000 / 256 = 117.1875), so comparing for equality works.
      EXPECT_EQ(w.pending_teleport[0], (PendingTeleport{30000 / 256.0f, 40000 / 256.0f, 1, 0.0f}));
      EXPECT_EQ(w.warp_row[0], (OptPair16{1, pad, 0}));
      EXPECT_EQ(w.g.ent[pad].site_z, 0);
    }
  }
  EXPECT_TRUE(faces_point(0, 0, 512, 100, 0));    // due +x
  EXPECT_FALSE(faces_point(0, 0, 512, 0, 100));   // +y is heading 1024
}

TEST(SimTeleportPads, BoxTestMarginsByGame) {
  // 50 + 119 in the first game, 50 + 121 in the second: a wizard 170 east of the pad.
  for (const GameId game : {GameId::vn1, GameId::vn2}) {
    World w = make_test_world({.game = game});
    const uint16_t pad = add_pad(w, 10000, 10000, 30000, 40000);
    // The seat has the smaller x, so heading 512 (+x) faces the pad. Its distance of 170 falls
    // between the sums 169 and 171, which is why only the second game sends.
    auto in = seat_at(10000 - 170, 10000, 0, 512);
    tick_teleport_pad(w, pad, in);
    EXPECT_EQ(sent(w), game == GameId::vn2) << to_string(game);
    // Height: |pad z + f78 - z - 100| < f84 + 100.
    World h = make_test_world({.game = game});
    const uint16_t pad2 = add_pad(h, 10000, 10000, 30000, 40000);
    // With pad z and f78 at 0, z = -250 gives |250 - 100| = 150, which is not below 50 + 100. One
    // unit higher gives 149 and passes.
    auto high = seat_at(10000, 10060, -250, 0);
    tick_teleport_pad(h, pad2, high);
    EXPECT_FALSE(sent(h));
    auto fits = seat_at(10000, 10060, -249, 0);
    tick_teleport_pad(h, pad2, fits);
    EXPECT_TRUE(sent(h));
  }
}

TEST(SimTeleportPads, FirstGamePadsChainWhileTheVaskelIsStillAhead) {
  World w = make_test_world({.game = GameId::vn1});
  const uint16_t a = add_pad(w, 10000, 10000, 30000, 30000);
  // B stands exactly on A's destination, so a seat already moved by A is inside B's box.
  const uint16_t b = add_pad(w, 30000, 30000, 50000, 52000);
  auto in = seat_at(10000, 10060, 0, 0);
  tick_teleport_pad(w, a, in);
  tick_teleport_pad(w, b, in);  // the seat is tested where A sends it
  EXPECT_EQ(w.pending_teleport[0], (PendingTeleport{50000 / 256.0f, 52000 / 256.0f, 1, 0.0f}));
  EXPECT_EQ(w.warp_row[0], (OptPair16{1, b, 0}));

  // A seat whose vaskel the walk has already stepped (its slot below B's, no later warp) stays
  // where A sends it; so does a second-game seat.
  World v = make_test_world({.game = GameId::vn1, .pool_slots = 10});
  // The vaskel has to take slot 1, the lowest one in use, so that both pads made after it lie in
  // higher slots.
  ASSERT_EQ(add_test_vaskel(v, 0, 20000, 20000), 1);
  const uint16_t a2 = add_pad(v, 10000, 10000, 30000, 30000);
  const uint16_t b2 = add_pad(v, 30000, 30000, 50000, 52000);
  v.warp_row[0] = OptPair16{0, 0, 0};
  tick_teleport_pad(v, a2, in);
  // A's tick has just recorded its own slot here. Clearing it removes the later warp, and B then
  // leaves the seat at A's destination.
  v.warp_row[0] = OptPair16{};  // sent by an earlier slot than the vaskel
  tick_teleport_pad(v, b2, in);
  EXPECT_EQ(v.pending_teleport[0].x, 30000 / 256.0f);
  World s = make_test_world({.game = GameId::vn2});
  const uint16_t a3 = add_pad(s, 10000, 10000, 30000, 30000);
  const uint16_t b3 = add_pad(s, 30000, 30000, 50000, 52000);
  tick_teleport_pad(s, a3, in);
  tick_teleport_pad(s, b3, in);
  EXPECT_EQ(s.pending_teleport[0].x, 30000 / 256.0f);
}

TEST(SimTeleportPads, TriggerOffBlocksSeatsButNotFirstGameRivals) {
  World w = make_test_world({.game = GameId::vn1});
  // The seat below stands in the box and faces the pad, so this switch alone keeps it from being
  // sent.
  w.trigger_off = 1;
  const uint16_t pad = add_pad(w, 10000, 10000, 30000, 40000, 9);
  const uint16_t wiz = *spawn_test_thing(w, kClassWizard, 1, 10000, 10040, 0);
  w.g.ent[wiz].f80 = w.g.ent[wiz].f82 = w.g.ent[wiz].f84 = 20;
  w.g.ent[wiz].f30 = 0;  // facing the pad
  RivalVn1 rival;
  rival.wizard = wiz;
  w.rivals.push_back(rival);
  auto in = seat_at(10000, 10060, 0, 0);
  tick_teleport_pad(w, pad, in);
  EXPECT_FALSE(sent(w));
  EXPECT_EQ(w.g.ent[wiz].x, 30000);
  EXPECT_EQ(w.g.ent[wiz].y, 40000);
  // Ground 0 plus the 512 that type row 9 adds in the first game.
  EXPECT_EQ(w.g.ent[wiz].z, 512);
  EXPECT_EQ(w.g.ent[pad].site_z, 512);
  std::vector<uint8_t> sounds;
  for (const SoundRequest& s : w.g.sounds) sounds.push_back(s.sound);
  // Sound 21 comes from the pad's first tick and 22 from the send.
  EXPECT_EQ(sounds, (std::vector<uint8_t>{21, 22}));

  // A rival facing away stays.
  World a = make_test_world({.game = GameId::vn1});
  const uint16_t pad2 = add_pad(a, 10000, 10000, 30000, 40000);
  const uint16_t wiz2 = *spawn_test_thing(a, kClassWizard, 1, 10000, 10040, 0);
  a.g.ent[wiz2].f80 = a.g.ent[wiz2].f82 = a.g.ent[wiz2].f84 = 20;
  a.g.ent[wiz2].f30 = 1024;
  a.rivals.push_back(RivalVn1{});
  a.rivals[0].wizard = wiz2;
  // No seats are passed, so the rival is the only one the pad could send.
  tick_teleport_pad(a, pad2, {});
  EXPECT_EQ(a.g.ent[wiz2].x, 10000);
}

TEST(SimTeleportPads, FirstGameHeightOffsetByTypeIndex) {
  World w = make_test_world({.game = GameId::vn1, .ground = 4});
  const uint16_t pad = add_pad(w, 10000, 10000, 30000, 40000, 9);
  // Ground value 4 gives a terrain height of 128, so the seat's z is set to match it.
  auto in = seat_at(10000, 10060, 128, 0);
  tick_teleport_pad(w, pad, in);
  const int32_t ground = terrain_height_at(w.g.t.height, 30000, 40000);
  EXPECT_EQ(ground, 128);
  EXPECT_EQ(w.g.ent[pad].site_z, ground + 512);
  // (128 + 512) / 256 = 2.5: the pending height includes the row's offset, in the same units as x
  // and y.
  EXPECT_EQ(w.pending_teleport[0].z, (ground + 512) / 256.0f);
  w.g.ent[pad].z = 7;
  tick_teleport_pad(w, pad, {});
  EXPECT_EQ(w.g.ent[pad].z, 128);  // the pad settles onto the terrain
  EXPECT_EQ(w.item_changed, 1);
  const std::pair<uint8_t, int32_t> rows[] = {{0, 0}, {7, 128}, {9, 512}, {14, 51}, {25, 256}, {30, 0}, {31, 0}, {255, 0}};
  for (const auto& [row, offset] : rows) EXPECT_EQ(vn1_pad_height_offset(row), offset) << int(row);
}

TEST(SimTeleportPads, LifetimeAnnouncementAndResidue) {
  for (const GameId game : {GameId::vn1, GameId::vn2}) {
    World w = make_test_world({.game = game});
    const uint16_t pad = add_pad(w, 10000, 10000, 30000, 40000);
    // A life of 2 leaves the pad visible after the first tick and hides it on the second, which
    // adds sound 20.
    w.g.ent[pad].act_life = 2;
    tick_teleport_pad(w, pad, {});
    EXPECT_EQ(w.g.ent[pad].flags & kEntHidden, 0u);
    tick_teleport_pad(w, pad, {});
    EXPECT_NE(w.g.ent[pad].flags & kEntHidden, 0u);
    std::vector<uint8_t> sounds;
    for (const SoundRequest& s : w.g.sounds) sounds.push_back(s.sound);
    EXPECT_EQ(sounds, (std::vector<uint8_t>{21, 20})) << to_string(game);
    // The second game arms the residue latch with the pad's y on every tick.
    const M27V34Slot latch = w.g.m27_v34_slot;
    if (game == GameId::vn2) {
      EXPECT_EQ(latch.armed, 1u);
      EXPECT_EQ(latch.value, 10000u);
      EXPECT_EQ(latch.mark, 1);
    } else {
      EXPECT_EQ(latch, M27V34Slot{});
    }
  }
  // The second game sends with the seat's own sound and stamps the destination height.
  World w = make_test_world({.game = GameId::vn2, .ground = 2});
  const uint16_t pad = add_pad(w, 10000, 10000, 30000, 40000, 9);
  auto in = seat_at(10000, 10060, 64, 0);
  tick_teleport_pad(w, pad, in);
  // Ground value 2 gives 64. Row 9 would add 512 in the first game.
  EXPECT_EQ(w.g.ent[pad].site_z, 64);  // no first-game offset
  // An assertion that stops the test, because the next lines index the second sound.
  ASSERT_EQ(w.g.sounds.size(), 2u);
  EXPECT_EQ(w.g.sounds[1].sound, 22);
  EXPECT_EQ(w.g.sounds[1].flag, 1);
}

}  // namespace

namespace {

TEST(SimTeleportPads, TheWalkStepsPadsOfBothGames) {
  for (const GameId game : {GameId::vn1, GameId::vn2}) {
    World w = make_test_world({.game = game, .pool_slots = 8});
    const uint16_t pad = add_pad(w, 10000, 10000, 30000, 40000);
    auto in = seat_at(10000, 10060, 0, 0);
    // The pad is found by the walk over the pool here, so this fails if either game's walk does
    // not step pads, even when tick_teleport_pad itself works.
    world_tick_core(w, in);
    EXPECT_EQ(w.pending_teleport[0].state, 1u) << to_string(game);
    EXPECT_EQ(w.warp_row[0], (OptPair16{1, pad, 0})) << to_string(game);
  }
}

}  // namespace

}  // namespace teleport_pads_test
