/*
 * Runs houses and the people who leave and re-enter them, joined by two fields: a dweller's f146
 * names the house it walks to, and the house's f26 counts who is inside. A house is acted on
 * through its mail: mail0 brings hits, which can drive a dweller out, and mail1 brings claims,
 * which change owner and sprite. A dweller that gets home raises the house's f26, sets its own f26
 * to 1 and enters its dying state, where that mark hides it instead of letting it die. Attackers
 * are reported through mark_wanted, and a walking archer preys on a wizard only if is_wanted
 * agrees.
 */
#include "sim/vn2/houses.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/cave.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/mobs_shots.hpp"

namespace ruv::sim {
namespace {

constexpr uint8_t kHouseModel = 45;
constexpr uint16_t kHouseSprite = 177;
constexpr uint16_t kWantedTicks = 200;
constexpr uint32_t kHouseClaimedFlag = 1u << 29;
constexpr uint8_t kArcherBase = 32;
constexpr uint8_t kTownsfolkBase = 104;
// Swaps 2 with 4 and 6 with 7 and leaves the rest alone, so applying it twice gives the number
// back.
constexpr std::array<uint8_t, 8> kClaimColourOf = {0, 1, 4, 3, 2, 5, 7, 6};

// Id 0 means no target. A hidden house still passes, so callers that care test kEntHidden
// themselves.
bool hs_is_house(const World& world, uint16_t id) {
  if (id == 0 || id >= world.g.ent.size()) return false;
  const Entity& h = world.g.ent[id];
  return h.class64 == kClassEffect && h.model65 == kHouseModel;
}

const BldgParam* hs_param(const World& world, uint8_t row) {
  const auto& params = world.g.assets.bldgprm;
  return row < params.size() ? &params[row] : nullptr;
}

bool hs_dwelling(const World& world, uint8_t row) {
  const BldgParam* p = hs_param(world, row);
  return p != nullptr && (p->flags & 1) != 0;
}

// The period is raised to at least 1 so the modulo never divides by zero. With a period of 8, f63
// values 0, 8 and 16 are think ticks.
bool hs_think_tick(const Entity& e) {
  const int16_t word = vn2_mob_type_row(e.type_row)[kMobThinkPeriod];
  return e.f63 % std::max<int16_t>(1, word) == 0;
}

// Differences wrap at 16 bits, so the heading takes the short way across the map edge: from x
// 65280 to x 256 the step is +512, not -65024.
uint16_t hs_heading_to(const Entity& from, const Entity& to) {
  return atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(to.x - from.x)),
                    static_cast<int16_t>(static_cast<uint16_t>(to.y - from.y)));
}

// Uses the same wrapped differences. The sum needs 64 bits because two differences of -32768 give
// 2^31, one more than int32_t holds.
int64_t hs_flat_sq(const Entity& a, const Entity& b) {
  const int64_t dx = static_cast<int16_t>(static_cast<uint16_t>(a.x - b.x));
  const int64_t dy = static_cast<int16_t>(static_cast<uint16_t>(a.y - b.y));
  return dx * dx + dy * dy;
}

// Disarms the shared latch, so m27_residue_word falls back to the carry word until something arms
// it again. Callers pass saved_armed 0 after a release and 1 otherwise.
void hs_reset_residue(World& world, uint32_t saved_armed) {
  if (!fix_on(Fix::M27_V34_BUILDING_RESIDUE)) return;
  M27V34Slot& latch = world.g.m27_v34_slot;
  latch.armed = 0;
  latch.mark = 0;
  latch.pending = 0;
  latch.saved_value = 29;
  latch.saved_armed = saved_armed;
}

void hs_fall(World& world, uint16_t slot) {
  Entity& h = thing(world.g, slot);
  h.f70 = 53;
  h.z = static_cast<int16_t>(terrain_height_at(world.g.t.height, h.x, h.y));
  hs_reset_residue(world, 1);
}

// A townsperson's report of its attacker: seats always, wizards unless only seats are reported.
void hs_report_attacker(World& world, uint16_t id) {
  if (vn2_seat_of_id(world, id) || fix_on(Fix::WANTED_ANY_WIZARD)) mark_wanted(world, id);
}

}  // namespace

// ---- Constructors ----

