/*
 * Puts a tileset bundle's model table into a level's baked tables, and turns both ways this can
 * fail into one message that names the game and the reason.
 */
#include "app/level/model_table.hpp"

#include <string>

#include "sim/engine/model_tables.hpp"

namespace ruv::app {

namespace {

Error not_found(sim::GameId game, const std::string& reason) {
  return make_error(std::string(sim::to_string(game)) + ": the model table was not found in your install (" + reason +
                    "); this release of the game files is not supported");
}

}  // namespace

Result<sim::BakedTables> install_bundle_model_table(sim::BakedTables tables, sim::GameId game,
                                                    const formats::AssetBundle& bundle) {
  if (!bundle.models) return not_found(game, "bundle " + bundle.manifest.variant + " has no models.bin");
  // The dereference relies on the check above. The tables move through the call and come back only
  // inside a successful result.
  Result<sim::BakedTables> installed = sim::install_model_table(std::move(tables), game, *bundle.models);
  if (!installed.ok()) return not_found(game, "models.bin: " + installed.error().message);
  return installed;
}

}  // namespace ruv::app
