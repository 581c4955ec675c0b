/*
 * Turns the tick's inputs and the world's seat data into the row lists that step functions read,
 * and adds small searches over creature chains, spell tokens and objectives. The seat collectors
 * keep input order but differ in where a position comes from and in whether dead seats are
 * dropped, kept or flagged, so they are not interchangeable. They copy values at the call, so a
 * list does not follow later changes to the world. Most functions only read the world; the
 * exceptions fire a switch, restore the level table or edit a container passed in.
 */
#include "sim/engine/tick_support.hpp"

#include <algorithm>
#include <cmath>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seat_views.hpp"
#include "sim/engine/world_services.hpp"

namespace ruv::sim {
namespace {

// The same 16 bits are read as signed: an x of 40000 becomes -25536.
Position position_of(const SeatPoint& p) {
  return Position{static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), p.z};
}

// This reads the seat view's dead_copy, not the input's seat_state that collect_live_input_poses
// uses, so the two can differ within a tick.
bool scratch_live(const World& w, uint8_t seat) {
  RUV_ASSERT(seat < w.g.seat_view.size());
  return w.g.seat_view[seat].dead_copy == 0;
}

// Slot 0 means no token. The thing must also be a spell of model 16 that is not hidden, so a stale
// slot number holding something else is refused.
bool usable_castle_token(const World& w, uint16_t slot) {
  const Entity* e = find_thing(w.g, slot);
  return slot != 0 && e != nullptr && e->class64 == kClassVn1Spell && e->model65 == 16 && (e->flags & kEntHidden) == 0;
}

// The cursor resumes: next moves past a model before it is tested, so the following call continues
// after the last hit. The extra model is tried once, after the range. Models beyond the chain
// table never reach test, which may therefore index chains freely.
template <class Test>
bool next_model(ModelCursor& c, const World& w, Test test) {
  const size_t chains = w.g.mob_chains.chains.size();
  while (c.next <= c.last) {
    const uint32_t m = c.next++;
    if (m < chains && test(m)) {
      c.model = m;
      return true;
    }
  }
  if (!c.extra_done) {
    c.extra_done = true;
    if (c.extra < chains && test(c.extra)) {
      c.model = c.extra;
      return true;
    }
  }
  return false;
}

}  // namespace

uint16_t float_cells_to_units(float cells) {
  float m = std::fmod(cells, 256.0f);
  if (std::isnan(m)) return 0;  // an infinite or NaN row value
  if (m < 0.0f) m += 256.0f;
  return static_cast<uint16_t>(std::clamp(m * 256.0f, 0.0f, 65535.0f));
}

// Heights saturate where x and y wrap: 200 cells would be 51200 and becomes 32767. NaN is caught
// first because clamp would let it through to an undefined integer conversion.
int16_t teleport_row_height(float z) {
  if (std::isnan(z)) return 0;
  return static_cast<int16_t>(std::clamp(z * 256.0f, -32768.0f, 32767.0f));
}

std::vector<SeatPoseRow> pack_tick_input_rows(std::span<const TickInput> inputs) {
  std::vector<SeatPoseRow> rows;
  for (const TickInput& in : inputs) rows.push_back({in.seat, in.pose});
  return rows;
}

std::vector<SeatPoseRow> pack_tick_input_rows_b(const World& world, std::span<const TickInput> inputs) {
  std::vector<SeatPoseRow> rows = pack_tick_input_rows(inputs);
  // Both fixes must be on for a pending warp to show in the rows; otherwise the first game also
  // gets the plain input poses.
  if (is_vn2(world.game) || !fix_on(Fix::VN1_TRIGGER_WARP_POSE) || !fix_on(Fix::VN1_TELEPORT_MAIL_SEAT)) return rows;
  for (SeatPoseRow& r : rows) {
    RUV_ASSERT(r.seat < world.pending_teleport.size());
    const PendingTeleport& t = world.pending_teleport[r.seat];
    if (t.state == 2) continue;
    r.pose.x = float_cells_to_units(t.x);
    r.pose.y = float_cells_to_units(t.y);
    // Bit 0 of the state: the rows hold 0, 1 (with a height) or 2 (none), so state 1 alone.
    if ((t.state & 1u) != 0) r.pose.z = teleport_row_height(t.z);
  }
  return rows;
}

