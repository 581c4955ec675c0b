/*
 * Builds the map's single RGBA atlas and decides where the view and the figure stand when the map
 * is entered or reset. Loading checks the bundle's members first, then stacks background, sprite
 * sheet, border and font from top to bottom. Placement reads the campaign record through the level
 * tables here: worldmap_sync notes whether the level changed, worldmap_set_route picks scroll and
 * pan, and the figure is set last. Anchors use the loaded sprites' sizes, so the art has to be in
 * place before placement.
 */
#include "app/screens/world_map.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "app/play/app.hpp"
#include "app/play/session_start.hpp"
#include "app/screens/transitions.hpp"
#include "formats/bundle_records.hpp"
#include "platform/diag.hpp"
#include "platform/files.hpp"

namespace ruv::app {

// Indexed by campaign level. The scrolls stay within 640 x 480, so a pan target taken from here
// needs no clamping. Neighbours may share a scroll, as levels 5 to 9 do with (304, 402), and a pan
// between them covers no distance.
const std::array<LandmarkRow, kMapLevels> kMapLandmarks = {{
    {116, 478, 420, 820}, {368, 478, 666, 805}, {576, 478, 881, 734}, {260, 402, 549, 626}, {260, 402, 450, 652},
    {304, 402, 610, 666}, {304, 402, 763, 652}, {304, 402, 732, 558}, {304, 402, 644, 554}, {304, 402, 536, 540},
    {512, 306, 822, 450}, {638, 190, 1009, 412}, {638, 92, 1058, 268}, {478, 92, 901, 304},  {478, 92, 817, 202},
    {478, 92, 684, 262},  {122, 96, 530, 316},  {122, 96, 427, 206},  {122, 96, 322, 254},   {306, 196, 627, 416},
    {1, 68, 180, 278},    {296, 68, 609, 218},  {480, 0, 838, 96},    {308, 0, 679, 126},    {308, 0, 605, 120},
}};

// The row order is shared with the campaign record: row k goes with portals[k], bonus_results[k]
// and level_stats[25 + k]. Moving a row here would pair a bonus level with another one's state and
// results.
const std::array<BonusPortal, 5> kMapPortals = {{
    {4, 30, 287, 656},
    {7, 31, 879, 614},
    {11, 32, 854, 400},
    {17, 33, 395, 114},
    {19, 34, 365, 504},
}};

const std::array<MapCornerButton, 4> kMapCornerButtons = {{
    {246, 581, 427, CornerButton::main_menu},
    {248, 0, 427, CornerButton::restart},
    {250, 0, 0, CornerButton::save},
    {252, 581, 0, CornerButton::load},
}};

// `end` is one past the last frame, so 115 to 138 plays 23 frames. Four spots appear twice: a
// still frame 85 and a periodic run of 86 to 91, placed later in the table so that it is drawn
// over the still one. `phase` matters only to the looping rows.
const std::array<MapAnimation, 15> kMapAnimations = {{
    {447, 628, 4, 115, 138, 115, true, 38, true},
    {876, 534, 8, 115, 138, 117, true, 38, true},
    {545, 54, 0, 85, 86, 85, false, 0, false},
    {655, 58, 0, 85, 86, 85, false, 0, false},
    {564, 88, 0, 85, 86, 85, false, 0, false},
    {614, 123, 0, 85, 86, 85, false, 0, false},
    {545, 54, 8, 86, 92, 86, true, 23, true},
    {655, 58, 4, 86, 92, 88, false, 0, true},
    {564, 88, 22, 86, 92, 89, false, 0, true},
    {614, 123, 21, 86, 92, 90, false, 0, true},
    {831, 245, 0, 46, 58, 49, false, 0, false},
    {831, 245, 0, 46, 58, 49, true, 5, true},
    {863, 329, 0, 46, 58, 46, false, 0, false},
    {630, 607, 0, 46, 58, 52, false, 0, false},
    {244, 632, 0, 46, 58, 56, false, 0, false},
}};

namespace {

const std::filesystem::path kWorldMapArt = std::filesystem::path("baked") / "assets" / "vn2-ui";
constexpr size_t kMapBackgroundBytes = size_t{kMapBackgroundWidth} * kMapBackgroundHeight;
constexpr size_t kMapPaletteBytes = 768;
constexpr uint32_t kMapBorderWidth = 640;
// The composed atlas stays within what a texture may hold; art that would make it taller is refused
// (the sprite sheet) or left out (border, font).
constexpr uint64_t kMapAtlasMaxRows = 8192;
// The first frame of a played landmark; its size stands for every landmark's when anchors are
// computed.
constexpr uint32_t kLandmarkSprite = 37;

Result<ArtMember> read_map_member(const MenuArtSource& source, std::string_view name) {
  ArtMember member = fetch_art_member(source, std::string(name));
  if (!art_member_found(member))
    return Error{(source.folder / name).string() + ": " + member.read.error.message + " (rebake — epoch 16 adds it)"};
  return member;
}

std::optional<ArtMember> read_optional_member(const MenuArtSource& source, std::string_view name) {
  ArtMember member = fetch_art_member(source, std::string(name));
  if (!art_member_found(member)) return std::nullopt;
  return member;
}

// Converts rows of `width` palette indices into the atlas from row `first`.
void put_map_rows(std::vector<uint8_t>& atlas, uint64_t first, std::span<const uint8_t> indices, uint32_t width,
                  std::span<const uint8_t> palette, bool white) {
  const size_t stride = size_t{kMapBackgroundWidth} * 4;
  present::palette_rgba_keyed_rows(std::span(atlas).subspan(static_cast<size_t>(first) * stride), stride, indices, width,
                                   palette, white);
}

// The optional map font: its index and mask, or none when either is missing, malformed, wider than the
// atlas or shorter than its index says.
struct MapFont {
  formats::SpriteIndex index;
  ArtMember mask;  // its first width x height bytes
};
std::optional<MapFont> read_map_font(const MenuArtSource& source) {
  std::optional<ArtMember> json = read_optional_member(source, "font.json");
  std::optional<ArtMember> mask = read_optional_member(source, "font.bin");
  if (!json || !mask) return std::nullopt;
  Result<formats::SpriteIndex> index = formats::parse_sprite_index(art_member_text(*json));
  if (!index || index->atlas_width > kMapBackgroundWidth) return std::nullopt;
  // Widened to 64 bits because the product of two 32-bit sizes from the index could wrap and pass
  // the length check. A longer mask is accepted and its tail ignored.
  const uint64_t bytes = uint64_t{index->atlas_width} * index->atlas_height;
  if (art_member_span(*mask).size() < bytes) return std::nullopt;
  return MapFont{std::move(*index), std::move(*mask)};
}

// No value means an ordinary campaign level. Bonus levels are numbered 30 to 34, clear of 0 to 24,
// so the number alone tells the two kinds apart.
std::optional<uint32_t> portal_row_of(uint32_t bonus_level) {
  for (uint32_t k = 0; k < kMapPortals.size(); ++k)
    if (kMapPortals[k].bonus_level == bonus_level) return k;
  return std::nullopt;
}

// Levels past 24 get the last row. A bonus level would too, 31 giving (308, 0), so callers must
// first turn it into its parent level.
MapPoint scroll_of(uint32_t level) {
  const LandmarkRow& row = kMapLandmarks[std::min(level, kMapLevels - 1)];
  return {static_cast<float>(row.scroll_x), static_cast<float>(row.scroll_y)};
}

// Null without a campaign or when its record is of another kind. The pointer leads into
// app.campaign and is good only as long as that campaign is neither replaced nor cleared.
const Vn2CampaignRecord* running_vn2_record(const App& app) {
  return app.campaign ? std::get_if<Vn2CampaignRecord>(&app.campaign->record) : nullptr;
}

}  // namespace

// --- Art --------------------------------------------------------------------------------------------------

Result<WorldMapScreen> load_world_map_art(const std::filesystem::path& folder) {
  return load_world_map_art(menu_art_folder(folder));
}

namespace {

// The atlas is not allocated until each part's size is known and the total fits 8192 rows. A bad
// required member ends the load, a bad optional one is left out. The spans look into the ArtMember
// objects, which therefore have to live until their pixels are converted.
Result<WorldMapScreen> load_map_art(const MenuArtSource& source, AtlasSpares* spares) {
  Result<ArtMember> background_member = read_map_member(source, "worldmap-bg.bin");
  if (!background_member) return background_member.error();
  const std::span<const uint8_t> background = art_member_span(*background_member);
  if (background.size() != kMapBackgroundBytes)
    return Error{"worldmap-bg.bin: " + std::to_string(background.size()) + " bytes (want " +
                 std::to_string(kMapBackgroundBytes) + ")"};
  Result<ArtMember> palette_member = read_map_member(source, "worldmap-pal.bin");
  if (!palette_member) return palette_member.error();
  const std::span<const uint8_t> palette = art_member_span(*palette_member);
  if (palette.size() != kMapPaletteBytes)
    return Error{"worldmap-pal.bin: " + std::to_string(palette.size()) + " bytes (want 768)"};
  Result<ArtMember> sheet_member = read_map_member(source, "worldmap-sprites.bin");
  if (!sheet_member) return sheet_member.error();
  const std::span<const uint8_t> sheet = art_member_span(*sheet_member);
  Result<ArtMember> sheet_json = read_map_member(source, "worldmap-sprites.json");
  if (!sheet_json) return sheet_json.error();
  Result<formats::SpriteIndex> index = formats::parse_sprite_index(art_member_text(*sheet_json));
  if (!index) return Error{"worldmap-sprites.json: " + index.error().message};
  if (uint64_t{index->atlas_width} * index->atlas_height != sheet.size())
    return Error{"worldmap-sprites.bin does not match its index"};
  if (index->atlas_width > kMapBackgroundWidth)
    return Error{"worldmap-sprites.json: atlas width " + std::to_string(index->atlas_width) + " (at most 1280)"};
  // A sheet of width 0 holds no pixels and takes no rows, whatever height its index gives. Beside
  // the background's 960 rows, 7232 remain for the sheet.
  uint64_t rows = uint64_t{kMapBackgroundHeight} + (index->atlas_width == 0 ? 0 : index->atlas_height);
  if (rows > kMapAtlasMaxRows)
    return Error{"worldmap-sprites.json: atlas height " + std::to_string(index->atlas_height) + " (at most " +
                 std::to_string(kMapAtlasMaxRows - kMapBackgroundHeight) + ")"};

  // The border's whole rows of 640.
  std::optional<ArtMember> border_member = read_optional_member(source, "worldmap-border.bin");
  std::optional<std::span<const uint8_t>> border;
  if (border_member) {
    const std::span<const uint8_t> bytes = art_member_span(*border_member);
    // Bytes after the last whole row are dropped: 1500 bytes give 2 rows and use 1280. A border
    // that would overflow the atlas is left out without failing the load.
    if (rows + bytes.size() / kMapBorderWidth <= kMapAtlasMaxRows)
      border = bytes.first(bytes.size() / kMapBorderWidth * kMapBorderWidth);
  }
  const uint64_t border_rows = border ? border->size() / kMapBorderWidth : 0;
  std::optional<MapFont> font = read_map_font(source);
  if (font && rows + border_rows + font->index.atlas_height > kMapAtlasMaxRows) font.reset();
  std::vector<std::string> strings;
  if (std::optional<ArtMember> json = read_optional_member(source, "strings.json")) {
    if (Result<std::vector<std::string>> list = formats::parse_etext(art_member_text(*json))) strings = std::move(*list);
  }
  if (!border || !font || strings.empty())
    platform::note("vn2-ui bundle predates epoch 18 — map overlay/menus degraded (rebake)");

  WorldMapScreen screen;
  const uint64_t sheet_row = kMapBackgroundHeight;
  // Each start row is taken before that part's height is added. With a sheet of 600 rows and a
  // border of 2, the border starts at row 1560 and the font at 1562.
  const uint64_t border_row = rows;
  rows += border_rows;
  const uint64_t font_row = rows;
  if (font && font->index.atlas_width != 0) rows += font->index.atlas_height;
  screen.atlas_height = static_cast<uint32_t>(rows);
  screen.atlas = take_atlas_memory(spares, static_cast<size_t>(rows) * kMapBackgroundWidth * 4);
  present::palette_rgba_opaque_rows(screen.atlas, size_t{kMapBackgroundWidth} * 4, background, kMapBackgroundWidth,
                                    palette);
  put_map_rows(screen.atlas, sheet_row, sheet, index->atlas_width, palette, false);
  screen.sprites = present::worldmap_sprite_rects(index->sprites);
  if (border) {
    put_map_rows(screen.atlas, border_row, *border, kMapBorderWidth, palette, false);
    screen.border = SpriteRect{1, 0, static_cast<float>(border_row), kMapBorderWidth, static_cast<float>(border_rows)};
  }
  if (font) {
    const size_t pixels = size_t{font->index.atlas_width} * font->index.atlas_height;
    put_map_rows(screen.atlas, font_row, art_member_span(font->mask).first(pixels), font->index.atlas_width, palette,
                 true);
    screen.glyphs = present::worldmap_sprite_frames(font->index.sprites, static_cast<uint32_t>(font_row));
  }
  screen.strings = std::move(strings);
  return screen;
}

}  // namespace

Result<WorldMapScreen> load_world_map_art(const MenuArtSource& source) { return load_map_art(source, nullptr); }

Result<WorldMapScreen> load_world_map_art(const MenuArtSource& source, AtlasSpares& spares) {
  return load_map_art(source, &spares);
}

// --- Route ------------------------------------------------------------------------------------------------

void clamp_map_scroll(MapPoint& scroll) {
  scroll.x = std::clamp(scroll.x, 0.0f, kMapViewWidth);
  scroll.y = std::clamp(scroll.y, 0.0f, kMapViewHeight);
}

// A negative stored level counts as 0; cast directly, -1 would become 4294967295 and look like a
// finished campaign. There is no upper limit, since 25 and above is how completion is recognised.
uint32_t map_current_level(const Vn2CampaignRecord& record) {
  return record.campaign_level < 0 ? 0u : static_cast<uint32_t>(record.campaign_level);
}

MapPoint landmark_anchor(std::span<const SpriteRect> sprites, uint32_t level) {
  const LandmarkRow& row = kMapLandmarks[std::min(level, kMapLevels - 1)];
  MapPoint half{10, 10};
  if (sprites.size() > kLandmarkSprite && sprites[kLandmarkSprite].present)
    half = {sprites[kLandmarkSprite].width / 2, sprites[kLandmarkSprite].height / 2};
  return {row.x + half.x, row.y + half.y};
}

// Portals are looked up first, because landmark_anchor would clamp a bonus level to level 24.
// Level 30 gives (287 + 20, 656 + 20) = (307, 676).
MapPoint level_anchor(std::span<const SpriteRect> sprites, uint32_t level) {
  if (std::optional<uint32_t> row = portal_row_of(level))
    return {kMapPortals[*row].x + 20, kMapPortals[*row].y + 20};
  return landmark_anchor(sprites, level);
}

// Campaign landmarks come in level order, then portals. With c = 3 the list holds 0 to 2 as played
// and 3 as current; with c = 25 all 25 are played and none is current. Portals in a state other
// than 1 or 2 are left out.
std::vector<SelectableLandmark> worldmap_selectable_landmarks(const Vn2CampaignRecord& record) {
  const uint32_t c = map_current_level(record);
  std::vector<SelectableLandmark> list;
  for (uint32_t level = 0; level <= std::min(c, kMapLevels - 1); ++level) {
    const LandmarkRow& row = kMapLandmarks[level];
    list.push_back({level, static_cast<float>(row.x), static_cast<float>(row.y),
                    level == c ? LandmarkKind::current : LandmarkKind::played});
  }
  for (uint32_t k = 0; k < kMapPortals.size(); ++k) {
    const uint16_t state = record.portals[k].state;
    if (state != 1 && state != 2) continue;
    list.push_back({kMapPortals[k].bonus_level, kMapPortals[k].x, kMapPortals[k].y,
                    state == 2 ? LandmarkKind::open_portal : LandmarkKind::played_portal});
  }
  return list;
}

void worldmap_sync(WorldMapScreen& screen, const Vn2CampaignRecord& record) {
  const uint32_t c = map_current_level(record);
  screen.flight_started = false;
  screen.narration_requested = false;
  // Must be worked out before previous_level is overwritten. It is false only when the level
  // changed since the last sync, and then the drawn route stops one landmark short of c.
  screen.at_current = !screen.previous_level || *screen.previous_level == c;
  screen.previous_level = c;
}

// Three outcomes: a still view of the level just left, a pan from c - 1 to c, or a fixed view for
// a campaign at its start or end. Coming back from c - 1 counts as progress and pans.
void worldmap_set_route(WorldMapScreen& screen, const Vn2CampaignRecord& record, bool from_level, uint32_t index) {
  const uint32_t c = map_current_level(record);
  screen.panning = false;
  // The c != 0 test keeps c - 1 from wrapping. Index 6 with c = 7 is progress; index 2 with c = 7
  // shows level 2 without panning.
  const bool from_previous = from_level && c != 0 && index == c - 1;
  if (from_level && !from_previous) {
    if (std::optional<uint32_t> row = portal_row_of(index)) {
      screen.scroll = scroll_of(kMapPortals[*row].parent_level);
      screen.facing = landmark_anchor(screen.sprites, kMapPortals[*row].parent_level);
    } else {
      screen.scroll = scroll_of(index);
      screen.facing = landmark_anchor(screen.sprites, c == 0 ? index : c - 1);
    }
  } else if (c == 0) {
    screen.scroll = {116, 478};
    screen.facing = landmark_anchor(screen.sprites, 0);
  } else if (c < kMapLevels) {
    screen.scroll = scroll_of(c - 1);
    screen.panning = true;
    screen.pan_target = scroll_of(c);
    screen.facing = landmark_anchor(screen.sprites, c);
  } else {
    screen.scroll = scroll_of(kMapLevels - 1);
    screen.facing = landmark_anchor(screen.sprites, kMapLevels - 2);
  }
  clamp_map_scroll(screen.scroll);
}

// Forgetting previous_level makes the next sync treat the campaign as newly seen, and emptying
// openings lets the opening animations and their cue run again.
void worldmap_reset(WorldMapScreen& screen) {
  screen.openings.clear();
  screen.flying = false;
  screen.normal_progression = false;
  screen.panning = false;
  screen.previous_level.reset();
  screen.figure = {};
  screen.panel = WorldMapPanel{};
}

// The order matters: the reset clears the figure and the pan flag that the later steps set, and it
// has to forget previous_level before the sync compares with it.
void worldmap_reset_to_campaign(App& app) {
  const Vn2CampaignRecord* record = running_vn2_record(app);
  if (!app.world_map || !record) return;
  WorldMapScreen& screen = *app.world_map;
  worldmap_reset(screen);
  worldmap_sync(screen, *record);
  worldmap_set_route(screen, *record, false, 0);
  screen.figure = level_anchor(screen.sprites, app.campaign->campaign_level);
}

// --- Entering -------------------------------------------------------------------------------------------

std::optional<std::string> load_world_map_screen(App& app) {
  Result<WorldMapScreen> art = load_world_map_art(kWorldMapArt);
  if (!art) return art.error().message;
  WorldMapScreen& screen = *art;
  if (const Vn2CampaignRecord* record = running_vn2_record(app)) {
    worldmap_sync(screen, *record);
    worldmap_set_route(screen, *record, false, 0);
    const uint32_t focus = app.map_focus;
    // When the focus is the current level, the figure starts one landmark behind, where the pan
    // begins: focus 5 with c = 5 puts it on level 4. Focus 0 has nothing behind it.
    const bool ahead = focus != 0 && focus == map_current_level(*record);
    screen.figure = level_anchor(screen.sprites, ahead ? focus - 1 : focus);
  }
  app.world_map = std::move(screen);
  hold_pointer_in_map(app);
  menu_music(app);
  return std::nullopt;
}

void enter_world_map(App& app, EventLoop& loop) {
  // Both values are read before end_session and before map_focus is changed below, so `index` is
  // the focus held on entry.
  const bool had_campaign = app.campaign.has_value();
  const uint32_t index = app.map_focus;
  end_session(app);
  if (const Vn2CampaignRecord* record = running_vn2_record(app)) {
    app.map_focus = map_current_level(*record);
    for (const Vn2Portal& portal : record->portals) {
      if (portal.state != 2) continue;
      app.map_focus = portal.bonus_level;
      break;
    }
  }
  if (!app.world_map) {
    if (std::optional<std::string> failed = load_world_map_screen(app)) {
      platform::note("world-map screen unavailable: " + *failed);
      const Vn2CampaignRecord* record = running_vn2_record(app);
      if (!record) return launch_next_level(app, 0, false, loop);
      if (map_current_level(*record) < kMapLevels) return launch_next_level(app, map_current_level(*record), false, loop);
      platform::write_stdout("campaign complete!\n");
      return request_exit(loop);
    }
  }
  app.screen = Screen::world_map;
  hold_pointer_in_map(app);
  if (app.window) {
    const auto [width, height] = app.window->inner_size();
    app.cursor = {static_cast<float>(width) / 2, static_cast<float>(height) / 2};
    app.window->warp_cursor(app.cursor.x, app.cursor.y);
  } else {
    app.cursor = {640, 480};
  }
  WorldMapScreen& screen = *app.world_map;
  // This runs after a possible load and replaces the placement done there. Index 6 with c = 7 puts
  // the figure on 6 and pans the view to 7.
  if (const Vn2CampaignRecord* record = running_vn2_record(app); record && had_campaign) {
    worldmap_sync(screen, *record);
    worldmap_set_route(screen, *record, true, index);
    screen.figure = level_anchor(screen.sprites, index);
  }
  if (app.campaign) {
    // Cards move over from the campaign and are cleared there, so a later visit does not queue
    // them again. The first goes straight on show because worldmap_pop_event only replaces a card
    // already showing.
    screen.card_queue.assign(app.campaign->pending_stat_cards.begin(), app.campaign->pending_stat_cards.end());
    app.campaign->pending_stat_cards.clear();
    screen.card.reset();
    if (!screen.card_queue.empty()) {
      screen.card = screen.card_queue.front();
      screen.card_queue.pop_front();
    }
  }
  menu_music(app);
}

}  // namespace ruv::app
