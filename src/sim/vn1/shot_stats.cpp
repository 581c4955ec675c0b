/*
 * Adds finished shots to the per-seat shot and hit rows and to the world totals. Both entry points
 * read the owner tag and model from the shot's slot, drop shots that no seat owns or whose model
 * is not counted, and share one counting helper. They must therefore run while the slot still
 * holds the shot. Hits are judged by owner, not only by the entity struck.
 */
#include "sim/vn1/shot_stats.hpp"

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"

namespace ruv::sim {
namespace {

// The statistics counter pair of the world: shots and hits of all seats.
uint32_t& world_shots_total(World& w) { return w.g.stats.counters[0]; }
uint32_t& world_hits_total(World& w) { return w.g.stats.counters[1]; }

void count_resolved_shot(World& w, uint8_t seat, uint8_t model, bool hit) {
  ++seat_row(w.g.shots, seat);
  if (hit) ++seat_row(w.g.hits, seat);
  if (model == 1) return;  // Possess stays out of the totals
  ++world_shots_total(w);
  if (hit) ++world_hits_total(w);
}

}  // namespace

bool shot_model_counted(const World& world, uint8_t model) {
  if (!fix_on(Fix::VN1_SHOT_STATS_MODEL_GATE)) return true;
  switch (model) {
    case 0: case 1: case 3: case 7: case 8: case 9: case 19:
      return true;
    case 16:
      return world.g.verbs[Verb::TargetingVerb] == 2 && fix_on(Fix::VN1UF_SHOT_STATS_M16);
    default:
      return false;
  }
}

void record_shot_hit_stat(World& world, uint16_t shot, const ShotHit& hit) {
  const Entity s = thing(world.g, shot);
  if (!shot_model_counted(world, s.model65)) return;
  bool hit_flag = false;
  if (hit.kind == ShotHit::Kind::Thing && hit.index != 0) {
    const uint16_t e = hit.index;
    const uint16_t e_owner = thing(world.g, e).id24;
    if (fix_on(Fix::VN1_HIT_STAT_AIM_LATCH)) {
      // tick_vn1_shot stores the latch before the state routine runs, so it holds the target from
      // the start of the tick. A shot that finds its target and strikes in its very first tick
      // still has 0 here and counts as no hit.
      const uint16_t aim = world.g.vn1_aim_latch;
      const Entity* aimed = aim != 0 ? find_thing(world.g, aim) : nullptr;
      hit_flag = aimed != nullptr && aimed->id24 == e_owner;
    } else {
      hit_flag = s.f146 == e_owner || s.f146 == e;
    }
  }
  const std::optional<uint8_t> seat = seat_of_tag(world, s.id24);
  if (!seat) return;
  count_resolved_shot(world, *seat, s.model65, hit_flag);
}

void record_shot_miss_stat(World& world, uint16_t shot) {
  if (!fix_on(Fix::VN1_SILENT_END_SHOT)) return;
  const Entity& s = thing(world.g, shot);
  const std::optional<uint8_t> seat = seat_of_tag(world, s.id24);
  if (!seat || !shot_model_counted(world, s.model65)) return;
  count_resolved_shot(world, *seat, s.model65, false);
}

}  // namespace ruv::sim
