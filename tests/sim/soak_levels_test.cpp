#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sim/engine/population.hpp"
#include "sim/session_world.hpp"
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

}  // namespace

}  // namespace soak_levels_test
