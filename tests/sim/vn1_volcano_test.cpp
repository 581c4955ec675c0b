/*
 * Steps volcanoes, their plumes and their lava bombs one tick at a time and checks the entity
 * fields after each step. A volcano's timer f26 decides whether it starts, bursts, lies dormant or
 * restarts, and the world registers erupting and plume name the current pair, so a new eruption
 * can act on the previous one. Random outcomes are forced by choosing the entity's random word
 * before the step. Ended things are only hidden and keep their slot until they are reaped, so the
 * tests ask for live entities and not for used slots. Switches read from the environment are tried
 * in child processes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/tables.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/effect_tick.hpp"
#include "sim/vn1/volcano.hpp"
#include "sim/session_world.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"
#include "support/world_tables.hpp"

namespace vn1_volcano_test {

namespace {

using namespace ruv::sim;
using ruv::test::check_pool_invariants;
using ruv::test::child_report;
using ruv::test::run_child_test;

// The middle of cell 40 with cells 256 units wide, 10368. Being 128 from each side of the cell, it
// lets a test choose whether an offset stays inside.
constexpr uint16_t kAt = 40 * 256 + 128;
constexpr uint16_t kOwner = 65000;
constexpr uint8_t kGround = 3;
// One height step of the map is 32 units of z, so ground height 3 lies at z 96.
constexpr int16_t kGroundZ = kGround * 32;
constexpr int16_t kPlumeMiddle = kGroundZ + 3 * 228 + 6;  // a plume's box centre (sprite 228)

// The search-grid rings that the level build makes of a grid's bytes.
std::vector<std::vector<RingOffset>> rings_of(const std::vector<uint8_t>& search) {
  const ruv::test::CastleTables castles = ruv::test::castle_table_bytes();
  return build_search_grid(search, castles.tab, castles.dat, GameId::vn1)->rings;
}

struct VolcanoWorld {
  World w;
  TickContext context{};
  explicit VolcanoWorld(std::optional<uint64_t> pool = std::nullopt)
      : w(ruv::test::make_test_world({.pool_slots = pool, .ground = kGround})) {
    // Type 0 is water to a lava bomb, so the whole map is made land first and a test that wants
    // water sets a single cell back to 0.
    std::fill(w.g.t.type.begin(), w.g.t.type.end(), 1);
    // The rings as the level build makes them from a search grid: ring 0 holds the centre alone.
    w.g.assets.rings = rings_of(ruv::test::search_grid_bytes());
    ruv::test::install_test_sprite_sizes(w);
    reset_mob_chains(w.g.mob_chains, 20);
  }
  // A volcano as a finished cone leaves it: on the ground, timer 0.
  uint16_t volcano(uint16_t x = kAt, uint16_t y = kAt) {
    const uint16_t v = *alloc_thing_slot(w);
    Entity& e = thing(w.g, v);
    e.class64 = kClassEffect;
    e.model65 = 18;
    e.f70 = kVolcanoState;
    e.max_life = 10000;
    e.act_life = 10000;
    e.f44 = 200;
    e.f26 = 0;
    e.flags &= ~kEntMail;
    e.id24 = kOwner;
    // The height has to come from the terrain: a volcano whose z differs from the ground ends on
    // its next step, as MovedGroundEndsTheVolcano shows.
    place_thing(w, v, x, y, static_cast<int16_t>(terrain_height_at(w.g.t.height, x, y)));
    return v;
  }
  // A creature beside the plume's foot, at its box centre, that takes area mail.
  uint16_t mail_receiver() {
    const uint16_t r = *ruv::test::spawn_test_thing(w, kClassCreature, 4, kAt + 100, kAt, kPlumeMiddle);
    thing(w.g, r).flags |= kEntMail;
    thing(w.g, r).f28 = 0xFFFF;
    thing(w.g, r).f80 = thing(w.g, r).f82 = thing(w.g, r).f84 = 100;
    return r;
  }
  // A lava bomb in flight at (x, y, z) with velocity (vx, vy) and vertical speed vs.
  uint16_t bomb(uint16_t x, uint16_t y, int16_t z, int16_t vx, int16_t vy, int16_t vs, int32_t life = 150) {
    const uint16_t b = *alloc_thing_slot(w);
    Entity& e = thing(w.g, b);
    e.class64 = kClassEffect;
    e.model65 = 16;
    e.f70 = kLavaBombState;
    e.f44 = 200;
    e.act_life = life;
    e.max_life = static_cast<uint32_t>(life);
    // For a bomb dest_x and dest_y hold signed velocities in unsigned fields. A negative speed is
    // stored wrapped and must be cast back to int16_t when read.
    e.dest_x = static_cast<uint16_t>(vx);
    e.dest_y = static_cast<uint16_t>(vy);
    e.f46 = vs;
    e.id24 = kOwner;
    place_thing(w, b, x, y, z);
    return b;
  }
  // Every single step is followed by a pool check, so a broken list is reported at the step that
  // broke it. The context belongs to this fixture, which means guard_on affects steps made through
  // here and not world_tick.
  void tick(uint16_t e) {
    EXPECT_FALSE(tick_vn1_effect(w, e, context));
    const std::string fault = check_pool_invariants(w.g);
    EXPECT_EQ(fault, "");
  }
  std::vector<uint16_t> live(uint8_t class64, uint8_t model) const {
    std::vector<uint16_t> out;
    for (size_t i = 1; i < w.g.ent.size(); ++i) {
      const Entity& e = w.g.ent[i];
      // A finished effect keeps its class and model until its slot is freed, so without the hidden
      // test it would still be counted. Slots come out in ascending order, which need not be the
      // order of spawning.
      if (e.class64 == class64 && e.model65 == model && !entity_hidden(e)) out.push_back(static_cast<uint16_t>(i));
    }
    return out;
  }
  // An entity word whose next draw satisfies `want`.
  uint32_t rand_for(const std::function<bool(uint32_t)>& want) const {
    const uint32_t mask = w.g.chassis.ent_rand_width != 0 ? 0xFFFFu : 0xFFFFFFFFu;
    // Runs the generator's step forwards on r = 1, 2, 3 and so on until the draw fits. For a draw
    // divisible by 5, r = 1 gives 18816 and r = 2 gives 28193, which both fail, and r = 3 gives
    // 37570, so 3 is returned. There is no upper limit: a condition that no draw can meet never
    // ends.
    for (uint32_t r = 1;; ++r)
      if (want((r * 9377u + 9439u) & mask)) return r;
  }
  void guard_on() { context.rule_options[23] = 1; }
};

bool hidden(const World& w, uint16_t slot) { return entity_hidden(thing(w.g, slot)); }

TEST(SimVn1Volcano, FirstStepStartsTheEruption) {
  VolcanoWorld t;
  const uint16_t v = t.volcano();
  // Slots are taken from the back of the free list, so the plume gets the last entry and the bomb
  // the one before it. This must be read before the step uses them up.
  const uint16_t bomb_slot = t.w.g.free[t.w.g.free.size() - 2];  // the plume comes first
  // A new entity's random word starts as the world's word plus its slot number. That makes the
  // bomb's three draws predictable: r1 sets the life (100 to 199), r2 the speed (52 to 101) and r3
  // the heading.
  const uint32_t bomb_rand = t.w.g.rand + bomb_slot;
  t.tick(v);
  const Entity& e = thing(t.w.g, v);
  EXPECT_EQ(t.w.g.erupting, v);
  EXPECT_EQ(e.f26, 1);
  EXPECT_EQ(e.f30, 1280);
  EXPECT_FALSE(hidden(t.w, v));

  const std::vector<uint16_t> plumes = t.live(kClassEffect, 19);
  ASSERT_EQ(plumes.size(), 1u);
  EXPECT_EQ(t.w.g.plume, plumes[0]);
  const Entity& p = thing(t.w.g, plumes[0]);
  EXPECT_EQ(p.x, kAt);
  EXPECT_EQ(p.z, kGroundZ);
  EXPECT_EQ(p.id24, kOwner);
  EXPECT_EQ(p.f70, kLavaPlumeState);

  const std::vector<uint16_t> bombs = t.live(kClassEffect, 16);
  ASSERT_EQ(bombs, std::vector<uint16_t>{bomb_slot});
  const Entity& b = thing(t.w.g, bomb_slot);
  const uint32_t r1 = bomb_rand * 9377u + 9439u, r2 = r1 * 9377u + 9439u, r3 = r2 * 9377u + 9439u;
  EXPECT_EQ(b.f70, kLavaBombState);
  EXPECT_EQ(b.max_life, r1 % 100u + 100u);
  EXPECT_EQ(b.act_life, static_cast<int32_t>(b.max_life));
  EXPECT_EQ(b.f30, r3 % 2048u);
  EXPECT_EQ(b.f126, static_cast<int16_t>(r2 % 50u + 52u));
  // Headings count 2048 to the full circle and the sine table is scaled by 65536, hence the shift
  // by 16. The y part is negated, so heading 0 points towards -y. Speeds above 80 are legal here
  // because the bomb's own step limits them.
  EXPECT_EQ(static_cast<int16_t>(b.dest_x), static_cast<int16_t>((SIN_TABLE[b.f30] * b.f126) >> 16));
  EXPECT_EQ(static_cast<int16_t>(b.dest_y), static_cast<int16_t>(-((COS_TABLE[b.f30] * b.f126) >> 16)));
  EXPECT_EQ(b.f46, 256);
  EXPECT_EQ(b.z, kGroundZ + 64);
  EXPECT_EQ(b.type86, 210);
  EXPECT_EQ(b.frames89, 1);
  EXPECT_EQ(b.f80, 2 * 210 + 4);
  EXPECT_EQ(b.f84, 3 * 210 + 6);
  EXPECT_EQ(b.flags & (kEntMail | kEntGrounded), kEntGrounded);
  EXPECT_EQ(b.id24, kOwner);
  EXPECT_EQ(b.rand, e.rand);  // the volcano's word after its draw

  ASSERT_EQ(t.live(kClassShot, 0).size(), 1u);
  const Entity& s = thing(t.w.g, t.live(kClassShot, 0)[0]);
  EXPECT_EQ(s.f30, 1280);
  EXPECT_EQ(s.f32, 0xFE7E);
  EXPECT_EQ(s.x, kAt);
  // The target lies 1536 units away, which is six cells. Heading 1280 of 2048 is 225 degrees,
  // where sine and cosine are both negative, so the shot goes towards -x and +y.
  EXPECT_EQ(s.dest_x, static_cast<uint16_t>(kAt + ((SIN_TABLE[1280] * 1536) >> 16)));
  EXPECT_EQ(s.dest_y, static_cast<uint16_t>(kAt - ((COS_TABLE[1280] * 1536) >> 16)));
  EXPECT_EQ(s.site_z, kGroundZ);
  EXPECT_EQ(s.act_life, 1);
  EXPECT_EQ(s.f126, 384);
  EXPECT_EQ(s.type_row, 5);
  EXPECT_EQ(s.f68, kClassEffect);
  EXPECT_EQ(s.f69, 17);
  EXPECT_EQ(s.id24, kOwner);
}

// The timer's course: up to 127 the volcano may burst on a 1 in 5 draw, except when the low four
// bits are 0. From 128 to 2500 it only counts. Above 2500 it restarts on a 1 in 100 draw, provided
// that no eruption is registered. The field has 16 bits, so it wraps from 32767 to -32768, and
// negative values act like the bursting range: -3 may burst, while -32 has its low bits at 0 and
// may not.
TEST(SimVn1Volcano, TimerCourse) {
  struct Case {
    const char* name;
    int16_t timer;
    bool draw_hits;  // the burst draw (r mod 5) or restart draw (r mod 100) gives 0
    uint16_t registered;  // 0: none; 1: the volcano itself; 2: another volcano
    int16_t timer_after;
    bool bomb;
    bool expired;
  };
  const Case cases[] = {
      {"eruption tick with a burst", 5, true, 1, 6, true, false},
      {"eruption tick without", 5, false, 1, 6, false, false},
      {"every 16th tick never bursts", 16, true, 1, 17, false, false},
      {"a burst at 127 ends it", 127, true, 1, 128, true, true},
      {"127 without a burst counts on", 127, false, 1, 128, false, false},
      {"dormant", 128, true, 0, 129, false, false},
      {"dormant at 2500", 2500, true, 0, 2501, false, false},
      {"restart at 2501", 2501, true, 0, 1, true, false},
      {"no restart while another is registered", 2501, true, 2, 2502, false, false},
      {"no restart while itself is registered", 2501, true, 1, 2502, false, false},
      {"restart draw misses", 2501, false, 0, 2502, false, false},
      {"wrapped timer bursts by chance", -3, true, 1, -2, true, false},
      {"wrapped timer, low bits 0", -32, true, 1, -31, false, false},
      {"32767 wraps", 32767, false, 0, -32768, false, false},
  };
  for (const Case& c : cases) {
    VolcanoWorld t;
    const uint16_t other = t.volcano(kAt + 4096, kAt);
    const uint16_t v = t.volcano();
    Entity& e = thing(t.w.g, v);
    e.f26 = c.timer;
    const bool restart = c.timer > 2500;
    const uint32_t modulus = restart ? 100 : 5;
    // The modulus matches the draw that this timer value would lead to. Dormant rows are given a
    // hit as well, so the missing bomb there is owed to the timer and not to chance.
    e.rand = t.rand_for([&](uint32_t d) { return (d % modulus == 0) == c.draw_hits; });
    t.w.g.erupting = c.registered == 0 ? 0 : c.registered == 1 ? v : other;
    t.tick(v);
    EXPECT_EQ(thing(t.w.g, v).f26, c.timer_after) << c.name;
    EXPECT_EQ(t.live(kClassEffect, 16).size(), c.bomb ? 1u : 0u) << c.name;
    EXPECT_EQ(hidden(t.w, v), c.expired) << c.name;
    if (c.expired) {
      EXPECT_EQ(t.w.g.erupting, 0) << c.name;
    }
    EXPECT_EQ(thing(t.w.g, other).f26, 0) << c.name;
  }
}

TEST(SimVn1Volcano, MovedGroundEndsTheVolcano) {
  struct Case {
    const char* name;
    int16_t timer;
  };
  for (const Case c : {Case{"eruption start", 0}, Case{"restart", 2501}, Case{"burst", 5}}) {
    VolcanoWorld t;
    const uint16_t v = t.volcano();
    Entity& e = thing(t.w.g, v);
    e.f26 = c.timer;
    e.rand = t.rand_for([](uint32_t d) { return d % 100 == 0; });  // also a burst draw (mod 5)
    // Raising z by one height step, from 96 to 128, has the same effect as the ground sinking
    // beneath the volcano. The step puts it back on the ground and ends it before the timer is
    // counted or a bomb is thrown.
    e.z = static_cast<int16_t>(e.z + 32);
    t.tick(v);
    EXPECT_TRUE(hidden(t.w, v)) << c.name;
    EXPECT_EQ(thing(t.w.g, v).z, kGroundZ) << c.name;
    EXPECT_EQ(thing(t.w.g, v).f26, c.timer) << c.name << ": not counted";
    EXPECT_EQ(t.w.g.erupting, 0) << c.name;
    EXPECT_TRUE(t.live(kClassEffect, 16).empty()) << c.name;
  }
}

TEST(SimVn1Volcano, NewEruptionKnocksTheRegisteredOnes) {
  for (const bool guard : {false, true}) {
    VolcanoWorld t;
    if (guard) t.guard_on();
    const uint16_t old = t.volcano(kAt + 4096, kAt);
    t.tick(old);
    const uint16_t old_plume = t.w.g.plume;
    ASSERT_NE(old_plume, 0);
    const uint16_t v = t.volcano();
    t.tick(v);
    // Being knocked means having the timer set to 250, inside the dormant range of 128 to 2500.
    // The old volcano stays alive, but its plume is hidden and its slot is noted in volcano_blind.
    // Both guard settings agree because the registers still name a real volcano and a real plume.
    EXPECT_EQ(thing(t.w.g, old).f26, 250) << guard;
    EXPECT_EQ(t.w.g.erupting, v) << guard;
    EXPECT_TRUE(hidden(t.w, old_plume)) << guard;
    EXPECT_EQ(t.w.g.volcano_blind, std::vector<uint16_t>{old_plume}) << guard;
    EXPECT_NE(t.w.g.plume, old_plume) << guard;
    EXPECT_FALSE(hidden(t.w, t.w.g.plume)) << guard;
    // The knocked volcano is dormant now: no burst for a long while.
    thing(t.w.g, old).rand = t.rand_for([](uint32_t d) { return d % 5 == 0; });
    t.tick(old);
    EXPECT_EQ(thing(t.w.g, old).f26, 251) << guard;
  }
}

TEST(SimVn1Volcano, RegisterGuardSources) {
  struct Case {
    const char* name;
    uint8_t option23;
    uint8_t capture_bound;
    bool on;
  };
  // Only the low bit of option 23 counts, so 0xFE leaves the guard off. A bound capture switches
  // the guard off as well, but the byte 2 does not count as bound.
  const Case cases[] = {
      {"patch off", 0, 0, false},
      {"patch on", 1, 0, true},
      {"other bits of the byte", 0xFE, 0, false},
      {"patch on while a capture is bound", 1, 1, false},
      {"patch on, capture byte 2", 1, 2, true},
  };
  for (const Case& c : cases) {
    TickContext context{};
    context.rule_options[23] = c.option23;
    context.strict_retail = c.capture_bound;
    EXPECT_EQ(volcano_register_guard(context), c.on) << c.name;
  }
  // The recording's flag guards whatever the patch says.
  set_sim_global_flag(1);
  EXPECT_TRUE(volcano_register_guard(TickContext{}));
  set_sim_global_flag(0);
  EXPECT_FALSE(volcano_register_guard(TickContext{}));
}

TEST(SimVn1VolcanoChild, DISABLED_ForcedGuard) {
  TickContext context{};
  context.rule_options[23] = 1;
  // This is the row from the table above in which a bound capture turns the guard off. Under the
  // switch it comes out on, and the second value shows that the switch does nothing while option
  // 23 is off.
  context.strict_retail = 1;
  const bool forced = volcano_register_guard(context);
  context.rule_options[23] = 0;
  child_report(std::to_string(forced) + " " + std::to_string(volcano_register_guard(context)));
}

TEST(SimVn1Volcano, ForcedGuardAppliesWhileBound) {
  const auto r = run_child_test("SimVn1VolcanoChild.DISABLED_ForcedGuard", {{"RUV_FORCE_VOLCANO_GUARD", ""}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "1 0\n");
}

// A volcano starting while it is itself registered: reports its timer, whether it expired, the
// register and the shots made.
std::string self_knock(bool guard) {
  VolcanoWorld t;
  if (guard) t.guard_on();
  const uint16_t v = t.volcano();
  t.w.g.erupting = v;
  t.tick(v);
  // Reads as timer, hidden, still registered, shots. In "251 1 0 0" the timer went 0, then 250 by
  // its own knock, then one count more. In "1 0 1 1" the start ran as usual.
  return std::to_string(thing(t.w.g, v).f26) + " " + std::to_string(hidden(t.w, v)) + " " +
         std::to_string(t.w.g.erupting == v) + " " + std::to_string(t.live(kClassShot, 0).size());
}

TEST(SimVn1VolcanoChild, DISABLED_SelfKnock) { child_report(self_knock(false)); }

TEST(SimVn1Volcano, SelfKnock) {
  // Unguarded: it knocks itself to 250, reads that back, clears the register and ends.
  EXPECT_EQ(self_knock(false), "251 1 0 0");
  // Guarded: it leaves itself alone and erupts.
  EXPECT_EQ(self_knock(true), "1 0 1 1");
  // With the switch set, the step goes on with the timer it had before the knock. It therefore
  // erupts and stores 1 over the 250, the same result as in the guarded run.
  const auto r = run_child_test("SimVn1VolcanoChild.DISABLED_SelfKnock", {{"RUV_NO_VN1_ERUPTION_COUNTER_REREAD", ""}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "1 0 1 1\n");
}

// What the unguarded (or guarded) register does to the entity now in the old volcano's slot.
std::string register_holder(uint8_t class64, uint8_t model, bool guard) {
  VolcanoWorld t;
  if (guard) t.guard_on();
  const uint16_t holder = *ruv::test::spawn_test_thing(t.w, class64, model, kAt + 4096, kAt, kGroundZ);
  // The 7 is a marker: 250 afterwards means that the holder was knocked, 7 that it was passed
  // over.
  thing(t.w.g, holder).f26 = 7;
  t.w.g.erupting = holder;
  const uint16_t v = t.volcano();
  t.tick(v);
  return std::to_string(thing(t.w.g, holder).f26);
}

TEST(SimVn1VolcanoChild, DISABLED_TokenHolder) { child_report(register_holder(kClassVn1Spell, 0, false)); }

TEST(SimVn1Volcano, RegisterSlotHolders) {
  struct Case {
    const char* name;
    uint8_t class64;
    uint8_t model;
    bool guard;
    int16_t timer;
  };
  // With the guard on, only a real volcano (effect model 18) is knocked, and a plume in its place
  // is left alone. Without it even a castle has its timer overwritten, while a spell token is
  // still skipped unless the child's switch is set.
  const Case cases[] = {
      {"castle, unguarded", kClassWizard, 2, false, 250},
      {"castle, guarded", kClassWizard, 2, true, 7},
      {"spell token, unguarded", kClassVn1Spell, 0, false, 7},
      {"plume, guarded", kClassEffect, 19, true, 7},
      {"volcano, guarded", kClassEffect, 18, true, 250},
  };
  for (const Case& c : cases) EXPECT_EQ(register_holder(c.class64, c.model, c.guard), std::to_string(c.timer)) << c.name;
  const auto r = run_child_test("SimVn1VolcanoChild.DISABLED_TokenHolder", {{"RUV_NO_VN1_VOLCANO_KICK_TOKEN_LEVEL", ""}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "250\n");
}

TEST(SimVn1Volcano, RegisterOutsideThePoolIsIgnored) {
  for (const bool guard : {false, true}) {
    VolcanoWorld t;
    if (guard) t.guard_on();
    // The pool's size is the first index past its end, so following either register would read
    // outside the array. Both have to be ignored and then replaced by the new pair.
    const auto beyond = static_cast<uint16_t>(t.w.g.ent.size());
    t.w.g.erupting = beyond;
    t.w.g.plume = beyond;
    const uint16_t v = t.volcano();
    t.tick(v);
    EXPECT_EQ(t.w.g.erupting, v) << guard;
    EXPECT_TRUE(t.w.g.volcano_blind.empty()) << guard;
    EXPECT_NE(t.w.g.plume, beyond) << guard;
  }
}

// The registered plume's slot holding a creature: retired (finished and listed) only unguarded.
TEST(SimVn1Volcano, PlumeRegisterHolders) {
  for (const bool guard : {false, true}) {
    VolcanoWorld t;
    if (guard) t.guard_on();
    const uint16_t holder = *ruv::test::spawn_test_thing(t.w, kClassCreature, 4, kAt + 4096, kAt, kGroundZ);
    t.w.g.plume = holder;
    const uint16_t v = t.volcano();
    t.tick(v);
    EXPECT_EQ(hidden(t.w, holder), !guard) << guard;
    EXPECT_EQ(t.w.g.volcano_blind.size(), guard ? 0u : 1u) << guard;
  }
}

// A full pool at the eruption start: reports the plume register, the retired list and the heading.
std::string full_pool_start() {
  VolcanoWorld t(64);
  const uint16_t old_plume = *spawn_effect_thing(t.w, 19, kAt, kAt, kGroundZ);
  t.w.g.plume = old_plume;
  const uint16_t v = t.volcano();
  // Uses up every free slot, and the loop ends when the spawn returns an empty optional. The
  // volcano and the old plume have to exist before this, since nothing can be allocated
  // afterwards.
  while (ruv::test::spawn_test_thing(t.w, kClassScenery, 1, kAt + 8192, kAt)) {
  }
  t.tick(v);
  return std::to_string(t.w.g.plume == old_plume) + " " + std::to_string(t.w.g.plume == 0) + " " +
         std::to_string(t.w.g.volcano_blind.size()) + " " + std::to_string(hidden(t.w, old_plume)) + " " +
         std::to_string(thing(t.w.g, v).f30) + " " + std::to_string(thing(t.w.g, v).f26);
}

TEST(SimVn1VolcanoChild, DISABLED_FullPoolStart) { child_report(full_pool_start()); }

TEST(SimVn1Volcano, FullPool) {
  // No plume, bomb or shot: the registers keep their values, the heading still turns.
  EXPECT_EQ(full_pool_start(), "1 0 0 0 1280 1");
  // Spawn guard off: the old plume is retired first and the register ends empty.
  const auto r = run_child_test("SimVn1VolcanoChild.DISABLED_FullPoolStart", {{"RUV_NO_VN1_PLUME_SPAWN_GUARD", ""}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "0 1 1 1 1280 1\n");
}

// The plume walks the offsets of rings 0..0, and the walk leaves out the last offset of the last
// ring: with the search grid of a level, whose ring 0 is the centre alone, a plume draws nothing
// and makes no smoke puff at any life. It only posts its area mail and stands on the ground.
TEST(SimVn1Volcano, PlumePostsMailButMakesNoPuffs) {
  for (const int32_t life : {240, 239, 238, 1, 0}) {
    VolcanoWorld t;
    ASSERT_EQ(t.w.g.assets.rings[0].size(), 1u);
    const uint16_t plume = *spawn_effect_thing(t.w, 19, kAt, kAt, kGroundZ);
    Entity& p = thing(t.w.g, plume);
    p.id24 = kOwner;
    p.act_life = life;
    // The 9 is there to be cleared: finding 0 afterwards proves that the step reset the field. The
    // random word is kept for a similar reason, as an unchanged word proves that no draw was made.
    p.f26 = 9;
    const uint32_t rand = p.rand;
    const uint16_t receiver = t.mail_receiver();
    t.tick(plume);
    EXPECT_TRUE(t.live(kClassEffect, 13).empty()) << life;
    EXPECT_EQ(thing(t.w.g, plume).rand, rand) << life;
    EXPECT_EQ(thing(t.w.g, plume).act_life, life - 1) << life;
    EXPECT_EQ(thing(t.w.g, plume).f26, 0) << life;
    EXPECT_EQ(thing(t.w.g, plume).z, kGroundZ) << life;
    EXPECT_EQ(thing(t.w.g, receiver).mail0.amt, 200) << life;
  }
  // Expiry: the step after life 0 still posts, then nothing more.
  VolcanoWorld t;
  const uint16_t plume = *spawn_effect_thing(t.w, 19, kAt, kAt, kGroundZ);
  // A step taken at life 0 leaves -1, so this is the step after it. The plume is hidden now, yet
  // its area mail still goes out once.
  thing(t.w.g, plume).act_life = -1;
  const uint16_t receiver = t.mail_receiver();
  t.tick(plume);
  EXPECT_TRUE(hidden(t.w, plume));
  EXPECT_TRUE(t.live(kClassEffect, 13).empty());
  EXPECT_EQ(thing(t.w.g, receiver).mail0.amt, 200);
}

// A grid with a second ring-0 cell (the first in byte order is the centre) lets the walk of rings
// 0..0 reach the centre: then a plume fans out four puffs on every odd step.
TEST(SimVn1Volcano, PlumePuffsWhenRingZeroHasASecondCell) {
  std::vector<uint8_t> search = ruv::test::search_grid_bytes();
  // Moves the grid's last cell into ring 0, so the ring has two offsets and the walk that drops
  // the last one still visits the centre.
  search.back() = 0;
  struct Case {
    int32_t life;  // before the step
    bool accept;   // the offset's first draw lets it through
    std::vector<uint16_t> headings;
  };
  // The four puffs stand 512 apart, a quarter circle, and the whole set is turned by 256 when L
  // mod 4 is 3. L = -1 is odd and makes puffs too, but its remainder in C++ is -1 and not 3, so
  // the set is not turned. Replacing the remainder by a mask with 3 would change that last row.
  const Case cases[] = {
      {240, true, {256, 768, 1280, 1792}},  // L = 239, L mod 4 = 3
      {238, true, {0, 512, 1024, 1536}},    // L = 237
      {239, true, {}},                      // L = 238: even
      {240, false, {}},
      {0, true, {0, 512, 1024, 1536}},      // L = -1
  };
  for (const Case& c : cases) {
    VolcanoWorld t;
    t.w.g.assets.rings = rings_of(search);
    const uint16_t plume = *spawn_effect_thing(t.w, 19, kAt, kAt, kGroundZ);
    Entity& p = thing(t.w.g, plume);
    p.id24 = kOwner;
    p.act_life = c.life;
    p.f26 = 9;
    // The draw is taken modulo 157, and 79 to 156 let the offset through. The row with an even L
    // is given a passing draw too, so its empty result comes from the life count alone.
    p.rand = t.rand_for([&](uint32_t d) { return (d % 157 >= 79) == c.accept; });
    const uint16_t receiver = t.mail_receiver();
    t.tick(plume);
    std::vector<uint16_t> headings;
    for (const uint16_t s : t.live(kClassEffect, 13)) {
      const Entity& s_e = thing(t.w.g, s);
      headings.push_back(s_e.f30);
      EXPECT_EQ(s_e.id24, kOwner);
      EXPECT_EQ(s_e.frames89, 1);
      EXPECT_EQ(s_e.z, kGroundZ);
    }
    std::sort(headings.begin(), headings.end());
    EXPECT_EQ(headings, c.headings) << c.life;
    EXPECT_EQ(thing(t.w.g, plume).f26, 0) << c.life;
    EXPECT_EQ(thing(t.w.g, receiver).mail0.amt, 200) << c.life;
  }
}

TEST(SimVn1Volcano, PlumeLivesItsSteps) {
  VolcanoWorld t;
  const uint16_t plume = *spawn_effect_thing(t.w, 19, kAt, kAt, kGroundZ);
  int steps = 0;
  // The limit of 300 only stops the loop if the plume never ends. Lives 240 down to 0 make 241
  // steps, and the step that finds -1 hides it.
  while (!hidden(t.w, plume) && steps < 300) {
    t.tick(plume);
    ++steps;
  }
  EXPECT_EQ(steps, 242);  // 241 live steps, expired on the next
}

TEST(SimVn1VolcanoBomb, RisesThenFalls) {
  VolcanoWorld t;
  const uint16_t b = t.bomb(kAt, kAt, 1000, 0, 0, 256);
  std::vector<int> rises;
  int16_t z = thing(t.w.g, b).z;
  for (int i = 0; i < 11; ++i) {
    t.tick(b);
    rises.push_back(thing(t.w.g, b).z - z);
    z = thing(t.w.g, b).z;
  }
  // A step moves the bomb by its present speed and then takes 28 off, so the first rise is the
  // full 256. The first ten rises add up to 1300, and the eleventh step moves by 4 - 28 = -24.
  EXPECT_EQ(rises, (std::vector<int>{256, 228, 200, 172, 144, 116, 88, 60, 32, 4, -24}));
  EXPECT_EQ(thing(t.w.g, b).z, 1000 + 1300 - 24);
  EXPECT_EQ(thing(t.w.g, b).f26, 11);
  EXPECT_EQ(thing(t.w.g, b).flags & 0x2u, 0x2u);
}

TEST(SimVn1VolcanoBomb, VelocityIsClamped) {
  struct Case {
    int16_t vx, vy;
    int16_t step_x, step_y;
  };
  // Each axis is limited to 80 on its own: (101, -101) becomes (80, -80), which is longer than 80
  // as a vector. The limited value is also stored back. A height of 3000 keeps the ground out of
  // this test.
  for (const Case c : {Case{0, -80, 0, -80}, Case{101, -101, 80, -80}, Case{-81, 81, -80, 80}, Case{79, 3, 79, 3}}) {
    VolcanoWorld t;
    const uint16_t b = t.bomb(kAt, kAt, 3000, c.vx, c.vy, 0);
    t.tick(b);
    EXPECT_EQ(thing(t.w.g, b).x, static_cast<uint16_t>(kAt + c.step_x)) << c.vx;
    EXPECT_EQ(thing(t.w.g, b).y, static_cast<uint16_t>(kAt + c.step_y)) << c.vy;
    EXPECT_EQ(static_cast<int16_t>(thing(t.w.g, b).dest_x), c.step_x);
  }
}

TEST(SimVn1VolcanoBomb, Bounce) {
  struct Case {
    const char* name;
    int16_t vs;  // before the step: after it, vs - 28 (at least -384)
    bool water;
    int16_t after;
    bool splash;
  };
  // The bomb comes back up with a quarter of its falling speed. From -400 the speed would be -428,
  // is held at -384 and gives 96. From -88 it is -116 and gives 29, which is kept. From -72 it is
  // -100 and gives 25, which is dropped to 0 on land but kept over water, where the bomb ends in a
  // splash.
  const Case cases[] = {
      {"hard landing", -400, false, 96, false},
      {"soft landing settles", -72, false, 0, false},
      {"at 29 it bounces", -88, false, 29, false},
      {"over water it keeps its speed", -72, true, 25, true},
  };
  for (const Case& c : cases) {
    VolcanoWorld t;
    if (c.water) t.w.g.t.type[map_cell_of(kAt, kAt)] = 0;
    const uint16_t b = t.bomb(kAt, kAt, kGroundZ + 10, 0, 0, c.vs);
    t.tick(b);
    const Entity& e = thing(t.w.g, b);
    EXPECT_EQ(e.f46, c.after) << c.name;
    EXPECT_EQ(e.z, kGroundZ) << c.name;
    EXPECT_EQ(hidden(t.w, b), c.splash) << c.name;
    EXPECT_EQ(t.live(kClassEffect, 5).size(), c.splash ? 1u : 0u) << c.name;
    EXPECT_EQ(t.live(kClassEffect, 6).size(), c.splash ? 0u : 1u) << c.name;
    if (c.splash) {
      EXPECT_EQ(thing(t.w.g, t.live(kClassEffect, 5)[0]).id24, kOwner) << c.name;
    }
  }
}

TEST(SimVn1VolcanoBomb, FireSearch) {
  struct Case {
    const char* name;
    int dx, dy, dz;
    bool lights;
  };
  // A landing bomb lights a new fire only when none is found within 128 units, with height counted
  // in. The distance is cut to a whole number before the comparison: (100, 80) is 128.06 away,
  // counts as 128, and so prevents a second fire.
  const Case cases[] = {
      {"on the spot", 0, 0, 0, false},
      {"128 away", 128, 0, 0, false},
      {"129 away", 129, 0, 0, true},
      {"128 up", 0, 0, 128, false},
      {"129 behind, in a cell not searched", 0, -129, 0, true},
      {"(100, 80): 128.06", 100, 80, 0, false},
  };
  for (const Case& c : cases) {
    VolcanoWorld t;
    const uint16_t fire = *spawn_effect_thing(t.w, 6, static_cast<uint16_t>(kAt + c.dx), static_cast<uint16_t>(kAt + c.dy),
                                              kGroundZ);
    thing(t.w.g, fire).z = static_cast<int16_t>(kGroundZ + c.dz);
    const uint16_t b = t.bomb(kAt, kAt, kGroundZ + 10, 0, 0, -100);
    // Starting from 40 separates the two outcomes: lighting a fire sets the counter back to 1,
    // otherwise it goes on to 41.
    thing(t.w.g, b).f26 = 40;
    t.tick(b);
    const std::vector<uint16_t> fires = t.live(kClassEffect, 6);
    ASSERT_EQ(fires.size(), c.lights ? 2u : 1u) << c.name;
    EXPECT_EQ(thing(t.w.g, b).f26, c.lights ? 1 : 41) << c.name;
    for (const uint16_t f : fires) {
      if (f == fire) continue;
      const Entity& e = thing(t.w.g, f);
      EXPECT_EQ(e.act_life, 30) << c.name;
      EXPECT_EQ(e.f44, 150) << c.name;
      EXPECT_EQ(e.id24, kOwner) << c.name;
      EXPECT_EQ(e.x, kAt) << c.name;
    }
  }
}

TEST(SimVn1VolcanoBomb, RollsDownhill) {
  VolcanoWorld t;
  // Cell (40, 40): its +x corners 2 lower, its +y corners 1 higher.
  auto& h = t.w.g.t.height;
  h[ruv::test::map_cell(41, 40)] = kGround - 2;
  h[ruv::test::map_cell(41, 41)] = kGround - 1;
  h[ruv::test::map_cell(40, 41)] = kGround + 1;
  // A z of 5 lies below even the lowest corner, which is at 32, so the very first step touches the
  // ground and feels the slope.
  const uint16_t b = t.bomb(kAt - 100, kAt - 100, 5, 10, -20, -50);
  t.tick(b);
  const Entity& e = thing(t.w.g, b);
  // The slope is added to the velocity, then 250/256 of the sum is kept. For x that is 3 + 4 - 1 -
  // 2 + 10 = 14, and 14 * 250 / 256 = 13. For y it is 3 + 1 - 4 - 2 - 20 = -22, which becomes -21
  // because integer division cuts towards zero.
  const int a = kGround, bb = kGround + 1, d = kGround - 2, f = kGround - 1;
  EXPECT_EQ(e.z, terrain_height_at(t.w.g.t.height, e.x, e.y));
  EXPECT_EQ(static_cast<int16_t>(e.dest_x), (a + bb - d - f + 10) * 250 / 256);
  EXPECT_EQ(static_cast<int16_t>(e.dest_y), (a + d - bb - f - 20) * 250 / 256);
}

TEST(SimVn1VolcanoBomb, ExpiresAfterItsLife) {
  VolcanoWorld t;
  const uint16_t b = t.bomb(kAt, kAt, 5000, 0, 0, 0, 3);
  for (int i = 0; i < 4; ++i) {
    t.tick(b);
    EXPECT_FALSE(hidden(t.w, b)) << i;
  }
  // This is a copy and not a reference, since the next step works on the same slot. A life of 3
  // allows four steps (3, 2, 1, 0), and the fifth ends the bomb without moving it.
  const Entity before = thing(t.w.g, b);
  t.tick(b);
  EXPECT_TRUE(hidden(t.w, b));
  EXPECT_EQ(thing(t.w.g, b).z, before.z);
}

// A whole eruption: the volcano and everything it throws ticked together, finished effects
// reaped after each tick; the pool stays sound. A burst at 127 ends the volcano; without one it
// turns dormant and stays registered.
TEST(SimVn1Volcano, WholeEruption) {
  VolcanoWorld t(400);
  const uint16_t v = t.volcano();
  std::set<uint16_t> bombs;
  int ended = 0;
  for (int tick = 1; tick <= 140; ++tick) {
    for (size_t i = 1; i < t.w.g.ent.size(); ++i) {
      const Entity& e = t.w.g.ent[i];
      if (e.class64 != kClassEffect || entity_hidden(e)) continue;
      // The set holds slot numbers, so a slot used again by a later bomb counts once. The limits
      // below are therefore on distinct slots and not on bombs thrown.
      if (e.model65 == 16) bombs.insert(static_cast<uint16_t>(i));
      t.tick(static_cast<uint16_t>(i));
      if (i == v && entity_hidden(e)) ended = tick;
    }
    for (size_t i = 1; i < t.w.g.ent.size(); ++i)
      if (t.w.g.ent[i].class64 != 0 && entity_hidden(t.w.g.ent[i])) free_thing_slot(t.w, static_cast<uint16_t>(i));
  }
  // Whether the volcano bursts at timer 127 is left to chance, so both endings are accepted. Tick
  // n starts with the timer at n - 1, which is why an ending can only fall on tick 128.
  if (ended != 0) {
    EXPECT_EQ(ended, 128);
    EXPECT_EQ(t.w.g.erupting, 0);
  } else {
    EXPECT_EQ(thing(t.w.g, v).f26, 140);
    EXPECT_EQ(t.w.g.erupting, v);
  }
  EXPECT_GT(bombs.size(), 10u);
  EXPECT_LT(bombs.size(), 60u);
  EXPECT_EQ(t.w.g.volcano_blind, std::vector<uint16_t>{});
}

// Through the world tick: the walk steps the volcano and what it throws, and the next tick reaps
// what ended.
TEST(SimVn1Volcano, EruptsInTheWorldTick) {
  VolcanoWorld t(300);
  const uint16_t v = t.volcano();
  world_tick(t.w, {});
  EXPECT_EQ(t.w.g.erupting, v);
  EXPECT_EQ(thing(t.w.g, v).f26, 1);
  EXPECT_EQ(t.live(kClassEffect, 19).size(), 1u);
  EXPECT_EQ(t.live(kClassEffect, 16).size(), 1u);
  std::set<uint16_t> fires, ended;
  for (int i = 0; i < 60; ++i) {
    world_tick(t.w, {});
    ASSERT_EQ(check_pool_invariants(t.w.g), "") << i;
    for (const uint16_t f : t.live(kClassEffect, 6)) fires.insert(f);
    // The slots noted after the previous tick are checked first and the set is then rebuilt. By
    // now such a slot must be free or hold something live, because a new entity may already have
    // taken it.
    for (const uint16_t s : ended)
      EXPECT_TRUE(t.w.g.ent[s].class64 == 0 || !entity_hidden(t.w.g.ent[s])) << "unreaped slot " << s << " tick " << i;
    ended.clear();
    for (size_t s = 1; s < t.w.g.ent.size(); ++s)
      if (t.w.g.ent[s].class64 != 0 && entity_hidden(t.w.g.ent[s])) ended.insert(static_cast<uint16_t>(s));
  }
  EXPECT_EQ(thing(t.w.g, v).f26, 61);
  EXPECT_FALSE(fires.empty());
}

}  // namespace

}  // namespace vn1_volcano_test
