/*
 * Turns a seat's experience into spell levels, and levels into the numbers its spell tokens carry.
 * Experience in the seat's SpellBook row sets level_reached, which limits the current level;
 * apply_spell_level then writes price, duration and charge steps for a level onto the token.
 * Binding and selecting both go through that step, after updating the book and the seat record's
 * hands. A token whose timer f26 is running is not rewritten: its new level waits in f44.
 */
#include "sim/vn2/spells.hpp"

#include <algorithm>
#include <limits>

#include "sim/engine/fixes.hpp"
#include "sim/engine/messages.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/vn2/tokens.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {
namespace {

constexpr uint8_t kCastleSpell = 2;
constexpr uint8_t kTeleportSpell = 10;
constexpr uint8_t kCaveInSpell = 25;
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

SpellBook& book_row(World& w, uint8_t seat) {
  RUV_ASSERT(seat < w.vn2_book.books.size());
  return w.vn2_book.books[seat];
}

uint16_t book_seat_tag(const World& w, uint8_t seat) {
  RUV_ASSERT(seat < w.g.human_tag.size());
  return w.g.human_tag[seat];
}

bool grant_mode_on(const World& w) { return w.grant_mode != 0; }
bool free_spells_on(const World& w) { return w.cheat_bytes[1] != 0; }

// The highest level of the spell's record (level count - 1, at least 0).
uint8_t top_level(const World& w, uint8_t spell) {
  const SpellRecord* r = vn2_spell_record(w, spell);
  if (r == nullptr) return 0;
  return static_cast<uint8_t>(std::max(vn2_level_count(*r) - 1, 0));
}

// The level in force: the record's highest level in spell-grant mode, else the reached level.
uint8_t level_in_force(const World& w, uint8_t seat, uint8_t spell) {
  if (grant_mode_on(w)) return top_level(w, spell);
  return w.vn2_book.books[seat].level_reached[spell];
}

// Empties both hands and puts the two lowest held spells into hands 0 and 1.
void refill_hands(World& w, uint8_t seat) {
  // Both hands are cleared first, so a seat with fewer than two spells keeps no stale entry. With
  // spells 0, 3 and 7 held, the hands get 0 and 3.
  set_hand_spell(w, seat, 0, kNoHandSpell);
  set_hand_spell(w, seat, 1, kNoHandSpell);
  uint8_t hand = 0;
  for (uint8_t s = 0; s < kVn2Spells && hand < 2; ++s) {
    if (book_row(w, seat).tokens[s] == 0) continue;
    set_hand_spell(w, seat, hand, s);
    ++hand;
  }
}

}  // namespace

const SpellRecord* vn2_spell_record(const World& world, uint8_t spell) {
  const auto& records = world.g.assets.spells;
  return spell < records.size() ? &records[spell] : nullptr;
}

int8_t vn2_level_count(const SpellRecord& record) { return static_cast<int8_t>(record.level_count & 0xFFu); }

SpellLevelRow vn2_level_row(const World& world, uint8_t spell, int level) {
  const SpellRecord* r = vn2_spell_record(world, spell);
  if (r == nullptr) return {};
  return spell_level_row(*r, std::clamp(level, 0, 2));
}

bool level_has_cave_layer(const World& world) { return !world.g.t.ceiling.empty(); }

int32_t vn2_book_mana(const World& world, uint8_t seat) { return seat_mana_mirrored(world, seat); }

// ---- Levels and experience ----

