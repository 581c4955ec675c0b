#include "formats/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <optional>

#include "platform/env.hpp"

namespace ruv::formats {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A found string as fault messages show it: in double quotes, with quote, backslash and
// control characters escaped.
std::string quote_found_string(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The text is valid UTF-8: the lead byte gives the length of the sequence.
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    len = std::min(len, text.size() - i);
    uint32_t cp = c;
    if (len == 2) cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
    switch (cp) {
      case 0: out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (len <= 2 && (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))) {
          char buf[16];
          auto res = std::to_chars(buf, buf + sizeof buf, cp, 16);
          out += "\\u{";
          out.append(buf, res.ptr);
          out += '}';
        } else {
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

// Shortest round-trip text laid out as plain decimal for moderate exponents and as
// mantissa-e-exponent otherwise; `limit` is the largest decimal exponent written in full.
template <class F>
void append_shortest(std::string& out, F value, int limit) {
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  int exp10 = 0;
  std::string_view exp_text = sci.substr(e_at + 1);
  bool exp_negative = exp_text.front() == '-';
  if (exp_text.front() == '+' || exp_text.front() == '-') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
  if (exp_negative) exp10 = -exp10;
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // 10^(kk-1) <= value < 10^kk
  const int k = kk - length;
  if (0 <= k && kk <= limit) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (0 < kk && kk <= limit) {
    out.append(digits, 0, static_cast<size_t>(kk));
    out += '.';
    out.append(digits, static_cast<size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
}

// --- Numbers and strings by the reading rules ---------------------------------------------------
//
// The library reads numbers and strings; these name what the reading rules call a fault in them
// (the library's own faults are worded and placed otherwise), and class a float's text.

// A fault and the bytes of the input consumed when it was met (its place).
struct Fault {
  JsonSyntax fault = JsonSyntax::expected_value;
  size_t place = 0;
};

// The number that starts at `start` ('-' or a digit): its end and value, or its fault. A skipped
// number is never out of range, and where the input ends early it is "invalid number", not
// "EOF while parsing a value".
struct NumberScan {
  std::optional<Fault> fault;
  size_t end = 0;
};

NumberScan scan_number(std::string_view in, size_t start, bool skipping, JsonNumber* out) {
  const size_t size = in.size();
  size_t pos = start;
  const bool positive = in[pos] != '-';
  if (!positive) ++pos;
  const auto peek = [&]() -> int { return pos < size ? static_cast<unsigned char>(in[pos]) : -1; };
  const auto at = [&](JsonSyntax f) { return NumberScan{Fault{f, pos}, pos}; };
  const auto peeked = [&](JsonSyntax f) { return NumberScan{Fault{f, std::min(size, pos + 1)}, pos}; };
  int c = peek();
  if (c < 0) return at(skipping ? JsonSyntax::invalid_number : JsonSyntax::eof_while_parsing_value);
  ++pos;
  uint64_t significand = 0;
  bool long_integer = false;  // more than 64 bits of integer
  bool nonzero = false;       // a non-zero digit in the mantissa
  int64_t int_digits = 0;     // integer digits after leading zeros
  int64_t frac_zeros = 0;     // zeros after the point before the first non-zero digit
  if (c == '0') {
    if (is_digit(peek())) return peeked(JsonSyntax::invalid_number);
  } else if (c >= '1' && c <= '9') {
    significand = static_cast<uint64_t>(c - '0');
    nonzero = true;
    int_digits = 1;
    while (is_digit(c = peek())) {
      ++pos;
      ++int_digits;
      const uint64_t digit = static_cast<uint64_t>(c - '0');
      if (!long_integer) {
        if (significand > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
          long_integer = true;
        } else {
          significand = significand * 10 + digit;
        }
      }
    }
  } else {
    return at(JsonSyntax::invalid_number);
  }
  bool is_float = long_integer;
  bool written_float = false;  // with a fraction or an exponent
  if (peek() == '.') {
    ++pos;
    is_float = true;
    written_float = true;
    bool any = false;
    while (is_digit(c = peek())) {
      ++pos;
      any = true;
      if (c != '0') {
        nonzero = true;
      } else if (!nonzero) {
        ++frac_zeros;
      }
    }
    if (!any) {
      if (skipping || peek() >= 0) return peeked(JsonSyntax::invalid_number);
      return peeked(JsonSyntax::eof_while_parsing_value);
    }
  }
  bool exponent_overflow = false;
  int64_t exponent = 0;
  if (peek() == 'e' || peek() == 'E') {
    ++pos;
    is_float = true;
    written_float = true;
    bool positive_exp = true;
    if (peek() == '+') {
      ++pos;
    } else if (peek() == '-') {
      ++pos;
      positive_exp = false;
    }
    c = peek();
    if (c < 0) return at(skipping ? JsonSyntax::invalid_number : JsonSyntax::eof_while_parsing_value);
    ++pos;
    if (!is_digit(c)) return at(JsonSyntax::invalid_number);
    int32_t exp = c - '0';
    while (is_digit(c = peek())) {
      ++pos;
      const int32_t digit = c - '0';
      if (!exponent_overflow && exp > (std::numeric_limits<int32_t>::max() - digit) / 10) {
        if (!skipping && nonzero && positive_exp) return at(JsonSyntax::number_out_of_range);
        exponent_overflow = true;
      }
      if (!exponent_overflow) exp = exp * 10 + digit;
    }
    exponent = positive_exp ? exp : -static_cast<int64_t>(exp);
  }
  if (out == nullptr) return NumberScan{std::nullopt, pos};
  out->integer_text = !written_float;
  out->text = in.substr(start, pos - start);
  if (!is_float) {
    if (positive) {
      out->kind = JsonNumber::Kind::u64;
      out->u = significand;
      return NumberScan{std::nullopt, pos};
    }
    if (significand != 0 && significand <= (uint64_t{1} << 63)) {
      out->kind = JsonNumber::Kind::i64;
      out->i = significand == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                                    : -static_cast<int64_t>(significand);
      return NumberScan{std::nullopt, pos};
    }
    if (significand == 0) {
      out->kind = JsonNumber::Kind::f64;
      out->f = -0.0;
      return NumberScan{std::nullopt, pos};
    }
  }
  out->kind = JsonNumber::Kind::f64;
  if (exponent_overflow || !nonzero) {
    out->f = positive ? 0.0 : -0.0;
    return NumberScan{std::nullopt, pos};
  }
  double value = 0.0;
  auto res = std::from_chars(in.data() + start, in.data() + pos, value);
  if (res.ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: too large is a fault (unless skipped), too small reads as zero.
    const int64_t magnitude = (int_digits > 0 ? int_digits : -frac_zeros) + exponent;
    if (magnitude > 0 && !skipping) return at(JsonSyntax::number_out_of_range);
    value = positive ? 0.0 : -0.0;
  }
  out->f = value;
  return NumberScan{std::nullopt, pos};
}

// The first quote, backslash or control byte from `pos`, or the end.
size_t find_string_stop(std::string_view in, size_t pos) {
  while (pos < in.size()) {
    const auto c = static_cast<unsigned char>(in[pos]);
    if (c == '"' || c == '\\' || c < 0x20) return pos;
    ++pos;
  }
  return pos;
}

// The fault of the string whose opening quote is at `start`, if it has one. A string that is read
// (`checked`) must be UTF-8 and pair its surrogate escapes; a skipped one is only checked for its
// end, its control characters and the form of its escapes.
std::optional<Fault> string_fault(std::string_view in, size_t start, bool checked) {
  const size_t size = in.size();
  size_t pos = start + 1;
  size_t run = pos;  // the start of the bytes since the last escape
  bool utf8 = true;
  const auto at = [&](JsonSyntax f) { return Fault{f, pos}; };
  // Four hex digits after "\u"; fewer than four bytes left is the input ending in the string.
  const auto hex4 = [&](uint16_t& value) -> std::optional<Fault> {
    if (size - pos < 4) {
      pos = size;
      return at(JsonSyntax::eof_while_parsing_string);
    }
    value = 0;
    for (int k = 0; k < 4; ++k) {
      const int v = hex_value(static_cast<unsigned char>(in[pos++]));
      if (v < 0) return at(JsonSyntax::invalid_escape);
      value = static_cast<uint16_t>((value << 4) | v);
    }
    return std::nullopt;
  };
  for (;;) {
    pos = find_string_stop(in, pos);
    if (pos == size) return at(JsonSyntax::eof_while_parsing_string);
    const char c = in[pos];
    if (c == '"') {
      if (checked) utf8 = utf8 && platform::is_valid_utf8(in.substr(run, pos - run));
      ++pos;
      if (checked && !utf8) return at(JsonSyntax::invalid_unicode_code_point);
      return std::nullopt;
    }
    if (c != '\\') {
      ++pos;
      return at(JsonSyntax::control_character_in_string);
    }
    // An escape: the text before it is whole UTF-8 or not, as the escape's own text always is.
    if (checked) utf8 = utf8 && platform::is_valid_utf8(in.substr(run, pos - run));
    ++pos;
    if (pos >= size) return at(JsonSyntax::eof_while_parsing_string);
    switch (in[pos++]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
      case 'u': {
        uint16_t first = 0;
        if (auto f = hex4(first)) return f;
        if (!checked || first < 0xD800 || first > 0xDFFF) break;
        if (first >= 0xDC00) return at(JsonSyntax::lone_leading_surrogate);
        // A leading surrogate: a trailing one must follow as another \u escape.
        if (pos >= size) return at(JsonSyntax::eof_while_parsing_string);
        if (in[pos++] != '\\') return at(JsonSyntax::unexpected_end_of_hex_escape);
        if (pos >= size) return at(JsonSyntax::eof_while_parsing_string);
        if (in[pos++] != 'u') return at(JsonSyntax::unexpected_end_of_hex_escape);
        uint16_t second = 0;
        if (auto f = hex4(second)) return f;
        if (second < 0xDC00 || second > 0xDFFF) return at(JsonSyntax::lone_leading_surrogate);
        break;
      }
      default: return at(JsonSyntax::invalid_escape);
    }
    run = pos;
  }
}

// The fault of a broken true, false or null whose first letter is at `start`.
std::optional<Fault> ident_fault(std::string_view in, size_t start, std::string_view word) {
  size_t pos = start + 1;
  for (char expected : word.substr(1)) {
    if (pos >= in.size()) return Fault{JsonSyntax::eof_while_parsing_value, in.size()};
    if (in[pos++] != expected) return Fault{JsonSyntax::expected_ident, pos};
  }
  return std::nullopt;
}

// While a value is skipped the library is shown its bytes such that it passes what the reading
// rules let a skipped value pass and refuses just what they refuse: a byte beyond ASCII (only a
// string may hold one, and a skipped string need not be UTF-8) is shown as 'z', which is no hex
// digit either; the first hex digit of a \u escape, when it is d or D, as 0 (a skipped string's
// escapes need not pair their surrogates); and an exponent's digits as 0 (a skipped number is
// never out of range). The state is what came before the byte.
enum : uint8_t { kSkipPlain, kSkipBackslash, kSkipEscapeU, kSkipExponent, kSkipExponentSign, kSkipExponentDigits };

char skip_view_of(char c, uint8_t state) {
  if (static_cast<unsigned char>(c) >= 0x80) return 'z';
  if (state == kSkipEscapeU && (c == 'd' || c == 'D')) return '0';
  if (state >= kSkipExponent && is_digit(c)) return '0';
  return c;
}

uint8_t next_skip_state(uint8_t state, char c) {
  if (c == '\\') return state == kSkipBackslash ? kSkipPlain : kSkipBackslash;
  if (c == 'u' && state == kSkipBackslash) return kSkipEscapeU;
  if (c == 'e' || c == 'E') return kSkipExponent;
  if ((c == '+' || c == '-') && state == kSkipExponent) return kSkipExponentSign;
  if (is_digit(c) && state >= kSkipExponent) return kSkipExponentDigits;
  return kSkipPlain;
}

// The library's parser, with numbers held in long double: it holds every number the reading rules
// read as f64, and stops only at one beyond that range (a skipped number it is shown within range).
using LexedJson =
    nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t, std::uint64_t, long double>;

bool is_skipped(const JsonSlot& slot) { return slot.type == nullptr || slot.type->raw != nullptr; }

JsonExpect expect_of(const JsonSlot& slot) {
  return slot.type == nullptr ? JsonExpect::skipped : slot.type->expect;
}

template <class Tree>
std::string describe_tree(const Tree& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::boolean: return value.template get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.template get<uint64_t>()) + "`";
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(value.template get<int64_t>()) + "`";
    case nlohmann::json::value_t::number_float: {
      std::string text = "floating point `";
      append_f64(text, value.template get<double>());
      return text + '`';
    }
    case nlohmann::json::value_t::string: return "string " + quote_found_string(value.template get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "null";
  }
}

}  // namespace

float round_to_f32(double value) {
  constexpr double kMax = static_cast<double>(std::numeric_limits<float>::max());
  // Half a unit in the last place above the largest float: from there on the nearest is infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (std::isfinite(value) && std::fabs(value) > kMax) {
    if (std::fabs(value) >= kOverflow) {
      return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    return value > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
  }
  return static_cast<float>(value);
}

std::string_view to_string(JsonSyntax fault) {
  switch (fault) {
    case JsonSyntax::eof_while_parsing_list: return "EOF while parsing a list";
    case JsonSyntax::eof_while_parsing_object: return "EOF while parsing an object";
    case JsonSyntax::eof_while_parsing_string: return "EOF while parsing a string";
    case JsonSyntax::eof_while_parsing_value: return "EOF while parsing a value";
    case JsonSyntax::expected_colon: return "expected `:`";
    case JsonSyntax::expected_list_comma_or_end: return "expected `,` or `]`";
    case JsonSyntax::expected_object_comma_or_end: return "expected `,` or `}`";
    case JsonSyntax::expected_ident: return "expected ident";
    case JsonSyntax::expected_value: return "expected value";
    case JsonSyntax::expected_quote: return "expected `\"`";
    case JsonSyntax::invalid_escape: return "invalid escape";
    case JsonSyntax::invalid_number: return "invalid number";
    case JsonSyntax::number_out_of_range: return "number out of range";
    case JsonSyntax::invalid_unicode_code_point: return "invalid unicode code point";
    case JsonSyntax::control_character_in_string:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case JsonSyntax::key_must_be_a_string: return "key must be a string";
    case JsonSyntax::lone_leading_surrogate: return "lone leading surrogate in hex escape";
    case JsonSyntax::unexpected_end_of_hex_escape: return "unexpected end of hex escape";
    case JsonSyntax::trailing_comma: return "trailing comma";
    case JsonSyntax::trailing_characters: return "trailing characters";
    case JsonSyntax::recursion_limit_exceeded: return "recursion limit exceeded";
  }
  return "?";
}

std::string quote_debug_text(std::string_view text) { return quote_found_string(text); }

std::string to_string(const JsonError& error) {
  if (error.line == 0) return error.message;
  return error.message + " at line " + std::to_string(error.line) + " column " + std::to_string(error.column);
}

std::string describe_number(const JsonNumber& number, JsonIntegerText integers) {
  switch (number.kind) {
    case JsonNumber::Kind::u64: return "integer `" + std::to_string(number.u) + "`";
    case JsonNumber::Kind::i64: return "integer `" + std::to_string(number.i) + "`";
    case JsonNumber::Kind::f64: break;
  }
  if (number.integer_text && integers == JsonIntegerText::as_written) {
    // -0, or digits beyond 64 bits.
    return "integer `" + (number.f == 0.0 ? std::string("0") : std::string(number.text)) + "`";
  }
  std::string text = "floating point `";
  append_f64(text, number.f);
  text += '`';
  return text;
}

namespace {

template <class Tree>
Tree* member_of(Tree& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto at = object.find(key);
  return at == object.end() ? nullptr : &*at;
}

}  // namespace

const JsonValue* json_member(const JsonValue& object, std::string_view key) { return member_of(object, key); }
JsonValue* json_member(JsonValue& object, std::string_view key) { return member_of(object, key); }
const JsonValueInTextOrder* json_member(const JsonValueInTextOrder& object, std::string_view key) {
  return member_of(object, key);
}

JsonValue json_integer(int64_t value) {
  return value < 0 ? JsonValue(value) : JsonValue(static_cast<uint64_t>(value));
}

bool json_same(const JsonValue& a, const JsonValue& b) {
  if (a.is_number_integer() && b.is_number_integer()) {
    // Of one value whether held signed or unsigned.
    if (a.is_number_unsigned() != b.is_number_unsigned()) {
      const JsonValue& s = a.is_number_unsigned() ? b : a;
      const JsonValue& u = a.is_number_unsigned() ? a : b;
      return s.get<int64_t>() >= 0 && static_cast<uint64_t>(s.get<int64_t>()) == u.get<uint64_t>();
    }
    return a == b;
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case JsonValue::value_t::array:
      if (a.size() != b.size()) return false;
      for (size_t k = 0; k < a.size(); ++k) {
        if (!json_same(a[k], b[k])) return false;
      }
      return true;
    case JsonValue::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x.key() != y.key() || !json_same(x.value(), y.value())) return false;
      }
      return true;
    }
    default: return a == b;
  }
}

