#pragma once
// Numbers as the command line writes them: decimal digits with an optional leading "+" (and
// "-" for signed values), no spaces or separators. A refusal carries the number parser's own
// text, which the options quote in their messages.
#include <cstdint>
#include <string_view>

#include "platform/result.hpp"

namespace ruv::app {

inline constexpr std::string_view kIntEmpty = "cannot parse integer from empty string";
inline constexpr std::string_view kIntInvalidDigit = "invalid digit found in string";
inline constexpr std::string_view kIntTooLarge = "number too large to fit in target type";
inline constexpr std::string_view kIntTooSmall = "number too small to fit in target type";
inline constexpr std::string_view kFloatEmpty = "cannot parse float from empty string";
inline constexpr std::string_view kFloatInvalid = "invalid float literal";

// An unsigned value of at most `max`. The digits are taken left to right and the first fault
// met decides the text (an overflow before a stray character reports the overflow).
Result<uint64_t> parse_unsigned(std::string_view text, uint64_t max);

inline Result<uint8_t> parse_u8(std::string_view text) {
  auto v = parse_unsigned(text, UINT8_MAX);
  if (!v) return v.error();
  return static_cast<uint8_t>(*v);
}
inline Result<uint16_t> parse_u16(std::string_view text) {
  auto v = parse_unsigned(text, UINT16_MAX);
  if (!v) return v.error();
  return static_cast<uint16_t>(*v);
}
inline Result<uint32_t> parse_u32(std::string_view text) {
  auto v = parse_unsigned(text, UINT32_MAX);
  if (!v) return v.error();
  return static_cast<uint32_t>(*v);
}
inline Result<uint64_t> parse_u64(std::string_view text) { return parse_unsigned(text, UINT64_MAX); }

// A signed 32-bit value; "-0" is 0.
Result<int32_t> parse_i32(std::string_view text);

// A 32-bit float: an optional sign, then digits with an optional point (at least one digit
// on either side) and an optional exponent, or "inf", "infinity" or "nan" in any case.
// Values beyond the float range become infinities; the nearest float is taken.
Result<float> parse_f32(std::string_view text);

// Removes white space from both ends: Unicode white space in valid UTF-8 text, ASCII white
// space (space, tab, line feed, vertical tab, form feed, carriage return) in other bytes.
std::string_view trim_space(std::string_view text);

}  // namespace ruv::app