// Dead seats are dropped and the seat number with them, so an index here does not match an index
// into inputs.
std::vector<Position> collect_input_positions(const World& world, std::span<const TickInput> inputs) {
  std::vector<Position> out;
  for (const TickInput& in : inputs)
    if (scratch_live(world, in.seat)) out.push_back(position_of(context_seat_position(world, in.context)));
  return out;
}

std::vector<SeatPositionRow> collect_input_seat_positions(const World& world, std::span<const TickInput> inputs) {
  std::vector<SeatPositionRow> out;
  for (const TickInput& in : inputs) out.push_back({in.seat, context_seat_position(world, in.context)});
  return out;
}

// Dead seats stay in the list with a false flag, so row i always belongs to input i.
std::vector<InputPositionRow> pack_input_positions(const World& world, std::span<const TickInput> inputs) {
  std::vector<InputPositionRow> out;
  for (const TickInput& in : inputs)
    out.push_back({context_seat_position(world, in.context), in.seat, scratch_live(world, in.seat)});
  return out;
}

std::vector<SeatPositionRow> collect_live_input_poses(const World& world, std::span<const TickInput> inputs) {
  std::vector<SeatPositionRow> out;
  for (const TickInput& in : inputs) {
    if (in.seat_state != 0) continue;
    SeatPoint p;
    // A seat without such a thing still gets a row, placed at its fallback position.
    if (const auto v = seat_vaskel_thing(world, in.seat)) {
      const Entity& e = thing(world.g, *v);
      p = SeatPoint{e.x, e.y, e.z};
    } else {
      RUV_ASSERT(in.seat < world.seat_fallback.size());
      p = world.seat_fallback[in.seat];
    }
    out.push_back({in.seat, p});
  }
  return out;
}

std::vector<uint16_t> collect_inputs_without_vaskel(const World& world, std::span<const TickInput> inputs) {
  // Unless all three fixes are on, every input is listed whatever its slot holds. An entry can be
  // 0 for a seat with no pinned slot.
  const bool all = !fix_on(Fix::HUMAN_ON_WIZ_CHAIN) || !fix_on(Fix::HUMAN_RECORD_CLASS3) || !fix_on(Fix::HUMAN_RECORD_MIRROR);
  std::vector<uint16_t> out;
  for (const TickInput& in : inputs) {
    const uint16_t slot = pinned_vaskel_slot(world.g, in.seat);
    const Entity* e = slot == 0 ? nullptr : find_thing(world.g, slot);
    const bool vaskel = e != nullptr && e->class64 == kClassWizard && e->model65 == 0;
    if (all || !vaskel) out.push_back(slot);
  }
  return out;
}

std::vector<std::pair<uint16_t, uint16_t>> collect_wake_centers(const World& world, std::span<const TickInput> inputs) {
  std::vector<std::pair<uint16_t, uint16_t>> out;
  for (const TickInput& in : inputs) out.push_back(seat_wake_center(world, in.seat, in.pose.x, in.pose.y, false));
  return out;
}

std::vector<uint16_t> collect_seat_book_tokens(const World& world, uint8_t seat, uint8_t first, uint8_t end) {
  RUV_ASSERT(seat < world.vn2_book.books.size());
  const SpellBook& book = world.vn2_book.books[seat];
  std::vector<uint16_t> out;
  // end is exclusive and the index stops at 25: first 20 with end 40 reads 20 to 25.
  for (uint32_t s = first; s < end && s <= 25; ++s) {
    const uint16_t t = book.tokens[s];
    if (t > 1 && is_owned_spell_token(world, t)) out.push_back(t);
  }
  return out;
}

std::vector<int32_t> collect_owned_tokens(const World& world, std::span<const int32_t> values) {
  std::vector<int32_t> out;
  // The range is checked before narrowing, since 65537 would otherwise be cut to slot 1.
  for (int32_t v : values)
    if (v > 0 && v <= 0xFFFF && is_owned_spell_token(world, static_cast<uint16_t>(v))) out.push_back(v);
  return out;
}

