/*
 * Builds lists of slots, seats, wizard numbers and labels from pools and records, and works out
 * one burst value from captured records. Nothing is kept between calls, though some results depend
 * on which fixes are on. Filters over a given list share keep_listed, while range filters walk the
 * pool themselves; those that read the pool first cut their limit to its size. capture_burst_delta
 * goes through the tokens found by collect_book_tokens, and collect_rival_records joins the active
 * seats with the filtered rival wizards.
 */
#include "sim/engine/conformance.hpp"

#include <algorithm>

#include "sim/engine/fixes.hpp"
#include "sim/engine/queries_hud.hpp"
#include "sim/engine/selection_rows.hpp"

namespace ruv::sim {

namespace {

// Does no bounds check, so the caller must have limited the slot to the pool size.
bool slot_empty(std::span<const Entity> pool, uint16_t slot) { return pool[slot].class64 == 0; }

// Slots listed that are below the limit, not excluded and meet `keep`, in list order.
template <class Keep>
void keep_listed(std::vector<uint16_t>& out, std::span<const uint16_t> list, uint16_t limit, uint16_t excluded,
                 Keep keep) {
  // The limit is tested before `keep`, which may index the pool. Slots listed twice are returned
  // twice.
  for (uint16_t s : list)
    if (s < limit && s != excluded && keep(s)) out.push_back(s);
}

uint16_t pool_limit(std::span<const Entity> pool, uint16_t limit) {
  // The smaller value never exceeds the 16-bit limit, so the cast loses nothing.
  return static_cast<uint16_t>(std::min<size_t>(limit, pool.size()));
}

}  // namespace

std::vector<std::pair<uint16_t, uint8_t>> collect_book_tokens(const Vn2WidePlayer& player, uint16_t slot_limit,
                                                              size_t entity_count) {
  std::vector<std::pair<uint16_t, uint8_t>> out;
  for (uint8_t s = 0; s < 26; ++s) {
    // Token indices are 16-bit values in a row from byte 328, so slot 25 is read at byte 378.
    // Index 0 means no token.
    const uint16_t index = cap_u16(player, 328 + 2 * size_t{s});
    if (index != 0 && index < slot_limit && index < entity_count) out.emplace_back(index, s);
  }
  std::sort(out.begin(), out.end());
  return out;
}

int32_t capture_burst_delta(std::span<const Vn2WideThing> things, const Vn2WidePlayer& player, uint16_t slot_limit,
                            const Vn2WideThing& mount, const std::array<uint8_t, 3>& flags) {
  int32_t r = cap_i32(mount, 68);
  // This raw value is the answer when the fix is off, and also when no token below changes it.
  if (!fix_on(Fix::VN2_BURST_DELTA)) return r;
  const uint8_t action = cap_u8(mount, 173);
  // Actions 0, 2 and 3 go on to the tokens; 1 and anything above 3 give 0 at once.
  if (action > 3 || action == 1) return 0;
  const bool gate = fix_on(Fix::VN2_IMPORT_TOKEN_GATE);
  const bool neg = cap_i32(mount, 56) < 0 || cap_i32(mount, 76) < 0;
  const int16_t bound = cap_i16(player, 436);
  // A bound index that is 0, negative or beyond the table leaves no bound thing, so it is never
  // used as an index.
  const Vn2WideThing* b = bound > 0 && static_cast<size_t>(bound) < things.size() ? &things[static_cast<size_t>(bound)]
                                                                                   : nullptr;
  for (const auto& [index, s] : collect_book_tokens(player, slot_limit, things.size())) {
    const Vn2WideThing& e = things[index];
    // The entity must still be the token for this slot: for slot 4, byte 168 has to be 4 and byte
    // 173 has to be 12.
    if (cap_u8(e, 167) != 15 || cap_u8(e, 168) != s || cap_u8(e, 173) != 3 * s) continue;
    const uint16_t g = cap_u16(e, 114);
    if (g == 0 || s == 5) continue;
    if (gate) {
      const int32_t charge = cap_i32(e, 68);
      if (neg) continue;
      // A token with a charge passes if a bound thing exists and its value at 76 covers the
      // charge. A charge of 0 needs no bound thing.
      if (charge != 0 && (bound == 0 || b == nullptr || charge > cap_i32(*b, 76))) continue;
      // When the two counters are equal, the mount's value at 76 must also reach the token's value
      // at 72.
      if (g == cap_u16(e, 116) && cap_i32(mount, 76) < cap_i32(e, 72)) continue;
    }
    uint16_t h = g;
    if (s == 6 && gate && fix_on(Fix::VN2_SHIELD3_PREDECREMENT)) {
      // The signed byte is clamped to the three flags, so -1 picks flag 0 and 5 picks flag 2.
      const int k = std::clamp<int>(cap_i8(e, 174), 0, 2);
      if (flags[static_cast<size_t>(k)] == 1) h = static_cast<uint16_t>(g - 1u);
    }
    // Token order does not affect the result: once one token sets 0, a later minimum with 0 leaves
    // it. With 10 at 114 and 9 at 116, slot 6 gives 0 if its flag lowered the counter to 9, and is
    // merely capped otherwise.
    if (h == cap_u16(e, 116)) {
      r = 0;
    } else if (h != 0 && s != 2 && s != 17 && s != 18 && s != 21 && s != 22 && s != 23 && s != 25) {
      // Removes a positive burst but keeps a negative one: 30 becomes 0, and -12 stays.
      r = std::min(r, 0);
    }
  }
  return r;
}

std::vector<uint16_t> collect_conformance_slots(std::span<const Entity> pool, std::span<const uint16_t> first,
                                                std::span<const uint16_t> second, uint16_t limit, uint16_t excluded) {
  std::vector<uint16_t> out;
  limit = pool_limit(pool, limit);
  const auto empty = [&](uint16_t s) { return slot_empty(pool, s); };
  // A slot found in both lists comes out twice, the entry from the first list ahead of the other.
  keep_listed(out, first, limit, excluded, empty);
  keep_listed(out, second, limit, excluded, empty);
  return out;
}

std::vector<uint16_t> collect_live_slots_from_list(std::span<const Entity> pool, std::span<const uint16_t> list,
                                                   uint16_t limit, uint16_t excluded) {
  std::vector<uint16_t> out;
  keep_listed(out, list, pool_limit(pool, limit), excluded, [&](uint16_t s) { return slot_empty(pool, s); });
  return out;
}

std::vector<uint16_t> collect_ghost_slots(std::span<const Entity> pool, std::span<const uint16_t> list, uint16_t limit,
                                          uint16_t excluded, bool stop) {
  std::vector<uint16_t> out;
  if (stop) return out;
  const bool keep_hidden = fix_on(Fix::RECYCLE_GHOST_KEEP);
  // Slot 0 is refused before the pool is read. The hidden test matters only when the fix is off.
  keep_listed(out, list, pool_limit(pool, limit), excluded, [&](uint16_t s) {
    return s != 0 && !slot_empty(pool, s) && (keep_hidden || !entity_hidden(pool[s]));
  });
  return out;
}

std::vector<uint16_t> collect_valid_slots_except(std::span<const uint16_t> list, uint16_t limit, uint16_t excluded) {
  std::vector<uint16_t> out;
  // There is no pool here to cut the limit to, so a caller that indexes one with the result must
  // pass a limit within its size.
  keep_listed(out, list, limit, excluded, [](uint16_t s) { return s != 0; });
  return out;
}

std::vector<uint16_t> collect_free_slots_except(std::span<const Entity> pool, uint16_t lo, uint16_t hi,
                                                uint16_t excluded) {
  std::vector<uint16_t> out;
  hi = pool_limit(pool, hi);
  // The counter runs one above the slot, so a lower bound of 0 ends the loop without wrapping.
  // From 3 to 6 it visits slots 5, 4 and 3.
  for (uint32_t s = hi; s > lo; --s) {
    const auto slot = static_cast<uint16_t>(s - 1);
    if (slot != excluded && slot_empty(pool, slot)) out.push_back(slot);
  }
  return out;
}

std::vector<uint16_t> collect_free_slots_desc_except(std::span<const Entity> pool, uint16_t lo, uint16_t hi,
                                                     uint16_t excluded) {
  return collect_free_slots_except(pool, lo, hi, excluded);
}

std::vector<uint16_t> collect_hidden_things(std::span<const Entity> pool, uint16_t lo, uint16_t hi, uint16_t excluded) {
  std::vector<uint16_t> out;
  hi = pool_limit(pool, hi);
  for (uint32_t s = lo; s < hi; ++s) {
    const auto slot = static_cast<uint16_t>(s);
    if (slot != excluded && !slot_empty(pool, slot) && entity_hidden(pool[slot])) out.push_back(slot);
  }
  return out;
}

std::vector<std::string> format_seat_labels(std::span<const std::pair<int16_t, uint64_t>> rows) {
  std::vector<std::string> out;
  // The two escaped bytes are the UTF-8 multiplication sign. Only -1 becomes "player"; any other
  // negative seat prints as its number.
  for (const auto& [seat, count] : rows)
    out.push_back((seat == -1 ? std::string("player") : std::to_string(seat)) + "\xC3\x97" + std::to_string(count));
  return out;
}

std::vector<std::string> format_count_labels(std::span<const std::pair<std::string, uint64_t>> rows) {
  std::vector<std::string> out;
  for (const auto& [text, count] : rows) out.push_back(text + "\xC3\x97" + std::to_string(count));
  return out;
}

std::vector<uint16_t> copy_u16_list(std::span<const uint16_t> list, std::pair<uint16_t, uint16_t> from_to) {
  std::vector<uint16_t> out(list.begin(), list.end());
  std::replace(out.begin(), out.end(), from_to.first, from_to.second);
  return out;
}

std::vector<uint8_t> collect_active_seats(const World& world, uint8_t first, uint8_t end) {
  std::vector<uint8_t> out;
  // The end is cut to the player table, so a larger value is harmless, and a first seat at or past
  // it gives an empty list.
  const auto seats = static_cast<uint8_t>(std::min<size_t>(end, world.player.size()));
  for (uint8_t s = first; s < seats; ++s)
    if (world.player[s].banished == 0 && !seat_is_eliminated(world, s)) out.push_back(s);
  return out;
}

std::vector<uint8_t> collect_summary_wizard_ids(const World& world, std::span<const OpponentSummary> rows) {
  std::vector<uint8_t> out;
  for (const OpponentSummary& row : rows) {
    if (row.name.empty()) continue;
    const auto& seated = world.g.human_seat;
    // Compared with the wizard of every seat, including seats that are banished or eliminated.
    if (std::find(seated.begin(), seated.end(), row.wizard_number) != seated.end()) continue;
    out.push_back(row.wizard_number);
  }
  return out;
}

RivalRecords collect_rival_records(const World& world) {
  RivalRecords r;
  r.seats = collect_active_seats(world, 0, static_cast<uint8_t>(world.player.size()));
  // Only rivals still in the game contend: an eliminated rival is never named the victor.
  std::vector<OpponentSummary> rows = collect_rival_views(world);
  // Has to run before the wizard numbers are taken, since collect_summary_wizard_ids does not look
  // at `out`.
  std::erase_if(rows, [](const OpponentSummary& row) { return row.out == 1; });
  r.wizards = collect_summary_wizard_ids(world, rows);
  return r;
}

}  // namespace ruv::sim
