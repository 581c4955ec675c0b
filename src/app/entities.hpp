#pragma once
// Views of a level's things for the presentation: the start marker of a seat and bilinear
// sampling of a terrain plane.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "formats/level_records.hpp"

namespace ruv::app {

// The seat's start marker (class 3, model seat + 4, kind entity): the last one with dis_id 0,
// else the first one; its centre (x + 0.5, y + 0.5) in tiles.
std::optional<std::pair<float, float>> find_seat_start_marker(std::span<const formats::Thing> things, uint8_t seat);

// The plane at (x, y) in tiles, wrapped, mixed bilinearly from its four corners, each value
// scaled by 1/8; 0 unless the plane holds 65,536 bytes.
float sample_plane_bilinear(std::span<const uint8_t> plane, float x, float y);

}  // namespace ruv::app
