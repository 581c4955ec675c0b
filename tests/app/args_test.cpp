/*
 * Feeds argument lists to parse_args and compares the outcome with an exact error message or a
 * complete Args record. The big table covers single options, their order and their refusals. The
 * tests after it pin the defaults, the on/off pairs, the link between those pairs and the settings
 * table, and the help texts. Wanted records start from a default Args and are edited, so a stray
 * write to another field shows up as a mismatch. The tests share no mutable state and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/config/args.hpp"
#include "app/config/level_paths.hpp"
#include "app/config/settings.hpp"

namespace args_test {

namespace {

using namespace ruv::app;
using ruv::sim::GameId;
namespace fs = std::filesystem;

// One command line: either the exact refusal, or the changes from the default record.
struct Case {
  // Holds the arguments without the program name, which the table's loop puts in front before
  // parsing.
  std::vector<std::string> args;
  // This string alone selects the branch in the loop, so a refusal with an empty message cannot be
  // expressed as a case.
  std::string error;                   // empty: the line is accepted
  // Null for refusals. The loop must not reach the call for those, because calling an empty
  // std::function throws std::bad_function_call.
  std::function<void(Args&)> expect;  // applied to the defaults to form the wanted record
};

// With the second argument left out, the edit does nothing and the line must parse to the
// untouched defaults. That is how {"--slot", "0"} states that slot 0 equals not naming a slot.
Case ok(std::vector<std::string> args, std::function<void(Args&)> expect = [](Args&) {}) {
  return {std::move(args), "", std::move(expect)};
}
// The error must not be empty here: an empty one would send the case down the accepting branch,
// where the null expect would be called.
Case bad(std::vector<std::string> args, std::string error) { return {std::move(args), std::move(error), nullptr}; }

// Brackets around each argument keep empty strings and blanks visible in a failure message:
// {"--slot", ""} prints as "[--slot] [] ".
std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) text += "[" + a + "] ";
  return text;
}

// Shared by the four rows that mix a seat other than 1 with --campaign, --record, --replay or
// --replay-check. The rows put --seat both before and after the other option, and the message is
// the same either way. Seat 1 with a campaign is accepted, as it leaves the seat at its default.
const std::string kCombination =
    "--seat: a plain --level launch only (not with --campaign, --record, --replay or --replay-check)";

// Rows are independent, since each gets its own argv, parse result and wanted record. To cover a
// new option, add rows for the missing value, a bad value and an accepted one, and give the
// message character for character, because it is compared whole.
TEST(AppArgs, CommandLinesGiveTheRecordOrTheExactMessage) {
  // Taken from the program's own functions, so the table checks where these texts are attached
  // rather than what they say. Their wording is pinned literally in TheHelpTextsAreWhole. A change
  // to the spell list therefore breaks that test and leaves these rows alone.
  const std::string listing = spell_id_listing();
  // Help comes back through the error channel: parse_args reports --help as a failure whose
  // message is the usage text, hence bad() in the help rows.
  const std::string usage = usage_text();
  // Numbers typed by the user are often one higher than those stored: --slot +8 gives 7 and --seat
  // 8 gives 7. Repeated options overwrite, so --slot 3 --slot 0 ends at the default. In a
  // spellbook a repeated id keeps its first position but takes the later xp: "3,5:2,3:7" gives
  // {3,7},{5,2}, not {5,2},{3,7}.
  const Case cases[] = {
      ok({}),
      // Help ends parsing at once; a failure met earlier wins.
      bad({"--help"}, usage),
      bad({"-h"}, usage),
      bad({"--sky", "--help", "--slot", "x"}, usage),
      bad({"--slot", "x", "--help"}, "--slot: invalid digit found in string"),
      ok({"--level", "--help"}, [](Args& a) { a.level_path = "--help", a.level_given = true; }),
      // Only whole option names are options.
      bad({"--level=vn1:3"}, "unknown argument --level=vn1:3 (try --help)"),
      bad({"--sky=on"}, "unknown argument --sky=on (try --help)"),
      bad({"baked/vn1/level-000.obll"}, "unknown argument baked/vn1/level-000.obll (try --help)"),
      bad({"--Sky"}, "unknown argument --Sky (try --help)"),
      bad({"--sky", "-"}, "unknown argument - (try --help)"),
      // --level.
      bad({"--level"}, "--level needs a path or game:index"),
      ok({"--level", "vn1uf:12"}, [](Args& a) { a.level_path = "baked/vn1uf/level-012.obll", a.level_given = true; }),
      ok({"--level", "vn2:1234"}, [](Args& a) { a.level_path = "baked/vn2/level-1234.obll", a.level_given = true; }),
      ok({"--level", "vn1:+7"}, [](Args& a) { a.level_path = "baked/vn1/level-007.obll", a.level_given = true; }),
      bad({"--level", "vn1:"}, "--level vn1:: bad level index: cannot parse integer from empty string"),
      bad({"--level", "vn1:+"}, "--level vn1:+: bad level index: invalid digit found in string"),
      bad({"--level", "vn2:3:4"}, "--level vn2:3:4: bad level index: invalid digit found in string"),
      bad({"--level", "vn1:4294967296"}, "--level vn1:4294967296: bad level index: number too large to fit in target type"),
      bad({"--level", "foo:3"}, "--level foo:3: unknown game foo (vn1, vn1uf or vn2)"),
      bad({"--level", "VN1:+3"}, "--level VN1:+3: unknown game VN1 (vn1, vn1uf or vn2)"),
      ok({"--level", "foo:"}, [](Args& a) { a.level_path = "foo:", a.level_given = true; }),
      ok({"--level", "foo:x"}, [](Args& a) { a.level_path = "foo:x", a.level_given = true; }),
      ok({"--level", "foo:-3"}, [](Args& a) { a.level_path = "foo:-3", a.level_given = true; }),
      ok({"--level", "foo:4294967296"}, [](Args& a) { a.level_path = "foo:4294967296", a.level_given = true; }),
      ok({"--level", "C:\\levels\\x.obll"}, [](Args& a) { a.level_path = "C:\\levels\\x.obll", a.level_given = true; }),
      ok({"--level", "vn1:1", "--level", "my/level.obll"},
         [](Args& a) { a.level_path = "my/level.obll", a.level_given = true; }),
      // --campaign, --slot, --new-game.
      bad({"--campaign"}, "--campaign needs vn1, vn1uf or vn2"),
      bad({"--campaign", "VN2"}, "--campaign VN2: unknown campaign (vn1, vn1uf or vn2)"),
      ok({"--campaign", "vn1uf", "--new-game"}, [](Args& a) { a.campaign = GameId::vn1uf, a.new_game = true; }),
      bad({"--slot"}, "--slot needs a number"),
      ok({"--slot", "0"}),
      ok({"--slot", "1"}, [](Args& a) { a.slot = 0; }),
      ok({"--slot", "+8"}, [](Args& a) { a.slot = 7; }),
      ok({"--slot", "3", "--slot", "0"}),
      bad({"--slot", "9"}, "--slot must be 0 (fresh, unsaved), 1-6 (vn1/vn1uf) or 1-8 (vn2)"),
      bad({"--slot", "-1"}, "--slot: invalid digit found in string"),
      bad({"--slot", ""}, "--slot: cannot parse integer from empty string"),
      bad({"--slot", " 3"}, "--slot: invalid digit found in string"),
      bad({"--slot", "1_0"}, "--slot: invalid digit found in string"),
      bad({"--slot", "++1"}, "--slot: invalid digit found in string"),
      bad({"--slot", "18446744073709551616"}, "--slot: number too large to fit in target type"),
      bad({"--slot", "99999999999999999999x"}, "--slot: number too large to fit in target type"),
      // --seat and its combination check after the last argument.
      bad({"--seat"}, "--seat needs a wizard seat (1-8)"),
      bad({"--seat", "0"}, "--seat: seats are 1-8"),
      bad({"--seat", "9"}, "--seat: seats are 1-8"),
      bad({"--seat", "256"}, "--seat: number too large to fit in target type"),
      bad({"--seat", "x"}, "--seat: invalid digit found in string"),
      ok({"--seat", "8"}, [](Args& a) { a.seat = 7; }),
      ok({"--seat", "1", "--campaign", "vn1"}, [](Args& a) { a.campaign = GameId::vn1; }),
      bad({"--seat", "2", "--campaign", "vn1"}, kCombination),
      bad({"--record", "out.oblr", "--seat", "3"}, kCombination),
      bad({"--seat", "3", "--replay", "t.oblr"}, kCombination),
      bad({"--seat", "3", "--replay-check", "t.oblr"}, kCombination),
      ok({"--seat", "3", "--level", "vn2:4"},
         [](Args& a) { a.seat = 2, a.level_path = "baked/vn2/level-004.obll", a.level_given = true; }),
      // --tileset, --no-terrain-features.
      bad({"--tileset"}, "--tileset needs 0 or 1"),
      bad({"--tileset", "2"}, "--tileset must be 0 (temperate) or 1 (arctic)"),
      bad({"--tileset", "x"}, "--tileset: invalid digit found in string"),
      ok({"--tileset", "1", "--no-terrain-features"}, [](Args& a) { a.tileset = 1, a.terrain_features = false; }),
      // --set-spellbook: every failure carries the listing.
      bad({"--set-spellbook"}, "--set-spellbook needs a value\n" + listing),
      ok({"--set-spellbook", "3,5:2,3:7"},
         [](Args& a) { a.set_spellbook = std::vector<SpellbookEntry>{{3, 7}, {5, 2}}; }),
      ok({"--set-spellbook", " 4 : 2 "}, [](Args& a) { a.set_spellbook = std::vector<SpellbookEntry>{{4, 2}}; }),
      ok({"--set-spellbook", "+4:+0,25:2147483647,0:-0"},
         [](Args& a) { a.set_spellbook = std::vector<SpellbookEntry>{{4, 0}, {25, 2147483647}, {0, 0}}; }),
      bad({"--set-spellbook", "26"}, "--set-spellbook: spell id 26 is out of range\n" + listing),
      bad({"--set-spellbook", "300"}, "--set-spellbook: `300` is not a spell id\n" + listing),
      bad({"--set-spellbook", "list"}, "--set-spellbook: `list` is not a spell id\n" + listing),
      bad({"--set-spellbook", "4:-1"}, "--set-spellbook: `4:-1`: xp must be a non-negative integer\n" + listing),
      bad({"--set-spellbook", "4:"}, "--set-spellbook: `4:`: xp must be a non-negative integer\n" + listing),
      bad({"--set-spellbook", "4:2147483648"},
          "--set-spellbook: `4:2147483648`: xp must be a non-negative integer\n" + listing),
      bad({"--set-spellbook", "1,,2"}, "--set-spellbook: empty entry\n" + listing),
      bad({"--set-spellbook", "1, "}, "--set-spellbook: empty entry\n" + listing),
      // Netplay: the optional address of --host and --serve.
      ok({"--host"}, [](Args& a) { a.net_mode = NetMode::host, a.net_address = "0.0.0.0:7777"; }),
      ok({"--host", "--level", "vn1:1"},
         [](Args& a) {
           // The address of --host is optional, so the parser has to decide whether the next token
           // belongs to it. Here --level is left to be parsed as an option and the default address
           // is used, while "-x" and "-" in the rows below are taken as host names. The address of
           // --join is required, so there even "--sky" is consumed as one.
           a.net_mode = NetMode::host, a.net_address = "0.0.0.0:7777";
           // The index is padded to three digits, so vn1:1 becomes level-001; longer ones are kept
           // whole, as vn2:1234 shows above.
           a.level_path = "baked/vn1/level-001.obll", a.level_given = true;
         }),
      ok({"--host", "-x"}, [](Args& a) { a.net_mode = NetMode::host, a.net_address = "-x:7777"; }),
      ok({"--host", "-"}, [](Args& a) { a.net_mode = NetMode::host, a.net_address = "-:7777"; }),
      ok({"--host", ""}, [](Args& a) { a.net_mode = NetMode::host, a.net_address = "0.0.0.0:7777"; }),
      ok({"--host", "8000"}, [](Args& a) { a.net_mode = NetMode::host, a.net_address = "0.0.0.0:8000"; }),
      ok({"--host", "65535"}, [](Args& a) { a.net_mode = NetMode::host, a.net_address = "0.0.0.0:65535"; }),
      ok({"--host", "70000"}, [](Args& a) { a.net_mode = NetMode::host, a.net_address = "70000:7777"; }),
      ok({"--host", "example.org:9000"}, [](Args& a) { a.net_mode = NetMode::host, a.net_address = "example.org:9000"; }),
      ok({"--host", "example.org"}, [](Args& a) { a.net_mode = NetMode::host, a.net_address = "example.org:7777"; }),
      ok({"--serve"}, [](Args& a) { a.net_mode = NetMode::serve, a.net_address = "0.0.0.0:7777"; }),
      ok({"--serve", "+80", "--game", "vn1uf"},
         [](Args& a) { a.net_mode = NetMode::serve, a.net_address = "0.0.0.0:+80", a.game = GameId::vn1uf; }),
      bad({"--join"}, "--join needs the server's address"),
      ok({"--join", "9000"}, [](Args& a) { a.net_mode = NetMode::join, a.net_address = "127.0.0.1:9000"; }),
      ok({"--join", "--sky"}, [](Args& a) { a.net_mode = NetMode::join, a.net_address = "--sky:7777"; }),
      ok({"--host", "--join", "h:1"}, [](Args& a) { a.net_mode = NetMode::join, a.net_address = "h:1"; }),
      bad({"--game"}, "--game needs vn1, vn1uf or vn2"),
      bad({"--game", "vn3"}, "--game: unknown game vn3 (vn1, vn1uf or vn2)"),
      bad({"--passphrase"}, "--passphrase needs a word"),
      ok({"--passphrase", ""}, [](Args& a) { a.passphrase = ""; }),
      // Configuration.
      bad({"--config"}, "--config needs a path"),
      ok({"--config", "my.json"}, [](Args& a) { a.config_path = fs::path("my.json"); }),
      bad({"--pool-slots"}, "--pool-slots needs a count"),
      bad({"--pool-slots", "1"}, "--pool-slots must be in 2..=60000 (slots are u16)"),
      bad({"--pool-slots", "60001"}, "--pool-slots must be in 2..=60000 (slots are u16)"),
      bad({"--pool-slots", "x"}, "--pool-slots: invalid digit found in string"),
      ok({"--pool-slots", "2"}, [](Args& a) { a.pool_slots = 2; }),
      ok({"--pool-slots", "60000"}, [](Args& a) { a.pool_slots = 60000; }),
      bad({"--awake-range"}, "--awake-range needs a tile count (0 = always awake)"),
      bad({"--awake-range", "4294967296"}, "--awake-range: number too large to fit in target type"),
      ok({"--awake-range", "0"}, [](Args& a) { a.awake_range = 0; }),
      bad({"--fog-distance"}, "--fog-distance needs a tile count (0 = no fog)"),
      bad({"--fog-distance", "256"}, "--fog-distance must be 0..=255 (the map is 256 tiles)"),
      bad({"--fog-distance", "-1"}, "--fog-distance: invalid digit found in string"),
      ok({"--fog-distance", "255", "--dev-mode"}, [](Args& a) { a.fog_distance = 255, a.dev_mode = true; }),
      bad({"--thrust"}, "--thrust needs classic|enhanced"),
      bad({"--thrust", "Enhanced"}, "--thrust needs classic|enhanced"),
      ok({"--thrust", "vn1"}, [](Args& a) { a.thrust = ThrustModel::classic; }),
      ok({"--thrust", "enhanced"}, [](Args& a) { a.thrust = ThrustModel::enhanced; }),
      bad({"--altitude"}, "--altitude needs classic|enhanced"),
      bad({"--altitude", "lift"}, "--altitude needs classic|enhanced"),
      ok({"--altitude", "faithful"}, [](Args& a) { a.altitude = AltitudeModel::classic; }),
      ok({"--altitude", "extended-lift"}, [](Args& a) { a.altitude = AltitudeModel::enhanced; }),
      bad({"--bindings"}, "--bindings needs classic|wasd"),
      bad({"--bindings", "arrows"}, "--bindings needs classic|wasd"),
      ok({"--bindings", "classic"}, [](Args& a) { a.bindings = Bindings::classic; }),
      bad({"--subtitles"}, "--subtitles needs on|off"),
      bad({"--subtitles", "no"}, "--subtitles needs on|off"),
      ok({"--subtitles", "auto"}, [](Args& a) { a.subtitles = Subtitles::on; }),
      ok({"--subtitles", "off"}, [](Args& a) { a.subtitles = Subtitles::off; }),
      bad({"--rival-tags"}, "--rival-tags needs auto|on|off"),
      bad({"--rival-tags", "yes"}, "--rival-tags needs auto|on|off"),
      ok({"--rival-tags", "auto"}, [](Args& a) { a.rival_tags = RivalTags::auto_; }),
      bad({"--spell-selector"}, "--spell-selector needs auto|vn1|vn2|vn1+vn2"),
      bad({"--spell-selector", "vn3"}, "--spell-selector needs auto|vn1|vn2|vn1+vn2"),
      ok({"--spell-selector", "vn1+vn2"}, [](Args& a) { a.spell_selector = SpellSelector::vn1_vn2; }),
      bad({"--anti-aliasing"}, "--anti-aliasing wants off|msaa|1.5x|2x"),
      bad({"--anti-aliasing", "4x"}, "--anti-aliasing wants off|msaa|1.5x|2x"),
      ok({"--anti-aliasing", "1.5x"}, [](Args& a) { a.anti_aliasing = AntiAliasing::ssaa15; }),
      ok({"--anti-aliasing", "2x"}, [](Args& a) { a.anti_aliasing = AntiAliasing::ssaa2; }),
      // On/off pairs: the last one given counts.
      ok({"--sky", "--no-sky"}, [](Args& a) { a.sky = false; }),
      ok({"--windowed"}, [](Args& a) { a.fullscreen = false; }),
      ok({"--no-movie-subtitles", "--stats"}, [](Args& a) { a.movie_subtitles = false, a.stats_screen = true; }),
      // Recording, replay and film.
      bad({"--replay"}, "--replay needs a .oblr path"),
      bad({"--replay-check"}, "--replay-check needs a .oblr path"),
      bad({"--record"}, "--record needs an output .oblr path"),
      ok({"--replay", "a.oblr", "--replay-check", "b.oblr", "--record", "c.oblr", "--thirdperson"},
         [](Args& a) {
           // The parser accepts these three together and stores each path in its own field. Unlike
           // --seat, they have no combination refusal among themselves here.
           a.replay = fs::path("a.oblr"), a.replay_check = fs::path("b.oblr"), a.record = fs::path("c.oblr");
           // Differs from the default record, which the next row relies on: there --firstperson
           // after --thirdperson must bring the field back to its default.
           a.third_person = true;
         }),
      ok({"--thirdperson", "--firstperson"}),
      bad({"--film"}, "--film needs an output directory"),
      bad({"--film-from"}, "--film-from needs a turn"),
      bad({"--film-from", "x"}, "--film-from: invalid digit found in string"),
      bad({"--film-to"}, "--film-to needs a turn"),
      bad({"--film-to", "18446744073709551616"}, "--film-to: number too large to fit in target type"),
      bad({"--film-rate"}, "--film-rate needs a frames-per-turn count"),
      bad({"--film-rate", "4294967296"}, "--film-rate: number too large to fit in target type"),
      ok({"--film", "frames", "--film-from", "10", "--film-to", "18446744073709551615", "--film-rate", "0"},
         [](Args& a) { a.film = fs::path("frames"), a.film_from = 10, a.film_to = UINT64_MAX, a.film_rate = 0; }),
      // Headless tools.
      bad({"--screenshot"}, "--screenshot needs a path"),
      bad({"--camera"}, "--camera needs x,y,z,yaw,pitch"),
      bad({"--camera", "1,2,3"}, "--camera needs exactly 5 values"),
      bad({"--camera", "1,2,3,4,5,6"}, "--camera needs exactly 5 values"),
      bad({"--camera", "1,2,x,4,5,6"}, "--camera: invalid float literal"),
      bad({"--camera", ""}, "--camera: cannot parse float from empty string"),
      bad({"--camera", "1,2,3,4,5,"}, "--camera: cannot parse float from empty string"),
      bad({"--camera", "1,2,3,4,0x5"}, "--camera: invalid float literal"),
      ok({"--screenshot", "o.png", "--camera", " 1.5 , -2,3e1,1.,+.5", "--map-view"},
         [](Args& a) {
           // Blanks around a value are dropped, and exponents, a trailing point and a leading plus
           // or point are accepted: "3e1" gives 30 and "+.5" gives 0.5. The chosen numbers are
           // exact in binary, so comparing the floats for equality is sound. Keep to such values
           // when adding rows, or write the literal so that it rounds the same way.
           a.screenshot = fs::path("o.png"), a.camera = std::array<float, 5>{1.5f, -2.0f, 30.0f, 1.0f, 0.5f};
           a.map_view = true;
         }),
      bad({"--anim-turn"}, "--anim-turn needs a turn count"),
      bad({"--anim-turn", "."}, "--anim-turn: invalid float literal"),
      bad({"--anim-turn", "1e"}, "--anim-turn: invalid float literal"),
      bad({"--anim-turn", "+"}, "--anim-turn: invalid float literal"),
      bad({"--anim-turn", ""}, "--anim-turn: cannot parse float from empty string"),
      ok({"--anim-turn", "-2.5E-1"}, [](Args& a) { a.anim_turn = -0.25f; }),
      bad({"--map"}, "--map needs a path"),
      bad({"--map-scale"}, "--map-scale needs a factor"),
      bad({"--map-scale", "0"}, "--map-scale must be 1..=16"),
      bad({"--map-scale", "17"}, "--map-scale must be 1..=16"),
      bad({"--map-scale", "x"}, "--map-scale: invalid digit found in string"),
      bad({"--map-settle"}, "--map-settle needs a tick count"),
      bad({"--map-settle", "x"}, "--map-settle wants an integer"),
      bad({"--map-settle", "4294967296"}, "--map-settle wants an integer"),
      ok({"--map", "m.png", "--map-scale", "16", "--map-settle", "8"},
         [](Args& a) { a.map = fs::path("m.png"), a.map_scale = 16, a.map_settle = 8; }),
      bad({"--flock-probe"}, "--flock-probe needs a csv path"),
      bad({"--probe-ticks"}, "--probe-ticks needs a count"),
      bad({"--probe-ticks", "1.5"}, "--probe-ticks: invalid digit found in string"),
      bad({"--probe-every"}, "--probe-every needs a tick interval"),
      bad({"--probe-every", ""}, "--probe-every: cannot parse integer from empty string"),
      ok({"--probe-every", "0"}),
      ok({"--flock-probe", "p.csv", "--probe-ticks", "10", "--probe-every", "5", "--probe-strip"},
         [](Args& a) { a.flock_probe = fs::path("p.csv"), a.probe_ticks = 10, a.probe_every = 5, a.probe_strip = true; }),
      bad({"--probe-pose"}, "--probe-pose needs far|start|hover[:ALT]|approach[:ALT]|orbit[:ALT]"),
      ok({"--probe-pose", "nonsense"}, [](Args& a) { a.probe_pose = "nonsense"; }),
      bad({"--probe-species"}, "--probe-species needs class,model"),
      bad({"--probe-species", "5"}, "--probe-species 5: expected class,model"),
      bad({"--probe-species", "5, 1"}, "--probe-species: invalid digit found in string"),
      bad({"--probe-species", "256,1"}, "--probe-species: number too large to fit in target type"),
      bad({"--probe-species", "3,4,5"}, "--probe-species: invalid digit found in string"),
      bad({"--probe-species", ",4"}, "--probe-species: cannot parse integer from empty string"),
      ok({"--probe-species", "3,+4"}, [](Args& a) { a.probe_species = {3, 4}; }),
      bad({"--probe-dis"}, "--probe-dis needs dis ids (comma-separated)"),
      bad({"--probe-dis", "1,,2"}, "--probe-dis: cannot parse integer from empty string"),
      bad({"--probe-dis", "1,"}, "--probe-dis: cannot parse integer from empty string"),
      bad({"--probe-dis", "1, 2"}, "--probe-dis: invalid digit found in string"),
      bad({"--probe-dis", "65536"}, "--probe-dis: number too large to fit in target type"),
      ok({"--probe-dis", "9", "--probe-dis", "1,2,65535"}, [](Args& a) { a.probe_dis = {1, 2, 65535}; }),
  };
  // The failing row is identified by joined(c.args) in the messages, since the loop gives no
  // index.
  for (const auto& c : cases) {
    // The first element stands for the program name and is not parsed as an argument. Without it
    // the first real argument of a row would take that place, and {"--sky", "--no-sky"} would be
    // seen as --no-sky alone.
    std::vector<std::string> argv{"vivivide"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto parsed = parse_args(argv);
    if (!c.error.empty()) {
      // A fatal check, because error() is read on the next line and needs a failed result. It ends
      // the whole test, so rows after a wrongly accepted line are not tried; a wrong message below
      // is reported and the loop goes on.
      ASSERT_FALSE(parsed.ok()) << joined(c.args);
      EXPECT_EQ(parsed.error().message, c.error) << joined(c.args);
      // Leaves before the expect call, which is null for refusals.
      continue;
    }
    // Reading error() in the streamed text is fine on success, since gtest evaluates the stream
    // only when the assertion fails. The check must be fatal because *parsed is read below.
    ASSERT_TRUE(parsed.ok()) << joined(c.args) << "-> " << parsed.error().message;
    Args want;
    // Applied to a fresh default record, so an edit needs to name just the fields the line
    // changes. A field forgotten in the lambda fails the comparison in the same way as a field
    // wrongly set by the parser.
    c.expect(want);
    EXPECT_TRUE(*parsed == want) << joined(c.args);
  }
}

// The table cannot notice a changed default, because both the parsed and the wanted record start
// from the same Args. These literals pin the values instead, so a deliberate change of default has
// to be repeated here.
TEST(AppArgs, DefaultsOfTheRecord) {
  const Args a;
  EXPECT_EQ(a.level_path, fs::path("baked") / "vn1" / "level-000.obll");
  // The path has a usable value even when no level was named, so this flag is what tells a default
  // level from one given with --level. The accepting --level rows in the table set both fields for
  // that reason.
  EXPECT_FALSE(a.level_given);
  EXPECT_TRUE(a.terrain_features);
  // The largest value stands for no end turn given. The film row of the table passes
  // 18446744073709551615, which is this same number, so that row shows the full 64-bit range is
  // accepted but cannot show the field being moved.
  EXPECT_EQ(a.film_to, UINT64_MAX);
  EXPECT_EQ(a.film_rate, 1u);
  EXPECT_EQ(a.map_scale, 4u);
  EXPECT_EQ(a.probe_ticks, 8000u);
  EXPECT_EQ(a.probe_every, 1u);
  EXPECT_EQ(a.probe_pose, "start");
  // The outer parentheses keep the commas of the pair from being read as separators between macro
  // arguments.
  EXPECT_EQ(a.probe_species, (std::pair<uint8_t, uint8_t>{5, 1}));
  EXPECT_EQ(a.net_mode, NetMode::none);
  EXPECT_TRUE(a.net_address.empty());
}

// Every on/off pair of the parser: both forms parse and set the pair's field and no other, the
// last form given wins, and no field or form belongs to two pairs.
TEST(AppArgs, EveryOnOffPairSetsItsField) {
  // Takes the list by value, so putting the program name in front does not touch the caller's
  // strings.
  const auto parse = [](std::vector<std::string> forms) {
    forms.insert(forms.begin(), "vivivide");
    return parse_args(forms);
  };
  // One set holds both forms, so a clash is found even when one pair's on form equals another
  // pair's off form. The views do not own their text; they point at the strings the option table
  // refers to, which must stay alive for the loop.
  std::set<std::string_view> forms;
  // Member pointers can be compared for equality but have no ordering, so they go in a vector
  // searched with std::count instead of a std::set. The fields are optional<bool>, which lets a
  // record tell "off" from "not given".
  std::vector<std::optional<bool> Args::*> fields;
  // With an empty list the loop below would run zero times and the test would pass without
  // checking anything.
  ASSERT_FALSE(on_off_options().empty());
  for (const OnOffOption& pair : on_off_options()) {
    SCOPED_TRACE(pair.on);
    // insert() reports false in second when the text was already there, which makes these two
    // lines the duplicate check as well as the bookkeeping.
    EXPECT_TRUE(forms.insert(pair.on).second);
    EXPECT_TRUE(forms.insert(pair.off).second);
    // Must come before the push_back, or the pair would count itself and give 1.
    EXPECT_EQ(std::count(fields.begin(), fields.end(), pair.field), 0);
    fields.push_back(pair.field);
    for (bool on : {true, false}) {
      const std::string form(on ? pair.on : pair.off);
      auto parsed = parse({form});
      ASSERT_TRUE(parsed.ok()) << form;
      Args want;
      // Sets the field even for the off form: an optional holding false is not equal to an empty
      // one. An off form that merely left the field unset would therefore fail the comparison.
      want.*(pair.field) = on;
      EXPECT_TRUE(*parsed == want) << form;
      // Gives the opposite form first and expects the same record as the form alone. For the pair
      // --sky and --no-sky with on false, the line is "--sky --no-sky" and sky must end as false;
      // the other pass checks the reverse order.
      const std::string other(on ? pair.off : pair.on);
      auto last = parse({other, form});
      ASSERT_TRUE(last.ok()) << other << " " << form;
      EXPECT_TRUE(*last == want) << other << " " << form;
    }
  }
}

// Each on/off pair reaches the one on/off setting whose command-line form is one of the pair's:
// the on form turns it on and the off form off, and no other on/off setting moves (a preset row
// may follow). Every on/off setting whose command-line form stands alone has its pair.
TEST(AppArgs, EveryOnOffPairOverridesItsSetting) {
  // Built once and shared by the lambdas below, so that position i means the same setting in the
  // table and in both label lists.
  const std::vector<SettingEntry> table = build_settings_table();
  // Decides by the kind of value the row yields for the default configuration, not by its key or
  // its label.
  const auto on_off_row = [](const SettingEntry& row) {
    return std::holds_alternative<SettingValue::Bool>(row.value(default_config()).v);
  };
  // Runs one form through the same steps for a fresh default configuration: parse, apply the
  // overrides, then read the label of each row in table order. Starting anew each time keeps one
  // pair's changes from leaking into the next.
  const auto labels = [&](std::string_view form) {
    auto parsed = parse_args(std::vector<std::string>{"vivivide", std::string(form)});
    // A non-fatal check, because gtest's fatal ones return without a value and this lambda returns
    // a vector. The test on parsed below therefore has to guard the dereference; after a failed
    // parse the labels are those of the defaults.
    EXPECT_TRUE(parsed.ok()) << form;
    Config config = default_config();
    if (parsed) apply_arg_overrides(*parsed, config);
    std::vector<std::string> out;
    for (const SettingEntry& row : table) out.push_back(on_off_label(row.value(config)));
    return out;
  };
  for (const OnOffOption& pair : on_off_options()) {
    SCOPED_TRACE(pair.on);
    const std::vector<std::string> on = labels(pair.on);
    const std::vector<std::string> off = labels(pair.off);
    // Both lists are indexed by table position below, so a differing length must stop the test
    // here.
    ASSERT_EQ(on.size(), table.size());
    ASSERT_EQ(off.size(), table.size());
    size_t moved = 0;
    for (size_t i = 0; i < table.size(); ++i) {
      // Compares the two forms with each other, not with the default. A setting that is on by
      // default does not move under its on form, yet the two forms still give "on" and "off". Rows
      // of another kind, such as a preset that follows the change, are skipped.
      if (on[i] == off[i] || !on_off_row(table[i])) continue;
      ++moved;
      // The table may name either form of the pair, so both are accepted. A row without a
      // command-line form compares unequal to both and fails here if it moved.
      EXPECT_TRUE(table[i].cli == pair.on || table[i].cli == pair.off) << table[i].key;
      EXPECT_EQ(on[i], "on") << table[i].key;
      EXPECT_EQ(off[i], "off") << table[i].key;
    }
    // Zero means the parsed field never reached a setting; two or more means one pair drives
    // several.
    EXPECT_EQ(moved, 1u);
  }
  // The opposite direction: the loop above starts from the pairs and would not notice an on/off
  // setting that has no pair.
  for (const SettingEntry& row : table) {
    if (!row.cli || !on_off_row(row)) continue;
    // A form that parses as one bare argument must be an on/off switch. Refusals of whatever kind
    // skip the row, including a form the parser does not know; the next test is the one that
    // catches that.
    if (!parse_args(std::vector<std::string>{"vivivide", std::string(*row.cli)})) continue;  // takes a value
    // Kept in a variable so that begin() and end() below come from the same object.
    const auto pairs = on_off_options();
    EXPECT_TRUE(std::any_of(pairs.begin(), pairs.end(),
                            [&](const OnOffOption& p) { return row.cli == p.on || row.cli == p.off; }))
        << row.key << ": " << *row.cli;
  }
}

// The settings summary names a row's command-line form; the parser must know every one of them.
TEST(AppArgs, EveryCommandLineFormTheSettingsTableNamesIsAnOption) {
  for (const SettingEntry& row : build_settings_table()) {
    if (!row.cli) continue;
    // Cuts off a value hint after the first blank, so a form like "--thrust classic|enhanced" is
    // tried as "--thrust". Without a blank, find gives npos and substr keeps the whole string.
    const std::string option(row.cli->substr(0, row.cli->find(' ')));
    // The option is given without a value on purpose. An option that needs one is refused, for
    // example with "--level needs a path or game:index", and that still proves the parser knows
    // it; only the "unknown argument" wording counts as a failure.
    auto parsed = parse_args(std::vector<std::string>{"vivivide", option});
    if (!parsed) {
      EXPECT_EQ(parsed.error().message.find("unknown argument"), std::string::npos) << row.key << ": " << option;
    }
  }
}

TEST(AppArgs, UsageTextPointsAtOurConfigurationSource) {
  const std::string usage = usage_text();
  // Searching backwards from position 0 can match at the very start only, so this is a prefix test
  // that does not scan the rest of the text.
  EXPECT_EQ(usage.rfind("usage: vivivide [--level <game:index> | <baked/.../level-NNN.obll>]", 0), 0u);
  EXPECT_NE(usage.find("(netplay; port 7777 by default;"), std::string::npos);
  const std::string tail = "]\nenhancements persist in vivivide.json (see src/app/config/config.cpp)";
  // Must be fatal: with a text shorter than the tail, the unsigned subtraction in the next line
  // would wrap to a huge offset and substr would throw.
  ASSERT_GE(usage.size(), tail.size());
  EXPECT_EQ(usage.substr(usage.size() - tail.size()), tail);
  // The single newline is the one inside tail, so the option list has to stay one unbroken line
  // however long it grows.
  EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 1);
  // Checks that the file named in the help text is really there. It reads the source tree at run
  // time, and RUV_TEST_SOURCE_DIR has to name a directory two levels below the root for the path
  // to resolve.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(RUV_TEST_SOURCE_DIR) / "../../src/app/config/config.cpp"));
}

// The two help texts whole, as the command line gives them: the usage text for --help (this tree
// names its own configuration source and has no film encoder to point at), and the spell ids with
// the refusal of --set-spellbook list, the first game's 24 names and the second game's 26.
TEST(AppArgs, TheHelpTextsAreWhole) {
  // The pieces join into one string, so where they break means nothing, but the blank at the end
  // of a piece counts. The text holds an ellipsis and dashes outside ASCII and is compared byte by
  // byte, so this file and the parser's source need the same encoding.
  const std::string usage =
      "usage: vivivide [--level <game:index> | <baked/.../level-NNN.obll>] [--campaign vn1|vn1uf|vn2 "
      "[--slot N] [--new-game]] [--seat 1-8 (fly that wizard seat; --level only)] [--host [ADDR] | "
      "--join ADDR | --serve [ADDR] (netplay; port 7777 by default; --host = a server in this app "
      "+ its admin player, --serve = the dedicated server alone, headless; needs --game vn1|vn1uf|vn2) "
      "[--passphrase WORD]] (slot 0 = default: a fresh run, saved only from the in-game menu) [--tileset "
      "0|1] [--config <path>] [--smooth-shading|--no-smooth-shading] [--smooth-textures|--no-smooth-textures] "
      "[--segment-order|--no-segment-order] [--map-triggers|--no-map-triggers] [--crosshair|--no-crosshair] "
      "[--coords|--no-coords] [--health-bars|--no-health-bars] [--dev-spells|--no-dev-spells] [--plausible-spellbook|--no-plausible-spellbook] "
      "[--set-spellbook id[:xp],id,… (the exact level-start book by in-level spell id; `--set-spellbook "
      "list` prints the ids)] [--wheel-spells|--no-wheel-spells] [--invincible|--no-invincible] [--ghost|--no-ghost] "
      "[--inert|--no-inert] [--weightless|--no-weightless] [--expose-jar-spells|--no-expose-jar-spells] "
      "[--grace-meter|--no-grace-meter] [--dev-mode] [--thrust classic|enhanced] [--altitude classic|enhanced] "
      "[--bindings classic|wasd] [--spell-selector auto|vn1|vn2|vn1+vn2] [--rival-tags auto|on|off] "
      "[--subtitles on|off] [--fog-distance TILES (0 = no fog)] [--sky|--no-sky] [--reflections|--no-reflections] "
      "[--horizon-cull|--no-horizon-cull] [--light-sources|--no-light-sources] [--vsync|--no-vsync] "
      "[--fullscreen|--windowed] [--movies|--no-movies] [--stats|--no-stats] [--anti-aliasing off|msaa|1.5x|2x] "
      "[--fps|--no-fps] [--screenshot out.png [--camera x,y,z,yaw,pitch] [--map-view] [--anim-turn "
      "N]] [--map out.png [--map-scale N] [--map-settle TICKS (VN2 terrain is BUILT by gameplay ticks "
      "— 0 renders an unbuilt level; 8 matches a recording's first frame)]] [--no-terrain-features] "
      "[--pool-slots N] [--awake-range TILES (0 = always awake)] [--replay take.oblr (play a recording "
      "— retail or port — as the session; level from the header)] [--firstperson (default: replay "
      "through the vaskel's own eye, the recorded pose hidden) | --thirdperson (watch it from a boom "
      "behind the vaskel, the recorded pose solid)] [--film DIR [--film-from TURN] [--film-to TURN] "
      "[--film-rate N (frames per game turn, default 1 = 24 fps)] (capture the session as numbered "
      "PNG frames on a fixed clock — one frame per 1/N turn, nothing dropped — seeking to --film-from "
      "first, exiting at --film-to or when the take ends; usually with --replay)] [--replay-check "
      "take.oblr (headless: whole take + drift summary; exit 0 = zero divergence)] [--record out.oblr "
      "(write this session as a port recording; WITH --replay/--replay-check it re-records the take "
      "as an INPUT-ONLY port take — the recovered input, no state/obs channels, ~150x smaller and "
      "shareable. The originals stay the conformance oracle)] [--flock-probe out.csv [--probe-ticks "
      "N] [--probe-every N] [--probe-pose far|start|hover[:ALT]|approach[:ALT]|orbit[:ALT]] [--probe-species "
      "CLASS,MODEL] [--probe-strip] [--probe-dis N,N..]]"
      "\n"
      "enhancements persist in vivivide.json (see src/app/config/config.cpp)";
  // Ends with a newline, unlike the usage text. Ids are right-aligned, so 0 to 9 carry one more
  // blank than 10 and up. The highest id listed, 25, is also the last one the parser takes: the
  // table above accepts 25 and refuses 26 as out of range.
  const std::string listing =
      "--set-spellbook takes a comma-separated list of in-level spell ids, e.g. `--set-spellbook "
      "0,4,7`. VN2 entries may carry banked experience as `id:xp` (default 0; a campaign scroll banks "
      "4 XP into every owned spell, and the level's SPELLS `xpos1` ladder turns the bank into the "
      "tier). Ids by game:\n"
      "  VN1 / UF (0..23):\n"
      "     0  Fireball\n"
      "     1  Heal\n"
      "     2  Accelerate\n"
      "     3  Possess\n"
      "     4  Shield\n"
      "     5  Beyond Sight\n"
      "     6  Earthquake\n"
      "     7  Meteor\n"
      "     8  Volcano\n"
      "     9  Crater\n"
      "    10  Teleport\n"
      "    11  Duel to the Death\n"
      "    12  Invisible\n"
      "    13  Steal Mana\n"
      "    14  Rebound\n"
      "    15  Lightning Bolt\n"
      "    16  Create Castle\n"
      "    17  Undead Army\n"
      "    18  Lightning Storm\n"
      "    19  Mana Magnet\n"
      "    20  Wall of Fire\n"
      "    21  Accelerate Backwards\n"
      "    22  Global Death\n"
      "    23  Rapid Fireball\n"
      "  VN2 (0..25):\n"
      "     0  Fireball\n"
      "     1  Possession\n"
      "     2  Castle\n"
      "     3  Speed Up\n"
      "     4  Metamorph\n"
      "     5  Heal\n"
      "     6  Shield\n"
      "     7  Lightning\n"
      "     8  Rebound\n"
      "     9  Meteor\n"
      "    10  Teleport\n"
      "    11  Invisible\n"
      "    12  Beyond Sight\n"
      "    13  Steal Mana\n"
      "    14  Duel\n"
      "    15  Tremor\n"
      "    16  Crater\n"
      "    17  Earthquake\n"
      "    18  Volcano\n"
      "    19  Summon Army\n"
      "    20  Gravity Well\n"
      "    21  Whirlwind\n"
      "    22  Fool's Mana\n"
      "    23  Magic Mine\n"
      "    24  Alliance\n"
      "    25  Cave-In\n";
  // Returns the word "parsed" for an accepted line, so a missing refusal shows up as a plain
  // string mismatch and error() is not read on a successful result.
  const auto refusal = [](std::vector<std::string> argv) {
    argv.insert(argv.begin(), "vivivide");
    auto parsed = parse_args(argv);
    return parsed ? std::string("parsed") : parsed.error().message;
  };
  EXPECT_EQ(refusal({"--help"}), usage);
  // The valid --level before -h does not change the text, and --bogus after it is not reached;
  // otherwise the message would be about an unknown argument.
  EXPECT_EQ(refusal({"--level", "vn1:3", "-h", "--bogus"}), usage);
  // There is no separate listing mode: "list" fails as a bad spell id, and the ids come along
  // because failures of this option carry the listing.
  EXPECT_EQ(refusal({"--set-spellbook", "list"}), "--set-spellbook: `list` is not a spell id\n" + listing);
  EXPECT_EQ(refusal({"--set-spellbook"}), "--set-spellbook needs a value\n" + listing);
}

}  // namespace

}  // namespace args_test
