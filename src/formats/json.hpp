#pragma once
// JSON text for every record of the data formats: a pull reader with exact fault messages and
// byte-counted positions, the readers of plain values, a value tree, and a writer of compact and
// pretty text. Records are read by the table-driven readers of "formats/json_record.hpp".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace ruv::formats {

// The fault of a JSON read: its message, and the line (from 1) and column (bytes of that line
// consumed) where reading stopped. Line 0 means no place in a text (a fault found in a value tree).
struct JsonError {
  std::string message;
  uint64_t line = 0;
  uint64_t column = 0;
};

// "{message} at line {line} column {column}", or the message alone when there is no place.
std::string to_string(const JsonError& error);
inline Error to_error(const JsonError& error) { return Error{to_string(error)}; }

// Faults of the JSON syntax, each with its fixed message (to_string).
enum class JsonSyntax : uint8_t {
  eof_while_parsing_list,
  eof_while_parsing_object,
  eof_while_parsing_string,
  eof_while_parsing_value,
  expected_colon,
  expected_list_comma_or_end,
  expected_object_comma_or_end,
  expected_ident,
  expected_value,
  expected_quote,
  invalid_escape,
  invalid_number,
  number_out_of_range,
  invalid_unicode_code_point,
  control_character_in_string,
  key_must_be_a_string,
  lone_leading_surrogate,
  unexpected_end_of_hex_escape,
  trailing_comma,
  trailing_characters,
  recursion_limit_exceeded,
};
std::string_view to_string(JsonSyntax fault);

// A JSON number as the reader classifies it: an unsigned integer when written without minus
// sign, fraction or exponent and not above 2^64-1; a signed integer when written with a minus
// sign, without fraction or exponent, from -2^63 to -1; otherwise a float (so -0 is a float).
// `integer_text` tells that it was written without fraction or exponent: the record readers take
// such a number as an integer even where it is held as a float (-0 is the integer 0, and one
// beyond 64 bits is an integer out of every range); `text` is the number as written.
struct JsonNumber {
  enum class Kind : uint8_t { u64, i64, f64 };
  Kind kind = Kind::u64;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0.0;
  bool integer_text = false;
  std::string_view text;
};

// The nearest single-precision value; beyond the float range the infinity of the sign.
float round_to_f32(double value);

// A text in double quotes with quote, backslash and control characters escaped ("\t", "\0",
// "\u{1b}"), as fault messages and debug texts show it. The text must be valid UTF-8.
std::string quote_debug_text(std::string_view text);

// "integer `{}`" or "floating point `{}`": how a fault message names a number it found. A number
// written without fraction or exponent is named as an integer, one beyond 64 bits by its digits.
std::string describe_number(const JsonNumber& number);

// The pull reader over one input. Every operation returns false on a fault and leaves the
// first fault in error(); after a fault the reader is not used further.
//
// Places of faults: a syntax fault found on looking at a byte counts that byte as consumed
// (fail_peek); one found after consuming counts what was consumed (fail_at). A fault of the data
// (wrong type, out of range, missing or repeated key, wrong length) takes its place from the
// value or container that holds it, once that has been read as far as it goes (fix_position).
class JsonReader {
 public:
  // The nesting budget: at most this many less one arrays and objects open at once.
  static constexpr int kNestingBudget = 128;

  explicit JsonReader(std::string_view input) : input_(input) {}

  std::string_view input() const { return input_; }
  size_t offset() const { return pos_; }
  bool failed() const { return failed_; }
  const JsonError& error() const { return error_; }

  // Next byte, or -1 at the end of the input.
  int peek() const { return pos_ < input_.size() ? static_cast<unsigned char>(input_[pos_]) : -1; }
  void eat() { ++pos_; }
  // Skips white space (space, tab, line feed, carriage return), then peek().
  int peek_value();

  bool fail_at(JsonSyntax fault);
  bool fail_peek(JsonSyntax fault);
  // A data fault whose place is settled by fix_position.
  bool fail_data(std::string message);
  void fix_position();

  // Entering the array or object whose opening byte is next (not yet eaten).
  bool enter();
  void leave() { ++budget_; }

  // After the first letter of true, false or null was eaten: the remaining letters.
  bool parse_ident(std::string_view rest);
  // After the opening quote was eaten: the string with its escapes resolved, checked to be
  // UTF-8. The view is valid until the next string is read.
  bool parse_string(std::string_view& out);
  // After the opening quote was eaten: the string checked and dropped, escapes unresolved.
  bool ignore_string();
  // After an optional minus sign was eaten (positive tells whether there was none).
  bool parse_number(bool positive, JsonNumber& out);
  // One value of any kind, checked and dropped; the nesting budget is not spent.
  bool skip_value();
  // One value of any kind, checked; its text from first to last byte.
  bool raw_value(std::string_view& out);
  // The value at the current place is of the wrong type for `expected`: reads its first token
  // and fails with "invalid type: {found}, expected {expected}" (or a syntax fault).
  bool invalid_type(std::string_view expected);
  // "invalid type: {found}, expected {expected}" / "invalid value: ..." without reading.
  bool fail_invalid_type(std::string_view found, std::string_view expected);
  bool fail_invalid_value(std::string_view found, std::string_view expected);
  bool fail_invalid_length(uint64_t length, std::string_view expected);

  // Arrays: after '[' was eaten. Whether another element follows (eats the comma before it).
  bool seq_next(bool& first, bool& has_next);
  // Closes the array whose elements were read with result `ok`; fixes a pending data fault.
  bool end_seq(bool ok);
  // Objects: after '{' was eaten. The next key, if any (eats the comma before it and the key).
  bool map_next_key(bool& first, std::string_view& key, bool& has_key);
  bool map_colon();
  bool end_map(bool ok);

