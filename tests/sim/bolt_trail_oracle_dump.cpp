// Fires first-game lightning bolts over flat ground with nothing in their way and prints, for
// bolt_trail_oracle.py, each bolt's start, the segments in the order the pool handed them out, the
// bolt's random word after the trail, the line it recorded and where its payload stands. Every
// fourth case runs in a full pool: no segment and no payload, the same draws and the same line.
//
// Usage: ruv_sim_bolt_trail_dump <seed> <cases>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/lightning_bolt.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace bolt_trail_oracle_dump {

namespace {

using namespace ruv::sim;

constexpr uint16_t kOwner = 65000;
constexpr uint8_t kPayload = 12;

uint16_t word_of(const std::array<uint8_t, 14>& line, size_t i) {
  return static_cast<uint16_t>(line[2 * i] | line[2 * i + 1] << 8);
}

void run_case(std::mt19937& rng, bool full_pool) {
  World w = ruv::test::make_test_world({.ground = 3});
  w.g.assets.rings = ruv::test::chebyshev_rings();
  ruv::test::install_test_sprite_sizes(w);
  reset_mob_chains(w.g.mob_chains, 20);
  w.g.wiz_chain.ids.clear();
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

  const auto x = static_cast<uint16_t>(pick(0, 65535));
  const auto y = static_cast<uint16_t>(pick(0, 65535));
  const auto z = static_cast<int16_t>(pick(100, 2500));
  const int16_t speed = static_cast<int16_t>(pick(0, 3) == 0 ? pick(-12, 12) : pick(-600, 600));
  const auto life = static_cast<uint32_t>(pick(0, 25));
  const auto heading = static_cast<uint16_t>(pick(0, 4095));
  const auto pitch = static_cast<uint16_t>(pick(0, 3) == 0 ? 0 : pick(0, 2047));
  const uint16_t bolt = *spawn_shot(w, 9, 9, x, y, z, 0, life, 7, 42);
  Entity& b = thing(w.g, bolt);
  b.f30 = heading;
  b.f32 = pitch;
  b.f128 = speed;
  b.id24 = kOwner;
  b.f69 = kPayload;
  b.rand = static_cast<uint32_t>(rng());
  std::printf("CASE %u %u %d %d %u %u %u %u %u %d\n", x, y, z, speed, life, heading, pitch, b.rand, bolt,
              w.g.chassis.ent_rand_width);

  if (full_pool)
    while (alloc_thing_slot(w)) {
    }
  const std::vector<uint16_t> free_before = w.g.free;
  tick_lightning_bolt(w, bolt, TickContext{});

  // The slots the pool handed out, in order: segments, then the payload.
  size_t taken = 0;
  for (auto it = free_before.rbegin(); it != free_before.rend(); ++it) {
    const Entity& e = thing(w.g, *it);
    if (e.class64 != kClassShot || e.f70 != 14) break;
    std::printf("SEG %u %u %u %d %d\n", *it, e.x, e.y, e.z, e.act_life);
    ++taken;
  }
  if (taken < free_before.size()) {
    const Entity& p = thing(w.g, free_before[free_before.size() - 1 - taken]);
    if (p.class64 == kClassEffect && p.model65 == kPayload) std::printf("PAYLOAD %u %u %d\n", p.x, p.y, p.z);
  }
  const std::array<uint8_t, 14>& line = w.g.bolt_fx.at(0);
  std::printf("END %u %d %u %u %d %u %d\n", thing(w.g, bolt).rand, full_pool ? 1 : 0, word_of(line, 3),
              word_of(line, 4), static_cast<int16_t>(word_of(line, 5)), word_of(line, 6),
              entity_hidden(thing(w.g, bolt)) ? 1 : 0);
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_bolt_trail_dump") {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ruv_sim_bolt_trail_dump <seed> <cases>\n");
    return 2;
  }
  std::mt19937 rng(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)));
  const int cases = std::atoi(argv[2]);
  for (int i = 0; i < cases; ++i) run_case(rng, i % 4 == 3);
  return 0;
}

}  // namespace bolt_trail_oracle_dump
