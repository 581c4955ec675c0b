// Mail posting and the seat mail drain, on a test world with one seat and its vaskel, draining once
// per tick as the world tick does.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "sim/engine/mail.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace mail_test {

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

// The seat stands at 0x8000 on both axes, the middle of the 16-bit range, so the creature's y of
// 0x8000 - 0x1000 = 0x7000 does not wrap around the edge of the map.
constexpr uint16_t kSeatX = 0x8000;
constexpr uint16_t kSeatY = 0x8000;

// A world with seat 0 on its vaskel at (kSeatX, kSeatY) and a creature 0x1000 units north of it, so
// that a hit from the creature knocks the seat toward heading 1024 (increasing y).
struct MailWorld {
  World w;
  uint16_t vaskel = 0;
  uint16_t creature = 0;
  explicit MailWorld(GameId game) : w(make_test_world({.game = game})) {
    vaskel = *add_test_vaskel(w, 0, kSeatX, kSeatY);
    creature = *spawn_test_thing(w, kClassCreature, 4, kSeatX, kSeatY - 0x1000);
    // A nonzero grace makes the drain wipe the mailbox instead of delivering it, so it is cleared
    // here and a case that wants grace has to set it again.
    w.player[0].grace = 0;
  }
  Entity& v() { return thing(w.g, vaskel); }
  // Returns a copy of all six channels, so a test can compare the whole mailbox in one expectation
  // and also catch a change to a channel it did not mean to touch.
  std::array<MailSlot, 6> mail() const {
    std::array<MailSlot, 6> out;
    for (int c = 0; c < 6; ++c) out[static_cast<size_t>(c)] = thing(w.g, vaskel).mail(c);
    return out;
  }
  // Keeps the request order, because a fatal hit is expected to queue sound 17 before sound 16.
  std::vector<uint8_t> sounds() const {
    std::vector<uint8_t> out;
    for (const SoundRequest& s : w.g.sounds) out.push_back(s.sound);
    return out;
  }
};

// ---- Posting ----

enum class Op { post, merge };
// For Op::merge the channel only selects which slot the test seeds and reads back: post_mail_merge
// takes no channel argument, and the merge rows all use channel 0.
struct Post {
  Op op;
  int channel;
  int32_t amount;
  uint16_t source;
};

// The two posting calls treat an occupied slot in opposite ways. post_mail adds to a slot that has
// a source and replaces one whose source is 0, while post_mail_merge replaces a sourced slot and
// adds to an unsourced one. From {30, 0}, a post of 20 from source 4 gives {20, 4}, but a merge of
// the same mail gives {50, 4}. Either way the newest source is stored, and sums wrap at 32 bits.
TEST(SimMail, PostingRulesAccumulateReplaceAndWrap) {
  struct Case {
    const char* name;
    MailSlot start;
    std::vector<Post> posts;
    MailSlot want;
  };
  const Case cases[] = {
      {"sourced slot accumulates under post_mail", {}, {{Op::post, 0, 100, 7}, {Op::post, 0, 50, 9}}, {150, 9}},
      {"a sourceless post leaves the slot to be replaced", {}, {{Op::post, 2, 100, 0}, {Op::post, 2, 50, 9}}, {50, 9}},
      {"merge replaces a sourced slot", {}, {{Op::merge, 0, 100, 7}, {Op::merge, 0, 50, 9}}, {50, 9}},
      {"merge adds to an unsourced leftover", {30, 0}, {{Op::merge, 0, 20, 4}}, {50, 4}},
      {"post replaces an unsourced leftover", {30, 0}, {{Op::post, 0, 20, 4}}, {20, 4}},
      {"post_mail wraps at 32 bits", {INT32_MAX, 3}, {{Op::post, 5, 1, 3}}, {INT32_MIN, 3}},
      {"merge wraps at 32 bits", {INT32_MIN, 0}, {{Op::merge, 0, -1, 0}}, {INT32_MAX, 0}},
      {"source 0 is written too", {10, 8}, {{Op::post, 1, 5, 0}}, {15, 0}},
  };
  for (const Case& c : cases) {
    // Runs each case against the creature's slot and against seat 0, since a player target has to
    // find the seat's vaskel first and must then follow the same rules.
    for (const bool to_player : {false, true}) {
      // A fresh world for each run, so no mail from an earlier case can act as a leftover in the
      // next one.
      MailWorld m(GameId::vn1);
      const MailTarget target = to_player ? MailTarget::player(0) : MailTarget::thing_at(m.creature);
      Entity& receiver = thing(m.w.g, to_player ? m.vaskel : m.creature);
      // One case stays on one channel, so the first post's channel names the slot to seed and to
      // check.
      const int channel = c.posts.front().channel;
      receiver.mail(channel) = c.start;
      for (const Post& p : c.posts) {
        if (p.op == Op::post) {
          post_mail(m.w, target, p.channel, p.amount, p.source);
        } else {
          post_mail_merge(m.w, target, p.amount, p.source);
        }
      }
      EXPECT_EQ(receiver.mail(channel), c.want) << c.name << (to_player ? " (player)" : " (thing)");
      EXPECT_EQ(m.w.g.player_mail[0], SeatMail{}) << c.name << ": a seat with a holder keeps player_mail empty";
    }
  }
}

