#include "formats/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/env.hpp"

namespace ruv::formats {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

constexpr uint64_t kEveryByte = 0x0101010101010101u;
constexpr uint64_t kHighBits = 0x8080808080808080u;

uint64_t word_at(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

bool is_ascii(std::string_view text) {
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    if ((word_at(text.data() + i) & kHighBits) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

// The first position from `pos` whose word of eight bytes may hold a quote, a backslash or a
// control character; the caller looks at single bytes from there.
size_t skip_plain_string_words(const char* data, size_t pos, size_t size) {
  const auto has_zero = [](uint64_t v) { return (v - kEveryByte) & ~v & kHighBits; };
  for (; pos + 8 <= size; pos += 8) {
    const uint64_t w = word_at(data + pos);
    const uint64_t stop = has_zero(w ^ (kEveryByte * '"')) | has_zero(w ^ (kEveryByte * '\\')) |
                          ((w - kEveryByte * 0x20) & ~w & kHighBits);
    if (stop != 0) break;
  }
  return pos;
}

// The first quote, backslash or control byte from `pos`, or the end: byte by byte over a short
// string's first eight bytes, then a word at a time.
size_t find_string_stop(const char* data, size_t pos, size_t size) {
  const auto stop = [](unsigned char c) { return c == '"' || c == '\\' || c < 0x20; };
  for (const size_t head = std::min(size, pos + 8); pos < head; ++pos) {
    if (stop(static_cast<unsigned char>(data[pos]))) return pos;
  }
  pos = skip_plain_string_words(data, pos, size);
  while (pos < size && !stop(static_cast<unsigned char>(data[pos]))) ++pos;
  return pos;
}

bool valid_utf8(std::string_view text) { return is_ascii(text) || platform::is_valid_utf8(text); }

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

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

namespace {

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

}  // namespace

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

std::string describe_number(const JsonNumber& number) {
  switch (number.kind) {
    case JsonNumber::Kind::u64: return "integer `" + std::to_string(number.u) + "`";
    case JsonNumber::Kind::i64: return "integer `" + std::to_string(number.i) + "`";
    case JsonNumber::Kind::f64: break;
  }
  if (number.integer_text) {
    // -0, or digits beyond 64 bits.
    return "integer `" + (number.f == 0.0 ? std::string("0") : std::string(number.text)) + "`";
  }
  std::string text = "floating point `";
  append_f64(text, number.f);
  text += '`';
  return text;
}

// --- Reader: faults -------------------------------------------------------------------------

bool JsonReader::fail_syntax(JsonSyntax fault, size_t at) {
  if (failed_) return false;
  failed_ = true;
  error_.message = std::string(to_string(fault));
  set_position(at);
  return false;
}

bool JsonReader::fail_at(JsonSyntax fault) { return fail_syntax(fault, pos_); }

bool JsonReader::fail_peek(JsonSyntax fault) { return fail_syntax(fault, std::min(input_.size(), pos_ + 1)); }

bool JsonReader::fail_data(std::string message) {
  if (failed_) return false;
  failed_ = true;
  positioned_ = false;
  error_.message = std::move(message);
  return false;
}

void JsonReader::fix_position() {
  if (failed_ && !positioned_) set_position(pos_);
}

void JsonReader::set_position(size_t at) {
  positioned_ = true;
  uint64_t line = 1;
  size_t line_start = 0;
  const size_t end = std::min(at, input_.size());
  for (size_t i = 0; i < end; ++i) {
    if (input_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  error_.line = line;
  error_.column = end - line_start;
}

bool JsonReader::fail_invalid_type(std::string_view found, std::string_view expected) {
  std::string text = "invalid type: ";
  text.append(found).append(", expected ").append(expected);
  return fail_data(std::move(text));
}

bool JsonReader::fail_invalid_value(std::string_view found, std::string_view expected) {
  std::string text = "invalid value: ";
  text.append(found).append(", expected ").append(expected);
  return fail_data(std::move(text));
}

bool JsonReader::fail_invalid_length(uint64_t length, std::string_view expected) {
  std::string text = "invalid length " + std::to_string(length) + ", expected ";
  text.append(expected);
  return fail_data(std::move(text));
}

// --- Reader: tokens -------------------------------------------------------------------------

int JsonReader::peek_value() {
  while (pos_ < input_.size()) {
    char c = input_[pos_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return -1;
}

bool JsonReader::enter() {
  if (--budget_ == 0) return fail_peek(JsonSyntax::recursion_limit_exceeded);
  return true;
}

bool JsonReader::finish() {
  if (failed_) return false;
  if (peek_value() >= 0) return fail_peek(JsonSyntax::trailing_characters);
  return true;
}

bool JsonReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= input_.size()) return fail_at(JsonSyntax::eof_while_parsing_value);
    char c = input_[pos_++];
    if (c != expected) return fail_at(JsonSyntax::expected_ident);
  }
  return true;
}

bool JsonReader::decode_hex_escape(uint16_t& out) {
  if (input_.size() - pos_ < 4) {
    pos_ = input_.size();
    return fail_at(JsonSyntax::eof_while_parsing_string);
  }
  uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    int v = hex_value(static_cast<unsigned char>(input_[pos_++]));
    if (v < 0) return fail_at(JsonSyntax::invalid_escape);
    n = static_cast<uint16_t>((n << 4) | v);
  }
  out = n;
  return true;
}

bool JsonReader::parse_escape(std::string& out) {
  if (pos_ >= input_.size()) return fail_at(JsonSyntax::eof_while_parsing_string);
  char c = input_[pos_++];
  switch (c) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return fail_at(JsonSyntax::invalid_escape);
  }
  uint16_t n = 0;
  if (!decode_hex_escape(n)) return false;
  if (n >= 0xDC00 && n <= 0xDFFF) return fail_at(JsonSyntax::lone_leading_surrogate);
  if (n < 0xD800 || n > 0xDBFF) {
    append_utf8(out, n);
    return true;
  }
  // A leading surrogate: a trailing one must follow as another \u escape.
  if (pos_ >= input_.size()) return fail_at(JsonSyntax::eof_while_parsing_string);
  if (input_[pos_++] != '\\') return fail_at(JsonSyntax::unexpected_end_of_hex_escape);
  if (pos_ >= input_.size()) return fail_at(JsonSyntax::eof_while_parsing_string);
  if (input_[pos_++] != 'u') return fail_at(JsonSyntax::unexpected_end_of_hex_escape);
  uint16_t n2 = 0;
  if (!decode_hex_escape(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_at(JsonSyntax::lone_leading_surrogate);
  append_utf8(out, ((static_cast<uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00u)) + 0x10000u);
  return true;
}

bool JsonReader::parse_string(std::string_view& out) {
  scratch_.clear();
  bool copied = false;
  size_t start = pos_;
  const size_t size = input_.size();
  const char* data = input_.data();
  for (;;) {
    pos_ = find_string_stop(data, pos_, size);
    if (pos_ == size) return fail_at(JsonSyntax::eof_while_parsing_string);
    char c = data[pos_];
    if (c == '"') {
      std::string_view text;
      if (!copied) {
        text = input_.substr(start, pos_ - start);
      } else {
        scratch_.append(data + start, pos_ - start);
        text = scratch_;
      }
      ++pos_;
      if (!valid_utf8(text)) return fail_at(JsonSyntax::invalid_unicode_code_point);
      out = text;
      return true;
    }
    if (c == '\\') {
      scratch_.append(data + start, pos_ - start);
      copied = true;
      ++pos_;
      if (!parse_escape(scratch_)) return false;
      start = pos_;
      continue;
    }
    ++pos_;
    return fail_at(JsonSyntax::control_character_in_string);
  }
}

bool JsonReader::ignore_escape() {
  if (pos_ >= input_.size()) return fail_at(JsonSyntax::eof_while_parsing_string);
  char c = input_[pos_++];
  switch (c) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return true;
    case 'u': {
      uint16_t ignored = 0;
      return decode_hex_escape(ignored);
    }
    default: return fail_at(JsonSyntax::invalid_escape);
  }
}

bool JsonReader::ignore_string() {
  const size_t size = input_.size();
  const char* data = input_.data();
  for (;;) {
    pos_ = find_string_stop(data, pos_, size);
    if (pos_ == size) return fail_at(JsonSyntax::eof_while_parsing_string);
    char c = data[pos_];
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c == '\\') {
      ++pos_;
      if (!ignore_escape()) return false;
      continue;
    }
    return fail_peek(JsonSyntax::control_character_in_string);
  }
}

// Numbers. `skipping` selects the faults of a skipped number, which differ from those of a
// number that is read in where the input ends early; a skipped number is never out of range.
bool JsonReader::scan_number(bool positive, bool skipping, JsonNumber* out) {
  const size_t start = positive ? pos_ : pos_ - 1;
  int c = peek();
  if (c < 0) return fail_at(skipping ? JsonSyntax::invalid_number : JsonSyntax::eof_while_parsing_value);
  ++pos_;
  uint64_t significand = 0;
  bool long_integer = false;  // more than 64 bits of integer
  bool nonzero = false;       // a non-zero digit in the mantissa
  int64_t int_digits = 0;     // integer digits after leading zeros
  int64_t frac_zeros = 0;     // zeros after the point before the first non-zero digit
  if (c == '0') {
    if (is_digit(peek())) return fail_peek(JsonSyntax::invalid_number);
  } else if (c >= '1' && c <= '9') {
    significand = static_cast<uint64_t>(c - '0');
    nonzero = true;
    int_digits = 1;
    while (is_digit(c = peek())) {
      ++pos_;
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
    return fail_at(JsonSyntax::invalid_number);
  }
  bool is_float = long_integer;
  bool written_float = false;  // with a fraction or an exponent
  if (peek() == '.') {
    ++pos_;
    is_float = true;
    written_float = true;
    bool any = false;
    while (is_digit(c = peek())) {
      ++pos_;
      any = true;
      if (c != '0') {
        nonzero = true;
      } else if (!nonzero) {
        ++frac_zeros;
      }
    }
    if (!any) {
      if (skipping || peek() >= 0) return fail_peek(JsonSyntax::invalid_number);
      return fail_peek(JsonSyntax::eof_while_parsing_value);
    }
  }
  bool exponent_overflow = false;
  int64_t exponent = 0;
  if (peek() == 'e' || peek() == 'E') {
    ++pos_;
    is_float = true;
    written_float = true;
    bool positive_exp = true;
    if (peek() == '+') {
      ++pos_;
    } else if (peek() == '-') {
      ++pos_;
      positive_exp = false;
    }
    c = peek();
    if (c < 0) return fail_at(skipping ? JsonSyntax::invalid_number : JsonSyntax::eof_while_parsing_value);
    ++pos_;
    if (!is_digit(c)) return fail_at(JsonSyntax::invalid_number);
    int32_t exp = c - '0';
    while (is_digit(c = peek())) {
      ++pos_;
      const int32_t digit = c - '0';
      if (!exponent_overflow && exp > (std::numeric_limits<int32_t>::max() - digit) / 10) {
        if (!skipping && nonzero && positive_exp) return fail_at(JsonSyntax::number_out_of_range);
        exponent_overflow = true;
      }
      if (!exponent_overflow) exp = exp * 10 + digit;
    }
    exponent = positive_exp ? exp : -static_cast<int64_t>(exp);
  }
  if (out == nullptr) return true;
  out->integer_text = !written_float;
  out->text = input_.substr(start, pos_ - start);
  if (!is_float) {
    if (positive) {
      out->kind = JsonNumber::Kind::u64;
      out->u = significand;
      return true;
    }
    if (significand != 0 && significand <= (uint64_t{1} << 63)) {
      out->kind = JsonNumber::Kind::i64;
      out->i = significand == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                                    : -static_cast<int64_t>(significand);
      return true;
    }
    if (significand == 0) {
      out->kind = JsonNumber::Kind::f64;
      out->f = -0.0;
      return true;
    }
  }
  out->kind = JsonNumber::Kind::f64;
  if (exponent_overflow || !nonzero) {
    out->f = positive ? 0.0 : -0.0;
    return true;
  }
  double value = 0.0;
  auto res = std::from_chars(input_.data() + start, input_.data() + pos_, value);
  if (res.ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: too large is a fault, too small reads as zero.
    const int64_t magnitude = (int_digits > 0 ? int_digits : -frac_zeros) + exponent;
    if (magnitude > 0) return fail_at(JsonSyntax::number_out_of_range);
    value = positive ? 0.0 : -0.0;
  }
  out->f = value;
  return true;
}

bool JsonReader::parse_number(bool positive, JsonNumber& out) { return scan_number(positive, false, &out); }

bool JsonReader::skip_value() {
  std::string stack;  // enclosing containers, '[' or '{'
  char enclosing = 0;
  for (;;) {
    int c = peek_value();
    if (c < 0) return fail_peek(JsonSyntax::eof_while_parsing_value);
    char frame = 0;
    switch (c) {
      case 'n': ++pos_; if (!parse_ident("ull")) return false; break;
      case 't': ++pos_; if (!parse_ident("rue")) return false; break;
      case 'f': ++pos_; if (!parse_ident("alse")) return false; break;
      case '-': ++pos_; if (!scan_number(false, true, nullptr)) return false; break;
      case '"': ++pos_; if (!ignore_string()) return false; break;
      case '[':
      case '{':
        if (enclosing != 0) stack.push_back(enclosing);
        enclosing = 0;
        ++pos_;
        frame = static_cast<char>(c);
        break;
      default:
        if (!is_digit(c)) return fail_peek(JsonSyntax::expected_value);
        if (!scan_number(true, true, nullptr)) return false;
    }
    bool accept_comma = false;
    if (frame == 0) {
      if (enclosing != 0) {
        frame = enclosing;
        enclosing = 0;
      } else if (!stack.empty()) {
        frame = stack.back();
        stack.pop_back();
      } else {
        return true;
      }
      accept_comma = true;
    }
    for (;;) {
      int d = peek_value();
      if (d == ',' && accept_comma) {
        ++pos_;
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        ++pos_;
        if (stack.empty()) return true;
        frame = stack.back();
        stack.pop_back();
        accept_comma = true;
        continue;
      }
      if (d < 0) {
        return fail_peek(frame == '[' ? JsonSyntax::eof_while_parsing_list : JsonSyntax::eof_while_parsing_object);
      }
      if (accept_comma) {
        return fail_peek(frame == '[' ? JsonSyntax::expected_list_comma_or_end
                                      : JsonSyntax::expected_object_comma_or_end);
      }
      break;
    }
    if (frame == '{') {
      int d = peek_value();
      if (d < 0) return fail_peek(JsonSyntax::eof_while_parsing_object);
      if (d != '"') return fail_peek(JsonSyntax::key_must_be_a_string);
      ++pos_;
      if (!ignore_string()) return false;
      d = peek_value();
      if (d < 0) return fail_peek(JsonSyntax::eof_while_parsing_object);
      if (d != ':') return fail_peek(JsonSyntax::expected_colon);
      ++pos_;
    }
    enclosing = frame;
  }
}

bool JsonReader::raw_value(std::string_view& out) {
  peek_value();
  const size_t start = pos_;
  if (!skip_value()) return false;
  out = input_.substr(start, pos_ - start);
  return true;
}

bool JsonReader::invalid_type(std::string_view expected) {
  std::string found;
  int c = peek();
  switch (c) {
    case 'n':
      ++pos_;
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++pos_;
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++pos_;
      std::string_view text;
      if (!parse_string(text)) return false;
      found = "string " + quote_found_string(text);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      JsonNumber number;
      if (c == '-') {
        ++pos_;
        if (!parse_number(false, number)) return false;
      } else if (is_digit(c)) {
        if (!parse_number(true, number)) return false;
      } else {
        return fail_peek(JsonSyntax::expected_value);
      }
      found = describe_number(number);
    }
  }
  fail_invalid_type(found, expected);
  fix_position();
  return false;
}

// --- Reader: containers ---------------------------------------------------------------------

bool JsonReader::seq_next(bool& first, bool& has_next) {
  int c = peek_value();
  if (c < 0) return fail_peek(JsonSyntax::eof_while_parsing_list);
  if (c == ']') {
    has_next = false;
    return true;
  }
  if (first) {
    first = false;
    has_next = true;
    return true;
  }
  if (c != ',') return fail_peek(JsonSyntax::expected_list_comma_or_end);
  ++pos_;
  c = peek_value();
  if (c == ']') return fail_peek(JsonSyntax::trailing_comma);
  if (c < 0) return fail_peek(JsonSyntax::eof_while_parsing_value);
  has_next = true;
  return true;
}

void JsonReader::end_seq_moves() {
  int c = peek_value();
  if (c == ']') {
    ++pos_;
  } else if (c == ',') {
    ++pos_;
    peek_value();
  }
}

bool JsonReader::end_seq(bool ok) {
  if (!ok) {
    if (failed_ && !positioned_) {
      end_seq_moves();
      fix_position();
    }
    return false;
  }
  int c = peek_value();
  if (c == ']') {
    ++pos_;
    return true;
  }
  if (c == ',') {
    ++pos_;
    if (peek_value() == ']') return fail_peek(JsonSyntax::trailing_comma);
    return fail_peek(JsonSyntax::trailing_characters);
  }
  if (c < 0) return fail_peek(JsonSyntax::eof_while_parsing_list);
  return fail_peek(JsonSyntax::trailing_characters);
}

bool JsonReader::map_next_key(bool& first, std::string_view& key, bool& has_key) {
  int c = peek_value();
  if (c == '}') {
    has_key = false;
    return true;
  }
  if (c < 0) return fail_peek(JsonSyntax::eof_while_parsing_object);
  if (c == ',' && !first) {
    ++pos_;
    c = peek_value();
  } else if (first) {
    first = false;
  } else {
    return fail_peek(JsonSyntax::expected_object_comma_or_end);
  }
  if (c == '"') {
    ++pos_;
    if (!parse_string(key)) return false;
    has_key = true;
    return true;
  }
  if (c == '}') return fail_peek(JsonSyntax::trailing_comma);
  if (c < 0) return fail_peek(JsonSyntax::eof_while_parsing_value);
  return fail_peek(JsonSyntax::key_must_be_a_string);
}

bool JsonReader::map_colon() {
  int c = peek_value();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c < 0) return fail_peek(JsonSyntax::eof_while_parsing_object);
  return fail_peek(JsonSyntax::expected_colon);
}

void JsonReader::end_map_moves() {
  if (peek_value() == '}') ++pos_;
}

bool JsonReader::end_map(bool ok) {
  if (!ok) {
    if (failed_ && !positioned_) {
      end_map_moves();
      fix_position();
    }
    return false;
  }
  int c = peek_value();
  if (c == '}') {
    ++pos_;
    return true;
  }
  if (c == ',') return fail_peek(JsonSyntax::trailing_comma);
  if (c < 0) return fail_peek(JsonSyntax::eof_while_parsing_object);
  return fail_peek(JsonSyntax::trailing_characters);
}

// --- Value readers --------------------------------------------------------------------------

namespace {

// Reads a number at the current place, or fails with a wrong type naming `expected`.
bool read_number(JsonReader& r, std::string_view expected, JsonNumber& out) {
  int c = r.peek_value();
  if (c < 0) return r.fail_peek(JsonSyntax::eof_while_parsing_value);
  if (c == '-') {
    r.eat();
    return r.parse_number(false, out);
  }
  if (is_digit(c)) return r.parse_number(true, out);
  return r.invalid_type(expected);
}

bool read_unsigned(JsonReader& r, uint64_t max, std::string_view name, uint64_t& out) {
  JsonNumber n;
  if (!read_number(r, name, n)) return false;
  switch (n.kind) {
    case JsonNumber::Kind::u64:
      if (n.u <= max) {
        out = n.u;
        return true;
      }
      r.fail_invalid_value(describe_number(n), name);
      break;
    case JsonNumber::Kind::i64: r.fail_invalid_value(describe_number(n), name); break;
    case JsonNumber::Kind::f64:
      if (n.integer_text && n.f == 0.0) {  // -0
        out = 0;
        return true;
      }
      if (n.integer_text) {
        r.fail_invalid_value(describe_number(n), name);
      } else {
        r.fail_invalid_type(describe_number(n), name);
      }
      break;
  }
  r.fix_position();
  return false;
}

bool read_signed(JsonReader& r, int64_t min, int64_t max, std::string_view name, int64_t& out) {
  JsonNumber n;
  if (!read_number(r, name, n)) return false;
  switch (n.kind) {
    case JsonNumber::Kind::u64:
      if (n.u <= static_cast<uint64_t>(max)) {
        out = static_cast<int64_t>(n.u);
        return true;
      }
      r.fail_invalid_value(describe_number(n), name);
      break;
    case JsonNumber::Kind::i64:
      if (n.i >= min) {
        out = n.i;
        return true;
      }
      r.fail_invalid_value(describe_number(n), name);
      break;
    case JsonNumber::Kind::f64:
      if (n.integer_text && n.f == 0.0) {  // -0
        out = 0;
        return true;
      }
      if (n.integer_text) {
        r.fail_invalid_value(describe_number(n), name);
      } else {
        r.fail_invalid_type(describe_number(n), name);
      }
      break;
  }
  r.fix_position();
  return false;
}

template <class T>
bool read_unsigned_as(JsonReader& r, std::string_view name, T& out) {
  uint64_t v = 0;
  if (!read_unsigned(r, std::numeric_limits<T>::max(), name, v)) return false;
  out = static_cast<T>(v);
  return true;
}

template <class T>
bool read_signed_as(JsonReader& r, std::string_view name, T& out) {
  int64_t v = 0;
  if (!read_signed(r, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), name, v)) return false;
  out = static_cast<T>(v);
  return true;
}

double number_as_double(const JsonNumber& n) {
  switch (n.kind) {
    case JsonNumber::Kind::u64: return static_cast<double>(n.u);
    case JsonNumber::Kind::i64: return static_cast<double>(n.i);
    case JsonNumber::Kind::f64: return n.f;
  }
  return 0.0;
}

}  // namespace

bool read_json(JsonReader& r, uint8_t& out) { return read_unsigned_as(r, "u8", out); }
bool read_json(JsonReader& r, uint16_t& out) { return read_unsigned_as(r, "u16", out); }
bool read_json(JsonReader& r, uint32_t& out) { return read_unsigned_as(r, "u32", out); }
bool read_json(JsonReader& r, uint64_t& out) { return read_unsigned_as(r, "u64", out); }
bool read_json(JsonReader& r, int8_t& out) { return read_signed_as(r, "i8", out); }
bool read_json(JsonReader& r, int16_t& out) { return read_signed_as(r, "i16", out); }
bool read_json(JsonReader& r, int32_t& out) { return read_signed_as(r, "i32", out); }
bool read_json(JsonReader& r, int64_t& out) { return read_signed_as(r, "i64", out); }

bool read_json(JsonReader& r, float& out) {
  JsonNumber n;
  if (!read_number(r, "f32", n)) return false;
  switch (n.kind) {
    case JsonNumber::Kind::u64: out = static_cast<float>(n.u); break;
    case JsonNumber::Kind::i64: out = static_cast<float>(n.i); break;
    case JsonNumber::Kind::f64: out = round_to_f32(n.f); break;
  }
  return true;
}

bool read_json(JsonReader& r, double& out) {
  JsonNumber n;
  if (!read_number(r, "f64", n)) return false;
  out = number_as_double(n);
  return true;
}

bool read_json(JsonReader& r, bool& out) {
  int c = r.peek_value();
  if (c < 0) return r.fail_peek(JsonSyntax::eof_while_parsing_value);
  if (c == 't') {
    r.eat();
    if (!r.parse_ident("rue")) return false;
    out = true;
    return true;
  }
  if (c == 'f') {
    r.eat();
    if (!r.parse_ident("alse")) return false;
    out = false;
    return true;
  }
  return r.invalid_type("a boolean");
}

bool read_json(JsonReader& r, std::string& out) {
  int c = r.peek_value();
  if (c < 0) return r.fail_peek(JsonSyntax::eof_while_parsing_value);
  if (c != '"') return r.invalid_type("a string");
  r.eat();
  std::string_view text;
  if (!r.parse_string(text)) return false;
  out.assign(text);
  return true;
}

bool read_json(JsonReader& r, JsonRaw& out) { return r.raw_value(out.text); }

bool read_json_enum(JsonReader& r, const std::string_view* spellings, size_t count, uint8_t& code) {
  auto variant = [&](std::string_view text) {
    for (size_t k = 0; k < count; ++k) {
      if (spellings[k] == text) {
        code = static_cast<uint8_t>(k);
        return true;
      }
    }
    std::string message = "unknown variant `";
    message.append(text).append("`, expected ");
    if (count == 1) {
      message.append("`").append(spellings[0]).append("`");
    } else if (count == 2) {
      message.append("`").append(spellings[0]).append("` or `").append(spellings[1]).append("`");
    } else {
      message += "one of ";
      for (size_t k = 0; k < count; ++k) {
        if (k > 0) message += ", ";
        message.append("`").append(spellings[k]).append("`");
      }
    }
    r.fail_data(std::move(message));
    r.fix_position();
    return false;
  };
  int c = r.peek_value();
  if (c < 0) return r.fail_peek(JsonSyntax::eof_while_parsing_value);
  if (c == '"') {
    r.eat();
    std::string_view text;
    return r.parse_string(text) && variant(text);
  }
  if (c != '{') return r.fail_peek(JsonSyntax::expected_value);
  // The keyed form: {"spelling": null}.
  if (!r.enter()) return false;
  r.eat();
  c = r.peek_value();
  if (c < 0) return r.fail_peek(JsonSyntax::eof_while_parsing_value);
  if (c == '}') return r.fail_peek(JsonSyntax::expected_value);
  if (c != '"') return r.fail_peek(JsonSyntax::key_must_be_a_string);
  r.eat();
  std::string_view text;
  if (!r.parse_string(text) || !variant(text) || !r.map_colon()) return false;
  c = r.peek_value();
  if (c < 0) return r.fail_peek(JsonSyntax::eof_while_parsing_value);
  if (c != 'n') return r.invalid_type("unit");
  r.eat();
  if (!r.parse_ident("ull")) return false;
  r.leave();
  c = r.peek_value();
  if (c == '}') {
    r.eat();
    return true;
  }
  if (c < 0) return r.fail_at(JsonSyntax::eof_while_parsing_object);
  return r.fail_peek(JsonSyntax::expected_value);
}

// --- Value tree -----------------------------------------------------------------------------

JsonValue JsonValue::boolean(bool v) {
  JsonValue value;
  value.kind = Kind::boolean;
  value.b = v;
  return value;
}

JsonValue JsonValue::unsigned_int(uint64_t v) {
  JsonValue value;
  value.kind = Kind::u64;
  value.u = v;
  return value;
}

JsonValue JsonValue::signed_int(int64_t v) {
  if (v >= 0) return unsigned_int(static_cast<uint64_t>(v));
  JsonValue value;
  value.kind = Kind::i64;
  value.i = v;
  return value;
}

JsonValue JsonValue::number(double v) {
  JsonValue value;
  value.kind = Kind::f64;
  value.f = v;
  return value;
}

JsonValue JsonValue::string(std::string v) {
  JsonValue value;
  value.kind = Kind::string;
  value.str = std::move(v);
  return value;
}

JsonValue JsonValue::array() {
  JsonValue value;
  value.kind = Kind::array;
  return value;
}

JsonValue JsonValue::object() {
  JsonValue value;
  value.kind = Kind::object;
  return value;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  for (const JsonMember& m : members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

bool operator==(const JsonValue& a, const JsonValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case JsonValue::Kind::null: return true;
    case JsonValue::Kind::boolean: return a.b == b.b;
    case JsonValue::Kind::u64: return a.u == b.u;
    case JsonValue::Kind::i64: return a.i == b.i;
    case JsonValue::Kind::f64: return a.f == b.f;
    case JsonValue::Kind::string: return a.str == b.str;
    case JsonValue::Kind::array: return a.items == b.items;
    case JsonValue::Kind::object:
      if (a.members.size() != b.members.size()) return false;
      for (size_t k = 0; k < a.members.size(); ++k) {
        if (a.members[k].key != b.members[k].key || !(a.members[k].value == b.members[k].value)) return false;
      }
      return true;
  }
  return false;
}

void JsonValue::set(std::string key, JsonValue value) {
  auto at = std::lower_bound(members.begin(), members.end(), key,
                             [](const JsonMember& m, const std::string& k) { return m.key < k; });
  if (at != members.end() && at->key == key) {
    at->value = std::move(value);
  } else {
    members.insert(at, JsonMember{std::move(key), std::move(value)});
  }
}

bool read_json_value(JsonReader& r, JsonValue& out, JsonObjectOrder order) {
  out = JsonValue{};
  int c = r.peek_value();
  if (c < 0) return r.fail_peek(JsonSyntax::eof_while_parsing_value);
  switch (c) {
    case 'n': r.eat(); return r.parse_ident("ull");
    case 't':
      r.eat();
      out.kind = JsonValue::Kind::boolean;
      out.b = true;
      return r.parse_ident("rue");
    case 'f':
      r.eat();
      out.kind = JsonValue::Kind::boolean;
      return r.parse_ident("alse");
    case '"': {
      r.eat();
      std::string_view text;
      if (!r.parse_string(text)) return false;
      out.kind = JsonValue::Kind::string;
      out.str.assign(text);
      return true;
    }
    case '[': {
      if (!r.enter()) return false;
      r.eat();
      out.kind = JsonValue::Kind::array;
      bool first = true, has = false, ok = true;
      for (;;) {
        if (!r.seq_next(first, has)) {
          ok = false;
          break;
        }
        if (!has) break;
        out.items.emplace_back();
        if (!read_json_value(r, out.items.back(), order)) {
          ok = false;
          break;
        }
      }
      r.leave();
      return r.end_seq(ok);
    }
    case '{': {
      if (!r.enter()) return false;
      r.eat();
      out.kind = JsonValue::Kind::object;
      bool first = true, has = false, ok = true;
      for (;;) {
        std::string_view key;
        if (!r.map_next_key(first, key, has)) {
          ok = false;
          break;
        }
        if (!has) break;
        out.members.push_back(JsonMember{std::string(key), JsonValue{}});
        if (!r.map_colon() || !read_json_value(r, out.members.back().value, order)) {
          ok = false;
          break;
        }
      }
      r.leave();
      if (ok && order == JsonObjectOrder::sorted) {
        auto& m = out.members;
        std::stable_sort(m.begin(), m.end(), [](const JsonMember& a, const JsonMember& b) { return a.key < b.key; });
        // Of equal keys the last one written wins.
        std::vector<JsonMember> kept;
        kept.reserve(m.size());
        for (size_t k = 0; k < m.size(); ++k) {
          if (k + 1 < m.size() && m[k + 1].key == m[k].key) continue;
          kept.push_back(std::move(m[k]));
        }
        m = std::move(kept);
      }
      return r.end_map(ok);
    }
    default: break;
  }
  JsonNumber n;
  if (c == '-') {
    r.eat();
    if (!r.parse_number(false, n)) return false;
  } else if (is_digit(c)) {
    if (!r.parse_number(true, n)) return false;
  } else {
    return r.fail_peek(JsonSyntax::expected_value);
  }
  switch (n.kind) {
    case JsonNumber::Kind::u64: out.kind = JsonValue::Kind::u64; out.u = n.u; break;
    case JsonNumber::Kind::i64: out.kind = JsonValue::Kind::i64; out.i = n.i; break;
    case JsonNumber::Kind::f64: out.kind = JsonValue::Kind::f64; out.f = n.f; break;
  }
  return true;
}

std::string describe_json_value(const JsonValue& value) {
  switch (value.kind) {
    case JsonValue::Kind::null: return "null";
    case JsonValue::Kind::boolean: return value.b ? "boolean `true`" : "boolean `false`";
    case JsonValue::Kind::u64: return describe_number(JsonNumber{JsonNumber::Kind::u64, value.u, 0, 0.0, false, {}});
    case JsonValue::Kind::i64: return describe_number(JsonNumber{JsonNumber::Kind::i64, 0, value.i, 0.0, false, {}});
    case JsonValue::Kind::f64: return describe_number(JsonNumber{JsonNumber::Kind::f64, 0, 0, value.f, false, {}});
    case JsonValue::Kind::string: return "string " + quote_found_string(value.str);
    case JsonValue::Kind::array: return "sequence";
    case JsonValue::Kind::object: return "map";
  }
  return "?";
}

bool read_json(JsonReader& r, JsonValue& out) { return read_json_value(r, out, JsonObjectOrder::sorted); }

Result<JsonValue> parse_json_value(std::string_view text) {
  return parse_json_document<JsonValue>(
      text, [](JsonReader& r, JsonValue& v) { return read_json_value(r, v, JsonObjectOrder::sorted); });
}

Result<JsonValue> parse_json_value_in_text_order(std::string_view text) {
  return parse_json_document<JsonValue>(
      text, [](JsonReader& r, JsonValue& v) { return read_json_value(r, v, JsonObjectOrder::text); });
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

void write_json_value(JsonWriter& w, const JsonValue& value) {
  switch (value.kind) {
    case JsonValue::Kind::null: w.null(); return;
    case JsonValue::Kind::boolean: w.boolean(value.b); return;
    case JsonValue::Kind::u64: w.u64(value.u); return;
    case JsonValue::Kind::i64: w.i64(value.i); return;
    case JsonValue::Kind::f64: w.f64(value.f); return;
    case JsonValue::Kind::string: w.string(value.str); return;
    case JsonValue::Kind::array:
      w.begin_array();
      for (const JsonValue& item : value.items) write_json_value(w, item);
      w.end_array();
      return;
    case JsonValue::Kind::object:
      w.begin_object();
      for (const JsonMember& m : value.members) {
        w.key(m.key);
        write_json_value(w, m.value);
      }
      w.end_object();
      return;
  }
}

std::string to_json_text(const JsonValue& value, JsonWriter::Style style) {
  JsonWriter w(style);
  write_json_value(w, value);
  return w.take();
}

}  // namespace ruv::formats
