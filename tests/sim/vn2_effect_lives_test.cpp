// Second-game effects run through their whole lives by the world tick on the shared test ground,
// one line a tick: the meteor, the blast, the whirlwind, the orb, the tremor and the magic mine.
// RUV_EFFECT_LIVES_PRINT prints the lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/session_world.hpp"
#include "sim/vn2/area_effects.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/orb.hpp"
#include "sim/vn2/whirlwind.hpp"
#include "support/sim_world.hpp"

namespace vn2_effect_lives_test {

using namespace ruv::sim;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_seat;

constexpr uint16_t kAt = 40000;

// A second-game world with seat 0 (id 7) standing 2000 east of kAt, ticked by world_tick.
struct LifeWorld {
  World w;
  SeatPose pose;
  int16_t ground = 0;
  explicit LifeWorld(uint64_t pool = 400) : w(make_vn2_test_world({.pool_slots = pool})) {
    ground = static_cast<int16_t>(terrain_height_at(w.g.t.height, kAt, kAt));
    place_test_vn2_seat(w, 0, 7, kAt + 2000, kAt, static_cast<int16_t>(ground + 1000));
    pose.x = kAt + 2000;
    pose.y = kAt;
    pose.z = static_cast<int16_t>(ground + 1000);
  }
  void tick() {
    SeatTickEntry entry;
    entry.drive.pose = &pose;
    world_tick(w, std::span<SeatTickEntry>(&entry, 1));
  }
  // Ticks until the effect at `slot` is gone (finished or reaped), one line a tick from `line`;
  // at most `limit` ticks.
  std::vector<std::string> live(uint16_t slot, uint8_t model, const std::function<std::string(const Entity&)>& line,
                                int limit = 1000) {
    std::vector<std::string> lines;
    for (int t = 1; t <= limit; ++t) {
      tick();
      const Entity& e = w.g.ent[slot];
      const bool gone = e.class64 != kClassEffect || e.model65 != model || (e.flags & kEntHidden) != 0;
      lines.push_back("t=" + std::to_string(t) + (gone ? " end" : " " + line(e)));
      if (gone) break;
    }
    if (std::getenv("RUV_EFFECT_LIVES_PRINT") != nullptr)
      for (const std::string& l : lines) std::printf("model %u %s\n", unsigned{model}, l.c_str());
    return lines;
  }
};

std::string life_of(const Entity& e) { return "life=" + std::to_string(e.act_life); }

TEST(SimVn2EffectLives, MeteorElevenTicks) {
  LifeWorld lw;
  const uint16_t m = *spawn_meteor(lw.w, kAt, kAt, lw.ground);
  const auto lines = lw.live(m, 17, [](const Entity& e) { return life_of(e) + " ring=" + std::to_string(e.f26); });
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "t=1 life=9 ring=2");
  EXPECT_EQ(lines[9], "t=10 life=0 ring=9");
  EXPECT_EQ(lines[10], "t=11 end");
}

TEST(SimVn2EffectLives, BlastFiresOnceAndEndsOnItsFourth) {
  LifeWorld lw;
  const uint16_t b = *spawn_blast(lw.w, kAt, kAt, lw.ground);
  size_t fired = 0;
  const auto lines = lw.live(b, 23, [&](const Entity& e) {
    fired += (e.flags & kEffectActed) != 0 && e.act_life == 1 ? 1 : 0;
    return life_of(e) + " acted=" + std::to_string((e.flags & kEffectActed) != 0);
  });
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "t=1 life=1 acted=1");
  EXPECT_EQ(lines[1], "t=2 life=0 acted=1");
  EXPECT_EQ(lines[3], "t=4 end");
  EXPECT_EQ(fired, 1u);
}

TEST(SimVn2EffectLives, WhirlwindFiveHundredOneTicks) {
  LifeWorld lw;
  const uint16_t h = *spawn_whirlwind(lw.w, kAt, kAt, lw.ground);
  std::vector<uint16_t> tail;
  for (uint16_t at = lw.w.g.ent[h].f54; at != 0; at = lw.w.g.ent[at].f54) tail.push_back(at);
  const auto lines = lw.live(h, 22, [](const Entity& e) {
    return life_of(e) + " eye=" + std::to_string(e.dest_x) + "," + std::to_string(e.dest_y);
  });
  ASSERT_EQ(lines.size(), 501u);
  EXPECT_EQ(lines[0].substr(0, 14), "t=1 life=499 e");
  EXPECT_EQ(lines[499].substr(0, 14), "t=500 life=0 e");
  EXPECT_EQ(lines[500], "t=501 end");
  for (const uint16_t part : tail)
    EXPECT_TRUE(lw.w.g.ent[part].class64 != kClassEffect || (lw.w.g.ent[part].flags & kEntHidden) != 0)
        << "every tail part is gone too";
}

