/*
 * Reads wire messages from JSON text in two readings of the same text, and writes values as debug
 * text for messages. The first reading accepts every shape and notes how many elements each array
 * has; the second fills the target and looks those counts up when an array opens, so a wrong
 * length is refused before an element is stored. Counts are found by the order in which arrays
 * open, so both readings must number them alike. What a value may look like is set by `JsonType`
 * tables of callbacks, which share the reader's context and keep their progress in the frame. A
 * callback that refuses reports the message through the reader and returns its result.
 */
#include "app/net/wire.hpp"

#include <array>

namespace ruv::app::net::wire {

using formats::JsonReader;
using formats::JsonType;
using formats::JsonValue;

std::string debug_value(sim::GameId v) {
  switch (v) {
    case sim::GameId::vn1:
      return "Vn1";
    case sim::GameId::vn1uf:
      return "Vn1uf";
    case sim::GameId::vn2:
      return "Vn2";
  }
  return "?";
}

// Calls itself for nested values: {"a":[1,true]} gives Object {"a": Array [Number(1),
// Bool(true)]}.
std::string debug_json(const JsonValue& v) {
  switch (v.type()) {
    case JsonValue::value_t::boolean:
      return v.get<bool>() ? "Bool(true)" : "Bool(false)";
    // Unsigned numbers have a case of their own because those above the int64_t range would be
    // changed by the signed read below.
    case JsonValue::value_t::number_unsigned:
      return "Number(" + std::to_string(v.get<uint64_t>()) + ")";
    case JsonValue::value_t::number_integer:
      return "Number(" + std::to_string(v.get<int64_t>()) + ")";
    case JsonValue::value_t::number_float:
      return "Number(" + formats::format_f64(v.get<double>()) + ")";
    case JsonValue::value_t::string:
      return "String(" + formats::quote_debug_text(v.get_ref<const std::string&>()) + ")";
    case JsonValue::value_t::array: {
      std::string text = "Array [";
      for (size_t k = 0; k < v.size(); ++k) text += (k > 0 ? ", " : "") + debug_json(v[k]);
      return text + "]";
    }
    case JsonValue::value_t::object: {
      std::string text = "Object {";
      bool first = true;
      for (auto m = v.begin(); m != v.end(); ++m) {
        text += (first ? "" : ", ") + formats::quote_debug_text(m.key()) + ": " + debug_json(m.value());
        first = false;
      }
      return text + "}";
    }
    // Takes null and also the library's binary and discarded kinds, which have no text of their
    // own here.
    default:
      return "Null";
  }
}

// Counts the value itself and everything nested in it, but not the member names: {"a":[1,2]} gives
// 4, for the object, the array and two numbers.
size_t json_nodes(const JsonValue& v) {
  size_t n = 1;
  if (v.is_structured()) {
    for (const JsonValue& item : v) n += json_nodes(item);
  }
  return n;
}

// Length 1 with "struct X" and 2 fields gives "invalid length 1, expected struct X with 2
// elements"; with 0 fields the text ends after `what`.
std::string length_error(size_t length, std::string_view what, size_t fields) {
  std::string text = "invalid length " + std::to_string(length) + ", expected ";
  text.append(what);
  if (fields > 0) text += " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
  return text;
}

// --- The first reading ------------------------------------------------------------------------

namespace {

// The cast is unchecked, so the reader's context must be an `ArrayCounts`, as `read_text` sets it.
// The nested reader in `json_value_raw` is given no such context and must not get here.
ArrayCounts& counts_of(void* context) { return *static_cast<ArrayCounts*>(context); }

bool check_scalar(JsonReader&, const JsonType&, void*, formats::JsonScalar&) { return true; }

bool check_open(JsonReader& r, formats::JsonFrame& frame) {
  if (!frame.object) note_array_open(r, frame);
  return true;
}

// The count raised here is what `note_array_close` stores. Handing the same type down makes arrays
// at every depth counted as well.
bool check_element(JsonReader&, formats::JsonFrame& frame, formats::JsonSlot& slot) {
  ++frame.count;
  slot = formats::JsonSlot{&check_type(), frame.target};
  return true;
}

bool check_member(JsonReader&, formats::JsonFrame& frame, std::string&, formats::JsonSlot& slot) {
  slot = formats::JsonSlot{&check_type(), frame.target};
  return true;
}

bool check_close(JsonReader& r, formats::JsonFrame& frame) {
  if (!frame.object) note_array_close(r, frame);
  return true;
}

formats::JsonExpect any_element(const formats::JsonFrame&) { return formats::JsonExpect::any; }

}  // namespace

const JsonType& check_type() {
  static constexpr JsonType type{formats::JsonExpect::any, nullptr,        &check_scalar,  &check_open,
                                 &check_element,            &check_member,  &check_close,   &standard_rule,
                                 &any_element,              nullptr};
  return type;
}

// The frame keeps the array's place among the counts in `seen`.
void note_array_open(JsonReader& r, formats::JsonFrame& frame) {
  // The entry is made at the opening, with 0 until the close, so the counts stand in opening
  // order: [[1,2],[3]] ends as 2, 2, 1.
  ArrayCounts& counts = counts_of(r.context());
  frame.seen = counts.counts.size();
  counts.counts.push_back(0);
}

// Writes through the kept index rather than to the last entry, because inner arrays have added
// their own entries since this one opened.
void note_array_close(JsonReader& r, const formats::JsonFrame& frame) {
  counts_of(r.context()).counts[frame.seen] = frame.count;
}

// --- The second reading -----------------------------------------------------------------------

uint32_t array_length(const JsonReader& r) {
  // Gives the length of the array opened last, so it has to be asked in that array's open
  // callback, before an inner array opens. An index beyond the counts gives 0.
  const ArrayCounts& counts = *static_cast<const ArrayCounts*>(r.context());
  const size_t index = r.arrays_opened() - 1;
  return index < counts.counts.size() ? counts.counts[index] : 0;
}

bool fail(JsonReader& r, std::string message) { return r.fail(std::move(message), r.token_end()); }

// Malformed text is refused by the first reading, before `target` is touched. A failure in the
// second can leave `target` partly filled, so its content counts only on success. `counts` is
// declared outside the inner block because the second reader still needs it after the first is
// gone.
Status read_text(std::string_view text, const JsonType& type, void* target) {
  ArrayCounts counts;
  {
    JsonReader first(text);
    first.set_context(&counts);
    if (!first.read(check_type(), nullptr)) return formats::to_error(first.error());
  }
  JsonReader second(text);
  second.set_context(&counts);
  if (!second.read(type, target)) return Error{second.error().message};
  return {};
}

namespace {

// Valid only for types made by `record_type`, which put a `ReadRecord` behind `desc`.
const ReadRecord& record_of(const JsonType& type) { return *static_cast<const ReadRecord*>(type.desc); }

bool record_scalar(JsonReader& r, const JsonType& type, void*, formats::JsonScalar& value) {
  return r.fail_invalid_type(value, record_of(type).what);
}

// Checks the length of a record written as an array; one written as an object is checked by its
// members and at the close. With 1 leading element to skip, 2 needed and 3 fields, arrays of 3 or
// 4 elements pass, while one of 2 fails as length 1.
bool record_open(JsonReader& r, formats::JsonFrame& frame) {
  if (!frame.object) {
    const ReadRecord& record = record_of(*frame.type);
    const size_t count = array_length(r);
    // Taking the smaller of the two keeps this unsigned subtraction from wrapping when the array
    // is shorter than the elements to skip.
    const size_t given = count - std::min(count, record.skip_leading);
    if (given < record.needed || given > record.fields.size()) {
      return fail(r, length_error(given, record.what, record.fields.size()));
    }
  }
  return true;
}

// The field index needs no check here, since `record_open` has already refused arrays with more
// elements than there are fields. Skipped leading elements get an empty slot and are stored
// nowhere.
bool record_element(JsonReader&, formats::JsonFrame& frame, formats::JsonSlot& slot) {
  const ReadRecord& record = record_of(*frame.type);
  const size_t index = frame.count++;
  if (index < record.skip_leading) {
    slot = formats::JsonSlot{};
  } else {
    const ReadField& field = record.fields[index - record.skip_leading];
    slot = formats::JsonSlot{field.type, field.address(frame.target)};
  }
  return true;
}

bool record_member(JsonReader& r, formats::JsonFrame& frame, std::string& key, formats::JsonSlot& slot) {
  const ReadRecord& record = record_of(*frame.type);
  size_t index = 0;
  while (index < record.fields.size() && record.fields[index].name != key) ++index;
  // An unknown member is passed over, not refused, and since it leaves no mark it may even occur
  // twice.
  if (index == record.fields.size()) {
    slot = formats::JsonSlot{};
    return true;
  }
  // Each field has one bit in `frame.seen`, so a repeated member is refused instead of replacing
  // the first. This limits a record to 64 fields, as a shift by 64 or more is undefined.
  if ((frame.seen >> index) & 1u) return fail(r, "duplicate field `" + key + "`");
  frame.seen |= uint64_t{1} << index;
  const ReadField& field = record.fields[index];
  slot = formats::JsonSlot{field.type, field.address(frame.target)};
  return true;
}

bool record_close(JsonReader& r, formats::JsonFrame& frame) {
  if (!frame.object) return true;
  const ReadRecord& record = record_of(*frame.type);
  // Goes through the fields in their declared order, so the first missing one is named. A missing
  // field that is not required keeps whatever value the target already held.
  for (size_t k = 0; k < record.fields.size(); ++k) {
    if (record.fields[k].absent == Absent::required && ((frame.seen >> k) & 1u) == 0) {
      return fail(r, "missing field `" + std::string(record.fields[k].name) + "`");
    }
  }
  return true;
}

// Reads `frame.count` without raising it, so the answer is for the element that `record_element`
// takes next. Past the last field it allows any value and leaves the refusal to the length check.
formats::JsonExpect record_element_expect(const formats::JsonFrame& frame) {
  const ReadRecord& record = record_of(*frame.type);
  const size_t index = frame.count;
  if (index < record.skip_leading) return formats::JsonExpect::skipped;
  if (index - record.skip_leading < record.fields.size()) return record.fields[index - record.skip_leading].type->expect;
  return formats::JsonExpect::any;
}

// The game id: its string, or an object of one member, named by it, whose value is null or {}.
constexpr std::array<std::string_view, 3> kGameIds = {"vn1", "vn1uf", "vn2"};
constexpr std::string_view kOneMember = "invalid value: a map without exactly one member, expected enum GameId";

bool game_of_name(JsonReader& r, std::string_view text, void* target) {
  // The index found is cast straight to the enum, so `kGameIds` must list the names in the order
  // of the enumerators' values: "vn2" at index 2 becomes the value 2. The names in the error below
  // are written out by hand and have to follow the table.
  for (size_t k = 0; k < kGameIds.size(); ++k) {
    if (kGameIds[k] == text) {
      *static_cast<sim::GameId*>(target) = static_cast<sim::GameId>(k);
      return true;
    }
  }
  return fail(r, "unknown variant `" + std::string(text) + "`, expected one of `vn1`, `vn1uf`, `vn2`");
}

bool game_scalar(JsonReader& r, const JsonType&, void* target, formats::JsonScalar& value) {
  if (value.kind != formats::JsonScalar::Kind::string) return r.fail_invalid_type(value, "enum GameId");
  return game_of_name(r, *value.text, target);
}

bool game_open(JsonReader& r, formats::JsonFrame& frame) {
  if (!frame.object) return r.fail_invalid_type("sequence", "enum GameId");
  return true;
}

// The member's value: null, or an object without members.
bool unit_scalar(JsonReader& r, const JsonType&, void*, formats::JsonScalar& value) {
  if (value.kind != formats::JsonScalar::Kind::null) return r.fail_invalid_type(value, "unit");
  return true;
}
bool unit_open(JsonReader& r, formats::JsonFrame& frame) {
  if (!frame.object) return r.fail_invalid_type("sequence", "unit");
  return true;
}
// Called at the first member of an object, so {} is the only object that gets through as a unit.
bool unit_member(JsonReader& r, formats::JsonFrame&, std::string&, formats::JsonSlot&) {
  return fail(r, "invalid type: map, expected unit");
}
bool no_close(JsonReader&, formats::JsonFrame&) { return true; }

// The element callback can be null because `unit_open` refuses arrays before an element is asked
// for.
constexpr JsonType kUnitValue{formats::JsonExpect::any, nullptr, &unit_scalar,    &unit_open,   nullptr,
                              &unit_member,             &no_close, &standard_rule, &any_element, nullptr};

// The count is raised before the name is looked up, so a second member is refused whatever it is
// called. The id is stored from the name alone, before the member's value has been checked.
bool game_member(JsonReader& r, formats::JsonFrame& frame, std::string& key, formats::JsonSlot& slot) {
  if (frame.count++ > 0) return fail(r, std::string(kOneMember));
  if (!game_of_name(r, key, frame.target)) return false;
  slot = formats::JsonSlot{&kUnitValue, nullptr};
  return true;
}

bool game_close(JsonReader& r, formats::JsonFrame& frame) {
  // Second members have been refused already, so what fails here is the empty object, with a count
  // of 0.
  if (frame.count != 1) return fail(r, std::string(kOneMember));
  return true;
}

// A value kept from its text: refused when the text is too long to be built.
bool value_text(JsonReader& r, std::string_view what, std::string_view text) {
  if (text.size() > kWireMaxJsonValueBytes) {
    return fail(r, "invalid value: " + std::string(what) + " of " + std::to_string(text.size()) +
                       " bytes, expected at most " + std::to_string(kWireMaxJsonValueBytes));
  }
  return true;
}

bool json_value_raw(JsonReader& r, void* target, std::string_view text) {
  if (!value_text(r, "a JSON value", text)) return false;
  JsonValue& out = *static_cast<JsonValue*>(target);
  JsonReader value_reader(text);
  // Only the message of the nested reader is passed on; the position reported is the outer
  // reader's, since the inner one counts from the start of this value.
  if (!value_reader.read(formats::kJsonValueType, &out)) return fail(r, value_reader.error().message);
  // What is passed on must read again: numbers may write longer than they were given.
  const size_t written = formats::to_json_text(out).size();
  if (written > kWireMaxJsonValueBytes) {
    return fail(r, "invalid value: a JSON value that writes as " + std::to_string(written) + " bytes, expected at most " +
                       std::to_string(kWireMaxJsonValueBytes));
  }
  return true;
}

// Works from the input's raw text and stores into the target only after the size, the parse, the
// fields and all five floats have passed, so a refused input leaves it untouched.
bool port_input_raw(JsonReader& r, void* target, std::string_view text) {
  if (!value_text(r, "an input", text)) return false;
  auto tree = formats::parse_json_value_in_text_order(text);
  if (!tree) return fail(r, tree.error().message);
  auto input = formats::de_port_input_map(*tree);
  if (!input) return fail(r, input.error().message);
  const std::pair<std::string_view, float> floats[] = {{"thrust", input->thrust},
                                                       {"strafe", input->strafe},
                                                       {"lift", input->lift},
                                                       {"yaw_delta", input->yaw_delta},
                                                       {"pitch_delta", input->pitch_delta}};
  for (const auto& [name, value] : floats) {
    // A number such as 1e39 fits a double but exceeds the largest f32, about 3.4e38, and ends as
    // infinity there. NaN needs no test, as JSON has no way to write it.
    if (std::isinf(value)) {
      return fail(r, "invalid value: `" + std::string(name) + "` lies beyond the f32 range, expected a finite f32");
    }
    // -0.0 compares equal to 0.0, so only the sign bit tells the two apart.
    if (value == 0.0f && std::signbit(value)) {
      return fail(r, "invalid value: `" + std::string(name) + "` is -0.0, expected a finite f32 other than -0.0");
    }
  }
  *static_cast<formats::PortInput*>(target) = std::move(*input);
  return true;
}

constexpr std::string_view kPairText = "a tuple of size 2";

bool pair_scalar(JsonReader& r, const JsonType&, void*, formats::JsonScalar& value) {
  return r.fail_invalid_type(value, kPairText);
}

bool pair_open(JsonReader& r, formats::JsonFrame& frame) {
  if (frame.object) return r.fail_invalid_type("map", kPairText);
  const uint32_t count = array_length(r);
  if (count != 2) return fail(r, "invalid length " + std::to_string(count) + ", expected " + std::string(kPairText));
  return true;
}

// Relies on `pair_open` having allowed exactly two elements: [5,9] puts 5 in `first` and 9 in
// `second`, and a third would overwrite `second`. The target must be a pair of uint64_t, as the
// cast is unchecked.
bool pair_element(JsonReader&, formats::JsonFrame& frame, formats::JsonSlot& slot) {
  auto& out = *static_cast<std::pair<uint64_t, uint64_t>*>(frame.target);
  slot = formats::JsonSlot{&formats::kJsonU64Type, frame.count++ == 0 ? &out.first : &out.second};
  return true;
}

}  // namespace

bool list_scalar(JsonReader& r, const JsonType&, void*, formats::JsonScalar& value) {
  return r.fail_invalid_type(value, "a sequence");
}

// Expects the list's open callback to have put the array's length in `frame.seen`, the same field
// that records use for their bits.
bool list_too_long(JsonReader& r, const formats::JsonFrame& frame) {
  return fail(r, "invalid length " + std::to_string(frame.seen) + ", expected at most " +
                     std::to_string(kWireMaxListEntries) + " elements");
}

bool list_close(JsonReader&, formats::JsonFrame&) { return true; }

formats::JsonFrameRule standard_rule(const formats::JsonFrame&) { return formats::JsonFrameRule::standard; }

// The type keeps a pointer to `record`, not a copy, so the record must outlive every use of the
// type.
formats::JsonType record_type(const ReadRecord& record) {
  return JsonType{formats::JsonExpect::any, &record,        &record_scalar, &record_open,
                  &record_element,           &record_member, &record_close,  &standard_rule,
                  &record_element_expect, nullptr};
}

const JsonType& game_id_type() {
  static constexpr JsonType type{formats::JsonExpect::any, nullptr,     &game_scalar,   &game_open,   nullptr,
                                 &game_member,              &game_close, &standard_rule, &any_element, nullptr};
  return type;
}

const JsonType& json_value_type() {
  // Shape callbacks are left null because the value is marked as skipped: the reader passes over
  // it and its text goes to the raw callback. Arrays inside it were still counted by the first
  // reading, so they have to count among the opened arrays in the second too.
  static constexpr JsonType type{formats::JsonExpect::skipped, nullptr, nullptr, nullptr, nullptr,
                                 nullptr,                       nullptr, nullptr, nullptr, &json_value_raw};
  return type;
}

const JsonType& port_input_type() {
  static constexpr JsonType type{formats::JsonExpect::skipped, nullptr, nullptr, nullptr, nullptr,
                                 nullptr,                       nullptr, nullptr, nullptr, &port_input_raw};
  return type;
}

const JsonType& tick_pair_type() {
  // The member callback can be null because `pair_open` refuses objects.
  static constexpr JsonType type{formats::JsonExpect::any, nullptr,   &pair_scalar,   &pair_open,   &pair_element,
                                 nullptr,                   &no_close, &standard_rule, &any_element, nullptr};
  return type;
}

}  // namespace ruv::app::net::wire
