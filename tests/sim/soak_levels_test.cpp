#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/population.hpp"
#include "sim/session_world.hpp"
#include "sim/snapshot.hpp"
#include "sim/state_hash.hpp"
#include "support/sim_world.hpp"
#include "support/soak_levels.hpp"

namespace soak_levels_test {

namespace {

using namespace ruv::sim;
using ruv::test::run_soak;
using ruv::test::soak_input;
using ruv::test::soak_level_names;
using ruv::test::soak_level_session;

bool level_is_vn2(std::string_view level) { return level.substr(0, 3) == "vn2"; }

TEST(SimSoakLevels, EveryPopulationRowIsPlacedWithoutMisfits) {
  for (const std::string_view level : soak_level_names()) {
    SCOPED_TRACE(std::string(level));
    const SimSession s = soak_level_session(level);
    const World& w = *s.world;
    EXPECT_TRUE(w.g.misfits.empty()) << "every placed row has a constructor";
    const PopulationGames games = level_is_vn2(level) ? PopulationGames::second : PopulationGames::first;
    for (const PopulationRow& row : population_table()) {
      if (row.games != games) continue;
      SCOPED_TRACE("class " + std::to_string(row.class_) + " models " + std::to_string(row.first_model));
      bool listed = false;
      for (const LevelTableRow& t : w.table_as_built)
        listed = listed || (t.class_ == row.class_ && t.model >= row.first_model && t.model <= row.last_model);
      EXPECT_TRUE(listed) << "the level table holds the row";
    }
  }
}

TEST(SimSoakLevels, RivalsStandAndTheHumanSeatFlies) {
  for (const std::string_view level : soak_level_names()) {
    SCOPED_TRACE(std::string(level));
    SimSession s = soak_level_session(level);
    const World& w = *s.world;
    std::vector<uint16_t> wizards;
    if (level_is_vn2(level)) {
      for (const RivalVn2& r : w.vn2_rivals) wizards.push_back(r.wizard);
    } else {
      for (const RivalVn1& r : w.rivals) wizards.push_back(r.wizard);
    }
    EXPECT_EQ(wizards.size(), 3u);
    for (const uint16_t wizard : wizards) {
      ASSERT_NE(wizard, 0);
      EXPECT_EQ(w.g.ent[wizard].class64, kClassWizard);
    }
    const FlightPos start = seat_world_position(w, 0);
    for (uint64_t tick = 1; tick <= 60; ++tick) session_step_single(s, soak_input(level, tick));
    const FlightPos after = seat_world_position(*s.world, 0);
    const int dx = std::abs(static_cast<int16_t>(after.x - start.x));
    const int dy = std::abs(static_cast<int16_t>(after.y - start.y));
    EXPECT_GT(dx + dy, 256) << "the scripted seat crosses at least a cell";
  }
}

TEST(SimSoakLevels, RestoredRunKeepsTheTrail) {
  // The long soak (soak_check.py) restores at ticks 1, 2,500 and 7,777; here a short run of each
  // level restored at ticks 1 and 150 (mid trail step) and 200 (on one).
  const std::vector<uint64_t> restore_at = {1, 150, 200};
  for (const std::string_view level : soak_level_names()) {
    SCOPED_TRACE(std::string(level));
    const ruv::test::SoakRun plain = run_soak(level, 300);
    const ruv::test::SoakRun restored = run_soak(level, 300, restore_at);
    EXPECT_EQ(plain.fault, "");
    ASSERT_EQ(plain.trail.size(), 3u);
    EXPECT_EQ(restored.restore_notes, std::vector<std::string>{});
    EXPECT_EQ(restored.trail, plain.trail);
  }
}

// Whether a cell lists an entity that lies in another cell (as what some shots leave behind does
// once it walks off).
bool lists_one_elsewhere(const EngineGlobals& g) {
  for (uint32_t cell = 0; cell < kMapCells; ++cell)
    for (uint16_t slot = g.map_entity[cell]; slot != 0; slot = g.ent[slot].next20)
      if (map_cell_of(g.ent[slot].x, g.ent[slot].y) != cell) return true;
  return false;
}

// A soak level played with its scripted input and, every 40 ticks, a salvo of every shot model of
// its game over the map, at the original games' pool and the default one. Every 100 ticks the
// framed snapshot is restored into a freshly built session: it is taken, hashes as the original,
// and plays the next 50 ticks (salvos too) as the original does.
void restore_through_salvos(std::string_view level) {
  constexpr uint64_t kTicks = 3000, kSalvoStep = 40, kRestoreStep = 100, kFollowed = 50;
  constexpr size_t kSalvo = 24;
  for (const uint64_t pool : {uint64_t{1000}, uint64_t{20000}}) {
    SCOPED_TRACE(std::string(level) + " pool " + std::to_string(pool));
    const auto salvo = [&](SimSession& s, uint64_t tick) {
      std::mt19937 rng(static_cast<uint32_t>(tick));
      return ruv::test::fire_soak_salvo(*s.world, rng, kSalvo, ruv::test::soak_shot_models(level));
    };
    SimSession s = soak_level_session(level, pool);
    std::optional<SimSession> restored;
    size_t shots = 0, elsewhere = 0;
    for (uint64_t tick = 1; tick <= kTicks; ++tick) {
      if (tick % kSalvoStep == 0) {
        shots += salvo(s, tick);
        if (restored) salvo(*restored, tick);
      }
      session_step_single(s, soak_input(level, tick));
      if (restored) session_step_single(*restored, soak_input(level, tick));
      if (restored && tick % kRestoreStep == kFollowed) {
        ASSERT_EQ(session_hash(*restored), session_hash(s)) << "tick " << tick;
        restored.reset();
      }
      if (tick % kRestoreStep != 0) continue;
      ASSERT_EQ(ruv::test::check_pool_invariants(s.world->g), "") << "tick " << tick;
      if (lists_one_elsewhere(s.world->g)) ++elsewhere;
      const std::vector<uint8_t> snapshot = write_framed_snapshot(s);
      restored = soak_level_session(level, pool);
      const SnapshotStatus status = restore_framed_snapshot(*restored, snapshot);
      ASSERT_TRUE(status) << "tick " << tick << ": " << snapshot_error_display(status.error());
      ASSERT_EQ(session_hash(*restored), session_hash(s)) << "tick " << tick;
    }
    EXPECT_GT(shots, kTicks / kSalvoStep * kSalvo / 2);
    // In the first game the restores took Worlds whose lists hold entities that walked off their cells.
    if (!level_is_vn2(level)) {
      EXPECT_GT(elsewhere, 0u);
    }
    std::fprintf(stderr, "note: %s pool %llu: %zu shots, %zu restores with entities listed elsewhere\n",
                 std::string(level).c_str(), static_cast<unsigned long long>(pool), shots, elsewhere);
  }
}

// Every soak level, in two suites, so that the two games' runs can go side by side.
TEST(SimSoakSalvosFirstGame, EveryRestoreIsTakenAndPlaysOnAsTheOriginal) {
  for (const std::string_view level : soak_level_names())
    if (!level_is_vn2(level)) restore_through_salvos(level);
}

TEST(SimSoakSalvosSecondGame, EveryRestoreIsTakenAndPlaysOnAsTheOriginal) {
  for (const std::string_view level : soak_level_names())
    if (level_is_vn2(level)) restore_through_salvos(level);
}

}  // namespace

}  // namespace soak_levels_test
