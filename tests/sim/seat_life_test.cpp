#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "sim/engine/effects.hpp"
#include "sim/engine/mail.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seat_life.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/tick.hpp"
#include "sim/engine/world_scalars.hpp"
#include "sim/session.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn1/spells.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace seat_life_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::run_child_test;

constexpr uint16_t kLifeAt = 80 * 256 + 128;
constexpr uint8_t kLifeGround = 3;  // height byte: 3 * 32 = 96 units

// Seat 0 of a first-game world with a vaskel at (kLifeAt, kLifeAt, 500).
struct LifeWorld {
  World w;
  uint16_t vaskel = 0;
  explicit LifeWorld(std::optional<uint64_t> pool = std::nullopt)
      : w(ruv::test::make_test_world({.game = GameId::vn1, .pool_slots = pool, .ground = kLifeGround})) {
    w.g.assets.rings = ruv::test::chebyshev_rings();
    ruv::test::install_test_sprite_sizes(w);
    vaskel = *ruv::test::add_test_vaskel(w, 0, kLifeAt, kLifeAt, 500);
  }
  TickInput input(bool alive = true) const {
    TickInput in;
    in.seat = 0;
    in.alive = alive ? 1 : 0;
    in.pose = TickPose{kLifeAt, kLifeAt, 500, 512, 0, 0};
    return in;
  }
  size_t sounds(uint8_t id) const {
    return static_cast<size_t>(
        std::count_if(w.g.sounds.begin(), w.g.sounds.end(), [&](const SoundRequest& s) { return s.sound == id; }));
  }
  uint16_t castle(int16_t level = 1) {
    const uint16_t c = *ruv::test::spawn_test_thing(w, kClassWizard, 2, kLifeAt, kLifeAt, 500);
    Entity& e = thing(w.g, c);
    e.id24 = w.g.human_tag[0];
    e.f26 = level;
    e.f80 = e.f82 = 300;
    e.f84 = 300;
    w.g.castle_reg[w.g.human_seat[0]] = c;
    return c;
  }
  int32_t mana() const { return seat_mana_mirrored(w, 0); }
  int32_t life() const { return seat_life_mirrored(w, 0); }
};

// ---- Mana and life ----

TEST(SimSeatLife, ManaStepsByCapacityAndPlace) {
  struct Case {
    int32_t capacity;
    bool at_castle;
    bool at_shrine;
    int32_t step;
  };
  const Case cases[] = {
      {1000, false, false, 100},     {1000, true, false, 1000},     {1000, false, true, 1000},
      {400000, true, false, 2000},   {400000, false, false, 200},   {100000, false, false, 100},
  };
  for (const Case& c : cases) {
    LifeWorld lw;
    thing(lw.w.g, lw.vaskel).f136 = c.capacity;
    set_seat_mana(lw.w, 0, 0);
    lw.w.player[0].income = 0;
    const TickInput in = lw.input();
    apply_seat_mana_vn1(lw.w, in, c.at_castle, c.at_shrine);
    EXPECT_EQ(lw.mana(), 0) << c.capacity;
    EXPECT_EQ(lw.w.player[0].income, c.step) << c.capacity;
    apply_seat_mana_vn1(lw.w, in, c.at_castle, c.at_shrine);
    EXPECT_EQ(lw.mana(), std::min(c.step, c.capacity)) << c.capacity;
  }
}

TEST(SimSeatLife, DeflectChargeWaitsATickUnlessTheSeatIsDead) {
  LifeWorld lw;
  set_seat_mana(lw.w, 0, 800);
  lw.w.player[0].income = 0;
  lw.w.g.player_deflect_debit[0] = 300;
  apply_seat_mana_vn1(lw.w, lw.input(), false, false);
  EXPECT_EQ(lw.mana(), 500);  // 800 - 300 through the income word of this step
  EXPECT_EQ(lw.w.g.player_deflect_debit[0], 0u);

  LifeWorld dead;
  set_seat_life(dead.w, 0, -5);
  set_seat_mana(dead.w, 0, 800);
  dead.w.player[0].income = 50;
  dead.w.g.player_deflect_debit[0] = 300;
  apply_seat_mana_vn1(dead.w, dead.input(false), false, false);
  EXPECT_EQ(dead.mana(), 500);
  EXPECT_EQ(dead.w.player[0].income, 50);  // a dead seat's mana step is skipped
}

TEST(SimSeatLife, LifeRegenerationAfterAHit) {
  LifeWorld lw;
  set_seat_life(lw.w, 0, 5000);
  lw.w.player[0].regen_delay = 16;
  lw.w.player[0].regen_step = 5;
  for (int i = 0; i < 16; ++i) regen_seat_life(lw.w, 0, false, false);
  EXPECT_EQ(lw.life(), 5000);
  regen_seat_life(lw.w, 0, true, false);
  EXPECT_EQ(lw.life(), 5005);  // the step stored by the previous tick
  regen_seat_life(lw.w, 0, true, false);
  EXPECT_EQ(lw.life(), 5045);

  set_seat_life(lw.w, 0, 9990);
  regen_seat_life(lw.w, 0, true, false);
  EXPECT_EQ(lw.life(), 10000);
  regen_seat_life(lw.w, 0, true, false);
  EXPECT_EQ(lw.life(), 10000);
}

TEST(SimSeatLife, LifeBelowZeroStartsDyingAndADyingSeatRegainsNothing) {
  LifeWorld lw;
  set_seat_life(lw.w, 0, -1);
  lw.w.player[0].death_timer = 7;
  regen_seat_life(lw.w, 0, false, false);
  EXPECT_EQ(seat_state(lw.w, 0), 1);
  EXPECT_EQ(lw.w.player[0].death_timer, 0);
  EXPECT_EQ(lw.sounds(16), 1u);
  set_seat_life(lw.w, 0, 100);
  regen_seat_life(lw.w, 0, true, true);
  EXPECT_EQ(lw.life(), 100);
}

