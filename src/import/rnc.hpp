#pragma once
// RNC ("Rob Northen Compression") unpacking: the packer of many original game files.
// A pure function of its input; both methods (1: Huffman-coded runs and matches, 2: fixed
// bit code) are decoded, locked or enciphered data is refused.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/result.hpp"

namespace ruv::import {

inline constexpr std::size_t kRncHeaderSize = 18;
// Largest unpacked size a header may claim (64 MiB); the output never grows past it either.
inline constexpr std::uint32_t kRncMaxUnpackedSize = 0x4000000;

// The 18-byte header, converted from big-endian.
struct RncHeader {
  std::uint32_t unpacked_size = 0;
  std::uint32_t packed_size = 0;
  std::uint16_t unpacked_crc = 0;
  std::uint16_t packed_crc = 0;
  std::uint8_t method = 0;  // low two bits of byte 3
  std::uint8_t leeway = 0;
  std::uint8_t chunk_count = 0;

  friend bool operator==(const RncHeader&, const RncHeader&) = default;
};

enum class RncErrorKind : std::uint8_t {
  NotRnc,
  Truncated,
  UnsupportedMethod,
  Locked,
  Encrypted,
  TooLarge,
  PackedCrcMismatch,
  UnpackedCrcMismatch,
  BadMatchOffset,
  UnexpectedEof,
  BadHuffmanCode,
};

// One failure of rnc_header / rnc_unpack. `value` is the payload of UnsupportedMethod (the
// method) and TooLarge (the size); `expected`/`actual` that of the two CRC mismatches.
struct RncError {
  RncErrorKind kind = RncErrorKind::NotRnc;
  std::uint32_t value = 0;
  std::uint16_t expected = 0;
  std::uint16_t actual = 0;

  static RncError unsupported_method(std::uint8_t method) {
    return {RncErrorKind::UnsupportedMethod, method, 0, 0};
  }
  static RncError too_large(std::uint32_t size) { return {RncErrorKind::TooLarge, size, 0, 0}; }
  static RncError packed_crc_mismatch(std::uint16_t expected, std::uint16_t actual) {
    return {RncErrorKind::PackedCrcMismatch, 0, expected, actual};
  }
  static RncError unpacked_crc_mismatch(std::uint16_t expected, std::uint16_t actual) {
    return {RncErrorKind::UnpackedCrcMismatch, 0, expected, actual};
  }

  friend bool operator==(const RncError&, const RncError&) = default;
};

// The message, e.g. "unsupported RNC method 3", "packed CRC mismatch: header 0x1234, data 0x5678".
std::string to_string(const RncError& error);
// The debug form, e.g. "UnsupportedMethod(3)", "PackedCrcMismatch { expected: 4660, actual: 22136 }".
std::string debug_string(const RncError& error);

// A value or an RncError.
template <class T>
using RncResult = ResultOf<T, RncError>;

// CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final inversion.
std::uint16_t crc16_arc(std::span<const std::uint8_t> bytes);

// True when `bytes` holds at least 18 bytes and begins with "RNC".
bool is_rnc(std::span<const std::uint8_t> bytes);
// The decoded header, or NotRnc; no other check.
RncResult<RncHeader> rnc_header(std::span<const std::uint8_t> bytes);
// The unpacked bytes, or the first error met. The result may be longer than the header's
// unpacked size when the stream's last chunk or step overshoots it.
RncResult<std::vector<std::uint8_t>> rnc_unpack(std::span<const std::uint8_t> bytes);

}  // namespace ruv::import