  // End of the document: only white space may remain.
  bool finish();

 private:
  bool fail_syntax(JsonSyntax fault, size_t at);
  void set_position(size_t at);
  void end_seq_moves();
  void end_map_moves();
  bool scan_number(bool positive, bool skipping, JsonNumber* out);
  bool parse_escape(std::string& out);
  bool decode_hex_escape(uint16_t& out);
  bool ignore_escape();

  std::string_view input_;
  size_t pos_ = 0;
  int budget_ = kNestingBudget;
  bool failed_ = false;
  bool positioned_ = false;
  JsonError error_;
  std::string scratch_;
};

// Readers of plain values at the reader's current place (white space before the value is
// skipped). Integers take a JSON number without fraction or exponent within their width; floats
// take any number, rounded to the nearest value; strings are resolved and checked.
bool read_json(JsonReader& r, uint8_t& out);
bool read_json(JsonReader& r, uint16_t& out);
bool read_json(JsonReader& r, uint32_t& out);
bool read_json(JsonReader& r, uint64_t& out);
bool read_json(JsonReader& r, int8_t& out);
bool read_json(JsonReader& r, int16_t& out);
bool read_json(JsonReader& r, int32_t& out);
bool read_json(JsonReader& r, int64_t& out);
bool read_json(JsonReader& r, float& out);
bool read_json(JsonReader& r, double& out);
bool read_json(JsonReader& r, bool& out);
bool read_json(JsonReader& r, std::string& out);

// A unit enumeration given by its spellings in code order, read from its string or from the
// one-key object {"spelling": null}; the code is the position of the spelling.
bool read_json_enum(JsonReader& r, const std::string_view* spellings, size_t count, uint8_t& code);

// The raw text of one value, as a view of the input.
struct JsonRaw {
  std::string_view text;
};
bool read_json(JsonReader& r, JsonRaw& out);

// Reads one whole document: the value by `read`, then only white space.
template <class T, class Read>
Result<T> parse_json_document(std::string_view input, Read read) {
  JsonReader reader(input);
  T value{};
  if (read(reader, value) && reader.finish()) return value;
  return to_error(reader.error());
}

// --- Value tree -------------------------------------------------------------------------------

struct JsonMember;

// A JSON value of any kind. Numbers keep the reader's classification (JsonNumber).
struct JsonValue {
  enum class Kind : uint8_t { null, boolean, u64, i64, f64, string, array, object };
  Kind kind = Kind::null;
  bool b = false;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0.0;
  std::string str;
  std::vector<JsonValue> items;      // array
  std::vector<JsonMember> members;   // object

  static JsonValue boolean(bool v);
  static JsonValue unsigned_int(uint64_t v);
  static JsonValue signed_int(int64_t v);  // negative values are held as i64, others as u64
  static JsonValue number(double v);
  static JsonValue string(std::string v);
  static JsonValue array();
  static JsonValue object();

  bool is_null() const { return kind == Kind::null; }
  // The member of an object with this key (the first one, when the object keeps repeats).
  const JsonValue* find(std::string_view key) const;
  // Sets a member of an object kept in ascending key order (inserting or replacing).
  void set(std::string key, JsonValue value);
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// Same kind and same content, members compared in the order held.
bool operator==(const JsonValue& a, const JsonValue& b);

// One value as a tree. Sorted: an object's members stand in ascending byte order of their keys
// and a repeated key keeps its last value. In text order: members as written, repeats kept.
enum class JsonObjectOrder : uint8_t { sorted, text };
bool read_json_value(JsonReader& r, JsonValue& out, JsonObjectOrder order = JsonObjectOrder::sorted);
bool read_json(JsonReader& r, JsonValue& out);

// How a fault message names a value it found: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"text\"", "sequence" or "map".
std::string describe_json_value(const JsonValue& value);

// A whole document as a sorted tree.
Result<JsonValue> parse_json_value(std::string_view text);
// A whole document as a tree in text order (repeated keys kept).
Result<JsonValue> parse_json_value_in_text_order(std::string_view text);

// --- Writer -----------------------------------------------------------------------------------

// Shortest decimal text that reads back as the same number: "1.0", "0.5", "1e20", "1.5e-7".
// Non-finite values have no JSON text; callers write null for them.
std::string format_f32(float value);
std::string format_f64(double value);
void append_f32(std::string& out, float value);
void append_f64(std::string& out, double value);
// A JSON string: quote, backslash and control characters escaped (\b \t \n \f \r, others
// \u00xx), everything else (slash, DEL, non-ASCII) unchanged.
void append_json_string(std::string& out, std::string_view text);

// Writes JSON text. Compact: no white space. Pretty: every element of an array or object on a
// line of its own, indented by two spaces per level, ": " after a key; empty ones as [] and {}.
class JsonWriter {
 public:
  enum class Style : uint8_t { compact, pretty };
  explicit JsonWriter(Style style = Style::compact) : style_(style) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member of the open object.
  void key(std::string_view name);

  void null();
  void boolean(bool value);
  void u64(uint64_t value);
  void i64(int64_t value);
  // Floats in shortest text; NaN and infinities as null.
  void f32(float value);
  void f64(double value);
  void string(std::string_view value);
  // A value that is already JSON text.
  void raw(std::string_view json);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent(size_t level);

  struct Frame {
    bool object;
    uint32_t count;
  };
  std::string out_;
  Style style_;
  std::vector<Frame> frames_;
  bool after_key_ = false;
};

void write_json_value(JsonWriter& w, const JsonValue& value);
std::string to_json_text(const JsonValue& value, JsonWriter::Style style = JsonWriter::Style::compact);

}  // namespace ruv::formats
