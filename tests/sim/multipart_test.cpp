#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/human_drive.hpp"
#include "sim/engine/mail.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/tick.hpp"
#include "sim/vn2/latch.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/mobs_shots.hpp"
#include "sim/vn2/multipart.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/roster.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace multipart_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::populate_test_vn2_creature;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint16_t at_cell(int cell, int offset = 128) { return static_cast<uint16_t>(cell * 256 + offset); }
constexpr int16_t kGroundZ = ruv::test::kVn2TestGround * 32;

std::vector<uint16_t> chain_of(World& w, uint16_t lead) {
  std::vector<uint16_t> parts;
  for_each_chain_part(w, lead, [&](uint16_t p) { parts.push_back(p); });
  return parts;
}

std::vector<int> offsets_of(World& w, uint16_t lead) {
  std::vector<int> out;
  for (const uint16_t p : chain_of(w, lead)) out.push_back(static_cast<int8_t>(thing(w.g, p).f71));
  return out;
}

// ---- Residue latch ----

TEST(SimMultipartLatch, WritersFromStartStates) {
  const M27V34Slot armed{7, 0x11223344, 5, 0x55667788, 1, 0, 1};
  const M27V34Slot idle{0, 0x99, 0, 0x42, 0, 3, 0};
  struct Case {
    const char* writer;
    M27V34Slot start;
    M27V34Slot want;  // slot 0xFFFF: the acting entity's index
  };
  const Case cases[] = {
      // The teleport pad (y = at_cell(40) = 10368) and the fixed value.
      {"pad", armed, {1, 10368, 0, 0x55667788, 0, 0, 1}},
      {"pad", idle, {1, 10368, 0, 0x42, 0, 3, 1}},
      {"pad fixed", idle, {1, 0x216415, 0, 0x42, 0, 3, 1}},
      // A lightning node: pending with a live thing between disarms; without, the slot moves on.
      {"node", armed, {0, 0x11223344, 0, 0x55667788, 0, 0, 1}},
      {"node near", armed, {7, 0x11223344, 5, 0x55667788, 1, 0xFFFF, 1}},
      {"node", idle, idle},
      // The body struck down (216): bookkeeping takes the saved pair, the state clears armed, the
      // heads' step clears armed and saved armed.
      {"body 216", armed, {0, 0x55667788, 0, 0x55667788, 0, 0, 0}},
      // Wandering (217) keeps the value; pending and the mark are cleared.
      {"body 217", armed, {0, 0x11223344, 0, 0x55667788, 0, 0, 0}},
      // A model 16 attack without a target: armed with 0, pending at the creature.
      {"m16", idle, {1, 0, 0, 0x42, 1, 0xFFFF, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer);
    World w = make_vn2_test_world();
    // Slot 1 a live thing that lies between slot 0 and every later slot.
    spawn_test_thing(w, kClassScenery, 0, at_cell(10), at_cell(10), kGroundZ);
    w.g.m27_v34_slot = c.start;
    uint16_t actor = 0;
    const std::string writer = c.writer;
    if (writer.starts_with("pad")) {
      actor = *spawn_test_thing(w, kClassEffect, 0, at_cell(40), at_cell(40), kGroundZ);
      arm_pad_residue(w, actor, writer == "pad fixed");
    } else if (writer.starts_with("node")) {
      actor = *spawn_test_thing(w, kClassShot, 9, at_cell(40), at_cell(40), kGroundZ);
      thing(w.g, actor).flags |= kEntVn2Shot;
      thing(w.g, actor).f70 = 14;
      if (writer == "node near") w.g.m27_v34_slot.slot = static_cast<uint16_t>(actor - 1);
      tick_vn2_projectile_mobs(w, actor, {});
    } else if (writer.starts_with("body")) {
      actor = *place_test_vn2_mob(w, 27, 97, at_cell(40), at_cell(40), kGroundZ);
      thing(w.g, actor).f70 = writer == "body 216" ? 216 : 217;
      thing(w.g, actor).f26 = 3;
      thing(w.g, actor).f63 = 1;
      tick_m27_body(w, actor, {});
    } else {
      actor = *place_test_vn2_mob(w, 16, 84, at_cell(40), at_cell(40), kGroundZ);
      thing(w.g, actor).f70 = 130;
      thing(w.g, actor).f63 = 1;
      tick_vn2_m16(w, actor, {});
    }
    M27V34Slot want = c.want;
    if (want.slot == 0xFFFF) want.slot = actor;
    if (writer == "node near") want.slot = actor;
    EXPECT_EQ(w.g.m27_v34_slot, want);
  }
}

TEST(SimMultipartLatch, AimResidueOfTheStrikeCheck) {
  for (const bool in_reach : {true, false}) {
    World w = make_vn2_test_world();
    const uint16_t body = *place_test_vn2_mob(w, 27, 97, at_cell(40), at_cell(40), kGroundZ);
    const int reach = vn2_mob_type_row(97)[kMobScanRadius];
    const auto ty = static_cast<uint16_t>(at_cell(40) - (in_reach ? reach / 2 : reach + 10));
    const uint16_t target = *place_test_vn2_mob(w, 1, 60, at_cell(40), ty, kGroundZ);
    Entity& b = thing(w.g, body);
    b.f70 = 218;
    b.f146 = target;
    b.f71 = 1;  // a head may strike: the body stands
    b.f63 = 32;
    tick_m27_body(w, body, {});
    const uint32_t i = 168u * body;
    const uint32_t residue = ((((i - ((i + 3526174u) & 0xFFFF0000u)) + 3526250u) & 0xFFFF0000u) | ty) - at_cell(40);
    EXPECT_EQ(w.g.m27_v34_slot.value, residue);
    EXPECT_EQ(thing(w.g, body).f70, in_reach ? 218 : 217);
    EXPECT_EQ(w.g.m27_v34_slot.armed, 0u) << "the heads' step takes it";
  }
}

TEST(SimMultipartLatch, ResidueWordAndCarry) {
  World w = make_vn2_test_world();
  EXPECT_EQ(m27_carry_word(w), 0x1000002Au);
  EXPECT_EQ(m27_residue_word(w, 1), 0x10000001u);
  w.g.m27_v34_slot.armed = 1;
  w.g.m27_v34_slot.value = 0xABCDEF12;
  EXPECT_EQ(m27_residue_word(w, 0), 0xABCDEF00u);
  EXPECT_EQ(m27_residue_word(w, 1), 0xABCDEF01u);
}

TEST(DISABLED_SimMultipartLatchChild, Switched) {
  World w = make_vn2_test_world();
  const uint16_t pad = *spawn_test_thing(w, kClassEffect, 0, at_cell(40), at_cell(40), kGroundZ);
  arm_pad_residue(w, pad, true);
  w.g.m27_v34_slot.value = 0xABCDEF12;
  w.g.m27_v34_slot.armed = 1;
  child_report(std::to_string(m27_carry_word(w)) + " " + std::to_string(m27_residue_word(w, 1)));
}

TEST(SimMultipartLatch, SeedAndCarrySwitches) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string out;
  };
  const Case cases[] = {
      {{}, "268435498 2882400001\n"},
      {{{"RUV_M27_V34_SEED", "12"}}, "12 2882400001\n"},
      {{{"RUV_M27_V34_SEED", ""}}, "268435498 2882400001\n"},
      {{{"RUV_M27_V34_SEED", "x"}}, "268435498 2882400001\n"},
      {{{"RUV_M27_V34_SEED", "12"}, {"RUV_NO_M27_V34_CARRY", ""}}, "268435499 2882400001\n"},
      // The pad residue switched off: arming does nothing and the word comes from the carry.
      {{{"RUV_NO_M27_V34_PAD_RESIDUE", ""}}, "268435498 268435457\n"},
      {{{"RUV_NO_M27_V34_PAD_RESIDUE", ""}, {"RUV_NO_M27_V34_CARRY", ""}}, "268435499 268435457\n"},
  };
  for (const Case& c : cases) {
    const auto r = run_child_test("DISABLED_SimMultipartLatchChild.Switched", c.env);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.out);
  }
}

