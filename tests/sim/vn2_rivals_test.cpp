// Second-game rival wizards: set-up, the alive tick, the goal machine, the goal bodies and steering,
// and the utilities.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn2/rivals.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace ruv::sim {
namespace {

using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;
using ruv::test::spawn_test_vn2_rival;

// The numbers come out in the order of vn2_rivals, so a comparison with the result checks the
// order in which set-up made the rivals as well as who they are.
std::vector<uint8_t> rv2_numbers(const World& w) {
  std::vector<uint8_t> out;
  for (const RivalVn2& r : w.vn2_rivals) out.push_back(r.wizard_number);
  return out;
}

// Every seat's wizard number gets a start marker (cell 30 + 10 x number, 40), so that the set-up
// can make the seat's vaskel.
void rv2_mark_seat_starts(World& w) {
  // Walks human_seat as it stands at the call, so a seat added afterwards has no marker. Wizard 5,
  // for example, starts at cell (80, 40).
  for (const uint8_t n : w.g.human_seat)
    w.start_markers.at(n) = StartMarker{1, static_cast<int16_t>(30 + 10 * n), 40};
}

// A zero entry in vn2_seat_vaskels means that the seat has none. The result holds seat indices in
// rising order, not wizard numbers.
std::vector<uint8_t> rv2_seats_with_vaskels(const World& w) {
  std::vector<uint8_t> out;
  for (size_t s = 0; s < w.vn2_seat_vaskels.size(); ++s)
    if (w.vn2_seat_vaskels[s] != 0) out.push_back(static_cast<uint8_t>(s));
  return out;
}

// Sets just the starting-spell flags; the other fields keep their defaults, which the tests then
// change one by one.
RivalConfigVn2 rv2_config(std::initializer_list<uint8_t> spells = {}) {
  RivalConfigVn2 c;
  for (const uint8_t s : spells) c.starting_spells[s] = true;
  return c;
}

// A world with one rival (wizard 1) at cell (60, 60); the seat (wizard 0) has no vaskel.
struct Rv2Fixture {
  World w = make_vn2_test_world({.pool_slots = 200});
  // ri is the index into vn2_rivals and e the slot of the wizard in the entity pool; the functions
  // under test take one or both, so they must not be mixed up. r() and wz() look their record up
  // again at each call, which keeps them right when a test spawns more rivals in between.
  size_t ri = 0;
  uint16_t e = 0;
  explicit Rv2Fixture(const RivalConfigVn2& config = {}) {
    ri = spawn_test_vn2_rival(w, 1, 60, 60, config);
    e = w.vn2_rivals[ri].wizard;
  }
  RivalVn2& r() { return w.vn2_rivals[ri]; }
  Entity& wz() { return w.g.ent[e]; }
  // Makes a castle by hand: class wizard, model 2, with the owner's id in id24 and its mana in
  // f140. x and y are world units, 256 to a cell. The castle goes to the end of wiz_chain, so the
  // order of the calls is the order in which a walk of the chain meets the castles. The pool must
  // have a free slot, since the result of the spawn is dereferenced unchecked.
  uint16_t castle_at(uint16_t owner, uint16_t x, uint16_t y, int32_t mana = 0) {
    const uint16_t c = *spawn_test_thing(w, kClassWizard, 2, x, y, 0);
    Entity& ce = w.g.ent[c];
    ce.id24 = owner;
    ce.f140 = mana;
    ce.f70 = 5;
    ce.f80 = ce.f82 = 600;
    ce.f84 = 2000;
    ce.max_life = ce.act_life = 1000;
    w.g.wiz_chain.ids.push_back(c);
    return c;
  }
};

// ---- Set-up ----

TEST(SimVn2RivalSetup, ByWizardNumberUsesCountOnFilledFreeSlots) {
  struct Case {
    std::vector<uint8_t> configured;
    uint8_t extra_seat;  // 0: none
    uint8_t count;
    std::vector<uint8_t> rivals;
    std::vector<uint8_t> seats_given_vaskels;
  };
  // The count is used up by rivals that are really made. With 1, 3, 5 and 6 configured and a count
  // of 3, the empty numbers 2 and 4 cost nothing and 6 is left out. In the last row wizard 2
  // belongs to the second seat, so it is passed over without cost, and the two rivals are 1 and 3.
  const Case cases[] = {
      {{1, 2}, 0, 0, {}, {0}},
      {{1, 3, 5, 6}, 0, 3, {1, 3, 5}, {0}},  // empty slots use no count
      {{1, 2, 3, 4}, 2, 2, {1, 3}, {0, 1}},
  };
  for (const Case& c : cases) {
    World w = make_vn2_test_world({.pool_slots = 200});
    // Wizard 0 already belongs to the first seat, so 0 is free to stand for no extra seat.
    if (c.extra_seat != 0) {
      ASSERT_TRUE(add_seat(w, c.extra_seat));
    }
    // Must follow add_seat, because the markers are written for the seats that exist now.
    rv2_mark_seat_starts(w);
    RivalConfigsVn2 configs;
    for (const uint8_t n : c.configured) configs[n] = rv2_config();
    setup_vn2_rivals_by_wizard(w, configs, c.count);
    EXPECT_EQ(rv2_numbers(w), c.rivals) << int(c.count);
    EXPECT_EQ(rv2_seats_with_vaskels(w), c.seats_given_vaskels);
  }
}

// Here the count limits the wizard numbers visited, not the rivals made: empty numbers and seats
// use it up too. A count of 3 visits 0, 1 and 2. A count of 12 is cut to 8 and visits 0 to 7,
// where 5 becomes a rival only if no seat holds it.
TEST(SimVn2RivalSetup, InOrderVisitsTheFirstMinCountEight) {
  struct Case {
    uint16_t count;
    bool second_seat;  // a seat on wizard 5
    std::vector<uint8_t> rivals;
    std::vector<uint8_t> seats_given_vaskels;
  };
  const Case cases[] = {
      {3, true, {1, 2}, {0}},  // 5 is not visited: no vaskel for it
      {12, true, {1, 2, 7}, {0, 1}},
      {12, false, {1, 2, 5, 7}, {}},  // a lone seat on wizard 0 gets no vaskel here
  };
  for (const Case& c : cases) {
    World w = make_vn2_test_world({.pool_slots = 200});
    if (c.second_seat) {
      ASSERT_TRUE(add_seat(w, 5));
    }
    rv2_mark_seat_starts(w);
    RivalConfigsVn2 configs;
    for (const uint8_t n : {1, 2, 5, 7}) configs[n] = rv2_config();
    setup_vn2_rivals_in_order(w, configs, c.count);
    EXPECT_EQ(rv2_numbers(w), c.rivals) << c.count;
    EXPECT_EQ(rv2_seats_with_vaskels(w), c.seats_given_vaskels) << c.count;
  }
}

TEST(SimVn2RivalSetup, LifeScaleGivesLife) {
  // Life is 10000 * scale / 256, rounded down: 1 gives 39.06, so 39, and 255 gives 9960.9, so
  // 9960. A configured 0 stands for the full scale and is stored as 256, not as 0.
  const std::pair<uint16_t, uint32_t> cases[] = {{0, 10000}, {1, 39}, {255, 9960}, {256, 10000}};
  for (const auto& [life, want] : cases) {
    RivalConfigVn2 c;
    c.life = life;
    Rv2Fixture f(c);
    EXPECT_EQ(f.wz().max_life, want) << life;
    EXPECT_EQ(f.wz().act_life, static_cast<int32_t>(want));
    EXPECT_EQ(f.w.g.vn2_life_scale[1], life == 0 ? 256 : life);
  }
}

TEST(SimVn2RivalSetup, RecordBodyTokensAndHands) {
  RivalConfigVn2 c = rv2_config({kSpellFireball, kSpellPossess, kSpellHeal});
  // Possess is both a starting spell and a blocked one, and the block wins: no ownership and no
  // token. The two starting spells that remain, Fireball and Heal, then fill the left and the
  // right hand.
  c.blocked_spells[kSpellPossess] = true;
  // 7 lies above the highest level and is cut to 2. Meteor gets a level without being a starting
  // spell, to show that levels are stored apart from ownership.
  c.starting_spell_levels[kSpellHeal] = 7;
  c.starting_spell_levels[kSpellMeteor] = 1;
  c.aggression = 11;
  c.perception = 22;
  c.reflexes = 33;
  World w = make_vn2_test_world({.pool_slots = 200});
  spawn_test_vn2_rival(w, 3, 10, 20, c);
  const RivalVn2& r = w.vn2_rivals[0];
  const Entity& e = w.g.ent[r.wizard];
  EXPECT_EQ(e.x, 10 * 256 + 128);
  EXPECT_EQ(e.y, 20 * 256 + 128);
  // The 20 here is a ground height, not the row of the cell: 20 * 32 = 640 is also the z from
  // which the castle test at row 60 stamps its tiers. The wizard starts 256 above it, at 896.
  EXPECT_EQ(e.z, 20 * 32 + 256);
  EXPECT_EQ(e.class64, kClassWizard);
  EXPECT_EQ(e.model65, 1);
  EXPECT_EQ(e.f70, 1);
  EXPECT_EQ(e.type_row, 67);
  EXPECT_EQ(e.f128, 80);
  EXPECT_EQ(e.type86, 272 + 3);
  EXPECT_EQ(e.f136, 1000);
  EXPECT_EQ(e.f140, 1000);
  // The purse repeats the wizard's f140. Code that changes the one must change the other, as the
  // leech test checks.
  EXPECT_EQ(r.purse, 1000);
  EXPECT_EQ(r.max_purse, 1000);
  EXPECT_EQ(r.grace, 100);
  EXPECT_EQ(r.hate[0], kVn2RestingHate);
  EXPECT_EQ(r.cooldown[kSpellCastle], 12);
  EXPECT_EQ(r.trait_hate, 11);
  EXPECT_EQ(r.trait_aim, 22);
  EXPECT_EQ(r.trait_pace, 33);
  EXPECT_EQ(w.g.rival_ents[3], r.wizard);
  EXPECT_EQ(r.owned[kSpellFireball], 1);
  EXPECT_EQ(r.owned[kSpellPossess], 0);  // withheld
  EXPECT_EQ(r.book.tokens[kSpellPossess], 0);
  EXPECT_EQ(r.book.level_reached[kSpellHeal], 2);
  EXPECT_EQ(r.book.level_reached[kSpellMeteor], 1);  // authored levels for every spell
  EXPECT_EQ(r.book.left_hand, kSpellFireball);
  EXPECT_EQ(r.book.right_hand, kSpellHeal);
  const Entity& heal = w.g.ent[r.book.tokens[kSpellHeal]];
  EXPECT_EQ(heal.class64, kClassVn2Token);
  EXPECT_EQ(heal.f70, 3 * kSpellHeal);
  EXPECT_EQ(heal.id24, r.wizard);
  EXPECT_EQ(heal.f54, 0);  // the steal lock is written only with its switch set
  // Slot 0 is a scratch entity and must still be free after the spawns; the first slot handed out
  // is 1, which lets a token or target of 0 mean none.
  EXPECT_EQ(w.g.ent[0].class64, kClassFree);
}

TEST(SimVn2RivalSetup, NewcomerIsHatedByChainedRivals) {
  World w = make_vn2_test_world({.pool_slots = 200});
  spawn_test_vn2_rival(w, 1, 10, 10);
  spawn_test_vn2_rival(w, 2, 20, 10);
  // Replaces the whole chain before the third spawn. The newcomer changes the hate of rivals it
  // finds through the chain, so rival 1 gets the truce value for wizard 3 while rival 0 keeps the
  // resting value from its own set-up.
  w.g.wiz_chain.ids = {w.vn2_rivals[1].wizard};  // rival 0 is not on the chain
  spawn_test_vn2_rival(w, 3, 30, 10);
  EXPECT_EQ(w.vn2_rivals[0].hate[3], kVn2RestingHate);
  EXPECT_EQ(w.vn2_rivals[1].hate[3], kVn2TruceHate);
}

TEST(SimVn2RivalSetup, FullPoolMakesNothing) {
  // Slot 0 is never handed out and the scenery takes slot 1, so no wizard can be allocated. Set-up
  // must then leave no record behind, not even one without a body.
  World w = make_vn2_test_world({.pool_slots = 2});
  ASSERT_TRUE(spawn_test_thing(w, kClassScenery, 0, 0, 0));
  RivalConfigsVn2 configs;
  configs[1] = rv2_config();
  configs[2] = rv2_config();
  setup_vn2_rivals_by_wizard(w, configs, 2);
  EXPECT_TRUE(w.vn2_rivals.empty());
}

TEST(SimVn2RivalSetup, AuthoredCastleOfNineLevels) {
  RivalConfigVn2 c = rv2_config({kSpellCastle});
  c.start_castle = 9;
  World w = make_vn2_test_world({.pool_slots = 300});
  ruv::test::install_vn2_test_castles(w);
  spawn_test_vn2_rival(w, 1, 61, 60, c);
  const uint16_t e = w.vn2_rivals[0].wizard;
  const auto castle = vn2_rival_castle(w, e);
  ASSERT_TRUE(castle);
  const Entity& k = w.g.ent[*castle];
  // Nine authored levels end at tier index 7, the last one that has a shape row.
  EXPECT_EQ(k.f26, 7);
  EXPECT_EQ(k.f70, 5);
  EXPECT_EQ(k.dest_x, 62 * 256);  // 61 + 60 is odd: one cell on
  EXPECT_EQ(k.dest_y, 60 * 256);
  EXPECT_EQ(k.f80, (ruv::test::vn2_test_castle_side(7) + 5) / 2);
  // Tiers 0..7 are stamped in turn at (62, 60) from z 640 (tier 8 is not a row): the last, a
  // 17 x 17 square, leaves its heights (36 + 640 / 32) on every cell but its first, (54, 52).
  const auto height_at = [&](int column, int row) { return w.g.t.height[ruv::test::map_cell(column, row)]; };
  EXPECT_EQ(height_at(62, 60), ruv::test::vn2_test_castle_height(7) + 20);
  // The square reaches 8 cells either way from (62, 60), so it covers columns 54 to 70 and rows 52
  // to 68. This is its far corner; column 71, checked below, is the first one outside.
  EXPECT_EQ(height_at(70, 68), ruv::test::vn2_test_castle_height(7) + 20);
  EXPECT_EQ(height_at(54, 52), ruv::test::kVn2TestGround);
  EXPECT_EQ(height_at(71, 60), ruv::test::kVn2TestGround);
  EXPECT_EQ(w.g.ent[0].f71, 8);  // the scratch site, written but never linked
  EXPECT_EQ(w.g.ent[0].flags & kEntLinked, 0u);
  EXPECT_EQ(w.g.terrain_dirty, 1);

  // Without castle shape rows the castle is skipped.
  World bare = make_vn2_test_world({.pool_slots = 300});
  // The same config, castle spell and start level included, still makes the rival; what is left
  // out is just the castle.
  spawn_test_vn2_rival(bare, 1, 61, 60, c);
  EXPECT_FALSE(vn2_rival_castle(bare, bare.vn2_rivals[0].wizard));
}

// ---- The alive tick ----

TEST(SimVn2RivalTick, HateDriftsBackByTrait) {
  struct Case {
    uint16_t trait;
    uint16_t from;
    uint8_t lock;
    uint16_t after;
  };
  // Hate below the resting value 24607 rises by trait + 1, and hate above it falls by 256 - trait.
  // So trait 0 goes 0 to 1 and 30000 to 29744, while trait 255 goes 0 to 256 and 30000 to 29999. A
  // step stops at rest: 24700 - 256 would be 24444, but the result is 24607. A locked entry does
  // not move.
  const Case cases[] = {
      {0, 0, 0, 1},         {0, 30000, 0, 29744},  {255, 0, 0, 256},      {255, 30000, 0, 29999},
      {255, 24607, 0, 24607}, {0, 24700, 0, 24607}, {0, 30000, 1, 30000}, {0, 24600, 0, 24601},
  };
  for (const Case& c : cases) {
    RivalVn2 r;
    r.hate.fill(kVn2RestingHate);
    r.trait_hate = c.trait;
    r.hate[4] = c.from;
    r.hate_lock[4] = c.lock;
    drift_vn2_rival_hate(r);
    EXPECT_EQ(r.hate[4], c.after) << c.trait << " " << c.from;
  }
}

TEST(SimVn2RivalTick, TurnStepsTowardTheWantedHeading) {
  struct Case {
    uint16_t from, to, pace, after;
  };
  // Headings run round a circle of 2048. At pace 255 the step is an eighth of the shorter turn:
  // 1000 gives 125, and from 100 to 2000 the turn is -148, so the step is 18 down to 82. The step
  // is at least 5, hence 2040 to 2045 for a turn of 16, but it does not pass the goal: 0 to 3
  // lands on 3.
  const Case cases[] = {
      {0, 1000, 255, 125},  {0, 1024, 255, 128},   {0, 1500, 255, 1500}, {0, 100, 0, 5},
      {0, 3, 255, 3},       {2040, 8, 255, 2045},  {0, 0, 255, 0},       {100, 2000, 255, 82},
  };
  // 0 -> 1500 turns the short way down to 1980, which passes 1500 as raw values: it lands on 1500.
  for (const Case& c : cases)
    EXPECT_EQ(vn2_rival_turn_heading(c.from, c.to, c.pace, 5, 256), c.after) << c.from << "->" << c.to;
}

// The period is 64 - pace / 4 in whole numbers: 100 gives 64 - 25 = 39, and 252 and 255 both give
// 64 - 63 = 1. Even the highest pace leaves it at 1 or more, so it can serve as a divisor.
TEST(SimVn2RivalTick, ScanPeriodByPace) {
  EXPECT_EQ(vn2_rival_scan_period(0), 64u);
  EXPECT_EQ(vn2_rival_scan_period(100), 39u);
  EXPECT_EQ(vn2_rival_scan_period(252), 1u);
  EXPECT_EQ(vn2_rival_scan_period(255), 1u);
}

TEST(SimVn2RivalTick, StrafeDiesOutAndTwoFlips) {
  Rv2Fixture f;
  f.r().grace = 1000;
  f.r().strafe = 80;
  int ticks = 0;
  // Strafe moves 4 toward zero on each tick, so 80 takes 20 ticks. The limit of 100 turns a strafe
  // that does not die out into a failed check instead of an endless loop.
  while (f.r().strafe != 0 && ticks < 100) {
    tick_vn2_rival(f.w, f.e);
    ++ticks;
  }
  EXPECT_EQ(ticks, 20);
  // The step of 4 is not cut short at zero: 2 - 4 is -2, and -2 + 4 is 2 again. A value that is
  // not a multiple of 4 therefore swings for good, and the test pins this behaviour.
  f.r().strafe = 2;
  tick_vn2_rival(f.w, f.e);
  EXPECT_EQ(f.r().strafe, -2);
  tick_vn2_rival(f.w, f.e);
  EXPECT_EQ(f.r().strafe, 2);
}

TEST(SimVn2RivalTick, ThreatScanOnlyOnScanTicks) {
  for (const uint8_t f63 : {uint8_t{64}, uint8_t{65}}) {
    Rv2Fixture f;
    f.r().grace = 1000;
    const uint16_t shot = *spawn_test_thing(f.w, kClassShot, 0, f.wz().x + 1000, f.wz().y, 0);
    // The shot becomes a threat by naming the rival in f146 and by standing on proj_chain, which
    // the scan walks.
    f.w.g.ent[shot].f146 = f.e;
    f.w.g.proj_chain.ids = {shot};
    f.wz().f63 = f63;  // pace 0: every 64th tick
    tick_vn2_rival(f.w, f.e);
    EXPECT_EQ(f.r().strafe, f63 == 64 ? 80 : 0) << int(f63);  // set after this tick's move
  }
}

TEST(SimVn2RivalTick, HomeGraceIgnoresMail) {
  Rv2Fixture f;
  // A new rival starts with a grace of 100, which would hide the value that being at home gives.
  // From 0 the result can come only from the castle standing on the wizard's own position.
  f.r().grace = 0;
  const uint16_t castle = f.castle_at(f.e, f.wz().x, f.wz().y, 5000);
  (void)castle;
  // Neither the amount nor the sender may have an effect: life stays at 10000 and the slot is
  // emptied, so the hit is not kept for the time when the grace has run out.
  f.wz().mail0 = MailSlot{5000, 99};
  tick_vn2_rival(f.w, f.e);
  EXPECT_EQ(f.r().grace, 1);  // 2, then one tick of it
  EXPECT_EQ(f.wz().act_life, 10000);
  EXPECT_EQ(f.wz().mail0.src, 0);
  EXPECT_EQ(f.r().mana_rate, 1000);  // regeneration at home
  EXPECT_EQ(f.r().life_rate, 10000 / 200);
}

TEST(SimVn2RivalTick, DamageKnocksBackAndNegativeAmountsKill) {
  struct Case {
    int32_t amount;
    int32_t life;
    int16_t knock;
  };
  // The knock-back is a tenth of the amount, at most 80: 500 gives 50, and 900 would give 90 but
  // is cut. A negative amount loses its sign bit, so -1 counts as 2147483647, more than the
  // rival's life.
  const Case cases[] = {{500, 9500, 50}, {900, 9100, 80}, {-1, 10000 - 2147483647, 80}};
  for (const Case& c : cases) {
    Rv2Fixture f;
    // The starting grace has to go, or the mail would be dropped before it does damage.
    f.r().grace = 0;
    const uint16_t src = *spawn_test_thing(f.w, kClassCreature, 3, f.wz().x - 2000, f.wz().y, 0);
    f.wz().mail0 = MailSlot{c.amount, src};
    tick_vn2_rival(f.w, f.e);
    EXPECT_EQ(f.wz().f40, src);
    EXPECT_EQ(f.r().knock_speed, c.knock) << c.amount;
    EXPECT_EQ(f.r().knock_heading, 512);  // away from the source, toward +x
    // On death the state in f70 goes from 1 to 2 and f38 records the killer, while f40 records the
    // source of the hit in either case. The mail is cleared just for a survivor.
    if (c.life < 0) {
      EXPECT_EQ(f.wz().act_life, c.life);
      EXPECT_EQ(f.wz().f70, 2);
      EXPECT_EQ(f.wz().f38, src);
      EXPECT_EQ(f.wz().mail0.src, src);  // kept while dying
    } else {
      EXPECT_EQ(f.wz().act_life, c.life);
      EXPECT_EQ(f.wz().mail0.src, 0);
    }
  }
}

TEST(SimVn2RivalTick, StatesGoToTheirSteps) {
  Rv2Fixture f;
  // Falling: the aim pitch is dropped and the vertical speed starts down.
  f.wz().f70 = 2;
  f.wz().f32 = 77;
  f.wz().f46 = 0;
  tick_vn2_rival(f.w, f.e);
  EXPECT_EQ(f.wz().f32, 0);
  EXPECT_EQ(f.wz().f46, -2);
  // Dead without a castle: banished.
  f.wz().f70 = 3;
  // A marker value: finding 5 again after the banished tick shows that the tick left the entity's
  // state alone.
  f.wz().f26 = 5;
  tick_vn2_rival(f.w, f.e);
  EXPECT_EQ(f.r().banished, 1);
  // Banished: the knock-back is cleared and nothing else moves.
  f.r().knock_speed = 9;
  tick_vn2_rival(f.w, f.e);
  EXPECT_EQ(f.r().knock_speed, 0);
  EXPECT_EQ(f.wz().f26, 5);
  EXPECT_EQ(f.wz().f70, 3);
  // No rival has this entity: nothing.
  const uint16_t other = *spawn_test_thing(f.w, kClassWizard, 1, 100, 100, 0);
  // A copy, not a reference, so that the comparison after the tick is with the old contents of the
  // whole entity.
  const Entity before = f.w.g.ent[other];
  tick_vn2_rival(f.w, other);
  EXPECT_EQ(f.w.g.ent[other], before);
}

// ---- Utilities ----

TEST(SimVn2RivalUtil, LeechDrainsSeatsAndRivals) {
  struct Case {
    int32_t mana, rate, after;
  };
  // The leech takes back this tick's income and then 8 more, and stops at zero: 20 - 5 - 8 = 7,
  // while 12 - 5 - 8 would be -1 and gives 0.
  for (const Case c : {Case{20, 5, 7}, Case{12, 5, 0}, Case{9, 0, 1}, Case{8, 0, 0}}) {
    World w = make_vn2_test_world();
    // 77 is the seat's tag and not a rival's wizard, so the call has to find the seat through
    // human_tag.
    w.g.human_tag[0] = 77;
    w.player[0].mana = c.mana;
    w.player[0].income = c.rate;
    apply_vn2_leech(w, 77, 1);
    EXPECT_EQ(w.player[0].mana, c.after) << c.mana;
  }
  // The rate is taken back here too, so a negative one gives mana: 1000 + 300 - 8 = 1292. The last
  // argument of the call adds to the loss of life and not to that of mana: the life rate 10 plus 2
  // makes 12, while the mana part stays 8 as in the seat cases.
  for (const Case c : {Case{1000, -300, 1292}, Case{1000, 100, 892}}) {
    Rv2Fixture f;
    f.r().purse = c.mana;
    f.r().mana_rate = c.rate;
    f.r().life_rate = 10;
    apply_vn2_leech(f.w, f.e, 2);
    EXPECT_EQ(f.r().purse, c.after);
    EXPECT_EQ(f.wz().f140, c.after);
    EXPECT_EQ(f.wz().act_life, 10000 - 12);
  }
}

TEST(SimVn2RivalUtil, HeightStepByFallStep) {
  World w = make_vn2_test_world();
  const uint16_t n = *spawn_test_thing(w, kClassWizard, 1, 0, 0, 100);
  struct Case {
    uint8_t row;  // fall step of the row
    int32_t target;
    int16_t after;
  };
  // Row 59 falls by -4 (step 4), row 66 by -16, row 87 by 0 (step 1).
  for (const Case c : {Case{59, 500, 104}, Case{66, 500, 116}, Case{66, 0, 84}, Case{87, 500, 101}, Case{59, 100, 100}}) {
    // One entity serves for the whole table, so its height and row are set afresh; otherwise each
    // case would start where the last one ended.
    w.g.ent[n].z = 100;
    w.g.ent[n].type_row = c.row;
    step_z_toward(w.g.ent, n, c.target);
    EXPECT_EQ(w.g.ent[n].z, c.after) << int(c.row);
  }
}

TEST(SimVn2RivalUtil, CaveProbeCodes) {
  std::vector<uint8_t> plane(65536, 0);
  // The plane is 256 by 256, row by row, and the mask wraps coordinates at the edges. The value 8
  // marks a cave cell.
  const auto set = [&](int x, int y) { plane[static_cast<size_t>((y & 255) * 256 + (x & 255))] = 8; };
  set(10, 9);
  set(11, 10);
  set(9, 10);
  // The codes are 1 for up, 2 for right and 8 for left. The flag chooses which side is probed:
  // with both side cells set, true reports the right one and false the left one, each together
  // with the cell above.
  EXPECT_EQ(probe_cave_neighbours(plane, 10, 10, true, 0), 1 | 2);
  EXPECT_EQ(probe_cave_neighbours(plane, 10, 10, false, 0), 1 | 8);
  std::fill(plane.begin(), plane.end(), 0);
  set(0, 255);  // wraps: above cell (0, 0)
  EXPECT_EQ(probe_cave_neighbours(plane, 0, 0, false, 0), 1);
  std::fill(plane.begin(), plane.end(), 0);
  set(9, 9);
  // With no straight neighbour set, a diagonal cell counts only in connection with the direction
  // passed last. Here the wall was above (1) and the cell up-left is set, so the low byte names
  // left (8) as the next wall direction. The mirrored call, from left on the other side, gives up
  // (1). The value 5 joins two directions and finds nothing.
  EXPECT_EQ(probe_cave_neighbours(plane, 10, 10, true, 1), 0x608);
  EXPECT_EQ(probe_cave_neighbours(plane, 10, 10, false, 8), 0x901);
  EXPECT_EQ(probe_cave_neighbours(plane, 10, 10, false, 4), 0);
  EXPECT_EQ(probe_cave_neighbours(plane, 10, 10, true, 5), 0);
}

TEST(SimVn2RivalUtil, TargetSignature) {
  World w = make_vn2_test_world({.pool_slots = 100});
  // 90 is also a slot number within this pool of 100, so the lookup must try the seat tags before
  // it reads the pool.
  w.g.human_tag[0] = 90;
  w.vn2_seat_vaskels[0] = 12;
  const uint16_t c = *spawn_test_thing(w, kClassWizard, 2, 0, 0);
  w.g.ent[c].id24 = 90;
  const uint16_t ball = *spawn_test_thing(w, kClassEffect, 57, 0, 0);
  w.g.ent[ball].id24 = 5;
  const uint16_t mob = *spawn_test_thing(w, kClassCreature, 4, 0, 0);
  w.g.ent[mob].id24 = 33;
  EXPECT_EQ(vn2_target_signature(w, 0), 0u);
  EXPECT_EQ(vn2_target_signature(w, 90), 12u + 384);
  // The sum is class * 128 + model + owner. The owner here is a seat, so its vaskel 12 takes the
  // place of the tag 90: 384 + 2 + 12 = 398. The seat itself counts as class 3, model 0.
  EXPECT_EQ(vn2_target_signature(w, c), 3u * 128 + 2 + 12);
  // Effect 57 adds its own slot where the creature below adds its id24, so the 5 stored above has
  // no part in the sum.
  EXPECT_EQ(vn2_target_signature(w, ball), 10u * 128 + 57 + ball);
  EXPECT_EQ(vn2_target_signature(w, mob), 5u * 128 + 4 + 33);
  EXPECT_EQ(vn2_target_signature(w, 999), 0u);  // outside the pool: no thing
}

TEST(SimVn2RivalUtil, NearestEnemyWizardTakesTheFirstOfEqual) {
  Rv2Fixture f;
  const uint16_t a = spawn_test_vn2_rival(f.w, 2, 70, 60);
  const uint16_t b = spawn_test_vn2_rival(f.w, 3, 50, 60);
  const uint16_t wa = f.w.vn2_rivals[a].wizard, wb = f.w.vn2_rivals[b].wizard;
  // Both rivals are 10 cells away, 10 * 256 = 2560. Equal heights keep the tie exact, so the order
  // on the chain alone decides between them.
  f.w.g.ent[wb].z = f.w.g.ent[wa].z;
  f.w.player[0].state = 2;  // the seat is out of the search
  f.w.player[0].life = -1;
  f.w.g.wiz_chain.ids = {f.e, wb, wa};
  const auto q = nearest_enemy_wizard(f.w, f.e);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->entity, wb);
  EXPECT_EQ(q->distance, 2560u);
  f.w.g.wiz_chain.ids = {f.e, wa, wb};
  EXPECT_EQ(nearest_enemy_wizard(f.w, f.e)->entity, wa);
}

