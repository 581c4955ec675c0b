/*
 * Unpacks RNC containers packed with either of two methods. rnc_unpack parses the header, checks
 * the size cap, the packed length and the packed CRC, then runs one decoder, whose output must
 * match the header's other CRC. Both decoders draw control bits and plain bytes from the single
 * stream position in a shared Unpacker, so the order of reads matters throughout. A failing step
 * records its error there and returns false, which callers pass up until rnc_unpack returns the
 * recorded failure.
 */
#include "import/rnc.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace ruv::import {

namespace {

// Entry i is the CRC state after byte i has gone through eight steps, lowest bit first, with the
// reflected polynomial 0xA001. Entry 1 works out to 0xC0C1.
constexpr std::array<std::uint16_t, 256> make_crc_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    table[i] = crc;
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = make_crc_table();

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

constexpr std::uint32_t low_mask(unsigned bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

// Bytes past the end of the packed stream: the first eight read as zero, beyond them the
// stream has run out.
constexpr std::size_t kZeroTail = 8;

// The packed stream and the output, shared by both methods. Every fallible step returns
// false after setting `failure`.
struct Unpacker {
  const std::uint8_t* in = nullptr;
  std::size_t in_size = 0;
  std::size_t pos = 0;  // next stream byte

  // Its size is the room available; only the first `produced` bytes are real output, and
  // rnc_unpack cuts off the rest.
  std::vector<std::uint8_t> out;
  std::size_t produced = 0;

  RncError failure{};

  bool fail(RncError error) {
    failure = error;
    return false;
  }
  bool fail(RncErrorKind kind) { return fail(RncError{kind, 0, 0, 0}); }

  // Byte at p without failing: zero at and past the end (look-ahead).
  std::uint8_t peek(std::size_t p) const { return p < in_size ? in[p] : 0; }
  bool readable(std::size_t p) const { return p < in_size + kZeroTail; }

  bool next_byte(std::uint8_t& value) {
    if (!readable(pos)) return fail(RncErrorKind::UnexpectedEof);
    value = peek(pos);
    ++pos;
    return true;
  }

  // Room for `count` more output bytes; a stream that would take the output past the cap
  // is refused like an oversized header.
  bool grow(std::size_t count) {
    const std::uint64_t need = std::uint64_t{produced} + count;
    if (need > kRncMaxUnpackedSize) return fail(RncError::too_large(static_cast<std::uint32_t>(need)));
    if (need > out.size()) {
      // The resize can move the buffer, so callers take pointers into out only after grow returns.
      const std::size_t doubled = std::max<std::size_t>(out.size() * 2, 4096);
      out.resize(std::min<std::size_t>(kRncMaxUnpackedSize, std::max<std::size_t>(need, doubled)));
    }
    return true;
  }

  // Literals may straddle the end of the stream. With in_size 100, pos 98 and count 6, two bytes
  // are copied, four are zeros, and pos becomes 104.
  bool copy_literals(std::size_t count) {
    if (count == 0) return true;
    if (std::uint64_t{pos} + count > std::uint64_t{in_size} + kZeroTail) return fail(RncErrorKind::UnexpectedEof);
    if (!grow(count)) return false;
    std::uint8_t* dst = out.data() + produced;
    const std::size_t present = pos < in_size ? std::min(count, in_size - pos) : 0;
    if (present != 0) std::memcpy(dst, in + pos, present);
    if (present < count) std::memset(dst + present, 0, count - present);
    pos += count;
    produced += count;
    return true;
  }

  bool copy_match(std::size_t distance, std::size_t length) {
    if (distance == 0 || distance > produced) return fail(RncErrorKind::BadMatchOffset);
    if (!grow(length)) return false;
    std::uint8_t* dst = out.data() + produced;
    const std::uint8_t* src = dst - distance;
    if (distance >= length) {
      std::memcpy(dst, src, length);
    } else {
      // Source and target overlap here, and a forward byte loop lets the match read what it has
      // just written: after A B, distance 2 and length 5 append A B A B A. memcpy on overlapping
      // ranges would be undefined.
      for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
    }
    produced += length;
    return true;
  }
};

// ---- Method 1 ------------------------------------------------------------------------

// Bits least-significant first from 16-bit little-endian words; literal bytes come from
// the stream position just after the word being consumed.
struct Method1 {
  Unpacker& u;
  std::uint32_t bits = 0;  // unread bits of the current word
  unsigned count = 0;      // how many (0..15)

  // The unread bits with the next word above them (zeros past the end); never fails.
  std::uint32_t look_ahead() const {
    const std::uint32_t next = std::uint32_t{u.peek(u.pos)} | (std::uint32_t{u.peek(u.pos + 1)} << 8);
    return bits | (next << count);
  }

  // Takes n bits, at most 16. A new word is fetched only when the current bits do not suffice, not
  // when they are just used up, because fetching moves pos and with it the place literals are read
  // from. With 3 bits left, take(5) puts 2 bits of the next word above them and leaves 14.
  bool take(unsigned n, std::uint32_t& value) {
    if (n <= count) {
      value = bits & low_mask(n);
      bits >>= n;
      count -= n;
      return true;
    }
    // A new word: its second byte must lie within the zero tail.
    if (!u.readable(u.pos + 1)) return u.fail(RncErrorKind::UnexpectedEof);
    const std::uint32_t word = std::uint32_t{u.peek(u.pos)} | (std::uint32_t{u.peek(u.pos + 1)} << 8);
    u.pos += 2;
    const std::uint32_t all = bits | (word << count);
    value = all & low_mask(n);
    bits = all >> n;
    count = count + 16 - n;
    return true;
  }
};

// The stream delivers bits lowest first, so a reversed code can be compared directly with the low
// bits of the look-ahead.
struct HuffmanCode {
  std::uint16_t code;  // bit-reversed over its length
  std::uint8_t length;
  std::uint8_t symbol;
};

struct HuffmanTable {
  std::array<HuffmanCode, 16> codes{};
  unsigned size = 0;  // codes in symbol order, only symbols with a length
};

// Reads a 5-bit symbol count, cut to the 16 the arrays hold, and a 4-bit length per symbol, then
// derives the codes from the lengths alone. Length 0 means the symbol has no code.
bool read_table(Method1& bits, HuffmanTable& table) {
  std::uint32_t n = 0;
  if (!bits.take(5, n)) return false;
  n = std::min<std::uint32_t>(n, 16);
  std::array<std::uint8_t, 16> lengths{};
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t length = 0;
    if (!bits.take(4, length)) return false;
    lengths[i] = static_cast<std::uint8_t>(length);
  }
  // Canonical codes: by length, then symbol order; the counter doubles per length step.
  std::array<std::uint16_t, 16> code_of{};
  std::uint32_t counter = 0;
  // Lengths 1, 2, 2 for symbols 0, 1, 2 give the codes 0, 10 and 11: after symbol 0 the counter is
  // 1 and doubles to 2. Reversed, they are stored as 0, 01 and 11.
  for (unsigned length = 1; length <= 16; ++length) {
    for (std::uint32_t s = 0; s < n; ++s) {
      if (lengths[s] != length) continue;
      const std::uint32_t code = counter & low_mask(length);
      std::uint32_t reversed = 0;
      for (unsigned b = 0; b < length; ++b) reversed |= ((code >> b) & 1u) << (length - 1 - b);
      code_of[s] = static_cast<std::uint16_t>(reversed);
      ++counter;
    }
    counter <<= 1;
  }
  table.size = 0;
  for (std::uint32_t s = 0; s < n; ++s) {
    if (lengths[s] == 0) continue;
    table.codes[table.size++] = HuffmanCode{code_of[s], lengths[s], static_cast<std::uint8_t>(s)};
  }
  return true;
}

// Tries each code against the bits ahead, first match winning. Looking ahead cannot fail, so the
// end of the stream matters only for bits really taken. An empty table, or bits matching no code,
// ends in BadHuffmanCode.
bool decode_value(Method1& bits, const HuffmanTable& table, std::uint32_t& value) {
  const std::uint32_t ahead = bits.look_ahead();
  for (unsigned i = 0; i < table.size; ++i) {
    const HuffmanCode& c = table.codes[i];
    if ((ahead & low_mask(c.length)) != c.code) continue;
    std::uint32_t ignored = 0;
    if (!bits.take(c.length, ignored)) return false;
    if (c.symbol < 2) {
      value = c.symbol;
      return true;
    }
    std::uint32_t extra = 0;
    if (!bits.take(c.symbol - 1u, extra)) return false;
    // Symbol s covers the values from 2^(s-1) on, with s - 1 extra bits: symbol 5 with extra bits
    // 0011 gives 16 + 3 = 19.
    value = (1u << (c.symbol - 1u)) + extra;
    return true;
  }
  return bits.u.fail(RncErrorKind::BadHuffmanCode);
}

// The stream is a series of chunks, each with its own three tables and a subchunk count. The size
// is tested only between chunks, so a chunk is decoded whole even if it passes unpacked_size. A
// chunk of zero subchunks adds no output but uses up bits, so the loop still meets the end of the
// stream.
bool unpack_method1(Unpacker& u, std::uint32_t unpacked_size) {
  Method1 bits{u};
  // The first word may lie wholly past the end: it reads as zeros.
  bits.bits = std::uint32_t{u.peek(0)} | (std::uint32_t{u.peek(1)} << 8);
  bits.count = 16;
  u.pos = 2;
  std::uint32_t flag = 0;
  if (!bits.take(1, flag)) return false;
  if (flag != 0) return u.fail(RncErrorKind::Locked);
  if (!bits.take(1, flag)) return false;
  if (flag != 0) return u.fail(RncErrorKind::Encrypted);

  HuffmanTable literal_runs, distances, lengths;
  while (u.produced < unpacked_size) {
    if (!read_table(bits, literal_runs) || !read_table(bits, distances) || !read_table(bits, lengths)) return false;
    std::uint32_t subchunks = 0;
    if (!bits.take(16, subchunks)) return false;
    for (std::uint32_t i = 0; i < subchunks; ++i) {
      std::uint32_t run = 0;
      if (!decode_value(bits, literal_runs, run) || !u.copy_literals(run)) return false;
      // The last subchunk is a literal run without a match; reading one would eat bits of the next
      // chunk's tables.
      if (i + 1 == subchunks) break;
      std::uint32_t distance = 0;
      std::uint32_t length = 0;
      if (!decode_value(bits, distances, distance) || !decode_value(bits, lengths, length)) return false;
      // Distances are stored less 1 and lengths less 2, so two stored zeros append the last byte
      // twice.
      if (!u.copy_match(distance + 1, length + 2)) return false;
    }
  }
  return true;
}

// ---- Method 2 ------------------------------------------------------------------------

// Bits most-significant first from single stream bytes, interleaved with the literal,
// offset and count bytes in the order they are needed.
struct Method2 {
  Unpacker& u;
  std::uint8_t byte = 0;
  unsigned left = 0;

