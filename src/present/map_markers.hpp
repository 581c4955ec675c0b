#pragma once
// The overhead map's markers: the coloured dots of the world's things (and of a level's things
// when it has no World), the stamps of selected things, items and spell jars, the rival wizards'
// names while beyond-sight is active, and the trigger areas kept with their fade. Also the icon
// and glyph templates the stamps are copied from.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formats/level_records.hpp"
#include "present/thing_views.hpp"
#include "present/ui_atlas.hpp"
#include "render/records.hpp"
#include "sim/engine/queries_hud.hpp"
#include "sim/engine/world_scalars.hpp"
#include "sim/game_id.hpp"

namespace ruv::present {

// --- Colours -----------------------------------------------------------------------------------

// The palette entry (768 RGB bytes) with the smallest squared distance to `rgb`, the lowest index
// on ties; 0 for a palette shorter than 768 bytes.
uint8_t nearest_palette_index(std::span<const uint8_t> palette, std::array<uint8_t, 3> rgb);

// A named map colour in both forms: RGB444 for the colour cube, 8-bit RGB for the search.
struct MapColour {
  std::array<uint8_t, 3> rgb444{};
  std::array<uint8_t, 3> rgb{};
};
inline constexpr MapColour kMapWhite{{15, 15, 15}, {255, 255, 255}};
inline constexpr MapColour kMapBlack{{0, 0, 0}, {0, 0, 0}};
inline constexpr MapColour kMapRed{{15, 0, 0}, {255, 0, 0}};
inline constexpr MapColour kMapGreen{{0, 15, 0}, {0, 255, 0}};
inline constexpr MapColour kMapBlue{{0, 0, 15}, {0, 0, 255}};
inline constexpr MapColour kMapMagenta{{15, 0, 15}, {255, 0, 255}};
inline constexpr MapColour kMapTeal{{0, 8, 8}, {0, 136, 136}};
inline constexpr MapColour kMapGrey{{8, 8, 8}, {136, 136, 136}};

// The palette and, for a second-game level that has one, its 4,096-byte colour cube.
struct MapPalette {
  std::span<const uint8_t> palette;  // 768 RGB bytes
  std::optional<std::span<const uint8_t>> cube;
};

// cube[r4 * 256 + g4 * 16 + b4] when the cube holds 4,096 bytes, else the nearest palette entry.
uint8_t map_colour_index(const MapPalette& colours, const MapColour& colour);

// A seat's (first, second) map colours: its wizard's pair of `wizard_colour_indices`. `variant`:
// the second game's lighting variant. A seat above 7 takes seat 7's pair; in variant 2 seat 0 is
// (224, 88).
std::array<uint8_t, 2> seat_map_colours(sim::GameId game, uint8_t variant, uint8_t seat);

// The blink phase of tick n: on while n / 3 is odd.
bool map_blink_on(uint64_t tick);

// --- Templates ----------------------------------------------------------------------------------

// A glyph's stamp template (absent when the atlas lacks it) and its advance in pixels.
struct GlyphTemplate {
  std::optional<render::MapStamp> stamp;
  float advance = 0;
};

// The icon template of UI sprite `id`: its atlas rectangle shrunk to fit 12 pixels on its longer
// side (never enlarged, each side at least 1, map_icon_side), anchored at its bottom centre.
// Absent without a sprite table and for sprites that are missing or have a zero side.
std::optional<render::MapStamp> ui_icon_template(const std::vector<SheetRect>* sprites, uint64_t id);

// One icon template per slot of [first, end): UI sprite 97 + slot in the second game (slots up to
// 25), 6 + slot in the first game and its expansion (slots up to 23); absent for other slots.
std::vector<std::optional<render::MapStamp>> spell_icon_templates(sim::GameId game, uint32_t first, uint32_t end,
                                                                  const std::vector<SheetRect>* sprites);

// 256 glyph templates: character code c is entry c + 1 of the font's glyph table, at its own size
// (truncated), anchored top left, advancing by its width. Absent where the table lacks the entry
// or its width or height truncates to 0.
std::vector<GlyphTemplate> glyph_templates(const std::vector<SheetRectF>* glyphs);

// The level's stamp templates for the map (kept in the level state, filled at level load and
// scene set-up). A key map is usable only when it is not empty.
struct MapIconSet {
  std::array<std::optional<render::MapStamp>, 8> castles;  // class 3 subtype 2, by owner slot
  std::array<std::optional<render::MapStamp>, 8> seat_markers;  // class 3 subtype 3 (balloons), by owner slot
  std::unordered_map<uint16_t, render::MapStamp> scenery;  // class 2, by model key
  std::unordered_map<uint16_t, render::MapStamp> effects_34;  // class 10 subtype 34
  std::unordered_map<uint16_t, render::MapStamp> effects_40;  // class 10 subtype 40
  std::unordered_map<uint16_t, render::MapStamp> jars;  // classes 12 and 15
  std::vector<std::optional<render::MapStamp>> spells;  // by spell number
  std::optional<render::MapStamp> item_orb;  // HUD items of models 9 to 12
  std::optional<render::MapStamp> item_31;  // HUD items of model 31
  std::vector<GlyphTemplate> glyphs;  // by character code
};

// The UI sprites of the per-seat and item templates: castles (class 3 subtype 2) and balloons
// (class 3 subtype 3) of owner slot k are UI sprites 58 + k and 66 + k; the HUD items of models 9
// to 12 sprite 83, of model 31 sprite 84.
inline constexpr uint32_t kCastleIconSprite = 58;
inline constexpr uint32_t kSeatMarkerIconSprite = 66;
inline constexpr uint32_t kItemOrbIconSprite = 83;
inline constexpr uint32_t kItem31IconSprite = 84;

// Fills the castle, balloon and item templates of the set from the UI sprites above, sized and
// anchored as ui_icon_template makes them; absent where it gives none.
void fill_seat_and_item_templates(MapIconSet& icons, const std::vector<SheetRect>* sprites);

// --- Dots and stamps ---------------------------------------------------------------------------

struct MapDotOptions {
  bool owned_buildings = false;  // render.enhancement.map_owned_buildings
  uint8_t variant = 0;  // lighting variant (second game)
  uint64_t tick = 0;  // the level's tick counter
};

// One dot per view the game's tables mark, in view order. Views off the map, or whose model key
// is in `icon_keys` (they are drawn as stamps), get none.
std::vector<render::OverlayDot> build_map_dots(sim::GameId game, std::span<const ThingView> views,
                                               const MapPalette& colours, const MapDotOptions& options,
                                               const std::unordered_set<uint16_t>& icon_keys);

// The dots of a level shown without a World: things of kind entity by class and model, at the
// centre of their tile.
std::vector<render::OverlayDot> level_thing_map_dots(std::span<const formats::Thing> things,
                                                     std::span<const uint8_t> palette);

struct MapStampOptions {
  bool seat_reveal = false;  // byte 156 of the local seat's entity
  bool expose_jar_spells = false;  // render.enhancement.expose_jar_spells
  bool marker_icons = false;  // render.enhancement.map_marker_icons
};

// The stamps of the views, in view order except that spell jars come after every other stamp.
std::vector<render::MapStamp> build_map_stamps(sim::GameId game, std::span<const ThingView> views,
                                               const MapIconSet& icons, const MapStampOptions& options);

// One stamp per HUD item: models 9 to 12 take the orb template, model 31 the other.
std::vector<render::MapStamp> item_marker_stamps(std::span<const sim::SwitchView> items, const MapIconSet& icons);

// The rivals' names (and, in the second game, a dot each) while beyond-sight is active.
// `beyond_sight`: none when inactive, else its level 0..2. A rival is shown when `active` is set;
// `invisible` and `token_active` are its two concealment bytes.
struct RivalMarks {
  std::vector<render::OverlayDot> dots;
  std::vector<render::MapStamp> stamps;
};
RivalMarks rival_map_labels(sim::GameId game, std::span<const sim::OpponentSummary> rivals,
                            std::optional<uint8_t> beyond_sight, uint8_t variant, std::span<const uint8_t> palette,
                            const MapIconSet& icons);

// --- Trigger areas -----------------------------------------------------------------------------

struct SightAreaMarker {
  float x = 0, y = 0, radius = 0;
  float fade = 0;
  uint8_t kind = 0;
  bool alive = false;
  bool operator==(const SightAreaMarker&) const = default;
};

// `rebuild`: the list becomes the areas, fully faded in. Otherwise kept markers matching an area
// exactly (position, radius, kind) stay alive, the others die, and unmatched areas join faded out.
void track_sight_areas(std::vector<SightAreaMarker>& markers, std::span<const sim::ItemMarker> areas, bool rebuild);

// Moves each fade toward 1 (alive) or 0 by dt / 1.2 and drops dead markers that have faded out.
void fade_sight_areas(std::vector<SightAreaMarker>& markers, float dt);

}  // namespace ruv::present
