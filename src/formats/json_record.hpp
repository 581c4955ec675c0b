#pragma once
// Table-driven readers and writers of JSON records. A record is a plain struct described by a
// table of its fields in declaration order; it is read from an object (keys in any order, unknown
// keys skipped, a repeated key refused, absent keys settled in declaration order) or from an
// array of its values in declaration order, and written as an object in declaration order.
//
//   const JsonFieldDesc kFields[] = {json_field<&Clip::first>("first"), ...};
//   const JsonRecordDesc kClip{"Clip", kFields};
//   bool read_json(JsonReader& r, Clip& out) { return read_json_record(r, kClip, out); }
//
// Values of other kinds are read and written by overloads of read_json / write_json, found by
// argument-dependent lookup in this namespace.
#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "formats/json.hpp"
#include "sim/game_id.hpp"

namespace ruv::formats {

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
  bool (*read)(JsonReader&, void*) = nullptr;
  void (*write)(JsonWriter&, const void*) = nullptr;
  bool (*is_empty)(const void*) = nullptr;
};

struct JsonRecordDesc {
  std::string_view name;  // the record's name in fault messages ("struct {name}")
  std::span<const JsonFieldDesc> fields;
};

// Reads the record at the reader's place into `record`, which holds its initial values.
bool read_json_record(JsonReader& r, const JsonRecordDesc& desc, void* record);
void write_json_record(JsonWriter& w, const JsonRecordDesc& desc, const void* record);

template <class R>
bool read_json_record(JsonReader& r, const JsonRecordDesc& desc, R& out) {
  out = R{};
  return read_json_record(r, desc, static_cast<void*>(&out));
}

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

// --- Values of composite kinds --------------------------------------------------------------

// Optional values: null gives none, anything else the inner value.
template <class T>
bool read_json(JsonReader& r, std::optional<T>& out);
// Lists: a JSON array, elements in order.
template <class T>
bool read_json(JsonReader& r, std::vector<T>& out);
// Fixed-size arrays: exactly N elements ("an array of length N").
template <class T, size_t N>
bool read_json(JsonReader& r, std::array<T, N>& out);
// Pairs: an array of exactly two values ("a tuple of size 2").
template <class A, class B>
bool read_json(JsonReader& r, std::pair<A, B>& out);

// Reads the elements of an array of exactly `count` values; `expected` names it in faults.
template <class ReadElement>
bool read_json_fixed_array(JsonReader& r, size_t count, std::string_view expected, ReadElement read_element) {
  int c = r.peek_value();
  if (c < 0) return r.fail_peek(JsonSyntax::eof_while_parsing_value);
  if (c != '[') return r.invalid_type(expected);
  if (!r.enter()) return false;
  r.eat();
  bool first = true, has = false, ok = true;
  for (size_t k = 0; k < count && ok; ++k) {
    if (!r.seq_next(first, has)) {
      ok = false;
    } else if (!has) {
      r.fail_invalid_length(k, expected);
      ok = false;
    } else {
      ok = read_element(k);
    }
  }
  r.leave();
  return r.end_seq(ok);
}

template <class T>
bool read_json(JsonReader& r, std::optional<T>& out) {
  if (r.peek_value() == 'n') {
    r.eat();
    out.reset();
    return r.parse_ident("ull");
  }
  out.emplace();
  return read_json(r, *out);
}

template <class T>
bool read_json(JsonReader& r, std::vector<T>& out) {
  out.clear();
  int c = r.peek_value();
  if (c < 0) return r.fail_peek(JsonSyntax::eof_while_parsing_value);
  if (c != '[') return r.invalid_type("a sequence");
  if (!r.enter()) return false;
  r.eat();
  bool first = true, has = false, ok = true;
  for (;;) {
    if (!r.seq_next(first, has)) {
      ok = false;
      break;
    }
    if (!has) break;
    out.emplace_back();
    if (!read_json(r, out.back())) {
      ok = false;
      break;
    }
  }
  r.leave();
  return r.end_seq(ok);
}

template <class T, size_t N>
bool read_json(JsonReader& r, std::array<T, N>& out) {
  static const std::string expected = "an array of length " + std::to_string(N);
  return read_json_fixed_array(r, N, expected, [&](size_t k) { return read_json(r, out[k]); });
}

template <class A, class B>
bool read_json(JsonReader& r, std::pair<A, B>& out) {
  return read_json_fixed_array(r, 2, "a tuple of size 2",
                               [&](size_t k) { return k == 0 ? read_json(r, out.first) : read_json(r, out.second); });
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

// --- Enumerations ---------------------------------------------------------------------------

// Unit enumerations whose codes are 0, 1, 2, ... in the order of their spellings.
template <class E, size_t N>
bool read_json_enum(JsonReader& r, const std::array<std::string_view, N>& spellings, E& out) {
  uint8_t code = 0;
  if (!read_json_enum(r, spellings.data(), N, code)) return false;
  out = static_cast<E>(code);
  return true;
}

inline constexpr std::array<std::string_view, 3> kGameIdSpellings = {"vn1", "vn1uf", "vn2"};
inline bool read_json(JsonReader& r, sim::GameId& out) { return read_json_enum(r, kGameIdSpellings, out); }
inline void write_json(JsonWriter& w, sim::GameId v) { w.string(sim::to_string(v)); }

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
bool json_read_member(JsonReader& r, void* record) {
  using R = typename JsonMemberPointer<decltype(Member)>::Record;
  return read_json(r, static_cast<R*>(record)->*Member);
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
  return JsonFieldDesc{key,
                       absent,
                       write_when,
                       alias,
                       &json_read_member<Member>,
                       &json_write_member<Member>,
                       &json_member_is_empty<Member>};
}

}  // namespace ruv::formats
