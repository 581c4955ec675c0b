// Recordings: Base64 blobs, the header and its channels, tick lines, the init line, the
// recorded terrain planes, and the reader over plain and zstd input in memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/oblr.hpp"
#include "formats/oblr_reader.hpp"
#include "formats/oblr_records.hpp"
#include "formats/oblr_terrain.hpp"

namespace ruv::formats::oblr_test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Takes int values so that a braced list can hold bytes such as 0xFB without a narrowing error;
// the cast then keeps the low eight bits of each value.
ByteBuffer bytes(std::initializer_list<int> values) {
  ByteBuffer b;
  for (int v : values) b.push_back(static_cast<uint8_t>(v));
  return b;
}

// Sizes the buffer to the worst case that ZSTD_compressBound gives, compresses in one call and
// cuts the buffer to the bytes written. The result is a complete frame, so two results can be
// joined into a stream of two frames. The check is an EXPECT because an ASSERT returns without a
// value, which a function returning a string can't do.
std::string zstd_frame(std::string_view text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  const size_t n = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

// Holds the required keys and none of the optional ones. It has no line feed, so the tests add
// their own line ends, and it must end with the closing brace of the object: the volcano_guard
// test inserts extra keys just before the last character.
constexpr std::string_view kHeader =
    R"({"format":1,"game":"vn1","source":"port","tick_hz":24,"channels":{"input":"exact","obs":false,"state":false,"hash":true}})";

// --- Base64 -------------------------------------------------------------------------------------

TEST(FormatsOblrBase64, DecodesCanonicalTextAndNamesEachFault) {
  // An absent `decoded` means the text must be refused, and `reason` is compared only then. An
  // empty but present buffer means that the empty text decodes to no bytes.
  struct Case {
    std::string text;
    std::optional<ByteBuffer> decoded;
    std::string reason;
  };
  // Canonical text must leave the unused bits of the last symbol zero. In "QR==" the R stands for
  // 17, binary 010001: two bits finish the byte and the other four, 0001, are not zero, so symbol
  // 82 (the code of R) at offset 1 is refused. In "QUJ=" the J is 9, binary 001001, and its two
  // spare bits are 01. Line ends and spaces are not skipped but reported as bad symbols with their
  // offset, and the `-` and `_` of the URL alphabet are refused too.
  const Case cases[] = {
      {"", ByteBuffer{}, ""},
      {"QQ==", bytes({65}), ""},
      {"QUI=", bytes({65, 66}), ""},
      {"QUJD", bytes({65, 66, 67}), ""},
      {"+/+/", bytes({0xFB, 0xFF, 0xBF}), ""},
      {"QQ", std::nullopt, "Invalid padding"},
      {"QUI", std::nullopt, "Invalid input length: 3"},
      {"QQ=", std::nullopt, "Invalid input length: 3"},
      {"QUJDRUZ", std::nullopt, "Invalid input length: 7"},
      {"QQ===", std::nullopt, "Invalid padding"},
      {"QUJD=", std::nullopt, "Invalid padding"},
      {"=", std::nullopt, "Invalid padding"},
      {"Q==", std::nullopt, "Invalid input length: 3"},
      {"QUJDR", std::nullopt, "Invalid input length: 5"},
      {"QUJDR===", std::nullopt, "Invalid input length: 8"},
      {"QR==", std::nullopt, "Invalid last symbol 82, offset 1."},
      {"QUJ=", std::nullopt, "Invalid last symbol 74, offset 2."},
      {"QQ==QQ==", std::nullopt, "Invalid symbol 61, offset 2."},
      {"QQ=\n", std::nullopt, "Invalid symbol 10, offset 3."},
      {"Q Q==", std::nullopt, "Invalid symbol 32, offset 1."},
      {"QUJD\r\n", std::nullopt, "Invalid symbol 13, offset 4."},
      {"-_==", std::nullopt, "Invalid symbol 45, offset 0."},
      {"QQ\xc3\xa9", std::nullopt, "Invalid symbol 195, offset 2."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = decode_base64(c.text);
    if (c.decoded) {
      ASSERT_TRUE(got.ok()) << to_string(got.error());
      EXPECT_EQ(*got, *c.decoded);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(to_string(got.error()), c.reason);
    }
  }
}

// Checks sizes 0 to 199, so all three remainders of a division by three occur, and with them no
// padding, two signs and one sign.
TEST(FormatsOblrBase64, EncodesEveryLengthAndReadsItBack) {
  ByteBuffer data;
  for (int n = 0; n < 200; ++n) {
    const std::string text = encode_base64(data);
    // Each started group of three bytes gives four characters. With integer division, 4 bytes give
    // (4 + 2) / 3 * 4 = 8 and 0 bytes give 0.
    ASSERT_EQ(text.size(), (data.size() + 2) / 3 * 4);
    auto back = decode_base64(text);
    ASSERT_TRUE(back.ok()) << text;
    ASSERT_EQ(*back, data);
    // Grows the data after the check, so the first pass covers the empty buffer. The factor 37 is
    // odd, so the byte values don't repeat within the 200 passes.
    data.push_back(static_cast<uint8_t>(n * 37 + 11));
  }
}

TEST(FormatsOblrBase64, EncodesTheStandardVectorsAndEveryPairOfSymbols) {
  const std::pair<std::string, std::string> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, text] : vectors) {
    EXPECT_EQ(encode_base64(ByteBuffer(plain.begin(), plain.end())), text) << plain;
  }
  // Every 12-bit value in the first and in the second half of a three-byte group.
  ByteBuffer groups;
  // Two symbols carry 12 bits, so counting v up in the upper half and down in the lower half puts
  // every pair of symbols in both places. For v = 1 the group is 0x001FFE, stored as 00 1F FE. The
  // total of 12288 bytes divides by three, so no padding is involved.
  for (uint32_t v = 0; v < 4096; ++v) {
    const uint32_t group = (v << 12) | (4095 - v);
    // The most significant byte goes first, because Base64 takes its first symbol from the top
    // bits of the first byte. Another order would break the coverage of pairs.
    for (int shift : {16, 8, 0}) groups.push_back(static_cast<uint8_t>(group >> shift));
  }
  auto back = decode_base64(encode_base64(groups));
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(*back == groups);
}

