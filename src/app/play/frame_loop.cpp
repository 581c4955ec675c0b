/*
 * Runs one frame of the program, from measuring the time passed to asking for the next redraw.
 * frame_update settles netplay and pacing, then either plays the level or steps the current menu
 * screen. In play, the time owed gathers in the App's tick accumulator, run_play_ticks spends it
 * in whole simulation ticks, and the remainder places the drawing between two ticks. Each tick
 * first obtains its input from the netplay turn, the replay or the live controls, then steps the
 * session, and only then records, refreshes the views and sounds. Filming replaces the measured
 * time with fixed steps.
 */
#include "app/play/frame_loop.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/config/app_switches.hpp"
#include "app/config/options_menu.hpp"
#include "app/net/net_session.hpp"
#include "app/play/flight_input.hpp"
#include "app/play/frame_present.hpp"
#include "app/play/hud_compose.hpp"
#include "app/play/scene.hpp"
#include "app/play/session_start.hpp"
#include "app/play/tick_sound.hpp"
#include "app/play/window_events.hpp"
#include "app/replay/recording.hpp"
#include "app/replay/replay.hpp"
#include "app/screens/frontend_step.hpp"
#include "app/screens/transitions.hpp"
#include "app/tools/image_tools.hpp"
#include "platform/diag.hpp"
#include "present/bolts.hpp"
#include "present/fire.hpp"
#include "formats/port_input.hpp"
#include "sim/engine/messages.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/seat_views.hpp"
#include "sim/engine/seats.hpp"
#include "sim/flight_float.hpp"
#include "sim/state_hash.hpp"

