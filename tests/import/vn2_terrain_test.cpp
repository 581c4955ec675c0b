#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "import/level_vn2.hpp"
#include "import/vn2_terrain.hpp"
#include "sim/vn1/corners.hpp"
#include "support/child.hpp"
#include "support/vn2_level_record.hpp"

namespace vn2_terrain_test {

namespace {

using namespace ruv::import;
using ruv::test::Vn2RecordBuilder;

Vn2LevelRecord record_of(const std::vector<uint8_t>& bytes) {
  auto parsed = parse_vn2_level(bytes);
  EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().message);
  return parsed.value();
}

Vn2LevelRecord varied(uint8_t map_type, uint8_t basic_height = 150) {
  Vn2RecordBuilder b;
  b.gen(ruv::test::vn2_varied_gen_params()).map_type(map_type).basic_height(basic_height);
  return record_of(b.bytes());
}

TEST(ImportVn2Terrain, PlanesAreFullSizeAndDeterministic) {
  const Vn2LevelRecord rec = varied(0);
  const Vn2TerrainPlanes a = decode_vn2_terrain(rec);
  const Vn2TerrainPlanes b = decode_vn2_terrain(rec);
  for (const auto* plane : {&a.height, &a.type, &a.shading, &a.angle, &a.ceiling}) {
    EXPECT_EQ(plane->size(), kVn2PlaneBytes);
  }
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.shading, b.shading);
  EXPECT_EQ(a.angle, b.angle);
  EXPECT_EQ(a.ceiling, b.ceiling);

