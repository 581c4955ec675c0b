// Second-game creatures in the world tick: the kin search of the idle and wandering phases, the
// follow and flee phases, a summoned creature's answer to a hit, the live-target test of the
// model 16 gunner and the seat filter of the model 27 heads' scan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/spells.hpp"
#include "sim/vn2/multipart.hpp"
#include "sim/vn2/summons.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_mob_phases_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;
using ruv::test::tick_test_world;

constexpr uint16_t at_cell(int cell, int offset = 128) { return static_cast<uint16_t>(cell * 256 + offset); }
constexpr int16_t kGroundZ = ruv::test::kVn2TestGround * 32;
constexpr uint16_t kSeatId = 900;  // beyond every test pool: never an entity index
constexpr uint16_t kX = at_cell(60), kY = at_cell(60);
// Type row 62 (type 3): turn rate 17, think period 40, scan radius 4096, cone 512, no type flags.
constexpr uint8_t kRow = 62;
constexpr uint8_t kModel = 3, kBase = kModel * 8;

// A one-seat world whose seat flies far from the creatures (it wakes none of them).
struct PhaseWorld {
  World w = make_vn2_test_world({.pool_slots = 64});
  SeatPose pose;
  explicit PhaseWorld(uint16_t seat_x = at_cell(200), uint16_t seat_y = at_cell(200)) { seat_at(seat_x, seat_y); }
  void seat_at(uint16_t x, uint16_t y) {
    place_test_vn2_seat(w, 0, kSeatId, x, y, kGroundZ);
    pose.x = x;
    pose.y = y;
    pose.z = kGroundZ;
  }
  // A creature in the state, on a think tick (f63 0).
  uint16_t mob(uint8_t model, uint8_t state, uint16_t x, uint16_t y, uint8_t row = kRow) {
    const uint16_t n = *place_test_vn2_mob(w, model, row, x, y, kGroundZ);
    thing(w.g, n).f70 = state;
    thing(w.g, n).f63 = 0;
    return n;
  }
  Entity& e(uint16_t n) { return thing(w.g, n); }
  void tick() { tick_test_world(w, pose); }
};

// ---- The kin search ----