namespace ruv::app {

namespace {

// Ticks run per frame while filming skips ahead to its first turn: ten seconds of play at 24 ticks
// a second.
constexpr uint32_t kFilmSeekTicks = 240;
// The largest count that fits the 16-bit argument of the marker countdown.
constexpr uint32_t kMaxRealtimeSteps = 65535;
constexpr float kSightFadeSeconds = 1.2f;
constexpr float kMenuFov = 1.0471976f;  // 60 degrees

// For paths that cannot go on without a level: it ends the program with a message instead of
// returning null.
LevelState& play_state(App& app) {
  if (!app.level_state) {
    std::fprintf(stderr, "error: internal invariant violated: gameplay path without a session\n");
    std::abort();
  }
  return *app.level_state;
}

sim::World* world_of(LevelState& state) { return state.session.world ? &*state.session.world : nullptr; }

const sim::FlightState& local_row(const sim::SimSession& session) {
  RUV_ASSERT(g_local_seat < session.flight_states.size() && "the local seat has a flight row");
  return session.flight_states[g_local_seat];
}

void report_render(std::optional<render::SurfaceFailure> failure) {
  // Outdated and Lost describe a surface that no longer matches its window, as after a resize, so
  // they pass without a message; other failures are printed and the loop goes on.
  if (!failure || *failure == render::SurfaceFailure::Outdated || *failure == render::SurfaceFailure::Lost) return;
  platform::write_stderr("render: " + std::string(render::to_string(*failure)) + "\n");
}

void request_redraw(App& app) {
  if (app.window) app.window->request_redraw();
}

// The real-time countdowns: world markers and the subtitle, in whole ticks of unscaled time.
void advance_realtime(App& app, LevelState& state, float dt) {
  app.realtime_clock += dt;
  // Only whole ticks are taken out of the clock and the fraction waits for the next frame, so
  // frames shorter than a tick still add up. With 3 subtitle ticks left and m at 5 the count stops
  // at 0 instead of wrapping round, and the text goes.
  const uint32_t m = std::min(whole_ticks(app.realtime_clock / kTickSeconds), kMaxRealtimeSteps);
  if (m == 0) return;
  app.realtime_clock -= static_cast<float>(m) * kTickSeconds;
  if (sim::World* world = world_of(state)) sim::decay_marker_counters(*world, static_cast<uint16_t>(m));
  app.subtitle_ticks = static_cast<uint16_t>(app.subtitle_ticks > m ? app.subtitle_ticks - m : 0);
  if (app.subtitle_ticks == 0) app.subtitle_text.reset();
}

// The random-word steps of paused frames, carried by the next recorded row so that a replay
// steps them too.
void note_pause_rand_steps(App& app, uint32_t n) {
  formats::JsonValue& steps = app.pending_live_options["pause_rand_steps"];
  // The first access creates a null entry, which counts as 0; later paused frames add to it until
  // a recorded row takes the options.
  const uint64_t before = steps.is_number_unsigned() ? steps.get<uint64_t>() : 0;
  steps = formats::JsonValue(static_cast<uint64_t>(before + n));
}

// The local input of a tick without a netplay list: the replay's, or the live controls' (also on
// the tick in which the replay ends). A capture's re-anchor replaced the World: it comes back
// through the one restore path.
sim::FlightInput replay_or_live_input(App& app, LevelState& state) {
  // The replay is moved out of the App while it is applied and put back only if it gave an input,
  // so at its end the App is already without one when the live controls are read.
  std::optional<ReplayState> replay = std::exchange(app.replay, std::nullopt);
  if (!replay) return build_live_flight_input(app);
  std::optional<sim::FlightInput> input = apply_replay_input(*replay, state.session);
  if (replay->resynced) note_world_restored(app);
  if (input) {
    app.replay = std::move(replay);
    return *input;
  }
  notify_string(app, "replay ended — " + replay_summary(*replay));
  if (app.film) app.film->done = true;
  // Pointer motion gathered while the replay was steering would otherwise turn the first live
  // tick.
  app.aim = {};
  return build_live_flight_input(app);
}

// Recording a replay: stopped for good at a capture gap, opened at the first tick after the target
// is given, and fed the replay's live options.
void record_replay_bookkeeping(App& app, LevelState& state) {
  // Runs after the tick's input is known and before the session steps, so a recording opened here
  // starts from the state that input acts on, and the options moved here land in the same tick's
  // row.
  if (!app.replay) return;
  ReplayState& replay = *app.replay;
  if (app.recorder && replay.resynced) {
    app.record_stopped = true;
    platform::write_stdout(
        "record: STOPPED — the take re-anchors here (capture gap); input alone cannot cross a gap, so only the first "
        "segment was recorded\n");
    finish_session_recording(app);
    app.pending_record_path.reset();
  }
  if (!app.recorder && app.pending_record_path && !app.record_stopped) {
    Result<TakeRecorder> recorder = begin_session_recording(*app.pending_record_path, state.session, state.level.game,
                                                            state.level.level_number,
                                                            app.config.sim.parameters.entity_pool_size,
                                                            app.config.sim.parameters.awake_range);
    if (recorder) {
      app.recorder = std::move(*recorder);
    } else {
      platform::error_line("record: " + recorder.error().message);
      // The target is forgotten on failure, or the opening would be tried again on every tick.
      app.pending_record_path.reset();
    }
  }
  if (app.recorder || app.pending_record_path) {
    for (auto& [name, value] : replay.live_set) app.pending_live_options.insert_or_assign(name, std::move(value));
    replay.live_set.clear();
  }
  // Cleared once handled, so one gap does not stop a recording twice.
  replay.resynced = false;
}

// Ages the kept lightning bolts, and refreshes the entity views and fire emitters after a tick.
void refresh_presentation_state(LevelState& state) {
  sim::World* world = world_of(state);
  // Bolts age even without a World, with no new strikes; the rest needs one.
  present::update_bolt_strikes(state.bolts, world ? present::take_strike_events(*world) : std::vector<present::StrikeEvent>{});
  if (!world) return;
  // The last tick's views are kept beside the new ones, so this must run once per tick: a second
  // call would make both sets the same.
  state.render_views_prev = std::move(state.render_views);
  state.render_views = sim::extract_render_view(*world, g_local_seat);
  present::update_fire_emitters(state.fire_emitters, sim::collect_thing_views(*world));
}

// The netplay exchange of the next tick: its notices given and the views rebuilt after a restored
// snapshot.
net::NetTick netplay_tick(App& app, LevelState& state) {
  // Uses the time taken at the start of the frame, so all ticks run in one frame see the same
  // moment.
  const auto now = std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(app.last_frame));
  net::NetTick turn = net::net_session_tick(
      *app.net_session, state.session,
      [&app] { return formats::port_input_from_flight(build_live_flight_input(app)); }, g_local_seat, now);
  for (const std::string& notice : turn.notices) notify_string(app, notice);
  if (turn.restored) note_world_restored(app);
  return turn;
}

// One tick of the turn loop; false when the loop waits for the netplay turn.
bool step_one_tick(App& app, LevelState& state, uint32_t max_ticks) {
  std::optional<net::NetTick> turn;
  if (app.net_session) {
    turn = netplay_tick(app, state);
    if (turn->kind == net::NetTick::Kind::wait) {
      // Time keeps coming in while the turn is awaited. Capping it at one frame's worth of ticks,
      // 4 at normal speed or a sixth of a second, limits the rush to catch up when the turn
      // arrives.
      app.tick_accumulator = std::min(app.tick_accumulator, static_cast<float>(max_ticks) / 24.0f);
      return false;
    }
  }
  const bool listed = turn.has_value();
  if (listed)
    if (sim::World* world = world_of(state))
      for (uint8_t seat : turn->banished) sim::banish_seat(*world, seat);
  // Paid only now that the tick will surely run; the waiting return above keeps its time owed.
  app.tick_accumulator -= kTickSeconds;
  // The flight rows are copied before the step, leaving the poses of both ends of the tick at
  // hand.
  state.local_flight = local_row(state.session);
  state.seat_flights = sim::session_flight_states(state.session);

  sim::FlightInput local;
  if (listed) {
    RUV_ASSERT(g_local_seat < turn->inputs.size() && "the turn holds the local seat's input");
    local = turn->inputs[g_local_seat];
  } else {
    local = replay_or_live_input(app, state);
  }
  record_replay_bookkeeping(app, state);

  std::map<std::string, formats::JsonValue> live_options;
  uint64_t tick_before = 0, hash_before = 0;
  // A row holds the tick number and hash from before the step together with the input applied to
  // that state, so these are taken now although the row is written after stepping.
  if (app.recorder) {
    live_options = std::exchange(app.pending_live_options, {});
    tick_before = state.session.tick;
    hash_before = sim::session_hash(state.session);
  }
  std::optional<QuantizedPose> listener_before;
  if (!no_request_time_listener()) {
    // The listener's pose must be read before the step moves the seat; the tick's sounds get it at
    // the end.
    const sim::FlightState& f = local_row(state.session);
    listener_before = quantize_pose(f.x, f.height, f.y, f.yaw, f.pitch);
  }

  if (listed) {
    sim::session_step(state.session, turn->inputs);
  } else {
    sim::session_step_single(state.session, local);
  }

  if (app.replay) first_pose_divergence(*app.replay, state.session);
  if (app.recorder) {
    if (Status row = take_tick_capture(*app.recorder, tick_before, local, hash_before, live_options); !row) {
      // Stopped for good, a replay's re-recording too: opening the target again would start it over
      // and lose the rows already written.
      platform::write_stderr("record: " + row.error().message + " — recording stopped\n");
      abandon_take_recording(std::move(*std::exchange(app.recorder, std::nullopt)));
      app.record_stopped = true;
      app.pending_record_path.reset();
    }
  }
  refresh_presentation_state(state);
  tick_sound(app, listener_before);
  return true;
}

// The frame's restart after the local player's death: the World's request is taken every frame.
void restart_if_requested(App& app) {
  sim::World* world = world_of(*app.level_state);
  // The request is cleared as it is read, even when a replay only marks it as pending, so one
  // death is handled once.
  if (!world || std::exchange(world->pending_restart, uint8_t{0}) == 0) return;
  if (!app.replay || app.replay->port) {
    restart_level_after_death(app);
  } else {
    app.replay->permadeath_pending = true;
  }
}

void count_level_end(App& app, EventLoop& loop) {
  if (!app.level_end_timer.active) return;
  // Counts frames and not seconds; a count that starts below zero, as netplay's game over does
  // with -1, holds the end back longer.
  app.level_end_timer.count += kLevelEndStep;
  if (app.level_end_timer.count >= kLevelEndDelay) run_level_end(app, loop);
}

float interpolation_fraction(const App& app) {
  // With smooth motion, half a tick left in the accumulator gives 0.5, midway between the two last
  // ticks. Without it the result is 1, the newest tick.
  return app.config.render.enhancement.smooth_motion ? app.tick_accumulator / kTickSeconds : 1.0f;
}

// Sight fade and the mist's effectors, the draw, film capture and the next redraw.
void end_play_frame(App& app, float step, const render::Camera& camera, EventLoop& loop) {
  // Looked up afresh and allowed to be null, because the level's end may have run just before
  // this.
  LevelState* state = app.level_state.get();
  if (state) {
    const sim::World* world = world_of(*state);
    const bool seeing = app.config.render.enhancement.map_beyond_sight_areas && world &&
                        sim::seat_active_spell_level(*world, g_local_seat).has_value();
    // Moves in a straight line and stops at 0 or 1: a step of 0.06 seconds changes it by 0.05, so
    // the full way takes 20 such frames.
    app.sight_fade = seeing ? std::min(app.sight_fade + step / kSightFadeSeconds, 1.0f)
                            : std::max(app.sight_fade - step / kSightFadeSeconds, 0.0f);
    const std::vector<render::SightEffector> shown = fade_sight_effectors(state->level.sight_effectors, step);
    if (app.renderer) app.renderer->set_sight_effectors(shown);
  } else {
    app.sight_fade = std::max(app.sight_fade - step / kSightFadeSeconds, 0.0f);
  }
  if (app.renderer) {
    app.renderer->set_level_fade(app.sight_fade, app.anim_clock);
    // The tick is wrapped at 4096 because a float holding a large count has no precision left for
    // the fraction of a tick added to it.
    if (state)
      app.renderer->set_anim_tick(static_cast<float>(state->session.tick % 4096) + interpolation_fraction(app));
    report_render(app.renderer->render_frame(camera));
  }
  // Captured after the draw, with the same camera. A failed capture asks the program to exit.
  if (app.film && app.film->capture_now) {
    if (Status captured = capture_film_frame(app, camera); !captured) {
      platform::error_line("film: " + captured.error().message);
      request_exit(loop);
    }
  }
  request_redraw(app);
}

// The order matters: ticks run first so that the scene shows their result, a restart comes before
// the World is presented, and the HUD needs the finished camera. The level's end is counted after
// both, as it may change the screen.
void play_frame(App& app, const FramePacing& pacing, EventLoop& loop) {
  run_play_ticks(app, pacing);
  auto_bind_quick_keys(app);
  report_pool(app);
  setup_scene(app);
  restart_if_requested(app);
  present_world(app);
  const render::Camera camera = play_camera(app, pacing.dt);
  compose_hud(app, camera);
  count_level_end(app, loop);
  end_play_frame(app, pacing.dt, camera, loop);
}

void update_fps(App& app, float dt) {
  if (app.config.render.debug.fps) {
    ++app.fps_frames;
    app.fps_seconds += dt;
    // Averages over at least half a second so the text stays readable: 30 frames in 0.5 seconds
    // give 60 fps and 16.7 ms.
    if (app.fps_seconds >= 0.5f) {
      char text[64];
      std::snprintf(text, sizeof text, "%.0f fps  %.1f ms", app.fps_frames / app.fps_seconds,
                    1000.0f * app.fps_seconds / app.fps_frames);
      app.fps_text = text;
      app.fps_frames = 0;
      app.fps_seconds = 0;
    }
  } else if (!app.fps_text.empty()) {
    app.fps_text.clear();
    app.fps_frames = 0;
    app.fps_seconds = 0;
  }
}

void draw_options_menu(App& app) {
  load_frontend_ui_assets(app);
  // The black background goes in first and the pointer last, since later quads are meant to lie
  // over earlier ones.
  std::vector<render::UiQuad> quads = {background_quad(app)};
  if (const present::UiAtlas* atlas = options_menu_atlas(app)) {
    const auto [width, height] = screen_size(app);
    draw_options_menu(quads, *atlas, app.config, app.settings_table, *app.options_menu, width, height, app.cursor.x,
                      app.cursor.y);
  }
  push_pointer_quads(app, quads);
  if (!app.renderer) return;
  // The atlas is sent only when the renderer holds a different one; uploaded_atlas has to be kept
  // in step with each upload or the quads would sample the wrong picture.
  if (app.uploaded_atlas != kAtlasFrontend && app.ui_atlas) {
    app.renderer->set_ui_atlas(app.ui_atlas->width, app.ui_atlas->height, app.ui_atlas->pixels);
    app.uploaded_atlas = kAtlasFrontend;
  }
  app.renderer->set_ui_quads(std::move(quads));
}

void menu_frame(App& app, float step, EventLoop& loop) {
  play_title_if_due(app, loop);
  app.audio_tick += step;
  // Menus run no simulation ticks, so the sound output is rebuilt on a tick clock of its own. A
  // step of 0.1 seconds holds 2.4 ticks: two rebuilds now, and the rest carries over.
  while (app.audio_tick >= kTickSeconds) {
    app.audio_tick -= kTickSeconds;
    if (app.audio) app.audio->rebuild_output();
  }
  // An open options menu takes the whole frame, so the screen beneath it does not advance.
  if (app.options_menu) return draw_options_menu(app);
  switch (app.screen) {
    case Screen::playing:
    case Screen::launcher:
      return;
    case Screen::main_menu:
      return frontend_step(app, step, loop);
    case Screen::world_map:
      return world_map_frame(app, step, loop);
    case Screen::movie:
      // Without a player there is nothing to show, so the flow goes straight on to what follows
      // the movie. Marking the atlas as none makes the next screen upload its own; the stats
      // screen below does the same.
      if (!app.movie_player) {
        app.uploaded_atlas = kAtlasNone;
        return run_after_movie(app, app.after_movie, loop);
      }
      return movie_step(app, step, loop);
    case Screen::stats:
      if (!app.stats_screen) {
        app.uploaded_atlas = kAtlasNone;
        return run_after_stats(app, app.after_stats, loop);
      }
      return stats_step(app, step, loop);
  }
}

void end_menu_frame(App& app) {
  if (app.renderer) {
    render::Camera camera;
    camera.y = 4;
    camera.vfov = kMenuFov;
    report_render(app.renderer->render_frame(camera));
  }
  request_redraw(app);
}

}  // namespace

