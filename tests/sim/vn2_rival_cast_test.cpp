// Second-game rival casting: readiness and the level probe, the attack choice and its poverty latch,
// CASTLE prices, cast requests (aim, rapid fire, token order), the launch of every spell, the token
// steps, buff upkeep and buff ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/world.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/rivals.hpp"
#include "sim/vn2/spells.hpp"
#include "sim/vn2/tokens.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_rival_cast_test {
namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::default_vn2_test_spells;
using ruv::test::install_vn2_test_spells;
using ruv::test::make_vn2_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;
using ruv::test::spawn_test_vn2_rival;
using ruv::test::TestSpellTable;

constexpr uint8_t kMagicMine = 23;
constexpr uint8_t kAlliance = 24;
constexpr uint8_t kCaveIn = 25;
constexpr uint8_t kTremor = 15;
constexpr uint8_t kTeleport = 10;
constexpr uint8_t kBeyondSight = 12;

// One rival (wizard 1, cell (60, 60)) holding `spells` at the reached level, rich, out of grace,
// facing its wanted heading; the spell table is `table` (every spell, levels 0..2).
struct CastWorld {
  World w;
  size_t ri = 0;
  uint16_t e = 0;
  explicit CastWorld(std::initializer_list<uint8_t> spells, const TestSpellTable& table = default_vn2_test_spells(),
                     uint8_t aim = 0, uint8_t pace = 0, uint8_t reached = 0, bool low_slot_free = false,
                     bool token_below = false)
      : w(make_vn2_test_world({.pool_slots = 300})) {
    ruv::test::install_vn2_test_castles(w);  // the castle shapes (its spell records are replaced next)
    install_vn2_test_spells(w, table);
    if (token_below) {
      // Two slots freed low first: the wizard takes the higher one, its first token the lower.
      const uint16_t lower = *alloc_thing_slot(w), higher = *alloc_thing_slot(w);
      free_thing_slot(w, lower);
      free_thing_slot(w, higher);
    }
    const std::optional<uint16_t> low = low_slot_free ? alloc_thing_slot(w) : std::nullopt;
    RivalConfigVn2 c;
    for (const uint8_t s : spells) {
      c.starting_spells[s] = true;
      c.starting_spell_levels[s] = reached;
    }
    c.perception = aim;
    c.reflexes = pace;
    ri = spawn_test_vn2_rival(w, 1, 60, 60, c);
    e = r().wizard;
    if (low) free_thing_slot(w, *low);  // the next slot handed out lies below the wizard
    for (const uint8_t s : spells) r().book.level_reached[s] = reached;
    r().purse = r().max_purse = 100000;
    r().grace = 0;
    wz().f30 = wz().f34 = 0;
  }
  RivalVn2& r() { return w.vn2_rivals[ri]; }
  Entity& wz() { return w.g.ent[e]; }
  uint16_t token(uint8_t s) { return r().book.tokens[s]; }
  Entity& tok(uint8_t s) { return w.g.ent[token(s)]; }
  std::vector<uint16_t> shots() const {
    std::vector<uint16_t> out;
    for (size_t i = 1; i < w.g.ent.size(); ++i)
      if (w.g.ent[i].class64 == kClassShot && (w.g.ent[i].flags & kEntHidden) == 0) out.push_back(static_cast<uint16_t>(i));
    return out;
  }
  std::vector<uint8_t> sounds() const {
    std::vector<uint8_t> out;
    for (const SoundRequest& s : w.g.sounds) out.push_back(s.sound);
    return out;
  }
  // A castle of the rival's wizard at tier `tier` (class 3, model 2).
  uint16_t castle(int16_t tier, int32_t mana = 0) {
    const uint16_t c = *spawn_test_thing(w, kClassWizard, 2, static_cast<uint16_t>(wz().x + 3000), wz().y, 0);
    w.g.ent[c].id24 = e;
    w.g.ent[c].f26 = tier;
    w.g.ent[c].f140 = mana;
    return c;
  }
};

TestSpellTable table_with(uint8_t spell, int level, int32_t amount, uint8_t mode, int32_t price = -1) {
  TestSpellTable t = default_vn2_test_spells();
  t[spell].levels[static_cast<size_t>(level)].amount = amount;
  t[spell].levels[static_cast<size_t>(level)].mode = mode;
  if (price >= 0) t[spell].levels[static_cast<size_t>(level)].price = price;
  return t;
}

// ---- Spell choice ----

TEST(SimVn2RivalCast, AimToleranceByTrait) {
  EXPECT_EQ(rival_aim_tolerance(0), 472);
  EXPECT_EQ(rival_aim_tolerance(255), 113);
  EXPECT_EQ(rival_aim_tolerance(128), ((127 / 4) * 256 + 5120) / 45);
}

TEST(SimVn2RivalCast, ReadinessByGroupWaitIdleAndAim) {
  struct Row {
    uint8_t spell;
    uint16_t cooldown;
    bool running;
    uint16_t gap;
    uint8_t aim;
    int32_t purse;
    bool ready;
  };
  const std::vector<Row> rows = {
      {kSpellFireball, 0, false, 471, 0, 100000, true},   {kSpellFireball, 0, false, 472, 0, 100000, false},
      {kSpellFireball, 0, false, 112, 255, 100000, true}, {kSpellFireball, 0, false, 113, 255, 100000, false},
      {kSpellFireball, 1, false, 0, 0, 100000, false},    {kSpellFireball, 0, true, 0, 0, 100000, true},
      {kSpellFireball, 0, false, 0, 0, 99, false},        {kSpellMeteor, 0, true, 0, 0, 100000, false},
      {kSpellMeteor, 0, false, 500, 0, 100000, false},    {kSpellMeteor, 0, false, 400, 0, 100000, true},
      {kSpellMorph, 0, false, 1000, 0, 100000, true},     {kSpellMorph, 0, true, 0, 0, 100000, false},
      {kSpellHeal, 0, true, 1000, 0, 100000, true},       {kSpellHeal, 3, false, 0, 0, 100000, false},
      {kSpellSpeedUp, 5, true, 1000, 0, 100000, true},    {kSpellSpeedUp, 0, false, 0, 0, 99, false},
      {kMagicMine, 0, true, 1000, 0, 100000, true},       {kMagicMine, 1, false, 0, 0, 100000, false},
      {kSpellCastle, 0, true, 1000, 0, 100000, true},     {kSpellCastle, 2, false, 0, 0, 100000, false},
      {kSpellCastle, 0, false, 0, 0, 99, false},          {kSpellDuel, 0, true, 300, 0, 100000, true},
  };
  for (const Row& row : rows) {
    CastWorld f({row.spell}, default_vn2_test_spells(), row.aim);
    f.r().cooldown[row.spell] = row.cooldown;
    f.r().purse = row.purse;
    f.tok(row.spell).f26 = row.running ? 5 : 0;
    f.wz().f34 = row.gap;
    EXPECT_EQ(rival_can_cast_now(f.w, f.ri, row.spell), row.ready)
        << int{row.spell} << " wait " << row.cooldown << " gap " << row.gap << " aim " << int{row.aim};
    // The aim test of the decisions agrees with the readiness groups that aim.
    EXPECT_EQ(rival_faces_aim(f.w, f.ri), row.gap < rival_aim_tolerance(row.aim));
  }
  // No token, or a castle cost above the purse limit: never ready.
  CastWorld f({kSpellMeteor});
  EXPECT_FALSE(rival_can_cast_now(f.w, f.ri, kSpellFireball));
  f.tok(kSpellMeteor).f136 = 100001;
  EXPECT_FALSE(rival_can_cast_now(f.w, f.ri, kSpellMeteor));
}

