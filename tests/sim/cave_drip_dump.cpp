// Prints the cave drip's cell for the planes and seats read from standard input, for the model
// cave_drip_model.py to check.
//
// Input (binary, little-endian): a 65,536-byte type plane, a 65,536-byte angle plane, a u32 count,
// then count records of 10 bytes: u32 world random word, u16 x, u16 y, u16 heading. Output: one
// line per record, "rand column row" after the draw, or "rand none".
#include <cstdint>
#include <cstdio>
#include <vector>

#include "sim/engine/tick.hpp"
#include "sim/engine/world.hpp"
#include "dump_main.hpp"

namespace cave_drip_dump {

namespace {

bool read_exact(void* out, size_t n) { return std::fread(out, 1, n, stdin) == n; }

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_cave_drip_dump") {
  ruv::sim::TerrainPlanes planes;
  planes.type.resize(ruv::sim::kPlaneBytes);
  planes.angle.resize(ruv::sim::kPlaneBytes);
  uint8_t count_bytes[4];
  if (!read_exact(planes.type.data(), planes.type.size()) || !read_exact(planes.angle.data(), planes.angle.size()) ||
      !read_exact(count_bytes, 4)) {
    std::fprintf(stderr, "error: short input\n");
    return 2;
  }
  const uint32_t count = count_bytes[0] | count_bytes[1] << 8 | count_bytes[2] << 16 | uint32_t{count_bytes[3]} << 24;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t r[10];
    if (!read_exact(r, sizeof r)) {
      std::fprintf(stderr, "error: short record\n");
      return 2;
    }
    uint32_t rand = r[0] | r[1] << 8 | r[2] << 16 | uint32_t{r[3]} << 24;
    const auto x = static_cast<uint16_t>(r[4] | r[5] << 8);
    const auto y = static_cast<uint16_t>(r[6] | r[7] << 8);
    const auto heading = static_cast<uint16_t>(r[8] | r[9] << 8);
    const auto [r1, r2] = ruv::sim::draw_cave_drip(rand);
    const auto cell = ruv::sim::cave_drip_cell(planes, x, y, heading, r1, r2);
    if (cell) {
      std::printf("%u %u %u\n", rand, unsigned{cell->column}, unsigned{cell->row});
    } else {
      std::printf("%u none\n", rand);
    }
  }
  return 0;
}

}  // namespace cave_drip_dump