// A seat met off the wizard chain (here: without a vaskel) is a valid point while it was alive at
// the head of the tick, as the tick's alive byte took it there; its life now does not matter. The
// seat that asked to die on the tick before was dead at this tick's head.
TEST(SimVn2RivalUtil, SeatPointIsAliveByTheHeadOfTheTick) {
  struct Case {
    const char* name;
    bool died_before;
    int32_t life_now;
    uint8_t valid;
  };
  const Case cases[] = {
      {"alive", false, 500, 1},
      {"died during the tick", false, -1, 1},
      {"dead at the head of the tick, healed since", true, 500, 0},
      {"dead", true, -1, 0},
  };
  for (const Case& c : cases) {
    World w = make_vn2_test_world({.pool_slots = 64});
    w.g.human_tag[0] = 150;
    SeatPose pose;
    pose.x = pose.y = 9000;
    pose.z = 2000;
    SeatCommands commands;
    commands.suicide = c.died_before;
    // Two ticks are needed: the first carries the request to die, and the second is the one whose
    // head finds the seat dead or alive.
    ruv::test::tick_test_world(w, pose, commands);
    ruv::test::tick_test_world(w, pose);
    // Written after the ticks, so that life and the recorded alive byte can disagree. The two
    // middle cases show that the byte decides.
    w.player[0].life = c.life_now;
    const std::vector<K1SeatPoint> points = collect_k1_points(w, 0, 1);
    ASSERT_EQ(points.size(), 1u) << c.name;
    EXPECT_EQ(points[0].on_chain, 0) << c.name;
    EXPECT_EQ(points[0].valid, c.valid) << c.name;
  }
}

