#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/vn1/awake.hpp"
#include "sim/vn1/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace mobs_tick_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::install_test_sprite_sizes;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint16_t kX = 30000, kY = 30000;

std::optional<uint16_t> find_effect(const World& w, uint8_t model) {
  for (uint16_t s = 1; s < w.g.ent.size(); ++s)
    if (w.g.ent[s].class64 == kClassEffect && w.g.ent[s].model65 == model) return s;
  return std::nullopt;
}

void post(World& w, uint16_t slot, int32_t amount, uint16_t source) {
  thing(w.g, slot).mail0 = {amount, source, 0};
}

// The walk advances the frame counter after each visit.
void tick(World& w, uint16_t slot, const TickContext& context = {}) {
  tick_vn1_creature(w, slot, context);
  ++thing(w.g, slot).f63;
}

TEST(SimMobsTick, GriffonFromSleepToCorpse) {
  World w = make_test_world();
  const uint16_t rival = *spawn_test_thing(w, kClassWizard, 1, 100, 100);
  w.g.rival_ents[2] = rival;
  const uint16_t g = *spawn_vn1_creature(w, 8, kX, kY, 0);
  Entity& e = thing(w.g, g);
  e.f63 = 1;
  ASSERT_EQ(e.f70, 49);

  // Asleep: the mail waits.
  e.f58 = 0;
  post(w, g, 500, rival);
  tick(w, g);
  EXPECT_EQ(e.act_life, 10000);
  EXPECT_EQ(e.mail0.src, rival);
  EXPECT_EQ(e.mail0.amt, 500);
  EXPECT_EQ(e.f70, 49);

  // Awake: the hit is taken and a wizard's hit engages.
  e.f58 = 10;
  tick(w, g);
  EXPECT_EQ(e.act_life, 9500);
  EXPECT_EQ(e.mail0.src, 0);
  EXPECT_EQ(e.f40, rival);
  EXPECT_EQ(e.f146, rival);
  EXPECT_EQ(e.f70, 50);

  // A hit from something that is no wizard changes nothing but life.
  const uint16_t crab = *spawn_test_thing(w, kClassCreature, 5, 100, 100);
  post(w, g, 100, crab);
  tick(w, g);
  EXPECT_EQ(e.act_life, 9400);
  EXPECT_EQ(e.f146, rival);

  // Killed: dying with the killer as attacker.
  post(w, g, 20000, rival);
  tick(w, g);
  EXPECT_EQ(e.f70, 52);
  EXPECT_EQ(e.f38, rival);
  EXPECT_EQ(w.g.rival_wanted[4], 0) << "the Griffon's alert waits for the dying phase";
  tick(w, g);
  EXPECT_EQ(e.f70, 53);
  EXPECT_EQ(w.g.rival_wanted[4], 200) << "wizard 2's wanted timer";
  EXPECT_EQ(w.g.kills[0], 0u);

  // Corpse: gone on the first tick whose frame counter is a multiple of 8.
  while ((e.f63 & 7u) != 0) {
    tick(w, g);
    EXPECT_FALSE(e.flags & kEntHidden);
  }
  e.f144 = rival;
  tick(w, g);
  EXPECT_TRUE(e.flags & kEntHidden);
  const std::optional<uint16_t> ball = find_effect(w, 39);
  ASSERT_TRUE(ball);
  EXPECT_EQ(thing(w.g, *ball).f140, 5000);
  EXPECT_EQ(thing(w.g, *ball).f144, rival);
  const std::optional<uint16_t> puff = find_effect(w, 1);
  ASSERT_TRUE(puff);
  EXPECT_EQ(thing(w.g, *puff).id24, e.id24);
  EXPECT_EQ(thing(w.g, *puff).f26, 0);
  EXPECT_EQ(thing(w.g, *puff).x, e.x) << "at the corpse";
  EXPECT_EQ(ruv::test::check_pool_invariants(w.g), "");
}

