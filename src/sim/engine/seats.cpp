/*
 * Reads and writes the state of a human seat, which lives in two places: the seat's vaskel entity
 * in the pool, and the seat's own record, rows or view. Fix switches decide group by group whether
 * the vaskel answers; when it may not, or is not live, the seat's own copy does. Setters therefore
 * write the vaskel when it is mirrored and the seat's own copy in every case, so either source can
 * serve the next read. Readers taking a TickContext treat the context's seat this way and read
 * another seat straight from its pinned vaskel. The rest covers seat set-up, castles, the wizard
 * chain and cancelling an acceleration.
 */
#include "sim/engine/seats.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/result.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/mirror.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/spells.hpp"

namespace ruv::sim {

namespace {

bool is_vaskel(const Entity& e) { return e.class64 == kClassWizard && e.model65 == 0; }

// A non-zero slot inside the pool holding a vaskel.
bool live_vaskel(const EngineGlobals& g, uint16_t slot) {
  // Slot 0 stands for no vaskel, so it is refused even if the pool has an entity there. The class
  // and model test also rejects a slot that has been freed or reused for something else.
  const Entity* e = find_thing(g, slot);
  return slot != 0 && e != nullptr && is_vaskel(*e);
}

uint16_t vaskel_v(const World& w, uint8_t seat) { return pinned_vaskel_slot(w.g, seat); }

const SeatView& view_of(const World& w, uint8_t seat) {
  RUV_ASSERT(seat < w.g.seat_view.size());
  return w.g.seat_view[seat];
}

// Both switches are needed. seat_vaskel_thing returns nothing when this is false, which sends
// every reader built on it back to the seat's own copy.
bool pose_mirror_on() { return fix_on(Fix::HUMAN_POSE_ON_RECORD) && fix_on(Fix::HUMAN_RECORD_MIRROR); }
bool roll_mirror_on() { return fix_on(Fix::HUMAN_ROLL_ON_RECORD) && fix_on(Fix::HUMAN_RECORD_MIRROR); }
bool mana_mirror_on() { return fix_on(Fix::HUMAN_LIVE_PURSE) && fix_on(Fix::HUMAN_MANA_ON_RECORD); }

// A vaskel in the sense of seat_vaskel_thing (the state group reads it).
const Entity* found_vaskel(const World& w, uint8_t seat) {
  const auto v = seat_vaskel_thing(w, seat);
  return v ? &thing(w.g, *v) : nullptr;
}

SeatPoint point_of(const Entity& e) { return SeatPoint{e.x, e.y, e.z}; }

std::vector<uint16_t> copy_range(const std::vector<uint16_t>& list, uint8_t first, uint8_t end) {
  std::vector<uint16_t> out;
  // An empty or reversed range gives an empty list before the bounds assert, so only a range that
  // really copies something must fit the list.
  if (end <= first) return out;
  RUV_ASSERT(end <= list.size());
  out.assign(list.begin() + first, list.begin() + end);
  return out;
}

// Stops a running second-game Speed Up: its token's charge, then a parked level, then the
// acceleration itself.
void stop_speed_up(World& w, uint8_t seat, SeatRecord& r) {
  RUV_ASSERT(seat < w.vn2_book.books.size());
  // Entry 3 of the book's tokens is the Speed Up token; 0 means there is none, and then only the
  // record's acceleration is cleared.
  const uint16_t token = w.vn2_book.books[seat].tokens[3];
  if (token != 0) {
    Entity& t = thing(w.g, token);
    t.f26 = 0;
    // f44 holds the parked level plus one, so 0 means nothing is parked and 3 stands for level 2.
    // It is cleared before the level is applied, so the same parked level cannot be applied twice.
    if (t.f44 != 0) {
      const auto level = static_cast<uint8_t>(t.f44 - 1);
      t.f44 = 0;
      apply_spell_level(w, seat, token, level, find_seat_castle(w, seat));
    }
  }
  r.accel_dir = 0;
  r.accel_mag = 0;
}

// Stops a first-game Accelerate (ring slot 2, direction 1) or Accelerate Backwards (slot 21,
// direction 0xFF).
void stop_accelerate(World& w, SeatRecord& r, size_t ring_slot) {
  // The record is cleared even when the ring slot has no token; the token's f26 is zeroed only
  // where one exists.
  r.accel_dir = 0;
  r.accel_rate = 0.0f;
  if (const uint16_t token = r.ring_tokens[ring_slot]; token != 0) thing(w.g, token).f26 = 0;
}

SeatRecord& record_of(World& w, uint8_t seat) {
  RUV_ASSERT(seat < w.player.size());
  return w.player[seat];
}

}  // namespace

// ---- Seat set-up ----

std::optional<uint8_t> add_seat(World& world, uint8_t wizard) {
  // Wizard numbers run from 0 to 7 and each may be seated once. A refused number adds no rows; an
  // accepted one gets the index of the last player row, so seat indices follow the order of the
  // calls.
  if (wizard > 7) return std::nullopt;
  const auto& seated = world.g.human_seat;
  if (std::find(seated.begin(), seated.end(), wizard) != seated.end()) return std::nullopt;
  append_seat_rows(world, wizard);
  return static_cast<uint8_t>(world.player.size() - 1);
}

void set_vn1_seat_spell_caps(World& world, uint8_t seat, const std::array<uint8_t, 24>& caps) {
  // The first game keeps its caps in level_caps, the second in each book's level_cap, so a
  // second-game world is left untouched. Caps above 2 are stored as 2, and no sound is requested,
  // unlike in set_spell_level_cap.
  if (is_vn2(world.game)) return;
  RUV_ASSERT(seat < world.vn2_book.level_caps.size());
  auto& row = world.vn2_book.level_caps[seat];
  for (size_t i = 0; i < caps.size(); ++i) row[i] = std::min<uint8_t>(caps[i], 2);
}

void set_spell_level_cap(World& world, uint8_t seat, uint8_t spell, uint8_t level) {
  // Levels run from 0 to 2, so a request for 5 stores 2. A spell number outside the game's table
  // (26 entries in the second game, 24 in the first) returns early and so requests no sound
  // either.
  level = std::min<uint8_t>(level, 2);
  if (is_vn2(world.game)) {
    if (spell >= 26) return;
    RUV_ASSERT(seat < world.vn2_book.books.size());
    world.vn2_book.books[seat].level_cap[spell] = level;
  } else {
    if (spell >= 24) return;
    RUV_ASSERT(seat < world.vn2_book.level_caps.size());
    world.vn2_book.level_caps[seat][spell] = level;
  }
  request_seat_sound(world, seat, 14);
}

// ---- The seat's vaskel ----

std::optional<uint16_t> seat_vaskel_thing(const World& world, uint8_t seat) {
  const auto& list = is_vn2(world.game) ? world.vn2_seat_vaskels : world.vn1_seat_vaskels;
  RUV_ASSERT(seat < list.size());
  // The list entry alone is not enough: the pose mirror must be on and the slot must hold a vaskel
  // at this moment, because the result is used to index the pool directly.
  if (!pose_mirror_on()) return std::nullopt;
  const uint16_t slot = list[seat];
  if (!live_vaskel(world.g, slot)) return std::nullopt;
  return slot;
}

uint8_t seat_state(const World& world, uint8_t seat) {
  if (fix_on(Fix::HUMAN_STATE_ON_RECORD)) {
    if (const Entity* v = found_vaskel(world, seat)) {
      // Only three vaskel states have a seat state: 0, 2 and 3 become 0, 1 and 2. Another value,
      // such as the 12 that set_seat_state writes while the seat's event row is active, leaves the
      // answer to the record.
      switch (v->f70) {
        case 0: return 0;
        case 2: return 1;
        case 3: return 2;
        default: break;  // any other vaskel state: the record decides
      }
    }
  }
  RUV_ASSERT(seat < world.player.size());
  return world.player[seat].state;
}

SeatSlot seat_vaskel_slot(const World& world, uint8_t seat) {
  const uint16_t v = vaskel_v(world, seat);
  if (v == 0) return {};
  // The slot is returned even when ok is false, so a caller must test ok before taking the entity
  // for a mirrored vaskel.
  return {live_vaskel(world.g, v) && pose_mirror_on(), v};
}

SeatSlot seat_vaskel_for_rebound(const World& world, uint8_t seat) {
  const uint16_t v = vaskel_v(world, seat);
  // This depends on the rebound switch and not on the pose mirror, so rebound can be read from the
  // vaskel while seat_vaskel_slot reports ok as false.
  return {fix_on(Fix::HUMAN_REBOUND_ON_RECORD) && live_vaskel(world.g, v), v};
}

SeatSlot seat_mail_holder(const World& world, uint8_t seat) {
  const uint16_t v = vaskel_v(world, seat);
  if (!fix_on(Fix::HUMAN_MAIL_IN_RECORD) || v == 0) return {false, v};
  const Entity* e = find_thing(world.g, v);
  // A freed slot still holds the seat's mail.
  return {e != nullptr && (e->class64 == kClassFree || is_vaskel(*e)), v};
}

// ---- Reads ----

uint16_t seat_roll(const World& world, uint8_t seat) {
  RUV_ASSERT(seat < world.g.vn2_pinned.size() && seat < world.g.human_roll_0x20.size());
  const uint16_t v2 = world.g.vn2_pinned[seat];
  // Only the second-game pinned slot is looked at. When it is 0 or holds no vaskel, the roll comes
  // from the seat's own row, which set_seat_roll keeps up to date.
  if (roll_mirror_on() && live_vaskel(world.g, v2)) return thing(world.g, v2).f32;
  return world.g.human_roll_0x20[seat];
}

int32_t context_seat_mana(const World& world, const TickContext& context) {
  const SeatSlot v = seat_vaskel_slot(world, context.seat);
  // Two conditions meet here: the mana switches must allow the mirror and the pinned vaskel must
  // be live. Otherwise the seat's view supplies the value.
  if (mana_mirror_on() && v.ok) return thing(world.g, v.slot).f140;
  return view_of(world, context.seat).mana;
}

int32_t seat_mana_capacity(const World& world, uint8_t seat) {
  const SeatSlot v = seat_vaskel_slot(world, seat);
  if (mana_mirror_on() && v.ok) return thing(world.g, v.slot).f136;
  return view_of(world, seat).capacity;
}

int32_t seat_mana(const World& world, const TickContext& context, uint8_t seat) {
  if (seat == context.seat) return context_seat_mana(world, context);
  // Another seat has no fallback: its mana is read from the pinned slot without a test here, so
  // the caller must pass a seat that has a vaskel.
  return thing(world.g, vaskel_v(world, seat)).f140;
}

int32_t seat_mana_via_roster(const World& world, const TickContext& context, uint8_t seat) {
  if (seat != context.seat) return thing(world.g, vaskel_v(world, seat)).f140;
  // With the roster switch off the view answers at once, even if the mana mirror is on. This is
  // the difference from seat_mana, which goes to context_seat_mana without asking that switch.
  if (!fix_on(Fix::HUMAN_ROSTER_READ)) return view_of(world, seat).mana;
  return context_seat_mana(world, context);
}

SeatPoint context_seat_position(const World& world, const TickContext& context) {
  const SeatSlot v = seat_vaskel_slot(world, context.seat);
  if (fix_on(Fix::HUMAN_ROSTER_READ) && v.ok) return point_of(thing(world.g, v.slot));
  const SeatView& view = view_of(world, context.seat);
  // The view's z is narrowed to 16 bits to match the signed z of an entity.
  return SeatPoint{view.x, view.y, static_cast<int16_t>(view.z)};
}

SeatPoint seat_position(const World& world, const TickContext& context, uint8_t seat) {
  if (seat == context.seat) return context_seat_position(world, context);
  return point_of(thing(world.g, vaskel_v(world, seat)));
}

uint16_t seat_heading(const World& world, const TickContext& context, uint8_t seat) {
  if (seat != context.seat) return thing(world.g, vaskel_v(world, seat)).f30;
  const uint16_t record = view_of(world, seat).heading;
  const SeatSlot v = seat_vaskel_slot(world, seat);
  if (!fix_on(Fix::HUMAN_ROSTER_READ) || !v.ok) return record;
  // The pinned slot, not world.game, picks the switch that applies. A seat with a non-zero
  // second-game slot follows the heading switch, any other seat the first-game cast aim switch.
  const bool second_game_slot = world.g.vn2_pinned[seat] != 0;
  const bool on_vaskel = second_game_slot ? fix_on(Fix::HUMAN_HEADING_ON_RECORD) : fix_on(Fix::VN1_CAST_AIM_ON_RECORD);
  return on_vaskel ? thing(world.g, v.slot).f30 : record;
}

bool seat_thing_dead(const World& world, const TickContext& context, uint8_t seat) {
  // Dead means life below zero; a vaskel with exactly 0 life still counts as alive. The view's
  // dead byte is used only for the context's seat, when one of the switches or the vaskel is
  // missing.
  if (seat != context.seat) return thing(world.g, vaskel_v(world, seat)).act_life < 0;
  const SeatSlot v = seat_vaskel_slot(world, seat);
  if (fix_on(Fix::HUMAN_ROSTER_READ) && v.ok && fix_on(Fix::HUMAN_LIFE_ON_RECORD))
    return thing(world.g, v.slot).act_life < 0;
  return view_of(world, seat).dead != 0;
}

bool seat_alive_at_head(const World& world, uint8_t seat) {
  RUV_ASSERT(seat < world.seat_can_trigger.size());
  // Only the value 1 counts as alive; another non-zero byte does not.
  return world.seat_can_trigger[seat] == 1;
}

bool seat_is_invisible(const World& world, uint8_t seat) {
  const SeatSlot v = seat_vaskel_slot(world, seat);
  if (v.ok && wide_mirror_on()) return (thing(world.g, v.slot).flags & kEntInvisible) != 0;
  RUV_ASSERT(seat < world.g.player_invisible.size());
  // Without the wide mirror the answer is bit 0 of the byte, so its other bits have no effect.
  return (world.g.player_invisible[seat] & 1u) != 0;
}

bool seat_rebound_active(const World& world, uint8_t seat) {
  const SeatSlot v = seat_vaskel_for_rebound(world, seat);
  if (v.ok) return (thing(world.g, v.slot).flags & kEntRebound) != 0;
  RUV_ASSERT(seat < world.g.player_rebound_reg.size());
  return (world.g.player_rebound_reg[seat] & 1u) != 0;
}

// ---- Write ----

void set_seat_roll(World& world, uint8_t seat, uint16_t value) {
  RUV_ASSERT(seat < world.g.vn2_pinned.size() && seat < world.g.human_roll_0x20.size());
  const uint16_t v2 = world.g.vn2_pinned[seat];
  // The vaskel's roll is written only if seat_roll would read it there. The row is written in both
  // cases, so the roll survives the loss of the vaskel or a switch being off.
  if (roll_mirror_on() && live_vaskel(world.g, v2)) thing(world.g, v2).f32 = value;
  world.g.human_roll_0x20[seat] = value;
}

// ---- Mirrored values of the seat ----

namespace {

Entity* mirrored_vaskel(World& w, uint8_t seat, Fix group) {
  // The group's own switch is tested first, then seat_vaskel_thing adds the pose mirror and the
  // live test. A null result tells the caller to use the seat's own copy, so it is a normal
  // outcome and not an error.
  if (!fix_on(group)) return nullptr;
  const auto v = seat_vaskel_thing(w, seat);
  return v ? &thing(w.g, *v) : nullptr;
}
const Entity* mirrored_vaskel(const World& w, uint8_t seat, Fix group) {
  if (!fix_on(group)) return nullptr;
  const auto v = seat_vaskel_thing(w, seat);
  return v ? &thing(w.g, *v) : nullptr;
}
// Wide values need both wide switches as well as the pose mirror. Flags, f38 and the invisible bit
// go through this gate, while life, mana and state each have a group of their own.
Entity* wide_vaskel(World& w, uint8_t seat) { return wide_mirror_on() ? mirrored_vaskel(w, seat, Fix::HUMAN_MIRROR_WIDE) : nullptr; }
const Entity* wide_vaskel(const World& w, uint8_t seat) {
  return wide_mirror_on() ? mirrored_vaskel(w, seat, Fix::HUMAN_MIRROR_WIDE) : nullptr;
}

// Only the given bit changes; the same word carries unrelated flags of the vaskel.
void set_flag(uint32_t& flags, uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

}  // namespace

bool seat_is_dying(const World& world, uint8_t seat) { return seat_state(world, seat) == 1; }

void set_seat_life(World& world, uint8_t seat, int32_t life) {
  // Both copies get the same life, because seat_life_mirrored falls back to the record as soon as
  // the vaskel is gone.
  if (Entity* v = mirrored_vaskel(world, seat, Fix::HUMAN_LIFE_ON_RECORD)) v->act_life = life;
  record_of(world, seat).life = life;
}

void set_seat_mana(World& world, uint8_t seat, int32_t mana) {
  if (Entity* v = mirrored_vaskel(world, seat, Fix::HUMAN_MANA_ON_RECORD)) v->f140 = mana;
  record_of(world, seat).mana = mana;
}

void set_seat_position(World& world, uint8_t seat, SeatPoint point) {
  if (const auto v = seat_vaskel_thing(world, seat)) {
    Entity& e = thing(world.g, *v);
    e.x = point.x;
    e.y = point.y;
    e.z = point.z;
  }
  // The fallback row is written even when the vaskel took the point, since seat_point and
  // seat_pose read it once no live vaskel is found.
  seat_row(world.seat_fallback, seat) = point;
}

void clear_seat_pending_credit(World& world, uint8_t seat) {
  SeatRecord& r = record_of(world, seat);
  // Only a credit is dropped. A negative income is a debt still to be taken and stays, and a
  // non-zero grant_mode leaves both alone.
  if (world.grant_mode == 0 && r.income > 0) r.income = 0;
}

void set_seat_state(World& world, uint8_t seat, uint8_t state) {
  // The state indexes a table of three entries, so a larger value must never get past this point.
  RUV_ASSERT(state <= 2);
  if (Entity* v = mirrored_vaskel(world, seat, Fix::HUMAN_STATE_ON_RECORD)) {
    static constexpr uint8_t kVaskelState[3] = {0, 2, 3};
    const bool tracked = is_vn2(world.game) && (seat_row(world.seat_event, seat).present & 1u) != 0;
    // An active event row holds the second-game vaskel at 12 whatever state is asked for. Setting
    // state 1 then stores 12 in the vaskel and 1 in the record, and seat_state, finding no match
    // for 12, returns the record's 1.
    v->f70 = tracked ? 12 : kVaskelState[state];
  }
  record_of(world, seat).state = state;
}

void set_seat_cast_hand(World& world, uint8_t seat, int32_t word) {
  // Only the hand bits of the word are taken, and the vaskel's other flags are kept. The row holds
  // nothing but those bits.
  const uint32_t hand = static_cast<uint32_t>(word) & kEntCastHand;
  if (Entity* v = wide_vaskel(world, seat)) v->flags = (v->flags & ~kEntCastHand) | hand;
  seat_row(world.seat_flags, seat) = hand;
}

void set_seat_vaskel_f26(World& world, uint8_t seat, uint16_t killer) {
  // The value goes to f38 in both copies, the field seat_vaskel_f38 reads back.
  if (Entity* v = wide_vaskel(world, seat)) v->f38 = killer;
  record_of(world, seat).f38 = killer;
}

void set_seat_flag_bit14(World& world, uint8_t seat, bool on) {
  if (Entity* v = wide_vaskel(world, seat)) set_flag(v->flags, kEntShield, on);
  record_of(world, seat).flag14 = on ? 1 : 0;
}

bool seat_flag_bit12(const World& world, uint8_t seat) {
  // Only the first game keeps this bit on the vaskel; the second game answers from the row.
  if (!is_vn2(world.game)) {
    if (const Entity* v = wide_vaskel(world, seat)) return (v->flags & kEntSeatBit12) != 0;
  }
  return (seat_row(world.seat_flag_bit12, seat) & 1u) != 0;
}

bool seat_invisible_flag(const World& world, uint8_t seat) {
  // While bit 0 of player_ghost is set the vaskel's flag is passed over and the record answers.
  // set_seat_invisible can raise that flag through ghost_option alone, but keeps the option out of
  // the record.
  if ((world.g.player_ghost & 1u) == 0) {
    if (const Entity* v = wide_vaskel(world, seat)) return (v->flags & kEntInvisible) != 0;
  }
  RUV_ASSERT(seat < world.player.size());
  return (world.player[seat].invisible & 1u) != 0;
}

std::optional<uint8_t> seat_active_spell_level(const World& world, uint8_t seat) {
  if (is_vn2(world.game)) {
    const uint16_t token = seat_row(world.vn2_book.books, seat).tokens[12];
    const Entity* t = token == 0 ? nullptr : find_thing(world.g, token);  // a token beyond the pool: none
    // A token whose f26 is zero or less is not running and gives no level, which differs from an
    // active spell at level 0.
    if (t == nullptr || t->f26 <= 0) return std::nullopt;
    return std::min<uint8_t>(t->f71, 2);
  }
  RUV_ASSERT(seat < world.player.size());
  // The first game has no levels for this spell, so an active one reports 0.
  if (world.player[seat].beyond_sight_on != 0) return uint8_t{0};
  return std::nullopt;
}

// ---- Seat charges, readers and the effective seat record ----

void charge_seat_mana(World& world, uint8_t seat, uint32_t amount) {
  SeatRecord& r = record_of(world, seat);
  if (is_vn2(world.game)) {
    const auto mana = static_cast<uint32_t>(seat_mana_mirrored(world, seat));
    // The second game takes mana first and turns the shortfall into a debt on income: a charge of
    // 130 against 100 mana leaves 0 mana and lowers income by 30. The unsigned steps keep the
    // subtraction from overflowing a signed value.
    const uint32_t left = amount > mana ? 0 : mana - amount;
    const uint32_t excess = amount > mana ? amount - mana : 0;
    set_seat_mana(world, seat, static_cast<int32_t>(left));
    r.income = static_cast<int32_t>(static_cast<uint32_t>(r.income) - excess);
  } else {
    // The first game leaves mana alone and books the whole charge on income.
    r.income = static_cast<int32_t>(static_cast<uint32_t>(r.income) - std::min<uint32_t>(amount, INT32_MAX));
  }
}

void queue_seat_mana_debit(World& world, uint8_t seat, uint32_t amount) {
  if (world.grant_mode != 0) return;
  SeatRecord& r = record_of(world, seat);
  // A waiting credit is discarded before the debit is booked, while an earlier debt adds up. With
  // an amount of 30, an income of 50 becomes -30 and an income of -20 becomes -50.
  const uint32_t base = static_cast<uint32_t>(std::min(r.income, 0));
  r.income = static_cast<int32_t>(base - std::min<uint32_t>(amount, INT32_MAX));
}

bool seat_shield_flag(const World& world, uint8_t seat) {
  if (const Entity* v = wide_vaskel(world, seat)) return (v->flags & kEntShield) != 0;
  RUV_ASSERT(seat < world.player.size());
  return (world.player[seat].flag14 & 1u) != 0;
}

bool seat_shield_armed(const World& world, uint8_t seat) {
  if (is_vn2(world.game)) {
    // Only the second game has this shield bit on the vaskel; the first game reads bit 0 of the
    // record's shield byte.
    if (const Entity* v = wide_vaskel(world, seat)) return (v->flags & kEntVn2Shield) != 0;
  }
  RUV_ASSERT(seat < world.player.size());
  return (world.player[seat].shield & 1u) != 0;
}

uint32_t seat_cast_hand(const World& world, uint8_t seat) {
  if (const Entity* v = wide_vaskel(world, seat)) return v->flags & kEntCastHand;
  return seat_row(world.seat_flags, seat) & kEntCastHand;
}

int32_t seat_life_mirrored(const World& world, uint8_t seat) {
  if (const Entity* v = mirrored_vaskel(world, seat, Fix::HUMAN_LIFE_ON_RECORD)) return v->act_life;
  RUV_ASSERT(seat < world.player.size());
  return world.player[seat].life;
}

int32_t seat_mana_mirrored(const World& world, uint8_t seat) {
  if (const Entity* v = mirrored_vaskel(world, seat, Fix::HUMAN_MANA_ON_RECORD)) return v->f140;
  RUV_ASSERT(seat < world.player.size());
  return world.player[seat].mana;
}

uint16_t seat_vaskel_f38(const World& world, uint8_t seat) {
  if (const Entity* v = wide_vaskel(world, seat)) return v->f38;
  RUV_ASSERT(seat < world.player.size());
  return world.player[seat].f38;
}

bool seat_is_dead(const World& world, uint8_t seat) { return seat_state(world, seat) == 2; }

uint64_t seat_pose(const World& world, uint8_t seat) {
  SeatPoint p;
  if (const auto v = seat_vaskel_thing(world, seat)) {
    const Entity& e = thing(world.g, *v);
    p = SeatPoint{e.x, e.y, e.z};
  } else {
    p = seat_row(world.seat_fallback, seat);
  }
  // x fills bits 0 to 15, y bits 16 to 31 and z bits 32 to 47. The cast to unsigned keeps a
  // negative z inside its own 16 bits: -1 becomes 0xFFFF and the top 16 bits stay zero.
  return uint64_t{p.x} | uint64_t{p.y} << 16 | uint64_t{static_cast<uint16_t>(p.z)} << 32;
}

SeatRecord effective_seat_record(const World& world, uint8_t seat) {
  RUV_ASSERT(seat < world.player.size());
  // This is a copy, so the corrections below never reach the world. It merges the vaskel's values
  // into the record for a caller that wants one consistent picture.
  SeatRecord r = world.player[seat];
  // The teleport point has meaning only under tag 1. Any other tag is reported as 0 with a zero
  // point, so stale coordinates do not show up as a difference.
  if (r.teleport_tag != 1) {
    r.teleport_tag = 0;
    r.teleport_x = r.teleport_y = 0;
    r.teleport_z = 0;
  }
  r.life = seat_life_mirrored(world, seat);
  // Mana and capacity are taken together from the same vaskel, so the pair cannot mix two sources.
  if (const Entity* v = mirrored_vaskel(world, seat, Fix::HUMAN_MANA_ON_RECORD)) {
    r.mana = v->f140;
    r.mana_capacity = v->f136;
  }
  r.state = seat_state(world, seat);
  r.flag14 = seat_shield_flag(world, seat) ? 1 : 0;
  const Entity* wide = is_vn2(world.game) ? wide_vaskel(world, seat) : nullptr;
  // Here the second game uses the vaskel's bit and the first game the record's, the same choice
  // seat_shield_armed makes; the result is reduced to 0 or 1.
  r.shield = wide != nullptr ? ((wide->flags & kEntVn2Shield) != 0 ? 1 : 0) : static_cast<uint8_t>(r.shield & 1u);
  r.f38 = seat_vaskel_f38(world, seat);
  r.invisible = seat_invisible_flag(world, seat) ? 1 : 0;
  r.timer = static_cast<int32_t>(seat_vaskel_f30(world, seat));
  r.census = static_cast<int32_t>(world.mana_census_total);
  r.lost = world.lost;
  return r;
}

// ---- World seat and castle operations ----

SeatSlot seat_castle_thing(const World& world, uint8_t seat) {
  // The register is indexed by wizard number, not by seat, hence the step through human_seat. A 0
  // entry means no castle, and an entry past the pool is returned with ok false.
  if (fix_on(Fix::CASTLE_BIND_REGISTER)) {
    const uint8_t wizard = seat_row(world.g.human_seat, seat);
    RUV_ASSERT(wizard < 8);
    const uint16_t c = world.g.castle_reg[wizard];
    if (c == 0) return {};
    return {c < world.g.ent.size(), c};
  }
  const uint16_t tag = seat_row(world.g.human_tag, seat);
  const auto& pool = world.g.ent;
  if (pool.size() < 2) return {false, 1};
  // The search starts at 1 because slot 0 means none, and the lowest matching slot wins. When
  // nothing matches, the returned slot is the pool's size, one past the end, so it must not be
  // used unless ok is true.
  for (size_t i = 1; i < pool.size(); ++i) {
    const Entity& e = pool[i];
    if (e.class64 == kClassWizard && e.model65 == 2 && (e.flags & kEntHidden) == 0 && e.id24 == tag)
      return {true, static_cast<uint16_t>(i)};
  }
  return {false, static_cast<uint16_t>(pool.size())};
}

void rebuild_castle_table(World& world) {
  auto& reg = world.g.castle_reg;
  // The table is emptied first, so a castle that has gone leaves 0 behind and not its old slot.
  reg.fill(0);
  for (size_t i = 1; i < world.g.ent.size(); ++i) {
    const Entity& e = world.g.ent[i];
    // A castle must be visible and have an f26 of at least 1 to be registered. The pool search in
    // seat_castle_thing does not look at f26, so the two ways can give different answers.
    if (e.class64 != kClassWizard || e.model65 != 2 || (e.flags & kEntHidden) || e.f26 < 1) continue;
    const std::optional<uint8_t> wizard = wizard_number_of_thing(world, e.id24);
    if (!wizard) continue;
    RUV_ASSERT(*wizard < reg.size());
    // The first castle found keeps the entry, so a wizard owning several gets the one in the
    // lowest slot.
    if (reg[*wizard] == 0) reg[*wizard] = static_cast<uint16_t>(i);
  }
}

std::optional<int32_t> ceiling_height_at(const World& world, uint16_t x, uint16_t y) {
  if (world.g.t.ceiling.empty()) return std::nullopt;
  // The usable height lies 384 below the ceiling surface: a ceiling at 2000 gives 1616. A world
  // without ceiling data gives no value, which a caller must not treat as height 0.
  return terrain_height_at(world.g.t.ceiling, x, y) - 384;
}

uint8_t set_vn2_night(World& world, bool night) {
  world.g.vn2_night_shade = night ? 1 : 0;
  const uint8_t mode = night ? 19 : 2;
  auto& spells = world.g.assets.spells;
  // A level row: five i32 words, the text id (i16) at byte 20, ..., the mode byte at byte 24.
  const auto patch = [&](size_t row, uint16_t text) {
    auto& level = spells[row].levels[0];
    // The text id is stored low byte first. Night gives row 4 the id 199, so byte 20 becomes 199
    // and byte 21 becomes 0.
    level[20] = static_cast<uint8_t>(text);
    level[21] = static_cast<uint8_t>(text >> 8);
    level[24] = mode;
  };
  // Each row is patched only if the table is long enough to hold it, while the shade and the
  // returned mode are set regardless.
  if (spells.size() > 4) patch(4, static_cast<uint16_t>(198 + (night ? 1 : 0)));
  if (spells.size() > 19) patch(19, static_cast<uint16_t>(244 + (night ? 1 : 0)));
  return mode;
}

void set_seat_flag_bit12(World& world, uint8_t seat, uint8_t value) {
  if (!is_vn2(world.game)) {
    // The first game also keeps the bit on the vaskel, where a non-zero value sets it. Passing 0
    // or 1 keeps the flag and the row, which is read through bit 0, in agreement.
    if (Entity* v = wide_vaskel(world, seat)) set_flag(v->flags, kEntSeatBit12, value != 0);
  }
  seat_row(world.seat_flag_bit12, seat) = value;
}

void set_seat_invisible(World& world, uint8_t seat, bool on) {
  // The ghost option forces the vaskel's flag on even when the seat is made visible. The record
  // stores only what was asked for, so the seat's own state is not lost.
  if (Entity* v = wide_vaskel(world, seat)) set_flag(v->flags, kEntInvisible, on || world.ghost_option != 0);
  record_of(world, seat).invisible = on ? 1 : 0;
}

void adopt_seat_heading(World& world, uint8_t seat, uint16_t& yaw, uint16_t& aim_pitch, int32_t heading_offset) {
  if (!fix_on(Fix::HUMAN_AIM_ON_RECORD)) return;
  if (is_vn2(world.game)) {
    if (!fix_on(Fix::HUMAN_HEADING_AT_ADOPT) || !fix_on(Fix::HUMAN_HEADING_ON_RECORD)) return;
  } else if (!fix_on(Fix::VN1_CAST_AIM_ON_RECORD)) {
    return;
  }
  const std::optional<uint16_t> v = seat_vaskel_thing(world, seat);
  if (!v) return;
  const Entity& e = thing(world.g, *v);
  // The offset is taken away so that a caller adding it again gets the vaskel's heading. The mask
  // wraps the result into 0 to 2047: a heading of 100 with an offset of 300 gives 1848.
  yaw = static_cast<uint16_t>((uint32_t{e.f30} - static_cast<uint32_t>(heading_offset)) & 0x7FFu);
  // The pitch is adopted in the first game only; in the second the caller's value stays.
  if (!is_vn2(world.game)) aim_pitch = e.f32;
}

// ---- Ownership and chains ----

std::optional<uint8_t> wizard_number_of_thing(const World& world, uint16_t tag) {
  const auto& tags = world.g.human_tag;
  // Human tags are searched before rivals, so a tag found in both lists belongs to the human's
  // wizard.
  for (size_t i = 0; i < tags.size(); ++i) {
    if (tags[i] == tag) {
      RUV_ASSERT(i < world.g.human_seat.size());
      return world.g.human_seat[i];
    }
  }
  // A zero tag may match a human entry above but is stopped here, as it would otherwise match a
  // rival entry that holds 0.
  if (tag == 0) return std::nullopt;
  for (uint8_t k = 0; k < 8; ++k)
    if (world.g.rival_ents[k] == tag) return k;
  return std::nullopt;
}

bool seat_thing_on_wiz_chain(const World& world, uint8_t seat) {
  if (!fix_on(Fix::VN1_HUMAN_SEAT_CUT)) return true;
  RUV_ASSERT(seat < world.g.vn1_pinned.size());
  const uint16_t w = world.g.vn1_pinned[seat];
  const IdChain& chain = world.g.wiz_chain;
  if (fix_on(Fix::HUMAN_ON_WIZ_CHAIN) && live_vaskel(world.g, vaskel_v(world, seat))) {
    // Only the ids below the cursor are on the chain. Capping the count at the list's size keeps
    // the search inside the list when the cursor is larger.
    const auto n = static_cast<size_t>(std::min<uint64_t>(chain.ids.size(), chain.cursor));
    return std::find(chain.ids.begin(), chain.ids.begin() + static_cast<std::ptrdiff_t>(n), w) !=
           chain.ids.begin() + static_cast<std::ptrdiff_t>(n);
  }
  // Where w would be inserted: a larger slot below the cursor makes an absent w count as present.
  const auto below = static_cast<uint64_t>(std::lower_bound(chain.ids.begin(), chain.ids.end(), w) - chain.ids.begin());
  // With ids 5 and 9, a cursor of 2 and w = 7, the insertion point is 1, so the answer is true
  // although 7 is absent. The search relies on the ids being in ascending order.
  return below < chain.cursor;
}

bool seat_on_wiz_chain(const World& world, uint8_t seat, bool any_model) {
  // With any_model set the chain is asked even if the pinned slot holds no live vaskel; otherwise
  // such a seat is off the chain without a search.
  if (any_model || (fix_on(Fix::HUMAN_ON_WIZ_CHAIN) && live_vaskel(world.g, vaskel_v(world, seat))))
    return seat_thing_on_wiz_chain(world, seat);
  return false;
}

bool seat_tile_unset(const World& world, uint8_t seat) {
  const uint16_t v = vaskel_v(world, seat);
  if (fix_on(Fix::HUMAN_SEAT_AT_RECORD) && v != 0) {
    const Entity* e = find_thing(world.g, v);
    // A linked entity already proves that the seat has a tile. An unlinked one proves nothing, so
    // the seat's own chain row decides.
    if (e != nullptr && (e->flags & kEntLinked) != 0) return false;
  }
  RUV_ASSERT(seat < world.g.player_chain.size());
  return world.g.player_chain[seat].next == 0;
}

bool seat_on_tile_record(const World& world, uint8_t seat) {
  if (!fix_on(Fix::HUMAN_POOL_VICTIM) || !fix_on(Fix::HUMAN_SEAT_AT_RECORD)) return false;
  const uint16_t v = vaskel_v(world, seat);
  const Entity* e = find_thing(world.g, v);
  if (v == 0 || e == nullptr || (e->flags & kEntLinked) == 0 || !is_vaskel(*e) || (e->flags & kEntMail) == 0)
    return false;
  RUV_ASSERT(seat < world.g.player_chain.size());
  // Being linked is not enough: the cell stored for the seat must also match the entity's present
  // position. After a move that has not been relinked the two differ and the answer is false.
  return world.g.player_chain[seat].cell == map_cell_of(e->x, e->y);
}

// ---- Copies ----

std::vector<uint16_t> collect_vn2_seat_vaskels(const World& world, uint8_t first, uint8_t end) {
  return copy_range(world.vn2_seat_vaskels, first, end);
}

std::vector<uint16_t> collect_vn1_seat_vaskels(const World& world, uint8_t first, uint8_t end) {
  return copy_range(world.vn1_seat_vaskels, first, end);
}

// ---- Acceleration cancelled by the stick ----

void seat_roll_input(World& world, uint8_t seat, float x) {
  SeatRecord& r = record_of(world, seat);
  if (r.accel_mag != 0) {
    // The direction byte is read as signed, so 0xFF is -1. Input against the motion means x above
    // 0 for a negative direction and x below 0 otherwise; a centred stick cancels nothing.
    const bool against = static_cast<int8_t>(r.accel_dir) < 0 ? x > 0.0f : x < 0.0f;
    if (against) stop_speed_up(world, seat, r);
    // A non-zero accel_mag marks Speed Up, so the first-game tests below must not run for it, even
    // when the direction byte would match them.
    return;
  }
  if (x < 0.0f && r.accel_dir == 1) stop_accelerate(world, r, 2);
  else if (x > 0.0f && r.accel_dir == 0xFF) stop_accelerate(world, r, 21);
}

void clear_seat_roll(World& world, uint8_t seat) {
  SeatRecord& r = record_of(world, seat);
  // The same order of cases as in seat_roll_input, but the acceleration stops whatever the stick
  // does. Speed Up is tested first because its direction byte may also be 1 or 0xFF.
  if (r.accel_mag != 0) {
    stop_speed_up(world, seat, r);
  } else if (r.accel_dir == 1) {
    stop_accelerate(world, r, 2);
  } else if (r.accel_dir == 0xFF) {
    stop_accelerate(world, r, 21);
  }
}

std::optional<uint8_t> seat_of_tag(const World& world, uint16_t tag) {
  const auto& tags = world.g.human_tag;
  for (size_t s = 0; s < tags.size(); ++s)
    if (tags[s] == tag) return static_cast<uint8_t>(s);
  return std::nullopt;
}

uint8_t seat_wizard_number(const World& world, size_t seat) {
  RUV_ASSERT(seat < world.g.human_seat.size());
  return world.g.human_seat[seat];
}

SeatPoint seat_point(const World& world, uint8_t seat) {
  // The same choice as in seat_pose, returned as separate coordinates.
  if (const auto v = seat_vaskel_thing(world, seat)) {
    const Entity& e = thing(world.g, *v);
    return SeatPoint{e.x, e.y, e.z};
  }
  RUV_ASSERT(seat < world.seat_fallback.size());
  return world.seat_fallback[seat];
}

bool wide_mirror_on() { return fix_on(Fix::HUMAN_WIDE_ON_RECORD) && fix_on(Fix::HUMAN_MIRROR_WIDE); }

SeatRecord& seat_record(World& world, uint8_t seat) {
  RUV_ASSERT(seat < world.player.size());
  return world.player[seat];
}

const SeatRecord& seat_record(const World& world, uint8_t seat) {
  RUV_ASSERT(seat < world.player.size());
  return world.player[seat];
}

std::array<int32_t, 24>& seat_ring(World& world, uint8_t seat) {
  // The ring is first-game data with a row for each seat; the reference lets the caller change the
  // entries in place.
  RUV_ASSERT(seat < world.vn1_acq.size());
  return world.vn1_acq[seat];
}

const Entity* seat_ring_token(const World& world, uint8_t seat, uint8_t spell) {
  RUV_ASSERT(spell < 24);
  const uint16_t t = seat_record(world, seat).ring_tokens[spell];
  // A spell without a token and a token slot that find_thing cannot resolve both give null, so
  // callers need a single test.
  return t == 0 ? nullptr : find_thing(world.g, t);
}

}  // namespace ruv::sim