// An idle creature facing north (heading 0, toward smaller y) picks on a think tick the nearest
// creature of its model that stands behind it and follows nobody; a wandering one that is awake
// and sees no wizard picks one ahead of it.
TEST(SimVn2MobPhases, IdleFollowsKinBehindAndWanderFollowsKinAhead) {
  struct Kin {
    int dx, dy;
    uint8_t model = kModel;
    bool following = false;  // it follows the creature already
  };
  struct Case {
    const char* name;
    uint8_t phase;  // 0 idle, 1 wander
    uint8_t f63;
    std::vector<Kin> kin;
    int picked;  // index into kin, -1 none
  };
  const Case cases[] = {
      {"idle: kin behind", 0, 0, {{0, 1000}}, 0},
      {"idle: kin ahead", 0, 0, {{0, -1000}}, -1},
      {"idle: off a think tick", 0, 1, {{0, 1000}}, -1},
      {"idle: beyond the scan radius", 0, 0, {{0, 4097}}, -1},
      {"idle: at the scan radius", 0, 0, {{0, 4096}}, 0},
      {"idle: kin that follows already", 0, 0, {{0, 1000, kModel, true}}, -1},
      {"idle: another model", 0, 0, {{0, 1000, 4}}, -1},
      {"idle: nearest wins", 0, 0, {{0, 3000}, {200, 1500}}, 1},
      {"idle: first of equals", 0, 0, {{600, 800}, {-600, 800}}, 0},
      {"idle: outside the cone", 0, 0, {{1000, 1}}, -1},
      {"wander: kin ahead", 1, 0, {{0, -1000}}, 0},
      {"wander: kin behind", 1, 0, {{0, 1000}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A wandering creature scans only while awake: the seat flies 6000 away, outside its cone.
    PhaseWorld f(kX, static_cast<uint16_t>(kY + 6000));
    const uint16_t n = f.mob(kModel, static_cast<uint8_t>(kBase + c.phase), kX, kY);
    f.e(n).f63 = c.f63;
    std::vector<uint16_t> kin;
    for (const Kin& k : c.kin) {
      const uint16_t s = f.mob(k.model, static_cast<uint8_t>(k.model * 8 + (k.following ? 3 : 0)),
                               static_cast<uint16_t>(kX + k.dx), static_cast<uint16_t>(kY + k.dy));
      f.e(s).f63 = 1;  // it does not look for kin itself this tick
      if (k.following) f.e(s).f52 = n;
      kin.push_back(s);
    }
    f.tick();
    if (c.picked < 0) {
      EXPECT_EQ(f.e(n).f70, kBase + c.phase);
      EXPECT_EQ(f.e(n).f52, 0);
    } else {
      EXPECT_EQ(f.e(n).f70, kBase + 3);
      EXPECT_EQ(f.e(n).f52, kin[static_cast<size_t>(c.picked)]);
    }
  }
}

// ---- Following ----

// A follower on a think tick takes its lead from the phase of the kin it follows.
TEST(SimVn2MobPhases, FollowerActsOnItsKinsPhase) {
  struct Case {
    const char* name;
    uint8_t kin_model;
    uint8_t kin_phase;
    bool kin_dead;
    uint8_t f70;     // the follower's state after the tick
    bool follows;    // f52 still set
    bool takes_target;
  };
  const Case cases[] = {
      {"kin chasing", kModel, 2, false, kBase + 2, false, true},
      {"kin in the second chase", kModel, 6, false, kBase + 6, false, true},
      {"kin idle", kModel, 0, false, kBase + 3, true, false},
      {"kin wandering", kModel, 1, false, kBase + 3, true, false},
      {"kin dying", kModel, 4, false, kBase + 1, false, false},
      {"kin dead", kModel, 0, true, kBase + 1, false, false},
      {"kin of another model", 4, 0, false, kBase + 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhaseWorld f;
    const uint16_t n = f.mob(kModel, kBase + 3, kX, kY);
    const uint16_t k = f.mob(c.kin_model, static_cast<uint8_t>(c.kin_model * 8 + c.kin_phase),
                             static_cast<uint16_t>(kX + 1000), kY);
    f.e(n).f52 = k;
    Entity& kin = f.e(k);
    kin.f63 = 1;  // it takes no decision of its own in this tick
    kin.f146 = 33;
    kin.f126 = 50;
    kin.f130 = 30;
    if (c.kin_dead) kin.act_life = -1;
    f.tick();
    EXPECT_EQ(f.e(n).f70, c.f70);
    EXPECT_EQ(f.e(n).f52, c.follows ? k : 0);
    EXPECT_EQ(f.e(n).f146, c.takes_target ? 33 : 0);
    if (c.follows) {
      EXPECT_EQ(f.e(n).f34, 512) << "toward the kin, due east";
      EXPECT_EQ(f.e(n).f126, 80) << "the kin's speed and slow speed";
    }
  }
}

// A follower whose kin follows another heads for that one; a creature of another owner within 255
// on both axes turns it away instead; a hit rouses the kin against the attacker.
TEST(SimVn2MobPhases, FollowerChainsSidestepsAndRousesItsKin) {
  {
    PhaseWorld f;
    const uint16_t n = f.mob(kModel, kBase + 3, kX, kY);
    const uint16_t k = f.mob(kModel, kBase + 3, static_cast<uint16_t>(kX + 1000), kY);
    const uint16_t lead = f.mob(kModel, kBase, kX, static_cast<uint16_t>(kY + 2000));
    f.e(n).f52 = k;
    f.e(k).f52 = lead;
    f.e(k).f63 = f.e(lead).f63 = 1;
    f.tick();
    EXPECT_EQ(f.e(n).f52, lead) << "it follows what its kin follows";
    EXPECT_EQ(f.e(n).f34, 1024) << "toward the lead, due south";
  }
  {
    PhaseWorld f;
    const uint16_t n = f.mob(kModel, kBase + 3, kX, kY);
    const uint16_t k = f.mob(kModel, kBase, static_cast<uint16_t>(kX + 1000), kY);
    const uint16_t other = f.mob(kModel, kBase, static_cast<uint16_t>(kX + 100), static_cast<uint16_t>(kY + 100));
    f.e(other).id24 = 5;
    f.e(n).f52 = k;
    f.e(k).f63 = f.e(other).f63 = 1;
    f.tick();
    EXPECT_EQ(f.e(n).f52, k);
    EXPECT_EQ(f.e(n).f34, 1792) << "away from the other owner's creature, to the north-west";
  }
  {
    PhaseWorld f;
    const uint16_t n = f.mob(kModel, kBase + 3, kX, kY);
    const uint16_t k = f.mob(kModel, kBase, static_cast<uint16_t>(kX + 1000), kY);
    f.e(n).f52 = k;
    f.e(n).f63 = 1;
    f.e(k).f63 = 1;
    f.e(n).mail0 = MailSlot{10, kSeatId};
    f.tick();
    EXPECT_EQ(f.e(n).f70, kBase + 2);
    EXPECT_EQ(f.e(n).f146, kSeatId);
    EXPECT_EQ(f.e(n).f52, 0);
    EXPECT_EQ(f.e(k).f70, kBase + 2) << "the kin is roused";
    EXPECT_EQ(f.e(k).f146, kSeatId);
    EXPECT_EQ(f.e(n).act_life, 90);
  }
}

// ---- Fleeing ----

// A model 1 creature that starts a chase flees instead at its fast speed, steering straight away
// from the seat every fourth tick; on a think tick it gives up when the seat is out of range or
// dead, and then walks at its slow speed.
TEST(SimVn2MobPhases, ModelOneFleesFromItsTarget) {
  struct Case {
    const char* name;
    uint8_t state;
    int distance;
    uint8_t f63;
    bool seat_dead;
    uint8_t f70;
    uint16_t f34;
    int16_t f126;
  };
  // Type row 60: think period 40, scan radius 4096; fast speed 90, slow speed 30, walking at 60.
  const Case cases[] = {
      {"in range", 14, 1000, 0, false, 14, 1024, 60},
      {"chase turns to flight", 10, 1000, 0, false, 14, 1024, 90},
      {"out of range", 14, 5000, 0, false, 9, 1024, 30},
      {"out of range off a think tick", 14, 5000, 4, false, 14, 1024, 60},
      {"seat dead", 14, 1000, 0, true, 9, 0, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhaseWorld f(kX, static_cast<uint16_t>(kY - c.distance));
    const uint16_t n = f.mob(1, c.state, kX, kY, 60);
    Entity& e = f.e(n);
    e.f146 = kSeatId;
    e.f63 = c.f63;
    e.f126 = 60;
    e.f128 = 90;
    e.f130 = 30;
    if (c.seat_dead) f.w.player[0].life = -1;
    f.tick();
    EXPECT_EQ(f.e(n).f70, c.f70);
    EXPECT_EQ(f.e(n).f34, c.f34);
    EXPECT_EQ(f.e(n).f126, c.f126);
  }
}

// ---- A summoned creature struck ----

// A summoned creature escorting its owner toward a target answers a hit unless it comes from its
// owner's seat or from a creature of its own class that is of its model or is its owner; a hit
// without an attacker (a link of its chain lost life) is answered while it has an owner.
TEST(SimVn2MobPhases, SummonedCreatureStrikesBackByTheAttacker) {
  enum class Owner { seat, wizard, creature };
  enum class From { owner, seat, owner_creature, same_model, other_model, chain_link, wizard };
  struct Case {
    const char* name;
    Owner owner;
    From from;
    bool answered;
  };
  const Case cases[] = {
      {"owner's seat", Owner::seat, From::owner, false},
      {"a creature of its model", Owner::seat, From::same_model, false},
      {"a creature of another model", Owner::seat, From::other_model, true},
      {"a chain link without an attacker", Owner::seat, From::chain_link, true},
      {"its owner wizard, of another class", Owner::wizard, From::owner, true},
      {"a seat that is not its owner", Owner::wizard, From::seat, true},
      {"its owner creature", Owner::creature, From::owner, false},
      {"a wizard that is not its owner", Owner::creature, From::wizard, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhaseWorld f;
    const uint16_t n = f.mob(kModel, kBase + 7, kX, kY);
    // The target it walks toward lies beyond its scan radius: it does not attack by distance.
    const uint16_t target = *spawn_test_thing(f.w, kClassWizard, 1, kX, static_cast<uint16_t>(kY - 8000), kGroundZ);
    f.e(target).act_life = 100;
    const uint16_t wizard = *spawn_test_thing(f.w, kClassWizard, 1, static_cast<uint16_t>(kX + 9000), kY, kGroundZ);
    f.e(wizard).act_life = 100;
    const uint16_t same = f.mob(kModel, kBase + 5, kX, static_cast<uint16_t>(kY + 9000));
    const uint16_t other = f.mob(2, 2 * 8 + 5, kX, static_cast<uint16_t>(kY + 9500));
    const uint16_t owner_creature = f.mob(2, 2 * 8 + 5, kX, static_cast<uint16_t>(kY + 9900));
    for (const uint16_t s : {same, other, owner_creature}) f.e(s).f63 = 1;  // corpses that do nothing this tick
    Entity& e = f.e(n);
    e.site_z = kControlSummoned;
    e.f2e = 100;
    e.f146 = target;
    e.f63 = 1;
    e.id24 = c.owner == Owner::seat ? kSeatId : c.owner == Owner::wizard ? wizard : owner_creature;
    uint16_t attacker = 0;
    switch (c.from) {
      case From::owner: attacker = e.id24; break;
      case From::seat: attacker = kSeatId; break;
      case From::owner_creature: attacker = owner_creature; break;
      case From::same_model: attacker = same; break;
      case From::other_model: attacker = other; break;
      case From::wizard: attacker = wizard; break;
      case From::chain_link: break;
    }
    if (c.from == From::chain_link) {
      e.f54 = same;  // a link of its chain with less life and no attacker
      f.e(same).act_life = 40;
    } else {
      e.mail0 = MailSlot{10, attacker};
    }
    f.tick();
    EXPECT_EQ(f.e(n).f70, c.answered ? kBase + 2 : kBase + 7);
    EXPECT_EQ(f.e(n).f146, c.answered ? attacker : target);
    EXPECT_EQ(f.e(n).site_z, kControlSummoned);
  }
}

TEST(DISABLED_SimVn2MobPhasesChild, NullAttackerOfASummonedCreature) {
  PhaseWorld f;
  const uint16_t n = f.mob(kModel, kBase + 7, kX, kY);
  const uint16_t target = *spawn_test_thing(f.w, kClassWizard, 1, kX, static_cast<uint16_t>(kY - 8000), kGroundZ);
  f.e(target).act_life = 100;
  const uint16_t link = f.mob(kModel, kBase + 5, kX, static_cast<uint16_t>(kY + 9000));
  f.e(link).f63 = 1;
  f.e(link).act_life = 40;
  Entity& e = f.e(n);
  e.site_z = kControlSummoned;
  e.f2e = 100;
  e.f146 = target;
  e.f63 = 1;
  e.id24 = kSeatId;
  e.f54 = link;
  f.tick();
  child_report("f70=" + std::to_string(f.e(n).f70) + " f146=" + std::to_string(f.e(n).f146 == target ? 1 : 0));
}

TEST(SimVn2MobPhases, NullAttackerIsIgnoredWithItsSwitch) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2MobPhasesChild.NullAttackerOfASummonedCreature", {}).out,
            "f70=26 f146=0\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2MobPhasesChild.NullAttackerOfASummonedCreature",
                           {{"RUV_NO_VN2_SUMMON_NULL_ATTACKER", "1"}})
                .out,
            "f70=31 f146=1\n");
}

// ---- Live targets ----

// The model 16 gunner aims at its target's position whatever its state, but every eighth tick it
// goes back to seeking when the target is no longer live: a seat whose thing died, an entity that
// died or finished.
TEST(SimVn2MobPhases, GunnerGivesUpATargetThatIsNoLongerLive) {
  enum class Target { creature, dead_creature, finished_creature, seat, dead_seat };
  struct Case {
    const char* name;
    Target target;
    uint8_t f63;
    uint8_t f70;
  };
  const Case cases[] = {
      {"live creature", Target::creature, 0, 130},
      {"dead creature", Target::dead_creature, 0, 129},
      {"dead creature off the eighth tick", Target::dead_creature, 1, 130},
      {"finished creature", Target::finished_creature, 0, 129},
      {"live seat", Target::seat, 0, 130},
      {"dead seat", Target::dead_seat, 0, 129},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool seat = c.target == Target::seat || c.target == Target::dead_seat;
    PhaseWorld f(kX, seat ? static_cast<uint16_t>(kY - 2000) : at_cell(200));
    // Type row 84: think period 40, scan radius 4608.
    const uint16_t n = f.mob(16, 130, kX, kY, 84);
    f.e(n).f63 = c.f63;
    uint16_t t = kSeatId;
    if (!seat) {
      t = f.mob(kModel, kBase + 5, kX, static_cast<uint16_t>(kY - 2000));
      f.e(t).f63 = 1;  // a corpse that does nothing this tick
      if (c.target == Target::dead_creature) f.e(t).act_life = -1;
      if (c.target == Target::finished_creature) f.e(t).flags |= kEntHidden;
    }
    if (c.target == Target::dead_seat) f.w.player[0].life = -1;
    f.e(n).f146 = t;
    f.tick();
    EXPECT_EQ(f.e(n).f70, c.f70);
  }
}

// ---- The model 27 heads' seat filter ----

namespace {

// Whether any head of a model 27 creature takes the seat flying 3000 ahead of it as its target
// within 300 world ticks.
bool heads_target_the_seat(bool ghost, bool seat_dead) {
  PhaseWorld f(kX, static_cast<uint16_t>(kY - 3000));
  f.w.ghost_option = ghost ? 1 : 0;
  if (seat_dead) f.w.player[0].life = -1;
  const uint16_t body = *spawn_vn2_mob_m27(f.w, kX, kY, kGroundZ);
  for (int tick = 0; tick < 300; ++tick) {
    f.tick();
    for (const Entity& e : f.w.g.ent)
      if (e.class64 == kClassCreature && e.f70 == 233 && e.f146 == kSeatId && (e.f71 == 2 || e.f71 == 3))
        return true;
  }
  EXPECT_NE(f.e(body).f58, 0) << "the seat woke it";
  return false;
}

}  // namespace

// A head scans the seats that are alive at the head of the tick while the world's scan-block
// (ghost) byte is clear.
TEST(SimVn2MobPhases, ModelTwentySevenHeadsSkipDeadSeatsAndTheGhost) {
  EXPECT_TRUE(heads_target_the_seat(false, false));
  EXPECT_FALSE(heads_target_the_seat(true, false));
  EXPECT_FALSE(heads_target_the_seat(false, true));
}


// ---- The awake pass ----

// The pass walks the creatures bucket by bucket in model order: a model 1 creature awake for 7
// more ticks hands its timer to its part, a model 5 creature that stands at a lower pool index,
// which then counts it down itself (6); a walk in pool order would have woken the part first and
// left it the lead's 7.
TEST(SimVn2MobPhases, AwakePassCountsTheLowerModelsChainFirst) {
  PhaseWorld f(kX, kY);
  const uint16_t part = f.mob(5, 5 * 8, kX, kY);
  const uint16_t lead = f.mob(1, 1 * 8, kX, kY);
  ASSERT_LT(part, lead);
  f.e(part).f58 = 0;
  f.e(lead).f58 = 7;
  f.e(lead).f54 = part;
  f.tick();
  EXPECT_EQ(f.e(lead).f58, 6);
  EXPECT_EQ(f.e(part).f58, 6);
}

// Mana balls (plain and fool's) and model 40 effects are counted down after the creatures, a dead
// one among them; other effects are not.
TEST(SimVn2MobPhases, AwakePassWakesManaBallsNearASeat) {
  struct Case {
    const char* name;
    uint8_t model;
    int gap;
    int32_t life;
    int16_t f58;
  };
  const Case cases[] = {
      {"plain ball at the seat", 39, 0, 100, 16},
      {"fool's ball at the seat", 57, 0, 100, 16},
      {"model 40 at the seat, dead", 40, 0, -5, 16},
      {"plain ball 6144 away", 39, 6144, 100, 0},
      {"a burst at the seat", 0, 0, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhaseWorld f(kX, kY);
    const uint16_t x = static_cast<uint16_t>(kX + c.gap);
    const bool ball = c.model == 39 || c.model == 57;
    const uint16_t n = ball ? *ruv::test::place_test_vn2_mana_ball(f.w, x, kY, 500, c.model)
                            : *spawn_test_thing(f.w, kClassEffect, c.model, x, kY, kGroundZ);
    if (!ball) f.e(n).f70 = 56;  // a state that takes no step
    f.e(n).f58 = 0;
    f.e(n).act_life = c.life;
    f.tick();
    EXPECT_EQ(f.e(n).f58, c.f58);
  }
}

// A seat without a vaskel that casts FIREBALL from its hand launches the shot at the head of the
// tick, before the awake pass. In a full pool the shot takes over a speed trail's slot, which
// leaves no creature bucket a live entry: the creature sleeping at the seat is not woken that
// tick. With a free slot for the shot it is.
TEST(SimVn2MobPhases, AwakePassSkipsTheBucketsCutByASeizedSlot) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "full pool" : "a free slot");
    PhaseWorld f(kX, kY);
    ruv::test::install_vn2_test_spells(f.w, ruv::test::default_vn2_test_spells());
    ASSERT_TRUE(grant_spell_token(f.w, 0, kSpellFireball));
    set_hand_spell(f.w, 0, 0, kSpellFireball);
    const uint16_t n = f.mob(kModel, kBase, kX, kY);
    f.e(n).f58 = 0;
    if (full) {
      while (f.w.g.free.size() > 1) spawn_test_thing(f.w, kClassScenery, 0, at_cell(30), at_cell(30), kGroundZ);
      const uint16_t trail = *spawn_vn2_effect_kind2(f.w, at_cell(30), at_cell(30), kGroundZ);
      ASSERT_NE(f.e(trail).flags & 0x20000u, 0u);  // the slot a full pool hands over
    }
    SeatCommands press;
    press.fire_left = true;
    tick_test_world(f.w, f.pose, press);
    size_t shots = 0;
    for (const Entity& e : f.w.g.ent) shots += e.class64 == kClassShot ? 1 : 0;
    ASSERT_EQ(shots, 1u) << "the cast launched its shot";
    EXPECT_EQ(f.e(n).f58, full ? 0 : 16);
  }
}

