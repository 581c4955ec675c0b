#include "import/rnc.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/rnc_packer.hpp"

namespace ruv::import::rnc_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::rnc_block;
using test::rnc_test_crc16;
using test::RncBits1;
using test::RncBits2;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Sample data: text with repeats, runs, noise and long-distance copies.
Bytes sample_data(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  const std::string words[] = {"vaskel ", "mana ", "castle ", "wizard ", "spell ", "\n", "\0\0\0\0"};
  while (out.size() < size) {
    switch (rng() % 5) {
      case 0:
      case 1: {
        const std::string& w = words[rng() % 7];
        out.insert(out.end(), w.begin(), w.end());
        break;
      }
      case 2: out.insert(out.end(), 1 + rng() % 300, static_cast<std::uint8_t>(rng())); break;
      case 3:
        for (int i = 0, n = 1 + static_cast<int>(rng() % 40); i < n; ++i) out.push_back(static_cast<std::uint8_t>(rng()));
        break;
      case 4:
        if (out.size() > 10) {
          const std::size_t from = rng() % out.size();
          const std::size_t len = std::min<std::size_t>(1 + rng() % 2000, out.size() - from);
          for (std::size_t i = 0; i < len; ++i) out.push_back(out[from + i]);
        }
        break;
    }
  }
  out.resize(size);
  return out;
}

