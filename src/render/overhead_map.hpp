#pragma once
// Overhead-map images: the beyond-sight field.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "render/records.hpp"

namespace ruv::render {

constexpr std::size_t sight_field_side = 256;

// The 256 x 256 beyond-sight field, one RGBA texel per tile (row = tile row z, column = tile
// column x): red the trap density, blue the effector density, green and alpha 0.
// Overlapping effectors combine by maximum.
std::vector<std::uint8_t> sight_field_pixels(std::span<const SightEffector> effectors);

}  // namespace ruv::render
