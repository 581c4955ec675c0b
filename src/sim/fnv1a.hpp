#pragma once
// 64-bit FNV-1a: from the offset basis, state = (state ^ byte) * prime for every byte.
#include <cstddef>
#include <cstdint>

namespace ruv::sim {

inline constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
inline constexpr uint64_t kFnvPrime = 0x100000001b3ull;
// fnv1a_bytes takes whole multiples of this many bytes through its vector path; the rest goes byte
// by byte. Feeders that gather bytes flush in these multiples.
inline constexpr size_t kFnvWideBlock = 512;

// One step per byte, as the function is defined.
inline uint64_t fnv1a_serial(uint64_t state, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) state = (state ^ p[i]) * kFnvPrime;
  return state;
}

// The same value as fnv1a_serial, computed in blocks of kFnvWideBlock where the processor has the
// vector instructions (fnv1a_wide_available).
uint64_t fnv1a_bytes(uint64_t state, const uint8_t* p, size_t n);
bool fnv1a_wide_available();

}  // namespace ruv::sim
