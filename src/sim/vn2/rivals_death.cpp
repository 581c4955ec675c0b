// The non-alive states of a second-game rival wizard: the fall (with its landing), the wait while
// dead at a standing castle, the respawn there, and the banished corpse.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "sim/engine/fixes.hpp"
#include "sim/engine/messages.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/wizard_names.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn1/wizard_mana.hpp"
#include "sim/vn2/cave.hpp"
#include "sim/vn2/latch.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/rivals.hpp"
#include "sim/vn2/rivals_common.hpp"
#include "sim/vn2/spells.hpp"
#include "sim/vn2/tokens.hpp"

namespace ruv::sim {
namespace {

constexpr uint32_t kRv2dRecycleMask = 0x20000;
constexpr uint32_t kRv2dPuffMark = 0x80;
constexpr uint32_t kRv2dDroppedToken = 1;  // a token's flag bit 0, cleared when it is dropped

// Clamps to the int16_t range instead of wrapping, so a height of 40000 becomes 32767 and not a
// large negative value.
int16_t rv2d_sat16(int64_t v) {
  return static_cast<int16_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// d along a 16.16 table value, shifted right 16 (floor).
int64_t rv2d_along(int64_t d, int32_t table) { return (d * table) >> 16; }

// (x, y) moved d along heading h: x gains d sin h, y loses d cos h, both wrapping at 16 bits.
void rv2d_push(uint16_t& x, uint16_t& y, int64_t d, uint32_t heading) {
  // The tables hold 2048 steps to a full turn, so the mask lets callers pass a sum beyond it:
  // heading 2000 plus a quarter turn of 512 is 2512, which reads entry 464.
  const size_t h = heading & 2047u;
  x = static_cast<uint16_t>(x + static_cast<uint64_t>(rv2d_along(d, SIN_TABLE[h])));
  y = static_cast<uint16_t>(y - static_cast<uint64_t>(rv2d_along(d, COS_TABLE[h])));
}

// Coordinates are unsigned 16-bit here, while Position wants them signed; the casts keep the bits.
uint64_t rv2d_pack(uint16_t x, uint16_t y, int16_t z) {
  return pack_position(Position{static_cast<int16_t>(x), static_cast<int16_t>(y), z});
}

std::vector<uint16_t> rv2d_seat_vaskels(const World& w) {
  return collect_vn2_seat_vaskels(w, 0, static_cast<uint8_t>(seat_count(w)));
}

// The duel partner's position while it lives: a seat by its life and place, any other id by its
// entity's act_life (none outside the pool).
std::optional<SeatPoint> rv2d_live_partner(const World& w, uint16_t id) {
  if (const auto seat = seat_of_tag(w, id)) {
    // Life 0 still counts as alive; a partner is refused once its life is negative.
    if (seat_life_mirrored(w, *seat) < 0) return std::nullopt;
    return seat_point(w, *seat);
  }
  const Entity* p = find_thing(w.g, id);
  if (p == nullptr || p->act_life < 0) return std::nullopt;
  return SeatPoint{p->x, p->y, p->z};
}

// The falling rival's pull toward its duel partner; the point (x, y, z) is where the fall heads.
void rv2d_tether(World& w, size_t ri, uint16_t e, uint16_t& x, uint16_t& y, int16_t& z) {
  // Works like a spring with rest length duel_tether: it shifts the caller's x, y and z in place,
  // and leaves them alone when the duel is off, ends in this call, or the slack is small.
  RivalVn2& r = w.vn2_rivals[ri];
  if (!fix_on(Fix::VN2_RIVAL_DUEL_DEATH_TETHER) || (r.duel_on & 1u) == 0) return;
  const uint16_t duel = r.book.tokens[kSpellDuel];
  std::optional<SeatPoint> partner;
  // Without a duel token in a valid slot and with time left in f26, the partner stays empty and
  // the duel ends below.
  if (rv2::valid_slot(w, duel) && thing(w.g, duel).f26 != 0) partner = rv2d_live_partner(w, r.duel_partner);
  // These stand in when the spell table has fewer than 15 rows; otherwise the duel's level row
  // replaces both.
  int64_t reach = 5120, drain = std::min<uint8_t>(r.duel_level, 2);
  if (w.g.assets.spells.size() >= 15) {
    const SpellLevelRow row = vn2_level_row(w, kSpellDuel, std::min<uint8_t>(r.duel_level, 2));
    reach = row.amount;
    drain = std::clamp<int64_t>(static_cast<int8_t>(row.mode), 0, 2);  // the mode byte is signed
  }
  const Entity& wz = thing(w.g, e);
  const int64_t d = partner ? isqrt_distance_3d(rv2d_pack(wz.x, wz.y, wz.z), rv2d_pack(partner->x, partner->y, partner->z))
                            : 0;
  if (!partner || d >= reach) {
    r.duel_on = 0;
    return;
  }
  const int64_t slack = d - r.duel_tether;
  // With a rest length of 600, a distance of 1000 gives slack 400 and pull 50, while 2000 gives
  // 175, cut to 120. Closer than the rest length the pull is negative and pushes the rival away
  // from the partner.
  const int64_t pull = std::clamp<int64_t>(slack / 8, -120, 120);
  const uint16_t bearing = rv2::heading_to(wz.x, wz.y, partner->x, partner->y);
  if (drain != 0) apply_vn2_leech(w, r.duel_partner, static_cast<uint8_t>(drain));
  Entity& moved = thing(w.g, e);
  moved.f30 = static_cast<uint16_t>((moved.f30 + turn_toward_angle(moved.f30, bearing, 130)) & 2047);
  // Within this band slack / 8 truncates to 0, so there is nothing to pull; the leech and the turn
  // above have still been applied.
  if (slack >= -7 && slack <= 7) return;
  int64_t across = pull;
  // A non-zero f32 splits the pull into a level part and a height part. The falling tick zeroes
  // f32 just before the drift.
  if (moved.f32 != 0) {
    across = rv2d_along(pull, COS_TABLE[moved.f32 & 2047u]);
    z = static_cast<int16_t>(static_cast<uint16_t>(z) - static_cast<uint64_t>(rv2d_along(pull, SIN_TABLE[moved.f32 & 2047u])));
  }
  rv2d_push(x, y, across, bearing);
}

// The horizontal part of the fall: steps 2 to 7 (speed, momentum, knock-back, tether, cave walls).
void rv2d_drift(World& w, size_t ri, uint16_t e) {
  // Adds speed, strafe, knock-back and tether into one wanted position first, then probes the cave
  // once for the whole step. The entity moves to what the probe returns, not to the raw sum.
  RivalVn2& r = w.vn2_rivals[ri];
  {
    Entity& wz = thing(w.g, e);
    // The speed approaches r.speed by 16 a tick without stopping exactly on it: with a target of
    // 40 it goes from 32 to 48 and back to 32.
    const auto gap = static_cast<int16_t>(static_cast<uint16_t>(r.speed - wz.f126));
    if (gap > 0) wz.f126 = static_cast<int16_t>(wz.f126 + 16);
    else if (gap < 0) wz.f126 = static_cast<int16_t>(wz.f126 - 16);
  }
  const Entity& wz = thing(w.g, e);
  uint16_t x = wz.x, y = wz.y;
  int16_t z = wz.z;
  rv2d_push(x, y, wz.f126, wz.f30);
  // 512 is a quarter turn, so strafe moves the rival sideways to its heading.
  if (r.strafe != 0) rv2d_push(x, y, r.strafe, wz.f30 + 512u);
  if (r.knock_speed != 0) {
    // Decay starts from the capped value: a knock of 300 moves 128 this tick and leaves 124. A
    // negative knock is not capped and climbs toward 0 by 4.
    const int16_t k = std::min<int16_t>(r.knock_speed, 128);
    rv2d_push(x, y, k, r.knock_heading);
    const int32_t left = k > 0 ? k - 4 : k + 4;
    // A remainder under 4 is dropped, so the knock ends at exactly 0 and cannot swing round it: 7
    // would leave 3 and leaves 0.
    r.knock_speed = static_cast<int16_t>(std::abs(left) < 4 ? 0 : left);
  }
  rv2d_tether(w, ri, e, x, y, z);
  const Entity& now = thing(w.g, e);
  const MobTypeRow& row = rv2::row_of(now);
  const int32_t clearance = row[kMobClearance];
  const CaveProbeResult probe =
      probe_cave_cell(w, now.f84, clearance, rv2d_pack(now.x, now.y, now.z), rv2d_pack(x, y, z), 0);
  if (probe.ok != 0) {
    Entity& wz2 = thing(w.g, e);
    wz2.f30 = static_cast<uint16_t>((wz2.f30 + probe.turn) & 2047);
    const int32_t ground = terrain_height_at(w.g.t.height, probe.x, probe.y) + clearance;
    int32_t to_z = static_cast<int16_t>(probe.z);
    // The extra drop applies only above the resting height and may overshoot it, which is why the
    // ground check follows. The ceiling is looked up only when the height is not below ground.
    if (to_z > ground) to_z += row[kMobFallStep];
    if (to_z < ground) {
      to_z = ground;
    } else if (const auto ceiling = ceiling_height_at(w, probe.x, probe.y)) {
      to_z = std::min(to_z, *ceiling);
    }
    move_thing(w, e, probe.x, probe.y, rv2d_sat16(to_z));
    return;
  }
  // The probe refused the step, so the rival stays in place this tick unless the nudge is on.
  if (!fix_on(Fix::VN2_RIVAL_STUCK_NUDGE)) return;
  const uint32_t here = uint32_t{now.x} | uint32_t{now.y} << 16;
  if (under_cave_ceiling(w, now.f84, clearance, here, r.ceiling_latch, 0)) {
    r.ceiling_latch = 1;
    // Under a cave ceiling it is pushed 128 ahead at its present height, without another probe.
    // The latch is fed back into the next test and cleared once that test fails.
    uint16_t nx = now.x, ny = now.y;
    rv2d_push(nx, ny, 128, now.f30);
    move_thing(w, e, nx, ny, now.z);
  } else {
    r.ceiling_latch = 0;
  }
}

// The kill credit of the landing: the killer's wizard number, unless a class 10 model 67 thing
// (the volcano's blast) did it.
void rv2d_credit_kill(World& w, const RivalVn2& r, uint16_t killer) {
  // An id that finds no entity passes this test and is left to the seat lookup below.
  if (const Entity* k = find_thing(w.g, killer); k != nullptr && k->class64 == kClassEffect && k->model65 == 67) return;
  const auto kw = seat_of_wizard_thing(w, killer);
  // Both numbers index the tally, so each must be 0 to 7; a killer that is no wizard earns
  // nothing.
  if (!kw || *kw > 7 || r.wizard_number > 7) return;
  uint16_t& tally = w.kill_tally[*kw][r.wizard_number];
  tally = static_cast<uint16_t>(tally + 1);
  // The tally is kept by wizard number, and a human killer's seat counter is raised as well. That
  // counter stops at its maximum, while the 16-bit tally wraps.
  for (size_t s = 0; s < seat_count(w); ++s) {
    if (w.g.human_seat[s] != *kw) continue;
    if (s < w.g.kills.size() && w.g.kills[s] != std::numeric_limits<uint32_t>::max()) ++w.g.kills[s];
    break;
  }
}

// Drops each held token near the body and leaves the marker 1 in its book slot. The marker stops a
// second landing from dropping it again and tells rv2d_remint_tokens which spells to give back.
void rv2d_scatter_tokens(World& w, size_t ri, uint16_t e) {
  const Entity wz = thing(w.g, e);
  for (uint8_t s = 0; s < kVn2Spells; ++s) {
    uint16_t& slot = w.vn2_rivals[ri].book.tokens[s];
    const uint16_t t = slot;
    if (t == 0 || t == 1) continue;
    slot = 1;
    // A token slot beyond the pool names nothing to drop.
    if (t >= w.g.ent.size()) continue;
    // The three draws step the entity's own random state in the order x, y, life; reordering them
    // changes every later draw from it.
    const uint32_t r1 = step_thing_rand(w.g, e);
    const uint32_t r2 = step_thing_rand(w.g, e);
    const uint32_t r3 = step_thing_rand(w.g, e);
    Entity& token = thing(w.g, t);
    token.flags &= ~kRv2dDroppedToken;
    token.f70 = static_cast<uint8_t>(token.f70 + 1);
    // Gives a life of 200 to 289, and the offsets below run from -256 to 255 on each axis.
    token.act_life = static_cast<int32_t>(r3 % 90u + 200u);
    move_thing(w, t, static_cast<uint16_t>(wz.x + (r1 & 511u) - 256u), static_cast<uint16_t>(wz.y + (r2 & 511u) - 256u),
               wz.z);
  }
}

// Hostility toward wizard number `wizard` (entity e): the rivals on the wizard chain, or with
// RUV_NO_VN2_RIVAL_TRUCE_ROSTER set every other rival.
void rv2d_turn_hostile(World& w, uint16_t e, uint8_t wizard) {
  // The hate is set rather than added, so an earlier value, higher or lower, is lost.
  if (fix_on(Fix::VN2_RIVAL_TRUCE_ROSTER)) {
    for (const uint16_t d : rv2::live(w.g.wiz_chain)) {
      if (d == e) continue;
      if (const auto other = vn2_rival_of_wizard_entity(w, d)) w.vn2_rivals[*other].hate[wizard] = kVn2TruceHate;
    }
    return;
  }
  for (RivalVn2& other : w.vn2_rivals)
    if (other.wizard != e) other.hate[wizard] = kVn2TruceHate;
}

// By marker, any non-zero slot is reminted, including the 1 left by a drop. With that gate off,
// the owned flag decides.
void rv2d_remint_tokens(World& w, size_t ri, uint16_t e) {
  const bool by_owned = !fix_on(Fix::VN2_RIVAL_REMINT_MARKER);
  for (uint8_t s = 0; s < kVn2Spells; ++s) {
    RivalVn2& r = w.vn2_rivals[ri];
    if (by_owned ? r.owned[s] == 0 : r.book.tokens[s] == 0) continue;
    const Entity& wz = thing(w.g, e);
    const auto made = spawn_spell_token(w, s, wz.x, wz.y, wz.z);
    if (!made) {
      // By marker, a failed spawn costs the rival the spell: slot and owned flag are both cleared.
      // By owned flag, the slot keeps what it held.
      if (!by_owned) {
        r.book.tokens[s] = 0;
        r.owned[s] = 0;
      }
      continue;
    }
    dress_vn2_rival_token(w, *made, s, e, r.book.level[s], w.cheat_bytes[1] != 0);
    w.vn2_rivals[ri].book.tokens[s] = *made;
  }
}

}  // namespace

std::string vn2_wizard_label(const World& world, uint8_t wizard) {
  return wizard > 7 ? std::string("?") : std::string(wizard_name_table(world.game)[wizard]);
}

// One tick of the fall: sideways drift, then the drop, then a puff, then landing once the resting
// height is reached.
void tick_vn2_rival_falling(World& world, size_t ri, uint16_t e) {
  World& w = world;
  RUV_ASSERT(ri < w.vn2_rivals.size());
  {
    Entity& wz = thing(w.g, e);
    // The flag is used up here and skips one tick of drift; the vertical drop below still happens.
    if ((wz.flags & kEntSkipStep) != 0) {
      wz.flags &= ~kEntSkipStep;
    } else {
      wz.f32 = 0;
      rv2d_drift(w, ri, e);
    }
  }
  Entity& wz = thing(w.g, e);
  const MobTypeRow& row = rv2::row_of(wz);
  const int16_t before = wz.z;
  const int16_t ground = rv2d_sat16(int64_t{terrain_height_at(w.g.t.height, wz.x, wz.y)} + row[kMobClearance]);
  // Drops by the present f46 before speeding it up by 2, down to -256. Starting from 0, the first
  // ticks drop 0, 2 and 4.
  wz.z = std::max(rv2d_sat16(int64_t{wz.z} + wz.f46), ground);
  wz.f46 = static_cast<int16_t>(std::clamp(wz.f46 - 2, -256, 0));
  SeatPoint puff{w.g.vn2_pred_axis.x, w.g.vn2_pred_axis.y, w.g.vn2_pred_axis.z};
  if (!fix_on(Fix::VN2_FALL_PUFF_PRED_AXIS)) puff = SeatPoint{wz.x, wz.y, before};
  if (const auto made = spawn_vn2_effect_kind1(w, puff.x, puff.y, puff.z)) {
    Entity& p = thing(w.g, *made);
    p.flags |= kRv2dPuffMark;
    p.id24 = e;
  }
  // The max above never lets z go below ground, so equality is enough to detect the landing.
  if (thing(w.g, e).z == ground) {
    land_vn2_rival(w, ri, e);
  } else {
    w.item_changed = 1;
  }
}

// Credits and announces the death, scatters the tokens, then tries to place a grave. The move to
// the dead state hangs on the grave; without one f70 stays as it was and the landing can come
// round again.
void land_vn2_rival(World& world, size_t ri, uint16_t e) {
  World& w = world;
  rebuild_free_lists(w, rv2d_seat_vaskels(w));
  const bool payout = fix_on(Fix::DEATH_PAYOUT_VICTIMS);
  if (payout) rebuild_recycle_list(w.g, kRv2dRecycleMask);
  // A landing repeated for want of a grave credits the kill, lists and announces the death again.
  {
    const uint8_t wn = w.vn2_rivals[ri].wizard_number;
    rv2d_credit_kill(w, w.vn2_rivals[ri], thing(w.g, e).f38);
    note_fallen_rival(w, wn);
    post_world_message(w, vn2_wizard_label(w, wn) + " has died.", 100, 255, 2, false, 0);
  }
  {
    Entity& wz = thing(w.g, e);
    // Mail still pending from the fall is thrown away, so it is not carried into the dead state.
    for (int i = 0; i < 6; ++i) wz.mail(i) = MailSlot{};
  }
  rv2d_scatter_tokens(w, ri, e);
  const Entity wz = thing(w.g, e);
  if (const auto grave = spawn_vn2_grave(w, wz.x, wz.y, wz.z)) {
    // Visible model 39 effects tied to the rival through f144 are handed over to its grave.
    for (size_t i = 1; i < w.g.ent.size(); ++i) {
      Entity& b = w.g.ent[i];
      if (b.class64 == kClassEffect && b.model65 == 39 && (b.flags & kEntHidden) == 0 && b.f144 == e) b.f144 = *grave;
    }
    Entity& dead = thing(w.g, e);
    dead.f70 = 3;
    dead.f26 = kVn2DeathWait;
  }
  thing(w.g, e).flags |= kEntInvisible;
  if (payout && !w.g.vn2_recycle.empty()) w.g.vn2_recycle.pop_back();
  w.item_changed = 1;
}

void tick_vn2_rival_dead(World& world, size_t ri, uint16_t e) {
  World& w = world;
  RUV_ASSERT(ri < w.vn2_rivals.size());
  if (fix_on(Fix::VN2_DEAD_WAIT_KNOCK_CLEAR)) w.vn2_rivals[ri].knock_speed = 0;
  // The castle is looked up afresh each tick, so losing it banishes the rival at once, however
  // much of the wait is left.
  const auto castle = vn2_rival_castle(w, e);
  Entity& wz = thing(w.g, e);
  // Skipped on the tick that respawns: castle standing and wait at 0.
  if (!(castle && wz.f26 <= 0) && fix_on(Fix::VN2_M27_V34_CORPSE_TRANSPARENT)) update_pad_residue_latch(w, e);
  if (castle) {
    Entity& timer = thing(w.g, e);
    // A wait of 3 counts down over three ticks, and the fourth respawns.
    if (timer.f26 > 0) {
      --timer.f26;
    } else {
      respawn_vn2_rival(w, ri, e, *castle);
    }
    return;
  }
  const uint8_t wn = w.vn2_rivals[ri].wizard_number;
  post_world_message(w, vn2_wizard_label(w, wn) + " has been banished from the realm.", 200, 255, 2, false, 0);
  w.vn2_rivals[ri].banished = 1;
}

void tick_vn2_rival_banished(World& world, size_t ri, uint16_t e) {
  World& w = world;
  // State 3 is set by a landing that got its grave; in other states the corpse is left untouched.
  if (thing(w.g, e).f70 != 3) return;
  if (fix_on(Fix::VN2_DEAD_WAIT_KNOCK_CLEAR)) w.vn2_rivals[ri].knock_speed = 0;
  if (fix_on(Fix::VN2_M27_V34_CORPSE_TRANSPARENT)) update_pad_residue_latch(w, e);
}

// Brings the rival back at its castle with fresh life, purse and motion. Its book levels are not
// reset, so the reminted tokens keep them.
void respawn_vn2_rival(World& world, size_t ri, uint16_t e, uint16_t castle) {
  World& w = world;
  rebuild_free_lists(w, rv2d_seat_vaskels(w));
  const uint8_t wn = w.vn2_rivals[ri].wizard_number;
  RUV_ASSERT(wn < 8);
  {
    Entity& wz = thing(w.g, e);
    wz.flags = (wz.flags & ~kEntInvisible) | kEntMail;
    wz.f70 = 1;
    wz.max_life = 10000;
    wz.f136 = 1000;
    wz.f140 = 1000;
  }
  w.vn2_rivals[ri].life = 256;
  w.vn2_rivals[ri].duel_on = 0;
  w.g.vn2_life_scale[wn] = 256;
  // Taken by value, so the castle's position is fixed before the move.
  const Entity c = thing(w.g, castle);
  move_thing(w, e, c.x, c.y, c.z);
  thing(w.g, e).act_life = static_cast<int32_t>(thing(w.g, e).max_life);
  // Must follow the move, because the tokens spawn at the rival's current position.
  rv2d_remint_tokens(w, ri, e);
  RivalVn2& r = w.vn2_rivals[ri];
  r.purse = 1000;
  r.max_purse = 1000;
  r.grace = 100;
  r.goal = static_cast<uint8_t>(RivalGoal::Fresh);
  r.strafe = 0;
  r.speed = 0;
  r.knock_heading = 0;
  r.knock_speed = 0;
  r.hate.fill(kVn2RestingHate);
  // Staggers castle casting by wizard number: number 0 may cast at once, number 3 has a cooldown
  // of 12.
  r.cooldown[kSpellCastle] = static_cast<uint8_t>(4 * wn);
  w.g.vn2_recycle.clear();
  // The rival's own hates were just reset to resting, while the others are set hostile toward it.
  rv2d_turn_hostile(w, e, wn);
  w.item_changed = 1;
}

}  // namespace ruv::sim
