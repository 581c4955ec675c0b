#include "formats/port_input.hpp"

#include <algorithm>
#include <cmath>

#include "sim/flight_float.hpp"

namespace ruv::formats {

namespace {

// Calls f(name, field) for the 23 fields in declaration order.
template <class P, class F>
void visit_fields(P& p, F&& f) {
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

constexpr size_t kFieldCount = 23;

// The two sources differ only in repeated keys and the wording of over-long arrays.
enum class PortSource : uint8_t { value_tree, message };

struct Reader {
  PortSource source;
  std::string error;

  bool fail(std::string message) {
    error = std::move(message);
    return false;
  }
  bool invalid_type(const JsonValue& v, std::string_view expected) {
    return fail("invalid type: " + describe_json_value(v) + ", expected " + std::string(expected));
  }
  bool invalid_value(const JsonValue& v, std::string_view expected) {
    return fail("invalid value: " + describe_json_value(v) + ", expected " + std::string(expected));
  }
  bool too_long(size_t length, size_t wanted) {
    if (source == PortSource::value_tree) {
      return fail("invalid length " + std::to_string(length) + ", expected fewer elements in array");
    }
    return fail("invalid length " + std::to_string(length) + ", expected " + std::to_string(wanted) +
                " elements in sequence");
  }

  bool read_int(const JsonValue& v, int64_t min, int64_t max, std::string_view name, int64_t& out) {
    switch (v.kind) {
      case JsonValue::Kind::u64:
        if (v.u > static_cast<uint64_t>(max)) return invalid_value(v, name);
        out = static_cast<int64_t>(v.u);
        return true;
      case JsonValue::Kind::i64:
        if (v.i < min) return invalid_value(v, name);
        out = v.i;
        return true;
      default: return invalid_type(v, name);
    }
  }

  bool read(const JsonValue& v, float& out) {
    switch (v.kind) {
      case JsonValue::Kind::u64: out = static_cast<float>(v.u); return true;
      case JsonValue::Kind::i64: out = static_cast<float>(v.i); return true;
      case JsonValue::Kind::f64: out = round_to_f32(v.f); return true;
      default: return invalid_type(v, "f32");
    }
  }

  bool read(const JsonValue& v, uint8_t& out) {
    int64_t n = 0;
    if (!read_int(v, 0, 255, "u8", n)) return false;
    out = static_cast<uint8_t>(n);
    return true;
  }

  bool read(const JsonValue& v, int16_t& out) {
    int64_t n = 0;
    if (!read_int(v, -32768, 32767, "i16", n)) return false;
    out = static_cast<int16_t>(n);
    return true;
  }

  bool read(const JsonValue& v, bool& out) {
    if (v.kind != JsonValue::Kind::boolean) return invalid_type(v, "a boolean");
    out = v.b;
    return true;
  }

  template <size_t N>
  bool read(const JsonValue& v, std::array<uint8_t, N>& out) {
    const std::string expected = "a tuple of size " + std::to_string(N);
    if (v.kind != JsonValue::Kind::array) return invalid_type(v, expected);
    for (size_t k = 0; k < N; ++k) {
      if (k >= v.items.size()) return fail("invalid length " + std::to_string(k) + ", expected " + expected);
      if (!read(v.items[k], out[k])) return false;
    }
    if (v.items.size() > N) return too_long(v.items.size(), N);
    return true;
  }

  template <class T>
  bool read(const JsonValue& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    return read(v, out.emplace());
  }

  // Reads field k from v.
  bool read_field(size_t k, const JsonValue& v, PortInput& out) {
    bool ok = true;
    size_t i = 0;
    visit_fields(out, [&](const char*, auto& field) {
      if (i++ == k) ok = read(v, field);
    });
    return ok;
  }

  bool read_record(const JsonValue& v, PortInput& out) {
    out = PortInput{};
    if (v.kind == JsonValue::Kind::array) {
      const size_t n = std::min(v.items.size(), kFieldCount);
      for (size_t k = 0; k < n; ++k) {
        if (!read_field(k, v.items[k], out)) return false;
      }
      if (v.items.size() > kFieldCount) return too_long(v.items.size(), kFieldCount);
      return true;
    }
    if (v.kind != JsonValue::Kind::object) return invalid_type(v, "struct PortInput");
    uint32_t seen = 0;
    for (const JsonMember& m : v.members) {
      size_t k = kFieldCount;
      size_t i = 0;
      visit_fields(out, [&](const char* name, auto&) {
        if (m.key == name) k = i;
        ++i;
      });
      if (k == kFieldCount) continue;
      if (source == PortSource::message && (seen & (1u << k)) != 0) return fail("duplicate field `" + m.key + "`");
      seen |= 1u << k;
      if (!read_field(k, m.value, out)) return false;
    }
    return true;
  }
};

Result<PortInput> read_port_input(const JsonValue& value, PortSource source) {
  Reader reader{source, {}};
  PortInput out;
  if (!reader.read_record(value, out)) return Error{std::move(reader.error)};
  return out;
}

// Whether a field is written: a float unequal to 0.0 (NaN included), an integer not 0, a true
// boolean, an optional that holds a value.
bool present(float v) { return v != 0.0f; }
bool present(int16_t v) { return v != 0; }
bool present(bool v) { return v; }
template <class T>
bool present(const std::optional<T>& v) {
  return v.has_value();
}

JsonValue to_value(float v) { return std::isfinite(v) ? JsonValue::number(static_cast<double>(v)) : JsonValue{}; }
JsonValue to_value(int16_t v) { return JsonValue::signed_int(v); }
JsonValue to_value(bool v) { return JsonValue::boolean(v); }
JsonValue to_value(uint8_t v) { return JsonValue::unsigned_int(v); }
template <size_t N>
JsonValue to_value(const std::array<uint8_t, N>& bytes) {
  JsonValue v = JsonValue::array();
  for (uint8_t b : bytes) v.items.push_back(JsonValue::unsigned_int(b));
  return v;
}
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
template <class T>
std::string text_of(const std::optional<T>& v) {
  return v ? "Some(" + text_of(*v) + ")" : "None";
}

}  // namespace

JsonValue port_input_to_value(const PortInput& input) {
  JsonValue value = JsonValue::object();
  visit_fields(input, [&](const char* name, const auto& field) {
    if (present(field)) value.members.push_back(JsonMember{name, to_value(field)});
  });
  std::sort(value.members.begin(), value.members.end(),
            [](const JsonMember& a, const JsonMember& b) { return a.key < b.key; });
  return value;
}

void ser_port_input(const PortInput& input, JsonWriter& w) {
  w.begin_object();
  visit_fields(input, [&](const char* name, const auto& field) {
    if (!present(field)) return;
    w.key(name);
    write(w, field);
  });
  w.end_object();
}

Result<PortInput> port_input_from_value(const JsonValue& value) { return read_port_input(value, PortSource::value_tree); }

Result<PortInput> de_port_input_map(const JsonValue& content) { return read_port_input(content, PortSource::message); }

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
  in.cheat = (p.cheat && *p.cheat >= 1 && *p.cheat <= 11) ? static_cast<uint8_t>(*p.cheat - 1) : sim::kCheatNone;
  return in;
}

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
