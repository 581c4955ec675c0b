#include "sim/fnv1a.hpp"

#include "platform/result.hpp"
#include "sim/engine/sim_vars.hpp"

// The vector path. Write l for the state's low byte: state ^ b = state + d with d = (l ^ b) - l, so
// after the bytes b_1..b_n
//   state_n = state_0 * P^n + sum_i d_i * P^(n - i + 1)   (mod 2^64),
// and the low bytes follow a chain of their own, l_i = ((l_(i-1) ^ b_i) * 0xb3) mod 256 (0xb3 is
// P mod 256). Bit k of that product is bit k of the multiplicand XOR a function c_k of its lower
// bits, so bit k of l_i is the XOR of bit k of l_0, of every b_j and of every c_k (j, k <= i): with
// the lower bits known, one bit plane is a prefix XOR, a carry-less multiply by all ones. The bytes
// are turned into bit planes 512 at a time, the planes solved from bit 0 up (c_k comes out of a
// bit-sliced multiply by 0xb3), turned back into the low bytes, and the sum taken as a dot product
// of the d_i (16-bit lanes, even and odd bytes apart) with the powers of P written in signed 16-bit
// digits. The sum is linear mod 2^64, so the running state is kept spread over eight 64-bit lanes
// and added up once at the end.

#if defined(__x86_64__)
// GCC 12 reads the intrinsics' deliberately undefined pass-through operands as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <algorithm>
#include <array>
#endif

