// Reads salvo-choice cases on stdin and prints what choose_pyramid_salvo makes of them, for
// salvo_model.py. A case: the pyramid's random word, the frame counter, its flag word, the
// timer, shot count and angle step before, the three creature counts and the entity random width;
// the answer: the weapon, the random word, the flag word, the timer, the shot count and the step.
#include <cstdint>
#include <cstdio>
#include <iostream>

#include "sim/engine/pool.hpp"
#include "sim/vn2/pyramid.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace salvo_model_dump {

RUV_SIM_DUMP_MAIN("ruv_sim_salvo_dump") {
  using namespace ruv::sim;
  World w = ruv::test::make_vn2_test_world();
  const uint16_t p = *spawn_pyramid(w, 128 * 256, 128 * 256, 0);
  uint32_t rand = 0, frame = 0, chain0 = 0, chain25 = 0, crowd = 0;
  unsigned flags = 0, width = 0;
  int timer = 0, shots = 0, step = 0;
  while (std::cin >> rand >> frame >> flags >> timer >> shots >> step >> chain0 >> chain25 >> crowd >> width) {
    Entity& e = w.g.ent[p];
    e.rand = rand;
    e.f44 = static_cast<uint16_t>(flags);
    e.f26 = static_cast<int16_t>(timer);
    e.f38 = static_cast<uint16_t>(shots);
    e.f50 = static_cast<int16_t>(step);
    w.g.chassis.ent_rand_width = static_cast<uint8_t>(width);
    const uint8_t weapon = choose_pyramid_salvo(w, p, frame, chain0, chain25, crowd);
    const Entity& a = w.g.ent[p];
    std::printf("%u %u %u %d %u %d\n", weapon, a.rand, a.f44, a.f26, a.f38, a.f50);
  }
  return 0;
}

}  // namespace salvo_model_dump
