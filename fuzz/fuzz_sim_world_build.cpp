// Builds the World of a level from random thing records and planes with a small pool: every
// population row, feature line, sculpt pass and switch dispatch must keep the pool and map-cell
// lists sound. The first byte chooses the game, cave and ground; the next two the pool size; the
// rest are thing records of up to 12 bytes (class and model from a small range, so that real rows are met)
// and, at the end, bytes spread over the height and angle planes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/world_build.hpp"
#include "harness.hpp"

namespace fuzz_sim_world_build {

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

[[noreturn]] void fail(const char* what, size_t slot) {
  std::fprintf(stderr, "error: %s (slot %zu)\n", what, slot);
  std::abort();
}

// The invariants every build must leave: a free stack of free slots listed once, and sound cell
// lists holding exactly the linked live entities (only the cells of live entities are walked).
void check(const EngineGlobals& g) {
  std::vector<uint8_t> seen(g.ent.size(), 0);
  for (uint16_t s : g.free) {
    if (s == 0 || s >= g.ent.size() || g.ent[s].class64 != 0 || seen[s]++) fail("free stack entry", s);
  }
  std::vector<uint8_t> listed(g.ent.size(), 0);
  for (size_t i = 1; i < g.ent.size(); ++i) {
    const Entity& e = g.ent[i];
    if (e.class64 == 0 || !(e.flags & kEntLinked) || listed[i]) continue;
    uint16_t prev = 0;
    size_t steps = 0;
    for (uint16_t s = g.map_entity[map_cell_of(e.x, e.y)]; s != 0; s = g.ent[s].next20) {
      if (s >= g.ent.size() || ++steps > g.ent.size()) fail("cell list leaves the pool or loops", i);
      const Entity& m = g.ent[s];
      if (m.prev22 != prev) fail("prev22 does not point back", s);
      if (m.class64 == 0 || !(m.flags & kEntLinked)) fail("free or unlinked entity listed", s);
      listed[s] = 1;
      prev = s;
    }
    if (!listed[i]) fail("linked entity missing from its cell list", i);
  }
}

// Small world tables: Chebyshev search rings and ten solid castle footprints (a real bundle's
// installers refuse an empty shape table).
const BakedTables& fuzz_tables() {
  static const BakedTables tables = [] {
    BakedTables t;
    t.rings.resize(32);
    for (int dy = -16; dy < 16; ++dy)
      for (int dx = -16; dx < 16; ++dx)
        t.rings[static_cast<size_t>(std::max(std::abs(dx), std::abs(dy)))].push_back(
            {static_cast<int8_t>(dx), static_cast<int8_t>(dy)});
    for (uint8_t tier = 0; tier < 10; ++tier) {
      const auto side = static_cast<uint8_t>(1 + 2 * ((tier + 1) / 2));
      t.castle_shapes.push_back({static_cast<uint32_t>(t.shape_blob.size()), side, side});
      for (int r = 0; r < side; ++r) {
        t.shape_blob.push_back(side);
        t.shape_blob.insert(t.shape_blob.end(), side, 17);
        t.shape_blob.push_back(0);
      }
    }
    return t;
  }();
  return tables;
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  Reader in{data, size};
  const uint8_t mode = in.byte();
  const GameId game = mode % 3 == 0 ? GameId::vn1 : (mode % 3 == 1 ? GameId::vn1uf : GameId::vn2);
  const bool cave = (mode & 4) != 0;
  Chassis chassis = standard_chassis(game);
  chassis.pool_slots = 1 + in.word() % 96;
  chassis.level_table_slots = 8 + (mode >> 3) * 4;

  std::vector<LevelThing> things;
  const size_t count = std::min<size_t>(in.byte() % 48, in.n / 12);
  for (size_t i = 0; i < count; ++i) {
    LevelThing t;
    t.slot = in.byte() % 40;
    static constexpr uint16_t kClasses[] = {2, 3, 5, 7, 9, 10, 10, 10, 11, 12, 14, 15};
    t.class_ = kClasses[in.byte() % std::size(kClasses)];
    t.model = in.byte() % 96;
    t.x = in.byte() % 24 + 100;
    t.y = in.byte() % 24 + 100;
    const uint8_t d = in.byte();
    t.dis_id = d < 128 ? 0xFFFF : (d < 200 ? 0 : d % 4);
    // swi_sz is also a cave shape's radius: small ones are common, and any word is in reach.
    const uint8_t sz = in.byte();
    t.swi_sz = sz < 192 ? sz % 16 : static_cast<uint16_t>(sz << 8 | in.byte());
    t.swi_id = in.byte() % 4;
    t.parent = in.byte() % 16;
    t.child = in.byte() % 16;
    if (in.byte() & 1) t.par3 = static_cast<int16_t>(in.byte() % 8);
    things.push_back(t);
  }

  TerrainPlanes planes;
  planes.height.assign(kPlaneBytes, static_cast<uint8_t>(mode * 7));
  planes.type.assign(kPlaneBytes, 0);
  planes.shading.assign(kPlaneBytes, 0);
  planes.angle.assign(kPlaneBytes, 1);
  if (cave) planes.ceiling.assign(kPlaneBytes, 250);
  for (size_t i = 0; in.n >= 3 && i < 4096; ++i) {
    const uint16_t at = static_cast<uint16_t>(in.word() + 100 * 257);
    const uint8_t v = in.byte();
    planes.height[at] = v % 201;
    planes.angle[at] = v;
  }

  World w = build_world_from_level(std::move(planes), things, mode, fuzz_tables(), chassis, game, mode & 8,
                                   mode & 7);
  check(w.g);
  return 0;
}

}  // namespace fuzz_sim_world_build
