// Runs the second-game rival's cave probe, wall walk and alive movement for the oracle script
// vn2_rival_oracle.py to check.
//
// Input (binary, little-endian) starts with a mode byte:
//  'P': a plane of 65,536 bytes; output: for flag 0 and 1 and each previous code 0..15, one line of
//       65,536 four-digit hex codes, cell (x, y) at position y * 256 + x.
//  'W': a plane, u32 count, count records of u8 x, u8 y, u8 side, u16 code; output per record
//       "x y code" after 40 wall-walk steps.
//  'M': a height plane, u32 count, count records of u16 x, u16 y, i16 z, u16 f30, u16 f34, i16 f126,
//       i16 speed, i16 strafe, u16 pace, u8 skip; output per record "x y z f30 f126 strafe skip"
//       after the alive movement step and the altitude band.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/world.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/rivals.hpp"
#include "dump_main.hpp"

namespace vn2_rival_oracle_dump {

namespace {

using namespace ruv::sim;

bool read_exact(void* out, size_t n) { return std::fread(out, 1, n, stdin) == n; }
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
bool read_count(uint32_t& n) {
  uint8_t b[4];
  if (!read_exact(b, 4)) return false;
  n = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t{b[3]} << 24);
  return true;
}

int probe_mode(const std::vector<uint8_t>& plane) {
  std::vector<char> line(65536 * 4 + 2);
  for (int flag = 0; flag < 2; ++flag) {
    for (uint16_t prev = 0; prev < 16; ++prev) {
      size_t at = 0;
      for (uint32_t i = 0; i < 65536; ++i) {
        const uint16_t c = probe_cave_neighbours(plane, static_cast<uint8_t>(i & 255), static_cast<uint8_t>(i >> 8),
                                                 flag == 1, prev);
        std::snprintf(line.data() + at, 5, "%04x", unsigned{c});
        at += 4;
      }
      line[at] = '\n';
      std::fwrite(line.data(), 1, at + 1, stdout);
    }
  }
  return 0;
}

int walk_mode(const std::vector<uint8_t>& plane) {
  uint32_t n = 0;
  if (!read_count(n)) return 1;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t r[5];
    if (!read_exact(r, sizeof r)) return 1;
    const CaveWalkEnd end = cave_wall_walk(plane, r[0], r[1], r[2], u16(r + 3), 40);
    std::printf("%d %d %u\n", end.x, end.y, unsigned{end.code});
  }
  return 0;
}

int move_mode(const std::vector<uint8_t>& height) {
  TerrainPlanes planes;
  planes.height = height;
  for (auto* p : {&planes.type, &planes.shading, &planes.angle}) p->assign(kPlaneBytes, 0);
  Chassis chassis = standard_chassis(GameId::vn2);
  chassis.pool_slots = 4;
  World world = new_world(GameId::vn2, new_world_base(planes, {}, 1, chassis, game_verbs(GameId::vn2)));
  const uint16_t slot = *alloc_thing_slot(world);
  world.vn2_rivals.push_back(init_vn2_rival_record(1, slot, {}));
  uint32_t n = 0;
  if (!read_count(n)) return 1;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t r[19];
    if (!read_exact(r, sizeof r)) return 1;
    Entity& e = world.g.ent[slot];
    unlink_thing(world, slot);
    e.class64 = kClassWizard;
    e.model65 = 1;
    e.type_row = kVn2RivalTypeRow;
    e.flags = r[18] != 0 ? kEntSkipStep : 0;
    e.f30 = u16(r + 6);
    e.f34 = u16(r + 8);
    e.f126 = static_cast<int16_t>(u16(r + 10));
    place_thing(world, slot, u16(r), u16(r + 2), static_cast<int16_t>(u16(r + 4)));
    RivalVn2& rival = world.vn2_rivals[0];
    rival.speed = static_cast<int16_t>(u16(r + 12));
    rival.strafe = static_cast<int16_t>(u16(r + 14));
    rival.trait_pace = u16(r + 16);
    vn2_rival_move_step(world, 0, slot);
    vn2_rival_altitude_band(world, slot);
    const Entity& a = world.g.ent[slot];
    std::printf("%u %u %d %u %d %d %u\n", unsigned{a.x}, unsigned{a.y}, int{a.z}, unsigned{a.f30}, int{a.f126},
                int{rival.strafe}, (a.flags & kEntSkipStep) != 0 ? 1u : 0u);
  }
  return 0;
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_vn2_rival_oracle_dump") {
  uint8_t mode = 0;
  if (!read_exact(&mode, 1)) return 1;
  std::vector<uint8_t> plane(kPlaneBytes);
  if (!read_exact(plane.data(), plane.size())) return 1;
  if (mode == 'P') return probe_mode(plane);
  if (mode == 'W') return walk_mode(plane);
  if (mode == 'M') return move_mode(plane);
  return 1;
}

}  // namespace vn2_rival_oracle_dump
