// Random cases of the rival rules for rival_oracle.py, one line each with its inputs and the
// engine's answer: the casting cone, hate drift, the hate test, the poverty latch of spending, the
// castle scout and the turn step. The switches (RUV_NO_VN1_HATE_SIGNED_WRAP,
// RUV_NO_VN1_RIVAL_POVERTY_SIGNED_PURSE, RUV_NO_TURN_TIE) are the caller's environment.
//
// Usage: ruv_sim_rival_oracle_dump <seed> <cases>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "sim/engine/pool.hpp"
#include "sim/vn1/rivals.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace rival_oracle_dump {

namespace {

using namespace ruv::sim;

// pick dereferences this pointer without testing it, so it has to be set before the first random
// case. The main function does that; cone_cases draws nothing and would run without it.
std::mt19937* g_rng = nullptr;
// Both ends are included, and lo must not exceed hi. The standard leaves the distribution's
// algorithm open, so one seed can give different cases with another standard library.
int64_t pick(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(*g_rng); }

void cone_cases() {
  // The range runs two past each end of 0..255, so accuracies that do not fit a byte get an answer
  // too.
  for (int a = -2; a <= 257; ++a) std::printf("CONE %d %u\n", a, rival_cone(static_cast<int16_t>(a)));
}

void drift_case() {
  RivalVn1 r;
  r.temper = static_cast<int16_t>(pick(0, 3) == 0 ? pick(-300, 600) : pick(0, 255));
  std::string in;
  for (size_t k = 0; k < 8; ++k) {
    const int64_t kind = pick(0, 4);
    // One hate in five is exactly 24607 and one in five lies within 24600..24620, where a single
    // drift step can reach that value. The other three in five are drawn from the whole 16-bit
    // range.
    r.hate[k] = static_cast<uint16_t>(kind == 0 ? 24607 : kind == 1 ? pick(24600, 24620) : pick(0, 65535));
    r.enemy[k] = static_cast<uint8_t>(pick(0, 3) == 0 ? pick(1, 255) : 0);
    in += " " + std::to_string(r.hate[k]) + " " + std::to_string(r.enemy[k]);
  }
  // The drift changes r.hate in place, so the inputs have to be in the string before this call.
  drift_rival_hate(r);
  std::printf("DRIFT %d%s ->", r.temper, in.c_str());
  for (const uint16_t h : r.hate) std::printf(" %u", h);
  std::printf("\n");
}

void hate_case() {
  RivalVn1 r;
  r.temper = static_cast<int16_t>(pick(0, 3) == 0 ? pick(-32768, 32767) : pick(0, 255));
  const auto wn = static_cast<uint8_t>(pick(0, 7));
  r.hate[wn] = static_cast<uint16_t>(pick(0, 65535));
  const int64_t kind = pick(0, 3);
  const auto capacity = static_cast<int32_t>(kind == 0 ? pick(INT32_MIN, INT32_MAX) : kind == 1 ? pick(-5000, 5000) : pick(0, 2000000));
  // The line gives the hate but not the slot wn it sits in, so a reader can only reproduce the
  // answer if it is the same for all eight slots.
  std::printf("HATE %d %u %d %d\n", r.temper, r.hate[wn], capacity, rival_hate_test(r, wn, capacity) ? 1 : 0);
}

void poverty_case() {
  World w = ruv::test::make_test_world({.game = GameId::vn1, .pool_slots = 64});
  w.rivals.resize(1);
  RivalVn1& r = w.rivals[0];
  const int64_t kind = pick(0, 3);
  r.mana_max = static_cast<int32_t>(kind == 0 ? pick(INT32_MIN, INT32_MAX) : kind == 1 ? pick(0, 16000) : pick(0, 400000));
  std::printf("POOR %d", r.mana_max);
  // The latch r.poor carries over from one purse to the next, so the twelve entries of a line must
  // be replayed in order.
  for (int step = 0; step < 12; ++step) {
    // The max keeps the bounds in order when mana_max is negative: with mana_max -7 the draw is
    // from -100..100.
    r.mana = static_cast<int32_t>(pick(0, 5) == 0 ? pick(INT32_MIN, INT32_MAX) : pick(-100, std::max<int64_t>(r.mana_max, 100)));
    const RivalSpend s = rival_can_spend(w, 0, false);
    std::printf(" %d:%s:%u", r.mana, s.spell ? std::to_string(*s.spell).c_str() : "N", unsigned{r.poor});
  }
  std::printf("\n");
}

void scout_case() {
  World w = ruv::test::make_test_world({.game = GameId::vn1, .pool_slots = 200});
  const auto pos = [](int64_t kind) {
    if (kind == 0) return static_cast<uint16_t>(pick(0, 65535));
    // The cast wraps to 16 bits: 0 * 16384 - 1 becomes 65535, and for kind 2 the sum 16384 +
    // 0xC000 is 65536, which becomes 0.
    return static_cast<uint16_t>(pick(0, 3) * 16384 + pick(-3, 3) + (kind == 2 ? 0xC000 : 0));
  };
  const uint16_t wizard = *ruv::test::spawn_test_thing(w, kClassWizard, 1, pos(pick(0, 2)), pos(pick(0, 2)), 0);
  w.g.ent[wizard].id24 = wizard;
  w.g.ent[wizard].type_row = 8;
  w.g.ent[wizard].max_life = 10000;
  w.g.ent[wizard].act_life = 10000;
  const uint16_t token = *ruv::test::spawn_test_thing(w, kClassVn1Spell, 16, 0, 0, 0);
  w.g.ent[token].f136 = 1000;
  RivalVn1 r;
  r.wizard = wizard;
  r.wizard_number = 1;
  r.mana = r.mana_max = 1000;
  r.tokens[16] = token;
  r.known[16] = 1;
  w.rivals.push_back(r);
  std::vector<uint16_t> chain = {wizard};
  std::printf("SCOUT %u %u", w.g.ent[wizard].x, w.g.ent[wizard].y);
  const int64_t castles = pick(0, 10);
  for (int64_t i = 0; i < castles; ++i) {
    // Near a candidate corner: exactly 12288 or 12289 away on an axis, or anywhere.
    uint16_t x = static_cast<uint16_t>(pick(0, 7) * 8192 + (pick(0, 1) != 0 ? 7936 : 0));
    uint16_t y = static_cast<uint16_t>(pick(0, 7) * 8192 + (pick(0, 1) != 0 ? 7936 : 0));
    // Worked out: 8192 + 12289 gives 20481, while 0 - 12288 wraps round the map to 53248.
    x = static_cast<uint16_t>(x + pick(-1, 1) * (12288 + pick(0, 1)) + pick(-2, 2) * pick(0, 1));
    y = static_cast<uint16_t>(y + pick(-1, 1) * (12288 + pick(0, 1)));
    if (pick(0, 3) == 0) x = static_cast<uint16_t>(pick(0, 65535)), y = static_cast<uint16_t>(pick(0, 65535));
    const uint8_t model = pick(0, 5) == 0 ? 3 : 2;
    const uint16_t c = *ruv::test::spawn_test_thing(w, kClassWizard, model, x, y, 0);
    const bool own = pick(0, 6) == 0;
    // Owners from 500 up lie beyond the pool of 200, so a foreign castle's owner is not an entity
    // of this world.
    w.g.ent[c].id24 = own ? wizard : static_cast<uint16_t>(500 + i);
    chain.push_back(c);
    std::printf(" %u,%u,%u,%d", x, y, unsigned{model}, own ? 1 : 0);
  }
  w.g.wiz_chain.ids = chain;
  w.g.wiz_chain.cursor = chain.size();
  replan_vn1_rival(w, 0, wizard, false);
  const RivalVn1& after = w.rivals[0];
  std::printf(" -> %u %u %u %u %u\n", unsigned{after.goal}, after.site_x, after.site_y, w.g.ent[0].x, w.g.ent[0].y);
}

void turn_case() {
  const auto raw = [] { return static_cast<uint16_t>(pick(0, 3) == 0 ? pick(0, 65535) : pick(0, 2047)); };
  const uint16_t heading = raw();
  uint16_t aim = raw();
  if (pick(0, 5) == 0) aim = heading;
  // Exactly half a turn away, where both directions are equally long: heading 1500 gives 2524 &
  // 2047 = 476.
  if (pick(0, 5) == 0) aim = static_cast<uint16_t>((heading + 1024) & 2047);
  const auto skill = static_cast<int16_t>(pick(0, 3) == 0 ? pick(-100, 380) : pick(0, 255));
  int16_t lo = 5, hi = 256;
  if (pick(0, 1) != 0) {
    lo = static_cast<int16_t>(pick(0, 300));
    // Drawing hi from lo upward keeps the smallest step no larger than the largest.
    hi = static_cast<int16_t>(pick(lo, 600));
  }
  std::printf("TURN %u %u %d %d %d %u\n", heading, aim, skill, lo, hi, rival_turn_heading(heading, aim, skill, lo, hi));
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_rival_oracle_dump") {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ruv_sim_rival_oracle_dump <seed> <cases>\n");
    return 2;
  }
  std::mt19937 rng(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)));
  g_rng = &rng;
  const int cases = std::atoi(argv[2]);
  cone_cases();
  for (int i = 0; i < cases; ++i) {
    drift_case();
    hate_case();
    poverty_case();
    scout_case();
    turn_case();
  }
  return 0;
}

}  // namespace rival_oracle_dump
