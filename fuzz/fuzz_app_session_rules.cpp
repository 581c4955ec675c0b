// A netplay host's session rules over arbitrary JSON text, laid over the default configuration
// as a joining player does. An accepted result must carry an entity pool size the simulation
// can index, and its own rules must lay over it without change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/config/rules.hpp"
#include "formats/json.hpp"
#include "harness.hpp"

namespace fuzz_app_session_rules {

RUV_FUZZ_ENTRY(data, size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = ruv::formats::parse_json_value(text);
  if (!tree.ok()) return 0;
  auto config = ruv::app::apply_session_rules(ruv::app::Config{}, *tree);
  if (!config.ok()) return 0;
  if (!ruv::app::check_entity_pool_size(config->sim.parameters.entity_pool_size).ok()) std::abort();
  auto again = ruv::app::apply_session_rules(*config, ruv::app::session_rules_of(*config));
  if (!again.ok() || !(*again == *config)) std::abort();
  return 0;
}

}  // namespace fuzz_app_session_rules
