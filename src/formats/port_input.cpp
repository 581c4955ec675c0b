/*
 * Converts the input record of one tick to and from JSON and the simulation's input, and to
 * diagnostic text. One field visitor supplies the names and the order for reading, writing and
 * printing, while overloads chosen by field type handle the values. Reading stops at the first
 * fault, whose text becomes the returned error. The two simulation conversions list the fields by
 * hand, so a new field must be added there as well as to the visitor and the field count.
 */
#include "formats/port_input.hpp"

#include <algorithm>
#include <cmath>

#include "sim/flight_float.hpp"

namespace ruv::formats {

namespace {

// Calls f(name, field) for the 23 fields in declaration order.
template <class P, class F>
void visit_fields(P& p, F&& f) {
  // The names are the JSON keys and the positions are the indexes of the array form, where stick_x
  // is element 5. Renaming or reordering a line changes how existing data is read.
  f("thrust", p.thrust);
  f("strafe", p.strafe);
  f("lift", p.lift);
  f("yaw_delta", p.yaw_delta);
  f("pitch_delta", p.pitch_delta);
  f("stick_x", p.stick_x);
  f("stick_y", p.stick_y);
  f("fire_left", p.fire_left);
  f("fire_right", p.fire_right);
  f("equip_left", p.equip_left);
  f("equip_right", p.equip_right);
  f("vn2_select", p.vn2_select);
  f("spell_ring", p.spell_ring);
  f("full_stop", p.full_stop);
  f("respawn", p.respawn);
  f("demolish", p.demolish);
  f("barrel_roll", p.barrel_roll);
  f("raw_dx", p.raw_dx);
  f("vn1_move_byte", p.vn1_move_byte);
  f("vn2_cmd_speed", p.vn2_cmd_speed);
  f("vn2_park", p.vn2_park);
  f("suicide", p.suicide);
  f("cheat", p.cheat);
}

// Must equal the number of calls in visit_fields: it bounds the array form and also marks a key
// that matched no field. The `seen` mask in read_record has room for at most 32.
constexpr size_t kFieldCount = 23;

// The two sources differ only in repeated keys and the wording of over-long arrays.
enum class PortSource : uint8_t { value_tree, message };

// Read from a sorted tree (a tick row's input) or from a tree in text order (message content).
template <class Tree>
struct Reader {
  PortSource source;
  // Set by fail, and meaningful only after a read has returned false.
  std::string error;

  bool fail(std::string message) {
    error = std::move(message);
    return false;
  }
  bool invalid_type(const Tree& v, std::string_view expected) {
    return fail("invalid type: " + describe_json_value(v) + ", expected " + std::string(expected));
  }
  bool invalid_value(const Tree& v, std::string_view expected) {
    return fail("invalid value: " + describe_json_value(v) + ", expected " + std::string(expected));
  }
  // Four elements for vn2_select give "invalid length 4, expected fewer elements in array" from a
  // value tree, and "invalid length 4, expected 3 elements in sequence" from a message.
  bool too_long(size_t length, size_t wanted) {
    if (source == PortSource::value_tree) {
      return fail("invalid length " + std::to_string(length) + ", expected fewer elements in array");
    }
    return fail("invalid length " + std::to_string(length) + ", expected " + std::to_string(wanted) +
                " elements in sequence");
  }

  // A parsed tree holds non-negative integers as unsigned and negative ones as signed, so each
  // branch tests the one bound its value can cross. For a u8, 300 is an invalid value, while 5.0
  // is an invalid type.
  bool read_int(const Tree& v, int64_t min, int64_t max, std::string_view name, int64_t& out) {
    if (v.is_number_unsigned()) {
      // Compared as unsigned before the cast, so that a value above the int64 range is refused
      // instead of turning negative.
      if (v.template get<uint64_t>() > static_cast<uint64_t>(max)) return invalid_value(v, name);
      out = static_cast<int64_t>(v.template get<uint64_t>());
      return true;
    }
    if (v.type() == Tree::value_t::number_integer) {
      if (v.template get<int64_t>() < min) return invalid_value(v, name);
      out = v.template get<int64_t>();
      return true;
    }
    return invalid_type(v, name);
  }

  // Integers are accepted too, so 1 and 1.0 both read. Anything that is not a number, null
  // included, is a type error.
  bool read(const Tree& v, float& out) {
    switch (v.type()) {
      case Tree::value_t::number_unsigned: out = static_cast<float>(v.template get<uint64_t>()); return true;
      case Tree::value_t::number_integer: out = static_cast<float>(v.template get<int64_t>()); return true;
      case Tree::value_t::number_float: out = round_to_f32(v.template get<double>()); return true;
      default: return invalid_type(v, "f32");
    }
  }

  bool read(const Tree& v, uint8_t& out) {
    int64_t n = 0;
    if (!read_int(v, 0, 255, "u8", n)) return false;
    out = static_cast<uint8_t>(n);
    return true;
  }

