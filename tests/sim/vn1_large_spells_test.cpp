/*
 * Tests the ticks of the large area spells: blast rings, a column of fire, a ring that raises
 * Skeletons, a rising fountain of bolts and a death effect that strikes everything in reach. Each
 * test builds a fresh LargeWorld, spawns one effect owned by kCaster and sets its timer or life by
 * hand. Most then snapshot the occupied slots, tick, and compare what the tick made with that
 * snapshot. The snapshot has to come after all setup, or setup things would count as spawned. A
 * behaviour governed by an environment switch runs in a child process, whose printed line is
 * compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/effect_tick.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn1_large_spells_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::run_child_test;

// Placed so that the farthest offsets used, 30000 and 32768, still fit 16 bits without wrapping:
// they give 60000 and 62768.
constexpr uint16_t kAt = 30000;
constexpr uint16_t kCaster = 65000;  // a rival's identity, not a seat's

struct LargeWorld {
  World w;
  TickContext context{};
  explicit LargeWorld(std::optional<uint64_t> pool = std::nullopt)
      : w(ruv::test::make_test_world({.pool_slots = pool, .ground = 2})) {
    std::fill(w.g.t.type.begin(), w.g.t.type.end(), 1);
    w.g.assets.rings = ruv::test::chebyshev_rings();
    ruv::test::install_test_sprite_sizes(w);
    reset_mob_chains(w.g.mob_chains, 20);
  }
  uint16_t effect(uint8_t model, int16_t z = 64) {
    const uint16_t e = *spawn_effect_thing(w, model, kAt, kAt, z);
    thing(w.g, e).id24 = kCaster;
    return e;
  }
  void tick(uint16_t e) { tick_vn1_effect(w, e, context); }
  // Live slots of class and model not in `before`.
  std::vector<uint16_t> made_since(const std::set<uint16_t>& before, uint8_t class64, uint8_t model) const {
    std::vector<uint16_t> out;
    for (size_t i = 1; i < w.g.ent.size(); ++i) {
      const Entity& e = w.g.ent[i];
      if (e.class64 == class64 && e.model65 == model && !entity_hidden(e) && !before.count(static_cast<uint16_t>(i)))
        out.push_back(static_cast<uint16_t>(i));
    }
    return out;
  }
  // Counts a slot as taken while its class is non-zero, so finished but not yet freed things are
  // included. made_since therefore never reports a slot that was occupied at the snapshot, even if
  // the tick reused it.
  std::set<uint16_t> live() const {
    std::set<uint16_t> s;
    for (size_t i = 1; i < w.g.ent.size(); ++i)
      if (w.g.ent[i].class64 != 0) s.insert(static_cast<uint16_t>(i));
    return s;
  }
  // Leaves exactly n free slots.
  void leave_free(size_t n) {
    while (w.g.free.size() > n) alloc_thing_slot(w);
  }
};

// The timer read at the start of a tick picks both the ring and the box: the box is 192 times the
// timer, so timer 2 gives 384 and timer 4 gives 768. One blast is expected for each grid offset of
// that single ring, with no inner rings filled in.
TEST(SimVn1LargeSpells, RingBlastRings) {
  LargeWorld t;
  const uint16_t ring = t.effect(17);
  struct Step {
    uint16_t box;
    int32_t ring;
    int16_t next_timer;
  };
  const Step steps[] = {{0, 0, 2}, {384, 2, 4}, {768, 4, 6}};
  for (const Step& s : steps) {
    const std::set<uint16_t> before = t.live();
    t.tick(ring);
    const Entity& e = thing(t.w.g, ring);
    EXPECT_EQ(e.f80, s.box);
    EXPECT_EQ(e.f84, 512);
    EXPECT_EQ(e.f26, s.next_timer);
    const std::vector<uint16_t> blasts = t.made_since(before, kClassEffect, 0);
    EXPECT_EQ(blasts.size(), search_grid_offsets(t.w, s.ring, s.ring).size());
    for (const uint16_t b : blasts) {
      const Entity& p = thing(t.w.g, b);
      EXPECT_EQ(p.id24, kCaster);
      EXPECT_EQ(p.f80, 512);
      EXPECT_EQ(p.flags & 0x10080u, 0x10080u);
    }
  }
  EXPECT_EQ(thing(t.w.g, ring).flags & 0x10002u, 0x10002u);
}

// The timer steps by 2 and wraps modulo an odd length, so the even rings come first and the odd
// ones follow. Model 17 wraps at 11 (10 + 2 gives 1, 9 + 2 gives 0) and model 53 at 7 (6 + 2 gives
// 1). Model 53 acts as a ring here with TargetingVerb at 2; FireColumn ticks the same model
// without setting that verb.
TEST(SimVn1LargeSpells, RingTimerCycles) {
  for (const bool expansion : {false, true}) {
    LargeWorld t;
    if (expansion) t.w.g.verbs[Verb::TargetingVerb] = 2;
    const uint16_t ring = t.effect(expansion ? 53 : 17);
    thing(t.w.g, ring).max_life = thing(t.w.g, ring).act_life = 100;
    std::string seen;
    for (int i = 0; i < 12; ++i) {
      t.tick(ring);
      seen += std::to_string(thing(t.w.g, ring).f26) + " ";
    }
    EXPECT_EQ(seen, expansion ? "2 4 6 1 3 5 0 2 4 6 1 3 " : "2 4 6 8 10 1 3 5 7 9 0 2 ") << expansion;
  }
}

// The column lasts 15 ticks despite a life of 1000, and a full pool changes only the fires made,
// not that duration.
TEST(SimVn1LargeSpells, FireColumn) {
  for (const bool full : {false, true}) {
    LargeWorld t;
    const uint16_t column = t.effect(53);
    thing(t.w.g, column).act_life = 1000;
    if (full) t.leave_free(0);
    int ticks = 0;
    size_t first_ring = 0;
    // The limit of 100 ticks keeps a column that never finishes from hanging the test; the count
    // check below then fails instead.
    while (!entity_hidden(thing(t.w.g, column)) && ticks < 100) {
      // Read before the tick, because the fires are placed by the storey the tick starts with:
      // storey 3 lifts them by 3 x 128 = 384. Fires of storey 0 live 14 ticks, those above it 1.
      const int16_t storey = thing(t.w.g, column).f26;
      const std::set<uint16_t> before = t.live();
      t.tick(column);
      ++ticks;
      const std::vector<uint16_t> fires = t.made_since(before, kClassEffect, 6);
      if (ticks == 1) first_ring = fires.size();
      for (const uint16_t f : fires) {
        const Entity& e = thing(t.w.g, f);
        EXPECT_EQ(e.act_life, storey == 0 ? 14 : 1);
        EXPECT_EQ(e.f46, storey * 128);
        EXPECT_EQ(e.f26, 7);
        EXPECT_EQ(e.id24, kCaster);
      }
    }
    EXPECT_EQ(ticks, 15) << full;
    EXPECT_EQ(first_ring, full ? 0u : search_grid_offsets(t.w, 0, 1).size());
  }
}

struct RaisedRing {
  std::vector<uint16_t> skeletons;
};

// Ticks one undead ring with exactly free_slots slots left and `serving` Skeletons already bound
// to the caster. The ring and the servants are spawned before the pool is drained, since they need
// slots themselves. Servants must be on chain 9 as well as carry the caster in f144. The ring has
// to finish in its single tick, whatever it raised.
RaisedRing raise(LargeWorld& t, size_t free_slots, int serving) {
  const uint16_t ring = t.effect(36);
  for (int i = 0; i < serving; ++i) {
    const uint16_t s = *ruv::test::spawn_test_thing(t.w, kClassCreature, 9, 100, 100);
    thing(t.w.g, s).f144 = kCaster;
    t.w.g.mob_chains.chains[9].push_back(s);
  }
  t.leave_free(free_slots);
  const std::set<uint16_t> before = t.live();
  t.tick(ring);
  EXPECT_TRUE(entity_hidden(thing(t.w.g, ring)));
  return {t.made_since(before, kClassCreature, 9)};
}

TEST(SimVn1LargeSpells, UndeadRing) {
  {
    LargeWorld t;
    const RaisedRing r = raise(t, 3, 0);
    ASSERT_EQ(r.skeletons.size(), 3u);
    std::multiset<uint16_t> headings;
    for (const uint16_t slot : r.skeletons) {
      const Entity& s = thing(t.w.g, slot);
      EXPECT_EQ(s.f140, 1);  // 10000, 6667, 3334 mod 3333
      EXPECT_EQ(s.f144, kCaster);
      EXPECT_EQ(s.f34, s.f30);
      EXPECT_EQ(s.z, terrain_height_at(t.w.g.t.height, s.x, s.y));
      headings.insert(s.f30);
      if (s.f30 == 1024) {
        EXPECT_EQ(s.x, kAt);  // the first one due north of the centre, facing it
        EXPECT_EQ(s.y, kAt - 512);
      }
    }
    // Three Skeletons stand 2048 / 3 = 682 heading units apart, at 0, 682 and 1364. Flipping bit
    // 1024 is a half turn, so each faces the centre.
    EXPECT_EQ(headings, (std::multiset<uint16_t>{1024, 682 ^ 1024, 1364 ^ 1024}));
  }
  {
    LargeWorld t;
    // The 60 already serving leave room for 64 - 60 = 4, although 20 slots are free.
    EXPECT_EQ(raise(t, 20, 60).skeletons.size(), 4u);  // at most 64 serve one owner
  }
  {
    LargeWorld t;
    EXPECT_EQ(raise(t, 0, 0).skeletons.size(), 0u);
  }
  {
    // The free count is read as a signed 16-bit number: from 32768 free slots on (a large pool) it
    // is negative and the ring raises nothing.
    struct Case {
      size_t free_slots;
      size_t raised;
    };
    // 32767 is the largest count that stays positive, and there the ring stops at 8. 40000 reads
    // as 40000 - 65536 = -25536.
    for (const Case c : {Case{32767, 8}, Case{32768, 0}, Case{40000, 0}}) {
      LargeWorld t(41000);
      EXPECT_EQ(raise(t, c.free_slots, 0).skeletons.size(), c.raised) << c.free_slots;
    }
  }
}

// Two free slots: the count of Skeletons and the mana of those raised.
std::string two_free_ring() {
  LargeWorld t;
  const RaisedRing r = raise(t, 2, 0);
  std::string out = std::to_string(r.skeletons.size());
  for (const uint16_t s : r.skeletons) out += " " + std::to_string(thing(t.w.g, s).f140);
  return out;
}

// The DISABLED_ prefix keeps this out of a normal run; the switch test below starts it by name
// with the variable set.
TEST(DISABLED_SimVn1LargeSpellsChild, UndeadRingPoolDepth) { child_report(two_free_ring()); }

TEST(SimVn1LargeSpells, UndeadRingPoolDepthSwitch) {
  EXPECT_EQ(two_free_ring(), "2 0 0");  // two of 5000: nothing left over
  // The switch counts one slot more than is free: a ring of three (3333 each, 1 over), the third
  // not made.
  const auto r =
      run_child_test("DISABLED_SimVn1LargeSpellsChild.UndeadRingPoolDepth", {{"RUV_NO_VN1_UNDEAD_RING_POOL_DEPTH", ""}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "2 1 1\n");
}

// The fountain climbs 64 a tick for 16 ticks, 1024 in all, and its 17th tick throws a pair of
// bolts.
TEST(SimVn1LargeSpells, ShotFountain) {
  LargeWorld t;
  const uint16_t fountain = t.effect(38);
  const int32_t ground = terrain_height_at(t.w.g.t.height, kAt, kAt);
  thing(t.w.g, fountain).z = static_cast<int16_t>(ground);
  for (int i = 1; i <= 16; ++i) {
    t.tick(fountain);
    EXPECT_EQ(thing(t.w.g, fountain).z, ground + 64 * i);
  }
  const std::set<uint16_t> before = t.live();
  t.tick(fountain);
  const std::vector<uint16_t> bolts = t.made_since(before, kClassShot, 9);
  ASSERT_EQ(bolts.size(), 2u);
  const Entity& a = thing(t.w.g, bolts[0]);
  const Entity& b = thing(t.w.g, bolts[1]);
  // Headings differing only in bit 1024 are opposite, such as 300 and 1324, so the check holds
  // whatever heading the pair is given.
  EXPECT_EQ((a.f30 ^ b.f30) & 2047u, 1024u);
  for (const Entity* s : {&a, &b}) {
    EXPECT_EQ(s->act_life, 3);
    EXPECT_EQ(s->f32, 56);
    EXPECT_EQ(s->f68, kClassEffect);
    EXPECT_EQ(s->f69, 23);
    EXPECT_EQ(s->id24, kCaster);
  }
}

// With the timer at 2, two ticks wind up and the third strikes. Creatures and scenery in reach
// drop to life -1 at once, while a wizard is sent the damage by mail. Things of the caster and the
// seat's vaskel are spared.
TEST(SimVn1LargeSpells, GlobalDeath) {
  LargeWorld t;
  const uint16_t vaskel = *ruv::test::add_test_vaskel(t.w, 0, kAt + 100, kAt);
  const auto place = [&](uint8_t class64, int32_t dx, uint16_t owner) {
    const uint16_t s = *ruv::test::spawn_test_thing(t.w, class64, class64 == kClassCreature ? 10 : 0,
                                                   static_cast<uint16_t>(kAt + dx), kAt);
    thing(t.w.g, s).id24 = owner;
    thing(t.w.g, s).act_life = 500;
    return s;
  };
  // The reach is exclusive: 2559 units away dies, 2560 does not.
  const uint16_t near = place(kClassCreature, 2559, 1);
  const uint16_t far = place(kClassCreature, 2560, 1);
  const uint16_t own = place(kClassCreature, 10, kCaster);
  const uint16_t tree = place(kClassScenery, 0, 1);
  const uint16_t wizard = place(kClassWizard, 200, 1);
  // Half the map away on both axes: the squared distance is 2^31, beyond the reach.
  const uint16_t opposite = *ruv::test::spawn_test_thing(t.w, kClassCreature, 10, static_cast<uint16_t>(kAt + 32768),
                                                         static_cast<uint16_t>(kAt + 32768));
  thing(t.w.g, opposite).act_life = 500;
  const uint16_t death = t.effect(55);
  thing(t.w.g, death).f26 = 2;
  t.tick(death);
  t.tick(death);
  EXPECT_EQ(thing(t.w.g, near).act_life, 500);  // still winding up
  const size_t sounds_before = t.w.g.sounds.size();
  t.tick(death);
  EXPECT_EQ(thing(t.w.g, near).act_life, -1);
  EXPECT_EQ(thing(t.w.g, tree).act_life, -1);
  EXPECT_EQ(thing(t.w.g, far).act_life, 500);
  // Held in a signed 32-bit number, 2^31 would turn negative and pass a "less than 2560 squared"
  // test, killing a creature on the far side of the map.
  EXPECT_EQ(thing(t.w.g, opposite).act_life, 500);
  EXPECT_EQ(thing(t.w.g, own).act_life, 500);
  EXPECT_GE(thing(t.w.g, vaskel).act_life, 0);
  EXPECT_NE(thing(t.w.g, vaskel).mail0.src, kCaster);
  EXPECT_EQ(thing(t.w.g, wizard).mail0.src, kCaster);
  EXPECT_EQ(thing(t.w.g, wizard).mail0.amt, thing(t.w.g, death).f44);
  // Only the creature is queued as a kill; the tree dies without an entry.
  EXPECT_EQ(t.w.g.stats.pending_kills, (std::vector<PendingKill>{{near, kCaster}}));
  EXPECT_TRUE(entity_hidden(thing(t.w.g, death)));
  EXPECT_EQ(t.w.g.sounds.size(), sounds_before + 1);  // a rival's death: no seat sound
  EXPECT_EQ(t.w.g.pal_flash, 0u) << "nor a screen alert";
}

// A seat's global death alerts that seat's screen: kind 3 for 6 ticks, addressed to the seat.
TEST(SimVn1LargeSpells, GlobalDeathOfASeatRaisesItsScreenAlert) {
  LargeWorld t;
  append_seat_rows(t.w, 1);
  // At x 60000 the vaskel is far outside the reach of 2560, so the strike cannot touch it.
  ruv::test::add_test_vaskel(t.w, 1, kAt + 30000, kAt);
  const uint16_t death = t.effect(55);
  thing(t.w.g, death).id24 = t.w.g.human_tag[1];
  thing(t.w.g, death).f26 = 0;  // no wind-up left
  t.tick(death);
  // Packed from the low byte up: kind, ticks, then two bytes of 1, giving 0x01010603.
  EXPECT_EQ(t.w.g.pal_flash, 3u | 6u << 8 | 1u << 16 | 1u << 24);
  ASSERT_FALSE(t.w.g.sounds.empty());
  EXPECT_EQ(t.w.g.sounds.back(), (SoundRequest{0, 0, 0, t.w.g.human_tag[1], 44, 1}));
}

}  // namespace

}  // namespace vn1_large_spells_test
