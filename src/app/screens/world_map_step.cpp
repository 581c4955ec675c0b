// The world map's step, scrolling and input, and the frame loop's map frame.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "app/play/app.hpp"
#include "app/play/frame_loop.hpp"
#include "app/play/session_start.hpp"
#include "app/screens/ingame_menu.hpp"
#include "app/screens/transitions.hpp"
#include "app/screens/world_map.hpp"
#include "platform/diag.hpp"

namespace ruv::app {

namespace {

constexpr float kMapFrameRate = 12.5f;
constexpr float kMapPanSpeed = 280;
constexpr float kMapFlightSpeed = 360;
constexpr float kMapPanelUnroll = 1120;
// The edge speed climbs by this much per second up to 24, which takes about 0.09 seconds.
// Multiplied by the factor of 70, the top is 1680 map units per second.
constexpr float kMapEdgeRamp = 280;
constexpr float kMapEdgeTop = 24;
constexpr float kMapEdgeFactor = 70;
constexpr float kMapKeyScroll = 420;
// For these levels the narration is skipped once their portal has been reached.
constexpr std::array<uint32_t, 5> kMapNarrationPortalLevels = {4, 7, 11, 17, 19};

bool in_box(MapPoint p, float x, float y, float w, float h) { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }

// Whether the portal of `level` (one of the narration's portal levels) is open or played.
bool portal_of_level_reached(const Vn2CampaignRecord& record, uint32_t level) {
  for (size_t k = 0; k < kMapPortals.size(); ++k) {
    // The search goes on past a portal in another state, so one reached portal among several with
    // the same parent is enough.
    if (kMapPortals[k].parent_level != level) continue;
    const uint16_t state = record.portals[k].state;
    if (state == 1 || state == 2) return true;
  }
  return false;
}

// One cue at each start of a periodic row's play-through, the first included: before the clock has
// passed the pause no play-through has started yet, also for a row whose pause is 0.
void tick_periodic_cues(WorldMapScreen& screen, float previous) {
  for (const MapAnimation& row : kMapAnimations) {
    if (!row.has_cue || !row.periodic || !(screen.clock > row.pause)) continue;
    // `end` is exclusive. A row with first equal to end counts as one frame, which keeps the
    // period above zero even with no pause.
    const int32_t frames = row.end - row.first == 0 ? 1 : row.end - row.first;
    const float period = static_cast<float>(frames) / kMapFrameRate + row.pause;
    // Counts play-throughs begun before this step, -1 meaning none. With a period of 5 and a pause
    // of 3, going from 7.9 to 8.1 raises the count from 0 to 1 and queues the cue. A long step
    // that crosses several starts still queues one.
    const float started_before = previous > row.pause ? std::floor((previous - row.pause) / period) : -1.0f;
    if (std::floor((screen.clock - row.pause) / period) > started_before) screen.cues.push_back(row.cue);
  }
}

void tick_pan(WorldMapScreen& screen, float dt) {
  if (!screen.panning) return;
  const float dx = screen.pan_target.x - screen.scroll.x, dy = screen.pan_target.y - screen.scroll.y;
  // The longer axis moves at full speed and the other in proportion, so both arrive together: 100
  // by 50 left with a step of 28 moves 28 and 14.
  const float distance = std::max(std::fabs(dx), std::fabs(dy));
  const float step = kMapPanSpeed * dt;
  // This also catches a distance of 0, which would otherwise be divided by below.
  if (distance <= step) {
    screen.scroll = screen.pan_target;
    screen.panning = false;
  } else {
    screen.scroll.x += dx / distance * step;
    screen.scroll.y += dy / distance * step;
  }
  clamp_map_scroll(screen.scroll);
}

// The flight ends when what is left before this step is within the step (or 3 pixels): the figure
// lands instead of moving, so it never overshoots its landmark.
void tick_flight(WorldMapScreen& screen, float dt) {
  if (!screen.flying) return;
  const float dx = screen.flight_dest.x - screen.flight_pos.x, dy = screen.flight_dest.y - screen.flight_pos.y;
  const float distance = std::hypot(dx, dy);
  const float step = kMapFlightSpeed * dt;
  // The floor of 3 matters only for steps shorter than 1/120 second; at 1/60 the step is already
  // 6. It also keeps a zero distance away from the division.
  if (distance <= std::max(step, 3.0f)) {
    screen.flying = false;
    screen.figure = screen.flight_dest;
    screen.flight_pos = screen.flight_dest;
    // The frame function takes this value in the same frame and launches the level.
    screen.arrival = screen.flight_level;
    if (screen.normal_progression) screen.at_current = true;
    return;
  }
  screen.flight_pos.x += dx / distance * step;
  screen.flight_pos.y += dy / distance * step;
}

// Takes the point in map coordinates, so callers add the scroll first. The first match in list
// order wins, and `hit` is left untouched when nothing matches.
bool hit_landmark(const Vn2CampaignRecord& record, MapPoint at, bool played_only, SelectableLandmark& hit) {
  for (const SelectableLandmark& landmark : worldmap_selectable_landmarks(record)) {
    if (played_only && landmark.kind != LandmarkKind::played && landmark.kind != LandmarkKind::played_portal) continue;
    if (!in_box(at, landmark.x, landmark.y, 40, 40)) continue;
    hit = landmark;
    return true;
  }
  return false;
}

// Only sets the flight up; the ticks move the figure. A flight to the spot where the figure
// already stands therefore still lands and reports an arrival on the next tick.
void start_flight(WorldMapScreen& screen, const Vn2CampaignRecord& record, const SelectableLandmark& landmark) {
  const bool played = landmark.kind == LandmarkKind::played || landmark.kind == LandmarkKind::played_portal;
  platform::write_stdout("world map: " + std::string(played ? "replaying" : "flying to") + " level " +
                         std::to_string(landmark.level) + "\n");
  const MapPoint centre{landmark.x + 20, landmark.y + 20};
  // No take-off sound when the figure is already within 8 units of the centre on both axes.
  if (std::fabs(screen.figure.x - centre.x) > 8 || std::fabs(screen.figure.y - centre.y) > 8)
    screen.cues.push_back(kMapCueTakeOff);
  const uint32_t c = map_current_level(record);
  bool normal = false;
  // The flight counts as normal progression only if it goes to the current level and starts within
  // 1 unit of the previous level's landmark. Level 0 has no predecessor, and c - 1 would wrap
  // around.
  if (landmark.level == c && c != 0) {
    const MapPoint before = landmark_anchor(screen.sprites, c - 1);
    normal = std::fabs(screen.figure.x - before.x) <= 1 && std::fabs(screen.figure.y - before.y) <= 1;
  }
  screen.flying = true;
  screen.flight_level = landmark.level;
  screen.flight_pos = screen.figure;
  screen.flight_dest = centre;
  screen.normal_progression = normal;
  screen.flight_started = true;
}

// Points left of or above the view are negative here and so count as the low edge too.
int32_t edge_direction(float v, float high) { return v < 1 ? -1 : (v >= high ? 1 : 0); }

// Whether the arrival's level is played again: below the campaign level, or a bonus level already won.
bool arrival_is_replay(const Vn2CampaignRecord& record, uint32_t level) {
  if (level < map_current_level(record)) return true;
  // A bonus level isn't judged by its number alone: it is also a replay when its own portal has
  // state 1.
  for (size_t k = 0; k < kMapPortals.size(); ++k)
    if (kMapPortals[k].bonus_level == level && record.portals[k].state == 1) return true;
  return false;
}

// With sound switched off the narration is silent as well; speech has its own switch on top of
// that. A failed narration is only noted and doesn't stop the frame.
void play_map_sounds(App& app, std::span<const uint8_t> cues, std::optional<uint32_t> narration) {
  if (!app.audio || !app.config.audio.sound) return;
  for (const uint8_t cue : cues) app.audio->request_own_sound(cue);
  if (!narration || !app.config.audio.speech) return;
  if (Status played = app.audio->play_speech(*narration, 0); !played)
    platform::note("map narrative: " + played.error().message);
}

// The save and load panels get their rows read anew at each opening, while the restart panel has
// none to choose from.
void run_corner_button(App& app, WorldMapScreen& screen, CornerButton button) {
  switch (button) {
    case CornerButton::main_menu:
      return enter_main_menu(app);
    case CornerButton::restart:
      return open_slot_panel(screen, kMapPanelRestart, {});
    case CornerButton::save:
      return open_slot_panel(screen, kMapPanelSave, world_map_slot_rows());
    case CornerButton::load:
      return open_slot_panel(screen, kMapPanelLoad, world_map_slot_rows());
    case CornerButton::none:
      return;
  }
}

}  // namespace

// The smaller ratio fits the whole view into the window. The space left on the other axis is split
// evenly, with the offsets rounded down to whole pixels.
MapFrame map_frame(float width, float height) {
  const float scale = std::min(width / kMapViewWidth, height / kMapViewHeight);
  return {scale, std::floor((width - kMapViewWidth * scale) / 2), std::floor((height - kMapViewHeight * scale) / 2)};
}

// The inverse of the placement made by map_frame. Written as a negated comparison, the test
// rejects a scale of zero, below zero or NaN before the division.
MapPoint map_reference_point(const MapFrame& frame, float px, float py) {
  if (!(frame.scale > 0)) return {};
  return {(px - frame.ox) / frame.scale, (py - frame.oy) / frame.scale};
}

// The clock moves first, since the periodic cues compare its old and new values. Pan and flight
// move last, so a pan that ends in this tick allows the narration from the next tick on.
void worldmap_tick(WorldMapScreen& screen, float dt, const Vn2CampaignRecord& record) {
  const float previous = screen.clock;
  screen.clock += dt;
  // A panel 200 high unrolls in about 0.18 seconds. The cap makes `drawn` end exactly at the
  // height, which is what unlocks its input.
  if (screen.panel.open) screen.panel.drawn = std::min(screen.panel.drawn + kMapPanelUnroll * dt, screen.panel.height);
  tick_periodic_cues(screen, previous);
  const uint32_t c = map_current_level(record);
  if (c >= kMapLevels) {
    // The flag lets the completion cue and time be set once. It is cleared when the current level
    // falls below the end again, so a later completion is announced anew.
    if (!screen.complete) {
      screen.complete = true;
      screen.complete_time = screen.clock;
      screen.cues.push_back(kMapCueComplete);
    }
  } else {
    screen.complete = false;
  }
  if (!screen.flying && !screen.panning && !screen.narration_requested && c < kMapLevels) {
    const auto opening = screen.openings.find(c);
    if (opening != screen.openings.end() && opening->second.done) {
      // Set even when the portal rule below withholds the narration, so the question is settled
      // once and not asked again at each tick.
      screen.narration_requested = true;
      const bool portal_level = std::ranges::find(kMapNarrationPortalLevels, c) != kMapNarrationPortalLevels.end();
      if (!portal_level || !portal_of_level_reached(record, c)) screen.narration = c;
    }
  }
  tick_pan(screen, dt);
  tick_flight(screen, dt);
}

void worldmap_scroll_by(WorldMapScreen& screen, float dx, float dy) {
  if (screen.flying || screen.panning) return;
  screen.scroll.x += dx;
  screen.scroll.y += dy;
  clamp_map_scroll(screen.scroll);
}

// The speed drops to zero as soon as the pointer leaves the edge or a flight, pan or panel holds
// the map, so each scroll ramps up afresh. From rest, a step of 0.02 seconds gives speed 5.6 and a
// move of 7.84 units.
void worldmap_edge_scroll(WorldMapScreen& screen, int32_t dx, int32_t dy, float dt) {
  if ((dx == 0 && dy == 0) || screen.flying || screen.panning || screen.panel.open) {
    screen.edge_speed = 0;
    return;
  }
  screen.edge_speed = std::min(screen.edge_speed + kMapEdgeRamp * dt, kMapEdgeTop);
  screen.scroll.x += static_cast<float>(dx) * screen.edge_speed * kMapEdgeFactor * dt;
  screen.scroll.y += static_cast<float>(dy) * screen.edge_speed * kMapEdgeFactor * dt;
  clamp_map_scroll(screen.scroll);
}

// The order sets who gets the press: an open card, then the panel, which swallows presses outside
// it too, then the corner buttons, then the landmarks. The result tells whether the press was
// used.
bool worldmap_select(WorldMapScreen& screen, const Vn2CampaignRecord& record, float width, float height, float px,
                     float py) {
  if (worldmap_pop_event(screen)) return true;
  const MapPoint point = map_reference_point(map_frame(width, height), px, py);
  if (screen.panel.open) {
    worldmap_panel_press(screen, point);
    return true;
  }
  for (const MapCornerButton& corner : kMapCornerButtons) {
    // A button without its sprite can't be pressed, as the sprite also gives the size of its box.
    if (corner.sprite >= screen.sprites.size() || !screen.sprites[corner.sprite].present) continue;
    const SpriteRect& r = screen.sprites[corner.sprite];
    if (!in_box(point, corner.x, corner.y, r.width, r.height)) continue;
    screen.cues.push_back(kMapCueClick);
    screen.corner = corner.button;
    return true;
  }
  // Placed after the corner buttons, so those still answer during a flight or pan. Only landmarks
  // add the scroll, because the buttons stay fixed in the view.
  if (screen.flying || screen.panning) return false;
  SelectableLandmark hit;
  if (!hit_landmark(record, {point.x + screen.scroll.x, point.y + screen.scroll.y}, false, hit)) return false;
  start_flight(screen, record, hit);
  return true;
}

// Opens the card of a level already played and starts no flight. Emptying the queue first means
// that closing this card brings up no other.
bool worldmap_click(WorldMapScreen& screen, const Vn2CampaignRecord& record, float width, float height, float px,
                    float py) {
  if (worldmap_pop_event(screen)) return true;
  if (screen.panel.open || screen.flying || screen.panning) return false;
  const MapPoint point = map_reference_point(map_frame(width, height), px, py);
  SelectableLandmark hit;
  if (!hit_landmark(record, {point.x + screen.scroll.x, point.y + screen.scroll.y}, true, hit)) return false;
  screen.card_queue.clear();
  screen.card = hit.level;
  return true;
}

// Each call undoes one layer: first a card, then the panel, and only with neither open does it ask
// for the main menu.
void worldmap_escape(WorldMapScreen& screen) {
  if (worldmap_pop_event(screen)) return;
  if (screen.panel.open) {
    screen.panel = WorldMapPanel{};
    screen.cues.push_back(kMapCueClick);
    return;
  }
  screen.action = PanelAction::main_menu;
}

// Replaces the shown card with the next in the queue, if there is one. The result is true only
// when a card was showing, so callers can treat their input as spent.
bool worldmap_pop_event(WorldMapScreen& screen) {
  if (!screen.card) return false;
  screen.card.reset();
  if (!screen.card_queue.empty()) {
    screen.card = screen.card_queue.front();
    screen.card_queue.pop_front();
  }
  return true;
}

void world_map_frame(App& app, float dt, EventLoop& loop) {
  if (!app.world_map) {
    if (std::optional<std::string> failed = load_world_map_screen(app)) {
      platform::note("world-map screen unavailable: " + *failed + " — launching directly");
      // The level at the map's focus: the current level, or the bonus level it was left for.
      launch_next_level(app, app.campaign ? app.map_focus : 0, false, loop);
      return;
    }
  }
  if (!app.campaign || !std::holds_alternative<Vn2CampaignRecord>(app.campaign->record)) return enter_main_menu(app);
  WorldMapScreen& screen = *app.world_map;
  {
    const Vn2CampaignRecord& record = std::get<Vn2CampaignRecord>(app.campaign->record);
    worldmap_tick(screen, dt, record);
    // The movement flags scroll, whichever keys set them: the arrows of the classic binding, W, A,
    // S and D of the wasd one (the arrow flags of the wasd binding are set only in flight).
    const auto held = [](bool on) { return on ? 1.0f : 0.0f; };
    // Opposite flags held together cancel out. The scroll is scaled by dt, so its speed doesn't
    // depend on the frame rate.
    worldmap_scroll_by(screen, (held(app.strafe_right) - held(app.strafe_left)) * kMapKeyScroll * dt,
                       (held(app.back) - held(app.forward)) * kMapKeyScroll * dt);
    const auto [width, height] = screen_size(app);
    const MapFrame frame = map_frame(static_cast<float>(width), static_cast<float>(height));
    const MapPoint pointer = map_reference_point(frame, app.cursor.x, app.cursor.y);
    worldmap_edge_scroll(screen, edge_direction(pointer.x, 638), edge_direction(pointer.y, 478), dt);
  }
  // Taking and clearing these in one go makes each a one-time event. It happens after the tick, so
  // events raised by it and by input since the last frame are handled now.
  const std::vector<uint8_t> cues = std::exchange(screen.cues, {});
  const std::optional<uint32_t> arrival = std::exchange(screen.arrival, std::nullopt);
  const std::optional<uint32_t> narration = std::exchange(screen.narration, std::nullopt);
  std::vector<render::UiQuad> quads;
  if (!arrival) {
    const auto [width, height] = screen_size(app);
    quads.push_back(background_quad(app));
    std::vector<render::UiQuad> map =
        worldmap_update(screen, std::get<Vn2CampaignRecord>(app.campaign->record), static_cast<float>(width),
                        static_cast<float>(height), app.cursor.x, app.cursor.y);
    quads.insert(quads.end(), map.begin(), map.end());
  }
  play_map_sounds(app, cues, narration);
  if (app.renderer) {
    // The atlas is uploaded only when another one was in place, not at each frame.
    if (app.uploaded_atlas != kAtlasWorldMap) {
      app.renderer->set_ui_atlas(kMapBackgroundWidth, screen.atlas_height, screen.atlas);
      app.uploaded_atlas = kAtlasWorldMap;
    }
    // A frame that launches builds no list: the renderer keeps the map it last showed.
    if (!arrival) app.renderer->set_ui_quads(std::move(quads));
  }
  // Runs after the quads were built, so a panel opened here is first drawn in the next frame.
  run_corner_button(app, screen, std::exchange(screen.corner, CornerButton::none));
  // The cast below passes the number straight on, so the values of PanelAction and SlotAction must
  // stay in step.
  const PanelAction action = std::exchange(screen.action, PanelAction::none);
  if (action != PanelAction::none)
    campaign_slot_action(app, static_cast<SlotAction>(action), static_cast<uint32_t>(screen.action_slot));
  // The campaign is tested again because the calls above were given the whole app and can have
  // changed it.
  if (!arrival || !app.campaign) return;
  const auto* record = std::get_if<Vn2CampaignRecord>(&app.campaign->record);
  const bool replay = record && arrival_is_replay(*record, *arrival);
  grab_pointer(app, false);
  launch_next_level(app, *arrival, replay, loop);
}

}  // namespace ruv::app
