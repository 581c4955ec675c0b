#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn1/shots.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn1_shots_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint16_t kAt = 100 * 256 + 128;
constexpr uint16_t kOwner = 900;
constexpr uint8_t kGround = 3;  // 96 units

struct ShotWorld {
  World w;
  TickContext context{};
  explicit ShotWorld(std::optional<uint64_t> pool = std::nullopt, bool land = true)
      : w(make_test_world({.pool_slots = pool, .ground = kGround})) {
    w.g.assets.rings = ruv::test::chebyshev_rings();
    ruv::test::install_test_sprite_sizes(w);
    std::fill(w.g.t.type.begin(), w.g.t.type.end(), land ? 1 : 0);
    w.g.seat_view[0] = SeatView{0, 0, 60000, 60000, 0, 0, 0, 0};
  }
  // A shot of the model and state flying east at `speed`, owned by kOwner, payload `payload`.
  uint16_t shot(uint8_t model, uint8_t state, int16_t z = 500, int16_t speed = 256, uint8_t payload = 0) {
    const uint16_t s = *spawn_shot(w, model, state, kAt, kAt, z, speed, 21, 7, 42);
    Entity& e = thing(w.g, s);
    e.f30 = 512;
    e.id24 = kOwner;
    e.f68 = kClassEffect;
    e.f69 = payload;
    e.f44 = 77;
    e.f66 = e.f67 = 0xFF;
    return s;
  }
  uint16_t target(uint8_t class64, uint8_t model, uint16_t x, int16_t z = 500) {
    const uint16_t t = *spawn_test_thing(w, class64, model, x, kAt, z);
    Entity& e = thing(w.g, t);
    e.flags |= kEntMail;
    e.f80 = e.f82 = e.f84 = 100;
    e.id24 = t;
    e.f28 = 0xFFFF;
    return t;
  }
  void tick(uint16_t s) { tick_vn1_shot(w, s, context); }
  // Live class-10 entities of the model.
  std::vector<uint16_t> effects(uint8_t model) const {
    std::vector<uint16_t> out;
    for (size_t i = 1; i < w.g.ent.size(); ++i) {
      const Entity& e = w.g.ent[i];
      if (e.class64 == kClassEffect && e.model65 == model && (e.flags & kEntHidden) == 0) out.push_back(static_cast<uint16_t>(i));
    }
    return out;
  }
  bool finished(uint16_t s) const { return (thing(w.g, s).flags & kEntHidden) != 0; }
};

TEST(SimVn1Shots, SpeedRampAndFlightVector) {
  ShotWorld a;
  const uint16_t s = a.shot(0, 0);
  Entity& e = thing(a.w.g, s);
  e.f128 = 385;
  e.f126 = 384;
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    ramp_shot_speed(a.w, s);
    seen.push_back(e.f126);
  }
  EXPECT_EQ(seen, (std::vector<int>{386, 384, 386, 384})) << "steps of 2 overshoot and oscillate";
  e.f128 = 100;
  e.f126 = 101;
  ramp_shot_speed(a.w, s);
  EXPECT_EQ(e.f126, 99);

  struct Case {
    uint16_t heading, pitch;
    int16_t speed;
    int dx, dy, dz;
  };
  const Case cases[] = {
      {512, 0, 256, 256, 0, 0},  {0, 0, 256, 0, -256, 0},   {1024, 0, 256, 0, 256, 0},
      {512, 512, 256, 0, 0, -256}, {512, 1536, 256, 0, 0, 256}, {2560, 0, 256, 256, 0, 0},
      {512, 256, 300, 212, 0, -212}, {0, 0, 0, 0, 0, 0},       {256, 0, -256, -182, 182, 0},
  };
  for (const Case& c : cases) {
    e.f30 = c.heading;
    e.f32 = c.pitch;
    e.f126 = c.speed;
    const SeatPoint p = shot_flight_vector(e);
    EXPECT_EQ(static_cast<int16_t>(static_cast<uint16_t>(p.x - e.x)), c.dx) << c.heading << "/" << c.pitch;
    EXPECT_EQ(static_cast<int16_t>(static_cast<uint16_t>(p.y - e.y)), c.dy) << c.heading << "/" << c.pitch;
    EXPECT_EQ(p.z - e.z, c.dz) << c.heading << "/" << c.pitch;
  }
}