  // A control byte is fetched only when a bit is wanted and none is left. Fetching as soon as the
  // eighth bit is used would take a byte that belongs to a literal or an offset.
  bool bit(unsigned& value) {
    if (left == 0) {
      if (!u.next_byte(byte)) return false;
      left = 8;
    }
    value = (byte >> 7) & 1u;
    byte = static_cast<std::uint8_t>(byte << 1);
    --left;
    return true;
  }
};

// A prefix code gives the high part and a whole byte the low one, for distances 1 to 4096. 0 means
// high 0, 110 means 1, 100x means 2 or 3, 1b1d1 means 4 to 7, and 1b1d0x means 8 to 15.
bool read_distance(Method2& bits, std::size_t& distance) {
  unsigned a = 0;
  unsigned high = 0;
  if (!bits.bit(a)) return false;
  if (a != 0) {
    unsigned b = 0, c = 0;
    if (!bits.bit(b) || !bits.bit(c)) return false;
    if (c == 0) {
      if (b != 0) {
        high = 1;
      } else {
        unsigned x = 0;
        if (!bits.bit(x)) return false;
        high = 2 + x;
      }
    } else {
      unsigned d = 0, e = 0;
      if (!bits.bit(d)) return false;
      high = 4 + 2 * b + d;
      if (!bits.bit(e)) return false;
      if (e == 0) {
        unsigned x = 0;
        if (!bits.bit(x)) return false;
        // Bits 101101 give 5, then 5 × 2 + 1 = 11; a low byte of 32 makes the distance 11 × 256 +
        // 32 + 1 = 2849.
        high = high * 2 + x;
      }
    }
  }
  std::uint8_t low = 0;
  if (!bits.u.next_byte(low)) return false;
  distance = std::size_t{high} * 256 + low + 1;
  return true;
}

bool match_at_code(Method2& bits, std::size_t length) {
  std::size_t distance = 0;
  return read_distance(bits, distance) && bits.u.copy_match(distance, length);
}

// Each round reads one command by its leading bits: 0 is a single literal, 10 a match of 4 to 8
// bytes or a long literal run, 110 a match of 2, 1110 a match of 3, and 1111 takes the length from
// a byte.
bool unpack_method2(Unpacker& u, std::uint32_t unpacked_size) {
  Method2 bits{u};
  unsigned flag = 0;
  if (!bits.bit(flag)) return false;
  if (flag != 0) return u.fail(RncErrorKind::Locked);
  if (!bits.bit(flag)) return false;
  if (flag != 0) return u.fail(RncErrorKind::Encrypted);

  while (u.produced < unpacked_size) {
    unsigned b1 = 0;
    if (!bits.bit(b1)) return false;
    if (b1 == 0) {
      if (!u.copy_literals(1)) return false;
      continue;
    }
    unsigned b2 = 0;
    if (!bits.bit(b2)) return false;
    if (b2 == 0) {
      unsigned b = 0, c = 0;
      if (!bits.bit(b) || !bits.bit(c)) return false;
      if (c == 0) {
        if (!match_at_code(bits, 4 + b)) return false;
        continue;
      }
      unsigned d = 0;
      if (!bits.bit(d)) return false;
      const unsigned n = 6 + 2 * b + d;
      // b and d both set would mean length 9, which marks a literal run instead; matches of 9 and
      // more use the count byte below.
      if (n == 9) {
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
          unsigned x = 0;
          if (!bits.bit(x)) return false;
          v = (v << 1) | x;
        }
        // Runs are multiples of 4 from 12 to 72; v = 5 copies 32 bytes.
        if (!u.copy_literals(4 * v + 12)) return false;
      } else if (!match_at_code(bits, n)) {
        return false;
      }
      continue;
    }
    unsigned b3 = 0;
    if (!bits.bit(b3)) return false;
    if (b3 == 0) {
      std::uint8_t offset = 0;
      if (!u.next_byte(offset) || !u.copy_match(std::size_t{offset} + 1, 2)) return false;
      continue;
    }
    unsigned b4 = 0;
    if (!bits.bit(b4)) return false;
    if (b4 == 0) {
      if (!match_at_code(bits, 3)) return false;
      continue;
    }
    std::uint8_t n = 0;
    if (!u.next_byte(n)) return false;
    // A count of 0 is no match: one bit is dropped and decoding goes on, or stops if unpacked_size
    // has been reached.
    if (n == 0) {
      unsigned discarded = 0;
      if (!bits.bit(discarded)) return false;
      continue;
    }
    // Counts 1 to 255 give lengths 9 to 263, continuing after the shorter forms.
    if (!match_at_code(bits, std::size_t{n} + 8)) return false;
  }
  return true;
}

}  // namespace

