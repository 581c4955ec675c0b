/*
 * Checks the per-tick behaviour of first-game effects: blasts, fire, the tether, the magnet,
 * drains, pulses and sprays. EffectWorld puts an effect and a receiver on flat land or water, and
 * a test steps only the effect, so mail piles up in the receiver unread and its amount shows how
 * often the effect has posted. Lifetimes are read from kEntHidden, and terrain changes from the
 * result of tick. The last test runs world_tick instead, because it needs the blasts thrown by a
 * spray to take steps of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/session_world.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/effect_tick.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn1_effect_tick_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

// The middle of cell 50, used for both axes.
constexpr uint16_t kAt = 50 * 256 + 128;
constexpr uint16_t kOwner = 900;

struct EffectWorld {
  World w;
  TickContext context{};
  explicit EffectWorld(bool land = true) : w(make_test_world({.ground = 3})) {
    // Sprays look up their cell offsets in these rings, so they must be in place before an effect
    // is stepped.
    w.g.assets.rings = ruv::test::chebyshev_rings();
    ruv::test::install_test_sprite_sizes(w);
    // Fills the whole map with one terrain code: 1 is land and 0 is water, which puts a fire out.
    std::fill(w.g.t.type.begin(), w.g.t.type.end(), land ? 1 : 0);
    w.g.seat_view[0] = SeatView{0, 0, 60000, 60000, 0, 0, 0, 0};
  }
  // The default height 96 is the ground, 3 steps of 32. The owner tag is set because blasts sign
  // their mail with it and not with their own index.
  uint16_t effect(uint8_t model, int16_t z = 96) {
    const uint16_t e = *spawn_effect_thing(w, model, kAt, kAt, z);
    thing(w.g, e).id24 = kOwner;
    return e;
  }
  uint16_t receiver(uint16_t x = kAt + 20, int16_t z = 96) {
    const uint16_t r = *spawn_test_thing(w, kClassCreature, 3, x, kAt, z);
    Entity& e = thing(w.g, r);
    // Without this flag the thing would not take part in area mail; the box of 100 makes it
    // overlap an effect 20 units away.
    e.flags |= kEntMail;
    e.f28 = 0xFFFF;
    e.f80 = e.f82 = e.f84 = 100;
    // Owned by itself, so it never shares the owner of the effects that are meant to hit it.
    e.id24 = r;
    return r;
  }
  bool tick(uint16_t e) { return tick_vn1_effect(w, e, context); }
  bool expired(uint16_t e) const { return (thing(w.g, e).flags & kEntHidden) != 0; }
};

TEST(SimVn1EffectTick, BlastWaitsOnItsTimerAndPostsOnce) {
  struct Case {
    int16_t timer;
    int waits;
  };
  // The blast posts once its timer is down to 4, so 7 waits 7 - 4 = 3 ticks, 5 waits one, and 4 or
  // less posts on the first tick.
  for (const Case c : {Case{0, 0}, Case{5, 1}, Case{7, 3}, Case{4, 0}}) {
    EffectWorld a;
    const uint16_t r = a.receiver();
    const uint16_t b = a.effect(0);
    thing(a.w.g, b).f26 = c.timer;
    for (int i = 0; i < c.waits; ++i) {
      a.tick(b);
      EXPECT_EQ(thing(a.w.g, r).mail0.amt, 0) << c.timer << " tick " << i;
    }
    a.tick(b);
    EXPECT_EQ(thing(a.w.g, r).mail0.amt, 400) << c.timer;
    EXPECT_EQ(thing(a.w.g, r).mail0.src, kOwner) << c.timer;
    a.tick(b);
    // Nobody reads the mail between ticks, so a second post would have shown as 800.
    EXPECT_EQ(thing(a.w.g, r).mail0.amt, 400) << c.timer << ": once";
  }
  // Life 8: nine live steps, expired on the tenth.
  EffectWorld a;
  const uint16_t b = a.effect(0);
  for (int i = 0; i < 9; ++i) {
    a.tick(b);
    EXPECT_FALSE(a.expired(b)) << i;
  }
  a.tick(b);
  EXPECT_TRUE(a.expired(b));
}

TEST(SimVn1EffectTick, BlastPaintsAndDigs) {
  struct Case {
    const char* name;
    uint8_t code;
    bool no_mail;
    bool changed;
  };
  const Case cases[] = {
      {"code 10 repainted", 10, false, true},
      {"code 10 repainted, no mail of its own", 10, true, true},
      {"code 11", 11, false, true},
      {"water", 0, false, false},
      {"code 20 left alone", 20, false, false},
      {"code 3, low and soft: dug", 3, false, true},
  };
  // The tick result says whether the terrain changed, and the receiver's mail is checked apart
  // from it: a blast over water still posts 400, and one with 0x10000 changes the ground without
  // posting.
  for (const Case& c : cases) {
    EffectWorld a;
    std::fill(a.w.g.t.type.begin(), a.w.g.t.type.end(), c.code);
    // A low angle value on every cell, so the terrain code alone separates the cases.
    std::fill(a.w.g.t.angle.begin(), a.w.g.t.angle.end(), 2);
    const uint16_t r = a.receiver();
    const uint16_t b = a.effect(0);
    if (c.no_mail) thing(a.w.g, b).flags |= 0x10000;
    EXPECT_EQ(a.tick(b), c.changed) << c.name;
    EXPECT_EQ(thing(a.w.g, r).mail0.amt, c.no_mail ? 0 : 400) << c.name;
  }
}

TEST(SimVn1EffectTick, FireGrowsSmokesAndDrowns) {
  EffectWorld a;
  const uint16_t f = a.effect(6);
  const uint16_t sprite = thing(a.w.g, f).type86;
  std::vector<int> grow;
  // The sprite advances one step per tick and stops at 7 above the first one, so ticks 7 to 9 give
  // the same value.
  for (int i = 0; i < 9; ++i) {
    a.tick(f);
    grow.push_back(thing(a.w.g, f).type86 - sprite);
  }
  EXPECT_EQ(grow, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 7, 7}));
  EXPECT_EQ(thing(a.w.g, f).z, 96) << "on the ground";

  // Over water: expires on its first tick, still posting its mail that tick (a tenth for trees).
  EffectWorld b(false);
  const uint16_t r = b.receiver(kAt + 20, 96);
  const uint16_t tree = *spawn_test_thing(b.w, kClassScenery, 0, kAt - 20, kAt, 96);
  thing(b.w.g, tree).flags |= kEntMail;
  thing(b.w.g, tree).f28 = 1;
  thing(b.w.g, tree).f80 = thing(b.w.g, tree).f82 = thing(b.w.g, tree).f84 = 100;
  const uint16_t wet = b.effect(6);
  b.tick(wet);
  EXPECT_TRUE(b.expired(wet));
  EXPECT_EQ(thing(b.w.g, r).mail0.amt, 50);
  // A tenth of the 50 that the creature gets.
  EXPECT_EQ(thing(b.w.g, tree).mail0.amt, 5);
}

TEST(SimVn1EffectTick, TetherMagnetAndQuietStates) {
  // The tether by default stays and posts channel-4 area mail, whatever became of its target.
  EffectWorld a;
  const uint16_t r = a.receiver(kAt + 20, 900);  // level with the tether's box
  const uint16_t t = a.effect(26);
  thing(a.w.g, t).f146 = r;
  // The target is dead before the first tick, which shows that the default tether neither expires
  // with it nor moves to it: its x stays at kAt although the target is 20 units east.
  thing(a.w.g, r).act_life = -1;
  a.tick(t);
  EXPECT_FALSE(a.expired(t));
  EXPECT_EQ(thing(a.w.g, r).mail4.amt, 200);
  EXPECT_EQ(thing(a.w.g, t).x, kAt);

  // The magnet overwrites channel 4 of every first-game ball within 3584 units.
  EffectWorld m;
  const uint16_t near = *spawn_test_thing(m.w, kClassEffect, 39, kAt + 3583, kAt, 0);
  // Each axis is within 3584, but 2 * 2600 * 2600 = 13520000 is more than 3584 * 3584 = 12845056,
  // so the reach is a circle and not a square.
  const uint16_t far = *spawn_test_thing(m.w, kClassEffect, 39, kAt + 2600, kAt + 2600, 0);
  const uint16_t other = *spawn_test_thing(m.w, kClassEffect, 40, kAt, kAt, 0);
  // Old mail in the slot shows that the magnet replaces it: the amount becomes 100, not 105.
  thing(m.w.g, near).mail4 = MailSlot{5, 6, 0};
  // The model 40 thing is in the chain and right at the magnet, so only its model can be the
  // reason it is skipped.
  m.w.g.ball_chain.ids = {near, far, other};
  const uint16_t magnet = *spawn_effect_thing(m.w, 54, kAt, kAt, 0);
  m.tick(magnet);
  EXPECT_EQ(thing(m.w.g, near).mail4, (MailSlot{100, magnet, 0}));
  EXPECT_EQ(thing(m.w.g, far).mail4.src, 0u) << "2600^2 * 2 is beyond 3584^2";
  EXPECT_EQ(thing(m.w.g, other).mail4.src, 0u);

  // State 21 and unlisted states are stepped and do nothing.
  EffectWorld q;
  const uint16_t e = *spawn_test_thing(q.w, kClassEffect, 0, kAt, kAt, 0);
  for (const uint8_t state : {21, 4, 84, 86}) {
    thing(q.w.g, e).f70 = state;
    // A full copy, so a change to even one field of the effect fails the comparison.
    const Entity before = thing(q.w.g, e);
    EXPECT_FALSE(q.tick(e));
    EXPECT_EQ(thing(q.w.g, e), before) << int{state};
  }
}

// With the switch set the tether jumps to its target, posts 200 signed with its own index, and
// expires once the target's life is below 0. The report lists these as followed, amount, own
// source and expired.
TEST(DISABLED_SimVn1EffectTickChild, TetherFollows) {
  EffectWorld a;
  // 300 units away, so that having followed is visible in x.
  const uint16_t r = a.receiver(kAt + 300);
  const uint16_t t = a.effect(26);
  thing(a.w.g, t).f146 = r;
  a.tick(t);
  const int followed = thing(a.w.g, t).x == kAt + 300;
  const int mailed = thing(a.w.g, r).mail4.amt;
  const int src = thing(a.w.g, r).mail4.src == t;
  thing(a.w.g, r).act_life = -1;
  a.tick(t);
  child_report(std::to_string(followed) + " " + std::to_string(mailed) + " " + std::to_string(src) + " " +
               std::to_string(a.expired(t)));
}

TEST(SimVn1EffectTick, TetherFollowsWithTheSwitchSet) {
  const auto r = run_child_test("DISABLED_SimVn1EffectTickChild.TetherFollows", {{"RUV_NO_VN1_TETHER_STATIC", ""}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "1 200 1 1\n");
}

}  // namespace

namespace {

TEST(SimVn1EffectTick, SmallBlastDrainPulseAndSpray) {
  struct Case {
    uint8_t model;
    int channel;
    int32_t amount;
    bool once;
  };
  // The small blast and the pulse of 2000 post on their first tick only, while model 12 posts
  // 64000 every tick and so reaches 128000 after two.
  for (const Case c : {Case{23, 0, 25, true}, Case{25, 3, 2000, true}, Case{12, 1, 64000, false}}) {
    EffectWorld a;
    const uint16_t r = a.receiver(kAt + 20, 200);
    const uint16_t e = a.effect(c.model, 200);
    // With the box centred, an effect and a receiver that are both at height 200 overlap without
    // depending on how each model offsets its box.
    thing(a.w.g, e).f78 = 0;  // the box centred on its point
    a.tick(e);
    EXPECT_EQ(thing(a.w.g, r).mail(c.channel).amt, c.amount) << int{c.model};
    EXPECT_EQ(thing(a.w.g, r).mail(c.channel).src, kOwner) << int{c.model};
    a.tick(e);
    EXPECT_EQ(thing(a.w.g, r).mail(c.channel).amt, c.once ? c.amount : 2 * c.amount) << int{c.model};
    EXPECT_EQ(thing(a.w.g, e).f26, 2) << int{c.model} << ": counts its ticks";
  }
  // The small blast keeps one more tick of life after it posted.
  EffectWorld b;
  const uint16_t small = b.effect(23);
  b.tick(small);
  EXPECT_EQ(thing(b.w.g, small).act_life, 1);
  b.tick(small);
  b.tick(small);
  EXPECT_FALSE(b.expired(small));
  b.tick(small);
  EXPECT_TRUE(b.expired(small));
  // A spray of ring 1 throws blasts that carry its owner, heading and quiet bit, marked as pieces.
  EffectWorld s;
  const uint16_t spray = s.effect(1);
  // f26 picks the ring to throw into, and f30 is the heading that each piece must inherit.
  thing(s.w.g, spray).f26 = 1;
  thing(s.w.g, spray).f30 = 700;
  thing(s.w.g, spray).flags |= 0x10000;
  s.tick(spray);
  size_t pieces = 0;
  for (size_t i = 1; i < s.w.g.ent.size(); ++i) {
    const Entity& e = s.w.g.ent[i];
    if (e.class64 != kClassEffect || e.model65 != 0) continue;
    ++pieces;
    EXPECT_EQ(e.id24, kOwner);
    EXPECT_EQ(e.f30, 700);
    // 0x10000 is the quiet bit copied from the spray and 0x80 marks a piece; the check wants both
    // set.
    EXPECT_EQ(e.flags & 0x10080u, 0x10080u);
    // The difference is taken in 16 bits and read as signed, so a piece 100 units west gives 65436
    // and then -100.
    const int dx = static_cast<int16_t>(static_cast<uint16_t>(e.x - kAt));
    EXPECT_TRUE(dx >= -352 && dx <= 160) << dx << ": one cell of 192 around, plus up to 128";
  }
  EXPECT_GT(pieces, 0u);
  // Ring 1 has 8 cells around the centre, and leaving out the last gives at most 7.
  EXPECT_LE(pieces, 7u) << "ring 1 without its last offset";
}

// Through the world tick: a spray on a slope throws blasts into the rising ground east of it; each
// is lifted to the ground on its first step, and those born above it fall no further than the ground.
TEST(SimVn1EffectTick, BlastsBornInsideASlopeRiseToTheGround) {
  EffectWorld a;
  // Columns up to 49 stay at height 3, then each column rises by 12: 15 at column 50, 27 at 51.
  // The value still fits a byte up to column 70, far beyond the reach of a ring 1 spray at column
  // 50.
  for (size_t cell = 0; cell < a.w.g.t.height.size(); ++cell)
    a.w.g.t.height[cell] = static_cast<uint8_t>(3 + std::max<int>(0, static_cast<int>(cell & 255) - 49) * 12);
  const auto ground_at = [&](const Entity& e) { return terrain_height_at(a.w.g.t.height, e.x, e.y); };
  const uint16_t spray = a.effect(1, 0);
  Entity& sp = thing(a.w.g, spray);
  // The spray was spawned at height 0, so it is set on the slope by hand; its pieces start from
  // this height.
  sp.z = static_cast<int16_t>(ground_at(sp));
  sp.f26 = 1;
  const int16_t born = sp.z;
  // These count one per blast and tick, not distinct blasts; they only prove that both kinds
  // turned up.
  size_t buried = 0, above = 0;
  for (int t = 0; t < 3; ++t) {
    world_tick(a.w, {});
    for (size_t i = 1; i < a.w.g.ent.size(); ++i) {
      const Entity& e = a.w.g.ent[i];
      // Skips blasts without 0x2, which have not taken their first step yet and may still lie
      // below the ground.
      if (e.class64 != kClassEffect || e.model65 != 0 || (e.flags & 0x2) == 0) continue;
      const int32_t ground = ground_at(e);
      (ground > born ? buried : above) += 1;
      // The ground is read at the blast's present position, so the rule must hold on each later
      // tick as well as after the first lift.
      EXPECT_GE(e.z, ground) << "blast " << i << " tick " << t;
    }
  }
  EXPECT_GT(buried, 0u) << "some blasts are born inside the slope";
  EXPECT_GT(above, 0u) << "and some above the ground";
}

}  // namespace

}  // namespace vn1_effect_tick_test
