/*
 * Turns world state into flat rows for selection and display, reading the World without changing
 * it. Seat collectors walk the range first..end-1, candidate collectors a span of pool slots, and
 * the rival collector both games' rival lists. Collectors that take a rows vector append to it in
 * input order and never clear it, so a caller reusing one empties it first. An ineligible seat
 * still gets its row, with the verdict stored in a field. Seat position, heading and state go
 * through the seat accessors, so the fix switches decide where those values come from.
 */
#include "sim/engine/selection_rows.hpp"

#include <algorithm>

#include "sim/engine/fixes.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/wizard_names.hpp"

namespace ruv::sim {
namespace {

// The differences wrap at 16 bits, giving the short way round the map: x = 10 and px = 65530 give
// dx = 16, not -65520. Each square is at most 2^30; the sum is taken unsigned because two
// differences of -32768 reach 2^31, which comes back as a negative int32.
int32_t distance_sq(uint16_t x, uint16_t y, uint16_t px, uint16_t py) {
  const int32_t dx = static_cast<int16_t>(static_cast<uint16_t>(x - px));
  const int32_t dy = static_cast<int16_t>(static_cast<uint16_t>(y - py));
  return static_cast<int32_t>(static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy));
}

// Checks the bound only: slot 0 or a free entity inside the pool passes.
const Entity& pool_entity(const World& world, uint16_t slot) {
  RUV_ASSERT(slot < world.g.ent.size());
  return world.g.ent[slot];
}

constexpr size_t kVn2SpellMorph = 4;
constexpr size_t kVn2SpellInvisible = 11;

// The ghost option hides every seat whatever the hiding mode, so it is tested first. With the fix
// on, the spell token's running timer decides instead of the seat's flag; a token of 0 or beyond
// the pool counts as not hidden.
bool seat_hidden(const World& world, uint8_t seat, SeatHiding hiding) {
  if (world.ghost_option != 0) return true;
  if (hiding == SeatHiding::ghost_only) return false;
  if (!fix_on(Fix::RIVAL_INVIS_WINDOW)) return seat_invisible_flag(world, seat);
  RUV_ASSERT(seat < world.vn2_book.books.size());
  const uint16_t token = world.vn2_book.books[seat].tokens[kVn2SpellInvisible];
  return token != 0 && token < world.g.ent.size() && world.g.ent[token].f26 > 0;
}

// A rival's row from its wizard entity, wizard number and out byte; the caller adds the mana,
// invisibility and token fields of its game's record.
OpponentSummary rival_row(const World& world, uint16_t wizard_slot, uint8_t wizard_number, uint8_t out) {
  const Entity& wizard = pool_entity(world, wizard_slot);
  RUV_ASSERT(wizard_number < 8);
  OpponentSummary o;
  o.wizard_number = wizard_number;
  o.name = std::string(wizard_name_table(world.game)[wizard_number]);
  o.tally_row = world.kill_tally[wizard_number];
  o.x = static_cast<float>(wizard.x) / 256.0f;
  o.y = static_cast<float>(wizard.y) / 256.0f;
  o.z = static_cast<float>(wizard.z) / 256.0f;
  // Kept within 0..1: a zero maximum skips the division, negative life counts as 0, and 1500 of
  // 1000 gives 1.
  o.life_fraction = wizard.max_life == 0 ? 0.0f
                                         : std::min(static_cast<float>(std::max(wizard.act_life, 0)) /
                                                        static_cast<float>(wizard.max_life),
                                                    1.0f);
  o.out = out;
  // The xor flips bit 0, so out 0 gives active 1 and out 1 gives 0, but only while f70 is 1.
  o.active = wizard.f70 == 1 ? static_cast<uint8_t>(out ^ 1u) : 0;
  return o;
}

}  // namespace

void collect_whirlwind_seat_rows(const World& world, const TickContext& context, uint8_t first, uint8_t end,
                                 uint16_t owner, std::vector<WhirlwindSelectionRow>& rows) {
  // Both fixes must be on; otherwise foreign and held keep their row defaults, as they do for the
  // owner's own seat.
  const bool grab = fix_on(Fix::VN2_WW_HUMAN_GRAB) && fix_on(Fix::VN2_WW_MIDRING);
  for (uint32_t s = first; s < end; ++s) {
    const uint8_t seat = static_cast<uint8_t>(s);
    RUV_ASSERT(seat < world.vn2_seat_vaskels.size() && seat < world.g.human_tag.size());
    const uint16_t v = world.vn2_seat_vaskels[seat];
    const SeatPoint p = seat_position(world, context, seat);
    WhirlwindSelectionRow row;
    row.vaskel = v;
    row.x = p.x;
    row.y = p.y;
    row.z = p.z;
    // The mask keeps the heading in 0..2047, so 2050 becomes 2.
    row.heading = seat_heading(world, context, seat) & 2047u;
    if (grab && v != 0 && v < world.g.ent.size() && world.g.human_tag[seat] != owner) {
      row.foreign = 1;
      row.held = (world.g.ent[v].flags >> 22) & 1u;
    }
    row.seat = seat;
    rows.push_back(row);
  }
}