// ---- Model 22 ----

TEST(SimMultipartM22, LayoutAndResize) {
  struct Case {
    uint32_t count;
    std::vector<int> offsets;
  };
  const Case builds[] = {{0, {}}, {1, {}}, {7, {1, -1, 2, -2, 3, -3}}};
  for (const Case& c : builds) {
    World w = make_vn2_test_world();
    const uint16_t lead = *spawn_vn2_mob_m22(w, at_cell(40), at_cell(40), 0, c.count);
    EXPECT_EQ(offsets_of(w, lead), c.offsets) << c.count;
    EXPECT_EQ(thing(w.g, lead).f71, c.count);
    EXPECT_EQ(thing(w.g, lead).z, kGroundZ + 384);
    for (const uint16_t p : chain_of(w, lead)) {
      EXPECT_EQ(thing(w.g, p).f70, 180);
      EXPECT_EQ(thing(w.g, p).f146, lead);
    }
  }
  struct Resize {
    uint32_t from, to;
    std::vector<int> offsets;
    uint8_t length;
  };
  const Resize resizes[] = {
      {7, 8, {1, -1, 2, -2, 3, -3, 4, -4}, 9},
      {13, 9, {1, -1, 2, -2, 3, -3, 4, -4}, 9},
      {13, 15, {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7}, 15},
      {13, 16, {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6}, 13},
  };
  for (const Resize& r : resizes) {
    World w = make_vn2_test_world();
    const uint16_t lead = *spawn_vn2_mob_m22(w, at_cell(40), at_cell(40), 0, r.from);
    const std::vector<uint16_t> before = chain_of(w, lead);
    resize_m22_body(w, lead, r.to);
    EXPECT_EQ(offsets_of(w, lead), r.offsets) << r.from << " to " << r.to;
    EXPECT_EQ(thing(w.g, lead).f71, r.length);
    if (r.to < r.from) {
      for (size_t k = 8; k < before.size(); ++k) EXPECT_NE(thing(w.g, before[k]).flags & kEntHidden, 0u) << k;
    }
  }
  // Too few free slots: nothing.
  World w = make_vn2_test_world({.pool_slots = 16});
  spawn_test_thing(w, kClassScenery, 0, 0, 0);
  EXPECT_EQ(spawn_vn2_mob_m22(w, at_cell(40), at_cell(40), 0, 7), std::nullopt);
}

