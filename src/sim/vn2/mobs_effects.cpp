// Second-game creatures: alliance conversion and its effect, the death puff, anti-stacking, the
// painter overlap, the small effect constructors, the burst tick, the scenery constructors and the
// wanted test.
#include <algorithm>

#include "platform/result.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/area_mail.hpp"
#include "sim/vn2/mobs.hpp"

namespace ruv::sim {

namespace {

// Latch for once-only work: the puff tick plays its sound under it, and the burst tick does its
// area mail, ground change and drift roll under it.
inline constexpr uint32_t kEntFirstStepDone = 0x2;
// Bit 16 is also the lowest bit of the byte that tick_vn2_fire takes from flags >> 16 and hands to
// paint_cell_type, so setting it changes that argument too.
inline constexpr uint32_t kEntNoAreaDamage = 1u << 16;

// Stamps only class, model and state. Every other field keeps what alloc_thing_slot left there,
// which the scenery constructors rely on for max_life. A full pool gives none.
std::optional<uint16_t> new_thing(World& world, uint8_t class64, uint8_t model, uint8_t state) {
  const auto slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = class64;
  e.model65 = model;
  e.f70 = state;
  return slot;
}

// Distance the short way round the 16-bit map: 10 and 65530 are 16 apart, because the difference
// is cut to 16 bits before its sign is read. The largest result is 32768.
uint16_t wrapped_abs(uint16_t a, uint16_t b) {
  const auto d = static_cast<int16_t>(static_cast<uint16_t>(a - b));
  return static_cast<uint16_t>(d < 0 ? -d : d);
}

}  // namespace

// The half sizes go in as height, width, width, height: a table entry of (100, 60) gives 30, 50,
// 50, 30. All four are overwritten, so a constructor that wants fixed extents must set them after
// this call.
void set_effect_sprite(World& world, uint16_t slot, uint16_t sprite, std::array<uint16_t, 4> fallback) {
  const auto& sizes = world.g.assets.vn2_sprite_sizes;
  Entity& e = thing(world.g, slot);
  e.type86 = sprite;
  e.frame88 = 0;
  // Without the fix frames89 keeps its earlier value, which the capped frame counter in
  // tick_vn2_fire would then compare against.
  if (fix_on(Fix::VN2_FRAMES89)) e.frames89 = vn2_sprite_frames(sprite);
  if (sprite < sizes.size()) {
    const SpriteExtent size = sizes[sprite];
    fallback = {static_cast<uint16_t>(size.second / 2), static_cast<uint16_t>(size.first / 2),
                static_cast<uint16_t>(size.first / 2), static_cast<uint16_t>(size.second / 2)};
  }
  e.f78 = fallback[0];
  e.f80 = fallback[1];
  e.f82 = fallback[2];
  e.f84 = fallback[3];
}


// ---- Alliance ----

void rouse_kin_of(World& world, uint16_t struck, uint16_t caster, uint8_t radius, int32_t duration) {
  // Seat ids are ruled out before the pool is indexed, since a struck id may name a seat instead
  // of an entity.
  if (struck == 0 || vn2_seat_of_id(world, struck) || struck >= world.g.ent.size()) return;
  const Entity& s = world.g.ent[struck];
  if (s.class64 != kClassCreature) return;
  const uint8_t m = s.model65;
  if (m == 12 || m == 13 || m == 14 || m == 15 || m == 22 || m == 23 || m == 26 || m == 27) return;
  // The lease is held in 16 bits and must be at least one tick: 0 becomes 1 and 40000 becomes
  // 32767.
  const auto lease = static_cast<int16_t>(std::clamp(duration, 1, 32767));
  const int32_t cx = s.x >> 8, cy = s.y >> 8;
  // The scan covers a square of whole cells, so radius 2 reaches 5 by 5 cells around the struck
  // creature. That creature is not skipped and can be converted with its kin. Slot 0 is left out.
  for (size_t i = 1; i < world.g.ent.size(); ++i) {
    Entity& e = world.g.ent[i];
    if (e.class64 != kClassCreature || e.model65 != m || (e.flags & kEntHidden) != 0 || e.act_life < 0) continue;
    if (std::abs((e.x >> 8) - cx) > radius || std::abs((e.y >> 8) - cy) > radius) continue;
    // Only control values 0 and 10 may be converted. A creature converted here gets 14, so a
    // second cast neither renews its lease nor changes its caster while that value stands. Tail
    // segments (state 232) are passed over as well.
    const auto control = static_cast<uint16_t>(e.site_z);
    if ((control != 0 && control != 10) || e.f70 == 232 || (m == 25 && e.f71 != 0)) continue;
    const auto n = static_cast<uint16_t>(i);
    request_sound_at_thing(world, 6, n);
    Entity& c = world.g.ent[i];
    c.site_z = 14;
    (fix_on(Fix::SUMMON_LEASE_FIELD) ? c.f2e : c.f26) = lease;
    c.f50 = lease;
    // Each model owns eight states starting at model * 8. A creature in the third of them keeps
    // its state and only loses its target; any other jumps to the eighth, for model 4 state 39.
    if (c.f70 % 8 == 2)
      c.f146 = 0;
    else
      c.f70 = static_cast<uint8_t>(m * 8 + 7);
    world.g.vn2_allied[n] = caster;
  }
}

// The effect carries its arguments in its own fields: struck id in f146, caster in id24, radius in
// f71 and duration in f140. It is hidden in the same tick, so the conversion runs once.
void settle_vn2_corpse(World& world, uint16_t slot) {
  const Entity& e = thing(world.g, slot);
  rouse_kin_of(world, e.f146, e.id24, e.f71, e.f140);
  thing(world.g, slot).flags |= kEntHidden;
}

// ---- Death puff ----

void tick_vn2_mob_frame(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  // The test uses the life from before the decrement, so a puff starting at life 1 acts on two
  // ticks (1, then 0) and is hidden on the third. The unsigned subtraction avoids signed overflow
  // at the lowest value.
  const int32_t before = e.act_life;
  e.act_life = static_cast<int32_t>(static_cast<uint32_t>(before) - 1u);
  if (before < 0) {
    e.flags |= kEntHidden;
    return;
  }
  if ((e.flags & kEntFirstStepDone) == 0) {
    e.flags |= kEntFirstStepDone;
    request_sound_at_thing(world, 3, slot);
  }
  // Ring f26 alone, which search_grid_offsets gives without its final offset: ring 0 holds only
  // (0, 0), so the puff a corpse leaves (f26 = 0) scatters no bursts.
  const int16_t ring = thing(world.g, slot).f26;
  for (const RingOffset& offset : search_grid_offsets(world, ring, ring)) {
    // Each ring offset is dropped on 79 of 157 remainders, so slightly under half of them yield a
    // burst. The two position rolls are drawn only for those kept, so the order of draws matters
    // to every later roll of this slot.
    if (step_thing_rand(world.g, slot) % 157u < 79u) continue;
    const uint32_t r1 = step_thing_rand(world.g, slot);
    const uint32_t r2 = step_thing_rand(world.g, slot);
    const Entity& p = thing(world.g, slot);
    // The jitter runs from -160 to -32, so an offset of one step lands 32 to 160 units from the
    // puff. The cast wraps the position round the map edge.
    const auto x = static_cast<uint16_t>(p.x + offset.dx * 192 + static_cast<int32_t>(r1 % 129u) - 160);
    const auto y = static_cast<uint16_t>(p.y + offset.dy * 192 + static_cast<int32_t>(r2 % 129u) - 160);
    // With the pool full this burst is left out, though its random draws are already spent, and
    // the loop goes on.
    if (const auto burst = spawn_vn2_effect_kind0(world, x, y, p.z)) {
      const Entity& puff = thing(world.g, slot);
      Entity& b = thing(world.g, *burst);
      b.id24 = puff.id24;
      b.f30 = puff.f30;
      b.flags |= kEntAccelerating;
    }
  }
}

// ---- Anti-stacking and the painter overlap ----

void find_bucket_overlap(World& world, uint16_t slot, bool span_rule) {
  // The first match in bucket order wins, not the nearest. Skipping entries with the same id24
  // also keeps the creature from matching itself. Only the wanted heading f34 changes; the turn
  // step brings f30 round to it.
  Entity& e = thing(world.g, slot);
  const uint16_t s = e.f80;
  if (s == 0) return;
  const auto bucket = mob_chain_entries(world, e.model65);
  if (!bucket) return;
  for (const uint16_t i : *bucket) {
    const Entity& o = thing(world.g, i);
    if (o.id24 == e.id24) continue;
    bool near = false;
    if (span_rule) {
      // This rule subtracts the signed coordinates without wrapping, so x 32767 and 32768 count as
      // 65535 apart, where the other rule finds them 1 apart.
      near = std::abs(int32_t{static_cast<int16_t>(e.x)} - static_cast<int16_t>(o.x)) < s &&
             std::abs(int32_t{static_cast<int16_t>(e.y)} - static_cast<int16_t>(o.y)) < s;
    } else {
      near = wrapped_abs(e.x, o.x) < s && wrapped_abs(e.y, o.y) < s;
    }
    if (!near) continue;
    // Taking the other's position from its own gives the direction that leads away from the other
    // creature.
    e.f34 = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(e.x - o.x)),
                       static_cast<int16_t>(static_cast<uint16_t>(e.y - o.y)));
    return;
  }
}

