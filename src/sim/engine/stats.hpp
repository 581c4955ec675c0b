#pragma once
// The level's statistics as the statistics screen, the world map, the HUD and the saved campaign
// read them: a tally of one seat taken from the World, and the per-mille shares, ratios and the
// overall rating computed from it. Shares of a whole always add up to exactly 1000.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ruv::sim {

struct World;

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

// A creature's corpse phase has ended: counts the kill for the killer's wizard (the victim's f38,
// else its first pending killer, which is taken off the list), following owners; creatures of the
// seats' wizards and of models 9 and 12..15 are not counted. Counters stay at their maximum.
void record_kill(World& world, uint16_t victim);
// Creatures alive and counted: class 5, not carried by another creature (its f54), not of models
// 9 and 12..15, not owned by a seat's wizard, life not negative.
uint32_t count_live_creatures(const World& world);

// The tally of one seat: the nine kill counters, the creatures still alive
// (count_live_creatures), the spells the level offers and those the seat holds (as the seat
// status view counts them), the world's shot and hit totals, the census mana total, the seat's
// owned mana and its castle's mana (0 without a castle). A seat outside the per-seat rows aborts.
LevelStatsTally level_stats_tally(const World& world, uint8_t seat);

// Creatures killed by all eight wizards and by nature (wrapping).
uint32_t stats_creatures_killed(const LevelStatsTally& stats);
// Creatures killed by the seven rival wizards (wrapping).
uint32_t stats_kills_by_rivals(const LevelStatsTally& stats);

// Per-mille shares of the counts by largest remainders, with a floor of one for every non-zero
// count; the shares add up to 1000 whenever a count is non-zero, else they are all 0.
std::vector<uint32_t> apportion_permille(std::span<const uint32_t> counts);
// Each value x 1000 / total, truncated (all zeros for a total of 0).
std::vector<uint32_t> scale_to_permille(std::span<const uint32_t> values, uint64_t total);
// part / total in per mille, rounded half up: 1000 when part >= total (so for total 0), 0 for no
// part, otherwise within 1..999.
uint32_t ratio_permille(uint32_t total, uint32_t part);

// By you, by rivals, by nature, still alive: apportioned.
std::array<uint32_t, 4> stats_kill_shares(const LevelStatsTally& stats);
// 1000 with no creature counted at all, else 1000 less the still-alive share.
uint32_t stats_killed_permille(const LevelStatsTally& stats);
// Owned outside the castle, in the castle, not owned.
std::array<uint32_t, 3> stats_mana_split(const LevelStatsTally& stats);
std::array<uint32_t, 3> stats_mana_shares(const LevelStatsTally& stats);
// 1000 in a world without mana, else the owned shares added.
uint32_t stats_mana_owned_permille(const LevelStatsTally& stats);
// Spells found of the spells offered; hits of the shots.
uint32_t stats_ratio_permille_p1(const LevelStatsTally& stats);
uint32_t stats_ratio_permille_p2(const LevelStatsTally& stats);
// The mean, rounded half up, of the mana score and of the kill, accuracy and spells scores that
// have something to count.
uint32_t stats_overall_rating(const LevelStatsTally& stats);
// Whole percent: a non-zero per mille never shows as 0 %, and only 1000 shows as 100 %.
uint32_t permille_to_percent(uint32_t permille);
// "100.0", "0.7": the per mille as a percent with one decimal.
std::string format_permille_percent(uint32_t permille);

}  // namespace ruv::sim
