#pragma once
// The first game's volcano as three effect states: the volcano itself (18), whose timer runs
// through an eruption, a long dormancy and by chance a new eruption; the lava plume over an
// erupting volcano (19), which puffs smoke and burns its surroundings; and the lava bombs it throws
// (16), which rise, fall, bounce, roll and light fires where they land.
//
// The world registers one erupting volcano (`erupting`) and one plume (`plume`). A volcano that
// starts erupting knocks the registered one dormant and retires the registered plume (finished
// and appended to `volcano_blind`). The register guard (the recording's volcano-guard flag, or bit 0
// of rule option 23 outside a bound retail capture, or with RUV_FORCE_VOLCANO_GUARD set) makes
// both touch only a volcano or plume; without it they act on whatever holds the slot.
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// Effect states of the volcano family.
inline constexpr uint8_t kLavaBombState = 16;
inline constexpr uint8_t kVolcanoState = 18;
inline constexpr uint8_t kLavaPlumeState = 19;

// One tick of a volcano (18), lava plume (19) or lava bomb (16); other states do nothing. Never
// changes the terrain (always false).
bool tick_volcano_family(World& world, uint16_t slot, const TickContext& context);

// Whether an eruption start guards the registers.
bool volcano_register_guard(const TickContext& context);

// The roll of a thing lying on the ground at (x, y): the height bytes of the cell's four corners
// pull its horizontal velocity (dest_x, dest_y) downhill and 250/256 of it is kept, truncated
// toward zero. Lava bombs and mana balls roll alike.
void roll_on_slope(const World& world, Entity& e, uint16_t x, uint16_t y);

// The downhill pull of the cell under (x, y) along each axis, from its four corner height bytes:
// (west corners - east corners, north corners - south corners).
struct CellSlope {
  int32_t x = 0;
  int32_t y = 0;
};
CellSlope cell_slope(const World& world, uint16_t x, uint16_t y);

}  // namespace ruv::sim