TEST(SimSeatLife, WantedWalkCountsDownOnTheFixOnly) {
  LifeWorld lw;
  lw.w.g.player_aggro[0] = 2;
  regen_seat_life(lw.w, 0, false, false);
  EXPECT_EQ(lw.w.g.player_aggro[0], 1);
  EXPECT_EQ(run_child_test("DISABLED_SimSeatLifeChild.WantedWalkKept", {{"RUV_NO_VN1_WANTED_WALK_SEAT", "1"}}).out,
            "kept\n");
}

TEST(DISABLED_SimSeatLifeChild, WantedWalkKept) {
  LifeWorld lw;
  lw.w.g.player_aggro[0] = 2;
  regen_seat_life(lw.w, 0, false, false);
  child_report(lw.w.g.player_aggro[0] == 2 ? "kept" : "counted");
}

// ---- Demolish and hand casts ----

TEST(SimSeatLife, DemolishDestroysTheCastleAndBlocksBothHands) {
  LifeWorld lw;
  const uint16_t token = *grant_vn1_seat_token(lw.w, 0, 0);
  lw.w.player[0].hand0_present = 1;
  lw.w.player[0].hand0_spell = 0;
  set_seat_mana(lw.w, 0, 5000);
  TickInput in = lw.input();
  in.buttons.demolish = true;
  in.buttons.fire_left = true;
  in.fire_left_edge = 1;
  apply_seat_mana_vn1(lw.w, in, false, false);  // no castle: nothing, and no cast
  EXPECT_EQ(thing(lw.w.g, token).f26, 0);
  const uint16_t c = lw.castle();
  apply_seat_mana_vn1(lw.w, in, false, false);
  EXPECT_EQ(thing(lw.w.g, c).act_life, -1);
  EXPECT_EQ(thing(lw.w.g, token).f26, 0);
  in.buttons.demolish = false;
  apply_seat_mana_vn1(lw.w, in, false, false);
  EXPECT_EQ(thing(lw.w.g, token).f26, 5);  // Fireball's recharge
  EXPECT_EQ(seat_cast_hand(lw.w, 0), 0x100u);
}

TEST(SimSeatLife, HandCastsArmOnTheEdgeOrWhileHeld) {
  struct Case {
    uint8_t spell;
    bool edge;
    int32_t mana;
    int expected_timer;
    size_t refused;
  };
  const Case cases[] = {
      {0, true, 5000, 5, 0},    // Fireball on the press
      {0, false, 5000, 0, 0},   // held: nothing
      {23, false, 5000, 3, 0},  // Rapid Fireball while held
      {15, false, 5000, 2, 0},  // Lightning Bolt while held
      {23, false, 599, 0, 0},   // too poor: silently nothing
      {12, true, 4999, 0, 1},   // Invisible too poor: refused with a sound
  };
  for (const Case& c : cases) {
    LifeWorld lw;
    const uint16_t t = *grant_vn1_seat_token(lw.w, 0, c.spell);
    thing(lw.w.g, t).flags |= 0x40000u;  // no castle needed
    cast_vn1_hand(lw.w, 0, c.spell, 1, c.edge, c.mana, CastPose{kLifeAt, kLifeAt, 500, 0, 0, 0});
    if (c.spell != 12) { EXPECT_EQ(thing(lw.w.g, t).f26, c.expected_timer) << int{c.spell}; }
    EXPECT_EQ(lw.sounds(29), c.refused) << int{c.spell};
  }
}

TEST(SimSeatLife, CreateCastlePriceAndRecharge) {
  LifeWorld lw;
  const uint16_t t = *grant_vn1_seat_token(lw.w, 0, 16);
  thing(lw.w.g, t).f136 = 0;
  EXPECT_EQ(castle_cast_cost(lw.w, 0), 1000);
  thing(lw.w.g, t).f136 = 5000;
  EXPECT_EQ(castle_cast_cost(lw.w, 0), 5000);
  cast_vn1_hand(lw.w, 0, 16, 0, true, 4999, CastPose{});
  EXPECT_EQ(thing(lw.w.g, t).f26, 0);
  cast_vn1_hand(lw.w, 0, 16, 0, true, 5000, CastPose{});
  EXPECT_EQ(thing(lw.w.g, t).f26, 101);
  cast_vn1_hand(lw.w, 0, 16, 0, true, 5000, CastPose{});
  EXPECT_EQ(lw.sounds(29), 1u);  // still recharging: refused
  EXPECT_EQ(thing(lw.w.g, t).f26, 101);
  lw.w.grant_mode = 1;
  thing(lw.w.g, t).f26 = 0;
  cast_vn1_hand(lw.w, 0, 16, 0, true, 0, CastPose{});
  EXPECT_EQ(thing(lw.w.g, t).f26, 101);  // free spells pass every price
}

TEST(SimSeatLife, AccelerateAgainWhileRunningRestartsWithoutASecondLaunch) {
  LifeWorld lw;
  const uint16_t t = *grant_vn1_seat_token(lw.w, 0, 2);
  cast_vn1_hand(lw.w, 0, 2, 0, false, 5000, CastPose{kLifeAt, kLifeAt, 500, 0, 0, 0});
  EXPECT_EQ(thing(lw.w.g, t).f26, 251);
  EXPECT_EQ(lw.w.player[0].speed_on, 1);
  const size_t launches = lw.w.g.sounds.size();
  thing(lw.w.g, t).f26 = 100;
  cast_vn1_hand(lw.w, 0, 2, 0, false, 5000, CastPose{kLifeAt, kLifeAt, 500, 0, 0, 0});
  EXPECT_EQ(thing(lw.w.g, t).f26, 251);
  EXPECT_EQ(lw.w.g.sounds.size(), launches);  // no cast sound (19): no launch
  EXPECT_EQ(lw.sounds(19), 1u);
}

// ---- Box test and countdowns ----

