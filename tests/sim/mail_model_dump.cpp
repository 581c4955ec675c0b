// Runs random sequences of mail posts, seat drains and seat changes on a test world and prints
// every operation with the state after it, for the independent model mail_model.py to replay.
//
// Usage: ruv_sim_mail_dump <seed> <operations>. The world has seat 0 on its vaskel (slot 1) at
// (0x8000, 0x8000), creatures in slots 2 and 3 and the seat's castle in slot 4. Output: a header
// "game <id> pool <slots>", the vaskel's random word "rand <word>", one line "source <slot> <class> <heading to the seat>" per source the
// operations use, then for each operation its line and a "state ..." line.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/mail.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/seats.hpp"
#include "support/sim_world.hpp"
#include "dump_main.hpp"

namespace mail_model_dump {

namespace {

using namespace ruv::sim;

// The castle is spawned on this same point and each drain is handed it, so the headings in the
// source lines, measured to it, fit every drain of the run.
constexpr uint16_t kX = 0x8000;
constexpr uint16_t kY = 0x8000;

// A 64-bit linear congruential generator that returns bits 33 to 63 of its state. Results are
// therefore 31 bits wide, 0 to 2147483647, and never turn negative when cast to int32_t. The run
// depends on the order of draws: one more or one fewer shifts every later operation of the same
// seed. below() takes a remainder, so n must not be zero.
struct Rng {
  uint64_t s;
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

// Mixes small, ordinary and extreme amounts. Only case 2 (-2999 to 0) and half of case 4 can give
// a negative. Case 4 stays within two of either end of the 32-bit range, so that sums which
// overflow come up.
int32_t random_amount(Rng& r) {
  switch (r.below(6)) {
    case 0: return static_cast<int32_t>(r.below(20));
    case 1: return static_cast<int32_t>(r.below(3000));
    case 2: return -static_cast<int32_t>(r.below(3000));
    case 3: return static_cast<int32_t>(r.next());
    case 4: return r.below(2) ? INT32_MAX - static_cast<int32_t>(r.below(3)) : INT32_MIN + static_cast<int32_t>(r.below(3));
    default: return static_cast<int32_t>(r.below(1200));
  }
}

void print_slots(std::string& line, const Entity& e) {
  for (int c = 0; c < 6; ++c) line += " " + std::to_string(e.mail(c).amt) + "/" + std::to_string(e.mail(c).src);
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_mail_dump") {
  if (argc != 3) return 2;
  // Adding 1 gives seed 0 a state of 1 instead of 0.
  Rng rng{std::strtoull(argv[1], nullptr, 10) * 2654435761ull + 1};
  const long count = std::strtol(argv[2], nullptr, 10);
  const GameId game = rng.below(2) ? GameId::vn2 : GameId::vn1;
  World w = ruv::test::make_test_world({.game = game});
  const uint16_t seat_slot = *ruv::test::add_test_vaskel(w, 0, kX, kY);
  const uint16_t a = *ruv::test::spawn_test_thing(w, kClassCreature, 3, static_cast<uint16_t>(rng.next()),
                                                  static_cast<uint16_t>(rng.next()));
  const uint16_t b = *ruv::test::spawn_test_thing(w, kClassWizard, 1, static_cast<uint16_t>(rng.next()),
                                                  static_cast<uint16_t>(rng.next()));
  const uint16_t castle = *ruv::test::spawn_test_thing(w, kClassWizard, 2, kX, kY);
  w.g.castle_reg[0] = castle;
  // The header does not print this start value, so a replay has to begin from zero grace as well.
  w.player[0].grace = 0;
  // Set after the spawns and printed below, so the replay starts from the very word that the
  // operations find.
  thing(w.g, seat_slot).rand = rng.next();

  std::printf("game %u pool %zu\n", static_cast<unsigned>(game), w.g.ent.size());
  std::printf("rand %u\n", thing(w.g, seat_slot).rand);
  const uint16_t sources[] = {0, seat_slot, a, b, castle, 60000};
  for (const uint16_t s : sources) {
    const Entity* e = find_thing(w.g, s);
    uint16_t dir = 0;
    // The difference is cut to 16 bits and read as signed, since coordinates wrap. A source at x
    // 0x7000 gives 4096 and one at 0x9000 gives -4096, while x 0 gives 32768, which reads as
    // -32768. A slot with no thing prints class -1 and heading 0.
    if (e != nullptr)
      dir = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(kX - e->x)),
                       static_cast<int16_t>(static_cast<uint16_t>(kY - e->y)));
    std::printf("source %u %d %u\n", s, e != nullptr ? e->class64 : -1, dir);
  }

