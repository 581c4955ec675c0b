#pragma once
// The feature-state section of a snapshot: the engine globals that change during play (terrain
// planes, the entity pool with its cell heads, slot generations and free stack, random words, the
// per-seat engine rows, the sound queue and the second game's castle and spell bookkeeping), in
// the section's fixed order. The baked tables, the corner words, the chains, the recycle list and
// the spin, whirl, deflect-debit, castle-lock-mail and mobilise rows are not in it.
#include <cstdint>
#include <vector>

#include "sim/engine/world.hpp"
#include "sim/snapshot_wire.hpp"

namespace ruv::sim {

// Appends the section.
void write_feature_state(const EngineGlobals& g, std::vector<uint8_t>& out);

// Reads the section into g: planes, counted lists and maps are replaced, per-seat rows overwritten
// in place. Beyond the encoding it refuses what g could not hold: planes of another length
// (DifferentWorld "terrain size", "cave ceiling"), a pool, slot-generation or cell-head list of
// another length ("pool size", "slot generations", "map cells"), and slots outside the pool, cell
// lists that loop, or a wizard number above 7 (OutOfRange with the member's name). Reports through
// the reader; g may be partly written after an error.
void read_feature_state(EngineGlobals& g, SnapshotReader& r);

}  // namespace ruv::sim
