// Casts first-game shot spells from random poses and hands over flat ground of random height and
// prints each cast with where its shot started and the destination it was stamped with, for the
// independent model spell_cast_oracle.py.
//
// Usage: ruv_sim_spell_cast_dump <seed> <casts>. One line per cast:
// "<ground> <x> <y> <z> <heading> <pitch> <hand> <spell> <shot x> <shot y> <shot z> <dest x> <dest y> <site z>".
#include <cstdio>
#include <cstdlib>

#include "sim/vn1/spells.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace spell_cast_oracle_dump {

namespace {

using namespace ruv::sim;

struct Rng {
  uint64_t s;
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

constexpr uint8_t kStampSpells[] = {3, 7, 11, 15, 18, 20, 22};

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_spell_cast_dump") {
  if (argc != 3) return 2;
  Rng rng{std::strtoull(argv[1], nullptr, 10) * 2654435761ull + 7};
  const long count = std::strtol(argv[2], nullptr, 10);
  for (long i = 0; i < count; ++i) {
    const auto ground = static_cast<uint8_t>(rng.below(40));
    World w = ruv::test::make_test_world({.game = GameId::vn1, .pool_slots = 8, .ground = ground});
    const CastPose pose{static_cast<uint16_t>(rng.next()), static_cast<uint16_t>(rng.next()),
                        static_cast<int16_t>(static_cast<int32_t>(rng.below(1600)) - 200),
                        static_cast<uint16_t>(rng.below(4096)), static_cast<uint16_t>(rng.below(4096)), 0};
    const auto hand = static_cast<uint8_t>(rng.below(4));
    const uint8_t spell = kStampSpells[rng.below(sizeof kStampSpells)];
    cast_vn1_spell(w, 0, spell, 0, pose, hand);
    const Entity& e = w.g.ent[1];
    if (e.class64 != kClassShot) return 1;
    std::printf("%u %u %u %d %u %u %u %u %u %u %d %u %u %d\n", unsigned{ground}, unsigned{pose.x}, unsigned{pose.y},
                int{pose.z}, unsigned{pose.angle_a}, unsigned{pose.angle_b}, unsigned{hand}, unsigned{spell},
                unsigned{e.x}, unsigned{e.y}, int{e.z}, unsigned{e.dest_x}, unsigned{e.dest_y}, int{e.site_z});
  }
  return 0;
}

}  // namespace spell_cast_oracle_dump
