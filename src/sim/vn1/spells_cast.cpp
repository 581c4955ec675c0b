// The first game's spell casts and the castle ball of both games.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "sim/vn2/proj.hpp"
#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/spells.hpp"

namespace ruv::sim {
namespace {

constexpr uint8_t kNoSound = 0;

// The casting sound of each spell (0 = silent).
constexpr std::array<uint8_t, 24> kCastSound = {9,  25, 19, 40, 0, 0, 9,  15, 15, 15, 22, 9,
                                                0,  9,  0,  23, 15, 9, 9,  40, 9,  19, 0,  9};

constexpr uint16_t u16(int64_t v) { return static_cast<uint16_t>(v); }
constexpr int16_t i16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// Angles run 2048 to a full turn, so 512 is a quarter, and the mask wraps any sum of angles. The
// tables use 65536 for 1, which is why vn1_cast_stamp shifts its products by 16.
int32_t sin_at(uint32_t a) { return SIN_TABLE[a & 2047u]; }
int32_t cos_at(uint32_t a) { return COS_TABLE[a & 2047u]; }

// The point one map cell to the side of the caster, or the caster's own (x, y) when the ground
// there lies above the pose.
std::pair<uint16_t, uint16_t> side_launch_point(const World& w, const CastPose& pose, uint32_t angle) {
  // Shifting by 8 leaves a distance of 256 units, one cell. Angle 0 points toward smaller y and
  // 512 toward larger x; the 16-bit casts wrap coordinates around.
  const uint16_t px = u16(pose.x + (sin_at(angle) >> 8));
  const uint16_t py = u16(pose.y - (cos_at(angle) >> 8));
  if (pose.z < terrain_height_at(w.g.t.height, px, py)) return {pose.x, pose.y};
  return {px, py};
}

// The set-up of one spell's shot.
struct CastShotRow {
  uint8_t spell = 0;
  uint8_t model = 0;
  uint8_t state = 0;
  uint32_t life = 0;
  uint8_t type = 0;
  uint16_t sprite = 0;
  bool size = false;    // the box of sprite 209
  bool common = false;  // f44 and f140 from the spell table (otherwise speed, tag and angles only)
  uint8_t pair_a = 0;   // detonation pair f68, f69 (0 = none)
  uint8_t pair_b = 0;
  std::optional<uint16_t> f44 = std::nullopt;
  std::optional<int32_t> f140 = std::nullopt;
  std::optional<uint8_t> f68 = std::nullopt;
  std::optional<uint8_t> f69 = std::nullopt;
  bool charge = true;
  bool destination = false;  // set_shot_destination
  int32_t stamp = 0;         // reach of the destination stamp (0 = none)
};

const CastShotRow* shot_row(uint8_t spell) {
  // Rows are found by their spell field, so their order is free. Literals that repeat the spell
  // table must follow it by hand: Lightning Storm's 606 is 20000 / 33 and Global Death's 742 is
  // 75000 / 101.
  static const std::array<CastShotRow, 14> rows = {{
      {.spell = 0, .model = 0, .state = 0, .life = 21, .type = 5, .sprite = 42, .common = true, .destination = true},
      {.spell = 3, .model = 1, .state = 1, .life = 10, .type = 2, .sprite = 209, .size = true, .common = true,
       .f68 = 10, .f69 = 12, .charge = false, .stamp = 10240},
      {.spell = 6, .model = 2, .state = 2, .life = 21, .type = 1, .sprite = 211, .common = true, .pair_a = 10,
       .pair_b = 15, .destination = true},
      {.spell = 7, .model = 3, .state = 3, .life = 21, .type = 1, .sprite = 76, .common = true, .f69 = 17,
       .stamp = 10240},
      {.spell = 8, .model = 4, .state = 4, .life = 21, .type = 1, .sprite = 210, .common = true, .pair_a = 10,
       .pair_b = 9, .destination = true},
      {.spell = 9, .model = 5, .state = 5, .life = 21, .type = 1, .sprite = 211, .common = true, .pair_a = 10,
       .pair_b = 11, .destination = true},
      {.spell = 11, .model = 7, .state = 7, .life = 21, .type = 1, .sprite = 213, .common = true, .f69 = 26,
       .charge = false, .stamp = 10240},
      {.spell = 13, .model = 8, .state = 8, .life = 21, .type = 4, .sprite = 214, .common = true, .f44 = 2000,
       .f69 = 25, .destination = true},
      {.spell = 15, .model = 9, .state = 9, .life = 9, .type = 4, .sprite = 216, .common = true, .f69 = 23,
       .stamp = 16384},
      {.spell = 17, .model = 11, .state = 11, .life = 21, .type = 1, .sprite = 281, .common = true, .pair_a = 10,
       .pair_b = 36, .destination = true},
      {.spell = 18, .model = 12, .state = 12, .life = 5, .type = 1, .sprite = 216, .f44 = 2000, .f140 = 606,
       .f68 = 9, .f69 = 9, .stamp = 16384},
      {.spell = 19, .model = 17, .state = 18, .life = 10, .type = 2, .sprite = 209, .size = true, .common = true,
       .f69 = 54, .destination = true},
      {.spell = 20, .model = 16, .state = 17, .life = 21, .f68 = 10, .f69 = 53, .stamp = 16384},
      {.spell = 22, .model = 18, .state = 19, .life = 21, .type = 5, .sprite = 42, .f44 = 7000, .f140 = 742,
       .f68 = 10, .f69 = 55, .stamp = 16384},
  }};
  // The substitution stays inside this lookup: cast_shot goes on using 23, so the shot's f140
  // comes from that spell's own table row, 600 / 3 = 200 against Fireball's 200 / 5 = 40.
  const uint8_t key = spell == 23 ? 0 : spell;  // Rapid Fireball fires a Fireball
  for (const CastShotRow& r : rows)
    if (r.spell == key) return &r;
  return nullptr;
}

void stamp_destination(Entity& e, const CastPose& pose, int32_t reach) {
  const SeatPoint d = vn1_cast_stamp(pose, reach);
  e.dest_x = d.x;
  e.dest_y = d.y;
  e.site_z = d.z;
}

// Hands the stored charge to the shot and empties the store, so a charge serves one shot. The mask
// keeps the index within eight entries.
void take_charge(World& w, uint8_t seat, Entity& e) {
  RUV_ASSERT(seat < w.g.human_seat.size());
  uint8_t& charge = w.wiz_charge[w.g.human_seat[seat] & 7u];
  e.f26 = charge;
  charge = 0;
}

void cast_shot(World& w, uint8_t seat, uint8_t spell, const CastPose& pose, uint8_t hand) {
  // The copy keeps the adjustments below out of the shared static table. shot_row returns null for
  // a spell without a row and the result is dereferenced directly, so each spell that reaches the
  // default case of cast_vn1_spell needs one.
  CastShotRow r = *shot_row(spell);
  const bool wall_verb = w.g.verbs[Verb::TargetingVerb] == 2;
  const bool expansion = w.game == GameId::vn1uf;
  // Fills in the type and sprite that the row leaves out. 192 and 98 are the two tables' price
  // over recharge, 5000 / 26 and 5000 / 51.
  if (spell == 20) {
    r.type = wall_verb ? 2 : 5;
    r.sprite = wall_verb ? 76 : 42;
    r.f44 = expansion ? 5000 : 24464;
    r.f140 = expansion ? 192 : 98;
    r.stamp = wall_verb ? 10240 : 16384;
  }
  if (spell == 7 && !fix_on(Fix::VN1_METEOR_DEST_STAMP)) r.stamp = 0;
  if (spell == 22 && !fix_on(Fix::VN1_BOLT_DEST_STAMP)) r.stamp = 0;
  const bool duel_exact = spell == 11 && fix_on(Fix::VN1_DUEL_DART_EXACT);
  if (spell == 11 && !duel_exact) {
    r.stamp = 0;
    r.f44 = 200;
  }

  // Hand 1 works out to the heading plus 512 and hand 0 to plus 1536, so the two hands launch from
  // opposite sides.
  const uint32_t angle = pose.angle_a + 512u + 1024u * (1u - (hand & 1u));
  const auto [x, y] = side_launch_point(w, pose, angle);
  const std::optional<uint16_t> made =
      spawn_shot(w, r.model, r.state, x, y, i16(pose.z + 100), 384, r.life, r.type, r.sprite);
  // Without a shot the cast ends before take_charge, so the stored charge survives.
  if (!made) return;
  Entity& e = thing(w.g, *made);

  if (r.size) {
    e.frame88 = 0;
    e.frames89 = 1;
    const auto& sizes = w.g.assets.sprite_sizes;
    const SpriteExtent wh = sizes.size() >= 210 ? sizes[209] : SpriteExtent{180, 150};
    e.f78 = static_cast<uint16_t>(wh.second / 2);
    e.f80 = e.f82 = static_cast<uint16_t>(wh.first & ~1u);
    e.f84 = static_cast<uint16_t>(wh.second & ~1u);
    e.type86 = 209;
  }
  if (!duel_exact) e.f126 = i16(e.f126 + pose.word);
  RUV_ASSERT(seat < w.g.human_tag.size());
  e.id24 = w.g.human_tag[seat];
  e.f30 = pose.angle_a;
  e.f32 = pose.angle_b;
  if (r.common) {
    const SpellRowVn1& row = vn1_spell_row(w.game, spell);
    e.f44 = static_cast<uint16_t>(std::min(row.duration, 65535));
    e.f140 = row.cost / std::max<int32_t>(row.recharge, 1);
    if (spell == 17) {
      if (const auto allowed = castle_bolt_allowance(w, 0, static_cast<uint32_t>(row.cost)))
        e.f44 = static_cast<uint16_t>(*allowed);
    }
  }
  // Row overrides come after the table values and win: Steal Mana's f44 ends as 2000, not the
  // table's 100.
  if (r.f44) e.f44 = *r.f44;
  if (r.f140) e.f140 = *r.f140;
  if (r.f68) e.f68 = *r.f68;
  if (r.f69) e.f69 = *r.f69;
  // Possess carries a fixed 200 in f26 and discards the stored charge. Its row has charge off,
  // since take_charge below would otherwise overwrite the 200 with 0.
  if (spell == 3) {
    e.f66 = 10;
    e.f26 = 200;
    w.wiz_charge[w.g.human_seat[seat] & 7u] = 0;
  }
  if (r.pair_a != 0 && fix_on(Fix::VN1_EMIT_DETONATION_PAIR)) {
    e.f68 = r.pair_a;
    e.f69 = r.pair_b;
  }
  if (r.charge) take_charge(w, seat, e);
  if (r.destination) set_shot_destination(w, *made, pose.x, pose.y, pose.z, pose.angle_a, pose.angle_b, spell);
  if (r.stamp != 0) stamp_destination(e, pose, r.stamp);
  w.item_changed = 1;
}

float cell_of(int32_t v) { return static_cast<float>(v) / 256.0f; }

// With a castle, casts alternate: an unmarked one saves the caster's position and targets the
// castle, the next targets the saved point and clears the mark. Without a castle the target is a
// random point. The move is only requested here, through pending_teleport, stop_request and
// warp_row.
void cast_teleport(World& w, uint8_t seat, uint16_t token, const CastPose& pose) {
  RUV_ASSERT(seat < w.player.size() && seat < w.pending_teleport.size() && seat < w.stop_request.size() &&
             seat < w.warp_row.size());
  Entity& t = thing(w.g, token);
  SeatRecord& rec = w.player[seat];
  PendingTeleport& row = w.pending_teleport[seat];
  const bool save_axis = fix_on(Fix::VN1_TELEPORT_SAVE_AXIS);
  const auto forget_point = [&] {
    rec.teleport_tag = 0;
    rec.teleport_x = rec.teleport_y = 0;
    rec.teleport_z = 0;
  };
  const SeatSlot castle = seat_castle_thing(w, seat);
  if (castle.ok) {
    // With the fix on, the saved point lives in the token and a nonzero site_z is the mark;
    // otherwise it lives in the seat record and bit 0 of teleport_tag is the mark.
    const bool marked = save_axis ? t.site_z != 0 : (rec.teleport_tag & 1u) != 0;
    if (marked) {
      // The point must be copied before forget_point runs, as that zeroes the record fields it may
      // come from.
      const SeatPoint back = save_axis ? SeatPoint{t.dest_x, t.dest_y, t.site_z}
                                       : SeatPoint{rec.teleport_x, rec.teleport_y, rec.teleport_z};
      forget_point();
      row = PendingTeleport{cell_of(back.x), cell_of(back.y), 1, cell_of(back.z)};
      if (save_axis) t.site_z = 0;
    } else {
      rec.teleport_tag = 1;
      rec.teleport_x = pose.x;
      rec.teleport_y = pose.y;
      rec.teleport_z = pose.z;
      if (save_axis) {
        t.dest_x = pose.x;
        t.dest_y = pose.y;
        t.site_z = pose.z;
      }
      const Entity& c = thing(w.g, castle.slot);
      row = PendingTeleport{cell_of(c.x), cell_of(c.y), 1, cell_of(c.z)};
    }
  } else {
    forget_point();
    // A random angle from 0 to 2047 and a shift by 2 put the target 65536 / 4 = 16384 units away,
    // which is 64 cells, with 16-bit wrapping.
    const uint32_t a = step_thing_rand(w.g, token) & 2047u;
    const uint16_t tx = u16(pose.x + (sin_at(a) >> 2));
    const uint16_t ty = u16(pose.y - (cos_at(a) >> 2));
    row.state = 0;
    row.x = cell_of(tx);
    row.y = cell_of(ty);
    if (save_axis) {
      t.site_z = 0;
      const bool hop = fix_on(Fix::VN1_TELEPORT_HOP_IN_PLACE);
      t.dest_x = hop ? tx : pose.x;
      t.dest_y = hop ? ty : pose.y;
    }
  }
  w.stop_request[seat] = 1;
  w.warp_row[seat] = OptPair16{1, token, 0};
}

void cast_acceleration(World& w, uint8_t seat, uint8_t spell) {
  RUV_ASSERT(seat < w.player.size());
  SeatRecord& rec = w.player[seat];
  // The two accelerations exclude each other: starting one clears f26 of the other's token, if the
  // seat owns it.
  const uint16_t opposite = rec.ring_tokens[spell == 2 ? 21 : 2];
  if (opposite != 0) thing(w.g, opposite).f26 = 0;
  rec.accel_dir = spell == 2 ? 1 : 0xFF;
}

// The scan of the castle-register switch: the seat's first visible castle, found only from level 1.
SeatSlot scanned_seat_castle(const World& w, uint8_t seat) {
  RUV_ASSERT(seat < w.g.human_tag.size());
  const uint16_t tag = w.g.human_tag[seat];
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    const Entity& e = w.g.ent[i];
    // The first match decides, even at level 0: the result then carries the slot but is not ok,
    // and later castles are not examined.
    if (e.class64 == kClassWizard && e.model65 == 2 && e.id24 == tag && (e.flags & kEntHidden) == 0)
      return {e.f26 >= 1, static_cast<uint16_t>(i)};
  }
  return {};
}

// Levels 0 to 5 are their own tier and 6 up to 0x7FFE share tier 6. The unsigned cast makes
// negative levels large, so -1 becomes 65535 and, like 0x7FFF, gives tier 0.
uint8_t castle_tier(int16_t level) {
  const auto v = static_cast<uint16_t>(level);
  if (v <= 5) return static_cast<uint8_t>(v);
  return v < 0x7FFF ? 6 : 0;
}

// Keeps one register per owner tag, created on first use, and overwrites its entry for the
// castle's current tier; having no castle counts as tier 0.
void record_castle_ladder(World& w, uint8_t seat, std::optional<uint16_t> castle) {
  const uint16_t tag = w.g.human_tag[seat];
  const auto& spells = w.g.assets.spells;
  if (tag == 0 || spells.size() < 3) return;
  const uint8_t tier = castle ? castle_tier(thing(w.g, *castle).f26) : 0;
  RUV_ASSERT(seat < w.vn2_book.books.size());
  const int lvl = std::min<int>(w.vn2_book.books[seat].level[2], 2);
  const auto& slot = spells[2].levels[static_cast<size_t>(lvl)];
  // Four bytes, lowest first, form a signed amount that is then clamped to a byte: 44, 1, 0, 0
  // reads as 300 and is stored as 255.
  const auto amount = static_cast<int32_t>(uint32_t{slot[0]} | uint32_t{slot[1]} << 8 | uint32_t{slot[2]} << 16 |
                                           uint32_t{slot[3]} << 24);
  const auto value = static_cast<uint8_t>(std::clamp<int32_t>(amount, 0, 255));
  const auto limit = static_cast<uint8_t>(std::max<int8_t>(static_cast<int8_t>(slot[24]), 0));
  auto& reg = w.g.vn2_castle_research;
  auto it = std::find_if(reg.begin(), reg.end(), [&](const CastleLadderRegister& r) { return r.owner == tag; });
  if (it == reg.end()) it = reg.insert(reg.end(), CastleLadderRegister{tag, {}, {}});
  it->value[tier] = value;
  it->kind[tier] = limit;
}

}  // namespace