TEST(SimVn2RivalUtil, HateAddsSaturatingButNotTowardItself) {
  std::vector<RivalVn2> rivals(1);
  rivals[0].wizard_number = 2;
  rivals[0].hate.fill(60000);
  // 60000 + 10000 does not fit in 16 bits and must stop at 65535 instead of wrapping to 4464. The
  // next call aims at the rival's own number 2 and changes nothing; 8 is one past the eight wizard
  // numbers.
  add_rival_hate_vn2(rivals, 0, 1, 10000);
  add_rival_hate_vn2(rivals, 0, 2, 10);
  add_rival_hate_vn2(rivals, 0, 8, 10);
  add_rival_hate_vn2(rivals, 0, 3, 7);
  EXPECT_EQ(rivals[0].hate[1], 65535);
  EXPECT_EQ(rivals[0].hate[2], 60000);
  EXPECT_EQ(rivals[0].hate[3], 60007);
}

// ---- The goal machine ----

// The seat (wizard 0) gets the id 150 and stands at (x, y, z) without a vaskel.
void rv2_seat_at(World& w, uint16_t x, uint16_t y, int16_t z) {
  w.g.human_tag[0] = 150;
  w.seat_fallback[0] = SeatPoint{x, y, z};
}

TEST(SimVn2RivalDecide, RetreatHomeAndNothingMoreOffThinkTicks) {
  Rv2Fixture f;
  const uint16_t castle = f.castle_at(f.e, 1000, 1000, 50);
  // Just under half of the 10000 life: enough to send the rival Home even with the think flag off.
  // The 9000 used further down is not, although on a think tick it still counts as hurt.
  f.wz().act_life = 4999;
  k1_vn2_rival(f.w, f.ri, f.e, false);
  EXPECT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Home));
  EXPECT_EQ(f.r().target, castle);
  EXPECT_EQ(f.wz().f146, castle);
  // The signature is stored with the target, so that a slot later reused by another thing can be
  // told from the one chosen here.
  EXPECT_EQ(f.r().target_sig, static_cast<uint16_t>(vn2_target_signature(f.w, castle)));
  // Off a think tick nothing else is looked at: a Cruise stays Cruise.
  f.wz().act_life = 9000;
  f.r().goal = static_cast<uint8_t>(RivalGoal::Cruise);
  k1_vn2_rival(f.w, f.ri, f.e, false);
  EXPECT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Cruise));
  // On a think tick the hurt rival with a castle falls back to Home.
  k1_vn2_rival(f.w, f.ri, f.e, true);
  EXPECT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Home));
}