bool json_same(const std::optional<JsonValue>& a, const std::optional<JsonValue>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || json_same(*a, *b);
}

std::string describe_json_value(const JsonValue& value) { return describe_tree(value); }
std::string describe_json_value(const JsonValueInTextOrder& value) { return describe_tree(value); }

// --- Reader: faults -------------------------------------------------------------------------

size_t JsonReader::skip_white_space(size_t offset) const {
  while (offset < input_.size() && is_space(input_[offset])) ++offset;
  return offset;
}

void JsonReader::place(size_t consumed) {
  uint64_t line = 1;
  size_t line_start = 0;
  const size_t end = std::min(consumed, input_.size());
  for (size_t i = 0; i < end; ++i) {
    if (input_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  error_.line = line;
  error_.column = end - line_start;
}

bool JsonReader::fail(std::string message, size_t consumed) {
  if (failed_) return false;
  failed_ = true;
  error_.message = std::move(message);
  place(consumed);
  return false;
}

bool JsonReader::fail(JsonSyntax fault, size_t consumed) { return fail(std::string(to_string(fault)), consumed); }

bool JsonReader::fail_invalid_type(std::string_view found, std::string_view expected) {
  std::string text = "invalid type: ";
  text.append(found).append(", expected ").append(expected);
  return fail_at_value(std::move(text));
}

bool JsonReader::fail_invalid_type(const JsonScalar& found, std::string_view expected) {
  switch (found.kind) {
    case JsonScalar::Kind::null: return fail_invalid_type("null", expected);
    case JsonScalar::Kind::boolean: return fail_invalid_type(found.boolean ? "boolean `true`" : "boolean `false`", expected);
    case JsonScalar::Kind::number: return fail_invalid_type(describe_number(found.number, integers_), expected);
    case JsonScalar::Kind::string: return fail_invalid_type("string " + quote_found_string(*found.text), expected);
  }
  return false;
}

bool JsonReader::fail_invalid_value(std::string_view found, std::string_view expected) {
  std::string text = "invalid value: ";
  text.append(found).append(", expected ").append(expected);
  return fail_at_value(std::move(text));
}

bool JsonReader::fail_invalid_length(uint64_t length, std::string_view expected) {
  std::string text = "invalid length " + std::to_string(length) + ", expected ";
  text.append(expected);
  return fail(std::move(text), token_end_);
}

bool JsonReader::fail_after_key(std::string message) {
  size_t at = skip_white_space(token_end_);
  if (at < input_.size() && input_[at] == '}') ++at;
  return fail(std::move(message), at);
}

bool JsonReader::fail_after_colon(std::string message) {
  const size_t at = skip_white_space(token_end_);
  if (at >= input_.size()) return fail(JsonSyntax::eof_while_parsing_object, at);
  if (input_[at] != ':') return fail(JsonSyntax::expected_colon, at + 1);
  return fail(std::move(message), at + 1);
}

// --- Reader: the library's events ---------------------------------------------------------------

// The input as the library reads it. The cursor keeps its own place, which the reader's `pos_`
// follows, and asks the reader only whether a value is being skipped (the library reads every
// byte through it, so it is kept lean). Outside strings the library is shown no white space next
// to a bracket, comma or colon, and a run of it elsewhere as its last byte: white space only
// parts two tokens that would otherwise run together, and the pretty documents the program
// writes are mostly indentation, which the library's lexer would otherwise take byte by byte.
// The reader's places come from `pos_`: the end of the last byte the library took, or of the run
// of white space it stood for.
//
// The cursor also notes where each token begins (`token_begin_`): the first byte after white
// space or a comma, colon or opening bracket, outside strings. The library takes at most one byte
// beyond a scalar before its event (a number's next byte, which adjoins it and so begins nothing),
// so at the event the note is the scalar's first byte.
class JsonReader::Input {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  // The start of the reader's input, or its end.
  Input(JsonReader* reader, bool at_end)
      : r_(reader), begin_(reader->input_.data()), end_(begin_ + reader->input_.size()) {
    at_ = at_end ? end_ : begin_;
  }

  char operator*() const {
    const char c = *at_;
    return r_->skip_view_ ? skip_view_of(c, r_->skip_state_) : c;
  }
  Input& operator++() {
    const char c = *at_;
    const bool skipping = r_->skip_view_;
    if (skipping) r_->skip_state_ = next_skip_state(r_->skip_state_, c);
    ++at_;
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
        r_->pos_ = static_cast<size_t>(at_ - begin_);
        pass_white_space(ByteClass::quote);
        return *this;
      }
      r_->pos_ = static_cast<size_t>(at_ - begin_);
      return *this;
    }
    const ByteClass kind = class_of(c);
    switch (kind) {
      case ByteClass::space:  // a run at the start, or the byte shown for one
        at_ = run_end(at_);
        [[fallthrough]];
      case ByteClass::separator:
      case ByteClass::closer: after_separator_ = true; break;
      case ByteClass::quote:
        if (after_separator_) r_->token_begin_ = static_cast<size_t>(at_ - begin_) - 1;
        after_separator_ = false;
        in_string_ = true;
        r_->pos_ = static_cast<size_t>(at_ - begin_);
        pass_plain_text();
        return *this;
      case ByteClass::other:
        if (after_separator_) r_->token_begin_ = static_cast<size_t>(at_ - begin_) - 1;
        after_separator_ = false;
        if (skipping && is_digit(c)) pass_excess_digits();
        break;
    }
    r_->pos_ = static_cast<size_t>(at_ - begin_);
    pass_white_space(kind);
    return *this;
  }
  Input operator++(int) {
    Input before = *this;
    ++*this;
    return before;
  }
  // Both are cursors over the one input, which never step beyond its end.
  friend bool operator==(const Input& a, const Input& b) { return a.at_ == b.at_; }

 private:
  // A closer is a closing bracket: no token begins after it, but no white space is needed there.
  enum class ByteClass : uint8_t { other, space, separator, closer, quote };
  static constexpr std::array<ByteClass, 256> kByteClass = [] {
    std::array<ByteClass, 256> table{};
    for (const char c : {' ', '\n', '\t', '\r'}) table[static_cast<unsigned char>(c)] = ByteClass::space;
    for (const char c : {',', ':', '[', '{'}) table[static_cast<unsigned char>(c)] = ByteClass::separator;
    table[']'] = ByteClass::closer;
    table['}'] = ByteClass::closer;
    table['"'] = ByteClass::quote;
    return table;
  }();
  static ByteClass class_of(char c) { return kByteClass[static_cast<unsigned char>(c)]; }
  static bool structural(ByteClass kind) { return kind == ByteClass::separator || kind == ByteClass::closer; }

  const char* run_end(const char* at) const {
    // Indentation, a line break and spaces: the spaces eight at a time.
    constexpr uint64_t kEightSpaces = 0x2020202020202020u;
    while (at != end_ && *at != ' ' && class_of(*at) == ByteClass::space) ++at;
    uint64_t eight = 0;
    while (end_ - at >= 8 && (std::memcpy(&eight, at, 8), eight == kEightSpaces)) at += 8;
    while (at != end_ && class_of(*at) == ByteClass::space) ++at;
    return at;
  }
  // After a digit of a skipped value outside strings. A skipped number is never out of range,
  // but the library holds a number's value: of a run of digits it is shown no more than
  // kShownDigits, which keeps a run a run, a leading zero before a digit, and the value within
  // the library's range. `digits_passed_` counts the digits not shown, for the number's end.
  void pass_excess_digits() {
    static constexpr ptrdiff_t kShownDigits = 64;
    const char* run = at_ - 1;
    while (run != begin_ && at_ - run <= kShownDigits && is_digit(run[-1])) --run;
    if (at_ - run < kShownDigits) return;
    const char* q = at_;
    while (q != end_ && is_digit(*q)) ++q;
    r_->digits_passed_ += static_cast<size_t>(q - at_);
    at_ = q;
  }

  // After the opening quote of a string: a string of printable ASCII alone, without escapes, is
  // its own text, which the library need not take byte by byte (a key, a Base64 payload). It is
  // shown as the empty string, and its event takes the text from the input (`plain_text_`).
  void pass_plain_text() {
    const char* q = at_;
    while (q != end_ && kPlainText[static_cast<unsigned char>(*q)]) ++q;
    if (q == at_ || q == end_ || *q != '"') return;
    r_->plain_text_ = std::string_view(at_, static_cast<size_t>(q - at_));
    at_ = q;
  }
  static constexpr std::array<bool, 256> kPlainText = [] {
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x80; ++c) table[c] = c != '"' && c != '\\';
    return table;
  }();

  // After a byte outside a string: the white space that follows it is passed over, but for its
  // last byte where it parts two bytes that are neither brackets, commas nor colons.
  void pass_white_space(ByteClass kind) {
    if (at_ == end_ || class_of(*at_) != ByteClass::space) return;
    const char* const end = run_end(at_);
    if (structural(kind) || end == end_ || structural(class_of(*end))) {
      at_ = end;
      after_separator_ = true;
    } else {
      at_ = end - 1;
    }
  }

  JsonReader* r_ = nullptr;
  const char* at_ = nullptr;
  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  bool in_string_ = false;        // after the opening quote of a string
  bool escaped_ = false;          // after a backslash in a string
  bool after_separator_ = true;   // a byte here begins a token
};

