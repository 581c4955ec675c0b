#pragma once
// Synthetic engine tables of a world bundle, as the level build reads them: a search grid of
// square rings, castle footprints of ten tiers, building parameters and a spell table.
#include <cstdint>
#include <vector>

namespace ruv::test {

// "search.bin": 32 x 32 cells, each the Chebyshev distance to the centre cell (16, 16).
std::vector<uint8_t> search_grid_bytes();

// "build.tab.bin" and "build.dat.bin": solid squares of side 1, 3, 3, 5, 5, ... (codes 7 = flat,
// 17 = raised centre), as the first game's castle rules read them.
struct CastleTables {
  std::vector<uint8_t> tab;
  std::vector<uint8_t> dat;
};
CastleTables castle_table_bytes();

// "bldgprm.bin": 76 entries, value 100 + i, alternating flags, each linked to the next.
std::vector<uint8_t> bldgprm_bytes();

// "spells.bin": 26 rows of 80 bytes, three levels each.
std::vector<uint8_t> spell_table_bytes();

}  // namespace ruv::test
