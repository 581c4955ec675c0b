#pragma once
// The spells the human seats hold when a level starts: the check of an explicit --set-spellbook
// list, the plausible book scanned from the campaign levels before this one, and the first and
// second game's starting books built from the choice, the carried campaign spells and the
// level's spell mask.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/config/config.hpp"
#include "app/config/level_paths.hpp"
#include "app/level/level_package.hpp"
#include "platform/result.hpp"
#include "sim/flight_float.hpp"
#include "sim/game_id.hpp"

namespace ruv::app {

struct CampaignState;

// The spellbook a level load asks for: none, plausible, or an exact list.
struct SpellbookChoice {
  enum class Kind : uint8_t { none, plausible, list };
  Kind kind = Kind::none;
  std::vector<SpellbookEntry> list;  // Kind::list only
};

// An explicit list against the game's spells: the first id beyond the game's range fails, then
// (first game) the first entry with experience. The texts end with the --set-spellbook help.
Status validate_spellbook_list(sim::GameId game, std::span<const SpellbookEntry> list);

// The first game's plausible scan: spell ids owned before this level (ascending), the levels
// read and skipped (unreadable), and the ids the first wizard config's mask removed.
struct PlausibleVn1 {
  std::vector<uint8_t> spells;
  std::vector<uint32_t> levels_read;
  std::vector<uint32_t> levels_skipped;
  std::vector<uint8_t> stripped;
};
// Empty for a second-game package. `package_dir`: the folder of the current package.
PlausibleVn1 plausible_spellbook_vn1(const std::filesystem::path& package_dir, const LevelPackage& current);
// "plausible-spellbook: {} spell(s) from {} campaign level(s) before level {} [{}]{}{}\n".
std::string plausible_vn1_line(const PlausibleVn1& scan, uint32_t level);

// The second game's plausible scan: spells 0 and 1 plus those found along the campaign order
// before this level, each with 8 experience per scroll counted.
struct PlausibleVn2 {
  std::vector<SpellbookEntry> entries;
  std::vector<uint32_t> levels_read;
  std::vector<uint32_t> levels_skipped;
  uint32_t scrolls = 0;
};
// Empty for a first-game package.
PlausibleVn2 plausible_spellbook_vn2(const std::filesystem::path& package_dir, const LevelPackage& current);
// "plausible-spellbook (VN2): ...\n".
std::string plausible_vn2_line(const PlausibleVn2& scan, uint32_t level);

// The first game's starting book of the human seats and its summary line (none when nothing is
// printed). `plausible`: the scan when the choice is plausible.
struct Vn1Book {
  std::vector<uint8_t> spells;
  std::optional<std::string> line;
};
Vn1Book vn1_starting_spellbook(const LevelPackage& package, const SpellbookChoice& choice,
                               std::span<const uint8_t> carried, const PlausibleVn1* plausible, uint8_t local_wizard,
                               bool netplay_seating);

// The second game's blocked flags: the first wizard config's blocked_spells as 26 flags.
std::array<bool, 26> vn2_blocked_flags(const LevelPackage& package);

// The second game's starting book and its summary line.
struct Vn2Book {
  std::vector<SpellbookEntry> entries;
  std::optional<std::string> line;
};
Vn2Book vn2_starting_spellbook(const std::filesystem::path& package_dir, const LevelPackage& package,
                               const SpellbookChoice& choice);

// --- Spell lists of a level start ---

// The first game's names of the ids, in order. An id beyond the table aborts.
std::vector<std::string> vn1_spell_name_list(std::span<const uint8_t> ids);
// The names of the ids the mask strips (present, id inside it, flag other than 1), in order.
std::vector<std::string> vn1_stripped_spell_names(std::span<const uint8_t> ids,
                                                  const std::optional<std::vector<uint8_t>>& allowed);
// The ids the mask keeps: no mask, an id beyond its end, or flag 1.
std::vector<uint8_t> vn1_permitted_spell_ids(std::span<const uint8_t> ids,
                                             const std::optional<std::vector<uint8_t>>& allowed);
// The starting spells of a wizard config that its own mask allows; here an id beyond the end of
// the mask is not allowed.
std::vector<uint8_t> permitted_starting_spells(const formats::WizardConfig& config);
// "{name}:{xp}" per entry (second-game names). An id beyond the table aborts.
std::vector<std::string> vn2_spellbook_text(std::span<const SpellbookEntry> entries);
// The ids of [first, end) whose held flag is non-zero, ascending.
std::vector<uint8_t> known_spell_indices(std::span<const uint8_t> held, uint8_t first, uint8_t end);
// The first-game spells a running campaign carries into its levels: the ids 0..23 whose held flag
// its record sets, ascending. Empty for a second-game campaign and without a campaign.
std::vector<uint8_t> carried_spell_list(const CampaignState* campaign);
// Each id with the same experience.
std::vector<SpellbookEntry> spell_xp_pairs(std::vector<uint8_t> ids, int32_t xp);
// The (thrust, altitude) pair of seats 0..n-1 of an ended session, for the restarted one.
std::vector<std::pair<uint8_t, uint8_t>> death_restart_seats(std::span<const sim::ThrustModel> thrust,
                                                             std::span<const sim::AltitudeModel> altitude,
                                                             size_t seats);

// The held spells of a second-game spellbook split by the level's granted flags, in spell order
// from `start` up to 25: (spell, experience) of every spell whose present flag is exactly 1, in
// the first list when the level grants it (granted flag non-zero), else in the second.
struct SpellXpSplit {
  std::vector<SpellbookEntry> granted;
  std::vector<SpellbookEntry> owned;
};
SpellXpSplit level_spell_split(const std::array<uint8_t, 26>& present, const std::array<int32_t, 26>& xp,
                               const std::array<uint8_t, 26>& granted, uint8_t start = 0);

// The (thrust, altitude) bytes of each netplay seat, in seat order: the seat's models value read
// as control models, or `fallback` when it does not read as such (null included; nothing is
// reported).
std::vector<std::pair<uint8_t, uint8_t>> seat_control_models(std::span<const formats::JsonValue> models,
                                                             const ControlModels& fallback);

}  // namespace ruv::app
