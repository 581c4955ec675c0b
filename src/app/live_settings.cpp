/*
 * Builds a fresh overlay on each call, so a changed setting takes effect at the next one.
 */
#include "app/live_settings.hpp"

namespace ruv::app {

render::MapOverlay level_map_records(const LoadedLevel& level, const Config& config) {
  render::MapOverlay overlay;
  overlay.dots = level.map_dots;
  if (config.render.debug.map_trigger_areas) overlay.areas = level.trigger_areas;
  return overlay;
}

}  // namespace ruv::app
