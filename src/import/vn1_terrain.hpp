#pragma once
// The first game's terrain generator: its level records hold no terrain, only the generator's
// parameter words, from which the four 256 x 256 byte planes of a level (height, tile number,
// shading, class byte) are built exactly as the game builds them. A pure function of its
// inputs; the same words give the same bytes on every machine. The expansion differs only in
// its rock and snow step.
#include <cstdint>
#include <vector>

#include "formats/level_records.hpp"

namespace ruv::import {

inline constexpr size_t kVn1PlaneBytes = 65536;

struct Vn1TerrainPlanes {
  std::vector<uint8_t> height;   // 0..196
  std::vector<uint8_t> type;     // tile numbers
  std::vector<uint8_t> shading;  // 28..47
  std::vector<uint8_t> angle;    // bits 0-2 class, bit 3 covered, bits 4-6 tile orientation
};

// The planes of a level, each kVn1PlaneBytes long, from the words `seed` to `rkste` of `params`
// (`pre_header`, `lriver` and `footer` take no part); `expansion` is true for the expansion's
// levels. Cannot fail: every value is accepted, and only the bits the game uses count.
Vn1TerrainPlanes generate_vn1_terrain(const formats::GenParams& params, bool expansion);

// The same from a given fractal field (kVn1PlaneBytes signed values) in place of the one the
// words make; `seed` still starts the rivers and tile choices. For the field's edge cases.
Vn1TerrainPlanes vn1_terrain_from_field(const std::vector<int16_t>& field, const formats::GenParams& params,
                                        bool expansion);

}  // namespace ruv::import
