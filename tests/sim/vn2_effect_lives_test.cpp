// Second-game effects run through their whole lives by the world tick on the shared test ground,
// one line a tick: the meteor, the blast, the whirlwind, the orb, the tremor and the magic mine;
// then the magic mine's volleys by the spell it holds. RUV_EFFECT_LIVES_PRINT prints the lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/session_world.hpp"
#include "sim/vn2/area_effects.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/orb.hpp"
#include "sim/vn2/volcano.hpp"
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
  void tick() { ruv::test::tick_with_parked_seat(w, pose); }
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

// ---- The magic mine's volleys ----

constexpr uint16_t kSeatId = 7;

// The held spell as a shot carrying its token leaves it when the mine swallows it: the spell's
// kind with the top bit, and its level.
void load_mine(Entity& mine, uint8_t kind, uint8_t level) {
  mine.f36 = static_cast<uint16_t>(0x8000 | kind);
  mine.f54 = level;
}

// A mine at kAt in the shared world, ticked by world_tick; its ticks return the shots of a model
// made in the tick (new slots, or slots handed out again; of a lightning bolt, model 9, the head
// alone, not its trail's nodes in state 14), and made_effects the effects of a model made since.
struct MineRun {
  LifeWorld lw;
  uint16_t mine = 0;
  std::vector<std::pair<uint16_t, uint32_t>> seen;  // (slot, generation) of every entity met
  explicit MineRun(const ruv::test::TestSpellTable& spells, uint64_t pool = 300) : lw(pool) {
    ruv::test::install_vn2_test_spells(lw.w, spells);
    mine = *spawn_magic_mine(lw.w, kAt, kAt, lw.ground, 0, 0);
  }
  Entity& m() { return lw.w.g.ent[mine]; }
  std::vector<uint16_t> tick(uint8_t model) {
    lw.tick();
    std::vector<uint16_t> made;
    for (uint16_t i = 1; i < lw.w.g.ent.size(); ++i) {
      const Entity& e = lw.w.g.ent[i];
      if (e.class64 != kClassShot || e.model65 != model || (model == 9 && e.f70 == 14)) continue;
      if (first_meeting(i)) made.push_back(i);
    }
    return made;
  }
  std::vector<uint16_t> made_effects(uint8_t model) {
    std::vector<uint16_t> made;
    for (uint16_t i = 1; i < lw.w.g.ent.size(); ++i)
      if (lw.w.g.ent[i].class64 == kClassEffect && lw.w.g.ent[i].model65 == model && first_meeting(i)) made.push_back(i);
    return made;
  }
  bool first_meeting(uint16_t slot) {
    const std::pair<uint16_t, uint32_t> key{slot, lw.w.g.slot_gen[slot]};
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) return false;
    seen.push_back(key);
    return true;
  }
  // Ticks until the mine is in `phase` (at most `limit` ticks); false when it never gets there.
  bool until_phase(uint8_t phase, uint8_t model, int limit = 400) {
    for (int t = 0; t < limit; ++t) {
      if (m().f71 == phase) return true;
      tick(model);
    }
    return m().f71 == phase;
  }
};

ruv::test::TestSpellTable mine_spells(uint8_t kind, int32_t amount, uint8_t mode, uint8_t flag) {
  auto spells = ruv::test::magic_mine_test_spells();  // MAGIC MINE: life 300, two volleys
  for (auto& level : spells[kind].levels) {
    level.amount = amount;
    level.mode = mode;
    level.flag = flag;
  }
  return spells;
}

