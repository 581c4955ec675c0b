// Prints the strokes of first-game wall lines for the oracle script wall_line_oracle.py.
//
// Arguments: the path of a 65,536-byte height plane. Input: lines "model x1 y1 x2 y2". Output: one
// line per input line: the strokes as "column row state z length sx sy" joined by " | ".
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/engine/level_features.hpp"
#include "sim/engine/world.hpp"
#include "dump_main.hpp"

namespace wall_line_oracle_dump {

RUV_SIM_DUMP_MAIN("ruv_sim_wall_line_dump") {
  namespace sim = ruv::sim;
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> height((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (height.size() != sim::kPlaneBytes) return 2;
  unsigned model = 0;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  while (std::scanf("%u %d %d %d %d", &model, &x1, &y1, &x2, &y2) == 5) {
    std::string line;
    for (const sim::WallStroke& p : sim::wall_line_strokes(height, static_cast<uint16_t>(model), x1, y1, x2, y2)) {
      if (!line.empty()) line += " | ";
      line += std::to_string(p.column) + " " + std::to_string(p.row) + " " + std::to_string(p.state) + " " +
              std::to_string(p.z) + " " + std::to_string(p.length) + " " + std::to_string(p.sx) + " " +
              std::to_string(p.sy);
    }
    std::puts(line.c_str());
  }
  return 0;
}

}  // namespace wall_line_oracle_dump
