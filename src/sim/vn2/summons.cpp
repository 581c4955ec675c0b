// Summon rings and nodes, and the wrapper hooks of models 2, 9, 21 and 25.
#include "sim/vn2/summons.hpp"

#include <algorithm>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/mobs.hpp"

namespace ruv::sim {

namespace {

constexpr uint8_t kRingNodeModel = 72;
constexpr uint8_t kRingNodeState = 79;
constexpr uint8_t kResidueNodeModel = 73;
constexpr uint8_t kResidueNodeState = 80;
// Counted down by one per call of hatch_summon, so a ring node hatches on its 16th call.
constexpr int32_t kSummonNodeLife = 16;
constexpr uint16_t kSummonNodeSprite = 220;

int16_t summon_ground_z(const World& world, uint16_t x, uint16_t y) {
  return static_cast<int16_t>(terrain_height_at(world.g.t.height, x, y));
}

// Fills in the node but gives it no position; the caller has to place it.
void make_summon_node(World& world, uint16_t slot, uint8_t model, uint8_t state) {
  Entity& e = thing(world.g, slot);
  e.class64 = kClassEffect;
  e.model65 = model;
  e.f70 = state;
  e.max_life = kSummonNodeLife;
  e.act_life = kSummonNodeLife;
  e.flags &= ~kEntMail;
  set_vn2_sprite(world, slot, kSummonNodeSprite);
}

// What every summoned creature carries.
void mark_summoned(Entity& c, uint8_t model, uint16_t owner) {
  c.site_z = kControlSummoned;
  // Phase 7 of the model's state block; model 25 gives 207.
  c.f70 = static_cast<uint8_t>(model * 8 + 7);
  c.id24 = owner;
  c.f146 = 0;
}

}  // namespace

// Returned by reference, so hatch_summon can write the lease without knowing which field the
// switch has picked.
int16_t& lease_counter(Entity& e) { return fix_on(Fix::SUMMON_LEASE_FIELD) ? e.f2e : e.f26; }

// Used as a divisor in summon_ring_point, so it must never be 0.
uint8_t summon_ring_size(uint8_t model) {
  if (model == 25) return 4;
  if (model == 16) return 2;
  return 8;
}

Position summon_ring_point(uint16_t x, uint16_t y, uint8_t i, uint8_t n) {
  // Splits the 2048-unit circle evenly: with n 8, point 1 lies at 256 and point 2 at 512. Point 0
  // has sine 0 and cosine 1, which puts it 512 below y in value; point 2 lies 512 above x. The
  // sums wrap at 16 bits like other coordinates.
  const uint32_t angle = (uint32_t{i} * 2048u / n) & 2047u;
  // 512 x sin >> 16: the table's 16.16 value shifted right by 7 (arithmetic).
  const auto px = static_cast<uint16_t>(x + static_cast<uint32_t>(SIN_TABLE[angle] >> 7));
  const auto py = static_cast<uint16_t>(y - static_cast<uint32_t>(COS_TABLE[angle] >> 7));
  return {static_cast<int16_t>(px), static_cast<int16_t>(py), 0};
}

std::optional<uint16_t> spawn_summon_creature(World& world, uint8_t model, uint16_t x, uint16_t y, int16_t z) {
  // Other models are turned away here, so a ring of one of them gets its nodes but hatches
  // nothing.
  if (model != 2 && model != 16 && model != 19 && model != 25) return std::nullopt;
  return spawn_vn2_mob(world, model, x, y, z);
}

std::optional<uint16_t> spawn_summon_ring(World& world, uint16_t x, uint16_t y, uint8_t model, uint16_t owner) {
  const uint8_t n = summon_ring_size(model);
  // Without nodes the creatures appear at once. The empty result then says only that there is no
  // head node, not that the summon failed.
  if (!fix_on(Fix::SUMMON_NODES)) {
    for (uint8_t i = 0; i < n; ++i) {
      const Position p = summon_ring_point(x, y, i, n);
      const auto px = static_cast<uint16_t>(p.x), py = static_cast<uint16_t>(p.y);
      const auto made = spawn_summon_creature(world, model, px, py, summon_ground_z(world, px, py));
      if (!made) continue;
      Entity& c = thing(world.g, *made);
      mark_summoned(c, model, owner);
      c.f26 = kSummonLease;
    }
    return std::nullopt;
  }
  // Checked before anything is allocated, so a full pool gives no ring at all rather than part of
  // one.
  if (world.g.free.size() < n) return std::nullopt;
  const auto head = alloc_thing_slot(world);
  if (!head) return std::nullopt;
  make_summon_node(world, *head, kRingNodeModel, kRingNodeState);
  {
    Entity& h = thing(world.g, *head);
    // f71 and id24 carry the model and owner through to hatch_summon, which reads them from the
    // node when its life runs out.
    h.f71 = model;
    h.id24 = owner;
    h.f63 = 0;
    h.f52 = 0;
    h.f54 = 0;
  }
  uint16_t previous = *head;
  for (uint8_t i = 1; i < n; ++i) {
    const auto slot = alloc_thing_slot(world);
    // Stopping early still leaves a well-formed chain, because the last follower made has f54 at
    // 0.
    if (!slot) break;
    // A follower is a copy of the head as it stands now, before the head is placed.
    Entity& f = thing(world.g, *slot);
    f = thing(world.g, *head);
    // The copy brings along the head's links and index, so they are set anew: f52 points back, f54
    // points forward, and f63 is the place in the ring. For a ring of 4 the nodes get f63 values
    // 0, 1, 2 and 3.
    f.f52 = previous;
    thing(world.g, previous).f54 = *slot;
    f.f54 = 0;
    f.f63 = i;
    const Position p = summon_ring_point(x, y, i, n);
    const auto px = static_cast<uint16_t>(p.x), py = static_cast<uint16_t>(p.y);
    place_thing(world, *slot, px, py, summon_ground_z(world, px, py));
    set_vn2_sprite(world, *slot, kSummonNodeSprite);
    previous = *slot;
  }
  // The head takes ring point 0, which the loop left out by starting at 1.
  const Position p0 = summon_ring_point(x, y, 0, n);
  const auto px = static_cast<uint16_t>(p0.x), py = static_cast<uint16_t>(p0.y);
  place_thing(world, *head, px, py, summon_ground_z(world, px, py));
  set_vn2_sprite(world, *head, kSummonNodeSprite);
  return head;
}

// Makes a lone node: unlike a ring it sets no links, model to hatch or owner.
std::optional<uint16_t> spawn_summon_node(World& world, uint16_t x, uint16_t y) {
  const auto slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  make_summon_node(world, *slot, kResidueNodeModel, kResidueNodeState);
  place_thing(world, *slot, x, y, summon_ground_z(world, x, y));
  return slot;
}

// Called repeatedly on a node, it counts down, hatches once when the life reaches exactly 0, and
// hides the node on the call after that.
void hatch_summon(World& world, uint16_t node) {
  Entity& e = thing(world.g, node);
  // Subtracting as unsigned avoids signed overflow at the lowest life value.
  e.act_life = static_cast<int32_t>(static_cast<uint32_t>(e.act_life) - 1u);
  if (e.act_life < 0) {
    e.flags |= kEntHidden;
    return;
  }
  if (e.act_life > 0) return;
  const uint8_t model = e.f71;
  // Taken from the node before the spawn, so nothing after it depends on the node's entity.
  const uint16_t owner = e.id24, x = e.x, y = e.y;
  const auto made = spawn_summon_creature(world, model, x, y, summon_ground_z(world, x, y));
  // A failed spawn is not tried again: the next call finds the life below 0 and hides the node.
  if (!made) return;
  Entity& c = thing(world.g, *made);
  mark_summoned(c, model, owner);
  c.f136 = 0;
  c.f140 = 0;
  lease_counter(c) = kSummonLease;
}

void decay_roster_thing_life(World& world, uint16_t node) {
  Entity& e = thing(world.g, node);
  e.act_life = static_cast<int32_t>(static_cast<uint32_t>(e.act_life) - 1u);
  // Hides the node as soon as its life reaches 0, one call earlier than hatch_summon does.
  if (e.act_life <= 0) e.flags |= kEntHidden;
}

void set_summon_head_bearing(World& world, bool apply, uint16_t head, uint16_t bearing_a, uint16_t bearing_b,
                             uint16_t victim) {
  if (!apply || !fix_on(Fix::SUMMON_HEAD_BEARING)) return;
  Entity& h = thing(world.g, head);
  h.f30 = bearing_a;
  h.f32 = bearing_b;
  // A victim of 0 leaves the head's earlier f146 in place.
  if (victim != 0 && fix_on(Fix::SUMMON_HEAD_VICTIM)) h.f146 = victim;
}

// ---- Wrapper hooks ----

void m2_wrapper_jiggle(World& world, uint16_t slot) {
  if (!fix_on(Fix::VN2_M2_WRAPPER_JIGGLE)) return;
  {
    const Entity& e = thing(world.g, slot);
    // Read as unsigned, so a negative site_z becomes a large number and fails the test for watch
    // kinds 1 to 9.
    const auto kind = static_cast<uint16_t>(e.site_z);
    if ((e.f63 & 7u) != 0 || kind < 1 || kind > 9) return;
  }
  const uint32_t r1 = step_thing_rand(world.g, slot);
  const uint32_t r2 = step_thing_rand(world.g, slot);
  Entity& e = thing(world.g, slot);
  const uint32_t amount = r2 % 85u;
  // Shifts the heading by 0 to 84 units, to the lower side for 79 of 157 remainders. A heading of
  // 20 less 50 wraps to 2018 on the 2048-unit circle.
  e.f34 = static_cast<uint16_t>((r1 % 157u < 79u ? e.f34 - amount : e.f34 + amount) & 2047u);
}

void m2_lunge_rearm(World& world, uint16_t slot) {
  if (!fix_on(Fix::VN2_M2_LUNGE_REARM)) return;
  Entity& e = thing(world.g, slot);
  // State 18 is 2 * 8 + 2, phase 2 of model 2; in other states f26 is left alone.
  if (e.f70 == 18) e.f26 = 1;
}

void m9_wrapper_retarget(World& world, uint16_t slot) {
  thing(world.g, slot).f126 = 0;
  set_vn2_sprite(world, slot, 202);
  Entity& e = thing(world.g, slot);
  const uint16_t target = e.f146;
  // A creature that targets itself drops to phase 1 (state 73), and its f66 and f67 keep their old
  // values.
  if (target == slot) {
    e.f70 = 9 * 8 + 1;
    return;
  }
  // Such a target has no pool entity to read, so it is described as a wizard of model 0. The test
  // must come before the pool is indexed below.
  if (vn2_seat_of_id(world, target) || target >= world.g.ent.size()) {
    e.f66 = kClassWizard;
    e.f67 = 0;
    return;
  }
  const Entity& t = world.g.ent[target];
  e.f66 = t.class64;
  e.f67 = t.model65;
}

void m21_wrapper_tail(World& world, uint16_t slot) {
  if (!fix_on(Fix::VN2_M21_WRAPPER_TAIL)) return;
  Entity& e = thing(world.g, slot);
  // Phase 1 (state 169) forgets the target and sets f68, phase 2 (state 170) clears f68, and the
  // remaining states pass unchanged.
  if (e.f70 == 21 * 8 + 1) {
    e.f68 = 64;
    e.f146 = 0;
  } else if (e.f70 == 21 * 8 + 2) {
    e.f68 = 0;
  }
}

// The result is the slot of the castle belonging to id, not the owner's id. An id that is no seat
// is taken as a pool slot, and that entity's id24 names the owner.
std::optional<uint16_t> m25_castle_owner(const World& world, uint16_t id) {
  const auto& pool = world.g.ent;
  uint16_t owner = id;
  if (!vn2_seat_of_id(world, id)) {
    if (id >= pool.size()) return std::nullopt;
    owner = pool[id].id24;
  }
  // With the switch set, the owner is turned into a wizard number that indexes the castle
  // register: a seat through seat_wizard_number, anyone else by position in the rival list. An
  // owner found third there has number 2 and so reads castle_reg[2].
  if (fix_on(Fix::VN2_M25_CASTLE_REGISTER)) {
    std::optional<size_t> number;
    if (const auto seat = vn2_seat_of_id(world, owner)) {
      number = seat_wizard_number(world, *seat);
    } else if (owner != 0) {
      const auto& rivals = world.g.rival_ents;
      const auto it = std::find(rivals.begin(), rivals.end(), owner);
      if (it != rivals.end()) number = static_cast<size_t>(it - rivals.begin());
    }
    if (!number || *number >= world.g.castle_reg.size()) return std::nullopt;
    const uint16_t castle = world.g.castle_reg[*number];
    // A register entry of 0 means no castle, and one beyond the pool is treated the same way.
    if (castle == 0 || castle >= pool.size()) return std::nullopt;
    return castle;
  }
  // Without the register the pool is searched, and the lowest slot holding an unhidden match is
  // returned.
  for (size_t k = 1; k < pool.size(); ++k) {
    const Entity& c = pool[k];
    if (c.class64 == kClassWizard && c.model65 == 2 && c.id24 == owner && (c.flags & kEntHidden) == 0)
      return static_cast<uint16_t>(k);
  }
  return std::nullopt;
}

}  // namespace ruv::sim
