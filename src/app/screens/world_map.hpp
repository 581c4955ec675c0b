#pragma once
// The world map, the second game's campaign hub: a painted map of 1280 x 960 seen through a 640 x
// 480 view, one landmark per campaign level, the bonus portals, the figure that flies between
// landmarks, the dotted route, looping decorations, the statistics cards of finished levels and a
// slot panel for saving, loading and restarting. The screen only records what the player chose
// (a corner button, a panel action, an arrival); the frame loop's map frame carries it out.
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/level/saves_retail.hpp"
#include "app/screens/menu_art_vn1.hpp"
#include "platform/result.hpp"
#include "present/sheets.hpp"
#include "render/records.hpp"

namespace ruv::app {

struct App;
struct EventLoop;

// An atlas rectangle in texels; meaningful only when `present` is 1.
using SpriteRect = present::SheetRectF;

struct MapPoint {
  float x = 0, y = 0;
  friend bool operator==(const MapPoint&, const MapPoint&) = default;
};

// --- Tables -------------------------------------------------------------------------------------------

inline constexpr uint32_t kMapLevels = 25;
inline constexpr uint32_t kMapBackgroundWidth = 1280;
inline constexpr uint32_t kMapBackgroundHeight = 960;
inline constexpr float kMapViewWidth = 640;
inline constexpr float kMapViewHeight = 480;

// Per campaign level: the scroll that shows its landmark and the landmark's top-left corner.
struct LandmarkRow {
  uint16_t scroll_x, scroll_y;
  int16_t x;
  uint16_t y;
};
extern const std::array<LandmarkRow, kMapLevels> kMapLandmarks;

// Row k belongs to bonus record k of the campaign.
struct BonusPortal {
  uint32_t parent_level, bonus_level;
  float x, y;
};
extern const std::array<BonusPortal, 5> kMapPortals;

// A looping or periodic animation on the map; frames are map sprites at 12.5 a second.
struct MapAnimation {
  float x, y, pause;
  int16_t first, end;
  uint16_t phase;
  bool has_cue;
  uint8_t cue;
  bool periodic;
};
extern const std::array<MapAnimation, 15> kMapAnimations;

enum class LandmarkKind : uint8_t { played = 0, current = 1, open_portal = 2, played_portal = 3 };

struct SelectableLandmark {
  uint32_t level = 0;
  float x = 0, y = 0;
  LandmarkKind kind = LandmarkKind::played;
  friend bool operator==(const SelectableLandmark&, const SelectableLandmark&) = default;
};

enum class CornerButton : uint8_t { main_menu = 0, restart = 1, save = 2, load = 3, none = 4 };
enum class PanelAction : uint8_t { save = 0, load = 1, restart = 2, main_menu = 3, none = 4 };

// The corner buttons in reference pixels: the normal sprite, its place and its button; the next
// sprite is the one shown under the pointer.
struct MapCornerButton {
  uint32_t sprite;
  float x, y;
  CornerButton button;
};
extern const std::array<MapCornerButton, 4> kMapCornerButtons;

// --- The slot panel -----------------------------------------------------------------------------------

inline constexpr uint8_t kMapPanelSave = 0, kMapPanelLoad = 1, kMapPanelRestart = 2;

struct MapPanelRow {
  std::string text;
  bool loadable = false;  // the slot holds a readable save
};

struct WorldMapPanel {
  bool open = false;
  std::optional<uint64_t> chosen;
  std::vector<MapPanelRow> rows;
  uint8_t mode = kMapPanelSave;
  float x = 0, y = 0, height = 0;  // reference pixels
  float drawn = 0;                 // grows while the panel unrolls
  std::optional<std::string> name;  // a typed save name; nothing starts one yet
};

// --- The screen ---------------------------------------------------------------------------------------

struct LandmarkOpening {
  bool done = false;
  float start = 0;  // clock seconds
};

struct WorldMapScreen {
  // Art, read once.
  std::vector<uint8_t> atlas;  // RGBA8, 1280 wide
  uint32_t atlas_height = 0;
  std::vector<SpriteRect> sprites;
  std::vector<SpriteRect> glyphs;  // glyph of character c: entry c + 1
  std::vector<std::string> strings;
  std::optional<SpriteRect> border;

