#pragma once
// Steps the two capture imports share: the slot map of an import, the recorded map-cell chains laid
// into the World's cell lists, and the seat's tile neighbour.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/result.hpp"
#include "sim/engine/capture_image.hpp"
#include "sim/engine/capture_import.hpp"
#include "sim/engine/world.hpp"
#include "sim/fn_ref.hpp"

namespace ruv::sim {

// A recorded index as a World slot: S becomes the slot tag T; an index outside the pool is none.
struct ImportSlotMap {
  uint16_t s = 0;
  uint16_t t = 0;
  size_t pool = 0;
  uint16_t operator()(uint16_t v) const {
    if (v == s) return t;
    return v < pool ? v : uint16_t{0};
  }
};

// What the chain passes know of each recorded thing 0..n-1.
struct RecordedChains {
  std::vector<uint8_t> live;      // class set
  std::vector<uint8_t> linkable;  // on the map by the import's rule
  std::vector<uint16_t> next;
  std::vector<uint16_t> prev;
  std::vector<uint32_t> cell;     // recorded map cell
  size_t size() const { return live.size(); }
};

// Zeroed rows for `n` recorded things.
RecordedChains recorded_chains_of(size_t n);

// The free stack after the records are in: the recorded slots `kept` when, with the `accounted`
// others, they cover the whole pool; otherwise every free slot but S, from the top down.
void settle_free_stack(EngineGlobals& g, std::vector<uint16_t> kept, uint64_t accounted, uint64_t pool, size_t s,
                       CaptureImportReport& report);

// Chains, linking and stragglers. `skip_s`: S is marked but never appended or linked as a straggler.
// Returns the visited marks.
std::vector<uint8_t> link_recorded_chains(World& world, const RecordedChains& rec, uint16_t s, bool skip_s);

// The first live, linkable thing along S's recorded chain-next links (S itself passed over) when it
// lies in `cell`, else 0.
uint16_t recorded_tile_neighbour(const RecordedChains& rec, uint16_t s, uint32_t cell);

// The import's checks, in order, over the capturing player's recorded vaskel slot and that thing's
// class; the slot S on success. `n` is the number of things imported.
Result<uint16_t> checked_vaskel_slot(uint16_t local_player, size_t players, uint16_t mount, size_t n,
                                     FnRef<uint8_t(uint16_t)> class_of);

// The opening of an import: the World marked as capture-imported, then the checks over the image's
// capturing player (its mount word at `mount_at`, a thing's class at `class_at`).
template <class Image>
Result<uint16_t> start_capture_import(World& world, const Image& image, size_t mount_at, size_t class_at) {
  world.strict_retail = 1;
  const size_t n = std::min(image.things.size(), world.g.ent.size());
  const size_t players = image.players.size();
  const uint16_t mount = image.local_player < players ? cap_u16(image.players[image.local_player], mount_at) : uint16_t{0};
  return checked_vaskel_slot(image.local_player, players, mount, n,
                             [&](uint16_t i) { return image.things[i][class_at]; });
}

// The seat's vaskel entity, when seat_vaskel_thing finds one, and the seat's position row at `at`.
void place_import_seat(World& world, SeatPoint at);

// Seat 0's mail, in the entity that holds it or in its own row.
void import_seat_mail(World& world, const std::array<MailSlot, 6>& mail);

// The shared end of an import: seat 0's request rows cleared, the lost flag cleared, the pending
// world messages and the kill tally emptied, the state-changed flag set.
void finish_import(World& world);

// Pushes an entity at the head of its cell's list and sets its linked bit.
void push_at_cell_head(World& world, uint16_t slot);

// The spellbook a second-game player record mirrors (its experience, tokens, levels and hands; a
// hand of 26 or more is empty), tokens through the import's slot map.
SpellBook spellbook_of_player(const std::array<uint8_t, 2120>& player, size_t pool, uint16_t s, uint16_t t);

// The goal byte of a rival's player record as a goal (first game up to 13, second up to 14).
RivalGoal recorded_rival_goal(uint8_t recorded, bool second_game);

}  // namespace ruv::sim
