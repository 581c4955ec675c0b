// The behaviours most first-game creatures share: idling, roaming, engaging, following a leader,
// the pack and target scans, and each model's attack.
#include <algorithm>
#include <limits>
#include <span>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/mail.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/mob_behaviours.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn1/rivals.hpp"

namespace ruv::sim {

namespace {

// Drives a creature through a phase kept in f70 as a caller-given base plus an offset: 1 roams, 2
// engages the target in f146, 3 follows the leader in f52. Roaming scans for a target and falls
// back on seeking a leader; engaging steers, checks the reach and hands over to the attack switch;
// losing the target or the leader leads back to roaming. New targets and leaders are sought on
// think ticks, picked by f63 and the creature's parameter row, while steering also runs between
// them. Shots are spawned first, then aimed with the attacker's owner and lift, and may get
// another parameter row last.
constexpr uint8_t kCommonGriffon = 8, kCommonSkeleton = 9, kCommonKraken = 6;

const CreatureParamsVn1& creature_row_of(const World& world, uint16_t slot) {
  return vn1_creature_params(thing(world.g, slot).type_row);
}

// Differences are taken modulo 65536 and read as signed, so distance goes the short way round the
// map edge: from x 65530 to 10 is 16, not 65520. The largest sum, 2 * 32768 * 32768, still fits
// the unsigned result.
uint32_t squared_2d(uint16_t x, uint16_t y, uint16_t tx, uint16_t ty) {
  const auto dx = static_cast<int16_t>(static_cast<uint16_t>(tx - x));
  const auto dy = static_cast<int16_t>(static_cast<uint16_t>(ty - y));
  return static_cast<uint32_t>(int32_t{dx} * dx) + static_cast<uint32_t>(int32_t{dy} * dy);
}

uint32_t range_sq(int16_t r) { return static_cast<uint32_t>(int32_t{r} * r); }

// Entries past the cursor are not live, and the size caps a cursor that has run beyond the array.
// The span is a view into the chain, so it must not outlive it.
std::span<const uint16_t> listed_ids(const IdChain& chain) {
  const auto n = static_cast<size_t>(std::min<uint64_t>(chain.ids.size(), chain.cursor));
  return std::span<const uint16_t>(chain.ids.data(), n);
}

// The wanted timer of a wizard number: its seat's when it is a human seat's, else the computer
// wizard's (eight 16-bit words, little-endian).
uint16_t wanted_timer(const World& world, uint8_t wizard) {
  const auto& seats = world.g.human_seat;
  const auto it = std::find(seats.begin(), seats.end(), wizard);
  if (it != seats.end()) {
    const auto s = static_cast<size_t>(it - seats.begin());
    RUV_ASSERT(s < world.g.player_aggro.size());
    return world.g.player_aggro[s];
  }
  // The mask keeps the byte index within 0 to 15. Bytes 0x2C, 0x01 read as 300.
  const size_t w = wizard & 7u;
  return static_cast<uint16_t>(world.g.rival_wanted[2 * w] | world.g.rival_wanted[2 * w + 1] << 8);
}

// Where an engaged creature's target is.
struct TargetFix {
  uint16_t x = 0, y = 0;
  int16_t z = 0;
  bool dead = false;
  // Set only when the target id is a human seat's tag; the engage code uses it to tell a seat from
  // a pool entity.
  std::optional<uint8_t> seat;
  // Stay 0xFF for a seat, since locate_target fills them from a pool entity alone.
  uint8_t hit_class = 0xFF, hit_model = 0xFF;
};

// Seat tags are tried before the pool, so an id that matches a tag is not looked up as a slot. A
// dead target still comes back with its position; an empty result means there is nothing to find.
std::optional<TargetFix> locate_target(const World& world, const TickContext& context, uint16_t target) {
  TargetFix t;
  if (const std::optional<uint8_t> seat = vn1_seat_of_tag(world, target)) {
    const SeatPoint p = seat_position(world, context, *seat);
    t.x = p.x, t.y = p.y, t.z = p.z;
    t.dead = seat_thing_dead(world, context, *seat);
    t.seat = seat;
    return t;
  }
  const Entity* e = find_thing(world.g, target);
  if (e == nullptr) return std::nullopt;
  t.x = e->x, t.y = e->y, t.z = e->z;
  // Life of exactly zero still counts as alive; hidden entities count as dead.
  t.dead = e->act_life < 0 || (e->flags & kEntHidden) != 0;
  t.hit_class = e->f66;
  t.hit_model = e->f67;
  return t;
}

// Size pair of a first-game sprite, as set_vn1_sprite takes it.
SpriteExtent sprite_extent(const World& world, uint16_t sprite) {
  const auto& sizes = world.g.assets.sprite_sizes;
  // A sprite beyond the size table takes the half sizes of its model row instead.
  if (sprite < sizes.size()) return sizes[sprite];
  const Vn1SpriteRow row = vn1_model_row(world.g.assets, sprite);
  return {row.half_width, row.half_height};
}

// The fixed arguments of spawn_shot, in its order, with the position left out because it differs
// per shot.
struct ShotRecipe {
  uint8_t model, state;
  int16_t speed;
  uint32_t life;
  uint8_t row;
  uint16_t sprite;
};

struct ShotAimAt {
  uint16_t target;
  uint16_t tx, ty;
  int16_t tz;
  uint8_t hit_class, hit_model;
};

// A creature's shot from (x, y, z), aimed from the attacker (owner, filter, target and lift taken
// from the shot when it seized the attacker's own slot); its parameter row is then `row_after`
// when given.
// Aims a creature's new shot: owner, target, hit class and model and lift from the attacker and
// the aim (kept as the shot's slot had them when the shot seized the attacker's), then the point.
void aim_creature_shot(World& world, uint16_t shot, uint16_t slot, const ShotAimAt& at, uint16_t strength,
                       uint8_t payload_model) {
  const Entity& e = thing(world.g, slot);
  // Packed low to high: owner 16 bits, target 16, hit class 8, hit model 8, lift 16. The unpacking
  // below must use the same shifts.
  uint64_t packed = uint64_t{e.id24} | uint64_t{at.target} << 16 | uint64_t{at.hit_class} << 32 |
                    uint64_t{at.hit_model} << 40 | uint64_t{e.f84} << 48;
  packed = keep_aim_after_seize(world, shot, slot, packed);
  ShotAim aim;
  aim.owner = static_cast<uint16_t>(packed);
  aim.target = static_cast<uint16_t>(packed >> 16);
  aim.hit_class = static_cast<uint8_t>(packed >> 32);
  aim.hit_model = static_cast<uint8_t>(packed >> 40);
  aim.lift = static_cast<int16_t>(static_cast<uint16_t>(packed >> 48));
  // The aim point is not packed, so it comes from the caller even when the shot took the
  // attacker's slot.
  aim.tx = at.tx, aim.ty = at.ty, aim.tz = at.tz;
  aim.strength = strength;
  aim.payload_model = payload_model;
  aim_shot_at(world, shot, aim);
}

// Gives nothing back when no shot could be spawned, and callers use that to skip their sound.
std::optional<uint16_t> fire_creature_shot(World& world, uint16_t slot, const ShotRecipe& recipe, uint16_t x, uint16_t y,
                                           int16_t z, const ShotAimAt& at, uint16_t strength, uint8_t payload_model,
                                           std::optional<uint8_t> row_after) {
  const std::optional<uint16_t> shot =
      spawn_shot(world, recipe.model, recipe.state, x, y, z, recipe.speed, recipe.life, recipe.row, recipe.sprite);
  if (!shot) return std::nullopt;
  aim_creature_shot(world, *shot, slot, at, strength, payload_model);
  // Done after aiming, so the aim runs with the recipe's row still in place: a fireball is aimed
  // with row 5 and then flies with row 6.
  if (row_after) thing(world.g, *shot).type_row = *row_after;
  return shot;
}

std::optional<uint16_t> fire_from_attacker(World& world, uint16_t slot, const ShotRecipe& recipe, const ShotAimAt& at,
                                           uint16_t strength, uint8_t payload_model, std::optional<uint8_t> row_after) {
  // The position is passed by value, so the shot starts where the attacker stood before the spawn.
  const Entity& e = thing(world.g, slot);
  return fire_creature_shot(world, slot, recipe, e.x, e.y, e.z, at, strength, payload_model, row_after);
}

// Fields run model, state, speed, life, row, sprite: the fireball has speed 384, life 21, row 5
// and sprite 42.
constexpr ShotRecipe kFireball{0, 0, 384, 21, 5, 42};
constexpr ShotRecipe kLightning{9, 9, 384, 9, 4, 216};
constexpr ShotRecipe kTrollRock{14, 15, 128, 32, 0, 196};
constexpr ShotRecipe kGenieBolt{8, 8, 384, 21, 4, 214};
constexpr ShotRecipe kCrabBall{3, 3, 384, 21, 1, 76};
constexpr uint16_t kArrowSprite = 195, kSkeletonArrowSprite = 203;

// An arrow (shot 13): one still frame and a box from its sprite's size pair (A, B): half sizes A
// and B with bit 0 cleared, centre B / 2 above it.
bool fire_arrow(World& world, uint16_t slot, uint16_t sprite, const ShotAimAt& at, std::optional<uint16_t> strength) {
  const ShotRecipe recipe{13, 13, 384, 13, 0, sprite};
  const Entity& e = thing(world.g, slot);
  const std::optional<uint16_t> shot = spawn_shot(world, recipe.model, recipe.state, e.x, e.y, e.z, recipe.speed, recipe.life,
                                                  recipe.row, recipe.sprite);
  if (!shot) return false;
  Entity& a = thing(world.g, *shot);
  const SpriteExtent size = sprite_extent(world, sprite);
  a.frame88 = 0;
  a.frames89 = 1;
  // A size pair of (25, 61) gives f78 = 30, f80 and f82 = 24 and f84 = 60.
  a.f78 = static_cast<uint16_t>(size.second / 2);
  a.f80 = a.f82 = static_cast<uint16_t>(size.first & ~1u);
  a.f84 = static_cast<uint16_t>(size.second & ~1u);
  // The model-15 arrow carries its own strength word as the payload.
  const uint16_t payload = strength ? *strength : a.f44;
  aim_creature_shot(world, *shot, slot, at, payload, 0);
  return true;
}

// Picks the attack from energy, which is seven times f140 over f136. Below 1 it throws a single
// fireball; otherwise one draw chooses between a fireball volley, a lightning volley, one crab
// ball, or holding fire. The result tells whether at least one shot was made.
bool crab_attack(World& world, uint16_t slot, const ShotAimAt& at) {
  EngineGlobals& g = world.g;
  const Entity& crab = thing(g, slot);
  const uint16_t entry_x = crab.x, entry_y = crab.y;
  const int16_t entry_z = crab.z;
  // Multiplied unsigned so a large f140 wraps instead of overflowing a signed value; a negative
  // outcome lands in the single-fireball case.
  const auto mana_x7 = static_cast<int32_t>(static_cast<uint32_t>(crab.f140) * 7u);
  // The floor of 1 keeps a zero f136 from dividing by zero. With f140 = 200 and f136 = 100 the
  // energy is 14.
  const int32_t energy = mana_x7 / std::max(crab.f136, int32_t{1});
  // When this holds, each shot of a volley starts from the position the slot has at that moment;
  // otherwise they all start from the position on entry.
  const bool reread = fix_on(Fix::VN1_SELF_SEIZE) && g.verbs[Verb::MovementVerb] == 0;
  auto fire = [&](const ShotRecipe& recipe, uint16_t strength, uint8_t payload, uint8_t row_after) {
    const Entity& now = thing(g, slot);
    const uint16_t x = reread ? now.x : entry_x, y = reread ? now.y : entry_y;
    const int16_t z = reread ? now.z : entry_z;
    return fire_creature_shot(world, slot, recipe, x, y, z, at, strength, payload, row_after).has_value();
  };
  bool fired = false;
  int32_t fireballs = 1;
  if (energy >= 1) {
    const uint32_t r = step_thing_rand(g, slot);
    const int32_t f = std::min(energy, int32_t{5});
    // The draw spans 100 outcomes per point of energy, and v is the hundred it falls in. Energy 3
    // gives u from 0 to 299, so v is 0 (fireballs), 1 or 2 (lightning), and the crab ball cannot
    // come up.
    const uint64_t u = uint64_t{r} % (uint64_t{100} * static_cast<uint64_t>(energy));
    const uint64_t v = u / 100;
    if (v == 1 || v == 2) {
      if (energy == 1) return false;
      // One bolt fewer than the capped energy: energy 3 fires 2, energy 5 or more fires 4, with
      // rows counting down from 5.
      const int32_t volley = std::max(f, int32_t{2}) - 1;
      for (int32_t k = 1; k <= volley; ++k)
        fired |= fire(kLightning, 800, 23, static_cast<uint8_t>(6 - k));
      // One sound for the whole volley, and none when no shot was spawned.
      if (fired) request_sound_at_thing(world, 32, slot);
      return fired;
    }
    if (v >= 3) {
      // Only u from 300 to 699 fires the ball. At energy 10, where u reaches 999, the 300 outcomes
      // from 700 up hold fire; at energy 7 or less none do.
      if (u - 300 >= 400) return false;
      fired = fire(kCrabBall, 8000, 17, 3);
      if (fired) request_sound_at_thing(world, 32, slot);
      return fired;
    }
    fireballs = f;
  }
  // Rows count down from 6, so a full volley of five uses rows 6 to 2.
  for (int32_t k = 0; k < fireballs; ++k) fired |= fire(kFireball, 400, 0, static_cast<uint8_t>(6 - k));
  if (fired) request_sound_at_thing(world, 32, slot);
  return fired;
}

}  // namespace

// ---- Shared helpers ----

bool vn1_creature_thinks(const World& world, uint16_t slot) {
  // True when f63 is a multiple of the think period: with period 8, at 0, 8, 16. The floor of 1
  // avoids a division by zero and makes such a creature think at every value. Nothing is changed,
  // so several routines can ask in one tick and agree.
  const int32_t period = std::max<int32_t>(creature_row_of(world, slot).think_period, 1);
  return thing(world.g, slot).f63 % period == 0;
}

void set_vn1_still_sprite(World& world, uint16_t slot, uint16_t sprite) {
  set_vn1_sprite(world, slot, sprite);
  // Set after the sprite call, so that one frame is what remains whatever count the call left.
  thing(world.g, slot).frames89 = 1;
}

// The tag's index is the seat number; with duplicate tags the first seat wins.
std::optional<uint8_t> vn1_seat_of_tag(const World& world, uint16_t id) {
  const auto& tags = world.g.human_tag;
  const auto it = std::find(tags.begin(), tags.end(), id);
  if (it == tags.end()) return std::nullopt;
  return static_cast<uint8_t>(it - tags.begin());
}

// The wrapped differences make the heading point the short way over the map edge. Headings run 0
// to 2047 for a full turn.
uint16_t vn1_heading_to(uint16_t x, uint16_t y, uint16_t tx, uint16_t ty) {
  return atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(tx - x)), static_cast<int16_t>(static_cast<uint16_t>(ty - y)));
}