// A METEOR at a level whose flag byte has bit 0 set loads six charges: the mine fires them one a
// tick at the seat, then reloads, waits 16..65 ticks, seeks and fires its second volley, and is
// spent. Without the bit each volley is one shot.
TEST(SimVn2EffectLives, MagicMineVolleysOfSixCharges) {
  for (const uint8_t flag : {uint8_t{1}, uint8_t{0}}) {
    MineRun run(mine_spells(9, 600, 3, flag));
    run.tick(3);
    load_mine(run.m(), 9, 1);
    std::vector<int> firing_ticks;
    for (int t = 1; t <= 400 && (run.m().flags & kEntHidden) == 0; ++t) {
      for (const uint16_t s : run.tick(3)) {
        firing_ticks.push_back(t);
        const Entity& shot = run.lw.w.g.ent[s];
        EXPECT_EQ(std::vector<int>({shot.f146, shot.id24, shot.f68, shot.f69, shot.f71, shot.f44}),
                  std::vector<int>({kSeatId, run.mine, 10, 17, 3, 600}))
            << "t=" << t;
      }
    }
    const size_t per_volley = flag != 0 ? 6 : 1;
    ASSERT_EQ(firing_ticks.size(), 2 * per_volley) << int{flag};
    for (size_t i = 1; i < per_volley; ++i) {
      EXPECT_EQ(firing_ticks[i], firing_ticks[i - 1] + 1) << "one a tick";
      EXPECT_EQ(firing_ticks[per_volley + i], firing_ticks[per_volley + i - 1] + 1) << "one a tick";
    }
    EXPECT_GE(firing_ticks[per_volley] - firing_ticks[per_volley - 1], 17) << "the reload waits 16..65 ticks";
    EXPECT_NE(run.m().flags & kEntHidden, 0u) << "spent, sunk and burst";
  }
}

// LIGHTNING by its mode: 2 fires a double, two shots of kind 12 113 units of turn either side of
// the aim (east, 512; each shot's own first step, later in the walk, turns it back toward the aim
// by its turn rate), using two charges a step; 1 fires one kind-12 shot a step; any other mode a
// kind-9 bolt, whose flight ends in the same tick with its effect 23.
TEST(SimVn2EffectLives, MagicMineLightningByItsMode) {
  struct Case {
    uint8_t mode;
    uint8_t model;
    size_t steps, shots_per_step;
  };
  const Case cases[] = {{2, 12, 3, 2}, {1, 12, 6, 1}, {0, 9, 6, 1}};
  for (const Case& c : cases) {
    MineRun run(mine_spells(7, 600, c.mode, 1));
    run.tick(c.model);
    load_mine(run.m(), 7, 1);
    ASSERT_TRUE(run.until_phase(5, c.model)) << int{c.mode};
    size_t steps = 0;
    run.made_effects(23);
    while (run.m().f71 == 5) {
      const std::vector<uint16_t> made = run.tick(c.model);
      ++steps;
      ASSERT_EQ(made.size(), c.shots_per_step) << int{c.mode};
      if (c.model == 9) {
        EXPECT_EQ(run.made_effects(23).size(), 1u) << "its effect 23";
        continue;
      }
      const Entity& first = run.lw.w.g.ent[made[0]];
      EXPECT_EQ((std::pair<int, int>{first.f68, first.f69}), (std::pair<int, int>{9, 9}));
      if (c.shots_per_step == 2) {
        const int turned = std::min<int>(113, vn2_mob_type_row(first.type_row)[kMobTurnRate]);
        EXPECT_EQ(first.f30, 512 + 113 - turned);
        EXPECT_EQ(run.lw.w.g.ent[made[1]].f30, 512 - 113 + turned);
      } else {
        EXPECT_EQ(first.f30, 512);
      }
    }
    EXPECT_EQ(steps, c.steps) << int{c.mode} << ": six charges";
  }
}

// WHIRLWIND and CAVE IN shots carry the amount divided by the mode (when it is above 0), and the
// mode; a METEOR's amount is not divided.
TEST(SimVn2EffectLives, MagicMineDividesWhirlwindAndCaveIn) {
  struct Case {
    uint8_t kind, mode, model;
    int strength;
  };
  const Case cases[] = {{21, 3, 26, 300}, {25, 4, 30, 225}, {21, 0, 26, 900}, {9, 3, 3, 900}};
  for (const Case& c : cases) {
    MineRun run(mine_spells(c.kind, 900, c.mode, 0));
    run.tick(c.model);
    load_mine(run.m(), c.kind, 1);
    std::vector<uint16_t> made;
    for (int t = 0; t < 200 && made.empty(); ++t) made = run.tick(c.model);
    ASSERT_EQ(made.size(), 1u) << int{c.kind};
    const Entity& shot = run.lw.w.g.ent[made[0]];
    EXPECT_EQ(shot.f44, c.strength) << int{c.kind} << " mode " << int{c.mode};
    EXPECT_EQ(shot.f71, c.mode) << int{c.kind};
  }
}

