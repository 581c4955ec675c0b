#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/world_services.hpp"
#include "sim/vn2/build_sites.hpp"
#include "sim/vn2/castle.hpp"
#include "support/child.hpp"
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

// What the crush does to each kind of thing on a cell: a creature that is neither the owner's nor
// protected dies with the owner as its killer (an earlier pending kill of it is re-owned), scenery
// is marked done, anything else is left alone.
TEST(SimVn2BuildSites, CrushVerdictEffects) {
  World w = make_vn2_test_world();
  const uint16_t x = 40 * 256, y = 50 * 256, owner = 0x7F00;
  struct Thing {
    const char* what;
    uint16_t slot;
    bool dies, done;
  };
  std::vector<Thing> things;
  const auto mob = [&](const char* what, uint8_t model, uint8_t state, bool dies) {
    const uint16_t n = *place_test_vn2_mob(w, model, 59, x, y, 0);
    w.g.ent[n].f70 = state;
    w.g.ent[n].id24 = 31;
    things.push_back({what, n, dies, false});
  };
  mob("a plain creature", 4, 33, true);
  mob("model 23", 23, 184, false);
  mob("model 25 raiding", 25, 200, false);
  mob("model 25 wandering", 25, 201, true);
  things.push_back({"scenery", *ruv::test::spawn_test_thing(w, kClassScenery, 1, x, y), false, true});
  things.push_back({"a mana ball", *ruv::test::spawn_test_thing(w, kClassEffect, 39, x, y), false, false});
  things.push_back({"a castle", *ruv::test::spawn_test_thing(w, kClassWizard, 2, x, y), false, false});
  w.g.stats.pending_kills = {{things[0].slot, 900}};
  crush_verdict(w, map_cell(40, 50), owner);
  for (const Thing& t : things) {
    const Entity& e = w.g.ent[t.slot];
    EXPECT_EQ(e.act_life < 0, t.dies) << t.what;
    EXPECT_EQ(e.f38 == owner, t.dies) << t.what;
    EXPECT_EQ(e.f40 == owner, t.dies) << t.what << ": the attacker stamp";
    EXPECT_EQ(e.f36, 0) << t.what;
    EXPECT_EQ((e.flags & kEntHidden) != 0, t.done) << t.what;
  }
  EXPECT_EQ(w.g.stats.pending_kills,
            (std::vector<PendingKill>{{things[0].slot, owner}, {things[3].slot, owner}}));
}

// On a level with a ceiling the stamp lifts the ceiling over each raised cell to 80 above it
// (never above 255) and clears the covered bit; a cell that reaches the ceiling gets the ceiling
// just below it and the covered bit. A row whose building entry has bit 2 leaves the ceiling be.
TEST(SimVn2BuildSites, StampKeepsTheCeilingOverTheFootprint) {
  struct Case {
    const char* what;
    uint8_t offset;
    int16_t z;
    uint8_t ceiling_before;
    uint8_t flags;  // of the row's building entry
    uint8_t height, ceiling;
    bool covered;
  };
  const Case cases[] = {
      {"lifted to 80 above", 30, 0, 100, 0, 30, 110, false},
      {"kept when higher", 30, 0, 200, 0, 30, 200, false},
      {"a wrapped height measures from z", 200, 100 * 32, 100, 0, 44, 180, false},
      {"a cell at the top", 250, 5 * 32, 100, 0, 255, 254, true},
      {"bit 2 of the entry", 30, 0, 100, 4, 30, 100, true},
      {"other bits of the entry", 30, 0, 100, 3, 30, 110, false},
  };
  for (const Case& c : cases) {
    World w = make_vn2_test_world({.cave = true});
    install_castle_shapes(w, {even_shape(2, 2, 255, c.offset)});
    w.g.assets.bldgprm = {BldgParam{0, c.flags, 0}};
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        w.g.t.ceiling[map_cell(39 + i, 49 + j)] = c.ceiling_before;
        w.g.t.angle[map_cell(39 + i, 49 + j)] |= 0x08;
      }
    stamp_castle_tier(w, 40 * 256, 50 * 256, c.z, 0, 0);
    const uint16_t cell = map_cell(40, 50);
    EXPECT_EQ(w.g.t.height[cell], c.height) << c.what;
    EXPECT_EQ(w.g.t.ceiling[cell], c.ceiling) << c.what;
    EXPECT_EQ((w.g.t.angle[cell] & 0x08) != 0, c.covered) << c.what;
  }
}