// The smaller angle between two headings, 0 to 1024, whichever way round they are given: 10 and
// 2000 are 58 apart.
uint16_t vn1_angle_between(uint16_t a, uint16_t b) {
  const auto d = static_cast<uint16_t>((a - b) & 2047u);
  return d >= 1025 ? static_cast<uint16_t>(2048 - d) : d;
}

void wander_turn(World& world, uint16_t slot) {
  // Both words are drawn before the turn, one for the side and one for the size. The order matters
  // because each draw advances the creature's own random word.
  const uint32_t r1 = step_thing_rand(world.g, slot);
  const uint32_t r2 = step_thing_rand(world.g, slot);
  Entity& e = thing(world.g, slot);
  // A turn of 85 to 340 steps, to either side with nearly even odds (79 in 157 subtract). Heading
  // 100 less 200 wraps to 1948.
  const uint32_t turn = (r2 & 255u) + 85u;
  e.f34 = static_cast<uint16_t>((r1 % 157u < 79u ? e.f34 - turn : e.f34 + turn) & 2047u);
}

// ---- Phase routines ----

void idle_vn1_creature(World& world, uint16_t slot, uint8_t base, const TickContext&) {
  if (vn1_creature_thinks(world, slot)) seek_leader(world, slot, base);
}

// Joins the nearest creature of the same model that has no leader itself, lies within scan range
// and is inside the view cone. Skipping those that already follow keeps two creatures from picking
// each other here.
void seek_leader(World& world, uint16_t slot, uint8_t base) {
  EngineGlobals& g = world.g;
  const std::optional<std::span<const uint16_t>> kin = mob_chain_entries(world, thing(g, slot).model65);
  if (!kin) return;
  const CreatureParamsVn1& row = creature_row_of(world, slot);
  const uint32_t reach = range_sq(row.scan_range);
  const Entity& e = thing(g, slot);
  uint16_t best = 0;
  uint32_t best_d = std::numeric_limits<uint32_t>::max();
  for (const uint16_t id : *kin) {
    if (id == slot) continue;
    const Entity& o = thing(g, id);
    if (o.f52 != 0) continue;
    const uint32_t d = squared_2d(e.x, e.y, o.x, o.y);
    if (d > reach || d >= best_d) continue;
    // The cone is centred on f30, not on f34, the heading these routines set. A candidate exactly
    // at the half angle is out.
    if (vn1_angle_between(vn1_heading_to(e.x, e.y, o.x, o.y), e.f30) >= static_cast<uint16_t>(row.scan_half_angle))
      continue;
    best = id;
    best_d = d;
  }
  // Zero stands for no leader, here and in f52.
  if (best == 0) return;
  Entity& me = thing(g, slot);
  me.f52 = best;
  me.f70 = static_cast<uint8_t>(base + 3);
}

