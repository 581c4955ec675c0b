/*
 * Moves damage and mana through mailbox slots and applies what a wizard seat has received. Posting
 * only resolves the target and writes an amount and a source; nothing happens to a seat until its
 * drain. The drain chooses between holding, redirecting, totalling, wiping and delivering, and
 * delivery then handles channels 4, 3 and 0 in that order, because mana charged earlier is settled
 * again if the damage kills. A slot is pending while its src is non-zero, so zeroing src consumes
 * it even though the amount remains.
 */
#include "sim/engine/mail.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "platform/result.hpp"
#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/vn1/wizard_mana.hpp"
#include "sim/vn2/cast.hpp"
#include "sim/vn2/spells.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

// The six slots a target resolves to: an entity's own, or a seat's player_mail row.
struct Mailbox {
  // One of the two pointers is set and the other is null. The mailbox is a view, so writes through
  // slot() land in the entity or the seat row itself.
  Entity* entity = nullptr;
  SeatMail* seat = nullptr;
  MailSlot& slot(int channel) {
    RUV_ASSERT(channel >= 0 && channel < 6);
    return entity != nullptr ? entity->mail(channel) : seat->slots[static_cast<size_t>(channel)];
  }
  bool any_sourced() {
    for (int c = 0; c < 6; ++c)
      if (slot(c).src != 0) return true;
    return false;
  }
  void clear_all() {
    // Resets amounts as well as sources, which matters to post_mail_merge, since it adds to the
    // amount of an unsourced slot.
    for (int c = 0; c < 6; ++c) slot(c) = MailSlot{};
  }
};

// Looked up afresh for each call, so posting and draining agree on the place as long as the seat's
// holder does not change in between.
Mailbox seat_mailbox(World& w, uint8_t seat) {
  const SeatSlot holder = seat_mail_holder(w, seat);
  if (holder.ok) return {&thing(w.g, holder.slot), nullptr};
  RUV_ASSERT(seat < w.g.player_mail.size());
  return {nullptr, &w.g.player_mail[seat]};
}

Mailbox resolve(World& w, MailTarget target) {
  if (target.kind == MailTarget::Kind::Thing) return {&thing(w.g, target.index), nullptr};
  // Checked before the index is narrowed to 8 bits, where a large one would turn into another
  // seat.
  RUV_ASSERT(target.index < kMaxSeats);
  return seat_mailbox(w, static_cast<uint8_t>(target.index));
}

// The label of a traced post, or null when the post is not traced. The range is looked at only
// for seats and for the watched entity.
const char* post_trace_label(MailTarget target, uint64_t& tick) {
  if (target.kind == MailTarget::Kind::Thing && target.index != mail_slot()) return nullptr;
  const MailTraceRange range = mail_trace_range();
  tick = range.tick;
  if (!range.on) return nullptr;
  return target.kind == MailTarget::Kind::Player ? "player" : "slot";
}

void trace_post(const char* kind, MailTarget target, int32_t amount, uint16_t source) {
  uint64_t tick = 0;
  if (const char* label = post_trace_label(target, tick))
    std::fprintf(stderr, "[mail] t=%" PRIu64 " %s->%s amt=%" PRId32 " src=%u\n", tick, kind, label, amount,
                 unsigned{source});
}

// A drain trace line "[mail] t=... <what> amt=... src=..." when the gate is on.
void trace_drain(const char* what, const MailSlot& slot) {
  const MailTraceRange range = mail_trace_range();
  if (!range.on) return;
  std::fprintf(stderr, "[mail] t=%" PRIu64 " %s amt=%" PRIu32 " src=%u\n", range.tick, what,
               static_cast<uint32_t>(slot.amt), unsigned{slot.src});
}

uint16_t wizard_tag(const World& w, uint8_t seat) {
  RUV_ASSERT(seat < w.g.human_tag.size());
  return w.g.human_tag[seat];
}