struct JsonReader::Sax {
  JsonReader& r;

  // The digits of an integer from `at`: one zero, or a run of digits.
  size_t digits_end(size_t at) const {
    if (at < r.input_.size() && r.input_[at] == '0') return at + 1;
    while (at < r.input_.size() && is_digit(r.input_[at])) ++at;
    return at;
  }
  bool literal(JsonScalar& v, size_t length) {
    r.token_start_ = r.token_begin_;
    r.token_end_ = r.token_start_ + length;
    return r.scalar_event(v, false);
  }

  bool null() {
    JsonScalar v;
    return literal(v, 4);
  }
  bool boolean(bool value) {
    JsonScalar v;
    v.kind = JsonScalar::Kind::boolean;
    v.boolean = value;
    return literal(v, value ? 4 : 5);
  }
  bool number_unsigned(uint64_t value) {
    JsonScalar v;
    v.kind = JsonScalar::Kind::number;
    r.token_start_ = r.token_begin_;
    r.token_end_ = digits_end(r.token_start_);
    v.number.kind = JsonNumber::Kind::u64;
    v.number.u = value;
    v.number.integer_text = true;
    v.number.text = std::string_view(r.input_.data() + r.token_start_, r.token_end_ - r.token_start_);
    return r.scalar_event(v, false);
  }
  bool number_integer(int64_t value) {
    JsonScalar v;
    v.kind = JsonScalar::Kind::number;
    r.token_start_ = r.token_begin_;
    r.token_end_ = digits_end(r.token_start_ + 1);
    v.number.integer_text = true;
    v.number.text = std::string_view(r.input_.data() + r.token_start_, r.token_end_ - r.token_start_);
    if (value == 0) {  // -0
      v.number.kind = JsonNumber::Kind::f64;
      v.number.f = -0.0;
    } else {
      v.number.kind = JsonNumber::Kind::i64;
      v.number.i = value;
    }
    return r.scalar_event(v, false);
  }
  bool number_float(long double, const std::string& text) {
    JsonScalar v;
    v.kind = JsonScalar::Kind::number;
    r.token_start_ = r.token_begin_;
    r.token_end_ = r.token_start_ + text.size() + r.digits_passed_;
    r.digits_passed_ = 0;
    return r.scalar_event(v, true);
  }
  // The text of a string the cursor showed the library as empty.
  void take_plain_text(std::string& text) {
    if (r.plain_text_.empty()) return;
    text.assign(r.plain_text_);
    r.plain_text_ = {};
  }
  bool string(std::string& text) {
    take_plain_text(text);
    JsonScalar v;
    v.kind = JsonScalar::Kind::string;
    v.text = &text;
    r.token_start_ = r.token_begin_;
    r.token_end_ = r.pos_;
    return r.scalar_event(v, false);
  }
  bool binary(LexedJson::binary_t&) { return true; }
  bool start_object(size_t) { return r.open_event(true); }
  bool start_array(size_t) { return r.open_event(false); }
  bool end_object() { return r.close_event(); }
  bool end_array() { return r.close_event(); }
  bool key(std::string& text) {
    take_plain_text(text);
    return r.key_event(text);
  }
  bool parse_error(size_t, const std::string&, const LexedJson::exception& e) {
    // 406: a number beyond what the library holds. The library's own place is not used: it
    // counts the bytes it was shown, not those of the input.
    r.name_syntax_fault(e.id == 406);
    return false;
  }
};

