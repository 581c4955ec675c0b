// Rolls second-game bouncing balls (state 16) over a bowl with a pond for vn2_ball_oracle.py. The
// ground: height 4 + 5 per cell of Chebyshev distance from cell (150, 150), plus 0..3 of bumps
// from a fixed word per cell, tile 0 (water) within 2 cells of the centre, tile 2 elsewhere.
// Prints the height plane, then per case the start and per tick the ball (position, speeds,
// splash counter, finished flag) and every model-6 effect it made, until it finishes.
//
// Usage: ruv_sim_vn2_ball_dump
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/engine/pool.hpp"
#include "sim/vn2/orb.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace vn2_ball_oracle_dump {

namespace {

using namespace ruv::sim;

constexpr int kCentre = 150;

void shape_bowl(World& w) {
  uint32_t bump = 12345;
  for (int cy = 0; cy < 256; ++cy) {
    for (int cx = 0; cx < 256; ++cx) {
      bump = bump * 1103515245u + 12345u;
      const int d = std::max(std::abs(cx - kCentre), std::abs(cy - kCentre));
      const auto cell = static_cast<size_t>(cy << 8 | cx);
      w.g.t.height[cell] = static_cast<uint8_t>(std::min(4 + 5 * d + static_cast<int>(bump >> 30), 200));
      w.g.t.type[cell] = d <= 2 ? 0 : 2;
    }
  }
}

struct BallCase {
  uint16_t x, y;
  int16_t above;  // start height above the ground
  int16_t vx, vy, vz;
};

void run_case(const BallCase& c, int index) {
  World w = ruv::test::make_vn2_test_world({.pool_slots = 2000});
  shape_bowl(w);
  const auto ball = *ruv::test::spawn_test_thing(w, kClassEffect, 9, c.x, c.y, 0);
  Entity& b = w.g.ent[ball];
  b.f70 = 16;
  b.z = static_cast<int16_t>(w.g.t.height[(c.y & 0xFF00) | (c.x >> 8)] * 32 + c.above);
  b.dest_x = static_cast<uint16_t>(c.vx);
  b.dest_y = static_cast<uint16_t>(c.vy);
  b.f44 = static_cast<uint16_t>(c.vz);
  b.max_life = 400;
  b.act_life = 400;
  b.id24 = 77;
  std::printf("case %d %u %u %d %d %d %d %d\n", index, b.x, b.y, b.z, c.vx, c.vy, c.vz, b.act_life);
  for (int t = 1; t <= 420; ++t) {
    const std::vector<uint16_t> free_before = w.g.free;
    tick_vn2_ball(w, ball);
    const Entity& e = w.g.ent[ball];
    std::printf("tick %d %u %u %d %d %d %d %d %d\n", t, e.x, e.y, e.z, static_cast<int16_t>(e.dest_x),
                static_cast<int16_t>(e.dest_y), static_cast<int16_t>(e.f44), e.f26, (e.flags & kEntHidden) != 0);
    for (size_t i = 1; i < w.g.ent.size(); ++i) {
      const Entity& m = w.g.ent[i];
      if (i == ball || m.class64 != kClassEffect || std::find(free_before.begin(), free_before.end(), i) == free_before.end())
        continue;
      std::printf("made %u %u %u %d %d %d %u\n", unsigned{m.model65}, m.x, m.y, m.z, m.act_life, m.f140, m.id24);
    }
    if ((e.flags & kEntHidden) != 0) break;
  }
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_vn2_ball_dump") {
  World w = ruv::test::make_vn2_test_world({.pool_slots = 16});
  shape_bowl(w);
  std::string hex;
  static const char* kDigits = "0123456789abcdef";
  for (const uint8_t h : w.g.t.height) {
    hex += kDigits[h >> 4];
    hex += kDigits[h & 15];
  }
  std::printf("plane %s\n", hex.c_str());
  const BallCase cases[] = {
      {150 * 256 + 3000, 150 * 256 + 200, 600, 0, 0, 100},   // on the east slope, dropped
      {150 * 256 - 2500, 150 * 256 - 2600, 0, 40, 0, 0},     // rolling across the north-west flank
      {150 * 256 + 40, 150 * 256 - 5000, 2000, 80, 80, 256},  // thrown high over the slope
      {150 * 256 + 6000, 150 * 256 + 6000, 300, -80, 20, -50},
      {150 * 256 - 7000, 150 * 256 + 900, 0, 0, 0, 0},         // resting on a slope
  };
  int index = 0;
  for (const BallCase& c : cases) run_case(c, index++);
  return 0;
}

}  // namespace vn2_ball_oracle_dump
