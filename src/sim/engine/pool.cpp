/*
 * Manages the entity slots: handing them out, freeing them, and keeping each linked entity in the
 * doubly linked list of its map cell. A new thing gets a slot from the free stack, or else takes
 * over a recyclable entity, and alloc_thing_slot then clears what still refers to the old
 * occupant. The cell lists run through next20 and prev22 with 0 as the end, so slot 0 is never a
 * list member, and kEntLinked says whether those two words mean anything. Seat links record where
 * a seat's vaskel stands in its list and must change in step with it. The collect and rebuild
 * functions restore the stacks from the pool.
 */
#include "sim/engine/pool.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"

namespace ruv::sim {

namespace {

// Stops at the maximum, so a full counter does not wrap round to 0.
void saturating_inc(uint32_t& counter) {
  if (counter != std::numeric_limits<uint32_t>::max()) ++counter;
}

// The end of every slot range: the pool length taken as u16.
uint16_t pool_end(const EngineGlobals& g) { return static_cast<uint16_t>(g.ent.size()); }

bool kept(std::span<const uint16_t> keep, uint16_t slot) {
  return std::find(keep.begin(), keep.end(), slot) != keep.end();
}

uint16_t& cell_head(EngineGlobals& g, uint64_t cell) {
  RUV_ASSERT(cell < g.map_entity.size());
  return g.map_entity[static_cast<size_t>(cell)];
}

// The cell whose list `slot` heads, searched cell by cell.
std::optional<uint64_t> headed_cell(const EngineGlobals& g, uint16_t slot) {
  // Walks the whole map, so it is the slow way to a cell. Slot 0 must not be passed, because an
  // empty cell holds 0 and would match.
  const auto at = std::find(g.map_entity.begin(), g.map_entity.end(), slot);
  if (at == g.map_entity.end()) return std::nullopt;
  return static_cast<uint64_t>(at - g.map_entity.begin());
}

// Links an entity at the head of `cell` without touching its position.
void link_at_head(EngineGlobals& g, uint16_t slot, uint32_t cell) {
  Entity& e = thing(g, slot);
  uint16_t& head = cell_head(g, cell);
  e.prev22 = 0;
  // The old head must be read before it is replaced, or the rest of the list would be lost. The
  // entity must not be in a list already.
  e.next20 = head;
  if (head != 0) thing(g, head).prev22 = slot;
  head = slot;
  e.flags |= kEntLinked;
}

// The cell comes from the new coordinates, which are stored in the same step, so position and list
// agree afterwards.
void link_at_position(EngineGlobals& g, uint16_t slot, uint16_t x, uint16_t y, int16_t z) {
  link_at_head(g, slot, map_cell_of(x, y));
  Entity& e = thing(g, slot);
  e.x = x;
  e.y = y;
  e.z = z;
}

// Lowers the chain's cursor to just past the slot when the chain lists it (the last of equal
// entries).
void clip_cursor(const std::vector<uint16_t>& ids, uint64_t& cursor, uint16_t slot) {
  // The bisection needs ascending ids. With ids 4, 7, 9, a cursor of 3 and slot 7, the cursor
  // drops to 2, and 9 is no longer read.
  const auto it = std::upper_bound(ids.begin(), ids.end(), slot);
  if (it == ids.begin() || *(it - 1) != slot) return;
  const auto position = static_cast<uint64_t>(it - ids.begin() - 1);
  cursor = std::min(cursor, position + 1);
}

// The sanitizer build proves a skipped recycle scan with the scan itself.
void check_dry_recycle_scan([[maybe_unused]] const EngineGlobals& g) {
#if defined(__SANITIZE_ADDRESS__)
  RUV_ASSERT(collect_recyclable_things(g.ent, kRecycleRebuildMask, 1, pool_end(g)).empty());
#endif
}

// Pops vn2_recycle for a slot to take over; none when the list runs empty.
std::optional<uint16_t> pop_recyclable(EngineGlobals& g) {
  // With verb 1 the mask is 0x20000 alone; with verb 0 it becomes 0x20400, so bit 10 is accepted
  // as well.
  const uint32_t mask = 0x20000u | (static_cast<uint32_t>(movement_verb(g) ^ 1u) << 10);
  while (!g.vn2_recycle.empty()) {
    const uint16_t slot = g.vn2_recycle.back();
    g.vn2_recycle.pop_back();
    // The list can be out of date: entries whose entity has been freed since are dropped, as the
    // free stack covers those slots.
    if (slot == 0 || slot >= g.ent.size() || g.ent[slot].class64 == 0) continue;
    if (!g.recycle_mask_check) return slot;
    // The entity has lost the bits that made it recyclable, so it is passed over and counted.
    if ((g.ent[slot].flags & mask) == 0) {
      saturating_inc(g.recycle_rejected);
      continue;
    }
    return slot;
  }
  return std::nullopt;
}

// Gives a slot its starting values. The memset relies on the member order of Entity, so a field
// placed before rand or from b167 on is not cleared by it.
void reset_record(EngineGlobals& g, uint16_t slot) {
  Entity& e = g.ent[slot];
  for (int i = 0; i < 6; ++i) {
    e.mail(i).amt = 0;
    e.mail(i).src = 0;
  }
  // Every byte from rand through the creature type byte; the last, spare byte keeps its value.
  std::memset(reinterpret_cast<unsigned char*>(&e) + offsetof(Entity, rand), 0,
              offsetof(Entity, b167) - offsetof(Entity, rand));
  e.max_life = 300;
  e.flags = kEntMail;
  e.f126 = 16;
  e.f44 = 100;
  e.f68 = 10;
  if (movement_verb(g) != 0) e.type_row = 59;
  e.id24 = slot;
  e.f58 = 250;
  e.f66 = 0xFF;
  e.f67 = 0xFF;
  // The slot number gives entities made in the same tick different seeds. With g.rand at 0xFFFF
  // and slot 5 the sum is 0x10004, which the 16-bit setting cuts to 4.
  const uint32_t seeded = g.rand + slot;
  e.rand = g.chassis.ent_rand_width != 0 ? (seeded & 0xFFFFu) : seeded;
  e.f63 = static_cast<uint8_t>(slot & 0xFF);
}

}  // namespace

bool is_pinned_vaskel_slot(const EngineGlobals& g, uint16_t slot) {
  for (size_t seat = 0; seat < g.vn1_pinned.size() && seat < g.vn2_pinned.size(); ++seat)
    if (pinned_vaskel_slot(g, seat) == slot) return true;
  return false;
}

// Tries the free stack, then the recycle list, then one fresh scan of the pool if that is enabled,
// and returns nothing when all three fail. The slot comes back reset and marked live but in no
// cell list; its maker gives it a class and places it.
std::optional<uint16_t> alloc_thing_slot(EngineGlobals& g) {
  uint16_t slot = 0;
  if (!g.free.empty()) {
    slot = g.free.back();
    g.free.pop_back();
    RUV_ASSERT(slot < g.ent.size());
  } else {
    std::optional<uint16_t> taken = pop_recyclable(g);
    if (!taken && g.recycle_rebuild) {
      if (g.recycle_scan.dry) {
        // Nothing made or flagged since the last scan found nothing: it would find nothing again.
        check_dry_recycle_scan(g);
      } else {
        // The scan lists slots from high to low and the pop takes the back, so the lowest
        // recyclable slot goes first.
        g.vn2_recycle = collect_recyclable_things(g.ent, kRecycleRebuildMask, 1, pool_end(g));
        // Remembers an empty scan so that further failures do not repeat the walk over the pool.
        g.recycle_scan.dry = g.vn2_recycle.empty();
        taken = pop_recyclable(g);
      }
    }
    if (!taken) {
      saturating_inc(g.exhausted);
      return std::nullopt;
    }
    slot = *taken;
    saturating_inc(g.recycle_taken);
    // Readers of this tick's chains must not see the slot's new occupant.
    bool blank_mobs = true;
    // A cursor of 0 makes a chain read as empty although its ids remain.
    if (movement_verb(g) == 0) {
      g.ball_chain.cursor = g.wiz_chain.cursor = g.proj_chain.cursor = g.bldg_chain.cursor = 0;
    } else if (fix_on(Fix::VN2_SEIZE_BLANK)) {
      g.ball_chain.cursor = g.wiz_chain.cursor = g.proj_chain.cursor = g.bldg_chain.cursor = 0;
      g.paint_chain.cursor = 0;
    } else {
      blank_mobs = false;
    }
    if (blank_mobs) std::fill(g.mob_chains.cursors.begin(), g.mob_chains.cursors.end(), 0);
  }

  // The chains may still list the slot for its former occupant. Cursors already at 0 are not
  // affected.
  for (IdChain* chain : {&g.ball_chain, &g.wiz_chain, &g.proj_chain, &g.bldg_chain, &g.paint_chain})
    clip_cursor(chain->ids, chain->cursor, slot);
  for (size_t n = 0; n < g.mob_chains.chains.size(); ++n) {
    RUV_ASSERT(n < g.mob_chains.cursors.size());
    clip_cursor(g.mob_chains.chains[n], g.mob_chains.cursors[n], slot);
  }

  // Must come before reset_record, which overwrites the flags: without the linked bit the
  // neighbours could no longer be joined up and the old list would lead into the new entity.
  if (g.ent[slot].flags & kEntLinked) unlink_thing(g, slot);
  // A generation noted for the old occupant no longer matches after this step.
  ++g.slot_gen[slot];  // unsigned: wraps
  g.vn2_aura_claim.erase(slot);
  if (fix_on(Fix::VN2_ALLY_SEAT_RECYCLE)) g.vn2_allied.erase(slot);
  reset_record(g, slot);
  mark_live_slot(g, slot);
  note_recyclable_flag(g);  // its maker may give the new thing the bit
  return slot;
}

// One bit for each slot, 64 to a word and rounded up: a pool of 1000 needs 16 words.
void rebuild_live_slots(EngineGlobals& g) {
  g.live_slots.words.assign((g.ent.size() + 63) / 64, 0);
  for (size_t slot = 0; slot < g.ent.size(); ++slot)
    if (g.ent[slot].class64 != 0) mark_live_slot(g, static_cast<uint16_t>(slot));
}

// Only a live entity without its bit is a fault. A bit left set for a free slot is accepted, which
// is why walkers of the index also test the class.
std::optional<std::string> live_slot_index_fault(const EngineGlobals& g) {
  const std::vector<uint64_t>& words = g.live_slots.words;
  if (words.size() != (g.ent.size() + 63) / 64)
    return "the live-slot index has " + std::to_string(words.size()) + " words for a pool of " +
           std::to_string(g.ent.size());
  for (size_t slot = 0; slot < g.ent.size(); ++slot) {
    if (g.ent[slot].class64 != 0 && (words[slot / 64] >> (slot % 64) & 1u) == 0)
      return "slot " + std::to_string(slot) + " is live but not in the live-slot index";
  }
  return std::nullopt;
}

void check_live_slot_index([[maybe_unused]] const EngineGlobals& g) {
#if defined(__SANITIZE_ADDRESS__)
  if (const std::optional<std::string> fault = live_slot_index_fault(g)) invariant_failed(fault->c_str(), __FILE__, __LINE__);
#endif
}

// For a caller that already knows an allocation would fail: it leaves the same count behind as the
// attempt would. Both lists must be empty, otherwise a slot could have been found.
void count_repeated_alloc_failure(EngineGlobals& g) {
  RUV_ASSERT(g.free.empty() && g.vn2_recycle.empty());
  if (g.recycle_rebuild) check_dry_recycle_scan(g);
  saturating_inc(g.exhausted);
}

void free_thing_slot(EngineGlobals& g, uint16_t slot) {
  RUV_ASSERT(slot != 0);
  // Done while the position and links are still those of the living entity, since unlinking uses
  // them to find the list.
  unlink_thing(g, slot);
  Entity& e = thing(g, slot);
  const uint8_t verb = movement_verb(g);
  if (verb == 1 && (e.flags & kEntRecyclable)) {
    auto& list = g.vn2_recycle;
    // The slot is about to join the free stack and must not stay on offer here too. The last entry
    // fills the gap, so the order of the list changes.
    const auto it = std::find(list.begin(), list.end(), slot);
    if (it != list.end()) {
      *it = list.back();
      list.pop_back();
    }
  }
  if (verb == 0 && e.class64 == kClassVn1Spell && fix_on(Fix::VN1_TOKEN_RAW48_NATIVE))
    e.raw48 = static_cast<uint16_t>(e.f26);
  // Class 0 is what makes the slot free; the other fields keep their last values until the slot is
  // handed out again.
  e.class64 = 0;
  clear_live_slot(g, slot);
  // The stack is last in, first out, so this slot is the next one to be reused.
  g.free.push_back(slot);
}

// Takes an entity out of its cell list and does nothing when it is in none, so callers need not
// test first.
void unlink_thing(EngineGlobals& g, uint16_t slot) {
  Entity& e = thing(g, slot);
  if (!(e.flags & kEntLinked)) return;
  const uint16_t n = e.next20, p = e.prev22;
  // A seat link that named this entity as its successor moves on to the one behind it, so that
  // restore_seat_tile_link does not insert before an entity that has left.
  for (SeatLink& link : g.player_chain)
    if (link.next == slot) link.next = n;
  if (p != 0) {
    thing(g, p).next20 = n;
  } else {
    // The entity heads a list. A seat's vaskel heads the cell its seat link names.
    uint64_t cell = map_cell_of(e.x, e.y);
    bool vaskel = false;
    for (size_t seat = 0; seat < g.vn1_pinned.size(); ++seat) {
      if (pinned_vaskel_slot(g, seat) != slot) continue;
      RUV_ASSERT(seat < g.player_chain.size());
      if (g.player_chain[seat].cell < kMapCells) cell = g.player_chain[seat].cell;
      vaskel = true;
      break;
    }
    // Any other entity heads the list it was linked into. One that has since been moved by writing
    // its position (a level fire line walks so) heads the cell it left: replacing the head of the
    // cell it lies in would cut that cell's list off and leave the slot heading the old one.
    if (!vaskel && cell_head(g, cell) != slot) cell = headed_cell(g, slot).value_or(kMapCells);
    // kMapCells stands for no cell found; no head is changed then.
    if (cell < kMapCells) cell_head(g, cell) = n;
  }
  if (n != 0) thing(g, n).prev22 = p;
  // The entity's own next20 and prev22 keep their old values and must not be followed while the
  // bit is clear.
  e.flags &= ~kEntLinked;
}

// An entity that is already linked keeps its old position as well; move_thing is the way to change
// that.
void place_thing(EngineGlobals& g, uint16_t slot, uint16_t x, uint16_t y, int16_t z) {
  if (thing(g, slot).flags & kEntLinked) return;
  link_at_position(g, slot, x, y, z);
}

void move_thing(EngineGlobals& g, uint16_t slot, uint16_t x, uint16_t y, int16_t z) {
  // Recorded ahead of the early returns, so it holds the requested position on every path.
  g.vn2_pred_axis = {x, y, z};
  Entity& e = thing(g, slot);
  if (g.vn2_beam_defer.beam != 0 && fix_on(Fix::BEAM_UNLINK)) {
    // The entity gets its position but stays out of the cell lists on this path.
    unlink_thing(g, slot);
    e.x = x;
    e.y = y;
    e.z = z;
    return;
  }
  // The values differ by less than 256 under exclusive or only if their high bytes agree, which
  // means the same cell. 0x12F0 to 0x1205 stays, while 0x12FF to 0x1300 gives 0x1FF and relinks.
  // Staying put also keeps the entity's place in the list.
  if ((e.x ^ x) < 256 && (e.y ^ y) < 256) {
    e.x = x;
    e.y = y;
    e.z = z;
    return;
  }
  // Has to run before the new position is written, as the old one leads to the list that the
  // entity heads.
  unlink_thing(g, slot);
  if (e.flags & kEntLinked) return;
  link_at_position(g, slot, x, y, z);
}

// Puts the entity at the head of the cell its present position names, even if it was linked
// elsewhere or not at all.
void relink_thing(EngineGlobals& g, uint16_t slot) {
  const Entity& e = thing(g, slot);
  const uint16_t x = e.x, y = e.y;
  const int16_t z = e.z;
  unlink_thing(g, slot);
  if (!(thing(g, slot).flags & kEntLinked)) link_at_position(g, slot, x, y, z);
}

// Follows a seat into the cell of the given point and links its vaskel there. The vaskel's own
// coordinates are not written, so for a time it may be listed away from where it lies.
void update_seat_tile_link(EngineGlobals& g, size_t seat, uint16_t x, uint16_t y) {
  RUV_ASSERT(seat < g.player_chain.size());
  const uint16_t vaskel = pinned_vaskel_slot(g, seat);
  const bool linking = fix_on(Fix::HUMAN_TILE_LINK) && vaskel != 0 && vaskel < g.ent.size();
  const uint32_t cell = map_cell_of(x, y);
  if (cell == g.player_chain[seat].cell) {
    // In the same cell there is work only if the vaskel has dropped out of its list.
    if (!linking || (g.ent[vaskel].flags & kEntLinked)) return;
  } else if (!linking) {
    // Without linking, the seat link just notes the cell and its first entity.
    g.player_chain[seat] = {cell, g.map_entity[cell]};
    return;
  }
  // Unlinking reads the seat link to find the old cell, so the link may be replaced only
  // afterwards. The new head is also read after it, so the vaskel cannot become its own successor.
  unlink_thing(g, vaskel);
  g.player_chain[seat] = {cell, g.map_entity[cell]};
  link_at_head(g, vaskel, cell);
}

// Puts the vaskel back at the exact spot its seat link describes: in front of the named successor,
// or at the tail when there is none. The order within a cell is therefore preserved, which
// link_at_head would not do.
void restore_seat_tile_link(EngineGlobals& g, size_t seat) {
  if (!fix_on(Fix::HUMAN_TILE_LINK)) return;
  RUV_ASSERT(seat < g.player_chain.size());
  const uint16_t vaskel = pinned_vaskel_slot(g, seat);
  if (vaskel == 0 || vaskel >= g.ent.size() || g.player_chain[seat].cell >= kMapCells) return;
  unlink_thing(g, vaskel);
  const uint64_t cell = g.player_chain[seat].cell;
  const uint16_t n = g.player_chain[seat].next;
  Entity& v = g.ent[vaskel];
  if (n != 0) {
    // Just before n.
    Entity& next = thing(g, n);
    v.prev22 = next.prev22;
    v.next20 = n;
    if (v.prev22 != 0)
      thing(g, v.prev22).next20 = vaskel;
    else
      cell_head(g, cell) = vaskel;
    next.prev22 = vaskel;
  } else {
    // At the tail.
    uint16_t& head = cell_head(g, cell);
    if (head == 0) {
      head = vaskel;
      v.prev22 = 0;
      v.next20 = 0;
    } else {
      uint16_t tail = head;
      // The step limit ends the walk even if the list runs in a circle.
      for (size_t steps = 0; steps < g.ent.size() && thing(g, tail).next20 != 0; ++steps) tail = g.ent[tail].next20;
      thing(g, tail).next20 = vaskel;
      v.prev22 = tail;
      v.next20 = 0;
    }
  }
  v.flags |= kEntLinked;
}

// The reverse of restore_seat_tile_link: derives the seat link from the lists. It walks back to
// the head and searches the map for the cell holding it; if none does, the link stays as it was.
void rebuild_seat_tile_link(EngineGlobals& g, size_t seat) {
  if (!fix_on(Fix::HUMAN_TILE_LINK)) return;
  RUV_ASSERT(seat < g.player_chain.size());
  const uint16_t vaskel = pinned_vaskel_slot(g, seat);
  if (vaskel == 0 || vaskel >= g.ent.size() || !(g.ent[vaskel].flags & kEntLinked)) return;
  uint16_t head = vaskel;
  for (size_t steps = 0; steps < g.ent.size() && thing(g, head).prev22 != 0; ++steps) head = g.ent[head].prev22;
  for (size_t cell = 0; cell < g.map_entity.size(); ++cell) {
    if (g.map_entity[cell] == head) {
      g.player_chain[seat] = {cell, g.ent[vaskel].next20};
      return;
    }
  }
}

std::vector<uint16_t> collect_free_slots(std::span<const uint16_t> keep, std::span<const Entity> pool, uint16_t first,
                                         uint16_t end) {
  std::vector<uint16_t> out;
  RUV_ASSERT(end <= pool.size());
  out.reserve(end > first ? end - first : 0);
  // Running downwards puts the lowest slot at the back, where it is popped first: with 2 and 4
  // free the result is 4, 2.
  for (uint32_t slot = end; slot > first;) {
    --slot;
    const auto s = static_cast<uint16_t>(slot);
    if (pool[slot].class64 == 0 && !kept(keep, s)) out.push_back(s);
  }
  return out;
}

std::vector<uint16_t> collect_recyclable_things(std::span<const Entity> pool, uint32_t mask, uint16_t first,
                                                uint16_t end) {
  std::vector<uint16_t> out;
  RUV_ASSERT(end <= pool.size());
  // The same downward order as for free slots. A slot qualifies if any one bit of the mask is set.
  for (uint32_t slot = end; slot > first;) {
    --slot;
    if (pool[slot].class64 != 0 && (pool[slot].flags & mask) != 0) out.push_back(static_cast<uint16_t>(slot));
  }
  return out;
}

// Kept slots stay off the stack although they are free, so they cannot be handed out. Slot 0 is
// left out by starting at 1.
void rebuild_free_stack(EngineGlobals& g, std::span<const uint16_t> keep) {
  g.free = collect_free_slots(keep, g.ent, 1, pool_end(g));
  for (const uint16_t slot : g.free) clear_live_slot(g, slot);
}

void rebuild_recycle_list(EngineGlobals& g, uint32_t mask) {
  g.vn2_recycle = collect_recyclable_things(g.ent, mask, 1, pool_end(g));
}

void rebuild_free_lists(EngineGlobals& g, std::span<const uint16_t> keep) {
  const uint8_t verb = movement_verb(g);
  if (verb == 1) {
    for (const size_t slot : live_slots(g)) {
      // Slots past the 16-bit pool end are out of range for every list here; stopping outright
      // relies on the index being walked in ascending order.
      if (slot >= pool_end(g)) break;
      const Entity& e = g.ent[slot];
      if (e.class64 != 0 && (e.flags & kEntHidden) && !kept(keep, static_cast<uint16_t>(slot)))
        free_thing_slot(g, static_cast<uint16_t>(slot));
    }
  } else if (verb == 0) {
    g.vn2_recycle.clear();
  }
  // Replaces the stack as a whole, so the slots freed just above appear in it once and in order.
  rebuild_free_stack(g, keep);
  if (verb != 0 && fix_on(Fix::VN2_REBUILD_VICTIM_HALF)) rebuild_recycle_list(g, kRecycleRebuildMask);
}

// Empties each chain without dropping its storage and lifts each cursor, so that refilled chains
// are read in full.
void reset_mob_chains(MobChains& chains, size_t n) {
  chains.chains.resize(n);
  chains.cursors.resize(n, kUnlimitedCursor);
  for (auto& chain : chains.chains) chain.clear();
  std::fill(chains.cursors.begin(), chains.cursors.end(), kUnlimitedCursor);
}

// An unknown chain number gives nothing, while a known chain without readable entries gives an
// empty span. The span points into the chain and must not outlive a change to it.
std::optional<std::span<const uint16_t>> mob_chain_slice(const MobChains& chains, size_t n) {
  if (n >= chains.chains.size()) return std::nullopt;
  RUV_ASSERT(n < chains.cursors.size());
  const auto& chain = chains.chains[n];
  const auto length = static_cast<size_t>(std::min<uint64_t>(chain.size(), chains.cursors[n]));
  return std::span<const uint16_t>(chain.data(), length);
}

std::optional<std::span<const uint16_t>> mob_chain_entries(const EngineGlobals& g, uint8_t n) {
  return mob_chain_slice(g.mob_chains, n);
}

// A pair seen for the first time is added with a count of 1.
void count_misfit_pair(EngineGlobals& g, uint16_t class_, uint16_t model) {
  for (Misfit& m : g.misfits) {
    if (m.class_ == class_ && m.model == model) {
      ++m.count;
      return;
    }
  }
  g.misfits.push_back({class_, model, 1});
}

namespace {
std::string slot_text(const char* what, size_t index) { return std::string(what) + " " + std::to_string(index); }
}  // namespace

// Returns the first inconsistency in the cell lists. The ranges of all next20 and prev22 words are
// checked before any list is walked, so the walk can use them as indices; strict adds the checks
// of flags and back links.
std::optional<CellLinkFault> find_cell_link_fault(const EngineGlobals& g, bool strict) {
  const size_t pool = g.ent.size();
  if (g.map_entity.size() != kMapCells) return CellLinkFault{"map_entity", "map_entity does not have 65536 heads"};
  for (size_t slot = 0; slot < pool; ++slot) {
    const Entity& e = g.ent[slot];
    if (e.next20 >= pool)
      return CellLinkFault{"ent.next20", slot_text("slot", slot) + " has next20 " + std::to_string(e.next20) + " outside the pool"};
    if (e.prev22 >= pool)
      return CellLinkFault{"ent.prev22", slot_text("slot", slot) + " has prev22 " + std::to_string(e.prev22) + " outside the pool"};
  }
  std::vector<uint8_t> seen(pool, 0);
  for (size_t cell = 0; cell < kMapCells; ++cell) {
    uint16_t prev = 0;
    for (uint16_t slot = g.map_entity[cell]; slot != 0;) {
      if (slot >= pool)
        return CellLinkFault{"map_entity", slot_text("cell", cell) + " lists slot " + std::to_string(slot) + " outside the pool"};
      // Marking visited slots also guarantees that the walk ends, since a circle comes back to a
      // marked slot.
      if (seen[slot])
        return CellLinkFault{"ent.next20", slot_text("slot", slot) + " is reached twice (a cycle or two lists), in " +
                                               slot_text("cell", cell)};
      seen[slot] = 1;
      const Entity& e = g.ent[slot];
      if (strict) {
        // Where the entity lies is not checked: play lists entities away from their cell (the
        // rules move some by writing their position, and a first-game seat's vaskel is linked in
        // the cell its seat link names before the record mirror places it), and an unlink finds
        // the list that holds one.
        if (!(e.flags & kEntLinked)) return CellLinkFault{"ent", slot_text("slot", slot) + " is listed but lacks the linked flag"};
        // The first entity of a list must have 0 here, because prev starts at 0 in each cell.
        if (e.prev22 != prev)
          return CellLinkFault{"ent.prev22", slot_text("slot", slot) + " has prev22 " + std::to_string(e.prev22) + ", expected " +
                                                 std::to_string(prev)};
        if (e.next20 == slot || e.prev22 == slot) return CellLinkFault{"ent.next20", slot_text("slot", slot) + " refers to itself"};
      }
      prev = slot;
      slot = e.next20;
    }
  }
  if (strict) {
    // The walk finds only listed entities, so this pass looks for the opposite case: a linked flag
    // on an entity that no list reaches.
    for (size_t slot = 0; slot < pool; ++slot) {
      if ((g.ent[slot].flags & kEntLinked) && !seen[slot])
        return CellLinkFault{"ent", slot_text("slot", slot) + " is linked but in no cell list"};
    }
  }
  return std::nullopt;
}

uint32_t distance_3d(const Entity& e, uint16_t x, uint16_t y, int16_t z) {
  // Both points are turned into signed words before packing, so a coordinate of 65535 is taken as
  // -1.
  return isqrt_distance_3d(pack_position({static_cast<int16_t>(e.x), static_cast<int16_t>(e.y), e.z}),
                           pack_position({static_cast<int16_t>(x), static_cast<int16_t>(y), z}));
}

}  // namespace ruv::sim
