/*
 * Checks the small conversions shared by the presentation code: palette bytes to linear colour,
 * UTF-8 text to characters, wrapping of periodic values and float to integer. Each test compares a
 * table of inputs with expected values, with the weight on edges such as broken bytes, NaN,
 * infinity and values at a limit. The functions keep no state, so the tests can run in any order.
 */
#include "present/common.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace ruv::present {
namespace {

TEST(PresentCommon, PaletteEntriesBecomeLinearColours) {
  formats::Palette palette{};
  palette[7] = {0, 10, 128, 99};  // the fourth byte is not a colour
  palette[8] = {255, 11, 1, 0};
  // The standard sRGB curve in double precision, as a reference. Its two parts meet at 0.04045,
  // between bytes 10 and 11, which is why both are tested by name.
  const auto srgb = [](double byte) {
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const std::array<float, 4> a = palette_linear_rgba(palette, 7);
  EXPECT_EQ(a[0], 0.0f);
  EXPECT_FLOAT_EQ(a[1], static_cast<float>(10 / 255.0 / 12.92));  // 10 / 255 = 0.0392: the straight part
  EXPECT_FLOAT_EQ(a[2], static_cast<float>(srgb(128)));
  EXPECT_NEAR(a[2], 0.2158605, 1e-6);
  // Alpha is always 1 here, although the entry's fourth byte is 99.
  EXPECT_EQ(a[3], 1.0f);
  const std::array<float, 4> b = palette_linear_rgba(palette, 8);
  EXPECT_EQ(b[0], 1.0f);
  EXPECT_FLOAT_EQ(b[1], static_cast<float>(srgb(11)));  // 11 / 255 = 0.0431: the curved part
  EXPECT_FLOAT_EQ(b[2], static_cast<float>(1 / 255.0 / 12.92));
  for (int v = 0; v < 256; ++v)
    EXPECT_FLOAT_EQ(srgb_to_linear(static_cast<uint8_t>(v)), static_cast<float>(srgb(v))) << v;
}

// Each byte of a broken sequence gives one invalid mark of its own and decoding goes on at the
// next byte. This keeps "(" and "x" after a cut-off lead byte, and turns a three-byte surrogate
// into three marks.
TEST(PresentCommon, Utf8CharactersAndInvalidBytes) {
  struct Case {
    std::string text;
    std::vector<char32_t> codes;
  };
  const char32_t bad = kInvalidUtf8;
  const Case cases[] = {
      {"Ab", {'A', 'b'}},
      {"\xC3\xA9", {0xE9}},                        // é, two bytes
      {"\xE2\x82\xAC!", {0x20AC, '!'}},            // €, three bytes
      {"\xF0\x9F\x98\x80", {0x1F600}},             // four bytes, one character
      {"\x80\x80", {bad, bad}},                    // stray continuation bytes
      {"\xC0\xAF", {bad, bad}},                    // overlong '/'
      {"\xE0\x80\xAF", {bad, bad, bad}},           // overlong, three bytes
      {"\xED\xA0\x80", {bad, bad, bad}},           // a surrogate
      {"\xF4\x90\x80\x80", {bad, bad, bad, bad}},  // past U+10FFFF
      {"\xE2\x82", {bad, bad}},                    // cut short at the end
      {"\xE2(x", {bad, '(', 'x'}},                 // cut short by an ASCII byte
      {"\xFF"
       "a",
       {bad, 'a'}},                      // never a lead byte
      {"\xF4\x8F\xBF\xBF", {0x10FFFF}},  // the last code point
  };
  for (const Case& c : cases) {
    std::vector<char32_t> got;
    for (size_t at = 0; at < c.text.size();) {
      const Utf8Char ch = next_utf8_char(c.text, at);
      // A length of 0 would keep the loop at the same place forever, so the test stops here
      // instead.
      ASSERT_GE(ch.length, 1) << c.text;
      got.push_back(ch.code);
      at += ch.length;
    }
    EXPECT_EQ(got, c.codes) << c.text;
    // The count has to agree with stepping through the text, invalid bytes included.
    EXPECT_EQ(utf8_char_count(c.text), c.codes.size()) << c.text;
  }
}

TEST(PresentCommon, WrapsAndSaturatingConversions) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Wrap {
    float v, period, want;
  };
  // A wrapped value must stay below the period. -1e-9 + 256 rounds to 256 in a float, so the
  // answer has to be 0. NaN and infinity also give 0.
  for (const Wrap& c :
       {Wrap{255.9f, 256, 255.9f}, Wrap{256.1f, 256, 256.1f - 256}, Wrap{-0.5f, 256, 255.5f}, Wrap{-1e-9f, 256, 0},
        Wrap{-512.25f, 256, 255.75f}, Wrap{nan, 256, 0}, Wrap{inf, 256, 0}, Wrap{7.0f, 6.2831855f, 7.0f - 6.2831855f}})
    EXPECT_FLOAT_EQ(wrap_period(c.v, c.period), c.want) << c.v;
  // Differences folded into [-period / 2, period / 2): the short way across the seam.
  for (const Wrap& c : {Wrap{254, 256, -2}, Wrap{-254, 256, 2}, Wrap{128, 256, -128}, Wrap{-128, 256, -128},
                        Wrap{127.5f, 256, 127.5f}, Wrap{600, 256, 88}, Wrap{7.5f, 8, -0.5f}, Wrap{-4.25f, 8, 3.75f}})
    EXPECT_FLOAT_EQ(fold_period(c.v, c.period), c.want) << c.v;
  struct Sat {
    float v;
    uint32_t want;
  };
  // Fractions are cut off, negatives and NaN give 0, and values too large give the maximum; a
  // plain cast would be undefined outside the range. 4294967040 is the largest float below 2^32
  // and must still convert exactly.
  for (const Sat& c : {Sat{3.99f, 3}, Sat{-2.5f, 0}, Sat{nan, 0}, Sat{-inf, 0}, Sat{inf, UINT32_MAX},
                       Sat{4294967296.0f, UINT32_MAX}, Sat{4294967040.0f, 4294967040u}})
    EXPECT_EQ(saturating_u32(c.v), c.want) << c.v;
}

}  // namespace
}  // namespace ruv::present