void refresh_spell_level(World& world, uint8_t seat, uint8_t spell, bool announce) {
  const SpellRecord* record = vn2_spell_record(world, spell);
  if (record == nullptr || spell >= kVn2Spells) return;
  SpellBook& book = book_row(world, seat);
  // This clamp runs whichever spell is refreshed: without the cheat, CASTLE experience of 8 or
  // more drops to 7 before the total is taken.
  if (world.cheat_bytes[0] == 0 && book.earned_xp[kCastleSpell] >= 8) book.earned_xp[kCastleSpell] = 7;
  const int32_t total = wrapping_add(book.earned_xp[spell], book.granted_xp[spell]);
  const int n = vn2_level_count(*record);
  uint8_t level = 0;
  // Searches from the top down, so the first threshold met is the highest. With thresholds 0, 5
  // and 20 and a total of 7, level 2 fails and level 1 is taken. If none is met the level is 0.
  for (int k = n - 1; k >= 0; --k) {
    if (spell_level_row(*record, std::min(k, 2)).xp_threshold <= total) {
      level = static_cast<uint8_t>(k);
      break;
    }
  }
  if (level != book.level_reached[spell]) {
    book.level_reached[spell] = level;
    const bool hidden = spell == kCaveInSpell && !level_has_cave_layer(world);
    if (announce && book.tokens[spell] != 0 && !hidden) {
      post_world_message(world, format_spell_improved_message(spell), 200, 255, 2, true, seat);
      request_seat_sound(world, seat, 61);
    }
  }
  SpellBook& b = book_row(world, seat);
  // A refresh can only lower the current level; a newly reached one is taken up later, for example
  // by select_vn2_spell. Token fields are not touched here, so callers must apply the level
  // themselves.
  b.level[spell] = std::min(b.level[spell], level_in_force(world, seat, spell));
}

void award_spell_xp(World& world, uint16_t player_id, uint8_t spell, int32_t amount) {
  if (spell >= kVn2Spells) return;
  const std::optional<uint8_t> seat = seat_of_tag(world, player_id);
  if (!seat) return;
  // A CASTLE award of exactly 1 clears the recast surcharge. It comes before the gates below, so
  // it happens even when no experience is earned.
  if (spell == kCastleSpell && amount == 1) seat_row(world.castle_surcharge, *seat) = 0;
  // The replay gate is the level's replay-without-experience flag (a campaign level played again),
  // not the conformance flag: a replayed capture of the original games earns as the original did.
  if (world.level_flags[1] != 0 && fix_on(Fix::VN2_REPLAY_XP_GATE)) return;
  if (!fix_on(Fix::VN2_XP_AWARD_WHILE_DEAD) && seat_state(world, *seat) != 0) return;
  SpellBook& book = book_row(world, *seat);
  book.earned_xp[spell] = wrapping_add(book.earned_xp[spell], amount);
  // The surcharge may just have been cleared and refresh_spell_level leaves tokens alone, so the
  // castle token is repriced here.
  if (spell == kCastleSpell && book.tokens[spell] != 0)
    apply_spell_level(world, *seat, book.tokens[spell], book.level[spell], find_seat_castle(world, *seat));
  refresh_spell_level(world, *seat, spell, true);
}

// ---- Hands, prices, levels of a token ----

void set_hand_spell(World& world, uint8_t seat, uint8_t hand, uint8_t spell) {
  // The book stores the value as given, while the seat record gets a present flag and turns ids of
  // 128 and above into kNoHandSpell.
  SpellBook& book = book_row(world, seat);
  (hand == 0 ? book.left_hand : book.right_hand) = spell;
  SeatRecord& rec = seat_record(world, seat);
  const bool set = spell < 128;
  (hand == 0 ? rec.hand0_present : rec.hand1_present) = set ? 1 : 0;
  (hand == 0 ? rec.hand0_spell : rec.hand1_spell) = set ? spell : kNoHandSpell;
}