// Splits the reach by pitch into a level part and a drop, then turns the level part along the
// heading. Pitch 512 puts all of it into the drop, while pitch 0 skips the split and keeps the
// full reach level. The products are 32-bit and the table factors go up to 65536, so reach must
// stay below 32768.
SeatPoint vn1_cast_stamp(const CastPose& pose, int32_t reach) {
  const uint32_t p = pose.angle_b & 2047u;
  const uint32_t h = pose.angle_a & 2047u;
  int32_t across = reach;
  int32_t drop = 0;
  if (p != 0) {
    across = (cos_at(p) * reach) >> 16;
    drop = (sin_at(p) * reach) >> 16;
  }
  return SeatPoint{u16(pose.x + ((sin_at(h) * across) >> 16)), u16(pose.y - ((cos_at(h) * across) >> 16)),
                   i16(pose.z - drop)};
}

void cast_vn1_spell(World& world, uint8_t seat, uint8_t spell, uint16_t token, const CastPose& pose, uint8_t hand) {
  if (spell > 23) return;
  if (kCastSound[spell] != kNoSound) request_seat_sound(world, seat, kCastSound[spell]);
  switch (spell) {
    // Nothing is launched for these. Of the five only Heal has a sound here; their lasting effects
    // belong to cast_from_spell_tokens.
    case 1: case 4: case 5: case 12: case 14: return;
    case 2: case 21: cast_acceleration(world, seat, spell); return;
    case 10: cast_teleport(world, seat, token, pose); return;
    case 16: cast_castle_ball(world, seat, pose, hand, 0, 0); return;
    default: cast_shot(world, seat, spell, pose, hand); return;
  }
}