TEST(SimMail, PlayerMailWithoutHolderGoesToTheSeatRow) {
  // A seat whose pinned slot holds a creature has no holder: its mail lands in player_mail.
  MailWorld m(GameId::vn1);
  // From here on neither entity may receive the seat's mail: the pinned slot is of the wrong
  // class, and the vaskel is no longer the one pinned.
  m.w.g.vn1_pinned[0] = m.creature;
  post_mail(m.w, MailTarget::player(0), 3, 40, 9);
  post_mail(m.w, MailTarget::player(0), 3, 2, 9);
  // The seat row follows the same accumulation rule as an entity's slot: 40 + 2 = 42 because the
  // first post left a nonzero source.
  EXPECT_EQ(m.w.g.player_mail[0].slots[3], (MailSlot{42, 9}));
  EXPECT_EQ(thing(m.w.g, m.creature).mail3, MailSlot{});
  EXPECT_EQ(m.mail()[3], MailSlot{});
}

// ---- The drain of one seat ----

struct DrainCase {
  const char* name;
  GameId game = GameId::vn1;
  uint8_t state = 0;
  bool at_castle = false;
  bool castle = false;
  bool invincible = false;
  uint16_t grace = 0;
  bool shield_flag = false;
  bool shield_armed = false;
  // Written through set_seat_life before the drain. Dying starts below 0, not at 0: life 500
  // survives a hit of 500 but not one of 600.
  int32_t life = 10000;
  // Mail put into the seat's mailbox before the drain; source kCreature stands for the creature,
  // kOwn for the seat's own wizard entity.
  std::array<MailSlot, 6> mail{};
  // Expectations; an absent value means unchanged.
  std::optional<int32_t> life_after{};
  // The world starts the seat at 1000 mana, which is where the expected values come from: a drain
  // of 300 on an invincible seat leaves 700, and a hit of 1000 quartered to 250 in the second game
  // leaves 750.
  std::optional<int32_t> mana_after{};
  // In the first game a mana charge is collected here as a negative amount rather than taken from
  // mana. If the seat starts dying in the same drain, the amount is settled at once: a charge of
  // 200 gives mana 1000 - 200 = 800 and income back to 0.
  std::optional<int32_t> income_after{};
  // The step is a tenth of the hit, capped at 80: 500 gives 50, and 900 gives 90 and so 80. It
  // uses the amount left after the shield, so 1000 quartered to 250 gives 25, except on an
  // invincible seat, where a hit of 400 still gives 40 although only 100 is totalled.
  std::optional<SeatKnock> knock{};
  // The hit is added as an unsigned 32-bit value in a wider total, so a hit of -10 shows up as
  // 4294967286.
  std::optional<uint64_t> damage{};
  // A fatal hit alone leaves this at 0, but mana drain mail in the same mailbox still raises it to
  // 100.
  std::optional<uint16_t> danger{};
  std::optional<uint8_t> flash{};
  std::optional<uint8_t> countdown{};
  std::optional<int16_t> regen_delay{};
  std::optional<uint16_t> grace_after{};
  // Expected wiz_charge after the single drain. It counts up on castle, grace and invincible
  // drains too; only the dying and dead cases expect 0.
  uint8_t charge = 1;
  std::optional<uint8_t> state_after{};
  // Compared exactly and in order, so a case that lists nothing asserts that the drain was silent.
  std::vector<uint8_t> sounds{};
  std::optional<std::array<MailSlot, 6>> mail_after{};  // absent: all six cleared
  // When absent, the castle's slot is not checked at all.
  std::optional<MailSlot> castle_mail{};
  // Unlike the optional fields, these two flags are absolute: false means the flag must be clear
  // after the drain, even if the case set it beforehand.
  bool shield_flag_after = false;
  bool shield_armed_after = false;
  // When absent, the vaskel's f38 must be 0; it is set only in the cases where the seat starts
  // dying.
  std::optional<uint16_t> killer{};
};

