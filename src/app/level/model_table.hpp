#pragma once
// The level load's step for the game's model table: the tileset bundle's models.bin (which the
// bake took from the user's executables) installed into the level's baked tables. A level of a
// game whose install had no recognised table does not load: the first game's sprite rows and the
// second game's extent rows exist nowhere else.
#include "formats/bundle.hpp"
#include "platform/result.hpp"
#include "sim/engine/tables.hpp"
#include "sim/game_id.hpp"

namespace ruv::app {

// The tables with the bundle's model table installed. Error: "{game}: the model table was not
// found in your install ({reason}); this release of the game files is not supported", the
// reason "bundle {variant} has no models.bin" or "models.bin: {the check that failed}".
Result<sim::BakedTables> install_bundle_model_table(sim::BakedTables tables, sim::GameId game,
                                                    const formats::AssetBundle& bundle);

}  // namespace ruv::app
