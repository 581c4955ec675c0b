#pragma once
// The statistics of a finished level of the first game or its expansion, captured when the level
// ends and shown by the end-of-level statistics screen.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "sim/engine/stats.hpp"

namespace ruv::app {

struct LevelEndStats {
  // Row labels 0 to 4; the level's own texts where it has them.
  std::array<std::string, 5> labels{"Creatures Killed", "Accuracy", "Spells found", "Mana", "Time Taken"};
  uint64_t elapsed_ticks = 0;  // ticks of 1/24 s
  uint64_t level_index = 0;    // zero-based; the title shows it plus 1
  sim::LevelStatsTally stats;  // the world's statistics at the end of the level
  bool expansion = false;      // the game is vn1uf

  friend bool operator==(const LevelEndStats&, const LevelEndStats&) = default;
};

// The statistics screen's data of a finished level: the row labels from the level's texts 66, 67,
// 68, 59 and 79 where present with something besides white space (taken whole), else the default
// labels; the other fields as given.
LevelEndStats stats_row_labels(const sim::LevelStatsTally& stats, uint64_t elapsed_ticks, uint64_t level_index,
                               bool expansion, std::span<const std::string> level_texts);

}  // namespace ruv::app