// Each layer puts its own text in front of the decoder's reason: the field form adds "bad base64:
// ", and the named form adds the key's name before that. Callers can therefore pass the message on
// without adding the key again.
TEST(FormatsOblrBase64, FieldAndNamedDecodingAddTheirContext) {
  EXPECT_EQ(decode_base64_field("QQ").error().message, "bad base64: Invalid padding");
  EXPECT_EQ(*decode_base64_field("QQ=="), bytes({65}));
  auto none = decode_base64_ctx("terrain_b64", std::nullopt);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  // Empty text is a value that is present and holds no bytes, unlike the absent text above. The
  // two must stay apart because an empty terrain delta is a fault for a declaration with planes,
  // while an absent one is simply not applied.
  auto empty = decode_base64_ctx("terrain_b64", std::string());
  ASSERT_TRUE(empty.ok());
  ASSERT_TRUE(empty->has_value());
  EXPECT_TRUE((*empty)->empty());
  EXPECT_EQ(decode_base64_ctx("terrain_b64", std::string("QUJ")).error().message,
            "terrain_b64: bad base64: Invalid input length: 3");
  EXPECT_EQ(decode_base64_ctx("terrain_b64", std::string("Q==")).error().message,
            "terrain_b64: bad base64: Invalid input length: 3");
}

// --- Game family --------------------------------------------------------------------------------

TEST(FormatsOblrGameFamily, MatchesExactTextsAndQuotesOthers) {
  // Two texts lead to the same family, so the family alone doesn't give back the text that the
  // header held.
  EXPECT_EQ(*game_family_of("vn1"), GameFamily::Vn1);
  EXPECT_EQ(*game_family_of("vn1uf"), GameFamily::Vn1);
  EXPECT_EQ(*game_family_of("vn2"), GameFamily::Vn2);
  // Matching is exact in case and length, so a capital letter or a trailing space is enough for a
  // refusal. In the last row the expected text changes from a raw to an ordinary literal, because
  // a raw literal would keep \xc3\xa9 as backslashes and letters instead of two bytes.
  const std::pair<std::string, std::string> refused[] = {
      {"VN1", R"(unknown game family "VN1")"},
      {"", R"(unknown game family "")"},
      {"vn2 ", R"(unknown game family "vn2 ")"},
      {"a\"b\\", R"(unknown game family "a\"b\\")"},
      {std::string("x\n\t\x01\x7f", 5), R"(unknown game family "x\n\t\u{1}\u{7f}")"},
      // Control characters beyond ASCII are escaped too; other text stays as it is.
      {"vn2\xc2\x85\xc2\x9f\xc3\xa9", R"(unknown game family "vn2\u{85}\u{9f})" "\xc3\xa9\""},
  };
  for (const auto& [text, message] : refused) EXPECT_EQ(game_family_of(text).error().message, message);
}

// --- Header -------------------------------------------------------------------------------------

TEST(FormatsOblrHeader, ReadsRequiredAndOptionalKeys) {
  // The keys come in another order than the checks below, and the unknown key "extra" is passed
  // over without a fault.
  auto h = parse_recording_header(
      R"({"channels":{"input":"exact","obs":true,"state":true,"hash":false,"terrain":{"planes":["height","type"],"dims":[256,256]},"init":true},)"
      R"("format":2,"game":"vn2","level":7,"source":"retail","tick_hz":24,"build":"1.0","tool":["x",1],)"
      R"("created":"now","capture":{"exe":{"volcano_guard":true}},"sim":"s","extra":{"deep":[1,2]}})");
  ASSERT_TRUE(h.ok()) << h.error().message;
  EXPECT_EQ(h->format, 2u);
  EXPECT_EQ(h->game, "vn2");
  EXPECT_EQ(h->level, 7u);
  EXPECT_EQ(h->source, "retail");
  EXPECT_EQ(h->tick_hz, 24u);
  EXPECT_EQ(h->channels.input, "exact");
  EXPECT_TRUE(h->channels.obs && h->channels.state && h->channels.init);
  EXPECT_FALSE(h->channels.hash);
  ASSERT_TRUE(h->channels.terrain);
  EXPECT_EQ(h->channels.terrain->planes, (std::vector<std::string>{"height", "type"}));
  EXPECT_EQ(h->channels.terrain->dims, (std::array<uint32_t, 2>{256, 256}));
  EXPECT_EQ(h->build, "1.0");
  EXPECT_EQ(h->created, "now");
  ASSERT_TRUE(h->tool && h->capture && h->sim);
  // These three fields keep JSON of whatever shape was written, here an array, an object and a
  // string, so they are compared through their text form.
  EXPECT_EQ(to_json_text(*h->tool), R"(["x",1])");
  EXPECT_EQ(to_json_text(*h->capture), R"({"exe":{"volcano_guard":true}})");
  EXPECT_EQ(to_json_text(*h->sim), R"("s")");

  auto minimal = parse_recording_header(kHeader);
  ASSERT_TRUE(minimal.ok());
  EXPECT_FALSE(minimal->level || minimal->build || minimal->tool || minimal->created || minimal->capture ||
               minimal->sim || minimal->channels.terrain);
  // `init` is a plain flag, not an optional: a header that leaves the key out reads as false, the
  // same as one that says false.
  EXPECT_FALSE(minimal->channels.init);
}

// The second case lacks both "game" and "source", and the message names "game", so one missing key
// is reported even when several are. A third number in "dims" is reported as trailing characters
// because the pair is already full.
TEST(FormatsOblrHeader, RefusesMissingRepeatedAndMistypedKeys) {
  const std::string channels = R"("channels":{"input":"exact","obs":false,"state":false,"hash":true})";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"format":1,"game":"vn1","source":"port",)" + channels + "}", "missing field `tick_hz`"},
      {R"({"format":1,"tick_hz":24,)" + channels + "}", "missing field `game`"},
      {R"({"format":1,"game":"vn1","source":"port","tick_hz":24,"channels":{"input":"exact","obs":false,"state":false}})",
       "missing field `hash`"},
      {R"({"format":1,"format":1,"game":"vn1","source":"port","tick_hz":24,)" + channels + "}",
       "duplicate field `format`"},
      {R"({"format":null,"game":"vn1","source":"port","tick_hz":24,)" + channels + "}",
       "invalid type: null, expected u32"},
      {R"({"format":1,"game":"vn1","source":"port","tick_hz":24,"channels":{"input":"exact","obs":false,"state":false,"hash":true,"terrain":{"planes":[],"dims":[1,2,3]}}})",
       "trailing characters"},
      {R"({"format":1,"game":"vn1","source":"port","tick_hz":24,"channels":{"input":"exact","obs":false,"state":false,"hash":true,"terrain":{"planes":[]}}})",
       "missing field `dims`"},
      {R"({"format":1,"game":"vn1","source":"port","tick_hz":-24,)" + channels + "}",
       "invalid value: integer `-24`, expected u32"},
  };
  // The column is left out of the comparison; the line is always 1 because the header is parsed as
  // a text of its own.
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto h = parse_recording_header(text);
    ASSERT_FALSE(h.ok());
    EXPECT_THAT(h.error().message, StartsWith(message + " at line 1 column "));
  }
  // Optional keys may be null.
  auto nulls = parse_recording_header(R"({"format":1,"game":"vn1","level":null,"source":"port","tick_hz":24,"tool":null,)" +
                                      channels + "}");
  ASSERT_TRUE(nulls.ok());
  EXPECT_FALSE(nulls->level || nulls->tool);
}

