#pragma once
// The second game's model 12 builder (states 96..103): it wanders, walks up to the nearest house
// and sets a new house beside it, then lives on as a townsperson.
#include <cstdint>
#include <span>

#include "sim/engine/tables.hpp"
#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// One tick of a model 12 builder.
void tick_m12_builder(World& world, uint16_t slot, const TickContext& context);

// The house shape of a build try, from the world random word's new value: the first index from
// value mod 60 + 17 on (wrapping within 17..75) whose building entry has flag bit 1; 17 after 77
// misses.
uint8_t m12_house_shape(std::span<const BldgParam> params, uint32_t rand_value);

// The site beside a house for side 0 (east), 1 (west), 2 (south) or 3 (north), the house at
// (hx, hy) with half extents (hw, hd), shape extents in cells (margins of 1024 without a shape
// row) and the offset draws r1 and r2 of the builder.
struct M12Site {
  uint16_t x = 0;
  uint16_t y = 0;
  int32_t margin_x = 0;
  int32_t margin_y = 0;
  bool operator==(const M12Site&) const = default;
};
M12Site m12_house_site(std::span<const CastleShapeRow> shapes, uint8_t shape, uint8_t side, uint16_t hx, uint16_t hy,
                       uint16_t hw, uint16_t hd, uint32_t r1, uint32_t r2);

}  // namespace ruv::sim