std::optional<uint16_t> spawn_vn2_effect_kind45(World& world, uint16_t x, uint16_t y, uint8_t k) {
  const auto slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = kHouseModel;
  e.max_life = 30;
  e.f70 = 51;
  e.f56 = 33;
  e.f28 = 1;
  e.flags |= 1;
  e.f26 = 2;
  e.type86 = kHouseSprite;
  e.frame88 = 0;
  if (fix_on(Fix::VN2_FRAMES89)) e.frames89 = 1;
  const auto& shapes = world.g.assets.castle_shapes;
  const uint8_t wide = k < shapes.size() ? shapes[k].width : 0;
  const uint8_t deep = k < shapes.size() ? shapes[k].height : 0;
  auto cx = static_cast<uint8_t>((x >> 8) - wide / 2);
  const auto cy = static_cast<uint8_t>((y >> 8) - deep / 2);
  // The footprint's corner must have an even column plus row. A 4 x 4 shape at cell (16, 17) has
  // its corner at (14, 15), sum 29, so corner and house both move one column right, to 15 and 17.
  const auto parity = static_cast<uint8_t>((cx + cy) % 2);
  cx = static_cast<uint8_t>(cx + parity);
  const uint8_t mean =
      footprint_mean_height(std::span<const uint8_t, 65536>(world.g.t.height.data(), 65536), cx, cy, deep, wide);
  if ((e.flags & kEntLinked) == 0)
    place_thing(world, *slot, static_cast<uint16_t>((x & 0xFF00u) + 256u * parity), static_cast<uint16_t>(y & 0xFF00u),
                static_cast<int16_t>(mean * 32));
  const BldgParam* param = hs_param(world, k);
  const BldgParam entry = param != nullptr ? *param : BldgParam{};
  Entity& h = thing(world.g, *slot);
  // The most dwellers townsfolk will fill the house to: a 4 x 4 footprint gives 4. On mobs the
  // same field is a source for f126 instead.
  h.f128 = static_cast<int16_t>(wide * deep / 4);
  h.f78 = 0;
  // Half the footprint plus 640, two and a half cells: width 4 gives (1024 + 1280) / 2 = 1152.
  // Dwellers are released at this distance along x.
  h.f80 = static_cast<uint16_t>((wide * 256 + 1280) / 2);
  h.f82 = static_cast<uint16_t>((deep * 256 + 1280) / 2);
  h.f84 = 256;
  h.f71 = k;
  h.act_life = 30;
  h.f44 = entry.value;
  h.f46 = entry.link;
  if (fix_on(Fix::VN2_BUILDING_XTYPE_ZERO)) h.f66 = 0;
  h.f140 = 0;
  if ((entry.flags & 0x08) == 0) {
    h.f56 |= 2;
    h.f28 |= 2;
    // An entry value of 64 gives 64000 / 128 = 500.
    h.f140 = static_cast<int32_t>(uint32_t{entry.value} * 1000u / 128u);
  }
  return slot;
}

std::optional<uint16_t> spawn_random_townsfolk(World& world, uint16_t house, uint16_t x, uint16_t y, int16_t z) {
  // Of the 12 outcomes model 4 takes 2, model 14 takes 2, model 13 takes 5 and model 12 takes 3.
  // The house's random word advances even if no dweller can then be made.
  const uint32_t r = step_thing_rand(world.g, house) % 12;
  std::optional<uint16_t> made;
  uint8_t first = 0;
  if (r <= 1) {
    made = spawn_vn2_mob_m4(world, x, y, z);
    first = 33;
  } else if (r <= 3) {
    made = spawn_vn2_mob_m14(world, x, y, z);
    first = 113;
  } else if (r <= 8) {
    made = spawn_vn2_mob_m13(world, x, y, z);
    first = 105;
  } else {
    made = spawn_vn2_mob_m12(world, x, y, z);
    first = 97;
  }
  if (made) thing(world.g, *made).f70 = first;
  return made;
}

// ---- Wanted marks ----

void mark_wanted(World& world, uint16_t id) {
  // Seats are resolved first, so a seat's mark goes to its own timer and not to the map. Marking
  // again restarts the 200 and does not add to it.
  if (const auto seat = vn2_seat_of_id(world, id)) {
    RUV_ASSERT(*seat < world.g.player_aggro.size());
    world.g.player_aggro[*seat] = kWantedTicks;
    return;
  }
  if (id == 0 || id >= world.g.ent.size()) return;
  const Entity& e = world.g.ent[id];
  if (e.class64 == kClassWizard && e.model65 <= 1) world.g.vn2_wanted[id] = kWantedTicks;
}