TEST(SimVn2RivalCast, LevelProbeResults) {
  TestSpellTable table = default_vn2_test_spells();
  table[kSpellMeteor].level_count = 2;
  struct Row {
    uint8_t spell;
    uint8_t level;
    int16_t running;  // token timer before the probe
    int32_t purse;
    int32_t result;
    uint8_t token_level;  // f71 after the probe
  };
  const std::vector<Row> rows = {
      {kSpellLightning, 0, 0, 100000, kSpellLightning, 0},
      {kSpellLightning, 2, 0, 100000, kSpellLightning, 2},
      {kSpellLightning, 2, 0, 250, 0, 2},    // level 2 costs 300: the token's price fails readiness
      {kSpellLightning, 2, 5, 250, -1, 0},   // running: the level is parked, the row's price fails
      {kSpellMeteor, 2, 0, 100000, 0, 0},    // beyond the level count
      {kSpellMeteor, 1, 0, 100000, kSpellMeteor, 1},
  };
  for (const Row& row : rows) {
    CastWorld f({row.spell}, table);
    f.tok(row.spell).f26 = row.running;
    f.r().purse = row.purse;
    EXPECT_EQ(try_spell_level(f.w, f.ri, row.level, row.spell), row.result) << int{row.spell} << " L" << int{row.level};
    EXPECT_EQ(f.tok(row.spell).f71, row.token_level) << int{row.spell} << " L" << int{row.level};
    if (row.running > 0) {
      EXPECT_EQ(f.tok(row.spell).f44, row.level + 1);
    }
  }
  // A best-level cast that fails leaves the token at level 0.
  CastWorld f({kSpellCrater}, default_vn2_test_spells(), 0, 0, 2);
  f.r().cooldown[kSpellCrater] = 9;
  EXPECT_FALSE(rival_cast_best_level(f.w, f.ri, f.e, kSpellCrater));
  EXPECT_EQ(f.tok(kSpellCrater).f71, 0);
  // A FIREBALL that is not ready probes as 0, which reads as FIREBALL: the request follows and fails.
  CastWorld g({kSpellFireball});
  g.r().cooldown[kSpellFireball] = 2;
  EXPECT_EQ(try_spell_level(g.w, g.ri, 0, kSpellFireball), 0);
  EXPECT_EQ(pick_attack_spell(g.w, g.ri, false), std::optional<uint8_t>(kSpellFireball));
  EXPECT_FALSE(rival_cast_best_level(g.w, g.ri, g.e, kSpellFireball));
  EXPECT_EQ(g.tok(kSpellFireball).f26, 0);
}

TEST(SimVn2RivalCast, PovertyLatch) {
  struct Row {
    int32_t max_purse;
    int32_t purse;
    uint8_t latch;
    bool found;
    uint8_t latch_after;
  };
  const std::vector<Row> rows = {
      {10000, 2499, 0, false, 1}, {10000, 2500, 0, true, 0},  {10000, 8499, 1, false, 1},
      {10000, 8500, 1, true, 0},  {8000, 3999, 1, false, 1},  {8000, 4000, 1, true, 0},
      {8000, 1999, 0, false, 1},
  };
  for (const Row& row : rows) {
    CastWorld f({kSpellMeteor});
    f.r().max_purse = row.max_purse;
    f.r().purse = row.purse;
    f.r().poverty_latch = row.latch;
    EXPECT_EQ(pick_attack_spell(f.w, f.ri, true).has_value(), row.found) << row.max_purse << " " << row.purse;
    EXPECT_EQ(f.r().poverty_latch, row.latch_after) << row.max_purse << " " << row.purse;
  }
}

TEST(SimVn2RivalCast, AttackListsInOrderAndSummonOnlyAtWizards) {
  // The castle list prefers LIGHTNING to METEOR, the wizard list METEOR to LIGHTNING.
  CastWorld f({kSpellLightning, kSpellMeteor, kSpellSummonArmy});
  EXPECT_EQ(pick_attack_spell(f.w, f.ri, true), std::optional<uint8_t>(kSpellLightning));
  EXPECT_EQ(pick_attack_spell(f.w, f.ri, false), std::optional<uint8_t>(kSpellMeteor));
  CastWorld g({kSpellSummonArmy});
  const uint16_t creature = *spawn_test_thing(g.w, kClassCreature, 4, 100, 100, 0);
  g.r().target = creature;
  // SUMMON ARMY is passed over for a creature; FIREBALL, which the rival does not even hold, probes
  // as 0 and is chosen.
  EXPECT_EQ(pick_attack_spell(g.w, g.ri, false), std::optional<uint8_t>(kSpellFireball));
  const size_t other = spawn_test_vn2_rival(g.w, 2, 70, 60);
  g.r().target = g.w.vn2_rivals[other].wizard;
  EXPECT_EQ(pick_attack_spell(g.w, g.ri, false), std::optional<uint8_t>(kSpellSummonArmy));
  // A target with a rebound up: one draw; below trait_aim (always at 255, never at 0) LIGHTNING first.
  for (const uint8_t aim : {uint8_t{0}, uint8_t{255}}) {
    CastWorld h({kSpellLightning, kSpellCrater}, default_vn2_test_spells(), aim);
    h.wz().f34 = 100;
    const size_t o2 = spawn_test_vn2_rival(h.w, 2, 70, 60);
    h.r().target = h.w.vn2_rivals[o2].wizard;
    h.w.vn2_rivals[o2].rebound_on = 1;
    const uint32_t seed = h.w.g.crt_rand;
    EXPECT_EQ(pick_attack_spell(h.w, h.ri, false), std::optional<uint8_t>(aim == 255 ? kSpellLightning : kSpellCrater));
    EXPECT_EQ(h.w.g.crt_rand, seed * 1103515245u + 12345u);
  }
}