// --- Tick lines ---------------------------------------------------------------------------------

Result<TickRecord> tick(std::string_view line) { return parse_tick_record(line, 9); }

// A tick must be written as a plain integer from 0 to 18446744073709551615: a fraction, an
// exponent, a minus sign even before 0, or a value one above the maximum is refused. These lines
// are sound JSON, and their message carries no line number, unlike the JSON faults in the next
// test.
TEST(FormatsOblrTickRow, RefusesLinesWithoutANumericTick) {
  const char* lines[] = {
      R"({"t":5.0})", R"({"t":1e3})", R"({"t":-1})", R"({"t":-0})", R"({"t":"5"})", R"({"t":null})",
      R"({"obs":1})", R"({})", R"([])", R"({"T":1})", R"({"t":18446744073709551616})",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    auto r = tick(line);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "tick record without a numeric \"t\"");
  }
  EXPECT_EQ(tick(R"({"t":18446744073709551615})")->t, UINT64_MAX);
  // A row may also be an array whose elements are taken by position, with the tick first. A short
  // array leaves the remaining fields absent.
  EXPECT_EQ(tick("[7]")->t, 7u);
  // A carriage return and a line feed after the object count as white space, so a row may be
  // passed in with its line end still attached.
  EXPECT_EQ(tick("{\"t\":3}\r\n")->t, 3u);
}

TEST(FormatsOblrTickRow, JsonFaultsCarryTheLineNumber) {
  // A repeated key is a fault even when both values are null. The array form has nine places, so a
  // tenth element is reported as trailing characters. An unknown key is skipped, but its value
  // must still be well-formed, which is why the unclosed list under "zz" fails.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"t":1,"t":1})", "line 9: duplicate field `t` at line 1 column "},
      {R"({"t":1,"obs":null,"obs":null})", "line 9: duplicate field `obs` at line 1 column "},
      {R"([1,null,null,null,null,null,null,null,null,null])", "line 9: trailing characters at line 1 column "},
      {R"({"t":1,"zz":[1,})", "line 9: "},
      {R"({"t":1} x)", "line 9: trailing characters at line 1 column 9"},
      {"null", "line 9: invalid type: null, expected struct RawRow"},
      {"5", "line 9: invalid type: integer `5`, expected struct RawRow"},
      {R"("t")", "line 9: invalid type: string \"t\", expected struct RawRow"},
      {R"({"t":1,"state":5})", "line 9: invalid type: integer `5`, expected struct RawState"},
      {R"({"t":1,"state":{"struct_b64":5}})", "line 9: invalid type: integer `5`, expected a string"},
      {R"({"t":1,"terrain":"x"})", "line 9: invalid type: string \"x\", expected struct RawTerrain"},
      {R"({"t":1,"state":{"ext":{"keys_b64":true}}})", "line 9: invalid type: boolean `true`, expected a string"},
  };
  for (const auto& [line, prefix] : cases) {
    SCOPED_TRACE(line);
    auto r = tick(line);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error().message, StartsWith(prefix));
  }
}

TEST(FormatsOblrTickRow, AbsentAndUnknownKeys) {
  auto bare = tick(R"({"t":0})");
  ASSERT_TRUE(bare.ok());
  // The tick is 0 and nothing else is given, so the record must equal a default one; this pins the
  // default tick to 0 and the other fields to absent.
  EXPECT_EQ(*bare, TickRecord{});
  // Keys are case-sensitive: "Hash" is an unknown key here, so its value is dropped and the hash
  // stays absent.
  auto skipped = tick(R"({"zz":{"a":[[[{"b":null}]]]},"t":2,"Hash":"ff"})");
  ASSERT_TRUE(skipped.ok()) << skipped.error().message;
  EXPECT_EQ(skipped->t, 2u);
  EXPECT_FALSE(skipped->hash);
  // Null and a missing key give equal records for all fields but the tick, where null is refused.
  auto nulls = tick(R"({"t":1,"obs":null,"state":null,"input":null,"terrain":null,"wallclock":null,"hash":null,"set":null,"terrain_rand":null})");
  ASSERT_TRUE(nulls.ok());
  TickRecord one;
  one.t = 1;
  EXPECT_EQ(*nulls, one);
}

