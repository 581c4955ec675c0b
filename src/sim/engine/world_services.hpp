#pragma once
// Small services on the World for the tick and the level build: freeing an entity (seats' spell
// tokens stay alive), the delayed rebuild of the free lists, the repaint of a building site under
// the seats, and grounding a first-game effect that hands its dependants to its sender.
#include <cstdint>
#include <span>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// Whether the entity is a spell token that a seat owns (only with the persistent-token option,
// outside conformance mode): such a token is shown again instead of being freed.
bool is_owned_spell_token(const World& world, uint16_t slot);

// Frees an entity finished by the tick; raises the item-change flag for item entities. An owned
// spell token only loses its hidden bit.
void release_thing(World& world, uint16_t slot);

// The delayed rebuild of the free lists keeping the seats' second-game vaskels, and an empty
// recycle list (nothing with RUV_NO_VN2_LOAD_FREE_REBUILD set).
void rebuild_after_load(World& world);

// A seat row of a building patch: the seat's position, the seat and a flag byte.
struct BuildPatchInput {
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  uint8_t seat = 0;
  uint8_t flag = 0;
};
// Repaints the building site `site` under the rows' positions unless a painter covers it.
void apply_building_patch(World& world, uint16_t site, std::span<const BuildPatchInput> rows);

// Puts the entity on the ground; when it was mailed by someone, clears that mail slot, hands the
// entities that follow it (f144) to a wizard sender, and hides the entity.
void ground_thing_and_fix_links(World& world, uint16_t slot);

}  // namespace ruv::sim
