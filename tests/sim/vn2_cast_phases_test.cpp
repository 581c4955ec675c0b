// The second game's casting phases of the world tick: hand buttons and ring requests, the duel
// tether effect, and the castle-change pass that re-prices and purges CASTLE tokens.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn2/cast_phases.hpp"
#include "sim/vn2/rivals.hpp"
#include "sim/vn2/spells.hpp"
#include "sim/vn2/tokens.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_cast_phases_test {
namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::child_report;
using ruv::test::install_vn2_test_castles_spells_only;
using ruv::test::make_vn2_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;
using ruv::test::spawn_test_vn2_rival;

// ---- Hand buttons ----

// Seat 0 flies a vaskel and holds FIREBALL in hand 0 and LIGHTNING in hand 1, each with 20 charge
// steps: a started cast shows as a timer of 20.
struct HandsFixture {
  World w = make_vn2_test_world({.pool_slots = 64});
  uint16_t fire = 0, bolt = 0;
  HandsFixture() {
    add_test_vaskel(w, 0, 10000, 10000, 900);
    fire = *spawn_spell_token(w, kSpellFireball, 10000, 10000, 900);
    bolt = *spawn_spell_token(w, kSpellLightning, 10000, 10000, 900);
    SpellBook& book = w.vn2_book.books[0];
    book.tokens[kSpellFireball] = fire;
    book.tokens[kSpellLightning] = bolt;
    book.left_hand = kSpellFireball;
    book.right_hand = kSpellLightning;
    w.g.ent[fire].f28 = 20;
    w.g.ent[bolt].f28 = 20;
  }
};

TEST(SimVn2CastPhases, HandButtonsStartCasts) {
  struct Case {
    const char* what;
    bool live, fire0, fire1, held0, held1;
    std::array<uint8_t, 2> ring;
    bool command_word_mode, dead;
    int16_t fire_timer;
    uint8_t fire_f59;
    int16_t want_fire, want_bolt;
  };
  const Case cases[] = {
      {"press hand 0", true, true, false, true, false, {}, false, false, 0, 0, 20, 0},
      {"press and release in one tick", true, true, false, false, false, {}, false, false, 0, 0, 20, 0},
      {"press hand 1", true, false, true, false, true, {}, false, false, 0, 0, 0, 20},
      {"hold alone: idle stays", true, false, false, true, false, {}, false, false, 0, 0, 0, 0},
      {"hold re-presses a running cast", true, false, false, true, false, {}, false, false, 5, 0, 20, 0},
      {"hold: no re-press with f59 1", true, false, false, true, false, {}, false, false, 5, 1, 5, 0},
      {"controls not live", false, true, false, true, false, {}, false, false, 0, 0, 0, 0},
      {"seat dead", true, true, false, true, false, {}, false, true, 0, 0, 0, 0},
      {"ring request", true, false, false, false, false, {1, kSpellLightning}, false, false, 0, 0, 0, 20},
      {"ring spell beyond 25", true, false, false, false, false, {1, 26}, false, false, 0, 0, 0, 0},
      {"ring tag clear", true, false, false, false, false, {0, kSpellLightning}, false, false, 0, 0, 0, 0},
      {"command word, held", true, false, false, true, false, {}, true, false, 0, 0, 20, 0},
      {"command word, not held", true, false, false, false, false, {}, true, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    HandsFixture f;
    f.w.strict_retail = c.command_word_mode ? 1 : 0;
    if (c.dead) set_seat_state(f.w, 0, 2);
    f.w.g.ent[f.fire].f26 = c.fire_timer;
    f.w.g.ent[f.fire].f59 = c.fire_f59;
    SeatCommands controls;
    controls.fire_left = c.held0;
    controls.fire_right = c.held1;
    controls.command_word = c.ring;
    cast_ring_command_word(f.w, 0, c.live, c.fire0, c.fire1, controls, TickPose{});
    EXPECT_EQ(f.w.g.ent[f.fire].f26, c.want_fire) << c.what;
    EXPECT_EQ(f.w.g.ent[f.bolt].f26, c.want_bolt) << c.what;
  }
}

TEST(DISABLED_SimVn2CastPhasesChild, Buttons) {
  // A held button in command-word mode, a ring request, and a dead seat whose idle FIREBALL token
  // has a steal lock of 5 that its cast step counts down.
  HandsFixture held;
  held.w.strict_retail = 1;
  SeatCommands hold;
  hold.fire_left = true;
  cast_ring_command_word(held.w, 0, true, false, false, hold, TickPose{});
  HandsFixture ring;
  SeatCommands request;
  request.command_word = {1, kSpellLightning};
  cast_ring_command_word(ring.w, 0, true, false, false, request, TickPose{});
  HandsFixture dead;
  set_seat_state(dead.w, 0, 2);
  dead.w.g.ent[dead.fire].f54 = 5;
  cast_ring_command_word(dead.w, 0, true, true, false, hold, TickPose{});
  child_report(std::to_string(held.w.g.ent[held.fire].f26) + " " + std::to_string(ring.w.g.ent[ring.bolt].f26) + " " +
               std::to_string(dead.w.g.ent[dead.fire].f54));
}

TEST(SimVn2CastPhases, ButtonSwitches) {
  const std::pair<const char*, std::string> cases[] = {
      {nullptr, "20 20 5"},
      {"RUV_NO_VN2_COMMAND_WORD_CAST", "0 20 5"},
      {"RUV_NO_VN2_RING_CAST_BIT", "20 0 5"},
      {"RUV_NO_MANIFESTATION_ORDER", "19 19 4"},  // the phase steps the held tokens itself: a started
                                                 // cast takes its first step at once
  };
  for (const auto& [env, want] : cases) {
    std::vector<std::pair<std::string, std::string>> vars;
    if (env != nullptr) vars.emplace_back(env, "1");
    const auto r = run_child_test("DISABLED_SimVn2CastPhasesChild.Buttons", vars);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, want + "\n") << (env ? env : "default");
  }
}

