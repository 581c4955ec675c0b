// Terrain operations of the capture import: the castle stamp against a castle grown by its painter,
// the pad fast-forward against the stepped site repaint, and the ground probes (weights, single
// cells, ties, unreachable heights, fixed cells and the wrap at the map's last column and row).
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/seat_drive.hpp"
#include "sim/session_world.hpp"
#include "sim/vn2/build_sites.hpp"
#include "sim/vn2/pads.hpp"
#include "sim/vn2/tokens.hpp"
#include "support/sim_world.hpp"

namespace vn2_pads_test {

using namespace ruv::sim;
using ruv::test::install_castle_shapes;
using ruv::test::install_vn2_test_castles;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_seat;
using ruv::test::spawn_test_thing;
using ruv::test::TestShape;

constexpr uint16_t kOwner = 900;
constexpr uint16_t kCx = 128 * 256, kCy = 128 * 256;

struct PadPlanes {
  std::vector<uint8_t> height, type, angle, shading, ceiling;
  explicit PadPlanes(const World& w)
      : height(w.g.t.height), type(w.g.t.type), angle(w.g.t.angle), shading(w.g.t.shading), ceiling(w.g.t.ceiling) {}
  bool operator==(const PadPlanes&) const = default;
};

// A castle of kOwner at the map's centre grown tier by tier by its painter through the world tick.
struct GrownCastle {
  World w;
  uint16_t castle = 0;
  SeatPose pose;
  explicit GrownCastle(bool cave) : w(make_vn2_test_world({.pool_slots = 400, .cave = cave})) {
    install_vn2_test_castles(w);
    for (uint8_t t = 1; t <= 7; ++t) register_ladder_price(w, kOwner, t, 0);
    const auto ground = static_cast<int16_t>(terrain_height_at(w.g.t.height, kCx, kCy));
    place_test_vn2_seat(w, 0, kOwner, kCx + 9000, kCy, ground);
    castle = *spawn_test_thing(w, kClassWizard, 2, kCx, kCy, ground);
    Entity& c = w.g.ent[castle];
    c.f70 = 4;
    c.id24 = kOwner;
    c.max_life = c.act_life = 40000;
    c.dest_x = kCx;
    c.dest_y = kCy;
    c.site_z = ground;
    pose = SeatPose{};
    pose.x = kCx + 9000;
    pose.y = kCy;
    pose.z = static_cast<int16_t>(ground + 512);
  }
  void grow() {
    w.g.ent[castle].mail5 = MailSlot{1, kOwner, 0};
    for (int i = 0; i < 400; ++i) {
      SeatTickEntry entry;
      entry.drive.pose = &pose;
      world_tick(w, std::span<SeatTickEntry>(&entry, 1));
      bool painting = false;
      for (const Entity& e : w.g.ent)
        if (e.class64 == kClassEffect && e.model65 == 42 && !entity_hidden(e)) painting = true;
      if (w.g.ent[castle].f70 == 4 && w.g.ent[castle].mail5.src == 0 && !painting && i > 2) return;
    }
    FAIL() << "the castle did not settle";
  }
};

// After the painter has run, the stamp finds every height in place: no change, no request.
TEST(SimVn2Pads, StampAfterThePainterChangesNothing) {
  for (const bool cave : {false, true}) {
    GrownCastle k(cave);
    for (uint8_t tier = 1; tier <= 3; ++tier) {
      k.grow();
      ASSERT_EQ(k.w.g.ent[k.castle].f26, tier);
      const PadPlanes before(k.w);
      k.w.g.terrain_dirty = 0;
      stamp_pad(k.w, k.castle);
      EXPECT_TRUE(PadPlanes(k.w) == before) << int(tier) << (cave ? " cave" : "");
      EXPECT_EQ(k.w.g.terrain_dirty, 0) << int(tier);
    }
  }
}

// On open ground the stamp raises tiers 1..t at once: every footprint cell of the outer row at its
// height above the site (tier 2's no-cell corner keeps the ground), locked; the request is set.
TEST(SimVn2Pads, StampRaisesTheFootprintAtOnce) {
  World w = make_vn2_test_world();
  install_vn2_test_castles(w);
  const uint16_t castle = *spawn_test_thing(w, kClassWizard, 2, kCx, kCy, 640);
  w.g.ent[castle].f26 = 2;
  w.g.ent[castle].site_z = 640;
  stamp_pad(w, castle);
  EXPECT_EQ(w.g.terrain_dirty, 1);
  const uint8_t side = ruv::test::vn2_test_castle_side(2);
  const int x0 = 128 - side / 2, y0 = 128 - side / 2;
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) {
      const uint32_t at = cell_at(x0 + i, y0 + j);
      if (i == 0 && j == 0) {
        EXPECT_EQ(w.g.t.height[at], ruv::test::kVn2TestGround);
        continue;
      }
      EXPECT_EQ(w.g.t.height[at], ruv::test::vn2_test_castle_height(2) + 20) << i << "," << j;
      EXPECT_NE(w.g.t.angle[at] & kAngleLocked, 0) << i << "," << j;
    }
  EXPECT_EQ(w.g.t.height[cell_at(x0 - 1, y0 + 3)], ruv::test::kVn2TestGround);
  // A tier above the table's rows, or tier 0, stamps nothing.
  for (const int16_t tier : {int16_t{0}, int16_t{-3}}) {
    World v = make_vn2_test_world();
    install_vn2_test_castles(v);
    const uint16_t c = *spawn_test_thing(v, kClassWizard, 2, kCx, kCy, 640);
    v.g.ent[c].f26 = tier;
    const PadPlanes before(v);
    stamp_pad(v, c);
    EXPECT_TRUE(PadPlanes(v) == before);
    EXPECT_EQ(v.g.terrain_dirty, 0);
  }
}

