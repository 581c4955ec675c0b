// The movie player against a single-precision model of its clocks and states, the built-in
// scripts, the bundle's failures and the drawn picture.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/screens/movie_player.hpp"
#include "formats/bundle_records.hpp"
#include "support/app_fakes.hpp"
#include "support/bundle_dir.hpp"
#include "support/captured_streams.hpp"
#include "support/frontend_install.hpp"
#include "support/movie_bundle.hpp"
#include "support/python_ref.hpp"

namespace ruv::app {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Palette entry i is (i & 63, i & 63, i >> 2): 255 is white, 0 black.
Bytes movie_palette() {
  Bytes palette(768);
  for (uint32_t i = 0; i < 256; ++i) {
    palette[i * 3] = static_cast<uint8_t>(i & 63);
    palette[i * 3 + 1] = static_cast<uint8_t>(i & 63);
    palette[i * 3 + 2] = static_cast<uint8_t>(i >> 2);
  }
  return palette;
}

// A movie of `frames` pictures: the first a copy of `first` with the palette, then black chunks.
Bytes movie_file(uint16_t frames, uint16_t width = 320, uint16_t height = 200, uint8_t fill = 7) {
  Bytes first(size_t{width} * height);
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>((i / width) % 50 + fill);
  Bytes file = test::fmv_movie(width, height, {first}, movie_palette());
  for (uint16_t k = 1; k < frames; ++k) {
    const Bytes record = {22, 0, 0, 0, 0xFA, 0xF1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 13, 0};
    file.insert(file.end(), record.begin(), record.end());
  }
  file[6] = static_cast<uint8_t>(frames);
  file[7] = static_cast<uint8_t>(frames >> 8);
  return file;
}

// A movie bundle: each (name, frames) as "<name>.fmv", plus extra index entries.
void write_bundle(const fs::path& dir, const std::vector<std::pair<std::string, uint16_t>>& movies,
                  std::vector<formats::MovieEntry> extra = {}) {
  formats::MovieIndex index;
  for (const auto& [name, frames] : movies) {
    index.movies.push_back({name, name + ".fmv", frames, 320, 200, name});
    test::write_member(dir, name + ".fmv", movie_file(frames));
  }
  index.movies.insert(index.movies.end(), extra.begin(), extra.end());
  test::write_member(dir, "movies.json", formats::serialize_movie_index(index));
}

const char* kind_digit(MovieAudioKind kind) {
  static const char* const digits[] = {"0", "1", "2", "3", "4", "5"};
  return digits[static_cast<int>(kind)];
}

std::string line_text(MoviePlayer& p) {
  std::ostringstream out;
  if (p.finished) {
    out << "F 0 ";
  } else {
    out << static_cast<int>(p.movie->state) << ' ' << p.movie->decoder.frames_decoded << ' ';
  }
  char fade[9];
  std::snprintf(fade, sizeof fade, "%08x", std::bit_cast<uint32_t>(p.fade));
  out << fade << ' ' << p.subtitles_visible << ' ' << (p.subtitle ? std::to_string(*p.subtitle) : "-") << ' ';
  std::string requests;
  for (const MovieAudioRequest& r : p.audio) {
    requests += (requests.empty() ? "" : ",") + std::string(kind_digit(r.kind)) + ":" + (r.loop ? "1" : "0") + ":" +
                std::to_string(r.argument) + ":" + r.name;
  }
  p.audio.clear();
  out << (requests.empty() ? "-" : requests);
  return out.str();
}

struct Step {
  float dt = 0;   // 0: a skip
  uint32_t count = 1;
};

struct PlaylistCase {
  std::string label;
  bool second_game = false;
  bool win2_movie_score = true;
  bool movie_subtitles = true;
  std::vector<std::pair<std::string, uint16_t>> movies;  // bundle contents
  std::vector<MovieRequest> playlist;
  std::vector<Step> steps;
};

// The model's input for the case: the playlist with each movie's frames and script.
std::string model_input(const PlaylistCase& c) {
  std::map<std::string, uint16_t> frames(c.movies.begin(), c.movies.end());
  std::ostringstream in;
  in << "subtitles " << c.movie_subtitles << "\n";
  for (const MovieRequest& r : c.playlist) {
    in << "movie " << r.name << ' ' << frames.at(r.name) << ' ' << r.hold_seconds << ' ' << r.skippable << "\n";
    for (const MovieEvent& e : movie_script(r.name, c.second_game, c.win2_movie_score)) {
      in << "event " << e.frame << ' ' << static_cast<int>(e.kind) << ' ' << e.rate << ' ' << e.argument << ' '
         << (e.name.empty() ? "-" : std::string(e.name)) << "\n";
    }
  }
  in << "start\n";
  for (const Step& s : c.steps) {
    if (s.dt == 0) {
      in << "skip\n";
    } else {
      char dt[32];
      std::snprintf(dt, sizeof dt, "%.9g", s.dt);
      in << "tick " << dt << ' ' << s.count << "\n";
    }
  }
  return in.str();
}

std::vector<std::string> run_player(const PlaylistCase& c, const fs::path& dir) {
  std::optional<MoviePlayer> player =
      open_movie_player(dir, c.playlist, c.second_game, c.movie_subtitles, c.win2_movie_score);
  EXPECT_TRUE(player.has_value());
  if (!player) return {};
  std::vector<std::string> lines = {"start " + line_text(*player)};
  for (const Step& s : c.steps) {
    if (s.dt == 0) {
      movie_skip(*player);
      lines.push_back("skip " + line_text(*player));
      continue;
    }
    for (uint32_t k = 0; k < s.count; ++k) {
      movie_player_tick(*player, s.dt);
      lines.push_back(line_text(*player));
    }
  }
  return lines;
}

TEST(AppMoviePlayer, PlaylistsFollowTheSinglePrecisionModel) {
  const std::vector<PlaylistCase> cases = {
      {"levelw2 without the score patch", false, false, true, {{"levelw2", 203}}, {{"levelw2", 0, true}},
       {{0.05f, 460}}},
      {"first title playlist with a stall and a skip", false, true, true,
       {{"logo", 4}, {"intro", 40}, {"title-01", 30}},
       {{"logo", 8, true}, {"intro", 0, true}, {"title-01", 6, true}},
       {{1.0f / 60, 30}, {0.4f, 3}, {1.0f / 60, 500}, {0.1f, 300}, {0, 1}, {0.1f, 20}, {0.02f, 400}, {0.5f, 80}}},
      {"second game intro with subtitles off, one-frame movie held, unskippable", true, true, false,
       {{"intro", 30}, {"cut6", 1}, {"intro2", 12}},
       {{"intro", 0, false}, {"cut6", 2, false}, {"intro2", 0, true}},
       {{0.1f, 10}, {0, 1}, {0.05f, 300}, {0, 1}, {0.05f, 60}}},
  };
  for (const PlaylistCase& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    write_bundle(dir.path(), c.movies);
    const test::PythonRun model =
        test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/movie_player_model.py", {}, model_input(c));
    ASSERT_EQ(model.exit_code, 0);
    std::vector<std::string> expected;
    std::istringstream lines(model.out);
    for (std::string line; std::getline(lines, line);) expected.push_back(line);
    const std::vector<std::string> got = run_player(c, dir.path());
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "line " << i;
    EXPECT_EQ(got.back().substr(0, 1), "F");
  }
}

// Ticks until the request appears; the frame count when it was queued.
std::optional<uint32_t> frame_of_request(MoviePlayer& player, const MovieAudioRequest& wanted) {
  for (int k = 0; k < 10000 && !player.finished; ++k) {
    for (const MovieAudioRequest& r : player.audio) {
      if (r == wanted) return player.movie->decoder.frames_decoded;
    }
    player.audio.clear();
    movie_player_tick(player, 0.05f);
  }
  return std::nullopt;
}

TEST(AppMoviePlayer, LevelWonScoreFollowsThePatch) {
  test::TempDir dir;
  write_bundle(dir.path(), {{"levelw2", 203}});
  struct Case {
    bool patch;
    uint32_t bank, sample_frame;
  };
  for (const Case c : {Case{false, 6, 200}, Case{true, 7, 180}}) {
    std::optional<MoviePlayer> player = open_movie_player(dir.path(), {{"levelw2", 0, true}}, false, true, c.patch);
    ASSERT_TRUE(player);
    ASSERT_GE(player->audio.size(), 1u);
    EXPECT_EQ(player->audio[0], (MovieAudioRequest{MovieAudioKind::bank, false, c.bank, ""}));
    EXPECT_EQ(player->audio[1], (MovieAudioRequest{MovieAudioKind::music, false, 0, "cintro5"}));
    // The sample is queued in the step that decodes and shows that frame.
    EXPECT_EQ(frame_of_request(*player, {MovieAudioKind::sample, false, 1, ""}), c.sample_frame);
  }
}

TEST(AppMoviePlayer, ScriptCatalogue) {
  const std::vector<std::pair<std::string, size_t>> sizes = {
      {"intro", 123}, {"logo", 3},     {"title-01", 15}, {"title-03", 15}, {"levelw1", 4}, {"levelw2", 4},
      {"levelose", 3}, {"outro", 6},   {"intro2", 7},    {"cut1", 21},     {"cut2", 21},   {"cut3", 24},
      {"cut4", 23},    {"cut5", 14},   {"cut6", 5},      {"nothing", 0}};
  for (const auto& [name, size] : sizes) EXPECT_EQ(movie_script(name, false, true).size(), size) << name;
  EXPECT_EQ(movie_script("intro", true, true).size(), 38u);
  EXPECT_EQ(movie_script("levelw2", false, false).data(), movie_script("levelw1", false, true).data());
  EXPECT_EQ(movie_script("title-01", false, true).data(), movie_script("title-03", false, true).data());
  for (const bool second : {false, true}) {
    for (const auto& [name, size] : sizes) {
      const std::span<const MovieEvent> script = movie_script(name, second, true);
      for (size_t k = 1; k < script.size(); ++k) EXPECT_LE(script[k - 1].frame, script[k].frame) << name << ' ' << k;
    }
  }
  const MovieEvent last = movie_script("intro", false, true).back();
  EXPECT_EQ(last.frame, 2944);
  EXPECT_EQ(last.rate, 5);
}

// The table against movie_scripts_table.py, the scripts written down a second time from their
// description, event by event.
TEST(AppMoviePlayer, ScriptsAgreeWithASecondTranscription) {
  std::ostringstream table;
  const auto dump = [&](const std::string& label, std::span<const MovieEvent> script) {
    table << "script " << label << "\n";
    for (const MovieEvent& e : script)
      table << "event " << e.frame << ' ' << static_cast<int>(e.kind) << ' ' << e.rate << ' ' << e.argument << ' '
            << (e.name.empty() ? "-" : std::string(e.name)) << "\n";
  };
  for (const char* name : {"intro", "logo", "title-01", "title-03", "levelw1", "levelw2", "levelose", "outro",
                           "intro2", "cut1", "cut2", "cut3", "cut4", "cut5", "cut6"})
    dump(name, movie_script(name, false, true));
  dump("vn2:intro", movie_script("intro", true, true));
  const test::PythonRun run =
      test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/movie_scripts_table.py", {}, table.str());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "scripts agree 16\n");
}

TEST(AppMoviePlayer, UnplayableRequestsAndFilesAreSkipped) {
  test::TempDir dir;
  const fs::path outside = dir.path().parent_path() / (dir.path().filename().string() + "-outside.fmv");
  test::write_member(dir.path().parent_path(), outside.filename().string(), movie_file(3));
  test::write_member(dir.path(), "bad.fmv", std::string_view("not a movie"));
  write_bundle(dir.path(), {{"logo", 3}},
               {{"climbs", "../" + outside.filename().string(), 3, 320, 200, ""},
                {"absolute", outside.string(), 3, 320, 200, ""},
                {"bad", "bad.fmv", 3, 320, 200, ""},
                {"absent", "absent.fmv", 3, 320, 200, ""}});
  EXPECT_FALSE(open_movie_player(dir.path(), {{"nowhere", 0, true}}, false, true, true));
  EXPECT_FALSE(open_movie_player(dir.path() / "missing", {{"logo", 0, true}}, false, true, true));
  const std::vector<MovieRequest> requests = {
      {"climbs", 0, true}, {"absolute", 0, true}, {"bad", 0, true}, {"absent", 0, true}, {"logo", 0, true}};
  std::optional<MoviePlayer> player = open_movie_player(dir.path(), requests, false, true, true);
  ASSERT_TRUE(player);
  ASSERT_TRUE(player->movie);
  EXPECT_EQ(player->movie->name, "logo");
  EXPECT_TRUE(player->queue.empty());
  std::optional<MoviePlayer> none = open_movie_player(dir.path(), {{"climbs", 0, true}, {"bad", 0, true}}, false, true, true);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->finished);
  fs::remove(outside);
}