// ---- The duel tether ----

// A tether (effect state 26) of owner 1 with 3 frames, posting 2, over a class 3 thing.
struct TetherFixture {
  World w = make_vn2_test_world({.pool_slots = 64});
  uint16_t tether = 0, target = 0;
  explicit TetherFixture(bool with_target) {
    tether = *spawn_test_thing(w, kClassEffect, 30, 20000, 20000, 900);
    Entity& t = w.g.ent[tether];
    t.f70 = 26;
    t.id24 = 1;
    t.f71 = 2;
    t.frames89 = 3;
    t.act_life = 1;
    t.f80 = t.f82 = t.f84 = 300;
    t.f78 = 0;
    if (!with_target) return;
    target = *spawn_test_thing(w, kClassWizard, 1, 20000, 20000, 900);
    Entity& m = w.g.ent[target];
    m.f80 = m.f82 = m.f84 = 300;
    m.f78 = 0;
  }
  void tick() { tick_duel_tether(w, tether, TickContext{}); }
  const Entity& t() { return w.g.ent[tether]; }
};

TEST(SimVn2CastPhases, DuelTetherRunsOutOrEndsAfterItsMail) {
  {
    // Life 1: two ticks of life, the third retires it.
    TetherFixture f(false);
    f.tick();
    f.tick();
    EXPECT_EQ(f.t().act_life, -1);
    EXPECT_EQ(f.t().f26, 2);
    EXPECT_EQ(f.t().frame88, 2);
    EXPECT_EQ(f.t().flags & kEntHidden, 0u);
    f.w.item_changed = 0;
    f.tick();
    EXPECT_NE(f.t().flags & kEntHidden, 0u);
    EXPECT_EQ(f.w.item_changed, 1);
    EXPECT_EQ(f.t().f26, 3);
    EXPECT_EQ(f.t().frame88, 2);  // the retiring tick does nothing else
  }
  {
    // A delivery sets the life to 0: the next tick is an ordinary one (0 to -1), the one after ends it.
    TetherFixture f(true);
    f.w.g.ent[f.tether].act_life = 500;
    f.tick();
    EXPECT_EQ(f.w.g.ent[f.target].mail4, (MailSlot{2, 1}));
    EXPECT_EQ(f.t().act_life, 0);
    f.tick();
    EXPECT_EQ(f.t().act_life, -1);
    EXPECT_EQ(f.t().flags & kEntHidden, 0u);
    EXPECT_EQ(f.t().frame88, 2);
    f.tick();
    EXPECT_NE(f.t().flags & kEntHidden, 0u);
    EXPECT_EQ(f.t().frame88, 2);
  }
}

TEST(DISABLED_SimVn2CastPhasesChild, TetherFrames) {
  TetherFixture f(false);
  f.w.g.ent[f.tether].act_life = 10;
  for (int i = 0; i < 5; ++i) f.tick();
  child_report(std::to_string(f.t().frame88));
}

