/*
 * Turns a command line into one run of the program: it merges configuration and overrides, settles
 * the level and campaign, then runs a dedicated server, a headless tool or the windowed event
 * loop. One Config and one level path pass through the steps, and later steps overwrite what
 * earlier ones chose, so the order decides which source wins. A step that fails reports on stderr
 * and ends the run with a nonzero exit code. A windowed start moves its results into an AppStart,
 * from which the App is built before the loop runs.
 */
#include "app/config/live_settings.hpp"
#include "app/app_main.hpp"

#include <cstdio>
#include <optional>
#include <algorithm>
#include <string_view>

#include "app/config/args.hpp"
#include "app/config/config_file.hpp"
#include "app/config/level_paths.hpp"
#include "app/config/settings.hpp"
#include "app/level/campaign.hpp"
#include "app/level/level_load.hpp"
#include "app/level/level_spellbook.hpp"
#include "app/level/saves.hpp"
#include "app/net/host_game.hpp"
#include "app/net/net_session.hpp"
#include "app/net/setup.hpp"
#include "app/play/session_start.hpp"
#include "app/play/window_events.hpp"
#include "app/replay/replay.hpp"
#include "app/replay/replay_check.hpp"
#include "app/tools/bakecheck.hpp"
#include "app/tools/flock_probe.hpp"
#include "app/tools/image_tools.hpp"
#include "platform/diag.hpp"
#include "platform/files.hpp"
#include "platform/signals.hpp"

