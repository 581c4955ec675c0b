/*
 * Gives setting values their texts, steps a setting by one place, applies and detects presets, and
 * prints the settings summary. Table rows reach the configuration through their own get and set
 * functions, so the stepping code knows only the kind of control. Presets are written as plain
 * fields but compared and merged as JSON trees, addressed by the dotted paths of a group. The
 * summary ties these together: it builds the table, counts the values that differ from the
 * faithful ones, and lists the rows by section.
 */
#include "app/config/settings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/config/level_paths.hpp"
#include "app/config/ui.hpp"
#include "formats/json.hpp"
#include "platform/diag.hpp"

namespace ruv::app {

using formats::JsonValue;

std::string_view to_string(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::SIM: return "SIM";
    case SettingsTab::VISUALS: return "VISUALS";
    case SettingsTab::CONTROLS: return "CONTROLS";
    case SettingsTab::AUDIO: return "AUDIO";
    case SettingsTab::GAMEPLAY: return "GAMEPLAY";
    case SettingsTab::DEV: return "DEV";
  }
  // Reached only by a value that is none of the enumerators; the switch has no default.
  return "?";
}

// --- Values ----------------------------------------------------------------------------------------

std::string on_off_label(const SettingValue& value) {
  if (const auto* b = std::get_if<SettingValue::Bool>(&value.v)) return b->value ? "on" : "off";
  if (const auto* c = std::get_if<SettingValue::Choice>(&value.v))
    return c->index < c->labels.size() ? std::string(c->labels[c->index]) : "?";
  if (const auto* t = std::get_if<SettingValue::Text>(&value.v)) return t->text;
  // The three other alternatives are ruled out above, so std::get cannot throw here unless a new
  // alternative is added to SettingValue.
  const auto& o = std::get<SettingValue::OptionalText>(value.v);
  return o.text ? *o.text : "default";
}

std::string faithful_value_note(const SettingValue& value) {
  if (const auto* b = std::get_if<SettingValue::Bool>(&value.v))
    return b->faithful ? "(*on, off)" : "(*off, on)";
  if (const auto* c = std::get_if<SettingValue::Choice>(&value.v)) {
    std::string note = "(";
    const auto parts = faithful_note_parts(c->labels, c->faithful);
    for (size_t k = 0; k < parts.size(); ++k) {
      if (k > 0) note += ", ";
      note += parts[k];
    }
    return note + ")";
  }
  if (const auto* t = std::get_if<SettingValue::Text>(&value.v)) return "(faithful " + std::string(t->faithful) + ")";
  const auto& o = std::get<SettingValue::OptionalText>(value.v);
  return "(faithful: " + std::string(o.faithful) + ")";
}

// An optional text is faithful only while unset: a text that spells out the same words as its
// faithful note still counts as a change.
bool is_faithful_value(const SettingValue& value) {
  if (const auto* b = std::get_if<SettingValue::Bool>(&value.v)) return b->value == b->faithful;
  if (const auto* c = std::get_if<SettingValue::Choice>(&value.v)) return c->index == c->faithful;
  if (const auto* t = std::get_if<SettingValue::Text>(&value.v)) return t->text == t->faithful;
  return !std::get<SettingValue::OptionalText>(value.v).text.has_value();
}

namespace {

uint32_t choice_index(const SettingEntry& row, const Config& config) {
  const SettingValue value = row.value(config);
  const auto* choice = std::get_if<SettingValue::Choice>(&value.v);
  RUV_ASSERT(choice != nullptr);
  return choice->index;
}

size_t choice_count(const SettingEntry& row, const Config& config) {
  const SettingValue value = row.value(config);
  return std::get<SettingValue::Choice>(value.v).labels.size();
}

}  // namespace

