/*
 * Advances one second-game spell token by a tick, branching on f70: 78 is stolen, three times the
 * spell is held, and the rest are lying. The inputs are first turned into pose rows, which supply
 * the seats and aims for all three steps. A lying token ages, falls and goes to the first seat
 * that may take it. A held token is cast for the seat whose book lists it, or else stepped for a
 * rival. A stolen one follows the thief's aim for six counts, then flies after the thing in f40
 * until it lands or loses it, and lies again.
 */
#include "sim/vn2/latch.hpp"
#include "sim/vn2/multipart.hpp"
#include "sim/engine/spell_tokens.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "sim/engine/cheats.hpp"
#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seat_tick.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/spells.hpp"
#include "sim/vn2/cast.hpp"
#include "sim/vn2/rivals.hpp"
#include "sim/vn2/spells.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {
namespace {

constexpr uint8_t kStolen = 78;
constexpr uint8_t kNoLifetime = 253;

// The token's row: its owner seat's, else the first; none without inputs.
const InputPoseRow* token_row(const World& w, const Entity& token, std::span<const InputPoseRow> rows) {
  if (rows.empty()) return nullptr;
  if (const auto seat = seat_of_tag(w, token.id24))
    for (const InputPoseRow& r : rows)
      if (r.seat == *seat) return &r;
  return &rows[0];
}

const SpellBook& book_of(const World& w, uint8_t seat) {
  RUV_ASSERT(seat < w.vn2_book.books.size());
  return w.vn2_book.books[seat];
}

// The range test comes first because shifting a 32-bit word by 32 or more is undefined.
bool bit_set(uint32_t word, uint8_t bit) { return bit < 32 && ((word >> bit) & 1u) != 0; }

// ---- Lying ----

bool touches(const Entity& e, SeatPoint p) {
  // With the fix each axis has its own half size, widened by 121, and the height test is shifted
  // and widened by 100. With f78 at 0 and f84 at 60, the seat may be from 259 below the token to
  // 59 above it. Without the fix f80 serves both x and y, and no margin is added.
  if (fix_on(Fix::VN2_JAR_PICKUP_BOX))
    return wrapped_gap(e.x, p.x) < e.f80 + 121 && wrapped_gap(e.y, p.y) < e.f82 + 121 &&
           std::abs(int32_t{p.z} - e.f78 - e.z + 100) < int32_t{e.f84} + 100;
  return wrapped_gap(e.x, p.x) < e.f80 && wrapped_gap(e.y, p.y) < e.f80 && std::abs(int32_t{p.z} - e.z) < e.f84;
}

void take_token(World& w, uint16_t token, uint8_t spell, uint8_t seat) {
  const uint8_t state = thing(w.g, token).f70;
  request_seat_sound(w, seat, 18);
  revoke_granted_spell(w, seat, spell);
  RUV_ASSERT(seat < w.g.vn2_spell_tokens.size());
  if (spell < 32) {
    w.g.vn2_spell_tokens[seat] |= 1u << spell;
    w.g.stats.collected_spells |= 1u << spell;
  }
  w.item_changed = 1;
  // A token in this state leaves a fresh one where it lay, put back into the same state so that it
  // can do so again: for spell 4 that is state 14. If the spawn yields nothing, the spot stays
  // empty.
  if (state == 3 * spell + 2) {
    const Entity& e = thing(w.g, token);
    if (const auto fresh = spawn_granted_spell_token(w, spell, e.x, e.y, e.z)) thing(w.g, *fresh).f70 = state;
  }
  thing(w.g, token).f52 = 64;
  bind_spell_token(w, seat, token, spell);
}

void lying_step(World& w, uint16_t token, std::span<const InputPoseRow> rows) {
  Entity& e = thing(w.g, token);
  if (e.f70 != kNoLifetime && e.act_life >= 1) {
    // The test sees the life before the decrement, so the token hides on the step from 1 to 0. A
    // life of 0 or less is not counted.
    if (e.act_life-- == 1) {
      e.flags |= kEntHidden;
      w.item_changed = 1;
      return;
    }
  }
  const int32_t h = terrain_height_at(w.g.t.height, e.x, e.y);
  // A token under the ground is lifted at once; otherwise it falls by up to 128 and stops on the
  // ground. With ground at 100, a token at 180 lands on 100, not 52.
  const int32_t z = e.z < h ? h : std::max(h, int32_t{e.z} - 128);
  if (z != e.z) w.item_changed = 1;
  e.z = static_cast<int16_t>(z);
  if ((e.f63 & 3u) != 0) return;
  const uint8_t spell = e.model65;
  for (const InputPoseRow& r : rows) {
    const uint8_t seat = r.seat;
    const bool alive = seat_state(w, seat) == 0;
    // Spells of 26 and up have no book entry and count as not owned. Owning a spell only through a
    // grant does not block the pick-up either, as take_token revokes the grant.
    const bool owned = spell < 26 && book_of(w, seat).tokens[spell] != 0;
    if (!alive || (owned && !bit_set(w.granted_spells, spell))) continue;
    if (w.trigger_off != 0) continue;
    if (!touches(thing(w.g, token), seat_point(w, seat))) continue;
    take_token(w, token, spell, seat);
    return;
  }
}

// ---- Held ----

void lightning_residue(World& w, uint16_t token) {
  M27V34Slot& latch = w.g.m27_v34_slot;
  latch.armed = 1;
  latch.mark = 0;
  // Must run before slot is overwritten, because it looks for live things between the token that
  // last set the latch and this one.
  if (latch.pending == 1 && any_live_thing_between(w, latch.slot, token)) latch.saved_armed = 0;
  latch.pending = 1;
  latch.slot = token;
}

void cast_meteor(World& w, uint16_t token, uint8_t seat, const InputPoseRow& row) {
  TickPose aim = row.pose;
  if (vn2_spell_affordable(w, seat, token)) {
    const uint8_t hand = cast_hand_of(w, seat, static_cast<int16_t>(token));
    if (hand < 2) {
      // A full turn is 2048, so hand 0 points a quarter turn to one side of the yaw and hand 1 to
      // the other. Yaw 100 with hand 0 gives 100 + 1536 = 1636, which is 100 - 512 wrapped.
      const uint32_t a = (uint32_t{aim.yaw} + (hand == 0 ? 2048u - 512u : 512u)) & 0x7FFu;
      const auto x = static_cast<uint16_t>(aim.x + static_cast<uint32_t>(SIN_TABLE[a] >> 8));
      const auto y = static_cast<uint16_t>(aim.y - static_cast<uint32_t>(COS_TABLE[a] >> 8));
      // The sideways start is used only if the ground there is no higher than the aim; otherwise
      // the cast keeps the seat's own position.
      if (terrain_height_at(w.g.t.height, x, y) <= aim.z) {
        aim.x = x;
        aim.y = y;
      }
    }
  }
  cast_vn2_spell_token(w, seat, 9, token, aim);
  if (!fix_on(Fix::VN2_M27_V34_METEOR_CAST_RESIDUE)) return;
  const Entity& e = thing(w.g, token);
  M27V34Slot& latch = w.g.m27_v34_slot;
  latch.armed = 0;
  latch.mark = 0;
  // Read after the cast, so f26 and f44 are as the cast left them.
  latch.saved_armed = e.f26 == 0 && e.f44 != 0 ? 0 : 1;
  latch.value = uint32_t{aim.x} | uint32_t{aim.y} << 16;
  latch.pending = 1;
  latch.slot = token;
}

void seat_token_step(World& w, uint16_t token, uint8_t spell, uint8_t seat, const InputPoseRow& row) {
  const Entity& e = thing(w.g, token);
  if (e.f26 < 1) {
    cast_vn2_spell_token(w, seat, spell, token, row.pose);
    if (spell == 7) {
      if (fix_on(Fix::VN2_M27_V34_LIGHTNING_TOKEN_RESIDUE)) lightning_residue(w, token);
      return;
    }
    // Spell 2 with f44 still non-zero after the cast leaves the latch alone; spell 7 has returned
    // above with its own handling.
    if (fix_on(Fix::VN2_M27_V34_TOKEN_TRANSPARENT) && !(spell == 2 && thing(w.g, token).f44 != 0))
      update_pad_residue_latch(w, token);
    return;
  }
  // An f28 of 0 counts as 1, so such a spell 9 token gets its meteor cast when f26 is 1. At other
  // positive values of f26 the plain cast below runs.
  const int32_t full = e.f28 == 0 ? 1 : e.f28;
  if (spell == 9 && e.f26 == full) {
    cast_meteor(w, token, seat, row);
    return;
  }
  cast_vn2_spell_token(w, seat, spell, token, row.pose);
}

void vn2_rival_token_step(World& w, uint16_t token, uint8_t spell) {
  const Entity& e = thing(w.g, token);
  std::optional<size_t> owner;
  if (fix_on(Fix::VN2_TOKEN_PARENT_OWNER) && e.id24 != 0) {
    for (size_t i = 0; i < w.vn2_rivals.size(); ++i)
      if (w.vn2_rivals[i].wizard == e.id24) {
        owner = i;
        break;
      }
  }
  // The books are searched only if the owner tag is not in use or names no rival. The spell index
  // is in range because held_step turned away 26 and up.
  if (!owner) {
    for (size_t i = 0; i < w.vn2_rivals.size(); ++i)
      if (w.vn2_rivals[i].book.tokens[spell] == token) {
        owner = i;
        break;
      }
  }
  if (!owner) return;
  if (spell == 2)
    tick_vn2_rival_token(w, token, *owner);
  else if (spell == 3)
    tick_vn2_rival_speed(w, token, *owner);
  else if (token < w.vn2_rivals[*owner].wizard)
    tick_vn2_rival_buffs(w, spell, token, *owner);
  else
    rival_fire_at_token_slot(w, spell, token, *owner);
}

void held_step(World& w, uint16_t token, uint8_t spell, std::span<const InputPoseRow> rows) {
  const InputPoseRow* row = token_row(w, thing(w.g, token), rows);
  // A rival's token needs a row too, so without inputs no held token is stepped. Its tag names no
  // seat, so it gets the first row, and the zero test below then applies to that row's seat.
  if (row == nullptr || spell >= 26 || !fix_on(Fix::MANIFESTATION_ORDER)) return;
  const uint8_t seat = row->seat;
  RUV_ASSERT(seat < w.vn2_seat_vaskels.size());
  if (w.vn2_seat_vaskels[seat] == 0) return;
  if (book_of(w, seat).tokens[spell] == token)
    seat_token_step(w, token, spell, seat, *row);
  else
    vn2_rival_token_step(w, token, spell);
}

// ---- Stolen ----

void drop(World& w, uint16_t token) {
  Entity& e = thing(w.g, token);
  // Three times the model plus 1 is neither held nor stolen, so the next tick treats the token as
  // lying. Clearing f40 forgets the target.
  e.f70 = static_cast<uint8_t>(3 * e.model65 + 1);
  e.f40 = 0;
  w.item_changed = 1;
}

void stolen_step(World& w, uint16_t token, std::span<const InputPoseRow> rows) {
  const Entity& e = thing(w.g, token);
  // A tag that belongs to no seat is treated as seat 0.
  const uint8_t thief = seat_of_tag(w, e.id24).value_or(0);
  if (seat_state(w, thief) != 0) {
    drop(w, token);
    return;
  }
  // With the fix the count lives in f50, which leaves f26, the field seat_token_step reads to
  // choose its cast, untouched by the flight.
  const bool counter_in_f26 = !fix_on(Fix::VN2_STOLEN_ARC_KEEPS_CAST_STATE);
  const int16_t k = counter_in_f26 ? e.f26 : e.f50;
  auto set_counter = [&](int32_t v) {
    Entity& t = thing(w.g, token);
    (counter_in_f26 ? t.f26 : t.f50) = static_cast<int16_t>(v);
  };
  if (k < 6) {
    const InputPoseRow* row = token_row(w, e, rows);
    if (row == nullptr) return;
    const TickPose& p = row->pose;
    // The pitch turns by 16 for each count, so at count 3 the token sits 48 below the aim angle.
    // The mask wraps it into one turn of 2048.
    const uint32_t a = (uint32_t{p.aim_pitch} - 16u * static_cast<uint32_t>(k)) & 0x7FFu;
    int32_t reach = 384, drop_by = 0;
    if (a != 0) {
      reach = (COS_TABLE[a] * 384) >> 16;
      drop_by = (SIN_TABLE[a] * 384) >> 16;
    }
    const uint32_t yaw = p.yaw & 0x7FFu;
    const auto x = static_cast<uint16_t>(p.x + static_cast<uint32_t>((SIN_TABLE[yaw] * reach) >> 16));
    // Yaw 0 points towards smaller y, hence the subtraction here and the addition for x.
    const auto y = static_cast<uint16_t>(p.y - static_cast<uint32_t>((reach * COS_TABLE[yaw]) >> 16));
    const auto z = static_cast<int16_t>(static_cast<uint16_t>(p.z) - static_cast<uint32_t>(drop_by));
    move_thing(w, token, x, y, z);
    Entity& t = thing(w.g, token);
    t.f32 = p.aim_pitch;
    if (fix_on(Fix::VN2_STOLEN_ARC_YAW)) t.f46 = static_cast<int16_t>(p.yaw);
    set_counter(k + 1);
    w.item_changed = 1;
    return;
  }
  set_counter(k + 1);
  const Entity* target = e.f40 == 0 ? nullptr : find_thing(w.g, e.f40);
  // The target is looked up afresh each tick, since it may have died, been hidden or given up its
  // slot during the flight.
  if (target == nullptr || target->class64 == kClassFree || target->act_life < 0 || (target->flags & kEntHidden) != 0) {
    drop(w, token);
    return;
  }
  // The flight aims at a point 384 in front of the target along its heading, at the target's own
  // height.
  Position ahead{static_cast<int16_t>(target->x), static_cast<int16_t>(target->y), target->z};
  offset_by_heading(ahead, target->f30, 0, 384);
  ahead.z = target->z;
  const Entity& t = thing(w.g, token);
  Position at{static_cast<int16_t>(t.x), static_cast<int16_t>(t.y), t.z};
  // Cutting the differences to 16 bits takes the short way over the map edge: from x 65530 to x 10
  // is 16, not -65520.
  const uint16_t heading = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(ahead.x - at.x)),
                                      static_cast<int16_t>(static_cast<uint16_t>(ahead.y - at.y)));
  const auto pitch = static_cast<int16_t>(pitch_between_points(pack_position(at), pack_position(ahead)));
  // The token speeds up as it flies: 32 units at count 6, 160 at count 10.
  offset_by_heading(at, heading, pitch, static_cast<int16_t>(32 * int32_t{k} - 160));
  const auto x = static_cast<uint16_t>(at.x), y = static_cast<uint16_t>(at.y);
  const int32_t h = terrain_height_at(w.g.t.height, x, y);
  // The flight goes on while the token is at least 64 above the ground. Over ground at 100 it
  // continues at 164, but at 163 it is set on the ground and dropped.
  if (at.z >= h + 64) {
    move_thing(w, token, x, y, at.z);
    w.item_changed = 1;
    return;
  }
  move_thing(w, token, x, y, static_cast<int16_t>(h));
  drop(w, token);
}

}  // namespace

std::vector<InputPoseRow> collect_input_pose_rows(const World& world, std::span<const TickInput> inputs) {
  std::vector<InputPoseRow> rows;
  rows.reserve(inputs.size());
  for (const TickInput& in : inputs) {
    const TickPose pose = seat_flood_pose(world, in.seat, seat_hurl_pose(world, in.seat, in.pose));
    rows.push_back(InputPoseRow{pose, in.seat, in.context});
  }
  return rows;
}

void tick_vn2_spell_token(World& world, uint16_t slot, std::span<const TickInput> inputs) {
  RUV_ASSERT(slot < world.g.ent.size());
  const std::vector<InputPoseRow> rows = collect_input_pose_rows(world, inputs);
  const Entity& e = world.g.ent[slot];
  const uint8_t spell = e.model65;
  // Stolen is tested first because 78 is also three times 26.
  if (e.f70 == kStolen)
    stolen_step(world, slot, rows);
  else if (e.f70 == 3 * spell)
    held_step(world, slot, spell, rows);
  else
    lying_step(world, slot, rows);
}

}  // namespace ruv::sim