TEST(DISABLED_SimVn1ShotsChild, SpeedStepClamped) {
  ShotWorld a;
  const uint16_t s = a.shot(0, 0);
  Entity& e = thing(a.w.g, s);
  e.f128 = 385;
  e.f126 = 384;
  ramp_shot_speed(a.w, s);
  const int first = e.f126;
  ramp_shot_speed(a.w, s);
  child_report(std::to_string(first) + " " + std::to_string(e.f126));
}

TEST(SimVn1Shots, SpeedStepSwitch) {
  const auto r = run_child_test("DISABLED_SimVn1ShotsChild.SpeedStepClamped", {{"RUV_NO_VN1_FLIGHT_SPEED_STEP", ""}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "385 385\n");
}

TEST(SimVn1Shots, GroundWaterAndLife) {
  struct Case {
    const char* name;
    bool land;
    uint8_t model, state;
    bool burst;            // a splash, no payload
    uint8_t released;      // the payload effect's model, 0: none
  };
  const Case cases[] = {
      {"fireball dives into water", false, 0, 0, true, 0},
      {"fireball dives into land", true, 0, 0, false, 23},
      {"meteor dives into water", false, 3, 3, true, 0},
      {"volcano shot over water ends plainly", false, 4, 4, false, 9},
  };
  for (const Case& c : cases) {
    ShotWorld a(std::nullopt, c.land);
    const uint16_t s = a.shot(c.model, c.state, 100, 256, 23);
    thing(a.w.g, s).f32 = 256;  // diving
    const uint16_t x0 = thing(a.w.g, s).x;
    a.tick(s);
    EXPECT_TRUE(a.finished(s)) << c.name;
    EXPECT_EQ(a.effects(5).size(), c.burst ? 1u : 0u) << c.name;
    EXPECT_TRUE(a.effects(23).empty() || c.released == 23) << c.name;
    if (c.released != 0) {
      ASSERT_EQ(a.effects(c.released).size(), 1u) << c.name;
      if (c.state == 0) {
        EXPECT_EQ(thing(a.w.g, a.effects(23)[0]).x, x0) << "released where it was, above the ground";
      }
    }
  }
  // Above the ground a shot flies max_life + 1 ticks, then releases where it is.
  ShotWorld b;
  const uint16_t s = b.shot(0, 0, 2000, 100, 1);
  thing(b.w.g, s).act_life = 2;
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(b.finished(s)) << i;
    b.tick(s);
  }
  EXPECT_TRUE(b.finished(s));
  ASSERT_EQ(b.effects(1).size(), 1u);
  const Entity& blast = thing(b.w.g, b.effects(1)[0]);
  EXPECT_EQ(blast.x, thing(b.w.g, s).x);
  EXPECT_EQ(blast.id24, kOwner);
  // A state above 19 ends at once.
  ShotWorld c;
  const uint16_t odd = c.shot(0, 20);
  thing(c.w.g, odd).f63 = 5;
  c.tick(odd);
  EXPECT_TRUE(c.finished(odd));
  EXPECT_EQ(thing(c.w.g, odd).f63, 4);
}