TEST(SimMultipartM22, SpritesByOwnerColour) {
  World w = make_vn2_test_world();
  EXPECT_EQ(wizard_sprite_base(w, 0), 52);
  w.g.rival_ents[2] = 77;
  EXPECT_EQ(wizard_sprite_base(w, 77), 137);
  w.g.human_tag[0] = 900;
  EXPECT_EQ(wizard_sprite_base(w, 900), 105) << "one seat: colour 0";
  const uint16_t lead = *spawn_vn2_mob_m22(w, at_cell(40), at_cell(40), 0, 7);
  thing(w.g, lead).f144 = 77;
  set_m22_body_sprites(w, lead);
  std::vector<uint16_t> sprites = {thing(w.g, lead).type86};
  for (const uint16_t p : chain_of(w, lead)) sprites.push_back(thing(w.g, p).type86);
  EXPECT_EQ(sprites, (std::vector<uint16_t>{140, 139, 139, 138, 138, 137, 137}));
}

// A wild body of length 7 laid by the level build: each part's box is 550/1000 of the height of its
// sprite's built-in row (the fixture's rows 55, 54, 53 and 52 for the lead and the offsets 1, 2 and
// 3 measure 400, 350, 300 and 250), and through the world tick every segment keeps the sum of its
// own and its reference's radius from the reference (the element two before it, or the lead), at
// the reference's height raised by the difference of the radii.
TEST(SimMultipartM22, LaidBodyHasItsSizesAndSpreadsItsSegments) {
  World w = make_vn2_test_world({.pool_slots = 96});
  ruv::test::install_test_model_table(w);
  const uint16_t lead = *populate_test_vn2_creature(w, 22, 60, 60, 7);
  const std::vector<uint16_t> body = chain_of(w, lead);
  ASSERT_EQ(body.size(), 6u);
  const std::vector<uint16_t> radii = {220, 192, 192, 165, 165, 137, 137};
  for (int tick = 0; tick < 3; ++tick) {
    SCOPED_TRACE("tick " + std::to_string(tick));
    std::vector<uint16_t> seen = {thing(w.g, lead).f80};
    for (const uint16_t s : body) seen.push_back(thing(w.g, s).f80);
    EXPECT_EQ(seen, radii);
    for (const uint16_t p : chain_of(w, lead)) {
      const Entity& e = thing(w.g, p);
      EXPECT_EQ(e.f82, e.f80);
      EXPECT_EQ(e.f84, e.f80);
    }
    for (size_t k = 0; k < body.size(); ++k) {
      const Entity& s = thing(w.g, body[k]);
      const Entity& r = thing(w.g, k < 2 ? lead : body[k - 2]);
      const int32_t dx = static_cast<int16_t>(s.x - r.x), dy = static_cast<int16_t>(s.y - r.y);
      const auto apart = static_cast<int32_t>(isqrt(static_cast<uint32_t>(dx * dx + dy * dy)));
      EXPECT_NEAR(apart, r.f80 + s.f80, 2) << "offset " << static_cast<int>(static_cast<int8_t>(s.f71));
      EXPECT_EQ(s.z, r.z + r.f80 - s.f80);
    }
    world_tick_core(w, {});
  }
}

// ---- Tails ----

