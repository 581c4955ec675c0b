#include "sim/engine/capture_image.hpp"

#include <algorithm>

namespace ruv::sim {

namespace {

// First game. The six mail slots (an amount and a source each) come first, then the entity's own
// fields. Given: rand +4, life +12, flags +16, the chain links +20 and +22, the aim words +30 and +32,
// the token timer +48 and reload word +50, class +64, model +65, state +70, the position +72, the
// mail +90, debit, capacity and mana +132, +136, +140, the token hold word +144, the handle id +148
// and the type link +156. Chosen: the other words by the record's field names (the 19 words
// +20..+56 in entity order, f146 +146, the destination +150, site_z +154).
constexpr CaptureLayoutRow kVn1Thing[] = {
    {0, 90, 4},    {4, 94, 2},    {8, 96, 4},    {12, 100, 2},  {16, 102, 4},  {20, 106, 2},
    {24, 108, 4},  {28, 112, 2},  {32, 114, 4},  {36, 118, 2},  {40, 120, 4},  {44, 124, 2},
    {48, 4, 4},     // rand
    {52, 8, 4},     // max_life
    {56, 12, 4},    // life
    {60, 16, 4},    // flags
    {64, 132, 4},   // debit
    {68, 136, 8},   // capacity, mana
    {76, 156, 4},   // type link
    {86, 20, 38},   // next20 .. f56
    {124, 72, 16},  // x .. type86
    {140, 126, 6},  // f126, f128, f130
    {146, 144, 4},  // f144 (a token's hold word), f146
    {150, 148, 2},  // handle id
    {152, 150, 6},  // dest_x, dest_y, site_z
    {158, 58, 2},   // f58, f59
    {160, 61, 10},  // two bytes, f63, class, model, f66, f67, f68, f69, f70
    {170, 71, 1},   // f71
    {171, 88, 2},   // frame88, frames89
};

// Second game, by the image's blocks: the life at +8, the flag bits at +12..+15, the byte block
// +56..+73 (class at +63), the frame pair at +74, the position words at +76, the mail at +94, the
// type link at +160.
constexpr CaptureLayoutRow kVn2Thing[] = {
    {0, 94, 4},    {4, 98, 2},    {8, 100, 4},   {12, 104, 2},  {16, 106, 4},  {20, 110, 2},
    {24, 112, 4},  {28, 116, 2},  {32, 118, 4},  {36, 122, 2},  {40, 124, 4},  {44, 128, 2},
    {48, 0, 4},     // rand
    {52, 4, 4},     // max_life
    {56, 8, 4},     // life
    {60, 12, 4},    // flags
    {64, 16, 4},    // the value word
    {68, 20, 12},   // a further word, capacity, mana
    {80, 32, 4},    // next20, prev22
    {94, 36, 2},    // the second owner word
    {96, 38, 10},   // heading, roll, f34, f36, f38
    {116, 48, 2},   // grab word
    {106, 50, 6},   // f40, parent, f44
    {160, 56, 18},  // f28 .. mode
    {178, 74, 2},   // frame88, frames89
    {126, 76, 16},  // x .. type86
    {142, 92, 2},   // f126
    {146, 130, 2},  // f130
    {112, 132, 4},  // the two words after f44
    {118, 136, 8},  // f52, f54, f56, a further word
    {144, 144, 2},  // f128
    {148, 146, 4},  // f144, f146
    {154, 150, 6},  // dest_x, dest_y, site_z
};

constexpr CaptureLayoutRow kVn1Player[] = {
    {400, vn1_player::pose_rows, 32},
};

constexpr CaptureLayoutRow kVn2Player[] = {
    {328, vn2_player::spell_owned, 52},
    {436, vn2_player::bound_thing, 2},
    {444, vn2_player::pose_rows, 24},
    {642, vn2_player::water_ctr, 1},
};

template <size_t Wide, size_t Raw>
std::array<uint8_t, Wide> widen(std::span<const uint8_t, Raw> raw, std::span<const CaptureLayoutRow> rows) {
  std::array<uint8_t, Wide> out{};
  for (const CaptureLayoutRow& r : rows) {
    RUV_ASSERT(size_t{r.wide} + r.bytes <= Wide && size_t{r.raw} + r.bytes <= Raw);
    std::copy_n(raw.begin() + r.raw, r.bytes, out.begin() + r.wide);
  }
  return out;
}

}  // namespace

std::span<const CaptureLayoutRow> vn1_thing_layout() { return kVn1Thing; }
std::span<const CaptureLayoutRow> vn2_thing_layout() { return kVn2Thing; }
std::span<const CaptureLayoutRow> vn1_player_layout() { return kVn1Player; }
std::span<const CaptureLayoutRow> vn2_player_layout() { return kVn2Player; }

Vn1WideThing widen_vn1_thing(std::span<const uint8_t, kVn1ThingBytes> raw) {
  return widen<kVn1WideThingBytes>(raw, kVn1Thing);
}
Vn2WideThing widen_vn2_thing(std::span<const uint8_t, kVn2ThingBytes> raw) {
  return widen<kVn2WideThingBytes>(raw, kVn2Thing);
}
Vn1WidePlayer widen_vn1_player(std::span<const uint8_t, kVn1PlayerBytes> raw) {
  return widen<kVn1WidePlayerBytes>(raw, kVn1Player);
}
Vn2WidePlayer widen_vn2_player(std::span<const uint8_t, kVn2PlayerBytes> raw) {
  return widen<kVn2WidePlayerBytes>(raw, kVn2Player);
}

}  // namespace ruv::sim
