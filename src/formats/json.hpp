#pragma once
// The program's JSON, read and held by nlohmann-json. The library reads the text: its SAX
// interface hands every token to a JsonReader, which passes it to the reader of the value it
// belongs to (the readers of "formats/json_record.hpp" put it straight into their records), and
// its trees are the program's free-form values (JsonValue). What stays the program's own: the
// readers of the records, the texts and places of their faults (the library words and places its
// faults otherwise), and the writer, whose number and string text the library cannot give
// (JsonWriter says why).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "formats/json_fwd.hpp"
#include "platform/result.hpp"

namespace ruv::formats {

// JsonValue and JsonValueInTextOrder ("formats/json_fwd.hpp") are the library's trees. Read from
// text, a number is unsigned when written without minus sign, fraction or exponent and not above
// 2^64-1, signed when written with a minus sign, without fraction or exponent, from -2^63 to -1,
// and a double otherwise (so -0 is the double -0.0).

// The member of an object with this key (of a repeated key the first), or null when there is
// none or the value is no object.
const JsonValue* json_member(const JsonValue& object, std::string_view key);
JsonValue* json_member(JsonValue& object, std::string_view key);
const JsonValueInTextOrder* json_member(const JsonValueInTextOrder& object, std::string_view key);
// An integer held as a tree read from text holds it: unsigned unless negative.
JsonValue json_integer(int64_t value);
// Whether two trees are the same as the program compares them: the same kind of value at every
// place and the same content, an integer never the same as a float (1 and 1.0 differ, which the
// library's operator== does not tell), an object's members compared in order.
bool json_same(const JsonValue& a, const JsonValue& b);
bool json_same(const std::optional<JsonValue>& a, const std::optional<JsonValue>& b);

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

// A JSON number as the readers class it: an unsigned integer when written without minus sign,
// fraction or exponent and not above 2^64-1; a signed integer when written with a minus sign,
// without fraction or exponent, from -2^63 to -1; otherwise a float (so -0 is a float).
// `integer_text` tells that it was written without fraction or exponent, which is how the
// JsonIntegerText::as_written readers take such a number held as a float; `text` is the number
// as written.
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

// How a document's integer readers take a number written without fraction or exponent that is
// held as a float: -0, and an integer beyond the 64-bit range.
enum class JsonIntegerText : uint8_t {
  // As the integer its text writes: -0 is 0, and one beyond 64 bits is an integer out of every
  // range ("invalid value"). The level-package and save records, and the netplay messages.
  as_written,
  // As the float it is held as, which no integer reader takes ("invalid type"). The records of
  // the data formats: the bundle and impostor indexes and the lines of a recording.
  as_held,
};

// "integer `{}`" or "floating point `{}`": how a fault message names a number it found, a float in
// the shortest text that reads back as the same double. Read as written, a number without fraction
// or exponent is named as an integer, one beyond 64 bits by its digits.
std::string describe_number(const JsonNumber& number, JsonIntegerText integers = JsonIntegerText::as_written);

// How a fault message names a value it found: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"text\"", "sequence" or "map".
std::string describe_json_value(const JsonValue& value);
std::string describe_json_value(const JsonValueInTextOrder& value);

// --- Reading ----------------------------------------------------------------------------------
//
// A JsonReader reads one document into one value. The library parses the text and calls the
// reader for every token; the reader hands it to the reader of the value the token belongs to,
// described by a JsonType: a scalar (null, boolean, number, string) to `scalar`, an array or
// object to `open`, which sets up the frame that then takes the array's elements (`element`
// names the slot of each) or the object's members (`member`) until the closing bracket
// (`close`). A value whose slot has no type is skipped: checked as JSON and dropped.
//
// The first fault ends the read. A fault of the data (a wrong type, a value out of range, a
// missing or repeated key, a wrong length) is raised by the type's reader with its place; a
// fault of the syntax, which the library finds, is named by the reader from the bytes where the
// library stopped, by the rules of the value being read there (an enumeration, say, refuses
// whatever is neither string nor object without reading it) — so that both come with the texts
// and places the reading rules give, which the library's own do not match.

class JsonReader;
struct JsonType;

// The value being read at a place: its type and the object it fills. No type: skipped.
struct JsonSlot {
  const JsonType* type = nullptr;
  void* target = nullptr;
};

// How the first token of a value is met, for naming a syntax fault found there. any: the token
// is read whole, its strings checked to be UTF-8; present: the same, but an input that ends where
// the value should start is "expected value" (a value its reader looks at before it reads it);
// enumeration: anything but a string or an object is "expected value"; enumeration_or_null: the
// same, but null is read; skipped: its strings are not checked to be UTF-8 and its numbers are
// never out of range.
enum class JsonExpect : uint8_t { any, present, enumeration, enumeration_or_null, skipped };

// How an open frame takes what follows an element or member, for naming a syntax fault there.
// standard: a comma and another, or the end; full: an array that can take no further element
// (anything but its end is "trailing characters"); enumeration: the keyed form of an
// enumeration, which ends after its one member.
enum class JsonFrameRule : uint8_t { standard, full, enumeration };

// A scalar token: null, boolean, number or string.
struct JsonScalar {
  enum class Kind : uint8_t { null, boolean, number, string };
  Kind kind = Kind::null;
  bool boolean = false;
  JsonNumber number;
  std::string* text = nullptr;  // a string's decoded text; the reader of the value may move it
};

// An array or object being read. `type` and `target` are the reader's whose value it is (an
// open may put an inner reader's there, as an optional value does); `count`, `seen` and
// `member` are the reader's to keep its place with.
struct JsonFrame {
  const JsonType* type = nullptr;
  void* target = nullptr;
  bool object = false;
  uint32_t count = 0;
  uint64_t seen = 0;
  JsonSlot member;  // an object's: the slot of the member whose key was read last
};

struct JsonType {
  JsonExpect expect = JsonExpect::any;
  // The reader's own data (a record's field table, an enumeration's spellings, an inner type).
  const void* desc = nullptr;
  bool (*scalar)(JsonReader& r, const JsonType& type, void* target, JsonScalar& value) = nullptr;
  // '[' or '{' was read (frame.object says which): refuses it, or sets the frame up.
  bool (*open)(JsonReader& r, JsonFrame& frame) = nullptr;
  // The slot of the next element of an array, or a fault.
  bool (*element)(JsonReader& r, JsonFrame& frame, JsonSlot& slot) = nullptr;
  // The slot of the member whose key was read, or a fault.
  bool (*member)(JsonReader& r, JsonFrame& frame, std::string& key, JsonSlot& slot) = nullptr;
  // The closing bracket was read.
  bool (*close)(JsonReader& r, JsonFrame& frame) = nullptr;
  // What follows an element or member of the open frame, and how its next element is met.
  JsonFrameRule (*rule)(const JsonFrame& frame) = nullptr;
  JsonExpect (*element_expect)(const JsonFrame& frame) = nullptr;
  // A value read as its raw text: it is skipped, then handed over as it stands in the input.
  bool (*raw)(JsonReader& r, void* target, std::string_view text) = nullptr;
};

class JsonReader {
 public:
  // The nesting budget: at most this many less one arrays and objects read at once (skipped
  // values do not count).
  static constexpr size_t kNestingBudget = 128;