bool JsonReader::take_slot(JsonSlot& slot) {
  if (frames_.empty()) {
    slot = root_;
    return true;
  }
  JsonFrame& frame = frames_.back();
  if (frame.object) {
    slot = frame.member;
    return true;
  }
  return frame.type->element(*this, frame, slot);
}

inline void JsonReader::arm_skipping() {
  skip_view_ = false;
  if (!frames_.empty() && !frames_.back().object) {
    const JsonFrame& frame = frames_.back();
    skip_view_ = frame.type->element_expect(frame) == JsonExpect::skipped;
  }
  skip_state_ = kSkipPlain;
}

inline void JsonReader::finish_value() {
  last_end_ = token_end_;
  last_event_ = Event::value;
  arm_skipping();
}

inline bool JsonReader::settle_number(JsonScalar& v, bool lexed_as_float, bool skipping) {
  if (lexed_as_float) return settle_float(v, skipping);
  // An integer token ends early only at a leading zero ("01"): the library reads a second
  // number there, the reading rules refuse the first.
  if (token_end_ < input_.size() && is_digit(input_[token_end_])) [[unlikely]] {
    return fail(JsonSyntax::invalid_number, token_end_ + 1);
  }
  return true;
}

bool JsonReader::settle_float(JsonScalar& v, bool skipping) {
  const NumberScan scan = scan_number(input_, token_start_, skipping, &v.number);
  if (scan.fault) return fail(scan.fault->fault, scan.fault->place);
  return true;
}