// Under a ceiling the stamp raises the ceiling over the whole area to 100 above the new height
// (at least the site's, the height taken at most 155), never lowers it, and seals each cell: the
// covered bit is cleared below the ceiling, and a cell that reaches it gets the ceiling one below
// its height and the covered bit.
TEST(SimVn2Pads, StampUnderACeilingRaisesAndSealsIt) {
  struct Row {
    int16_t site_z;
    uint8_t height;         // the footprint's new height (tier 2 at 16, lifted by site_z >> 5)
    uint8_t ceiling;        // the footprint's ceiling after the stamp
    bool covered;
    uint8_t corner_ceiling;  // over the no-cell corner, whose height stays 20
  };
  for (const Row r : {Row{640, 36, 136, false, 120}, Row{239 * 32, 255, 254, true, 255}}) {
    World w = make_vn2_test_world({.cave = true});
    install_vn2_test_castles(w);
    std::fill(w.g.t.ceiling.begin(), w.g.t.ceiling.end(), uint8_t{60});
    const uint8_t side = ruv::test::vn2_test_castle_side(2);
    const int x0 = 128 - side / 2, y0 = 128 - side / 2;
    w.g.t.ceiling[cell_at(x0 + 3, y0 + 3)] = 200;
    const uint16_t castle = *spawn_test_thing(w, kClassWizard, 2, kCx, kCy, r.site_z);
    w.g.ent[castle].f26 = 2;
    w.g.ent[castle].site_z = r.site_z;
    stamp_pad(w, castle);
    EXPECT_EQ(w.g.terrain_dirty, 1);
    for (int j = 0; j < side; ++j)
      for (int i = 0; i < side; ++i) {
        const uint32_t at = cell_at(x0 + i, y0 + j);
        if (i == 0 && j == 0) {
          EXPECT_EQ(w.g.t.height[at], ruv::test::kVn2TestGround);
          EXPECT_EQ(w.g.t.ceiling[at], r.corner_ceiling);
          EXPECT_EQ(w.g.t.angle[at] & kAngleCovered, 0);
          continue;
        }
        const bool kept = i == 3 && j == 3 && r.height < 200;
        EXPECT_EQ(w.g.t.height[at], r.height) << i << "," << j;
        EXPECT_EQ(w.g.t.ceiling[at], kept ? 200 : r.ceiling) << i << "," << j;
        EXPECT_EQ((w.g.t.angle[at] & kAngleCovered) != 0, r.covered) << i << "," << j;
        EXPECT_NE(w.g.t.angle[at] & kAngleLocked, 0) << i << "," << j;
      }
    // Outside the area the ceiling stays.
    for (const auto& [i, j] : {std::pair{-1, 3}, std::pair{int{side}, 3}, std::pair{3, int{side}}})
      EXPECT_EQ(w.g.t.ceiling[cell_at(x0 + i, y0 + j)], 60) << i << "," << j;
  }
}