TEST(SimMobsTick, SeatKillsAndHiddenDyingArchers) {
  World w = make_test_world();
  const uint16_t vaskel = *ruv::test::add_test_vaskel(w, 0, 100, 100);
  for (const auto& [model, counted] : std::vector<std::pair<uint16_t, bool>>{{8, true}, {9, false}, {12, false}, {16, true}}) {
    const uint16_t c = *spawn_vn1_creature(w, model, kX, kY, 0);
    Entity& e = thing(w.g, c);
    e.f70 = static_cast<uint8_t>(model * 6 + 4);
    e.f38 = vaskel;
    e.f26 = 0;
    const uint32_t before = w.g.kills[0];
    tick(w, c);
    EXPECT_EQ(w.g.kills[0] - before, counted ? 1u : 0u) << model;
    EXPECT_EQ(e.f70, model * 6 + 5);
  }
  // A creature owned by another is not the seat's kill.
  const uint16_t owned = *spawn_vn1_creature(w, 8, kX, kY, 0);
  thing(w.g, owned).f70 = 52;
  thing(w.g, owned).f38 = vaskel;
  thing(w.g, owned).id24 = 5;
  tick(w, owned);
  EXPECT_EQ(w.g.kills[0], 2u);
  // A dying Archer with its timer running is hidden.
  const uint16_t archer = *spawn_vn1_creature(w, 4, kX, kY, 0);
  thing(w.g, archer).f70 = 28;
  thing(w.g, archer).f26 = 3;
  tick(w, archer);
  EXPECT_TRUE(thing(w.g, archer).flags & kEntHidden);
  EXPECT_EQ(thing(w.g, archer).f70, 28);
}

TEST(SimMobsTick, WormHeadTakesASegmentsLife) {
  World w = make_test_world();
  const uint16_t head = *spawn_vn1_creature(w, 3, kX, kY, 0);
  std::vector<uint16_t> segments;
  for (uint16_t s = thing(w.g, head).f54; s != 0; s = thing(w.g, s).f54) segments.push_back(s);
  ASSERT_EQ(segments.size(), 16u);
  const uint16_t rival = *spawn_test_thing(w, kClassWizard, 1, 100, 100);
  thing(w.g, segments[5]).act_life = 8000;
  thing(w.g, segments[5]).f40 = rival;
  tick(w, head);
  EXPECT_EQ(thing(w.g, head).act_life, 8000);
  EXPECT_EQ(thing(w.g, head).f70, 20) << "the segment's hit engages the head";
  thing(w.g, segments[9]).act_life = -5;
  thing(w.g, segments[9]).f40 = 77;
  thing(w.g, segments[9]).f38 = 77;
  tick(w, head);
  EXPECT_EQ(thing(w.g, head).act_life, -5);
  EXPECT_EQ(thing(w.g, head).f38, 77);
  EXPECT_EQ(thing(w.g, head).f70, 22);
  tick(w, head);
  EXPECT_EQ(thing(w.g, head).f70, 23);
  for (const uint16_t s : segments) EXPECT_EQ(thing(w.g, s).f70, 23) << "the chain dies with it";
  EXPECT_EQ(ruv::test::check_pool_invariants(w.g), "");
}

// A slot that a chain or a pack still names may since hold another kind of record, whose f52 and
// f54 mean something else: a value outside the pool ends the chain and is no leader.
TEST(SimMobsTick, ALinkOutsideThePoolEndsTheChainOrThePack) {
  World w = make_test_world();
  const auto outside = static_cast<uint16_t>(w.g.ent.size() + 313);
  const uint16_t head = *spawn_vn1_creature(w, 3, kX, kY, 0);
  std::vector<uint16_t> segments;
  for (uint16_t s = thing(w.g, head).f54; s != 0; s = thing(w.g, s).f54) segments.push_back(s);
  ASSERT_EQ(segments.size(), 16u);
  Entity& taken = thing(w.g, segments[2]);
  taken.class64 = kClassScenery;
  taken.f54 = outside;
  for (const uint16_t s : segments) thing(w.g, s).f58 = 0;

  // The awake countdown reaches the members up to the taken slot.
  thing(w.g, head).f58 = 5;
  vn1_awake_pass(w, {}, {});
  for (size_t i = 0; i < segments.size(); ++i)
    EXPECT_EQ(thing(w.g, segments[i]).f58, i <= 2 ? 4 : 0) << "member " << i;

  // The head takes the lowest life up to the taken slot, then dies with those members.
  thing(w.g, segments[1]).act_life = -5;
  thing(w.g, segments[5]).act_life = -9;
  tick(w, head);
  EXPECT_EQ(thing(w.g, head).act_life, -5);
  tick(w, head);
  tick(w, head);
  EXPECT_EQ(thing(w.g, head).f70, 23);
  for (size_t i = 0; i < segments.size(); ++i)
    EXPECT_EQ(thing(w.g, segments[i]).f70 == 23, i <= 2) << "member " << i;

  // A follower whose leader's slot now holds a record with f70 of a following creature and a
  // value outside the pool in f52 roams instead of taking it as its new leader.
  const uint16_t emu = *spawn_vn1_creature(w, 10, kX, kY, 0);
  const uint16_t record = *spawn_test_thing(w, kClassScenery, 1, kX, kY - 600);
  thing(w.g, record).f70 = 63;
  thing(w.g, record).f52 = outside;
  thing(w.g, emu).f70 = 63;
  thing(w.g, emu).f52 = record;
  thing(w.g, emu).f63 = 40;
  tick(w, emu);
  tick(w, emu);
  EXPECT_EQ(thing(w.g, emu).f52, 0);
  EXPECT_EQ(thing(w.g, emu).f70, 61);
  EXPECT_EQ(ruv::test::check_pool_invariants(w.g), "");
}

