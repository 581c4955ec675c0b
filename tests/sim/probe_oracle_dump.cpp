// Reads ground-probe cases on stdin and prints what probe_thing_ground_cells makes of them, for
// probe_oracle.py. A case: the four heights under the point (in probe_cells_under order), x, y, z,
// the four cells' probe weights and a mask of the cells already fixed; the answer: the four heights
// after, the fixed mask after and the repaint request.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/vn2/pads.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace probe_oracle_dump {

namespace {

template <typename T>
bool read_le(T& v) {
  unsigned char b[sizeof(T)];
  if (!std::cin.read(reinterpret_cast<char*>(b), sizeof(T))) return false;
  uint64_t u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) u |= uint64_t{b[i]} << (8 * i);
  v = static_cast<T>(u);
  return true;
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_probe_dump") {
  using namespace ruv::sim;
  World w = ruv::test::make_vn2_test_world();
  const uint16_t thing = *ruv::test::spawn_test_thing(w, kClassScenery, 1, 0, 0, 0);
  uint32_t count = 0;
  if (!read_le(count)) return 1;
  for (uint32_t n = 0; n < count; ++n) {
    std::array<uint8_t, 4> heights{};
    for (uint8_t& h : heights) read_le(h);
    uint16_t x = 0, y = 0;
    int16_t z = 0;
    read_le(x);
    read_le(y);
    read_le(z);
    std::array<uint32_t, 4> weights{};
    for (uint32_t& v : weights) read_le(v);
    uint8_t mask = 0;
    if (!read_le(mask)) return 1;
    const std::array<uint16_t, 4> cells = probe_cells_under(x, y);
    GroundProbeMap probes;
    FixedCellSet fixed;
    for (size_t i = 0; i < 4; ++i) {
      w.g.t.height[cells[i]] = heights[i];
      if (weights[i] != 0) probes[cells[i]] = weights[i];
      if ((mask >> i) & 1u) fixed.insert(cells[i]);
    }
    Entity& e = w.g.ent[thing];
    e.x = x;
    e.y = y;
    e.z = z;
    w.g.terrain_dirty = 0;
    probe_thing_ground_cells(w, thing, fixed, probes);
    uint32_t after = 0;
    for (size_t i = 0; i < 4; ++i)
      if (fixed.contains(cells[i])) after |= 1u << i;
    std::printf("%d %d %d %d %u %d\n", w.g.t.height[cells[0]], w.g.t.height[cells[1]], w.g.t.height[cells[2]],
                w.g.t.height[cells[3]], after, w.g.terrain_dirty);
  }
  return 0;
}

}  // namespace probe_oracle_dump
