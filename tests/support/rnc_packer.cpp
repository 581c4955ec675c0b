/*
 * Packs bytes into RNC blocks by either of two methods. A shared greedy parser turns the data into
 * tokens, each a count of literals followed by a match, and ends with a token that has no match.
 * Method 1 regroups the tokens into chunks with three Huffman tables each and writes them through
 * RncBits1; method 2 writes fixed bit codes through RncBits2. Both streams mix whole bytes with
 * bits, so the order of the bits() and byte() calls decides where each literal lands. rnc_block
 * then puts the header with sizes and checksums in front.
 */
#include "rnc_packer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>
#include <stdexcept>

namespace ruv::test {

std::uint16_t rnc_test_crc16(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    // The low bit leaves first, so the polynomial 0x8005 appears bit-reversed as 0xA001.
    for (int i = 0; i < 8; ++i) crc = static_cast<std::uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
  }
  return crc;
}

// The first word is reserved at once, so a byte() before any bits() lands at offset 2.
RncBits1::RncBits1() : out_{0, 0} {}

RncBits1& RncBits1::bits(std::uint32_t value, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    // The next word is reserved when a further bit needs it, not when the old one fills up, so
    // literals written after the sixteenth bit come before the new word.
    if (filled_ == 16) {
      word_at_ = out_.size();
      out_.push_back(0);
      out_.push_back(0);
      filled_ = 0;
    }
    if ((value >> i) & 1u) out_[word_at_ + filled_ / 8] |= static_cast<std::uint8_t>(1u << (filled_ % 8));
    ++filled_;
  }
  return *this;
}

RncBits1& RncBits1::byte(std::uint8_t value) {
  out_.push_back(value);
  return *this;
}

RncBits2& RncBits2::bits(std::uint32_t value, unsigned count) {
  for (unsigned i = count; i-- > 0;) {
    // filled_ starts at 8, so the first bit opens a byte of its own, and a byte() before any bits
    // stays in front of it.
    if (filled_ == 8) {
      byte_at_ = out_.size();
      out_.push_back(0);
      filled_ = 0;
    }
    if ((value >> i) & 1u) out_[byte_at_] |= static_cast<std::uint8_t>(0x80u >> filled_);
    ++filled_;
  }
  return *this;
}

RncBits2& RncBits2::bits(const char* text) {
  for (const char* p = text; *p != 0; ++p) {
    if (*p == '0' || *p == '1') bits(static_cast<std::uint32_t>(*p - '0'), 1);
  }
  return *this;
}

RncBits2& RncBits2::byte(std::uint8_t value) {
  out_.push_back(value);
  return *this;
}

