// Places model 22 segments and model 27 heads and necks for cases read from standard input, for
// the oracle script multipart_oracle.py to check.
//
// Input, one case per line:
//   m22 LX LY LZ LEN FRAME F46 F56 LEADF80 N OFF1 F80_1 ... OFFN F80_N
//       a lead and N segments with those offsets and radii; every segment placed in chain order
//   head BX BY BZ BF30 BF32 NECK HX HY HZ F34 F36 F126 F71 F69
//       a body and one head with nine neck segments
// Output, one line per case:
//   m22: X Y Z F44 per segment
//   head: the head after place_m27_head, after offset_m27_head; then with the head put at
//   (HX, HY, HZ) the nine segments after place_m27_neck; then the head after adjust_m27_head.
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/vn2/multipart.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace multipart_oracle_dump {

using namespace ruv::sim;

namespace {

void put(std::ostream& out, const Entity& e) { out << ' ' << e.x << ' ' << e.y << ' ' << e.z; }

uint16_t make_part(World& w, uint8_t model, uint8_t state, uint16_t x, uint16_t y, int16_t z) {
  const uint16_t n = *ruv::test::spawn_test_thing(w, kClassCreature, model, x, y, z);
  thing(w.g, n).f70 = state;
  return n;
}

void m22_case(std::istringstream& in) {
  int lx, ly, lz, len, frame, f46, f56, lead_f80, n;
  in >> lx >> ly >> lz >> len >> frame >> f46 >> f56 >> lead_f80 >> n;
  World w = ruv::test::make_test_world({.game = GameId::vn2, .pool_slots = 64, .ground = 2});
  const uint16_t lead = make_part(w, 22, 176, static_cast<uint16_t>(lx), static_cast<uint16_t>(ly), static_cast<int16_t>(lz));
  Entity& l = thing(w.g, lead);
  l.f71 = static_cast<uint8_t>(len);
  l.frame88 = static_cast<uint8_t>(frame);
  l.f46 = static_cast<int16_t>(f46);
  l.f56 = static_cast<uint16_t>(f56);
  l.f80 = static_cast<uint16_t>(lead_f80);
  uint16_t previous = lead;
  std::vector<uint16_t> segments;
  for (int i = 0; i < n; ++i) {
    int offset, f80;
    in >> offset >> f80;
    const uint16_t s = make_part(w, 22, 180, static_cast<uint16_t>(lx), static_cast<uint16_t>(ly), static_cast<int16_t>(lz));
    Entity& e = thing(w.g, s);
    e.f71 = static_cast<uint8_t>(offset);
    e.f80 = static_cast<uint16_t>(f80);
    e.f146 = lead;
    e.f52 = previous;
    thing(w.g, previous).f54 = s;
    previous = s;
    segments.push_back(s);
  }
  std::cout << "m22";
  for (const uint16_t s : segments) {
    place_m22_segment(w, s);
    put(std::cout, thing(w.g, s));
    std::cout << ' ' << thing(w.g, s).f44;
  }
  std::cout << '\n';
}

void head_case(std::istringstream& in) {
  int bx, by, bz, bf30, bf32, neck, hx, hy, hz, f34, f36, f126, f71, f69;
  in >> bx >> by >> bz >> bf30 >> bf32 >> neck >> hx >> hy >> hz >> f34 >> f36 >> f126 >> f71 >> f69;
  World w = ruv::test::make_test_world({.game = GameId::vn2, .pool_slots = 64, .ground = 2});
  const uint16_t body = make_part(w, 27, 217, static_cast<uint16_t>(bx), static_cast<uint16_t>(by), static_cast<int16_t>(bz));
  thing(w.g, body).f30 = static_cast<uint16_t>(bf30);
  thing(w.g, body).f32 = static_cast<uint16_t>(bf32);
  const uint16_t head = make_part(w, 27, 233, 0, 0, 0);
  thing(w.g, body).f54 = head;
  Entity& h = thing(w.g, head);
  h.f50 = static_cast<int16_t>(neck);
  h.f34 = static_cast<uint16_t>(f34);
  h.f36 = static_cast<uint16_t>(f36);
  h.f126 = static_cast<int16_t>(f126);
  h.f71 = static_cast<uint8_t>(f71);
  h.f69 = static_cast<uint8_t>(f69);
  uint16_t previous = head;
  std::vector<uint16_t> segments;
  for (int i = 0; i < 9; ++i) {
    const uint16_t s = make_part(w, 27, 234, 0, 0, 0);
    thing(w.g, previous).f54 = s;
    previous = s;
    segments.push_back(s);
  }
  std::cout << "head";
  place_m27_head(w, body, head);
  put(std::cout, thing(w.g, head));
  offset_m27_head(w, body, head);
  put(std::cout, thing(w.g, head));
  move_thing(w, head, static_cast<uint16_t>(hx), static_cast<uint16_t>(hy), static_cast<int16_t>(hz));
  place_m27_neck(w, body, head);
  for (const uint16_t s : segments) put(std::cout, thing(w.g, s));
  adjust_m27_head(w, body, head);
  put(std::cout, thing(w.g, head));
  std::cout << '\n';
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_multipart_dump") {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "m22") m22_case(in);
    if (kind == "head") head_case(in);
  }
  return 0;
}

}  // namespace multipart_oracle_dump
