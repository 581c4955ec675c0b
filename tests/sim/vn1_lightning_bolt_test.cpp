#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sim/engine/effects.hpp"
#include "sim/engine/pool.hpp"
#include "sim/session_world.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/lightning_bolt.hpp"
#include "sim/vn1/shots.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn1_lightning_bolt_test {

namespace {

using namespace ruv::sim;

constexpr uint16_t kAt = 20000;
constexpr int16_t kZ = 800;
constexpr uint16_t kOwner = 65000;  // a rival's identity, outside the pool
constexpr uint8_t kPayload = 12;

// A bolt flying east (heading 512, pitch 0) from (kAt, kAt, kZ) at cruise speed `speed`.
struct BoltWorld {
  World w = ruv::test::make_test_world({});
  TickContext context{};
  BoltWorld() {
    w.g.assets.rings = ruv::test::chebyshev_rings();
    ruv::test::install_test_sprite_sizes(w);
    reset_mob_chains(w.g.mob_chains, 20);
    w.g.wiz_chain.ids.clear();
  }
  uint16_t bolt(int16_t speed = 384, uint32_t life = 9) {
    const uint16_t b = *spawn_shot(w, 9, 9, kAt, kAt, kZ, 0, life, 7, 42);
    Entity& e = thing(w.g, b);
    e.f30 = 512;
    e.f32 = 0;
    e.f128 = speed;
    e.id24 = kOwner;
    e.f69 = kPayload;
    e.f44 = 400;
    e.f140 = 800;
    e.f80 = e.f82 = e.f84 = 64;
    e.f66 = e.f67 = 0xFF;
    e.f78 = 0;
    return b;
  }
  int segments() const {
    int n = 0;
    for (const Entity& e : w.g.ent)
      if (e.class64 == kClassShot && e.model65 == 9 && e.f70 == 14 && !entity_hidden(e)) ++n;
    return n;
  }
  const Entity* payload() const {
    for (const Entity& e : w.g.ent)
      if (e.class64 == kClassEffect && e.model65 == kPayload && !entity_hidden(e)) return &e;
    return nullptr;
  }
  uint16_t line_word(size_t line, size_t word) const {
    return static_cast<uint16_t>(w.g.bolt_fx.at(line)[2 * word] | w.g.bolt_fx.at(line)[2 * word + 1] << 8);
  }
};

TEST(SimVn1LightningBolt, FreeFlight) {
  BoltWorld t;
  const uint16_t b = t.bolt();
  tick_lightning_bolt(t.w, b, t.context);
  EXPECT_TRUE(entity_hidden(thing(t.w.g, b)));
  EXPECT_EQ(t.segments(), 81);  // 10 steps of 384
  ASSERT_EQ(t.w.g.bolt_fx.size(), 1u);
  EXPECT_EQ(t.line_word(0, 0), kAt);
  EXPECT_EQ(t.line_word(0, 1), kAt);
  EXPECT_EQ(t.line_word(0, 2), kZ);
  EXPECT_EQ(t.line_word(0, 6), kOwner);
  // The trail's base point advances 81 times by 384 / 8; the end lies at most 8 trail units of 12
  // off the line.
  const int end_x = t.line_word(0, 3), end_y = t.line_word(0, 4);
  EXPECT_EQ(end_x, kAt + 81 * 48);
  EXPECT_LE(std::abs(end_y - kAt), 96);
  const Entity* p = t.payload();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->x, end_x);
  EXPECT_EQ(p->y, end_y);
  EXPECT_EQ(p->id24, kOwner);
  EXPECT_EQ(p->f146, kMissedTarget);
  EXPECT_EQ(p->f44, 400);
  // Segments below the bolt's slot start at -1, the others at 0.
  for (size_t i = 1; i < t.w.g.ent.size(); ++i) {
    const Entity& e = t.w.g.ent[i];
    if (e.class64 != kClassShot || e.f70 != 14) continue;
    EXPECT_EQ(e.act_life, i < b ? -1 : 0);
    EXPECT_EQ(e.id24, kOwner);
    EXPECT_EQ(e.type86, 216);
  }
}

TEST(SimVn1LightningBolt, SlowBoltDrawsAtTheStart) {
  BoltWorld t;
  const uint16_t b = t.bolt(7, 0);
  tick_lightning_bolt(t.w, b, t.context);
  EXPECT_EQ(t.segments(), 9);
  for (const Entity& e : t.w.g.ent)
    if (e.class64 == kClassShot && e.f70 == 14) {
      EXPECT_EQ(e.x, kAt);  // the trail does not move
      EXPECT_EQ(e.y, kAt);
    }
}

