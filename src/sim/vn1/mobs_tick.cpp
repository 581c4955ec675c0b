// The per-tick dispatcher of a first-game creature: tethered segments, dying and corpses, the
// damage intake, hit reactions, and the behaviour routines of phases 0 to 3.
#include <algorithm>
#include <string>

#include "platform/diag.hpp"
#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/stats.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/mob_behaviours.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

// This value lies above kFirstIgnoredState, so the dispatcher must test for it first or segments
// would stop following.
constexpr uint8_t kTetheredState = 120;
// Equals 17 models times 6 phases. Returning from here upward keeps the model index inside
// kPhases.
constexpr uint8_t kFirstIgnoredState = 102;

// The option bytes of the tick context that this dispatcher reads; each applies only while no
// capture is bound.
constexpr size_t kOptionDragonTail = 8;
constexpr size_t kOptionPackSpeedRestore = 9;
constexpr size_t kOptionSegmentChainRevalidate = 22;

bool option_applies(const TickContext& context, size_t byte) {
  return context.rule_options[byte] != 0 && context.strict_retail == 0;
}

using CreatureStep = void (*)(World&, uint16_t, uint8_t, const TickContext&);

// When a phase's trailing routine runs.
enum class Then : uint8_t { Always, NowEngaged, StillRoaming, NoLongerEngaged };

// A null routine is skipped. The condition in `when` is tested against the state left after
// `main`, not the one the tick began with.
struct PhaseRow {
  CreatureStep before = nullptr;  // ahead of the damage intake
  CreatureStep main = nullptr;
  CreatureStep then = nullptr;
  Then when = Then::Always;
};

void clear_timer(World& world, uint16_t slot, uint8_t, const TickContext&) { thing(world.g, slot).f26 = 0; }
void set_timer_one(World& world, uint16_t slot, uint8_t, const TickContext&) { thing(world.g, slot).f26 = 1; }
// Spends the idle tick on the change of state alone; the roaming routine first runs on the
// following tick.
void start_roaming(World& world, uint16_t slot, uint8_t base, const TickContext&) {
  thing(world.g, slot).f70 = static_cast<uint8_t>(base + 1);
}
// Recovers the model from the state base, so calm_vn1_creature fits the signature of a table
// entry.
void calm_step(World& world, uint16_t slot, uint8_t base, const TickContext&) {
  calm_vn1_creature(world, slot, static_cast<uint8_t>(base / 6));
}

constexpr PhaseRow plain(CreatureStep main) { return {nullptr, main, nullptr, Then::Always}; }
constexpr PhaseRow then_always(CreatureStep main, CreatureStep then) { return {nullptr, main, then, Then::Always}; }

// A phase without routines still goes through the damage intake, so such a creature can be hurt
// and killed.
constexpr PhaseRow kNothing{};
constexpr PhaseRow kIdle = plain(idle_vn1_creature);
constexpr PhaseRow kRoam = plain(roam_vn1_creature);
constexpr PhaseRow kEngage = plain(engage_vn1_creature);
constexpr PhaseRow kFollow = plain(follow_leader);

using ModelPhases = std::array<PhaseRow, 4>;

constexpr ModelPhases kCommon = {kIdle, kRoam, kEngage, kFollow};