// Placeholders, because the table is built before any world exists and the real slot numbers are
// known only once MailWorld has spawned its entities. resolve_source swaps them in; other source
// values pass through unchanged.
constexpr uint16_t kCreature = 0xFFF0;
constexpr uint16_t kOwn = 0xFFF1;

std::array<MailSlot, 6> only(int channel, int32_t amount, uint16_t source) {
  std::array<MailSlot, 6> mail{};
  mail[static_cast<size_t>(channel)] = MailSlot{amount, source};
  return mail;
}
// Takes the mailbox by value and returns the changed copy, so calls can be nested to fill several
// channels inside a table row.
std::array<MailSlot, 6> with(std::array<MailSlot, 6> mail, int channel, int32_t amount, uint16_t source) {
  mail[static_cast<size_t>(channel)] = MailSlot{amount, source};
  return mail;
}

// A negative amount whose tenth, as an unsigned quotient, has 100 in its low 16 bits.
constexpr int32_t kNegativeStrong = -2147351576;

// Delivery clears a slot's source but leaves its amount, so a hit of 500 ends as {500, 0} and the
// next post_mail replaces it instead of adding to it. A fatal hit is the exception and keeps its
// source on channel 0. The wiping paths (castle, grace, invincible) clear amount and source on all
// six channels, which is what an absent mail_after stands for. The rows also fix which path wins:
// a dying or dead seat keeps its mail untouched.
const DrainCase kDrainCases[] = {
    {.name = "dying seat holds its mail", .state = 1, .mail = only(0, 500, kCreature), .charge = 0,
     .mail_after = only(0, 500, kCreature)},
    {.name = "dead seat holds its mail", .state = 2, .mail = with(only(0, 500, kCreature), 3, 9, kCreature), .charge = 0,
     .mail_after = with(only(0, 500, kCreature), 3, 9, kCreature)},
    {.name = "at the castle damage goes to the castle, then the grace wipe", .at_castle = true, .castle = true,
     .mail = with(only(0, 700, kCreature), 1, 3, kCreature), .grace_after = 1, .castle_mail = MailSlot{700, kCreature}},
    {.name = "at the castle without a castle only the wipe runs", .at_castle = true,
     .mail = only(0, 700, kCreature), .grace_after = 1, .castle_mail = MailSlot{}},
    {.name = "invincible seat totals damage and drain", .invincible = true,
     .mail = with(with(only(0, 1000, kCreature), 3, 300, kCreature), 1, 5, 0), .mana_after = 700,
     .knock = SeatKnock{1024, 80}, .damage = 1000, .danger = 100, .countdown = 5, .regen_delay = 16},
    {.name = "invincible shielded seat totals a quarter, knocks by the full hit", .invincible = true,
     .shield_flag = true, .mail = only(0, 400, kCreature), .knock = SeatKnock{1024, 40}, .damage = 100, .danger = 100,
     .countdown = 5, .shield_flag_after = true},
    {.name = "invincible seat with sourceless mail only clears it", .invincible = true, .mail = only(2, 77, 0)},
    {.name = "grace running wipes everything", .grace = 3, .mail = with(only(0, 900, kCreature), 4, 1, kCreature),
     .grace_after = 2},
    {.name = "plain hit", .mail = only(0, 500, kCreature), .life_after = 9500, .knock = SeatKnock{1024, 50},
     .damage = 500, .danger = 100, .flash = 4, .countdown = 5, .regen_delay = 16, .sounds = {17},
     .mail_after = only(0, 500, 0)},
    {.name = "shield flag quarters the hit and charges it", .shield_flag = true, .mail = only(0, 1000, kCreature),
     .life_after = 9750, .income_after = -250, .knock = SeatKnock{1024, 25}, .damage = 250, .danger = 100, .flash = 4,
     .countdown = 5, .regen_delay = 16, .sounds = {17}, .mail_after = only(0, 250, 0)},
    {.name = "shield flag makes a hit of 3 nothing", .shield_flag = true, .mail = only(0, 3, kCreature),
     .knock = SeatKnock{1024, 0}, .damage = 0, .danger = 100, .flash = 4, .countdown = 5, .regen_delay = 16,
     .sounds = {17}, .mail_after = only(0, 0, 0)},
    {.name = "second game armed shield swallows the hit and sets the flag", .game = GameId::vn2, .shield_armed = true,
     .mail = only(0, 1000, kCreature), .knock = SeatKnock{1024, 0}, .damage = 0, .danger = 100, .flash = 4,
     .countdown = 5, .regen_delay = 16, .sounds = {54 + 2}, .mail_after = only(0, 0, 0), .shield_flag_after = true},
    {.name = "second game armed shield and flag: the flag quarters and clears", .game = GameId::vn2,
     .shield_flag = true, .shield_armed = true, .mail = only(0, 1000, kCreature), .life_after = 9750,
     .mana_after = 750, .knock = SeatKnock{1024, 25}, .damage = 250, .danger = 100, .flash = 4, .countdown = 5,
     .regen_delay = 16, .sounds = {54 + 2}, .mail_after = only(0, 250, 0), .shield_armed_after = true},
    {.name = "life exactly 0 survives", .life = 500, .mail = only(0, 500, kCreature), .life_after = 0,
     .knock = SeatKnock{1024, 50}, .damage = 500, .danger = 100, .flash = 4, .countdown = 5, .regen_delay = 16,
     .sounds = {17}, .mail_after = only(0, 500, 0)},
    {.name = "life below 0 starts dying and keeps the mail", .life = 500, .mail = only(0, 600, kCreature),
     .life_after = -100, .knock = SeatKnock{1024, 60}, .damage = 600, .flash = 4, .countdown = 5, .regen_delay = 16,
     .state_after = 1, .sounds = {17, 16}, .mail_after = only(0, 600, kCreature), .killer = kCreature},
    {.name = "dying pays the mana charged this tick at once", .life = 100,
     .mail = with(only(0, 600, kCreature), 3, 200, kCreature), .life_after = -500, .mana_after = 800,
     .income_after = 0, .knock = SeatKnock{1024, 60}, .damage = 600, .danger = 100, .flash = 4, .countdown = 5, .regen_delay = 16,
     .state_after = 1, .sounds = {17, 16}, .mail_after = with(only(0, 600, kCreature), 3, 200, 0), .killer = kCreature},
    {.name = "own wizard's hit does not knock", .mail = only(0, 500, kOwn), .life_after = 9500, .damage = 500,
     .danger = 100, .flash = 4, .countdown = 5, .regen_delay = 16, .sounds = {17}, .mail_after = only(0, 500, 0)},
    {.name = "knock of a 5 hit is 0", .mail = only(0, 5, kCreature), .life_after = 9995, .knock = SeatKnock{1024, 0},
     .damage = 5, .danger = 100, .flash = 4, .countdown = 5, .regen_delay = 16, .sounds = {17},
     .mail_after = only(0, 5, 0)},
    {.name = "knock of a 900 hit is 80", .mail = only(0, 900, kCreature), .life_after = 9100,
     .knock = SeatKnock{1024, 80}, .damage = 900, .danger = 100, .flash = 4, .countdown = 5, .regen_delay = 16,
     .sounds = {17}, .mail_after = only(0, 900, 0)},
    {.name = "negative hit: the quotient's low word is negative, knock 0", .mail = only(0, -10, kCreature),
     .life_after = 10010, .knock = SeatKnock{1024, 0}, .damage = 4294967286u, .danger = 100, .flash = 4,
     .countdown = 5, .regen_delay = 16, .sounds = {17}, .mail_after = only(0, -10, 0)},
    {.name = "negative hit: the quotient's low word is 100, knock 80", .mail = only(0, kNegativeStrong, kCreature),
     .life_after = 10000 + 2147351576, .knock = SeatKnock{1024, 80}, .damage = 2147615720u, .danger = 100,
     .flash = 4, .countdown = 5, .regen_delay = 16, .sounds = {17}, .mail_after = only(0, kNegativeStrong, 0)},
    {.name = "hit marker starts the timers only", .mail = only(4, 77, kCreature), .danger = 100, .flash = 4,
     .regen_delay = 16, .mail_after = only(4, 77, 0)},
    {.name = "first game mana drain goes to the income word", .mail = only(3, 300, kCreature), .income_after = -300,
     .danger = 100, .flash = 4, .regen_delay = 16, .mail_after = only(3, 300, 0)},
    {.name = "second game drain from a creature takes nothing", .game = GameId::vn2, .mail = only(3, 300, kCreature),
     .danger = 100, .flash = 4, .regen_delay = 16, .mail_after = only(3, 300, 0)},
    {.name = "a sourceless amount is never delivered", .mail = with(only(0, 500, 0), 3, 40, 0),
     .mail_after = with(only(0, 500, 0), 3, 40, 0)},
    {.name = "channels 1, 2 and 5 are not delivered", .mail = with(with(only(1, 5, kCreature), 2, 6, 9), 5, 7, 9),
     .mail_after = with(with(only(1, 5, kCreature), 2, 6, 9), 5, 7, 9)},
};

