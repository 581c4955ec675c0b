// The overhead map's markers in pictures: each game's dots painted into the map tool's picture,
// and the book map drawn offscreen with dots, stamps and the rivals' names. marker_pictures.py
// reads the PNG files (kept in the build tree) with PIL and checks them against its own model
// of the dot tables and of the marker quads.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>
#include <vector>

#include "present/map_markers.hpp"
#include "present/ui_atlas.hpp"
#include "render/frame.hpp"
#include "render/level.hpp"
#include "render/level_fixture.hpp"
#include "render/overhead_map.hpp"
#include "render/overlays.hpp"
#include "render/renderer.hpp"
#include "render/settings.hpp"
#include "picture_atlas.hpp"
#include "support/bundle_dir.hpp"
#include "support/plane_png.hpp"
#include "support/python_ref.hpp"

namespace ruv::present::map_picture {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using sim::GameId;

// Every class and subtype either game's dot table names, and some it does not.
constexpr std::array<std::array<uint8_t, 2>, 33> kKinds = {{
    {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 7}, {3, 2}, {3, 3}, {5, 1}, {5, 12}, {5, 14}, {5, 15},
    {9, 0}, {9, 28}, {10, 5}, {10, 18}, {10, 34}, {10, 39}, {10, 45}, {10, 54}, {10, 57}, {10, 78},
    {10, 86}, {10, 87}, {11, 12}, {11, 31}, {11, 9}, {12, 0}, {12, 4}, {14, 5}, {14, 2}, {15, 3},
    {7, 0}, {1, 0},
}};

// Each kind unowned and owned (seats 0..9 in turn), with the state, reveal and model-key cases,
// on a grid over the first island, four pixels apart; last a castle on the corner of the map,
// whose dot wraps.
std::vector<ThingView> dot_views() {
  // The order matters beyond this function: the test picks its jar key from index 52, and
  // views[10] and views[11] below are the class 3 subtype 2 pair, unowned then owned. Kind k sits
  // at 2 * k + owned, so a kind inserted into kKinds moves the later ones.
  std::vector<ThingView> views;
  uint8_t seat = 0;
  for (const auto& [class_, sub] : kKinds) {
    for (int owned = 0; owned < 2; ++owned) {
      ThingView v;
      v.class64 = class_;
      v.model65 = sub;
      // The views made here get distinct keys, 100 to 165, so the jar at index 52 has key 152 and
      // its owned twin, with 153, keeps its dot.
      v.type86 = static_cast<uint16_t>(100 + views.size());
      v.has_wizard = static_cast<uint8_t>(owned);
      if (owned) v.wizard_number = static_cast<uint8_t>(seat++ % 10);
      views.push_back(v);
    }
  }
  // views[0] is an unowned class 2 subtype 0. The copy is changed and reused, so state has to go
  // back to 0 before the key case, or the two reasons for hiding could not be told apart.
  ThingView v = views[0];
  v.state = 2;  // a second-game tree that is not shown
  views.push_back(v);
  v.state = 0;
  v.type86 = 226;  // a first-game tree that is not shown
  views.push_back(v);
  for (ThingView& w : views)
    if (w.class64 == 10 && w.model65 == 78 && w.has_wizard == 0) w.reveal = 1;
  v = views[10];
  v.off_map = 1;
  views.push_back(v);
  // Four pixels between neighbours leave room for a dot of size 2, and at twenty to a row the 69
  // views so far fill four rows.
  for (size_t i = 0; i < views.size(); ++i) {
    views[i].x = 50.3f + 4.0f * float(i % 20);
    views[i].y = 100.6f + 4.0f * float(i / 20);
  }
  // Added after the loop above, which would otherwise overwrite its place.
  v = views[11];  // castle, owned
  v.x = 255.5f, v.y = 255.25f;
  views.push_back(v);
  return views;
}

// Each view becomes a bare array, so the order of the ten numbers is an agreement with
// marker_pictures.py; a field added or moved here has to change there too.
json views_json(const std::vector<ThingView>& views) {
  json out = json::array();
  for (const ThingView& v : views)
    out.push_back({v.x, v.y, v.class64, v.model65, v.type86, v.has_wizard, v.wizard_number, v.state, v.reveal,
                   v.off_map});
  return out;
}

// An ASSERT leaves just this helper, so after a failure the calling test still goes on to its next
// step.
void write_png(const fs::path& path, const std::vector<uint8_t>& image) {
  ASSERT_TRUE(test::write_rgba_png(path, 256, 256, image)) << path;
}

TEST(PresentMapPicture, EachGamesDotsInTheMapPicture) {
  const render::test::SyntheticLevel level;
  const render::LevelTerrain terrain = level.terrain();
  std::vector<uint8_t> cube(4096);
  // An invented cube whose answers do not come from the palette, so a picture drawn through it
  // shows whether it was used. Magenta at 3855 gives (3855 * 7 + 3) mod 256 = 108.
  for (size_t i = 0; i < cube.size(); ++i) cube[i] = static_cast<uint8_t>(i * 7 + 3);
  const fs::path out = fs::current_path();
  test::write_member(out, "present_map_dots_palette.bin", level.palette);
  test::write_member(out, "present_map_dots_cube.bin", cube);
  const fs::path background = out / "present_map_dots_background.png";
  write_png(background, render::overhead_map_image(terrain, {}));

  const std::vector<ThingView> views = dot_views();
  struct Picture {
    const char* name;
    GameId game;
    MapDotOptions options;
    bool cube;
    std::unordered_set<uint16_t> icon_keys;
  };
  const uint16_t jar_key = views[52].type86;  // class 12 subtype 0, unowned: drawn as a stamp
  // Guards the fixed index: if a change to kKinds puts another class there, the test stops here
  // instead of taking the wrong key for the jar's.
  ASSERT_EQ(views[52].class64, 12);
  // Options are the owned-buildings switch, variant and tick. Tick 11 has 11 / 3 = 3, which is
  // odd, and also bit 3 set; tick 3 has the blink on with bit 3 clear, and ticks 0 and 2 have both
  // off.
  const Picture pictures[] = {
      {"vn1_tick0", GameId::vn1, {false, 0, 0}, false, {}},
      {"vn1_tick11_owned_buildings", GameId::vn1, {true, 0, 11}, false, {jar_key}},
      {"vn1uf_tick3", GameId::vn1uf, {true, 0, 3}, false, {}},
      {"vn2_variant0_tick3", GameId::vn2, {false, 0, 3}, false, {}},
      {"vn2_variant1_tick2_cube", GameId::vn2, {false, 1, 2}, true, {jar_key}},
      {"vn2_variant2_tick0", GameId::vn2, {true, 2, 0}, false, {}},
  };
  json list = json::array();
  for (const Picture& p : pictures) {
    const MapPalette colours{level.palette, p.cube ? std::optional<std::span<const uint8_t>>(cube) : std::nullopt};
    render::MapOverlay overlay;
    // The icon keys leave the jar without a dot, and as no stamps are passed here its place stays
    // bare.
    overlay.dots = build_map_dots(p.game, views, colours, p.options, p.icon_keys);
    const fs::path png = out / ("present_map_dots_" + std::string(p.name) + ".png");
    write_png(png, render::overhead_map_image(terrain, overlay));
    list.push_back({{"name", p.name},
                    {"game", sim::is_vn2(p.game) ? "vn2" : "vn1"},
                    {"variant", p.options.variant},
                    {"tick", p.options.tick},
                    {"owned_buildings", p.options.owned_buildings},
                    {"cube", p.cube},
                    {"icon_keys", std::vector<uint16_t>(p.icon_keys.begin(), p.icon_keys.end())},
                    {"views", views_json(views)},
                    {"png", png.string()}});
  }

  // A level shown without a World: its things by class and model.
  std::vector<formats::Thing> things;
  const std::array<std::array<uint16_t, 2>, 10> kinds = {
      {{2, 0}, {2, 9}, {3, 2}, {3, 1}, {5, 13}, {5, 3}, {12, 0}, {9, 0}, {10, 34}, {15, 0}}};
  // The ten kinds go in twice, first as entities and then as markers, so each entity has a twin
  // that must stay undrawn. x runs from 40 to 154 in steps of 6 and keeps the dots apart.
  for (size_t i = 0; i < 2 * kinds.size(); ++i) {
    formats::Thing t;
    t.kind = i < kinds.size() ? formats::ThingKind::entity : formats::ThingKind::marker;
    t.class_ = kinds[i % kinds.size()][0];
    t.model = kinds[i % kinds.size()][1];
    t.x = static_cast<uint16_t>(40 + 6 * i);
    t.y = static_cast<uint16_t>(200 + (i % 3));
    things.push_back(t);
  }
  render::MapOverlay overlay;
  overlay.dots = level_thing_map_dots(things, level.palette);
  const fs::path png = out / "present_map_dots_level_things.png";
  write_png(png, render::overhead_map_image(terrain, overlay));
  json rows = json::array();
  for (const formats::Thing& t : things) rows.push_back({t.class_, t.model, t.x, t.y, static_cast<int>(t.kind)});
  list.push_back({{"name", "level_things"}, {"things", rows}, {"png", png.string()}});

  test::write_member(out, "present_map_dots.json",
                     json{{"palette", (out / "present_map_dots_palette.bin").string()},
                          {"cube", (out / "present_map_dots_cube.bin").string()},
                          {"background", background.string()},
                          {"pictures", list}}
                         .dump());
  // The pictures and the index must be on disk by now, as the script gets just the path of the
  // JSON file and finds the rest through it. A non-zero exit fails the test and shows the script's
  // output, which is also printed on success.
  const test::PythonRun run = test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/marker_pictures.py",
                                               {"dots", (out / "present_map_dots.json").string()}, "");
  EXPECT_EQ(run.exit_code, 0) << run.out;
  std::fputs(run.out.c_str(), stdout);
}