  // The fixture's landscape exercises every pass: all seven classes, heights up to the cap.
  std::set<int> classes;
  for (uint8_t t : a.angle) classes.insert(t & 7);
  EXPECT_EQ(classes, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_LE(*std::max_element(a.height.begin(), a.height.end()), 196);
  EXPECT_TRUE(std::all_of(a.ceiling.begin(), a.ceiling.end(), [](uint8_t v) { return v == 0; }));
  // Tile numbers come from the uniform tiles, the transition tiles 35..147, or 1 for a
  // combination no tile covers.
  for (uint8_t tile : a.type) EXPECT_TRUE(tile <= 6 || (tile >= 35 && tile <= 147)) << int(tile);
}

TEST(ImportVn2Terrain, NightAndCaveShadingMirrorDay) {
  const Vn2TerrainPlanes day = decode_vn2_terrain(varied(0));
  const Vn2TerrainPlanes night = decode_vn2_terrain(varied(1));
  ASSERT_EQ(day.height, night.height);
  size_t flat = 0;
  for (size_t i = 0; i < kVn2PlaneBytes; ++i) {
    ASSERT_EQ(night.shading[i], 64 - day.shading[i]) << i;
    const size_t row = i >> 8, col = i & 255;
    const size_t nw_cell = (((row - 1) & 255) << 8) | ((col - 1) & 255);
    const size_t se_cell = (((row + 1) & 255) << 8) | ((col + 1) & 255);
    if (day.height[nw_cell] == day.height[se_cell]) {
      ++flat;
      EXPECT_GE(day.shading[i], 28);
      EXPECT_LE(day.shading[i], 36);
    }
  }
  EXPECT_GT(flat, 0u);
  // Cave shading is the night shading; the cave ceiling pass takes no main-generator steps.
  const Vn2TerrainPlanes cave = decode_vn2_terrain(varied(2));
  EXPECT_EQ(cave.shading, night.shading);
  EXPECT_EQ(cave.type, day.type);
}

TEST(ImportVn2Terrain, CaveCeilings) {
  // Base 0: every ceiling would be at or below the ground, so every cell is covered and holds
  // H - 1 (255 over height 0); the random pass touches no cell.
  {
    const Vn2TerrainPlanes p = decode_vn2_terrain(varied(2, 0));
    for (size_t i = 0; i < kVn2PlaneBytes; ++i) {
      ASSERT_EQ(p.ceiling[i], static_cast<uint8_t>(p.height[i] - 1)) << i;
      ASSERT_TRUE(p.angle[i] & 8) << i;
    }
  }
  // A high base: uncovered cells keep a ceiling above the ground within 0..254, near
  // base - H (the random pass moves it by at most 3).
  {
    const Vn2TerrainPlanes p = decode_vn2_terrain(varied(2, 250));
    size_t open = 0;
    for (size_t i = 0; i < kVn2PlaneBytes; ++i) {
      if (p.angle[i] & 8) {
        ASSERT_EQ(p.ceiling[i], static_cast<uint8_t>(p.height[i] - 1)) << i;
        continue;
      }
      ++open;
      ASSERT_GT(p.ceiling[i], p.height[i]);
      ASSERT_LE(p.ceiling[i], 254);
      const int base = std::max(0, 250 - p.height[i]);
      ASSERT_LE(std::abs(p.ceiling[i] - base), 3) << i;
    }
    EXPECT_GT(open, 0u);
  }
}

TEST(ImportVn2Terrain, NoRiverCounts) {
  // Zero and negative counts make no river; the tile choices continue the generator from the
  // seed either way, so both give the same planes.
  auto with_river = [](uint32_t river) {
    auto g = ruv::test::vn2_varied_gen_params();
    g.river = river;
    Vn2RecordBuilder b;
    b.gen(g);
    return decode_vn2_terrain(record_of(b.bytes()));
  };
  const Vn2TerrainPlanes none = with_river(0);
  const Vn2TerrainPlanes negative = with_river(0x80000000u);
  const Vn2TerrainPlanes some = with_river(6);
  EXPECT_EQ(none.angle, negative.angle);
  EXPECT_EQ(none.type, negative.type);
  EXPECT_EQ(none.height, negative.height);
  EXPECT_NE(none.angle, some.angle);
  // A count far beyond what the map can hold ends once no source can be found.
  const Vn2TerrainPlanes many = with_river(0x7FFFFFFF);
  EXPECT_EQ(many.height.size(), kVn2PlaneBytes);
}

// With the low byte of `lriver` at 255 no cell can be a source (heights reach 196 at most): the first
// river draws its 1000 candidates and fails, and no later river draws any, so one river or many give
// the same planes, and both differ from no river, whose tile orientations are drawn 1000 steps
// earlier.
TEST(ImportVn2Terrain, AllSourceCandidatesFailingEndTheRivers) {
  auto with_rivers = [](uint32_t river) {
    auto g = ruv::test::vn2_varied_gen_params();
    g.river = river;
    g.lriver = 0x12FF;
    Vn2RecordBuilder b;
    b.gen(g);
    return decode_vn2_terrain(record_of(b.bytes()));
  };
  const Vn2TerrainPlanes none = with_rivers(0);
  const Vn2TerrainPlanes one = with_rivers(1);
  EXPECT_EQ(one.height, none.height);
  EXPECT_NE(one.angle, none.angle);
  for (const uint32_t river : {2u, 5u, 40u}) {
    SCOPED_TRACE(river);
    const Vn2TerrainPlanes many = with_rivers(river);
    EXPECT_EQ(many.height, one.height);
    EXPECT_EQ(many.type, one.type);
    EXPECT_EQ(many.angle, one.angle);
    EXPECT_EQ(many.shading, one.shading);
  }
}

TEST(ImportVn2Terrain, ScaledHeights) {
  std::vector<int16_t> field(kVn2PlaneBytes, 0);
  // All zero: the largest value is 0, so the scale is 0 and the map is flat water.
  EXPECT_TRUE(std::ranges::all_of(vn2_scale_heights(field), [](uint8_t h) { return h == 0; }));

  field[0] = 1024;  // the largest value maps to 196 (S = 12544)
  field[1] = 512;   // half of it to 98
  field[2] = -300;  // negative values to 0
  field[3] = 1;     // 12544 >> 16 = 0
  field[4] = 6;     // 75264 >> 16 = 1
  auto h = vn2_scale_heights(field);
  EXPECT_EQ(h[0], 196);
  EXPECT_EQ(h[1], 98);
  EXPECT_EQ(h[2], 0);
  EXPECT_EQ(h[3], 0);
  EXPECT_EQ(h[4], 1);
  // The scale truncates: with a maximum of 1000 (S = 12845) the maximum itself reaches 195.
  field[0] = 1000;
  h = vn2_scale_heights(field);
  EXPECT_EQ(h[0], 195);

  // Every value negative: the maximum (-100) is above -32000, so it is the divisor; the scale
  // is negative, and the product of two negatives is capped at 196.
  std::vector<int16_t> low(kVn2PlaneBytes, -32768);
  low[5] = -100;
  const auto hl = vn2_scale_heights(low);
  // S = 12845056 / -100 = -128450; -100 * S = 12845000 -> 195.
  EXPECT_EQ(hl[5], 195);
  // -32768 * -128450 = 4209049600 wraps to -85917696 in 32 bits -> >> 16 = -1311 -> bit 15 set.
  EXPECT_EQ(hl[0], 0);
}

TEST(ImportVn2Terrain, HeightFieldStartsAtOffAndUsesTheSeed) {
  const auto a = vn2_height_field(99, 0x1234, 777, 0);
  const auto b = vn2_height_field(99, 0x1234, 777, 0);
  const auto c = vn2_height_field(100, 0x1234, 777, 0);
  EXPECT_EQ(a[0x1234], 777);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // The first centre point lies half the map away from the start cell in both directions.
  EXPECT_NE(a[(0x12 + 128) % 256 * 256 + (0x34 + 128) % 256], 0);
}

TEST(ImportVn2Terrain, ChoiceTable) {
  const Vn2TileChoices t = build_vn2_tile_choices();
  size_t empty = 0, most = 0;
  for (size_t k = 0; k < kVn2ChoiceKeys; ++k) {
    empty += t.count[k] == 0;
    most = std::max<size_t>(most, t.count[k]);
  }
  EXPECT_EQ(empty, 1850u);
  EXPECT_EQ(most, 8u);
  // A uniform tile fills its key with itself in eight orientations.
  ASSERT_EQ(t.count[400], 8);
  const uint8_t orientations[8] = {0x00, 0x10, 0x30, 0x20, 0x60, 0x70, 0x50, 0x40};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(t.entries[400][i], (Vn2TileChoice{1, orientations[i]}));
  // Corners (1,1,0,0) and (0,0,1,1) are tile 36 upright and turned; (6,0,1,4) only tile 35.
  EXPECT_EQ(t.entries[392][0], (Vn2TileChoice{36, 0x00}));
  EXPECT_EQ(t.entries[392][1], (Vn2TileChoice{36, 0x10}));
  EXPECT_EQ(t.entries[8][0], (Vn2TileChoice{36, 0x30}));
  ASSERT_EQ(t.count[2069], 1);
  EXPECT_EQ(t.entries[2069][0], (Vn2TileChoice{35, 0x00}));
  EXPECT_EQ(t.entries[83][0], (Vn2TileChoice{35, 0x60}));
}

// The second game chooses its tiles from the same corner combinations as the first game's
// corner table: both list the same tiles in the same eight arrangements.
TEST(ImportVn2Terrain, ChoiceTableEqualsFirstGameCornerTable) {
  const Vn2TileChoices choices = build_vn2_tile_choices();
  const std::vector<ruv::sim::CornerRow> corners = ruv::sim::vn1_corner_table_builtin();
  ASSERT_EQ(corners.size(), kVn2ChoiceKeys);
  for (size_t k = 0; k < kVn2ChoiceKeys; ++k) {
    ASSERT_EQ(choices.count[k], corners[k].count) << "key " << k;
    for (size_t i = 0; i < choices.count[k]; ++i) {
      EXPECT_EQ(choices.entries[k][i].tile, corners[k].items[i]) << "key " << k << " entry " << i;
      EXPECT_EQ(choices.entries[k][i].orientation, corners[k].codes[i]) << "key " << k << " entry " << i;
    }
  }
}

// Prints the planes for the parameters in RUV_TEST_VN2_TERRAIN ("name=value ..."), for the
// independent model in vn2_terrain_oracle.py.
TEST(ImportVn2TerrainOracle, DISABLED_PrintPlanes) {
  const char* params = std::getenv("RUV_TEST_VN2_TERRAIN");
  ASSERT_NE(params, nullptr);
  Vn2RecordBuilder::GenParams g;
  uint8_t map_type = 0, basic_height = 0;
  std::istringstream in(params);
  std::string item;
  while (in >> item) {
    const auto eq = item.find('=');
    ASSERT_NE(eq, std::string::npos) << item;
    const std::string key = item.substr(0, eq);
    const uint32_t v = static_cast<uint32_t>(std::stoul(item.substr(eq + 1)));
    const auto w = static_cast<uint16_t>(v);
    if (key == "seed") g.seed = w;
    else if (key == "off") g.off = w;
    else if (key == "raise") g.raise = w;
    else if (key == "gnarl") g.gnarl = w;
    else if (key == "river") g.river = v;
    else if (key == "lriver") g.lriver = w;
    else if (key == "sourc") g.sourc = w;
    else if (key == "snlin") g.snlin = w;
    else if (key == "snflt") g.snflt = w;
    else if (key == "bhlin") g.bhlin = w;
    else if (key == "bhflt") g.bhflt = w;
    else if (key == "rkste") g.rkste = w;
    else if (key == "map_type") map_type = static_cast<uint8_t>(v);
    else if (key == "basic_height") basic_height = static_cast<uint8_t>(v);
    else FAIL() << "unknown key " << key;
  }
  Vn2RecordBuilder b;
  b.gen(g).map_type(map_type).basic_height(basic_height);
  const Vn2TerrainPlanes p = decode_vn2_terrain(record_of(b.bytes()));
  auto print = [](const char* name, const std::vector<uint8_t>& plane) {
    static const char* digits = "0123456789abcdef";
    std::string text = std::string(name) + " ";
    for (uint8_t v : plane) {
      text.push_back(digits[v >> 4]);
      text.push_back(digits[v & 15]);
    }
    ruv::test::child_report(text);
  };
  print("height", p.height);
  print("type", p.type);
  print("shading", p.shading);
  print("angle", p.angle);
  print("ceiling", p.ceiling);
}

}  // namespace

