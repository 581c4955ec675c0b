/*
 * Creates shots, points them at their targets and carries out the attacks that use them. An attack
 * first resolves its target to a point and gives up if that is gone, then allocates a shot at the
 * attacker's position, fills in its impact values, and turns it towards the point. Hitting a
 * seat's player also starts that seat's alert timer, while range attacks skip the shot and post
 * damage mail directly. The spawn functions return none when the pool has no slot, and the attacks
 * built on them then return false.
 */
#include "sim/vn2/proj.hpp"

#include <array>
#include <string>

#include "platform/diag.hpp"
#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/mail.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"

namespace ruv::sim {
namespace {

// Speed has no column, since the lookup gives each kind 384.
struct ShotKindEntry {
  uint8_t kind;
  uint32_t life;
  uint8_t state;
  uint8_t type_row;
  uint16_t sprite;
};

// Up to kind 12 the state equals the kind; from kind 17 on it is the kind plus 1. Kinds without a
// row, such as 6 or 11, cannot be spawned through the table.
constexpr std::array<ShotKindEntry, 20> kShotKinds{{
    {0, 21, 0, 64, 340},   {1, 10, 1, 61, 209},   {2, 21, 2, 60, 211},   {3, 21, 3, 60, 76},
    {4, 21, 4, 60, 210},   {5, 21, 5, 60, 211},   {7, 21, 7, 60, 213},   {8, 21, 8, 63, 214},
    {9, 9, 9, 63, 216},    {10, 21, 10, 60, 18},  {12, 5, 12, 60, 216},  {17, 10, 18, 61, 209},
    {22, 21, 23, 60, 211}, {23, 21, 24, 60, 211}, {24, 20, 25, 60, 281}, {25, 10, 26, 61, 321},
    {26, 21, 27, 60, 320}, {28, 21, 29, 64, 340}, {29, 10, 30, 60, 66},  {30, 21, 31, 60, 211},
}};

// The common part of every shot constructor: class 9, model, state, speed, deflection 50, life,
// type row, bit 3 cleared and bit 29 set, placed, act_life = max_life.
uint16_t make_shot(World& world, uint16_t slot, uint8_t model, const Vn2ShotKind& row, uint16_t x, uint16_t y,
                   int16_t z) {
  Entity& e = thing(world.g, slot);
  e.class64 = kClassShot;
  e.model65 = model;
  e.f70 = row.state;
  e.f126 = row.speed;
  e.f128 = row.speed;
  e.f140 = 50;
  e.max_life = row.life;
  e.type_row = row.type_row;
  e.flags = (e.flags & ~kEntMail) | kEntVn2Shot;
  place_thing(world, slot, x, y, z);
  Entity& placed = thing(world.g, slot);
  // act_life counts from the full life of the row; a shot of kind 9 starts at 9, one of kind 2 at
  // 21.
  placed.act_life = static_cast<int32_t>(placed.max_life);
  return slot;
}

// The fixed-kind constructors' sprite: set_vn2_sprite's extents with a frame count of 1.
void set_fixed_shot_sprite(World& world, uint16_t slot, uint16_t sprite) {
  // Read before set_vn2_sprite, so that with the fix off the slot keeps the frame count it had
  // before the sprite was set.
  const uint8_t frames = thing(world.g, slot).frames89;
  set_vn2_sprite(world, slot, sprite);
  Entity& e = thing(world.g, slot);
  e.frames89 = fix_on(Fix::VN2_FRAMES89) ? 1 : frames;
}

// The kind must have a row in the table, which the assertion enforces; an empty result therefore
// means that no slot was free.
std::optional<uint16_t> spawn_fixed_kind(World& world, uint8_t kind, uint16_t x, uint16_t y, int16_t z) {
  const auto row = vn2_shot_kind(kind);
  RUV_ASSERT(row.has_value());
  const auto slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  make_shot(world, *slot, kind, *row, x, y, z);
  set_fixed_shot_sprite(world, *slot, row->sprite);
  return slot;
}

// The target point of the attack family: a live seat's position, or a live entity's x, y, z.
std::optional<Position> resolve_attack_target(const World& world, uint16_t target, const TickContext& context) {
  // Seat ids are tested first, because such an id stands for a player and must not be used as an
  // index into the entities.
  if (const auto seat = vn2_seat_of_id(world, target)) {
    if (seat_thing_dead(world, context, *seat)) return std::nullopt;
    const SeatPoint p = seat_position(world, context, *seat);
    return Position{static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), p.z};
  }
  if (target == 0 || target >= world.g.ent.size()) return std::nullopt;
  const Entity& e = world.g.ent[target];
  // Only a negative act_life rules an entity out here; one at exactly 0 can still be targeted.
  if (e.class64 == 0 || e.act_life < 0 || (e.flags & kEntHidden) != 0) return std::nullopt;
  return Position{static_cast<int16_t>(e.x), static_cast<int16_t>(e.y), e.z};
}

// Takes source_z apart from the attacker so that the pitch can start from another height than the
// attacker's z.
void finish_attack(World& world, uint16_t shot, uint16_t attacker, uint16_t target, Position point,
                   int16_t source_z) {
  orient_shot(world, shot, attacker, target, point, source_z);
  set_seat_alert_timer(world, target);
}

// Has to follow the spawn, because it replaces the type row that the kind table put there.
void set_impact(Entity& shot, uint8_t f68, uint8_t f69, uint8_t type_row, uint16_t damage) {
  shot.f68 = f68;
  shot.f69 = f69;
  shot.type_row = type_row;
  shot.f44 = damage;
}

// f84 is the vertical extent, so the result is the top of the attacker.
int16_t muzzle(const Entity& e) { return narrow_i16(e.z + e.f84); }

// The creature shots of models 20 and 21: their own allocation, speed 394, life 19.
std::optional<uint16_t> spawn_creature_shot(World& world, uint8_t model, uint8_t state, uint16_t sprite, uint16_t x,
                                            uint16_t y, int16_t z) {
  // Neither the deflection f140 nor the type row is set here, unlike in make_shot; the callers
  // supply the type row through set_impact.
  const auto slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassShot;
  e.model65 = model;
  e.f70 = state;
  e.f126 = 394;
  e.f128 = 394;
  e.max_life = 19;
  e.flags = (e.flags & ~kEntMail) | kEntVn2Shot;
  place_thing(world, *slot, x, y, z);
  Entity& placed = thing(world.g, *slot);
  placed.act_life = static_cast<int32_t>(placed.max_life);
  set_fixed_shot_sprite(world, *slot, sprite);
  return slot;
}

}  // namespace

