/*
 * Turns a level the simulation reports as ended into progress, once per level.
 * record_level_completion is the entry: it tallies the local seat's statistics, prints them, and
 * picks the campaign path by the type of the record, not by the game. The vn1 path updates spells,
 * caps and quick keys; the vn2 path merges the spellbook, then stores results and moves the
 * portals and the furthest level on. Both leave what follows in pending_outcome, and the level-end
 * timer starts with or without a campaign.
 */
#include "app/play/level_completion.hpp"

#include <algorithm>
#include <string>
#include <variant>

#include "app/config/app_switches.hpp"
#include "app/level/saves_retail.hpp"
#include "app/screens/level_end_stats.hpp"
#include "platform/diag.hpp"
#include "sim/engine/seat_stats_view.hpp"
#include "sim/engine/stats.hpp"
#include "sim/vn2/spells.hpp"

namespace ruv::app {

namespace {

// Turns the session's tick count into whole seconds for the result row: 1450 ticks give 60.
constexpr uint32_t kTicksPerSecond = 24;
// The range of bonus levels, both ends included.
constexpr uint32_t kFirstBonusLevel = 25;
constexpr uint32_t kLastBonusLevel = 49;
constexpr uint32_t kFinaleLevel = 24;
// States of a portal slot, where 0 is an unused slot. A locked portal opens when its parent level
// is left through the bonus portal, and becomes won when its bonus level is completed.
constexpr uint16_t kPortalWon = 1;
constexpr uint16_t kPortalOpen = 2;
constexpr uint16_t kPortalLocked = 3;
// Marker values written together with the state, 305 for won and 270 for open; change one field
// and the other must follow.
constexpr uint16_t kShownWon = 305;
constexpr uint16_t kShownOpen = 270;
constexpr size_t kResultSlots = 5;

// Gives the figure without the percent sign, which the callers add.
std::string pct(uint32_t permille) { return sim::format_permille_percent(permille); }
std::string num(uint64_t v) { return std::to_string(v); }

// "killed {}% (retail {}%: {} of census {}) deaths you/rivals/nature {}/{}/{} alive {} · accuracy {}%"
std::string kills_and_accuracy(const sim::LevelStatsTally& t, const sim::LevelStatsView& v) {
  return "killed " + pct(sim::stats_killed_permille(t)) + "% (retail " + num(v.kill_pct) + "%: " + num(v.kills) +
         " of census " + num(v.creature_total) + ") deaths you/rivals/nature " + num(t.kills[0]) + "/" +
         num(sim::stats_kills_by_rivals(t)) + "/" + num(t.nature_kills) + " alive " + num(t.alive) +
         " · accuracy " + pct(sim::stats_ratio_permille_p2(t)) + "%";
}

// "mana {}% (retail {}%) castle/dwellings/unclaimed {}/{}/{}": the part in the castle first, as
// the labels say.
std::string mana_parts(const sim::LevelStatsTally& t, const sim::LevelStatsView& v) {
  // The split holds the dwellings at 0 and the castle at 1, so it is read in the order 1, 0, 2 to
  // match the labels.
  const std::array<uint32_t, 3> split = sim::stats_mana_split(t);
  return "mana " + pct(sim::stats_mana_owned_permille(t)) + "% (retail " + num(v.mana_pct) +
         "%) castle/dwellings/unclaimed " + num(split[1]) + "/" + num(split[0]) + "/" + num(split[2]);
}

// The state must match exactly, so a portal already won does not count as open.
bool has_portal(const Vn2CampaignRecord& record, uint32_t parent, uint16_t state) {
  return std::ranges::any_of(record.portals,
                             [&](const Vn2Portal& p) { return p.parent_level == parent && p.state == state; });
}

// Where a level's result and statistics rows go: the level's own below 25, else the first of the
// first five bonus slots of that bonus level, the search ending at an unused (state 0) slot.
std::optional<size_t> result_slot(const Vn2CampaignRecord& record, uint32_t level) {
  if (level < kVn2MainLevels) return level;
  for (size_t i = 0; i < kResultSlots; ++i) {
    // Tested before the match, so nothing behind an unused slot is found. With bonus levels 30 and
    // 33 in the first two slots, level 33 gives kVn2MainLevels + 1.
    if (record.portals[i].state == 0) return std::nullopt;
    if (record.portals[i].bonus_level == level) return kVn2MainLevels + i;
  }
  // A bonus level outside these slots has no row to store; its portal and the furthest level still
  // move on.
  return std::nullopt;
}

// Only ever raises the value, so replaying an early level takes no progress back. The clamp before
// the cast keeps a huge level number from turning negative.
void raise_furthest(Vn2CampaignRecord& record, uint32_t level) {
  record.campaign_level = std::max<int32_t>(record.campaign_level, static_cast<int32_t>(std::min<uint32_t>(level, INT32_MAX)));
}

// The exit kind of the local seat's level-exit record: the marker its carry took it into (4 the
// bonus portal), kept in the byte after the kind of its event row; kExitNone without a record.
uint8_t local_exit_kind(const sim::World& world) {
  if (g_local_seat >= world.seat_event.size()) return kExitNone;
  // The kind is read only when bit 0 of the row marks it as present.
  const sim::SeatEventRow& row = world.seat_event[g_local_seat];
  return (row.present & 1u) != 0 ? row.kind_arg : kExitNone;
}

}  // namespace

bool level_completed(const sim::World& world) {
  if (!sim::is_vn2(world.game)) return world.exit_request != 0;
  return g_local_seat < world.won.size() && world.won[g_local_seat] != 0;
}

void complete_vn1_campaign_level(CampaignState& campaign, sim::GameId game, uint32_t level,
                                 const sim::SpellPanel& panel, const std::array<QuickKey, 10>& quick_keys) {
  auto* record = std::get_if<Vn1CampaignRecord>(&campaign.record);
  if (!record) return;
  // Only entries still at 0 become 1; a larger value already held stays.
  for (size_t s = 0; s < record->spells_held.size(); ++s)
    if (panel.owned[s] && record->spells_held[s] == 0) record->spells_held[s] = 1;
  campaign.vn1_spell_caps = panel.level_caps;
  // Level 7 of vn1 is followed by 9, while vn1uf skips none.
  const bool skips = game == sim::GameId::vn1 && (level == 7 || level == 16 || level == 27 || level == 32 || level == 38);
  const uint32_t next = level + (skips ? 2u : 1u);
  const uint32_t end = game == sim::GameId::vn1uf ? kVn1ufCampaignLimit : kVn1CampaignLimit;
  // The record's number stops at the limit, and reaching it ends the campaign: after vn1 level 49
  // the next is 50, which is not below 50, so the outcome is campaign_complete.
  record->campaign_level = static_cast<uint16_t>(std::min(next, end));
  campaign.next_level = next;
  campaign.pending_outcome = next < end ? PendingOutcome::next_level : PendingOutcome::campaign_complete;
  const bool any_bound = std::ranges::any_of(quick_keys, [](const QuickKey& k) { return k.bound; });
  // With nothing bound the campaign holds no key set at all, rather than a set of unbound keys.
  if (!any_bound) {
    campaign.quick_keys.reset();
    return;
  }
  Vn1QuickKeys keys;
  for (size_t k = 0; k < keys.size(); ++k)
    if (quick_keys[k].bound) keys[k] = quick_keys[k].spell;
  campaign.quick_keys = keys;
}

bool complete_vn2_campaign_level(CampaignState& campaign, uint32_t level, uint8_t exit_kind,
                                 const Vn2LevelResult& results, const Vn2StatsRow& stats_row, bool stats_screen) {
  auto* record = std::get_if<Vn2CampaignRecord>(&campaign.record);
  if (!record) return false;
  // The rows are replaced, not compared, so a replay overwrites the earlier result.
  if (std::optional<size_t> slot = result_slot(*record, level)) {
    if (*slot < kVn2MainLevels) {
      record->level_results[*slot] = results;
    } else {
      // Bonus results have an array counted from 0, while level_stats holds main and bonus rows in
      // one: slot 26 is bonus result 1 but statistics row 26.
      record->bonus_results[*slot - kVn2MainLevels] = results;
    }
    record->level_stats[*slot] = stats_row;
  }
  bool finale = false;
  if (level >= kFirstBonusLevel && level <= kLastBonusLevel) {
    for (Vn2Portal& p : record->portals) {
      // Each portal leading to this bonus level is won, and the furthest level passes its parent:
      // parent 6 raises it to at least 7.
      if (p.bonus_level != level) continue;
      p.state = kPortalWon;
      p.marker = kShownWon;
      raise_furthest(*record, uint32_t{p.parent_level} + 1);
    }
  } else if (exit_kind == kExitBonusPortal) {
    for (Vn2Portal& p : record->portals) {
      // Only locked portals open here; one already won keeps its state. The furthest level does
      // not move on this path.
      if (p.parent_level != level || p.state != kPortalLocked) continue;
      p.state = kPortalOpen;
      p.marker = kShownOpen;
    }
  } else if (!has_portal(*record, level, kPortalOpen)) {
    // Reached on another exit with no open portal left. While one is open the furthest level
    // waits, and winning the bonus level raises it instead.
    raise_furthest(*record, level + 1);
    finale = level == kFinaleLevel;
  }
  // Asked again after the changes above, so a portal opened just now counts as open.
  const std::optional<uint32_t> bonus = bonus_portal_of_level(level, exit_kind, has_portal(*record, level, kPortalOpen));
  if (bonus) {
    campaign.pending_outcome = PendingOutcome::next_level;
    campaign.next_level = *bonus;
  } else {
    // next_level keeps its old value here, as the map decides where to go.
    campaign.pending_outcome = PendingOutcome::to_world_map;
  }
  if (stats_screen) campaign.pending_stat_cards.push_back(level);
  return finale;
}

void merge_vn2_spellbook(Vn2CampaignRecord& record, const sim::SpellbookView& book) {
  const Vn2SpellCarry kept = read_vn2_spell_carry(record);
  Vn2SpellCarry carry;
  for (size_t s = 0; s < kVn2Spells; ++s) {
    carry.xp[s] = book.spells[s].total_xp;
    carry.reached[s] = book.reached_level[s];
    carry.current[s] = book.current_level[s];
    carry.cap[s] = book.level_cap[s];
    carry.owned[s] = book.spells[s].held ? 1 : 0;
    // The record remembers a find the book lacks: with 300 experience kept and 120 in the book,
    // the spell stays owned with 300. Its levels and cap still come from the book.
    if (kept.owned[s] != 0 && !book.spells[s].held) {
      carry.owned[s] = 1;
      carry.xp[s] = std::max(kept.xp[s], book.spells[s].total_xp);
    }
  }
  // A hand whose number is no valid spell is stored as -1.
  const auto hand = [](uint8_t spell) { return spell < kVn2Spells ? static_cast<int8_t>(spell) : int8_t{-1}; };
  carry.hands = {hand(book.hand0), hand(book.hand1)};
  write_vn2_spell_carry(record, carry);
}

void record_level_completion(App& app) {
  LevelState& state = *app.level_state;
  if (!state.session.world || app.game_over_shown || !level_completed(*state.session.world)) return;
  const sim::World& world = *state.session.world;
  const LoadedLevel& level = state.level;
  // Set before the work, so the guard above turns back the following frames.
  app.game_over_shown = true;
  platform::write_stdout(level.label + " completed\n");
  const bool vn2 = sim::is_vn2(level.game);
  const uint64_t ticks = state.session.tick;
  if (!vn2) {
    const sim::LevelStatsTally t = sim::level_stats_tally(world, g_local_seat);
    const sim::LevelStatsView v = sim::seat_status_view(world, g_local_seat);
    platform::write_stdout("stats: " + kills_and_accuracy(t, v) + " · spells " + pct(sim::stats_ratio_permille_p1(t)) +
                           "% (retail " + num(v.spell_pct) + "%) · " + mana_parts(t, v) + " · overall " +
                           pct(sim::stats_overall_rating(t)) + "% (retail " + num(v.overall_pct) + "%)\n");
    app.level_end_stats =
        stats_row_labels(t, ticks, level.level_number, level.game == sim::GameId::vn1uf, level.text_table);
  }
  if (app.campaign) {
    CampaignState& campaign = *app.campaign;
    if (std::holds_alternative<Vn2CampaignRecord>(campaign.record)) {
      const sim::LevelStatsTally t = sim::level_stats_tally(world, g_local_seat);
      const sim::LevelStatsView v = sim::seat_status_view(world, g_local_seat);
      platform::write_stdout("stats: " + kills_and_accuracy(t, v) + " · spells " +
                             pct(sim::stats_ratio_permille_p1(t)) + "% · " + mana_parts(t, v) + "\n");
      Vn2LevelResult results;
      // The order is fixed: spells, accuracy, killed, mana, then seconds, with the permille
      // figures reduced to whole percent.
      results.values = {static_cast<int32_t>(sim::permille_to_percent(sim::stats_ratio_permille_p1(t))),
                        static_cast<int32_t>(sim::permille_to_percent(sim::stats_ratio_permille_p2(t))),
                        static_cast<int32_t>(sim::permille_to_percent(sim::stats_killed_permille(t))),
                        static_cast<int32_t>(sim::permille_to_percent(sim::stats_mana_owned_permille(t))),
                        static_cast<int32_t>(std::min<uint64_t>(ticks / kTicksPerSecond, INT32_MAX))};
      if (vn2) merge_vn2_spellbook(std::get<Vn2CampaignRecord>(campaign.record), sim::vn2_spellbook_view(world, g_local_seat));
      if (complete_vn2_campaign_level(campaign, level.level_number, local_exit_kind(world), results,
                                      vn2_level_stats_row(t), app.config.render.preference.stats_screen))
        platform::write_stdout("campaign vn2: the finale is won — free play (every portal stays open)\n");
    } else {
      complete_vn1_campaign_level(campaign, level.game, level.level_number, sim::hud_spell_panel(world, g_local_seat),
                                  app.quick_keys);
    }
  }
  app.level_end_timer = {.active = true, .count = 0};
}

}  // namespace ruv::app