TEST(AppMoviePlayer, QuadFillsTheWindowAtTheMovieAspect) {
  test::TempDir dir;
  write_bundle(dir.path(), {{"logo", 3}});
  std::optional<MoviePlayer> player = open_movie_player(dir.path(), {{"logo", 0, true}}, false, true, true);
  ASSERT_TRUE(player);
  struct Case {
    uint32_t w, h;
    std::array<float, 4> rect;
  };
  for (const Case c : {Case{640, 480, {0, 40, 640, 400}}, Case{1280, 1024, {0, 112, 1280, 800}},
                       Case{1000, 400, {180, 0, 640, 400}}}) {
    const MovieFrame frame = draw_movie_frame(*player, c.w, c.h);
    ASSERT_EQ(frame.quads.size(), 1u);
    EXPECT_EQ(frame.quads[0].rect, c.rect);
    EXPECT_EQ(frame.quads[0].uv, (std::array<float, 4>{0, 0, 320, 200}));
    EXPECT_EQ(frame.picture.size(), 320u * 200 * 4);
  }
}

// A font bundle: glyph "A" (slot 34) 3 x 2 of body and edge pixels, glyph "B" pointing past the atlas.
void write_font(const fs::path& dir, std::vector<std::string> lines) {
  formats::SpriteIndex index;
  index.atlas_width = 4;
  index.atlas_height = 2;
  index.sprites.push_back({34, 0, 3, 2, 0, {{0, 0}}});
  index.sprites.push_back({35, 0, 3, 2, 0, {{3, 1}}});
  test::write_member(dir, "font.json", formats::serialize_sprite_index(index));
  test::write_member(dir, "font.bin", Bytes{1, 1, 2, 0, 2, 1, 1, 0});
  test::write_member(dir, "subtitles.json", formats::serialize_string_list(lines));
}

