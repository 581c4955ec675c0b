// The model 12 builder in the second game's test world: wander, search, approach and build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/vn2/houses.hpp"
#include "sim/vn2/mob_m12.hpp"
#include "sim/vn2/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_mob_m12_test {

namespace {

using namespace ruv::sim;
using ruv::test::bucket_test_vn2_mob;
using ruv::test::child_report;
using ruv::test::install_vn2_test_houses;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::run_child_test;

constexpr uint8_t kM12Row = 101;
constexpr int16_t kGroundZ = ruv::test::kVn2TestGround * 32;
constexpr uint16_t kHouseX = 80 * 256, kHouseY = 60 * 256;

World builder_world() {
  World w = make_vn2_test_world({.pool_slots = 128});
  install_vn2_test_houses(w);
  return w;
}

uint16_t house(World& w, uint16_t x = kHouseX, uint16_t y = kHouseY) {
  const uint16_t h = *spawn_vn2_effect_kind45(w, x, y, ruv::test::kVn2TestDwelling);
  w.g.bldg_chain.ids.push_back(h);
  return h;
}

uint16_t builder(World& w, uint16_t x, uint16_t y, uint8_t state) {
  const uint16_t b = *place_test_vn2_mob(w, 12, kM12Row, x, y, kGroundZ);
  Entity& e = thing(w.g, b);
  e.f70 = state;
  e.f128 = 54;
  e.f130 = 24;
  return b;
}

// Gives the builder a random word whose next two steps are multiples of 3 (offsets 0, 0).
void zero_offsets(World& w, uint16_t b) {
  for (uint32_t s = 0;; ++s) {
    thing(w.g, b).rand = s;
    const uint32_t r1 = step_thing_rand(w.g, b), r2 = step_thing_rand(w.g, b);
    if (r1 % 3 == 0 && r2 % 3 == 0) {
      thing(w.g, b).rand = s;
      return;
    }
  }
}

size_t houses_of(const World& w) {
  size_t n = 0;
  for (const Entity& e : w.g.ent) n += e.class64 == kClassEffect && e.model65 == 45 && !entity_hidden(e) ? 1 : 0;
  return n;
}

TEST(SimVn2M12, State103WandersWithBudget5AtOnce) {
  World w = builder_world();
  const uint16_t b = builder(w, 20000, 20000, 103);
  thing(w.g, b).f63 = 1;
  thing(w.g, b).f46 = 7;
  tick_m12_builder(w, b, {});
  EXPECT_EQ(thing(w.g, b).f70, 97);
  EXPECT_EQ(thing(w.g, b).f26, 5);
  EXPECT_EQ(thing(w.g, b).f46, 0);
  // On think ticks the budget counts down, and from 0 the builder searches.
  std::vector<int> budget;
  for (int t = 0; t < 7; ++t) {
    thing(w.g, b).f63 = 40;
    tick_m12_builder(w, b, {});
    budget.push_back(thing(w.g, b).f26);
  }
  EXPECT_EQ(budget, (std::vector<int>{4, 3, 2, 1, 0, 1, 5}));
  EXPECT_EQ(thing(w.g, b).f70, 97);  // the search found no house: 5 more
}

TEST(SimVn2M12, SearchTakesTheNearestHouseSkippingDistanceZero) {
  World w = builder_world();
  const uint16_t b = builder(w, 20000, 20000, 99);
  const int16_t z = thing(w.g, b).z;
  const uint16_t same = house(w, 20000, 20000);
  move_thing(w, same, 20000, 20000, z);  // distance 0: skipped
  const uint16_t a = house(w, 24000, 20000);
  move_thing(w, a, 24000, 20000, z);
  const uint16_t tie = house(w, 16000, 20000);
  move_thing(w, tie, 16000, 20000, z);  // as near: the first met wins
  tick_m12_builder(w, b, {});
  EXPECT_EQ(thing(w.g, b).f146, a);
  EXPECT_EQ(thing(w.g, b).f26, 10);
  EXPECT_EQ(thing(w.g, b).f70, 98);
}

TEST(SimVn2M12, ApproachBudgetAllowsElevenChecks) {
  World w = builder_world();
  const uint16_t h = house(w, 40000, 20000);
  const uint16_t b = builder(w, 20000, 20000, 98);
  thing(w.g, b).f146 = h;
  thing(w.g, b).f26 = 10;
  int checks = 0;
  for (int period = 0; period < 20 && thing(w.g, b).f70 == 98; ++period) {
    for (const int phase : {0, 1, 2, 39}) {
      if (thing(w.g, b).f70 != 98) break;
      thing(w.g, b).f63 = static_cast<uint8_t>(phase);
      const int16_t before = thing(w.g, b).f26;
      tick_m12_builder(w, b, {});
      if (thing(w.g, b).f26 != before || thing(w.g, b).f70 != 98) ++checks;
    }
  }
  EXPECT_EQ(checks, 11);
  EXPECT_EQ(thing(w.g, b).f70, 97);
  EXPECT_EQ(thing(w.g, b).f26, 5);
  EXPECT_EQ(thing(w.g, b).f146, h);
  // Within 2560 of the house the approach ends in the build.
  thing(w.g, b).f70 = 98;
  thing(w.g, b).f26 = 3;
  thing(w.g, b).f63 = 0;
  move_thing(w, b, 38000, 20000, thing(w.g, h).z);
  tick_m12_builder(w, b, {});
  EXPECT_EQ(thing(w.g, b).f70, 96);
  EXPECT_EQ(thing(w.g, b).f26, 0);
}

TEST(SimVn2M12, HouseShapeSearch) {
  std::vector<BldgParam> params(80);
  params[20].flags = 2;
  params[76].flags = 2;
  EXPECT_EQ(m12_house_shape(params, 0), 20);        // start 17
  EXPECT_EQ(m12_house_shape(params, 59), 76);       // start 76 is tested once
  EXPECT_EQ(m12_house_shape(params, 58), 20);       // 75, then 17 on
  EXPECT_EQ(m12_house_shape(params, 3), 20);        // start 20
  EXPECT_EQ(m12_house_shape(params, 4), 20);        // 21 .. 75, 17 .. 20
  params[20].flags = 0x3D;                          // bit 1 clear
  EXPECT_EQ(m12_house_shape(params, 4), 17);        // 77 misses
  EXPECT_EQ(m12_house_shape(std::vector<BldgParam>(19, BldgParam{0, 2, 0}), 1), 18);
}

TEST(SimVn2M12, SiteBesideTheHouse) {
  const std::vector<CastleShapeRow> shapes = {{0, 4, 6}};
  struct Case {
    uint8_t shape;
    uint8_t side;
    uint32_t r1, r2;
    M12Site site;
  };
  // House at (20000, 30000) with half extents (300, 500).
  const Case cases[] = {
      {0, 0, 0, 0, {20000 + 300 + 1280 + 256, 30000 - 1280, 1280, 1536}},
      {0, 0, 4, 5, {20000 + 300 + 1280 + 256 + 256, 30000 + 512 - 1280, 1280, 1536}},
      {0, 1, 2, 0, {20000 - (300 + 1280 + 512) - 256, 30000 - 1280, 1280, 1536}},
      {0, 2, 1, 1, {20000 + 256 - 1280, 30000 + 500 + 1536 + 256 + 256, 1280, 1536}},
      {0, 3, 0, 2, {20000 - 1280, 30000 - (500 + 1536 + 512) - 256, 1280, 1536}},
      {1, 0, 0, 0, {20000 + 300 + 1024 + 256, 30000 - 1280, 1024, 1024}},  // beyond the table
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m12_house_site(shapes, c.shape, c.side, 20000, 30000, 300, 500, c.r1, c.r2), c.site)
        << int(c.side) << " " << c.r1 << " " << c.r2;
  }
  // 16-bit arithmetic: the west site of a house near 0 wraps.
  EXPECT_EQ(m12_house_site(shapes, 1, 1, 100, 30000, 0, 0, 0, 0).x, static_cast<uint16_t>(100 - 1024 - 256));
}