bool JsonReader::scalar_event(JsonScalar& v, bool lexed_as_float) {
  at_open_ = false;
  if (!skipped_.empty()) {  // inside a skipped array or object
    if (v.kind == JsonScalar::Kind::number && !settle_number(v, lexed_as_float, true)) return false;
    last_end_ = token_end_;
    last_event_ = Event::value;
    return true;
  }
  JsonSlot slot;
  if (!take_slot(slot)) return false;
  if (is_skipped(slot)) {
    if (v.kind == JsonScalar::Kind::number && !settle_number(v, lexed_as_float, true)) return false;
    if (slot.type != nullptr &&
        !slot.type->raw(*this, slot.target, input_.substr(token_start_, token_end_ - token_start_))) {
      return false;
    }
    finish_value();
    return true;
  }
  // An enumeration does not read a number: it refuses it at its first byte.
  const JsonExpect expect = slot.type->expect;
  if (v.kind == JsonScalar::Kind::number && expect != JsonExpect::enumeration &&
      expect != JsonExpect::enumeration_or_null && !settle_number(v, lexed_as_float, false)) {
    return false;
  }
  if (!slot.type->scalar(*this, *slot.type, slot.target, v)) return false;
  finish_value();
  return true;
}

bool JsonReader::open_event(bool object) {
  token_start_ = pos_ - 1;
  token_end_ = pos_;
  at_open_ = true;
  if (!object) ++arrays_opened_;
  if (skipped_.empty()) {
    JsonSlot slot;
    if (!take_slot(slot)) return false;
    if (is_skipped(slot)) {
      raw_ = slot;
      raw_start_ = token_start_;
    } else {
      JsonFrame frame;
      frame.type = slot.type;
      frame.target = slot.target;
      frame.object = object;
      if (!slot.type->open(*this, frame)) return false;
      if (frames_.size() + 1 >= kNestingBudget) return fail(JsonSyntax::recursion_limit_exceeded, token_start_ + 1);
      frames_.push_back(frame);
      last_end_ = token_end_;
      last_event_ = Event::open;
      arm_skipping();
      return true;
    }
  }
  skipped_.push_back(!object);
  last_end_ = token_end_;
  last_event_ = Event::open;
  return true;
}

