#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/spell_tokens.hpp"
#include "sim/engine/terrain.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace spell_tokens_test {

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint16_t kX = 10000, kY = 10000;

// A second-game world whose seat 0 has a live vaskel at (kX, kY, 0).
struct TokenWorld {
  World w;
  uint16_t vaskel = 0;
  std::vector<TickInput> inputs;
  explicit TokenWorld(uint8_t ground = 0) : w(make_test_world({.game = GameId::vn2, .ground = ground})) {
    vaskel = *add_test_vaskel(w, 0, kX, kY, 0);
    inputs.resize(1);
    inputs[0].pose = TickPose{kX, kY, 0, 300, 20, 0};
  }
  // A token of `spell` in `state` at (x, y, z), its box 40 each way.
  uint16_t token(uint8_t spell, uint8_t state, int16_t z = 0, uint16_t x = kX) {
    const uint16_t t = *spawn_test_thing(w, kClassVn2Token, spell, x, kY, z);
    Entity& e = w.g.ent[t];
    e.f70 = state;
    e.f80 = e.f82 = e.f84 = 40;
    e.act_life = 0;
    e.f63 = 0;
    return t;
  }
  void tick(uint16_t slot) { tick_vn2_spell_token(w, slot, inputs); }
};

TEST(SimSpellTokens, LyingTokensSettleAndExpireExceptState253) {
  TokenWorld t(4);  // terrain height 128
  const uint16_t low = t.token(5, 16, 20, 30000);
  const uint16_t high = t.token(5, 16, 400, 30000);
  const uint16_t forever = t.token(5, 253, 128, 30000);
  t.w.g.ent[low].act_life = 1;
  t.w.g.ent[forever].act_life = 1;
  t.tick(low);
  t.tick(high);
  t.tick(forever);
  EXPECT_NE(t.w.g.ent[low].flags & kEntHidden, 0u) << "expired";
  EXPECT_EQ(t.w.g.ent[high].z, 272);
  t.tick(high);
  EXPECT_EQ(t.w.g.ent[high].z, 144);
  t.tick(high);
  EXPECT_EQ(t.w.g.ent[high].z, 128);
  for (int i = 0; i < 5; ++i) t.tick(forever);
  EXPECT_EQ(t.w.g.ent[forever].flags & kEntHidden, 0u);
  EXPECT_EQ(t.w.g.ent[forever].act_life, 1);
  const uint16_t buried = t.token(5, 16, -300, 30000);
  t.tick(buried);
  EXPECT_EQ(t.w.g.ent[buried].z, 128) << "lifted in one tick";
}

TEST(SimSpellTokens, PickUpAndItsReplacement) {
  TokenWorld t;
  const uint16_t tok = t.token(6, 3 * 6 + 2);
  t.tick(tok);
  EXPECT_EQ(t.w.vn2_book.books[0].tokens[6], tok) << "bound into the book";
  EXPECT_EQ(t.w.vn2_book.books[0].left_hand, 6);
  EXPECT_EQ(t.w.g.ent[tok].f70, 18);
  EXPECT_EQ(t.w.g.ent[tok].id24, t.w.g.human_tag[0]);
  EXPECT_EQ(t.w.g.vn2_spell_tokens[0], 1u << 6);
  EXPECT_EQ(t.w.g.stats.collected_spells, 1u << 6);
  EXPECT_EQ(t.w.g.ent[tok].f52, 64);
  EXPECT_EQ(t.w.g.sounds.at(0).sound, 18);
  const Entity& fresh = t.w.g.ent[tok + 1];
  EXPECT_EQ(fresh.class64, kClassVn2Token);
  EXPECT_EQ(fresh.f70, 20) << "the replacement takes the taken token's state";
  EXPECT_EQ(fresh.model65, 6);
  EXPECT_EQ(fresh.x, kX);
  EXPECT_EQ(fresh.y, kY);
}

TEST(SimSpellTokens, AnOwnedSpellIsNeverPickedTwiceWhileAGrantedCopyIsReplaced) {
  for (const bool granted : {false, true}) {
    TokenWorld t;
    const uint16_t copy = t.token(6, 18, 0, 40000);  // the seat's own token, far away
    t.w.vn2_book.books[0].tokens[6] = copy;
    if (granted) t.w.granted_spells = 1u << 6;
    const uint16_t tok = t.token(6, 19);
    t.tick(tok);
    EXPECT_EQ(t.w.g.ent[copy].class64, granted ? kClassFree : kClassVn2Token) << granted;
    EXPECT_EQ(t.w.vn2_book.books[0].tokens[6], granted ? tok : copy) << "the picked-up token is bound";
  }
  // A dead seat, the trigger-off flag and a blocked token take nothing.
  for (int c = 0; c < 3; ++c) {
    TokenWorld t;
    const uint16_t tok = t.token(6, 19);
    if (c == 0) set_seat_state(t.w, 0, 2);
    if (c == 1) t.w.trigger_off = 1;
    if (c == 2) t.w.g.ent[tok].f63 = 2;
    t.tick(tok);
    EXPECT_EQ(t.w.g.vn2_spell_tokens[0], 0u) << c;
  }
}

