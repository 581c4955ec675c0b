#pragma once
// PortInput: the input of one human seat for one tick as recordings store it and netplay sends
// it. Its JSON form is an object holding only the fields that differ from zero (or an array of
// the fields in declaration order, when read).
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "formats/json.hpp"

namespace ruv::sim {
struct FlightInput;
}

namespace ruv::formats {

struct PortInput {
  float thrust = 0.0f;
  float strafe = 0.0f;
  float lift = 0.0f;
  float yaw_delta = 0.0f;
  float pitch_delta = 0.0f;
  int16_t stick_x = 0;
  int16_t stick_y = 0;
  bool fire_left = false;
  bool fire_right = false;
  std::optional<uint8_t> equip_left;
  std::optional<uint8_t> equip_right;
  std::optional<std::array<uint8_t, 3>> vn2_select;  // (spell, level, hand)
  std::optional<std::array<uint8_t, 2>> spell_ring;  // (spell, new ring value)
  bool full_stop = false;
  bool respawn = false;
  bool demolish = false;
  bool barrel_roll = false;
  int16_t raw_dx = 0;
  std::optional<uint8_t> vn1_move_byte;  // bit 0 +thrust, 1 -thrust, 2 -strafe, 3 +strafe
  std::optional<int16_t> vn2_cmd_speed;
  bool vn2_park = false;
  bool suicide = false;
  std::optional<uint8_t> cheat;  // cheat code + 1

  friend bool operator==(const PortInput&, const PortInput&) = default;
};

// The record as a value tree: its members in ascending key order, floats widened to double
// (non-finite ones as null).
JsonValue port_input_to_value(const PortInput& input);

// Appends the record's object at the writer's place: members in declaration order, floats in
// their shortest single-precision text (non-finite ones as null).
void ser_port_input(const PortInput& input, JsonWriter& w);

// Reads the object or array form from a parsed value tree (a tick row's "input").
Result<PortInput> port_input_from_value(const JsonValue& value);

// Reads the object or array form from message content parsed in text order
// (parse_json_value_in_text_order), so that a repeated key is refused.
Result<PortInput> de_port_input_map(const JsonValueInTextOrder& content);

// "PortInput { thrust: 0.0, strafe: 0.0, ... }" with all 23 fields, for diagnostics.
std::string to_string(const PortInput& input);

// The simulation's tick input: every field carried unchanged, except that `cheat` v from 1
// to 11 stands for cheat code v - 1 and anything else for no cheat (code 11).
sim::FlightInput flight_input_from_port(const PortInput& input);
PortInput port_input_from_flight(const sim::FlightInput& input);

}  // namespace ruv::formats
