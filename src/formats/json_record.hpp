#pragma once
// Table-driven readers and writers of JSON records. A record is a plain struct described by a
// table of its fields in declaration order; it is read from an object (keys in any order, unknown
// keys skipped, a repeated key refused, absent keys settled in declaration order) or from an
// array of its values in declaration order, and written as an object in declaration order.
//
//   constexpr JsonFieldDesc kFields[] = {json_field<&Clip::first>("first"), ...};
//   constexpr JsonRecordDesc kClip{"Clip", kFields};
//   constinit const JsonType kClipJson = json_record_type(kClip);  // declared extern in the header,
//   constexpr const JsonType& json_type(Clip*) { return kClipJson; }  // beside this
//
// Every type is read by the JsonType that json_type(static_cast<T*>(nullptr)) names (found by
// argument-dependent lookup for the program's records) and written by an overload of write_json.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "formats/json.hpp"
#include "sim/game_id.hpp"

namespace ruv::formats {

// --- Readers of plain values ----------------------------------------------------------------

// Integers take a JSON number without fraction or exponent within their width; floats take any
// number, rounded to the nearest value; strings are resolved and checked; booleans take true and
// false. Each refuses anything else by its name ("u16", "f32", "a boolean", "a string").
extern const JsonType kJsonU8Type;
extern const JsonType kJsonU16Type;
extern const JsonType kJsonU32Type;
extern const JsonType kJsonU64Type;
extern const JsonType kJsonI8Type;
extern const JsonType kJsonI16Type;
extern const JsonType kJsonI32Type;
extern const JsonType kJsonI64Type;
extern const JsonType kJsonF32Type;
extern const JsonType kJsonF64Type;
extern const JsonType kJsonBoolType;
extern const JsonType kJsonStringType;
extern const JsonType kJsonGameIdType;
constexpr const JsonType& json_type(uint8_t*) { return kJsonU8Type; }
constexpr const JsonType& json_type(uint16_t*) { return kJsonU16Type; }
constexpr const JsonType& json_type(uint32_t*) { return kJsonU32Type; }
constexpr const JsonType& json_type(uint64_t*) { return kJsonU64Type; }
constexpr const JsonType& json_type(int8_t*) { return kJsonI8Type; }
constexpr const JsonType& json_type(int16_t*) { return kJsonI16Type; }
constexpr const JsonType& json_type(int32_t*) { return kJsonI32Type; }
constexpr const JsonType& json_type(int64_t*) { return kJsonI64Type; }
constexpr const JsonType& json_type(float*) { return kJsonF32Type; }
constexpr const JsonType& json_type(double*) { return kJsonF64Type; }
constexpr const JsonType& json_type(bool*) { return kJsonBoolType; }
constexpr const JsonType& json_type(std::string*) { return kJsonStringType; }
constexpr const JsonType& json_type(sim::GameId*) { return kJsonGameIdType; }

// Optional values: null gives none, anything else the inner value.
template <class T>
constexpr const JsonType& json_type(std::optional<T>*);
// Lists: a JSON array, elements in order.
template <class T>
constexpr const JsonType& json_type(std::vector<T>*);
// Fixed-size arrays: exactly N elements ("an array of length N").
template <class T, size_t N>
constexpr const JsonType& json_type(std::array<T, N>*);
// Pairs: an array of exactly two values ("a tuple of size 2").
template <class A, class B>
constexpr const JsonType& json_type(std::pair<A, B>*);

template <class T>
constexpr const JsonType& json_type_of() {
  return json_type(static_cast<T*>(nullptr));
}

// Reads one whole document: one value of T (by `type`, or T's own reader), then only white space.
template <class T>
Result<T> parse_json_document(std::string_view input, const JsonType& type,
                              JsonIntegerText integers = JsonIntegerText::as_written) {
  JsonReader reader(input, integers);
  T value{};
  if (reader.read(type, &value)) return value;
  return to_error(reader.error());
}
template <class T>
Result<T> parse_json_document(std::string_view input, JsonIntegerText integers = JsonIntegerText::as_written) {
  return parse_json_document<T>(input, json_type_of<T>(), integers);
}

// How the first token of a T is met (see JsonExpect), known before T's reader is.
template <class T>
struct JsonOptionalOf {
  static constexpr bool value = false;
};
template <class T>
struct JsonOptionalOf<std::optional<T>> {
  static constexpr bool value = true;
  using Inner = T;
};
template <class T>
constexpr JsonExpect json_expect_of() {
  if constexpr (std::is_enum_v<T>) {
    return JsonExpect::enumeration;
  } else if constexpr (std::is_same_v<T, JsonRaw>) {
    return JsonExpect::skipped;
  } else if constexpr (JsonOptionalOf<T>::value) {
    constexpr JsonExpect inner = json_expect_of<typename JsonOptionalOf<T>::Inner>();
    return inner == JsonExpect::enumeration ? JsonExpect::enumeration_or_null : inner;
  } else {
    return JsonExpect::any;
  }
}

// The readers of values of the composite kinds, for the templates below.
bool json_refuse_scalar(JsonReader& r, std::string_view expected, JsonScalar& value);
bool json_refuse_open(JsonReader& r, const JsonFrame& frame, std::string_view expected);
bool json_refuse_open_object(JsonReader& r, const JsonFrame& frame, std::string_view expected);
bool json_close(JsonReader& r, JsonFrame& frame);
JsonFrameRule json_standard_rule(const JsonFrame& frame);
JsonExpect json_any_element(const JsonFrame& frame);

template <class T>
bool json_optional_scalar(JsonReader& r, const JsonType&, void* target, JsonScalar& value) {
  auto& out = *static_cast<std::optional<T>*>(target);
  if (value.kind == JsonScalar::Kind::null) {
    out.reset();
    return true;
  }
  const JsonType& inner = json_type_of<T>();
  return inner.scalar(r, inner, &out.emplace(), value);
}

template <class T>
bool json_optional_open(JsonReader& r, JsonFrame& frame) {
  const JsonType& inner = json_type_of<T>();
  frame.type = &inner;
  frame.target = &static_cast<std::optional<T>*>(frame.target)->emplace();
  return inner.open(r, frame);
}

// An optional raw text: the literal null gives none.
inline bool json_optional_raw(JsonReader&, void* target, std::string_view text) {
  auto& out = *static_cast<std::optional<JsonRaw>*>(target);
  if (text == "null") {
    out.reset();
  } else {
    out = JsonRaw{text};
  }
  return true;
}

template <class T>
inline constexpr JsonType kJsonOptionalType{json_expect_of<std::optional<T>>(),
                                            nullptr,
                                            &json_optional_scalar<T>,
                                            &json_optional_open<T>,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            std::is_same_v<T, JsonRaw> ? &json_optional_raw : nullptr};

template <class T>
bool json_vector_scalar(JsonReader& r, const JsonType&, void*, JsonScalar& value) {
  return json_refuse_scalar(r, "a sequence", value);
}

template <class T>
bool json_vector_open(JsonReader& r, JsonFrame& frame) {
  if (frame.object) return json_refuse_open(r, frame, "a sequence");
  static_cast<std::vector<T>*>(frame.target)->clear();
  return true;
}

template <class T>
bool json_vector_element(JsonReader&, JsonFrame& frame, JsonSlot& slot) {
  auto& items = *static_cast<std::vector<T>*>(frame.target);
  // Small elements come in runs (a table of bytes or words): room for a cache line of them at
  // the first, rather than growing by doubling from one.
  if (items.empty()) items.reserve(std::max<size_t>(1, 64 / sizeof(T)));
  slot = JsonSlot{&json_type_of<T>(), &items.emplace_back()};
  return true;
}

template <class T>
JsonExpect json_vector_element_expect(const JsonFrame&) {
  return json_expect_of<T>();
}

template <class T>
inline constexpr JsonType kJsonVectorType{JsonExpect::any,       nullptr,
                                          &json_vector_scalar<T>, &json_vector_open<T>,
                                          &json_vector_element<T>, nullptr,
                                          &json_close,           &json_standard_rule,
                                          &json_vector_element_expect<T>, nullptr};

// Arrays of a fixed number of elements: std::array ("an array of length N") and std::pair ("a
// tuple of size 2"). Fewer elements are an invalid length, more are trailing characters.
std::string json_array_length_text(size_t length);
bool json_fixed_close(JsonReader& r, const JsonFrame& frame, size_t length, std::string_view expected);
JsonFrameRule json_fixed_rule(const JsonFrame& frame, size_t length);

template <class T, size_t N>
const std::string& json_array_expected() {
  static const std::string text = json_array_length_text(N);
  return text;
}

template <class T, size_t N>
bool json_array_scalar(JsonReader& r, const JsonType&, void*, JsonScalar& value) {
  return json_refuse_scalar(r, json_array_expected<T, N>(), value);
}

template <class T, size_t N>
bool json_array_open(JsonReader& r, JsonFrame& frame) {
  return json_refuse_open_object(r, frame, json_array_expected<T, N>());
}

template <class T, size_t N>
bool json_array_element(JsonReader& r, JsonFrame& frame, JsonSlot& slot) {
  if (frame.count == N) return r.fail_at_token(JsonSyntax::trailing_characters);
  slot = JsonSlot{&json_type_of<T>(), &(*static_cast<std::array<T, N>*>(frame.target))[frame.count++]};
  return true;
}

template <class T, size_t N>
bool json_array_close(JsonReader& r, JsonFrame& frame) {
  return json_fixed_close(r, frame, N, json_array_expected<T, N>());
}

template <class T, size_t N>
JsonFrameRule json_array_rule(const JsonFrame& frame) {
  return json_fixed_rule(frame, N);
}

template <class T, size_t N>
inline constexpr JsonType kJsonArrayType{JsonExpect::any,          nullptr,
                                         &json_array_scalar<T, N>,  &json_array_open<T, N>,
                                         &json_array_element<T, N>, nullptr,
                                         &json_array_close<T, N>,   &json_array_rule<T, N>,
                                         &json_vector_element_expect<T>, nullptr};

inline constexpr std::string_view kJsonPairText = "a tuple of size 2";

template <class A, class B>
bool json_pair_scalar(JsonReader& r, const JsonType&, void*, JsonScalar& value) {
  return json_refuse_scalar(r, kJsonPairText, value);
}

template <class A, class B>
bool json_pair_open(JsonReader& r, JsonFrame& frame) {
  return json_refuse_open_object(r, frame, kJsonPairText);
}

template <class A, class B>
bool json_pair_element(JsonReader& r, JsonFrame& frame, JsonSlot& slot) {
  auto& out = *static_cast<std::pair<A, B>*>(frame.target);
  if (frame.count == 2) return r.fail_at_token(JsonSyntax::trailing_characters);
  slot = frame.count++ == 0 ? JsonSlot{&json_type_of<A>(), &out.first} : JsonSlot{&json_type_of<B>(), &out.second};
  return true;
}

template <class A, class B>
bool json_pair_close(JsonReader& r, JsonFrame& frame) {
  return json_fixed_close(r, frame, 2, kJsonPairText);
}

template <class A, class B>
JsonFrameRule json_pair_rule(const JsonFrame& frame) {
  return json_fixed_rule(frame, 2);
}

template <class A, class B>
JsonExpect json_pair_element_expect(const JsonFrame& frame) {
  return frame.count == 0 ? json_expect_of<A>() : json_expect_of<B>();
}

template <class A, class B>
inline constexpr JsonType kJsonPairType{JsonExpect::any,         nullptr,
                                        &json_pair_scalar<A, B>,  &json_pair_open<A, B>,
                                        &json_pair_element<A, B>, nullptr,
                                        &json_pair_close<A, B>,   &json_pair_rule<A, B>,
                                        &json_pair_element_expect<A, B>, nullptr};

template <class T>
constexpr const JsonType& json_type(std::optional<T>*) {
  return kJsonOptionalType<T>;
}
template <class T>
constexpr const JsonType& json_type(std::vector<T>*) {
  return kJsonVectorType<T>;
}
template <class T, size_t N>
constexpr const JsonType& json_type(std::array<T, N>*) {
  return kJsonArrayType<T, N>;
}
template <class A, class B>
constexpr const JsonType& json_type(std::pair<A, B>*) {
  return kJsonPairType<A, B>;
}

// --- Enumerations ---------------------------------------------------------------------------

// A unit enumeration given by its spellings in code order, read from its string or from the
// one-key object {"spelling": null}; the code is the position of the spelling. Anything else is
// "expected value"; a name that is no spelling, "unknown variant".
struct JsonEnumDesc {
  std::span<const std::string_view> spellings;
  void (*store)(void* target, uint8_t code);
};

bool json_enum_scalar(JsonReader& r, const JsonType& type, void* target, JsonScalar& value);
bool json_enum_open(JsonReader& r, JsonFrame& frame);
bool json_enum_member(JsonReader& r, JsonFrame& frame, std::string& key, JsonSlot& slot);
bool json_enum_close(JsonReader& r, JsonFrame& frame);
JsonFrameRule json_enum_rule(const JsonFrame& frame);

constexpr JsonType json_enum_type(const JsonEnumDesc& desc) {
  return JsonType{JsonExpect::enumeration, &desc,    &json_enum_scalar, &json_enum_open,     nullptr,
                  &json_enum_member,       &json_enum_close, &json_enum_rule, &json_any_element, nullptr};
}

template <class E>
void json_store_enum(void* target, uint8_t code) {
  *static_cast<E*>(target) = static_cast<E>(code);
}

inline constexpr std::array<std::string_view, 3> kGameIdSpellings = {"vn1", "vn1uf", "vn2"};

// --- Records --------------------------------------------------------------------------------

// What an absent field takes. required: absence refuses the record ("missing field", or
// "invalid length" in the array form). defaulted: the record's initial value, in both forms.
// object_only: the initial value (nothing) when absent from an object; the array form must
// hold the element.
enum class JsonAbsent : uint8_t { required, defaulted, object_only };

// When a writer writes the field: always, or only when it is not empty (an optional that holds
// a value, a list that holds elements, a boolean that is true).
enum class JsonWrite : uint8_t { always, unless_empty };

struct JsonFieldDesc {
  std::string_view key;
  JsonAbsent absent = JsonAbsent::required;
  JsonWrite write_when = JsonWrite::always;
  std::string_view alias;  // an older key that fills the same field, or empty
  const JsonType* type = nullptr;
  void* (*address)(void* record) = nullptr;
  void (*write)(JsonWriter&, const void*) = nullptr;
  bool (*is_empty)(const void*) = nullptr;
};

struct JsonRecordDesc {
  std::string_view name;  // the record's name in fault messages ("struct {name}")
  std::span<const JsonFieldDesc> fields;
};

bool json_record_scalar(JsonReader& r, const JsonType& type, void* target, JsonScalar& value);
bool json_record_open(JsonReader& r, JsonFrame& frame);
bool json_record_element(JsonReader& r, JsonFrame& frame, JsonSlot& slot);
bool json_record_member(JsonReader& r, JsonFrame& frame, std::string& key, JsonSlot& slot);
bool json_record_close(JsonReader& r, JsonFrame& frame);
JsonFrameRule json_record_rule(const JsonFrame& frame);
JsonExpect json_record_element_expect(const JsonFrame& frame);

// The reader of a record of `desc` (at most 64 fields).
constexpr JsonType json_record_type(const JsonRecordDesc& desc) {
  return JsonType{JsonExpect::any,         &desc,
                  &json_record_scalar,     &json_record_open,
                  &json_record_element,    &json_record_member,
                  &json_record_close,      &json_record_rule,
                  &json_record_element_expect, nullptr};
}

void write_json_record(JsonWriter& w, const JsonRecordDesc& desc, const void* record);

template <class R>
void write_json_record(JsonWriter& w, const JsonRecordDesc& desc, const R& record) {
  write_json_record(w, desc, static_cast<const void*>(&record));
}

// The JSON text of any value or record that has a write_json.
template <class T>
std::string to_json_text(const T& value, JsonWriter::Style style = JsonWriter::Style::compact) {
  JsonWriter w(style);
  write_json(w, value);
  return w.take();
}

// --- Writers of values ----------------------------------------------------------------------

inline void write_json(JsonWriter& w, uint8_t v) { w.u64(v); }
inline void write_json(JsonWriter& w, uint16_t v) { w.u64(v); }
inline void write_json(JsonWriter& w, uint32_t v) { w.u64(v); }
inline void write_json(JsonWriter& w, uint64_t v) { w.u64(v); }
inline void write_json(JsonWriter& w, int8_t v) { w.i64(v); }
inline void write_json(JsonWriter& w, int16_t v) { w.i64(v); }
inline void write_json(JsonWriter& w, int32_t v) { w.i64(v); }
inline void write_json(JsonWriter& w, int64_t v) { w.i64(v); }
inline void write_json(JsonWriter& w, float v) { w.f32(v); }
inline void write_json(JsonWriter& w, double v) { w.f64(v); }
inline void write_json(JsonWriter& w, bool v) { w.boolean(v); }
inline void write_json(JsonWriter& w, const std::string& v) { w.string(v); }
inline void write_json(JsonWriter& w, const JsonValue& v) { write_json_value(w, v); }
inline void write_json(JsonWriter& w, const JsonRaw& v) { w.raw(v.text); }
inline void write_json(JsonWriter& w, sim::GameId v) { w.string(sim::to_string(v)); }

template <class T>
void write_json(JsonWriter& w, const std::optional<T>& v);
template <class T>
void write_json(JsonWriter& w, const std::vector<T>& v);
template <class T, size_t N>
void write_json(JsonWriter& w, const std::array<T, N>& v);
template <class A, class B>
void write_json(JsonWriter& w, const std::pair<A, B>& v);

template <class T>
void write_json(JsonWriter& w, const std::optional<T>& v) {
  if (v) {
    write_json(w, *v);
  } else {
    w.null();
  }
}

template <class T>
void write_json(JsonWriter& w, const std::vector<T>& v) {
  w.begin_array();
  for (const T& item : v) write_json(w, item);
  w.end_array();
}

template <class T, size_t N>
void write_json(JsonWriter& w, const std::array<T, N>& v) {
  w.begin_array();
  for (const T& item : v) write_json(w, item);
  w.end_array();
}

template <class A, class B>
void write_json(JsonWriter& w, const std::pair<A, B>& v) {
  w.begin_array();
  write_json(w, v.first);
  write_json(w, v.second);
  w.end_array();
}

// --- Field tables ---------------------------------------------------------------------------

template <class M>
struct JsonMemberPointer;
template <class R, class T>
struct JsonMemberPointer<T R::*> {
  using Record = R;
  using Type = T;
};

template <class T>
bool json_value_is_empty(const T& v) {
  if constexpr (std::is_same_v<T, JsonValue>) {
    return v.is_null();
  } else if constexpr (requires { v.has_value(); }) {
    return !v.has_value();
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else {
    return false;
  }
}

template <auto Member>
void* json_member_address(void* record) {
  using R = typename JsonMemberPointer<decltype(Member)>::Record;
  return &(static_cast<R*>(record)->*Member);
}

template <auto Member>
void json_write_member(JsonWriter& w, const void* record) {
  using R = typename JsonMemberPointer<decltype(Member)>::Record;
  write_json(w, static_cast<const R*>(record)->*Member);
}

template <auto Member>
bool json_member_is_empty(const void* record) {
  using R = typename JsonMemberPointer<decltype(Member)>::Record;
  return json_value_is_empty(static_cast<const R*>(record)->*Member);
}

// One field of a record table.
template <auto Member>
constexpr JsonFieldDesc json_field(std::string_view key, JsonAbsent absent = JsonAbsent::required,
                                   JsonWrite write_when = JsonWrite::always, std::string_view alias = {}) {
  using T = typename JsonMemberPointer<decltype(Member)>::Type;
  return JsonFieldDesc{key,
                       absent,
                       write_when,
                       alias,
                       &json_type_of<T>(),
                       &json_member_address<Member>,
                       &json_write_member<Member>,
                       &json_member_is_empty<Member>};
}

}  // namespace ruv::formats
