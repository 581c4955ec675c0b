#pragma once
// The second game's volcano (class 10, model 9, state 9): it raises a cone of terrain around its
// centre cell over a few ticks, then leaves an eruption (model 18, state 18) that throws lava shots,
// smoke plumes and fountain particles for a long time; a doomsday volcano leaves a mana rain
// (model 91, state 98) instead, which scatters mana balls and hands out spell experience.
//
// Volcano fields: max_life the radius (| 1), act_life the rise ticks, f140 the area mail, z the
// cone's base, f44 the cone's height, f71 0 set-up, 1 rising, 2 done. Eruption: its age in the
// spare word `value` (and mirrored into f26), f30 the turning spout heading. World: g.erupting and
// g.plume name the current eruption and plume (0 = none).
#include <cstdint>
#include <optional>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

std::optional<uint16_t> spawn_volcano(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_volcano_eruption(World& world, uint16_t x, uint16_t y, int16_t z);

// One tick of the rise; `doomsday` is the World's doomsday-volcano flag. True when the terrain
// changed.
bool tick_volcano_rise(World& world, uint16_t slot, const TickContext& context, bool doomsday);
void tick_volcano_erupt(World& world, uint16_t slot, const TickContext& context);
void tick_mana_rain(World& world, uint16_t slot);

// The four cells around the summit vertex (cx, cy) at height - 16 (0 below 16, 255 above 270),
// shaded 1 at night and 63 by day.
void paint_volcano_summit(World& world, uint8_t cx, uint8_t cy, int32_t height);
// Ends another entity's run by its class (mostly its f26 timer := 250).
void expire_thing_arc(World& world, uint16_t slot);

// Whether an eruption's burst only expires a previous eruption (and plume) of its own kind: by the
// capture-replay mark and kind of the tick, else the process-wide volcano guard.
bool volcano_guard_on(bool capture_mark, uint8_t capture_kind);

}  // namespace ruv::sim
