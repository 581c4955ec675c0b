/*
 * Keeps the kill counters and turns one seat's view of the level into per-mille scores.
 * record_kill updates the counters in the world; level_stats_tally copies them, with figures from
 * the seat status view, into a plain tally. The functions after that work on their arguments alone
 * and never touch the world. Parts that must fill a whole go through apportion_permille, single
 * part-of-total scores through ratio_permille, and the overall rating averages the scores that
 * apply. Killed and living creatures share the same exclusions by model and owning wizard, which
 * keeps their shares comparable.
 */
#include "sim/engine/stats.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <numeric>

#include "sim/engine/pool.hpp"
#include "sim/engine/seat_stats_view.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {
namespace {

// Creature models that are neither counted as killed nor as alive.
bool uncounted_creature_model(uint8_t model) { return model == 9 || (model >= 12 && model <= 15); }

bool is_seat_wizard(const World& w, uint16_t id) {
  return std::find(w.g.human_tag.begin(), w.g.human_tag.end(), id) != w.g.human_tag.end();
}

// The kill counter of a killer identity: 0 the seats, 1..7 the rivals by wizard number (0 and 1
// share counter 1), 8 nature. Owners are followed for at most eight identities.
size_t kill_slot_of(const World& w, uint16_t killer) {
  if (killer == 0) return 8;
  uint16_t k = killer;
  // The limit ends the walk when owners form a loop, such as 20 owned by 30 owned by 20; such a
  // kill goes to nature. The identity tested is never 0, so a rival entry of 0 cannot match.
  for (int tested = 0; tested < 8; ++tested) {
    if (is_seat_wizard(w, k)) return 0;
    if (k == w.g.rival_ents[0] || k == w.g.rival_ents[1]) return 1;
    for (size_t n = 2; n < 8; ++n)
      if (k == w.g.rival_ents[n]) return n;
    const Entity* e = find_thing(w.g, k);
    if (e == nullptr || e->id24 == 0 || e->id24 == k) return 8;
    k = e->id24;
  }
  return 8;
}

}  // namespace

// ---- Kill bookkeeping ----

void record_kill(World& world, uint16_t victim) {
  auto& pending = world.g.stats.pending_kills;
  uint16_t pending_killer = 0;
  for (size_t i = 0; i < pending.size(); ++i) {
    // The entry is removed before the exclusions below, so it goes even when the victim is not
    // counted and cannot be credited to a later thing in the same slot. Filling the gap with the
    // last entry does not keep the list's order.
    if (pending[i].victim != victim) continue;
    pending_killer = pending[i].killer;
    pending[i] = pending.back();
    pending.pop_back();
    break;
  }
  const Entity& v = thing(world.g, victim);
  if (uncounted_creature_model(v.model65) || is_seat_wizard(world, v.id24)) return;
  const uint16_t killer = v.f38 != 0 ? v.f38 : pending_killer;
  uint32_t& counter = world.g.stats.kills[kill_slot_of(world, killer)];
  if (counter != std::numeric_limits<uint32_t>::max()) ++counter;
}

uint32_t count_live_creatures(const World& world) {
  const auto& ent = world.g.ent;
  // Marking takes a pass of its own because a carrier may sit in a later slot than the creature it
  // carries.
  std::vector<bool> carried(ent.size(), false);
  for (const Entity& e : ent)
    if (e.class64 == kClassCreature && e.f54 != 0 && e.f54 < ent.size()) carried[e.f54] = true;
  uint32_t alive = 0;
  for (size_t i = 0; i < ent.size(); ++i) {
    const Entity& e = ent[i];
    if (e.class64 != kClassCreature || carried[i] || uncounted_creature_model(e.model65)) continue;
    if (is_seat_wizard(world, e.id24) || e.act_life < 0) continue;
    ++alive;
  }
  return alive;
}

LevelStatsTally level_stats_tally(const World& world, uint8_t seat) {
  const LevelStatsView view = seat_status_view(world, seat);
  LevelStatsTally t;
  std::copy_n(view.kills_by.begin(), 8, t.kills.begin());
  t.nature_kills = view.kills_by[8];
  t.alive = view.creatures_left;
  t.spells_total = view.spells_present;
  t.spells_found = view.spells_held;
  t.shots = world.g.stats.counters[0];
  t.hits = world.g.stats.counters[1];
  t.mana_total = view.mana_total;
  t.mana_owned = view.owned_mana;
  const SeatSlot castle = seat_castle_thing(world, seat);
  // Negative castle mana becomes 0 first, as the cast to unsigned would make it a huge amount.
  if (castle.ok) t.mana_in_castle = static_cast<uint32_t>(std::max(thing(world.g, castle.slot).f140, 0));
  return t;
}

// ---- Shares and ratios ----

uint32_t stats_creatures_killed(const LevelStatsTally& stats) {
  uint32_t total = stats.nature_kills;
  for (uint32_t kills : stats.kills) total += kills;
  return total;
}

uint32_t stats_kills_by_rivals(const LevelStatsTally& stats) {
  uint32_t total = 0;
  for (std::size_t wizard = 1; wizard < stats.kills.size(); ++wizard) total += stats.kills[wizard];
  return total;
}

std::vector<uint32_t> scale_to_permille(std::span<const uint32_t> values, uint64_t total) {
  std::vector<uint32_t> out(values.size(), 0);
  if (total == 0) return out;  // nothing to share (the plain quotient would divide by zero)
  // The product is widened to 64 bits because a value above about 4.29 million times 1000 no
  // longer fits in 32.
  for (size_t i = 0; i < values.size(); ++i) out[i] = static_cast<uint32_t>(uint64_t{values[i]} * 1000u / total);
  return out;
}

