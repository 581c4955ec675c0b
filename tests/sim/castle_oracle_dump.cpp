// Runs the castle shape walk, the paint calls, the height stamp and the castle painter on one case
// read from standard input, for the oracle script castle_oracle.py to check. Building patches come
// from RUV_BUILD_DAT_DAMAGE, which the script sets for each run.
//
// Input, one item per line:
//   tick T                      trace tick
//   patch P                     building-patch input byte of the painter's tick context
//   shape W H OFFSET            one line per tier
//   blob HEX                    the shape blob
//   plane HEX                   the 65,536-byte height plane
//   stamp TIER CX CY D E DIRECT CLAMP
//   painter X Y Z F71 FLAGS MODEL
// Output: for each tier "cells T: col,row,code,read ..." and "paint T: cell,a,b,code ...", then
// "stamp: cell=h ..." and one "painter K: cell=h ..." line per painter tick, listing the cells whose
// height differs from the input plane.
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/engine/castle_shapes.hpp"
#include "sim/engine/features.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/world.hpp"
#include "dump_main.hpp"

namespace castle_oracle_dump {

using namespace ruv::sim;

namespace {

std::vector<uint8_t> from_hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return out;
}

std::string height_diff(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  std::string line;
  for (size_t k = 0; k < before.size(); ++k)
    if (before[k] != after[k]) line += " " + std::to_string(k) + "=" + std::to_string(after[k]);
  return line;
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_castle_dump") {
  uint64_t tick = 0;
  uint8_t patch = 0;
  BakedTables baked;
  std::vector<uint8_t> plane;
  int stamp[7] = {};
  int painter[6] = {};
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "tick") {
      in >> tick;
    } else if (key == "patch") {
      int p = 0;
      in >> p;
      patch = static_cast<uint8_t>(p);
    } else if (key == "shape") {
      unsigned w = 0, h = 0, offset = 0;
      in >> w >> h >> offset;
      baked.castle_shapes.push_back({offset, static_cast<uint8_t>(w), static_cast<uint8_t>(h)});
    } else if (key == "blob") {
      std::string hex;
      in >> hex;
      baked.shape_blob = from_hex(hex);
    } else if (key == "plane") {
      std::string hex;
      in >> hex;
      plane = from_hex(hex);
    } else if (key == "stamp") {
      for (int& v : stamp) in >> v;
    } else if (key == "painter") {
      for (int& v : painter) in >> v;
    }
  }
  if (plane.size() != kPlaneBytes || baked.castle_shapes.empty()) return 1;
  set_trace_tick(tick);

  TerrainPlanes planes;
  planes.height = plane;
  planes.type.assign(kPlaneBytes, 0);
  planes.shading.assign(kPlaneBytes, 0);
  planes.angle.assign(kPlaneBytes, 0);
  const World pristine = new_world(GameId::vn1, new_world_base(planes, baked, 1, standard_chassis(GameId::vn1),
                                                               game_verbs(GameId::vn1)));

  const auto cx = static_cast<uint8_t>(stamp[1]), cy = static_cast<uint8_t>(stamp[2]);
  for (uint32_t tier = 0; tier < baked.castle_shapes.size(); ++tier) {
    const CastleShapeRow& row = castle_shape_row(pristine, tier);
    std::cout << "cells " << tier << ":";
    for (const ShapeCell& c : castle_shape_cells(pristine, tier, static_cast<uint8_t>(cx - row.width / 2),
                                                 static_cast<uint8_t>(cy - row.height / 2), CastleCentre{cx, cy}))
      std::cout << " " << int{c.column} << "," << int{c.row} << "," << int{c.code} << "," << c.bytes_read;
    std::cout << "\npaint " << tier << ":";
    for (const CastlePaintCall& c : castle_paint_calls(pristine, tier, cx, cy))
      std::cout << " " << c.cell << "," << int{c.a} << "," << int{c.b} << "," << int{c.code};
    std::cout << "\n";
  }

  {
    World w = pristine;
    stamp_castle_shape_heights(w, static_cast<uint32_t>(stamp[0]), cx, cy, stamp[3], stamp[4], stamp[5] != 0,
                               stamp[6] != 0);
    std::cout << "stamp:" << height_diff(plane, w.g.t.height) << "\n";
  }

  {
    World w = pristine;
    const std::optional<uint16_t> slot = alloc_thing_slot(w);
    if (!slot) return 1;
    Entity& e = thing(w.g, *slot);
    e.class64 = kClassEffect;
    e.model65 = static_cast<uint8_t>(painter[5]);
    e.f70 = 44;
    e.f71 = static_cast<uint8_t>(painter[3]);
    e.flags = static_cast<uint32_t>(painter[4]);
    place_thing(w, *slot, static_cast<uint16_t>(painter[0]), static_cast<uint16_t>(painter[1]),
                static_cast<int16_t>(painter[2]));
    TickContext context;
    context.rule_options[21] = patch;
    for (int k = 0; k < 60 && (thing(w.g, *slot).flags & kEntHidden) == 0; ++k) {
      tick_feature_thing(w, *slot, &context);
      std::cout << "painter " << k << ":" << height_diff(plane, w.g.t.height) << "\n";
    }
  }
  return 0;
}

}  // namespace castle_oracle_dump