// ---- The house ----

uint8_t house_claim_colour(const World& world, uint16_t claimant, const TickContext& context) {
  // A claimant that is neither a seat nor a listed rival keeps number 0.
  uint8_t number = 0;
  if (const auto seat = vn2_seat_of_id(world, claimant)) {
    number = seat_wizard_number(world, *seat);
  } else {
    const auto& rivals = world.g.rival_ents;
    const auto it = std::find(rivals.begin(), rivals.end(), claimant);
    if (it != rivals.end()) number = static_cast<uint8_t>(it - rivals.begin());
  }
  // Keeps the index inside the 8-entry table.
  number &= 7;
  const bool mapped = context.rule_options[kHouseClaimColourOption] != 0 || !fix_on(Fix::VN2_HOUSE_CLAIM_RAW_COLOR);
  return mapped ? kClaimColourOf[number] : number;
}

// Order matters: falling returns at once, so a house that dies this tick handles no claim and
// releases nobody. Life 0 still stands; only a negative life falls.
void tick_house_claims(World& world, uint16_t slot, const TickContext& context) {
  Entity& h = thing(world.g, slot);
  h.f40 = 0;
  if (h.act_life < 0) return hs_fall(world, slot);
  bool released = false;
  if (h.mail0.src != 0) {
    const uint16_t attacker = h.mail0.src;
    // Subtracting as unsigned makes an extreme amount wrap instead of overflowing a signed
    // integer, which would be undefined.
    h.act_life = static_cast<int32_t>(static_cast<uint32_t>(h.act_life) - static_cast<uint32_t>(h.mail0.amt));
    h.f40 = attacker;
    if (h.act_life < 0) {
      h.f38 = attacker;
      return hs_fall(world, slot);
    }
    h.mail0 = MailSlot{};
    // Hits drive out one dweller each only while at least 3 are inside, so they never take the
    // count below 2. A house that is not a dwelling loses the count without an archer appearing.
    if (h.f26 >= 3) {
      h.f26 = static_cast<int16_t>(h.f26 - 1);
      released = true;
      if (hs_dwelling(world, h.f71)) {
        const uint16_t x = static_cast<uint16_t>(h.x + h.f80), y = h.y;
        const int16_t z = h.z;
        if (const auto archer = spawn_vn2_mob_m4(world, x, y, z)) {
          Entity& a = thing(world.g, *archer);
          a.f70 = 33;
          // The archer starts walking with the attacker already in its mail, so its first damage
          // intake can turn it on that attacker.
          a.mail0 = MailSlot{1, attacker, 0};
        }
      }
      mark_wanted(world, attacker);
    }
  }
  Entity& c = thing(world.g, slot);
  if (c.mail1.src != 0) {
    const uint16_t claimant = c.mail1.src;
    const int32_t amount = c.mail1.amt;
    c.mail1 = MailSlot{};
    // A claim with amount 0 takes a house only while the claimed flag is clear, and leaves it
    // clear, so another such claim can take the house again. A non-zero amount always wins over
    // another owner and sets the flag. A claim by the current owner is dropped.
    if (claimant != c.f144 && (amount != 0 || (c.flags & kHouseClaimedFlag) == 0)) {
      c.f144 = claimant;
      c.flags &= ~1u;
      if (amount != 0) c.flags |= kHouseClaimedFlag;
      if (const auto seat = vn2_seat_of_id(world, claimant)) request_seat_sound(world, *seat, 4);
      const auto& sizes = world.g.assets.vn2_sprite_sizes;
      Entity& s = thing(world.g, slot);
      s.type86 = static_cast<uint16_t>(kHouseSprite + house_claim_colour(world, claimant, context));
      s.frame88 = 0;
      if (fix_on(Fix::VN2_FRAMES89)) s.frames89 = 1;
      // Extents come from the base sprite's size, whatever the claim colour, so changing owner
      // does not change them.
      if (kHouseSprite < sizes.size()) {
        const SpriteExtent size = sizes[kHouseSprite];
        s.f78 = s.f84 = static_cast<uint16_t>(size.second / 2);
        s.f80 = s.f82 = static_cast<uint16_t>(size.first / 2);
      } else {
        s.f78 = s.f84 = 200;
        s.f80 = s.f82 = 0;
      }
    }
  }
  if (fix_on(Fix::VN2_HOUSE_POP)) {
    const Entity& e = thing(world.g, slot);
    const int32_t p = e.f128;
    // Only a dwelling that is exactly full and holds more than 5 is considered, and the random
    // word is drawn only then.
    if (e.f63 % 32 == 0 && hs_dwelling(world, e.f71) && p > 5 && p == e.f26) {
      const uint32_t r = step_thing_rand(world.g, slot);
      // For p = 16 the left side is 13, so remainders 14 and 15 pass, 2 in 16. For p = 6 it is 4,
      // so only 5 passes, 1 in 6. The count in f26 is not lowered here.
      if (static_cast<int64_t>(p - (p >> 4) - 2) < static_cast<int64_t>(r % static_cast<uint32_t>(p))) {
        const Entity& now = thing(world.g, slot);
        spawn_random_townsfolk(world, slot, static_cast<uint16_t>(now.x + now.f80), now.y, now.z);
        released = true;
      }
    }
  }
  Entity& e = thing(world.g, slot);
  // Follows the ground, so terrain changed under the house carries it along.
  e.z = static_cast<int16_t>(terrain_height_at(world.g.t.height, e.x, e.y));
  hs_reset_residue(world, released ? 0 : 1);
}

