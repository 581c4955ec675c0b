// The world map's slot panel: opening, hit rules, confirmation, the optional save name and drawing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "app/config/ui.hpp"
#include "app/screens/frontend_vn2.hpp"
#include "app/screens/world_map.hpp"

namespace ruv::app {

namespace {

// Position and height are in the map's reference units, which drawing multiplies by the scale.
// `title` indexes the screen's strings and is checked against their count before use.
struct MapPanelPlace {
  float x, y, height;
  size_t title;
};
// Indexed by panel mode, so the order of entries must follow the mode values. Both users clamp the
// index, so a mode above 2 gets the third place.
constexpr std::array<MapPanelPlace, 3> kMapPanelPlaces = {{{29, 60, 200, 422}, {510, 60, 200, 421}, {37, 348, 60, 467}}};

// The buttons' hover pictures are found as index + 1, which makes 256 and 258 taken as well.
constexpr uint32_t kMapPanelFrame = 254;
constexpr uint32_t kMapPanelCancel = 255;
constexpr uint32_t kMapPanelOk = 257;
constexpr size_t kMapNameLength = 15;

// The far edges are excluded, so two rows that touch never both claim a point on their common
// border.
bool in_panel_box(MapPoint p, float x0, float y0, float x1, float y1) {
  return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1;
}

// Until this holds, presses and confirmation are ignored and neither rows nor buttons are drawn.
// The tick caps `drawn` at `height`, so the comparison does become true.
bool panel_unrolled(const WorldMapPanel& panel) { return panel.open && panel.drawn >= panel.height; }

// This also drops the rows, the choice and the name, so a caller holding a reference to the panel
// must copy what it needs first.
void close_panel(WorldMapScreen& screen) { screen.panel = WorldMapPanel{}; }

// Null stands for an index past the sprite table or a sprite that isn't present; callers then use
// a fallback or skip the drawing.
const SpriteRect* panel_sprite(const WorldMapScreen& screen, uint32_t n) {
  return n < screen.sprites.size() && screen.sprites[n].present ? &screen.sprites[n] : nullptr;
}

void push_panel_quad(std::vector<render::UiQuad>& quads, float x, float y, float w, float h, float scale,
                     const std::array<float, 4>& tint, const SpriteRect* sprite) {
  render::UiQuad quad;
  quad.rect = {x * scale, y * scale, w * scale, h * scale};
  if (sprite) quad.uv = {sprite->x, sprite->y, sprite->width, sprite->height};
  quad.tint = tint;
  quads.push_back(quad);
}

void push_panel_text(const WorldMapScreen& screen, std::vector<render::UiQuad>& quads, std::string_view text, float x,
                     float y, const std::array<float, 4>& tint, float scale) {
  std::vector<render::UiQuad> line = layout_vn2_text(screen.glyphs, text, x, y, tint, scale);
  quads.insert(quads.end(), line.begin(), line.end());
}

}  // namespace

void open_slot_panel(WorldMapScreen& screen, uint8_t mode, std::vector<MapPanelRow> rows) {
  const MapPanelPlace& place = kMapPanelPlaces[std::min<size_t>(mode, kMapPanelPlaces.size() - 1)];
  screen.panel = WorldMapPanel{};
  screen.panel.open = true;
  screen.panel.rows = std::move(rows);
  screen.panel.mode = mode;
  screen.panel.x = place.x;
  screen.panel.y = place.y;
  screen.panel.height = place.height;
}

// The loop reads both lists with one index, so it relies on getting a slot summary for each text.
// A slot that is empty or unreadable is still listed, but not loadable.
std::vector<MapPanelRow> world_map_slot_rows() {
  const std::vector<std::pair<std::string, bool>> texts = vn2_slot_rows();
  const std::vector<SlotSummary> slots = save_slot_rows(sim::GameId::vn2, 0, static_cast<uint32_t>(texts.size()));
  std::vector<MapPanelRow> rows;
  for (size_t i = 0; i < texts.size(); ++i)
    rows.push_back({texts[i].first, slots[i].occupied && !slots[i].unreadable});
  return rows;
}

// Rows are tested before the buttons and win where they overlap: a ninth row would span y + 160 to
// y + 176, while on a panel 200 high the buttons begin at y + 170.
void worldmap_panel_press(WorldMapScreen& screen, MapPoint p) {
  WorldMapPanel& panel = screen.panel;
  if (!panel_unrolled(panel)) return;
  const float x = panel.x, y = panel.y, h = panel.height;
  if (panel.mode != kMapPanelRestart) {
    for (size_t i = 0; i < panel.rows.size(); ++i) {
      // Must match the row spacing used for drawing. With the panel at y = 60, the third row
      // covers 124 up to 140.
      const float top = y + 32 + 16 * static_cast<float>(i);
      if (!in_panel_box(p, x + 10, top, x + 102, top + 16)) continue;
      // A row that can't be loaded swallows the press without a click sound, and an earlier choice
      // stays.
      if (panel.mode == kMapPanelLoad && !panel.rows[i].loadable) return;
      panel.chosen = i;
      screen.cues.push_back(kMapCueClick);
      return;
    }
  }
  if (in_panel_box(p, x + 15, y + h - 28, x + 57, y + h)) return worldmap_panel_confirm(screen);
  if (in_panel_box(p, x + 63, y + h - 30, x + 102, y + h)) {
    screen.cues.push_back(kMapCueClick);
    close_panel(screen);
  }
}

// Only records the wish in `action` and `action_slot`; the map's frame function carries it out
// later. The click sounds even when nothing valid is chosen, and the panel then stays open.
void worldmap_panel_confirm(WorldMapScreen& screen) {
  const WorldMapPanel& panel = screen.panel;
  if (!panel_unrolled(panel)) return;
  screen.cues.push_back(kMapCueClick);
  const bool chosen = panel.chosen && *panel.chosen < panel.rows.size();
  if (panel.mode == kMapPanelSave && chosen) {
    screen.action = PanelAction::save;
    screen.action_slot = *panel.chosen;
  } else if (panel.mode == kMapPanelLoad && chosen && panel.rows[*panel.chosen].loadable) {
    screen.action = PanelAction::load;
    screen.action_slot = *panel.chosen;
  } else if (panel.mode == kMapPanelRestart) {
    screen.action = PanelAction::restart;
    screen.action_slot = 0;
  } else {
    return;
  }
  close_panel(screen);
}

// While a name is being edited, Enter only writes it to the chosen row and ends the editing. It
// takes another Enter to confirm the panel.
void worldmap_panel_enter(WorldMapScreen& screen) {
  WorldMapPanel& panel = screen.panel;
  if (!panel.name) return worldmap_panel_confirm(screen);
  if (panel.chosen && *panel.chosen < panel.rows.size()) panel.rows[*panel.chosen].text = *panel.name;
  panel.name.reset();
}

void worldmap_panel_backspace(WorldMapScreen& screen) {
  if (screen.panel.name && !screen.panel.name->empty()) screen.panel.name->pop_back();
}

// Only ASCII passes, so the cast to char loses nothing and the limit of 15 bytes is also 15
// characters.
void worldmap_panel_type_char(WorldMapScreen& screen, char32_t c) {
  std::optional<std::string>& name = screen.panel.name;
  const bool allowed = c == U' ' || (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  if (name && allowed && name->size() < kMapNameLength) name->push_back(static_cast<char>(c));
}

void draw_world_map_panel(const WorldMapScreen& screen, std::vector<render::UiQuad>& quads, float scale,
                          MapPoint pointer) {
  const WorldMapPanel& panel = screen.panel;
  if (!panel.open) return;
  const SpriteRect* frame = panel_sprite(screen, kMapPanelFrame);
  // Without the frame sprite these sizes still let the body, title and rows be laid out.
  const float w = frame ? frame->width : 114, cap = frame ? frame->height : 12;
  const float x = panel.x, y = panel.y, d = panel.drawn;
  if (d > 0) {
    // The body starts 2 units under the upper frame's lower edge, and the second frame rides down
    // with `d`. At y = 60, cap 12 and d = 200, the body runs from 70 to 270 and the lower frame
    // from 260 to 272, covering its end.
    push_panel_quad(quads, x + 10, y + cap - 2, w - 22, d, scale, kVn2PanelBody, nullptr);
    push_panel_quad(quads, x + 10, y + cap - 2, 1, d, scale, kVn2PanelEdge, nullptr);
    push_panel_quad(quads, x + w - 12, y + cap - 2, 1, d, scale, kVn2PanelEdge, nullptr);
    if (frame) {
      push_panel_quad(quads, x, y, frame->width, frame->height, scale, kVn2White, frame);
      push_panel_quad(quads, x, y + d, frame->width, frame->height, scale, kVn2White, frame);
    }
  }
  const size_t title = kMapPanelPlaces[std::min<size_t>(panel.mode, kMapPanelPlaces.size() - 1)].title;
  if (d > 17 && title < screen.strings.size()) {
    const std::string& text = screen.strings[title];
    // Centres the title in the body: with w = 114 the body is 92 wide, so a text of 60 starts at x
    // + 26.
    const float left = x + 10 + (w - 22 - vn2_text_width(screen.glyphs, text)) / 2;
    push_panel_text(screen, quads, text, left, y + cap + 2, kVn2Ink, scale);
  }
  if (!panel_unrolled(panel)) return;
  for (size_t i = 0; i < panel.rows.size(); ++i) {
    const bool chosen = panel.chosen == i;
    std::string text = panel.rows[i].text;
    // The cursor shows for a quarter second and hides for the next: clock 0.6 gives 2, shown; 0.3
    // gives 1, hidden.
    if (chosen && panel.name) text = *panel.name + (static_cast<int64_t>(std::floor(screen.clock * 4)) % 2 == 0 ? "_" : "");
    push_panel_text(screen, quads, std::to_string(i + 1) + ". " + text, x + 20, y + 32 + 16 * static_cast<float>(i),
                    chosen ? kVn2White : kVn2Ink, scale);
  }
  const float h = panel.height;
  const auto button = [&](uint32_t sprite, float bx, float by) {
    const SpriteRect* normal = panel_sprite(screen, sprite);
    if (!normal) return;
    const SpriteRect* hover = panel_sprite(screen, sprite + 1);
    // The normal sprite's size decides the hover, so a hover picture of another size can't make
    // the button flicker.
    const bool over = in_panel_box(pointer, bx, by, bx + normal->width, by + normal->height);
    const SpriteRect* shown = over && hover ? hover : normal;
    push_panel_quad(quads, bx, by, shown->width, shown->height, scale, kVn2White, shown);
  };
  button(kMapPanelOk, x + 15, y + h - 28);
  button(kMapPanelCancel, x + w - 51, y + h - 30);
}

}  // namespace ruv::app
