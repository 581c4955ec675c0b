// The end of a level as the play frame records it: the first game's next campaign level, the
// second game's results, bonus portals and furthest level, the statistics screen's labels, and the
// record made once, at the game's own completion signal.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <variant>
#include <vector>

#include "app/play/level_completion.hpp"
#include "app/screens/level_end_stats.hpp"
#include "sim/engine/seat_stats_view.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/stats.hpp"
#include "support/captured_streams.hpp"
#include "support/play_app.hpp"
#include "support/rival_run_level.hpp"

namespace level_completion_test {

namespace {

using namespace ruv::app;
using ruv::sim::GameId;

CampaignState campaign_of(GameId game) {
  CampaignState campaign;
  campaign.game = game;
  campaign.record = new_campaign_record(game);
  return campaign;
}

Vn2CampaignRecord& vn2_record(CampaignState& campaign) { return std::get<Vn2CampaignRecord>(campaign.record); }

Vn2LevelResult result_of(int32_t seconds) { return Vn2LevelResult{{50, 60, 70, 80, seconds}}; }

// A level of the game being played, without audio or renderer.
App playing(GameId game) {
  ruv::test::ScriptedClock clock;
  return ruv::test::play_app(ruv::test::load_play_level(ruv::test::play_tree_root() / "baked", game), Config{}, clock);
}

struct NextCase {
  GameId game;
  uint32_t level;
  PendingOutcome outcome;
  uint32_t next;
  uint16_t record_level;
};

}  // namespace

TEST(AppLevelCompletion, FirstGameCampaignsMoveToTheirNextLevel) {
  const std::vector<NextCase> cases = {
      {GameId::vn1, 3, PendingOutcome::next_level, 4, 4},
      {GameId::vn1, 7, PendingOutcome::next_level, 9, 9},
      {GameId::vn1, 16, PendingOutcome::next_level, 18, 18},
      {GameId::vn1, 38, PendingOutcome::next_level, 40, 40},
      {GameId::vn1, 49, PendingOutcome::campaign_complete, 50, 50},
      {GameId::vn1uf, 7, PendingOutcome::next_level, 8, 8},
      {GameId::vn1uf, 24, PendingOutcome::campaign_complete, 25, 25},
  };
  for (const NextCase& c : cases) {
    SCOPED_TRACE(std::string(ruv::sim::to_string(c.game)) + " level " + std::to_string(c.level));
    CampaignState campaign = campaign_of(c.game);
    complete_vn1_campaign_level(campaign, c.game, c.level, ruv::sim::SpellPanel{}, {});
    EXPECT_EQ(campaign.pending_outcome, c.outcome);
    EXPECT_EQ(campaign.next_level, c.next);
    EXPECT_EQ(std::get<Vn1CampaignRecord>(campaign.record).campaign_level, c.record_level);
  }
}

TEST(AppLevelCompletion, FirstGameCampaignKeepsFoundSpellsCapsAndQuickKeys) {
  CampaignState campaign = campaign_of(GameId::vn1);
  auto& record = std::get<Vn1CampaignRecord>(campaign.record);
  record.spells_held[5] = 2;  // found earlier, not held now: stays
  campaign.quick_keys = Vn1QuickKeys{};
  ruv::sim::SpellPanel panel;
  panel.owned[0] = panel.owned[3] = true;
  panel.level_caps[3] = 2;
  std::array<QuickKey, 10> keys{};
  complete_vn1_campaign_level(campaign, GameId::vn1, 2, panel, keys);
  EXPECT_EQ(record.spells_held[0], 1);
  EXPECT_EQ(record.spells_held[3], 1);
  EXPECT_EQ(record.spells_held[5], 2);
  EXPECT_EQ(record.spells_held[1], 0);
  ASSERT_TRUE(campaign.vn1_spell_caps.has_value());
  EXPECT_EQ((*campaign.vn1_spell_caps)[3], 2);
  EXPECT_FALSE(campaign.quick_keys.has_value());  // no key bound: none kept

  keys[1] = {true, 3};
  complete_vn1_campaign_level(campaign, GameId::vn1, 3, panel, keys);
  ASSERT_TRUE(campaign.quick_keys.has_value());
  EXPECT_EQ((*campaign.quick_keys)[1], std::optional<uint8_t>(3));
  EXPECT_FALSE((*campaign.quick_keys)[0].has_value());
}

// Level 7 left through its bonus portal opens the portal and leads into bonus level 31; winning
// 31 marks the portal won and opens the way past 7.
TEST(AppLevelCompletion, SecondGameBonusPortalOpensThenIsWon) {
  CampaignState campaign = campaign_of(GameId::vn2);
  vn2_record(campaign).campaign_level = 7;
  EXPECT_FALSE(complete_vn2_campaign_level(campaign, 7, kExitBonusPortal, result_of(10), {}, true));
  const Vn2Portal& portal = vn2_record(campaign).portals[1];
  EXPECT_EQ(portal.parent_level, 7);
  EXPECT_EQ(portal.state, 2);
  EXPECT_EQ(portal.marker, 270);
  EXPECT_EQ(vn2_record(campaign).campaign_level, 7);
  EXPECT_EQ(campaign.pending_outcome, PendingOutcome::next_level);
  EXPECT_EQ(campaign.next_level, 31u);
  EXPECT_EQ(vn2_record(campaign).level_results[7], result_of(10));

  Vn2StatsRow row;
  row.fill(4);
  complete_vn2_campaign_level(campaign, 31, kExitNone, result_of(20), row, true);
  EXPECT_EQ(portal.state, 1);
  EXPECT_EQ(portal.marker, 305);
  EXPECT_GE(vn2_record(campaign).campaign_level, 8);
  EXPECT_EQ(campaign.pending_outcome, PendingOutcome::to_world_map);
  EXPECT_EQ(vn2_record(campaign).bonus_results[1], result_of(20));
  EXPECT_EQ(vn2_record(campaign).level_stats[kVn2MainLevels + 1], row);
  EXPECT_EQ(campaign.pending_stat_cards, (std::vector<uint32_t>{7, 31}));
}

TEST(AppLevelCompletion, SecondGameOrdinaryEndsGoToTheWorldMap) {
  CampaignState campaign = campaign_of(GameId::vn2);
  EXPECT_FALSE(complete_vn2_campaign_level(campaign, 5, kExitNone, result_of(1), {}, false));
  EXPECT_EQ(campaign.pending_outcome, PendingOutcome::to_world_map);
  EXPECT_EQ(vn2_record(campaign).campaign_level, 6);
  EXPECT_TRUE(campaign.pending_stat_cards.empty());  // the statistics screen is off
  EXPECT_TRUE(complete_vn2_campaign_level(campaign, 24, kExitNone, result_of(1), {}, false));
  EXPECT_EQ(vn2_record(campaign).campaign_level, 25);

  // An opened portal of the level holds the furthest level back and leads into the bonus level.
  CampaignState opened = campaign_of(GameId::vn2);
  vn2_record(opened).portals[0].state = 2;
  complete_vn2_campaign_level(opened, 4, kExitNone, result_of(1), {}, false);
  EXPECT_EQ(vn2_record(opened).campaign_level, 0);
  EXPECT_EQ(opened.pending_outcome, PendingOutcome::next_level);
  EXPECT_EQ(opened.next_level, 30u);
}

TEST(AppLevelCompletion, ABonusSlotAfterAnUnusedSlotStoresNothing) {
  CampaignState campaign = campaign_of(GameId::vn2);
  vn2_record(campaign).portals[0].state = 0;
  const Vn2CampaignRecord before = vn2_record(campaign);
  complete_vn2_campaign_level(campaign, 31, kExitNone, result_of(9), {}, false);
  EXPECT_EQ(vn2_record(campaign).bonus_results, before.bonus_results);
  EXPECT_EQ(vn2_record(campaign).level_stats, before.level_stats);
}

TEST(AppLevelCompletion, StatsLabelsComeFromTheLevelTextsWhenTheyHoldText) {
  std::vector<std::string> texts(80);
  texts[66] = " Slain ";
  texts[67] = "   ";
  texts[68] = "\u00a0\u3000";  // whitespace beyond ASCII holds no text either
  texts[79] = "Time";
  ruv::sim::LevelStatsTally tally;
  tally.hits = 3;
  const LevelEndStats stats = stats_row_labels(tally, 480, 6, true, texts);
  EXPECT_EQ(stats.labels,
            (std::array<std::string, 5>{" Slain ", "Accuracy", "Spells found", "Mana", "Time"}));
  EXPECT_EQ(stats.elapsed_ticks, 480u);
  EXPECT_EQ(stats.level_index, 6u);
  EXPECT_TRUE(stats.expansion);
  EXPECT_EQ(stats.stats, tally);
  EXPECT_EQ(stats_row_labels(tally, 0, 0, false, {}).labels, LevelEndStats{}.labels);
}

// The first game completes at the exit request (not at the won latch), once.
TEST(AppLevelCompletion, FirstGameLevelCompletesOnceAtTheExitRequest) {
  App app = playing(GameId::vn1);
  ruv::sim::World& world = *app.level_state->session.world;
  world.won[0] = 1;
  testing::internal::CaptureStdout();
  record_level_completion(app);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(app.level_end_timer.active);

  world.exit_request = 1;
  app.level_state->session.tick = 240;
  testing::internal::CaptureStdout();
  record_level_completion(app);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out.starts_with(app.level_state->level.label + " completed\nstats: killed ")) << out;
  EXPECT_NE(out.find(" castle/dwellings/unclaimed "), std::string::npos) << out;
  EXPECT_NE(out.find("% (retail "), std::string::npos) << out;
  ASSERT_TRUE(app.level_end_stats.has_value());
  EXPECT_EQ(app.level_end_stats->elapsed_ticks, 240u);
  EXPECT_TRUE(app.level_end_timer.active);
  EXPECT_EQ(app.level_end_timer.count, 0.0f);

