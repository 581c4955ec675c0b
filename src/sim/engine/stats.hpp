#pragma once
// The level's statistics as the statistics screen, the world map and the saved campaign read
// them: one view assembled from the World's kill counts and counters.
#include <array>
#include <cstdint>

namespace ruv::sim {

// The statistics part of the seat status view (the World's own block is LevelStats).
struct LevelStatsTally {
  std::array<uint32_t, 8> kills{};  // by wizard number: [0] the seats, [1..7] the rivals
  uint32_t nature_kills = 0;
  uint32_t alive = 0;           // creatures still alive
  uint32_t spells_total = 0;    // spells the level offers
  uint32_t spells_found = 0;    // spells the seat has found
  uint32_t shots = 0;           // resolved shots
  uint32_t hits = 0;            // hits among them
  uint32_t mana_total = 0;      // all mana of the world
  uint32_t mana_owned = 0;      // mana the seat owns
  uint32_t mana_in_castle = 0;  // mana in the seat's castle

  friend bool operator==(const LevelStatsTally&, const LevelStatsTally&) = default;
};

// Creatures killed by all eight wizards and by nature (wrapping).
uint32_t stats_creatures_killed(const LevelStatsTally& stats);
// Creatures killed by the seven rival wizards (wrapping).
uint32_t stats_kills_by_rivals(const LevelStatsTally& stats);

}  // namespace ruv::sim