TEST(SimVn2RivalDecide, RaidTheNearestCastleEarlierInTheChainOnATie) {
  RivalConfigVn2 c = rv2_config({kSpellFireball});
  c.aggression = 255;
  for (const bool swapped : {false, true}) {
    Rv2Fixture f(c);
    rv2_seat_at(f.w, 0, 0, 0);
    f.castle_at(f.e, 100, 100, 1000000);
    const uint16_t a = f.castle_at(150, f.wz().x + 3000, f.wz().y, 100);
    const uint16_t b = f.castle_at(150, f.wz().x - 3000, f.wz().y, 100);
    const uint16_t far = f.castle_at(150, f.wz().x + 9000, f.wz().y, 100);  // beyond the radius 8192
    (void)far;
    // Spawning a rival does not put it on the chain, so entry 0 is its own castle and entries 1
    // and 2 are a and b. Both are 3000 away, and swapping them must swap the choice.
    if (swapped) std::swap(f.w.g.wiz_chain.ids[1], f.w.g.wiz_chain.ids[2]);
    k1_vn2_rival(f.w, f.ri, f.e, true);
    EXPECT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::RaidCastle));
    EXPECT_EQ(f.r().target, swapped ? b : a);
  }
  // A castle worth as much as the rival's own is left alone.
  Rv2Fixture f(c);
  rv2_seat_at(f.w, 0, 0, 0);
  // Both castles now hold 100, and a raid needs a target worth less than the rival's own castle.
  f.castle_at(f.e, 100, 100, 100);
  f.castle_at(150, f.wz().x + 3000, f.wz().y, 100);
  f.w.ghost_option = 1;  // no wizard to attack either
  k1_vn2_rival(f.w, f.ri, f.e, true);
  EXPECT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Cruise));
}

