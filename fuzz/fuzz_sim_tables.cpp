// The baked-table installers over arbitrary bytes. The input is cut into a build.tab of a few
// entries and a build.dat; every shape of an accepted table is then walked as the castle painters
// walk it, and a read past the blob stops the run. The same bytes also go to the search-grid,
// bldgprm and spells installers as they stand. A second-game world then takes the table as its
// castle shapes (pairs, rows past the blob kept) and runs the growth check, a painter to its end and
// a downgrade repaint over them.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "sim/engine/tables.hpp"
#include "sim/vn2/castle.hpp"
#include "sim/vn2/tokens.hpp"
#include "support/sim_world.hpp"
#include "harness.hpp"

namespace fuzz_sim_tables {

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

RUV_FUZZ_ENTRY(data, size) {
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

  auto shapes = build_search_grid(grid, tab, dat, GameId::vn2);
  if (!shapes.ok()) return 0;
  World w = ruv::test::make_vn2_test_world({.pool_slots = 96, .cave = (data[0] & 0x40) != 0});
  w.g.assets.castle_shapes = shapes->castle_shapes;
  w.g.assets.shape_blob = shapes->shape_blob;
  ruv::test::install_vn2_test_castles_spells_only(w);
  const uint8_t tier = static_cast<uint8_t>(data[size - 1] % 9);
  const auto cx = static_cast<uint16_t>(data[size / 2] << 8), cy = static_cast<uint16_t>(data[size / 3] << 8);
  const auto castle = ruv::test::spawn_test_thing(w, kClassWizard, 2, cx, cy, 640);
  if (!castle) return 0;
  Entity& c = w.g.ent[*castle];
  c.id24 = 900;
  c.f26 = static_cast<int16_t>(tier);
  c.site_z = 640;
  for (uint8_t t = 1; t <= 7; ++t) register_ladder_price(w, 900, t, 0);
  (void)castle_can_grow(w, *castle);
  if (const auto painter = spawn_castle_painter(w, uint64_t{cx} | uint64_t{cy} << 16 | uint64_t{640} << 32,
                                                (data[0] & 0x80) != 0 ? 1200 : tier)) {
    w.g.ent[*painter].id24 = *castle;
    w.g.ent[*painter].flags |= kPainterCrush;
    for (int i = 0; i < 48; ++i) (void)paint_castle_growth(w, *painter, (data[0] & 0x20) != 0);
  }
  castle_hit_downgrade(w, *castle, (data[0] & 0x10) != 0);
  if (!ruv::test::check_pool_invariants(w.g).empty()) std::abort();
  return 0;
}

}  // namespace fuzz_sim_tables
