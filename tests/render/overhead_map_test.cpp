// The overhead-map picture against a numpy + PIL model (map_oracle.py) and its edge cases; the
// marker dots; icon stamps and guide dots over the maps.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "level_fixture.hpp"
#include "render/level.hpp"
#include "render/overhead_map.hpp"
#include "render/renderer.hpp"
#include "render/renderer_gpu.hpp"
#include "render/settings.hpp"
#include "render_test_util.hpp"
#include "support/python_ref.hpp"

namespace overhead_map_test {

namespace {

using namespace ruv::render;
using test::SyntheticLevel;

// Writes one plane to a temporary file and returns its path. The stream closes when the function
// returns, so the bytes are on disk before Python opens the file. The caller owns the file and has
// to remove it.
std::string scratch(const std::vector<std::uint8_t>& bytes) {
  const std::string path = ruv::test::temp_path("ruv-map-plane");
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Formats a value for the JSON job. NaN gets its own spelling because Python's json module reads
// NaN but not the nan that printf gives. Nine significant digits are enough to bring a float back
// unchanged.
std::string number(double v) {
  if (std::isnan(v)) return "NaN";
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

// Reads one RGBA pixel from a picture that must be 256 pixels wide, stored row by row. For example
// (5, 3) starts at byte (3 * 256 + 5) * 4 = 3092. There is no bounds check, so x and y must stay
// below 256.
test::Rgba pixel(const std::vector<std::uint8_t>& image, std::size_t x, std::size_t y) {
  const std::size_t i = (y * 256 + x) * 4;
  return {image[i], image[i + 1], image[i + 2], image[i + 3]};
}

// Draws the same overlay over three kinds of level, saves each picture as a PNG and hands the
// picture's path and the input planes to the Python model. The script's exit code is the verdict,
// and its output is shown when they disagree.
TEST(RenderOverheadMap, PictureAgreesWithTheModel) {
  struct Case {
    const char* name;
    bool shading, angle, ceiling;
  };
  const Case cases[] = {{"cave level", true, true, true},
                        {"no shading plane", false, true, false},
                        {"angles without a ceiling", true, true, false}};
  MapOverlay overlay;
  // The areas cover a fractional radius, a centre west of the map, a corner with a radius below
  // one cell, and a NaN radius. The last disc lies inside the first, so the order of blending
  // shows in the result.
  overlay.areas = {{90.0f, 120.0f, 6.5f, 255, 0, 0},
                   {-1.5f, 3.2f, 4.0f, 0, 200, 40},
                   {250.0f, 250.0f, 0.2f, 10, 20, 250},
                   {128.0f, 10.0f, std::nanf(""), 200, 200, 200},
                   {91.0f, 121.0f, 3.0f, 40, 40, 40}};
  // The dots cover a plain square, an x below 0, an x above 255 on a square that also runs past
  // the last row, and a size of 0. Only the second has a halo.
  overlay.dots = {{30.0f, 40.0f, 9, 2, std::nullopt}, {-3.7f, 5.0f, 200, 3, 15}, {300.0f, 254.0f, 77, 4, std::nullopt},
                  {60.0f, 60.0f, 1, 0, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticLevel level;
    level.with_shading = c.shading;
    level.with_angle = c.angle;
    level.with_ceiling = c.ceiling;
    const std::vector<std::uint8_t> image = overhead_map_image(level.terrain(), overlay);
    std::string png = std::string("render_overhead_map_") + c.name + ".png";
    std::replace(png.begin(), png.end(), ' ', '_');
    // The model gets only the path of the picture, so there is nothing to compare if the write
    // fails and the test stops here.
    ASSERT_TRUE(test::write_png(png, {256, 256, image}));
    std::vector<std::string> files;
    std::string planes;
    // Saves a plane and adds its name and path to the JSON object being built. The separator
    // depends on planes being empty, so the first entry gets no comma.
    const auto plane = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
      files.push_back(scratch(bytes));
      planes += std::string(planes.empty() ? "" : ", ") + "\"" + name + "\": \"" + files.back() + "\"";
    };
    plane("type", level.type);
    plane("shade_lut", level.shade_lut);
    plane("palette", level.palette);
    plane("tile_colors", level.tile_colors);
    // A plane that the case switches off is left out of the job, so the model works from the same
    // set of planes as the renderer.
    if (c.shading) plane("shading", level.shading);
    if (c.angle) plane("angle", level.angle);
    if (c.ceiling) plane("ceiling", level.ceiling);
    std::string areas, dots;
    for (const OverlayArea& a : overlay.areas) {
      areas += std::string(areas.empty() ? "" : ", ") + "[" + number(a.x) + ", " + number(a.y) + ", " +
               number(a.radius) + ", " + std::to_string(a.red) + ", " + std::to_string(a.green) + ", " +
               std::to_string(a.blue) + "]";
    }
    for (const OverlayDot& d : overlay.dots) {
      // The halo is not passed on, so the second dot must come out in the picture as if it had
      // none.
      dots += std::string(dots.empty() ? "" : ", ") + "[" + number(d.x) + ", " + number(d.y) + ", " +
              std::to_string(d.color) + ", " + std::to_string(d.size) + "]";
    }
    // The PNG path is made absolute so that it does not depend on the directory in which the
    // script runs.
    const std::string job = "{\"planes\": {" + planes + "}, \"areas\": [" + areas + "], \"dots\": [" + dots +
                            "], \"png\": \"" + std::filesystem::absolute(png).string() + "\"}";
    const auto run = ruv::test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/map_oracle.py", {}, job);
    // This is an expectation and not an assertion, so the loop below still removes the scratch
    // files after a mismatch.
    EXPECT_EQ(run.exit_code, 0) << run.out;
    for (const auto& file : files) std::filesystem::remove(file);
  }
}

// The steps share one level and change it as they go: shading is switched off first, then the
// ceiling. Everything from the small area onward uses the level without both, so moving a step
// changes the expected colours.
TEST(RenderOverheadMap, EdgeCases) {
  SyntheticLevel level;
  const auto colour_of = [&](std::size_t index) {
    return test::Rgba{level.palette[index * 3], level.palette[index * 3 + 1], level.palette[index * 3 + 2], 255};
  };
  // Follows the lookups of a terrain cell: tile type to base colour index, then the row of the
  // shade table to a shaded index, then the palette. Each row of the table has 256 entries.
  const auto terrain_colour = [&](std::size_t tile, std::size_t row) {
    return colour_of(level.shade_lut[row * 256 + level.tile_colors[level.type[tile]]]);
  };
  // Shading past 63 reads row 63; without shading every tile reads row 32.
  const std::size_t steep = 53 * 256 + 71;  // shading (x + 3y) % 80 = 70, no cave bit
  // Column 71 of row 53 gives 71 + 159 = 230, and 230 % 80 = 70, which is past the last row used.
  // The two assertions stop the test if the fixture's formulas change and the cell no longer shows
  // this case.
  ASSERT_EQ(level.shading[steep], 70);
  ASSERT_EQ(level.angle[steep] & 8, 0);
  EXPECT_EQ(pixel(map_pixels(level.terrain(), {}, false, 1), 71, 53), terrain_colour(steep, 63));
  level.with_shading = false;
  EXPECT_EQ(pixel(map_pixels(level.terrain(), {}, false, 1), 71, 53), terrain_colour(steep, 32));
  // A cave cell is black only when the level has a ceiling.
  const std::size_t cave = 3 * 256 + 5;
  ASSERT_NE(level.angle[cave] & 8, 0);
  // Shading is already off here, so a cave cell turns to palette entry 0 without needing a shading
  // plane. Once the ceiling is gone too, the same cell falls back to the ordinary terrain colour
  // at row 32.
  EXPECT_EQ(pixel(map_pixels(level.terrain(), {}, false, 1), 5, 3), colour_of(0));
  level.with_ceiling = false;
  EXPECT_EQ(pixel(map_pixels(level.terrain(), {}, false, 1), 5, 3), terrain_colour(cave, 32));

  // An area of radius 0.2 draws as 0.5: the centre and its four neighbours at the rim weight.
  const std::vector<std::uint8_t> plain = map_pixels(level.terrain(), {}, false, 1);
  MapOverlay small;
  small.areas = {{100.0f, 50.0f, 0.2f, 255, 255, 255}};
  const std::vector<std::uint8_t> tinted = map_pixels(level.terrain(), small, false, 1);
  // Works out the expected blend, three quarters of the way to white, cut down to a whole number.
  // A channel of 100 gives 100 + 155 * 0.75 = 216.25, so 216. Alpha keeps its old value.
  const auto rim = [&](std::size_t x, std::size_t y) {
    const test::Rgba old = pixel(plain, x, y);
    test::Rgba want = old;
    for (std::size_t c = 0; c < 3; ++c) {
      want[c] = static_cast<std::uint8_t>(static_cast<float>(old[c]) + (255.0f - static_cast<float>(old[c])) * 0.75f);
    }
    return want;
  };
  for (const auto& [x, y] : {std::pair{100, 50}, {99, 50}, {101, 50}, {100, 49}, {100, 51}}) {
    EXPECT_EQ(pixel(tinted, x, y), rim(x, y)) << x << "," << y;
  }
  // The nearest cells outside the disc, two diagonal ones and one two columns away, must keep the
  // plain terrain colour.
  for (const auto& [x, y] : {std::pair{99, 49}, {101, 51}, {102, 50}}) {
    EXPECT_EQ(pixel(tinted, x, y), pixel(plain, x, y)) << x << "," << y;
  }
  // A NaN radius draws the smallest disc; a huge one ends, having darkened the whole map.
  small.areas = {{100.0f, 50.0f, std::nanf(""), 255, 255, 255}};
  EXPECT_EQ(map_pixels(level.terrain(), small, false, 1), tinted);
  small.areas = {{0.0f, 0.0f, 1e30f, 0, 0, 0}};
  const std::vector<std::uint8_t> dark = map_pixels(level.terrain(), small, false, 1);
  for (const auto& [x, y] : {std::pair{128, 128}, {0, 0}, {255, 3}}) {
    const test::Rgba before = pixel(plain, x, y), after = pixel(dark, x, y);
    // The area is black, so red must fall at each sampled cell. A channel that is already 0 cannot
    // fall, hence the second condition.
    EXPECT_TRUE(after[0] < before[0] || before[0] == 0) << x << "," << y;
    EXPECT_EQ(after[3], 255);
  }

  // Dots: saturated corners, wrapping squares, size 0, the alpha of the picture.
  MapOverlay dots;
  dots.dots = {{-3.7f, 10.0f, 40, 2, std::nullopt}, {300.0f, 20.0f, 41, 3, std::nullopt},
               {50.0f, 50.0f, 42, 0, std::nullopt}};
  // Both pictures come from the same level state as plain, so cells that no dot covers can be
  // compared with it directly.
  const std::vector<std::uint8_t> tool = overhead_map_image(level.terrain(), dots);
  const std::vector<std::uint8_t> texture = map_pixels(level.terrain(), dots, true, 1);
  test::Rgba first = colour_of(40);
  first[3] = 255;
  // An x of -3.7 is held at column 0, and size 2 then covers columns 0 and 1 and rows 10 and 11.
  // Column 2 stays terrain.
  EXPECT_EQ(pixel(tool, 0, 10), first);
  EXPECT_EQ(pixel(tool, 1, 11), first);
  EXPECT_EQ(pixel(tool, 2, 10), pixel(plain, 2, 10));
  // An x of 300 is held at column 255, and size 3 runs on past the edge to columns 0 and 1. Row 22
  // is the last of its three rows.
  for (const std::size_t x : {255u, 0u, 1u}) EXPECT_EQ(pixel(tool, x, 22), colour_of(41)) << x;
  EXPECT_EQ(pixel(tool, 2, 22), pixel(plain, 2, 22));
  EXPECT_EQ(pixel(tool, 50, 50), pixel(plain, 50, 50));
  test::Rgba hidden = colour_of(40);
  hidden[3] = 0;
  // In the texture form a painted dot keeps its palette colour but has alpha 0, while the same dot
  // in the picture is opaque.
  EXPECT_EQ(pixel(texture, 0, 10), hidden);
}

TEST(RenderOverheadMap, MarkerDots) {
  std::vector<std::uint8_t> palette(768, 0);
  const auto set = [&](std::size_t i, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    palette[i * 3] = r;
    palette[i * 3 + 1] = g;
    palette[i * 3 + 2] = b;
  };
  set(1, 255, 255, 255);  // white
  set(2, 0, 0, 140);      // dark blue
  set(3, 128, 10, 0);
  // The last field is a palette index that only chooses between a black and a white halo; its own
  // colour is not used for drawing. Without it the halo flag is 0.
  const std::vector<OverlayDot> dots = {{4.5f, 7.25f, 3, 2, 1}, {0, 0, 1, 5, 2}, {1, 2, 2, 1, std::nullopt}};
  const std::vector<MarkerDot> markers = build_marker_dots(dots, palette);
  ASSERT_EQ(markers.size(), 3u);
  EXPECT_EQ(markers[0].halo, 1u);
  EXPECT_EQ(markers[0].halo_color, (std::array<float, 3>{0, 0, 0}));  // white halo colour: black halo
  EXPECT_EQ(markers[1].halo_color, (std::array<float, 3>{1, 1, 1}));  // dark blue: white halo
  EXPECT_EQ(markers[2].halo, 0u);
  // Palette bytes become linear light by the sRGB curve. Entry 3 covers both of its branches: 128
  // takes the power part, while 10 / 255 = 0.039 lies on the straight part and is divided by
  // 12.92.
  EXPECT_NEAR(markers[0].color[0], 0.2158605f, 1e-6f);
  EXPECT_NEAR(markers[0].color[1], 10.0f / 255.0f / 12.92f, 1e-7f);
  EXPECT_EQ(markers[0].color[2], 0.0f);
  EXPECT_EQ(markers[1].color, (std::array<float, 3>{1, 1, 1}));
  // Marker dots keep the fraction of their position, unlike dots painted into the picture, which
  // fill whole cells.
  EXPECT_EQ(markers[0].x, 4.5f);
  EXPECT_EQ(markers[0].y, 7.25f);
  EXPECT_EQ(markers[1].size, 5.0f);
  EXPECT_EQ(markers[0].halo_alpha, 0.6f);
  EXPECT_EQ(markers[0].alpha, 1.0f);
}

// Dots are either painted into the map texture or listed as marker dots. A marker scale other than
// 1 or autocontrast selects the list, and the texture must change with it so that no dot shows
// twice or goes missing.
TEST(RenderOverheadMap, RefreshChoosesPictureOrMarkerDots) {
  SyntheticLevel level;
  auto made = new_offscreen(16, 16);
  ASSERT_TRUE(made.ok());
  Renderer renderer = std::move(made.value());
  MapOverlay overlay;
  overlay.dots = {{30.0f, 40.0f, 9, 2, std::nullopt}, {31.0f, 41.0f, 9, 1, 3}};
  refresh_map_image(renderer, level.terrain(), overlay);  // no level: the list only
  EXPECT_TRUE(renderer.marker_dots.empty());
  set_map_marker_scale(renderer, 1.5f);
  refresh_map_image(renderer, level.terrain(), overlay);
  EXPECT_EQ(renderer.marker_dots.size(), 2u);

  upload_level(renderer, level.terrain(), overlay);
  const auto read_map = [&] {
    // Dereferences the map texture, so it may run only after upload_level has created it.
    return read_back_texture(renderer, *renderer.gpu->overhead_map, 256, 256);
  };
  EXPECT_EQ(renderer.marker_dots.size(), 2u);
  EXPECT_EQ(read_map(), map_pixels(level.terrain(), overlay, false, 1));
  set_map_marker_scale(renderer, 1.0f);
  refresh_map_image(renderer, level.terrain(), overlay);
  EXPECT_TRUE(renderer.marker_dots.empty());
  EXPECT_EQ(read_map(), map_pixels(level.terrain(), overlay, true, 1));
  // Autocontrast alone moves the dots to the list, even with the scale back at 1.
  renderer.autocontrasting_markers = true;
  refresh_map_image(renderer, level.terrain(), overlay);
  EXPECT_EQ(renderer.marker_dots.size(), 2u);
  EXPECT_EQ(read_map(), map_pixels(level.terrain(), overlay, false, 1));
}

// ---- Stamps and guide dots ----

MapStamp stamp_at(float x, float z) {
  MapStamp stamp;
  stamp.x = x;
  stamp.z = z;
  // The icon covers two texels per pixel, 20 x 12 over 10 x 6, so a cut of n pixels must move the
  // uv by 2n. The anchor puts the middle of the icon on the projected point.
  stamp.size = {10, 6};
  stamp.uv_pos = {100, 200};
  stamp.uv_size = {20, 12};
  stamp.anchor = {0.5f, 0.5f};
  stamp.tint = {1, 0.5f, 0.25f, 1};
  stamp.halo_alpha = 0.4f;
  return stamp;
}

TEST(RenderOverheadMap, StampsAreProjectedAndClipped) {
  StampView view;
  view.centre = {200, 100};
  view.half_size = {50, 50};
  view.camera_x = 10;
  view.camera_z = 20;
  view.zoom = 100;  // 50 tiles from the centre to the edge
  std::vector<UiQuad> out;

  // Straight ahead east, heading 0: u = dx / 50.
  project_map_stamps(out, std::vector{stamp_at(35, 20)}, view);
  ASSERT_EQ(out.size(), 1u);
  // The stamp is 25 tiles east, so u = 0.5 and its centre is at x = 200 + 25 = 225. Half the icon,
  // 5 by 3 pixels, comes off to give the corner (220, 97).
  EXPECT_EQ(out[0].rect, (std::array<float, 4>{220, 97, 10, 6}));
  EXPECT_EQ(out[0].uv, (std::array<float, 4>{100, 200, 20, 12}));
  EXPECT_EQ(out[0].tint, (std::array<float, 4>{1, 0.5f, 0.25f, 1}));

  // Across the west edge of the rectangle (49 tiles west, found as the copy 207 - 256): the left
  // 4 pixels are cut, the uv in proportion.
  out.clear();
  project_map_stamps(out, std::vector{stamp_at(10 - 49.0f, 20)}, view);
  ASSERT_EQ(out.size(), 1u);
  // The centre falls at x = 151 and the icon would start at 146, but the rectangle starts at 150.
  // Four pixels go, so the uv starts at 100 + 8 and keeps 20 - 8 texels.
  EXPECT_EQ(out[0].rect, (std::array<float, 4>{150, 97, 6, 6}));
  EXPECT_FLOAT_EQ(out[0].uv[0], 108);
  EXPECT_FLOAT_EQ(out[0].uv[2], 12);

  // A halo: four silhouettes (negative uv width, grey tint), then the stamp.
  out.clear();
  MapStamp halo = stamp_at(35, 20);
  halo.flags = 1;
  halo.color = {0.9f, 0.9f, 0.9f};  // light: black silhouettes
  project_map_stamps(out, std::vector{halo}, view);
  ASSERT_EQ(out.size(), 5u);
  // The silhouettes are shifted by one pixel left, right, up and down. They come before the stamp
  // so that it covers their middle.
  const std::array<std::array<float, 2>, 4> offsets = {{{219, 97}, {221, 97}, {220, 96}, {220, 98}}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i].rect[0], offsets[i][0]);
    EXPECT_EQ(out[i].rect[1], offsets[i][1]);
    EXPECT_EQ(out[i].uv[2], -20.0f);
    EXPECT_EQ(out[i].tint, (std::array<float, 4>{0, 0, 0, 0.4f}));
  }
  EXPECT_EQ(out[4].uv[2], 20.0f);

  // Outside, and outside the round clip only.
  out.clear();
  project_map_stamps(out, std::vector{stamp_at(100, 20), stamp_at(55, 65)}, view);
  EXPECT_EQ(out.size(), 1u);  // (45, 45) tiles away is inside the square
  out.clear();
  view.round_clip = true;
  // The stamp is 45 tiles away on both axes, about 63.6 in a straight line, which is beyond the 50
  // of the round clip.
  project_map_stamps(out, std::vector{stamp_at(55, 65)}, view);
  EXPECT_TRUE(out.empty());

  // Past zoom 256 one stamp shows once per torus copy inside the rectangle.
  out.clear();
  view.round_clip = false;
  view.zoom = 400;
  // The stamp is 100 tiles away on both axes, with a copy at 100 - 256 = -156. At zoom 400 the
  // view reaches 200 tiles, so two by two copies fit. At zoom 200 it reaches 100 and only the one
  // on the corner is left.
  project_map_stamps(out, std::vector{stamp_at(110, 120)}, view);
  EXPECT_EQ(out.size(), 4u);
  view.zoom = 200;
  out.clear();
  project_map_stamps(out, std::vector{stamp_at(110, 120)}, view);
  EXPECT_EQ(out.size(), 1u);

  // Marker scale and a quarter turn: heading pi/2 puts a stamp east of the camera above the centre.
  out.clear();
  view.zoom = 100;
  view.heading = 1.5707964f;
  view.marker_scale = 2;
  project_map_stamps(out, std::vector{stamp_at(35, 20)}, view);
  ASSERT_EQ(out.size(), 1u);
  // The scale doubles the icon to 20 x 12. The centre is 25 pixels above the middle at (200, 75),
  // so the corner is (190, 69).
  EXPECT_NEAR(out[0].rect[0], 200 - 10, 1e-3);
  EXPECT_NEAR(out[0].rect[1], 100 - 25 - 6, 1e-3);
  EXPECT_EQ(out[0].rect[2], 20.0f);
}

TEST(RenderOverheadMap, GuideDots) {
  std::vector<UiQuad> out;
  GuideDots context;
  context.origin_x = 100;
  context.origin_y = 50;
  context.cos_term = 1;
  context.sin_term = 0;
  context.dot_size = 4;
  context.out = &out;
  context.color = {1, 1, 0, 1};
  struct Case {
    const char* name;
    std::array<float, 2> a, b;
    float dot;
    std::size_t dots;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The counts follow from dividing the length by the dot size, rounding up to at least one step,
  // and adding the dot at the start: 12 / 4 gives 3 steps and 4 dots, 13 / 4 gives 4 steps and 5
  // dots. Lengths that are not finite, a zero dot size and an excessive count give nothing.
  const Case cases[] = {
      {"shorter than a dot", {0, 0}, {1, 1}, 4, 2},
      {"a point", {3, 3}, {3, 3}, 4, 2},
      {"twelve pixels", {0, 0}, {12, 0}, 4, 4},
      {"thirteen pixels", {0, 0}, {13, 0}, 4, 5},
      {"NaN end", {0, 0}, {nan, 0}, 4, 0},
      {"infinite end", {0, 0}, {inf, 0}, 4, 0},
      {"zero dot size", {0, 0}, {10, 0}, 0, 0},
      {"too many dots", {0, 0}, {1e9f, 0}, 1, 0},
  };
  for (const Case& c : cases) {
    // dot_guide_segment appends through the pointer in the context, so the shared vector has to be
    // emptied before each case.
    out.clear();
    context.dot_size = c.dot;
    dot_guide_segment(context, c.a, c.b);
    EXPECT_EQ(out.size(), c.dots) << c.name;
  }
  out.clear();
  context.dot_size = 4;
  dot_guide_segment(context, {0, 0}, {12, -8});  // mapped y = 50 - y
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out.front().rect, (std::array<float, 4>{100, 50, 4, 4}));
  EXPECT_EQ(out.back().rect, (std::array<float, 4>{112, 58, 4, 4}));
  // The length is about 14.4, which makes 4 steps of 3 pixels in x. The third dot is therefore at
  // 100 + 6, and the rectangle's corner, not its centre, lies on the line.
  EXPECT_EQ(out[2].rect[0], 106);
  EXPECT_EQ(out[2].uv, (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(out[2].tint, (std::array<float, 4>{1, 1, 0, 1}));
}

}  // namespace

}  // namespace overhead_map_test