void find_bucket_overlap_by_rule(World& world, uint16_t slot) {
  find_bucket_overlap(world, slot, fix_on(Fix::PACKBOX_SPAN));
}

// Stops at the first overlap; no distances are ranked. Entries past the cursor are not read, and
// an entry whose slot holds anything but a model 42 effect is passed over.
bool nearest_effect_kind42(const World& world, uint16_t slot) {
  const Entity& s = thing(world.g, slot);
  const IdChain& chain = world.g.paint_chain;
  const auto n = static_cast<size_t>(std::min<uint64_t>(chain.ids.size(), chain.cursor));
  for (size_t i = 0; i < n; ++i) {
    const Entity& p = thing(world.g, chain.ids[i]);
    if (p.class64 != kClassEffect || p.model65 != 42) continue;
    // The half sizes are added in 32 bits so that large ones cannot wrap. The comparison is
    // strict: two boxes of half size 128 whose centres are exactly 256 apart do not overlap.
    if (wrapped_abs(s.x, p.x) < uint32_t{s.f80} + p.f80 && wrapped_abs(s.y, p.y) < uint32_t{s.f82} + p.f82) return true;
  }
  return false;
}

// ---- Effect constructors ----

std::optional<uint16_t> spawn_vn2_effect_kind2(World& world, uint16_t x, uint16_t y, int16_t z) {
  // This effect gets no sprite, and its position is written straight into the fields rather than
  // through place_thing.
  const auto slot = new_thing(world, kClassEffect, 2, 2);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.max_life = 8;
  e.act_life = 8;
  e.f26 = 0;
  e.flags = (e.flags & ~kEntMail) | kEntLevelBuilt | kEntGrounded;
  note_recyclable_flag(world.g);
  e.x = x;
  e.y = y;
  e.z = z;
  return slot;
}