// Model 0 and model 3 creatures laid by the level build drag 16 segments (state 232, numbered in f63)
// of sprites 19.. (model 0: their spacing the half width of the world's sprite size, (2i + 64) for
// sprite i) or 89.. (model 3: boxes of 65/100 of the sizes, the spacing the box's half width, the
// first a quarter longer). Through the world tick each segment stands its spacing from its parent
// in three dimensions while the creature moves; a hit on a segment wounds it on that
// tick (its f40 the attacker for that tick only), and on the next the head, whose life is the
// lowest of its chain, takes the wound.
TEST(SimMultipartTail, SegmentsFollowAtTheirSpacingAndPassOnTheirWounds) {
  struct Case {
    uint16_t model;
    uint16_t first_sprite;
    std::vector<uint16_t> spacing;
  };
  const Case cases[] = {
      {0, 19, {51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66}},
      {3, 89, {196, 158, 159, 161, 162, 163, 165, 166, 167, 169, 170, 171, 172, 174, 175, 176}},
  };
  constexpr uint16_t kAttacker = 900;  // a seat's id, beyond the pool
  for (const Case& c : cases) {
    SCOPED_TRACE("model " + std::to_string(c.model));
    World w = make_vn2_test_world({.pool_slots = 96});
    ruv::test::place_test_vn2_seat(w, 0, kAttacker, at_cell(120), at_cell(120), kGroundZ);
    const uint16_t head = *populate_test_vn2_creature(w, c.model, 60, 60);
    const std::vector<uint16_t> tail = chain_of(w, head);
    ASSERT_EQ(tail.size(), 16u);
    std::vector<uint16_t> spacing;
    for (size_t k = 0; k < tail.size(); ++k) {
      const Entity& s = thing(w.g, tail[k]);
      EXPECT_EQ(s.f70, 232);
      EXPECT_EQ(s.f63, k);
      EXPECT_EQ(s.type86, c.first_sprite + k);
      EXPECT_EQ(s.f52, k == 0 ? head : tail[k - 1]);
      spacing.push_back(s.f56);
    }
    EXPECT_EQ(spacing, c.spacing);
    const uint16_t hit = tail[5];
    const int32_t full = thing(w.g, hit).act_life;
    for (int tick = 0; tick < 48; ++tick) {
      if (tick == 40) post_mail(w, MailTarget::thing_at(hit), 0, 300, kAttacker);
      world_tick_core(w, {});
      for (size_t k = 0; k < tail.size(); ++k) {
        const Entity& s = thing(w.g, tail[k]);
        const Entity& p = thing(w.g, s.f52);
        const int32_t dx = static_cast<int16_t>(p.x - s.x), dy = static_cast<int16_t>(p.y - s.y), dz = p.z - s.z;
        const auto apart = static_cast<int32_t>(isqrt(static_cast<uint32_t>(dx * dx + dy * dy + dz * dz)));
        ASSERT_NEAR(apart, s.f56, 2) << "tick " << tick << ", segment " << k;
      }
      if (tick == 40) {
        EXPECT_EQ(thing(w.g, hit).act_life, full - 300);
        EXPECT_EQ(thing(w.g, hit).f40, kAttacker);
      }
      if (tick == 41) {
        EXPECT_EQ(thing(w.g, hit).f40, 0) << "the wound is one tick's";
        EXPECT_EQ(thing(w.g, head).act_life, full - 300) << "the head takes its chain's lowest life";
      }
    }
    EXPECT_NE(thing(w.g, head).x, at_cell(60)) << "the creature wandered";
  }
}

// ---- Model 27 ----

TEST(SimMultipartM27, BuildsFiftyOneParts) {
  World w = make_vn2_test_world();
  const uint16_t body = *spawn_vn2_mob_m27(w, at_cell(40), at_cell(40), kGroundZ);
  const std::vector<uint16_t> parts = chain_of(w, body);
  ASSERT_EQ(parts.size(), 50u);
  for (size_t k = 0; k < parts.size(); ++k) {
    const Entity& p = thing(w.g, parts[k]);
    EXPECT_EQ(p.f70, k % 10 == 0 ? 233 : 234) << k;
    EXPECT_EQ(p.f50, static_cast<int16_t>(k / 10));
    EXPECT_EQ(p.id24, body);
    EXPECT_EQ(p.f52, body);
    if (k % 10 == 0) {
      EXPECT_EQ(p.act_life, static_cast<int32_t>(1380 + 460 * (k / 10)));
    }
  }
  const Entity& b = thing(w.g, body);
  EXPECT_EQ(b.f70, 217);
  EXPECT_EQ(b.act_life, 1000000);
  EXPECT_EQ(b.f50, 5);
  EXPECT_EQ(b.type86, 315);
  // A short pool and a level with a ceiling make nothing.
  World short_pool = make_vn2_test_world({.pool_slots = 51});
  EXPECT_EQ(spawn_vn2_mob_m27(short_pool, at_cell(40), at_cell(40), kGroundZ), std::nullopt);
  World exact = make_vn2_test_world({.pool_slots = 52});
  ASSERT_TRUE(spawn_vn2_mob_m27(exact, at_cell(40), at_cell(40), kGroundZ));
  EXPECT_TRUE(exact.g.free.empty());
  World cave = make_vn2_test_world({.cave = true});
  EXPECT_EQ(spawn_vn2_mob_m27(cave, at_cell(40), at_cell(40), kGroundZ), std::nullopt);
}

