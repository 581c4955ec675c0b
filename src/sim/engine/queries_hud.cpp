/*
 * Derives HUD values by scanning the entity pool and the per-seat rows of a const World. Slot 0
 * stands for no entity, so the pool scans start at 1. For position and mana a seat's own entity is
 * preferred, with a stored row as the fallback. Objective markers are collected first and the
 * nearest one is flagged at the end, measured across the wrapping map edges. Switch markers take
 * two steps: gather the keys that level rows bind, then match the switches carrying them. Nothing
 * is kept between calls, so the queries can run in any order.
 */
#include "sim/engine/queries_hud.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "sim/engine/fixes.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn1/spells.hpp"

namespace ruv::sim {
namespace {

constexpr float kCell = 1.0f / 256.0f;
// Flag on a spell token that waives the castle mana its row would otherwise demand.
constexpr uint32_t kTokenNoPrice = 0x40000;

// Gives null for slot 0 and for a slot past the pool, so callers test one pointer instead of the
// index.
const Entity* pool_entity(const World& w, uint64_t slot) {
  return slot != 0 && slot < w.g.ent.size() ? &w.g.ent[slot] : nullptr;
}

// Null when the fix is off or the seat has no such entity; callers then read the mana fields of
// the seat record instead.
const Entity* mana_vaskel(const World& w, uint8_t seat) {
  if (!fix_on(Fix::HUMAN_MANA_ON_RECORD)) return nullptr;
  const auto v = seat_vaskel_thing(w, seat);
  return v ? &w.g.ent[*v] : nullptr;
}

// The second game's census counts one too many for this purpose, so 5001 reads as 5000. A total of
// 0 is left alone because subtracting from it would wrap the unsigned value.
uint32_t world_mana(const World& w) {
  const uint32_t t = w.mana_census_total;
  return is_vn2(w.game) && t != 0 ? t - 1 : t;
}

// The seat's map position in cells, x and y.
std::pair<float, float> seat_cells(const World& w, uint8_t seat) {
  if (const auto v = seat_vaskel_thing(w, seat)) return {w.g.ent[*v].x * kCell, w.g.ent[*v].y * kCell};
  const SeatPoint& p = seat_row(w.seat_fallback, seat);
  return {p.x * kCell, p.y * kCell};
}

// Shortest distance along one axis of a map that wraps at 256 cells: 250 and 6 differ by 244, but
// are 12 apart across the edge. Both inputs must lie within one map width.
float wrapped_cells(float a, float b) {
  const float d = std::fabs(a - b);
  return std::min(d, 256.0f - d);
}

// Compares straight-line distance after wrapping each axis. The strict comparison keeps the
// earlier marker on a tie, and an empty list is left empty.
void flag_nearest(std::vector<ObjectiveMarker>& markers, std::pair<float, float> seat) {
  if (markers.empty()) return;
  size_t best = 0;
  float best_d = 0;
  for (size_t i = 0; i < markers.size(); ++i) {
    const float dx = wrapped_cells(markers[i].x, seat.first);
    const float dy = wrapped_cells(markers[i].y, seat.second);
    const float d = std::sqrt(dx * dx + dy * dy);
    if (i == 0 || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  markers[best].nearest = 1;
}

// Creatures are hostile unless their model is listed, while effects are hostile only if listed.
// The lists differ by game: creature model 1 is exempt only in the second, and effect 52 counts
// only in the first.
bool hostile_item(bool second, const LevelTableRow& row) {
  const auto in = [](uint16_t v, std::initializer_list<uint16_t> list) {
    return std::find(list.begin(), list.end(), v) != list.end();
  };
  if (second) {
    return (row.class_ == kClassCreature && !in(row.model, {1, 4, 12, 13, 14})) ||
           (row.class_ == kClassEffect && in(row.model, {0, 1, 6, 9, 11, 15, 17, 22, 23, 25, 57, 67, 71, 76}));
  }
  return (row.class_ == kClassCreature && !in(row.model, {4, 12, 13, 14})) ||
         (row.class_ == kClassEffect && in(row.model, {0, 1, 6, 9, 11, 15, 17, 23, 25, 52}));
}

uint16_t stage_row_key(const StageVarRow& row) { return row.argument; }

// Formats the three largest counts. The map yields rows by rising key and both sorts are stable,
// so equal counts keep the smaller key first: {3:2, 5:7, 9:2} gives 5×7 3×2 9×2. With owners set,
// key 0xFFFF prints as "player".
std::string top_counts(const std::map<uint32_t, uint32_t>& counts, bool owners) {
  std::vector<std::pair<uint32_t, uint32_t>> rows(counts.begin(), counts.end());
  const auto more = [](const auto& a, const auto& b) { return a.second > b.second; };
  if (rows.size() <= 20) {
    // Insertion sort for short lists; swapping only on a strictly larger count keeps it stable,
    // matching the other branch.
    for (size_t i = 1; i < rows.size(); ++i)
      for (size_t j = i; j > 0 && more(rows[j], rows[j - 1]); --j) std::swap(rows[j], rows[j - 1]);
  } else {
    std::stable_sort(rows.begin(), rows.end(), more);
  }
  std::string out;
  for (size_t i = 0; i < rows.size() && i < 3; ++i) {
    const std::string key = owners && rows[i].first == 0xFFFF ? "player" : std::to_string(rows[i].first);
    out += (i ? " " : "") + key + "\u00D7" + std::to_string(rows[i].second);
  }
  return out;
}

}  // namespace

std::vector<uint32_t> building_chain_types(const World& world, uint32_t type) {
  std::vector<uint32_t> types;
  const auto& table = world.g.assets.bldgprm;
  // The repeat test ends a cyclic chain: 5 linking to 6 and 6 back to 5 yields {5, 6}. A type past
  // the table is still added, then the link of 0 ends the walk.
  while (type != 0 && types.size() < 8 && std::find(types.begin(), types.end(), type) == types.end()) {
    types.push_back(type);
    type = type < table.size() ? table[type].link : 0;
  }
  return types;
}

// Any seat state other than 1 or 2 answers false before a castle is looked for. The second game
// scans the pool itself, so a hidden castle does not keep the seat in play.
bool seat_is_eliminated(const World& world, uint8_t seat) {
  const uint8_t state = seat_state(world, seat);
  if (state != 1 && state != 2) return false;
  if (!is_vn2(world.game)) return !seat_castle_thing(world, seat).ok;
  const uint16_t tag = seat_row(world.g.human_tag, seat);
  const auto& pool = world.g.ent;
  for (size_t i = 1; i < pool.size(); ++i) {
    const Entity& e = pool[i];
    if (e.class64 == kClassWizard && e.model65 == 2 && e.id24 == tag && !entity_hidden(e)) return false;
  }
  return true;
}

std::vector<ObjectiveMarker> hud_objective_markers(const World& world, uint8_t seat) {
  const World& w = world;
  std::vector<ObjectiveMarker> out;
  // An index past the rows, or a row whose state is not 1, means there is no open objective and so
  // no markers.
  if (w.objective_index >= w.objectives.size()) return out;
  const ObjectiveRow& row = w.objectives[w.objective_index];
  if (row.state != 1) return out;
  const auto& pool = w.g.ent;
  switch (row.kind) {
    case 1:
    case 2: {
      if (row.target_tag == 0 || row.target >= pool.size()) break;
      const Entity& t = pool[row.target];
      bool ok = t.act_life >= 0;
      // With the fix on, the target's life alone decides. Without it, the slot must also still
      // hold a visible entity whose w146 equals the row's value, which rules out a slot that no
      // longer holds the intended target.
      if (!fix_on(Fix::VN2_OBJECTIVE_DEATH_LITERAL)) ok = ok && t.class64 != kClassFree && !entity_hidden(t) && t.w146 == row.value;
      if (ok) out.push_back({t.x * kCell, t.y * kCell, 0, 0});
      break;
    }
    case 5:
      // The point (0, 0) counts as unset. The cast wraps a negative coordinate onto the map: -256
      // becomes 65280, which is cell 255.
      if (row.x != 0 || row.y != 0)
        out.push_back({static_cast<uint16_t>(row.x) * kCell, static_cast<uint16_t>(row.y) * kCell, 0, 1});
      break;
    case 7:
      for (size_t i = 1; i < pool.size(); ++i) {
        const Entity& e = pool[i];
        if (e.class64 == kClassCreature && e.model65 == row.value && e.act_life >= 0 && !entity_hidden(e) && e.f70 != 180 &&
            e.f70 != 232 && e.f70 != 234)
          out.push_back({e.x * kCell, e.y * kCell, 0, 0});
      }
      break;
    case 9: {
      // Buildings of any type in the chain qualify, not just the row's own type, so the list is
      // built once before the pool scan.
      const std::vector<uint32_t> types = building_chain_types(w, row.value);
      for (size_t i = 1; i < pool.size(); ++i) {
        const Entity& e = pool[i];
        if (e.class64 == kClassEffect && e.model65 == 45 && !entity_hidden(e) &&
            std::find(types.begin(), types.end(), uint32_t{e.f71}) != types.end())
          out.push_back({e.x * kCell, e.y * kCell, 0, 0});
      }
      break;
    }
    default:
      break;
  }
  // Runs after the switch so that whichever kind added markers, one of them gets the flag.
  flag_nearest(out, seat_cells(w, seat));
  return out;
}

// Example: a capacity of 3500 in a world of 10000 gives 2500 * 100 / 10000 = 25. Capacities below
// 1000 give 0 rather than wrapping, the total is raised to at least 1 to avoid dividing by zero,
// and the product is formed in 64 bits.
uint32_t mana_percent(const World& world, uint8_t seat) {
  const Entity* v = mana_vaskel(world, seat);
  const auto m = static_cast<uint32_t>(v ? v->f136 : seat_row(world.player, seat).mana_capacity);
  const uint64_t t = std::max<uint32_t>(world_mana(world), 1);
  const uint64_t above = m < 1000 ? 0 : m - 1000;
  return static_cast<uint32_t>(std::min<uint64_t>(100, above * 100 / t));
}

SeatStatus hud_seat_status(const World& world, uint8_t seat) {
  const World& w = world;
  const SeatRecord& r = seat_row(w.player, seat);
  SeatStatus s;
  s.life = std::clamp(seat_life_mirrored(w, seat), 0, 10000);
  s.grace = static_cast<int16_t>(r.grace);
  const uint32_t alert = w.g.pal_flash;  // bytes: kind, ticks left, addressed flag, addressed seat
  // An alert without the addressed flag reaches every seat. For example 0x02010A03 is kind 3 with
  // 10 ticks left, addressed to seat 2; other seats read zeros.
  const bool elsewhere = ((alert >> 16) & 1u) != 0 && ((alert >> 24) & 0xFFu) != seat;
  s.alert_kind = elsewhere ? 0 : static_cast<uint8_t>(alert);
  s.alert_ticks = elsewhere ? 0 : static_cast<uint8_t>(alert >> 8);
  s.countdown = r.countdown;
  s.state = seat_state(w, seat);
  s.lost = w.lost;
  s.castle_alert = seat_row(w.g.castle_alert, seat) != 0;
  s.player_alert = seat_row(w.g.player_alert, seat) != 0;
  s.balloon_alert = seat_row(w.g.balloon_alert, seat) != 0;
  s.has_castle = seat_castle_thing(w, seat).ok;
  return s;
}

SpellPanel hud_spell_panel(const World& world, uint8_t seat) {
  const World& w = world;
  const SeatRecord& r = seat_row(w.player, seat);
  const bool grant = w.grant_mode != 0;
  // The castle is looked up before the spell loop because castability compares its mana with each
  // spell's need.
  const SeatSlot castle = seat_castle_thing(w, seat);
  const Entity* c = castle.ok ? &w.g.ent[castle.slot] : nullptr;
  const int32_t castle_mana = c ? std::max(c->f140, 0) : 0;
  SpellPanel p;
  for (uint8_t i = 0; i < 24; ++i) {
    const SpellRowVn1& row = vn1_spell_row(w.game, i);
    const uint16_t token = r.ring_tokens[i];
    const Entity* t = pool_entity(w, token);
    p.cost[i] = row.cost;
    // Spell 16 takes its cost from f136 of its visible token when that is positive, and falls back
    // to 1000 rather than to the row's cost.
    if (i == 16) p.cost[i] = t && t->class64 == kClassVn1Spell && !entity_hidden(*t) && t->f136 > 0 ? t->f136 : 1000;
    if (token != 0) {
      p.owned[i] = true;
      // A token that resolves to no entity still counts as owned, but with f26 read as 0.
      const int32_t f26 = t ? t->f26 : 0;
      const uint16_t e = row.recharge;
      // Charge is f26 over the row's recharge, so 65 of 130 gives 0.5; a recharge of 0 gives 0
      // instead of a division by zero.
      p.charge[i] = e != 0 ? static_cast<float>(std::max(f26, 0)) / static_cast<float>(e) : 0.0f;
      p.ready[i] = f26 >= 1 && f26 <= 63 && e >= 65;
    }
    const int32_t price = t && (t->flags & kTokenNoPrice) != 0 ? 0 : row.castle_need;
    // Ownership is not tested here, so a spell the seat lacks can read as castable; check owned as
    // well. A price of 0 needs no castle, and grant mode waives the price altogether.
    p.castable[i] = grant || price == 0 || (c != nullptr && castle_mana >= price);
  }
  if (seat < w.vn2_book.level_caps.size()) p.level_caps = w.vn2_book.level_caps[seat];
  p.hand0 = OptByte{r.hand0_present, r.hand0_spell};
  p.hand1 = OptByte{r.hand1_present, r.hand1_spell};
  const Entity* v = mana_vaskel(w, seat);
  const int32_t mana = v ? v->f140 : r.mana;
  p.mana_capacity = v ? v->f136 : r.mana_capacity;
  // Grant mode shows the pool as full by reporting the capacity as the current mana.
  p.mana = grant ? p.mana_capacity : mana;
  p.owned_mana = r.owned_mana;
  p.world_mana = world_mana(w);
  if (c != nullptr) {
    p.has_castle = p.has_castle_life = 1;
    p.castle_mana = castle_mana;
    p.castle_capacity = std::max(c->f136, 0);
    p.castle_level = static_cast<uint8_t>(std::clamp<int32_t>(c->f26, 0, 255));
    const uint8_t g = p.castle_level;
    // Castle levels 1 to 3 give one gauge, 4 and 5 give two, 6 and up give three. Gauges without a
    // balloon stay in the list with present at 0.
    const size_t gauges = g >= 6 ? 3 : g >= 4 ? 2 : g >= 1 ? 1 : 0;
    p.balloons.assign(gauges, BalloonGauge{});
    const uint16_t tag = seat_row(w.g.human_tag, seat);
    const auto owner = std::find(w.g.human_tag.begin(), w.g.human_tag.end(), tag);
    // If several seats hold the same tag, the first of them is credited with the balloons and the
    // others keep empty gauges.
    const bool this_seat = owner != w.g.human_tag.end() && owner - w.g.human_tag.begin() == seat;
    size_t n = 0;
    for (size_t i = 1; i < w.g.ent.size() && n < gauges && this_seat; ++i) {
      const Entity& b = w.g.ent[i];
      if (b.class64 != kClassWizard || b.model65 != 3 || b.id24 != tag || entity_hidden(b)) continue;
      // A zero maximum is replaced by 1 so the fractions below stay defined; the capacity gets the
      // same treatment.
      const float max_life = b.max_life == 0 ? 1.0f : static_cast<float>(b.max_life);
      const float capacity = b.f136 < 2 ? 1.0f : static_cast<float>(b.f136);
      p.balloons[n++] = BalloonGauge{1, std::min(1.0f, static_cast<float>(std::max(b.act_life, 0)) / max_life),
                                     std::min(1.0f, static_cast<float>(std::max(b.f140, 0)) / capacity)};
    }
    p.castle_life = std::max(c->act_life, 0);
    p.castle_max_life = c->max_life == 0 ? 1 : static_cast<int32_t>(c->max_life);
  }
  // A nonzero percentage on the world wins. Otherwise the first open row of kind 0 supplies it,
  // and with no such row it stays 0.
  if (w.vn1_objective_pct != 0) {
    p.objective_percent = w.vn1_objective_pct;
  } else {
    for (const ObjectiveRow& o : w.objectives)
      if (o.kind == 0 && o.state == 1) {
        p.objective_percent = static_cast<uint16_t>(o.value);
        break;
      }
  }
  p.won = seat_row(w.won, seat);
  return p;
}

float seat_flash_level(const World& world, uint8_t seat) {
  const SeatEventRow& row = seat_row(world.seat_event, seat);
  if ((row.present & 1u) == 0) return 0.0f;
  // The level drops by 1/32 per timer unit: 8 gives 0.75 and 32 gives 0.
  if (row.kind == 11) return 1.0f - static_cast<float>(std::max(row.timer, 0)) / 32.0f;
  return row.kind > 11 ? 1.0f : 0.0f;
}

std::vector<ItemMarker> hud_level_item_markers(const World& world) {
  const World& w = world;
  const bool second = is_vn2(w.game);
  // Per switch key: bit 0 a level item or stage row is bound to it, bit 1 an item is hostile.
  std::unordered_map<uint16_t, uint8_t> keys;
  // Bits are merged with OR because several rows may share a key; one hostile row is enough to
  // mark the key hostile.
  for (const LevelTableRow& row : w.table)
    if (row.class_ != 0) keys[row.dis_id] |= static_cast<uint8_t>(1u | (hostile_item(second, row) ? 2u : 0u));
  if (second)
    for (const StageVarRow& r : w.vn2_stagevars.rows)
      if (r.kind == 7) keys[stage_row_key(r)] |= 1u;
  std::vector<ItemMarker> out;
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    const Entity& e = w.g.ent[i];
    if (e.class64 != kClassSwitch || entity_hidden(e)) continue;
    // Switch states past the limit are skipped: above 3 in the second game, and 4 or anything from
    // 13 up in the first.
    if (second ? e.f70 > 3 : (e.f70 == 4 || e.f70 >= 13)) continue;
    const auto it = keys.find(e.id24);
    if (it == keys.end()) continue;
    const uint8_t hostile = (it->second & 2u) != 0 ? 1 : 0;
    // An f80 of 64 is a quarter of a cell and is raised to the 0.5 minimum.
    out.push_back({e.x * kCell, e.y * kCell, std::max(e.f80 * kCell, 0.5f), hostile});
  }
  return out;
}

std::vector<SwitchView> list_things_for_hud(const World& world) {
  std::vector<SwitchView> out;
  out.reserve(4);
  const bool second = is_vn2(world.game);
  for (size_t i = 1; i < world.g.ent.size(); ++i) {
    const Entity& e = world.g.ent[i];
    if (e.class64 != kClassSwitch || entity_hidden(e)) continue;
    const uint8_t m = e.model65;
    // Models 12 and 31 are shown in both games, 9 to 11 only in the first.
    const bool shown = m == 12 || m == 31 || (!second && m >= 9 && m <= 11);
    if (shown) out.push_back({e.x * kCell, e.y * kCell, m});
  }
  return out;
}

// Hidden entities are counted too, unlike in the marker queries. With no match the totals are 0
// and the state and owner lists are empty.
std::string count_things_by_state(const World& world, uint8_t class64, uint8_t model65) {
  uint32_t total = 0, ring = 0;
  std::map<uint32_t, uint32_t> states, owners;
  for (size_t i = 1; i < world.g.ent.size(); ++i) {
    const Entity& e = world.g.ent[i];
    if (e.class64 != class64 || e.model65 != model65) continue;
    ++total;
    ring += (e.flags & 0x80u) != 0 ? 1 : 0;
    ++states[e.f70];
    ++owners[e.id24];
  }
  return std::string("c").append(std::to_string(class64)) + "m" + std::to_string(model65) + " drilldown: total " +
         std::to_string(total) +
         ", ring-family " + std::to_string(ring) + "; states " + top_counts(states, false) + "; owners " +
         top_counts(owners, true);
}

}  // namespace ruv::sim
