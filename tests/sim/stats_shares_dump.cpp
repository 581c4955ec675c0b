// Prints the statistic shares, ratios, ratings and percents for seeded random inputs, one CSV row
// each, for stats_shares_oracle.py. Usage: stats_shares_dump <seed>.
//
// Rows (lists joined by ';', empty for an empty list):
//   apportion,<counts>,<shares>
//   scale,<values>,<total>,<result>
//   ratio,<total>,<part>,<per mille>
//   tally,<kills 0..7>,<nature>,<alive>,<spells total>,<found>,<shots>,<hits>,<mana total>,<owned>,<castle>,
//         <kill shares>,<killed>,<mana shares>,<mana owned>,<p1>,<p2>,<rating>
//   percent,<per mille>,<percent>,<text>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/engine/stats.hpp"
#include "dump_main.hpp"

namespace stats_shares_dump {

using namespace ruv::sim;

namespace {

// A 64-bit linear congruential generator that hands out the upper half of its state, because the
// low bits of a power-of-two modulus repeat with short periods. One instance feeds every section,
// so adding or removing a draw changes all random rows after it.
struct SharesRng {
  uint64_t s;
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 32);
  }
  // n must not be zero, since it is the divisor.
  uint32_t below(uint32_t n) { return next() % n; }
  // Zeros, small counts, large counts and the extremes, in about equal parts.
  uint32_t count() {
    switch (below(6)) {
      case 0: return 0;
      case 1: return below(4);
      case 2: return below(1000);
      case 3: return next();
      case 4: return 0xFFFFFFFFu - below(3);
      default: return below(100000);
    }
  }
};

template <class C>
std::string join(const C& list) {
  std::string out;
  // The separator goes before every element but the first, so {1, 0, 5} gives "1;0;5" and an empty
  // list gives an empty field.
  for (size_t i = 0; i < list.size(); ++i) out += (i ? ";" : "") + std::to_string(list[i]);
  return out;
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_stats_shares_dump") {
  if (argc != 2) {
    std::fprintf(stderr, "error: usage: stats_shares_dump <seed>\n");
    return 2;
  }
  // strtoull returns 0 for text that is not a number, so such an argument runs as seed 0.
  SharesRng rng{std::strtoull(argv[1], nullptr, 10)};
  std::vector<std::vector<uint32_t>> lists;
  // Lengths run from 0 to 8, so empty lists are covered too.
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint32_t> counts(rng.below(9));
    for (uint32_t& c : counts) c = rng.count();
    lists.push_back(counts);
  }
  // Lengths on both sides of 1000 matter for per mille shares: 1000 equal counts are worth exactly
  // 1 each, while with 1001 each is worth less than 1.
  for (size_t n : {9u, 40u, 999u, 1000u, 1001u, 2500u}) {
    std::vector<uint32_t> counts(n);
    for (uint32_t& c : counts) c = rng.below(3) == 0 ? 0 : rng.count();
    lists.push_back(counts);
    lists.push_back(std::vector<uint32_t>(n, 1));
  }
  lists.push_back({1, 1, 1});
  lists.push_back({1, 0, 100000});
  for (const auto& counts : lists) {
    std::printf("apportion,%s,%s\n", join(counts).c_str(), join(apportion_permille(counts)).c_str());
    // Zero in about a quarter of the rows, otherwise 1 to 8589934591. Widening before the
    // multiplication lets the total pass 32 bits instead of wrapping. It is drawn independently of
    // the counts, so it need not match their sum.
    const uint64_t total = rng.below(4) == 0 ? 0 : uint64_t{rng.next()} * (rng.below(2) + 1) + 1;
    std::printf("scale,%s,%llu,%s\n", join(counts).c_str(), static_cast<unsigned long long>(total),
                join(scale_to_permille(counts, total)).c_str());
  }
  for (int i = 0; i < 3000; ++i) {
    const uint32_t total = rng.count();
    // A third of the parts are unrelated to the total and may exceed it; the rest stay below it,
    // with a zero total handled first to avoid a modulo by zero.
    const uint32_t part = rng.below(3) == 0 ? rng.count() : (total == 0 ? 0 : rng.next() % total);
    std::printf("ratio,%u,%u,%u\n", total, part, ratio_permille(total, part));
  }
  for (int i = 0; i < 3000; ++i) {
    LevelStatsTally t;
    const bool sparse = rng.below(2) == 0;
    auto field = [&] { return sparse && rng.below(2) == 0 ? 0u : rng.count(); };
    for (uint32_t& k : t.kills) k = field();
    t.nature_kills = field();
    t.alive = field();
    t.spells_total = field();
    t.spells_found = field();
    t.shots = field();
    t.hits = field();
    t.mana_total = field();
    t.mana_owned = field();
    t.mana_in_castle = field();
    // The draws above still happen for this default tally, so the generator advances as for any
    // other row.
    if (i == 0) t = LevelStatsTally{};
    std::printf("tally,%s,%u,%u,%u,%u,%u,%u,%u,%u,%u,%s,%u,%s,%u,%u,%u,%u\n", join(t.kills).c_str(), t.nature_kills,
                t.alive, t.spells_total, t.spells_found, t.shots, t.hits, t.mana_total, t.mana_owned,
                t.mana_in_castle, join(stats_kill_shares(t)).c_str(), stats_killed_permille(t),
                join(stats_mana_shares(t)).c_str(), stats_mana_owned_permille(t), stats_ratio_permille_p1(t),
                stats_ratio_permille_p2(t), stats_overall_rating(t));
  }
  for (uint32_t v = 0; v <= 1002; ++v)
    std::printf("percent,%u,%u,%s\n", v, permille_to_percent(v), format_permille_percent(v).c_str());
  for (int i = 0; i < 200; ++i) {
    const uint32_t v = rng.next();
    std::printf("percent,%u,%u,%s\n", v, permille_to_percent(v), format_permille_percent(v).c_str());
  }
  return 0;
}

}  // namespace stats_shares_dump