void netplay_frame_start(App& app) {
  // Needs a running net session; the caller checks for it.
  net::NetSession& session = *app.net_session;
  if (sim::World* world = app.level_state ? world_of(*app.level_state) : nullptr) {
    // A level announces its end once: a game-over text after its completion (or after an earlier
    // game-over) is dropped.
    std::optional<std::string> text = net::net_take_game_over(session);
    if (!text && session.ended && !app.game_over_shown) text = victory_message(*world, app.seat_names);
    if (text && !app.game_over_shown) {
      platform::write_stdout("net: the game is over — " + *text + "\n");
      sim::post_world_message(*world, *text, 60, 0xFFFFFF, 1, false, 0);
      app.game_over_shown = true;
      // The game-over flag set with this keeps later frames from restarting the countdown.
      app.level_end_timer = {.active = true, .count = -1.0f};
    } else if (!text && !app.game_over_shown && world->player.size() >= 2 && g_local_seat < world->player.size() &&
               world->player[g_local_seat].banished != 0) {
      sim::post_world_message(*world,
                              world->player[g_local_seat].banish_parked != 0
                                  ? "Spectating - waiting for the game to end"
                                  : "Banished - press Space to rise as a ghost",
                              60, 0xFFFFFF, 1, false, 0);
    }
  }
  if (app.net_game && app.net_session->back_in_lobby) {
    platform::write_stdout("net: the host ended the game — back to the lobby\n");
    // Ending the session hands back the client, which goes to the menu so that the connection can
    // carry on in the lobby.
    std::optional<NetClient> client = end_net_session(app);
    return_to_menu(app, std::move(client));
  }
}

