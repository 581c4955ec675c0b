#pragma once
// Live setting changes: what the level hands the renderer's overhead map under the current
// settings.
#include "app/config.hpp"
#include "app/level_load.hpp"
#include "render/records.hpp"

namespace ruv::app {

// The level's marks on the overhead map: its map dots, and its trigger areas while
// render.debug.map_trigger_areas is on.
render::MapOverlay level_map_records(const LoadedLevel& level, const Config& config);

}  // namespace ruv::app
