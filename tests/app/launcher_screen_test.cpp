/*
 * Tests the launcher screen from its model to its pixels: loading a baked tree, preparing data on
 * a background thread, keys and clicks, drawing, and the per-frame step. Tests that need files
 * write a tree into a temporary directory and go through launcher_new, while most others start
 * from bare_launcher. Input handlers only leave a request in pending_action or note edited
 * settings in changed_keys; launcher_step then acts on the request, and the window event path
 * saves the settings. The bake tests keep one order: launcher_new starts the thread, wait_for_bake
 * lets it end, and a poll or step takes in the result.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/config/settings.hpp"
#include "app/play/app.hpp"
#include "app/play/window_events.hpp"
#include "app/screens/launcher_draw.hpp"
#include "app/screens/launcher_input.hpp"
#include "app/screens/launcher_screen.hpp"
#include "app/tools/bakecheck.hpp"
#include "formats/bundle_records.hpp"
#include "formats/json.hpp"
#include "platform/files.hpp"
#include "support/app_fakes.hpp"
#include "support/baked_tree.hpp"
#include "support/bundle_dir.hpp"
#include "support/captured_streams.hpp"
#include "support/frontend_install.hpp"
#include "support/python_ref.hpp"
#include "support/work_dir.hpp"

namespace launcher_screen_test {

namespace {

using namespace ruv::app;
using ruv::test::captured;
using ruv::test::TempDir;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The sides differ, so a reader that swapped width and height would fail the size checks. The
// picture has 2560 pixels, which keeps the sampled index 1234 in range.
constexpr uint16_t kArtW = 64, kArtH = 40;

// Entry i = (i & 63, i * 3 & 63, 63 - (i & 63)).
Bytes art_palette() {
  // 256 entries of three bytes, each limited to 0..63. Entry 5 is (5, 15, 58); the entries repeat
  // every 64, so entry 64 equals entry 0.
  Bytes p(768);
  for (size_t i = 0; i < 256; ++i) {
    p[i * 3] = static_cast<uint8_t>(i & 63);
    p[i * 3 + 1] = static_cast<uint8_t>((i * 3) & 63);
    p[i * 3 + 2] = static_cast<uint8_t>(63 - (i & 63));
  }
  return p;
}
Bytes art_picture() {
  Bytes pic(size_t{kArtW} * kArtH);
  // Indices run from 1 to 7 and never reach 0. As 64 % 7 is 1, each row starts one index further
  // on than the row above, so a misplaced row shows up.
  for (size_t i = 0; i < pic.size(); ++i) pic[i] = static_cast<uint8_t>(i % 7 + 1);
  return pic;
}

// `frames` pictures: the art picture with the palette, then black chunks.
Bytes art_movie(uint16_t frames) {
  Bytes file = ruv::test::fmv_movie(kArtW, kArtH, {art_picture()}, art_palette());
  // Starts at 1 because fmv_movie has already written the first picture; art_movie(3) therefore
  // appends two records.
  for (uint16_t k = 1; k < frames; ++k) {
    const Bytes record = {22, 0, 0, 0, 0xFA, 0xF1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 13, 0};
    file.insert(file.end(), record.begin(), record.end());
  }
  // Bytes 6 and 7 hold the frame count, low byte first. fmv_movie was given a single picture, so
  // the count has to be overwritten once the extra records are in.
  file[6] = static_cast<uint8_t>(frames);
  file[7] = static_cast<uint8_t>(frames >> 8);
  return file;
}

// The first game's movie bundle: "title-01" of 2 frames (the art picture, then black: only the
// first is decoded), "title-03" of one (no frame is decoded, so it has no palette).
void write_vn1_movies(const fs::path& root) {
  const fs::path dir = root / "assets/vn1-movies";
  ruv::formats::MovieIndex index;
  // The frame counts in the index, 2 and 1, must agree with those art_movie writes into the two
  // files below.
  index.movies.push_back({"title-01", "title-01.fmv", 2, kArtW, kArtH, "TITLE01"});
  index.movies.push_back({"title-03", "title-03.fmv", 1, kArtW, kArtH, "TITLE03"});
  ruv::test::write_member(dir, "title-01.fmv", art_movie(2));
  ruv::test::write_member(dir, "title-03.fmv", art_movie(1));
  ruv::test::write_member(dir, "movies.json", ruv::formats::serialize_movie_index(index));
}

std::array<uint8_t, 3> expanded(uint8_t index) {
  const Bytes p = art_palette();
  std::array<uint8_t, 3> out{};
  for (int c = 0; c < 3; ++c) {
    const uint8_t v = p[size_t{index} * 3 + c];
    // Widens a 0..63 value to 0..255 by putting its top two bits back in at the bottom: 0 stays 0,
    // 32 becomes 130 and 63 becomes 252 + 3 = 255.
    out[c] = static_cast<uint8_t>(v * 4 + (v >> 4));
  }
  return out;
}

// A launcher without a tree behind it: the font, and the given games available.
LauncherScreen bare_launcher(std::array<bool, 3> available, std::optional<uint8_t> selection = 0) {
  LauncherScreen l;
  l.font = load_launcher_font();
  l.check.available = available;
  // Stored as given, even if that game is unavailable; the selection repair test depends on
  // starting from such a state.
  l.selection = selection;
  return l;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Moves on by one character after each match, so overlapping matches are counted too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Waits (bounded) until the launcher's bake thread has finished.
void wait_for_bake(const LauncherScreen& l) {
  // Up to 30000 sleeps of at least 1 ms each. It only watches the thread: l.bake stays set until
  // launcher_poll_bake or launcher_step takes the result in.
  for (int i = 0; i < 30000 && l.bake && !l.bake->finished(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // A launcher with no bake passes at once. A fatal failure here returns from this helper only, so
  // the calling test still runs on.
  ASSERT_TRUE(!l.bake || l.bake->finished()) << "the bake did not finish in 30 s";
}

// --- Model ----------------------------------------------------------------------------------------

TEST(AppLauncherModel, CurrentTreeReadsPicturesAndSelectsTheFirstGame) {
  TempDir dir;
  const fs::path root = dir.path() / "baked";
  write_vn1_movies(root);
  ruv::test::write_current_baked_tree(root, {"vn1", "vn1uf", "vn2"});
  Config config;
  // This folder is never created. The tree is current, so no bake starts and the absence of game
  // data goes unreported.
  config.gamedata = (dir.path() / "gamedata").string();
  std::optional<LauncherScreen> l;
  // Built inside the capture so that the notes written while loading can be checked; the optional
  // lets the launcher outlive the lambda.
  const auto s = captured([&] { l.emplace(launcher_new(root, config)); });

  EXPECT_EQ(s.out, "");
  // The art notes say "launcher art", without a colon after "launcher", so they do not match here;
  // the messages about preparing data do.
  EXPECT_EQ(count(s.err, "launcher:"), 0u) << s.err;
  // One note per game without a picture; both games stay playable.
  EXPECT_EQ(count(s.err, "\n"), 2u) << s.err;
  EXPECT_NE(s.err.find("note: launcher art for Derezaz: The Vuradirar: title-03: no palette\n"), std::string::npos)
      << s.err;
  // This test writes no movie index for the third game, so its note names movies.json and not a
  // movie.
  EXPECT_NE(s.err.find("note: launcher art for Derezaz 2: The Duriverer: movies.json: "), std::string::npos) << s.err;
  EXPECT_TRUE(l->check.status.ok());
  EXPECT_EQ(l->check.available, (std::array<bool, 3>{true, true, true}));
  EXPECT_FALSE(l->bake);
  EXPECT_EQ(l->selection, std::optional<uint8_t>(0));
  EXPECT_FALSE(l->notice_open);
  EXPECT_EQ(launcher_status_line(*l), "Enter starts  \u00b7  Esc quits");
  ASSERT_TRUE(l->art[0]);
  EXPECT_FALSE(l->art[1]);
  EXPECT_FALSE(l->art[2]);
  EXPECT_EQ(l->art[0]->width, kArtW);
  EXPECT_EQ(l->art[0]->height, kArtH);
  const Bytes pic = art_picture();
  ASSERT_EQ(l->art[0]->rgb.size(), pic.size() * 3);
  for (size_t i : {size_t{0}, size_t{5}, size_t{1234}, pic.size() - 1}) {
    // The picture byte is a palette index. Pixel 1234 has index 1234 % 7 + 1 = 3, palette entry
    // (3, 9, 60), and so the colour (12, 36, 243).
    const auto want = expanded(pic[i]);
    EXPECT_EQ((std::array<uint8_t, 3>{l->art[0]->rgb[i * 3], l->art[0]->rgb[i * 3 + 1], l->art[0]->rgb[i * 3 + 2]}),
              want)
        << i;
  }
  EXPECT_EQ(expanded(63 * 3 / 3)[0], 255);  // 63 becomes 255
}

TEST(AppLauncherModel, MovieFilesOutsideTheBundleAreRefused) {
  TempDir dir;
  const fs::path root = dir.path() / "baked";
  ruv::formats::MovieIndex index;
  index.movies.push_back({"title-01", "../title-01.fmv", 3, kArtW, kArtH, "TITLE01"});
  // The movie really is where "../title-01.fmv" leads, so the refusal below cannot come from a
  // missing file.
  ruv::test::write_member(root / "assets", "title-01.fmv", art_movie(3));
  ruv::test::write_member(root / "assets/vn1-movies", "movies.json", ruv::formats::serialize_movie_index(index));
  ruv::test::write_current_baked_tree(root, {"vn1"});
  std::optional<LauncherScreen> l;
  const auto s = captured([&] { l.emplace(launcher_new(root, Config{})); });
  // The note blames the "file" field of the index, so the name is turned down before any movie is
  // read for the picture.
  EXPECT_NE(s.err.find("note: launcher art for Derezaz: movies.json: file: "), std::string::npos) << s.err;
  EXPECT_FALSE(l->art[0]);
  // A refused movie costs the game its picture only; it can still be selected.
  EXPECT_EQ(l->selection, std::optional<uint8_t>(0));
}

TEST(AppLauncherModel, NoGameDataOpensTheNotice) {
  TempDir dir;
  Config config;
  // Neither this folder nor the baked tree exists, so there is nothing to bake from: the launcher
  // opens the notice and starts no thread.
  config.gamedata = (dir.path() / "absent").string();
  std::optional<LauncherScreen> l;
  const auto s = captured([&] { l.emplace(launcher_new(dir.path() / "baked", config)); });
  EXPECT_EQ(s.err, "");
  EXPECT_FALSE(l->bake);
  EXPECT_EQ(l->status_text,
            "No game data found. Place your store installs under gamedata/ (see gamedata/README.md).");
  EXPECT_TRUE(l->notice_open);
  EXPECT_FALSE(l->selection);
  EXPECT_EQ(launcher_status_line(*l), *l->status_text);
  // With no selection this does nothing, so a launcher without games cannot leave a start request
  // behind.
  start_selected_game(*l);
  EXPECT_EQ(l->pending_action, LauncherAction::none);
}

TEST(AppLauncherModel, SelectionIsRepairedToAnAvailableGame) {
  struct Case {
    std::array<bool, 3> available;
    std::optional<uint8_t> before, after;
  };
  // An available selection is kept; otherwise the lowest available game is taken, so 1 becomes 0
  // when games 0 and 2 are there. With no game available the selection is cleared.
  const Case cases[] = {
      {{true, true, true}, 2, 2},
      {{true, false, true}, 1, 0},
      {{false, false, true}, 0, 2},
      {{false, true, true}, std::nullopt, 1},
      {{false, false, false}, 1, std::nullopt},
  };
  TempDir dir;
  for (const Case& c : cases) {
    LauncherScreen l = bare_launcher(c.available, c.before);
    // An empty directory, so there is no art to load; the capture keeps whatever is said about
    // that out of the test output.
    l.baked_root = dir.path();
    captured([&] { check_launcher_media(l); });
    EXPECT_EQ(l.selection, c.after);
    start_selected_game(l);
    // The cast needs the game actions to be numbered like the games: selection 0 gives vn1 and
    // selection 2 gives vn2.
    EXPECT_EQ(l.pending_action, c.after ? static_cast<LauncherAction>(*c.after) : LauncherAction::none);
  }
}

// --- Background bake ------------------------------------------------------------------------------

struct BakeFixture {
  // Members are initialised in declaration order, so dir must stay above root and gamedata, which
  // take their paths from it.
  TempDir dir;
  fs::path root = dir.path() / "baked";
  fs::path gamedata = dir.path() / "gamedata";
  Config config;
  // A clock the test moves by hand, in nanoseconds. It starts at 1 s and not at zero, so a time
  // that was not measured from the start of the bake would read 1:16 instead of 1:15. It is atomic
  // so that it may be read from another thread.
  std::shared_ptr<std::atomic<int64_t>> clock = std::make_shared<std::atomic<int64_t>>(1'000'000'000);
  BakeFixture() {
    // The folder has to exist, even if empty; without it the launcher reports missing game data
    // and starts no bake.
    fs::create_directories(gamedata);
    config.gamedata = gamedata.string();
  }
  // An empty function selects the real bake, which the failed-bake test uses by passing {}.
  LauncherHooks hooks(LauncherBakeFn bake) {
    // The time function holds its own share of the clock and not a pointer to the fixture, so it
    // stays valid wherever the launcher keeps it.
    auto c = clock;
    return {std::move(bake), [c] { return std::chrono::nanoseconds(c->load()); }};
  }
  // Callers pass whole seconds, which convert to nanoseconds without loss.
  void advance(std::chrono::nanoseconds by) { clock->fetch_add(by.count()); }
};

TEST(AppLauncherBake, MissingDataBakesInTheBackgroundThenGamesBecomeAvailable) {
  BakeFixture f;
  std::promise<void> release;
  // The bake thread waits on this until the test calls release.set_value(), which makes "still
  // baking" a state the test controls and not a race. A shared_future can be copied, so the lambda
  // that captures it can be copied as well.
  std::shared_future<void> latch = release.get_future().share();
  const fs::path seen_root = f.root;
  LauncherBakeFn bake = [latch, seen_root](const fs::path& gamedata, const fs::path& root) -> ruv::Status {
    latch.wait();
    // Runs on the bake thread, so a wrong path is returned as an error. It would surface later,
    // when the expected games fail to become available.
    if (root != seen_root || gamedata.filename() != "gamedata") return ruv::make_error("wrong paths");
    // The second game is left out on purpose, so the availability after the bake must be {true,
    // false, true}, which tells a fresh check from a blanket "all ready".
    ruv::test::write_current_baked_tree(root, {"vn1", "vn2"});
    return {};
  };
  ruv::test::PortLog log;
  App app = ruv::test::test_app(log);
  const auto started = captured([&] { app.launcher_screen = launcher_new(f.root, f.config, f.hooks(bake)); });
  EXPECT_EQ(count(started.err, "launcher: the baked data needs preparing ("), 1u) << started.err;
  // Stays valid through the steps below because no game is started; starting one drops the
  // launcher from the app.
  LauncherScreen& l = *app.launcher_screen;
  ASSERT_TRUE(l.bake);
  EXPECT_EQ(l.check.available, (std::array<bool, 3>{false, false, false}));
  EXPECT_FALSE(l.selection);
  EXPECT_FALSE(l.notice_open);

  // The held bake never holds up a frame.
  app.screen = Screen::launcher;
  EventLoop loop;
  f.advance(std::chrono::seconds(75));
  // rfind with position 0 can match only at the start, so comparing it with 0 is a prefix test;
  // the rest of the line is left open.
  EXPECT_EQ(launcher_status_line(l).rfind("Preparing the game data\u2026 1:15  (the first run", 0), 0u);
  // The bake is still held here, so these calls would hang if a step waited for the thread.
  for (int i = 0; i < 3; ++i) launcher_step(app, loop);
  EXPECT_TRUE(app.launcher_screen->bake);
  EXPECT_FALSE(loop.exit_requested);
  // 75 + 530 = 605 seconds, shown as 10:05.
  f.advance(std::chrono::seconds(530));
  EXPECT_EQ(launcher_status_line(l).rfind("Preparing the game data\u2026 10:05", 0), 0u);
  // Nothing is selected while the games are unavailable, so no start request is made during the
  // bake.
  start_selected_game(l);
  EXPECT_EQ(l.pending_action, LauncherAction::none);

  // The order matters: release the bake, wait for the thread to end, then step once. That one step
  // must notice the end, check the tree again and select a game.
  release.set_value();
  wait_for_bake(l);
  const auto ended = captured([&] { launcher_step(app, loop); });
  // The 605 seconds come from the hand-moved clock, so the text does not depend on how long the
  // test really took.
  EXPECT_EQ(ended.err.rfind("launcher: game data ready (605 s)\n", 0), 0u) << ended.err;
  EXPECT_EQ(count(ended.err, "launcher:"), 1u) << ended.err;
  EXPECT_FALSE(l.bake);
  EXPECT_EQ(l.check.available, (std::array<bool, 3>{true, false, true}));
  EXPECT_EQ(l.selection, std::optional<uint8_t>(0));
  EXPECT_FALSE(l.status_text);
  EXPECT_FALSE(l.notice_open);
  EXPECT_EQ(launcher_status_line(l), "Enter starts  \u00b7  Esc quits");
}

TEST(AppLauncherBake, AFailedBakeIsReportedWithItsMessage) {
  BakeFixture f;  // an empty game-data folder: the real bake finds nothing to bake
  std::optional<LauncherScreen> l;
  captured([&] { l.emplace(launcher_new(f.root, f.config, f.hooks({}))); });
  ASSERT_TRUE(l->bake);
  wait_for_bake(*l);
  // The thread has ended, but its result reaches status_text and the notice only through this
  // poll.
  const auto s = captured([&] { launcher_poll_bake(*l); });
  ASSERT_TRUE(l->status_text);
  const std::string prefix = "Preparing the game data failed: ";
  ASSERT_EQ(l->status_text->rfind(prefix, 0), 0u) << *l->status_text;
  // The wording of the real bake's error is not fixed here; the test takes whatever follows the
  // prefix and expects the same text on the error stream.
  const std::string message = l->status_text->substr(prefix.size());
  EXPECT_FALSE(message.empty());
  EXPECT_NE(s.err.find("error: bake: " + message + "\n"), std::string::npos) << s.err;
  EXPECT_TRUE(l->notice_open);
  const std::vector<NoticeLine> lines = launcher_notice_lines(*l);
  // Guards the index below. The third notice line carries the status text, so the player sees the
  // same message as the status line.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2].text, *l->status_text);
}

TEST(AppLauncherBake, AThrowingBakeIsReportedAsCrashed) {
  BakeFixture f;
  // An exception that left a std::thread's function would end the whole process, so the launcher
  // has to catch it on the bake thread.
  LauncherBakeFn bake = [](const fs::path&, const fs::path&) -> ruv::Status { throw std::runtime_error("boom"); };
  std::optional<LauncherScreen> l;
  captured([&] { l.emplace(launcher_new(f.root, f.config, f.hooks(bake))); });
  wait_for_bake(*l);
  const auto s = captured([&] { launcher_poll_bake(*l); });
  // The exception's own text is not passed on: nothing is printed, and the player sees one fixed
  // sentence.
  EXPECT_EQ(s.err, "");
  EXPECT_EQ(l->status_text, "Preparing the game data crashed.");
  EXPECT_FALSE(l->bake);
  EXPECT_TRUE(l->notice_open);
}

// --- Input ----------------------------------------------------------------------------------------

TEST(AppLauncherInput, HitTestFollowsTheLayoutAndItsGaps) {
  struct Case {
    float x, y;  // reference units
    LauncherHit hit;
  };
  using K = LauncherHitKind;
  // A hit is kind, side (0 left, 1 right) and index. Areas include their left edge but not their
  // right or bottom one: the first tile takes x = 25 and 304.9 but not 305, and the next begins at
  // 340, so 339.9 falls into the gap.
  const Case cases[] = {
      {25, 150, {K::game_tile, 0, 0}},  {304.9f, 378.9f, {K::game_tile, 0, 0}}, {305, 200, {}},
      {339.9f, 200, {}},                {340, 200, {K::game_tile, 0, 1}},       {934.9f, 300, {K::game_tile, 0, 2}},
      {500, 379, {}},                   {500, 428, {K::row_value, 0, 0}},       {500, 470, {}},
      {500, 480, {K::row_value, 0, 1}}, {360, 540, {K::row_arrow, 0, 2}},       {700, 430, {K::row_arrow, 1, 0}},
      {392, 430, {}},                   {667, 430, {}},                         {260, 620, {K::button, 0, 0}},
      {600, 675.9f, {K::button, 1, 0}}, {480, 640, {}},                         {100, 700, {}},
  };
  // Window size, offset and scale. At 1920x2160 the scale is min(1920 / 960, 2160 / 720) = 2 and
  // 720 spare rows are split into an offset of 360, so the reference point (25, 150) is clicked at
  // (50, 660).
  for (const auto& [w, h, ox, oy, s] : {std::array<float, 5>{960, 720, 0, 0, 1}, {1920, 720, 480, 0, 1},
                                         {1920, 2160, 0, 360, 2}}) {
    for (const Case& c : cases) {
      EXPECT_EQ(launcher_hit_test(w, h, c.x * s + ox, c.y * s + oy), c.hit) << w << "x" << h << " " << c.x << "," << c.y;
    }
  }
}

// Builds a key press. Without a physical code the launcher can recognise the key only by its
// logical name, as it must for Tab, Enter, Space and Escape.
ruv::render::KeyInput named(ruv::render::LogicalKey logical, std::optional<uint16_t> physical = std::nullopt) {
  ruv::render::KeyInput k;
  k.logical = logical;
  k.physical = physical;
  k.pressed = true;
  return k;
}
// The logical name is "other", so arrows must be recognised by their physical code.
ruv::render::KeyInput arrow(uint16_t code) { return named(ruv::render::LogicalKey::other, code); }

TEST(AppLauncherInput, ArrowsSkipUnavailableGames) {
  namespace key = ruv::render::key;
  struct Case {
    std::array<bool, 3> available;
    std::optional<uint8_t> selection;
    uint16_t code;
    std::optional<uint8_t> after;
  };
  // The search goes round the three games and passes over unavailable ones: from 0 with game 1
  // missing, right gives 2 and left wraps to 2 as well. A lone available game keeps the selection,
  // and with none it stays empty.
  const Case cases[] = {
      {{false, true, false}, 1, key::right, 1}, {{false, true, false}, 1, key::left, 1},
      {{true, false, true}, 0, key::right, 2},  {{true, false, true}, 0, key::left, 2},
      {{true, true, true}, 2, key::right, 0},   {{true, true, true}, 0, key::left, 2},
      {{false, false, false}, std::nullopt, key::right, std::nullopt},
  };
  Config config;
  for (const Case& c : cases) {
    LauncherScreen l = bare_launcher(c.available, c.selection);
    launcher_key(l, arrow(c.code), config);
    EXPECT_EQ(l.selection, c.after);
  }
}

TEST(AppLauncherInput, FocusChainEnterAndEscape) {
  using ruv::render::LogicalKey;
  namespace key = ruv::render::key;
  Config config;
  LauncherScreen l = bare_launcher({true, false, false});
  // Expected focus after each press. The last entry appears twice because the chain stops at the
  // buttons and does not wrap round to the tiles.
  const std::vector<LauncherFocus> down = {
      {LauncherFocusKind::row, 1, 0}, {LauncherFocusKind::row, 1, 1}, {LauncherFocusKind::row, 1, 2},
      {LauncherFocusKind::buttons, 1, 0}, {LauncherFocusKind::buttons, 1, 0}};
  for (size_t i = 0; i < down.size(); ++i) {
    // Tab and Down take turns, which shows that they move along the same chain.
    launcher_key(l, i % 2 ? arrow(key::down) : named(LogicalKey::tab), config);
    EXPECT_EQ(l.focus, down[i]) << i;
  }
  launcher_key(l, arrow(key::left), config);
  EXPECT_EQ(l.focus.side, 0);
  // Side 0 is the quit button and side 1 the start button; Enter acts on the focused one.
  launcher_key(l, named(LogicalKey::enter), config);
  EXPECT_EQ(l.pending_action, LauncherAction::quit);
  // No launcher_step runs here to use up the request, so it is cleared by hand before the next key
  // is tried.
  l.pending_action = LauncherAction::none;
  launcher_key(l, arrow(key::right), config);
  launcher_key(l, named(LogicalKey::enter), config);
  EXPECT_EQ(l.pending_action, LauncherAction::vn1);
  l.pending_action = LauncherAction::none;
  // Three steps up from the buttons pass rows 2 and 1 and end on row 0.
  for (int i = 0; i < 3; ++i) launcher_key(l, arrow(key::up), config);
  EXPECT_EQ(l.focus, (LauncherFocus{LauncherFocusKind::row, 1, 0}));
  launcher_key(l, named(LogicalKey::enter), config);  // Enter on a Display row starts the game too
  EXPECT_EQ(l.pending_action, LauncherAction::vn1);
  // The first press reaches the game tiles and the other two have no further effect, so the chain
  // stops at this end as well.
  for (int i = 0; i < 3; ++i) launcher_key(l, arrow(key::up), config);
  EXPECT_EQ(l.focus.kind, LauncherFocusKind::games);
  ruv::render::KeyInput released = named(LogicalKey::escape);
  released.pressed = false;
  // Letting a key go is ignored: the start request from before is still pending, and only the
  // press below replaces it with quit.
  launcher_key(l, released, config);
  EXPECT_EQ(l.pending_action, LauncherAction::vn1);
  launcher_key(l, named(LogicalKey::escape), config);
  EXPECT_EQ(l.pending_action, LauncherAction::quit);
}

TEST(AppLauncherInput, TheNoticeOwnsTheInput) {
  using ruv::render::LogicalKey;
  namespace key = ruv::render::key;
  // Each closing key gets a fresh launcher, because the first one that works leaves the notice
  // closed.
  for (const LogicalKey closer : {LogicalKey::enter, LogicalKey::space, LogicalKey::escape}) {
    Config config;
    const Config before = config;
    LauncherScreen l = bare_launcher({false, false, false}, std::nullopt);
    l.notice_open = true;
    launcher_key(l, named(LogicalKey::tab), config);
    launcher_key(l, arrow(key::right), config);
    // Without the notice, a click on this point steps the window size, as
    // DisplayPageChangesAreSavedAfterTheClick shows, so the unchanged config proves that the click
    // was swallowed.
    launcher_click(l, 960, 720, 530, 448, config);  // the Display row behind the notice
    launcher_click(l, 960, 720, 300, 300, config);  // inside the panel, off the button
    EXPECT_TRUE(l.notice_open);
    EXPECT_EQ(l.focus, LauncherFocus{});
    EXPECT_TRUE(l.changed_keys.empty());
    EXPECT_EQ(config, before);
    launcher_key(l, named(closer), config);
    EXPECT_FALSE(l.notice_open);
    // The key that closes the notice is used up by it: Escape, which otherwise asks to quit,
    // leaves no request.
    EXPECT_EQ(l.pending_action, LauncherAction::none);
  }
  Config config;
  LauncherScreen l = bare_launcher({false, false, false}, std::nullopt);
  l.notice_open = true;
  launcher_click(l, 1920, 720, 480 + 480, 600, config);  // OK at (480, 600)
  EXPECT_FALSE(l.notice_open);
}

TEST(AppLauncherInput, ClicksSelectStepAndPress) {
  Config config;
  LauncherScreen l = bare_launcher({true, false, true});
  launcher_click(l, 960, 720, 480, 250, config);  // unavailable tile
  EXPECT_EQ(l.selection, std::optional<uint8_t>(0));
  // Selecting a tile with the pointer moves the keyboard focus to the tiles as well.
  launcher_click(l, 960, 720, 800, 250, config);
  EXPECT_EQ(l.selection, std::optional<uint8_t>(2));
  EXPECT_EQ(l.focus.kind, LauncherFocusKind::games);
  launcher_click(l, 960, 720, 700, 500, config);  // right arrow of row 1
  // A clicked row gets side 0 even through its right arrow, while walking to a row by keyboard
  // leaves side at 1.
  EXPECT_EQ(l.focus, (LauncherFocus{LauncherFocusKind::row, 0, 1}));
  EXPECT_EQ(l.changed_keys, std::vector<std::string>{"controls.preset"});
  // The start button acts on the current selection, game 2, hence vn2; the click on the quit
  // button after it replaces that request.
  launcher_click(l, 960, 720, 610, 650, config);
  EXPECT_EQ(l.pending_action, LauncherAction::vn2);
  launcher_click(l, 960, 720, 350, 650, config);
  EXPECT_EQ(l.pending_action, LauncherAction::quit);
}

TEST(AppLauncherInput, DisplayRowZeroCyclesSizesThenFullscreen) {
  struct Case {
    bool fullscreen;
    WindowSize size;
    bool forward;
    bool fullscreen_after;
    WindowSize size_after;
  };
  // Fullscreen sits between the largest and the smallest size. Stepping forward from it gives
  // 640x480 whatever size was stored, stepping back gives 3840x2160, and entering it leaves the
  // stored size alone.
  const Case cases[] = {
      {false, WindowSize::w3840x2160, true, true, WindowSize::w3840x2160},
      {true, WindowSize::w3840x2160, true, false, WindowSize::w640x480},
      {true, WindowSize::w3840x2160, false, false, WindowSize::w3840x2160},
      {true, WindowSize::w1600x1200, true, false, WindowSize::w640x480},
      {false, WindowSize::w640x480, false, true, WindowSize::w640x480},
      {false, WindowSize::w1280x960, true, false, WindowSize::w1600x1200},
  };
  for (const Case& c : cases) {
    LauncherScreen l = bare_launcher({true, true, true});
    Config config;
    config.render.preference.fullscreen = c.fullscreen;
    config.render.preference.window_size = c.size;
    apply_display_settings(l, 0, c.forward, config);
    EXPECT_EQ(config.render.preference.fullscreen, c.fullscreen_after);
    EXPECT_EQ(config.render.preference.window_size, c.size_after);
    // Both keys are reported on every step, even when one value stays the same, as for 1280x960 to
    // 1600x1200.
    EXPECT_EQ(l.changed_keys,
              (std::vector<std::string>{"render.preference.fullscreen", "render.preference.window_size"}));
  }
}

TEST(AppLauncherInput, PresetRowsCycleThroughTheirSnapshot) {
  for (const uint32_t row : {1u, 2u}) {
    const PresetGroup& group = row == 1 ? controls_preset_group : render_preset_group;
    // A custom configuration: the enhanced preset with one member key taken from the classic one.
    Config enhanced, classic;
    group.apply(enhanced, kPresetEnhanced);
    group.apply(classic, kPresetClassic);
    Config custom = enhanced;
    // Tries one member key at a time, starting again from the enhanced preset each time, until the
    // result matches neither preset. One fixed key would not do, since a key may have the same
    // value in both presets and change nothing.
    for (size_t k = 0; k < group.paths.size() && detect_preset(group, custom) != kPresetCustom; ++k) {
      custom = enhanced;
      // A group narrowed to a single path, so just that setting is copied from the classic preset.
      merge_config_paths(PresetGroup{group.key, group.paths.subspan(k, 1), nullptr}, custom, classic);
    }
    // Stops the test if no single key gave a custom configuration, as the cycles below would then
    // prove nothing.
    ASSERT_EQ(detect_preset(group, custom), kPresetCustom);
    const std::string key(group.key);
    {
      LauncherScreen l = bare_launcher({true, true, true});
      Config config;
      group.apply(config, kPresetEnhanced);
      // Without a snapshot there is no custom entry to return to, so the row alternates between
      // the two presets.
      const char* const want[] = {"Classic", "Enhanced", "Classic"};
      for (const char* w : want) {
        apply_display_settings(l, row, true, config);
        EXPECT_EQ(display_row_value(l, row, config), w) << row;
      }
      // Each step reports the group's own key, not the member settings, and repeats are kept.
      EXPECT_EQ(l.changed_keys, (std::vector<std::string>{key, key, key}));
    }
    {
      LauncherScreen l = bare_launcher({true, true, true});
      // A snapshot adds a third entry, giving the order Classic, Custom, Enhanced. The final step
      // goes backward, from Enhanced to Custom.
      l.custom_snapshots[row] = custom;
      Config config;
      group.apply(config, kPresetEnhanced);
      const char* const want[] = {"Classic", "Custom", "Enhanced", "Custom"};
      const bool forward[] = {true, true, true, false};
      for (size_t i = 0; i < 4; ++i) {
        apply_display_settings(l, row, forward[i], config);
        EXPECT_EQ(display_row_value(l, row, config), want[i]) << row << " " << i;
      }
      // Coming back to Custom must restore every member of the group exactly, not just the name
      // shown in the row.
      EXPECT_EQ(config, custom);
    }
  }
}

TEST(AppLauncherInput, RowZeroNamesSizesLargerThanTheScreen) {
  struct Case {
    bool fullscreen;
    WindowSize size;
    std::optional<std::pair<uint32_t, uint32_t>> monitor;
    const char* want;
  };
  // One side too large is enough: 1920x1440 on a 1920x1080 screen is marked for its height alone.
  // An exact fit is not marked, nor is any size when the screen is unknown, and fullscreen shows
  // no size at all.
  const Case cases[] = {
      {false, WindowSize::w1920x1440, std::pair<uint32_t, uint32_t>{1920, 1080},
       "Window 1920 \u00d7 1440 (larger than screen)"},
      {false, WindowSize::w1920x1080, std::pair<uint32_t, uint32_t>{1920, 1080}, "Window 1920 \u00d7 1080"},
      {false, WindowSize::w2560x1440, std::pair<uint32_t, uint32_t>{1920, 1080},
       "Window 2560 \u00d7 1440 (larger than screen)"},
      {false, WindowSize::w3840x2160, std::nullopt, "Window 3840 \u00d7 2160"},
      {true, WindowSize::w3840x2160, std::pair<uint32_t, uint32_t>{640, 480}, "Fullscreen"},
  };
  for (const Case& c : cases) {
    LauncherScreen l = bare_launcher({true, true, true});
    l.monitor_size = c.monitor;
    Config config;
    config.render.preference.fullscreen = c.fullscreen;
    config.render.preference.window_size = c.size;
    EXPECT_EQ(display_row_value(l, 0, config), c.want);
  }
}

TEST(AppLauncherInput, DisplayPageChangesAreSavedAfterTheClick) {
  TempDir dir;
  ruv::test::PortLog log;
  App app = ruv::test::test_app(log);
  // At 960x720 the scale is 1 and the offsets are 0, so pointer positions equal reference units.
  // The cast relies on test_app supplying the fake window.
  static_cast<ruv::test::FakeWindow&>(*app.window).size = {960, 720};
  app.settings_table = build_settings_table();
  app.config_path = dir.path() / "vivivide.json";
  // Set explicitly so that the expected step, 1280x960 to 1600x1200, does not depend on the
  // defaults.
  app.config.render.preference.fullscreen = false;
  app.config.render.preference.window_size = WindowSize::w1280x960;
  app.launcher_screen = bare_launcher({true, false, false});
  app.screen = Screen::launcher;
  EventLoop loop;
  // The button event carries no position, so the pointer has to be moved first.
  app_window_event(app, loop, ruv::render::CursorMoved{530, 448});
  app_window_event(app, loop, ruv::render::MouseInput{true, ruv::render::MouseButton::left});
  // The event itself saved the file and emptied the list; no launcher_step has run.
  EXPECT_TRUE(app.launcher_screen->changed_keys.empty());
  EXPECT_EQ(app.config.render.preference.window_size, WindowSize::w1600x1200);
  const ruv::platform::FileRead saved = ruv::platform::read_file(app.config_path);
  ASSERT_TRUE(saved.ok);
  const std::string text(saved.bytes.begin(), saved.bytes.end());
  EXPECT_NE(text.find("\"window_size\": \"1600x1200\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"fullscreen\": false"), std::string::npos) << text;
}

// --- Drawing --------------------------------------------------------------------------------------

TEST(AppLauncherDraw, ReferenceFrameScalesAndCentres) {
  struct Case {
    float w, h, s, ox, oy;
  };
  // The scale is min(w / 960, h / 720), but not below 0.01: a width of 5 would give about 0.005,
  // so the frame is 9.6 wide and its x offset is negative. A NaN width leaves the scale to the
  // height, 1440 / 720 = 2.
  const Case cases[] = {
      {960, 720, 1, 0, 0}, {1920, 720, 1, 480, 0}, {1920, 1440, 2, 0, 0}, {960, 1440, 1, 0, 360},
      {5, 720, 0.01f, (5 - 9.6f) / 2, (720 - 7.2f) / 2}, {NAN, 1440, 2, NAN, 0},
  };
  for (const Case& c : cases) {
    const LauncherFrame f = launcher_frame(c.w, c.h);
    EXPECT_FLOAT_EQ(f.s, c.s) << c.w << "x" << c.h;
    // NaN does not compare equal even to itself, so the x offset is not checked in that case.
    if (!std::isnan(c.ox)) {
      EXPECT_FLOAT_EQ(f.ox, c.ox);
    }
    EXPECT_FLOAT_EQ(f.oy, c.oy);
  }
}

std::array<uint8_t, 4> pixel(const std::vector<uint8_t>& image, uint32_t width, uint32_t x, uint32_t y) {
  // Four bytes per pixel, row after row: at width 1920, pixel (10, 1) starts at byte 7720. The
  // caller must keep x and y inside the image.
  const size_t at = (size_t{y} * width + x) * 4;
  return {image[at], image[at + 1], image[at + 2], image[at + 3]};
}
std::array<uint8_t, 4> gradient(uint32_t row, uint32_t height) {
  const float t = static_cast<float>(row) / static_cast<float>(height);
  // The casts drop the fraction, so the drawing code must round down too to match exactly. Row 359
  // of 720 gives (16, 12, 30).
  return {static_cast<uint8_t>(26 - 20 * t), static_cast<uint8_t>(18 - 12 * t), static_cast<uint8_t>(46 - 32 * t), 255};
}

TEST(AppLauncherDraw, SpotChecksOfTheImage) {
  LauncherScreen l = bare_launcher({true, false, true});
  LauncherArt art;  // one solid colour
  art.width = 8;
  art.height = 5;
  // 8 x 5 pixels of one colour, so the expected pixel stays the same however the art is scaled or
  // cropped.
  for (size_t i = 0; i < 40; ++i) art.rgb.insert(art.rgb.end(), {200, 100, 50});
  l.art[0] = art;
  Config config;
  const uint32_t W = 1920, H = 720;
  // A pointer at (-1, -1) is outside the window, so nothing is highlighted in this first image.
  LauncherDrawing d = launcher_draw(l, W, H, -1, -1, config);
  ASSERT_TRUE(d.image);
  ASSERT_EQ(d.image->size(), size_t{W} * H * 4);
  ASSERT_EQ(d.quads.size(), 1u);
  // One quad covers the window, and its texture rectangle is in pixels as well, so the image is
  // shown one to one and untinted.
  EXPECT_EQ(d.quads[0].rect, (std::array<float, 4>{0, 0, 1920, 720}));
  EXPECT_EQ(d.quads[0].uv, (std::array<float, 4>{0, 0, 1920, 720}));
  EXPECT_EQ(d.quads[0].tint, (std::array<float, 4>{1, 1, 1, 1}));
  // The side margins are the background gradient.
  for (uint32_t y : {0u, 100u, 359u, 719u}) {
    EXPECT_EQ(pixel(*d.image, W, 10, y), gradient(y, H)) << y;
    EXPECT_EQ(pixel(*d.image, W, 1900, y), gradient(y, H)) << y;
  }
  const uint32_t ox = 480;
  // Game 0: the picture, in the colour of the art.
  EXPECT_EQ(pixel(*d.image, W, ox + 165, 237), (std::array<uint8_t, 4>{200, 100, 50, 255}));
  // Game 1 (unavailable): the cross runs through the middle of its picture area.
  const auto cross = pixel(*d.image, W, ox + 340 + 140, 237);
  // Compares red with green and not with an exact colour, which leaves room for blending along the
  // cross.
  EXPECT_GT(cross[0], cross[1] + 80) << int(cross[0]) << "," << int(cross[1]);
  // Game 2 (available, no picture): the picture backing, no cross.
  EXPECT_EQ(pixel(*d.image, W, ox + 660, 160), (std::array<uint8_t, 4>{20, 18, 30, 255}));
  const auto middle = pixel(*d.image, W, ox + 655 + 140, 200);
  EXPECT_EQ(middle, (std::array<uint8_t, 4>{20, 18, 30, 255}));
  // The title is drawn in gold: some pixels around (480, 82) are near it.
  size_t gold = 0;
  for (uint32_t y = 30; y < 90; ++y) {
    for (uint32_t x = ox + 330; x < ox + 630; ++x) {
      const auto p = pixel(*d.image, W, x, y);
      // Blended glyph edges fail this exact match, so only fully covered pixels count towards the
      // 500 wanted out of 18000 scanned.
      if (p[0] == 232 && p[1] == 196 && p[2] == 110) ++gold;
    }
  }
  EXPECT_GT(gold, 500u);
  // The selected tile's border, gold and 4 wide with the focus on the tiles.
  EXPECT_EQ(pixel(*d.image, W, ox + 25 + 1, 300), (std::array<uint8_t, 4>{232, 196, 110, 255}));
  EXPECT_EQ(pixel(*d.image, W, ox + 25 + 3, 300), (std::array<uint8_t, 4>{232, 196, 110, 255}));

  // Unchanged: no image; the pointer over another element or a focus change draws again.
  EXPECT_FALSE(launcher_draw(l, W, H, -1, -1, config).image);
  // The pointer moved, but it still hits nothing; what counts is the element under it, not its
  // position.
  EXPECT_FALSE(launcher_draw(l, W, H, 5, 5, config).image);
  // The call also stores the new hover in the launcher, which is why the next one, a pixel further
  // on the same tile, gives no image.
  EXPECT_TRUE(launcher_draw(l, W, H, ox + 800, 250, config).image);
  EXPECT_EQ(l.hover, (LauncherHit{LauncherHitKind::game_tile, 0, 2}));
  EXPECT_FALSE(launcher_draw(l, W, H, ox + 801, 251, config).image);
  l.focus = {LauncherFocusKind::buttons, 1, 0};
  EXPECT_TRUE(launcher_draw(l, W, H, ox + 801, 251, config).image);
  // A changed window size alone calls for a new image.
  EXPECT_TRUE(launcher_draw(l, 960, 720, 0, 0, config).image);

  // The notice dims everything behind it to a third.
  l.notice_open = true;
  LauncherDrawing n = launcher_draw(l, W, H, -1, -1, config);
  ASSERT_TRUE(n.image);
  for (uint32_t y : {0u, 359u, 719u}) {
    const auto g = gradient(y, H);
    // Whole-number division after the gradient is rounded: the top row (26, 18, 46) becomes (8, 6,
    // 15). Alpha stays at 255.
    EXPECT_EQ(pixel(*n.image, W, 10, y),
              (std::array<uint8_t, 4>{static_cast<uint8_t>(g[0] / 3), static_cast<uint8_t>(g[1] / 3),
                                      static_cast<uint8_t>(g[2] / 3), 255}));
  }
}

TEST(AppLauncherDraw, StatusLineAndNoticeLines) {
  LauncherScreen l = bare_launcher({false, false, false}, std::nullopt);
  EXPECT_EQ(launcher_status_line(l), "No game is ready to play.");
  l.status_text = "Preparing the game data crashed.";
  EXPECT_EQ(launcher_status_line(l), "Preparing the game data crashed.");
  const std::vector<NoticeLine> lines = launcher_notice_lines(l);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[2], (NoticeLine{0, "Preparing the game data crashed."}));
  // Style 1 marks a path, which wrap_notice_line may break between any two characters. The folder
  // is shown in full, from the current directory.
  EXPECT_EQ(lines[5], (NoticeLine{1, (fs::current_path() / "gamedata").string()}));
  l.status_text = "No game data found. Place your store installs under gamedata/ (see gamedata/README.md).";
  // This status text gets a notice two lines shorter than the crash text above.
  EXPECT_EQ(launcher_notice_lines(l).size(), 6u);
  EXPECT_EQ(bake_clock_text(std::chrono::seconds(75)), "1:15");
  // Parts of a second are dropped, not rounded: 605.9 s reads 10:05 and not 10:06.
  EXPECT_EQ(bake_clock_text(std::chrono::milliseconds(605'900)), "10:05");
  EXPECT_EQ(bake_clock_text(std::chrono::seconds(0)), "0:00");
}

TEST(AppLauncherDraw, TextWidthsMatchTheFontTables) {
  const std::vector<std::string> texts = {"AV", "To", "Ty", "Derezaz", "Derezaz 2: The Duriverer", "Wave LT",
                                          "Enter starts  \u00b7  Esc quits", "Window 1920 \u00d7 1440",
                                          "Preparing the game data\u2026 1:15"};
  std::string input;
  for (const std::string& t : texts) input += t + "\n";
  // The script gets one text per line and answers with one width per line, worked out from the
  // font file at size 100. It serves as an independent reference for the launcher's own measuring.
  const auto run = ruv::test::run_python(RUV_PYTHON3, std::string(RUV_TEST_SOURCE_DIR) + "/launcher_text_width.py",
                                         {"/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf", "100"}, input);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  std::istringstream out(run.out);
  auto font = load_launcher_font();
  for (const std::string& t : texts) {
    double want = 0;
    // Widths are read back in the order the texts were sent, so both loops must go through the
    // same list.
    ASSERT_TRUE(out >> want) << t;
    EXPECT_NEAR(launcher_text_width(*font, t, 100), want, 1e-3) << t;
  }
  // Kerning narrows the pair.
  EXPECT_LT(launcher_text_width(*font, "AV", 100),
            launcher_text_width(*font, "A", 100) + launcher_text_width(*font, "V", 100) - 1);
}

TEST(AppLauncherDraw, NoticeLinesWrapByWordsOrCharacters) {
  auto font = load_launcher_font();
  const NoticeLine words{0,
                         "vivivide plays the original Derezaz games from your own copies, and it did not find any "
                         "usable   game data on this computer."};
  const std::vector<std::string> wrapped = wrap_notice_line(*font, words, 18, 670);
  ASSERT_GE(wrapped.size(), 2u);
  std::string joined;
  for (const std::string& w : wrapped) {
    EXPECT_LE(launcher_text_width(*font, w, 18), 670) << w;
    // Joined again with single spaces, so the expected text below has one space where the input
    // has three: style 0 folds runs of spaces.
    joined += (joined.empty() ? "" : " ") + w;
  }
  EXPECT_EQ(joined, "vivivide plays the original Derezaz games from your own copies, and it did not find any "
                    "usable game data on this computer.");
  const NoticeLine path{1, "/" + std::string(120, 'x') + "/gamedata"};
  const std::vector<std::string> parts = wrap_notice_line(*font, path, 15, 670);
  ASSERT_GE(parts.size(), 2u);
  std::string whole;
  for (const std::string& p : parts) {
    EXPECT_LE(launcher_text_width(*font, p, 15), 670);
    // Joined with nothing in between, because a path must keep each of its characters across the
    // breaks.
    whole += p;
  }
  EXPECT_EQ(whole, path.text);
  // One more character would have made the first line too wide, so lines are filled as far as they
  // go.
  EXPECT_GT(launcher_text_width(*font, parts[0] + parts[1].substr(0, 1), 15), 670);  // broke between characters
  // A style 0 word wider than the line is not split; it stays on a line of its own and runs past
  // the limit.
  const NoticeLine long_word{0, std::string(200, 'm')};
  EXPECT_EQ(wrap_notice_line(*font, long_word, 18, 670), std::vector<std::string>{long_word.text});
}

// --- The step -------------------------------------------------------------------------------------

size_t atlas_uploads(const ruv::test::PortLog& log) {
  size_t n = 0;
  // Adds 1 for each logged call that begins with the name; the size and byte count after it do not
  // matter.
  for (const std::string& call : log.calls) n += call.rfind("set_ui_atlas", 0) == 0;
  return n;
}

TEST(AppLauncherStep, UploadsTheImageOnlyWhenItChanges) {
  // Without a window the launcher draws at 1280x960, so both ways of choosing the size are
  // covered.
  for (const bool window : {true, false}) {
    ruv::test::PortLog log;
    ruv::test::TestAppParts parts;
    parts.window = window;
    App app = ruv::test::test_app(log, parts);
    if (window) static_cast<ruv::test::FakeWindow&>(*app.window).size = {960, 720};
    app.launcher_screen = bare_launcher({true, false, false});
    app.screen = Screen::launcher;
    EventLoop loop;
    auto& renderer = static_cast<ruv::test::FakeRenderer&>(*app.renderer);
    launcher_step(app, loop);
    const std::string size = window ? "960x720" : "1280x960";
    ASSERT_EQ(atlas_uploads(log), 1u);
    // The second number is the image size in bytes, four per pixel: 2764800 for the window and
    // 4915200 without one.
    EXPECT_EQ(log.calls.back(), "set_ui_atlas " + size + " " + std::to_string(window ? 960 * 720 * 4 : 1280 * 960 * 4));
    EXPECT_EQ(app.uploaded_atlas, kAtlasLauncher);
    EXPECT_EQ(renderer.ui_quads.size(), 1u);
    EXPECT_EQ(app.launcher_screen->monitor_size, std::nullopt);
    // Cleared by hand so that the next count covers one frame only. That frame must submit its
    // quad again even though no new image is uploaded.
    renderer.ui_quads.clear();
    launcher_step(app, loop);
    EXPECT_EQ(atlas_uploads(log), 1u);
    EXPECT_EQ(renderer.ui_quads.size(), 1u);
    // Another screen's atlas: nothing is submitted and the next frame draws again.
    app.uploaded_atlas = kAtlasFrontend;
    renderer.ui_quads.clear();
    launcher_step(app, loop);
    EXPECT_EQ(atlas_uploads(log), 1u);
    EXPECT_TRUE(renderer.ui_quads.empty());
    launcher_step(app, loop);
    EXPECT_EQ(atlas_uploads(log), 2u);
    EXPECT_EQ(app.uploaded_atlas, kAtlasLauncher);
    EXPECT_FALSE(loop.exit_requested);
  }
}

TEST(AppLauncherStep, QuitAndAMissingLauncherEndTheLoop) {
  ruv::test::PortLog log;
  App app = ruv::test::test_app(log);
  app.screen = Screen::launcher;
  EventLoop loop;
  // With no launcher to show, the step asks the loop to end instead of failing.
  launcher_step(app, loop);
  EXPECT_TRUE(loop.exit_requested);
  app.launcher_screen = bare_launcher({true, false, false});
  // The first loop has already been told to exit, so a new one is needed to see what the key does.
  EventLoop second;
  app_window_event(app, second, ruv::render::KeyInput{ruv::render::key::escape, ruv::render::LogicalKey::escape, "",
                                                      true, false});
  // The key press only records the request; the loop is told to exit by the step that follows.
  EXPECT_FALSE(second.exit_requested);
  launcher_step(app, second);
  EXPECT_TRUE(second.exit_requested);
  EXPECT_TRUE(app.launcher_screen);
}

TEST(AppLauncherStep, EnterStartsTheSelectedCampaign) {
  ruv::test::PortLog log;
  App app = ruv::test::test_app(log);
  app.audio.reset();
  app.config.audio.sound = false;
  app.config.audio.music = false;
  app.launcher_screen = bare_launcher({false, false, true}, 2);
  app.screen = Screen::launcher;
  // Pretends the launcher's image was uploaded, so that the later change to kAtlasNone shows that
  // starting a campaign discards it.
  app.uploaded_atlas = kAtlasLauncher;
  EventLoop loop;
  app_window_event(app, loop, ruv::render::KeyInput{ruv::render::key::enter, ruv::render::LogicalKey::enter, "",
                                                    true, false});
  const auto s = captured([&] { launcher_step(app, loop); });
  // Everything printed comes from the step, and the campaign's line precedes the launcher's, so
  // the launcher reports the start only after the campaign has announced itself.
  EXPECT_EQ(s.out,
            "campaign vn2: new game (virtual slot 0 \u2014 save from the menu to keep progress)\n"
            "launcher: starting the vn2 campaign\n");
  EXPECT_FALSE(loop.exit_requested);
  ASSERT_TRUE(app.campaign);
  EXPECT_EQ(app.campaign->game, ruv::sim::GameId::vn2);
  EXPECT_FALSE(app.launcher_screen);
  EXPECT_EQ(app.screen, Screen::main_menu);
  EXPECT_EQ(app.uploaded_atlas, kAtlasNone);
  EXPECT_TRUE(app.title_pending);
  EXPECT_EQ(app.selector_mode, 1);
  // Guards the index size() - 2 below. The title must be set just before the fullscreen state, and
  // both must be the last calls made.
  ASSERT_GE(log.calls.size(), 2u);
  EXPECT_EQ(log.calls[log.calls.size() - 2], "set_title Derezaz \u2014 vn2 campaign");
  EXPECT_EQ(log.calls.back(), std::string("set_fullscreen ") + (app.config.render.preference.fullscreen ? "true" : "false"));
}

// A bare start lays out the first game's spell choice (the in-map spellbook, under a short map
// box); the second game's campaign chosen on the launcher gives the renderer its tall map panel.
TEST(AppLauncherStep, ASecondGameCampaignGivesTheMapItsTallPanel) {
  namespace key = ruv::render::key;
  // Must come before the tree is written: "baked" is a relative path, and app_new looks for it
  // from the current directory.
  ruv::test::TempWorkDir work("launcher-panel");
  ruv::test::write_current_baked_tree("baked", {"vn1", "vn2"});
  ruv::test::PortLog log;
  AppStart start;
  start.load_options.bare_launch = true;
  start.config.audio.sound = start.config.audio.music = false;
  App app = app_new(std::move(start), ruv::test::test_app(log).services);
  ASSERT_TRUE(app.launcher_screen);
  EXPECT_TRUE(app.in_map_spellbook);
  // app_new was given only the services of a temporary test app, so the fakes are attached here,
  // before the renderer is cast to its fake type.
  ruv::test::attach_fakes(app, log);
  const auto& renderer = static_cast<ruv::test::FakeRenderer&>(*app.renderer);
  EventLoop loop;
  app_window_event(app, loop, arrow(key::right));  // past the expansion, which is not baked
  app_window_event(app, loop, named(ruv::render::LogicalKey::enter));
  const auto said = captured([&] { launcher_step(app, loop); });
  EXPECT_NE(said.out.find("launcher: starting the vn2 campaign\n"), std::string::npos) << said.out;
  ASSERT_TRUE(app.campaign);
  // app_new left this set for the first game; starting the second game's campaign has to clear it
  // and pass the tall panel on to the renderer.
  EXPECT_FALSE(app.in_map_spellbook);
  EXPECT_TRUE(renderer.tall_panel);
}

}  // namespace

}  // namespace launcher_screen_test
