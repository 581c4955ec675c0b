#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/spell_things.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/tick.hpp"
#include "sim/vn1/spells.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace spell_things_test {

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint16_t kX = 10000, kY = 10000;

// A first-game world whose seat 0 has a live vaskel at (kX, kY, 0) that passes the jar poll.
struct JarWorld {
  World w;
  uint16_t vaskel = 0;
  std::vector<TickInput> inputs;
  explicit JarWorld(uint8_t ground = 0, bool capture = false)
      : w(make_test_world({.game = GameId::vn1, .ground = ground})) {
    vaskel = *add_test_vaskel(w, 0, kX, kY, 0);
    w.g.wiz_chain.ids = {vaskel};
    w.g.wiz_chain.cursor = 1;
    w.strict_retail = capture ? 1 : 0;
    inputs.resize(1);
  }
  // A jar of `spell` in `state` at the vaskel (or `x`), its box 40 each way.
  uint16_t jar(uint8_t spell, uint8_t state, int16_t z = 100, uint16_t x = kX) {
    const uint16_t j = *spawn_test_thing(w, kClassVn1Spell, spell, x, kY, z);
    Entity& e = w.g.ent[j];
    e.f70 = state;
    e.f80 = e.f82 = e.f84 = 40;
    e.act_life = 0;  // no capture lifetime
    e.f63 = 0;       // (the allocator leaves the slot's low byte here)
    return j;
  }
  void tick(uint16_t slot) { tick_vn1_spell_thing(w, slot, inputs); }
  // One world tick, as the game runs it: the seat's input holds where its vaskel stands.
  void world_tick() {
    const Entity& v = w.g.ent[vaskel];
    inputs[0].pose = TickPose{v.x, v.y, v.z, v.f30, 0, 0};
    world_tick_core(w, inputs);
  }
  size_t class12_count() const {
    size_t n = 0;
    for (const Entity& e : w.g.ent) n += e.class64 == kClassVn1Spell ? 1 : 0;
    return n;
  }
};

TEST(SimSpellThings, NativeTakeMakesTheJarTheSeatsToken) {
  JarWorld j;
  // A rival on the wizard chain that may learn the spell is alerted by the take.
  const uint16_t rival_wizard = *spawn_test_thing(j.w, kClassWizard, 1, kX + 5000, kY);
  j.w.g.wiz_chain.ids.push_back(rival_wizard);
  j.w.g.wiz_chain.cursor = 2;
  j.w.rivals.resize(1);
  j.w.rivals[0].wizard = rival_wizard;
  j.w.rivals[0].learnable[5] = 1;
  const uint16_t jar = j.jar(5, 0);
  j.tick(jar);
  const Entity& e = j.w.g.ent[jar];
  EXPECT_EQ(e.f70, 205);
  EXPECT_EQ(e.f44, std::min<int32_t>(vn1_spell_row(GameId::vn1, 5).duration, 65535));
  EXPECT_EQ(e.f144, j.vaskel);
  EXPECT_EQ(e.flags & 0x1u, 0x1u);
  EXPECT_EQ(j.w.player[0].ring_tokens[5], jar);
  EXPECT_EQ(j.w.vn1_acq[0][0], jar);
  EXPECT_EQ(j.w.player[0].hand0_present, 1);
  EXPECT_EQ(j.w.player[0].hand0_spell, 5);
  ASSERT_EQ(j.w.g.sounds.size(), 1u);
  EXPECT_EQ(j.w.g.sounds[0].sound, 18);
  EXPECT_EQ(j.w.item_changed, 1);
  EXPECT_EQ(j.w.rivals[0].learn_timer[5], 200);
  EXPECT_EQ(j.class12_count(), 1u);  // state 0: no replacement
}

TEST(SimSpellThings, AnOwnedSpellIsNeverTakenTwiceWhileAGrantedCopyIsReplaced) {
  for (const bool granted : {false, true}) {
    JarWorld j;
    const uint16_t old = *grant_vn1_seat_token(j.w, 0, 7);
    j.w.vn1_acq[0][0] = old;
    if (granted) j.w.granted_spells = 1u << 7;
    const uint16_t jar = j.jar(7, 0);
    j.tick(jar);
    EXPECT_EQ(j.w.g.ent[jar].f70, granted ? 207 : 0) << granted;
    EXPECT_EQ(j.w.player[0].ring_tokens[7], granted ? jar : old);
    EXPECT_EQ(j.w.g.ent[old].class64, granted ? kClassFree : kClassVn1Spell) << "the granted copy is freed";
    EXPECT_EQ(j.w.granted_spells, 0u);
  }
}

