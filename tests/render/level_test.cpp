// Level upload: the mesh, the culled index list, the shore field and the sky blur against
// numpy models (level_oracle.py); a synthetic level uploaded offscreen and its textures read
// back against their sources; re-uploads after a tile change; clearing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "level_fixture.hpp"
#include "render/camera.hpp"
#include "render/grade.hpp"
#include "render/level.hpp"
#include "render/overhead_map.hpp"
#include "render/renderer.hpp"
#include "render/renderer_gpu.hpp"
#include "render/settings.hpp"
#include "render_test_util.hpp"
#include "support/python_ref.hpp"

namespace level_test {

namespace {

using namespace ruv::render;
using test::SyntheticLevel;

// The light of level ground: the floor of 0.55 plus 0.55 * 0.799 = 0.43945.
constexpr float flat_light = 0.55f + 0.55f * 0.79900193f;  // 0.98945

// Writes raw bytes to a temporary file and returns its path. The stream closes on return, so the
// data is complete before a model opens the file. The caller passes the path on to expect_oracle,
// which deletes it.
std::string scratch(const std::string& stem, const void* data, std::size_t size) {
  const std::string path = ruv::test::temp_path(stem);
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

// Writes the elements as they lie in memory, so T must be a plain value without pointers or
// padding; the tests use bytes and 32-bit indices, and the model has to read the same width.
template <class T>
std::string scratch(const std::string& stem, const std::vector<T>& items) {
  return scratch(stem, items.data(), items.size() * sizeof(T));
}

// Runs a model of level_oracle.py; removes the scratch files.
void expect_oracle(const std::vector<std::string>& args, const std::vector<std::string>& files) {
  // The model does the comparing and reports agreement through exit code 0; its output becomes the
  // failure message. The check does not stop the function, so the files are removed after a
  // disagreement too.
  const auto run = ruv::test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/level_oracle.py", args, "");
  EXPECT_EQ(run.exit_code, 0) << run.out;
  for (const auto& file : files) std::filesystem::remove(file);
}

// A texture's texels, tight rows, top row first.
std::vector<std::uint8_t> read_texels(const Renderer& renderer, const gpu::TextureRef& texture) {
  // ASSERT_TRUE cannot be used in a function that returns a value, so a missing texture is
  // recorded as a failure and gives an empty vector, which then differs from the expected texels.
  EXPECT_TRUE(texture != nullptr);
  if (!texture) return {};
  const std::uint32_t texel = gpu::texel_bytes(texture->desc.format);
  const std::uint32_t row = texture->desc.width * texel;
  // The row length is rounded up to a multiple of 256 for the readback. A row of 256 one-byte
  // texels stays at 256, while a 1-texel RGBA row of 4 bytes also takes 256, of which the loop
  // below keeps only the first 4.
  const std::uint32_t pitch = (row + 255) / 256 * 256;
  const std::vector<std::uint8_t> padded = gpu::read_texture(renderer.gpu->device, *texture, pitch);
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < texture->desc.height; ++y) {
    out.insert(out.end(), padded.begin() + std::size_t{y} * pitch, padded.begin() + std::size_t{y} * pitch + row);
  }
  return out;
}

// The default size is small because the one test here that draws makes its own colour and depth
// targets; the others only upload and read back.
Renderer offscreen(std::uint32_t width = 64, std::uint32_t height = 64) {
  auto made = new_offscreen(width, height);
  if (!made) ADD_FAILURE() << made.error().message;
  return std::move(made.value());
}

// ---- Mesh ----

TEST(RenderLevelRules, VertexLights) {
  const std::vector<std::uint8_t> flat(65536, 40);
  for (const TerrainVertex& v : terrain_vertices(flat, false)) ASSERT_FLOAT_EQ(v.light, flat_light);
  EXPECT_NEAR(flat_light, 0.98945f, 1e-5f);
  // With the second argument true the light of this plane is exactly 1, so it is compared without
  // a tolerance.
  for (const TerrainVertex& v : terrain_vertices(flat, true)) ASSERT_EQ(v.light, 1.0f);

  // A spike at corner (1, 0) and a cliff: the seam corners read the wrapped heights, and the
  // light never falls below 0.55.
  std::vector<std::uint8_t> rough(65536, 0);
  // Index 1 is not a multiple of 7, so the loop below leaves this spike in place. It stands next
  // to corner (0, 0) on one side only, which tilts the ground there and makes its light differ
  // from flat_light.
  rough[1] = 250;
  for (std::size_t i = 0; i < 65536; i += 7) rough[i] = static_cast<std::uint8_t>(i * 31);
  const std::vector<TerrainVertex> vertices = terrain_vertices(rough, false);
  ASSERT_EQ(vertices.size(), 257u * 257u);
  const auto at = [&](std::size_t c, std::size_t r) { return vertices[r * 257 + c]; };
  // The mesh has 257 corners a side for 256 tiles, and the last row and column repeat the first.
  // Their lights must match exactly, or a line would show where two copies of the world meet.
  EXPECT_EQ(at(256, 256).light, at(0, 0).light);
  EXPECT_EQ(at(256, 0).light, at(0, 0).light);
  EXPECT_EQ(at(0, 256).light, at(0, 0).light);
  EXPECT_NE(at(0, 0).light, flat_light);
  // Only the height lookup wraps, not the position: the corner stands at x = z = 256 but takes the
  // height of index 0, which the loop above set to 0.
  EXPECT_EQ(at(256, 256).pos, (std::array<float, 3>{256, 0, 256}));
  for (const TerrainVertex& v : vertices) ASSERT_GE(v.light, 0.55f);
  // Rising toward +x and +z (the light's side) is brighter than falling.
  std::vector<std::uint8_t> slope(65536);
  // The ground rises one unit per column up to column 127 and then drops to 0. Column 50, sampled
  // below, is far from both the drop and the seam, so its light comes from the steady slope alone.
  for (std::size_t i = 0; i < 65536; ++i) slope[i] = static_cast<std::uint8_t>(i % 256 < 128 ? (i % 256) : 0);
  const std::vector<TerrainVertex> lit = terrain_vertices(slope, false);
  EXPECT_GT(lit[10 * 257 + 50].light, flat_light);
}

// A cell takes six indices, 256 * 256 * 6 = 393216 in all. With r0 as its first corner, a cell
// whose row plus column is even is cut along the diagonal r0 to r0 + 258, an odd one along r0 + 1
// to r0 + 257. In both cases r0 comes first, and the culling tests below rely on that to tell
// which cell six indices belong to.
TEST(RenderLevelRules, IndicesSplitCellsByParity) {
  const std::vector<std::uint32_t> indices = terrain_indices();
  ASSERT_EQ(indices.size(), 393216u);
  EXPECT_EQ(std::vector<std::uint32_t>(indices.begin(), indices.begin() + 12),
            (std::vector<std::uint32_t>{0, 258, 1, 0, 257, 258, 1, 258, 2, 2, 258, 259}));
  // Cell (row 1, column 0) is odd; the last cell (255, 255) is even.
  EXPECT_EQ(std::vector<std::uint32_t>(indices.begin() + 256 * 6, indices.begin() + 257 * 6),
            (std::vector<std::uint32_t>{257, 514, 258, 258, 514, 515}));
  const std::uint32_t last = 255 * 257 + 255;
  EXPECT_EQ(std::vector<std::uint32_t>(indices.end() - 6, indices.end()),
            (std::vector<std::uint32_t>{last, last + 258, last + 1, last, last + 257, last + 258}));
  EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), 257u * 257u - 1);
}

