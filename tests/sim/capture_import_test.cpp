// Capture imports into the World: the refusals, the type rows, the human's slot, the recorded chains
// and free lists of a small scene, the operations around an import (terrain planes, level table,
// seeds, static terrain, the autosave hook), the capture-replay mark of the tick context and the
// command-word casting of an imported world.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "sim/engine/capture_import.hpp"
#include "sim/engine/human_drive.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/tick_context.hpp"
#include "sim/engine/world_snapshot_checks.hpp"
#include "sim/vn1/magic_mine.hpp"
#include "sim/vn2/volcano.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace ruv::sim::capture_import_test {
namespace {

struct SceneThing {
  uint16_t slot;
  uint8_t class_;
  uint16_t x, y;
  uint16_t next, prev;
  uint32_t flags;
};

// A first-game view: player 0 rides slot 5; 5 -> 7 -> 9 recorded in one cell, 12 alone; the free
// list names every other slot.
Vn1StructImage vn1_view(const std::vector<SceneThing>& things) {
  Vn1StructImage v;
  v.players.resize(8);
  v.things.resize(kCaptureThings);
  v.links.resize(kCaptureThings);
  cap_put_u16(v.players[0], vn1_player::mount, 5);
  for (const SceneThing& t : things) {
    auto& r = v.things[t.slot];
    r[64] = t.class_;
    cap_put_u32(r, 12, 100);
    cap_put_u32(r, 16, t.flags);
    cap_put_u16(r, 20, t.next);
    cap_put_u16(r, 22, t.prev);
    cap_put_u16(r, 72, t.x);
    cap_put_u16(r, 74, t.y);
    cap_put_u32(r, 156, t.slot == 5 ? 0x10000 + 224 : 0x10000 + 32 * 3);
  }
  for (uint16_t i = 999; i >= 1; --i) {
    bool live = false;
    for (const SceneThing& t : things) live = live || t.slot == i;
    if (!live) v.list_a.push_back(i);
  }
  return v;
}

const std::vector<SceneThing> kScene = {
    {5, 3, 0x4080, 0x2040, 7, 0, 0x4},
    {7, 5, 0x4010, 0x2001, 9, 5, 0x4},
    {9, 5, 0x40F0, 0x20FF, 0, 7, 0x4},
    {12, 2, 0x1010, 0x3030, 0, 0, 0x4},
};

std::vector<uint16_t> cell_list(const World& w, uint32_t cell) {
  std::vector<uint16_t> out;
  for (uint16_t j = w.g.map_entity[cell]; j != 0 && out.size() <= w.g.ent.size(); j = w.g.ent[j].next20) out.push_back(j);
  return out;
}

World vn1_world() { return test::make_test_world({.game = GameId::vn1, .pool_slots = 1000}); }

TEST(SimCaptureImport, RefusalsChangeOnlyTheCaptureFlag) {
  struct Case {
    std::string name;
    uint16_t local_player;
    uint16_t mount;
    uint8_t mount_class;
    std::string message;
  };
  const Case cases[] = {
      {"player 8", 8, 5, 3, "local player 8 out of range"},
      {"slot 0", 0, 0, 3, "human vaskel slot 0 out of range"},
      {"slot beyond the pool", 0, 1000, 3, "human vaskel slot 1000 out of range"},
      {"not a wizard thing", 0, 5, 5, "human vaskel slot 5 is class 5, want 3"},
  };
  for (const Case& c : cases) {
    World w = vn1_world();
    const World before = w;
    Vn1StructImage v = vn1_view(kScene);
    v.local_player = c.local_player;
    cap_put_u16(v.players[0], vn1_player::mount, c.mount);
    v.things[5][64] = c.mount_class;
    auto got = bind_take_to_world(w, v);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().message, c.message);
    EXPECT_EQ(w.strict_retail, 1);
    w.strict_retail = 0;
    EXPECT_TRUE(w.g == before.g && w.player == before.player) << c.name;
  }
  World w = test::make_test_world({.game = GameId::vn2, .pool_slots = 1000});
  Vn2StructImage v;
  v.things.resize(kCaptureThings);
  v.players.resize(2);
  v.local_player = 2;
  auto got = apply_take_tick(w, v);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "local player 2 out of range");
}

TEST(SimCaptureImport, TypeRowsOfBothGames) {
  const uint32_t base = 0x10000;
  const std::tuple<uint32_t, uint8_t, bool> vn1_cases[] = {
      {0, 0, true}, {base, 0, true}, {base + 32 * 29, 29, true}, {base + 16, 0, false},
      {base + 32 * 30, 0, false}, {base - 32, 0, false}, {base + 32 * 255, 0, false}};
  for (const auto& [link, row, exact] : vn1_cases) {
    const TypeRow got = vn1_type_row(link, base);
    EXPECT_EQ(got.row, row) << link;
    EXPECT_EQ(got.exact, exact) << link;
  }
  const uint32_t anchor = 0x500000;
  const std::tuple<uint32_t, uint8_t, bool> vn2_cases[] = {
      {anchor, 59, true}, {anchor + 34 * 97, 156, true}, {anchor + 34 * 98, 59, false},
      {anchor - 34 * 59, 0, true}, {anchor - 34 * 60, 59, false}, {anchor + 1, 59, false}, {0, 59, false}};
  for (const auto& [link, row, exact] : vn2_cases) {
    const TypeRow got = vn2_type_row(link, anchor);
    EXPECT_EQ(got.row, row) << link;
    EXPECT_EQ(got.exact, exact) << link;
  }
}