// --- The book map --------------------------------------------------------------------------------

json quad_list(const std::vector<render::UiQuad>& quads) {
  json out = json::array();
  for (const render::UiQuad& q : quads) out.push_back({q.rect, q.uv, q.tint});
  return out;
}

// Castles of three seats, spell jars, a revealed seat marker and a few dotted things around the
// camera; three rivals, one invisible and one holding the token.
struct BookScene {
  std::vector<ThingView> views;
  std::vector<sim::OpponentSummary> rivals;
  MapIconSet icons;
};

BookScene book_scene(const UiAtlas& atlas) {
  BookScene s;
  // Keys count up from 300 so that no two views share one. Owner 0 is a valid seat, so the
  // optional and not the number decides has_wizard.
  const auto add = [&](uint8_t class_, uint8_t sub, float x, float y, std::optional<uint8_t> owner) {
    ThingView v;
    v.class64 = class_;
    v.model65 = sub;
    v.x = x;
    v.y = y;
    v.type86 = static_cast<uint16_t>(300 + s.views.size());
    if (owner) v.has_wizard = 1, v.wizard_number = *owner;
    s.views.push_back(v);
  };
  add(3, 2, 118.2f, 121.7f, 0);
  add(3, 2, 137.6f, 119.1f, 2);
  add(3, 2, 129.3f, 140.4f, std::nullopt);
  add(12, 3, 122.4f, 133.9f, std::nullopt);
  add(15, 17, 134.1f, 127.3f, std::nullopt);
  add(3, 3, 115.7f, 134.2f, 4);
  add(10, 39, 126.6f, 112.2f, 1);
  add(5, 2, 139.9f, 133.3f, 3);
  add(9, 0, 115.1f, 112.8f, std::nullopt);
  s.views.back().reveal = 1;  // the seat marker above shows through its own flag
  // Index 5 is the class 3 subtype 3 view of seat 4; adding views before it would move the flag to
  // another thing.
  s.views[5].reveal = 1;
  const auto rival = [&](const char* name, float x, float y, uint8_t wizard, uint8_t invisible, uint8_t token) {
    sim::OpponentSummary r;
    r.name = name;
    r.x = x;
    r.y = y;
    r.active = 1;
    r.wizard_number = wizard;
    r.invisible = invisible;
    r.token_active = token;
    s.rivals.push_back(r);
  };
  // The two numbers at the end are the invisible and token bytes. At level 0 just the first rival
  // passes, at level 2 all three do. The split literal in the next name keeps the b of "bius" out
  // of the hex escape.
  rival("Zanzamar", 121.3f, 125.8f, 1, 0, 0);
  rival("Mo\xC3\xA9" "bius", 133.2f, 136.6f, 5, 1, 0);
  rival("Kell", 115.4f, 118.9f, 6, 0, 1);
  s.icons.spells = spell_icon_templates(GameId::vn2, 0, 26, &atlas.sprites);
  s.icons.glyphs = glyph_templates(&atlas.glyphs);
  // Castles borrow spell icons 0 to 7 and seat markers 8 to 15, so the two tables point at
  // separate sprites.
  for (size_t slot = 0; slot < 8; ++slot) {
    s.icons.castles[slot] = s.icons.spells[slot];
    s.icons.seat_markers[slot] = s.icons.spells[8 + slot];
  }
  return s;
}

