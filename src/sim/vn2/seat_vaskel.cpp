/*
 * Gives a seat its own pool entity and ties the two together. It checks that the seat lacks one
 * and has a start marker, claims and clears a slot, sets the start pose, then records the slot in
 * the seat tables. Those writes come last, so an early return leaves the tables unchanged.
 */
#include "sim/vn2/seat_vaskel.hpp"

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"

namespace ruv::sim {

void create_vn2_seat_vaskel(World& world, uint8_t seat) {
  World& w = world;
  if (!fix_on(Fix::VN2_NATIVE_HUMAN_RECORD)) return;
  // 0 means no entity yet, which makes a repeated call harmless.
  if (seat_row(w.vn2_seat_vaskels, seat) != 0) return;
  const uint8_t wizard = seat_row(w.g.human_seat, seat);
  if (wizard >= w.start_markers.size() || (w.start_markers[wizard].present & 1u) == 0) return;
  const StartMarker marker = w.start_markers[wizard];
  const auto made = alloc_thing_slot(w);
  if (!made) return;
  const uint16_t v = *made;
  {
    Entity& e = thing(w.g, v);
    // The random state and b167 belong to the slot and must survive the clearing.
    const uint32_t rand = e.rand;
    const uint8_t spare = e.b167;
    e = Entity{};
    e.rand = rand;
    e.b167 = spare;
  }
  if (fix_on(Fix::VN2_NATIVE_HUMAN_START_POSE)) {
    // Centre of the marker's cell: cell 3 gives 3 * 256 + 128 = 896.
    const auto x = static_cast<uint16_t>((static_cast<uint16_t>(marker.x) & 0xFFu) * 256u + 128u);
    const auto y = static_cast<uint16_t>((static_cast<uint16_t>(marker.y) & 0xFFu) * 256u + 128u);
    const auto z = static_cast<int16_t>(terrain_height_at(w.g.t.height, x, y) + 256);
    Entity& e = thing(w.g, v);
    e.x = x;
    e.y = y;
    e.z = z;
    set_seat_position(w, seat, SeatPoint{x, y, z});
    if (fix_on(Fix::NATIVE_HUMAN_SEAT)) update_seat_tile_link(w, seat, x, y);
  }
  seat_row(w.vn2_seat_vaskels, seat) = v;
  seat_row(w.g.vn2_pinned, seat) = v;
  if (fix_on(Fix::HUMAN_SLOT_TAG)) {
    seat_row(w.g.human_tag, seat) = v;
    thing(w.g, v).id24 = v;
  } else {
    seat_row(w.g.human_tag, seat) = 0xFFFF;
  }
}

}  // namespace ruv::sim