std::string to_string(const RncError& error) {
  char text[96];
  switch (error.kind) {
    case RncErrorKind::NotRnc: return "not an RNC container";
    case RncErrorKind::Truncated: return "data shorter than header claims";
    case RncErrorKind::UnsupportedMethod:
      std::snprintf(text, sizeof text, "unsupported RNC method %u", static_cast<unsigned>(error.value));
      return text;
    case RncErrorKind::Locked: return "locked RNC archive";
    case RncErrorKind::Encrypted: return "encrypted RNC archive";
    case RncErrorKind::TooLarge:
      std::snprintf(text, sizeof text, "unpacked size %u exceeds sanity cap", static_cast<unsigned>(error.value));
      return text;
    case RncErrorKind::PackedCrcMismatch:
      std::snprintf(text, sizeof text, "packed CRC mismatch: header 0x%04x, data 0x%04x", unsigned{error.expected},
                    unsigned{error.actual});
      return text;
    case RncErrorKind::UnpackedCrcMismatch:
      std::snprintf(text, sizeof text, "unpacked CRC mismatch: header 0x%04x, data 0x%04x", unsigned{error.expected},
                    unsigned{error.actual});
      return text;
    case RncErrorKind::BadMatchOffset: return "back-reference before start of output";
    case RncErrorKind::UnexpectedEof: return "unexpected end of packed data";
    case RncErrorKind::BadHuffmanCode: return "invalid Huffman code in stream";
  }
  RUV_ASSERT(false && "unknown RncErrorKind");
  return {};
}

