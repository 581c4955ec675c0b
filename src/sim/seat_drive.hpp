#pragma once
// What the session hands the World's tick for each human seat: the seat's drive record (pose,
// controller row, flag cell and flight controller, moved or filled in place) and its commands.
#include <array>
#include <cstdint>
#include <optional>

#include "sim/flight.hpp"
#include "sim/flight_float.hpp"

namespace ruv::sim {

struct SeatControls {
  int16_t stick_x = 0;  // clamped to -127..127
  int16_t stick_y = 0;
  bool forward = false;
  bool backward = false;
  bool left = false;
  bool right = false;
  uint8_t zero_a = 0;
  bool vn2_park = false;
  uint8_t zero_b = 0;
  bool dying = false;
  bool dead = false;
  bool full_stop = false;  // a full stop this tick: the session has stopped the mount, the World its Speed Up
};

struct SeatDrive {
  bool boost_flag = false;  // the seat record's boost value is non-zero
  float boost_value = 0.0f;
  SeatPose* pose = nullptr;                     // moved in place by the tick
  ControllerRow* controller_row = nullptr;      // second-game flight only
  uint8_t* flag_cell = nullptr;                 // filled by second-game flight
  FlightController* controller = nullptr;      // enhanced thrust model, not a ghost
  SeatControls controls;
};

struct SeatCommands {
  bool fire_left = false;
  bool fire_right = false;
  std::optional<uint8_t> equip_left;
  std::optional<uint8_t> equip_right;
  std::optional<std::array<uint8_t, 3>> vn2_select;
  std::optional<std::array<uint8_t, 2>> spell_ring;
  bool respawn = false;
  bool demolish = false;
  bool suicide = false;
  uint8_t cheat = kCheatNone;
  // The command-word pair (tag, value): a set tag asks for a ring cast of spell `value`. The
  // session leaves the tag 0.
  std::array<uint8_t, 2> command_word{};
};

struct SeatTickEntry {
  uint8_t seat = 0;
  SeatDrive drive;
  SeatCommands commands;
};

}  // namespace ruv::sim