// The mana a channel-3 mail takes: its amount; in the second game what the source's castle steals
// (0 unless the source is a live class-3 entity), credited to the source.
uint32_t drained_mana(World& w, uint8_t seat, const MailSlot& mail) {
  // Call this once per mail: in the second game each call steals again. There the amount is a
  // level, not mana, capped at 2, so 5 acts as 2.
  if (!is_vn2(w.game)) return static_cast<uint32_t>(mail.amt);
  const Entity* source = find_thing(w.g, mail.src);
  if (source == nullptr || source->class64 != kClassWizard) return 0;
  const auto level = static_cast<uint8_t>(std::min<uint32_t>(static_cast<uint32_t>(mail.amt), 2));
  const auto stolen = static_cast<uint32_t>(steal_castle_mana(w, wizard_tag(w, seat), mail.src, level));
  if (stolen != 0) add_wizard_mana(w, mail.src, stolen);
  return stolen;
}

// Pushes the seat away from a hit's source: heading from the source toward (x, y), strength a
// tenth of the amount clamped to 0..80. Not for the seat's own wizard entity or a source beyond the
// pool.
void knock_seat(World& w, uint8_t seat, uint16_t x, uint16_t y, uint16_t source, uint32_t amount) {
  if (source == wizard_tag(w, seat)) return;
  const Entity* s = find_thing(w.g, source);
  if (s == nullptr) return;
  // The differences wrap at 16 bits and are then read as signed, giving the short way round: x =
  // 10 against 65530 is +16.
  const auto dx = static_cast<int16_t>(static_cast<uint16_t>(x - s->x));
  const auto dy = static_cast<int16_t>(static_cast<uint16_t>(y - s->y));
  uint16_t dir = atan2_2048(dx, dy);
  if (!fix_on(is_vn2(w.game) ? Fix::VN2_KNOCK_DIR_RAW : Fix::VN1_KNOCK_DIR_RAW)) dir &= 2047;
  const auto tenth = static_cast<int16_t>(static_cast<uint16_t>(amount / 10));
  // An amount of 250 gives strength 25, and 2000 gives 80. The result replaces an earlier knock of
  // the seat, it does not add to it.
  const auto strength = std::clamp<int16_t>(tenth, 0, 80);
  RUV_ASSERT(seat < w.g.player_knock.size());
  w.g.player_knock[seat] = SeatKnock{dir, static_cast<uint16_t>(strength)};
}

void set_seat_danger(World& w, uint8_t seat, uint16_t ticks) {
  RUV_ASSERT(seat < w.g.player_danger.size());
  w.g.player_danger[seat] = ticks;
}

void set_seat_flash(World& w, uint8_t seat, uint8_t ticks) {
  RUV_ASSERT(seat < w.g.player_alert.size());
  w.g.player_alert[seat] = ticks;
}

void add_damage_total(World& w, uint8_t seat, uint32_t amount) {
  RUV_ASSERT(seat < w.g.player_damage.size());
  w.g.player_damage[seat] += amount;
}

// Mana less the drained amount, or 0 when the amount is larger (unsigned 32-bit comparison).
void take_mana(World& w, uint8_t seat, uint32_t amount) {
  const auto mana = static_cast<uint32_t>(seat_mana_mirrored(w, seat));
  set_seat_mana(w, seat, static_cast<int32_t>(amount > mana ? 0 : mana - amount));
}

// An invincible seat totals its mail without losing life, then its mailbox is emptied.
void total_invincible_mail(World& w, uint8_t seat, uint16_t x, uint16_t y, Mailbox& box) {
  if (const MailSlot drain = box.slot(3); drain.src != 0) {
    take_mana(w, seat, drained_mana(w, seat, drain));
    seat_record(w, seat).regen_delay = 16;
  }
  if (const MailSlot hit = box.slot(0); hit.src != 0) {
    const auto amount = static_cast<uint32_t>(hit.amt);
    // The shield quarters only the total; the knock uses the full amount. A shielded hit of 100
    // counts 25 but pushes with strength 10.
    add_damage_total(w, seat, seat_shield_flag(w, seat) ? amount >> 2 : amount);
    knock_seat(w, seat, x, y, hit.src, amount);
    seat_record(w, seat).countdown = 5;
  }
  // Must come before the clearing, as it looks for a source on any of the six channels.
  if (box.any_sourced()) set_seat_danger(w, seat, 100);
  box.clear_all();
}

}  // namespace