TEST(SimVn2RivalCast, CastlePricesByTierAndLevel) {
  struct Row {
    std::optional<int16_t> tier;  // none: no castle
    int level;
    uint32_t price;
  };
  const std::vector<Row> rows = {
      {3, 2, 60000},   {3, 1, 50000},      {3, 0, 40000},         {0, 1, 1250},
      {7, 2, 300000000}, {7, 0, 300000000}, {int16_t{-4}, 2, 1500}, {std::nullopt, 2, 300},
  };
  for (const Row& row : rows) {
    CastWorld f({kSpellCastle});
    if (row.tier) f.castle(*row.tier);
    set_vn2_token_level(f.w, f.token(kSpellCastle), row.level, f.e);
    EXPECT_EQ(f.tok(kSpellCastle).max_life, row.price) << (row.tier ? *row.tier : -99) << " L" << row.level;
    EXPECT_EQ(f.tok(kSpellCastle).f71, row.level);
  }
  // An explicit castle prices a CASTLE whose owner has none.
  CastWorld f({kSpellCastle});
  const uint16_t c = f.castle(5);
  f.w.g.ent[c].id24 = 999;
  set_vn2_token_level(f.w, f.token(kSpellCastle), 1, f.e, true, c);
  EXPECT_EQ(f.tok(kSpellCastle).max_life, 160000u * 320u / 256u);
  // A running token parks the level.
  f.tok(kSpellCastle).f26 = 3;
  set_vn2_token_level(f.w, f.token(kSpellCastle), 9, f.e);
  EXPECT_EQ(f.tok(kSpellCastle).f44, 3);
  EXPECT_EQ(f.tok(kSpellCastle).f71, 1);
}

TEST(SimVn2RivalCast, CastleAffordabilityByTokenPrice) {
  struct Row {
    int32_t max_purse;
    uint32_t token_price;
    bool affordable;
  };
  for (const Row& row : std::vector<Row>{{5000, 5000, true}, {4999, 5000, false}, {-1, 5000, true}}) {
    CastWorld f({kSpellCastle});
    f.r().max_purse = row.max_purse;
    f.tok(kSpellCastle).max_life = row.token_price;
    EXPECT_EQ(rival_can_afford_castle(f.w, f.ri), row.affordable) << row.max_purse;  // unsigned comparison
  }
}

// ---- Cast requests ----

TEST(SimVn2RivalCast, EightFireballsThenThePause) {
  for (const uint8_t pace : {uint8_t{0}, uint8_t{255}}) {
    CastWorld f({kSpellFireball}, default_vn2_test_spells(), 0, pace);
    const int16_t pause = static_cast<int16_t>((int32_t{pace} - 255) / 8 - 1);
    for (int i = 1; i <= 8; ++i) {
      f.r().cooldown[kSpellFireball] = 0;
      EXPECT_TRUE(rival_buy_castle_or_spell(f.w, f.ri, f.e, kSpellFireball)) << i;
      EXPECT_EQ(f.r().burst, i < 8 ? i : pause) << i;
    }
    EXPECT_EQ(pause, pace == 0 ? -32 : -1);
    f.r().cooldown[kSpellFireball] = 0;
    EXPECT_FALSE(rival_buy_castle_or_spell(f.w, f.ri, f.e, kSpellFireball));
    EXPECT_EQ(f.r().burst, pause);
  }
}

TEST(SimVn2RivalCast, RequestAimGapsAndPitch) {
  struct Row {
    uint8_t spell;
    uint16_t gap;
    bool taken;
  };
  for (const Row& row : std::vector<Row>{{kSpellFireball, 169, true},
                                          {kSpellFireball, 170, false},
                                          {kSpellMeteor, 226, true},
                                          {kSpellMeteor, 227, false},
                                          {kSpellMorph, 227, false},
                                          {kSpellShield, 600, true},
                                          {kTremor, 0, false}}) {
    CastWorld f({row.spell});
    f.wz().f34 = row.gap;
    const uint16_t target = *spawn_test_thing(f.w, kClassCreature, 4, f.wz().x, static_cast<uint16_t>(f.wz().y - 3000),
                                              static_cast<int16_t>(f.wz().z - 3000));
    f.wz().f146 = target;
    EXPECT_EQ(rival_buy_castle_or_spell(f.w, f.ri, f.e, row.spell), row.taken) << int{row.spell} << " " << row.gap;
    if (row.taken && row.spell != kSpellShield) {
      EXPECT_EQ(f.wz().f32, atan2_2048(3000, -3000));
    }
  }
}

TEST(SimVn2RivalCast, TokenBeforeOrAfterItsWizard) {
  for (const bool before : {false, true}) {
    CastWorld f({kSpellMeteor}, default_vn2_test_spells(), 0, 0, 0, before);
    uint16_t t = f.token(kSpellMeteor);
    if (before) {
      // A second token of the spell in the free slot below the wizard.
      const Entity& old = f.tok(kSpellMeteor);
      t = *spawn_spell_token(f.w, kSpellMeteor, old.x, old.y, old.z);
      f.w.g.ent[t].id24 = f.e;
      f.r().book.tokens[kSpellMeteor] = t;
    }
    ASSERT_EQ(t < f.e, before);
    f.r().mana_rate = 500;
    EXPECT_TRUE(rival_buy_castle_or_spell(f.w, f.ri, f.e, kSpellMeteor));
    EXPECT_EQ(f.w.g.ent[t].f26, 20);
    EXPECT_EQ(f.r().cooldown[kSpellMeteor], 4);
    EXPECT_EQ(f.r().mana_rate, before ? 500 : -100) << before;  // booked only for a token after the wizard
    EXPECT_TRUE(f.shots().empty());
    // The upkeep fires a token after the wizard at its start value; one before is left to the walk.
    rival_cast_and_buff_vn2(f.w, f.ri);
    EXPECT_EQ(f.shots().size(), before ? 0u : 1u);
    EXPECT_EQ(f.w.g.ent[t].f26, before ? 20 : 19);
    if (before) {
      tick_vn2_rival_buffs(f.w, kSpellMeteor, t, f.ri);
      EXPECT_EQ(f.shots().size(), 1u);
      EXPECT_EQ(f.w.g.ent[t].f26, 19);
      EXPECT_EQ(f.r().mana_rate, -100);  // the walk's first step books it
    }
  }
}