namespace {

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// The planes of the fixture's landscape, frozen: the same on every compiler and build (the
// values were checked against the independent model of vn2_terrain_oracle.py).
TEST(ImportVn2Terrain, KnownDigests) {
  struct Case {
    uint8_t map_type;
    uint64_t height, type, shading, angle, ceiling;
  };
  const Case cases[] = {
      {0, 0xbc2276420e74c8c5ull, 0xdc4d563ea1bcb237ull, 0xfe3fb66a800cc6a8ull, 0x3887c325f105785eull, 0xeb05052ea5b62325ull},
      {1, 0xbc2276420e74c8c5ull, 0xdc4d563ea1bcb237ull, 0x140b09899bc59582ull, 0x3887c325f105785eull, 0xeb05052ea5b62325ull},
      {2, 0xbc2276420e74c8c5ull, 0xdc4d563ea1bcb237ull, 0x140b09899bc59582ull, 0x05f552aab64bdd3eull, 0x43a0c6afc8fa6384ull},
  };
  for (const Case& c : cases) {
    const Vn2TerrainPlanes p = decode_vn2_terrain(varied(c.map_type));
    EXPECT_EQ(fnv1a(p.height), c.height);
    EXPECT_EQ(fnv1a(p.type), c.type);
    EXPECT_EQ(fnv1a(p.shading), c.shading);
    EXPECT_EQ(fnv1a(p.angle), c.angle);
    EXPECT_EQ(fnv1a(p.ceiling), c.ceiling);
  }
}

}  // namespace

}  // namespace vn2_terrain_test
