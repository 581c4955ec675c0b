// Prints terrain_height_at for the planes and points read from standard input, for the oracle
// script terrain_oracle.py to check.
//
// Input (binary, little-endian), repeated until the end: a 65,536-byte height plane, a u32 count,
// then count points (u16 x, u16 y). Output: one line per plane with the heights, space-separated.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/engine/terrain.hpp"
#include "dump_main.hpp"

namespace terrain_oracle_dump {

namespace {

bool read_exact(void* out, size_t n) { return std::fread(out, 1, n, stdin) == n; }

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_terrain_dump") {
  std::vector<uint8_t> plane(65536);
  while (read_exact(plane.data(), plane.size())) {
    uint8_t head[4];
    if (!read_exact(head, 4)) return 1;
    const uint32_t count = head[0] | (head[1] << 8) | (head[2] << 16) | (uint32_t{head[3]} << 24);
    std::string line;
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t p[4];
      if (!read_exact(p, 4)) return 1;
      const auto x = static_cast<uint16_t>(p[0] | (p[1] << 8));
      const auto y = static_cast<uint16_t>(p[2] | (p[3] << 8));
      if (i) line += ' ';
      line += std::to_string(ruv::sim::terrain_height_at(plane, x, y));
    }
    std::puts(line.c_str());
  }
  return 0;
}

}  // namespace terrain_oracle_dump