  // View.
  MapPoint scroll;  // within 0..640 x 0..480
  bool panning = false;
  MapPoint pan_target;

  // Figure: (0, 0) without a flight means not placed.
  MapPoint figure;
  MapPoint facing;
  bool flying = false;
  uint32_t flight_level = 0;
  MapPoint flight_pos, flight_dest;
  bool normal_progression = false;

  // Latches.
  bool flight_started = false;
  bool narration_requested = false;
  bool at_current = false;
  CornerButton corner = CornerButton::none;

  // Campaign bookkeeping.
  std::optional<uint32_t> previous_level;
  bool complete = false;
  float complete_time = 0;

  float clock = 0;  // seconds since the screen was made
  float edge_speed = 0;

  // Statistics cards.
  std::deque<uint32_t> card_queue;
  std::optional<uint32_t> card;

  // One-frame outputs, taken by the frame loop.
  std::vector<uint8_t> cues;
  std::optional<uint32_t> arrival;
  std::optional<uint32_t> narration;

  std::map<uint32_t, LandmarkOpening> openings;

  WorldMapPanel panel;
  PanelAction action = PanelAction::none;
  uint64_t action_slot = 0;
};

// The map's sound cues.
inline constexpr uint8_t kMapCueComplete = 9;
inline constexpr uint8_t kMapCueClick = 14;
inline constexpr uint8_t kMapCueTakeOff = 19;
inline constexpr uint8_t kMapCueOpening = 41;

// --- Art, entry and route -------------------------------------------------------------------------------

// The map's art from a `vn2-ui` bundle. Errors: "worldmap-bg.bin: {} bytes (want {})",
// "worldmap-pal.bin: {} bytes (want 768)", "worldmap-sprites.json: {}", "worldmap-sprites.bin does
// not match its index", and "{path}: {cause} (rebake — epoch 16 adds it)" for a required file that
// cannot be read. Missing optional art prints the degraded-bundle note once.
Result<WorldMapScreen> load_world_map_art(const MenuArtSource& source);
Result<WorldMapScreen> load_world_map_art(const std::filesystem::path& folder);
// The same with the atlas in a spare's memory when one fits.
Result<WorldMapScreen> load_world_map_art(const MenuArtSource& source, AtlasSpares& spares);

// Keeps the 640 x 480 view inside the map: scroll within 0..640 x 0..480.
void clamp_map_scroll(MapPoint& scroll);
// The campaign's current level: 0..24 while it runs, 25 or more once every level is done.
uint32_t map_current_level(const Vn2CampaignRecord& record);
// The landmark's corner plus half of sprite 37, or plus (10, 10) without that sprite; level 0..24.
MapPoint landmark_anchor(std::span<const SpriteRect> sprites, uint32_t level);
// Where the figure stands for a level: a bonus level's portal corner plus (20, 20), else the
// landmark anchor of the level clamped to 24.
MapPoint level_anchor(std::span<const SpriteRect> sprites, uint32_t level);
std::vector<SelectableLandmark> worldmap_selectable_landmarks(const Vn2CampaignRecord& record);

void worldmap_sync(WorldMapScreen& screen, const Vn2CampaignRecord& record);
// Places the view and the facing anchor; `from_level` with `index` the previous map focus.
void worldmap_set_route(WorldMapScreen& screen, const Vn2CampaignRecord& record, bool from_level, uint32_t index);
// Clears what belongs to one campaign; the card queue, the clock and the art stay.
void worldmap_reset(WorldMapScreen& screen);
// After a slot load or a restart: the map reset and synced to the running campaign, the figure on
// the campaign level's landmark. Nothing without a map or a second-game campaign.
void worldmap_reset_to_campaign(App& app);

// Loads the map from "baked/assets/vn2-ui", syncs it to the campaign and stores it in the App;
// the error text when the art cannot be read.
std::optional<std::string> load_world_map_screen(App& app);
// Tears the level down and shows the map (loading it when absent); without art the campaign goes
// on to its next level directly.
void enter_world_map(App& app, EventLoop& loop);

// --- Step and input --------------------------------------------------------------------------------------

// The 640 x 480 frame in a window: scale and origin.
struct MapFrame {
  float scale = 1, ox = 0, oy = 0;
};
MapFrame map_frame(float width, float height);
MapPoint map_reference_point(const MapFrame& frame, float px, float py);

void worldmap_tick(WorldMapScreen& screen, float dt, const Vn2CampaignRecord& record);
void worldmap_scroll_by(WorldMapScreen& screen, float dx, float dy);
// Directions -1, 0 or +1 from the pointer at the view's edges.
void worldmap_edge_scroll(WorldMapScreen& screen, int32_t dx, int32_t dy, float dt);
// The primary button at window point (px, py) of a width x height window; whether it was used.
bool worldmap_select(WorldMapScreen& screen, const Vn2CampaignRecord& record, float width, float height, float px,
                     float py);
// Any other button.
bool worldmap_click(WorldMapScreen& screen, const Vn2CampaignRecord& record, float width, float height, float px,
                    float py);
void worldmap_escape(WorldMapScreen& screen);
// The next card replaces the one on show; false when none was on show.
bool worldmap_pop_event(WorldMapScreen& screen);

// The frame loop's world-map frame: load when absent, step, scroll, draw, sound, and carry out
// the corner button, the panel action and an arrival.
void world_map_frame(App& app, float dt, EventLoop& loop);

// --- Slot panel -----------------------------------------------------------------------------------------

void open_slot_panel(WorldMapScreen& screen, uint8_t mode, std::vector<MapPanelRow> rows);
// The rows of the second game's slots 1..8.
std::vector<MapPanelRow> world_map_slot_rows();
// The panel's hit rules at a reference point; the panel must be open.
void worldmap_panel_press(WorldMapScreen& screen, MapPoint point);
void worldmap_panel_confirm(WorldMapScreen& screen);
void worldmap_panel_enter(WorldMapScreen& screen);
void worldmap_panel_backspace(WorldMapScreen& screen);
void worldmap_panel_type_char(WorldMapScreen& screen, char32_t c);
// The open panel's quads in reference pixels times `scale`; `pointer` in reference pixels.
void draw_world_map_panel(const WorldMapScreen& screen, std::vector<render::UiQuad>& quads, float scale,
                          MapPoint pointer);

// --- Drawing ----------------------------------------------------------------------------------------------

// The whole map picture of one frame for a width x height window, pointer in window pixels.
std::vector<render::UiQuad> worldmap_update(WorldMapScreen& screen, const Vn2CampaignRecord& record, float width,
                                            float height, float px, float py);
// The overlay: corner buttons, narration subtitle, slot panel, statistics card.
void draw_world_map(WorldMapScreen& screen, const Vn2CampaignRecord& record, std::vector<render::UiQuad>& quads,
                    float scale, MapPoint pointer);

// A statistics card: its title and rows (label, value, indented).
struct MapCardRow {
  std::string label, value;
  bool indented = false;
  friend bool operator==(const MapCardRow&, const MapCardRow&) = default;
};
struct MapCard {
  std::string title;
  std::vector<MapCardRow> rows;
};
// The card of `level` from the stored records; none for a bonus level without its record.
std::optional<MapCard> worldmap_card(const Vn2CampaignRecord& record, uint32_t level,
                                     std::span<const std::string> strings);
// The words of the narration of `level` wrapped into lines no wider than 372 pixels.
std::vector<std::string> worldmap_narration_lines(std::span<const SpriteRect> glyphs, std::string_view text);

}  // namespace ruv::app