float game_speed_factor(GameSpeed speed, sim::GameId game) {
  switch (speed) {
    case GameSpeed::slow: return 0.5f;
    case GameSpeed::normal: return 1.0f;
    case GameSpeed::fast: return 4.0f;
    case GameSpeed::very_fast: return sim::is_vn2(game) ? 8.0f : 16.0f;
  }
  return 1.0f;
}

// Twice the speed factor, rounded up, but at least 4: slow and normal speed allow 4 ticks a frame,
// a factor of 4 allows 8 and a factor of 16 allows 32.
uint32_t max_ticks_per_frame(float factor) { return std::max(static_cast<uint32_t>(std::ceil(2.0f * factor)), 4u); }

float frame_seconds(std::chrono::nanoseconds elapsed) {
  // A clock that steps backwards counts as no time passed.
  if (elapsed.count() < 0) return 0;
  const int64_t ns = elapsed.count();
  return static_cast<float>(ns / 1'000'000'000) + static_cast<float>(ns % 1'000'000'000) / 1e9f;
}

uint32_t whole_ticks(float ticks) {
  // Written as a negated test so that NaN also gives 0. The upper bound, 2 to the power 32, guards
  // the cast, which is undefined for values that do not fit.
  if (!(ticks > 0)) return 0;
  if (ticks >= 4294967296.0f) return UINT32_MAX;
  return static_cast<uint32_t>(ticks);
}