TEST(AppMoviePlayer, PictureLevelsBandAndSubtitle) {
  test::TempDir dir;
  write_bundle(dir.path(), {{"intro", 40}});
  write_font(dir.path(), {"AB\r\nA"});
  std::optional<MoviePlayer> player = open_movie_player(dir.path(), {{"intro", 0, true}}, false, true, true);
  ASSERT_TRUE(player);
  for (int k = 0; k < 16; ++k) movie_player_tick(*player, 1.0f / 60);  // fade in complete
  ASSERT_EQ(player->fade, 1.0f);
  ASSERT_TRUE(player->subtitles_visible);  // "intro" turns subtitles on at frame 0
  player->subtitle = 0;
  player->dirty = true;
  const MovieFrame frame = draw_movie_frame(*player, 640, 480);
  const auto pixel = [&](uint32_t x, uint32_t y) {
    const size_t i = (size_t{y} * 320 + x) * 4;
    return std::array<uint8_t, 4>{frame.picture[i], frame.picture[i + 1], frame.picture[i + 2], frame.picture[i + 3]};
  };
  // Canvas row r + 21 shows at row r: index (r + 21) % 50 + 7; the band's 21 rows stay index 0.
  const auto colour = [](uint32_t index) {
    const uint8_t level = static_cast<uint8_t>((index & 63) * 4);
    return std::array<uint8_t, 4>{level, level, static_cast<uint8_t>((index >> 2) * 4), 255};
  };
  EXPECT_EQ(pixel(0, 0), colour(21 % 50 + 7));
  EXPECT_EQ(pixel(100, 150), colour(171 % 50 + 7));
  EXPECT_EQ(pixel(0, 178), colour(199 % 50 + 7));
  EXPECT_EQ(pixel(0, 179), colour(0));
  EXPECT_EQ(pixel(0, 199), colour(0));
  // "A" at (10, 159): body pixels take the entry nearest white, edge pixels the one nearest black;
  // "B" leaves the atlas and draws nothing; "\r" is dropped and the second line "A" is 2 rows down.
  const std::vector<std::pair<std::array<uint32_t, 2>, uint32_t>> text = {
      {{10, 159}, 255}, {{11, 159}, 255}, {{12, 159}, 0},   {{10, 160}, 0},  {{11, 160}, 255},
      {{12, 160}, 255}, {{13, 159}, 180 % 50 + 7},          {{14, 160}, 181 % 50 + 7},
      {{10, 161}, 255}, {{12, 161}, 0}};
  for (const auto& [at, index] : text) EXPECT_EQ(pixel(at[0], at[1]), colour(index)) << at[0] << ',' << at[1];
}