TEST(SimVn2RivalCast, SpeedUpAndHealBookNothingAtTheRequest) {
  for (const uint8_t spell : {kSpellSpeedUp, kSpellHeal, kSpellShield}) {
    CastWorld f({spell});
    f.r().mana_rate = 7;
    EXPECT_TRUE(rival_buy_castle_or_spell(f.w, f.ri, f.e, spell));
    EXPECT_EQ(f.r().mana_rate, spell == kSpellShield ? -100 : 7) << int{spell};
    if (spell == kSpellShield) {
      EXPECT_EQ(f.r().shield_state, 1);
    }
  }
}

TEST(SimVn2RivalCast, FirstCastleIsFreeAndGrowthNeedsThePrice) {
  CastWorld f({kSpellCastle});
  f.r().cooldown.fill(0);
  f.r().castle_site_x = 20000;
  f.r().castle_site_y = 20000;
  f.r().purse = 999;
  EXPECT_FALSE(rival_buy_castle_or_spell(f.w, f.ri, f.e, kSpellCastle));
  f.r().purse = 1000;
  EXPECT_TRUE(rival_buy_castle_or_spell(f.w, f.ri, f.e, kSpellCastle));
  const auto c = vn2_rival_castle(f.w, f.e);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(f.r().purse, 1000);
  EXPECT_EQ(f.tok(kSpellCastle).f26, 0);
  const auto sounds = f.sounds();
  EXPECT_NE(std::find(sounds.begin(), sounds.end(), 30), sounds.end());
  // At tier 7 the price is 300000000.
  f.w.g.ent[*c].f26 = 7;
  f.r().purse = 100000000;
  f.r().max_purse = 100000000;
  f.wz().f34 = 0;
  EXPECT_FALSE(rival_buy_castle_or_spell(f.w, f.ri, f.e, kSpellCastle));
}

// ---- Goals that cast ----

// A rival whose standing castle can grow chooses to upgrade it; it flies there and, arrived and
// facing it, starts its CASTLE token; short of the castle's price it hovers instead.
TEST(SimVn2RivalGoals, UpgradeFliesToTheCastleAndStartsTheCastleToken) {
  for (const int32_t purse : {100000, 500}) {
    CastWorld f({kSpellCastle});
    f.r().cooldown.fill(0);
    const uint16_t c = f.castle(0);
    f.w.g.ent[c].f70 = 4;
    f.w.g.ent[c].f50 = 0;
    k1_vn2_rival(f.w, f.ri, f.e, true);
    ASSERT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Upgrade));
    ASSERT_EQ(f.r().target, c);
    run_vn2_rival_goal(f.w, f.ri, f.e, f.r().goal, true);
    EXPECT_EQ(f.wz().f34, 512) << "heading for the castle";
    EXPECT_EQ(f.tok(kSpellCastle).f26, 0) << "not there yet";
    move_thing(f.w, f.e, static_cast<uint16_t>(f.w.g.ent[c].x - 200), f.wz().y, f.wz().z);
    f.wz().f30 = 512;
    f.r().purse = purse;
    const int16_t z = f.wz().z;
    run_vn2_rival_goal(f.w, f.ri, f.e, f.r().goal, true);
    const bool cast = purse >= 1000;
    EXPECT_EQ(f.tok(kSpellCastle).f26, cast ? std::max<int16_t>(f.tok(kSpellCastle).f28, 1) : 0) << purse;
    EXPECT_EQ(f.r().cooldown[kSpellCastle], cast ? 40 : 0) << purse;
    EXPECT_EQ(f.wz().z, cast ? z : z - 4) << purse << ": a hover steps toward the castle's height + 512";
  }
}

// A rival at its POSSESS target starts the spell and claims the target when it faces it within 28;
// when the spell does not start it hovers over the target.
TEST(SimVn2RivalGoals, PossessClaimsTheTargetItFaces) {
  struct Case {
    const char* name;
    uint16_t facing_off;
    int32_t purse;
    bool started;
    bool claimed;
  };
  const Case cases[] = {
      {"facing", 0, 100000, true, true},
      {"27 off", 27, 100000, true, true},
      {"28 off", 28, 100000, true, false},
      {"too poor", 0, 0, false, false},
  };
  for (const Case& c : cases) {
    CastWorld f({kSpellPossess});
    f.r().cooldown.fill(0);
    const auto bx = static_cast<uint16_t>(f.wz().x + 600);
    const uint16_t ball = *ruv::test::place_test_vn2_mana_ball(f.w, bx, f.wz().y, 500);
    trace_k1_transition(f.w, f.ri, RivalGoal::Possess, ball);
    f.wz().f30 = static_cast<uint16_t>(512 + c.facing_off);
    f.r().purse = c.purse;
    const int16_t z = f.wz().z;
    run_vn2_rival_goal(f.w, f.ri, f.e, f.r().goal, true);
    EXPECT_EQ(f.tok(kSpellPossess).f26 > 0, c.started) << c.name;
    EXPECT_EQ(f.w.g.ent[ball].f144, c.claimed ? f.e : 0) << c.name;
    const int32_t hover = f.w.g.ent[ball].z + 512;
    // A hover steps toward the target's height + 512.
    EXPECT_EQ(f.wz().z, c.started ? z : z + (hover > z ? 4 : -4)) << c.name;
  }
}

// ---- Launch ----

