// First-game creatures driven by the world tick on a level set up as the level load does, seat 0
// on its vaskel at cell (80, 80) on open ground: the Genie's engagement and model 15's roaming,
// engagement and hit reaction.
#include <gtest/gtest.h>

#include <algorithm>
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
  explicit CreatureLevel(uint16_t model) : w(level()), pose(ruv::test::parked_test_seat_pose(w)) {
    creature = *spawn_vn1_creature(w, model, static_cast<uint16_t>(pose.x + 1500), pose.y, 128);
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

}  // namespace

}  // namespace mobs_world_tick_test