TEST(SimVn2RivalDecide, SeatWithoutVaskelComesFirstAndLockedHateAttacksAtOnce) {
  RivalConfigVn2 c = rv2_config({kSpellFireball});
  Rv2Fixture f(c);
  const size_t other = spawn_test_vn2_rival(f.w, 2, 70, 60);
  const uint16_t ow = f.w.vn2_rivals[other].wizard;
  // 2560 is exactly the 10 cells to the other rival, and the hate for both is the same below, so
  // only the order of the search can settle it.
  rv2_seat_at(f.w, static_cast<uint16_t>(f.wz().x - 2560), f.wz().y, f.wz().z);
  f.w.g.wiz_chain.ids = {f.e, ow};
  f.r().hate[0] = 60000;
  f.r().hate[2] = 60000;
  k1_vn2_rival(f.w, f.ri, f.e, true);
  EXPECT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::AttackWizard));
  EXPECT_EQ(f.r().target, 150);  // the seat wins the tie with the rival on the chain
  // Far beyond the reach, a hate-locked seat is still attacked at once.
  Rv2Fixture g(c);
  // 15488 + 30000 = 45488. The offset stays under 32768, half the way round the map, so the
  // wrapped difference is still the full 30000.
  rv2_seat_at(g.w, static_cast<uint16_t>(g.wz().x + 30000), g.wz().y, 0);
  g.r().hate_lock[0] = 1;
  k1_vn2_rival(g.w, g.ri, g.e, true);
  EXPECT_EQ(g.r().goal, static_cast<uint8_t>(RivalGoal::AttackWizard));
  EXPECT_EQ(g.r().target, 150);
  // The same place without the lock gives Cruise, which shows that the lock and not the distance
  // allowed the attack.
  g.r().hate_lock[0] = 0;
  k1_vn2_rival(g.w, g.ri, g.e, true);
  EXPECT_EQ(g.r().goal, static_cast<uint8_t>(RivalGoal::Cruise));
}