// Moves a row one place and returns whether a new value was taken. Toggles ignore the direction,
// choices wrap round, and sliders and stops halt at their ends.
bool setting_entry_set(const SettingEntry& row, Config& config, bool forward) {
  if (std::holds_alternative<SettingKind::Info>(row.kind.v)) return false;

  if (const auto* toggle = std::get_if<SettingKind::Toggle>(&row.kind.v)) {
    const SettingValue value = row.value(config);
    toggle->set(config, !std::get<SettingValue::Bool>(value.v).value);
    return true;
  }

  if (const auto* choice = std::get_if<SettingKind::Choice>(&row.kind.v)) {
    const uint32_t start = choice_index(row, config);
    const size_t n = choice_count(row, config);
    // With no or one label there is nowhere to go. Leaving here also keeps n - 1 and the modulo
    // below from working on n = 0.
    if (n < 2) {
      choice->set(config, start);
      return false;
    }
    // Candidates that do not stick (a preset row's "custom") are passed over.
    const uint64_t stride = forward ? 1 : n - 1;
    // Stepping back is done by adding n - 1 modulo n, which avoids going below zero: with n = 4
    // and start 0, (0 + 3) % 4 gives 3.
    uint64_t c = start;
    // At most n - 1 candidates are tried, so the walk stops before it comes back to the start.
    for (size_t tries = 0; tries + 1 < n; ++tries) {
      c = (c + stride) % n;
      choice->set(config, static_cast<uint32_t>(c));
      // The choice is read back because setting it may not make the row report it; only a
      // candidate that reads back as itself ends the search.
      if (choice_index(row, config) == c) return true;
    }
    // The failed candidates may have written to the configuration, so the starting choice is set
    // again.
    choice->set(config, start);
    return false;
  }

  if (const auto* slider = std::get_if<SettingKind::Slider>(&row.kind.v)) {
    const float v = slider->get(config);
    const float candidate = forward ? v + slider->step : v - slider->step;
    // At the upper end a forward step clamps back to v and reports no change. A value that starts
    // outside the range is pulled to the limit, which does count as one.
    const float clamped = std::min(slider->max, std::max(slider->min, candidate));
    slider->set(config, clamped);
    return clamped != v;
  }

  const auto& stops = std::get<SettingKind::Stops>(row.kind.v);
  if (stops.stops.empty()) return false;
  const uint32_t v = stops.get(config);
  size_t nearest = 0;
  uint64_t best = UINT64_MAX;
  for (size_t k = 0; k < stops.stops.size(); ++k) {
    const uint32_t s = stops.stops[k].value;
    // Both values are unsigned, so the smaller is taken from the larger; a plain difference would
    // wrap round. The strict comparison below keeps the earlier stop on a tie.
    const uint64_t distance = s > v ? uint64_t{s} - v : uint64_t{v} - s;
    if (distance < best) {
      best = distance;
      nearest = k;
    }
  }
  // The step counts from the nearest stop, not from the value itself: with stops 10, 20, 40 and a
  // value of 12, nearest is 0 and forward gives 20. The ends are held, so forward on 40 finds next
  // == v and writes nothing.
  const size_t target = forward ? std::min(nearest + 1, stops.stops.size() - 1) : (nearest == 0 ? 0 : nearest - 1);
  const uint32_t next = stops.stops[target].value;
  if (next == v) return false;
  stops.set(config, next);
  return true;
}

// --- Presets ---------------------------------------------------------------------------------------

namespace {

constexpr std::string_view kRenderPresetPaths[] = {
    "render.preference.crosshair",
    "render.preference.sky",
    "render.preference.reflections",
    "render.preference.horizon_cull",
    "render.preference.light_sources",
    "render.preference.fog_distance",
    "render.preference.rival_tags",
    "render.enhancement.smooth_motion",
    "render.enhancement.smooth_textures",
    "render.enhancement.segment_order",
    "render.enhancement.fire",
    "render.enhancement.lightning",
    "render.enhancement.map_owned_buildings",
    "render.enhancement.map_marker_scale",
    "render.enhancement.map_marker_icons",
    "render.enhancement.autocontrasting_markers",
    "render.enhancement.map_extent_fog",
    "render.enhancement.map_beyond_sight_areas",
    "render.enhancement.vn2_fancy_exit",
};

constexpr std::string_view kControlsPresetPaths[] = {
    "controls.preferences.bindings",
    "controls.preferences.mouse_sensitivity_x",
    "controls.preferences.invert_y",
    "controls.preferences.autofire",
    "controls.models.thrust",
    "controls.models.altitude",
};

// Equality of the preset detector: numbers within 0.001, anything else of the same type and
// content, containers element by element.
bool preset_values_match(const JsonValue& a, const JsonValue& b) {
  // Numbers are compared before the type check because JSON keeps integers and floats as different
  // types, and 1 must still match 1.0. The tolerance absorbs float rounding.
  if (a.is_number() && b.is_number()) return std::fabs(a.get<double>() - b.get<double>()) < 0.001;
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case JsonValue::value_t::null: return true;
    case JsonValue::value_t::boolean: return a.get<bool>() == b.get<bool>();
    case JsonValue::value_t::string: return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case JsonValue::value_t::array:
      if (a.size() != b.size()) return false;
      for (size_t k = 0; k < a.size(); ++k)
        if (!preset_values_match(a[k], b[k])) return false;
      return true;
    case JsonValue::value_t::object: {
      if (a.size() != b.size()) return false;
      // The two objects are walked side by side, which relies on members being sorted by name.
      // Equal sizes, checked above, keep y from running past its end.
      for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (x.key() != y.key() || !preset_values_match(x.value(), y.value())) return false;
      return true;
    }
    default: return false;  // numbers were handled above
  }
}