// The subtitle font of the tests below, one glyph per character, each told apart by the width of
// its body, 12 rows tall: "A" (the cell: advance 5, line height 12) a body 3 wide, "é" (U+00E9)
// a body 1 wide, and the glyphs of the two bytes that spell "é" in UTF-8 (0xC3 "Ã", 0xA9 "©") a
// body 2 wide.
std::vector<test::MovieGlyphArt> subtitle_glyphs() {
  const auto glyph = [](uint32_t code, std::string row) {
    return test::MovieGlyphArt{code - 31, std::vector<std::string>(12, row)};
  };
  return {glyph('A', "###.."), glyph(0xE9, "#.."), glyph(0xC3, "##.."), glyph(0xA9, "##..")};
}

// The runs of body pixels (the palette's white) along row y of the drawn picture: "x:length" each.
std::string body_runs(const Bytes& picture, uint32_t y) {
  const auto body = [&](uint32_t x) {
    const size_t i = (size_t{y} * kMovieWidth + x) * 4;
    return picture[i] == 252 && picture[i + 1] == 252 && picture[i + 2] == 252;
  };
  std::string runs;
  for (uint32_t x = 0; x < kMovieWidth;) {
    if (!body(x)) {
      ++x;
      continue;
    }
    uint32_t end = x;
    while (end < kMovieWidth && body(end)) ++end;
    runs += (runs.empty() ? "" : " ") + std::to_string(x) + ":" + std::to_string(end - x);
    x = end;
  }
  return runs;
}

