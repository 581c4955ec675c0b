/*
 * Builds the token things that stand for a first-game seat's spells and keeps the records that
 * point at them in step. A grant looks up the spell's table row, takes a pool slot, fills the
 * token from the row and stores its slot number in ring_tokens, indexed by spell; callers then
 * list that number in the seat's ring, whose 24 slots count as empty at 0 or less. Revoking clears
 * those records before the thing is freed, and the jar path turns waiting spell numbers back into
 * tokens. The remaining functions tell which hand cast a token and end invisibility.
 */
#include "sim/vn1/spells.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"

namespace ruv::sim {

const std::array<SpellRowVn1, 24> kSpellRowsVn1 = {{
    {200, 0, 125, 5, 1},            // 0 Fireball
    {1000, 0, 100, 21, 1},          // 1 Heal
    {1000, 0, 100, 251, 0},         // 2 Accelerate
    {50, 0, 100, 3, 1},             // 3 Possess
    {2000, 0, 100, 251, 1},         // 4 Shield
    {3000, 0, 100, 101, 1},         // 5 Beyond Sight
    {6000, 120000, 6000, 51, 1},    // 6 Earthquake
    {10000, 100000, 10000, 11, 1},  // 7 Meteor
    {30000, 180000, 1000, 65, 1},   // 8 Volcano
    {12000, 100000, 6000, 31, 1},   // 9 Crater
    {5000, 10000, 100, 51, 1},      // 10 Teleport
    {2500, 16000, 100, 17, 1},      // 11 Duel to the Death
    {5000, 50000, 100, 251, 1},     // 12 Invisible
    {500, 20000, 100, 11, 1},       // 13 Steal Mana
    {1000, 8000, 100, 101, 1},      // 14 Rebound
    {1000, 25000, 500, 2, 0},       // 15 Lightning Bolt
    {1000, 0, 10000, 101, 1},       // 16 Create Castle
    {13000, 150000, 100, 13, 1},    // 17 Undead Army
    {20000, 90000, 2000, 33, 1},    // 18 Lightning Storm
    {4000, 10000, 100, 17, 1},      // 19 Mana Magnet
    {5000, 12000, 24464, 51, 1},    // 20 Wall of Fire
    {1000, 0, 100, 251, 0},         // 21 Accelerate Backwards
    {75000, 200000, 7000, 101, 1},  // 22 Global Death
    {600, 50000, 50, 3, 0},         // 23 Rapid Fireball
}};

// The copy needs kSpellRowsVn1 to be initialised first, which holds because both are defined in
// this order in one source file. Row 20 alone differs: its price stays 5000, but 5000 / 26 gives
// 192 in a token's f140 where 5000 / 51 gives 98.
const std::array<SpellRowVn1, 24> kSpellRowsVn1uf = [] {
  std::array<SpellRowVn1, 24> rows = kSpellRowsVn1;
  rows[20] = {5000, 60000, 5000, 26, 1};
  return rows;
}();

const SpellRowVn1& vn1_spell_row(GameId game, uint8_t spell) {
  RUV_ASSERT(spell < 24);
  return game == GameId::vn1uf ? kSpellRowsVn1uf[spell] : kSpellRowsVn1[spell];
}

std::optional<uint16_t> spawn_vn1_spell_token(World& world, uint8_t spell, uint8_t state, uint16_t x, uint16_t y,
                                              int16_t z) {
  if (spell > 23) return std::nullopt;
  const SpellRowVn1& row = vn1_spell_row(world.game, spell);
  const std::optional<uint16_t> slot = alloc_thing_slot(world.g);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassVn1Spell;
  e.model65 = spell;
  e.f70 = state;
  e.f44 = static_cast<uint16_t>(std::min(row.duration, 65535));
  e.f50 = static_cast<int16_t>(row.recharge);
  e.f136 = row.cost;
  // Price over recharge, rounded down: Fireball gives 200 / 5 = 40. The max keeps a row with
  // recharge 0 from dividing by zero.
  e.f140 = row.cost / std::max<int32_t>(row.recharge, 1);
  e.max_life = 0;
  e.act_life = 0;
  e.flags &= ~kEntMail;
  place_thing(world.g, *slot, x, y, z);
  e.frame88 = 0;
  e.frames89 = 1;
  e.type86 = 77;
  const auto& sizes = world.g.assets.sprite_sizes;
  // Index 77 needs a table of at least 78 entries; a shorter one falls back to 184 by 150. That
  // gives f78 = 75, f80 and f82 = 92 * 4 = 368, and f84 = 75 * 4 = 300.
  const SpriteExtent wh = sizes.size() >= 78 ? sizes[77] : SpriteExtent{184, 150};
  e.f78 = static_cast<uint16_t>(wh.second >> 1);
  e.f80 = e.f82 = static_cast<uint16_t>((wh.first >> 1) * 4);
  e.f84 = static_cast<uint16_t>((wh.second >> 1) * 4);
  world.item_changed = 1;
  return slot;
}

}  // namespace ruv::sim