namespace ruv::app {

namespace {

// Writes the text as given; callers add the newline themselves, which lets one help line be built
// from several pieces.
void print(std::string_view text) { platform::write_stdout(text); }
void report(std::string_view text) { platform::write_stderr(text); }

// The controls help of a windowed start.
void print_controls_help(const Config& c, bool book, bool pane) {
  // The key names depend on the bindings alone; the thrust model below decides what the keys do,
  // so the two are combined in either branch.
  const std::string keys = c.controls.preferences.bindings == Bindings::classic
                               ? "Up/Down arrows accel/decel, Left/Right strafe"
                               : "W/S accel/decel, A/D strafe";
  if (c.controls.models.thrust == ThrustModel::enhanced) {
    print("controls: enhanced — mouse points the crosshair, the vaskel chases it (banks with forward speed; casts fire "
          "along the crosshair), " + keys + " (hold-to-fly),\n");
  } else {
    print("controls: classic (faithful) — mouse = stick (offset steers, recenter to fly straight),\n          " + keys +
          " (impulses: speed persists until countered),\n");
  }
  if (c.controls.models.altitude == AltitudeModel::enhanced)
    print("          E/Q set the desired altitude over terrain (the vaskel drifts to it; capped 4 tiles up),\n");
  print("          Backspace full-stops the vaskel (speed + steering; VN2's stabilize key),\n");
  print("          Space respawns after death (at your castle; no castle = level restart),\n");
  print("          Shift+K is the retail suicide key (both games),\n");
  print("          Shift+L demolishes your own castle one level per press,\n");
  print("          LMB/RMB cast the equipped hand's spell (hold = channel),\n");
  // One of the two Enter lines is printed in every case, while the Ctrl lines depend on the pane
  // alone: with both selectors on, the help names both.
  print(book ? "          Enter opens the book: click a spell with LMB/RMB to equip,\n" : "          Enter opens the map screen,\n");
  if (pane) print("          hold Ctrl for the spell selector: click LMB/RMB to equip a hand,\n");
  print("          hover + 1-9,0 binds a quick key (in flight: equip, Shift = right hand),\n");
  print("          Esc twice quits.\n");
}

}  // namespace

// Returns the process exit code. A refused command line gives 2, and most failures while setting
// up give 1; the replay check has its own scheme below.
int app_main(std::span<const std::string> argv) {
  // 1. Command line.
  Result<Args> parsed = parse_args(argv);
  if (!parsed) {
    report(parsed.error().message + "\n");
    return 2;
  }
  // Refers into `parsed`, which therefore has to stay alive and unmoved until the function
  // returns.
  const Args& args = *parsed;

  // 2. Configuration.
  const std::filesystem::path config_path = args.config_path.value_or(std::filesystem::path(kDefaultConfigPath));
  // The second argument tells the loader whether the user named the path or the default stands in
  // for it.
  Result<Config> loaded = load_config(config_path, args.config_path.has_value());
  if (!loaded) {
    report("error: config: " + loaded.error().message + "\n");
    return 1;
  }
  Config config = std::move(*loaded);
  // Only the notice depends on resolving the path; when that fails the run goes on without
  // printing it.
  if (Result<std::filesystem::path> absolute = platform::absolute_path(config_path))
    print("config: " + absolute->string() + "\n");

  // 3. Developer overlays, before the overrides so that an explicit --no-... wins.
  if (args.dev_mode) {
    RenderConfig& r = config.render;
    r.enhancement.expose_jar_spells = r.debug.health_bars = r.debug.autoaim_hints = r.debug.map_trigger_areas =
        r.debug.grace_meter = r.debug.fps = r.debug.coords = true;
    print("dev-mode: expose_jar_spells + health_bars + autoaim_hints + map_trigger_areas + grace_meter + fps + coords "
          "on (one run)\n");
  }
  // 4. Overrides.
  apply_arg_overrides(args, config);

  // 5. Entity pool and wake radius.
  std::optional<uint64_t> pool = args.pool_slots;
  // The command line's pool size wins; the configured one is read only when no option was given.
  if (!pool && config.sim.parameters.entity_pool_size) pool = *config.sim.parameters.entity_pool_size;
  if (pool) {
    // The check runs on the 64-bit value, before the cast below, so that a huge number cannot wrap
    // into the allowed range. For example, 4294967298 would become 2 if it were narrowed first.
    if (!check_entity_pool_size(pool)) {
      report("error: sim.parameters.entity_pool_size must be in 2..=60000 (slots are u16)\n");
      return 1;
    }
    config.sim.parameters.entity_pool_size = static_cast<uint32_t>(*pool);
  }
  if (args.awake_range) config.sim.parameters.awake_range = *args.awake_range;

  // 6. The level path.
  std::filesystem::path level_path = args.level_path;

  // 7. Campaign.
  std::optional<CampaignState> campaign;
  if (args.campaign) {
    const uint32_t slots = save_slot_count(*args.campaign);
    // Slots count from 0 inside the program and from 1 in messages. With 8 slots, index 7 passes
    // (8 > 8 is false) and index 8 is refused as "--slot 9". Without a slot option nothing is
    // checked here and campaign_open receives the empty choice.
    if (args.slot && *args.slot + 1 > slots) {
      report("error: --slot " + std::to_string(*args.slot + 1) + " out of range for " +
             std::string(sim::to_string(*args.campaign)) + " (" + std::to_string(slots) + " slots)\n");
      return 2;
    }
    Result<CampaignState> opened = campaign_open(*args.campaign, args.slot, args.new_game);
    if (!opened) {
      report("error: " + opened.error().message + "\n");
      return 1;
    }
    campaign = std::move(*opened);
    // The second game's main levels end at 24; past them (a finished campaign, a bonus level) the
    // last one is checked.
    const uint32_t level = sim::is_vn2(campaign->game) ? std::min(campaign->campaign_level, uint32_t{24})
                                                       : campaign->campaign_level;
    // Replaces any level path from the command line. A windowed campaign loads no level in this
    // function, so there the path serves the baked-data check; a headless tool also loads from it.
    level_path = baked_level_path(campaign->game, level);
    // Cleared here because step 13 would otherwise see the flag and choose the plausible book over
    // the campaign's carry.
    if (config.dev.plausible_spellbook) {
      print("campaign: plausible_spellbook off — the real campaign carry replaces it\n");
      config.dev.plausible_spellbook = false;
    }
    if (args.set_spellbook) print("campaign: set-spellbook ignored — the real campaign carry replaces it\n");
  }

  // 8. Replay.
  if (!args.replay && args.third_person)
    report("--thirdperson: ignored — it is a --replay view (live play flies first person)\n");
  std::optional<OpenedTake> take;
  // When both options are given, the --replay take is the one opened.
  if (const std::optional<std::filesystem::path>& take_path = args.replay ? args.replay : args.replay_check) {
    // Each refusal names the take once.
    const std::string name = take_path->string();
    // Adds the take's name unless the message already starts with it: "bad header" is printed as
    // "error: a.jsonl: bad header", and "a.jsonl: bad header" gains only "error: ".
    const auto refuse = [&](const std::string& message) {
      report("error: " + (message.starts_with(name + ": ") ? message : name + ": " + message) + "\n");
      return 1;
    };
    Result<OpenedTake> opened = open_take(*take_path);
    if (!opened) return refuse(opened.error().message);
    char level_file[32];
    std::snprintf(level_file, sizeof level_file, "level-%03u.obll", static_cast<unsigned>(opened->level));
    // The take decides the level, whatever the command line or campaign chose: level 7 gives
    // "level-007.obll" in the folder of the take's game.
    level_path = std::filesystem::path("baked") / opened->game / level_file;
    // A campaign left in place would keep step 14 from loading the take's level for a windowed
    // replay, and would hand its carried spells to a headless one.
    campaign.reset();
    // Runs after the overrides of step 4, so the take's settings are applied on top of them. A
    // spellbook flag missing from the command line counts as off.
    if (Status applied = apply_take_settings(*opened, args.plausible_spellbook.value_or(false), config); !applied)
      return refuse(applied.error().message);
    print("replay: " + name + " — game " + opened->game + ", level " + std::to_string(opened->level) + ", source " +
          take_source_text(*opened) + "\n");
    if (!opened->port && opened->family == formats::GameFamily::Vn2)
      print(std::string("replay: campaign replay gate ") + (opened->campaign_gate ? "SET" : "clear") +
            " (the take's own (14,5) witness)\n");
    take = std::move(*opened);
  }

  // 9. Recording.
  if (args.record) {
    // Comes after the configuration, the overrides and the take's settings, so none of them can
    // turn the patches back on before the level loads.
    patches_to_retail(config.gameplay.patches);
    print("record: retail-bug patches run their RETAIL arms for this session\n");
  }

  // 10. Netplay.
  if (args.net_mode == NetMode::serve) return net::run_dedicated_server(args.net_address, args);
  // The started game keeps its connection and any hosted server until the start-up ends.
  std::optional<net::CliNetplay> netplay;
  if (args.net_mode == NetMode::host || args.net_mode == NetMode::join) {
    // Sees the configuration as all the steps above left it, and the level path chosen so far.
    Result<net::CliNetplay> started = net::setup_cli_netplay(args.net_mode, args.net_address, args, config, level_path);
    if (!started) {
      report("error: " + started.error().message + "\n");
      return 1;
    }
    netplay = std::move(*started);
    // The started game names its level: a joining player plays the host's.
    level_path = netplay->start.level;
  }

  // 11. Human seats.
  const std::vector<uint8_t> seats = netplay ? netplay->start.seats : std::vector<uint8_t>{args.seat};

  // 12. Baked data.
  const bool tool = args.replay_check || args.screenshot || args.map || args.flock_probe;
  // Nothing on the command line names something to play or inspect: no level is loaded and no
  // baked data is checked, and the App is told so through load_options.
  const bool bare_launch = !netplay && !campaign && !args.replay && !args.level_given && !args.record && !tool;
  if (!bare_launch) {
    if (Status baked = ensure_baked_data(level_path, config.gamedata); !baked) {
      report("error: " + baked.error().message + "\n");
      return 1;
    }
  }

  // 13. Spellbook choice. A campaign's carry replaces the list (announced at the campaign's opening),
  // so that a headless tool builds the book that the same slot starts with in a window.
  SpellbookChoice spellbook;
  // A campaign makes the list ignored, as step 7 announced. A replay has already reset the
  // campaign, so there the list still counts.
  if (args.set_spellbook && !campaign) {
    if (config.dev.plausible_spellbook) print("set-spellbook: overrides --plausible-spellbook\n");
    spellbook = {SpellbookChoice::Kind::list, *args.set_spellbook};
  } else if (config.dev.plausible_spellbook) {
    spellbook.kind = SpellbookChoice::Kind::plausible;
  }

  // 14. Level.
  std::optional<LoadedLevel> level;
  // A windowed campaign leaves `level` empty and hands its CampaignState to the App instead; a
  // tool needs the level now, campaign or not.
  if (!bare_launch && (!campaign || tool)) {
    LoadRequest request;
    if (netplay) {
      // Every peer and the game host load from this one request (the lobby's seats, no tileset
      // choice, the living world), so that all of them start alike.
      request = net::netplay_load_request(netplay->start.level, seats, netplay->start.ai, config);
    } else {
      request.package_path = level_path;
      request.tileset = args.tileset;
      request.terrain_features = args.terrain_features;
      request.spellbook = spellbook;
      // A null campaign stands for a start without carried spells to take from a slot.
      request.carried_spells = carried_spell_list(campaign ? &*campaign : nullptr);
      request.pool_slots = config.sim.parameters.entity_pool_size;
      request.awake_range = config.sim.parameters.awake_range;
      request.seats = seats;
    }
    Result<LoadedLevel> built = load_level(request);
    if (!built) {
      report("error: " + built.error().message + "\n");
      return 1;
    }
    level = std::move(*built);
  }

  // 15. Headless tools.
  if (tool) {
    // Holds because a tool rules out bare_launch and satisfies the condition of step 14, where a
    // failed load has already returned.
    RUV_ASSERT(level && "headless paths load a level");
    if (args.replay_check) {
      RUV_ASSERT(take && "--replay-check opened the take");
      platform::catch_quit_signals();
      Result<bool> checked = replay_check(std::move(*level), std::move(*take), config, args.record);
      if (!checked) {
        report("error: " + checked.error().message + "\n");
        return 2;
      }
      // Three outcomes for a calling script: 0 when the check passes, 1 when it does not, 2 when
      // it could not be carried out.
      return *checked ? 0 : 1;
    }
    Status ran;
    // One tool runs per start. If several were asked for, the replay check comes first, then the
    // map, the flock probe and the screenshot.
    if (args.map) {
      ran = run_map_dump(*level, *args.map, args.map_scale, config.render.debug.map_trigger_areas, args.map_settle);
    } else if (args.flock_probe) {
      ran = run_flock_probe(*level, {*args.flock_probe, args.probe_ticks, args.probe_every, args.probe_pose,
                                     args.probe_species.first, args.probe_species.second, args.probe_strip,
                                     args.probe_dis});
    } else {
      RUV_ASSERT(args.screenshot && "one headless tool was asked for");
      ran = run_screenshot(*level, {*args.screenshot, args.camera, args.map_view, args.anim_turn}, config);
    }
    if (!ran) {
      report("error: " + ran.error().message + "\n");
      return 1;
    }
    return 0;
  }

  // 16. Windowed start.
  std::optional<sim::GameId> game;
  // Stays empty on a bare launch; the selector choice and the settings summary below then treat
  // the game as VN1.
  if (level) {
    game = level->game;
  } else if (campaign) {
    game = campaign->game;
  }
  const SpellSelector selector = config.gameplay.enhancement.spell_selector;
  bool book = false, pane = false;
  if (game && sim::is_vn2(*game)) {
    pane = true;
    if (selector == SpellSelector::vn1 || selector == SpellSelector::vn1_vn2)
      print("spell-selector: VN2 has no in-map spellbook — using the faithful CTRL pane\n");
  } else {
    // The vn1 selector gives the book alone, vn2 the pane alone and vn1_vn2 both.
    book = selector != SpellSelector::vn2;
    pane = selector == SpellSelector::vn2 || selector == SpellSelector::vn1_vn2;
  }
  print("vivivide 0.1.0\n");
  print_controls_help(config, book, pane);
  std::string label;
  if (level) {
    label = level->label;
  } else if (campaign) {
    label = std::string(sim::to_string(campaign->game)) + " campaign";
  }
  print_settings_summary(config, game.value_or(sim::GameId::vn1), label);
  std::optional<FilmState> film;
  if (args.film) {
    // Checked before the event loop is created, so a bad range or rate ends the run with code 2
    // and no window opens.
    Result<FilmState> checked = film_range_check(*args.film, args.film_from, args.film_to, args.film_rate);
    if (!checked) {
      report("error: --film: " + checked.error().message + "\n");
      return 2;
    }
    film = std::move(*checked);
  }
  if (Status started = event_loop_start(); !started) {
    report("error: cannot create event loop: " + started.error().message + "\n");
    return 1;
  }
  AppStart start;
  start.level = std::move(level);
  // `config` is moved from here on; the lines below read start.config instead.
  start.config = std::move(config);
  start.config_path = config_path;
  start.campaign = std::move(campaign);
  start.load_options.tileset = args.tileset;
  start.load_options.terrain_features = args.terrain_features;
  start.load_options.pool_slots = start.config.sim.parameters.entity_pool_size;
  start.load_options.awake_range = start.config.sim.parameters.awake_range;
  start.load_options.bare_launch = bare_launch;
  start.take = std::move(take);
  start.record_path = args.record;
  start.third_person = args.third_person;
  start.film = std::move(film);
  // From here a SIGINT or SIGTERM ends the run as closing the window does: the take finished.
  platform::catch_quit_signals();
  App app = app_new(std::move(start), default_app_services());
  if (netplay) {
    // The net session needs a finished App, so it starts after app_new. This moves only the start
    // data out of `netplay`; the server is still there for the next step.
    net::begin_net_session(app, std::move(netplay->start));
    // The App stops the hosted server when it is destroyed.
    app.hosted_server = std::move(netplay->server);
  }
  EventLoop loop;
  run_event_loop(app, loop);
  // Runs once the loop has returned and while the App still exists, since the recording is reached
  // through it.
  finish_session_recording(app);
  return loop.exit_code;
}

}  // namespace ruv::app