TEST(SimVn2RivalDecide, RaidAHatedOwnersRichBalloon) {
  RivalConfigVn2 c = rv2_config({kSpellFireball});
  // The limit is strict: a balloon with exactly 2750 is left alone, and one more unit of mana
  // makes it a target.
  for (const int32_t mana : {2750, 2751}) {
    Rv2Fixture f(c);
    rv2_seat_at(f.w, 0, 0, 0);
    f.w.ghost_option = 1;
    f.r().hate[0] = 60000;
    const uint16_t b = *spawn_test_thing(f.w, kClassWizard, 3, f.wz().x + 500, f.wz().y, 0);
    f.w.g.ent[b].id24 = 150;
    f.w.g.ent[b].f140 = mana;
    f.w.g.wiz_chain.ids = {b};
    k1_vn2_rival(f.w, f.ri, f.e, true);
    EXPECT_EQ(f.r().goal, static_cast<uint8_t>(mana > 2750 ? RivalGoal::RaidBalloon : RivalGoal::Cruise)) << mana;
  }
}

TEST(SimVn2RivalDecide, DefenseKeepsARunningMorphTarget) {
  Rv2Fixture f(rv2_config({kSpellMorph}));
  f.w.ghost_option = 1;
  const uint16_t mob = *spawn_test_thing(f.w, kClassCreature, 2, 100, 100, 0);
  // Goes through the transition instead of writing the goal directly, because the target and its
  // signature are recorded with it and the keep check below compares them.
  trace_k1_transition(f.w, f.ri, RivalGoal::Defense, mob);
  // A nonzero f26 on the Morph token marks the spell as running. The goal is then set to Cruise by
  // hand, so Defense can come back only through the kept target.
  f.w.g.ent[f.r().book.tokens[kSpellMorph]].f26 = 5;
  f.r().goal = static_cast<uint8_t>(RivalGoal::Cruise);
  k1_vn2_rival(f.w, f.ri, f.e, true);
  EXPECT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Defense));
  EXPECT_EQ(f.r().target, mob);
  // A reused slot changes the signature: the morph is not kept.
  f.w.g.ent[mob].id24 = 7;
  f.r().goal = static_cast<uint8_t>(RivalGoal::Cruise);
  k1_vn2_rival(f.w, f.ri, f.e, true);
  EXPECT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Cruise));
}

TEST(SimVn2RivalDecide, DisguiseAsTheCreatureNearestTheEnemy) {
  Rv2Fixture f(rv2_config({kSpellMorph}));
  f.w.ghost_option = 1;
  const size_t other = spawn_test_vn2_rival(f.w, 2, 70, 60);
  const uint16_t enemy = f.w.vn2_rivals[other].wizard;
  f.w.g.wiz_chain.ids = {f.e, enemy};
  const Entity& q = f.w.g.ent[enemy];
  const uint16_t far = *ruv::test::place_test_vn2_mob(f.w, 2, 60, static_cast<uint16_t>(q.x + 3000), q.y, q.z);
  const uint16_t near = *ruv::test::place_test_vn2_mob(f.w, 25, 60, static_cast<uint16_t>(q.x + 100), q.y, q.z);
  // Creatures are searched by bucket, so a mob that is spawned but not bucketed would not be seen.
  ruv::test::bucket_test_vn2_mob(f.w, far);
  ruv::test::bucket_test_vn2_mob(f.w, near);
  const uint16_t token = f.r().book.tokens[kSpellMorph];
  ruv::test::install_vn2_test_spells(f.w, ruv::test::default_vn2_test_spells());
  k1_vn2_rival(f.w, f.ri, f.e, true);
  EXPECT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Defense));
  EXPECT_EQ(f.r().target, near);
  EXPECT_EQ(f.w.g.ent[token].f71, 1);  // the MORPH token takes the disguise's level
  // An enemy beyond 5120: no disguise.
  f.w.g.ent[enemy].x = static_cast<uint16_t>(f.wz().x + 5200);
  f.r().goal = static_cast<uint8_t>(RivalGoal::Cruise);
  k1_vn2_rival(f.w, f.ri, f.e, true);
  EXPECT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Cruise));
}

TEST(SimVn2RivalDecide, PossessANodeAndTheFoolsManaDrawEndsTheWalk) {
  for (const uint16_t aim : {uint16_t{0}, uint16_t{255}}) {
    RivalConfigVn2 c = rv2_config({kSpellPossess});
    c.perception = static_cast<uint8_t>(aim);
    Rv2Fixture f(c);
    f.w.ghost_option = 1;
    const uint16_t fool = *spawn_test_thing(f.w, kClassEffect, 57, f.wz().x + 300, f.wz().y, 0);
    const uint16_t node = *spawn_test_thing(f.w, kClassEffect, 39, f.wz().x + 200, f.wz().y, 0);
    // The false node comes first on the chain. With perception 255 the draw sees through it and
    // the walk ends there, so the real node behind it is not reached. With 0 the walk goes on and
    // the nearer node, 200 away against 300, wins.
    f.w.g.ball_chain.ids = {fool, node};
    const uint32_t seed = f.w.g.crt_rand;
    k1_vn2_rival(f.w, f.ri, f.e, true);
    // One step of the generator in wrapping 32-bit arithmetic. Drawing once more or once less
    // would shift the random numbers that follow, so the count of draws is part of the tested
    // behaviour.
    EXPECT_EQ(f.w.g.crt_rand, seed * 1103515245u + 12345u) << aim;  // one draw
    if (aim == 0) {
      EXPECT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Possess));
      EXPECT_EQ(f.r().target, node);
    } else {
      EXPECT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Cruise));
    }
  }
}

TEST(SimVn2RivalDecide, FreshRunsTheMachineTwice) {
  Rv2Fixture f(rv2_config({kSpellPossess}));
  f.w.ghost_option = 1;
  const uint16_t fool = *spawn_test_thing(f.w, kClassEffect, 57, f.wz().x + 300, f.wz().y, 0);
  f.w.g.ball_chain.ids = {fool};
  // 0 is a multiple of any scan period, so this is a think tick. Each run of the machine then
  // meets the false node once and draws once, which lets the generator's state count the runs.
  f.wz().f63 = 0;
  const uint32_t seed = f.w.g.crt_rand;
  decide_vn2_rival(f.w, f.ri, f.e);
  const uint32_t once = seed * 1103515245u + 12345u;
  EXPECT_EQ(f.w.g.crt_rand, once * 1103515245u + 12345u);
  EXPECT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Possess));
  EXPECT_EQ(f.r().target, fool);
  decide_vn2_rival(f.w, f.ri, f.e);  // Possess now: one run
  EXPECT_EQ(f.w.g.crt_rand, (once * 1103515245u + 12345u) * 1103515245u + 12345u);
}

