// Runs the second game's castle growth painter and growth check on cases read from standard input,
// for the oracle script vn2_castle_oracle.py to check.
//
// Every case line starts with the world and the shape table:
//   KIND CAVE NROWS (OFFSET W H)*NROWS BLOBHEX GROUND NCELLS (CX CY HEIGHT)*NCELLS ...
// on a flat second-game world of height GROUND with the listed cells set. Then by kind:
//   paint ... CLAMP X Y Z TIER CLOSING SKIP SNAP
//       a painter spawned for TIER at (X, Y, Z) with f59 = CLOSING, run until it is done; with
//       SKIP >= 0 it works for a castle whose repaint countdown f50 runs on its first SKIP ticks.
//       Output: "paint TICKS idx=h ... ; idx=h ..." with the painter's tick count, every height
//       that differs from the input at the end, then the same after its first SNAP + 1 ticks.
//   grow ... X Y TIER BIT RX RY RW RH NEIGHBOUR [NX NY NF80 NF82 NLIFE NHIDDEN]
//       a castle of TIER at (X, Y) (and a second castle when NEIGHBOUR is 1). Output:
//       "grow R F80 F82 MAP" with castle_can_grow's answer on the clean terrain, the castle's box
//       after that call, and for every cell of the RW x RH rectangle from (RX, RY), row by row,
//       1 when the answer is no with BIT (0x80 or 0x08) planted in that cell's angle byte alone.
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/vn2/castle.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace vn2_castle_oracle_dump {

using namespace ruv::sim;

namespace {

std::vector<uint8_t> from_hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return out;
}

World read_world(std::istringstream& in) {
  int cave = 0, rows = 0;
  in >> cave >> rows;
  World w = ruv::test::make_vn2_test_world({.pool_slots = 64, .cave = cave != 0});
  auto& shapes = w.g.assets.castle_shapes;
  shapes.clear();
  for (int r = 0; r < rows; ++r) {
    uint32_t offset = 0, width = 0, height = 0;
    in >> offset >> width >> height;
    shapes.push_back(CastleShapeRow{offset, static_cast<uint8_t>(width), static_cast<uint8_t>(height)});
  }
  std::string blob;
  in >> blob;
  w.g.assets.shape_blob = from_hex(blob == "-" ? "" : blob);
  int ground = 0, cells = 0;
  in >> ground >> cells;
  std::fill(w.g.t.height.begin(), w.g.t.height.end(), static_cast<uint8_t>(ground));
  for (int k = 0; k < cells; ++k) {
    int cx = 0, cy = 0, h = 0;
    in >> cx >> cy >> h;
    w.g.t.height[static_cast<size_t>(cy) << 8 | static_cast<size_t>(cx)] = static_cast<uint8_t>(h);
  }
  if (cave) std::fill(w.g.t.ceiling.begin(), w.g.t.ceiling.end(), uint8_t{255});
  return w;
}

void paint_case(std::istringstream& in) {
  World w = read_world(in);
  int clamp = 0, x = 0, y = 0, z = 0, tier = 0, closing = 0, skip = 0, snap = 0;
  in >> clamp >> x >> y >> z >> tier >> closing >> skip >> snap;
  const std::vector<uint8_t> before = w.g.t.height;
  uint16_t castle = 0;
  if (skip >= 0) castle = *ruv::test::spawn_test_thing(w, kClassWizard, 2, 1000, 1000, 0);
  const uint64_t position = uint64_t{static_cast<uint16_t>(x)} | uint64_t{static_cast<uint16_t>(y)} << 16 |
                            uint64_t{static_cast<uint16_t>(z)} << 32;
  const uint16_t painter = *spawn_castle_painter(w, position, tier);
  w.g.ent[painter].f59 = static_cast<uint8_t>(closing);
  w.g.ent[painter].id24 = castle;
  const auto changed = [&] {
    std::string out;
    for (size_t k = 0; k < before.size(); ++k)
      if (w.g.t.height[k] != before[k]) out += ' ' + std::to_string(k) + '=' + std::to_string(w.g.t.height[k]);
    return out;
  };
  int ticks = 0;
  std::string snapshot;
  for (; ticks < 100 && (w.g.ent[painter].flags & kEntHidden) == 0; ++ticks) {
    if (castle != 0) w.g.ent[castle].f50 = ticks < skip ? 1 : 0;
    paint_castle_growth(w, painter, clamp != 0);
    if (ticks == snap) snapshot = changed();
  }
  if (ticks <= snap) snapshot = changed();
  std::cout << "paint " << ticks << changed() << " ;" << snapshot << '\n';
}

void grow_case(std::istringstream& in) {
  World w = read_world(in);
  int x = 0, y = 0, tier = 0, bit = 0, rx = 0, ry = 0, rw = 0, rh = 0, neighbour = 0;
  in >> x >> y >> tier >> bit >> rx >> ry >> rw >> rh >> neighbour;
  const uint16_t castle =
      *ruv::test::spawn_test_thing(w, kClassWizard, 2, static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0);
  Entity& c = w.g.ent[castle];
  c.f26 = static_cast<int16_t>(tier);
  c.act_life = 1000;
  c.f80 = 1111;
  c.f82 = 2222;
  if (neighbour != 0) {
    int nx = 0, ny = 0, f80 = 0, f82 = 0, life = 0, hidden = 0;
    in >> nx >> ny >> f80 >> f82 >> life >> hidden;
    const uint16_t other =
        *ruv::test::spawn_test_thing(w, kClassWizard, 2, static_cast<uint16_t>(nx), static_cast<uint16_t>(ny), 0);
    Entity& o = w.g.ent[other];
    o.f80 = static_cast<uint16_t>(f80);
    o.f82 = static_cast<uint16_t>(f82);
    o.act_life = life;
    if (hidden != 0) o.flags |= kEntHidden;
  }
  const bool clean = castle_can_grow(w, castle);
  std::cout << "grow " << clean << ' ' << w.g.ent[castle].f80 << ' ' << w.g.ent[castle].f82 << ' ';
  for (int j = 0; j < rh; ++j)
    for (int i = 0; i < rw; ++i) {
      uint8_t& a = w.g.t.angle[size_t{static_cast<uint8_t>(ry + j)} << 8 | static_cast<uint8_t>(rx + i)];
      const uint8_t saved = a;
      a = static_cast<uint8_t>(a | bit);
      std::cout << (castle_can_grow(w, castle) ? '0' : '1');
      a = saved;
    }
  std::cout << '\n';
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_vn2_castle_dump") {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "paint") paint_case(in);
    if (kind == "grow") grow_case(in);
  }
  return 0;
}

}  // namespace vn2_castle_oracle_dump