uint16_t resolve_source(const MailWorld& m, uint16_t source) {
  if (source == kCreature) return m.creature;
  if (source == kOwn) return m.vaskel;
  return source;
}

// Only the sources are translated; the amounts stay as written in the table.
std::array<MailSlot, 6> resolve_mail(const MailWorld& m, std::array<MailSlot, 6> mail) {
  for (MailSlot& s : mail) s.src = resolve_source(m, s.src);
  return mail;
}

TEST(SimMail, DrainOneTickEdgeCases) {
  for (const DrainCase& c : kDrainCases) {
    SCOPED_TRACE(c.name);
    MailWorld m(c.game);
    World& w = m.w;
    w.invincible = c.invincible ? 1 : 0;
    w.player[0].grace = c.grace;
    // Life and state go through the seat setters rather than into one field, because the checks
    // below read life both from the mirrored value and from the seat record and expect the two to
    // agree.
    set_seat_life(w, 0, c.life);
    set_seat_state(w, 0, c.state);
    set_seat_flag_bit14(w, 0, c.shield_flag);
    set_seat_shield(w, 0, c.shield_armed ? 1 : 0);
    uint16_t castle = 0;
    if (c.castle) {
      castle = *spawn_test_thing(w, kClassWizard, 2, kSeatX, kSeatY);
      // The register is indexed by the wizard number that seat 0 plays, not by the seat number,
      // hence the lookup through human_seat.
      w.g.castle_reg[w.g.human_seat[0]] = castle;
    }
    for (int ch = 0; ch < 6; ++ch) m.v().mail(ch) = resolve_mail(m, c.mail)[static_cast<size_t>(ch)];
    // Read before the drain, since a case without mana_after expects this very value afterwards.
    const int32_t mana_before = seat_mana_mirrored(w, 0);

    drain_seat_mail(w, 0, kSeatX, kSeatY, c.at_castle);

    EXPECT_EQ(seat_life_mirrored(w, 0), c.life_after.value_or(c.life));
    EXPECT_EQ(w.player[0].life, c.life_after.value_or(c.life)) << "record copy";
    EXPECT_EQ(seat_mana_mirrored(w, 0), c.mana_after.value_or(mana_before));
    // The fallback for the counters from here on is their value in a fresh world, 0, because the
    // setup above does not touch them.
    EXPECT_EQ(w.player[0].income, c.income_after.value_or(0));
    EXPECT_EQ(w.g.player_knock[0], c.knock.value_or(SeatKnock{}));
    EXPECT_EQ(w.g.player_damage[0], c.damage.value_or(0));
    EXPECT_EQ(w.g.player_danger[0], c.danger.value_or(0));
    EXPECT_EQ(w.g.player_alert[0], c.flash.value_or(0));
    EXPECT_EQ(w.player[0].countdown, c.countdown.value_or(0));
    EXPECT_EQ(w.player[0].regen_delay, c.regen_delay.value_or(0));
    // Falls back to the grace the case started with, so a grace that must count down, such as 3 to
    // 2, has to be stated in the table.
    EXPECT_EQ(w.player[0].grace, c.grace_after.value_or(c.grace));
    EXPECT_EQ(w.wiz_charge[0], c.charge);
    EXPECT_EQ(seat_state(w, 0), c.state_after.value_or(c.state));
    EXPECT_EQ(m.sounds(), c.sounds);
    EXPECT_EQ(m.mail(), resolve_mail(m, c.mail_after.value_or(std::array<MailSlot, 6>{})));
    if (c.castle_mail) {
      const MailSlot want{c.castle_mail->amt, resolve_source(m, c.castle_mail->src)};
      // With no castle spawned there is no entity to read, so an empty slot stands in for its
      // mail.
      EXPECT_EQ(castle != 0 ? thing(w.g, castle).mail0 : MailSlot{}, want);
    }
    EXPECT_EQ(seat_shield_flag(w, 0), c.shield_flag_after);
    EXPECT_EQ(seat_shield_armed(w, 0), c.shield_armed_after);
    EXPECT_EQ(seat_vaskel_f38(w, 0), c.killer ? resolve_source(m, *c.killer) : 0);
    // Seat state 1 appears on the vaskel as f70 = 2; the two fields number their states
    // differently.
    if (c.state_after == 1) {
      EXPECT_EQ(m.v().f70, 2) << "the vaskel shows dying";
      EXPECT_EQ(w.player[0].death_timer, 0);
    }
    // Expected only when a second-game drain gets past the state, castle, invincible and grace
    // branches to the full delivery; a drain that leaves earlier must not set the bit.
    EXPECT_EQ(w.g.verb_fallbacks, c.game == GameId::vn2 && c.grace == 0 && c.state == 0 && !c.invincible && !c.at_castle
                                      ? 0x08
                                      : 0x00);
  }
}