TEST(SimVn2RivalCast, LaunchShotsBySpellAndMode) {
  struct Shot {
    uint8_t kind;
    uint8_t p1;
    uint8_t p2;
  };
  struct Row {
    uint8_t spell;
    uint8_t mode;
    int32_t amount;
    std::vector<Shot> shots;
    uint8_t sound;  // 0: none
    int32_t f44;    // -1: not written
    int32_t f71;
  };
  const std::vector<Row> rows = {
      {kSpellFireball, 0, 10, {{0, 10, 0}}, 9, 10, 0},
      {kSpellFireball, 2, 10, {{28, 10, 76}}, 9, 10, 0},
      {kSpellPossess, 0, 10, {{1, 10, 12}}, 40, -1, 0},
      {kSpellPossess, 1, 10, {{17, 10, 54}}, 40, -1, 0},
      {kSpellPossess, 2, 10, {{17, 10, 69}}, 40, -1, 0},
      {kSpellPossess, 3, 10, {{17, 10, 0}}, 40, -1, 0},
      {kSpellPossess, 4, 10, {}, 40, -1, 0},
      {kSpellLightning, 0, 10, {{9, 10, 23}}, 23, 10, 0},
      {kSpellLightning, 1, 10, {{12, 9, 9}}, 23, 10, 0},
      {kSpellLightning, 2, 10, {{12, 9, 9}, {12, 9, 9}}, 23, 10, 0},
      {kSpellLightning, 3, 10, {{9, 10, 23}}, 23, 10, 0},
      {kSpellMeteor, 1, 10, {{3, 10, 17}}, 15, 10, 1},
      {kSpellStealMana, 2, 10, {{8, 10, 25}}, 15, -1, 0},
      {kTremor, 1, 10, {{23, 10, 71}}, 15, 10, 1},
      {kSpellCrater, 2, 10, {{5, 10, 11}}, 15, 10, 2},
      {kSpellEarthquake, 0, 70000, {{2, 10, 15}}, 15, 65535, 0},
      {kSpellVolcano, 1, -5, {{4, 10, 9}}, 15, 0, 1},
      {kSpellSummonArmy, 0, 10, {{24, 10, 0}}, 9, -1, 0},
      {kSpellGravityWell, 1, 10, {{22, 10, 67}}, 15, 10, 1},
      {kSpellWhirlwind, 3, 900, {{26, 10, 22}}, 15, 300, 3},
      {kMagicMine, 0, 10, {{29, 10, 0}}, 15, 10, 0},
      {kAlliance, 0, 10, {{25, 10, 0}}, 9, 10, 0},
      {kCaveIn, 2, 9, {{30, 10, 89}}, 15, 4, 2},
      {kSpellShield, 0, 10, {}, 0, -1, 0},
      {kSpellRebound, 0, 10, {}, 0, -1, 0},
      {kSpellCastle, 0, 10, {}, 0, -1, 0},
      {kSpellDuel, 0, 10, {}, 0, -1, 0},
      {kSpellSpeedUp, 0, 10, {}, 19, -1, 0},
      {kSpellHeal, 0, 10, {}, 25, -1, 0},
  };
  for (const Row& row : rows) {
    CastWorld f({row.spell}, table_with(row.spell, 0, row.amount, row.mode));
    f.w.g.sounds.clear();
    f.wz().f30 = 300;
    rival_launch_vn2_spell(f.w, f.ri, f.e, row.spell, 300, 0);
    const auto made = f.shots();
    ASSERT_EQ(made.size(), row.shots.size()) << int{row.spell} << " mode " << int{row.mode};
    for (size_t k = 0; k < made.size(); ++k) {
      const Entity& s = f.w.g.ent[made[k]];
      EXPECT_EQ(s.model65, row.shots[k].kind) << int{row.spell};
      EXPECT_EQ(s.f68, row.shots[k].p1) << int{row.spell};
      EXPECT_EQ(s.f69, row.shots[k].p2) << int{row.spell};
      EXPECT_EQ(s.id24, f.e);
      // Unwritten: the constructor's value.
      World scratch = make_vn2_test_world();
      const uint16_t fresh = *spawn_vn2_shot(scratch, row.shots[k].kind, 0, 0, 0);
      EXPECT_EQ(s.f44, row.f44 < 0 ? scratch.g.ent[fresh].f44 : row.f44) << int{row.spell};
      EXPECT_EQ(s.f71, row.f71) << int{row.spell};
      EXPECT_EQ(s.f40, f.token(row.spell));
    }
    const auto sounds = f.sounds();
    if (row.sound == 0)
      EXPECT_TRUE(sounds.empty()) << int{row.spell};
    else
      EXPECT_EQ(sounds, std::vector<uint8_t>{row.sound}) << int{row.spell};
  }
}

TEST(SimVn2RivalCast, LightningPairIsLinkedAndTheSecondShotHasNoCharge) {
  CastWorld f({kSpellLightning}, table_with(kSpellLightning, 0, 10, 2));
  f.w.wiz_charge[1] = 37;
  rival_launch_vn2_spell(f.w, f.ri, f.e, kSpellLightning, 1000, 0);
  const auto made = f.shots();
  ASSERT_EQ(made.size(), 2u);
  const Entity& a = f.w.g.ent[made[0]];
  const Entity& b = f.w.g.ent[made[1]];
  EXPECT_EQ(a.f30, 1113);
  EXPECT_EQ(b.f30, 887);
  EXPECT_EQ(a.f54, made[1]);
  EXPECT_EQ(b.f54, made[0]);
  EXPECT_EQ(a.f26, 37);
  EXPECT_EQ(b.f26, 0);
  EXPECT_EQ(f.w.wiz_charge[1], 0);
  EXPECT_EQ(a.f34, 0);  // the roll words stay unwritten
}

TEST(SimVn2RivalCast, FoolsManaBallsNeedSevenFreeSlots) {
  CastWorld f({kSpellFoolsMana}, table_with(kSpellFoolsMana, 0, 777, 1));
  f.wz().f126 = 50;
  rival_launch_vn2_spell(f.w, f.ri, f.e, kSpellFoolsMana, 0, 0);
  size_t balls = 0;
  for (const Entity& b : f.w.g.ent)
    if (b.class64 != 0 && b.id24 == f.e && b.f44 == 777) {
      ++balls;
      EXPECT_GE(b.f126, 200);
      EXPECT_LT(b.f126, 328);
      EXPECT_EQ(b.f71, 1);
    }
  EXPECT_EQ(balls, 6u);
  EXPECT_EQ(f.sounds().back(), 11);
  // With six free slots nothing is made.
  CastWorld g({kSpellFoolsMana});
  while (g.w.g.free.size() > 6) (void)alloc_thing_slot(g.w);
  const uint32_t rand = g.wz().rand;
  rival_launch_vn2_spell(g.w, g.ri, g.e, kSpellFoolsMana, 0, 0);
  EXPECT_EQ(g.wz().rand, rand);
  EXPECT_EQ(g.w.g.free.size(), 6u);
}

