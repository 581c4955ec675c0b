#include "sim/engine/seat_views.hpp"

#include <cstdio>

#include "sim/engine/fixes.hpp"
#include "sim/pending.hpp"

namespace ruv::sim {

std::vector<OpponentSummary> collect_opponent_summaries(const World& world, uint8_t local_seat) {
  std::vector<OpponentSummary> rows;
  for (size_t s = 0; s < world.player.size(); ++s) {
    if (s == local_seat) continue;
    if (auto row = opponent_summary(world, static_cast<uint8_t>(s))) rows.push_back(std::move(*row));
  }
  return rows;
}

std::string format_thing_brief(const World& world, uint16_t slot) {
  if (slot >= world.g.ent.size()) return "beyond the pool";
  const Entity& e = world.g.ent[slot];
  char text[128];
  std::snprintf(text, sizeof text, "class %u model %u at (%u, %u, %d) life %d/%u flags 0x%x", unsigned{e.class64},
                unsigned{e.model65}, unsigned{e.x}, unsigned{e.y}, int{e.z}, e.act_life, e.max_life, e.flags);
  return text;
}

void frame_rand_step(World& world) {
  world.g.rand = world.g.rand * 9377u + 9439u;
  if (is_vn2(world.game)) {
    if (fix_on(Fix::VN2_PAUSED_TURN_BUMP)) ++world.vn2_turn;
    return;
  }
  if (fix_on(Fix::VN1_ALERT_HUD_CADENCE))
    for (size_t s = 0; s < seat_count(world); ++s) tick_seat_countdowns_pending(world, static_cast<uint8_t>(s));
  ++world.vn1_frame;
}

}  // namespace ruv::sim