TEST(SimCaptureImport, FirstGameSceneKeepsTheHumansSlotAHole) {
  World w = vn1_world();
  const Vn1StructImage v = vn1_view(kScene);
  auto got = bind_take_to_world(w, v);
  ASSERT_TRUE(got.ok()) << got.error().message;
  const CaptureImportReport& r = *got;
  EXPECT_EQ(r, (CaptureImportReport{false, 995, 995, 3, 0, 0x10000, 5}));
  EXPECT_EQ(w.g.free, v.list_a);
  const uint32_t human = map_cell_of(0x4080, 0x2040);
  // The chain 7, 9; the seat's tile link puts the empty slot 5 back before 7.
  EXPECT_EQ(cell_list(w, human), (std::vector<uint16_t>{5, 7, 9}));
  EXPECT_EQ(cell_list(w, map_cell_of(0x1010, 0x3030)), (std::vector<uint16_t>{12}));
  EXPECT_EQ(w.g.player_chain[0], (SeatLink{human, 7}));
  const Entity& hole = w.g.ent[5];
  EXPECT_EQ(hole.class64, 0);
  EXPECT_EQ(hole.id24, 5);
  EXPECT_EQ(w.g.ent[7].type_row, 3);
  EXPECT_EQ(w.g.human_tag[0], 5);
  EXPECT_EQ(w.vn1_seat_vaskels[0], 5);
  EXPECT_EQ(w.seat_fallback[0], (SeatPoint{0x4080, 0x2040, 0}));
  const uint16_t holes[] = {5};
  EXPECT_EQ(test::check_pool_invariants(w.g, holes), "");
}

// A recorded value the tick cannot take (here a magic mine's bob step, which indexes a table of
// seven by its magnitude) is refused by the member's name, as a restored snapshot's is.
TEST(SimCaptureImport, ValuesTheTickCannotTakeAreRefusedByName) {
  const std::pair<uint8_t, bool> cases[] = {{6, true}, {0xFA, true}, {7, false}, {0xF9, false}, {85, false}};
  for (const auto& [bob, taken] : cases) {
    World w = vn1_world();
    std::vector<SceneThing> scene = kScene;
    scene.push_back({20, kClassEffect, 0x1000, 0x1000, 0, 0, 0x4});
    Vn1StructImage v = vn1_view(scene);
    v.things[20][70] = kEffectMagicMine;
    v.things[20][69] = bob;
    auto got = bind_take_to_world(w, v);
    EXPECT_EQ(got.ok(), taken) << int{bob};
    if (!got.ok()) {
      EXPECT_EQ(got.error().message, "ent.f69 out of range");
    }
  }
  // The second game steps its mines with the same rules: the same check holds for its worlds.
  World vn2 = test::make_test_world({.game = GameId::vn2, .pool_slots = 1000});
  const std::optional<uint16_t> mine = test::spawn_test_thing(vn2, kClassEffect, 0, 0x1000, 0x1000);
  ASSERT_TRUE(mine.has_value());
  vn2.g.ent[*mine].f70 = kEffectMagicMine;
  vn2.g.ent[*mine].f69 = 6;
  EXPECT_FALSE(find_unplayable_member(vn2).has_value());
  vn2.g.ent[*mine].f69 = 7;
  EXPECT_STREQ(find_unplayable_member(vn2).value_or(""), "ent.f69");
}

// A captured building pad is fast-forwarded one repaint a step; a count of steps no site of the game
// reaches (here 2^31 - 1, hours of work) is refused before any repaint.
TEST(SimCaptureImport, APadAskingForEndlessRepaintsIsRefused) {
  for (const auto& [max_life, taken] : {std::pair<uint32_t, bool>{30, true}, {0x7FFFFFFF, false}}) {
    World w = test::make_level_like_test_world(GameId::vn2, 1000);
    Vn2StructImage v;
    v.things.resize(kCaptureThings);
    v.word_table.resize(kVn2WordTableRows);
    v.players.resize(2);
    cap_put_u16(v.players[0], vn2_player::mount, 5);
    v.things[5][vn2_thing::class_] = kClassWizard;
    auto& pad = v.things[20];
    pad[vn2_thing::class_] = kClassEffect;
    pad[69] = 51;                    // the state: a site being built
    cap_put_u32(pad, 4, max_life);   // its build steps; its life (+8) is 0
    const auto got = apply_take_tick(w, v);
    EXPECT_EQ(got.ok(), taken) << max_life;
    if (!got.ok()) {
      EXPECT_EQ(got.error().message, "ent.max_life out of range");
    }
  }
}

