/*
 * Carries the App from one screen to the next, with the App itself as the shared state.
 * end_session is the common teardown, enter_main_menu builds on it, and return_to_menu adds the
 * clean-up after netplay. A finished level enters through run_level_end, which may chain movies
 * and statistics. What follows each of them travels as an AfterMovie or AfterStats value and is
 * carried out by run_after_movie or run_after_stats. The order of steps matters throughout,
 * because later calls read members that earlier ones have set or cleared.
 */
#include "app/screens/transitions.hpp"

#include <string>
#include <utility>

#include "app/config/options_menu.hpp"
#include "app/level/audio_bundle.hpp"
#include "app/net/conn.hpp"
#include "app/net/setup.hpp"
#include "app/play/session_start.hpp"
#include "app/screens/frontend_step.hpp"
#include "app/screens/ingame_menu.hpp"
#include "platform/diag.hpp"

namespace ruv::app {

namespace {

void screen_line(const std::string& line) { platform::write_stdout(line + "\n"); }

const std::filesystem::path kVn1Ui = std::filesystem::path("baked") / "assets" / "vn1-ui";
const std::filesystem::path kVn2Ui = std::filesystem::path("baked") / "assets" / "vn2-ui";


// Loads the front end into `slot` unless it is there; false (with the note) when it cannot load.
template <class Frontend, class Loader>
bool ensure_frontend(std::optional<Frontend>& slot, const std::filesystem::path& folder, Loader load) {
  // A front end stays in its slot for later visits. After a failed load the slot stays empty, so
  // the next visit to the menu tries again.
  if (slot) return true;
  Result<Frontend> loaded = load(folder);
  if (!loaded) {
    platform::note("main menu unavailable: " + loaded.error().message);
    return false;
  }
  slot = std::move(*loaded);
  return true;
}

// Pairs a level with the movie offered after it. An entry's position in the table below is also
// its index in app.cutscenes_shown, so the two must stay in step.
struct Cutscene {
  uint32_t level;
  const char* movie;
};
constexpr Cutscene kCutsceneMovies[kCutscenes] = {{4, "cut1"}, {8, "cut2"}, {12, "cut3"},
                                             {16, "cut4"}, {23, "cut5"}, {24, "cut6"}};

}  // namespace

std::optional<NetClient> end_net_session(App& app) {
  std::optional<NetClient> client;
  // The exchange empties the App's member first, so no session is left there while the old one is
  // being ended.
  if (std::optional<NetSession> session = std::exchange(app.net_session, std::nullopt))
    client = net::net_session_end(std::move(*session));
  // The hosted server keeps running when a client comes back, as that client may go on to the
  // lobby with it. With no session at all, the client is empty too and the server stops.
  if (!client && app.hosted_server) {
    net::stop_hosted_server(std::move(*app.hosted_server));
    app.hosted_server.reset();
  }
  return client;
}

// The music follows the front end on screen: the second game's also when no campaign runs.
const char* menu_track(const App& app) { return vn1_frontend_active(app) ? "csetup" : "vn2-menu"; }

void menu_music(App& app) {
  if (!app.config.audio.music || !app.audio) return;
  const char* track = menu_track(app);
  if (Status played = app.audio->play_music(track, true); !played)
    platform::note("menu music: " + played.error().message);
}

void end_session(App& app) {
  // The level is moved out first, so the App already counts as having none during the steps below,
  // while the object itself lives until the last line.
  std::unique_ptr<LevelState> state = std::move(app.level_state);
  if (!state) return;
  // The atlas is rescued before the level that owns it is destroyed.
  if (state->level.ui_atlas) app.ui_atlas = std::move(state->level.ui_atlas);
  // Assigning an empty session ends the simulation before the renderer drops the level and before
  // the rest of the level is freed.
  state->session = sim::SimSession{};
  if (app.audio) {
    app.audio->reset_sound_requests();
    app.audio->stop_speech();
    app.audio->clear_seat_alarm();
    // This reads app.paused, so it must run before the flag is cleared below; otherwise the audio
    // would stay paused in the menu.
    if (app.paused) app.audio->set_paused(false);
  }
  app.options_menu.reset();
  if (app.renderer) app.renderer->clear_level();
  app.paused = false;
  app.slot_panel.reset();
  app.level_end_timer = {};
  app.menu_shown = false;
  app.subtitle_text.reset();
  app.subtitle_ticks = 0;
  // Leftover time must not carry over into the first ticks of the next level.
  app.tick_accumulator = 0;
  app.jar_list.clear();
  app.rival_tags.clear();
  app.rival_tags_prev.clear();
  app.owned_site = false;
  app.map_refresh_tick.reset();
  menu_music(app);
  state.reset();
}

void enter_main_menu(App& app) {
  end_session(app);
  // end_session returns early when no level is loaded, so speech is stopped and the music started
  // here as well.
  if (app.audio) app.audio->stop_speech();
  app.screen = Screen::main_menu;
  // Marks the uploaded atlas as unknown, so the previous screen's picture is not taken for the
  // menu's.
  app.uploaded_atlas = kAtlasNone;
  menu_music(app);
  if (sim::is_vn2(current_game(app))) {
    const auto load_vn2 = [](const std::filesystem::path& folder) { return load_frontend_vn2(folder); };
    // The pointer changes only when the front end is there. After a failed load the screen is
    // still main_menu, with its slot empty.
    if (ensure_frontend(app.frontend_vn2, kVn2Ui, load_vn2)) release_pointer(app);
  } else {
    const auto load_vn1 = [](const std::filesystem::path& folder) { return load_frontend_vn1(folder); };
    if (ensure_frontend(app.frontend_vn1, kVn1Ui, load_vn1)) grab_pointer(app, false);
  }
}

void return_to_menu(App& app, std::optional<NetClient> client) {
  // The exchange makes sure the saved rules are put back once only, even if this runs again.
  if (std::optional<SessionRules> rules = std::exchange(app.saved_session_settings, std::nullopt))
    (void)net::apply_host_rules(app, *rules);
  g_local_seat = 0;
  app.seat_names.clear();
  app.seat_models.clear();
  // The parked campaign must return before enter_main_menu, which chooses front end and music by
  // the current game.
  if (app.net_game) {
    app.net_game = false;
    app.campaign = std::move(app.parked_campaign);
    app.parked_campaign.reset();
  }
  enter_main_menu(app);
  // The lobby comes last because enter_main_menu sets the screen and would replace it.
  if (client) enter_lobby(app, std::move(*client));
}

void end_game_if_hosted_server_failed(App& app, EventLoop& loop) {
  if (!app.hosted_server || !app.net_session) return;
  std::optional<std::string> failure = net::hosted_server_failure(*app.hosted_server);
  if (!failure) return;
  const std::string text = net::net_context("the hosted server failed", *failure);
  // The server is stopped and cleared here, ahead of end_net_session, so that function does not
  // find it and stop it a second time.
  net::stop_hosted_server(std::move(*app.hosted_server));
  app.hosted_server.reset();
  (void)end_net_session(app);  // no lobby to go back to: the client goes
  if (!app.net_game) {
    platform::write_stderr("error: net: " + text + "\n");
    loop.exit_code = 1;
    return request_exit(loop);
  }
  return_to_menu(app, std::nullopt);
  // Reported after the menu has been entered, so the message appears on the screen the player ends
  // up on.
  net::report_net_error(app, text);
  show_net_error(app);
}

void leave_game(App& app, EventLoop& loop) {
  app.quit_prompt = false;
  if (app.net_game) {
    screen_line("net: left the game");
    // The session ends before return_to_menu tears the level down, and the client it hands back
    // decides whether the lobby opens.
    std::optional<NetClient> client = end_net_session(app);
    return_to_menu(app, std::move(client));
  } else if (!app.campaign) {
    request_exit(loop);
  } else if (sim::is_vn2(app.campaign->game)) {
    screen_line("returning to the world map");
    enter_world_map(app, loop);
  } else {
    screen_line("returning to the main menu");
    enter_main_menu(app);
  }
}

void open_audio_if_closed(App& app) {
  if (app.audio || !app.services.open_audio) return;
  if (app.level_state) {
    const LoadedLevel& level = app.level_state->level;
    app.audio = app.services.open_audio(app.config.audio, sim::is_vn2(level.game), level.audio_dir, level.sample_bank);
  } else {
    open_front_end_audio(app);
  }
  // Opening can fail and leave app.audio empty, so the line is printed only on success.
  if (app.audio) screen_line("audio: device opened");
}

void open_front_end_audio(App& app) {
  // Uses the same test as menu_track, so the opened bundle and the menu's track belong to the same
  // game. The caller must make sure that services.open_audio is set, as it is called unchecked.
  const bool second_game = !vn1_frontend_active(app);
  app.audio = app.services.open_audio(app.config.audio, second_game, find_audio_asset_dir(second_game), 0);
}

std::optional<MovieRequest> cutscene_after_level(App& app, uint32_t level) {
  if (!sim::is_vn2(current_game(app))) return std::nullopt;
  for (size_t i = 0; i < kCutscenes; ++i) {
    if (kCutsceneMovies[i].level != level) continue;
    // The mark is set when the movie is offered, whether or not it then plays. The first call for
    // level 8 sets entry 1 and returns "cut2"; a second call returns none, as does level 9, which
    // has no entry.
    const bool shown = std::exchange(app.cutscenes_shown[i], true);
    if (shown) return std::nullopt;
    return MovieRequest{kCutsceneMovies[i].movie, 0, true};
  }
  return std::nullopt;
}

void enter_stats_screen(App& app, AfterStats after, EventLoop& loop) {
  // Taking the statistics out of the App consumes them on every path, so an old level's figures
  // cannot show up later.
  std::optional<LevelEndStats> stats = std::exchange(app.level_end_stats, std::nullopt);
  if (stats && app.config.render.preference.stats_screen) {
    // Loading comes before end_session, so a failure falls through to the continuation with
    // nothing torn down yet.
    Result<StatsScreen> screen = load_stats_screen(kVn1Ui, std::move(*stats));
    if (screen) {
      end_session(app);
      // end_session may just have started the menu music, so the stop has to follow it.
      if (app.audio) app.audio->stop_music();
      app.stats_screen = std::move(*screen);
      app.after_stats = after;
      app.screen = Screen::stats;
      app.uploaded_atlas = kAtlasNone;
      grab_pointer(app, false);
      return;
    }
    platform::note("performance screen unavailable: " + screen.error().message);
  }
  app.stats_screen.reset();
  app.uploaded_atlas = kAtlasNone;
  run_after_stats(app, after, loop);
}

void toggle_options_menu(App& app) {
  // In a netplay game `paused` stays false while the menu is open, so the slot panel has to be
  // tested as well.
  if (app.slot_panel || app.paused) {
    app.paused = false;
    // Must be read before the two resets. It is false when the game was paused without a menu
    // because no atlas could be loaded; the pointer was not changed then and is not grabbed now.
    const bool was_open = app.options_menu || app.slot_panel;
    app.options_menu.reset();
    app.slot_panel.reset();
    switch (app.screen) {
      case Screen::playing: {
        // The spellbook on the map screen needs a free pointer, so closing the menu over it does
        // not grab the pointer again.
        const bool map_keeps_pointer =
            app.renderer && app.renderer->map_screen_showing() && app.in_map_spellbook;
        if (was_open && app.grab_before_menu && !map_keeps_pointer) grab_pointer(app, true);
        break;
      }
      case Screen::main_menu:
        if (sim::is_vn2(current_game(app))) release_pointer(app);
        break;
      case Screen::world_map:
        hold_pointer_in_map(app);
        break;
      default:
        break;
    }
  } else {
    // Only play within a netplay session runs on; all other cases pause, even if no menu can be
    // shown below.
    app.paused = app.screen != Screen::playing || !app.net_session;
    const bool level_atlas = app.level_state && app.level_state->level.ui_atlas;
    if (!level_atlas && !app.ui_atlas) load_frontend_ui_assets(app);
    if (level_atlas || app.ui_atlas) {
      if (app.paused && app.screen != Screen::playing) {
        app.options_menu = options_menu_for_slots(app);
      } else if (app.paused) {
        app.slot_panel = SlotPanel{{}, 0, 2};
      } else {
        app.slot_panel = SlotPanel{{}, 1, 2};
        app.menu_shown = true;
        app.menu_anim_clock = 0;
      }
      // Saved before the next call changes it, as closing the menu relies on the earlier state.
      app.grab_before_menu = app.pointer_grabbed;
      grab_pointer(app, false);
      app.drag_left = app.drag_right = false;
    }
  }
  // Follows the flag in both directions, so sound continues under a netplay menu.
  if (app.audio) app.audio->set_paused(app.paused);
  if (app.paused) {
    screen_line("paused");
  } else if (!app.net_session || !app.slot_panel) {
    screen_line("unpaused");
  } else {
    screen_line("menu (netplay: the game runs on)");
  }
}

// The stats_ values pass their second half on. stats_then_outro opens the statistics with
// outro_then_quit; run_after_stats then plays "outro" with AfterMovie::quit, which comes back here
// and ends the program.
void run_after_movie(App& app, AfterMovie after, EventLoop& loop) {
  switch (after) {
    case AfterMovie::stats_then_menu:
      return enter_stats_screen(app, AfterStats::main_menu, loop);
    case AfterMovie::stats_then_outro:
      return enter_stats_screen(app, AfterStats::outro_then_quit, loop);
    case AfterMovie::stats_then_quit:
      return enter_stats_screen(app, AfterStats::quit, loop);
    case AfterMovie::main_menu:
      return enter_main_menu(app);
    case AfterMovie::world_map:
      return enter_world_map(app, loop);
    case AfterMovie::quit:
      return request_exit(loop);
  }
}

void run_after_stats(App& app, AfterStats after, EventLoop& loop) {
  switch (after) {
    case AfterStats::main_menu:
      return enter_main_menu(app);
    case AfterStats::outro_then_quit:
      return play_movies(app, {MovieRequest{"outro", 0, true}}, AfterMovie::quit, loop);
    case AfterStats::quit:
      return request_exit(loop);
  }
}

std::vector<MovieRequest> title_playlist(const App& app) {
  if (sim::is_vn2(current_game(app))) return {{"intro", 0, true}, {"intro2", 0, true}};
  const bool expansion = app.campaign && app.campaign->game == sim::GameId::vn1uf;
  return {{"logo", 8, true}, {"intro", 0, true}, {expansion ? "title-03" : "title-01", 6, true}};
}

void play_title_if_due(App& app, EventLoop& loop) {
  if (app.screen != Screen::main_menu || !app.title_pending) return;
  // Cleared before playing, because the playlist ends in the main menu again and would otherwise
  // restart forever.
  app.title_pending = false;
  play_movies(app, title_playlist(app), AfterMovie::main_menu, loop);
}

MovieRequest level_won_movie(const App& app) {
  const std::optional<std::chrono::nanoseconds> now = app.services.wall_clock ? app.services.wall_clock() : std::nullopt;
  // Before the epoch the remainder is negative: -5 gives -1, not 1, and counts as even. A missing
  // clock also selects "levelw1".
  const bool odd = now && now->count() % 1000000000 % 2 == 1;
  return {odd ? "levelw2" : "levelw1", 0, true};
}

void run_level_end(App& app, EventLoop& loop) {
  app.level_end_timer = {};
  // Netplay is tested first, so a campaign's pending outcome is not consumed by a netplay level.
  if (app.net_game) {
    std::optional<NetClient> client = end_net_session(app);
    return return_to_menu(app, std::move(client));
  }
  if (!app.campaign) return enter_stats_screen(app, AfterStats::quit, loop);
  CampaignState& campaign = *app.campaign;
  // Taking the outcome and leaving none behind means it is acted on once.
  switch (std::exchange(campaign.pending_outcome, PendingOutcome::none)) {
    case PendingOutcome::next_level:
      if (sim::is_vn2(current_game(app))) return launch_next_level(app, campaign.next_level, false, loop);
      // The first game records its progress now and returns to the menu after movie and
      // statistics, whereas the second launches the next level directly.
      campaign.campaign_level = campaign.next_level;
      return play_movies(app, {level_won_movie(app)}, AfterMovie::stats_then_menu, loop);
    case PendingOutcome::to_world_map:
      if (std::optional<MovieRequest> cutscene = cutscene_after_level(app, campaign.campaign_level))
        return play_movies(app, {*cutscene}, AfterMovie::world_map, loop);
      return enter_world_map(app, loop);
    case PendingOutcome::campaign_complete:
      screen_line("campaign complete!");
      return enter_stats_screen(app, AfterStats::outro_then_quit, loop);
    case PendingOutcome::none:
      return enter_stats_screen(app, AfterStats::quit, loop);
  }
}

}  // namespace ruv::app
