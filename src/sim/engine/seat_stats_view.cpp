/*
 * Gathers one seat's level figures into a LevelStatsView without changing the world. Raw counts
 * are copied from the world's per-seat lists, the level statistics and the seat's record; then one
 * pass over the spells and one over the entities add the derived counts. The percentages come last
 * because they are computed from fields of the view filled in earlier.
 */
#include "sim/engine/seat_stats_view.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "sim/engine/fixes.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/stats.hpp"

namespace ruv::sim {
namespace {

// Rounds down and caps at 100: 7 of 9 gives 77, 12 of 9 gives 100. The 64-bit product cannot
// overflow for 32-bit counts. The whole must not be zero, so callers test for that first.
uint32_t percent(uint64_t part, uint64_t whole) {
  return static_cast<uint32_t>(std::min<uint64_t>(part * 100u / whole, 100u));
}

uint32_t add_saturating(uint32_t a, uint32_t b) {
  const uint64_t sum = uint64_t{a} + b;
  return sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(sum);
}

uint32_t minus_floor0(uint32_t a, uint32_t b) { return a > b ? a - b : 0; }

}  // namespace

LevelStatsView seat_status_view(const World& w, uint8_t seat) {
  RUV_ASSERT(seat < seat_count(w) && seat < w.player.size() && seat < w.g.kills.size() && seat < w.g.shots.size() &&
             seat < w.g.hits.size() && seat < w.g.banked_houses.size() && seat < w.g.human_tag.size());
  const bool vn2 = is_vn2(w.game);
  const LevelStats& st = w.g.stats;
  const SeatRecord& record = w.player[seat];
  LevelStatsView v;
  v.is_vn2 = vn2 ? 1 : 0;
  v.kills = w.g.kills[seat];
  v.creature_total = st.creature_total;
  v.shots = w.g.shots[seat];
  v.hits = w.g.hits[seat];
  v.owned_mana = static_cast<uint32_t>(record.owned_mana);
  v.mana_total = w.mana_census_total;
  v.kills_by = st.kills;
  v.pair = st.counters;
  v.creatures_left = count_live_creatures(w);
  v.banked = static_cast<uint32_t>(std::max(static_cast<int32_t>(w.g.banked_houses[seat]), 0));
  v.has_castle = seat_castle_thing(w, seat).ok ? 1 : 0;

  const size_t spells = vn2 ? 26 : 24;
  for (size_t s = 0; s < spells; ++s) {
    const uint32_t census = vn2 ? census_spell_word(st, 4 * s) : st.census_spells[s];
    // A spell missing from the census counts neither as present nor as held, even if the seat owns
    // it.
    if (census == 0) continue;
    ++v.spells_present;
    const bool held = vn2 ? ((st.collected_spells >> s) & 1u) != 0 : record.ring_tokens[s] != 0;
    if (held) ++v.spells_held;
  }
  if (vn2) {
    v.missing_count = static_cast<uint32_t>(std::popcount(st.missing_spells));
    v.found_count = static_cast<uint32_t>(std::popcount(st.missing_spells & st.collected_spells));
  } else {
    v.missing_count = static_cast<uint32_t>(std::popcount(st.missing_spells & 0xFFFFFFu));
    for (size_t s = 0; s < 24; ++s)
      if (((st.missing_spells >> s) & 1u) != 0 && record.ring_tokens[s] != 0) ++v.found_count;
  }

  // Mana balls lying free, all of them and the seat's own.
  const uint16_t tag = w.g.human_tag[seat];
  // When seats share a tag, the balls are credited to the lowest seat with it: if seats 0 and 2
  // both have tag 40, seat 2 gets none.
  size_t first_with_tag = seat;
  for (size_t s = 0; s < seat; ++s)
    if (w.g.human_tag[s] == tag) {
      first_with_tag = s;
      break;
    }
  uint32_t balls = 0, seat_balls = 0;
  for (const Entity& e : w.g.ent) {
    if (e.class64 != kClassEffect || e.model65 != 39 || (e.flags & 0x2000u) == 0 || (e.flags & kEntHidden) != 0)
      continue;
    const auto mana = static_cast<uint32_t>(std::max(e.f140, 0));
    balls = add_saturating(balls, mana);
    if (e.f144 == tag && first_with_tag == seat) seat_balls = add_saturating(seat_balls, mana);
  }
  const uint32_t start_total = vn2 ? 1 : 1000;
  // Each subtraction stops at 0 instead of wrapping. In the first game a total of 5000 with 1200
  // in balls leaves 5000 - 1000 - 1200 = 2800.
  v.free_mana = minus_floor0(minus_floor0(v.mana_total, start_total), balls);
  const auto vaskel = seat_vaskel_thing(w, seat);
  const int32_t capacity =
      (vaskel && fix_on(Fix::HUMAN_MANA_ON_RECORD)) ? w.g.ent[*vaskel].f136 : record.mana_capacity;
  const uint32_t over = capacity > 1000 ? static_cast<uint32_t>(capacity - 1000) : 0;
  v.seat_free_mana = minus_floor0(over, seat_balls);

  // The signed test makes a total with its top bit set count as no creatures, which gives 100.
  v.kill_pct = static_cast<int32_t>(v.creature_total) <= 0 ? 100 : percent(v.kills, v.creature_total);
  v.hit_pct = v.shots == 0 ? 100 : percent(v.hits, v.shots);
  v.spell_pct = v.spells_present == 0 ? 100 : percent(v.spells_held, v.spells_present);
  if (vn2) {
    v.mana_pct = v.has_castle == 0 ? 0 : v.mana_total < 2 ? 100 : percent(v.owned_mana, v.mana_total - 1u);
  } else {
    v.mana_pct = v.mana_total == 0 ? 100 : percent(v.owned_mana, v.mana_total);
    // Mana is part of the average even when its total is 0; the other three join only when they
    // have something to measure. Mana 100 and kills 50 with no shots or spells give 75.
    uint64_t sum = v.mana_pct;
    uint32_t count = 1;
    if (v.creature_total != 0) sum += v.kill_pct, ++count;
    if (v.shots != 0) sum += v.hit_pct, ++count;
    if (v.spells_present != 0) sum += v.spell_pct, ++count;
    v.overall_pct = static_cast<uint32_t>(sum / count);
  }
  return v;
}

}  // namespace ruv::sim
