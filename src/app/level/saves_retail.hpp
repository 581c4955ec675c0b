#pragma once
// The campaign records in the original games' own save layouts: the first game's 142-byte
// image and the second game's 1319-byte image (with this program's statistics extension), the
// decoded records, and the second game's spell carry and statistics row. Fields the program
// does not interpret are carried through unchanged.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "sim/engine/stats.hpp"

namespace ruv::app {

inline constexpr size_t kVn1ImageBytes = 142;
inline constexpr size_t kVn2ImageBytes = 1319;
inline constexpr size_t kVn2ExtendedBytes = 2763;  // the image, "OBX3" and 30 statistics rows
inline constexpr size_t kVn2Spells = 26;
inline constexpr size_t kVn2StatsRows = 30;

struct Vn1CampaignRecord {
  std::string name;
  uint16_t campaign_level = 0;
  std::array<uint8_t, 24> spells_held{};  // non-zero: the campaign holds that spell
  uint8_t progress_a = 0;                 // byte 128
  uint8_t progress_b = 0;                 // byte 129
  std::array<uint8_t, 64> carried_24{};   // the carried bytes, named by offset
  std::array<uint8_t, 8> carried_88{};
  std::array<uint8_t, 4> carried_96{};
  std::array<uint8_t, 8> carried_130{};
  std::array<uint8_t, 4> carried_138{};

  friend bool operator==(const Vn1CampaignRecord&, const Vn1CampaignRecord&) = default;
};

Result<Vn1CampaignRecord> parse_vn1_retail_save(std::span<const uint8_t> bytes);
std::vector<uint8_t> encode_vn1_retail_save(const Vn1CampaignRecord& record);

// A world-map portal to a bonus level (17 bytes packed).
struct Vn2Portal {
  int32_t carried_0 = 0;
  uint16_t parent_level = 0;
  uint16_t bonus_level = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t state = 0;   // 3 not yet reachable, 2 reachable, 1 won
  uint16_t marker = 0;  // 270, and 305 once won
  uint8_t carried_16 = 0;

  friend bool operator==(const Vn2Portal&, const Vn2Portal&) = default;
};

// Percentages of spells found, accuracy, creatures killed and mana, then seconds spent.
struct Vn2LevelResult {
  std::array<int32_t, 5> values{};
  friend bool operator==(const Vn2LevelResult&, const Vn2LevelResult&) = default;
};

using Vn2StatsRow = std::array<int32_t, 12>;  // twelve -1 values: no statistics

struct Vn2CampaignRecord {
  std::string name;
  std::string wizard_name;
  std::array<Vn2Portal, 6> portals{};
  int32_t campaign_level = 0;
  std::array<Vn2LevelResult, 25> level_results{};
  std::array<Vn2LevelResult, 5> bonus_results{};
  std::array<Vn2StatsRow, kVn2StatsRows> level_stats{};
  // The spellbook block, per spell.
  std::array<int32_t, kVn2Spells> earned_xp{};
  std::array<int32_t, kVn2Spells> granted_xp{};
  std::array<uint16_t, kVn2Spells> owned_markers{};
  std::array<uint8_t, kVn2Spells> level_caps{};
  std::array<uint8_t, kVn2Spells> owned_flags{};
  std::array<uint8_t, kVn2Spells> levels_reached{};
  std::array<uint8_t, kVn2Spells> current_levels{};
  std::array<int16_t, 2> hands{};
  // The carried bytes, named by offset.
  std::array<uint8_t, 32> carried_56{};
  std::array<uint8_t, 16> carried_190{};
  std::array<uint8_t, 4> carried_210{};
  std::array<uint8_t, 78> carried_474{};
  std::array<uint8_t, 26> carried_578{};
  std::array<uint8_t, 26> carried_630{};
  std::array<uint8_t, 7> carried_712{};

  friend bool operator==(const Vn2CampaignRecord&, const Vn2CampaignRecord&) = default;
};

// The five portals of a new campaign, and the unused sixth (all zero).
std::array<Vn2Portal, 6> new_vn2_portals();

Result<Vn2CampaignRecord> parse_vn2_retail_save(std::span<const uint8_t> bytes);
// 1319 bytes, or 2763 when any statistics value is 0 or more.
std::vector<uint8_t> encode_vn2_retail_save(const Vn2CampaignRecord& record);

// The player's spellbook as the campaign flow moves it between the record and a level.
struct Vn2SpellCarry {
  std::array<int32_t, kVn2Spells> xp{};
  std::array<uint8_t, kVn2Spells> reached{};
  std::array<uint8_t, kVn2Spells> current{};
  std::array<uint8_t, kVn2Spells> cap{};
  std::array<uint8_t, kVn2Spells> owned{};  // 0 or 1
  std::array<int8_t, 2> hands{-1, -1};      // spell numbers, -1 for none

  friend bool operator==(const Vn2SpellCarry&, const Vn2SpellCarry&) = default;
};

Vn2SpellCarry read_vn2_spell_carry(const Vn2CampaignRecord& record);
void write_vn2_spell_carry(Vn2CampaignRecord& record, const Vn2SpellCarry& carry);

// The twelve statistics values of a finished level, each at most 2147483647.
Vn2StatsRow vn2_level_stats_row(const sim::LevelStatsTally& stats);
// The tally a stored row stands for: every figure back in its place, the rivals' kills together
// under the first rival. Negative values (no statistics) read as 0.
sim::LevelStatsTally vn2_level_stats_tally(const Vn2StatsRow& row);

}  // namespace ruv::app