bool JsonReader::close_event() {
  token_start_ = pos_ - 1;
  token_end_ = pos_;
  at_open_ = false;
  if (!skipped_.empty()) {
    skipped_.pop_back();
    if (!skipped_.empty()) {
      last_end_ = token_end_;
      last_event_ = Event::value;
      return true;
    }
    // The skipped value ends.
    const JsonSlot raw = raw_;
    raw_ = JsonSlot{};
    if (raw.type != nullptr && !raw.type->raw(*this, raw.target, input_.substr(raw_start_, token_end_ - raw_start_))) {
      return false;
    }
    finish_value();
    return true;
  }
  JsonFrame& frame = frames_.back();
  const bool ok = frame.type->close(*this, frame);
  frames_.pop_back();
  if (!ok) return false;
  finish_value();
  return true;
}

bool JsonReader::key_event(std::string& key) {
  at_open_ = false;
  token_start_ = token_begin_;
  token_end_ = pos_;
  if (skipped_.empty()) {
    JsonFrame& frame = frames_.back();
    JsonSlot slot;
    if (!frame.type->member(*this, frame, key, slot)) return false;
    frame.member = slot;
    skip_view_ = is_skipped(slot);
    skip_state_ = kSkipPlain;
  }
  last_end_ = token_end_;
  last_event_ = Event::key;
  return true;
}

