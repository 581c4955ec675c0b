#pragma once
// The configuration file vivivide.json and its generated baseline of defaults
// (vivivide.json.defaults): the effective configuration is the baseline with the user's file
// laid over it.
#include <filesystem>
#include <string>

#include "app/config/config.hpp"
#include "formats/json_fwd.hpp"
#include "platform/result.hpp"


namespace ruv::app {

inline constexpr uint64_t kBaselineVersion = 48;
extern const char* const kBaselineReadme;

// "vivivide.json" -> "vivivide.json.defaults".
std::filesystem::path baseline_path(const std::filesystem::path& config_path);

// Loads the configuration: refreshes the baseline when it is missing or of another version,
// merges the user's file over it and reads the record. `explicit_path`: the path came from
// the command line, so a missing file is an error. Errors read "{path}: {cause}".
Result<Config> load_config(const std::filesystem::path& config_path, bool explicit_path);

// Lays the overlay over the base in place: objects merge member by member, anything else
// replaces the base value whole.
void merge_json_values(formats::JsonValue& base, const formats::JsonValue& overlay);

// The configuration layout of JSON text: two-space indentation, one member per line, keys in
// ascending byte order, a final line feed.
std::string config_json_text(const formats::JsonValue& tree);

}  // namespace ruv::app