// Phases 0..3 by model.
constexpr std::array<ModelPhases, 17> kPhases = {{
    {kIdle, then_always(roam_vn1_creature, dragon_bob),
     then_always(engage_vn1_creature, dragon_bob), then_always(follow_leader, dragon_bob)},
    {then_always(idle_vn1_creature, vulture_circle),
     then_always(roam_vn1_creature, vulture_pick_target), kEngage, kFollow},
    {then_always(idle_vn1_creature, bee_buzz_silent), then_always(roam_vn1_creature, bee_buzz),
     PhaseRow{bee_match_height, bee_engage, nullptr, Then::Always},
     then_always(follow_leader, bee_buzz_silent)},
    kCommon,
    {PhaseRow{nullptr, idle_vn1_creature, take_aim, Then::NowEngaged},
     PhaseRow{clear_timer, archer_roam, nullptr, Then::Always}, plain(archer_engage),
     PhaseRow{nullptr, follow_leader, take_aim, Then::NowEngaged}},
    {plain(start_roaming), plain(crab_roam), then_always(engage_vn1_creature, regen_crab),
     plain(crab_follow)},
    kCommon,
    {kIdle, PhaseRow{troll_regenerate, roam_vn1_creature, set_timer_one, Then::NowEngaged},
     PhaseRow{troll_recover, troll_engage, nullptr, Then::Always},
     PhaseRow{nullptr, follow_leader, set_timer_one, Then::NowEngaged}},
    {kIdle, kRoam, PhaseRow{griffon_speed_up, griffon_engage, nullptr, Then::Always}, kFollow},
    {plain(skeleton_idle), PhaseRow{skeleton_rise_countdown, skeleton_roam, nullptr, Then::Always},
     PhaseRow{nullptr, engage_vn1_creature, calm_step, Then::NoLongerEngaged},
     PhaseRow{nullptr, follow_leader, skeleton_take_aim, Then::NowEngaged}},
    kCommon,
    {plain(genie_vanish), plain(genie_roam), plain(genie_engage), kFollow},
    {plain(builder_build), plain(builder_roam), plain(builder_walk), plain(builder_wait)},
    {kNothing, plain(townsfolk_roam), kEngage, kNothing},
    {kNothing, plain(townsfolk_roam_pack), kEngage, kNothing},
    {kNothing, plain(wanderer_roam), plain(wanderer_engage), kFollow},
    {kIdle, PhaseRow{nullptr, roam_vn1_creature, wyvern_house_hunt, Then::StillRoaming},
     plain(wyvern_engage), kFollow},
}};

// Members of the creature's chain after it, at most one pool's worth (a chain read from a snapshot
// could loop). A member's slot may since have been taken by a record that keeps something else in
// f54: the walk ends at a value outside the pool.
template <class Visit>
void walk_chain(World& world, uint16_t head, Visit&& visit) {
  // f54 names the next member and 0 ends the chain. The head itself is not visited, and a visitor
  // that returns false stops the walk.
  uint16_t member = thing(world.g, head).f54;
  for (size_t steps = 0; member != 0 && member < world.g.ent.size() && steps < world.g.ent.size(); ++steps) {
    if (!visit(member)) return;
    member = thing(world.g, member).f54;
  }
}