// A mine whose target dies during a volley gives it up: no more shots, one volley gone, and it
// reloads; with no other wizard about it then seeks until its life runs out.
TEST(SimVn2EffectLives, MagicMineGivesUpOnADeadTarget) {
  MineRun run(mine_spells(9, 600, 3, 1));
  run.tick(3);
  load_mine(run.m(), 9, 1);
  ASSERT_TRUE(run.until_phase(5, 3));
  ASSERT_EQ(run.tick(3).size(), 1u);
  set_seat_life(run.lw.w, 0, -1);  // the seat dies
  size_t after = 0;
  std::vector<int> phases;
  for (int t = 0; t < 100; ++t) {
    after += run.tick(3).size();
    if (phases.empty() || phases.back() != run.m().f71) phases.push_back(run.m().f71);
  }
  EXPECT_EQ(after, 0u);
  EXPECT_EQ(phases, (std::vector<int>{2, 3, 4})) << "given up at once, reloaded, waiting, seeking";
  EXPECT_EQ(run.m().f68, 1) << "one volley left";
  EXPECT_EQ(run.m().f146, 0);
}

// A held kind the mine has no shot for fires nothing: it stays in its firing phase until its life
// runs out, then pauses, sinks and bursts.
TEST(SimVn2EffectLives, MagicMineHoldingAKindWithoutAShotFiresNothing) {
  MineRun run(mine_spells(5, 600, 3, 1));
  run.tick(3);
  load_mine(run.m(), 5, 1);
  ASSERT_TRUE(run.until_phase(5, 3));
  int firing = 0;
  bool any_shot = false;
  while (run.m().f71 == 5) {
    for (uint16_t i = 1; i < run.lw.w.g.ent.size(); ++i) any_shot |= run.lw.w.g.ent[i].class64 == kClassShot;
    run.tick(3);
    ++firing;
  }
  EXPECT_FALSE(any_shot);
  EXPECT_EQ(run.m().f71, 7) << "spent (6) and, at rest, paused in the same step";
  EXPECT_LE(run.m().act_life, 0);
  EXPECT_GT(firing, 100) << "until its life of 300 has run out";
  for (int t = 0; t < 40 && (run.m().flags & kEntHidden) == 0; ++t) run.tick(3);
  EXPECT_NE(run.m().flags & kEntHidden, 0u);
}

// A shot that cannot be made (the pool is full) stops the volley step for that tick; the mine tries
// again on the next, and the volley still fires all six.
TEST(SimVn2EffectLives, MagicMineRetriesAShotOnAFullPool) {
  MineRun run(mine_spells(9, 600, 3, 1));
  run.tick(3);
  load_mine(run.m(), 9, 1);
  ASSERT_TRUE(run.until_phase(5, 3));
  size_t fired = run.tick(3).size() + run.tick(3).size();
  ASSERT_EQ(fired, 2u);
  std::vector<uint16_t> fillers;
  while (const auto slot = alloc_thing_slot(run.lw.w)) fillers.push_back(*slot);
  for (int t = 0; t < 5; ++t) {
    EXPECT_TRUE(run.tick(3).empty());
    EXPECT_EQ(run.m().f71, 5) << "still firing";
    EXPECT_EQ(run.m().f146, kSeatId);
  }
  for (const uint16_t f : fillers) free_thing_slot(run.lw.w, f);
  while (run.m().f71 == 5) fired += run.tick(3).size();
  EXPECT_EQ(fired, 6u);
}


// ---- The level's small effects in play ----