// A value of the wrong type or range in these three keys makes the field absent and leaves the
// rest of the row readable, so a caller can't tell a malformed hash from a missing one.
TEST(FormatsOblrTickRow, ValuesOfUnusableFormAreAbsent) {
  struct Case {
    std::string member;
    std::optional<uint64_t> hash, wallclock, terrain_rand;
  };
  // The hash is hex text in either case with at most one plus sign. Its limit is on the value and
  // not on the length: 18 digits with leading zeros still read as 255, but a 1 followed by sixteen
  // zeros is 2^64, one more than 64 bits can hold, and reads as absent. The number 65536 is
  // likewise one too many for the 16 bits of terrain_rand.
  const Case cases[] = {
      {R"("hash":"00000000000000ff")", 255, {}, {}},
      {R"("hash":"FF")", 255, {}, {}},
      {R"("hash":"+ff")", 255, {}, {}},
      {R"("hash":"0000000000000000ff")", 255, {}, {}},
      {R"("hash":"ffffffffffffffff")", UINT64_MAX, {}, {}},
      {R"("hash":255)", {}, {}, {}},
      {R"("hash":"")", {}, {}, {}},
      {R"("hash":"+")", {}, {}, {}},
      {R"("hash":"-")", {}, {}, {}},
      {R"("hash":"++ff")", {}, {}, {}},
      {R"("hash":"0xff")", {}, {}, {}},
      {R"("hash":"-ff")", {}, {}, {}},
      {R"("hash":" ff")", {}, {}, {}},
      {R"("hash":"ff ")", {}, {}, {}},
      {R"("hash":"10000000000000000")", {}, {}, {}},
      {R"("wallclock":17)", {}, 17, {}},
      {R"("wallclock":18446744073709551615)", {}, UINT64_MAX, {}},
      {R"("wallclock":1.5)", {}, {}, {}},
      {R"("wallclock":-3)", {}, {}, {}},
      {R"("wallclock":"17")", {}, {}, {}},
      {R"("terrain_rand":65535)", {}, {}, 65535},
      {R"("terrain_rand":0)", {}, {}, 0},
      {R"("terrain_rand":65536)", {}, {}, {}},
      {R"("terrain_rand":-1)", {}, {}, {}},
      {R"("terrain_rand":1.0)", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    auto r = tick(R"({"t":1,)" + c.member + "}");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->hash, c.hash);
    EXPECT_EQ(r->wallclock, c.wallclock);
    // The table keeps this expectation in 64 bits like the other two. Its values are 0 and 65535,
    // so the cast to 16 bits loses nothing; a new row with a larger expected value would be cut
    // without notice.
    EXPECT_EQ(r->terrain_rand, c.terrain_rand ? std::optional<uint16_t>(*c.terrain_rand) : std::nullopt);
  }
}

TEST(FormatsOblrTickRow, SetInputAndObsAreKeptAsRead) {
  // A "set" that is not an object is dropped without a fault, while an empty object is kept as
  // present and empty.
  EXPECT_FALSE(tick(R"({"t":1,"set":[1]})")->set);
  auto empty = tick(R"({"t":1,"set":{}})");
  ASSERT_TRUE(empty->set);
  EXPECT_TRUE(empty->set->empty());
  EXPECT_EQ(to_json_text(*tick(R"({"t":1,"set":{"b":1,"a":2}})")->set), R"({"a":2,"b":1})");
  // Inside "set" a repeated key is allowed and the later value wins, in contrast to the row's own
  // keys, where a repeat is a fault.
  EXPECT_EQ(to_json_text(*tick(R"({"t":1,"set":{"a":1,"a":"x"}})")->set), R"({"a":"x"})");

  auto input = tick(R"({"t":1,"input":{"thrust":0.5,"fire_left":true}})");
  ASSERT_TRUE(input->input);
  EXPECT_EQ(to_json_text(*input->input), R"({"fire_left":true,"thrust":0.5})");

  EXPECT_EQ(tick(R"({"t":1,"obs":  { "a" : [1, 2] ,"b":"\u0041"}  })")->obs, R"({ "a" : [1, 2] ,"b":"\u0041"})");
  EXPECT_EQ(tick(R"({"obs":-1.5e3,"t":1})")->obs, "-1.5e3");
  EXPECT_FALSE(tick(R"({"t":1,"obs":null})")->obs);
}

// An empty state blob gives an image that is present with no bytes, so testing for an image and
// testing for its content are two different checks.
TEST(FormatsOblrTickRow, DecodesStateDevicesAndTerrainBlobs) {
  auto empty_image = tick(R"({"t":1,"state":{"struct_b64":""}})");
  ASSERT_TRUE(empty_image.ok());
  ASSERT_TRUE(empty_image->state_image);
  EXPECT_TRUE(empty_image->state_image->empty());
  EXPECT_FALSE(empty_image->ext);
  EXPECT_EQ(*tick(R"({"t":1,"state":{"struct_b64":"QQ=="}})")->state_image, bytes({65}));

  // Words are read low byte first: bytes 1, 2, 3, 4 give 1 + 2 * 256 = 513 and 3 + 4 * 256 = 1027.
  // Bytes beyond the needed size are ignored, so three bytes still make the word of lbtn and five
  // still make the pair of press. Too few bytes leave the field absent without a fault.
  auto devices = tick(
      R"({"t":1,"state":{"struct_b64":"AA==","ext":{"keys_b64":"AQID","cursor_b64":"AQIDBA==","lbtn_b64":"AQID",)"
      R"("rbtn_b64":"AQ==","latch_b64":"AQID","press_b64":"AQIDBAU="}},"terrain":{"base_b64":"AAE=","delta_b64":""}})");
  ASSERT_TRUE(devices.ok()) << devices.error().message;
  ASSERT_TRUE(devices->ext);
  EXPECT_EQ(devices->ext->keys, bytes({1, 2, 3}));
  EXPECT_EQ(devices->ext->cursor, (std::array<uint16_t, 2>{513, 1027}));
  EXPECT_EQ(devices->ext->lbtn, 513);
  EXPECT_FALSE(devices->ext->rbtn);   // one byte: no word
  EXPECT_FALSE(devices->ext->latch);  // three bytes: no pair
  EXPECT_EQ(devices->ext->press, (std::array<uint16_t, 2>{513, 1027}));
  ASSERT_TRUE(devices->terrain);
  EXPECT_EQ(devices->terrain->base, bytes({0, 1}));
  EXPECT_EQ(devices->terrain->delta, ByteBuffer{});

  auto empty_ext = tick(R"({"t":1,"state":{"struct_b64":"","ext":{}}})");
  ASSERT_TRUE(empty_ext->ext);
  EXPECT_EQ(*empty_ext->ext, RecordedExt{});
  EXPECT_FALSE(tick(R"({"t":1,"state":{"struct_b64":"","ext":null}})")->ext);
  // The image and the device block are independent: a state without "struct_b64" has no image but
  // still yields its "ext". The expectation is taken from the line itself, by looking for "ext" in
  // its text.
  for (const char* line : {R"({"t":1,"state":null})", R"({"t":1,"state":{}})", R"({"t":1,"state":{"ext":{}}})"}) {
    auto r = tick(line);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->state_image);
    EXPECT_EQ(r->ext.has_value(), std::string_view(line).find("ext") != std::string_view::npos);
  }
  auto empty_terrain = tick(R"({"t":1,"terrain":{}})");
  ASSERT_TRUE(empty_terrain->terrain);
  EXPECT_EQ(*empty_terrain->terrain, TerrainBlobs{});
  // Nested objects may be arrays too. The row's places used here are tick, obs, state, input and
  // terrain; the state holds the image and then ext, ext begins with keys and cursor, and terrain
  // holds base and then delta. Reordering these fields would change the meaning of such rows.
  auto array_form = tick(R"([4,null,["QQ==",[null,"AQIDBA=="]],null,[null,"AA=="]])");
  ASSERT_TRUE(array_form.ok()) << array_form.error().message;
  EXPECT_EQ(array_form->state_image, bytes({65}));
  EXPECT_EQ(array_form->ext->cursor, (std::array<uint16_t, 2>{513, 1027}));
  EXPECT_EQ(array_form->terrain->delta, bytes({0}));
}

