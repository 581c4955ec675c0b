/*
 * Moves the first game's shots by one tick and turns their ends into effects. The dispatcher notes
 * the current target and picks a routine by state; a typical routine homes or takes its launch
 * aim, ramps the speed, computes the next point, moves and scans for a hit. The result then
 * decides between flying on, a splash, a rebound and a payload. Ending a shot only sets the hidden
 * flag, and several routines skip that when the pool gave no payload, so that the next tick tries
 * again. A spawn may hand back the shot's own slot, so fields are copied before it.
 */
#include "sim/vn1/shots.hpp"

#include <algorithm>
#include <optional>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/area_mail.hpp"
#include "sim/vn1/castle_ball.hpp"
#include "sim/vn1/homing.hpp"
#include "sim/vn1/lightning_bolt.hpp"
#include "sim/vn1/mana_seeker.hpp"
#include "sim/vn1/shot_stats.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

// Set on the first tick that aims, so that the target search and the launch aim are not repeated.
// A shot that found no target then keeps flying along its own heading.
constexpr uint32_t kLaunched = 0x2;
constexpr uint32_t kShotEffectPiece = 0x80;
constexpr uint32_t kShotNoAreaMail = 0x10000;

uint8_t flight_verb(const World& w) { return w.g.verbs[Verb::TargetingVerb]; }
bool expansion_shot_world(const World& w) { return flight_verb(w) == 2; }

uint16_t seat_tag(const World& w, uint8_t seat) {
  RUV_ASSERT(seat < w.g.human_tag.size());
  return w.g.human_tag[seat];
}

// The byte of the shot rules' water plane under (x, y): 0 = water.
uint8_t water_code_at(const World& w, uint16_t x, uint16_t y) {
  const uint32_t cell = map_cell_of(x, y);
  RUV_ASSERT(cell < w.g.t.type.size());
  return w.g.t.type[cell];
}

// The point a hit puts the shot at: a seat's position lifted by 100, an entity's box centre (its
// foot for a castle, model 2).
SeatPoint hit_point(const World& w, const TickContext& context, const ShotHit& hit) {
  if (hit.kind == ShotHit::Kind::Seat) {
    SeatPoint p = seat_position(w, context, static_cast<uint8_t>(hit.index));
    // The sum is made in unsigned 16 bits and cast back, so a height near the limit wraps round
    // instead of overflowing.
    p.z = static_cast<int16_t>(static_cast<uint16_t>(p.z + 100));
    return p;
  }
  const Entity& e = thing(w.g, hit.index);
  const uint16_t lift = e.model65 == 2 ? 0 : e.f78;
  return {e.x, e.y, static_cast<int16_t>(static_cast<uint16_t>(e.z + lift))};
}

void move_to(World& w, uint16_t shot, const SeatPoint& p) { move_thing(w, shot, p.x, p.y, p.z); }

// Only the flag changes, so the shot's position, owner and model can still be read after this call
// in the same tick.
void finish(World& w, uint16_t shot) { thing(w.g, shot).flags |= kEntHidden; }

bool launched(const World& w, uint16_t shot) { return (thing(w.g, shot).flags & kLaunched) != 0; }

// The first-tick aim of shots that do not look for a target.
void copy_aim(World& w, uint16_t shot) {
  Entity& e = thing(w.g, shot);
  e.flags |= kLaunched;
  // Makes the wanted heading and pitch equal to the current ones, which leaves nothing to turn
  // toward.
  e.f34 = e.f30;
  e.f36 = e.f32;
}

// Homing with a target, else the launch aim on the first tick.
void aim_or_home(World& w, uint16_t shot, const TickContext& context, uint16_t yaw_limit, bool scan, uint16_t pitch) {
  if (thing(w.g, shot).f146 != 0) {
    home_shot(w, shot, context);
  } else if (!launched(w, shot)) {
    launch_shot_aim(w, shot, context, yaw_limit, scan, pitch);
  }
}