std::optional<Vn2ShotKind> vn2_shot_kind(uint8_t kind) {
  for (const ShotKindEntry& r : kShotKinds)
    if (r.kind == kind) return Vn2ShotKind{r.life, 384, r.state, r.type_row, r.sprite};
  return std::nullopt;
}

// Unlike the fixed kinds, an unknown kind is a normal input and gives none, before a slot is
// taken.
std::optional<uint16_t> spawn_vn2_shot(World& world, uint8_t kind, uint16_t x, uint16_t y, int16_t z) {
  const auto row = vn2_shot_kind(kind);
  if (!row) return std::nullopt;
  const auto slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  make_shot(world, *slot, kind, *row, x, y, z);
  Entity& e = thing(world.g, *slot);
  // Holds until the shot is oriented, since orient_shot writes f66 again from the target.
  if (kind == 1) e.f66 = 10;
  set_vn2_sprite(world, *slot, row->sprite);
  if (kind == 1 || kind == 17) {
    // Enlarges the extents that set_vn2_sprite has just stored, so it has to come after that call.
    // An f84 of 30 becomes 75 for kind 1 and 60 for kind 17.
    e.f80 = narrow_u16(e.f80 * 2u);
    e.f82 = e.f80;
    e.f84 = kind == 1 ? narrow_u16((5u * e.f84) >> 1) : narrow_u16(2u * e.f84);
  }
  return slot;
}

std::optional<uint16_t> spawn_shot_kind0(World& world, uint16_t x, uint16_t y, int16_t z) {
  return spawn_fixed_kind(world, 0, x, y, z);
}
std::optional<uint16_t> spawn_shot_kind3(World& world, uint16_t x, uint16_t y, int16_t z) {
  return spawn_fixed_kind(world, 3, x, y, z);
}
std::optional<uint16_t> spawn_shot_kind9(World& world, uint16_t x, uint16_t y, int16_t z) {
  return spawn_fixed_kind(world, 9, x, y, z);
}
// Starts as kind 3 and swaps model, state and sprite. Life 21 and type row 60 are the same for
// both kinds, so they can stay.
std::optional<uint16_t> spawn_shot_kind26(World& world, uint16_t x, uint16_t y, int16_t z) {
  const auto slot = spawn_shot_kind3(world, x, y, z);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.model65 = 26;
  e.f70 = 27;
  set_fixed_shot_sprite(world, *slot, 320);
  return slot;
}