TEST(SimVn1Shots, ImpactAndRebound) {
  struct Case {
    const char* name;
    bool rebound;
    int32_t target_mana;
    int32_t shot_mana;
    uint8_t state;  // 0: fireball (r clear), 3: meteor (r set)
    uint8_t payload;
    bool reflected;
    bool flies_on;
    int32_t mana_after;
  };
  const Case cases[] = {
      {"plain hit", false, 0, 50, 0, 1, false, false, 0},
      {"rebound paid: 50 / 4 = 12", true, 12, 50, 0, 1, true, false, 0},
      {"rebound unpaid, r clear: flies on", true, 11, 50, 0, 1, false, true, 11},
      {"rebound of a tiny shot costs 0", true, 0, 3, 0, 1, true, false, 0},
      {"rebound unpaid, r set: a plain hit", true, 11, 50, 3, 1, false, false, 11},
      {"r set, payload 0 not eligible", true, 100, 50, 3, 0, false, false, 100},
      {"r set, payload 17 eligible", true, 100, 50, 3, 17, true, false, 88},
  };
  for (const Case& c : cases) {
    ShotWorld a;
    const uint16_t t = a.target(kClassCreature, 3, kAt + 300);
    Entity& te = thing(a.w.g, t);
    te.f140 = c.target_mana;
    te.id24 = 444;
    if (c.rebound) te.flags |= kEntRebound;
    const uint16_t s = a.shot(c.state == 3 ? 3 : 0, c.state, 500, 256, c.payload);
    Entity& se = thing(a.w.g, s);
    se.f140 = c.shot_mana;
    se.f146 = 0;
    se.act_life = 3;
    a.tick(s);
    const Entity& after = thing(a.w.g, s);
    EXPECT_EQ(te.f140, c.mana_after) << c.name;
    if (c.reflected) {
      EXPECT_FALSE(a.finished(s)) << c.name;
      EXPECT_EQ(after.id24, 444) << c.name;
      EXPECT_EQ(after.f146, kOwner) << c.name;
      EXPECT_EQ(after.act_life, 21) << c.name << ": life restored";
      EXPECT_EQ(after.f34, 1536) << c.name << ": aims back";
      const int spread = c.state == 3 ? 22 : 45;
      EXPECT_LE(std::abs(static_cast<int16_t>(static_cast<uint16_t>(after.f30 - 1536))), spread) << c.name;
      EXPECT_EQ(after.x, te.x) << c.name << ": put at the rebounder";
    } else if (c.flies_on) {
      EXPECT_FALSE(a.finished(s)) << c.name;
      EXPECT_EQ(after.x, kAt + 256) << c.name << ": passed through";
    } else {
      EXPECT_TRUE(a.finished(s)) << c.name;
      EXPECT_EQ(after.x, te.x) << c.name << ": moved onto the target";
      EXPECT_EQ(after.z, te.z + te.f78) << c.name;
    }
  }
}

TEST(SimVn1Shots, StealManaTakesOnlyWizards) {
  // State 8: its launch aim scans the wizard chain but no creatures; it releases its payload only
  // on a wizard; anything else, or the ground, ends it as a seat's missed shot (water splashes).
  constexpr uint16_t kSeatTag = 700;
  struct Case {
    const char* what;
    bool land;
    uint8_t hit_class, hit_model;  // 0: nothing ahead
    int16_t z;
    uint16_t pitch;
    bool released, missed, splashed;
  };
  const Case cases[] = {
      {"a rival wizard: the payload, with the hit and the strength", true, kClassWizard, 1, 500, 0, true, false, false},
      {"a creature: a miss", true, kClassCreature, 3, 500, 0, false, true, false},
      {"into land: a miss", true, 0, 0, 100, 256, false, true, false},
      {"into water: a splash, no statistic", false, 0, 0, 100, 256, false, false, true},
  };
  for (const Case& c : cases) {
    ShotWorld a(std::nullopt, c.land);
    a.w.g.human_tag[0] = kSeatTag;
    const uint16_t t = c.hit_class != 0 ? a.target(c.hit_class, c.hit_model, kAt + 200) : 0;
    const uint16_t s = a.shot(8, 8, c.z, 256, 23);
    thing(a.w.g, s).id24 = kSeatTag;
    thing(a.w.g, s).f32 = c.pitch;
    if (t != 0) thing(a.w.g, t).f58 = 5;  // awake: a creature would be a candidate of a scan
    ruv::test::rebuild_test_chains(a.w);
    a.tick(s);
    EXPECT_TRUE(a.finished(s)) << c.what;
    EXPECT_EQ(thing(a.w.g, s).f146, c.hit_class == kClassWizard ? t : 0) << c.what << ": no creature is aimed at";
    const std::vector<uint16_t> payload = a.effects(23);
    ASSERT_EQ(payload.size(), c.released ? 1u : 0u) << c.what;
    if (c.released) {
      EXPECT_EQ(thing(a.w.g, payload[0]).f146, t) << c.what;
      EXPECT_EQ(thing(a.w.g, payload[0]).f44, 77) << c.what;
    }
    EXPECT_EQ(a.w.g.shots[0], c.released || c.missed ? 1u : 0u) << c.what;
    EXPECT_EQ(a.effects(5).size(), c.splashed ? 1u : 0u) << c.what;
  }
}