// The shot turned back on itself by a rebounder: sound, a new heading around the opposite one,
// the pitch mirrored and the flight life restored.
void reflect_shot(World& w, uint16_t shot, bool rebound_mode) {
  request_sound_at_thing(w, 28, shot);
  const uint32_t r = step_thing_rand(w.g, shot);
  Entity& e = thing(w.g, shot);
  // Flipping bit 10 adds half of the 2048-step circle: heading 300 becomes 1324, and 1500 becomes
  // 476.
  const uint32_t h = (e.f30 & 2047u) ^ 1024u;
  e.f34 = static_cast<uint16_t>(h);
  // Scatters the return heading evenly around the opposite one, by -22 to 22 in rebound mode and
  // by -45 to 45 otherwise. The result may leave 0..2047; readers of the heading mask it.
  e.f30 = static_cast<uint16_t>(rebound_mode ? h - 22u + r % 45u : h - 45u + r % 91u);
  // Negates the pitch within the circle: 100 becomes 1948, so a falling shot climbs back at the
  // same angle, and 0 stays 0.
  e.f32 = static_cast<uint16_t>((0u - e.f32) & 2047u);
  if (fix_on(Fix::VN1_DEFLECT_PITCH_MIRROR)) e.f36 = e.f32;
  e.act_life = static_cast<int32_t>(e.max_life);
}

// Gives a piece spawned by the shot the shot's owner, unless it took the shot's own slot.
void hand_owner(World& w, uint16_t made, uint16_t shot, uint16_t owner) {
  if (!self_seize_check(w, made, shot)) thing(w.g, made).id24 = owner;
}

// The ground and life rule of a shot that hit nothing at its new point: below the ground it bursts
// over water (volcano shots, model 4, only when `any_model`) and ends elsewhere; above it, it flies
// on while its life lasts.
enum class NoHit : uint8_t { FliesOn, Burst, End };
NoHit no_hit_outcome(World& w, uint16_t shot, SeatPoint next, bool any_model) {
  Entity& e = thing(w.g, shot);
  // A point exactly at ground height still counts as above it. The life is not touched when the
  // shot is below.
  if (next.z < ground_height_at(w, next.x, next.y)) {
    if ((any_model || e.model65 != 4) && water_code_at(w, next.x, next.y) == 0) return NoHit::Burst;
    return NoHit::End;
  }
  // The shot flies on while the reduced life is at least 0. Starting from 2 it goes to 1, then 0,
  // both flying on, and the third call reaches -1 and ends it.
  e.act_life = wrapping_sub(e.act_life, 1);
  return e.act_life >= 0 ? NoHit::FliesOn : NoHit::End;
}

// ---- States ----

void tick_state0(World& w, uint16_t shot, const TickContext& context) {
  Entity& e = thing(w.g, shot);
  if (e.f146 != 0) {
    home_shot(w, shot, context);
  } else if (!launched(w, shot)) {
    e.flags |= kLaunched;
    // Model 9 may look for its target over a much wider pitch, 512 instead of 113; the yaw limit
    // is 113 for both.
    acquire_shot_target(w, shot, context, 113, true, e.model65 == 9 ? 512 : 113);
    Entity& s = thing(w.g, shot);
    if (s.f146 != 0) {
      // At most 34 toward the aim, added to the stored heading without reducing it.
      const uint16_t turned = turn_step(s.f30, s.f34, 34);
      // The difference is brought into -1023..1024 to turn the short way round. From heading 2040
      // to a turned value of 10 it is 18, giving a stored 2058; from 10 to 2040 it is 2030,
      // corrected to -18, which wraps to 65528. Both read correctly after masking.
      int32_t delta = static_cast<int32_t>((uint32_t{turned} - (s.f30 & 2047u)) & 2047u);
      if (delta > 1024) delta -= 2048;
      s.f30 = static_cast<uint16_t>(s.f30 + delta);
      s.f32 = s.f36;
    } else {
      // Without a target the shot's own direction becomes its aim, as in copy_aim.
      s.f34 = s.f30;
      s.f36 = s.f32;
    }
  }
  // This state hands neither its strength nor the struck target to the payload, and uses the loose
  // rebound rule, where a rebounder that does not reflect the shot lets it pass.
  shot_flight_step(w, shot, context, false, false, false);
}

