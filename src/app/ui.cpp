/*
 * Prepares text for settings: labels with the faithful choice starred, a dotted path split into
 * segments, and the widest value or note over some rows.
 */
#include "app/ui.hpp"

#include <algorithm>

#include "app/settings.hpp"

namespace ruv::app {

std::vector<std::string> faithful_note_parts(std::span<const std::string_view> labels, size_t faithful) {
  std::vector<std::string> parts;
  parts.reserve(labels.size());
  for (size_t k = 0; k < labels.size(); ++k) {
    // An index past the last label stars nothing.
    std::string part = k == faithful ? "*" : "";
    part += labels[k];
    parts.push_back(std::move(part));
  }
  return parts;
}

std::vector<std::string> settings_values_json(std::string_view path) {
  std::vector<std::string> segments;
  for (;;) {
    const size_t dot = path.find('.');
    segments.emplace_back(path.substr(0, dot));
    // Empty segments are kept: "a..b" gives three, and an empty path gives one.
    if (dot == std::string_view::npos) return segments;
    path.remove_prefix(dot + 1);
  }
}

// The start width is a floor, so a result can be passed on to the next group of rows.
size_t max_setting_value_width(std::span<const SettingEntry> rows, const Config& config, size_t start) {
  size_t width = start;
  for (const auto& row : rows) width = std::max(width, on_off_label(row.value(config)).size());
  return width;
}

size_t max_faithful_note_width(std::span<const SettingEntry> rows, const Config& config, size_t start) {
  size_t width = start;
  for (const auto& row : rows) width = std::max(width, faithful_value_note(row.value(config)).size());
  return width;
}

}  // namespace ruv::app