// Sets fixed steps for a filmed frame, or returns nothing once the film is done. Needs both a film
// and a level. The accumulator it gives replaces the running one, so neither real time nor game
// speed affects the film.
std::optional<FramePacing> film_pacing(App& app, float dt, EventLoop& loop) {
  FilmState& film = *app.film;
  const uint64_t tick = app.level_state->session.tick;
  film.capture_now = false;
  // Waiting for phase 0 lets the last turn's in-between frames be captured: turns 10 to 12 at 2
  // frames a turn give 4 frames.
  if (film.done || (tick >= film.to_turn && film.phase == 0)) {
    film.done = true;
    platform::write_stdout("film: " + std::to_string(film.frames_written) + " frame(s) at " +
                           std::to_string(uint64_t{film.frames_per_turn} * 24) + " fps (turns " +
                           std::to_string(film.from_turn) + ".." + std::to_string(film.to_turn) + ") -> " +
                           film.directory.string() + "\n");
    request_exit(loop);
    return std::nullopt;
  }
  FramePacing pacing;
  pacing.dt = dt;
  if (tick < film.from_turn) {
    // Skips ahead without capturing: from tick 0 to turn 500 it takes frames of 240, 240 and 20
    // ticks.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(film.from_turn - tick, kFilmSeekTicks));
    pacing.dt = static_cast<float>(n) / 24.0f;
    pacing.max_ticks = n;
    pacing.accumulator = pacing.dt;
    return pacing;
  }
  const uint32_t k = std::max(film.frames_per_turn, 1u);
  const uint32_t old_phase = film.phase % k;
  film.capture_now = true;
  film.phase = (old_phase + 1) % k;
  pacing.dt = kTickSeconds / static_cast<float>(k);
  pacing.max_ticks = 1;
  // With 4 frames a turn, phase 0 gives a full tick, which is run and leaves 0. Phases 1 to 3 give
  // 1/96, 2/96 and 3/96 of a second, too little for a tick, so they only move the drawing a
  // quarter, half and three quarters of the way.
  pacing.accumulator = old_phase == 0 ? kTickSeconds : static_cast<float>(old_phase) / (24.0f * static_cast<float>(k));
  return pacing;
}