// A world lost before the import (a seat died owning no castle) is the recorded world afterwards,
// which plays on: both games' imports clear the lost flag, so the seat is in play again for the
// HUD, the homing targets and the hash (the seat records carry the flag).
TEST(SimCaptureImport, AnImportClearsTheLostFlag) {
  for (const GameId game : {GameId::vn1, GameId::vn2}) {
    World w = game == GameId::vn1 ? vn1_world() : test::make_level_like_test_world(GameId::vn2, 1000);
    w.lost = 1;
    Result<CaptureImportReport> got = make_error("not run");
    if (game == GameId::vn1) {
      got = bind_take_to_world(w, vn1_view(kScene));
    } else {
      Vn2StructImage v;
      v.things.resize(kCaptureThings);
      v.word_table.resize(kVn2WordTableRows);
      v.players.resize(2);
      cap_put_u16(v.players[0], vn2_player::mount, 5);
      v.things[5][vn2_thing::class_] = kClassWizard;
      got = apply_take_tick(w, v);
    }
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(w.lost, 0) << static_cast<int>(game);
    EXPECT_EQ(effective_seat_record(w, 0).lost, 0) << static_cast<int>(game);
  }
}

// The capturing player's regeneration counter becomes seat 0's regeneration delay (the ticks before
// its life regenerates again), kept to 16 bits; the step of life regenerated starts at 0.
TEST(SimCaptureImport, ThePlayersRegenCounterIsTheSeatsRegenDelay) {
  const std::tuple<GameId, int32_t, uint16_t> cases[] = {
      {GameId::vn1, 12, 12}, {GameId::vn1, 0x12345, 0xFFFF}, {GameId::vn2, 12, 12}, {GameId::vn2, 0x12345, 0xFFFF},
      {GameId::vn2, -3, 0}};
  for (const auto& [game, recorded, delay] : cases) {
    World w = game == GameId::vn1 ? vn1_world() : test::make_level_like_test_world(GameId::vn2, 1000);
    Result<CaptureImportReport> got = make_error("not run");
    if (game == GameId::vn1) {
      Vn1StructImage v = vn1_view(kScene);
      cap_put_u32(v.players[0], vn1_player::regen, static_cast<uint32_t>(recorded));
      got = bind_take_to_world(w, v);
    } else {
      Vn2StructImage v;
      v.things.resize(kCaptureThings);
      v.word_table.resize(kVn2WordTableRows);
      v.players.resize(2);
      cap_put_u16(v.players[0], vn2_player::mount, 5);
      cap_put_u32(v.players[0], vn2_player::regen, static_cast<uint32_t>(recorded));
      v.things[5][vn2_thing::class_] = kClassWizard;
      got = apply_take_tick(w, v);
    }
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(static_cast<uint16_t>(w.player[0].regen_delay), delay) << static_cast<int>(game) << " " << recorded;
    EXPECT_EQ(w.player[0].regen_step, 0) << static_cast<int>(game) << " " << recorded;
  }
}

// ---- The first game's seat 0 and rivals ----

namespace p1 = vn1_player;
constexpr uint16_t kMount = 5;  // the scene's capturing player rides slot 5

void import_ok(World& w, const Vn1StructImage& v) {
  const Result<CaptureImportReport> got = bind_take_to_world(w, v);
  ASSERT_TRUE(got.ok()) << got.error().message;
}

// A recorded first-game thing of the class and model, off the map.
void put_vn1_thing(Vn1StructImage& v, uint16_t slot, uint8_t class_, uint8_t model) {
  auto& r = v.things[slot];
  r[64] = class_;
  r[65] = model;
  cap_put_u32(r, 12, 100);
}

// The mount's six mail slots become seat 0's, in the entity that holds seat 0's mail (the mount's
// emptied slot), each source remapped: the mount itself stays its slot tag, a source beyond the pool
// is none; amounts are kept as recorded.
TEST(SimCaptureImport, FirstGameSeatMailIsTheMountsMail) {
  World w = vn1_world();
  Vn1StructImage v = vn1_view(kScene);
  const std::pair<int32_t, uint16_t> recorded[6] = {{50, 7}, {-3, kMount}, {9, 1200}, {0, 0}, {1, 12}, {2, 999}};
  for (size_t k = 0; k < 6; ++k) {
    cap_put_u32(v.things[kMount], 90 + 6 * k, static_cast<uint32_t>(recorded[k].first));
    cap_put_u16(v.things[kMount], 94 + 6 * k, recorded[k].second);
  }
  import_ok(w, v);
  const SeatSlot holder = seat_mail_holder(w, 0);
  ASSERT_TRUE(holder.ok);
  EXPECT_EQ(holder.slot, kMount);
  const std::pair<int32_t, uint16_t> want[6] = {{50, 7}, {-3, kMount}, {9, 0}, {0, 0}, {1, 12}, {2, 999}};
  for (size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(w.g.ent[kMount].mail(static_cast<int>(k)).amt, want[k].first) << k;
    EXPECT_EQ(w.g.ent[kMount].mail(static_cast<int>(k)).src, want[k].second) << k;
  }
}