// ---- Token steps ----

TEST(SimVn2RivalCast, CastleTokenSendsTheBoltToItsCastleOrAhead) {
  for (const bool has_castle : {true, false}) {
    CastWorld f({kSpellCastle});
    std::optional<uint16_t> c;
    if (has_castle) c = f.castle(3);
    f.wz().f30 = 512;
    f.w.wiz_charge[1] = 9;
    f.tok(kSpellCastle).f26 = static_cast<int16_t>(f.tok(kSpellCastle).f28);
    tick_vn2_rival_token(f.w, f.token(kSpellCastle), f.ri);
    const auto made = f.shots();
    ASSERT_EQ(made.size(), 1u);
    const Entity& s = f.w.g.ent[made[0]];
    EXPECT_EQ(s.model65, 10);
    EXPECT_EQ(s.f26, 9);
    EXPECT_EQ(f.tok(kSpellCastle).f26, 19);
    if (has_castle) {
      EXPECT_EQ(s.f146, *c);
      EXPECT_EQ(s.f69, 43);
    } else {
      EXPECT_EQ(s.f69, 2);
      EXPECT_EQ(s.dest_x, static_cast<uint16_t>(f.wz().x + 4096));
      EXPECT_EQ(s.dest_y, f.wz().y);
    }
    EXPECT_LT(f.r().mana_rate, 0);
  }
}

TEST(SimVn2RivalCast, SpeedUpDrivesTheWizardAndASpeedDecisionEndsIt) {
  CastWorld f({kSpellSpeedUp}, table_with(kSpellSpeedUp, 0, 3, 0));
  Entity& t = f.tok(kSpellSpeedUp);
  t.f26 = static_cast<int16_t>(t.f28);
  tick_vn2_rival_speed(f.w, f.token(kSpellSpeedUp), f.ri);
  EXPECT_EQ(f.r().speed, 4 * 80);
  tick_vn2_rival_speed(f.w, f.token(kSpellSpeedUp), f.ri);
  EXPECT_EQ(f.r().speed, 3 * 80);
  f.r().speed_set = 1;
  tick_vn2_rival_speed(f.w, f.token(kSpellSpeedUp), f.ri);
  EXPECT_EQ(f.tok(kSpellSpeedUp).f26, 0);
  EXPECT_EQ(f.r().speed, 80);
  EXPECT_EQ(f.wz().f126, 80);
}

TEST(SimVn2RivalCast, HealStepAndTokenSlotFiring) {
  CastWorld f({kSpellHeal, kSpellMeteor});
  f.wz().act_life = 5000;
  f.tok(kSpellHeal).f26 = 4;
  rival_heal_step(f.w, f.ri, f.token(kSpellHeal));
  EXPECT_EQ(f.wz().act_life, 6000);  // amount 10 = 10 % of 10000
  EXPECT_EQ(f.r().mana_rate, -100);
  f.r().purse = 50;
  rival_heal_step(f.w, f.ri, f.token(kSpellHeal));
  EXPECT_EQ(f.tok(kSpellHeal).f26, 1);
  // The token slot fires at the step after the start value only.
  f.r().purse = 100000;
  f.tok(kSpellMeteor).f26 = 20;
  rival_fire_at_token_slot(f.w, kSpellMeteor, f.token(kSpellMeteor), f.ri);
  EXPECT_TRUE(f.shots().empty());
  f.tok(kSpellMeteor).f26 = 19;
  rival_fire_at_token_slot(f.w, kSpellMeteor, f.token(kSpellMeteor), f.ri);
  EXPECT_EQ(f.shots().size(), 1u);
}

// ---- Buffs ----

TEST(SimVn2RivalCast, BuffEnds) {
  struct Row {
    uint8_t spell;
    uint8_t mode;
    bool walk;               // the walk's per-token step instead of the upkeep
    uint32_t flags_running;  // wizard flags after the first step
    uint32_t flags_end;      // after the step that ends it
    uint32_t flags_next;     // one step later
  };
  const uint32_t sh = kEntShield, fresh = kEntVn2Shield, rb = kEntRebound, inv = kEntInvisible;
  const std::vector<Row> rows = {
      {kSpellShield, 0, false, sh, 0, 0},        {kSpellShield, 1, false, fresh, 0, 0},
      {kSpellRebound, 0, false, rb, rb, 0},      {kSpellInvisible, 0, false, inv, 0, 0},
      {kSpellShield, 0, true, sh, 0, 0},         {kSpellShield, 1, true, fresh, 0, 0},
      {kSpellRebound, 0, true, rb, rb, 0},       {kSpellInvisible, 0, true, inv, 0, 0},
      {kSpellRebound, 1, false, 0, 0, 0},
  };
  for (const Row& row : rows) {
    TestSpellTable table = table_with(row.spell, 0, 10, row.mode);
    table[row.spell].levels[0].charge_steps = 3;
    CastWorld f({row.spell}, table);
    const uint16_t t = f.token(row.spell);
    const auto step = [&] {
      if (row.walk)
        tick_vn2_rival_buffs(f.w, row.spell, t, f.ri);
      else
        rival_cast_and_buff_vn2(f.w, f.ri);
    };
    f.w.g.ent[t].f26 = 3;
    step();
    EXPECT_EQ(f.wz().flags & (sh | fresh | rb | inv), row.flags_running) << int{row.spell} << " walk " << row.walk;
    step();
    step();
    EXPECT_EQ(f.w.g.ent[t].f26, 0);
    EXPECT_EQ(f.wz().flags & (sh | fresh | rb | inv), row.flags_end) << int{row.spell} << " walk " << row.walk;
    step();
    EXPECT_EQ(f.wz().flags & (sh | fresh | rb | inv), row.flags_next) << int{row.spell} << " walk " << row.walk;
  }
}

