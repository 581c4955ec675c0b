#pragma once
// A scripted run of the world tick for the determinism check: one small hand-built World of each
// game (vn1, vn1uf, vn2 with a cave) holding a seat with a vaskel and a spread of creatures,
// effects, switches and shots, ticked with seat controls drawn from a fixed generator.
#include <cstdint>
#include <vector>

namespace ruv::test {

// Per game (vn1, vn1uf, vn2): FNV-1a 64 of the entity pool and the random words after every tick
// and of the terrain planes after the last, over `ticks` ticks.
std::vector<uint64_t> scripted_tick_digests(int ticks);

// Per game (vn1, vn1uf, vn2): the same scripted run with the World held by a session, whose tick
// counts the world ticks; FNV-1a 64 of the trail of session_hash values after every tick (each
// value as 8 little-endian bytes).
std::vector<uint64_t> scripted_hash_trails(int ticks);

}  // namespace ruv::test
