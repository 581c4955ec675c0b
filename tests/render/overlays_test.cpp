// The map of each screen and the marker quads over it: rectangle, zoom and
// unit, uniforms, projection, dots across the torus, halos, guide path,
// objective marks and the arrow.
#include "render/overlays.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "buffer_readback.hpp"
#include "render/renderer_gpu.hpp"

namespace ruv::render::overlays_test {
namespace {

// The expected tints of the guide dots, the two kinds of mark and the arrow. The tests below
// recognise a quad's kind by its exact tint, so these four must stay different from one another
// and from the colour that marker() sets.
constexpr std::array<float, 4> guide = {1, 1, 0.95f, 0.8f};
constexpr std::array<float, 4> red_mark = {1, 0.15f, 0.15f, 1};
constexpr std::array<float, 4> yellow_mark = {1, 1, 0.15f, 1};
constexpr std::array<float, 4> arrow = {1, 0.1f, 0.1f, 1};

Camera camera_at(float x, float z, float yaw = 0) { return Camera{x, 1, z, yaw, 0, 0, 1}; }

// Derives the frame geometry and the map view from the renderer's current settings. Set the
// screen, panel and zoom fields before the call, since the returned view does not follow later
// changes.
MapView view_of(const Renderer &renderer, std::uint32_t w, std::uint32_t h, const Camera &camera) {
  return map_view(renderer, camera, frame_geometry({w, h}, renderer.tall_panel));
}

// Checks the map's centre and half extents in pixels, its aspect, the tiles it spans and the size
// of a unit. The expected MapView lists its fields in the order of the checks at the end of the
// loop.
TEST(RenderOverlays, MapRectangleZoomAndUnit) {
  struct Case {
    const char *name;
    std::uint32_t w, h;
    bool book, tall;
    float book_zoom;
    MapView want;
  };
  const float a_book = 896.0f / 624.0f, a_tall = 896.0f / 600.0f, a_portrait = 384.0f / 880.0f;
  // At 1280 x 720 the radar is 192 pixels wide over 128 tiles, so a unit is 1.5. A 100 x 50 window
  // scales by the tighter side: 192 * 50 / 720 = 13.33 pixels, half of which is 20 / 3. In the
  // book case a map zoom of 0.5 halves zoom to 128 but leaves dot_base at 256.
  const std::vector<Case> cases = {
      {"radar 1280 x 720", 1280, 720, false, false, 1, {true, 96, 96, 96, 96, 1, 128, 1.5f, 128}},
      {"radar on a small window",
       100,
       50,
       false,
       false,
       1,
       {true, 20.0f / 3, 20.0f / 3, 20.0f / 3, 20.0f / 3, 1, 128, 40.0f / 3 / 128, 128}},
      {"book 1280 x 720", 1280, 720, true, false, 0.5f, {false, 448, 312, 448, 312, a_book, 128, 1.5f, 256}},
      {"book, tall panel", 1280, 720, true, true, 1, {false, 448, 300, 448, 300, a_tall, 318.75f, 1.5f, 318.75f}},
      {"book, tall panel, portrait",
       640,
       960,
       true,
       true,
       1,
       {false, 192, 440, 192, 440, a_portrait, 318.75f * a_portrait, 1, 318.75f * a_portrait}},
  };
  for (const Case &c : cases) {
    // A new renderer for each case keeps one case's settings from reaching the next.
    Renderer renderer;
    renderer.book_screen = c.book;
    renderer.tall_panel = c.tall;
    renderer.book_map_zoom = c.book_zoom;
    const MapView v = view_of(renderer, c.w, c.h, camera_at(0, 0));
    EXPECT_EQ(v.round, c.want.round) << c.name;
    EXPECT_FLOAT_EQ(v.cx, c.want.cx) << c.name;
    EXPECT_FLOAT_EQ(v.cy, c.want.cy) << c.name;
    EXPECT_FLOAT_EQ(v.ex, c.want.ex) << c.name;
    EXPECT_FLOAT_EQ(v.ey, c.want.ey) << c.name;
    EXPECT_FLOAT_EQ(v.aspect, c.want.aspect) << c.name;
    EXPECT_FLOAT_EQ(v.zoom, c.want.zoom) << c.name;
    EXPECT_FLOAT_EQ(v.unit, c.want.unit) << c.name;
    EXPECT_FLOAT_EQ(v.dot_base, c.want.dot_base) << c.name;
  }
}

TEST(RenderOverlays, MapUniformsOfEachScreen) {
  Renderer renderer;
  renderer.hud_alpha = 0.5f;
  renderer.greyscale = 0.25f;
  renderer.sight_ripple_strength = 0.3f;
  renderer.sight_ripple_clock = 2;
  const Camera camera = camera_at(10, 20, 0.5f);
  const FrameGeometry frame = frame_geometry({1280, 720}, false);
  MapGlobals g = map_globals(renderer, camera, map_view(renderer, camera, frame), frame);
  // The rectangle is in clip space, as centre and half size. The radar's centre at pixel 96
  // becomes -1 + 2 * 96 / 1280 in x, while y is flipped and counts down from 1.
  EXPECT_EQ(g.rect, (Vec4{-1 + 192.0f / 1280, 1 - 192.0f / 720, 192.0f / 1280, 192.0f / 720}));
  EXPECT_EQ(g.player, (Vec4{10, 20, 0.5f, 128}));
  EXPECT_EQ(g.mode, (Vec4{1, 1, 0.5f, 256}));
  EXPECT_EQ(g.fx, (Vec4{0.3f, 2, 0.25f, 0}));
  renderer.book_screen = true;
  g = map_globals(renderer, camera, map_view(renderer, camera, frame), frame);
  EXPECT_EQ(g.rect, (Vec4{-1 + 896.0f / 1280, 1 - 624.0f / 720, 896.0f / 1280, 624.0f / 720}));
  EXPECT_EQ(g.player, (Vec4{10, 20, 0.5f, 256}));
  // The book map is drawn at full alpha although hud_alpha is still 0.5, and its real aspect
  // replaces the radar's 1.
  EXPECT_EQ(g.mode, (Vec4{0, 896.0f / 624, 1, 256}));
}

// Offsets from the player go in as tiles and come out as pixels, at 192 / 128 = 1.5 pixels a tile.
// 32 tiles to the right gives 96 + 48 = 144. The rim itself, at 64 tiles, still counts as inside,
// but (50, 50) is 70.7 tiles away and does not.
TEST(RenderOverlays, ProjectionOntoTheMap) {
  Renderer renderer;
  const MapView radar = view_of(renderer, 1280, 720, camera_at(0, 0));  // 128 tiles across 192 pixels
  struct Case {
    const char *name;
    float dx, dz;
    std::optional<std::array<float, 2>> pixel;
  };
  const std::vector<Case> cases = {
      {"centre", 0, 0, std::array<float, 2>{96, 96}},
      {"right", 32, 0, std::array<float, 2>{144, 96}},
      {"behind is down", 0, 64, std::array<float, 2>{96, 192}},
      {"beyond the rim", 0, 64.1f, std::nullopt},
      {"inside the square, outside the disc", 50, 50, std::nullopt},
  };
  for (const Case &c : cases) {
    const auto p = project_to_map(radar, c.dx, c.dz, true);
    // Both sides must agree on whether there is a pixel at all before either optional is read.
    ASSERT_EQ(p.has_value(), c.pixel.has_value()) << c.name;
    if (p) {
      EXPECT_FLOAT_EQ((*p)[0], (*c.pixel)[0]) << c.name;
      EXPECT_FLOAT_EQ((*p)[1], (*c.pixel)[1]) << c.name;
    }
  }
  // A quarter turn to the right brings +x straight up.
  const MapView turned = view_of(renderer, 1280, 720, camera_at(0, 0, 1.5707964f));
  const auto up = project_to_map(turned, 32, 0, true);
  ASSERT_TRUE(up);
  // The heading is only a float close to a quarter turn, so these comparisons need a tolerance
  // where the unrotated cases do not.
  EXPECT_NEAR((*up)[0], 96, 1e-4);
  EXPECT_NEAR((*up)[1], 48, 1e-4);
}

// Builds a dot at a tile position with a colour that none of the expected tints share. The halo
// alpha keeps its default, which shows up as 0.6 in the halo's tint.
MarkerDot marker(float x, float y, float size, std::uint32_t halo = 0) {
  MarkerDot d;
  d.x = x;
  d.y = y;
  d.size = size;
  d.color = {0.2f, 0.4f, 0.6f};
  d.halo = halo;
  d.halo_color = {1, 1, 1};
  return d;
}

TEST(RenderOverlays, MapDotsAndHalos) {
  Renderer renderer;
  renderer.marker_dots = {marker(10, 10, 2, 1)};
  renderer.map_marker_scale = 2;
  const Camera camera = camera_at(10, 10);
  const MapView radar = view_of(renderer, 1280, 720, camera);
  // Autocontrast off: no halo; side 2 x 192 x 2 / 128 = 6 pixels centred on the
  // radar.
  std::vector<UiQuad> quads = build_marker_quads(renderer, radar);
  ASSERT_EQ(quads.size(), 1u);
  // The dot is on the player, so its centre is the radar's centre at 96, and half of the 6 pixels
  // on each side gives 93.
  EXPECT_EQ(quads[0].rect, (std::array<float, 4>{93, 93, 6, 6}));
  EXPECT_EQ(quads[0].tint, (std::array<float, 4>{0.2f, 0.4f, 0.6f, 1}));
  EXPECT_EQ(quads[0].uv, (std::array<float, 4>{}));
  renderer.autocontrasting_markers = true;
  quads = build_marker_quads(renderer, radar);
  ASSERT_EQ(quads.size(), 2u);
  // The halo is one pixel larger on each side than the dot and comes first in the list, so the dot
  // is drawn over it.
  EXPECT_EQ(quads[0].rect, (std::array<float, 4>{92, 92, 8, 8}));
  EXPECT_EQ(quads[0].tint, (std::array<float, 4>{1, 1, 1, 0.6f}));
  EXPECT_EQ(quads[1].rect, (std::array<float, 4>{93, 93, 6, 6}));
  // A dot of size 0 keeps its halo only.
  renderer.marker_dots = {marker(10, 10, 0, 1)};
  quads = build_marker_quads(renderer, radar);
  ASSERT_EQ(quads.size(), 1u);
  // With a side of 0 only the one-pixel border is left, a 2 x 2 square around pixel 96.
  EXPECT_EQ(quads[0].rect, (std::array<float, 4>{95, 95, 2, 2}));
}

TEST(RenderOverlays, DotsRepeatAcrossTheTorusAndClip) {
  Renderer renderer;
  renderer.book_screen = true;
  renderer.book_map_zoom = 1.4142135f;  // 362 tiles across the shorter side: wider than the world
  renderer.map_marker_scale = 2;
  renderer.marker_dots = {marker(250, 128, 1)};
  const Camera camera = camera_at(128, 128);
  const MapView book = view_of(renderer, 1280, 720, camera);
  std::vector<UiQuad> quads = build_marker_quads(renderer, book);
  // The 362 tiles cover the 624-pixel height, so the 896-pixel width shows about 520, or 260 to
  // each side. Both +122 and 122 - 256 = -134 fit. Vertically only 181 tiles fit on each side, so
  // no copy appears above or below.
  ASSERT_EQ(quads.size(), 2u) << "the dot at +122 tiles and its copy at -134";
  EXPECT_GT(quads[0].rect[0], book.cx);
  EXPECT_LT(quads[1].rect[0], book.cx);
  // At the radar's right edge (63 tiles, pixel 190.5) a 12-pixel dot is cut at
  // 192.
  renderer.book_screen = false;
  renderer.marker_dots = {marker(191, 128, 4)};
  quads = build_marker_quads(renderer, view_of(renderer, 1280, 720, camera));
  ASSERT_EQ(quads.size(), 1u);
  // The side is 4 * 192 * 2 / 128 = 12 pixels, so the dot starts at 190.5 - 6 = 184.5 and keeps
  // 192 - 184.5 = 7.5 of its width. The height is not touched by the cut.
  EXPECT_FLOAT_EQ(quads[0].rect[0], 184.5f);
  EXPECT_FLOAT_EQ(quads[0].rect[2], 7.5f);
  EXPECT_FLOAT_EQ(quads[0].rect[3], 12);
}

TEST(RenderOverlays, GuidePath) {
  Renderer renderer;
  const Camera camera = camera_at(100, 100);
  const MapView radar = view_of(renderer, 1280, 720, camera);  // u = 1.5, 1.5 pixels a tile
  struct Case {
    const char *name;
    GuidePath path;
    std::vector<float> xs;  // left edges of the dots
  };
  const std::vector<Case> cases = {
      {"shorter than a pixel", {100, 100, 100.5f, 100, 0}, {}},
      {"phase 0", {100, 100, 110, 100, 0}, {96 + 6, 96 + 12}},
      {"phase 5 marches one unit", {100, 100, 110, 100, 5}, {96 + 7.5f, 96 + 13.5f}},
      // The far part leaves the radar at 64 tiles (96 pixels): the walk ends at
      // the rim.
      {"ends at the rim",
       {100, 100, 200, 100, 0},
       {102, 108, 114, 120, 126, 132, 138, 144, 150, 156, 162, 168, 174, 180, 186, 192}},
  };
  for (const Case &c : cases) {
    renderer.guide_path = c.path;
    // project_guide_path adds to the vector it is given, so each case starts with an empty one.
    std::vector<UiQuad> quads;
    project_guide_path(quads, radar, renderer.guide_path);
    ASSERT_EQ(quads.size(), c.xs.size()) << c.name;
    for (std::size_t i = 0; i < quads.size(); ++i) {
      EXPECT_FLOAT_EQ(quads[i].rect[0], c.xs[i]) << c.name << " #" << i;
      EXPECT_FLOAT_EQ(quads[i].rect[1], 96) << c.name;
      EXPECT_EQ(quads[i].rect[2], 1.5f) << c.name;
      EXPECT_EQ(quads[i].tint, guide) << c.name;
    }
  }
  std::vector<UiQuad> none;
  MapView zero = radar;
  // The spacing of the dots is measured in units, so a unit of 0 would give a walk that never
  // moves on. The call must return without adding a quad.
  zero.unit = 0;
  project_guide_path(none, zero, GuidePath{100, 100, 110, 100, 0});
  EXPECT_TRUE(none.empty());
}

// Counts quads with exactly this tint. The floats are compared without a tolerance, so even a
// slightly altered tint is not counted.
std::size_t count_tint(const std::vector<UiQuad> &quads, std::array<float, 4> tint) {
  return static_cast<std::size_t>(
      std::count_if(quads.begin(), quads.end(), [&](const UiQuad &q) { return q.tint == tint; }));
}

// The marks show while the blink word divided by 6 is even. The arrow needs an odd quotient and
// bit 6 set as well. 70 gives 11 and contains 64, so the arrow shows alone; 6 gives 1 but lacks
// bit 6, so nothing shows.
TEST(RenderOverlays, MarksBlinkAndArrow) {
  const Camera camera = camera_at(100, 100);
  struct Case {
    const char *name;
    std::uint32_t blink;
    std::size_t marks;  // quads of the two marks
    bool arrow;
  };
  const std::vector<Case> cases = {
      {"word 0: marks, no arrow", 0, 8, false},         {"word 70: arrow without marks", 70, 0, true},
      {"word 64: bit 6 but 64 / 6 even", 64, 8, false}, {"word 66: 11 odd, low bits 2", 66, 0, true},
      {"word 6: odd but no bit 6", 6, 0, false},        {"word 72: 12 even", 72, 8, false},
  };
  for (const Case &c : cases) {
    Renderer renderer;
    // Each mark is drawn as four bars, hence the 8 quads for two. The third field makes the second
    // mark a target, without which there would be no arrow in any case.
    renderer.map_dots = {{110, 100, false, false}, {100, 90, true, true}};
    renderer.map_dot_blink = c.blink;
    const std::vector<UiQuad> quads = build_marker_quads(renderer, view_of(renderer, 1280, 720, camera));
    EXPECT_EQ(count_tint(quads, red_mark) + count_tint(quads, yellow_mark), c.marks) << c.name;
    EXPECT_EQ(count_tint(quads, arrow) > 0, c.arrow) << c.name;
  }
  // Mark bars: h = max(1.5 u, 1.5) = 2.25 and t = 1.5 around the pixel (111,
  // 96).
  Renderer renderer;
  renderer.map_dots = {{110, 100, false, false}};
  const std::vector<UiQuad> bars = build_marker_quads(renderer, view_of(renderer, 1280, 720, camera));
  ASSERT_EQ(bars.size(), 4u);
  // The four bars outline a square from 108.75 to 113.25 across. The right bar starts at 113.25 -
  // 1.5 = 111.75 and the lower one at 98.25 - 1.5 = 96.75. Neighbouring bars overlap at the
  // corners.
  EXPECT_EQ(bars[0].rect, (std::array<float, 4>{108.75f, 93.75f, 1.5f, 4.5f}));
  EXPECT_EQ(bars[1].rect, (std::array<float, 4>{111.75f, 93.75f, 1.5f, 4.5f}));
  EXPECT_EQ(bars[2].rect, (std::array<float, 4>{108.75f, 93.75f, 4.5f, 1.5f}));
  EXPECT_EQ(bars[3].rect, (std::array<float, 4>{108.75f, 96.75f, 4.5f, 1.5f}));
}

TEST(RenderOverlays, ArrowTipAndTarget) {
  const Camera camera = camera_at(100, 100);
  struct Case {
    const char *name;
    std::vector<MapDot> marks;
    std::array<float, 2> tip;  // the first dot of the outline
  };
  // The tip stops 2 tiles short of the target, never behind the player and at most 60 tiles out. A
  // target 10 tiles away gives 8 tiles, or 12 pixels. One 80 tiles away gives 60 tiles, so y = 96
  // - 90 = 6. The mark that is not a target is passed over.
  const std::vector<Case> cases = {
      {"target within 2 tiles: tip on the player", {{101, 100, true, false}}, {96, 96}},
      {"last target wins; tip 8 tiles toward it",
       {{100, 130, true, false}, {110, 100, false, false}, {110, 100, true, false}},
       {96 + 12, 96}},
      {"far target: tip at 60 tiles", {{100, 20, true, false}}, {96, 6}},
  };
  for (const Case &c : cases) {
    Renderer renderer;
    renderer.map_dots = c.marks;
    // This word hides the marks, so the first quad belongs to the arrow and is its tip.
    renderer.map_dot_blink = 70;
    const std::vector<UiQuad> quads = build_marker_quads(renderer, view_of(renderer, 1280, 720, camera));
    ASSERT_FALSE(quads.empty()) << c.name;
    EXPECT_NEAR(quads[0].rect[0], c.tip[0], 1e-3) << c.name;
    EXPECT_NEAR(quads[0].rect[1], c.tip[1], 1e-3) << c.name;
    EXPECT_EQ(quads[0].rect[2], 1.5f) << c.name;
  }
  // A target on the player draws nothing.
  Renderer renderer;
  // Here the target gives no direction to point in, unlike the one a tile away above. With the
  // marks hidden by the same word, the whole list must be empty.
  renderer.map_dots = {{100, 100, true, false}};
  renderer.map_dot_blink = 70;
  EXPECT_TRUE(build_marker_quads(renderer, view_of(renderer, 1280, 720, camera)).empty());
}

// Puts one marker of each kind on the radar and checks their order in the list. Later quads are
// drawn over earlier ones, so the order decides that marks cover guide dots, guide dots cover
// stamps, and stamps cover dots.
TEST(RenderOverlays, MarkerOrderAndStampHalos) {
  Renderer renderer;
  const Camera camera = camera_at(100, 100);
  renderer.marker_dots = {marker(105, 100, 2)};
  renderer.map_marker_scale = 2;
  MapStamp stamp;
  // The stamp asks for a halo, but without autocontrast it must still come out as a single quad.
  stamp.flags = 1;
  stamp.x = 100;
  stamp.z = 110;
  stamp.size = {4, 4};
  stamp.uv_size = {4, 4};
  stamp.tint = {0.5f, 0.5f, 0.5f, 1};
  stamp.halo_alpha = 0.7f;
  renderer.map_stamps = {stamp};
  renderer.guide_path = GuidePath{100, 100, 100, 80, 0};
  renderer.map_dots = {{90, 100, true, false}};
  renderer.map_dot_blink = 0;
  const MapView radar = view_of(renderer, 1280, 720, camera);
  std::vector<UiQuad> quads = build_marker_quads(renderer, radar);
  // Collapse runs of equal tints: dot, stamp, guide dots, mark bars.
  std::vector<std::array<float, 4>> runs;
  // One kind can give many quads, such as the four bars of the mark. Keeping only changes of tint
  // compares the order without fixing the counts, and a kind split into two groups would still
  // show as an extra run.
  for (const UiQuad &q : quads)
    if (runs.empty() || runs.back() != q.tint) runs.push_back(q.tint);
  const std::vector<std::array<float, 4>> want = {{0.2f, 0.4f, 0.6f, 1}, stamp.tint, guide, red_mark};
  EXPECT_EQ(runs, want);
  // With autocontrast the stamp brings its four halo silhouettes.
  renderer.autocontrasting_markers = true;
  quads = build_marker_quads(renderer, radar);
  // Whether the halo is black or white does not matter here, so both are counted. Only the number
  // of silhouettes and their alpha are fixed.
  EXPECT_EQ(count_tint(quads, {0, 0, 0, 0.7f}) + count_tint(quads, {1, 1, 1, 0.7f}), 4u);
}

// Follows the GPU objects behind the overlays through several uploads: nothing is created while
// there is nothing to draw, the layer is kept while the frame size stays the same, and it is
// replaced when the size changes.
TEST(RenderOverlays, UiBufferAndMarkerLayer) {
  auto made = new_offscreen(320, 240);
  ASSERT_TRUE(made) << made.error().message;
  Renderer renderer = std::move(made.value());
  RendererGpu &gpu = *renderer.gpu;
  const Camera camera = camera_at(100, 100);
  const FrameGeometry frame = frame_geometry({320, 240}, false);
  EXPECT_EQ(upload_overlays(renderer, camera, frame).markers, 0u);
  EXPECT_TRUE(gpu.ui_quads == nullptr) << "nothing to draw, nothing written";
  EXPECT_TRUE(gpu.marker_layer == nullptr);

  set_ui_quads(renderer, std::vector<UiQuad>(3));
  renderer.map_dots = {{101, 100, false, false}};
  const OverlayCounts counts = upload_overlays(renderer, camera, frame);
  EXPECT_EQ(counts.ui, 3u);
  // The single mark gives the four bars, which share one buffer with the three UI quads.
  EXPECT_EQ(counts.markers, 4u);
  ASSERT_TRUE(gpu.ui_quads != nullptr);
  EXPECT_EQ(gpu.ui_quads->desc.label, "ui quads");
  EXPECT_EQ(gpu.ui_quads->desc.size, 512u);  // 7 x 48 = 336
  ASSERT_TRUE(gpu.marker_layer != nullptr);
  EXPECT_EQ(gpu.marker_layer->desc.label, "marker layer");
  EXPECT_EQ(gpu.marker_layer->desc.width, 320u);
  EXPECT_EQ(gpu.marker_layer_group->label, "marker composite");
  const gpu::TextureRef layer = gpu.marker_layer;
  upload_overlays(renderer, camera, frame);
  EXPECT_TRUE(gpu.marker_layer == layer) << "same size, same layer";
  upload_overlays(renderer, camera, frame_geometry({640, 480}, false));
  EXPECT_EQ(gpu.marker_layer->desc.height, 480u);

  // The book screen draws its markers straight into the frame: no new layer.
  renderer.book_screen = true;
  const gpu::TextureRef kept = gpu.marker_layer;
  // The frame differs in size from the 640 x 480 layer, so a screen that used the layer would have
  // replaced it here. Finding the old one shows that the book screen left it alone.
  upload_overlays(renderer, camera, frame_geometry({1280, 720}, false));
  EXPECT_TRUE(gpu.marker_layer == kept);
}

// Compares the quads byte by byte, which is stricter than comparing floats: 0 and -0 count as
// different. The sizes are checked first so that memcmp cannot read past the shorter vector.
bool same_bytes(const std::vector<UiQuad> &a, const std::vector<UiQuad> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(UiQuad)) == 0;
}

// Reads the buffer back from the GPU and compares it with the expected sequence. The order differs
// by screen because later quads cover earlier ones: markers lie over the UI in flight and under it
// on the book screen.
TEST(RenderOverlays, UiBufferOrderOfEachScreen) {
  auto made = new_offscreen(640, 480);
  ASSERT_TRUE(made) << made.error().message;
  Renderer renderer = std::move(made.value());
  const Camera camera = camera_at(100, 100);
  std::vector<UiQuad> ui(2);
  // The two UI quads get different contents, so swapping or repeating them would change the bytes.
  ui[0].rect = {1, 2, 3, 4};
  ui[0].tint = {0.25f, 0.5f, 0.75f, 1};
  ui[1].rect = {5, 6, 7, 8};
  ui[1].uv = {0, 0, -1, 1};
  set_ui_quads(renderer, ui);
  renderer.map_dots = {{101, 100, false, false}, {99, 104, false, true}};
  renderer.guide_path = GuidePath{100, 100, 110, 90, 2};

  struct Case {
    const char *name;
    bool book;
  };
  for (const Case c : {Case{"flight: the UI quads, then the markers", false},
                       Case{"book screen: the markers, then the UI quads", true}}) {
    // The screen has to be chosen before map_view is called, because the marker quads depend on
    // the map's rectangle and zoom.
    renderer.book_screen = c.book;
    const FrameGeometry frame = frame_geometry({640, 480}, false);
    const std::vector<UiQuad> markers = build_marker_quads(renderer, map_view(renderer, camera, frame));
    // The two marks make 8 quads, so more than 8 proves that the guide path is in the list as
    // well.
    ASSERT_GT(markers.size(), 8u) << c.name;
    const OverlayCounts counts = upload_overlays(renderer, camera, frame);
    ASSERT_EQ(counts.ui, 2u) << c.name;
    ASSERT_EQ(counts.markers, markers.size()) << c.name;
    std::vector<UiQuad> want = c.book ? markers : ui;
    // Both iterators of the inserted range must come from the same vector, so the two conditions
    // have to agree and pick the list that want did not start with.
    want.insert(want.end(), c.book ? ui.begin() : markers.begin(), c.book ? ui.end() : markers.end());
    EXPECT_TRUE(same_bytes(test::read_buffer<UiQuad>(renderer.gpu->device, *renderer.gpu->ui_quads, want.size()), want))
        << c.name;
  }
}

}  // namespace
}  // namespace ruv::render::overlays_test