TEST(SimMobsTick, TetheredSegments) {
  World w = make_test_world();
  install_test_sprite_sizes(w);
  const uint16_t head = *spawn_vn1_creature(w, 3, kX, kY, 0);
  const uint16_t seg = thing(w.g, head).f54;
  Entity& s = thing(w.g, seg);
  const uint16_t k = s.f56;
  ASSERT_EQ(k, 2 * 89 + 4);
  // Follow mode (awake): k behind the leader along the line toward the segment.
  s.f58 = 5;
  move_thing(w, seg, kX + 500, kY, 0);
  s.mail0 = {300, 9, 0};
  tick(w, seg);
  EXPECT_EQ(s.x, kX + k);
  EXPECT_EQ(s.y, kY);
  EXPECT_EQ(s.f30, 1536);
  EXPECT_EQ(s.act_life, 9000 - 300);
  EXPECT_EQ(s.f40, 9);
  // Snap mode (asleep): onto the leader every fourth frame, with its heading.
  s.f58 = 0;
  thing(w.g, head).f30 = 700;
  s.f63 = 1;
  tick(w, seg);
  EXPECT_EQ(s.x, kX + k);
  s.f63 = 4;
  tick(w, seg);
  EXPECT_EQ(s.x, kX);
  EXPECT_EQ(s.f30, 700);
  // The dragon-tail option follows even while asleep, unless a capture is bound.
  move_thing(w, seg, kX + 500, kY, 0);
  TickContext tail;
  tail.rule_options[8] = 1;
  s.f63 = 1;
  tick(w, seg, tail);
  EXPECT_EQ(s.x, kX + k);
  tail.strict_retail = 1;
  move_thing(w, seg, kX + 500, kY, 0);
  s.f63 = 1;
  tick(w, seg, tail);
  EXPECT_EQ(s.x, kX + 500);
  // The widest draw-back a snapshot can hold wraps in 32 bits, as the original's multiplies did.
  s.f56 = 0xFFFF;
  s.f58 = 5;
  move_thing(w, seg, kX + 500, kY + 700, 0);
  tick(w, seg);
  const auto wrapped = [](int64_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(a * b))) >> 16;
  };
  const int32_t reach = s.f32 == 0 ? -0xFFFF : wrapped(-0xFFFF, COS_TABLE[s.f32 & 2047u]);
  EXPECT_EQ(s.x, static_cast<uint16_t>(kX + wrapped(reach, SIN_TABLE[s.f30 & 2047u])));
  EXPECT_EQ(s.y, static_cast<uint16_t>(kY - wrapped(reach, COS_TABLE[s.f30 & 2047u])));
  // A chain that lost its creature hides the segment.
  thing(w.g, head).class64 = kClassEffect;
  tick(w, seg);
  EXPECT_TRUE(s.flags & kEntHidden);
}

