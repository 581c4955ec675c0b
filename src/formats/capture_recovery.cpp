/*
 * Works out what input a player gave between two successive state images, from the changes it left
 * in them. Each recovery compares the capturing player's record in the earlier and later image and
 * gathers changed hands, messages and stick states in a RecoveredInput; held keys come from the
 * recorded JSON input. Second-game clicks need memory across records, which recover_click_event
 * keeps in a ClickTracker, and that game's recovery takes a click as a plain argument. Fix
 * switches choose between rules in many of the steps.
 */
#include "formats/capture_recovery.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

#include "platform/env.hpp"
#include "sim/engine/fixes.hpp"

namespace ruv::formats {

namespace {

using sim::cap_i16;
using sim::cap_i32;
using sim::cap_u16;
using sim::cap_u32;
using sim::cap_u8;

// Used by both the click tracking and the first game's respawn rule.
constexpr uint32_t kRespawnKey = 57;

// An entry's index is the cheat code returned, so the order matters. The texts are matched byte
// for byte against messages in the images, so spelling and capitals must stay as they are.
constexpr std::string_view kCheatMessages[] = {
    ".. CHEAT: access all spells",
    ".. CHEAT: more mana",
    ".. CHEAT: destroy all players",
    ".. CHEAT: destroy all castles",
    ".. CHEAT: destroy all balloons",
    ".. CHEAT: heal",
    ".. CHEAT: Kill all creatures",
    ".. CHEAT: More Spell Experience Points",
    ".. CHEAT: Free Spell Usage",
    ".. CHEAT: Invincability",
};

// A JSON integer of the signed 64-bit range, as its low 16 bits.
std::optional<uint16_t> low16_of_integer(const JsonValue* v) {
  // Values wrap into 16 bits: -1 gives 65535 and 65856 gives 320. Fractions and other JSON types
  // give nothing.
  if (v == nullptr) return std::nullopt;
  if (v->type() == JsonValue::value_t::number_integer) return static_cast<uint16_t>(v->get<int64_t>());
  if (v->is_number_unsigned() && v->get<uint64_t>() <= uint64_t{std::numeric_limits<int64_t>::max()})
    return static_cast<uint16_t>(v->get<uint64_t>());
  return std::nullopt;
}

std::optional<std::array<uint16_t, 2>> position_member(const JsonValue* input, std::string_view key) {
  if (input == nullptr) return std::nullopt;
  const JsonValue* pos = json_member(*input, key);
  if (pos == nullptr || !pos->is_object()) return std::nullopt;
  const auto x = low16_of_integer(json_member(*pos, "x"));
  const auto y = low16_of_integer(json_member(*pos, "y"));
  // A position counts only as a whole; one bad coordinate discards both.
  if (!x || !y) return std::nullopt;
  return std::array<uint16_t, 2>{*x, *y};
}

// trunc(a / b) for b != 0, in whole numbers.
constexpr int64_t tdiv(int64_t a, int64_t b) { return a / b; }

// The previous and current record of the capturing player, when both images have one.
template <class Image>
bool capturing_player(const Image& previous, const Image& current) {
  // Guards the players[local_player] lookups in both recoveries. Each image is checked with its
  // own index, since the two may differ.
  return previous.local_player < previous.players.size() && current.local_player < current.players.size();
}

// 64 bytes of a second-game message: its 48 bytes and 16 zeros.
std::array<uint8_t, 64> vn2_message(const sim::Vn2PlayerBytes& player) {
  // The zero tail guarantees a terminator even when all 48 bytes are used, and the common size
  // lets both games share message_text.
  std::array<uint8_t, 64> out{};
  std::copy_n(player.begin() + sim::vn2_player::message, sim::vn2_player::message_bytes, out.begin());
  return out;
}

std::array<uint8_t, 64> vn1_message(const sim::Vn1PlayerBytes& player, size_t slot) {
  std::array<uint8_t, 64> out{};
  std::copy_n(player.begin() + static_cast<std::ptrdiff_t>(sim::vn1_player::messages + sim::vn1_player::message_slot * slot),
              out.size(), out.begin());
  return out;
}

uint16_t vn1_message_counter(const sim::Vn1PlayerBytes& player, size_t slot) {
  return cap_u16(player, sim::vn1_player::messages + sim::vn1_player::message_slot * slot +
                             sim::vn1_player::message_counter);
}

template <size_t N>
bool thing_in(size_t index, const std::vector<std::array<uint8_t, N>>& things) {
  return index < things.size();
}

// A first-game hand newly taken: the model of the class-12 token in the ring slot it names.
std::optional<uint8_t> vn1_equip(const sim::Vn1StructImage& current, const sim::Vn1PlayerBytes& prev,
                                 const sim::Vn1PlayerBytes& cur, size_t hand_at) {
  const uint16_t hand = cap_u16(cur, hand_at);
  // An unchanged hand or a ring slot above 23 gives nothing. The token is then looked up in the
  // current image, where the new hand was found.
  if (hand == cap_u16(prev, hand_at) || hand == 255 || hand == 0xFFFF || hand > 23) return std::nullopt;
  const int32_t t = cap_i32(cur, sim::vn1_player::ring_things + 4 * size_t{hand});
  if (t < 0 || !thing_in(static_cast<size_t>(t), current.things)) return std::nullopt;
  const auto& token = current.things[static_cast<size_t>(t)];
  if (token[sim::vn1_thing::class_] != 12) return std::nullopt;
  return token[sim::vn1_thing::model];
}

// A second-game hand's selection (the hand's spell a in the previous image, b in the current).
std::optional<std::array<uint8_t, 3>> vn2_hand_select(const sim::Vn2PlayerBytes& prev,
                                                     const sim::Vn2PlayerBytes& cur, size_t hand_at, uint8_t hand) {
  // The result is spell, level and hand, with 255 and level 0 for a hand that was emptied.
  const uint16_t a = cap_u16(prev, hand_at);
  const uint16_t b = cap_u16(cur, hand_at);
  const auto owned = [](const sim::Vn2PlayerBytes& p, size_t k) {
    return cap_u16(p, sim::vn2_player::spell_owned + 2 * k) != 0;
  };
  // Separates two reasons for an emptied hand. If the old spell is still owned, the emptying is
  // reported; if ownership ended as well, it is no selection. For a = 4 and b = 0xFFFF the plain
  // rule below would report 255 in both cases.
  if (sim::fix_on(sim::Fix::VN2_STEAL_NOT_A_REBIND) && a <= 25 && (b & 0x8000u) != 0 && owned(prev, a)) {
    if (owned(cur, a)) return std::array<uint8_t, 3>{255, 0, hand};
    return std::nullopt;
  }
  if (a == b) return std::nullopt;
  if (b <= 25) return std::array<uint8_t, 3>{static_cast<uint8_t>(b), cap_u8(cur, sim::vn2_player::spell_level + b), hand};
  return std::array<uint8_t, 3>{255, 0, hand};
}

// Adds modulo 2^16, so 32767 plus 1 gives -32768.
int16_t plus16(int16_t a, int64_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a + b)); }

}  // namespace

