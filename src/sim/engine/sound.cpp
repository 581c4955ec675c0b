/*
 * Appends sound requests to the queue in the world's globals, for an entity or for a seat. Both
 * entry points trace the request when asked, check their index and then go through one helper that
 * keeps the queue within its cap.
 */
#include "sim/engine/sound.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/diag.hpp"
#include "platform/result.hpp"
#include "sim/engine/sim_vars.hpp"

namespace ruv::sim {

namespace {

std::string site_text(const CallSite& site) {
  return std::string(site.file) + ":" + std::to_string(site.line) + ":" + std::to_string(site.column);
}

// At most "0x", eight digits and the terminator, 11 bytes, so the buffer suffices.
std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

void enqueue(EngineGlobals& g, const SoundRequest& request) {
  if (g.sounds.size() >= kSoundQueueCap) {
    // Leaves room for the new request: a full queue loses 1 row, one that is 3 over the cap loses
    // 4. The front holds the oldest rows.
    const size_t drop = g.sounds.size() - kSoundQueueCap + 1;
    g.sounds.erase(g.sounds.begin(), g.sounds.begin() + static_cast<std::ptrdiff_t>(drop));
    // Adds in 64 bits and clamps, so the counter stops at UINT32_MAX instead of wrapping.
    g.sounds_dropped = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{g.sounds_dropped} + drop, UINT32_MAX));
  }
  g.sounds.push_back(request);
}

}  // namespace

void request_sound_at_thing(World& world, uint8_t sound, uint16_t slot, CallSite site) {
  EngineGlobals& g = world.g;
  // Must come before the entity is read below, for the trace as well as for the position.
  if (slot >= g.ent.size()) {
    const std::string what = "sound request for slot " + std::to_string(slot) + " beyond the pool at " + site_text(site);
    invariant_failed(what.c_str(), site.file, static_cast<int>(site.line));
  }
  const Entity& e = g.ent[slot];
  if (sound_trace()) {
    platform::trace_line("SNDREQ id=" + std::to_string(sound) + " site=" + site_text(site) + " emitter=(" +
                         std::to_string(e.class64) + "," + std::to_string(e.model65) + ") slot=" + std::to_string(slot) +
                         " flags=" + hex(e.flags) + ((e.flags & kEntAccelerating) != 0 ? " DROP:silent-emitter" : ""));
  }
  // Queued also for a silent emitter (flag 0x80): the consumer drops it.
  enqueue(g, SoundRequest{e.x, e.y, static_cast<uint16_t>(e.z), slot, sound, 0});
}

void request_seat_sound(World& world, uint8_t seat, uint8_t sound, CallSite site) {
  EngineGlobals& g = world.g;
  // Printed before the seat check, so a seat out of range still leaves its call site in the trace.
  if (sound_trace()) platform::trace_line("SNDREQ id=" + std::to_string(sound) + " site=" + site_text(site) + " emitter=PLAYER");
  RUV_ASSERT(seat < g.human_tag.size());
  // The final 1 tells this from an entity request, which carries 0 there; the zero coordinates are
  // placeholders, not a position.
  enqueue(g, SoundRequest{0, 0, 0, g.human_tag[seat], sound, 1});
}

}  // namespace ruv::sim