TEST(SimMultipartM27, HeadsPassDamageAndDieForAHundredTicks) {
  World w = make_vn2_test_world();
  const uint16_t body = *spawn_vn2_mob_m27(w, at_cell(40), at_cell(40), kGroundZ);
  const uint16_t head = chain_of(w, body)[0];
  thing(w.g, head).mail0 = MailSlot{5000, 3, 0};
  thing(w.g, head).act_life = 50;
  tick_multipart_creature(w, body, {});
  EXPECT_EQ(thing(w.g, body).mail0.amt, 5000) << "the body gets it whole";
  EXPECT_EQ(thing(w.g, head).act_life, -26) << "the head loses at most 76";
  EXPECT_EQ(thing(w.g, head).f71, 7);
  // The collapse ends in state 8; then one live head fewer for 100 ticks.
  for (int t = 0; t < 60 && thing(w.g, head).f71 != 9; ++t) tick_multipart_creature(w, body, {});
  ASSERT_EQ(thing(w.g, head).f71, 9);
  EXPECT_EQ(thing(w.g, head).f26, 100);
  EXPECT_EQ(thing(w.g, body).f50, 4);
  for (int t = 0; t < 100; ++t) tick_multipart_creature(w, body, {});
  EXPECT_EQ(thing(w.g, head).f71, 10);
  tick_multipart_creature(w, body, {});
  EXPECT_EQ(thing(w.g, body).f50, 5);
}

// Laid by the level build and ticked by the world tick under damage mail on every part: each head
// whose life runs out straightens (extension 0), swings out to full length (192), falls while its
// neck segments are hidden one by one, and lies dead (state 8, then 9) with one live head fewer on
// the body. Once no head lives, the next hit kills the body and every part goes.
TEST(SimMultipartM27, KilledHeadsFallAndTheBodyDiesWhileNoneLives) {
  constexpr uint16_t kSeatId = 900;  // the attacking seat's id, beyond the pool
  World w = make_vn2_test_world({.pool_slots = 200});
  ruv::test::place_test_vn2_seat(w, 0, kSeatId, at_cell(70), at_cell(40), kGroundZ);
  const uint16_t body = *populate_test_vn2_creature(w, 27, 40, 40);
  const std::vector<uint16_t> parts = chain_of(w, body);
  ASSERT_EQ(parts.size(), 50u);
  const uint16_t head = parts[0];
  std::vector<uint8_t> collapse_steps;  // the steps of state 7 seen on the first head, in order
  int16_t longest = 0;
  int16_t fewest_heads = 5;
  bool neck_hidden = false;
  int ticks = 0;
  for (; ticks < 600 && w.g.ent[body].class64 != kClassFree; ++ticks) {
    post_mail(w, MailTarget::thing_at(body), 0, 500, kSeatId);
    for (const uint16_t p : parts)
      if (w.g.ent[p].f70 == 233) post_mail(w, MailTarget::thing_at(p), 0, 500, kSeatId);
    world_tick_core(w, {});
    const Entity& h = w.g.ent[head];
    if (h.class64 != kClassFree && h.f71 == 7) {
      if (collapse_steps.empty() || collapse_steps.back() != h.f69) collapse_steps.push_back(h.f69);
      longest = std::max(longest, h.f126);
      neck_hidden = neck_hidden || (w.g.ent[parts[1]].flags & 1u) != 0;
    }
    if (w.g.ent[body].class64 != kClassFree) fewest_heads = std::min(fewest_heads, w.g.ent[body].f50);
  }
  EXPECT_EQ(collapse_steps, (std::vector<uint8_t>{0, 1, 7, 8}));
  EXPECT_EQ(longest, 192);
  EXPECT_TRUE(neck_hidden);
  EXPECT_EQ(fewest_heads, 0);
  EXPECT_EQ(w.g.ent[body].class64, kClassFree) << "the body still stands after " << ticks << " ticks";
  const auto standing = std::count_if(parts.begin(), parts.end(), [&](uint16_t p) {
    return w.g.ent[p].class64 != kClassFree && w.g.ent[p].model65 == 27;
  });
  EXPECT_EQ(standing, 0) << "parts left";
}

