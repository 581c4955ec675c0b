// Prints random inputs of the model 12 builder's site choice and what the engine makes of them, for
// vn2_m12_site_oracle.py: per table a line "T <flag bytes...>" and a line "S <width height...>",
// then lines "C <rand> <side> <hx> <hy> <hw> <hd> <r1> <r2> <shape> <x> <y> <margin x> <margin y>".
#include <cstdint>
#include <cstdio>
#include <vector>

#include "sim/engine/tables.hpp"
#include "sim/vn2/mob_m12.hpp"
#include "dump_main.hpp"

namespace vn2_m12_site_oracle_dump {

namespace {

uint32_t g_m12_dump_seed = 0x2468ACE1u;
uint32_t m12_dump_next() {
  g_m12_dump_seed = g_m12_dump_seed * 1664525u + 1013904223u;
  return g_m12_dump_seed >> 8;
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_vn2_m12_site_dump") {
  using namespace ruv::sim;
  for (int table = 0; table < 40; ++table) {
    std::vector<BldgParam> params(m12_dump_next() % 95);
    const uint32_t density = m12_dump_next() % 4;  // how many entries carry bit 1
    for (BldgParam& p : params) {
      p.flags = static_cast<uint8_t>(m12_dump_next() & ~2u);
      if (density != 0 && m12_dump_next() % (8 * density) == 0) p.flags |= 2;
    }
    std::vector<CastleShapeRow> shapes(m12_dump_next() % 90);
    for (CastleShapeRow& s : shapes) {
      s.width = static_cast<uint8_t>(m12_dump_next());
      s.height = static_cast<uint8_t>(m12_dump_next());
    }
    std::printf("T");
    for (const BldgParam& p : params) std::printf(" %u", static_cast<unsigned>(p.flags));
    std::printf("\nS");
    for (const CastleShapeRow& s : shapes) std::printf(" %u %u", static_cast<unsigned>(s.width), static_cast<unsigned>(s.height));
    std::printf("\n");
    for (int c = 0; c < 50; ++c) {
      const uint32_t rand = m12_dump_next() * 977u + m12_dump_next();
      const auto side = static_cast<uint8_t>(m12_dump_next() % 4);
      const auto hx = static_cast<uint16_t>(m12_dump_next()), hy = static_cast<uint16_t>(m12_dump_next());
      const auto hw = static_cast<uint16_t>(m12_dump_next() % 4096), hd = static_cast<uint16_t>(m12_dump_next() % 4096);
      const uint32_t r1 = m12_dump_next() * 31u, r2 = m12_dump_next() * 17u;
      const uint8_t shape = m12_house_shape(params, rand);
      const M12Site site = m12_house_site(shapes, shape, side, hx, hy, hw, hd, r1, r2);
      std::printf("C %u %u %u %u %u %u %u %u %u %u %u %d %d\n", rand, static_cast<unsigned>(side), static_cast<unsigned>(hx),
                  static_cast<unsigned>(hy), static_cast<unsigned>(hw), static_cast<unsigned>(hd), r1, r2,
                  static_cast<unsigned>(shape), static_cast<unsigned>(site.x), static_cast<unsigned>(site.y),
                  site.margin_x, site.margin_y);
    }
  }
  return 0;
}

}  // namespace vn2_m12_site_oracle_dump