void tick_tethered_segment(World& world, uint16_t slot, const TickContext& context) {
  EngineGlobals& g = world.g;
  Entity& e = thing(g, slot);
  const Entity& link = thing(g, e.f52);
  // The link's slot may hold something other than a creature by now, in which case the segment is
  // hidden.
  if (link.class64 != kClassCreature) e.flags |= kEntHidden;
  // With f58 zero and the option off, the segment is not dragged at a distance: it jumps onto the
  // link's position and copies its heading when the low two bits of f63 are zero, and otherwise
  // stands still.
  if (!option_applies(context, kOptionDragonTail) && e.f58 == 0) {
    if ((e.f63 & 3u) == 0) {
      const uint16_t heading = link.f30;
      move_thing(world, slot, link.x, link.y, link.z);
      e.f30 = heading;
    }
    return;
  }
  // The 16-bit difference takes the short way over the map's edge: from x 65500 to a link at 100
  // it is +136, not -65400.
  const auto dx = static_cast<int16_t>(static_cast<uint16_t>(link.x - e.x));
  const auto dy = static_cast<int16_t>(static_cast<uint16_t>(link.y - e.y));
  const uint16_t h = atan2_2048(dx, dy);
  const uint32_t d = isqrt(static_cast<uint32_t>(int32_t{dx} * dx) + static_cast<uint32_t>(int32_t{dy} * dy));
  const uint16_t pt = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(e.z - link.z)),
                                 static_cast<int16_t>(static_cast<uint16_t>(0u - d)));
  e.f30 = h;
  e.f32 = pt;
  uint16_t x = link.x, y = link.y;
  int16_t z = link.z;
  // f56 is the tether length. The segment is put on the line between it and the link, k units from
  // the link on the segment's own side; 0 puts it right on the link.
  const int32_t k = e.f56;
  if (k != 0) {
    const size_t p = pt & 2047u, hh = h & 2047u;
    // The negative length points back from the link along the heading toward it. With k 100,
    // heading 0 and no pitch, r is -100 and the segment lands at link.y + 100.
    int32_t r = -k, u = 0;
    if (p != 0) {
      r = wrapping_mul<int32_t>(-k, COS_TABLE[p]) >> 16;
      u = wrapping_mul<int32_t>(-k, SIN_TABLE[p]) >> 16;
    }
    z = static_cast<int16_t>(static_cast<uint16_t>(link.z - u));
    x = static_cast<uint16_t>(link.x + (wrapping_mul<int32_t>(r, SIN_TABLE[hh]) >> 16));
    y = static_cast<uint16_t>(link.y - (wrapping_mul<int32_t>(r, COS_TABLE[hh]) >> 16));
  }
  move_thing(world, slot, x, y, z);
  // A segment with f58 set takes hits on its own life and notes the source in f40. The head finds
  // both when it walks the chain in its own tick. Clearing the mail source keeps one hit from
  // being charged twice, and f40 falls back to 0 on a tick without a hit.
  if (e.f58 != 0) {
    const uint16_t source = e.mail0.src;
    if (source != 0) {
      e.act_life = static_cast<int32_t>(static_cast<uint32_t>(e.act_life) - static_cast<uint32_t>(e.mail0.amt));
      e.mail0.src = 0;
    }
    e.f40 = source;
  }
}

void tick_dying(World& world, uint16_t slot, uint8_t model, uint8_t base, const TickContext& context) {
  EngineGlobals& g = world.g;
  Entity& e = thing(g, slot);
  // With the timer set, these three models are hidden here and stay in the dying state: no kill is
  // recorded and no corpse state follows.
  if ((model == kArcher || model == kTownie || model == kTrader) && e.f26 != 0) {
    e.flags |= kEntHidden;
    return;
  }
  // With the fix, the alert that die() would send is split up: Griffon and Townie send it here,
  // Builder and Trader in tick_corpse.
  if (fix_on(Fix::VN1_WANTED_DEATH_STATE) && (model == kGriffon || model == kTownie)) alert_wizard_of(world, e.f38);
  const bool revalidate = option_applies(context, kOptionSegmentChainRevalidate);
  walk_chain(world, slot, [&](uint16_t member) {
    Entity& m = thing(g, member);
    Entity& head = thing(g, slot);
    // A chain slot can have been reused, so with the option on the walk ends at the first member
    // that is no creature or has another id24 than the head.
    if (revalidate && (m.class64 != kClassCreature || m.id24 != head.id24)) return false;
    // Members go straight to the corpse state and skip the dying step, so one creature is recorded
    // once. A killer noted on a member replaces the head's, the last nonzero one winning; this has
    // to happen before the seat lookup below reads f38.
    m.f70 = static_cast<uint8_t>(base + 5);
    if (m.f38 != 0) head.f38 = m.f38;
    return true;
  });
  record_kill(world, slot);
  if (const auto seat = seat_of_tag(world, e.f38)) {
    // Skeletons and models 12 to 15 do not add to the seat's kill count; the Wyvern, 16, does. The
    // creature must also carry its own slot in id24, so one tagged with another id is left out.
    const bool counted = model != kSkeleton && (model < kBuilder || model > kModel15);
    if (e.id24 == slot && counted) {
      RUV_ASSERT(*seat < g.kills.size());
      ++g.kills[*seat];
    }
  }
  e.f70 = static_cast<uint8_t>(base + 5);
}