Bytes noise(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// A method-1 Huffman table header: count, then one 4-bit length per symbol.
void table(RncBits1& bits, std::initializer_list<unsigned> lengths, unsigned count_field = 99) {
  bits.bits(count_field == 99 ? static_cast<unsigned>(lengths.size()) : count_field, 5);
  for (unsigned l : lengths) bits.bits(l, 4);
}

Bytes method1_block(const RncBits1& bits, std::uint32_t unpacked_size, std::uint16_t crc, std::uint8_t method = 1) {
  return rnc_block(method, unpacked_size, crc, bits.stream());
}

TEST(ImportRncCrc, MatchesTheCrc16ArcCheckValue) {
  EXPECT_EQ(crc16_arc(bytes_of("123456789")), 0xBB3D);
  EXPECT_EQ(crc16_arc({}), 0);
  const Bytes data = noise(5000, 7);
  EXPECT_EQ(crc16_arc(data), rnc_test_crc16(data));
}

TEST(ImportRncHeader, DecodesBigEndianFieldsAndRecognisesSignature) {
  const Bytes block = {'R', 'N', 'C', 0xFE, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x05,
                       0xAB, 0xCD, 0x12, 0x34, 0x77, 0x09, 1, 2, 3, 4, 5};
  auto header = rnc_header(block);
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(header.value(), (RncHeader{0x01020304, 5, 0xABCD, 0x1234, 2, 0x77, 0x09}));
  EXPECT_TRUE(is_rnc(block));

  const Bytes seventeen(block.begin(), block.begin() + 17);
  Bytes not_c = block;
  not_c[2] = 'X';
  for (const Bytes& bad : {seventeen, not_c, Bytes{}}) {
    EXPECT_FALSE(is_rnc(bad));
    ASSERT_FALSE(rnc_header(bad).ok());
    EXPECT_EQ(rnc_header(bad).error().kind, RncErrorKind::NotRnc);
    EXPECT_EQ(rnc_unpack(bad).error().kind, RncErrorKind::NotRnc);
  }
}

TEST(ImportRncError, MessagesAndDebugFormsFollowTheDocumentedTexts) {
  struct Case {
    RncError error;
    const char* message;
    const char* debug;
  };
  const Case cases[] = {
      {{RncErrorKind::NotRnc}, "not an RNC container", "NotRnc"},
      {{RncErrorKind::Truncated}, "data shorter than header claims", "Truncated"},
      {RncError::unsupported_method(0), "unsupported RNC method 0", "UnsupportedMethod(0)"},
      {{RncErrorKind::Locked}, "locked RNC archive", "Locked"},
      {{RncErrorKind::Encrypted}, "encrypted RNC archive", "Encrypted"},
      {RncError::too_large(67108865), "unpacked size 67108865 exceeds sanity cap", "TooLarge(67108865)"},
      {RncError::packed_crc_mismatch(0x1234, 0x5678), "packed CRC mismatch: header 0x1234, data 0x5678",
       "PackedCrcMismatch { expected: 4660, actual: 22136 }"},
      {RncError::unpacked_crc_mismatch(0x00ab, 0xF00D), "unpacked CRC mismatch: header 0x00ab, data 0xf00d",
       "UnpackedCrcMismatch { expected: 171, actual: 61453 }"},
      {{RncErrorKind::BadMatchOffset}, "back-reference before start of output", "BadMatchOffset"},
      {{RncErrorKind::UnexpectedEof}, "unexpected end of packed data", "UnexpectedEof"},
      {{RncErrorKind::BadHuffmanCode}, "invalid Huffman code in stream", "BadHuffmanCode"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_string(c.error), c.message);
    EXPECT_EQ(debug_string(c.error), c.debug);
  }
}

TEST(ImportRncUnpack, PackerRoundTripsBothMethods) {
  struct Case {
    const char* name;
    Bytes data;
    test::RncPackOptions options;
  };
  Bytes long_run(70000, 'z');
  Bytes periodic;
  for (int i = 0; i < 50000; ++i) periodic.push_back(static_cast<std::uint8_t>("abcdefghij"[i % 10] + i / 4096));
  std::vector<Case> cases;
  for (int method : {1, 2}) {
    cases.push_back({"empty", {}, {method}});
    cases.push_back({"one byte", {0x42}, {method}});
    cases.push_back({"overlapping run", long_run, {method}});
    cases.push_back({"periodic", periodic, {method}});
    cases.push_back({"sample", sample_data(200000, 1), {method}});
    cases.push_back({"sample, small chunks", sample_data(30000, 2), {method, true, 700}});
    cases.push_back({"noise, literals only", noise(70000, 3), {method, false}});
    cases.push_back({"text, literals only", sample_data(5000, 4), {method, false}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", method " + std::to_string(c.options.method));
    const Bytes block = test::rnc_pack(c.data, c.options);
    auto out = rnc_unpack(block);
    ASSERT_TRUE(out.ok()) << debug_string(out.error());
    EXPECT_EQ(out.value(), c.data);
    EXPECT_EQ(rnc_header(block).value().method, c.options.method);
  }
}

TEST(ImportRncUnpack, HonoursOnlyTheLowMethodBitsAndIgnoresTrailingBytes) {
  const Bytes data = sample_data(3000, 9);
  for (int method : {1, 2}) {
    Bytes block = test::rnc_pack(data, {method});
    block[3] = static_cast<std::uint8_t>(0x80 | method);  // 0x81 is method 1, 0x82 method 2
    block.insert(block.end(), {0xFF, 0xEE, 0xDD});
    auto out = rnc_unpack(block);
    ASSERT_TRUE(out.ok()) << debug_string(out.error());
    EXPECT_EQ(out.value(), data);
  }
}

TEST(ImportRncUnpack, EmptyHeaderOnlyBlocksGiveEmptyResults) {
  for (std::uint8_t method : {1, 2}) {
    auto out = rnc_unpack(rnc_block(method, 0, 0, {}));
    ASSERT_TRUE(out.ok()) << debug_string(out.error());
    EXPECT_TRUE(out.value().empty());
  }
}

// Finds a packed stream of two bytes whose CRC is `crc` (two-byte CRCs are a bijection).
Bytes two_bytes_with_crc(std::uint16_t crc) {
  for (unsigned v = 0; v < 0x10000; ++v) {
    const Bytes candidate = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    if (crc16_arc(candidate) == crc) return candidate;
  }
  return {};
}

// One case per error, in the order of the error list.
TEST(ImportRncUnpack, RefusesDamagedBlocksWithTheirError) {
  struct Case {
    const char* name;
    Bytes block;
    RncError expected;
  };
  std::vector<Case> cases;
  const Bytes valid1 = test::rnc_pack(bytes_of("abcabcabcabc"), {1});
  const Bytes valid2 = test::rnc_pack(bytes_of("abcabcabcabc"), {2});

  {
    Bytes c = valid2;
    c[2] = 'c';
    cases.push_back({"third byte not C", c, {RncErrorKind::NotRnc}});
    cases.push_back({"17 bytes", Bytes(valid2.begin(), valid2.begin() + 17), {RncErrorKind::NotRnc}});
  }
  cases.push_back({"packed data cut short", Bytes(valid1.begin(), valid1.end() - 1), {RncErrorKind::Truncated}});
  {
    Bytes m0 = valid1, m3 = valid1;
    m0[3] = 0x80;
    m3[3] = 0x03;
    cases.push_back({"method 0x80", m0, RncError::unsupported_method(0)});
    cases.push_back({"method 3", m3, RncError::unsupported_method(3)});
  }
  cases.push_back({"method 1 locked", method1_block(RncBits1().bits(1, 1), 0, 0), {RncErrorKind::Locked}});
  cases.push_back({"method 2 locked", rnc_block(2, 0, 0, RncBits2().bits("1").stream()), {RncErrorKind::Locked}});
  cases.push_back({"method 1 enciphered", method1_block(RncBits1().bits(2, 2), 0, 0), {RncErrorKind::Encrypted}});
  cases.push_back(
      {"method 2 enciphered", rnc_block(2, 0, 0, RncBits2().bits("01").stream()), {RncErrorKind::Encrypted}});
  {
    // The size cap is checked before the length: this block is also truncated.
    Bytes big = rnc_block(1, 0x4000001, 0, Bytes{1, 2, 3});
    big.resize(big.size() - 2);
    cases.push_back({"unpacked size over the cap", big, RncError::too_large(0x4000001)});
  }
  {
    Bytes packed = two_bytes_with_crc(0x5678);
    Bytes block = rnc_block(2, 0, 0, packed);
    block[14] = 0x12;
    block[15] = 0x34;
    block[3] = 0;  // the CRC is reported before the method is looked at
    cases.push_back({"packed CRC", block, RncError::packed_crc_mismatch(0x1234, 0x5678)});
  }
  {
    const Bytes data = bytes_of("abcabcabcabc");
    const std::uint16_t crc = crc16_arc(data);
    for (std::uint8_t method : {1, 2}) {
      Bytes block = test::rnc_pack(data, {method});
      block[12] ^= 0x01;
      cases.push_back({"unpacked CRC", block, RncError::unpacked_crc_mismatch(crc ^ 0x0100, crc)});
    }
  }
  // Method 2: bits 1 1 0 and offset byte 0, a distance of 1 with nothing produced yet.
  cases.push_back({"method 2 match before output",
                   rnc_block(2, 4, 0, RncBits2().bits("00 110").byte(0).stream()),
                   {RncErrorKind::BadMatchOffset}});
  {
    // Method 2: one literal, then a length-3 match at distance 2.
    RncBits2 bits;
    bits.bits("00 0").byte('x').bits("1110 0").byte(1);
    cases.push_back({"method 2 match beyond output", rnc_block(2, 4, 0, bits.stream()), {RncErrorKind::BadMatchOffset}});
  }
  {
    // Method 1: two subchunks, an empty literal run, then a match at distance 1.
    RncBits1 bits;
    bits.bits(0, 2);
    table(bits, {1});  // literal runs: value 0
    table(bits, {1});  // distances: value 0
    table(bits, {1});  // lengths: value 0
    bits.bits(2, 16).bits(0, 1).bits(0, 1).bits(0, 1);
    cases.push_back({"method 1 match before output", method1_block(bits, 8, 0), {RncErrorKind::BadMatchOffset}});
  }
  // Method 2: a literal run of 12 bytes from a stream of 2 bytes needs bytes 2..13.
  cases.push_back({"method 2 literal run past the zero tail",
                   rnc_block(2, 12, 0, RncBits2().bits("00 10111 0000").stream()),
                   {RncErrorKind::UnexpectedEof}});
  {
    // Method 1: a literal run of 2^14 + 0 bytes from a tiny stream.
    RncBits1 bits;
    bits.bits(0, 2);
    table(bits, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    table(bits, {});
    table(bits, {});
    bits.bits(1, 16).bits(0, 1).bits(0, 14);
    cases.push_back({"method 1 literal run past the zero tail", method1_block(bits, 5, 0), {RncErrorKind::UnexpectedEof}});
  }
  // Method 1: zero bits forever: empty chunks until the words run out.
  cases.push_back({"method 1 endless empty chunks", method1_block(RncBits1().bits(0, 2), 1, 0),
                   {RncErrorKind::UnexpectedEof}});
  // Method 2: zero bits are literals of zero until the bytes run out.
  cases.push_back({"method 2 stream runs out", rnc_block(2, 100, 0, RncBits2().bits("00").stream()),
                   {RncErrorKind::UnexpectedEof}});
  {
    RncBits1 bits;
    bits.bits(0, 2);
    table(bits, {});
    table(bits, {});
    table(bits, {});
    bits.bits(1, 16);
    cases.push_back({"method 1 empty literal table", method1_block(bits, 1, 0), {RncErrorKind::BadHuffmanCode}});
  }
  {
    // The only code is 00; the stream has 1 next.
    RncBits1 bits;
    bits.bits(0, 2);
    table(bits, {2});
    table(bits, {});
    table(bits, {});
    bits.bits(1, 16).bits(1, 2);
    cases.push_back({"method 1 unmatched code", method1_block(bits, 1, 0), {RncErrorKind::BadHuffmanCode}});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = rnc_unpack(c.block);
    ASSERT_FALSE(out.ok()) << out.value().size() << " bytes";
    EXPECT_EQ(out.error(), c.expected) << debug_string(out.error());
  }
}

TEST(ImportRncUnpack, ExactCapPassesTheSizeCheck) {
  // 64 MiB claimed over an empty stream: the cap passes, the empty chunks then run out.
  auto out = rnc_unpack(rnc_block(1, 0x4000000, 0, {}));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().kind, RncErrorKind::UnexpectedEof);
}

TEST(ImportRncUnpack, OutputNeverGrowsPastTheCap) {
  // One chunk of 65535 subchunks, each a literal byte and a match of 32769 bytes at distance
  // 1: far more than the header's size of 1 and than the cap.
  RncBits1 bits;
  bits.bits(0, 2);
  table(bits, {0, 1});                                              // literal runs: value 1
  table(bits, {1});                                                 // distances: value 0
  table(bits, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});  // lengths: symbol 15
  bits.bits(65535, 16);
  for (int i = 0; i < 2100; ++i) bits.bits(0, 1).byte('q').bits(0, 1).bits(0, 1).bits(0x3FFF, 14);
  auto out = rnc_unpack(method1_block(bits, 1, 0));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().kind, RncErrorKind::TooLarge);
  EXPECT_GT(out.error().value, kRncMaxUnpackedSize);
}

