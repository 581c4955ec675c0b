// One frame: its geometry and decisions (band, cull radius, the mirror), and whole frames drawn
// offscreen and read back.
#include "render/frame.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "render/camera.hpp"
#include "render/grade.hpp"
#include "render/instance_streams.hpp"
#include "render/overlays.hpp"
#include "render/renderer.hpp"
#include "render/renderer_gpu.hpp"
#include "render/level.hpp"
#include "render/settings.hpp"
#include "buffer_readback.hpp"
#include "frame_scene.hpp"
#include "render_test_util.hpp"
#include "support/python_ref.hpp"

namespace ruv::render::frame_test {
namespace {

// Stands for an unbounded reach in the mirror cases and for a bad coordinate in the camera tile
// cases.
constexpr float inf = std::numeric_limits<float>::infinity();

// The band starts at 1.5 times the fog distance, at most 95, and is a third of that distance wide,
// at least 6. For 12 that gives 18 and, as 12 / 3 is below 6, an end of 24; for 60 it gives 90 and
// 110. Fog that is off and the huge value both end at 125, so the width stops at 30.
TEST(RenderFrame, BandAndCullRadius) {
  struct Case {
    float fog;
    float start, end, radius;
  };
  const std::vector<Case> cases = {
      {12, 18, 24, 25},                                         // band width at least 6
      {20, 30, 30 + 20.0f / 3, 31 + 20.0f / 3},                 // width D / 3
      {0, 95, 125, 126},                                        // fog off
      {-5, 95, 125, 126},                                       // fog off
      {std::numeric_limits<float>::quiet_NaN(), 95, 125, 126},  // not a number: off
      {60, 90, 110, 111},                                       //
      {80, 95, 95 + 80.0f / 3, 96 + 80.0f / 3},                 // start capped at 95
      {4294967295.0f, 95, 125, 126},                            // any host value stays finite
  };
  for (const Case& c : cases) {
    const MeltBand band = melt_band(c.fog);
    EXPECT_FLOAT_EQ(band.start, c.start) << c.fog;
    EXPECT_FLOAT_EQ(band.end, c.end) << c.fog;
    // Takes the fog distance, not the band, and must land one tile past the band's end in each
    // row.
    EXPECT_FLOAT_EQ(horizon_cull_radius(c.fog), c.radius) << c.fog;
  }
}

TEST(RenderFrame, GeometryAndCameraTile) {
  // 720 / 480 is 1.5 and 1280 / 640 is 2; the smaller ratio is the scale. The view is then 256 *
  // 1.5 = 384 wide and ends at the right edge, so it begins at 1280 - 384 = 896.
  const FrameGeometry g = frame_geometry({1280, 720}, false);
  EXPECT_FLOAT_EQ(g.ui_scale, 1.5f);
  EXPECT_FLOAT_EQ(g.view_x, 896);
  EXPECT_FLOAT_EQ(g.view_width, 384);
  EXPECT_FLOAT_EQ(g.view_height, 720 - 288 * 1.5f);
  // With the flag set only 80 units are taken off the height: 720 - 80 * 1.5 = 600.
  EXPECT_FLOAT_EQ(frame_geometry({1280, 720}, true).view_height, 600);
  // Here the height sets the scale, 200 / 480, and 200 - 288 * 5 / 12 leaves 80.
  EXPECT_FLOAT_EQ(frame_geometry({640, 200}, false).view_height, 80);  // scale 5 / 12
  struct Tile {
    float x, z;
    std::array<std::int32_t, 2> tile;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Coordinates are rounded down, not towards zero, and then wrapped to 256 tiles: -0.5 becomes -1
  // and so 255, and -513.2 becomes -514, which is 254 after adding 768. Values that are not finite
  // must give tile 0 instead of an undefined conversion to an integer.
  for (const Tile t :
       {Tile{3.7f, 255.9f, {3, 255}}, {-0.5f, 256.0f, {255, 0}}, {-513.2f, 1e9f, {254, 0}}, {nan, inf, {0, 0}}}) {
    EXPECT_EQ(camera_tile(Camera{t.x, 0, t.z, 0, 0, 0, 1}), t.tile) << t.x << " " << t.z;
  }
}

TEST(RenderFrame, MirrorReach) {
  // Half of the camera's vertical field of view, which is 1 radian in every case here; the
  // sideways tangent follows from a 16:9 picture.
  const float tan_v = std::tan(0.5f);
  const float tan_h = tan_v * 16 / 9;
  struct Case {
    const char* name;
    float y, pitch, fog;
    float reach;  // inf: unbounded; negative: compute from the lowest corner
  };
  // The sea lies at height 0.9. With pitch 0 the upper corners look above the horizon and never
  // meet it, so only fog can bound the reach. With pitch -1.2 even the upper edge points 0.7
  // radians down, and the farthest corner meets the sea about 8.9 tiles away, so a fog distance of
  // 2 wins.
  const std::vector<Case> cases = {
      {"at sea level: the fog", 0.9f, -0.3f, 20, 20},       {"below: fog off is unbounded", 0.5f, -0.3f, 0, inf},
      {"a corner above the horizon", 5, 0, 0, inf},         {"a corner above the horizon, fog on", 5, 0, 30, 30},
      {"all corners descend, fog off", 5.9f, -1.2f, 0, -1}, {"all corners descend, fog nearer", 5.9f, -1.2f, 2, 2},
  };
  for (const Case& c : cases) {
    const Camera camera{0, c.y, 0, 0, c.pitch, 0, 1};
    const CameraAxes axes = camera_axes(camera);
    const float reach = mirror_reach(camera, axes, c.fog, tan_h, tan_v);
    // Infinity passes this test as well and is compared exactly, since these results are the fog
    // distance itself or infinity; only the -1 row goes on to the computed distance.
    if (c.reach >= 0) {
      EXPECT_EQ(reach, c.reach) << c.name;
      continue;
    }
    // The upper corners meet the sea farthest: forward + tanV up, sideways tanH.
    float farthest = 0;
    // Tries all four corners, so the expected value does not rest on knowing which one is
    // farthest.
    for (float sh : {-1.0f, 1.0f}) {
      for (float sv : {-1.0f, 1.0f}) {
        std::array<double, 3> ray;
        for (int i = 0; i < 3; ++i) ray[i] = axes.forward[i] + sh * tan_h * axes.right[i] + sv * tan_v * axes.up[i];
        // The camera is 5.9 - 0.9 = 5 above the sea, so stretching the ray by 5 over its drop
        // brings it to the surface. Dividing is sound because every corner descends in this case.
        farthest = std::max(farthest, float(std::hypot(ray[0], ray[2]) * 5.0 / -ray[1]));
      }
    }
    EXPECT_NEAR(reach, farthest, farthest * 1e-5) << c.name;
  }
}

TEST(RenderFrame, WaterWithinReach) {
  // A grid of 32 by 32 blocks, indexed by z row and then x column, each block covering 8 by 8
  // tiles of the 256 by 256 level.
  std::array<std::uint8_t, 1024> mask{};
  mask[10 * 32 + 20] = 1;  // block of tiles x 160..168, z 80..88
  struct Case {
    const char* name;
    float x, z, reach;
    bool found;
  };
  // The distance is measured to the block's nearest edge and may be up to reach * 1.05 + 2, the
  // limit included. At x 170 the edge at 168 is exactly 2 away; at x 180 it is 12 away and the
  // limit is 12.5. The seam row shifts the camera by a whole level each way and must still find
  // the block.
  const std::vector<Case> cases = {
      {"inside the block", 164, 84, 0, true},
      {"2 tiles from its edge", 170, 84, 0, true},
      {"just beyond", 170.1f, 84, 0, false},
      {"reach times 1.05 plus 2", 180, 84, 10, true},
      {"across the seam", 164 - 256, 84 + 256, 0, true},
      {"far", 30, 200, 50, false},
  };
  for (const Case& c : cases) EXPECT_EQ(water_within(mask, c.x, c.z, c.reach), c.found) << c.name;
  std::array<std::uint8_t, 1024> dry{};
  // Without any water the answer stays false even for a reach far beyond the level.
  EXPECT_FALSE(water_within(dry, 0, 0, 1e30f));
}

TEST(RenderFrame, SkyColourAndGreyscale) {
  const std::array<float, 3> plain = linear_sky_colour({1, 0.5f, 0}, 0);
  EXPECT_FLOAT_EQ(plain[0], 1);
  EXPECT_NEAR(plain[1], 0.21404114f, 1e-6);
  EXPECT_EQ(plain[2], 0);
  // Full greyscale turns (1, 0.5, 0) into 0.5 before the step from sRGB to linear, which gives
  // 0.214. Averaging the linear values instead would give about 0.405.
  const std::array<float, 3> grey = linear_sky_colour({1, 0.5f, 0}, 1);
  EXPECT_NEAR(grey[0], 0.21404114f, 1e-6);
  EXPECT_NEAR(grey[2], 0.21404114f, 1e-6);
}

// ---- Whole frames ----

Renderer offscreen(std::uint32_t w, std::uint32_t h) {
  // The error text is recorded with ADD_FAILURE because ASSERT macros work only in functions that
  // return void.
  auto made = new_offscreen(w, h);
  if (!made) ADD_FAILURE() << made.error().message;
  return std::move(made.value());
}

test::Image image_of(const CapturedImage& c) { return {c.width, c.height, c.pixels}; }

// Allows one step of 255 in each channel, for rounding between linear and sRGB bytes.
void expect_near(test::Rgba got, test::Rgba want, const std::string& where) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1) << where << " channel " << i;
}

constexpr test::Rgba sky_bytes = {107, 140, 191, 255};  // the default sky (0.42, 0.55, 0.75)

TEST(RenderFrame, EmptyWorldShowsTheSkyAndUiQuadsHitExactPixels) {
  Renderer renderer = offscreen(64, 48);
  const Camera camera{10, 2, 10, 0, 0, 0, 1};
  // An offscreen frame is expected to return without a value; the picture is fetched by
  // read_offscreen.
  EXPECT_FALSE(render_frame(renderer, camera).has_value());
  const CapturedImage empty = read_offscreen(renderer);
  // Checked with ASSERT because the pixel lookups below rely on the full 64 by 48 picture.
  ASSERT_EQ(empty.pixels.size(), 64u * 48 * 4);
  test::write_png("frame_empty_world.png", image_of(empty));
  for (std::uint32_t y = 0; y < 48; y += 7) {
    for (std::uint32_t x = 0; x < 64; x += 9) expect_near(image_of(empty).at(x, y), sky_bytes, "empty");
  }

  // A single white texel leaves the quad's tint as the only source of its colour.
  const std::vector<std::uint8_t> white(4, 255);
  set_ui_atlas(renderer, 1, 1, white);
  UiQuad quad;
  // Given in target pixels: it covers x 10 to 14 and y 8 to 11, although the UI scale of a 64 by
  // 48 target is only 0.1.
  quad.rect = {10, 8, 5, 4};
  quad.tint = {1, 0, 0, 1};
  set_ui_quads(renderer, {quad});
  render_frame(renderer, camera);
  const test::Image ui = image_of(read_offscreen(renderer));
  test::write_png("frame_ui_quad.png", ui);
  // Scans the quad with a border of two pixels on each side, so a quad that is shifted or one
  // pixel too large fails as well as one that is too small.
  for (std::uint32_t y = 6; y < 14; ++y) {
    for (std::uint32_t x = 8; x < 17; ++x) {
      const bool inside = x >= 10 && x < 15 && y >= 8 && y < 12;
      expect_near(ui.at(x, y), inside ? test::Rgba{255, 0, 0, 255} : sky_bytes,
                  std::to_string(x) + "," + std::to_string(y));
    }
  }
}

TEST(RenderFrame, CaptureEqualsTheShownFrame) {
  Renderer renderer = offscreen(100, 2);
  const Camera camera{10, 2, 10, 0.3f, 0, 0, 1};
  render_frame(renderer, camera);
  const CapturedImage shown = read_offscreen(renderer);
  const CapturedImage captured = capture_frame(renderer, camera);
  EXPECT_EQ(captured.width, 100u);
  EXPECT_EQ(captured.height, 2u);
  // 100 * 2 * 4 bytes: the rows are packed without padding.
  EXPECT_EQ(captured.pixels.size(), 800u);
  EXPECT_EQ(captured.pixels, shown.pixels);
  // Kept from the first capture, to be compared with the target in use after the second one.
  const gpu::TextureRef target = renderer.gpu->capture;
  ASSERT_TRUE(target != nullptr);
  EXPECT_EQ(target->desc.label, "capture color");
  capture_frame(renderer, camera);
  EXPECT_TRUE(renderer.gpu->capture == target) << "same size: the target is reused";
}

TEST(RenderFrame, BookScreenFillsTheWorldView) {
  Renderer renderer = offscreen(640, 480);  // scale 1: world view x 384..640, 0..192 high
  renderer.book_screen = true;
  render_frame(renderer, Camera{10, 2, 10, 0, 0, 0, 1});
  const test::Image book = image_of(read_offscreen(renderer));
  test::write_png("frame_book_screen.png", book);
  // The three probes lie inside the world view, to its left and below it.
  expect_near(book.at(500, 100), sky_bytes, "world view");
  expect_near(book.at(100, 100), {0, 0, 0, 255}, "no map image: the black clear");
  expect_near(book.at(500, 300), {0, 0, 0, 255}, "below the world view");
}

constexpr test::Rgba panel_bytes = {89, 231, 124, 255};  // the linear tint (0.1, 0.8, 0.2) in sRGB

using test::flight_camera;
using test::load_flight_level;
using test::open_sea_level;

TEST(RenderFrame, WholeFramesOfASyntheticLevel) {
  const test::SyntheticLevel level = open_sea_level();
  Renderer renderer = offscreen(1280, 720);
  // The later parts of this test change settings on this same renderer, so each frame builds on
  // the ones before it.
  load_flight_level(renderer, level);
  RendererGpu& gpu = *renderer.gpu;

  render_frame(renderer, flight_camera);
  const test::Image flight = image_of(read_offscreen(renderer));
  test::write_png("frame_flight_mirror.png", flight);
  // ASSERT rather than EXPECT, since the sizes of the mirror's textures are read next.
  ASSERT_TRUE(gpu.reflection != nullptr) << "water in reach: the mirror is drawn";
  EXPECT_EQ(gpu.mirror_size, (Extent{1280, 720}));
  // The blurred mirror is half the scene in each direction.
  EXPECT_EQ(gpu.mirror_blurred->desc.width, 640u);
  EXPECT_EQ(gpu.mirror_blurred->desc.height, 360u);
  EXPECT_TRUE(gpu.billboard_instances && gpu.fire_instances && gpu.bolt_instances && gpu.bar_instances);
  // The camera at (160.5, 120.5) falls in cell (160, 120), for which the cull ranges are now
  // valid.
  EXPECT_TRUE(renderer.cull_current);
  EXPECT_EQ(renderer.cull_cell_x, 160);
  EXPECT_EQ(renderer.cull_cell_z, 120);
  // The panel covers x 400 to 599 and y 600 to 639, so this probe lies well inside it.
  expect_near(flight.at(450, 620), panel_bytes, "the UI panel");
  // Seen from above, no terrain shows its back: nothing in the world view is the unlit black of
  // a surface seen from behind.
  std::size_t black = 0;
  // Every fourth pixel in each direction is enough to notice a patch of black; the first 200 rows
  // and columns are left out.
  for (std::uint32_t y = 200; y < 720; y += 4) {
    for (std::uint32_t x = 200; x < 1280; x += 4) {
      const test::Rgba p = flight.at(x, y);
      if (p[0] < 8 && p[1] < 8 && p[2] < 8) ++black;
    }
  }
  EXPECT_EQ(black, 0u);

  // Nothing else changes between the two frames, so a difference between them must come from the
  // mirror.
  renderer.reflections = false;
  render_frame(renderer, flight_camera);
  const test::Image plain = image_of(read_offscreen(renderer));
  test::write_png("frame_flight_no_mirror.png", plain);
  expect_near(plain.at(450, 620), panel_bytes, "the UI panel");
  EXPECT_NE(plain.pixels, flight.pixels) << "the sea no longer shows the mirror image";

  // Reflections remain off from here on.
  renderer.book_screen = true;
  render_frame(renderer, flight_camera);
  const test::Image book = image_of(read_offscreen(renderer));
  test::write_png("frame_book_screen_level.png", book);
  EXPECT_NE(book.at(200, 200), flight.at(200, 200)) << "the map fills the left";
  expect_near(book.at(450, 620), panel_bytes, "the UI panel over the book map");
  // The capture must match the shown frame on the book screen too, not just in flight.
  EXPECT_EQ(capture_frame(renderer, flight_camera).pixels, read_offscreen(renderer).pixels);
}

// Frames draw with pipelines specialised to their settings, the sky behind the terrain and
// the mirror without the flat sea it discards; the table's pipelines, which read every setting
// from the uniforms, drawn in the table's order, must give the same picture.
TEST(RenderFrame, SpecialisedPipelinesDrawTheTablePicture) {
  // The cases hold pointers to these levels, so the levels must outlive the loop.
  const test::SyntheticLevel level = open_sea_level();
  const test::SyntheticLevel water_sea = test::populated_level();
  const test::SyntheticLevel cave;
  struct Case {
    const char* name;
    const test::SyntheticLevel* level;
    bool smooth_shading, smooth_textures, reflections, book;
    float greyscale, ripple;
  };
  // Between them the rows switch each setting on and off at least once, and the last one adds a
  // ceiling.
  const std::vector<Case> cases = {
      {"flight with the mirror", &level, false, false, true, false, 0, 0},
      {"the mirror over an all-water sea", &water_sea, false, false, true, false, 0, 0},
      {"no mirror, smooth shading", &level, true, false, false, false, 0, 0},
      {"smooth textures, greyscale", &level, false, true, true, false, 0.5f, 0},
      {"book screen with the ripple", &level, false, false, true, true, 0, 1},
      {"cave: ground and ceiling", &cave, true, true, true, false, 0, 0},
  };
  // One renderer serves all the cases, so the loop sets every varied setting again each time; one
  // left out would carry over from the row before.
  Renderer renderer = offscreen(320, 180);
  for (const Case& c : cases) {
    load_flight_level(renderer, *c.level);
    renderer.smooth_shading = c.smooth_shading;
    renderer.smooth_textures = c.smooth_textures;
    renderer.reflections = c.reflections;
    renderer.book_screen = c.book;
    set_greyscale(renderer, c.greyscale);
    set_sight_ripple(renderer, c.ripple, 2.5f);
    set_lights(renderer, std::vector<PointLight>{{152, 1, 121, 1}});
    // The two frames of a case differ in this switch alone, with the same level, lights and
    // camera.
    renderer.gpu->specialise = true;
    render_frame(renderer, flight_camera);
    const CapturedImage specialised = read_offscreen(renderer);
    // Must be checked before the second frame, which may fill the ranges anew. Only this level has
    // an atlas cell that counts as water for the flat sea, so only here must the mirror draw fewer
    // indices.
    if (c.level == &water_sea) {
      // Adds up the indices of the nine ranges.
      const auto indices = [](const std::array<IndexRange, 9>& ranges) {
        std::uint32_t n = 0;
        for (const IndexRange& r : ranges) n += r.count;
        return n;
      };
      EXPECT_LT(indices(renderer.mirror_cull_ranges), indices(renderer.cull_ranges)) << "the flat sea is left out";
    }
    renderer.gpu->specialise = false;
    render_frame(renderer, flight_camera);
    const CapturedImage table = read_offscreen(renderer);
    std::size_t differing = 0;
    // Counts channel bytes that differ, with no tolerance: the pictures must be identical.
    for (std::size_t i = 0; i < table.pixels.size(); ++i) differing += specialised.pixels[i] != table.pixels[i];
    EXPECT_EQ(differing, 0u) << c.name;
  }
}

Globals globals_in(const Renderer& renderer, const gpu::BufferRef& buffer) {
  // Reads back what the GPU buffer holds, so a frame must have been drawn first to fill it.
  return test::read_buffer<Globals>(renderer.gpu->device, *buffer, 1).front();
}

// The copy with its pass arm and mirror switch set to the main copy's, compared byte for byte.
bool same_but_arm(Globals copy, const Globals& main) {
  // Works on its own copy, so the caller's values stay as read. Element 3 of atlas is the arm: 0
  // for the main pass, 1 for the ceiling and 2 for the mirror.
  copy.atlas[3] = main.atlas[3];
  copy.viewport[2] = main.viewport[2];
  // Compares bytes, not numbers, so any other field that differs even in one bit is noticed.
  return std::memcmp(&copy, &main, sizeof(Globals)) == 0;
}

TEST(RenderFrame, TheMirrorCopyOfTheGlobals) {
  const test::SyntheticLevel level = open_sea_level();
  Renderer renderer = offscreen(320, 180);
  load_flight_level(renderer, level);
  // Gives the frame a light, so that the copies are compared with light data set as well.
  set_lights(renderer, std::vector<PointLight>{{150, 2, 120, 1}});
  render_frame(renderer, flight_camera);
  const Globals main = globals_in(renderer, renderer.gpu->uniforms.globals);
  const Globals mirror = globals_in(renderer, renderer.gpu->uniforms.mirror_globals);
  EXPECT_EQ(main.atlas[3], 0u);
  EXPECT_EQ(main.viewport[2], 1.0f) << "the mirror is allowed";
  EXPECT_EQ(main.viewport[3], 1.0f);
  EXPECT_EQ(main.camera[3], 20.0f);
  EXPECT_EQ(mirror.atlas[3], 2u);
  // The mirror's own copy has the switch off while the main copy has it on; same_but_arm levels
  // out this difference and the arm, and nothing else.
  EXPECT_EQ(mirror.viewport[2], 0.0f);
  EXPECT_TRUE(same_but_arm(mirror, main));
}

TEST(RenderFrame, ACaveLevelNeverDrawsTheMirror) {
  const test::SyntheticLevel cave;  // with its ceiling
  Renderer renderer = offscreen(320, 240);
  upload_level(renderer, cave.terrain(), {});
  render_frame(renderer, flight_camera);
  test::write_png("frame_cave.png", image_of(read_offscreen(renderer)));
  EXPECT_FALSE(mirror_allowed(renderer));
  // The renderer is new, so a null target shows that no mirror was made for this frame.
  EXPECT_TRUE(renderer.gpu->reflection == nullptr);
  const Globals main = globals_in(renderer, renderer.gpu->uniforms.globals);
  const Globals ceiling = globals_in(renderer, renderer.gpu->uniforms.ceiling_globals);
  EXPECT_EQ(main.viewport[2], 0.0f);
  EXPECT_EQ(ceiling.atlas[3], 1u);
  EXPECT_EQ(ceiling.viewport[2], 0.0f);
  // The mirror switch is already 0 in both copies, as checked above, which leaves the arm as the
  // one field that same_but_arm has to even out.
  EXPECT_TRUE(same_but_arm(ceiling, main)) << "the ceiling copy differs only in its arm";
}

// One frame's calls from the GPU layer's log, with what frame_passes.py needs to rebuild its
// passes from the encoding table.
nlohmann::json logged_frame(Renderer& renderer, const std::string& name, bool mirror) {
  RendererGpu& gpu = *renderer.gpu;
  const Extent size = scene_size(renderer);
  const FrameGeometry frame = frame_geometry(size, renderer.tall_panel);
  // The counts the frame will find (the uploads are repeated by the frame itself).
  const StreamCounts streams = upload_world_instances(renderer, flight_camera);
  // Both uploads happen before the log is attached, so the log holds only the calls of the frame
  // itself.
  const OverlayCounts overlay = upload_overlays(renderer, flight_camera, frame);
  auto log = std::make_shared<gpu::CallLog>();
  gpu::set_call_log(gpu.device, log);
  render_frame(renderer, flight_camera);
  // Detaches the log, so that later frames on this renderer add nothing to it.
  gpu::set_call_log(gpu.device, nullptr);
  // These stay null when the terrain is drawn whole, which sets that case apart from an empty list
  // of ranges. They are filled after the frame, since the frame decides the ranges it draws with.
  nlohmann::json cull = nullptr, mirror_cull = nullptr;
  if (renderer.horizon_cull && renderer.cull_current) {
    cull = nlohmann::json::array();
    mirror_cull = nlohmann::json::array();
    for (const IndexRange& r : renderer.cull_ranges) cull.push_back({r.start, r.count});
    for (const IndexRange& r : renderer.mirror_cull_ranges) mirror_cull.push_back({r.start, r.count});
  }
  // The state is read after the frame too, when targets such as the marker layer exist if the
  // frame needed them. The mirror flag comes from the caller instead, as the expected outcome.
  return {{"name", name},
          {"log", *log},
          {"book", renderer.book_screen},
          {"mirror", mirror},
          {"marker_layer", gpu.marker_layer != nullptr},
          {"extent_fog", renderer.map_extent_fog},
          {"sky", gpu.sky_group != nullptr},
          {"table_pipelines", !gpu.specialise},
          {"terrain", gpu.terrain_group && gpu.terrain_vertices && gpu.terrain_indices},
          {"ceiling", gpu.terrain_ceiling_group != nullptr},
          {"minimap", gpu.minimap_group != nullptr},
          {"map", gpu.map_group != nullptr},
          {"counts",
           {{"ui", overlay.ui},
            {"markers", overlay.markers},
            {"opaque", streams.opaque},
            {"billboards", streams.billboards},
            {"fire", streams.fire},
            {"bolts", streams.bolts},
            {"bars", streams.bars}}},
          {"cull", cull},
          {"mirror_cull", mirror_cull},
          {"terrain_indices", renderer.terrain_index_count},
          {"world_view", {std::uint32_t(frame.view_x), std::uint32_t(frame.view_width), std::uint32_t(frame.view_height)}},
          {"size", {size.width, size.height}},
          {"output", "offscreen color"},
          {"depth", "depth"}};
}

TEST(RenderFrame, PassesFollowTheEncodingTable) {
  const test::SyntheticLevel level = open_sea_level();
  Renderer renderer = offscreen(1280, 720);
  load_flight_level(renderer, level);
  nlohmann::json frames = nlohmann::json::array();
  // The settings below add up from frame to frame: reflections stay off after the first frame,
  // culling stays off from the third, and the extent fog stays on from the fourth.
  frames.push_back(logged_frame(renderer, "flight with the mirror", true));
  renderer.reflections = false;
  frames.push_back(logged_frame(renderer, "flight without the mirror", false));
  renderer.horizon_cull = false;
  renderer.book_screen = true;
  frames.push_back(logged_frame(renderer, "book screen, whole terrain copies", false));
  renderer.map_extent_fog = true;
  frames.push_back(logged_frame(renderer, "book screen with the extent fog", false));
  // Empties every source of overlay quads, the guide path included, so the next two frames have
  // none to draw.
  set_ui_quads(renderer, {});
  set_map_dots(renderer, {}, 0);
  set_map_stamps(renderer, {});
  renderer.guide_path.reset();
  frames.push_back(logged_frame(renderer, "book screen, no quads", false));
  renderer.book_screen = false;
  frames.push_back(logged_frame(renderer, "flight, no quads", false));
  // A renderer without a level covers the case where the terrain, sky and map groups are absent.
  Renderer empty = offscreen(64, 48);
  frames.push_back(logged_frame(empty, "no level", false));
  // The table's pipelines draw the sky first, in the mirror and in the scene.
  Renderer table = offscreen(640, 360);
  load_flight_level(table, level);
  table.gpu->specialise = false;
  frames.push_back(logged_frame(table, "the table's pipelines with the mirror", true));
  // A cave level draws its ceiling with the ground's buffers and copies, after the ground.
  const test::SyntheticLevel cave;
  Renderer caves = offscreen(640, 360);
  load_flight_level(caves, cave);
  frames.push_back(logged_frame(caves, "cave: ground then ceiling", false));
  caves.horizon_cull = false;
  caves.gpu->specialise = false;
  frames.push_back(logged_frame(caves, "cave with the table's pipelines, whole copies", false));

  const std::string input = nlohmann::json{{"frames", frames}}.dump(1);
  // Leaves a copy in the working directory, so a failing run can be looked into or repeated by
  // hand. The temporary stream closes at the end of the statement.
  std::ofstream("frame_passes.json") << input;
  const auto run = ruv::test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/frame_passes.py", {}, input);
  EXPECT_EQ(run.exit_code, 0) << run.out;
  // The output must match exactly, so a script that ends early with exit code 0 but prints nothing
  // fails.
  EXPECT_EQ(run.out, "ok\n");
}

TEST(RenderFrame, ACaptureRunDecodesWithFfmpeg) {
  const test::SyntheticLevel level = open_sea_level();
  Renderer renderer = offscreen(320, 180);
  load_flight_level(renderer, level);
  const std::filesystem::path folder = std::filesystem::absolute("capture_run");
  // Clears the results of an earlier run, whose pictures could otherwise be mixed with the new
  // ones.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::ofstream raw(folder / "frames.rgba", std::ios::binary);
  constexpr int frames = 4;
  for (int i = 0; i < frames; ++i) {
    Camera camera = flight_camera;
    // Yaw goes through 0, 0.2, 0.4 and 0.6 beyond the start, so the pictures differ and a wrong
    // order can be noticed.
    camera.yaw += 0.2f * static_cast<float>(i);
    renderer.anim_clock = static_cast<float>(i);
    const CapturedImage shot = capture_frame(renderer, camera);
    // Six digits, the extension and the closing zero take 11 of the 16 bytes.
    char name[16];
    std::snprintf(name, sizeof name, "%06d.png", i);
    ASSERT_TRUE(test::write_png((folder / name).string(), image_of(shot)));
    // Appends the same pixels without any header, 320 * 180 * 4 = 230400 bytes a frame, so frame i
    // starts at i * 230400.
    raw.write(reinterpret_cast<const char*>(shot.pixels.data()), static_cast<std::streamsize>(shot.pixels.size()));
  }
  // Closed by hand so that all the bytes are on disk before the script reads them; the stream
  // itself lives until the test ends.
  raw.close();
  const auto run = ruv::test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/capture_ffmpeg.py",
                                         {folder.string(), "320", "180", std::to_string(frames)}, "");
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out, "ok\n");
}