struct BuildTry {
  uint8_t state = 0;
  int16_t f26 = 0;
  uint16_t f146 = 0;
  size_t houses = 0;
};

// A builder in state 96 beside a house, side 0 next, offsets 0: what one tick makes of it. `bump`
// raises one corner vertex of the side 0 footprint. With `castle_gap` 0 or more a castle (half
// extents 100) on the wizard chain stands that far beyond touching the site's x margin; the chain's
// watermark is `chain_cursor`.
BuildTry build_try(World& w, uint8_t bump, bool second_builder_marked, int castle_gap = -1, uint64_t chain_cursor = 1) {
  const uint16_t h = house(w);
  const uint16_t b = builder(w, kHouseX + 2000, kHouseY, 96);
  thing(w.g, b).f146 = h;
  thing(w.g, b).f26 = 0;
  zero_offsets(w, b);
  bucket_test_vn2_mob(w, b);
  if (second_builder_marked) {
    const uint16_t other = builder(w, 10000, 40000, 105);
    thing(w.g, other).f46 = 1;
    bucket_test_vn2_mob(w, other);
  }
  const Entity& t = thing(w.g, h);
  const M12Site site = m12_house_site(w.g.assets.castle_shapes, 17, 0, t.x, t.y, t.f80, t.f82, 0, 0);
  auto cx = static_cast<uint8_t>((site.x >> 8) - site.margin_x / 256 / 2);
  const auto cy = static_cast<uint8_t>((site.y >> 8) - site.margin_y / 256 / 2);
  cx = static_cast<uint8_t>(cx + (cx + cy) % 2);
  if (castle_gap >= 0) {
    const auto cx_at = static_cast<uint16_t>(site.x + site.margin_x + 100 + castle_gap);
    const uint16_t c = *ruv::test::spawn_test_thing(w, kClassWizard, 2, cx_at, site.y, kGroundZ);
    thing(w.g, c).f80 = thing(w.g, c).f82 = 100;
    w.g.wiz_chain.ids = {c};
    w.g.wiz_chain.cursor = chain_cursor;
  }
  w.g.t.height[size_t{cy} * 256 + cx] = static_cast<uint8_t>(ruv::test::kVn2TestGround + bump);
  const uint32_t world_rand = w.g.rand;
  const uint32_t own_rand = thing(w.g, b).rand;
  tick_m12_builder(w, b, {});
  EXPECT_EQ(w.g.rand, world_rand * 9377u + 9439u) << "one world step";
  const uint32_t own_after = thing(w.g, b).rand;
  thing(w.g, b).rand = own_rand;
  step_thing_rand(w.g, b);
  step_thing_rand(w.g, b);
  EXPECT_EQ(thing(w.g, b).rand, own_after) << "two steps of the builder's own";
  BuildTry out;
  out.state = thing(w.g, b).f70;
  out.f26 = thing(w.g, b).f26;
  out.f146 = thing(w.g, b).f146;
  out.houses = houses_of(w);
  return out;
}

