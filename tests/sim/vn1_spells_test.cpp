/*
 * Checks the vn1 spell code from the constant rows up to the seat that carries the spells. A spell
 * in hand is a pool entity, its token: ring_tokens maps a spell number to the token's slot, and
 * vn1_acq keeps the same slots in 24 ring places. Granting, revoking and regranting have to change
 * both together, so the seat tests look at both after a call. Slot 0 stands for no token.
 * Behaviour that hangs on an environment switch is run in a child process and compared as one line
 * of text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn1/spells.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn1_spells_test {

namespace {

using namespace ruv::sim;
using ruv::test::check_pool_invariants;
using ruv::test::make_test_world;

TEST(SimVn1Spells, TablesDifferOnlyInWallOfFire) {
  for (uint8_t s = 0; s < 24; ++s) {
    const SpellRowVn1& a = vn1_spell_row(GameId::vn1, s);
    const SpellRowVn1& b = vn1_spell_row(GameId::vn1uf, s);
    // The result of the comparison is itself compared with s != 20, so the loop fails when some
    // other row starts to differ and also when row 20 stops differing.
    EXPECT_EQ(a == b, s != 20) << int(s);
    EXPECT_EQ(a.flag, (s == 2 || s == 15 || s == 21 || s == 23) ? 0 : 1) << int(s);
    EXPECT_LE(a.duration, 65535) << int(s);
    // A vn2 world is not refused here: it gets the same rows as vn1, row 20 included.
    EXPECT_EQ(vn1_spell_row(GameId::vn2, s), a) << int(s);
  }
  EXPECT_EQ(vn1_spell_row(GameId::vn1, 20), (SpellRowVn1{5000, 12000, 24464, 51, 1}));
  EXPECT_EQ(vn1_spell_row(GameId::vn1uf, 20), (SpellRowVn1{5000, 60000, 5000, 26, 1}));
}

TEST(SimVn1Spells, TokenFieldsFromTheRow) {
  struct Case {
    GameId game;
    uint8_t spell;
    uint16_t strength;
    int16_t recharge;
    int32_t cost, mana;
  };
  // The last column is the cost divided by the recharge with the fraction dropped: 5000 / 26 =
  // 192, 5000 / 51 = 98, 1000 / 2 = 500 and 75000 / 101 = 742. A changed recharge in a row
  // therefore changes two expected fields.
  const std::vector<Case> cases = {
      {GameId::vn1uf, 20, 5000, 26, 5000, 192},
      {GameId::vn1, 20, 24464, 51, 5000, 98},
      {GameId::vn1, 15, 500, 2, 1000, 500},
      {GameId::vn1, 22, 7000, 101, 75000, 742},
  };
  for (const Case& c : cases) {
    World w = make_test_world({.game = c.game});
    const auto slot = spawn_vn1_spell_token(w, c.spell, 9, 0x1234, 0x5678, -3);
    ASSERT_TRUE(slot.has_value());
    const Entity& e = w.g.ent[*slot];
    EXPECT_EQ(e.class64, kClassVn1Spell);
    EXPECT_EQ(e.model65, c.spell);
    EXPECT_EQ(e.f70, 9);
    EXPECT_EQ(e.f44, c.strength);
    EXPECT_EQ(e.f50, c.recharge);
    EXPECT_EQ(e.f136, c.cost);
    EXPECT_EQ(e.f140, c.mana);
    EXPECT_EQ(e.act_life, 0);
    EXPECT_EQ(e.flags & kEntMail, 0u);
    EXPECT_NE(e.flags & kEntLinked, 0u);
    EXPECT_EQ((SpriteExtent{e.x, e.y}), (SpriteExtent{0x1234, 0x5678}));
    EXPECT_EQ(e.z, -3);
    EXPECT_EQ(e.type86, 77);
    EXPECT_EQ(e.frames89, 1);
    EXPECT_EQ(w.item_changed, 1);
    EXPECT_EQ(check_pool_invariants(w.g), "");
  }
}

TEST(SimVn1Spells, TokenSpriteBoxAndRefusals) {
  World w = make_test_world({.game = GameId::vn1});
  // A token uses sprite 77, so 77 entries (0 to 76) just miss it and the push_back below supplies
  // it. The odd sizes show the rounding, because halves are cut before they are multiplied: 21 / 2
  // = 10 and 10 * 4 = 40, 11 / 2 = 5 and 5 * 4 = 20. The built-in numbers follow the same pattern,
  // 75 * 4 = 300.
  w.g.assets.sprite_sizes.assign(77, SpriteExtent{10, 20});  // one entry short: the built-in pair
  const Entity& a = w.g.ent[*spawn_vn1_spell_token(w, 0, 0, 10, 10, 0)];
  EXPECT_EQ((std::vector<uint16_t>{a.f78, a.f80, a.f82, a.f84}), (std::vector<uint16_t>{75, 368, 368, 300}));
  w.g.assets.sprite_sizes.push_back(SpriteExtent{11, 21});
  const Entity& b = w.g.ent[*spawn_vn1_spell_token(w, 0, 0, 10, 10, 0)];
  EXPECT_EQ((std::vector<uint16_t>{b.f78, b.f80, b.f82, b.f84}), (std::vector<uint16_t>{10, 20, 20, 40}));

  EXPECT_EQ(spawn_vn1_spell_token(w, 24, 0, 10, 10, 0), std::nullopt);
  // Three slots hold only two tokens, since slot 0 is never handed out. The third spawn has to
  // report the full pool through an empty optional.
  World full = make_test_world({.game = GameId::vn1, .pool_slots = 3});
  EXPECT_TRUE(spawn_vn1_spell_token(full, 1, 0, 10, 10, 0).has_value());
  EXPECT_TRUE(spawn_vn1_spell_token(full, 1, 0, 10, 10, 0).has_value());
  EXPECT_EQ(spawn_vn1_spell_token(full, 1, 0, 10, 10, 0), std::nullopt);
}

}  // namespace

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;

size_t sounds_of(const World& w, uint8_t sound) {
  size_t n = 0;
  for (const SoundRequest& r : w.g.sounds) n += r.sound == sound ? 1 : 0;
  return n;
}

// ---- Hands and grants ----

TEST(SimVn1SeatSpells, SelectedSpells) {
  struct Case {
    const char* name;
    uint8_t grant_mode;
    std::vector<uint8_t> owned;
    uint8_t sel0, spell0, sel1, spell1;
    uint8_t hand0_present, hand0, hand1_present, hand1;
    uint32_t granted;
    size_t sounds;
  };
  const std::vector<Case> cases = {
      {"grant mode gives a missing spell", 1, {}, 1, 7, 0, 0, 1, 7, 0, 0, 1u << 7, 1},
      {"grant mode gives both hands", 1, {}, 1, 7, 1, 9, 1, 7, 1, 9, (1u << 7) | (1u << 9), 1},
      {"grant mode, right hand only", 1, {}, 0, 3, 1, 9, 0, 0, 1, 9, 1u << 9, 1},
      {"outside grant mode a missing spell does nothing", 0, {}, 1, 7, 0, 0, 0, 0, 0, 0, 0, 0},
      {"two owned spells, one sound", 0, {4, 5}, 1, 4, 2, 5, 1, 4, 2, 5, 0, 1},
      {"spell 24 is never held", 1, {}, 1, 24, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    World w = make_test_world({.game = GameId::vn1});
    w.grant_mode = c.grant_mode;
    // A nonzero entry is enough to count as owned. No entity stands behind 900, which works
    // because the loop below looks up entities only for spells with a granted bit, and the rows
    // with owned spells grant nothing.
    for (const uint8_t s : c.owned) w.player[0].ring_tokens[s] = 900;
    grant_selected_spells(w, 0, c.sel0, c.spell0, c.sel1, c.spell1);
    const SeatRecord& r = w.player[0];
    EXPECT_EQ(r.hand0_present, c.hand0_present) << c.name;
    EXPECT_EQ(r.hand0_spell, c.hand0) << c.name;
    EXPECT_EQ(r.hand1_present, c.hand1_present) << c.name;
    EXPECT_EQ(r.hand1_spell, c.hand1) << c.name;
    EXPECT_EQ(w.granted_spells, c.granted) << c.name;
    EXPECT_EQ(sounds_of(w, 14), c.sounds) << c.name;
    for (uint8_t s = 0; s < 24; ++s) {
      if ((c.granted & (1u << s)) == 0) continue;
      const uint16_t t = r.ring_tokens[s];
      ASSERT_NE(t, 0) << c.name;
      EXPECT_EQ(w.g.ent[t].model65, s) << c.name;
      EXPECT_NE(std::find(w.vn1_acq[0].begin(), w.vn1_acq[0].end(), t), w.vn1_acq[0].end()) << c.name;
    }
  }
  // A second-game world never grants.
  World vn2 = make_test_world({.game = GameId::vn2});
  vn2.grant_mode = 1;
  grant_selected_spells(vn2, 0, 1, 7, 0, 0);
  EXPECT_EQ(vn2.granted_spells, 0u);
  EXPECT_EQ(vn2.player[0].ring_tokens[7], 0);
}

TEST(SimVn1SeatSpells, RingTokens) {
  std::vector<std::array<int32_t, 24>> ring(2);
  // Seat 1 gets exactly two open places, slot 3 with -1 and slot 7 with 0, while seat 0 stays all
  // zero to show that it is never written. Token 44 takes slot 3, 45 takes slot 7, and 46 finds no
  // place and is dropped without pushing anything out.
  ring[1].fill(5);
  ring[1][3] = -1;
  ring[1][7] = 0;
  add_ring_token(ring, 1, 0);
  add_ring_token(ring, 1, 5);  // present
  EXPECT_EQ(ring[1][3], -1);
  add_ring_token(ring, 1, 44);
  EXPECT_EQ(ring[1][3], 44);  // the first slot that is 0 or negative
  add_ring_token(ring, 1, 45);
  EXPECT_EQ(ring[1][7], 45);
  const auto full = ring[1];
  add_ring_token(ring, 1, 46);
  EXPECT_EQ(ring[1], full);
  EXPECT_EQ(ring[0], (std::array<int32_t, 24>{}));
}

TEST(SimVn1SeatSpells, GrantListThenRevoke) {
  World w = make_test_world({.game = GameId::vn1});
  // The list mixes two good spells with a number past the last row (30) and a repeat of 16.
  // Neither of those may use up a ring place, so place 2 stays 0, and the first two good spells go
  // to the hands in list order.
  const std::vector<uint8_t> spells = {16, 5, 30, 16};
  grant_vn1_seat_spells(w, 0, spells);
  SeatRecord& r = w.player[0];
  const uint16_t castle = r.ring_tokens[16];
  ASSERT_NE(castle, 0);
  ASSERT_NE(r.ring_tokens[5], 0);
  EXPECT_EQ(w.vn1_acq[0][0], castle);
  EXPECT_EQ(w.vn1_acq[0][1], r.ring_tokens[5]);
  EXPECT_EQ(w.vn1_acq[0][2], 0);
  EXPECT_EQ((std::array<uint8_t, 4>{r.hand0_present, r.hand0_spell, r.hand1_present, r.hand1_spell}),
            (std::array<uint8_t, 4>{1, 16, 1, 5}));
  // Not granted by grant mode: kept.
  revoke_granted_spell(w, 0, 16);
  EXPECT_EQ(r.ring_tokens[16], castle);
  // Granted: the token is freed and forgotten.
  w.granted_spells = 1u << 16;
  // The hand map is keyed by slot number, and a freed slot can be given to another entity. An
  // entry left behind would pass the old token's hand on to whatever takes the slot next.
  w.token_hand_map[castle] = 1;
  w.item_changed = 0;
  revoke_granted_spell(w, 0, 16);
  EXPECT_EQ(r.ring_tokens[16], 0);
  EXPECT_EQ(w.vn1_acq[0][0], 0);
  EXPECT_EQ(w.g.ent[castle].class64, kClassFree);
  EXPECT_TRUE(w.token_hand_map.empty());
  EXPECT_EQ(w.item_changed, 1);
  EXPECT_EQ(w.granted_spells, 0u);
  revoke_granted_spell(w, 0, 40);  // out of range: nothing
}

// ---- Jar regrants ----

TEST(SimVn1SeatSpells, JarRegrantNormalOrderKeepsRingPlaces) {
  World w = make_test_world({.game = GameId::vn1});
  SeatRecord& r = w.player[0];
  auto& ring = w.vn1_acq[0];
  // Before a regrant the ring may hold bare spell numbers where tokens will go. Here {7, 3, 0,
  // ...} becomes {token of 7, 3, token of 2, ...}: 7 is replaced in place, 3 has no jar byte and
  // is left alone, and 2 takes the first open place.
  ring = {};
  ring[0] = 7;   // waiting spell 7 keeps slot 0
  ring[1] = 3;   // spell 3 without a jar byte stays a number
  r.jar[7] = 1;
  r.jar[2] = 1;  // waiting without a ring place: added
  r.spell_marks[2] = 1;
  acquire_jar_spell(w, 0, SeatPoint{3000, 4000, 12});
  const uint16_t t7 = r.ring_tokens[7], t2 = r.ring_tokens[2];
  ASSERT_NE(t7, 0);
  ASSERT_NE(t2, 0);
  EXPECT_EQ(ring[0], t7);
  EXPECT_EQ(ring[1], 3);
  EXPECT_EQ(ring[2], t2);
  EXPECT_EQ(r.jar[7], 0);
  EXPECT_EQ(r.jar[2], 0);
  EXPECT_EQ(r.spell_marks[2], 0);  // the mark is spent
  EXPECT_NE(w.g.ent[t2].flags & 0x40000u, 0u);
  EXPECT_EQ(w.g.ent[t2].type86, 280);
  EXPECT_EQ(w.g.ent[t7].flags & 0x40000u, 0u);
  EXPECT_EQ(w.g.ent[t7].flags & 1u, 1u);
  EXPECT_EQ((std::array<int32_t, 3>{w.g.ent[t7].x, w.g.ent[t7].y, w.g.ent[t7].z}), (std::array<int32_t, 3>{3000, 4000, 12}));
}

std::string strict_regrant_report() {
  World w = make_test_world({.game = GameId::vn1});
  w.strict_retail = 1;
  SeatRecord& r = w.player[0];
  auto& ring = w.vn1_acq[0];
  ring = {};
  ring[0] = 5;
  ring[1] = -4;
  ring[2] = 30;
  r.jar[5] = 1;
  r.spell_marks[5] = 1;
  acquire_jar_spell(w, 0, std::nullopt);
  size_t zeros = 0, fives = 0;
  // Entries at or below 0 are counted first because they cannot index the pool. What is neither
  // zero nor a spell 5 token counts as spell 0: by default 24 - 2 - 1 = 21. Unlike the normal
  // order, the strict one leaves the spell mark set, which the report shows as mark=1.
  for (const int32_t v : ring) {
    if (v <= 0) ++zeros;
    else if (w.g.ent[v].model65 == 0) EXPECT_EQ(w.g.ent[v].f70, 0);
    else if (w.g.ent[v].model65 == 5) ++fives;
  }
  const Entity& t5 = w.g.ent[ring[0]];
  return "spell0_tokens=" + std::to_string(24 - zeros - fives) + " fives=" + std::to_string(fives) +
         " state=" + std::to_string(t5.f70) + " mark=" + std::to_string(r.spell_marks[5]) +
         " sprite=" + std::to_string(t5.type86) + " slot1=" + std::to_string(ring[1]) + " slot2=" + std::to_string(ring[2]);
}

// The DISABLED_ prefix keeps this out of ordinary runs. The test below starts it by its full name
// in a child process with the switch in the environment, so a rename has to be made in both
// places.
TEST(DISABLED_SimVn1SeatSpellsChild, StrictRegrant) { child_report(strict_regrant_report()); }

TEST(SimVn1SeatSpells, JarRegrantStrictOrder) {
  // Every slot that was 0 (21 of them, as ring slots 1 and 2 become 0 only on the way) regrants
  // spell 0 by default; with the switch set and no jar byte for spell 0 none does.
  EXPECT_EQ(strict_regrant_report(), "spell0_tokens=21 fives=1 state=15 mark=1 sprite=280 slot1=0 slot2=0");
  const auto r = run_child_test("DISABLED_SimVn1SeatSpellsChild.StrictRegrant", {{"RUV_NO_VN1_REGRANT_ZERO_ENTRY", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "spell0_tokens=0 fives=1 state=15 mark=1 sprite=280 slot1=0 slot2=0\n");
}

// ---- Cast hands and the cloak ----

TEST(SimVn1SeatSpells, CastHands) {
  World w = make_test_world({.game = GameId::vn1});
  struct Case {
    uint32_t bits;
    uint8_t hand, second;
  };
  // Bit 0x100 decides first and gives hand 0 even when 0x200 is also set, and with neither bit the
  // answer is 2. The second-hand question looks at 0x200 alone, which is why 0x300 gives hand 0
  // and yet second 1.
  for (const Case& c : {Case{0x000, 2, 0}, Case{0x100, 0, 0}, Case{0x200, 1, 1}, Case{0x300, 0, 1}}) {
    w.seat_flags[0] = c.bits;
    EXPECT_EQ(cast_hand_of(w, 0, 77), c.hand) << c.bits;
    EXPECT_EQ(seat_uses_second_hand(w, 0, 77), c.second) << c.bits;
  }
  // The remembered hand wins only while the rule option asks for it outside conformance replays.
  w.token_hand_map[77] = 1;
  w.seat_flags[0] = 0x100;
  EXPECT_EQ(cast_hand_of(w, 0, 77), 0);
  w.rule_options[11] = 1;
  EXPECT_EQ(cast_hand_of(w, 0, 77), 1);
  EXPECT_EQ(seat_uses_second_hand(w, 0, 77), 1);
  EXPECT_EQ(cast_hand_of(w, 0, 78), 0);
  w.strict_retail = 1;
  EXPECT_EQ(cast_hand_of(w, 0, 77), 0);
}

TEST(SimVn1SeatSpells, CastingBreaksTheCloakButInvisibleKeepsIt) {
  World w = make_test_world({.game = GameId::vn1});
  w.g.player_ghost = 3;
  set_seat_invisible(w, 0, true);
  // Spell 12 is the one that leaves the cloak up, and spell 0 stands for an ordinary cast. After
  // the break player_invisible holds the ghost value 3 and not 0, so callers should ask
  // seat_invisible_flag and not test the field for zero.
  break_seat_cloak(w, 0, 12);
  EXPECT_TRUE(seat_invisible_flag(w, 0));
  break_seat_cloak(w, 0, 0);
  EXPECT_FALSE(seat_invisible_flag(w, 0));
  EXPECT_EQ(w.g.player_invisible[0], 3);
}

}  // namespace

}  // namespace vn1_spells_test