// Seat 0's statistics and alert words, its banked houses (the recorded word with its halves
// swapped), the level's objective percentage and the invisibility byte come from the capturing
// player and its mount.
TEST(SimCaptureImport, FirstGameSeatScalarsComeFromThePlayer) {
  World w = vn1_world();
  Vn1StructImage v = vn1_view(kScene);
  auto& p = v.players[0];
  cap_put_u32(p, p1::seat_words, 11);
  cap_put_u32(p, p1::seat_words + 4, 22);
  cap_put_u32(p, p1::seat_words + 8, 33);
  cap_put_u16(p, p1::seat_words + 12, 44);
  cap_put_u16(p, p1::seat_words + 14, 55);
  p[p1::seat_words + 16] = 6;
  p[p1::seat_words + 17] = 7;
  p[p1::seat_words + 18] = 8;
  cap_put_u32(p, p1::swapped_word, 0x12345678);
  cap_put_u32(p, p1::world_word, 65);
  cap_put_u32(v.things[kMount], 16, 0x24);  // on the map, invisible
  import_ok(w, v);
  EXPECT_EQ(w.g.kills[0], 11u);
  EXPECT_EQ(w.g.shots[0], 22u);
  EXPECT_EQ(w.g.hits[0], 33u);
  EXPECT_EQ(w.g.player_aggro[0], 44);
  EXPECT_EQ(w.g.player_danger[0], 55);
  EXPECT_EQ(w.g.castle_alert[0], 6);
  EXPECT_EQ(w.g.player_alert[0], 7);
  EXPECT_EQ(w.g.balloon_alert[0], 8);
  EXPECT_EQ(w.g.banked_houses[0], 0x56781234u);
  EXPECT_EQ(w.vn1_objective_pct, 65);
  EXPECT_EQ(w.g.player_invisible[0], 1);
}

// The mount's recorded rebound (flag bit 15) and shield (bit 14) become seat 0's rebound register
// and shield byte.
TEST(SimCaptureImport, FirstGameReboundAndShieldFollowTheMountsFlags) {
  for (const uint32_t bits : {0u, 1u << 14, 1u << 15, (1u << 14) | (1u << 15)}) {
    World w = vn1_world();
    Vn1StructImage v = vn1_view(kScene);
    cap_put_u32(v.things[kMount], 16, bits | 0x4);
    import_ok(w, v);
    EXPECT_EQ(w.g.player_rebound_reg[0], (bits >> 15) & 1u) << bits;
    EXPECT_EQ(w.player[0].rebound_on, (bits >> 15) & 1u) << bits;
    EXPECT_EQ(w.player[0].flag14, (bits >> 14) & 1u) << bits;
    EXPECT_EQ(seat_shield_flag(w, 0), (bits & (1u << 14)) != 0) << bits;
  }
}