TEST(SimVn1Shots, FireballTurnsAtMost34OnLaunch) {
  // A fireball that finds a target on its first tick turns toward it by at most 34, added to the
  // stored heading without reducing it; the pitch takes the aim at once.
  ShotWorld a;
  const uint16_t s = a.shot(0, 0, 500, 0);
  thing(a.w.g, s).f30 = 2040;
  const uint16_t prey = a.target(kClassCreature, 3, kAt + 184, 400);
  move_thing(a.w, prey, kAt + 184, kAt - 1991, 400);
  thing(a.w.g, prey).f58 = 5;
  ruv::test::rebuild_test_chains(a.w);
  a.tick(s);
  const Entity& e = thing(a.w.g, s);
  ASSERT_EQ(e.f146, prey);
  EXPECT_EQ(e.f34, atan2_2048(184, -1991));
  ASSERT_GT(static_cast<int>(e.f34) + 2048 - 2040, 34) << "the aim lies more than 34 away";
  EXPECT_EQ(e.f30, 2040 + 34) << "unreduced";
  EXPECT_EQ(e.f32, e.f36);
  EXPECT_NE(e.f32, 0);
  // Without a target the aim takes the heading.
  ShotWorld b;
  const uint16_t lone = b.shot(0, 0, 500, 0);
  b.tick(lone);
  EXPECT_EQ(thing(b.w.g, lone).f146, 0);
  EXPECT_EQ(thing(b.w.g, lone).f34, 512);
}

TEST(SimVn1Shots, FullPoolKeepsTheShot) {
  ShotWorld a(40);
  const uint16_t t = a.target(kClassCreature, 3, kAt + 200);
  const uint16_t s = a.shot(0, 0, 500, 256, 1);
  // Fill the pool.
  while (alloc_thing_slot(a.w)) {
  }
  const uint32_t failures = a.w.g.exhausted;
  a.tick(s);
  EXPECT_GT(a.w.g.exhausted, failures);
  EXPECT_FALSE(a.finished(s)) << "a payload lost to a full pool is tried again";
  EXPECT_EQ(thing(a.w.g, s).x, thing(a.w.g, t).x) << "not moved back";
  // Any other refusal ends it: model 4 is no effect of the first game.
  ShotWorld b(40);
  b.target(kClassCreature, 3, kAt + 200);
  const uint16_t s2 = b.shot(0, 0, 500, 256, 4);
  const uint32_t before = b.w.g.exhausted;
  b.tick(s2);
  EXPECT_EQ(b.w.g.exhausted, before);
  EXPECT_TRUE(b.finished(s2));
  // The general routine keeps a shot whose child cannot be made.
  ShotWorld c(40);
  c.target(kClassCreature, 3, kAt + 200);
  const uint16_t quake = c.shot(2, 2);
  while (alloc_thing_slot(c.w)) {
  }
  c.tick(quake);
  EXPECT_FALSE(c.finished(quake));
}