// The level's row of the class and model at the centre of cell (column, row), made as the level
// population makes it; its slot.
uint16_t populate_row(World& w, uint16_t class_, uint16_t model, uint8_t column, uint8_t row) {
  const std::optional<uint16_t> slot = ruv::test::populate_test_vn2_row(w, class_, model, column, row);
  EXPECT_TRUE(slot);
  EXPECT_EQ(w.g.ent[slot.value_or(0)].model65, model);
  return slot.value_or(0);
}

// A level's wanderer (class 10 model 51, state 55, life 0, box radius 3 cells, speed 1024, heading
// north) acts on its one tick: it raises the cells of rings 0 to 3 around its cell (the 7 x 7
// square but the last offset of ring 3, which the ring walk leaves out) by 10 + one step of its
// own word mod 15, sounds 10 and walks 1024 north; it ends on the next tick. Over water (terrain
// type 0) it ends at once and raises nothing.
TEST(SimVn2EffectLives, WandererRaisesItsRingsOnceAndWalksOn) {
  for (const bool water : {false, true}) {
    SCOPED_TRACE(water);
    LifeWorld lw;
    const uint16_t wanderer = populate_row(lw.w, kClassEffect, 51, 8, water ? 8 : 60);
    const Entity before = lw.w.g.ent[wanderer];
    const std::vector<uint8_t> heights = lw.w.g.t.height;
    lw.w.g.sounds.clear();
    lw.tick();
    const Entity& after = lw.w.g.ent[wanderer];
    const int cx = (before.x + 128) >> 8, cy = (before.y + 128) >> 8;
    std::map<int, int> raised;  // amount -> cells
    bool outside = false;
    for (int row = 0; row < 256; ++row)
      for (int col = 0; col < 256; ++col) {
        const size_t i = ruv::test::map_cell(col, row);
        if (lw.w.g.t.height[i] == heights[i]) continue;
        ++raised[lw.w.g.t.height[i] - heights[i]];
        outside = outside || std::abs(col - cx) > 3 || std::abs(row - cy) > 3;
      }
    if (water) {
      EXPECT_TRUE(raised.empty());
      EXPECT_NE(after.flags & kEntHidden, 0u);
      continue;
    }
    EXPECT_EQ(raised, (std::map<int, int>{{static_cast<int>(10 + after.rand % 15u), 48}}));
    EXPECT_NE(after.rand, before.rand);
    EXPECT_FALSE(outside);
    const size_t last = ruv::test::map_cell(cx + 3, cy + 3);
    EXPECT_EQ(lw.w.g.t.height[last], heights[last]) << "the last offset of the last ring is not walked";
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, static_cast<uint16_t>(before.y - 1024));
    bool sounded = false;
    for (const SoundRequest& r : lw.w.g.sounds) sounded = sounded || (r.entity == wanderer && r.sound == 10);
    EXPECT_TRUE(sounded);
    EXPECT_EQ(after.flags & kEntHidden, 0u);
    const std::vector<uint8_t> once = lw.w.g.t.height;
    lw.tick();
    EXPECT_EQ(lw.w.g.t.height, once) << "its life is over";
    EXPECT_TRUE(lw.w.g.ent[wanderer].model65 != 51 || (lw.w.g.ent[wanderer].flags & kEntHidden) != 0);
  }
}