  explicit JsonReader(std::string_view input, JsonIntegerText integers = JsonIntegerText::as_written)
      : input_(input), integers_(integers) {}

  // Reads the whole input as one value of `type` into `target` (which holds its initial value),
  // then only white space. False on a fault, which error() holds.
  bool read(const JsonType& type, void* target);

  std::string_view input() const { return input_; }
  JsonIntegerText integers() const { return integers_; }
  const JsonError& error() const { return error_; }

  // The token being handled: where it starts and the byte after it; the end of the one before.
  size_t token_start() const { return token_start_; }
  size_t token_end() const { return token_end_; }
  size_t previous_end() const { return last_end_; }
  // Whether the token being handled opens an array or object.
  bool at_open() const { return at_open_; }
  // The arrays whose '[' was read so far, skipped ones too (the one being opened included).
  size_t arrays_opened() const { return arrays_opened_; }
  // What the readers of one document share, given by the reader's user.
  void set_context(void* context) { context_ = context; }
  void* context() const { return context_; }
  // The first byte from `offset` on that is not white space (or the end).
  size_t skip_white_space(size_t offset) const;

  // Faults. Each keeps the first fault only, placed after `consumed` bytes of the input, and
  // returns false.
  bool fail(std::string message, size_t consumed);
  bool fail(JsonSyntax fault, size_t consumed);
  // A syntax fault found on looking at the first byte of the token being handled.
  bool fail_at_token(JsonSyntax fault) { return fail(fault, token_start_ + 1); }
  // A fault of the value being handled: after a scalar, before the bracket of an array or object.
  bool fail_at_value(std::string message) { return fail(std::move(message), at_open_ ? token_start_ : token_end_); }
  // "invalid type: {found}, expected {expected}" for the value being handled.
  bool fail_invalid_type(std::string_view found, std::string_view expected);
  bool fail_invalid_type(const JsonScalar& found, std::string_view expected);
  // "invalid value: {found}, expected {expected}".
  bool fail_invalid_value(std::string_view found, std::string_view expected);
  // "invalid length {length}, expected {expected}", at the closing bracket being handled.
  bool fail_invalid_length(uint64_t length, std::string_view expected);
  // A fault found on a key, placed after it, the white space after it and a closing brace.
  bool fail_after_key(std::string message);
  // A fault found once the colon after a key is read, placed after the colon; a colon that is not
  // there is the fault instead.
  bool fail_after_colon(std::string message);

