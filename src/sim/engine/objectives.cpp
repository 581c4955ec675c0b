/*
 * Decides whether a seat has met the level's goal and latches the result in the seat's won entry.
 * The first game keeps one running count of ticks above a mana share; the second walks a list of
 * rows, tests the open ones through row_met and moves on to the first row still open. The small
 * predicates read the world without changing it, so the two check functions do all the writing.
 * Both depend on being called at a steady pace, since each call advances a streak or a pause by
 * one.
 */
#include "sim/engine/objectives.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "sim/engine/castle_shapes.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/queries_hud.hpp"
#include "sim/engine/seats.hpp"

namespace ruv::sim {
namespace {

// Kind 0: the seat's castle holds (with its banked mana) at least `value` percent of the world's.
bool mana_share_met(const World& w, uint8_t seat, uint32_t value) {
  const auto& pool = w.g.ent;
  // Slot 0 is skipped by the search below, so a pool of one entry has nothing to find.
  if (pool.size() < 2) return false;
  const uint16_t tag = seat_row(w.g.human_tag, seat);
  const Entity* castle = nullptr;
  for (size_t i = 1; i < pool.size() && castle == nullptr; ++i) {
    const Entity& e = pool[i];
    if (e.class64 == kClassWizard && e.model65 == 2 && e.id24 == tag && !entity_hidden(e)) castle = &e;
  }
  // The total is a divisor below, so a world without counted mana fails the objective here.
  if (castle == nullptr || castle->f26 < 1 || w.mana_census_total == 0) return false;
  const int64_t banked = seat < w.g.banked_houses.size() ? int64_t{w.g.banked_houses[seat]} : 0;
  // Widened to 64 bits before the multiplication, and the division drops the fraction: 599 of 1000
  // is 59 percent and does not meet 60.
  const int64_t share = (int64_t{castle->f140} + banked) * 100 / int64_t{w.mana_census_total};
  return share >= int64_t{value};
}

// A target outside the pool counts as destroyed. With the switch on only negative life counts
// beyond that; with it off a free slot, a hidden entity or a w146 that differs from the row's
// value counts too.
bool target_destroyed(const World& w, const ObjectiveRow& row) {
  if (row.target >= w.g.ent.size()) return true;
  const Entity& t = w.g.ent[row.target];
  if (t.act_life < 0) return true;
  if (fix_on(Fix::VN2_OBJECTIVE_DEATH_LITERAL)) return false;
  return t.class64 == kClassFree || t.w146 != row.value || entity_hidden(t);
}

// With the switch on, a target outside the pool is not killed, unlike in target_destroyed, and the
// target must also have no home owner. Life of exactly 0 is not yet a kill.
bool target_killed(const World& w, const ObjectiveRow& row) {
  if (fix_on(Fix::VN2_OBJECTIVE_DEATH_LITERAL)) {
    return row.target < w.g.ent.size() && w.g.ent[row.target].act_life < 0 && thing_home_owner(w, row.target) == 0;
  }
  if (row.target >= w.g.ent.size()) return true;
  const Entity& t = w.g.ent[row.target];
  if (t.class64 == kClassFree) return true;
  // Must come before the life test: such an effect holds the kill back even when it is hidden or
  // its life is negative.
  if (t.class64 == kClassEffect && t.model65 == 45 && t.f46 != 0) return false;
  return entity_hidden(t) || t.act_life < 0;
}

// A number that neither this seat nor a rival holds counts as defeated.
bool wizard_defeated(const World& w, uint8_t seat, uint32_t value) {
  if (seat_row(w.g.human_seat, seat) == value) return false;
  for (const RivalVn2& r : w.vn2_rivals)
    if (r.wizard_number == value && (r.banished & 1u) == 0) return false;
  return true;
}

bool point_reached(const World& w, uint8_t seat, const ObjectiveRow& row) {
  SeatPoint at = seat_row(w.seat_fallback, seat);
  if (const auto v = seat_vaskel_thing(w, seat)) at = SeatPoint{w.g.ent[*v].x, w.g.ent[*v].y, w.g.ent[*v].z};
  // Positions are compared as signed words: 65000 becomes -536, which is 636 from a row at 100 and
  // so within reach. The limit of 768 is three cells on each axis and is inclusive, giving a
  // square rather than a circle.
  const int32_t dx = int32_t{static_cast<int16_t>(at.x)} - row.x;
  const int32_t dy = int32_t{static_cast<int16_t>(at.y)} - row.y;
  return std::abs(dx) <= 768 && std::abs(dy) <= 768;
}

bool group_cleared(const World& w, uint32_t group) {
  const auto& chains = w.g.mob_chains.chains;
  // A group number beyond the chain list counts as cleared.
  return group >= chains.size() || chains[group].empty();
}

bool last_wizard_standing(const World& w, uint8_t seat) {
  // Any nonzero banished value will do here, whereas wizard_defeated looks at bit 0 alone.
  for (const RivalVn2& r : w.vn2_rivals)
    if (r.banished == 0) return false;
  SeatCursor cursor{0, static_cast<uint8_t>(w.player.size())};
  return !any_contending_seat(cursor, seat, w);
}

bool buildings_cleared(const World& w, uint32_t value) {
  const std::vector<uint32_t> types = building_chain_types(w, value);
  const IdChain& chain = w.g.bldg_chain;
  // Only entries before the cursor count; the minimum copes with a cursor past the end.
  const size_t n = std::min<uint64_t>(chain.ids.size(), chain.cursor);
  for (size_t i = 0; i < n; ++i) {
    const Entity* e = find_thing(w.g, chain.ids[i]);
    if (e != nullptr && std::find(types.begin(), types.end(), uint32_t{e->f71}) != types.end()) return false;
  }
  return true;
}

// Kinds 0 to 3 can be met by any open row, out of order; kinds 5, 7, 8 and 9 only while their row
// is the current one.
bool row_met(const World& w, uint8_t seat, const ObjectiveRow& row, bool current) {
  const bool target = (row.target_tag & 1u) != 0;
  switch (row.kind) {
    case 0: return mana_share_met(w, seat, row.value);
    case 1: return target && target_destroyed(w, row);
    case 2: return target && target_killed(w, row);
    case 3: return wizard_defeated(w, seat, row.value);
    case 5: return current && point_reached(w, seat, row);
    case 7: return current && group_cleared(w, row.value);
    case 8: return current && last_wizard_standing(w, seat);
    // The scan is limited to one turn in sixteen, so completion can come up to 15 turns after the
    // last building falls.
    case 9: return current && (w.vn2_turn & 15u) == 0 && buildings_cleared(w, row.value);
    default: return false;
  }
}

}  // namespace

bool any_contending_seat(SeatCursor& cursor, uint8_t skip, const World& world) {
  while (cursor.current < cursor.end) {
    // Advanced before the tests, so another call with the same cursor resumes after the seat just
    // found.
    const uint8_t i = cursor.current++;
    if (i == skip || seat_row(world.player, i).banished != 0) continue;
    if (!seat_is_eliminated(world, i)) return true;
  }
  return false;
}

void check_vn1_objective(World& world, uint8_t seat) {
  World& w = world;
  if (w.vn1_objective_pct == 0) return;
  uint8_t& won = seat_row(w.won, seat);
  // With the switch on, the streak is still counted and reset after the win, but won itself is not
  // cleared.
  if (!fix_on(Fix::VN1_WIN_STREAK_PAST_LATCH) && won == 1) return;
  const SeatSlot castle = seat_castle_thing(w, seat);
  uint64_t held = 0;
  if (fix_on(Fix::VN1_OBJECTIVE_TAIL)) {
    if (castle.ok) held = static_cast<uint64_t>(std::max(thing(w.g, castle.slot).f140, 0));
    const int64_t banked = static_cast<int32_t>(seat < w.g.banked_houses.size() ? w.g.banked_houses[seat] : 0);
    held += static_cast<uint64_t>(std::max<int64_t>(banked, 0));
  } else {
    held = static_cast<uint32_t>(seat_row(w.player, seat).owned_mana);
  }
  uint16_t& streak = seat_row(w.win_streak, seat);
  // The share must exceed the goal after rounding down: 505 of 1000 gives 50, which does not beat
  // 50.
  const bool met = w.mana_census_total != 0 && castle.ok && held * 100 / w.mana_census_total > w.vn1_objective_pct;
  if (!met) {
    streak = 0;
    return;
  }
  const uint16_t limit = w.g.chassis.win_streak_ticks;
  // With a limit of 3, the test before counting sets the latch on the fourth met tick in a row;
  // the other branch sets it on the third.
  if (fix_on(Fix::VN1_WIN_STREAK_PRE_TEST)) {
    if (streak < limit) ++streak;
    else won = 1;
  } else {
    if (streak < 65535) ++streak;
    if (streak >= limit) won = 1;
  }
}

void check_vn2_objective(World& world, uint8_t seat) {
  World& w = world;
  // The switch decides whether the pause still runs down once the seat has won or when there are
  // no rows.
  const bool pause_first = fix_on(Fix::VN2_OBJECTIVE_PAUSE_HEAD);
  const auto paused = [&w] {
    if (w.objective_pause <= 0) return false;
    --w.objective_pause;
    return true;
  };
  if (pause_first && paused()) return;
  uint8_t& won = seat_row(w.won, seat);
  if (won == 1 || w.objectives.empty()) return;
  if (!pause_first && paused()) return;

  bool completed = false;
  for (size_t i = 0; i < w.objectives.size(); ++i) {
    ObjectiveRow& row = w.objectives[i];
    // A pulse completes its row whatever its state or kind, and is used up by doing so.
    if (row.pulse != 0) {
      row.pulse = 0;
      row.state = 2;
      completed = true;
      continue;
    }
    if (row.state != 1 || row.kind > 9) continue;
    if (row_met(w, seat, row, i == w.objective_index)) {
      row.state = 2;
      completed = true;
    }
  }
  if (!completed) return;
  const uint64_t c = w.objective_index;
  // Taken before the index moves on, since afterwards it would describe the next row.
  const bool current_done = c < w.objectives.size() && w.objectives[c].state == 2;
  const auto open = std::find_if(w.objectives.begin(), w.objectives.end(), [](const ObjectiveRow& r) { return r.state == 1; });
  if (open != w.objectives.end()) w.objective_index = static_cast<uint64_t>(open - w.objectives.begin());
  else won = 1;
  // Finishing a later row early does not start the countdown while the current row is still open.
  if (current_done || won == 1) w.level_end_countdown = 1;
}

}  // namespace ruv::sim
