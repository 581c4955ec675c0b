// Random seat velocities and entity speeds and headings through m28_lead_offset, for
// m28_lead_oracle.py.
//
// Usage: ruv_sim_m28_lead_dump <seed> <cases>
//   S <vx> <vy> <dx> <dy>
//   E <speed> <heading> <dx> <dy>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "sim/engine/pool.hpp"
#include "sim/vn2/mob_m28.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace m28_lead_oracle_dump {

RUV_SIM_DUMP_MAIN("ruv_sim_m28_lead_dump") {
  using namespace ruv::sim;
  if (argc != 3) {
    std::fprintf(stderr, "error: usage: ruv_sim_m28_lead_dump <seed> <cases>\n");
    return 2;
  }
  std::mt19937 rng(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)));
  const long cases = std::strtol(argv[2], nullptr, 10);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  constexpr uint16_t kSeatId = 900;
  World w = ruv::test::make_vn2_test_world();
  ruv::test::place_test_vn2_seat(w, 0, kSeatId, 1000, 1000, 0);
  const uint16_t mover = *ruv::test::spawn_test_thing(w, kClassCreature, 28, 2000, 2000, 0);
  for (long i = 0; i < cases; ++i) {
    // Velocities: mostly near the 80 knee, some anywhere in 16 bits, some at rest on one axis.
    const int spread = i % 3 == 0 ? 32768 : 160;
    int vx = pick(-spread, spread - 1), vy = pick(-spread, spread - 1);
    if (i % 11 == 0) vx = 0;
    if (i % 13 == 0) vy = 0;
    const auto ux = static_cast<uint16_t>(vx), uy = static_cast<uint16_t>(vy);
    w.g.player_vel.at(0) = {static_cast<uint8_t>(ux), static_cast<uint8_t>(ux >> 8), static_cast<uint8_t>(uy),
                            static_cast<uint8_t>(uy >> 8)};
    const auto seat = m28_lead_offset(w, kSeatId, static_cast<uint16_t>(pick(0, 2047)));
    std::printf("S %d %d %d %d\n", vx, vy, seat.first, seat.second);
    const auto speed = static_cast<int16_t>(i % 4 == 0 ? pick(-32768, 32767) : pick(-120, 120));
    const auto heading = static_cast<uint16_t>(pick(0, 2047));
    thing(w.g, mover).f126 = speed;
    const auto entity = m28_lead_offset(w, mover, heading);
    std::printf("E %d %u %d %d\n", int{speed}, unsigned{heading}, entity.first, entity.second);
  }
  return 0;
}

}  // namespace m28_lead_oracle_dump
