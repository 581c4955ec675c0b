/*
 * Applies cheat codes to a seat by changing the world directly, and reports whether the spell in a
 * hand could fire now. apply_cheat marks the world, refuses codes the running game does not take,
 * then hands out tokens, mana, life, experience or the win. The free-spell switch it flips in
 * cheat_bytes[1] is read later, when second-game tokens are granted; flipping it does not touch
 * tokens already made. autofire_seat changes nothing: it works out whether the seat is held back,
 * then passes that to the check for the game being played.
 */
#include "sim/engine/cheats.hpp"

#include <algorithm>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/queries.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/spells.hpp"
#include "sim/vn2/spells.hpp"
#include "sim/vn2/tokens.hpp"

namespace ruv::sim {
namespace {

constexpr uint32_t kCheatTokenOwned = 0x1;       // flag bit 0 of a first-game spell token
constexpr uint32_t kCheatTokenRegrant = 0x40000;  // flag bit 18: castable without the castle's mana
constexpr uint32_t kSwitchArmed = 0x1;            // flag bit 0 of a level item

// Codes that are listed in CheatKind but have no effect here fall to the default and are refused.
// Code 7 passes in the second game and fails in the first.
bool cheat_applies(GameId game, uint8_t cheat) {
  switch (static_cast<CheatKind>(cheat)) {
    case CheatKind::AllSpells:
    case CheatKind::MoreMana:
    case CheatKind::Heal:
    case CheatKind::WinLevel:
      return true;
    case CheatKind::MoreExperience:
    case CheatKind::FreeSpells:
      return is_vn2(game);
    default:
      return false;
  }
}

// The seat's mana capacity as the mana mirror keeps it.
int32_t cheat_seat_capacity(const World& w, uint8_t seat) {
  // The thing's f136 counts only when the seat has a thing and the fix is on; otherwise the seat
  // record gives the capacity.
  if (const auto v = seat_vaskel_thing(w, seat); v && fix_on(Fix::HUMAN_MANA_ON_RECORD)) return thing(w.g, *v).f136;
  return seat_record(w, seat).mana_capacity;
}

void grant_all_spells_vn2(World& w, uint8_t seat, SeatPoint p) {
  SpellBook& book = seat_row(w.vn2_book.books, seat);
  for (uint8_t spell = 0; spell < 26; ++spell) {
    // A slot that already holds a token keeps it, so using the cheat twice adds no duplicates.
    if (book.tokens[spell] != 0) continue;
    const std::optional<uint16_t> token = spawn_spell_token(w, spell, p.x, p.y, p.z);
    // A failed spawn leaves the slot at 0, so a later use of the cheat tries that spell again.
    if (!token) continue;
    Entity& t = thing(w.g, *token);
    if (w.cheat_bytes[1] == 1) t.f140 = 1;
    // autofire_vn2 reads f136 as the mana a castle must hold, so 0 lets the spell pass without a
    // castle.
    t.f136 = 0;
    t.id24 = seat_row(w.g.human_tag, seat);
    book.tokens[spell] = *token;
  }
}

void grant_all_spells_vn1(World& w, uint8_t seat, SeatPoint p) {
  // The ring as it was: the new tokens stay in the acquired list only (written back below).
  const std::array<uint16_t, 24> before = seat_record(w, seat).ring_tokens;
  for (uint8_t spell = 0; spell < 24; ++spell) {
    if (before[spell] != 0) continue;
    // Read from the live record, not from the copy, so that a slot filled since the loop began is
    // used instead of making a second token.
    uint16_t token = seat_record(w, seat).ring_tokens[spell];
    if (token == 0) {
      const std::optional<uint16_t> made = grant_vn1_seat_token(w, seat, spell);
      if (!made) continue;
      token = *made;
    }
    add_ring_token(w.vn1_acq, seat, token);
    Entity& t = thing(w.g, token);
    // A token that is already linked into the map must not be placed a second time.
    if (!fix_on(Fix::VN1_HUMAN_TOKEN_CTOR) && (t.flags & kEntLinked) == 0) place_thing(w, token, p.x, p.y, p.z);
    t.flags |= kCheatTokenOwned | kCheatTokenRegrant;
  }
  // Undoes every ring change made in the loop, so this has to stay after the last grant.
  seat_record(w, seat).ring_tokens = before;
}

}  // namespace

bool apply_cheat(World& world, uint8_t seat, uint8_t cheat) {
  // Set before the code is checked, so even a refused code such as 200 marks the world.
  world.cheat_bytes[0] = 1;
  if (cheat > 10 || !cheat_applies(world.game, cheat)) return false;
  switch (static_cast<CheatKind>(cheat)) {
    case CheatKind::AllSpells: {
      const SeatPoint p = seat_point(world, seat);
      if (is_vn2(world.game)) {
        grant_all_spells_vn2(world, seat, p);
      } else {
        grant_all_spells_vn1(world, seat, p);
      }
      // Disarms every switch in the pool, whichever seat used the cheat. Slot 0 is skipped, as
      // index 0 stands for no entity.
      for (size_t i = 1; i < world.g.ent.size(); ++i)
        if (world.g.ent[i].class64 == kClassSwitch) world.g.ent[i].flags &= ~kSwitchArmed;
      return true;
    }
    case CheatKind::MoreMana: {
      const SeatPoint p = seat_point(world, seat);
      if (const std::optional<uint16_t> ball = spawn_mana_ball(world, p.x, p.y, p.z)) {
        Entity& b = thing(world.g, *ball);
        b.f140 = 100000;
        b.f144 = seat_row(world.g.human_tag, seat);
      }
      // Sets mana to the capacity instead of adding to it, and does so even when no ball could be
      // spawned.
      set_seat_mana(world, seat, cheat_seat_capacity(world, seat));
      return true;
    }
    case CheatKind::Heal:
      set_seat_life(world, seat, 10000);
      return true;
    case CheatKind::MoreExperience: {
      SpellBook& book = seat_row(world.vn2_book.books, seat);
      // The sum is done unsigned because signed overflow is undefined: 2147483647 plus 100 wraps
      // to -2147483549.
      for (int32_t& xp : book.earned_xp) xp = static_cast<int32_t>(static_cast<uint32_t>(xp) + 100u);
      // Levels are refreshed after all the experience has been raised, so each refresh sees the
      // new totals.
      for (uint8_t spell = 0; spell < 26; ++spell) refresh_spell_level(world, seat, spell, true);
      return true;
    }
    case CheatKind::FreeSpells:
      world.cheat_bytes[1] = world.cheat_bytes[1] == 0 ? 1 : 0;
      return true;
    case CheatKind::WinLevel:
      seat_row(world.won, seat) = 1;
      return true;
    default:
      return false;
  }
}

std::optional<uint16_t> spawn_granted_spell_token(World& world, uint8_t spell, uint16_t x, uint16_t y, int16_t z) {
  const std::optional<uint16_t> token = spawn_spell_token(world, spell, x, y, z);
  if (!token) return std::nullopt;
  // With the switch off the token keeps the values from its spawn, whereas grant_all_spells_vn2
  // clears f136 either way.
  if (world.cheat_bytes[1] != 0) {
    Entity& t = thing(world.g, *token);
    t.f136 = 0;
    t.f140 = 1;
  }
  return token;
}

namespace {

bool autofire_spell_vn2(uint8_t spell) {
  switch (spell) {
    case 0: case 1: case 9: case 13: case 14: case 24: return true;
    default: return false;
  }
}

bool autofire_spell_vn1(GameId game, uint8_t spell) {
  switch (spell) {
    case 0: case 3: case 7: case 11: case 13: return true;
    case 20: return game == GameId::vn1uf;  // Wall of Fire, the expansion's
    default: return false;
  }
}

// The owner's first castle whose map-link bit (2) is clear. A castle standing on the map carries
// that bit, so a castle-costed spell rarely shows as ready.
const Entity* unlinked_castle_of(const World& w, uint16_t owner) {
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    const Entity& e = w.g.ent[i];
    if (e.class64 == kClassWizard && e.model65 == 2 && e.id24 == owner && (e.flags & kEntLinked) == 0) return &e;
  }
  return nullptr;
}

// The order of the tests decides the answer: a hand without a usable autofire token gives none
// even while the seat is held, and held comes before any cost is looked at.
uint8_t autofire_vn2(const World& w, uint8_t seat, uint8_t hand, bool held) {
  const SpellBook& book = seat_row(w.vn2_book.books, seat);
  const uint8_t spell = hand == 1 ? book.right_hand : book.left_hand;
  if (!autofire_spell_vn2(spell)) return kAutofireNone;
  const uint16_t token = book.tokens[spell];
  if (token == 0 || token >= w.g.ent.size()) return kAutofireNone;
  const Entity& t = thing(w.g, token);
  if (t.f59 != 1) return kAutofireNone;
  if (held) return kAutofireHeld;
  // While f26 is above 0, spell 1 is decided by f71 alone and skips the mana tests. Spell 0 goes
  // on to them when f71 is 0 or 1, and other spells are not ready.
  if (t.f26 > 0) {
    if (spell == 1) return t.f71 != 0 ? kAutofireReady : kAutofireNotReady;
    if (spell != 0 || t.f71 > 1) return kAutofireNotReady;
  }
  const bool affordable = seat_mana_mirrored(w, seat) >= static_cast<int32_t>(t.max_life);
  const int32_t cost = t.f136;
  // A cost of 0 or less needs no castle. With a cost of 500, a castle holding 499 in f140 is not
  // enough.
  if (cost >= 1) {
    const Entity* castle = unlinked_castle_of(w, seat_row(w.g.human_tag, seat));
    if (castle == nullptr || castle->f140 < cost) return kAutofireNotReady;
  }
  // Grant mode waives the seat's own mana, but the castle test above has already been applied.
  if (w.grant_mode != 0) return kAutofireReady;
  return affordable ? kAutofireReady : kAutofireNotReady;
}

// Same order of answers as autofire_vn2, with the cost left to vn1_spell_castable. A ring slot of
// 0 means there is no token.
uint8_t autofire_vn1(const World& w, uint8_t seat, uint8_t hand, bool held) {
  const SeatRecord& r = seat_record(w, seat);
  const bool present = (hand == 1 ? r.hand1_present : r.hand0_present) != 0;
  const uint8_t spell = hand == 1 ? r.hand1_spell : r.hand0_spell;
  if (!present || !autofire_spell_vn1(w.game, spell)) return kAutofireNone;
  if (r.ring_tokens[spell] == 0) return kAutofireNone;
  if (held) return kAutofireHeld;
  return vn1_spell_castable(w, seat, spell) ? kAutofireReady : kAutofireNotReady;
}

}  // namespace

uint8_t autofire_seat(const World& world, uint8_t seat, uint8_t hand) {
  const bool alive = seat_state(world, seat) == 0;
  const bool tracking = (seat_row(world.seat_event, seat).present & 1u) != 0;
  // Any one of these holds fire: the seat is not in state 0, the level is won, or bit 0 of the
  // seat's event is set.
  const bool held = !alive || world.level_won != 0 || tracking;
  return is_vn2(world.game) ? autofire_vn2(world, seat, hand, held) : autofire_vn1(world, seat, hand, held);
}

}  // namespace ruv::sim
