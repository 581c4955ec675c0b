// Prices second-game spells and recomputes spell levels from experience over random spell tables,
// castles, surcharges, experience and flags, and prints each case for the independent model
// vn2_spell_levels_oracle.py.
//
// Usage: ruv_sim_vn2_spell_levels_dump <seed> <cases>. Two lines per case:
// "P <spell> <level> <has castle> <tier> <surcharge> <price 0> <price 1> <price 2> <price>"
// "R <spell> <count> <xp 0> <xp 1> <xp 2> <earned> <granted> <castle earned> <cheat> <grant mode> <reached>
//  <current> <reached after> <current after> <castle earned after>"
#include <cstdio>
#include <cstdlib>

#include "sim/engine/pool.hpp"
#include "sim/vn2/spells.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace vn2_spell_levels_oracle_dump {

namespace {

using namespace ruv::sim;
using ruv::test::TestSpellTable;

struct LevelsRng {
  uint64_t s;
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33) ^ static_cast<uint32_t>(s << 7);
  }
  uint32_t below(uint32_t n) { return next() % n; }
  // Mostly small values, sometimes anything.
  int32_t value() {
    if (below(4) == 0) return static_cast<int32_t>(next());
    return static_cast<int32_t>(below(2000)) - 500;
  }
};

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_vn2_spell_levels_dump") {
  if (argc != 3) return 2;
  LevelsRng rng{std::strtoull(argv[1], nullptr, 10) * 2654435761ull + 11};
  const long count = std::strtol(argv[2], nullptr, 10);
  World w = ruv::test::make_test_world({.game = GameId::vn2, .pool_slots = 16});
  ruv::test::add_test_vaskel(w, 0, 1000, 1000, 0);
  const uint16_t castle = *ruv::test::spawn_test_thing(w, kClassWizard, 2, 5000, 5000);
  w.g.ent[castle].id24 = w.g.human_tag[0];
  for (long i = 0; i < count; ++i) {
    TestSpellTable table = ruv::test::default_vn2_test_spells();
    for (auto& record : table) {
      record.level_count = static_cast<int16_t>(rng.below(8) == 0 ? rng.below(256) : rng.below(7) - 2);
      for (auto& level : record.levels) {
        level.price = rng.value();
        level.xp_threshold = rng.value();
      }
    }
    ruv::test::install_vn2_test_spells(w, table);

    const auto spell = static_cast<uint8_t>(rng.below(2) == 0 ? 2 : rng.below(26));
    const auto level = static_cast<uint8_t>(rng.below(4));
    const bool has_castle = rng.below(3) != 0;
    const auto tier = static_cast<int16_t>(rng.below(8) == 0 ? static_cast<int32_t>(rng.next() & 0xFFFF) - 32768
                                                               : static_cast<int32_t>(rng.below(14)) - 3);
    const auto surcharge = static_cast<uint8_t>(rng.below(2));
    w.castle_surcharge[0] = surcharge;
    w.g.ent[castle].f26 = tier;
    const int32_t price = vn2_spell_price(w, 0, spell, level, has_castle ? std::optional<uint16_t>(castle) : std::nullopt);
    const auto& rows = table[spell].levels;
    std::printf("P %u %u %d %d %u %d %d %d %d\n", unsigned{spell}, unsigned{level}, has_castle ? 1 : 0, int{tier},
                unsigned{surcharge}, rows[0].price, rows[1].price, rows[2].price, price);

    const auto s = static_cast<uint8_t>(rng.below(26));
    SpellBook& book = w.vn2_book.books[0];
    book = default_spellbook();
    book.earned_xp[2] = static_cast<int32_t>(rng.below(20));
    book.earned_xp[s] = rng.value();
    book.granted_xp[s] = rng.value();
    book.level_reached[s] = static_cast<uint8_t>(rng.below(4));
    book.level[s] = static_cast<uint8_t>(rng.below(4));
    w.cheat_bytes[0] = static_cast<uint8_t>(rng.below(2));
    w.grant_mode = static_cast<uint8_t>(rng.below(2));
    const SpellBook before = book;
    refresh_spell_level(w, 0, s, false);
    const auto& r = table[s];
    std::printf("R %u %d %d %d %d %d %d %d %u %u %u %u %u %u %d\n", unsigned{s}, int{r.level_count},
                r.levels[0].xp_threshold, r.levels[1].xp_threshold, r.levels[2].xp_threshold, before.earned_xp[s],
                before.granted_xp[s], before.earned_xp[2], unsigned{w.cheat_bytes[0]}, unsigned{w.grant_mode},
                unsigned{before.level_reached[s]}, unsigned{before.level[s]}, unsigned{book.level_reached[s]},
                unsigned{book.level[s]}, book.earned_xp[2]);
  }
  return 0;
}

}  // namespace vn2_spell_levels_oracle_dump