void post_mail(World& world, MailTarget target, int channel, int32_t amount, uint16_t source) {
  RUV_ASSERT(channel >= 0 && channel < 6);
  if (channel == 0) trace_post("AREA", target, amount, source);
  MailSlot& slot = resolve(world, target).slot(channel);
  // 30 from one source followed by 20 from another leaves 50 under the second, so the last poster
  // is credited with the whole sum. An amount left in an unsourced slot is discarded.
  slot.amt = slot.src != 0 ? wrapping_add(slot.amt, amount) : amount;
  slot.src = source;
}

void post_mail_merge(World& world, MailTarget target, int32_t amount, uint16_t source) {
  trace_post("SINGLE", target, amount, source);
  MailSlot& slot = resolve(world, target).slot(0);
  // With 50 in the slot, posting 30 gives 80 if the slot is unsourced and 30 if it is sourced.
  slot.amt = slot.src == 0 ? wrapping_add(slot.amt, amount) : amount;
  slot.src = source;
}

void drain_seat_mail(World& world, uint8_t seat, uint16_t x, uint16_t y, bool at_castle) {
  Mailbox box = seat_mailbox(world, seat);
  // Returning here leaves the mail untouched and also skips the charge counter at the end.
  if (seat_state(world, seat) != 0) {
    if (box.slot(0).src != 0) trace_drain("DEAD-HOLD", box.slot(0));
    return;
  }
  SeatRecord& r = seat_record(world, seat);
  if (at_castle) {
    MailSlot& hit = box.slot(0);
    if (hit.src != 0) {
      if (const SeatSlot castle = seat_castle_thing(world, seat); castle.ok) {
        trace_drain("REDIRECT", hit);
        post_mail(world, MailTarget::thing_at(castle.slot), 0, hit.amt, hit.src);
        // Emptied only after the post has read it, so the castle takes the hit and the seat does
        // not. Without a castle entity the hit stays in the box.
        box.slot(0) = MailSlot{};
      }
    }
    // In a world that is not invincible, this sends the remaining mail to the wipe below. The
    // count falls to 1 in this tick, so the first tick away from the castle is wiped too and the
    // next one delivers.
    r.grace = 2;
  }
  // Takes precedence over the grace, which does not count down in this branch.
  if (world.invincible != 0) {
    total_invincible_mail(world, seat, x, y, box);
  } else if (r.grace == 0) {
    if (world.g.verbs[Verb::DamageVerb] != 0) world.g.verb_fallbacks |= 0x08;
    deliver_seat_mail(world, seat, x, y);
  } else {
    if (box.slot(0).src != 0) {
      const MailTraceRange range = mail_trace_range();
      if (range.on)
        std::fprintf(stderr, "[mail] t=%" PRIu64 " GRACE-WIPE amt=%" PRIu32 " src=%u grace=%u\n", range.tick,
                     static_cast<uint32_t>(box.slot(0).amt), unsigned{box.slot(0).src}, unsigned{r.grace});
    }
    --r.grace;
    box.clear_all();
  }
  RUV_ASSERT(seat < world.g.human_seat.size());
  const uint8_t wizard = world.g.human_seat[seat];
  RUV_ASSERT(wizard < world.wiz_charge.size());
  // Counts one per drain of a seat that was alive at the start, and stops at 200.
  if (world.wiz_charge[wizard] < 200) ++world.wiz_charge[wizard];
}

