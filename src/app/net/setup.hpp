#pragma once
// Netplay set-up: starting a netplay game from the command line (--host, --join), hosting and
// joining from the network page, laying a host's session rules over the configuration (and
// stepping the fog-distance rule from the lobby), leaving the lobby, and reporting netplay
// errors (the screens show them). Main thread only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/args.hpp"
#include "app/config/config.hpp"
#include "app/config/rules.hpp"
#include "app/config/settings.hpp"
#include "app/net/client.hpp"
#include "app/net/hosted_server.hpp"
#include "platform/result.hpp"
#include "sim/game_id.hpp"

namespace ruv::app {
struct App;
}

namespace ruv::app::net {

inline constexpr std::string_view kSingleSessionRefusal =
    "netplay is a single --level session: no --campaign, --replay, --record, --film, --set-spellbook or headless "
    "modes";
// The input timeout of every hosted and dedicated server.
inline constexpr std::chrono::milliseconds kServerInputTimeout{30000};

// What the command-line set-up hands the start-up: the started game and the server this process
// hosts, if any.
struct CliNetplay {
  NetStart start;
  std::optional<HostedServer> server;
};

// Netplay for --host (with its bind address) or --join (with the server's address): the refusals,
// the hosted server, the headless lobby until the game starts; then the session's rules are laid
// over `config` and the local seat is set. Errors are the texts the start-up prints after "error: ".
Result<CliNetplay> setup_cli_netplay(NetMode mode, std::string_view address, const Args& args, Config& config,
                                     const std::filesystem::path& level);

// The session-rule paths whose values differ between the two rule objects, in rule-key order.
std::vector<std::string_view> changed_rule_keys(const SessionRules& a, const SessionRules& b);
// Differ when exactly one side has the key, or both have it with values of another kind or content
// (an integer never equals a floating-point number).
bool key_value_differs(const SessionRules& a, const SessionRules& b, std::string_view path);

// Lays the rules over the application's configuration and makes every changed setting take
// effect. A refusal (a rule the configuration does not take, an entity pool outside 2..=60000) is
// printed on standard error and returned; the configuration is then unchanged.
Status apply_host_rules(App& app, const SessionRules& rules);
// The rules with the fog distance stepped one notch (forward or back) from the default
// configuration with the rules laid over it; none for selector 1, a table without the fog row, rules
// that do not apply (printed) or a step that changes nothing.
std::optional<SessionRules> apply_session_fog_rule(uint8_t selector, const SessionRules& rules, bool forward,
                                                   const std::vector<SettingEntry>& table);

// Where the front end connects after the network page's host or join: the server's address, the
// passphrase and, for the server this program hosts, its admin key.
struct MenuConnect {
  std::string address;
  std::string passphrase;
  std::string admin_key;
};
// The network page's actions: each remembers what was typed (netplay.json); hosting then starts
// the server of `game` in place of one already hosted. None when the server cannot start (the
// error reported).
std::optional<MenuConnect> host_from_menu(App& app, sim::GameId game, std::string_view port,
                                          std::string_view passphrase);
MenuConnect join_from_menu(std::string_view address, std::string_view port, std::string_view passphrase);
// A started game's seats laid over the application: the local seat, each seat's control models
// (the defaults where a seat's cannot be read, as on the host: netplay_seat_control_models) and the
// players' names.
void lay_net_seats(App& app, const NetStart& start);
// The started game's seats laid over the application, the options pushed into the running World,
// and the game's NetSession.
void begin_net_session(App& app, NetStart start);

// Leaves the lobby: its client says goodbye, a hosted server stops; with a reason the player is told.
void leave_lobby(App& app, std::optional<std::string_view> reason);
// "net: {text}" on standard error (a text that already begins "net: " keeps its one prefix); the
// text is left in `app.net_error` for the front end's message dialog (a later report replaces one
// not yet shown).
void report_net_error(App& app, std::string_view text);

}  // namespace ruv::app::net
