#pragma once
// The settings table: one row per user-facing setting of the configuration record, with its
// dotted key, options-menu tab and section, texts, hot key and command-line form, fidelity
// class, and the plain functions that read it (with its faithful value) and change it. The
// options menu, the launcher's display page, live setting changes and the start-up summary
// all work through the rows. Also the render and controls presets, and the summary.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/config/config.hpp"
#include "sim/game_id.hpp"

namespace ruv::app {

// Options-menu tabs, in menu order.
enum class SettingsTab : uint8_t { SIM, VISUALS, CONTROLS, AUDIO, GAMEPLAY, DEV };
// "SIM", "VISUALS", ...: the tab's label.
std::string_view to_string(SettingsTab tab);

// How a departure from the faithful value counts in the run-fidelity verdict: Enhancement and
// Debug as enhancements, Cheat and Dev as modifiers, Patch as a retail patch switched on.
enum class SettingClass : uint8_t { Preference, Enhancement, Debug, Cheat, Dev, Patch };

// A row's current value together with its faithful value.
struct SettingValue {
  struct Bool {
    bool value = false;
    bool faithful = false;
  };
  struct Choice {
    uint32_t index = 0;
    uint32_t faithful = 0;
    std::span<const std::string_view> labels;  // short value names, in value order
  };
  struct Text {
    std::string_view faithful;
    std::string text;
  };
  struct OptionalText {
    std::string_view faithful;
    std::optional<std::string> text;  // none: the setting is unset
  };
  std::variant<Bool, Choice, Text, OptionalText> v;
};

struct SettingStop {
  uint32_t value = 0;
  std::string_view label;
};

// The kind of a row with its payload. Setters store what they are given (a slider setter does
// not clamp); choice setters map an index onto the stored value.
struct SettingKind {
  // Read-only: set from the command line or the configuration file, fixed for the run.
  struct Info {};
  struct Toggle {
    void (*set)(Config&, bool) = nullptr;
    std::string_view off_text;
    std::string_view on_text;
  };
  struct Choice {
    void (*set)(Config&, uint32_t) = nullptr;
    std::span<const std::string_view> options;  // one description per value, in value order
  };
  struct Slider {
    float min = 0.0f;
    float max = 1.0f;
    float step = 0.1f;
    float (*get)(const Config&) = nullptr;
    void (*set)(Config&, float) = nullptr;
  };
  struct Stops {
    uint32_t (*get)(const Config&) = nullptr;
    void (*set)(Config&, uint32_t) = nullptr;
    std::span<const SettingStop> stops;
  };
  std::variant<Info, Toggle, Choice, Slider, Stops> v;
};

// One row. Texts are constants of the program; the functions capture nothing.
struct SettingEntry {
  std::string_view key;          // dotted path in the JSON form; unique in the table
  std::string_view section;      // "render · preference", "audio"
  std::string_view name;         // the key's last segment
  std::string_view description;
  std::optional<std::string_view> hot_key;  // "F1", "Alt+Enter"
  std::optional<std::string_view> cli;      // "--no-sky", "--fog-distance TILES"
  SettingsTab tab = SettingsTab::SIM;
  SettingClass setting_class = SettingClass::Preference;
  SettingKind kind;
  SettingValue (*value)(const Config&) = nullptr;
};

inline constexpr size_t kSettingsRowCount = 96;

// The 96 rows in table order: the order of each options-menu tab and of the summary.
std::vector<SettingEntry> build_settings_table();

// The label of a value: "on"/"off", the choice's label ("?" for an index beyond the labels),
// the text, or "default" for an unset optional.
std::string on_off_label(const SettingValue& value);
// The faithful alternatives of a value: "(*on, off)", "(slow, *normal, fast, very-fast)",
// "(faithful 20 tiles)", "(faithful: per-game default 1000)".
std::string faithful_value_note(const SettingValue& value);
bool is_faithful_value(const SettingValue& value);
// Moves the setting one notch forward or back; true when the value changed.
bool setting_entry_set(const SettingEntry& row, Config& config, bool forward);

// --- Presets --------------------------------------------------------------------------------------

inline constexpr uint32_t kPresetEnhanced = 0;
inline constexpr uint32_t kPresetClassic = 1;
inline constexpr uint32_t kPresetCustom = 2;  // reported only; cannot be applied

// A group of settings that a preset row sets at once.
struct PresetGroup {
  std::string_view key;                    // the preset row's key
  std::span<const std::string_view> paths;  // the dotted keys the group governs
  void (*apply)(Config&, uint32_t preset) = nullptr;
};

extern const PresetGroup render_preset_group;
extern const PresetGroup controls_preset_group;

// Write the values of preset 0 (enhanced) or 1 (classic); any other number changes nothing.
void apply_render_preset(Config& config, uint32_t preset);
void apply_controls_preset(Config& config, uint32_t preset);
// Which preset the configuration matches (numbers within 0.001), or kPresetCustom.
uint32_t detect_preset(const PresetGroup& group, const Config& config);
// Copies every path of the group from `source` into `target`; the rest of `target` stays.
void merge_config_paths(const PresetGroup& group, Config& target, const Config& source);

// --- Summary --------------------------------------------------------------------------------------

// The effective-settings summary: title line, run-fidelity verdict, one line per row grouped
// under section titles. `context`: the level's label, "{game} campaign", or empty.
std::string settings_summary_text(const Config& config, sim::GameId game, std::string_view context);
// Prints the summary to standard output.
void print_settings_summary(const Config& config, sim::GameId game, std::string_view context);

}  // namespace ruv::app
