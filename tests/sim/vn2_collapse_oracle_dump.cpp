// Runs the collapse height rule of a second-game building over a walk of cells per case read from
// standard input, for the model vn2_collapse_oracle.py to check.
//
// Input: one case per line, "narrow seed n (h d)*n": narrow 1 keeps entity random words to 16 bits,
// seed the building's random word, then n cells of (height, collapse depth) in walk order. Output:
// one line per case, the n heights after the walk and the building's random word.
#include <cstdint>
#include <cstdio>

#include "sim/engine/pool.hpp"
#include "sim/vn2/building_collapse.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace vn2_collapse_oracle_dump {

RUV_SIM_DUMP_MAIN("ruv_sim_vn2_collapse_oracle_dump") {
  using namespace ruv::sim;
  unsigned narrow = 0, n = 0;
  unsigned long long seed = 0;
  while (std::scanf("%u %llu %u", &narrow, &seed, &n) == 3) {
    World w = ruv::test::make_vn2_test_world();
    w.g.chassis.ent_rand_width = static_cast<uint8_t>(narrow);
    const uint16_t building = *ruv::test::spawn_test_thing(w, kClassEffect, 45, 5000, 5000, 0);
    w.g.ent[building].rand = static_cast<uint32_t>(seed);
    for (unsigned i = 0; i < n; ++i) {
      unsigned h = 0, d = 0;
      if (std::scanf("%u %u", &h, &d) != 2) return 1;
      std::printf("%u ", unsigned{collapsed_cell_height(w.g, building, static_cast<uint8_t>(h), static_cast<uint8_t>(d))});
    }
    std::printf("%u\n", w.g.ent[building].rand);
  }
  return 0;
}

}  // namespace vn2_collapse_oracle_dump
