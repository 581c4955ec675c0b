#pragma once
// The entity pool and the map-cell lists. Which slot a new entity gets, what a freed slot goes
// back to, and where an entity sits in its cell's list decide the order of every later search, so
// every order here is behaviour: the free stack pops from its end, collections run from the
// highest slot down, and new members go to the head of a cell list.
//
// The operations work on the engine globals (a World's `g`, or a copy made by clone_world). A slot,
// cell or seat outside its table is an internal invariant violation and aborts; data from outside
// (snapshots, files, peers) is checked by its decoder, with find_thing for slots.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/engine/world.hpp"

namespace ruv::sim {

inline constexpr uint32_t kRecycleRebuildMask = 0x20000;

// The entity at `slot`; aborts for a slot outside the pool.
inline Entity& thing(EngineGlobals& g, uint64_t slot) {
  RUV_ASSERT(slot < g.ent.size());
  return g.ent[static_cast<size_t>(slot)];
}
inline const Entity& thing(const EngineGlobals& g, uint64_t slot) {
  RUV_ASSERT(slot < g.ent.size());
  return g.ent[static_cast<size_t>(slot)];
}

// The entity at `slot`, or null when the slot lies outside the pool (for checking outside data).
inline Entity* find_thing(EngineGlobals& g, uint64_t slot) {
  return slot < g.ent.size() ? &g.ent[static_cast<size_t>(slot)] : nullptr;
}
inline const Entity* find_thing(const EngineGlobals& g, uint64_t slot) {
  return slot < g.ent.size() ? &g.ent[static_cast<size_t>(slot)] : nullptr;
}

// The seat's vaskel slot as the engine core keeps it: the larger of vn2_pinned and vn1_pinned.
uint16_t pinned_vaskel_slot(const EngineGlobals& g, size_t seat);

// A slot holding a freshly reset record (class 0), or none when neither the free stack nor the
// recycle list yields one (`exhausted` counts that).
std::optional<uint16_t> alloc_thing_slot(EngineGlobals& g);
// Every write that may set the recyclable bit of a thing calls this: a full pool's next allocation
// then scans for things to take over again instead of trusting the last fruitless scan.
inline void note_recyclable_flag(EngineGlobals& g) { g.recycle_scan.dry = false; }
// At a tick's start and after a restore: whatever ran since may have changed the pool.
inline void forget_recycle_scan(EngineGlobals& g) { g.recycle_scan.dry = false; }

// One more allocation right after one that found no slot, with nothing made, freed or flagged in
// between: it fails the same way, so only the failure is counted, without a rescan of the pool.
void count_repeated_alloc_failure(EngineGlobals& g);
// Unlinks the entity, marks the slot free and pushes it on the free stack.
void free_thing_slot(EngineGlobals& g, uint16_t slot);
// Links an unlinked entity at the head of the cell of (x, y) with that position; a linked one is
// left alone.
void place_thing(EngineGlobals& g, uint16_t slot, uint16_t x, uint16_t y, int16_t z);
// Sets the position, relinking at the head of the new cell when the cell changes.
void move_thing(EngineGlobals& g, uint16_t slot, uint16_t x, uint16_t y, int16_t z);
// Unlinks and links the entity again into the cell of its position.
void relink_thing(EngineGlobals& g, uint16_t slot);
// Removes the entity from its cell list (nothing for an unlinked entity).
void unlink_thing(EngineGlobals& g, uint16_t slot);

// Keeps the seat's player_chain link (and, with the HUMAN_TILE_LINK fix on, its vaskel's cell
// link) in step with (x, y).
void update_seat_tile_link(EngineGlobals& g, size_t seat, uint16_t x, uint16_t y);
// Fix on: puts the seat's vaskel back into its cell list where player_chain says.
void restore_seat_tile_link(EngineGlobals& g, size_t seat);
// Fix on: recomputes player_chain from the vaskel's actual links.
void rebuild_seat_tile_link(EngineGlobals& g, size_t seat);

// Free slots of [first, end) not in `keep`, highest first.
std::vector<uint16_t> collect_free_slots(std::span<const uint16_t> keep, std::span<const Entity> pool, uint16_t first,
                                         uint16_t end);
// Live slots of [first, end) whose flags share a bit with `mask`, highest first.
std::vector<uint16_t> collect_recyclable_things(std::span<const Entity> pool, uint32_t mask, uint16_t first,
                                                uint16_t end);
// free := the free slots not in `keep`.
void rebuild_free_stack(EngineGlobals& g, std::span<const uint16_t> keep);
// vn2_recycle := the live slots whose flags meet `mask`.
void rebuild_recycle_list(EngineGlobals& g, uint32_t mask);
// The full rebuild after a restore.
void rebuild_free_lists(EngineGlobals& g, std::span<const uint16_t> keep);

// n empty chains, every cursor unlimited.
void reset_mob_chains(MobChains& chains, size_t n);
// Chain n cut at its cursor; none when n is not a chain.
std::optional<std::span<const uint16_t>> mob_chain_slice(const MobChains& chains, size_t n);
std::optional<std::span<const uint16_t>> mob_chain_entries(const EngineGlobals& g, uint8_t n);

// A break in the map-cell lists, for checking pools that come from outside (snapshots) and for
// tests: `member` names what is wrong ("map_entity", "ent.next20", "ent.prev22").
struct CellLinkFault {
  const char* member = "";
  std::string text;
};
// Always: 65,536 heads; every head and every entity's next20 and prev22 inside the pool; no slot
// reached twice walking the lists (no cycles, no shared tails). With `strict` also: only live,
// linked entities lying in their own cell, back links matching, no self links, and every linked
// entity in a list.
std::optional<CellLinkFault> find_cell_link_fault(const EngineGlobals& g, bool strict);

// Counts one level object that could not be placed.
void count_misfit_pair(EngineGlobals& g, uint16_t class_, uint16_t model);

// The same operations on a World.
inline std::optional<uint16_t> alloc_thing_slot(World& w) { return alloc_thing_slot(w.g); }
inline void free_thing_slot(World& w, uint16_t slot) { free_thing_slot(w.g, slot); }
inline void place_thing(World& w, uint16_t slot, uint16_t x, uint16_t y, int16_t z) { place_thing(w.g, slot, x, y, z); }
inline void move_thing(World& w, uint16_t slot, uint16_t x, uint16_t y, int16_t z) { move_thing(w.g, slot, x, y, z); }
inline void relink_thing(World& w, uint16_t slot) { relink_thing(w.g, slot); }
inline void unlink_thing(World& w, uint16_t slot) { unlink_thing(w.g, slot); }
inline void update_seat_tile_link(World& w, size_t seat, uint16_t x, uint16_t y) { update_seat_tile_link(w.g, seat, x, y); }
inline void restore_seat_tile_link(World& w, size_t seat) { restore_seat_tile_link(w.g, seat); }
inline void rebuild_seat_tile_link(World& w, size_t seat) { rebuild_seat_tile_link(w.g, seat); }
inline void rebuild_free_lists(World& w, std::span<const uint16_t> keep) { rebuild_free_lists(w.g, keep); }
inline std::optional<std::span<const uint16_t>> mob_chain_entries(const World& w, uint8_t n) {
  return mob_chain_entries(w.g, n);
}
inline void count_misfit_pair(World& w, uint16_t class_, uint16_t model) { count_misfit_pair(w.g, class_, model); }

// The isqrt distance from the entity's point to (x, y, z), axes wrapping.
uint32_t distance_3d(const Entity& e, uint16_t x, uint16_t y, int16_t z);

}  // namespace ruv::sim
