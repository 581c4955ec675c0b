// Fires first-game guided shots among random candidates on the wizard chain and the creature
// chains and prints, for target_search_oracle.py, the parameter table's scan ranges, each shot and
// its candidates as the search sees them, and what acquire_shot_target chose; then random turns
// through turn_step. Seat 0 has no vaskel: it stands at its record's point, tagged kSeatTag.
//
// Usage: ruv_sim_target_search_dump <seed> <cases>
//   SCAN <word 14 of rows 0..29>
//   CASE <model> <x> <y> <z> <heading> <pitch> <owner> <cruise> <max_life> <yaw limit> <scan> <pitch limit> <timer>
//   SEAT <x> <y> <z> <on the wizard chain> <invisible> <out of play>
//   W <cursor cut: 1 listed> <slot> <model> <x> <y> <z> <box_dz> <invisible> <owner>   (wizard chain, in order)
//   C <bucket> <cursor cut> <slot> <model> <x> <y> <z> <box_dz> <awake> <owner>      (creature chains, in order)
//   R <target> <aim heading> <aim pitch> <timer>
//   T <current> <wanted> <rate> <result>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/homing.hpp"
#include "sim/vn1/mobs.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace target_search_oracle_dump {

namespace {

using namespace ruv::sim;

constexpr uint16_t kSeatTag = 150;
constexpr uint16_t kUntouched = 0xBEEF;

struct Candidate {
  uint16_t x, y;
  int16_t z;
};

void run_case(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  World w = ruv::test::make_test_world({.pool_slots = 200, .ground = 1});
  reset_mob_chains(w.g.mob_chains, 20);
  w.g.wiz_chain.ids.clear();
  w.g.human_tag[0] = kSeatTag;

  const auto x = static_cast<uint16_t>(pick(0, 65535));
  const auto y = static_cast<uint16_t>(pick(0, 65535));
  const auto z = static_cast<int16_t>(pick(0, 3000));
  std::vector<Candidate> points;  // earlier points, for exact ties
  auto point = [&]() {
    if (!points.empty() && pick(0, 5) == 0) return points[static_cast<size_t>(pick(0, static_cast<int>(points.size()) - 1))];
    const int reach = pick(0, 3) == 0 ? 9000 : 5200;
    Candidate c{static_cast<uint16_t>(x + pick(-reach, reach)), static_cast<uint16_t>(y + pick(-reach, reach)),
                static_cast<int16_t>(pick(0, 3000))};
    points.push_back(c);
    return c;
  };

  const Candidate seat = point();
  w.g.seat_view[0].x = seat.x;
  w.g.seat_view[0].y = seat.y;
  w.g.seat_view[0].z = static_cast<uint16_t>(seat.z);
  // Owners: some candidates share one owner with the shot.
  std::vector<uint16_t> creature_owners;
  const int n_wizards = pick(0, 8), n_creatures = pick(0, 14);
  std::vector<uint16_t> wizards, creatures;
  for (int i = 0; i < n_wizards; ++i) {
    const Candidate c = point();
    const auto model = static_cast<uint8_t>(pick(0, 5) == 0 ? 0 : pick(1, 3));
    const uint16_t e = *ruv::test::spawn_test_thing(w, kClassWizard, model, c.x, c.y, c.z);
    thing(w.g, e).f78 = static_cast<uint16_t>(pick(0, 4) == 0 ? 0 : pick(-300, 600));
    if (pick(0, 6) == 0) thing(w.g, e).flags |= kEntInvisible;
    thing(w.g, e).id24 = static_cast<uint16_t>(pick(0, 3) == 0 ? 7777 : e);
    wizards.push_back(e);
  }
  for (int i = 0; i < n_creatures; ++i) {
    const Candidate c = point();
    const uint16_t e = *ruv::test::spawn_test_thing(w, kClassCreature, static_cast<uint8_t>(pick(0, 16)), c.x, c.y, c.z);
    thing(w.g, e).f78 = static_cast<uint16_t>(pick(0, 4) == 0 ? 0 : pick(-300, 600));
    thing(w.g, e).f58 = static_cast<int16_t>(pick(0, 4) == 0 ? 0 : pick(1, 250));
    thing(w.g, e).id24 = static_cast<uint16_t>(pick(0, 3) == 0 ? 7777 : e);
    thing(w.g, e).type_row = static_cast<uint8_t>(pick(0, 35));
    creatures.push_back(e);
  }
  // The shot and its owner: a seat, an entity beyond the pool, the shared owner or a creature.
  const bool lightning = pick(0, 3) == 0;
  const uint16_t shot = *spawn_shot(w, lightning ? 9 : 0, 0, x, y, z, 384, static_cast<uint32_t>(pick(0, 30)), 7, 42);
  Entity& s = thing(w.g, shot);
  s.f30 = static_cast<uint16_t>(pick(0, 2047));
  s.f32 = static_cast<uint16_t>(pick(0, 2) == 0 ? pick(0, 2047) : (2048 + pick(-150, 150)) % 2048);
  s.f128 = static_cast<int16_t>(pick(-50, 700));
  s.f26 = static_cast<int16_t>(pick(-5, 40));
  s.f146 = kUntouched;
  s.f34 = kUntouched;
  s.f36 = kUntouched;
  switch (pick(0, 3)) {
    case 0: s.id24 = kSeatTag; break;
    case 1: s.id24 = static_cast<uint16_t>(pick(200, 65535)); break;
    case 2: s.id24 = 7777; break;
    default: s.id24 = creatures.empty() ? kSeatTag : creatures[static_cast<size_t>(pick(0, n_creatures - 1))];
  }
  const uint16_t yaw_limit = pick(0, 3) == 0 ? 256 : 113;
  const bool scan = pick(0, 4) != 0;
  const auto pitch_limit = static_cast<uint16_t>(pick(0, 2) == 0 ? 113 : pick(0, 1024));

  // Chains: the wizards in a shuffled order, the creatures in random buckets; cursors may cut.
  std::shuffle(wizards.begin(), wizards.end(), rng);
  w.g.wiz_chain.ids = wizards;
  w.g.wiz_chain.cursor = pick(0, 3) == 0 ? static_cast<uint64_t>(pick(0, n_wizards)) : kUnlimitedCursor;
  std::vector<int> bucket_of(creatures.size());
  for (size_t i = 0; i < creatures.size(); ++i) {
    bucket_of[i] = pick(0, 19);
    w.g.mob_chains.chains[static_cast<size_t>(bucket_of[i])].push_back(creatures[i]);
  }
  for (size_t b = 0; b < 20; ++b)
    if (pick(0, 5) == 0) w.g.mob_chains.cursors[b] = static_cast<uint64_t>(pick(0, 3));

  std::printf("CASE %u %u %u %d %u %u %u %d %u %u %d %u %d\n", s.model65, x, y, z, s.f30, s.f32, s.id24, s.f128,
              s.max_life, yaw_limit, scan ? 1 : 0, pitch_limit, s.f26);
  const SeatPoint at = seat_position(w, TickContext{}, 0);
  std::printf("SEAT %u %u %d %d %d %u\n", at.x, at.y, at.z, seat_thing_on_wiz_chain(w, 0) ? 1 : 0,
              seat_is_invisible(w, 0) ? 1 : 0, w.lost);
  for (size_t i = 0; i < wizards.size(); ++i) {
    const Entity& e = thing(w.g, wizards[i]);
    std::printf("W %d %u %u %u %u %d %d %d %u\n", i < w.g.wiz_chain.cursor ? 1 : 0, wizards[i], e.model65, e.x, e.y, e.z,
                static_cast<int16_t>(e.f78), (e.flags & kEntInvisible) != 0 ? 1 : 0, e.id24);
  }
  for (size_t b = 0; b < 20; ++b) {
    const auto& chain = w.g.mob_chains.chains[b];
    for (size_t i = 0; i < chain.size(); ++i) {
      const Entity& e = thing(w.g, chain[i]);
      std::printf("C %zu %d %u %u %u %u %d %d %d %u\n", b, i < w.g.mob_chains.cursors[b] ? 1 : 0, chain[i], e.model65, e.x,
                  e.y, e.z, static_cast<int16_t>(e.f78), e.f58, e.id24);
    }
  }
  // The owner's parameter row, when the owner is a creature.
  if (s.id24 < w.g.ent.size() && s.id24 != kSeatTag) std::printf("O %u\n", thing(w.g, s.id24).type_row);
  acquire_shot_target(w, shot, TickContext{}, yaw_limit, scan, pitch_limit);
  const Entity& out = thing(w.g, shot);
  std::printf("R %u %u %u %d\n", out.f146, out.f34, out.f36, out.f26);
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_target_search_dump") {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ruv_sim_target_search_dump <seed> <cases>\n");
    return 2;
  }
  std::mt19937 rng(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)));
  const int cases = std::atoi(argv[2]);
  std::printf("SCAN");
  for (uint8_t row = 0; row < kVn1ParamsRows; ++row) std::printf(" %d", vn1_creature_params(row).scan_range);
  std::printf("\n");
  for (int i = 0; i < cases; ++i) run_case(rng);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int i = 0; i < 10 * cases; ++i) {
    const auto c = static_cast<uint16_t>(pick(0, 2047));
    uint16_t wanted = static_cast<uint16_t>(pick(0, 2047));
    if (pick(0, 4) == 0) wanted = static_cast<uint16_t>((c + 1024) % 2048);  // half turns
    if (pick(0, 8) == 0) wanted = c;
    const auto rate = static_cast<int16_t>(pick(0, 3) == 0 ? pick(1000, 1100) : pick(0, 300));
    std::printf("T %u %u %d %u\n", c, wanted, rate, turn_step(c, wanted, rate));
  }
  return 0;
}

}  // namespace target_search_oracle_dump