void tick_corpse(World& world, uint16_t slot, uint8_t model) {
  EngineGlobals& g = world.g;
  // The alert stands ahead of the f63 test, so it is repeated on corpse ticks that return just
  // below.
  if (fix_on(Fix::VN1_WANTED_DEATH_STATE) && (model == kBuilder || model == kTrader))
    alert_wizard_of(world, thing(g, slot).f38);
  // The remains are dealt with on a tick where f63 is a multiple of 8; until then the corpse just
  // waits.
  if ((thing(g, slot).f63 & 7u) != 0) return;
  if (g.verbs[Verb::CorpseVerb] == 1) g.verb_fallbacks |= 0x20;
  drop_thing_mana(world, slot);
  const Entity& e = thing(g, slot);
  if (const std::optional<uint16_t> made = spawn_effect_thing(world, 1, e.x, e.y, e.z)) {
    // The new effect inherits the corpse's id24 unless self_seize_check has answered true for it.
    if (!self_seize_check(world, *made, slot)) thing(g, *made).id24 = thing(g, slot).id24;
    thing(g, *made).f26 = 0;
  }
  // The corpse is hidden even when no effect could be spawned.
  thing(g, slot).flags |= kEntHidden;
}

void die(World& world, uint16_t slot, uint8_t model, uint8_t phase, uint8_t base, bool following, uint16_t killer,
         const TickContext& context) {
  Entity& e = thing(world.g, slot);
  e.f38 = killer;
  // A follower's death turns its leader on the source in f40. This reads f52 of the dying
  // creature, so the link must still be in place.
  if (following) rouse_leader(world, slot, base, e.f40, option_applies(context, kOptionSegmentChainRevalidate));
  // Without the fix, the alert for these four models goes out here, at the moment of death,
  // instead of in the later states.
  if (!fix_on(Fix::VN1_WANTED_DEATH_STATE) &&
      (model == kGriffon || model == kBuilder || model == kTownie || model == kTrader))
    alert_wizard_of(world, e.f38);
  e.f70 = static_cast<uint8_t>(base + 4);
  if (phase == 2) calm_vn1_creature(world, slot, model);
  // The caller returns after a death and does not reach run_phase_routines, so the trailing
  // routine of these models has to be called from here to run on this tick too.
  if (model == kCrab && (phase == 1 || phase == 2)) {
    regen_crab(world, slot, base, context);
  } else if (model == kVulture && phase == 0) {
    if (fix_on(Fix::VN1_VULTURE_DEATH_MOVER)) vulture_circle(world, slot, base, context);
  } else if (model == kDragon && phase >= 1 && phase <= 3) {
    dragon_bob(world, slot, base, context);
  }
}

// Stands in for the trailing routines on a tick that a survived hit cuts short. The Dragon and
// Crab calls do not depend on the fix switch; the Vulture, Archer and Wyvern ones do.
void after_hit(World& world, uint16_t slot, uint8_t model, uint8_t phase, uint8_t base, const TickContext& context) {
  const bool trailers = fix_on(Fix::HIT_TRAILERS);
  if (model == kDragon && phase >= 1 && phase <= 3) {
    dragon_bob(world, slot, base, context);
  } else if (model == kVulture && phase == 0) {
    if (trailers) vulture_circle(world, slot, base, context);
  } else if (model == kArcher && phase == 2) {
    if (trailers && fix_on(Fix::M4_CHASE_WANTED_TRAILER)) archer_wanted(world, slot, base, context);
  } else if (model == kCrab && (phase == 1 || phase == 2)) {
    regen_crab(world, slot, base, context);
  } else if (model == kWyvern && phase == 1 && thing(world.g, slot).f70 == base + 1) {
    // A wizard's hit has already moved a roaming Wyvern from state 97 to 98, so this is reached
    // after a hit from another source, which leaves the state alone.
    if (trailers && fix_on(Fix::VN1_WYVERN_HOUSE_HUNT_ON_HIT)) wyvern_house_hunt(world, slot, base, context);
  }
}