TEST(SimMultipartM27, SpitOfChoiceTwoOnTheFiringTickAndTheCountdown) {
  World w = make_vn2_test_world();
  ruv::test::place_test_vn2_seat(w, 0, 900, at_cell(60), at_cell(40), kGroundZ);
  const uint16_t body = *spawn_vn2_mob_m27(w, at_cell(40), at_cell(40), kGroundZ);
  const uint16_t head = chain_of(w, body)[0];
  Entity& h = thing(w.g, head);
  h.f71 = 3;
  h.f69 = 1;
  h.f126 = 192;
  h.f44 = 1;
  h.f146 = 900;
  // A random word whose second step (the first is the tick's f68 draw) picks choice 2.
  for (uint32_t seed = 0;; ++seed) {
    thing(w.g, head).rand = seed;
    step_thing_rand(w.g, head);
    if (step_thing_rand(w.g, head) % 12u >= 8) {
      thing(w.g, head).rand = seed;
      break;
    }
  }
  std::vector<size_t> shots;
  for (int t = 0; t < 6; ++t) {
    tick_multipart_creature(w, body, {});
    size_t n = 0;
    for (const Entity& e : w.g.ent) n += e.class64 == kClassShot && e.model65 == 9 ? 1 : 0;
    shots.push_back(n);
  }
  EXPECT_EQ(shots, (std::vector<size_t>{1, 2, 3, 4, 5, 5}));
  EXPECT_EQ(thing(w.g, head).f136, 2);
}

