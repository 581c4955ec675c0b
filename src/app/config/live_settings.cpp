/*
 * Puts a changed configuration key into effect while the program runs, and writes single keys back
 * to the configuration file. apply_setting expands preset keys, turns back session-rule keys
 * during a net session and hands the rest to apply_live_effect, which sorts them among audio,
 * cheats, map, window and renderer. The effects read the new value from app.config, so it must be
 * stored there before the call. Saving is separate: save_config reads the file again, replaces one
 * member in the parsed tree and writes the whole document. on_settings_menu_change joins the two,
 * applying each key before saving it.
 */
#include "app/config/live_settings.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/config/config_file.hpp"
#include "app/config/rules.hpp"
#include "app/config/settings.hpp"
#include "app/play/scene.hpp"
#include "app/play/session_start.hpp"
#include "app/play/spell_input.hpp"
#include "app/play/toggle_keys.hpp"
#include "app/play/window_events.hpp"
#include "app/screens/transitions.hpp"
#include "platform/diag.hpp"
#include "platform/files.hpp"
#include "render/renderer.hpp"
#include "render/settings.hpp"
#include "sim/engine/render_view.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/session.hpp"

namespace ruv::app {

namespace {

namespace fs = std::filesystem;

// The match has to end at a dot, so "gameplay.cheat.ghost" lies under "gameplay.cheat" while
// "gameplay.cheats" and the prefix itself do not. The size test comes first because it keeps
// key[prefix.size()] in range.
bool key_under(std::string_view key, std::string_view prefix) {
  return key.size() > prefix.size() && key.substr(0, prefix.size()) == prefix && key[prefix.size()] == '.';
}

// Null means an ordinary key. apply_setting and save_config_from_menu both branch on this result,
// so a preset is applied and saved over the same list of paths.
const PresetGroup* preset_of(std::string_view key) {
  if (key == render_preset_group.key) return &render_preset_group;
  if (key == controls_preset_group.key) return &controls_preset_group;
  return nullptr;
}

// A running recording and a running replay count alike: either one keeps a settings change from
// rewriting the World options block.
bool take_live(const App& app) { return app.recorder.has_value() || app.replay.has_value(); }

// Null without a level, and also for a level whose session has no World. The World belongs to the
// session, so the pointer must not be kept beyond the level state.
sim::World* session_world(App& app) {
  return app.level_state && app.level_state->session.world ? &*app.level_state->session.world : nullptr;
}

// The World options block and the recycle-revalidation switch it implies.
void write_world_options(App& app, sim::World& world) {
  // The block is worked out afresh from app.config and app.seat_models on each call, so both must
  // be up to date beforehand.
  apply_seat_options(world, false, {}, false, false, false, session_world_options(app.config, app.seat_models));
}

void play_menu_or_level_music(App& app) {
  std::string track;
  if (app.level_state) {
    track = app.level_state->level.music;
  } else {
    track = menu_track(app);
  }
  // An empty track name starts nothing and also stops nothing: music that is already playing goes
  // on.
  if (!app.audio || track.empty()) return;
  if (Status played = app.audio->play_music(track, true); !played.ok())
    platform::write_stderr("note: music " + track + ": " + played.error().message + "\n");
}

// The overhead map again from the level's stamps and marks.
void refresh_level_map(App& app) {
  if (!app.renderer || !app.level_state) return;
  const LoadedLevel& level = app.level_state->level;
  app.renderer->set_map_stamps(level.map_stamps);
  app.renderer->refresh_map_image(level_terrain(level), level_map_records(level, app.config));
}

// The level's map dots and stamps again from its World after a map setting changed (a level
// without a World keeps its lists), then the overhead map redrawn from them.
void rebuild_map_presentation(App& app) {
  if (!app.level_state) return;
  LevelState& state = *app.level_state;
  if (const sim::World* world = state.session.world ? &*state.session.world : nullptr) {
    const std::vector<sim::RenderThing> view = sim::extract_render_view(*world, g_local_seat);
    // The return value tells whether icons were added to the atlas. Only then are the atlas pixels
    // handed to the renderer again, and that happens before the map is redrawn.
    const bool icons_added = rebuild_map_lists(state.level, *world, view, present::model_rows_of(world->g.assets),
                                               app.config.render, state.session.tick);
    const LoadedLevel& level = state.level;
    if (icons_added && app.renderer && level.ui_atlas)
      app.renderer->set_ui_atlas(level.ui_atlas->width, level.ui_atlas->height, level.ui_atlas->pixels);
  }
  refresh_level_map(app);
}

// Copies one setting into the running renderer. Both app.renderer and the render::Renderer inside
// it may be absent, hence the null tests in the branches. A key that matches no branch does
// nothing.
void apply_renderer_setting(App& app, std::string_view key) {
  render::Renderer* r = app.renderer ? app.renderer->renderer() : nullptr;
  const RenderPreference& pref = app.config.render.preference;
  const RenderEnhancement& enh = app.config.render.enhancement;
  if (key == "render.preference.vsync") {
    if (r) render::set_vsync(*r, pref.vsync);
  } else if (key == "render.preference.reflections") {
    if (r) r->reflections = pref.reflections;
  } else if (key == "render.preference.horizon_cull") {
    if (r) r->horizon_cull = pref.horizon_cull;
  } else if (key == "render.enhancement.segment_order") {
    if (r) r->segment_order = enh.segment_order;
  } else if (key == "render.enhancement.smooth_shading") {
    if (r) r->smooth_shading = enh.smooth_shading;
  } else if (key == "render.enhancement.smooth_textures") {
    if (r) r->smooth_textures = enh.smooth_textures;
  } else if (key == "render.enhancement.map_extent_fog") {
    if (r) r->map_extent_fog = enh.map_extent_fog;
  } else if (key == "render.preference.fog_distance") {
    // Distances above 90 are cut to 90 here: 120 becomes 90, while 60 passes through. The
    // configuration keeps the larger number.
    if (r) r->fog_distance = static_cast<float>(std::min<uint32_t>(pref.fog_distance, 90));
  } else if (key == "render.enhancement.hud_transparency") {
    if (r) r->hud_alpha = enh.hud_transparency == HudTransparency::on ? 1.0f : 0.81f;
  } else if (key == "render.preference.anti_aliasing") {
    if (!r) return;
    const AntiAliasing aa = pref.anti_aliasing;
    // The scale takes effect at once. Modes other than the two supersampling ones get 1.0, which
    // also undoes an earlier 1.5 or 2.0.
    render::set_render_scale(*r, aa == AntiAliasing::ssaa15 ? 1.5f : aa == AntiAliasing::ssaa2 ? 2.0f : 1.0f);
    // The sample count is only compared, not changed. A renderer started with 4 samples prints the
    // note when MSAA is switched off, because 1 is then wanted.
    const uint32_t wanted = aa == AntiAliasing::msaa ? 4 : 1;
    if (wanted != r->sample_count) platform::write_stdout("anti-aliasing: MSAA applies on the next launch\n");
  } else if (key == "render.enhancement.map_marker_scale") {
    if (!app.renderer) return;
    // The new scale is set before the refresh, so the map is redrawn with it in place.
    if (r) render::set_map_marker_scale(*r, enh.map_marker_scale);
    refresh_level_map(app);
  } else if (key == "render.enhancement.autocontrasting_markers") {
    if (!app.renderer) return;
    if (r) r->autocontrasting_markers = enh.autocontrasting_markers;
    refresh_level_map(app);
  }
}

// Each branch leaves before note_live_option when its World or level is missing, so only changes
// that reached the session are noted for a recording.
void apply_cheat_or_model(App& app, std::string_view key) {
  const GameplayCheat& cheat = app.config.gameplay.cheat;
  const ControlModels& models = app.config.controls.models;
  sim::World* world = session_world(app);
  const uint8_t seat = g_local_seat;
  if (key == "gameplay.cheat.ghost") {
    if (!world) return;
    sim::set_ghost_option(*world, seat, cheat.ghost ? 1 : 0);
    note_live_option(app, "ghost", formats::JsonValue(static_cast<bool>(cheat.ghost)));
  } else if (key == "gameplay.cheat.inert") {
    if (!world) return;
    // This switch and invincible are fields of the World as a whole, while ghost and dev_spells
    // are set for the local seat.
    world->trigger_off = cheat.inert ? 1 : 0;
    note_live_option(app, "inert", formats::JsonValue(static_cast<bool>(cheat.inert)));
  } else if (key == "gameplay.cheat.invincible") {
    if (!world) return;
    world->invincible = cheat.invincible ? 1 : 0;
    note_live_option(app, "invincible", formats::JsonValue(static_cast<bool>(cheat.invincible)));
  } else if (key == "gameplay.cheat.dev_spells") {
    if (!world) return;
    sim::set_spell_grant_mode(*world, seat, cheat.dev_spells ? 1 : 0);
    note_live_option(app, "dev_spells", formats::JsonValue(static_cast<bool>(cheat.dev_spells)));
  } else if (key == "gameplay.cheat.weightless") {
    if (!app.level_state) return;
    // This flag lives in the session, so a level without a World takes it too.
    app.level_state->session.weightless = cheat.weightless;
    note_live_option(app, "weightless", formats::JsonValue(static_cast<bool>(cheat.weightless)));
  } else if (key == "controls.models.thrust") {
    if (!app.level_state) return;
    // The cast carries the bare number across, so the enumerators of the configuration enum and of
    // sim::ThrustModel must keep matching values. The altitude model below depends on the same
    // match.
    sim::set_seat_thrust_model(app.level_state->session, seat, static_cast<sim::ThrustModel>(models.thrust));
    note_live_option(app, "thrust_model", formats::JsonValue(enum_name(models.thrust)));
  } else if (key == "controls.models.altitude") {
    if (!app.level_state) return;
    sim::set_seat_altitude_model(app.level_state->session, seat, static_cast<sim::AltitudeModel>(models.altitude));
    // The options block also depends on the altitude models, so it is written again after the seat
    // has its new one. During a recording or replay the block stays as it is, though the seat's
    // model is still set.
    if (!take_live(app) && world) write_world_options(app, *world);
    note_live_option(app, "altitude_model", formats::JsonValue(enum_name(models.altitude)));
  }
}

// Picks the effect by key. Whatever no branch claims goes to apply_renderer_setting, which ignores
// keys it does not know, so a setting without a live effect passes through unnoticed.
void apply_live_effect(App& app, std::string_view key) {
  const AudioConfig& audio = app.config.audio;
  if (key == "audio.sound" || key == "audio.speech" || key == "audio.sfx_volume" || key == "audio.music_volume") {
    // Switching sound on may have to open the audio system first. Switching it off closes nothing;
    // apply_audio_volumes merely sends zero volumes.
    if (audio.sound) open_audio_if_closed(app);
    apply_audio_volumes(app);
  } else if (key == "audio.music") {
    // Switching on starts the track of the level or menu, and switching off stops it. The volumes
    // follow in both cases, because the music volume is sent as 0 while music is off.
    if (audio.music) {
      open_audio_if_closed(app);
      play_menu_or_level_music(app);
    } else if (app.audio) {
      app.audio->stop_music();
    }
    apply_audio_volumes(app);
  } else if (key_under(key, "gameplay.cheat") || key == "controls.models.thrust" || key == "controls.models.altitude") {
    apply_cheat_or_model(app, key);
  } else if (key == "render.preference.sky") {
    if (!app.renderer) return;
    // Switching off clears the sky at once. Switching on needs a level that has a sky; without one
    // there is nothing to set.
    if (!app.config.render.preference.sky) {
      app.renderer->clear_sky();
    } else if (app.level_state && app.level_state->level.sky) {
      const LoadedLevel& level = app.level_state->level;
      std::vector<uint8_t> palette;
      // The palette entries are laid end to end in one byte array, with room reserved for four
      // bytes each: 256 entries reserve 1024.
      palette.reserve(level.bundle_palette.size() * 4);
      for (const auto& entry : level.bundle_palette) palette.insert(palette.end(), entry.begin(), entry.end());
      app.renderer->set_sky(*level.sky, palette);
    }
  } else if (key == "render.debug.health_bars") {
    // Only switching off needs work here: the empty list replaces the bars the renderer was last
    // given.
    if (app.renderer && !app.config.render.debug.health_bars) app.renderer->set_health_bars({});
  } else if (key == "render.enhancement.map_marker_icons" || key == "render.enhancement.expose_jar_spells" ||
             key == "render.enhancement.map_owned_buildings" || key == "render.debug.map_trigger_areas") {
    rebuild_map_presentation(app);
  } else if (key == "gameplay.enhancement.spell_selector") {
    setup_spell_selector(app);
  } else if (key == "render.preference.fullscreen") {
    // On the launcher screen the window is left alone, and the new value simply stays in
    // app.config.
    if (app.screen == Screen::launcher) return;
    set_fullscreen(app.config.render.preference.fullscreen, app.window.get());
    apply_window_size(app);
    update_pointer_grab(app);
  } else if (key == "render.preference.window_size") {
    if (app.screen != Screen::launcher) apply_window_size(app);
  } else if (key_under(key, "gameplay.patches")) {
    // The World keeps its present options block while a recording or replay runs, even though
    // app.config already holds the new value.
    if (take_live(app)) {
      platform::write_stdout("patches: pinned to retail arms while a recording/replay is live\n");
    } else if (sim::World* world = session_world(app)) {
      write_world_options(app, *world);
    }
  } else {
    apply_renderer_setting(app, key);
  }
}

// The file a save writes: a link's target, so the link stays.
fs::path save_target(const fs::path& path) {
  // symlink_status looks at the link itself rather than at what it points to. A path that does not
  // exist is no link and comes back unchanged. For a link whose target is missing, canonical fails
  // and the link's own path is used.
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
  const fs::path target = fs::canonical(path, ec);
  return ec ? path : target;
}

}  // namespace

void apply_setting(App& app, std::string_view key) {
  if (const PresetGroup* group = preset_of(key)) {
    // Each path goes through the whole function, so during a net session some keys of a preset can
    // take effect while others are turned back. A group must not list a preset key that leads back
    // to itself, or the recursion would not end.
    for (std::string_view path : group->paths) apply_setting(app, path);
    return;
  }
  if (app.net_session && is_session_rule_key(key)) {
    // The host's rules are laid over the current configuration, and the result replaces app.config
    // as a whole. The notice appears whether or not that succeeds, and the live effect is skipped.
    Result<Config> host = apply_session_rules(app.config, app.net_session->rules);
    if (host) {
      app.config = std::move(*host);
    } else {
      platform::write_stderr(host.error().message + "\n");
    }
    notify_string(app, "netplay: this option is fixed for the session");
    return;
  }
  apply_live_effect(app, key);
}

void save_config(App& app, std::string_view key) {
  if (app.net_session && is_session_rule_key(key)) return;
  // The value comes out of the JSON form of the whole configuration, so a key can be saved without
  // code of its own.
  Result<formats::JsonValue> tree = config_to_json(app.config);
  if (!tree) {
    platform::write_stderr("note: config save: " + tree.error().message + "\n");
    return;
  }
  const formats::JsonValue* found = config_tree_find(*tree, key);
  formats::JsonValue value = found ? *found : formats::JsonValue{};

  const fs::path path = save_target(app.config_path);
  // Messages name the path as configured, while reading and writing use the link's target.
  const std::string shown = app.config_path.string();
  // A file that is not found leaves this object empty, and the save then creates a file holding
  // just the one key.
  formats::JsonValue doc = formats::JsonValue::object();
  unsigned mode = 0644;
  // A file that cannot be read, or does not parse as an object, is left as it is (with a note)
  // rather than replaced by the one key: the user's other settings in it would be lost.
  const platform::FileRead read = platform::read_file(path);
  if (read.ok) {
    Result<formats::JsonValue> parsed = formats::parse_json_value(read.bytes);
    if (!parsed || !parsed->is_object()) {
      const std::string cause = parsed ? "not a JSON object" : parsed.error().message;
      platform::write_stderr("note: config save " + shown + ": " + cause + " — file left unchanged\n");
      return;
    }
    doc = std::move(*parsed);
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // The permission bits of the existing file are carried over to its replacement, so a 0600 file
    // stays 0600. The 0644 above holds for a new file or when the status cannot be read.
    if (!ec) mode = static_cast<unsigned>(status.permissions() & fs::perms::mask) & 07777u;
  } else if (!read.error.not_found) {
    platform::write_stderr("note: config save " + shown + ": " + read.error.message + " — file left unchanged\n");
    return;
  }

  // Walks down the dotted key one segment at a time. For "render.preference.vsync" node moves from
  // the root to render, then to preference, where vsync is set.
  formats::JsonValue* node = &doc;
  std::string_view rest = key;
  while (true) {
    const size_t dot = rest.find('.');
    const std::string segment(rest.substr(0, dot));
    if (dot == std::string_view::npos) {
      (*node)[segment] = std::move(value);
      break;
    }
    formats::JsonValue* member = formats::json_member(*node, segment);
    if (member && member->is_array()) {
      // A record may be given by its fields in order; the one key would replace all of them.
      const std::string_view record = key.substr(0, key.size() - rest.size() + dot);
      platform::write_stderr("note: config save " + shown + ": " + std::string(record) +
                             " is an array — file left unchanged\n");
      return;
    }
    // A missing member is created as an object. A plain value standing where an object is needed,
    // such as a number, is replaced by one.
    if (!member || !member->is_object()) member = &((*node)[segment] = formats::JsonValue::object());
    node = member;
    rest.remove_prefix(dot + 1);
  }
  // Nothing is written before this point, so the earlier returns leave the file untouched even
  // when the walk has already added members to doc.
  if (Status written = platform::write_file_replace(path, config_json_text(doc), mode); !written.ok())
    platform::write_stderr("note: config save " + shown + ": " + written.error().message + "\n");
}

void save_config_from_menu(App& app, std::string_view key) {
  if (const PresetGroup* group = preset_of(key)) {
    // Each path costs a full read and rewrite of the file, so a group of five writes it five
    // times. The preset's own key is not saved.
    for (std::string_view path : group->paths) save_config(app, path);
    return;
  }
  if (key == "sim.options.game_speed") return;
  save_config(app, key);
}

void on_settings_menu_change(App& app) {
  if (!app.launcher_screen) return;
  // The list is emptied before the loop, so a key added while a setting is being applied waits for
  // the next call and cannot disturb the iteration.
  const std::vector<std::string> keys = std::exchange(app.launcher_screen->changed_keys, {});
  for (const std::string& key : keys) {
    apply_setting(app, key);
    // Keys without a row in the settings table are applied but not saved.
    const bool is_row = std::any_of(app.settings_table.begin(), app.settings_table.end(),
                                    [&](const SettingEntry& row) { return row.key == key; });
    if (is_row) save_config_from_menu(app, key);
  }
}

void push_options_to_world(App& app) {
  if (app.seat_models.empty() || !app.level_state) return;
  sim::SimSession& session = app.level_state->session;
  // The smaller of the two counts ends the loop: with four seats and two models, seats 0 and 1 are
  // set and the others keep theirs.
  for (uint8_t seat = 0; seat < sim::session_seat_count(session) && seat < app.seat_models.size(); ++seat) {
    set_seat_models(session, seat, app.seat_models[seat].first, app.seat_models[seat].second);
  }
  if (session.world) write_world_options(app, *session.world);
}

void apply_audio_volumes(App& app) {
  if (!app.audio) return;
  const AudioConfig& audio = app.config.audio;
  // A switched-off channel is sent 0 while its configured volume stays stored, so switching it on
  // again brings the old level back.
  const float music = audio.music ? audio.music_volume : 0.0f;
  const float sfx = audio.sound ? audio.sfx_volume : 0.0f;
  // Speech has no volume of its own: with sound and speech on and sfx_volume at 0.5 it gets 0.5,
  // and with either switch off it gets 0.
  const float speech = audio.sound && audio.speech ? sfx : 0.0f;
  app.audio->set_volumes(sfx, music, speech);
}

void note_live_option(App& app, const std::string& name, formats::JsonValue value) {
  if (!app.recorder && !app.pending_record_path) return;
  // A later change of the same name overwrites the earlier one, so switching ghost on and off
  // again before the next row leaves only the last value.
  app.pending_live_options.insert_or_assign(name, std::move(value));
}

render::MapOverlay level_map_records(const LoadedLevel& level, const Config& config) {
  render::MapOverlay overlay;
  overlay.dots = level.map_dots;
  if (config.render.debug.map_trigger_areas) overlay.areas = level.trigger_areas;
  return overlay;
}

}  // namespace ruv::app