// ---- Culling ----

TEST(RenderLevelRules, CullWindows) {
  // The list is reused from call to call, so the checks for an empty result also show that a call
  // clears what the one before left in it.
  std::vector<std::uint32_t> out;
  // Radius 0: the camera's own cell, in the centre region.
  auto ranges = cull_terrain_cells(256, 5, 7, 0.0f, out);
  // 5 + 7 * 257 = 1804. A row step is 257, not 256, because indices address corners rather than
  // tiles.
  const std::uint32_t r0 = 5 + 7 * 257;  // an even cell
  EXPECT_EQ(out, (std::vector<std::uint32_t>{r0, r0 + 258, r0 + 1, r0, r0 + 257, r0 + 258}));
  // The nine ranges are the copies of the world around the camera, row by row, with the centre
  // copy at index 4.
  for (std::size_t r = 0; r < 9; ++r) EXPECT_EQ(ranges[r].count, r == 4 ? 6u : 0u) << r;
  EXPECT_EQ(ranges[4].start, 0u);

  // Radius 200: k = 128, n = 256, the whole world once.
  ranges = cull_terrain_cells(256, 100, 30, 200.0f, out);
  // A radius of 200 is more than half the world, so without the cap on the window some cells would
  // be listed twice, once in each of two copies.
  EXPECT_EQ(out.size(), 65536u * 6);
  std::uint32_t sum = 0;
  for (std::size_t r = 0; r < 9; ++r) {
    // The ranges lie back to back in the list, in copy order and without gaps, so each start is
    // the sum of the counts before it.
    EXPECT_EQ(ranges[r].start, sum);
    sum += ranges[r].count;
  }
  EXPECT_EQ(sum, 65536u * 6);
  // Culling groups cells by copy, so the order differs from that of terrain_indices. Sorting both
  // lists leaves only the question whether the same indices occur equally often.
  std::vector<std::uint32_t> cells(out.begin(), out.end());
  std::sort(cells.begin(), cells.end());
  std::vector<std::uint32_t> all = terrain_indices();
  std::sort(all.begin(), all.end());
  EXPECT_EQ(cells, all);

  // A NaN radius sees nothing; a camera cell outside the grid is taken modulo the grid.
  ranges = cull_terrain_cells(256, 5, 7, std::nanf(""), out);
  EXPECT_TRUE(out.empty());
  std::vector<std::uint32_t> wrapped;
  // Column 517 and row -249 wrap to 5 and 7, which covers a negative coordinate as well. The
  // ranges must match too, so the copies are counted from the wrapped cell, not from the raw one.
  const auto wrapped_ranges = cull_terrain_cells(256, 5 + 512, 7 - 256, 3.5f, wrapped);
  const auto plain_ranges = cull_terrain_cells(256, 5, 7, 3.5f, out);
  EXPECT_EQ(wrapped, out);
  EXPECT_EQ(wrapped_ranges, plain_ranges);
  // A grid of 0 has no cells to wrap around, so it must give nine empty ranges; the list still
  // held the cells of the call before.
  EXPECT_TRUE(cull_terrain_cells(0, 0, 0, 5.0f, out) == (std::array<IndexRange, 9>{}));
  EXPECT_TRUE(out.empty());
}