bool recorded_key_down(const JsonValue* input, uint32_t code) {
  if (input == nullptr) return false;
  const JsonValue* keys = json_member(*input, "keys_down");
  if (keys == nullptr || !keys->is_array()) return false;
  // Only unsigned JSON numbers can match; array entries of other types are passed over.
  return std::any_of(keys->begin(), keys->end(),
                     [&](const JsonValue& k) { return k.is_number_unsigned() && k.get<uint64_t>() == code; });
}

std::optional<std::array<uint16_t, 2>> recorded_mouse_pos(const JsonValue* input) {
  return position_member(input, "mouse");
}
std::optional<std::array<uint16_t, 2>> recorded_mouse_press_pos(const JsonValue* input) {
  return position_member(input, "mouse_press_pos");
}

bool recover_click_event(ClickTracker& tracker, const JsonValue* input) {
  // Call this once per input record and in recorded order, because the result depends on the press
  // and key state left by the previous call.
  const auto press = recorded_mouse_press_pos(input);
  const bool key = recorded_key_down(input, kRespawnKey);
  const auto mouse = recorded_mouse_pos(input);
  // A position repeated in later records is fresh only once, so two presses in a row at the same
  // point look like one.
  const bool fresh = press && (!tracker.has_press || (*press)[0] != tracker.press_x || (*press)[1] != tracker.press_y);
  const bool centre = press && (*press)[0] == 320 && ((*press)[1] == 200 || (*press)[1] == 240) &&
                      sim::fix_on(sim::Fix::VN2_RESPAWN_CENTRE_POINT);
  const bool counts = fresh && ((mouse && *mouse == *press) || centre);
  // The key must be down now, together with a counting press or with the key down in the previous
  // record. If the key and a counting press first appear together, this record clicks, and so does
  // the next one while the key stays down.
  const bool click = key && (counts || tracker.key_held);
  tracker.key_held = key;
  // A record without a press keeps the remembered one, so the same position coming back later is
  // still not fresh.
  if (press) {
    tracker.has_press = true;
    tracker.press_x = (*press)[0];
    tracker.press_y = (*press)[1];
  }
  return click;
}