TestShape pad_shape() {
  TestShape shape{4, 3, {}};
  for (int i = 0; i < 12; ++i) {
    shape.stream.push_back(9);
    shape.stream.push_back(30);
  }
  return shape;
}

// The fast-forward of a pad that recorded `done` of its 10 steps (state 51), or of a finished pad
// (state 52, all its steps from its site height), equals stepping the site repaint that often,
// except that the ring around the footprint keeps its heights and no sound is left behind.
TEST(SimVn2Pads, PadFastForwardEqualsSteppedRepaint) {
  struct Case {
    uint8_t state;
    int32_t done;
  };
  for (const Case c : {Case{51, 1}, Case{51, 4}, Case{51, 9}, Case{51, 10}, Case{52, 10}}) {
    World base = make_vn2_test_world();
    ruv::test::raise_vn2_test_hills(base, 40, 50, 16);
    install_castle_shapes(base, {pad_shape()});
    const uint16_t pad = *spawn_test_thing(base, kClassEffect, 45, 40 * 256, 50 * 256, 320);
    Entity& p = base.g.ent[pad];
    p.f71 = 0;
    p.max_life = 10;
    p.site_z = 320;

    World stepped = base;
    stepped.g.ent[pad].f70 = 51;
    stepped.g.ent[pad].act_life = 10;
    for (int k = 0; k < c.done; ++k) repaint_build_site(stepped, pad, {}, 1, 0);

    World fast = base;
    Entity& f = fast.g.ent[pad];
    f.f70 = c.state;
    f.act_life = c.state == 51 ? 10 - c.done : 30000;
    f.f46 = 123;
    fast.g.sounds.push_back(SoundRequest{9, 9, 9, 9, 9, 0});
    const Entity kept = f;
    const std::vector<SoundRequest> sounds = fast.g.sounds;
    rebuild_pad_site(fast, pad);

    EXPECT_EQ(fast.g.sounds, sounds);
    const Entity& after = fast.g.ent[pad];
    EXPECT_EQ(after.f70, kept.f70);
    EXPECT_EQ(after.act_life, kept.act_life);
    EXPECT_EQ(after.max_life, kept.max_life);
    EXPECT_EQ(after.z, kept.z);
    EXPECT_EQ(after.site_z, kept.site_z);
    EXPECT_EQ(after.flags, kept.flags);
    EXPECT_EQ(after.f46, kept.f46);
    const int cx = 40, cy = 50, w = 4, h = 3;
    for (int row = 0; row < 256; ++row)
      for (int col = 0; col < 256; ++col) {
        const uint32_t at = cell_at(col, row);
        const int ix = (col - (cx - 2 * (w / 2) - 8) + 256) & 255, iy = (row - (cy - 2 * (h / 2) - 8) + 256) & 255;
        const int fx = (col - (cx - w / 2) + 256) & 255, fy = (row - (cy - h / 2) + 256) & 255;
        const bool footprint = fx < w && fy < h;
        const bool ring = !footprint && ix < 2 * w + 16 && iy < 2 * h + 16;
        const uint8_t want = ring ? base.g.t.height[at] : stepped.g.t.height[at];
        ASSERT_EQ(fast.g.t.height[at], want) << int(c.state) << "/" << c.done << " at " << col << "," << row;
      }
    EXPECT_EQ(fast.g.t.type, stepped.g.t.type);
    EXPECT_EQ(fast.g.t.angle, stepped.g.t.angle);
  }
}

