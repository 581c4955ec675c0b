/*
 * Runs one tick of a first-game spell thing, choosing by its state byte f70 between a jar in the
 * level and a held token. States 200 to 223 go to the held step under both encodings; below that,
 * the world's strict_retail flag selects the native or the capture reading. A jar step first ages
 * and settles the jar, then tries the inputs in order and stops at the first seat that takes it.
 * Taking rewrites f70 and f144 and adds the slot to the seat's ring, so the next tick of the same
 * slot runs the held branch.
 */
#include "sim/engine/spell_things.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/queries.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn1/spells.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {
namespace {

constexpr uint32_t kJarMarked = 0x1;
// The floor used in place of 0 where the fix lets a jar sink; a jar whose z reaches it is hidden.
constexpr int16_t kSunk = -768;

bool granted(const World& w, uint8_t spell) { return spell < 32 && ((w.granted_spells >> spell) & 1u) != 0; }

bool ring_full(const std::array<int32_t, 24>& ring) {
  // Entries below 1 count as free, the same reading seat_holds_spell uses.
  return std::all_of(ring.begin(), ring.end(), [](int32_t v) { return v >= 1; });
}

// The holder step of a rival's token: the first rival whose wizard carries the token's owner tag.
void vn1_rival_token_step(World& w, uint16_t token, uint8_t spell) {
  const uint16_t owner = thing(w.g, token).f144;
  for (size_t r = 0; r < w.rivals.size(); ++r) {
    if (w.rivals[r].wizard != owner) continue;
    switch (spell) {
      case 1: tick_vn1_rival_heal(w, token, r); break;
      case 2: case 21: tick_vn1_rival_speed(w, token, r, spell); break;
      case 4: tick_vn1_rival_shield(w, token, r); break;
      case 12: tick_vn1_rival_invisible(w, token, r); break;
      case 14: tick_vn1_rival_rebound(w, token, r); break;
      case 16: rival_cast_vn1_castle(w, token, r); break;
      default: rival_cast_vn1_spell(w, token, r, spell); break;
    }
    return;
  }
}

// A held token is ready to cast when a seat holds it; the seat's token step then runs it.
void held_token_step(World& w, uint16_t token, uint8_t spell) {
  if (const auto seat = vn1_token_owner_seat(w, token, spell)) {
    cast_from_spell_tokens(w, *seat, token, spell);
    return;
  }
  vn1_rival_token_step(w, token, spell);
}

// ---- Capture encoding ----

void capture_held_step(World& w, uint16_t token, uint8_t spell) {
  const std::optional<uint8_t> seat = vn1_token_owner_seat(w, token, spell);
  if (spell == 1 && seat) {
    tick_heal_token(w, *seat, token);
    return;
  }
  if (spell == 4 && seat) {
    adjust_seat_mana(w, *seat, token);
    return;
  }
  // A seat's tokens of spells 1 and 4 have returned above, so for a seat this only decides spell
  // 5, which casts with the fix on. With it off, the token goes on to the rival step, which acts
  // only if a rival's wizard matches f144.
  const bool casts = spell != 1 && spell != 4 && (spell != 5 || fix_on(Fix::VN1_BEYOND_SIGHT_TOKEN));
  if (seat && casts) {
    cast_from_spell_tokens(w, *seat, token, spell);
    return;
  }
  vn1_rival_token_step(w, token, spell);
}

void print_acq_trace(const World& w, uint16_t jar, uint8_t spell, uint8_t seat) {
  if (!acq_trace()) return;
  std::string acq = "[";
  const auto& ring = w.vn1_acq[seat];
  for (size_t k = 0; k < ring.size(); ++k) acq.append(k ? "," : "").append(std::to_string(ring[k]));
  acq += "]";
  std::fprintf(stderr, "[acq] t=%llu jar=%u spell=%u owned=%u acq=%s\n", static_cast<unsigned long long>(trace_tick()),
               jar, spell, w.player[seat].ring_tokens[spell], acq.c_str());
}

// Whether one of the seat's ring entries is a live spell thing of the spell.
bool seat_holds_spell(const World& w, uint8_t seat, uint8_t spell) {
  for (const int32_t v : w.vn1_acq[seat]) {
    // Free entries must be skipped before the cast below, which would turn a negative value into a
    // huge id.
    if (v < 1) continue;
    const Entity* e = find_thing(w.g, static_cast<uint64_t>(v));
    // An entry can outlive its thing, so class and model are checked again before it counts as
    // held.
    if (e != nullptr && e->class64 == kClassVn1Spell && e->model65 == spell) return true;
  }
  return false;
}

void capture_take(World& w, uint16_t jar, uint8_t spell, uint8_t phase, uint8_t seat) {
  Entity& e = thing(w.g, jar);
  e.flags |= kJarMarked;
  // Three times the spell is phase 0, which the next tick reads as held: spell 5 gives 15, and 15
  // / 3 is 5 with remainder 0.
  e.f70 = static_cast<uint8_t>(3 * spell);
  add_ring_token(w.vn1_acq, seat, jar);
  SeatRecord& rec = seat_record(w, seat);
  rec.hand0_present = 1;
  rec.hand0_spell = spell;
  RUV_ASSERT(seat < w.g.human_tag.size());
  e.f144 = w.g.human_tag[seat];
  request_seat_sound(w, seat, 18);
  w.item_changed = 1;
  // A jar in phase 2 leaves a successor at the same spot, again in phase 2, so the spot can be
  // used repeatedly.
  if (phase == 2) {
    const Entity& j = thing(w.g, jar);
    spawn_vn1_spell_token(w, spell, static_cast<uint8_t>(3 * spell + 2), j.x, j.y, j.z);
  }
}

void capture_jar_step(World& w, uint16_t jar, uint8_t spell, uint8_t phase, std::span<const TickInput> inputs) {
  {
    Entity& e = thing(w.g, jar);
    // A life of 0 means no countdown. The jar hides on the step from 1 to 0, and the unsigned
    // subtraction keeps the lowest value from overflowing.
    if (e.act_life != 0) {
      const int32_t was = e.act_life;
      e.act_life = static_cast<int32_t>(static_cast<uint32_t>(e.act_life) - 1u);
      w.item_changed = 1;
      if (was == 1) {
        e.flags |= kEntHidden;
        return;
      }
    }
    const int32_t h = terrain_height_at(w.g.t.height, e.x, e.y);
    int32_t floor = h;
    if (h == 0 && fix_on(Fix::JAR_WATER_SINK)) {
      // One cell spans 256 units, so the high bytes of y and x form the index: y 0x0210 and x
      // 0x1234 give 2 * 256 + 18 = 530.
      const size_t cell = size_t{static_cast<uint16_t>(e.y >> 8)} * 256 + (e.x >> 8);
      RUV_ASSERT(cell < w.g.t.angle.size());
      floor = (w.g.t.angle[cell] & 0xFu) == 0 ? kSunk : 0;
    }
    int32_t z = e.z;
    // Above the terrain the jar falls 128 a tick; from there down to a lower floor it sinks 32 a
    // tick. The clamp then stops it at the floor and also lifts a jar lying below it: with terrain
    // and floor at 100, a jar at 180 drops to 52 and is set to 100. Sinking from 0 to -768 takes
    // 24 ticks.
    if (h < z)
      z -= 128;
    else if (floor < z)
      z -= 32;
    z = std::max(z, floor);
    if (z != e.z) w.item_changed = 1;
    e.z = static_cast<int16_t>(z);
    // Equality is enough because the clamp makes a sinking jar land exactly on this value.
    if (z == kSunk) {
      e.flags |= kEntHidden;
      w.item_changed = 1;
      return;
    }
    // Only the marking and pick-up below depend on these bits; ageing and falling have already
    // run.
    if ((e.f63 & 3u) != 0) return;
  }
  for (const TickInput& in : inputs) {
    const uint8_t seat = in.seat;
    const bool poll = seat_state(w, seat) == 0 && seat_jar_poll(w, seat);
    const SeatRecord& rec = seat_record(w, seat);
    Entity& e = thing(w.g, jar);
    // A polled seat that owns the spell other than by a grant marks the jar wherever the seat
    // stands. The flag also keeps this from being traced and reported again.
    if (poll && rec.ring_tokens[spell] != 0 && !granted(w, spell) && (e.flags & kJarMarked) == 0) {
      print_acq_trace(w, jar, spell, seat);
      e.flags |= kJarMarked;
      w.item_changed = 1;
    }
    const SeatPoint p = seat_point(w, seat);
    // The box's vertical offset f78 is the entity's u16 word, added as it is stored.
    const bool in_box = wrapped_gap(e.x, p.x) < e.f80 + 119 && wrapped_gap(e.y, p.y) < e.f82 + 119 &&
                        std::abs(int32_t{e.z} + e.f78 - 100 - p.z) < int32_t{e.f84} + 100;
    const bool touching = poll && in_box;
    // This comes before the holding test, so touching a jar of a spell already held still
    // refreshes the alerts.
    if (touching) refresh_rival_alerts(w, spell);
    if (!touching || seat_holds_spell(w, seat, spell)) continue;
    if (fix_on(Fix::VN1_ACQ_LIST_FULL) && ring_full(seat_ring(w, seat))) continue;
    // Returning after the first take keeps two seats from getting the same jar in one tick.
    capture_take(w, jar, spell, phase, seat);
    return;
  }
}

// ---- Native encoding ----

void native_take(World& w, uint16_t jar, uint8_t seat) {
  const uint8_t spell = thing(w.g, jar).model65;
  // Keeps the ring_tokens index in range and the held state below 224, where the dispatcher stops.
  if (spell >= 24) return;
  refresh_rival_alerts(w, spell);
  if (seat_record(w, seat).ring_tokens[spell] != 0) {
    if (!granted(w, spell)) return;  // a wizard never takes a second jar of a spell it owns
    revoke_granted_spell(w, seat, spell);
  }
  if (fix_on(Fix::VN1_ACQ_LIST_FULL) && ring_full(seat_ring(w, seat))) return;
  Entity& e = thing(w.g, jar);
  // Must be read before f70 is overwritten, since it decides at the end whether a successor is
  // spawned.
  const uint8_t state_before = e.f70;
  // f44 holds 16 bits, so long durations are capped: 70000 would otherwise wrap to 4464.
  e.f44 = static_cast<uint16_t>(std::min<int64_t>(vn1_spell_row(w.game, spell).duration, 65535));
  e.f70 = static_cast<uint8_t>(spell + 200);
  e.flags &= ~0x8u;
  if (fix_on(Fix::VN1_HUMAN_TOKEN_CTOR)) e.flags |= kJarMarked;
  e.f26 = 0;
  RUV_ASSERT(seat < w.g.human_tag.size());
  e.f144 = w.g.human_tag[seat];
  SeatRecord& rec = seat_record(w, seat);
  rec.ring_tokens[spell] = jar;
  add_ring_token(w.vn1_acq, seat, jar);
  rec.hand0_present = 1;
  rec.hand0_spell = spell;
  request_seat_sound(w, seat, 18);
  w.item_changed = 1;
  if (state_before == 2) {
    const Entity& j = thing(w.g, jar);
    spawn_vn1_spell_token(w, spell, 2, j.x, j.y, j.z);
  }
}

void native_jar_step(World& w, uint16_t jar, std::span<const TickInput> inputs) {
  {
    Entity& e = thing(w.g, jar);
    if (w.rule_options[0] != 0) {
      const auto z = static_cast<int16_t>(terrain_height_at(w.g.t.height, e.x, e.y));
      if (z != e.z) w.item_changed = 1;
      e.z = z;
    }
    // State 3 is a jar with a countdown in f26; it hides on the tick that brings the count below
    // 1.
    if (e.f70 == 3) {
      e.f26 = static_cast<int16_t>(static_cast<uint16_t>(e.f26) - 1u);
      if (e.f26 < 1) {
        e.flags |= kEntHidden;
        w.item_changed = 1;
        return;
      }
    }
  }
  for (const TickInput& in : inputs) {
    const uint8_t seat = in.seat;
    const bool alive = seat_state(w, seat) == 0;
    Entity& e = thing(w.g, jar);
    // This only marks the jar as known to a living seat that owns the spell; it needs no contact
    // and does not end the loop.
    if (fix_on(Fix::VN1_NATIVE_JAR_KNOWN_STAMP) && (e.f63 & 3u) == 0 && (e.flags & kJarMarked) == 0 && e.model65 < 24 &&
        alive && seat_jar_poll(w, seat) && seat_record(w, seat).ring_tokens[e.model65] != 0 && !granted(w, e.model65)) {
      e.flags |= kJarMarked;
      w.item_changed = 1;
    }
    if (!alive || w.trigger_off != 0 || !seat_jar_poll(w, seat)) continue;
    const SeatPoint p = context_seat_position(w, in.context);
    // x fills bits 0 to 15, y bits 16 to 31 and z bits 32 to 47. z passes through uint16_t so that
    // a negative height does not spread ones into the top bits.
    const uint64_t packed = uint64_t{p.x} | uint64_t{p.y} << 16 | uint64_t{static_cast<uint16_t>(p.z)} << 32;
    if (!thing_box_contains_point(w, jar, packed)) continue;
    native_take(w, jar, seat);
    return;
  }
}

}  // namespace

void tick_vn1_spell_thing(World& world, uint16_t slot, std::span<const TickInput> inputs) {
  RUV_ASSERT(slot < world.g.ent.size());
  const uint8_t state = world.g.ent[slot].f70;
  if (state >= 224) return;
  // Must be tested before the division below, which would read 203 as spell 67 and drop it.
  if (state >= 200) {
    held_token_step(world, slot, static_cast<uint8_t>(state - 200));
    return;
  }
  if (world.strict_retail == 0) {
    native_jar_step(world, slot, inputs);
    return;
  }
  // In the capture encoding 17 means spell 5 in phase 2. States 72 to 199 give spells of 24 and up
  // and are ignored.
  const auto spell = static_cast<uint8_t>(state / 3);
  const auto phase = static_cast<uint8_t>(state % 3);
  if (spell >= 24) return;
  if (phase == 0)
    capture_held_step(world, slot, spell);
  else
    capture_jar_step(world, slot, spell, phase, inputs);
}

}  // namespace ruv::sim