bool next_nonempty_row(ModelCursor& cursor, const World& world) {
  const MobChains& mc = world.g.mob_chains;
  return next_model(cursor, world, [&](uint32_t m) {
    // A chain counts only up to its cursor: five entries with a cursor of 0 are an empty row.
    // next_nonempty_bucket ignores the cursors and would report that chain as filled.
    const uint64_t cut = m < mc.cursors.size() ? mc.cursors[m] : kUnlimitedCursor;
    return std::min<uint64_t>(mc.chains[m].size(), cut) > 0;
  });
}

bool next_nonempty_bucket(ModelCursor& cursor, const World& world) {
  return next_model(cursor, world, [&](uint32_t m) { return !world.g.mob_chains.chains[m].empty(); });
}

uint8_t thing_breathe_category(uint8_t class64, uint8_t model65) {
  if (class64 == kClassVn2Token) return 0;
  if (class64 == kClassCreature) return 1;
  if (class64 == kClassWizard) return 3;
  if (class64 == kClassEffect) {
    if (model65 == 39 || model65 == 45 || model65 == 57 || model65 == 78) return 3;
    if (model65 == 76 || model65 == 77) return fix_on(Fix::ORB_BREATHE_HOME) ? 3 : 2;
  }
  return 2;
}

void countdown_map_values(SlotMap& map) {
  // An entry of 3 goes to 2, then 1, and is erased on the third call. erase returns the following
  // iterator, so the loop advances by hand only when it keeps an entry.
  for (auto it = map.begin(); it != map.end();) {
    if (it->second <= 1) {
      it = map.erase(it);
    } else {
      --it->second;
      ++it;
    }
  }
}

std::pair<uint16_t, uint8_t> remove_row_at(std::vector<std::pair<uint16_t, uint8_t>>& rows, size_t index) {
  RUV_ASSERT(index < rows.size());
  // The row is copied before the erase, which shifts later rows down by one and keeps their order.
  const auto row = rows[index];
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
  return row;
}

// A seat's wizard is answered from its ring alone, even when that token is unusable: ok is then
// false with the slot filled in. A rival's unusable token instead falls through to the pool scan,
// which starts at 1 because slot 0 means none.
SeatSlot castle_token_of_wizard(const World& world, uint16_t wizard) {
  for (size_t s = 0; s < world.g.human_tag.size(); ++s) {
    if (world.g.human_tag[s] != wizard) continue;
    const uint16_t t = world.player.at(s).ring_tokens[16];
    return SeatSlot{usable_castle_token(world, t), t};
  }
  for (const RivalVn1& r : world.rivals) {
    if (r.wizard != wizard) continue;
    if (usable_castle_token(world, r.tokens[16])) return SeatSlot{true, r.tokens[16]};
    break;
  }
  for (size_t i = 1; i < world.g.ent.size(); ++i) {
    const auto slot = static_cast<uint16_t>(i);
    if (usable_castle_token(world, slot) && world.g.ent[i].id24 == wizard) return SeatSlot{true, slot};
  }
  return SeatSlot{};
}

// The first matching seat uses up the switch, and the return keeps later rows from firing it
// again.
void fire_switch_if_pressed(World& world, uint16_t sw, bool want, std::span<const SeatPositionRow> rows) {
  for (const SeatPositionRow& r : rows) {
    const uint32_t point = uint32_t{r.point.x} | uint32_t{r.point.y} << 16;
    if (!vn2_switch_pressed_by(world, r.seat, sw, want, point)) continue;
    dispatch_switch_items(world, thing(world.g, sw).id24, true);
    thing(world.g, sw).flags |= kEntHidden;
    world.item_changed = 1;
    return;
  }
}

void reset_level_table(World& world) { world.table = world.table_as_built; }

MarkerIds collect_marker_ids(const World& world) {
  MarkerIds out;
  out.counter = world.objective_index;
  out.rows.reserve(world.objectives.size());
  for (const ObjectiveRow& row : world.objectives) out.rows.emplace_back(row.kind, row.state);
  return out;
}

}  // namespace ruv::sim
