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

}  // namespace ruv::test