  app.level_end_timer.count = 0.5f;
  testing::internal::CaptureStdout();
  record_level_completion(app);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(app.level_end_timer.count, 0.5f);
}

TEST(AppLevelCompletion, SecondGameLevelRecordsItsSecondsAndBook) {
  App outside = playing(GameId::vn2);
  outside.level_state->session.world->won[0] = 1;
  testing::internal::CaptureStdout();
  record_level_completion(outside);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), outside.level_state->level.label + " completed\n");
  EXPECT_FALSE(outside.level_end_stats.has_value());

  App app = playing(GameId::vn2);
  app.campaign = campaign_of(GameId::vn2);
  app.level_state->session.world->won[0] = 1;
  app.level_state->session.tick = 100000;
  testing::internal::CaptureStdout();
  record_level_completion(app);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("completed\nstats: killed "), std::string::npos) << out;
  const uint32_t level = app.level_state->level.level_number;
  ASSERT_LT(level, kVn2MainLevels);
  EXPECT_EQ(vn2_record(*app.campaign).level_results[level].values[4], 4166);
  EXPECT_EQ(app.campaign->pending_outcome, PendingOutcome::to_world_map);
  EXPECT_EQ(app.campaign->pending_stat_cards, std::vector<uint32_t>{level});
}

// The exit kind is the one of the seat's level-exit record (the marker its carry took it into,
// 4 for the bonus portal); without a record the level ends the ordinary way.
TEST(AppLevelCompletion, SecondGameLevelEndsThroughTheSeatsExitRecord) {
  struct Row {
    const char* name;
    uint8_t present, exit_kind;
    PendingOutcome outcome;
    uint16_t portal_state;
    int32_t furthest;
  };
  for (const Row& row : std::vector<Row>{{"bonus portal", 1, 4, PendingOutcome::next_level, 2, 0},
                                         {"ordinary exit", 1, 3, PendingOutcome::to_world_map, 3, 8},
                                         {"no exit record", 0, 4, PendingOutcome::to_world_map, 3, 8}}) {
    SCOPED_TRACE(row.name);
    App app = playing(GameId::vn2);
    app.campaign = campaign_of(GameId::vn2);
    app.level_state->level.level_number = 7;
    ruv::sim::World& world = *app.level_state->session.world;
    world.won[0] = 1;
    world.seat_event[0].present = row.present;
    world.seat_event[0].kind = 12;
    world.seat_event[0].kind_arg = row.exit_kind;
    testing::internal::CaptureStdout();
    record_level_completion(app);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(app.campaign->pending_outcome, row.outcome);
    if (row.outcome == PendingOutcome::next_level) {
      EXPECT_EQ(app.campaign->next_level, 31u);
    }
    const Vn2Portal& portal = vn2_record(*app.campaign).portals[1];
    ASSERT_EQ(portal.parent_level, 7);
    EXPECT_EQ(portal.state, row.portal_state);
    EXPECT_EQ(vn2_record(*app.campaign).campaign_level, row.furthest);
  }
}

