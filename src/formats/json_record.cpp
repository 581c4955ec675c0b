/*
 * Supplies the functions and tables through which a JsonReader fills typed C++ values, for plain
 * values, enumerations and records, and writes records back from the same field tables. A JsonType
 * pairs the functions with a desc pointer, which each function casts back to a name, an
 * enumeration's spellings or a record's fields. A single token goes to the scalar function; an
 * array or object goes through open, then element or member, which answer with a slot naming the
 * next value's type and address, then close. The JsonFrame carries the state between those calls:
 * count for positions and seen for the keys met. The functions return false once a fault has been
 * recorded in the reader.
 */
#include "formats/json_record.hpp"

#include <limits>

namespace ruv::formats {

namespace {

// A scalar type's reader keeps its name in faults ("u16") as its data.
const std::string_view& name_of(const JsonType& type) { return *static_cast<const std::string_view*>(type.desc); }

// A plain value has no array or object form, so opening either one is refused under the type's
// name.
bool scalar_open(JsonReader& r, JsonFrame& frame) { return json_refuse_open(r, frame, name_of(*frame.type)); }

// Whether the document takes the number as the integer its text writes, though held as a float
// (-0, or one beyond 64 bits).
bool integer_as_written(const JsonReader& r, const JsonNumber& n) {
  return n.kind == JsonNumber::Kind::f64 && n.integer_text && r.integers() == JsonIntegerText::as_written;
}

// Why a number or other value is not an integer of the type named: the fault, kept out of the
// way of the values that are.
[[gnu::noinline]] bool integer_fault(JsonReader& r, const JsonScalar& value, std::string_view name) {
  // Two kinds of fault leave here: a wrong type for non-numbers and floats, a wrong value for
  // integers that do not fit. For u8, 1.5 is an invalid type and 256 an invalid value.
  if (value.kind != JsonScalar::Kind::number) return r.fail_invalid_type(value, name);
  const JsonNumber& n = value.number;
  // A float (written with a fraction or an exponent, or taken as held): not an integer whatever
  // its value.
  if (n.kind == JsonNumber::Kind::f64 && !integer_as_written(r, n))
    return r.fail_invalid_type(describe_number(n, r.integers()), name);
  return r.fail_invalid_value(describe_number(n, r.integers()), name);
}

template <class T>
bool integer_scalar(JsonReader& r, const JsonType& type, void* target, JsonScalar& value) {
  if (value.kind == JsonScalar::Kind::number) {
    const JsonNumber& n = value.number;
    T& out = *static_cast<T*>(target);
    switch (n.kind) {
      case JsonNumber::Kind::u64:
        // The maximum is never negative, so widening it to 64 bits keeps its value for signed
        // types too. For u8, 255 is stored, while 300 fails the test and leaves the switch for the
        // fault.
        if (n.u <= static_cast<uint64_t>(std::numeric_limits<T>::max())) {
          out = static_cast<T>(n.u);
          return true;
        }
        break;
      case JsonNumber::Kind::i64:
        // Unsigned targets refuse this kind outright. Signed ones test the lower bound only, which
        // relies on the kind holding negative numbers: for i8, -128 is stored and -129 is a fault.
        if constexpr (std::is_signed_v<T>) {
          if (n.i >= static_cast<int64_t>(std::numeric_limits<T>::min())) {
            out = static_cast<T>(n.i);
            return true;
          }
        }
        break;
      case JsonNumber::Kind::f64:
        // Negative zero compares equal to 0.0, so this catches it and stores a plain 0. The text
        // must still count as an integer: 0.0 and 0e0 are refused.
        if (n.f == 0.0 && integer_as_written(r, n)) {  // -0
          out = 0;
          return true;
        }
        break;  // a fraction or an exponent, or beyond 64 bits
    }
  }
  return integer_fault(r, value, name_of(type));
}

double number_as_double(const JsonNumber& n) {
  switch (n.kind) {
    // Integers above 2^53 may have no exact double and are rounded here.
    case JsonNumber::Kind::u64: return static_cast<double>(n.u);
    case JsonNumber::Kind::i64: return static_cast<double>(n.i);
    case JsonNumber::Kind::f64: return n.f;
  }
  return 0.0;
}

bool f32_scalar(JsonReader& r, const JsonType& type, void* target, JsonScalar& value) {
  if (value.kind != JsonScalar::Kind::number) return r.fail_invalid_type(value, name_of(type));
  const JsonNumber& n = value.number;
  float& out = *static_cast<float*>(target);
  switch (n.kind) {
    // Integers convert straight to float instead of through number_as_double, so they are rounded
    // once; a stop at double could round twice and land on a neighbouring float.
    case JsonNumber::Kind::u64: out = static_cast<float>(n.u); break;
    case JsonNumber::Kind::i64: out = static_cast<float>(n.i); break;
    case JsonNumber::Kind::f64: out = round_to_f32(n.f); break;
  }
  return true;
}

bool f64_scalar(JsonReader& r, const JsonType& type, void* target, JsonScalar& value) {
  if (value.kind != JsonScalar::Kind::number) return r.fail_invalid_type(value, name_of(type));
  *static_cast<double*>(target) = number_as_double(value.number);
  return true;
}

bool bool_scalar(JsonReader& r, const JsonType& type, void* target, JsonScalar& value) {
  if (value.kind != JsonScalar::Kind::boolean) return r.fail_invalid_type(value, name_of(type));
  *static_cast<bool*>(target) = value.boolean;
  return true;
}

// Takes the text by moving it out of the token, so value.text must not be relied on afterwards.
bool string_scalar(JsonReader& r, const JsonType& type, void* target, JsonScalar& value) {
  if (value.kind != JsonScalar::Kind::string) return r.fail_invalid_type(value, name_of(type));
  *static_cast<std::string*>(target) = std::move(*value.text);
  return true;
}

// Keeps the address of the name, not a copy, so the name must have static storage; that is why
// each one is a constant of its own below. The slots for elements, members and closing stay null
// because scalar_open refuses before any of them could be needed.
constexpr JsonType scalar_type(const std::string_view& name,
                               bool (*scalar)(JsonReader&, const JsonType&, void*, JsonScalar&)) {
  return JsonType{JsonExpect::any, &name, scalar, &scalar_open, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

constexpr std::string_view kU8Name = "u8";
constexpr std::string_view kU16Name = "u16";
constexpr std::string_view kU32Name = "u32";
constexpr std::string_view kU64Name = "u64";
constexpr std::string_view kI8Name = "i8";
constexpr std::string_view kI16Name = "i16";
constexpr std::string_view kI32Name = "i32";
constexpr std::string_view kI64Name = "i64";
constexpr std::string_view kF32Name = "f32";
constexpr std::string_view kF64Name = "f64";
constexpr std::string_view kBoolName = "a boolean";
constexpr std::string_view kStringName = "a string";
constexpr std::string_view kUnitName = "unit";

// The value of an enumeration's keyed form: null only.
bool unit_scalar(JsonReader& r, const JsonType& type, void*, JsonScalar& value) {
  // The target is left unused: json_enum_member passes a null one, having already stored the code
  // from the key.
  if (value.kind != JsonScalar::Kind::null) return r.fail_invalid_type(value, name_of(type));
  return true;
}

constexpr JsonType kUnitType = scalar_type(kUnitName, &unit_scalar);

// Shared by the string form and the key of the object form. The position of the matching spelling
// is the code, so a table may hold at most 256 spellings. With the game spellings, "vn2" stores 2,
// and "vn3" fails with "unknown variant `vn3`, expected one of `vn1`, `vn1uf`, `vn2`".
bool enum_variant(JsonReader& r, const JsonEnumDesc& desc, void* target, std::string_view text) {
  const auto& names = desc.spellings;
  for (size_t k = 0; k < names.size(); ++k) {
    if (names[k] == text) {
      desc.store(target, static_cast<uint8_t>(k));
      return true;
    }
  }
  std::string message = "unknown variant `";
  message.append(text).append("`, expected ");
  if (names.size() == 1) {
    message.append("`").append(names[0]).append("`");
  } else if (names.size() == 2) {
    message.append("`").append(names[0]).append("` or `").append(names[1]).append("`");
  } else {
    message += "one of ";
    for (size_t k = 0; k < names.size(); ++k) {
      if (k > 0) message += ", ";
      message.append("`").append(names[k]).append("`");
    }
  }
  return r.fail(std::move(message), r.token_end());
}

// These casts are unchecked: each is valid only for a type built by json_enum_type or
// json_record_type respectively.
const JsonEnumDesc& enum_desc(const JsonType& type) { return *static_cast<const JsonEnumDesc*>(type.desc); }
const JsonRecordDesc& record_desc(const JsonType& type) { return *static_cast<const JsonRecordDesc*>(type.desc); }

// Counts all the fields, including those that may be absent: "struct Clip with 2 elements".
std::string length_text(const JsonRecordDesc& desc) {
  std::string text = "struct ";
  text.append(desc.name).append(" with ").append(std::to_string(desc.fields.size()));
  text += desc.fields.size() == 1 ? " element" : " elements";
  return text;
}

}  // namespace

// Being constinit, these tables are complete before any dynamic initialization runs, so a static
// object elsewhere may read JSON while it is being constructed.
constinit const JsonType kJsonU8Type = scalar_type(kU8Name, &integer_scalar<uint8_t>);
constinit const JsonType kJsonU16Type = scalar_type(kU16Name, &integer_scalar<uint16_t>);
constinit const JsonType kJsonU32Type = scalar_type(kU32Name, &integer_scalar<uint32_t>);
constinit const JsonType kJsonU64Type = scalar_type(kU64Name, &integer_scalar<uint64_t>);
constinit const JsonType kJsonI8Type = scalar_type(kI8Name, &integer_scalar<int8_t>);
constinit const JsonType kJsonI16Type = scalar_type(kI16Name, &integer_scalar<int16_t>);
constinit const JsonType kJsonI32Type = scalar_type(kI32Name, &integer_scalar<int32_t>);
constinit const JsonType kJsonI64Type = scalar_type(kI64Name, &integer_scalar<int64_t>);
constinit const JsonType kJsonF32Type = scalar_type(kF32Name, &f32_scalar);
constinit const JsonType kJsonF64Type = scalar_type(kF64Name, &f64_scalar);
constinit const JsonType kJsonBoolType = scalar_type(kBoolName, &bool_scalar);
constinit const JsonType kJsonStringType = scalar_type(kStringName, &string_scalar);

namespace {
// The position is cast directly to sim::GameId, so the order of the spellings must follow the
// enumeration's values.
constexpr JsonEnumDesc kGameIdDesc{kGameIdSpellings, &json_store_enum<sim::GameId>};
}  // namespace
constinit const JsonType kJsonGameIdType = json_enum_type(kGameIdDesc);

// --- Composite values ---------------------------------------------------------------------------

bool json_refuse_scalar(JsonReader& r, std::string_view expected, JsonScalar& value) {
  return r.fail_invalid_type(value, expected);
}

bool json_refuse_open(JsonReader& r, const JsonFrame& frame, std::string_view expected) {
  return r.fail_invalid_type(frame.object ? "map" : "sequence", expected);
}

bool json_refuse_open_object(JsonReader& r, const JsonFrame& frame, std::string_view expected) {
  // For types read from arrays only: an object is refused, an array is let through.
  if (frame.object) return json_refuse_open(r, frame, expected);
  return true;
}

bool json_close(JsonReader&, JsonFrame&) { return true; }
JsonFrameRule json_standard_rule(const JsonFrame&) { return JsonFrameRule::standard; }
JsonExpect json_any_element(const JsonFrame&) { return JsonExpect::any; }

std::string json_array_length_text(size_t length) { return "an array of length " + std::to_string(length); }

// Only a shortage is tested, since the element functions refuse a value past the end. Two values
// for a length of 3 report an invalid length of 2.
bool json_fixed_close(JsonReader& r, const JsonFrame& frame, size_t length, std::string_view expected) {
  if (frame.count < length) return r.fail_invalid_length(frame.count, expected);
  return true;
}

// The count rises when a slot is handed out, so the frame is full as soon as its last element has
// been given a place.
JsonFrameRule json_fixed_rule(const JsonFrame& frame, size_t length) {
  return frame.count == length ? JsonFrameRule::full : JsonFrameRule::standard;
}

// --- Enumerations ---------------------------------------------------------------------------

bool json_enum_scalar(JsonReader& r, const JsonType& type, void* target, JsonScalar& value) {
  // Unlike plain values, a wrong kind of token here is a syntax fault at that token, not an
  // invalid type.
  if (value.kind != JsonScalar::Kind::string) return r.fail_at_token(JsonSyntax::expected_value);
  return enum_variant(r, enum_desc(type), target, *value.text);
}

bool json_enum_open(JsonReader& r, JsonFrame& frame) {
  if (!frame.object) return r.fail_at_token(JsonSyntax::expected_value);
  return true;
}

bool json_enum_member(JsonReader& r, JsonFrame& frame, std::string& key, JsonSlot& slot) {
  // A second key: the reading stops at the comma before it.
  if (frame.count > 0) return r.fail(JsonSyntax::expected_value, r.skip_white_space(r.previous_end()) + 1);
  // The code is stored before the member's value is read, so {"vn2": 5} is refused with the target
  // already changed.
  if (!enum_variant(r, enum_desc(*frame.type), frame.target, key)) return false;
  // Serves as a flag: it blocks a second key above and lets json_enum_close accept the object.
  frame.count = 1;
  slot = JsonSlot{&kUnitType, nullptr};
  return true;
}

bool json_enum_close(JsonReader& r, JsonFrame& frame) {
  // An empty object names no variant.
  if (frame.count == 0) return r.fail_at_token(JsonSyntax::expected_value);
  return true;
}

JsonFrameRule json_enum_rule(const JsonFrame&) { return JsonFrameRule::enumeration; }

// --- Records --------------------------------------------------------------------------------

bool json_record_scalar(JsonReader& r, const JsonType& type, void*, JsonScalar& value) {
  std::string expected = "struct ";
  expected.append(record_desc(type).name);
  return r.fail_invalid_type(value, expected);
}

bool json_record_open(JsonReader&, JsonFrame& frame) {
  // Each field owns one bit of the 64-bit frame.seen; a shift by 64 or more would be undefined.
  RUV_ASSERT(record_desc(*frame.type).fields.size() <= 64);
  return true;
}

bool json_record_element(JsonReader& r, JsonFrame& frame, JsonSlot& slot) {
  const JsonRecordDesc& desc = record_desc(*frame.type);
  // In the array form the count is the index of the next field. The seen bits stay unset here, so
  // json_record_close judges this form by the count alone.
  if (frame.count >= desc.fields.size()) return r.fail_at_token(JsonSyntax::trailing_characters);
  const JsonFieldDesc& field = desc.fields[frame.count++];
  slot = JsonSlot{field.type, field.address(frame.target)};
  return true;
}

bool json_record_member(JsonReader& r, JsonFrame& frame, std::string& key, JsonSlot& slot) {
  const JsonRecordDesc& desc = record_desc(*frame.type);
  size_t k = 0;
  // The test for an empty alias matters: without it the key "" would match the first field that
  // has no alias.
  while (k < desc.fields.size() && desc.fields[k].key != key &&
         (desc.fields[k].alias.empty() || desc.fields[k].alias != key)) {
    ++k;
  }
  if (k == desc.fields.size()) {
    slot = JsonSlot{};  // skipped
    return true;
  }
  const JsonFieldDesc& field = desc.fields[k];
  // The one must be 64 bits wide, or shifts for later fields would overflow an int. A key and its
  // alias share one bit, so giving both is a duplicate, reported under the main key.
  const uint64_t bit = uint64_t{1} << k;
  if ((frame.seen & bit) != 0) {
    std::string message = "duplicate field `";
    message.append(field.key).append("`");
    return r.fail_after_key(std::move(message));
  }
  frame.seen |= bit;
  slot = JsonSlot{field.type, field.address(frame.target)};
  return true;
}

bool json_record_close(JsonReader& r, JsonFrame& frame) {
  const JsonRecordDesc& desc = record_desc(*frame.type);
  if (!frame.object) {
    // Looks past defaulted fields for the first one the array had to hold. With fields required,
    // defaulted, required, the input [1] passes over index 1 and reports an invalid length of 2,
    // not 1. An object_only field is refused here as well.
    for (size_t k = frame.count; k < desc.fields.size(); ++k) {
      if (desc.fields[k].absent != JsonAbsent::defaulted) return r.fail_invalid_length(k, length_text(desc));
    }
    return true;
  }
  for (size_t k = 0; k < desc.fields.size(); ++k) {
    const JsonFieldDesc& field = desc.fields[k];
    // Fields are checked in declaration order, so the first missing required one is named. Other
    // absent fields are not written at all and keep whatever the record held before reading.
    if ((frame.seen & (uint64_t{1} << k)) == 0 && field.absent == JsonAbsent::required) {
      std::string message = "missing field `";
      message.append(field.key).append("`");
      return r.fail(std::move(message), r.token_end());
    }
  }
  return true;
}

JsonFrameRule json_record_rule(const JsonFrame& frame) {
  const JsonRecordDesc& desc = record_desc(*frame.type);
  // An object is never full, because further unknown keys may still follow and be skipped.
  return !frame.object && frame.count >= desc.fields.size() ? JsonFrameRule::full : JsonFrameRule::standard;
}

JsonExpect json_record_element_expect(const JsonFrame& frame) {
  const JsonRecordDesc& desc = record_desc(*frame.type);
  // The bounds test must come before the lookup below, since the count may already equal the
  // number of fields.
  if (frame.object || frame.count >= desc.fields.size()) return JsonExpect::any;
  return desc.fields[frame.count].type->expect;
}

void write_json_record(JsonWriter& w, const JsonRecordDesc& desc, const void* record) {
  w.begin_object();
  for (const JsonFieldDesc& field : desc.fields) {
    // A field left out here must not be marked required, or the written object could not be read
    // back. Aliases are only for reading; the main key is what gets written.
    if (field.write_when == JsonWrite::unless_empty && field.is_empty(record)) continue;
    w.key(field.key);
    field.write(w, record);
  }
  w.end_object();
}

}  // namespace ruv::formats
