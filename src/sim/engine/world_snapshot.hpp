#pragma once
// The World body of a snapshot: the feature state, then the stage and objective state, the level
// table, the per-seat request rows, the seat records, both rival lists, the kill tally, the seat
// positions, the per-seat spell and combat rows, the latches of both games, the level statistics
// and the world's tail (the further members the tick reads: the rivals' random word, per-seat drive
// and pose rows, the doomsday marks, the pending level rebuild, the token hands, the entity words
// a pool record leaves out, the castle register, the seats' banishment and whirlwind state, the
// recycle list, and what a tick leaves for the next: previous poses, seat views, the residue latch,
// the id chains, bolt lines and retired plumes), in the body's fixed order. The decoder then
// rebuilds what the body does not carry, all derived from it: the live-slot index, the seats' tile
// links and cast-hand bits, and raises both terrain-dirty flags (for the views).
#include <cstdint>
#include <vector>

#include "sim/engine/world.hpp"
#include "sim/snapshot_wire.hpp"

namespace ruv::sim {

// Appends the body.
void encode_world_snapshot(const World& world, std::vector<uint8_t>& out);

// Reads the body into the World built from the same level. Beyond the feature state's checks it
// refuses a level table of another length (DifferentWorld "level table size") and stage watches or
// pairs naming slots outside the pool (OutOfRange "stage watch", "stage pair"); in the tail it
// refuses slots outside the pool and lists longer than the pool ("vn2_spare_list",
// "token_hand_map", "entity extras", whose slots must also ascend, "castle_reg", "vn2_recycle",
// "volcano_blind", the chains by name, and "mob_chains" also for a cursor count other than the
// chain count); a recycle or plume slot of 0 is refused too. Reports through
// the reader; the World may be partly written after an error.
void decode_world_snapshot(World& world, SnapshotReader& r);

}  // namespace ruv::sim