TEST(AppLevelCompletion, TheBookMergeKeepsSpellsTheRecordFound) {
  Vn2CampaignRecord record = std::get<Vn2CampaignRecord>(new_campaign_record(GameId::vn2));
  Vn2SpellCarry carry;
  carry.owned[2] = 1;
  carry.xp[2] = 900;
  carry.owned[4] = 1;
  carry.xp[4] = 100;
  write_vn2_spell_carry(record, carry);
  ruv::sim::SpellbookView book;
  book.spells[4].held = true;
  book.spells[4].total_xp = 50;
  book.spells[6].held = true;
  book.spells[6].total_xp = 70;
  book.hand0 = 6;
  merge_vn2_spellbook(record, book);
  const Vn2SpellCarry merged = read_vn2_spell_carry(record);
  EXPECT_EQ(merged.owned[2], 1);
  EXPECT_EQ(merged.xp[2], 900);
  EXPECT_EQ(merged.owned[4], 1);
  EXPECT_EQ(merged.xp[4], 50);  // the book holds it: the book's state
  EXPECT_EQ(merged.owned[6], 1);
  EXPECT_EQ(merged.hands, (std::array<int8_t, 2>{6, -1}));
}

namespace {

// A level of the game being played, in a campaign of the game when `campaign` holds: the first
// game's the rival run's, whose seat has a castle.
struct Completing {
  App app;
  Completing(GameId game, bool campaign) : app(playing(game)) {
    if (!ruv::sim::is_vn2(game)) {
      ruv::test::ScriptedClock clock;
      app = ruv::test::play_app(ruv::test::rival_run_level(), Config{}, clock);
    }
    if (campaign) app.campaign = campaign_of(game);
  }
  ruv::sim::World& world() { return *app.level_state->session.world; }
  // The game reports the level done (the first game at its exit request, the second at its won
  // latch) and the frame's HUD records it; what that printed.
  std::string complete() {
    ruv::sim::World& w = world();
    if (ruv::sim::is_vn2(w.game)) {
      w.won[0] = 1;
    } else {
      w.exit_request = 1;
    }
    return ruv::test::captured([&] { record_level_completion(app); }).out;
  }
};

}  // namespace

