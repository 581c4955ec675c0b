// Second-game creatures: seat ids, target positions, the target scans and the kin search.
#include <algorithm>

#include "platform/result.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn2/mobs.hpp"

namespace ruv::sim {

namespace {

// The folded angle between two headings, 0..1024.
uint32_t folded_angle(uint32_t a, uint32_t b) {
  // The smaller way round the circle: headings 2000 and 100 differ by 1900 one way and 148 the
  // other, so the result is 148.
  const uint32_t g = (a - b) & 2047u;
  return std::min(g, 2048u - g);
}

// All three fixes must be on. The scans then leave a vaskel's seat to the wizard chain, so that it
// isn't offered twice.
bool human_on_wizard_chain() {
  return fix_on(Fix::HUMAN_ON_WIZ_CHAIN) && fix_on(Fix::HUMAN_RECORD_CLASS3) && fix_on(Fix::HUMAN_RECORD_MIRROR);
}

// The seat's entity (the larger of its two per-seat thing ids) is a vaskel.
bool seat_entity_is_vaskel(const World& world, uint8_t seat) {
  const Entity* e = find_thing(world.g, pinned_vaskel_slot(world.g, seat));
  return e != nullptr && e->class64 == kClassWizard && e->model65 == 0;
}

// Tells whether a slot belongs to a seat, which the scans need because seats are offered under
// their tag and not their slot.
std::optional<uint8_t> seat_of_entity(const World& world, uint16_t slot) {
  for (size_t s = 0; s < seat_count(world); ++s)
    if (pinned_vaskel_slot(world.g, s) == slot) return static_cast<uint8_t>(s);
  return std::nullopt;
}

// The nearest qualifying candidate of one scan: squared distance within the radius, bearing
// inside the cone; the first met stays on ties.
struct ConeScan {
  uint16_t x = 0, y = 0, heading = 0;
  int64_t radius_sq = 0;
  uint32_t cone = 0;
  std::optional<uint16_t> best;
  int64_t best_sq = 0;

  void offer(uint16_t id, uint16_t cx, uint16_t cy) {
    // Differences wrap at the map edge, so a candidate just across it counts as near.
    const auto dx = static_cast<int16_t>(static_cast<uint16_t>(cx - x));
    const auto dy = static_cast<int16_t>(static_cast<uint16_t>(cy - y));
    const int64_t d_sq = int64_t{dx} * dx + int64_t{dy} * dy;
    // The radius is inclusive and the cone exclusive. A cone of 512 takes in everything less than
    // a quarter turn to either side, and a cone of 0 accepts nothing.
    if (d_sq > radius_sq || folded_angle(heading, atan2_2048(dx, dy)) >= cone) return;
    if (!best || d_sq < best_sq) {
      best = id;
      best_sq = d_sq;
    }
  }
};

// Looks along f30, the direction the creature faces now, not the f34 it is turning toward. A
// negative cone word becomes 0, since as unsigned it would admit every angle.
ConeScan cone_scan_of(const World& world, uint16_t slot) {
  const Entity& e = thing(world.g, slot);
  const MobTypeRow& row = vn2_mob_type_row(e.type_row);
  ConeScan scan;
  scan.x = e.x;
  scan.y = e.y;
  scan.heading = e.f30;
  scan.radius_sq = int64_t{row[kMobScanRadius]} * row[kMobScanRadius];
  scan.cone = static_cast<uint32_t>(std::max<int16_t>(row[kMobScanCone], 0));
  return scan;
}

void offer_seat(const World& world, const TickContext& context, ConeScan& scan, uint8_t seat) {
  const SeatPoint p = seat_position(world, context, seat);
  // The tag is what ends up as the target id, and vn2_seat_of_id turns it back into a seat when
  // the position is needed.
  scan.offer(world.g.human_tag[seat], p.x, p.y);
}

// Step 2 of both scans: the wizard chain's live entries.
void offer_wizard_chain(const World& world, const TickContext& context, ConeScan& scan) {
  const IdChain& chain = world.g.wiz_chain;
  // Only entries before the cursor are in use, and the smaller of the two counts keeps the walk
  // inside the list.
  const auto n = static_cast<size_t>(std::min<uint64_t>(chain.ids.size(), chain.cursor));
  for (size_t i = 0; i < n; ++i) {
    const uint16_t id = chain.ids[i];
    // An entry that is a seat's entity is judged by the seat's own rules and position, then
    // offered under its tag. It must not go on to the plain entity test below.
    if (const auto seat = seat_of_entity(world, id)) {
      if (!seat_hidden_from_scan(world, context, *seat)) offer_seat(world, context, scan, *seat);
      continue;
    }
    const Entity& e = thing(world.g, id);
    if ((e.flags & kEntInvisible) == 0) scan.offer(id, e.x, e.y);
  }
}

}  // namespace

// Also the test for whether an id means a seat at all, so target lookups ask this first and treat
// the rest as entity slots.
std::optional<uint8_t> vn2_seat_of_id(const World& world, uint16_t id) {
  const auto& tags = world.g.human_tag;
  for (size_t s = 0; s < tags.size(); ++s)
    if (tags[s] == id) return static_cast<uint8_t>(s);
  return std::nullopt;
}

// Checks only that the id is in range. Dead or hidden entities still give a position; use the live
// variants when that matters.
std::optional<Position> thing_or_seat_position(const World& world, const TickContext& context, uint16_t id) {
  if (const auto seat = vn2_seat_of_id(world, id)) {
    const SeatPoint p = seat_position(world, context, *seat);
    return Position{static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), p.z};
  }
  if (id >= world.g.ent.size()) return std::nullopt;
  const Entity& e = world.g.ent[id];
  return Position{static_cast<int16_t>(e.x), static_cast<int16_t>(e.y), e.z};
}

