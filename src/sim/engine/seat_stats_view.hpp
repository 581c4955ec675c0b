#pragma once
// The figures of one seat that the statistics screen, the world map and the HUD show: kills,
// accuracy, spells, mana and their percentages. Read-only.
#include <array>
#include <cstdint>

#include "sim/engine/world.hpp"

namespace ruv::sim {

struct LevelStatsView {
  uint32_t kills = 0;
  uint32_t creature_total = 0;
  uint32_t shots = 0;
  uint32_t hits = 0;
  uint32_t spells_present = 0;
  uint32_t spells_held = 0;
  uint32_t owned_mana = 0;
  uint32_t mana_total = 0;
  uint32_t kill_pct = 0;
  uint32_t hit_pct = 0;
  uint32_t spell_pct = 0;
  uint32_t mana_pct = 0;
  uint32_t overall_pct = 0;  // 0 in second-game worlds
  std::array<uint32_t, 9> kills_by{};
  uint32_t creatures_left = 0;
  uint32_t missing_count = 0;
  uint32_t found_count = 0;
  std::array<uint32_t, 2> pair{};
  uint32_t free_mana = 0;
  uint32_t seat_free_mana = 0;
  uint32_t banked = 0;
  uint8_t is_vn2 = 0;
  uint8_t has_castle = 0;
  bool operator==(const LevelStatsView&) const = default;
};

// A seat outside the per-seat lists aborts.
LevelStatsView seat_status_view(const World& world, uint8_t seat);

}  // namespace ruv::sim
