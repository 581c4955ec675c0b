/*
 * Checks how kills are credited to counters and how counters become shares, ratios, percentages
 * and a rating. The kill tests build a world, spawn a victim whose attacker word or pending pair
 * leads to a killer, call record_kill and compare the counters it leaves. The share tests feed
 * plain numbers or a hand-filled tally into the arithmetic, and the last one fills a world and
 * reads it back through level_stats_tally. The pending-killer test runs several kills on one
 * world, so the order of its steps matters.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/seat_stats_view.hpp"
#include "sim/engine/stats.hpp"
#include "support/sim_world.hpp"

namespace stats_test {

namespace {

using namespace ruv::sim;
using ruv::test::make_test_world;
using ruv::test::spawn_test_thing;

// Must stay outside 800 to 807, the rivals' tags, or a kill by the seat could not be told from a
// kill by a rival.
constexpr uint16_t kSeatTag = 700;

// A first-game world whose seat 0 carries kSeatTag and whose rivals 0..7 carry the tags 800 + n.
World kill_world() {
  World w = make_test_world();
  w.g.human_tag[0] = kSeatTag;
  for (uint16_t n = 0; n < 8; ++n) w.g.rival_ents[n] = static_cast<uint16_t>(800 + n);
  return w;
}

// The owner goes into id24 and the attacker into f38; 0 stands for an unowned creature and for no
// known killer. The spawn result is used unchecked, so the world must have a free slot.
uint16_t creature(World& w, uint8_t model, uint16_t owner = 0, uint16_t attacker = 0) {
  const uint16_t slot = *spawn_test_thing(w, kClassCreature, model, 1000, 1000);
  thing(w.g, slot).id24 = owner;
  thing(w.g, slot).f38 = attacker;
  return slot;
}

// A chain of `length` owned things, the last owned by `end`; returns the first.
uint16_t owner_chain(World& w, int length, uint16_t end) {
  // All things are spawned before any is linked, because each id24 names the slot of the next one.
  // With length 3 and slots a, b, c, a is owned by b, b by c and c by `end`. The length must be at
  // least 1, since chain[0] is returned.
  std::vector<uint16_t> chain;
  for (int i = 0; i < length; ++i) chain.push_back(*spawn_test_thing(w, kClassShot, 0, 500, 500));
  for (int i = 0; i < length; ++i) thing(w.g, chain[i]).id24 = i + 1 < length ? chain[i + 1] : end;
  return chain[0];
}

TEST(SimStatsKills, KillerResolvesToItsCounter) {
  struct Case {
    std::string name;
    int counter;  // -1: nothing counted
  };
  // The world travels with the victim's slot, since a slot has meaning only in the world it was
  // spawned in.
  struct Built {
    World w;
    uint16_t victim;
  };
  using Builder = Built (*)();
  // Counter 0 is the seat's, 1 to 7 belong to rivals and 8 to nature. Rival 0 has no counter of
  // its own: tags 800 and 801 both land in counter 1.
  const std::vector<std::pair<Case, Builder>> cases = {
      {{"seat wizard", 0}, [] { World w = kill_world(); const uint16_t v = creature(w, 3, 0, kSeatTag); return Built{std::move(w), v}; }},
      {{"wizard number 0 as a rival", 1}, [] { World w = kill_world(); const uint16_t v = creature(w, 3, 0, 800); return Built{std::move(w), v}; }},
      {{"wizard number 1", 1}, [] { World w = kill_world(); const uint16_t v = creature(w, 3, 0, 801); return Built{std::move(w), v}; }},
      {{"wizard number 5", 5}, [] { World w = kill_world(); const uint16_t v = creature(w, 3, 0, 805); return Built{std::move(w), v}; }},
      {{"shot of rival 3", 3}, [] {
         // The attacker word names a shot, so the killer is found through the shot's owner, 803,
         // which is rival 3.
         World w = kill_world();
         const uint16_t shot = *spawn_test_thing(w, kClassShot, 0, 10, 10);
         thing(w.g, shot).id24 = 803;
         const uint16_t v = creature(w, 3, 0, shot);
         return Built{std::move(w), v};
       }},
      {{"creature owned by the seat", 0}, [] {
         World w = kill_world();
         const uint16_t pet = creature(w, 2, kSeatTag);
         const uint16_t v = creature(w, 3, 0, pet);
         return Built{std::move(w), v};
       }},
      {{"no killer", 8}, [] { World w = kill_world(); const uint16_t v = creature(w, 3); return Built{std::move(w), v}; }},
      {{"killer beyond the pool", 8}, [] { World w = kill_world(); const uint16_t v = creature(w, 3, 0, 60000); return Built{std::move(w), v}; }},
      {{"killer owning itself", 8}, [] {
         // The owner link leads back to the same slot and never to a wizard; the search has to end
         // and give the kill to nature.
         World w = kill_world();
         const uint16_t k = creature(w, 2);
         thing(w.g, k).id24 = k;
         const uint16_t v = creature(w, 3, 0, k);
         return Built{std::move(w), v};
       }},
      {{"eight identities reach the seat", 0}, [] {
         // Seven things and then the seat's tag make eight identities, the longest path that is
         // still credited.
         World w = kill_world();
         const uint16_t first = owner_chain(w, 7, kSeatTag);
         const uint16_t v = creature(w, 3, 0, first);
         return Built{std::move(w), v};
       }},
      {{"a ninth identity is nature", 8}, [] {
         // One more thing makes the seat's tag the ninth identity, so the kill falls to counter 8.
         World w = kill_world();
         const uint16_t first = owner_chain(w, 8, kSeatTag);
         const uint16_t v = creature(w, 3, 0, first);
         return Built{std::move(w), v};
       }},
      {{"model 9 is not counted", -1}, [] { World w = kill_world(); const uint16_t v = creature(w, 9, 0, kSeatTag); return Built{std::move(w), v}; }},
      {{"model 12 is not counted", -1}, [] { World w = kill_world(); const uint16_t v = creature(w, 12, 0, kSeatTag); return Built{std::move(w), v}; }},
      {{"model 15 is not counted", -1}, [] { World w = kill_world(); const uint16_t v = creature(w, 15, 0, kSeatTag); return Built{std::move(w), v}; }},
      {{"model 16 is counted", 0}, [] { World w = kill_world(); const uint16_t v = creature(w, 16, 0, kSeatTag); return Built{std::move(w), v}; }},
      {{"the seat's own creature", -1}, [] { World w = kill_world(); const uint16_t v = creature(w, 3, kSeatTag, 801); return Built{std::move(w), v}; }},
  };
  for (const auto& [c, build] : cases) {
    Built b = build();
    record_kill(b.w, b.victim);
    // The whole array is compared, so a kill credited to a second counter fails as well.
    std::array<uint32_t, 9> want{};
    if (c.counter >= 0) want[c.counter] = 1;
    EXPECT_EQ(b.w.g.stats.kills, want) << c.name;
  }
}

TEST(SimStatsKills, PendingKillersAreTakenInOrder) {
  World w = kill_world();
  const uint16_t victim = creature(w, 3);
  const uint16_t other = creature(w, 3);
  // The victim has no attacker word, so its first pair in list order, 803, decides and gives
  // counter 3. The pairs of the other creature must survive.
  w.g.stats.pending_kills = {{other, 802}, {victim, 803}, {victim, 804}, {other, 805}};
  record_kill(w, victim);
  EXPECT_EQ(w.g.stats.kills[3], 1u);
  // The last pair moved into the place of the one taken.
  EXPECT_EQ(w.g.stats.pending_kills,
            (std::vector<PendingKill>{{other, 802}, {other, 805}, {victim, 804}}));
  // The attacker word wins over a pending killer, which is still taken off.
  thing(w.g, victim).f38 = kSeatTag;
  record_kill(w, victim);
  EXPECT_EQ(w.g.stats.kills[0], 1u);
  EXPECT_EQ(w.g.stats.pending_kills, (std::vector<PendingKill>{{other, 802}, {other, 805}}));
  // A pair is taken even when the victim is not counted.
  const uint16_t uncounted = creature(w, 13, 0, kSeatTag);
  w.g.stats.pending_kills.push_back({uncounted, 801});
  record_kill(w, uncounted);
  // The pair naming 801 is gone, yet counter 1 is still 0: it was dropped without credit.
  EXPECT_EQ(w.g.stats.pending_kills.size(), 2u);
  EXPECT_EQ(w.g.stats.kills[1], 0u);
}

TEST(SimStatsKills, CountersSaturate) {
  World w = kill_world();
  // Nature starts at the maximum and rival 2 one below it. The first kill by 802 reaches the
  // maximum and the second must leave it there; a wrap would show 0.
  w.g.stats.kills[8] = std::numeric_limits<uint32_t>::max();
  w.g.stats.kills[2] = std::numeric_limits<uint32_t>::max() - 1;
  record_kill(w, creature(w, 3));
  record_kill(w, creature(w, 3, 0, 802));
  record_kill(w, creature(w, 3, 0, 802));
  EXPECT_EQ(w.g.stats.kills[8], std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(w.g.stats.kills[2], std::numeric_limits<uint32_t>::max());
}

TEST(SimStatsKills, LiveCreatureCount) {
  World w = kill_world();
  creature(w, 3);                           // counted
  creature(w, 0, 805);                      // a rival's: counted
  creature(w, 3, kSeatTag);                 // the seat's own
  for (uint8_t m : {9, 12, 13, 14, 15}) creature(w, m);
  const uint16_t dead = creature(w, 3);
  // A negative act_life means dead, so this one is left out although it still holds its slot.
  thing(w.g, dead).act_life = -1;
  const uint16_t carrier = creature(w, 4);  // counted
  const uint16_t carried = creature(w, 3);
  // A creature named by another creature's f54 is being carried and is not counted beside its
  // carrier.
  thing(w.g, carrier).f54 = carried;
  const uint16_t effect = *spawn_test_thing(w, kClassEffect, 3, 0, 0);
  thing(w.g, effect).f54 = creature(w, 3);  // only creatures carry
  thing(w.g, carrier).f54 = carried;
  const uint16_t stray = creature(w, 5);    // counted; its f54 beyond the pool is ignored
  thing(w.g, stray).f54 = 60000;
  // The five are the plain model 3, the rival's model 0, the carrier, the creature named by the
  // effect and the stray.
  EXPECT_EQ(count_live_creatures(w), 5u);
  EXPECT_EQ(seat_status_view(w, 0).creatures_left, 5u);
}

TEST(SimStatsShares, EdgeCases) {
  struct Case {
    std::vector<uint32_t> counts;
    std::vector<uint32_t> shares;
  };
  // Shares add up to 1000 unless every count is 0. Three equal counts get 333 each and the spare 1
  // goes to the first. In {1, 0, 100000} the first is worth about 0.01, yet a count above 0 gets
  // at least 1, taken from the largest. The last row's sum does not fit in 32 bits.
  const std::vector<Case> cases = {
      {{1, 1, 1}, {334, 333, 333}}, {{2, 1}, {667, 333}},     {{1, 2}, {333, 667}},
      {{1, 0, 100000}, {1, 0, 999}}, {{0, 0}, {0, 0}},         {{}, {}},
      {{5}, {1000}},                  {{0xFFFFFFFFu, 0xFFFFFFFFu}, {500, 500}},
  };
  for (const Case& c : cases) EXPECT_EQ(apportion_permille(c.counts), c.shares);
  // Here the total is given and each part is rounded down, so 2 of 3 is 666 and the results need
  // not add up to 1000. A total of 0 gives zeros.
  EXPECT_EQ(scale_to_permille(std::vector<uint32_t>{3, 4}, 0), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(scale_to_permille(std::vector<uint32_t>{1, 2}, 3), (std::vector<uint32_t>{333, 666}));

  struct Ratio {
    uint32_t total, part, want;
  };
  // Rounds to the nearest, but keeps both ends exact: 1 of 2001 is below a half and still gives 1,
  // and a part just short of the total stays at 999. A total of 0 counts as complete, and a part
  // above the total is held at 1000.
  for (const Ratio& r : std::vector<Ratio>{{3, 1, 333}, {3, 2, 667}, {2000, 1, 1}, {2001, 1, 1}, {1000, 999, 999},
                                           {5, 5, 1000}, {0, 0, 1000}, {5, 7, 1000}, {5, 0, 0},
                                           {0xFFFFFFFFu, 0xFFFFFFFEu, 999}})
    EXPECT_EQ(ratio_permille(r.total, r.part), r.want) << r.total << "/" << r.part;

  struct Percent {
    uint32_t permille, percent;
    std::string text;
  };
  // The whole percent keeps 0 and 100 for the exact ends: 4 permille shows as 1 and 995 as 99. The
  // text keeps the tenth instead.
  for (const Percent& p : std::vector<Percent>{{0, 0, "0.0"}, {4, 1, "0.4"}, {5, 1, "0.5"}, {7, 1, "0.7"},
                                               {994, 99, "99.4"}, {995, 99, "99.5"}, {999, 99, "99.9"},
                                               {1000, 100, "100.0"}}) {
    EXPECT_EQ(permille_to_percent(p.permille), p.percent) << p.permille;
    EXPECT_EQ(format_permille_percent(p.permille), p.text);
  }
}

TEST(SimStatsShares, RatingOfTallies) {
  LevelStatsTally empty;
  EXPECT_EQ(stats_overall_rating(empty), 1000u);
  EXPECT_EQ(stats_killed_permille(empty), 1000u);
  EXPECT_EQ(stats_mana_owned_permille(empty), 1000u);

  LevelStatsTally t;
  t.kills[0] = 3;                        // by you
  t.kills[4] = 1;                        // by a rival
  t.alive = 4;
  t.shots = 4, t.hits = 1;               // 250
  t.mana_total = 1000, t.mana_owned = 600, t.mana_in_castle = 900;
  // There are 3 + 1 killed and 4 alive, 8 in all: 3 of 8 is 375, 1 of 8 is 125 and 4 of 8 is 500.
  EXPECT_EQ(stats_kill_shares(t), (std::array<uint32_t, 4>{375, 125, 0, 500}));
  EXPECT_EQ(stats_killed_permille(t), 500u);
  // The castle's 900 exceeds the 600 owned, so it is held to 600: nothing owned is left outside
  // the castle, and 400 of the 1000 is unowned.
  EXPECT_EQ(stats_mana_split(t), (std::array<uint32_t, 3>{0, 600, 400}));
  EXPECT_EQ(stats_mana_owned_permille(t), 600u);
  // (600 + 500 + 250) / 3 = 450; spells do not count without a total.
  EXPECT_EQ(stats_overall_rating(t), 450u);
  t.spells_total = 3, t.spells_found = 2;  // 667: (600 + 500 + 250 + 667) / 4 = 504.25
  EXPECT_EQ(stats_overall_rating(t), 504u);
}

TEST(SimStatsShares, TallyOfASeat) {
  World w = kill_world();
  // All values differ, so a shifted index shows. The first eight land in kills and the ninth in
  // nature_kills.
  w.g.stats.kills = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  w.g.stats.counters = {10, 4};
  w.mana_census_total = 5000;
  w.player[0].owned_mana = 1200;
  creature(w, 3);
  const uint16_t castle = *spawn_test_thing(w, kClassWizard, 2, 3000, 3000);
  thing(w.g, castle).f140 = 700;
  w.g.castle_reg[0] = castle;
  const LevelStatsTally t = level_stats_tally(w, 0);
  EXPECT_EQ(t.kills, (std::array<uint32_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(t.nature_kills, 9u);
  EXPECT_EQ(t.alive, 1u);
  EXPECT_EQ(t.shots, 10u);
  EXPECT_EQ(t.hits, 4u);
  EXPECT_EQ(t.mana_total, 5000u);
  EXPECT_EQ(t.mana_owned, 1200u);
  EXPECT_EQ(t.mana_in_castle, 700u);
}

}  // namespace

}  // namespace stats_test
