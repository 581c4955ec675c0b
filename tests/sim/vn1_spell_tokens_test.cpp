#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/tick.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/spells.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn1_spell_tokens_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;

constexpr uint16_t kAt = 80 * 256 + 128;

// Seat 0 with a vaskel and 100000 mana, its tokens granted by the seat's own rule.
struct SeatWorld {
  World w;
  uint16_t vaskel = 0;
  explicit SeatWorld(GameId game = GameId::vn1, std::optional<uint64_t> pool = std::nullopt)
      : w(make_test_world({.game = game, .pool_slots = pool, .ground = 3})) {
    w.g.assets.rings = ruv::test::chebyshev_rings();
    ruv::test::install_test_sprite_sizes(w);
    std::fill(w.g.t.type.begin(), w.g.t.type.end(), 1);
    vaskel = *ruv::test::add_test_vaskel(w, 0, kAt, kAt, 500);
    set_seat_mana(w, 0, 100000);
    w.vn1_cast_pose[0] = CastPose{kAt, kAt, 500, 512, 0, 0};
  }
  uint16_t token(uint8_t spell) {
    const uint16_t t = *grant_vn1_seat_token(w, 0, spell);
    return t;
  }
  // Arms the token as a hand cast does and runs `ticks` steps; the timer after each.
  std::vector<int> run(uint16_t t, uint8_t spell, int ticks, bool arm = true) {
    if (arm) thing(w.g, t).f26 = static_cast<int16_t>(vn1_spell_row(w.game, spell).recharge);
    std::vector<int> timers;
    for (int i = 0; i < ticks; ++i) {
      cast_from_spell_tokens(w, 0, t, spell);
      timers.push_back(thing(w.g, t).f26);
    }
    return timers;
  }
  int32_t income() const { return w.player[0].income; }
  size_t count(uint8_t class64) const {
    return static_cast<size_t>(std::count_if(w.g.ent.begin(), w.g.ent.end(), [&](const Entity& e) {
      return e.class64 == class64 && (e.flags & kEntHidden) == 0;
    }));
  }
  size_t sounds(uint8_t id) const {
    return static_cast<size_t>(
        std::count_if(w.g.sounds.begin(), w.g.sounds.end(), [&](const SoundRequest& s) { return s.sound == id; }));
  }
};

TEST(SimVn1SpellTokens, TokenRowsOfBothGames) {
  struct Case {
    GameId game;
    uint8_t spell;
    int32_t cost;
    uint16_t duration, recharge;
    int32_t price;
  };
  const Case cases[] = {
      {GameId::vn1, 0, 200, 125, 5, 40},          {GameId::vn1, 20, 5000, 24464, 51, 98},
      {GameId::vn1uf, 20, 5000, 5000, 26, 192},   {GameId::vn1uf, 22, 75000, 7000, 101, 742},
      {GameId::vn1, 15, 1000, 500, 2, 500},       {GameId::vn1, 16, 1000, 10000, 101, 9},
  };
  for (const Case& c : cases) {
    SeatWorld s(c.game);
    const Entity& t = thing(s.w.g, s.token(c.spell));
    EXPECT_EQ(t.f136, c.cost) << int{c.spell};
    EXPECT_EQ(t.f44, c.duration) << int{c.spell};
    EXPECT_EQ(t.f50, c.recharge) << int{c.spell};
    EXPECT_EQ(t.f140, c.price) << int{c.spell};
  }
  SeatWorld s;
  EXPECT_FALSE(spawn_vn1_spell_token(s.w, 24, 0, kAt, kAt, 0));
}