// A hit the creature survives; false when the tick goes on to the phase routines.
bool take_hit(World& world, uint16_t slot, uint8_t model, uint8_t phase, uint8_t base, uint16_t source,
              const TickContext& context) {
  // False lets the engaged routine run on the tick of the hit; the damage itself has been charged
  // already.
  if (model == kModel15 && phase == 2 && fix_on(Fix::M15_CHASE_HIT_FALLTHROUGH)) return false;
  // These models neither change state nor pick a target when hit; they report the source and their
  // tick ends.
  if (model == kBuilder || model == kTownie || model == kTrader) {
    alert_wizard_of(world, source);
    return true;
  }
  // A Skeleton hit while roaming reacts to whatever struck it. Otherwise a source that is not a
  // wizard costs life but does not alter state or target.
  const bool skeleton_rising = model == kSkeleton && phase == 1;
  if (!skeleton_rising && !is_wizard_identity(world, source)) {
    after_hit(world, slot, model, phase, base, context);
    return true;
  }
  Entity& e = thing(world.g, slot);
  if (phase == 0 || phase == 1) {
    e.f146 = source;
    // The Genie stores the attacker as its target but blinks instead of being set to engaged here.
    if (model == kGenie) {
      genie_blink(world, slot, base, context);
    } else {
      e.f70 = static_cast<uint8_t>(base + 2);
      react_to_hit(world, slot, model, phase, context);
    }
  } else if (phase == 3) {
    // rouse_leader finds the leader through f52, so it must run before f52 is cleared. Afterwards
    // the follower is on its own and engages the same source.
    rouse_leader(world, slot, base, source, option_applies(context, kOptionSegmentChainRevalidate));
    e.f146 = source;
    e.f52 = 0;
    e.f70 = static_cast<uint8_t>(base + 2);
    // f128 holds the cruising speed, so a follower that had taken on another pace starts its
    // attack at its own.
    if (option_applies(context, kOptionPackSpeedRestore)) e.f126 = e.f128;
    react_to_hit(world, slot, model, 3, context);
  } else {
    // The Kraken's buffet set-back is one of the hit's trailing rules and goes with their switch.
    if (model == kKraken && fix_on(Fix::HIT_TRAILERS)) e.f26 = -10;
    // An engaged creature just switches to the latest wizard that hit it.
    e.f146 = source;
  }
  if (fix_on(Fix::HIT_TRAILERS)) after_hit(world, slot, model, phase, base, context);
  return true;
}

void run_phase_routines(World& world, uint16_t slot, uint8_t model, uint8_t phase, uint8_t base,
                        const TickContext& context) {
  EngineGlobals& g = world.g;
  // The Kraken's speed is set before its engaged routine, which may then change it, but after the
  // roaming and following ones at the end, where 30 overrides what they left.
  if (model == kKraken && phase == 2) thing(g, slot).f126 = 30;
  const PhaseRow& row = kPhases[model][phase];
  if (row.main != nullptr) row.main(world, slot, base, context);
  if (row.then != nullptr) {
    // Read after the main routine so that a transition made this tick counts. An Archer idling in
    // state 24 takes aim on the very tick its routine moves it to 26.
    const uint8_t state = thing(g, slot).f70;
    bool run = true;
    switch (row.when) {
      case Then::Always: break;
      case Then::NowEngaged: run = state == base + 2; break;
      case Then::StillRoaming: run = state == base + 1; break;
      case Then::NoLongerEngaged: run = state != base + 2; break;
    }
    if (run) row.then(world, slot, base, context);
  }
  if (model == kKraken && (phase == 1 || phase == 3)) thing(g, slot).f126 = 30;
}

}  // namespace

