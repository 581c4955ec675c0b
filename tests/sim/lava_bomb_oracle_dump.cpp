// Throws lava bombs from first-game volcanoes over the terrain that lava_bomb_oracle.py sends and
// prints, for that oracle, each bomb as thrown and after every step, and every fire or splash the
// bomb made. Only the bomb is stepped after the volcano's first tick (fires stand still).
//
// Input on stdin: the height plane and the tile plane (65,536 bytes each), then cases until the
// end: u16 x, u16 y, u32 volcano random word, u16 steps, u8 fire count, then (u16 x, u16 y) per
// fire placed before the throw. Output per case:
//   CASE <x> <y> <entity words cut to 16 bits: 0 or 1>
//   B <allocated word> <max_life> <heading> <speed> <dest_x> <dest_y> <x> <y> <z> <vertical> <word>
//   S <step> <x> <y> <z> <dest_x> <dest_y> <vertical> <timer> <life> <finished>
//   N <step> <model> <x> <y> <z> <life> <strength> <owner>
#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/effect_tick.hpp"
#include "sim/vn1/volcano.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace lava_bomb_oracle_dump {

namespace {

using namespace ruv::sim;

constexpr uint16_t kVolcanoOwner = 4242;

bool read_bytes(void* out, size_t n) { return std::fread(out, 1, n, stdin) == n; }

template <class T>
bool read_le(T& v) {
  uint8_t b[sizeof(T)];
  if (!read_bytes(b, sizeof(T))) return false;
  v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v | static_cast<T>(T{b[i]} << (8 * i)));
  return true;
}

void print_new(const World& w, std::set<uint16_t>& seen, int step) {
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    const Entity& e = w.g.ent[i];
    if (e.class64 != kClassEffect || (e.model65 != 5 && e.model65 != 6)) continue;
    if (!seen.insert(static_cast<uint16_t>(i)).second) continue;
    std::printf("N %d %u %u %u %d %d %u %u\n", step, e.model65, e.x, e.y, e.z, e.act_life, e.f44, e.id24);
  }
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_lava_bomb_dump") {
  std::vector<uint8_t> height(kPlaneBytes), tiles(kPlaneBytes);
  if (!read_bytes(height.data(), height.size()) || !read_bytes(tiles.data(), tiles.size())) {
    std::fprintf(stderr, "error: lava_bomb_dump: short terrain\n");
    return 2;
  }
  for (;;) {
    uint16_t x = 0, y = 0, steps = 0;
    uint32_t word = 0;
    uint8_t fires = 0;
    if (!read_le(x)) break;
    if (!read_le(y) || !read_le(word) || !read_le(steps) || !read_le(fires)) return 2;
    World w = ruv::test::make_test_world({.pool_slots = 1000});
    w.g.t.height = height;
    w.g.t.type = tiles;
    w.g.assets.rings = ruv::test::chebyshev_rings();
    ruv::test::install_test_sprite_sizes(w);
    std::set<uint16_t> seen;
    for (int f = 0; f < fires; ++f) {
      uint16_t fx = 0, fy = 0;
      if (!read_le(fx) || !read_le(fy)) return 2;
      seen.insert(*spawn_effect_thing(w, 6, fx, fy, 0));
    }
    const uint16_t v = *alloc_thing_slot(w);
    Entity& e = thing(w.g, v);
    e.class64 = kClassEffect;
    e.model65 = 18;
    e.f70 = kVolcanoState;
    e.max_life = 10000;
    e.act_life = 10000;
    e.f44 = 200;
    e.flags &= ~kEntMail;
    e.id24 = kVolcanoOwner;
    e.rand = word;
    place_thing(w, v, x, y, static_cast<int16_t>(terrain_height_at(w.g.t.height, x, y)));
    // The eruption start takes the plume's slot first, then the bomb's (the allocator seeds a
    // record's word with the world word plus its slot).
    const uint16_t bomb = w.g.free.at(w.g.free.size() - 2);
    const uint32_t allocated = w.g.rand + bomb;
    tick_vn1_effect(w, v, TickContext{});
    std::printf("CASE %u %u %u\n", x, y, w.g.chassis.ent_rand_width);
    const Entity& b = thing(w.g, bomb);
    if (b.model65 != 16) {
      std::fprintf(stderr, "error: lava_bomb_dump: no bomb in slot %u\n", bomb);
      return 1;
    }
    std::printf("B %u %u %u %d %d %d %u %u %d %d %u\n", allocated, b.max_life, b.f30, b.f126,
                static_cast<int16_t>(b.dest_x), static_cast<int16_t>(b.dest_y), b.x, b.y, b.z, b.f46, b.rand);
    for (int step = 1; step <= steps; ++step) {
      tick_vn1_effect(w, bomb, TickContext{});
      const Entity& s = thing(w.g, bomb);
      std::printf("S %d %u %u %d %d %d %d %d %d %d\n", step, s.x, s.y, s.z, static_cast<int16_t>(s.dest_x),
                  static_cast<int16_t>(s.dest_y), s.f46, s.f26, s.act_life, entity_hidden(s) ? 1 : 0);
      print_new(w, seen, step);
      if (entity_hidden(s)) break;
    }
  }
  return 0;
}

}  // namespace lava_bomb_oracle_dump
