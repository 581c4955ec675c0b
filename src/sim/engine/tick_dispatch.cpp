/*
 * Chooses the function that steps one pool thing and adapts rule functions with differing
 * parameter lists to the single ThingStep signature. thing_handler picks the table by game; the
 * table then switches on class and on model or state (f70), and the caller runs the returned
 * pointer with the walk's context. A terrain change is reported in one of two ways: by a true
 * result, or by a flag the wrapper sets on the world. Switches and the scroll have much of their
 * logic here, because they test seat rows, hide themselves and raise item_changed. Seat rows are
 * gathered inside the step, so they show the seats as earlier slots left them.
 */
#include "sim/engine/tick_dispatch.hpp"

#include <cstdlib>

#include "sim/engine/castle_sites.hpp"
#include "sim/engine/creature_steps.hpp"
#include "sim/engine/effects.hpp"
#include "sim/engine/features.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/spell_things.hpp"
#include "sim/engine/spell_tokens.hpp"
#include "sim/engine/teleport_pads.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/balloons_houses.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/effect_tick.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn1/scenery.hpp"
#include "sim/vn1/shots.hpp"
#include "sim/vn2/cast_phases.hpp"
#include "sim/vn2/castle.hpp"
#include "sim/vn2/cave.hpp"
#include "sim/vn2/building_collapse.hpp"
#include "sim/vn2/houses.hpp"
#include "sim/vn2/area_effects.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/flood.hpp"
#include "sim/vn2/orb.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/mobs_shots.hpp"
#include "sim/vn2/risers.hpp"
#include "sim/vn2/rivals.hpp"
#include "sim/vn2/scenery.hpp"
#include "sim/vn2/shot_impact.hpp"
#include "sim/vn2/spells.hpp"
#include "sim/vn2/whirlwind.hpp"
#include "sim/vn2/volcano.hpp"
#include "sim/vn2/summons.hpp"

