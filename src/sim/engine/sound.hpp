#pragma once
// Sound requests. The simulation makes no sound itself: a rule that wants one appends a
// SoundRequest to the world's queue, either at an entity (a positional sound) or for a seat (a
// sound of that seat's player, without a position). The queue is taken once per rendered frame.
//
// The queue holds at most kSoundQueueCap requests: when a caller stops taking it, the oldest rows
// are dropped (and counted in `sounds_dropped`) so that it cannot grow without bound.
//
// With RUV_SOUND_TRACE set every request prints one "SNDREQ" line on standard error naming the
// rule code that asked for it.
#include <cstdint>
#include <source_location>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// Appends {the entity's x, y, z, slot, sound, 0}. A slot outside the pool aborts, naming the site.
void request_sound_at_thing(World& world, uint8_t sound, uint16_t slot,
                            std::source_location site = std::source_location::current());

// Appends {0, 0, 0, human_tag[seat], sound, 1}. A seat beyond human_tag aborts.
void request_seat_sound(World& world, uint8_t seat, uint8_t sound,
                        std::source_location site = std::source_location::current());

}  // namespace ruv::sim