TEST(FormatsOblrTickRow, FirstBadBlobInDecodingOrderIsReported) {
  // Several lines hold two bad blobs, with the one expected in the message written second. The
  // order of decoding decides, not the order in the text: struct before keys, cursor before press,
  // base before delta. The messages name the key but no line number.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"t":1,"state":{"struct_b64":"QQ"}})", "struct_b64: bad base64: Invalid padding"},
      {R"({"t":1,"state":{"struct_b64":"QQ\n=="}})", "struct_b64: bad base64: Invalid symbol 10, offset 2."},
      {R"({"t":1,"state":{"ext":{"keys_b64":"?"},"struct_b64":"QQ"}})", "struct_b64: bad base64: Invalid padding"},
      {R"({"t":1,"state":{"ext":{"press_b64":"QQ","cursor_b64":"Q"}}})", "cursor_b64: bad base64: Invalid input length: 1"},
      {R"({"t":1,"state":{"ext":{"rbtn_b64":"QR==","lbtn_b64":"QQ=="}}})", "rbtn_b64: bad base64: Invalid last symbol 82, offset 1."},
      {R"({"t":1,"terrain":{"delta_b64":"A","base_b64":"A"}})", "base_b64: bad base64: Invalid input length: 1"},
      {R"({"t":1,"terrain":{"delta_b64":"A"},"state":{"struct_b64":"QQ=="}})", "delta_b64: bad base64: Invalid input length: 1"},
      {R"({"t":1,"state":{"ext":{"latch_b64":"QQ"}}})", "latch_b64: bad base64: Invalid padding"},
  };
  for (const auto& [line, message] : cases) {
    SCOPED_TRACE(line);
    auto r = tick(line);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, message);
  }
}

// This reading leaves the blob as text: "QQ" comes back although it would not decode. Mistyped
// values elsewhere, even in "ext", do no harm, but the state's own types are checked and the
// skipped parts must still be well-formed JSON, as the last line shows.
TEST(FormatsOblrTickRow, StateOnlyReadingSkipsEverythingElse) {
  auto r = parse_row_state_only(
      R"({"t":"x","hash":[1],"state":{"ext":{"keys_b64":5},"struct_b64":"QQ"},"terrain":{"base_b64":"?"}})");
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_TRUE(r->state && r->state->struct_b64);
  EXPECT_EQ(*r->state->struct_b64, "QQ");
  auto bad = parse_row_state_only(R"({"state":{"struct_b64":5}})");
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error().message, StartsWith("invalid type: integer `5`, expected a string"));
  EXPECT_FALSE(parse_row_state_only(R"({"state":5})").ok());
  EXPECT_FALSE(parse_row_state_only(R"({"x":[})").ok());
}

// --- Reader over memory -------------------------------------------------------------------------

struct ReadBack {
  // Empty when the recording opened; otherwise the fields below keep their defaults, because no
  // read is tried after a failed opening.
  std::string open_error;
  std::optional<InitRecord> init;
  std::vector<std::pair<uint64_t, uint64_t>> ticks;  // (line number, t)
  std::vector<std::string> errors;                   // per failed read, in order
};

// Opens the bytes and reads to the end, noting each tick and each fault (at most 50 reads).
ReadBack read_back(std::string_view data) {
  ReadBack out;
  auto reader = open_recording_bytes(data);
  if (!reader.ok()) {
    out.open_error = reader.error().message;
    return out;
  }
  out.init = reader->init;
  // Reading goes on after a fault, so a reader that gave the same fault again and again would
  // never reach the end. The bound turns such a hang into a failed comparison.
  for (int k = 0; k < 50; ++k) {
    auto next = read_next_tick(*reader);
    if (!next.ok()) {
      out.errors.push_back(next.error().message);
      continue;
    }
    if (!next->has_value()) break;
    // The number is taken after the read, so it belongs to the line that gave this tick and not to
    // the one before it.
    out.ticks.emplace_back(reader->line_number, (*next)->t);
  }
  return out;
}

using Ticks = std::vector<std::pair<uint64_t, uint64_t>>;

TEST(FormatsOblrReader, OpensAndNumbersLines) {
  const std::string h(kHeader);
  struct Case {
    std::string data;
    std::string open_error;
    Ticks ticks;
  };
  const Case cases[] = {
      {h + "\n", "", {}},
      {h, "", {}},
      {"", "empty recording", {}},
      {"\n" + h + "\n", "header parse: EOF while parsing a value at line 2 column 0", {}},
      {h + "\n\n \t\r\n{\"t\":5}\n", "", {{4, 5}}},
      {h + "\n{\"t\":5}\n{\"t\":6}", "", {{2, 5}, {3, 6}}},
      {h + "\r\n{\"t\":5}\r\n\r\n{\"t\":6}\r\n", "", {{2, 5}, {4, 6}}},
      {h + "\n\xc2\xa0\xe2\x80\xa8\n{\"t\":1}\n", "", {{3, 1}}},
      {R"({"format":3,"game":"vn1","source":"port","tick_hz":24,"channels":{"input":"exact","obs":false,"state":false,"hash":true}})",
       "unsupported .oblr format 3", {}},
      {R"({"format":3,"game":"vn1"})", "header parse: missing field `source` at line 1 column ", {}},
      {R"({"format":2,"game":"x","source":"y","tick_hz":0,"channels":{"input":"","obs":false,"state":false,"hash":false}})",
       "", {}},
      {"\x28\xb5\x2f\xfd" + h, "Unsupported frame parameter", {}},
      {zstd_frame(""), "empty recording", {}},
      {zstd_frame(h + "\n{\"t\":1}\n"), "", {{2, 1}}},
      {zstd_frame(h + "\n{\"t\":1}\n") + zstd_frame("{\"t\":2}\n"), "", {{2, 1}, {3, 2}}},
      {std::string("\x28\xb5\x2f"), "stream did not contain valid UTF-8", {}},
      {std::string("[1"), "header parse: EOF while parsing a list at line 1 column 2", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    ReadBack got = read_back(c.data);
    // An expected opening fault ends the case here, since there is nothing to read. The text is
    // matched as a part of the message, so columns and other details may differ.
    if (!c.open_error.empty()) {
      EXPECT_THAT(got.open_error, HasSubstr(c.open_error));
      continue;
    }
    EXPECT_EQ(got.open_error, "");
    EXPECT_EQ(got.ticks, c.ticks);
    EXPECT_TRUE(got.errors.empty());
  }
}

// The same line passes the typed header parser, which skips the unknown key "junk", but fails to
// open, because opening also builds a value tree of the whole header and 200 nested arrays exceed
// that tree's depth limit. A header that parses is therefore not sure to open.
TEST(FormatsOblrReader, HeaderValueTreeHasItsOwnDepthLimit) {
  std::string deep(200, '[');
  deep += std::string(200, ']');
  const std::string line = R"({"format":1,"game":"vn1","source":"port","tick_hz":24,"junk":)" + deep +
                           R"(,"channels":{"input":"exact","obs":false,"state":false,"hash":true}})";
  ASSERT_TRUE(parse_recording_header(line).ok());
  auto r = open_recording_bytes(line);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().message, StartsWith("header parse: recursion limit exceeded at line 1 column "));
}