void run_play_ticks(App& app, const FramePacing& pacing) {
  LevelState& state = play_state(app);
  const float factor = game_speed_factor(app.config.sim.options.game_speed, state.level.game);
  const uint32_t max_ticks = pacing.max_ticks.value_or(max_ticks_per_frame(factor));
  if (pacing.accumulator) {
    app.tick_accumulator = *pacing.accumulator;
  } else {
    app.tick_accumulator += pacing.dt * factor;
  }
  if (app.paused) {
    const uint32_t n = std::min(whole_ticks(app.tick_accumulator / kTickSeconds), max_ticks);
    // Emptied while paused, so no ticks are owed when play resumes. The ticks that were due are
    // still counted first, since they step the random word.
    app.tick_accumulator = 0;
    // A replay's paused frames step nothing: the take's rows carry the steps of the recorded pauses.
    if (sim::World* world = world_of(state); world && !app.net_session && !app.replay && n > 0) {
      for (uint32_t i = 0; i < n; ++i) sim::frame_rand_step(*world);
      if (app.recorder) note_pause_rand_steps(app, n);
    }
    return;
  }
  advance_realtime(app, state, pacing.dt);
  uint32_t taken = 0;
  while (app.tick_accumulator >= kTickSeconds) {
    LevelState& current = play_state(app);
    if (!step_one_tick(app, current, max_ticks)) break;
    if (++taken >= max_ticks) {
      // Time beyond the limit is dropped: with 6 ticks owed and 4 allowed, the other 2 never run.
      // The game slows down on a slow machine instead of falling further behind each frame.
      app.tick_accumulator = 0;
      break;
    }
    // A tick that asks for a restart after the local player's death ends the loop, so the restart
    // falls on the same tick however the frames are timed.
    if (const sim::World* world = world_of(current); world && world->pending_restart != 0) break;
  }
}