// For entities the height is returned as 0, so the result suits flat comparisons only. Id 0 is
// refused unless it is a seat's tag.
std::optional<Position> live_target_position(const World& world, const TickContext& context, uint16_t id) {
  if (const auto seat = vn2_seat_of_id(world, id)) {
    if (seat_thing_dead(world, context, *seat)) return std::nullopt;
    const SeatPoint p = seat_position(world, context, *seat);
    return Position{static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), p.z};
  }
  if (id == 0 || id >= world.g.ent.size()) return std::nullopt;
  const Entity& e = world.g.ent[id];
  if (e.class64 == 0 || e.act_life < 0 || (e.flags & kEntHidden) != 0) return std::nullopt;
  return Position{static_cast<int16_t>(e.x), static_cast<int16_t>(e.y), 0};
}

// Unlike live_target_position this returns the entity's real height, which the chase and flee
// distances include. No result means the target is gone and the caller goes back to wandering.
std::optional<Position> live_target_point(const World& world, const TickContext& context, uint16_t id) {
  if (const auto seat = vn2_seat_of_id(world, id)) {
    if (seat_thing_dead(world, context, *seat)) return std::nullopt;
    const SeatPoint p = seat_position(world, context, *seat);
    return Position{static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), p.z};
  }
  if (id >= world.g.ent.size()) return std::nullopt;
  const Entity& e = world.g.ent[id];
  if (e.class64 == kClassFree || e.act_life < 0 || (e.flags & kEntHidden) != 0) return std::nullopt;
  return Position{static_cast<int16_t>(e.x), static_cast<int16_t>(e.y), e.z};
}

bool seat_hidden_from_scan(const World& world, const TickContext& context, uint8_t seat) {
  return seat_is_invisible(world, seat) || seat_thing_dead(world, context, seat);
}

// With the chain rules and the roster fix on, a vaskel's seat is refused here because
// scan_vn2_mob_targets also walks the wizard chain.
bool class3_seat_scan_pred(const World& world, const TickContext& context, uint8_t seat) {
  if (human_on_wizard_chain() && seat_entity_is_vaskel(world, seat) && fix_on(Fix::VN2_CLASS3_SCAN_ROSTER))
    return false;
  return !seat_is_invisible(world, seat) && !seat_thing_dead(world, context, seat);
}

bool m27_seat_scan_pred(const World& world, uint8_t seat) {
  if (human_on_wizard_chain() && fix_on(Fix::M27_SCAN_ROSTER) && fix_on(Fix::M27_SCAN_ROSTER_LIFE) &&
      seat_entity_is_vaskel(world, seat))
    return false;
  // The death check reads the seat's dead_copy and applies only with the life fix. The final ghost
  // test is a single value shared by all seats.
  if (fix_on(Fix::M27_SCAN_ROSTER_LIFE)) {
    RUV_ASSERT(seat < world.g.seat_view.size());
    if (world.g.seat_view[seat].dead_copy != 0) return false;
  }
  return world.g.player_ghost == 0;
}

