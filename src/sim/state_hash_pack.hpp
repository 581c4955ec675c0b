#pragma once
// The state hash's packers of its two bulk records, the entity (151 bytes) and the retile entry
// (10 bytes), plain or with the vector path's byte permutes (AVX-512 VBMI). Both paths write the
// same bytes.
#include <cstddef>
#include <cstdint>

#include "sim/engine/world.hpp"
#include "sim/fnv1a.hpp"

namespace ruv::sim::hash_feed {

// An entity's record: the stored fields of the snapshot record but f2e, the mail slots as a
// counted array.
inline constexpr size_t kEntityHashBytes = 151;
// A retile record: the length 2 as a u64, then the word.
inline constexpr size_t kRetileBytes = 10;
// pack_entities writes up to this many bytes past the start of its last entity's record.
inline constexpr size_t kEntityPackReach = 192;

// Packs count entities' records back to back at b.
void pack_entities(uint8_t* b, const Entity* e, size_t count, HashPath path);
// Packs count retile records back to back at b.
void pack_retile(uint8_t* b, const uint16_t* w, size_t count, HashPath path);

}  // namespace ruv::sim::hash_feed