TEST(ImportRncUnpack, ZeroTailFillsAShortStream) {
  // A literal whose byte lies past the end reads as 0, whatever follows the packed data.
  Bytes block = rnc_block(2, 2, crc16_arc(Bytes{0, 0}), RncBits2().bits("00 0").stream());
  block.push_back(0x55);
  auto out = rnc_unpack(block);
  ASSERT_TRUE(out.ok()) << debug_string(out.error());
  EXPECT_EQ(out.value(), (Bytes{0, 0}));

  // The tail is exactly eight bytes long, for both methods: a literal run that needs the
  // eighth zero byte decodes, one that needs a ninth runs out.
  for (int real : {4, 3}) {
    RncBits2 m2;
    m2.bits("00 10111 0000");  // a run of 12 literals from stream byte 2
    Bytes data;
    for (int i = 0; i < real; ++i) m2.byte(static_cast<std::uint8_t>(0xA0 + i)), data.push_back(0xA0 + i);
    data.resize(12, 0);
    auto out2 = rnc_unpack(rnc_block(2, 12, crc16_arc(data), m2.stream()));
    RncBits1 m1;
    m1.bits(0, 2);
    table(m1, {0, 0, 0, 0, 1});  // symbol 4: runs of 8 + 3 bits
    table(m1, {});
    table(m1, {});
    m1.bits(1, 16).bits(0, 1).bits(4, 3);  // a run of 12 literals from stream byte 8
    for (int i = 0; i < real; ++i) m1.byte(static_cast<std::uint8_t>(0xA0 + i));
    auto out1 = rnc_unpack(method1_block(m1, 12, crc16_arc(data)));
    SCOPED_TRACE(real);
    if (real == 4) {
      ASSERT_TRUE(out2.ok()) << debug_string(out2.error());
      EXPECT_EQ(out2.value(), data);
      ASSERT_TRUE(out1.ok()) << debug_string(out1.error());
      EXPECT_EQ(out1.value(), data);
    } else {
      ASSERT_FALSE(out2.ok());
      EXPECT_EQ(out2.error().kind, RncErrorKind::UnexpectedEof);
      ASSERT_FALSE(out1.ok());
      EXPECT_EQ(out1.error().kind, RncErrorKind::UnexpectedEof);
    }
  }

  // With the CRC of the real data the zeros fail the check.
  auto mismatch = rnc_unpack(rnc_block(2, 2, crc16_arc(bytes_of("hi")), RncBits2().bits("00 0").stream()));
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.error().kind, RncErrorKind::UnpackedCrcMismatch);
}

