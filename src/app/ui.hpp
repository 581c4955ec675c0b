#pragma once
// Small text helpers of the HUD and options screens, shared with the settings table, the
// presets and the settings summary.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ruv::app {

struct Config;
struct SettingEntry;

// One text per label in order: the label, or "*" and the label at the faithful index.
std::vector<std::string> faithful_note_parts(std::span<const std::string_view> labels, size_t faithful);

// The segments of a dotted key path, split at every '.', empty segments kept.
std::vector<std::string> settings_values_json(std::string_view path);

// The largest byte length of the rows' value labels (on_off_label), at least `start`.
size_t max_setting_value_width(std::span<const SettingEntry> rows, const Config& config, size_t start);
// The largest byte length of the rows' faithful notes (faithful_value_note), at least `start`.
size_t max_faithful_note_width(std::span<const SettingEntry> rows, const Config& config, size_t start);

}  // namespace ruv::app
