/*
 * Turns command-line text into numbers under a strict grammar, so a stray character anywhere makes
 * the whole text a refusal. The integer parsers check and accumulate one digit at a time and
 * return on the first fault met. The float parser checks the form of the whole text first and
 * leaves the conversion to strtof. A refusal carries one of the header's fixed messages.
 */
#include "app/config/cli_number.hpp"

#include <cstdlib>
#include <string>

#include "platform/env.hpp"

namespace ruv::app {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

Error err(std::string_view text) { return Error{std::string(text)}; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `a` is folded, so `b` has to be given in lower case.
bool equals_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != b[i]) return false;
  return true;
}

// The float grammar; `text` without its sign.
bool is_float_body(std::string_view text) {
  if (equals_nocase(text, "inf") || equals_nocase(text, "infinity") || equals_nocase(text, "nan")) return true;
  size_t i = 0;
  size_t int_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++int_digits;
  size_t frac_digits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++frac_digits;
  }
  // A lone "." has no digit on either side and stops here, while "5." and ".5" pass.
  if (int_digits + frac_digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == text.size();
}

}  // namespace

Result<uint64_t> parse_unsigned(std::string_view text, uint64_t max) {
  if (text.empty()) return err(kIntEmpty);
  if (text[0] == '+') {
    text.remove_prefix(1);
    if (text.empty()) return err(kIntInvalidDigit);
  }
  uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return err(kIntInvalidDigit);
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so the next line cannot wrap even when `max` is the full 64-bit
    // limit. With max 255 and value 25, digit 5 passes because (255 - 5) / 10 is 25, while digit 6
    // gives 24 and is refused. `max` must be at least 9, or the subtraction itself would wrap.
    if (value > (max - digit) / 10) return err(kIntTooLarge);
    value = value * 10 + digit;
  }
  return value;
}

Result<int32_t> parse_i32(std::string_view text) {
  if (text.empty()) return err(kIntEmpty);
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
    if (text.empty()) return err(kIntInvalidDigit);
  }
  // Accumulate the magnitude; the negative side reaches one further.
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return err(kIntInvalidDigit);
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checking after every digit keeps value at or below 2^31 before the next multiplication, so
    // the 64-bit sum cannot wrap however long the text is.
    if (value > limit) return err(negative ? kIntTooSmall : kIntTooLarge);
  }
  // The sign is applied in 64 bits because the magnitude 2147483648 does not fit a positive
  // int32_t.
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(value)) : static_cast<int32_t>(value);
}

Result<float> parse_f32(std::string_view text) {
  if (text.empty()) return err(kFloatEmpty);
  std::string_view body = text;
  if (body[0] == '+' || body[0] == '-') body.remove_prefix(1);
  if (!is_float_body(body)) return err(kFloatInvalid);
  // The grammar above admits no hexadecimal form, so strtof reads exactly this text.
  const std::string copy(text);
  return std::strtof(copy.c_str(), nullptr);
}

std::string_view trim_space(std::string_view text) {
  if (platform::is_valid_utf8(text)) return platform::trim_unicode_space(text);
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace ruv::app
