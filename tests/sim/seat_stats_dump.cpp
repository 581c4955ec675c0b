// Prints seat_status_view for the worlds described on standard input, for seat_stats_model.py.
//
// One world per line, decimal fields: game (0 first, 1 second), kills, creature total, shots, hits,
// owned mana, mana census total, missing-spell mask, collected-spell mask, census mask (bit s: the
// census entry of spell s is non-zero), ring-token mask, castle (0/1), mana capacity, the number of
// mana balls, then per ball its f140 and whether it is the seat's (0/1). Output: one line per
// world with the view's fields in order.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "sim/engine/pool.hpp"
#include "sim/engine/seat_stats_view.hpp"
#include "sim/engine/world.hpp"
#include "dump_main.hpp"

namespace seat_stats_dump {

using namespace ruv::sim;

namespace {

World blank_world(GameId game) {
  TerrainPlanes planes;
  planes.height.assign(kPlaneBytes, 0);
  planes.type = planes.shading = planes.angle = planes.height;
  return new_world(game, new_world_base(std::move(planes), {}, 1, standard_chassis(game), game_verbs(game)));
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_seat_stats_dump") {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    int64_t game, kills, total, shots, hits, owned, mana_total, missing, collected, census, rings, castle, capacity, balls;
    if (!(in >> game >> kills >> total >> shots >> hits >> owned >> mana_total >> missing >> collected >> census >>
          rings >> castle >> capacity >> balls)) {
      std::fprintf(stderr, "error: bad line\n");
      return 2;
    }
    World w = blank_world(game == 1 ? GameId::vn2 : GameId::vn1);
    w.g.human_tag[0] = 900;
    w.g.kills[0] = static_cast<uint32_t>(kills);
    w.g.stats.creature_total = static_cast<uint32_t>(total);
    w.g.shots[0] = static_cast<uint32_t>(shots);
    w.g.hits[0] = static_cast<uint32_t>(hits);
    w.player[0].owned_mana = static_cast<int32_t>(owned);
    w.mana_census_total = static_cast<uint32_t>(mana_total);
    w.g.stats.missing_spells = static_cast<uint32_t>(missing);
    w.g.stats.collected_spells = static_cast<uint32_t>(collected);
    for (size_t s = 0; s < 26; ++s) {
      if (((census >> s) & 1) == 0) continue;
      if (game == 1) census_spell_add(w.g.stats, 4 * s);
      else if (s < 24) w.g.stats.census_spells[s] = 1;
    }
    for (size_t s = 0; s < 24; ++s)
      if ((rings >> s) & 1) w.player[0].ring_tokens[s] = 5;
    w.player[0].mana_capacity = static_cast<int32_t>(capacity);
    for (int64_t b = 0; b < balls; ++b) {
      int64_t f140, mine;
      in >> f140 >> mine;
      const uint16_t slot = *alloc_thing_slot(w);
      Entity& e = w.g.ent[slot];
      e.class64 = kClassEffect;
      e.model65 = 39;
      e.flags |= 0x2000;
      e.f140 = static_cast<int32_t>(f140);
      e.f144 = mine ? 900 : 901;
    }
    if (castle) {
      const uint16_t slot = *alloc_thing_slot(w);
      w.g.ent[slot].class64 = kClassWizard;
      w.g.ent[slot].model65 = 2;
      w.g.ent[slot].id24 = 900;
      w.g.castle_reg[w.g.human_seat[0]] = slot;
    }
    const LevelStatsView v = seat_status_view(w, 0);
    std::printf("%u %u %u %u %u %u %u %u %u %u %u %u %u", v.kills, v.creature_total, v.shots, v.hits, v.spells_present,
                v.spells_held, v.owned_mana, v.mana_total, v.kill_pct, v.hit_pct, v.spell_pct, v.mana_pct,
                v.overall_pct);
    for (uint32_t k : v.kills_by) std::printf(" %u", k);
    std::printf(" %u %u %u %u %u %u %u %u %u %u\n", v.creatures_left, v.missing_count, v.found_count, v.pair[0],
                v.pair[1], v.free_mana, v.seat_free_mana, v.banked, unsigned{v.is_vn2}, unsigned{v.has_castle});
  }
  return 0;
}

}  // namespace seat_stats_dump