// ---- The corpse's puff ----

// A corpse on a tick with f63 mod 8 = 0 leaves a death puff at its place, tagged with its owner and
// made by the kind-1 constructor (sprite 41 of one frame, half sizes from the sprite table, life 1,
// f140 400, the mail bit cleared, the recycle bit set); the puff stands above the corpse in the
// pool and takes its first step in the same walk: life 0 and sound 3.
TEST(SimVn2MobPhases, ACorpseLeavesItsDeathPuff) {
  PhaseWorld f;
  const uint16_t n = f.mob(kModel, kBase + 5, kX, kY);
  f.e(n).id24 = 77;
  f.w.g.sounds.clear();
  f.tick();
  EXPECT_NE(f.e(n).flags & kEntHidden, 0u);
  std::vector<uint16_t> puffs;
  for (size_t i = 1; i < f.w.g.ent.size(); ++i)
    if (f.w.g.ent[i].class64 == kClassEffect && f.w.g.ent[i].model65 == 1) puffs.push_back(static_cast<uint16_t>(i));
  ASSERT_EQ(puffs.size(), 1u);
  ASSERT_GT(puffs[0], n);
  const Entity& p = f.e(puffs[0]);
  EXPECT_EQ(p.f70, 1);
  EXPECT_EQ(p.id24, 77);
  EXPECT_EQ(p.x, kX);
  EXPECT_EQ(p.y, kY);
  EXPECT_EQ(p.z, f.e(n).z);
  EXPECT_EQ(p.max_life, 1u);
  EXPECT_EQ(p.act_life, 0);
  EXPECT_EQ(p.f140, 400);
  EXPECT_EQ(p.f26, 0);
  EXPECT_EQ(p.type86, 41);
  EXPECT_EQ(p.frames89, 1);
  EXPECT_EQ(p.f78, (4 * 41 + 128) / 2);
  EXPECT_EQ(p.f80, (2 * 41 + 64) / 2);
  EXPECT_EQ(p.flags & (kEntMail | 0x20000u | 0x2u), 0x20000u | 0x2u);
  size_t puff_sounds = 0;
  for (const SoundRequest& r : f.w.g.sounds) puff_sounds += r.sound == 3 ? 1 : 0;
  EXPECT_EQ(puff_sounds, 1u);
}