// Seats are offered first, so a seat wins a tie in distance against any other wizard.
std::optional<uint16_t> scan_vn2_mob_targets(const World& world, uint16_t slot, const TickContext& context) {
  ConeScan scan = cone_scan_of(world, slot);
  for (size_t s = 0; s < seat_count(world); ++s) {
    const auto seat = static_cast<uint8_t>(s);
    if (class3_seat_scan_pred(world, context, seat)) offer_seat(world, context, scan, seat);
  }
  if (fix_on(Fix::VN2_CLASS3_SCAN_ROSTER)) {
    offer_wizard_chain(world, context, scan);
  } else {
    // Without the roster fix the whole table is walked. Entities that belong to a seat are
    // skipped, since the loop above has already dealt with them.
    for (size_t i = 1; i < world.g.ent.size(); ++i) {
      const Entity& e = world.g.ent[i];
      if (e.class64 != kClassWizard || e.act_life < 0 || (e.flags & (kEntInvisible | kEntHidden)) != 0) continue;
      if (seat_of_entity(world, static_cast<uint16_t>(i))) continue;
      scan.offer(static_cast<uint16_t>(i), e.x, e.y);
    }
  }
  return scan.best;
}

// Walks the wizard chain whatever the roster fix says, and skips vaskel seats by the chain rule
// alone.
std::optional<uint16_t> scan_vn2_wizard_targets(const World& world, uint16_t slot, const TickContext& context) {
  ConeScan scan = cone_scan_of(world, slot);
  const bool chain_rule = human_on_wizard_chain();
  for (size_t s = 0; s < seat_count(world); ++s) {
    const auto seat = static_cast<uint8_t>(s);
    if (chain_rule && seat_entity_is_vaskel(world, seat)) continue;
    if (seat_hidden_from_scan(world, context, seat)) continue;
    offer_seat(world, context, scan, seat);
  }
  offer_wizard_chain(world, context, scan);
  return scan.best;
}

// Returns the nearest creature of the same model that isn't following anyone, so that new
// followers attach to a leader. Needs a chain for the model and finds nothing without one.
std::optional<uint16_t> find_vn2_kin_in_cone(const World& world, uint16_t slot, bool behind) {
  const Entity& e = thing(world.g, slot);
  const auto bucket = mob_chain_entries(world, e.model65);
  if (!bucket) return std::nullopt;
  ConeScan scan = cone_scan_of(world, slot);
  for (const uint16_t k : *bucket) {
    if (k == slot) continue;
    const Entity& kin = thing(world.g, k);
    if (kin.f52 != 0) continue;
    if (!behind) {
      scan.offer(k, kin.x, kin.y);
      continue;
    }
    // Behind: the bearing from the kin to the creature must lie inside the cone.
    const auto dx = static_cast<int16_t>(static_cast<uint16_t>(kin.x - e.x));
    const auto dy = static_cast<int16_t>(static_cast<uint16_t>(kin.y - e.y));
    const int64_t d_sq = int64_t{dx} * dx + int64_t{dy} * dy;
    // The negated differences point from the kin to this creature. That bearing matches the
    // heading when the kin stands directly behind, so the same cone now opens backwards.
    const uint16_t bearing = atan2_2048(static_cast<int16_t>(-dx), static_cast<int16_t>(-dy));
    if (d_sq > scan.radius_sq || folded_angle(scan.heading, bearing) >= scan.cone) continue;
    // Repeats the tie rule of offer, which can't be used here because it tests the forward
    // bearing.
    if (!scan.best || d_sq < scan.best_sq) {
      scan.best = k;
      scan.best_sq = d_sq;
    }
  }
  return scan.best;
}

bool vn2_human_on_wizard_chain() { return human_on_wizard_chain(); }

bool vn2_seat_entity_is_vaskel(const World& world, uint8_t seat) { return seat_entity_is_vaskel(world, seat); }

std::optional<uint8_t> vn2_seat_of_entity(const World& world, uint16_t slot) { return seat_of_entity(world, slot); }

}  // namespace ruv::sim