TEST(SimVn2M12, BuildTriesASideATick) {
  struct Case {
    uint8_t bump;
    bool marked;
    uint8_t state;
    int16_t f26;
    size_t houses;
  };
  const Case cases[] = {
      {0, false, 105, 1, 2},   // built: a townsperson now
      {15, false, 105, 1, 2},  // a spread of 15 is flat enough
      {16, false, 96, 1, 1},   // 16 is not: the next tick tries side 1
      {0, true, 96, 1, 1},     // a builder that has built vetoes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("bump " + std::to_string(c.bump) + " marked " + std::to_string(c.marked));
    World w = builder_world();
    const BuildTry got = build_try(w, c.bump, c.marked);
    size_t sounds = 0;
    for (const SoundRequest& r : w.g.sounds) sounds += r.sound == 10 ? 1 : 0;
    EXPECT_EQ(got.state, c.state);
    EXPECT_EQ(got.f26, c.f26);
    EXPECT_EQ(got.houses, c.houses);
    EXPECT_EQ(sounds, c.houses == 2 ? 1u : 0u);
  }
}

// A castle on the wizard chain whose box reaches the site's margins vetoes it as a marked builder
// does; one a unit further, or one past the chain's watermark, does not.
TEST(SimVn2M12, ACastleBesideTheSiteVetoesIt) {
  struct Case {
    const char* what;
    int gap;
    uint64_t cursor;
    uint8_t state;
    size_t houses;
  };
  const Case cases[] = {
      {"touching the margin", 0, 1, 96, 1},
      {"a unit beyond", 1, 1, 105, 2},
      {"past the watermark", 0, 0, 105, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w = builder_world();
    const BuildTry got = build_try(w, 0, false, c.gap, c.cursor);
    EXPECT_EQ(got.state, c.state);
    EXPECT_EQ(got.houses, c.houses);
  }
}

// A hit in the wander, search or approach makes the builder flee from the attacker at its fast
// speed and marks the attacker wanted; a killing hit starts the dying; in the build it takes no
// damage at all.
TEST(SimVn2M12, AHitSendsTheBuilderFleeing) {
  struct Case {
    uint8_t state;
    int32_t damage;
    uint8_t after;
    int32_t life;
    uint16_t aggro;
  };
  const Case cases[] = {
      {97, 10, 102, 90, 200}, {98, 10, 102, 90, 200}, {99, 10, 102, 90, 200},
      {97, 500, 100, -400, 0}, {96, 10, 97, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " hit by " + std::to_string(c.damage));
    World w = builder_world();
    ruv::test::place_test_vn2_seat(w, 0, 900, 1000, 1000, kGroundZ);
    const uint16_t h = house(w, 40000, 20000);
    const uint16_t b = builder(w, 20000, 20000, c.state);
    thing(w.g, b).f146 = c.state == 98 ? h : 0;
    thing(w.g, b).f26 = 10;
    thing(w.g, b).f126 = 24;
    thing(w.g, b).f63 = 1;
    thing(w.g, b).mail0 = {c.damage, 900, 0};
    tick_m12_builder(w, b, {});
    const Entity& e = thing(w.g, b);
    EXPECT_EQ(e.f70, c.after);
    EXPECT_EQ(e.act_life, c.life);
    EXPECT_EQ(w.g.player_aggro[0], c.aggro);
    if (c.after == 102) {
      EXPECT_EQ(e.f146, 900);
      EXPECT_EQ(e.f126, 54) << "runs at its fast speed";
    }
  }
}

// The flight ends when the attacker is beyond the scan radius on a think tick: the builder wanders
// again with a budget of 5, no target and its slow speed; a near attacker keeps it running.
TEST(SimVn2M12, TheFlightEndsInTheWanderAtSlowSpeed) {
  for (const bool far : {false, true}) {
    SCOPED_TRACE(far ? "far" : "near");
    World w = builder_world();
    const int radius = vn2_mob_type_row(kM12Row)[kMobScanRadius];
    ruv::test::place_test_vn2_seat(w, 0, 900, static_cast<uint16_t>(20000 + (far ? radius + 500 : radius / 2)), 20000,
                                   kGroundZ);
    const uint16_t b = builder(w, 20000, 20000, 102);
    thing(w.g, b).f146 = 900;
    thing(w.g, b).f126 = 54;
    thing(w.g, b).f26 = 3;
    thing(w.g, b).f63 = 0;
    tick_m12_builder(w, b, {});
    const Entity& e = thing(w.g, b);
    EXPECT_EQ(e.f70, far ? 97 : 102);
    EXPECT_EQ(e.f146, far ? 0 : 900);
    EXPECT_EQ(e.f26, far ? 5 : 3);
    EXPECT_EQ(e.f126, far ? 24 : 54);
  }
}

TEST(SimVn2M12, BuildGivesUpAfterFourSidesOrOnWater) {
  World w = builder_world();
  const uint16_t h = house(w);
  const uint16_t b = builder(w, kHouseX + 2000, kHouseY, 96);
  thing(w.g, b).f146 = h;
  thing(w.g, b).f26 = 4;
  const uint32_t world_rand = w.g.rand;
  tick_m12_builder(w, b, {});
  EXPECT_EQ(thing(w.g, b).f70, 97);
  EXPECT_EQ(thing(w.g, b).f26, 1);
  EXPECT_EQ(thing(w.g, b).f146, 0);
  EXPECT_EQ(w.g.rand, world_rand) << "no try, no draw";
  // A house by the water: its side 0 site is on tile 0.
  const uint16_t wet = house(w, 4 * 256, 6 * 256);
  thing(w.g, b).f70 = 96;
  thing(w.g, b).f146 = wet;
  thing(w.g, b).f26 = 0;
  tick_m12_builder(w, b, {});
  EXPECT_EQ(thing(w.g, b).f70, 97);
  EXPECT_EQ(thing(w.g, b).f26, 2);
  EXPECT_EQ(thing(w.g, b).f146, 0);
  // A target that is no house: back to wandering.
  thing(w.g, b).f70 = 96;
  thing(w.g, b).f146 = b;
  tick_m12_builder(w, b, {});
  EXPECT_EQ(thing(w.g, b).f70, 97);
  EXPECT_EQ(thing(w.g, b).f26, 5);
}

TEST(SimVn2M12, ABuilderWalksToAHouseBuildsAndBecomesATownsperson) {
  World w = builder_world();
  const uint16_t h = house(w);
  const uint16_t b = *spawn_vn2_mob_m12(w, kHouseX - 4000, kHouseY + 1000, kGroundZ);
  thing(w.g, b).f70 = 103;
  int ticks = 0;
  for (; ticks < 3000 && thing(w.g, b).f70 != 105; ++ticks) {
    tick_vn2_mob(w, b, {});
    ++thing(w.g, b).f63;
  }
  ASSERT_EQ(thing(w.g, b).f70, 105) << "after " << ticks << " ticks";
  EXPECT_EQ(thing(w.g, b).f46, 1);
  EXPECT_EQ(houses_of(w), 2u);
  for (uint16_t i = 1; i < w.g.ent.size(); ++i) {
    const Entity& e = w.g.ent[i];
    if (i == h || e.class64 != kClassEffect || e.model65 != 45) continue;
    const int dx = std::abs(static_cast<int16_t>(static_cast<uint16_t>(e.x - thing(w.g, h).x)));
    const int dy = std::abs(static_cast<int16_t>(static_cast<uint16_t>(e.y - thing(w.g, h).y)));
    EXPECT_LT(dx + dy, 6000) << "beside the house";
    EXPECT_EQ(e.f70, 51);
  }
}

TEST(DISABLED_SimVn2M12Child, VetoRow) {
  World w = builder_world();
  const BuildTry got = build_try(w, 0, true);
  child_report(std::to_string(got.state) + " " + std::to_string(got.houses));
}

TEST(SimVn2M12, SiteVetoSwitch) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M12Child.VetoRow", {}).out, "96 1\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M12Child.VetoRow", {{"RUV_NO_M12_SITE_VETOS", "1"}}).out, "105 2\n");
}

