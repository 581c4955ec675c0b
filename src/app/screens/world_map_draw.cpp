// The world map's picture: the view, decorations, route, animations, landmarks, figure, corner
// buttons, narration subtitle and the statistics card.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "app/config/ui.hpp"
#include "app/level/campaign.hpp"
#include "app/play/hud_texts.hpp"
#include "app/screens/frontend_vn2.hpp"
#include "app/screens/world_map.hpp"
#include "platform/env.hpp"
#include "present/hud_frame.hpp"
#include "sim/engine/stats.hpp"

namespace ruv::app {

namespace {

constexpr float kMapAnimRate = 12.5f;
// Half the rate of the other animations: the figure's 4 frames take 0.64 s.
constexpr float kMapFigureRate = 6.25f;
constexpr uint32_t kMapDotSprite = 139;
constexpr uint32_t kMapPointerSprite = 239;
constexpr uint32_t kMapCompleteSprite = 297;
constexpr uint32_t kMapCardSide = 274;
constexpr uint32_t kMapCardEdge = 275;
constexpr float kMapNarrationWidth = 372;
constexpr float kMapCardMinWidth = 240;
constexpr float kMapCardTop = 50;
constexpr std::array<float, 4> kMapTint = {1, 1, 1, 1};
constexpr std::array<float, 4> kMapShadow = {0, 0, 0, 0.9f};
constexpr std::array<float, 4> kMapCardBack = {0, 0, 0, 0.85f};

struct MapDecoration {
  uint32_t sprite;
  float x, y;
};
// Shown once every level is done, in the area where the animations of frames 85 to 91 played;
// worldmap_update leaves those out then.
constexpr std::array<MapDecoration, 12> kMapDecorations = {{
    {285, 518, 17}, {286, 583, 17}, {287, 657, 17}, {288, 696, 17},
    {289, 518, 88}, {290, 574, 88}, {291, 657, 88}, {292, 706, 88},
    {293, 518, 156}, {294, 582, 156}, {295, 657, 156}, {296, 703, 156},
}};

// Rounds down also below zero, where a plain cast would round towards zero and hold frame 0 twice
// as long.
int64_t frames_at(float seconds, float rate) { return static_cast<int64_t>(std::floor(seconds * rate)); }
// Adding n and taking the remainder again brings a negative remainder back into range: frame -1 of
// 7 gives 6. `n` must be above 0.
uint32_t cycle(int64_t frame, int64_t n) { return static_cast<uint32_t>(((frame % n) + n) % n); }

const SpriteRect* map_sprite(const WorldMapScreen& screen, uint32_t n) {
  return n < screen.sprites.size() && screen.sprites[n].present ? &screen.sprites[n] : nullptr;
}

render::UiQuad sprite_quad(const SpriteRect& r, float x, float y, float scale) {
  render::UiQuad quad;
  quad.rect = {x * scale, y * scale, r.width * scale, r.height * scale};
  quad.uv = {r.x, r.y, r.width, r.height};
  quad.tint = kMapTint;
  return quad;
}

// A sprite at map point (mx, my) (its top-left corner, or its centre), drawn only when it overlaps the view.
void map_element(const WorldMapScreen& screen, std::vector<render::UiQuad>& quads, uint32_t n, float mx, float my,
                 float scale, bool centred = false) {
  const SpriteRect* r = map_sprite(screen, n);
  if (!r) return;
  float x = mx - screen.scroll.x, y = my - screen.scroll.y;
  if (centred) {
    x -= r->width / 2;
    y -= r->height / 2;
  }
  // Drops only what lies wholly outside the view. Sprites across an edge stay and are cut by
  // clip_quads_to_rect near the end of worldmap_update.
  if (x + r->width < 0 || y + r->height < 0 || x > kMapViewWidth || y > kMapViewHeight) return;
  quads.push_back(sprite_quad(*r, x, y, scale));
}

void route_dots(const WorldMapScreen& screen, std::vector<render::UiQuad>& quads, MapPoint a, MapPoint b, float scale) {
  const float length = std::hypot(b.x - a.x, b.y - a.y);
  // Splits the line into n steps of at least 12 pixels and leaves out both ends, where the
  // landmarks are: 100 pixels give n = 8 and 7 dots 12.5 apart. Under 24 pixels there is no dot.
  const int64_t n = static_cast<int64_t>(std::floor(length / 12));
  if (n < 2) return;
  for (int64_t j = 1; j < n; ++j) {
    const float f = static_cast<float>(j) / static_cast<float>(n);
    map_element(screen, quads, kMapDotSprite, a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, scale, true);
  }
}

void draw_animation(const WorldMapScreen& screen, std::vector<render::UiQuad>& quads, const MapAnimation& row,
                    float scale) {
  const int64_t n = row.end - row.first == 0 ? 1 : row.end - row.first;
  int64_t frame = 0;
  if (!row.periodic) {
    // `phase` is the frame shown at clock 0: 49 in the range 46 to 58 starts 3 frames in.
    // Subtracting `first` makes it an offset that cycle can wrap.
    frame = row.first + cycle(int64_t{row.phase} - row.first + frames_at(screen.clock, kMapAnimRate), n);
  } else {
    // The pause comes first, then the run. For 115 to 138 with a pause of 4 the run lasts 23 /
    // 12.5 = 1.84 s and the period 5.84 s; nothing is drawn in the first 4.
    const float period = static_cast<float>(n) / kMapAnimRate + row.pause;
    const float t = std::fmod(screen.clock, period);
    if (t < row.pause) return;
    // The min keeps rounding at the end of the period from stepping past the last frame.
    frame = row.first + std::min(frames_at(t - row.pause, kMapAnimRate), n - 1);
  }
  if (frame < 0) return;
  map_element(screen, quads, static_cast<uint32_t>(frame), row.x, row.y, scale);
}

// The landmark's sprite this frame; registers the opening animation of a current level or open portal.
// The opening starts when the landmark is laid out, also while it lies outside the view.
std::optional<uint32_t> landmark_sprite(WorldMapScreen& screen, const SelectableLandmark& landmark) {
  const int64_t f = frames_at(screen.clock, kMapAnimRate);
  switch (landmark.kind) {
    case LandmarkKind::played:
      return 37 + cycle(f, 7);
    case LandmarkKind::played_portal:
      return 305 + cycle(f, 7);
    case LandmarkKind::current:
    case LandmarkKind::open_portal:
      break;
  }
  // try_emplace leaves an existing entry alone, so the start time stays that of the first layout
  // and the cue is queued once per level until worldmap_reset empties the map.
  auto [opening, added] = screen.openings.try_emplace(landmark.level, LandmarkOpening{false, screen.clock});
  if (added) screen.cues.push_back(kMapCueOpening);
  if (!opening->second.done) {
    const int64_t frame = frames_at(screen.clock - opening->second.start, kMapAnimRate);
    // Frames 0 to 13 are sprites 70 to 83, 1.12 s in all. After that `done` keeps the landmark on
    // its 3-frame loop.
    if (frame <= 13) return static_cast<uint32_t>(70 + std::max<int64_t>(frame, 0));
    opening->second.done = true;
  }
  return (landmark.kind == LandmarkKind::current ? 33 : 270) + cycle(f, 3);
}

// Eight directions of 4 frames each use sprites 1 to 32; y grows downwards, so dy < 0 is up. A
// straight direction needs a difference of exactly 0: (100, -3) already counts as diagonal and
// gives 21. No difference at all gives 17, the same as straight down.
uint32_t figure_base(int64_t dx, int64_t dy) {
  if (dx == 0) return dy < 0 ? 1 : 17;
  if (dx < 0) return dy > 0 ? 5 : (dy == 0 ? 9 : 13);
  return dy < 0 ? 21 : (dy == 0 ? 25 : 29);
}

void draw_figure(WorldMapScreen& screen, std::vector<render::UiQuad>& quads, float scale) {
  if (!screen.flying && screen.figure == MapPoint{}) return;
  const MapPoint at = screen.flying ? screen.flight_pos : screen.figure;
  // A flight's destination comes before everything, then the fixed landmark used while panning,
  // then `facing` from worldmap_set_route.
  MapPoint target = screen.facing;
  if (screen.flying) {
    target = screen.flight_dest;
  } else if (screen.panning) {
    target = landmark_anchor(screen.sprites, kMapLevels - 2);
  }
  const int64_t dx = std::llround(target.x - at.x), dy = std::llround(target.y - at.y);
  const uint32_t sprite = figure_base(dx, dy) + cycle(frames_at(screen.clock, kMapFigureRate), 4);
  map_element(screen, quads, sprite, at.x, at.y, scale, true);
}

void push_map_text(const WorldMapScreen& screen, std::vector<render::UiQuad>& quads, std::string_view text, float x,
                   float y, const std::array<float, 4>& tint, float scale) {
  std::vector<render::UiQuad> line = layout_vn2_text(screen.glyphs, text, x, y, tint, scale);
  quads.insert(quads.end(), line.begin(), line.end());
}

void draw_narration(const WorldMapScreen& screen, const Vn2CampaignRecord& record, std::vector<render::UiQuad>& quads,
                    float scale) {
  if (!screen.narration_requested || screen.flight_started || screen.panel.open || screen.flying) return;
  const uint32_t c = map_current_level(record);
  // Narrations start at entry 23 of the string list: level 0 uses 23 and level 24 uses 47.
  const size_t entry = size_t{23} + c;
  if (c >= kMapLevels || entry >= screen.strings.size() || screen.glyphs.empty()) return;
  const float top = c < 10 ? 60 : 280;
  const std::vector<std::string> lines = worldmap_narration_lines(screen.glyphs, screen.strings[entry]);
  for (size_t i = 0; i < lines.size(); ++i) {
    const float y = top + 9 * static_cast<float>(i);
    // The dark copy goes first, one pixel right and down, so the light text lies over it.
    push_map_text(screen, quads, lines[i], 135, y + 1, kMapShadow, scale);
    push_map_text(screen, quads, lines[i], 134, y, kMapTint, scale);
  }
}

std::string card_label(std::span<const std::string> strings, size_t entry, std::string_view fallback) {
  if (entry < strings.size() && !platform::trim_unicode_space(strings[entry]).empty()) return strings[entry];
  return std::string(fallback);
}

std::string count_share(uint32_t count, uint32_t permille) {
  return std::to_string(count) + " (" + sim::format_permille_percent(permille) + "%)";
}

std::string retail_percent(int32_t value) { return std::to_string(value) + "%"; }

// Sizes the card from its rows, then lays down back, frame and text in that order. The measures
// have fallbacks for art that lacks a sprite, but without glyphs nothing is drawn.
void draw_card(const WorldMapScreen& screen, const MapCard& card, std::vector<render::UiQuad>& quads, float scale) {
  if (screen.glyphs.empty()) return;
  // The unit is the glyph of character code 65 ("A"), font entry 66 by the font's code + 1 rule.
  const SpriteRect* unit_glyph = size_t{'A' + 1} < screen.glyphs.size() && screen.glyphs['A' + 1].present
                                     ? &screen.glyphs['A' + 1]
                                     : nullptr;
  const float unit = unit_glyph ? unit_glyph->width : 8;
  const float line = unit_glyph ? unit_glyph->height + 1 : 11;
  std::vector<float> widths;
  for (const SpriteRect& g : screen.glyphs) widths.push_back(g.present ? g.width : 4.0f);
  std::vector<StatsRow> measured;
  for (const MapCardRow& row : card.rows) measured.push_back({row.label, row.value, row.indented});
  const SpriteRect* edge = map_sprite(screen, kMapCardEdge);
  const SpriteRect* side = map_sprite(screen, kMapCardSide);
  const float tile = edge ? edge->width : 16;
  const float edge_h = edge ? edge->height : 16;
  const float side_w = side ? side->width : 16;
  const float content = std::max(stats_table_width(measured, widths, unit, 0) + 2 * side_w, kMapCardMinWidth);
  // Widened to whole edge tiles so that the frame closes without a cut tile: content 250 with
  // tiles of 16 gives 256, and left = 320 - 128 = 192 centres it in the 640 view.
  const float width = std::ceil(content / tile) * tile;
  const float left = std::floor(320 - width / 2);
  const float height = std::ceil((2 * edge_h + line * (static_cast<float>(card.rows.size()) + 2) + unit) / edge_h) * edge_h;
  render::UiQuad back;
  back.rect = {left * scale, kMapCardTop * scale, width * scale, height * scale};
  back.tint = kMapCardBack;
  quads.push_back(back);
  if (edge) {
    for (float x = left; x < left + width; x += tile) {
      quads.push_back(sprite_quad(*edge, x, kMapCardTop, scale));
      quads.push_back(sprite_quad(*edge, x, kMapCardTop + height - edge_h, scale));
    }
  }
  if (side) {
    for (float y = kMapCardTop + edge_h; y < kMapCardTop + height - edge_h; y += side->height) {
      quads.push_back(sprite_quad(*side, left, y, scale));
      quads.push_back(sprite_quad(*side, left + width - side_w, y, scale));
    }
  }
  float y = kMapCardTop + edge_h + unit / 2;
  push_map_text(screen, quads, card.title, left + (width - vn2_text_width(screen.glyphs, card.title)) / 2, y,
                kMapTint, scale);
  y += line * 1.5f;
  for (const MapCardRow& row : card.rows) {
    push_map_text(screen, quads, row.label, left + side_w + unit + (row.indented ? 2 * unit : 0), y, kMapTint, scale);
    const float value_x = left + width - side_w - unit - vn2_text_width(screen.glyphs, row.value);
    push_map_text(screen, quads, row.value, value_x, y, kMapTint, scale);
    y += line;
  }
}

}  // namespace

// Fills lines greedily: a word joins the last line when the result still fits, else it starts a
// new one. A single word wider than the limit stays whole on its own line.
std::vector<std::string> worldmap_narration_lines(std::span<const SpriteRect> glyphs, std::string_view text) {
  std::vector<std::string> lines;
  for (std::string& word : split_words(text)) {
    if (!lines.empty()) {
      std::string candidate = lines.back() + " " + word;
      if (vn2_text_width(glyphs, candidate) <= kMapNarrationWidth) {
        lines.back() = std::move(candidate);
        continue;
      }
    }
    lines.push_back(std::move(word));
  }
  return lines;
}

std::optional<MapCard> worldmap_card(const Vn2CampaignRecord& record, uint32_t level,
                                     std::span<const std::string> strings) {
  const Vn2StatsRow* row = nullptr;
  const Vn2LevelResult* result = nullptr;
  if (level < kMapLevels) {
    row = &record.level_stats[level];
    result = &record.level_results[level];
  } else {
    for (size_t k = 0; k < kMapPortals.size(); ++k) {
      if (record.portals[k].state == 0) return std::nullopt;
      if (record.portals[k].bonus_level != level) continue;
      // Bonus statistics follow the 25 campaign rows in the same array, while bonus results have
      // an array of their own: portal row 1 uses level_stats[26] and bonus_results[1].
      row = &record.level_stats[kMapLevels + k];
      result = &record.bonus_results[k];
      break;
    }
    if (!row) return std::nullopt;
  }
  MapCard card;
  if (level < kVn2LevelNames.size()) {
    const std::string_view name = kVn2LevelNames[level];
    size_t end = name.size();
    while (end > 0 && platform::is_unicode_space(static_cast<uint8_t>(name[end - 1]))) --end;
    card.title = std::string(name.substr(0, end));
  }
  // One negative value is enough to set the whole row aside; the card then falls back to the four
  // stored percentages.
  const bool detailed = std::ranges::none_of(*row, [](int32_t v) { return v < 0; });
  const std::string spells = card_label(strings, 386, "Spells found"), accuracy = card_label(strings, 385, "Accuracy");
  const std::string killed = card_label(strings, 384, "Creatures Killed"), mana = card_label(strings, 377, "Mana");
  if (detailed) {
    const sim::LevelStatsTally s = vn2_level_stats_tally(*row);
    card.rows.push_back({spells, count_share(s.spells_found, sim::stats_ratio_permille_p1(s))});
    const uint32_t accuracy_permille = sim::stats_ratio_permille_p2(s);
    const std::string percent = sim::format_permille_percent(accuracy_permille) + "%";
    // Without shots only the percentage is shown. The comparison keeps the unsigned subtraction
    // from wrapping if hits exceed shots; 40 shots with 25 hits read as 25 hits, 15 misses.
    card.rows.push_back({accuracy, s.shots == 0 ? percent
                                                : std::to_string(s.hits) + " hits, " +
                                                      std::to_string(s.shots > s.hits ? s.shots - s.hits : 0) +
                                                      " misses (" + percent + ")"});
    card.rows.push_back({killed, count_share(sim::stats_creatures_killed(s), sim::stats_killed_permille(s))});
    const std::array<uint32_t, 4> kill_shares = sim::stats_kill_shares(s);
    // Counts, shares and labels are matched by position, so these three arrays must keep one
    // order.
    const std::array<uint32_t, 4> kill_counts = {s.kills[0], sim::stats_kills_by_rivals(s), s.nature_kills, s.alive};
    const std::array<std::string_view, 4> kill_labels = {"by you", "by rivals", "by nature", "still alive"};
    for (size_t i = 0; i < 4; ++i)
      card.rows.push_back({"- " + std::string(kill_labels[i]), count_share(kill_counts[i], kill_shares[i]), true});
    const std::array<uint32_t, 3> split = sim::stats_mana_split(s);
    const std::array<uint32_t, 3> shares = sim::stats_mana_shares(s);
    // `split` holds dwellings, castle and unclaimed in that order; the claimed total is the sum of
    // the first two.
    card.rows.push_back({mana, count_share(split[0] + split[1], sim::stats_mana_owned_permille(s))});
    card.rows.push_back({mana + " claimed", count_share(split[0] + split[1], shares[0] + shares[1])});
    card.rows.push_back({"- in castle", count_share(split[1], shares[1]), true});
    card.rows.push_back({"- in dwellings", count_share(split[0], shares[0]), true});
    card.rows.push_back({mana + " unclaimed", count_share(split[2], shares[2])});
  } else {
    card.rows.push_back({spells, retail_percent(result->values[0])});
    card.rows.push_back({accuracy, retail_percent(result->values[1])});
    card.rows.push_back({killed, retail_percent(result->values[2])});
    card.rows.push_back({mana, retail_percent(result->values[3])});
  }
  // Used by both forms of the card. A negative time counts as 0, and 3725 seconds print as
  // 01:02:05.
  const int64_t seconds = std::max<int32_t>(result->values[4], 0);
  char time[32];
  std::snprintf(time, sizeof time, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  card.rows.push_back({card_label(strings, 394, "Time Taken"), time});
  return card;
}

void draw_world_map(WorldMapScreen& screen, const Vn2CampaignRecord& record, std::vector<render::UiQuad>& quads,
                    float scale, MapPoint pointer) {
  for (const MapCornerButton& corner : kMapCornerButtons) {
    const SpriteRect* normal = map_sprite(screen, corner.sprite);
    if (!normal) continue;
    // The right and bottom edges are excluded, and the test uses the normal sprite's size, so
    // hovering does not change the hit area.
    const bool over = pointer.x >= corner.x && pointer.x < corner.x + normal->width && pointer.y >= corner.y &&
                      pointer.y < corner.y + normal->height;
    const SpriteRect* hover = map_sprite(screen, corner.sprite + 1);
    quads.push_back(sprite_quad(over && hover ? *hover : *normal, corner.x, corner.y, scale));
  }
  draw_narration(screen, record, quads, scale);
  draw_world_map_panel(screen, quads, scale, pointer);
  // Drawn last here, so a card covers the buttons, the narration and the slot panel.
  if (screen.card) {
    if (std::optional<MapCard> card = worldmap_card(record, *screen.card, screen.strings))
      draw_card(screen, *card, quads, scale);
  }
}

// Collects quads from back to front with the frame's corner as origin; clipping relies on that,
// and the window offset is added at the very end. The call also changes the screen, since laying
// out landmarks records openings and queues cues.
std::vector<render::UiQuad> worldmap_update(WorldMapScreen& screen, const Vn2CampaignRecord& record, float width,
                                            float height, float px, float py) {
  const MapFrame frame = map_frame(width, height);
  const float s = frame.scale;
  const MapPoint pointer = map_reference_point(frame, px, py);
  const uint32_t c = map_current_level(record);
  std::vector<render::UiQuad> quads;
  render::UiQuad view;
  view.rect = {0, 0, kMapViewWidth * s, kMapViewHeight * s};
  // The background fills the atlas from row 0, so the scroll serves directly as texture position.
  view.uv = {screen.scroll.x, screen.scroll.y, kMapViewWidth, kMapViewHeight};
  view.tint = kMapTint;
  quads.push_back(view);
  if (c >= kMapLevels) {
    for (const MapDecoration& d : kMapDecorations) map_element(screen, quads, d.sprite, d.x, d.y, s);
  }
  // The route joins landmark i to i + 1 for each i below `last`. With c = 5 it reaches level 5
  // when at_current is set and level 4 otherwise; a finished campaign ends at level 24.
  const uint32_t last = c >= kMapLevels ? kMapLevels - 1 : (screen.at_current ? c : (c == 0 ? 0 : c - 1));
  for (uint32_t i = 0; i < last; ++i)
    route_dots(screen, quads, landmark_anchor(screen.sprites, i), landmark_anchor(screen.sprites, i + 1), s);
  // During such a flight the dots run from the figure's standing place to where it is now.
  if (screen.flying && screen.normal_progression) route_dots(screen, quads, screen.figure, screen.flight_pos, s);
  if (screen.complete) {
    const int64_t f = frames_at(std::max(screen.clock - screen.complete_time, 0.0f), kMapAnimRate);
    map_element(screen, quads, kMapCompleteSprite + cycle(f, 8), 610, 114, s);
  }
  for (const MapAnimation& row : kMapAnimations) {
    if (c >= kMapLevels && (row.first == 85 || row.first == 86)) continue;
    draw_animation(screen, quads, row, s);
  }
  for (const SelectableLandmark& landmark : worldmap_selectable_landmarks(record)) {
    // Skipped before landmark_sprite is called, so the opening and its cue wait until the pan is
    // over.
    if (landmark.kind == LandmarkKind::current && screen.panning) continue;
    if (std::optional<uint32_t> sprite = landmark_sprite(screen, landmark))
      map_element(screen, quads, *sprite, landmark.x, landmark.y, s);
  }
  draw_figure(screen, quads, s);
  draw_world_map(screen, record, quads, s, pointer);
  // Has to come before the offset, as the clip rectangle starts at (0, 0), and before the arrow,
  // which may stick out of the view.
  present::clip_quads_to_rect(quads, kMapViewWidth * s, kMapViewHeight * s);
  if (const SpriteRect* arrow = map_sprite(screen, kMapPointerSprite))
    quads.push_back(sprite_quad(*arrow, pointer.x, pointer.y, s));
  for (render::UiQuad& quad : quads) {
    quad.rect[0] += frame.ox;
    quad.rect[1] += frame.oy;
  }
  return quads;
}

}  // namespace ruv::app