void tick_state8(World& w, uint16_t shot, const TickContext& context) {
  // With this switched off the shot neither searches for a target nor gets the launched mark, and
  // its speed step is the clamped one below.
  const bool acquire = fix_on(Fix::M8_ACQUIRE);
  if (thing(w.g, shot).f146 != 0) {
    home_shot(w, shot, context);
  } else if (!launched(w, shot) && acquire) {
    launch_shot_aim(w, shot, context, 113, false, 0);
  }
  if (acquire) {
    ramp_shot_speed(w, shot);
  } else {
    Entity& e = thing(w.g, shot);
    const int32_t d = static_cast<int16_t>(static_cast<uint16_t>(e.f128 - e.f126));
    e.f126 = static_cast<int16_t>(static_cast<uint16_t>(e.f126 + std::clamp(d, -2, 2)));
  }
  const SeatPoint next = shot_flight_vector(thing(w.g, shot));
  move_to(w, shot, next);
  const ShotHit hit = scan_shot_hits(w, shot, context);
  bool end = false;
  if (hit.kind == ShotHit::Kind::None) {
    switch (no_hit_outcome(w, shot, next, true)) {
      case NoHit::FliesOn: return;
      case NoHit::Burst: burst_shot(w, shot); return;
      case NoHit::End: end = true; break;
    }
  } else {
    move_to(w, shot, hit_point(w, context, hit));
    // Only a seat or a wizard entity of model 0 or 1 receives the payload. A strike on anything
    // else ends the shot with no effect and is counted as a miss.
    if (hit.kind == ShotHit::Kind::Seat) {
      resolve_shot_impact(w, shot, hit, true, true);
      return;
    }
    const Entity& t = thing(w.g, hit.index);
    if (t.class64 == kClassWizard && t.model65 <= 1) {
      resolve_shot_impact(w, shot, hit, true, true);
      return;
    }
    end = true;
  }
  if (end) {
    record_shot_miss_stat(w, shot);
    finish(w, shot);
  }
}

// Lightning storm: flies like a plain shot and releases a storm effect (model 38).
void tick_state12(World& w, uint16_t shot, const TickContext& context) {
  // Keep this order: the heading is settled before the flight vector uses it, and the shot is
  // moved before the scan, so hits are looked for at the new point.
  aim_or_home(w, shot, context, 113, false, 0);
  ramp_shot_speed(w, shot);
  const SeatPoint next = shot_flight_vector(thing(w.g, shot));
  move_to(w, shot, next);
  const ShotHit hit = scan_shot_hits(w, shot, context);
  if (hit.kind == ShotHit::Kind::None) {
    switch (no_hit_outcome(w, shot, next, false)) {
      case NoHit::FliesOn: return;
      case NoHit::Burst: burst_shot(w, shot); return;
      case NoHit::End: break;
    }
  } else {
    move_to(w, shot, hit_point(w, context, hit));
  }
  const Entity s = thing(w.g, shot);
  const std::optional<uint16_t> made = spawn_effect_thing(w, 38, s.x, s.y, s.z);
  // Without a free slot the shot is not ended; it runs again next tick from the point it has
  // already reached.
  if (!made) return;
  // These fields are written only when the effect has a slot of its own. The target below is set
  // in both cases, and is kMissedTarget when the shot struck nothing.
  if (!self_seize_check(w, *made, shot)) {
    Entity& f = thing(w.g, *made);
    f.id24 = s.id24;
    f.f30 = s.f30;
    f.f32 = s.f32;
    f.f44 = s.f44;
    f.f68 = 9;
    f.f69 = 9;
  }
  thing(w.g, *made).f146 = shot_hit_target(w, hit);
  finish(w, shot);
}

// A creature's missile that posts its area mail itself where it lands or hits.
void tick_state13(World& w, uint16_t shot, const TickContext& context) {
  if (!launched(w, shot)) {
    thing(w.g, shot).flags |= kLaunched;
    const uint32_t r = step_thing_rand(w.g, shot);
    // Picks one of the four sounds 33 to 36 by the shot's own random step, once per shot.
    request_sound_at_thing(w, static_cast<uint8_t>(33 + r % 4u), shot);
  }
  const SeatPoint next = shot_flight_vector(thing(w.g, shot));
  // Unlike the other states, this one scans before moving, so a hit is looked for at the point
  // where the shot stands.
  const ShotHit hit = scan_shot_hits(w, shot, context);
  if (next.z >= ground_height_at(w, next.x, next.y)) {
    Entity& e = thing(w.g, shot);
    // The life is tested before it is reduced: a shot with life 3 flies for three ticks and posts
    // its mail on the fourth. Reaching the ground ends the flight at once, whatever life is left.
    const int32_t old_life = e.act_life;
    e.act_life = wrapping_sub(e.act_life, 1);
    if (old_life != 0 && hit.kind == ShotHit::Kind::None) {
      move_to(w, shot, next);
      return;
    }
  }
  // With no hit the shot is not moved to the next point, so on landing or running out the mail
  // goes out from its last point in flight.
  if (hit.kind != ShotHit::Kind::None) move_to(w, shot, hit_point(w, context, hit));
  deliver_area_mail(w, shot, 0, thing(w.g, shot).f44, &context, false, false);
  finish(w, shot);
}

