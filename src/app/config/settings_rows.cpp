// The rows of the settings table, in table order: SIM, VISUALS, CONTROLS, AUDIO, GAMEPLAY, DEV.
#include <algorithm>
#include <cstdio>

#include "app/config/settings.hpp"

namespace ruv::app {
namespace {

using enum SettingsTab;
using enum SettingClass;
// Fills the hot key and command-line columns of rows that have no such form. A nullopt_t converts
// to both std::optional<std::string_view> parameters of row(), so an absent form stays distinct
// from an empty string.
constexpr std::nullopt_t none = std::nullopt;

// Builds one table row from positional arguments. The hot key comes before the command-line form
// and both parameters have the same type, so swapping two literals there still compiles. Section
// and class are passed in because neither follows from the key:
// render.enhancement.expose_jar_spells is filed under "render · debug" with class Debug, while
// render.enhancement.fire sits under "render · enhancement" with class Preference. A new row needs
// both chosen on purpose, since the class decides how a departure counts in the verdict.
SettingEntry row(std::string_view key, std::string_view section, SettingsTab tab, SettingClass setting_class,
                 std::optional<std::string_view> hot_key, std::optional<std::string_view> cli,
                 std::string_view description, SettingKind kind, SettingValue (*value)(const Config&)) {
  SettingEntry e;
  // The entry keeps views and no copies, so the texts handed in must outlive every copy of the
  // table. String literals last for the whole program, which is why the rows can be returned by
  // value and kept. A std::string built on the spot would leave a dangling view here.
  e.key = key;
  e.section = section;
  // Takes what follows the last dot: "render.preference.sky" gives "sky". For a key without a dot
  // rfind returns npos, and npos + 1 wraps to 0, so the whole key becomes the name.
  e.name = key.substr(key.rfind('.') + 1);
  e.description = description;
  e.hot_key = hot_key;
  e.cli = cli;
  e.tab = tab;
  e.setting_class = setting_class;
  // The kind arrives as a finished variant from info(), toggle(), choice(), slider() or stops().
  // The alternative it holds tells the user of a row which setter signature applies, so it has to
  // suit the field the row writes.
  e.kind = std::move(kind);
  // A plain function pointer, so the reader lambda in each row may capture nothing and must take
  // all it needs from the Config argument. The reader runs anew on each call and the row itself
  // caches no value.
  e.value = value;
  return e;
}

// For rows that can be shown but not changed from the menu. Info carries no setter, so nothing in
// the row can write the field. The two SIM parameters use it because they are fixed for the run.
SettingKind info() { return SettingKind{SettingKind::Info{}}; }

// The setter is a plain pointer, so only a lambda without captures converts to it. The off text
// comes first, in the order false, true. Swapping the two texts compiles and leaves the menu
// describing the opposite state.
SettingKind toggle(void (*set)(Config&, bool), std::string_view off_text, std::string_view on_text) {
  return SettingKind{SettingKind::Toggle{set, off_text, on_text}};
}

// The setter receives an index, not the stored enumerator, and each row maps it on its own terms.
// The span does not own its strings: it points at the constexpr arrays below, which have static
// storage. Option i must describe the same value as label i of the array that the row's reader
// uses, because the two arrays are linked by position alone.
SettingKind choice(void (*set)(Config&, uint32_t), std::span<const std::string_view> options) {
  return SettingKind{SettingKind::Choice{set, options}};
}

// The range and step are in the stored unit, not the displayed one. The mouse share sliders run
// from 0 to 1 in steps of 0.05 while the reader shows 0% to 100%. The getter returns the raw
// number, so the menu can step it without parsing the formatted text.
SettingKind slider(float min, float max, float step, float (*get)(const Config&), void (*set)(Config&, float)) {
  return SettingKind{SettingKind::Slider{min, max, step, get, set}};
}

// Unlike choice(), both functions here deal in the stored value and not in a position. Picking the
// second fog stop passes 50 to the setter, not 1. That lets the field hold numbers that are on no
// stop.
SettingKind stops(uint32_t (*get)(const Config&), void (*set)(Config&, uint32_t), std::span<const SettingStop> list) {
  return SettingKind{SettingKind::Stops{get, set, list}};
}

// Pairs the current state with the state the original game had. The faithful flag is a property of
// the row, written as a constant in nearly every reader, and must not be taken from the program's
// default: fire, autofire and the patches are described as on by default while the faithful state
// is the retail one.
SettingValue bool_value(bool value, bool faithful) { return SettingValue{SettingValue::Bool{value, faithful}}; }
// Rows whose faithful state is whatever is selected (movies, stats screen) or never is (movie
// subtitles).
SettingValue current_is_faithful(bool value) { return bool_value(value, value); }
// Because value and !value can never be equal, no position of such a switch reads as faithful.
// Used where the original's behaviour depended on something other than a setting, so neither on
// nor off reproduces it.
SettingValue opposite_is_faithful(bool value) { return bool_value(value, !value); }

// E is either a scoped enum from the configuration or the plain uint32_t that detect_preset
// returns, and the cast below accepts both. The faithful argument is an index into the same
// labels, so reordering a label array also means checking the number in the row's reader.
template <class E>
SettingValue choice_value(E value, uint32_t faithful, std::span<const std::string_view> labels) {
  // The enumerator's number is used directly as the label index, so the enum has to count from 0
  // in label order. Nothing is range-checked here. A number past the end travels on unchanged, and
  // on_off_label answers it with "?".
  return SettingValue{SettingValue::Choice{static_cast<uint32_t>(value), faithful, labels}};
}

// For values shown as formatted text. The faithful part is a view and must come from a literal,
// while the current text is owned, since it is built per call and would otherwise dangle. The
// value carries the two strings and no number, so a faithful comparison has only the wording to go
// by: the formatter has to spell the faithful value exactly as the literal does, "20 tiles"
// against "20 tiles".
SettingValue text_value(std::string_view faithful, std::string text) {
  return SettingValue{SettingValue::Text{faithful, std::move(text)}};
}

// The same ownership split as text_value, with one more state. A nullopt passes through untouched
// and means that the user set nothing, which is different from a user who typed the number that
// the default happens to have. An empty string would not express that.
SettingValue optional_text(std::string_view faithful, std::optional<std::string> text) {
  return SettingValue{SettingValue::OptionalText{faithful, std::move(text)}};
}

// Formats with a fixed number of places, so rounding hides small float drift: a slider moved in
// steps of 0.1 may hold 1.0000001, and with one place that still prints "1.0". The faithful
// literals are written with a decimal point, so the C numeric locale must use a point as well for
// the texts to agree.
std::string decimals(float value, int places) {
  // Large enough for the callers here. The longest finite float has 39 digits before the point, so
  // with a sign, the point, two places and the terminator it needs 44 characters. A much larger
  // places argument would be cut off by snprintf, not overflow the buffer.
  char buf[64];
  // The star takes the precision from the int argument before the value, so the order places,
  // value is fixed. The value is passed as double, which is what %f reads from a variable argument
  // list.
  std::snprintf(buf, sizeof buf, "%.*f", places, static_cast<double>(value));
  return buf;
}

// Turns a share from 0 to 1 into whole percent: 0.55f times 100 is close to 55 and prints "55%".
// Rounding to no places means that 0.504 also prints "50%", the same text as an exact half.
std::string percent(float share) { return decimals(share * 100.0f, 0) + "%"; }

// The plural is fixed, so 1 gives "1 tiles". The wording must stay in step with the "20 tiles"
// literal in the fog row, since that row's faithful text is compared in this form.
std::string tiles(uint32_t n) { return std::to_string(n) + " tiles"; }

// Zero is a special value meaning that there is no fog, not a sight distance of nothing. The fog
// stops do not include 0, so this text appears when the number came from somewhere other than a
// stop. Any other number is shown as it is: 35 gives "35 tiles" although no stop has that value.
std::string fog_label(uint32_t distance) { return distance == 0 ? "off (no fog)" : tiles(distance); }

// Reads the optional capacity for the SIM row. An unset field and a field set to 1000 look
// different on purpose: the first gives nullopt and is labelled "default", the second gives "1000"
// as an explicit choice.
std::optional<std::string> pool_size_label(const Config& c) {
  const auto& size = c.sim.parameters.entity_pool_size;
  // Passing on the empty state, instead of filling in a number, leaves the choice of default to
  // each game. The row's faithful text mentions 1000, but no number is substituted here.
  if (!size) return std::nullopt;
  return std::to_string(*size);
}

// Distinguishes three cases: unset gives nullopt, zero gives the always-awake text, and any other
// number gives a tile count, so 24 becomes "24 tiles". The order matters, because the optional
// must be known to hold a value before it is compared with 0.
std::optional<std::string> awake_range_label(const Config& c) {
  const auto& range = c.sim.parameters.awake_range;
  if (!range) return std::nullopt;
  // Zero switches the range check off, which wakes more creatures, not fewer. Printing "0 tiles"
  // would suggest the opposite, so it gets its own words.
  return *range == 0 ? "off (always awake)" : tiles(*range);
}

// Each entry pairs a stored distance with its name, in rising order. The first, 20, is what retail
// drew and matches the faithful text of the fog row; the last, 90, is the cap that the row's
// description gives. Changing 20 here without changing the literal in the row would leave a stop
// called "faithful" that does not read as faithful.
constexpr SettingStop kFogStops[] = {{20, "faithful"}, {50, "mid"}, {70, "high"}, {90, "max"}};

// Index 1, "normal", is the faithful one, so the number 1 in the row's reader depends on this
// order. The row's setter limits the index with std::min(i, 3u): an index of 9 becomes 3,
// "very-fast". A fifth speed would need that limit raised along with a new label, option and
// enumerator.
constexpr std::string_view kGameSpeedLabels[] = {"slow", "normal", "fast", "very-fast"};
constexpr std::string_view kGameSpeedOptions[] = {
    "Half speed (0.5x). Our addition — no retail equivalent.",
    "The authentic pace: 24 simulation ticks per second.",
    "Retail Fast: 4x, both games.",
    "Retail's top speed, game-keyed: VN1 'Very Fast' = 16x, VN2 'Super Fast' = 8x.",
};
// The positions are the preset numbers from the header: kPresetEnhanced is 0, kPresetClassic is 1
// and kPresetCustom is 2. detect_preset returns those numbers and the reader uses them as label
// indexes directly, so this order cannot change on its own.
constexpr std::string_view kRenderPresetLabels[] = {"enhanced", "classic", "custom"};
// The third text describes a state that is only reported. Choosing it from the menu passes 2 to
// apply, which changes nothing, yet the entry has to exist so that a hand-tuned configuration has
// a description.
constexpr std::string_view kRenderPresetOptions[] = {
    "Every visual enhancement on, fog pushed back to the 90-tile maximum (default).",
    "How the originals look: retail fog, fire and lightning, no crosshair, no map extras (motion "
    "stays smooth).",
    "Hand-tuned: the options below match neither preset.",
};
// The array does double duty: it supplies the names, and its length is the bound that the window
// size setter checks against. Index 1, "1280x960", is given as the faithful value, although index
// 0 is the original's own frame.
constexpr std::string_view kWindowSizeLabels[] = {
    "640x480", "1280x960", "1600x1200", "1920x1440", "1920x1080", "2560x1440", "3840x2160",
};
// One text per label, seven in each array. Nothing ties the two lengths together at compile time,
// so a size added above needs its line here at the same position and an enumerator with the same
// number.
constexpr std::string_view kWindowSizeOptions[] = {
    "640 × 480, the original's own frame, pixel for pixel.",
    "1280 × 960, twice the original 640 × 480 (default).",
    "1600 × 1200, two and a half times 640 × 480.",
    "1920 × 1440, three times 640 × 480.",
    "1920 × 1080, Full HD (16:9).",
    "2560 × 1440, QHD (16:9).",
    "3840 × 2160, 4K UHD (16:9).",
};
// Index 0 must remain "off", since it is both the faithful value and the fallback for an index
// that the setter does not know. The other entries reach the enum by position, so their order has
// to follow the enumerators.
constexpr std::string_view kAntiAliasingLabels[] = {"off", "msaa", "1.5x", "2x"};
// The cost figures follow from the scale factor applied on both axes: 1.5 times 1.5 is 2.25 times
// the pixels, and 2 times 2 is 4 times the pixels.
constexpr std::string_view kAntiAliasingOptions[] = {
    "No smoothing — the original's hard pixel edges.",
    "4x multisampling: cheap, landscape edges only (restart).",
    "Supersample at 1.5x: smooths everything, ~2.25x the pixels.",
    "Supersample at 2x: smoothest, 4x the pixels.",
};
// Note the order: "on" is 1 and "off" is 2, so these indexes must not be treated as a boolean.
// "auto" is 0, the faithful state, because it follows what each game did by itself.
constexpr std::string_view kRivalTagsLabels[] = {"auto", "on", "off"};
constexpr std::string_view kRivalTagsOptions[] = {
    "VN2 tags its rivals, VN1 doesn't — each game as retail shipped it (default).",
    "Both games tag their rivals — VN2's tag brought to VN1.",
    "No rival tags anywhere.",
};
// Index 0 is the retail look and the faithful one. The row's setter maps 1 to enhanced and every
// other index to classic, so a bad index falls back to the retail sprites.
constexpr std::string_view kFireLabels[] = {"classic", "enhanced"};
constexpr std::string_view kFireOptions[] = {
    "Retail fire/explosion sprites, as the original drew them.",
    "Procedural flame, smoke and shockwave (default).",
};
// Kept separate from the fire labels although the words are equal, so either look can gain a third
// value without touching the other. Index 0 is again the retail look.
constexpr std::string_view kLightningLabels[] = {"classic", "enhanced"};
constexpr std::string_view kLightningOptions[] = {
    "Retail zigzag flash sprites, as the original drew them.",
    "Procedural fractal bolt with branches and a strike envelope (default).",
};
// The same numbering as the render preset: 0 enhanced, 1 classic, 2 reported when the controls
// match neither. The reader hands detect_preset's result straight to these labels.
constexpr std::string_view kControlsPresetLabels[] = {"enhanced", "classic", "custom"};
constexpr std::string_view kControlsPresetOptions[] = {
    "WASD, full mouse turn share, mouse up climbs, the hold-to-fly thrust model and altitude keys "
    "(default).",
    "How both originals fly: arrow keys, half mouse turn share, flight-stick Y, the retail thrust "
    "and terrain-follow altitude.",
    "Hand-tuned: the controls below match neither preset.",
};
// Here 0 is the original key scheme and 1 is WASD, the reverse of the preset order in which
// enhanced comes first. The faithful index in the bindings row is therefore 0 while the preset row
// uses 1.
constexpr std::string_view kBindingsLabels[] = {"classic", "wasd"};
constexpr std::string_view kBindingsOptions[] = {
    "The original scheme: mouse aims, Up/Down arrows accelerate/decelerate, Left/Right strafe.",
    "W/S thrust, A/D strafe, mouse aims (arrows keep turn/pitch in the enhanced thrust model).",
};
// Classic is 0 and enhanced 1, as in the altitude labels. The two models are separate settings, so
// a configuration can combine enhanced thrust with classic altitude. That mix matches neither
// preset and shows as custom.
constexpr std::string_view kThrustLabels[] = {"classic", "enhanced"};
constexpr std::string_view kThrustOptions[] = {
    "The faithful model: mouse offset = turn rate (airplane stick, recenter to fly straight); "
    "accelerate/decelerate impulses persist until countered.",
    "Mouse look + hold-to-fly with automatic deceleration on release.",
};
// Index 0 has no fly-up control at all, and index 1 adds one. Other settings lean on this choice:
// the leviathan patch raises its lunges only under the enhanced model.
constexpr std::string_view kAltitudeLabels[] = {"classic", "enhanced"};
constexpr std::string_view kAltitudeOptions[] = {
    "Terrain-follow only: the vaskel floats up along rising ground and settles by itself; no fly-up "
    "control exists.",
    "Classic behavior plus E/Q float up/down, capped at the level's highest terrain.",
};
// "auto" counts as faithful because every arrangement shipped with the game, so letting the
// program pick departs from nothing. The row's setter uses std::min(i, 2u), which turns an index
// beyond the list into 2, "gm".
constexpr std::string_view kArrangementLabels[] = {"auto", "fm", "gm"};
constexpr std::string_view kArrangementOptions[] = {
    "The best-available render: General MIDI when baked, else FM.",
    "The AdLib FM (OPL3) render.",
    "The General MIDI render.",
};
// Index 3 stands for both surfaces at once and is a value of its own, not a combination of flags 1
// and 2 that could be tested bit by bit. Index 0 is faithful because each game then keeps its own
// surface.
constexpr std::string_view kSpellSelectorLabels[] = {"auto", "vn1", "vn2", "vn1+vn2"};
constexpr std::string_view kSpellSelectorOptions[] = {
    "Each game's own faithful surface: VN1 the map-screen spellbook, VN2 the CTRL pane.",
    "Force the VN1 map-screen spellbook (VN1 only).",
    "Force the VN2 CTRL-hold selector pane.",
    "Both surfaces at once (VN1 only).",
};

}  // namespace

// Builds the whole table from scratch on each call and hands the caller its own copy. The
// initialiser order is the menu and summary order, and the tabs are contiguous: 3 rows for SIM, 37
// for VISUALS, 12 for CONTROLS, 7 for AUDIO, 36 for GAMEPLAY and 1 for DEV, which makes the 96 of
// kSettingsRowCount. Adding or removing a row means changing that constant too. A new row belongs
// inside its tab's block, and its key must be unique.
std::vector<SettingEntry> build_settings_table() {
  // The rows name the two preset groups only inside lambda bodies. Building the table therefore
  // touches neither group: they are read when a setter or reader is called, so the table does not
  // depend on their having been initialised first.
  return {
      // SIM
      row("sim.parameters.entity_pool_size", "sim · parameters", SIM, Enhancement, none, "--pool-slots N",
          "Entity pool capacity, default 20000. Retail caps the world at 1000 things and silently drops "
          "spawns beyond it; the larger pool carries rosters the original would have shed. Set to 1000 for "
          "the retail limit. Set from the command line or config file; fixed for the run.",
          info(),
          [](const Config& c) { return optional_text("per-game default 1000", pool_size_label(c)); }),
      row("sim.parameters.awake_range", "sim · parameters", SIM, Cheat, none, "--awake-range TILES",
          "Creature wake radius in tiles. Retail sleeps creatures beyond 24 tiles (a period CPU "
          "optimization); 0 keeps everything awake. Set from the command line or config file; fixed for "
          "the run.",
          info(),
          [](const Config& c) { return optional_text("24 tiles (both retail engines)", awake_range_label(c)); }),
      row("sim.options.game_speed", "sim · options", SIM, Preference, "F3", none,
          "How fast the world runs. Retail's F3 option: the whole simulation is paced up or down — "
          "everything moves, fights and regenerates at the multiplied rate. A situational control, not a "
          "preference: it resets to normal at every level start and is never saved.",
          choice([](Config& c, uint32_t i) { c.sim.options.game_speed = static_cast<GameSpeed>(std::min(i, 3u)); },
                 kGameSpeedOptions),
          [](const Config& c) { return choice_value(c.sim.options.game_speed, 1, kGameSpeedLabels); }),
      // VISUALS
      row("render.preset", "render · preset", VISUALS, Preference, none, none,
          "Sets the look below as a group: fog, fire and lightning, smooth motion, rival tags, the map "
          "markers and the rest. Custom means they have been tuned by hand and match neither preset; it is "
          "shown, not chosen.",
          choice([](Config& c, uint32_t i) { render_preset_group.apply(c, i); },
                 kRenderPresetOptions),
          [](const Config& c) {
            // The preset is not stored anywhere. It is worked out from the current values each
            // time, so after classic has been applied, changing one governed setting by hand makes
            // this row read 2, "custom", with no extra bookkeeping. The faithful index is 1, so
            // enhanced and custom both show as departures, and the row can disagree with single
            // rows below it when only some of them are faithful.
            return choice_value(detect_preset(render_preset_group, c), 1, kRenderPresetLabels);
          }),
      row("render.preference.crosshair", "render · preference", VISUALS, Preference, none, "--crosshair",
          "The aim crosshair: a cross at the TRUE aim point (the faithful camera pitches at half the aim "
          "pitch, so aim is never screen center). Under enhanced thrust this IS the chase-the-pointer "
          "target — steering is unreadable without it. Autoaim lock markers are a separate debug option.",
          toggle([](Config& c, bool v) { c.render.preference.crosshair = v; },
                 "No aim cursor (retail showed the live mouse pointer; the classic virtual stick hides it).",
                 "The white-edged aim cross — and the enhanced steering target."),
          [](const Config& c) { return bool_value(c.render.preference.crosshair, true); }),
      row("render.preference.sky", "render · preference", VISUALS, Preference, "F6", "--no-sky",
          "The textured parallax cloud sky (retail's Sky option, F6). Caves never have one, exactly like "
          "retail.",
          toggle([](Config& c, bool v) { c.render.preference.sky = v; },
                 "Flat horizon-color fill (retail's sky-off look).",
                 "The per-environment cloud plane, scrolled by yaw and slid by pitch (retail default)."),
          [](const Config& c) { return bool_value(c.render.preference.sky, true); }),
      row("render.preference.reflections", "render · preference", VISUALS, Preference, "F5", "--no-reflections",
          "Water reflections (retail's Reflections option, F5): sea tiles mirror the landscape about the "
          "water plane, wobbling with the wave.",
          toggle([](Config& c, bool v) { c.render.preference.reflections = v; },
                 "Plain animated water.",
                 "Terrain mirrored in the water (retail default)."),
          [](const Config& c) { return bool_value(c.render.preference.reflections, true); }),
      row("render.preference.horizon_cull", "render · preference", VISUALS, Preference, none, "--no-horizon-cull",
          "Stop drawing terrain past the horizon melt (which follows the fog distance): each visible tile "
          "once, in its nearest wrap copy, instead of the whole map nine times. A large frame-rate win at "
          "every fog distance — retail's 20 tiles becomes the cheapest view. Off = the old full draw.",
          toggle([](Config& c, bool v) { c.render.preference.horizon_cull = v; },
                 "The whole map, nine times, every frame.",
                 "Only the terrain inside the melt band (default)."),
          [](const Config& c) { return bool_value(c.render.preference.horizon_cull, true); }),
      row("render.preference.light_sources", "render · preference", VISUALS, Preference, none, "--no-light-sources",
          "Dynamic light sources (retail VN2's Dynamic Lighting): fireballs, explosions and standing fire "
          "brighten the terrain around them — night and cave levels only, exactly retail's gate.",
          toggle([](Config& c, bool v) { c.render.preference.light_sources = v; },
                 "No dynamic terrain lighting.",
                 "Fire lights up the night (retail default)."),
          [](const Config& c) { return bool_value(c.render.preference.light_sources, true); }),
      row("render.preference.fog_distance", "render · preference", VISUALS, Preference, none, "--fog-distance TILES",
          "How far you can see before the distance fog fully occludes, in tiles. Retail drew 20 tiles for "
          "pure period-performance reasons; note the monsters' sight radii (15-20 tiles) were tuned so "
          "pop-in hides in that fog — long distances reveal creatures acting before you could faithfully "
          "see them. The horizon silhouettes beyond the fog melt into the sky across a band that follows "
          "this distance (1.5x .. +1/3), and the horizon cull stops drawing behind it, so shorter is also "
          "faster. Capped at 90.",
          stops([](const Config& c) { return c.render.preference.fog_distance; },
                [](Config& c, uint32_t v) { c.render.preference.fog_distance = v; }, kFogStops),
          [](const Config& c) { return text_value("20 tiles", fog_label(c.render.preference.fog_distance)); }),
      row("render.preference.vsync", "render · preference", VISUALS, Preference, none, "--no-vsync",
          "Vertical sync: frames wait for the display refresh. Off trades tearing for an uncapped frame "
          "rate — only useful together with the fps overlay (render · debug) to measure what the machine "
          "can actually render.",
          toggle([](Config& c, bool v) { c.render.preference.vsync = v; },
                 "Uncapped frame rate, may tear. For fps measurement.",
                 "Frames sync to the display refresh (default)."),
          [](const Config& c) { return bool_value(c.render.preference.vsync, true); }),
      row("render.preference.fullscreen", "render · preference", VISUALS, Preference, "Alt+Enter", "--fullscreen",
          "Borderless fullscreen: the window loses its frame and covers the monitor it sits on. No "
          "exclusive video-mode switch, so alt-tab stays instant. At aspects wider than 4:3 the HUD panels "
          "anchor to the screen edges (castle left, spells right) instead of stretching; narrower than 4:3 "
          "the whole HUD scales down to fit the width. The 3D view keeps square pixels either way — the "
          "field of view widens or narrows with the screen.",
          toggle([](Config& c, bool v) { c.render.preference.fullscreen = v; },
                 "Windowed, 4:3 by default (resizable).",
                 "Borderless fullscreen on the current monitor."),
          [](const Config& c) { return bool_value(c.render.preference.fullscreen, true); }),
      row("render.preference.window_size", "render · preference", VISUALS, Preference, none, none,
          "The window's size when not fullscreen. It can still be resized by hand; the next start opens at "
          "this size again. A size larger than the monitor is allowed (the window manager may clamp it).",
          choice([](Config& c, uint32_t i) {
                   // An index beyond the seven sizes is ignored and the current size stays: 6
                   // selects 3840x2160, 7 does nothing. There is no neutral size to fall back to,
                   // and writing the index unchecked would store an enumerator that has no label.
                   // Taking the bound from the label array makes it grow with the list.
                   if (i < std::size(kWindowSizeLabels)) c.render.preference.window_size = static_cast<WindowSize>(i);
                 },
                 kWindowSizeOptions),
          [](const Config& c) { return choice_value(c.render.preference.window_size, 1, kWindowSizeLabels); }),
      row("render.preference.anti_aliasing", "render · preference", VISUALS, Preference, none, "--anti-aliasing",
          "Smooth the 3D view's jagged edges. MSAA is cheap but only reaches true geometry — chiefly the "
          "landscape against the sky — because creatures and buildings are cut out of their sprites by a "
          "hard transparency test that multisampling cannot soften; it also needs a restart, being built "
          "into the render pipelines. 1.5x and 2x supersample the WHOLE frame instead, which is the only "
          "thing that smooths those sprite outlines, at 2.25x and 4x the pixels respectively.",
          choice([](Config& c, uint32_t i) {
                   // Indexes 0 to 3 pass through and all others become 0, "off". A fallback to the
                   // last entry, as the game speed row does it, would turn an unknown index into
                   // the most costly mode, four times the pixels. The literal 3 has to grow when a
                   // mode is added.
                   c.render.preference.anti_aliasing = static_cast<AntiAliasing>(i <= 3 ? i : 0);
                 },
                 kAntiAliasingOptions),
          [](const Config& c) { return choice_value(c.render.preference.anti_aliasing, 0, kAntiAliasingLabels); }),
      row("render.preference.movies", "render · preference", VISUALS, Preference, none, "--no-movies",
          "Play the full-screen movies: the intro chain at launch, Derezaz 2's six cutscenes between "
          "levels, and the ending. Any key skips the rest of a chain while it plays, so turning this off "
          "only saves the keypress. The movies have no soundtrack of their own — the original scores them "
          "from MIDI, because the format cannot hold audio.",
          toggle([](Config& c, bool v) { c.render.preference.movies = v; },
                 "Skip straight past intro, cutscenes and ending.",
                 "Play them (as the original does)."),
          [](const Config& c) { return current_is_faithful(c.render.preference.movies); }),
      row("render.preference.stats_screen", "render · preference", VISUALS, Preference, none, "--no-stats",
          "Show the end-of-level stats: the performance screen after a Derezaz level (it waits for a key), "
          "and the stats table on the Derezaz 2 map after a win.",
          toggle([](Config& c, bool v) { c.render.preference.stats_screen = v; },
                 "Go straight on after a level.",
                 "Show them (as the original does)."),
          [](const Config& c) { return current_is_faithful(c.render.preference.stats_screen); }),
      row("render.preference.movie_subtitles", "render · preference", VISUALS, Preference, none, "--movie-subtitles",
          "Subtitle the movies' narration. The original ties this to language, not preference: the voice "
          "track is English only, so it subtitles every non-English build, and an English one only when "
          "the machine has no sound card. Turning it on here forces the strip open — which lifts the "
          "picture a little, as the original does, to clear a band for the text.",
          toggle([](Config& c, bool v) { c.render.preference.movie_subtitles = v; },
                 "No subtitles (an English machine with sound hears the narration).",
                 "Show the narration as text (default)."),
          [](const Config& c) { return opposite_is_faithful(c.render.preference.movie_subtitles); }),
      row("render.enhancement.smooth_shading", "render · preference", VISUALS, Preference, none, "--smooth-shading",
          "Terrain shading style. Off = one shade level per tile (the original look); on = shade "
          "interpolated across tile centers.",
          toggle([](Config& c, bool v) { c.render.enhancement.smooth_shading = v; },
                 "Per-tile shading — the faceted original look.",
                 "Interpolated (gouraud-like) terrain shading."),
          [](const Config& c) { return bool_value(c.render.enhancement.smooth_shading, false); }),
      row("render.enhancement.hud_transparency", "render · preference", VISUALS, Preference, none, none,
          "HUD panel transparency. VN1 always blends the HUD over the sky; VN2 offers the toggle (Panel "
          "Transparency). Opaque reads best, especially the radar.",
          toggle([](Config& c, bool v) {
                   // The menu shows a plain switch while the configuration keeps a named enum, so
                   // the setter and the reader below must translate in opposite directions.
                   // Editing one without the other would make the switch appear stuck.
                   c.render.enhancement.hud_transparency = v ? HudTransparency::on : HudTransparency::off;
                 },
                 "Solid panels and radar — best readability (default).",
                 "The HUD blends over the world, VN1-style."),
          [](const Config& c) {
            // Tests for "on" and not for "off", so whatever else the field may hold counts as
            // solid panels. The faithful state is given as false for both games, although the
            // description says that the first game blends its HUD.
            return bool_value(c.render.enhancement.hud_transparency == HudTransparency::on, false);
          }),
      row("render.preference.rival_tags", "render · preference", VISUALS, Preference, none, "--rival-tags",
          "The rival wizard tags in the 3D view: each visible rival wears a boxed name + health bar in its "
          "team color, exactly as VN2 draws them. Auto = VN2 only (each game's own retail surface); on = "
          "VN1 too (an opt-in — retail VN1 never tags its rivals); off = no tags (VN2's own Player Names "
          "toggle, off).",
          choice([](Config& c, uint32_t i) {
                   // Only 1 and 2 are let through and everything else becomes 0, "auto". The test
                   // lists the accepted values one by one, so a fourth mode would be folded
                   // silently into auto until it is added here as well as in both arrays.
                   c.render.preference.rival_tags = static_cast<RivalTags>(i == 1 || i == 2 ? i : 0);
                 },
                 kRivalTagsOptions),
          [](const Config& c) { return choice_value(c.render.preference.rival_tags, 0, kRivalTagsLabels); }),
      row("render.enhancement.smooth_motion", "render · enhancement", VISUALS, Preference, none, none,
          "The view and the world move frame-smooth: rendered interpolated between the last two sim ticks, "
          "so movement glides at any fps instead of stepping at tick rate. Off, camera and entities alike "
          "step at tick rate. Presentation only — the simulation is untouched; the displayed world runs "
          "one tick (~40 ms) behind.",
          toggle([](Config& c, bool v) { c.render.enhancement.smooth_motion = v; },
                 "View and entities step at sim tick rate, as retail drew them.",
                 "View and entities glide — per-frame interpolation (default)."),
          [](const Config& c) { return bool_value(c.render.enhancement.smooth_motion, false); }),
      // No command-line form: the command line has no option for the fire look, nor for the
      // lightning look and the pool readout below; the menu or the file sets them, and the summary
      // names only options the program accepts.
      row("render.enhancement.fire", "render · enhancement", VISUALS, Preference, none, none,
          "The fire look. Classic = the retail fire and explosion sprites, exactly as the running game "
          "draws them. Enhanced = procedural fire: the fireball becomes a flame with a comet trail (its "
          "core sprite hidden), the meteor blast an expanding two-wave flame front leaving lingering "
          "smoke, capped by a detaching shockwave ring. Presentation only — the simulation is identical "
          "either way. Needs smooth motion; with it off, classic draws regardless.",
          choice([](Config& c, uint32_t i) { c.render.enhancement.fire = static_cast<FireEffects>(i == 1 ? 1 : 0); },
                 kFireOptions),
          [](const Config& c) { return choice_value(c.render.enhancement.fire, 0, kFireLabels); }),
      // No command-line form (see the fire row).
      row("render.enhancement.lightning", "render · enhancement", VISUALS, Preference, none, none,
          "The lightning look. Classic = the retail zigzag flash sprites, exactly as the running game "
          "draws them. Enhanced = a procedural bolt: a fractal main channel with small side branches, each "
          "strike playing a leader / return-stroke / decay envelope, successive strikes of a held stream "
          "overlapping into one continuous dancing arc. Presentation only — the simulation is identical "
          "either way. Needs smooth motion; with it off, classic draws regardless.",
          choice([](Config& c, uint32_t i) {
                   // The same rule as the fire row: 1 means enhanced, everything else classic. An
                   // index of 2 gives the retail sprites, not the enhanced bolt. The setter does
                   // not look at smooth motion. The value is stored even when the description says
                   // that the classic look is drawn regardless, so turning smooth motion back on
                   // needs no second choice here.
                   c.render.enhancement.lightning = static_cast<LightningEffects>(i == 1 ? 1 : 0);
                 },
                 kLightningOptions),
          [](const Config& c) { return choice_value(c.render.enhancement.lightning, 0, kLightningLabels); }),
      row("render.enhancement.map_owned_buildings", "render · enhancement", VISUALS, Enhancement, none, none,
          "Mark dwellings on the overhead map the way VN2 does: unclaimed pink, claimed/possessed flashing "
          "in the owner's color — brought to VN1 as an opt-in (retail VN1 never marks buildings).",
          toggle([](Config& c, bool v) { c.render.enhancement.map_owned_buildings = v; },
                 "Unmarked dwellings, as retail VN1 draws them.",
                 "VN2-style markers: unclaimed pink, owned flashing in the owner's color."),
          [](const Config& c) { return bool_value(c.render.enhancement.map_owned_buildings, false); }),
      row("render.enhancement.map_marker_scale", "render · enhancement", VISUALS, Enhancement, none, none,
          "Overhead-map marker size (entity dots and icon stamps together, on the map screen and the "
          "radar). Off 1x, marker size stays constant as the radar zooms.",
          slider(0.5f, 3.0f, 0.25f, [](const Config& c) { return c.render.enhancement.map_marker_scale; },
                 [](Config& c, float v) { c.render.enhancement.map_marker_scale = v; }),
          [](const Config& c) {
            // Two places are needed because the slider moves in quarters: 1.25 prints "1.25x",
            // where a single place would drop the last digit. The faithful literal "1.00x" is
            // spelled in the same format, so a change to the number of places or to the suffix
            // must be made in both. From 0.5 to 3.0 the slider has ten notches.
            return text_value("1.00x", decimals(c.render.enhancement.map_marker_scale, 2) + "x");
          }),
      row("render.enhancement.map_marker_icons", "render · enhancement", VISUALS, Enhancement, none, none,
          "Swap selected map dots for miniature pictures of the thing itself: spell jars, dolmens/shrines, "
          "statues, teleporters, and dead wizards' graves (the bones you possess to reclaim their mana - a "
          "dot is lost among the flags). Drawn small — half the spell-stamp size — and scaled by the "
          "marker-size slider. (The expose-jar-spells debug option outranks this for jars.)",
          toggle([](Config& c, bool v) { c.render.enhancement.map_marker_icons = v; },
                 "Plain dots, as retail draws them.",
                 "Jars, dolmens, statues, teleporters and wizard graves wear miniature sprites."),
          [](const Config& c) { return bool_value(c.render.enhancement.map_marker_icons, false); }),
      row("render.enhancement.autocontrasting_markers", "render · enhancement", VISUALS, Preference, none, none,
          "Give the hunted map markers - creatures, mana, dwelling flags, spell jars, rival wizards and "
          "the marker miniatures - a one-pixel halo, black under a bright marker and white under a dark "
          "one, so they stay readable on any ground (bones on barren, mana on snow). Scenery, civilians "
          "and spell effects get none. Always one pixel, whatever the marker-size slider.",
          toggle([](Config& c, bool v) { c.render.enhancement.autocontrasting_markers = v; },
                 "Bare markers, as retail draws them.",
                 "Hunted markers wear a black-or-white contrast halo."),
          [](const Config& c) { return bool_value(c.render.enhancement.autocontrasting_markers, false); }),
      row("render.enhancement.smooth_textures", "render · enhancement", VISUALS, Enhancement,
          none, "--smooth-textures",
          "Texture filtering of the world art. Off = retail's chunky pixels; on = terrain textures and "
          "sprites smoothly filtered, sprite edges included.",
          toggle([](Config& c, bool v) { c.render.enhancement.smooth_textures = v; },
                 "Chunky pixels — the original look.",
                 "Smoothly filtered terrain and sprites."),
          [](const Config& c) { return bool_value(c.render.enhancement.smooth_textures, false); }),
      row("render.enhancement.segment_order", "render · enhancement", VISUALS, Enhancement, none, "--segment-order",
          "Draw order of segmented creatures (worms, dragons, hydras). Off = retail's tile order, which "
          "flickers overlapping segments of a creature seen side-on; on = the segment nearer the head wins "
          "near-ties.",
          toggle([](Config& c, bool v) { c.render.enhancement.segment_order = v; },
                 "Retail's tile order — side-on bodies flicker.",
                 "Head-first segment order, no flicker."),
          [](const Config& c) { return bool_value(c.render.enhancement.segment_order, false); }),
      row("render.enhancement.map_extent_fog", "render · enhancement", VISUALS, Enhancement, none, none,
          "Fade the fullscreen map to black beyond the world's true extent. The world wraps, so the "
          "player-centered map repeats entities past half a world away — retail shows the duplicates; the "
          "fog hides them. The extent rectangle rotates with your heading.",
          toggle([](Config& c, bool v) { c.render.enhancement.map_extent_fog = v; },
                 "The map repeats past the world seam, as retail.",
                 "Soft black fog past the true extent hides the wrap-around duplicates."),
          [](const Config& c) { return bool_value(c.render.enhancement.map_extent_fog, false); }),
      row("render.enhancement.map_beyond_sight_areas", "render · enhancement", VISUALS, Enhancement, none, none,
          "While Beyond Sight is up, the level's trigger areas ripple on the map and the radar like a "
          "water surface, with a trace of tint: red where flying in springs a trap, cyan for any other "
          "effect. Faint on purpose — look for it. Triggers that are not a place (a mana goal, a kill "
          "count) are not shown, and nothing appears in the world view. Neither original reveals trigger "
          "areas.",
          toggle([](Config& c, bool v) { c.render.enhancement.map_beyond_sight_areas = v; },
                 "Beyond Sight shows what retail's does: rival wizards (and VN2's tiers).",
                 "Beyond Sight also reveals trigger areas as faint red / cyan ripples on the map."),
          [](const Config& c) { return bool_value(c.render.enhancement.map_beyond_sight_areas, false); }),
      row("render.enhancement.vn2_fancy_exit", "render · enhancement", VISUALS, Enhancement, none, none,
          "VN2's level exit, filmed from behind: the view floats out to a chase camera and watches the "
          "vaskel speed into the portal, which flashes as it vanishes. The flight itself is retail's.",
          toggle([](Config& c, bool v) { c.render.enhancement.vn2_fancy_exit = v; },
                 "First-person exit flight, as retail (without its motion blur).",
                 "Chase-camera exit: the vaskel flies into the portal and vanishes in a flash."),
          [](const Config& c) { return bool_value(c.render.enhancement.vn2_fancy_exit, false); }),
      row("render.enhancement.expose_jar_spells", "render · debug", VISUALS, Debug, none, "--expose-jar-spells",
          "Tag every pickable spell jar with its granted spell's icon — on the overhead map and floating "
          "over the jar in the main view. The original never labels jars; you learn by flying through.",
          toggle([](Config& c, bool v) { c.render.enhancement.expose_jar_spells = v; },
                 "Anonymous jars, as retail.",
                 "Every jar wears its spell icon."),
          [](const Config& c) { return bool_value(c.render.enhancement.expose_jar_spells, false); }),
      row("render.debug.health_bars", "render · debug", VISUALS, Debug, none, "--health-bars",
          "Red-on-black health bars floating above everything destroyable — monsters, dwellings and other "
          "structures. The original never shows this life — the combat-system debugging instrument.",
          toggle([](Config& c, bool v) { c.render.debug.health_bars = v; },
                 "No life shown, as retail.",
                 "Everything destroyable wears a life bar."),
          [](const Config& c) { return bool_value(c.render.debug.health_bars, false); }),
      row("render.debug.autoaim_hints", "render · debug", VISUALS, Debug, none, none,
          "Autoaim lock markers: blinking per-hand markers on the target each equipped spell would acquire "
          "this instant (left +, right ×). A projectile-behavior predictor; the original shows no such UI. "
          "The plain aim crosshair is its own option (render · preference).",
          toggle([](Config& c, bool v) { c.render.debug.autoaim_hints = v; },
                 "No lock markers, as retail.",
                 "Blinking per-hand lock markers on the acquired target."),
          [](const Config& c) { return bool_value(c.render.debug.autoaim_hints, false); }),
      row("render.debug.map_trigger_areas", "render · debug", VISUALS, Debug, none, "--map-triggers",
          "Overlay live trigger volumes / portals on the overhead map as tinted circles. The original "
          "never reveals trigger areas — the event-system debugging instrument.",
          toggle([](Config& c, bool v) { c.render.debug.map_trigger_areas = v; },
                 "No trigger overlay, as retail.",
                 "Trigger volumes tinted on the map."),
          [](const Config& c) { return bool_value(c.render.debug.map_trigger_areas, false); }),
      row("render.debug.grace_meter", "render · debug", VISUALS, Debug, none, "--grace-meter",
          "A thin bottom-center strip draining with the respawn invulnerability window. Retail shows "
          "nothing for spawn grace.",
          toggle([](Config& c, bool v) { c.render.debug.grace_meter = v; },
                 "No grace indicator, as retail.",
                 "The spawn-grace strip while invulnerable."),
          [](const Config& c) { return bool_value(c.render.debug.grace_meter, false); }),
      row("render.debug.fps", "render · debug", VISUALS, Debug, none, "--fps",
          "Frame rate + frame time, bottom-right corner. The performance instrument for weighing effect "
          "costs; with vsync on it reads the display refresh, not the machine's limit — turn vsync off "
          "(render · preference) to measure real headroom.",
          toggle([](Config& c, bool v) { c.render.debug.fps = v; },
                 "No frame-rate readout, as retail.",
                 "Live fps + ms per frame, refreshed twice a second."),
          [](const Config& c) { return bool_value(c.render.debug.fps, false); }),
      row("render.debug.coords", "render · debug", VISUALS, Debug, none, "--coords",
          "Vaskel coordinates, bottom-left corner, engine units: \"x N, y N, z N (+E)\" — z is the "
          "altitude, (+E) the elevation over the terrain underneath. The flight/altitude debugging "
          "instrument (the altitude bands speak engine units: clearance 128/256, band 1024/3072).",
          toggle([](Config& c, bool v) { c.render.debug.coords = v; },
                 "No coordinate readout, as retail.",
                 "Live position + elevation over terrain."),
          [](const Config& c) { return bool_value(c.render.debug.coords, false); }),
      // No command-line form (see the fire row).
      row("render.debug.entities", "render · debug", VISUALS, Debug, none, none,
          "Live entity-pool usage, \"ents used/capacity\", on its own line above the coordinate readout "
          "(bottom-left). In-use counts every allocated slot including corpses awaiting the reaper. The "
          "entity-pressure diagnosis instrument — effect leaks, pool-exhaustion anomalies.",
          toggle([](Config& c, bool v) { c.render.debug.entities = v; },
                 "No entity readout, as retail.",
                 "Live pool usage above the coordinate line."),
          [](const Config& c) { return bool_value(c.render.debug.entities, false); }),
      // CONTROLS
      row("controls.preset", "controls · preset", CONTROLS, Preference, none, none,
          "Sets the controls below as a group: key bindings, mouse turn share, Y polarity and the thrust "
          "and altitude models. Custom means they have been tuned by hand and match neither preset; it is "
          "shown, not chosen.",
          choice([](Config& c, uint32_t i) { controls_preset_group.apply(c, i); },
                 kControlsPresetOptions),
          [](const Config& c) {
            // Mirrors the render preset row for the controls group: nothing is stored, the number
            // is detected from the governed values, and 1, classic, is the faithful one. Because
            // numbers are matched within 0.001, a mouse share of 0.5004 still counts as the
            // classic 50%, while one slider notch of 0.05 is far enough off to give "custom".
            return choice_value(detect_preset(controls_preset_group, c), 1, kControlsPresetLabels);
          }),
      row("controls.preferences.bindings", "controls · preferences", CONTROLS, Preference, none, "--bindings",
          "Key-binding profile for movement.",
          choice([](Config& c, uint32_t i) {
                   // Zero keeps the original scheme and any other index gives WASD. This is the
                   // opposite fallback from the fire row, where an unknown index goes to the
                   // original look: 2 there means classic, 2 here means wasd.
                   c.controls.preferences.bindings = static_cast<Bindings>(i == 0 ? 0 : 1);
                 },
                 kBindingsOptions),
          [](const Config& c) { return choice_value(c.controls.preferences.bindings, 0, kBindingsLabels); }),
      row("controls.preferences.mouse_sensitivity", "controls · preferences", CONTROLS, Preference, none, none,
          "Mouse-to-stick / mouse-look sensitivity multiplier.",
          slider(0.1f, 3.0f, 0.1f, [](const Config& c) { return c.controls.preferences.mouse_sensitivity; },
                 [](Config& c, float v) { c.controls.preferences.mouse_sensitivity = v; }),
          [](const Config& c) {
            // One place matches the slider's step of 0.1, and the faithful text is "1.0" without a
            // suffix. A value of 1.04 also prints "1.0", so after rounding it cannot be told from
            // the faithful setting in this row, though the exact number still applies in the
            // configuration.
            return text_value("1.0", decimals(c.controls.preferences.mouse_sensitivity, 1));
          }),
      row("controls.preferences.mouse_sensitivity_x", "controls · preferences", CONTROLS, Preference, none, none,
          "Horizontal (turn) share of the mouse sensitivity, 0-100%. Set by the controls preset: 100% "
          "under Enhanced (the default), 50% under Classic.",
          slider(0.0f, 1.0f, 0.05f, [](const Config& c) { return c.controls.preferences.mouse_sensitivity_x; },
                 [](Config& c, float v) { c.controls.preferences.mouse_sensitivity_x = v; }),
          [](const Config& c) {
            // The faithful share is half, since both originals turned at half the mouse movement,
            // so the 100% that the enhanced preset sets reads as a departure. The stored 0.5
            // prints "50%". The slider's 0.05 steps are five percentage points each, which gives
            // twenty notches and whole percent texts throughout.
            return text_value("50%", percent(c.controls.preferences.mouse_sensitivity_x));
          }),
      row("controls.preferences.mouse_sensitivity_y", "controls · preferences", CONTROLS, Preference, none, none,
          "Vertical (aim) share of the mouse sensitivity, 0-100%.",
          slider(0.0f, 1.0f, 0.05f, [](const Config& c) { return c.controls.preferences.mouse_sensitivity_y; },
                 [](Config& c, float v) { c.controls.preferences.mouse_sensitivity_y = v; }),
          [](const Config& c) {
            // Unlike the horizontal share, the full amount is the faithful one here, so this
            // literal must not be aligned with the "50%" above. This share and the overall
            // sensitivity are separate fields, and this row reports its own field alone, not the
            // product of the two.
            return text_value("100%", percent(c.controls.preferences.mouse_sensitivity_y));
          }),
      row("controls.preferences.invert_y", "controls · preferences", CONTROLS, Preference, none, none,
          "Mouse Y polarity. On = mouse up/forward dives (nose down), like a flight stick — the polarity "
          "both originals ship. Off = mouse up climbs (the FPS convention).",
          toggle([](Config& c, bool v) { c.controls.preferences.invert_y = v; },
                 "Mouse up = nose up (FPS convention; the Enhanced preset and the default).",
                 "Mouse up = nose down, flight-stick style (the original polarity; the Classic preset)."),
          [](const Config& c) { return bool_value(c.controls.preferences.invert_y, true); }),
      row("controls.preferences.fly_assistant", "controls · preferences", CONTROLS, Preference, none, none,
          "The retail VN2 Flight Assistance option: leave the mouse untouched for a couple of seconds and "
          "the steering stick recenters itself (level flight holds). Off by default, like retail VN2; VN1 "
          "never had it.",
          toggle([](Config& c, bool v) {
                   // The field is an enum, so the switch is translated on the way in and compared
                   // with FlyAssistant::on on the way out. The row is declared as a Preference, so
                   // turning it on is not counted as an enhancement in the verdict.
                   c.controls.preferences.fly_assistant = v ? FlyAssistant::on : FlyAssistant::off;
                 },
                 "No auto-center — you trim your own drift (retail default).",
                 "Idle mouse recenters the steering stick."),
          [](const Config& c) {
            // False is faithful for both games: the second shipped with the option switched off
            // and the first never had it. One constant therefore serves, and the reader does not
            // need to know which game is running.
            return bool_value(c.controls.preferences.fly_assistant == FlyAssistant::on, false);
          }),
      row("controls.preferences.autofire", "controls · preferences", CONTROLS, Enhancement, none, none,
          "Hold a fire button to keep casting a click-only projectile spell (Fireball, Possession, Meteor, "
          "Steal Mana, Duel, Alliance) at a gentle 4 casts a second — slower than fast clicking, there to "
          "spare fingers and mouse. Spells that already repeat when held, and every effect spell, are "
          "untouched. Neither original has it.",
          toggle([](Config& c, bool v) { c.controls.preferences.autofire = v; },
                 "One click, one cast, as both originals play (the Classic preset).",
                 "A held button re-casts at 4 Hz, or as fast as the spell and your mana allow if that is slower "
                 "(the Enhanced preset and the default)."),
          [](const Config& c) { return bool_value(c.controls.preferences.autofire, false); }),
      row("controls.preferences.disable_suicide_key", "controls · preferences", CONTROLS, Preference, none, none,
          "Disable the Shift+K suicide key, which both originals have and which is easy to hit by accident "
          "next to Shift+L.",
          toggle([](Config& c, bool v) { c.controls.preferences.disable_suicide_key = v; },
                 "Shift+K kills you, as in both originals (the default).",
                 "Shift+K does nothing."),
          [](const Config& c) { return bool_value(c.controls.preferences.disable_suicide_key, false); }),
      row("controls.preferences.disable_barrel_roll", "controls · preferences", CONTROLS, Preference, none, none,
          "Disable VN2's barrel roll (pressing both strafe keys together tumbles the vaskel). VN2 only; "
          "VN1 has no roll.",
          toggle([](Config& c, bool v) { c.controls.preferences.disable_barrel_roll = v; },
                 "Both strafe keys together roll the vaskel, as in VN2 (the default).",
                 "Both strafe keys together just strafe; no roll."),
          [](const Config& c) { return bool_value(c.controls.preferences.disable_barrel_roll, false); }),
      row("controls.models.thrust", "controls · models", CONTROLS, Enhancement, none, "--thrust",
          "Thrust + steering model. Classic is the faithful law both originals share; enhanced is the "
          "modern hold-to-fly alternative.",
          choice([](Config& c, uint32_t i) { c.controls.models.thrust = static_cast<ThrustModel>(i == 0 ? 0 : 1); },
                 kThrustOptions),
          [](const Config& c) { return choice_value(c.controls.models.thrust, 0, kThrustLabels); }),
      row("controls.models.altitude", "controls · models", CONTROLS, Enhancement, none, "--altitude",
          "Altitude model. Classic = terrain-follow only, as the originals; enhanced adds explicit float "
          "keys.",
          choice([](Config& c, uint32_t i) {
                   // As with bindings and thrust, 0 is classic and any other index enhanced. The
                   // cheat that lifts the altitude band is a separate row and a separate field, so
                   // this setter neither enables nor clears it.
                   c.controls.models.altitude = static_cast<AltitudeModel>(i == 0 ? 0 : 1);
                 },
                 kAltitudeOptions),
          [](const Config& c) { return choice_value(c.controls.models.altitude, 0, kAltitudeLabels); }),
      // AUDIO
      row("audio.sound", "audio", AUDIO, Preference, "F1", none,
          "Sample playback (the original's F1 toggle).",
          toggle([](Config& c, bool v) { c.audio.sound = v; },
                 "Silence the sound effects.",
                 "Sound effects play."),
          [](const Config& c) { return bool_value(c.audio.sound, true); }),
      row("audio.music", "audio", AUDIO, Preference, "F2", none,
          "Music playback (the original's F2 toggle).",
          toggle([](Config& c, bool v) { c.audio.music = v; },
                 "No music.",
                 "The level soundtrack plays."),
          [](const Config& c) { return bool_value(c.audio.music, true); }),
      row("audio.sfx_volume", "audio", AUDIO, Preference, none, none,
          "Sound-effect master gain — the VN2 narration rides it too (the original has no narration "
          "volume).",
          slider(0.0f, 1.0f, 0.1f, [](const Config& c) { return c.audio.sfx_volume; },
                 [](Config& c, float v) { c.audio.sfx_volume = v; }),
          [](const Config& c) {
            // Full volume is the faithful level, written "1.0". Slider steps of 0.1 can accumulate
            // float error, and rounding to one place keeps ten steps up from zero reading as
            // "1.0". The sound switch is a field of its own, so a muted game still shows the gain
            // that returns when sound is switched on again.
            return text_value("1.0", decimals(c.audio.sfx_volume, 1));
          }),
      row("audio.music_volume", "audio", AUDIO, Preference, none, none,
          "Music master gain.",
          slider(0.0f, 1.0f, 0.1f, [](const Config& c) { return c.audio.music_volume; },
                 [](Config& c, float v) { c.audio.music_volume = v; }),
          [](const Config& c) {
            // Formatted like the effect gain, though the two are independent fields: lowering one
            // leaves the other alone. Narration follows the effect gain, so this value has no
            // bearing on speech.
            return text_value("1.0", decimals(c.audio.music_volume, 1));
          }),
      row("audio.arrangement", "audio", AUDIO, Preference, none, none,
          "Which VN1 music arrangement plays — the CD shipped one per sound-card family, so each is "
          "authentic. Applies at level load.",
          choice([](Config& c, uint32_t i) { c.audio.arrangement = static_cast<MusicArrangement>(std::min(i, 2u)); },
                 kArrangementOptions),
          [](const Config& c) { return choice_value(c.audio.arrangement, 0, kArrangementLabels); }),
      row("audio.speech", "audio", AUDIO, Preference, none, none,
          "VN2 objective voiceovers (the CD speech clips) — the original's in-game Speech option. "
          "Narration also follows the sound toggle and the sfx volume (the original's sound/music switches "
          "leave it playing, at one volume).",
          toggle([](Config& c, bool v) { c.audio.speech = v; },
                 "Objectives arrive silently.",
                 "The narrator speaks (when sound is on, at the sfx volume)."),
          [](const Config& c) { return bool_value(c.audio.speech, true); }),
      row("audio.subtitles", "audio", AUDIO, Preference, none, "--subtitles",
          "Narration subtitles: the sentence behind each objective voiceover, drawn as a top-of-screen "
          "overtitle when the cue fires.",
          toggle([](Config& c, bool v) { c.audio.subtitles = v ? Subtitles::on : Subtitles::off; },
                 "No narration text.",
                 "Every narration is subtitled (default)."),
          [](const Config& c) { return bool_value(c.audio.subtitles == Subtitles::on, true); }),
      // GAMEPLAY
      row("gameplay.enhancement.spell_selector", "gameplay · enhancement", GAMEPLAY, Enhancement,
          none, "--spell-selector",
          "Which spell-selection interface is live — interface only, the spell economy underneath is "
          "untouched. Switchable mid-run; quick-key digit binds survive the round trip (VN2 always uses "
          "the CTRL pane).",
          choice([](Config& c, uint32_t i) {
                   // An index past the list becomes 3, both surfaces at once, so an unknown number
                   // gives the most permissive interface rather than falling back to "auto". The
                   // setter does not know which game is running. It stores a first-game choice in
                   // the second game as well, and the restriction given in the option texts is not
                   // applied here.
                   c.gameplay.enhancement.spell_selector = static_cast<SpellSelector>(std::min(i, 3u));
                 },
                 kSpellSelectorOptions),
          [](const Config& c) {
            // Only "auto" counts as faithful. Forcing the surface that the running game would have
            // used anyway still reads as a departure, because the index is compared and not the
            // interface that results from it.
            return choice_value(c.gameplay.enhancement.spell_selector, 0, kSpellSelectorLabels);
          }),
      row("gameplay.enhancement.wheel_spells", "gameplay · enhancement", GAMEPLAY, Preference,
          none, "--no-wheel-spells",
          "Mouse-wheel spell cycling: the wheel walks the left button's queued-spell ring, SHIFT+wheel the "
          "right. The faithful SHIFT/ALT+click rotation works either way.",
          toggle([](Config& c, bool v) { c.gameplay.enhancement.wheel_spells = v; },
                 "Wheel does nothing in flight, as retail.",
                 "Wheel cycles the queued spells (default)."),
          [](const Config& c) { return bool_value(c.gameplay.enhancement.wheel_spells, false); }),
      row("gameplay.patches.jar_ground_snap", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "Spell jars follow the ground. Retail's terrain reshaping skips jars, leaving them buried "
          "(Vuradirar ships some!) or floating after earth-shaping spells.",
          toggle([](Config& c, bool v) {
                   // All the patch rows share this shape. The switch is translated to a PatchArm,
                   // true meaning patched, and the reader compares with patched and names false as
                   // faithful. A configuration with every patch on therefore reports one departure
                   // per row, counted under the Patch class and apart from enhancements and
                   // cheats. When copying a row, the field in the setter and the field in the
                   // reader must both be changed: if one is missed, the switch writes one patch
                   // and shows another.
                   c.gameplay.patches.jar_ground_snap = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "Jars freeze in place through terrain edits, as retail.",
                 "Jars stay grounded and collectable (default)."),
          [](const Config& c) { return bool_value(c.gameplay.patches.jar_ground_snap == PatchArm::patched, false); }),
      row("gameplay.patches.ball_ground_track", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "Settled mana balls follow the ground (VN1). Retail freezes a ball wherever its settle timer ran "
          "out - mid-hop balls hang in the air forever, and terrain edits bury grounded ones.",
          toggle([](Config& c, bool v) {
                   // This concerns balls that have already settled. Balls still rolling belong to
                   // the next row, and jars to the one before. The three are stored apart, so each
                   // retail behaviour can be brought back alone. The key has no game prefix
                   // although the description limits the patch to the first game, so a missing
                   // prefix does not mean that a patch covers both.
                   c.gameplay.patches.ball_ground_track = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "Settled balls freeze mid-air or get buried, as retail.",
                 "Settled balls land and surface (default)."),
          [](const Config& c) {
            // Anything that is not patched reads as off. The reader reports the stored arm and
            // does not ask which game is running, so a first-game patch also appears as switched
            // on in the summary of the second game.
            return bool_value(c.gameplay.patches.ball_ground_track == PatchArm::patched, false);
          }),
      row("gameplay.patches.map_wide_ball_rolling", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "Mana balls roll downhill everywhere (both games). Retail only rolls balls within 24 tiles of "
          "you - a period perf save - so approaching mana wakes it and it visibly runs away downhill. "
          "Balls only; creature wake-up is untouched.",
          toggle([](Config& c, bool v) {
                   // Kept apart from the awake range in the SIM rows, which uses the same 24
                   // tiles. Raising that range would wake creatures too and is classed as a cheat,
                   // while this arm is about balls alone and is classed as a patch.
                   c.gameplay.patches.map_wide_ball_rolling = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "Balls only roll near you and run away downhill, as retail.",
                 "Every ball rolls to rest, map-wide (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.map_wide_ball_rolling == PatchArm::patched, false);
          }),
      row("gameplay.patches.ball_owner_recolor", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "Mana balls and VN2 mana worms show their current owner's colour everywhere. Retail recolours a "
          "ball only when it moves, and a settled ball only moves within 24 tiles of you, so mana that "
          "changes hands out of range - a possessed corpse's spheres, a rival possessing yours - keeps the "
          "old colour until you approach it (the minimap is right at once). Drawing only for balls. A worm "
          "possessed out of range does not even change owner in retail until you approach; patched, the "
          "possess lands at once (a sim change, pinned to retail while recording or replaying).",
          toggle([](Config& c, bool v) {
                   // One switch covers two effects of different weight: drawing alone for balls,
                   // and a change of the simulation for worms. The retail pin for recording and
                   // replaying mentioned in the description is not applied here. The setter stores
                   // whatever arm is chosen, so this row shows the choice even when a pin applies.
                   c.gameplay.patches.ball_owner_recolor = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "Far-off balls and worms keep the previous owner's colour, as retail.",
                 "Every ball and mana worm wears its owner's colour (default)."),
          [](const Config& c) {
            // False stands for the retail arm, in which both the stale colours and the late change
            // of owner remain. Since one flag covers balls and worms, there is no state in which
            // only one of the two is faithful.
            return bool_value(c.gameplay.patches.ball_owner_recolor == PatchArm::patched, false);
          }),
      row("gameplay.patches.possessed_footprint", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "A possessed dwelling keeps its true footprint (VN1). Retail shrinks it to the owner-flag "
          "sprite, so villagers and defenders spawn walled-in on the roof and their corpse flames destroy "
          "the house you just possessed.",
          toggle([](Config& c, bool v) {
                   // The patched arm affects how long a possessed dwelling survives, not only how
                   // it looks, so it changes the course of a level. The classic-looking
                   // alternative is false, and the row treats that as the faithful one although
                   // the text calls the patched arm the default.
                   c.gameplay.patches.possessed_footprint = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "Possessed villages slowly self-destruct, as retail.",
                 "Possessed villages keep working (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.possessed_footprint == PatchArm::patched, false);
          }),
      row("gameplay.patches.vn2_downgrade_overflow", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "VN2 castle downgrade's 10% mana haircut, computed safely. Retail's 32-bit math overflows at the "
          "maxed level-7 rung: the downgrade RAISES capacity and scatters nothing.",
          toggle([](Config& c, bool v) {
                   // The key is named after the fault in the original, but true selects the
                   // corrected arithmetic. Reading the key as "overflow on" would turn the meaning
                   // around, and the on and off texts of this row are the reference.
                   c.gameplay.patches.vn2_downgrade_overflow = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "The level-7 haircut overflows backwards, as retail.",
                 "The haircut is always 10% (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.vn2_downgrade_overflow == PatchArm::patched, false);
          }),
      row("gameplay.patches.vn2_dweller_invisibility", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "VN2 mana dwellers fade into view only up close, like the zombie. Their sneaky mana stealing "
          "relied on retail's very short view range; with the port's long view they stand exposed to safe "
          "long-range meteors.",
          toggle([](Config& c, bool v) {
                   // This patch answers a side effect of the long view. With fog at the retail 20
                   // tiles the creatures were hidden by distance; at 90 tiles they are not. The
                   // two settings are nevertheless independent, and lowering the fog distance does
                   // not switch this arm back to retail.
                   c.gameplay.patches.vn2_dweller_invisibility = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "Dwellers are plainly visible at any range, as retail draws them.",
                 "Dwellers materialize up close, restoring their stealth (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.vn2_dweller_invisibility == PatchArm::patched, false);
          }),
      row("gameplay.patches.win2_movie_score", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "The second win movie plays its own score. Retail points both win movies at one script, so "
          "levelw2 plays against the wrong sample bank; its own orphaned table (bank 7, win2) sits "
          "unreferenced in the binary.",
          toggle([](Config& c, bool v) {
                   // Chooses which score accompanies one film and nothing more. Whether films play
                   // at all is decided by render.preference.movies, so with films off this arm is
                   // stored and shown but has nothing to act on.
                   c.gameplay.patches.win2_movie_score = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "levelw2 plays the shared win1 score, as retail.",
                 "levelw2 plays its own win2 score (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.win2_movie_score == PatchArm::patched, false);
          }),
      row("gameplay.patches.vn2_leviathan_high_lunge", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "Two leviathan changes, neither a bug fix. AIM: retail steers at a point a fixed 3 tiles ahead "
          "of wherever its target faces - right for a vaskel in full flight, a miss to the side for one "
          "that hovers. Patched, the lead scales with the target's real speed, so a hovering vaskel is "
          "lunged at directly. HEIGHT (only with the enhanced altitude model): lunges reach a random 768 "
          "to 1200 rolled per strike, where retail's stop at 768 and the enhanced lift parks at 1024 out "
          "of reach; parked straight overhead, about two strikes in five now land, and the strike is drawn "
          "as tall as it reaches.",
          toggle([](Config& c, bool v) {
                   // One flag carries two changes, so the aim cannot be patched without the reach.
                   // The reach also needs the enhanced altitude model, which this setter does not
                   // check. The share of hits in the description can be worked out: a height
                   // rolled evenly between 768 and 1200 passes 1024 in (1200 - 1024) / (1200 -
                   // 768) = 176 / 432 of the strikes, about 0.41, or two in five.
                   c.gameplay.patches.vn2_leviathan_high_lunge = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "Retail: a fixed 3-tile lead and a 768 reach - hovering, or parking at 1024, is safe.",
                 "Lead by the target's speed; lunges reach 768..1200 under the enhanced lift (default)."),
          [](const Config& c) {
            // Reads true as soon as the arm is patched, even under the classic altitude model,
            // where only the aim differs from retail. The row describes the choice made, not how
            // much of it is in effect.
            return bool_value(c.gameplay.patches.vn2_leviathan_high_lunge == PatchArm::patched, false);
          }),
      row("gameplay.patches.castle_latch_bug", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "Create Castle placement validation (VN1). Retail checks the tile beside your casting hand - "
          "steerable by aim - and skips the check when the ball hits terrain, so a cast glued to the right "
          "wall corner raises a castle inside a no-castle maze and carves its protected walls.",
          toggle([](Config& c, bool v) {
                   // Despite its name, setting this key to true removes the latch and false keeps
                   // it. The name is part of the JSON path, so renaming it for clarity would
                   // orphan the value in configuration files that already use it.
                   c.gameplay.patches.castle_latch_bug = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "The skippable hand-side check - maze castles work, as retail.",
                 "The check anchors on you and always runs (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.castle_latch_bug == PatchArm::patched, false);
          }),
      row("gameplay.patches.no_spell_loss", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "Spells you hold stay yours for the whole level (both games). Retail's abandoned death-scatter "
          "mechanism can silently drop a spell when the entity pool is full, and a stale handle (the "
          "volcano's plume) can destroy a held spell's token while you are alive - after which no dropped "
          "jar of that spell can be picked up again. Only VN2's undead wraith, the one designed theft, "
          "still takes a spell.",
          toggle([](Config& c, bool v) {
                   // A negative name, so the direction needs care: true means that spells are
                   // kept, false that they can be lost as in retail. The second game's wraith
                   // still steals a spell under either arm, so patched does not mean that no spell
                   // can ever leave the book.
                   c.gameplay.patches.no_spell_loss = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "Death and stale handles can eat spells, as retail.",
                 "The spellbook is permanent; death drops cosmetic jars (default)."),
          [](const Config& c) { return bool_value(c.gameplay.patches.no_spell_loss == PatchArm::patched, false); }),
      row("gameplay.patches.vn1_fix_dragon_tail", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "The VN1 dragon's tail stays in formation at any range. Retail only keeps body segments behind "
          "their head within 24 tiles of you; further out the tail piles onto the head and snaps back when "
          "you approach - visible with the port's long view. This fixes the tail without raising the awake "
          "range, which would wake every creature on the map.",
          toggle([](Config& c, bool v) {
                   // Achieves for one creature's segments what a larger awake range would do for
                   // the whole map, without waking anything else. That is why this row is a patch
                   // while sim.parameters.awake_range is a cheat, and why the two must not be
                   // merged into one setting.
                   c.gameplay.patches.vn1_fix_dragon_tail = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "Distant tails collapse onto the head, as retail.",
                 "Tails trail their head everywhere (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.vn1_fix_dragon_tail == PatchArm::patched, false);
          }),
      row("gameplay.patches.vn1_pack_speed_restore", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "VN1 creatures no longer speed up for good. Retail's pack logic flies a follower one "
          "acceleration step faster than its leader and never slows it back down when the pack breaks up; "
          "the next pack it leads starts from that speed, so over a long level vultures, wyverns and worms "
          "end up crossing the map in seconds. With this on, a creature leaving a pack returns to its own "
          "top speed.",
          toggle([](Config& c, bool v) {
                   // The effect builds up over time, since each pack starts from the speed left by
                   // the one before. A level begun under the retail arm may already hold creatures
                   // that are too fast. This setter only stores the arm and does not touch any
                   // creature.
                   c.gameplay.patches.vn1_pack_speed_restore = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "Pack speed carries over and compounds, as retail.",
                 "Leaving a pack restores the creature's own top speed (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.vn1_pack_speed_restore == PatchArm::patched, false);
          }),
      row("gameplay.patches.vn2_phantom_castle", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "No phantom castle at the map origin (VN2). When a village building finishes, retail re-paints "
          "every wizard, corpse and balloon overlapping it as if it were a castle; a dead rival lying on a "
          "village then raises level-7 castle terrain at (0,0), at sea level, each time a hut completes "
          "under it. This re-paints castles only.",
          toggle([](Config& c, bool v) {
                   // Narrows a repaint to castles, so true means that less is done than in retail.
                   // The retail arm lets any wizard, corpse or balloon on the footprint be treated
                   // as a castle, which is where the terrain at (0,0) comes from.
                   c.gameplay.patches.vn2_phantom_castle = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "Corpses on villages raise castle terrain at (0,0), as retail.",
                 "Only castles are re-painted (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.vn2_phantom_castle == PatchArm::patched, false);
          }),
      row("gameplay.patches.dual_wield_muzzle", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "Dual wield: every spell fires from the hand it was cast with (both games). Retail keeps one "
          "firing-hand register per wizard, stamped by the last successful cast and read when the "
          "projectile is born, so with both hands casting everything leaves the RIGHT muzzle and a stream "
          "can switch sides mid-burst. (Casting the same spell with both hands is a separate mechanism and "
          "is not changed.)",
          toggle([](Config& c, bool v) {
                   // The patch concerns which side a projectile leaves from and belongs to both
                   // games, hence no game prefix in the key. It is separate from
                   // controls.preferences.autofire, which decides how often a held button casts,
                   // so each can be changed without the other.
                   c.gameplay.patches.dual_wield_muzzle = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "Both hands share one muzzle; the last cast picks it, as retail.",
                 "Each hand's casts keep their own muzzle (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.dual_wield_muzzle == PatchArm::patched, false);
          }),
      row("gameplay.patches.one_castle_per_wizard", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "One castle per wizard (all three games). Retail can leave a wizard holding TWO castles at once: "
          "the \"do I own one\" test reads a pointer written a tick after the castle appears (VN2), "
          "demands the castle already be transformed (VN1 delivery), or is missing altogether (VN1 "
          "create), so two castle balls landing far enough apart in quick succession both build. The "
          "second takes the pointer and the first is orphaned ALIVE — its balloons never find a home, "
          "cycle health and bank no mana — and when either castle falls the owner is left with none at all.",
          toggle([](Config& c, bool v) {
                   // True enforces the limit that the key names, false allows the second castle.
                   // The placement check in castle_latch_bug is a different rule, where a castle
                   // may stand and not how many, so switching one off does not weaken the other.
                   c.gameplay.patches.one_castle_per_wizard = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "A second castle ball can build a second castle, as retail.",
                 "A castle ball never builds a second castle (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.one_castle_per_wizard == PatchArm::patched, false);
          }),
      row("gameplay.patches.vn2_wyvern_alliance_brain", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "Allied wyverns keep their wits (VN2). Retail's wyvern is the one creature whose attack state "
          "has no exit for a lost target: cast Alliance on a wyvern that is attacking, or let the charm "
          "run out while it fights, and it flies its last heading for the rest of its life - never "
          "shooting, never re-targeting, never waking, its ally tint blinking forever. Patched, it drops "
          "to idle like every other species and the charm resolves normally.",
          toggle([](Config& c, bool v) {
                   // The row changes only how the attack state ends when the target is lost.
                   // Alliance itself stays available under either arm, and the faithful false
                   // keeps the endless flight of the original.
                   c.gameplay.patches.vn2_wyvern_alliance_brain = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "A charmed wyvern that loses its target flies on forever, as retail.",
                 "A charmed wyvern that loses its target drops to idle (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.vn2_wyvern_alliance_brain == PatchArm::patched, false);
          }),
      row("gameplay.patches.vn2_flyers_clear_terrain", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "Flying creatures pass over steep walls they are well above (VN2). Retail stops every creature "
          "at a steep or forbidden tile whatever its altitude, so a mana worm heading straight for its "
          "castle can hang forever against a rampart far below it, until a crater clears the way. Patched, "
          "a creature that is already airborne and would pass clear over the tile is not stopped by it; "
          "walkers and caves keep retail's rule.",
          toggle([](Config& c, bool v) {
                   // The patched arm exempts only creatures that are already airborne and clear of
                   // the tile, so the retail rule remains in use beside it for walkers and in
                   // caves. Code that reads this arm cannot treat patched as "skip the terrain
                   // test".
                   c.gameplay.patches.vn2_flyers_clear_terrain = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "Flyers stall against steep tiles far below them, as retail.",
                 "Airborne flyers pass over steep tiles below them (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.vn2_flyers_clear_terrain == PatchArm::patched, false);
          }),
      row("gameplay.patches.skeletons_convert_traders", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "Skeletons can turn traders into skeletons too. A roaming skeleton converts the nearest "
          "civilian, hunting one kind at a time in turn: militia, settlers, villagers. Retail never puts "
          "the trader on that list, so traders alone are immune. Patched, the rotation includes them. "
          "Castle guards and animals are never converted either way.",
          toggle([](Config& c, bool v) {
                   // Here true adds something that the original never did, instead of taking a
                   // malfunction away, so more civilians are at risk with the patch on. It is
                   // still classed as Patch and counts in the verdict like the others.
                   c.gameplay.patches.skeletons_convert_traders = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "Skeletons never convert traders, as retail.",
                 "Skeletons convert traders like other civilians (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.skeletons_convert_traders == PatchArm::patched, false);
          }),
      row("gameplay.patches.vn2_orphan_balloon_reap", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "Dead mana balloons always pop (VN2). The only thing in retail that clears a dead mana balloon "
          "is its own castle's fleet pass, so destroy a wizard's castle before his balloon and what is "
          "left cannot be hurt, cannot be killed and never goes away: it keeps his colours, drifts after "
          "whatever has taken over the dead castle's slot - a hydra, a creature, you - and is still there "
          "when the level ends. Patched, a dead balloon with no castle left dissolves into its mana sphere "
          "the way the castle pass would have done.",
          toggle([](Config& c, bool v) {
                   // Covers the order of events that retail leaves open: castle first, balloon
                   // second. In the usual order the castle's own pass clears the dead balloon
                   // under either arm, so the two arms differ only for a balloon whose castle is
                   // already gone.
                   c.gameplay.patches.vn2_orphan_balloon_reap = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "A castle-less dead balloon haunts the level forever, as retail.",
                 "A castle-less dead balloon dissolves into mana (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.vn2_orphan_balloon_reap == PatchArm::patched, false);
          }),
      row("gameplay.patches.vn2_house_flag_color", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "Claimed houses fly their owner's castle colour (VN2). Retail colours a claimed house's flag by "
          "the owner's raw player slot while the castle uses the proper team colour, so for four of the "
          "eight wizards a rival's houses and castle show different colours. Patched, houses match the "
          "castle.",
          toggle([](Config& c, bool v) {
                   // Affects the flags of claimed houses alone. The colour of loose mana has its
                   // own row, ball_owner_recolor, and the dwelling markers on the map have theirs
                   // in the VISUALS tab, so a complaint about wrong colours can lead to three
                   // different settings.
                   c.gameplay.patches.vn2_house_flag_color = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "Houses fly the owner's raw slot colour, as retail.",
                 "Houses fly the owner's castle colour (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.vn2_house_flag_color == PatchArm::patched, false);
          }),
      row("gameplay.patches.vn2_immediate_reap", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "A dying VN2 record's pool slot returns within its own tick. Retail frees dead records in the "
          "NEXT frame's opening sweep, so a stale index can still reach a corpse for one more frame and "
          "the slot is re-popped by whatever spawns first. Patched, the slot is freed at the end of the "
          "record's own dispatch.",
          toggle([](Config& c, bool v) {
                   // The two arms differ in when a slot becomes free, at the end of the record's
                   // own tick or at the top of the next frame. That changes which slot the next
                   // spawn receives, so the choice can alter how a run unfolds even though nothing
                   // on screen shows it directly.
                   c.gameplay.patches.vn2_immediate_reap = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "Dead records are freed at the next frame's top, as retail.",
                 "Dead records are freed within their own tick (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.vn2_immediate_reap == PatchArm::patched, false);
          }),
      row("gameplay.patches.vn1_recycle_victim_revalidate", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "When the VN1 entity pool runs dry, retail sacrifices the slots it listed as expendable at the "
          "last death — without checking what lives in them now. A slot re-used since (a castle's "
          "ground-leveler, a projectile) is eaten, and a castle whose leveler dies that way is parked "
          "mid-transform for the rest of the level: immune, stuck at its level, its dead balloon immortal, "
          "its owner unbanishable. Patched, a listed slot that is no longer expendable is skipped.",
          toggle([](Config& c, bool v) {
                   // This row and the next guard the same castle from two sides. This one stops a
                   // reused slot from being sacrificed, so the castle does not lose its
                   // ground-leveler that way; the watchdog frees a castle whose worker has
                   // vanished for whatever reason. They are stored separately, so a test of one
                   // should have the other set to retail.
                   c.gameplay.patches.vn1_recycle_victim_revalidate = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "The dry-pool sacrifice eats whatever the listed slot holds, as retail.",
                 "A listed slot that is no longer expendable is skipped (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.vn1_recycle_victim_revalidate == PatchArm::patched, false);
          }),
      row("gameplay.patches.vn1_castle_transform_watchdog", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "An VN1 castle mid-transformation waits for its painter or ground-leveler to finish; if that "
          "worker is destroyed from outside, retail waits forever. Patched, a castle waiting on a worker "
          "that no longer exists takes the leveler's own abort exit and settles next tick. Never fires "
          "while a worker stands at the site, so healthy transformations keep their full length.",
          toggle([](Config& c, bool v) {
                   // Acts after the loss, where the row above tries to prevent it. With both
                   // patched, the watchdog still matters for workers destroyed by other means than
                   // the dry pool. By its description it waits for the worker to be gone and runs
                   // no timer, so a slow transformation is not cut short.
                   c.gameplay.patches.vn1_castle_transform_watchdog = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "A castle whose worker is gone waits forever, as retail.",
                 "A castle whose worker is gone settles next tick (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.vn1_castle_transform_watchdog == PatchArm::patched, false);
          }),
      row("gameplay.patches.vn1_crushed_site_collapse", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "An VN1 castle founded or upgraded over a dwelling still under construction crushes it without "
          "ending the construction: the site never finishes, its flag never goes up, it cannot be "
          "possessed, and it keeps reshaping its footprint the wrong way for the rest of the level (towers "
          "at the height ceiling beside pits at the floor). Patched, the crushed site collapses like a "
          "crushed finished house.",
          toggle([](Config& c, bool v) {
                   // Concerns a site that is still being built. A finished house that is crushed
                   // already collapses in retail, so the patched arm brings unfinished sites in
                   // line with that case and leaves finished ones as they were.
                   c.gameplay.patches.vn1_crushed_site_collapse = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "A crushed construction site reshapes its ground forever, as retail.",
                 "A crushed construction site collapses (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.vn1_crushed_site_collapse == PatchArm::patched, false);
          }),
      row("gameplay.patches.vn2_building_pad_saturate", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "An VN2 building (or castle stage) raised on ground high enough that its pad would pass the "
          "height ceiling wraps around instead: its tallest parts come out as deep pits and the finished "
          "building sinks into the one under its centre (the ridge town of level 22). Patched, the pad "
          "tops out flat at the ceiling.",
          toggle([](Config& c, bool v) {
                   // The second game's half of the height ceiling repair; the next row is the
                   // first game's. They are separate fields because the remedies differ: here the
                   // pad is simply flattened at the ceiling, while the first game also lowers a
                   // castle as a whole.
                   c.gameplay.patches.vn2_building_pad_saturate = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "An over-tall building pad wraps into pits, as retail.",
                 "An over-tall building pad tops out flat (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.vn2_building_pad_saturate == PatchArm::patched, false);
          }),
      row("gameplay.patches.vn1_building_pad_saturate", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "An VN1 dwelling built, or castle raised, on ground high enough that its tallest part would pass "
          "the height ceiling wraps around instead: a rising castle's towers drop into pits (climbing back "
          "out when it settles, unless the castle stands very high), and a dwelling keeps its pits and "
          "sinks into the one under its centre. Patched, a dwelling's pad tops out flat at the ceiling and "
          "a castle is raised no higher than its tallest tower can stand.",
          toggle([](Config& c, bool v) {
                   // Treats the two kinds of structure differently. A dwelling's pad is cut flat
                   // at the ceiling, whereas a castle is raised less, so that its tallest tower
                   // still fits. The row above does not govern this game, so switching that one to
                   // retail changes nothing here.
                   c.gameplay.patches.vn1_building_pad_saturate = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "An over-tall building or castle wraps into pits, as retail.",
                 "An over-tall building tops out, a castle sits lower (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.vn1_building_pad_saturate == PatchArm::patched, false);
          }),
      row("gameplay.patches.vn1_segment_chain_revalidate", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "An VN1 sea monster killed a second time while already dying can turn a nearby fire into a mana "
          "ball that can never be collected or possessed: it stays for the rest of the level, soaks up the "
          "mana of balls dropped onto it, and the map marks it magenta. Patched, the second death leaves "
          "the fire alone.",
          toggle([](Config& c, bool v) {
                   // Limited to the second death of a creature that is already dying. An ordinary
                   // single kill is the same under either arm, so a difference between the arms
                   // only shows when the creature is hit again during its death.
                   c.gameplay.patches.vn1_segment_chain_revalidate = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "A twice-killed sea monster can leave a phantom mana ball, as retail.",
                 "A twice-killed sea monster leaves no phantom ball (default)."),
          [](const Config& c) {
            return bool_value(c.gameplay.patches.vn1_segment_chain_revalidate == PatchArm::patched, false);
          }),
      row("gameplay.patches.volcano_register_revalidate", "gameplay · patches", GAMEPLAY, Patch, none, none,
          "A volcano (VN1 and VN2) that starts erupting knocks the previous volcano dormant and kills the "
          "previous lava plume or fire column by writing into their old slots without checking what lives "
          "there now. An VN1 castle there jumps to level 250, and a few downgrades later the game freezes; "
          "anything else there is killed (a rival's spell, which can end in hovering spell jars, or a "
          "loose mana sphere), and an VN2 fire column born in the old one's slot kills itself. Patched, "
          "the volcano only touches its own volcano and plume.",
          toggle([](Config& c, bool v) {
                   // One arm covers two remembered slots, the previous volcano and its plume or
                   // fire column, and both games. It belongs to the same family as the
                   // expendable-slot row above: an index kept from earlier must be checked against
                   // what lives in the slot now, because slots are reused.
                   c.gameplay.patches.volcano_register_revalidate = v ? PatchArm::patched : PatchArm::retail;
                 },
                 "An eruption can wreck whatever took the old volcano's slots (an VN1 castle freezes the game), "
                 "as retail.",
                 "An eruption only touches the previous volcano and plume (default)."),
          [](const Config& c) {
            // The faithful state is again the retail one, even though its consequences include a
            // game that stops. Faithful here records what the original did and says nothing about
            // which arm is the better one to play with.
            return bool_value(c.gameplay.patches.volcano_register_revalidate == PatchArm::patched, false);
          }),
      row("gameplay.cheat.dev_spells", "gameplay · cheat", GAMEPLAY, Cheat, "G", "--dev-spells",
          "Every spell selectable + infinite mana while on — the spell-track playtest instrument. An "
          "overlay: jars stay collectable, and switching it off takes back only what the cheat lent (the "
          "original's own cheat grants for good).",
          toggle([](Config& c, bool v) { c.gameplay.cheat.dev_spells = v; },
                 "Authentic acquisition and mana.",
                 "Every spell, bottomless mana (cheat)."),
          [](const Config& c) { return bool_value(c.gameplay.cheat.dev_spells, false); }),
      row("gameplay.cheat.invincible", "gameplay · cheat", GAMEPLAY, Cheat, "H", "--invincible",
          "Player invincibility: damage is totaled for display but never applied; no death. "
          "Playtest/accessibility instrument.",
          toggle([](Config& c, bool v) { c.gameplay.cheat.invincible = v; },
                 "Mortal, as the game intends.",
                 "Nothing can kill you (cheat)."),
          [](const Config& c) { return bool_value(c.gameplay.cheat.invincible, false); }),
      row("gameplay.cheat.ghost", "gameplay · cheat", GAMEPLAY, Cheat, "J", "--ghost",
          "Ghost mode: permanently invisible to everything (casting does not break it, nothing sees "
          "through it) and flies over impassable walls as if they were terrain. Not invincibility. Neither "
          "original has it.",
          toggle([](Config& c, bool v) { c.gameplay.cheat.ghost = v; },
                 "Seen and walled in, as the game intends.",
                 "Unseen, walls are terrain (cheat)."),
          [](const Config& c) { return bool_value(c.gameplay.cheat.ghost, false); }),
      row("gameplay.cheat.inert", "gameplay · cheat", GAMEPLAY, Cheat, "B", "--inert",
          "Inert mode: the vaskel trips no world trigger — no pickups, teleporters, trigger volumes or "
          "switches. Neither original has it.",
          toggle([](Config& c, bool v) { c.gameplay.cheat.inert = v; },
                 "Triggers fire, as the game intends.",
                 "Nothing you fly over fires (cheat)."),
          [](const Config& c) { return bool_value(c.gameplay.cheat.inert, false); }),
      row("gameplay.cheat.weightless", "gameplay · cheat", GAMEPLAY, Cheat, "N", "--weightless",
          "Weightless mode (was dev.lift_unclamped): q/e may pin the desired altitude anywhere up to the "
          "level's highest terrain + a 4-tile margin, instead of the per-game ground-relative band. "
          "Applies live.",
          toggle([](Config& c, bool v) { c.gameplay.cheat.weightless = v; },
                 "The per-game band: 1024 over terrain (VN2 caves 3072).",
                 "Free climb to the global lift ceiling (cheat)."),
          [](const Config& c) { return bool_value(c.gameplay.cheat.weightless, false); }),
      // DEV
      row("dev.plausible_spellbook", "dev", DEV, Dev, none, "--plausible-spellbook",
          "Seed the spellbook at level start with the spells a diligent player COULD legitimately hold "
          "entering this level (VN1 only). Applies at level load.",
          toggle([](Config& c, bool v) { c.dev.plausible_spellbook = v; },
                 "Only what the level itself grants.",
                 "The campaign-plausible spell set at entry."),
          [](const Config& c) { return bool_value(c.dev.plausible_spellbook, false); }),
  };
}

}  // namespace ruv::app