TEST(ImportRncUnpack, LastStepMayOvershootTheHeaderSize) {
  // Method 2: literal 'a', then a match of 4 at distance 1; the header asks for 3 bytes.
  RncBits2 m2;
  m2.bits("00 0").byte('a').bits("10 0 0 0").byte(0);
  auto out2 = rnc_unpack(rnc_block(2, 3, crc16_arc(bytes_of("aaaaa")), m2.stream()));
  ASSERT_TRUE(out2.ok()) << debug_string(out2.error());
  EXPECT_EQ(out2.value(), bytes_of("aaaaa"));

  // Method 1: the whole chunk is decoded although the header asks for 1 byte.
  const Bytes chunk = test::rnc_pack(bytes_of("xyzxyzxyzxyz"), {1});
  Bytes block = rnc_block(1, 1, crc16_arc(bytes_of("xyzxyzxyzxyz")), Bytes(chunk.begin() + 18, chunk.end()));
  auto out1 = rnc_unpack(block);
  ASSERT_TRUE(out1.ok()) << debug_string(out1.error());
  EXPECT_EQ(out1.value(), bytes_of("xyzxyzxyzxyz"));
}

TEST(ImportRncUnpack, Method1TablesReadAsSpecified) {
  // Count field 31 reads 16 lengths; symbol 15 alone has a code.
  {
    RncBits1 bits;
    bits.bits(0, 2);
    table(bits, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 31);
    table(bits, {});
    table(bits, {});
    bits.bits(1, 16).bits(0, 1).bits(0, 14);  // run of 16384
    Bytes data;
    for (int i = 0; i < 16384; ++i) {
      data.push_back(static_cast<std::uint8_t>(i * 7));
      bits.byte(data.back());
    }
    auto out = rnc_unpack(method1_block(bits, 16384, crc16_arc(data)));
    ASSERT_TRUE(out.ok()) << debug_string(out.error());
    EXPECT_EQ(out.value(), data);
  }
  // Over-full table: lengths 1, 1, 1 give symbol 2 the wrapped code 0; symbol 0 wins it,
  // so the first chunk is an empty run and the second chunk holds the one byte.
  {
    RncBits1 bits;
    bits.bits(0, 2);
    table(bits, {1, 1, 1});
    table(bits, {});
    table(bits, {});
    bits.bits(1, 16).bits(0, 1);
    table(bits, {0, 1});
    table(bits, {});
    table(bits, {});
    bits.bits(1, 16).bits(0, 1).byte('Z');
    auto out = rnc_unpack(method1_block(bits, 1, crc16_arc(bytes_of("Z"))));
    ASSERT_TRUE(out.ok()) << debug_string(out.error());
    EXPECT_EQ(out.value(), bytes_of("Z"));
  }
  // Mixed lengths 2, 1, 3, 3: codes 10, 0, 110, 111 (first bit first).
  {
    RncBits1 bits;
    bits.bits(0, 2);
    table(bits, {2, 1, 3, 3});
    table(bits, {});
    table(bits, {});
    bits.bits(1, 16);
    // Symbol 3 (value 4 + 2 extra bits 0b01 = 5), stored reversed: first bits 1, 1, 1.
    bits.bits(0b111, 3).bits(1, 2);
    for (char ch : std::string("hello")) bits.byte(static_cast<std::uint8_t>(ch));
    auto out = rnc_unpack(method1_block(bits, 5, crc16_arc(bytes_of("hello"))));
    ASSERT_TRUE(out.ok()) << debug_string(out.error());
    EXPECT_EQ(out.value(), bytes_of("hello"));
  }
}