namespace ruv::sim {

namespace {

constexpr uint32_t kTokenOwned = 0x1;
constexpr uint32_t kTokenRegrant = 0x40000;
constexpr uint16_t kRegrantSprite = 280;

bool hand_map_in_use(const World& w) { return w.rule_options[11] == 1 && w.strict_retail == 0; }

std::optional<uint8_t> mapped_hand(const World& w, int16_t token) {
  if (!hand_map_in_use(w) || w.token_hand_map.empty()) return std::nullopt;
  // Token numbers arrive signed but the map is keyed by the unsigned slot number, so -1 looks up
  // 65535.
  const auto it = w.token_hand_map.find(static_cast<uint16_t>(token));
  if (it == w.token_hand_map.end()) return std::nullopt;
  return it->second;
}

std::string list_text(const auto& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) out.append(i ? "," : "").append(std::to_string(values[i]));
  return out + "]";
}

// A regranted token: owned, at the pose when given, marked when the spell was.
void settle_regranted_token(World& w, uint16_t token, std::optional<SeatPoint> pose, bool marked) {
  Entity& t = thing(w.g, token);
  t.flags |= kTokenOwned;
  if (pose) move_thing(w.g, token, pose->x, pose->y, pose->z);
  if (marked) {
    t.flags |= kTokenRegrant;
    t.type86 = kRegrantSprite;
  }
}

}  // namespace

// Both construction paths end in the same ring_tokens write. A token already recorded for the
// spell is replaced there without being freed, so callers that must not lose one test the entry
// for 0 first.
std::optional<uint16_t> grant_vn1_seat_token(World& world, uint8_t seat, uint8_t spell) {
  if (is_vn2(world.game) || spell > 23) return std::nullopt;
  uint8_t state = static_cast<uint8_t>(spell + 200);
  // The usual state is the spell number plus 200, the strict one three times it: spell 7 gets 207
  // or 21. Both fit a byte for spells up to 23.
  if (world.strict_retail != 0 && fix_on(Fix::VN1_HUMAN_TOKEN_STRICT_STATE)) state = static_cast<uint8_t>(3 * spell);
  RUV_ASSERT(seat < world.g.human_tag.size());
  const uint16_t wizard = world.g.human_tag[seat];
  std::optional<uint16_t> token;
  if (fix_on(Fix::VN1_HUMAN_TOKEN_CTOR)) {
    RUV_ASSERT(seat < world.seat_fallback.size());
    SeatPoint at = world.seat_fallback[seat];
    if (const auto v = seat_vaskel_thing(world, seat)) {
      const Entity& e = thing(world.g, *v);
      at = SeatPoint{e.x, e.y, e.z};
    }
    token = spawn_vn1_spell_token(world, spell, state, at.x, at.y, at.z);
    if (!token) return std::nullopt;
    Entity& t = thing(world.g, *token);
    t.flags |= kTokenOwned;
    t.f26 = 0;
    t.f144 = wizard;
  } else {
    // Built in place, unlinked, its box from the sprite table's entries 154 and 155.
    token = alloc_thing_slot(world.g);
    if (!token) return std::nullopt;
    const SpellRowVn1& row = vn1_spell_row(world.game, spell);
    Entity& t = thing(world.g, *token);
    // This path repeats the spawn's field set-up, so a change there has to be made here too.
    // Unlike the other path it gives the token no position, does not set kTokenOwned and leaves
    // item_changed alone.
    t.class64 = kClassVn1Spell;
    t.model65 = spell;
    t.f70 = state;
    t.flags &= ~kEntMail;
    t.f26 = 0;
    t.f44 = static_cast<uint16_t>(std::min(row.duration, 65535));
    t.f144 = wizard;
    t.f50 = static_cast<int16_t>(row.recharge);
    t.f136 = row.cost;
    t.f140 = row.cost / std::max<int32_t>(row.recharge, 1);
    t.max_life = 0;
    t.act_life = 0;
    t.frame88 = 0;
    t.frames89 = 1;
    t.type86 = 77;
    const auto& sizes = world.g.assets.sprite_sizes;
    // Words 154 and 155 of the flat table: the two halves of entry 77.
    const SpriteExtent wh = sizes.size() >= 78 ? sizes[77] : SpriteExtent{184, 150};
    const uint16_t w154 = wh.first, w155 = wh.second;
    t.f78 = static_cast<uint16_t>(w155 >> 1);
    t.f84 = static_cast<uint16_t>((w155 >> 1) * 4);
    t.f80 = t.f82 = static_cast<uint16_t>((w154 >> 1) * 4);
  }
  seat_record(world, seat).ring_tokens[spell] = *token;
  return token;
}

