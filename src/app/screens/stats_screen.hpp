#pragma once
// The end-of-level statistics screen of the first game and its expansion: the performance picture
// of "assets/vn1-ui" doubled to 640 x 400, a title and twelve rows of figures in the small font,
// revealed one row every half second with a chime, until a key or a left click leaves it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/screens/level_end_stats.hpp"
#include "app/screens/menu_art_vn1.hpp"
#include "platform/result.hpp"
#include "render/records.hpp"

namespace ruv::app {

struct App;
struct EventLoop;

inline constexpr int32_t kStatsCanvasWidth = 640;
inline constexpr int32_t kStatsCanvasHeight = 400;
inline constexpr size_t kStatsCanvasBytes = size_t{640} * 400;

// One line of figures; `y` is the top of its text in the canvas.
struct StatsScreenRow {
  std::string label;
  std::string value;
  bool indented = false;
  int32_t y = 0;

  friend bool operator==(const StatsScreenRow&, const StatsScreenRow&) = default;
};

struct StatsScreen {
  std::vector<uint8_t> background;  // 320 x 200 palette indices
  SpriteSet font;                   // glyph of code point c is entry c - 31
  std::string title;
  std::vector<StatsScreenRow> rows;
  std::vector<uint8_t> canvas;                       // 640 x 400 palette indices, redrawn every frame
  std::array<uint8_t, kMenuPaletteBytes> palette{};  // 256 x (r, g, b), 6-bit values
  uint64_t chimed_rows = 0;
  float clock = 0;     // seconds since the screen appeared
  bool leave = false;  // set by input; the next frame closes the screen
};

// The twelve rows of a finished level's figures, in order.
std::vector<StatsScreenRow> stats_rows(const LevelEndStats& stats);
// "{h}h {mm}m {ss}s" of a duration in ticks of 1/24 s.
std::string stats_time_text(uint64_t ticks);

// The level names of one game from "level-names.json" (an object of arrays of strings keyed by
// game id): none for bad JSON, a missing key or a value that is not an array of strings.
std::optional<std::vector<std::string>> parse_level_names(std::string_view json, bool expansion);

// A member of the art folder. Error: "{path}: {cause} (rebake — the stats screen is new)".
Result<std::vector<uint8_t>> read_stats_member(const MenuArtSource& source, std::string_view name);

// The screen from its art folder; the statistics are consumed either way. Errors: the member
// reads', "vn1-ui pperf members have unexpected sizes", and the sprite-set loader's for the font.
Result<StatsScreen> load_stats_screen(const std::filesystem::path& folder, LevelEndStats stats);
Result<StatsScreen> load_stats_screen(const MenuArtSource& source, LevelEndStats stats);

// UTF-8 text into the canvas from (x, y), each non-zero glyph texel as its own palette index;
// whatever falls outside the canvas is skipped.
void draw_stats_text(StatsScreen& screen, std::string_view text, int32_t x, int32_t y);
int32_t stats_text_width(const SpriteSet& font, std::string_view text);

// Rows shown at the screen's clock: two per second, none before the first half second.
size_t stats_visible_rows(const StatsScreen& screen);

struct StatsFrameOut {
  std::vector<uint8_t> rgba;  // 640 x 400 x 4
  render::UiQuad quad;        // the picture letterboxed in the window
};
// Redraws the canvas (background, then the title and the visible rows) and colours it.
StatsFrameOut stats_screen_frame(StatsScreen& screen, float width, float height);

// The App's statistics screen over one frame: the clock, leaving through the continuation, the
// chimes of newly revealed rows and the picture. `stats_advance` asks it to leave.
void stats_step(App& app, float step, EventLoop& loop);
void stats_advance(App& app);

}  // namespace ruv::app