TEST(SimSeatLife, CastleAndShrineBoxes) {
  LifeWorld lw;
  EXPECT_EQ(seat_castle_shrine_test(lw.w, 0, kLifeAt, kLifeAt, 500), std::make_pair(false, false));
  lw.castle();
  const uint16_t shrine = *ruv::test::spawn_test_thing(lw.w, kClassScenery, 2, 1000, 1000, 0);
  thing(lw.w.g, shrine).f80 = thing(lw.w.g, shrine).f82 = 10;
  thing(lw.w.g, shrine).f84 = 100;
  EXPECT_EQ(seat_castle_shrine_test(lw.w, 0, kLifeAt + 420, kLifeAt, 500), std::make_pair(true, false));
  EXPECT_EQ(seat_castle_shrine_test(lw.w, 0, kLifeAt + 421, kLifeAt, 500), std::make_pair(false, false));
  EXPECT_EQ(seat_castle_shrine_test(lw.w, 0, 1130, 1000, 0), std::make_pair(false, true));
  EXPECT_EQ(seat_castle_shrine_test(lw.w, 0, 1131, 1000, 0), std::make_pair(false, false));
  EXPECT_EQ(seat_castle_shrine_test(lw.w, 0, 1000, 1000, 99), std::make_pair(false, true));
  EXPECT_EQ(seat_castle_shrine_test(lw.w, 0, 1000, 1000, 100), std::make_pair(false, false));
  thing(lw.w.g, shrine).flags |= kEntHidden;
  EXPECT_EQ(seat_castle_shrine_test(lw.w, 0, 1000, 1000, 0), std::make_pair(false, false));
}

TEST(SimSeatLife, CountdownsRunOnOddFramesOfALiveSeat) {
  LifeWorld lw;
  auto& g = lw.w.g;
  g.castle_alert[0] = g.balloon_alert[0] = g.player_alert[0] = 3;
  lw.w.vn1_frame = 2;
  tick_seat_countdowns(lw.w, 0);
  EXPECT_EQ(g.player_alert[0], 3);
  lw.w.vn1_frame = 3;
  tick_seat_countdowns(lw.w, 0);  // no castle: only the hit flash
  EXPECT_EQ(std::vector<int>({g.castle_alert[0], g.balloon_alert[0], g.player_alert[0]}), std::vector<int>({3, 3, 2}));
  const uint16_t c = lw.castle(0);
  tick_seat_countdowns(lw.w, 0);  // a level-0 castle: not the castle countdown
  EXPECT_EQ(std::vector<int>({g.castle_alert[0], g.balloon_alert[0], g.player_alert[0]}), std::vector<int>({3, 2, 1}));
  thing(g, c).f26 = 1;
  tick_seat_countdowns(lw.w, 0);
  EXPECT_EQ(std::vector<int>({g.castle_alert[0], g.balloon_alert[0], g.player_alert[0]}), std::vector<int>({2, 1, 0}));
  set_seat_life(lw.w, 0, -1);
  tick_seat_countdowns(lw.w, 0);
  EXPECT_EQ(g.castle_alert[0], 2);
}

// ---- Death ----

struct DyingWorld : LifeWorld {
  explicit DyingWorld(bool no_spell_loss, std::optional<uint64_t> pool = std::nullopt) : LifeWorld(pool) {
    w.rule_options[7] = no_spell_loss ? 1 : 0;
    for (const uint8_t s : {0, 3, 16}) {
      const uint16_t t = *grant_vn1_seat_token(w, 0, s);
      add_ring_token(w.vn1_acq, 0, t);
    }
    set_seat_state(w, 0, 1);
  }
  TickPose at(int16_t z) const { return TickPose{kLifeAt, kLifeAt, z, 0, 0, 0}; }
  std::vector<const Entity*> live(uint8_t class64, uint8_t model) const {
    std::vector<const Entity*> out;
    for (const Entity& e : w.g.ent)
      if (e.class64 == class64 && e.model65 == model && (e.flags & kEntHidden) == 0) out.push_back(&e);
    return out;
  }
};

TEST(SimSeatLife, DyingSeatPuffsUntilItReachesTerrainPlus128) {
  DyingWorld dw(true);
  const int16_t floor = kLifeGround * 32 + 128;
  seat_death_phase(dw.w, 0, dw.at(static_cast<int16_t>(floor + 1)), false);
  EXPECT_EQ(seat_state(dw.w, 0), 1);
  EXPECT_EQ(dw.live(kClassEffect, 1).size(), 1u);
  EXPECT_EQ(dw.live(kClassEffect, 1)[0]->id24, dw.w.g.human_tag[0]);
  seat_death_phase(dw.w, 0, dw.at(floor), false);
  EXPECT_EQ(seat_state(dw.w, 0), 2);
  EXPECT_EQ(dw.live(kClassEffect, 40).size(), 1u);  // the grave
}

TEST(SimSeatLife, NoSpellLossDropsOneJarPerTokenAndKeepsTheSpells) {
  DyingWorld dw(true);
  const auto ring = dw.w.player[0].ring_tokens;
  dw.w.g.player_mail[0].slots[2].amt = 99;
  thing(dw.w.g, dw.vaskel).mail(3).amt = 77;
  seat_death_phase(dw.w, 0, dw.at(0), false);
  EXPECT_EQ(dw.w.player[0].ring_tokens, ring);
  const auto jars = dw.live(kClassVn1Spell, 0).size() + dw.live(kClassVn1Spell, 3).size() + dw.live(kClassVn1Spell, 16).size();
  EXPECT_EQ(jars, 6u);  // three owned tokens, three jars
  for (const Entity& e : dw.w.g.ent) {
    if (e.class64 != kClassVn1Spell || e.f70 != 3) continue;
    EXPECT_GE(e.f26, 200);
    EXPECT_LE(e.f26, 289);
    EXPECT_LE(std::abs(int{static_cast<int16_t>(static_cast<uint16_t>(e.x - kLifeAt))}), 256);
  }
  for (const uint16_t t : ring)
    if (t != 0) { EXPECT_TRUE((thing(dw.w.g, t).flags & 1u) != 0); }
  EXPECT_EQ(thing(dw.w.g, dw.vaskel).mail(3).amt, 0);
  EXPECT_TRUE(dw.w.g.vn2_recycle.empty());
}

