#pragma once
// Mail: how damage and mana pass between entities and wizard seats. A poster writes an amount and
// its own id into one of six channels of the receiver's mailbox; the receiver acts on it in its own
// step of the tick. A channel is an accumulator, never a queue: posting never allocates or fails.
//
// A seat's mailbox is the mail of its holder entity (seat_mail_holder) or its player_mail row.
// Seats drain theirs once per tick with drain_seat_mail.
//
// RUV_MAIL_TRACE (a tick range "lo:hi", read at every call) switches the "[mail]" trace lines on
// standard error; posts to an entity are traced only for the entity RUV_MAIL_SLOT names.
#include <cstdint>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// Where a mail goes: an entity of the pool, or a wizard seat.
struct MailTarget {
  enum class Kind : uint8_t { Thing, Player };
  Kind kind = Kind::Thing;
  uint16_t index = 0;  // entity slot, or seat number
  static MailTarget thing_at(uint16_t slot) { return {Kind::Thing, slot}; }
  static MailTarget player(uint8_t seat) { return {Kind::Player, seat}; }
};

// Posts into the channel (0..5): a sourced slot adds the amount (32-bit wrap), an unsourced one
// takes it; the slot's source becomes `source` (also 0). Channel 0 is traced as "AREA".
void post_mail(World& world, MailTarget target, int channel, int32_t amount, uint16_t source);
// Posts into channel 0 with the opposite rule: an unsourced slot adds, a sourced one is replaced.
// Traced as "SINGLE".
void post_mail_merge(World& world, MailTarget target, int32_t amount, uint16_t source);

// The per-tick drain of one seat's mailbox: held while dying or dead, channel-0 damage handed to
// the castle while at it, totalled only in an invincible world, wiped during the respawn grace,
// delivered otherwise. (x, y) is the seat's position; at_castle the mana regeneration's verdict.
void drain_seat_mail(World& world, uint8_t seat, uint16_t x, uint16_t y, bool at_castle);
// Delivery to a live seat: hit marker (4), mana drain (3), then damage (0) with shield, knock,
// hit timers, sound and the start of dying.
void deliver_seat_mail(World& world, uint8_t seat, uint16_t x, uint16_t y);

}  // namespace ruv::sim
