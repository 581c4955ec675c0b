#include <gtest/gtest.h>

#include <vector>

#include "sim/engine/selection_rows.hpp"
#include "sim/engine/wizard_names.hpp"
#include "support/sim_world.hpp"

namespace {

using namespace ruv::sim;
using ruv::test::make_test_world;
using ruv::test::spawn_test_thing;

TEST(SimSelectionRows, CandidateDistancesWrapAtTheMapEdge) {
  World w = make_test_world();
  const uint16_t east = *spawn_test_thing(w, kClassCreature, 1, 45000, 1000, -7);
  const uint16_t near = *spawn_test_thing(w, kClassCreature, 1, 5003, 996);
  const uint16_t corner = *spawn_test_thing(w, kClassCreature, 1, 5000 + 32768, 1000 + 32768);
  w.g.ent[east].f146 = 77;
  const std::vector<uint16_t> slots = {near, east, corner};
  std::vector<CandidateRowVn2> rows2;
  collect_candidate_rows_vn2(w, slots, 5000, 1000, rows2);
  // 45000 - 5000 = 40000 = -25536 as a signed 16-bit difference.
  EXPECT_EQ(rows2, (std::vector<CandidateRowVn2>{{near, 0, 5003, 996, 25},
                                                 {east, 77, 45000, 1000, 25536 * 25536},
                                                 {corner, 0, 37768, 33768, INT32_MIN}}));  // 2 x 32768^2 wraps
  std::vector<CandidateRowVn1> rows1{{1, 2, 3, 4, 5, 0, 6}};  // rows are appended
  collect_candidate_rows_vn1(w, std::span(slots).subspan(1, 1), 5000, 1000, rows1);
  EXPECT_EQ(rows1, (std::vector<CandidateRowVn1>{{1, 2, 3, 4, 5, 0, 6}, {east, 77, 45000, 1000, -7, 0, 25536 * 25536}}));
}

TEST(SimSelectionRows, AwakeOrderConcatenatesTheNamedChains) {
  World w = make_test_world({.game = GameId::vn2});
  w.g.mob_chains.chains = {{4, 5}, {}, {9}};
  const std::vector<uint8_t> ids = {2, 7, 0, 2};
  std::vector<uint64_t> rows;
  collect_awake_order(w, ids, rows);
  EXPECT_EQ(rows, (std::vector<uint64_t>{9, 4, 5, 9}));
}

TEST(SimSelectionRows, RivalRowsInRecordOrder) {
  World w = make_test_world();
  w.rivals.resize(2);
  const uint16_t a = *spawn_test_thing(w, kClassWizard, 1, 0x0200, 0x0400, 128);
  const uint16_t b = *spawn_test_thing(w, kClassWizard, 1, 0x0800, 0x0100);
  w.g.ent[a].max_life = 400;
  w.g.ent[a].act_life = 100;
  w.g.ent[a].f70 = 1;
  w.g.ent[b].max_life = 0;  // no life fraction
  w.g.ent[b].act_life = 50;
  w.g.ent[b].f70 = 1;
  w.rivals[0].wizard = a;
  w.rivals[0].wizard_number = 3;
  w.rivals[0].mana = 700;
  w.rivals[0].mana_max = 900;
  w.rivals[0].invisible_up = 1;
  w.rivals[1].wizard = b;
  w.rivals[1].wizard_number = 6;
  w.rivals[1].eliminated = 1;
  w.kill_tally[3] = {1, 1, 1, 1, 2, 2, 2, 2};
  const auto rows = collect_rival_views(w);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, wizard_name_table(GameId::vn1)[3]);
  EXPECT_EQ(rows[0].tally_row, w.kill_tally[3]);
  EXPECT_EQ(std::vector<float>({rows[0].x, rows[0].y, rows[0].z, rows[0].life_fraction}),
            std::vector<float>({2.0f, 4.0f, 0.5f, 0.25f}));
  EXPECT_EQ(std::vector<int>({rows[0].mana, rows[0].mana_capacity, rows[0].active, rows[0].out, rows[0].invisible,
                              rows[0].wizard_number}),
            std::vector<int>({700, 900, 1, 0, 1, 3}));
  EXPECT_EQ(rows[1].life_fraction, 0.0f);
  EXPECT_EQ(std::vector<int>({rows[1].active, rows[1].out, rows[1].wizard_number}), std::vector<int>({0, 1, 6}));
  w.g.ent[a].f70 = 0;
  EXPECT_EQ(collect_rival_views(w)[0].active, 0);
}

}  // namespace