TEST(FormatsOblrReader, FailedLinesAreConsumedAndReadingGoesOn) {
  const std::string data = std::string(kHeader) + "\n{\"t\":1}\n{\"t\":x}\n\xff\xfe\n{\"t\":\"2\"}\n{\"t\":3}\n";
  ReadBack got = read_back(data);
  // The line that is no UTF-8 is consumed but not counted.
  EXPECT_EQ(got.ticks, (Ticks{{2, 1}, {5, 3}}));
  ASSERT_EQ(got.errors.size(), 3u);
  EXPECT_THAT(got.errors[0], StartsWith("line 3: expected value at line 1 column "));
  EXPECT_EQ(got.errors[1], "stream did not contain valid UTF-8");
  EXPECT_EQ(got.errors[2], "tick record without a numeric \"t\"");
}

// The marker is the text {"type":"init" with no spaces: one brace, six characters for each quoted
// word and a colon, 14 in all. Opening compares the start of the line after the header with it to
// tell an init record from a tick row.
TEST(FormatsOblrReader, InitLineIsKnownByItsFirstFourteenBytes) {
  const std::string h = std::string(kHeader) + "\n";
  auto init = open_recording_bytes(h + R"({"type":"init","counter":7})" + "\n{\"t\":1}\n");
  ASSERT_TRUE(init.ok()) << init.error().message;
  ASSERT_TRUE(init->init);
  EXPECT_EQ(init->init->counter, 7u);
  EXPECT_FALSE(init->init->terrain || init->init->building);
  EXPECT_EQ(init->init->tick, TickRecord{});
  // Nothing is held back, because the line examined during opening was the init record itself and
  // has been used up.
  EXPECT_FALSE(init->pending);
  auto first = read_next_tick(*init);
  ASSERT_TRUE(first.ok() && first->has_value());
  EXPECT_EQ((*first)->t, 1u);
  EXPECT_EQ(init->line_number, 3u);

  auto blobs = open_recording_bytes(
      h + R"({"type":"init","terrain_b64":"QUJD","building_f2cd0_b64":"","counter":null,"t":"x","state":{"struct_b64":"QQ=="}})");
  ASSERT_TRUE(blobs.ok()) << blobs.error().message;
  EXPECT_EQ(blobs->init->terrain, bytes({65, 66, 67}));
  EXPECT_EQ(blobs->init->building, ByteBuffer{});
  // A null counter reads as 0. The text under "t" is ignored in an init record, where a tick row
  // would be refused for it, and the tick stays at its default.
  EXPECT_EQ(blobs->init->counter, 0u);
  EXPECT_EQ(blobs->init->tick.t, 0u);
  EXPECT_EQ(blobs->init->tick.state_image, bytes({65}));

  // Not the exact marker: the line is the first tick line, held back until asked for.
  for (const char* line : {R"({ "type":"init","counter":7,"t":4})", R"( {"type":"init","counter":7,"t":4})",
                           R"({"t":4,"type":"init"})"}) {
    SCOPED_TRACE(line);
    auto r = open_recording_bytes(h + line);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->init);
    // Opening had to read this line to see that it was no init record, so it keeps the line for
    // the first read. Dropping `pending` would lose the first tick.
    EXPECT_TRUE(r->pending);
    auto t = read_next_tick(*r);
    ASSERT_TRUE(t.ok() && t->has_value());
    EXPECT_EQ((*t)->t, 4u);
    EXPECT_EQ(r->line_number, 2u);
  }

  const std::pair<std::string, std::string> refused[] = {
      {R"({"type":"init","terrain_b64":"Q=="})", "terrain_b64: bad base64: Invalid input length: 3"},
      {R"({"type":"init","building_f2cd0_b64":"QQ"})", "building_f2cd0_b64: bad base64: Invalid padding"},
      {R"({"type":"init","terrain_b64":"QQ","state":{"struct_b64":"Q"}})", "struct_b64: bad base64: Invalid input length: 1"},
      {R"({"type":"init","counter":-1})", "line 2: init record: invalid value: integer `-1`, expected u64 at line 1 column "},
      {R"({"type":"init","state":7})", "line 2: init record: invalid type: integer `7`, expected struct RawState at line 1 column "},
      {R"({"type":"init","counter":1,"counter":1})", "line 2: init record: duplicate field `counter`"},
  };
  for (const auto& [line, message] : refused) {
    SCOPED_TRACE(line);
    auto r = open_recording_bytes(h + line);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error().message, StartsWith(message));
  }
}

