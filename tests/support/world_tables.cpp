/*
 * Computes small binary tables from simple formulas, so a test can work out any expected byte by
 * hand. The functions share no state and can be called in any order.
 */
#include "support/world_tables.hpp"

#include <algorithm>
#include <cstdlib>

namespace ruv::test {

std::vector<uint8_t> search_grid_bytes() {
  std::vector<uint8_t> search(1024);
  // Row 0 and column 0 hold 16, but row 31 and column 31 only 15, as the centre lies off the
  // middle.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      search[static_cast<size_t>(y * 32 + x)] = static_cast<uint8_t>(std::max(std::abs(x - 16), std::abs(y - 16)));
  return search;
}

CastleTables castle_table_bytes() {
  CastleTables t;
  for (int tier = 0; tier < 10; ++tier) {
    const auto side = static_cast<uint8_t>(1 + 2 * ((tier + 1) / 2));
    // Taken before the tier's rows are added: tier 0 fills 3 bytes, so tier 1 starts at 3 and tier
    // 2 at 18.
    const auto offset = static_cast<uint32_t>(t.dat.size());
    for (int b = 0; b < 4; ++b) t.tab.push_back(static_cast<uint8_t>(offset >> (8 * b)));
    t.tab.push_back(side);
    t.tab.push_back(side);
    for (int r = 0; r < side; ++r) {
      t.dat.push_back(side);
      for (int c = 0; c < side; ++c) t.dat.push_back(r == side / 2 && c == side / 2 ? 17 : 7);
      t.dat.push_back(0);
    }
  }
  return t;
}

std::vector<uint8_t> bldgprm_bytes() {
  std::vector<uint8_t> bldgprm(76 * 4);
  for (size_t i = 0; i < 76; ++i) {
    bldgprm[i * 4] = static_cast<uint8_t>(100 + i);
    bldgprm[i * 4 + 2] = static_cast<uint8_t>(i % 2 == 0 ? 0x10 : 0x05);
    bldgprm[i * 4 + 3] = static_cast<uint8_t>(i < 75 ? i + 1 : 0);
  }
  return bldgprm;
}

std::vector<uint8_t> spell_table_bytes() {
  std::vector<uint8_t> spells(26 * 80);
  for (size_t s = 0; s < 26; ++s) {
    spells[s * 80] = 3;
    for (size_t level = 0; level < 3; ++level) {
      const size_t row = s * 80 + 2 + level * 26;
      // The cast wraps for the last spell: s = 25 gives 260 + level, stored as 4, 5 and 6.
      spells[row] = static_cast<uint8_t>(10 * (s + 1) + level);
      spells[row + 24] = static_cast<uint8_t>(s % 5 + level);
    }
  }
  return spells;
}

}  // namespace ruv::test
