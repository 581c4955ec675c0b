#pragma once
// The state images of captures taken from the original games, as the replay decodes them, and the
// one layout table per game that every reader of an image shares: the decoders and the input
// recovery (formats), the entity import, the capture imports and the pose comparison (here).
//
// An image holds the original game's records byte for byte. The decoded views keep each thing and
// player record as its raw bytes; readers take fields from them at the offsets below. Rows marked
// "chosen" place a field that the original record keeps at an offset no reference gives: they are
// this engine's choice, held in this one table, and unchecked against a real capture.
//
// Entity records in the conformance code are read in their wide form: the thing record rearranged
// into the field order of the engine's own entity (176 bytes in the first game, 180 in the second),
// and the player record into its pose and spellbook rows (528 and 660 bytes). widen_* builds them
// from the raw record through the row tables; bytes no row fills are zero.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/result.hpp"

namespace ruv::sim {

inline constexpr size_t kCaptureThings = 1000;
inline constexpr size_t kVn1ImageBytes = 232713;
inline constexpr size_t kVn2ImageBytes = 224790;
inline constexpr size_t kVn1ThingBytes = 164;
inline constexpr size_t kVn2ThingBytes = 168;
inline constexpr size_t kVn1PlayerBytes = 2049;
inline constexpr size_t kVn2PlayerBytes = 2120;
inline constexpr size_t kVn1Players = 8;
inline constexpr size_t kVn2MaxPlayers = 8;
inline constexpr size_t kVn1WideThingBytes = 176;
inline constexpr size_t kVn2WideThingBytes = 180;
inline constexpr size_t kVn1WidePlayerBytes = 528;
inline constexpr size_t kVn2WidePlayerBytes = 660;
inline constexpr size_t kVn2WordTableRows = 1200;
inline constexpr size_t kVn2TargetSlots = 8;
inline constexpr size_t kVn2LinkedEntries = 11;

using Vn1ThingBytes = std::array<uint8_t, kVn1ThingBytes>;
using Vn2ThingBytes = std::array<uint8_t, kVn2ThingBytes>;
using Vn1PlayerBytes = std::array<uint8_t, kVn1PlayerBytes>;
using Vn2PlayerBytes = std::array<uint8_t, kVn2PlayerBytes>;
using Vn1WideThing = std::array<uint8_t, kVn1WideThingBytes>;
using Vn2WideThing = std::array<uint8_t, kVn2WideThingBytes>;
using Vn1WidePlayer = std::array<uint8_t, kVn1WidePlayerBytes>;
using Vn2WidePlayer = std::array<uint8_t, kVn2WidePlayerBytes>;

// ---- Little-endian fields of a record (the field must lie inside the bytes) ----

inline uint8_t cap_u8(std::span<const uint8_t> b, size_t at) {
  RUV_ASSERT(at < b.size());
  return b[at];
}
inline uint16_t cap_u16(std::span<const uint8_t> b, size_t at) {
  RUV_ASSERT(at + 2 <= b.size());
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline uint32_t cap_u32(std::span<const uint8_t> b, size_t at) {
  RUV_ASSERT(at + 4 <= b.size());
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
inline int8_t cap_i8(std::span<const uint8_t> b, size_t at) { return static_cast<int8_t>(cap_u8(b, at)); }
inline int16_t cap_i16(std::span<const uint8_t> b, size_t at) { return static_cast<int16_t>(cap_u16(b, at)); }
inline int32_t cap_i32(std::span<const uint8_t> b, size_t at) { return static_cast<int32_t>(cap_u32(b, at)); }
inline void cap_put_u16(std::span<uint8_t> b, size_t at, uint16_t v) {
  RUV_ASSERT(at + 2 <= b.size());
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void cap_put_u32(std::span<uint8_t> b, size_t at, uint32_t v) {
  RUV_ASSERT(at + 4 <= b.size());
  for (size_t k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// ---- First game (vn1, vn1uf): image header ----

namespace vn1_image {
inline constexpr size_t word4 = 4;          // the world random word
inline constexpr size_t local_player = 8;
inline constexpr size_t word10 = 10;
inline constexpr size_t block12 = 12;       // 20 bytes: the 16-byte header block, then its 32-bit counter
inline constexpr size_t block36 = 36;       // 4 bytes: the second header word
inline constexpr size_t count_a = 40;
inline constexpr size_t list_a = 593;
inline constexpr size_t count_b = 4593;
inline constexpr size_t list_b = 4597;
inline constexpr size_t players = 13323;    // + 2049 p
inline constexpr size_t things = 29795;     // + 164 i
inline constexpr size_t word232707 = 232707;
inline constexpr uint32_t thing0_address = 152227;
}  // namespace vn1_image

// ---- First game: player record (2049 bytes) ----

namespace vn1_player {
inline constexpr size_t mount = 10;
inline constexpr size_t messages = 28;       // 8 slots of 68 bytes: 64 of text, u16 counter
inline constexpr size_t message_slot = 68;
inline constexpr size_t message_counter = 64;
inline constexpr size_t control = 1103;
inline constexpr size_t stick_x_state = 1430;
inline constexpr size_t stick_y_state = 1432;
inline constexpr size_t ring_things = 1635;  // 24 x i32
inline constexpr size_t hand_left = 2043;
inline constexpr size_t hand_right = 2047;
// Chosen rows.
inline constexpr size_t goal = 0;            // u8
inline constexpr size_t end_state = 4;       // u8, bit 1 = level won
inline constexpr size_t end_counter = 6;     // u16
inline constexpr size_t brake = 8;           // u16
inline constexpr size_t duel_partner = 12;   // u16
inline constexpr size_t duel_drag = 14;      // u16
inline constexpr size_t duel_counter = 16;   // u32
inline constexpr size_t regen = 20;          // u32
inline constexpr size_t swapped_word = 24;   // u32, stored with its halves swapped
inline constexpr size_t token_slots = 572;   // 24 x u16
inline constexpr size_t hate = 718;          // 8 x u16
inline constexpr size_t block96 = 734;       // 96 bytes
inline constexpr size_t mirrored9 = 830;     // 9 x u16
inline constexpr size_t flags8 = 848;        // 8 x u16
inline constexpr size_t seat_words = 864;    // 8 x u32: the seat's statistics and counters
inline constexpr size_t world_word = 896;    // u32
inline constexpr size_t pose_rows = 1440;    // 32 bytes: wide player bytes 400..431
}  // namespace vn1_player

// ---- Second game (vn2): image header ----

namespace vn2_image {
inline constexpr size_t rng = 8;
inline constexpr size_t local_player = 12;
inline constexpr size_t player_count = 14;
inline constexpr size_t block16 = 16;        // 29 bytes
inline constexpr size_t block49 = 49;        // 4 bytes
inline constexpr size_t count_a = 53;
inline constexpr size_t list_a = 582;
inline constexpr size_t count_b = 4582;
inline constexpr size_t list_b = 4586;
inline constexpr size_t players = 11230;     // + 2124 p, 2120 bytes each
inline constexpr size_t player_stride = 2124;
inline constexpr size_t things = 28302;      // + 168 i
inline constexpr size_t word196304 = 196304; // chosen: the autosave marker
inline constexpr size_t word_table = 197393; // + 20 r: the level-table rows
inline constexpr size_t word222534 = 222534; // chosen: the doom-beam word
inline constexpr size_t targets = 222540;    // + 10 s
inline constexpr size_t block222620 = 222620;// 88 bytes
inline constexpr size_t linked = 222708;     // + 8 k: the stage-variable entries
inline constexpr size_t base160 = 224758;
}  // namespace vn2_image

// ---- Second game: player record (2120 bytes) ----

namespace vn2_player {
inline constexpr size_t mount = 10;
inline constexpr size_t message = 28;        // 48 bytes
inline constexpr size_t message_bytes = 48;
inline constexpr size_t message_counter = 77;
inline constexpr size_t control = 998;
inline constexpr size_t stick_x_delta = 1002;
inline constexpr size_t stick_y_delta = 1004;
inline constexpr size_t cmd_speed = 1010;    // also the speed word of the imports
inline constexpr size_t castle = 1056;       // u32, low 16 bits
inline constexpr size_t stick_mode = 1330;
inline constexpr size_t stick_phase = 1331;
inline constexpr size_t stick_x_state = 1339;
inline constexpr size_t stick_y_state = 1341;
inline constexpr size_t demolish_flag = 1444;
inline constexpr size_t block1713 = 1713;    // 26 x u32
inline constexpr size_t spell_owned = 1817;  // 26 x u16: the spell's token thing
inline constexpr size_t ring_bytes = 1947;   // 26 x u8
inline constexpr size_t spell_level = 2077;  // 26 x u8
inline constexpr size_t hand_left = 2103;
inline constexpr size_t hand_right = 2105;
inline constexpr size_t pending_hand = 2109;
// Chosen rows.
inline constexpr size_t goal = 0;            // u8, 1..14
inline constexpr size_t brake = 2;           // u16
inline constexpr size_t speed_words = 16;    // 2 x u16: the rival's two further words
inline constexpr size_t tether_range = 20;   // i32
inline constexpr size_t duel_partner = 24;   // u16
inline constexpr size_t duel_mode = 80;      // i32
inline constexpr size_t life_scale = 84;     // 4 x i16
inline constexpr size_t regen = 92;          // i32
inline constexpr size_t regen_step = 96;     // i16: the life a regeneration step adds
inline constexpr size_t grace = 98;          // i16: the seat's grace ticks
inline constexpr size_t castle_surcharge = 100;  // u8: the seat's castle surcharge flag
inline constexpr size_t value_word = 104;    // u16: the per-slot value of the other players
inline constexpr size_t danger = 106;        // u16: the seat's danger ticks
inline constexpr size_t swapped_word = 112;  // u32, stored with its halves swapped
inline constexpr size_t bound_thing = 120;   // i16: wide player byte 436
inline constexpr size_t end_row = 122;       // 11 bytes: level-end byte, two counters, 8 stage bytes
inline constexpr size_t flags32 = 200;       // 32 x u16: the rival's 24 + 8 booleans
inline constexpr size_t pose_rows = 1460;    // 24 bytes: wide player bytes 444..467
inline constexpr size_t water_ctr = 1484;    // u8: wide player byte 642
inline constexpr size_t mobilize = 1485;     // u8: the seat's debuff bytes, mobilised and slowed
inline constexpr size_t slow = 1486;
inline constexpr size_t level_reached = 1869;  // 26 x u8
inline constexpr size_t level_cap = 1895;    // 26 x u8
inline constexpr size_t granted_xp = 1973;   // 26 x u32
}  // namespace vn2_player

// ---- Decoded views ----

struct Vn1StructImage {
  uint32_t word4 = 0;
  uint16_t local_player = 0;
  uint16_t word10 = 0;
  std::array<uint8_t, 20> block12{};
  std::array<uint8_t, 4> block36{};
  std::vector<uint16_t> list_a;
  std::vector<uint16_t> list_b;
  std::vector<Vn1PlayerBytes> players;  // always 8
  std::vector<Vn1ThingBytes> things;    // always 1000
  std::vector<uint16_t> links;          // per thing: its +0 address as a thing index, 0 for none
  uint16_t word232707 = 0;
};

struct Vn2TargetSlot {
  uint8_t kind = 0;
  uint8_t flag = 0;
  std::optional<uint16_t> thing;
  uint16_t low16 = 0;                   // the target's low 16 bits, kept when there is no thing
  std::array<uint8_t, 10> raw{};
};

struct Vn2StructImage {
  uint32_t rng = 0;
  uint16_t local_player = 0;
  uint16_t player_count = 0;            // as recorded
  std::array<uint8_t, 29> block16{};
  std::array<uint8_t, 4> block49{};
  bool thing_base_found = false;
  uint32_t thing_base = 0;
  std::vector<uint16_t> list_a;
  std::vector<uint16_t> list_b;
  std::vector<Vn2PlayerBytes> players;  // min(player_count, 8)
  std::vector<Vn2ThingBytes> things;    // always 1000
  uint16_t word196304 = 0;
  std::vector<std::array<uint16_t, 10>> word_table;  // 1200 rows
  uint16_t word222534 = 0;
  std::array<Vn2TargetSlot, kVn2TargetSlots> targets{};
  std::array<uint8_t, 88> block222620{};
  std::array<uint16_t, kVn2LinkedEntries> linked{};  // thing index of each entry, 0 for none
  std::array<uint8_t, 88> linked_raw{};
  uint32_t base160 = 0;
};

// ---- Things of a decoded view ----

// Thing fields named by the image formats.
namespace vn1_thing {
inline constexpr size_t life = 12;     // i32
inline constexpr size_t class_ = 64;
inline constexpr size_t model = 65;
inline constexpr size_t rand = 4;
inline constexpr size_t tick_byte = 63;  // chosen: the thing's tick counter (f63)
}  // namespace vn1_thing
namespace vn2_thing {
inline constexpr size_t life = 8;      // i32
inline constexpr size_t flags = 12;    // u32; bytes +12..+15 hold the bits the recovery reads
inline constexpr size_t word48 = 48;   // chosen: the grab word
inline constexpr size_t frame_tick = 62;
inline constexpr size_t class_ = 63;
inline constexpr size_t model = 64;
inline constexpr size_t counter = 71;  // chosen: i8
inline constexpr size_t mode = 73;
inline constexpr size_t word76 = 76;   // x
inline constexpr size_t word78 = 78;   // y
inline constexpr size_t word130 = 130;
inline constexpr size_t kind_word = 156;  // chosen
inline constexpr size_t type_link = 160;
inline constexpr size_t target_id = 164;  // chosen
}  // namespace vn2_thing

// The wide records.
Vn1WideThing widen_vn1_thing(std::span<const uint8_t, kVn1ThingBytes> raw);
Vn2WideThing widen_vn2_thing(std::span<const uint8_t, kVn2ThingBytes> raw);
Vn1WidePlayer widen_vn1_player(std::span<const uint8_t, kVn1PlayerBytes> raw);
Vn2WidePlayer widen_vn2_player(std::span<const uint8_t, kVn2PlayerBytes> raw);

// One row of a layout table: `bytes` bytes at `wide` in the wide record come from `raw`.
struct CaptureLayoutRow {
  uint16_t wide = 0;
  uint16_t raw = 0;
  uint16_t bytes = 0;
};
std::span<const CaptureLayoutRow> vn1_thing_layout();
std::span<const CaptureLayoutRow> vn2_thing_layout();
std::span<const CaptureLayoutRow> vn1_player_layout();
std::span<const CaptureLayoutRow> vn2_player_layout();

// Fields of the first game's wide thing record that the import reads beyond the entity's own
// (chosen rows of the layout table).
namespace vn1_wide {
inline constexpr size_t debit = 64;     // i32
inline constexpr size_t capacity = 68;  // i32
inline constexpr size_t mana = 72;      // i32
inline constexpr size_t type_link = 76; // u32
inline constexpr size_t next = 86;      // u16, the original's map-cell list
inline constexpr size_t prev = 88;
inline constexpr size_t aim_a = 96;
inline constexpr size_t aim_b = 98;
inline constexpr size_t pose_word = 104;  // chosen: the further word of the pose row (raw +38)
inline constexpr size_t timer = 114;    // token words
inline constexpr size_t reload = 116;
inline constexpr size_t hold = 146;
inline constexpr size_t x = 124;
inline constexpr size_t y = 126;
inline constexpr size_t z = 128;
inline constexpr size_t handle_id = 150;
inline constexpr size_t class_ = 163;
inline constexpr size_t model = 164;
inline constexpr size_t state = 169;
}  // namespace vn1_wide

namespace vn2_wide {
inline constexpr size_t rand = 48;
inline constexpr size_t flags = 60;
inline constexpr size_t debit = 64;     // the value word
inline constexpr size_t capacity = 72;
inline constexpr size_t mana = 76;
inline constexpr size_t next = 80;      // u16, the original's map-cell list
inline constexpr size_t prev = 82;
inline constexpr size_t heading = 96;
inline constexpr size_t roll = 98;
inline constexpr size_t killer = 104;   // f38: the thing that killed the mount
inline constexpr size_t parent = 108;
inline constexpr size_t vspeed = 112;   // f46: a wizard's vertical speed, a dying mount's fall speed
inline constexpr size_t grab = 116;
inline constexpr size_t x = 126;
inline constexpr size_t y = 128;
inline constexpr size_t z = 130;
inline constexpr size_t target = 150;
inline constexpr size_t class_ = 167;
inline constexpr size_t model = 168;
inline constexpr size_t state = 173;
inline constexpr size_t mode = 177;
}  // namespace vn2_wide

}  // namespace ruv::sim