TEST(SimVn1SpellTokens, SeatCanCast) {
  struct Case {
    const char* name;
    uint8_t spell;
    int32_t mana;
    uint8_t state = 0;
    bool grant = false, regrant = false;
    int32_t castle_mana = -1;  // -1: no castle
    bool can;
  };
  const Case cases[] = {
      {"no castle need", 0, 0, 0, false, false, -1, true},
      {"negative mana", 0, -1, 0, false, false, -1, false},
      {"negative mana in grant mode", 0, -1, 0, true, false, -1, true},
      {"dying", 0, 5000, 1, false, false, -1, false},
      {"castle need, no castle", 6, 5000, 0, false, false, -1, false},
      {"castle need, castle short", 6, 5000, 0, false, false, 119999, false},
      {"castle need met", 6, 5000, 0, false, false, 120000, true},
      {"castle need, regrant mark", 6, 5000, 0, false, true, -1, true},
  };
  for (const Case& c : cases) {
    SeatWorld s;
    const uint16_t t = s.token(c.spell);
    set_seat_mana(s.w, 0, c.mana);
    if (c.state != 0) set_seat_state(s.w, 0, c.state);
    s.w.grant_mode = c.grant ? 1 : 0;
    if (c.regrant) thing(s.w.g, t).flags |= 0x40000;
    if (c.castle_mana >= 0) {
      const uint16_t castle = *spawn_castle(s.w, kAt + 3000, kAt);
      thing(s.w.g, castle).f140 = c.castle_mana;
      s.w.g.castle_reg[s.w.g.human_seat[0]] = castle;
    }
    EXPECT_EQ(seat_can_cast_vn1(s.w, 0, c.spell), c.can) << c.name;
  }
}

TEST(SimVn1SpellTokens, CastTimelines) {
  // Fireball: launched and charged on the recharge tick, then counted down.
  SeatWorld f;
  const uint16_t fire = f.token(0);
  EXPECT_EQ(f.run(fire, 0, 6), (std::vector<int>{4, 3, 2, 1, 0, 0}));
  EXPECT_EQ(f.income(), -200);
  EXPECT_EQ(f.count(kClassShot), 1u);
  // Refused on the recharge tick (mana below the cost): sound 29, the timer cut to 1.
  SeatWorld r;
  const uint16_t poor = r.token(0);
  set_seat_mana(r.w, 0, 199);
  EXPECT_EQ(r.run(poor, 0, 2), (std::vector<int>{0, 0}));
  EXPECT_EQ(r.sounds(29), 1u);
  EXPECT_EQ(r.count(kClassShot), 0u);
  // Per-tick gate: a seat that dies while the token recharges fizzles.
  SeatWorld g;
  const uint16_t gated = g.token(7);
  g.w.grant_mode = 1;
  EXPECT_EQ(g.run(gated, 7, 1), (std::vector<int>{10}));
  g.w.grant_mode = 0;
  set_seat_state(g.w, 0, 1);
  EXPECT_EQ(g.run(gated, 7, 1, false), (std::vector<int>{0}));
  EXPECT_EQ(g.sounds(29), 1u);
  // Shield: a self spell that still charges on its recharge tick and holds the flag while active.
  SeatWorld s;
  const uint16_t shield = s.token(4);
  s.run(shield, 4, 1);
  EXPECT_EQ(s.income(), -2000);
  EXPECT_TRUE(seat_shield_flag(s.w, 0));
  EXPECT_EQ(s.count(kClassShot), 0u);
  // Accelerate: sound 19 and speed 240 on the charge tick, 160 after, 80 when it runs out.
  SeatWorld a;
  const uint16_t accel = a.token(2);
  a.run(accel, 2, 1);
  EXPECT_EQ(a.sounds(19), 1u);
  EXPECT_EQ(a.w.speed_request[0], (OptPair16{1, 240, 0}));
  EXPECT_EQ(a.w.vn1_cast_pose[0].word, 240);
  a.run(accel, 2, 1, false);
  EXPECT_EQ(a.w.speed_request[0], (OptPair16{1, 160, 0}));
  thing(a.w.g, accel).f26 = 1;
  a.run(accel, 2, 1, false);
  EXPECT_EQ(a.w.speed_request[0], (OptPair16{1, 80, 0}));
  EXPECT_EQ(a.income(), -1000);
  // Accelerate Backwards: negative speeds.
  SeatWorld b;
  const uint16_t back = b.token(21);
  b.run(back, 21, 1);
  EXPECT_EQ(static_cast<int16_t>(b.w.speed_request[0].a), -240);
  // Teleport: the halt flag on the tick it runs out.
  SeatWorld t;
  const uint16_t tele = t.token(10);
  t.w.grant_mode = 1;
  thing(t.w.g, tele).f26 = 2;
  t.run(tele, 10, 1, false);
  EXPECT_EQ(t.w.stop_request[0], 0);
  t.run(tele, 10, 1, false);
  EXPECT_EQ(t.w.stop_request[0], 1);
  // Rebound: the record, the vaskel's flag bit 15 and the per-seat byte follow the token.
  SeatWorld rb;
  const uint16_t reb = rb.token(14);
  rb.w.grant_mode = 1;
  rb.run(reb, 14, 1);
  EXPECT_EQ(rb.w.player[0].rebound_on, 1);
  EXPECT_NE(thing(rb.w.g, rb.vaskel).flags & kEntRebound, 0u);
  EXPECT_EQ(rb.w.g.player_rebound_reg[0], 1);
  // Beyond Sight: the sight byte while active.
  SeatWorld bs;
  const uint16_t sight = bs.token(5);
  bs.run(sight, 5, 1);
  EXPECT_EQ(bs.w.player[0].beyond_sight_on, 1);
  thing(bs.w.g, sight).f26 = 1;
  bs.run(sight, 5, 1, false);
  EXPECT_EQ(bs.w.player[0].beyond_sight_on, 0);
  // Heal at life 9800: life 10000 and the full price.
  SeatWorld h;
  const uint16_t heal = h.token(1);
  set_seat_life(h.w, 0, 9800);
  h.run(heal, 1, 1);
  EXPECT_EQ(seat_life_mirrored(h.w, 0), 10000);
  EXPECT_EQ(h.income(), -1000);
  EXPECT_EQ(h.sounds(25), 1u);
  EXPECT_EQ(h.w.player[0].heal_on, 1);
  h.run(heal, 1, 1, false);
  EXPECT_EQ(thing(h.w.g, heal).f26, 0) << "full life: the timer is cut to 1 and counted down";
  EXPECT_EQ(h.w.player[0].heal_on, 0);
}

