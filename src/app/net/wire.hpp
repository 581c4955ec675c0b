#pragma once
// One description per netplay record (its name and its fields in order) drives its writer, its
// reader and its debug text, so the three cannot drift. Internal to the netplay modules.
//
// Reading works on text that has already been checked to be well-formed JSON within the
// nesting budget, so every failure there is a fault of the data: a wrong type, a value out of
// range, a missing or repeated field, a wrong number of array elements. Lists longer than
// kWireMaxListEntries, and JSON values and inputs of more than kWireMaxJsonValueBytes of text,
// are refused before anything of them is built; so is a JSON value that would write longer
// than that (numbers such as 1e15 write longer than they read), so that whatever is read can be
// passed on and read again.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/net/lobby.hpp"
#include "formats/json.hpp"
#include "formats/json_record.hpp"
#include "formats/port_input.hpp"
#include "sim/game_id.hpp"

namespace ruv::app::net {

inline constexpr size_t kWireMaxListEntries = 64;
inline constexpr size_t kWireMaxJsonValueBytes = 64 * 1024;

namespace wire {

// When a field may be absent, and whether the writer leaves it out when it is empty.
enum class Absent : uint8_t {
  required,   // must be present; always written
  defaulted,  // takes its initial value when absent; always written
  omitted,    // takes its initial value when absent; left out when empty (none, "", [])
};
// How the debug text shows the field's value.
enum class Show : uint8_t { value, hidden, presence };

template <class R, class T>
struct Field {
  std::string_view name;
  T R::*member;
  Absent absent;
  Show show;
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view name, T R::*member, Absent absent = Absent::required,
                            Show show = Show::value) {
  return Field<R, T>{name, member, absent, show};
}

// Record<R>::name (the record's name in debug texts and length errors) and Record<R>::fields.
template <class R>
struct Record;

template <>
struct Record<Member> {
  static constexpr std::string_view name = "Member";
  static constexpr auto fields = std::make_tuple(
      field("id", &Member::id), field("wizard", &Member::wizard), field("name", &Member::name, Absent::defaulted),
      field("models", &Member::models, Absent::defaulted), field("agreed", &Member::agreed));
};

template <>
struct Record<LobbyView> {
  static constexpr std::string_view name = "LobbyView";
  static constexpr auto fields = std::make_tuple(
      field("you", &LobbyView::you), field("rev", &LobbyView::rev), field("game", &LobbyView::game),
      field("level", &LobbyView::level), field("rules", &LobbyView::rules), field("members", &LobbyView::members),
      field("admin", &LobbyView::admin, Absent::defaulted),
      field("passphrase", &LobbyView::passphrase, Absent::omitted, Show::hidden),
      field("capacity", &LobbyView::capacity), field("ai", &LobbyView::ai, Absent::defaulted),
      field("playing", &LobbyView::playing, Absent::defaulted), field("open", &LobbyView::open, Absent::defaulted));
};

template <class R>
concept IsRecord = requires {
  Record<R>::fields;
};

template <class R>
constexpr size_t field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(Record<R>::fields)>>;
}

// Calls f(field) for each field of R in order.
template <class R, class F>
constexpr void for_each_field(F&& f) {
  std::apply([&](const auto&... each) { (f(each), ...); }, Record<R>::fields);
}

// Calls f(index, field) for field `index` of R.
template <class R, class F>
constexpr void with_field(size_t index, F&& f) {
  size_t k = 0;
  for_each_field<R>([&](const auto& each) {
    if (k++ == index) f(each);
  });
}

// --- Writing --------------------------------------------------------------------------------

inline bool is_empty(const std::string& v) { return v.empty(); }
template <class T>
bool is_empty(const std::optional<T>& v) {
  return !v.has_value();
}
template <class T>
bool is_empty(const std::vector<T>& v) {
  return v.empty();
}

inline void write_value(formats::JsonWriter& w, uint8_t v) { w.u64(v); }
inline void write_value(formats::JsonWriter& w, uint32_t v) { w.u64(v); }
inline void write_value(formats::JsonWriter& w, uint64_t v) { w.u64(v); }
inline void write_value(formats::JsonWriter& w, bool v) { w.boolean(v); }
inline void write_value(formats::JsonWriter& w, const std::string& v) { w.string(v); }
inline void write_value(formats::JsonWriter& w, sim::GameId v) { w.string(sim::to_string(v)); }
inline void write_value(formats::JsonWriter& w, const formats::JsonValue& v) { formats::write_json_value(w, v); }
inline void write_value(formats::JsonWriter& w, const formats::PortInput& v) { formats::ser_port_input(v, w); }
template <IsRecord R>
void write_value(formats::JsonWriter& w, const R& record);
template <class T>
void write_value(formats::JsonWriter& w, const std::optional<T>& v);
template <class T>
void write_value(formats::JsonWriter& w, const std::vector<T>& v);
template <class A, class B>
void write_value(formats::JsonWriter& w, const std::pair<A, B>& v);

template <class T>
void write_value(formats::JsonWriter& w, const std::optional<T>& v) {
  if (v) {
    write_value(w, *v);
  } else {
    w.null();
  }
}
template <class T>
void write_value(formats::JsonWriter& w, const std::vector<T>& v) {
  w.begin_array();
  for (const T& item : v) write_value(w, item);
  w.end_array();
}
template <class A, class B>
void write_value(formats::JsonWriter& w, const std::pair<A, B>& v) {
  w.begin_array();
  write_value(w, v.first);
  write_value(w, v.second);
  w.end_array();
}

// The record's fields as members of the object that the caller has opened.
template <class R>
void write_members(formats::JsonWriter& w, const R& record) {
  for_each_field<R>([&](const auto& f) {
    const auto& value = record.*(f.member);
    if constexpr (requires { is_empty(value); }) {
      if (f.absent == Absent::omitted && is_empty(value)) return;
    }
    w.key(f.name);
    write_value(w, value);
  });
}

template <IsRecord R>
void write_value(formats::JsonWriter& w, const R& record) {
  w.begin_object();
  write_members(w, record);
  w.end_object();
}

// --- Debug text -----------------------------------------------------------------------------

std::string debug_json(const formats::JsonValue& v);

inline std::string debug_value(uint8_t v) { return std::to_string(v); }
inline std::string debug_value(uint32_t v) { return std::to_string(v); }
inline std::string debug_value(uint64_t v) { return std::to_string(v); }
inline std::string debug_value(bool v) { return v ? "true" : "false"; }
inline std::string debug_value(const std::string& v) { return formats::quote_debug_text(v); }
std::string debug_value(sim::GameId v);
inline std::string debug_value(const formats::JsonValue& v) { return debug_json(v); }
inline std::string debug_value(const formats::PortInput& v) { return formats::to_string(v); }
template <IsRecord R>
std::string debug_value(const R& record);
template <class T>
std::string debug_value(const std::optional<T>& v);
template <class T>
std::string debug_value(const std::vector<T>& v);
template <class A, class B>
std::string debug_value(const std::pair<A, B>& v);

template <class T>
std::string debug_value(const std::optional<T>& v) {
  return v ? "Some(" + debug_value(*v) + ")" : "None";
}
template <class T>
std::string debug_value(const std::vector<T>& v) {
  std::string text = "[";
  for (size_t k = 0; k < v.size(); ++k) text += (k > 0 ? ", " : "") + debug_value(v[k]);
  return text + "]";
}
template <class A, class B>
std::string debug_value(const std::pair<A, B>& v) {
  return "(" + debug_value(v.first) + ", " + debug_value(v.second) + ")";
}

template <class T>
std::string debug_shown(const T& value, Show show) {
  if (show == Show::value) return debug_value(value);
  if constexpr (std::is_same_v<T, std::string>) {
    if (show == Show::presence) return value.empty() ? "<none>" : "<given>";
    return "<hidden>";
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return value ? "Some(<hidden>)" : "None";
  } else {
    return "<hidden>";
  }
}

// "Name" for a record without fields, else "Name { field: value, ... }".
template <class R>
std::string debug_record(std::string_view name, const R& record) {
  std::string text(name);
  if constexpr (field_count<R>() > 0) {
    text += " { ";
    bool first = true;
    for_each_field<R>([&](const auto& f) {
      if (!first) text += ", ";
      first = false;
      text.append(f.name).append(": ").append(debug_shown(record.*(f.member), f.show));
    });
    text += " }";
  }
  return text;
}

template <IsRecord R>
std::string debug_value(const R& record) {
  return debug_record(Record<R>::name, record);
}

// --- Node counts ----------------------------------------------------------------------------

size_t json_nodes(const formats::JsonValue& v);
template <class T>
size_t nodes_of(const T& value) {
  if constexpr (std::is_same_v<T, formats::JsonValue>) {
    return json_nodes(value);
  } else if constexpr (IsRecord<T>) {
    size_t n = 0;
    for_each_field<T>([&](const auto& f) { n += nodes_of(value.*(f.member)); });
    return n;
  } else if constexpr (requires {
                         value.begin();
                         value.end();
                       } &&
                       !std::is_same_v<T, std::string>) {
    size_t n = 0;
    for (const auto& item : value) n += nodes_of(item);
    return n;
  } else {
    return 0;
  }
}

// --- Reading --------------------------------------------------------------------------------
//
// A text is read twice. The first reading checks that it is well-formed JSON within the nesting
// budget (its faults carry their places) and notes how many elements each of its arrays holds;
// the second reads the record, every fault then being one of the data, given without a place.
// An array's length is so known when its '[' is read, before any of its elements.

// The number of elements of each array of the text, in the order their '[' stand in it.
struct ArrayCounts {
  std::vector<uint32_t> counts;
};

// The first reading: any value, checked as a value tree is read and not kept; the reader's
// context is the ArrayCounts.
const formats::JsonType& check_type();
// For a reader of the first reading that takes an array itself: notes the array being opened,
// and its elements when it closes (frame.count).
void note_array_open(formats::JsonReader& r, formats::JsonFrame& frame);
void note_array_close(formats::JsonReader& r, const formats::JsonFrame& frame);

// The second reading (its reader's context the first's ArrayCounts): the number of elements of
// the array being opened.
uint32_t array_length(const formats::JsonReader& r);
// A fault of the data.
bool fail(formats::JsonReader& r, std::string message);

// "invalid length {n}, expected {what}" for an array record or message of the wrong length.
std::string length_error(size_t length, std::string_view what, size_t fields);

// A field as the second reading takes it.
struct ReadField {
  std::string_view name;
  Absent absent;
  const formats::JsonType* type;
  void* (*address)(void* record);
};

// A record: read from an object (by name) or an array (by position), in the array form after
// `skip_leading` elements that are passed over (the tag of a message); `what` names it in
// length errors ("struct LobbyView").
struct ReadRecord {
  std::string what;
  size_t skip_leading = 0;
  std::vector<ReadField> fields;
  size_t needed = 0;  // elements up to the last required field
};
formats::JsonType record_type(const ReadRecord& record);

template <class T>
const formats::JsonType& wire_type();

template <class F>
struct FieldValue;
template <class R, class T>
struct FieldValue<Field<R, T>> {
  using Type = T;
};

template <class R, size_t K>
void* field_address(void* record) {
  return &(static_cast<R*>(record)->*(std::get<K>(Record<R>::fields).member));
}

template <class R, size_t... K>
ReadRecord make_read_record(std::string what, size_t skip_leading, std::index_sequence<K...>) {
  ReadRecord record{std::move(what), skip_leading, {}, 0};
  (record.fields.push_back(ReadField{
       std::get<K>(Record<R>::fields).name, std::get<K>(Record<R>::fields).absent,
       &wire_type<typename FieldValue<std::remove_cvref_t<decltype(std::get<K>(Record<R>::fields))>>::Type>(),
       &field_address<R, K>}),
   ...);
  for (size_t k = 0; k < record.fields.size(); ++k) {
    if (record.fields[k].absent == Absent::required) record.needed = k + 1;
  }
  return record;
}

template <class R>
ReadRecord make_read_record(std::string what, size_t skip_leading) {
  return make_read_record<R>(std::move(what), skip_leading, std::make_index_sequence<field_count<R>()>());
}

// A game id string, or an object with one member named by a game id whose value is null or {}.
const formats::JsonType& game_id_type();
// Any JSON value, objects sorted by key (a repeated key keeps its last value).
const formats::JsonType& json_value_type();
// The input record; one that would not read back unchanged (a number beyond the f32 range, or
// -0.0) is refused.
const formats::JsonType& port_input_type();
// Exactly two values.
const formats::JsonType& tick_pair_type();
// Lists of up to kWireMaxListEntries elements: a longer one is refused at the first element
// beyond, with its whole length.
bool list_scalar(formats::JsonReader& r, const formats::JsonType& type, void* target, formats::JsonScalar& value);
bool list_too_long(formats::JsonReader& r, const formats::JsonFrame& frame);
bool list_close(formats::JsonReader& r, formats::JsonFrame& frame);
formats::JsonFrameRule standard_rule(const formats::JsonFrame& frame);

template <class T>
bool list_open(formats::JsonReader& r, formats::JsonFrame& frame) {
  if (frame.object) return r.fail_invalid_type("map", "a sequence");
  static_cast<std::vector<T>*>(frame.target)->clear();
  frame.seen = array_length(r);
  return true;
}

template <class T>
bool list_element(formats::JsonReader& r, formats::JsonFrame& frame, formats::JsonSlot& slot) {
  if (frame.count++ >= kWireMaxListEntries) return list_too_long(r, frame);
  slot = formats::JsonSlot{&wire_type<T>(), &static_cast<std::vector<T>*>(frame.target)->emplace_back()};
  return true;
}

template <class T>
formats::JsonExpect list_element_expect(const formats::JsonFrame&) {
  return wire_type<T>().expect;
}

template <class T>
formats::JsonType list_type() {
  return formats::JsonType{formats::JsonExpect::any, nullptr,     &list_scalar,   &list_open<T>, &list_element<T>,
                           nullptr,                  &list_close, &standard_rule, &list_element_expect<T>, nullptr};
}

// Optional values: null gives none.
template <class T>
bool optional_scalar(formats::JsonReader& r, const formats::JsonType&, void* target, formats::JsonScalar& value) {
  auto& out = *static_cast<std::optional<T>*>(target);
  if (value.kind == formats::JsonScalar::Kind::null) {
    out.reset();
    return true;
  }
  const formats::JsonType& inner = wire_type<T>();
  return inner.scalar(r, inner, &out.emplace(), value);
}

template <class T>
bool optional_open(formats::JsonReader& r, formats::JsonFrame& frame) {
  const formats::JsonType& inner = wire_type<T>();
  frame.type = &inner;
  frame.target = &static_cast<std::optional<T>*>(frame.target)->emplace();
  return inner.open(r, frame);
}

template <class T>
formats::JsonType optional_type() {
  const formats::JsonExpect inner = wire_type<T>().expect;
  return formats::JsonType{
      inner == formats::JsonExpect::enumeration ? formats::JsonExpect::enumeration_or_null : inner,
      nullptr, &optional_scalar<T>, &optional_open<T>, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

template <class T>
struct WireList {
  static constexpr bool value = false;
};
template <class T>
struct WireList<std::vector<T>> {
  static constexpr bool value = true;
  using Element = T;
};

template <class T>
const formats::JsonType& wire_type() {
  if constexpr (std::is_same_v<T, sim::GameId>) {
    return game_id_type();
  } else if constexpr (std::is_same_v<T, formats::JsonValue>) {
    return json_value_type();
  } else if constexpr (std::is_same_v<T, formats::PortInput>) {
    return port_input_type();
  } else if constexpr (std::is_same_v<T, std::pair<uint64_t, uint64_t>>) {
    return tick_pair_type();
  } else if constexpr (WireList<T>::value) {
    static const formats::JsonType type = list_type<typename WireList<T>::Element>();
    return type;
  } else if constexpr (formats::JsonOptionalOf<T>::value) {
    static const formats::JsonType type = optional_type<typename formats::JsonOptionalOf<T>::Inner>();
    return type;
  } else if constexpr (IsRecord<T>) {
    static const ReadRecord record = make_read_record<T>("struct " + std::string(Record<T>::name), 0);
    static const formats::JsonType type = record_type(record);
    return type;
  } else {
    return formats::json_type_of<T>();  // u8, u32, u64, booleans and strings as the format records read them
  }
}

// Reads a whole text as a value of `type` into `target` by the two readings; the first
// reading's faults carry their places, the second's do not.
Status read_text(std::string_view text, const formats::JsonType& type, void* target);

// Reads one record from a whole text.
template <class R>
Result<R> parse_record(std::string_view text) {
  R out{};
  if (Status read = read_text(text, wire_type<R>(), &out); !read) return read.error();
  return out;
}

}  // namespace wire
}  // namespace ruv::app::net