TEST(SimVn1LightningBolt, HitAndRebound) {
  struct Case {
    bool rebound;
    int32_t wizard_mana;
    uint16_t want_strength;
  };
  const Case cases[] = {{false, 1000, 400}, {true, 200, 100}, {true, 199, 400}};
  for (const Case& c : cases) {
    BoltWorld t;
    const uint16_t wizard = *ruv::test::spawn_test_thing(t.w, kClassWizard, 1, kAt + 1100, kAt, kZ);
    Entity& v = thing(t.w.g, wizard);
    v.f80 = v.f82 = v.f84 = 64;
    v.id24 = wizard;
    v.f140 = c.wizard_mana;
    if (c.rebound) v.flags |= kEntRebound;
    const uint16_t b = t.bolt();
    tick_lightning_bolt(t.w, b, t.context);
    EXPECT_EQ(t.segments(), 8 * 3 + 1) << c.wizard_mana;  // hit on the third step
    const Entity* p = t.payload();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->f146, wizard);
    EXPECT_EQ(p->f44, c.want_strength) << c.rebound << " " << c.wizard_mana;
  }
}

TEST(SimVn1LightningBolt, GroundAndLineCap) {
  BoltWorld t;
  t.w.g.bolt_fx.resize(kBoltLineLimit);
  const uint16_t b = t.bolt(384, 50);
  thing(t.w.g, b).z = 100;
  thing(t.w.g, b).f32 = 256;  // pitched down: the first step is below the ground
  tick_lightning_bolt(t.w, b, t.context);
  EXPECT_EQ(t.segments(), 8 * 1 + 1);
  EXPECT_EQ(t.w.g.bolt_fx.size(), kBoltLineLimit);
  EXPECT_NE(t.payload(), nullptr);
}

// The seizure list as a landing leaves it (rebuild_recycle_list with the landing's mask) names a
// finished flame; the reap frees it and the bolt, made next, takes its slot; then the pool fills.
// In the world tick the bolt's walk ends and its trail's first segment takes the one listed slot,
// the bolt's own: the slot handed out afresh holds the segment at the bolt's start, and the bolt's
// line keeps the bolt's owner. By default the bolt is finished before its trail, and the segment
// takes the fresh slot's tag as its owner; with RUV_NO_VN1_BEAM_SELF_SEIZE set it keeps the bolt's
// owner, and the bolt's finishing, after the trail, finishes the segment.
TEST(DISABLED_SimVn1LightningBoltChild, TrailSeizesTheBoltsOwnSlot) {
  World w = ruv::test::make_test_world({.pool_slots = 60});
  w.g.assets.rings = ruv::test::chebyshev_rings();
  ruv::test::install_test_sprite_sizes(w);
  const uint16_t flame = *spawn_effect_of_kind(w, 11, 5000, 6000, 0);
  w.g.ent[flame].flags |= kEntHidden;
  rebuild_recycle_list(w.g, 0x20400);
  free_thing_slot(w, flame);
  const uint16_t b = *spawn_shot(w, 9, 9, kAt, kAt, kZ, 384, 9, 4, 216);
  Entity& e = thing(w.g, b);
  e.f30 = 512;
  e.f32 = 0;
  e.id24 = kOwner;
  e.f69 = kPayload;
  while (!w.g.free.empty()) alloc_thing_slot(w);  // the free stack runs dry; the list stays
  world_tick(w, {});
  const Entity& segment = w.g.ent[b];
  std::string out = "own_slot=" + std::to_string(b == flame) + " segment=" + std::to_string(segment.class64) + "," +
                    std::to_string(segment.model65) + "," + std::to_string(segment.f70) +
                    " at_start=" + std::to_string(segment.x == kAt && segment.y == kAt && segment.z == kZ) +
                    " finished=" + std::to_string(entity_hidden(segment)) + " owner=" +
                    (segment.id24 == b ? std::string("its_slot") : std::to_string(segment.id24));
  ASSERT_EQ(w.g.bolt_fx.size(), 1u);
  out += " line_owner=" + std::to_string(static_cast<uint16_t>(w.g.bolt_fx[0][12] | w.g.bolt_fx[0][13] << 8));
  ruv::test::child_report(out);
}

TEST(SimVn1LightningBolt, TrailSeizesTheBoltsOwnSlot) {
  const std::string owner = std::to_string(kOwner);
  const std::string common = "own_slot=1 segment=9,9,14 at_start=1 ";
  const auto fixed = ruv::test::run_child_test("DISABLED_SimVn1LightningBoltChild.TrailSeizesTheBoltsOwnSlot", {});
  EXPECT_EQ(fixed.out, common + "finished=0 owner=its_slot line_owner=" + owner + "\n");
  const auto retail = ruv::test::run_child_test("DISABLED_SimVn1LightningBoltChild.TrailSeizesTheBoltsOwnSlot",
                                                {{"RUV_NO_VN1_BEAM_SELF_SEIZE", ""}});
  EXPECT_EQ(retail.out, common + "finished=1 owner=" + owner + " line_owner=" + owner + "\n");
}

}  // namespace

}  // namespace vn1_lightning_bolt_test
