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
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

#include "sim/engine/world.hpp"

namespace ruv::sim {

// The source position of the rule code that asks for a sound. std::source_location where the
// standard library offers it, the compiler's builtins otherwise (clang 14 with libstdc++ 12).
struct CallSite {
  const char* file = "";
  uint32_t line = 0;
  uint32_t column = 0;
#if defined(__cpp_lib_source_location)
  static constexpr CallSite current(std::source_location at = std::source_location::current()) {
    return CallSite{at.file_name(), at.line(), at.column()};
  }
#else
  static constexpr CallSite current(const char* file = __builtin_FILE(), uint32_t line = __builtin_LINE(),
                                    uint32_t column = __builtin_COLUMN()) {
    return CallSite{file, line, column};
  }
#endif
};

// Appends {the entity's x, y, z, slot, sound, 0}. A slot outside the pool aborts, naming the site.
void request_sound_at_thing(World& world, uint8_t sound, uint16_t slot,
                            CallSite site = CallSite::current());

// Appends {0, 0, 0, human_tag[seat], sound, 1}. A seat beyond human_tag aborts.
void request_seat_sound(World& world, uint8_t seat, uint8_t sound,
                        CallSite site = CallSite::current());

}  // namespace ruv::sim