void deliver_seat_mail(World& world, uint8_t seat, uint16_t x, uint16_t y) {
  Mailbox box = seat_mailbox(world, seat);
  SeatRecord& r = seat_record(world, seat);
  uint32_t charged = 0;
  if (MailSlot& marker = box.slot(4); marker.src != 0) {
    marker.src = 0;
    r.regen_delay = 16;
    set_seat_danger(world, seat, 100);
    set_seat_flash(world, seat, 4);
  }
  if (box.slot(3).src != 0) {
    // The source must still be in the slot here, because the second game looks it up to steal and
    // to credit. The result is kept for the death branch.
    charged = drained_mana(world, seat, box.slot(3));
    box.slot(3).src = 0;
    charge_seat_mana(world, seat, charged);
    r.regen_delay = 16;
    set_seat_danger(world, seat, 100);
    set_seat_flash(world, seat, 4);
  }
  // Without damage the delivery ends, and the effects of channels 4 and 3 stand.
  if (box.slot(0).src == 0) return;
  auto amount = static_cast<uint32_t>(box.slot(0).amt);
  const uint16_t source = box.slot(0).src;
  if (const MailTraceRange range = mail_trace_range(); range.on) {
    const Entity* s = find_thing(world.g, source);
    const int32_t source_class = (source == wizard_tag(world, seat) || s == nullptr) ? -1 : int32_t{s->class64};
    std::fprintf(stderr, "[mail] t=%" PRIu64 " DRAIN amt=%" PRIu32 " src=%u src_class=%" PRId32 "\n", range.tick,
                 amount, unsigned{source}, source_class);
  }
  const bool shield_flag = seat_shield_flag(world, seat);
  // The armed shield counts only with its fix on.
  const bool armed = seat_shield_armed(world, seat) && fix_on(Fix::VN2_SHIELD_ARMED);
  if (shield_flag || armed) {
    if (is_vn2(world.game) && fix_on(Fix::VN2_SHIELD_XP_ON_ABSORB))
      award_spell_xp(world, wizard_tag(world, seat), 6, 1);
    if (shield_flag) {
      // The shield flag wins over an armed shield: a hit of 100 costs 25 life and charges 25 mana.
      // The running charge saturates instead of wrapping.
      amount >>= 2;
      charge_seat_mana(world, seat, amount);
      charged = charged > UINT32_MAX - amount ? UINT32_MAX : charged + amount;
    } else {
      // An armed shield is used up by one hit and absorbs it all, yet the knock, flash, sound and
      // timers below still run with amount 0.
      amount = 0;
      set_seat_shield(world, seat, 0);
    }
    // Written back so that the slot holds the reduced damage if the seat dies and the slot is
    // kept.
    box.slot(0).amt = static_cast<int32_t>(amount);
    set_seat_flag_bit14(world, seat, !shield_flag);
  }
  if (world.g.verbs[Verb::DamageVerb] != 0) {
    RUV_ASSERT(seat < world.vn2_seat_vaskels.size());
    const uint16_t e = world.vn2_seat_vaskels[seat];
    if (e != 0 && e < world.g.ent.size()) {
      uint32_t& rand = world.g.ent[e].rand;
      // Advances the entity's 16-bit generator, so dropping the step would change the value its
      // next reader finds. Slot 0 means no entity.
      rand = (rand * 9377u + 9439u) & 0xFFFFu;
    }
  }
  add_damage_total(world, seat, amount);
  set_seat_life(world, seat, wrapping_sub(seat_life_mirrored(world, seat), static_cast<int32_t>(amount)));
  knock_seat(world, seat, x, y, source, amount);
  r.countdown = 5;
  set_seat_flash(world, seat, 4);
  r.regen_delay = 16;
  // The low two bits of the source choose among sounds 54 to 57; source 6 gives 56.
  const uint8_t sound = world.g.verbs[Verb::DamageVerb] != 0 ? static_cast<uint8_t>(54 + (source & 3)) : 17;
  request_seat_sound(world, seat, sound);
  // Only a life below 0 kills; exactly 0 survives.
  if (seat_life_mirrored(world, seat) < 0) {
    set_seat_vaskel_f26(world, seat, source);
    if (charged != 0 && !is_vn2(world.game)) {
      // Summed in 64 bits so that a large income stops at INT32_MAX. With 40 charged, an income of
      // 10 becomes 50 and the mana drops by 40.
      const int64_t debit = int64_t{r.income} + std::min<uint32_t>(charged, INT32_MAX);
      r.income = static_cast<int32_t>(std::min<int64_t>(debit, INT32_MAX));
      set_seat_mana(world, seat,
                    wrapping_sub(seat_mana_mirrored(world, seat), static_cast<int32_t>(charged)));
    }
    // From here on the drain holds the seat's mail. The return below skips clearing channel 0, so
    // the fatal hit stays in its slot.
    set_seat_state(world, seat, 1);
    r.death_timer = 0;
    request_seat_sound(world, seat, 16);
    return;
  }
  box.slot(0).src = 0;
  set_seat_danger(world, seat, 100);
}

}  // namespace ruv::sim