// The library stopped on a fault of the syntax: from the end of the last token handled, the
// fault as the reading rules find it, by the rules of the array, object or value being read.
void JsonReader::name_syntax_fault(bool number_overflow) {
  if (failed_) return;
  const std::string_view in = input_;
  const size_t size = in.size();
  const auto peeked = [&](JsonSyntax f, size_t at) { return Fault{f, std::min(size, at + 1)}; };
  // A value whose first byte is at or after `at`, met as `expect` says.
  const auto value_fault = [&](size_t at, JsonExpect expect) -> std::optional<Fault> {
    at = skip_white_space(at);
    if (at >= size) {
      return peeked(expect == JsonExpect::present ? JsonSyntax::expected_value : JsonSyntax::eof_while_parsing_value, at);
    }
    const char c = in[at];
    if (expect == JsonExpect::enumeration || expect == JsonExpect::enumeration_or_null) {
      if (c == '"') return string_fault(in, at, true);
      if (c == 'n' && expect == JsonExpect::enumeration_or_null) return ident_fault(in, at, "null");
      if (c == '{') return std::nullopt;
      return peeked(JsonSyntax::expected_value, at);
    }
    switch (c) {
      case '"': return string_fault(in, at, expect != JsonExpect::skipped);
      case 't': return ident_fault(in, at, "true");
      case 'f': return ident_fault(in, at, "false");
      case 'n': return ident_fault(in, at, "null");
      case '[':
      case '{': return std::nullopt;
      default: break;
    }
    if (c == '-' || is_digit(c)) return scan_number(in, at, expect == JsonExpect::skipped, nullptr).fault;
    return peeked(JsonSyntax::expected_value, at);
  };

  std::optional<Fault> found;
  size_t at = skip_white_space(last_end_);
  const bool ended = at >= size;
  const char c = ended ? '\0' : in[at];
  const bool skipped = !skipped_.empty();
  if (!skipped && frames_.empty()) {
    if (last_event_ == Event::none) {
      found = value_fault(0, root_.type->expect);
    } else if (!ended) {
      found = peeked(JsonSyntax::trailing_characters, at);
    }
  } else if (skipped ? skipped_.back() : !frames_.back().object) {
    // In an array.
    const JsonFrameRule rule = skipped ? JsonFrameRule::standard : frames_.back().type->rule(frames_.back());
    const JsonExpect expect = skipped ? JsonExpect::skipped : frames_.back().type->element_expect(frames_.back());
    if (ended) {
      found = peeked(JsonSyntax::eof_while_parsing_list, at);
    } else if (c == ']') {
    } else if (rule == JsonFrameRule::full) {
      if (c == ',') {
        at = skip_white_space(at + 1);
        const bool comma = at < size && in[at] == ']';
        found = peeked(comma ? JsonSyntax::trailing_comma : JsonSyntax::trailing_characters, at);
      } else {
        found = peeked(JsonSyntax::trailing_characters, at);
      }
    } else if (last_event_ == Event::open) {
      found = value_fault(at, expect);
    } else if (c != ',') {
      found = peeked(JsonSyntax::expected_list_comma_or_end, at);
    } else {
      at = skip_white_space(at + 1);
      if (!skipped && at < size && in[at] == ']') {
        found = peeked(JsonSyntax::trailing_comma, at);
      } else {
        found = value_fault(at, expect);
      }
    }
  } else {
    // In an object.
    const bool keyed_enumeration =
        !skipped && frames_.back().type->rule(frames_.back()) == JsonFrameRule::enumeration;
    const bool checked = !skipped;
    if (last_event_ == Event::open) {
      if (ended) {
        found = peeked(keyed_enumeration ? JsonSyntax::eof_while_parsing_value : JsonSyntax::eof_while_parsing_object, at);
      } else if (c == '"') {
        found = string_fault(in, at, checked);
      } else if (c == '}') {
        if (keyed_enumeration) found = peeked(JsonSyntax::expected_value, at);
      } else {
        found = peeked(JsonSyntax::key_must_be_a_string, at);
      }
    } else if (last_event_ == Event::key) {
      if (ended) {
        found = peeked(JsonSyntax::eof_while_parsing_object, at);
      } else if (c != ':') {
        found = peeked(JsonSyntax::expected_colon, at);
      } else {
        found = value_fault(at + 1, skipped ? JsonExpect::skipped : expect_of(frames_.back().member));
      }
    } else if (keyed_enumeration) {
      if (ended) {
        found = Fault{JsonSyntax::eof_while_parsing_object, at};
      } else if (c != '}') {
        found = peeked(JsonSyntax::expected_value, at);
      }
    } else if (ended) {
      found = peeked(JsonSyntax::eof_while_parsing_object, at);
    } else if (c == '}') {
    } else if (c != ',') {
      found = peeked(JsonSyntax::expected_object_comma_or_end, at);
    } else {
      at = skip_white_space(at + 1);
      if (at < size && in[at] == '"') {
        found = string_fault(in, at, checked);
      } else if (skipped) {
        found = peeked(at >= size ? JsonSyntax::eof_while_parsing_object : JsonSyntax::key_must_be_a_string, at);
      } else if (at < size && in[at] == '}') {
        found = peeked(JsonSyntax::trailing_comma, at);
      } else {
        found = peeked(at >= size ? JsonSyntax::eof_while_parsing_value : JsonSyntax::key_must_be_a_string, at);
      }
    }
  }
  if (found) {
    fail(found->fault, found->place);
  } else if (number_overflow) {
    // A number beyond the long double range, which the library cannot hold (a read one: a
    // skipped one is shown within range). It stands after the last token handled (and a comma
    // or colon); the fault is placed at its end.
    size_t number = skip_white_space(last_end_);
    if (number < size && (in[number] == ',' || in[number] == ':')) number = skip_white_space(number + 1);
    const bool starts = number < size && (in[number] == '-' || is_digit(in[number]));
    fail(JsonSyntax::number_out_of_range, starts ? scan_number(in, number, true, nullptr).end : pos_);
  } else {
    // Not met by the reading rules; where the library stopped is the best place there is.
    fail(JsonSyntax::expected_value, pos_);
  }
}

bool JsonReader::read(const JsonType& type, void* target) {
  root_ = JsonSlot{&type, target};
  // A byte-order mark is not white space (the library would step over one at the start).
  if (!input_.empty() && static_cast<unsigned char>(input_[0]) == 0xEF) return fail(JsonSyntax::expected_value, 1);
  skip_view_ = is_skipped(root_);
  skip_state_ = kSkipPlain;
  Sax sax{*this};
  const bool ok = LexedJson::sax_parse(Input(this, false), Input(this, true), &sax, LexedJson::input_format_t::json, true, false);
  if (!ok) {
    if (!failed_) name_syntax_fault(false);
    return false;
  }
  // The library ends the input at a NUL byte; the reading rules take only white space after the value.
  if (const size_t at = skip_white_space(last_end_); at < input_.size()) {
    return fail(JsonSyntax::trailing_characters, at + 1);
  }
  return !failed_;
}

// --- Value trees and raw text ---------------------------------------------------------------

namespace {

template <class Tree>
bool tree_scalar(JsonReader&, const JsonType&, void* target, JsonScalar& v) {
  Tree& tree = *static_cast<Tree*>(target);
  switch (v.kind) {
    case JsonScalar::Kind::null: tree = nullptr; break;
    case JsonScalar::Kind::boolean: tree = v.boolean; break;
    case JsonScalar::Kind::string: tree = std::move(*v.text); break;
    case JsonScalar::Kind::number:
      switch (v.number.kind) {
        case JsonNumber::Kind::u64: tree = v.number.u; break;
        case JsonNumber::Kind::i64: tree = v.number.i; break;
        case JsonNumber::Kind::f64: tree = v.number.f; break;
      }
      break;
  }
  return true;
}

template <class Tree>
bool tree_open(JsonReader&, JsonFrame& frame) {
  *static_cast<Tree*>(frame.target) = frame.object ? Tree::object() : Tree::array();
  return true;
}

template <class Tree>
bool tree_element(JsonReader&, JsonFrame& frame, JsonSlot& slot);

bool sorted_member(JsonReader&, JsonFrame& frame, std::string& key, JsonSlot& slot) {
  auto& members = static_cast<JsonValue*>(frame.target)->get_ref<JsonValue::object_t&>();
  slot = JsonSlot{&kJsonValueType, &members[std::move(key)]};
  return true;
}

// Every member in text order, a repeated key too: appended to the members as they stand.
bool text_order_member(JsonReader&, JsonFrame& frame, std::string& key, JsonSlot& slot) {
  JsonValueInTextOrder::object_t::Container& members =
      static_cast<JsonValueInTextOrder*>(frame.target)->get_ref<JsonValueInTextOrder::object_t&>();
  members.emplace_back(std::move(key), JsonValueInTextOrder());
  slot = JsonSlot{&kJsonValueInTextOrderType, &members.back().second};
  return true;
}

bool tree_close(JsonReader&, JsonFrame&) { return true; }
JsonFrameRule tree_rule(const JsonFrame&) { return JsonFrameRule::standard; }
JsonExpect tree_element_expect(const JsonFrame&) { return JsonExpect::any; }

bool raw_text(JsonReader&, void* target, std::string_view text) {
  static_cast<JsonRaw*>(target)->text = text;
  return true;
}

}  // namespace