TEST(SimVn2EffectLives, OrbBindsFollowsAndCollapses) {
  LifeWorld lw;
  const uint16_t o = *spawn_orb_with_satellites(lw.w, kAt, kAt, static_cast<int16_t>(lw.ground + 500));
  lw.w.g.ent[o].f46 = 40;
  std::vector<int> phases;
  const auto lines = lw.live(o, 76, [&](const Entity& e) {
    if (phases.empty() || phases.back() != e.f71) phases.push_back(e.f71);
    return "phase=" + std::to_string(e.f71) + " r=" + std::to_string(static_cast<int16_t>(e.f44));
  });
  EXPECT_EQ(phases, (std::vector<int>{1, 2}));
  // Phase 1 for its 80 ticks of life, then the radius shrinks by 40 until it is negative.
  EXPECT_EQ(lines[78].substr(0, 13), "t=79 phase=1 ");
  EXPECT_EQ(lines[79].substr(0, 13), "t=80 phase=2 ");
  EXPECT_EQ(lines.back(), "t=" + std::to_string(lines.size()) + " end");
  EXPECT_LE(lines.size(), 80u + 480 / 40 + 2);
}

TEST(SimVn2EffectLives, TremorIdlesAfterAMiddleDraw) {
  LifeWorld lw;
  const uint16_t q = *spawn_effect_sub71(lw.w, kAt, kAt, lw.ground);
  // A word whose first three draws divide by 5: the step climbs 1 -> 3 -> 4 -> 5 over the first
  // three ticks of the middle quarter and the tremor idles from there.
  auto draw = [&](uint32_t r) {
    r = r * 9377u + 9439u;
    return lw.w.g.chassis.ent_rand_width != 0 ? r & 0xFFFFu : r;
  };
  uint32_t seed = 0;
  for (;; ++seed) {
    const uint32_t a = draw(seed), b = draw(a), c = draw(b);
    if (a % 5 == 0 && b % 5 == 0 && c % 5 == 0) break;
  }
  lw.w.g.ent[q].rand = seed;
  std::vector<uint8_t> before = lw.w.g.t.height;
  int idle_from = 0, changed_after_idle = 0, t = 0;
  const auto lines = lw.live(q, 71, [&](const Entity& e) {
    ++t;
    const bool changed = lw.w.g.t.height != before;
    before = lw.w.g.t.height;
    if (idle_from == 0 && e.f71 > 3) idle_from = t;
    if (idle_from != 0 && t > idle_from && changed) ++changed_after_idle;
    return life_of(e) + " step=" + std::to_string(e.f71) + " amp=" + std::to_string(e.f26) +
           (changed ? " shakes" : "");
  });
  EXPECT_EQ(lines.size(), 122u);  // life 120: ends on the tick after its life ran out
  EXPECT_EQ(idle_from, 48) << "the middle quarter starts on tick 46";
  EXPECT_EQ(changed_after_idle, 0);
  EXPECT_EQ(lines[120], "t=121 life=-1 step=4 amp=45");
}

TEST(SimVn2EffectLives, MagicMineThroughItsPhases) {
  LifeWorld lw(64);
  const auto spells = ruv::test::magic_mine_test_spells();
  ruv::test::install_vn2_test_spells(lw.w, spells);
  const uint16_t m = *spawn_magic_mine(lw.w, kAt, kAt, lw.ground, 0, 0);
  std::vector<int> phases;
  int t = 0;
  const auto lines = lw.live(m, 78, [&](const Entity& e) {
    if (++t == 1) {
      Entity& armed = lw.w.g.ent[m];
      armed.f36 = 0x8000 | 9;  // METEOR held
      armed.f54 = 1;
    }
    if (phases.empty() || phases.back() != e.f71) phases.push_back(e.f71);
    return "phase=" + std::to_string(e.f71) + " life=" + std::to_string(e.act_life);
  }, 2000);
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.front(), 1);
  EXPECT_EQ(lines.back(), "t=" + std::to_string(lines.size()) + " end");
  for (const int p : {2, 3, 4, 5, 6}) EXPECT_NE(std::find(phases.begin(), phases.end(), p), phases.end()) << p;
}

}  // namespace vn2_effect_lives_test
