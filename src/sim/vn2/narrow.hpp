#pragma once
// Cuts a wide intermediate to the width the second game's rules store (modular since C++20).
#include <cstdint>

namespace ruv::sim {

constexpr int16_t narrow_i16(int64_t v) { return static_cast<int16_t>(v); }
constexpr uint16_t narrow_u16(int64_t v) { return static_cast<uint16_t>(v); }
constexpr uint8_t narrow_u8(int64_t v) { return static_cast<uint8_t>(v); }

}  // namespace ruv::sim
