// First-game creatures driven by the world tick on a level set up as the level load does, seat 0
// on its vaskel at cell (80, 80) on open ground: the Genie's engagement, model 15's roaming,
// engagement and hit reaction, the Kraken's volley, packs, the Bee's and the Griffon's engagement
// and a Skeleton hit by its own side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/mail.hpp"
#include "sim/engine/pool.hpp"
#include "sim/session_world.hpp"
#include "sim/vn1/mobs.hpp"
#include "support/sim_world.hpp"

namespace mobs_world_tick_test {

namespace {

using namespace ruv::sim;

struct CreatureLevel {
  World w;
  SeatPose pose;
  uint16_t creature = 0;
  std::vector<uint32_t> generations;  // of every slot, when last looked at
  explicit CreatureLevel(uint16_t model, bool segmented = false) : w(level()), pose(ruv::test::parked_test_seat_pose(w)) {
    const auto x = static_cast<uint16_t>(pose.x + 1500);
    creature = *(segmented ? spawn_vn1_segmented_creature(w, model, x, pose.y, 128) : spawn_vn1_creature(w, model, x, pose.y, 128));
    generations = w.g.slot_gen;
  }
  static World level() {
    ruv::test::Vn1LevelSetup setup;
    setup.tile = 3;  // open to every creature row
    setup.markers[0] = std::pair<uint8_t, uint8_t>{80, 80};
    return ruv::test::make_test_vn1_level(setup);
  }
  Entity& c() { return w.g.ent[creature]; }
  const CreatureParamsVn1& row() { return vn1_creature_params(c().type_row); }
  uint8_t base() { return static_cast<uint8_t>(c().model65 * 6); }
  // One tick: the shots made in it (slots handed out since the last look) and the sounds asked for
  // at the creature.
  struct Tick {
    std::vector<uint16_t> shots;
    std::vector<uint8_t> sounds;
  };
  Tick tick() {
    const size_t queued = w.g.sounds.size();
    ruv::test::tick_with_parked_seat(w, pose);
    Tick t;
    for (uint16_t i = 1; i < w.g.ent.size(); ++i) {
      if (w.g.slot_gen[i] == generations[i]) continue;
      generations[i] = w.g.slot_gen[i];
      if (w.g.ent[i].class64 == kClassShot) t.shots.push_back(i);
    }
    for (size_t k = queued; k < w.g.sounds.size(); ++k)
      if (w.g.sounds[k].entity == creature) t.sounds.push_back(w.g.sounds[k].sound);
    return t;
  }
  bool until_state(uint8_t state, int limit) {
    for (int t = 0; t < limit && c().f70 != state; ++t) tick();
    return c().f70 == state;
  }
  // The 3-D distance from the creature to the seat.
  uint32_t seat_distance() {
    const FlightPos s = seat_world_position(w, 0);
    const int32_t dx = static_cast<int16_t>(static_cast<uint16_t>(s.x - c().x));
    const int32_t dy = static_cast<int16_t>(static_cast<uint16_t>(s.y - c().y));
    const int32_t dz = s.z - c().z;
    return isqrt(static_cast<uint32_t>(dx * dx + dy * dy + dz * dz));
  }
  void hit_from_seat() { post_mail(w, MailTarget::thing_at(creature), 0, 100, w.g.human_tag[0]); }
};

bool has(const std::vector<uint8_t>& v, uint8_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// A Genie puffs and vanishes far off; hit by the seat it reappears in front of it, puffs again and
// engages it: on each think tick (period 10) sound 11 and a Steal Mana shot (model 8) at the seat,
// with sound 9. Roaming on as it engages, it drifts away; once the seat lies beyond its scan range
// (7680) it lets go: target 0, timer 0, back to its puff with sound 11.
TEST(SimVn1CreatureTick, GenieEngagesUntilItsTargetIsOutOfReach) {
  CreatureLevel level(11);
  const uint8_t b = level.base();
  ASSERT_TRUE(level.until_state(b + 1, 10)) << "vanished, roaming";
  level.hit_from_seat();
  level.tick();
  EXPECT_EQ(level.c().f146, level.w.g.human_tag[0]);
  ASSERT_TRUE(level.until_state(b + 2, 10)) << "engaged";
  const auto period = static_cast<uint8_t>(level.row().think_period);
  const auto reach = static_cast<uint32_t>(level.row().scan_range);
  int shots = 0;
  uint32_t distance = 0;
  for (int t = 0; t < 1000 && level.c().f70 == b + 2; ++t) {
    distance = level.seat_distance();
    const CreatureLevel::Tick got = level.tick();
    if (level.c().f70 != b + 2) {
      EXPECT_TRUE(got.shots.empty());
      EXPECT_TRUE(has(got.sounds, 11));
      break;
    }
    const bool think = level.c().f63 % period == 1;  // the counter has moved on since its step
    ASSERT_EQ(got.shots.size(), think ? 1u : 0u) << t;
    if (!think) continue;
    ++shots;
    const Entity& s = level.w.g.ent[got.shots[0]];
    EXPECT_EQ(std::vector<int>({s.model65, s.id24, s.f146}),
              std::vector<int>({8, level.creature, level.w.g.human_tag[0]}));
    EXPECT_TRUE(has(got.sounds, 11) && has(got.sounds, 9));
  }
  EXPECT_EQ(level.c().f70, b);
  EXPECT_EQ(level.c().f146, 0);
  EXPECT_EQ(level.c().f26, 0);
  EXPECT_GT(shots, 2);
  EXPECT_LT(distance, reach) << "in reach on the tick before";
  EXPECT_GE(level.seat_distance(), reach) << "out of reach when it let go";
}

// Model 15 roams; finding the seat in range it stops and faces it (speed 0, sprite 206 or 1) and
// engages: an arrow (model 13) at the seat on each think tick (period 15). When the seat has flown
// beyond its scan range it roams again at its cruise speed with sprite 0; hit by it while roaming
// (still awake) it stops, faces about and engages it again.
TEST(SimVn1CreatureTick, ModelFifteenFacesEngagesAndRoams) {
  CreatureLevel level(15);
  const uint8_t b = level.base();
  EXPECT_EQ(level.c().f70, b + 1);
  ASSERT_TRUE(level.until_state(b + 2, 100));
  EXPECT_EQ(level.c().f146, level.w.g.human_tag[0]);
  EXPECT_EQ(level.c().f126, 0);
  EXPECT_TRUE(level.c().type86 == 206 || level.c().type86 == 1) << level.c().type86;
  const auto period = static_cast<uint8_t>(level.row().think_period);
  int arrows = 0;
  for (int t = 0; t < 4 * period; ++t) {
    const CreatureLevel::Tick got = level.tick();
    ASSERT_EQ(level.c().f70, b + 2);
    const bool think = level.c().f63 % period == 1;
    ASSERT_EQ(got.shots.size(), think ? 1u : 0u) << t;
    if (!think) continue;
    ++arrows;
    const Entity& s = level.w.g.ent[got.shots[0]];
    EXPECT_EQ(std::vector<int>({s.model65, s.f146}), std::vector<int>({13, level.w.g.human_tag[0]}));
  }
  EXPECT_EQ(arrows, 4);
  // The seat flies off west, beyond the scan range (3840) but within the wake gate (6144).
  level.pose.x = static_cast<uint16_t>(level.pose.x - 4000);
  ASSERT_TRUE(level.until_state(b + 1, 2 * period));
  EXPECT_EQ(level.c().f126, level.c().f128) << "its cruise speed";
  EXPECT_EQ(level.c().type86, 0);
  level.hit_from_seat();
  level.tick();
  EXPECT_EQ(level.c().f70, b + 2) << "engaged with its attacker";
  EXPECT_EQ(level.c().f126, 0) << "it stops to face it";
  EXPECT_TRUE(level.c().type86 == 206 || level.c().type86 == 1) << level.c().type86;
}

// A Kraken hit by the seat engages it. On its next think tick (period 35) with the seat in reach it
// plays sound 37 and loads a volley of five: one lightning bolt (model 9, state 9) a tick for five
// ticks, think tick or not, each its own, aimed at the seat with effect 23 of strength 800 and row
// 6; then nothing until the next think tick loads the next volley.
TEST(SimVn1CreatureTick, KrakenFiresAVolleyOfFiveBoltsAfterItsCall) {
  CreatureLevel level(6, true);
  const uint8_t b = level.base();
  const auto period = static_cast<uint8_t>(level.row().think_period);
  level.hit_from_seat();
  level.tick();
  ASSERT_EQ(level.c().f70, b + 2);
  std::vector<int> bolts_by_tick, calls;
  for (int t = 0; t < 2 * period + 10; ++t) {
    const CreatureLevel::Tick got = level.tick();
    ASSERT_EQ(level.c().f70, b + 2) << t;
    if (has(got.sounds, 37)) {
      calls.push_back(t);
      EXPECT_EQ(level.c().f63 % period, 1) << t << ": a think tick";
    }
    int bolts = 0;
    for (const uint16_t s : got.shots) {
      const Entity& e = level.w.g.ent[s];
      if (e.model65 != 9 || e.f70 != 9) continue;  // the bolt's trail segments are state 14
      ++bolts;
      EXPECT_EQ(std::vector<int>({e.id24, e.f146, e.f68, e.f69, e.f44, e.type_row}),
                std::vector<int>({level.creature, level.w.g.human_tag[0], 10, 23, 800, 6}))
          << t;
    }
    bolts_by_tick.push_back(bolts);
  }
  ASSERT_EQ(calls.size(), 2u);
  for (int t = 0; t < static_cast<int>(bolts_by_tick.size()); ++t) {
    const bool volley = (t >= calls[0] && t < calls[0] + 5) || (t >= calls[1] && t < calls[1] + 5);
    EXPECT_EQ(bolts_by_tick[static_cast<size_t>(t)], volley ? 1 : 0) << t;
  }
  EXPECT_EQ(calls[1] - calls[0], period);
}

// Three Emus heading north, 1000 apart, far off the seat: the southern one (first to think) takes
// the middle one as its leader, the middle one later takes the northern one. On its next think
// tick the southern one, finding its leader following, follows its leader's leader instead, at
// the middle one's speed plus its speed bonus (60 + 20).
TEST(SimVn1CreatureTick, AFollowerOfAFollowerMovesUpToTheLeadersLeader) {
  CreatureLevel level(13);
  World& w = level.w;
  const uint16_t x = static_cast<uint16_t>(level.pose.x + 5000);
  std::vector<uint16_t> emus;  // south, middle, north
  for (const int dy : {1000, 0, -1000}) {
    const uint16_t e = *spawn_vn1_creature(w, 10, x, static_cast<uint16_t>(level.pose.y + dy), 128);
    w.g.ent[e].f30 = w.g.ent[e].f34 = 0;
    emus.push_back(e);
  }
  const uint8_t b = 10 * 6;
  const Entity &south = w.g.ent[emus[0]], &middle = w.g.ent[emus[1]];
  level.tick();
  ASSERT_EQ(south.f70, b + 3);
  ASSERT_EQ(south.f52, emus[1]);
  int middle_joined = 0;
  for (int t = 1; t < 100 && south.f52 == emus[1]; ++t) {
    level.tick();
    if (middle_joined == 0 && middle.f52 != 0) middle_joined = t;
  }
  ASSERT_NE(middle_joined, 0);
  EXPECT_EQ(middle.f52, emus[2]);
  EXPECT_EQ(south.f70, b + 3);
  EXPECT_EQ(south.f52, emus[2]) << "the leader's leader";
  EXPECT_EQ(south.f126, middle.f126 + middle.f130);
  EXPECT_EQ(south.f126, 80);
}

// A Bee hit by the seat engages it: the hit's timer of 1 runs out on its first engaged tick and the
// Bee dashes at three times its cruise speed (210). Every engaged tick it climbs or sinks 32 (its
// row's descent) toward the seat's height, less the quarter of a descent (8) its steering sinks it
// above its floor: it rises 24 a tick from below, drops 40 from above, and then stays within 40 of
// the seat's height.
TEST(SimVn1CreatureTick, AnEngagedBeeMatchesTheSeatsHeight) {
  for (const int16_t start : {int16_t{200}, int16_t{1000}}) {
    CreatureLevel level(2);
    move_thing(level.w, level.creature, level.c().x, level.c().y, start);
    const int32_t h = level.pose.z;
    level.hit_from_seat();
    level.tick();
    ASSERT_EQ(level.c().f70, 14) << start;
    level.tick();
    EXPECT_EQ(level.c().f126, 3 * level.c().f128) << start << ": the dash";
    bool reached = false;
    for (int t = 0; t < 60; ++t) {
      const int32_t z = level.c().z;
      level.tick();
      ASSERT_EQ(level.c().f70, 14) << start << " t=" << t;
      if (!reached && std::abs(z - h) > 40) {
        EXPECT_EQ(level.c().z - z, z < h ? 24 : -40) << start << " t=" << t;
      } else {
        reached = true;
        EXPECT_LE(std::abs(level.c().z - h), 40) << start << " t=" << t;
      }
    }
    EXPECT_TRUE(reached) << start;
  }
}

// A Griffon following another flies at its leader's speed plus its bonus (40 + 20); hit by the
// seat it engages, and the first engaged tick puts it back at its cruise speed (its timer is
// running) and sets its flag bit 7.
TEST(SimVn1CreatureTick, AnEngagedGriffonSpeedsBackToItsCruise) {
  CreatureLevel level(8);
  World& w = level.w;
  const uint16_t lead = *spawn_vn1_creature(w, 8, level.c().x, static_cast<uint16_t>(level.c().y - 1000), 128);
  level.c().f30 = level.c().f34 = w.g.ent[lead].f30 = w.g.ent[lead].f34 = 0;
  const uint8_t b = level.base();
  for (int t = 0; t < 100 && level.c().f126 == level.c().f128; ++t) level.tick();
  ASSERT_EQ(level.c().f70, b + 3);
  ASSERT_EQ(level.c().f52, lead);
  ASSERT_EQ(level.c().f126, 60);
  ASSERT_NE(level.c().f26, 0);
  EXPECT_EQ(level.c().flags & kEntAccelerating, 0u);
  level.hit_from_seat();
  level.tick();
  ASSERT_EQ(level.c().f70, b + 2);
  EXPECT_EQ(level.c().f126, 60) << "the hit itself keeps the speed";
  level.tick();
  EXPECT_EQ(level.c().f70, b + 2);
  EXPECT_EQ(level.c().f126, 40);
  EXPECT_NE(level.c().flags & kEntAccelerating, 0u);
}

// A Skeleton far from the seat (asleep) sinks after its 400 quiet ticks, and sunk it raises a
// Townie that walks up into a Skeleton of its own. The seat comes within the wake gate of the new
// one (but out of its reach) and it roams awake. A hit on it aims it at the attacker, standing
// still (speed 0, sprite 202 or 1); but a hit from its raiser, whose owner is its own owner, sends
// it back to roaming at once, its speed and its sprite (201) kept.
TEST(SimVn1CreatureTick, ASkeletonHitByItsOwnSideRoamsOn) {
  CreatureLevel level(9);
  World& w = level.w;
  const uint16_t raiser = level.creature;
  move_thing(w, raiser, static_cast<uint16_t>(level.pose.x + 10000), level.pose.y, 128);
  for (int t = 0; t < 1000 && level.c().f71 == 0; ++t) level.tick();
  ASSERT_NE(level.c().f71, 0) << "sunk";
  const uint16_t townie = *spawn_vn1_creature(w, 13, static_cast<uint16_t>(level.c().x + 500), level.c().y, 128);
  uint16_t raised = 0;
  for (int t = 0; t < 200 && raised == 0; ++t) {
    level.tick();
    for (const size_t i : live_slots(w))
      if (i != raiser && w.g.ent[i].class64 == kClassCreature && w.g.ent[i].model65 == 9)
        raised = static_cast<uint16_t>(i);
  }
  ASSERT_NE(raised, 0);
  EXPECT_NE(w.g.ent[townie].flags & kEntHidden, 0u);
  ASSERT_EQ(w.g.ent[raised].id24, raiser) << "raised by a sunk Skeleton: its owner";
  level.pose.x = static_cast<uint16_t>(w.g.ent[raised].x - 4000);
  const uint16_t other = *spawn_vn1_creature(w, 10, level.pose.x, static_cast<uint16_t>(level.pose.y - 3000), 128);
  level.creature = raised;
  for (int t = 0; t < 100 && (level.c().f70 != 55 || level.c().f58 < 3); ++t) level.tick();
  ASSERT_EQ(level.c().f70, 55);
  ASSERT_EQ(level.c().type86, 201);
  for (const bool own : {true, false}) {
    CreatureLevel hit = level;
    const uint16_t source = own ? raiser : other;
    post_mail(hit.w, MailTarget::thing_at(raised), 0, 100, source);
    hit.tick();
    EXPECT_EQ(hit.c().f146, source) << own;
    if (own) {
      EXPECT_EQ(hit.c().f70, 55) << "roaming";
      EXPECT_EQ(hit.c().f126, hit.c().f128);
      EXPECT_EQ(hit.c().type86, 201);
    } else {
      EXPECT_EQ(hit.c().f70, 56) << "engaged";
      EXPECT_EQ(hit.c().f126, 0);
      EXPECT_TRUE(hit.c().type86 == 202 || hit.c().type86 == 1) << hit.c().type86;
    }
  }
}

}  // namespace

}  // namespace mobs_world_tick_test