TEST(SimVn2RivalDecide, HuntManaFromTheCastle) {
  Rv2Fixture f(rv2_config({kSpellFireball}));
  f.w.ghost_option = 1;
  const uint16_t poor = *spawn_test_thing(f.w, kClassCreature, 4, f.wz().x + 100, f.wz().y, 0);
  const uint16_t rich = *spawn_test_thing(f.w, kClassCreature, 6, f.wz().x + 900, f.wz().y, 0);
  // Only this creature is given mana. It is chosen at 900 although the other stands at 100, so a
  // creature without mana is passed over rather than ranked by distance.
  f.w.g.ent[rich].f140 = 1;
  ruv::test::bucket_test_vn2_mob(f.w, poor);
  ruv::test::bucket_test_vn2_mob(f.w, rich);
  k1_vn2_rival(f.w, f.ri, f.e, true);
  EXPECT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::HuntMana));
  EXPECT_EQ(f.r().target, rich);
}

TEST(SimVn2RivalDecide, CastleSiteColumnsStartFromTheSignedReading) {
  Rv2Fixture f;
  f.wz().x = 40000;
  f.wz().y = 100;
  // Sites lie 16384 apart. Read as signed, x 40000 is -25536, and -25536 / 16384 cut toward zero
  // is -1, which is column 49152; an unsigned reading would start at 32768. From there the columns
  // go 49152, 0, 16384, 32768, and round n blocks the first n of them.
  const std::pair<uint16_t, uint16_t> blocked[] = {{49152, 0}, {0, 0}, {16384, 0}};
  for (size_t n = 0; n <= std::size(blocked); ++n) {
    // Castles from earlier rounds stay in the pool, but off the chain they no longer block a site.
    f.w.g.wiz_chain.ids.clear();
    for (size_t k = 0; k < n; ++k) f.castle_at(150, blocked[k].first, blocked[k].second);
    f.r().goal = 0;
    ASSERT_TRUE(pick_vn2_castle_site(f.w, f.ri, f.e));
    const uint16_t want = n < std::size(blocked) ? blocked[n].first : 32768;
    EXPECT_EQ(f.r().castle_site_x, want) << n;
    EXPECT_EQ(f.r().castle_site_y, 0);
    EXPECT_EQ(f.wz().dest_x, want);
    EXPECT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Build));
    EXPECT_EQ(f.w.g.ent[0].x, want);  // the scratch entity stands on the site, unlinked
    EXPECT_EQ(f.w.g.ent[0].flags & kEntLinked, 0u);
  }
}

// The disabled prefix keeps this body out of a normal run. TraceLines starts it in a child
// process, where the trace variables can be set for that run alone.
TEST(DISABLED_SimVn2RivalTraceChild, Lines) {
  Rv2Fixture f;
  f.r().grace = 1000;
  // Castle first, then shot: the expected text names their slots 2 and 3, so the order of these
  // spawns matters.
  const uint16_t castle = f.castle_at(f.e, 1000, 1000, 50);
  const uint16_t shot = *spawn_test_thing(f.w, kClassShot, 0, f.wz().x + 1000, f.wz().y, 0);
  f.w.g.ent[shot].f146 = f.e;
  f.w.g.proj_chain.ids = {shot};
  f.wz().f63 = 0;
  f.wz().act_life = 1000;
  testing::internal::CaptureStderr();
  tick_vn2_rival(f.w, f.e);
  f.r().goal = static_cast<uint8_t>(RivalGoal::Fresh);
  f.wz().act_life = 10000;
  k1_vn2_rival(f.w, f.ri, f.e, true);  // stored as Cruise: no line
  const std::string err = testing::internal::GetCapturedStderr();
  size_t at = 0;
  while (at < err.size()) {
    // When the last line has no newline, end is npos; substr then takes what is left and the loop
    // stops. Empty output, as in the quiet run, reports nothing.
    const size_t end = err.find('\n', at);
    child_report(err.substr(at, end - at));
    at = end == std::string::npos ? err.size() : end + 1;
  }
  child_report("castle " + std::to_string(castle) + " shot " + std::to_string(shot));
}

TEST(SimVn2RivalDecide, TraceLines) {
  const auto quiet = run_child_test("DISABLED_SimVn2RivalTraceChild.Lines", {});
  ASSERT_EQ(quiet.exit_code, 0);
  const auto loud = run_child_test("DISABLED_SimVn2RivalTraceChild.Lines", {{"RUV_K1_TRACE", "1"}, {"RUV_JINK_TRACE", "1"}});
  ASSERT_EQ(loud.exit_code, 0);
  // The wizard of rival 0 is slot 1 (the first allocation); the castle and the shot follow. A new
  // entity starts with f126 16: the wizard has moved 16 toward -y.
  EXPECT_EQ(quiet.out, "castle 2 shot 3\n");
  // The threat scan's line comes before the goal machine's, which fixes their order within the
  // tick. The position is 60 * 256 + 128 = 15488, with y already 16 less.
  EXPECT_EQ(loud.out,
            "[jink/vn2] t=0 ri=0 me=1 best=Some(3) cand=[3] me_pos=(15488,15472)\n"
            "[k1/state] t=0 ri=0 ent=1 Fresh -> Home target 0 -> 2\n"
            "castle 2 shot 3\n");
}

// ---- Goal bodies and steering ----

TEST(SimVn2RivalGoals, FlyToArrivesStopsAndCruises) {
  Rv2Fixture f;
  f.wz().f34 = 77;
  // At the goal itself the distance is 0: the call reports arrival, stops the rival and sets the
  // heading of a zero offset, 0. The next calls pass 100 and 1000; 500 lies between these and gets
  // cruise speed, while 5000 lies beyond both, where SPEED UP would be tried.
  EXPECT_TRUE(rival_fly_to(f.w, f.ri, f.e, f.wz().x, f.wz().y, 0, 100));
  EXPECT_EQ(f.r().speed, 0);
  EXPECT_EQ(f.r().speed_set, 1);
  EXPECT_EQ(f.wz().f34, 0);
  f.r().speed_set = 0;
  EXPECT_FALSE(rival_fly_to(f.w, f.ri, f.e, f.wz().x + 500, f.wz().y, 100, 1000));
  EXPECT_EQ(f.r().speed, 80);
  EXPECT_EQ(f.r().speed_set, 1);
  EXPECT_EQ(f.wz().f34, 512);
  EXPECT_FALSE(rival_fly_to(f.w, f.ri, f.e, f.wz().x, f.wz().y + 5000, 100, 1000));
  EXPECT_EQ(f.r().speed, 80);  // no SPEED UP can be cast: cruise speed
  EXPECT_EQ(f.wz().f34, 1024);
}

