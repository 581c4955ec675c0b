// Prints the first game's terrain queries and one steer_toward step for the planes and creatures
// read from standard input, for the oracle script mobs_oracle.py to check.
//
// Input (binary, little-endian): a 65,536-byte height plane, a 65,536-byte type plane, a u32 count,
// then count records of 22 bytes: u16 x, u16 y, i16 z, u16 heading, u16 aim heading, i16 speed,
// u8 parameter row, u8 footprint width, u8 footprint height, u8 spare, then a probe's end point u16 x,
// u16 y, i16 z. Output: one line per record, "slope diagonal footprint mask x y z heading life clear
// px py pz": the queries at (x, y), the creature after its step, and the probe from (x, y, z).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/world.hpp"
#include "sim/vn1/mobs.hpp"
#include "dump_main.hpp"

namespace mobs_oracle_dump {

namespace {

using namespace ruv::sim;

bool read_exact(void* out, size_t n) { return std::fread(out, 1, n, stdin) == n; }

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_mobs_dump") {
  TerrainPlanes planes;
  planes.height.resize(kPlaneBytes);
  planes.type.resize(kPlaneBytes);
  if (!read_exact(planes.height.data(), kPlaneBytes) || !read_exact(planes.type.data(), kPlaneBytes)) return 1;
  planes.shading.assign(kPlaneBytes, 0);
  planes.angle.assign(kPlaneBytes, 0);
  Chassis chassis = standard_chassis(GameId::vn1);
  chassis.pool_slots = 4;
  World world = new_world(GameId::vn1, new_world_base(planes, {}, 1, chassis, game_verbs(GameId::vn1)));
  const uint16_t slot = *alloc_thing_slot(world);
  uint8_t head[4];
  if (!read_exact(head, 4)) return 1;
  const uint32_t count = head[0] | (head[1] << 8) | (head[2] << 16) | (uint32_t{head[3]} << 24);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t r[22];
    if (!read_exact(r, sizeof r)) return 1;
    const uint16_t x = u16(r), y = u16(r + 2);
    Entity& e = world.g.ent[slot];
    unlink_thing(world, slot);
    e.class64 = kClassCreature;
    e.act_life = 100;
    e.f30 = u16(r + 6);
    e.f34 = u16(r + 8);
    e.f126 = static_cast<int16_t>(u16(r + 10));
    e.type_row = r[12];
    place_thing(world, slot, x, y, static_cast<int16_t>(u16(r + 4)));
    const auto& h = world.g.t.height;
    std::string line = std::to_string(terrain_cell_slope(h, x, y)) + " " + std::to_string(terrain_diagonal_slope(h, x, y)) +
                       " " + std::to_string(terrain_footprint_max(h, x, y, r[13], r[14])) + " " +
                       std::to_string(terrain_type_mask_at(world.g.t.type, x, y));
    const SightResult sight = terrain_line_of_sight(world.g.t, {x, y, static_cast<int16_t>(u16(r + 4))},
                                                    {u16(r + 16), u16(r + 18), static_cast<int16_t>(u16(r + 20))});
    steer_toward(world, slot);
    line += " " + std::to_string(e.x) + " " + std::to_string(e.y) + " " + std::to_string(e.z) + " " +
            std::to_string(e.f30) + " " + std::to_string(e.act_life) + " " + std::to_string(sight.clear ? 1 : 0) + " " +
            std::to_string(sight.point.x) + " " + std::to_string(sight.point.y) + " " + std::to_string(sight.point.z);
    std::puts(line.c_str());
  }
  return 0;
}

}  // namespace mobs_oracle_dump