void add_ring_token(std::vector<std::array<int32_t, 24>>& ring, uint8_t seat, uint16_t token) {
  if (token == 0) return;
  RUV_ASSERT(seat < ring.size());
  auto& slots = ring[seat];
  if (std::find(slots.begin(), slots.end(), int32_t{token}) != slots.end()) return;
  const auto empty = std::find_if(slots.begin(), slots.end(), [](int32_t v) { return v <= 0; });
  if (empty != slots.end()) *empty = token;
}

void grant_selected_spells(World& world, uint8_t seat, uint8_t sel0, uint8_t spell0, uint8_t sel1, uint8_t spell1) {
  SeatRecord& r = seat_record(world, seat);
  if (world.grant_mode != 0 && (sel0 != 0 || sel1 != 0)) {
    const auto grant = [&](uint8_t s) {
      if (s > 23 || is_vn2(world.game) || r.ring_tokens[s] != 0) return;
      if (const auto token = grant_vn1_seat_token(world, seat, s)) {
        add_ring_token(world.vn1_acq, seat, *token);
        world.granted_spells |= 1u << s;
      }
    };
    // The first call takes the first hand's spell, or the second's when the first hand selected
    // nothing. If both hands name one spell, the second call finds it already in ring_tokens and
    // stops.
    grant(sel0 != 0 ? spell0 : spell1);
    if (sel0 != 0 && sel1 != 0) grant(spell1);
  }
  bool stored = false;
  // Runs after the grants, so a spell given just now passes the ownership test. A hand whose spell
  // is not owned keeps its earlier contents, and the present byte takes the selector's value, not
  // a plain 1.
  if (sel0 != 0 && spell0 < 24 && r.ring_tokens[spell0] != 0) {
    r.hand0_present = sel0;
    r.hand0_spell = spell0;
    stored = true;
  }
  if (sel1 != 0 && spell1 < 24 && r.ring_tokens[spell1] != 0) {
    r.hand1_present = sel1;
    r.hand1_spell = spell1;
    stored = true;
  }
  if (stored) request_seat_sound(world, seat, 14);
}

void grant_vn1_seat_spells(World& world, uint8_t seat, std::span<const uint8_t> spells) {
  for (const uint8_t s : spells) {
    if (s >= 24 || is_vn2(world.game) || seat_record(world, seat).ring_tokens[s] != 0) continue;
    if (const auto token = grant_vn1_seat_token(world, seat, s)) add_ring_token(world.vn1_acq, seat, *token);
  }
  pick_default_ring_spells(world.player, seat);
}

void revoke_granted_spell(World& world, uint8_t seat, uint64_t spell) {
  // The range test must come first, as shifting a 32-bit 1 by 32 or more is undefined. Clearing
  // the bit next makes a repeated call for the same spell return here.
  if (spell >= 32 || (world.granted_spells & (1u << spell)) == 0) return;
  world.granted_spells &= ~(1u << spell);
  EngineGlobals& g = world.g;
  const auto free_token = [&](uint16_t t, uint8_t class64) {
    // The recorded number may no longer name a token; a thing of another class in that slot is
    // left alone.
    if (t < g.ent.size() && g.ent[t].class64 == class64) {
      free_thing_slot(g, t);
      world.item_changed = 1;
    }
  };
  if (is_vn2(world.game)) {
    if (spell > 25) return;
    RUV_ASSERT(seat < world.vn2_book.books.size());
    uint16_t& book_token = world.vn2_book.books[seat].tokens[spell];
    const uint16_t t = book_token;
    if (t == 0) return;
    book_token = 0;
    RUV_ASSERT(seat < world.g.vn2_spell_tokens.size());
    world.g.vn2_spell_tokens[seat] &= ~(1u << spell);
    free_token(t, kClassVn2Token);
    return;
  }
  if (spell > 23) return;
  uint16_t& ring_token = seat_record(world, seat).ring_tokens[spell];
  const uint16_t t = ring_token;
  ring_token = 0;
  if (t == 0) return;
  // The ring entries and the hand-map entry go before the slot is freed, so a later thing given
  // the same slot number does not inherit them.
  for (int32_t& v : seat_ring(world, seat))
    if (v == t) v = 0;
  world.token_hand_map.erase(t);
  free_token(t, kClassVn1Spell);
}