std::optional<uint16_t> spawn_vn2_effect_kind0(World& world, uint16_t x, uint16_t y, int16_t z) {
  const auto slot = new_thing(world, kClassEffect, 0, 0);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.max_life = 8;
  e.act_life = 8;
  // The burst tick passes f140 to the area mail on its first acting step.
  e.f140 = 400;
  e.f44 = 0;
  e.f56 = 0;
  e.flags = (e.flags & ~kEntMail) | kEntGrounded;
  note_recyclable_flag(world.g);
  set_effect_sprite(world, *slot, 7, {125, 0, 0, 125});
  Entity& s = thing(world.g, *slot);
  // Must follow set_effect_sprite, which would otherwise replace these extents with the sprite's
  // half sizes. f78 keeps the sprite's value.
  s.f80 = s.f82 = s.f84 = 128;
  place_thing(world, *slot, x, y, z);
  return slot;
}

std::optional<uint16_t> spawn_vn2_effect_kind1(World& world, uint16_t x, uint16_t y, int16_t z) {
  const auto slot = new_thing(world, kClassEffect, 1, 1);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  // Life 1 gives tick_vn2_mob_frame two acting ticks. With f26 at 0 no bursts are scattered unless
  // f26 is set after construction.
  e.max_life = 1;
  e.act_life = 1;
  e.f140 = 400;
  e.f26 = 0;
  e.flags = (e.flags & ~kEntMail) | kEntGrounded;
  note_recyclable_flag(world.g);
  set_effect_sprite(world, *slot, 41, {125, 0, 0, 125});
  place_thing(world, *slot, x, y, z);
  return slot;
}

void init_vn2_impact_effect(World& world, std::optional<uint16_t> slot, uint8_t f71, uint16_t f44, uint16_t x,
                            uint16_t y, int16_t z) {
  if (!slot) return;
  // The caller has already allocated the slot, so class, model and state are stamped here instead
  // of in new_thing. Fields not named below keep their values.
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = 26;
  e.f70 = 26;
  e.max_life = 8;
  e.act_life = 8;
  e.f126 = 16;
  e.f71 = f71;
  e.f44 = f44;
  e.flags &= ~kEntMail;
  set_effect_sprite(world, *slot, 213, {75, 0, 0, 75});
  Entity& s = thing(world.g, *slot);
  s.f80 = s.f82 = s.f84 = 512;
  place_thing(world, *slot, x, y, z);
}