TEST(SimVn2CastPhases, TetherFrameSwitches) {
  const std::pair<const char*, std::string> cases[] = {
      {nullptr, "3"},                             // up to frames89
      {"RUV_NO_VN2_FRAME_CAP", "5"},              // past it
      {"RUV_NO_VN2_DUEL_TETHER_ANIM", "0"},       // no animation
  };
  for (const auto& [env, want] : cases) {
    std::vector<std::pair<std::string, std::string>> vars;
    if (env != nullptr) vars.emplace_back(env, "1");
    const auto r = run_child_test("DISABLED_SimVn2CastPhasesChild.TetherFrames", vars);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, want + "\n") << (env ? env : "default");
  }
}

// ---- The castle-change pass ----

// Seat 0 (a vaskel) with a running CASTLE token and castles A (tier 2, registered for its wizard)
// and B (tier 3); rival wizard 1 with a CASTLE token and castle R.
struct CastlesFixture {
  World w = make_vn2_test_world({.pool_slots = 64});
  uint16_t vaskel = 0, seat_token = 0, a = 0, b = 0;
  size_t ri = 0;
  uint16_t wizard = 0, rival_token = 0, r_castle = 0;
  CastlesFixture() {
    install_vn2_test_castles_spells_only(w);
    vaskel = *add_test_vaskel(w, 0, 5000, 5000, 900);
    seat_token = *spawn_spell_token(w, kSpellCastle, 5000, 5000, 900);
    w.vn2_book.books[0].tokens[kSpellCastle] = seat_token;
    w.g.ent[seat_token].f26 = 9;
    a = castle(vaskel, 2, 8000);
    b = castle(vaskel, 3, 12000);
    w.g.castle_reg[0] = a;
    RivalConfigVn2 config;
    config.starting_spells[kSpellCastle] = true;
    ri = spawn_test_vn2_rival(w, 1, 60, 60, config);
    wizard = w.vn2_rivals[ri].wizard;
    rival_token = w.vn2_rivals[ri].book.tokens[kSpellCastle];
    w.g.ent[rival_token].f26 = 7;
    r_castle = castle(wizard, 0, 30000);
  }
  uint16_t castle(uint16_t owner, int16_t tier, uint16_t x) {
    const uint16_t c = *spawn_test_thing(w, kClassWizard, 2, x, x, 700);
    w.g.ent[c].id24 = owner;
    w.g.ent[c].f26 = tier;
    return c;
  }
  bool rival_token_purged() {
    return w.vn2_rivals[ri].book.tokens[kSpellCastle] == 0 && (w.g.ent[rival_token].flags & kEntHidden) != 0;
  }
};

TEST(SimVn2CastPhases, CastleChangesRepriceSeatTokens) {
  struct Case {
    const char* what;
    int partner;  // 0: none, 1: castle B, 2: a slot beyond the pool
    int tier_of;  // the castle whose ladder prices: 0 A, 1 B, 2 none
  };
  const Case cases[] = {
      {"its own castle looked up", 0, 0},
      {"the castle given with the change", 1, 1},
      {"a given slot beyond the pool prices without a castle", 2, 2},
  };
  for (const Case& c : cases) {
    CastlesFixture f;
    f.w.g.ent[f.seat_token].max_life = 1;
    f.w.g.vn2_ladder_sync = {static_cast<uint16_t>(f.a | 0x8000)};
    f.w.g.vn2_spare_list = {c.partner == 0 ? uint16_t{0} : c.partner == 1 ? f.b : uint16_t{60000}};
    f.w.level_flags[2] = 1;
    purge_castle_death_tokens(f.w);
    const std::optional<uint16_t> pricing =
        c.tier_of == 0 ? std::optional<uint16_t>(f.a) : c.tier_of == 1 ? std::optional<uint16_t>(f.b) : std::nullopt;
    const Entity& t = f.w.g.ent[f.seat_token];
    EXPECT_EQ(t.max_life, static_cast<uint32_t>(vn2_spell_price(f.w, 0, kSpellCastle, 0, pricing))) << c.what;
    EXPECT_EQ(t.f26, 9) << c.what;  // the running timer is kept, the level not parked
    EXPECT_EQ(t.f44, 0) << c.what;
    EXPECT_EQ(t.flags & kEntHidden, 0u) << c.what;  // a seat's token is never purged
    EXPECT_EQ(f.w.vn2_book.books[0].tokens[kSpellCastle], f.seat_token) << c.what;
    EXPECT_TRUE(f.w.g.vn2_ladder_sync.empty()) << c.what;
    EXPECT_TRUE(f.w.g.vn2_spare_list.empty()) << c.what;
  }
  EXPECT_NE(vn2_spell_price(CastlesFixture().w, 0, kSpellCastle, 0, std::nullopt), 20000);
}

