/*
 * Collects one seat's audio cues from the world: it scans the entities for near sources, moves the
 * sound queue out and filters it, may add a drip and takes the speech cue. The queue and the
 * speech mark are cleared on the way, so a second call before new ones arrive finds neither.
 */
#include "sim/engine/audio_cues.hpp"

#include <utility>

#include "sim/engine/fixes.hpp"

namespace ruv::sim {
namespace {

// Compared with squared distances, which saves a root; exactly 1536 units away is already too far.
constexpr int64_t kNearSquared = 1536 * 1536;
constexpr uint32_t kFlagSilent = 0x80;

// The short way round the 16-bit wrap: 10 - 65530 gives 16. The 64-bit result leaves room for a
// sum of three squares.
int64_t wrapped_delta(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }

}  // namespace

AudioCues take_audio_cues(World& world, uint8_t seat, uint16_t x, uint16_t y, uint16_t z) {
  RUV_ASSERT(seat < seat_count(world) && seat < world.g.human_tag.size() && seat < world.g.player_danger.size());
  EngineGlobals& g = world.g;
  AudioCues cues;
  const uint32_t cell = map_cell_of(x, y);
  RUV_ASSERT(cell < g.t.type.size());
  cues.listener_on_tile0 = g.t.type[cell] == 0 ? 1 : 0;

  const bool vn2 = is_vn2(world.game);
  for (const Entity& e : g.ent) {
    if (e.class64 != 10 || (e.flags & 0x400u) != 0) continue;
    bool ball = e.model65 == 45 && e.f70 == 52;
    // The range test guards the table lookup; an index beyond the table means no ball.
    if (ball && vn2) ball = e.f71 < g.assets.bldgprm.size() && (g.assets.bldgprm[e.f71].flags & 1u) != 0;
    if (e.f70 != 6 && !ball) continue;
    const int64_t dx = wrapped_delta(e.x, x);
    const int64_t dy = wrapped_delta(e.y, y);
    const int64_t dz = wrapped_delta(static_cast<uint16_t>(e.z), z);
    if (dx * dx + dy * dy + dz * dz >= kNearSquared) continue;
    if (e.f70 == 6) cues.near_effect_state6 = 1;
    else cues.near_ball_state52 = 1;
  }

  std::vector<SoundRequest> queue = std::exchange(g.sounds, {});
  cues.requests.reserve(queue.size() + 1);
  for (SoundRequest r : queue) {
    // With flag 0 the entity field is an index into g.ent, replaced here by that entity's id24.
    // Other requests, and indices out of range, pass through unchanged.
    if (r.flag == 0 && r.entity < g.ent.size()) {
      if ((g.ent[r.entity].flags & kFlagSilent) != 0) continue;
      r.entity = g.ent[r.entity].id24;
    }
    cues.requests.push_back(r);
  }

  if (!g.t.ceiling.empty() && fix_on(Fix::VN2_CAVE_DRIPS)) {
    // Remainders 0 to 4 of 131 give a drip, so r = 3 requests 68.
    const uint32_t r = g.rand % 131u;
    if (r <= 4) cues.requests.push_back(SoundRequest{0, 0, 0, g.human_tag[seat], static_cast<uint8_t>(65 + r), 1});
  }
  // Read as signed, so values from 0x8000 up count as negative and give 0.
  cues.danger = static_cast<int16_t>(g.player_danger[seat]) > 0 ? 1 : 0;
  cues.speech_cue = world.speech_cue;
  world.speech_cue.present = 0;
  return cues;
}

}  // namespace ruv::sim
