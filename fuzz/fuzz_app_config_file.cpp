// A configuration file of arbitrary bytes loaded over a current baseline. The user's file is never
// changed by loading; a refusal names it; an accepted configuration has its fog distance within
// the cap, writes back without fault and reads back as itself, and everything that works through
// its JSON form (the presets, the session rules, the settings summary) takes it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/config/config_file.hpp"
#include "app/config/rules.hpp"
#include "app/config/settings.hpp"
#include "formats/json.hpp"
#include "platform/files.hpp"
#include "harness.hpp"

namespace fuzz_app_config_file {

namespace {

// One folder per process, removed at exit (the path itself outlives the exit handlers).
const std::filesystem::path& folder() {
  static const std::filesystem::path* path = [] {
    auto* p = new std::filesystem::path(std::filesystem::path("/dev/shm") /
                                        ("fuzz-config-file-" + std::to_string(::getpid())));
    std::error_code ec;
    std::filesystem::create_directories(*p, ec);
    if (ec) std::abort();
    std::atexit([] {
      std::error_code removed;
      std::filesystem::remove_all(folder(), removed);
    });
    return p;
  }();
  return *path;
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  const std::filesystem::path path = folder() / "vivivide.json";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!ruv::platform::write_file(path, bytes).ok()) std::abort();

  ruv::Result<ruv::app::Config> loaded = ruv::app::load_config(path, true);

  const ruv::platform::FileRead after = ruv::platform::read_file(path);
  if (!after.ok || after.bytes != bytes) std::abort();
  if (!loaded.ok()) {
    if (loaded.error().message.rfind(path.string() + ": ", 0) != 0) std::abort();
    return 0;
  }
  const ruv::app::Config& config = *loaded;
  if (config.render.preference.fog_distance > 90) std::abort();
  auto tree = ruv::app::config_to_json(config);
  if (!tree.ok()) std::abort();
  auto again = ruv::app::config_from_json(*tree);
  if (!again.ok() || !(*again == config)) std::abort();
  auto text = ruv::formats::parse_json_value(ruv::app::config_json_text(*tree));
  if (!text.ok()) std::abort();
  auto reread = ruv::app::config_from_json(*text);
  if (!reread.ok() || !(*reread == config)) std::abort();

  for (const ruv::app::PresetGroup* group : {&ruv::app::render_preset_group, &ruv::app::controls_preset_group})
    if (ruv::app::detect_preset(*group, config) > ruv::app::kPresetCustom) std::abort();
  if (!ruv::app::apply_session_rules(ruv::app::Config{}, ruv::app::session_rules_of(config)).ok() &&
      ruv::app::check_entity_pool_size(config.sim.parameters.entity_pool_size).ok())
    std::abort();
  if (ruv::app::settings_summary_text(config, ruv::sim::GameId::vn1, "").empty()) std::abort();
  return 0;
}

}  // namespace fuzz_app_config_file
