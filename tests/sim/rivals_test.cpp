/*
 * Drives the first game's rival wizards one rule at a time and checks what each call leaves
 * behind. RivalWorld supplies a world with one rival; tests add tokens, castles, seats or shots
 * and then call a single rule or the whole rival tick. The rules share state through the rival's
 * record and its wizard's entity, so a test often has to set both. Planning and the threat scan
 * read chains of entities, which must be rebuilt or written by hand after something is spawned.
 * The disabled tests print results for child processes run under different switches.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "sim/engine/human_drive.hpp"
#include "sim/engine/mail.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/wizard_names.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn1/spells.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace rivals_test {

namespace {

using namespace ruv::sim;

constexpr uint16_t kRx = 20000, kRy = 20000;
constexpr int16_t kRz = 400;  // inside the wizard's band over flat ground 0 (floor 128, ceiling 768)

// A first-game world with one rival (wizard number 1) whose wizard stands at (kRx, kRy, kRz).
struct RivalWorld {
  World w;
  uint16_t wizard = 0;
  explicit RivalWorld(uint64_t pool = 300) : w(ruv::test::make_test_world({.game = GameId::vn1, .pool_slots = pool})) {
    ruv::test::install_test_model_table(w);
    ruv::test::install_castle_shapes(w, {ruv::test::solid_test_shape(3, 3, 1)});
    wizard = add_rival(1, kRx, kRy);
  }
  // Makes the wizard entity and its record together. Both carry 1000 mana, because the tick lowers
  // the purse to the entity's f140 when that is smaller. The slot is also registered under the
  // wizard number, and the chains are rebuilt last so that they include the newcomer.
  uint16_t add_rival(uint8_t number, uint16_t x, uint16_t y) {
    const uint16_t slot = *spawn_vn1_wizard_thing(w, 1, x, y, kRz);
    RivalVn1 r;
    r.wizard = slot;
    r.wizard_number = number;
    r.mana = r.mana_max = 1000;
    r.hate.fill(kRivalRestingHate);
    r.temper = 100;
    r.accuracy = 128;
    r.skill = 255;
    r.learnable.fill(1);
    w.rivals.push_back(r);
    w.g.ent[slot].f140 = 1000;
    w.g.rival_ents[number] = slot;
    chain();
    return slot;
  }
  // The reference points into a vector, so a later add_rival can leave it dangling. Tests add all
  // their rivals first or call this again.
  RivalVn1& rival(size_t i = 0) { return w.rivals[i]; }
  Entity& wz() { return w.g.ent[wizard]; }
  // A held token of the spell for rival i, in the token table and list.
  uint16_t token(uint8_t spell, size_t i = 0) {
    RivalVn1& r = w.rivals[i];
    const uint16_t t = *spawn_vn1_spell_token(w, spell, static_cast<uint8_t>(200 + spell), w.g.ent[r.wizard].x,
                                              w.g.ent[r.wizard].y, w.g.ent[r.wizard].z);
    // Bit 0 and the owner in f144 match what the real set-up leaves on a rival's token. The token
    // must then stand both in the table by spell and in the slot list, since different rules read
    // each.
    w.g.ent[t].flags |= 1;
    w.g.ent[t].f144 = r.wizard;
    r.tokens[spell] = t;
    rival_slot_list_add(r, t);
    return t;
  }
  // The castle goes exactly where the wizard stands at the moment of the call. A test that needs
  // the rival away from home must move the wizard afterwards, for instance so that its mail is
  // read.
  uint16_t castle(size_t i = 0) {
    RivalVn1& r = w.rivals[i];
    const Entity& e = w.g.ent[r.wizard];
    const uint16_t c = *spawn_vn1_wizard_thing(w, 2, e.x, e.y, 0);
    w.g.ent[c].id24 = r.wizard;
    w.g.castle_reg[r.wizard_number] = c;
    chain();
    return c;
  }
  void chain() { ruv::test::rebuild_test_chains(w); }
  // Steps this one rival only. Shots, castles and other rivals do not act, so a test sees the
  // effect of the rival's own step.
  void tick() { tick_vn1_rival(w, wizard); }
};

// ---- Hate, alerts, spending ----

TEST(SimRivalHate, AddingAndMarking) {
  std::vector<RivalVn1> rivals(1);
  rivals[0].wizard_number = 2;
  rivals[0].hate[3] = 65000;
  // 65000 + 1000 would be 66000, past 16 bits. The sum stops at 65535 instead of wrapping to 464.
  add_rival_hate(rivals, 0, 3, 1000);
  EXPECT_EQ(rivals[0].hate[3], 65535);
  add_rival_hate(rivals, 0, 8, 1000);  // no such wizard: nothing
  add_rival_hate(rivals, 0, 2, 7);     // its own number collects hate like any other
  EXPECT_EQ(rivals[0].hate[2], 7);
  struct Case {
    uint8_t wizard;
    uint16_t hate;
    uint8_t enemy;
  };
  // The mark needs hate above 50000, so 50000 itself is not enough. A rival never marks its own
  // number 2, even at full hate, and number 9 must be ignored without touching the eight-entry
  // table.
  for (const Case c : {Case{4, 50000, 0}, Case{4, 50001, 1}, Case{2, 65535, 0}, Case{9, 65535, 0}}) {
    rivals[0].enemy.fill(0);
    if (c.wizard < 8) rivals[0].hate[c.wizard] = c.hate;
    mark_rival_enemy(rivals, 0, c.wizard);
    EXPECT_EQ(c.wizard < 8 ? rivals[0].enemy[c.wizard] : 0, c.enemy) << int(c.wizard) << " " << c.hate;
  }
}

TEST(SimRivalHate, AlertsStartLearningOnlyWhereTheyMay) {
  // Rival 0 learns; 1 already holds the spell, 2 is counting down, 3 may not learn it, 4 is out.
  RivalWorld f;
  // Record index and wizard number differ by one here: numbers 2 to 5 become records 1 to 4. The
  // token and timers below are addressed by record index.
  for (uint8_t n = 2; n <= 5; ++n) f.add_rival(n, static_cast<uint16_t>(kRx + 3000 * n), kRy);
  f.token(7, 1);
  f.rival(2).learn_timer[7] = 50;
  f.rival(3).learnable[7] = 0;
  f.rival(4).eliminated = 1;
  refresh_rival_alerts(f.w, 7);
  const std::vector<int> timers = {f.rival(0).learn_timer[7], f.rival(1).learn_timer[7], f.rival(2).learn_timer[7],
                                   f.rival(3).learn_timer[7], f.rival(4).learn_timer[7]};
  // A new countdown starts at 200, and one already running keeps its 50 instead of being
  // restarted.
  EXPECT_EQ(timers, (std::vector<int>{200, 0, 50, 0, 0}));
}

TEST(SimRivalSpend, PovertyLatch) {
  RivalWorld f;
  f.token(0);
  RivalVn1& r = f.rival();
  struct Step {
    int32_t mana;
    bool named;
    uint8_t poor;
  };
  r.mana_max = 20000;
  // With a capacity of 20000 the latch sets below a quarter, 5000, and clears at 5000 + 6000 =
  // 11000. The order of the steps matters: 10999 is refused because the latch is still set, while
  // 5000 passes after it has cleared.
  for (const Step s : {Step{4999, false, 1}, Step{10999, false, 1}, Step{11000, true, 0}, Step{5000, true, 0}}) {
    r.mana = s.mana;
    const RivalSpend spend = rival_can_spend(f.w, 0, false);
    EXPECT_EQ(spend.spell.has_value(), s.named) << s.mana;
    EXPECT_EQ(r.poor, s.poor) << s.mana;
  }
  // A small purse recovers at half its capacity, since q + 6000 is not below it.
  r.mana_max = 6000;
  r.mana = 1000;
  rival_can_spend(f.w, 0, false);
  EXPECT_EQ(r.poor, 1);
  // Half of 6000 is 3000, so 2999 still counts as poor and 3000 does not.
  r.mana = 2999;
  EXPECT_FALSE(rival_can_spend(f.w, 0, false).spell);
  r.mana = 3000;
  EXPECT_TRUE(rival_can_spend(f.w, 0, false).spell);
}

TEST(SimRivalSpend, SavingUpForABiggerSpellAndTheRoll) {
  RivalWorld f;
  f.token(0);
  f.token(17);
  RivalVn1& r = f.rival();
  r.mana_max = 20000;  // Undead Army (13000) affordable once the purse has refilled
  r.mana = 5000;
  // Aim and heading are made equal so that the casting cone cannot be what rules a spell out.
  f.wz().f34 = f.wz().f30;
  EXPECT_EQ(rival_can_spend(f.w, 0, false), (RivalSpend{0, 17})) << "it saves up although a Fireball is castable";
  const uint32_t word = f.w.g.crt_rand;
  // Only the table entry is cleared. That is enough to make Undead Army count as not held, and the
  // choice falls back to Fireball, now castable.
  r.tokens[17] = 0;
  const RivalSpend fire = rival_can_spend(f.w, 0, false);
  EXPECT_EQ(fire, (RivalSpend{1, 0}));
  EXPECT_EQ(f.w.g.crt_rand, word) << "no roll with the flag clear";
}

// The spending choice against a wizard whose Rebound runs, in a child per setting of
// RUV_NO_VN1_RIVAL_BLIND_REGISTER. A Meteor is castable throughout; a passing roll makes the answer
// about Lightning Bolt alone. Each entry: castable,spell, and "r" when the rival word was drawn.
TEST(DISABLED_SimRivalsChild, ReboundRollSpend) {
  enum class Bolt { held, none, beyond_pool };
  struct Case {
    Bolt bolt;
    int16_t accuracy;  // 255: every roll passes; 0: none does
    bool roll;
  };
  const Case cases[] = {
      {Bolt::held, 255, true},        {Bolt::held, 255, false}, {Bolt::held, 0, true},
      {Bolt::none, 255, true},        {Bolt::none, 255, false}, {Bolt::beyond_pool, 255, true},
      {Bolt::beyond_pool, 255, false},
  };
  std::string out;
  for (const Case& c : cases) {
    RivalWorld f;
    const uint16_t target = f.add_rival(2, kRx + 3000, kRy);
    // The second rival holds spell 14 with time left on it, which is what makes the first rival
    // consider Lightning Bolt instead of its usual choice.
    f.w.g.ent[f.token(14, 1)].f26 = 50;  // the target's Rebound runs
    f.token(7);
    if (c.bolt == Bolt::held) f.token(15);
    RivalVn1& r = f.rival();
    // 60000 lies far outside this world's pool of 300 but is not 0, which separates a test for an
    // empty word from a test for a valid slot.
    if (c.bolt == Bolt::beyond_pool) r.tokens[15] = 60000;
    r.accuracy = c.accuracy;
    r.mana = r.mana_max = 100000;
    r.target = target;
    f.wz().f34 = f.wz().f30;
    // Keeping the random word from before the call shows whether a draw took place, even when the
    // draw did not change the answer.
    const uint32_t word = f.w.g.crt_rand;
    const RivalSpend s = rival_can_spend(f.w, 0, c.roll);
    out += std::to_string(s.castable) + "," + std::to_string(s.spell.value_or(255)) +
           (f.w.g.crt_rand != word ? "r " : " ");
  }
  ruv::test::child_report(out);
}

TEST(SimRivalSpend, APassingReboundRollNamesLightningBoltAlone) {
  // By default a bolt token word outside the pool counts as none; with the switch set only a word
  // of 0 does, and the entity is not looked at.
  const auto fixed = ruv::test::run_child_test("DISABLED_SimRivalsChild.ReboundRollSpend", {});
  // The entries follow the order of the cases. A passing roll names spell 15 even when it cannot
  // be cast, as in 0,15r. A failed roll or none leaves Meteor, 1,7. Only the sixth entry, the
  // token beyond the pool with a passing roll, differs between the two settings.
  EXPECT_EQ(fixed.out, "1,15r 1,7 1,7r 0,15r 1,7 0,15r 1,7 \n");
  const auto retail =
      ruv::test::run_child_test("DISABLED_SimRivalsChild.ReboundRollSpend", {{"RUV_NO_VN1_RIVAL_BLIND_REGISTER", "1"}});
  EXPECT_EQ(retail.out, "1,15r 1,7 1,7r 0,15r 1,7 1,15r 1,7 \n");
}

// ---- Casting ----

TEST(SimRivalCast, ConeAndAim) {
  EXPECT_EQ(rival_cone(0), 472u);
  EXPECT_EQ(rival_cone(128), 290u);
  EXPECT_EQ(rival_cone(255), 113u);
  RivalWorld f;
  f.token(7);
  f.rival().mana = 50000;
  f.rival().accuracy = 255;
  // At accuracy 255 the cone is 113, and the difference must be smaller than that. 2048 - 112 is
  // the same distance on the other side: heading 100 with aim 2036 is 112 apart across the wrap at
  // 2048.
  for (const auto& [off, ok] : {std::pair{112, true}, std::pair{113, false}, std::pair{2048 - 112, true}}) {
    f.wz().f30 = 100;
    f.wz().f34 = static_cast<uint16_t>((100 + off) & 2047);
    EXPECT_EQ(rival_may_cast(f.w, 0, 7), ok) << off;
  }
}

TEST(SimRivalCast, FireballBurstHoldsOff) {
  RivalWorld f;
  const uint16_t t = f.token(0);
  f.rival().skill = 0;
  f.wz().f34 = f.wz().f30;
  for (int i = 0; i < 7; ++i) {
    // The recast delay is cleared before each cast, so the refusal at the end can only come from
    // the burst's own pause.
    f.rival().recast[0] = 0;
    ASSERT_TRUE(rival_cast_spell(f.w, 0, f.wizard, 0)) << i;
    EXPECT_EQ(f.w.g.ent[t].f26, 5);
  }
  f.rival().recast[0] = 0;
  EXPECT_TRUE(rival_cast_spell(f.w, 0, f.wizard, 0));
  // Integer division gives -255 / 8 = -31, and one less is -32. The eighth cast still goes out and
  // is the one that sets the pause.
  EXPECT_EQ(f.rival().hold, (0 - 255) / 8 - 1);  // -32: a pause of 32 ticks
  f.rival().recast[0] = 0;
  EXPECT_FALSE(rival_cast_spell(f.w, 0, f.wizard, 0));
  EXPECT_FALSE(rival_cast_spell(f.w, 0, f.wizard, 22)) << "Global Death is never cast";
}

TEST(SimRivalCast, AccelerateIgnoresItsRecastButNotARunningToken) {
  // A remaining recast delay of 20 does not block Accelerate, but a token still counting does, so
  // the second cast fails right after the first set it to 251.
  RivalWorld f;
  const uint16_t t = f.token(2);
  f.rival().recast[2] = 20;
  EXPECT_TRUE(rival_may_cast(f.w, 0, 2));
  EXPECT_TRUE(rival_cast_spell(f.w, 0, f.wizard, 2));
  EXPECT_EQ(f.w.g.ent[t].f26, 251);
  EXPECT_EQ(f.rival().recast[2], 32);
  EXPECT_FALSE(rival_cast_spell(f.w, 0, f.wizard, 2));
}

TEST(SimRivalCast, CreateCastleWithoutAHomeBuildsAtTheSiteForFree) {
  RivalWorld f;
  const uint16_t t = f.token(16);
  // The site is well away from the wizard. With no registered castle, the cast puts one up
  // directly, without starting the token and without spending mana.
  f.rival().site_x = 30000;
  f.rival().site_y = 31000;
  ASSERT_TRUE(rival_cast_spell(f.w, 0, f.wizard, 16));
  const uint16_t c = f.w.g.castle_reg[1];
  ASSERT_NE(c, 0);
  const Entity& k = f.w.g.ent[c];
  EXPECT_EQ(std::vector<int>({k.class64, k.model65, k.f70, k.f26, k.id24, k.type86}),
            std::vector<int>({kClassWizard, 2, 5, 0, f.wizard, 177}));
  EXPECT_EQ(f.rival().mana, 1000);
  EXPECT_EQ(f.w.g.ent[t].f26, 0);
  // With a home castle the cast starts the token (101) and the recast delay is 40.
  ASSERT_TRUE(rival_place_castle(f.w, 0));
  EXPECT_EQ(f.w.g.ent[t].f26, 101);
  EXPECT_EQ(f.rival().recast[16], 40);
}

// ---- Token steps ----

TEST(SimRivalTokens, HealAndGuards) {
  {
    RivalWorld f;  // at full life the Heal stops at once and charges nothing
    const uint16_t t = f.token(1);
    f.w.g.ent[t].f26 = 21;
    tick_vn1_rival_heal(f.w, t, 0);
    EXPECT_EQ(f.w.g.ent[t].f26, 0);
    EXPECT_EQ(f.rival().mana_delta, 0);
  }
  {
    RivalWorld f;  // a token priced 0 costs 1000 a tick
    const uint16_t t = f.token(1);
    // A price of 0 is read as 1000, not as free. The step heals 500, from 5000 to 5500, and uses
    // up one of the 20 remaining ticks.
    f.w.g.ent[t].f136 = 0;
    f.w.g.ent[t].f26 = 20;
    f.wz().act_life = 5000;
    tick_vn1_rival_heal(f.w, t, 0);
    EXPECT_EQ(f.wz().act_life, 5500);
    EXPECT_EQ(f.rival().mana_delta, -1000);
    EXPECT_EQ(f.w.g.ent[t].f26, 19);
  }
  {
    RivalWorld f;  // a broken cloak ends the Invisible token and clears the bit
    f.castle();
    f.w.g.ent[f.w.g.castle_reg[1]].f140 = 60000;
    const uint16_t t = f.token(12);
    f.w.g.ent[t].f26 = 100;
    tick_vn1_rival_invisible(f.w, t, 0);
    EXPECT_EQ(f.w.g.ent[t].f26, 0);
    EXPECT_EQ(f.wz().flags & 0x20u, 0u);
  }
  {
    RivalWorld f;  // a failed Shield gate keeps bit 14
    const uint16_t t = f.token(4);
    f.wz().flags |= 0x4000;
    f.wz().act_life = -1;
    f.w.g.ent[t].f26 = 100;
    tick_vn1_rival_shield(f.w, t, 0);
    EXPECT_EQ(f.w.g.ent[t].f26, 0);
    EXPECT_NE(f.wz().flags & 0x4000u, 0u);
  }
  {
    RivalWorld f;  // a failed Rebound stops; the bit goes on the next step
    const uint16_t t = f.token(14);
    f.wz().flags |= 0x8000;
    f.w.g.ent[t].f26 = 50;
    tick_vn1_rival_rebound(f.w, t, 0);  // no castle: the gate fails
    EXPECT_EQ(f.w.g.ent[t].f26, 0);
    EXPECT_NE(f.wz().flags & 0x8000u, 0u);
    tick_vn1_rival_rebound(f.w, t, 0);
    EXPECT_EQ(f.wz().flags & 0x8000u, 0u);
  }
}

TEST(SimRivalTokens, AccelerateRun) {
  // Spells 2 and 21 run the same way with opposite signs, so dir turns one set of expectations
  // into both.
  for (const uint8_t spell : {uint8_t{2}, uint8_t{21}}) {
    RivalWorld f;
    const uint16_t t = f.token(spell);
    const int32_t dir = spell == 2 ? 1 : -1;
    f.w.g.ent[t].f26 = 251;
    f.w.g.ent[t].f63 = 0;
    tick_vn1_rival_speed(f.w, t, 0, spell);
    EXPECT_EQ(f.rival().speed, dir * 3 * 80);
    EXPECT_EQ(f.rival().mana_delta, -1000);
    EXPECT_NE(f.w.g.ent[t].flags & 0x80u, 0u);
    int ticks = 1;
    while (f.w.g.ent[t].f26 > 0) {
      f.w.g.ent[t].f63 = static_cast<uint8_t>(ticks);
      // The leftover 5 shows that a later step sets the charge to 0 instead of leaving the old
      // value. Only the first step pays 1000.
      f.rival().mana_delta = 5;
      tick_vn1_rival_speed(f.w, t, 0, spell);
      if (f.w.g.ent[t].f26 > 0) {
        EXPECT_EQ(f.rival().speed, dir * 2 * 80);
      }
      EXPECT_EQ(f.rival().mana_delta, 0);
      ++ticks;
    }
    // A token started at 251 runs for exactly 251 steps: the first at three times 80, the
    // following ones at twice 80, and the last back at 80 with bit 0x80 cleared.
    EXPECT_EQ(ticks, 251);
    EXPECT_EQ(f.rival().speed, dir * 80);
    EXPECT_EQ(f.w.g.ent[t].flags & 0x80u, 0u);
    // With steer set the token stops at once and leaves the cruise speed.
    f.w.g.ent[t].f26 = 251;
    f.rival().steer = 1;
    tick_vn1_rival_speed(f.w, t, 0, spell);
    EXPECT_EQ(f.w.g.ent[t].f26, 0);
    EXPECT_EQ(f.rival().speed, dir * 80);
  }
}

TEST(SimRivalTokens, AttackSpellsAndTheCastleBall) {
  {
    RivalWorld f;  // Global Death and Lightning Storm tokens never change
    for (const uint8_t s : {uint8_t{22}, uint8_t{18}}) {
      const uint16_t t = f.token(s);
      f.w.g.ent[t].f26 = 33;
      rival_cast_vn1_spell(f.w, t, 0, s);
      EXPECT_EQ(f.w.g.ent[t].f26, 33);
    }
  }
  {
    RivalWorld f;  // a Fireball: a shot owned by the wizard, the charge counter handed over
    const uint16_t t = f.token(0);
    f.w.wiz_charge[1] = 77;
    f.w.g.ent[t].f26 = 5;
    rival_cast_vn1_spell(f.w, t, 0, 0);
    uint16_t shot = 0;
    // The search starts at 1 because slot 0 stands for no entity, which also lets 0 mean that
    // nothing was found.
    for (size_t i = 1; i < f.w.g.ent.size(); ++i)
      if (f.w.g.ent[i].class64 == kClassShot) shot = static_cast<uint16_t>(i);
    ASSERT_NE(shot, 0);
    const Entity& s = f.w.g.ent[shot];
    // The counter in wiz_charge, 77, moves into the shot's f26, and its source is reset to 0. The
    // cast costs 200 and takes one tick off the token.
    EXPECT_EQ(std::vector<int>({s.model65, s.id24, s.f26, s.f44}), std::vector<int>({0, f.wizard, 77, 125}));
    EXPECT_EQ(f.w.wiz_charge[1], 0);
    EXPECT_EQ(f.rival().mana_delta, -200);
    EXPECT_EQ(f.w.g.ent[t].f26, 4);
  }
  for (const bool home : {false, true}) {
    RivalWorld f;
    const uint16_t t = f.token(16);
    if (home) f.castle();
    f.w.g.ent[t].f26 = 101;
    rival_cast_vn1_castle(f.w, t, 0);
    uint16_t ball = 0;
    for (size_t i = 1; i < f.w.g.ent.size(); ++i)
      if (f.w.g.ent[i].class64 == kClassShot) ball = static_cast<uint16_t>(i);
    ASSERT_NE(ball, 0) << home;
    const Entity& b = f.w.g.ent[ball];
    if (home) {
      // With a castle the ball is aimed at it through f146. Without one it gets a destination
      // instead, 4096 toward smaller y: 20000 - 4096 = 15904.
      EXPECT_EQ(std::vector<int>({b.f68, b.f69, b.f146}), std::vector<int>({10, 43, f.w.g.castle_reg[1]}));
    } else {
      EXPECT_EQ(std::vector<int>({b.f68, b.f69, b.dest_x, b.dest_y}), std::vector<int>({3, 2, kRx, kRy - 4096}));
    }
    EXPECT_EQ(f.w.g.ent[t].f26, 100);
    EXPECT_EQ(f.rival().mana_delta, -1000);
  }
  {
    RivalWorld f(8);  // a full pool: the launch is tried (and charged) again on every tick
    const uint16_t t = f.token(16);
    while (alloc_thing_slot(f.w)) {
    }
    f.w.g.ent[t].f26 = 101;
    rival_cast_vn1_castle(f.w, t, 0);
    rival_cast_vn1_castle(f.w, t, 0);
    // A failed launch leaves the token at 101, so every later step is again a first step and is
    // charged another 1000.
    EXPECT_EQ(f.w.g.ent[t].f26, 101);
    EXPECT_EQ(f.rival().mana_delta, -2000);
  }
}

// ---- The rival tick ----

TEST(SimRivalTick, DamageMail) {
  struct Case {
    int32_t amount;
    bool shield;
    int32_t life;
    int32_t mana_loss;
    int16_t knock;
  };
  // The knock is a tenth of the damage, at most 80: 500 gives 50 and 1000 gives 80. A shield
  // passes a quarter, so 1000 costs 250 life and 250 mana and knocks by 25. The last amount,
  // capped at INT32_MAX, has a tenth that is also negative as 16 bits, hence no knock.
  const Case cases[] = {
      {1000, false, 9000, 0, 80},
      {500, false, 9500, 0, 50},
      {1000, true, 9750, 250, 25},
      {400000, false, 10000 - 400000, 0, 0},       // a tenth of 40000 is negative as 16 bits
      {-5, false, 10000 - INT32_MAX, 0, 0},        // read unsigned and capped
  };
  for (const Case& c : cases) {
    RivalWorld f;
    // The guard has to be 0 here, because while it runs the mail is thrown away unread.
    f.rival().mail_guard = 0;
    if (c.shield) f.wz().flags |= 0x4000;
    const uint16_t source = *ruv::test::spawn_test_thing(f.w, kClassWizard, 1, kRx, kRy - 1000, kRz);
    post_mail(f.w, MailTarget{MailTarget::Kind::Thing, f.wizard}, 0, c.amount, source);
    f.tick();
    EXPECT_EQ(f.wz().act_life, c.life) << c.amount;
    EXPECT_EQ(f.rival().mana, 1000 - c.mana_loss + 0) << c.amount;
    EXPECT_EQ(f.rival().knock, c.knock) << c.amount;
    EXPECT_EQ(f.wz().flags & 0x4000u, 0u);
    EXPECT_EQ(f.rival().hurt, 16);
    EXPECT_EQ(f.wz().f70, c.life < 0 ? 2 : 1) << c.amount;
    if (c.life < 0) {
      // A rival brought below 0 life remembers in f38 who sent the killing damage.
      EXPECT_EQ(f.wz().f38, source);
    }
  }
}

// A seat's knock grips the seat in a duel with the rival: each entry state,thing,ticks,value of the
// seat's grip row after the knock, from a seat 500, 2000 and 5000 away whose row was (0 or 1, 99, 5, 7).
TEST(DISABLED_SimRivalsChild, KnockGrip) {
  std::string out;
  for (const uint32_t prior : {0u, 1u}) {
    for (const uint16_t gap : {uint16_t{500}, uint16_t{2000}, uint16_t{5000}}) {
      RivalWorld f;
      f.rival().mail_guard = 0;
      ruv::test::add_test_vaskel(f.w, 0, static_cast<uint16_t>(kRx - gap), kRy, kRz + 1000);
      f.chain();
      // The row starts with recognisable values, so the output shows whether the knock replaced
      // the whole row or left it alone.
      write_duel_grip(f.w.duel_grip[0], DuelGrip{prior, 99, 5, 7});
      post_mail(f.w, MailTarget{MailTarget::Kind::Thing, f.wizard}, 4, 321, f.w.g.human_tag[0]);
      f.tick();
      const DuelGrip g = read_duel_grip(f.w.duel_grip[0]);
      out += std::to_string(g.state) + "," + (g.thing == f.wizard ? "W" : std::to_string(g.thing)) + "," +
             std::to_string(g.ticks) + "," + std::to_string(g.value) + " ";
      // The amount 321 is still in the mail slot after the tick, with the rest of the slot zero.
      EXPECT_EQ(f.wz().mail4, (MailSlot{321, 0, 0}));
      EXPECT_EQ(f.rival().hurt, 16);
    }
  }
  ruv::test::child_report(out);
}

TEST(SimRivalTick, AKnockFromASeatGripsItInADuel) {
  // By default the 3-D distance (the seat flies 1000 higher), kept to 1024..3072, in a fresh row of
  // 200 ticks; with the switch set the 2-D distance, written only over a row of state 0, with 0 ticks.
  const auto fixed = ruv::test::run_child_test("DISABLED_SimRivalsChild.KnockGrip", {});
  EXPECT_EQ(fixed.exit_code, 0);
  // Gaps of 500, 2000 and 5000 with 1000 of height give distances of 1118, 2236 and 5099, and the
  // last is cut to 3072. The row's earlier state makes no difference here, so the three entries
  // repeat.
  EXPECT_EQ(fixed.out, "1,W,200,1118 1,W,200,2236 1,W,200,3072 1,W,200,1118 1,W,200,2236 1,W,200,3072 \n");
  const auto retail = ruv::test::run_child_test("DISABLED_SimRivalsChild.KnockGrip", {{"RUV_NO_VN1_DUEL_GRIP_EXACT", "1"}});
  EXPECT_EQ(retail.exit_code, 0);
  // Without the height, the gap of 500 is raised to 1024. The last three entries are the untouched
  // rows that already had state 1.
  EXPECT_EQ(retail.out, "1,W,0,1024 1,W,0,2000 1,W,0,3072 1,99,5,7 1,99,5,7 1,99,5,7 \n");
}

TEST(SimRivalTick, TheMailGuardDiscardsAKillingHit) {
  RivalWorld f;
  f.rival().mail_guard = 5;
  post_mail(f.w, MailTarget{MailTarget::Kind::Thing, f.wizard}, 0, 50000, 7);
  f.wz().act_life = -3;  // even a life already below 0 waits for the guard
  f.tick();
  EXPECT_EQ(f.rival().mail_guard, 4);
  EXPECT_EQ(f.wz().mail0, MailSlot{});
  EXPECT_EQ(f.wz().f70, 1);
}

TEST(SimRivalTick, HateDrift) {
  struct Case {
    uint16_t hate;
    int16_t temper;
    uint8_t enemy;
    uint16_t after;
  };
  // At temper 0 a hate above 24607 falls by 256, so 30000 becomes 29744, and 24700 stops at 24607
  // instead of passing it. From below it rises by temper + 1: 24000 becomes 24011, while 24600
  // stops at 24607. An enemy mark holds a high hate where it is.
  for (const Case c : {Case{24607, 0, 0, 24607}, Case{30000, 0, 0, 29744}, Case{30000, 0, 1, 30000},
                       Case{24700, 0, 0, 24607}, Case{24000, 10, 0, 24011}, Case{24600, 10, 0, 24607}}) {
    RivalVn1 r;
    r.hate.fill(c.hate);
    r.temper = c.temper;
    r.enemy.fill(c.enemy);
    drift_rival_hate(r);
    EXPECT_EQ(r.hate[3], c.after) << c.hate << " " << c.temper;
  }
}

TEST(SimRivalTick, ThreatScanJinksAndShields) {
  RivalWorld f;
  f.castle();
  f.w.g.ent[f.w.g.castle_reg[1]].f140 = 60000;
  f.wz().x = kRx + 5000;  // away from its castle: mail is read
  const uint16_t shield = f.token(4);
  f.rival().mana = f.rival().mana_max = f.wz().f140 = 50000;  // the purse follows the entity's mana down
  f.rival().mail_guard = 0;
  f.wz().f63 = 0;  // skill 255: every tick is a scan tick
  // Two Fireballs aimed at it at the same distance: the first one is kept.
  const uint16_t a = *ruv::test::spawn_test_thing(f.w, kClassShot, 0, f.wz().x + 600, f.wz().y, kRz);
  const uint16_t b = *ruv::test::spawn_test_thing(f.w, kClassShot, 5, f.wz().x - 600, f.wz().y, kRz);  // no reaction
  f.w.g.ent[a].f146 = f.w.g.ent[b].f146 = f.wizard;
  f.chain();
  // The order matters, since both shots are 600 away. If the second were kept, a kind the rival
  // does not react to, there would be neither a jink nor a Shield.
  f.w.g.proj_chain.ids = {a, b};
  f.w.g.proj_chain.cursor = 2;
  f.tick();
  EXPECT_EQ(f.rival().jink, 80);
  EXPECT_EQ(f.w.g.ent[shield].f26, 251) << "a Fireball within 1024: no Rebound token, so Shield";
}

TEST(SimRivalTick, ALearnTimerRunsOnlyForMissingSpells) {
  RivalWorld f;
  f.token(0);
  const uint16_t v = *ruv::test::add_test_vaskel(f.w, 0, 1000, 1000, 200);
  (void)v;
  f.chain();
  f.rival().learn_timer[0] = 5;
  f.rival().learn_timer[3] = 1;
  f.rival().mail_guard = 0;
  f.tick();
  // The timer of a held spell stands still at 5. The one for spell 3 reaches 0 in this tick, which
  // creates its token and enters it in the next free place of the list, but not yet in the table.
  EXPECT_EQ(f.rival().learn_timer[0], 5);
  EXPECT_EQ(f.rival().learn_timer[3], 0);
  const int32_t listed = f.rival().token_list[1];
  ASSERT_GT(listed, 0);
  EXPECT_EQ(f.w.g.ent[static_cast<size_t>(listed)].model65, 3);
  EXPECT_EQ(f.w.g.ent[static_cast<size_t>(listed)].f70, 203);
  f.tick();
  EXPECT_EQ(f.rival().tokens[3], listed) << "the next rebuild takes it into the table";
}

TEST(SimRivalTick, TurningToTheAim) {
  // Skill 255: divisor 8; the wizard row's steps are 5..256.
  struct Case {
    uint16_t heading, aim, after;
  };
  // From 0 toward 1300 the short way down wraps to 1955, which the raw guard takes for an
  // overshoot past 1300: the heading jumps to the aim.
  for (const Case c : {Case{100, 100, 100}, Case{100, 103, 103}, Case{2047, 2, 4}, Case{0, 800, 100},
                       Case{1000, 100, 888}, Case{0, 1300, 1300}}) {
    EXPECT_EQ(rival_turn_heading(c.heading, c.aim, 255, 5, 256), c.after) << c.heading << " " << c.aim;
  }
  // At skill 0 the divisor is 23, so the step is 1024 / 23 = 44. At exactly half a turn the
  // heading goes upward.
  EXPECT_EQ(rival_turn_heading(100, 1124, 0, 5, 256), 100 + 1024 / 23);
}

// ---- Goal execution ----

TEST(SimRivalGoal, RaidCastleCastsInReachOnlyOnThinkTicks) {
  struct Case {
    const char* name;
    uint8_t frame;  // skill 0: a think tick every 64th frame
    int16_t z;
    bool stale;     // the target's slot holds something else now
    int16_t timer, z_after, aim;
  };
  const Case cases[] = {
      {"think tick: Fireball", 64, kRz, false, 5, kRz, 512},
      {"between think ticks: height only", 65, kRz, false, 0, kRz + 4, 512},
      {"already at the height", 65, 512, false, 0, 512, 512},
      {"stale target: only replanned", 64, kRz, true, 0, kRz, 77},
  };
  for (const Case& c : cases) {
    RivalWorld f;
    const uint16_t fireball = f.token(0);
    f.rival().skill = 0;
    f.wz().f63 = c.frame;
    f.wz().z = c.z;
    f.wz().f30 = 512;  // facing the castle
    f.wz().f34 = 77;
    const uint16_t castle = *ruv::test::spawn_test_thing(f.w, kClassWizard, 2, kRx + 1000, kRy, 0);
    f.w.g.ent[castle].id24 = 900;
    // Choosing the target stores a code of what the slot holds at that moment. The owner may only
    // be changed after this call, since the mismatch is what makes the target stale.
    set_rival_target(f.w, 0, RivalGoal::RaidCastle, castle);
    if (c.stale) f.w.g.ent[castle].id24 = 901;
    execute_vn1_rival_goal(f.w, 0, f.wizard);
    EXPECT_EQ(f.w.g.ent[fireball].f26, c.timer) << c.name;
    EXPECT_EQ(f.wz().z, c.z_after) << c.name;
    EXPECT_EQ(f.wz().f34, c.aim) << c.name;
  }
}

TEST(SimRivalGoal, APossessCastTakesTheBallOnlyWhenFacingIt) {
  // Facing +x is heading 512. A difference of 27 still counts as facing the ball and 28 does not,
  // to either side. The spell is cast in all four cases, and only the change of holder depends on
  // the angle.
  for (const int off : {27, 28, 2048 - 27, 2048 - 28}) {
    RivalWorld f;
    const uint16_t possess = f.token(3);
    f.rival().mana = f.rival().mana_max = 50000;
    const uint16_t ball = *ruv::test::spawn_test_thing(f.w, kClassEffect, 39, kRx + 500, kRy, 0);
    f.chain();
    f.wz().f30 = static_cast<uint16_t>((512 + off) & 2047);
    set_rival_target(f.w, 0, RivalGoal::Possess, ball);
    execute_vn1_rival_goal(f.w, 0, f.wizard);
    const bool facing = off == 27 || off == 2048 - 27;
    EXPECT_GT(f.w.g.ent[possess].f26, 0) << off << ": cast either way";
    EXPECT_EQ(f.w.g.ent[ball].f144, facing ? f.wizard : 0) << off;
  }
}

TEST(SimRivalGoal, ACastAtAWizardEndsTheWar) {
  for (const int16_t hold : {int16_t{0}, int16_t{-1}}) {
    RivalWorld f;
    const uint16_t fireball = f.token(0);
    // The seat plays wizard 3, so the mark is looked up under number 3 and not under the seat's
    // index 0.
    f.w.g.human_seat[0] = 3;
    ruv::test::add_test_vaskel(f.w, 0, kRx + 2000, kRy, kRz);
    f.chain();
    f.rival().enemy[3] = 1;
    f.rival().hold = hold;
    f.wz().f30 = 512;
    set_rival_target(f.w, 0, RivalGoal::AttackWizard, f.w.g.human_tag[0]);
    execute_vn1_rival_goal(f.w, 0, f.wizard);
    EXPECT_EQ(f.w.g.ent[fireball].f26, hold < 0 ? 0 : 5) << hold;
    // Peace is tied to the cast itself: a negative hold stops the Fireball, and the mark then
    // stays.
    EXPECT_EQ(f.rival().enemy[3], hold < 0 ? 1 : 0) << hold;
    EXPECT_EQ(f.wz().z, kRz) << hold << ": a held-off rival keeps its height";
  }
}

// ---- Death and respawn ----

TEST(SimRivalDeath, FallLandRespawn) {
  RivalWorld f;
  const uint16_t other = f.add_rival(2, kRx + 9000, kRy);
  (void)other;
  const uint16_t castle = f.castle();
  f.w.g.ent[castle].f26 = 1;
  // Moved away from the castle so that the position after the respawn proves a return to it.
  f.wz().x = kRx + 3000;
  f.token(0);
  f.token(16);
  f.rival().token_list[5] = -1;
  f.rival().skill = 0;
  f.rival().hate.fill(50000);
  f.rival(1).hate[1] = 100;
  f.wz().act_life = -1;
  f.wz().f70 = 2;
  // Just above the floor at 128, so the fall is short. The counter in the loop ends the test if
  // the wizard never lands.
  f.wz().z = 140;
  int guard = 0;
  while (f.wz().f70 == 2 && guard++ < 200) f.tick();
  ASSERT_EQ(f.wz().f70, 3);
  ASSERT_FALSE(f.w.messages.empty());
  EXPECT_EQ(f.w.messages.back().text, std::string(wizard_name_table(GameId::vn1)[1]) + " has died.");
  EXPECT_EQ(f.w.fallen_rivals, std::vector<uint8_t>({1}));
  EXPECT_EQ(f.wz().f26, 1024);
  // While the rival is dead the list holds spell numbers instead of entity slots, so this 0 means
  // Fireball and not an empty place. The entry of -1 is kept until the respawn clears it.
  EXPECT_EQ(f.rival().token_list[0], 0);   // spell numbers now
  EXPECT_EQ(f.rival().token_list[1], 16);
  EXPECT_EQ(f.rival().token_list[5], -1);
  // The wait started at 1024 is still not over after 1024 ticks; the tick after that brings the
  // rival back.
  for (int i = 0; i < 1024; ++i) f.tick();
  EXPECT_EQ(f.wz().f70, 3);
  f.tick();
  ASSERT_EQ(f.wz().f70, 1);
  EXPECT_EQ(std::vector<int>({f.wz().x, f.wz().y}), std::vector<int>({f.w.g.ent[castle].x, f.w.g.ent[castle].y}));
  EXPECT_EQ(f.rival().mail_guard, 100);
  EXPECT_EQ(f.rival().hate[4], kRivalRestingHate);
  // The other rival's hate toward the returning wizard is set to the truce value, although it
  // stood at only 100.
  EXPECT_EQ(f.rival(1).hate[1], kRivalTruceHate);
  EXPECT_EQ(f.rival().token_list[5], 0);
  EXPECT_NE(f.rival().tokens[0], 0);
  EXPECT_NE(f.rival().tokens[16], 0);
  EXPECT_EQ(f.rival().recast[16], 4);
}

TEST(SimRivalDeath, WithoutACastleTheRivalIsEliminatedOnce) {
  RivalWorld f;
  f.wz().f70 = 3;
  f.wz().f26 = 10;
  // Elimination does not wait for the countdown, which still stands at 10. The second tick shows
  // that the message is not sent again.
  f.tick();
  f.tick();
  EXPECT_EQ(f.rival().eliminated, 1);
  ASSERT_EQ(f.w.messages.size(), 1u);
  EXPECT_EQ(f.w.messages[0].text, std::string(wizard_name_table(GameId::vn1)[1]) + " has been eliminated from the realm.");
}

// ---- Planning ----

TEST(SimRivalPlan, ScoutFromASignedQuadrant) {
  RivalWorld f;
  f.token(16);
  // As a signed number divided by 16384 this truncates toward zero, while a right shift would
  // round down to -1. With y = 100 also in quadrant 0, the scout settles on the corner 0, 0.
  f.wz().x = 0xC001;  // -16383: quadrant 0, not -1
  f.wz().y = 100;
  replan_vn1_rival(f.w, 0, f.wizard, false);
  EXPECT_EQ(f.rival().goal, static_cast<uint8_t>(RivalGoal::Build));
  EXPECT_EQ(std::vector<int>({f.rival().site_x, f.rival().site_y}), std::vector<int>({0, 0}));
}

TEST(SimRivalPlan, HomeWhenHurtAndNothingElseOffThinkTicks) {
  RivalWorld f;
  const uint16_t castle = f.castle();
  f.rival().goal = static_cast<uint8_t>(RivalGoal::Cruise);
  replan_vn1_rival(f.w, 0, f.wizard, false);
  EXPECT_EQ(f.rival().goal, static_cast<uint8_t>(RivalGoal::Cruise));
  // 4999 is just under half of the 10000 life. Off a think tick the first call kept Cruise, so
  // going home when hurt is not held back until the next think tick.
  f.wz().act_life = 4999;
  replan_vn1_rival(f.w, 0, f.wizard, false);
  EXPECT_EQ(f.rival().goal, static_cast<uint8_t>(RivalGoal::Home));
  EXPECT_EQ(f.rival().target, castle);
  EXPECT_EQ(f.rival().target_tag, target_code_of(f.w, castle));
}

TEST(SimRivalPlan, UpgradeWantsAnIdleTokenACastleReadyToGrowAndTheMana) {
  struct Case {
    const char* what;
    int16_t token_timer;
    uint16_t recast;
    int32_t short_of_price;  // mana_max below the token's price by this
    uint8_t castle_state;
    bool think;
    bool upgrades;
  };
  // The first row meets every condition, and each later row breaks exactly one, so a failure
  // points to the condition that is no longer checked.
  const std::vector<Case> cases = {
      {"everything in place", 0, 0, 0, 4, true, true},
      {"the token still recharging", 5, 0, 0, 4, true, false},
      {"a recast delay left", 0, 3, 0, 4, true, false},
      {"one short of the price", 0, 0, 1, 4, true, false},
      {"the castle busy", 0, 0, 0, 5, true, false},
      {"no think tick", 0, 0, 0, 4, false, false},
  };
  for (const Case& c : cases) {
    RivalWorld f;
    const uint16_t token = f.token(16);
    const uint16_t castle = f.castle();
    f.w.g.ent[token].f26 = c.token_timer;
    f.w.g.ent[token].f136 = 5000;
    // The capacity, not the current mana, is set against the price of 5000. One less is enough to
    // prevent the upgrade.
    f.rival().mana_max = 5000 - c.short_of_price;
    f.rival().recast[16] = c.recast;
    f.w.g.ent[castle].f70 = c.castle_state;
    f.rival().goal = static_cast<uint8_t>(RivalGoal::Fresh);
    replan_vn1_rival(f.w, 0, f.wizard, c.think);
    if (c.upgrades) {
      EXPECT_EQ(f.rival().goal, static_cast<uint8_t>(RivalGoal::Upgrade)) << c.what;
      EXPECT_EQ(f.rival().target, castle) << c.what;
      EXPECT_EQ(f.wz().f146, castle) << c.what << ": the wizard's target too";
    } else {
      EXPECT_NE(f.rival().goal, static_cast<uint8_t>(RivalGoal::Upgrade)) << c.what;
    }
  }
}

TEST(SimRivalPlan, ApproachArrivesCruisesOrLeavesTheSpeedToAccelerate) {
  // The point lies along +x; near 100, far 3000. A speed of 7 marks "left alone".
  enum class Token : uint8_t { None, Running, IdleOffState };
  struct Case {
    const char* what;
    int dx;
    Token token;
    bool arrived;
    int16_t speed;
    uint8_t steer;
    bool rearmed;
  };
  const std::vector<Case> cases = {
      {"within near: arrived", 100, Token::None, true, 0, 1, false},
      {"on the way without Accelerate: cruise", 2000, Token::None, false, 80, 1, false},
      {"a running Accelerate drives the speed", 2000, Token::Running, false, 7, 0, false},
      {"an idle token beyond far is re-armed", 5000, Token::IdleOffState, false, 7, 0, true},
      {"an idle token within far: cruise", 2000, Token::IdleOffState, false, 80, 1, false},
  };
  for (const Case& c : cases) {
    RivalWorld f;
    f.wz().f128 = 80;
    // The bit is set beforehand so that its absence afterwards can be pinned on the re-arming.
    f.wz().flags |= 0x100;
    uint16_t t = 0;
    if (c.token != Token::None) {
      t = f.token(2);
      Entity& e = f.w.g.ent[t];
      e.f26 = c.token == Token::Running ? 5 : 0;
      if (c.token == Token::IdleOffState) e.f70 = 7;  // not a live Accelerate
      // f50 is the duration a re-armed token gets, which is why f26 reads 40 below. An idle token
      // is only restarted when the point is farther than 3000.
      e.f50 = 40;
      e.f136 = 100;
    }
    f.rival().speed = 7;
    f.rival().steer = 0;
    const bool arrived =
        rival_approach(f.w, 0, f.wizard, static_cast<uint16_t>(kRx + c.dx), kRy, false, 0, 100, 3000);
    EXPECT_EQ(arrived, c.arrived) << c.what;
    EXPECT_EQ(f.rival().speed, c.speed) << c.what;
    EXPECT_EQ(f.rival().steer, c.steer) << c.what;
    EXPECT_EQ(f.wz().f34, 512) << c.what << ": aimed at the point";
    if (t != 0) {
      EXPECT_EQ(f.w.g.ent[t].f26, c.rearmed ? 40 : (c.token == Token::Running ? 5 : 0)) << c.what;
      EXPECT_EQ(f.rival().recast[2], c.rearmed ? 32 : 0) << c.what;
      EXPECT_EQ((f.wz().flags & 0x100) == 0, c.rearmed) << c.what;
    }
  }
}

TEST(SimRivalPlan, AttackTheRichSeatInSight) {
  RivalWorld f;
  f.token(0);
  f.castle();
  const uint16_t v = *ruv::test::add_test_vaskel(f.w, 0, kRx + 4000, kRy, kRz);
  f.chain();
  f.rival().temper = 255;
  // The seat's wealth is what lowers the bar: at a threshold of 20000 the resting hate of 24607 is
  // already enough to attack. Capacity is set both on the player and on the vaskel.
  f.w.player[0].mana_capacity = f.w.g.ent[v].f136 = 300000;  // hate threshold 20000
  replan_vn1_rival(f.w, 0, f.wizard, true);
  EXPECT_EQ(f.rival().goal, static_cast<uint8_t>(RivalGoal::AttackWizard));
  EXPECT_EQ(f.rival().target, f.w.g.human_tag[0]);
  // Out of sight (8192 + 10) it cruises.
  f.w.g.ent[v].x = kRx + 8300;
  f.rival().goal = 0;
  replan_vn1_rival(f.w, 0, f.wizard, true);
  EXPECT_EQ(f.rival().goal, static_cast<uint8_t>(RivalGoal::Cruise));
}

TEST(SimRivalPlan, RaidCastleTiesKeepTheEarlierChainEntry) {
  for (const bool swapped : {false, true}) {
    RivalWorld f;
    f.token(0);
    f.w.g.ent[f.castle()].f140 = 100000;  // richer than either target: both are eligible
    f.rival().temper = 255;
    const uint16_t west = *ruv::test::spawn_test_thing(f.w, kClassWizard, 2, kRx - 3000, kRy, 0);
    const uint16_t east = *ruv::test::spawn_test_thing(f.w, kClassWizard, 2, kRx + 3000, kRy, 0);
    f.w.g.ent[west].id24 = f.w.g.ent[east].id24 = 900;  // an owner outside the pool: no position
    // Both castles are exactly 3000 away, so only their order in the chain can decide. Swapping
    // that order has to swap the target.
    f.w.g.wiz_chain.ids = {f.wizard, f.w.g.castle_reg[1], swapped ? east : west, swapped ? west : east};
    f.w.g.wiz_chain.cursor = 4;
    replan_vn1_rival(f.w, 0, f.wizard, true);
    EXPECT_EQ(f.rival().goal, static_cast<uint8_t>(RivalGoal::RaidCastle));
    EXPECT_EQ(f.rival().target, swapped ? east : west);
  }
}

TEST(SimRivalPlan, ABallOfAHatedHolderIsMeasuredFromTheCastle) {
  RivalWorld f;
  f.token(3);
  const uint16_t castle = f.castle();
  f.rival().temper = 255;
  // The castle stays at 20000 while the wizard moves to 40000. The held ball at 21000 is then
  // 19000 from the wizard but only 1000 from the castle.
  f.wz().x = kRx + 20000;  // far from its castle
  const uint16_t v = *ruv::test::add_test_vaskel(f.w, 0, kRx - 15000, kRy, kRz);
  f.w.player[0].mana_capacity = f.w.g.ent[v].f136 = 300000;  // hated
  const uint16_t near_wizard = *ruv::test::spawn_test_thing(f.w, kClassEffect, 39, f.wz().x + 2000, kRy, 0);
  const uint16_t near_castle = *ruv::test::spawn_test_thing(f.w, kClassEffect, 39, f.w.g.ent[castle].x + 1000, kRy, 0);
  f.w.g.ent[near_castle].f144 = f.w.g.human_tag[0];
  f.chain();
  // The ball near the wizard comes first in the chain, so choosing the other cannot be a matter of
  // order.
  ASSERT_EQ(f.w.g.ball_chain.ids, (std::vector<uint16_t>{near_wizard, near_castle}));
  replan_vn1_rival(f.w, 0, f.wizard, true);
  EXPECT_EQ(f.rival().goal, static_cast<uint8_t>(RivalGoal::Possess));
  EXPECT_EQ(f.rival().target, near_castle) << "1000 from the castle beats 2000 from the wizard";
}

// ---- Switches ----

TEST(DISABLED_SimRivalsChild, Switches) {
  std::string out;
  RivalWorld f;
  std::vector<RivalVn1> rivals(1);
  rivals[0].wizard_number = 2;
  add_rival_hate(rivals, 0, 2, 7);
  out += "self=" + std::to_string(rivals[0].hate[2]);
  // Heading and aim are equal, so by default nothing moves. With RUV_NO_TURN_TIE set the smallest
  // step of 5 is still taken, giving 105.
  out += " turn=" + std::to_string(rival_turn_heading(100, 100, 255, 5, 256));
  f.rival().mail_guard = 0;
  f.wz().flags |= 0x8000;
  // 20000 exceeds the wizard's 10000 life, so this hit kills. The Rebound bit is read after the
  // tick to show whether it outlives the death.
  post_mail(f.w, MailTarget{MailTarget::Kind::Thing, f.wizard}, 0, 20000, 7);
  f.tick();
  out += " rebound=" + std::to_string((f.wz().flags >> 15) & 1u);
  // The negative purse is copied to the entity as -5 by default and shows as 2147483647 under the
  // last switch.
  f.rival().mana = -5;
  execute_vn1_rival_goal(f.w, 0, f.wizard);
  out += " shown=" + std::to_string(f.wz().f140);
  ruv::test::child_report(out);
}

TEST(SimRivalsSwitches, InChildProcesses) {
  struct Case {
    const char* variable;
    const char* out;
  };
  // Each switch changes one of the four printed values against the first row, whose variable has
  // no effect.
  const Case cases[] = {
      {"RUV_TEST_NOTHING_SET", "self=7 turn=100 rebound=1 shown=-5"},
      {"RUV_NO_VN1_SELF_HATE", "self=0 turn=100 rebound=1 shown=-5"},
      {"RUV_NO_TURN_TIE", "self=7 turn=105 rebound=1 shown=-5"},
      {"RUV_NO_VN1_DEATH_KEEPS_REBOUND", "self=7 turn=100 rebound=0 shown=-5"},
      {"RUV_NO_VN1_RIVAL_MANA_WRAP_PUBLISH", "self=7 turn=100 rebound=1 shown=2147483647"},
  };
  for (const Case& c : cases) {
    const auto r = ruv::test::run_child_test("DISABLED_SimRivalsChild.Switches", {{c.variable, "1"}});
    EXPECT_EQ(r.out, std::string(c.out) + "\n") << c.variable;
  }
}

}  // namespace

}  // namespace rivals_test
