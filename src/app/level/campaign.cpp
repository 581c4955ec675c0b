/*
 * Opens, creates and saves campaigns, and builds the text of level and slot lists. Opening picks a
 * source for the slot's bytes (the slot archive, then the retail file, then a fresh record),
 * parses them, and works out the level to play next. That level is held beside the record and may
 * differ from the record's own progress counter. Saving runs the other way, encoding record and
 * header into one archive. Failures to open travel back as results, while a failed save is just
 * printed.
 */
#include "app/level/campaign.hpp"

#include <algorithm>

#include "app/config/level_paths.hpp"
#include "app/level/saves.hpp"
#include "platform/diag.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"

namespace ruv::app {

namespace fs = std::filesystem;

namespace {

const fs::path kCampaignSavesDir = "saves";

void campaign_line(const std::string& line) { platform::write_stdout(line + "\n"); }

// First-game record levels that the level after a won level skips: a slot saved there opens one level on.
bool is_skipped_vn1_level(uint32_t level) {
  // These are zero-based record values, and open_record applies them to vn1 but not to vn1uf,
  // whose records may hold the same numbers.
  return level == 8 || level == 17 || level == 28 || level == 33 || level == 39;
}

uint32_t vn1_campaign_limit(sim::GameId game) {
  return game == sim::GameId::vn1uf ? kVn1ufCampaignLimit : kVn1CampaignLimit;
}

// The second game's completed-level counter; a negative one counts as none.
uint32_t vn2_completed_levels(const Vn2CampaignRecord& record) {
  // Without the clamp, -1 would convert to 4294967295 completed levels.
  return record.campaign_level < 0 ? 0 : static_cast<uint32_t>(record.campaign_level);
}

// The bonus level of the first open world-map portal, in portal order.
std::optional<uint32_t> first_open_portal_level(const Vn2CampaignRecord& record) {
  constexpr uint16_t kOpen = 2;
  for (const Vn2Portal& portal : record.portals)
    if (portal.state == kOpen) return portal.bonus_level;
  return std::nullopt;
}

bool any_bound(const Vn1QuickKeys& keys) {
  return std::any_of(keys.begin(), keys.end(), [](const std::optional<uint8_t>& key) { return key.has_value(); });
}

CampaignState new_campaign(sim::GameId game, std::optional<uint64_t> slot) {
  CampaignState campaign;
  campaign.slot = slot;
  campaign.game = game;
  campaign.record = new_campaign_record(game);
  // A fresh second-game campaign begins at the bonus level of its first open portal, or at level 0
  // when no portal is open.
  if (const auto* vn2 = std::get_if<Vn2CampaignRecord>(&campaign.record))
    campaign.campaign_level = first_open_portal_level(*vn2).value_or(0);
  return campaign;
}

// What a slot's files gave: the record's bytes and, from an archive read in full, its header.
struct SlotContents {
  std::vector<uint8_t> campaign;
  std::optional<formats::SaveHeader> header;
};

// The archive of a slot, read in full or, when that fails, its progress alone.
Result<SlotContents> read_slot_archive(const fs::path& path, const std::string& id, const std::string& n) {
  // The full read takes the file by move, so the recovery attempt below has to open the path a
  // second time.
  auto file = platform::open_input_file(path);
  if (!file) return file.error_context(path.string());
  auto archive = formats::load_save_archive(std::move(*file));
  if (archive) {
    if (archive->header.resume) campaign_line("campaign " + id + ": slot " + n + " holds a mid-level save");
    return SlotContents{std::move(archive->campaign), std::move(archive->header)};
  }
  auto again = platform::open_input_file(path);
  if (!again) return again.error_context(path.string());
  auto recovery = formats::read_save_recovery(std::move(*again));
  // When both reads fail, the caller sees the recovery's cause; the error of the full read is
  // dropped.
  if (!recovery) return make_error(path.string() + ": " + formats::to_string(recovery.error()));
  campaign_line("campaign " + id + ": slot " + n + " was written by save version " +
      std::to_string(recovery->probe.save_version) + " — progress recovered, the in-level resume was dropped");
  // With no header, open_record leaves the map statistics, quick keys and spell ring at their
  // defaults.
  return SlotContents{std::move(recovery->campaign), std::nullopt};
}

// Step 4 of opening a slot: the record parsed from its bytes and where the campaign goes on.
Result<CampaignState> open_record(sim::GameId game, uint64_t slot, SlotContents contents) {
  // Slots are zero-based in code and one-based in messages: slot 0 prints as 1.
  const std::string id(sim::to_string(game));
  const std::string n = std::to_string(slot + 1);
  CampaignState campaign;
  campaign.slot = slot;
  campaign.game = game;
  if (sim::is_vn2(game)) {
    auto record = parse_vn2_retail_save(contents.campaign);
    if (!record) return make_error("vn2 slot " + n + ": " + record.error().message);
    campaign_line("campaign vn2: slot " + n + " \"" + record->name + "\" — " + std::to_string(record->campaign_level) +
        " level(s) completed");
    // A complete second-game campaign still opens, unlike a first-game one, which is refused
    // below.
    if (record->campaign_level >= static_cast<int32_t>(kVn2MainLevels))
      campaign_line("campaign vn2: the campaign is complete — free play");
    // An open portal takes precedence over the counter. With 7 levels completed and no open portal
    // the campaign plays zero-based level 7, the eighth.
    campaign.campaign_level = first_open_portal_level(*record).value_or(vn2_completed_levels(*record));
    campaign.record = std::move(*record);
  } else {
    auto record = parse_vn1_retail_save(contents.campaign);
    if (!record) return make_error(id + " slot " + n + ": " + record.error().message);
    campaign_line("campaign " + id + ": slot " + n + " \"" + record->name + "\" at level " +
        std::to_string(record->campaign_level));
    campaign.campaign_level = record->campaign_level;
    // The skip raises the level to play but leaves the record alone: a record at 39 keeps 39 while
    // the campaign plays 40. The limit needs no check in this branch, since the highest skipped
    // level gives 40, below 50.
    if (game == sim::GameId::vn1 && is_skipped_vn1_level(campaign.campaign_level)) {
      campaign.campaign_level += 1;
    } else if (campaign.campaign_level >= vn1_campaign_limit(game)) {
      // For vn1uf a record at 24 still opens and one at 25 ends here.
      return make_error("campaign " + id + ": slot " + n +
                        " is a completed campaign — relaunch with --new-game to start over");
    }
    campaign.record = std::move(*record);
  }
  if (contents.header) {
    campaign.map_stats = std::move(contents.header->vn2_map_stats);
    // A set of keys with none bound is treated as absent, and campaign_record_bytes applies the
    // same test when saving.
    if (contents.header->vn1_quick_keys && any_bound(*contents.header->vn1_quick_keys))
      campaign.quick_keys = contents.header->vn1_quick_keys;
    campaign.spell_ring = contents.header->vn1_spell_ring;
  }
  return campaign;
}

}  // namespace

// The reference points into the campaign's record, so it must not outlive the campaign or a
// replacement of that record.
const std::string& campaign_player_name(const CampaignState& campaign) {
  return std::visit([](const auto& record) -> const std::string& { return record.name; }, campaign.record);
}

std::variant<Vn1CampaignRecord, Vn2CampaignRecord> new_campaign_record(sim::GameId game) {
  if (!sim::is_vn2(game)) {
    Vn1CampaignRecord record;
    record.name = kDefaultPlayerName;
    return record;
  }
  Vn2CampaignRecord record;
  record.name = kDefaultPlayerName;
  record.wizard_name = kDefaultPlayerName;
  record.portals = new_vn2_portals();
  // Marks every statistic as not yet recorded, keeping it distinct from a real 0.
  for (Vn2StatsRow& row : record.level_stats) row.fill(-1);
  record.hands = {-1, -1};
  return record;
}

Result<CampaignState> campaign_open(sim::GameId game, std::optional<uint64_t> slot, bool new_game) {
  const std::string id(sim::to_string(game));
  // Without a slot there is nothing to load, so new_game makes no difference here.
  if (!slot) {
    campaign_line("campaign " + id + ": new game (virtual slot 0 — save from the menu to keep progress)");
    return new_campaign(game, std::nullopt);
  }
  // Checked before the index is narrowed to 32 bits, where a large value could turn into a valid
  // slot.
  RUV_ASSERT(*slot < save_slot_count(game));
  const auto index = static_cast<uint32_t>(*slot);
  const std::string n = std::to_string(*slot + 1);
  const auto new_in_slot = [&] {
    campaign_line("campaign " + id + ": new game (slot " + n + ")");
    return new_campaign(game, slot);
  };
  if (new_game) return new_in_slot();

  const fs::path archive_path = save_slot_path(game, index);
  const fs::path retail_path = retail_save_path(kCampaignSavesDir, game, index);
  SlotContents contents;
  // Anything at the archive path settles the choice. If it cannot be read the open fails, and the
  // retail file is not tried in its place.
  if (platform::path_kind(archive_path) != platform::PathKind::none) {
    auto read = read_slot_archive(archive_path, id, n);
    if (!read) return read.error();
    contents = std::move(*read);
  } else if (platform::path_kind(retail_path) != platform::PathKind::none) {
    campaign_line("campaign " + id + ": slot " + n + " imported from the retail save " + retail_path.string());
    auto bytes = read_retail_save(retail_path);
    if (!bytes) return bytes.error_context(retail_path.string());
    // A retail import brings record bytes but no header, so it opens like a recovered archive,
    // without quick keys or spell ring.
    contents.campaign = std::move(*bytes);
  } else {
    return new_in_slot();
  }
  return open_record(game, *slot, std::move(contents));
}

formats::SaveArchive campaign_record_bytes(const CampaignState& campaign) {
  // The header's campaign_level is the record's progress counter, its level the level the
  // campaign plays next (what the slot lists show).
  formats::SaveArchive archive;
  if (const auto* vn2 = std::get_if<Vn2CampaignRecord>(&campaign.record)) {
    // The two numbers differ after a skip or with an open portal: 7 completed levels may go with a
    // bonus level as the one to play.
    archive.header =
        formats::new_save_header(campaign.game, vn2->name, vn2_completed_levels(*vn2), campaign.campaign_level);
    archive.campaign = encode_vn2_retail_save(*vn2);
  } else {
    const auto& vn1 = std::get<Vn1CampaignRecord>(campaign.record);
    archive.header = formats::new_save_header(campaign.game, vn1.name, vn1.campaign_level, campaign.campaign_level);
    if (campaign.quick_keys && any_bound(*campaign.quick_keys)) archive.header.vn1_quick_keys = campaign.quick_keys;
    archive.header.vn1_spell_ring = campaign.spell_ring;
    archive.campaign = encode_vn1_retail_save(vn1);
  }
  archive.header.vn2_map_stats = campaign.map_stats;
  return archive;
}

void campaign_save(const CampaignState& campaign) {
  if (!campaign.slot) return;
  const auto slot = static_cast<uint32_t>(*campaign.slot);
  // The caller is not told of a failure; the campaign in memory is unchanged and can be saved
  // again.
  if (Status written = write_save_slot(campaign.game, slot, campaign_record_bytes(campaign)); !written) {
    platform::error_line("campaign save: " + written.error().message);
    return;
  }
  campaign_line("campaign saved: " + save_slot_path(campaign.game, slot).string());
}

// Invented names: 25 main worlds, the five bonus worlds and the ten netplay worlds.
const std::array<std::string_view, 61> kVn2LevelNames = {
    "1. Greenvale",   "2. Dunmarsh",    "3. Ashridge",    "4. Tidewater",   "5. Fernglade",   "6. Stonemoor",
    "7. Reedbank",    "8. Coldcrag",    "9. Mistfen",     "10. Emberfell ", "11. Saltmere ",  "12. Oakenrise ",
    "13. Duskmoor ",  "14. Brightcap ", "15. Thornvale ", "16. Frostholm ", "17. Sandreach ", "18. Cinderpit ",
    "19. Willowby ",  "20. Gloomwood ", "21. Highcairn ", "22. Rustplain ", "23. Starwell ",  "24. Lastspire ",
    "25. Hollowmar ", "26. ",           "27. ",           "28. ",           "29. ",           "30. ",
    "Amber Isle",     "Glass Caverns",  "Sky Garden",     "Ember Depths",   "Moon Orchard",   "36. ",
    "37. ",           "38. ",           "39. ",           "40. ",           "41. ",           "42. ",
    "43. ",           "44. ",           "45. ",           "46. ",           "47. ",           "48. ",
    "49. ",           "50. ",           "Copper Basin",   "Ring of Stones", "Broken Bridge",  "Salt Flats",
    "Five Lakes",     "Iron Steppe",    "Hidden Valley",  "Crater Rim",     "Long Shore",     "Windward Cliff",
    "1",
};

std::string level_picker_label(const fs::path& level) {
  const std::optional<uint32_t> number = parse_level_stem(level);
  if (!number) return {};
  // The printed number counts from 49 while the name is looked up by the full number: level 51
  // gives k = 2 and entry 51, "2. Ring of Stones". Numbers below 49 give 0.
  const uint32_t k = *number >= 49 ? *number - 49 : 0;
  const std::optional<sim::GameId> game = parse_game_id(level);
  if (!game || !sim::is_vn2(*game)) return "arena " + std::to_string(k);
  // Numbers past the table's end get an empty name instead of reading outside it.
  const std::string_view name = *number < kVn2LevelNames.size() ? kVn2LevelNames[*number] : std::string_view{};
  return std::to_string(k) + ". " + std::string(name);
}

std::pair<std::string, bool> slot_summary_text(sim::GameId game, uint32_t slot, std::string_view empty_text,
                                               std::string_view fallback_label) {
  const SlotSummary summary = describe_save_slot(game, slot);
  if (!summary.occupied) return {std::string(empty_text), false};
  // Tested before the label, level and mana are used, so an unreadable slot shows its one-based
  // number but still counts as occupied.
  if (summary.unreadable) return {std::to_string(slot + 1) + " unreadable", true};
  std::string text(platform::trim_unicode_space(summary.label));
  if (text.empty()) text = fallback_label;
  // Widened to 64 bits so that adding 1 to the largest level cannot wrap to 0. A slot labelled
  // "Mira" at level 4, saved mid-level with 60 percent mana by an older version, reads "Mira  L5
  // 60% old".
  text += "  L" + std::to_string(uint64_t{summary.level} + 1);
  if (summary.mid_level) text += " " + std::to_string(summary.mana_pct) + "%";
  if (summary.older_version) text += " old";
  return {std::move(text), true};
}

}  // namespace ruv::app