const JsonValue& value_at(const JsonValue& tree, std::string_view path) {
  // Static, so that the returned reference stays valid after the call. A path missing from both
  // trees compares as null with null and thus matches.
  static const JsonValue null_value;
  const JsonValue* found = config_tree_find(tree, path);
  return found ? *found : null_value;
}

}  // namespace

// The path list and the apply function must cover the same fields. A listed path that apply leaves
// alone would match every time, and a field it writes without a listed path would be ignored by
// detect_preset and merge_config_paths.
const PresetGroup render_preset_group{"render.preset", kRenderPresetPaths, &apply_render_preset};
const PresetGroup controls_preset_group{"controls.preset", kControlsPresetPaths, &apply_controls_preset};

void apply_render_preset(Config& config, uint32_t preset) {
  // Custom has no values of its own, so it leaves the configuration as it is.
  if (preset != kPresetEnhanced && preset != kPresetClassic) return;
  const bool enhanced = preset == kPresetEnhanced;
  auto& p = config.render.preference;
  auto& e = config.render.enhancement;
  p.crosshair = enhanced;
  // Some fields get the same value in both presets. They are still written, so a player who turns
  // the sky off is on neither preset.
  p.sky = true;
  p.reflections = true;
  p.horizon_cull = true;
  p.light_sources = true;
  p.fog_distance = enhanced ? 90 : 20;
  p.rival_tags = enhanced ? RivalTags::on : RivalTags::auto_;
  e.smooth_motion = true;
  e.smooth_textures = enhanced;
  e.segment_order = enhanced;
  e.fire = enhanced ? FireEffects::enhanced : FireEffects::classic;
  e.lightning = enhanced ? LightningEffects::enhanced : LightningEffects::classic;
  e.map_owned_buildings = enhanced;
  e.map_marker_scale = 1.0f;
  e.map_marker_icons = enhanced;
  e.autocontrasting_markers = enhanced;
  e.map_extent_fog = enhanced;
  e.map_beyond_sight_areas = enhanced;
  e.vn2_fancy_exit = enhanced;
}

void apply_controls_preset(Config& config, uint32_t preset) {
  if (preset != kPresetEnhanced && preset != kPresetClassic) return;
  const bool enhanced = preset == kPresetEnhanced;
  auto& p = config.controls.preferences;
  auto& m = config.controls.models;
  p.bindings = enhanced ? Bindings::wasd : Bindings::classic;
  p.mouse_sensitivity_x = enhanced ? 1.0f : 0.5f;
  p.invert_y = !enhanced;
  p.autofire = enhanced;
  m.thrust = enhanced ? ThrustModel::enhanced : ThrustModel::classic;
  m.altitude = enhanced ? AltitudeModel::enhanced : AltitudeModel::classic;
}

// Each preset is applied to a copy and the group's paths are compared with the current tree, so
// settings outside the group have no say. An enhanced configuration with its fog distance changed
// from 90 to 50 fails both tries, against 90 and against 20, and is reported as custom.
uint32_t detect_preset(const PresetGroup& group, const Config& config) {
  const JsonValue current = config_tree(config);
  for (uint32_t preset : {kPresetEnhanced, kPresetClassic}) {
    Config applied = config;
    group.apply(applied, preset);
    const JsonValue candidate = config_tree(applied);
    const bool all_equal = std::all_of(group.paths.begin(), group.paths.end(), [&](std::string_view path) {
      return preset_values_match(value_at(current, path), value_at(candidate, path));
    });
    if (all_equal) return preset;
  }
  return kPresetCustom;
}

// Copies only the group's paths from source to target and leaves the rest of target as it was. The
// work is done on a tree, and target is assigned once at the end.
void merge_config_paths(const PresetGroup& group, Config& target, const Config& source) {
  JsonValue into = config_tree(target);
  const JsonValue from = config_tree(source);
  for (std::string_view path : group.paths) {
    JsonValue* node = &into;
    for (const std::string& segment : settings_values_json(path)) {
      // A null or plain value in the middle of a path cannot hold members, so it is replaced by an
      // empty object before descending.
      if (!node->is_object()) *node = JsonValue::object();
      JsonValue* next = formats::json_member(*node, segment);
      // Indexing creates the missing member, and its address becomes the next node. The last
      // segment's placeholder object is overwritten by the value after the loop.
      if (next == nullptr) next = &((*node)[segment] = JsonValue::object());
      node = next;
    }
    *node = value_at(from, path);
  }
  auto merged = config_from_json(into);
  // Both trees come from existing records, so a refusal here is a broken invariant and not bad
  // input.
  if (!merged.ok()) invariant_failed("members round-trip", __FILE__, __LINE__);
  target = std::move(*merged);
}