constinit const JsonType kJsonValueType{JsonExpect::any,      nullptr,          &tree_scalar<JsonValue>,
                                        &tree_open<JsonValue>, &tree_element<JsonValue>, &sorted_member,
                                        &tree_close,          &tree_rule,       &tree_element_expect,
                                        nullptr};
constinit const JsonType kJsonValueInTextOrderType{JsonExpect::any,
                                                   nullptr,
                                                   &tree_scalar<JsonValueInTextOrder>,
                                                   &tree_open<JsonValueInTextOrder>,
                                                   &tree_element<JsonValueInTextOrder>,
                                                   &text_order_member,
                                                   &tree_close,
                                                   &tree_rule,
                                                   &tree_element_expect,
                                                   nullptr};
constinit const JsonType kJsonRawType{JsonExpect::skipped, nullptr, nullptr, nullptr, nullptr,
                                      nullptr,             nullptr, nullptr, nullptr, &raw_text};

namespace {

template <class Tree>
bool tree_element(JsonReader&, JsonFrame& frame, JsonSlot& slot) {
  auto& items = static_cast<Tree*>(frame.target)->template get_ref<typename Tree::array_t&>();
  items.emplace_back();
  slot = JsonSlot{&json_type(static_cast<Tree*>(nullptr)), &items.back()};
  return true;
}

}  // namespace

namespace {

template <class Tree>
Result<Tree> parse_tree(std::string_view text) {
  JsonReader reader(text);
  Tree tree;
  if (reader.read(json_type(static_cast<Tree*>(nullptr)), &tree)) return tree;
  return to_error(reader.error());
}

}  // namespace

Result<JsonValue> parse_json_value(std::string_view text) { return parse_tree<JsonValue>(text); }

Result<JsonValueInTextOrder> parse_json_value_in_text_order(std::string_view text) {
  return parse_tree<JsonValueInTextOrder>(text);
}

// --- Writer ---------------------------------------------------------------------------------

void append_f32(std::string& out, float value) { append_shortest(out, value, 13); }
void append_f64(std::string& out, double value) { append_shortest(out, value, 16); }

std::string format_f32(float value) {
  std::string out;
  append_f32(out, value);
  return out;
}

std::string format_f64(double value) {
  std::string out;
  append_f64(out, value);
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(text[k]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, k - run);
    run = k + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(text, run, text.size() - run);
  out += '"';
}

void JsonWriter::newline_indent(size_t level) {
  out_ += '\n';
  out_.append(2 * level, ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (frames_.empty()) return;
  Frame& frame = frames_.back();
  if (frame.count++ > 0) out_ += ',';
  if (style_ == Style::pretty) newline_indent(frames_.size());
}

void JsonWriter::key(std::string_view name) {
  RUV_ASSERT(!frames_.empty() && frames_.back().object && !after_key_);
  Frame& frame = frames_.back();
  if (frame.count++ > 0) out_ += ',';
  if (style_ == Style::pretty) newline_indent(frames_.size());
  append_json_string(out_, name);
  out_ += style_ == Style::pretty ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  frames_.push_back(Frame{true, 0});
}

void JsonWriter::end_object() {
  RUV_ASSERT(!frames_.empty() && frames_.back().object && !after_key_);
  const Frame frame = frames_.back();
  frames_.pop_back();
  if (style_ == Style::pretty && frame.count > 0) newline_indent(frames_.size());
  out_ += '}';
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  frames_.push_back(Frame{false, 0});
}

void JsonWriter::end_array() {
  RUV_ASSERT(!frames_.empty() && !frames_.back().object);
  const Frame frame = frames_.back();
  frames_.pop_back();
  if (style_ == Style::pretty && frame.count > 0) newline_indent(frames_.size());
  out_ += ']';
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::u64(uint64_t value) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

void JsonWriter::i64(int64_t value) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

void JsonWriter::f32(float value) {
  before_value();
  if (std::isfinite(value)) {
    append_f32(out_, value);
  } else {
    out_ += "null";
  }
}

void JsonWriter::f64(double value) {
  before_value();
  if (std::isfinite(value)) {
    append_f64(out_, value);
  } else {
    out_ += "null";
  }
}

void JsonWriter::string(std::string_view value) {
  before_value();
  append_json_string(out_, value);
}

void JsonWriter::raw(std::string_view json) {
  before_value();
  out_ += json;
}

namespace {

template <class Tree>
void write_tree(JsonWriter& w, const Tree& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::boolean: w.boolean(value.template get<bool>()); return;
    case nlohmann::json::value_t::number_integer: w.i64(value.template get<int64_t>()); return;
    case nlohmann::json::value_t::number_unsigned: w.u64(value.template get<uint64_t>()); return;
    case nlohmann::json::value_t::number_float: w.f64(value.template get<double>()); return;
    case nlohmann::json::value_t::string: w.string(value.template get_ref<const std::string&>()); return;
    case nlohmann::json::value_t::array:
      w.begin_array();
      for (const Tree& item : value) write_tree(w, item);
      w.end_array();
      return;
    case nlohmann::json::value_t::object:
      w.begin_object();
      for (auto it = value.begin(); it != value.end(); ++it) {
        w.key(it.key());
        write_tree(w, it.value());
      }
      w.end_object();
      return;
    default: w.null(); return;
  }
}

}  // namespace

void write_json_value(JsonWriter& w, const JsonValue& value) { write_tree(w, value); }
void write_json_value(JsonWriter& w, const JsonValueInTextOrder& value) { write_tree(w, value); }

std::string to_json_text(const JsonValue& value, JsonWriter::Style style) {
  JsonWriter w(style);
  write_tree(w, value);
  return w.take();
}

std::string to_json_text(const JsonValueInTextOrder& value, JsonWriter::Style style) {
  JsonWriter w(style);
  write_tree(w, value);
  return w.take();
}

}  // namespace ruv::formats