// A rival whose player rides a recorded vaskel takes its vaskel's mana words, its player's spell
// ring, tokens, timers, hates and mirrored words, the wizard entity's target and destination and its
// player's goal; it keeps the spells it knew and learns those it holds a token of. A rival whose
// player rides nothing has no wizard.
TEST(SimCaptureImport, FirstGameRivalsTakeTheirPlayersRecords) {
  World w = test::make_test_rival_run_world();
  ASSERT_EQ(w.rivals.size(), 2u);
  ASSERT_EQ(w.rivals[0].wizard_number, 1);
  const std::array<uint8_t, 24> known_before = w.rivals[0].known;
  Vn1StructImage v = vn1_view(kScene);
  auto& p = v.players[1];
  cap_put_u16(p, p1::mount, 30);
  put_vn1_thing(v, 30, kClassWizard, 1);
  auto& q = v.things[30];
  cap_put_u32(q, 140, static_cast<uint32_t>(-20));  // mana
  cap_put_u32(q, 136, static_cast<uint32_t>(-5));   // capacity
  cap_put_u32(q, 132, 15);                          // debit
  cap_put_u16(q, 146, 12);                          // the wizard's target
  cap_put_u16(q, 148, 0x77);                        // its handle id
  cap_put_u16(q, 150, 0x1234);                      // its destination
  cap_put_u16(q, 152, 0x5678);
  for (size_t k = 0; k < 24; ++k) {
    cap_put_u32(p, p1::ring_things + 4 * k, static_cast<uint32_t>(k == 3 ? 40 : -1));
    cap_put_u16(p, p1::block96 + 2 * k, static_cast<uint16_t>(100 + k));
    cap_put_u16(p, p1::block96 + 48 + 2 * k, static_cast<uint16_t>(200 + k));
  }
  cap_put_u16(p, p1::token_slots + 2 * 3, 40);
  for (size_t k = 0; k < 8; ++k) {
    cap_put_u16(p, p1::hate + 2 * k, static_cast<uint16_t>(300 + k));
    cap_put_u16(p, p1::flags8 + 2 * k, k == 2 ? 1 : 0);
  }
  for (size_t k = 0; k < 9; ++k) cap_put_u16(p, p1::mirrored9 + 2 * k, static_cast<uint16_t>(400 + k));
  p[p1::goal] = 7;
  import_ok(w, v);

  const RivalVn1& r = w.rivals[0];
  EXPECT_EQ(r.wizard, 30);
  EXPECT_EQ(r.mana, -20);
  EXPECT_EQ(r.mana_max, 0);
  EXPECT_EQ(r.mana_delta, 15);
  EXPECT_EQ(r.token_list[3], 40);
  EXPECT_EQ(r.token_list[4], -1);
  EXPECT_EQ(r.tokens[3], 40);
  EXPECT_EQ(r.learn_timer[5], 105);
  EXPECT_EQ(r.recast[5], 205);
  std::array<uint8_t, 24> known = known_before;
  known[3] = 1;
  EXPECT_EQ(r.known, known);
  EXPECT_EQ(r.hate[6], 306);
  EXPECT_EQ(r.enemy, (std::array<uint8_t, 8>{0, 0, 1, 0, 0, 0, 0, 0}));
  const int16_t words[9] = {r.temper, r.accuracy, r.skill, r.hold, r.jink, static_cast<int16_t>(r.knock_heading),
                            r.knock, r.speed, static_cast<int16_t>(r.mail_guard)};
  for (size_t k = 0; k < 9; ++k) EXPECT_EQ(words[k], static_cast<int16_t>(400 + k)) << k;
  EXPECT_EQ(r.target, 12);
  EXPECT_EQ(r.target_tag, 0x77);
  EXPECT_EQ(r.site_x, 0x1234);
  EXPECT_EQ(r.site_y, 0x5678);
  EXPECT_EQ(r.goal, static_cast<uint8_t>(RivalGoal::RaidCastle));
  EXPECT_EQ(w.rivals[1].wizard, 0);
}

// The capturing player's hands, the charge its mount's debit asks (none while it holds a cast token
// of a spell that forbids it), and the speed byte of its accelerate tokens become seat 0's. A token
// slot k names thing 40 + k; a token is class 12 with the model of its spell.
TEST(SimCaptureImport, FirstGameSeatHandsChargeAndSpeed) {
  struct Token {
    uint8_t slot;   // ring slot, and the spell of the token's model
    uint8_t state;  // the token's state (its spell is state / 3)
    uint16_t timer, reload, hold;
  };
  struct Case {
    const char* name;
    uint8_t mount_state;
    int32_t debit;
    std::vector<Token> tokens;
    uint16_t hand_left, hand_right;  // ring slots
    int32_t income;
    uint8_t left, left_spell, right, right_spell;
    uint8_t accel_dir;
  };
  const Token held_invisible{12, 36, 5, 9, 0};
  const Case cases[] = {
      {"no token", 0, 500, {}, 6, 0xFFFF, -500, 0, 0, 0, 0, 0},
      {"a held Beyond Sight", 0, 500, {{5, 15, 5, 9, 0}}, 5, 255, 0, 1, 5, 0, 0, 0},
      {"a held Invisible", 0, 500, {held_invisible}, 12, 24, 0, 1, 12, 0, 0, 0},
      {"a held Lightning Bolt", 0, 500, {{15, 45, 5, 9, 0}}, 255, 255, 0, 0, 0, 0, 0, 0},
      {"a held token at state 72", 0, 500, {{6, 72, 5, 9, 0}}, 255, 255, 0, 0, 0, 0, 0, 0},
      {"a token at its reload", 0, 500, {{12, 36, 9, 9, 0}}, 255, 255, -500, 0, 0, 0, 0, 0},
      {"a token on hold", 0, 500, {{12, 36, 5, 9, 1}}, 255, 255, -500, 0, 0, 0, 0, 0},
      {"a held other spell", 0, 500, {{3, 9, 5, 9, 0}}, 3, 255, -500, 1, 3, 0, 0, 0},
      {"no debit", 0, 0, {}, 255, 255, 0, 0, 0, 0, 0, 0},
      {"a credit", 0, -7, {}, 255, 255, 0, 0, 0, 0, 0, 0},
      {"Accelerate", 0, 0, {{2, 0, 5, 5, 0}, {21, 0, 5, 5, 0}}, 255, 255, 0, 0, 0, 0, 0, 1},
      {"Accelerate Backwards", 0, 0, {{21, 0, 5, 5, 0}}, 255, 255, 0, 0, 0, 0, 0, 0xFF},
      {"Accelerate without its timer", 0, 0, {{2, 0, 0, 5, 0}}, 255, 255, 0, 0, 0, 0, 0, 0},
      // A dead mount's hands hold the ring's entries as spells (entry 7 names none).
      {"dead", 3, 0, {{4, 0, 5, 5, 0}}, 4, 7, 0, 1, 4, 0, 0, 0},
  };
  for (const Case& c : cases) {
    World w = vn1_world();
    Vn1StructImage v = vn1_view(kScene);
    auto& p = v.players[0];
    v.things[kMount][70] = c.mount_state;
    cap_put_u32(v.things[kMount], 132, static_cast<uint32_t>(c.debit));
    for (size_t k = 0; k < 24; ++k)
      cap_put_u32(p, p1::ring_things + 4 * k, static_cast<uint32_t>(c.mount_state != 3 ? 40 + k : k == 7 ? 30 : k));
    for (const Token& t : c.tokens) {
      const auto slot = static_cast<uint16_t>(40 + t.slot);
      cap_put_u16(p, p1::token_slots + 2 * size_t{t.slot}, slot);
      put_vn1_thing(v, slot, kClassVn1Spell, t.slot);
      v.things[slot][70] = t.state;
      cap_put_u16(v.things[slot], 48, t.timer);
      cap_put_u16(v.things[slot], 50, t.reload);
      cap_put_u16(v.things[slot], 144, t.hold);
    }
    cap_put_u16(p, p1::hand_left, c.hand_left);
    cap_put_u16(p, p1::hand_right, c.hand_right);
    import_ok(w, v);
    const SeatRecord& r = w.player[0];
    EXPECT_EQ(r.income, c.income) << c.name;
    EXPECT_EQ(r.hand0_present, c.left) << c.name;
    if (c.left != 0) {
      EXPECT_EQ(r.hand0_spell, c.left_spell) << c.name;
    }
    EXPECT_EQ(r.hand1_present, c.right) << c.name;
    if (c.right != 0) {
      EXPECT_EQ(r.hand1_spell, c.right_spell) << c.name;
    }
    EXPECT_EQ(r.accel_dir, c.accel_dir) << c.name;
  }
}