TEST(DISABLED_SimVn2M12Child, CorpseWantedRow) {
  World w = builder_world();
  ruv::test::place_test_vn2_seat(w, 0, 900, 1000, 1000, kGroundZ);
  const uint16_t wizard = *ruv::test::spawn_test_thing(w, kClassWizard, 1, 5000, 5000, 0);
  std::string out;
  for (const uint16_t killer : {uint16_t{900}, wizard}) {
    const uint16_t b = builder(w, 20000, 20000, 101);
    thing(w.g, b).f38 = killer;
    tick_m12_builder(w, b, {});
  }
  child_report(std::to_string(w.g.player_aggro[0]) + " " + std::to_string(w.g.vn2_wanted.count(wizard)));
}

TEST(SimVn2M12, CorpseMarksItsKillerWanted) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M12Child.CorpseWantedRow", {}).out, "200 1\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M12Child.CorpseWantedRow", {{"RUV_NO_WANTED_ANY_WIZARD", "1"}}).out,
            "200 0\n");
}

TEST(DISABLED_SimVn2M12Child, HiddenHouseRow) {
  World w = builder_world();
  const uint16_t h = house(w, 40000, 20000);
  thing(w.g, h).flags |= kEntHidden;
  const uint16_t b = builder(w, 20000, 20000, 98);
  thing(w.g, b).f146 = h;
  thing(w.g, b).f26 = 10;
  thing(w.g, b).f63 = 0;
  tick_m12_builder(w, b, {});
  const int approach = thing(w.g, b).f70;
  thing(w.g, b).f70 = 96;
  thing(w.g, b).f146 = h;
  thing(w.g, b).f26 = 0;
  tick_m12_builder(w, b, {});
  child_report(std::to_string(approach) + " " + std::to_string(thing(w.g, b).f70) + " " +
               std::to_string(thing(w.g, b).f26));
}

