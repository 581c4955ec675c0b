#pragma once
// Wrapping fixed-width arithmetic. Signed overflow is undefined in C++, so every sum, difference
// or product that the original games let wrap goes through unsigned arithmetic of the same width.
#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace ruv::sim {

template <std::integral T>
constexpr T wrapping_add(T a, T b) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
}

template <std::integral T>
constexpr T wrapping_sub(T a, T b) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
}

template <std::integral T>
constexpr T wrapping_mul(T a, T b) {
  using U = std::make_unsigned_t<T>;
  // Promote narrow types to unsigned int so the product itself cannot overflow a signed int.
  using W = std::conditional_t<(sizeof(U) < sizeof(unsigned)), unsigned, U>;
  return static_cast<T>(static_cast<U>(static_cast<W>(static_cast<U>(a)) * static_cast<W>(static_cast<U>(b))));
}

template <std::integral T>
constexpr T wrapping_neg(T a) {
  return wrapping_sub(T{0}, a);
}

// a / b truncated toward zero, b nonzero; the one quotient that overflows (the most negative value
// divided by -1) wraps to itself instead of trapping.
template <std::integral T>
constexpr T wrapping_div(T a, T b) {
  if constexpr (std::is_signed_v<T>) {
    if (b == T{-1}) return wrapping_neg(a);
  }
  return static_cast<T>(a / b);
}

// The low 16 bits of v as a signed word, as a 16-bit register of the originals holds it.
constexpr int16_t low16_signed(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// Arithmetic shift right of a signed value (implementation-defined before C++20, defined since).
template <std::signed_integral T>
constexpr T sar(T a, int n) {
  return static_cast<T>(a >> n);
}

// The distance between two coordinates on the wrapping 16-bit map, 0..32768.
inline int32_t wrapped_gap(uint16_t a, uint16_t b) {
  return std::abs(static_cast<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(a - b))));
}

}  // namespace ruv::sim
