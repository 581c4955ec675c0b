#pragma once
// The second game's terrain generator: the five 256 x 256 byte planes of a level (height, tile
// number, shading, class byte, cave ceiling), built from the generator parameters of its level
// record exactly as the game builds them when a level starts. Deterministic byte for byte.
#include <array>
#include <cstdint>
#include <vector>

#include "import/level_vn2.hpp"

namespace ruv::import {

inline constexpr size_t kVn2PlaneBytes = 65536;
inline constexpr size_t kVn2ChoiceKeys = 2401;  // 7^4 corner-class combinations
inline constexpr size_t kVn2ChoicesPerKey = 12;

struct Vn2TerrainPlanes {
  std::vector<uint8_t> height;   // 0..196
  std::vector<uint8_t> type;     // tile numbers
  std::vector<uint8_t> shading;
  std::vector<uint8_t> angle;    // bits 0-2 class, bit 3 flag, bits 4-6 tile orientation
  std::vector<uint8_t> ceiling;  // all zero except on cave maps
};

// The five planes of a level, each kVn2PlaneBytes long. Cannot fail: every parameter value is
// accepted. A map type the game does not know is shaded like a day map.
Vn2TerrainPlanes decode_vn2_terrain(const Vn2LevelRecord& record);

// The tile-choice table: for each key TL*343 + TR*49 + BR*7 + BL of four corner classes, up to
// twelve (tile, orientation) pairs in the order they were entered.
struct Vn2TileChoice {
  uint8_t tile = 0;
  uint8_t orientation = 0;  // a multiple of 16, added to the class byte
  bool operator==(const Vn2TileChoice&) const = default;
};
struct Vn2TileChoices {
  std::array<std::array<Vn2TileChoice, kVn2ChoicesPerKey>, kVn2ChoiceKeys> entries{};
  std::array<uint8_t, kVn2ChoiceKeys> count{};
};
Vn2TileChoices build_vn2_tile_choices();

// First steps of the generator, exposed for their edge cases.
// The fractal height field (signed 16-bit per cell).
std::vector<int16_t> vn2_height_field(uint16_t seed, uint16_t off, int16_t raise, uint16_t gnarl);
// The field scaled to heights 0..196.
std::vector<uint8_t> vn2_scale_heights(const std::vector<int16_t>& field);

}  // namespace ruv::import
