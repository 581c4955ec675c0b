// Lands dying first-game seats that keep their spells (one cosmetic jar per owned token) and asks
// random duel tethers for their term, printing both for the independent model
// seat_scatter_oracle.py.
//
// Usage: ruv_sim_seat_scatter_dump <seed> <cases>. Lines:
// "scatter <form> <word> <jar count> <dx> <dy> <timer> ..." with form 16 (the vaskel's word in a
// world of 16-bit entity words) or 32 (a seat without a vaskel: the world's word), the jars in the
// order they were made; "tether <rest> <dx> <dy> <dz> <alive> <running> <heading> <pull>" or
// "tether <rest> <dx> <dy> <dz> <alive> <running> break".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sim/engine/human_drive.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seat_life.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn1/spells.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace seat_scatter_oracle_dump {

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

constexpr uint16_t kAt = 0x8000;

void scatter_case(Rng& rng) {
  const bool thing_word = rng.below(2) == 0;
  World w = ruv::test::make_test_world({.game = GameId::vn1, .pool_slots = 64});
  w.rule_options[7] = 1;
  if (thing_word) {
    w.g.chassis.ent_rand_width = 1;
    ruv::test::add_test_vaskel(w, 0, kAt, kAt, 0);
  } else {
    w.seat_fallback[0] = SeatPoint{kAt, kAt, 0};
  }
  const uint32_t count = 1 + rng.below(5);
  std::vector<uint8_t> spells;
  while (spells.size() < count) {
    const auto s = static_cast<uint8_t>(rng.below(24));
    if (std::find(spells.begin(), spells.end(), s) == spells.end()) spells.push_back(s);
  }
  for (const uint8_t s : spells) add_ring_token(w.vn1_acq, 0, *grant_vn1_seat_token(w, 0, s));
  set_seat_state(w, 0, 1);
  const uint16_t v = w.vn1_seat_vaskels[0];
  const uint32_t word = thing_word ? rng.below(65536) : rng.next();
  (v != 0 ? w.g.ent[v].rand : w.g.rand) = word;
  std::vector<uint8_t> before(w.g.ent.size());
  for (size_t i = 0; i < w.g.ent.size(); ++i) before[i] = w.g.ent[i].class64;
  seat_death_phase(w, 0, TickPose{kAt, kAt, 0, 0, 0, 0}, false);
  std::printf("scatter %d %u %u", thing_word ? 16 : 32, word, count);
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    const Entity& e = w.g.ent[i];
    if (before[i] != 0 || e.class64 != kClassVn1Spell) continue;
    std::printf(" %d %d %d", int{static_cast<int16_t>(static_cast<uint16_t>(e.x - kAt))},
                int{static_cast<int16_t>(static_cast<uint16_t>(e.y - kAt))}, int{e.f26});
  }
  std::printf("\n");
}

void tether_case(Rng& rng) {
  World w = ruv::test::make_test_world({.game = GameId::vn1, .pool_slots = 16});
  const bool running = rng.below(8) != 0;
  const bool alive = rng.below(8) != 0;
  const uint16_t token = *ruv::test::spawn_test_thing(w, kClassVn2Token, 14, 0, 0, 0);
  thing(w.g, token).f26 = running ? 9 : 0;
  w.vn2_book.books[0].tokens[14] = token;
  const auto dx = static_cast<int32_t>(rng.below(12001)) - 6000;
  const auto dy = static_cast<int32_t>(rng.below(12001)) - 6000;
  const auto dz = static_cast<int32_t>(rng.below(8001)) - 4000;
  const uint32_t rest = rng.below(5000);
  const uint16_t partner = *ruv::test::spawn_test_thing(w, kClassWizard, 1, static_cast<uint16_t>(kAt + dx),
                                                        static_cast<uint16_t>(kAt + dy), static_cast<int16_t>(dz));
  thing(w.g, partner).act_life = alive ? 10 : -1;
  uint8_t row[12] = {1, 0, 0, 0};
  std::memcpy(row + 4, &rest, 4);
  std::memcpy(row + 8, &partner, 2);
  row[10] = static_cast<uint8_t>(rng.below(4));
  std::memcpy(w.spell_effect_rows[0].data(), row, 12);
  const auto term = duel_tether_input(w, 0, SeatPoint{kAt, kAt, 0});
  std::printf("tether %u %d %d %d %d %d", rest, dx, dy, dz, alive ? 1 : 0, running ? 1 : 0);
  if (term) {
    std::printf(" %u %d\n", unsigned{term->heading}, int{term->pull});
  } else {
    std::printf(" break\n");
  }
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_seat_scatter_dump") {
  if (argc != 3) return 2;
  Rng rng{std::strtoull(argv[1], nullptr, 10) * 2654435761ull + 11};
  const long count = std::strtol(argv[2], nullptr, 10);
  for (long i = 0; i < count; ++i) {
    scatter_case(rng);
    tether_case(rng);
  }
  return 0;
}

}  // namespace seat_scatter_oracle_dump