// Killed by damage mail in the world tick, a seat kept by the no-spell-loss option drops a jar for
// each owned token of its acquisition list only: a lying jar that the list also names, and a
// token held by another tag, are not the seat's owned tokens, so they drop nothing.
TEST(SimSeatLife, TheTickDropsJarsOnlyForTheSeatsOwnedTokens) {
  LifeWorld lw;
  World& w = lw.w;
  w.rule_options[7] = 1;  // no spell loss
  w.player[0].grace = 0;  // the level's start grace has run out
  for (const uint8_t s : {0, 3}) add_ring_token(w.vn1_acq, 0, *grant_vn1_seat_token(w, 0, s));
  const uint16_t lying = *spawn_vn1_spell_token(w, 9, 0, kLifeAt + 3000, kLifeAt, 0);
  const uint16_t foreign = *spawn_vn1_spell_token(w, 7, 207, kLifeAt + 3000, kLifeAt, 0);
  thing(w.g, foreign).f144 = 999;
  add_ring_token(w.vn1_acq, 0, lying);
  add_ring_token(w.vn1_acq, 0, foreign);
  const uint16_t attacker = *ruv::test::spawn_test_thing(w, kClassScenery, 1, kLifeAt + 9000, kLifeAt);
  post_mail(w, MailTarget::player(0), 0, 20000, attacker);
  std::vector<TickInput> inputs(1);
  inputs[0].pose = TickPose{kLifeAt, kLifeAt, kLifeGround * 32 + 128, 0, 0, 0};  // at the floor
  for (int t = 0; t < 4 && seat_state(w, 0) != 2; ++t) world_tick_core(w, inputs);
  ASSERT_EQ(seat_state(w, 0), 2);
  std::vector<uint8_t> dropped;
  for (const Entity& e : w.g.ent)
    if (e.class64 == kClassVn1Spell && e.f70 == 3) dropped.push_back(e.model65);
  std::sort(dropped.begin(), dropped.end());
  EXPECT_EQ(dropped, (std::vector<uint8_t>{0, 3}));
}

TEST(SimSeatLife, NoJarWhenThePoolIsFull) {
  DyingWorld dw(true, 8);
  while (alloc_thing_slot(dw.w)) {
  }
  const std::vector<Entity> before = dw.w.g.ent;
  seat_death_phase(dw.w, 0, dw.at(0), false);
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i].class64 == kClassVn1Spell) { EXPECT_EQ(dw.w.g.ent[i].f70, before[i].f70); }
  EXPECT_EQ(seat_state(dw.w, 0), 2);
}

TEST(SimSeatLife, RetailScatterTurnsTheAcquisitionListIntoSpells) {
  for (const bool empty_list : {false, true}) {
    DyingWorld dw(false);
    if (empty_list) dw.w.vn1_acq[0].fill(0);
    seat_death_phase(dw.w, 0, dw.at(0), false);
    const auto& acq = dw.w.vn1_acq[0];
    EXPECT_EQ(std::vector<int32_t>(acq.begin(), acq.begin() + 4), std::vector<int32_t>({0, 3, 16, -1})) << empty_list;
    EXPECT_TRUE(std::all_of(acq.begin() + 3, acq.end(), [](int32_t e) { return e == -1; }));
    for (const uint8_t s : {0, 3, 16}) {
      EXPECT_EQ(dw.w.player[0].jar[s], 1);
      EXPECT_EQ(dw.w.player[0].ring_tokens[s], 0);
    }
    for (const Entity* e : dw.live(kClassVn1Spell, 3)) {
      EXPECT_EQ(e->f70, 3);
      EXPECT_EQ(e->flags & 1u, 0u);
      EXPECT_GE(e->f26, 200);
    }
  }
}

TEST(SimSeatLife, DeadSeatLosesItsKnockAndRespawnsOnRequest) {
  DyingWorld dw(true);
  seat_death_phase(dw.w, 0, dw.at(0), false);
  dw.w.g.player_knock[0] = SeatKnock{300, 50};
  seat_death_phase(dw.w, 0, dw.at(0), false);
  EXPECT_EQ(dw.w.g.player_knock[0].step, 0);
  EXPECT_EQ(dw.w.g.player_knock[0].heading, 300);
  EXPECT_EQ(seat_state(dw.w, 0), 2);
  seat_death_phase(dw.w, 0, dw.at(0), true);
  EXPECT_EQ(seat_state(dw.w, 0), 0);
}

// A seat lands dead beside three mana balls: its own on the ball chain, another wizard's on the
// chain, its own beyond the chain's watermark; the grave takes over the seat's balls. The dead seat
// then waits a tick with a knock strength of 50.
TEST(DISABLED_SimSeatLifeChild, GraveAndDeadWait) {
  DyingWorld dw(true);
  const uint16_t seat_tag = dw.w.g.human_tag[0];
  uint16_t balls[3] = {};
  const uint16_t owners[3] = {seat_tag, static_cast<uint16_t>(seat_tag + 1), seat_tag};
  for (int i = 0; i < 3; ++i) {
    balls[i] = *spawn_mana_ball(dw.w, static_cast<uint16_t>(kLifeAt + 2000 + 300 * i), kLifeAt, 500);
    thing(dw.w.g, balls[i]).f144 = owners[i];
  }
  ruv::test::rebuild_test_chains(dw.w);
  ASSERT_EQ(dw.w.g.ball_chain.ids, (std::vector<uint16_t>{balls[0], balls[1], balls[2]}));
  dw.w.g.ball_chain.cursor = 2;
  seat_death_phase(dw.w, 0, dw.at(kLifeGround * 32 + 128), false);
  const std::vector<const Entity*> graves = dw.live(kClassEffect, 40);
  if (graves.size() != 1) return child_report("graves " + std::to_string(graves.size()));
  const auto grave = static_cast<uint16_t>(graves[0] - dw.w.g.ent.data());
  std::string out = "balls";
  for (const uint16_t b : balls) {
    const uint16_t owner = thing(dw.w.g, b).f144;
    out += owner == grave ? " grave" : owner == seat_tag ? " seat" : " other";
  }
  dw.w.g.player_knock[0] = SeatKnock{300, 50};
  seat_death_phase(dw.w, 0, dw.at(0), false);
  child_report(out + " knock " + std::to_string(dw.w.g.player_knock[0].step));
}