// The seat's rebound bytes tick by tick (record, vaskel flag bit 15, per-seat byte, as one digit
// when they agree) for a Rebound token in the world tick: one whose timer runs out (from 2), and
// one that fizzles on its second tick when its castle's purse (9000, Rebound wants 8000) is
// drained. By default the rebound stays up on the tick the timer runs out and on a fizzle (the
// bit lags); with RUV_NO_VN1_REBOUND_BIT_LAG it follows the timer at once.
std::string rebound_lag_report() {
  std::string out;
  for (const bool fizzle : {false, true}) {
    SeatWorld s;
    ruv::test::install_castle_shapes(s.w, {ruv::test::solid_test_shape(3, 3, 7)});  // the castle steps
    const uint16_t castle = *ruv::test::spawn_test_thing(s.w, kClassWizard, 2, kAt + 8000, kAt, 0);
    Entity& c = thing(s.w.g, castle);
    c.id24 = s.w.g.human_tag[0];
    c.f26 = 1;
    c.f140 = 9000;
    rebuild_castle_table(s.w);
    const uint16_t rebound = s.token(14);
    s.w.vn1_acq[0][0] = rebound;
    thing(s.w.g, rebound).f26 = fizzle ? 50 : 2;
    std::vector<TickInput> inputs(1);
    inputs[0].pose = TickPose{kAt, kAt, 500, 0, 0, 0};
    out += fizzle ? "fizzle:" : "runs out:";
    for (int t = 0; t < 3; ++t) {
      if (fizzle && t == 1) thing(s.w.g, castle).f140 = 0;
      world_tick_core(s.w, inputs);
      const int record = s.w.player[0].rebound_on;
      const int vaskel = (thing(s.w.g, s.vaskel).flags & kEntRebound) != 0 ? 1 : 0;
      const int reg = s.w.g.player_rebound_reg[0];
      out += " " + (record == vaskel && vaskel == reg ? std::to_string(record) : "?");
    }
    out += "; ";
  }
  return out;
}