void acquire_jar_spell(World& world, uint8_t seat, std::optional<SeatPoint> pose) {
  SeatRecord& r = seat_record(world, seat);
  auto& ring = seat_ring(world, seat);
  if (std::getenv("RUV_ACQ_TRACE") != nullptr) {
    std::fprintf(stderr, "[regrant] t=%llu strict=%s seat=%u acq=%s owned=%s\n",
                 static_cast<unsigned long long>(trace_tick()), world.strict_retail != 0 ? "true" : "false", seat,
                 list_text(ring).c_str(), list_text(r.ring_tokens).c_str());
  }
  // In strict mode the ring itself says what to regrant: entries 0 to 23 are spell numbers,
  // replaced in place by the new token, and entries outside that range become 0.
  if (world.strict_retail != 0) {
    for (int32_t& slot : ring) {
      int32_t v = slot;
      if (v < 0 || v > 23) {
        slot = 0;
        continue;
      }
      // A 0 entry can mean Fireball or an empty slot. With the fix off it counts as Fireball while
      // jar[0] is set; the first one clears that byte, so later 0 entries are skipped. With the
      // fix on, 0 is read as Fireball every time.
      if (v == 0 && !fix_on(Fix::VN1_REGRANT_ZERO_ENTRY) && r.jar[0] == 0) continue;
      const auto spell = static_cast<uint8_t>(v);
      const auto token = grant_vn1_seat_token(world, seat, spell);
      // The jar byte is spent here even when the grant fails; the path below clears it after
      // success, so there a failed spell waits for another call.
      r.jar[spell] = 0;
      if (!token) {
        slot = 0;
        continue;
      }
      slot = *token;
      thing(world.g, *token).f70 = static_cast<uint8_t>(3 * spell);
      settle_regranted_token(world, *token, pose, r.spell_marks[spell] != 0);
    }
    return;
  }
  std::vector<uint8_t> order;
  const auto listed = [&](uint8_t s) { return std::find(order.begin(), order.end(), s) != order.end(); };
  // Spells named in the ring come first, in ring order, then the other waiting ones by number.
  // With ring entries 5 and 3 and jar bytes 1, 3 and 5 set, the order is 5, 3, 1.
  for (const int32_t v : ring)
    if (v >= 0 && v <= 23 && r.jar[v] == 1 && !listed(static_cast<uint8_t>(v))) order.push_back(static_cast<uint8_t>(v));
  for (uint8_t s = 0; s < 24; ++s)
    if (r.jar[s] == 1 && !listed(s)) order.push_back(s);
  for (const uint8_t s : order) {
    if (r.jar[s] == 0) continue;
    const auto token = grant_vn1_seat_token(world, seat, s);
    if (!token) continue;
    r.jar[s] = 0;
    // A ring slot still holding the spell number receives the token in place; for Fireball that is
    // the first 0 slot. Without one, the token goes to the first empty slot.
    const auto held = std::find(ring.begin(), ring.end(), int32_t{s});
    if (held != ring.end()) {
      *held = *token;
    } else {
      add_ring_token(world.vn1_acq, seat, *token);
    }
    const bool marked = r.spell_marks[s] != 0;
    r.spell_marks[s] = 0;
    settle_regranted_token(world, *token, pose, marked);
  }
}

uint8_t cast_hand_of(const World& world, uint8_t seat, int16_t token) {
  if (const auto hand = mapped_hand(world, token)) return *hand;
  // Bit 8 means hand 0 and wins over the higher bits: 0x100 and 0x300 both give 0, 0x200 gives 1,
  // and 0 gives 2.
  const uint32_t bits = seat_cast_hand(world, seat);
  if ((bits & 0x100u) != 0) return 0;
  return bits < 0x200u ? 2 : 1;
}

uint8_t seat_uses_second_hand(const World& world, uint8_t seat, int16_t token) {
  if (hand_map_in_use(world)) {
    const auto it = world.token_hand_map.find(static_cast<uint16_t>(token));
    if (it != world.token_hand_map.end()) return it->second;
  }
  return seat_cast_hand(world, seat) > 511 ? 1 : 0;
}

void break_seat_cloak(World& world, uint8_t seat, uint8_t spell) {
  if (spell == 12 || !seat_invisible_flag(world, seat)) return;
  set_seat_invisible(world, seat, false);
  // With the fix, the seat's player_invisible takes the player_ghost value and the cloak token is
  // untouched; without it, the token's f26 is cleared instead, if the seat owns one.
  if (fix_on(Fix::VN1_CLOAK_BREAK_FIZZLE)) {
    RUV_ASSERT(seat < world.g.player_invisible.size());
    world.g.player_invisible[seat] = world.g.player_ghost;
  } else if (const uint16_t t = seat_record(world, seat).ring_tokens[12]; t != 0) {
    thing(world.g, t).f26 = 0;
  }
}

}  // namespace ruv::sim
