// Runs terrain painting, road and cave-probe operations read from standard input on a second-game
// world and writes what they left, for the oracle script terrain_paint_oracle.py to check.
//
// With the argument "corners" it writes the world's 2,401 corner words (u16 little-endian) and
// stops. Otherwise, input (binary, little-endian), repeated until the end: u8 cave flag, u8 night
// flag, u16 terrain random word, the planes height, tile, shading, angle (65,536 bytes each) and
// the ceiling plane when the cave flag is set, u32 operation count, then the operations:
//   1 paint_terrain_kernel x0 y0 w h (u8)      2 retile_rect x0 y0 x1 y1 (u8)
//   3 retile_collapsed_rect x0 y0 x1 y1 (u8)    4 paint_cell_type second x y type high (u8)
//   5 retile_cell x y (u8)                      6 retile_rect_outline cx cy hy hx t (u8)
//   7 paint_road x1 y1 x2 y2 (u8)               8 probe_cave_cell a b (i32) from to (u64) ignore (u8)
//   9 set_cell_height column row (u8) value (i32) force (u8)
// Output per case: the planes as they were left (ceiling included when present), the terrain
// random word (u16), the probe answers (u32 count, then ok x y z turn as u16 and in_cave blocked
// as u8 each), and the road markers in slot order (u32 count, then x y z f44 f26 as u16 and f70
// as u8 each).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/cave.hpp"
#include "sim/vn2/terrain_paint.hpp"
#include "dump_main.hpp"

namespace terrain_paint_oracle_dump {

namespace {

using namespace ruv::sim;

bool read_exact(void* out, size_t n) { return std::fread(out, 1, n, stdin) == n; }

template <class T>
T get() {
  T v{};
  if (!read_exact(&v, sizeof v)) {
    std::fputs("error: truncated input\n", stderr);
    std::exit(2);
  }
  return v;
}

template <class T>
void put(std::vector<uint8_t>& out, T v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

World vn2_world(TerrainPlanes planes) {
  const GameId game = GameId::vn2;
  return new_world(game, new_world_base(std::move(planes), BakedTables{}, 1, standard_chassis(game), game_verbs(game)));
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_terrain_paint_dump") {
  if (argc > 1 && std::strcmp(argv[1], "corners") == 0) {
    TerrainPlanes planes;
    for (auto* p : {&planes.height, &planes.type, &planes.shading, &planes.angle}) p->assign(kPlaneBytes, 0);
    const World w = vn2_world(std::move(planes));
    std::vector<uint8_t> out;
    for (uint16_t word : w.g.retile) put(out, word);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  uint8_t cave = 0;
  while (read_exact(&cave, 1)) {
    const auto night = get<uint8_t>();
    const auto rand16 = get<uint16_t>();
    TerrainPlanes planes;
    for (auto* p : {&planes.height, &planes.type, &planes.shading, &planes.angle}) {
      p->resize(kPlaneBytes);
      if (!read_exact(p->data(), kPlaneBytes)) return 2;
    }
    if (cave) {
      planes.ceiling.resize(kPlaneBytes);
      if (!read_exact(planes.ceiling.data(), kPlaneBytes)) return 2;
    }
    World w = vn2_world(std::move(planes));
    w.g.vn2_night_shade = night;
    w.g.pseudo = rand16;
    std::vector<uint8_t> probes;
    uint32_t probe_count = 0;
    const auto count = get<uint32_t>();
    for (uint32_t i = 0; i < count; ++i) {
      const auto op = get<uint8_t>();
      if (op == 8) {
        const auto a = get<int32_t>(), b = get<int32_t>();
        const auto from = get<uint64_t>(), to = get<uint64_t>();
        const auto ignore = get<uint8_t>();
        const CaveProbeResult r = probe_cave_cell(w, a, b, from, to, ignore);
        for (uint16_t v : {r.ok, r.x, r.y, r.z, static_cast<uint16_t>(r.turn)}) put(probes, v);
        put(probes, r.in_cave);
        put(probes, r.blocked);
        ++probe_count;
        continue;
      }
      if (op == 9) {
        const auto c = get<uint8_t>(), r = get<uint8_t>();
        const auto value = get<int32_t>();
        const auto force = get<uint8_t>();
        set_cell_height(w, c, r, value, force != 0);
        continue;
      }
      uint8_t a[5] = {};
      const size_t n = (op == 4 || op == 6) ? 5 : op == 5 ? 2 : 4;
      if (op < 1 || op > 7 || !read_exact(a, n)) return 2;
      switch (op) {
        case 1: paint_terrain_kernel(w, a[0], a[1], a[2], a[3]); break;
        case 2: retile_rect(w, a[0], a[1], a[2], a[3]); break;
        case 3: retile_collapsed_rect(w, a[0], a[1], a[2], a[3]); break;
        case 4: paint_cell_type(w, a[0], a[1], a[2], a[3], a[4]); break;
        case 5: retile_cell(w, a[0], a[1]); break;
        case 6: retile_rect_outline(w, a[0], a[1], a[2], a[3], a[4]); break;
        case 7: paint_road(w, a[0], a[1], a[2], a[3]); break;
        default: break;
      }
    }
    std::vector<uint8_t> out;
    const TerrainPlanes& t = w.g.t;
    for (const auto* p : {&t.height, &t.type, &t.shading, &t.angle, &t.ceiling}) out.insert(out.end(), p->begin(), p->end());
    put(out, w.g.pseudo);
    put(out, probe_count);
    out.insert(out.end(), probes.begin(), probes.end());
    std::vector<uint8_t> markers;
    uint32_t marker_count = 0;
    for (size_t s = 1; s < w.g.ent.size(); ++s) {
      const Entity& e = w.g.ent[s];
      if (e.class64 != kClassEffect || e.model65 != 27) continue;
      for (uint16_t v : {e.x, e.y, static_cast<uint16_t>(e.z), e.f44, static_cast<uint16_t>(e.f26)}) put(markers, v);
      put(markers, e.f70);
      ++marker_count;
    }
    put(out, marker_count);
    out.insert(out.end(), markers.begin(), markers.end());
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return 0;
}

}  // namespace terrain_paint_oracle_dump
