// The live-slot index on whole levels at the default pool size: it follows every tick of a busy
// level through salvos that fill the pool far up and empty it again, and through a restore; and a
// tick that visits only the indexed slots plays exactly as one that visits every slot.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/tick.hpp"
#include "sim/session_world.hpp"
#include "sim/snapshot.hpp"
#include "sim/state_hash.hpp"
#include "support/sim_world.hpp"
#include "support/soak_levels.hpp"

namespace pool_live_slots_test {

namespace {

using namespace ruv::sim;
using ruv::test::soak_input;
using ruv::test::soak_level_session;

constexpr uint64_t kDefaultPool = 20000;

// A salvo of spells over the whole map: up to `count` shots of the level's game, flying off in all
// directions.
void fire_salvo(World& w, std::mt19937& rng, size_t count) {
  static constexpr uint8_t kVn1Models[] = {1, 2, 4, 5, 7, 11, 17};
  static constexpr uint8_t kVn2Kinds[] = {0, 2, 3, 4, 5, 7, 8, 9, 17, 22};
  if (is_vn2(w.game))
    ruv::test::fire_soak_salvo(w, rng, count, kVn2Kinds);
  else
    ruv::test::fire_soak_salvo(w, rng, count, kVn1Models);
}

// The index against a scan of the whole pool: every live slot in it, no slot of the free stack.
std::string index_fault(const EngineGlobals& g) {
  if (const std::optional<std::string> fault = live_slot_index_fault(g)) return *fault;
  for (const uint16_t slot : g.free)
    if (next_live_slot(g, slot) == slot) return "free slot " + std::to_string(slot) + " is in the index";
  return {};
}

std::vector<uint8_t> live_map(const World& w) {
  std::vector<uint8_t> live(w.g.ent.size());
  for (size_t slot = 0; slot < live.size(); ++slot) live[slot] = w.g.ent[slot].class64 != 0 ? 1 : 0;
  return live;
}

// Every tick of a level at the default pool, with a salvo at the start (what it sets off climbs far
// up the pool), a smaller one landing in the slots that leaves scattered, and a restore into a
// freshly built session halfway: after each tick the index holds every live slot and no free one.
TEST(SimPoolLiveSlots, IndexFollowsEveryTickOfABusyLevel) {
  for (const std::string_view level : {"vn1", "vn2-day"}) {
    SCOPED_TRACE(std::string(level));
    SimSession s = soak_level_session(level, kDefaultPool);
    ASSERT_EQ(index_fault(s.world->g), "");
    std::mt19937 rng(95);
    std::vector<uint8_t> live = live_map(*s.world);
    size_t highest = 0, made = 0, freed = 0;
    for (uint64_t tick = 1; tick <= 100; ++tick) {
      if (tick == 1 || tick == 61) fire_salvo(*s.world, rng, tick == 1 ? 3000 : 500);
      session_step_single(s, soak_input(level, tick));
      if (tick == 50) {
        const std::vector<uint8_t> snapshot = write_framed_snapshot(s);
        SimSession restored = soak_level_session(level, kDefaultPool);
        const SnapshotStatus status = restore_framed_snapshot(restored, snapshot);
        ASSERT_TRUE(status) << snapshot_error_display(status.error());
        s = std::move(restored);
      }
      ASSERT_EQ(index_fault(s.world->g), "") << "tick " << tick;
      const std::vector<uint8_t> now = live_map(*s.world);
      for (size_t slot = 1; slot < now.size(); ++slot) {
        if (now[slot] != 0) highest = std::max(highest, slot);
        if (now[slot] > live[slot]) ++made;
        if (now[slot] < live[slot]) ++freed;
      }
      live = now;
    }
    // The salvos reach far up the pool and the slots come and go all over it.
    EXPECT_GT(highest, kDefaultPool / 2);
    EXPECT_GT(made, 5000u);
    EXPECT_GT(freed, 5000u);
  }
}

// The same level played twice, the second time with every slot put in the index before each tick
// (an index may hold slots that are free), so that every pass visits every slot: the two plays
// keep the same session hash. (A smaller pool keeps the slow play short.)
TEST(SimPoolLiveSlots, IndexedTickPlaysAsAWalkOverEverySlot) {
  constexpr uint64_t kPool = 5000;
  for (const std::string_view level : {"vn1", "vn2-night", "vn2-cave"}) {
    SCOPED_TRACE(std::string(level));
    SimSession indexed = soak_level_session(level, kPool);
    SimSession every = soak_level_session(level, kPool);
    std::mt19937 rng_indexed(82), rng_every(82);
    for (uint64_t tick = 1; tick <= 80; ++tick) {
      if (tick % 40 == 1) {
        fire_salvo(*indexed.world, rng_indexed, 1500);
        fire_salvo(*every.world, rng_every, 1500);
      }
      for (size_t slot = 0; slot < kPool; ++slot) mark_live_slot(every.world->g, static_cast<uint16_t>(slot));
      session_step_single(indexed, soak_input(level, tick));
      session_step_single(every, soak_input(level, tick));
      if (tick % 10 == 0) {
        ASSERT_EQ(session_hash(indexed), session_hash(every)) << "tick " << tick;
      }
    }
  }
}

// The free slots where the walk has work although the index skips them: a seat's vaskel slot left
// free, and the slot of a mid-walk snapshot. Each world ticks once as it is and once with every
// slot in the index: both end alike, and the work was done.
TEST(SimPoolLiveSlots, WalkStopsAtFreeSlotsThatHaveWork) {
  struct Case {
    const char* name;
    void (*setup)(World&);
    bool (*done)(const World&);
  };
  static const Case cases[] = {
      {"a free vaskel slot past a gap",
       [](World& w) {
         for (int i = 0; i < 5; ++i) ruv::test::spawn_test_thing(w, kClassScenery, 4, 2000, 2000);
         const uint16_t v = *ruv::test::add_test_vaskel(w, 0, 3000, 3000, 500);
         ruv::test::spawn_test_thing(w, kClassScenery, 4, 2000, 2000);
         for (const uint16_t slot : {3, 4, 5}) free_thing_slot(w, slot);
         free_thing_slot(w, v);
       },
       // The seat's sequence at the slot gives the vaskel its record back.
       [](const World& w) { return w.g.ent[w.vn1_seat_vaskels[0]].class64 == kClassWizard; }},
      {"a mid-walk snapshot past a gap",
       [](World& w) {
         ruv::test::spawn_test_thing(w, kClassScenery, 4, 2000, 2000);
         w.snapshot_request = SnapshotRequest{1, 5};
       },
       [](const World& w) { return w.snapshot_request.armed == 0 && w.midwalk_snapshot.has_value(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World indexed = ruv::test::make_test_world({.game = GameId::vn1, .pool_slots = 12});
    c.setup(indexed);
    World every = indexed;
    for (size_t slot = 0; slot < every.g.ent.size(); ++slot) mark_live_slot(every.g, static_cast<uint16_t>(slot));
    std::vector<TickInput> inputs(1), again(1);
    world_tick_core(indexed, inputs);
    world_tick_core(every, again);
    EXPECT_TRUE(c.done(indexed));
    EXPECT_EQ(world_hash(indexed), world_hash(every));
    EXPECT_EQ(indexed.midwalk_snapshot, every.midwalk_snapshot);
  }
}

}  // namespace

}  // namespace pool_live_slots_test