TEST(SimMobsTick, FollowersDeafStatesAndLeaders) {
  World w = make_test_world();
  // A leaderless follower skips the intake; a Crab in phase 0 is deaf and starts roaming.
  const uint16_t emu = *spawn_vn1_creature(w, 10, kX, kY, 0);
  thing(w.g, emu).f70 = 63;
  post(w, emu, 50, 3);
  tick(w, emu);
  EXPECT_EQ(thing(w.g, emu).mail0.src, 3);
  const uint16_t crab = *spawn_vn1_creature(w, 5, kX, kY, 0);
  thing(w.g, crab).f70 = 30;
  post(w, crab, 50, 3);
  tick(w, crab);
  EXPECT_EQ(thing(w.g, crab).mail0.src, 3);
  EXPECT_EQ(thing(w.g, crab).f70, 31);
  EXPECT_EQ(thing(w.g, emu).f70, 61) << "a follower without a leader roams";

  // A follower killed in phase 3 turns its leader (of another model) onto its last attacker.
  const uint16_t bee = *spawn_vn1_creature(w, 2, kX, kY, 0);
  thing(w.g, emu).f70 = 63;
  thing(w.g, emu).f52 = bee;
  post(w, emu, 5000, 44);
  tick(w, emu);
  EXPECT_EQ(thing(w.g, emu).f70, 64);
  EXPECT_EQ(thing(w.g, bee).f70, 62) << "the follower's state base";
  EXPECT_EQ(thing(w.g, bee).f146, 44);
  // With chain revalidation only a leader of its own model is roused.
  const uint16_t emu2 = *spawn_vn1_creature(w, 10, kX, kY, 0);
  const uint16_t bee2 = *spawn_vn1_creature(w, 2, kX, kY, 0);
  thing(w.g, emu2).f70 = 63;
  thing(w.g, emu2).f52 = bee2;
  post(w, emu2, 5000, 44);
  TickContext revalidate;
  revalidate.rule_options[22] = 1;
  tick(w, emu2, revalidate);
  EXPECT_EQ(thing(w.g, bee2).f70, 13);

  // A follower hit by a wizard leaves its leader and engages; the pack option restores its speed.
  const uint16_t rival = *spawn_test_thing(w, kClassWizard, 1, 100, 100);
  const uint16_t emu3 = *spawn_vn1_creature(w, 10, kX, kY, 0);
  const uint16_t lead = *spawn_vn1_creature(w, 10, kX, kY, 0);
  thing(w.g, emu3).f70 = 63;
  thing(w.g, emu3).f52 = lead;
  thing(w.g, emu3).f126 = 5;
  post(w, emu3, 10, rival);
  TickContext pack;
  pack.rule_options[9] = 1;
  tick(w, emu3, pack);
  EXPECT_EQ(thing(w.g, emu3).f70, 62);
  EXPECT_EQ(thing(w.g, emu3).f52, 0);
  EXPECT_EQ(thing(w.g, emu3).f146, rival);
  EXPECT_EQ(thing(w.g, emu3).f126, 60);
  EXPECT_EQ(thing(w.g, lead).f70, 62);
  EXPECT_EQ(thing(w.g, lead).f146, rival);
}

TEST(SimMobsTick, TownsfolkRaiseTheWantedTimer) {
  World w = make_test_world();
  const uint16_t vaskel = *ruv::test::add_test_vaskel(w, 0, 100, 100);
  const uint16_t townie = *spawn_vn1_creature(w, 13, kX, kY, 0);
  post(w, townie, 10, vaskel);
  tick(w, townie);
  EXPECT_EQ(w.g.player_aggro[0], 200);
  EXPECT_EQ(thing(w.g, townie).f70, 79) << "and nothing else";
  EXPECT_EQ(thing(w.g, townie).f146, 0);
  EXPECT_EQ(thing(w.g, townie).act_life, 990);
}

TEST(DISABLED_SimMobsTickChild, WantedTrace) {
  World w = make_test_world();
  const uint16_t townie = *spawn_vn1_creature(w, 13, kX, kY, 0);
  post(w, townie, 10, 1234);
  tick(w, townie);
}

// One letter per rule that a switch moves: the Griffon's alert at death (D) or in its dying phase
// (P); a Crab in phase 0 deaf (d) or hearing (h); a leaderless follower deaf (d) or hearing (h).
std::string switched_rules() {
  std::string out;
  World w = make_test_world();
  const uint16_t rival = *spawn_test_thing(w, kClassWizard, 1, 100, 100);
  w.g.rival_ents[2] = rival;
  const uint16_t g = *spawn_vn1_creature(w, 8, kX, kY, 0);
  post(w, g, 20000, rival);
  tick(w, g);
  out += w.g.rival_wanted[4] == 200 ? "D" : "";
  tick(w, g);
  out += w.g.rival_wanted[4] == 200 && out.empty() ? "P" : "";
  const uint16_t crab = *spawn_vn1_creature(w, 5, kX, kY, 0);
  thing(w.g, crab).f70 = 30;
  post(w, crab, 50, 3);
  tick(w, crab);
  out += thing(w.g, crab).mail0.src == 3 ? "d" : "h";
  const uint16_t emu = *spawn_vn1_creature(w, 10, kX, kY, 0);
  thing(w.g, emu).f70 = 63;
  post(w, emu, 50, 3);
  tick(w, emu);
  out += thing(w.g, emu).mail0.src == 3 ? "d" : "h";
  return out;
}

TEST(DISABLED_SimMobsTickChild, Switched) { child_report(switched_rules()); }