// ---- Ground probes ----

struct ProbeWorld {
  World w = make_vn2_test_world();
  uint16_t thing = 0;
  ProbeWorld(uint16_t x, uint16_t y) { thing = *spawn_test_thing(w, kClassScenery, 1, x, y, 0); }
  int32_t ground() const { return terrain_height_at(w.g.t.height, w.g.ent[thing].x, w.g.ent[thing].y); }
};

TEST(SimVn2Pads, ProbeMapWeighsGroundedThings) {
  World w = make_vn2_test_world();
  const uint16_t on = *spawn_test_thing(w, kClassScenery, 1, 60 * 256 + 64, 60 * 256 + 32, 640);
  const uint16_t above = *spawn_test_thing(w, kClassScenery, 1, 60 * 256 + 64, 60 * 256 + 32, 900);
  const uint16_t gone = *spawn_test_thing(w, kClassScenery, 1, 70 * 256, 70 * 256, 640);
  w.g.ent[gone].flags |= kEntHidden;
  (void)on;
  (void)above;
  const GroundProbeMap probes = collect_ground_probes(w);
  // (64, 32) lies in the triangle of the cells (60,60), (61,60), (61,61) of an even cell.
  const GroundProbeMap want{{static_cast<uint16_t>(cell_at(60, 60)), 1001},
                            {static_cast<uint16_t>(cell_at(61, 60)), 1001},
                            {static_cast<uint16_t>(cell_at(61, 61)), 1001}};
  EXPECT_EQ(probes, want);
}

// One cell suffices: of the single-cell solutions the one on the cell with the least weight wins.
TEST(SimVn2Pads, ProbeChangesTheLightestSingleCell) {
  ProbeWorld k(60 * 256 + 64, 60 * 256 + 32);
  k.w.g.ent[k.thing].z = static_cast<int16_t>(k.ground() + 64);
  const GroundProbeMap probes{{static_cast<uint16_t>(cell_at(60, 60)), 1000},
                              {static_cast<uint16_t>(cell_at(61, 60)), 3},
                              {static_cast<uint16_t>(cell_at(61, 61)), 5}};
  const std::vector<uint8_t> before = k.w.g.t.height;
  FixedCellSet fixed;
  probe_thing_ground_cells(k.w, k.thing, fixed, probes);
  EXPECT_EQ(k.ground(), k.w.g.ent[k.thing].z);
  for (uint32_t at = 0; at < 65536; ++at)
    if (at != cell_at(61, 60)) {
      ASSERT_EQ(k.w.g.t.height[at], before[at]) << at;
    }
  EXPECT_NE(k.w.g.t.height[cell_at(61, 60)], before[cell_at(61, 60)]);
  EXPECT_EQ(fixed.size(), 3u);
  EXPECT_EQ(k.w.g.terrain_dirty, 1);
}

// Out of reach (above 200 steps): nothing changes and no cell is fixed; cells already fixed are
// never changed.
TEST(SimVn2Pads, ProbeLeavesUnreachableAndFixedCells) {
  ProbeWorld k(60 * 256 + 64, 60 * 256 + 32);
  k.w.g.ent[k.thing].z = 7000;
  const std::vector<uint8_t> before = k.w.g.t.height;
  FixedCellSet fixed;
  probe_thing_ground_cells(k.w, k.thing, fixed, {});
  EXPECT_EQ(k.w.g.t.height, before);
  EXPECT_TRUE(fixed.empty());
  EXPECT_EQ(k.w.g.terrain_dirty, 0);

  k.w.g.ent[k.thing].z = static_cast<int16_t>(k.ground() + 64);
  FixedCellSet all{static_cast<uint16_t>(cell_at(60, 60)), static_cast<uint16_t>(cell_at(61, 60)),
                   static_cast<uint16_t>(cell_at(60, 61)), static_cast<uint16_t>(cell_at(61, 61))};
  probe_thing_ground_cells(k.w, k.thing, all, {});
  EXPECT_EQ(k.w.g.t.height, before);
}

