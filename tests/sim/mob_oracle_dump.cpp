// Random first-game pools for mob_oracle.py: "awake" runs the awake pass several times over
// a random pool and prints the pool and every entity's awake, f59 and raw48 after each pass;
// "scan" prints a random layout around one creature and the targets scan_vn1_targets and
// seek_leader choose.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/vn1/awake.hpp"
#include "sim/vn1/mob_behaviours.hpp"
#include "sim/vn1/mobs.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace mob_oracle_dump {

namespace {

using namespace ruv::sim;

// Centre of the 16-bit coordinate range, so the spreads used in this tool stay clear of the wrap
// at 0 and 65535.
constexpr uint16_t kMid = 0x8000;

// Both ends are included: a spread of 9000 gives 23768 to 41768. The spread must stay below 32768,
// or the top end wraps to 0.
uint16_t near_mid(std::mt19937& rng, uint32_t spread) {
  return static_cast<uint16_t>(kMid - spread + rng() % (2 * spread + 1));
}

// All input comes from one generator, so adding, removing or moving a draw changes everything
// after it for the same seed.
void awake(uint32_t seed) {
  std::mt19937 rng(seed);
  const uint64_t pool = 40 + rng() % 40;
  World w = ruv::test::make_test_world({.pool_slots = pool});
  // The repeats are weights: 5 comes up three times in seven, 10 twice. A 0 skips the spawn, so
  // fewer entities than slots are made.
  static constexpr uint8_t kClasses[] = {0, 5, 5, 5, 10, 10, 3};
  static constexpr uint8_t kEffects[] = {39, 40, 45};
  for (size_t i = 1; i < pool; ++i) {
    const uint8_t cls = kClasses[rng() % std::size(kClasses)];
    if (cls == 0) continue;
    const uint8_t model = cls == 5 ? static_cast<uint8_t>(rng() % 17) : cls == 10 ? kEffects[rng() % 3] : 1;
    const auto slot = *ruv::test::spawn_test_thing(w, cls, model, near_mid(rng, 9000), near_mid(rng, 9000));
    Entity& e = thing(w.g, slot);
    e.act_life = rng() % 5 == 0 ? -1 : static_cast<int32_t>(rng() % 3);
    e.f70 = rng() % 6 == 0 ? 120 : static_cast<uint8_t>(rng() % 102);
    const uint32_t pick = rng() % 4;
    // Four equally likely shapes: zero, 0 to 19, a multiple of 0x100 with an empty low byte (0x100
    // to 0x300), or 0 to 2.
    e.f58 = static_cast<int16_t>(pick == 0 ? 0 : pick == 1 ? rng() % 20 : pick == 2 ? 0x100 * (1 + rng() % 3) : rng() % 3);
    e.f59 = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 4 : 0);
    e.raw48 = static_cast<uint16_t>(rng() % 7);
  }
  // Chains point forward, so they end.
  for (size_t i = 1; i + 1 < pool; ++i) {
    if (rng() % 3 != 0) continue;
    // The link lands between i + 1 and pool - 1. With pool 40 and i 38 the modulus is 1 and the
    // link is 39; the loop's bound keeps the modulus from reaching 0. The target may be an empty
    // slot.
    thing(w.g, i).f54 = static_cast<uint16_t>(i + 1 + rng() % (pool - 1 - i));
  }
  // Half the cases use 6144 squared, the rest a random squared distance.
  w.g.chassis.awake_gate_sq = static_cast<uint32_t>(rng() % 2 == 0 ? 37748736 : 1000 + rng() % 50000000);
  std::vector<std::pair<uint16_t, uint16_t>> points;
  // Zero points is a wanted case too: the passes then run with an empty list.
  const uint32_t n_points = rng() % 4;
  for (uint32_t k = 0; k < n_points; ++k) points.emplace_back(near_mid(rng, 12000), near_mid(rng, 12000));
  // Some wake points sit exactly at the gate of an entity.
  if (!points.empty() && rng() % 2 == 0) {
    for (size_t i = 1; i < pool; ++i)
      if (w.g.ent[i].class64 == 5) {
        w.g.chassis.awake_gate_sq = 1000u * 1000u;
        // 600 and 800 are the legs of a right triangle with hypotenuse 1000, so the squared
        // distance is 360000 + 640000, exactly the gate set above. This shows whether the
        // comparison includes equality. Only the first class 5 entity is used.
        points[0] = {static_cast<uint16_t>(w.g.ent[i].x + 600), static_cast<uint16_t>(w.g.ent[i].y + 800)};
        break;
      }
  }
  TickContext context;
  context.rule_options[2] = static_cast<uint8_t>(rng() % 2);
  context.strict_retail = static_cast<uint8_t>(rng() % 4 == 0);
  std::printf("pool %llu gate %u option %u strict %u\n", static_cast<unsigned long long>(pool),
              w.g.chassis.awake_gate_sq, context.rule_options[2], context.strict_retail);
  for (const auto& [x, y] : points) std::printf("wake %u %u\n", x, y);
  // The starting state must be printed before the first pass, which changes the entities in place.
  // Empty slots are listed too.
  for (size_t i = 1; i < pool; ++i) {
    const Entity& e = w.g.ent[i];
    std::printf("ent %zu %u %u %d %u %u %u %u %u %u %u\n", i, e.class64, e.model65, e.act_life, e.f70,
                static_cast<uint16_t>(e.f58), e.f59, e.raw48, e.f54, e.x, e.y);
  }
  // Each pass starts from the state the last one left, with the same points and context, so the
  // first differing pass shows where two implementations part.
  for (int pass = 0; pass < 24; ++pass) {
    vn1_awake_pass(w, context, points);
    std::printf("pass %d\n", pass);
    for (size_t i = 1; i < pool; ++i) {
      const Entity& e = w.g.ent[i];
      std::printf("got %zu %u %u %u\n", i, static_cast<uint16_t>(e.f58), e.f59, e.raw48);
    }
  }
}

