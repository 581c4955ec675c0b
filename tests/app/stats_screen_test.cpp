#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/play/app_ports.hpp"
#include "app/play/window_events.hpp"
#include "app/screens/stats_screen.hpp"
#include "app/screens/transitions.hpp"
#include "audio/audio.hpp"
#include "support/app_fakes.hpp"
#include "support/captured_streams.hpp"
#include "support/menu_art_vn1.hpp"
#include "support/python_ref.hpp"
#include "support/work_dir.hpp"

namespace stats_screen_test {

namespace {

using namespace ruv::app;
namespace fs = std::filesystem;
using ruv::Result;
using ruv::test::kStatsInk;
using ruv::test::MenuArtFiles;
using ruv::test::PortLog;
using ruv::test::TempFolder;

// The statistics of a level with something in every figure: 20 creatures (5 by you, 3 by rivals,
// 2 by nature, 10 alive), 3 hits of 8 shots, 1 of 3 spells, mana 1000 of which 600 owned, 200 of
// it in the castle.
LevelEndStats busy_level() {
  LevelEndStats end;
  end.stats.kills = {5, 2, 1, 0, 0, 0, 0, 0};
  end.stats.nature_kills = 2;
  end.stats.alive = 10;
  end.stats.shots = 8;
  end.stats.hits = 3;
  end.stats.spells_total = 3;
  end.stats.spells_found = 1;
  end.stats.mana_total = 1000;
  end.stats.mana_owned = 600;
  end.stats.mana_in_castle = 200;
  end.elapsed_ticks = 100'000;
  return end;
}

StatsScreen load_from(const MenuArtFiles& files, LevelEndStats stats = busy_level()) {
  TempFolder folder("stats-art");
  ruv::test::write_menu_art(folder.dir, files);
  Result<StatsScreen> screen = load_stats_screen(folder.dir, std::move(stats));
  if (!screen) ADD_FAILURE() << screen.error().message;
  return screen ? std::move(*screen) : StatsScreen{};
}

uint8_t background_at(int32_t x, int32_t y) { return static_cast<uint8_t>(1 + (x / 2 + 3 * (y / 2)) % 50); }

// The index a pixel of a drawn frame shows, read back through the synthetic palette.
struct Rgba {
  std::array<uint8_t, 4> c;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};
Rgba colour_of(uint8_t index) {
  return {{static_cast<uint8_t>(4 * (index % 64)), static_cast<uint8_t>(4 * ((index / 4) % 64)),
           static_cast<uint8_t>(4 * (63 - index % 64)), 255}};
}
Rgba pixel(const StatsFrameOut& frame, int32_t x, int32_t y) {
  const size_t at = (size_t(y) * kStatsCanvasWidth + size_t(x)) * 4;
  return {{frame.rgba[at], frame.rgba[at + 1], frame.rgba[at + 2], frame.rgba[at + 3]}};
}

// The twelve rows of hand-made and generated tallies against stats_rows_model.py, written apart
// from the game's rules for shares, ratios and percent texts.
TEST(AppStatsScreen, RowsAgreeWithTheModel) {
  std::vector<LevelEndStats> cases;
  const auto tally = [](std::array<uint32_t, 8> kills, uint32_t nature, uint32_t alive, uint32_t spells_total,
                        uint32_t spells_found, uint32_t shots, uint32_t hits, uint32_t mana_total, uint32_t mana_owned,
                        uint32_t mana_castle, uint64_t ticks) {
    LevelEndStats e;
    e.stats = {kills, nature, alive, spells_total, spells_found, shots, hits, mana_total, mana_owned, mana_castle};
    e.elapsed_ticks = ticks;
    return e;
  };
  cases.push_back(tally({}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));                         // nothing at all
  cases.push_back(tally({1, 1, 0, 0, 0, 0, 0, 0}, 0, 1, 3, 1, 2000, 1, 3, 2, 1, 86'399));  // 1/3 shares, 0.5 rounds up
  cases.push_back(tally({1, 0, 0, 0, 0, 0, 0, 0}, 0, 100'000, 3, 2, 5, 9, 100, 500, 900, 86'400));  // floor of one
  cases.push_back(tally({0, 1, 2, 3, 4, 5, 6, 7}, 8, 9, 10, 11, 1000, 999, 7, 7, 7, 100'000));
  uint64_t state = 0x2545F4914F6CDD1Dull;
  const auto next = [&state](uint32_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const uint32_t r = static_cast<uint32_t>(state >> 33);
    return r % 4 == 0 ? 0u : (r >> 2) % bound;  // zeros often
  };
  for (int k = 0; k < 300; ++k) {
    const uint32_t bound = k % 3 == 0 ? 10 : (k % 3 == 1 ? 1000 : (1u << 27));
    LevelEndStats e = tally({next(bound), next(bound), next(bound), next(bound), next(bound), next(bound), next(bound),
                             next(bound)},
                            next(bound), next(bound), next(bound), next(bound), next(bound), next(bound), next(bound),
                            next(bound), next(bound), uint64_t{next(1u << 27)} * (k % 5));
    if (k % 4 == 1) e.labels = {"L0", "L1", "L2", "L3", "L4"};
    cases.push_back(e);
  }
  std::ostringstream input, expected;
  for (const LevelEndStats& e : cases) {
    const ruv::sim::LevelStatsTally& t = e.stats;
    for (uint32_t v : t.kills) input << v << ' ';
    input << t.nature_kills << ' ' << t.alive << ' ' << t.spells_total << ' ' << t.spells_found << ' ' << t.shots
          << ' ' << t.hits << ' ' << t.mana_total << ' ' << t.mana_owned << ' ' << t.mana_in_castle << ' '
          << e.elapsed_ticks;
    for (size_t k = 0; k < 5; ++k) input << ' ' << (e.labels[k] == LevelEndStats{}.labels[k] ? -1 : static_cast<int>(k));
    input << '\n';
    for (const StatsScreenRow& row : stats_rows(e))
      expected << row.label << '|' << row.value << '|' << (row.indented ? 1 : 0) << '|' << row.y << '\n';
    expected << '\n';
  }
  const ruv::test::PythonRun model =
      ruv::test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/stats_rows_model.py", {}, input.str());
  ASSERT_EQ(model.exit_code, 0);
  EXPECT_EQ(model.out, expected.str());
}

}  // namespace

TEST(AppStatsScreenLoad, ErrorsNameTheFile) {
  struct Row {
    const char* name;
    std::function<void(MenuArtFiles&)> change;
    std::string error;  // "{dir}" stands for the art folder
  };
  const std::string rebake = ": No such file or directory (rebake — the stats screen is new)";
  const std::vector<Row> rows = {
      {"no background", [](MenuArtFiles& f) { f.erase("pperf-bg.bin"); }, "{dir}/pperf-bg.bin" + rebake},
      {"no palette", [](MenuArtFiles& f) { f.erase("pperf-pal.bin"); }, "{dir}/pperf-pal.bin" + rebake},
      {"short background", [](MenuArtFiles& f) { f["pperf-bg.bin"].pop_back(); },
       "vn1-ui pperf members have unexpected sizes"},
      {"long palette", [](MenuArtFiles& f) { f["pperf-pal.bin"].push_back(0); },
       "vn1-ui pperf members have unexpected sizes"},
      {"no font atlas", [](MenuArtFiles& f) { f.erase("sfont2.bin"); }, "sfont2.bin: No such file or directory"},
      {"font index not JSON", [](MenuArtFiles& f) { f["sfont2.json"] = {'{'}; }, "sfont2.json: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MenuArtFiles files = ruv::test::vn1_stats_art();
    row.change(files);
    TempFolder folder("stats-art");
    ruv::test::write_menu_art(folder.dir, files);
    const Result<StatsScreen> screen = load_stats_screen(folder.dir, busy_level());
    ASSERT_FALSE(screen);
    std::string expected = row.error;
    if (expected.starts_with("{dir}")) expected.replace(0, 5, folder.dir.string());
    EXPECT_TRUE(screen.error().message.starts_with(expected)) << screen.error().message;
  }
}

// The name comes from the list of the level's own game when the index lies inside it; anything
// amiss with the names leaves the number alone.
TEST(AppStatsScreenLoad, Titles) {
  struct Row {
    const char* names;  // nullptr: no file
    uint64_t level;
    bool expansion;
    std::string title;
  };
  const std::vector<Row> rows = {
      {R"({"vn1": ["Alpha", "Beta"], "vn1uf": ["Uno"]})", 1, false, "Level 2: Beta"},
      {R"({"vn1": ["Alpha", "Beta"], "vn1uf": ["Uno"]})", 0, true, "Level 1: Uno"},
      {R"({"vn1": ["Alpha", "Beta"], "vn1uf": ["Uno"]})", 2, false, "Level 3"},
      {R"({"vn1": ["Alpha", "Beta"]})", 0, true, "Level 1"},
      {R"({"vn1": ["Alpha", 7]})", 0, false, "Level 1"},
      {R"({"vn1": "Alpha"})", 0, false, "Level 1"},
      {R"(["Alpha"])", 0, false, "Level 1"},
      {R"({"vn1": ["Alpha")", 0, false, "Level 1"},
      {nullptr, 49, false, "Level 50"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.names ? row.names : "no file");
    MenuArtFiles files = ruv::test::vn1_stats_art();
    files.erase("level-names.json");
    if (row.names) files["level-names.json"] = std::vector<uint8_t>(row.names, row.names + std::strlen(row.names));
    LevelEndStats stats = busy_level();
    stats.level_index = row.level;
    stats.expansion = row.expansion;
    EXPECT_EQ(load_from(files, stats).title, row.title);
  }
}

// The twelve rows of a busy level and of an empty one (every division by zero), with the row
// labels of the level's texts; "in castle" shows the castle's part of the owned mana.
TEST(AppStatsScreenFigures, RowsOfALevel) {
  using Texts = std::vector<std::pair<std::string, std::string>>;
  LevelEndStats labelled = busy_level();
  labelled.labels = {"Kills", "Aim", "Spells", "Magic", "Clock"};
  LevelEndStats over_counted = busy_level();
  over_counted.stats.hits = 9;              // more hits than shots: no misses
  over_counted.stats.mana_owned = 1500;     // more owned than there is: all of it
  over_counted.stats.mana_in_castle = 2000;  // more in the castle than owned: all owned
  struct Row {
    const char* name;
    LevelEndStats stats;
    Texts texts;
  };
  const std::vector<Row> rows = {
      {"busy",
       busy_level(),
       {{"Creatures Killed", "10 (50.0 %)"},
        {"by you", "5 (25.0 %)"},
        {"by rivals", "3 (15.0 %)"},
        {"by nature", "2 (10.0 %)"},
        {"still alive", "10 (50.0 %)"},
        {"Accuracy", "3 hits, 5 misses (37.5 %)"},
        {"Spells found", "1 (33.3 %)"},
        {"Mana claimed", "600 (60.0 %)"},
        {"in castle", "200 (20.0 %)"},
        {"in dwellings", "400 (40.0 %)"},
        {"Mana unclaimed", "400 (40.0 %)"},
        {"Time Taken", "1h 09m 26s"}}},
      {"empty",
       LevelEndStats{},
       {{"Creatures Killed", "0 (100.0 %)"},
        {"by you", "0 (0.0 %)"},
        {"by rivals", "0 (0.0 %)"},
        {"by nature", "0 (0.0 %)"},
        {"still alive", "0 (0.0 %)"},
        {"Accuracy", "0 hits, 0 misses (100.0 %)"},
        {"Spells found", "0 (100.0 %)"},
        {"Mana claimed", "0 (100.0 %)"},
        {"in castle", "0 (0.0 %)"},
        {"in dwellings", "0 (0.0 %)"},
        {"Mana unclaimed", "0 (0.0 %)"},
        {"Time Taken", "0h 00m 00s"}}},
      {"labelled",
       labelled,
       {{"Kills", "10 (50.0 %)"},
        {"by you", "5 (25.0 %)"},
        {"by rivals", "3 (15.0 %)"},
        {"by nature", "2 (10.0 %)"},
        {"still alive", "10 (50.0 %)"},
        {"Aim", "3 hits, 5 misses (37.5 %)"},
        {"Spells", "1 (33.3 %)"},
        {"Magic claimed", "600 (60.0 %)"},
        {"in castle", "200 (20.0 %)"},
        {"in dwellings", "400 (40.0 %)"},
        {"Magic unclaimed", "400 (40.0 %)"},
        {"Clock", "1h 09m 26s"}}},
      {"over-counted",
       over_counted,
       {{"Creatures Killed", "10 (50.0 %)"},
        {"by you", "5 (25.0 %)"},
        {"by rivals", "3 (15.0 %)"},
        {"by nature", "2 (10.0 %)"},
        {"still alive", "10 (50.0 %)"},
        {"Accuracy", "9 hits, 0 misses (100.0 %)"},
        {"Spells found", "1 (33.3 %)"},
        {"Mana claimed", "1000 (100.0 %)"},
        {"in castle", "1000 (100.0 %)"},
        {"in dwellings", "0 (0.0 %)"},
        {"Mana unclaimed", "0 (0.0 %)"},
        {"Time Taken", "1h 09m 26s"}}},
  };
  const std::array<int32_t, 12> ys = {56, 80, 104, 128, 152, 189, 226, 263, 287, 311, 335, 372};
  const std::array<bool, 12> indented = {false, true, true, true, true, false, false, false, true, true, false, false};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<StatsScreenRow> got = stats_rows(row.stats);
    ASSERT_EQ(got.size(), 12u);
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].label, row.texts[i].first);
      EXPECT_EQ(got[i].value, row.texts[i].second);
      EXPECT_EQ(got[i].y, ys[i]);
      EXPECT_EQ(got[i].indented, indented[i]);
    }
  }
}

TEST(AppStatsScreenFigures, TimeTexts) {
  const std::vector<std::pair<uint64_t, std::string>> rows = {
      {0, "0h 00m 00s"},
      {23, "0h 00m 00s"},
      {24, "0h 00m 01s"},
      {1439, "0h 00m 59s"},
      {1440, "0h 01m 00s"},
      {100'000, "1h 09m 26s"},
      {86'400 * 25 + 59 * 1440 + 59 * 24 + 23, "25h 59m 59s"},
      {UINT64_MAX, "213503982334601h 17m 30s"},
  };
  for (const auto& [ticks, text] : rows) EXPECT_EQ(stats_time_text(ticks), text) << ticks;
}

// Rows appear two a second from the first half second, each with one chime, however the time
// arrives; without sound or without audio the rows still count.
TEST(AppStatsScreenStep, RevealWithChimes) {
  struct Row {
    const char* name;
    std::vector<float> steps;
    uint64_t rows;
  };
  const std::vector<Row> rows = {
      {"just before the first", {0.25f, 0.24f}, 0},
      {"the first at half a second", {0.25f, 0.25f}, 1},
      {"two after one second", {0.25f, 0.25f, 0.25f, 0.25f}, 2},
      {"all at six seconds", std::vector<float>(24, 0.25f), 12},
      {"one long frame", {6.0f}, 12},
      {"never more than twelve", {100.0f, 100.0f}, 12},
  };
  const StatsScreen loaded = load_from(ruv::test::vn1_stats_art());
  for (const Row& row : rows) {
    for (const int audio : {0, 1, 2}) {  // a device with sound, sound off, no audio system
      SCOPED_TRACE(std::string(row.name) + " audio " + std::to_string(audio));
      PortLog log;
      ruv::test::TestAppParts parts;
      parts.renderer = false;  // the picture is not looked at here
      App app = ruv::test::test_app(log, parts);
      if (audio != 2) app.audio = audio_port(ruv::audio::audio_system_new());
      app.config.audio.sound = audio == 0;
      app.stats_screen = loaded;
      app.screen = Screen::stats;
      EventLoop loop;
      const ruv::test::Streams seen = ruv::test::captured([&] {
        for (const float step : row.steps) stats_step(app, step, loop);
      });
      ASSERT_TRUE(app.stats_screen);
      EXPECT_EQ(app.stats_screen->chimed_rows, row.rows);
      EXPECT_EQ(stats_visible_rows(*app.stats_screen), row.rows);
      // The bundle-less audio system refuses every chime, and says so once for each.
      std::string chimes;
      for (uint64_t i = 0; i < (audio == 0 ? row.rows : 0); ++i) chimes += "note: stats chime: no audio bundle loaded\n";
      EXPECT_EQ(seen.err, chimes);
    }
  }
}

// A key press or a left press leaves, whenever it comes; the next frame drops the screen and runs
// the continuation. Releases, repeats of nothing and other buttons leave it up.
TEST(AppStatsScreenStep, LeavingRunsTheContinuation) {
  using ruv::render::KeyInput;
  using ruv::render::MouseButton;
  using ruv::render::MouseInput;
  KeyInput key_press, key_release;
  key_press.physical = ruv::render::key::space;
  key_press.pressed = true;
  key_release.physical = ruv::render::key::space;
  struct Row {
    const char* name;
    ruv::render::WindowEvent event;
    bool leaves;
  };
  const std::vector<Row> rows = {
      {"key press", key_press, true},
      {"key release", key_release, false},
      {"left press", MouseInput{true, MouseButton::left}, true},
      {"left release", MouseInput{false, MouseButton::left}, false},
      {"right press", MouseInput{true, MouseButton::right}, false},
  };
  const StatsScreen loaded = load_from(ruv::test::vn1_stats_art());
  for (const Row& row : rows) {
    for (const float clock : {0.0f, 7.0f}) {
      SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(clock));
      PortLog log;
      App app = ruv::test::test_app(log);
      app.stats_screen = loaded;
      app.stats_screen->clock = clock;
      app.screen = Screen::stats;
      app.after_stats = AfterStats::main_menu;
      EventLoop loop;
      app_window_event(app, loop, row.event);
      ASSERT_TRUE(app.stats_screen);
      EXPECT_EQ(app.stats_screen->leave, row.leaves);
      ruv::test::captured([&] { stats_step(app, 0.01f, loop); });
      EXPECT_EQ(bool(app.stats_screen), !row.leaves);
      EXPECT_EQ(app.screen, row.leaves ? Screen::main_menu : Screen::stats);
      if (row.leaves) {
        EXPECT_NE(app.uploaded_atlas, kAtlasStats);
      }
    }
  }
}

// From the level's end to the main menu: the statistics captured, the screen entered over the
// baked art, drawn and uploaded, then left; the "quit" continuation ends the program.
TEST(AppStatsScreenStep, EnteredFromTheBakedTree) {
  for (const AfterStats after : {AfterStats::main_menu, AfterStats::quit}) {
    ruv::test::TempWorkDir work("stats-tree");
    ruv::test::write_menu_art(fs::path("baked") / "assets" / "vn1-ui", ruv::test::vn1_stats_art());
    PortLog log;
    App app = ruv::test::test_app(log);
    app.level_state = ruv::test::test_level_state(ruv::sim::GameId::vn1);
    app.level_end_stats = busy_level();
    EventLoop loop;
    ruv::test::captured([&] { enter_stats_screen(app, after, loop); });
    ASSERT_EQ(app.screen, Screen::stats);
    ASSERT_TRUE(app.stats_screen);
    EXPECT_FALSE(app.level_end_stats);
    EXPECT_FALSE(app.level_state);
    EXPECT_EQ(app.stats_screen->title, "Level 1: Alpha");

    log.calls.clear();
    stats_step(app, 0.1f, loop);
    EXPECT_EQ(log.calls, std::vector<std::string>{"set_ui_atlas 640x400 1024000"});
    EXPECT_EQ(app.uploaded_atlas, kAtlasStats);
    const auto& quads = static_cast<ruv::test::FakeRenderer&>(*app.renderer).ui_quads;
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].rect, (std::array<float, 4>{0, 0, 640, 480}));
    EXPECT_EQ(quads[0].tint, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(quads[1].rect, (std::array<float, 4>{0, 40, 640, 400}));
    EXPECT_EQ(quads[1].uv, (std::array<float, 4>{0, 0, 640, 400}));
    EXPECT_EQ(quads[1].tint, (std::array<float, 4>{1, 1, 1, 1}));

    stats_advance(app);
    ruv::test::captured([&] { stats_step(app, 0.1f, loop); });
    EXPECT_FALSE(app.stats_screen);
    EXPECT_EQ(loop.exit_requested, after == AfterStats::quit);
    if (after == AfterStats::main_menu) {
      EXPECT_EQ(app.screen, Screen::main_menu);
    }
  }
}

// The picture: the background doubled, nothing written before the first half second, then the
// title and the revealed rows (labels at 40, indented ones at 72 under a dot at 58, values ending
// at x 599), the space never drawn, and a value too wide for the line clipped at the left edge.
TEST(AppStatsScreenFrame, Picture) {
  StatsScreen screen = load_from(ruv::test::vn1_stats_art());
  const Rgba ink = colour_of(kStatsInk);
  const auto bg = [](int32_t x, int32_t y) { return colour_of(background_at(x, y)); };

  StatsFrameOut frame = stats_screen_frame(screen, 640, 400);
  ASSERT_EQ(frame.rgba.size(), 1'024'000u);
  for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 1}, {40, 8}, {61, 9}, {639, 399}})
    EXPECT_EQ(pixel(frame, x, y), bg(x, y)) << x << "," << y;

  screen.clock = 1.0f;  // the title and rows 0 and 1
  frame = stats_screen_frame(screen, 640, 400);
  struct Probe {
    int32_t x, y;
    bool inked;
  };
  const std::vector<Probe> probes = {
      {40, 8, true},    {59, 13, true},   {60, 8, false},   {62, 8, false},  {63, 8, true},   // "Level 1": the space
      {40, 56, true},   {39, 56, false},  {599, 56, true},  {600, 56, false},  // row 0's label and value
      {58, 73, true},   {61, 78, true},   {62, 73, false},  {72, 80, true},  {40, 80, false},  // row 1: dot, label
      {599, 80, true},  {72, 104, false}, {599, 104, false},  // row 2 not yet
  };
  for (const Probe& p : probes)
    EXPECT_EQ(pixel(frame, p.x, p.y), p.inked ? ink : bg(p.x, p.y)) << p.x << "," << p.y;

  screen.clock = 6.0f;
  screen.rows[11].value = std::string(200, 'x');  // 800 wide: from x -200
  frame = stats_screen_frame(screen, 640, 400);
  EXPECT_EQ(pixel(frame, 599, 372), ink);
  EXPECT_EQ(pixel(frame, 0, 372), ink);
  EXPECT_EQ(pixel(frame, 599, 335), ink);  // row 10, the last before it
}