std::string debug_string(const RncError& error) {
  char text[96];
  switch (error.kind) {
    case RncErrorKind::NotRnc: return "NotRnc";
    case RncErrorKind::Truncated: return "Truncated";
    case RncErrorKind::UnsupportedMethod:
      std::snprintf(text, sizeof text, "UnsupportedMethod(%u)", static_cast<unsigned>(error.value));
      return text;
    case RncErrorKind::Locked: return "Locked";
    case RncErrorKind::Encrypted: return "Encrypted";
    case RncErrorKind::TooLarge:
      std::snprintf(text, sizeof text, "TooLarge(%u)", static_cast<unsigned>(error.value));
      return text;
    case RncErrorKind::PackedCrcMismatch:
      std::snprintf(text, sizeof text, "PackedCrcMismatch { expected: %u, actual: %u }", unsigned{error.expected},
                    unsigned{error.actual});
      return text;
    case RncErrorKind::UnpackedCrcMismatch:
      std::snprintf(text, sizeof text, "UnpackedCrcMismatch { expected: %u, actual: %u }", unsigned{error.expected},
                    unsigned{error.actual});
      return text;
    case RncErrorKind::BadMatchOffset: return "BadMatchOffset";
    case RncErrorKind::UnexpectedEof: return "UnexpectedEof";
    case RncErrorKind::BadHuffmanCode: return "BadHuffmanCode";
  }
  RUV_ASSERT(false && "unknown RncErrorKind");
  return {};
}

