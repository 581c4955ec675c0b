/*
 * Sets up and tears down netplay sessions, from the command line and from the menu. The command
 * line runs the whole way in one call, from hosting or joining to a started game, while the menu
 * functions only return where to connect. Both hosting paths start their server with the same
 * options and then reach it as a client that holds its admin key. Session rules are turned into a
 * complete new configuration first and moved in only when that succeeds. The local seat is kept in
 * the global `g_local_seat`; a hosted server belongs to `app.hosted_server` or to the returned
 * `CliNetplay`.
 */
#include "app/config/live_settings.hpp"
#include "app/net/setup.hpp"

#include <algorithm>
#include <utility>

#include "app/config/level_paths.hpp"
#include "app/level/level_spellbook.hpp"
#include "app/net/conn.hpp"
#include "app/net/host_game.hpp"
#include "app/net/prefs.hpp"
#include "app/play/app.hpp"
#include "platform/diag.hpp"
#include "sim/engine/switch_set.hpp"

namespace ruv::app::net {

namespace {

// The options of a server this program hosts or serves.
ServerOptions server_options(std::string passphrase, std::string level, const Config& config, sim::GameId game) {
  // The build id and the simulation switches come from this process, the same sources that fill
  // the join in `setup_cli_netplay`, so a host presents equal values on both sides.
  ServerOptions options;
  options.passphrase = std::move(passphrase);
  options.build = build_id();
  options.level = std::move(level);
  options.input_timeout = kServerInputTimeout;
  options.rules = default_session_rules(config);
  options.game = game;
  options.switches = sim::simulation_switches();
  return options;
}

bool headless_mode(const Args& args) {
  return args.replay_check || args.screenshot || args.map || args.flock_probe;
}

}  // namespace

// Once the server is up, each later failure stops it explicitly before returning; on success it
// moves to the caller, who then has to stop it.
Result<CliNetplay> setup_cli_netplay(NetMode mode, std::string_view address, const Args& args, Config& config,
                                     const std::filesystem::path& level) {
  if (args.campaign || args.replay || args.record || args.film || args.set_spellbook || headless_mode(args))
    return make_error(std::string(kSingleSessionRefusal));
  HeadlessJoin join;
  join.build = build_id();
  join.switches = sim::simulation_switches();
  join.models = control_models_to_json(config.controls.models);
  // When hosting, this same string also goes to the server, so the host's own join carries the
  // passphrase its server was started with.
  join.passphrase = args.passphrase.value_or("");
  std::optional<HostedServer> server;
  if (mode == NetMode::join) {
    join.address = address;
    join.game = args.game;
    // Seat 0 is not passed on when joining, which leaves the join's default in place; hosting
    // below passes the seat even when it is 0.
    if (args.seat != 0) join.seat = args.seat;
  } else {
    if (!args.level_given) return make_error("--host needs a --level");
    const std::string path = level.string();
    // The level's path decides the game. A game given in the arguments can only confirm it, and a
    // mismatch is refused before a server is started.
    const std::optional<sim::GameId> game = parse_game_id(level);
    if (!game) return make_error("--host: " + path + " is no baked level of a game");
    if (args.game && *args.game != *game)
      return make_error("--host: " + path + " is not a " + std::string(game_title(*args.game)) + " level");
    if (std::optional<std::string> refused = netplay_level_refusal("--host", path, *game))
      return make_error(*refused);
    Result<HostedServer> started = start_hosted_server(address, server_options(join.passphrase, path, config, *game));
    if (!started) return started.error();
    server = std::move(*started);
    platform::write_stdout("net: hosting on " + platform::to_string(server->address) + " as seat " +
                           std::to_string(args.seat + 1) + " — waiting for --join\n");
    join.address = local_server_address(server->address);
    join.game = *game;
    join.seat = args.seat;
    join.admin_key = server->admin_key;
  }
  Result<NetStart> joined = join_headless(join);
  if (!joined) {
    if (server) stop_hosted_server(std::move(*server));
    return joined.error();
  }
  // Compared while `config` still holds the player's own values; after the move below the
  // session's rules would be compared with themselves and nothing would be reported.
  const std::vector<std::string_view> changed = changed_rule_keys(session_rules_of(config), joined->rules);
  if (!changed.empty()) {
    std::string paths;
    for (std::string_view key : changed) paths += (paths.empty() ? "" : ", ") + std::string(key);
    platform::write_stdout("net: the session's rules override " + paths + "\n");
  }
  Result<Config> applied = apply_session_rules(config, joined->rules);
  if (!applied) {
    if (server) stop_hosted_server(std::move(*server));
    return applied.error();  // the start's client says goodbye as it goes
  }
  // The configuration and the local seat are written last, so an error on the way leaves both as
  // they were.
  config = std::move(*applied);
  g_local_seat = joined->local;
  return CliNetplay{std::move(*joined), std::move(server)};
}

bool key_value_differs(const SessionRules& a, const SessionRules& b, std::string_view path) {
  const formats::JsonValue* x = formats::json_member(a, path);
  const formats::JsonValue* y = formats::json_member(b, path);
  // With at least one side absent, the two null tests differ only when the other side has the key;
  // a path that neither side has is no difference.
  if (!x || !y) return (x == nullptr) != (y == nullptr);
  return !formats::json_same(*x, *y);
}

// The returned views refer to the key table, not to `a` or `b`, so callers can pass temporaries. A
// rule whose path is not in that table is never reported.
std::vector<std::string_view> changed_rule_keys(const SessionRules& a, const SessionRules& b) {
  std::vector<std::string_view> changed;
  for (std::string_view key : kSessionRuleKeys) {
    if (key_value_differs(a, b, key)) changed.push_back(key);
  }
  return changed;
}

Status apply_host_rules(App& app, const SessionRules& rules) {
  const std::vector<std::string_view> changed = changed_rule_keys(session_rules_of(app.config), rules);
  Result<Config> applied = apply_session_rules(app.config, rules);
  if (!applied) {
    platform::write_stderr(applied.error().message + "\n");
    return applied.error();
  }
  app.config = std::move(*applied);
  // Runs after the whole configuration is in place, so that no setting takes effect beside old
  // values of the others.
  for (std::string_view key : changed) apply_setting(app, key);
  return {};
}

std::optional<SessionRules> apply_session_fog_rule(uint8_t selector, const SessionRules& rules, bool forward,
                                                   const std::vector<SettingEntry>& table) {
  if (selector != 0) return std::nullopt;
  const auto row = std::find_if(table.begin(), table.end(),
                                [](const SettingEntry& e) { return e.key == "render.preference.fog_distance"; });
  if (row == table.end()) return std::nullopt;
  // The step is made on a scratch configuration, which is then read back as a full set of rules;
  // the running application is not involved.
  Result<Config> config = apply_session_rules(default_config(), rules);
  if (!config) {
    platform::write_stderr(config.error().message + "\n");
    return std::nullopt;
  }
  if (!setting_entry_set(*row, *config, forward)) return std::nullopt;
  return session_rules_of(*config);
}

void report_net_error(App& app, std::string_view text) {
  // Only the printed line gains the prefix: "refused" is printed as "net: refused" but stored as
  // "refused".
  platform::write_stderr((text.starts_with("net: ") ? "" : "net: ") + std::string(text) + "\n");
  app.net_error = std::string(text);
}

std::optional<MenuConnect> host_from_menu(App& app, sim::GameId game, std::string_view port,
                                          std::string_view passphrase) {
  // What was typed is saved before the server is tried, so it is remembered even when the start
  // fails.
  NetPrefs prefs = load_net_prefs();
  prefs_hosted(prefs, port, passphrase);
  save_net_prefs(prefs);
  const std::string bind = parse_net_address(port, "0.0.0.0");
  // The old server has to go first because the new one may want the same port. If the new one then
  // fails to start, none is left running.
  if (app.hosted_server) {
    stop_hosted_server(std::move(*app.hosted_server));
    app.hosted_server.reset();
  }
  Result<HostedServer> server =
      start_hosted_server(bind, server_options(std::string(passphrase), baked_level_path_of_game(game, 50), app.config,
                                               game));
  if (!server) {
    report_net_error(app, server.error().message);
    return std::nullopt;
  }
  // Built before the server is moved from on the next line, since the address and key are read
  // from it here.
  MenuConnect connect{local_server_address(server->address), std::string(passphrase), server->admin_key};
  app.hosted_server = std::move(*server);
  return connect;
}

MenuConnect join_from_menu(std::string_view address, std::string_view port, std::string_view passphrase) {
  const std::string text = join_address_text(address, port);
  NetPrefs prefs = load_net_prefs();
  prefs_joined(prefs, text, port, passphrase);
  save_net_prefs(prefs);
  return MenuConnect{parse_net_address(text, "127.0.0.1"), std::string(passphrase), ""};
}

void lay_net_seats(App& app, const NetStart& start) {
  g_local_seat = start.local;
  app.seat_models = netplay_seat_control_models(start.models);
  app.seat_names = seat_player_names(start.seats, start.names);
}

void begin_net_session(App& app, NetStart start) {
  // The seats are read from `start` here, so this has to come before `start` is moved into the
  // session.
  lay_net_seats(app, start);
  push_options_to_world(app);
  app.net_session = net_session_new(std::move(start));
}

void leave_lobby(App& app, std::optional<std::string_view> reason) {
  // The lobby goes before the server, so that its client's goodbye still finds a server to reach.
  app.lobby.reset();
  app.uploaded_atlas = kAtlasNone;
  if (app.hosted_server) {
    stop_hosted_server(std::move(*app.hosted_server));
    app.hosted_server.reset();
    platform::write_stdout("net: the hosted server stopped\n");
  }
  if (reason) report_net_error(app, net_context("Left the lobby", *reason));
}

}  // namespace ruv::app::net