// Home: with a castle the rival heads for it and turns Fresh once healed; without one it keeps
// Home and runs at cruise speed.
TEST(SimVn2RivalGoals, HomeFliesToTheCastleUntilHealed) {
  for (const bool healed : {false, true}) {
    Rv2Fixture f;
    const uint16_t c = f.castle_at(f.e, static_cast<uint16_t>(f.wz().x + 5000), f.wz().y);
    trace_k1_transition(f.w, f.ri, RivalGoal::Home, c);
    // Healing changes the goal but not this tick's steering: heading and speed are set toward the
    // castle in both cases.
    f.wz().act_life = healed ? static_cast<int32_t>(f.wz().max_life) : 10;
    run_vn2_rival_goal(f.w, f.ri, f.e, f.r().goal, true);
    EXPECT_EQ(f.wz().f34, 512) << healed;
    EXPECT_EQ(f.r().speed, 80) << healed;
    EXPECT_EQ(f.r().goal, static_cast<uint8_t>(healed ? RivalGoal::Fresh : RivalGoal::Home)) << healed;
  }
  Rv2Fixture f;
  trace_k1_transition(f.w, f.ri, RivalGoal::Home, 0);
  f.wz().act_life = 10;
  f.r().speed_set = 0;
  run_vn2_rival_goal(f.w, f.ri, f.e, f.r().goal, true);
  EXPECT_EQ(f.r().goal, static_cast<uint8_t>(RivalGoal::Home)) << "castleless";
  EXPECT_EQ(f.r().speed, 80);
  EXPECT_EQ(f.r().speed_set, 1);
}

TEST(SimVn2RivalGoals, WeaveAtPaceZeroStopsTheWizard) {
  Rv2Fixture f;
  rv2_seat_at(f.w, f.wz().x, f.wz().y, f.wz().z);
  trace_k1_transition(f.w, f.ri, RivalGoal::AttackWizard, 150);
  // Any speed other than 0 will do, so that the later check for 0 shows that the weave stopped the
  // wizard.
  f.wz().f126 = 55;
  const uint16_t heading = f.wz().f30;
  run_vn2_rival_goal(f.w, f.ri, f.e, f.r().goal, true);
  EXPECT_EQ(f.r().weave_step, 1);
  // A quarter turn to either side is accepted; adding 1536 is the same as taking away 512 on the
  // circle of 2048.
  EXPECT_TRUE(f.wz().f30 == ((heading + 512) & 2047) || f.wz().f30 == ((heading + 1536) & 2047));
  run_vn2_rival_goal(f.w, f.ri, f.e, f.r().goal, true);
  EXPECT_EQ(f.r().weave_step, 2);
  EXPECT_EQ(f.wz().f126, 0);
  // Two runs are done already, and 19 more complete the cycle of 21.
  for (int i = 0; i < 19; ++i) run_vn2_rival_goal(f.w, f.ri, f.e, f.r().goal, true);
  EXPECT_EQ(f.r().weave_step, 0);  // a cycle of 21 ticks
}

TEST(SimVn2RivalGoals, CruiseDrawsAndKeepsCruiseSpeed) {
  Rv2Fixture f;  // trait_aim 0: FOOL'S MANA is never tried
  f.r().speed_set = 0;
  const uint32_t seed = f.w.g.crt_rand;
  run_vn2_rival_goal(f.w, f.ri, f.e, static_cast<uint8_t>(RivalGoal::Cruise), true);
  EXPECT_EQ(f.w.g.crt_rand, seed * 1103515245u + 12345u);
  EXPECT_EQ(f.r().speed, 80);
  // Cruise sets the speed without raising the flag, unlike Home without a castle, which sets both.
  EXPECT_EQ(f.r().speed_set, 0);
}

TEST(SimVn2RivalGoals, DefenseWithoutEnemyFacesTheDefaultPoint) {
  Rv2Fixture f;
  f.w.ghost_option = 1;
  const uint16_t mob = *spawn_test_thing(f.w, kClassCreature, 2, 100, 100, 0);
  trace_k1_transition(f.w, f.ri, RivalGoal::Defense, mob);
  run_vn2_rival_goal(f.w, f.ri, f.e, f.r().goal, true);
  // The casts take the short way round the map: 61440 - 15488 = 45952 becomes -19584, so the rival
  // faces up across the edge instead of down.
  EXPECT_EQ(f.wz().f34, atan2_2048(static_cast<int16_t>(4352 - f.wz().x), static_cast<int16_t>(61440 - f.wz().y)));
}

TEST(SimVn2RivalGoals, RaidCastleHoversOnlyOnThinkTicks) {
  for (const bool think : {false, true}) {
    Rv2Fixture f;
    const uint16_t c = f.castle_at(150, f.wz().x + 100, f.wz().y, 0);
    trace_k1_transition(f.w, f.ri, RivalGoal::RaidCastle, c);
    const int16_t z = f.wz().z;
    run_vn2_rival_goal(f.w, f.ri, f.e, f.r().goal, think);
    // The castle stands at z 0, so the wanted height 512 lies below the wizard and the step goes
    // down.
    EXPECT_EQ(f.wz().z, think ? z - 4 : z) << think;  // toward the castle's z + 512 by one fall step
  }
}

TEST(SimVn2RivalGoals, CaveDetectionWithAWallOnSideOneOnly) {
  Rv2Fixture f;
  const int ex = f.wz().x / 256, ey = f.wz().y / 256;
  f.w.g.t.type[static_cast<size_t>((ey - 1) * 256 + ex - 1)] = 8;  // up-left only: side 1 sees it after code 1
  f.r().cave_dir = 1;
  f.wz().f30 = 300;
  steer_vn2_rival_in_cave(f.w, f.ri, f.e);
  // Mode 2 is the wall follow. The cell up-left becomes a wall on the left (8) and the heading
  // turns to 0, toward -y, because one cell further up that wall is directly beside the rival.
  EXPECT_EQ(f.r().cave_mode, 2);
  EXPECT_EQ(f.r().cave_dir, 8);
  EXPECT_EQ(f.wz().f30, 0);
  EXPECT_EQ(f.wz().f34, 0);
  EXPECT_EQ(f.wz().f126, 0);
  // The cool-down counts 3..7 up, then 8 resets without detecting.
  f.r().cave_mode = 7;
  steer_vn2_rival_in_cave(f.w, f.ri, f.e);
  EXPECT_EQ(f.r().cave_mode, 8);
  // The cave cell is still in place, so ending at 0 and not at 2 shows that the reset call does no
  // detection of its own.
  steer_vn2_rival_in_cave(f.w, f.ri, f.e);
  EXPECT_EQ(f.r().cave_mode, 0);
}

// Following the wall: at a corner (a diagonal code) a clear line of cells to the target ends the
// follow (through 3 to 4, no turn); a line that meets a cave cell keeps it and turns along the wall.
TEST(SimVn2RivalGoals, CaveFollowEndsOnAClearLine) {
  for (const bool clear : {true, false}) {
    Rv2Fixture f;
    const int ex = f.wz().x / 256, ey = f.wz().y / 256;
    f.w.g.t.type[static_cast<size_t>((ey - 1) * 256 + ex - 1)] = 8;
    // East along the clear row, or up-left through the cave cell.
    const auto tx = static_cast<uint16_t>(clear ? f.wz().x + 4000 : f.wz().x - 2000);
    const auto ty = static_cast<uint16_t>(clear ? f.wz().y : f.wz().y - 2000);
    const uint16_t target = *spawn_test_thing(f.w, kClassCreature, 2, tx, ty);
    // The line of cells is checked toward the entity named in f146, so the target must be stored
    // there and not only in the rival's record.
    f.wz().f146 = target;
    f.r().cave_mode = 2;
    f.r().cave_dir = 1;
    // 300 is not a quarter-turn heading, so any turn along the wall shows; finding it unchanged
    // means that no turn was made.
    f.wz().f30 = 300;
    steer_vn2_rival_in_cave(f.w, f.ri, f.e);
    EXPECT_EQ(f.r().cave_mode, clear ? 4 : 2) << clear;
    EXPECT_EQ(f.r().cave_dir, clear ? 1 : 8) << clear;
    EXPECT_EQ(f.wz().f30, clear ? 300 : 0) << clear;
  }
}

}  // namespace
}  // namespace ruv::sim