TEST(SimVn2RivalCast, BrokenCloakEndsInvisibilityAndUnpaidFirstStepLaunchesNothing) {
  CastWorld f({kSpellInvisible});
  f.tok(kSpellInvisible).f26 = 20;
  rival_cast_and_buff_vn2(f.w, f.ri);
  EXPECT_NE(f.wz().flags & kEntInvisible, 0u);
  EXPECT_EQ(f.r().invisible_on, 1);
  f.wz().flags &= ~kEntInvisible;  // a cast or a hit
  rival_cast_and_buff_vn2(f.w, f.ri);
  EXPECT_EQ(f.tok(kSpellInvisible).f26, 0);
  EXPECT_EQ(f.r().invisible_on, 0);

  CastWorld g({kSpellMeteor});
  g.r().purse = 10;
  g.tok(kSpellMeteor).f26 = 20;
  tick_vn2_rival_buffs(g.w, kSpellMeteor, g.token(kSpellMeteor), g.ri);
  EXPECT_TRUE(g.shots().empty());
  EXPECT_EQ(g.tok(kSpellMeteor).f26, 0);
}

TEST(SimVn2RivalCast, MorphEndGivesUpTheCreatureAndShowsTheWizard) {
  CastWorld f({kSpellMorph});
  const uint16_t creature = *spawn_test_thing(f.w, kClassCreature, 4, 100, 100, 0);
  f.tok(kSpellMorph).f146 = creature;
  f.wz().flags |= kEntInvisible;
  rival_end_morph(f.w, f.token(kSpellMorph), f.e);
  EXPECT_NE(f.w.g.ent[creature].flags & kEntHidden, 0u);
  EXPECT_EQ(f.tok(kSpellMorph).f146, 0);
  EXPECT_EQ(f.wz().flags & kEntInvisible, 0u);
}

// ---- Every spell through the tick ----

TEST(SimVn2RivalCast, RivalsCastEverySpellAndTheirTokensRunOut) {
  for (uint8_t spell = 0; spell < kVn2Spells; ++spell) {
    if (spell == kTremor) continue;  // never requested
    TestSpellTable table = default_vn2_test_spells();
    for (auto& level : table[spell].levels) level.charge_steps = 5;
    CastWorld f({spell}, table);
    f.r().cooldown.fill(0);
    f.r().castle_site_x = 30000;
    f.r().castle_site_y = 30000;
    f.wz().act_life = 5000;
    const int32_t life = f.wz().act_life;
    f.tok(spell).f136 = 0;  // no castle to pay a castle cost from (the installed MAGIC MINE has one)
    ASSERT_TRUE(rival_buy_castle_or_spell(f.w, f.ri, f.e, spell)) << int{spell};
    bool ran = f.tok(spell).f26 > 0, ended = false, shot = false, sound = false, bit = false, fast = false;
    const uint32_t buff_bit = spell == kSpellShield ? kEntShield
                              : spell == kSpellRebound ? kEntRebound
                              : spell == kSpellInvisible ? kEntInvisible
                                                         : 0;
    for (int tick = 0; tick < 12; ++tick) {
      f.w.g.sounds.clear();
      tick_vn2_rival(f.w, f.e);
      if (f.tok(spell).f26 > 0) ran = true;
      if (ran && f.tok(spell).f26 <= 0) ended = true;
      if (!f.shots().empty()) shot = true;
      if (!f.w.g.sounds.empty()) sound = true;
      if (buff_bit != 0 && (f.wz().flags & buff_bit) != 0) bit = true;
      if (f.r().speed > 80) fast = true;
    }
    switch (spell) {
      case kSpellCastle: EXPECT_TRUE(vn2_rival_castle(f.w, f.e).has_value()); break;
      case kSpellSpeedUp: EXPECT_TRUE(fast && ran); break;
      case kSpellHeal: EXPECT_GT(f.wz().act_life, life); break;
      case kSpellFoolsMana: EXPECT_TRUE(sound); break;
      case kSpellShield: case kSpellRebound: case kSpellInvisible:
        EXPECT_TRUE(bit) << int{spell};
        EXPECT_EQ(f.wz().flags & buff_bit, 0u) << int{spell};
        break;
      case kSpellMorph: case kTeleport: case kBeyondSight: case kSpellDuel: break;
      default: EXPECT_TRUE(shot) << int{spell};
    }
    if (spell != kSpellCastle && spell != kSpellSpeedUp) {
      EXPECT_TRUE(ran && ended) << int{spell};
    }
    EXPECT_EQ(f.r().shield_on + f.r().rebound_on + f.r().invisible_on, 0) << int{spell};
  }
}

// ---- Token steps in the world tick ----

// One world tick of a CastWorld, seat 0's vaskel parked far from the rival (the rivals' tokens
// step in the walk while seat 0 has a vaskel).
void tick_far_seat(World& w) {
  if (w.vn2_seat_vaskels[0] == 0) ruv::test::add_test_vaskel(w, 0, 200 * 256, 200 * 256, ruv::test::kVn2TestGround * 32);
  SeatPose pose;
  pose.x = pose.y = 200 * 256;
  pose.z = ruv::test::kVn2TestGround * 32;
  ruv::test::tick_test_world(w, pose);
}