// CASTLE is priced by the standing castle's tier (its f26), then scaled by level: tier 2 costs
// 20000 * 320 / 256 = 25000 at level 1 and 30000 at level 2. Tier 7 is not scaled. The surcharge
// is added after scaling and only at tier 0, so level 2 there costs 1500 + 3000 = 4500. Without a
// castle the table price takes the surcharge.
int32_t vn2_spell_price(const World& world, uint8_t seat, uint8_t spell, uint8_t level,
                        std::optional<uint16_t> castle) {
  if (vn2_spell_record(world, spell) == nullptr) return 0;
  const int32_t base = vn2_level_row(world, spell, level).price;
  if (spell != kCastleSpell) return base;
  const bool surcharge = seat_row(world.castle_surcharge, seat) != 0 && fix_on(Fix::VN2_RECAST_SURCHARGE);
  if (!castle) return surcharge ? static_cast<int32_t>(std::min<int64_t>(int64_t{base} + 3000, kInt32Max)) : base;
  const int16_t tier = thing(world.g, *castle).f26;
  int64_t price = kCastlePriceLadder[static_cast<size_t>(std::clamp<int32_t>(tier, 0, 7))];
  if (tier < 7) {
    if (level == 1) price = (price * 320) >> 8;
    if (level == 2) price = (price * 384) >> 8;
  }
  if (tier <= 0 && surcharge) price += 3000;
  return static_cast<int32_t>(std::clamp<int64_t>(price, 0, kInt32Max));
}

std::optional<uint16_t> scan_owned_castle(const World& world, uint16_t owner) {
  for (const size_t i : live_slots(world)) {
    const Entity& e = world.g.ent[i];
    if (e.class64 == kClassWizard && e.model65 == 2 && e.id24 == owner && (e.flags & kEntHidden) == 0)
      return static_cast<uint16_t>(i);
  }
  return std::nullopt;
}

std::optional<uint16_t> find_seat_castle(const World& world, uint8_t seat) {
  if (!fix_on(Fix::VN2_SPELL_PRICE_REGISTER)) return scan_owned_castle(world, book_seat_tag(world, seat));
  const SeatSlot found = seat_castle_thing(world, seat);
  return found.ok ? std::optional<uint16_t>(found.slot) : std::nullopt;
}

void apply_spell_level(World& world, uint8_t seat, uint16_t token, uint8_t level, std::optional<uint16_t> castle) {
  Entity& e = thing(world.g, token);
  const uint8_t spell = e.model65;
  const SpellRecord* record = vn2_spell_record(world, spell);
  if (record == nullptr) return;
  const int count = std::max<int>(vn2_level_count(*record), 1);
  const auto lvl = static_cast<uint8_t>(std::min<int>(level, count - 1));
  // A running cast keeps the numbers it started with. The level is parked as level + 1 so that 0
  // can mean nothing parked: level 2 is stored as 3, for reprice_spell_token or
  // end_vn2_spell_effect to apply.
  if (e.f26 > 0) {
    e.f44 = static_cast<uint16_t>(lvl + 1);
    return;
  }
  // A level above 2 (a record with more than three levels) reads level row 2.
  const SpellLevelRow row = vn2_level_row(world, spell, lvl);
  const int32_t price = vn2_spell_price(world, seat, spell, lvl, castle);
  Entity& t = thing(world.g, token);
  t.f71 = lvl;
  t.f30 = static_cast<uint16_t>(std::clamp<int32_t>(row.amount, 0, 65535));
  t.f28 = static_cast<uint16_t>(std::max<int16_t>(row.charge_steps, 0));
  t.f59 = static_cast<uint8_t>(1 - (row.flags & 1));
  t.f136 = row.castle_value;
  t.max_life = static_cast<uint32_t>(std::max(price, 0));
  // Division drops the remainder: a price of 1000 over 3 steps gives 333 a step. A level with no
  // steps carries the whole price.
  t.f140 = row.charge_steps > 0 ? price / row.charge_steps : price;
  if (grant_mode_on(world) || free_spells_on(world)) {
    t.f136 = 0;
    t.f140 = 1;
  }
}