TEST(RenderLevelRules, CullAgreesWithTheModelAcrossTheSeams) {
  struct Case {
    std::uint32_t grid;
    std::int32_t x, z;
    float radius;
  };
  // The cases put the camera on a corner, on one seam and in the last cell, use a small grid of
  // 16, and take a radius of 126 that nearly fills the world.
  const Case cases[] = {{256, 0, 0, 5.5f}, {256, 0, 200, 37.25f}, {256, 255, 255, 9.0f}, {16, 3, 12, 6.0f},
                        {256, 128, 128, 126.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.grid << " " << c.x << " " << c.z << " " << c.radius);
    std::vector<std::uint32_t> out;
    const auto ranges = cull_terrain_cells(c.grid, c.x, c.z, c.radius, out);
    std::vector<std::uint32_t> result;
    // The model's file starts with nine pairs of start and count, 18 words, followed by the
    // indices themselves.
    for (const IndexRange& r : ranges) result.insert(result.end(), {r.start, r.count});
    result.insert(result.end(), out.begin(), out.end());
    const std::string file = scratch("ruv-cull", result);
    char radius[32];
    // Nine significant digits bring a float back exactly, so the model culls with the very same
    // radius and cells on the rim cannot differ through rounding.
    std::snprintf(radius, sizeof radius, "%.9g", static_cast<double>(c.radius));
    expect_oracle({"cull", std::to_string(c.grid), std::to_string(c.x), std::to_string(c.z), radius, file}, {file});
  }
  // At column 0 the cells west of the camera lie in the copy fx = -1 and address the last columns.
  std::vector<std::uint32_t> out;
  const auto ranges = cull_terrain_cells(256, 0, 100, 2.0f, out);
  ASSERT_GT(ranges[3].count, 0u);  // fx = -1, fz = 0
  // Each step of 6 is one cell, and its first index is its corner with the lowest column and row.
  // The remainder by 257 is thus the cell's column, at most 255, although its other corners may
  // lie in column 256.
  for (std::uint32_t i = ranges[3].start; i < ranges[3].start + ranges[3].count; i += 6) {
    const std::uint32_t column = out[i] % 257;
    EXPECT_TRUE(column >= 253 && column <= 255) << column;
  }
}

// Types whose every texel is water: a whole atlas cell below palette index 12, or, past the
// atlas, the flat colour.
TEST(RenderLevelRules, AllWaterTypes) {
  std::vector<std::uint8_t> atlas(8192, 3);  // one row of eight cells, all water
  atlas[31 * 256 + 32 + 31] = 12;            // cell 1: its last texel is not
  atlas[2 * 32] = 200;                       // cell 2: its first texel is not
  std::vector<std::uint8_t> tile_colors(256, 40);
  tile_colors[0] = 200;  // read only without an atlas cell
  tile_colors[8] = 11;
  tile_colors[9] = 12;
  // The atlas covers types 0 to 7, so tile_colors[0] = 200 has no effect on type 0. Types 8 and 9
  // lie past it and are judged by their flat colour: 11 is water, 12 is not.
  const auto water = all_water_types(tile_colors, atlas);
  EXPECT_EQ(water[0], 1);
  EXPECT_EQ(water[1], 0);
  EXPECT_EQ(water[2], 0);
  EXPECT_EQ(water[3], 1);
  EXPECT_EQ(water[8], 1);
  EXPECT_EQ(water[9], 0);
  EXPECT_EQ(water[10], 0);
  // Without an atlas the flat colour decides for type 0 as well: its 200 is not water, although
  // its atlas cell was.
  const auto flat = all_water_types(tile_colors, {});
  EXPECT_EQ(flat[0], 0);
  EXPECT_EQ(flat[8], 1);
}

// A cell goes from the mirror's list only when the mirror discards all of it: flat below 0.6
// tiles, and its tile and the eight around of all-water types.
TEST(RenderLevelRules, MirrorDiscardsFlatWaterAmidWater) {
  std::array<std::uint8_t, 256> water{};
  // Only type 0 counts as water, so the tiles of type 2 below are land.
  water[0] = 1;
  std::vector<std::uint8_t> types(65536, 0), heights(65536, 0);
  const auto at = [](std::size_t x, std::size_t z) { return z * 256 + x; };
  types[at(10, 10)] = 2;    // land
  types[at(0, 0)] = 2;      // land on the seam
  heights[at(50, 50)] = 1;  // one raised corner
  for (std::size_t z = 99; z <= 102; ++z) {
    for (std::size_t x = 99; x <= 102; ++x) heights[at(x, z)] = 5;  // flat, but 0.625 tiles up
  }
  for (std::size_t z = 150; z <= 153; ++z) {
    for (std::size_t x = 150; x <= 153; ++x) heights[at(x, z)] = 4;  // flat at 0.5 tiles
  }
  // One byte per cell, 1 where the mirror may leave the cell out. A cell has its corners at x to x
  // + 1 and z to z + 1, so height 5 on corners 99 to 102 makes only cells 99 to 101 flat at that
  // level.
  const std::vector<std::uint8_t> cut = mirror_discarded_cells(types, heights, water);
  struct Case {
    std::size_t x, z;
    std::uint8_t want;
  };
  // Land at (10, 10) keeps the cells from 9 to 11 on both axes, and (12, 10) is the first one
  // free. Land at (0, 0) does the same across the seam, up to (255, 255). The raised corner (50,
  // 50) spoils just the four cells that share it, so (51, 50) is discarded. Cells (98, 100) and
  // (149, 150) slope up to their plateaus and stay.
  const Case cases[] = {{10, 10, 0},  {9, 9, 0},     {11, 11, 0},    {12, 10, 1},  {10, 12, 1},  {255, 255, 0},
                        {0, 255, 0},  {1, 1, 0},     {2, 2, 1},      {49, 49, 0},  {50, 50, 0},  {49, 50, 0},
                        {51, 50, 1},  {50, 51, 1},   {100, 100, 0},  {98, 100, 0}, {150, 150, 1}, {149, 150, 0},
                        {200, 7, 1}};
  for (const Case& c : cases) EXPECT_EQ(cut[at(c.x, c.z)], c.want) << c.x << " " << c.z;
}