// ---- The first game's switches ----

// The scene with a dead mount holding a token, its aim words, a duel and a won level: prints the
// seat's cast-pose aim, the mount slot's aim words, the rebound register, the ring token of spell 4,
// the duel grip (state, partner, drag, counter) and the won latch with its counter.
TEST(SimCaptureImport, DISABLED_ChildFirstGameSwitches) {
  World w = vn1_world();
  Vn1StructImage v = vn1_view(kScene);
  auto& p = v.players[0];
  auto& mount = v.things[kMount];
  mount[70] = 3;
  cap_put_u32(mount, 16, (1u << 15) | 0x4);
  cap_put_u16(mount, 30, 0x111);
  cap_put_u16(mount, 32, 0x222);
  cap_put_u16(p, p1::token_slots + 2 * 4, 44);
  put_vn1_thing(v, 44, kClassVn1Spell, 4);
  cap_put_u16(p, p1::duel_partner, 7);
  cap_put_u16(p, p1::duel_drag, 3);
  cap_put_u32(p, p1::duel_counter, 9);
  p[p1::end_state] = 2;
  cap_put_u16(p, p1::end_counter, 16);
  import_ok(w, v);
  const DuelGrip duel = read_duel_grip(w.duel_grip[0]);
  std::string text;
  for (const uint32_t x :
       {uint32_t{w.vn1_cast_pose[0].angle_a}, uint32_t{w.vn1_cast_pose[0].angle_b}, uint32_t{w.g.ent[kMount].f30},
        uint32_t{w.g.ent[kMount].f32}, uint32_t{w.g.player_rebound_reg[0]}, uint32_t{w.player[0].ring_tokens[4]},
        duel.state, uint32_t{duel.thing}, uint32_t{duel.ticks}, duel.value, uint32_t{w.won[0]},
        uint32_t{w.win_streak[0]}})
    text += std::to_string(x) + " ";
  test::child_report(text);
}

// The mount's slot is emptied after its aim and rebound bits would be written, so those two switches
// leave the import as it is: the aim lands in the seat's cast pose and the rebound in its register
// either way. The others drop the dead seat's tokens, the duel and the won latch.
TEST(SimCaptureImport, FirstGameSwitches) {
  const auto run = [](const char* name) {
    std::vector<std::pair<std::string, std::string>> env;
    if (name != nullptr) env.push_back({name, ""});
    return test::run_child_test("SimCaptureImport.DISABLED_ChildFirstGameSwitches", env).out;
  };
  const std::string plain = "273 546 0 0 1 44 1 7 3 9 1 16 \n";
  EXPECT_EQ(run(nullptr), plain);
  EXPECT_EQ(run("RUV_NO_VN1_CAST_AIM_ON_RECORD"), plain);
  EXPECT_EQ(run("RUV_NO_HUMAN_REBOUND_ON_RECORD"), plain);
  EXPECT_EQ(run("RUV_NO_VN1_OWNED_SCATTER_KEEP"), "273 546 0 0 1 0 1 7 3 9 1 16 \n");
  EXPECT_EQ(run("RUV_NO_VN1_DUEL_YAW_DRAG"), "273 546 0 0 1 44 0 0 0 0 1 16 \n");
  EXPECT_EQ(run("RUV_NO_VN1_WIN_LATCH_IMPORT"), "273 546 0 0 1 44 1 7 3 9 0 0 \n");
}

