// Fires shots at a first-game creature through whole world ticks and prints every tick for
// fireball_oracle.py: fireballs (model 0, state 0) in even cases, creature missiles (model 14,
// state 15: speed ramp, strict rebound mode) in odd ones. It prints the shot's start, then per tick
// the creature (as the shot's scan sees it) and the shot, and at the end the blast and the
// creature's life before and after the blast.
//
// Usage: ruv_sim_fireball_dump <seed> <cases>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <string>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/tick.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/mobs.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace fireball_oracle_dump {

namespace {

using namespace ruv::sim;

constexpr uint16_t kCreatureModel = 10;  // an Emu
constexpr uint16_t kOwner = 900;

void run_case(std::mt19937& rng, bool fireball) {
  World w = ruv::test::make_test_world({.ground = 3});
  w.g.assets.rings = ruv::test::chebyshev_rings();
  ruv::test::install_test_sprite_sizes(w);
  std::fill(w.g.t.type.begin(), w.g.t.type.end(), 1);
  w.g.seat_view[0] = SeatView{0, 0, 60000, 60000, 0, 0, 0, 0};
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

  const auto cx = static_cast<uint16_t>(pick(20000, 40000));
  const auto cy = static_cast<uint16_t>(pick(20000, 40000));
  const uint16_t creature = *spawn_vn1_creature(w, kCreatureModel, cx, cy, 96);
  thing(w.g, creature).f58 = 30000;  // awake: it reads its mail

  const int distance = pick(1200, 4000);
  const size_t dir = static_cast<size_t>(pick(0, 2047));
  const auto sx = static_cast<uint16_t>(cx - ((distance * SIN_TABLE[dir]) >> 16));
  const auto sy = static_cast<uint16_t>(cy + ((distance * COS_TABLE[dir]) >> 16));
  const auto sz = static_cast<int16_t>(pick(200, 1500));
  const int16_t speed = static_cast<int16_t>(pick(300, 400));
  const uint16_t shot = fireball ? *spawn_shot(w, 0, 0, sx, sy, sz, speed, 21, 7, 42)
                                  : *spawn_shot(w, 14, 15, sx, sy, sz, speed, 21, 7, 42);
  const Entity& c = thing(w.g, creature);
  ShotAim aim;
  aim.owner = kOwner;
  aim.tx = static_cast<uint16_t>(c.x + pick(-250, 250));
  aim.ty = static_cast<uint16_t>(c.y + pick(-250, 250));
  aim.tz = static_cast<int16_t>(c.z + c.f78 + pick(-200, 200));
  aim.strength = 77;
  aim_shot_at(w, shot, aim);
  thing(w.g, shot).f128 = 384;

  const Entity& s = thing(w.g, shot);
  std::printf("S %u %u %u %d %u %u %d %d %d %d %u %u %u\n", s.f70, s.x, s.y, s.z, s.f30, s.f32, s.f126, s.f128, s.act_life,
              static_cast<int16_t>(s.f78), s.f80, s.f82, s.f84);
  int32_t life_before = 0;
  for (int t = 1; t <= 60; ++t) {
    life_before = thing(w.g, creature).act_life;
    world_tick_core(w, std::span<TickInput>{});
    const Entity& ce = thing(w.g, creature);
    const Entity& se = thing(w.g, shot);
    const bool done = se.class64 != kClassShot || (se.flags & kEntHidden) != 0;
    std::printf("T %d %u %u %d %d %u %u %u %u %u %d %d %d\n", t, ce.x, ce.y, ce.z, static_cast<int16_t>(ce.f78), ce.f80,
                ce.f82, ce.f84, se.x, se.y, se.z, se.f126, done ? 1 : 0);
    if (!done) continue;
    uint16_t blast = 0;
    for (size_t i = 1; i < w.g.ent.size(); ++i) {
      const Entity& e = w.g.ent[i];
      if (e.class64 == kClassEffect && e.model65 == 0 && e.id24 == kOwner) blast = static_cast<uint16_t>(i);
    }
    const Entity& b = thing(w.g, blast);
    std::printf("B %u %u %d %u\n", b.x, b.y, b.z, b.f44);
    world_tick_core(w, std::span<TickInput>{});
    world_tick_core(w, std::span<TickInput>{});
    std::printf("L %d %d\n", life_before, thing(w.g, creature).act_life);
    return;
  }
  std::printf("X\n");
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_fireball_dump") {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ruv_sim_fireball_dump <seed> <cases>\n");
    return 2;
  }
  std::mt19937 rng(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)));
  const int cases = std::atoi(argv[2]);
  for (int i = 0; i < cases; ++i) {
    std::printf("CASE %d\n", i);
    run_case(rng, i % 2 == 0);
  }
  return 0;
}

}  // namespace fireball_oracle_dump