void reprice_spell_token(World& world, uint8_t seat, uint16_t token) {
  Entity& e = thing(world.g, token);
  // The timer must be cleared first, or apply_spell_level would only park the level again instead
  // of writing the new price.
  e.f26 = 0;
  if (!fix_on(Fix::VN2_CASTLE_TIER_DEFER_LAG) && e.f44 != 0) {
    const auto level = static_cast<uint8_t>(e.f44 - 1);
    e.f44 = 0;
    apply_spell_level(world, seat, token, level, find_seat_castle(world, seat));
  }
  // This step reprices the token at its own level f71, and only while the seat has a live castle.
  if (scan_owned_castle(world, book_seat_tag(world, seat)))
    apply_spell_level(world, seat, token, thing(world.g, token).f71, find_seat_castle(world, seat));
}

// ---- Binding, granting, selecting ----

void bind_spell_token(World& world, uint8_t seat, uint16_t token, uint8_t spell) {
  Entity& e = thing(world.g, token);
  // Held states run from 0 to 75 for spells 0 to 25, which keeps them clear of kStolenTokenState.
  e.f70 = static_cast<uint8_t>(spell * 3);
  if (!fix_on(Fix::VN2_PICKUP_ONLY_STEAL_LOCK)) e.f54 = 64;
  e.id24 = book_seat_tag(world, seat);
  e.f44 = 0;
  // With the fix on, a running timer survives the change of owner, and apply_spell_level below
  // parks the level instead of writing it.
  if (!fix_on(Fix::VN2_STOLEN_ARC_KEEPS_CAST_STATE)) e.f26 = 0;
  if (spell >= kVn2Spells) return;
  SpellBook& book = book_row(world, seat);
  book.tokens[spell] = token;
  const uint16_t marker = e.f36;
  // The marker is cleared so that a later binding cannot reuse it. Marker 1 means the right hand
  // and 2 the left; without one the spell goes right only when the left is full and the right
  // empty, otherwise it replaces the left.
  e.f36 = 0;
  uint8_t hand = 0;
  if (marker == 1)
    hand = 1;
  else if (marker == 2)
    hand = 0;
  else if (book.left_hand != kNoHandSpell && book.right_hand == kNoHandSpell)
    hand = 1;
  set_hand_spell(world, seat, hand, spell);
  // Refresh comes before apply: it lowers the book's level to the one in force, and that level is
  // then written to the token.
  refresh_spell_level(world, seat, spell, false);
  apply_spell_level(world, seat, token, book_row(world, seat).level[spell], find_seat_castle(world, seat));
}

std::optional<uint16_t> grant_spell_token(World& world, uint8_t seat, uint8_t spell) {
  const SeatPoint p = seat_point(world, seat);
  const std::optional<uint16_t> token = spawn_spell_token(world, spell, p.x, p.y, p.z);
  if (!token) return std::nullopt;
  if (free_spells_on(world)) {
    Entity& e = thing(world.g, *token);
    e.f136 = 0;
    e.f140 = 1;
  }
  bind_spell_token(world, seat, *token, spell);
  return token;
}

void grant_starting_spells(World& world, uint8_t seat) {
  for (uint8_t spell : {uint8_t{0}, uint8_t{1}}) {
    if (book_row(world, seat).tokens[spell] != 0) continue;
    if (grant_spell_token(world, seat, spell)) seat_row(world.g.vn2_spell_tokens, seat) |= 1u << spell;
  }
  // Binding has already filled hands one token at a time; this sets them afresh to the two lowest
  // held spells.
  refill_hands(world, seat);
}

