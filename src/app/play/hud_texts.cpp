/*
 * Turns session state into the words drawn over the play frame: world messages, the restored
 * notice, the subtitle or objective box, and the corner readouts. The two append functions add
 * quads to the caller's list and leave at once without glyphs, without a loaded level or while the
 * map screen shows. Text is measured in unscaled glyph units and drawn at twice the HUD scale, so
 * limits are divided by `2 * s` and offsets multiplied by it. The helpers above them split, wrap
 * and measure text, look up level strings and put player names in place of the default wizard
 * names.
 */
#include "app/play/hud_texts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/play/frame_present.hpp"
#include "app/play/tick_sound.hpp"
#include "platform/env.hpp"
#include "present/common.hpp"
#include "present/hud_frame.hpp"
#include "present/text.hpp"
#include "sim/engine/tick_support.hpp"
#include "sim/engine/wizard_names.hpp"
#include "sim/session.hpp"

namespace ruv::app {

namespace {

constexpr float kMissingGlyphAdvance = 6;
constexpr uint8_t kLastNamedColour = 7;
constexpr uint64_t kFirstMessageSprite = 40;
constexpr uint64_t kMessageRowSprite = 41;
constexpr float kDefaultMessageLeft = 132;
constexpr float kDefaultMessageUnit = 45;
constexpr float kSubtitleWidthShare = 0.55f;
constexpr present::Tint kWhite = {1, 1, 1, 1};

// Codes from 128 up are measured as a question mark; a glyph the atlas lacks still takes a fixed
// advance, so widths never collapse to zero.
float glyph_advance(const present::UiAtlas& atlas, char32_t code) {
  const uint32_t index = present::glyph_index(code < 128 ? code : U'?');
  if (index >= atlas.glyphs.size() || !atlas.glyphs[index].present) return kMissingGlyphAdvance;
  return atlas.glyphs[index].width;
}

// Points into the app's own level state, so the result must not outlive it; null without a level
// or a World.
const sim::World* hud_world(const App& app) {
  return app.level_state && app.level_state->session.world ? &*app.level_state->session.world : nullptr;
}

bool map_screen_up(const App& app) { return app.renderer && app.renderer->map_screen_showing(); }

// The world messages' left edge and row unit, from the corner panel's sprites.
std::pair<float, float> message_origin(const present::UiAtlas& atlas) {
  if (atlas.sprites.size() <= kFirstMessageSprite) return {kDefaultMessageLeft, kDefaultMessageUnit};
  // Left edge and row unit fall back separately: without a usable row sprite the unit is the first
  // sprite's height, and only without either the default.
  const bool first = present::ui_sprite_usable(atlas, kFirstMessageSprite);
  const float left = first ? present::sprite_width(atlas, kFirstMessageSprite) + 8 : kDefaultMessageLeft;
  const float unit = present::ui_sprite_usable(atlas, kMessageRowSprite) ? present::sprite_height(atlas, kMessageRowSprite)
                     : first ? present::sprite_height(atlas, kFirstMessageSprite)
                             : kDefaultMessageUnit;
  return {left, unit};
}

// Holding the info key replaces the subtitle even when there is no objective to show, so the box
// then disappears. An open options menu makes the key count for nothing here.
std::optional<std::string> shown_text(const App& app, const LoadedLevel& level, const sim::World* world) {
  if (app.info_key_held && !app.options_menu) {
    if (sim::is_vn2(level.game) && world) return level_objective_text(level, *world);
    return std::nullopt;
  }
  return app.subtitle_text;
}

}  // namespace

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (size_t at = 0; at < text.size();) {
    const present::Utf8Char c = present::next_utf8_char(text, at);
    if (platform::is_unicode_space(c.code)) {
      // The exchange leaves `word` empty for the next one; the emptiness test keeps runs of spaces
      // from yielding empty words.
      if (!word.empty()) words.push_back(std::exchange(word, {}));
    } else {
      word.append(text.substr(at, c.length));
    }
    at += c.length;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string level_string_or(const LoadedLevel& level, uint32_t number, std::string_view fallback) {
  if (number < level.text_table.size() && !level.text_table[number].empty()) return level.text_table[number];
  return std::string(fallback);
}

std::optional<std::string> level_objective_text(const LoadedLevel& level, const sim::World& world) {
  const bool done = g_local_seat < world.won.size() && world.won[g_local_seat] != 0;
  const uint64_t count = sim::collect_marker_ids(world).counter;
  // Capped before narrowing to eight bits: a count of 2 gives cue 3, and 300 gives 255 instead of
  // wrapping to 45.
  const uint8_t cue = done ? 9 : static_cast<uint8_t>(std::min<uint64_t>(count + 1, 255));
  if (cue == kCampaignCue) return std::nullopt;
  const std::optional<uint32_t> entry = subtitle_entry(level.level_number, cue, false);
  if (!entry || *entry >= level.text_table.size() || level.text_table[*entry].empty()) return std::nullopt;
  return level.text_table[*entry];
}

// The colour indexes the name table directly, so it must be 0 to 7.
std::string default_wizard_name(bool second_game, uint8_t colour) {
  RUV_ASSERT(colour <= kLastNamedColour);
  return std::string(sim::wizard_name_table(second_game ? sim::GameId::vn2 : sim::GameId::vn1)[colour]);
}

// Pairs apply in order, each to the text the one before it left. Within a pair the search goes on
// behind the hit in the old text, so a name that contains the default it replaces is not expanded
// again.
std::string with_player_names(std::string text, std::span<const std::pair<uint8_t, std::string>> seat_names,
                              sim::GameId game) {
  const auto& defaults = sim::wizard_name_table(game);
  for (const auto& [colour, name] : seat_names) {
    const std::string_view from = defaults[std::min(colour, kLastNamedColour)];
    // An empty search string matches everywhere without moving `at` on, so the loop below would
    // never end.
    if (from.empty()) continue;
    std::string out;
    size_t at = 0;
    for (size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, at)) {
      out.append(text, at, hit - at);
      out.append(name);
      at = hit + from.size();
    }
    out.append(text, at, std::string::npos);
    text = std::move(out);
  }
  return text;
}

float hud_text_width(const present::UiAtlas& atlas, std::string_view text) {
  float width = 0;
  for (size_t at = 0; at < text.size();) {
    const present::Utf8Char c = present::next_utf8_char(text, at);
    width += glyph_advance(atlas, c.code);
    at += c.length;
  }
  return width;
}

// Fills each line greedily; a line exactly at the limit still fits. With every advance at 6, "ab
// cd" measures 30 and breaks only under a limit below 30. A single word wider than the limit is
// not split and gets a line of its own.
std::vector<std::string> wrap_words(const present::UiAtlas& atlas, std::string_view text, float limit) {
  std::vector<std::string> lines;
  std::string line;
  for (std::string& word : split_words(text)) {
    if (line.empty()) {
      line = std::move(word);
      continue;
    }
    std::string joined = line + " " + word;
    if (hud_text_width(atlas, joined) > limit) {
      lines.push_back(std::exchange(line, std::move(word)));
    } else {
      line = std::move(joined);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

void append_hud_texts(const App& app, const present::UiAtlas& atlas, float width, float height,
                      std::vector<render::UiQuad>& out) {
  if (atlas.glyphs.empty() || map_screen_up(app) || !app.level_state) return;
  const LoadedLevel& level = app.level_state->level;
  const sim::World* world = hud_world(app);
  const float s = present::hud_scale(width, height);
  const float line = atlas.line_height;
  // Counts only the messages drawn, since it places both the next message and the notice below.
  size_t rows = 0;
  if (world) {
    const auto [left, unit] = message_origin(atlas);
    for (const sim::WorldMessage& m : world->messages) {
      // Messages with a zero `from_seat` are shown to every seat, the others only to the seat they
      // name.
      if (m.from_seat != 0 && m.seat != g_local_seat) continue;
      // The colour is packed as 0xRRGGBB: 0xFF8000 becomes 1, about 0.5, 0.
      const present::Tint tint = {static_cast<float>((m.colour >> 16) & 0xFF) / 255.0f,
                                  static_cast<float>((m.colour >> 8) & 0xFF) / 255.0f,
                                  static_cast<float>(m.colour & 0xFF) / 255.0f, 1};
      // With `s` 1, unit 45 and line height 10, the first message sits at 49 and the second at 69.
      present::append_text_quads(out, atlas, with_player_names(m.text, app.seat_names, level.game), left * s,
                                 (unit + 4) * s + static_cast<float>(rows) * 2 * s * line, tint, 2 * s);
      ++rows;
    }
    const bool restored = g_local_seat < world->won.size() && world->won[g_local_seat] != 0;
    const bool dead = g_local_seat < world->player.size() && world->player[g_local_seat].state == 2;
    if (!sim::is_vn2(level.game) && restored && !dead) {
      // One leading newline per message drawn moves the notice down past those rows.
      const std::string notice = std::string(rows, '\n') + level_string_or(level, 60, "World restored.") + "\n" +
                                 level_string_or(level, 61, "Press the space bar to continue.");
      const auto [ax, ay] = present::hud_anchor_point(atlas);
      present::append_text_quads(out, atlas, notice, ax * s, ay * s, {0, 0, 0, 1}, 2 * s);
    }
  }
  if (std::optional<std::string> text = shown_text(app, level, world)) {
    // The share of the screen is converted to glyph units: width 1280 at `s` 1 gives 704 / 2 =
    // 352.
    const std::vector<std::string> lines = wrap_words(atlas, *text, kSubtitleWidthShare * width / (2 * s));
    if (!lines.empty()) {
      std::vector<render::UiQuad> box = present::message_lines_quads(atlas, lines, width, height);
      out.insert(out.end(), box.begin(), box.end());
    }
  }
}

// Each readout has a fixed row counted up from the bottom edge, so switching one off does not move
// the others.
void append_hud_readouts(const App& app, const present::UiAtlas& atlas, float width, float height,
                         std::vector<render::UiQuad>& out) {
  if (atlas.glyphs.empty() || map_screen_up(app) || !app.level_state) return;
  const float s = present::hud_scale(width, height);
  const float row = 2 * s * (atlas.line_height + 4);
  if (!app.fps_text.empty())
    present::append_text_quads(out, atlas, app.fps_text, width - hud_text_width(atlas, app.fps_text) * 2 * s - 4 * 2 * s,
                               height - row, kWhite, 2 * s);
  // While `film` is set only the frame rate is drawn.
  if (app.film) return;
  const LevelState& state = *app.level_state;
  if (app.config.render.debug.coords && g_local_seat < state.session.flight_states.size()) {
    // Blended between the last and current tick by the frame's alpha, so the numbers follow the
    // frame and not the tick.
    const sim::FlightState pose =
        blend_flight(state.local_flight, state.session.flight_states[g_local_seat], frame_alpha(app));
    // Positions are printed in 1/256 steps, with the fraction cut off: 1.5 reads 384. The clamp
    // keeps the value within 16 bits.
    const auto word = [](float v) {
      const float scaled = present::wrap_period(v, 256.0f) * 256.0f;
      return static_cast<uint32_t>(std::clamp(scaled, 0.0f, 65535.0f));
    };
    const int32_t z = static_cast<int32_t>(std::lround(pose.height * 256.0f));  // the eye 0.5 above, less 0.5
    // In the same 1/256 units as `z`, so the bracketed difference is the height over the ground:
    // 640 over 512 prints +128.
    const int32_t ground =
        static_cast<int32_t>(std::lround(256.0f * sim::session_terrain_height(state.session, pose.x, pose.y)));
    char text[96];
    std::snprintf(text, sizeof text, "x %u, y %u, z %d (%+d)", word(pose.x), word(pose.y), z, z - ground);
    present::append_text_quads(out, atlas, text, 4 * 2 * s, height - row, kWhite, 2 * s);
  }
  if (app.config.render.debug.entities) {
    if (const sim::World* world = hud_world(app)) {
      // One slot is left out of both figures: 1000 slots with 200 free read 799/999. The signed
      // casts and lower bounds keep an empty list from wrapping to a huge number.
      const int64_t capacity = std::max<int64_t>(static_cast<int64_t>(world->g.ent.size()), 1);
      const int64_t live = std::max<int64_t>(capacity - 1 - static_cast<int64_t>(world->g.free.size()), 0);
      const std::string text = "ents " + std::to_string(live) + "/" + std::to_string(capacity - 1);
      present::append_text_quads(out, atlas, text, 4 * 2 * s, height - 2 * row, kWhite, 2 * s);
    }
  }
  if (app.replay) {
    // The tint rests on this word in the status text, so rewording the status changes the colour.
    const bool diverged = app.replay->status.find("diverged") != std::string::npos;
    const present::Tint tint = diverged ? present::Tint{1.0f, 0.6f, 0.4f, 1} : present::Tint{0.6f, 1.0f, 0.6f, 1};
    present::append_text_quads(out, atlas, app.replay->status, 4 * 2 * s, height - 3 * row, tint, 2 * s);
  }
}

}  // namespace ruv::app