// A level's particle emitter (model 59: state 64; model 60: state 65) makes one particle a tick,
// drawing two steps of its own word at once (r1 = rand x 9377 + 9439, r2 = rand x 87928129 +
// 88518942): at (x + r1 mod 160, y, z + r2 mod 160), of kind 13 with sprite 67 for model 59 and
// of kind 14 with sprite 9 otherwise, living 32 ticks; one more step m of its word adds m mod 77
// and its own f126 to the particle's climb.
TEST(SimVn2EffectLives, ParticleEmittersDrawTwoStepsAtOnce) {
  for (const auto& [model, kind, sprite] : {std::tuple{uint16_t{59}, uint8_t{13}, uint16_t{67}}, {60, 14, 9}}) {
    SCOPED_TRACE(model);
    LifeWorld lw;
    const uint16_t emitter = populate_row(lw.w, kClassEffect, model, 150, 150);
    EXPECT_EQ(lw.w.g.ent[emitter].f70, model == 59 ? 64 : 65);
    for (int tick = 0; tick < 3; ++tick) {
      const Entity e = lw.w.g.ent[emitter];
      std::set<uint16_t> before;
      for (size_t i = 1; i < lw.w.g.ent.size(); ++i)
        if (lw.w.g.ent[i].class64 == kClassEffect && lw.w.g.ent[i].model65 == kind) before.insert(static_cast<uint16_t>(i));
      lw.tick();
      const uint32_t mask = lw.w.g.chassis.ent_rand_width != 0 ? 0xFFFFu : 0xFFFFFFFFu;
      const uint32_t r1 = (e.rand * 9377u + 9439u) & mask, r2 = (e.rand * 87928129u + 88518942u) & mask;
      const uint32_t m = (r2 * 9377u + 9439u) & mask;
      EXPECT_EQ(lw.w.g.ent[emitter].rand, m);
      std::vector<uint16_t> made;
      for (size_t i = 1; i < lw.w.g.ent.size(); ++i)
        if (lw.w.g.ent[i].class64 == kClassEffect && lw.w.g.ent[i].model65 == kind && before.count(static_cast<uint16_t>(i)) == 0)
          made.push_back(static_cast<uint16_t>(i));
      ASSERT_EQ(made.size(), 1u) << tick;
      const Entity& p = lw.w.g.ent[made[0]];
      EXPECT_EQ(p.max_life, 32u);
      EXPECT_EQ(p.type86, sprite);
      // A particle the walk meets later in the same tick has climbed and been pushed north once.
      const bool stepped = p.f26 != 0;
      EXPECT_EQ(p.act_life, stepped ? 31 : 32);
      EXPECT_EQ(p.x, static_cast<uint16_t>(e.x + r1 % 160u));
      EXPECT_EQ(p.y, static_cast<uint16_t>(e.y - (stepped ? 30 : 0)));
      EXPECT_GE(p.z, e.z + static_cast<int32_t>(r2 % 160u));
      if (!stepped) {
        const int32_t climb = static_cast<int32_t>(m % 77u) + e.f126;
        EXPECT_GE(p.f126, 51 + climb);
        EXPECT_LE(p.f126, 103 + climb);
      }
    }
  }
}

// The plume of an erupting volcano walks the ring offsets of ring 0 alone, which the ring walk
// leaves empty: it draws nothing and throws no puff. It keeps to the ground under it every tick and,
// when its 240 ticks are over, ends and leaves the world without a plume.
TEST(SimVn2EffectLives, PlumeDrawsNothingAndEndsWithItsLife) {
  LifeWorld lw;
  const uint16_t eruption = *spawn_volcano_eruption(lw.w, kAt, kAt, lw.ground);
  lw.w.g.ent[eruption].id24 = 7;
  lw.tick();
  const uint16_t plume = lw.w.g.plume;
  ASSERT_NE(plume, 0);
  ASSERT_EQ(lw.w.g.ent[plume].model65, 19);
  const uint32_t rand = lw.w.g.ent[plume].rand;
  int ticks = 0;
  for (; ticks < 300 && lw.w.g.plume == plume; ++ticks) {
    lw.tick();
    const Entity& p = lw.w.g.ent[plume];
    EXPECT_EQ(p.rand, rand) << ticks;
    if (lw.w.g.plume != plume) break;
    EXPECT_EQ(p.z, terrain_height_at(lw.w.g.t.height, p.x, p.y)) << ticks;
  }
  EXPECT_EQ(ticks, 240);
  EXPECT_EQ(lw.w.g.plume, 0);
  EXPECT_TRUE(lw.w.g.ent[plume].model65 != 19 || (lw.w.g.ent[plume].flags & kEntHidden) != 0);
}

}  // namespace vn2_effect_lives_test
