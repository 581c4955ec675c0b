// Scores random points against random second-game aim queries with aim_cone_score and turns random
// headings (exact half turns among them) with turn_toward_angle, for aim_cone_oracle.py.
//
// Usage: ruv_sim_aim_cone_dump <seed> <cases>
//   S <qx> <qy> <qz> <heading> <pitch> <x> <y> <z> <yaw limit> <pitch limit> <ok> <score>
//   T <current> <wanted> <limit> <result>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "sim/vn1/mobs.hpp"
#include "sim/vn2/aim.hpp"
#include "dump_main.hpp"

namespace aim_cone_oracle_dump {

namespace {

using namespace ruv::sim;

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_aim_cone_dump") {
  if (argc != 3) {
    std::fprintf(stderr, "error: usage: ruv_sim_aim_cone_dump <seed> <cases>\n");
    return 2;
  }
  std::mt19937 rng(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)));
  const long cases = std::strtol(argv[2], nullptr, 10);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int limits[] = {113, 256, 512, 1024};
  for (long i = 0; i < cases; ++i) {
    AimQuery q;
    q.x = static_cast<uint16_t>(pick(0, 65535));
    q.y = static_cast<uint16_t>(pick(0, 65535));
    q.z = static_cast<int16_t>(pick(-2000, 8000));
    q.heading = static_cast<uint16_t>(pick(0, 2047));
    q.pitch = static_cast<uint16_t>(pick(0, 2047));
    // Mostly near points (inside the 5120 cut), some far, some straight ahead.
    const int spread = i % 4 == 0 ? 32767 : 6000;
    uint16_t x = static_cast<uint16_t>(q.x + pick(-spread, spread));
    uint16_t y = static_cast<uint16_t>(q.y + pick(-spread, spread));
    if (i % 7 == 0) {
      x = q.x;
      y = q.y;
    }
    const auto z = static_cast<int16_t>(pick(-4000, 12000));
    const uint32_t ly = static_cast<uint32_t>(limits[pick(0, 3)]), lp = static_cast<uint32_t>(limits[pick(0, 3)]);
    const ConeScore s = aim_cone_score(q, x, y, z, ly, lp);
    std::printf("S %u %u %d %u %u %u %u %d %u %u %d %lld\n", unsigned{q.x}, unsigned{q.y}, int{q.z},
                unsigned{q.heading}, unsigned{q.pitch}, unsigned{x}, unsigned{y}, int{z}, ly, lp, s.ok ? 1 : 0,
                static_cast<long long>(s.score));
    const auto c = static_cast<uint16_t>(pick(0, 65535));
    auto t = static_cast<uint16_t>(pick(0, 2047));
    if (i % 5 == 0) t = static_cast<uint16_t>((c + 1024) & 2047);           // exact half turn
    if (i % 5 == 1) t = static_cast<uint16_t>(c & 2047);                   // same heading, maybe not reduced
    const auto limit = static_cast<int16_t>(i % 3 == 0 ? 34 : pick(0, 1100));
    std::printf("T %u %u %d %d\n", unsigned{c}, unsigned{t}, int{limit}, int{c} + turn_toward_angle(c, t, limit));
  }
  return 0;
}

}  // namespace aim_cone_oracle_dump