TEST(SimCaptureImport, FreeStackIsRebuiltWhenTheRecordMissesASlot) {
  for (int variant = 0; variant < 2; ++variant) {
    World w = vn1_world();
    Vn1StructImage v = vn1_view(kScene);
    if (variant == 0) v.list_a.erase(v.list_a.begin() + 10);
    if (variant == 1) v.list_a.push_back(v.list_a.front());  // a repeat is kept once: still complete
    auto got = bind_take_to_world(w, v);
    ASSERT_TRUE(got.ok());
    if (variant == 0) {
      EXPECT_TRUE(got->free_stack_rebuilt);
      EXPECT_EQ(got->recorded_free, 994u);
      ASSERT_EQ(w.g.free.size(), 995u);
      EXPECT_EQ(w.g.free.front(), 999);
      EXPECT_EQ(w.g.free.back(), 1);
      EXPECT_EQ(std::count(w.g.free.begin(), w.g.free.end(), 5), 0);
    } else {
      EXPECT_FALSE(got->free_stack_rebuilt);
      EXPECT_EQ(got->recorded_free, 995u);
    }
  }
}

// The scene and a recorded chain 20 -> 21 -> 22 whose middle record is dead.
std::vector<SceneThing> ghost_scene() {
  std::vector<SceneThing> scene = kScene;
  scene.push_back({20, 5, 0x6000, 0x6000, 21, 0, 0x4});
  scene.push_back({21, 0, 0x6000, 0x6000, 22, 20, 0x4});
  scene.push_back({22, 5, 0x6010, 0x6010, 0, 21, 0x4});
  return scene;
}

TEST(SimCaptureImport, ChainsStepOverGhostsUnlessSplicingIsOff) {
  // A -> G -> B with G dead: with splicing the cell holds A, B.
  World w = vn1_world();
  ASSERT_TRUE(bind_take_to_world(w, vn1_view(ghost_scene())).ok());
  EXPECT_EQ(cell_list(w, map_cell_of(0x6000, 0x6000)), (std::vector<uint16_t>{20, 22}));
}

TEST(SimCaptureImport, DISABLED_ChildChainsWithoutSplicing) {
  World w = vn1_world();
  ASSERT_TRUE(bind_take_to_world(w, vn1_view(ghost_scene())).ok());
  std::string text;
  for (uint16_t s : cell_list(w, map_cell_of(0x6000, 0x6000))) text += std::to_string(s) + " ";
  test::child_report(text + std::to_string(w.g.human_tag[0]));
}

TEST(SimCaptureImport, WithoutSplicingAStragglerGoesAheadOfItsChain) {
  const auto run = test::run_child_test("SimCaptureImport.DISABLED_ChildChainsWithoutSplicing",
                                        {{"RUV_NO_CHAIN_GHOST_SPLICE", ""}});
  EXPECT_EQ(run.out, "22 20 5\n");
  const auto tag = test::run_child_test("SimCaptureImport.DISABLED_ChildChainsWithoutSplicing",
                                        {{"RUV_NO_HUMAN_SLOT_TAG", ""}});
  EXPECT_EQ(tag.out, "20 22 65535\n");
}

// ---- Around an import ----

