/*
 * Finds which wizard an identity belongs to and changes that wizard's mana, castle price or
 * casting choices. An identity is tried against the seats first, then the first game's rivals, and
 * in the lookups and mana credit also the second game's. Mana may be held both in a seat or rival
 * record and on an entity, and add_wizard_mana keeps the two in step when the matching fix is on.
 * Spell tokens are reached through the seat's ring or the rival's token list, and 0 means no
 * token.
 */
#include "sim/vn1/wizard_mana.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn1/spells.hpp"

namespace ruv::sim {

namespace {

// Returns the first match and, unlike the second-game lookup, does not turn away identity 0.
RivalVn1* rival_of_wizard(World& w, uint16_t wizard) {
  for (RivalVn1& r : w.rivals)
    if (r.wizard == wizard) return &r;
  return nullptr;
}
const RivalVn1* rival_of_wizard(const World& w, uint16_t wizard) {
  for (const RivalVn1& r : w.rivals)
    if (r.wizard == wizard) return &r;
  return nullptr;
}

// The second-game rival whose wizard entity is the identity (none for identity 0).
RivalVn2* vn2_rival_of_wizard(World& w, uint16_t wizard) {
  if (wizard == 0) return nullptr;
  for (RivalVn2& r : w.vn2_rivals)
    if (r.wizard == wizard) return &r;
  return nullptr;
}
const RivalVn2* vn2_rival_of_wizard(const World& w, uint16_t wizard) {
  if (wizard == 0) return nullptr;
  for (const RivalVn2& r : w.vn2_rivals)
    if (r.wizard == wizard) return &r;
  return nullptr;
}

// Passing seats_first as false skips the seats, for a caller that has already tried them.
std::optional<uint8_t> wizard_number_by_identity(const World& w, uint16_t wizard, bool seats_first) {
  if (seats_first)
    if (const auto s = seat_of_tag(w, wizard)) return seat_wizard_number(w, *s);
  if (const RivalVn1* r = rival_of_wizard(w, wizard)) return r->wizard_number;
  if (const RivalVn2* r = vn2_rival_of_wizard(w, wizard)) return r->wizard_number;
  return std::nullopt;
}

// A token word of a seat's ring or a rival's token list, when it names a slot of the pool.
Entity* pool_token(World& w, uint16_t token) { return token == 0 ? nullptr : find_thing(w.g, token); }

}  // namespace

std::optional<uint8_t> wizard_number_of(const World& world, uint16_t identity) {
  return wizard_number_by_identity(world, identity, true);
}

std::optional<uint8_t> seat_of_wizard_thing(const World& world, uint16_t identity) {
  if (const auto s = seat_of_tag(world, identity)) return seat_wizard_number(world, *s);
  const Entity* e = find_thing(world.g, identity);
  if (e == nullptr) return std::nullopt;
  // A wizard entity of model 0 or 1 is looked up by its own identity. Anything else is traced
  // through its id24, so a wizard's belongings give that wizard's number.
  if (e->class64 == kClassWizard && e->model65 <= 1) return wizard_number_by_identity(world, identity, false);
  return wizard_number_by_identity(world, e->id24, true);
}

// Credits the first holder that matches and does nothing when none does. With raw set, seats and
// first-game rivals may go over their capacity.
void add_wizard_mana(World& world, uint16_t identity, uint32_t amount) {
  const bool raw = !is_vn2(world.game) && fix_on(Fix::VN1_RAW_STEAL_CREDIT);
  if (const auto s = seat_of_tag(world, identity)) {
    const auto seat = static_cast<uint8_t>(*s);
    RUV_ASSERT(seat < world.player.size());
    // With the fix on and a vaskel thing found, its f140 and f136 are the source, and the seat's
    // mana is overwritten with the result. Otherwise the seat's own fields serve.
    const std::optional<uint16_t> vaskel =
        fix_on(Fix::HUMAN_MANA_ON_RECORD) ? seat_vaskel_thing(world, seat) : std::nullopt;
    Entity* holder = vaskel ? &thing(world.g, *vaskel) : nullptr;
    const int32_t mana = holder != nullptr ? holder->f140 : world.player[seat].mana;
    const int32_t capacity = holder != nullptr ? holder->f136 : world.player[seat].mana_capacity;
    uint32_t sum = static_cast<uint32_t>(mana) + amount;
    // Caps the total, not the credit: 900 + 200 with a capacity of 1000 leaves 1000, and a wizard
    // already above capacity drops to it.
    if (!raw) sum = std::min(sum, static_cast<uint32_t>(capacity));
    if (holder != nullptr) holder->f140 = static_cast<int32_t>(sum);
    world.player[seat].mana = static_cast<int32_t>(sum);
    return;
  }
  if (RivalVn1* r = rival_of_wizard(world, identity)) {
    uint32_t sum = static_cast<uint32_t>(r->mana) + amount;
    if (!raw) sum = std::min(sum, static_cast<uint32_t>(r->mana_max));
    r->mana = static_cast<int32_t>(sum);
    return;
  }
  if (RivalVn2* r = vn2_rival_of_wizard(world, identity)) {
    // Summed in 64 bits so that a large amount cannot wrap before the cap applies.
    const int64_t purse = std::min<int64_t>(int64_t{r->purse} + amount, static_cast<uint32_t>(r->max_purse));
    r->purse = static_cast<int32_t>(purse);
    if (!fix_on(Fix::VN2_WIZ_PURSE_IS_ENTITY)) return;
    if (Entity* e = find_thing(world.g, identity)) e->f140 = static_cast<int32_t>(purse);
  }
}

// Carries a castle's level over to its owner's spell 16 token. It leaves early for a seat whose
// state is not 0, for an owner with f70 above 1, and when no token is found.
void reprice_owner_castle_spell(World& world, uint16_t castle) {
  const Entity& c = thing(world.g, castle);
  const uint16_t owner = c.id24;
  const auto level = static_cast<uint16_t>(c.f26);
  uint16_t token = 0;
  if (const auto s = seat_of_tag(world, owner)) {
    if (seat_state(world, static_cast<uint8_t>(*s)) != 0) return;
    RUV_ASSERT(*s < world.player.size());
    token = world.player[*s].ring_tokens[16];
  } else {
    const Entity* o = find_thing(world.g, owner);
    if (owner == 0 || o == nullptr || o->f70 > 1) return;
    const RivalVn1* r = rival_of_wizard(world, owner);
    if (r == nullptr) return;
    token = r->tokens[16];
  }
  Entity* t = pool_token(world, token);
  if (t == nullptr) return;
  // Levels 0 to 7 index the table. Higher ones, and negative ones read as unsigned, give 0, which
  // castle_cast_cost turns into 1000.
  t->f136 = level <= 7 ? kCastleCapacity[level] : 0;
  // The division drops the remainder, and an f50 of 0 leaves f140 as it was.
  if (t->f50 != 0) t->f140 = t->f136 / t->f50;
}

// Returns 1 when rival_may_cast agrees, 2 when the token is missing, the price exceeds mana_max or
// recast is not 0, and 0 otherwise. rival_may_cast is asked before the price and recast tests, so
// its yes overrides both.
uint8_t rival_spell_readiness(World& world, size_t rival, uint8_t spell) {
  RUV_ASSERT(rival < world.rivals.size() && spell < 24);
  const RivalVn1& r = world.rivals[rival];
  const uint16_t token = r.tokens[spell];
  if (fix_on(Fix::VN1_RIVAL_BLIND_REGISTER)) {
    // The token word read unsigned: 0 = none, every slot of a large pool usable.
    const Entity* t = pool_token(world, token);
    if (t == nullptr) return 2;
    if (rival_may_cast(world, rival, spell)) return 1;
    // Uses the price on the token itself, where the path without the fix takes the spell row's
    // cost.
    if (t->f136 > r.mana_max) return 2;
    return r.recast[spell] != 0 ? 2 : 0;
  }
  if (token == 0) return 2;
  if (rival_may_cast(world, rival, spell)) return 1;
  if (static_cast<uint32_t>(r.mana_max) < static_cast<uint32_t>(vn1_spell_row(world.game, spell).cost)) return 2;
  return r.recast[spell] != 0 ? 2 : 0;
}

// Decides by chance, from the rival's accuracy, whether it answers a target whose spell 14 token
// is active. The shared random sequence advances only once every earlier test has passed.
bool rival_rebound_roll(World& world, size_t rival, bool enabled) {
  RUV_ASSERT(rival < world.rivals.size());
  if (!enabled) return false;
  const RivalVn1& r = world.rivals[rival];
  uint16_t token = 0;
  if (const auto s = seat_of_tag(world, r.target)) {
    RUV_ASSERT(*s < world.player.size());
    token = world.player[*s].ring_tokens[14];
  } else if (const RivalVn1* other = rival_of_wizard(std::as_const(world), r.target)) {
    token = other->tokens[14];
  }
  const Entity* t = pool_token(world, token);
  if (t == nullptr) return false;
  int32_t word = 0;
  if (!fix_on(Fix::VN1_RIVAL_BLIND_REGISTER)) {
    word = t->f26;
  } else {
    // Slots from 32768 up read as negative here and are refused.
    if (static_cast<int16_t>(token) <= 0) return false;
    const bool timer = t->class64 == kClassVn1Spell || !fix_on(Fix::VN1_TOKEN_RAW48) ||
                       (t->class64 == kClassFree && !fix_on(Fix::VN1_TOKEN_RAW48_NATIVE));
    // The timer is f26 for a spell token or with the first fix off, and for a free slot with the
    // second fix off; in the remaining cases raw48 is read.
    word = timer ? t->f26 : static_cast<int16_t>(t->raw48);
  }
  if (word <= 0) return false;
  // Rolls run from 0 to 254, so accuracy 0 never passes, 64 passes on 64 of 255 values, and 255 or
  // more passes on all of them.
  const uint32_t roll = step_crt_rand(world.g) % 255u;
  const bool pass = roll < uint32_t{static_cast<uint16_t>(r.accuracy)};
  if (vn1_crt_trace())  // the result printed as 1 or 0
    std::fprintf(stderr, "[crt] t=%" PRIu64 " ri=%zu ent=%u acc=%d roll=%u pass=%d\n", trace_tick(), rival,
                 unsigned{r.wizard}, int{r.accuracy}, roll, pass ? 1 : 0);
  return pass;
}

}  // namespace ruv::sim
