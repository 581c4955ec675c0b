#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/world_services.hpp"
#include "sim/vn2/build_sites.hpp"
#include "support/sim_world.hpp"

namespace vn2_build_sites_test {

namespace {

using namespace ruv::sim;
using ruv::test::install_castle_shapes;
using ruv::test::make_vn2_test_world;
using ruv::test::map_cell;
using ruv::test::place_test_vn2_mob;
using ruv::test::TestShape;

// A w x h row whose cells all hold (type, height).
TestShape even_shape(uint8_t w, uint8_t h, uint8_t type, uint8_t height) {
  TestShape shape{w, h, {}};
  for (int i = 0; i < w * h; ++i) {
    shape.stream.push_back(type);
    shape.stream.push_back(height);
  }
  return shape;
}

// The footprint's origin wraps at the map edge; heights are the offset plus z / 32, stored as a
// byte; a row of 255 pairs changes no height.
TEST(SimVn2BuildSites, StampPlacesHeightsAndWraps) {
  struct Case {
    const char* what;
    uint16_t x, y;
    int16_t z;
    uint8_t offset;
    int origin_x, origin_y;  // the footprint's first cell
    uint8_t height;          // stored on every footprint cell
  };
  const Case cases[] = {
      {"in the open", 40 * 256, 50 * 256, 320, 30, 38, 49, 40},
      {"cell x 0 wraps to 254", 100, 50 * 256, 0, 30, 254, 49, 30},
      {"rounded to the nearest cell", 40 * 256 + 128, 50 * 256 + 127, 0, 30, 39, 49, 30},
      {"a negative z floors", 40 * 256, 50 * 256, -1, 30, 38, 49, 29},
      {"the byte wraps", 40 * 256, 50 * 256, 100 * 32, 200, 38, 49, 44},
      {"255 keeps the height", 40 * 256, 50 * 256, 320, 255, 38, 49, ruv::test::kVn2TestGround},
  };
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    install_castle_shapes(w, {even_shape(4, 3, 255, c.offset)});
    stamp_castle_tier(w, c.x, c.y, c.z, 0, 0);
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(w.g.t.height[map_cell(c.origin_x + i, c.origin_y + j)], c.height) << c.what << " " << i << "," << j;
    EXPECT_EQ(w.g.t.height[map_cell(c.origin_x + 4, c.origin_y)], ruv::test::kVn2TestGround) << c.what;
    EXPECT_EQ(w.g.t.height[map_cell(c.origin_x - 1, c.origin_y)], ruv::test::kVn2TestGround) << c.what;
  }
}

TEST(SimVn2BuildSites, StampCrushesAllButTheOwnerAndTheProtected) {
  World w = make_vn2_test_world();
  install_castle_shapes(w, {even_shape(3, 3, 255, 255)});
  const uint16_t owner = 0x7F00;
  const uint16_t grunt = *place_test_vn2_mob(w, 1, 59, 40 * 256, 40 * 256, 0);
  const uint16_t kin = *place_test_vn2_mob(w, 1, 59, 41 * 256, 40 * 256, 0);
  w.g.ent[kin].id24 = owner;
  const uint16_t body = *place_test_vn2_mob(w, 27, 59, 40 * 256, 41 * 256, 0);
  const uint16_t outside = *place_test_vn2_mob(w, 1, 59, 45 * 256, 40 * 256, 0);
  stamp_castle_tier(w, 40 * 256, 40 * 256, 0, 0, owner);
  EXPECT_LT(w.g.ent[grunt].act_life, 0) << "a row of 255 pairs still crushes";
  EXPECT_EQ(w.g.ent[grunt].f38, owner);
  EXPECT_EQ(w.g.ent[kin].act_life, 100);
  EXPECT_EQ(w.g.ent[body].act_life, 100);
  EXPECT_EQ(w.g.ent[outside].act_life, 100);
  // A row that is not in the table stamps and crushes nothing.
  const uint16_t later = *place_test_vn2_mob(w, 1, 59, 40 * 256, 39 * 256, 0);
  stamp_castle_tier(w, 40 * 256, 40 * 256, 0, 1, owner);
  EXPECT_EQ(w.g.ent[later].act_life, 100);
}

// A site of row 0 at cell (40, 50), its life and full life `life`.
uint16_t build_site(World& w, int32_t life, int16_t z = 0) {
  const uint16_t s = *ruv::test::spawn_test_thing(w, kClassEffect, 45, 40 * 256, 50 * 256, z);
  Entity& e = w.g.ent[s];
  e.f70 = 51;
  e.f71 = 0;
  e.act_life = life;
  e.max_life = static_cast<uint32_t>(life);
  e.f44 = 30;
  return s;
}

// Life 10: each tick moves a height (v - h) / g of the way, g the life after the decrement; the
// types are painted when g is 5 and 1; at g = 0 the building stands.
TEST(SimVn2BuildSites, BuildSiteSchedule) {
  World w = make_vn2_test_world();
  install_castle_shapes(w, {even_shape(4, 3, 9, 30)});
  const uint16_t s = build_site(w, 10);
  const uint16_t cell = map_cell(39, 50);
  const int heights[] = {21, 22, 23, 24, 25, 26, 27, 28, 30};
  int first_paint = 0;
  for (int tick = 1; tick <= 9; ++tick) {
    EXPECT_TRUE(repaint_build_site(w, s, {}, 0, 1)) << tick;
    EXPECT_EQ(w.g.t.height[cell], heights[tick - 1]) << tick;
    EXPECT_EQ(w.g.ent[s].f70, 51) << tick;
    if (first_paint == 0 && w.g.t.type[cell] != ruv::test::kVn2TestLandTile) first_paint = tick;
  }
  EXPECT_EQ(first_paint, 5) << "types are painted first at g = 5";
  EXPECT_EQ(w.g.ent[s].f80, (4 + 5) * 128) << "the box from the first call";
  EXPECT_TRUE(repaint_build_site(w, s, {}, 0, 1));
  const Entity& e = w.g.ent[s];
  EXPECT_EQ(e.f70, 52);
  EXPECT_EQ(e.act_life, 30000);
  EXPECT_EQ(e.flags & 1u, 1u) << "unclaimed";
  EXPECT_EQ(e.site_z, 0);
  EXPECT_EQ(ruv::test::check_pool_invariants(w.g), "");
}

TEST(SimVn2BuildSites, BuildSiteHeightWrapsWithoutTheClamp) {
  for (const uint8_t clamp : {uint8_t{0}, uint8_t{1}}) {
    World w = make_vn2_test_world();
    install_castle_shapes(w, {even_shape(2, 2, 255, 250)});
    const uint16_t s = build_site(w, 2, 320);  // z / 32 = 10: 250 + 10 = 260
    repaint_build_site(w, s, {}, 0, clamp);
    EXPECT_EQ(w.g.t.height[map_cell(39, 49)], clamp != 0 ? 255 : 4) << int(clamp);
  }
}

TEST(SimVn2BuildSites, BuildSiteWithoutARowFallsBack) {
  World w = make_vn2_test_world();
  const uint16_t s = build_site(w, 10);
  EXPECT_FALSE(repaint_build_site(w, s, {}, 0, 1));
  EXPECT_EQ(w.g.ent[s].f70, 52);
  EXPECT_EQ(w.g.ent[s].act_life, 10);
}

// A standing site makes a painter (tier from the seat's f30 word, tagged with the seat's vaskel)
// for each live seat within its box widened by half of sprite 44; a dead seat or one outside makes
// none.
TEST(SimVn2BuildSites, FinishedSiteMakesPaintersForTheSeatsOnIt) {
  World w = make_vn2_test_world();
  install_castle_shapes(w, {even_shape(4, 3, 255, 30)});
  const uint16_t s = build_site(w, 1);
  const uint16_t near = *ruv::test::spawn_test_thing(w, kClassWizard, 0, 40 * 256, 50 * 256, 0);
  const uint16_t dead = *ruv::test::spawn_test_thing(w, kClassWizard, 0, 40 * 256, 51 * 256, 0);
  const uint16_t far = *ruv::test::spawn_test_thing(w, kClassWizard, 0, 70 * 256, 50 * 256, 0);
  w.g.wiz_chain.ids = {near, dead, far};
  const std::vector<BuildPatchRow> rows = {{0, 40 * 256 + 600, 50 * 256, 0, near, 1, 3},
                                           {1, 40 * 256, 51 * 256, 0, dead, 0, 4},
                                           {2, 70 * 256, 50 * 256, 0, far, 1, 5}};
  const auto cells = collect_build_site_cells(w, s, rows, false);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_FALSE(cells[0].inside) << "the box is set by the site's first call";
  EXPECT_TRUE(repaint_build_site(w, s, rows, 0, 1));
  EXPECT_EQ(w.g.ent[s].f70, 52);
  std::vector<std::pair<uint16_t, uint8_t>> painters;
  for (const Entity& e : w.g.ent)
    if (e.class64 == kClassEffect && e.model65 == 42) painters.push_back({e.id24, e.f71});
  EXPECT_EQ(painters, (std::vector<std::pair<uint16_t, uint8_t>>{{near, 3}}));
  EXPECT_TRUE(collect_build_site_cells(w, s, rows, false)[0].inside);
  EXPECT_FALSE(collect_build_site_cells(w, s, rows, true)[0].inside) << "castles only";
}

// The walk's building patch: a castle painter (class 10, model 42) on the paint chain whose box
// overlaps the site holds it back, but only among the entries the chain's cursor lets through; a
// site that moves on raises the terrain-changed and item-changed flags.
TEST(SimVn2BuildSites, BuildingPatchWaitsForAPainterOnTheChain) {
  World w = make_vn2_test_world();
  install_castle_shapes(w, {even_shape(4, 3, 255, 30)});
  const uint16_t s = build_site(w, 3);
  const uint16_t painter = *ruv::test::spawn_test_thing(w, kClassEffect, 42, 40 * 256 + 50, 50 * 256, 0);
  w.g.ent[painter].f80 = w.g.ent[painter].f82 = 100;
  w.g.paint_chain.ids = {painter};
  w.g.paint_chain.cursor = 1;
  apply_building_patch(w, s, {});
  EXPECT_EQ(w.g.ent[s].act_life, 3) << "held back";
  EXPECT_EQ(w.terrain_changed, 0);
  EXPECT_EQ(w.item_changed, 0);
  w.g.paint_chain.cursor = 0;
  apply_building_patch(w, s, {});
  EXPECT_EQ(w.g.ent[s].act_life, 2);
  EXPECT_EQ(w.terrain_changed, 1);
  EXPECT_EQ(w.item_changed, 1);
}

// The patch hands the site its seat rows with the seat's vaskel and timer, and takes its options
// from bytes 10 (castles only) and 20 (heights clamped) of the rule options, both off while a
// capture of the original games is replayed.
TEST(SimVn2BuildSites, BuildingPatchRowsAndOptions) {
  struct Case {
    const char* what;
    uint8_t castles_only, clamp, conformance;
    size_t painters;
    uint8_t height;  // of a cell stamped to 250 + 10
  };
  const Case cases[] = {
      {"no options", 0, 0, 0, 1, 4},
      {"castles only, clamped", 1, 1, 0, 0, 255},
      {"both off in conformance", 1, 1, 1, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w = make_vn2_test_world();
    install_castle_shapes(w, {even_shape(2, 2, 255, 250)});
    w.rule_options[10] = c.castles_only;
    w.rule_options[20] = c.clamp;
    w.strict_retail = c.conformance;
    const uint16_t rising = build_site(w, 2, 320);  // z / 32 = 10: 250 + 10 = 260
    apply_building_patch(w, rising, {});
    EXPECT_EQ(w.g.t.height[map_cell(39, 49)], c.height);

    World f = make_vn2_test_world();
    install_castle_shapes(f, {even_shape(4, 3, 255, 30)});
    f.rule_options[10] = c.castles_only;
    f.strict_retail = c.conformance;
    const uint16_t standing = build_site(f, 1);
    const uint16_t vaskel = *ruv::test::add_test_vaskel(f, 0, 40 * 256, 50 * 256);
    f.g.ent[vaskel].f26 = 3;  // the seat's timer
    f.g.wiz_chain.ids = {vaskel};
    const std::vector<BuildPatchInput> rows = {{40 * 256, 50 * 256, 0, 0, 1}};
    apply_building_patch(f, standing, rows);
    std::vector<std::pair<uint16_t, uint8_t>> painters;
    for (const Entity& e : f.g.ent)
      if (e.class64 == kClassEffect && e.model65 == 42) painters.push_back({e.id24, e.f71});
    EXPECT_EQ(painters, (std::vector<std::pair<uint16_t, uint8_t>>(c.painters, {vaskel, 3})))
        << "one painter for the seat, tagged with its vaskel and tiered by its timer";
  }
}

// Run by the SimVn2StampSculptTrace test with RUV_SCULPT_TRACE set.
TEST(SimVn2BuildSitesChild, DISABLED_StampTrace) {
  World w = make_vn2_test_world();
  TestShape shape = even_shape(4, 2, 9, 30);
  shape.stream[0] = 255;  // one type code less
  shape.stream[3] = 255;  // one height less
  install_castle_shapes(w, {shape});
  stamp_castle_tier(w, 40 * 256 + 20, 50 * 256, 0, 0, 0);
}

}  // namespace

}  // namespace vn2_build_sites_test