TEST(FormatsOblrReader, VolcanoGuardIsABooleanThreeLevelsDown) {
  // The flag counts only as the JSON value true under capture, then exe. A number, a quoted
  // "true", an array on the way or a missing level reads as false and never as a fault.
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {R"(,"capture":{"exe":{"volcano_guard":true}})", true},
      {R"(,"capture":{"exe":{"volcano_guard":false}})", false},
      {R"(,"capture":{"exe":{"volcano_guard":1}})", false},
      {R"(,"capture":{"exe":{"volcano_guard":"true"}})", false},
      {R"(,"capture":[])", false},
      {R"(,"capture":{"exe":[true]})", false},
      {R"(,"capture":{"volcano_guard":true})", false},
      {R"(,"capture":{"exe":{"other":1,"volcano_guard":true}})", true},
  };
  for (const auto& [extra, guard] : cases) {
    SCOPED_TRACE(extra);
    std::string line(kHeader);
    // Puts the extra text in front of the header's closing brace, which is why each non-empty
    // entry starts with a comma.
    line.insert(line.size() - 1, extra);
    auto r = open_recording_bytes(line);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(capture_volcano_guard(*r), guard);
  }
}

TEST(FormatsOblrReader, RefusesALineLongerThanTheCapBeforeHoldingIt) {
  // A few kilobytes of zstd that unpack to a line of 64 MiB and one byte after a tick line.
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ASSERT_NE(cctx, nullptr);
  // One MiB is ample for the output because the long line is a run of a single letter, which
  // compresses to almost nothing.
  std::string packed(1 << 20, '\0');
  size_t used = 0;
  // Appends compressed output at `used` and moves it on. When continuing, the loop runs until the
  // input is consumed; when ending, it runs until the library returns 0, meaning that the frame is
  // complete and written out. Stopping sooner would cut the frame. An ASSERT in here leaves the
  // lambda but not the test.
  auto feed = [&](std::string_view text, ZSTD_EndDirective mode) {
    ZSTD_inBuffer in{text.data(), text.size(), 0};
    size_t left = 0;
    do {
      ZSTD_outBuffer out{packed.data() + used, packed.size() - used, 0};
      left = ZSTD_compressStream2(cctx, &out, &in, mode);
      ASSERT_FALSE(ZSTD_isError(left));
      used += out.pos;
    } while (mode == ZSTD_e_continue ? in.pos < in.size : left != 0);
  };
  feed(std::string(kHeader) + "\n{\"t\":1}\n", ZSTD_e_continue);
  const std::string chunk(1 << 20, 'x');
  // The cap of 67108864 bytes divided by chunks of 1048576 gives 64 passes, which fill the line
  // exactly to the cap. The single letter fed afterwards makes it one byte too long.
  for (uint64_t k = 0; k < kMaxRecordingLineBytes / chunk.size(); ++k) feed(chunk, ZSTD_e_continue);
  feed("x", ZSTD_e_end);
  ZSTD_freeCCtx(cctx);
  packed.resize(used);
  ReadBack got = read_back(packed);
  EXPECT_EQ(got.open_error, "");
  EXPECT_EQ(got.ticks, (Ticks{{2, 1}}));
  // One fault and then the end: the tick before the long line is still delivered, and the reader
  // doesn't repeat the fault on later reads.
  EXPECT_EQ(got.errors, std::vector<std::string>{"line 3: longer than 67108864 bytes"});
}

// --- Recorded terrain ---------------------------------------------------------------------------

TerrainDecl decl(std::vector<std::string> planes, uint32_t a, uint32_t b) { return TerrainDecl{std::move(planes), {a, b}}; }

// Builds one plane's part of a delta: a count in four bytes, low byte first, then three bytes for
// each entry, the cell in two and the value in one. The entry {3, 9} becomes 01 00 00 00 03 00 09.
// Giving `count` writes a number that differs from the entries present, to make truncated
// sections.
ByteBuffer delta_section(std::vector<std::pair<uint16_t, uint8_t>> entries, std::optional<uint32_t> count = {}) {
  const uint32_t n = count.value_or(static_cast<uint32_t>(entries.size()));
  ByteBuffer b = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                  static_cast<uint8_t>(n >> 24)};
  for (auto [cell, value] : entries) {
    b.push_back(static_cast<uint8_t>(cell));
    b.push_back(static_cast<uint8_t>(cell >> 8));
    b.push_back(value);
  }
  return b;
}

