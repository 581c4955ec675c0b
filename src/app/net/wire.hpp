#pragma once
// One description per netplay record (its name and its fields in order) drives its writer, its
// reader and its debug text, so the three cannot drift. Internal to the netplay modules.
//
// Reading works on text that has already been checked to be well-formed JSON within the
// nesting budget, so every failure here is a fault of the data: a wrong type, a value out of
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

// The reader of one message.
struct Decoder {
  formats::JsonReader& r;

  bool fail(std::string message) { return r.fail_data(std::move(message)); }
};

// Reads the array whose '[' is next: on_element(index) reads each element in turn, up to the
// first failure.
template <class F>
bool read_elements(formats::JsonReader& r, F&& on_element) {
  if (!r.enter()) return false;
  r.eat();
  bool first = true, has = false, ok = true;
  for (size_t index = 0; ok; ++index) {
    if (!r.seq_next(first, has)) {
      ok = false;
    } else if (!has) {
      break;
    } else {
      ok = on_element(index);
    }
  }
  r.leave();
  return r.end_seq(ok);
}

// Reads the object whose '{' is next: on_member(key) reads each member's value in turn, up to
// the first failure. The key is valid until the value's first string is read.
template <class F>
bool read_members(formats::JsonReader& r, F&& on_member) {
  if (!r.enter()) return false;
  r.eat();
  bool first = true, has = false, ok = true;
  while (ok) {
    std::string_view key;
    if (!r.map_next_key(first, key, has)) {
      ok = false;
    } else if (!has) {
      break;
    } else {
      ok = r.map_colon() && on_member(key);
    }
  }
  r.leave();
  return r.end_map(ok);
}

bool read_value(Decoder& d, uint8_t& out);
bool read_value(Decoder& d, uint32_t& out);
bool read_value(Decoder& d, uint64_t& out);
bool read_value(Decoder& d, bool& out);
bool read_value(Decoder& d, std::string& out);
// A game id string, or an object with one member named by a game id whose value is null or {}.
bool read_value(Decoder& d, sim::GameId& out);
// Any JSON value, objects sorted by key (a repeated key keeps its last value).
bool read_value(Decoder& d, formats::JsonValue& out);
// The input record; one that would not read back unchanged (a number beyond the f32 range, or
// -0.0) is refused.
bool read_value(Decoder& d, formats::PortInput& out);
// Exactly two values.
bool read_value(Decoder& d, std::pair<uint64_t, uint64_t>& out);

template <IsRecord R>
bool read_value(Decoder& d, R& out);
template <class T>
bool read_value(Decoder& d, std::optional<T>& out);
template <class T>
bool read_value(Decoder& d, std::vector<T>& out);

template <class T>
bool read_value(Decoder& d, std::optional<T>& out) {
  if (d.r.peek_value() == 'n') {
    d.r.eat();
    out.reset();
    return d.r.parse_ident("ull");
  }
  return read_value(d, out.emplace());
}

// The number of elements of the array that starts at the reader's place (not moving it).
size_t count_elements(const formats::JsonReader& r);

template <class T>
bool read_value(Decoder& d, std::vector<T>& out) {
  out.clear();
  if (d.r.peek_value() != '[') return d.r.invalid_type("a sequence");
  const size_t start = d.r.offset();
  return read_elements(d.r, [&](size_t index) {
    if (index < kWireMaxListEntries) return read_value(d, out.emplace_back());
    const size_t count = count_elements(formats::JsonReader(d.r.input().substr(start)));
    return d.fail("invalid length " + std::to_string(count) + ", expected at most " +
                  std::to_string(kWireMaxListEntries) + " elements");
  });
}

// "invalid length {n}, expected {what}" for an array record or message of the wrong length.
std::string length_error(size_t length, std::string_view what, size_t fields);

// Reads the record's fields from an object (by name) or an array (by position) at the reader's
// place. In the array form `skip_leading` elements before the fields are passed over (the tag
// of a message). `what` names the record in length errors ("struct LobbyView").
template <class R>
bool read_record(Decoder& d, R& out, std::string_view what, size_t skip_leading = 0) {
  constexpr size_t kFields = field_count<R>();
  formats::JsonReader& r = d.r;
  const int c = r.peek_value();
  if (c == '[') {
    const size_t count = count_elements(r);
    const size_t given = count - std::min(count, skip_leading);
    size_t needed = 0;  // elements up to the last required field
    size_t k = 0;
    for_each_field<R>([&](const auto& f) {
      ++k;
      if (f.absent == Absent::required) needed = k;
    });
    if (given < needed || given > kFields) return d.fail(length_error(given, what, kFields));
    return read_elements(r, [&](size_t i) {
      if (i < skip_leading) return r.skip_value();
      bool ok = false;
      with_field<R>(i - skip_leading, [&](const auto& f) { ok = read_value(d, out.*(f.member)); });
      return ok;
    });
  }
  if (c != '{') return r.invalid_type(what);
  uint64_t seen = 0;
  const bool read = read_members(r, [&](std::string_view key) {
    size_t index = kFields;
    size_t k = 0;
    for_each_field<R>([&](const auto& f) {
      if (index == kFields && f.name == key) index = k;
      ++k;
    });
    if (index == kFields) return r.skip_value();
    if ((seen >> index) & 1u) return d.fail("duplicate field `" + std::string(key) + "`");
    seen |= uint64_t{1} << index;
    bool ok = false;
    with_field<R>(index, [&](const auto& f) { ok = read_value(d, out.*(f.member)); });
    return ok;
  });
  if (!read) return false;
  bool ok = true;
  size_t k = 0;
  for_each_field<R>([&](const auto& f) {
    if (ok && f.absent == Absent::required && ((seen >> k) & 1u) == 0) {
      ok = d.fail("missing field `" + std::string(f.name) + "`");
    }
    ++k;
  });
  return ok;
}

template <IsRecord R>
bool read_value(Decoder& d, R& out) {
  return read_record(d, out, "struct " + std::string(Record<R>::name));
}

// Checks that the value at the reader's place is well-formed JSON within the reader's nesting
// budget, and moves past it.
bool check_value(formats::JsonReader& r);

// Reads one record from a whole text: checks the text, then reads the record from it; errors
// of the data carry no position.
template <class R>
Result<R> parse_record(std::string_view text) {
  {
    formats::JsonReader check(text);
    if (!check_value(check) || !check.finish()) return formats::to_error(check.error());
  }
  formats::JsonReader r(text);
  Decoder d{r};
  R out{};
  if (!read_value(d, out)) return Error{r.error().message};
  return out;
}

}  // namespace wire
}  // namespace ruv::app::net
