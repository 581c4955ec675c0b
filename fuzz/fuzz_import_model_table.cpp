// Arbitrary executable bytes through the model table search and its checks. The first byte picks
// the game and whether the rest is preceded by that game's first rows, so that candidates (and
// every check after the first rows) are reached as well as the plain scan.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "import/model_table.hpp"
#include "sim/engine/model_tables.hpp"
#include "harness.hpp"

namespace fuzz_import_model_table {

namespace {

void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// The first rows of the game's table, flags words and unused words 0.
std::vector<uint8_t> lead_rows(ruv::sim::GameId game) {
  std::vector<uint8_t> b;
  if (ruv::sim::is_vn2(game)) {
    const uint16_t rows[][2] = {{8, 250},  {11, 250}, {0, 150},  {14, 150}, {14, 150}, {14, 150},
                                {14, 150}, {38, 250}, {60, 150}, {63, 50},  {63, 100}, {63, 150}};
    for (const auto& r : rows) {
      put16(b, r[0]);
      for (int w = 0; w < 3; ++w) put16(b, 0);
      put16(b, r[1]);
      put16(b, 0);
      put16(b, 0);
    }
  } else {
    const uint16_t rows[][3] = {{8, 161, 250},  {11, 166, 250}, {46, 179, 150}, {38, 151, 150},
                                {38, 151, 150}, {38, 151, 150}, {38, 151, 150}, {94, 250, 250}};
    for (const auto& r : rows) {
      for (const uint16_t w : r) put16(b, w);
      put16(b, 0);
    }
  }
  return b;
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  using namespace ruv;
  if (size < 1) return 0;
  const sim::GameId game = (data[0] & 1) != 0 ? sim::GameId::vn2 : sim::GameId::vn1;
  std::vector<uint8_t> exe;
  if ((data[0] & 2) != 0) exe = lead_rows(game);
  exe.insert(exe.end(), data + 1, data + size);
  const auto found = import::find_model_table(game, exe);
  if (!found.ok()) {
    if (found.error().message.empty()) __builtin_trap();
    return 0;
  }
  if (found->offset > exe.size() || found->bytes.size() != sim::model_table_bytes(game) ||
      exe.size() - found->offset < found->bytes.size()) {
    __builtin_trap();
  }
  // A table that was found installs.
  if (!sim::install_model_table(sim::BakedTables{}, game, found->bytes).ok()) __builtin_trap();
  return 0;
}

}  // namespace fuzz_import_model_table