  for (long i = 0; i < count; ++i) {
    std::string op;
    // Out of 20, a post takes 8, a merge 2, a drain 5 and each of the remaining five kinds 1. The
    // source and target are drawn even for kinds that ignore them.
    const uint32_t kind = rng.below(20);
    const uint16_t source = sources[rng.below(6)];
    const uint32_t which = rng.below(3);
    // Mail goes to the seat, to a or to the castle; b serves only as a source.
    const uint16_t target_slot = which == 1 ? a : castle;
    const MailTarget target = which == 0 ? MailTarget::player(0) : MailTarget::thing_at(target_slot);
    const std::string target_name = which == 0 ? "player" : std::to_string(target_slot);
    if (kind < 8) {
      // Two times in three the channel is 0 or 3, otherwise any of the six. Channels 0 and 3 thus
      // come up 7 times in 18 each, the other four once in 18 each.
      const int channel = rng.below(3) ? static_cast<int>(rng.below(2)) * 3 : static_cast<int>(rng.below(6));
      const int32_t amount = random_amount(rng);
      post_mail(w, target, channel, amount, source);
      op = "post " + target_name + " " + std::to_string(channel) + " " + std::to_string(amount) + " " +
           std::to_string(source);
    } else if (kind < 10) {
      const int32_t amount = random_amount(rng);
      post_mail_merge(w, target, amount, source);
      op = "merge " + target_name + " " + std::to_string(amount) + " " + std::to_string(source);
    } else if (kind < 15) {
      // Only the flag tells the two sorts of drain apart, as the position passed is the same.
      const bool at_castle = rng.below(5) == 0;
      drain_seat_mail(w, 0, kX, kY, at_castle);
      op = std::string("drain ") + (at_castle ? "1" : "0");
    } else if (kind == 15) {
      const uint8_t state = static_cast<uint8_t>(rng.below(3));
      set_seat_state(w, 0, state);
      op = "state " + std::to_string(state);
    } else if (kind == 16) {
      const bool on = rng.below(2) != 0;
      if (rng.below(2)) {
        set_seat_flag_bit14(w, 0, on);
        op = std::string("flag ") + (on ? "1" : "0");
      } else {
        set_seat_shield(w, 0, on ? 1 : 0);
        op = std::string("armed ") + (on ? "1" : "0");
      }
    } else if (kind == 17) {
      const uint16_t grace = static_cast<uint16_t>(rng.below(4));
      w.player[0].grace = grace;
      op = "grace " + std::to_string(grace);
    } else if (kind == 18) {
      // Three draws in four switch it off again.
      w.invincible = rng.below(4) == 0 ? 1 : 0;
      op = "invincible " + std::to_string(w.invincible);
    } else {
      // Zero is in the range, so a seat can be set to no life at all.
      const int32_t life = static_cast<int32_t>(rng.below(12000));
      set_seat_life(w, 0, life);
      op = "life " + std::to_string(life);
    }
    std::printf("%s\n", op.c_str());

    const SeatRecord& r = w.player[0];
    std::string line = "state";
    line += " life " + std::to_string(seat_life_mirrored(w, 0));
    line += " mana " + std::to_string(seat_mana_mirrored(w, 0));
    line += " income " + std::to_string(r.income);
    line += " damage " + std::to_string(w.g.player_damage[0]);
    line += " knock " + std::to_string(w.g.player_knock[0].heading) + " " +
            std::to_string(static_cast<int16_t>(w.g.player_knock[0].step));
    line += " danger " + std::to_string(w.g.player_danger[0]);
    line += " flash " + std::to_string(w.g.player_alert[0]);
    line += " countdown " + std::to_string(r.countdown);
    line += " regen " + std::to_string(r.regen_delay);
    line += " grace " + std::to_string(r.grace);
    line += " death " + std::to_string(r.death_timer);
    line += " seat " + std::to_string(seat_state(w, 0));
    line += " killer " + std::to_string(seat_vaskel_f38(w, 0));
    line += " charge " + std::to_string(w.wiz_charge[0]);
    line += " shield " + std::to_string(seat_shield_flag(w, 0) ? 1 : 0);
    line += " armed " + std::to_string(seat_shield_armed(w, 0) ? 1 : 0);
    line += " fallbacks " + std::to_string(w.g.verb_fallbacks);
    line += " rand " + std::to_string(thing(w.g, seat_slot).rand);
    line += " sounds";
    for (const SoundRequest& s : w.g.sounds) line += " " + std::to_string(s.sound);
    // Emptied after each operation, so a state line lists only the sounds requested since the
    // previous one.
    w.g.sounds.clear();
    line += " box";
    print_slots(line, thing(w.g, seat_slot));
    line += " a";
    print_slots(line, thing(w.g, a));
    line += " castle";
    print_slots(line, thing(w.g, castle));
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

}  // namespace mail_model_dump
