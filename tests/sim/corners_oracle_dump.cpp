// Prints the first game's corner table built from its built-in item list, one row per line:
// "<index> <count> <item:code>... <word>" (hex word), for corners_oracle.py.
#include <cstdio>

#include "sim/vn1/corners.hpp"
#include "dump_main.hpp"

namespace corners_oracle_dump {

RUV_SIM_DUMP_MAIN("ruv_sim_corners_dump") {
  const auto rows = ruv::sim::vn1_corner_table_builtin();
  const auto words = ruv::sim::vn1_corner_flags();
  for (size_t i = 0; i < rows.size(); ++i) {
    std::printf("%zu %u", i, static_cast<unsigned>(rows[i].count));
    for (unsigned m = 0; m < rows[i].count; ++m) std::printf(" %u:%u", rows[i].items[m], rows[i].codes[m]);
    std::printf(" %04x\n", static_cast<unsigned>(words[i]));
  }
  return 0;
}

}  // namespace corners_oracle_dump