std::vector<std::uint8_t> rnc_block(std::uint8_t method_byte, std::uint32_t unpacked_size,
                                    std::uint16_t unpacked_crc, std::span<const std::uint8_t> packed) {
  std::vector<std::uint8_t> out = {'R', 'N', 'C', method_byte};
  // Header numbers are big-endian: be(0x1234, 2) appends 0x12, then 0x34. The whole header comes
  // to 18 bytes.
  auto be = [&out](std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  be(unpacked_size, 4);
  be(static_cast<std::uint32_t>(packed.size()), 4);
  be(unpacked_crc, 2);
  be(rnc_test_crc16(packed), 2);
  out.push_back(0);  // leeway
  out.push_back(0);  // chunk count
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

namespace {

// Literals are only counted here; the packers find the bytes by walking the data with a position
// of their own.
struct Token {
  std::size_t literals = 0;  // literal bytes before the match
  std::uint32_t distance = 0;
  std::uint32_t length = 0;  // 0: no match (the tail of the data)
};

// Greedy parse with hash chains over 3-byte prefixes. A match of length 2 is taken only
// within `max_distance_2`.
class Matcher {
 public:
  Matcher(std::span<const std::uint8_t> data, std::size_t max_distance, std::size_t max_distance_2,
          std::size_t max_length)
      : data_(data), max_distance_(max_distance), max_distance_2_(max_distance_2), max_length_(max_length),
        head_(1u << 15, kNone), prev_(data.size(), kNone) {}

  // Call find(pos) before insert(pos): the chain would otherwise start at pos itself and give a
  // match at distance 0. The last two positions have no 3-byte prefix and are left out.
  void insert(std::size_t pos) {
    if (pos + 3 > data_.size()) return;
    const std::size_t h = hash(pos);
    prev_[pos] = head_[h];
    head_[h] = pos;
  }

  // Best (distance, length) at pos, length 0 when none.
  std::pair<std::uint32_t, std::uint32_t> find(std::size_t pos) const {
    std::size_t best_len = 0, best_dist = 0;
    const std::size_t limit = std::min(max_length_, data_.size() - pos);
    if (limit < 2) return {0, 0};
    if (pos + 3 <= data_.size()) {
      std::size_t cand = head_[hash(pos)];
      for (int depth = 0; cand != kNone && depth < 48; ++depth, cand = prev_[cand]) {
        const std::size_t dist = pos - cand;
        // Chains run from the nearest position to the farthest, so the first one out of range ends
        // the search.
        if (dist > max_distance_) break;
        // Compares the real bytes, since different prefixes can share a hash. The match may run on
        // into the bytes it produces: in "aaaa" at position 1, distance 1 gives length 3.
        std::size_t len = 0;
        while (len < limit && data_[cand + len] == data_[pos + len]) ++len;
        // Strictly longer only, so the nearest of equally long matches wins.
        if (len > best_len) {
          best_len = len;
          best_dist = dist;
          if (len == limit) break;
        }
      }
    }
    // A hash collision can leave a length below 3 from far back; it is dropped, and a pair is
    // sought within the shorter limit. This also serves the last two bytes, which have no hash.
    if (best_len < 3) {
      // Short matches: look back a little for two equal bytes.
      best_len = 0;
      for (std::size_t dist = 1; dist <= std::min<std::size_t>({max_distance_2_, pos, 64}); ++dist) {
        if (data_[pos - dist] == data_[pos] && data_[pos - dist + 1] == data_[pos + 1]) {
          best_len = 2;
          best_dist = dist;
          break;
        }
      }
    }
    return {static_cast<std::uint32_t>(best_dist), static_cast<std::uint32_t>(best_len)};
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t hash(std::size_t pos) const {
    return ((data_[pos] * 506832829u) ^ (data_[pos + 1] * 2654435761u) ^ (data_[pos + 2] * 40503u)) & ((1u << 15) - 1);
  }
  std::span<const std::uint8_t> data_;
  std::size_t max_distance_, max_distance_2_, max_length_;
  // head_ gives the latest position for each hash, and prev_ the one before it with the same hash.
  std::vector<std::size_t> head_, prev_;
};

std::vector<Token> parse(std::span<const std::uint8_t> data, bool matches, std::size_t max_distance,
                         std::size_t max_distance_2, std::size_t max_length) {
  std::vector<Token> tokens;
  Matcher matcher(data, max_distance, max_distance_2, max_length);
  std::size_t pos = 0, literals = 0;
  while (pos < data.size()) {
    auto [distance, length] = matches ? matcher.find(pos) : std::pair<std::uint32_t, std::uint32_t>{0, 0};
    if (length >= 2) {
      tokens.push_back({literals, distance, length});
      // Positions inside the match are entered too, so that later matches can begin there.
      for (std::size_t i = 0; i < length; ++i) matcher.insert(pos + i);
      pos += length;
      literals = 0;
    } else {
      matcher.insert(pos);
      ++pos;
      ++literals;
    }
  }
  // Added even when no literals are left, because the packers stop at the token of length 0.
  tokens.push_back({literals, 0, 0});
  return tokens;
}

// ---- Method 1 ------------------------------------------------------------------------

// Symbol and extra bits of a value 0..32767.
struct Coded {
  unsigned symbol;
  std::uint32_t extra;
};
// From 2 up, symbol s covers 2^(s-1) to 2^s - 1 with s - 1 extra bits: 10 becomes symbol 4 with
// extra 2. A value above 32767 would need symbol 16, past the end of the tables.
Coded code_value(std::uint32_t v) {
  if (v < 2) return {v, 0};
  unsigned s = 0;
  while ((v >> s) > 1) ++s;  // s = floor(log2 v)
  return {s + 1, v - (1u << s)};
}

// Huffman code lengths (at most 15 for 16 symbols); a lone symbol gets length 1.
std::array<std::uint8_t, 16> huffman_lengths(const std::array<std::size_t, 16>& freq) {
  std::array<std::uint8_t, 16> lengths{};
  struct Node {
    std::size_t weight;
    int index;
  };
  // Used symbols take the first indexes in symbol order, joined nodes the later ones; -1 marks a
  // node without a parent.
  std::vector<int> parent;
  // Puts the lightest node on top, ties going to the lower index, so equal weights still give a
  // fixed result.
  auto cmp = [](const Node& a, const Node& b) { return a.weight != b.weight ? a.weight > b.weight : a.index > b.index; };
  std::priority_queue<Node, std::vector<Node>, decltype(cmp)> queue(cmp);
  for (int s = 0; s < 16; ++s) {
    if (freq[s] == 0) continue;
    queue.push({freq[s], static_cast<int>(parent.size())});
    parent.push_back(-1);
  }
  // A lone leaf would have depth 0, which means "no code", so it is handled apart. With no symbols
  // at all, the lengths stay 0.
  if (parent.size() == 1) {
    for (int s = 0; s < 16; ++s) lengths[s] = freq[s] != 0 ? 1 : 0;
    return lengths;
  }
  while (queue.size() > 1) {
    Node a = queue.top();
    queue.pop();
    Node b = queue.top();
    queue.pop();
    const int joined = static_cast<int>(parent.size());
    parent.push_back(-1);
    parent[a.index] = joined;
    parent[b.index] = joined;
    queue.push({a.weight + b.weight, joined});
  }
  // Leaves are counted again in the order they were queued; the steps up to the root are the code
  // length. Frequencies 5, 2, 1 give lengths 1, 2, 2.
  int leaf = 0;
  for (int s = 0; s < 16; ++s) {
    if (freq[s] == 0) continue;
    int depth = 0;
    for (int n = leaf; parent[n] != -1; n = parent[n]) ++depth;
    lengths[s] = static_cast<std::uint8_t>(depth);
    ++leaf;
  }
  return lengths;
}

// count is one past the highest used symbol, and 0 for a table with no values.
struct Table {
  std::array<std::uint8_t, 16> lengths{};
  std::array<std::uint32_t, 16> reversed{};
  unsigned count = 0;

  explicit Table(const std::array<std::size_t, 16>& freq) {
    lengths = huffman_lengths(freq);
    for (unsigned s = 0; s < 16; ++s) {
      if (lengths[s] != 0) count = s + 1;
    }
    // Canonical assignment, shortest codes first, symbol order within a length.
    std::uint32_t next = 0;
    for (unsigned len = 1; len <= 15; ++len) {
      for (unsigned s = 0; s < count; ++s) {
        if (lengths[s] != len) continue;
        std::uint32_t r = 0;
        // RncBits1 sends the low bit first, but a code is read from its top bit, so it is stored
        // mirrored: 110 becomes 011.
        for (unsigned b = 0; b < len; ++b) r = (r << 1) | ((next >> b) & 1u);
        reversed[s] = r;
        ++next;
      }
      // Moves on to the first code of the next length: lengths 1, 2, 2 give 0, 10, 11.
      next <<= 1;
    }
  }
  void write_header(RncBits1& bits) const {
    bits.bits(count, 5);
    for (unsigned s = 0; s < count; ++s) bits.bits(lengths[s], 4);
  }
  void write(RncBits1& bits, std::uint32_t value) const {
    const Coded c = code_value(value);
    // The counting pass must have seen each value that is written, or its symbol has no code.
    if (lengths[c.symbol] == 0) throw std::logic_error("rnc_pack: symbol without a code");
    bits.bits(reversed[c.symbol], lengths[c.symbol]);
    if (c.symbol >= 2) bits.bits(c.extra, c.symbol - 1);
  }
};

std::vector<std::uint8_t> pack_method1(std::span<const std::uint8_t> data, const RncPackOptions& options) {
  constexpr std::size_t kMaxRun = 32767;
  constexpr std::size_t kMaxSubchunks = 65535;
  // Distance is coded less 1 and length less 2, so these limits keep both within 32767, the
  // highest value code_value can place.
  std::vector<Token> parsed = parse(data, options.matches, 32768, 32768, 32769);

  // Split into subchunks (a literal run, then a match except in a chunk's last) and chunks.
  struct Sub {
    std::size_t start;
    std::size_t literals;
    std::uint32_t distance, length;
  };
  std::vector<std::vector<Sub>> chunks(1);
  std::size_t pos = 0, chunk_bytes = 0;
  // A chunk's last subchunk carries no match, so closing one adds a subchunk of literals only,
  // perhaps of none.
  auto close_chunk = [&](std::size_t literal_start, std::size_t literals) {
    chunks.back().push_back({literal_start, literals, 0, 0});
    chunks.emplace_back();
    chunk_bytes = 0;
  };
  for (const Token& t : parsed) {
    std::size_t literals = t.literals;
    // A run too long for one value is cut by closing chunks: 70000 literals give two runs of 32767
    // and leave 4466.
    while (literals > kMaxRun) {
      close_chunk(pos, kMaxRun);
      pos += kMaxRun;
      literals -= kMaxRun;
    }
    if (t.length == 0) {
      chunks.back().push_back({pos, literals, 0, 0});
      pos += literals;
      break;
    }
    chunks.back().push_back({pos, literals, t.distance, t.length});
    pos += literals + t.length;
    chunk_bytes += literals + t.length;
    // Tested only after a match. The + 1 leaves room for the subchunk that close_chunk adds, as
    // the count is written in 16 bits.
    if ((options.chunk_size != 0 && chunk_bytes >= options.chunk_size) || chunks.back().size() + 1 == kMaxSubchunks) {
      close_chunk(pos, 0);
    }
  }
  // Empty data still parses to one token and so to one chunk; without it the stream holds just the
  // two flag bits.
  if (data.empty()) chunks.clear();

  RncBits1 bits;
  bits.bits(0, 2);  // neither locked nor enciphered
  for (const std::vector<Sub>& chunk : chunks) {
    std::array<std::size_t, 16> runs{}, distances{}, lengths{};
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      ++runs[code_value(static_cast<std::uint32_t>(chunk[i].literals)).symbol];
      // The last subchunk's distance and length are not written, so they must not be counted
      // either; distance - 1 would also wrap below zero.
      if (i + 1 < chunk.size()) {
        ++distances[code_value(chunk[i].distance - 1).symbol];
        ++lengths[code_value(chunk[i].length - 2).symbol];
      }
    }
    const Table run_table(runs), distance_table(distances), length_table(lengths);
    run_table.write_header(bits);
    distance_table.write_header(bits);
    length_table.write_header(bits);
    bits.bits(static_cast<std::uint32_t>(chunk.size()), 16);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const Sub& sub = chunk[i];
      run_table.write(bits, static_cast<std::uint32_t>(sub.literals));
      for (std::size_t j = 0; j < sub.literals; ++j) bits.byte(data[sub.start + j]);
      if (i + 1 < chunk.size()) {
        distance_table.write(bits, sub.distance - 1);
        length_table.write(bits, sub.length - 2);
      }
    }
  }
  return bits.stream();
}

// ---- Method 2 ------------------------------------------------------------------------

void write_distance(RncBits2& bits, std::uint32_t distance) {
  // The high part, 0 to 15, gets a prefix code and the low part a whole byte: distance 1000 is
  // 999, so high 3 and low 0xE7, sent as 1001 and that byte.
  const std::uint32_t high = (distance - 1) >> 8;
  const std::uint32_t low = (distance - 1) & 0xFF;
  if (high == 0) {
    bits.bits(0, 1);
  } else if (high == 1) {
    bits.bits("110");
  } else if (high < 4) {
    bits.bits("100").bits(high - 2, 1);
  } else if (high < 8) {
    bits.bits(1, 1).bits((high - 4) >> 1, 1).bits(1, 1).bits((high - 4) & 1, 1).bits(1, 1);
  } else {
    // The upper three bits are sent as for 4 to 7 but with 0 as the fifth bit, then the lowest bit
    // follows: 13 gives 111001.
    const std::uint32_t h = high >> 1;
    bits.bits(1, 1).bits((h - 4) >> 1, 1).bits(1, 1).bits((h - 4) & 1, 1).bits(0, 1).bits(high & 1, 1);
  }
  bits.byte(static_cast<std::uint8_t>(low));
}

std::vector<std::uint8_t> pack_method2(std::span<const std::uint8_t> data, const RncPackOptions& options) {
  // 4096 keeps the high part of a distance within 15, 256 lets the distance of a 2-byte match fit
  // one byte, and 263 is the longest length whose n - 8 does.
  std::vector<Token> parsed = parse(data, options.matches, 4096, 256, 263);
  RncBits2 bits;
  bits.bits("00");  // neither locked nor enciphered
  std::size_t pos = 0, since_marker = 0;
  auto marker = [&]() {
    // Tested between items, never inside one, so a marker can come late: with chunk_size 100,
    // literal runs of 72 put it after 144 bytes.
    if (options.chunk_size != 0 && since_marker >= options.chunk_size && pos < data.size()) {
      // Shares the prefix of the long matches, whose byte is n - 8 and at least 1, so 0 is free to
      // mean the end of a chunk.
      bits.bits("1111").byte(0).bits("1");  // end of chunk; the last bit is discarded
      since_marker = 0;
    }
  };
  for (const Token& t : parsed) {
    std::size_t literals = t.literals;
    while (literals > 0) {
      marker();
      // A run code carries 12 to 72 literals in steps of 4: 30 literals give v = 4, a run of 28
      // and two single ones.
      if (literals >= 12) {
        const std::uint32_t v = static_cast<std::uint32_t>(std::min<std::size_t>(15, (literals - 12) / 4));
        const std::size_t run = 4 * v + 12;
        bits.bits("10111").bits(v, 4);
        for (std::size_t i = 0; i < run; ++i) bits.byte(data[pos + i]);
        pos += run;
        since_marker += run;
        literals -= run;
      } else {
        bits.bits("0").byte(data[pos]);
        ++pos;
        ++since_marker;
        --literals;
      }
    }
    if (t.length == 0) break;
    marker();
    const std::uint32_t n = t.length;
    if (n == 2) {
      bits.bits("110").byte(static_cast<std::uint8_t>(t.distance - 1));
    } else {
      if (n == 3) {
        bits.bits("1110");
      } else if (n <= 5) {
        bits.bits("10").bits(n - 4, 1).bits("0");
      } else if (n <= 8) {
        // Length 8 gives 10110; the next pattern, 10111, already opens a literal run, so longer
        // matches need the byte form.
        bits.bits("10").bits((n - 6) >> 1, 1).bits("1").bits((n - 6) & 1, 1);
      } else {
        bits.bits("1111").byte(static_cast<std::uint8_t>(n - 8));
      }
      write_distance(bits, t.distance);
    }
    pos += n;
    since_marker += n;
  }
  return bits.stream();
}

}  // namespace

std::vector<std::uint8_t> rnc_pack(std::span<const std::uint8_t> data, const RncPackOptions& options) {
  if (data.size() > 0x4000000) throw std::invalid_argument("rnc_pack: data too large");
  const std::vector<std::uint8_t> packed = options.method == 1 ? pack_method1(data, options) : pack_method2(data, options);
  return rnc_block(static_cast<std::uint8_t>(options.method), static_cast<std::uint32_t>(data.size()),
                   rnc_test_crc16(data), packed);
}

}  // namespace ruv::test