void tick_vn1_creature(World& world, uint16_t slot, const TickContext& context) {
  EngineGlobals& g = world.g;
  const uint8_t state = thing(g, slot).f70;
  if (state == kTetheredState) {
    tick_tethered_segment(world, slot, context);
    return;
  }
  if (state >= kFirstIgnoredState) return;
  // State 45 splits into model 7 (Troll), phase 3 (following) and base 42. These values stay fixed
  // for the whole tick, so a routine that changes f70 does not change which table row is used.
  const auto model = static_cast<uint8_t>(state / 6);
  const auto phase = static_cast<uint8_t>(state % 6);
  const auto base = static_cast<uint8_t>(model * 6);
  if (phase == 4) {
    tick_dying(world, slot, model, base, context);
    return;
  }
  if (phase == 5) {
    tick_corpse(world, slot, model);
    return;
  }
  const PhaseRow& row = kPhases[model][phase];
  // Runs ahead of the damage intake, and so also on a tick in which the creature is hit or dies.
  if (row.before != nullptr) row.before(world, slot, base, context);

  const bool following = phase == 3;
  bool deaf = false;
  // A follower whose leader link is 0 ignores damage while the fix is on; the four models named
  // here are exempt. Being deaf skips the whole intake: the mail stays unread and even a negative
  // life does not kill on this tick.
  if (following && model != kCrab && model != kBuilder && model != kTownie && model != kTrader &&
      thing(g, slot).f52 == 0)
    deaf = fix_on(Fix::VN1_LEADERLESS_PACK_DEAF);
  if (!deaf && phase == 0 && fix_on(Fix::DEAF_STATES) &&
      (model == kCrab || model == kSkeleton || model == kGenie || model == kBuilder))
    deaf = true;

  if (!deaf) {
    Entity& e = thing(g, slot);
    // With f58 zero no mail is read, but a life made negative elsewhere, as steer_toward does to a
    // boxed-in creature, still leads to death, with the old f40 as killer.
    if (e.f58 == 0) {
      if (e.act_life < 0) {
        die(world, slot, model, phase, base, following, e.f40, context);
        return;
      }
    } else {
      const uint16_t source = e.mail0.src;
      if (source != 0) {
        e.act_life = static_cast<int32_t>(static_cast<uint32_t>(e.act_life) - static_cast<uint32_t>(e.mail0.amt));
        e.mail0.src = 0;
      }
      // Overwritten on ticks without a hit as well, so f40 is 0 unless this tick's mail or a chain
      // member supplies a source.
      e.f40 = source;
      bool took = false;
      walk_chain(world, slot, [&](uint16_t member) {
        const Entity& m = thing(g, member);
        // The head adopts the first lower life it meets: at 500 with a segment at 470, it drops to
        // 470 and takes that segment's source. On the next tick the two are equal, so the same
        // wound is not counted as a new hit.
        if (m.act_life >= e.act_life) return true;
        e.act_life = m.act_life;
        e.f40 = m.f40;
        took = true;
        return false;
      });
      if (e.act_life < 0) {
        die(world, slot, model, phase, base, following, e.f40, context);
        return;
      }
      // A hit on a segment gets the same reaction as one on the head. When take_hit returns true,
      // the phase routines are skipped for this tick.
      if ((took || source != 0) && take_hit(world, slot, model, phase, base, e.f40, context)) return;
    }
  }
  run_phase_routines(world, slot, model, phase, base, context);
}