// --- Summary ---------------------------------------------------------------------------------------

namespace {

// Lists the same four keys as is_session_fixed_setting, so a key added to one belongs in the
// other. Here it only adds the "(level load)" mark to a summary line.
bool loads_with_level(std::string_view key) {
  return key == "sim.parameters.entity_pool_size" || key == "sim.parameters.awake_range" ||
         key == "audio.arrangement" || key == "dev.plausible_spellbook";
}

void pad_to(std::string& out, std::string_view text, size_t width) {
  out += text;
  // Width is counted in bytes, and a longer text is kept whole, which also keeps the subtraction
  // from wrapping.
  if (text.size() < width) out.append(width - text.size(), ' ');
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  // Bytes of multi-byte UTF-8 characters lie outside a to z, so a "·" in a section title passes
  // through unchanged.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

std::string settings_summary_text(const Config& config, sim::GameId game, std::string_view context) {
  const std::vector<SettingEntry> rows = build_settings_table();

  uint64_t modifiers = 0, enhancements = 0, patches = 0;
  for (const auto& row : rows) {
    // Faithful rows count for nothing. Of the others, preferences never affect the fidelity line,
    // debug settings count as enhancements, and dev settings count with the cheats as modifiers.
    if (is_faithful_value(row.value(config))) continue;
    switch (row.setting_class) {
      case SettingClass::Preference: break;
      case SettingClass::Enhancement:
      case SettingClass::Debug: ++enhancements; break;
      case SettingClass::Cheat:
      case SettingClass::Dev: ++modifiers; break;
      case SettingClass::Patch: ++patches; break;
    }
  }

  std::string out = "\n";
  out.append(game_title(game)).append(" \u00B7 ").append(context).append("\n");
  out += "Run fidelity: ";
  // Modifiers outrank enhancements: one cheat and three enhancements read as MODIFIED with both
  // counts. Patches do not change the grade; they only add the note after it.
  if (modifiers > 0) {
    out += "MODIFIED (" + std::to_string(modifiers) + " modifier(s), " + std::to_string(enhancements) +
           " enhancement(s)) \u2014 not a faithful run";
  } else if (enhancements > 0) {
    out += "ENHANCED (" + std::to_string(enhancements) + " enhancement(s), 0 cheats)";
  } else {
    out += "FAITHFUL";
  }
  if (patches > 0)
    out += " (" + std::to_string(patches) + " retail patch(es) on; recordings and fixtures run retail arms)";
  out += "\n";

  // The first row's widths seed the two maxima and the span covers the rest, so the table must
  // have at least one row.
  const std::span<const SettingEntry> rest = std::span<const SettingEntry>(rows).subspan(1);
  const SettingValue first = rows.front().value(config);
  const size_t value_width = std::max<size_t>(6, max_setting_value_width(rest, config, on_off_label(first).size()));
  const size_t note_width = max_faithful_note_width(rest, config, faithful_value_note(first).size());

  std::string_view section;
  for (size_t k = 0; k < rows.size(); ++k) {
    const SettingEntry& row = rows[k];
    // A heading is printed when the section differs from the previous row's, so rows of one
    // section must be adjacent in the table. The test on k gives the first row a heading even if
    // its title is empty.
    if (k == 0 || row.section != section) {
      section = row.section;
      out += upper_ascii(section) + "\n";
    }
    const SettingValue value = row.value(config);
    out += "  ";
    out += is_faithful_value(value) ? " " : "\u2022";
    out += " ";
    pad_to(out, row.name, 20);
    out += " ";
    pad_to(out, on_off_label(value), value_width);
    out += "  ";
    pad_to(out, faithful_value_note(value), note_width);
    out += "  [";
    // Tracks whether something already stands in the brackets, so a separator comes only between
    // parts: a row with neither hot key nor command-line option shows its settings key alone.
    bool any = false;
    if (row.hot_key) {
      out.append("key ").append(*row.hot_key);
      any = true;
    }
    if (row.cli) {
      if (any) out += " | ";
      out.append(*row.cli);
      any = true;
    }
    if (any) out += " | ";
    out.append(row.key).append("]");
    if (loads_with_level(row.key)) out += "  (level load)";
    out += "\n";
  }
  out += "\n";
  return out;
}

void print_settings_summary(const Config& config, sim::GameId game, std::string_view context) {
  std::string text = settings_summary_text(config, game, context);
  // The summary always ends in two line breaks, so removing one is possible and the blank line
  // after the list remains.
  text.pop_back();  // out_line ends the last line itself
  platform::out_line(text);
}

}  // namespace ruv::app
