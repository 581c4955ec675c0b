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

// The two ways to the same hash values: plain code, or the vector instructions (AVX-512 with VBMI,
// VBMI2, VNNI, GFNI and VPCLMULQDQ) for the FNV-1a blocks and the state hash's record packers.
enum class HashPath : uint8_t { plain, vector };

// Whether the processor has the vector path's instructions.
bool fnv1a_wide_available();
// The path this process takes: the vector one where the processor has it, unless RUV_HASH_PLAIN is
// set (any value; read once).
HashPath hash_path();

// The same value as fnv1a_serial, computed in blocks of kFnvWideBlock on the vector path. Without
// a path: hash_path(). The vector path needs fnv1a_wide_available().
uint64_t fnv1a_bytes(uint64_t state, const uint8_t* p, size_t n, HashPath path);
uint64_t fnv1a_bytes(uint64_t state, const uint8_t* p, size_t n);

}  // namespace ruv::sim
