// Prints the sine and cosine tables ("sin I V", "cos I V"), then for each case read from standard
// input ("X Y MODEL") the ring that a summoning lays out there: "ring X Y MODEL: x,y x,y ..." with
// the nodes in chain order from the head.
#include <cstdint>
#include <iostream>
#include <string>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/vn2/summons.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace summon_ring_oracle_dump {

using namespace ruv::sim;

RUV_SIM_DUMP_MAIN("ruv_sim_summon_ring_dump") {
  for (size_t i = 0; i < SIN_TABLE.size(); ++i) std::cout << "sin " << i << ' ' << SIN_TABLE[i] << '\n';
  for (size_t i = 0; i < COS_TABLE.size(); ++i) std::cout << "cos " << i << ' ' << COS_TABLE[i] << '\n';
  uint32_t x = 0, y = 0, model = 0;
  while (std::cin >> x >> y >> model) {
    World w = ruv::test::make_vn2_test_world();
    const auto head =
        spawn_summon_ring(w, static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint8_t>(model), 1000);
    std::cout << "ring " << x << ' ' << y << ' ' << model << ':';
    for (uint16_t n = head.value_or(0), k = 0; n != 0 && k < 16; n = thing(w.g, n).f54, ++k)
      std::cout << ' ' << thing(w.g, n).x << ',' << thing(w.g, n).y;
    std::cout << '\n';
  }
  return 0;
}

}  // namespace summon_ring_oracle_dump