// Binds the ball to the castle found for the seat, or aims it at open ground when there is none.
// The stored charge and the castle ladder are touched only after the spawn succeeds, so a false
// result leaves both as they were.
bool cast_castle_ball(World& world, uint8_t seat, const CastPose& pose, uint8_t hand, uint8_t with_token,
                      uint16_t token) {
  World& w = world;
  const bool second = is_vn2(w.game);
  const SeatSlot found = fix_on(Fix::CASTLE_BIND_REGISTER) ? seat_castle_thing(w, seat) : scanned_seat_castle(w, seat);
  const std::optional<uint16_t> castle = found.ok ? std::optional<uint16_t>(found.slot) : std::nullopt;

  uint16_t x = pose.x, y = pose.y;
  // In the first game, a nonzero rule option 6 outside strict mode launches from the caster's own
  // position instead of the hand's side.
  if (second || w.rule_options[6] == 0 || w.strict_retail != 0) {
    const uint32_t angle = pose.angle_a + ((hand & 1u) != 0 ? 512u : 1536u);
    std::tie(x, y) = side_launch_point(w, pose, angle);
  }
  const int16_t z = i16(pose.z + 100);
  const std::optional<uint16_t> made =
      second ? spawn_vn2_shot(w, 10, x, y, z) : spawn_shot(w, 10, 10, x, y, z, 384, 21, 1, 18);
  if (!made) return false;
  if (castle_pin_trace()) {
    const std::string bound = castle ? "Some(" + std::to_string(*castle) + ")" : "None";
    std::fprintf(stderr, "[pin] t=%llu cast_castle: ball=%u at (%u,%u,%d) bound=%s speed=%u pitch=%u\n",
                 static_cast<unsigned long long>(trace_tick()), unsigned{*made}, unsigned{x}, unsigned{y}, int{z},
                 bound.c_str(), unsigned{pose.word}, unsigned{pose.angle_b});
  }

  const uint32_t heading = pose.angle_a;
  // The shift by 4 gives 4096 units, 16 cells, along the heading; pitch plays no part.
  const uint16_t dest_x = castle ? thing(w.g, *castle).x : u16(pose.x + (sin_at(heading) >> 4));
  const uint16_t dest_y = castle ? thing(w.g, *castle).y : u16(pose.y - (cos_at(heading) >> 4));

  // The default 9 equals what a token at the table price yields, 1000 / 101 rounded down. A live
  // token with another price in f136 gives its own quotient.
  int16_t level = 9;
  RUV_ASSERT(seat < w.player.size());
  const uint16_t ring = w.player[seat].ring_tokens[16];
  if (const Entity* t = ring != 0 ? find_thing(w.g, ring) : nullptr;
      t != nullptr && t->class64 == kClassVn1Spell && (t->flags & kEntHidden) == 0 && t->f136 > 0)
    level = static_cast<int16_t>(t->f136 / 101);

  Entity& ball = thing(w.g, *made);
  ball.f126 = i16(ball.f126 + pose.word);
  RUV_ASSERT(seat < w.g.human_tag.size());
  ball.id24 = w.g.human_tag[seat];
  ball.f30 = pose.angle_a;
  ball.f32 = pose.angle_b;
  ball.f44 = 10000;
  ball.f140 = level;

  const bool stamp_bound =
      second ? !fix_on(Fix::VN2_BALL_UPGRADE_AXIS_ABSENCE) : !fix_on(Fix::VN1_CASTLE_UPGRADE_BALL_NO_DEST);
  // Founding a castle always needs the destination. With a castle bound, it is written only while
  // that game's fix is off.
  if (!castle || stamp_bound) {
    ball.dest_x = dest_x;
    ball.dest_y = dest_y;
  }
  if (castle) {
    ball.f146 = *castle;
    ball.f68 = 10;
    ball.f69 = 43;
  } else {
    ball.f68 = 3;
    ball.f69 = 2;
  }
  if (!castle && (second || fix_on(Fix::VN1_BOLT_DEST_STAMP)))
    ball.site_z = static_cast<int16_t>(terrain_height_at(w.g.t.height, dest_x, dest_y));
  // Must follow the general f44 and f140 assignments, because the second game's token replaces
  // both.
  if (second && (with_token & 1u) != 0) {
    const Entity& t = thing(w.g, token);
    ball.f40 = token;
    ball.f44 = fix_on(Fix::VN2_BALL_TOKEN_2A_HOME) ? t.f30 : t.f44;
    ball.f140 = t.f140;
  }
  take_charge(w, seat, ball);
  if (second) record_castle_ladder(w, seat, castle);
  w.item_changed = 1;
  return true;
}

}  // namespace ruv::sim