TEST(SimSeatLife, GraveTakesOverTheSeatsBallsAndTheDeadWaitDropsTheKnock) {
  struct Case {
    const char* var;
    const char* out;
  };
  const Case cases[] = {
      {nullptr, "balls grave other seat knock 0\n"},
      {"RUV_NO_VN1_GRAVE_REPOINT_CHAIN", "balls grave other grave knock 0\n"},
      {"RUV_NO_VN1_DEAD_WAIT_KNOCK_CLEAR", "balls grave other seat knock 50\n"},
  };
  for (const Case& c : cases) {
    const auto r = c.var != nullptr ? run_child_test("DISABLED_SimSeatLifeChild.GraveAndDeadWait", {{c.var, ""}})
                                    : run_child_test("DISABLED_SimSeatLifeChild.GraveAndDeadWait", {});
    const char* label = c.var != nullptr ? c.var : "all fixes on";
    EXPECT_EQ(r.exit_code, 0) << label;
    EXPECT_EQ(r.out, c.out) << label;
  }
}

// ---- Respawn ----

TEST(SimSeatLife, RespawnPlaces) {
  struct Case {
    bool castle;
    bool marker;
    int seats;
    uint16_t x;
    int16_t z;
    bool banished;
    bool restart;
    bool won = false;        // the seat has won the level
    bool level_won = false;  // the world's level-won flag after the respawn
  };
  const uint16_t marker_x = 10 * 256 + 128;
  const Case cases[] = {
      {true, true, 1, kLifeAt, 500, false, false},  // the castle's own z
      {false, true, 1, marker_x, kLifeGround * 32 + 256, false, true},
      {false, false, 1, 128, kLifeGround * 32 + 256, false, true},
      {false, true, 2, 0, 0, true, false},
      {false, true, 1, marker_x, kLifeGround * 32 + 256, false, false, true, true},  // a winner ends the level
      {true, true, 1, kLifeAt, 500, false, false, true, false},
  };
  for (const Case& c : cases) {
    LifeWorld lw;
    if (c.seats == 2) { ASSERT_TRUE(add_seat(lw.w, 3)); }
    if (c.castle) lw.castle();
    if (c.marker) lw.w.start_markers[0] = StartMarker{1, 10, 12};
    set_seat_state(lw.w, 0, 2);
    set_seat_life(lw.w, 0, -3);
    lw.w.g.vn2_recycle = {5};
    lw.w.won[0] = c.won ? 1 : 0;
    respawn_seat(lw.w, 0);
    const SeatRecord& r = lw.w.player[0];
    EXPECT_EQ(r.banished != 0, c.banished);
    EXPECT_EQ(lw.w.lost != 0, c.restart);
    EXPECT_EQ(lw.w.pending_restart != 0, c.restart);
    EXPECT_EQ(lw.w.level_won != 0, c.level_won);
    if (c.banished) continue;
    const PendingRespawn& p = lw.w.pending_respawn[0];
    EXPECT_EQ(p.present, 1);
    EXPECT_EQ(p.x, static_cast<float>(c.x) / 256.0f);
    EXPECT_EQ(p.z, static_cast<float>(c.z) / 256.0f);
    EXPECT_EQ(seat_state(lw.w, 0), 0);
    EXPECT_EQ(lw.life(), 10000);
    EXPECT_EQ(lw.mana(), 1000);
    EXPECT_EQ(seat_mana_capacity(lw.w, 0), 1000);
    EXPECT_EQ(r.grace, 100);
    EXPECT_TRUE(lw.w.g.vn2_recycle.empty());
    EXPECT_EQ(lw.sounds(14), 1u);
  }
}

// The killer record goes at a respawn in the first game and stays in the second (by default); the
// castle reprices the seat's Create Castle by its level (level 3: 40000, its mana per recharge
// tick with it).
TEST(SimSeatLife, RespawnClearsTheKillerAndRepricesCreateCastle) {
  {
    LifeWorld lw;
    lw.castle(3);
    const uint16_t token = *grant_vn1_seat_token(lw.w, 0, 16);
    thing(lw.w.g, token).f50 = 100;
    set_seat_vaskel_f26(lw.w, 0, 77);
    set_seat_state(lw.w, 0, 2);
    set_seat_life(lw.w, 0, -3);
    respawn_seat(lw.w, 0);
    EXPECT_EQ(seat_vaskel_f38(lw.w, 0), 0);
    EXPECT_EQ(thing(lw.w.g, token).f136, 40000);
    EXPECT_EQ(thing(lw.w.g, token).f140, 400);
  }
  {
    World w = ruv::test::make_vn2_test_world();
    ruv::test::add_test_vaskel(w, 0, kLifeAt, kLifeAt, 500);
    set_seat_vaskel_f26(w, 0, 77);
    set_seat_state(w, 0, 2);
    respawn_seat(w, 0);
    EXPECT_EQ(seat_state(w, 0), 0);
    EXPECT_EQ(seat_vaskel_f38(w, 0), 77);
  }
}

TEST(SimSeatLife, RespawnBringsKeptTokensAlongOrRegrantsScatteredSpells) {
  for (const bool kept : {true, false}) {
    DyingWorld dw(kept);
    dw.castle();
    thing(dw.w.g, dw.w.g.castle_reg[0]).x = 5000;
    seat_death_phase(dw.w, 0, dw.at(0), false);
    respawn_seat(dw.w, 0);
    const auto& ring = dw.w.player[0].ring_tokens;
    for (const uint8_t s : {0, 3, 16}) {
      ASSERT_NE(ring[s], 0) << kept;
      EXPECT_EQ(thing(dw.w.g, ring[s]).x, 5000) << kept << int{s};
    }
  }
}

// ---- Hand casting through the session ----