void roam_vn1_creature(World& world, uint16_t slot, uint8_t base, const TickContext& context) {
  steer_toward(world, slot);
  if (!vn1_creature_thinks(world, slot)) return;
  wander_turn(world, slot);
  // With f58 at zero the creature just wanders: it looks for neither a target nor a leader.
  if (thing(world.g, slot).f58 == 0) return;
  // This model scans with both options on, so it engages only wanted wizards, and it raises the
  // alert below once it has one.
  const bool griffon = thing(world.g, slot).model65 == kCommonGriffon;
  const std::optional<uint16_t> found = scan_vn1_targets(world, slot, context, griffon, griffon);
  if (!found) {
    seek_leader(world, slot, base);
    return;
  }
  Entity& e = thing(world.g, slot);
  e.f146 = *found;
  e.f70 = static_cast<uint8_t>(base + 2);
  if (griffon) alert_wizard_of(world, *found);
}

// Finds the nearest target in range and view cone that does not share the creature's owner. Human
// seats are offered first, then the wizard chain, both against one running best. A seat is
// returned as its tag and other targets as their slot.
std::optional<uint16_t> scan_vn1_targets(const World& world, uint16_t slot, const TickContext& context,
                                         bool see_through, bool wanted_only) {
  const EngineGlobals& g = world.g;
  const Entity& e = thing(g, slot);
  const CreatureParamsVn1& row = creature_row_of(world, slot);
  // All three conditions are needed; see_through alone does not reveal invisible targets to other
  // models.
  const bool sees_cloaked = see_through && e.model65 == kCommonGriffon && fix_on(Fix::VN1_GRIFFON_SCAN_CLOAK_BLIND);
  const uint32_t reach = range_sq(row.scan_range);
  const uint16_t owner = e.id24;
  uint32_t best_d = std::numeric_limits<uint32_t>::max();
  std::optional<uint16_t> best;
  std::optional<uint8_t> best_seat;
  // A candidate must be strictly nearer than the best so far, so on equal distance a seat from the
  // first pass beats a chain entry.
  auto offer = [&](uint16_t id, uint16_t x, uint16_t y, std::optional<uint8_t> seat) {
    const uint32_t d = squared_2d(e.x, e.y, x, y);
    if (d > reach || d >= best_d) return;
    if (vn1_angle_between(vn1_heading_to(e.x, e.y, x, y), e.f30) >= static_cast<uint16_t>(row.scan_half_angle)) return;
    best_d = d;
    best = id;
    best_seat = seat;
  };
  const size_t seats = seat_count(world);
  for (size_t i = 0; i < seats; ++i) {
    const auto seat = static_cast<uint8_t>(i);
    const uint16_t v = pinned_vaskel_slot(g, i);
    const Entity* ve = find_thing(g, v);
    // Slot 0 means the seat has no pinned entity.
    const bool live_vaskel = v != 0 && ve != nullptr && ve->class64 == kClassWizard && ve->model65 == 0;
    if (fix_on(Fix::HUMAN_ON_WIZ_CHAIN) && live_vaskel) continue;  // the chain pass meets it
    RUV_ASSERT(i < g.seat_view.size() && i < g.human_tag.size());
    if (g.seat_view[i].dead_copy != 0) continue;
    if (!sees_cloaked && seat_is_invisible(world, seat)) continue;
    if (g.human_tag[i] == owner) continue;
    if (!seat_thing_on_wiz_chain(world, seat)) continue;
    const SeatPoint p = seat_position(world, context, seat);
    offer(g.human_tag[i], p.x, p.y, seat);
  }
  for (const uint16_t t : listed_ids(g.wiz_chain)) {
    const Entity& c = thing(g, t);
    std::optional<uint8_t> seat;
    for (size_t i = 0; i < seats && t != 0; ++i)
      if (pinned_vaskel_slot(g, i) == t) {
        seat = static_cast<uint8_t>(i);
        break;
      }
    if (seat) {
      // The seat's tag is offered instead of the chain slot, so that vn1_seat_of_tag can recognise
      // the target later.
      const uint16_t id = g.human_tag[*seat];
      if (id == owner || c.id24 == owner) continue;
      if (!sees_cloaked && seat_is_invisible(world, *seat)) continue;
      const SeatPoint p = seat_position(world, context, *seat);
      offer(id, p.x, p.y, seat);
      continue;
    }
    // A model 0 entry that no seat has pinned is not a target.
    if (c.model65 == 0) continue;
    if (t == owner || c.id24 == owner) continue;
    if (!sees_cloaked && (c.flags & kEntInvisible) != 0) continue;
    offer(t, c.x, c.y, std::nullopt);
  }
  // The wanted test applies to the nearest target alone, with no second choice: an unwanted wizard
  // at 500 hides a wanted one at 800.
  if (!best || !wanted_only) return best;
  if (best_seat) {
    RUV_ASSERT(*best_seat < g.player_aggro.size());
    return g.player_aggro[*best_seat] > 0 ? best : std::nullopt;
  }
  const Entity& w = thing(g, *best);
  if (w.model65 > 1) return std::nullopt;
  const std::optional<uint8_t> wizard = wizard_number_of_thing(world, w.id24);
  if (!wizard || wanted_timer(world, *wizard) == 0) return std::nullopt;
  return best;
}