std::string message_text(std::span<const uint8_t, 64> buffer) {
  // Without a zero byte all 64 bytes are text. Invalid UTF-8 gives an empty string, so two such
  // messages compare equal in the recoveries.
  const auto end = std::find(buffer.begin(), buffer.end(), uint8_t{0});
  std::string text(buffer.begin(), end);
  if (!platform::is_valid_utf8(text)) return {};
  return text;
}

uint8_t cheat_of_message(std::span<const uint8_t, 64> buffer) {
  const std::string text = message_text(buffer);
  // A matching prefix is enough, so text after a known message does not matter.
  for (size_t code = 0; code < std::size(kCheatMessages); ++code)
    if (std::string_view(text).starts_with(kCheatMessages[code])) return static_cast<uint8_t>(code);
  return kNoCheat;
}

std::optional<int16_t> invert_stick_filter(int16_t p, int16_t t, uint8_t m) {
  const bool slow = m != 0 && sim::fix_on(sim::Fix::VN2_SLOW_STICK_INVERT);
  const auto fits = [&](int64_t x) {
    // The forward filter moves p by a quarter of 2x - p, truncated toward zero. From p = 100, x =
    // 100 gives a step of 25 and a new state of 125; in slow mode with m = 2 the step becomes 25 *
    // 2 / 4 = 12.
    const int64_t step = tdiv(2 * x - p, 4);
    return p + (slow ? tdiv(step * (4 - int64_t{m}), 4) : step) == t;
  };
  // Truncation lets several inputs reach one state, as 100 and 101 both do above. The search goes
  // outward from 0, negative first, so the smallest magnitude in -128 to 127 wins; the result is
  // empty if none fits.
  for (int64_t mag = 0; mag <= 128; ++mag) {
    if (fits(-mag)) return static_cast<int16_t>(-mag);
    if (mag <= 127 && mag != 0 && fits(mag)) return static_cast<int16_t>(mag);
  }
  return std::nullopt;
}

RecoveredInput recover_vn1_input(const sim::Vn1StructImage& previous, const sim::Vn1StructImage& current,
                                 const JsonValue* input) {
  RecoveredInput r;
  if (!capturing_player(previous, current)) return r;
  namespace at = sim::vn1_player;
  const auto& prev = previous.players[previous.local_player];
  const auto& cur = current.players[current.local_player];
  r.stick_x = invert_stick_filter(cap_i16(prev, at::stick_x_state), cap_i16(cur, at::stick_x_state), 0);
  r.stick_y = invert_stick_filter(cap_i16(prev, at::stick_y_state), cap_i16(cur, at::stick_y_state), 0);
  // Taken from the previous image, whereas the second game's recovery takes it from the current
  // one.
  r.control = cap_u32(prev, at::control);
  // 48 is 0x30, both fire bits and nothing else, and means demolish instead of two shots. With a
  // further bit, as in 0x31, both hands fire.
  if (r.control == 48) {
    r.demolish = true;
  } else {
    r.fire_left = (r.control & 0x10u) != 0;
    r.fire_right = (r.control & 0x20u) != 0;
  }
  r.equip_left = vn1_equip(current, prev, cur, at::hand_left);
  r.equip_right = vn1_equip(current, prev, cur, at::hand_right);
  if (recorded_key_down(input, kRespawnKey)) {
    // Without the fix the key alone is enough. With it, the mount's life must also go from below 0
    // to above 0 between these images, so a held key does not repeat the respawn.
    if (!sim::fix_on(sim::Fix::VN1_RESPAWN_STATE_DATING)) {
      r.respawn = true;
    } else {
      const uint16_t m = cap_u16(cur, at::mount);
      r.respawn = thing_in(m, previous.things) && thing_in(m, current.things) &&
                  cap_i32(previous.things[m], sim::vn1_thing::life) < 0 &&
                  cap_i32(current.things[m], sim::vn1_thing::life) > 0;
    }
  }
  const auto cur_message = vn1_message(cur, current.local_player);
  r.cheat = cheat_of_message(cur_message);
  // The same text with an equal or lower counter is the message already seen; a higher counter
  // reports the cheat again.
  if (message_text(vn1_message(prev, previous.local_player)) == message_text(cur_message) &&
      vn1_message_counter(cur, current.local_player) <= vn1_message_counter(prev, previous.local_player))
    r.cheat = kNoCheat;
  return r;
}

