#include "sim/vn2/scatter.hpp"

#include <algorithm>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"

namespace ruv::sim {

void scatter_mana_balls(World& world, uint16_t slot, bool split) {
  const int32_t m = thing(world.g, slot).f140;
  if (m <= 0) return;
  int32_t count = 1, share = m;
  if (split) {
    count = m < 1000 ? 1 : std::min(m / 1000, 16);
    share = m / count;
  }
  step_thing_rand(world.g, slot);
  const Entity& n = thing(world.g, slot);
  const int32_t ground = terrain_height_at(world.g.t.height, n.x, n.y);
  const int32_t lift = (ground - n.z + 1024) / 8;
  for (int32_t i = 0; i < count; ++i) {
    const Entity& src = thing(world.g, slot);
    const auto ball = spawn_mana_ball(world, src.x, src.y, src.z);
    if (!ball) continue;
    Entity& b = thing(world.g, *ball);
    b.f140 = i == count - 1 ? m - share * (count - 1) : share;
    b.f144 = thing(world.g, slot).f144;
    const uint32_t r1 = step_thing_rand(world.g, *ball);
    b.f30 = static_cast<uint16_t>((r1 % 113 + thing(world.g, slot).f30 + 2048u - 56u) % 2048u);
    const uint32_t r2 = step_thing_rand(world.g, *ball);
    const int32_t speed = static_cast<int32_t>(r2 % 48 + 16);
    b.f126 = static_cast<int16_t>(speed);
    b.dest_x = static_cast<uint16_t>((int64_t{speed} * SIN_TABLE[b.f30]) >> 16);
    b.dest_y = static_cast<uint16_t>(-((int64_t{speed} * COS_TABLE[b.f30]) >> 16));
    b.f46 = static_cast<int16_t>(lift);
  }
  thing(world.g, slot).f144 = 0;
}

}  // namespace ruv::sim
