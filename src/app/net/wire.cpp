#include "app/net/wire.hpp"

#include <array>

namespace ruv::app::net::wire {

using formats::JsonReader;
using formats::JsonSyntax;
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

std::string debug_json(const JsonValue& v) {
  switch (v.kind) {
    case JsonValue::Kind::null:
      return "Null";
    case JsonValue::Kind::boolean:
      return v.b ? "Bool(true)" : "Bool(false)";
    case JsonValue::Kind::u64:
      return "Number(" + std::to_string(v.u) + ")";
    case JsonValue::Kind::i64:
      return "Number(" + std::to_string(v.i) + ")";
    case JsonValue::Kind::f64:
      return "Number(" + formats::format_f64(v.f) + ")";
    case JsonValue::Kind::string:
      return "String(" + formats::quote_debug_text(v.str) + ")";
    case JsonValue::Kind::array: {
      std::string text = "Array [";
      for (size_t k = 0; k < v.items.size(); ++k) text += (k > 0 ? ", " : "") + debug_json(v.items[k]);
      return text + "]";
    }
    case JsonValue::Kind::object: {
      std::string text = "Object {";
      for (size_t k = 0; k < v.members.size(); ++k) {
        text +=
            (k > 0 ? ", " : "") + formats::quote_debug_text(v.members[k].key) + ": " + debug_json(v.members[k].value);
      }
      return text + "}";
    }
  }
  return "?";
}

size_t json_nodes(const JsonValue& v) {
  size_t n = 1;
  for (const JsonValue& item : v.items) n += json_nodes(item);
  for (const formats::JsonMember& m : v.members) n += json_nodes(m.value);
  return n;
}

std::string length_error(size_t length, std::string_view what, size_t fields) {
  std::string text = "invalid length " + std::to_string(length) + ", expected ";
  text.append(what);
  if (fields > 0) text += " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
  return text;
}

bool check_value(JsonReader& r) {
  const int c = r.peek_value();
  if (c < 0) return r.fail_peek(JsonSyntax::eof_while_parsing_value);
  switch (c) {
    case 'n':
      r.eat();
      return r.parse_ident("ull");
    case 't':
      r.eat();
      return r.parse_ident("rue");
    case 'f':
      r.eat();
      return r.parse_ident("alse");
    case '"': {
      r.eat();
      std::string_view text;
      return r.parse_string(text);
    }
    case '[':
      return read_elements(r, [&](size_t) { return check_value(r); });
    case '{':
      return read_members(r, [&](std::string_view) { return check_value(r); });
    default:
      break;
  }
  formats::JsonNumber number;
  if (c == '-') {
    r.eat();
    return r.parse_number(false, number);
  }
  if (c >= '0' && c <= '9') return r.parse_number(true, number);
  return r.fail_peek(JsonSyntax::expected_value);
}

namespace {

// The text of the value at the reader's place (the reader moves past it), refused when it is
// too long to be built.
bool value_text(Decoder& d, std::string_view what, std::string_view& text) {
  if (!d.r.raw_value(text)) return false;
  if (text.size() > kWireMaxJsonValueBytes) {
    return d.fail("invalid value: " + std::string(what) + " of " + std::to_string(text.size()) +
                  " bytes, expected at most " + std::to_string(kWireMaxJsonValueBytes));
  }
  return true;
}

constexpr std::array<std::string_view, 3> kGameIds = {"vn1", "vn1uf", "vn2"};

bool game_of_name(Decoder& d, std::string_view text, sim::GameId& out) {
  for (size_t k = 0; k < kGameIds.size(); ++k) {
    if (kGameIds[k] == text) {
      out = static_cast<sim::GameId>(k);
      return true;
    }
  }
  return d.fail("unknown variant `" + std::string(text) + "`, expected one of `vn1`, `vn1uf`, `vn2`");
}

}  // namespace

size_t count_elements(const JsonReader& reader) {
  JsonReader r(reader.input().substr(reader.offset()));
  if (r.peek_value() != '[') return 0;
  r.eat();
  size_t count = 0;
  bool first = true, has = false;
  while (r.seq_next(first, has) && has && r.skip_value()) ++count;
  return count;
}

bool read_value(Decoder& d, uint8_t& out) { return formats::read_json(d.r, out); }
bool read_value(Decoder& d, uint32_t& out) { return formats::read_json(d.r, out); }
bool read_value(Decoder& d, uint64_t& out) { return formats::read_json(d.r, out); }
bool read_value(Decoder& d, bool& out) { return formats::read_json(d.r, out); }
bool read_value(Decoder& d, std::string& out) { return formats::read_json(d.r, out); }

bool read_value(Decoder& d, sim::GameId& out) {
  JsonReader& r = d.r;
  const int c = r.peek_value();
  if (c == '"') {
    r.eat();
    std::string_view text;
    return r.parse_string(text) && game_of_name(d, text, out);
  }
  if (c != '{') return r.invalid_type("enum GameId");
  const std::string one_member = "invalid value: a map without exactly one member, expected enum GameId";
  size_t members = 0;
  const bool read = read_members(r, [&](std::string_view key) {
    if (members++ > 0) return d.fail(one_member);
    if (!game_of_name(d, key, out)) return false;
    // The member's value: null or an empty object.
    const int v = r.peek_value();
    if (v == '{') return read_members(r, [&](std::string_view) { return d.fail("invalid type: map, expected unit"); });
    if (v != 'n') return r.invalid_type("unit");
    r.eat();
    return r.parse_ident("ull");
  });
  return read && (members == 1 || d.fail(one_member));
}

bool read_value(Decoder& d, JsonValue& out) {
  std::string_view text;
  if (!value_text(d, "a JSON value", text)) return false;
  JsonReader value_reader(text);
  if (!formats::read_json_value(value_reader, out, formats::JsonObjectOrder::sorted)) {
    return d.fail(value_reader.error().message);
  }
  // What is passed on must read again: numbers may write longer than they were given.
  const size_t written = formats::to_json_text(out).size();
  if (written > kWireMaxJsonValueBytes) {
    return d.fail("invalid value: a JSON value that writes as " + std::to_string(written) +
                  " bytes, expected at most " + std::to_string(kWireMaxJsonValueBytes));
  }
  return true;
}

bool read_value(Decoder& d, formats::PortInput& out) {
  std::string_view text;
  if (!value_text(d, "an input", text)) return false;
  auto tree = formats::parse_json_value_in_text_order(text);
  if (!tree) return d.fail(tree.error().message);
  auto input = formats::de_port_input_map(*tree);
  if (!input) return d.fail(input.error().message);
  const std::pair<std::string_view, float> floats[] = {{"thrust", input->thrust},
                                                       {"strafe", input->strafe},
                                                       {"lift", input->lift},
                                                       {"yaw_delta", input->yaw_delta},
                                                       {"pitch_delta", input->pitch_delta}};
  for (const auto& [name, value] : floats) {
    if (std::isinf(value)) {
      return d.fail("invalid value: `" + std::string(name) + "` lies beyond the f32 range, expected a finite f32");
    }
    if (value == 0.0f && std::signbit(value)) {
      return d.fail("invalid value: `" + std::string(name) + "` is -0.0, expected a finite f32 other than -0.0");
    }
  }
  out = std::move(*input);
  return true;
}

bool read_value(Decoder& d, std::pair<uint64_t, uint64_t>& out) {
  if (d.r.peek_value() != '[') return d.r.invalid_type("a tuple of size 2");
  const size_t count = count_elements(d.r);
  if (count != 2) return d.fail("invalid length " + std::to_string(count) + ", expected a tuple of size 2");
  return read_elements(d.r, [&](size_t index) { return read_value(d, index == 0 ? out.first : out.second); });
}

}  // namespace ruv::app::net::wire