TEST(SimVn2M12, HiddenHouseSwitch) {
  // By default a hidden house is still walked to and built beside.
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M12Child.HiddenHouseRow", {}).out, "98 105 1\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M12Child.HiddenHouseRow", {{"RUV_NO_M12_SITE_REAP_BLIND", "1"}}).out,
            "97 97 5\n");
}

// ---- Builders in the world tick ----

// A builder world whose seat flies far away, with a standing dwelling at (kHouseX, kHouseY).
struct TickBuilders {
  World w = builder_world();
  SeatPose pose;
  uint16_t first_house = 0;
  TickBuilders() {
    ruv::test::place_test_vn2_seat(w, 0, 900, 200 * 256, 200 * 256, kGroundZ);
    pose.x = pose.y = 200 * 256;
    pose.z = kGroundZ;
    first_house = *spawn_vn2_effect_kind45(w, kHouseX, kHouseY, ruv::test::kVn2TestDwelling);
    thing(w.g, first_house).f70 = 52;
  }
  void tick() { ruv::test::tick_test_world(w, pose); }
  bool live(uint16_t n) const { return w.g.ent[n].class64 == kClassCreature && !entity_hidden(w.g.ent[n]); }
};

// Two builders set out for the same house. The first to place its own becomes a townsperson with
// its built mark, and while it lives no other builder places a house, however often it tries.
TEST(SimVn2M12, ABuilderThatHasBuiltKeepsTheOthersFromBuildingWhileItLives) {
  TickBuilders f;
  const uint16_t a = *spawn_vn2_mob_m12(f.w, kHouseX - 4000, kHouseY + 1000, kGroundZ);
  const uint16_t b = *spawn_vn2_mob_m12(f.w, kHouseX + 4000, kHouseY - 1000, kGroundZ);
  thing(f.w.g, a).f70 = thing(f.w.g, b).f70 = 103;
  std::optional<uint16_t> built;
  int vetoed_tries = 0;
  for (int tick = 0; tick < 4000; ++tick) {
    const size_t before = houses_of(f.w);
    const bool marked_alive = built && f.live(*built) && thing(f.w.g, *built).f46 == 1;
    const std::optional<uint16_t> other = built ? std::optional<uint16_t>(*built == a ? b : a) : std::nullopt;
    const bool other_tries = other && thing(f.w.g, *other).f70 == 96;
    f.tick();
    if (!built) {
      for (const uint16_t n : {a, b})
        if (thing(f.w.g, n).f70 == 105) built = n;
      if (built) {
        EXPECT_EQ(houses_of(f.w), 2u);
        EXPECT_EQ(thing(f.w.g, *built).f46, 1);
      }
      continue;
    }
    if (marked_alive) {
      EXPECT_EQ(houses_of(f.w), before) << tick;
      if (other_tries) ++vetoed_tries;
    }
  }
  ASSERT_TRUE(built);
  EXPECT_GT(vetoed_tries, 0) << "the other builder tried beside a house while the first lived";
}

// A builder whose house finds no free slot still ends its career: a townsperson with its built
// mark, and no house.
TEST(SimVn2M12, ABuilderInAFullPoolBecomesATownspersonWithoutAHouse) {
  TickBuilders f;
  const uint16_t b = *spawn_vn2_mob_m12(f.w, kHouseX - 4000, kHouseY + 1000, kGroundZ);
  thing(f.w.g, b).f70 = 103;
  // Fillers that take no step and never become recyclable.
  while (const auto filler = ruv::test::spawn_test_thing(f.w, kClassEffect, 0, 30 * 256, 30 * 256, kGroundZ))
    thing(f.w.g, *filler).f70 = 56;
  int tries = 0;
  for (int tick = 0; tick < 3000 && thing(f.w.g, b).f70 != 105; ++tick) {
    f.tick();
    tries += thing(f.w.g, b).f70 == 96 ? 1 : 0;
  }
  EXPECT_GT(tries, 0);
  EXPECT_EQ(thing(f.w.g, b).f70, 105);
  EXPECT_EQ(thing(f.w.g, b).f46, 1);
  EXPECT_EQ(houses_of(f.w), 1u);
}

}  // namespace

}  // namespace vn2_mob_m12_test