void tick_state17(World& w, uint16_t shot, const TickContext& context) {
  ramp_shot_speed(w, shot);
  if (thing(w.g, shot).f146 != 0) {
    home_shot(w, shot, context);
  } else if (!launched(w, shot)) {
    Entity& e = thing(w.g, shot);
    e.f26 = std::min<int16_t>(e.f26, 16);
    // In the expansion the launch search accepts targets over a yaw of 256 instead of 113; the
    // pitch limit stays the same.
    launch_shot_aim(w, shot, context, expansion_shot_world(w) ? 256 : 113, true, 113);
  }
  shot_flight_step(w, shot, context, true, true, true);
  // The trail piece belongs to the expansion only. The class is checked because the step before
  // may have left the slot free, and a free slot has no position or owner to copy.
  if (!expansion_shot_world(w) || thing(w.g, shot).class64 == kClassFree) return;
  const Entity s = thing(w.g, shot);
  if (const std::optional<uint16_t> made = spawn_effect_thing(w, 0, s.x, s.y, s.z)) {
    thing(w.g, *made).flags |= kShotEffectPiece | kShotNoAreaMail;
    hand_owner(w, *made, shot, s.id24);
  }
}

void tick_state19(World& w, uint16_t shot) {
  const Entity s = thing(w.g, shot);
  // The shot waits unchanged until its payload class is an effect. Once it is, a failed spawn also
  // leaves it waiting, and the next tick tries again.
  if (s.f68 != kClassEffect) return;
  const std::optional<uint16_t> made = spawn_effect_thing(w, s.f69, s.x, s.y, s.z);
  if (!made) return;
  if (!self_seize_check(w, *made, shot)) {
    Entity& f = thing(w.g, *made);
    f.id24 = s.id24;
    f.f30 = s.f30;
    f.f32 = s.f32;
    f.f44 = s.f44;
  }
  finish(w, shot);
}

// A bare payload child of the general routine: class 10 of the model and state with its life and
// box; the caller sets its flags and places it.
std::optional<uint16_t> bare_child(World& w, uint8_t model, uint8_t state, uint32_t life, uint16_t half_xy,
                                   uint16_t half_z) {
  // An empty result means that no slot was free; release_children then returns false. The flags
  // stay as the allocator left them, so the caller adjusts them before placing the child.
  const std::optional<uint16_t> slot = alloc_thing_slot(w);
  if (!slot) return std::nullopt;
  Entity& c = thing(w.g, *slot);
  c.class64 = kClassEffect;
  c.model65 = model;
  c.f70 = state;
  c.max_life = life;
  c.act_life = static_cast<int32_t>(life);
  c.f80 = c.f82 = half_xy;
  c.f84 = half_z;
  return slot;
}