// ---- Townsfolk ----

namespace {

// Damage is settled before movement, and a dead or hit townsperson does not move this tick.
// Movement runs every other tick, while targets are reconsidered only on think ticks.
void townsfolk_walk(World& world, uint16_t slot) {
  const DamageIntake intake = apply_chain_damage_mail(world, slot);
  if (intake == DamageIntake::dead) {
    Entity& e = thing(world.g, slot);
    e.f38 = e.f40;
    e.f70 = 108;
    return;
  }
  if (intake == DamageIntake::hit) {
    const uint16_t attacker = thing(world.g, slot).f40;
    hs_report_attacker(world, attacker);
    Entity& e = thing(world.g, slot);
    e.f146 = attacker;
    e.f70 = 110;
    e.f126 = e.f128;
    return;
  }
  advance_vn2_mob(world, slot);
  if (!hs_think_tick(thing(world.g, slot))) return;
  const uint16_t target = thing(world.g, slot).f146;
  if (target != 0) {
    // The slot may have stopped being a house since it was chosen. A hidden house is dropped as
    // well, unless the fix is on.
    const bool dropped = !hs_is_house(world, target) ||
                         (!fix_on(Fix::VN2_TOWNIE_TARGET_REAP_BLIND) && (world.g.ent[target].flags & kEntHidden) != 0);
    Entity& e = thing(world.g, slot);
    if (dropped) {
      e.f146 = 0;
      e.f126 = e.f130;
      return;
    }
    Entity& house = thing(world.g, target);
    if (distance_3d(e, house.x, house.y, house.z) <= 2048) {
      // Room is checked on arrival, within 2048 units (8 cells). If the house has filled up, the
      // target is forgotten and a later think tick searches again.
      if (house.f26 < house.f128) {
        e.f26 = 1;
        e.f70 = 108;
        house.f26 = static_cast<int16_t>(house.f26 + 1);
      } else {
        e.f146 = 0;
        e.f126 = e.f130;
      }
    } else {
      e.f34 = hs_heading_to(e, house);
    }
    return;
  }
  jitter_vn2_wander_heading(world, slot);
  const size_t pool = world.g.ent.size();
  if (pool < 2) return;
  const auto& shapes = world.g.assets.castle_shapes;
  const Entity& e = thing(world.g, slot);
  uint16_t best = 0;
  int64_t best_sq = 0;
  // Searches the whole pool with no distance limit and without regard to owner or room. The strict
  // comparison lets the lowest slot win a tie, and best = 0 can mean none because slot 0 is
  // skipped.
  for (size_t i = 1; i < pool; ++i) {
    const Entity& h = world.g.ent[i];
    if (h.class64 != kClassEffect || h.model65 != kHouseModel || (h.flags & kEntHidden) != 0) continue;
    if (h.f71 >= shapes.size() || !hs_dwelling(world, h.f71)) continue;
    const int64_t d = hs_flat_sq(e, h);
    if (best == 0 || d < best_sq) {
      best = static_cast<uint16_t>(i);
      best_sq = d;
    }
  }
  if (best == 0) return;
  Entity& now = thing(world.g, slot);
  now.f146 = best;
  now.f126 = static_cast<int16_t>(now.f130 + 12);
}

}  // namespace