// A scratch file under the system's temporary directory, removed with the object.
struct ScratchFile {
  std::string path;
  // The temporary stream is closed within the constructor, so the file is complete once the object
  // exists.
  ScratchFile(const std::string& stem, std::span<const std::uint8_t> bytes) : path(ruv::test::temp_path(stem)) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  ~ScratchFile() { std::filesystem::remove(path); }
};

TEST(RenderFrame, FogOffLandFromAboveFollowsTheGrade) {
  test::SyntheticLevel level = open_sea_level();
  level.with_atlas = false;  // tile colours
  Renderer renderer = offscreen(1280, 720);
  upload_level(renderer, level.terrain(), {});
  // Without fog and mirror the colour of the land depends on fewer inputs, which the script
  // receives below.
  renderer.fog_distance = 0;
  renderer.reflections = false;
  // Looks straight down from height 50. With a field of view of 1 radian the picture spans about
  // 55 by 97 tiles at height 0.
  const Camera above{100.5f, 50, 120.5f, 0, -1.5707964f, 0, 1.0f};  // over the first island
  render_frame(renderer, above);
  const CapturedImage frame = read_offscreen(renderer);
  test::write_png("frame_land_from_above.png", image_of(frame));

  // These objects must live until the script has run, as their destructors delete the files it
  // reads.
  const ScratchFile image("ruv-frame", frame.pixels), grade("ruv-grade", build_grade(level.palette, level.shade_lut).table),
      type("ruv-type", level.type), height("ruv-height", level.height), shading("ruv-shading", level.shading);
  // Large arrays go as file paths, small ones inline. The camera entry holds only the position and
  // field of view; its yaw of 0 and its downward pitch are not passed on.
  const nlohmann::json input = {{"image", image.path},
                                {"width", frame.width},
                                {"height", frame.height},
                                {"camera", {above.x, above.y, above.z, above.vfov}},
                                {"type", type.path},
                                {"heights", height.path},
                                {"shading", shading.path},
                                {"palette", level.palette},
                                {"tile_colors", level.tile_colors},
                                {"glow", renderer.glow},
                                {"grade", grade.path},
                                {"skip", {0, 0, 200, 200}}};
  const auto run = ruv::test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/frame_terrain_oracle.py", {}, input.dump());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix
  // and lets the script add text after it.
  EXPECT_EQ(run.out.rfind("ok: ", 0), 0u) << run.out;
}

}  // namespace
}  // namespace ruv::render::frame_test