// The runs of a second-game text line drawn from x0, one character every 5 pixels: `cells` names
// the glyph of each, 'A' or 'e' (for "é"), anything else drawing nothing; cells from x 320 on
// are not drawn.
std::string cell_runs(uint32_t x0, std::string_view cells) {
  std::string runs;
  for (size_t k = 0; k < cells.size() && x0 + 5 * k < kMovieWidth; ++k) {
    if (cells[k] != 'A' && cells[k] != 'e') continue;
    runs += (runs.empty() ? "" : " ") + std::to_string(x0 + 5 * k) + ":" + (cells[k] == 'A' ? "3" : "1");
  }
  return runs;
}

std::string repeated(std::string_view text, size_t count) {
  std::string out;
  for (size_t k = 0; k < count; ++k) out += text;
  return out;
}

// The "intro" of the game from a baked bundle whose subtitle lines are `lines`, played until its
// script shows line `line` at full brightness (the first game's line 0 comes at frame 20, the
// second game's line 16 at once); the picture then drawn.
Bytes picture_with_line(bool second_game, const std::vector<std::string>& lines, uint32_t line) {
  test::TempDir dir;
  test::write_movie_bundle(dir.path(), {{"intro", second_game ? 4 : 24}});
  test::write_movie_font(dir.path(), subtitle_glyphs(), lines);
  std::optional<MoviePlayer> player = open_movie_player(dir.path(), {{"intro", 0, true}}, second_game, true, true);
  EXPECT_TRUE(player);
  if (!player) return {};
  for (int k = 0; k < 2000 && !(player->subtitle == line && player->fade == 1.0f); ++k)
    movie_player_tick(*player, 0.05f);
  EXPECT_EQ(player->subtitle, std::optional<uint32_t>(line));
  EXPECT_TRUE(player->subtitles_visible);
  const MovieFrame frame = draw_movie_frame(*player, 640, 480);
  return Bytes(frame.picture.begin(), frame.picture.end());
}

