#pragma once
// A small RNC packer for tests and benchmarks: greedy matching, both methods, and the bit
// writers it uses, which also serve to assemble streams by hand. It shares no code with the
// decoder (its own CRC, its own canonical-code builder).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ruv::test {

// CRC-16/ARC, bit by bit.
std::uint16_t rnc_test_crc16(std::span<const std::uint8_t> bytes);

// Method 1 stream: bits least-significant first into 16-bit little-endian words, literal
// bytes placed where the reader finds them (after the word being filled).
class RncBits1 {
 public:
  RncBits1();
  // The low `count` bits of `value`, least-significant first (count <= 32).
  RncBits1& bits(std::uint32_t value, unsigned count);
  RncBits1& byte(std::uint8_t value);
  const std::vector<std::uint8_t>& stream() const { return out_; }

 private:
  std::vector<std::uint8_t> out_;
  std::size_t word_at_ = 0;
  unsigned filled_ = 0;
};

// Method 2 stream: bits most-significant first into single bytes, interleaved with bytes.
class RncBits2 {
 public:
  // The low `count` bits of `value`, most-significant first.
  RncBits2& bits(std::uint32_t value, unsigned count);
  // Bits given as text, e.g. "1 0 1" (spaces ignored).
  RncBits2& bits(const char* text);
  RncBits2& byte(std::uint8_t value);
  const std::vector<std::uint8_t>& stream() const { return out_; }

 private:
  std::vector<std::uint8_t> out_;
  std::size_t byte_at_ = 0;
  unsigned filled_ = 8;
};

// An RNC block around `packed`: header with the given method byte, unpacked size and CRC,
// the packed size and CRC computed from `packed`.
std::vector<std::uint8_t> rnc_block(std::uint8_t method_byte, std::uint32_t unpacked_size,
                                    std::uint16_t unpacked_crc, std::span<const std::uint8_t> packed);

struct RncPackOptions {
  int method = 1;
  bool matches = true;  // false: literals only
  // Method 1: start a new chunk after this many output bytes. Method 2: insert an
  // end-of-chunk marker after every this many output bytes (0: none).
  std::size_t chunk_size = 0;
};

// `data` packed as an RNC block.
std::vector<std::uint8_t> rnc_pack(std::span<const std::uint8_t> data, const RncPackOptions& options);

}  // namespace ruv::test