TEST(AppStatsScreenFrame, Letterbox) {
  StatsScreen screen = load_from(ruv::test::vn1_stats_art());
  const std::vector<std::pair<std::array<float, 2>, std::array<float, 4>>> rows = {
      {{640, 480}, {0, 40, 640, 400}},    {{1280, 960}, {0, 80, 1280, 800}}, {{800, 400}, {80, 0, 640, 400}},
      {{1000, 700}, {0, 37, 1000, 625}}, {{320, 200}, {0, 0, 320, 200}},    {{0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& [size, rect] : rows) {
    const StatsFrameOut frame = stats_screen_frame(screen, size[0], size[1]);
    EXPECT_EQ(frame.quad.rect, rect) << size[0] << "x" << size[1];
    EXPECT_EQ(frame.quad.uv, (std::array<float, 4>{0, 0, 640, 400}));
  }
}

// The pen advances by a placed glyph's width, 0 included, and by 4 for a glyph the font does not
// place (whatever width its entry names); only a glyph with both sides drawn shows.
TEST(AppStatsScreenFrame, GlyphAdvances) {
  StatsScreen screen = load_from(ruv::test::vn1_stats_art());
  const std::vector<std::pair<std::string, int32_t>> widths = {
      {"a", 4}, {"|", 0}, {"{", 5}, {"}", 4}, {"\xC3\xA9", 4}, {"a|b", 8}, {"a{b", 13}, {"a}b", 12}, {"", 0},
  };
  for (const auto& [text, width] : widths) EXPECT_EQ(stats_text_width(screen.font, text), width) << text;

  screen.canvas.assign(kStatsCanvasBytes, 0);
  draw_stats_text(screen, "|{a", 100, 20);
  const auto at = [&](int32_t x, int32_t y) { return screen.canvas[size_t(y) * kStatsCanvasWidth + size_t(x)]; };
  for (int32_t x = 95; x < 115; ++x) EXPECT_EQ(at(x, 20), x >= 105 && x < 109 ? kStatsInk : 0) << x;
}

}  // namespace stats_screen_test