// The children of the general routine; false when one could not be made.
bool release_children(World& w, uint16_t shot, const ShotHit& hit) {
  const Entity s = thing(w.g, shot);
  const SeatPoint at{s.x, s.y, s.z};
  // Settled once for all the children below: the struck entity, the struck seat's tag, or
  // kMissedTarget when the shot merely landed or ran out.
  const uint16_t target = shot_hit_target(w, hit);
  // Gives a child the shot's owner, direction and strength, and the target chosen by the caller.
  const auto stamp = [&](uint16_t c, uint16_t child_target) {
    Entity& f = thing(w.g, c);
    f.id24 = s.id24;
    f.f30 = s.f30;
    f.f32 = s.f32;
    f.f44 = s.f44;
    f.f146 = child_target;
  };
  std::optional<uint16_t> child;
  switch (s.model65) {
    case 2:
      child = bare_child(w, 15, 15, 128, 1024, 16384);
      if (child) {
        Entity& c = thing(w.g, *child);
        c.f126 = 256;
        c.flags &= ~kEntMail;
        c.f26 = 0;
        // The drawn number is not used; the call only moves the child's random sequence forward,
        // so removing it would change the child's later draws.
        step_thing_rand32(w.g, *child);
        place_thing(w, *child, at.x, at.y, at.z);
      }
      break;
    case 4:
      child = bare_child(w, 9, 9, 17, 768, 8192);
      if (child) {
        thing(w.g, *child).flags = 0;
        place_thing(w, *child, at.x, at.y, at.z);
      }
      break;
    case 5:
      child = bare_child(w, 11, 11, 40, 2304, 8192);
      if (child) {
        Entity& c = thing(w.g, *child);
        c.flags = (c.flags & ~kEntMail) | kEntRecyclable;
        note_recyclable_flag(w.g);
        place_thing(w, *child, at.x, at.y, at.z);
      }
      break;
    case 7:
      if (fix_on(Fix::VN1_DUEL_DART_EXACT)) {
        // The dart works on wizards only: a struck seat, or an entity of the wizard class with
        // model 0 or 1. Any other end counts as a miss and returns true, so that the shot is
        // finished with no effect.
        std::optional<uint16_t> wizard;
        if (hit.kind == ShotHit::Kind::Seat) {
          wizard = target;
        } else if (hit.kind == ShotHit::Kind::Thing) {
          const Entity& t = thing(w.g, hit.index);
          if (t.class64 == kClassWizard && t.model65 <= 1) wizard = hit.index;
        }
        if (!wizard) {
          record_shot_miss_stat(w, shot);
          return true;
        }
        child = spawn_effect_thing(w, 26, at.x, at.y, at.z);
        if (child) {
          stamp(*child, *wizard);
          // Recorded only once the effect exists. A failed spawn returns false and may keep the
          // shot for another try, which would otherwise count the same shot twice.
          if (seat_of_tag(w, s.id24) && fix_on(Fix::VN1_SILENT_END_SHOT)) record_shot_hit_stat(w, shot, hit);
        }
        return child.has_value();
      }
      {
        // This path judges by the shot's own target, not by what it struck, so the wizard effect
        // is chosen even when something else stopped the shot.
        const Entity* t = find_thing(w.g, s.f146);
        const bool wizard = seat_of_tag(w, s.f146).has_value() ||
                            (t != nullptr && t->class64 == kClassWizard && t->model65 <= 1);
        if (wizard) {
          child = spawn_effect_thing(w, 26, at.x, at.y, at.z);
          if (child) {
            Entity& f = thing(w.g, *child);
            f.id24 = s.id24;
            f.f146 = s.f146;
            // A fixed strength here; the shot's own f44 is not passed on.
            f.f44 = 200;
          }
        } else {
          child = spawn_effect_thing(w, 23, at.x, at.y, at.z);
          if (child) thing(w.g, *child).id24 = s.id24;
        }
        // On this path a failed spawn ends the shot too.
        return true;
      }
    case 11:
      child = spawn_effect_thing(w, 36, at.x, at.y, at.z);
      break;
    default:
      // Models with no child here report success, so the caller finishes the shot instead of
      // keeping it.
      return true;
  }
  if (!child) return false;
  stamp(*child, target);
  return true;
}

// Earthquake, Volcano, Crater, Duel to the Death, Undead Army.
void tick_general(World& w, uint16_t shot, const TickContext& context) {
  if (thing(w.g, shot).f146 != 0) {
    home_shot(w, shot, context);
  } else if (!launched(w, shot)) {
    Entity& e = thing(w.g, shot);
    // Caps f26 at 16 on the launch tick only; a smaller value is kept.
    e.f26 = std::min<int16_t>(e.f26, 16);
    if (e.model65 == 4)
      launch_shot_aim(w, shot, context, 113, true, 113);
    else if (e.model65 == 7 || e.model65 == 11)
      launch_shot_aim(w, shot, context, 113, false, 113);
    else
      copy_aim(w, shot);
  }
  ramp_shot_speed(w, shot);
  const SeatPoint next = shot_flight_vector(thing(w.g, shot));
  ShotHit hit;
  {
    // Scanned as if already there, its map link unchanged.
    Entity& e = thing(w.g, shot);
    // Remembers the true point, because move_to below has to start from the position that the
    // unchanged map link belongs to. Leaving the new point in place would make the link and the
    // coordinates disagree.
    const SeatPoint was{e.x, e.y, e.z};
    e.x = next.x, e.y = next.y, e.z = next.z;
    hit = scan_shot_hits(w, shot, context);
    Entity& back = thing(w.g, shot);
    back.x = was.x, back.y = was.y, back.z = was.z;
  }
  move_to(w, shot, next);
  if (hit.kind == ShotHit::Kind::None) {
    switch (no_hit_outcome(w, shot, next, false)) {
      case NoHit::FliesOn: return;
      case NoHit::Burst: burst_shot(w, shot); return;
      case NoHit::End: break;
    }
  } else {
    move_to(w, shot, hit_point(w, context, hit));
  }
  // A missing child keeps the shot alive for another try next tick. With the gate off the shot
  // ends whether or not the child was made.
  if (release_children(w, shot, hit) || !fix_on(Fix::VN1_PAYLOAD_CHILD_REAP_GATE)) finish(w, shot);
}

}  // namespace