TEST(SimVn1Shots, GeneralRoutineChildren) {
  struct Case {
    uint8_t model;
    uint8_t child_model, child_state;
    uint32_t life;
    uint16_t half_xy, half_z;
  };
  const Case cases[] = {
      {2, 15, 15, 128, 1024, 16384}, {4, 9, 9, 17, 768, 8192}, {5, 11, 11, 40, 2304, 8192}, {11, 36, 38, 8, 512, 512},
  };
  for (const Case& c : cases) {
    ShotWorld a;
    const uint16_t t = a.target(kClassCreature, 3, kAt + 200);
    const uint16_t s = a.shot(c.model, c.model);
    a.tick(s);
    ASSERT_TRUE(a.finished(s)) << int{c.model};
    const std::vector<uint16_t> kids = a.effects(c.child_model);
    ASSERT_EQ(kids.size(), 1u) << int{c.model};
    const Entity& k = thing(a.w.g, kids[0]);
    EXPECT_EQ(k.f70, c.child_state) << int{c.model};
    EXPECT_EQ(k.act_life, static_cast<int32_t>(c.life)) << int{c.model};
    EXPECT_EQ(k.f80, c.half_xy) << int{c.model};
    EXPECT_EQ(k.f84, c.half_z) << int{c.model};
    EXPECT_EQ(k.id24, kOwner) << int{c.model};
    EXPECT_EQ(k.f44, 77) << int{c.model};
    EXPECT_EQ(k.f146, t) << int{c.model};
  }
  // A duel shot that hits a tree ends as a miss and makes no tether; one that hits a wizard does.
  ShotWorld tree;
  tree.target(kClassScenery, 0, kAt + 200);
  const uint16_t d = tree.shot(7, 7);
  tree.tick(d);
  EXPECT_TRUE(tree.finished(d));
  EXPECT_TRUE(tree.effects(26).empty());
  ShotWorld wiz;
  const uint16_t rival = wiz.target(kClassWizard, 1, kAt + 200);
  const uint16_t d2 = wiz.shot(7, 7);
  wiz.tick(d2);
  ASSERT_EQ(wiz.effects(26).size(), 1u);
  EXPECT_EQ(thing(wiz.w.g, wiz.effects(26)[0]).f146, rival);
}

TEST(SimVn1Shots, CreatureMissileExplodes) {
  // Landing explodes even with life left; life 0 at the start of a tick explodes in that tick.
  struct Case {
    const char* name;
    int16_t z;
    uint16_t pitch;
    int32_t life;
    int16_t victim_dz;
    bool explodes;
  };
  const Case cases[] = {
      {"lands", 100, 256, 10, 0, true},
      {"life 0", 2000, 0, 0, 0, true},
      {"flies", 2000, 0, 5, 8000, false},
  };
  for (const Case& c : cases) {
    ShotWorld a;
    const uint16_t victim = a.target(kClassCreature, 3, kAt + 2000, static_cast<int16_t>(c.z + c.victim_dz));
    (void)victim;
    const uint16_t s = a.shot(13, 13, c.z);
    thing(a.w.g, s).f32 = c.pitch;
    thing(a.w.g, s).act_life = c.life;
    thing(a.w.g, s).f80 = thing(a.w.g, s).f82 = 3000;
    a.tick(s);
    EXPECT_EQ(a.finished(s), c.explodes) << c.name;
    EXPECT_EQ(thing(a.w.g, victim).mail0.amt, c.explodes ? 77 : 0) << c.name;
  }
}

}  // namespace

namespace {

TEST(SimVn1Shots, StormGlobalDeathAndWallOfFire) {
  // Lightning Storm releases a storm effect (model 38) that carries the shot's values and the hit.
  ShotWorld a;
  const uint16_t t = a.target(kClassCreature, 3, kAt + 200);
  const uint16_t storm = a.shot(18, 12);
  a.tick(storm);
  EXPECT_TRUE(a.finished(storm));
  ASSERT_EQ(a.effects(38).size(), 1u);
  const Entity& f = thing(a.w.g, a.effects(38)[0]);
  EXPECT_EQ(f.id24, kOwner);
  EXPECT_EQ(f.f44, 77);
  EXPECT_EQ(f.f68, 9);
  EXPECT_EQ(f.f69, 9);
  EXPECT_EQ(f.f146, t);
  // Global Death releases its payload at once, wherever it is; a payload class other than 10 stays.
  ShotWorld g;
  const uint16_t death = g.shot(22, 19, 500, 256, 23);
  g.tick(death);
  EXPECT_TRUE(g.finished(death));
  ASSERT_EQ(g.effects(23).size(), 1u);
  EXPECT_EQ(thing(g.w.g, g.effects(23)[0]).x, kAt);
  const uint16_t odd = g.shot(22, 19);
  thing(g.w.g, odd).f68 = 9;
  g.tick(odd);
  EXPECT_FALSE(g.finished(odd));
  // Wall of Fire: in the expansion every tick leaves a quiet blast behind; not in the first game.
  for (const GameId game : {GameId::vn1, GameId::vn1uf}) {
    ShotWorld w;
    w.w.game = game;
    w.w.g.verbs = game_verbs(game);
    const uint16_t wall = w.shot(16, 17, 2000);
    w.tick(wall);
    EXPECT_FALSE(w.finished(wall));
    EXPECT_EQ(thing(w.w.g, wall).f26, 0) << "timer capped at 16";
    const std::vector<uint16_t> trail = w.effects(0);
    ASSERT_EQ(trail.size(), game == GameId::vn1uf ? 1u : 0u);
    if (!trail.empty()) {
      EXPECT_EQ(thing(w.w.g, trail[0]).flags & 0x10080u, 0x10080u);
    }
  }
}

}  // namespace