void scan(uint32_t seed) {
  std::mt19937 rng(seed);
  World w = ruv::test::make_test_world({.pool_slots = 200});
  w.g.seat_view[0].dead_copy = 1;  // the seat is out: only the wizard chain is scanned
  static constexpr uint8_t kModels[] = {1, 2, 4, 5, 7, 8, 9, 10, 11, 15, 16};
  const uint8_t model = kModels[rng() % std::size(kModels)];
  const uint16_t me = *spawn_vn1_creature(w, model, kMid, kMid, 0);
  Entity& s = thing(w.g, me);
  s.f30 = static_cast<uint16_t>(rng() % 2048);
  const CreatureParamsVn1& row = vn1_creature_params(s.type_row);
  // Positions reach 400 past the scan range on each axis, so candidates fall on both sides of the
  // limit.
  const uint32_t spread = static_cast<uint32_t>(row.scan_range) + 400;
  const uint32_t wizards = 1 + rng() % 20;
  for (uint32_t k = 0; k < wizards; ++k) {
    const auto id = *ruv::test::spawn_test_thing(w, kClassWizard, static_cast<uint8_t>(rng() % 4), near_mid(rng, spread),
                                                  near_mid(rng, spread));
    Entity& c = thing(w.g, id);
    if (rng() % 5 == 0) c.flags |= kEntInvisible;
    if (rng() % 6 == 0) c.id24 = me;
    else if (rng() % 3 == 0) c.id24 = static_cast<uint16_t>(1 + rng() % 199);
  }
  // A rival entry may name any slot, including an empty one or one that holds no wizard.
  for (uint8_t k = 0; k < 8; ++k) w.g.rival_ents[k] = static_cast<uint16_t>(rng() % 3 == 0 ? 0 : 1 + rng() % 199);
  for (auto& b : w.g.rival_wanted) b = static_cast<uint8_t>(rng() % 2 == 0 ? 0 : rng() % 3);
  const uint32_t kin = rng() % 12;
  for (uint32_t k = 0; k < kin; ++k) {
    const auto id = spawn_vn1_creature(w, model, near_mid(rng, spread), near_mid(rng, spread), 0);
    // The spawn can come back empty, so the id is tested first; a failed spawn also skips the
    // draw.
    if (id && rng() % 3 == 0) thing(w.g, *id).f52 = static_cast<uint16_t>(1 + rng() % 5);
  }
  // Must follow the last spawn, since the scans and the listings below read the chains, and must
  // precede the cursor draw, which depends on the chain's length.
  ruv::test::rebuild_test_chains(w);
  // Some creatures are cut off by the chains' cursors.
  if (rng() % 3 == 0) w.g.wiz_chain.cursor = rng() % (w.g.wiz_chain.ids.size() + 1);
  std::printf("me %u %u %u %u %d %d %u\n", me, s.x, s.y, s.f30, row.scan_range, row.scan_half_angle, s.id24);
  for (const uint16_t id : w.g.wiz_chain.ids) {
    const Entity& c = w.g.ent[id];
    std::printf("wiz %u %u %u %u %u %u\n", id, c.x, c.y, c.model65, c.id24, c.flags & kEntInvisible ? 1 : 0);
  }
  // The clamp only shortens the output: a 200-slot pool cannot fill a chain that long, so any
  // larger cursor is equally past its end.
  std::printf("cursor %llu\n", static_cast<unsigned long long>(std::min<uint64_t>(w.g.wiz_chain.cursor, 100000)));
  std::printf("rivals");
  for (const uint16_t r : w.g.rival_ents) std::printf(" %u", r);
  std::printf("\nwanted");
  for (const uint8_t b : w.g.rival_wanted) std::printf(" %u", b);
  std::printf("\n");
  for (const uint16_t id : w.g.mob_chains.chains[model]) {
    const Entity& c = w.g.ent[id];
    std::printf("kin %u %u %u %u\n", id, c.x, c.y, c.f52);
  }
  for (const auto& [see, wanted] : std::vector<std::pair<bool, bool>>{{false, false}, {true, false}, {true, true}}) {
    const std::optional<uint16_t> found = scan_vn1_targets(w, me, {}, see, wanted);
    // A result of 0 stands for no target. The third number is 1 only for model 8 in the runs with
    // see set.
    std::printf("scan %d %d %d %u\n", see, wanted, model == 8 && see, found.value_or(0));
  }
  // Runs last because its choice is read back from the creature's own f52, after the scans have
  // used the untouched layout.
  seek_leader(w, me, static_cast<uint8_t>(model * 6));
  std::printf("leader %u\n", thing(w.g, me).f52);
}

}  // namespace

// mob_oracle_dump <awake|scan> <first seed> <count>: one case per seed, each after a "case <seed>"
// line.
RUV_SIM_DUMP_MAIN("ruv_sim_mob_dump") {
  if (argc != 4) return 2;
  const std::string mode = argv[1];
  if (mode != "awake" && mode != "scan") return 2;
  const auto first = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  // Text that is not a number parses as 0, and a count of 0 prints nothing and still exits with 0.
  const auto count = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  // Each case builds its own generator and world, so first 10 with count 3 runs 10, 11 and 12, and
  // seed 12 can be repeated alone with count 1.
  for (uint32_t seed = first; seed < first + count; ++seed) {
    std::printf("case %u\n", seed);
    if (mode == "awake") awake(seed);
    else scan(seed);
  }
  return 0;
}

}  // namespace mob_oracle_dump
