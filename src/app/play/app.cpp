/*
 * Builds the App from the start-up's choices and holds the helpers that act on it afterwards:
 * notices, pointer holding, the quit prompt and the spell selector. app_new first moves the
 * services and configuration in, then opens audio, sets the selector layout and picks the first
 * screen. Only then does it start the level's session, lay a replay over it and begin a recording,
 * in that order, because each step looks at what the one before left in the App. A replay or
 * recording that fails is reported and start-up goes on without it.
 */
#include "app/play/app.hpp"

#include <cmath>
#include <string>

#include "app/config/app_switches.hpp"
#include "app/config/cli_number.hpp"
#include "app/config/level_paths.hpp"
#include "app/play/frame_present.hpp"
#include "app/play/session_start.hpp"
#include "app/replay/recording.hpp"
#include "app/replay/replay.hpp"
#include "app/screens/transitions.hpp"
#include "platform/diag.hpp"
#include "platform/env.hpp"
#include "sim/engine/messages.hpp"
#include "sim/snapshot.hpp"

namespace ruv::app {

uint8_t g_local_seat = 0;

// An installed level decides over the campaign, and with neither the answer is the first game.
sim::GameId current_game(const App& app) {
  if (app.level_state) return app.level_state->level.game;
  if (app.campaign) return app.campaign->game;
  return sim::GameId::vn1;
}

// The text goes to standard output in every case, and into the world as a message only while a
// level with a world is installed.
void notify_string(App& app, const std::string& text) {
  platform::write_stdout(text + "\n");
  if (app.level_state && app.level_state->session.world)
    sim::post_world_message(*app.level_state->session.world, text, 60, 0xFFFFFF, 1, false, 0);
}

namespace {

// Compares with the state from before the call, so asking for a state that already holds prints
// nothing.
void trace_pointer_change(const App& app, bool was_grabbed) {
  if (app.pointer_grabbed != was_grabbed && window_trace())
    platform::write_stdout(app.pointer_grabbed ? "pointer: held\n" : "pointer: free\n");
}

}  // namespace

void grab_pointer(App& app, bool grab) {
  const bool was_grabbed = app.pointer_grabbed;
  if (app.window) {
    // The window settles the flags itself. Without one, a request to hold is ignored and only a
    // release has an effect, which also drops a grab still waiting for focus.
    app.window->grab_pointer(app, grab);
  } else if (!grab) {
    app.pointer_grabbed = false;
    app.grab_waits_for_focus = false;
  }
  trace_pointer_change(app, was_grabbed);
}

void release_pointer(App& app) {
  const bool was_grabbed = app.pointer_grabbed;
  if (app.window) {
    app.window->release_pointer(app);
  } else {
    // Unlike grab_pointer(app, false), this leaves grab_waits_for_focus as it was.
    app.pointer_grabbed = false;
  }
  trace_pointer_change(app, was_grabbed);
}

void hold_pointer_in_map(App& app) {
  const bool was_grabbed = app.pointer_grabbed;
  if (app.window) {
    app.window->hold_pointer_in_map(app);
  } else {
    app.pointer_grabbed = false;
  }
  trace_pointer_change(app, was_grabbed);
}

void open_quit_prompt(App& app) {
  // Tested before the flag is set, so opening a prompt that is already open is not traced again.
  if (!app.quit_prompt && window_trace()) platform::write_stdout("quit prompt: open\n");
  app.quit_prompt = true;
}

namespace {

// The first game's selector pane: its spells in display order.
constexpr std::array<uint8_t, 24> kVn1PaneRows = {0,  3,  2,  16, 1,  14, 4,  12, 6,  9,  7,  8,
                                                  15, 18, 17, 19, 13, 5,  11, 10, 20, 21, 22, 23};

// The animation clock's start: RUV_FIRE_T0 when it reads wholly as a finite decimal number (a
// hexadecimal form, white space, an infinity or NaN give 0: the clock wraps by fmod and would never
// come back from a non-finite value).
float fire_t0() {
  const std::optional<std::string> text = platform::env_text("RUV_FIRE_T0");
  if (!text) return 0;
  const Result<float> value = parse_f32(*text);
  return value && std::isfinite(*value) ? *value : 0.0f;
}

// Opens the audio for the start-up's level or campaign.
void open_start_audio(App& app, const std::optional<LoadedLevel>& level) {
  // Without an audio service app.audio stays as it is.
  if (!app.services.open_audio) return;
  if (level) {
    app.audio = app.services.open_audio(app.config.audio, sim::is_vn2(level->game), level->audio_dir, level->sample_bank);
  } else {
    open_front_end_audio(app);
  }
}

// The replay of a take over the session just started; reported and left out when it cannot start.
void start_replay(App& app, OpenedTake take) {
  if (!app.level_state) {
    platform::error_line("replay: level did not install");
    return;
  }
  LevelState& state = *app.level_state;
  // The session must stand at the take's starting state before the replay is built over it.
  if (sim::SnapshotStatus restored = restore_take_start(take, state.session); !restored) {
    platform::error_line("replay: " + sim::snapshot_error_display(restored.error()));
    return;
  }
  // Has to come before the take is moved into replay_start_world below.
  if (take.start_snapshot) note_world_restored(app);
  Result<ReplayState> replay = replay_start_world(std::move(take), state.session);
  if (!replay) {
    platform::error_line("replay: " + replay.error().message);
    return;
  }
  app.replay = std::move(*replay);
}

// The recording of the session just started, or of the replay (opened by the frame loop).
void start_recording(App& app, std::filesystem::path path, const std::optional<std::filesystem::path>& take_path) {
  // With a replay running no recorder is made here: the path is only parked in
  // pending_record_path, after being checked against the take being replayed. A refused path is
  // not parked, and the replay carries on unrecorded.
  if (app.replay) {
    if (take_path) {
      if (Status target = check_record_target(path, *take_path); !target) {
        platform::error_line("record: " + target.error().message);
        return;
      }
    }
    platform::write_stdout("record: " + path.string() + " — re-recording the replay\n");
    app.pending_record_path = std::move(path);
    return;
  }
  if (!app.level_state) {
    platform::error_line("record: level did not install");
    return;
  }
  const LevelState& state = *app.level_state;
  // The pool size and awake range come from the configuration, while the game and level number
  // come from the installed level.
  Result<TakeRecorder> recorder =
      begin_session_recording(path, state.session, state.level.game, state.level.level_number,
                              app.config.sim.parameters.entity_pool_size, app.config.sim.parameters.awake_range);
  if (!recorder) {
    platform::error_line("record: " + recorder.error().message);
    return;
  }
  platform::write_stdout("record: " + path.string() + " (input:\"exact\" + hash channel)\n");
  app.recorder = std::move(*recorder);
  note_recorded_cheats(app);
}

}  // namespace

// The second game ignores the setting and lists spells 0 to 25. For the first game, vn2 gives the
// pane alone, vn1_vn2 gives both the pane and the in-map spellbook, and any other setting gives
// the spellbook alone, with no rows and the pane fields at their defaults.
SpellInputLayout selector_layout(sim::GameId game, SpellSelector setting) {
  SpellInputLayout layout;
  if (sim::is_vn2(game)) {
    for (uint8_t spell = 0; spell < 26; ++spell) layout.rows.push_back(spell);
    layout.pane_value = 13;
    layout.row_kind = 3;
    layout.mode = 1;
    layout.pane_enabled = true;
    return layout;
  }
  const bool pane = setting == SpellSelector::vn2 || setting == SpellSelector::vn1_vn2;
  layout.in_map_spellbook = setting != SpellSelector::vn2;
  if (pane) {
    layout.rows.assign(kVn1PaneRows.begin(), kVn1PaneRows.end());
    layout.pane_value = 12;
    layout.row_kind = 1;
    layout.mode = 0;
    layout.pane_enabled = true;
  }
  return layout;
}

void apply_selector_layout(App& app, const SpellInputLayout& layout) {
  app.selector_rows = layout.rows;
  app.selector_pane_value = layout.pane_value;
  app.selector_row_kind = layout.row_kind;
  app.selector_mode = layout.mode;
  app.in_map_spellbook = layout.in_map_spellbook;
  app.selector_pane_enabled = layout.pane_enabled;
  // The tall panel is the opposite of the in-map spellbook. Without a renderer only the App's
  // fields change, so one created later has to be told separately.
  if (app.renderer) app.renderer->set_tall_panel(!app.in_map_spellbook);
}

App app_new(AppStart start, AppServices services) {
  App app;
  app.services = std::move(services);
  app.config = std::move(start.config);
  app.config_path = std::move(start.config_path);
  app.campaign = std::move(start.campaign);
  app.load_options = start.load_options;
  app.third_person = start.third_person;
  app.film = std::move(start.film);
  app.pending_take = std::move(start.take);

  const AudioConfig& audio = app.config.audio;
  // Either sound or music is enough to open audio. This must precede the session start below,
  // which moves the level away along with its audio folder and sample bank.
  if ((audio.sound || audio.music) && !app.load_options.bare_launch) open_start_audio(app, start.level);

  // The same preference as current_game, which cannot serve here because the level is not
  // installed yet.
  std::optional<sim::GameId> game;
  if (start.level) {
    game = start.level->game;
  } else if (app.campaign) {
    game = app.campaign->game;
  }
  apply_selector_layout(app,
                        selector_layout(game.value_or(sim::GameId::vn1), app.config.gameplay.enhancement.spell_selector));
  app.settings_table = build_settings_table();
  if (app.services.now) app.last_frame = app.services.now();
  app.anim_clock = fire_t0();
  // A bare launch wins over a campaign, and a campaign over a level. A start with both a campaign
  // and a level is given main_menu here, yet its session is still started below.
  if (app.load_options.bare_launch) {
    app.screen = Screen::launcher;
  } else if (app.campaign) {
    app.screen = Screen::main_menu;
  } else {
    app.screen = Screen::playing;
  }
  app.title_pending = app.campaign.has_value();

  if (start.level) {
    start_gameplay_session(app, std::move(*start.level));
    std::optional<std::filesystem::path> take_path;
    // Takes the take out of the App once the session has started. Its path is copied first, since
    // start_replay consumes the take and the recording still needs the path for its check.
    if (std::optional<OpenedTake> take = std::exchange(app.pending_take, std::nullopt)) {
      take_path = take->path;
      start_replay(app, std::move(*take));
    }
    // Must follow start_replay, because start_recording chooses between a live recording and a
    // re-recording by whether app.replay is set.
    if (start.record_path) start_recording(app, std::move(*start.record_path), take_path);
  } else if (app.load_options.bare_launch) {
    app.launcher_screen = launcher_new("baked", app.config, {{}, app.services.now});
  } else if (!app.campaign) {
    // Reached with no level, no bare launch and no campaign; a campaign start gets no music from
    // here.
    menu_music(app);
  }
  // Matters when there was no level: a take that came without one is dropped rather than kept for
  // a later session.
  app.pending_take.reset();
  return app;
}

}  // namespace ruv::app
