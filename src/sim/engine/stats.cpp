#include "sim/engine/stats.hpp"

#include <cstddef>

namespace ruv::sim {

uint32_t stats_creatures_killed(const LevelStatsTally& stats) {
  uint32_t total = stats.nature_kills;
  for (uint32_t kills : stats.kills) total += kills;
  return total;
}

uint32_t stats_kills_by_rivals(const LevelStatsTally& stats) {
  uint32_t total = 0;
  for (std::size_t wizard = 1; wizard < stats.kills.size(); ++wizard) total += stats.kills[wizard];
  return total;
}

}  // namespace ruv::sim