// ---- Scenery constructors ----

std::optional<uint16_t> spawn_vn2_scenery_sub0(World& world, uint16_t x, uint16_t y, int16_t z) {
  const auto slot = new_thing(world, kClassScenery, 0, 0);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.act_life = static_cast<int32_t>(e.max_life);
  // Spreads neighbouring slots over the values 0 to 10; slot 23, for example, gets 1.
  e.f26 = static_cast<int16_t>(*slot % 11);
  e.f56 = 1;
  e.f28 = 1;
  // The result is discarded, but the draw still advances the slot's random sequence. Removing it
  // would shift the position and the sprite chosen below.
  step_thing_rand(world.g, *slot);
  const uint32_t r2 = step_thing_rand(world.g, *slot);
  const uint32_t r3 = step_thing_rand(world.g, *slot);
  // Each axis moves by -32 to 31 units, while z is passed on unadjusted.
  place_thing(world, *slot, static_cast<uint16_t>(x + static_cast<int32_t>(r2 % 64u) - 32),
              static_cast<uint16_t>(y + static_cast<int32_t>(r3 % 64u) - 32), z);
  const uint32_t r4 = step_thing_rand(world.g, *slot);
  set_effect_sprite(world, *slot, (r4 & 1u) != 0 ? 84 : 83, {400, 0, 0, 400});
  return slot;
}

std::optional<uint16_t> spawn_vn2_scenery_sub1(World& world, uint16_t x, uint16_t y, int16_t z) {
  const auto slot = new_thing(world, kClassScenery, 1, 3);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.act_life = static_cast<int32_t>(e.max_life);
  e.f26 = static_cast<int16_t>(*slot % 11);
  e.flags &= ~kEntMail;
  set_effect_sprite(world, *slot, 79, {250, 0, 0, 250});
  place_thing(world, *slot, x, y, z);
  return slot;
}

std::optional<uint16_t> spawn_vn2_scenery_sub2(World& world, uint16_t x, uint16_t y, int16_t z) {
  const auto slot = new_thing(world, kClassScenery, 2, 6);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.act_life = static_cast<int32_t>(e.max_life);
  e.f26 = static_cast<int16_t>(*slot % 11);
  e.flags &= ~kEntMail;
  set_effect_sprite(world, *slot, 39, {200, 0, 0, 200});
  Entity& s = thing(world.g, *slot);
  // Set after the sprite so that these fixed extents replace its half sizes.
  s.f80 = s.f82 = s.f84 = 1024;
  place_thing(world, *slot, x, y, z);
  return slot;
}

// ---- Burst tick ----

