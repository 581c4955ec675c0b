/*
 * Turns the command line into an Args record, lays the given options over a Config and builds the
 * usage text. parse_args walks the arguments once with a cursor; for each name apply_option
 * searches the on/off table first and then a chain of comparisons, taking any value through the
 * same cursor. The first error ends parsing and becomes the result. apply_arg_overrides is a
 * separate step that leaves a key alone when its option is unset, so the configuration must hold
 * its own values before that call.
 */
#include "app/config/args.hpp"

#include <algorithm>
#include <string_view>

#include "app/config/cli_number.hpp"

namespace ruv::app {

namespace {

using std::string_view;

// Each row holds the word that stores true, the word that stores false and the Args member both of
// them write. A new row is enough for parsing, but the setting reaches the configuration only
// through its own line in apply_arg_overrides, and the usage text has to be extended by hand. An
// off word need not begin with --no-: --windowed clears fullscreen.
constexpr OnOffOption kOnOffOptions[] = {
    {"--smooth-shading", "--no-smooth-shading", &Args::smooth_shading},
    {"--smooth-textures", "--no-smooth-textures", &Args::smooth_textures},
    {"--segment-order", "--no-segment-order", &Args::segment_order},
    {"--map-triggers", "--no-map-triggers", &Args::map_trigger_areas},
    {"--crosshair", "--no-crosshair", &Args::crosshair},
    {"--coords", "--no-coords", &Args::coords},
    {"--health-bars", "--no-health-bars", &Args::health_bars},
    {"--dev-spells", "--no-dev-spells", &Args::dev_spells},
    {"--plausible-spellbook", "--no-plausible-spellbook", &Args::plausible_spellbook},
    {"--wheel-spells", "--no-wheel-spells", &Args::wheel_spells},
    {"--invincible", "--no-invincible", &Args::invincible},
    {"--ghost", "--no-ghost", &Args::ghost},
    {"--inert", "--no-inert", &Args::inert},
    {"--weightless", "--no-weightless", &Args::weightless},
    {"--expose-jar-spells", "--no-expose-jar-spells", &Args::expose_jar_spells},
    {"--grace-meter", "--no-grace-meter", &Args::grace_meter},
    {"--sky", "--no-sky", &Args::sky},
    {"--reflections", "--no-reflections", &Args::reflections},
    {"--horizon-cull", "--no-horizon-cull", &Args::horizon_cull},
    {"--light-sources", "--no-light-sources", &Args::light_sources},
    {"--vsync", "--no-vsync", &Args::vsync},
    {"--fullscreen", "--windowed", &Args::fullscreen},
    {"--movies", "--no-movies", &Args::movies},
    {"--stats", "--no-stats", &Args::stats_screen},
    {"--movie-subtitles", "--no-movie-subtitles", &Args::movie_subtitles},
    {"--fps", "--no-fps", &Args::fps},
};

// One accepted spelling and the value it selects. Several spellings may share a value, which is
// how the lists below take aliases.
template <class E>
struct Word {
  string_view word;
  E value;
};

// A value option whose value is one word of a fixed list (compared exactly).
template <class E, size_t N>
std::optional<E> word_value(const std::string* value, const Word<E> (&words)[N]) {
  // A missing argument arrives as null and gives the same empty result as a word outside the list,
  // so the caller answers both with one message.
  if (value == nullptr) return std::nullopt;
  for (const auto& w : words)
    if (*value == w.word) return w.value;
  return std::nullopt;
}

// vn1 is a second spelling of classic; the error and usage texts name only classic and enhanced.
constexpr Word<ThrustModel> kThrustWords[] = {
    {"classic", ThrustModel::classic}, {"vn1", ThrustModel::classic}, {"enhanced", ThrustModel::enhanced}};
constexpr Word<AltitudeModel> kAltitudeWords[] = {{"classic", AltitudeModel::classic},
                                                  {"faithful", AltitudeModel::classic},
                                                  {"enhanced", AltitudeModel::enhanced},
                                                  {"extended-lift", AltitudeModel::enhanced}};
constexpr Word<Bindings> kBindingsWords[] = {{"classic", Bindings::classic}, {"wasd", Bindings::wasd}};
// auto gives the same value as on, so no third state is stored, unlike --rival-tags, where auto
// has a value of its own.
constexpr Word<Subtitles> kSubtitlesWords[] = {
    {"on", Subtitles::on}, {"auto", Subtitles::on}, {"off", Subtitles::off}};
constexpr Word<RivalTags> kRivalTagsWords[] = {
    {"auto", RivalTags::auto_}, {"on", RivalTags::on}, {"off", RivalTags::off}};
constexpr Word<SpellSelector> kSpellSelectorWords[] = {{"auto", SpellSelector::auto_},
                                                       {"vn1", SpellSelector::vn1},
                                                       {"vn2", SpellSelector::vn2},
                                                       {"vn1+vn2", SpellSelector::vn1_vn2}};
constexpr Word<AntiAliasing> kAntiAliasingWords[] = {{"off", AntiAliasing::off},
                                                     {"msaa", AntiAliasing::msaa},
                                                     {"1.5x", AntiAliasing::ssaa15},
                                                     {"2x", AntiAliasing::ssaa2}};

// The arguments still to be read.
struct Cursor {
  std::span<const std::string> argv;
  // Starts at 1 to pass over the program's name. With an empty argv it already lies beyond the
  // end, and the comparisons with size() then report that no argument is left.
  size_t next = 1;

