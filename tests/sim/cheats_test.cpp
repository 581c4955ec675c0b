/*
 * Exercises the cheat codes in three games, the tokens those cheats create, and the autofire
 * answer for each hand. A test builds a World, writes the seat, token or spell-book fields it
 * needs, makes the call and reads the same World back. Seat 0 stands at one fixed point, so
 * entities made by a cheat can be checked against it. The first game's all-spells check is a plain
 * function returning a string, because it runs both in this process and in a child process started
 * with an environment variable set.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/cheats.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn1/spells.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace cheats_test {

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint16_t kAtX = 3000, kAtY = 4000;

// Seat 0 ends up at the same point in both variants. Without a vaskel the seat gets tag 700 and a
// fallback point, so a cheat still finds an owner and a place; the mana-ball test reads both back
// from the ball.
World cheat_world(GameId game, bool vaskel = true) {
  World w = make_test_world({.game = game});
  if (vaskel) {
    add_test_vaskel(w, 0, kAtX, kAtY, 100);
  } else {
    w.g.human_tag[0] = 700;
    w.seat_fallback[0] = SeatPoint{kAtX, kAtY, 100};
  }
  return w;
}

// Walks the whole entity vector rather than a list of live slots, so a slot counts whenever its
// class and model match, whatever its flags say. The comparison yields 0 or 1, which is what gets
// added.
size_t count_class(const World& w, uint8_t class64, uint8_t model) {
  size_t n = 0;
  for (const Entity& e : w.g.ent) n += e.class64 == class64 && e.model65 == model;
  return n;
}

// Runs 3 games times 13 codes, 39 fresh worlds in all. A refused code must return false and still
// set cheat byte 0.
TEST(SimCheats, EveryCodeInEachGame) {
  struct Case {
    GameId game;
    uint8_t code;
    bool applied;
  };
  std::vector<Case> cases;
  for (const GameId game : {GameId::vn1, GameId::vn1uf, GameId::vn2})
    for (uint8_t code = 0; code <= 12; ++code) {
      // Codes 0, 1, 5 and 10 work in each of the three games, 7 and 8 just in vn2, and the
      // remaining seven are refused everywhere.
      const bool both = code == 0 || code == 1 || code == 5 || code == 10;
      const bool second = code == 7 || code == 8;
      cases.push_back({game, code, both || (second && game == GameId::vn2)});
    }
  for (const Case& c : cases) {
    World w = cheat_world(c.game);
    // Life 1234 and mana 17 differ from the 10000 and 1000 expected below, so those results can
    // come only from the cheat.
    set_seat_life(w, 0, 1234);
    set_seat_mana(w, 0, 17);
    const World before = w;
    const std::string what = std::string(to_string(c.game)) + " code " + std::to_string(c.code);
    EXPECT_EQ(apply_cheat(w, 0, c.code), c.applied) << what;
    EXPECT_EQ(w.cheat_bytes[0], 1) << what;
    if (!c.applied) {
      // The expected world is the copy taken before the call plus the one byte a refused code
      // sets. The comparison covers entities, players, won flags, cheat bytes and the vn2 book,
      // not the rest of World.
      World expect = before;
      expect.cheat_bytes[0] = 1;
      EXPECT_TRUE(w.g.ent == expect.g.ent && w.player == expect.player && w.won == expect.won &&
                  w.cheat_bytes == expect.cheat_bytes && w.vn2_book == expect.vn2_book)
          << what << " changes nothing else";
      continue;
    }
    // Code 0 falls to the default here because its effects differ by game and have their own tests
    // below.
    switch (c.code) {
      case 1:
        EXPECT_EQ(count_class(w, kClassEffect, 39), 1u) << what;
        EXPECT_EQ(seat_mana_mirrored(w, 0), 1000) << what;
        break;
      case 5: EXPECT_EQ(seat_life_mirrored(w, 0), 10000) << what; break;
      case 7:
        for (int32_t xp : w.vn2_book.books[0].earned_xp) EXPECT_EQ(xp, 100) << what;
        break;
      case 8: EXPECT_EQ(w.cheat_bytes[1], 1) << what; break;
      case 10: EXPECT_EQ(w.won[0], 1) << what; break;
      default: break;
    }
  }
}

// Covers two separate points: code 1 for a seat that has no vaskel, and code 8 as a toggle.
TEST(SimCheats, MoreManaWithoutVaskelAndFreeSpellsTwice) {
  World w = cheat_world(GameId::vn1, false);
  // With no vaskel the refill goes to the player record and stops at its capacity, so mana rises
  // from 5 to 4321.
  w.player[0].mana_capacity = 4321;
  w.player[0].mana = 5;
  ASSERT_TRUE(apply_cheat(w, 0, 1));
  EXPECT_EQ(w.player[0].mana, 4321);
  size_t balls = 0;
  for (const Entity& e : w.g.ent) {
    if (e.class64 != kClassEffect || e.model65 != 39) continue;
    ++balls;
    EXPECT_EQ(e.x, kAtX);
    EXPECT_EQ(e.y, kAtY);
    EXPECT_EQ(e.f140, 100000);
    EXPECT_EQ(e.f144, 700);
  }
  // Without this count the loop above would also pass if no ball had been made.
  EXPECT_EQ(balls, 1u);

  World v = cheat_world(GameId::vn2);
  // The first call turns the byte from 0 to 1 and the second turns it back to 0.
  apply_cheat(v, 0, 8);
  apply_cheat(v, 0, 8);
  EXPECT_EQ(v.cheat_bytes[1], 0);
}

TEST(SimCheats, AllSpellsInTheSecondGame) {
  for (const bool free : {false, true}) {
    World w = cheat_world(GameId::vn2);
    // Writes the byte that code 8 toggles, so the effect of free spells on new tokens is tested
    // without a second cheat call.
    w.cheat_bytes[1] = free ? 1 : 0;
    SpellBook& book = w.vn2_book.books[0];
    // Nonzero entries mark spells 0 and 3 as already owned. The cheat must keep the numbers 900
    // and 901 and must not create tokens for those two spells, which leaves 26 - 2 = 24 to make.
    book.tokens[0] = 900;
    book.tokens[3] = 901;
    const uint16_t item = *spawn_test_thing(w, kClassSwitch, 0, 10, 10);
    // Bit 0 is set by hand on a thing that is no spell token, to show that the same cheat call
    // also clears it there.
    thing(w.g, item).flags |= 0x1;
    ASSERT_TRUE(apply_cheat(w, 0, 0));
    EXPECT_EQ(w.vn2_book.books[0].tokens[0], 900);
    EXPECT_EQ(w.vn2_book.books[0].tokens[3], 901);
    EXPECT_EQ(count_class(w, kClassVn2Token, 0) + count_class(w, kClassVn2Token, 3), 0u);
    size_t made = 0;
    for (uint8_t s = 0; s < 26; ++s) {
      if (s == 0 || s == 3) continue;
      const Entity& t = thing(w.g, w.vn2_book.books[0].tokens[s]);
      ++made;
      EXPECT_EQ(t.class64, kClassVn2Token);
      EXPECT_EQ(t.model65, s);
      EXPECT_EQ(t.id24, w.g.human_tag[0]);
      EXPECT_EQ(t.f136, 0);
      EXPECT_EQ(t.f140, free ? 1 : 0) << "free spells: mana 1";
      EXPECT_EQ(t.x, kAtX);
    }
    EXPECT_EQ(made, 24u);
    EXPECT_EQ(thing(w.g, item).flags & 0x1, 0u) << "level items lose bit 0";
  }
}

// Returns three counts for the tokens the cheat lists for seat 0: listed, on the map at the seat,
// and carrying both flag bits. The seat owns spell 4 beforehand, so the cheat must work around an
// existing token. The expectations inside run in whichever process calls it.
std::string first_game_all_spells() {
  World w = cheat_world(GameId::vn1);
  const uint16_t own = *grant_vn1_seat_token(w, 0, 4);
  const auto ring_before = w.player[0].ring_tokens;
  EXPECT_TRUE(apply_cheat(w, 0, 0));
  std::string out;
  EXPECT_EQ(w.player[0].ring_tokens, ring_before) << "written back as it was";
  size_t listed = 0, linked = 0, marked = 0;
  for (const int32_t token : w.vn1_acq[0]) {
    // Zero and negative entries name no slot and must be skipped before the cast to uint16_t.
    if (token <= 0) continue;
    ++listed;
    const Entity& t = thing(w.g, static_cast<uint16_t>(token));
    linked += (t.flags & kEntLinked) != 0 && t.x == kAtX && t.y == kAtY;
    // 0x40001 is bit 18 plus bit 0. Comparing with the full mask means that a token with just one
    // of them is not counted.
    marked += (t.flags & 0x40001u) == 0x40001u;
  }
  EXPECT_EQ(thing(w.g, own).flags & 0x40000u, 0u) << "a token the seat had is left alone";
  out = std::to_string(listed) + " " + std::to_string(linked) + " " + std::to_string(marked);
  return out;
}

// Three equal numbers mean that each listed token is also linked at the seat and marked.
TEST(SimCheats, AllSpellsInTheFirstGame) { EXPECT_EQ(first_game_all_spells(), "23 23 23"); }

// The DISABLED_ prefix keeps an ordinary run from executing this; the test below starts it by name
// in a child process.
TEST(DISABLED_SimCheatsChild, AllSpellsUnlinkedConstructor) { child_report(first_game_all_spells()); }

TEST(SimCheats, AllSpellsInTheFirstGameWithTheRetailConstructor) {
  // Tokens built unlinked are put on the map at the seat.
  const auto r = run_child_test("DISABLED_SimCheatsChild.AllSpellsUnlinkedConstructor",
                                {{"RUV_NO_VN1_HUMAN_TOKEN_CTOR", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "23 23 23\n");
}

TEST(SimCheats, GrantedTokensAreFreeWhileTheCheatIsOn) {
  World w = cheat_world(GameId::vn2);
  // Granted before the cheat is switched on, as the ordinary case; the same call after code 8 must
  // give f136 0 and f140 1.
  const uint16_t plain = *spawn_granted_spell_token(w, 5, 100, 200, 0);
  EXPECT_EQ(thing(w.g, plain).class64, kClassVn2Token);
  EXPECT_EQ(thing(w.g, plain).f70, 15);
  apply_cheat(w, 0, 8);
  const uint16_t free = *spawn_granted_spell_token(w, 5, 100, 200, 0);
  EXPECT_EQ(thing(w.g, free).f136, 0);
  EXPECT_EQ(thing(w.g, free).f140, 1);
  // Slot 0 is never handed out, so a pool of two holds one thing. The scenery takes it and the
  // grant has to return an empty optional.
  World full = make_test_world({.game = GameId::vn2, .pool_slots = 2});
  (void)*spawn_test_thing(full, kClassScenery, 0, 0, 0);
  EXPECT_FALSE(spawn_granted_spell_token(full, 5, 0, 0, 0).has_value());
}

// ---- Autofire ----

struct Vn2Hand {
  // Used both as the token's model and as its index in the book's tokens.
  uint8_t spell;
  uint8_t ready;      // f59
  int16_t timer;      // f26
  uint8_t level;      // f71
  int32_t cost;       // f136
  uint32_t price;     // max_life
};

// The answers, as the table shows them: 0 for a hand with nothing to fire, 1 for a seat that is
// held back, 2 for a spell that cannot be cast now, 3 for a cast. An unready token gives 0 even
// for a dead seat, so that check outranks death.
TEST(SimAutofire, SecondGame) {
  struct Case {
    std::string name;
    Vn2Hand hand;
    bool dead, tracking, grant;
    int32_t mana;
    int castle;  // -1 none, else its mana; -2 a finished castle with plenty
    uint8_t want;
    bool unlinked = false;  // the castle is off the map (its map-link bit clear)
  };
  // Limits are inclusive: castle mana 50 pays a cost of 50 and 49 does not. Grant mode waives the
  // seat's own mana, as with price 101 against mana 100, but not the need for a castle. A running
  // timer blocks fireball at level 2 but not at level 1, while possess is the reverse: blocked at
  // level 0, allowed at level 1.
  const std::vector<Case> cases = {
      {"steal mana, dead seat", {13, 1, 0, 0, 0, 10}, true, false, false, 100, -1, 1},
      {"steal mana, tracking", {13, 1, 0, 0, 0, 10}, false, true, false, 100, -1, 1},
      {"steal mana, ready", {13, 1, 0, 0, 0, 10}, false, false, false, 100, -1, 3},
      {"steal mana, too poor", {13, 1, 0, 0, 0, 101}, false, false, false, 100, -1, 2},
      {"too poor in grant mode", {13, 1, 0, 0, 0, 101}, false, false, true, 100, -1, 3},
      {"morph never", {6, 1, 0, 0, 0, 0}, false, false, false, 100, -1, 0},
      {"token not ready", {0, 0, 0, 0, 0, 0}, true, false, false, 100, -1, 0},
      {"possess running, level 1", {1, 1, 5, 1, 0, 0}, false, false, false, 100, -1, 3},
      {"possess running, level 0", {1, 1, 5, 0, 0, 0}, false, false, false, 100, -1, 2},
      {"meteor running", {9, 1, 5, 0, 0, 0}, false, false, false, 100, -1, 2},
      {"fireball running, level 2", {0, 1, 5, 2, 0, 0}, false, false, false, 100, -1, 2},
      {"fireball running, level 1 goes on", {0, 1, 5, 1, 0, 0}, false, false, false, 100, -1, 3},
      {"costed, no castle", {24, 1, 0, 0, 50, 0}, false, false, false, 100, -1, 2},
      // Only a castle off the map counts: one standing on it is never found.
      {"costed, castle on the map", {24, 1, 0, 0, 50, 0}, false, false, false, 100, 100000, 2},
      {"costed, castle on the map, grant", {24, 1, 0, 0, 50, 0}, false, false, true, 100, 100000, 2},
      {"costed, castle short", {24, 1, 0, 0, 50, 0}, false, false, false, 100, 49, 2, true},
      {"costed, castle enough", {24, 1, 0, 0, 50, 0}, false, false, false, 100, 50, 3, true},
      {"costed, castle enough, poor", {24, 1, 0, 0, 50, 200}, false, false, false, 100, 50, 2, true},
      {"costed, castle enough, poor, grant", {24, 1, 0, 0, 50, 200}, false, false, true, 100, 50, 3, true},
      {"costed, finished castle", {14, 1, 0, 0, 50, 0}, false, false, false, 100, -2, 2},
  };
  for (const Case& c : cases) {
    World w = cheat_world(GameId::vn2);
    const uint16_t token = *spawn_test_thing(w, kClassVn2Token, c.hand.spell, 0, 0);
    Entity& t = thing(w.g, token);
    t.f59 = c.hand.ready, t.f26 = c.hand.timer, t.f71 = c.hand.level, t.f136 = c.hand.cost;
    t.max_life = c.hand.price;
    SpellBook& book = w.vn2_book.books[0];
    // The hand stores a spell number and the book turns it into a token slot, so both must be set
    // or the hand counts as empty.
    book.tokens[c.hand.spell] = token;
    book.left_hand = c.hand.spell;
    set_seat_mana(w, 0, c.mana);
    if (c.dead) set_seat_state(w, 0, 2);
    if (c.tracking) w.seat_event[0].present = 1;
    w.grant_mode = c.grant ? 1 : 0;
    if (c.castle != -1) {
      const uint16_t castle = *spawn_test_thing(w, kClassWizard, 2, 500, 500);
      // Ownership goes by the seat's tag; without it the castle would not belong to the seat.
      thing(w.g, castle).id24 = w.g.human_tag[0];
      thing(w.g, castle).f140 = c.castle == -2 ? 100000 : c.castle;
      if (c.castle == -2) thing(w.g, castle).flags |= kEntHidden;
      if (c.unlinked) unlink_thing(w.g, castle);
    }
    EXPECT_EQ(autofire_seat(w, 0, 0), c.want) << c.name;
    EXPECT_EQ(autofire_seat(w, 0, 1), 0) << c.name << ": the right hand is empty";
    // A won level holds every seat.
    w.level_won = 1;
    // The world is reused, so this flag is set last. A hand that answered 0 still answers 0; the
    // answers 2 and 3 turn into 1.
    EXPECT_EQ(autofire_seat(w, 0, 0), c.want == 0 ? 0 : 1) << c.name << ": level won";
  }
}

// Tests hand 1 this time, through the player record's hand1 fields. Spell 20 depends on the game:
// 0 in vn1 and 3 in vn1uf. Heal gives 0 even with its token and plenty of mana.
TEST(SimAutofire, FirstGame) {
  struct Case {
    std::string name;
    GameId game;
    uint8_t spell;
    bool token, dead, poor;
    uint8_t want;
  };
  const std::vector<Case> cases = {
      {"fireball ready", GameId::vn1, 0, true, false, false, 3},
      {"fireball poor", GameId::vn1, 0, true, false, true, 2},
      {"fireball, no token", GameId::vn1, 0, false, false, false, 0},
      {"fireball, dead", GameId::vn1, 0, true, true, false, 1},
      {"possess", GameId::vn1, 3, true, false, false, 3},
      {"duel", GameId::vn1, 11, true, false, false, 3},
      {"heal never", GameId::vn1, 1, true, false, false, 0},
      {"wall of fire in vn1", GameId::vn1, 20, true, false, false, 0},
      {"wall of fire in vn1uf", GameId::vn1uf, 20, true, false, false, 3},
      {"wall of fire in vn1uf, dead", GameId::vn1uf, 20, true, true, false, 1},
  };
  for (const Case& c : cases) {
    World w = cheat_world(c.game);
    // Flag bit 18 lets the token cast without the castle's mana: only the seat's mana counts.
    if (c.token) thing(w.g, *grant_vn1_seat_token(w, 0, c.spell)).flags |= 0x40000u;
    w.player[0].hand1_present = 1;
    w.player[0].hand1_spell = c.spell;
    set_seat_mana(w, 0, c.poor ? 0 : 100000);
    if (c.dead) set_seat_state(w, 0, 2);
    EXPECT_EQ(autofire_seat(w, 0, 1), c.want) << c.name;
    EXPECT_EQ(autofire_seat(w, 0, 0), 0) << c.name << ": the left hand is empty";
  }
}

}  // namespace

}  // namespace cheats_test