  bool read(const Tree& v, int16_t& out) {
    int64_t n = 0;
    if (!read_int(v, -32768, 32767, "i16", n)) return false;
    out = static_cast<int16_t>(n);
    return true;
  }

  bool read(const Tree& v, bool& out) {
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    out = v.template get<bool>();
    return true;
  }

  template <size_t N>
  bool read(const Tree& v, std::array<uint8_t, N>& out) {
    const std::string expected = "a tuple of size " + std::to_string(N);
    if (!v.is_array()) return invalid_type(v, expected);
    // Elements are read before an excess length is reported: for three bytes, [1, 2, 300, 4] fails
    // on 300, not on its length. A short [7, 2] fails with "invalid length 2, expected a tuple of
    // size 3".
    for (size_t k = 0; k < N; ++k) {
      if (k >= v.size()) return fail("invalid length " + std::to_string(k) + ", expected " + expected);
      if (!read(v[k], out[k])) return false;
    }
    if (v.size() > N) return too_long(v.size(), N);
    return true;
  }

  template <class T>
  bool read(const Tree& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    // The value is created first and then read in place. After a failure the optional still holds
    // it, but read_port_input then returns the error and drops the record.
    return read(v, out.emplace());
  }

  // Reads field k from v.
  bool read_field(size_t k, const Tree& v, PortInput& out) {
    bool ok = true;
    size_t i = 0;
    // The fields differ in type, so they cannot be indexed directly. The visitor passes over all
    // of them, and the counter lets only field k be read, through the overload for its type.
    visit_fields(out, [&](const char*, auto& field) {
      if (i++ == k) ok = read(v, field);
    });
    return ok;
  }

