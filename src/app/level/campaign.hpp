#pragma once
// The running campaign: one player's progress through one game's levels, kept in a numbered save
// slot or in the virtual slot 0 (never written). Opening it from a slot (a save archive, the
// original game's own save file, a damaged archive whose progress can still be read, or nothing: a
// new game), saving it back, the archive contents it gives, and the two label helpers of the
// menus' level and slot lists.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/level/saves_retail.hpp"
#include "formats/save_archive.hpp"
#include "platform/result.hpp"
#include "sim/game_id.hpp"

namespace ruv::app {

// What the end of the level just won leads to; the level-end switch reads it and sets it back to none.
enum class PendingOutcome : uint32_t { next_level = 0, to_world_map = 1, campaign_complete = 2, none = 3 };

// The first game's quick keys as the save header keeps them: the spell of each key, none when unbound.
using Vn1QuickKeys = std::array<std::optional<uint8_t>, 10>;
using Vn1SpellRing = std::array<uint8_t, 24>;

// The name a new campaign's player starts with, in every game.
inline constexpr std::string_view kDefaultPlayerName = "Wanderer";

// The levels the first game completes a campaign at (50) and the expansion (25).
inline constexpr uint32_t kVn1CampaignLimit = 50;
inline constexpr uint32_t kVn1ufCampaignLimit = 25;
// The second game's main levels run 0..24; a campaign with 25 completed levels is complete.
inline constexpr uint32_t kVn2MainLevels = 25;

struct CampaignState {
  std::optional<uint64_t> slot;         // zero-based numbered slot; none for the virtual slot 0
  std::vector<uint32_t> map_stats;      // the second game's world-map statistics of the save header
  std::variant<Vn1CampaignRecord, Vn2CampaignRecord> record;
  PendingOutcome pending_outcome = PendingOutcome::none;
  uint32_t next_level = 0;              // where next_level leads
  std::optional<Vn1QuickKeys> quick_keys;
  std::optional<Vn1SpellRing> spell_ring;
  uint32_t campaign_level = 0;          // the level the campaign plays next
  sim::GameId game = sim::GameId::vn1;
  // Levels whose statistics card the world map has still to show; never saved.
  std::vector<uint32_t> pending_stat_cards;
  // The first game's spell-level caps the last won level carries to the next; never saved (none:
  // the record's spell bytes serve as the caps).
  std::optional<std::array<uint8_t, 24>> vn1_spell_caps;

  friend bool operator==(const CampaignState&, const CampaignState&) = default;
};

// The player's name: the campaign's label.
const std::string& campaign_player_name(const CampaignState& campaign);

// A new campaign's record: the default player name, no progress; for the second game the fresh
// image's world-map portals, empty hands and no statistics.
std::variant<Vn1CampaignRecord, Vn2CampaignRecord> new_campaign_record(sim::GameId game);

// Opens the campaign of the slot (none: the virtual slot 0), printing its notices on standard
// output. A new game in a numbered slot neither reads nor removes what the slot holds. Errors:
// "{path}: {cause}" (a file that cannot be read, an archive that cannot be read even in part),
// "{game} slot {n}: {cause}" and "vn2 slot {n}: {cause}" (a record that does not parse), and
// "campaign {game}: slot {n} is a completed campaign — relaunch with --new-game to start over".
// The slot index must be below the game's slot count.
Result<CampaignState> campaign_open(sim::GameId game, std::optional<uint64_t> slot, bool new_game);

// Writes a numbered slot's archive and its retail copy and prints "campaign saved: {path}", or
// "error: campaign save: {cause}" on standard error. The virtual slot writes and prints nothing.
void campaign_save(const CampaignState& campaign);

// The archive contents of the campaign: a fresh header and the record's save image; no snapshot.
formats::SaveArchive campaign_record_bytes(const CampaignState& campaign);

// The label of a level package in the netplay level lists, from its folder's game and its
// "level-NNN" number counted from level 49: "arena {k}" in the first game and the expansion,
// "{k}. {world name}" in the second; empty when the path names no number.
std::string level_picker_label(const std::filesystem::path& level);

// The second game's level names by level number 0..60, as the level lists print them.
extern const std::array<std::string_view, 61> kVn2LevelNames;

// The slot's line in a slot list and whether the slot holds a save: `empty_text` for an empty
// slot, "{n} unreadable" for a file that cannot be read, else the label (or `fallback_label` when
// it is blank) with "  L{level + 1}", " {mana}%" for a mid-level save and " old" for a save an
// older version wrote.
std::pair<std::string, bool> slot_summary_text(sim::GameId game, uint32_t slot, std::string_view empty_text,
                                               std::string_view fallback_label);

}  // namespace ruv::app