// The script's lines are UTF-8 text and are drawn character by character, the glyph of code
// point c being slot c - 31: the first game's line 0 of its intro from (10, 159), each character
// advancing by its glyph's width less one; the second game's line 16 wrapped and centred by its
// count of characters, in the band from row 170.
TEST(AppMoviePlayer, SubtitlesAreDrawnCharacterByCharacter) {
  const Bytes first = picture_with_line(false, {"A\xC3\xA9" "A"}, 0);
  EXPECT_EQ(body_runs(first, 159), "10:3 14:1 16:3");
  EXPECT_EQ(body_runs(first, 170), "10:3 14:1 16:3");
  EXPECT_EQ(body_runs(first, 171), "");

  // 40 "é", a space and 15 "A": 56 characters, which one line holds (at most 60 with this cell),
  // from x = (315 - 56 * 5) / 2 = 17.
  std::vector<std::string> lines(17);
  lines[16] = repeated("\xC3\xA9", 40) + " " + repeated("A", 15);
  const Bytes second = picture_with_line(true, lines, 16);
  const std::string cells = repeated("e", 40) + " " + repeated("A", 15);
  EXPECT_EQ(body_runs(second, 170), cell_runs(17, cells));
  EXPECT_EQ(body_runs(second, 181), cell_runs(17, cells));
  EXPECT_EQ(body_runs(second, 182), "");
}