// Returns true only when an attack was made, which lets a caller change the pose. A missing, dead
// or out-of-reach target sends the creature back to roaming.
bool engage_vn1_creature_attacked(World& world, uint16_t slot, uint8_t base, const TickContext& context) {
  EngineGlobals& g = world.g;
  steer_toward(world, slot);
  Entity& e = thing(g, slot);
  const uint8_t model = e.model65;
  const uint16_t target = e.f146;
  const std::optional<TargetFix> t = locate_target(world, context, target);
  if (!t) {
    e.f70 = static_cast<uint8_t>(base + 1);
    return false;
  }
  const uint16_t toward = vn1_heading_to(e.x, e.y, t->x, t->y);
  // Turning comes before the death check, so the heading may still swing to a target that has just
  // died. The skeleton instead turns below, at multiples of 10 and towards live targets only.
  if (model != kCommonSkeleton && (e.f63 & 3u) == 0) e.f34 = toward;
  if (t->dead) {
    e.f70 = static_cast<uint8_t>(base + 1);
    return false;
  }
  if (model == kCommonSkeleton && e.f63 % 10 == 0) e.f34 = toward;
  if (model == kCommonKraken) {
    // f26 climbs from -90 to 41 and starts over, so in a cycle of 132 calls the 41 with a positive
    // value buffet.
    e.f26 = e.f26 > 40 ? int16_t{-90} : static_cast<int16_t>(e.f26 + 1);
    if (e.f26 > 0) {
      // Flipping bit 10 turns a heading by half a circle: 300 becomes 1324 and 1500 becomes 476.
      const auto away = static_cast<uint16_t>(toward ^ 1024u);
      if (t->seat) {
        RUV_ASSERT(*t->seat < g.player_knock.size());
        g.player_knock[*t->seat] = {away, 80};
        request_sound_at_thing(world, 42, slot);
      } else if (fix_on(Fix::VN1_KRAKEN_BUFFET_RIVAL)) {
        // Wizard number 0 is left out. The post is a single word, so a later buffet replaces an
        // earlier one.
        const std::optional<uint8_t> wizard = wizard_number_of_thing(world, target);
        if (wizard && *wizard != 0) {
          // The buffet of a rival wizard: its identity and the push heading, for the world tick.
          g.vn1_buffet_post = uint32_t{target} | uint32_t{away} << 16;
          request_sound_at_thing(world, 42, slot);
        }
      }
    }
  }
  bool attacked = false;
  if (vn1_creature_thinks(world, slot)) {
    int32_t reach = creature_row_of(world, slot).scan_range;
    if (model == kCommonSkeleton && !t->seat) {
      const Entity& c = thing(g, target);
      // Against a model 2 entity of the wizard class the skeleton's reach grows by that entity's
      // f130, as in skeleton_roam; without the same sum it would engage and drop out again.
      if (c.class64 == kClassWizard && c.model65 == 2) reach += c.f130;
    }
    const uint32_t dist = distance_3d(thing(g, slot), t->x, t->y, t->z);
    // Compared as 64-bit signed, because a negative reach converted to unsigned would look
    // enormous.
    if (static_cast<int64_t>(dist) >= reach) {
      thing(g, slot).f70 = static_cast<uint8_t>(base + 1);
      return false;
    }
    if (model != kCommonKraken)
      return vn1_creature_attack(world, slot, model, target, t->x, t->y, t->z, t->hit_class, t->hit_model);
    request_sound_at_thing(world, 37, slot);
    // Loads five bolts. The code below fires the first in this same call and the others on the
    // calls that follow.
    thing(g, slot).f71 = 5;
  } else if (model != kCommonKraken) {
    return false;
  }
  Entity& k = thing(g, slot);
  // The volley: one bolt a tick while `variant` lasts, which is why off-think ticks come here.
  if (k.f71 != 0) {
    // The count drops even when no shot can be spawned, so a failed bolt is lost, not delayed.
    --k.f71;
    const ShotAimAt at{target, t->x, t->y, t->z, t->hit_class, t->hit_model};
    const std::optional<uint16_t> shot = spawn_shot(world, 9, 9, k.x, k.y, k.z, 384, 9, 4, 216);
    if (shot) {
      ShotAim aim;
      const Entity& kr = thing(g, slot);
      aim.owner = kr.id24;
      aim.hit_class = at.hit_class;
      aim.hit_model = at.hit_model;
      aim.target = target;
      aim.tx = at.tx, aim.ty = at.ty, aim.tz = at.tz;
      aim.strength = 800;
      aim.payload_model = 23;
      aim.lift = static_cast<int16_t>(kr.f84);
      aim_shot_at(world, *shot, aim);
      // Replaces row 4 from the spawn once the aiming is done.
      thing(g, *shot).type_row = 6;
      attacked = true;
    }
  }
  return attacked;
}

