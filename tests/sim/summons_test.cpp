/*
 * Follows a summoning from start to end: a ring of nodes is laid out, each node hatches a creature
 * on its sixteenth step, and that creature fights on a running lease until its wizard dies and it
 * leaves a residue node. Ring nodes are linked through f54, which ring_chain walks, while
 * find_thing scans the pool for what a step has made. Other tests call the hooks of single models
 * directly on one creature. The castle lookup is also run in a child process with a switch set, to
 * compare its two ways of finding an answer.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/summons.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace summons_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

// 40000 does not fit in a signed 16-bit value, so a coordinate wrongly handled as signed would
// show up as negative.
constexpr uint16_t kX = 40000, kY = 40000;
// An owner id, not a slot: it lies beyond the pool, so it cannot be mistaken for an entity.
constexpr uint16_t kSeatId = 60000;
constexpr int16_t kGroundZ = ruv::test::kVn2TestGround * 32;

// The limit of 16 ends the walk if the links ever form a loop. The largest layout checked below
// has 8 nodes, so the limit does not cut it short.
std::vector<uint16_t> ring_chain(const World& w, uint16_t head) {
  std::vector<uint16_t> out;
  for (uint16_t n = head; n != 0 && out.size() < 16; n = w.g.ent[n].f54) out.push_back(n);
  return out;
}

// Returns the lowest matching slot and does not look at flags, so a hidden thing is still found.
// Slot 0 is skipped because the links use 0 for nothing.
std::optional<uint16_t> find_thing(const World& w, uint8_t class64, uint8_t model) {
  for (uint16_t s = 1; s < w.g.ent.size(); ++s)
    if (w.g.ent[s].class64 == class64 && w.g.ent[s].model65 == model) return s;
  return std::nullopt;
}

// ---- Rings ----

TEST(SimSummons, RingLayoutByModel) {
  struct Case {
    uint8_t model;
    std::vector<std::pair<int, int>> offsets;  // (dx, dy) of the nodes in chain order
  };
  // The offsets fit x = sine >> 7 and y = -(cosine >> 7) around the centre. On the diagonals 46341
  // >> 7 is 362 and -46341 >> 7 is -363, so rounding down shows as -363 in x but, after the change
  // of sign, as +363 in y.
  const Case cases[] = {
      {25, {{0, -512}, {512, 0}, {0, 512}, {-512, 0}}},
      {16, {{0, -512}, {0, 512}}},
      {2, {{0, -512}, {362, -362}, {512, 0}, {362, 363}, {0, 512}, {-363, 363}, {-512, 0}, {-363, -362}}},
      {19, {{0, -512}, {362, -362}, {512, 0}, {362, 363}, {0, 512}, {-363, 363}, {-512, 0}, {-363, -362}}},
  };
  // The shift rounds a negative sine down: -46341 >> 7 is -363.
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    const auto head = spawn_summon_ring(w, kX, kY, c.model, kSeatId);
    ASSERT_TRUE(head) << int(c.model);
    const auto chain = ring_chain(w, *head);
    ASSERT_EQ(chain.size(), c.offsets.size()) << int(c.model);
    for (size_t i = 0; i < chain.size(); ++i) {
      const Entity& n = w.g.ent[chain[i]];
      EXPECT_EQ(n.x, static_cast<uint16_t>(kX + c.offsets[i].first)) << int(c.model) << " node " << i;
      EXPECT_EQ(n.y, static_cast<uint16_t>(kY + c.offsets[i].second)) << int(c.model) << " node " << i;
      EXPECT_EQ(n.z, kGroundZ);
      EXPECT_EQ(n.class64, kClassEffect);
      EXPECT_EQ(n.model65, 72);
      EXPECT_EQ(n.f70, 79);
      EXPECT_EQ(n.act_life, 16);
      EXPECT_EQ(n.max_life, 16u);
      // The node carries what its hatching needs later: the model to make and the owner to give
      // it.
      EXPECT_EQ(n.f71, c.model);
      EXPECT_EQ(n.id24, kSeatId);
      // f63 numbers the nodes along the chain and f52 points back to the one before, 0 at the
      // head, so the ring is linked both ways.
      EXPECT_EQ(n.f63, i);
      EXPECT_EQ(n.f52, i == 0 ? 0 : chain[i - 1]);
      EXPECT_EQ(n.type86, 220);
      EXPECT_EQ(n.flags & kEntMail, 0u);
      EXPECT_NE(n.flags & kEntLinked, 0u) << "placed in its map cell";
    }
  }
}

TEST(SimSummons, RingNeedsAFreeSlotForEveryNode) {
  for (const uint8_t model : {uint8_t{25}, uint8_t{16}, uint8_t{9}}) {
    const size_t n = summon_ring_size(model);
    // One slot too few, then exactly enough. A ring is all or nothing: a refusal must leave the
    // free list as it was, since a partly built ring would hold slots with no head returned to
    // reach them by.
    for (const size_t free : {n - 1, n}) {
      World w = make_vn2_test_world();
      w.g.free.resize(free);
      const auto head = spawn_summon_ring(w, kX, kY, model, kSeatId);
      if (free < n) {
        EXPECT_FALSE(head) << int(model);
        EXPECT_EQ(w.g.free.size(), free) << "nothing taken";
      } else {
        ASSERT_TRUE(head) << int(model);
        EXPECT_EQ(ring_chain(w, *head).size(), n);
        EXPECT_TRUE(w.g.free.empty());
      }
    }
  }
}

TEST(SimSummons, NodeHatchesOnItsSixteenthStepAndGoesOnTheSeventeenth) {
  World w = make_vn2_test_world();
  // Only the head is stepped, so the creature found below must be its own. The head lies at (0,
  // -512) from the centre, which is why the creature is expected at kY - 512.
  const uint16_t head = *spawn_summon_ring(w, kX, kY, 25, kSeatId);
  for (int step = 1; step <= 15; ++step) {
    hatch_summon(w, head);
    EXPECT_FALSE(find_thing(w, kClassCreature, 25)) << step;
  }
  hatch_summon(w, head);
  const auto made = find_thing(w, kClassCreature, 25);
  ASSERT_TRUE(made);
  const Entity& c = w.g.ent[*made];
  EXPECT_EQ(c.site_z, kControlSummoned);
  // States come in blocks of eight per model: 25 * 8 + 7 is 207. By the same rule 17 and 18 belong
  // to model 2, and 73 and 74 to model 9.
  EXPECT_EQ(c.f70, 25 * 8 + 7);
  EXPECT_EQ(c.id24, kSeatId);
  EXPECT_EQ(c.f146, 0);
  EXPECT_EQ(c.f136, 0);
  EXPECT_EQ(c.f140, 0);
  EXPECT_EQ(c.f2e, kSummonLease);
  EXPECT_EQ(c.x, kX);
  EXPECT_EQ(c.y, static_cast<uint16_t>(kY - 512));
  EXPECT_EQ(w.g.ent[head].flags & kEntHidden, 0u) << "the node stays for one more tick";
  hatch_summon(w, head);
  EXPECT_NE(w.g.ent[head].flags & kEntHidden, 0u);
}

TEST(SimSummons, NodesThatHatchNothing) {
  struct Case {
    uint8_t model;
    bool night;
  };
  // Model 2 is refused at night; model 9 has no summoning constructor.
  for (const Case c : {Case{2, true}, Case{9, false}}) {
    World w = make_vn2_test_world();
    w.g.vn2_night_shade = c.night ? 1 : 0;
    // The ring is laid out in both cases; the refusal comes only when a node tries to hatch.
    const uint16_t head = *spawn_summon_ring(w, kX, kY, c.model, kSeatId);
    // Seventeen steps go one past the hatching step, so a creature that came late would be seen
    // too.
    for (int step = 0; step < 17; ++step) hatch_summon(w, head);
    EXPECT_FALSE(find_thing(w, kClassCreature, c.model)) << int(c.model);
  }
  World w = make_vn2_test_world();
  EXPECT_FALSE(spawn_summon_creature(w, 9, kX, kY, 0));
  EXPECT_TRUE(spawn_summon_creature(w, 19, kX, kY, 0));
}

TEST(SimSummons, ResidueNodeHiddenOnItsSixteenthStep) {
  World w = make_vn2_test_world();
  const uint16_t n = *spawn_summon_node(w, kX, kY);
  // A reference into the pool, so the checks in the loop see what each step has just changed.
  const Entity& e = w.g.ent[n];
  EXPECT_EQ(e.class64, kClassEffect);
  EXPECT_EQ(e.model65, 73);
  EXPECT_EQ(e.f70, 80);
  EXPECT_EQ(e.z, kGroundZ);
  EXPECT_EQ(e.type86, 220);
  for (int step = 1; step <= 15; ++step) {
    decay_roster_thing_life(w, n);
    EXPECT_EQ(e.flags & kEntHidden, 0u) << step;
  }
  decay_roster_thing_life(w, n);
  EXPECT_NE(e.flags & kEntHidden, 0u);
}

TEST(SimSummons, HeadBearingAndVictim) {
  struct Case {
    bool apply;
    uint16_t victim;
    uint16_t f30, f32, f146;
  };
  // Without apply nothing is written. With it the bearing is always set, but a victim of 0 leaves
  // f146 at its old 3, while 7 replaces it.
  const Case cases[] = {{false, 7, 1, 2, 3}, {true, 0, 100, 200, 3}, {true, 7, 100, 200, 7}};
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    const uint16_t head = *spawn_summon_ring(w, kX, kY, 16, kSeatId);
    Entity& h = w.g.ent[head];
    // These starting values differ from all the arguments passed in, so an untouched field can be
    // told from a written one.
    h.f30 = 1;
    h.f32 = 2;
    h.f146 = 3;
    set_summon_head_bearing(w, c.apply, head, 100, 200, c.victim);
    EXPECT_EQ(h.f30, c.f30);
    EXPECT_EQ(h.f32, c.f32);
    EXPECT_EQ(h.f146, c.f146);
  }
}

TEST(SimSummons, RingHatchesFightersThatLeaveResidue) {
  World w = make_vn2_test_world();
  // The owner has to be a placed seat here, because the minions walk with it and its death ends
  // them.
  place_test_vn2_seat(w, 0, kSeatId, kX, static_cast<uint16_t>(kY + 4000), kGroundZ);
  const uint16_t head = *spawn_summon_ring(w, kX, kY, 25, kSeatId);
  const auto nodes = ring_chain(w, head);
  // Every node gets exactly sixteen steps, enough for all four to hatch.
  for (int step = 0; step < 16; ++step)
    for (const uint16_t n : nodes) hatch_summon(w, n);
  std::vector<uint16_t> minions;
  for (uint16_t s = 1; s < w.g.ent.size(); ++s)
    if (w.g.ent[s].class64 == kClassCreature && w.g.ent[s].model65 == 25) minions.push_back(s);
  ASSERT_EQ(minions.size(), 4u);
  // An enemy wizard beside the first: the minion takes it on a think tick and attacks.
  const uint16_t first = minions[0];
  const uint16_t foe = *spawn_test_thing(w, kClassWizard, 1, w.g.ent[first].x, static_cast<uint16_t>(w.g.ent[first].y + 50),
                                         kGroundZ);
  thing(w.g, foe).act_life = 100;
  // With f63 at 8 this is a think tick, on which a target can be taken; the second minion gets 9
  // below and takes none.
  thing(w.g, first).f63 = 8;
  tick_vn2_mob(w, first, {});
  EXPECT_EQ(thing(w.g, first).f146, foe);
  EXPECT_EQ(thing(w.g, first).f70, 25 * 8 + 2);
  // Attacking costs 1 of the lease in this tick, against 5 for the minion that only walks.
  EXPECT_EQ(lease_counter(thing(w.g, first)), kSummonLease - 1);
  // The others walk with their wizard and lose 5 a tick.
  const uint16_t second = minions[1];
  thing(w.g, second).f63 = 9;
  tick_vn2_mob(w, second, {});
  EXPECT_EQ(thing(w.g, second).f146, 0);
  EXPECT_EQ(lease_counter(thing(w.g, second)), kSummonLease - 5);
  // The wizard dies: the minion leaves a residue node and a burst where it stood and is gone.
  w.g.seat_view[0].dead = 1;
  tick_vn2_mob(w, second, {});
  // The minion is hidden but its slot still holds its position, so the residue can be compared
  // with where it stood.
  const Entity& m = thing(w.g, second);
  EXPECT_NE(m.flags & kEntHidden, 0u);
  const auto residue = find_thing(w, kClassEffect, 73);
  ASSERT_TRUE(residue);
  EXPECT_EQ(w.g.ent[*residue].x, m.x);
  EXPECT_EQ(w.g.ent[*residue].y, m.y);
  EXPECT_TRUE(find_thing(w, kClassEffect, 0));
}

// ---- Wrapper hooks ----

TEST(SimSummons, ModelTwoJiggleAndRearm) {
  struct Case {
    uint8_t f63;
    int16_t kind;
    bool jiggles;
  };
  // Two conditions must both hold: f63 is 0 or 8 rather than 9, and the kind in site_z is 3 or 9
  // rather than 0 or 10.
  for (const Case c : {Case{8, 3, true}, Case{9, 3, false}, Case{8, 0, false}, Case{8, 10, false}, Case{0, 9, true}}) {
    World w = make_vn2_test_world();
    const uint16_t m = *spawn_vn2_mob(w, 2, kX, kY, 0);
    Entity& e = w.g.ent[m];
    e.f63 = c.f63;
    e.site_z = c.kind;
    e.f34 = 1000;
    // The generator is compared as well, because a draw made without a jiggle would shift every
    // later random value of this creature.
    const uint32_t rand_before = e.rand;
    m2_wrapper_jiggle(w, m);
    if (c.jiggles) {
      EXPECT_NE(e.rand, rand_before);
      // The random change may be 0, so only its upper limit is checked and not that f34 moved.
      const int gap = std::abs(int(e.f34) - 1000);
      EXPECT_LE(gap, 84) << "at most 84 either way";
    } else {
      EXPECT_EQ(e.rand, rand_before);
      EXPECT_EQ(e.f34, 1000);
    }
  }
  World w = make_vn2_test_world();
  const uint16_t m = *spawn_vn2_mob(w, 2, kX, kY, 0);
  for (const uint8_t state : {uint8_t{17}, uint8_t{18}}) {
    w.g.ent[m].f70 = state;
    w.g.ent[m].f26 = 9;
    m2_lunge_rearm(w, m);
    // Only state 18 rearms, setting f26 to 1; in state 17 the 9 stays.
    EXPECT_EQ(w.g.ent[m].f26, state == 18 ? 1 : 9);
  }
}

TEST(SimSummons, ModelNineRetargetTakesTheTargetKind) {
  World w = make_vn2_test_world();
  place_test_vn2_seat(w, 0, kSeatId, kX, kY, 0);
  const uint16_t m = *spawn_vn2_mob(w, 9, kX, kY, 0);
  const uint16_t crab = *spawn_test_thing(w, kClassCreature, 13, kX, kY, 0);
  struct Case {
    uint16_t target;
    uint8_t f70, f66, f67;
  };
  const Case cases[] = {
      {m, 73, 44, 55},         // itself: phase 1, kind kept
      {kSeatId, 74, 3, 0},     // a seat
      {crab, 74, 5, 13},       // an entity
      {5000, 74, 3, 0},        // beyond the pool
  };
  for (const Case& c : cases) {
    // One creature serves all rows and the hook rewrites these fields, so each row sets them again
    // first.
    Entity& e = w.g.ent[m];
    e.f70 = 74;
    e.f126 = 40;
    e.f66 = 44;
    e.f67 = 55;
    e.f146 = c.target;
    m9_wrapper_retarget(w, m);
    // A target in the pool gives its class and model, here 5 and 13 for the crab; an id outside
    // the pool gives 3 and 0.
    EXPECT_EQ(e.f70, c.f70) << c.target;
    EXPECT_EQ(e.f66, c.f66) << c.target;
    EXPECT_EQ(e.f67, c.f67) << c.target;
    EXPECT_EQ(e.f126, 0);
    EXPECT_EQ(e.type86, 202);
  }
}

TEST(SimSummons, ModelTwentyOneTail) {
  World w = make_vn2_test_world();
  const uint16_t m = *spawn_test_thing(w, kClassCreature, 21, kX, kY, 0);
  // In state 169 f68 becomes 64 and the target is dropped; in 170 f68 is cleared and the target
  // kept; in 171 both stay as they were.
  for (const auto& [state, f68, f146] : {std::tuple{169, 64, 0}, std::tuple{170, 0, 9}, std::tuple{171, 5, 9}}) {
    Entity& e = w.g.ent[m];
    e.f70 = static_cast<uint8_t>(state);
    e.f68 = 5;
    e.f146 = 9;
    m21_wrapper_tail(w, m);
    EXPECT_EQ(e.f68, f68) << state;
    EXPECT_EQ(e.f146, f146) << state;
  }
}

// The castle table answers for seats by wizard number and for rivals by their slot; the switch scans.
std::string castle_owner_signature() {
  World w = make_vn2_test_world();
  place_test_vn2_seat(w, 0, kSeatId, kX, kY, 0);
  // Seat 0 plays wizard number 2, so its castle is looked up in entry 2 of the register and not in
  // entry 0.
  w.g.human_seat[0] = 2;
  const uint16_t rival = *spawn_test_thing(w, kClassWizard, 1, kX, kY, 0);
  w.g.rival_ents[5] = rival;
  const uint16_t seat_castle = *spawn_test_thing(w, kClassWizard, 2, kX, kY, 0);
  thing(w.g, seat_castle).id24 = kSeatId;
  const uint16_t rival_castle = *spawn_test_thing(w, kClassWizard, 2, kX, kY, 0);
  thing(w.g, rival_castle).id24 = rival;
  w.g.castle_reg[2] = 50;  // the register may disagree with the scan
  w.g.castle_reg[5] = rival_castle;
  const uint16_t minion = *spawn_test_thing(w, kClassCreature, 25, kX, kY, 0);
  // The minion has no castle of its own; the answer has to come through its owner, the rival.
  thing(w.g, minion).id24 = rival;
  std::string out;
  for (const uint16_t asked : {kSeatId, minion, rival, uint16_t{0}, uint16_t{5000}}) {
    const auto c = m25_castle_owner(w, asked);
    std::string name = c ? std::to_string(*c) : "-";
    // Letters stand in for the two real castles so that the expected text does not depend on which
    // slots the pool gave out. The planted 50 matches neither and prints as a number, which shows
    // that the register answered.
    if (c == seat_castle) name = "S";
    if (c == rival_castle) name = "R";
    out += name + " ";
  }
  return out;
}

// The DISABLED_ prefix keeps this out of ordinary runs; the test below starts it by name in a
// child process.
TEST(DISABLED_SimSummonsChild, CastleOwner) { child_report(castle_owner_signature()); }

TEST(SimSummons, CastleOfTheOwner) {
  // A rival wizard owns itself, so it answers for its own castle.
  EXPECT_EQ(castle_owner_signature(), "50 R R - - ");
  // With the switch set the castles are scanned for, so the seat's answer changes from 50 to S,
  // while the other four stay the same.
  const auto r = run_child_test("DISABLED_SimSummonsChild.CastleOwner", {{"RUV_NO_VN2_M25_CASTLE_REGISTER", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "S R R - - \n");
}

}  // namespace

}  // namespace summons_test