// The statistics line of a completion names every figure in its place: the first game's with its
// retail percentages and the overall rating, the second game's (in a campaign) without them. The
// mana figures follow their labels: in the castle, in dwellings (owned outside the castle), not
// owned.
TEST(AppLevelCompletion, TheStatisticsLineCarriesEachFigureInItsPlace) {
  for (const GameId game : {GameId::vn1, GameId::vn2}) {
    SCOPED_TRACE(ruv::sim::to_string(game));
    Completing c(game, ruv::sim::is_vn2(game));
    ruv::sim::World& world = c.world();
    ruv::sim::LevelStats& stats = world.g.stats;
    stats.kills = {3, 2, 1, 0, 0, 0, 0, 5, 4};  // by the seats, by wizards 1, 2 and 7, by nature
    stats.creature_total = 41;
    stats.counters = {20, 7};  // shots and hits
    world.g.kills[0] = 9;
    world.player[0].owned_mana = 1500;
    world.mana_census_total = 5200;
    if (const ruv::sim::SeatSlot castle = ruv::sim::seat_castle_thing(world, 0); castle.ok)
      world.g.ent[castle.slot].f140 = 600;  // mana in the castle
    ASSERT_EQ(ruv::sim::seat_castle_thing(world, 0).ok, game == GameId::vn1);
    const std::string out = c.complete();

    const ruv::sim::LevelStatsTally t = ruv::sim::level_stats_tally(world, 0);
    const ruv::sim::LevelStatsView v = ruv::sim::seat_status_view(world, 0);
    ASSERT_EQ(t.kills[0], 3u);
    ASSERT_EQ(ruv::sim::stats_kills_by_rivals(t), 8u);
    ASSERT_EQ(t.nature_kills, 4u);
    ASSERT_EQ(v.kills, 9u);
    ASSERT_EQ(v.creature_total, 41u);
    const auto pct = [](uint32_t permille) { return ruv::sim::format_permille_percent(permille); };
    const auto n = [](uint64_t value) { return std::to_string(value); };
    const std::array<uint32_t, 3> split = ruv::sim::stats_mana_split(t);  // outside the castle, in it, not owned
    ASSERT_EQ(split, (game == GameId::vn1 ? std::array<uint32_t, 3>{900, 600, 3700} : std::array<uint32_t, 3>{1500, 0, 3700}));
    std::string line = "stats: killed " + pct(ruv::sim::stats_killed_permille(t)) + "% (retail " + n(v.kill_pct) +
                       "%: 9 of census 41) deaths you/rivals/nature 3/8/4 alive " + n(t.alive) + " · accuracy " +
                       pct(ruv::sim::stats_ratio_permille_p2(t)) + "% · spells " +
                       pct(ruv::sim::stats_ratio_permille_p1(t)) + "%";
    if (game == GameId::vn1) line += " (retail " + n(v.spell_pct) + "%)";
    line += " · mana " + pct(ruv::sim::stats_mana_owned_permille(t)) + "% (retail " + n(v.mana_pct) +
            "%) castle/dwellings/unclaimed " + n(split[1]) + "/" + n(split[0]) + "/" + n(split[2]);
    if (game == GameId::vn1)
      line += " · overall " + pct(ruv::sim::stats_overall_rating(t)) + "% (retail " + n(v.overall_pct) + "%)";
    EXPECT_EQ(out, c.app.level_state->level.label + " completed\n" + line + "\n");
  }
}