void launch_shot_aim(World& w, uint16_t shot, const TickContext& context, uint16_t yaw_limit, bool scan_creatures,
                     uint16_t pitch_limit) {
  // The second game's launch mark (bit 2 of a world flag byte) is not kept: nothing reads it.
  thing(w.g, shot).flags |= kLaunched;
  // Searches within the given yaw and pitch limits. A target found is stored in f146 and the
  // direction to it in f34 and f36.
  acquire_shot_target(w, shot, context, yaw_limit, scan_creatures, pitch_limit);
  Entity& e = thing(w.g, shot);
  if (e.f146 != 0) {
    // The shot snaps to the aim at once, while tick_state0 turns it by at most 34 in its launch
    // tick.
    e.f30 = e.f34;
    e.f32 = e.f36;
  } else {
    e.f34 = e.f30;
    e.f36 = e.f32;
  }
}

uint16_t shot_hit_target(const World& world, const ShotHit& hit) {
  switch (hit.kind) {
    case ShotHit::Kind::Thing: return hit.index;
    case ShotHit::Kind::Seat: return seat_tag(world, static_cast<uint8_t>(hit.index));
    default: return kMissedTarget;
  }
}

void ramp_shot_speed(World& world, uint16_t shot) {
  Entity& e = thing(world.g, shot);
  const int32_t d = static_cast<int16_t>(static_cast<uint16_t>(e.f128 - e.f126));
  // The fixed step is always 2 while there is a difference, the clamped one may be 1. From 99
  // toward 100 the fixed step gives 101 and then 99 again, while the clamp stops at 100. Equal
  // speeds give a step of 0 in both.
  const int32_t step = fix_on(Fix::VN1_FLIGHT_SPEED_STEP) ? 2 * ((d > 0) - (d < 0)) : std::clamp(d, -2, 2);
  e.f126 = static_cast<int16_t>(static_cast<uint16_t>(e.f126 + step));
}

SeatPoint shot_flight_vector(const Entity& shot) {
  int32_t s = shot.f126;
  // A standing shot stays where it is whatever its direction.
  if (s == 0) return {shot.x, shot.y, shot.z};
  const size_t p = shot.f32 & 2047u;
  int32_t drop = 0;
  if (p != 0) {
    // The speed is split by the pitch: the sine part becomes lost height and the cosine part
    // replaces the speed used for x and y. The drop has to be taken first, while s is still the
    // full speed.
    drop = static_cast<int32_t>((int64_t{s} * SIN_TABLE[p]) >> 16);
    s = static_cast<int32_t>((int64_t{s} * COS_TABLE[p]) >> 16);
  }
  const size_t h = shot.f30 & 2047u;
  // Heading 0 lowers y and heading 512 raises x. Both coordinates wrap at 65536, so a shot leaving
  // one edge of the map comes in at the opposite one.
  return {static_cast<uint16_t>(shot.x + static_cast<uint32_t>((int64_t{s} * SIN_TABLE[h]) >> 16)),
          static_cast<uint16_t>(shot.y - static_cast<uint32_t>((int64_t{s} * COS_TABLE[h]) >> 16)),
          static_cast<int16_t>(static_cast<uint16_t>(shot.z - drop))};
}

void burst_shot(World& world, uint16_t shot) {
  const Entity s = thing(world.g, shot);
  // The shot ends even when no splash could be made; unlike a payload, the splash is not tried
  // again.
  if (const std::optional<uint16_t> made = spawn_effect_thing(world, 5, s.x, s.y, s.z))
    hand_owner(world, *made, shot, s.id24);
  finish(world, shot);
}