// An idle head that enters state 1 with a residue of 0 scans for a target. A seat flying a vaskel is
// met through the wizard chain, at its seat's position, only while its scratch row says it was
// alive at the head of the tick (byte 17, the dead flag's copy) and the ghost byte is clear; the
// flood row's byte 17 has nothing to do with it.
TEST(SimMultipartM27, IdleHeadFindsAVaskelOnTheWizardChainByItsScratchRow) {
  struct Case {
    const char* name;
    uint8_t dead_at_head;
    uint8_t flood_moved_again;
    uint8_t ghost;
    bool found;
  };
  const Case cases[] = {
      {"alive", 0, 0, 0, true},
      {"dead at the head of the tick", 1, 0, 0, false},
      {"alive while the flood moves it again", 0, 1, 0, true},
      {"ghost", 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    World w = make_vn2_test_world({.pool_slots = 96});
    const uint16_t body = *spawn_vn2_mob_m27(w, at_cell(40), at_cell(40), kGroundZ);
    const uint16_t head = chain_of(w, body)[0];
    thing(w.g, body).f58 = 1;
    place_m27_head(w, body, head);
    const Entity& placed = thing(w.g, head);
    const auto vx = static_cast<uint16_t>(placed.x + 600), vy = placed.y;
    const uint16_t vaskel = *ruv::test::add_test_vaskel(w, 0, vx, vy, kGroundZ);
    ruv::test::place_test_vn2_seat(w, 0, vaskel, vx, vy, kGroundZ);
    w.g.seat_view[0].dead_copy = c.dead_at_head;
    SeatFloodRow flood;
    flood.moved_again = c.flood_moved_again;
    write_flood_row(w.g.player_flood_pull[0], flood);
    w.g.player_ghost = c.ghost;
    w.g.wiz_chain.ids = {vaskel};
    w.g.wiz_chain.cursor = kUnlimitedCursor;
    w.g.m27_v34_slot.armed = 1;
    w.g.m27_v34_slot.value = 0;
    Entity& h = thing(w.g, head);
    h.f71 = 0;
    h.f63 = 7;  // 8 after the tick's count: a scan tick
    h.f30 = atan2_2048(600, 0);
    tick_multipart_creature(w, body, {});
    EXPECT_EQ(thing(w.g, head).f71, c.found ? 2 : 1) << c.name;
    EXPECT_EQ(thing(w.g, head).f146, c.found ? vaskel : 0) << c.name;
  }
}

// An idle head whose check draw (r & 7) is 5 or more rears back: it pulls in to -192, waits, and
// strikes out to full length with three calls of sound 17, then starts idle again.
TEST(SimMultipartM27, IdleHeadRearsBackAndStrikes) {
  World w = make_vn2_test_world({.pool_slots = 96});
  const uint16_t body = *spawn_vn2_mob_m27(w, at_cell(40), at_cell(40), kGroundZ);
  const uint16_t head = chain_of(w, body)[0];
  thing(w.g, body).f58 = 1;
  Entity& h = thing(w.g, head);
  h.f71 = 1;
  h.f63 = 7;
  h.f40 = 0;
  // A random word whose second step (the first is the tick's f68 draw) draws 5, 6 or 7.
  for (uint32_t seed = 0;; ++seed) {
    thing(w.g, head).rand = seed;
    step_thing_rand(w.g, head);
    if ((step_thing_rand(w.g, head) & 7u) >= 5) {
      thing(w.g, head).rand = seed;
      break;
    }
  }
  tick_multipart_creature(w, body, {});
  ASSERT_EQ(thing(w.g, head).f71, 4);
  w.g.sounds.clear();
  int low = 0, high = 0, ticks = 0;
  while (thing(w.g, head).f71 != 0 && ticks < 200) {
    tick_multipart_creature(w, body, {});
    low = std::min<int>(low, thing(w.g, head).f126);
    high = std::max<int>(high, thing(w.g, head).f126);
    ++ticks;
  }
  EXPECT_EQ(thing(w.g, head).f71, 0);
  EXPECT_EQ(low, -192);
  EXPECT_EQ(high, 192);
  const auto strikes = [](const SoundRequest& s) { return s.sound == 17; };
  EXPECT_EQ(std::count_if(w.g.sounds.begin(), w.g.sounds.end(), strikes), 3);
}

// A wandering model 27 body walks north (heading 0) up ground that rises g height steps a row. A
// step into the next cell is barred when its pitch exceeds the body's type row (170 of 2048 either
// way for row 97): up 4 steps a row (a pitch of about 151) it walks straight on; up 6 (about 210) the
// step is barred, and the heading search takes the first heading whose step is gentle enough: steps
// of headings 91 and 182 still climb about 204 and 187, of heading 273 about 155; the body turns to
// it and walks on. The creature is the level's second of its model (tick counter 1), so it makes no
// wandering turn of its own on these ticks.
TEST(SimMultipartM27, WalkerBarsAStepSteeperThanItsTypeRow) {
  struct Case {
    uint8_t rise;
    uint16_t heading;
  };
  for (const Case c : {Case{4, 0}, Case{6, 273}}) {
    SCOPED_TRACE("rise " + std::to_string(c.rise));
    World w = make_vn2_test_world({.pool_slots = 128});
    ruv::test::place_test_vn2_seat(w, 0, 900, at_cell(200), at_cell(200), kGroundZ);
    for (int row = 30; row <= 60; ++row)
      for (int column = 0; column < 256; ++column)
        w.g.t.height[ruv::test::map_cell(column, row)] =
            static_cast<uint8_t>(ruv::test::kVn2TestGround + c.rise * (60 - row));
    ASSERT_TRUE(populate_test_vn2_creature(w, 27, 200, 60));
    const uint16_t body = *populate_test_vn2_creature(w, 27, 60, 50);
    for (int tick = 0; tick < 24; ++tick) world_tick_core(w, {});
    const Entity& b = thing(w.g, body);
    EXPECT_EQ(b.f70, 217);
    EXPECT_EQ(b.f34, c.heading);
    EXPECT_EQ(b.f30, c.heading);
    if (c.heading == 0) {
      EXPECT_EQ(b.x, at_cell(60)) << "straight on";
      EXPECT_EQ(b.y, at_cell(50) - 24 * 30);
    } else {
      EXPECT_GT(b.x, at_cell(60)) << "away to the east";
    }
  }
}

// The heads of a laid model 27 creature with nothing in reach idle through the world tick, swaying
// in mode 0: each tick the yaw and pitch offsets turn on by 73 and 62 plus the random component
// (0..27, no attack bias), and the extension runs 16 a tick between -192 and 192: past -192 it
// turns back (holding there one tick), at 192 it holds until the tick's draw f68 is 3, when it
// drops to 176 and runs back down.
TEST(SimMultipartM27, IdleHeadsSwayBetweenTheirFullExtensions) {
  World w = make_vn2_test_world({.pool_slots = 96});
  ruv::test::place_test_vn2_seat(w, 0, 900, at_cell(200), at_cell(200), kGroundZ);
  const uint16_t body = *populate_test_vn2_creature(w, 27, 60, 60);
  std::vector<uint16_t> heads;
  for (const uint16_t p : chain_of(w, body))
    if (thing(w.g, p).f70 == 233) heads.push_back(p);
  ASSERT_EQ(heads.size(), 5u);
  bool dropped_from_full = false, turned_at_bottom = false;
  int swaying = 0;
  std::vector<Entity> before;
  for (const uint16_t h : heads) before.push_back(thing(w.g, h));
  for (int tick = 0; tick < 400; ++tick) {
    world_tick_core(w, {});
    for (size_t k = 0; k < heads.size(); ++k) {
      const Entity& now = thing(w.g, heads[k]);
      const Entity was = before[k];
      before[k] = now;
      if (was.f71 != 1 || was.f44 != 0 || now.f71 != 1 || now.f44 != 0) continue;
      SCOPED_TRACE("tick " + std::to_string(tick) + ", head " + std::to_string(k));
      ++swaying;
      const uint16_t yaw_turn = static_cast<uint16_t>(now.f34 - was.f34);
      const uint16_t pitch_turn = static_cast<uint16_t>(now.f36 - was.f36);
      EXPECT_TRUE(yaw_turn >= 73 && yaw_turn <= 100) << yaw_turn;
      EXPECT_EQ(pitch_turn, yaw_turn - 11);
      ASSERT_LE(std::abs(now.f126), 192);
      if (now.f126 == 176 && now.f68 == 3 && (was.f126 == 192 || was.f126 == 176)) {
        dropped_from_full = true;
        EXPECT_EQ(now.f128, -16);
      } else if (was.f126 == 192) {
        EXPECT_EQ(now.f126, 192) << "held";
      } else if (was.f126 == -192 && now.f126 == -192) {
        turned_at_bottom = true;
        EXPECT_EQ(now.f128, 16);
      } else {
        EXPECT_EQ(std::abs(now.f126 - was.f126), 16) << was.f126 << " to " << now.f126;
      }
    }
  }
  EXPECT_GT(swaying, 400);
  EXPECT_TRUE(dropped_from_full);
  EXPECT_TRUE(turned_at_bottom);
}

TEST(SimMultipartM27, WalkerGivesUpWhenBoxedIn) {
  World w = make_vn2_test_world();
  const uint16_t body = *place_test_vn2_mob(w, 27, 97, at_cell(40, 250), at_cell(40), kGroundZ, 512, 0);
  EXPECT_EQ(tick_multipart_flags(w, body, true), M27Walk::within_cell) << "no speed: never leaves its cell";
  // Water all around: the step east and the 22 other headings are barred.
  std::fill(w.g.t.type.begin(), w.g.t.type.end(), 0);
  thing(w.g, body).f126 = 30;
  EXPECT_EQ(tick_multipart_flags(w, body, true), M27Walk::gave_up);
  EXPECT_EQ(thing(w.g, body).f70, 216);
  EXPECT_EQ(thing(w.g, body).f26, 0);
  EXPECT_EQ(w.g.m27_v34_slot.armed, 1u);
  EXPECT_EQ(w.g.m27_v34_slot.value, 0x10000000u) << "the carry word with low byte 0";
}

// A walking model 27 body boxed in by water gives up in the world tick (state 216) and goes
// through its 19-tick struck-down sequence: on the first step its striking sprite, full life and no
// target; on the tenth (counter 9) it is moved 2048 to 3840 on each axis onto clear ground with
// sound 22; on the nineteenth it rises to chase (218) with its striking sprite, no target and a head
// free to strike.
TEST(SimMultipartM27, BoxedInBodyIsStruckDownMovedAndRises) {
  World w = make_vn2_test_world({.pool_slots = 128});
  for (int row = 37; row <= 43; ++row)
    for (int column = 37; column <= 43; ++column) w.g.t.type[static_cast<size_t>(row * 256 + column)] = 0;
  const uint16_t body = *spawn_vn2_mob_m27(w, at_cell(40, 250), at_cell(40), kGroundZ);
  thing(w.g, body).f30 = thing(w.g, body).f34 = 512;  // east, toward the cell's edge
  ruv::test::place_test_vn2_seat(w, 0, 900, at_cell(200), at_cell(200), kGroundZ);
  SeatPose pose;
  pose.x = pose.y = at_cell(200);
  pose.z = kGroundZ;
  int ticks = 0;
  for (; ticks < 100 && thing(w.g, body).f70 != 216; ++ticks) ruv::test::tick_test_world(w, pose);
  ASSERT_EQ(thing(w.g, body).f70, 216);
  ASSERT_EQ(thing(w.g, body).f26, 0);
  const uint16_t x0 = thing(w.g, body).x, y0 = thing(w.g, body).y;
  for (int counter = 0; counter <= 18; ++counter) {
    SCOPED_TRACE(counter);
    w.g.sounds.clear();
    ruv::test::tick_test_world(w, pose);
    const Entity& b = thing(w.g, body);
    bool moan = false;
    for (const SoundRequest& r : w.g.sounds) moan = moan || r.sound == 22;
    EXPECT_EQ(moan, counter == 9);
    if (counter == 0) {
      EXPECT_EQ(b.type86, 337);
      EXPECT_EQ(b.act_life, 1000000);
      EXPECT_EQ(b.f146, 0);
    }
    if (counter < 9) {
      EXPECT_EQ(b.x, x0);
      EXPECT_EQ(b.y, y0);
    } else {
      const int dx = static_cast<uint16_t>(b.x - x0), dy = static_cast<uint16_t>(b.y - y0);
      EXPECT_TRUE(dx >= 2048 && dx <= 3840 && dx % 256 == 0) << dx;
      EXPECT_TRUE(dy >= 2048 && dy <= 3840 && dy % 256 == 0) << dy;
      EXPECT_EQ(b.z, terrain_height_at(w.g.t.height, b.x, b.y));
    }
    EXPECT_EQ(b.f70, counter == 18 ? 218 : 216);
  }
  const Entity& risen = thing(w.g, body);
  EXPECT_EQ(risen.type86, 337);
  EXPECT_EQ(risen.f146, 0);
  EXPECT_EQ(risen.f71, 1);
}

}  // namespace

}  // namespace multipart_test