// Does not go through make_shot: kEntVn2Shot, the deflection and the type row are left untouched,
// and the extents are worked out here.
std::optional<uint16_t> spawn_vn2_arrow(World& world, uint16_t x, uint16_t y, int16_t z) {
  const auto slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassShot;
  e.model65 = 13;
  e.f70 = 13;
  e.f126 = 384;
  e.f128 = 384;
  e.max_life = 13;
  e.flags &= ~kEntMail;
  place_thing(world, *slot, x, y, z);
  Entity& a = thing(world.g, *slot);
  a.act_life = static_cast<int32_t>(a.max_life);
  const SpriteExtent size = vn2_sprite_size(world.g.assets, 195);
  a.type86 = 195;
  a.frame88 = 0;
  if (fix_on(Fix::VN2_FRAMES89)) a.frames89 = 1;
  // f78 is half of the unrounded height, while width and height lose their lowest bit: a 15 by 31
  // sprite gives f78 = 15, f80 = 14 and f84 = 30.
  a.f78 = static_cast<uint16_t>(size.second / 2);
  a.f80 = static_cast<uint16_t>(size.first & ~1u);
  a.f82 = a.f80;
  a.f84 = static_cast<uint16_t>(size.second & ~1u);
  if (arrow_volley_trace())
    platform::trace_line("DIG4 arrow slot=" + std::to_string(*slot) + " at (" + std::to_string(x) + "," +
                         std::to_string(y) + "," + std::to_string(z) + ")");
  return slot;
}

// Copies the owner id and f146 from the source, then sets yaw f30, pitch f32 and the class and
// model of the target. Position and speed stay as they are, so the shot has to be placed before.
void orient_shot(World& world, uint16_t shot, uint16_t source, uint16_t target, Position point, int16_t source_z) {
  const Entity& q = thing(world.g, source);
  Entity& s = thing(world.g, shot);
  s.id24 = q.id24;
  // Narrowing to 16 bits takes the short way round the wrapping map: from x = 0xFF00 to 0x0100 the
  // result is +512, not -65024.
  const int16_t dx = narrow_i16(point.x - q.x);
  const int16_t dy = narrow_i16(point.y - q.y);
  s.f30 = atan2_2048(dx, dy);
  // Added as unsigned, because two gaps of -32768 square to 2^30 each and their sum of 2^31 does
  // not fit a signed 32-bit value.
  const uint32_t sq = static_cast<uint32_t>(int32_t{dx} * dx) + static_cast<uint32_t>(int32_t{dy} * dy);
  const auto d = static_cast<int32_t>(isqrt(sq));
  s.f32 = atan2_2048(narrow_i16(source_z - point.z), narrow_i16(-d));
  s.f146 = q.f146;
  // A seat has no entity to take class and model from, so 3 and 0 stand in; an id beyond the pool
  // gets the same pair and is never used as an index.
  if (vn2_seat_of_id(world, target) || target >= world.g.ent.size()) {
    s.f66 = 3;
    s.f67 = 0;
  } else {
    const Entity& t = world.g.ent[target];
    s.f66 = t.class64;
    s.f67 = t.model65;
  }
}

void aim_shot_at_target(World& world, uint16_t shot, uint16_t source, uint16_t target, Position point) {
  orient_shot(world, shot, source, target, point, thing(world.g, source).z);
}

// The target point is resolved once, so the five shots share one aim and differ in yaw alone. The
// outer ones turn 226 of 2048 steps, about 40 degrees, to each side.
bool fire_fan_shots(World& world, uint16_t attacker, uint16_t target, const TickContext& context) {
  const auto point = resolve_attack_target(world, target, context);
  if (!point) return false;
  static constexpr std::array<int16_t, 5> kOffsets{-226, -113, 0, 113, 226};
  bool made = false;
  for (const int16_t offset : kOffsets) {
    const Entity& a = thing(world.g, attacker);
    const auto shot = spawn_shot_kind0(world, a.x, a.y, narrow_i16(a.z + 200));
    // A full pool costs single shots, not the whole fan: the attack succeeds as soon as one of the
    // five exists.
    if (!shot) continue;
    made = true;
    set_impact(thing(world.g, *shot), 10, 0, 61, 800);
    // The shot starts 200 above the attacker, but its pitch is worked out from the attacker's own
    // z.
    orient_shot(world, *shot, attacker, target, *point, thing(world.g, attacker).z);
    Entity& s = thing(world.g, *shot);
    // A yaw of 100 with offset -226 sums to 65410 in 16 bits. The mask makes that 1922, the same
    // direction within 0 to 2047; with the fix on, the unmasked 65410 is stored.
    const auto sum = static_cast<uint16_t>(s.f30 + static_cast<uint16_t>(offset));
    s.f30 = fix_on(Fix::VN2_FAN_YAW_UNMASKED) ? sum : static_cast<uint16_t>(sum & 2047u);
  }
  if (made) set_seat_alert_timer(world, target);
  return made;
}