// ---- An ally's lease ----

// A creature made the seat's ally by an alliance effect (control word w152, the entity's site_z,
// 14) goes after the creature that is after the seat; while it chases, each step of its target
// check spends one of its lease, and the step that spends the last leaves it no target and ends the
// chase; the next tick releases it.
TEST(SimVn2MobPhases, AnAlliesChaseEndsWithItsLease) {
  PhaseWorld f(kX, static_cast<uint16_t>(kY + 6000));
  const uint16_t ally = f.mob(kModel, kBase, kX, kY);
  f.e(ally).f63 = 1;
  const uint16_t enemy = f.mob(1, 8, static_cast<uint16_t>(kX + 1500), kY);
  f.e(enemy).f146 = kSeatId;  // after the seat
  f.e(enemy).f63 = 1;
  f.e(enemy).act_life = 1000000;
  const uint16_t effect = *spawn_test_thing(f.w, kClassEffect, 0, kX, kY, kGroundZ);
  Entity& a = f.e(effect);  // an ALLIANCE impact's effect: struck, caster, cell radius, lease
  a.f70 = 81;
  a.f146 = ally;
  a.id24 = kSeatId;
  a.f71 = 0;
  a.f140 = 60;
  f.tick();
  ASSERT_EQ(f.e(ally).site_z, 14);
  ASSERT_EQ(f.e(ally).f70, kBase + 7);
  int chase_ticks = 0;
  bool ended = false;
  for (int tick = 0; tick < 200 && !ended; ++tick) {
    const int16_t lease = f.e(ally).f2e;
    const bool chasing = f.e(ally).f70 == kBase + 2;
    f.tick();
    if (!chasing) continue;
    ++chase_ticks;
    EXPECT_EQ(f.e(ally).f2e, lease - 1) << tick;
    if (f.e(ally).f70 != kBase + 2) {
      ended = true;
      EXPECT_EQ(lease, 1);
      EXPECT_EQ(f.e(ally).f70, kBase + 1);
    } else {
      EXPECT_EQ(f.e(ally).f146, enemy) << tick;
    }
  }
  ASSERT_TRUE(ended);
  EXPECT_GT(chase_ticks, 1);
  EXPECT_EQ(f.e(ally).site_z, 14);
  f.tick();
  EXPECT_EQ(f.e(ally).site_z, 10) << "released";
  EXPECT_EQ(f.e(ally).f146, 0);
  EXPECT_EQ(f.w.g.vn2_allied.count(ally), 0u);
}

}  // namespace

}  // namespace vn2_mob_phases_test