void collect_seat_point_rows(const World& world, uint8_t first, uint8_t end, std::span<const uint16_t> target_words,
                             std::span<const uint8_t> alive_bytes, bool flag, SeatHiding hiding,
                             std::vector<SeatPointRow>& rows) {
  const bool chain_fix = fix_on(Fix::HUMAN_ON_WIZ_CHAIN);
  for (uint32_t s = first; s < end; ++s) {
    const uint8_t seat = static_cast<uint8_t>(s);
    RUV_ASSERT(seat < target_words.size() && seat < alive_bytes.size());
    RUV_ASSERT(seat < world.vn2_seat_vaskels.size() && seat < world.vn1_seat_vaskels.size());
    const bool hidden = seat_hidden(world, seat, hiding);
    // With the fix on, the caller's bytes decide, even if the seat's state has changed since they
    // were taken. With it off, a dying seat already counts as not alive.
    const bool alive = fix_on(Fix::RIVAL_HUMAN_CHAIN_TOP) ? alive_bytes[seat] != 0 : seat_state(world, seat) == 0;
    const uint16_t t = target_words[seat];
    const uint16_t v = std::max(world.vn2_seat_vaskels[seat], world.vn1_seat_vaskels[seat]);
    SeatPointRow row;
    // Target word in bits 0-15, chain mark in bit 16, seat from bit 24: seat 2 with target 5 gives
    // 0x02000005, or 0x02010005 once marked.
    row.word = t | (static_cast<uint32_t>(seat) << 24);
    bool eligible;
    if (chain_fix && v != 0 && v < world.g.ent.size() && world.g.ent[v].class64 == kClassWizard &&
        world.g.ent[v].model65 == 0) {
      if (t != 0) row.word |= 1u << 16;
      // A seat with a non-zero target word is not tested for being alive here; the branch below
      // always tests it.
      eligible = t != 0 ? !hidden : alive && !hidden;
    } else {
      eligible = alive && !hidden && (t == 0 || flag);
    }
    row.eligible = eligible ? 1 : 0;
    rows.push_back(row);
  }
}

void collect_candidate_rows_vn2(const World& world, std::span<const uint16_t> slots, uint16_t px, uint16_t py,
                                std::vector<CandidateRowVn2>& rows) {
  for (uint16_t s : slots) {
    const Entity& e = pool_entity(world, s);
    rows.push_back({s, e.f146, e.x, e.y, distance_sq(e.x, e.y, px, py)});
  }
}

void collect_candidate_rows_vn1(const World& world, std::span<const uint16_t> slots, uint16_t px, uint16_t py,
                                std::vector<CandidateRowVn1>& rows) {
  for (uint16_t s : slots) {
    const Entity& e = pool_entity(world, s);
    rows.push_back({s, e.f146, e.x, e.y, e.z, 0, distance_sq(e.x, e.y, px, py)});
  }
}

void collect_awake_order(const World& world, std::span<const uint8_t> chain_ids, std::vector<uint64_t>& rows) {
  const auto& chains = world.g.mob_chains.chains;
  // Chains follow the order of the ids, a repeated id appends its chain again, and an id beyond
  // the table is skipped.
  for (uint8_t id : chain_ids)
    if (id < chains.size()) rows.insert(rows.end(), chains[id].begin(), chains[id].end());
}

void collect_rival_rows(const World& world, std::vector<OpponentSummary>& rows) {
  for (const RivalVn1& rival : world.rivals) {
    OpponentSummary o = rival_row(world, rival.wizard, rival.wizard_number, rival.eliminated);
    o.mana = rival.mana;
    o.mana_capacity = rival.mana_max;
    o.invisible = rival.invisible_up;
    rows.push_back(std::move(o));
  }
  for (const RivalVn2& rival : world.vn2_rivals) {
    OpponentSummary o = rival_row(world, rival.wizard, rival.wizard_number, rival.banished);
    // A negative purse shows as 0, whereas first-game mana above is copied unchanged.
    o.mana = std::max(rival.purse, 0);
    o.mana_capacity = rival.max_purse;
    o.invisible = rival.invisible_on;
    const uint16_t token = rival.book.tokens[kVn2SpellMorph];
    o.token_active = (token != 0 && token < world.g.ent.size() && world.g.ent[token].f26 > 0) ? 1 : 0;
    rows.push_back(std::move(o));
  }
}

std::vector<OpponentSummary> collect_rival_views(const World& world) {
  std::vector<OpponentSummary> rows;
  rows.reserve(world.rivals.size() + world.vn2_rivals.size());
  collect_rival_rows(world, rows);
  return rows;
}

}  // namespace ruv::sim