bool tick_vn2_fire(World& world, uint16_t slot, const TickContext& context) {
  Entity& e = thing(world.g, slot);
  // A start delay: f26 of 3 waits three ticks, and 5 waits one, because any multiple of 4 lets the
  // burst act. Acting ticks leave f26 alone, so the wait does not recur.
  if (e.f26 % 4 != 0) {
    e.f26 = static_cast<int16_t>(e.f26 - 1);
    return false;
  }
  const int32_t before = e.act_life;
  e.act_life = static_cast<int32_t>(static_cast<uint32_t>(before) - 1u);
  // Life 8 gives nine acting ticks, 8 down to 0, before the burst is hidden. The lowest value is
  // let through because its decrement has just wrapped to the largest one.
  if (before < 0 && before != INT32_MIN) {
    e.flags |= kEntHidden;
    return false;
  }
  e.flags &= ~kEntLevelBuilt;
  // Sampled before any digging below, so the height clamp of this tick still uses the ground as it
  // was.
  const int32_t g = terrain_height_at(world.g.t.height, e.x, e.y);
  bool changed = false;
  if ((e.flags & kEntFirstStepDone) == 0) {
    if ((e.flags & kEntNoAreaDamage) == 0)
      deliver_area_mail(world, slot, 0, e.f140, &context, false, false);
    const Entity& b = thing(world.g, slot);
    // Rounds to the nearest grid corner: x 0x127F gives column 0x12 and 0x1280 gives 0x13. The
    // 8-bit cast wraps the last column to 0.
    const auto cy = static_cast<uint8_t>((b.y + 128u) >> 8), cx = static_cast<uint8_t>((b.x + 128u) >> 8);
    const uint32_t corner = uint32_t{cy} << 8 | cx;
    const uint8_t tile = world.g.t.type[corner];
    if (tile != 0) {
      // Read before the first-step latch is set below; setting it earlier would put its bit 0x2
      // into the paint byte.
      auto paint = static_cast<uint8_t>(b.flags & 0xFEu);
      // In this mode the byte depends on the slot number alone, modulo 256: slot 1 gives 186 and
      // slot 2 gives 98.
      if (context.strict_retail == 1 && (b.flags & kEntNoAreaDamage) != 0 && fix_on(Fix::VN2_FIRE_PAINT_POINTER))
        paint = static_cast<uint8_t>(18u - 88u * slot);
      const auto second = static_cast<uint8_t>(b.flags >> 16);
      // Three tiles have a painted counterpart. Of the rest, only 1 to 5 and those above 34 can be
      // dug, and tile 0 is left untouched.
      const uint8_t painted = tile == 10 ? 21 : tile == 11 ? 22 : tile == 26 ? 20 : 0;
      if (painted != 0) {
        paint_cell_type(world, second, cx, cy, painted, paint);
        changed = true;
      } else if (tile < 6 || tile > 34) {
        const Entity& now = thing(world.g, slot);
        // Digging needs a burst at most 128 above the ground, and both the corner's and the cell's
        // angle bits must allow it.
        const bool pit = (world.g.t.angle[corner] & 7u) != 1 && now.z - g <= 128 &&
                         (world.g.t.angle[map_cell_of(now.x, now.y)] & 0x0Fu) != 0;
        if (pit) {
          const uint32_t r = step_thing_rand(world.g, slot);
          // The height change is 0 to -6, and the call's own result decides whether the ground
          // counts as changed.
          changed = deform_terrain_rings(world, slot, 0, static_cast<int16_t>(-static_cast<int32_t>(r % 7u)), true);
        }
      }
    }
    Entity& done = thing(world.g, slot);
    done.flags |= kEntFirstStepDone;
    const uint32_t r = step_thing_rand(world.g, slot);
    // A vertical drift of -32 to 32 kept in an unsigned field: -5 is stored as 65531 and read back
    // as -5 by the signed cast below.
    thing(world.g, slot).f44 = static_cast<uint16_t>(static_cast<int32_t>(r % 65u) - 32);
    request_sound_at_thing(world, 3, slot);
  }
  Entity& b = thing(world.g, slot);
  // Drift applies only above the ground, so a burst lying on it stays there. The floor clamp comes
  // first, so a ceiling limit lower than the ground wins.
  int32_t z = b.z + (b.z > g ? static_cast<int16_t>(b.f44) : 0);
  z = std::max(z, g);
  // Under the ceiling plane's own height (not the flight code's ceiling, 384 lower).
  if (!world.g.t.ceiling.empty()) z = std::min(z, terrain_height_at(world.g.t.ceiling, b.x, b.y) - b.f84);
  b.z = static_cast<int16_t>(z);
  if (fix_on(Fix::M27_V34_FIRE_RESIDUE)) {
    M27V34Slot& latch = world.g.m27_v34_slot;
    latch.armed = 0;
    latch.mark = 0;
    latch.saved_armed = 0;
    latch.pending = 0;
  }
  // With the fix the frame stops at the sprite's frame count; otherwise it climbs to 255 and stays
  // there instead of wrapping to 0.
  if (fix_on(Fix::VN2_FRAME_CAP)) {
    if (b.frame88 < b.frames89) ++b.frame88;
  } else if (b.frame88 < 255) {
    ++b.frame88;
  }
  return changed;
}

// ---- Wanted ----

bool is_wanted(bool found, uint16_t id, const World& world) {
  if (!found) return false;
  // Seats are tried first, because a seat id must not be used as a pool index.
  if (const auto seat = vn2_seat_of_id(world, id)) {
    RUV_ASSERT(*seat < world.g.player_aggro.size());
    return world.g.player_aggro[*seat] >= 1;
  }
  if (id >= world.g.ent.size() || world.g.ent[id].model65 > 1) return false;
  // A missing entry and a stored 0 both mean not wanted; find leaves the map unchanged for unknown
  // ids.
  const auto entry = world.g.vn2_wanted.find(id);
  return entry != world.g.vn2_wanted.end() && entry->second != 0;
}

}  // namespace ruv::sim