// The second game's wrap, centring and lines: a word joins the line while (the index of the space
// that ends it - that of the space that began the line) x 2 x 5 <= 630 - 6 x 5, else it begins the
// next line, space included; each line drawn from x = max(315 - 5 n, 0) / 2 at y = 170 + 12 k,
// only when it holds more than one character, every character (tabs and spaces too) advancing by
// 5, glyph pixels drawn while x < 320 and y < 200. Its band lifts the picture by 31 rows.
TEST(AppMoviePlayer, SecondGameSubtitleWrapCentringAndLines) {
  const std::string thirty = repeated("A", 30);
  struct Case {
    const char* what;
    std::string text;
    std::array<std::string, 4> rows;  // rows 170, 182, 194 and 199
  };
  const Case cases[] = {
      {"two characters, centred", "AA", {cell_runs(152, "AA"), "", "", ""}},
      {"a single character is not drawn", "A", {"", "", "", ""}},
      {"a tab advances like any character", "A\tA", {cell_runs(150, "A\tA"), "", "", ""}},
      {"60 characters stay on one line", thirty + " " + repeated("A", 29),
       {cell_runs(7, thirty + " " + repeated("A", 29)), "", "", ""}},
      {"a word ending at 61 begins the next line with its space", thirty + " " + thirty,
       {cell_runs(82, thirty), cell_runs(80, " " + thirty), "", ""}},
      {"a longer word stands alone from x 0, cut at the right edge", repeated("A", 70),
       {cell_runs(0, repeated("A", 70)), "", "", ""}},
      {"the third line is cut at the bottom, the fourth not drawn", repeated(thirty + " ", 3) + thirty,
       {cell_runs(82, thirty), cell_runs(80, " " + thirty), cell_runs(80, " " + thirty), cell_runs(80, " " + thirty)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines(17);
    lines[16] = c.text;
    const Bytes picture = picture_with_line(true, lines, 16);
    const uint32_t rows[] = {170, 182, 194, 199};
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(body_runs(picture, rows[k]), c.rows[k]) << "row " << rows[k];
  }
  // The band: picture row 168 shows canvas row 199, rows 169 to 199 stay index 0 (black) but for the text.
  const Bytes picture = picture_with_line(true, std::vector<std::string>(17), 16);
  const Bytes canvas = test::movie_picture(0, 0);
  const auto grey = [&](uint32_t x, uint32_t y) { return picture[(size_t{y} * kMovieWidth + x) * 4]; };
  EXPECT_EQ(grey(5, 168), (canvas[199 * 320 + 5] & 63) * 4);
  EXPECT_EQ(grey(5, 0), (canvas[31 * 320 + 5] & 63) * 4);
  EXPECT_EQ(grey(5, 169), 0);
  EXPECT_EQ(grey(5, 199), 0);
}

TEST(AppMoviePlayer, MoviesOfOtherSizesCopyOnlyTheirPixels) {
  test::TempDir dir;
  test::write_member(dir.path(), "small.fmv", movie_file(2, 100, 50, 3));
  test::write_member(dir.path(), "large.fmv", movie_file(2, 400, 300, 3));
  formats::MovieIndex index;
  index.movies.push_back({"small", "small.fmv", 2, 100, 50, ""});
  index.movies.push_back({"large", "large.fmv", 2, 400, 300, ""});
  test::write_member(dir.path(), "movies.json", formats::serialize_movie_index(index));
  for (const char* name : {"small", "large"}) {
    SCOPED_TRACE(name);
    std::optional<MoviePlayer> player = open_movie_player(dir.path(), {{name, 0, true}}, false, false, true);
    ASSERT_TRUE(player);
    for (int k = 0; k < 20; ++k) movie_player_tick(*player, 1.0f / 60);
    const MovieFrame frame = draw_movie_frame(*player, 320, 200);
    const uint32_t width = player->movie->decoder.width, height = player->movie->decoder.height;
    for (uint32_t y : {0u, 49u, 50u, 199u}) {
      for (uint32_t x : {0u, 99u, 100u, 319u}) {
        const size_t i = (size_t{y} * 320 + x) * 4;
        const uint32_t index = x < width && y < height ? y % 50 + 3 : 0;
        EXPECT_EQ(frame.picture[i], (index & 63) * 4) << x << ',' << y;
      }
    }
  }
}


// The frame loop hands the player's queued requests to the audio system in order: a track only
// while music is on (a track that fails is a note and the movie goes on), music off whatever the
// switch; bank and sample requests without an audio system behind the port are dropped.
TEST(AppMoviePlayer, QueuedMusicFollowsTheMusicSwitch) {
  struct Case {
    const char* label;
    bool music;
    std::optional<std::string> error;
    std::vector<std::string> calls;
    std::string err;
  };
  const std::vector<std::string> all = {"play_music cintro4 loop", "stop_music", "play_music vn2-cuts"};
  const std::vector<Case> cases = {
      {"music on", true, std::nullopt, all, ""},
      {"music off", false, std::nullopt, {"stop_music"}, ""},
      {"tracks that fail", true, "no music track named x", all,
       "note: movie music cintro4: no music track named x\nnote: movie music vn2-cuts: no music track named x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::PortLog log;
    App app = test::test_app(log);
    app.config.audio.music = c.music;
    static_cast<test::FakeAudio&>(*app.audio).music_error = c.error;
    MoviePlayer player;
    player.movie.emplace();
    player.audio = {{MovieAudioKind::music, true, 0, "cintro4"},
                    {MovieAudioKind::music_off, false, 0, {}},
                    {MovieAudioKind::bank, false, 4, {}},
                    {MovieAudioKind::sample, false, 3, {}},
                    {MovieAudioKind::music, false, 0, "vn2-cuts"}};
    app.movie_player = std::move(player);
    app.screen = Screen::movie;
    EventLoop loop;
    const test::Streams streams = test::captured([&] { movie_step(app, 0.01f, loop); });
    std::vector<std::string> music;
    for (const std::string& call : log.calls)
      if (call.find("music") != std::string::npos) music.push_back(call);
    EXPECT_EQ(music, c.calls);
    EXPECT_EQ(streams.err, c.err);
    ASSERT_TRUE(app.movie_player);
    EXPECT_TRUE(app.movie_player->audio.empty());
    EXPECT_EQ(app.screen, Screen::movie);
  }
}

}  // namespace
}  // namespace ruv::app