 private:
  class Input;  // the cursor through which the library reads the input
  struct Sax;   // the handler of the library's events
  enum class Event : uint8_t { none, open, key, value };

  bool scalar_event(JsonScalar& value, bool lexed_as_float);
  bool open_event(bool object);
  bool close_event();
  bool key_event(std::string& key);
  bool take_slot(JsonSlot& slot);
  bool settle_number(JsonScalar& value, bool lexed_as_float, bool skipping);
  bool settle_float(JsonScalar& value, bool skipping);
  void finish_value();
  void arm_skipping();
  void name_syntax_fault(bool number_overflow);
  void place(size_t consumed);

  std::string_view input_;
  JsonIntegerText integers_ = JsonIntegerText::as_written;
  // The library reads the input through a cursor at `pos_`; while a value is skipped it is shown
  // bytes that keep its syntax but let it pass what the reading rules let a skipped value pass.
  size_t pos_ = 0;
  size_t token_begin_ = 0;           // where the cursor saw the last token begin
  std::string_view plain_text_;      // the text of the string the library was shown as empty
  size_t digits_passed_ = 0;         // the digits of a skipped number the library was not shown
  bool skip_view_ = false;
  uint8_t skip_state_ = 0;

  size_t last_end_ = 0;
  size_t token_start_ = 0;
  size_t token_end_ = 0;
  bool at_open_ = false;
  Event last_event_ = Event::none;
  size_t arrays_opened_ = 0;
  void* context_ = nullptr;

  JsonSlot root_;
  bool root_taken_ = false;
  std::vector<JsonFrame> frames_;
  // A skipped value: the arrays (true) and objects open inside it, and a raw reader's slot and
  // the first byte of its value.
  std::vector<bool> skipped_;
  JsonSlot raw_;
  size_t raw_start_ = 0;

  bool failed_ = false;
  JsonError error_;
};

// The raw text of one value, as a view of the input (escapes unresolved, white space inside
// kept): the value is checked as a skipped one is.
struct JsonRaw {
  std::string_view text;

  friend bool operator==(const JsonRaw&, const JsonRaw&) = default;
};

// Readers of value trees and of raw text; "formats/json_record.hpp" names the readers of every
// other type and reads whole documents (parse_json_document).
extern const JsonType kJsonValueType;
extern const JsonType kJsonValueInTextOrderType;
extern const JsonType kJsonRawType;
constexpr const JsonType& json_type(JsonValue*) { return kJsonValueType; }
constexpr const JsonType& json_type(JsonValueInTextOrder*) { return kJsonValueInTextOrderType; }
constexpr const JsonType& json_type(JsonRaw*) { return kJsonRawType; }

// A whole document as a sorted tree.
Result<JsonValue> parse_json_value(std::string_view text);
// A whole document as a tree in text order (repeated keys kept).
Result<JsonValueInTextOrder> parse_json_value_in_text_order(std::string_view text);

// --- Writer -----------------------------------------------------------------------------------

// Shortest decimal text that reads back as the same number: "1.0", "0.5", "1e20", "1.5e-7".
// Non-finite values have no JSON text; callers write null for them.
std::string format_f32(float value);
std::string format_f64(double value);
void append_f32(std::string& out, float value);
void append_f64(std::string& out, double value);
// A JSON string: quote, backslash and control characters escaped (\b \t \n \f \r, others
// \u00xx), everything else (slash, DEL, non-ASCII) unchanged. Bytes that are not UTF-8 are
// copied as they stand.
void append_json_string(std::string& out, std::string_view text);

// Writes JSON text. Compact: no white space. Pretty: every element of an array or object on a
// line of its own, indented by two spaces per level, ": " after a key; empty ones as [] and {}.
//
// The writer is the program's own, not the library's serializer, because the library cannot
// write the bytes the program's files have always held: it writes every float as a double
// ("0.10000000149011612" for the single-precision 0.1, which the program writes "0.1") with a
// signed, two-digit exponent ("1e+20", "1.5e-07" where the program writes "1e20", "1.5e-7"),
// and it throws on, or replaces, bytes of a string that are not UTF-8, which the program copies
// (a name taken from a file path, say), so that a file written before is written again byte
// for byte and nothing a player typed or named makes a writer fail.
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

// A tree's text: every object's members in the order the tree holds them.
void write_json_value(JsonWriter& w, const JsonValue& value);
void write_json_value(JsonWriter& w, const JsonValueInTextOrder& value);
std::string to_json_text(const JsonValue& value, JsonWriter::Style style = JsonWriter::Style::compact);
std::string to_json_text(const JsonValueInTextOrder& value, JsonWriter::Style style = JsonWriter::Style::compact);

}  // namespace ruv::formats
