// Loads second-game stage records into a small world per case read from standard input, for the
// model vn2_stage_vars_oracle.py to check row for row.
//
// Input: one case per line: "T m_1 .. m_T C (model w146)*C R r_0 .. r_{R-1}": T level-table rows
// (row 0 stays empty; rows 1..T get the models), C creatures of the model made from level row
// w146, R stage records as unsigned 64-bit numbers. Output per case: one line "rows" followed by
// the twelve fields of each row, one line "watches" with (thing argument row) triples, one line
// "pairs" with (entity row) pairs and one line "things" with each creature's (slot f70 site_z).
#include <cstdint>
#include <cstdio>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/vn2/stagevars.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace vn2_stage_vars_oracle_dump {

RUV_SIM_DUMP_MAIN("ruv_sim_vn2_stage_vars_oracle_dump") {
  using namespace ruv::sim;
  unsigned t = 0;
  while (std::scanf("%u", &t) == 1) {
    World w = ruv::test::make_vn2_test_world({.pool_slots = 64});
    w.table.assign(t + 1, LevelTableRow{});
    for (unsigned i = 1; i <= t; ++i) {
      unsigned m = 0;
      if (std::scanf("%u", &m) != 1) return 1;
      w.table[i].class_ = kClassCreature;
      w.table[i].model = static_cast<uint16_t>(m);
    }
    unsigned c = 0;
    if (std::scanf("%u", &c) != 1) return 1;
    std::vector<uint16_t> made;
    for (unsigned i = 0; i < c; ++i) {
      unsigned model = 0, row = 0;
      if (std::scanf("%u %u", &model, &row) != 2) return 1;
      const uint16_t slot = *ruv::test::place_test_vn2_mob(w, static_cast<uint8_t>(model), 59,
                                                           static_cast<uint16_t>(5000 + 256 * i), 5000, 0);
      w.g.ent[slot].w146 = static_cast<uint16_t>(row);
      w.g.ent[slot].f70 = 3;
      made.push_back(slot);
    }
    unsigned r = 0;
    if (std::scanf("%u", &r) != 1) return 1;
    std::vector<uint64_t> records(r);
    for (uint64_t& v : records)
      if (std::scanf("%llu", reinterpret_cast<unsigned long long*>(&v)) != 1) return 1;
    load_stage_vars(w, records);
    std::printf("rows");
    for (const StageVarRow& s : w.vn2_stagevars.rows)
      std::printf(" %d %d %u %u %u %u %u %u %u %u %u %u", s.x, s.y, s.thing_id, s.value, s.watched, s.argument, s.kind,
                  s.flags, s.next, s.trigger_count, s.thing_model, s.watched_model);
    std::printf("\nwatches");
    for (const StageWatch& s : w.vn2_stagevars.watches) std::printf(" %u %u %u", s.thing, s.argument, s.row);
    std::printf("\npairs");
    for (const StagePair& p : w.vn2_stagevars.pairs) std::printf(" %u %u", p.entity, p.row);
    std::printf("\nthings");
    for (const uint16_t s : made) std::printf(" %u %u %d", s, w.g.ent[s].f70, w.g.ent[s].site_z);
    std::printf("\n");
  }
  return 0;
}

}  // namespace vn2_stage_vars_oracle_dump