RecoveredInput recover_vn2_input(const sim::Vn2StructImage& previous, const sim::Vn2StructImage& current, bool click,
                                 const JsonValue* input) {
  return recover_vn2_input_pass(previous, current, click, input, 1, false);
}

RecoveredInput recover_vn2_input_pass(const sim::Vn2StructImage& previous, const sim::Vn2StructImage& current,
                                      bool click, const JsonValue* input, uint32_t cranks, bool mount_marked) {
  RecoveredInput r;
  // Without a player record in both images the default result is returned, and click is not
  // carried into it.
  if (!capturing_player(previous, current)) return r;
  namespace at = sim::vn2_player;
  namespace th = sim::vn2_thing;
  const auto& prev = previous.players[previous.local_player];
  const auto& cur = current.players[current.local_player];
  const auto level = [&](size_t k) { return cap_u8(cur, at::spell_level + k); };

  // Selections, level event, pending commit.
  const auto left = vn2_hand_select(prev, cur, at::hand_left, 0);
  const auto right = vn2_hand_select(prev, cur, at::hand_right, 1);
  // Only the first spell whose level changed is considered. Its hand comes from the previous
  // pending value, 1 or 2 giving 0 or 1, else from the hand now holding the spell; with neither
  // there is no event.
  std::optional<std::array<uint8_t, 3>> level_event;
  for (uint8_t k = 0; k < 26; ++k) {
    if (cap_u8(prev, at::spell_level + k) == level(k)) continue;
    const uint8_t pending = cap_u8(prev, at::pending_hand);
    std::optional<uint8_t> hand;
    if (pending == 1) {
      hand = 0;
    } else if (pending == 2) {
      hand = 1;
    } else if (cap_u16(cur, at::hand_left) == k) {
      hand = 0;
    } else if (cap_u16(cur, at::hand_right) == k) {
      hand = 1;
    }
    if (hand) level_event = std::array<uint8_t, 3>{k, level(k), *hand};
    break;
  }
  std::optional<std::array<uint8_t, 3>> commit;
  // A pending value that drops to 0 is reported as a selection even if hand and level did not
  // change. A value of 2 reads the right hand and is stored as hand 1.
  if (sim::fix_on(sim::Fix::VN2_PENDING_COMMIT)) {
    const uint8_t v = cap_u8(prev, at::pending_hand);
    if (v != 0 && cap_u8(cur, at::pending_hand) == 0) {
      const uint16_t w = cap_u16(cur, v == 1 ? at::hand_left : at::hand_right);
      if (w <= 25) commit = std::array<uint8_t, 3>{static_cast<uint8_t>(w), level(w), static_cast<uint8_t>(v - 1)};
    }
  }
  // One selection is reported per image pair: a changed hand outranks a level change, and the
  // commit comes last.
  r.vn2_select = left ? left : right ? right : level_event ? level_event : commit;

  // Demolish.
  bool witness = false;
  // Keep fix_on_now inside this condition, so that it is consulted only when the flag has risen.
  if (cap_u8(prev, at::demolish_flag) == 0 && cap_u8(cur, at::demolish_flag) != 0)
    witness = sim::fix_on_now(sim::FixEachUse::VN2_DEMOLISH_SURCHARGE_WITNESS);
  const int16_t e = cap_i16(cur, at::castle);
  if (e > 0 && thing_in(static_cast<size_t>(e), previous.things) && thing_in(static_cast<size_t>(e), current.things)) {
    const auto& a = previous.things[static_cast<size_t>(e)];
    const auto& b = current.things[static_cast<size_t>(e)];
    const bool keys = recorded_key_down(input, 38) && (recorded_key_down(input, 42) || recorded_key_down(input, 54));
    // Life must fall from 0 or more to exactly -1 on a class-3 thing. That is not enough alone:
    // the flag witness or the key combination has to confirm it.
    r.demolish = a[th::class_] == 3 && b[th::class_] == 3 && cap_i32(a, th::life) >= 0 && cap_i32(b, th::life) == -1 &&
                 (witness || keys);
  }

  // The mount.
  const uint16_t m = cap_u16(cur, at::mount);
  const bool mount_in = thing_in(m, previous.things) && thing_in(m, current.things);
  // The caller can force the mark; otherwise it comes from changes in the mount's own record. It
  // affects only the x stick below.
  bool marked = mount_marked;
  if (!marked && mount_in) {
    const auto& a = previous.things[m];
    const auto& b = current.things[m];
    if (a[th::class_] == 3 && a[th::model] == 0) {
      const uint16_t w = cap_u16(b, th::word48);
      marked = (w != 0 && w != cap_u16(a, th::word48)) ||
               (sim::fix_on(sim::Fix::VN2_WW_VETO_WITNESS) && (b[13] & 0x08u) != 0 && (a[15] & 0x10u) == 0);
    }
  }
  if (mount_in) {
    const auto& a = previous.things[m];
    const auto& b = current.things[m];
    // Stands in for key 14 in the park test: either one is accepted once the controls and speed
    // are idle.
    const bool still = cap_u16(a, th::word76) == cap_u16(b, th::word76) && cap_u16(a, th::word78) == cap_u16(b, th::word78);
    r.vn2_park = (cap_u32(cur, at::control) & 3u) == 0 && cap_i16(cur, at::cmd_speed) == 0 &&
                 cap_u16(b, th::word130) == 0 && (recorded_key_down(input, 14) || still);
  }

  // Sticks.
  uint8_t mode = cap_u8(prev, at::stick_mode);
  if (cap_u8(cur, at::stick_phase) == 7 && cap_u8(cur, at::stick_mode) > mode &&
      sim::fix_on(sim::Fix::VN2_SLOW_STAMP_PHASE))
    mode = cap_u8(cur, at::stick_mode);
  const int16_t px = cap_i16(prev, at::stick_x_state);
  // For a marked mount the stored delta is tried first. If it has no solution, the recorded state
  // below is the fallback.
  if (marked && sim::fix_on(sim::Fix::VN2_ROLL_DELTA_CAPTURE))
    r.stick_x = invert_stick_filter(px, plus16(px, cap_i16(cur, at::stick_x_delta)), mode);
  if (!r.stick_x) {
    int64_t target = cap_i16(cur, at::stick_x_state);
    if (marked && sim::fix_on(sim::Fix::VN2_WHIRL_ROLL_CRANK)) {
      int64_t c = px;
      // Each crank adds 28 while the value is below 256, and the total is taken off the target.
      // From px = 240 with 3 cranks, the first reaches 268 and ends the loop, so 28 is removed;
      // from 100 with 2 cranks it is 56.
      for (uint32_t k = 0; k < cranks && c < 256; ++k) c += 28;
      target = target + px - c;
    }
    r.stick_x = invert_stick_filter(px, static_cast<int16_t>(static_cast<uint16_t>(target)), mode);
  }
  const int16_t py = cap_i16(prev, at::stick_y_state);
  const int16_t d = cap_i16(cur, at::stick_y_delta);
  const int16_t c = cap_i16(cur, at::stick_y_state);
  if (sim::fix_on(sim::Fix::VN2_FLOOD_HUMAN_SPIN)) {
    const int64_t o = mode == 0 ? int64_t{d} : tdiv((4 - int64_t{mode}) * d, 4);
    // Detects a state that equals 512 plus the step instead of py plus the step. With mode 0, py =
    // 100, d = 20 and c = 532, the stick is solved for 100 to 120, giving 90. d is unscaled, so
    // the solver gets mode 0.
    if (plus16(c, 0) == plus16(static_cast<int16_t>(o), 512) && plus16(py, o) != c)
      r.stick_y = invert_stick_filter(py, plus16(py, d), 0);
  }
  if (!r.stick_y) r.stick_y = invert_stick_filter(py, c, mode);

  if (sim::fix_on(sim::Fix::VN2_RING_BIND)) {
    // Reports the first changed ring byte as index and new value; further changes in the same pair
    // are not reported.
    for (uint8_t k = 0; k < 26; ++k) {
      const uint8_t now = cap_u8(cur, at::ring_bytes + k);
      if (cap_u8(prev, at::ring_bytes + k) != now) {
        r.spell_ring = std::array<uint8_t, 2>{k, now};
        break;
      }
    }
  }
  r.control = cap_u32(cur, at::control);
  r.fire_left = (r.control & 0x10u) != 0;
  r.fire_right = (r.control & 0x20u) != 0;
  r.respawn = click;
  const auto cur_message = vn2_message(cur);
  r.cheat = cheat_of_message(cur_message);
  const uint16_t pc = cap_u16(prev, at::message_counter);
  const uint16_t cc = cap_u16(cur, at::message_counter);
  // Here the counter runs down: the same text with the counter one lower, or resting at 0xFFFF, is
  // the message already seen. The 16-bit cast lets 0 step to 0xFFFF. Another change, such as 3 to
  // 50, reports the cheat again.
  if (message_text(vn2_message(prev)) == message_text(cur_message) &&
      (cc == static_cast<uint16_t>(pc - 1u) || (cc == 0xFFFF && pc == 0xFFFF)))
    r.cheat = kNoCheat;
  return r;
}

}  // namespace ruv::formats