void tick_vn2_townsfolk(World& world, uint16_t slot, const TickContext& context) {
  Entity& e = thing(world.g, slot);
  switch (e.f70) {
    case 108:
      // A non-zero f26 marks a townsperson who went into a house, so it is hidden without a dying
      // phase or a report.
      if (e.f26 != 0) {
        e.flags |= kEntHidden;
        return;
      }
      hs_report_attacker(world, e.f38);
      return vn2_mob_dying_phase(world, slot, kTownsfolkBase);
    case 109: return vn2_mob_corpse_phase(world, slot);
    case 110: {
      vn2_mob_flee_phase(world, slot, kTownsfolkBase, context);
      Entity& now = thing(world.g, slot);
      // While fleeing, f146 holds the attacker. It is cleared on leaving so that the walk looks
      // for a house afresh.
      if (now.f70 != 110) {
        now.f146 = 0;
        now.f126 = now.f130;
      }
      return;
    }
    // These states turn into the walk within the same tick.
    case 104:
    case 106:
    case 107: e.f70 = 105; [[fallthrough]];
    case 105: return townsfolk_walk(world, slot);
    default: e.f126 = e.f130; return;
  }
}

// ---- Archers ----

namespace {

// The nearest model 9 creature within the scan radius: model 9's live bucket by default, else a
// pool scan (model 3 when no model 9 lives at all).
std::optional<uint16_t> archer_m9_prey(const World& world, uint16_t slot) {
  const Entity& e = thing(world.g, slot);
  const int64_t radius = vn2_mob_type_row(e.type_row)[kMobScanRadius];
  const int64_t radius_sq = radius * radius;
  std::optional<uint16_t> best;
  int64_t best_sq = 0;
  const auto offer = [&](uint16_t i) {
    const int64_t d = hs_flat_sq(e, world.g.ent[i]);
    if (d > radius_sq) return;
    if (!best || d < best_sq) {
      best = i;
      best_sq = d;
    }
  };
  if (fix_on(Fix::VN2_ARCHER_SCANB_M9_ONLY)) {
    if (const auto bucket = mob_chain_slice(world.g.mob_chains, 9))
      for (const uint16_t i : *bucket)
        if (i < world.g.ent.size()) offer(i);
    return best;
  }
  const auto scan = [&](uint8_t model) {
    bool any = false;
    for (size_t i = 1; i < world.g.ent.size(); ++i) {
      const Entity& c = world.g.ent[i];
      if (c.class64 != kClassCreature || c.model65 != model || c.act_life < 0 || (c.flags & kEntHidden) != 0) continue;
      if (c.f70 == 180 || c.f70 == 232 || c.f70 == 234) continue;
      any = true;
      offer(static_cast<uint16_t>(i));
    }
    return any;
  };
  // The fallback depends on whether any model 9 lives, not on its distance: one beyond the radius
  // still keeps model 3 from being considered.
  if (!scan(9)) scan(3);
  return best;
}

// Called after phases that may switch to the chase, so the chase sprite is chosen in the same
// tick.
void archer_pick_sprite_if_chasing(World& world, uint16_t slot) {
  if (thing(world.g, slot).f70 == 34) pick_random_cave_sprite(world, slot);
}

void archer_walk(World& world, uint16_t slot, const TickContext& context) {
  // Clears the went-home mark first, so an archer killed in this walk reaches state 36 with f26 =
  // 0 and gets a dying phase.
  thing(world.g, slot).f26 = 0;
  const DamageIntake intake = apply_chain_damage_mail(world, slot);
  if (intake == DamageIntake::dead) {
    Entity& e = thing(world.g, slot);
    e.f38 = e.f40;
    e.f70 = 36;
    return;
  }
  if (intake == DamageIntake::hit) {
    Entity& e = thing(world.g, slot);
    e.f146 = e.f40;
    e.f70 = 34;
    ground_vn2_mob(world, slot);
    pick_random_cave_sprite(world, slot);
    return;
  }
  advance_vn2_mob(world, slot);
  if (!hs_think_tick(thing(world.g, slot))) return;
  const uint16_t target = thing(world.g, slot).f146;
  if (target != 0) {
    Entity& e = thing(world.g, slot);
    // The chase uses f146 for its prey, so an id that is not a house is cleared here before the
    // archer wanders.
    if (!hs_is_house(world, target)) {
      e.f146 = 0;
      return;
    }
    Entity& house = thing(world.g, target);
    if ((house.flags & kEntHidden) != 0 && !fix_on(Fix::VN2_TOWNIE_TARGET_REAP_BLIND)) {
      e.f146 = 0;
      return;
    }
    // Archers enter from 4096 units, twice the townsfolk's reach, and without comparing the count
    // to the capacity.
    if (distance_3d(e, house.x, house.y, house.z) > 4096) {
      e.f34 = hs_heading_to(e, house);
    } else {
      e.f26 = 1;
      e.f70 = 36;
      house.f26 = static_cast<int16_t>(house.f26 + 1);
    }
    return;
  }
  jitter_vn2_wander_heading(world, slot);
  const Entity& e = thing(world.g, slot);
  const int64_t word = std::max<int16_t>(1, vn2_mob_type_row(e.type_row)[kMobThinkPeriod]);
  // Prey is sought on every fourth think tick: with a period of 10, at f63 = 40 but not at 10, 20
  // or 30.
  if (e.f63 % (4 * word) != 0) return;
  std::optional<uint16_t> prey;
  const auto wizard = scan_vn2_mob_targets(world, slot, context);
  // A wizard that is not wanted is ignored, and the search falls through to creatures. Kin are
  // followed only when there is no prey at all.
  if (is_wanted(wizard.has_value(), wizard.value_or(0), world)) prey = wizard;
  if (!prey) prey = archer_m9_prey(world, slot);
  if (prey && !hs_is_house(world, *prey)) {
    Entity& a = thing(world.g, slot);
    a.f146 = *prey;
    a.f70 = 34;
    pick_random_cave_sprite(world, slot);
    return;
  }
  if (const auto kin = find_vn2_kin_in_cone(world, slot, false)) {
    Entity& a = thing(world.g, slot);
    a.f52 = *kin;
    a.f70 = 35;
  }
}

void archer_chase(World& world, uint16_t slot, const TickContext& context) {
  vn2_mob_chase_phase(world, slot, kArcherBase, context, archer_arrow_attack);
  Entity& e = thing(world.g, slot);
  // Leaving the chase undoes its sprite, so sprite, frame and extents must be reset together.
  if (e.f70 != 34) {
    e.f126 = e.f128;
    e.type86 = 0;
    e.frame88 = 0;
    if (fix_on(Fix::VN2_FRAMES89)) e.frames89 = 1;
    const auto& sizes = world.g.assets.vn2_sprite_sizes;
    e.f78 = sizes.empty() ? uint16_t{125} : static_cast<uint16_t>(sizes[0].second / 2);
    e.f80 = 128;
    e.f82 = 128;
    e.f84 = 256;
    e.f66 = 3;
    e.f67 = 255;
    return;
  }
  if (!hs_think_tick(e)) return;
  const uint16_t t = e.f146;
  const bool wizard = vn2_seat_of_id(world, t).has_value() ||
                      (t != 0 && t < world.g.ent.size() && world.g.ent[t].class64 == kClassWizard &&
                       world.g.ent[t].model65 <= 1);
  // Renews the mark on each think tick of the chase, so a pursued wizard's 200 keeps restarting.
  if (wizard) mark_wanted(world, t);
}

}  // namespace

void tick_vn2_m4(World& world, uint16_t slot, const TickContext& context) {
  Entity& e = thing(world.g, slot);
  switch (e.f70) {
    case 32:
      vn2_mob_idle_phase(world, slot, kArcherBase);
      return archer_pick_sprite_if_chasing(world, slot);
    case 33: return archer_walk(world, slot, context);
    case 34: return archer_chase(world, slot, context);
    case 35:
      vn2_mob_follow_phase(world, slot, kArcherBase);
      return archer_pick_sprite_if_chasing(world, slot);
    case 36:
      // As with townsfolk, f26 separates an archer that went home from one that was killed.
      if (e.f26 != 0) {
        e.flags |= kEntHidden;
        return;
      }
      return vn2_mob_dying_phase(world, slot, kArcherBase);
    case 37: return vn2_mob_corpse_phase(world, slot);
    case 39: e.f26 = 0; return;
    default: return;
  }
}

}  // namespace ruv::sim
