/*
 * Keeps a castle's balloons and guard creatures at the strength its tier calls for, and carries
 * mana home. The castle side, maintain_castle_balloons, stores a target slot in a balloon's f146:
 * a mana ball of the owner, or the castle itself. The balloon side, tick_castle_balloon, flies
 * toward that target, takes a ball's f140 into its own on contact and adds it to the castle's f140
 * on arrival. Contact with a ball clears f146, so the balloon has no target until the castle side
 * next picks one. The balloon and guard registers are keyed by owner id, so they outlast one
 * castle entity.
 */
#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn2/castle.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/scatter.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {
namespace {

struct FleetSize {
  uint8_t balloons, guards;
  bool retire;
};

// Tiers 6 and 7 fill the three balloon slots, so nothing can be surplus and retire is false. A
// tier outside 1 to 7 gets no balloons and gives up those it still has.
FleetSize fleet_size(int16_t tier) {
  switch (tier) {
    case 1: case 2: return {1, 0, true};
    case 3: return {1, 4, true};
    case 4: return {2, 6, true};
    case 5: return {2, 14, true};
    case 6: return {3, 18, false};
    case 7: return {3, 34, false};
    default: return {0, 0, true};
  }
}

bool balloon_of(const Entity& e, uint16_t owner) {
  return e.class64 == kClassWizard && e.model65 == 3 && e.id24 == owner && (e.flags & kEntHidden) == 0;
}

// The load is scattered before the balloon is hidden, and the caller's slot variable is zeroed
// through the reference, so that a later maintenance call sees an empty place and can spawn a
// replacement.
void retire_balloon(World& world, uint16_t& slot) {
  scatter_mana_balls(world, slot, true);
  thing(world.g, slot).flags |= kEntHidden;
  slot = 0;
}

std::optional<uint16_t> spawn_castle_balloon(World& world, uint16_t castle) {
  const auto slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  const Entity& c = thing(world.g, castle);
  Entity& b = thing(world.g, *slot);
  b.class64 = kClassWizard;
  b.model65 = 3;
  b.f70 = 9;
  b.max_life = 10000;
  b.act_life = 10000;
  b.f126 = 48;
  b.f136 = 10000;
  b.f140 = 0;
  b.f28 = 1;
  b.type_row = 68;
  b.id24 = c.id24;
  b.f144 = c.id24;
  place_thing(world, *slot, c.x, c.y, c.z);
  set_vn2_sprite(world, *slot, narrow_u16(169 + castle_colour_offset(world, c.id24)));
  // The larger box is for worlds with a ceiling plane; f84 is also the gap under the ceiling that
  // tick_castle_balloon keeps.
  if (!world.g.t.ceiling.empty()) {
    Entity& e = thing(world.g, *slot);
    e.f80 = 256;
    e.f82 = 256;
    e.f84 = 768;
  }
  return slot;
}

// Squares are summed in 64 bits: three differences of 32768 give 3 * 2^30, which is past the int32
// range.
int64_t balloon_sq(int32_t d) { return int64_t{d} * d; }

}  // namespace