// A delta holds one section for each plane in the order of the declaration, with nothing between
// them, so a plane without changes still needs an empty section.
ByteBuffer join(std::initializer_list<ByteBuffer> parts) {
  ByteBuffer out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(FormatsOblrTerrain, BaseAndDeltaFaults) {
  struct Case {
    TerrainDecl d;
    TerrainBlobs blobs;
    std::string error;
  };
  // A base must be exactly planes times cells: 2 * 256 * 256 = 131072. A delta for two planes
  // needs at least two counts, so 8 zero bytes change nothing, 4 lack the second count and 9 leave
  // one over. The count 0xFFFFFFFF is there because its size in bytes, three times as much,
  // doesn't fit in 32 bits; it must be found truncated and not wrap to a small size.
  const Case cases[] = {
      {decl({"height", "type"}, 256, 256), {ByteBuffer(131072, 1), {}}, ""},
      {decl({"height", "type"}, 256, 256), {ByteBuffer(131071, 1), {}},
       "terrain base is 131071 bytes, want 131072 (2 planes \u00d7 65536)"},
      {decl({"a", "b"}, 4, 4), {{}, ByteBuffer(8, 0)}, ""},
      {decl({"a", "b"}, 4, 4), {{}, ByteBuffer(4, 0)}, "terrain delta: plane 1 count truncated"},
      {decl({"a", "b"}, 4, 4), {{}, ByteBuffer(9, 0)}, "terrain delta: 1 trailing bytes after 2 planes"},
      {decl({"a", "b"}, 4, 4), {{}, ByteBuffer{}}, "terrain delta: plane 0 count truncated"},
      {decl({"a", "b"}, 4, 4), {{}, delta_section({{1, 1}}, 2)}, "terrain delta: plane 0 entries truncated"},
      {decl({"a", "b"}, 4, 4), {{}, join({delta_section({}), delta_section({{1, 1}}, 0xFFFFFFFF)})},
       "terrain delta: plane 1 entries truncated"},
      {decl({"a"}, 16, 16), {{}, delta_section({{255, 1}, {256, 1}})},
       "terrain delta: plane 0 cell 256 out of range (< 256)"},
      {decl({}, 16, 16), {ByteBuffer{}, ByteBuffer{}}, ""},
      {decl({}, 16, 16), {ByteBuffer(1, 0), {}}, "terrain base is 1 bytes, want 0 (0 planes \u00d7 256)"},
      {decl({}, 16, 16), {{}, ByteBuffer(1, 0)}, "terrain delta: 1 trailing bytes after 0 planes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto t = new_recorded_terrain(c.d);
    ASSERT_TRUE(t.ok());
    // A copy for comparing after a fault. The failing cases carry either a base or a delta and
    // never both, so the planes must be wholly unchanged; a good base followed by a bad delta
    // behaves differently, as the next test shows.
    const RecordedTerrain before = *t;
    Status s = apply_terrain_record(*t, c.blobs);
    if (c.error.empty()) {
      EXPECT_TRUE(s.ok()) << s.error().message;
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().message, c.error);
      EXPECT_EQ(t->planes, before.planes);  // nothing of a bad delta is written
      EXPECT_EQ(t->has_base, before.has_base);
    }
  }
}

TEST(FormatsOblrTerrain, PlanesFollowBasesAndDeltasInOrder) {
  auto t = new_recorded_terrain(decl({"height", "type", "angle", "shading"}, 2, 2));
  ASSERT_TRUE(t.ok());
  EXPECT_FALSE(terrain_core_planes(*t));
  // Before any base a plane reads as zeros plus deltas.
  ASSERT_TRUE(apply_terrain_record(
                  *t, {{}, join({delta_section({}), delta_section({}), delta_section({}), delta_section({{3, 9}})})})
                  .ok());
  EXPECT_EQ(ByteBuffer(terrain_plane_by_name(*t, "shading")->begin(), terrain_plane_by_name(*t, "shading")->end()),
            bytes({0, 0, 0, 9}));
  // The delta has changed a plane, but that doesn't stand in for a base: the core planes stay
  // unavailable until a base has been applied.
  EXPECT_FALSE(terrain_core_planes(*t));
  EXPECT_FALSE(terrain_plane_by_name(*t, "Shading"));

  // Base first, then the delta of the same line; a cell listed twice keeps the later value.
  ByteBuffer base;
  // The 16 bytes are split by plane in declared order, four cells each: height gets 0 to 3, type 4
  // to 7, angle 8 to 11 and shading 12 to 15. The delta then sets height cell 0 to 50 and at once
  // to 51, and type cell 2 to 60.
  for (int k = 0; k < 16; ++k) base.push_back(static_cast<uint8_t>(k));
  ASSERT_TRUE(apply_terrain_record(*t, {base, join({delta_section({{0, 50}, {0, 51}}), delta_section({{2, 60}}),
                                                    delta_section({}), delta_section({})})})
                  .ok());
  auto core = terrain_core_planes(*t);
  ASSERT_TRUE(core);
  EXPECT_EQ(ByteBuffer(core->height.begin(), core->height.end()), bytes({51, 1, 2, 3}));
  EXPECT_EQ(ByteBuffer(core->type.begin(), core->type.end()), bytes({4, 5, 60, 7}));
  // This plane was not declared, and its absence doesn't keep the core planes from being returned.
  EXPECT_FALSE(core->ceiling);
  ASSERT_TRUE(core->angle);
  EXPECT_EQ(ByteBuffer(core->angle->begin(), core->angle->end()), bytes({8, 9, 10, 11}));

  // A bad delta after a good base: the base stays, the delta changes nothing.
  ByteBuffer base2(16, 7);
  // Three bytes can't hold even the first count. The call fails although the base of the same
  // record has already replaced the planes, so a failed status doesn't mean that the terrain is
  // unchanged.
  EXPECT_FALSE(apply_terrain_record(*t, {base2, ByteBuffer(3, 0)}).ok());
  EXPECT_EQ(t->planes[0], ByteBuffer(4, 7));
  // A bad base: the delta of the same line is not looked at.
  EXPECT_FALSE(apply_terrain_record(*t, {ByteBuffer(15, 1), join({delta_section({{0, 1}}), delta_section({}),
                                                                delta_section({}), delta_section({})})})
                   .ok());
  EXPECT_EQ(t->planes[0], ByteBuffer(4, 7));

  auto no_type = new_recorded_terrain(decl({"height", "ceiling"}, 1, 1));
  ASSERT_TRUE(apply_terrain_record(*no_type, {ByteBuffer(2, 1), {}}).ok());
  // Height and type are both needed: with a base applied but no plane named "type", there are no
  // core planes.
  EXPECT_FALSE(terrain_core_planes(*no_type));
}

TEST(FormatsOblrTerrain, RefusesDeclarationsBeyondTheCap) {
  // The limit is on planes times cells, not on one plane: 8193 * 8192 is 67117056 and is refused
  // for a single plane, and 5 * 4096 * 4096 is 83886080. The second case has a product beyond 64
  // bits, so a size that wrapped around could look small enough to pass.
  const std::pair<TerrainDecl, std::string> refused[] = {
      {decl({"a"}, 8193, 8192), "terrain declaration too large: 1 planes of 8193 \u00d7 8192 cells"},
      {decl({"a", "b", "c"}, 4294967295u, 4294967295u),
       "terrain declaration too large: 3 planes of 4294967295 \u00d7 4294967295 cells"},
      {decl(std::vector<std::string>(5, "a"), 4096, 4096), "terrain declaration too large: 5 planes of 4096 \u00d7 4096 cells"},
  };
  for (const auto& [d, message] : refused) EXPECT_EQ(new_recorded_terrain(d).error().message, message);
  // Four planes of 4096 * 4096 cells make 67108864 in total, which is still accepted.
  auto at_cap = new_recorded_terrain(decl({"a", "b", "c", "d"}, 4096, 4096));
  ASSERT_TRUE(at_cap.ok());
  EXPECT_EQ(at_cap->cells, 4096u * 4096u);
  // One dimension of 0 leaves no cells, so neither the huge other dimension nor the 1000 planes
  // brings the declaration over the limit.
  auto empty_dims = new_recorded_terrain(decl(std::vector<std::string>(1000, "a"), 0, 4294967295u));
  ASSERT_TRUE(empty_dims.ok());
  EXPECT_EQ(empty_dims->cells, 0u);
  // No planes: nothing to allocate, however large the planes would be.
  auto no_planes = new_recorded_terrain(decl({}, 4294967295u, 4294967295u));
  ASSERT_TRUE(no_planes.ok());
  // Both blobs are present and empty, which is the exact size for no planes, so the record applies
  // without a fault.
  EXPECT_TRUE(apply_terrain_record(*no_planes, {ByteBuffer{}, ByteBuffer{}}).ok());
}

}  // namespace
}  // namespace ruv::formats::oblr_test
