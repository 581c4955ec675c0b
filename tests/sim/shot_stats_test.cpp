/*
 * Checks how shots and hits are counted, both for seat 0 and in the overall totals. Each case
 * builds a fresh world with scene(), adds a projectile with shot(), calls record_shot_hit_stat or
 * record_shot_miss_stat, and compares the four counters. Cases that depend on an environment
 * switch run in a child process: a DISABLED_ test prints the counters there, and the enabled test
 * that starts it compares the text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/vn1/shot_stats.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace shot_stats_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint16_t kSeatTag = 700;
constexpr uint16_t kRivalTag = 801;

// Field order matters: the braced values in the tests and the printed groups both follow it, seat
// 0's shots and hits first, then the two totals.
struct Counts {
  uint32_t shots = 0, hits = 0, shots_total = 0, hits_total = 0;
  bool operator==(const Counts&) const = default;
};

// The seat's pair and the totals are read apart because they can differ: model 1 gives 1 1 0 0.
Counts counts(const World& w) { return {w.g.shots[0], w.g.hits[0], w.g.stats.counters[0], w.g.stats.counters[1]}; }

std::string text(const Counts& c) {
  return std::to_string(c.shots) + " " + std::to_string(c.hits) + " " + std::to_string(c.shots_total) + " " +
         std::to_string(c.hits_total);
}

// A world with seat 0 (tag 700), a rival wizard (tag 801) and a creature of the rival.
struct Scene {
  World w;
  uint16_t rival = 0;
  uint16_t pet = 0;
  uint16_t stranger = 0;
};

// The rival and its pet carry the same tag, 801, so a hit on the pet can be credited to an aim at
// the rival. The stranger's tag, 999, matches neither side and serves as the wrong aim.
Scene scene(GameId game = GameId::vn1) {
  Scene s{make_test_world({.game = game})};
  s.w.g.human_tag[0] = kSeatTag;
  s.rival = *spawn_test_thing(s.w, kClassWizard, 1, 2000, 2000);
  thing(s.w.g, s.rival).id24 = kRivalTag;
  s.pet = *spawn_test_thing(s.w, kClassCreature, 3, 2100, 2000);
  thing(s.w.g, s.pet).id24 = kRivalTag;
  s.stranger = *spawn_test_thing(s.w, kClassCreature, 3, 2200, 2000);
  thing(s.w.g, s.stranger).id24 = 999;
  return s;
}

// The owner is given as a tag, while the target may be a slot (s.rival) or a tag (kRivalTag); both
// forms go into f146.
uint16_t shot(Scene& s, uint8_t model, uint16_t target, uint16_t owner = kSeatTag) {
  const uint16_t slot = *spawn_test_thing(s.w, kClassShot, model, 1000, 1000);
  thing(s.w.g, slot).id24 = owner;
  thing(s.w.g, slot).f146 = target;
  return slot;
}

// The hit cases, printed in a row so a child process can run them with a switch set.
std::string hit_flag_cases() {
  std::string out;
  // A new scene per case keeps the counters from adding up across cases, so each group starts from
  // zero.
  auto run = [&](auto&& setup) {
    Scene s = scene();
    setup(s);
    out += text(counts(s.w)) + ";";
  };
  // Aimed at the rival, hits the rival's creature.
  run([](Scene& s) {
    const uint16_t f = shot(s, 0, s.rival);
    s.w.g.vn1_aim_latch = s.rival;
    record_shot_hit_stat(s.w, f, {ShotHit::Kind::Thing, s.pet});
  });
  // The aim moved on during the tick: the latch holds the target as it stood.
  run([](Scene& s) {
    const uint16_t f = shot(s, 0, s.stranger);
    s.w.g.vn1_aim_latch = s.rival;
    record_shot_hit_stat(s.w, f, {ShotHit::Kind::Thing, s.pet});
  });
  // Aimed at the creature itself (its tag), hits it.
  run([](Scene& s) {
    const uint16_t f = shot(s, 0, kRivalTag);
    s.w.g.vn1_aim_latch = s.pet;
    record_shot_hit_stat(s.w, f, {ShotHit::Kind::Thing, s.pet});
  });
  return out;
}

TEST(SimShotStats, HitFlagFollowsTheAimLatch) {
  EXPECT_EQ(hit_flag_cases(), "1 1 1 1;1 1 1 1;1 1 1 1;");
}

TEST(DISABLED_SimShotStatsChild, HitFlagWithoutTheLatch) { child_report(hit_flag_cases()); }

TEST(SimShotStats, HitFlagWithoutTheLatchNeedsTheTarget) {
  // The creature's owner is not the shot's target, the moved aim is not its owner, the creature's
  // owner tag is.
  const auto r = run_child_test("DISABLED_SimShotStatsChild.HitFlagWithoutTheLatch",
                                {{"RUV_NO_VN1_HIT_STAT_AIM_LATCH", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  // The newline comes from the reporting path; hit_flag_cases() itself ends with a semicolon.
  EXPECT_EQ(r.out, "1 0 1 0;1 0 1 0;1 1 1 1;\n");
}

TEST(SimShotStats, ResolvedShotsAndHits) {
  struct Case {
    std::string name;
    GameId game;
    uint8_t model;
    uint16_t owner;
    ShotHit::Kind kind;
    // False points the latch at the stranger, so hitting the pet counts as a shot without a hit: 1
    // 0 1 0.
    bool latch_on_rival;
    // Empty braces mean all four counters stay at zero.
    Counts want;
  };
  const std::vector<Case> cases = {
      {"fireball hit", GameId::vn1, 0, kSeatTag, ShotHit::Kind::Thing, true, {1, 1, 1, 1}},
      {"possess counts for the seat only", GameId::vn1, 1, kSeatTag, ShotHit::Kind::Thing, true, {1, 1, 0, 0}},
      {"meteor", GameId::vn1, 3, kSeatTag, ShotHit::Kind::Thing, true, {1, 1, 1, 1}},
      {"duel", GameId::vn1, 7, kSeatTag, ShotHit::Kind::Thing, true, {1, 1, 1, 1}},
      {"steal mana", GameId::vn1, 8, kSeatTag, ShotHit::Kind::Thing, true, {1, 1, 1, 1}},
      {"lightning", GameId::vn1, 9, kSeatTag, ShotHit::Kind::Thing, true, {1, 1, 1, 1}},
      {"model 19", GameId::vn1, 19, kSeatTag, ShotHit::Kind::Thing, true, {1, 1, 1, 1}},
      {"model 2 is not counted", GameId::vn1, 2, kSeatTag, ShotHit::Kind::Thing, true, {}},
      {"wall of fire in vn1", GameId::vn1, 16, kSeatTag, ShotHit::Kind::Thing, true, {}},
      {"wall of fire in vn1uf", GameId::vn1uf, 16, kSeatTag, ShotHit::Kind::Thing, true, {1, 1, 1, 1}},
      {"a miss: other owner", GameId::vn1, 0, kSeatTag, ShotHit::Kind::Thing, false, {1, 0, 1, 0}},
      {"a record-held seat is never a hit", GameId::vn1, 0, kSeatTag, ShotHit::Kind::Seat, true, {1, 0, 1, 0}},
      {"no thing", GameId::vn1, 0, kSeatTag, ShotHit::Kind::None, true, {1, 0, 1, 0}},
      {"a rival's shot", GameId::vn1, 0, kRivalTag, ShotHit::Kind::Thing, true, {}},
  };
  for (const Case& c : cases) {
    Scene s = scene(c.game);
    const uint16_t f = shot(s, c.model, s.rival, c.owner);
    s.w.g.vn1_aim_latch = c.latch_on_rival ? s.rival : s.stranger;
    // Kind::None still carries the pet's slot, with the latch on the rival, so that case shows the
    // kind alone rules out a hit. The typed zero keeps the conditional a uint16_t, where a plain 0
    // would make it an int.
    const ShotHit hit{c.kind, c.kind == ShotHit::Kind::Seat ? uint16_t{0} : s.pet};
    record_shot_hit_stat(s.w, f, hit);
    EXPECT_EQ(counts(s.w), c.want) << c.name;
  }
}

// Each model records one miss by the seat and one by the rival. A rival's miss that counted would
// show as 2 in the shots column.
std::string miss_cases() {
  std::string out;
  for (const uint8_t model : {0, 1, 2}) {
    Scene s = scene();
    record_shot_miss_stat(s.w, shot(s, model, 0));
    record_shot_miss_stat(s.w, shot(s, model, 0, kRivalTag));
    out += text(counts(s.w)) + ";";
  }
  return out;
}

TEST(SimShotStats, MissesAreResolvedShots) { EXPECT_EQ(miss_cases(), "1 0 1 0;1 0 0 0;0 0 0 0;"); }

TEST(DISABLED_SimShotStatsChild, Switched) {
  std::string out = miss_cases();
  Scene s = scene();
  // Sends the ungated model through the hit recorder too, so the fourth group covers that path
  // beside the three miss groups.
  record_shot_hit_stat(s.w, shot(s, 2, 0), {ShotHit::Kind::None, 0});
  out += text(counts(s.w));
  child_report(out);
}

TEST(SimShotStats, Switches) {
  const auto silent = run_child_test("DISABLED_SimShotStatsChild.Switched", {{"RUV_NO_VN1_SILENT_END_SHOT", "1"}});
  // All misses vanish with this switch. The last group is zero even without it, because model 2 is
  // not counted.
  EXPECT_EQ(silent.out, "0 0 0 0;0 0 0 0;0 0 0 0;0 0 0 0\n");
  const auto gate = run_child_test("DISABLED_SimShotStatsChild.Switched", {{"RUV_NO_VN1_SHOT_STATS_MODEL_GATE", "1"}});
  // Without the model gate, model 2 counts as a shot in the third and fourth groups, while model 1
  // still leaves the totals alone.
  EXPECT_EQ(gate.out, "1 0 1 0;1 0 0 0;1 0 1 0;1 0 1 0\n");
}

}  // namespace

}  // namespace shot_stats_test