// Tick 0 at the castle sends 100 to the castle and sets grace to 1. Tick 1 finds that grace, wipes
// its mail and counts down to 0. Ticks 2 and 3 deliver, giving life 9900 and 9800.
TEST(SimMail, CastleGraceWipesOneTickMoreThenDelivers) {
  MailWorld m(GameId::vn1);
  World& w = m.w;
  const uint16_t castle = *spawn_test_thing(w, kClassWizard, 2, kSeatX, kSeatY);
  w.g.castle_reg[0] = castle;
  std::vector<uint16_t> grace;
  std::vector<int32_t> life;
  for (int tick = 0; tick < 4; ++tick) {
    // Posting comes before the drain in each tick. On tick 3 the slot still holds {100, 0} from
    // the last delivery, and the post replaces it; if it were added, life would fall by 200.
    post_mail(w, MailTarget::player(0), 0, 100, m.creature);
    drain_seat_mail(w, 0, kSeatX, kSeatY, tick == 0);
    grace.push_back(w.player[0].grace);
    life.push_back(seat_life_mirrored(w, 0));
  }
  EXPECT_EQ(grace, (std::vector<uint16_t>{1, 0, 0, 0}));
  EXPECT_EQ(life, (std::vector<int32_t>{10000, 10000, 9900, 9800}));
  EXPECT_EQ(thing(w.g, castle).mail0, (MailSlot{100, m.creature}));
  // All four drains count, including the one at the castle and the one that only wiped.
  EXPECT_EQ(w.wiz_charge[0], 4);
}