namespace ruv::sim {
namespace {

// ---- Adapters: every handler as a ThingStep ----

template <void (*F)(World&, uint16_t)>
bool plain(World& w, uint16_t slot, WalkContext&) {
  // F is a template argument, so each rule gets its own ordinary function whose address fits
  // ThingStep with nothing captured. F returns void and cannot report a terrain change, hence the
  // fixed false.
  F(w, slot);
  return false;
}

template <void (*F)(World&, uint16_t)>
ThingHandler inert(std::string_view name) {
  // The row does run F, through the same adapter as plain; only the way the row is written
  // differs.
  return ThingHandler{name, &plain<F>};
}

template <void (*F)(World&, uint16_t, const TickContext&)>
bool in_context(World& w, uint16_t slot, WalkContext& walk) {
  // The context is the first input's, whichever seat the thing belongs to. A rule that needs every
  // seat has to be given walk.inputs instead.
  F(w, slot, walk.context);
  return false;
}

// A step without the tick context that reports a change of a terrain plane.
template <bool (*F)(World&, uint16_t)>
bool reshaping_plain(World& w, uint16_t slot, WalkContext&) {
  return F(w, slot);
}

// A step that reports a change of the height plane.
template <bool (*F)(World&, uint16_t, const TickContext&)>
bool reshaping(World& w, uint16_t slot, WalkContext& walk) {
  return F(w, slot, walk.context);
}

// Both games' creature rows point here under different names. ThingHandler compares by name alone,
// so the two rows count as different handlers although they share this step.
bool step_creature(World& w, uint16_t slot, WalkContext& walk) {
  tick_creature_step(w, slot, walk.context);
  return false;
}

bool step_vn1_castle(World& w, uint16_t slot, WalkContext& walk) {
  tick_vn1_castle_step(w, slot, walk.context);
  return false;
}

// Reached from the first game's table for effects of model 45 in state 52; state 53 of the same
// model goes to step_collapse.
bool step_vn1_house(World& w, uint16_t slot, WalkContext& walk) {
  register_vn1_house_hit(w, slot, walk.context);
  return false;
}

bool step_vn2_castle(World& w, uint16_t slot, WalkContext& walk) {
  tick_vn2_castle_step(w, slot, walk.context);
  return false;
}

// The rows hold only seats whose input has seat_state 0, so a piece is not handed the position of
// a dying or dead seat.
bool step_castle_piece(World& w, uint16_t slot, WalkContext& walk) {
  tick_castle_piece(w, slot, collect_live_input_poses(w, walk.inputs));
  return false;
}

// The second game's building-patch rule option (byte 20; byte 21 is the first game's) decides the
// clamp (conformance replays keep it off unless forced).
bool step_castle_painter(World& w, uint16_t slot, WalkContext& walk) {
  // Option byte 20 must be 1 in every case. With it at 1 and strict_retail set, the result depends
  // on force_building_patches(); with it at 0, forcing changes nothing.
  const bool patches =
      walk.context.rule_options[20] == 1 && (walk.context.strict_retail == 0 || force_building_patches());
  return paint_castle_growth(w, slot, patches);
}

bool step_castle_balloon(World& w, uint16_t slot, WalkContext& walk) {
  tick_castle_balloon(w, slot, walk.context);
  return false;
}

// terrain_changed is raised on every call, whether or not this feature touched the ground. The
// report travels through that flag, which is why the result stays false.
bool step_feature(World& w, uint16_t slot, WalkContext& walk) {
  tick_feature_thing(w, slot, &walk.context);
  w.terrain_changed = 1;
  return false;
}

// Like step_feature, this reports through terrain_changed and not through its result.
bool step_collapse(World& w, uint16_t slot, WalkContext&) {
  collapse_castle_footprint(w, slot);
  w.terrain_changed = 1;
  return false;
}

// The building's end; the terrain is retiled afterwards.
bool step_chain_unlock(World& w, uint16_t slot, WalkContext&) {
  chain_unlock_phase(w, slot);
  w.g.terrain_dirty = 1;
  return true;
}

// Each seat's row carries the seat's alive byte as the tick head took it: a live seat standing on a
// finishing site gets its painter.
bool step_building_patch(World& w, uint16_t slot, WalkContext& walk) {
  // Seats that are not alive keep a row, with 0 in the last field. The live flag that
  // pack_input_positions reads from the seat view is passed over in favour of the tick head's
  // byte, so a seat that dies during the walk still counts as it did at the head.
  std::vector<BuildPatchInput> rows;
  for (const InputPositionRow& r : pack_input_positions(w, walk.inputs))
    rows.push_back(BuildPatchInput{r.point.x, r.point.y, r.point.z, r.seat,
                                   static_cast<uint8_t>(seat_alive_at_head(w, r.seat) ? 1 : 0)});
  apply_building_patch(w, slot, rows);
  return false;
}

bool step_caves(World& w, uint16_t slot, WalkContext&) { return tick_caves(w, slot); }

bool step_volcano_rise(World& w, uint16_t slot, WalkContext& walk) {
  return tick_volcano_rise(w, slot, walk.context, w.volcano_flag != 0);
}

bool step_vn2_fire(World& w, uint16_t slot, WalkContext& walk) { return tick_vn2_fire(w, slot, walk.context); }

// Carvers get bare positions without seat numbers, and seats marked dead in the seat view are left
// out of the list.
bool step_cave_carve(World& w, uint16_t slot, WalkContext& walk) {
  return tick_cave_carve(w, slot, collect_input_positions(w, walk.inputs));
}

bool step_cave_thing(World& w, uint16_t slot, WalkContext&) {
  tick_cave_thing(w, slot);
  return false;
}

bool step_shrine(World& w, uint16_t slot, WalkContext& walk) {
  tick_scenery_state6(w, slot, walk.inputs);
  return false;
}

bool step_teleport_pad(World& w, uint16_t slot, WalkContext& walk) {
  tick_teleport_pad(w, slot, walk.inputs);
  return false;
}

// The shot tick gives no result (nor does the second game's state-55 wanderer): the walk takes
// both as leaving the terrain as it was.
bool step_vn1_shot(World& w, uint16_t slot, WalkContext& walk) {
  tick_vn1_shot(w, slot, walk.context);
  return false;
}

// A bound take without its measured terrain skips the water test, as the recording did.
bool step_vn1_scenery(World& w, uint16_t slot, WalkContext& walk) {
  // Bit 0 alone counts: under strict_retail a measured_terrain of 2 passes false and 3 passes
  // true. Without strict_retail the argument is always true.
  apply_scenery_damage_mail(w, slot, walk.context.strict_retail == 0 || (w.measured_terrain & 1u) != 0);
  return false;
}
bool step_vn2_projectile_mobs(World& w, uint16_t slot, WalkContext& walk) {
  tick_vn2_projectile_mobs(w, slot, walk.context);
  return false;
}

bool step_vn1_effect(World& w, uint16_t slot, WalkContext& walk) { return tick_vn1_effect(w, slot, walk.context); }

bool step_vn1_spell_thing(World& w, uint16_t slot, WalkContext& walk) {
  tick_vn1_spell_thing(w, slot, walk.inputs);
  return false;
}

bool step_vn2_spell_token(World& w, uint16_t slot, WalkContext& walk) {
  tick_vn2_spell_token(w, slot, walk.inputs);
  return false;
}

// Only the hidden flag is set here; the slot and the thing's other fields are left as they are.
bool step_remove(World& w, uint16_t slot, WalkContext&) {
  thing(w.g, slot).flags |= kEntHidden;
  return false;
}

// Height is taken again on each step, so the thing follows ground that rises or sinks under it.
bool step_ground(World& w, uint16_t slot, WalkContext&) {
  Entity& e = thing(w.g, slot);
  e.z = static_cast<int16_t>(terrain_height_at(w.g.t.height, e.x, e.y));
  return false;
}

// Fires a switch: its key's items, hidden, and the item-change flag.
void fire_switch(World& w, uint16_t slot, bool one_shot) {
  dispatch_switch_items(w, thing(w.g, slot).id24, one_shot);
  thing(w.g, slot).flags |= kEntHidden;
  w.item_changed = 1;
}

// x fills the low 16 bits and y the high 16: x 0x1234 and y 0x0056 give 0x00561234. Widening y
// first matters, since a uint16_t would promote to signed int and a y of 0x8000 or more would not
// fit after the shift.
uint32_t packed_xy(const SeatPoint& p) { return uint32_t{p.x} | uint32_t{p.y} << 16; }

// Whether creature group g of the mob chains exists and holds anything.
bool mob_group_busy(const World& w, size_t group) {
  // A group beyond the chain table counts as empty, so a switch waiting on it sees it as cleared
  // instead of reading out of range.
  const auto& chains = w.g.mob_chains.chains;
  return group < chains.size() && !chains[group].empty();
}

// ---- Second-game switch (class 11) ----

// The seats' rows a switch reads: the second game's context positions, the first game's input
// poses with a pending warp's target shown.
std::vector<SwitchSeatRow> switch_seat_rows(const World& w, std::span<const TickInput> inputs) {
  // Both games end in one row type so that the switch code can share it. The second game's rows
  // carry no heading and leave that field 0; the first game's carry the pose's yaw.
  std::vector<SwitchSeatRow> rows;
  if (is_vn2(w.game)) {
    for (const SeatPositionRow& r : collect_input_seat_positions(w, inputs))
      rows.push_back(SwitchSeatRow{r.seat, r.point, 0, 0, 0});
  } else {
    for (const SeatPoseRow& r : pack_tick_input_rows_b(w, inputs))
      rows.push_back(SwitchSeatRow{r.seat, SeatPoint{r.pose.x, r.pose.y, r.pose.z}, r.pose.yaw, 0, 0});
  }
  return rows;
}

// State f70 selects the condition: 0 and 1 a press, 2 and 3 rearming, 4 a win, 12 and 31 a marker,
// 32 an objective with a win, 13 to 30 and 33 to 44 creature groups running empty. Other states do
// nothing. No branch reports a terrain change.
bool step_vn2_switch(World& w, uint16_t slot, WalkContext& walk) {
  const uint8_t state = thing(w.g, slot).f70;
  if (state <= 1) {
    // States 0 and 1 share one test with opposite polarity: state 0 passes true as the wanted
    // result and state 1 false. States 2 and 3 pair up the same way for rearming.
    fire_switch_if_pressed(w, slot, state == 0, collect_input_seat_positions(w, walk.inputs));
    return false;
  }
  const std::vector<SwitchSeatRow> rows = switch_seat_rows(w, walk.inputs);
  if (state <= 3) {
    rearm_switch(w, slot, state == 2, rows);
  } else if (state == 4) {
    // The first seat in input order with a win fires the switch, and the break keeps a second
    // winner from firing it again. The win itself stays set, unlike in the first game's state 4.
    for (const SwitchSeatRow& row : rows) {
      if (row.seat < w.won.size() && w.won[row.seat] != 0) {
        fire_switch(w, slot, true);
        break;
      }
    }
  } else if (state == 12 || state == 31) {
    for (const SwitchSeatRow& row : rows) {
      bool pressed = false;
      if (fix_on(Fix::VN2_MARKER_PROBE)) {
        pressed = vn2_switch_pressed_by(w, row.seat, slot, true, packed_xy(row.point));
      } else {
        const Entity& e = thing(w.g, slot);
        // Without the fix the box test runs only when the low three bits of f63 are zero;
        // otherwise pressed stays false for this turn.
        if ((e.f63 & 7u) == 0) {
          const auto& sizes = w.g.assets.vn2_sprite_sizes;
          // Half the first size value of entry 44 widens the box on both axes. A table too short
          // to hold that entry gives a margin of 0.
          const int32_t m = sizes.size() > 44 ? sizes[44].first / 2 : 0;
          // Subtracting in 16 bits and reading the result as signed gives the short way round the
          // wrapping map: 10 against 65530 is 16 apart, not 65520.
          const int32_t dx = std::abs(static_cast<int16_t>(static_cast<uint16_t>(row.point.x - e.x)));
          const int32_t dy = std::abs(static_cast<int16_t>(static_cast<uint16_t>(row.point.y - e.y)));
          // The bounds are strict: with f80 at 100 and a margin of 16, a distance of 115 is inside
          // and 116 is not.
          pressed = dx < e.f80 + m && dy < e.f82 + m;
        }
      }
      if (!pressed) continue;
      const uint8_t marker_model = state == 12 ? 3 : 4;
      w.marker_request = OptByte{1, marker_model};
      const uint32_t bit = fix_on(Fix::VN2_CLASS14_MARKER_HIDE_BIT) ? 0x1u : kEntInvisible;
      // Every matching cave thing is changed, not just the first. Those already hidden are
      // skipped, so a thing that was taken out does not have its bit cleared.
      for (Entity& m : w.g.ent) {
        if (m.class64 == kClassVn2Cave && m.model65 == marker_model && (m.flags & kEntHidden) == 0) m.flags &= ~bit;
      }
      // The switch is used up without dispatch_switch_items, so its key's items are not fired; its
      // effect is the marker request and the cleared bits. The break lets one seat per turn do
      // this.
      thing(w.g, slot).flags |= kEntHidden;
      w.item_changed = 1;
      break;
    }
  } else if (state == 32) {
    const uint8_t key = thing(w.g, slot).f71;
    for (const ObjectiveRow& row : w.objectives) {
      if (row.kind == 2 && row.value == key) {
        // The pause is set as soon as a matching objective is found, before any win is looked at,
        // and set again on each turn the switch is still waiting. Only the first matching row is
        // used: the outer break ends the search whether or not a seat has won.
        w.objective_pause = 1;
        for (const SwitchSeatRow& r : rows) {
          if (r.seat < w.won.size() && w.won[r.seat] != 0) {
            fire_switch(w, slot, true);
            break;
          }
        }
        break;
      }
    }
  } else if ((state >= 13 && state <= 30) || (state >= 33 && state <= 44)) {
    if (state == 30) {
      // State 30 waits on several groups at once: one non-empty chain found by the cursor is
      // enough to keep it waiting.
      ModelCursor groups{0, 11, 16};
      if (next_nonempty_bucket(groups, w)) return false;
    } else {
      // States 13 to 29 map to groups 0 to 16 and states 33 to 44 to groups 17 to 28. The offset
      // changes because 30, 31 and 32 have other meanings.
      const size_t group = state >= 33 ? state - 16u : state - 13u;
      if (mob_group_busy(w, group)) return false;
    }
    Entity& e = thing(w.g, slot);
    // f26 delays the firing once the group is empty. From 0, the first turn sets 16, the next
    // fifteen lower it to 1, and the seventeenth fires. If the group fills again meanwhile, the
    // early return above holds the count where it is; it does not start over.
    if (e.f26 == 0) {
      e.f26 = 16;
    } else if (e.f26 == 1) {
      request_sound_at_thing(w, 41, slot);
      fire_switch(w, slot, true);
    } else {
      e.f26 = static_cast<int16_t>(e.f26 - 1);
    }
  }
  return false;
}

// ---- First-game switch (class 11) ----

bool step_vn1_switch(World& w, uint16_t slot, WalkContext& walk) {
  const uint8_t state = thing(w.g, slot).f70;
  const std::vector<SwitchSeatRow> rows = switch_seat_rows(w, walk.inputs);
  // The first seat whose press matches the wanted polarity fires the items and hides the switch;
  // the return stops later seats from firing the same switch twice in one turn.
  auto press = [&](bool want) {
    for (const SwitchSeatRow& row : rows) {
      if (switch_pressed_by(w, row.seat, slot, row.point, want)) {
        dispatch_switch_items(w, thing(w.g, slot).id24, true);
        thing(w.g, slot).flags |= kEntHidden;
        return;
      }
    }
  };
  // Several state numbers share each behaviour: 0, 5 and 9 want a press, 1, 6 and 10 want its
  // absence, and the rearming states follow with the same two polarities.
  switch (state) {
    case 0: case 5: case 9: press(true); break;
    case 1: case 6: case 10: press(false); break;
    case 2: case 7: case 11: rearm_switch_polarity(w, slot, rows, true); break;
    case 3: case 8: case 12: rearm_switch_polarity(w, slot, rows, false); break;
    case 4:
      for (const SwitchSeatRow& row : rows) {
        // The seat needs both a win and a castle. The range check has to stay first, as it guards
        // the index into won.
        if (row.seat >= w.won.size() || w.won[row.seat] == 0 || !seat_castle_thing(w, row.seat).ok) continue;
        dispatch_switch_items(w, thing(w.g, slot).id24, false);
        thing(w.g, slot).flags |= kEntHidden;
        // The win is spent here, so another switch in state 4 later in the walk cannot fire on it.
        // The break leaves other seats' wins for later turns.
        w.won[row.seat] = 0;
        if (!fix_on(Fix::VN1_WIN_STREAK_PAST_LATCH)) w.win_streak[row.seat] = 0;
        request_sound_at_thing(w, 41, slot);
        break;
      }
      break;
    case 30: fire_switch_rows(w, slot, 0, 0); break;
    default:
      // States 13 to 29 pass a row value of 0 to 16, so state 20 passes 7. State 30 has its own
      // case with both arguments 0, and states above it do nothing.
      if (state >= 13 && state <= 29) fire_switch_rows(w, slot, 1, static_cast<uint8_t>(state - 13));
      break;
  }
  return false;
}

// ---- Second-game scroll (class 14, state 10) ----

bool step_scroll(World& w, uint16_t slot, WalkContext& walk) {
  Entity& e = thing(w.g, slot);
  // With this level flag set the scroll is retired before any seat is tested, so nobody gains a
  // scroll or experience from it.
  if (w.level_flags[1] != 0) {
    e.flags |= kEntLevelBuilt | kEntHidden;
    w.item_changed = 1;
    return false;
  }
  // The height is refreshed before the trigger_off test, so the scroll keeps to the ground even
  // while it cannot be picked up.
  e.z = static_cast<int16_t>(terrain_height_at(w.g.t.height, e.x, e.y));
  if (w.trigger_off != 0) return false;
  for (const TickInput& in : walk.inputs) {
    const SeatPoint p = context_seat_position(w, in.context);
    // x takes bits 0 to 15, y 16 to 31 and z 32 to 47. z goes through uint16_t first because a
    // negative height would otherwise sign-extend into the top 16 bits: -2 has to pack as 0xFFFE.
    const uint64_t packed = uint64_t{p.x} | uint64_t{p.y} << 16 | uint64_t{static_cast<uint16_t>(p.z)} << 32;
    if (!thing_box_contains_point(w, slot, packed)) continue;
    request_sound_at_thing(w, 63, slot);
    // Only the first seat in input order found inside the box gets the scroll; the break at the
    // end of the loop keeps a second seat from taking it too.
    w.g.vn2_scrolls[in.seat] += 1;
    thing(w.g, slot).flags |= kEntHidden;
    w.item_changed = 1;
    // Each of the 26 spell places with a non-zero token earns 4 points, credited to the wizard
    // recorded for the seat in human_tag. Places without a token earn nothing.
    const SpellBook& book = w.vn2_book.books[in.seat];
    for (uint8_t s = 0; s < 26; ++s)
      if (book.tokens[s] != 0) award_spell_xp(w, w.g.human_tag[in.seat], s, 4);
    break;
  }
  return false;
}

// ---- The tables ----

bool vn1_feature_state(uint8_t state) {
  // These are the states up to 85 that belong to the feature step; vn1_effect sends everything
  // above 85 there by range.
  switch (state) {
    case 9: case 10: case 11: case 15: case 27: case 28: case 29: case 32: case 34: case 43: case 44: case 45:
    case 51: case 55:
      return true;
    default:
      return false;
  }
}

ThingHandler vn1_effect(const World&, const Entity& e) {
  const uint8_t s = e.f70;
  if (s == 36) return {"tick_teleport_pad", &step_teleport_pad};
  if (s == 52 && e.model65 == 45) return {"register_vn1_house_hit", &step_vn1_house};
  // The model test matters in states 52 and 53: another model in either state falls through to
  // tick_vn1_effect, because neither is listed as a feature state.
  if (s == 53 && e.model65 == 45) return {"collapse_castle_footprint", &step_collapse};
  if (s == 56) return {"tick_grounded_countdown", &plain<tick_grounded_countdown>};
  if (s == 57) return {"hatch_vn1_creature", &plain<hatch_vn1_creature>};
  if (s > 85 || vn1_feature_state(s)) return {"tick_feature_thing", &step_feature};
  return ThingHandler{"tick_vn1_effect", &step_vn1_effect};
}

// State decides first, and the painter's model test comes only after the switch. A thing of model
// 44 in a state with its own case therefore takes that case and does not paint.
ThingHandler vn2_effect(const World& w, const Entity& e) {
  const uint8_t s = e.f70;
  if (s == 36) return {"tick_teleport_pad", &step_teleport_pad};
  switch (s) {
    case 0: return {"tick_vn2_fire", &step_vn2_fire};
    case 1: return {"tick_vn2_mob_frame", &plain<tick_vn2_mob_frame>};
    case 6: return {"tick_growing_effect", &in_context<tick_growing_effect>};
    case 51: return {"apply_building_patch", &step_building_patch};
    case 52: return {"tick_house_claims", &in_context<tick_house_claims>};
    case 53: return {"chain_unlock_phase", &step_chain_unlock};
    case 64: case 65: return {"tick_effect_state64", &plain<tick_effect_state64>};
    case 5: return {"tick_effect_state5", &plain<tick_effect_state5>};
    case 9: return {"tick_volcano_rise", &step_volcano_rise};
    case 11: return {"tick_flame", &reshaping<tick_flame>};
    case 13: case 14: case 94: return {"tick_falling_drip", &plain<tick_falling_drip>};
    case 15: return {"tick_fire_spreader", &plain<tick_fire_spreader>};
    case 16: return {"tick_vn2_ball", &plain<tick_vn2_ball>};
    case 17: return {"tick_meteor", &in_context<tick_meteor>};
    case 18: return {"tick_volcano_erupt", &in_context<tick_volcano_erupt>};
    case 19: return {"tick_effect_state19", &in_context<tick_effect_state19>};
    case 22: return {"tick_whirlwind", &in_context<tick_whirlwind>};
    case 23: return {"tick_blast", &in_context<tick_blast>};
    case 25: return {"tick_area_burst", &in_context<tick_area_burst>};
    case 26: return {"tick_duel_tether", &in_context<tick_duel_tether>};
    case 30: case 31: case 33: case 54: return {"remove", &step_remove};
    case 40: return {"tick_effect_spawner", &plain<tick_effect_spawner>};
    case 55: return {"tick_effect_state55", &in_context<tick_effect_state55>};
    case 59: return {"tick_aura", &plain<tick_aura>};
    case 77: return {"tick_effect_state77", &in_context<tick_effect_state77>};
    case 78: return {"tick_effect_state78", &reshaping<tick_effect_state78>};
    case 81: return {"settle_vn2_corpse", &plain<settle_vn2_corpse>};
    case 98: return {"tick_mana_rain", &plain<tick_mana_rain>};
    case 70: case 71: return {"tick_seat_debuff", &in_context<tick_seat_debuff>};
    // The table lists state 68 alone; a rising trigger (69) takes the same row. A building in
    // state 68 is the citadel that the tail's devour reads: it takes no step.
    case 68: case 69:
      if (e.model65 == 45) return {};
      return inert<trigger_cell_riser>("trigger_cell_riser");
    case 72: return {"tick_flood_quake", &reshaping<tick_flood_quake>};
    case 73: return {"tick_flood_quake_hold", &reshaping<tick_flood_quake_hold>};
    case 74: return {"tick_flood_quake_restore", &reshaping<tick_flood_quake_restore>};
    case 83: return {"tick_orb", &in_context<tick_orb>};
    case 86: return {"tick_castle_piece", &step_castle_piece};
    case 96: return {"tick_cave_carve", &step_cave_carve};
    // The empty row is deliberate: without it these states would drop to the feature step at the
    // end, which also raises terrain_changed.
    case 56: case 82: case 84: return {};
    // Mana balls, mines and the other effects the second game steps with the first game's effect rules.
    case 2: case 3: case 12: case 21: case 38: case 41: case 42: case 58: case 60: case 62: case 85:
      return ThingHandler{"tick_vn1_effect", &step_vn1_effect};
    default: break;
  }
  // With the fix off, states 79 and 80 go on to the tests below and, unless the model is 44, end
  // at the feature step.
  if ((s == 79 || s == 80) && fix_on(Fix::SUMMON_NODES)) {
    if (s == 79) return {"hatch_summon", &plain<hatch_summon>};
    return {"decay_roster_thing_life", &plain<decay_roster_thing_life>};
  }
  (void)w;
  // The table names the castle painter by model 44; the painter the second game's castles make is
  // model 42 in state 44 (spawn_castle_painter), which takes the same row.
  if (e.model65 == 44 || (s == 44 && e.model65 == 42)) return {"paint_castle_growth", &step_castle_painter};
  if (s >= 87 && s <= 93) return {"tick_cave_thing", &step_cave_thing};
  // The fallback differs between games: an unlisted state here is a feature, while in the first
  // game it goes to tick_vn1_effect.
  return {"tick_feature_thing", &step_feature};
}

ThingHandler vn1_handler(const World& w, const Entity& e) {
  switch (e.class64) {
    case kClassScenery:
      // The model is tested before the state, so model 0 takes damage mail even in states 3, 6 and
      // 9.
      if (e.model65 == 0) return {"apply_scenery_damage_mail", &step_vn1_scenery};
      if (e.f70 == 9 || e.f70 == 3) return inert<mark_thing_grounded>("mark_thing_grounded");
      if (e.f70 == 6) return ThingHandler{"tick_scenery_state6", &step_shrine};
      return {};
    case kClassWizard:
      if (e.model65 == 2) return {"tick_vn1_castle", &step_vn1_castle};
      if (e.model65 == 3) return {"tick_vn1_balloon", &plain<tick_vn1_balloon>};
      if (e.model65 <= 1) return inert<tick_vn1_rival>("tick_vn1_rival");
      return {};
    case kClassCreature:
      return {"tick_vn1_creature", &step_creature};
    case kClassShot:
      return ThingHandler{"tick_vn1_shot", &step_vn1_shot};
    case kClassEffect:
      return vn1_effect(w, e);
    case kClassSwitch:
      return {"vn1_switch", &step_vn1_switch};
    case kClassVn1Spell:
      return {"tick_vn1_spell_thing", &step_vn1_spell_thing};
    default:
      return {};
  }
}

ThingHandler vn2_handler(const World& w, const Entity& e) {
  switch (e.class64) {
    case kClassScenery:
      if (e.f70 == 6) return ThingHandler{"tick_scenery_state6", &step_shrine};
      return inert<tick_vn2_scenery>("tick_vn2_scenery");
    case kClassWizard:
      if (e.model65 <= 1) return inert<tick_vn2_rival>("tick_vn2_rival");
      if (e.model65 == 2) return {"tick_castle", &step_vn2_castle};
      if (e.model65 == 3) return {"tick_castle_balloon", &step_castle_balloon};
      return {};
    case kClassCreature:
      return {"tick_vn2_mob", &step_creature};
    case kClassShot:
      // The verb is read at every lookup, so changing it switches shots already in flight to the
      // other rule at their next step.
      if (w.g.verbs[Verb::TargetingVerb] == 1) return {"tick_vn2_projectile_mobs", &step_vn2_projectile_mobs};
      return ThingHandler{"tick_vn1_shot", &step_vn1_shot};
    case kClassEffect:
      return vn2_effect(w, e);
    case kClassSwitch:
      return {"vn2_switch", &step_vn2_switch};
    case kClassVn1Spell:
      return {"tick_vn1_spell_thing", &step_vn1_spell_thing};
    case kClassVn2Cave:
      switch (e.f70) {
        case 6: return {"tick_riser", &reshaping_plain<tick_riser>};
        case 7: return {"tick_caves", &step_caves};
        case 8: case 9: return {"ground", &step_ground};
        case 10: return {"scroll", &step_scroll};
        default: return {};
      }
    case kClassVn2Token:
      return {"tick_vn2_spell_token", &step_vn2_spell_token};
    default:
      return {};
  }
}

}  // namespace

// The lookup changes nothing and reads the thing as it stands now. A step that alters class, model
// or state takes effect from the next lookup.
ThingHandler thing_handler(const World& world, const Entity& e) {
  return is_vn2(world.game) ? vn2_handler(world, e) : vn1_handler(world, e);
}

}  // namespace ruv::sim