// The mirror's list keeps the culled list's cells that it does not discard, in order, copy by
// copy.
TEST(RenderLevelRules, MirrorListDropsDiscardedCells) {
  std::vector<std::uint32_t> culled;
  const auto ranges = cull_terrain_cells(256, 1, 254, 6.5f, culled);  // near a corner: four copies
  std::vector<std::uint8_t> discarded(65536, 0);
  // Marks every third diagonal, so discarded and kept cells alternate inside each copy and the
  // kept ones must be moved together.
  for (std::size_t i = 0; i < discarded.size(); ++i) discarded[i] = (i % 256 + i / 256) % 3 == 0 ? 1 : 0;
  std::vector<std::uint32_t> kept;
  const auto kept_ranges = drop_discarded_cells(culled, ranges, discarded, kept);
  std::uint32_t next = 0, dropped = 0;
  for (std::size_t r = 0; r < 9; ++r) {
    // Kept ranges are packed anew: a start is the number of indices kept so far, not the start in
    // the culled list.
    EXPECT_EQ(kept_ranges[r].start, next) << r;
    std::vector<std::uint32_t> want;
    for (std::uint32_t i = ranges[r].start; i < ranges[r].start + ranges[r].count; i += 6) {
      const std::uint32_t x = culled[i] % 257, z = culled[i] / 257;
      // The flags are indexed by tile, 256 to a row, while the indices count corners, 257 to a
      // row, so the cell has to be split into x and z first.
      if (discarded[z * 256 + x] != 0) {
        ++dropped;
        continue;
      }
      want.insert(want.end(), culled.begin() + i, culled.begin() + i + 6);
    }
    const std::vector<std::uint32_t> got(kept.begin() + kept_ranges[r].start,
                                         kept.begin() + kept_ranges[r].start + kept_ranges[r].count);
    EXPECT_EQ(got, want) << r;
    next += kept_ranges[r].count;
  }
  EXPECT_EQ(next, kept.size());
  // Makes sure the case really drops something; otherwise plain copying would pass too.
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(kept.size() + dropped * 6, culled.size());
}

// ---- Shore field ----

TEST(RenderLevelRules, ShoreFieldTexels) {
  std::vector<std::uint8_t> types(65536, 0);
  // The field has 4 by 4 texels per tile, hence 1024 a side. The value 7 is none of the results
  // expected below, so a texel that was never written stands out.
  std::vector<std::uint8_t> field(1024 * 1024, 7);
  types[100 * 256 + 100] = 3;  // one land tile
  bake_shore_field(types, field, 0, 0, 256, 256);
  // Here (x, y) is the tile and (k, j) the texel inside it. Texel k has its centre at (k + 0.5) /
  // 4, so k = 0 lies 0.125 and k = 3 lies 0.875 into the tile.
  const auto texel = [&](std::size_t x, std::size_t y, std::size_t k, std::size_t j) {
    return field[(y * 4 + j) * 1024 + x * 4 + k];
  };
  struct Case {
    const char* name;
    std::size_t x, y, k, j;
    std::uint8_t want;
  };
  // The value is the distance to the nearest land as a share of 2.5 tiles, held at 255 beyond
  // that. The land tile ends at x = 101, so the texel at 104.125 is 3.125 tiles away and reads
  // 255.
  const Case cases[] = {
      {"land tile itself", 100, 100, 0, 0, 0},
      {"land tile far corner", 100, 100, 3, 3, 0},
      {"water east of land, nearest texel", 101, 100, 0, 1, 13},  // round(0.125 / 2.5 * 255)
      {"water east of land, farthest texel", 101, 100, 3, 2, 89},  // round(0.875 / 2.5 * 255)
      {"no land within 3 tiles", 104, 100, 0, 0, 255},
      {"three tiles away, past 2.5", 103, 103, 3, 3, 255},
      {"far away", 10, 10, 2, 2, 255},
  };
  for (const Case& c : cases) EXPECT_EQ(texel(c.x, c.y, c.k, c.j), c.want) << c.name;

  // Land across the seam: tile (255, 0) is land, so tile (0, 0) is next to it on its west.
  std::vector<std::uint8_t> seam(65536, 0);
  seam[255] = 1;
  std::fill(field.begin(), field.end(), 7);
  // The last four arguments are the first tile and the width and height in tiles; texels outside
  // that block keep what they held. A partial bake after a tile change depends on this.
  bake_shore_field(seam, field, 0, 0, 1, 1);  // only tile (0, 0)
  // The centre of this texel is 0.125 tiles from the seam, and the land just beyond gives the same
  // 13 as in the table above.
  EXPECT_EQ(field[0], 13);
  EXPECT_EQ(field[4], 7);  // tile (1, 0) was not baked
}

TEST(RenderLevelRules, ShoreFieldAgreesWithTheModel) {
  const SyntheticLevel level;
  std::vector<std::uint8_t> field(1024 * 1024, 255);
  bake_shore_field(level.type, field, 0, 0, 256, 256);
  const std::string types = scratch("ruv-shore-types", level.type);
  const std::string baked = scratch("ruv-shore-field", field);
  expect_oracle({"shore", types, baked}, {types, baked});
}

