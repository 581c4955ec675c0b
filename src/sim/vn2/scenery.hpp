#pragma once
// The second game's scenery (class 2, models 0..8): standing objects that burn (0), pinned ones
// (1, 3), hanging cave objects (6) that break, and loose objects (7, 8) that fall, bounce and roll
// downhill. Models 2, 4 and 5 stand still; models above 8 are left alone.
//
// Fields: f70 the state, act_life the hit points or the burn timer, mail slot 0 the damage taken;
// loose objects keep their horizontal speed in f126, its heading in f30 and their vertical speed in
// f44 (as a signed word); flags bit 26 holds a loose object still for one tick.
#include <cstdint>
#include <optional>

#include "sim/engine/world.hpp"

namespace ruv::sim {

inline constexpr uint32_t kSceneryPinned = 0x20000;   // bit 17
inline constexpr uint32_t kSceneryHold = 0x4000000;   // bit 26

// Loose objects (models 7 and 8, states 20 and 21) with a random life and jittered position; none
// on a level with a ceiling plane.
std::optional<uint16_t> spawn_vn2_scenery_surface(World& world, uint8_t model, uint16_t x, uint16_t y, int16_t z);
// A hanging object (model 6, state 18) with one of four sprites; only on a level with a ceiling plane.
std::optional<uint16_t> spawn_vn2_scenery_sub6(World& world, uint16_t x, uint16_t y, int16_t z);
// Model 3, state 9, sprite 270.
std::optional<uint16_t> spawn_vn2_scenery_sub3(World& world, uint16_t x, uint16_t y, int16_t z);
// Models 4 and 5: state 12 for model 4, else 15; sprite 48.
std::optional<uint16_t> spawn_vn2_scenery_sub4(World& world, uint8_t model, uint16_t x, uint16_t y, int16_t z);

// One tick of a second-game scenery object.
void tick_vn2_scenery(World& world, uint16_t slot);

}  // namespace ruv::sim