// A point in the last column or row takes its candidates from column or row 0 of the same row or
// column (the wrap of the terrain height).
TEST(SimVn2Pads, ProbeCandidatesWrapPerCoordinate) {
  const std::array<uint16_t, 4> corner = probe_cells_under(255 * 256 + 10, 255 * 256 + 20);
  EXPECT_EQ(corner, (std::array<uint16_t, 4>{static_cast<uint16_t>(cell_at(255, 255)), static_cast<uint16_t>(cell_at(0, 255)),
                                             static_cast<uint16_t>(cell_at(255, 0)), static_cast<uint16_t>(cell_at(0, 0))}));
  ProbeWorld k(255 * 256 + 200, 80 * 256 + 10);
  k.w.g.ent[k.thing].z = static_cast<int16_t>(k.ground() + 96);
  const std::vector<uint8_t> before = k.w.g.t.height;
  FixedCellSet fixed;
  probe_thing_ground_cells(k.w, k.thing, fixed, {});
  EXPECT_EQ(k.ground(), k.w.g.ent[k.thing].z);
  EXPECT_TRUE(fixed.contains(static_cast<uint16_t>(cell_at(0, 80))));
  // The unwrapped index of (256, 80) would be cell (0, 81), which is no candidate here.
  EXPECT_FALSE(fixed.contains(static_cast<uint16_t>(cell_at(0, 81))));
  EXPECT_NE(k.w.g.t.height, before);
}

// Neither one cell alone nor a shift of all four reaches 113 above the ground at (10, 5) within
// cell (60, 60): the search holds the least sensitive cell as the pivot and tries offsets of the
// others adding up to 1, then 2, ... The first budget that lets the pivot reach the height exactly
// (here 1) is kept: one other cell moves by one step, the pivot takes the rest, every candidate is
// fixed and the terrain is marked for repainting.
TEST(SimVn2Pads, ProbeSearchFindsTheSmallestBudget) {
  ProbeWorld k(60 * 256 + 10, 60 * 256 + 5);
  const int32_t ground = k.ground();
  k.w.g.ent[k.thing].z = static_cast<int16_t>(ground + 113);
  const std::vector<uint8_t> before = k.w.g.t.height;
  const GroundProbeMap probes = collect_ground_probes(k.w);
  FixedCellSet fixed;
  probe_thing_ground_cells(k.w, k.thing, fixed, probes);
  EXPECT_EQ(k.ground(), k.w.g.ent[k.thing].z);
  const std::array<uint16_t, 4> cells = probe_cells_under(k.w.g.ent[k.thing].x, k.w.g.ent[k.thing].y);
  std::vector<int> moved;
  for (const uint16_t c : cells)
    if (k.w.g.t.height[c] != before[c]) moved.push_back(std::abs(k.w.g.t.height[c] - before[c]));
  std::sort(moved.begin(), moved.end());
  ASSERT_EQ(moved.size(), 2u) << "the pivot and one other";
  EXPECT_EQ(moved[0], 1) << "a budget of 1";
  EXPECT_GT(moved[1], 1);
  for (uint32_t at = 0; at < 65536; ++at)
    if (std::find(cells.begin(), cells.end(), at) == cells.end()) {
      ASSERT_EQ(k.w.g.t.height[at], before[at]) << at;
    }
  // The three cells of the triangle under the point are the candidates; the fourth moves nothing.
  EXPECT_EQ(fixed.size(), 3u);
  EXPECT_FALSE(fixed.contains(static_cast<uint16_t>(cell_at(60, 61))));
  EXPECT_EQ(k.w.g.terrain_dirty, 1);
}

}  // namespace vn2_pads_test