void maintain_castle_balloons(World& world, uint16_t castle) {
  EngineGlobals& g = world.g;
  const Entity& c0 = thing(g, castle);
  const uint16_t owner = c0.id24;
  const FleetSize size = fleet_size(c0.f26);
  std::array<uint16_t, 3> slots{};
  if (fix_on(Fix::BALLOON_REG)) {
    if (const auto it = g.vn1_balloon_reg.find(owner); it != g.vn1_balloon_reg.end())
      for (size_t i = 0; i < 3 && i < it->second.size(); ++i) slots[i] = it->second[i];
  }
  // A registered slot may since have been hidden or reused by another entity, so it is checked
  // again. Life is not tested here: a dead balloon must keep its place until the loop below
  // scatters its load.
  for (uint16_t& s : slots)
    if (s != 0 && (s >= g.ent.size() || !balloon_of(g.ent[s], owner))) s = 0;
  // Balloons of this owner that are not registered are adopted into the free places. The break on
  // a full array also guarantees that the search for a zero finds one.
  for (const size_t i : live_slots(g)) {
    if (std::all_of(slots.begin(), slots.end(), [](uint16_t s) { return s != 0; })) break;
    if (!balloon_of(g.ent[i], owner) || std::find(slots.begin(), slots.end(), i) != slots.end()) continue;
    *std::find(slots.begin(), slots.end(), uint16_t{0}) = static_cast<uint16_t>(i);
  }
  int64_t total = std::max(c0.f140, 0);
  int64_t banked = 0;
  for (const size_t i : live_slots(g)) {
    const Entity& e = g.ent[i];
    if (e.class64 == kClassEffect && e.model65 == 45 && e.f144 == owner && e.act_life >= 0 &&
        (e.flags & kEntHidden) == 0 && e.f140 > 0)
      banked = std::min<int64_t>(banked + e.f140, std::numeric_limits<int32_t>::max());
  }
  // Mana in the owner's model 45 effects counts toward the castle's limit f136, so balloons are
  // called home once castle and effects together reach it.
  total = std::min<int64_t>(total + banked, std::numeric_limits<int32_t>::max());
  for (size_t i = 0; i < size.balloons; ++i) {
    uint16_t& s = slots[i];
    if (s == 0) {
      if (const auto made = spawn_castle_balloon(world, castle)) s = *made;
      continue;
    }
    Entity& b = g.ent[s];
    if (b.act_life < 0) {
      retire_balloon(world, s);
      continue;
    }
    const Entity& c = thing(g, castle);
    if (total >= c.f136) {
      b.f146 = castle;
      continue;
    }
    // The loop body runs with size.balloons at least 1, so the remainder is defined. With two
    // balloons a new target is chosen when the castle's f63 is even; otherwise the old one stays.
    if (c.f63 % size.balloons != 0 || b.f70 != 9) continue;
    // Home is the default. A full balloon keeps it, and so does one that finds no suitable ball
    // below.
    b.f146 = castle;
    if (b.f140 >= b.f136) continue;
    const IdChain& chain = g.ball_chain;
    const size_t n = std::min<uint64_t>(chain.cursor, chain.ids.size());
    const bool model_only = fix_on(Fix::VN2_BALL_PICK_MODEL_ONLY);
    std::optional<uint16_t> best;
    int64_t best_d = 0;
    for (size_t k = 0; k < n; ++k) {
      const uint16_t id = chain.ids[k];
      if (id == 0 || id >= g.ent.size()) continue;
      const Entity& ball = g.ent[id];
      if (ball.model65 != 39) continue;
      if (!model_only && (ball.class64 != kClassEffect || ball.f70 == 62)) continue;
      if ((ball.flags & (1u << 13)) != 0 || ball.f144 != owner) continue;
      bool taken = false;
      // A ball another balloon is heading for is passed over. Lower slots have already chosen in
      // this pass, while higher slots still show their earlier target.
      for (size_t o = 0; o < 3; ++o)
        if (o != i && slots[o] != 0 && g.ent[slots[o]].f146 == id) taken = true;
      if (taken) continue;
      // Differences are cut to 16 bits so that distance is measured the short way round the map:
      // from x = 65500 to x = 100 is 136, not 65400.
      const int64_t d = balloon_sq(narrow_i16(ball.x - b.x)) + balloon_sq(narrow_i16(ball.y - b.y)) +
                        balloon_sq(narrow_i16(ball.z - b.z));
      if (!best || d < best_d) {
        best = id;
        best_d = d;
      }
    }
    if (best) b.f146 = *best;
  }
  // After a downgrade from tier 4 to 3 the place with index 1 is surplus and is retired here,
  // before the register is written back.
  if (size.retire)
    for (size_t i = size.balloons; i < 3; ++i)
      if (slots[i] != 0) retire_balloon(world, slots[i]);
  g.vn1_balloon_reg[owner] = std::vector<uint16_t>(slots.begin(), slots.end());

  Entity& c = thing(g, castle);
  if (c.f46 > 0) c.f46 = narrow_i16(c.f46 - 1);
  // Below tier 3 the guard register is left as it is, so guards already out are neither replaced
  // nor removed.
  if (c.f26 < 3 || c.f26 > 7) return;
  std::vector<uint16_t>& guards = g.vn1_guard_reg[owner];
  if (guards.empty()) guards.assign(34, 0);
  const size_t count = std::min<size_t>(guards.size(), size.guards);
  for (size_t i = 0; i < count; ++i) {
    uint16_t& entry = g.vn1_guard_reg[owner][i];
    if (entry == 0) {
      // f46 spaces the guards out: a spawn sets it to 16, which blocks the remaining empty places
      // in this call, and the next guard can come 16 calls later.
      if (thing(g, castle).f46 != 0) continue;
      const Entity& cc = thing(g, castle);
      const auto x = narrow_u16(cc.x + 128), y = narrow_u16(cc.y + 640);
      const auto guard = spawn_vn2_mob_m15(world, x, y, narrow_i16(terrain_height_at(g.t.height, x, y)));
      if (!guard) continue;
      thing(g, castle).f46 = 16;
      Entity& m = thing(g, *guard);
      m.id24 = owner;
      m.f144 = owner;
      m.f30 = 512;
      m.f34 = 512;
      g.vn1_guard_reg[owner][i] = *guard;
      continue;
    }
    const Entity* m = find_thing(g, entry);
    // A lost guard, or one in state 125, frees its place and restarts the wait, so its replacement
    // is delayed as well.
    if (m == nullptr || m->class64 != kClassCreature || m->model65 != 15 || m->f70 == 125) {
      entry = 0;
      thing(g, castle).f46 = 16;
    }
  }
}

