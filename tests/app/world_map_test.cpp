/*
 * Tests the second game's world map on synthetic art, from loading its atlas up to the whole App
 * frame. The lower tests copy one shared screen, set a campaign record and call the map's
 * functions directly: sync, then route, then ticks, presses and drawing. The state they check
 * lives in the screen itself, where input leaves cues, actions and arrivals for a later step to
 * take. The upper tests put the screen in an App with fakes, run window events and frames, and
 * read the outcome from captured output, the call log and the fake renderer's quads. Those that
 * need files first set up a temporary work directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/level/campaign.hpp"
#include "app/level/saves.hpp"
#include "app/play/frame_loop.hpp"
#include "app/play/window_events.hpp"
#include "app/screens/frontend_step.hpp"
#include "app/screens/world_map.hpp"
#include "support/app_fakes.hpp"
#include "support/captured_streams.hpp"
#include "support/file_bytes.hpp"
#include "support/work_dir.hpp"
#include "support/menu_art_vn1.hpp"
#include "support/world_map_art.hpp"

namespace world_map_test {

namespace {

using namespace ruv::app;
using ruv::render::KeyInput;
using ruv::render::LogicalKey;
using ruv::render::MouseButton;
using ruv::render::MouseInput;
using ruv::render::UiQuad;
using ruv::Error;
using ruv::Result;
using ruv::test::captured;
using ruv::test::Streams;
using ruv::test::MapArtFiles;
using ruv::test::PortLog;
namespace key = ruv::render::key;

// The art is loaded once, on the first call, and the screen is handed out as const, so a test that
// changes it takes a copy. If the load throws, the static stays uninitialised and the next call
// tries again.
const WorldMapScreen& shared_map() {
  static const WorldMapScreen map = [] {
    Result<WorldMapScreen> loaded = load_world_map_art(ruv::test::map_art_source(ruv::test::vn2_map_art()));
    if (!loaded) throw std::runtime_error(loaded.error().message);
    // Moved because the dereferenced result is an lvalue; a plain return would copy an atlas of
    // over 4.9 million bytes (1280 x 960 x 4 for the background alone).
    return std::move(*loaded);
  }();
  return map;
}

// The default portal state 3 adds no bonus landmark, so a test that passes just a level gets a map
// without open portals. State 2 is an open portal, and portal k belongs to bonus level 30 + k.
Vn2CampaignRecord record_at(int32_t level, std::array<uint16_t, 5> states = {3, 3, 3, 3, 3}) {
  Vn2CampaignRecord record = std::get<Vn2CampaignRecord>(new_campaign_record(ruv::sim::GameId::vn2));
  record.campaign_level = level;
  for (size_t k = 0; k < 5; ++k) record.portals[k].state = states[k];
  return record;
}

// A second-game campaign whose record stands at the level.
CampaignState vn2_campaign_at(int32_t level) {
  CampaignState campaign;
  campaign.game = ruv::sim::GameId::vn2;
  campaign.record = record_at(level);
  return campaign;
}

// Expected positions go through the same function the map uses, so they follow the synthetic
// sprite sizes; LandmarkAnchors pins that function to literal numbers.
MapPoint anchor(uint32_t level) { return landmark_anchor(shared_map().sprites, level); }

// The sprite whose atlas rectangle the quad shows; none for a solid quad or a glyph.
std::optional<uint32_t> sprite_of(const WorldMapScreen& map, const UiQuad& quad) {
  // The match is exact on all four values, so a quad whose atlas rectangle was trimmed by clipping
  // gives no sprite. With two equal rectangles the lower index wins.
  for (uint32_t n = 0; n < map.sprites.size(); ++n) {
    const SpriteRect& r = map.sprites[n];
    // Absent entries are skipped so that a rectangle left at zero cannot pass for the atlas
    // rectangle of a solid quad.
    if (r.present && r.x == quad.uv[0] && r.y == quad.uv[1] && r.width == quad.uv[2] && r.height == quad.uv[3])
      return n;
  }
  return std::nullopt;
}

// Counts quads that show the whole sprite; a clipped copy is not counted, because sprite_of finds
// no match for it.
size_t count_sprite(const WorldMapScreen& map, const std::vector<UiQuad>& quads, uint32_t n) {
  return static_cast<size_t>(
      std::ranges::count_if(quads, [&](const UiQuad& q) { return sprite_of(map, q) == std::optional<uint32_t>(n); }));
}

// Builds the press alone. No release follows unless a test sends one, so a held movement key stays
// held.
KeyInput key_press(uint16_t code, LogicalKey logical = LogicalKey::other) {
  KeyInput k;
  k.physical = code;
  k.logical = logical;
  k.pressed = true;
  return k;
}

}  // namespace

// --- Art --------------------------------------------------------------------------------------------------

TEST(AppWorldMapArt, ComposesTheAtlas) {
  // The load falls inside this capture if no earlier test in the process has called shared_map();
  // after that the call is silent anyway.
  const Streams streams = captured([] { (void)shared_map(); });
  EXPECT_EQ(streams.err, "");
  const WorldMapScreen& map = shared_map();
  const MapArtFiles files = ruv::test::vn2_map_art();
  // Sheet and font hold one byte per texel, in rows of 512 and 256, so the file size divided by
  // the width gives the rows that each adds to the atlas.
  const size_t sheet_rows = files.at("worldmap-sprites.bin").size() / 512;
  const size_t font_rows = files.at("font.bin").size() / 256;
  // The atlas stacks its parts from the top: 960 background rows, the sprite sheet, 4 border rows,
  // then the font. The position checks below rest on this order.
  ASSERT_EQ(map.atlas_height, 960 + sheet_rows + 4 + font_rows);
  ASSERT_EQ(map.atlas.size(), size_t{map.atlas_height} * 1280 * 4);
  // Texels are stored row by row, four bytes each, with 1280 to a row whatever the width of the
  // part being read.
  const auto texel = [&](size_t x, size_t y) {
    const uint8_t* p = &map.atlas[(y * 1280 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // Background (3, 5): index 1 + (1 + 7 * 2) = 16, palette (16, 4, 47) times 4, opaque.
  EXPECT_EQ(texel(3, 5), (std::array<int, 4>{64, 16, 188, 255}));
  // Sprite 37 is the landmark of level 4. Its y must be at least 960, since the sheet starts below
  // the background.
  const SpriteRect& landmark = map.sprites.at(37);
  ASSERT_TRUE(landmark.present);
  EXPECT_EQ(landmark.width, 24);
  EXPECT_GE(landmark.y, 960);
  const size_t lx = static_cast<size_t>(landmark.x), ly = static_cast<size_t>(landmark.y);
  EXPECT_EQ(texel(lx, ly)[3], 0);  // index 0 of the sheet stays see-through
  // The second texel has index 38. The synthetic palette gives it (38, 9, 25), and times 4 that is
  // (152, 36, 100), opaque.
  EXPECT_EQ(texel(lx + 1, ly), (std::array<int, 4>{(38 % 64) * 4, (38 / 4) * 4, (63 - 38) * 4, 255}));
  ASSERT_TRUE(map.border);
  EXPECT_EQ(*map.border, (SpriteRect{1, 0, static_cast<float>(960 + sheet_rows), 640, 4}));
  // A character's glyph sits one past its code, so 'A' (65) is entry 66.
  const SpriteRect& a = map.glyphs.at('A' + 1);
  EXPECT_EQ(a.width, 7);
  EXPECT_GE(a.y, 960 + sheet_rows + 4);
  EXPECT_EQ(texel(static_cast<size_t>(a.x), static_cast<size_t>(a.y)), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(map.strings.size(), 470u);
}

// Lent members and an earlier atlas's memory give the screen that read members give; only a spare
// of exactly the atlas's size is taken, and whatever it held is cleared.
TEST(AppWorldMapArt, LentMembersAndSpareMemoryComposeTheSameScreen) {
  MapArtFiles no_font = ruv::test::vn2_map_art(), no_border = ruv::test::vn2_map_art();
  no_font.erase("font.bin");
  no_border.erase("worldmap-border.bin");
  // The two incomplete sets check that lent members degrade in the same way as read ones, not just
  // that good art loads.
  const std::vector<std::pair<std::string, MapArtFiles>> sets = {
      {"whole", ruv::test::vn2_map_art()}, {"no font", no_font}, {"no border", no_border}};
  for (const auto& set : sets) {
    const std::string& name = set.first;
    const MapArtFiles& files = set.second;
    SCOPED_TRACE(name);
    // The optionals let both results be filled inside the capture. If the first load fails, the
    // early return leaves the second empty, and the assertion on the first stops the test before
    // anything is read from it.
    std::optional<Result<WorldMapScreen>> read, lent;
    AtlasSpares spares;
    const uint8_t* spare = nullptr;
    (void)captured([&] {
      read = load_world_map_art(ruv::test::map_art_source(files));
      if (!*read) return;
      // This spare is one atlas row (5120 bytes) too large and comes first, so a loader that took
      // the first block big enough would be caught. The 0xAB fill makes any byte left uncleared
      // show up in the atlas comparison.
      spares.memory.emplace_back(read->value().atlas.size() + 1280 * 4, 0xAB);
      spares.memory.emplace_back(read->value().atlas.size(), 0xAB);
      // Moving a vector keeps its buffer, so this address still identifies the memory after the
      // loader has taken it. Equality with the new atlas's data proves reuse rather than a copy.
      spare = spares.memory.back().data();
      lent = load_world_map_art(ruv::test::lending_art_source(files), spares);
    });
    ASSERT_TRUE(*read);
    ASSERT_TRUE(lent && *lent);
    const WorldMapScreen& a = read->value();
    const WorldMapScreen& b = lent->value();
    EXPECT_EQ(b.atlas.data(), spare);
    EXPECT_EQ(b.atlas_height, a.atlas_height);
    EXPECT_TRUE(b.atlas == a.atlas);
    EXPECT_EQ(b.sprites, a.sprites);
    EXPECT_EQ(b.glyphs, a.glyphs);
    EXPECT_EQ(b.border, a.border);
    EXPECT_EQ(b.strings, a.strings);
    // The spare that was used is gone from the list, and the one of the wrong size is left for a
    // later load.
    ASSERT_EQ(spares.memory.size(), 1u);
    EXPECT_EQ(spares.memory[0].size(), a.atlas.size() + 1280 * 4);
  }
}

// Each row breaks one member of an otherwise good set, so the error can be tied to that member.
TEST(AppWorldMapArt, RefusesMalformedRequiredArt) {
  struct Row {
    const char* name;
    void (*change)(MapArtFiles&);
    std::string error;
  };
  // The wanted sizes follow from the formats: 1280 x 960 bytes of background are 1228800, and 256
  // colours of three bytes are 768.
  const Row rows[] = {
      {"background one byte short", [](MapArtFiles& f) { f["worldmap-bg.bin"].pop_back(); },
       "worldmap-bg.bin: 1228799 bytes (want 1228800)"},
      {"palette of 767 bytes", [](MapArtFiles& f) { f["worldmap-pal.bin"].pop_back(); },
       "worldmap-pal.bin: 767 bytes (want 768)"},
      {"palette missing", [](MapArtFiles& f) { f.erase("worldmap-pal.bin"); },
       "vn2-ui/worldmap-pal.bin: No such file or directory (rebake — epoch 16 adds it)"},
      {"sheet missing", [](MapArtFiles& f) { f.erase("worldmap-sprites.bin"); },
       "vn2-ui/worldmap-sprites.bin: No such file or directory (rebake — epoch 16 adds it)"},
      {"index not JSON", [](MapArtFiles& f) { f["worldmap-sprites.json"] = {'{'}; }, "worldmap-sprites.json: "},
      {"sheet shorter than its index", [](MapArtFiles& f) { f["worldmap-sprites.bin"].pop_back(); },
       "worldmap-sprites.bin does not match its index"},
      {"sheet wider than the atlas",
       [](MapArtFiles& f) {
         f["worldmap-sprites.json"] = {};
         const std::string json = R"({"atlas_width": 1281, "atlas_height": 1, "sprites": []})";
         f["worldmap-sprites.json"].assign(json.begin(), json.end());
         // The sheet really holds 1281 x 1 bytes and so agrees with its index; what is left to
         // refuse is the width.
         f["worldmap-sprites.bin"].assign(1281, 1);
       },
       "worldmap-sprites.json: atlas width 1281 (at most 1280)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MapArtFiles files = ruv::test::vn2_map_art();
    row.change(files);
    Result<WorldMapScreen> loaded = load_world_map_art(ruv::test::map_art_source(files));
    ASSERT_FALSE(loaded);
    // Compared as a prefix, because the JSON row ends in the parser's own words, which the test
    // does not fix.
    EXPECT_EQ(loaded.error().message.substr(0, row.error.size()), row.error);
  }
}

// Border, font and strings may be missing or damaged without failing the load. The map goes
// without the damaged part, and a single note is expected however the part went wrong.
TEST(AppWorldMapArt, OptionalArtDegrades) {
  const std::string note = "note: vn2-ui bundle predates epoch 18 — map overlay/menus degraded (rebake)\n";
  struct Row {
    const char* name;
    void (*change)(MapArtFiles&);
    bool noted, border, font;
    float border_rows;
  };
  // Of 1300 border bytes, 1280 make two whole rows of 640 and the last 20 are dropped without a
  // note. A font that disagrees with its index is dropped as a whole, so no glyphs remain, while
  // the border keeps its 4 rows.
  const Row rows[] = {
      {"no border", [](MapArtFiles& f) { f.erase("worldmap-border.bin"); }, true, false, true, 0},
      {"bytes past whole border rows are ignored", [](MapArtFiles& f) { f["worldmap-border.bin"].resize(1300, 9); },
       false, true, true, 2},
      {"font shorter than its index", [](MapArtFiles& f) { f["font.bin"].pop_back(); }, true, true, false, 4},
      {"font index missing", [](MapArtFiles& f) { f.erase("font.json"); }, true, true, false, 4},
      {"font wider than the atlas",
       [](MapArtFiles& f) {
         // Index and data agree on 1300 x 1 here, so the width beyond 1280 is what costs the font.
         const std::string json = R"({"atlas_width": 1300, "atlas_height": 1, "sprites": []})";
         f["font.json"].assign(json.begin(), json.end());
         f["font.bin"].assign(1300, 1);
       },
       true, true, false, 4},
      {"empty string table", [](MapArtFiles& f) { f["strings.json"] = {'[', ']'}; }, true, true, true, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MapArtFiles files = ruv::test::vn2_map_art();
    row.change(files);
    // Starts as an error, so the assertion below would fail if the load inside the capture never
    // assigned a result.
    Result<WorldMapScreen> loaded = Error{""};
    const Streams streams = captured([&] { loaded = load_world_map_art(ruv::test::map_art_source(files)); });
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(streams.err, row.noted ? note : "");
    EXPECT_EQ(loaded->border.has_value(), row.border);
    if (loaded->border) {
      EXPECT_EQ(loaded->border->height, row.border_rows);
    }
    EXPECT_EQ(!loaded->glyphs.empty(), row.font);
  }
}

// --- Route ------------------------------------------------------------------------------------------------

TEST(AppWorldMapRoute, LandmarkAnchors) {
  const MapPoint corner4{450, 652};
  // The anchor is the landmark's corner plus half its sprite: (450 + 12, 652 + 8) = (462, 660).
  EXPECT_EQ(anchor(4), (MapPoint{corner4.x + 12, corner4.y + 8}));  // half of sprite 37
  // The list ends at index 36, so sprite 37 is out of range. The anchor then falls back to the
  // corner plus (10, 10), and an entry marked absent gives the same point.
  std::vector<SpriteRect> few(shared_map().sprites.begin(), shared_map().sprites.begin() + 37);
  EXPECT_EQ(landmark_anchor(few, 4), (MapPoint{460, 662}));
  std::vector<SpriteRect> absent = shared_map().sprites;
  absent[37].present = 0;
  EXPECT_EQ(landmark_anchor(absent, 4), (MapPoint{460, 662}));
  // A level past the last landmark is held to landmark 24 instead of reading beyond the table.
  EXPECT_EQ(landmark_anchor(absent, 40), landmark_anchor(absent, 24));
  EXPECT_EQ(level_anchor(absent, 31), (MapPoint{899, 634}));
}

TEST(AppWorldMapRoute, ViewAndFacingFromTheCampaign) {
  struct Row {
    const char* name;
    int32_t level;
    bool from_level;
    uint32_t index;
    MapPoint scroll;
    std::optional<MapPoint> pan;
    MapPoint facing;
  };
  // The view starts at the level just left and pans when the campaign has moved on from it, as
  // from 4 to 5. A fresh entry ignores the index and starts one level back, so level 12 pans from
  // 11. A bonus level or a replay did not advance the campaign, so there is no pan and the figure
  // faces the landmark before the current one. At 25 there is no next landmark to pan to.
  const Row rows[] = {
      {"level 5 after level 4", 5, true, 4, {260, 402}, MapPoint{304, 402}, anchor(5)},
      {"complete: landmark 24, no pan", 25, true, 24, {308, 0}, std::nullopt, anchor(23)},
      {"fresh level 0", 0, false, 0, {116, 478}, std::nullopt, anchor(0)},
      {"fresh level 12 pans from 11", 12, false, 0, {638, 190}, MapPoint{638, 92}, anchor(12)},
      {"back from bonus level 30: its parent", 5, true, 30, {260, 402}, std::nullopt, anchor(4)},
      {"back from replaying level 2", 5, true, 2, {576, 478}, std::nullopt, anchor(4)},
      {"level 0 entered from a level", 0, true, 0, {116, 478}, std::nullopt, anchor(0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh copy for each row, so that a pan or facing from one row cannot leak into the next.
    WorldMapScreen map = shared_map();
    const Vn2CampaignRecord record = record_at(row.level);
    // The screen is brought in line with the record before the route is set; the other tests that
    // set a route keep this order.
    worldmap_sync(map, record);
    worldmap_set_route(map, record, row.from_level, row.index);
    EXPECT_EQ(map.scroll, row.scroll);
    EXPECT_EQ(map.panning, row.pan.has_value());
    // The target is compared just for rows that pan; without a pan its value carries no meaning.
    if (row.pan) {
      EXPECT_EQ(map.pan_target, *row.pan);
    }
    EXPECT_EQ(map.facing, row.facing);
  }
}

TEST(AppWorldMapRoute, SelectableLandmarks) {
  // Reduces the entries to level and kind, so that the expected list can be written in one line;
  // the positions are covered by the last check.
  const auto kinds = [](const std::vector<SelectableLandmark>& list) {
    std::vector<std::pair<uint32_t, int>> out;
    for (const SelectableLandmark& l : list) out.emplace_back(l.level, static_cast<int>(l.kind));
    return out;
  };
  using Kinds = std::vector<std::pair<uint32_t, int>>;
  // With the campaign at level 3, levels 0 to 2 come out as kind 0 and the current one as kind 1.
  // Portal states 2 and 1 give bonus levels 30 and 31 the kinds 2 and 3; the remaining portals,
  // with states 3, 0 and 3, add nothing.
  EXPECT_EQ(kinds(worldmap_selectable_landmarks(record_at(3, {2, 1, 3, 0, 3}))),
            (Kinds{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {30, 2}, {31, 3}}));
  // At level 25 there is no current landmark left: levels 0 to 24 count as played, and the closed
  // portals add no bonus entries.
  const std::vector<SelectableLandmark> complete = worldmap_selectable_landmarks(record_at(25));
  ASSERT_EQ(complete.size(), 25u);
  EXPECT_TRUE(std::ranges::all_of(complete, [](const SelectableLandmark& l) { return l.kind == LandmarkKind::played; }));
  EXPECT_EQ(complete[24], (SelectableLandmark{24, 605, 120, LandmarkKind::played}));
}

TEST(AppWorldMapRoute, EnteringAfterALevel) {
  ruv::test::TempWorkDir dir("world-map-enter");
  // The map reads its art from this relative path, so the work directory has to be in place before
  // the files are written and before the map is entered.
  ruv::test::write_menu_art("baked/assets/vn2-ui", ruv::test::vn2_map_art());
  PortLog log;
  App app = ruv::test::test_app(log);
  app.campaign = vn2_campaign_at(5);
  // The first pending card is shown at once and the rest wait in the queue. The campaign's own
  // list is emptied, so entering the map again does not show them twice.
  app.campaign->pending_stat_cards = {4, 30};
  // The focus is the landmark the last visit left off at. It supplies the starting view and the
  // figure's place, and entering then moves it on to the current level 5.
  app.map_focus = 4;
  EventLoop loop;
  const Streams streams = captured([&] { enter_world_map(app, loop); });
  EXPECT_EQ(streams.err, "");
  ASSERT_TRUE(app.world_map);
  const WorldMapScreen& map = *app.world_map;
  EXPECT_EQ(app.screen, Screen::world_map);
  EXPECT_EQ(app.map_focus, 5u);
  EXPECT_EQ(map.figure, anchor(4));
  EXPECT_EQ(map.scroll, (MapPoint{260, 402}));
  EXPECT_TRUE(map.panning);
  EXPECT_EQ(map.facing, anchor(5));
  EXPECT_EQ(map.card, std::optional<uint32_t>(4));
  EXPECT_EQ(map.card_queue, std::deque<uint32_t>{30});
  EXPECT_TRUE(app.campaign->pending_stat_cards.empty());
  EXPECT_EQ(app.cursor.x, 320);  // the fake window's centre
  EXPECT_EQ(app.cursor.y, 240);

  // An open bonus portal becomes the focus for the next entry.
  std::get<Vn2CampaignRecord>(app.campaign->record).portals[1].state = 2;
  // Portal 1 stands for bonus level 30 + 1, so the focus becomes 31 rather than the current level
  // 5.
  captured([&] { enter_world_map(app, loop); });
  EXPECT_EQ(app.map_focus, 31u);
}

// If the map cannot be shown, the campaign must not get stuck: after the note the current level is
// launched directly, or a finished campaign ends the program.
TEST(AppWorldMapRoute, WithoutArtTheCampaignGoesOn) {
  ruv::test::TempWorkDir dir("world-map-no-art");
  const std::string note =
      "note: world-map screen unavailable: baked/assets/vn2-ui/worldmap-bg.bin: No such file or directory (rebake — "
      "epoch 16 adds it)\n";
  struct Row {
    const char* name;
    std::optional<int32_t> level;
    std::string out, err_tail;
    bool exit;
  };
  // Level 7 is really attempted. The empty work directory has no level file, so the launch fails
  // with an error and asks for exit. Without a campaign nothing is launched and the loop keeps
  // running.
  const Row rows[] = {
      {"no campaign: level 0, which needs a campaign", std::nullopt, "", "", false},
      {"level 7 starts at once", 7, "campaign: launching level 7\n",
       "error: campaign level 7: baked/vn2/level-007.obll: No such file or directory\n", true},
      {"complete: the program ends", 25, "campaign complete!\n", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PortLog log;
    App app = ruv::test::test_app(log, {false, false, false});
    if (row.level) {
      app.campaign = vn2_campaign_at(*row.level);
    }
    EventLoop loop;
    const Streams streams = captured([&] { enter_world_map(app, loop); });
    EXPECT_FALSE(app.world_map);
    EXPECT_EQ(streams.out, row.out);
    EXPECT_EQ(streams.err, note + row.err_tail);
    EXPECT_EQ(loop.exit_requested, row.exit);
  }
}

// --- Step -------------------------------------------------------------------------------------------------

TEST(AppWorldMapStep, PanThenFlightToTheCurrentLevel) {
  WorldMapScreen map = shared_map();
  const Vn2CampaignRecord record = record_at(5);
  worldmap_sync(map, record);
  worldmap_set_route(map, record, true, 4);
  // The test places the figure itself, on the landmark where enter_world_map leaves it after level
  // 4.
  map.figure = anchor(4);
  // The pan covers 28 pixels in 0.1 s, from 260 to 288. A second such step would reach 316, so it
  // stops at the target, 304, and ends the pan.
  worldmap_tick(map, 0.1f, record);
  EXPECT_EQ(map.scroll, (MapPoint{288, 402}));
  // The point lies 5 pixels inside landmark 5, whose map corner is (610, 666), converted to screen
  // pixels by taking off the scroll.
  EXPECT_FALSE(worldmap_select(map, record, 640, 480, 610 + 5 - 288, 666 + 5 - 402));  // no press while panning
  worldmap_tick(map, 0.1f, record);
  EXPECT_EQ(map.scroll, (MapPoint{304, 402}));
  EXPECT_FALSE(map.panning);
  map.cues.clear();  // the first step's animation cue

  // The same map point as before the pan ended, now at (311, 269) on screen; this time the press
  // starts the flight.
  const Streams streams = captured([&] { EXPECT_TRUE(worldmap_select(map, record, 640, 480, 610 + 5 - 304, 666 + 5 - 402)); });
  EXPECT_EQ(streams.out, "world map: flying to level 5\n");
  EXPECT_EQ(map.cues, std::vector<uint8_t>{kMapCueTakeOff});
  EXPECT_TRUE(map.flying && map.normal_progression && map.flight_started);
  // The flight ends 20 pixels right of and below the landmark's corner, and the figure is expected
  // exactly there.
  const MapPoint centre{630, 686};
  const float distance = std::hypot(centre.x - map.figure.x, centre.y - map.figure.y);
  int frames = 0;
  // The cap of 100 frames keeps a flight that never arrives from hanging the test.
  while (!map.arrival && frames < 100) {
    worldmap_tick(map, 0.05f, record);
    ++frames;
  }
  // The flight covers 18 pixels in a 0.05 s step. From (462, 660) the distance is 170: after
  // ceil(152 / 18) = 9 steps 8 pixels remain, less than one step, and the tenth step lands.
  EXPECT_EQ(frames, static_cast<int>(std::ceil((distance - 18) / 18)) + 1);
  EXPECT_EQ(map.arrival, std::optional<uint32_t>(5));
  EXPECT_EQ(map.figure, centre);
  EXPECT_FALSE(map.flying);
  EXPECT_TRUE(map.at_current);
}

// The current landmark first plays an opening animation and then loops; the narration is asked for
// once the opening is over, unless the level's own portal is open.
TEST(AppWorldMapStep, OpeningAnimationThenNarration) {
  struct Row {
    const char* name;
    int32_t level;
    std::array<uint16_t, 5> portals;
    bool narrated;
    long openings;  // the current level's landmark and the open portals
  };
  const Row rows[] = {
      {"level 5", 5, {3, 3, 3, 3, 3}, true, 1},
      {"level 4 with its portal open: no narration", 4, {2, 3, 3, 3, 3}, false, 2},
      {"level 4 with its portal closed", 4, {3, 3, 3, 3, 3}, true, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WorldMapScreen map = shared_map();
    const Vn2CampaignRecord record = record_at(row.level, row.portals);
    worldmap_sync(map, record);
    worldmap_set_route(map, record, false, 0);
    // Ending the pan by hand keeps the scroll fixed, so the landmark stays at one screen position
    // over the 40 frames.
    map.panning = false;
    std::vector<uint32_t> shown;
    std::vector<float> narrated_at;
    std::vector<uint8_t> cues;
    for (int frame = 0; frame < 40; ++frame) {
      worldmap_tick(map, 0.04f, record);
      // Taking the request out as the frame would do means a second request would be recorded as a
      // second entry instead of hiding behind the first.
      if (std::exchange(map.narration, std::nullopt)) narrated_at.push_back(map.clock);
      const std::vector<UiQuad> quads = worldmap_update(map, record, 640, 480, 0, 0);
      const auto& lm = kMapLandmarks[static_cast<size_t>(row.level)];
      for (const UiQuad& q : quads) {
        // The landmark's quad is found by its corner on screen, at scale 1. It must lie wholly
        // inside the view: a trimmed quad has no matching sprite, and the result is dereferenced
        // unchecked.
        if (q.rect[0] == lm.x - map.scroll.x && q.rect[1] == lm.y - map.scroll.y) shown.push_back(*sprite_of(map, q));
      }
      // Cues are drained after each frame, so one that is queued once is counted once.
      std::ranges::copy(std::exchange(map.cues, {}), std::back_inserter(cues));
    }
    EXPECT_EQ(std::ranges::count(cues, kMapCueOpening), row.openings);
    ASSERT_GE(shown.size(), 30u);
    EXPECT_EQ(shown.front(), 70u);
    // At 12.5 sprites a second, 13 frames of 0.04 s after the first give 0.52 x 12.5 = 6.5, so the
    // opening has reached sprite 76.
    EXPECT_EQ(shown[13], 70u + static_cast<uint32_t>(std::floor(13 * 0.04f * 12.5f)));
    EXPECT_GE(shown[28], 33u);  // 1.16 s: looping
    EXPECT_LE(shown[28], 35u);
    if (row.narrated) {
      ASSERT_EQ(narrated_at.size(), 1u);
      // The opening lasts 1.12 s, which is 14 sprites at 12.5 a second. The request has to come
      // after that, with a few frames of leeway.
      EXPECT_GT(narrated_at[0], 1.12f);
      EXPECT_LT(narrated_at[0], 1.25f);
    } else {
      EXPECT_TRUE(narrated_at.empty());
      // The request counts as made even though nothing is narrated, which keeps it from being
      // raised on a later tick.
      EXPECT_TRUE(map.narration_requested);
    }
  }
}

TEST(AppWorldMapStep, CuesOfTheCompleteCampaignAndThePeriodicAnimations) {
  WorldMapScreen map = shared_map();
  const Vn2CampaignRecord record = record_at(25);
  std::vector<std::pair<float, uint8_t>> cues;
  for (int frame = 0; frame < 100; ++frame) {
    // 100 steps of 0.1 s cover 10 s of map time, enough for several rounds of the periodic
    // animations.
    worldmap_tick(map, 0.1f, record);
    for (uint8_t cue : std::exchange(map.cues, {})) cues.emplace_back(map.clock, cue);
  }
  // The first step: row 11's cue (its animation cues come before the campaign's), then the complete cue.
  ASSERT_GE(cues.size(), 2u);
  EXPECT_EQ(cues[0], (std::pair<float, uint8_t>{0.1f, 5}));
  EXPECT_EQ(cues[1], (std::pair<float, uint8_t>{0.1f, kMapCueComplete}));
  // The record stays complete on every step, yet its cue must sound once and not on each tick.
  EXPECT_EQ(std::ranges::count_if(cues, [](const auto& c) { return c.second == kMapCueComplete; }), 1);
  // Row 0 plays from 4 s every 23 / 12.5 + 4 = 5.84 s; row 11 (pause 0) every 0.96 s from clock 0,
  // so in 10 s it starts 11 times (0, 0.96, ..., 9.6), the first cued by the first step.
  std::vector<float> row0;
  for (const auto& [at, cue] : cues)
    if (cue == 38) row0.push_back(at);
  ASSERT_GE(row0.size(), 3u);  // rows 0 and 1 share cue 38
  // A cue is seen with the clock at the end of the step in which its animation starts: a start at
  // 4 s belongs to the step from 4.0 to 4.1, just as the start at 0 is seen at 0.1.
  EXPECT_NEAR(row0[0], 4.1f, 1e-3);
  EXPECT_EQ(std::ranges::count_if(cues, [](const auto& c) { return c.second == 5; }), 11);
}

// Edge scrolling speeds up while the pointer stays at the edge, and the scroll is kept within 0 to
// 640 and 0 to 480, which is the 1280 x 960 map less the 640 x 480 view.
TEST(AppWorldMapStep, Scrolling) {
  WorldMapScreen map = shared_map();
  map.scroll = {600, 100};
  float previous = map.scroll.x;
  std::vector<float> steps;
  for (int frame = 0; frame < 20; ++frame) {
    worldmap_edge_scroll(map, 1, 0, 0.01f);
    steps.push_back(map.scroll.x - previous);
    previous = map.scroll.x;
  }
  // The distance is speed x 70 x seconds, and the speed grows by 2.8 a step here: 1.96 pixels,
  // then 3.92. At that rate the 40 pixels to the limit are used up on the sixth step.
  EXPECT_NEAR(steps[0], 2.8f * 70 * 0.01f, 1e-3);
  EXPECT_NEAR(steps[1], 5.6f * 70 * 0.01f, 1e-3);
  EXPECT_EQ(map.scroll.x, 640);  // clamped
  // The speed has its own ceiling of 24 and goes on rising to it after the scroll has hit its
  // limit.
  EXPECT_EQ(map.edge_speed, 24);
  // Leaving the edge drops the speed at once, so the next scroll starts slowly again.
  worldmap_edge_scroll(map, 0, 0, 0.01f);
  EXPECT_EQ(map.edge_speed, 0);
  map.scroll = {100, 100};
  map.edge_speed = 10;
  map.panel.open = true;
  // An open panel holds the map still and also clears the speed, so closing the panel does not
  // resume a fast scroll.
  worldmap_edge_scroll(map, -1, 0, 0.01f);
  EXPECT_EQ(map.scroll, (MapPoint{100, 100}));
  EXPECT_EQ(map.edge_speed, 0);
  map.panel.open = false;
  worldmap_scroll_by(map, -1000, 5000);
  EXPECT_EQ(map.scroll, (MapPoint{0, 480}));
  // During a flight even a direct scroll request is ignored, and the view stays where it was.
  map.flying = true;
  worldmap_scroll_by(map, 50, -50);
  EXPECT_EQ(map.scroll, (MapPoint{0, 480}));
}

// --- Input ------------------------------------------------------------------------------------------------

// Presses through the window's events on an App on the map at level 5, figure on landmark 4.
TEST(AppWorldMapInput, PressesKeysAndTheEscapeChain) {
  // A row prepares the map, feeds its events in order and checks the result. The check sees the
  // map and the loop but not the App.
  struct Row {
    const char* name;
    std::function<void(WorldMapScreen&)> setup;
    std::vector<ruv::render::WindowEvent> events;
    std::function<void(const WorldMapScreen&, const EventLoop&)> check;
  };
  const MouseInput left{true, MouseButton::left}, right{true, MouseButton::right}, middle{true, MouseButton::middle};
  const auto cursor = [](float x, float y) { return ruv::render::CursorMoved{x, y}; };
  const KeyInput esc = key_press(key::escape, LogicalKey::escape);
  // Landmark 5 on screen at scroll (304, 402); landmark 3 (played) at (549, 626).
  const auto at5 = cursor(610 + 10 - 304, 666 + 10 - 402);
  const auto at3 = cursor(549 + 10 - 304, 626 + 10 - 402);
  const auto corner = cursor(600, 20);  // the load button
  // The rows fix who gets a press first: a shown card, then the open panel, then the corner
  // buttons and landmarks. A press that is taken goes no further, which is why the checks also
  // look at what did not happen.
  const std::vector<Row> rows = {
      {"a card takes the press, even on a landmark", [](WorldMapScreen& m) { m.card = 4; }, {at5, left},
       [](const WorldMapScreen& m, const EventLoop&) {
         EXPECT_FALSE(m.card);
         EXPECT_FALSE(m.flying);
       }},
      {"a card takes a key, and the next card follows",
       [](WorldMapScreen& m) {
         m.card = 4;
         m.card_queue = {6};
       },
       {esc}, [](const WorldMapScreen& m, const EventLoop&) { EXPECT_EQ(m.card, std::optional<uint32_t>(6)); }},
      {"a corner button", [](WorldMapScreen&) {}, {corner, left},
       [](const WorldMapScreen& m, const EventLoop&) {
         // The press just records which button was hit and queues a click; the frame opens the
         // panel later, as StepDrawCornerButtonsAndArrival shows.
         EXPECT_EQ(m.corner, CornerButton::load);
         EXPECT_EQ(m.cues, std::vector<uint8_t>{kMapCueClick});
       }},
      {"the open panel takes every press",
       [](WorldMapScreen& m) { open_slot_panel(m, kMapPanelSave, {}); }, {corner, left, at5, left},
       [](const WorldMapScreen& m, const EventLoop&) {
         EXPECT_EQ(m.corner, CornerButton::none);
         EXPECT_FALSE(m.flying);
       }},
      {"the current level's landmark", [](WorldMapScreen&) {}, {at5, left},
       [](const WorldMapScreen& m, const EventLoop&) {
         EXPECT_TRUE(m.flying);
         EXPECT_EQ(m.flight_level, 5u);
         EXPECT_TRUE(m.normal_progression);
       }},
      {"a played level is a replay, not a normal progression", [](WorldMapScreen&) {}, {at3, left},
       [](const WorldMapScreen& m, const EventLoop&) {
         EXPECT_TRUE(m.flying);
         EXPECT_EQ(m.flight_level, 3u);
         EXPECT_FALSE(m.normal_progression);
       }},
      {"the other button on a played level shows its card",
       [](WorldMapScreen& m) { m.card_queue = {7}; }, {at3, right},
       [](const WorldMapScreen& m, const EventLoop&) {
         // A card asked for by hand replaces whatever was waiting, so dismissing it does not bring
         // up card 7.
         EXPECT_EQ(m.card, std::optional<uint32_t>(3));
         EXPECT_TRUE(m.card_queue.empty());
       }},
      {"the middle button on a played level does nothing", [](WorldMapScreen&) {}, {at3, middle},
       [](const WorldMapScreen& m, const EventLoop&) {
         EXPECT_FALSE(m.card);
         EXPECT_FALSE(m.flying);
       }},
      {"the other button on the current level does nothing", [](WorldMapScreen&) {}, {at5, right},
       [](const WorldMapScreen& m, const EventLoop&) {
         EXPECT_FALSE(m.card);
         EXPECT_FALSE(m.flying);
       }},
      {"Escape closes the panel, then asks for the main menu",
       [](WorldMapScreen& m) { open_slot_panel(m, kMapPanelLoad, {}); }, {esc},
       [](const WorldMapScreen& m, const EventLoop&) {
         EXPECT_FALSE(m.panel.open);
         // One Escape is used up by closing the panel. A second one is needed before the main menu
         // is asked for, and neither ends the program.
         EXPECT_EQ(m.cues, std::vector<uint8_t>{kMapCueClick});
         EXPECT_EQ(m.action, PanelAction::none);
       }},
      {"Escape twice", [](WorldMapScreen& m) { open_slot_panel(m, kMapPanelLoad, {}); }, {esc, esc},
       [](const WorldMapScreen& m, const EventLoop& loop) {
         EXPECT_EQ(m.action, PanelAction::main_menu);
         EXPECT_FALSE(loop.exit_requested);
       }},
      {"the movement keys scroll", [](WorldMapScreen&) {}, {key_press(key::letter('d'))},
       [](const WorldMapScreen&, const EventLoop&) {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PortLog log;
    App app = ruv::test::test_app(log);
    app.campaign = vn2_campaign_at(5);
    app.screen = Screen::world_map;
    app.world_map = shared_map();
    WorldMapScreen& map = *app.world_map;
    map.scroll = {304, 402};
    map.figure = anchor(4);
    row.setup(map);
    EventLoop loop;
    captured([&] {
      for (const ruv::render::WindowEvent& event : row.events) {
        // On the map the window keeps the pointer; its position is the App's.
        if (const auto* moved = std::get_if<ruv::render::CursorMoved>(&event)) {
          // The position is written to the App and the event is not sent on, so the press that
          // follows is judged at this point.
          app.cursor = {moved->x, moved->y};
        } else {
          app_window_event(app, loop, event);
        }
      }
    });
    row.check(map, loop);
    // This row is checked here by name, because the flag it sets is on the App, which the row's
    // own check does not receive.
    if (std::string(row.name) == "the movement keys scroll") {
      EXPECT_TRUE(app.strafe_right);
    }
  }
}

// --- Panel ------------------------------------------------------------------------------------------------

TEST(AppWorldMapPanel, UnrollRowsAndConfirm) {
  // The flag tells whether a slot holds something to load. Saving may pick the empty row, loading
  // may not.
  const std::vector<MapPanelRow> slots = {{"SLOT 1  L3", true}, {"Empty", false}, {"Mira  L5", true}};
  struct Row {
    const char* name;
    uint8_t mode;
    // Seconds of unrolling before the first press. The 200 pixel panel is still moving at 0.17 s
    // and open at 0.2 s; the 60 pixel restart panel is open by 0.1 s.
    float unrolled_for;
    std::vector<MapPoint> presses;  // reference pixels, relative to the panel's corner
    bool enter;
    bool open;
    // Compared just for rows whose panel stays open; the slot, likewise, counts only when an
    // action came out.
    std::optional<uint64_t> chosen;
    PanelAction action;
    uint64_t slot;
    size_t cues;
  };
  // The buttons lie 10 pixels above the bottom edge, so the shorter restart panel needs an OK
  // point of its own.
  const MapPoint ok{20, 200 - 10}, cancel{70, 200 - 10}, restart_ok{20, 60 - 10};
  // Rows are 16 pixels high starting at y 32, and the point is 4 pixels into the row: row 2 is
  // pressed at y 68.
  const auto row_at = [](int i) { return MapPoint{50, 32 + 16.0f * static_cast<float>(i) + 4}; };
  // Slots count from 0, so the row called 3 is slot 2. A press that is accepted queues one cue,
  // which is why a row followed by OK gives two and an ignored press none. OK without a row still
  // clicks but leaves the panel open, and Cancel closes it without an action.
  const Row rows[] = {
      {"OK while unrolling does nothing", kMapPanelSave, 0.17f, {row_at(0), ok}, false, true, std::nullopt,
       PanelAction::none, 0, 0},
      {"save: a row, then OK", kMapPanelSave, 0.2f, {row_at(1), ok}, false, false, std::nullopt, PanelAction::save, 1, 2},
      {"save: OK without a row keeps the panel", kMapPanelSave, 0.2f, {ok}, false, true, std::nullopt,
       PanelAction::none, 0, 1},
      {"load: an empty slot is ignored", kMapPanelLoad, 0.2f, {row_at(1)}, false, true, std::nullopt,
       PanelAction::none, 0, 0},
      {"load: a saved slot and OK", kMapPanelLoad, 0.2f, {row_at(2), ok}, false, false, std::nullopt, PanelAction::load,
       2, 2},
      {"save: Enter with row 3 chosen", kMapPanelSave, 0.2f, {row_at(2)}, true, false, std::nullopt, PanelAction::save,
       2, 2},
      {"restart: OK", kMapPanelRestart, 0.1f, {restart_ok}, false, false, std::nullopt, PanelAction::restart, 0, 1},
      {"Cancel", kMapPanelSave, 0.2f, {row_at(0), cancel}, false, false, std::nullopt, PanelAction::none, 0, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WorldMapScreen map = shared_map();
    const Vn2CampaignRecord record = record_at(5);
    map.panning = false;
    open_slot_panel(map, row.mode, row.mode == kMapPanelRestart ? std::vector<MapPanelRow>{} : slots);
    worldmap_tick(map, row.unrolled_for, record);
    map.cues.clear();  // the first step's animation cue
    // The presses are given relative to the panel and moved to its corner here, since the press
    // function takes reference pixels of the whole view.
    for (MapPoint p : row.presses) worldmap_panel_press(map, {map.panel.x + p.x, map.panel.y + p.y});
    if (row.enter) worldmap_panel_enter(map);
    EXPECT_EQ(map.panel.open, row.open);
    if (row.open) {
      EXPECT_EQ(map.panel.chosen, row.chosen);
    }
    EXPECT_EQ(map.action, row.action);
    if (row.action != PanelAction::none) {
      EXPECT_EQ(map.action_slot, row.slot);
    }
    EXPECT_EQ(map.cues.size(), row.cues);
  }
}

// --- Drawing ----------------------------------------------------------------------------------------------

TEST(AppWorldMapDraw, ScaleOriginAndClipping) {
  struct Row {
    float width, height;
    float scale, ox, oy;
  };
  // The 640 x 480 view is scaled by the smaller of the two ratios and centred. For 1000 x 600 the
  // ratios are 1.5625 and 1.25, so the view is 800 wide and leaves (1000 - 800) / 2 = 100 on each
  // side.
  const Row rows[] = {{640, 480, 1, 0, 0}, {1280, 960, 2, 0, 0}, {800, 480, 1, 80, 0}, {640, 720, 1, 0, 120},
                      {1000, 600, 1.25f, 100, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.width);
    WorldMapScreen map = shared_map();
    const Vn2CampaignRecord record = record_at(25);
    // The far corner of the map, so that sprites cross the left and top edges of the view and have
    // to be trimmed.
    map.scroll = {640, 480};
    map.clock = 3;
    const std::vector<UiQuad> quads = worldmap_update(map, record, row.width, row.height, row.ox + 5, row.oy + 5);
    ASSERT_GE(quads.size(), 2u);
    EXPECT_EQ(quads[0].rect, (std::array<float, 4>{row.ox, row.oy, 640 * row.scale, 480 * row.scale}));
    EXPECT_EQ(quads[0].uv, (std::array<float, 4>{640, 480, 640, 480}));  // the background's bottom-right quarter
    // Stops before the last quad, which is the pointer and may reach beyond the view.
    for (size_t i = 0; i + 1 < quads.size(); ++i) {
      const UiQuad& q = quads[i];
      EXPECT_GE(q.rect[0], row.ox);
      EXPECT_GE(q.rect[1], row.oy);
      EXPECT_LE(q.rect[0] + q.rect[2], row.ox + 640 * row.scale + 1e-3);
      EXPECT_LE(q.rect[1] + q.rect[3], row.oy + 480 * row.scale + 1e-3);
    }
    // The map's pointer comes last, unclipped, at the pointer.
    EXPECT_EQ(sprite_of(map, quads.back()), std::optional<uint32_t>(239));
    EXPECT_NEAR(quads.back().rect[0], row.ox + 5, 1e-3);
    // Elements left of map x 640 - their width are not drawn: the decorations at x < 630.
    EXPECT_EQ(count_sprite(map, quads, 285), 0u);
  }
}

TEST(AppWorldMapDraw, ClipTrimsTheAtlasRectangle) {
  WorldMapScreen map = shared_map();
  const Vn2CampaignRecord record = record_at(0);
  map.scroll = {0, 0};
  map.figure = {635, 200};  // a 10 x 10 figure half outside the view
  map.facing = {635, 100};
  const std::vector<UiQuad> quads = worldmap_update(map, record, 640, 480, 0, 0);
  const SpriteRect& up = map.sprites[1];
  // Searched by the atlas corner alone, because the trimmed figure below no longer has the full
  // width that sprite_of compares.
  const auto figure = std::ranges::find_if(quads, [&](const UiQuad& q) { return q.uv[1] == up.y && q.uv[0] == up.x; });
  ASSERT_NE(figure, quads.end());
  EXPECT_EQ(figure->rect, (std::array<float, 4>{630, 195, 10, 10}));
  // Centred on 638 the figure spans 633 to 643, so 3 pixels go at the right edge of 640. The quad
  // and its atlas rectangle both shrink to 7, which cuts the sprite instead of squeezing it. At
  // 635 it ended exactly on the edge and stayed whole.
  map.figure = {638, 200};
  map.facing = {638, 100};
  const std::vector<UiQuad> cut = worldmap_update(map, record, 640, 480, 0, 0);
  const auto part = std::ranges::find_if(cut, [&](const UiQuad& q) { return q.uv[1] == up.y && q.uv[0] == up.x; });
  ASSERT_NE(part, cut.end());
  EXPECT_EQ(part->rect, (std::array<float, 4>{633, 195, 7, 10}));
  EXPECT_EQ(part->uv[2], 7);
}

// The route behind a flight is dotted every 12 pixels from where it began, and no dot is drawn at
// the flight's present position.
TEST(AppWorldMapDraw, RouteDotsAndFigureSprites) {
  const Vn2CampaignRecord record = record_at(0);
  struct Dots {
    float length;
    size_t dots;
  };
  // At 24 pixels there is one dot, 12 from the start; 36 gives two, at 12 and 24. At 23 the second
  // interval is not complete, so even the first dot is missing.
  for (const Dots& row : {Dots{23, 0}, Dots{24, 1}, Dots{36, 2}}) {
    SCOPED_TRACE(row.length);
    WorldMapScreen map = shared_map();
    map.scroll = {0, 0};
    // During the flight the figure's point stays at the start, and flight_pos is what moves.
    map.figure = {100, 100};
    map.flying = true;
    map.normal_progression = true;
    map.flight_pos = {100 + row.length, 100};
    map.flight_dest = {300, 100};
    const std::vector<UiQuad> quads = worldmap_update(map, record, 640, 480, 0, 0);
    EXPECT_EQ(count_sprite(map, quads, 139), row.dots);
    if (row.dots == 1) {
      const auto dot = std::ranges::find_if(quads, [&](const UiQuad& q) { return sprite_of(map, q) == 139u; });
      // The first dot is centred on x 112 and drawn from 3 pixels further left.
      EXPECT_EQ(dot->rect[0], 112 - 3);
    }
  }
  // Facing straight up: sprites 1 to 4 at 6.25 frames a second.
  WorldMapScreen map = shared_map();
  map.scroll = {0, 0};
  map.figure = {300, 300};
  map.facing = {300, 200};
  std::vector<uint32_t> frames;
  // A frame lasts 0.16 s. The clocks lie just past its multiples, so rounding cannot put a sample
  // on the wrong side of a change; at 0.65 s the cycle is back at sprite 1.
  for (float clock : {0.0f, 0.17f, 0.33f, 0.49f, 0.65f}) {
    map.clock = clock;
    const std::vector<UiQuad> quads = worldmap_update(map, record, 640, 480, 0, 0);
    // The figure is 10 x 10 and centred on (300, 300), so its corner is at (295, 295).
    for (const UiQuad& q : quads)
      if (q.rect[0] == 295 && q.rect[1] == 295) frames.push_back(*sprite_of(map, q));
  }
  EXPECT_EQ(frames, (std::vector<uint32_t>{1, 2, 3, 4, 1}));
}

// --- Statistics card --------------------------------------------------------------------------------------

TEST(AppWorldMapCard, DetailedAndRetailFigures) {
  Vn2CampaignRecord record = record_at(6);
  ruv::sim::LevelStatsTally s;
  s.kills[0] = 6;
  s.kills[2] = 3;
  s.nature_kills = 1;
  s.alive = 10;
  s.spells_total = 4;
  s.spells_found = 3;
  s.shots = 8;
  s.hits = 5;
  s.mana_total = 100;
  s.mana_owned = 60;
  s.mana_in_castle = 20;
  // The counts give 6 + 3 + 1 = 10 kills among 20 creatures, and 5 hits of 8 shots. Of 60 mana
  // owned 20 is in the castle, which leaves 40 for the dwellings, and 100 - 60 = 40 is unclaimed.
  record.level_stats[3] = vn2_level_stats_row(s);
  // The stored percentages and the time in seconds; 3725 is 1 hour, 2 minutes and 5 seconds.
  record.level_results[3].values = {75, 62, 50, 60, 3725};
  const std::vector<std::string>& strings = shared_map().strings;
  const std::optional<MapCard> card = worldmap_card(record, 3, strings);
  ASSERT_TRUE(card);
  using R = MapCardRow;
  EXPECT_EQ(card->rows, (std::vector<R>{
                            {"S386", "3 (75.0%)"},
                            {"S385", "5 hits, 3 misses (62.5%)"},
                            {"Creatures Killed", "10 (50.0%)"},  // entry 384 is blank
                            {"- by you", "6 (30.0%)", true},
                            {"- by rivals", "3 (15.0%)", true},
                            {"- by nature", "1 (5.0%)", true},
                            {"- still alive", "10 (50.0%)", true},
                            {"S377", "60 (60.0%)"},
                            {"S377 claimed", "60 (60.0%)"},
                            {"- in castle", "20 (20.0%)", true},
                            {"- in dwellings", "40 (40.0%)", true},
                            {"S377 unclaimed", "40 (40.0%)"},
                            {"S394", "01:02:05"},
                        }));
  EXPECT_FALSE(card->title.empty());
  // The title must not end in a space.
  EXPECT_NE(card->title.back(), ' ');

  // A single count of -1 is enough to give up the detailed form for the whole card. The empty
  // string list brings in the built-in labels, and the negative time is shown as zero.
  record.level_stats[3][7] = -1;
  record.level_results[3].values[4] = -5;
  const std::optional<MapCard> retail = worldmap_card(record, 3, {});
  ASSERT_TRUE(retail);
  EXPECT_EQ(retail->rows, (std::vector<R>{{"Spells found", "75%"},
                                          {"Accuracy", "62%"},
                                          {"Creatures Killed", "50%"},
                                          {"Mana", "60%"},
                                          {"Time Taken", "00:00:00"}}));
  // The counts are valid again, so the detailed form returns. With no shots there is nothing to
  // divide by, and the accuracy reads 100.0%.
  s.shots = 0;
  s.hits = 0;
  record.level_stats[3] = vn2_level_stats_row(s);
  EXPECT_EQ(worldmap_card(record, 3, {})->rows[1], (R{"Accuracy", "100.0%"}));
}

TEST(AppWorldMapCard, BonusLevelsByPortalState) {
  struct Row {
    std::array<uint16_t, 5> states;
    uint32_t level;
    std::optional<size_t> record;
  };
  // Level 30 + k uses bonus result k, so 32 finds 2. States 1, 2 and 3 make no difference here,
  // but a 0 in an earlier portal hides the ones after it, and level 40 lies past the five portals.
  const Row rows[] = {
      {{3, 3, 3, 3, 3}, 32, 2}, {{2, 2, 2, 2, 2}, 31, 1}, {{1, 1, 1, 1, 1}, 34, 4},
      {{3, 0, 3, 3, 3}, 32, std::nullopt},  // the scan stops at a record with state 0
      {{3, 3, 3, 3, 3}, 40, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    Vn2CampaignRecord record = record_at(10, row.states);
    // Each result carries its own index as the first percentage, so the card's first row tells
    // which one was picked.
    for (size_t k = 0; k < 5; ++k) record.bonus_results[k].values = {static_cast<int32_t>(k), 0, 0, 0, 0};
    // Marks the level counts as unrecorded, so that the card is expected in its plain form, whose
    // first row is that percentage.
    for (auto& stats : record.level_stats) stats.fill(-1);
    const std::optional<MapCard> card = worldmap_card(record, row.level, {});
    ASSERT_EQ(card.has_value(), row.record.has_value());
    if (card) {
      EXPECT_EQ(card->rows[0].value, std::to_string(*row.record) + "%");
    }
  }
}

TEST(AppWorldMapDraw, CardAndPanelOverlay) {
  WorldMapScreen map = shared_map();
  const Vn2CampaignRecord record = record_at(5);
  map.scroll = {304, 402};
  map.card = 3;
  std::vector<UiQuad> quads;
  draw_world_map(map, record, quads, 1, {});
  // The card's background is recognised by its opacity of 0.85.
  const auto black = std::ranges::find_if(quads, [](const UiQuad& q) { return q.tint[3] == 0.85f; });
  ASSERT_NE(black, quads.end());
  EXPECT_EQ(black->rect[1], 50);
  EXPECT_GE(black->rect[2], 240);
  // The width is a multiple of 16 and at least 240, and the card is centred on x 320 with its left
  // edge rounded down to a whole pixel.
  EXPECT_EQ(std::fmod(black->rect[2], 16.0f), 0);
  EXPECT_EQ(black->rect[0], std::floor(320 - black->rect[2] / 2));
  EXPECT_GT(count_sprite(map, quads, 275), 0u);

  map.card.reset();
  open_slot_panel(map, kMapPanelSave, {{"SLOT 1", false}});
  worldmap_tick(map, 0.01f, record);
  std::vector<UiQuad> unrolling;
  draw_world_map(map, record, unrolling, 2, {});
  EXPECT_EQ(count_sprite(map, unrolling, 257), 0u);  // buttons only once unrolled
  worldmap_tick(map, 0.5f, record);
  std::vector<UiQuad> open;
  // The pointer is given in reference pixels even though the drawing is at scale 2: the panel's
  // corner (29, 60) plus (20, 180) falls on OK, which is drawn lit while Cancel stays plain.
  draw_world_map(map, record, open, 2, {(29 + 20) , 60 + 200 - 20});
  EXPECT_EQ(count_sprite(map, open, 258), 1u);  // OK under the pointer
  EXPECT_EQ(count_sprite(map, open, 255), 1u);
  const auto body = std::ranges::find_if(open, [](const UiQuad& q) { return q.uv[2] == 0 && q.tint == kVn2PanelBody; });
  ASSERT_NE(body, open.end());
  // The body starts 10 pixels in from the panel's corner, at (39, 70), and all four values are
  // doubled by the scale.
  EXPECT_EQ(body->rect, (std::array<float, 4>{2 * 39, 2 * 70, 2 * 92, 2 * 200}));
}

// --- The frame ----------------------------------------------------------------------------------------------

TEST(AppWorldMapFrame, StepDrawCornerButtonsAndArrival) {
  ruv::test::TempWorkDir dir("world-map-frame");
  ruv::test::write_menu_art("baked/assets/vn2-ui", ruv::test::vn2_map_art());
  PortLog log;
  App app = ruv::test::test_app(log);
  app.campaign = vn2_campaign_at(5);
  app.screen = Screen::world_map;
  EventLoop loop;
  // No screen exists yet, so the frame loads the map itself. The second frame must find the atlas
  // already uploaded, hence the single upload in the log.
  captured([&] { world_map_frame(app, 0.02f, loop); });
  ASSERT_TRUE(app.world_map);
  captured([&] { world_map_frame(app, 0.02f, loop); });
  EXPECT_EQ(std::ranges::count_if(log.calls, [](const std::string& c) { return c.starts_with("set_ui_atlas 1280x"); }), 1);
  EXPECT_EQ(app.uploaded_atlas, kAtlasWorldMap);

  // Set directly, as a press on the button would leave it. The work directory has no saves, so the
  // eight slots are listed without one.
  app.world_map->corner = CornerButton::save;
  captured([&] { world_map_frame(app, 0.02f, loop); });
  EXPECT_TRUE(app.world_map->panel.open);
  EXPECT_EQ(app.world_map->panel.rows.size(), 8u);
  EXPECT_EQ(app.world_map->panel.rows[0].text, "Empty");

  app.world_map->action = PanelAction::restart;
  // Clears the figure's position, so that finding it on landmark 0 afterwards proves the restart
  // put it there.
  app.world_map->figure = {};
  Streams streams = captured([&] { world_map_frame(app, 0.02f, loop); });
  EXPECT_EQ(streams.out, "campaign restarted (unsaved until you save)\n");
  EXPECT_EQ(std::get<Vn2CampaignRecord>(app.campaign->record).campaign_level, 0);
  EXPECT_FALSE(app.world_map->panel.open);
  EXPECT_EQ(app.world_map->figure, anchor(0));

  std::get<Vn2CampaignRecord>(app.campaign->record).campaign_level = 5;
  // An arrival at 3 with the campaign at 5 counts as a replay, and the launch message says so.
  app.world_map->arrival = 3;
  // The arrival's frame builds no map quads: the renderer keeps the map it last showed.
  const std::vector<UiQuad> shown = static_cast<ruv::test::FakeRenderer&>(*app.renderer).ui_quads;
  ASSERT_FALSE(shown.empty());
  streams = captured([&] { world_map_frame(app, 0.02f, loop); });
  EXPECT_EQ(streams.out, "campaign: launching level 3 (replay: no spell XP)\n");
  EXPECT_TRUE(loop.exit_requested);  // the synthetic tree has no levels
  EXPECT_EQ(static_cast<ruv::test::FakeRenderer&>(*app.renderer).ui_quads.size(), shown.size());

  app.campaign.reset();
  app.screen = Screen::world_map;
  captured([&] { world_map_frame(app, 0.02f, loop); });
  EXPECT_EQ(app.screen, Screen::main_menu);
}

// The frame plays the cues the map queued with sound on, and the narration it asked for as speech
// (segment 0) with sound and speech on; a narration that cannot play is a note and the map goes on.
TEST(AppWorldMapFrame, CuesAndNarrationFollowTheSoundSwitches) {
  ruv::test::TempWorkDir dir("world-map-sounds");
  ruv::test::write_menu_art("baked/assets/vn2-ui", ruv::test::vn2_map_art());
  struct Case {
    const char* label;
    bool sound, speech;
    std::optional<std::string> error;
    std::vector<std::string> calls;
    std::string err;
  };
  // The click and the take-off play as own sounds 14 and 19, in the order they were queued,
  // followed by narration 7 as speech 7, segment 0.
  const std::vector<std::string> all = {"own_sound 14", "own_sound 19", "speech 7 0"};
  // Speech needs both switches, so turning sound off silences the narration too. The failing case
  // still logs its call: playing was tried, and the note reports the error.
  const std::vector<Case> cases = {
      {"sound and speech", true, true, std::nullopt, all, ""},
      {"speech off", true, false, std::nullopt, {"own_sound 14", "own_sound 19"}, ""},
      {"sound off", false, true, std::nullopt, {}, ""},
      {"a narration that fails", true, true, "no speech clip for row 7 segment 0", all,
       "note: map narrative: no speech clip for row 7 segment 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PortLog log;
    App app = ruv::test::test_app(log);
    app.campaign = vn2_campaign_at(7);
    app.screen = Screen::world_map;
    app.config.audio.sound = c.sound;
    app.config.audio.speech = c.speech;
    static_cast<ruv::test::FakeAudio&>(*app.audio).speech_error = c.error;
    EventLoop loop;
    // This frame opens the map and may play sounds of its own; the log is cleared below so that
    // just the sounds queued by the test are counted.
    captured([&] { world_map_frame(app, 0.02f, loop); });
    ASSERT_TRUE(app.world_map);
    // The next step queues nothing of its own: no play-through starts and the landmark is still opening.
    app.world_map->cues = {kMapCueClick, kMapCueTakeOff};
    app.world_map->narration = 7;
    log.calls.clear();
    const Streams streams = captured([&] { world_map_frame(app, 0.02f, loop); });
    std::vector<std::string> sounds;
    for (const std::string& call : log.calls)
      if (call.starts_with("own_sound") || call.starts_with("speech")) sounds.push_back(call);
    EXPECT_EQ(sounds, c.calls);
    EXPECT_EQ(streams.err, c.err);
    // Cues and narration are used up even when a switch keeps them silent, so they do not pile up
    // and sound later.
    EXPECT_TRUE(app.world_map->cues.empty());
    EXPECT_FALSE(app.world_map->narration);
    EXPECT_EQ(app.screen, Screen::world_map);
  }
}

// The load panel opened by its corner button in the frame lists slots 1 to 8 from the saves folder:
// a save, an empty slot and one whose file holds nothing readable, which reads "3 unreadable" and
// cannot be chosen. OK and Cancel show their lit sprites while the pointer is on them.
TEST(AppWorldMapFrame, TheLoadPanelRefusesAnUnreadableSlotAndLightsItsButtons) {
  ruv::test::TempWorkDir dir("world-map-slots");
  ruv::test::write_menu_art("baked/assets/vn2-ui", ruv::test::vn2_map_art());
  captured([] {
    // Slots count from 0: the save goes into slot 1, the second row of the panel. The damaged file
    // below is slot 2, which the list shows as 3.
    Result<CampaignState> saved = campaign_open(ruv::sim::GameId::vn2, 1, true);
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    campaign_save(*saved);
  });
  const std::filesystem::path broken = save_slot_path(ruv::sim::GameId::vn2, 2);
  ruv::test::write_file_bytes(broken, std::string("not a save"));
  PortLog log;
  App app = ruv::test::test_app(log);
  app.campaign = vn2_campaign_at(5);
  app.screen = Screen::world_map;
  EventLoop loop;
  const auto frame = [&] { captured([&] { world_map_frame(app, 0.02f, loop); }); };
  frame();
  ASSERT_TRUE(app.world_map);
  const auto [width, height] = screen_size(app);
  // The frame's scale and origin turn reference points into window positions, so the test does not
  // depend on the fake window's size.
  const MapFrame at = map_frame(static_cast<float>(width), static_cast<float>(height));
  // The pointer on a point of the 640 x 480 reference frame, as the window reports it.
  const auto point_at = [&](float x, float y) { app.cursor = {at.ox + at.scale * x, at.oy + at.scale * y}; };
  // Sends press and release together, so that no button is left held between steps.
  const auto press = [&] {
    app_window_event(app, loop, MouseInput{true, MouseButton::left});
    app_window_event(app, loop, MouseInput{false, MouseButton::left});
  };
  point_at(581 + 5, 5);  // the load button, sprite 252
  press();
  // Twelve frames are 0.24 s, which leaves enough for opening the panel and for the 0.2 s in which
  // it unrolls.
  for (int i = 0; i < 12; ++i) frame();  // opened, then unrolled
  const WorldMapPanel& panel = app.world_map->panel;
  ASSERT_TRUE(panel.open);
  ASSERT_EQ(panel.mode, kMapPanelLoad);
  ASSERT_EQ(panel.rows.size(), 8u);
  EXPECT_EQ(panel.rows[0].text, "Empty");
  EXPECT_EQ(panel.rows[2].text, "3 unreadable");
  for (size_t i = 0; i < panel.rows.size(); ++i) EXPECT_EQ(panel.rows[i].loadable, i == 1) << i;

  // Returns how many clicks the press caused. The log is emptied first and the frame then plays
  // the queued cue, so 0 means that the row refused the press.
  const auto press_row = [&](size_t i) {
    point_at(panel.x + 50, panel.y + 32 + 16 * static_cast<float>(i) + 4);
    log.calls.clear();
    press();
    frame();
    return std::ranges::count(log.calls, "own_sound 14");
  };
  // The unreadable row is tried before the good one, so that the empty choice checked next shows
  // it was refused and not merely replaced.
  EXPECT_EQ(press_row(2), 0);
  EXPECT_FALSE(panel.chosen);
  EXPECT_EQ(press_row(1), 1);
  EXPECT_EQ(panel.chosen, std::optional<uint64_t>(1));

  struct Hover {
    const char* name;
    float x, y;  // relative to the panel's corner
    uint32_t ok, cancel;
  };
  // OK is sprite 257 and lit 258; Cancel is 255 and lit 256. The four counts together make sure
  // that a lit button replaces its plain one instead of being drawn over it.
  const Hover hovers[] = {{"elsewhere", 50, 10, 257, 255}, {"on OK", 20, 200 - 10, 258, 255},
                          {"on Cancel", 70, 200 - 10, 257, 256}};
  for (const Hover& h : hovers) {
    SCOPED_TRACE(h.name);
    point_at(panel.x + h.x, panel.y + h.y);
    frame();
    const std::vector<UiQuad>& quads = static_cast<ruv::test::FakeRenderer&>(*app.renderer).ui_quads;
    for (const uint32_t sprite : {255u, 256u, 257u, 258u})
      EXPECT_EQ(count_sprite(*app.world_map, quads, sprite), sprite == h.ok || sprite == h.cancel ? 1u : 0u) << sprite;
  }
}

// Without a campaign the second game's main menu, whose art is missing, opens the world map; the map
// has no campaign to show and gives way to the main menu again.
TEST(AppWorldMapFrame, WithoutACampaignTheMapGivesWayToTheMainMenu) {
  ruv::test::TempWorkDir dir("world-map-no-campaign");
  ruv::test::write_menu_art("baked/assets/vn2-ui", ruv::test::vn2_map_art());
  PortLog log;
  App app = ruv::test::test_app(log);
  app.screen = Screen::main_menu;
  EventLoop loop;
  // Just the map's art was written, so the menu cannot be shown and the step opens the map in its
  // place, saying so on the error stream.
  const Streams opened = captured([&] { frontend_step(app, 0.02f, loop); });
  EXPECT_NE(opened.err.find(" — opening the world map\n"), std::string::npos) << opened.err;
  ASSERT_EQ(app.screen, Screen::world_map);
  ASSERT_TRUE(app.world_map);
  log.calls.clear();
  // The frame leaves the map before drawing: no atlas is uploaded for a screen that is about to
  // go, and the program is not asked to exit.
  captured([&] { world_map_frame(app, 0.02f, loop); });
  EXPECT_EQ(app.screen, Screen::main_menu);
  EXPECT_TRUE(std::ranges::none_of(log.calls, [](const std::string& c) { return c.starts_with("set_ui_atlas"); }));
  EXPECT_FALSE(loop.exit_requested);
}

}  // namespace world_map_test