// Seat 0 of a first-game world in a session, holding a token of each spell (hand 0 the first, hand
// 1 the second when there is one), its castle (level 1) standing away from it with the purse
// `castle_mana`, which also lifts the seat's capacity in the tick's census; its own purse `mana`.
struct HandSession {
  SimSession s;
  std::vector<uint16_t> tokens;
  HandSession(std::vector<uint8_t> spells, int32_t castle_mana, int32_t mana, uint8_t hand_map_option = 0)
      : s(session_default()) {
    LifeWorld lw;
    World& w = lw.w;
    ruv::test::install_castle_shapes(w, {ruv::test::solid_test_shape(3, 3, 7)});  // the castle steps
    const uint16_t castle = lw.castle(1);
    thing(w.g, castle).f140 = castle_mana;
    thing(w.g, castle).x = kLifeAt + 4000;  // away from the seat: no castle regeneration
    w.rule_options[11] = hand_map_option;
    for (const uint8_t spell : spells) {
      tokens.push_back(*grant_vn1_seat_token(w, 0, spell));
      add_ring_token(w.vn1_acq, 0, tokens.back());
    }
    SeatRecord& r = w.player[0];
    r.hand0_present = 1;
    r.hand0_spell = spells.at(0);
    if (spells.size() > 1) {
      r.hand1_present = 1;
      r.hand1_spell = spells[1];
    }
    thing(w.g, lw.vaskel).f136 = 1000 + castle_mana;
    set_seat_mana(w, 0, mana);
    s = ruv::test::start_test_session(std::move(w));
  }
  World& w() { return *s.world; }
  void press(bool left, bool right) {
    FlightInput in;
    in.fire_left = left;
    in.fire_right = right;
    session_step_single(s, in);
  }
  size_t sounds(uint8_t id) {
    return static_cast<size_t>(
        std::count_if(w().g.sounds.begin(), w().g.sounds.end(), [&](const SoundRequest& r) { return r.sound == id; }));
  }
};

// Invisible wants its castle to hold 50000: with 40000 the press is refused (sound 29, nothing
// armed, nothing charged); with 60000 it casts at once, charges 5000 and cloaks the seat.
TEST(SimVn1HandCast, InvisibleIsRefusedForWantOfCastleMana) {
  for (const int32_t castle_mana : {40000, 60000}) {
    HandSession h({12}, castle_mana, 20000);
    h.press(true, false);
    const bool cast = castle_mana >= 50000;
    EXPECT_EQ(h.sounds(29), cast ? 0u : 1u) << castle_mana;
    EXPECT_EQ(thing(h.w().g, h.tokens[0]).f26 > 0, cast) << castle_mana;
    EXPECT_EQ(seat_invisible_flag(h.w(), 0), cast) << castle_mana;
    EXPECT_EQ(h.w().player[0].income < 0, cast) << castle_mana << ": only a cast is charged";
  }
}

// Both hands pressed in one tick, Fireball in the left and Possess in the right: the seat's cast
// hand is the last one set (the right), so both shots leave from its right side, unless the
// hand-map option records each token's hand: then the Fireball leaves from the left. Reports each
// shot's side: its x against the seat's (heading 0: right is +x).
std::string hand_sides(uint8_t option) {
  HandSession h({0, 3}, 0, 1000, option);
  const uint16_t seat_x = kLifeAt;
  h.press(true, true);
  std::string out;
  for (const Entity& e : h.w().g.ent)
    if (e.class64 == kClassShot)
      out += "m" + std::to_string(e.model65) + (static_cast<int16_t>(static_cast<uint16_t>(e.x - seat_x)) < 0 ? "L " : "R ");
  return out;
}

TEST(SimVn1HandCast, TheHandMapRemembersEachTokensHand) {
  EXPECT_EQ(hand_sides(0), "m0R m1R ");
  EXPECT_EQ(hand_sides(1), "m0L m1R ");
}

// Beyond Sight (3000) is launched by its token: the hand checks the purse it had before the tick's
// mana step and arms the token, whose step checks the purse after it and charges; with
// RUV_NO_VN1_BEYOND_SIGHT_TOKEN the hand casts it at once, checked and charged at the press. A
// purse of 2000: by token nothing happens, by hand the press is refused aloud (sound 29). A purse
// of 20000 above a capacity of 1000 (no castle mana), cut by the mana step: by token the step
// fizzles aloud, by hand it is cast. With a capacity of 11000 both cast: the token recharging,
// 3000 charged, the sight up.
std::string sight_routes() {
  struct Case {
    int32_t castle_mana, mana;
  };
  std::string out;
  for (const Case c : {Case{10000, 2000}, Case{0, 20000}, Case{10000, 20000}}) {
    HandSession h({5}, c.castle_mana, c.mana);
    h.press(true, false);
    out += std::to_string(c.mana) + "/" + std::to_string(1000 + c.castle_mana) + ": refused=" +
           std::to_string(h.sounds(29)) + " timer=" + std::to_string(thing(h.w().g, h.tokens[0]).f26) +
           " income=" + std::to_string(h.w().player[0].income) +
           " sight=" + std::to_string(h.w().player[0].beyond_sight_on) + "; ";
  }
  return out;
}

TEST(DISABLED_SimVn1HandCastChild, SightRoutes) { child_report(sight_routes()); }

TEST(SimVn1HandCast, BeyondSightByTokenOrByHand) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn1HandCastChild.SightRoutes", {}).out,
            "2000/11000: refused=0 timer=0 income=100 sight=0; 20000/1000: refused=1 timer=0 income=100 sight=0; "
            "20000/11000: refused=0 timer=100 income=-3000 sight=1; \n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn1HandCastChild.SightRoutes", {{"RUV_NO_VN1_BEYOND_SIGHT_TOKEN", "1"}}).out,
            "2000/11000: refused=1 timer=0 income=100 sight=0; 20000/1000: refused=0 timer=100 income=-3000 sight=1; "
            "20000/11000: refused=0 timer=100 income=-3000 sight=1; \n");
}

}  // namespace

// ---- A first-game seat end to end through the session ----

