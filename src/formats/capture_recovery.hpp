#pragma once
// Input recovery for retail captures: the input the capturing player must have given on a tick,
// rebuilt from two successive state images and the capture tool's record of the keyboard and mouse
// (the tick line's `input`). A recovery never fails: a field nothing explains stays empty.
//
// The capturing player is the entry `local_player` of each image's players; when that index is not
// below the number of player records of either image, the recovery returns the empty record.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "formats/json.hpp"
#include "sim/engine/capture_image.hpp"

namespace ruv::formats {

inline constexpr uint8_t kNoCheat = 11;

struct RecoveredInput {
  std::optional<int16_t> stick_x;
  std::optional<int16_t> stick_y;
  std::optional<std::array<uint8_t, 3>> vn2_select;  // spell (255 = empty hand), level, hand (0 left)
  uint32_t control = 0;
  std::optional<uint8_t> equip_left;
  std::optional<uint8_t> equip_right;
  bool fire_left = false;
  bool fire_right = false;
  std::optional<std::array<uint8_t, 2>> spell_ring;  // spell, new ring byte
  bool respawn = false;
  bool demolish = false;
  bool vn2_park = false;
  uint8_t cheat = kNoCheat;
  bool operator==(const RecoveredInput&) const = default;
};

// The click tracker of one replay.
struct ClickTracker {
  bool has_press = false;
  uint16_t press_x = 0;
  uint16_t press_y = 0;
  bool key_held = false;  // key 57 on the previous call
  bool operator==(const ClickTracker&) const = default;
};

// Whether this tick holds a click (key 57 with a new press at the mouse or the screen centre, or
// key 57 held on), and the tracker updated.
bool recover_click_event(ClickTracker& tracker, const JsonValue* input);

// The readings of the input record: a key counts as down when "keys_down" holds an integer equal
// to it; a position is present when both "x" and "y" are integers of the signed 64-bit range (kept
// as their low 16 bits).
bool recorded_key_down(const JsonValue* input, uint32_t code);
std::optional<std::array<uint16_t, 2>> recorded_mouse_pos(const JsonValue* input);
std::optional<std::array<uint16_t, 2>> recorded_mouse_press_pos(const JsonValue* input);

// The text of a 64-byte message buffer: the bytes before the first NUL, or "" when they are not
// UTF-8.
std::string message_text(std::span<const uint8_t, 64> buffer);
// The code 0..9 of the cheat message the buffer begins with, or 11.
uint8_t cheat_of_message(std::span<const uint8_t, 64> buffer);

// The stick value x (-128..127) of smallest magnitude (the negative one on a tie) that moves the
// state p to t in one tick, the filter slowed by a non-zero mode m unless RUV_NO_VN2_SLOW_STICK_INVERT
// is set.
std::optional<int16_t> invert_stick_filter(int16_t p, int16_t t, uint8_t m);

RecoveredInput recover_vn1_input(const sim::Vn1StructImage& previous, const sim::Vn1StructImage& current,
                                 const JsonValue* input);
RecoveredInput recover_vn2_input(const sim::Vn2StructImage& previous, const sim::Vn2StructImage& current, bool click,
                                 const JsonValue* input);
// recover_vn2_input with `cranks` crank steps of the stick-x target and, when `mount_marked` is
// set, the mount counted as marked without its test.
RecoveredInput recover_vn2_input_pass(const sim::Vn2StructImage& previous, const sim::Vn2StructImage& current,
                                      bool click, const JsonValue* input, uint32_t cranks, bool mount_marked);

}  // namespace ruv::formats
