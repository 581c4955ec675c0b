// Runs one second-game creature movement step (advance_vn2_mob) for each creature read from
// standard input, for the oracle script vn2_mobs_oracle.py to check.
//
// Input (binary, little-endian): u8 cave flag, u8 high-flight flag, then the height, type (tile id)
// and angle planes and, for a cave, the ceiling plane (65,536 bytes each), a u32 count, then count
// records of 20 bytes: u16 x, u16 y, i16 z, u16 f30, u16 f34, i16 f126, u8 type row, u8 skip-step
// flag, u16 f80, u16 f82, u16 f84. Each creature starts with life 100 and a creature counter of 1.
// Output: one line per record, "outcome x y z f30 blocked life counter".
#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/engine/pool.hpp"
#include "sim/engine/world.hpp"
#include "sim/vn2/mobs.hpp"
#include "dump_main.hpp"

namespace vn2_mobs_oracle_dump {

namespace {

using namespace ruv::sim;

bool read_exact(void* out, size_t n) { return std::fread(out, 1, n, stdin) == n; }

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_vn2_mobs_dump") {
  uint8_t flags[2];
  if (!read_exact(flags, 2)) return 1;
  TerrainPlanes planes;
  for (auto* plane : {&planes.height, &planes.type, &planes.angle}) {
    plane->resize(kPlaneBytes);
    if (!read_exact(plane->data(), kPlaneBytes)) return 1;
  }
  if (flags[0] != 0) {
    planes.ceiling.resize(kPlaneBytes);
    if (!read_exact(planes.ceiling.data(), kPlaneBytes)) return 1;
  }
  planes.shading.assign(kPlaneBytes, 0);
  Chassis chassis = standard_chassis(GameId::vn2);
  chassis.pool_slots = 4;
  World world = new_world(GameId::vn2, new_world_base(planes, {}, 1, chassis, game_verbs(GameId::vn2)));
  world.g.vn2_flyers_clear = flags[1];
  const uint16_t slot = *alloc_thing_slot(world);
  uint8_t head[4];
  if (!read_exact(head, 4)) return 1;
  const uint32_t count = head[0] | (head[1] << 8) | (head[2] << 16) | (uint32_t{head[3]} << 24);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t r[20];
    if (!read_exact(r, sizeof r)) return 1;
    Entity& e = world.g.ent[slot];
    unlink_thing(world, slot);
    e.class64 = kClassCreature;
    e.act_life = 100;
    e.flags = r[13] != 0 ? kEntSkipStep : 0;
    e.f30 = u16(r + 6);
    e.f34 = u16(r + 8);
    e.f126 = static_cast<int16_t>(u16(r + 10));
    e.type_row = r[12];
    e.f80 = u16(r + 14);
    e.f82 = u16(r + 16);
    e.f84 = u16(r + 18);
    place_thing(world, slot, u16(r), u16(r + 2), static_cast<int16_t>(u16(r + 4)));
    world.g.stats.creature_total = 1;
    const MobStep outcome = advance_vn2_mob(world, slot);
    const std::string line = std::to_string(static_cast<int>(outcome)) + " " + std::to_string(e.x) + " " +
                             std::to_string(e.y) + " " + std::to_string(e.z) + " " + std::to_string(e.f30) + " " +
                             std::to_string((e.flags & kEntStepBlocked) != 0 ? 1 : 0) + " " +
                             std::to_string(e.act_life) + " " + std::to_string(world.g.stats.creature_total);
    std::puts(line.c_str());
  }
  return 0;
}

}  // namespace vn2_mobs_oracle_dump
