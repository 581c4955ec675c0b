/*
 * Holds three separate operations on the world that do not call one another. Scattering turns f140
 * into thrown balls and uses the random state of both the entity and each ball, so the order of
 * draws is part of the result. The snap rewrites f70 in place, while the view only reads terrain
 * and the type row.
 */
#include "sim/vn2/scatter.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn2/mobs.hpp"

namespace ruv::sim {

void scatter_mana_balls(World& world, uint16_t slot, bool split) {
  const int32_t m = thing(world.g, slot).f140;
  if (m <= 0) return;
  int32_t count = 1, share = m;
  if (split) {
    // 20000 mana gives 16 balls of 1250. 2501 gives two with a share of 1250, and the last takes
    // 1251.
    count = m < 1000 ? 1 : std::min(m / 1000, 16);
    share = m / count;
  }
  step_thing_rand(world.g, slot);
  const Entity& n = thing(world.g, slot);
  const int32_t ground = terrain_height_at(world.g.t.height, n.x, n.y);
  // Upward speed shrinks with height: 128 for an entity on the ground, 0 at 1024 above it,
  // negative higher up.
  const int32_t lift = (ground - n.z + 1024) / 8;
  for (int32_t i = 0; i < count; ++i) {
    const Entity& src = thing(world.g, slot);
    const auto ball = spawn_mana_ball(world, src.x, src.y, src.z);
    if (!ball) continue;
    Entity& b = thing(world.g, *ball);
    b.f140 = i == count - 1 ? m - share * (count - 1) : share;
    b.f144 = thing(world.g, slot).f144;
    const uint32_t r1 = step_thing_rand(world.g, *ball);
    // Spreads the heading by -56 to +56 around the entity's own. Adding 2048 first keeps the
    // unsigned sum from dropping below zero.
    b.f30 = static_cast<uint16_t>((r1 % 113 + thing(world.g, slot).f30 + 2048u - 56u) % 2048u);
    const uint32_t r2 = step_thing_rand(world.g, *ball);
    const int32_t speed = static_cast<int32_t>(r2 % 48 + 16);
    b.f126 = static_cast<int16_t>(speed);
    // dest_x and dest_y carry the ball's velocity here, not a place on the map.
    b.dest_x = static_cast<uint16_t>((int64_t{speed} * SIN_TABLE[b.f30]) >> 16);
    b.dest_y = static_cast<uint16_t>(-((int64_t{speed} * COS_TABLE[b.f30]) >> 16));
    b.f46 = static_cast<int16_t>(lift);
  }
  thing(world.g, slot).f144 = 0;
}

void snap_controlled_slots(World& world) {
  if (!fix_on(Fix::SV_CONTROLLED_SLOT_SNAP)) return;
  const MobChains& chains = world.g.mob_chains;
  for (size_t n = 0; n < chains.chains.size(); ++n) {
    const auto slice = mob_chain_slice(chains, n);
    if (!slice) continue;
    for (const uint16_t i : *slice) {
      if (i == 0 || i >= world.g.ent.size()) continue;
      Entity& e = world.g.ent[i];
      const int16_t kind = e.site_z;
      const uint8_t phase = e.f70 % 8;
      if ((kind == 13 || kind == 14 || kind == 16 || kind == 17) && (phase == 0 || phase == 1 || phase == 3 || phase == 7))
        e.f70 = static_cast<uint8_t>(e.model65 * 8 + 7);
    }
  }
}

std::vector<uint8_t> probe_thing_view(const World& world, uint16_t slot) {
  const MobTypeRow& row = vn2_mob_type_row(thing(world.g, slot).type_row);
  const uint32_t pass = vn2_mob_pass_mask(row);
  const auto& height = world.g.t.height;
  // The masks wrap both axes, so cell 255 is compared with cell 0.
  const auto h = [&](uint32_t a, uint32_t b) { return int32_t{height[(b & 255) << 8 | (a & 255)]}; };
  std::vector<uint8_t> view(65536, 0);
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x) {
      const int32_t s1 = std::abs(h(x, y) + h(x, y + 1) - h(x + 1, y) - h(x + 1, y + 1));
      const int32_t s2 = std::abs(h(x, y) + h(x + 1, y) - h(x, y + 1) - h(x + 1, y + 1));
      const bool steep = std::max(s1, s2) >= row[kMobSlopeLimit];
      // A tile bit that the type's mask lacks must be present in the tile's own mask; one bit
      // missing from both forbids the cell.
      const bool allowed = (pass | tile_pass_mask(world.g.t.type[y << 8 | x])) == 0xFFFFFFFFu;
      view[y << 8 | x] = static_cast<uint8_t>((steep ? 1 : 0) + (allowed ? 0 : 2));
    }
  return view;
}

}  // namespace ruv::sim