// Drains 250 times, past the cap, to show that the counter stops at 200 and does not go on or
// wrap.
TEST(SimMail, ChargeCountsLiveDrainsUpTo200) {
  MailWorld m(GameId::vn1);
  for (int tick = 0; tick < 250; ++tick) drain_seat_mail(m.w, 0, kSeatX, kSeatY, false);
  EXPECT_EQ(m.w.wiz_charge[0], 200);
  set_seat_state(m.w, 0, 2);
  // Moved below the cap, so that an unchanged value proves the dead seat's drain did not count
  // rather than that the counter was full.
  m.w.wiz_charge[0] = 7;
  drain_seat_mail(m.w, 0, kSeatX, kSeatY, false);
  EXPECT_EQ(m.w.wiz_charge[0], 7) << "a dead seat's drain does not count";
}

// While the seat is dead the drain leaves the slot's source in place, so three posts of 100 add up
// to 300. The first drain after the respawn finds grace 1 and wipes the sum, which keeps the new
// life at 10000.
TEST(SimMail, MailOfADeadSeatWaitsForTheRespawnGrace) {
  MailWorld m(GameId::vn1);
  World& w = m.w;
  set_seat_state(w, 0, 2);
  for (int tick = 0; tick < 3; ++tick) {
    post_mail(w, MailTarget::player(0), 0, 100, m.creature);
    drain_seat_mail(w, 0, kSeatX, kSeatY, false);
  }
  EXPECT_EQ(m.mail()[0], (MailSlot{300, m.creature}));
  set_seat_state(w, 0, 0);
  w.player[0].grace = 1;
  drain_seat_mail(w, 0, kSeatX, kSeatY, false);
  EXPECT_EQ(m.mail()[0], MailSlot{});
  EXPECT_EQ(seat_life_mirrored(w, 0), 10000);
}