void frame_update(App& app, EventLoop& loop) {
  // Without a clock service the time stands still and each frame measures zero.
  const std::chrono::nanoseconds now = app.services.now ? app.services.now() : app.last_frame;
  const float dt = frame_seconds(now - app.last_frame);
  app.last_frame = now;
  end_game_if_hosted_server_failed(app, loop);
  if (app.net_session) netplay_frame_start(app);
  FramePacing pacing;
  // After a long stall only this much time counts, while the frame rate display below still gets
  // the full measured time.
  pacing.dt = std::min(dt, kMaxFrameSeconds);
  if (app.film && app.screen == Screen::playing && app.level_state) {
    std::optional<FramePacing> film = film_pacing(app, pacing.dt, loop);
    // The film has ended and exit is requested, so nothing more is drawn.
    if (!film) return;
    pacing = *film;
  }
  // Wrapped every 600 seconds so that the float keeps enough precision for small steps.
  app.anim_clock = std::fmod(app.anim_clock + pacing.dt, 600.0f);
  if (!app.film) update_fps(app, dt);
  retry_pointer_grab(app);
  // Playing without a level falls through to the menu path, which does nothing for that screen and
  // draws a plain frame.
  if (app.screen == Screen::playing && app.level_state) return play_frame(app, pacing, loop);
  if (app.screen == Screen::launcher) {
    launcher_step(app, loop);
  } else {
    menu_frame(app, pacing.dt, loop);
  }
  end_menu_frame(app);
}

std::optional<float> camera_ceiling_probe(const sim::SimSession& session, float x, float y) {
  if (!session.world) return std::nullopt;
  // Turns a map coordinate into a 16-bit word with 256 steps to a cell: 3.5 becomes 896. The clamp
  // and the NaN test keep the cast defined.
  const auto word = [](float v) {
    const float scaled = sim::wrap_float(v, 256.0f) * 256.0f;
    return static_cast<uint16_t>(std::isnan(scaled) ? 0.0f : std::clamp(scaled, 0.0f, 65535.0f));
  };
  const std::optional<int32_t> height = sim::ceiling_height_at(*session.world, word(x), word(y));
  // No ceiling at this point is a different answer from a height of 0, so it stays empty. Heights
  // use the same scale: 512 comes back as 2.
  if (!height) return std::nullopt;
  return static_cast<float>(*height) / 256.0f;
}

float camera_ground_probe(const sim::SimSession& session, float x, float y) {
  return sim::session_terrain_height(session, x, y);
}

std::pair<uint32_t, uint32_t> screen_size(const App& app) {
  if (app.window) return app.window->inner_size();
  // Without a window the layout still needs a size to work with.
  return {1280, 960};
}

render::UiQuad background_quad(const App& app) {
  const auto [width, height] = screen_size(app);
  render::UiQuad quad;
  quad.rect = {0, 0, std::round(static_cast<float>(width)), std::round(static_cast<float>(height))};
  quad.tint = {0, 0, 0, 1};
  return quad;
}

}  // namespace ruv::app
