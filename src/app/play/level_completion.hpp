#pragma once
// The end of a level as the play frame records it once: the completion and statistics lines, the
// statistics screen's data, the running campaign's progress (spells, caps, quick keys, results,
// bonus portals, the next level) and the start of the level-end timer.
#include <array>
#include <cstdint>
#include <optional>

#include "app/level/campaign.hpp"
#include "app/play/app.hpp"
#include "sim/engine/queries_hud.hpp"
#include "sim/engine/world.hpp"
#include "sim/vn2/spells.hpp"

namespace ruv::app {

// The exit kind of a seat that left through the level's bonus portal, and of one without an exit record.
inline constexpr uint8_t kExitBonusPortal = 4;
inline constexpr uint8_t kExitNone = 3;

// Whether the simulation has ended the level: the exit request in the first game and the expansion,
// the local seat's won latch in the second.
bool level_completed(const sim::World& world);

// The first game's campaign after `level` was won: the found spells marked, the caps carried, the
// next level (7, 16, 27, 32 and 38 of vn1 skip one) or the campaign's end (50 for vn1, 25 for
// vn1uf) with the pending outcome, and the quick keys when any is bound.
void complete_vn1_campaign_level(CampaignState& campaign, sim::GameId game, uint32_t level,
                                 const sim::SpellPanel& panel, const std::array<QuickKey, 10>& quick_keys);

// The second game's campaign after `level` ended with `exit_kind`: the results and statistics row
// stored, the bonus portals and the furthest level moved on, the pending outcome (a bonus level
// or the world map) and, with `stats_screen`, the level queued for its card. True when the
// finale (level 24) was won.
bool complete_vn2_campaign_level(CampaignState& campaign, uint32_t level, uint8_t exit_kind,
                                 const Vn2LevelResult& results, const Vn2StatsRow& stats_row, bool stats_screen);

// The local seat's book merged into the record: the book's state, except that a spell the record
// has found and the book has not stays found with the larger experience.
void merge_vn2_spellbook(Vn2CampaignRecord& record, const sim::SpellbookView& book);

// Once per level, when the level is completed and not yet announced: the lines on standard output,
// the statistics screen's data, the campaign, and the level-end timer started.
void record_level_completion(App& app);

}  // namespace ruv::app