// Spawns at the attacker's top but aims from its z. A dead target or a full pool returns false
// before the alert timer is touched.
bool fire_creature_bolt(World& world, uint16_t attacker, uint16_t target, const TickContext& context) {
  const auto point = resolve_attack_target(world, target, context);
  if (!point) return false;
  const Entity& a = thing(world.g, attacker);
  const auto shot = spawn_shot_kind0(world, a.x, a.y, muzzle(a));
  if (!shot) return false;
  set_impact(thing(world.g, *shot), 10, 0, 65, 500);
  finish_attack(world, *shot, attacker, target, *point, thing(world.g, attacker).z);
  return true;
}

bool fire_arrow_at(World& world, uint16_t attacker, uint16_t target, const TickContext& context) {
  const auto point = resolve_attack_target(world, target, context);
  if (!point) return false;
  const Entity& a = thing(world.g, attacker);
  const auto shot = spawn_vn2_arrow(world, a.x, a.y, muzzle(a));
  if (!shot) return false;
  const Entity& attacker_now = thing(world.g, attacker);
  Entity& s = thing(world.g, *shot);
  // Attackers with a nonzero f144 hit half as hard again.
  s.f44 = attacker_now.f144 != 0 ? 600 : 400;
  // The arrow's sprite is the archer's own (203), with the arrow's extents rule.
  const SpriteExtent size = vn2_sprite_size(world.g.assets, 203);
  // Index 203 needs at least 204 entries in the size table. A shorter one gives width 0 and height
  // 60, hence f78 = 30 and f84 = 60.
  const bool known = world.g.assets.vn2_sprite_sizes.size() >= 204;
  const uint16_t w = known ? size.first : 0, h = known ? size.second : 60;
  s.type86 = 203;
  s.frame88 = 0;
  if (fix_on(Fix::VN2_FRAMES89)) s.frames89 = 1;
  s.f78 = static_cast<uint16_t>(h / 2);
  s.f80 = static_cast<uint16_t>(w & ~1u);
  s.f82 = s.f80;
  s.f84 = static_cast<uint16_t>(h & ~1u);
  finish_attack(world, *shot, attacker, target, *point, attacker_now.z);
  return true;
}

bool fire_creature_shot_b(World& world, uint16_t attacker, uint16_t target, const TickContext& context) {
  const auto point = resolve_attack_target(world, target, context);
  if (!point) return false;
  const Entity& a = thing(world.g, attacker);
  const auto shot = spawn_creature_shot(world, 20, 21, 196, a.x, a.y, muzzle(a));
  if (!shot) return false;
  // Also provides the type row, which spawn_creature_shot leaves open.
  set_impact(thing(world.g, *shot), 10, 65, 65, 780);
  finish_attack(world, *shot, attacker, target, *point, thing(world.g, attacker).z);
  return true;
}

bool fire_creature_shot_c(World& world, uint16_t attacker, uint16_t target, const TickContext& context) {
  const auto point = resolve_attack_target(world, target, context);
  if (!point) return false;
  const Entity& a = thing(world.g, attacker);
  const auto shot = spawn_creature_shot(world, 21, 22, 319, a.x, a.y, narrow_i16(a.z + 128));
  if (!shot) return false;
  Entity& s = thing(world.g, *shot);
  // Fixed extents replace those of sprite 319, so they must be written after the spawn has set the
  // sprite.
  s.f80 = 256;
  s.f82 = 256;
  s.f84 = 512;
  set_impact(s, 10, 66, 65, 780);
  finish_attack(world, *shot, attacker, target, *point, thing(world.g, attacker).z);
  return true;
}