TEST(SimMobsTick, RulesBehindTheirSwitches) {
  EXPECT_EQ(switched_rules(), "Pdd");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"RUV_NO_VN1_WANTED_DEATH_STATE", "Ddd"},
      {"RUV_NO_DEAF_STATES", "Phd"},
      {"RUV_NO_VN1_LEADERLESS_PACK_DEAF", "Pdh"},
  };
  for (const auto& [variable, want] : cases) {
    const auto r = run_child_test("DISABLED_SimMobsTickChild.Switched", {{variable, "1"}});
    EXPECT_EQ(r.exit_code, 0) << variable;
    EXPECT_EQ(r.out, want + "\n") << variable;
  }
}

// One letter per rule that follows a hit the creature survives: an engaged Kraken's buffet timer
// drops to -10 (K) or is left (k); a roaming Wyvern hit by a creature hunts a house (W) or not (w);
// an engaged Archer hit by a wizard raises that wizard's wanted timer (A) or not (a); an idle
// Vulture hit by a creature circles, stepping on (V), or stands (v).
std::string hit_trailer_rules() {
  std::string out;
  World w = make_test_world();
  w.g.t.type.assign(w.g.t.type.size(), 3);  // open to every creature row
  const uint16_t rival = *spawn_test_thing(w, kClassWizard, 1, kX, kY - 1000);
  w.g.rival_ents[2] = rival;
  const uint16_t emu = *spawn_vn1_creature(w, 10, kX + 5000, kY, 0);  // a source that is no wizard

  const uint16_t kraken = *spawn_vn1_creature(w, 6, kX, kY, 0);
  thing(w.g, kraken).f70 = 38;
  thing(w.g, kraken).f26 = 5;
  post(w, kraken, 10, rival);
  tick(w, kraken);
  out += thing(w.g, kraken).f26 == -10 ? "K" : thing(w.g, kraken).f26 == 5 ? "k" : "?";

  const uint16_t house = *spawn_test_thing(w, kClassEffect, 45, kX, kY + 2000);
  const uint16_t wyvern = *spawn_vn1_creature(w, 16, kX, kY, 0);
  thing(w.g, wyvern).f70 = 97;
  thing(w.g, wyvern).f63 = 0;
  ruv::test::rebuild_test_chains(w);
  post(w, wyvern, 10, emu);
  tick(w, wyvern);
  out += thing(w.g, wyvern).f70 == 98 && thing(w.g, wyvern).f146 == house ? "W"
         : thing(w.g, wyvern).f70 == 97                                    ? "w"
                                                                            : "?";

  const uint16_t archer = *spawn_vn1_creature(w, 4, kX, kY, 0);
  thing(w.g, archer).f70 = 26;
  thing(w.g, archer).f146 = rival;
  thing(w.g, archer).f63 = 0;
  post(w, archer, 10, rival);
  tick(w, archer);
  out += w.g.rival_wanted[4] == 200 ? "A" : w.g.rival_wanted[4] == 0 ? "a" : "?";

  const uint16_t vulture = *spawn_vn1_creature(w, 1, kX, kY, 0);
  thing(w.g, vulture).f70 = 6;
  const uint16_t y0 = thing(w.g, vulture).y;
  post(w, vulture, 10, emu);
  tick(w, vulture);
  out += thing(w.g, vulture).y != y0 ? "V" : "v";
  return out;
}

TEST(DISABLED_SimMobsTickChild, HitTrailers) { child_report(hit_trailer_rules()); }

// The Kraken's -10 goes with the hit trailers: it has no switch of its own, and the trailers' switch
// is the one the hit step tests.
TEST(SimMobsTick, HitTrailersBehindTheirSwitches) {
  EXPECT_EQ(hit_trailer_rules(), "KWAV");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"RUV_NO_HIT_TRAILERS", "kwav"},
      {"RUV_NO_VN1_WYVERN_HOUSE_HUNT_ON_HIT", "KwAV"},
      {"RUV_NO_M4_CHASE_WANTED_TRAILER", "KWaV"},
  };
  for (const auto& [variable, want] : cases) {
    const auto r = run_child_test("DISABLED_SimMobsTickChild.HitTrailers", {{variable, "1"}});
    EXPECT_EQ(r.exit_code, 0) << variable;
    EXPECT_EQ(r.out, want + "\n") << variable;
  }
}

TEST(SimMobsTick, UnknownStatesAreLeftAlone) {
  World w = make_test_world();
  const uint16_t c = *spawn_vn1_creature(w, 8, kX, kY, 0);
  for (const uint8_t state : {102, 119, 121, 255}) {
    thing(w.g, c).f70 = state;
    post(w, c, 100000, 3);
    const Entity before = thing(w.g, c);
    tick_vn1_creature(w, c, {});
    EXPECT_EQ(thing(w.g, c), before) << int{state};
  }
}

}  // namespace

}  // namespace mobs_tick_test
