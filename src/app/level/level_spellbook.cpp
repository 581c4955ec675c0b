/*
 * Works out which spells a player starts a level with, and the text lines that report it. The book
 * comes from an explicit list, from spells carried through the campaign, from a network game's
 * wizard record, or from a scan of the packages of earlier levels that gathers the spells found
 * there. The first game filters by a level's allowed-spell mask, while the second pairs spells
 * with experience and has blocked flags instead. Explicit lists should pass
 * validate_spellbook_list first, because the functions that look up names assert that ids are in
 * range. The last functions turn held spells, seat models and control settings into plain lists.
 */
#include "app/level/level_spellbook.hpp"

#include <algorithm>
#include <cstdio>
#include <variant>

#include "app/level/campaign.hpp"
#include "platform/files.hpp"

namespace ruv::app {

namespace fs = std::filesystem;

namespace {

// Level numbers the first game's scan passes over without opening a package or reporting them as
// skipped.
constexpr uint32_t kVn1SkippedLevels[] = {8, 17, 28, 33, 39};
// The second game's campaign order: each bonus level 30..34 follows its parent level.
constexpr uint32_t kVn2CampaignOrder[] = {0,  1,  2,  3,  4,  30, 5,  6,  7,  31, 8,  9,  10, 11, 32,
                                          12, 13, 14, 15, 16, 17, 33, 18, 19, 34, 20, 21, 22, 23, 24};

// Zero-padded to three digits, so level 7 becomes "level-007.obll"; this must match the names of
// the package files.
std::string level_file(uint32_t level) {
  char name[32];
  std::snprintf(name, sizeof name, "level-%03u.obll", static_cast<unsigned>(level));
  return name;
}

// Failure to open and failure to read both end as an empty result. The scans record such a level
// as skipped and carry on, so one bad package does not stop them.
std::optional<LevelPackage> read_sibling(const fs::path& dir, uint32_t level) {
  Result<platform::InputFile> file = platform::open_input_file(dir / level_file(level));
  if (!file) return std::nullopt;
  PackageResult<LevelPackage> package = read_level_package(std::move(*file));
  if (!package) return std::nullopt;
  return std::move(*package);
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

std::string joined_names(std::span<const uint8_t> ids) { return joined(vn1_spell_name_list(ids)); }

// Starts with a space because it is appended to a finished line; levels 3 and 7 give " (skipped
// unreadable levels: [3, 7])". With nothing skipped it adds nothing.
std::string skipped_note(std::span<const uint32_t> skipped) {
  if (skipped.empty()) return {};
  std::string text = " (skipped unreadable levels: [";
  for (size_t i = 0; i < skipped.size(); ++i) text += (i ? ", " : "") + std::to_string(skipped[i]);
  return text + "])";
}

// The spell mask of a wizard config: none when absent.
const std::optional<std::vector<uint8_t>>& mask_of(const LevelPackage& package, size_t index) {
  // Static because the function returns a reference, which needs an empty value that outlives the
  // call. In the other case the reference points into the package and is valid only as long as the
  // package is.
  static const std::optional<std::vector<uint8_t>> kNone;
  if (!package.wizards || index >= package.wizards->wizards.size()) return kNone;
  return package.wizards->wizards[index].allowed_spells;
}

// An id beyond the end of the mask counts as allowed; 1 allows.
bool mask_allows(const std::vector<uint8_t>* mask, uint8_t id) {
  // A null mask means no restriction. Inside the mask the value must be exactly 1, so an entry of
  // 2 refuses the spell just as 0 does.
  return mask == nullptr || id >= mask->size() || (*mask)[id] == 1;
}

// The distinct spell ids of a package's entity things of `class_` with model at most `max_model`,
// in order of first appearance, added to `owned` when new.
void collect_spells(const LevelPackage& package, uint16_t class_, uint16_t max_model, std::vector<uint8_t>& owned) {
  for (const formats::Thing& t : package.things) {
    if (t.kind != formats::ThingKind::entity || t.class_ != class_ || t.model > max_model) continue;
    const auto id = static_cast<uint8_t>(t.model);
    // The search covers everything already in `owned`, so a spell found in several levels is added
    // once across the whole scan.
    if (std::find(owned.begin(), owned.end(), id) == owned.end()) owned.push_back(id);
  }
}

}  // namespace

// Ids are checked over the whole list before experience is looked at, and the first offender makes
// the error. Id 24 passes for the second game (0..25) but fails for the first (0..23). Non-zero
// experience is refused for the first game alone.
Status validate_spellbook_list(sim::GameId game, std::span<const SpellbookEntry> list) {
  const bool vn2 = sim::is_vn2(game);
  const unsigned bound = vn2 ? 26 : 24;
  const char* label = vn2 ? "VN2" : "VN1 / UF";
  for (const SpellbookEntry& e : list)
    if (e.spell >= bound)
      return make_error("--set-spellbook: spell id " + std::to_string(e.spell) + " does not exist in " + label +
                        " (0.." + std::to_string(bound - 1) + ")\n" + spell_id_listing());
  if (!vn2)
    for (const SpellbookEntry& e : list)
      if (e.experience != 0)
        return make_error(std::string("--set-spellbook: `id:xp` is VN2-only — ") + label +
                          " spells carry no experience\n" + spell_id_listing());
  return {};
}

// Reads the levels numbered below the current one and returns an empty scan for the second game.
// The mask applied at the end is the current level's, not those of the levels where the spells
// were found.
PlausibleVn1 plausible_spellbook_vn1(const fs::path& package_dir, const LevelPackage& current) {
  PlausibleVn1 scan;
  const sim::GameId game = current.meta.game;
  if (sim::is_vn2(game)) return scan;
  for (uint32_t i = 0; i < current.meta.level; ++i) {
    // Levels left out by number go in neither levels_read nor levels_skipped; the latter holds
    // those whose package could not be read.
    if (game == sim::GameId::vn1 &&
        (i > 49 || std::find(std::begin(kVn1SkippedLevels), std::end(kVn1SkippedLevels), i) != std::end(kVn1SkippedLevels)))
      continue;
    if (game == sim::GameId::vn1uf && i > 24) continue;
    std::optional<LevelPackage> level = read_sibling(package_dir, i);
    if (!level) {
      scan.levels_skipped.push_back(i);
      continue;
    }
    // The model doubles as the spell id, and the limit of 23 keeps ids within the first game's 24
    // spells.
    collect_spells(*level, 12, 23, scan.spells);
    scan.levels_read.push_back(i);
  }
  // Ascending id order replaces the order of discovery, so the result does not depend on where in
  // the levels the spells lay.
  std::sort(scan.spells.begin(), scan.spells.end());
  if (current.wizards && !current.wizards->wizards.empty()) {
    if (const std::optional<std::vector<uint8_t>>& mask = mask_of(current, 0)) {
      std::vector<uint8_t> kept;
      // Refused spells are kept aside for the report line. With spells {2, 5} and a mask holding 1
      // at index 2 and 0 at index 5, spells becomes {2} and stripped {5}.
      for (uint8_t id : scan.spells) (mask_allows(&*mask, id) ? kept : scan.stripped).push_back(id);
      scan.spells = std::move(kept);
    }
  }
  return scan;
}

std::string plausible_vn1_line(const PlausibleVn1& scan, uint32_t level) {
  std::string text = "plausible-spellbook: " + std::to_string(scan.spells.size()) + " spell(s) from " +
                     std::to_string(scan.levels_read.size()) + " campaign level(s) before level " +
                     std::to_string(level) + " [" + joined_names(scan.spells) + "]" +
                     skipped_note(scan.levels_skipped);
  if (!scan.stripped.empty()) text += " (level mask strips: " + joined_names(scan.stripped) + ")";
  return text + "\n";
}

// Follows the campaign order rather than level numbers. For level 5 it reads 0 to 4 and then 30,
// since that bonus level comes before 5.
PlausibleVn2 plausible_spellbook_vn2(const fs::path& package_dir, const LevelPackage& current) {
  PlausibleVn2 scan;
  if (!sim::is_vn2(current.meta.game)) return scan;
  // Spells 0 and 1 are in the book before anything is read, so even the first level yields two
  // entries.
  std::vector<uint8_t> owned = {0, 1};
  for (uint32_t level : kVn2CampaignOrder) {
    // The current level itself is not read. A level number that is not in the order never matches,
    // and the scan then covers all thirty levels.
    if (level == current.meta.level) break;
    std::optional<LevelPackage> package = read_sibling(package_dir, level);
    if (!package) {
      scan.levels_skipped.push_back(level);
      continue;
    }
    collect_spells(*package, 15, 25, owned);
    // Scrolls are counted per thing, repeats included, whereas a spell counts once however often
    // it appears.
    for (const formats::Thing& t : package->things)
      if (t.kind == formats::ThingKind::entity && t.class_ == 14 && t.model == 5) ++scan.scrolls;
    scan.levels_read.push_back(level);
  }
  std::sort(owned.begin(), owned.end());
  // 8 experience a scroll; the count is bounded by the things of thirty packages.
  const auto xp = static_cast<int32_t>(std::min<uint64_t>(uint64_t{8} * scan.scrolls, INT32_MAX));
  // All spells get the same experience, computed from the total: 5 scrolls give 40 to each spell,
  // not 40 shared among them.
  scan.entries = spell_xp_pairs(std::move(owned), xp);
  return scan;
}

std::string plausible_vn2_line(const PlausibleVn2& scan, uint32_t level) {
  // The first entry can stand for the whole book because the scan gives every entry the same
  // experience.
  const int32_t xp = scan.entries.empty() ? 0 : scan.entries.front().experience;
  return "plausible-spellbook (VN2): " + std::to_string(scan.entries.size()) + " spell(s) at ~" + std::to_string(xp) +
         " XP each from " + std::to_string(scan.scrolls) + " scroll(s) across " +
         std::to_string(scan.levels_read.size()) + " campaign level(s) before level " + std::to_string(level) +
         skipped_note(scan.levels_skipped) + "\n";
}

// An explicit list wins over everything, then network seating, then carried spells joined with the
// plausible ones. Just the list case fills in the report line; the plausible scan's line comes
// from plausible_vn1_line.
Vn1Book vn1_starting_spellbook(const LevelPackage& package, const SpellbookChoice& choice,
                               std::span<const uint8_t> carried, const PlausibleVn1* plausible, uint8_t local_wizard,
                               bool netplay_seating) {
  Vn1Book book;
  const std::optional<std::vector<uint8_t>>& local_mask = mask_of(package, local_wizard);
  if (choice.kind == SpellbookChoice::Kind::list) {
    for (const SpellbookEntry& e : choice.list) book.spells.push_back(e.spell);
    // The mask does not filter an explicit list. It serves here to name the spells it would have
    // removed, so the line can say they were granted anyway.
    const std::vector<std::string> forbidden = vn1_stripped_spell_names(book.spells, local_mask);
    std::string line = "set-spellbook: " + std::to_string(book.spells.size()) + " spell(s) [" +
                       joined_names(book.spells) + "]";
    if (!forbidden.empty()) line += " (the level's mask would strip " + joined(forbidden) + " — granted anyway)";
    book.line = line + "\n";
    return book;
  }
  // Network seating ignores carried and plausible spells and takes the first wizard record's
  // starting spells, whatever local_wizard is. Without wizard records the book stays empty.
  if (netplay_seating) {
    if (package.wizards && !package.wizards->wizards.empty())
      book.spells = permitted_starting_spells(package.wizards->wizards.front());
    return book;
  }
  book.spells = vn1_permitted_spell_ids(carried, local_mask);
  // Plausible spells go in as the scan left them, after the carried ones and without repeats:
  // carried {0, 3}, both permitted, with plausible {1, 3} gives {0, 3, 1}.
  if (plausible)
    for (uint8_t id : plausible->spells)
      if (std::find(book.spells.begin(), book.spells.end(), id) == book.spells.end()) book.spells.push_back(id);
  return book;
}

// Reads the first wizard record. Any non-zero entry blocks, and spells beyond the end of a shorter
// list stay unblocked, as do all of them when there is no record.
std::array<bool, 26> vn2_blocked_flags(const LevelPackage& package) {
  std::array<bool, 26> flags{};
  if (!package.wizards || package.wizards->wizards.empty()) return flags;
  const std::vector<uint8_t>& blocked = package.wizards->wizards.front().blocked_spells;
  for (size_t i = 0; i < flags.size() && i < blocked.size(); ++i) flags[i] = blocked[i] != 0;
  return flags;
}

// A choice that is neither a list nor plausible returns an empty book with no line.
Vn2Book vn2_starting_spellbook(const fs::path& package_dir, const LevelPackage& package,
                               const SpellbookChoice& choice) {
  Vn2Book book;
  if (choice.kind == SpellbookChoice::Kind::list) {
    book.entries = choice.list;
    book.line = "set-spellbook (VN2): " + std::to_string(choice.list.size()) + " spell(s) [" +
                joined(vn2_spellbook_text(choice.list)) + "]\n";
  } else if (choice.kind == SpellbookChoice::Kind::plausible) {
    PlausibleVn2 scan = plausible_spellbook_vn2(package_dir, package);
    // The line must be built before the entries are moved out of the scan, because it takes the
    // spell count and experience from them.
    book.line = plausible_vn2_line(scan, package.meta.level);
    book.entries = std::move(scan.entries);
  }
  return book;
}

std::vector<std::string> vn1_spell_name_list(std::span<const uint8_t> ids) {
  std::vector<std::string> names;
  names.reserve(ids.size());
  for (uint8_t id : ids) {
    // An id outside the name table is a caller's mistake, not a reportable error, so outside input
    // has to be range-checked before it gets here.
    RUV_ASSERT(id < kVn1SpellNames.size());
    names.emplace_back(kVn1SpellNames[id]);
  }
  return names;
}

// The exact complement of vn1_permitted_spell_ids: both ask mask_allows, so an id lands in one
// result or the other, in input order.
std::vector<std::string> vn1_stripped_spell_names(std::span<const uint8_t> ids,
                                                  const std::optional<std::vector<uint8_t>>& allowed) {
  std::vector<uint8_t> stripped;
  for (uint8_t id : ids)
    if (!mask_allows(allowed ? &*allowed : nullptr, id)) stripped.push_back(id);
  return vn1_spell_name_list(stripped);
}

std::vector<uint8_t> vn1_permitted_spell_ids(std::span<const uint8_t> ids,
                                             const std::optional<std::vector<uint8_t>>& allowed) {
  std::vector<uint8_t> kept;
  for (uint8_t id : ids)
    if (mask_allows(allowed ? &*allowed : nullptr, id)) kept.push_back(id);
  return kept;
}

std::vector<uint8_t> permitted_starting_spells(const formats::WizardConfig& config) {
  std::vector<uint8_t> spells;
  const std::optional<std::vector<uint8_t>>& allowed = config.allowed_spells;
  // The bound of 256 keeps the index within the byte that stores the spell id.
  for (size_t i = 0; i < config.starting_spells.size() && i < 256; ++i) {
    if (config.starting_spells[i] == 0) continue;
    // Stricter than mask_allows: an index past the end of the mask is refused here. With starting
    // {1, 0, 1} and allowed {1, 1}, spell 0 is kept, spell 1 is not held, and spell 2 is dropped
    // for having no mask entry. Without a mask, all held spells pass.
    if (allowed && (i >= allowed->size() || (*allowed)[i] != 1)) continue;
    spells.push_back(static_cast<uint8_t>(i));
  }
  return spells;
}

std::vector<std::string> vn2_spellbook_text(std::span<const SpellbookEntry> entries) {
  std::vector<std::string> texts;
  texts.reserve(entries.size());
  for (const SpellbookEntry& e : entries) {
    RUV_ASSERT(e.spell < kVn2SpellNames.size());
    texts.push_back(std::string(kVn2SpellNames[e.spell]) + ":" + std::to_string(e.experience));
  }
  return texts;
}

// The range excludes `end`, and a shorter `held` ends it early. Held {1, 0, 2} with first 0 and
// end 3 gives {0, 2}.
std::vector<uint8_t> known_spell_indices(std::span<const uint8_t> held, uint8_t first, uint8_t end) {
  std::vector<uint8_t> ids;
  for (size_t id = first; id < end && id < held.size(); ++id)
    if (held[id] != 0) ids.push_back(static_cast<uint8_t>(id));
  return ids;
}

std::vector<uint8_t> carried_spell_list(const CampaignState* campaign) {
  // A null campaign and a campaign holding another kind of record both leave this null, and the
  // carried list is then empty.
  const auto* record = campaign != nullptr ? std::get_if<Vn1CampaignRecord>(&campaign->record) : nullptr;
  if (record == nullptr) return {};
  return known_spell_indices(record->spells_held, 0, 24);
}

// Keeps the order and any repeats of the ids, so callers sort and remove duplicates beforehand.
std::vector<SpellbookEntry> spell_xp_pairs(std::vector<uint8_t> ids, int32_t xp) {
  std::vector<SpellbookEntry> pairs;
  pairs.reserve(ids.size());
  for (uint8_t id : ids) pairs.push_back({id, xp});
  return pairs;
}

std::vector<std::pair<uint8_t, uint8_t>> death_restart_seats(std::span<const sim::ThrustModel> thrust,
                                                             std::span<const sim::AltitudeModel> altitude,
                                                             size_t seats) {
  // Both spans are indexed up to `seats`, so neither may be shorter; extra elements are ignored.
  // Pairs come out by seat with thrust first and altitude second.
  RUV_ASSERT(seats <= thrust.size() && seats <= altitude.size());
  std::vector<std::pair<uint8_t, uint8_t>> pairs;
  pairs.reserve(seats);
  for (size_t i = 0; i < seats; ++i)
    pairs.emplace_back(static_cast<uint8_t>(thrust[i]), static_cast<uint8_t>(altitude[i]));
  return pairs;
}

// Puts each present spell in exactly one list: granted when its flag is non-zero, owned otherwise.
// Spells below `start` are left out entirely.
SpellXpSplit level_spell_split(const std::array<uint8_t, 26>& present, const std::array<int32_t, 26>& xp,
                               const std::array<uint8_t, 26>& granted, uint8_t start) {
  SpellXpSplit split;
  for (size_t spell = start; spell < present.size(); ++spell) {
    // Present means exactly 1; other non-zero values are passed over like 0.
    if (present[spell] != 1) continue;
    const SpellbookEntry entry{static_cast<uint8_t>(spell), xp[spell]};
    (granted[spell] != 0 ? split.granted : split.owned).push_back(entry);
  }
  return split;
}

std::vector<std::pair<uint8_t, uint8_t>> seat_control_models(std::span<const formats::JsonValue> models,
                                                             const ControlModels& fallback) {
  std::vector<std::pair<uint8_t, uint8_t>> pairs;
  pairs.reserve(models.size());
  for (const formats::JsonValue& value : models) {
    const Result<ControlModels> read = control_models_from_json(value);
    // A value that cannot be read takes the whole fallback, both thrust and altitude, and still
    // yields a pair. The result therefore stays aligned with the input, one pair per seat.
    const ControlModels& chosen = read ? *read : fallback;
    pairs.emplace_back(static_cast<uint8_t>(chosen.thrust), static_cast<uint8_t>(chosen.altitude));
  }
  return pairs;
}

}  // namespace ruv::app