  bool read_record(const Tree& v, PortInput& out) {
    // Fields that the input leaves out keep these defaults.
    out = PortInput{};
    if (v.is_array()) {
      // A shorter array is valid and fills only the leading fields. A longer one fails, but only
      // after its first 23 elements have been read.
      const size_t n = std::min(v.size(), kFieldCount);
      for (size_t k = 0; k < n; ++k) {
        if (!read_field(k, v[k], out)) return false;
      }
      if (v.size() > kFieldCount) return too_long(v.size(), kFieldCount);
      return true;
    }
    if (!v.is_object()) return invalid_type(v, "struct PortInput");
    // One bit per field by position: thrust is bit 0 and cheat is bit 22.
    uint32_t seen = 0;
    for (auto m = v.begin(); m != v.end(); ++m) {
      size_t k = kFieldCount;
      size_t i = 0;
      visit_fields(out, [&](const char* name, auto&) {
        if (m.key() == name) k = i;
        ++i;
      });
      // Unknown keys are skipped with their values unread, so they cause no fault even when
      // repeated.
      if (k == kFieldCount) continue;
      if (source == PortSource::message && (seen & (1u << k)) != 0) return fail("duplicate field `" + m.key() + "`");
      seen |= 1u << k;
      if (!read_field(k, m.value(), out)) return false;
    }
    return true;
  }
};

template <class Tree>
Result<PortInput> read_port_input(const Tree& value, PortSource source) {
  Reader<Tree> reader{source, {}};
  PortInput out;
  if (!reader.read_record(value, out)) return Error{std::move(reader.error)};
  return out;
}

// Whether a field is written: a float unequal to 0.0 (NaN included), an integer not 0, a true
// boolean, an optional that holds a value.
bool present(float v) { return v != 0.0f; }
bool present(int16_t v) { return v != 0; }
bool present(bool v) { return v; }
// A held zero counts as present: equip_left holding 0 is written, which keeps it distinct from an
// empty one.
template <class T>
bool present(const std::optional<T>& v) {
  return v.has_value();
}

// Widening is exact, so 0.1f is stored as the double 0.10000000149011612.
JsonValue to_value(float v) { return std::isfinite(v) ? JsonValue(static_cast<double>(v)) : JsonValue(); }
JsonValue to_value(int16_t v) { return json_integer(v); }
JsonValue to_value(bool v) { return JsonValue(v); }
JsonValue to_value(uint8_t v) { return JsonValue(v); }
template <size_t N>
JsonValue to_value(const std::array<uint8_t, N>& bytes) {
  JsonValue v = JsonValue::array();
  for (uint8_t b : bytes) v.push_back(JsonValue(b));
  return v;
}
// The optional must hold a value, which callers ensure by testing present first; write has the
// same precondition. The overload for T has to be declared above this template, or lookup will not
// find it for built-in and standard types.
template <class T>
JsonValue to_value(const std::optional<T>& v) {
  return to_value(*v);
}

void write(JsonWriter& w, float v) { w.f32(v); }
void write(JsonWriter& w, int16_t v) { w.i64(v); }
void write(JsonWriter& w, bool v) { w.boolean(v); }
void write(JsonWriter& w, uint8_t v) { w.u64(v); }
template <size_t N>
void write(JsonWriter& w, const std::array<uint8_t, N>& bytes) {
  w.begin_array();
  for (uint8_t b : bytes) w.u64(b);
  w.end_array();
}
template <class T>
void write(JsonWriter& w, const std::optional<T>& v) {
  write(w, *v);
}

// Non-finite values are spelled out here and do not reach format_f32.
std::string text_of(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return format_f32(v);
}
std::string text_of(int16_t v) { return std::to_string(v); }
std::string text_of(bool v) { return v ? "true" : "false"; }
std::string text_of(uint8_t v) { return std::to_string(v); }
template <size_t N>
std::string text_of(const std::array<uint8_t, N>& bytes) {
  std::string text = "[";
  for (size_t k = 0; k < N; ++k) text += (k > 0 ? ", " : "") + std::to_string(bytes[k]);
  return text + "]";
}
// Unlike to_value and write, this accepts an empty optional, because to_string prints every field.
template <class T>
std::string text_of(const std::optional<T>& v) {
  return v ? "Some(" + text_of(*v) + ")" : "None";
}

}  // namespace

JsonValue port_input_to_value(const PortInput& input) {
  JsonValue value = JsonValue::object();
  visit_fields(input, [&](const char* name, const auto& field) {
    // An input with all fields at their defaults gives an empty object. A float of -0.0 compares
    // equal to zero, so it is left out and reads back as 0.0.
    if (present(field)) value[name] = to_value(field);
  });
  return value;
}

void ser_port_input(const PortInput& input, JsonWriter& w) {
  w.begin_object();
  visit_fields(input, [&](const char* name, const auto& field) {
    // The test comes before the key, since a key written without its value would break the object.
    if (!present(field)) return;
    w.key(name);
    write(w, field);
  });
  w.end_object();
}

Result<PortInput> port_input_from_value(const JsonValue& value) { return read_port_input(value, PortSource::value_tree); }

Result<PortInput> de_port_input_map(const JsonValueInTextOrder& content) {
  return read_port_input(content, PortSource::message);
}

std::string to_string(const PortInput& input) {
  std::string text = "PortInput { ";
  bool first = true;
  visit_fields(input, [&](const char* name, const auto& field) {
    if (!first) text += ", ";
    first = false;
    text.append(name).append(": ").append(text_of(field));
  });
  return text + " }";
}

sim::FlightInput flight_input_from_port(const PortInput& p) {
  sim::FlightInput in;
  in.thrust = p.thrust;
  in.strafe = p.strafe;
  in.lift = p.lift;
  in.yaw_delta = p.yaw_delta;
  in.pitch_delta = p.pitch_delta;
  in.stick_x = p.stick_x;
  in.stick_y = p.stick_y;
  in.fire_left = p.fire_left;
  in.fire_right = p.fire_right;
  in.equip_left = p.equip_left;
  in.equip_right = p.equip_right;
  in.vn2_select = p.vn2_select;
  in.spell_ring = p.spell_ring;
  in.full_stop = p.full_stop;
  in.respawn = p.respawn;
  in.demolish = p.demolish;
  in.barrel_roll = p.barrel_roll;
  in.raw_dx = p.raw_dx;
  in.vn1_move_byte = p.vn1_move_byte;
  in.vn2_cmd_speed = p.vn2_cmd_speed;
  in.vn2_park = p.vn2_park;
  in.suicide = p.suicide;
  // Stored 1 becomes code 0 and stored 11 becomes code 10. The lower bound is tested before the
  // subtraction, as a stored 0 would otherwise wrap to 255.
  in.cheat = (p.cheat && *p.cheat >= 1 && *p.cheat <= 11) ? static_cast<uint8_t>(*p.cheat - 1) : sim::kCheatNone;
  return in;
}

// Reverses flight_input_from_port except for stored cheats outside 1 to 11: a 0 or a 12 comes back
// empty after a round trip.
PortInput port_input_from_flight(const sim::FlightInput& in) {
  PortInput p;
  p.thrust = in.thrust;
  p.strafe = in.strafe;
  p.lift = in.lift;
  p.yaw_delta = in.yaw_delta;
  p.pitch_delta = in.pitch_delta;
  p.stick_x = in.stick_x;
  p.stick_y = in.stick_y;
  p.fire_left = in.fire_left;
  p.fire_right = in.fire_right;
  p.equip_left = in.equip_left;
  p.equip_right = in.equip_right;
  p.vn2_select = in.vn2_select;
  p.spell_ring = in.spell_ring;
  p.full_stop = in.full_stop;
  p.respawn = in.respawn;
  p.demolish = in.demolish;
  p.barrel_roll = in.barrel_roll;
  p.raw_dx = in.raw_dx;
  p.vn1_move_byte = in.vn1_move_byte;
  p.vn2_cmd_speed = in.vn2_cmd_speed;
  p.vn2_park = in.vn2_park;
  p.suicide = in.suicide;
  // Codes 0 to 10 are stored as code + 1; 11 (no cheat) and anything above as none.
  if (in.cheat < sim::kCheatNone) p.cheat = static_cast<uint8_t>(in.cheat + 1);
  return p;
}

}  // namespace ruv::formats
