// Runs one flood/quake or one volcano rise on planes read from standard input, tick by tick through
// their state handlers, for the oracle script flood_oracle.py to check.
//
// Input: the height, tile and angle planes (65,536 bytes each), then one text line
// "flood X Y LIFE RAND NIGHT" or "volcano X Y RADIUS LIFE NIGHT".
// Output: one line per tick, taken before the tick ("pre F70 F71 F26 LIFE RAND" and the angle
// plane's 64 x 64 block around the centre cell as hex), then after it ("post F70 F71 F26 LIFE Z
// F44 RAND DONE", the height and shading blocks as hex). The block is rows cy - 32 .. cy + 31,
// columns cx - 32 .. cx + 31.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/flood.hpp"
#include "sim/vn2/volcano.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace flood_oracle_dump {

using namespace ruv::sim;

namespace {

std::string block_hex(const std::vector<uint8_t>& plane, int cx, int cy) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(64 * 64 * 2);
  for (int row = cy - 32; row < cy + 32; ++row) {
    for (int col = cx - 32; col < cx + 32; ++col) {
      const uint8_t v = plane[cell_at(static_cast<uint32_t>(col), static_cast<uint32_t>(row))];
      out += digits[v >> 4];
      out += digits[v & 15];
    }
  }
  return out;
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_flood_dump") {
  World w = ruv::test::make_vn2_test_world({.pool_slots = 200});
  for (std::vector<uint8_t>* plane : {&w.g.t.height, &w.g.t.type, &w.g.t.angle})
    if (!std::cin.read(reinterpret_cast<char*>(plane->data()), 65536)) return 2;
  std::string kind;
  uint32_t x = 0, y = 0, a = 0, b = 0, night = 0;
  std::cin >> kind >> x >> y >> a >> b >> night;
  w.g.vn2_night_shade = static_cast<uint8_t>(night);
  ruv::test::place_test_vn2_seat(w, 0, 1, 3000, 3000, 0);
  const TickContext context;
  std::optional<uint16_t> slot;
  if (kind == "flood") {
    slot = spawn_flood_quake(w, static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0);
    if (!slot) return 3;
    w.g.ent[*slot].act_life = static_cast<int32_t>(a);
    w.g.ent[*slot].rand = b;
    w.g.ent[*slot].id24 = 2;
  } else {
    slot = spawn_volcano(w, static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0);
    if (!slot) return 3;
    w.g.ent[*slot].max_life = a;
    w.g.ent[*slot].act_life = static_cast<int32_t>(b);
  }
  const int cx = static_cast<int>((x + 128) >> 8), cy = static_cast<int>((y + 128) >> 8);
  for (int tick = 0; tick < 400; ++tick) {
    const Entity& e = w.g.ent[*slot];
    if (e.flags & kEntHidden) break;
    std::printf("pre %u %u %d %d %u %s\n", unsigned{e.f70}, unsigned{e.f71}, int{e.f26}, e.act_life, e.rand,
                block_hex(w.g.t.angle, cx, cy).c_str());
    switch (e.f70) {
      case 72: tick_flood_quake(w, *slot, context); break;
      case 73: tick_flood_quake_hold(w, *slot, context); break;
      case 74: tick_flood_quake_restore(w, *slot, context); break;
      case 9: tick_volcano_rise(w, *slot, context, false); break;
      default: return 4;
    }
    const Entity& n = w.g.ent[*slot];
    std::printf("post %u %u %d %d %d %u %u %u %s %s\n", unsigned{n.f70}, unsigned{n.f71}, int{n.f26}, n.act_life,
                int{n.z}, unsigned{n.f44}, n.rand, (n.flags & kEntHidden) ? 1u : 0u,
                block_hex(w.g.t.height, cx, cy).c_str(), block_hex(w.g.t.shading, cx, cy).c_str());
  }
  return 0;
}

}  // namespace flood_oracle_dump