TEST(PresentMapPicture, BookMapWithStampsAndRivalNames) {
  const UiAtlas atlas = fixture_atlas(false);
  const BookScene scene = book_scene(atlas);
  const render::test::SyntheticLevel level;
  const render::LevelTerrain terrain = level.terrain();
  Result<render::Renderer> made = render::new_offscreen(640, 480);
  // The result may be dereferenced only after this check; if no renderer could be made, the test
  // ends here with the error text.
  ASSERT_TRUE(made.ok()) << made.error().message;
  render::Renderer& renderer = *made;
  render::upload_level(renderer, terrain, {});
  render::set_ui_atlas(renderer, atlas.width, atlas.height, atlas.pixels);
  renderer.book_screen = true;
  render::zoom_book_map(renderer, 0.125f);  // 32 tiles across
  render::set_map_marker_scale(renderer, 2);  // dots drawn as marker quads, not into the picture
  // Around x 127.5 a map 32 tiles wide reaches from 111.5 to 143.5, and the scene's things lie
  // between 115.1 and 139.9.
  const render::Camera camera{127.5f, 10, 126.5f, 0, -0.3f, 0, 1};
  // Computed once and used for both phases, so the camera, zoom and book_screen must not change
  // after this point.
  const render::MapView view =
      render::map_view(renderer, camera, render::frame_geometry(render::scene_size(renderer), renderer.tall_panel));

  const fs::path out = fs::current_path();
  test::write_member(out, "present_book_map_atlas.bin", atlas.pixels);
  // Draws one complete frame and saves it. Each call replaces both the dots and the stamps, so
  // nothing is left over from the frame before, and empty ones give the bare map. The check inside
  // is an EXPECT because the lambda returns a value, which an ASSERT does not allow.
  const auto draw = [&](const render::MapOverlay& overlay, std::vector<render::MapStamp> stamps,
                        const std::string& name) {
    render::refresh_map_image(renderer, terrain, overlay);
    render::set_map_stamps(renderer, std::move(stamps));
    render::render_frame(renderer, camera);
    const render::CapturedImage image = render::read_offscreen(renderer);
    const fs::path png = out / ("present_book_map_" + name + ".png");
    EXPECT_TRUE(test::write_rgba_png(png, image.width, image.height, image.pixels));
    return png;
  };
  const fs::path background = draw({}, {}, "background");

  struct Phase {
    uint64_t tick;
    uint8_t beyond_sight;
  };
  json phases = json::array();
  size_t glyph_stamps = 0;
  // The first phase has the blink off and shows one rival; the second has 3 / 3 = 1, so the blink
  // is on, and shows all three.
  for (const Phase phase : {Phase{0, 0}, Phase{3, 2}}) {
    const MapPalette colours{level.palette, std::nullopt};
    render::MapOverlay overlay;
    // No icon keys are given, so castles and jars keep their dots besides their stamps.
    overlay.dots = build_map_dots(GameId::vn2, scene.views, colours, {false, 1, phase.tick}, {});
    std::vector<render::MapStamp> stamps =
        build_map_stamps(GameId::vn2, scene.views, scene.icons, {false, true, false});
    const RivalMarks rivals =
        rival_map_labels(GameId::vn2, scene.rivals, phase.beyond_sight, 1, level.palette, scene.icons);
    overlay.dots.insert(overlay.dots.end(), rivals.dots.begin(), rivals.dots.end());
    stamps.insert(stamps.end(), rivals.stamps.begin(), rivals.stamps.end());
    // Overwritten on each pass, so the check after the loop sees the second phase, where 8 + 7 + 4
    // letters make 19.
    glyph_stamps = rivals.stamps.size();
    const std::string name = "tick" + std::to_string(phase.tick) + "_sight" + std::to_string(phase.beyond_sight);
    const fs::path png = draw(overlay, stamps, name);
    // Has to follow draw, which puts this phase's dots and stamps into the renderer that the quads
    // are built from.
    const std::vector<render::UiQuad> quads = render::build_marker_quads(renderer, view);
    EXPECT_GT(quads.size(), overlay.dots.size()) << "every dot and stamp lies on the map";
    phases.push_back({{"frame", png.string()}, {"quads", quad_list(quads)}});
  }
  EXPECT_EQ(glyph_stamps, 19u) << "level 2: all three names, 'é' as '?'";

  test::write_member(out, "present_book_map.json",
                     json{{"atlas", (out / "present_book_map_atlas.bin").string()},
                          {"atlas_size", {atlas.width, atlas.height}},
                          {"map", {2 * view.ex, 2 * view.ey}},
                          {"background", background.string()},
                          {"phases", phases}}
                         .dump());
  const test::PythonRun run = test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/marker_pictures.py",
                                               {"book", (out / "present_book_map.json").string()}, "");
  EXPECT_EQ(run.exit_code, 0) << run.out;
  std::fputs(run.out.c_str(), stdout);
}

}  // namespace
}  // namespace ruv::present::map_picture
