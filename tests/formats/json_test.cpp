/*
 * Checks the JSON reader, value trees and writers of ruv::formats by their exact text: what is
 * accepted, the wording of each fault and the line and column it names. Most tests are tables of
 * an input and its expected outcome, run through small helpers that fold a read into one string,
 * "ok" or the fault's message. tree_text goes further and writes an accepted tree back, so one
 * comparison covers both parser and writer. Typed reads go through outcome, with the reader found
 * from the C++ type or given explicitly for enumerations and records described here. The later
 * tests cover the writers and a sample record whose field table drives both reading and writing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>

#include "formats/bundle_records.hpp"
#include "formats/impostor_records.hpp"
#include "formats/json.hpp"
#include "formats/json_record.hpp"
#include "formats/oblr_records.hpp"

namespace json_test {

namespace {

using namespace ruv::formats;
using ruv::sim::GameId;
using FloatPair = std::array<float, 2>;
using U32Pair = std::pair<uint32_t, uint32_t>;

// The outcome of reading a whole document with the reader `type`: "ok" or the fault's text.
template <class T>
std::string outcome(std::string_view input, const JsonType& type, T* value = nullptr) {
  // The parsed value is moved out only after a successful read, so on a fault the caller's
  // variable keeps what it held before. Tests that reuse one variable over several reads rely on
  // this order.
  auto result = parse_json_document<T>(input, type);
  if (!result.ok()) return result.error().message;
  if (value != nullptr) *value = std::move(result.value());
  return "ok";
}

// Finds the reader from T alone. Where a value pointer is passed, T is deduced from it, so
// read_as("null", &maybe) needs no explicit template argument. Types whose reader is built in this
// test, such as Sample, call outcome directly instead.
template <class T>
std::string read_as(std::string_view input, T* value = nullptr) {
  return outcome<T>(input, json_type_of<T>(), value);
}

// "ok", or the fault's text, of an entry point's read.
template <class T>
std::string text_of(const ruv::Result<T>& result) {
  // For entry points that return a Result of their own, whose value does not matter to the test;
  // only acceptance or the fault's wording is compared.
  return result.ok() ? "ok" : result.error().message;
}

// Value trees are compared through their compact text.
std::string tree_text(std::string_view input) {
  // An accepted input comes back in the writer's form, not as it was typed: white space is gone,
  // object keys are sorted and numbers are respelt. Expected texts in the tables must therefore be
  // written in that form, as "[ 1 ,\n  2 ]" becomes "[1,2]".
  auto result = parse_json_value(input);
  if (!result.ok()) return result.error().message;
  return to_json_text(*result);
}

TEST(FormatsJson, SyntaxFaultsAndTheirPlaces) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\n\r\t ", "{}"},
      {"[1]\n  x", "trailing characters at line 2 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xC3\\u00a9\"", "invalid unicode code point at line 1 column 9"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"1e9999999999", "number out of range at line 1 column 12"},
      {"+1", "expected value at line 1 column 1"},
      {"]", "expected value at line 1 column 1"},
      // White space beside brackets, commas and colons, and between tokens that would run together.
      {"[ 1 ,\n  2 ]", "[1,2]"},
      {"{ \"a\" : 1 , \"b\" :\n 2 }", "{\"a\":1,\"b\":2}"},
      {"{\"a\":[1 ,{ } ,[ ]]}", "{\"a\":[1,{},[]]}"},
      {"[tru e]", "expected ident at line 1 column 5"},
      {"[-1 ,- 1]", "invalid number at line 1 column 7"},
      {"[1 ,]", "trailing comma at line 1 column 5"},
      {"[1\n]x", "trailing characters at line 2 column 2"},
      // Strings of plain text, and those that are not.
      {"[\"a\" \"b\"]", "expected `,` or `]` at line 1 column 6"},
      {"{\"abc\" 1}", "expected `:` at line 1 column 8"},
      {"[\"abc\" 1]", "expected `,` or `]` at line 1 column 8"},
      {"[\"abc\"\n ,]", "trailing comma at line 2 column 3"},
      {"\"abc\"x", "trailing characters at line 1 column 6"},
      {"  \"abc", "EOF while parsing a string at line 1 column 6"},
      {"[\"abc\",\"d\\\"e\"]", "[\"abc\",\"d\\\"e\"]"},
      {"\"abc\\u0041\"", "\"abcA\""},
      {"\"a\x7F" "b\"", "\"a\x7F" "b\""},
      {"{\"abc\":\n  \"de f\" ,\n  \"g\":[ ]\n}", "{\"abc\":\"de f\",\"g\":[]}"},
  };
  for (const Case& c : cases) EXPECT_EQ(tree_text(c.input), c.expected) << c.input;
  // A NUL byte is no white space, wherever it stands.
  EXPECT_EQ(tree_text(std::string("{} \0 x", 6)), "trailing characters at line 1 column 4");
  // The explicit length is needed here and in the neighbouring lines: built from a bare literal,
  // the string would end at the NUL and the byte under test would never reach the parser.
  EXPECT_EQ(tree_text(std::string("[1\0]", 4)), "expected `,` or `]` at line 1 column 3");
  EXPECT_EQ(tree_text(std::string("\0", 1)), "expected value at line 1 column 1");
  EXPECT_EQ(tree_text(std::string("\"a\0\"", 4)),
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3");
}

// A number's class in the tree follows from its spelling and size: unsigned when it is a
// non-negative integer that fits 64 bits, signed when negative and fitting, float otherwise. The
// class decides the output text as well, which is why 1.0 is written back as 1.0 and not as 1.
TEST(FormatsJson, NumbersKeepTheirClass) {
  using Kind = JsonValue::value_t;
  struct Case {
    std::string input;
    Kind kind;
    std::string text;
  };
  // The integer rows stand on both sides of the limits: 18446744073709551615 is the largest
  // unsigned value and one more becomes a float, as does one below -9223372036854775808. -0 is a
  // float because an integer cannot hold its sign. Too small a number becomes zero with its sign
  // kept, where too large a one is a fault, and a zero mantissa stays zero under any exponent, so
  // 0e9999999999 is accepted although 1e9999999999 is refused.
  const Case cases[] = {
      {"0", Kind::number_unsigned, "0"},
      {"18446744073709551615", Kind::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", Kind::number_float, "1.8446744073709552e19"},
      {"-1", Kind::number_integer, "-1"},
      {"-9223372036854775808", Kind::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", Kind::number_float, "-9.223372036854776e18"},
      {"-0", Kind::number_float, "-0.0"},
      {"1.0", Kind::number_float, "1.0"},
      {"1e2", Kind::number_float, "100.0"},
      {"0.1", Kind::number_float, "0.1"},
      {"1e-400", Kind::number_float, "0.0"},
      {"-1e-400", Kind::number_float, "-0.0"},
      {"1e-9999999999", Kind::number_float, "0.0"},
      {"0e9999999999", Kind::number_float, "0.0"},
      {"4.9e-324", Kind::number_float, "5e-324"},
      {"1.7976931348623157e308", Kind::number_float, "1.7976931348623157e308"},
  };
  for (const Case& c : cases) {
    auto v = parse_json_value(c.input);
    // ASSERT and not EXPECT, since the lines below read through v, which holds no value after a
    // fault. A failure here ends the test, so later rows are not tried.
    ASSERT_TRUE(v.ok()) << c.input << ": " << v.error().message;
    EXPECT_EQ(v->type(), c.kind) << c.input;
    EXPECT_EQ(to_json_text(*v), c.text) << c.input;
  }
  // Inside a tree of the text order, and inside a record, a number keeps the same class.
  auto in_order = parse_json_value_in_text_order("[0,-1,-0,1e2]");
  // Checks the other tree type on the same classes. The element at index 2 is the -0, which must
  // be a float here too and so is written as -0.0.
  ASSERT_TRUE(in_order.ok());
  EXPECT_EQ(to_json_text(*in_order), "[0,-1,-0.0,100.0]");
  EXPECT_EQ((*in_order)[2].type(), JsonValueInTextOrder::value_t::number_float);
}

// Trees are the same as the program compares them: of the same kind at every place, an integer
// never the float of its value, whichever way an integer is held.
TEST(FormatsJson, SameTrees) {
  // Both texts must parse, because value() is taken without a check. White space and the spelling
  // of a float do not count: 5e-1 and 0.5 give the same tree.
  const auto same = [](std::string_view a, std::string_view b) {
    return json_same(parse_json_value(a).value(), parse_json_value(b).value());
  };
  EXPECT_TRUE(same("[1,-2,0.5,\"x\",null,true,{\"a\":[]}]", " [ 1 , -2 , 5e-1 , \"x\" , null , true , {\"a\" : [ ] } ] "));
  EXPECT_FALSE(same("1", "1.0"));
  EXPECT_FALSE(same("{\"a\":1}", "{\"a\":1.0}"));
  EXPECT_FALSE(same("[1,[2]]", "[1,[2.0]]"));
  EXPECT_FALSE(same("[1]", "[1,1]"));
  EXPECT_FALSE(same("{\"a\":1}", "{\"b\":1}"));
  EXPECT_FALSE(same("null", "false"));
  EXPECT_FALSE(same("\"1\"", "1"));
  // Floats are compared by value, so the two zeros are the same although they are written
  // differently. A text comparison of the trees would tell them apart.
  EXPECT_TRUE(same("-0.0", "0.0"));
  EXPECT_TRUE(same("-0", "0.0"));  // -0 is read as a float
  EXPECT_FALSE(same("-0", "0"));
  EXPECT_TRUE(json_same(json_integer(5), parse_json_value("5").value()));
  EXPECT_TRUE(json_same(JsonValue(int64_t{5}), JsonValue(uint64_t{5})));
  // -1 and 18446744073709551615 have the same 64 bits, so a comparison that cast one to the type
  // of the other would call them equal. The row above shows that 5 held signed and 5 held unsigned
  // are still the same.
  EXPECT_FALSE(json_same(JsonValue(int64_t{-1}), JsonValue(uint64_t{18446744073709551615u})));
  EXPECT_TRUE(json_same(std::optional<JsonValue>{}, std::optional<JsonValue>{}));
  // No tree at all differs from a tree that is null, so an optional must be compared by whether it
  // holds a value before its content is looked at.
  EXPECT_FALSE(json_same(std::optional<JsonValue>{}, std::optional<JsonValue>{JsonValue{}}));
}

TEST(FormatsJson, ValueTreeOrderOfObjects) {
  // The plain tree sorts its keys at each depth and lets the last of repeated keys win, so "b"
  // ends as 3. The tree in text order keeps both entries as written, and there json_member finds
  // the first one, with the value 1. The same document can thus give a different "b" depending on
  // the tree it is read into.
  EXPECT_EQ(tree_text("{\"b\":1,\"a\":{\"z\":[],\"y\":{}},\"b\":3}"), "{\"a\":{\"y\":{},\"z\":[]},\"b\":3}");
  auto in_order = parse_json_value_in_text_order("{\"b\":1,\"a\":2,\"b\":3}");
  ASSERT_TRUE(in_order.ok());
  EXPECT_EQ(to_json_text(*in_order), "{\"b\":1,\"a\":2,\"b\":3}");
  EXPECT_EQ(json_member(*in_order, "b")->get<uint64_t>(), 1u);

  JsonValue obj = JsonValue::object();
  obj["b"] = JsonValue(static_cast<uint64_t>(1));
  // json_integer picks the class the parser would pick, signed for negative numbers and unsigned
  // for the rest, so that built and parsed trees are held alike. Assigning "b" a second time
  // replaces its value, and the keys come out sorted whatever the order of assignment.
  obj["a"] = json_integer(-2);
  obj["b"] = JsonValue("x");
  EXPECT_EQ(to_json_text(obj), "{\"a\":-2,\"b\":\"x\"}");
  EXPECT_EQ(json_integer(5).type(), JsonValue::value_t::number_unsigned);
  EXPECT_EQ(json_integer(-5).type(), JsonValue::value_t::number_integer);
  EXPECT_EQ(json_member(obj, "c"), nullptr);
  // A lookup in something other than an object answers with a null pointer, just as a missing key
  // does, so callers need not test the kind first.
  EXPECT_EQ(json_member(JsonValue::array(), "a"), nullptr);

  // Ascending byte order: capitals before small letters, a key before its extensions, bytes of
  // characters beyond ASCII after every ASCII byte.
  const std::string by_bytes = "{\"\":0,\"Z\":1,\"a\":2,\"ab\":3,\"b\":4,\"z\":5,\"\xC3\xA9\":6,\"\xE2\x98\x83\":7}";
  // The keys are given in exactly the reverse of the expected order, so neither keeping the text's
  // order nor a comparison of signed chars, which would put \xC3 before the letters, can pass.
  EXPECT_EQ(tree_text("{\"\xE2\x98\x83\":7,\"z\":5,\"\xC3\xA9\":6,\"b\":4,\"ab\":3,\"a\":2,\"Z\":1,\"\":0}"), by_bytes);
  JsonValue set = JsonValue::object();
  for (const char* key : {"\xE2\x98\x83", "z", "\xC3\xA9", "b", "ab", "a", "Z", ""}) set[key] = JsonValue{};
  std::string keys;
  // Iteration must follow the same order as the written text. The separator makes the empty key
  // visible: it shows as the bar at the very start.
  for (auto m = set.begin(); m != set.end(); ++m) keys += m.key() + "|";
  EXPECT_EQ(keys, "|Z|a|ab|b|z|\xC3\xA9|\xE2\x98\x83|");
}

// A value tree may be 127 containers deep, and the 128th opening bracket is refused at its own
// place. Arrays and objects spend the same budget: each {"a": takes 5 bytes, so the 128th brace
// stands at 127 * 5 + 1 = column 636. That input is never closed, which does not matter because
// the limit is met first.
TEST(FormatsJson, NestingBudget) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(tree_text(ok), ok);
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(tree_text(deep), "recursion limit exceeded at line 1 column 128");
  const std::string deep_objects = [] {
    std::string s;
    for (int k = 0; k < 128; ++k) s += "{\"a\":";
    return s;
  }();
  EXPECT_EQ(tree_text(deep_objects), "recursion limit exceeded at line 1 column 636");
}

// A value read as JsonRaw is skipped, not built, and its text is kept. The nesting budget does not
// apply to it: 5000 levels pass here where a value tree stops at 128.
TEST(FormatsJson, SkippingAndRawText) {
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  JsonRaw whole;
  EXPECT_EQ(read_as(deep, &whole), "ok");
  EXPECT_EQ(whole.text, deep);

  struct Case {
    std::string input;
    std::string expected;  // the raw text, or the fault
  };
  // Skipping checks the grammar but differs from reading in several faults: "[1,]" lacks a value
  // instead of having a trailing comma, "{\"a\":1,}" lacks a key, and "-" is an invalid number
  // instead of an early end. The kept text runs from the value's first byte to its last, so white
  // space around the value is dropped and white space inside it stays.
  const Case cases[] = {
      {" {\"a\": [1, 2.5e3, \"\\u00e9\\n\"], \"b\": null} ", "{\"a\": [1, 2.5e3, \"\\u00e9\\n\"], \"b\": null}"},
      {"\"\xFF\"", "\"\xFF\""},  // skipped strings are not converted
      {"[1,]", "expected value at line 1 column 4"},
      {"{\"a\":1,}", "key must be a string at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 2}", "expected `,` or `}` at line 1 column 8"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"-", "invalid number at line 1 column 1"},
      {"1.", "invalid number at line 1 column 2"},
      {"1e", "invalid number at line 1 column 2"},
      {"1e400", "1e400"},  // a skipped number is never out of range
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"\"\\ud800\"", "\"\\ud800\""},
      {"\"\\udc00\\uDFFF\\ud800x\"", "\"\\udc00\\uDFFF\\ud800x\""},  // nor pair their surrogates
      {"\"\\u\xA0\xA0\xA0\xA0\"", "invalid escape at line 1 column 4"},    // but an escape takes four hex digits
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"[1e99999999999, -1e-99999999999, 0.5E+7]", "[1e99999999999, -1e-99999999999, 0.5E+7]"},
      {"01", "invalid number at line 1 column 2"},
      {"{\"a\":1,", "EOF while parsing an object at line 1 column 7"},
      {"\"\xFF", "EOF while parsing a string at line 1 column 2"},
      {" [ \"abc\" , {\"k\" : \"v w\"} ]\n", "[ \"abc\" , {\"k\" : \"v w\"} ]"},
  };
  for (const Case& c : cases) {
    JsonRaw raw;
    std::string got = read_as(c.input, &raw);
    // The raw text is compared only after a successful read; otherwise the fault takes its place,
    // so one expected column serves both kinds of row.
    EXPECT_EQ(got == "ok" ? std::string(raw.text) : got, c.expected) << c.input;
  }

  // Elements of an array read as raw text are skipped values too; null as none where the raw
  // text is optional.
  std::vector<JsonRaw> raws;
  ASSERT_EQ(read_as<std::vector<JsonRaw>>(" [\"\xFF\" , 1e400,{\"\\udc00\":[]}] ", &raws), "ok");
  // The size must hold before the elements are indexed, hence ASSERT. The three elements are ones
  // that a full read would refuse: a byte that is not UTF-8, a number out of range and a lone
  // surrogate in a key.
  ASSERT_EQ(raws.size(), 3u);
  EXPECT_EQ(raws[0].text, "\"\xFF\"");
  EXPECT_EQ(raws[1].text, "1e400");
  EXPECT_EQ(raws[2].text, "{\"\\udc00\":[]}");
  std::vector<std::optional<JsonRaw>> maybe;
  // The third element starts like null, so it is followed as null and fails at column 17, where
  // the bracket stands in place of the last l. In the accepted list, the string "null" is not
  // none: it keeps its text, quotes included.
  ASSERT_EQ(read_as<std::vector<std::optional<JsonRaw>>>("[null,\"null\",nul]", &maybe), "expected ident at line 1 column 17");
  ASSERT_EQ(read_as<std::vector<std::optional<JsonRaw>>>("[null,\"null\"]", &maybe), "ok");
  EXPECT_FALSE(maybe[0]);
  EXPECT_EQ(maybe[1]->text, "\"null\"");
  // A skipped number of any length, digits beyond what a long double holds too; a leading zero
  // before a long run of digits is still refused.
  for (const std::string& number : {std::string(5000, '9'), "-" + std::string(70, '1') + "." + std::string(6000, '2') + "e-" + std::string(100, '3')}) {
    // The number is followed by a space and another element, so the skip has to stop at exactly
    // the right byte. The leading space is not part of the raw text, which is why the comparison
    // starts at input.substr(1).
    const std::string input = " [" + number + " ,1]";
    JsonRaw raw;
    EXPECT_EQ(read_as<JsonRaw>(input, &raw), "ok");
    EXPECT_EQ(raw.text, input.substr(1));
  }
  // The digit after a leading zero is the fault, at column 2, however many digits follow. In the
  // next line the bracket and 100 digits fill columns 1 to 101, so the x is found at column 102.
  EXPECT_EQ(read_as<JsonRaw>("0" + std::string(100, '1')), "invalid number at line 1 column 2");
  EXPECT_EQ(read_as<JsonRaw>("[" + std::string(100, '1') + "x]"), "expected `,` or `]` at line 1 column 102");
}

// Faults of scalars are reported at the last byte of the value, since the value is read before it
// is judged. For a sequence or a map the column is the one before the opening bracket, so "[1]"
// gives column 0 and " {}" column 1.
TEST(FormatsJson, UnsignedAndSignedIntegers) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case u16_cases[] = {
      {"65535", "ok"},
      {" 0 ", "ok"},
      {"65536", "invalid value: integer `65536`, expected u16 at line 1 column 5"},
      {"-1", "invalid value: integer `-1`, expected u16 at line 1 column 2"},
      {"1.0", "invalid type: floating point `1.0`, expected u16 at line 1 column 3"},
      {"1e2", "invalid type: floating point `100.0`, expected u16 at line 1 column 3"},
      // Read as written, a number without fraction or exponent is an integer whatever its size or
      // sign (the format records read it as held: see the test of their integer fields below).
      {"-0", "ok"},
      {"18446744073709551616", "invalid value: integer `18446744073709551616`, expected u16 at line 1 column 20"},
      {"-18446744073709551616", "invalid value: integer `-18446744073709551616`, expected u16 at line 1 column 21"},
      {"\"7\"", "invalid type: string \"7\", expected u16 at line 1 column 3"},
      {"\"a\\\"\\n\\u0001\"", "invalid type: string \"a\\\"\\n\\u{1}\", expected u16 at line 1 column 13"},
      {"null", "invalid type: null, expected u16 at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected u16 at line 1 column 4"},
      {"false", "invalid type: boolean `false`, expected u16 at line 1 column 5"},
      {"[1]", "invalid type: sequence, expected u16 at line 1 column 0"},
      {" {}", "invalid type: map, expected u16 at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"x", "expected value at line 1 column 1"},
  };
  for (const Case& c : u16_cases) EXPECT_EQ(read_as<uint16_t>(c.input), c.expected) << c.input;

  // Each width is tried at or just past its limits, and the name in the message, such as u8 or
  // i32, must match the field's type. An i8 takes -128 and refuses 128 and -129.
  EXPECT_EQ(read_as<uint8_t>("256"), "invalid value: integer `256`, expected u8 at line 1 column 3");
  EXPECT_EQ(read_as<uint32_t>("4294967295"), "ok");
  EXPECT_EQ(read_as<uint32_t>("4294967296"), "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
  EXPECT_EQ(read_as<uint64_t>("18446744073709551615"), "ok");
  EXPECT_EQ(read_as<int8_t>("-128"), "ok");
  EXPECT_EQ(read_as<int8_t>("128"), "invalid value: integer `128`, expected i8 at line 1 column 3");
  EXPECT_EQ(read_as<int8_t>("-129"), "invalid value: integer `-129`, expected i8 at line 1 column 4");
  EXPECT_EQ(read_as<int32_t>("-2147483648"), "ok");
  EXPECT_EQ(read_as<int32_t>("2147483648"), "invalid value: integer `2147483648`, expected i32 at line 1 column 10");
  int16_t v = 0;
  EXPECT_EQ(read_as<int16_t>("-32768", &v), "ok");
  EXPECT_EQ(v, -32768);
  // Set to something other than 0 first, so that a read which reported "ok" without storing
  // anything would be noticed. The sign of -0 is lost in an integer.
  v = 5;
  EXPECT_EQ(read_as<int16_t>("-0", &v), "ok");
  EXPECT_EQ(v, 0);
  EXPECT_EQ(read_as<int64_t>("-9223372036854775808"), "ok");
  EXPECT_EQ(read_as<int64_t>("-9223372036854775809"),
            "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 20");
  EXPECT_EQ(read_as<uint64_t>("18446744073709551616"),
            "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 20");
  // Found where another type is wanted, such a number is named as the integer it is.
  EXPECT_EQ(read_as<std::string>("18446744073709551616"),
            "invalid type: integer `18446744073709551616`, expected a string at line 1 column 20");
  EXPECT_EQ(read_as<std::string>("-0"), "invalid type: integer `0`, expected a string at line 1 column 2");
  EXPECT_EQ(read_as<bool>("1.0"), "invalid type: floating point `1.0`, expected a boolean at line 1 column 3");
}

// The integer fields of the format records (the bundle and impostor indexes, the lines of a
// recording) take a number as the value tree holds it: a float when written with a fraction or an
// exponent, as -0 or beyond the 64-bit range, which no integer field takes ("invalid type"); an
// integer otherwise, refused as "invalid value" outside the field's width. The fields: a model
// key's draw type (u8) and first sprite (u16), a sprite index's atlas width (u32) and an init
// line's counter (u64).
TEST(FormatsJson, FormatRecordsTakeMinusZeroAndIntegersBeyond64BitsAsFloats) {
  // A field under test is described by the document text before and after the number, so the same
  // numbers can be put into four different records. The name is the width as the message spells
  // it, and read is a plain function pointer, which the lambdas below convert to because they
  // capture nothing.
  struct Field {
    const char* name;
    std::string before, after;
    std::string (*read)(const std::string&);
  };
  // The rest of the document must be valid, since the rows that expect "ok" read it to the end.
  // The model's key is a list of two, with the u16 first and the u8 second, so the field under
  // test varies one of them while the other is fixed at 17 or 10.
  const std::string impostors = R"({"version":1,"atlas_width":4,"atlas_height":4,"pixels":"indexed8",)"
                                R"("images":[],"clips":[],"models":[{"key":)";
  const std::string model_rest = R"(,"yaw_sectors":1,"pitches":[],"poses":1,"cells":[]}]})";
  const auto impostor_index = [](const std::string& doc) { return text_of(parse_impostor_index(doc)); };
  const Field fields[] = {
      {"u8", impostors + "[10,", "]" + model_rest, impostor_index},
      {"u16", impostors + "[", ",17]" + model_rest, impostor_index},
      {"u32", R"({"atlas_width":)", R"(,"atlas_height":1,"sprites":[]})",
       [](const std::string& doc) { return text_of(parse_sprite_index(doc)); }},
      {"u64", R"({"counter":)", "}", [](const std::string& doc) { return text_of(parse_raw_init(doc)); }},
  };
  // The refusal names the double that the tree holds, not the digits in the text.
  // 18446744073709551616 and 18446744073709551617 both round to 2^64 and so share one message, as
  // do the two numbers just below the signed 64-bit range.
  const std::string zero = "floating point `-0.0`";
  const std::string f64_max = "floating point `1.8446744073709552e19`";
  const std::string below_i64 = "floating point `-9.223372036854776e18`";
  struct Case {
    std::string number;
    std::array<std::string, 4> found;  // per field: empty when read, else the refusal's found text
    bool float_found;                  // the refusal is "invalid type" (a float), not "invalid value"
  };
  // The columns of found follow the order of fields: u8, u16, u32, u64. Going down the table the
  // limits are crossed one by one: 255 fits everywhere, 256 is refused by u8, 65536 by u16 too,
  // and 4294967296 by all but u64. float_found applies to a whole row, because the class of a
  // number depends on the number and not on the field.
  const Case cases[] = {
      {"0", {"", "", "", ""}, false},
      {"-0", {zero, zero, zero, zero}, true},
      {"-0.0", {zero, zero, zero, zero}, true},
      {"-1", {"integer `-1`", "integer `-1`", "integer `-1`", "integer `-1`"}, false},
      {"255", {"", "", "", ""}, false},
      {"256", {"integer `256`", "", "", ""}, false},
      {"65536", {"integer `65536`", "integer `65536`", "", ""}, false},
      {"4294967296", {"integer `4294967296`", "integer `4294967296`", "integer `4294967296`", ""}, false},
      {"18446744073709551615",
       {"integer `18446744073709551615`", "integer `18446744073709551615`", "integer `18446744073709551615`", ""},
       false},
      {"18446744073709551616", {f64_max, f64_max, f64_max, f64_max}, true},
      {"18446744073709551617", {f64_max, f64_max, f64_max, f64_max}, true},
      {"-9223372036854775808",
       {"integer `-9223372036854775808`", "integer `-9223372036854775808`", "integer `-9223372036854775808`",
        "integer `-9223372036854775808`"},
       false},
      {"-9223372036854775809", {below_i64, below_i64, below_i64, below_i64}, true},
      {"-9223372036854775810", {below_i64, below_i64, below_i64, below_i64}, true},
  };
  for (const Case& c : cases) {
    for (size_t k = 0; k < std::size(fields); ++k) {
      const Field& field = fields[k];
      const std::string doc = field.before + c.number + field.after;
      // The column is that of the number's last byte, counted from the parts of the document. For
      // -1 as the counter, the text before it has 11 bytes and the number 2, so the fault is at
      // column 13. This holds only while the documents have no newline.
      const std::string expected =
          c.found[k].empty() ? "ok"
                             : std::string(c.float_found ? "invalid type: " : "invalid value: ") + c.found[k] +
                                   ", expected " + field.name + " at line 1 column " +
                                   std::to_string(field.before.size() + c.number.size());
      EXPECT_EQ(field.read(doc), expected) << field.name << " " << c.number;
    }
  }
}

TEST(FormatsJson, FloatsBooleansStrings) {
  float f = 0;
  EXPECT_EQ(read_as<float>("2", &f), "ok");
  EXPECT_EQ(f, 2.0f);
  EXPECT_EQ(read_as<float>("0.1", &f), "ok");
  EXPECT_EQ(f, 0.1f);
  EXPECT_EQ(read_as<float>("-3", &f), "ok");
  EXPECT_EQ(f, -3.0f);
  // A number too large for a float but within a double becomes infinity of its sign without a
  // fault. It is beyond the range of a double that a number is refused, as 1e400 is in the syntax
  // test.
  EXPECT_EQ(read_as<float>("1e39", &f), "ok");
  EXPECT_TRUE(std::isinf(f) && f > 0);
  EXPECT_EQ(read_as<float>("-1e39", &f), "ok");
  EXPECT_TRUE(std::isinf(f) && f < 0);
  EXPECT_EQ(read_as<float>("3.4028235e38", &f), "ok");
  EXPECT_EQ(f, std::numeric_limits<float>::max());
  EXPECT_EQ(read_as<float>("null"), "invalid type: null, expected f32 at line 1 column 4");
  double d = 0;
  EXPECT_EQ(read_as<double>("18446744073709551615", &d), "ok");
  EXPECT_EQ(d, 18446744073709551615.0);
  // A double takes integers of any class, rounded to the nearest value: 18446744073709551617
  // becomes 2^64. Integer fields would refuse it.
  EXPECT_EQ(read_as<double>("18446744073709551617", &d), "ok");
  EXPECT_EQ(d, 18446744073709551616.0);
  EXPECT_EQ(read_as<double>("-0", &d), "ok");
  // -0.0 equals 0.0, so the comparison alone would not show a lost sign; signbit does.
  EXPECT_TRUE(d == 0.0 && std::signbit(d));
  EXPECT_EQ(read_as<double>("\"1\""), "invalid type: string \"1\", expected f64 at line 1 column 3");

  bool b = false;
  EXPECT_EQ(read_as<bool>("true", &b), "ok");
  EXPECT_TRUE(b);
  EXPECT_EQ(read_as<bool>("1"), "invalid type: integer `1`, expected a boolean at line 1 column 1");
  EXPECT_EQ(read_as<bool>("fals"), "EOF while parsing a value at line 1 column 4");

  std::string s;
  // Mixes an escape that decodes to two UTF-8 bytes, an escaped slash and a short escape, and
  // compares the decoded bytes.
  EXPECT_EQ(read_as<std::string>("\"a\\u00e9\\/\\t\"", &s), "ok");
  EXPECT_EQ(s, "a\xC3\xA9/\t");
  EXPECT_EQ(read_as<std::string>("5"), "invalid type: integer `5`, expected a string at line 1 column 1");
}

// An enumeration is written either as its name or as an object with that name as its single key
// and null as its value. Names are matched exactly, case included. Anything else is refused as
// "expected value" at its first byte, without naming the type that was found.
TEST(FormatsJson, Enumerations) {
  struct Case {
    std::string input;
    std::string expected;
    GameId game;
  };
  // After the null the object must close: the comma of a second entry is refused at column 12,
  // before the next key is looked at. Faults of the name are given at its closing quote, so the
  // same kind of fault moves from column 5 to 6 in the object form.
  const Case cases[] = {
      {"\"vn1uf\"", "ok", GameId::vn1uf},
      {" {\"vn2\" : null } ", "ok", GameId::vn2},
      {"\"VN1\"", "unknown variant `VN1`, expected one of `vn1`, `vn1uf`, `vn2` at line 1 column 5", {}},
      {"{\"vn3\":null}", "unknown variant `vn3`, expected one of `vn1`, `vn1uf`, `vn2` at line 1 column 6", {}},
      {"{\"vn2\":0}", "invalid type: integer `0`, expected unit at line 1 column 8", {}},
      {"{\"vn2\":[]}", "invalid type: sequence, expected unit at line 1 column 7", {}},
      {"{\"vn2\":null,\"vn1\":null}", "expected value at line 1 column 12", {}},
      {"{\"vn2\":null x}", "expected value at line 1 column 13", {}},
      {"{\"vn2\":null", "EOF while parsing an object at line 1 column 11", {}},
      {"{\"vn2\"}", "expected `:` at line 1 column 7", {}},
      {"{}", "expected value at line 1 column 2", {}},
      {"{5:null}", "key must be a string at line 1 column 2", {}},
      {"1", "expected value at line 1 column 1", {}},
      {"null", "expected value at line 1 column 1", {}},
  };
  for (const Case& c : cases) {
    // Starts as vn1, which no accepted row expects, so a read that stored nothing would be caught.
    // The game in the refused rows is not compared.
    GameId game = GameId::vn1;
    EXPECT_EQ(read_as<GameId>(c.input, &game), c.expected) << c.input;
    if (c.expected == "ok") {
      EXPECT_EQ(game, c.game) << c.input;
    }
  }

  // The expected list of an unknown variant: the name alone, two names with "or", or "one of".
  static constexpr std::string_view kOne[] = {"only"};
  static constexpr std::string_view kTwo[] = {"still", "flc_loop"};
  // Builds an enumeration from a bare list of names. The setter receives the position of the
  // matched name in the list, so "flc_loop" in kTwo stores 1, and the order of the names is what
  // gives them their codes. desc is a local that lives until outcome has returned.
  const auto read_enum = [](std::string_view input, std::span<const std::string_view> names, uint8_t* code = nullptr) {
    const JsonEnumDesc desc{names, [](void* target, uint8_t v) { *static_cast<uint8_t*>(target) = v; }};
    return outcome<uint8_t>(input, json_enum_type(desc), code);
  };
  EXPECT_EQ(read_enum("\"other\"", kOne), "unknown variant `other`, expected `only` at line 1 column 7");
  EXPECT_EQ(read_enum("\"Still\"", kTwo),
            "unknown variant `Still`, expected `still` or `flc_loop` at line 1 column 7");
  uint8_t code = 0;
  EXPECT_EQ(read_enum("{\"flc_loop\":null}", kTwo, &code), "ok");
  EXPECT_EQ(code, 1);
  // Where null may stand for none, an enumeration still refuses what is neither string nor
  // object at its first byte, a broken null by its letters.
  std::optional<GameId> maybe;
  // null leaves the optional empty, and a name fills it as it would a plain enumeration. Since n
  // can begin nothing else here, "nul" is followed as a null that ends too early.
  EXPECT_EQ(read_as("null", &maybe), "ok");
  EXPECT_FALSE(maybe);
  EXPECT_EQ(read_as("\"vn2\"", &maybe), "ok");
  EXPECT_EQ(maybe, GameId::vn2);
  EXPECT_EQ(read_as<std::optional<GameId>>("nul"), "EOF while parsing a value at line 1 column 3");
  EXPECT_EQ(read_as<std::optional<GameId>>("01"), "expected value at line 1 column 1");
  EXPECT_EQ(read_as<std::optional<GameId>>("true"), "expected value at line 1 column 1");
}

TEST(FormatsJson, ListsArraysAndPairs) {
  std::vector<std::string> list;
  EXPECT_EQ(read_as("[]", &list), "ok");
  EXPECT_TRUE(list.empty());
  // The variable already went through a read, and the list must hold just the two new strings.
  EXPECT_EQ(read_as("[\"a\", \"b\"]", &list), "ok");
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read_as<std::vector<std::string>>("[5]"), "invalid type: integer `5`, expected a string at line 1 column 2");
  EXPECT_EQ(read_as<std::vector<std::string>>("{}"), "invalid type: map, expected a sequence at line 1 column 0");
  EXPECT_EQ(read_as<std::vector<std::string>>("null"), "invalid type: null, expected a sequence at line 1 column 4");

  std::array<float, 2> two{};
  EXPECT_EQ(read_as("[0.5, 0]", &two), "ok");
  EXPECT_EQ(two[0], 0.5f);
  // A fixed-size array reads its two elements and then accepts nothing but the closing bracket. A
  // further element is called trailing characters at its first byte, column 6, and not a wrong
  // length. Too few elements are found at the closing bracket and reported with the count that was
  // read, 1 or 0.
  EXPECT_EQ(read_as<FloatPair>("[1,2,3]"), "trailing characters at line 1 column 6");
  EXPECT_EQ(read_as<FloatPair>("[1,2,]"), "trailing comma at line 1 column 6");
  EXPECT_EQ(read_as<FloatPair>("[1]"), "invalid length 1, expected an array of length 2 at line 1 column 3");
  EXPECT_EQ(read_as<FloatPair>("[ ]"), "invalid length 0, expected an array of length 2 at line 1 column 3");
  EXPECT_EQ(read_as<FloatPair>("5"), "invalid type: integer `5`, expected an array of length 2 at line 1 column 1");
  EXPECT_EQ(read_as<FloatPair>("{}"), "invalid type: map, expected an array of length 2 at line 1 column 0");

  std::pair<uint32_t, uint32_t> pair{};
  // A pair follows the same rules as the array but is called "a tuple of size 2" in its messages.
  // A fault inside an element is reported as the element's own, so [1,-2] complains about u32 and
  // not about the pair.
  EXPECT_EQ(read_as("[3, 4]", &pair), "ok");
  EXPECT_EQ(pair.second, 4u);
  EXPECT_EQ(read_as<U32Pair>("[1]"), "invalid length 1, expected a tuple of size 2 at line 1 column 3");
  EXPECT_EQ(read_as<U32Pair>("[1,-2]"), "invalid value: integer `-2`, expected u32 at line 1 column 5");
  EXPECT_EQ(read_as<U32Pair>("\"1,2\""), "invalid type: string \"1,2\", expected a tuple of size 2 at line 1 column 5");
  EXPECT_EQ(read_as<U32Pair>("[1,2,3]"), "trailing characters at line 1 column 6");

  std::optional<uint8_t> opt;
  EXPECT_EQ(read_as("null", &opt), "ok");
  EXPECT_FALSE(opt);
  EXPECT_EQ(read_as("7", &opt), "ok");
  EXPECT_EQ(opt, 7);
  // With an optional the first letter decides: after an n the rest of null is required, so the i
  // is refused at column 2, and not as a wrong type for u8.
  EXPECT_EQ(read_as<std::optional<uint8_t>>("nil"), "expected ident at line 1 column 2");
}

// The text must be the shortest that reads back to the same value at the given precision, with
// ".0" added where it would otherwise look like an integer. The cases stand close to the points
// where the layout changes to an exponent: 1e12 is laid out in full for a float and 1e13 is not.
TEST(FormatsJson, ShortestFloatText) {
  struct F32 {
    float value;
    const char* text;
  };
  const F32 f32_cases[] = {
      {1.0f, "1.0"},        {0.5f, "0.5"},         {0.0f, "0.0"},          {-0.0f, "-0.0"},
      {0.1f, "0.1"},        {123456.0f, "123456.0"}, {1e12f, "1000000000000.0"}, {1e13f, "1e13"},
      {1e20f, "1e20"},      {1.5e-7f, "1.5e-7"},   {0.001f, "0.001"},      {-2.5f, "-2.5"},
      {3.4028235e38f, "3.4028235e38"}, {1e-45f, "1e-45"},
  };
  for (const F32& c : f32_cases) EXPECT_EQ(format_f32(c.value), c.text) << c.text;
  // Widening 0.1f to a double does not give the double nearest to 0.1, so 17 digits are needed. A
  // single-precision value must go through format_f32 to keep its short text.
  EXPECT_EQ(format_f64(static_cast<double>(0.1f)), "0.10000000149011612");
  EXPECT_EQ(format_f64(1e15), "1000000000000000.0");
  EXPECT_EQ(format_f64(1e16), "1e16");
  EXPECT_EQ(format_f64(1.25e-5), "0.0000125");
  EXPECT_EQ(format_f64(1.25e-6), "1.25e-6");
  EXPECT_EQ(format_f64(0.000125), "0.000125");
  EXPECT_EQ(format_f64(-1.7976931348623157e308), "-1.7976931348623157e308");

  // Every float written reads back bit-identically, through single and double precision.
  uint32_t bits = 0x9E3779B9u;
  // Walks through bit patterns instead of round numbers, which reaches subnormals, huge values and
  // both signs. The unsigned arithmetic wraps modulo 2^32, and with an odd increment and a
  // multiplier one above a multiple of 4 no pattern comes twice in 20000 steps. The start is
  // fixed, so a failure can be repeated.
  for (int k = 0; k < 20000; ++k) {
    bits = bits * 1664525u + 1013904223u;
    float f;
    std::memcpy(&f, &bits, 4);
    // Infinities and NaN are left out because they have no number text: the writer puts null for
    // them, which a float refuses.
    if (!std::isfinite(f)) continue;
    float back = 0;
    ASSERT_EQ(read_as(format_f32(f), &back), "ok") << format_f32(f);
    uint32_t back_bits;
    // Bits are compared and not values, because == would accept a zero with the wrong sign.
    std::memcpy(&back_bits, &back, 4);
    ASSERT_EQ(back_bits, bits) << format_f32(f);
    // The longer double text must lead to the same float: it reads back as the exact widened
    // value, and narrowing that changes nothing.
    ASSERT_EQ(read_as(format_f64(static_cast<double>(f)), &back), "ok");
    std::memcpy(&back_bits, &back, 4);
    ASSERT_EQ(back_bits, bits) << format_f64(f);
  }
}

TEST(FormatsJson, WriterForms) {
  std::string escaped;
  append_json_string(escaped, "q\"b\\n\nc\x01\x1f\b\f\r\t/\x7f\xC3\xA9");
  EXPECT_EQ(escaped, "\"q\\\"b\\\\n\\nc\\u0001\\u001f\\b\\f\\r\\t/\x7f\xC3\xA9\"");

  // One sequence of calls is run in both styles, so the two outputs differ only in white space.
  // The caller gives each key before its value and closes what it opens, while commas and
  // indentation come from the writer. The NaN stands for null, as JSON has no number for it.
  auto build = [](JsonWriter& w) {
    w.begin_object();
    w.key("a");
    w.u64(1);
    w.key("list");
    w.begin_array();
    w.i64(-2);
    w.f32(0.5f);
    w.f32(std::numeric_limits<float>::quiet_NaN());
    w.begin_object();
    w.end_object();
    w.end_array();
    w.key("empty");
    w.begin_array();
    w.end_array();
    w.key("s");
    w.string("x");
    w.end_object();
  };
  JsonWriter compact;
  build(compact);
  EXPECT_EQ(compact.text(), "{\"a\":1,\"list\":[-2,0.5,null,{}],\"empty\":[],\"s\":\"x\"}");
  // The pretty style indents by two spaces per level and keeps empty containers closed on one
  // line, {} and [], with no newline at the end of the text.
  JsonWriter pretty(JsonWriter::Style::pretty);
  build(pretty);
  EXPECT_EQ(pretty.text(),
            "{\n  \"a\": 1,\n  \"list\": [\n    -2,\n    0.5,\n    null,\n    {}\n  ],\n  \"empty\": [],\n"
            "  \"s\": \"x\"\n}");

  // Bytes that are not UTF-8 are copied as they stand, in values and keys: the writer never
  // fails on a text it is given. Read back, such a text is refused where a string is read and
  // passed where it is skipped, as it always was.
  std::string raw_bytes;
  // The bytes cover three ways of not being UTF-8: \xFF, which starts nothing, \xC3 without its
  // second byte, and a surrogate written as three bytes.
  append_json_string(raw_bytes, "a\xFF\xC3(\xED\xA0\x80");
  EXPECT_EQ(raw_bytes, "\"a\xFF\xC3(\xED\xA0\x80\"");
  JsonValue tree = JsonValue::object();
  tree["\xFE"] = JsonValue("\xC0\x80");
  EXPECT_EQ(to_json_text(tree), "{\"\xFE\":\"\xC0\x80\"}");
  // The key is the first to fail, at its closing quote in column 4, so the value is not reached.
  // Skipping the same text in the next line is accepted.
  EXPECT_EQ(tree_text(to_json_text(tree)), "invalid unicode code point at line 1 column 4");
  EXPECT_EQ(read_as<JsonRaw>(to_json_text(tree)), "ok");

  // Keys are escaped as strings are; NUL and DEL as every other byte.
  JsonWriter keyed;
  keyed.begin_object();
  // The length of 7 counts k, the quote, the backslash, the newline, NUL, DEL and the slash;
  // without it the view would end at the NUL.
  keyed.key(std::string_view("k\"\\\n\0\x7f/", 7));
  keyed.string(std::string_view("\0", 1));
  keyed.end_object();
  EXPECT_EQ(keyed.text(), "{\"k\\\"\\\\\\n\\u0000\x7f/\":\"\\u0000\"}");
}

// The number text the writers put out, single and double precision, through the writer and
// through a value tree: the shortest round-trip digits, laid out in full up to 10^13 (single) or
// 10^16 (double) and from 10^-5, with an exponent outside, and without a plus sign or leading
// zeros in the exponent.
TEST(FormatsJson, WriterNumberText) {
  const float inf = std::numeric_limits<float>::infinity();
  JsonWriter w;
  w.begin_array();
  // The values sit in pairs around each change of layout, 1e-5 and 1e-6, 1e12 and 1e13, so a limit
  // moved by one power of ten shows. Both infinities and NaN become null, so the array keeps its
  // number of elements.
  for (float f : {0.0f, -0.0f, 1.0f, -2.5f, 0.1f, 1e-5f, 1e-6f, 1.5e-7f, 1e12f, 1e13f, 16777216.0f, 3.4028235e38f,
                  1e-45f, inf, -inf, std::numeric_limits<float>::quiet_NaN()})
    w.f32(f);
  w.end_array();
  EXPECT_EQ(w.text(),
            "[0.0,-0.0,1.0,-2.5,0.1,0.00001,1e-6,1.5e-7,1000000000000.0,1e13,16777216.0,3.4028235e38,1e-45,null,"
            "null,null]");

  // The same check for doubles, this time through a value tree, whose numbers are written by
  // to_json_text. The upper limit is higher here: 1e15 is still written in full and 1e16 is not.
  JsonValue doubles = JsonValue::array();
  for (double d : {0.0, -0.0, 0.5, static_cast<double>(0.1f), 1e-5, 1e-6, 1e15, 1e16, 123456789012345.67,
                   1.7976931348623157e308, 5e-324, -1e300, std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()})
    doubles.push_back(JsonValue(d));
  EXPECT_EQ(to_json_text(doubles),
            "[0.0,-0.0,0.5,0.10000000149011612,0.00001,1e-6,1000000000000000.0,1e16,123456789012345.67,"
            "1.7976931348623157e308,5e-324,-1e300,null,null]");

  JsonValue integers = JsonValue::array();
  for (uint64_t u : {uint64_t{0}, uint64_t{7}, UINT64_MAX}) integers.push_back(JsonValue(u));
  // Negative numbers go in through json_integer, down to the lowest signed value, whose magnitude
  // does not fit an int64_t and so cannot be written by negating it first.
  for (int64_t i : {int64_t{-1}, INT64_MIN}) integers.push_back(json_integer(i));
  EXPECT_EQ(to_json_text(integers), "[0,7,18446744073709551615,-1,-9223372036854775808]");
}

// A record of every field kind, to exercise the table machinery on its own.
struct Sample {
  // The one field without a rule for its absence, so leaving it out is a fault in the object form
  // and in the list form alike.
  uint32_t id = 0;
  uint16_t count = 0;           // defaulted
  std::optional<std::string> note;  // object-only
  std::vector<uint8_t> tags;    // defaulted, older key "labels"
  bool flag = false;            // defaulted
  JsonValue any;                // defaulted
};

// The order of this table is part of the format: a record written as a list is read by position,
// and a record is written in the same order. A defaulted field may be missing in both forms, an
// object_only one just from an object. So "[1]" takes id, passes over count and fails at note with
// "invalid length 2", the number of fields before it. The older key "labels" fills tags but is
// never written.
constexpr JsonFieldDesc kSampleFields[] = {
    json_field<&Sample::id>("id"),
    json_field<&Sample::count>("count", JsonAbsent::defaulted),
    json_field<&Sample::note>("note", JsonAbsent::object_only, JsonWrite::unless_empty),
    json_field<&Sample::tags>("tags", JsonAbsent::defaulted, JsonWrite::unless_empty, "labels"),
    json_field<&Sample::flag>("flag", JsonAbsent::defaulted, JsonWrite::unless_empty),
    json_field<&Sample::any>("any", JsonAbsent::defaulted, JsonWrite::unless_empty),
};
constexpr JsonRecordDesc kSample{"Sample", kSampleFields};
constexpr JsonType kSampleJson = json_record_type(kSample);

std::string read_sample(std::string_view input, Sample* out = nullptr) {
  return outcome<Sample>(input, kSampleJson, out);
}

TEST(FormatsJson, RecordTables) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // A repeated key is refused just before its colon, after any white space, so "id\" :1" moves the
  // fault from column 12 to 13 and the second value is never read. Giving both "tags" and "labels"
  // counts as a repeat and is named `tags`. Unknown keys may repeat and hold anything, but their
  // values must still be well formed. A missing field is noticed at the closing bracket.
  const Case cases[] = {
      {"{\"id\":1}", "ok"},
      {"{\"flag\":true,\"x\":{\"deep\":[1,{}]},\"id\":1,\"x\":2}", "ok"},
      {"{}", "missing field `id` at line 1 column 2"},
      {"{\"count\":1}", "missing field `id` at line 1 column 11"},
      {"{\"id\":1,\"id\":1}", "duplicate field `id` at line 1 column 12"},
      {"{\"id\":1,\"id\" :1}", "duplicate field `id` at line 1 column 13"},
      {"{\"id\":1,\"id\":[}", "duplicate field `id` at line 1 column 12"},  // refused before its value is read
      {"{\"\\u0069d\":1}", "ok"},                                            // a key's escapes count as decoded
      {"{\"\\u0069d\":1,\"id\":2}", "duplicate field `id` at line 1 column 17"},
      {"{\"id\":1,\"tags\":[],\"labels\":[]}", "duplicate field `tags` at line 1 column 26"},
      {"{\"Id\":1}", "missing field `id` at line 1 column 8"},
      {"{\"id\":null}", "invalid type: null, expected u32 at line 1 column 10"},
      {"{\"id\":1,\"count\":null}", "invalid type: null, expected u16 at line 1 column 20"},
      {"{\"id\":1,\"x\":[}", "expected value at line 1 column 14"},
      {"[1]", "invalid length 2, expected struct Sample with 6 elements at line 1 column 3"},
      {"[1, 2, null]", "ok"},
      {"[1, 2, null, [3], true]", "ok"},
      {"[1, 2, null, [3], true, null, 6]", "trailing characters at line 1 column 31"},
      {"[1, 2, null, [3], true,]", "trailing comma at line 1 column 24"},
      // A record that holds all its fields takes nothing further, not even a broken value.
      {"[1, 2, null, [3], true, null, \"\\q\"]", "trailing characters at line 1 column 31"},
      {"[1, 2, null, [3], true, null, ]", "trailing comma at line 1 column 31"},
      {"[1, 2, null, [3], true, null x]", "trailing characters at line 1 column 30"},
      {"[1, 2, null, [3], true, null", "EOF while parsing a list at line 1 column 28"},
      {"[1, 2, null, [3], true, null,", "trailing characters at line 1 column 29"},
      {"[]", "invalid length 0, expected struct Sample with 6 elements at line 1 column 2"},
      {"5", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
      {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
      {" true", "invalid type: boolean `true`, expected struct Sample at line 1 column 5"},
      {"1.5", "invalid type: floating point `1.5`, expected struct Sample at line 1 column 3"},
      {"\"s\"", "invalid type: string \"s\", expected struct Sample at line 1 column 3"},
      {"{\"id\":1} x", "trailing characters at line 1 column 10"},
      {"{\"id\":1,}", "trailing comma at line 1 column 9"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_sample(c.input), c.expected) << c.input;

  Sample s;
  // tags is filled through its older key, and a null note is accepted and means none. ASSERT
  // guards the checks below, which would otherwise look at a Sample that was never filled.
  ASSERT_EQ(read_sample("{\"labels\":[7],\"id\":9,\"note\":null}", &s), "ok");
  EXPECT_EQ(s.id, 9u);
  EXPECT_EQ(s.tags, std::vector<uint8_t>{7});
  EXPECT_FALSE(s.note);

  // Unknown keys skip values of any depth without spending the budget; the record's own
  // values do spend it.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  EXPECT_EQ(read_sample("{\"junk\":" + deep + ",\"id\":1}"), "ok");
  // The record itself spends one level, so 126 more fit into "any" and 127 do not. The text before
  // the value has 14 bytes, and the refused bracket is the 127th after them, at column 14 + 127 =
  // 141.
  const std::string fits = std::string(126, '[') + std::string(126, ']');
  EXPECT_EQ(read_sample("{\"id\":1,\"any\":" + fits + "}"), "ok");
  const std::string nested = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(read_sample("{\"id\":1,\"any\":" + nested + "}"), "recursion limit exceeded at line 1 column 141");

  JsonWriter w;
  Sample out;
  out.id = 3;
  write_json_record(w, kSample, out);
  // count is written even when it is 0, since its table entry has no unless_empty. note, tags,
  // flag and any have it, and are left out while they are none, an empty list, false and null.
  EXPECT_EQ(w.text(), "{\"id\":3,\"count\":0}");
  out.note = "n";
  out.tags = {1, 2};
  out.flag = true;
  // A fresh writer, because the first one already holds a complete document. any is still null and
  // so stays out of the second text too.
  JsonWriter w2;
  write_json_record(w2, kSample, out);
  EXPECT_EQ(w2.text(), "{\"id\":3,\"count\":0,\"note\":\"n\",\"tags\":[1,2],\"flag\":true}");
}

}  // namespace

}  // namespace json_test