TEST(RenderLevelRules, OneChangedTileRebakesItsNeighbourhood) {
  const SyntheticLevel level;
  struct Case {
    const char* name;
    std::size_t x, y;
  };
  const Case cases[] = {{"inland", 90, 120}, {"at the corner seam", 0, 0}, {"sea", 200, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> after = level.type;
    // Turns land into sea or sea into land, so the shore changes in both directions over the
    // cases.
    after[c.y * 256 + c.x] = after[c.y * 256 + c.x] == 0 ? 5 : 0;
    const std::vector<std::uint8_t> dirty = shore_dirty_tiles(level.type, after);
    // A change reaches tiles up to three steps away on each axis, 7 * 7 = 49. Two steps would miss
    // some: a texel 0.125 from its tile's edge has the third tile over only 2.125 tiles away,
    // within the 2.5 limit.
    EXPECT_EQ(std::count(dirty.begin(), dirty.end(), 1), 49);
    // Adding 253 modulo 256 steps back three rows without going below zero, so for tile (0, 0)
    // this looks at row 253. The next line checks that the fourth row away stays untouched.
    EXPECT_EQ(dirty[((c.y + 253) % 256) * 256 + (c.x + 3) % 256], 1);
    EXPECT_EQ(dirty[((c.y + 4) % 256) * 256 + c.x], 0);
    // Re-baking only those gives the full bake of the new plane.
    std::vector<std::uint8_t> field(1024 * 1024, 255);
    bake_shore_field(level.type, field, 0, 0, 256, 256);
    for (std::size_t i = 0; i < dirty.size(); ++i) {
      // Each dirty tile is baked by itself from the new plane, on top of the field of the old one.
      // The result equals a full bake only if no affected tile was left out.
      if (dirty[i] != 0) bake_shore_field(after, field, i % 256, i / 256, 1, 1);
    }
    std::vector<std::uint8_t> full(1024 * 1024, 255);
    bake_shore_field(after, full, 0, 0, 256, 256);
    EXPECT_TRUE(field == full);
  }
  // Equal planes must mark nothing, so a re-upload without a tile change has no shore to bake.
  const std::vector<std::uint8_t> none = shore_dirty_tiles(level.type, level.type);
  EXPECT_EQ(std::count(none.begin(), none.end(), 1), 0);
}

// ---- Sky ----

TEST(RenderLevelRules, SkyBlurPassesAgreeWithTheModel) {
  const SyntheticLevel level;
  std::vector<std::uint8_t> image(65536 * 4);
  for (std::size_t i = 0; i < 65536; ++i) {
    for (std::size_t c = 0; c < 3; ++c) image[i * 4 + c] = level.sky_palette[level.sky[i] * 4u + c];
    // The input alpha of 0 must not survive. blurred_sky has to equal the two passes run here and
    // ends with 255, so the passes cannot carry the input's alpha through.
    image[i * 4 + 3] = 0;
  }
  // Each direction is compared with the model by itself, so a failure names the pass that differs.
  for (const bool horizontal : {true, false}) {
    std::vector<std::uint8_t> out(image.size(), 1);
    blur_sky_pass(image, out, horizontal);
    const std::string in = scratch("ruv-sky-in", image);
    const std::string got = scratch("ruv-sky-out", out);
    expect_oracle({"blur", in, got, horizontal ? "h" : "v"}, {in, got});
  }
  // Both passes, in order; a uniform sky stays uniform.
  std::vector<std::uint8_t> across(image.size()), both(image.size());
  // Across first, then down. Every pass stores bytes, and the rounding in between means that the
  // other order need not give the same image.
  blur_sky_pass(image, across, true);
  blur_sky_pass(across, both, false);
  EXPECT_TRUE(blurred_sky(level.sky, level.sky_palette) == both);
  const std::vector<std::uint8_t> uniform_sky(65536, 77);
  const std::vector<std::uint8_t> sky = blurred_sky(uniform_sky, level.sky_palette);
  for (std::size_t i = 0; i < 65536; ++i) {
    ASSERT_EQ(sky[i * 4], level.sky_palette[77 * 4]);
    ASSERT_EQ(sky[i * 4 + 1], level.sky_palette[77 * 4 + 1]);
    ASSERT_EQ(sky[i * 4 + 2], level.sky_palette[77 * 4 + 2]);
    ASSERT_EQ(sky[i * 4 + 3], 255);
  }
}

TEST(RenderLevelDeathTest, SkyOfTheWrongSizeAborts) {
  // The threadsafe style starts the test program afresh for the child instead of only forking,
  // which matters in a process that may already have threads from graphics work.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<std::uint8_t> short_sky(65535, 0);
  const std::vector<std::uint8_t> palette(1024, 0);
  EXPECT_DEATH(blurred_sky(short_sky, palette), "sky.bin must be 256x256");
}

TEST(RenderLevelRules, IndexedTexelsCarryMaterialBytes) {
  std::vector<std::uint8_t> palette(768);
  for (std::size_t i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(i * 5);
  std::vector<std::uint8_t> glow(256, 0);
  glow[5] = 1;
  glow[200] = 1;
  const std::vector<std::uint8_t> indices = {0, 5, 11, 12, 200, 255};
  const std::vector<std::uint8_t> texels = indexed_texels(indices, palette, glow);
  // The material byte is the glow flag plus 2 for a palette index below 12. Index 5 glows and is
  // below 12, giving 3; index 11 gives 2, index 12 gives 0, and index 200 only glows, giving 1.
  const std::uint8_t materials[] = {2, 3, 2, 0, 1, 0};
  for (std::size_t i = 0; i < indices.size(); ++i) {
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(texels[i * 4 + c], palette[indices[i] * 3u + c]);
    EXPECT_EQ(texels[i * 4 + 3], materials[i]) << int(indices[i]);
  }
}

// ---- Upload ----

// A top-down view of the uploaded terrain through the terrain pipeline, one draw of the centre
// copy into a test-local pass.
test::Image draw_terrain_from_above(Renderer& renderer, std::uint32_t side) {
  RendererGpu& gpu = *renderer.gpu;
  gpu::TextureDesc desc{"top-down", side, side};
  desc.format = gpu.color_format;
  desc.usage = gpu::texture_usage::render_attachment | gpu::texture_usage::copy_src;
  const gpu::TextureRef color = gpu::create_texture(gpu.device, desc);
  const gpu::TextureRef depth = make_depth_target(gpu.device, side, side, 1);
  Camera camera;
  camera.x = 128;
  camera.y = 420;
  camera.z = 128;
  camera.pitch = -1.5707963f;
  // At a height of 420 this angle shows 128 tiles to each side of the centre at ground level. With
  // a side of 256, one pixel is then about one tile, which lets the caller look up an island by
  // its tile coordinates.
  camera.vfov = 2.0f * std::atan(128.0f / 420.0f);
  Globals globals{};
  globals.view_proj = view_projection(camera, 1.0f);
  globals.camera = {camera.x, camera.y, camera.z, 0.0f};
  globals.fog_color = {0.2f, 0.3f, 0.5f, 0.0f};
  globals.atlas = {renderer.atlas_cells, 0, 0, 0};
  const CameraAxes axes = camera_axes(camera);
  // The tangent is 128 / 420 = 0.305 and goes into the fourth component of both camera axes. The
  // same value serves both because the target is square.
  const float half = std::tan(camera.vfov / 2.0f);
  globals.cam_right = {axes.right[0], axes.right[1], axes.right[2], half};
  globals.cam_up = {axes.up[0], axes.up[1], axes.up[2], half};
  globals.bb_right = {axes.right0[0], axes.right0[1], axes.right0[2], 1000.0f};  // no extinction band
  globals.bb_up = {axes.up0[0], axes.up0[1], axes.up0[2], 1001.0f};
  globals.viewport = {static_cast<float>(side), static_cast<float>(side), 0.0f, 0.0f};
  // The uniforms have to be written before the draw below reads them; this replaces whatever
  // globals the renderer held.
  gpu::write_buffer_value(gpu.device, *gpu.uniforms.globals, 0, globals);
  gpu::RenderPassDesc pass_desc;
  pass_desc.label = "top-down terrain";
  pass_desc.color = gpu::ColorAttachment{color, nullptr, gpu::Color{0, 0, 0, 1}};
  pass_desc.depth = gpu::DepthAttachment{depth, 1.0f};
  auto pass = gpu::begin_render_pass(gpu.device, pass_desc);
  gpu::set_pipeline(pass, pipeline(gpu, PipelineId::Terrain));
  gpu::set_bind_group(pass, 0, gpu.terrain_group);
  gpu::set_bind_group(pass, 1, gpu.reflection_dummy_group);
  gpu::set_vertex_buffer(pass, 0, gpu.terrain_vertices);
  gpu::set_index_buffer(pass, gpu.terrain_indices, gpu::IndexFormat::Uint32);
  // Draws the whole static index list rather than a culled one. The first instance is 4, the
  // centre of the nine copies, so the shader has to see an instance index that counts from the
  // first instance.
  gpu::draw_indexed(pass, 0, renderer.terrain_index_count, 0, 4, 1);
  gpu::end_render_pass(pass);
  return {side, side, read_back_texture(renderer, *color, side, side)};
}

TEST(RenderLevelUpload, TexturesReadBackAsTheirSources) {
  const SyntheticLevel level;
  Renderer renderer = offscreen();
  MapOverlay overlay;
  overlay.dots.push_back({30.0f, 40.0f, 9, 2, std::nullopt});
  upload_level(renderer, level.terrain(), overlay);
  set_sky(renderer, level.sky, level.sky_palette);
  RendererGpu& gpu = *renderer.gpu;

  EXPECT_EQ(read_texels(renderer, gpu.tile_types), level.type);
  // The shading plane holds values up to 79, and they must arrive unchanged: the upload does not
  // clamp them to 63.
  EXPECT_EQ(read_texels(renderer, gpu.tile_shading), level.shading);
  EXPECT_EQ(read_texels(renderer, gpu.tile_angles), level.angle);
  EXPECT_EQ(read_texels(renderer, gpu.tile_heights), level.height);
  EXPECT_EQ(read_texels(renderer, gpu.ceiling_heights), level.ceiling);
  EXPECT_TRUE(gpu.terrain_ceiling_group != nullptr);

  // Colours and atlas: palette bytes and material bytes (glow flag, + 2 below index 12).
  const ColourGrade grade = build_grade(level.palette, level.shade_lut);
  // The grade is built here a second time from the same palette and shade table, so the renderer's
  // flags are compared with a separate result and not with themselves.
  EXPECT_EQ(renderer.glow, grade.glow);
  // An ASSERT inside this lambda leaves only the lambda; the test goes on with the next texture.
  const auto expect_indexed = [&](const gpu::TextureRef& texture, const std::vector<std::uint8_t>& indices,
                                  std::uint32_t width, std::uint32_t height) {
    ASSERT_TRUE(texture != nullptr);
    EXPECT_EQ(texture->desc.width, width);
    EXPECT_EQ(texture->desc.height, height);
    // An integer format hands the material byte to the shader unscaled, so its two flags can be
    // told apart exactly.
    EXPECT_EQ(texture->desc.format, gpu::TextureFormat::Rgba8Uint);
    const std::vector<std::uint8_t> texels = read_texels(renderer, texture);
    ASSERT_EQ(texels.size(), indices.size() * 4);
    for (std::size_t i = 0; i < indices.size(); ++i) {
      const std::size_t p = indices[i];
      const std::uint8_t material = static_cast<std::uint8_t>(grade.glow[p] + (p < 12 ? 2 : 0));
      const std::array<std::uint8_t, 4> want = {level.palette[p * 3], level.palette[p * 3 + 1],
                                                level.palette[p * 3 + 2], material};
      ASSERT_TRUE(std::equal(want.begin(), want.end(), texels.begin() + static_cast<std::ptrdiff_t>(i * 4)))
          << "texel " << i;
    }
  };
  expect_indexed(gpu.tile_colors, level.tile_colors, 256, 1);
  expect_indexed(gpu.terrain_atlas, level.atlas, 256, 64);
  // The atlas has 16384 bytes, 256 wide and 64 high. Cells of 32 by 32 make two rows of eight, 16
  // in all.
  EXPECT_EQ(renderer.atlas_cells, 16u);
  EXPECT_EQ(renderer.water_waves, 2);
  ASSERT_TRUE(gpu.colour_grade != nullptr);
  EXPECT_EQ(gpu.colour_grade->desc.layers, 2u);
  EXPECT_EQ(gpu.colour_grade->desc.width, grade_width);
  EXPECT_TRUE(gpu::read_texture_layers(gpu.device, *gpu.colour_grade) == grade.table);

  // Shore field: the model's bake, kept on the CPU and in the texture.
  const std::vector<std::uint8_t> shore = read_texels(renderer, gpu.shore_field);
  // The copy in memory and the texture must stay equal, or a later partial bake would start from
  // texels that the GPU does not show.
  EXPECT_TRUE(shore == renderer.shore_field);
  const std::string types = scratch("ruv-upload-types", level.type);
  const std::string baked = scratch("ruv-upload-shore", shore);
  expect_oracle({"shore", types, baked}, {types, baked});
  EXPECT_TRUE(test::write_png("render_level_shore_field.png",
                              {1024, 1024, [&] {
                                 // Repeats each distance byte as red, green and blue with full
                                 // alpha, which turns the field into a grey picture for viewing.
                                 std::vector<std::uint8_t> rgba;
                                 for (const std::uint8_t v : shore) rgba.insert(rgba.end(), {v, v, v, 255});
                                 return rgba;
                               }()}));

  // Sky: the model's two blur passes, greyscale 0; the overhead map with its dots (alpha 0).
  const std::vector<std::uint8_t> sky = read_texels(renderer, gpu.sky);
  EXPECT_TRUE(sky == renderer.sky_image);
  const std::string indices = scratch("ruv-upload-sky", level.sky);
  const std::string palette = scratch("ruv-upload-sky-palette", level.sky_palette);
  const std::string blurred = scratch("ruv-upload-sky-image", sky);
  expect_oracle({"sky", indices, palette, blurred}, {indices, palette, blurred});
  EXPECT_TRUE(read_texels(renderer, gpu.overhead_map) == map_pixels(level.terrain(), overlay, true, 1));
  EXPECT_TRUE(renderer.marker_dots.empty());
  EXPECT_TRUE(renderer.has_water);
  for (const auto& group : {gpu.terrain_group, gpu.terrain_mirror_group, gpu.map_group, gpu.minimap_group,
                            gpu.sky_group, gpu.sky_mirror_group}) {
    EXPECT_TRUE(group != nullptr);
  }
  EXPECT_EQ(gpu.terrain_group->label, "terrain");
  EXPECT_EQ(gpu.terrain_mirror_group->label, "terrain mirror");
  EXPECT_EQ(gpu.terrain_ceiling_group->label, "terrain ceiling");

  // The terrain through its pipeline, seen from above: not the clear colour where land is.
  const test::Image top = draw_terrain_from_above(renderer, 256);
  EXPECT_TRUE(test::write_png("render_level_terrain_top_down.png", top));
  // Tile (90, 120) is the centre of the first island. Its height pushes it outward by only a few
  // pixels in perspective, so the pixel still falls on land 50 tiles in radius.
  const test::Rgba island = top.at(90, 120);
  EXPECT_TRUE(island[0] != 0 || island[1] != 0 || island[2] != 0);
}

TEST(RenderLevelUpload, AtlasSizesAndOptionalPlanes) {
  SyntheticLevel level;
  level.with_shading = false;
  level.with_ceiling = false;
  level.with_atlas = false;
  Renderer renderer = offscreen();
  upload_level(renderer, level.terrain(), {});
  RendererGpu& gpu = *renderer.gpu;
  EXPECT_EQ(renderer.atlas_cells, 0u);
  // Without an atlas a texture of one texel takes its place, so the terrain group still has
  // something to bind; the cell count of 0 is what tells the two cases apart.
  EXPECT_EQ(gpu.terrain_atlas->desc.width, 1u);
  EXPECT_EQ(gpu.terrain_atlas->desc.height, 1u);
  const std::vector<std::uint8_t> shading = read_texels(renderer, gpu.tile_shading);
  // A level without a shading plane gets the value 32 on every tile.
  EXPECT_TRUE(std::all_of(shading.begin(), shading.end(), [](std::uint8_t v) { return v == 32; }));
  // A missing ceiling is handled differently from a missing atlas or shading plane: nothing stands
  // in for it, and its bind group is absent too.
  EXPECT_TRUE(gpu.ceiling_heights == nullptr);
  EXPECT_TRUE(gpu.terrain_ceiling_group == nullptr);
}

TEST(RenderLevelDeathTest, RaggedAtlasAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // One row of eight cells takes 8 * 32 * 32 = 8192 bytes, so 12288 is a row and a half. The
  // renderer is made inside the statement so that the child process has a device of its own.
  EXPECT_DEATH(
      {
        SyntheticLevel level;
        level.atlas.resize(12288);
        Renderer renderer = offscreen();
        upload_level(renderer, level.terrain(), {});
      },
      "ragged atlas");
}

TEST(RenderLevelUpload, TileChangesReuploadAndClearingDropsTheLevel) {
  SyntheticLevel level;
  Renderer renderer = offscreen();
  // A re-upload before any level was uploaded must return without creating textures.
  reupload_level_tiles(renderer, level.terrain(), {});  // no level yet: nothing
  EXPECT_TRUE(renderer.gpu->tile_types == nullptr);
  // Overwrites atlas cell 0 with palette index 3, which is below 12. Type 0 then counts as all
  // water; the fixture's own pattern has higher indices in that cell, and no sea would be
  // discarded by the mirror.
  for (std::size_t row = 0; row < 32; ++row) {
    std::fill_n(level.atlas.begin() + static_cast<std::ptrdiff_t>(row * 256), 32, std::uint8_t{3});  // water sea
  }
  upload_level(renderer, level.terrain(), {});
  RendererGpu& gpu = *renderer.gpu;
  EXPECT_EQ(renderer.mirror_discarded[200 * 256 + 200], 1);  // open flat sea: the mirror discards it
  // Pretends that the culled lists are up to date, so the check further down can see the re-upload
  // reset this.
  renderer.cull_current = true;

  // Fill the sea around (200, 200) with land and raise a tile.
  for (std::size_t y = 180; y < 220; ++y) {
    for (std::size_t x = 180; x < 220; ++x) level.type[y * 256 + x] = 4;
  }
  level.height[3] = 99;
  level.ceiling[5] = 1;
  reupload_level_tiles(renderer, level.terrain(), {});
  EXPECT_EQ(read_texels(renderer, gpu.tile_types), level.type);
  EXPECT_EQ(read_texels(renderer, gpu.tile_heights), level.height);
  EXPECT_EQ(read_texels(renderer, gpu.ceiling_heights), level.ceiling);
  std::vector<std::uint8_t> full(1024 * 1024, 255);
  bake_shore_field(level.type, full, 0, 0, 256, 256);
  // However much of the field the re-upload bakes, the texture must equal a full bake of the new
  // types.
  EXPECT_TRUE(read_texels(renderer, gpu.shore_field) == full);
  EXPECT_EQ(renderer.kept_types, level.type);
  // The mask has 32 by 32 blocks of 8 by 8 tiles. Tile (200, 200) lies in block (25, 25), index
  // 825, whose tiles 200 to 207 are all inside the new land. Block 0 is still open sea.
  EXPECT_EQ(renderer.water_mask[(200 / 8) * 32 + 200 / 8], 0);  // that block is all land now
  EXPECT_EQ(renderer.water_mask[0], 1);
  EXPECT_EQ(renderer.mirror_discarded[200 * 256 + 200], 0);  // the mirror draws that land again
  // Tile (240, 240) lies well outside the changed square, so its flag from the first upload must
  // still hold.
  EXPECT_EQ(renderer.mirror_discarded[240 * 256 + 240], 1);
  // The mirror's list is filtered by the flags that just changed, so lists from before the
  // re-upload must not be drawn again.
  EXPECT_FALSE(renderer.cull_current);

  // Gives the per-level state values that differ from its empty state, so that the checks after
  // clear_level show a real reset.
  renderer.billboards.resize(2);
  renderer.map_dots.resize(1);
  renderer.map_dot_blink = 9;
  renderer.guide_path = GuidePath{};
  renderer.book_screen = true;
  set_sky(renderer, level.sky, level.sky_palette);
  clear_level(renderer);
  EXPECT_TRUE(gpu.terrain_vertices == nullptr && gpu.terrain_indices == nullptr);
  EXPECT_EQ(renderer.terrain_index_count, 0u);
  EXPECT_TRUE(renderer.billboards.empty() && renderer.map_dots.empty());
  EXPECT_EQ(renderer.map_dot_blink, 0u);
  EXPECT_FALSE(renderer.guide_path.has_value());
  EXPECT_FALSE(renderer.book_screen);
  // The sky goes as a whole: the texture, its group and the copy in memory.
  EXPECT_TRUE(gpu.sky == nullptr && gpu.sky_group == nullptr && renderer.sky_image.empty());
  EXPECT_TRUE(gpu.map_group == nullptr && gpu.minimap_group == nullptr);
  EXPECT_EQ(renderer.water_waves, 0);
  EXPECT_TRUE(gpu.tile_types != nullptr && gpu.overhead_map != nullptr);  // kept until the next upload
}

}  // namespace

}  // namespace level_test