TEST(DISABLED_SimVn1SpellTokensChild, ReboundLag) { child_report(rebound_lag_report()); }

TEST(SimVn1SpellTokensTick, TheReboundBitLagsItsTokenByItsSwitch) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn1SpellTokensChild.ReboundLag", {}).out, "runs out: 1 1 0; fizzle: 1 1 0; \n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn1SpellTokensChild.ReboundLag", {{"RUV_NO_VN1_REBOUND_BIT_LAG", "1"}}).out,
            "runs out: 1 0 0; fizzle: 1 0 0; \n");
}

TEST(SimVn1SpellTokens, CreateCastle) {
  // The ball goes out on timer 101 (priced by the token's cost) and the timer becomes 100.
  SeatWorld c;
  const uint16_t t = c.token(16);
  thing(c.w.g, t).f136 = 2500;
  EXPECT_EQ(c.run(t, 16, 1), (std::vector<int>{100}));
  EXPECT_EQ(c.income(), -2500);
  EXPECT_EQ(c.sounds(15), 1u);
  EXPECT_EQ(c.count(kClassShot), 1u);
  // Timers other than 101 do nothing; 0 does nothing either.
  EXPECT_EQ(c.run(t, 16, 1, false), (std::vector<int>{100}));
  // A full pool: by default the cast is tried again on the next tick and the seat pays once.
  SeatWorld full(GameId::vn1, 40);
  const uint16_t t2 = full.token(16);
  while (alloc_thing_slot(full.w)) {
  }
  EXPECT_EQ(full.run(t2, 16, 3), (std::vector<int>{101, 101, 101}));
  EXPECT_EQ(full.income(), 0);
  // A dead seat fizzles.
  SeatWorld dead;
  const uint16_t t3 = dead.token(16);
  set_seat_state(dead.w, 0, 2);
  EXPECT_EQ(dead.run(t3, 16, 1), (std::vector<int>{0}));
  EXPECT_EQ(dead.sounds(29), 1u);
}

TEST(DISABLED_SimVn1SpellTokensChild, CastleDryPool) {
  SeatWorld full(GameId::vn1, 40);
  const uint16_t t = full.token(16);
  while (alloc_thing_slot(full.w)) {
  }
  const std::vector<int> timers = full.run(t, 16, 2);
  child_report(std::to_string(timers[0]) + " " + std::to_string(timers[1]) + " " + std::to_string(full.income()));
}

TEST(SimVn1SpellTokens, CastleDryPoolWithTheSwitchSet) {
  const auto r = run_child_test("DISABLED_SimVn1SpellTokensChild.CastleDryPool",
                                {{"RUV_NO_VN1_CASTLE_TOKEN_DRY_POOL_RETRY", ""}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "100 100 -1000\n") << "the retail charge stays and the cast is lost";
}

// The "[pin]" line (RUV_CASTLE_PIN_TRACE), checked by the trace snippet.
TEST(DISABLED_SimVn1SpellTokensChild, PinTrace) {
  SeatWorld c;
  const uint16_t t = c.token(16);
  c.run(t, 16, 1);
}

}  // namespace

namespace {

TEST(SimVn1SpellTokens, InvisibleCloaksOnItsCastTickAndBreaks) {
  SeatWorld s;
  const uint16_t cloak = s.token(12);
  s.w.grant_mode = 1;
  s.run(cloak, 12, 1);
  EXPECT_TRUE(seat_invisible_flag(s.w, 0)) << "cloaked on the cast tick (251)";
  EXPECT_EQ(s.w.g.player_invisible[0], 1);
  // Something else broke the cloak: the token fizzles to its end.
  set_seat_invisible(s.w, 0, false);
  EXPECT_EQ(s.run(cloak, 12, 1, false), (std::vector<int>{0}));
  EXPECT_EQ(s.w.g.player_invisible[0], s.w.ghost_option);
}

}  // namespace

}  // namespace vn1_spell_tokens_test