// A CASTLE token's price on a castle's ladder rung at the token's level.
uint32_t ladder_price(int16_t tier, uint8_t level) {
  int64_t p = kCastlePriceLadder[static_cast<size_t>(std::clamp<int16_t>(tier, 0, 7))];
  if (tier < 7 && level == 2) p = (p * 384) >> 8;
  if (tier < 7 && level == 1) p = (p * 320) >> 8;
  return static_cast<uint32_t>(p);
}

TEST(SimVn2CastPhases, CastleDeathsPurgeRivalTokens) {
  struct Case {
    const char* what;
    bool died;
    int16_t tier;
    uint8_t purge_flag;
    bool purged;
  };
  const Case cases[] = {
      {"died at tier 0", true, 0, 1, true},
      {"died, no purge flag", true, 0, 0, false},
      {"downgraded only", false, 0, 1, false},
      {"died above tier 0", true, 1, 1, false},
  };
  for (const Case& c : cases) {
    CastlesFixture f;
    f.w.g.ent[f.r_castle].f26 = c.tier;
    f.w.level_flags[2] = c.purge_flag;
    f.w.g.vn2_ladder_sync = {static_cast<uint16_t>(f.r_castle | (c.died ? 0x8000 : 0))};
    f.w.g.ent[f.rival_token].max_life = 1;
    purge_castle_death_tokens(f.w);
    // Re-priced first, on the changed castle's ladder rung.
    EXPECT_EQ(f.w.g.ent[f.rival_token].max_life, ladder_price(c.tier, f.w.g.ent[f.rival_token].f71)) << c.what;
    EXPECT_EQ(f.w.g.ent[f.rival_token].f26, 7) << c.what;
    EXPECT_EQ(f.rival_token_purged(), c.purged) << c.what;
  }
}

TEST(DISABLED_SimVn2CastPhasesChild, Purge) {
  std::string out;
  for (const bool died : {true, false}) {
    CastlesFixture f;
    f.w.g.vn2_ladder_sync = {static_cast<uint16_t>(f.r_castle | (died ? 0x8000 : 0))};
    // The changed castle is hidden: only a re-pricing told to use it finds its rung.
    f.w.g.ent[f.r_castle].flags |= kEntHidden;
    f.w.g.ent[f.rival_token].max_life = 1;
    purge_castle_death_tokens(f.w);
    const bool explicit_castle = f.w.g.ent[f.rival_token].max_life == ladder_price(0, f.w.g.ent[f.rival_token].f71);
    out += std::to_string(f.rival_token_purged()) + "," + std::to_string(explicit_castle ? 1 : 0) + " ";
  }
  child_report(out);
}

TEST(SimVn2CastPhases, PurgeSwitches) {
  // Per entry (a death, then a downgrade) with the world's purge flag clear: purged, and the
  // explicit-castle flag of the re-pricing.
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string want;
  };
  const Case cases[] = {
      {{}, "0,1 0,1 "},
      {{{"RUV_VN2_PURGE_ANY_LEVEL", "1"}}, "1,1 0,1 "},
      {{{"RUV_VN2_PURGE_ANY_LEVEL", "1"}, {"RUV_NO_VN2_PURGE_ON_DOWNGRADE_ONLY", "1"}}, "1,1 1,1 "},
      {{{"RUV_VN2_PURGE_ANY_LEVEL", "1"}, {"RUV_NO_VN2_CASTLE_DEATH_TOKEN_PURGE", "1"}}, "0,1 0,1 "},
      {{{"RUV_NO_VN2_RIVAL_LADDER_PRICE_DYING_CASTLE", "1"}}, "0,0 0,0 "},
  };
  for (const Case& c : cases) {
    const auto r = run_child_test("DISABLED_SimVn2CastPhasesChild.Purge", c.env);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.want + "\n") << (c.env.empty() ? "default" : c.env.back().first);
  }
}

}  // namespace
}  // namespace vn2_cast_phases_test