namespace {

// ---- Through the world tick ----

// Seat 0 of a first-game level parked on its vaskel at cell (80, 80), holding one spell in its left
// hand, with a castle 4000 east holding 60000 (Rebound wants its castle to hold 8000, Mana Magnet
// 10000), which also lifts the seat's capacity; its purse `mana`.
struct HandSeatLevel {
  World w;
  SeatPose pose;
  HandSeatLevel(uint8_t spell, int32_t mana) : w(level(spell)), pose(ruv::test::parked_test_seat_pose(w)) {
    const uint16_t castle = *spawn_vn1_wizard_thing(w, 2, static_cast<uint16_t>(pose.x + 4000), pose.y, 128);
    thing(w.g, castle).id24 = w.g.human_tag[0];
    thing(w.g, castle).f140 = 60000;
    w.g.castle_reg[0] = castle;
    w.player[0].hand0_present = 1;
    w.player[0].hand0_spell = spell;
    thing(w.g, w.vn1_seat_vaskels[0]).f136 = 61000;
    set_seat_mana(w, 0, mana);
  }
  static World level(uint8_t spell) {
    ruv::test::Vn1LevelSetup setup;
    setup.tile = 3;
    setup.markers[0] = std::pair<uint8_t, uint8_t>{80, 80};
    setup.starting_spells = {spell};
    return ruv::test::make_test_vn1_level(setup);
  }
  void tick(bool fire = false) {
    SeatCommands c;
    c.fire_left = fire;
    ruv::test::tick_test_world(w, pose, c);
  }
  int32_t mana() const { return seat_mana_mirrored(w, 0); }
};

// The seat casts Rebound, then a creature's fireball (r clear) flies at it from 700 east. Hit while
// the rebound runs, the seat pays a quarter of the shot's mana when it can: the shot turns back
// within 45 of its reverse, now the seat's and aimed at its former owner, with its flight life
// restored. One the seat cannot pay passes through and flies on unharmed; a shot of 3 mana costs
// nothing. (The scan meets the seat as its vaskel, which holds the seat's mana.)
TEST(SimVn1ShotsTick, AFireballReboundsOffASeatThatCanPay) {
  struct Case {
    int32_t shot_mana;
    bool rebounds;
    int32_t paid;
  };
  for (const Case& c : {Case{50, true, 12}, Case{20000, false, 0}, Case{3, true, 0}}) {
    HandSeatLevel seat(14, 5000);
    World& w = seat.w;
    seat.tick();
    seat.tick(true);
    seat.tick();
    ASSERT_EQ(w.player[0].rebound_on, 1) << c.shot_mana;
    const uint16_t mob = *spawn_vn1_creature(w, 10, static_cast<uint16_t>(seat.pose.x + 3000), seat.pose.y, 128);
    const uint16_t s = *spawn_shot(w, 0, 0, static_cast<uint16_t>(seat.pose.x + 700), seat.pose.y, seat.pose.z, 256, 21, 5, 42);
    Entity& e = w.g.ent[s];
    e.f30 = e.f34 = 1536;  // west, at the seat
    e.flags |= 2;          // launched: no target of its own
    e.id24 = mob;
    e.f140 = c.shot_mana;
    e.f68 = 10;
    e.f69 = 1;
    const int32_t mana = seat.mana();
    seat.tick();
    EXPECT_EQ(e.id24, mob) << c.shot_mana << ": still on its way";
    seat.tick();
    EXPECT_EQ(seat.mana(), mana - c.paid) << c.shot_mana;
    EXPECT_FALSE(e.flags & kEntHidden) << c.shot_mana;
    if (c.rebounds) {
      EXPECT_EQ(e.id24, w.g.human_tag[0]) << c.shot_mana;
      EXPECT_EQ(e.f146, mob) << c.shot_mana;
      EXPECT_EQ(e.act_life, 21) << c.shot_mana;
      EXPECT_EQ(e.f34, 512) << c.shot_mana;
      EXPECT_LE(std::abs(static_cast<int16_t>(static_cast<uint16_t>(e.f30 - 512))), 45) << c.shot_mana;
      EXPECT_EQ(std::vector<int>({e.x, e.y}), std::vector<int>({seat.pose.x, seat.pose.y})) << c.shot_mana;
    } else {
      EXPECT_EQ(e.id24, mob) << c.shot_mana;
      EXPECT_EQ(e.act_life, 20) << c.shot_mana << ": unharmed, the hit tick not counted";
      EXPECT_EQ(e.x, seat.pose.x + 700 - 2 * 256) << c.shot_mana << ": flies on through the seat";
    }
  }
}

// The seat casts Mana Magnet at a ball 2500 ahead and a little east, or with nothing in reach. At
// its end the magnet leaves its pulse (effect 12) and then its payload (effect 54) at its point,
// both the seat's, with the magnet's heading and pitch; the payload is handed neither the ball nor
// the magnet's strength.
TEST(SimVn1ShotsTick, AManaMagnetEndsInItsPulseAndItsPayload) {
  for (const bool ball : {true, false}) {
    HandSeatLevel seat(19, 5000);
    World& w = seat.w;
    seat.tick();
    std::optional<uint16_t> b;
    if (ball) b = spawn_mana_ball(w, static_cast<uint16_t>(seat.pose.x + 600), static_cast<uint16_t>(seat.pose.y - 2500), 128);
    seat.tick(true);
    uint16_t magnet = 0;
    for (const size_t i : live_slots(w))
      if (w.g.ent[i].class64 == kClassShot && w.g.ent[i].model65 == 17) magnet = static_cast<uint16_t>(i);
    ASSERT_NE(magnet, 0) << ball;
    const Entity& m = w.g.ent[magnet];
    std::vector<uint16_t> pulse, payload;
    for (int t = 0; t < 20 && pulse.empty(); ++t) {
      seat.tick();
      for (const size_t i : live_slots(w)) {
        const Entity& e = w.g.ent[i];
        if (e.class64 == kClassEffect && e.model65 == 12) pulse.push_back(static_cast<uint16_t>(i));
        if (e.class64 == kClassEffect && e.model65 == 54) payload.push_back(static_cast<uint16_t>(i));
      }
    }
    ASSERT_EQ(pulse.size(), 1u) << ball;
    ASSERT_EQ(payload.size(), 1u) << ball;
    EXPECT_NE(m.flags & kEntHidden, 0u) << ball << ": the magnet has ended";
    EXPECT_LT(pulse[0], payload[0]) << ball << ": the pulse first";
    if (ball) {
      EXPECT_EQ(m.f146, *b) << "it homed on the ball";
      EXPECT_NE(m.f30, 0);
      EXPECT_NE(m.f32, 0);
    }
    for (const uint16_t f : {pulse[0], payload[0]}) {
      const Entity& e = w.g.ent[f];
      EXPECT_EQ(std::vector<int>({e.id24, e.f30, e.f32, e.x, e.y}),
                std::vector<int>({w.g.human_tag[0], m.f30, m.f32, m.x, m.y}))
          << ball << " " << int{e.model65};
    }
    EXPECT_EQ(w.g.ent[payload[0]].f146, 0) << ball;
  }
}

}  // namespace

}  // namespace vn1_shots_test
