// Runs the archer's latch update over random latches, pools and tick codes, for
// m15_latch_oracle.py.
//
// Usage: ruv_sim_m15_latch_dump <seed> <cases>
// One line per case:
//   <pool classes, 16 numbers> <pool states, 16> <mount> <armed> <value> <saved armed> <saved value>
//   <pending> <slot> <mark> <n> <code> <shooting> <clearance> -> the seven latch words after
#include <cstdio>
#include <cstdlib>
#include <random>

#include "sim/engine/pool.hpp"
#include "sim/vn2/mob_m15.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace m15_latch_oracle_dump {

using namespace ruv::sim;

namespace {

constexpr int kPool = 16;

void print_latch(const M27V34Slot& l) {
  std::printf(" %u %u %u %u %u %u %u", l.armed, l.value, l.saved_armed, l.saved_value, unsigned{l.pending},
              unsigned{l.slot}, unsigned{l.mark});
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_m15_latch_dump") {
  if (argc != 3) {
    std::fprintf(stderr, "error: usage: ruv_sim_m15_latch_dump <seed> <cases>\n");
    return 2;
  }
  std::mt19937 rng(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)));
  const long cases = std::strtol(argv[2], nullptr, 10);
  auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  World w = ruv::test::make_test_world({.game = GameId::vn2, .pool_slots = kPool, .ground = 2});
  const uint8_t codes[] = {0, 1, 2, 3, 4, 6};
  const uint8_t classes[] = {0, 0, 0, 3, 5, 5, 10};
  const uint8_t states[] = {0, 121, 180, 233, 234};
  for (long i = 0; i < cases; ++i) {
    // Mostly empty pools, so that both answers of the between test come up.
    const bool sparse = pick(0, 1) == 0;
    for (int k = 0; k < kPool; ++k) {
      Entity& e = w.g.ent[k];
      e.class64 = sparse && pick(0, 3) != 0 ? 0 : classes[pick(0, 6)];
      e.f70 = states[pick(0, 4)];
    }
    const auto mount = static_cast<uint16_t>(pick(0, kPool - 1));
    w.g.vn2_pinned[0] = mount;
    w.g.vn1_pinned[0] = static_cast<uint16_t>(pick(0, mount));
    M27V34Slot& l = w.g.m27_v34_slot;
    l.armed = pick(0, 2) == 0 ? 0 : static_cast<uint32_t>(rng());
    l.value = static_cast<uint32_t>(rng());
    l.saved_armed = pick(0, 1) == 0 ? 0 : static_cast<uint32_t>(rng());
    l.saved_value = static_cast<uint32_t>(rng());
    l.pending = static_cast<uint16_t>(pick(0, 5) == 0 ? pick(2, 65535) : pick(0, 1));
    l.slot = static_cast<uint16_t>(pick(0, 3) == 0 ? pick(0, 65535) : pick(0, kPool - 1));
    l.mark = static_cast<uint8_t>(pick(0, 255));
    const auto n = static_cast<uint16_t>(pick(1, kPool - 1));
    const uint8_t code = codes[pick(0, 5)];
    const bool shooting = code != 3 && pick(0, 3) == 0;
    const auto clearance = static_cast<int16_t>(static_cast<int32_t>(pick(0, 65535)) - 32768);
    for (int k = 0; k < kPool; ++k) std::printf("%u ", unsigned{w.g.ent[k].class64});
    for (int k = 0; k < kPool; ++k) std::printf("%u ", unsigned{w.g.ent[k].f70});
    std::printf("%u", unsigned{pinned_vaskel_slot(w.g, 0)});
    print_latch(l);
    std::printf(" %u %u %d %d ->", unsigned{n}, unsigned{code}, shooting ? 1 : 0, int{clearance});
    m15_latch_update(w, n, static_cast<M15Code>(code), shooting, clearance);
    print_latch(l);
    std::printf("\n");
  }
  return 0;
}

}  // namespace m15_latch_oracle_dump
