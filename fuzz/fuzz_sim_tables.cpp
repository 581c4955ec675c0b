// The baked-table installers over arbitrary bytes. The input is cut into a build.tab of a few
// entries and a build.dat; every shape of an accepted table is then walked as the castle painters
// walk it, and a read past the blob stops the run. The same bytes also go to the search-grid,
// bldgprm and spells installers as they stand.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "sim/engine/tables.hpp"

namespace {

// Walks one shape's stream row by row; aborts on a read outside the blob.
void walk_shape(const std::vector<std::uint8_t>& blob, const ruv::sim::CastleShapeRow& row) {
  std::size_t pos = row.offset;
  for (int r = 0; r < row.height; ++r) {
    for (;;) {
      if (pos >= blob.size()) std::abort();
      const auto count = static_cast<std::int8_t>(blob[pos++]);
      if (count == 0) break;
      if (count > 0) {
        for (int c = 0; c < count; ++c) {
          if (pos >= blob.size()) std::abort();
          (void)blob[pos++];
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ruv::sim;
  const std::span<const std::uint8_t> input(data, size);
  (void)build_search_grid(input, input, input);
  (void)install_bldgprm_table(BakedTables{}, input);
  (void)install_spell_table(BakedTables{}, input);

  if (size < 1) return 0;
  std::vector<std::uint8_t> grid(kSearchGridBytes);
  for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = static_cast<std::uint8_t>(i % 33);
  const std::size_t tab_bytes = std::min<std::size_t>((data[0] % 8) * kBuildTabEntryBytes, size - 1);
  const auto tab = input.subspan(1, tab_bytes);
  const auto dat = input.subspan(1 + tab_bytes);
  auto tables = build_search_grid(grid, tab, dat);
  if (!tables.ok()) return 0;
  for (const CastleShapeRow& row : tables->castle_shapes) walk_shape(tables->shape_blob, row);
  return 0;
}
