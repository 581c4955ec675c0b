/*
 * Turns the figures of a finished level into text rows, paints them over a picture on a
 * palette-indexed canvas and puts that canvas in the window. load_stats_screen reads the art and
 * fixes the title and rows once. After that, stats_step drives each frame: it advances the clock,
 * sounds the chimes that are due, lets stats_screen_frame repaint the canvas and hands the
 * coloured result to the renderer. Input only raises the leave flag through stats_advance; the
 * next stats_step closes the screen and runs the continuation stored in the App.
 */
#include "app/screens/stats_screen.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/play/app.hpp"
#include "app/play/frame_loop.hpp"
#include "app/screens/lobby_vn1.hpp"
#include "app/screens/transitions.hpp"
#include "audio/audio.hpp"
#include "formats/json.hpp"
#include "platform/diag.hpp"
#include "present/common.hpp"
#include "present/sheets.hpp"

namespace ruv::app {

namespace {

constexpr uint32_t kStatsChimeBank = 13;
constexpr uint32_t kStatsChimeSample = 3;
constexpr int32_t kStatsValueRight = 600;

std::string count_and_percent(uint64_t count, uint32_t permille) {
  return std::to_string(count) + " (" + sim::format_permille_percent(permille) + " %)";
}

// The font entry of a code point: c - 31, entry 0 for the control codes.
size_t stats_glyph_entry(char32_t c) { return c <= 31 ? 0 : size_t{c} - 31; }

// The font's glyph of a code point when the font places it in its atlas, whatever its sides.
const SpriteSlot* stats_glyph(const SpriteSet& font, char32_t c) {
  // 'A' (65) is entry 34 and the space (32) is entry 1. A code point past the end of the font
  // gives null, just like a slot that was not placed, so callers need a single check.
  const size_t n = stats_glyph_entry(c);
  if (n >= font.slots.size() || !font.slots[n].placed) return nullptr;
  return &font.slots[n];
}

// A placed glyph advances by its width, 0 included; a missing one by 4.
int32_t stats_glyph_advance(const SpriteSet& font, char32_t c) {
  // Drawing and measuring both advance by this value, so a right-aligned text ends where
  // stats_text_width says it will.
  const SpriteSlot* glyph = stats_glyph(font, c);
  return glyph ? glyph->width : 4;
}

// Clips texel by texel, so a glyph partly outside the canvas still shows its inner part. x is
// 64-bit because the pen of a long text can pass the int32 range. The canvas must already hold
// kStatsCanvasBytes entries: the position is checked against the constants, not against the
// vector's size.
void stats_draw_glyph(const SpriteSet& font, const SpriteSlot& glyph, int64_t x, int32_t y,
                      std::vector<uint8_t>& canvas) {
  for (uint32_t i = 0; i < glyph.height; ++i) {
    const int64_t dy = int64_t{y} + i;
    if (dy < 0 || dy >= kStatsCanvasHeight) continue;
    for (uint32_t j = 0; j < glyph.width; ++j) {
      const int64_t dx = x + j;
      const uint64_t u = uint64_t{glyph.atlas_x} + j;
      // Testing u against the row length keeps a glyph at the atlas's right edge from picking up
      // texels of the next atlas row.
      if (dx < 0 || dx >= kStatsCanvasWidth || u >= font.row_length) continue;
      const uint64_t at = (uint64_t{glyph.atlas_y} + i) * font.row_length + u;
      if (at >= font.atlas.size()) continue;
      // Index 0 is transparent, which leaves the background visible around the strokes.
      if (const uint8_t p = font.atlas[at]; p != 0) canvas[static_cast<size_t>(dy * kStatsCanvasWidth + dx)] = p;
    }
  }
}

// Numbers count from 1, so index 0 reads "Level 1". The name is optional: when the file cannot be
// read or parsed, or its list is too short for the index, the number stands alone and the screen
// still loads.
std::string stats_title(const MenuArtSource& source, const LevelEndStats& stats) {
  const std::string number = std::to_string(stats.level_index + 1);
  const platform::FileRead read = source.read("level-names.json");
  if (read.ok) {
    const std::string_view json(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size());
    const std::optional<std::vector<std::string>> names = parse_level_names(json, stats.expansion);
    if (names && stats.level_index < names->size()) return "Level " + number + ": " + (*names)[stats.level_index];
  }
  return "Level " + number;
}

}  // namespace

std::string stats_time_text(uint64_t ticks) {
  char minutes_seconds[16];
  // Minutes and seconds wrap at 60, hours do not. 90000 ticks give 90000 / 86400 = 1 hour, 62 % 60
  // = 2 minutes and 3750 % 60 = 30 seconds, so "1h 02m 30s".
  std::snprintf(minutes_seconds, sizeof minutes_seconds, "%02um %02us", static_cast<unsigned>((ticks / 1440) % 60),
                static_cast<unsigned>((ticks / 24) % 60));
  return std::to_string(ticks / 86400) + "h " + minutes_seconds;
}

// The y values set the layout: lines of one group lie 24 apart and a step of 37 opens the next
// group, as from 152 to 189.
std::vector<StatsScreenRow> stats_rows(const LevelEndStats& end) {
  const sim::LevelStatsTally& s = end.stats;
  const std::array<uint32_t, 4> kills = sim::stats_kill_shares(s);
  // With a split of {30, 50, 20}, the claimed row shows 80, "in castle" 50, "in dwellings" 30 and
  // the unclaimed row 20. The claimed sum is taken in 64 bits so that two large figures cannot
  // wrap.
  const std::array<uint32_t, 3> mana = sim::stats_mana_split(s);
  const std::array<uint32_t, 3> mana_shares = sim::stats_mana_shares(s);
  // The subtraction is unsigned, so more hits than shots must give 0 here rather than a huge
  // count.
  const uint32_t misses = s.shots > s.hits ? s.shots - s.hits : 0;
  // The split is (owned outside the castle, in the castle, not owned): each figure goes under its
  // own label.
  return {
      {end.labels[0], count_and_percent(sim::stats_creatures_killed(s), sim::stats_killed_permille(s)), false, 56},
      {"by you", count_and_percent(s.kills[0], kills[0]), true, 80},
      {"by rivals", count_and_percent(sim::stats_kills_by_rivals(s), kills[1]), true, 104},
      {"by nature", count_and_percent(s.nature_kills, kills[2]), true, 128},
      {"still alive", count_and_percent(s.alive, kills[3]), true, 152},
      {end.labels[1],
       std::to_string(s.hits) + " hits, " + std::to_string(misses) + " misses (" +
           sim::format_permille_percent(sim::stats_ratio_permille_p2(s)) + " %)",
       false, 189},
      {end.labels[2], count_and_percent(s.spells_found, sim::stats_ratio_permille_p1(s)), false, 226},
      {end.labels[3] + " claimed", count_and_percent(uint64_t{mana[0]} + mana[1], sim::stats_mana_owned_permille(s)),
       false, 263},
      {"in castle", count_and_percent(mana[1], mana_shares[1]), true, 287},
      {"in dwellings", count_and_percent(mana[0], mana_shares[0]), true, 311},
      {end.labels[3] + " unclaimed", count_and_percent(mana[2], mana_shares[2]), false, 335},
      {end.labels[4], stats_time_text(end.elapsed_ticks), false, 372},
  };
}

std::optional<std::vector<std::string>> parse_level_names(std::string_view json, bool expansion) {
  Result<formats::JsonValue> doc = formats::parse_json_value(json);
  if (!doc) return std::nullopt;
  return arena_names_for_game(*doc, expansion ? sim::GameId::vn1uf : sim::GameId::vn1);
}

Result<std::vector<uint8_t>> read_stats_member(const MenuArtSource& source, std::string_view name) {
  platform::FileRead read = source.read(std::string(name));
  if (!read.ok)
    return Error{(source.folder / name).string() + ": " + read.error.message + " (rebake — the stats screen is new)"};
  return std::vector<uint8_t>(read.bytes.begin(), read.bytes.end());
}

Result<StatsScreen> load_stats_screen(const std::filesystem::path& folder, LevelEndStats stats) {
  return load_stats_screen(menu_art_folder(folder), std::move(stats));
}

Result<StatsScreen> load_stats_screen(const MenuArtSource& source, LevelEndStats stats) {
  Result<std::vector<uint8_t>> background = read_stats_member(source, "pperf-bg.bin");
  if (!background) return background.error();
  Result<std::vector<uint8_t>> palette = read_stats_member(source, "pperf-pal.bin");
  if (!palette) return palette.error();
  // The palette is copied into a fixed array below, so a longer file would write past its end.
  if (background->size() != kMenuFrameBytes || palette->size() != kMenuPaletteBytes)
    return Error{"vn1-ui pperf members have unexpected sizes"};
  Result<SpriteSet> font = load_sprite_set(source, "sfont2.bin", "sfont2.json");
  if (!font) return font.error();

  StatsScreen screen;
  screen.background = std::move(*background);
  std::copy(palette->begin(), palette->end(), screen.palette.begin());
  screen.font = std::move(*font);
  // Title and rows both read the statistics, so neither call may move from them.
  screen.title = stats_title(source, stats);
  screen.rows = stats_rows(stats);
  screen.canvas.assign(kStatsCanvasBytes, 0);
  return screen;
}

void draw_stats_text(StatsScreen& screen, std::string_view text, int32_t x, int32_t y) {
  int64_t pen = x;
  // The loop ends only because each decoded character reports a length of at least 1.
  for (size_t at = 0; at < text.size();) {
    const present::Utf8Char c = present::next_utf8_char(text, at);
    at += c.length;
    const SpriteSlot* glyph = stats_glyph(screen.font, c.code);
    // A space is not painted even if the font has texels for it, but it still moves the pen below.
    if (c.code != U' ' && glyph && glyph->present) stats_draw_glyph(screen.font, *glyph, pen, y, screen.canvas);
    pen += stats_glyph_advance(screen.font, c.code);
  }
}

int32_t stats_text_width(const SpriteSet& font, std::string_view text) {
  int64_t width = 0;
  for (size_t at = 0; at < text.size();) {
    const present::Utf8Char c = present::next_utf8_char(text, at);
    at += c.length;
    width += stats_glyph_advance(font, c.code);
  }
  // The sum is kept in 64 bits and capped, since a plain cast of a larger width could turn
  // negative and push the value to the right.
  return static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
}

size_t stats_visible_rows(const StatsScreen& screen) {
  const float halves = std::floor(2.0f * screen.clock);
  // Written as a negated comparison so that a NaN clock also shows nothing. At 1.3 s the floor of
  // 2.6 gives two rows. The cap at the row count comes before the cast, which would be undefined
  // for a float too large for size_t.
  if (!(halves > 0)) return 0;
  if (halves >= static_cast<float>(screen.rows.size())) return screen.rows.size();
  return static_cast<size_t>(halves);
}

StatsFrameOut stats_screen_frame(StatsScreen& screen, float width, float height) {
  screen.canvas.resize(kStatsCanvasBytes);
  // A background of another size is replaced by index 0, because the doubling loop indexes it
  // without a bounds check.
  const bool whole_background = screen.background.size() == kMenuFrameBytes;
  // Each source pixel covers a 2 x 2 block: canvas (639, 399) reads source (319, 199). The full
  // repaint also wipes the text of the previous frame, which was drawn into the same canvas.
  for (int32_t y = 0; y < kStatsCanvasHeight; ++y)
    for (int32_t x = 0; x < kStatsCanvasWidth; ++x)
      screen.canvas[size_t(y) * kStatsCanvasWidth + x] =
          whole_background ? screen.background[size_t(y / 2) * kMenuFrameWidth + x / 2] : 0;

  // The title waits for the first row, so the first half second shows the picture alone.
  const size_t visible = stats_visible_rows(screen);
  if (visible > 0) draw_stats_text(screen, screen.title, 40, 8);
  for (size_t i = 0; i < visible; ++i) {
    const StatsScreenRow& row = screen.rows[i];
    if (row.indented) {
      draw_stats_text(screen, ".", 58, row.y - 7);
      draw_stats_text(screen, row.label, 72, row.y);
    } else {
      draw_stats_text(screen, row.label, 40, row.y);
    }
    // Values are right-aligned at 600: a text 120 wide starts at 480.
    const int64_t value_x = int64_t{kStatsValueRight} - stats_text_width(screen.font, row.value);
    draw_stats_text(screen, row.value, static_cast<int32_t>(std::max<int64_t>(value_x, INT32_MIN)), row.y);
  }

  StatsFrameOut out;
  out.rgba = present::palette_rgba_opaque(screen.canvas, screen.palette);
  // The smaller ratio keeps the whole picture visible. A 1280 x 1000 window gives min(2, 2.5) = 2,
  // a picture of 1280 x 800 and a top edge at 100. A zero, negative or NaN scale becomes 0, an
  // empty quad.
  float scale = std::min(width / kStatsCanvasWidth, height / kStatsCanvasHeight);
  if (!(scale > 0)) scale = 0;
  const float w = kStatsCanvasWidth * scale, h = kStatsCanvasHeight * scale;
  out.quad = render::UiQuad{{std::floor((width - w) / 2), std::floor((height - h) / 2), w, h},
                            {0, 0, float(kStatsCanvasWidth), float(kStatsCanvasHeight)},
                            {1, 1, 1, 1}};
  return out;
}

// The App must hold a statistics screen, as it is dereferenced unchecked.
void stats_step(App& app, float step, EventLoop& loop) {
  StatsScreen& screen = *app.stats_screen;
  screen.clock += step;
  // Leaving comes before chimes and drawing. The reset destroys the object `screen` refers to, so
  // nothing may touch it afterwards; the continuation is read from the App instead.
  if (screen.leave) {
    app.stats_screen.reset();
    app.uploaded_atlas = kAtlasNone;
    return run_after_stats(app, app.after_stats, loop);
  }
  const size_t revealed = stats_visible_rows(screen);
  // Rows are counted even when sound is off or audio is closed, so turning it on later does not
  // replay old chimes. A long frame can reveal several rows and then asks for one chime for each.
  while (screen.chimed_rows < revealed) {
    ++screen.chimed_rows;
    audio::AudioSystem* system = app.audio ? app.audio->system() : nullptr;
    if (!system || !app.config.audio.sound) continue;
    if (Status played = audio::play_sample_in_bank(*system, kStatsChimeBank, kStatsChimeSample, false); !played)
      platform::note("stats chime: " + played.error().message);
  }
  if (!app.renderer) return;
  const auto [width, height] = screen_size(app);
  StatsFrameOut frame = stats_screen_frame(screen, static_cast<float>(width), static_cast<float>(height));
  app.renderer->set_ui_atlas(kStatsCanvasWidth, kStatsCanvasHeight, frame.rgba);
  app.uploaded_atlas = kAtlasStats;
  // The black quad spans the whole window and is listed ahead of the picture, to fill the bars the
  // letterboxing leaves.
  render::UiQuad black;
  black.rect = {0, 0, static_cast<float>(width), static_cast<float>(height)};
  black.tint = {0, 0, 0, 1};
  app.renderer->set_ui_quads({black, frame.quad});
}

void stats_advance(App& app) {
  // Only a flag is set, so the screen is not destroyed in the middle of input handling; without a
  // screen the call does nothing.
  if (app.stats_screen) app.stats_screen->leave = true;
}

}  // namespace ruv::app
