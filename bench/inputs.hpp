#pragma once
// Inputs the micro-benchmarks share.
#include <cstddef>
#include <cstdint>
#include <random>

namespace ruv::bench {

// The length of the input tables the benchmarks cycle through: a power of two, so that the running
// index wraps with a mask.
inline constexpr std::size_t kInputs = 4096;

// A coordinate of a point in the 32 x 32 cells around the map's middle.
inline std::uint16_t near_middle(std::mt19937& rng) { return static_cast<std::uint16_t>(0x7000 + rng() % 0x2000); }

}  // namespace ruv::bench