namespace {

size_t live_things_of(const World& w, uint8_t class64, uint8_t model) {
  return static_cast<size_t>(std::count_if(w.g.ent.begin(), w.g.ent.end(), [&](const Entity& e) {
    return e.class64 == class64 && e.model65 == model && (e.flags & kEntHidden) == 0;
  }));
}

// A first-game Fireball is armed on the press of its hand's button: held, its recharge timer runs
// down. While a capture is replayed (its flag restored with the recording's world scalars) the
// held button counts as the press on every tick, so the timer is armed again each tick. Either
// hand, the right one holding Fireball by the seat's pick.
TEST(SimSeatLifeSession, AHeldButtonPressesOnEveryTickOfACapture) {
  for (const bool capture : {false, true}) {
    for (const uint8_t hand : {0, 1}) {
      const std::string what = std::string(capture ? "capture" : "play") + ", hand " + std::to_string(hand);
      ruv::test::Vn1LevelSetup setup;
      setup.pool_slots = 64;
      setup.markers[0] = std::pair<uint8_t, uint8_t>{40, 40};
      setup.starting_spells = {0};
      World w = ruv::test::make_test_vn1_level(setup);
      if (capture) {
        WorldScalars scalars = capture_world_scalars(w);
        scalars.strict_retail = 1;
        restore_world_scalars(w, scalars);
      }
      const uint16_t fireball = w.player[0].ring_tokens[0];
      ASSERT_NE(fireball, 0) << what;
      SeatPose pose = ruv::test::parked_test_seat_pose(w);
      SeatCommands held;
      (hand == 0 ? held.fire_left : held.fire_right) = true;
      if (hand == 1) held.equip_right = 0;
      std::vector<int> timers;
      for (int t = 0; t < 3; ++t) {
        ruv::test::tick_test_world(w, pose, held);
        held.equip_right.reset();
        timers.push_back(thing(w.g, fireball).f26);
      }
      // Armed to 5 by the seat's dispatch, the token's own step then counts it down once.
      if (capture) {
        EXPECT_EQ(timers, (std::vector<int>{4, 4, 4})) << what;
      } else {
        EXPECT_EQ(timers, (std::vector<int>{4, 3, 2})) << what;
      }
    }
  }
}

TEST(SimSeatLifeSession, SetUpFlyCastRegainDieAndRespawn) {
  World w = ruv::test::make_test_world({.game = GameId::vn1, .pool_slots = 600, .ground = kLifeGround});
  w.g.assets.rings = ruv::test::chebyshev_rings();
  ruv::test::install_test_sprite_sizes(w);
  ruv::test::install_test_model_table(w);
  ruv::test::install_castle_shapes(w, {ruv::test::solid_test_shape(3, 3, 7)});  // the castles step
  w.start_markers[0] = StartMarker{1, 40, 40};
  w.rule_options[7] = 1;  // no spell loss
  std::array<RivalConfigVn1, 8> none{};
  for (RivalConfigVn1& c : none) c.spells[0] = 2;
  setup_vn1_rivals_by_wizard(w, std::vector<uint8_t>{23, 0}, none, 0);
  const uint16_t vaskel = w.vn1_seat_vaskels[0];
  ASSERT_NE(vaskel, 0);
  const uint16_t fireball = w.player[0].ring_tokens[0], rapid = w.player[0].ring_tokens[23];
  ASSERT_NE(fireball, 0);
  ASSERT_LT(fireball, rapid);  // made in book_order
  SeatRecord& r = w.player[0];
  r.hand0_present = r.hand1_present = 1;
  r.hand0_spell = 0;
  r.hand1_spell = 23;
  r.grace = 0;
  thing(w.g, vaskel).f136 = 1000000;
  set_seat_mana(w, 0, 1000000);

  SimSession s = session_new(std::move(w));
  World& sw = *s.world;
  FlightInput in;
  in.thrust = 1.0f;
  in.fire_left = in.fire_right = true;
  const uint16_t x0 = thing(sw.g, vaskel).x, y0 = thing(sw.g, vaskel).y;
  std::vector<int> fire_timers, rapid_timers;
  for (int t = 0; t < 4; ++t) {
    session_step_single(s, in);
    fire_timers.push_back(thing(sw.g, fireball).f26);
    rapid_timers.push_back(thing(sw.g, rapid).f26);
  }
  // Fireball armed on the press only: its timer runs down; Rapid Fireball is armed again each tick.
  EXPECT_GT(fire_timers[0], 0);
  EXPECT_LT(fire_timers[1], fire_timers[0]);
  EXPECT_LT(fire_timers[2], fire_timers[1]);
  EXPECT_EQ(rapid_timers[1], rapid_timers[0]);
  EXPECT_EQ(rapid_timers[3], rapid_timers[0]);
  EXPECT_GT(live_things_of(sw, kClassShot, 0) + live_things_of(sw, kClassShot, 23), 0u);
  EXPECT_TRUE(thing(sw.g, vaskel).x != x0 || thing(sw.g, vaskel).y != y0) << "it flew";

  in = FlightInput{};
  session_step_single(s, in);
  set_seat_mana(sw, 0, 500);
  session_step_single(s, in);
  const int32_t m1 = seat_mana_mirrored(sw, 0);
  session_step_single(s, in);
  EXPECT_EQ(seat_mana_mirrored(sw, 0) - m1, 100) << "100 mana a tick away from castle and shrine";

  // Damage mail kills it; it falls to terrain + 128 and lands dead with a jar per token and a grave.
  post_mail(sw, MailTarget::player(0), 0, 20000, 1);
  int ticks = 0;
  while (seat_state(sw, 0) != 2 && ticks < 400) {
    session_step_single(s, in);
    ++ticks;
  }
  ASSERT_EQ(seat_state(sw, 0), 2);
  EXPECT_EQ(thing(sw.g, vaskel).z, kLifeGround * 32 + 128);
  size_t jars = 0;
  for (const Entity& e : sw.g.ent) {
    if (e.class64 != kClassVn1Spell || e.f70 != 3 || (e.flags & kEntHidden) != 0) continue;
    ++jars;
    EXPECT_GE(e.f26, 190);  // 200..289 when dropped, counted down since
    EXPECT_LE(e.f26, 289);
  }
  EXPECT_EQ(jars, 2u);
  EXPECT_EQ(live_things_of(sw, kClassEffect, 40), 1u);
  EXPECT_EQ(sw.player[0].ring_tokens[0], fireball) << "no spell loss: the seat keeps its tokens";

  // Respawn with a castle: at the castle, and mail during the grace is wiped.
  const uint16_t castle = *ruv::test::spawn_test_thing(sw, kClassWizard, 2, 5000, 6000, 700);
  thing(sw.g, castle).id24 = sw.g.human_tag[0];
  thing(sw.g, castle).f26 = 1;
  sw.g.castle_reg[0] = castle;
  in.respawn = true;
  session_step_single(s, in);
  in.respawn = false;
  EXPECT_EQ(seat_state(sw, 0), 0);
  EXPECT_EQ(sw.player[0].grace, 100);
  session_step_single(s, in);
  EXPECT_EQ(thing(sw.g, vaskel).x, 5000);
  EXPECT_EQ(thing(sw.g, fireball).x, 5000) << "the kept tokens come along";
  post_mail(sw, MailTarget::player(0), 0, 20000, 1);
  session_step_single(s, in);
  EXPECT_EQ(seat_life_mirrored(sw, 0), 10000);
  EXPECT_EQ(sw.lost, 0);

  // Without a castle a lone seat restarts the level.
  thing(sw.g, castle).flags |= kEntHidden;
  sw.g.castle_reg[0] = 0;
  set_seat_life(sw, 0, -1);
  sw.player[0].grace = 0;
  for (int t = 0; t < 400 && seat_state(sw, 0) != 2; ++t) session_step_single(s, in);
  ASSERT_EQ(seat_state(sw, 0), 2);
  in.respawn = true;
  session_step_single(s, in);
  EXPECT_EQ(seat_state(sw, 0), 0);
  EXPECT_EQ(sw.lost, 1);
  EXPECT_EQ(sw.pending_restart, 1);
}

// A first-game seat that loses its spells on death (no no-spell-loss option), Fireball and Rapid
// Fireball held, the second in its marked form (flags bit 18), killed by damage mail in the session:
// its tokens scatter and their spells wait in its jar bytes, their numbers in the ring slots. The
// respawn key brings it back at its castle and regrants each waiting spell there: a new token at the
// castle's point, owned (bit 0), in the ring slot its spell waited in; the marked one marked again
// (bit 18, sprite 280) and its mark used up. While a capture is replayed (the strict order, which
// only the respawn reaches) the tokens are made in their held state 3 x spell and the mark stays.
TEST(SimSeatLifeSession, RespawnRegrantsTheWaitingSpellsAtTheCastle) {
  for (const uint8_t strict : {0, 1}) {
    SCOPED_TRACE(int{strict});
    World w = ruv::test::make_test_world({.game = GameId::vn1, .pool_slots = 600, .ground = kLifeGround});
    w.g.assets.rings = ruv::test::chebyshev_rings();
    ruv::test::install_test_sprite_sizes(w);
    ruv::test::install_test_model_table(w);
    ruv::test::install_castle_shapes(w, {ruv::test::solid_test_shape(3, 3, 7)});
    w.start_markers[0] = StartMarker{1, 40, 40};
    std::array<RivalConfigVn1, 8> none{};
    for (RivalConfigVn1& c : none) c.spells[0] = 2;
    setup_vn1_rivals_by_wizard(w, std::vector<uint8_t>{23, 0}, none, 0);
    const uint16_t fireball = w.player[0].ring_tokens[0], rapid = w.player[0].ring_tokens[23];
    ASSERT_NE(fireball, 0);
    ASSERT_NE(rapid, 0);
    thing(w.g, rapid).flags |= 0x40000;
    w.player[0].grace = 0;
    const uint16_t castle = *ruv::test::spawn_test_thing(w, kClassWizard, 2, 5000, 6000, 700);
    thing(w.g, castle).id24 = w.g.human_tag[0];
    thing(w.g, castle).f26 = 1;
    w.g.castle_reg[0] = castle;
    w.strict_retail = strict;

    SimSession s = session_new(std::move(w));
    World& sw = *s.world;
    FlightInput in;
    post_mail(sw, MailTarget::player(0), 0, 20000, 1);
    for (int t = 0; t < 400 && seat_state(sw, 0) != 2; ++t) session_step_single(s, in);
    ASSERT_EQ(seat_state(sw, 0), 2);
    const auto& ring = sw.vn1_acq[0];
    const auto slot_of = [&](int32_t v) { return std::find(ring.begin(), ring.end(), v) - ring.begin(); };
    const auto fireball_slot = slot_of(0), rapid_slot = slot_of(23);
    ASSERT_LT(rapid_slot, 24) << "the spell waits in its ring slot";
    ASSERT_LT(fireball_slot, 24);
    EXPECT_EQ(std::vector<int>({sw.player[0].jar[0], sw.player[0].jar[23], sw.player[0].spell_marks[23]}),
              std::vector<int>({1, 1, 1}));

    in.respawn = true;
    session_step_single(s, in);
    EXPECT_EQ(seat_state(sw, 0), 0);
    for (const uint8_t spell : {0, 23}) {
      SCOPED_TRACE(int{spell});
      const uint16_t token = sw.player[0].ring_tokens[spell];
      ASSERT_NE(token, 0);
      const Entity& t = thing(sw.g, token);
      const Entity& c = thing(sw.g, castle);
      EXPECT_EQ(std::vector<int>({t.x, t.y, t.z}), std::vector<int>({c.x, c.y, c.z})) << "at the castle";
      EXPECT_EQ(t.flags & 1u, 1u) << "owned";
      EXPECT_EQ(ring[static_cast<size_t>(spell == 0 ? fireball_slot : rapid_slot)], token) << "in its ring slot";
      EXPECT_EQ(sw.player[0].jar[spell], 0);
      EXPECT_EQ((t.flags & 0x40000u) != 0, spell == 23);
      if (spell == 23) {
        EXPECT_EQ(t.type86, 280);
      }
      if (strict != 0) {
        EXPECT_EQ(t.f70, 3 * spell) << "the strict order's held state";
      }
    }
    EXPECT_EQ(sw.player[0].spell_marks[23], strict ? 1 : 0) << "used up, but for the strict order";
  }
}

}  // namespace

}  // namespace seat_life_test