void resolve_shot_impact(World& world, uint16_t shot, const ShotHit& hit, bool keep_strength, bool hand_target) {
  Entity s = thing(world.g, shot);
  const bool seat_owned = seat_of_tag(world, s.id24).has_value();
  // With the guard on, the hit is recorded after the payload exists. A full pool sends the same
  // shot through here again next tick, and recording first would count it on each try.
  const bool stats_early = seat_owned && !fix_on(Fix::VN1_SHOT_STATS_ALLOC_GUARD);
  if (stats_early) record_shot_hit_stat(world, shot, hit);
  // A model 17 shot releases an extra effect, model 12, ahead of its payload; it gets the owner
  // and direction but no strength or target.
  if (s.class64 == kClassShot && s.model65 == 17) {
    if (const std::optional<uint16_t> pulse = spawn_effect_thing(world, 12, s.x, s.y, s.z)) {
      if (!self_seize_check(world, *pulse, shot)) {
        Entity& f = thing(world.g, *pulse);
        f.id24 = s.id24;
        f.f30 = s.f30;
        f.f32 = s.f32;
      }
    }
  }
  // The pulse may have taken the shot's own slot: read it again.
  if (fix_on(Fix::VN1_SELF_SEIZE)) s = thing(world.g, shot);
  // Tells two failures apart: if the counter rises, the pool was full and the shot stays for
  // another try; if it does not, the spawn failed for another reason and the shot ends without a
  // payload.
  const uint32_t failures = world.g.exhausted;
  const std::optional<uint16_t> payload = spawn_effect_thing(world, s.f69, s.x, s.y, s.z);
  if (!payload) {
    if (world.g.exhausted != failures) return;  // a full pool: try again next tick
  } else {
    const bool seized = self_seize_check(world, *payload, shot);
    if (!stats_early && seat_owned && !seized) record_shot_hit_stat(world, shot, hit);
    Entity& f = thing(world.g, *payload);
    if (!seized) {
      f.id24 = s.id24;
      f.f30 = s.f30;
      f.f32 = s.f32;
    }
    // The target is written even when the payload took the shot's slot, while the owner, direction
    // and strength are skipped then.
    if (hand_target) f.f146 = shot_hit_target(world, hit);
    if (keep_strength && !seized) f.f44 = s.f44;
  }
  finish(world, shot);
}

void shot_flight_step(World& world, uint16_t shot, const TickContext& context, bool keep_strength, bool hand_target,
                      bool rebound_mode) {
  const SeatPoint was{thing(world.g, shot).x, thing(world.g, shot).y, thing(world.g, shot).z};
  const SeatPoint next = shot_flight_vector(thing(world.g, shot));
  move_to(world, shot, next);
  const ShotHit hit = scan_shot_hits(world, shot, context);
  if (hit.kind == ShotHit::Kind::None) {
    Entity& e = thing(world.g, shot);
    if (next.z < ground_height_at(world, next.x, next.y)) {
      // In the loose mode the shot goes back to its last point, so both the water test and the
      // payload use that point. In rebound mode they use the new point below the ground.
      if (!rebound_mode) move_to(world, shot, was);
      const Entity& now = thing(world.g, shot);
      if (now.model65 != 4 && water_code_at(world, now.x, now.y) == 0) {
        burst_shot(world, shot);
        return;
      }
    } else {
      e.act_life = wrapping_sub(e.act_life, 1);
      if (e.act_life >= 0) return;
    }
    // Landing and running out also release the payload. The hit is empty here, so a handed target
    // is kMissedTarget and the shot counts as resolved without a hit.
    resolve_shot_impact(world, shot, hit, keep_strength, hand_target);
    return;
  }
  const Entity& s = thing(world.g, shot);
  // In the strict mode only shots whose payload effect is 1 or 17, or 53 in the expansion, can be
  // turned back; others strike the rebounder normally.
  const bool eligible = !rebound_mode || (s.f68 == kClassEffect &&
                                          (s.f69 == 1 || s.f69 == 17 || (expansion_shot_world(world) && s.f69 == 53)));
  // The rebounder pays a quarter of the shot's f140, rounded down: 1000 costs 250, 3 costs
  // nothing, and a negative value counts as 0.
  const int32_t price = s.f140 < 1 ? 0 : s.f140 / 4;
  const uint16_t old_owner = s.id24;
  if (hit.kind == ShotHit::Kind::Seat) {
    const auto seat = static_cast<uint8_t>(hit.index);
    if (seat_rebound_active(world, seat)) {
      RUV_ASSERT(seat < world.g.vn2_player_drain.size());
      uint32_t& charge = world.g.vn2_player_drain[seat];
      // Charges already noted for the seat are taken off first, so several shots cannot be paid
      // for with the same mana. With 300 mana, 200 already charged and a price of 250, only 100 is
      // left and the shot is not reflected.
      const int64_t can_pay = std::max<int64_t>(int64_t{seat_mana_via_roster(world, context, seat)} - charge, 0);
      if (eligible && can_pay >= price) {
        charge += static_cast<uint32_t>(price);
        reflect_shot(world, shot, rebound_mode);
        Entity& e = thing(world.g, shot);
        // The former owner becomes the target and the rebounding seat the owner, so the shot homes
        // back on its sender and later hits count for the seat that turned it.
        e.f146 = old_owner;
        e.id24 = seat_tag(world, seat);
        move_to(world, shot, hit_point(world, context, hit));
        return;
      }
      if (!rebound_mode) return;  // passes through unharmed
    }
  } else {
    Entity& t = thing(world.g, hit.index);
    if ((t.flags & kEntRebound) != 0) {
      if (eligible && t.f140 >= price) {
        // An entity pays at once from its own f140, while a seat only has the price added to its
        // pending charge.
        t.f140 -= price;
        const uint16_t new_owner = t.id24;
        const SeatPoint at{t.x, t.y, static_cast<int16_t>(static_cast<uint16_t>(t.z + t.f84))};
        reflect_shot(world, shot, rebound_mode);
        Entity& e = thing(world.g, shot);
        e.f146 = old_owner;
        e.id24 = new_owner;
        move_to(world, shot, at);
        return;
      }
      // Passing through skips the life count too, so the shot loses no life in a tick spent inside
      // a rebounder.
      if (!rebound_mode) return;
    }
  }
  move_to(world, shot, hit_point(world, context, hit));
  resolve_shot_impact(world, shot, hit, keep_strength, hand_target);
}