  // Moves past the argument it returns; at the end it returns null and stays put. The text itself
  // is not looked at, so `--map --sky` takes "--sky" as the path. The pointer leads into argv,
  // whose strings must outlive its use.
  const std::string* take() { return next < argv.size() ? &argv[next++] : nullptr; }
  // The optional address of --host and --serve: the next argument unless it begins with two
  // hyphens (an argument of one character is always taken).
  const std::string* take_address() {
    if (next >= argv.size()) return nullptr;
    const std::string& arg = argv[next];
    // In `--host --game vn1` the cursor stays on --game, which is then read as the next option,
    // and the address counts as not given.
    if (arg.size() >= 2 && arg[0] == '-' && arg[1] == '-') return nullptr;
    ++next;
    return &arg;
  }
};

// taken means the name and any value it needs were consumed, unknown that nothing matched the
// name, and failed that parsing must stop with the stored error text.
enum class Outcome : uint8_t { taken, unknown, failed };

// Applies one argument. On `failed`, `error` holds the text that ends parsing.
Outcome apply_option(string_view name, Cursor& in, Args& a, std::string& error) {
  // Stores the text and also returns the outcome, so a branch can report an error and leave in a
  // single return statement.
  auto fail = [&error](std::string text) {
    error = std::move(text);
    return Outcome::failed;
  };
  // A number value: missing -> `needs`; unparsable -> "{prefix}: {parser text}".
  auto number = [&](auto parse, string_view needs, string_view prefix, auto& out) -> bool {
    const std::string* value = in.take();
    if (value == nullptr) {
      error = std::string(needs);
      return false;
    }
    auto parsed = parse(*value);
    if (!parsed) {
      error = std::string(prefix) + ": " + parsed.error().message;
      return false;
    }
    // Written only after a successful parse. Options with a further range check pass a local
    // variable and copy it once the check has passed; options that accept whatever the parser
    // accepts pass their Args field directly.
    out = *parsed;
    return true;
  };
  // Keeps the text as a path and checks nothing else: neither the file's existence nor the
  // extension named in some of the messages is tested here.
  auto path_value = [&](string_view needs, std::optional<std::filesystem::path>& out) {
    const std::string* value = in.take();
    if (value == nullptr) return fail(std::string(needs));
    out = std::filesystem::path(*value);
    return Outcome::taken;
  };
  auto word_option = [&](const auto& words, string_view needs, auto& out) {
    // The comparison is exact, so `--thrust Classic` fails with the same text as `--thrust` at the
    // end of the line.
    auto chosen = word_value(in.take(), words);
    if (!chosen) return fail(std::string(needs));
    out = *chosen;
    return Outcome::taken;
  };

  // The table is searched before the other names, and a match returns without touching the cursor,
  // so an on/off option never consumes the argument after it.
  for (const auto& pair : kOnOffOptions) {
    if (name == pair.on || name == pair.off) {
      // --no-sky stores false, which is different from leaving the field unset: false later
      // overrides the configuration, unset does not. When both words of a pair are given, the
      // later one counts.
      a.*(pair.field) = name == pair.on;
      return Outcome::taken;
    }
  }

  // Level and campaign.
  if (name == "--level") {
    const std::string* value = in.take();
    if (value == nullptr) return fail("--level needs a path or game:index");
    auto path = parse_level_arg(*value);
    if (!path) return fail(path.error().message);
    a.level_path = std::move(*path);
    a.level_given = true;
    return Outcome::taken;
  }
  if (name == "--campaign") {
    const std::string* value = in.take();
    if (value == nullptr) return fail("--campaign needs vn1, vn1uf or vn2");
    auto game = sim::game_id_from_string(*value);
    if (!game) return fail("--campaign " + *value + ": unknown campaign (vn1, vn1uf or vn2)");
    a.campaign = *game;
    return Outcome::taken;
  }
  if (name == "--slot") {
    // The option counts from 1 and the field from 0, so `--slot 3` stores 2. Zero stores no slot
    // at all, which also cancels a slot given earlier on the line. Only the limit of 8 is tested
    // here; the campaign, which may still follow as a later argument, plays no part in it.
    uint64_t n = 0;
    if (!number(parse_u64, "--slot needs a number", "--slot", n)) return Outcome::failed;
    if (n > 8) return fail("--slot must be 0 (fresh, unsaved), 1-6 (vn1/vn1uf) or 1-8 (vn2)");
    a.slot = n == 0 ? std::nullopt : std::optional<uint64_t>(n - 1);
    return Outcome::taken;
  }
  if (name == "--new-game") {
    a.new_game = true;
    return Outcome::taken;
  }
  if (name == "--seat") {
    // Seats are counted from 1 on the command line and stored from 0, so 1-8 become 0-7. The range
    // is checked first because subtracting from 0 would wrap to 255 when cast back to eight bits.
    uint8_t n = 0;
    if (!number(parse_u8, "--seat needs a wizard seat (1-8)", "--seat", n)) return Outcome::failed;
    if (n < 1 || n > 8) return fail("--seat: seats are 1-8");
    a.seat = static_cast<uint8_t>(n - 1);
    return Outcome::taken;
  }
  if (name == "--tileset") {
    uint8_t n = 0;
    if (!number(parse_u8, "--tileset needs 0 or 1", "--tileset", n)) return Outcome::failed;
    if (n > 1) return fail("--tileset must be 0 (temperate) or 1 (arctic)");
    a.tileset = n;
    return Outcome::taken;
  }
  if (name == "--no-terrain-features") {
    a.terrain_features = false;
    return Outcome::taken;
  }
  if (name == "--set-spellbook") {
    const std::string* value = in.take();
    // Both failures add the list of spell ids to their message. This is how the `--set-spellbook
    // list` of the usage text prints the ids: the word is not a usable book, so its error carries
    // the listing.
    if (value == nullptr) return fail("--set-spellbook needs a value\n" + spell_id_listing());
    auto book = parse_spellbook_list(*value);
    if (!book) return fail("--set-spellbook: " + book.error().message + "\n" + spell_id_listing());
    a.set_spellbook = std::move(*book);
    return Outcome::taken;
  }

  // Netplay.
  if (name == "--host" || name == "--serve") {
    const std::string* value = in.take_address();
    a.net_mode = name == "--host" ? NetMode::host : NetMode::serve;
    a.net_address = parse_net_address(value != nullptr ? string_view(*value) : string_view(), "0.0.0.0");
    return Outcome::taken;
  }
  if (name == "--join") {
    // Unlike --host, joining requires an address, and the next argument is taken even if it begins
    // with hyphens. The text beside it is the loopback address, which means this same machine.
    const std::string* value = in.take();
    if (value == nullptr) return fail("--join needs the server's address");
    a.net_mode = NetMode::join;
    a.net_address = parse_net_address(*value, "127.0.0.1");
    return Outcome::taken;
  }
  if (name == "--game") {
    const std::string* value = in.take();
    if (value == nullptr) return fail("--game needs vn1, vn1uf or vn2");
    // --game and --campaign write separate fields, and neither is compared with the other while
    // parsing.
    auto game = game_id_from_text(*value);
    if (!game) return fail("--game: " + game.error().message);
    a.game = *game;
    return Outcome::taken;
  }
  if (name == "--passphrase") {
    const std::string* value = in.take();
    if (value == nullptr) return fail("--passphrase needs a word");
    a.passphrase = *value;
    return Outcome::taken;
  }

  // Configuration.
  if (name == "--config") return path_value("--config needs a path", a.config_path);
  if (name == "--pool-slots") {
    // Read as 64 bits so that the range check sees the whole number. Cut to the width of a slot
    // first, 65538 would turn into 2 and pass.
    uint64_t n = 0;
    if (!number(parse_u64, "--pool-slots needs a count", "--pool-slots", n)) return Outcome::failed;
    if (!check_entity_pool_size(n)) return fail("--pool-slots must be in 2..=60000 (slots are u16)");
    a.pool_slots = n;
    return Outcome::taken;
  }
  if (name == "--awake-range") {
    uint32_t n = 0;
    if (!number(parse_u32, "--awake-range needs a tile count (0 = always awake)", "--awake-range", n))
      return Outcome::failed;
    a.awake_range = n;
    return Outcome::taken;
  }
  if (name == "--fog-distance") {
    // Zero is a real value here, meaning no fog, and not the same as leaving the option out.
    // Values up to 255 are kept in Args as given; apply_arg_overrides lowers them further.
    uint32_t n = 0;
    if (!number(parse_u32, "--fog-distance needs a tile count (0 = no fog)", "--fog-distance", n))
      return Outcome::failed;
    if (n > 255) return fail("--fog-distance must be 0..=255 (the map is 256 tiles)");
    a.fog_distance = n;
    return Outcome::taken;
  }
  if (name == "--dev-mode") {
    a.dev_mode = true;
    return Outcome::taken;
  }
  if (name == "--thrust") return word_option(kThrustWords, "--thrust needs classic|enhanced", a.thrust);
  if (name == "--altitude") return word_option(kAltitudeWords, "--altitude needs classic|enhanced", a.altitude);
  if (name == "--bindings") return word_option(kBindingsWords, "--bindings needs classic|wasd", a.bindings);
  if (name == "--subtitles") return word_option(kSubtitlesWords, "--subtitles needs on|off", a.subtitles);
  if (name == "--rival-tags") return word_option(kRivalTagsWords, "--rival-tags needs auto|on|off", a.rival_tags);
  if (name == "--spell-selector")
    return word_option(kSpellSelectorWords, "--spell-selector needs auto|vn1|vn2|vn1+vn2", a.spell_selector);
  if (name == "--anti-aliasing")
    return word_option(kAntiAliasingWords, "--anti-aliasing wants off|msaa|1.5x|2x", a.anti_aliasing);

  // Recording, replay and film.
  if (name == "--replay") return path_value("--replay needs a .oblr path", a.replay);
  if (name == "--replay-check") return path_value("--replay-check needs a .oblr path", a.replay_check);
  if (name == "--record") return path_value("--record needs an output .oblr path", a.record);
  // Both words write one field, so the later of the two counts.
  if (name == "--firstperson" || name == "--thirdperson") {
    a.third_person = name == "--thirdperson";
    return Outcome::taken;
  }
  if (name == "--film") return path_value("--film needs an output directory", a.film);
  if (name == "--film-from")
    return number(parse_u64, "--film-from needs a turn", "--film-from", a.film_from) ? Outcome::taken
                                                                                    : Outcome::failed;
  if (name == "--film-to")
    return number(parse_u64, "--film-to needs a turn", "--film-to", a.film_to) ? Outcome::taken : Outcome::failed;
  if (name == "--film-rate")
    return number(parse_u32, "--film-rate needs a frames-per-turn count", "--film-rate", a.film_rate)
               ? Outcome::taken
               : Outcome::failed;

  // Headless tools.
  if (name == "--screenshot") return path_value("--screenshot needs a path", a.screenshot);
  if (name == "--camera") {
    const std::string* value = in.take();
    if (value == nullptr) return fail("--camera needs x,y,z,yaw,pitch");
    auto camera = parse_camera_list(*value);
    if (!camera) return fail(camera.error().message);
    a.camera = *camera;
    return Outcome::taken;
  }
  if (name == "--map-view") {
    a.map_view = true;
    return Outcome::taken;
  }
  if (name == "--anim-turn")
    return number(parse_f32, "--anim-turn needs a turn count", "--anim-turn", a.anim_turn) ? Outcome::taken
                                                                                          : Outcome::failed;
  if (name == "--map") return path_value("--map needs a path", a.map);
  if (name == "--map-scale") {
    uint32_t n = 0;
    if (!number(parse_u32, "--map-scale needs a factor", "--map-scale", n)) return Outcome::failed;
    if (n < 1 || n > 16) return fail("--map-scale must be 1..=16");
    a.map_scale = n;
    return Outcome::taken;
  }
  if (name == "--map-settle") {
    const std::string* value = in.take();
    if (value == nullptr) return fail("--map-settle needs a tick count");
    auto n = parse_u32(*value);
    // Calls the parser directly instead of going through number, because the message here is a
    // fixed sentence without the parser's own text.
    if (!n) return fail("--map-settle wants an integer");
    a.map_settle = *n;
    return Outcome::taken;
  }
  if (name == "--flock-probe") return path_value("--flock-probe needs a csv path", a.flock_probe);
  if (name == "--probe-ticks")
    return number(parse_u32, "--probe-ticks needs a count", "--probe-ticks", a.probe_ticks) ? Outcome::taken
                                                                                           : Outcome::failed;
  if (name == "--probe-every") {
    uint32_t n = 0;
    if (!number(parse_u32, "--probe-every needs a tick interval", "--probe-every", n)) return Outcome::failed;
    // An interval of 0 is not refused but stored as 1, so a zero interval never leaves this
    // branch.
    a.probe_every = n == 0 ? 1 : n;
    return Outcome::taken;
  }
  if (name == "--probe-pose") {
    const std::string* value = in.take();
    if (value == nullptr) return fail("--probe-pose needs far|start|hover[:ALT]|approach[:ALT]|orbit[:ALT]");
    // The word is stored unchecked: a pose outside the list in the message still passes parsing,
    // and whoever reads the field has to deal with it.
    a.probe_pose = *value;
    return Outcome::taken;
  }
  if (name == "--probe-species") {
    const std::string* value = in.take();
    if (value == nullptr) return fail("--probe-species needs class,model");
    // Splits at the first comma: `5,12` gives class 5 and model 12. Anything after a second comma
    // stays in the model's text, so `5,12,1` hands "12,1" to the number parser. Both halves are
    // parsed before the field is written, so a bad model does not leave a half-changed pair.
    const size_t comma = value->find(',');
    if (comma == std::string::npos) return fail("--probe-species " + *value + ": expected class,model");
    auto class_ = parse_u8(string_view(*value).substr(0, comma));
    if (!class_) return fail("--probe-species: " + class_.error().message);
    auto model = parse_u8(string_view(*value).substr(comma + 1));
    if (!model) return fail("--probe-species: " + model.error().message);
    a.probe_species = {*class_, *model};
    return Outcome::taken;
  }
  if (name == "--probe-strip") {
    a.probe_strip = true;
    return Outcome::taken;
  }
  if (name == "--probe-dis") {
    const std::string* value = in.take();
    if (value == nullptr) return fail("--probe-dis needs dis ids (comma-separated)");
    std::vector<uint16_t> ids;
    size_t start = 0;
    // Takes one id per round. For `7,12` the comma is at 1, so 7 is parsed and start becomes 2;
    // the next search finds no comma, 12 is parsed as the rest of the text and the loop ends. The
    // end is tested after the parse, otherwise the last or only id would be lost. After a trailing
    // comma start equals the length, which substr still allows, and the parser is given an empty
    // text.
    for (;;) {
      const size_t comma = value->find(',', start);
      auto id = parse_u16(string_view(*value).substr(start, comma == std::string::npos ? string_view::npos
                                                                                        : comma - start));
      if (!id) return fail("--probe-dis: " + id.error().message);
      ids.push_back(*id);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    // Replaces the whole list, so a second --probe-dis does not add to the first. The ids are
    // gathered in a local vector because an error halfway must not change the field.
    a.probe_dis = std::move(ids);
    return Outcome::taken;
  }
  // Each recognised option has returned by now, so a new one has to be placed above this line.
  return Outcome::unknown;
}

}  // namespace

// Lends the parser's own table, so a caller sees exactly the pairs and fields that parsing uses.
// The array has static storage, and the span stays valid for the life of the process.
std::span<const OnOffOption> on_off_options() { return kOnOffOptions; }

// Copies the given options into their configuration groups and leaves the other keys as they were.
// If the configuration turns the crosshair on, --no-crosshair turns it off, while a line without
// either word keeps it on. Args fields not named below, such as slot, seat and pool_slots, are not
// carried over, so their users must read them from Args.
void apply_arg_overrides(const Args& a, Config& c) {
  const auto set = [](const std::optional<bool>& value, bool& key) {
    // Tests whether a value is present, not whether it is true; testing the value itself would
    // make the off words do nothing.
    if (value) key = *value;
  };
  // A reference, so the lines below change the caller's configuration; a copy would lose the
  // render settings on return.
  RenderConfig& r = c.render;
  set(a.smooth_shading, r.enhancement.smooth_shading);
  set(a.smooth_textures, r.enhancement.smooth_textures);
  set(a.segment_order, r.enhancement.segment_order);
  set(a.expose_jar_spells, r.enhancement.expose_jar_spells);
  set(a.map_trigger_areas, r.debug.map_trigger_areas);
  set(a.health_bars, r.debug.health_bars);
  set(a.grace_meter, r.debug.grace_meter);
  set(a.coords, r.debug.coords);
  set(a.fps, r.debug.fps);
  set(a.crosshair, r.preference.crosshair);
  set(a.sky, r.preference.sky);
  set(a.reflections, r.preference.reflections);
  set(a.horizon_cull, r.preference.horizon_cull);
  set(a.light_sources, r.preference.light_sources);
  set(a.vsync, r.preference.vsync);
  set(a.fullscreen, r.preference.fullscreen);
  set(a.movies, r.preference.movies);
  set(a.stats_screen, r.preference.stats_screen);
  set(a.movie_subtitles, r.preference.movie_subtitles);
  // The enum options are written out one by one, since set accepts only optional booleans.
  if (a.thrust) c.controls.models.thrust = *a.thrust;
  if (a.altitude) c.controls.models.altitude = *a.altitude;
  if (a.bindings) c.controls.preferences.bindings = *a.bindings;
  if (a.subtitles) c.audio.subtitles = *a.subtitles;
  set(a.wheel_spells, c.gameplay.enhancement.wheel_spells);
  set(a.dev_spells, c.gameplay.cheat.dev_spells);
  set(a.invincible, c.gameplay.cheat.invincible);
  set(a.ghost, c.gameplay.cheat.ghost);
  set(a.inert, c.gameplay.cheat.inert);
  set(a.weightless, c.gameplay.cheat.weightless);
  set(a.plausible_spellbook, c.dev.plausible_spellbook);
  if (a.rival_tags) r.preference.rival_tags = *a.rival_tags;
  if (a.spell_selector) c.gameplay.enhancement.spell_selector = *a.spell_selector;
  if (a.anti_aliasing) r.preference.anti_aliasing = *a.anti_aliasing;
  // Parsing lets 0 to 255 through, but the configuration gets at most 90: `--fog-distance 200`
  // stores 90, 40 stays 40, and 0 stays 0.
  if (a.fog_distance) r.preference.fog_distance = std::min<uint32_t>(*a.fog_distance, 90);
}

// Two spots name this tree rather than another layout's: the film sentence ends at "usually with
// --replay" (no film encoder ships here), and the last line points at this tree's configuration source.
std::string usage_text() {
  // The default port and the configuration path are inserted from their constants and follow any
  // change to them, while the option list is plain text to be kept in step with apply_option by
  // hand. Adjacent literals are joined without a separator, so each piece has to end in its own
  // space or two options would run together.
  std::string text =
      "usage: vivivide [--level <game:index> | <baked/.../level-NNN.obll>] [--campaign vn1|vn1uf|vn2 [--slot N] "
      "[--new-game]] [--seat 1-8 (fly that wizard seat; --level only)] [--host [ADDR] | --join ADDR | --serve "
      "[ADDR] (netplay; port ";
  text += std::to_string(kDefaultNetPort);
  text +=
      " by default; --host = a server in this app + its admin player, --serve = the dedicated server alone, "
      "headless; needs --game vn1|vn1uf|vn2) [--passphrase WORD]] (slot 0 = default: a fresh run, saved only from "
      "the in-game menu) [--tileset 0|1] [--config <path>] [--smooth-shading|--no-smooth-shading] "
      "[--smooth-textures|--no-smooth-textures] [--segment-order|--no-segment-order] "
      "[--map-triggers|--no-map-triggers] [--crosshair|--no-crosshair] [--coords|--no-coords] "
      "[--health-bars|--no-health-bars] [--dev-spells|--no-dev-spells] "
      "[--plausible-spellbook|--no-plausible-spellbook] [--set-spellbook id[:xp],id,\u2026 (the exact level-start "
      "book by in-level spell id; `--set-spellbook list` prints the ids)] [--wheel-spells|--no-wheel-spells] "
      "[--invincible|--no-invincible] [--ghost|--no-ghost] [--inert|--no-inert] [--weightless|--no-weightless] "
      "[--expose-jar-spells|--no-expose-jar-spells] [--grace-meter|--no-grace-meter] [--dev-mode] [--thrust "
      "classic|enhanced] [--altitude classic|enhanced] [--bindings classic|wasd] [--spell-selector "
      "auto|vn1|vn2|vn1+vn2] [--rival-tags auto|on|off] [--subtitles on|off] [--fog-distance TILES (0 = no fog)] "
      "[--sky|--no-sky] [--reflections|--no-reflections] [--horizon-cull|--no-horizon-cull] "
      "[--light-sources|--no-light-sources] [--vsync|--no-vsync] [--fullscreen|--windowed] [--movies|--no-movies] "
      "[--stats|--no-stats] [--anti-aliasing off|msaa|1.5x|2x] [--fps|--no-fps] [--screenshot out.png [--camera "
      "x,y,z,yaw,pitch] [--map-view] [--anim-turn N]] [--map out.png [--map-scale N] [--map-settle TICKS (VN2 "
      "terrain is BUILT by gameplay ticks \u2014 0 renders an unbuilt level; 8 matches a recording's first frame)]] "
      "[--no-terrain-features] [--pool-slots N] [--awake-range TILES (0 = always awake)] [--replay take.oblr (play "
      "a recording \u2014 retail or port \u2014 as the session; level from the header)] [--firstperson (default: "
      "replay through the vaskel's own eye, the recorded pose hidden) | --thirdperson (watch it from a boom behind "
      "the vaskel, the recorded pose solid)] [--film DIR [--film-from TURN] [--film-to TURN] [--film-rate N (frames "
      "per game turn, default 1 = 24 fps)] (capture the session as numbered PNG frames on a fixed clock \u2014 one "
      "frame per 1/N turn, nothing dropped \u2014 seeking to --film-from first, exiting at --film-to or when the "
      "take ends; usually with --replay)] [--replay-check take.oblr (headless: whole take + "
      "drift summary; exit 0 = zero divergence)] [--record out.oblr (write this session as a port recording; WITH "
      "--replay/--replay-check it re-records the take as an INPUT-ONLY port take \u2014 the recovered input, no "
      "state/obs channels, ~150x smaller and shareable. The originals stay the conformance oracle)] [--flock-probe "
      "out.csv [--probe-ticks N] [--probe-every N] [--probe-pose far|start|hover[:ALT]|approach[:ALT]|orbit[:ALT]] "
      "[--probe-species CLASS,MODEL] [--probe-strip] [--probe-dis N,N..]]\n"
      "enhancements persist in ";
  text += kDefaultConfigPath;
  text += " (see src/app/config/config.cpp)";
  return text;
}

// Stops at the first problem, so the caller gets either a complete Args or one message, and no
// partly filled record. An argv with nothing after the program's name returns Args with its
// defaults.
Result<Args> parse_args(std::span<const std::string> argv) {
  Args args;
  Cursor in{argv, 1};
  std::string error;
  while (in.next < argv.size()) {
    const std::string& name = argv[in.next++];
    // Help leaves through the error result with the usage text as its message, and options read
    // before it are dropped. It is recognised only where a name is expected: in `--map -h` the
    // second word has already been consumed as the path.
    if (name == "-h" || name == "--help") return make_error(usage_text());
    // By the time this returns, the cursor has passed any value the option took, so the next round
    // begins at a name again.
    switch (apply_option(name, in, args, error)) {
      case Outcome::taken: break;
      case Outcome::failed: return make_error(std::move(error));
      case Outcome::unknown: return make_error("unknown argument " + name + " (try --help)");
    }
  }
  // Checked after the loop so that the order of the options does not matter: `--seat 3` is refused
  // with --replay whether it comes before or after. The field counts from 0, so `--seat 1` is
  // stored as 0 and passes this test beside any of these options.
  if (args.seat != 0 && (args.campaign || args.record || args.replay || args.replay_check))
    return make_error(
        "--seat: a plain --level launch only (not with --campaign, --record, --replay or --replay-check)");
  return args;
}

}  // namespace ruv::app
