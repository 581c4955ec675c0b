/*
 * Brings the level's display data in step with its World and passes it to the renderer.
 * setup_scene reads the change flags, copies edited terrain back, rebuilds the lists when needed,
 * clears the flags and hands the result over. Lists kept in LoadedLevel and App serve the runs
 * without a rebuild, while lights and health bars travel in a SceneLists for one run. Within a
 * rebuild the order matters: icons are drawn first, because their caches decide which things are
 * left out of the dots, and the rival marks are appended last.
 */
#include "app/play/scene.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/config/live_settings.hpp"
#include "app/play/frame_present.hpp"
#include "platform/diag.hpp"
#include "present/bolts.hpp"
#include "present/map_markers.hpp"
#include "present/ui_atlas.hpp"
#include "sim/engine/human_drive.hpp"
#include "sim/engine/queries.hpp"
#include "sim/engine/queries_hud.hpp"
#include "sim/engine/render_view.hpp"
#include "sim/engine/seat_views.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/selection_rows.hpp"
#include "sim/engine/wizard_names.hpp"
#include "sim/vn2/spells.hpp"

namespace ruv::app {

namespace {

// Which icon cache a view's sprite class goes to, and the icon's scale; none for views without one.
struct IconCache {
  // Points into the level's MapIconSet and is valid only while that set lives; null means the view
  // gets no icon.
  std::unordered_map<uint16_t, render::MapStamp>* cache = nullptr;
  float scale = 1.0f;
};

IconCache icon_cache_of(present::MapIconSet& icons, sim::GameId game, const sim::RenderThing& view) {
  const uint8_t c = view.class64, s = view.model65;
  if (c == 2) {
    const bool listed = s == 1 || s == 2 || (s == 3 && !sim::is_vn2(game));
    if (!listed) return {};
    // Subtype 1 is drawn at 0.375, subtype 3 at 0.75 and subtype 2 at full size. The scale is
    // applied when the icon goes into the atlas, so a cached icon keeps it.
    return {&icons.scenery, s == 1 ? 0.375f : s == 3 ? 0.75f : 1.0f};
  }
  if (c == 10 && s == 34) return {&icons.effects_34};
  if (c == 10 && s == 40) return {&icons.effects_40};
  // Both classes share one cache, so the jar-spell setting acts on them together in
  // merge_level_id_sets.
  if (c == 12 || c == 15) return {&icons.jars};
  return {};
}

// The deaths the World recorded since the last run, printed once each. The list itself is hashed
// and saved, so it is read past the count already printed and never emptied here.
void report_deaths(App& app, const sim::World& world) {
  const std::vector<uint8_t>& fallen = world.fallen_rivals;
  // After a restore the list can be shorter than the count: with 3 printed and 1 left, the count
  // drops to 1 and the next death, at index 1, is printed again.
  if (app.deaths_reported > fallen.size()) app.deaths_reported = fallen.size();
  const std::array<std::string_view, 8>& names = sim::wizard_name_table(world.game);
  for (size_t i = app.deaths_reported; i < fallen.size(); ++i) {
    // A number beyond the name table prints as "?" instead of reading past its end.
    const std::string name = fallen[i] < names.size() ? std::string(names[fallen[i]]) : "?";
    platform::write_stderr(name + " has died\n");
  }
  app.deaths_reported = fallen.size();
}

void copy_terrain_back(LoadedLevel& level, const sim::World& world) {
  const sim::TerrainPlanes& t = world.g.t;
  LevelTerrainData& record = level.terrain;
  // The record's planes take the World's sizes, and the two optional ones are created, before the
  // copy fills them.
  record.height.resize(t.height.size());
  record.type.resize(t.type.size());
  if (!record.shading) record.shading.emplace();
  if (!record.angle) record.angle.emplace();
  record.shading->resize(t.shading.size());
  record.angle->resize(t.angle.size());
  sim::copy_terrain_planes_out(world, record.height, *record.angle, *record.shading, record.type);
  // The ceiling is copied only when the record has one of the same size; it is neither created nor
  // resized here.
  if (record.ceiling && record.ceiling->size() == t.ceiling.size()) *record.ceiling = t.ceiling;
}

// The rival tags: the World's rivals, then the other seats, each named as the session names it.
std::vector<sim::OpponentSummary> rival_views(const App& app, const sim::World& world) {
  std::vector<sim::OpponentSummary> views = sim::collect_rival_views(world);
  std::vector<sim::OpponentSummary> seats = sim::collect_opponent_summaries(world, g_local_seat);
  views.insert(views.end(), std::make_move_iterator(seats.begin()), std::make_move_iterator(seats.end()));
  // Runs over both groups, so a session name replaces the name of a rival or a seat with that
  // wizard number.
  for (sim::OpponentSummary& view : views)
    for (const auto& [wizard, name] : app.seat_names)
      if (wizard == view.wizard_number) view.name = name;
  return views;
}

// The level's mist sources as the presentation's sight-area markers, and back.
std::vector<present::SightAreaMarker> sight_markers_of(const std::vector<SightEffectorState>& effectors) {
  std::vector<present::SightAreaMarker> markers;
  markers.reserve(effectors.size());
  // The members are filled by position: z becomes the marker's y, strength its fade and rising its
  // alive. sight_effectors_from must stay the exact inverse.
  for (const SightEffectorState& e : effectors)
    markers.push_back({e.effector.x, e.effector.z, e.effector.radius, e.effector.strength,
                       static_cast<uint8_t>(e.effector.trap ? 1 : 0), e.rising});
  return markers;
}

void sight_effectors_from(std::vector<SightEffectorState>& effectors,
                          const std::vector<present::SightAreaMarker>& markers) {
  // Emptied first, so a marker the presentation dropped also leaves the level's list.
  effectors.clear();
  for (const present::SightAreaMarker& m : markers)
    effectors.push_back({render::SightEffector{m.x, m.y, m.radius, m.fade, m.kind != 0}, m.alive});
}

// The Beyond-Sight areas of the level's mist sources: rebuilt once the mist has faded out, else
// matched against the areas as they are now.
void track_sight_effectors(std::vector<SightEffectorState>& effectors, std::span<const sim::ItemMarker> areas,
                           bool rebuild) {
  std::vector<present::SightAreaMarker> markers = sight_markers_of(effectors);
  present::track_sight_areas(markers, areas, rebuild);
  sight_effectors_from(effectors, markers);
}

}  // namespace

// The fade works on markers, so the state is converted, faded and written back before the shown
// list is made; a source dropped in this step is no longer in the result. The result is a copy,
// and the lasting state stays in `effectors`.
std::vector<render::SightEffector> fade_sight_effectors(std::vector<SightEffectorState>& effectors, float dt) {
  std::vector<present::SightAreaMarker> markers = sight_markers_of(effectors);
  present::fade_sight_areas(markers, dt);
  sight_effectors_from(effectors, markers);
  std::vector<render::SightEffector> shown;
  shown.reserve(effectors.size());
  for (const SightEffectorState& e : effectors) shown.push_back(e.effector);
  return shown;
}

bool rebuild_map_lists(LoadedLevel& level, const sim::World& world, std::span<const sim::RenderThing> view,
                       const present::ModelRows& rows, const RenderConfig& cfg, uint64_t tick) {
  const sim::GameId game = level.game;
  const bool icons = cfg.enhancement.map_marker_icons;
  const bool jars = cfg.enhancement.expose_jar_spells;
  // Must run before the id set is built, or things whose icon is drawn in this run would still
  // count as dots. With marker icons off nothing is added to the atlas.
  const bool icons_added = icons && rebuild_hud_ui(level, rows, view);
  const std::unordered_set<uint16_t> ids = merge_level_id_sets(level, jars, icons);

  std::optional<std::span<const uint8_t>> cube;
  // The colour table is passed on for the second game only; otherwise the dots are coloured
  // without it.
  if (sim::is_vn2(game) && level.colour_table) cube = std::span<const uint8_t>(*level.colour_table);
  const present::MapDotOptions dot_options{cfg.enhancement.map_owned_buildings, level.lighting, tick};
  level.map_dots = present::build_map_dots(game, view, {level.terrain.palette, cube}, dot_options, ids);

  // Stays false when the seat has no such thing in the World.
  bool seat_reveal = false;
  if (std::optional<uint16_t> vaskel = sim::seat_vaskel_thing(world, g_local_seat))
    seat_reveal = world.g.ent[*vaskel].f59 != 0;
  // Assigned afresh, then extended with the item markers. rebuild_lists appends the rival marks
  // afterwards, so they do not pile up from one rebuild to the next.
  level.map_stamps = present::build_map_stamps(game, view, level.map_icons, {seat_reveal, jars, icons});
  const std::vector<render::MapStamp> items =
      present::item_marker_stamps(sim::list_things_for_hud(world), level.map_icons);
  level.map_stamps.insert(level.map_stamps.end(), items.begin(), items.end());
  return icons_added;
}

namespace {

// What a rebuild gives besides the level's own lists.
struct SceneLists {
  std::vector<render::PointLight> lights;
  std::vector<render::HealthBar> bars;
  bool icons_added = false;
};

SceneLists rebuild_lists(App& app, LevelState& state, const sim::World& world) {
  const RenderConfig& cfg = app.config.render;
  LoadedLevel& level = state.level;
  const sim::GameId game = level.game;
  const uint8_t seat = g_local_seat;
  // One view of the World serves the lights, sprites, map lists and jars below, so they all
  // describe the same moment.
  const std::vector<sim::RenderThing> view = sim::extract_render_view(world, seat);
  const present::ModelRows rows = present::model_rows_of(world.g.assets);
  // Null when the level has no sprite set.
  const formats::SpriteIndex* sprites = level.sprite_set ? &*level.sprite_set : nullptr;
  SceneLists lists;

  // When lights are not wanted the list stays empty and is still handed over, which replaces the
  // earlier lights.
  if (present::lights_wanted(cfg.preference.light_sources, level.lighting)) lists.lights = present::collect_light_sources(view);
  level.static_billboards = present::build_billboards(game, view, rows, sprites, billboard_switches(app.config));
  if (cfg.debug.health_bars) lists.bars = present::build_health_bars(game, view, rows, sprites);
  const bool jars = cfg.enhancement.expose_jar_spells;
  lists.icons_added = rebuild_map_lists(level, world, view, rows, cfg, state.session.tick);

  // Emptied whatever the setting, so no labels remain after the first rebuild with jar spells
  // switched off.
  app.jar_list.clear();
  if (jars)
    for (const present::JarSpellAnchor& jar : present::collect_jar_spell_anchors(view))
      app.jar_list.push_back({jar.x, jar.y, jar.spell, jar.height});

  std::vector<sim::OpponentSummary> rivals = rival_views(app, world);
  const std::optional<uint8_t> sight = sim::seat_active_spell_level(world, seat);
  present::RivalMarks marks =
      present::rival_map_labels(game, rivals, sight, level.lighting, level.terrain.palette, level.map_icons);
  // Has to follow rebuild_map_lists, which assigns both lists anew and would wipe these marks.
  level.map_dots.insert(level.map_dots.end(), marks.dots.begin(), marks.dots.end());
  level.map_stamps.insert(level.map_stamps.end(), marks.stamps.begin(), marks.stamps.end());
  // The last tags become the previous ones and the new ones move in. `rivals` is empty-handed
  // after this, so the labels above had to be made first.
  app.rival_tags_prev = std::exchange(app.rival_tags, std::move(rivals));

  // Cleared before the search; the first matching view gives the point, and without one
  // hand_scene_over sends an empty guide path.
  app.owned_site = false;
  for (const sim::RenderThing& v : view)
    if (v.class64 == 3 && v.model65 == 2 && v.local_owned != 0) {
      app.owned_site = true;
      app.owned_site_point = {v.x, v.y};
      break;
    }

  level.trigger_areas = colour_map_markers(sim::collect_map_markers(world));
  // Without the setting or an active spell level the sources are left as they are. Once sight_fade
  // has reached 0 they are rebuilt, otherwise matched with the existing ones.
  if (cfg.enhancement.map_beyond_sight_areas && sight)
    track_sight_effectors(level.sight_effectors, sim::hud_level_item_markers(world), app.sight_fade <= 0);
  level.objective_markers = sim::hud_objective_markers(world, seat);
  return lists;
}

// The renderer's share of a run: the frame's sprites and lists, fire on a setting change, new map
// icons, stamps, the pointer to the seat's site, objective marks and the overhead map.
void hand_scene_over(App& app, LevelState& state, const SceneLists* rebuilt, bool settings_changed,
                     bool terrain_changed, const ExitTarget& exit, bool own_mount) {
  RendererPort& renderer = *app.renderer;
  const RenderConfig& cfg = app.config.render;
  LoadedLevel& level = state.level;
  const uint64_t tick = state.session.tick;
  if (rebuilt) {
    // A copy, because the seat sprites and the shrinking into the exit change from run to run and
    // must not end up in the static list.
    std::vector<render::Billboard> list = level.static_billboards;
    const std::vector<sim::FlightState>& now = state.session.flight_states;
    // The same states stand for before and now with a blend of 1, so the seats are placed where
    // they are at this tick.
    append_seat_billboards(app, now, now, 1.0f, own_mount, list);
    if (app.exit_active && exit.point) shrink_into_exit(list, (*exit.point)[0], (*exit.point)[1], exit_shrink(app.exit_timer));
    renderer.set_billboards(std::move(list));
    renderer.set_health_bars(rebuilt->bars);
    renderer.set_lights(rebuilt->lights);
  }
  if (settings_changed) {
    // Built as at the end of a tick: the current views stand for the previous ones too, so that
    // nothing moves (a fireball's trail follows its heading, a burning effect glows as it stands).
    const bool fire = cfg.enhancement.fire == FireEffects::enhanced && !state.render_views.empty();
    // With enhanced fire off, or no views yet, an empty list replaces the particles shown so far.
    renderer.set_fire_particles(fire ? frame_fire(app, state, state.render_views, 1.0f)
                                     : std::vector<render::FireParticle>{});
  }
  // Uploaded only when icons were added, and ahead of the stamps that refer to them.
  if (rebuilt && rebuilt->icons_added && level.ui_atlas)
    renderer.set_ui_atlas(level.ui_atlas->width, level.ui_atlas->height, level.ui_atlas->pixels);
  renderer.set_map_stamps(level.map_stamps);
  std::optional<render::GuidePath> path;
  // The path runs from the seat's flight position to its site, and its last value cycles with the
  // tick: tick 10 gives 2. Without a site or a flight state an empty path is set, which takes the
  // old one away.
  if (app.owned_site && g_local_seat < state.session.flight_states.size()) {
    const sim::FlightState& f = state.session.flight_states[g_local_seat];
    path = render::GuidePath{f.x, f.y, app.owned_site_point.x, app.owned_site_point.y, static_cast<uint8_t>(tick % 4)};
  }
  renderer.set_guide_path(path);
  std::vector<render::MapDot> marks;
  marks.reserve(level.objective_markers.size());
  for (const sim::ObjectiveMarker& m : level.objective_markers) marks.push_back({m.x, m.y, m.nearest != 0, m.point != 0});
  renderer.set_map_dots(std::move(marks), static_cast<uint32_t>(tick));
  const render::MapOverlay records = level_map_records(level, app.config);
  // Changed terrain sends the tiles again whatever the tick. Otherwise the map is refreshed only
  // when the tick differs from the last one drawn, so several frames within a tick cost one
  // drawing.
  if (terrain_changed) {
    renderer.reupload_level_tiles(level_terrain(level), records);
  } else if (app.map_refresh_tick != tick) {
    renderer.refresh_map_image(level_terrain(level), records);
  }
  app.map_refresh_tick = tick;
}

}  // namespace

bool rebuild_hud_ui(LoadedLevel& level, const present::ModelRows& rows, std::span<const sim::RenderThing> views) {
  if (!level.sprite_set || !level.ui_atlas) return false;
  bool added = false;
  for (const sim::RenderThing& view : views) {
    const IconCache target = icon_cache_of(level.map_icons, level.game, view);
    // The caches are keyed by type86, so many things of one type share a single icon.
    if (!target.cache || target.cache->contains(view.type86)) continue;
    const std::optional<present::ModelSprite> sprite =
        present::model_sprite(level.game, view.type86, rows, &*level.sprite_set);
    if (!sprite) continue;
    std::optional<render::MapStamp> icon = present::append_map_icon(
        *level.ui_atlas, *level.sprite_set, level.sprite_sheet, sprite->sprite, level.bundle_palette, target.scale);
    // A type without a sprite or an icon is not cached, so it is tried again at the next call.
    if (!icon) continue;
    target.cache->emplace(view.type86, *icon);
    added = true;
  }
  return added;
}

std::unordered_set<uint16_t> merge_level_id_sets(const LoadedLevel& level, bool expose_jar_spells,
                                                 bool map_marker_icons) {
  std::unordered_set<uint16_t> ids;
  // An empty set leaves everything to the dots.
  if (!map_marker_icons) return ids;
  const present::MapIconSet& icons = level.map_icons;
  for (const auto* cache : {&icons.scenery, &icons.effects_40, &icons.effects_34})
    for (const auto& [key, stamp] : *cache) ids.insert(key);
  // With jar spells shown, the jar types are kept out of the set.
  if (!expose_jar_spells)
    for (const auto& [key, stamp] : icons.jars) ids.insert(key);
  return ids;
}

void setup_scene(App& app) {
  const RenderConfig& cfg = app.config.render;
  const ExitTarget exit = local_exit_target(app);
  const bool own_mount = own_mount_drawn(app, exit);

  const uint8_t fire = cfg.enhancement.fire == FireEffects::enhanced ? 1 : 0;
  const uint8_t lightning = cfg.enhancement.lightning == LightningEffects::enhanced ? 1 : 0;
  // The value 2 is neither off nor on, so while scene_fire holds it the run counts as a change and
  // rebuilds the lists.
  const bool settings_changed = app.scene_fire == 2 || fire != app.scene_fire || lightning != app.scene_lightning;
  app.scene_fire = fire;
  app.scene_lightning = lightning;

  if (!app.level_state || !app.level_state->session.world) return;
  LevelState& state = *app.level_state;
  sim::World& world = *state.session.world;
  if (sim::is_vn2(state.level.game)) app.spell_levels = sim::vn2_spellbook_view(world, g_local_seat).current_level;
  report_deaths(app, world);

  // Both flags are taken into locals here, since they are cleared before the hand-over that still
  // needs the answer.
  const bool terrain_changed = world.terrain_changed != 0;
  const bool rebuild = world.item_changed != 0 || settings_changed;
  // Done before the hand-over, which draws the tiles and the map from the level's own record, not
  // from the World.
  if (terrain_changed) copy_terrain_back(state.level, world);
  std::optional<SceneLists> lists;
  if (rebuild) lists = rebuild_lists(app, state, world);
  // The change flags are not hashed: clearing them here leaves the session's hash as it is.
  world.terrain_changed = 0;
  world.item_changed = 0;

  // Without a renderer the lists are still rebuilt and the flags still cleared; only the hand-over
  // is left out.
  if (!app.renderer) return;
  hand_scene_over(app, state, lists ? &*lists : nullptr, settings_changed, terrain_changed, exit, own_mount);
}

}  // namespace ruv::app