void alert_wizard_of(World& world, uint16_t id, CallSite site) {
  const MailTraceRange trace = mail_trace_range();
  if (trace.on)
    platform::trace_line("[wanted] t=" + std::to_string(trace.tick) + " id=" + std::to_string(id) + " from " +
                         site.file + ":" + std::to_string(site.line) + ":" + std::to_string(site.column));
  const std::optional<uint8_t> wizard = wizard_number_of_thing(world, id);
  // An id that belongs to no wizard is dropped without effect.
  if (!wizard) return;
  EngineGlobals& g = world.g;
  const auto seat = std::find(g.human_seat.begin(), g.human_seat.end(), *wizard);
  if (seat != g.human_seat.end()) {
    const auto s = static_cast<size_t>(seat - g.human_seat.begin());
    RUV_ASSERT(s < g.player_aggro.size());
    // Set rather than added, so repeated alerts restart the countdown value at 200 instead of
    // piling up.
    g.player_aggro[s] = 200;
    return;
  }
  // Eight 16-bit timers by wizard number, little-endian.
  const size_t w = *wizard & 7u;
  g.rival_wanted[2 * w] = 200;
  g.rival_wanted[2 * w + 1] = 0;
}

void rouse_leader(World& world, uint16_t slot, uint8_t base, uint16_t target, bool kin) {
  EngineGlobals& g = world.g;
  const uint16_t leader = thing(g, slot).f52;
  Entity* l = find_thing(g, leader);
  // An f52 of 0 means no leader, and a slot that find_thing cannot resolve is treated the same
  // way.
  if (leader == 0 || l == nullptr) return;
  // The new state below is built from the caller's base, so this test is what makes sure it
  // belongs to the leader's own model; it also catches a slot now held by another class.
  if (kin && (l->class64 != kClassCreature || l->model65 != thing(g, slot).model65)) return;
  // Cuts the leader's own link, so that it does not remain tied to a leader while engaged.
  l->f52 = 0;
  l->f146 = target;
  l->f70 = static_cast<uint8_t>(base + 2);
}

// take_hit ends the tick before the table's NowEngaged routines can run, so the Archer, Troll and
// Skeleton get their start of an attack here. `phase` is the one before the hit; f70 may already
// say engaged.
void react_to_hit(World& world, uint16_t slot, uint8_t model, uint8_t phase, const TickContext& context) {
  Entity& e = thing(world.g, slot);
  const auto base = static_cast<uint8_t>(model * 6);
  switch (model) {
    case kBee:
      if (phase == 1) request_sound_at_thing(world, 13, slot);
      if (phase != 2) e.f26 = 1;
      break;
    case kArcher:
      if (phase != 2) take_aim(world, slot, base, context);
      break;
    case kTroll:
      if (phase == 1 || phase == 3) e.f26 = 1;
      break;
    case kSkeleton:
      if (phase == 1 || phase == 3) skeleton_take_aim(world, slot, base, context);
      break;
    case kModel15:
      if (phase == 0 || phase == 1) wanderer_face_target(world, slot, base, context);
      break;
    default:
      break;
  }
}

// Called on death while engaged and, for the Skeleton, when its routine has left the engaged
// phase. Models without a case keep their speed and sprite.
void calm_vn1_creature(World& world, uint16_t slot, uint8_t model) {
  Entity& e = thing(world.g, slot);
  switch (model) {
    case kBee:
      e.f126 = e.f128;
      break;
    case kArcher:
      e.f126 = e.f128;
      set_vn1_still_sprite(world, slot, 0);
      e.f66 = kClassWizard;
      e.f67 = 0xFF;
      break;
    case kTroll:
      // The Troll is reset only while it shows sprite 198; otherwise its speed is left alone too.
      if (e.type86 != 198) break;
      set_vn1_still_sprite(world, slot, 85);
      e.f126 = e.f128;
      break;
    case kSkeleton:
      e.f126 = e.f128;
      set_vn1_still_sprite(world, slot, 201);
      e.f66 = kClassWizard;
      e.f67 = 0xFF;
      // Besides speed, sprite and filters, the Skeleton gets its timer and f71 set anew, which the
      // other models here do not.
      e.f26 = 50;
      e.f71 = 0;
      e.frame88 = 0;
      break;
    case kModel15:
      e.f126 = e.f128;
      set_vn1_still_sprite(world, slot, 0);
      break;
    default:
      break;
  }
}

}  // namespace ruv::sim