std::vector<uint32_t> apportion_permille(std::span<const uint32_t> counts) {
  const uint64_t total = std::accumulate(counts.begin(), counts.end(), uint64_t{0});
  std::vector<uint32_t> shares = scale_to_permille(counts, total);
  if (total == 0) return shares;
  std::vector<size_t> order(counts.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // The largest remainders come first and equal ones favour the smaller count; the stable sort
  // leaves full ties in input order. Counts 1, 1, 1 give floors of 333 each, and the missing point
  // goes to the first: 334, 333, 333.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const uint64_t ra = uint64_t{counts[a]} * 1000u % total, rb = uint64_t{counts[b]} * 1000u % total;
    if (ra != rb) return ra > rb;
    return counts[a] < counts[b];
  });
  const uint64_t floors = std::accumulate(shares.begin(), shares.end(), uint64_t{0});
  // Each floor loses less than one point, so fewer points are missing than there are counts and
  // one pass is enough.
  for (uint64_t i = 0; floors + i < 1000 && i < order.size(); ++i) ++shares[order[i]];
  for (size_t i = 0; i < counts.size(); ++i) {
    // A non-zero count that came out as 0 takes its point from the largest share, which keeps the
    // sum at 1000. Counts 1 and 9999 first give 0 and 1000, then 1 and 999.
    if (counts[i] == 0 || shares[i] != 0) continue;
    const auto largest = std::max_element(shares.begin(), shares.end());
    --*largest;
    shares[i] = 1;
  }
  return shares;
}

uint32_t ratio_permille(uint32_t total, uint32_t part) {
  if (part >= total) return 1000;
  if (part == 0) return 0;
  // Adding half of the divisor rounds to nearest in whole numbers: 2 of 3 gives 4003 / 6 = 667.
  const uint64_t c = 2000u * uint64_t{part} + total;
  const uint64_t twice = 2u * uint64_t{total};
  // Both ends are held off the extremes: 1 of 5000 gives 1 instead of 0, and 9999 of 10000 gives
  // 999 instead of 1000.
  if (c < twice) return 1;
  return static_cast<uint32_t>(std::min<uint64_t>(c / twice, 999));
}

std::array<uint32_t, 4> stats_kill_shares(const LevelStatsTally& stats) {
  const std::array<uint32_t, 4> counts{stats.kills[0], stats_kills_by_rivals(stats), stats.nature_kills, stats.alive};
  const std::vector<uint32_t> s = apportion_permille(counts);
  return {s[0], s[1], s[2], s[3]};
}

uint32_t stats_killed_permille(const LevelStatsTally& stats) {
  if (stats.kills[0] == 0 && stats_kills_by_rivals(stats) == 0 && stats.nature_kills == 0 && stats.alive == 0)
    return 1000;
  // The apportioning gives even one survivor a point, so 9999 killed and 1 alive give 999, and
  // 1000 means that none is left.
  return 1000 - stats_kill_shares(stats)[3];
}

std::array<uint32_t, 3> stats_mana_split(const LevelStatsTally& stats) {
  // The two clamps keep the subtractions below from wrapping. A total of 100 with 120 owned and 30
  // in the castle splits into 70, 30 and 0.
  const uint32_t owned = std::min(stats.mana_total, stats.mana_owned);
  const uint32_t castle = std::min(owned, stats.mana_in_castle);
  return {owned - castle, castle, stats.mana_total - owned};
}

std::array<uint32_t, 3> stats_mana_shares(const LevelStatsTally& stats) {
  const std::array<uint32_t, 3> split = stats_mana_split(stats);
  const std::vector<uint32_t> s = apportion_permille(split);
  return {s[0], s[1], s[2]};
}

uint32_t stats_mana_owned_permille(const LevelStatsTally& stats) {
  if (stats.mana_total == 0) return 1000;
  const std::array<uint32_t, 3> s = stats_mana_shares(stats);
  return s[0] + s[1];
}

uint32_t stats_ratio_permille_p1(const LevelStatsTally& stats) {
  return ratio_permille(stats.spells_total, stats.spells_found);
}

uint32_t stats_ratio_permille_p2(const LevelStatsTally& stats) { return ratio_permille(stats.shots, stats.hits); }

uint32_t stats_overall_rating(const LevelStatsTally& stats) {
  // The mana score is always included, so the divisor at the end is never 0. Scores with nothing
  // to count are left out instead of entering as 1000 or 0.
  uint64_t n = 1;
  uint64_t sum = stats_mana_owned_permille(stats);
  const bool any_creature = std::any_of(stats.kills.begin(), stats.kills.end(), [](uint32_t k) { return k != 0; }) ||
                            stats.nature_kills != 0 || stats.alive != 0;
  if (any_creature) ++n, sum += 1000 - stats_kill_shares(stats)[3];
  if (stats.shots != 0) ++n, sum += stats_ratio_permille_p2(stats);
  if (stats.spells_total != 0) ++n, sum += stats_ratio_permille_p1(stats);
  // Rounds the mean half up: two scores adding to 1501 give 3004 / 4 = 751.
  return static_cast<uint32_t>((n + 2 * sum) / (2 * n));
}

uint32_t permille_to_percent(uint32_t permille) {
  if (permille == 0) return 0;
  if (permille < 5) return 1;
  if (permille > 999) return 100;
  // Rounding alone would show 995 to 999 as 100, so the result is capped at 99.
  return std::min<uint32_t>((permille + 5) / 10, 99);
}

std::string format_permille_percent(uint32_t permille) {
  return std::to_string(permille / 10) + "." + std::to_string(permille % 10);
}

}  // namespace ruv::sim