void select_vn2_spell(World& world, uint8_t seat, uint8_t spell, uint8_t level_cap, bool hand) {
  const uint8_t h = hand ? 1 : 0;
  if (spell >= kVn2Spells) {
    set_hand_spell(world, seat, h, kNoHandSpell);
    return;
  }
  // CAVE IN without a cave layer leaves the hand as it was, unlike an id outside the book, which
  // empties it.
  if (spell == kCaveInSpell && !level_has_cave_layer(world)) return;
  if (grant_mode_on(world) && book_row(world, seat).tokens[spell] == 0) {
    if (grant_spell_token(world, seat, spell)) world.granted_spells |= 1u << spell;
  }
  const uint16_t token = book_row(world, seat).tokens[spell];
  if (token == 0) return;
  SpellBook& book = book_row(world, seat);
  // Unlike a refresh, selecting can raise the level: with level 2 reached and a cap of 1, a
  // current level of 0 becomes 1.
  book.level[spell] = std::min(level_in_force(world, seat, spell), level_cap);
  const uint8_t level = book.level[spell];
  set_hand_spell(world, seat, h, spell);
  apply_spell_level(world, seat, token, level, find_seat_castle(world, seat));
  // Selecting a TELEPORT level whose mode is 1 saves where the seat stands now as the token's
  // destination.
  if (thing(world.g, token).model65 == kTeleportSpell && world.g.assets.spells.size() > kTeleportSpell &&
      vn2_level_row(world, kTeleportSpell, level).mode == 1 && fix_on(Fix::VN2_TELEPORT_SAVE_AXIS)) {
    const SeatPoint p = seat_point(world, seat);
    Entity& t = thing(world.g, token);
    t.dest_x = p.x;
    t.dest_y = p.y;
    t.site_z = p.z;
  }
  request_seat_sound(world, seat, 14);
  post_world_message(world, spell_level_name(world, spell, std::min<uint8_t>(level, 2)), 20, 255, 0, true, seat);
}

// ---- Options and campaign set-up ----

void set_granted_spell_xp(World& world, uint8_t seat, std::span<const SpellXpEntry> entries) {
  if (!is_vn2(world.game)) return;
  for (const SpellXpEntry& e : entries) {
    // Only spells not yet held take this experience; set_spellbook_xp instead grants the missing
    // token. The value replaces an earlier grant, so the last of several entries for one spell
    // counts.
    if (e.spell >= kVn2Spells || book_row(world, seat).tokens[e.spell] != 0) continue;
    book_row(world, seat).granted_xp[e.spell] = std::max(e.xp, 0);
    refresh_spell_level(world, seat, e.spell, false);
  }
}

void set_spellbook_xp(World& world, uint8_t seat, std::span<const SpellXpEntry> entries) {
  if (!is_vn2(world.game)) return;
  for (const SpellXpEntry& e : entries) {
    if (e.spell >= kVn2Spells) continue;
    if (book_row(world, seat).tokens[e.spell] == 0) grant_spell_token(world, seat, e.spell);
    // The grant can fail, and then the spell's experience is left alone.
    if (book_row(world, seat).tokens[e.spell] == 0) continue;
    book_row(world, seat).granted_xp[e.spell] = std::max(e.xp, 0);
    refresh_spell_level(world, seat, e.spell, false);
  }
  refill_hands(world, seat);
}

void apply_spell_level_caps(World& world, uint8_t seat, const std::array<uint8_t, 26>& levels,
                            const std::array<uint8_t, 26>& caps, uint8_t hand0, uint8_t hand1) {
  if (!is_vn2(world.game)) return;
  for (uint8_t s = 0; s < kVn2Spells; ++s) {
    SpellBook& book = book_row(world, seat);
    book.level_cap[s] = std::min<uint8_t>(caps[s], 2);
    // The wanted level cannot exceed the reached one: with 1 reached and 2 wanted, the level is 1.
    // The cap is only stored here and does not limit it.
    book.level[s] = std::min(book.level_reached[s], levels[s]);
    if (book.tokens[s] != 0) apply_spell_level(world, seat, book.tokens[s], book.level[s], find_seat_castle(world, seat));
  }
  if (hand0 < kVn2Spells && book_row(world, seat).tokens[hand0] != 0) set_hand_spell(world, seat, 0, hand0);
  if (hand1 < kVn2Spells && book_row(world, seat).tokens[hand1] != 0) set_hand_spell(world, seat, 1, hand1);
}

}  // namespace ruv::sim