void engage_vn1_creature(World& world, uint16_t slot, uint8_t base, const TickContext& context) {
  engage_vn1_creature_attacked(world, slot, base, context);
}

void follow_leader(World& world, uint16_t slot, uint8_t base, const TickContext& context) {
  EngineGlobals& g = world.g;
  // Speed is put back on leaving the leader only under this rule option and outside strict mode;
  // otherwise the follower keeps the speed it copied.
  const bool restore = context.rule_options[9] != 0 && context.strict_retail == 0;
  const uint16_t leader = thing(g, slot).f52;
  if (leader == 0) {
    Entity& e = thing(g, slot);
    if (restore) e.f126 = e.f128;
    e.f70 = static_cast<uint8_t>(base + 1);
    return;
  }
  steer_toward(world, slot);
  if (!vn1_creature_thinks(world, slot)) return;
  const Entity& l = thing(g, leader);
  const int16_t lead_speed = l.f126, lead_bonus = l.f130;
  Entity& e = thing(g, slot);
  // The leader's phase relative to base. A phase below base wraps to a large number and falls into
  // the last branch, which gives up the leader.
  const auto k = static_cast<uint16_t>(l.f70 - base);
  if (k < 2) {
    e.f34 = vn1_heading_to(e.x, e.y, l.x, l.y);
  } else if (k == 2) {
    // The leader is engaging: take over its target and fight independently from now on.
    if (restore) e.f126 = e.f128;
    e.f146 = l.f146;
    e.f52 = 0;
    e.f70 = static_cast<uint8_t>(base + 2);
    return;
  } else if (k == 3 && l.f52 < g.ent.size()) {
    // The leader's own leader. (The leader's slot may since have been taken by a record that keeps
    // something else in f52; a value outside the pool is no leader, below.)
    e.f52 = l.f52;
    // If the leader's leader is already zero, the heading stays and the next call returns this
    // creature to roaming.
    if (e.f52 != 0) {
      const Entity& up = thing(g, e.f52);
      e.f34 = vn1_heading_to(e.x, e.y, up.x, up.y);
    }
  } else {
    if (restore) e.f126 = e.f128;
    e.f52 = 0;
    e.f70 = static_cast<uint8_t>(base + 1);
    return;
  }
  // Keeps the pack apart: the first listed creature of the model within 255 on both axes, not the
  // nearest, makes this one head straight away from it. It must come after the leader's heading,
  // which it overrides.
  if (const std::optional<std::span<const uint16_t>> kin = mob_chain_entries(world, e.model65)) {
    for (const uint16_t id : *kin) {
      const Entity& o = thing(g, id);
      if (o.id24 == e.id24) continue;
      const auto dx = static_cast<int16_t>(static_cast<uint16_t>(o.x - e.x));
      const auto dy = static_cast<int16_t>(static_cast<uint16_t>(o.y - e.y));
      if (std::abs(int32_t{dx}) > 255 || std::abs(int32_t{dy}) > 255) continue;
      e.f34 = vn1_heading_to(o.x, o.y, e.x, e.y);
      break;
    }
  }
  // The leader's speed plus its f130, so with a positive f130 followers catch up: 64 and 16 give
  // 80.
  e.f126 = static_cast<int16_t>(static_cast<uint16_t>(lead_speed + lead_bonus));
}

