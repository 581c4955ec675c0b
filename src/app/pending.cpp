#include "app/pending.hpp"

#include <string>

#include "platform/diag.hpp"

namespace ruv::app {

Status campaign_open_pending(sim::GameId, std::optional<uint64_t>, bool) {
  return make_error("campaigns are not available in this build");
}

Status open_take_pending(const std::filesystem::path&) {
  return make_error("recordings cannot be opened in this build");
}

Status setup_cli_netplay_pending() { return make_error("netplay is not available in this build"); }

int run_dedicated_server_pending() {
  platform::error_line("the dedicated server is not available in this build");
  return 1;
}

Status run_headless_tool_pending(std::string_view tool) {
  return make_error(std::string(tool) + " is not available in this build");
}

std::vector<render::MapDot> map_dots_pending(const sim::World*, const LevelPackage&, const formats::AssetBundle&) {
  return {};
}

}  // namespace ruv::app