void tick_guided_shot(World& world, uint16_t shot, const TickContext& context, bool trail) {
  ramp_shot_speed(world, shot);
  if (thing(world.g, shot).f146 != 0) {
    home_shot(world, shot, context);
  } else if (!launched(world, shot)) {
    const uint8_t model = thing(world.g, shot).model65;
    // Models 0, 3 and 4 search for a target on launch; other models fly straight along the heading
    // they were made with.
    if (model == 0 || model == 3 || model == 4)
      launch_shot_aim(world, shot, context, 113, true, 113);
    else
      copy_aim(world, shot);
  }
  shot_flight_step(world, shot, context, true, true, true);
  // The trail is also left in the tick the shot ends, as long as its slot still holds an entity.
  if (!trail || thing(world.g, shot).class64 == kClassFree) return;
  const Entity s = thing(world.g, shot);
  if (const std::optional<uint16_t> made = spawn_effect_thing(world, 1, s.x, s.y, s.z)) {
    thing(world.g, *made).flags |= kShotEffectPiece | kShotNoAreaMail;
    hand_owner(world, *made, shot, s.id24);
  }
}

void tick_vn1_shot(World& world, uint16_t shot, const TickContext& context) {
  Entity& e = thing(world.g, shot);
  // Must come before the state routines: they may find a new target or rewrite f146 on a rebound,
  // and the hit statistics need the target from before that.
  world.g.vn1_aim_latch = e.f146;
  if (e.f70 > 19) {
    e.flags |= kEntHidden;
    --e.f63;
    return;
  }
  switch (e.f70) {
    case 0: tick_state0(world, shot, context); return;
    case 1: case 18: tick_mana_seeker(world, shot, context); return;
    case 3: tick_guided_shot(world, shot, context, true); return;
    case 6: case 16: return;
    case 8: tick_state8(world, shot, context); return;
    case 9: tick_lightning_bolt(world, shot, context); return;
    case 10: tick_castle_ball(world, shot, context); return;
    case 12: tick_state12(world, shot, context); return;
    case 13: tick_state13(world, shot, context); return;
    case 14:
      // Plain countdown without movement. The shot is hidden once the life falls below -1, so a
      // life of 3 is hidden on the fifth tick.
      e.act_life = wrapping_sub(e.act_life, 1);
      if (e.act_life < -1) e.flags |= kEntHidden;
      return;
    case 15: tick_guided_shot(world, shot, context, false); return;
    case 17: tick_state17(world, shot, context); return;
    case 19: tick_state19(world, shot); return;
    default: tick_general(world, shot, context); return;  // 2, 4, 5, 7, 11
  }
}

}  // namespace ruv::sim