// Starts from 0, so empty input gives 0. The ASCII text 123456789 gives 0xBB3D.
std::uint16_t crc16_arc(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0;
  for (std::uint8_t b : bytes) crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ b) & 0xFF]);
  return crc;
}

// A true result also promises kRncHeaderSize bytes, which rnc_header relies on for its reads and
// rnc_unpack for its subtraction.
bool is_rnc(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kRncHeaderSize && bytes[0] == 'R' && bytes[1] == 'N' && bytes[2] == 'C';
}

RncResult<RncHeader> rnc_header(std::span<const std::uint8_t> bytes) {
  if (!is_rnc(bytes)) return RncError{RncErrorKind::NotRnc};
  const std::uint8_t* p = bytes.data();
  RncHeader header;
  header.method = static_cast<std::uint8_t>(p[3] & 3);
  header.unpacked_size = be32(p + 4);
  header.packed_size = be32(p + 8);
  header.unpacked_crc = be16(p + 12);
  header.packed_crc = be16(p + 14);
  header.leeway = p[16];
  header.chunk_count = p[17];
  return header;
}

RncResult<std::vector<std::uint8_t>> rnc_unpack(std::span<const std::uint8_t> bytes) {
  auto parsed = rnc_header(bytes);
  if (!parsed) return parsed.error();
  const RncHeader& header = parsed.value();
  // Checked before out is sized from it, so a header cannot demand an allocation above the cap.
  if (header.unpacked_size > kRncMaxUnpackedSize) return RncError::too_large(header.unpacked_size);
  if (bytes.size() - kRncHeaderSize < header.packed_size) return RncError{RncErrorKind::Truncated};
  const std::span<const std::uint8_t> packed = bytes.subspan(kRncHeaderSize, header.packed_size);
  const std::uint16_t packed_crc = crc16_arc(packed);
  if (packed_crc != header.packed_crc) return RncError::packed_crc_mismatch(header.packed_crc, packed_crc);
  // Comes after the CRC, so damaged data is reported as a mismatch even when the method is unknown
  // too.
  if (header.method != 1 && header.method != 2) return RncError::unsupported_method(header.method);

  Unpacker u;
  u.in = packed.data();
  u.in_size = packed.size();
  u.out.resize(header.unpacked_size);
  const bool done = header.method == 1 ? unpack_method1(u, header.unpacked_size) : unpack_method2(u, header.unpacked_size);
  if (!done) return u.failure;
  // Decoding may end beyond unpacked_size, and the CRC must cover exactly what was produced.
  u.out.resize(u.produced);
  const std::uint16_t unpacked_crc = crc16_arc(u.out);
  if (unpacked_crc != header.unpacked_crc) return RncError::unpacked_crc_mismatch(header.unpacked_crc, unpacked_crc);
  // A member is not moved implicitly on return; without std::move the buffer would be copied.
  return std::move(u.out);
}

}  // namespace ruv::import