bool fire_heavy_shot(World& world, uint16_t attacker, uint16_t target, const TickContext& context) {
  const auto point = resolve_attack_target(world, target, context);
  if (!point) return false;
  const Entity& a = thing(world.g, attacker);
  const auto shot = spawn_shot_kind9(world, a.x, a.y, muzzle(a));
  if (!shot) return false;
  set_impact(thing(world.g, *shot), 10, 23, 64, 4000);
  const Entity& now = thing(world.g, attacker);
  // The shot leaves from the muzzle in both cases; the fix decides whether its pitch is measured
  // from there or from the attacker's z, which lies f84 lower.
  finish_attack(world, *shot, attacker, target, *point, fix_on(Fix::VN2_HEAVY9_MUZZLE_AIM) ? muzzle(now) : now.z);
  return true;
}

// More than a test: when the target is in range, it is also sent the attacker's f44 as damage, so
// a second call hits again.
bool target_within_3d_range(World& world, uint16_t attacker, uint16_t target, const TickContext& context,
                            uint32_t reach) {
  const auto point = resolve_attack_target(world, target, context);
  if (!point) return false;
  const Entity& a = thing(world.g, attacker);
  const int32_t dx = narrow_i16(point->x - a.x), dy = narrow_i16(point->y - a.y);
  // The height gap spans 17 bits: its square is taken, and the sum wraps, in unsigned 32 bits.
  const auto dz = static_cast<uint32_t>(int32_t{point->z} - a.z);
  const uint32_t s = static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy) + dz * dz;
  // The reach itself is already too far. Gaps of 1000, 200 and 100 sum to 1050000, whose whole
  // root is 1024: out of reach for 1024, within it for 1536. A sum of 0 passes whatever the reach.
  if (s != 0 && isqrt(s) >= reach) return false;
  post_seat_or_castle_mail(world, target, static_cast<int32_t>(a.f44), a.id24);
  return true;
}

bool target_within_1024(World& world, uint16_t attacker, uint16_t target, const TickContext& context) {
  return target_within_3d_range(world, attacker, target, context, 1024);
}
bool target_within_1536(World& world, uint16_t attacker, uint16_t target, const TickContext& context) {
  return target_within_3d_range(world, attacker, target, context, 1536);
}

// Takes seat ids and entity ids alike, testing for a seat first as the target lookup does.
void post_seat_or_castle_mail(World& world, uint16_t target, int32_t amount, uint16_t source) {
  if (const auto seat = vn2_seat_of_id(world, target)) {
    if (!seat_on_tile_record(world, *seat)) {
      post_mail_merge(world, MailTarget::player(*seat), amount, source);
    } else {
      // While the seat is on a tile record, the damage goes to the entity pinned for it and not to
      // the player's mailbox.
      post_mail_merge(world, MailTarget::thing_at(pinned_vaskel_slot(world.g, *seat)), amount, source);
    }
    return;
  }
  // An id naming no entity of the pool has no mailbox.
  if (target >= world.g.ent.size()) return;
  post_mail_merge(world, MailTarget::thing_at(target), amount, source);
}

// Accepts any target id and ignores those that are not seats, so attacks can call it unchecked. A
// repeated hit sets the timer back to 100 and does not add to it.
void set_seat_alert_timer(World& world, uint16_t player_id) {
  const auto seat = vn2_seat_of_id(world, player_id);
  if (!seat || *seat >= world.g.player_danger.size()) return;
  world.g.player_danger[*seat] = 100;
}

uint32_t vn2_launch_axis_flags(uint8_t spell, uint8_t flag_a, uint8_t flag_b) {
  switch (spell) {
    case 0: case 7: case 13: case 19: case 24:
      return 0x14000;
    case 9:
      return 0x12800;
    case 1:
      // The fix changes which flag decides. With both flags at 0 the result is 0x14000 with it and
      // 0x12800 without; with flag_a 0 and flag_b 1 both ways give 0x12800.
      if (fix_on(Fix::VN2_POSSES_AXIS_REACH_BY_SUBTYPE)) return flag_b == 1 ? 0x12800 : 0x14000;
      return flag_a == 0 ? 0x12800 : 0x14000;
    case 15: case 16: case 17: case 18: case 20: case 21: case 23: case 25:
      // Without the fix this group gets the same value as the default case.
      return fix_on(Fix::VN2_LAUNCH_AXIS_GROUND) ? 0x1001000 : 0x20000;
    default:
      return 0x20000;
  }
}

// False is possible only for spells 0 and 13, and only while the fix is on.
bool band_2a_present(uint8_t spell) {
  if (spell == 0 || spell == 13) return !fix_on(Fix::VN2_BAND_2A_ABSENCE);
  return true;
}

}  // namespace ruv::sim
