// One setting saved into a configuration file of arbitrary bytes. A file that is a JSON object
// comes back as the canonical text of that object with the setting's value in place and every
// other top-level member kept; any other file is left byte for byte.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/config/config_file.hpp"
#include "app/config/live_settings.hpp"
#include "app/config/settings.hpp"
#include "app/play/app.hpp"
#include "formats/json.hpp"
#include "platform/files.hpp"
#include "harness.hpp"

namespace fuzz_app_config_save {

namespace {

using ruv::formats::JsonValue;

// The settings rows that name a value of the configuration (the presets name groups of them).
const std::vector<std::string>& keys() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    const auto tree = ruv::app::config_to_json(ruv::app::Config{});
    if (!tree.ok()) std::abort();
    for (const ruv::app::SettingEntry& row : ruv::app::build_settings_table())
      if (ruv::app::config_tree_find(*tree, row.key)) out.emplace_back(row.key);
    return out;
  }();
  return list;
}

// One file per process, removed at exit (the path itself outlives the exit handlers).
const std::filesystem::path& file_path() {
  static const std::filesystem::path* path = [] {
    auto* p = new std::filesystem::path(std::filesystem::path("/dev/shm") /
                                        ("fuzz-config-save-" + std::to_string(::getpid()) + ".json"));
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove(file_path(), ec);
    });
    return p;
  }();
  return *path;
}

std::string text_of(const JsonValue* value) { return value ? ruv::app::config_json_text(*value) : "(none)"; }

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  if (size < 2) return 0;
  const std::string& key = keys()[data[0] % keys().size()];
  ruv::app::App app;
  app.config_path = file_path();
  // A few values away from the defaults, chosen by the second byte.
  app.config.render.preference.sky = (data[1] & 1) != 0;
  app.config.audio.music_volume = static_cast<float>(data[1]) / 255.0f;
  app.config.render.preference.fog_distance = data[1];
  const std::string before(reinterpret_cast<const char*>(data + 2), size - 2);
  if (!ruv::platform::write_file(file_path(), before).ok()) std::abort();

  ruv::app::save_config(app, key);

  const ruv::platform::FileRead after = ruv::platform::read_file(file_path());
  if (!after.ok) std::abort();
  auto parsed_before = ruv::formats::parse_json_value(before);
  if (!parsed_before.ok() || !parsed_before->is_object()) {
    if (after.bytes != before) std::abort();
    return 0;
  }
  auto saved = ruv::formats::parse_json_value(after.bytes);
  if (!saved.ok() || !saved->is_object()) std::abort();
  if (ruv::app::config_json_text(*saved) != after.bytes) std::abort();
  auto tree = ruv::app::config_to_json(app.config);
  if (!tree.ok()) std::abort();
  if (text_of(ruv::app::config_tree_find(*saved, key)) != text_of(ruv::app::config_tree_find(*tree, key)))
    std::abort();
  const std::string_view top = std::string_view(key).substr(0, key.find('.'));
  for (auto member = parsed_before->begin(); member != parsed_before->end(); ++member) {
    if (member.key() == top) continue;
    if (text_of(ruv::formats::json_member(*saved, member.key())) !=
        text_of(ruv::formats::json_member(*parsed_before, member.key())))
      std::abort();
  }
  return 0;
}

}  // namespace fuzz_app_config_save