// Winning the second game's level 24 the ordinary way in a campaign is the finale: after the
// statistics line the campaign says so. Leaving it through the bonus portal, another level, or the
// level outside a campaign prints no such line.
TEST(AppLevelCompletion, TheSecondGamesFinaleIsAnnouncedOnce) {
  const std::string finale = "campaign vn2: the finale is won — free play (every portal stays open)\n";
  struct Row {
    const char* name;
    uint32_t level;
    uint8_t exit_kind;
    bool campaign, announced;
  };
  for (const Row& row : {Row{"level 24", 24, kExitNone, true, true}, Row{"level 24 by the bonus portal", 24, 4, true, false},
                         Row{"level 23", 23, kExitNone, true, false}, Row{"outside a campaign", 24, kExitNone, false, false}}) {
    SCOPED_TRACE(row.name);
    Completing c(GameId::vn2, row.campaign);
    c.app.level_state->level.level_number = row.level;
    ruv::sim::SeatEventRow& exit = c.world().seat_event[0];
    exit.present = row.exit_kind == kExitNone ? 0 : 1;
    exit.kind = 12;
    exit.kind_arg = row.exit_kind;
    const std::string out = c.complete();
    ASSERT_TRUE(c.app.level_end_timer.active);
    EXPECT_EQ(out.find(finale) != std::string::npos, row.announced) << out;
    if (row.announced) {
      EXPECT_TRUE(out.ends_with("\n" + finale)) << out;  // after the statistics line
      EXPECT_EQ(std::get<Vn2CampaignRecord>(c.app.campaign->record).campaign_level, 25);
    }
    EXPECT_EQ(ruv::test::captured([&] { record_level_completion(c.app); }).out, "");
  }
}

}  // namespace level_completion_test
