// Terrain painting, roads and caves over random planes and operation sequences. The first byte
// chooses one of 64 prepared levels (cave or not, night, kinds of planes); every following group of
// bytes is one operation with its arguments, as level things and snapshots could bring them (classes
// up to 7, any tile, any tunnel, radius and size code).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/cave.hpp"
#include "sim/vn2/terrain_paint.hpp"
#include "harness.hpp"

namespace fuzz_sim_terrain_paint {

namespace {

using namespace ruv::sim;

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  uint16_t word() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
};

World base_world(bool cave) {
  TerrainPlanes planes;
  for (auto* p : {&planes.height, &planes.type, &planes.shading, &planes.angle}) p->assign(kPlaneBytes, 0);
  if (cave) planes.ceiling.assign(kPlaneBytes, 0);
  const GameId game = GameId::vn2;
  Chassis chassis = standard_chassis(game);
  chassis.pool_slots = 64;  // small, so that a full pool is met too
  return new_world(game, new_world_base(std::move(planes), BakedTables{}, 1, chassis, game_verbs(game)));
}

// Fills the planes from a small generator.
void fill_planes(World& w, uint32_t seed, uint8_t mode) {
  uint32_t x = seed;
  auto next = [&] { return (x = x * 1103515245u + 12345u) >> 16; };
  TerrainPlanes& t = w.g.t;
  for (size_t i = 0; i < kPlaneBytes; ++i) {
    const uint32_t r = next();
    t.height[i] = static_cast<uint8_t>((mode & 1) ? r : 40 + (r & 15) + ((i & 255) >> 2));
    t.type[i] = static_cast<uint8_t>((mode & 2) ? (r >> 8) : ((r >> 8) % 12 == 0 ? 8 : (r >> 8) & 3));
    t.angle[i] = static_cast<uint8_t>((r >> 4) & ((mode & 4) ? 0xFF : 0xF6));
    if (!t.ceiling.empty()) t.ceiling[i] = static_cast<uint8_t>(t.height[i] + ((r >> 10) & 63) - 8);
  }
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  // 64 prepared levels (cave or not, night bits, plane kinds, two seeds), copied into one scratch
  // world per input so that its buffers are reused.
  static std::vector<std::optional<World>> levels(64);
  static World w = base_world(true);
  Reader in{data, size};
  const uint8_t level = in.byte() & 63;
  if (!levels[level]) {
    World made = base_world((level & 1) != 0);
    made.g.vn2_night_shade = static_cast<uint8_t>((level >> 1) & 3);
    fill_planes(made, 1u + (level >> 5), static_cast<uint8_t>(level >> 3));
    levels[level] = std::move(made);
  }
  w = *levels[level];
  std::vector<uint16_t> things;
  int heavy = 0;  // tunnels, pits, domes and cave-ins carve many cells: one step per input
  for (int ops = 0; ops < 32 && in.n > 0; ++ops) {
    const uint8_t op = in.byte() % 20;
    const uint8_t a = in.byte(), b = in.byte(), c = in.byte(), d = in.byte(), e = in.byte();
    switch (op) {
      case 0: paint_terrain_kernel(w, a, b, static_cast<uint8_t>(c % 253 + 1), static_cast<uint8_t>(d % 8 + 1)); break;
      case 1: retile_rect(w, a, b, static_cast<uint8_t>(a + c % 64), static_cast<uint8_t>(b + d % 64)); break;
      case 2: retile_collapsed_rect(w, a, b, static_cast<uint8_t>(a + c % 64), static_cast<uint8_t>(b + d % 64)); break;
      case 3: paint_cell_type(w, a, b, c, d, e); break;
      case 4: retile_cell(w, a, b); break;
      case 5: retile_rect_outline(w, a, b, c, d, static_cast<uint8_t>(e % 8)); break;
      case 6: paint_road(w, a, b, c, d); break;
      case 7: set_cell_height(w, a, b, static_cast<int8_t>(c) * 3, (d & 1) != 0); break;
      case 8: {
        const uint64_t from = in.word() | uint64_t{in.word()} << 16 | uint64_t{in.word()} << 32;
        const uint64_t to = in.word() | uint64_t{in.word()} << 16 | uint64_t{in.word()} << 32;
        (void)probe_cave_cell(w, a * 4, b * 4, from, to, c & 1);
        (void)under_cave_ceiling(w, a, b, static_cast<uint32_t>(from), d, e & 1);
        break;
      }
      case 9: jitter_cave_ceiling(w, a, b, c % 40, d % 40); break;
      case 10: retype_covered_border(w, a, b, static_cast<int8_t>(c), static_cast<int8_t>(d)); break;
      case 11: {  // a cave thing, made by its constructor or brought by a level record
        const uint16_t x = static_cast<uint16_t>(a << 8 | b), y = static_cast<uint16_t>(c << 8 | d);
        std::optional<uint16_t> s;
        switch (e % 9) {
          case 0: s = spawn_cave_marker(w, x, y, 0); break;
          case 1: s = spawn_cave_tunnel(w, x, y, 0); break;
          case 2: s = spawn_cave_pit(w, x, y, 0); break;
          case 3: s = spawn_cave_dome(w, x, y, 0); break;
          case 4: s = spawn_cave_hollow_a(w, x, y, 0); break;
          case 5: s = spawn_cave_hollow_b(w, x, y, 0); break;
          case 6: s = spawn_cave_drip(w, x, y); break;
          case 7: s = spawn_cave_carve(w, x, y, static_cast<int16_t>(in.word())); break;
          default:
            s = alloc_thing_slot(w);
            if (s) {
              Entity& g = thing(w.g, *s);
              g.class64 = kClassVn2Cave;
              g.model65 = 2;
              g.x = x;
              g.y = y;
              g.act_life = 0;
            }
            break;
        }
        if (s) things.push_back(*s);
        break;
      }
      case 12: {  // rewrite a thing's fields as a level or a snapshot might
        if (things.empty()) break;
        Entity& t = thing(w.g, things[a % things.size()]);
        if (t.model65 == 81) {  // a tunnel's end point
          t.dest_x = static_cast<uint16_t>(t.x + static_cast<int8_t>(b) * 5);
          t.dest_y = static_cast<uint16_t>(t.y + static_cast<int8_t>(c) * 5);
        } else {  // a dome's, sag's or mound's radius (the work grows with its square)
          t.dest_x = b % 12;
        }
        t.f71 = d;
        t.z = static_cast<int16_t>(static_cast<int8_t>(e) * 4);
        t.f67 = e & 15;
        t.f68 = d & 15;
        t.f146 = b & 31;
        t.f44 = c;
        t.max_life = e % 4;
        break;
      }
      case 13: case 14: case 15: {
        if (things.empty()) break;
        const uint16_t n = things[a % things.size()];
        Entity& t = thing(w.g, n);
        if ((t.flags & kEntHidden) != 0 || (t.class64 == kClassEffect && t.f70 != 93 && ++heavy > 1)) break;
        if (t.class64 == kClassVn2Cave) {
          if (b & 1) t.act_life = 1 + (b >> 1) % 2;
          tick_caves(w, n);
        } else if (t.model65 == 89) {
          const Position p{static_cast<int16_t>(c << 8), static_cast<int16_t>(d << 8), static_cast<int16_t>(e << 4)};
          tick_cave_carve(w, n, std::span<const Position>(&p, 1));
        } else if (t.f70 >= 87 && t.f70 <= 93) {
          tick_cave_thing(w, n);
        }
        break;
      }
      case 16: {
        if (things.empty()) break;
        const uint16_t n = things[a % things.size()];
        if (thing(w.g, n).class64 != 0) pick_random_cave_sprite(w, n);
        break;
      }
      default: retile_rect(w, a, b, a, b); break;
    }
  }
  return 0;
}

}  // namespace fuzz_sim_terrain_paint