TEST(ImportRncUnpack, Method2ChunkEndProducesNothingAndSkipsOneBit) {
  RncBits2 bits;
  bits.bits("00 0").byte('a').bits("1111").byte(0).bits("1").bits("0").byte('b');
  auto out = rnc_unpack(rnc_block(2, 2, crc16_arc(bytes_of("ab")), bits.stream()));
  ASSERT_TRUE(out.ok()) << debug_string(out.error());
  EXPECT_EQ(out.value(), bytes_of("ab"));
}

TEST(ImportRncUnpack, Method2DistanceCodesCoverEveryHighPart) {
  // 4096 bytes of noise, then one 3-byte match at each distance 1..4096 in steps of 255.
  Bytes data = noise(4096, 11);
  RncBits2 bits;
  bits.bits("00");
  for (std::uint8_t b : data) bits.bits("0").byte(b);
  for (std::uint32_t distance = 1; distance <= 4096; distance += 255) {
    const std::size_t from = data.size() - distance;
    for (int i = 0; i < 3; ++i) data.push_back(data[from + i]);
    const std::uint32_t high = (distance - 1) >> 8;
    bits.bits("1110");
    if (high == 0) bits.bits("0");
    else if (high == 1) bits.bits("110");
    else if (high < 4) bits.bits("100").bits(high - 2, 1);
    else if (high < 8) bits.bits("1").bits((high - 4) >> 1, 1).bits("1").bits((high - 4) & 1, 1).bits("1");
    else bits.bits("1").bits(((high >> 1) - 4) >> 1, 1).bits("1").bits(((high >> 1) - 4) & 1, 1).bits("0").bits(high & 1, 1);
    bits.byte(static_cast<std::uint8_t>(distance - 1));
  }
  auto out = rnc_unpack(rnc_block(2, static_cast<std::uint32_t>(data.size()), crc16_arc(data), bits.stream()));
  ASSERT_TRUE(out.ok()) << debug_string(out.error());
  EXPECT_EQ(out.value(), data);
}

}  // namespace
}  // namespace ruv::import::rnc_test
