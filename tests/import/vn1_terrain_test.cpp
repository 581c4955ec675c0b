#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "import/bake.hpp"
#include "import/bake_vn1_level.hpp"
#include "import/terrain_passes.hpp"
#include "import/vn1_terrain.hpp"
#include "support/child.hpp"
#include "support/plane_png.hpp"
#include "support/vn1_level_record.hpp"

namespace vn1_terrain_test {

namespace {

using namespace ruv::import;
using ruv::formats::GenParams;

GenParams varied() {
  const auto bytes = ruv::test::vn1_sample_record();
  auto record = parse_vn1_level(bytes);
  EXPECT_TRUE(record.ok());
  return vn1_gen_params(record.value());
}

// Rough, with high bits set in every word: only the bits the game uses may count.
GenParams rough() {
  GenParams g;
  g.seed = 0x1234FFFF;
  g.off = 0xABCD00FF;
  g.raise = static_cast<int32_t>(0xFFFFF000);
  g.gnarl = 0x12347FFF;
  g.river = 40;
  g.sourc = 0x2290;
  g.snlin = 0x0140;
  g.snflt = 0xFF0206;
  g.bhlin = 0x0306;
  g.bhflt = 0x050A;
  g.rkste = 0x0404;
  return g;
}

size_t nw_of(size_t i) { return terrain::north_west(static_cast<uint32_t>(i)); }
size_t se_of(size_t i) { return terrain::south_east(static_cast<uint32_t>(i)); }

void expect_invariants(const Vn1TerrainPlanes& p, const std::string& what) {
  SCOPED_TRACE(what);
  for (const auto* plane : {&p.height, &p.type, &p.shading, &p.angle}) ASSERT_EQ(plane->size(), kVn1PlaneBytes);
  for (size_t i = 0; i < kVn1PlaneBytes; ++i) {
    ASSERT_LE(p.height[i], 196) << i;
    ASSERT_GE(p.shading[i], 28) << i;
    ASSERT_LE(p.shading[i], 47) << i;
    ASSERT_LE(p.angle[i] & 7, 6) << i;
    ASSERT_EQ(p.angle[i] & 0x80, 0) << i;
    // Tiles: the uniform ones, the described ones, or 1 for a corner combination without tile.
    ASSERT_TRUE(p.type[i] <= 6 || (p.type[i] >= 35 && p.type[i] <= 147)) << i << " tile " << int(p.type[i]);
    // The shading follows the diagonal's height difference: a small difference shows as
    // 32 plus the difference, none as 28..36.
    const int diff = p.height[nw_of(i)] - p.height[se_of(i)];
    if (diff == 0) {
      ASSERT_LE(p.shading[i], 36) << i;
    } else if (diff >= -4 && diff <= 8) {
      ASSERT_EQ(p.shading[i], 32 + diff) << i;
    }
  }
}

TEST(ImportVn1Terrain, InvariantsOnSeveralSeeds) {
  for (uint32_t seed : {0u, 1u, 4242u, 65535u, 0xDEAD0017u}) {
    for (bool expansion : {false, true}) {
      GenParams g = varied();
      g.seed = seed;
      g.off = seed * 7919u;
      expect_invariants(generate_vn1_terrain(g, expansion),
                        "seed " + std::to_string(seed) + (expansion ? " expansion" : " first game"));
    }
  }
  expect_invariants(generate_vn1_terrain(rough(), false), "rough");
}

TEST(ImportVn1Terrain, FixtureShowsEveryClassAndSameOutputEachRun) {
  for (bool expansion : {false, true}) {
    const Vn1TerrainPlanes a = generate_vn1_terrain(varied(), expansion);
    const Vn1TerrainPlanes b = generate_vn1_terrain(varied(), expansion);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.shading, b.shading);
    EXPECT_EQ(a.angle, b.angle);
    std::set<int> classes;
    size_t covered = 0;
    for (uint8_t t : a.angle) {
      classes.insert(t & 7);
      covered += (t >> 3) & 1;
    }
    EXPECT_EQ(classes, (std::set<int>{0, 1, 2, 3, 4, 5, 6})) << expansion;
    EXPECT_GT(covered, 0u);
    EXPECT_EQ(*std::max_element(a.height.begin(), a.height.end()), 195);
  }
}

// The planes of three parameter sets, frozen as SHA-256 digests: the same on every run, build
// and compiler (the planes were checked against the independent model of vn1_terrain_oracle.py).
TEST(ImportVn1Terrain, KnownDigests) {
  struct Case {
    const char* what;
    GenParams params;
    bool expansion;
    const char* height;
    const char* type;
    const char* shading;
    const char* angle;
  };
  const Case cases[] = {
      {"varied, first game", varied(), false,
       "f7e9445ac816d1d33e29659f32339b0223eb133b3183397940fb33d96b4c5307",
       "8ef558a0d3d37b459c49422300f3f0a48ea28562f52a20daeccab99ff3c18118",
       "6c79f4ef6f5e6430b079c88f4137b15ee900f618b8a4184d2b949ef37491967e",
       "ab7fd2e1028ac4603ae3bc78e0929c9d41fbbc0df4699769010a75728f63461d"},
      // The same words in the expansion: heights and shading agree here, classes and tiles not.
      {"varied, expansion", varied(), true,
       "f7e9445ac816d1d33e29659f32339b0223eb133b3183397940fb33d96b4c5307",
       "b45451a5165c1655c9ffdb31b3e5cd8de6a2d11eaa68330504e84d5ecedc95a6",
       "6c79f4ef6f5e6430b079c88f4137b15ee900f618b8a4184d2b949ef37491967e",
       "d4758727545371e85ee9a0caddab60a976c57c39454849b3d2a348f0b43b7d48"},
      {"rough, first game", rough(), false,
       "96172aab47edc33f17af48ceb8caacfa684c5a6ee4710693f3ad47d524b3a68c",
       "900c088b54f136e05dd2dad545dbb17f5fa936a5332873389e87087b1186017e",
       "35be201f88a34a953a7b0c87aac4f75b43308474a964cbe7f46bac67b567fcf8",
       "44a7d46e62ee53a699135b90e8bd9460b2f5f70ef10fb9ecf10522c9838ccb65"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Vn1TerrainPlanes p = generate_vn1_terrain(c.params, c.expansion);
    EXPECT_EQ(sha256_hex(p.height), c.height);
    EXPECT_EQ(sha256_hex(p.type), c.type);
    EXPECT_EQ(sha256_hex(p.shading), c.shading);
    EXPECT_EQ(sha256_hex(p.angle), c.angle);
  }
}

TEST(ImportVn1Terrain, ZeroOrNegativeRiverCountMakesNoRiver) {
  auto with_river = [](uint32_t river) {
    GenParams g = varied();
    g.river = river;
    return generate_vn1_terrain(g, false);
  };
  const Vn1TerrainPlanes none = with_river(0);
  const Vn1TerrainPlanes negative = with_river(0x80000000u);
  const Vn1TerrainPlanes minus_one = with_river(0xFFFFFFFFu);
  EXPECT_EQ(none.height, negative.height);
  EXPECT_EQ(none.type, negative.type);
  EXPECT_EQ(none.angle, negative.angle);
  EXPECT_EQ(none.angle, minus_one.angle);
  const Vn1TerrainPlanes some = with_river(6);
  EXPECT_NE(none.angle, some.angle);
  size_t water_none = 0, water_some = 0;
  for (size_t i = 0; i < kVn1PlaneBytes; ++i) {
    water_none += (none.angle[i] & 7) == 0;
    water_some += (some.angle[i] & 7) == 0;
  }
  EXPECT_GT(water_some, water_none);
  // The largest count ends once no source can be found.
  EXPECT_EQ(with_river(0x7FFFFFFF).height.size(), kVn1PlaneBytes);
}

// The random stream of the rivers continues into the tile choices; a river whose source is not
// found among 999 candidates takes one more draw and ends the rivers.
TEST(ImportVn1Terrain, FailedSourceSearchTakesOneThousandDraws) {
  const std::vector<int16_t> field = terrain::fractal_field(4242, 0x4080, 0, 10);
  auto advanced = [](uint16_t seed, int draws) {
    terrain::TerrainRand r{seed};
    for (int i = 0; i < draws; ++i) r.step();
    return r.x;
  };
  GenParams g = varied();
  g.sourc = 255;  // no height reaches it
  g.river = 5;
  const Vn1TerrainPlanes searched = vn1_terrain_from_field(field, g, false);

  GenParams after = varied();
  after.river = 0;
  after.seed = advanced(static_cast<uint16_t>(g.seed), 1000);
  const Vn1TerrainPlanes expected = vn1_terrain_from_field(field, after, false);
  EXPECT_EQ(searched.type, expected.type);
  EXPECT_EQ(searched.angle, expected.angle);
  EXPECT_EQ(searched.height, expected.height);

  after.seed = advanced(static_cast<uint16_t>(g.seed), 999);
  EXPECT_NE(vn1_terrain_from_field(field, after, false).angle, searched.angle);
}

TEST(ImportVn1Terrain, FlatFieldIsAllWater) {
  const std::vector<int16_t> zero(kVn1PlaneBytes, 0);
  std::vector<int16_t> below(kVn1PlaneBytes, -700);
  below[123] = 0;  // the largest value is 0 again
  for (const std::vector<int16_t>& field : {zero, below}) {
    const Vn1TerrainPlanes p = vn1_terrain_from_field(field, varied(), false);
    for (size_t i = 0; i < kVn1PlaneBytes; ++i) {
      ASSERT_EQ(p.height[i], 0) << i;
      ASSERT_EQ(p.angle[i] & 7, 0) << i;
      ASSERT_EQ(p.type[i], 0) << i;  // the water tile, in any orientation
      ASSERT_TRUE(p.angle[i] & 8) << i;
      ASSERT_GE(p.shading[i], 28) << i;
      ASSERT_LE(p.shading[i], 36) << i;
    }
  }
}

// Prints the planes of the words in RUV_TEST_VN1_TERRAIN ("name=value ..."), for the
// independent model in vn1_terrain_oracle.py.
TEST(ImportVn1TerrainOracle, DISABLED_PrintPlanes) {
  const char* text = std::getenv("RUV_TEST_VN1_TERRAIN");
  ASSERT_NE(text, nullptr);
  GenParams g;
  bool expansion = false;
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    const auto eq = item.find('=');
    ASSERT_NE(eq, std::string::npos) << item;
    const std::string key = item.substr(0, eq);
    const auto v = static_cast<uint32_t>(std::stoul(item.substr(eq + 1)));
    if (key == "seed") g.seed = v;
    else if (key == "off") g.off = v;
    else if (key == "raise") g.raise = static_cast<int32_t>(v);
    else if (key == "gnarl") g.gnarl = v;
    else if (key == "river") g.river = v;
    else if (key == "sourc") g.sourc = v;
    else if (key == "snlin") g.snlin = v;
    else if (key == "snflt") g.snflt = v;
    else if (key == "bhlin") g.bhlin = v;
    else if (key == "bhflt") g.bhflt = v;
    else if (key == "rkste") g.rkste = v;
    else if (key == "expansion") expansion = v != 0;
    else FAIL() << "unknown key " << key;
  }
  const Vn1TerrainPlanes p = generate_vn1_terrain(g, expansion);
  ruv::test::child_report("height " + hex_encode(p.height));
  ruv::test::child_report("type " + hex_encode(p.type));
  ruv::test::child_report("shading " + hex_encode(p.shading));
  ruv::test::child_report("angle " + hex_encode(p.angle));
}

// Writes the fixture's height plane as a grey PNG beside the test binary, for a person to look
// at, and checks that it reads back as the plane.
TEST(ImportVn1Terrain, HeightPlaneAsPicture) {
  const Vn1TerrainPlanes p = generate_vn1_terrain(varied(), false);
  const std::filesystem::path path =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vn1_terrain_height.png";
  ASSERT_TRUE(ruv::test::write_plane_png(path, p.height, 196)) << path;
  std::vector<uint8_t> grey;
  ASSERT_TRUE(ruv::test::read_grey_png(path, grey)) << path;
  ASSERT_EQ(grey.size(), kVn1PlaneBytes);
  for (size_t i = 0; i < kVn1PlaneBytes; ++i) ASSERT_EQ(grey[i], p.height[i] * 255 / 196) << i;
  std::printf("height plane written to %s\n", path.c_str());
}

}  // namespace

}  // namespace vn1_terrain_test