// ---- Switches fixed once per process ----

TEST(DISABLED_SimMailChild, HolderAndArmedReport) {
  MailWorld m(GameId::vn2);
  post_mail(m.w, MailTarget::player(0), 0, 1000, m.creature);
  // Sampled before the drain, which clears the slots and would hide where the post had landed.
  const bool in_row = m.w.g.player_mail[0].slots[0].src != 0;
  set_seat_shield(m.w, 0, 1);
  drain_seat_mail(m.w, 0, kSeatX, kSeatY, false);
  ruv::test::child_report(std::string("in_row=") + (in_row ? "1" : "0") +
                          " life=" + std::to_string(seat_life_mirrored(m.w, 0)) +
                          " armed=" + (seat_shield_armed(m.w, 0) ? "1" : "0") +
                          " knock=" + std::to_string(m.w.g.player_knock[0].step));
}

// By default the armed shield swallows the 1000 hit and is used up: life 10000, armed 0, knock 0.
// With the armed switch the hit lands in full: life 10000 - 1000 = 9000, the knock is capped at 80
// and the shield stays armed. The mail switch changes only where the post is stored, not the
// result of the drain.
TEST(SimMail, HolderAndArmedShieldSwitches) {
  struct Case {
    const char* variable;
    const char* want;
  };
  const Case cases[] = {
      {nullptr, "in_row=0 life=10000 armed=0 knock=0\n"},
      {"RUV_NO_HUMAN_MAIL_IN_RECORD", "in_row=1 life=10000 armed=0 knock=0\n"},
      {"RUV_NO_VN2_SHIELD_ARMED", "in_row=0 life=9000 armed=1 knock=80\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> env;
    if (c.variable != nullptr) env.emplace_back(c.variable, "");
    const auto r = run_child_test("DISABLED_SimMailChild.HolderAndArmedReport", env);
    EXPECT_EQ(r.exit_code, 0) << (c.variable ? c.variable : "defaults");
    EXPECT_EQ(r.out, c.want) << (c.variable ? c.variable : "defaults");
  }
}

// The trace lines: a post to the seat at trace ticks 9, 10, 20 and 21, and one drain of a hit at
// tick 15. Run by CTest with RUV_MAIL_TRACE set (see mail_trace.cmake).
TEST(DISABLED_SimMailChild, Trace) {
  MailWorld m(GameId::vn1);
  for (const uint64_t tick : {9u, 10u, 20u, 21u}) {
    set_trace_tick(tick);
    post_mail(m.w, MailTarget::player(0), 0, 1, 7);
  }
  set_trace_tick(15);
  // The four posts above have built up {4, 7} on channel 0. Merging into a sourced slot replaces
  // it, so the drain sees a hit of -2 from the creature and not a sum.
  post_mail_merge(m.w, MailTarget::player(0), -2, m.creature);
  drain_seat_mail(m.w, 0, kSeatX, kSeatY, false);
  std::fprintf(stderr, "mail trace child done\n");
}

}  // namespace

}  // namespace mail_test