namespace ruv::sim {

#if defined(__x86_64__)

namespace {

#define RUV_FNV_WIDE_TARGET \
  __attribute__((target("avx512f,avx512bw,avx512dq,avx512vbmi,avx512vbmi2,avx512vnni,gfni,vpclmulqdq")))

constexpr size_t kFnvBlocksPerRun = 8;  // blocks solved together: planes of 4 KiB stay in L1
constexpr size_t kFnvSumSpan = 1024;    // bytes summed against one table of powers

constexpr uint64_t fnv_prime_power(size_t e) {
  uint64_t r = 1;
  for (size_t i = 0; i < e; ++i) r *= kFnvPrime;
  return r;
}

struct FnvWideTables {
  // Byte shuffles of the 8 x 8 bit transposes: reverse each 8-byte group; gather byte k of every
  // group into group k; both at once for the way back. unit: 1 << (index % 8).
  alignas(64) std::array<uint8_t, 64> reverse{};
  alignas(64) std::array<uint8_t, 64> gather{};
  alignas(64) std::array<uint8_t, 64> back{};
  alignas(64) std::array<uint8_t, 64> unit{};
  // even[r][j], odd[r][j]: digit r (signed, base 2^16) of P^(kFnvSumSpan - 2j), P^(kFnvSumSpan - 2j - 1).
  alignas(64) std::array<std::array<int16_t, kFnvSumSpan / 2>, 4> even{};
  alignas(64) std::array<std::array<int16_t, kFnvSumSpan / 2>, 4> odd{};
  uint64_t span_power = 0, half_power = 0;  // P^1024, P^512
};

constexpr FnvWideTables make_fnv_wide_tables() {
  FnvWideTables t;
  for (uint8_t q = 0; q < 8; ++q)
    for (uint8_t i = 0; i < 8; ++i) {
      t.reverse[8 * q + i] = static_cast<uint8_t>(8 * q + 7 - i);
      t.gather[8 * i + q] = static_cast<uint8_t>(8 * q + i);
      t.unit[8 * q + i] = static_cast<uint8_t>(1u << i);
    }
  for (size_t j = 0; j < 64; ++j) t.back[j] = t.gather[t.reverse[j]];
  uint64_t power = 1;
  for (size_t j = kFnvSumSpan; j-- > 0;) {
    power *= kFnvPrime;
    if (j == kFnvSumSpan / 2) t.half_power = power;
    uint64_t v = power;  // wraps past 2^64 drop a multiple of 2^64, which the digits need not carry
    for (size_t r = 0; r < 4; ++r) {
      int32_t d = static_cast<int32_t>(v & 0xffff);
      if (d >= 32768) d -= 65536;
      (j % 2 == 0 ? t.even : t.odd)[r][j / 2] = static_cast<int16_t>(d);
      v = (v - static_cast<uint64_t>(static_cast<int64_t>(d))) >> 16;
    }
  }
  t.span_power = power;
  return t;
}

constexpr FnvWideTables kFnvWide = make_fnv_wide_tables();
static_assert(kFnvWide.span_power == fnv_prime_power(kFnvSumSpan));
static_assert(kFnvWide.half_power == fnv_prime_power(kFnvSumSpan / 2));

// Transposes the 8 x 8 matrix of 64-bit words held in r (r[i] word j <-> r[j] word i).
RUV_FNV_WIDE_TARGET inline void transpose_words(__m512i r[8]) {
  const __m512i lo = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
  const __m512i hi = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
  const __m512i a0 = _mm512_shuffle_i64x2(r[0], r[4], 0x44), a4 = _mm512_shuffle_i64x2(r[0], r[4], 0xEE);
  const __m512i a1 = _mm512_shuffle_i64x2(r[1], r[5], 0x44), a5 = _mm512_shuffle_i64x2(r[1], r[5], 0xEE);
  const __m512i a2 = _mm512_shuffle_i64x2(r[2], r[6], 0x44), a6 = _mm512_shuffle_i64x2(r[2], r[6], 0xEE);
  const __m512i a3 = _mm512_shuffle_i64x2(r[3], r[7], 0x44), a7 = _mm512_shuffle_i64x2(r[3], r[7], 0xEE);
  const __m512i b0 = _mm512_permutex2var_epi64(a0, lo, a2), b2 = _mm512_permutex2var_epi64(a0, hi, a2);
  const __m512i b1 = _mm512_permutex2var_epi64(a1, lo, a3), b3 = _mm512_permutex2var_epi64(a1, hi, a3);
  const __m512i b4 = _mm512_permutex2var_epi64(a4, lo, a6), b6 = _mm512_permutex2var_epi64(a4, hi, a6);
  const __m512i b5 = _mm512_permutex2var_epi64(a5, lo, a7), b7 = _mm512_permutex2var_epi64(a5, hi, a7);
  r[0] = _mm512_unpacklo_epi64(b0, b1);
  r[1] = _mm512_unpackhi_epi64(b0, b1);
  r[2] = _mm512_unpacklo_epi64(b2, b3);
  r[3] = _mm512_unpackhi_epi64(b2, b3);
  r[4] = _mm512_unpacklo_epi64(b4, b5);
  r[5] = _mm512_unpackhi_epi64(b4, b5);
  r[6] = _mm512_unpacklo_epi64(b6, b7);
  r[7] = _mm512_unpackhi_epi64(b6, b7);
}

using Planes = __m512i[8][kFnvBlocksPerRun];

// Plane K of the low bytes for each block. With m = l ^ b, c_K is bit K of z + m where
// z = (m << 1) + (m << 4) + (m << 5) + (m << 7); z is added column by column with the carries c1
// and c2 (a third carry would first reach column 8), z + m with the carry cy. Each carry is written
// in the column before the first that reads it. x[K] receives plane K of m.
template <int K>
RUV_FNV_WIDE_TARGET inline void solve_plane(size_t blocks, const Planes& in, Planes& x, __m512i* c1, __m512i* c2,
                                            __m512i* cy, __m512i& carry) {
  const __m512i ones = _mm512_set1_epi64(-1), zero = _mm512_setzero_si512(), last = _mm512_set1_epi64(7);
  __m512i cin = carry;
  for (size_t b = 0; b < blocks; ++b) {
    __m512i z = zero;
    if constexpr (K >= 1 && K <= 3) z = x[K - 1][b];
    if constexpr (K == 4) {
      z = _mm512_xor_si512(x[3][b], x[0][b]);
      c1[b] = _mm512_and_si512(x[3][b], x[0][b]);
    }
    if constexpr (K >= 5) {
      const __m512i s1 = _mm512_ternarylogic_epi64(x[K - 1][b], x[K - 4][b], c1[b], 0x96);
      if constexpr (K < 7) c1[b] = _mm512_ternarylogic_epi64(x[K - 1][b], x[K - 4][b], c1[b], 0xE8);
      if constexpr (K == 5) {
        z = _mm512_xor_si512(s1, x[0][b]);
        c2[b] = _mm512_and_si512(s1, x[0][b]);
      } else {
        z = _mm512_ternarylogic_epi64(s1, x[K - 5][b], c2[b], 0x96);
        if constexpr (K < 7) c2[b] = _mm512_ternarylogic_epi64(s1, x[K - 5][b], c2[b], 0xE8);
      }
      if constexpr (K == 7) z = _mm512_xor_si512(z, x[0][b]);
    }
    // Bit K of b_i ^ c_K, prefix-XORed within each word, then across words and blocks.
    __m512i v = in[K][b];
    if constexpr (K == 1) v = _mm512_xor_si512(v, z);
    if constexpr (K >= 2) v = _mm512_ternarylogic_epi64(v, z, cy[b], 0x96);
    const __m512i r =
        _mm512_unpacklo_epi64(_mm512_clmulepi64_epi128(v, ones, 0x00), _mm512_clmulepi64_epi128(v, ones, 0x01));
    __m512i s = _mm512_srai_epi64(r, 63);
    s = _mm512_xor_si512(s, _mm512_alignr_epi64(s, zero, 7));
    s = _mm512_xor_si512(s, _mm512_alignr_epi64(s, zero, 6));
    s = _mm512_xor_si512(s, _mm512_alignr_epi64(s, zero, 4));
    const __m512i low = _mm512_ternarylogic_epi64(r, _mm512_alignr_epi64(s, zero, 7), cin, 0x96);
    const __m512i before = _mm512_shldi_epi64(low, _mm512_alignr_epi64(low, cin, 7), 1);
    cin = _mm512_xor_si512(cin, _mm512_permutexvar_epi64(last, s));
    const __m512i m = _mm512_xor_si512(before, in[K][b]);
    if constexpr (K == 1) cy[b] = _mm512_and_si512(z, m);
    if constexpr (K >= 2 && K < 7) cy[b] = _mm512_ternarylogic_epi64(z, m, cy[b], 0xE8);
    x[K][b] = m;
  }
  carry = cin;
}

// n a non-zero multiple of kFnvWideBlock.
RUV_FNV_WIDE_TARGET uint64_t fnv1a_wide(uint64_t state, const uint8_t* p, size_t n) {
  const FnvWideTables& t = kFnvWide;
  const __m512i reverse = _mm512_load_si512(t.reverse.data()), gather = _mm512_load_si512(t.gather.data()),
                back = _mm512_load_si512(t.back.data()), unit = _mm512_load_si512(t.unit.data());
  const __m512i ones = _mm512_set1_epi64(-1), zero = _mm512_setzero_si512();
  const __m512i low_byte = _mm512_set1_epi16(0xff);
  __m512i lanes = _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, static_cast<long long>(state));  // adds up to the state
  // Per plane: all ones when that bit of the low byte before the next block is set.
  __m512i carry[8];
  for (int k = 0; k < 8; ++k) carry[k] = (state >> k) & 1 ? ones : zero;
  alignas(64) uint8_t prev_low[kFnvBlocksPerRun * kFnvWideBlock];  // the low byte before each byte
  Planes in, x;                                                      // planes of b_i and l_(i-1) ^ b_i
  __m512i c1[kFnvBlocksPerRun], c2[kFnvBlocksPerRun], cy[kFnvBlocksPerRun];
  const size_t blocks_total = n / kFnvWideBlock;
  for (size_t done = 0; done < blocks_total;) {
    const size_t blocks = std::min(kFnvBlocksPerRun, blocks_total - done);
    const uint8_t* q = p + done * kFnvWideBlock;
    // Bit planes: word j of group g = bit j of bytes 64g..64g+63, then words regrouped by plane.
    for (size_t b = 0; b < blocks; ++b) {
      __m512i g[8];
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) {
        const __m512i bytes = _mm512_loadu_si512(q + kFnvWideBlock * b + 64 * i);
        g[i] = _mm512_permutexvar_epi8(
            gather, _mm512_gf2p8affine_epi64_epi8(unit, _mm512_permutexvar_epi8(reverse, bytes), 0));
      }
      transpose_words(g);
#pragma GCC unroll 8
      for (int j = 0; j < 8; ++j) in[j][b] = g[j];
    }
    solve_plane<0>(blocks, in, x, c1, c2, cy, carry[0]);
    solve_plane<1>(blocks, in, x, c1, c2, cy, carry[1]);
    solve_plane<2>(blocks, in, x, c1, c2, cy, carry[2]);
    solve_plane<3>(blocks, in, x, c1, c2, cy, carry[3]);
    solve_plane<4>(blocks, in, x, c1, c2, cy, carry[4]);
    solve_plane<5>(blocks, in, x, c1, c2, cy, carry[5]);
    solve_plane<6>(blocks, in, x, c1, c2, cy, carry[6]);
    solve_plane<7>(blocks, in, x, c1, c2, cy, carry[7]);
    for (size_t b = 0; b < blocks; ++b) {
      __m512i g[8];
#pragma GCC unroll 8
      for (int j = 0; j < 8; ++j) g[j] = _mm512_xor_si512(x[j][b], in[j][b]);
      transpose_words(g);
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i)
        _mm512_store_si512(prev_low + kFnvWideBlock * b + 64 * i,
                           _mm512_gf2p8affine_epi64_epi8(unit, _mm512_permutexvar_epi8(back, g[i]), 0));
    }
    // d_i = (l ^ b) - l in 16-bit lanes: each |d * digit| < 2^23, so a lane's 32-bit sum over a
    // span stays below 2^29; the rows are widened to 64 bits and shifted into place.
    const size_t bytes = blocks * kFnvWideBlock;
    for (size_t span = 0; span < bytes; span += kFnvSumSpan) {
      const size_t len = std::min(kFnvSumSpan, bytes - span);
      const size_t skip = (kFnvSumSpan - len) / 2;
      __m512i dot_e[4], dot_o[4];
#pragma GCC unroll 4
      for (int r = 0; r < 4; ++r) dot_e[r] = dot_o[r] = zero;
      for (size_t i = 0; i < len; i += 64) {
        const __m512i bv = _mm512_loadu_si512(q + span + i);
        const __m512i lv = _mm512_load_si512(prev_low + span + i);
        const __m512i mv = _mm512_xor_si512(bv, lv);
        const __m512i de = _mm512_sub_epi16(_mm512_and_si512(mv, low_byte), _mm512_and_si512(lv, low_byte));
        const __m512i dd = _mm512_sub_epi16(_mm512_srli_epi16(mv, 8), _mm512_srli_epi16(lv, 8));
        const size_t at = skip + i / 2;
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r) {
          dot_e[r] = _mm512_dpwssd_epi32(dot_e[r], de, _mm512_load_si512(t.even[r].data() + at));
          dot_o[r] = _mm512_dpwssd_epi32(dot_o[r], dd, _mm512_load_si512(t.odd[r].data() + at));
        }
      }
      __m512i sum = zero;
#pragma GCC unroll 4
      for (int r = 0; r < 4; ++r) {
        const __m512i row = _mm512_add_epi32(dot_e[r], dot_o[r]);
        const __m512i wide = _mm512_add_epi64(_mm512_cvtepi32_epi64(_mm512_castsi512_si256(row)),
                                              _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(row, 1)));
        sum = _mm512_add_epi64(sum, _mm512_slli_epi64(wide, static_cast<unsigned>(16 * r)));
      }
      const uint64_t power = len == kFnvSumSpan ? t.span_power : t.half_power;
      lanes = _mm512_add_epi64(_mm512_mullo_epi64(lanes, _mm512_set1_epi64(static_cast<long long>(power))), sum);
    }
    done += blocks;
  }
  // Added up in unsigned words: the lanes wrap mod 2^64 (the header's reduction adds signed).
  alignas(64) uint64_t lane_words[8];
  _mm512_store_si512(lane_words, lanes);
  uint64_t total = 0;
  for (const uint64_t w : lane_words) total += w;
  return total;
}

}  // namespace

bool fnv1a_wide_available() {
  static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vbmi") &&
                                __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx512vnni") &&
                                __builtin_cpu_supports("gfni") && __builtin_cpu_supports("vpclmulqdq");
  return available;
}

uint64_t fnv1a_bytes(uint64_t state, const uint8_t* p, size_t n, HashPath path) {
  const size_t wide = n - n % kFnvWideBlock;
  if (wide == 0 || path == HashPath::plain) return fnv1a_serial(state, p, n);
  RUV_ASSERT(fnv1a_wide_available());
  return fnv1a_serial(fnv1a_wide(state, p, wide), p + wide, n - wide);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#else

bool fnv1a_wide_available() { return false; }

uint64_t fnv1a_bytes(uint64_t state, const uint8_t* p, size_t n, HashPath path) {
  RUV_ASSERT(path == HashPath::plain);
  return fnv1a_serial(state, p, n);
}

#endif

HashPath hash_path() {
  static const HashPath path = fnv1a_wide_available() && !hash_plain() ? HashPath::vector : HashPath::plain;
  return path;
}

uint64_t fnv1a_bytes(uint64_t state, const uint8_t* p, size_t n) { return fnv1a_bytes(state, p, n, hash_path()); }

}  // namespace ruv::sim