// ---- Attacks ----

bool vn1_creature_attack(World& world, uint16_t slot, uint8_t model, uint16_t target, uint16_t tx, uint16_t ty,
                         int16_t tz, uint8_t hit_class, uint8_t hit_model) {
  EngineGlobals& g = world.g;
  const ShotAimAt at{target, tx, ty, tz, hit_class, hit_model};
  auto sound = [&](bool made, uint8_t id) {
    if (made) request_sound_at_thing(world, id, slot);
    return made;
  };
  switch (model) {
    case 0:
    case 3:
      return sound(fire_from_attacker(world, slot, kFireball, at, 500, 0, 6).has_value(), 8);
    case 1:
    case 2: {
      Entity& e = thing(g, slot);
      // These two models strike by mail, not with a shot, and only within 1023.
      if (distance_3d(e, tx, ty, tz) > 1023) return false;
      MailTarget to = MailTarget::thing_at(target);
      // A seat tag is not a pool slot, so the mail goes to the seat's pinned entity when it is on
      // a tile record and to the player otherwise.
      if (const std::optional<uint8_t> seat = vn1_seat_of_tag(world, target))
        to = seat_on_tile_record(world, *seat) ? MailTarget::thing_at(pinned_vaskel_slot(g, *seat))
                                               : MailTarget::player(*seat);
      post_mail_merge(world, to, static_cast<int16_t>(e.f44), e.id24);
      if (model == 1) return sound(true, 7);
      request_sound_at_thing(world, 13, slot);
      Entity& bee = thing(g, slot);
      // After its strike the bee flies backwards at f130. With a think period of 8, f26 is set to
      // 24, which bee_match_height counts down before giving forward speed again.
      bee.f126 = static_cast<int16_t>(static_cast<uint16_t>(0u - static_cast<uint16_t>(bee.f130)));
      bee.f26 = static_cast<int16_t>(3 * std::max<int32_t>(creature_row_of(world, slot).think_period, 1));
      return true;
    }
    case 4:
    case 10:
      return fire_arrow(world, slot, kArrowSprite, at, uint16_t{250});
    case 5:
      return crab_attack(world, slot, at);
    case 7:
      return fire_from_attacker(world, slot, kTrollRock, at, 780, 0, 6).has_value();
    case 8: {
      const bool made = fire_from_attacker(world, slot, kLightning, at, 4000, 23, 6).has_value();
      if (made) {
        request_sound_at_thing(world, 38, slot);
        alert_wizard_of(world, target);
      }
      return made;
    }
    case 9:
      // Strength is 600 when f144 is nonzero and 400 when it is zero.
      return fire_arrow(world, slot, kSkeletonArrowSprite, at,
                        static_cast<uint16_t>(thing(g, slot).f144 != 0 ? 600 : 400));
    case 11: {
      ShotAimAt any = at;
      // The target's class and model are dropped for this bolt, and with no later row it keeps row
      // 4.
      any.hit_class = any.hit_model = 0xFF;
      const std::optional<uint16_t> shot = fire_from_attacker(world, slot, kGenieBolt, any, 3000, 25, std::nullopt);
      if (shot) thing(g, *shot).f26 = 20;
      return sound(shot.has_value(), 9);
    }
    case 15:
      // Without a given strength fire_arrow uses the f44 of the arrow itself.
      return fire_arrow(world, slot, kArrowSprite, at, std::nullopt);
    default:
      // Model 6 also ends here; its bolts are fired inside the engage routine.
      return false;
  }
}

}  // namespace ruv::sim
