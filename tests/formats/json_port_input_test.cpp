/*
 * Checks how a PortInput is turned into JSON and read back along two paths that differ on purpose.
 * The message path writes members in field order and reads them in text order, refusing a repeated
 * field; the row path goes through a tree with sorted keys, where the last repeat wins. Small
 * helpers reduce each reading to "ok" or the error text, so one table can state the outcome of
 * both paths. Floats are compared by their bits, since ordinary equality can't tell the two zeros
 * apart or match a NaN with itself. The last test covers the shifted cheat number between
 * PortInput and the flight input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "formats/json_record.hpp"
#include "formats/port_input.hpp"
#include "sim/flight_float.hpp"

namespace json_port_input_test {

namespace {

using namespace ruv::formats;

// The serialiser writes straight into the writer with no tree in between, which is why field order
// survives.
std::string message_text(const PortInput& p) {
  JsonWriter w;
  ser_port_input(p, w);
  return w.take();
}

std::string value_text(const PortInput& p) { return to_json_text(port_input_to_value(p)); }

// Reads a tick row's input (parsed to a sorted tree first) or a netplay message's content.
std::string from_row(std::string_view text, PortInput* out = nullptr) {
  // The target is written only after both steps succeed, and then as a whole, so a failed reading
  // leaves the caller's earlier value in place.
  auto value = parse_json_value(text);
  if (!value.ok()) return value.error().message;
  auto p = port_input_from_value(*value);
  if (!p.ok()) return p.error().message;
  if (out != nullptr) *out = *p;
  return "ok";
}

std::string from_message(std::string_view text, PortInput* out = nullptr) {
  // Keeping the text order also keeps repeated members, which is what lets the map reader see a
  // duplicate and refuse it.
  auto value = parse_json_value_in_text_order(text);
  if (!value.ok()) return value.error().message;
  auto p = de_port_input_map(*value);
  if (!p.ok()) return p.error().message;
  if (out != nullptr) *out = *p;
  return "ok";
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }

// Compares the five floats by bits and then sets them to zero in both copies, so the final
// comparison judges only the other fields. Without that step, two inputs with the same NaN would
// count as different.
bool identical(const PortInput& a, const PortInput& b) {
  PortInput x = a, y = b;
  // The first pair names its type so that the element type of the list can be deduced; the others
  // are converted to it.
  for (auto [p, q] : {std::pair{&x.thrust, &y.thrust}, {&x.strafe, &y.strafe}, {&x.lift, &y.lift},
                      {&x.yaw_delta, &y.yaw_delta}, {&x.pitch_delta, &y.pitch_delta}}) {
    if (!same_bits(*p, *q)) return false;
    *p = *q = 0.0f;
  }
  return x == y;
}

TEST(FormatsJsonPortInput, WrittenForms) {
  // A field that holds its default is left out, so a default input becomes an empty object.
  EXPECT_EQ(message_text(PortInput{}), "{}");
  EXPECT_EQ(value_text(PortInput{}), "{}");

  // Three fields show the two orders: field order puts thrust first, sorted order puts it last.
  // The whole number 1.0f keeps its ".0" and so stays a float.
  PortInput p;
  p.thrust = 1.0f;
  p.fire_left = true;
  p.spell_ring = std::array<uint8_t, 2>{2, 5};
  EXPECT_EQ(message_text(p), R"({"thrust":1.0,"fire_left":true,"spell_ring":[2,5]})");
  EXPECT_EQ(value_text(p), R"({"fire_left":true,"spell_ring":[2,5],"thrust":1.0})");

  PortInput q;
  q.thrust = 0.1f;
  q.stick_x = -3;
  // A zero in an optional field is written, because it differs from having no value, whereas a
  // plain number such as stick_y is left out when zero.
  q.equip_left = 0;
  q.cheat = 0;
  EXPECT_EQ(message_text(q), R"({"thrust":0.1,"stick_x":-3,"equip_left":0,"cheat":0})");
  EXPECT_EQ(value_text(q), R"({"cheat":0,"equip_left":0,"stick_x":-3,"thrust":0.10000000149011612})");

  // Negative zero equals the default and is left out, so its sign is lost on a round trip.
  PortInput z;
  z.thrust = -0.0f;
  EXPECT_EQ(message_text(z), "{}");
  // NaN and infinity are written as null, but both readers refuse null for a float, so such an
  // input can be written and not read back.
  PortInput n;
  n.thrust = std::numeric_limits<float>::quiet_NaN();
  n.lift = -std::numeric_limits<float>::infinity();
  EXPECT_EQ(message_text(n), R"({"thrust":null,"lift":null})");
  EXPECT_EQ(value_text(n), R"({"lift":null,"thrust":null})");
  EXPECT_EQ(from_row(value_text(n)), "invalid type: null, expected f32");
  EXPECT_EQ(from_message(message_text(n)), "invalid type: null, expected f32");

  // The debug text names all the fields, defaults too, and prints None for an optional without a
  // value.
  EXPECT_EQ(to_string(PortInput{}),
            "PortInput { thrust: 0.0, strafe: 0.0, lift: 0.0, yaw_delta: 0.0, pitch_delta: 0.0, stick_x: 0, "
            "stick_y: 0, fire_left: false, fire_right: false, equip_left: None, equip_right: None, "
            "vn2_select: None, spell_ring: None, full_stop: false, respawn: false, demolish: false, "
            "barrel_roll: false, raw_dx: 0, vn1_move_byte: None, vn2_cmd_speed: None, vn2_park: false, "
            "suicide: false, cheat: None }");
}

TEST(FormatsJsonPortInput, ReadingRules) {
  struct Case {
    std::string input;
    std::string row;      // outcome from a tick row
    std::string message;  // outcome from message text
  };
  const std::string ok = "ok";
  // One element more than the 23 fields. The first 23 are valid for their fields, so the length
  // alone is refused.
  const std::string a24 = "[1,0,0,0,0,0,0,false,false,null,null,null,null,false,false,false,false,0,null,null,false,false,null,7]";
  // An object may leave out fields, and names it doesn't know are skipped; case counts, so
  // "Thrust" is unknown. An array fills fields from the front and may stop early. Integer fields
  // refuse a number written as a float, even 1e2, and values outside their range. The paths differ
  // for repeated members, for member order and in the wording for overlong arrays.
  const Case cases[] = {
      {"{}", ok, ok},
      {"[]", ok, ok},
      {R"({"stick_x":-32768})", ok, ok},
      {R"({"stick_x":32768})", "invalid value: integer `32768`, expected i16", "invalid value: integer `32768`, expected i16"},
      {R"({"equip_right":256})", "invalid value: integer `256`, expected u8", "invalid value: integer `256`, expected u8"},
      {R"({"equip_right":-1})", "invalid value: integer `-1`, expected u8", "invalid value: integer `-1`, expected u8"},
      {R"({"stick_y":1.0})", "invalid type: floating point `1.0`, expected i16", "invalid type: floating point `1.0`, expected i16"},
      {R"({"equip_left":1e2})", "invalid type: floating point `100.0`, expected u8", "invalid type: floating point `100.0`, expected u8"},
      {R"({"fire_left":null})", "invalid type: null, expected a boolean", "invalid type: null, expected a boolean"},
      {R"({"fire_left":1})", "invalid type: integer `1`, expected a boolean", "invalid type: integer `1`, expected a boolean"},
      {R"({"equip_left":null,"spell_ring":null})", ok, ok},
      {R"({"spell_ring":[1]})", "invalid length 1, expected a tuple of size 2", "invalid length 1, expected a tuple of size 2"},
      {R"({"spell_ring":[1,2,3]})", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"vn2_select":[1,2]})", "invalid length 2, expected a tuple of size 3", "invalid length 2, expected a tuple of size 3"},
      {R"({"vn2_select":[1,2,3,4]})", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"vn2_select":"abc"})", R"(invalid type: string "abc", expected a tuple of size 3)",
       R"(invalid type: string "abc", expected a tuple of size 3)"},
      {R"({"unknown":{"a":[1,{}]},"Thrust":"x"})", ok, ok},
      {R"("x")", R"(invalid type: string "x", expected struct PortInput)", R"(invalid type: string "x", expected struct PortInput)"},
      {"5", "invalid type: integer `5`, expected struct PortInput", "invalid type: integer `5`, expected struct PortInput"},
      {"[null]", "invalid type: null, expected f32", "invalid type: null, expected f32"},
      {a24, "invalid length 24, expected fewer elements in array", "invalid length 24, expected 23 elements in sequence"},
      {R"({"thrust":1,"thrust":2})", ok, "duplicate field `thrust`"},
      {R"({"cheat":null,"cheat":3})", ok, "duplicate field `cheat`"},
      // Members are taken in key order from a row and in text order from a message.
      {R"({"stick_y":1.5,"fire_left":2})", "invalid type: integer `2`, expected a boolean",
       "invalid type: floating point `1.5`, expected i16"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(from_row(c.input), c.row) << c.input;
    EXPECT_EQ(from_message(c.input), c.message) << c.input;
  }

  PortInput p;
  // Whole numbers are accepted for float fields. 1e39 is a valid double but lies beyond the float
  // range of about 3.4e38, and it arrives as infinity instead of an error.
  ASSERT_EQ(from_row(R"({"thrust":1,"strafe":1e39,"lift":-3})", &p), "ok");
  EXPECT_EQ(p.thrust, 1.0f);
  EXPECT_TRUE(std::isinf(p.strafe) && p.strafe > 0);
  EXPECT_EQ(p.lift, -3.0f);
  // The first five elements go to the five floats, so the sixth lands in stick_x.
  ASSERT_EQ(from_row("[0.5, 0, 0, 0, 0, 3]", &p), "ok");
  PortInput expected;
  expected.thrust = 0.5f;
  expected.stick_x = 3;
  EXPECT_TRUE(identical(p, expected));
  ASSERT_EQ(from_row(R"({"thrust":1,"thrust":2})", &p), "ok");
  EXPECT_EQ(p.thrust, 2.0f);
  ASSERT_EQ(from_row(R"({"equip_left":0})", &p), "ok");
  EXPECT_EQ(p.equip_left, 0);
  EXPECT_FALSE(p.equip_right);
}

TEST(FormatsJsonPortInput, RoundTripsBitIdentical) {
  uint64_t state = 99;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  // next() yields 31 bits, so the sign is positive here; about 1 pattern in 256 has all exponent
  // bits set and is an infinity or NaN.
  auto any_float = [&] {
    uint32_t bits = next();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  };
  for (int k = 0; k < 3000; ++k) {
    PortInput p;
    p.thrust = any_float();
    // Rounds 0, 7, 14 and so on use negative zero, which any_float can't produce.
    p.yaw_delta = k % 7 == 0 ? -0.0f : any_float();
    p.pitch_delta = static_cast<float>(next() % 5) * 0.1f;
    p.stick_x = static_cast<int16_t>(next());
    p.fire_right = (next() & 1) != 0;
    if (next() & 1) p.vn2_select = std::array<uint8_t, 3>{static_cast<uint8_t>(next()), 0, 1};
    if (next() & 1) p.vn2_cmd_speed = static_cast<int16_t>(next());
    if (next() & 1) p.cheat = static_cast<uint8_t>(next());
    // Only these two fields come from any_float; pitch_delta is one of five small multiples of
    // 0.1f.
    const bool finite = std::isfinite(p.thrust) && std::isfinite(p.yaw_delta);
    PortInput expected = p;
    // The test is true for both zeros, so only the sign changes. Thrust needs no such step, as
    // any_float never sets a sign.
    if (expected.yaw_delta == 0.0f) expected.yaw_delta = 0.0f;  // -0.0 is left out and reads as +0.0

    PortInput back;
    // Both texts are read before the finite check, since a non-finite input must fail on both
    // paths with the same message.
    const std::string row = from_row(value_text(p), &back);
    const std::string message = from_message(message_text(p), &back);
    if (!finite) {
      EXPECT_EQ(row, "invalid type: null, expected f32");
      EXPECT_EQ(message, "invalid type: null, expected f32");
      continue;
    }
    // Read again so that each comparison sees the result of its own path, because the two readings
    // above share one target.
    ASSERT_EQ(from_row(value_text(p), &back), "ok") << value_text(p);
    ASSERT_TRUE(identical(back, expected)) << value_text(p);
    ASSERT_EQ(from_message(message_text(p), &back), "ok") << message_text(p);
    ASSERT_TRUE(identical(back, expected)) << message_text(p);
  }
}

TEST(FormatsJsonPortInput, CheatCodesOfTheFlightInput) {
  struct Case {
    std::optional<uint8_t> stored;
    uint8_t code;
  };
  // The stored number is the code plus one, so 1 means code 0 and 11 means code 10. No value, 0,
  // and anything from 12 up all give 11.
  const Case cases[] = {{std::nullopt, 11}, {0, 11}, {1, 0}, {11, 10}, {12, 11}, {255, 11}};
  for (const Case& c : cases) {
    PortInput p;
    p.cheat = c.stored;
    EXPECT_EQ(flight_input_from_port(p).cheat, c.code);
  }
  ruv::sim::FlightInput in;
  in.cheat = 0;
  in.thrust = -0.25f;
  in.spell_ring = std::array<uint8_t, 2>{3, 4};
  PortInput p = port_input_from_flight(in);
  // Code 0 is a real code and is stored as 1; stored as 0 it would read back as 11.
  EXPECT_EQ(p.cheat, 1);
  EXPECT_EQ(p.thrust, -0.25f);
  EXPECT_EQ(p.spell_ring, in.spell_ring);
  // The none code is stored as no value at all, so the JSON writers leave the member out.
  in.cheat = ruv::sim::kCheatNone;
  EXPECT_FALSE(port_input_from_flight(in).cheat);
  in.cheat = 10;
  EXPECT_EQ(flight_input_from_port(port_input_from_flight(in)).cheat, 10);
}

}  // namespace

}  // namespace json_port_input_test