TEST(SimSpellTokens, HeldTokensCastForTheirSeat) {
  TokenWorld t;
  const uint16_t tok = t.token(4, 12);
  t.w.vn2_book.books[0].tokens[4] = tok;
  // The idle token moves a pending latch slot on to itself (nothing lives between).
  t.w.g.m27_v34_slot.pending = 1;
  t.w.g.m27_v34_slot.slot = static_cast<uint16_t>(tok - 1);
  t.w.g.m27_v34_slot.armed = 1;
  t.w.g.ent[tok].f54 = 5;
  t.tick(tok);
  EXPECT_EQ(t.w.g.ent[tok].f54, 4) << "the idle cast step counts the steal lock down";
  EXPECT_EQ(t.w.g.m27_v34_slot.slot, tok);
  EXPECT_EQ(t.w.g.m27_v34_slot.armed, 1u);
  t.w.g.m27_v34_slot.pending = 0;
  // Lightning arms the latch with its token as the source.
  const uint16_t bolt = t.token(7, 21);
  t.w.vn2_book.books[0].tokens[7] = bolt;
  t.w.g.m27_v34_slot.mark = 1;
  t.tick(bolt);
  EXPECT_EQ(t.w.g.m27_v34_slot.armed, 1u);
  EXPECT_EQ(t.w.g.m27_v34_slot.mark, 0);
  EXPECT_EQ(t.w.g.m27_v34_slot.pending, 1);
  EXPECT_EQ(t.w.g.m27_v34_slot.slot, bolt);
  // Again: the pending slot is the token itself, so the saved pair is disarmed.
  t.w.g.m27_v34_slot.saved_armed = 1;
  t.tick(bolt);
  EXPECT_EQ(t.w.g.m27_v34_slot.saved_armed, 0u);
  // A meteor whose charge is full: cast at the pose (no hand recorded, so not moved aside), and
  // the latch takes the aim point.
  const uint16_t meteor = t.token(9, 27);
  t.w.vn2_book.books[0].tokens[9] = meteor;
  t.w.g.ent[meteor].f26 = 1;
  t.w.g.ent[meteor].f28 = 0;
  t.tick(meteor);
  EXPECT_EQ(t.w.g.ent[meteor].f26, 0) << "cast and ended";
  bool shot = false;
  for (const Entity& e : t.w.g.ent) shot = shot || (e.class64 == kClassShot && e.model65 == 3 && e.x == kX);
  EXPECT_TRUE(shot) << "the meteor shot is launched at the pose";
  EXPECT_EQ(t.w.g.m27_v34_slot.value, 10000u | 10000u << 16);
  EXPECT_EQ(t.w.g.m27_v34_slot.saved_armed, 1u);
  // Without a second-game vaskel, nothing.
  t.w.vn2_seat_vaskels[0] = 0;
  t.tick(tok);
}

TEST(DISABLED_SimSpellTokensChild, HeldTokensIdle) {
  TokenWorld t;
  const uint16_t tok = t.token(4, 12);
  t.w.vn2_book.books[0].tokens[4] = tok;
  t.w.g.ent[tok].f54 = 5;
  t.tick(tok);
  child_report(std::to_string(t.w.g.ent[tok].f70) + " " + std::to_string(t.w.g.ent[tok].f54));
}

TEST(SimSpellTokens, HeldTokensIdleWithoutTheManifestationOrder) {
  const auto r = run_child_test("DISABLED_SimSpellTokensChild.HeldTokensIdle", {{"RUV_NO_MANIFESTATION_ORDER", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "12 5\n") << "the token's cast step does not run in its tick: the steal lock stays";
}

// Two second-game rivals; a held SPEED UP token on its last tick that carries rival 1's wizard
// tag while only rival 0's book lists it. The rival that steps it takes its wizard's base speed
// (f128, 77 and 55 here) when the token runs out. Prints both rivals' speeds.
std::string rival_token_owner() {
  TokenWorld t;
  const size_t a = ruv::test::spawn_test_vn2_rival(t.w, 1, 60, 60);
  const size_t b = ruv::test::spawn_test_vn2_rival(t.w, 2, 160, 160);
  const uint16_t tok = t.token(3, 9);
  t.w.g.ent[tok].f26 = 1;
  t.w.g.ent[tok].id24 = t.w.vn2_rivals[b].wizard;
  t.w.vn2_rivals[a].book.tokens[3] = tok;
  t.w.vn2_rivals[b].book.tokens[3] = 0;
  t.w.g.ent[t.w.vn2_rivals[a].wizard].f128 = 55;
  t.w.g.ent[t.w.vn2_rivals[b].wizard].f128 = 77;
  t.w.vn2_rivals[a].speed = t.w.vn2_rivals[b].speed = 0;
  t.tick(tok);
  return std::to_string(t.w.vn2_rivals[a].speed) + " " + std::to_string(t.w.vn2_rivals[b].speed);
}

TEST(DISABLED_SimSpellTokensChild, RivalTokenOwner) { child_report(rival_token_owner()); }

TEST(SimSpellTokens, ARivalsHeldTokenStepsForTheRivalItsTagNames) {
  EXPECT_EQ(rival_token_owner(), "0 77") << "by default the owner tag finds the rival";
  const auto r = run_child_test("DISABLED_SimSpellTokensChild.RivalTokenOwner", {{"RUV_NO_VN2_TOKEN_PARENT_OWNER", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "55 0\n") << "with the switch only the book's token word does";
}

TEST(SimSpellTokens, AStolenTokenDropsWhereItIsWhenTheThiefDies) {
  TokenWorld t;
  const uint16_t tok = t.token(5, 78, 700, 20000);
  t.w.g.ent[tok].id24 = t.vaskel;
  t.w.g.ent[tok].f40 = t.vaskel;
  set_seat_state(t.w, 0, 2);
  t.tick(tok);
  const Entity& e = t.w.g.ent[tok];
  EXPECT_EQ(e.f70, 16);
  EXPECT_EQ(e.f40, 0);
  EXPECT_EQ(e.x, 20000);
  EXPECT_EQ(e.z, 700);
  EXPECT_EQ(t.w.item_changed, 1);
  // Lying in state 3 x 5 + 1 it settles like any lying token.
  t.tick(tok);
  EXPECT_EQ(t.w.g.ent[tok].z, 572);
}

}  // namespace

}  // namespace spell_tokens_test
