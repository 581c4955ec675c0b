#pragma once
// Small shared terms of the second game's rival rules (one definition for their .cpp files).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/world.hpp"
#include "sim/vn2/mobs.hpp"

namespace ruv::sim::rv2 {

// The live part of an id chain (its first min(cursor, length) entries).
inline std::span<const uint16_t> live(const IdChain& chain) {
  const auto n = static_cast<size_t>(std::min<uint64_t>(chain.cursor, chain.ids.size()));
  return std::span<const uint16_t>(chain.ids.data(), n);
}

// 16-bit wrapped difference b - a, read signed.
inline int32_t diff16(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(b - a)); }

// Squared planar distance on 16-bit wrapped differences (unsigned 32-bit sum).
inline uint32_t sq_dist(uint16_t ax, uint16_t ay, uint16_t bx, uint16_t by) {
  const int32_t dx = diff16(ax, bx), dy = diff16(ay, by);
  return static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy);
}

// Heading from a to b.
inline uint16_t heading_to(uint16_t ax, uint16_t ay, uint16_t bx, uint16_t by) {
  return atan2_2048(static_cast<int16_t>(diff16(ax, bx)), static_cast<int16_t>(diff16(ay, by)));
}

// Angular distance of two headings, 0..1024.
inline uint16_t fold(uint16_t a, uint16_t b) {
  const uint16_t d = static_cast<uint16_t>((a - b) & 2047u);
  return d > 1024 ? static_cast<uint16_t>(2048 - d) : d;
}

// The type row of the wizard (row above 156 aborts).
inline const MobTypeRow& row_of(const Entity& e) { return vn2_mob_type_row(e.type_row); }

// The seat's position: its vaskel's (seat_vaskel_thing), else its pose row.
inline SeatPoint seat_place(const World& w, uint8_t seat) { return seat_point(w, seat); }

// Position of an id: a seat's id gives the seat's position, any other value its entity's (none
// outside the pool).
inline std::optional<SeatPoint> id_place(const World& w, uint16_t id) {
  if (const auto seat = seat_of_tag(w, id)) return seat_place(w, *seat);
  const Entity* e = find_thing(w.g, id);
  if (e == nullptr) return std::nullopt;
  return SeatPoint{e->x, e->y, e->z};
}

// An entity slot that lies inside the pool and is not 0.
inline bool valid_slot(const World& w, uint16_t slot) { return slot != 0 && slot < w.g.ent.size(); }

// The rival random draw: one step of the shared word, (x >> 16) & 32767.
inline uint32_t draw(World& w) { return step_crt_rand(w.g); }

}  // namespace ruv::sim::rv2