TEST(SimCaptureImport, StaticTerrainChecksEverythingBeforeCopying) {
  World w = test::make_test_world({.game = GameId::vn2, .cave = true});
  const TerrainPlanesCopy before = capture_terrain_planes(w);
  const std::vector<uint8_t> full(kPlaneBytes, 7), short_plane(kPlaneBytes - 1, 7);
  struct Case {
    std::vector<uint8_t> height, type;
    std::optional<std::vector<uint8_t>> ceiling, angle;
    std::string message;
  };
  const Case cases[] = {
      {full, short_plane, full, full, "measured terrain 65536+65535 cells, want 65536+65536"},
      {full, full, short_plane, full, "measured ceiling 65535 cells, want 65536"},
      {full, full, full, short_plane, "measured angle 65535 cells, want 65536"},
  };
  for (const Case& c : cases) {
    auto got = apply_static_terrain(w, c.height, c.type, c.ceiling ? std::optional<std::span<const uint8_t>>(*c.ceiling) : std::nullopt,
                                    c.angle ? std::optional<std::span<const uint8_t>>(*c.angle) : std::nullopt);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message, c.message);
    EXPECT_EQ(capture_terrain_planes(w), before);
    EXPECT_EQ(w.measured_terrain, 0);
  }
  ASSERT_TRUE(apply_static_terrain(w, full, full, std::nullopt, std::nullopt).ok());
  EXPECT_EQ(w.g.t.height, full);
  EXPECT_EQ(w.g.t.angle, before.angle);
  EXPECT_EQ(w.measured_terrain, 1);
  EXPECT_TRUE(apply_terrain_planes(w, before).ok());
  EXPECT_EQ(w.measured_terrain, 0);
  EXPECT_EQ(capture_terrain_planes(w), before);
  // Each recorded plane lands in the plane of its name: the tile ids in the type plane, the
  // per-cell bits in the angle plane; the shading plane is the seeds' to set.
  const std::vector<uint8_t> heights(kPlaneBytes, 1), tiles(kPlaneBytes, 2), ceiling(kPlaneBytes, 3),
      bits(kPlaneBytes, 4);
  ASSERT_TRUE(apply_static_terrain(w, heights, tiles, std::span<const uint8_t>(ceiling), std::span<const uint8_t>(bits)).ok());
  EXPECT_EQ(w.g.t.height, heights);
  EXPECT_EQ(w.g.t.type, tiles);
  EXPECT_EQ(w.g.t.ceiling, ceiling);
  EXPECT_EQ(w.g.t.angle, bits);
  EXPECT_EQ(w.g.t.shading, before.shading);
  EXPECT_TRUE(apply_terrain_planes(w, before).ok());

  World flat = test::make_test_world({.game = GameId::vn2});
  EXPECT_TRUE(apply_static_terrain(flat, full, full, short_plane, std::nullopt).ok());  // no ceiling plane
  TerrainPlanesCopy broken = before;
  broken.height.pop_back();
  EXPECT_FALSE(apply_terrain_planes(flat, broken).ok());
  EXPECT_NE(flat.g.t.height.size(), broken.height.size());
}

TEST(SimCaptureImport, SeedsShadingAndLevelTable) {
  World w = test::make_test_world({.game = GameId::vn2});
  ASSERT_TRUE(apply_replay_seeds(w, std::nullopt, 1, 0x1234).ok());
  EXPECT_EQ(w.g.pseudo, 0x1234);
  ASSERT_TRUE(apply_replay_seeds(w, std::nullopt, 0, 0x9999).ok());
  EXPECT_EQ(w.g.pseudo, 0x1234);
  const std::vector<uint8_t> shade(kPlaneBytes, 3), short_shade(10, 3);
  auto bad = apply_replay_seeds(w, short_shade, 0, 0);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "measured shading 10 cells, want 65536");
  EXPECT_TRUE(apply_replay_seeds(w, shade, 0, 0).ok());
  EXPECT_EQ(w.g.t.shading, shade);

  const std::vector<LevelTableRow> rows = {LevelTableRow{5, 6}, LevelTableRow{7, 8}};
  replace_level_table(w, rows);
  EXPECT_EQ(copy_level_table(w), rows);
}

TEST(SimCaptureImport, AutosaveHookFiresOnTheMarkersRise) {
  World w = test::make_test_world({.game = GameId::vn2});
  w.vn2_stagevars.rows.resize(3);
  w.vn2_stagevars.rows[1].kind = 4;
  w.vn2_stagevars.rows[2].kind = 8;
  w.vn2_stagevars.rows[2].flags = 0x04;
  Vn2StructImage prev, cur;
  cur.word196304 = 1;
  cur.linked[1] = 30;
  cur.linked_raw[8 * 1 + 1] = 0x04;
  cur.linked[2] = 5000;
  const auto report = replay_autosave_hook(w, prev, cur);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->watching, 2);
  EXPECT_EQ(report->rebind_mask, 0x2);
  EXPECT_EQ(w.vn2_stagevars.rows[1].watched, 30);
  EXPECT_EQ(w.vn2_stagevars.rows[2].watched, 0);  // beyond the pool
  prev.word196304 = 1;
  EXPECT_FALSE(replay_autosave_hook(w, prev, cur).has_value());
  EXPECT_FALSE(replay_autosave_hook(w, Vn2StructImage{}, Vn2StructImage{}).has_value());
}

// ---- The tick after an import ----

TEST(SimCaptureImport, DISABLED_ChildVolcanoGuard) {
  TickContext plain, replay;
  replay.capture_mark = 1;
  replay.capture_kind = 1;
  TickContext other = replay;
  other.capture_kind = 2;
  test::child_report(std::to_string(volcano_guard_on(plain.capture_mark != 0, plain.capture_kind)) +
                     std::to_string(volcano_guard_on(replay.capture_mark != 0, replay.capture_kind)) +
                     std::to_string(volcano_guard_on(other.capture_mark != 0, other.capture_kind)));
}

TEST(SimCaptureImport, ReplayMarkKeysTheVolcanoGuard) {
  EXPECT_EQ(test::run_child_test("SimCaptureImport.DISABLED_ChildVolcanoGuard", {}).out, "001\n");
  EXPECT_EQ(test::run_child_test("SimCaptureImport.DISABLED_ChildVolcanoGuard", {{"RUV_FORCE_VOLCANO_GUARD", ""}}).out,
            "011\n");
}

}  // namespace
}  // namespace ruv::sim::capture_import_test
