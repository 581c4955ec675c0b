// Prints the arithmetic tables and the results of atan2_2048, isqrt and isqrt_distance_3d for the
// inputs read from standard input, for the oracle script arith_oracle.py to check.
//
// Input: blocks "<name> <count>" followed by count inputs (atan2: dx dy; isqrt: v; dist: a b as
// packed positions). Output: one line per table ("sin ...", "cos ...", "atan ...", "seeds ...")
// and one line per block with its results.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/engine/arith.hpp"
#include "dump_main.hpp"

namespace arith_oracle_dump {

namespace {

template <class Table>
void print_table(const char* name, const Table& table) {
  std::string line = name;
  for (auto v : table) line += " " + std::to_string(v);
  std::puts(line.c_str());
}

bool read_u64(uint64_t& v) { return std::scanf("%" SCNu64, &v) == 1; }
bool read_i64(int64_t& v) { return std::scanf("%" SCNd64, &v) == 1; }

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_arith_dump") {
  namespace sim = ruv::sim;
  print_table("sin", sim::SIN_TABLE);
  print_table("cos", sim::COS_TABLE);
  print_table("atan", sim::ATAN_TABLE);
  print_table("seeds", sim::ISQRT_SEEDS);

  char name[16];
  uint64_t count = 0;
  while (std::scanf("%15s %" SCNu64, name, &count) == 2) {
    std::string line = name;
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t result = 0;
      if (std::strcmp(name, "atan2") == 0) {
        int64_t dx = 0, dy = 0;
        if (!read_i64(dx) || !read_i64(dy)) return 2;
        result = sim::atan2_2048(static_cast<int16_t>(dx), static_cast<int16_t>(dy));
      } else if (std::strcmp(name, "isqrt") == 0) {
        uint64_t v = 0;
        if (!read_u64(v)) return 2;
        result = sim::isqrt(static_cast<uint32_t>(v));
      } else if (std::strcmp(name, "dist") == 0) {
        uint64_t a = 0, b = 0;
        if (!read_u64(a) || !read_u64(b)) return 2;
        result = sim::isqrt_distance_3d(a, b);
      } else {
        return 2;
      }
      line += " " + std::to_string(result);
    }
    std::puts(line.c_str());
  }
  return 0;
}

}  // namespace arith_oracle_dump
