/*
 * Gives the application its views of the seats between ticks and moves the world on by one paused
 * turn. The views copy what they need out of the world, so a returned value does not follow later
 * ticks. Of the functions here only frame_rand_step changes the world: it steps the random word
 * first, then splits by game.
 */
#include "sim/engine/seat_views.hpp"

#include <cstdio>

#include "sim/engine/fixes.hpp"
#include "sim/engine/seat_life.hpp"
#include "sim/engine/tick_support.hpp"
#include "sim/engine/seats.hpp"

namespace ruv::sim {
namespace {

}  // namespace

std::vector<OpponentSummary> collect_opponent_summaries(const World& world, uint8_t local_seat) {
  std::vector<OpponentSummary> rows;
  for (size_t s = 0; s < world.player.size(); ++s) {
    if (s == local_seat) continue;
    if (auto row = opponent_summary(world, static_cast<uint8_t>(s))) rows.push_back(std::move(*row));
  }
  return rows;
}

TrackedTargetView seat_tracked_target_view(const World& world, uint8_t seat) {
  const SeatEventRow& row = seat_row(world.seat_event, seat);
  TrackedTargetView view;
  if ((row.present & 1u) == 0) return view;
  view.kind = 0;
  // The kind byte is compared as a counter: 9 still reports unlocked, 10 and above report locked,
  // whether or not the target below proves usable.
  view.locked = row.kind >= 10 ? 1 : 0;
  // Slot 0 means no target and a slot past the pool must not be indexed; both leave kind at 0.
  if (row.target != 0 && row.target < world.g.ent.size()) {
    const Entity& t = world.g.ent[row.target];
    view.kind = 1;
    view.x = static_cast<float>(t.x) / 256.0f;
    view.z = static_cast<float>(t.z) / 256.0f;
    view.y = static_cast<float>(t.y) / 256.0f;
  }
  return view;
}

std::pair<uint16_t, uint16_t> seat_wake_center(const World& world, uint8_t seat, uint16_t x, uint16_t y, bool flag) {
  const bool vn2 = is_vn2(world.game);
  if (vn2 && fix_on(Fix::VN2_WAKE_RESPAWN_PEEK)) {
    const PendingRespawn& live = seat_row(world.pending_respawn, seat);
    if ((live.present & 1u) != 0) return {float_cells_to_units(live.x), float_cells_to_units(live.y)};
  }
  if (world.strict_retail != 0 && (!vn2 || flag)) return {x, y};
  const SeatPoint& start = seat_row(world.human_pose_prev, seat);
  // Together the three tests ask whether the row is all zero: (0, 0, 5) counts as set and gives
  // (0, 0), not the caller's point.
  if (start.x != 0) return {start.x, start.y};
  if (start.y != 0) return {0, start.y};
  if (start.z != 0) return {0, 0};
  return {x, y};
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
  // Unsigned arithmetic wraps at 32 bits; a word of 0 becomes 9439.
  world.g.rand = world.g.rand * 9377u + 9439u;
  if (is_vn2(world.game)) {
    if (fix_on(Fix::VN2_PAUSED_TURN_BUMP)) ++world.vn2_turn;
    return;
  }
  if (fix_on(Fix::VN1_ALERT_HUD_CADENCE))
    for (size_t s = 0; s < seat_count(world); ++s) tick_seat_countdowns(world, static_cast<uint8_t>(s));
  ++world.vn1_frame;
}

}  // namespace ruv::sim
