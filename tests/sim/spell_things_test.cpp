#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/spell_things.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/pending.hpp"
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
  // A jar of `spell` in `state` at the vaskel, its box 40 each way.
  uint16_t jar(uint8_t spell, uint8_t state, int16_t z = 100) {
    const uint16_t j = *spawn_test_thing(w, kClassVn1Spell, spell, kX, kY, z);
    Entity& e = w.g.ent[j];
    e.f70 = state;
    e.f80 = e.f82 = e.f84 = 40;
    e.act_life = 0;  // no capture lifetime
    e.f63 = 0;       // (the allocator leaves the slot's low byte here)
    return j;
  }
  void tick(uint16_t slot) { tick_vn1_spell_thing(w, slot, inputs); }
  size_t class12_count() const {
    size_t n = 0;
    for (const Entity& e : w.g.ent) n += e.class64 == kClassVn1Spell ? 1 : 0;
    return n;
  }
};

TEST(SimSpellThings, NativeTakeMakesTheJarTheSeatsToken) {
  JarWorld j;
  const uint16_t jar = j.jar(5, 0);
  PendingCallLog log;
  set_pending_call_log(&log);
  j.tick(jar);
  set_pending_call_log(nullptr);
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
  EXPECT_EQ(log.calls, (std::vector<std::string>{"refresh_rival_alerts(5)"}));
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
  // The owner tag names a rival, not a seat, so every held token goes to its rival.
  struct Case {
    uint8_t state;
    bool capture;
    std::vector<std::string> calls;
  };
  const auto t = [](uint16_t slot) { return std::to_string(slot); };
  JarWorld probe;
  const uint16_t token = 2;  // the first slot after the vaskel
  const Case cases[] = {
      {201, false, {"tick_vn1_rival_heal(2,1)"}},
      {202, false, {"tick_vn1_rival_speed(2,1)"}},
      {221, false, {"tick_vn1_rival_speed(2,1)"}},
      {204, false, {"tick_vn1_rival_shield(2,1)"}},
      {212, false, {"tick_vn1_rival_invisible(2,1)"}},
      {214, false, {"tick_vn1_rival_rebound(2,1)"}},
      {216, false, {"rival_cast_vn1_castle(2,1)"}},
      {200, false, {"rival_cast_vn1_spell(2,1,0)"}},
      {223, false, {"rival_cast_vn1_spell(2,1,23)"}},
      {224, false, {}},
      {3, true, {"tick_vn1_rival_heal(2,1)"}},
      {12, true, {"tick_vn1_rival_shield(2,1)"}},
      {15, true, {"rival_cast_vn1_spell(2,1,5)"}},
      {72, true, {}},
  };
  (void)t;
  for (const Case& c : cases) {
    JarWorld j(0, c.capture);
    const uint16_t slot = j.jar(c.state / 3, c.state);
    ASSERT_EQ(slot, token);
    j.w.g.ent[slot].f144 = 77;
    j.w.rivals.resize(3);
    j.w.rivals[0].wizard = 76;
    j.w.rivals[1].wizard = 77;
    j.w.rivals[2].wizard = 77;
    PendingCallLog log;
    set_pending_call_log(&log);
    j.tick(slot);
    set_pending_call_log(nullptr);
    EXPECT_EQ(log.calls, c.calls) << int(c.state);
  }
  // An owner tag that matches no seat and no rival: nothing.
  JarWorld j;
  const uint16_t slot = j.jar(8, 208);
  j.w.g.ent[slot].f144 = 5;
  PendingCallLog log;
  set_pending_call_log(&log);
  j.tick(slot);
  set_pending_call_log(nullptr);
  EXPECT_TRUE(log.calls.empty());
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