// A site on a level with a ceiling moves the ceiling toward 80 above each cell by the same share of
// the way as the height: (c - ceiling) / g.
TEST(SimVn2BuildSites, BuildSiteCeilingRisesByTheSameShare) {
  World w = make_vn2_test_world({.cave = true});
  install_castle_shapes(w, {even_shape(2, 2, 255, 30)});
  const uint16_t cell = map_cell(39, 49);
  w.g.t.ceiling[cell] = 60;
  w.g.t.angle[cell] |= 0x08;
  const uint16_t s = *ruv::test::spawn_test_thing(w, kClassEffect, 45, 40 * 256, 50 * 256, 0);
  w.g.ent[s].f71 = 0;
  w.g.ent[s].act_life = 3;
  w.g.ent[s].max_life = 3;
  ASSERT_TRUE(repaint_build_site(w, s, {}, 0, 1));  // g = 2
  EXPECT_EQ(w.g.t.height[cell], 25) << "20 + (30 - 20) / 2";
  EXPECT_EQ(w.g.t.ceiling[cell], 82) << "60 + (105 - 60) / 2";
  EXPECT_EQ(w.g.t.angle[cell] & 0x08, 0);
  ASSERT_TRUE(repaint_build_site(w, s, {}, 0, 1));  // g = 1
  EXPECT_EQ(w.g.t.height[cell], 30);
  EXPECT_EQ(w.g.t.ceiling[cell], 110);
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

// The class 3 things of a finished site: each on the wizard chain whose box overlaps the site's
// gets a painter at its destination, tiered by its f26 and owned by it, and its home state; one off
// the chain, beyond the box or done gets none, and with the castles-only flag only castles count.
struct CastleBranch {
  World w = make_vn2_test_world({.pool_slots = 128});
  uint16_t site = 0, castle = 0, balloon = 0, wizard = 0, off_chain = 0, far = 0, done = 0;

  CastleBranch() {
    install_castle_shapes(w, {even_shape(4, 3, 255, 30), even_shape(5, 5, 255, 30)});
    site = build_site(w, 1);
    const auto wizard_thing = [&](uint8_t model, uint16_t x) {
      const uint16_t n = *ruv::test::spawn_test_thing(w, kClassWizard, model, x, 50 * 256, 0);
      Entity& e = w.g.ent[n];
      e.f80 = e.f82 = 1000;
      e.dest_x = static_cast<uint16_t>(x + 300);
      e.dest_y = 50 * 256 + 200;
      e.site_z = 640;
      e.f26 = 1;
      return n;
    };
    castle = wizard_thing(2, 40 * 256 + 2000);  // |dx| 2000 < 1000 + (4 + 5) x 128
    balloon = wizard_thing(3, 40 * 256 - 2000);
    wizard = wizard_thing(1, 40 * 256);
    off_chain = wizard_thing(2, 40 * 256 + 100);
    far = wizard_thing(2, 40 * 256 + 2200);  // 2200 = 1000 + 1152 + 48
    done = wizard_thing(2, 40 * 256);
    w.g.ent[done].flags |= kEntHidden;
    w.g.wiz_chain.ids = {castle, balloon, wizard, far, done};
  }
  // Finishes the site with one seat row (a dead seat: it paints nothing itself).
  std::vector<std::pair<uint16_t, uint8_t>> finish(uint8_t castles_only) {
    const std::vector<BuildPatchRow> rows = {{0, 90 * 256, 90 * 256, 0, 0, 0, 3}};
    EXPECT_TRUE(repaint_build_site(w, site, rows, castles_only, 1));
    std::vector<std::pair<uint16_t, uint8_t>> painters;
    for (const Entity& e : w.g.ent)
      if (e.class64 == kClassEffect && e.model65 == 42) painters.push_back({e.id24, e.f71});
    std::sort(painters.begin(), painters.end());
    return painters;
  }
};

TEST(SimVn2BuildSites, FinishedSiteRepaintsTheCastlesOnIt) {
  {
    CastleBranch k;
    EXPECT_EQ(k.finish(0), (std::vector<std::pair<uint16_t, uint8_t>>{{k.castle, 1}, {k.balloon, 1}, {k.wizard, 1}}));
    for (const Entity& e : k.w.g.ent) {
      if (e.class64 != kClassEffect || e.model65 != 42 || e.id24 != k.castle) continue;
      EXPECT_EQ(e.x, 40 * 256 + 2300) << "at the castle's destination";
      EXPECT_EQ(e.y, 50 * 256 + 200);
      EXPECT_EQ(e.z, 640);
    }
    EXPECT_EQ(k.w.g.ent[k.castle].f59, 4) << "a castle's home state";
    EXPECT_EQ(k.w.g.ent[k.balloon].f46, 4) << "a model 3's home state";
    EXPECT_EQ(k.w.g.ent[k.off_chain].f59, 0);
  }
  CastleBranch k;
  EXPECT_EQ(k.finish(1), (std::vector<std::pair<uint16_t, uint8_t>>{{k.castle, 1}})) << "castles only";
}

// Run by FinishedSiteHomeStateSwitches: the home words of the castle and the model 3 thing.
TEST(DISABLED_SimVn2BuildSitesChild, HomeStateRow) {
  CastleBranch k;
  k.finish(0);
  const Entity& c = k.w.g.ent[k.castle];
  const Entity& b = k.w.g.ent[k.balloon];
  ruv::test::child_report(std::to_string(c.f59) + " " + std::to_string(c.f46) + " " + std::to_string(b.f59) + " " +
                          std::to_string(b.f46));
}

TEST(SimVn2BuildSites, FinishedSiteHomeStateSwitches) {
  const char* row = "DISABLED_SimVn2BuildSitesChild.HomeStateRow";
  EXPECT_EQ(ruv::test::run_child_test(row, {}).out, "4 0 0 4\n");
  EXPECT_EQ(ruv::test::run_child_test(row, {{"RUV_NO_VN2_REPAINT_SUBSTATE", "1"}}).out, "0 4 0 4\n");
  EXPECT_EQ(ruv::test::run_child_test(row, {{"RUV_NO_VN2_CLASS3_2E_HOME", "1"}}).out, "4 0 0 0\n");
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

// ---- Build sites in the world tick ----

// A world whose seat 0 has a vaskel standing at (x, y), and the world tick that parks the seat there.
struct SiteWorld {
  World w = make_vn2_test_world({.pool_slots = 128});
  SeatPose pose;
  uint16_t vaskel = 0;
  SiteWorld(uint16_t x, uint16_t y) {
    install_castle_shapes(w, {even_shape(4, 3, 255, 30)});
    pose.x = x;
    pose.y = y;
    pose.z = ruv::test::kVn2TestGround * 32;
    vaskel = *ruv::test::add_test_vaskel(w, 0, x, y, pose.z);
  }
  void tick() { ruv::test::tick_test_world(w, pose); }
  std::vector<std::pair<uint16_t, uint8_t>> painters() const {
    std::vector<std::pair<uint16_t, uint8_t>> out;
    for (const Entity& e : w.g.ent)
      if (e.class64 == kClassEffect && e.model65 == 42) out.push_back({e.id24, e.f71});
    return out;
  }
};

// A castle painter (made by its constructor, listed on the paint chain by the tick head) whose box
// overlaps the site's on both axes holds the site back for the tick; one just clear of it on x does
// not.
TEST(SimVn2BuildSites, ACastlePainterOverTheSiteHoldsItBackInTheTick) {
  for (const bool overlap : {true, false}) {
    SCOPED_TRACE(overlap ? "overlapping" : "clear");
    SiteWorld f(90 * 256, 90 * 256);
    const uint16_t s = build_site(f.w, 3);
    const int32_t reach = (4 + 5) * 128 + 4 * 128 + 640;  // the site's box after its first tick, the painter's
    f.tick();  // the site's first tick sets its box
    ASSERT_EQ(f.w.g.ent[s].act_life, 2);
    const auto x = static_cast<uint16_t>(40 * 256 + reach - (overlap ? 1 : 0));
    const uint16_t painter = *spawn_castle_painter(f.w, pack_position({static_cast<int16_t>(x), 50 * 256, 0}), 0);
    ASSERT_EQ(f.w.g.ent[s].f80 + f.w.g.ent[painter].f80, reach);
    f.tick();
    EXPECT_EQ(f.w.g.ent[s].act_life, overlap ? 2 : 1);
  }
}

// A finishing site makes a castle painter for seat 0 while its vaskel, alive at the head of the
// tick and on the wizard chain, stands inside the site's box widened by half of sprite 44; the
// painter takes the vaskel's slot and the seat's timer as its tier. A seat beyond the box, or a
// dead one, gets none.
TEST(SimVn2BuildSites, AFinishingSiteInTheTickPaintsForTheSeatStandingOnIt) {
  struct Case {
    const char* name;
    int gap;
    bool dead;
    bool painted;
  };
  for (const Case& c : {Case{"on the site", 0, false, true}, Case{"beyond the box", 3000, false, false},
                        Case{"dead on the site", 0, true, false}}) {
    SCOPED_TRACE(c.name);
    SiteWorld f(static_cast<uint16_t>(40 * 256 + c.gap), 50 * 256);
    const uint16_t s = build_site(f.w, 1);
    f.w.g.ent[f.vaskel].f26 = 3;  // the seat's timer
    if (c.dead) f.w.g.ent[f.vaskel].act_life = -1;
    f.tick();
    EXPECT_EQ(f.w.g.ent[s].f70, 52);
    EXPECT_EQ(f.painters(), (std::vector<std::pair<uint16_t, uint8_t>>(c.painted ? 1 : 0, {f.vaskel, 3})));
  }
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
