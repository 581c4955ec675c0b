#pragma once
// The entity pool and the map-cell lists. Which slot a new entity gets, what a freed slot goes
// back to, and where an entity sits in its cell's list decide the order of every later search, so
// every order here is behaviour: the free stack pops from its end, collections run from the
// highest slot down, and new members go to the head of a cell list.
//
// The operations work on the engine globals (a World's `g`, or a copy made by clone_world). A slot,
// cell or seat outside its table is an internal invariant violation and aborts; data from outside
// (snapshots, files, peers) is checked by its decoder, with find_thing for slots.
#include <bit>
#include <cstdint>
#include <iterator>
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
inline uint16_t pinned_vaskel_slot(const EngineGlobals& g, size_t seat) {
  RUV_ASSERT(seat < g.vn2_pinned.size() && seat < g.vn1_pinned.size());
  return g.vn2_pinned[seat] > g.vn1_pinned[seat] ? g.vn2_pinned[seat] : g.vn1_pinned[seat];
}

// Whether `slot` is some seat's vaskel slot.
bool is_pinned_vaskel_slot(const EngineGlobals& g, uint16_t slot);

// A slot holding a freshly reset record (class 0), or none when neither the free stack nor the
// recycle list yields one (`exhausted` counts that).
std::optional<uint16_t> alloc_thing_slot(EngineGlobals& g);
// Every write that may set the recyclable bit of a thing calls this: a full pool's next allocation
// then scans for things to take over again instead of trusting the last fruitless scan.
inline void note_recyclable_flag(EngineGlobals& g) { g.recycle_scan.dry = false; }
// At a tick's start and after a restore: whatever ran since may have changed the pool.
inline void forget_recycle_scan(EngineGlobals& g) { g.recycle_scan.dry = false; }

// ---- The live-slot index (EngineGlobals::live_slots) ----

inline void mark_live_slot(EngineGlobals& g, uint16_t slot) {
  RUV_ASSERT(slot / 64u < g.live_slots.words.size());
  g.live_slots.words[slot / 64u] |= uint64_t{1} << (slot % 64u);
}
inline void clear_live_slot(EngineGlobals& g, uint16_t slot) {
  RUV_ASSERT(slot / 64u < g.live_slots.words.size());
  g.live_slots.words[slot / 64u] &= ~(uint64_t{1} << (slot % 64u));
}
// The index of the pool as it stands: the slots whose class is not 0. World build and restore call
// it, and so must anything else that writes records into the pool wholesale.
void rebuild_live_slots(EngineGlobals& g);
// The first slot at or after `from` in the index of `words` (the index of a pool of `end` slots);
// `end` when there is none.
inline size_t next_indexed_slot(const uint64_t* words, size_t count, size_t end, size_t from) {
  size_t word = from / 64u;
  if (word >= count) return end;
  uint64_t bits = words[word] & (~uint64_t{0} << (from % 64u));
  while (bits == 0) {
    if (++word == count) return end;
    bits = words[word];
  }
  return word * 64u + static_cast<size_t>(std::countr_zero(bits));
}
// The first slot at or after `from` in the index; the pool length when there is none.
inline size_t next_live_slot(const EngineGlobals& g, size_t from) {
  return next_indexed_slot(g.live_slots.words.data(), g.live_slots.words.size(), g.ent.size(), from);
}

// The slots of the index from `first` on, in ascending order. Each step reads the index anew, so
// a pass sees the things made and freed ahead of its position as a walk over every slot would.
// (The index keeps its storage while the pool keeps its size.)
struct LiveSlotCursor {
  const uint64_t* words = nullptr;
  size_t count = 0;
  size_t end = 0;
  size_t slot = 0;
  size_t operator*() const { return slot; }
  LiveSlotCursor& operator++() {
    size_t word = slot / 64u;
    uint64_t bits = words[word] & (~uint64_t{1} << (slot % 64u));  // the slots above this one in its word
    while (bits == 0) {
      if (++word == count) {
        slot = end;
        return *this;
      }
      bits = words[word];
    }
    slot = word * 64u + static_cast<size_t>(std::countr_zero(bits));
    return *this;
  }
  bool operator==(std::default_sentinel_t) const { return slot >= end; }
};
struct LiveSlotRange {
  const EngineGlobals* g = nullptr;
  size_t first = 1;
  LiveSlotCursor begin() const {
    const std::vector<uint64_t>& words = g->live_slots.words;
    return {words.data(), words.size(), g->ent.size(), next_live_slot(*g, first)};
  }
  std::default_sentinel_t end() const { return {}; }
};
inline LiveSlotRange live_slots(const EngineGlobals& g, size_t first = 1) { return {&g, first}; }

// A live slot missing from the index (or an index not sized for the pool), or none.
std::optional<std::string> live_slot_index_fault(const EngineGlobals& g);
// The sanitizer build checks the index against a full scan of the pool; elsewhere nothing.
void check_live_slot_index(const EngineGlobals& g);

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
// reached twice walking the lists (no cycles, no shared tails). With `strict` also: only linked
// entities listed, back links matching, no self links, and every linked entity in a list. A listed
// entity may lie outside its cell (play moves some by writing their position). A listed entity may
// be free: a chain that still names a freed slot moves it, which links it where it is moved, and
// its next allocation unlinks it.
std::optional<CellLinkFault> find_cell_link_fault(const EngineGlobals& g, bool strict);

// Counts one level object that could not be placed.
void count_misfit_pair(EngineGlobals& g, uint16_t class_, uint16_t model);

// The same operations on a World.
inline std::optional<uint16_t> alloc_thing_slot(World& w) { return alloc_thing_slot(w.g); }
inline LiveSlotRange live_slots(const World& w, size_t first = 1) { return live_slots(w.g, first); }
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