TEST(SimSpellThings, AFullRingTakesNothing) {
  for (const bool capture : {false, true}) {
    JarWorld j(0, capture);
    j.w.vn1_acq[0].fill(999);  // every entry at least 1
    const uint16_t jar = capture ? j.jar(5, 3 * 5 + 1, 0) : j.jar(5, 0);
    j.w.g.ent[jar].act_life = 0;
    j.tick(jar);
    EXPECT_EQ(j.w.g.ent[jar].f70, capture ? 16 : 0) << capture;
    EXPECT_EQ(j.w.player[0].ring_tokens[5], 0);
  }
}

TEST(DISABLED_SimSpellThingsChild, FullRingWithoutTheCheck) {
  std::string out;
  for (const bool capture : {false, true}) {
    JarWorld j(0, capture);
    j.w.vn1_acq[0].fill(999);
    const uint16_t jar = capture ? j.jar(5, 16, 0) : j.jar(5, 0);
    j.tick(jar);
    out += std::to_string(j.w.g.ent[jar].f70) + " ";
  }
  child_report(out);
}

TEST(SimSpellThings, AFullRingTakesWithItsSwitch) {
  const auto r = run_child_test("DISABLED_SimSpellThingsChild.FullRingWithoutTheCheck", {{"RUV_NO_VN1_ACQ_LIST_FULL", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "205 15 \n");
}

TEST(SimSpellThings, ReplacementJarsAndTokens) {
  // Native state 2 leaves a state-2 jar; capture phase 2 a jar of the same encoding.
  for (const bool capture : {false, true}) {
    JarWorld j(0, capture);
    const uint8_t state = capture ? 3 * 9 + 2 : 2;
    const uint16_t jar = j.jar(9, state, capture ? 0 : 100);
    j.tick(jar);
    ASSERT_EQ(j.class12_count(), 2u) << capture;
    for (size_t i = 1; i < j.w.g.ent.size(); ++i) {
      const Entity& e = j.w.g.ent[i];
      if (e.class64 != kClassVn1Spell || i == jar) continue;
      EXPECT_EQ(e.f70, state);
      EXPECT_EQ(e.model65, 9);
      EXPECT_EQ(e.x, kX);
      EXPECT_EQ(e.y, kY);
    }
    EXPECT_EQ(j.w.g.ent[jar].f70, capture ? 27 : 209);
    if (capture) {
      EXPECT_EQ(j.w.vn1_acq[0][0], jar);
      EXPECT_EQ(j.w.g.ent[jar].f144, j.vaskel);
      EXPECT_EQ(j.w.player[0].hand0_spell, 9);
      EXPECT_EQ(j.w.player[0].ring_tokens[9], 0) << "the capture take leaves the ring tokens to the tick";
    }
  }
}

TEST(SimSpellThings, TriggerOffBlocksNativePickUpsOnly) {
  for (const bool capture : {false, true}) {
    JarWorld j(0, capture);
    j.w.trigger_off = 1;
    const uint16_t jar = capture ? j.jar(5, 16, 0) : j.jar(5, 0);
    j.tick(jar);
    EXPECT_EQ(j.w.g.ent[jar].f70, capture ? 15 : 0) << capture;
  }
}

TEST(SimSpellThings, CaptureJarsFallAndSinkInWater) {
  struct Case {
    const char* what;
    uint8_t ground;
    uint8_t angle;
    std::vector<int16_t> heights;  // z after each tick; the last tick sinks it when `sinks`
    bool sinks;
  };
  const Case cases[] = {
      {"water", 0, 0, {172, 44, -84, -116, -148}, false},
      {"covered water stays at 0", 0, 1, {172, 44, 0, 0}, false},
      {"land: onto the terrain", 4, 0, {172, 128, 128}, false},
  };
  for (const Case& c : cases) {
    JarWorld j(c.ground, true);
    std::fill(j.w.g.t.angle.begin(), j.w.g.t.angle.end(), c.angle);
    const uint16_t jar = j.jar(5, 16, 300);
    j.w.g.ent[jar].f63 = 1;  // no pick-up
    for (const int16_t z : c.heights) {
      j.tick(jar);
      EXPECT_EQ(j.w.g.ent[jar].z, z) << c.what;
    }
    EXPECT_EQ(j.w.g.ent[jar].flags & kEntHidden, 0u) << c.what;
  }
  // Into water down to -768, then gone.
  JarWorld j(0, true);
  const uint16_t jar = j.jar(5, 16, -700);
  j.w.g.ent[jar].f63 = 1;
  j.tick(jar);
  EXPECT_EQ(j.w.g.ent[jar].z, -732);
  EXPECT_EQ(j.w.g.ent[jar].flags & kEntHidden, 0u);
  j.tick(jar);
  EXPECT_EQ(j.w.g.ent[jar].z, -764);
  j.tick(jar);
  EXPECT_EQ(j.w.g.ent[jar].z, -768);
  EXPECT_NE(j.w.g.ent[jar].flags & kEntHidden, 0u);
}

TEST(SimSpellThings, LifetimesOfBothEncodings) {
  JarWorld c(0, true);
  const uint16_t jar = c.jar(5, 16, 0);
  c.w.g.ent[jar].act_life = 2;
  c.w.g.ent[jar].f63 = 1;
  c.tick(jar);
  EXPECT_EQ(c.w.g.ent[jar].act_life, 1);
  EXPECT_EQ(c.w.g.ent[jar].flags & kEntHidden, 0u);
  c.tick(jar);
  EXPECT_NE(c.w.g.ent[jar].flags & kEntHidden, 0u);

  JarWorld n;
  n.inputs.clear();
  const uint16_t timed = n.jar(5, 3);
  n.w.g.ent[timed].f26 = 2;
  n.tick(timed);
  EXPECT_EQ(n.w.g.ent[timed].flags & kEntHidden, 0u);
  n.tick(timed);
  EXPECT_NE(n.w.g.ent[timed].flags & kEntHidden, 0u);
  const uint16_t plain = n.jar(5, 4);
  n.w.g.ent[plain].f26 = 1;
  n.tick(plain);
  EXPECT_EQ(n.w.g.ent[plain].flags & kEntHidden, 0u) << "only state 3 runs the timer";
}

TEST(SimSpellThings, HeldTokensReachTheirOwnersStep) {
  // The owner tag names a rival, not a seat, so every held token goes to its rival's step: the
  // first rival whose wizard is the holder (rival 1). Its wizard is a bare entity (life 0, mana 0,
  // no castle), the token's timer 4, so each step leaves its own trace: the timer it ends with,
  // the wizard's guard flags and whether rival 1's pending credit (50) was held back.
  struct Case {
    uint8_t state;
    bool capture;
    int16_t timer;
    uint32_t flags;
    int32_t credit;
  };
  const Case cases[] = {
      {201, false, 0, 0, 50},          // Heal at full life: stops
      {202, false, 3, 0, 0},           // Accelerate runs, holding regeneration
      {221, false, 3, 0, 0},           // Accelerate Backwards likewise
      {204, false, 3, 0x4000, 0},      // Shield up
      {212, false, 0, 0, 50},          // Invisible wants a castle: stops
      {214, false, 0, 0, 50},          // Rebound likewise
      {216, false, 4, 0, 50},          // Create Castle waits for 101
      {200, false, 3, 0, 0},           // Fireball recharging
      {223, false, 0, 0, 50},          // Rapid Fireball wants a castle
      {224, false, 4, 0, 50},          // no spell
      {3, true, 0, 0, 50},             // capture encoding of Heal
      {12, true, 3, 0x4000, 0},        // of Shield
      {15, true, 4, 0, 50},            // Beyond Sight has no rival step
      {72, true, 4, 0, 50},
  };
  constexpr uint16_t kHolder = 77;
  for (const Case& c : cases) {
    JarWorld j(0, c.capture);
    const uint16_t slot = j.jar(c.state / 3, c.state);
    j.w.g.ent[slot].f144 = kHolder;
    j.w.g.ent[slot].f26 = 4;
    j.w.rivals.resize(3);
    j.w.rivals[0].wizard = 76;
    for (size_t r = 1; r < 3; ++r) {
      j.w.rivals[r].wizard = kHolder;
      j.w.rivals[r].mana_delta = 50;
      j.w.rivals[r].wizard_number = static_cast<uint8_t>(r);
    }
    j.tick(slot);
    EXPECT_EQ(j.w.g.ent[slot].f26, c.timer) << int(c.state);
    EXPECT_EQ(j.w.g.ent[kHolder].flags & 0xC020u, c.flags) << int(c.state);
    EXPECT_EQ(j.w.rivals[1].mana_delta, c.credit) << int(c.state);
    EXPECT_EQ(j.w.rivals[2].mana_delta, 50) << int(c.state);
  }
  // An owner tag that matches no seat and no rival: nothing.
  JarWorld j;
  const uint16_t slot = j.jar(8, 208);
  j.w.g.ent[slot].f144 = 5;
  j.w.g.ent[slot].f26 = 4;
  j.tick(slot);
  EXPECT_EQ(j.w.g.ent[slot].f26, 4);
}

// ---- In the world tick ----

// Whether a lying jar of spell 7, out of the seat's reach, is marked (flags bit 0) in the tick:
// only while its f63 bits 0..1 are clear, for a live seat that owns the spell not by grant.
std::string known_jar_marks() {
  struct Case {
    const char* what;
    bool owned, granted;
    uint8_t f63;
  };
  const Case cases[] = {{"owned", true, false, 0}, {"not owned", false, false, 0}, {"granted", true, true, 0},
                        {"f63 bit 0", true, false, 1}, {"f63 bit 2 only", true, false, 4}};
  std::string out;
  for (const Case& c : cases) {
    JarWorld j;
    if (c.owned) j.w.vn1_acq[0][0] = *grant_vn1_seat_token(j.w, 0, 7);
    if (c.granted) j.w.granted_spells = 1u << 7;
    const uint16_t jar = j.jar(7, 0, 100, kX + 5000);
    j.w.g.ent[jar].f63 = c.f63;
    j.world_tick();
    out += std::string(c.what) + "=" + std::to_string(j.w.g.ent[jar].flags & 1u) + " ";
  }
  return out;
}

TEST(SimSpellThings, TheTickMarksAKnownJar) {
  EXPECT_EQ(known_jar_marks(), "owned=1 not owned=0 granted=0 f63 bit 0=0 f63 bit 2 only=1 ");
}

TEST(DISABLED_SimSpellThingsChild, KnownJarMarks) { child_report(known_jar_marks()); }

TEST(SimSpellThings, TheTickMarksNoKnownJarWithItsSwitch) {
  const auto r = run_child_test("DISABLED_SimSpellThingsChild.KnownJarMarks", {{"RUV_NO_VN1_NATIVE_JAR_KNOWN_STAMP", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "owned=0 not owned=0 granted=0 f63 bit 0=0 f63 bit 2 only=0 \n");
}

// The heights of a capture jar over uncovered water at ground 0, tick by tick from 300, and
// whether it is gone after the fifth tick.
std::string capture_jar_fall() {
  JarWorld j(0, true);
  const uint16_t jar = j.jar(5, 16, 300);
  j.w.g.ent[jar].f63 = 1;  // out of reach: only the fall
  std::string out;
  for (int t = 0; t < 5; ++t) {
    j.world_tick();
    out += std::to_string(j.w.g.ent[jar].z) + " ";
  }
  return out + ((j.w.g.ent[jar].flags & kEntHidden) != 0 ? "gone" : "kept");
}

TEST(SimSpellThings, CaptureJarsSinkIntoWaterInTheTick) {
  EXPECT_EQ(capture_jar_fall(), "172 44 -84 -116 -148 kept");
}

TEST(DISABLED_SimSpellThingsChild, CaptureJarFall) { child_report(capture_jar_fall()); }

TEST(SimSpellThings, CaptureJarsStopAtTheWaterWithTheSinkSwitch) {
  const auto r = run_child_test("DISABLED_SimSpellThingsChild.CaptureJarFall", {{"RUV_NO_JAR_WATER_SINK", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "172 44 0 0 0 kept\n");
}

// A held token that seat 0 owns (its tag, its ring entry) and that its hand armed (the timer at
// the spell's recharge), in both encodings: the token's owner step casts it. Fireball charges its
// cost and launches a shot; Beyond Sight charges its cost and lights the seat's sight, unless
// RUV_NO_VN1_BEYOND_SIGHT_TOKEN makes it a self spell of its hand (no charge here); in the capture
// encoding that switch hands the token to the rival step, which finds no rival: nothing happens
// (the seat keeps the income its mana step gave it).
std::string owned_token_casts() {
  struct Case {
    const char* what;
    uint8_t spell;
    bool capture;
  };
  const Case cases[] = {{"fireball", 0, false}, {"sight", 5, false}, {"capture fireball", 0, true},
                        {"capture sight", 5, true}};
  std::string out;
  for (const Case& c : cases) {
    JarWorld j(0, c.capture);
    j.w.g.assets.rings = ruv::test::chebyshev_rings();
    ruv::test::install_castle_shapes(j.w, {ruv::test::solid_test_shape(3, 3, 7)});  // the castle steps
    // A castle whose mana lifts the seat's capacity in the tick's census, and a full purse.
    const uint16_t castle = *spawn_test_thing(j.w, kClassWizard, 2, kX + 20000, kY, 0);
    j.w.g.ent[castle].id24 = j.w.g.human_tag[0];
    j.w.g.ent[castle].f140 = 100000;
    j.w.g.ent[j.vaskel].f136 = 101000;
    set_seat_mana(j.w, 0, 100000);
    const uint16_t token = j.jar(c.spell, static_cast<uint8_t>(c.capture ? 3 * c.spell : 200 + c.spell), 0);
    Entity& e = j.w.g.ent[token];
    e.f144 = j.w.g.human_tag[0];
    e.f26 = static_cast<int16_t>(vn1_spell_row(GameId::vn1, c.spell).recharge);
    j.w.vn1_acq[0][0] = token;
    j.world_tick();
    size_t shots = 0;
    for (const Entity& s : j.w.g.ent) shots += s.class64 == kClassShot ? 1 : 0;
    out += std::string(c.what) + ": timer=" + std::to_string(j.w.g.ent[token].f26) +
           " income=" + std::to_string(j.w.player[0].income) + " shots=" + std::to_string(shots) +
           " sight=" + std::to_string(j.w.player[0].beyond_sight_on) + "; ";
  }
  return out;
}

TEST(SimSpellThings, AHeldTokenOfASeatCastsInTheTick) {
  EXPECT_EQ(owned_token_casts(),
            "fireball: timer=4 income=-200 shots=1 sight=0; sight: timer=100 income=-3000 shots=0 sight=1; "
            "capture fireball: timer=4 income=-200 shots=1 sight=0; "
            "capture sight: timer=100 income=-3000 shots=0 sight=1; ");
}

TEST(DISABLED_SimSpellThingsChild, OwnedTokenCasts) { child_report(owned_token_casts()); }

TEST(SimSpellThings, BeyondSightTokenSwitch) {
  const auto r = run_child_test("DISABLED_SimSpellThingsChild.OwnedTokenCasts", {{"RUV_NO_VN1_BEYOND_SIGHT_TOKEN", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "fireball: timer=4 income=-200 shots=1 sight=0; sight: timer=100 income=0 shots=0 sight=1; "
            "capture fireball: timer=4 income=-200 shots=1 sight=0; "
            "capture sight: timer=101 income=100 shots=0 sight=0; \n");
}

TEST(DISABLED_SimSpellThingsChild, AcquisitionTrace) {
  JarWorld j(0, true);
  const uint16_t owned = *grant_vn1_seat_token(j.w, 0, 6);
  j.w.vn1_acq[0][0] = 3;
  j.w.vn1_acq[0][1] = -1;
  const uint16_t jar = j.jar(6, 19, 0);
  testing::internal::CaptureStderr();
  j.tick(jar);
  const std::string err = testing::internal::GetCapturedStderr();
  child_report(err.substr(0, err.size() - 1) + " owned=" + std::to_string(owned) + " jar=" + std::to_string(jar) +
               " marked=" + std::to_string(j.w.g.ent[jar].flags & 1u));
}

TEST(SimSpellThings, AcquisitionTraceLine) {
  const auto r = run_child_test("DISABLED_SimSpellThingsChild.AcquisitionTrace", {{"RUV_ACQ_TRACE", ""}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "[acq] t=0 jar=3 spell=6 owned=2 acq=[3,-1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0] owned=2 jar=3 "
            "marked=1\n");
}

}  // namespace

}  // namespace spell_things_test