// A level given to a running CASTLE or SPEED UP token waits until its timer has run out: the
// CASTLE token of a level without charge steps runs out on the step that launches its ball, SPEED
// UP after its 20 steps. The CASTLE token's next step takes the level (its amount) and clears the
// wait; SPEED UP takes it on the step that ends it.
TEST(SimVn2RivalCast, APendingLevelWaitsForTheCastleAndSpeedUpTokensToRunOut) {
  for (const uint8_t spell : {kSpellCastle, kSpellSpeedUp}) {
    SCOPED_TRACE(int{spell});
    TestSpellTable table = default_vn2_test_spells();
    for (auto& level : table[kSpellCastle].levels) level.charge_steps = 0;
    CastWorld f({spell}, table);
    f.r().cooldown.fill(0);
    if (spell == kSpellCastle) f.castle(1);
    ASSERT_TRUE(rival_buy_castle_or_spell(f.w, f.ri, f.e, spell));
    ASSERT_GT(f.tok(spell).f26, 0);
    set_vn2_token_level(f.w, f.token(spell), 2, f.e);
    EXPECT_EQ(f.tok(spell).f44, 3);
    EXPECT_EQ(f.tok(spell).f71, 0);
    int ticks = 0;
    while (f.tok(spell).f26 > 0 && ticks < 40) {
      tick_far_seat(f.w);
      ++ticks;
      if (f.tok(spell).f26 > 0) {
        EXPECT_EQ(f.tok(spell).f71, 0) << ticks;
        EXPECT_EQ(f.tok(spell).f30, 10) << ticks;
      }
    }
    EXPECT_EQ(ticks, spell == kSpellCastle ? 1 : 20);
    if (spell == kSpellSpeedUp) {
      // Its trail: one kind-2 effect every fourth step, of four times its life, off the map.
      std::vector<const Entity*> trails;
      for (const Entity& e : f.w.g.ent)
        if (e.class64 == kClassEffect && e.model65 == 2) trails.push_back(&e);
      ASSERT_EQ(trails.size(), 5u);
      for (const Entity* t : trails) {
        EXPECT_EQ(t->f70, 2);
        EXPECT_EQ(t->max_life, 8u);
        EXPECT_GT(t->act_life, 8);
        EXPECT_EQ(t->id24, f.wz().id24);
        EXPECT_EQ(t->flags & (0x20000u | kEntLevelBuilt | kEntMail | kEntLinked), 0x20000u | kEntLevelBuilt);
      }
    }
    if (spell == kSpellCastle) {
      EXPECT_EQ(std::count_if(f.w.g.ent.begin(), f.w.g.ent.end(),
                              [](const Entity& e) { return e.class64 == kClassShot && e.model65 == 10; }),
                1);
      EXPECT_EQ(f.tok(spell).f71, 0) << "the launch step leaves the level waiting";
      tick_far_seat(f.w);
    }
    EXPECT_EQ(f.tok(spell).f71, 2);
    EXPECT_EQ(f.tok(spell).f30, 30);
    EXPECT_EQ(f.tok(spell).f44, 0);
  }
}

// A rival's token below its wizard in the pool steps at its place in the walk. Its first paid step
// pays the price, but for a SHIELD of mode 1 (the shield-3 rule), which only holds the
// regeneration; a running SHIELD then holds the regeneration on every step, a running VOLCANO does
// not. The purse is full at 1000 again once a step takes nothing from it.
TEST(SimVn2RivalCast, RunningTokensHoldTheRegenerationAndShieldThreePaysNothingFirst) {
  struct Case {
    const char* name;
    uint8_t spell, mode;
    int32_t first, running;
  };
  const Case cases[] = {
      {"SHIELD of mode 0", kSpellShield, 0, 900, 900},
      {"SHIELD of mode 1", kSpellShield, 1, 1000, 1000},
      {"VOLCANO", kSpellVolcano, 0, 900, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSpellTable table = default_vn2_test_spells();
    for (auto& level : table[c.spell].levels) level.mode = c.mode;
    CastWorld f({c.spell}, table, 0, 0, 0, false, true);
    ASSERT_LT(f.token(c.spell), f.e);
    f.r().purse = 500;
    f.r().cooldown.fill(0);
    ASSERT_TRUE(rival_buy_castle_or_spell(f.w, f.ri, f.e, c.spell));
    tick_far_seat(f.w);
    EXPECT_EQ(f.r().purse, c.first);
    for (int tick = 2; tick <= 10; ++tick) tick_far_seat(f.w);
    EXPECT_GT(f.tok(c.spell).f26, 0);
    EXPECT_EQ(f.r().purse, c.running);
    while (f.tok(c.spell).f26 > 0) tick_far_seat(f.w);
    tick_far_seat(f.w);
    EXPECT_EQ(f.r().purse, 1000);
  }
}

// ---- Switches ----

TEST(DISABLED_SimVn2RivalCastChild, Rows) {
  CastWorld f({kSpellMeteor, kSpellRebound, kSpellPossess}, table_with(kSpellPossess, 0, 10, 2));
  // Request: does the request fire at once?
  rival_buy_castle_or_spell(f.w, f.ri, f.e, kSpellMeteor);
  child_report("fire_now=" + std::to_string(f.shots().size()));
  // Rebound end: the bit on the end step.
  f.tok(kSpellRebound).f26 = 1;
  f.wz().flags |= kEntRebound;
  rival_cast_and_buff_vn2(f.w, f.ri);
  child_report("rebound_end=" + std::to_string((f.wz().flags & kEntRebound) != 0 ? 1 : 0));
  // POSSESS tier 2.
  for (const uint16_t s : f.shots()) f.w.g.ent[s].flags |= kEntHidden;
  rival_launch_vn2_spell(f.w, f.ri, f.e, kSpellPossess, 0, 0);
  const auto made = f.shots();
  child_report("possess=" + (made.empty() ? std::string("none")
                                          : std::to_string(f.w.g.ent[made[0]].model65) + "/" +
                                                std::to_string(f.w.g.ent[made[0]].f69)));
}

TEST(SimVn2RivalCast, SwitchRows) {
  struct Row {
    std::vector<std::pair<std::string, std::string>> env;
    std::string out;
  };
  const std::vector<Row> rows = {
      {{}, "fire_now=0\nrebound_end=1\npossess=17/69\n"},
      {{{"RUV_NO_RIVAL_BUFF_ORDER", "1"}}, "fire_now=1\nrebound_end=1\npossess=17/69\n"},
      {{{"RUV_NO_RIVAL_FIRE_AT_TOKEN_SLOT", "1"}}, "fire_now=1\nrebound_end=1\npossess=17/69\n"},
      {{{"RUV_NO_RIVAL_BUFF_ORDER", "yes"}}, "fire_now=0\nrebound_end=1\npossess=17/69\n"},
      {{{"RUV_NO_RIVAL_REBOUND_CLEAR_DEFER", ""}}, "fire_now=0\nrebound_end=0\npossess=17/69\n"},
      {{{"RUV_NO_RIVAL_POSSESS_TIER", ""}}, "fire_now=0\nrebound_end=1\npossess=17/12\n"},
  };
  for (const Row& row : rows) {
    const auto child = run_child_test("DISABLED_SimVn2RivalCastChild.Rows", row.env);
    EXPECT_EQ(child.exit_code, 0);
    EXPECT_EQ(child.out, row.out) << (row.env.empty() ? std::string("default") : row.env[0].first);
  }
}

}  // namespace
}  // namespace vn2_rival_cast_test