void tick_castle_balloon(World& world, uint16_t balloon, const TickContext& context) {
  EngineGlobals& g = world.g;
  {
    Entity& b = thing(g, balloon);
    // With this rule on, a dead balloon whose owner has no visible castle drops its load here,
    // because maintain_castle_balloons needs a castle to work on.
    if (context.rule_options[14] != 0 && context.strict_retail == 0 && b.act_life < 0 &&
        (b.flags & kEntHidden) == 0) {
      bool home = false;
      for (size_t i = 1; i < g.ent.size() && !home; ++i) {
        const Entity& e = g.ent[i];
        home = e.class64 == kClassWizard && e.model65 == 2 && (e.flags & kEntHidden) == 0 && e.id24 == b.id24;
      }
      if (!home) {
        scatter_mana_balls(world, balloon, true);
        thing(g, balloon).flags |= kEntHidden;
        return;
      }
    }
  }
  Entity& b = thing(g, balloon);
  const uint16_t t_id = b.f146;
  if (t_id != 0 && t_id < g.ent.size()) {
    Entity& t = g.ent[t_id];
    b.f30 = atan2_2048(narrow_i16(t.x - b.x), narrow_i16(t.y - b.y));
    const int32_t speed = b.f126;
    const int32_t dx = narrow_i16(t.x - b.x), dy = narrow_i16(t.y - b.y);
    // The squares are added unsigned: two differences of 32768 sum to 2^31, one more than int32
    // holds.
    const auto d = static_cast<int32_t>(isqrt(static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy)));
    uint16_t nx = b.x, ny = b.y;
    int32_t nz = b.z;
    bool move = false;
    const MobTypeRow& row = vn2_mob_type_row(b.type_row);
    if (t.class64 == kClassWizard) {
      // The stopping distance grows with the castle's tier: at tier 3 and speed 48 the balloon
      // flies on while it is more than 144 units away. Inside that range it must also be down at
      // its ground clearance before it unloads; until then x and y hold and the height rules below
      // still apply.
      if (d > int32_t{t.f26} * speed) {
        move = true;
      } else if (b.z <= terrain_height_at(g.t.height, b.x, b.y) + row[kMobClearance] && t.f26 > 0) {
        t.f140 = wrapping_add(t.f140, b.f140);
        b.f140 = 0;
        b.f144 = b.id24;
        b.act_life = static_cast<int32_t>(b.max_life);
        nx = t.x;
        ny = t.y;
      }
    } else if (t.class64 == kClassEffect) {
      if (t.f144 == b.id24) {
        const int32_t reach = g.t.ceiling.empty() ? 1024 : 2048;
        if (d > reach) {
          t.flags &= ~0x40u;
        } else {
          // Within reach the ball is flagged and given this balloon's slot in its f146; beyond
          // reach the flag is cleared again.
          t.flags |= 0x40u;
          t.f146 = balloon;
          if (things_boxes_overlap(world, balloon, t_id)) {
            b.f140 = wrapping_add(b.f140, t.f140);
            b.f144 = t.f144;
            b.f146 = 0;
            b.act_life = static_cast<int32_t>(b.max_life);
            t.flags |= kEntHidden;
          }
        }
        if (speed >= d) {
          nx = t.x;
          ny = t.y;
        } else {
          move = true;
        }
      }
    } else {
      move = true;
    }
    if (move && speed != 0) {
      const uint32_t p = b.f32 & 2047u;
      int64_t dz = 0, s = speed;
      if (p != 0) {
        dz = static_cast<int64_t>(static_cast<uint32_t>(int64_t{speed} * SIN_TABLE[p]) >> 16);
        s = (int64_t{speed} * COS_TABLE[p]) >> 16;
      }
      nz -= static_cast<int32_t>(dz);
      const uint32_t h = b.f30 & 2047u;
      nx = narrow_u16(b.x + ((s * SIN_TABLE[h]) >> 16));
      ny = narrow_u16(b.y - ((s * COS_TABLE[h]) >> 16));
    }
    const int32_t ground = terrain_height_at(g.t.height, nx, ny);
    const int32_t clearance = row[kMobClearance], fall = row[kMobFallStep];
    if (!g.t.ceiling.empty()) {
      const int32_t ceiling = terrain_height_at(g.t.ceiling, nx, ny);
      const uint8_t angle = g.t.angle[size_t{narrow_u8(ny >> 8)} << 8 | narrow_u8(nx >> 8)];
      bool low = (angle & 0x08) != 0 || ceiling < ground + clearance + b.f84;
      // Bit 1 remembers that the gap between ground and ceiling is too low. After this block `low`
      // has a new meaning: the bit changed on this tick, in either direction. That change triggers
      // the sound, which f71 then holds back for 32 ticks.
      if ((b.flags & 1u) != 0) {
        if (!low) b.flags &= ~1u;
        low = !low;
        b.f126 = 96;
      } else {
        if (low) b.flags |= 1u;
        b.f126 = 48;
      }
      if (b.f71 > 0) b.f71 = narrow_u8(b.f71 - 1);
      if (low && b.f71 == 0) {
        request_sound_at_thing(world, 22, balloon);
        thing(g, balloon).f71 = 32;
      }
      if (ground < nz) nz += fall;
      nz = std::max(nz, ground + clearance);
      // In a low gap the ceiling limit is dropped, since it and the ground clearance cannot both
      // be met.
      if ((thing(g, balloon).flags & 1u) == 0) nz = std::min(nz, ceiling - thing(g, balloon).f84);
    } else {
      if (ground < nz) nz += fall;
      nz = std::max(nz, ground + clearance);
    }
    move_thing(world, balloon, nx, ny, narrow_i16(nz));
  }
  Entity& bb = thing(g, balloon);
  // One hit is taken after the move. A survivor's mail is cleared for the next hit; a dead balloon
  // keeps it, records the sender, and takes no further hits because its life is now negative.
  if (bb.act_life >= 0 && bb.mail0.src != 0) {
    bb.act_life = wrapping_sub(bb.act_life, bb.mail0.amt);
    if (const auto seat = vn2_seat_of_id(world, bb.id24); seat && *seat < g.balloon_alert.size())
      g.balloon_alert[*seat] = 4;
    if (bb.act_life < 0) {
      if (fix_on(Fix::VN2_CASTLE_KILLER_HOME))
        bb.f38 = bb.mail0.src;
      else
        bb.f36 = bb.mail0.src;
    } else {
      bb.mail0.src = 0;
    }
  }
}

}  // namespace ruv::sim
