/*
 * Advances the world by one tick for both games, with world_tick_core as the entry and the helpers
 * above it as its phases. The head builds per-tick lists, publishes each input's pose and mana
 * into the shared world state, and settles hate, mana capacity and casts. The walk then steps the
 * things in slot order and runs a seat's own sequence when it reaches that seat's vaskel slot.
 * After it come the seats without a vaskel, the drains of mail the steps left, the countdowns and
 * the objectives. The phases talk through World and the TickInput rows, so their order matters:
 * each reads what earlier ones wrote in the same tick.
 */
#include "sim/engine/tick.hpp"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "sim/engine/arith.hpp"
#include "sim/engine/cheats.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/human_drive.hpp"
#include "sim/engine/mail.hpp"
#include "sim/engine/mirror.hpp"
#include "sim/engine/objectives.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/queries.hpp"
#include "sim/engine/seat_life.hpp"
#include "sim/engine/seat_tick.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/tick_dispatch.hpp"
#include "sim/engine/tick_support.hpp"
#include "sim/engine/tick_trace.hpp"
#include "sim/engine/world_services.hpp"
#include "sim/vn1/awake.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn1/spells.hpp"
#include "sim/vn2/cast.hpp"
#include "sim/vn2/cast_phases.hpp"
#include "sim/vn2/cave.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/rivals.hpp"
#include "sim/vn2/spells.hpp"
#include "sim/vn2/stagevars.hpp"
#include "sim/vn2/tokens.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {
namespace {

bool vn2(const World& w) { return is_vn2(w.game); }

// Bounds-checked access to a vector indexed by seat. It does not grow the vector, so the per-seat
// rows must already be sized for the seat before a tick runs.
template <class T>
T& row(std::vector<T>& v, size_t seat) {
  RUV_ASSERT(seat < v.size());
  return v[seat];
}

// The tick's phase runner: tells the observer and the trace watch which phase just ran.
struct Phases {
  World& w;
  // May be null, and so may its phase and step callbacks; each is tested before use.
  const TickObserver* observer;
  TickWatch& watch;
  void done(std::string_view label) const {
    watch.after_phase(w, label);
    if (observer != nullptr && observer->phase != nullptr) (*observer->phase)(label);
  }
  // Lets the walk skip building its per-slot label strings when nobody would receive them.
  bool labelled() const { return watch.active() || (observer != nullptr && observer->phase != nullptr); }
};

// Pending teleport and respawn rows keep positions as floats in cells, where one cell is 256
// units; these two helpers bring them back to engine units.
uint16_t row_axis(float v) { return float_cells_to_units(v); }
int16_t row_height(float z) { return teleport_row_height(z); }

// Null when the seat has no vaskel, a normal state that the callers must handle.
Entity* vaskel_of(World& w, uint8_t seat) {
  const auto v = seat_vaskel_thing(w, seat);
  return v ? &thing(w.g, *v) : nullptr;
}

// Mana capacity written to the vaskel (mana mirror) and the record.
void set_seat_mana_capacity(World& w, uint8_t seat, int32_t capacity) {
  // The record is written in either case, while the vaskel's f136 follows only under the switch.
  // seat_capacity_mirrored picks its source by the same two conditions, so the two functions must
  // change together.
  if (Entity* v = vaskel_of(w, seat); v != nullptr && fix_on(Fix::HUMAN_MANA_ON_RECORD)) v->f136 = capacity;
  row(w.player, seat).mana_capacity = capacity;
}

// Reads the capacity from the vaskel when there is one and HUMAN_MANA_ON_RECORD is set, otherwise
// from the seat record.
int32_t seat_capacity_mirrored(const World& w, uint8_t seat) {
  if (const auto v = seat_vaskel_thing(w, seat); v && fix_on(Fix::HUMAN_MANA_ON_RECORD)) return thing(w.g, *v).f136;
  // The cast only satisfies row(), which takes a mutable vector; nothing is written here.
  return row(const_cast<World&>(w).player, seat).mana_capacity;
}

// The packed pose holds x in bits 0..15, y in bits 16..31 and z in bits 32..47. z goes through
// uint16_t first so that its top bit becomes the sign: 0xFFFF there reads as -1.
SeatPoint unpack_seat_point(uint64_t packed) {
  return SeatPoint{static_cast<uint16_t>(packed), static_cast<uint16_t>(packed >> 16),
                   static_cast<int16_t>(static_cast<uint16_t>(packed >> 32))};
}

// The input's pose handed to its seat (position, scratch row, vaskel, heading, cell link).
void adopt_pose(World& w, TickInput& in) {
  adopt_seat_pose(w, in.seat, PackedPose{in.pose.x, in.pose.y, in.pose.z, in.pose.yaw}, in.context);
}

// ---- Tick top ----

void recompute_spells(World& w, std::span<TickInput> inputs) {
  LevelStats& st = w.g.stats;
  // The request flag is consumed here, so the lists below are worked out once per request and not
  // on every tick.
  if (st.recompute_spells == 0) return;
  st.recompute_spells = 0;
  if (vn2(w)) {
    const SpellBook& book = w.vn2_book.books.at(0);
    // Starts from the allowed mask and clears the bit of each spell that book 0 holds: allowed
    // 0b1011 with a token in slot 1 leaves 0b1001.
    uint32_t missing = st.allowed_spells;
    for (uint8_t s = 0; s < 26; ++s)
      if (book.tokens[s] != 0) missing &= ~(1u << s);
    st.missing_spells = missing;
    // The census has to be emptied first, because the loop below adds to it row by row.
    st.census_spells.fill(0);
    // Row 0 of the level table is passed over. A token row counts when its model is a valid spell
    // index and book 0 has no token for it.
    for (size_t r = 1; r < w.table.size(); ++r) {
      const LevelTableRow& t = w.table[r];
      if (t.class_ == kClassVn2Token && t.model < 26 && book.tokens[t.model] == 0) census_spell_add(st, size_t{t.model} * 4);
    }
  } else {
    for (const TickInput& in : inputs) {
      const SeatRecord& rec = row(w.player, in.seat);
      uint32_t missing = 0;
      // A spell is missing when the level's census has it but the seat's ring holds no token for
      // it.
      for (uint8_t j = 0; j < 24; ++j)
        if (st.census_spells[j] != 0 && rec.ring_tokens[j] == 0) missing |= 1u << j;
      st.missing_spells = missing;
    }
  }
}

// Second-game respawn of a dead seat at its castle (or where it lies when it has none).
void respawn_vn2_seat(World& w, TickInput& in) {
  const uint8_t seat = in.seat;
  SeatRecord& rec = row(w.player, seat);
  const uint16_t tag = row(w.g.human_tag, seat);
  std::optional<uint16_t> castle;
  // Slot 0 stands for no thing throughout, so the scan starts at 1 and takes the first visible
  // castle carrying the seat's tag.
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    const Entity& e = w.g.ent[i];
    if (e.class64 == kClassWizard && e.model65 == 2 && e.id24 == tag && (e.flags & kEntHidden) == 0) {
      castle = static_cast<uint16_t>(i);
      break;
    }
  }
  // With two or more seat records a seat without a castle is banished and nothing else changes. A
  // lone seat goes on, and the branch below marks the level lost and asks for a restart.
  if (!castle && w.player.size() >= 2) {
    banish_message(w, seat);
    return;
  }
  // The free lists are rebuilt before any token is spawned below, with the vaskels of the seats
  // handed over to the rebuild.
  rebuild_free_lists(w, collect_vn2_seat_vaskels(w, 0, static_cast<uint8_t>(seat_count(w))));
  SeatPoint p;
  if (castle) {
    const Entity& c = thing(w.g, *castle);
    p = SeatPoint{c.x, c.y, c.z};
  } else {
    w.lost = 1;
    w.pending_restart = 1;
    const SeatPoint at = unpack_seat_point(seat_pose(w, seat));
    // 256 above the ground is the same clearance that post_walk_seats enforces for living seats.
    p = SeatPoint{at.x, at.y, static_cast<int16_t>(terrain_height_at(w.g.t.height, at.x, at.y) + 256)};
  }
  // Stored in cells, so x = 4736 becomes 18.5. publish_seats can read this row back later in the
  // same tick and show the seat at the new place.
  row(w.pending_respawn, seat) = PendingRespawn{1, p.x / 256.0f, p.y / 256.0f, p.z / 256.0f};
  set_seat_position(w, seat, p);
  if (fix_on(Fix::NATIVE_HUMAN_SEAT)) update_seat_tile_link(w, seat, p.x, p.y);
  set_seat_invisible(w, seat, false);
  row(w.g.player_invisible, seat) = 0;
  set_seat_state(w, seat, 0);
  rec.accel_dir = rec.accel_mag = 0;
  rec.speed_on = 0;
  rec.accel_rate = 0;
  rec.regen_step = 0;
  rec.grace = 100;
  if (!fix_on(Fix::VN2_SUICIDE_STALE_KILLER)) set_seat_vaskel_f26(w, seat, 0);
  rec.death_timer = 0;
  rec.countdown = 0;
  row(w.duel_grip_pull, seat) = {};
  row(w.g.player_danger, seat) = 0;
  if (!fix_on(Fix::VN2_WANTED_RESPAWN_HOLD)) row(w.g.player_aggro, seat) = 0;
  // 1000 is also the base from which mana_census starts each seat, and the census later in this
  // tick writes the capacity anew from the mana the seat then owns.
  set_seat_mana_capacity(w, seat, 1000);
  set_seat_life(w, seat, 10000);
  SpellBook& book = row(w.vn2_book.books, seat);
  // With rule option 7 at 1 outside strict retail the tokens outlast a death, so the other branch
  // moves the existing ones instead of making new ones.
  if (!(w.rule_options[7] == 1 && w.strict_retail == 0)) {
    // Every spell of the book is made anew at the respawn point as the seat's own token.
    for (uint8_t s = 0; s < 26; ++s) {
      if (book.tokens[s] == 0) continue;
      const auto token = spawn_spell_token(w, s, p.x, p.y, p.z);
      if (!token) {
        // When no token can be spawned the spell leaves the book, so that the book does not keep
        // the old slot number.
        book.tokens[s] = 0;
        continue;
      }
      Entity& t = thing(w.g, *token);
      t.id24 = row(w.g.human_tag, seat);
      t.flags |= 1u;
      t.f44 = 0;
      if (w.cheat_bytes[1] == 1) {
        t.f136 = 0;
        t.f140 = 1;
      }
      book.tokens[s] = *token;
      // The level is applied after the token is entered in the book, using the level the book kept
      // through the death.
      apply_spell_level(w, seat, *token, book.level[s], find_seat_castle(w, seat));
    }
  } else {
    for (uint8_t s = 0; s < 26; ++s)
      if (book.tokens[s] != 0 && book.tokens[s] < w.g.ent.size()) move_thing(w.g, book.tokens[s], p.x, p.y, p.z);
  }
  // Fills the mana to the capacity in force, so this has to follow the capacity reset above.
  set_seat_mana(w, seat, seat_capacity_mirrored(w, seat));
  // The rivals on the wizard chain make their truce with the respawned wizard.
  const uint8_t wizard = row(w.g.human_seat, seat);
  // The hate rows are indexed by wizard number, and only numbers below 8 are used as an index.
  if (wizard < 8 && fix_on(Fix::VN2_HUMAN_RESPAWN_TRUCE)) {
    const IdChain& chain = w.g.wiz_chain;
    // build_chains leaves the cursor at an unlimited value, so the smaller of cursor and size
    // bounds the walk over the ids.
    const auto live = static_cast<size_t>(std::min<uint64_t>(chain.cursor, chain.ids.size()));
    for (size_t k = 0; k < live; ++k) {
      // 0xFFFF marks a chain entry that names no wizard.
      if (chain.ids[k] == 0xFFFF) continue;
      if (const auto rival = vn2_rival_of_wizard_entity(w, chain.ids[k])) w.vn2_rivals[*rival].hate[wizard] = kVn2TruceHate;
    }
  }
  w.g.vn2_recycle.clear();
  w.item_changed = 1;
}

// A demolish: the seat's castle (from the castle register, or the first one a scan finds) loses
// its life; a castle of level 1 leaves the seat its recast surcharge.
void demolish_seat_castle(World& w, uint8_t seat, bool by_scan) {
  // Both ways of finding the castle may come up empty, and then nothing is charged. The scan
  // accepts the first visible castle with the seat's tag; the register is read by wizard number,
  // where 0 means none.
  std::optional<uint16_t> castle;
  if (by_scan) {
    const uint16_t tag = row(w.g.human_tag, seat);
    for (size_t i = 1; i < w.g.ent.size() && !castle; ++i) {
      const Entity& c = w.g.ent[i];
      if (c.class64 == kClassWizard && c.model65 == 2 && c.id24 == tag && (c.flags & kEntHidden) == 0)
        castle = static_cast<uint16_t>(i);
    }
  } else {
    const uint8_t wizard = row(w.g.human_seat, seat);
    RUV_ASSERT(wizard < 8);
    const uint16_t c = w.g.castle_reg[wizard];
    if (c != 0 && c < w.g.ent.size()) castle = c;
  }
  if (!castle) return;
  Entity& c = thing(w.g, *castle);
  // A life below 0 is what the other passes take as dead. The castle stays in its slot here, and
  // its own step sees the new life during the walk.
  c.act_life = -1;
  if (c.f26 == 1) row(w.castle_surcharge, seat) = 1;
}

// Handles the second game's buttons that must act before the hidden things are reaped and the
// chains are built, so that the rest of the tick already sees a respawned seat or a doomed castle.
void vn2_seat_top(World& w, std::span<TickInput> inputs) {
  for (TickInput& in : inputs) {
    const uint8_t seat = in.seat;
    // A respawn counts only in state 2, and a banished seat has lost the right to it.
    if (in.buttons.respawn && seat_state(w, seat) == 2 && row(w.player, seat).banished == 0 && fix_on(Fix::VN2_DEATH))
      respawn_vn2_seat(w, in);
    if (in.buttons.cheat != kCheatNone) apply_cheat(w, seat, in.buttons.cheat);
    // Suicide wins over demolish when both arrive in one tick. With VN2_DEMOLISH_PHASE off the
    // same button is served in casts_pass instead, so one of the two places acts.
    if (fix_on(Fix::VN2_DEMOLISH_PHASE) && seat_state(w, seat) == 0 && !in.buttons.suicide && in.buttons.demolish)
      demolish_seat_castle(w, seat, !fix_on(Fix::VN2_DEMOLISH_REGISTER));
    // A full stop also ends the charge of the seat's Speed Up token.
    if (fix_on(Fix::VN2_FULL_STOP_KILLS_SPEED) && in.controller != nullptr && in.controller->controls.full_stop) {
      const uint16_t token = row(w.vn2_book.books, seat).tokens[3];
      // An empty book entry, or a token whose slot finds no thing, makes this a no-op.
      if (Entity* speed = token != 0 ? find_thing(w.g, token) : nullptr; speed != nullptr) speed->f26 = 0;
    }
  }
}

// Frees the slots of things hidden since the last reap. They stay in the table until here, so a
// step that hides a thing does not free its slot in the middle of the walk.
void tick_top_reap(World& w) {
  if (w.rule_options[7] == 1 && w.strict_retail == 0) {
    auto& list = w.g.vn2_recycle;
    // Where tokens persist, those that are owned are taken off the recycle list first, so that a
    // slot still in use is not offered again.
    list.erase(std::remove_if(list.begin(), list.end(), [&](uint16_t s) { return is_owned_spell_token(w, s); }),
               list.end());
  }
  // With rule option 16 the walk releases each hidden thing right after its own step, so this pass
  // is left out.
  if (vn2(w) && w.strict_retail == 0 && w.rule_options[16] != 0) return;
  for (const size_t i : live_slots(w)) {
    const Entity& e = w.g.ent[i];
    if (e.class64 != 0 && (e.flags & kEntHidden) != 0) release_thing(w, static_cast<uint16_t>(i));
  }
}

// ---- Tick head ----

bool exempt_state(const World& w, uint8_t state) {
  const auto& ex = w.g.chassis.exempt_states;
  return std::find(ex.begin(), ex.end(), state) != ex.end();
}

// Whether an effect in this state keeps the world's items changing (the tick head's scan).
bool busy_effect_state(uint8_t state) {
  switch (state) {
    case 0: case 1: case 5: case 17: case 18: case 21: case 23: case 25: case 41: return true;
    default: return false;
  }
}

// Builds the tick's lists; returns whether the scan met a live creature outside the exempt states,
// a shot, or a busy effect (the item-change flag after the walk's mail drains).
bool build_chains(World& w, std::span<const TickInput> inputs) {
  // Runs once per tick before the passes that read the chains. Chains hold slot numbers in
  // ascending order, because the scan goes by slot; a thing spawned later in the tick is not on
  // them.
  EngineGlobals& g = w.g;
  for (const TickInput& in : inputs) {
    // The records are synchronised before the alive bytes and the scan, because both look at life.
    sync_human_record(w, in.seat);
  }
  // The alive byte that the switches, the jar poll and the rivals read for the rest of the tick.
  for (const TickInput& in : inputs) row(w.seat_can_trigger, in.seat) = seat_life_mirrored(w, in.seat) >= 0 ? 1 : 0;
  const bool second = vn2(w);
  // The second game has creature models 0..28, the first 0..19; the same limit guards the index
  // into the chains below.
  reset_mob_chains(g.mob_chains, second ? 29 : 20);
  for (IdChain* c : {&g.ball_chain, &g.wiz_chain, &g.proj_chain, &g.bldg_chain, &g.paint_chain}) {
    c->ids.clear();
    c->cursor = kUnlimitedCursor;
  }
  // Wizard entities on this list are left off the wizard chain although they may still look alive.
  const std::vector<uint16_t> stale = collect_inputs_without_vaskel(w, inputs);
  bool busy = false;
  for (const size_t i : live_slots(g, 0)) {
    const Entity& e = g.ent[i];
    const auto slot = static_cast<uint16_t>(i);
    switch (e.class64) {
      case kClassShot:
        g.proj_chain.ids.push_back(slot);
        busy = true;
        break;
      case kClassEffect:
        busy = busy || busy_effect_state(e.f70);
        if (e.model65 == 39 || e.model65 == 40 || (second && e.model65 == 57)) g.ball_chain.ids.push_back(slot);
        if (e.model65 == 45) g.bldg_chain.ids.push_back(slot);
        if (second && (e.model65 == 42 || e.model65 == 67 || e.model65 == 78)) g.paint_chain.ids.push_back(slot);
        break;
      case kClassWizard: {
        if (e.act_life < 0) break;
        if (std::find(stale.begin(), stale.end(), slot) != stale.end()) break;
        // Flag 0x10 keeps a wizard off the chain. In the second game with VN2_ROSTER_LIFE_ONLY set
        // the flag is ignored and life alone decides.
        if ((e.flags & 0x10u) != 0 && (!second || !fix_on(Fix::VN2_ROSTER_LIFE_ONLY))) break;
        g.wiz_chain.ids.push_back(slot);
        break;
      }
      case kClassCreature: {
        if (e.act_life < 0) break;
        // Taken before the filters below, so a carried creature that stays off the chains still
        // marks the tick as busy.
        busy = busy || !exempt_state(w, e.f70);
        // These states keep a creature off the chains while they last, and each game has its own
        // numbers for them.
        const bool carried = second ? (e.f70 == 180 || e.f70 == 232 || e.f70 == 234) : e.f70 == 120;
        if (carried || e.model65 >= (second ? 29 : 20) || exempt_state(w, e.f70)) break;
        g.mob_chains.chains[e.model65].push_back(slot);
        break;
      }
      case kClassSwitch:
        if (second && (e.model65 == 12 || e.model65 == 31)) g.paint_chain.ids.push_back(slot);
        break;
      default: break;
    }
  }
  return busy;
}

// Copies each input into the seat's view, pose, heading and velocity rows. The previous pose and
// heading are saved before they are overwritten, since the velocity, the strict retail view and
// the wake centres depend on them.
void publish_seats(World& w, std::span<TickInput> inputs) {
  EngineGlobals& g = w.g;
  for (TickInput& in : inputs) {
    const uint8_t seat = in.seat;
    if (fix_on(Fix::VN2_HURL_WALK_REPUBLISH)) row(g.player_hurl, seat) = {};
    row(g.player_flood_pull, seat) = {};
    in.context.rule_options = w.rule_options;
    in.context.frame = w.vn2_turn;
    in.context.strict_retail = w.strict_retail;
    in.context.capture_mark = w.strict_retail != 0 ? 1 : 0;
    in.context.capture_kind = w.strict_retail != 0 ? 1 : 0;
    in.context.seat = seat;
    const int32_t life = seat_life_mirrored(w, seat);
    // The last two fields take the same dead test, life below 0.
    row(g.seat_view, seat) = SeatView{seat_mana_mirrored(w, seat), seat_capacity_mirrored(w, seat), in.pose.x,
                                      in.pose.y,  static_cast<uint16_t>(in.pose.z), in.pose.yaw,
                                      static_cast<uint8_t>(life < 0 ? 1 : 0), static_cast<uint8_t>(life < 0 ? 1 : 0)};
    // Must be read before set_seat_position replaces it, or the velocity would come out as zero.
    const SeatPoint before = unpack_seat_point(seat_pose(w, seat));
    row(w.human_pose_prev, seat) = before;
    set_seat_position(w, seat, SeatPoint{in.pose.x, in.pose.y, in.pose.z});
    auto& vel = row(g.player_vel, seat);
    const auto dx = static_cast<uint16_t>(in.pose.x - before.x);
    const auto dy = static_cast<uint16_t>(in.pose.y - before.y);
    // Each difference wraps at 16 bits and is stored low byte first: from x = 65530 to x = 4 gives
    // 10, bytes 10 and 0; a step of -3 gives 0xFFFD, bytes 0xFD and 0xFF.
    vel = {static_cast<uint8_t>(dx), static_cast<uint8_t>(dx >> 8), static_cast<uint8_t>(dy), static_cast<uint8_t>(dy >> 8)};
    Entity* v = vaskel_of(w, seat);
    const bool heading_on_vaskel = v != nullptr && vn2(w) && fix_on(Fix::HUMAN_HEADING_ON_RECORD);
    // The old heading comes from the same place the game keeps it, the vaskel's f30 or the yaw
    // row, and is read before both are replaced below.
    row(w.human_yaw_prev, seat) = heading_on_vaskel ? v->f30 : row(w.human_yaw, seat);
    row(w.human_yaw, seat) = in.pose.yaw;
    if (v != nullptr) v->f30 = in.pose.yaw;
    if (in.controller != nullptr && fix_on(Fix::HUMAN_AIM_ON_RECORD) && (vn2(w) || fix_on(Fix::VN1_CAST_AIM_ON_RECORD))) {
      if (v != nullptr) {
        v->f30 = in.pose.yaw;
        v->f32 = in.pose.aim_pitch;
      }
      CastPose& aim = row(w.vn1_cast_pose, seat);
      aim.angle_a = in.pose.yaw;
      aim.angle_b = in.pose.aim_pitch;
    }
    sync_human_record(w, seat);
    // Cleared for each input and set again below only for strict retail without a controller. The
    // flag then stops refresh_context from replacing the view with the vaskel's pose.
    in.pose_override = 0;
    if (vn2(w) && w.strict_retail != 0 && in.controller == nullptr) {
      const SeatPoint prev = row(w.human_pose_prev, seat);
      // An all-zero previous pose is taken as no pose yet, and the view keeps the input's pose.
      if (prev.x != 0 || prev.y != 0 || prev.z != 0) {
        SeatView& view = row(g.seat_view, seat);
        view.x = prev.x;
        view.y = prev.y;
        view.z = static_cast<uint16_t>(prev.z);
        view.heading = row(w.human_yaw_prev, seat);
        in.pose_override = 1;
      }
    }
    if (vn2(w) && fix_on(Fix::VN2_CTX_RESPAWN_PEEK)) {
      const PendingRespawn& r = row(w.pending_respawn, seat);
      // A respawn made at the top of this tick is shown at once, overriding the pose the input
      // still carries from the place of death.
      if (r.present != 0) {
        const SeatPoint p{row_axis(r.x), row_axis(r.y), row_height(r.z)};
        SeatView& view = row(g.seat_view, seat);
        view.x = p.x;
        view.y = p.y;
        view.z = static_cast<uint16_t>(p.z);
        set_seat_position(w, seat, p);
      }
    }
    if (seat_state(w, seat) == 1) row(w.seat_start_z, seat) = static_cast<uint16_t>(in.pose.z);
  }
}

// The original's duel grip (RUV_NO_VN1_DUEL_GRIP_EXACT): while the partner stays (visible, alive,
// a creature only in state 1), under 1000 ticks and closer than 5120, the seat is pulled toward it
// harder the further it is beyond the grip's distance; otherwise the grip lets go.
void duel_grip_pass(World& w, std::span<TickInput> inputs) {
  // Advances each seat's grip by one tick: the state is decoded from the seat's bytes, changed and
  // written back. The pull computed here is left in duel_grip_pull for whoever moves the seat.
  for (const TickInput& in : inputs) {
    auto& bytes = row(w.duel_grip, in.seat);
    DuelGrip grip = read_duel_grip(bytes);
    if (grip.state == 0) continue;
    const Entity* t = grip.thing != 0 ? find_thing(w.g, grip.thing) : nullptr;
    const bool gone = t == nullptr || (t->flags & kEntHidden) != 0 || t->act_life < 0 ||
                      (t->class64 == kClassCreature && t->f70 != 1);
    // The 16-bit difference read as signed gives the short way round the wrapping map: partner at
    // 10 and seat at 65530 give 16. A missing partner must not be dereferenced, hence the test on
    // gone.
    const auto dx = static_cast<int16_t>(static_cast<uint16_t>(gone ? 0 : t->x - in.pose.x));
    const auto dy = static_cast<int16_t>(static_cast<uint16_t>(gone ? 0 : t->y - in.pose.y));
    const uint32_t distance = isqrt(static_cast<uint32_t>(int64_t{dx} * dx + int64_t{dy} * dy));
    if (gone || grip.ticks >= 1000 || distance >= 5120) {
      grip.state = 0;
    } else {
      const int32_t s = std::max<int32_t>(in.pose.act_speed, 16);
      const int32_t reach = s + s / 2;
      // At a speed of 16 or less, reach is 24 and the divisor 1024 / 24 = 42, so a distance of
      // 1000 with a grip value of 200 pulls by 800 / 42 = 19. The outer max avoids dividing by
      // zero once reach exceeds 1024.
      const int64_t pull = (int64_t{distance} - int64_t{grip.value}) / std::max(1024 / reach, 1);
      row(w.duel_grip_pull, in.seat) =
          DuelGripPull{static_cast<uint16_t>(atan2_2048(dx, dy) & 0x7FFu),
                       static_cast<uint16_t>(std::clamp<int64_t>(pull, 0, std::min(reach, 80)))};
      ++grip.ticks;
    }
    write_duel_grip(bytes, grip);
  }
}

// The owner of a mana holder: a seat, a first-game rival, a second-game rival (whose wizard entity
// is the tag), or another entity.
struct CensusOwner {
  // The kind says which table index points into: seats, w.rivals, w.vn2_rivals or the entity
  // table. With none the index means nothing.
  enum Kind { none, seat, rival, vn2_rival, entity } kind = none;
  size_t index = 0;
};

// Tries the owners in a fixed order and returns the first match, so a seat wins over any other
// reading of the tag. A thing tagged with its own slot, or with a slot beyond the table, has no
// owner.
CensusOwner census_owner(const World& w, uint16_t tag, uint16_t self) {
  for (size_t s = 0; s < w.g.human_tag.size(); ++s)
    if (w.g.human_tag[s] == tag) return {CensusOwner::seat, s};
  if (tag != 0 && !vn2(w)) {
    for (size_t r = 0; r < w.rivals.size(); ++r) {
      const uint8_t wiz = w.rivals[r].wizard_number;
      if (wiz < 8 && w.g.rival_ents[wiz] == tag) return {CensusOwner::rival, r};
    }
  }
  if (tag != 0 && vn2(w)) {
    for (size_t r = 0; r < w.vn2_rivals.size(); ++r)
      if (w.vn2_rivals[r].wizard == tag) return {CensusOwner::vn2_rival, r};
  }
  if (tag != 0 && tag != self && tag < w.g.ent.size()) return {CensusOwner::entity, tag};
  return {};
}

// Adds two mana sums, either wrapping or stopping at the top: 4294967290 + 10 gives 4 with
// VN1_MANA_CENSUS_WRAP set and 4294967295 without it.
uint32_t census_add(uint32_t a, uint32_t b) {
  if (fix_on(Fix::VN1_MANA_CENSUS_WRAP)) return a + b;
  const uint64_t s = uint64_t{a} + b;
  return s > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(s);
}

// Rebuilds mana capacities from scratch: each seat and rival starts at 1000 and gains the mana of
// the holders it owns. A seat with a castle of 3000 and a building of 500 gets capacity 4500,
// owned mana 3500 and banked houses 500.
void mana_census(World& w) {
  EngineGlobals& g = w.g;
  const size_t seats = seat_count(w);
  for (RivalVn1& r : w.rivals) r.mana_max = 1000;
  g.rival_banked_houses.fill(0);
  std::vector<uint32_t> capacity(seats, 1000), castles(seats, 0), buildings(seats, 0);
  std::vector<uint32_t> purse(w.rivals.size(), 1000), vn2_purse(w.vn2_rivals.size(), 1000);
  // The world total starts from a different base in each game and also counts holders that nobody
  // owns.
  uint32_t total = vn2(w) ? 1 : 1000;
  struct Credit {
    uint16_t owner;
    uint32_t amount;
    bool model27_creature;
  };
  // Credits to plain entities wait until the scan is over and are then added in slot order.
  std::vector<Credit> later;
  for (const size_t i : live_slots(g)) {
    const Entity& e = g.ent[i];
    if (e.class64 == 0 || (e.flags & kEntHidden) != 0) continue;
    // Castles and model 3 of the wizard class, effects 45 and 39, and every creature carry mana
    // that counts; visibility was tested above.
    const bool holder = (e.class64 == kClassWizard && (e.model65 == 2 || e.model65 == 3)) ||
                        (e.class64 == kClassEffect && (e.model65 == 45 || e.model65 == 39)) || e.class64 == kClassCreature;
    if (!holder) continue;
    // A negative amount counts as 0, because the sums are unsigned.
    const auto m = static_cast<uint32_t>(std::max(e.f140, 0));
    total = census_add(total, m);
    const bool building = e.class64 == kClassEffect && e.model65 == 45;
    const bool castle = e.class64 == kClassWizard && e.model65 == 2;
    const CensusOwner o = census_owner(w, e.id24, static_cast<uint16_t>(i));
    switch (o.kind) {
      case CensusOwner::seat:
        capacity[o.index] = census_add(capacity[o.index], m);
        if (building) buildings[o.index] = census_add(buildings[o.index], m);
        if (castle) castles[o.index] = census_add(castles[o.index], m);
        break;
      case CensusOwner::rival:
        purse[o.index] = census_add(purse[o.index], m);
        if (building) {
          const uint8_t wiz = w.rivals[o.index].wizard_number;
          // census_owner reports a first-game rival only when its wizard number is below 8, which
          // keeps this index in range.
          g.rival_banked_houses[wiz] = census_add(g.rival_banked_houses[wiz], m);
        }
        break;
      case CensusOwner::vn2_rival: vn2_purse[o.index] = census_add(vn2_purse[o.index], m); break;
      case CensusOwner::entity:
        later.push_back({static_cast<uint16_t>(o.index), m, e.class64 == kClassCreature && e.model65 == 27});
        break;
      case CensusOwner::none: break;
    }
  }
  for (const Credit& c : later) {
    Entity& owner = thing(g, c.owner);
    // A token that owns something is credited in its value field, except for model 27 creatures;
    // those and all other owners are credited in f136.
    if (owner.class64 == kClassVn2Token && !c.model27_creature && fix_on(Fix::VN2_CENSUS_CREDIT_HOME)) {
      owner.value = static_cast<int32_t>(census_add(static_cast<uint32_t>(owner.value), c.amount));
    } else {
      owner.f136 = static_cast<int32_t>(census_add(static_cast<uint32_t>(owner.f136), c.amount));
    }
  }
  // Covers every seat and not only those with an input this tick, so a seat without input also
  // gets a fresh capacity.
  for (uint8_t s = 0; s < seats; ++s) {
    set_seat_mana_capacity(w, s, static_cast<int32_t>(capacity[s]));
    w.player[s].owned_mana = static_cast<int32_t>(census_add(castles[s], buildings[s]));
    g.banked_houses[s] = buildings[s];
  }
  for (size_t r = 0; r < w.rivals.size(); ++r) {
    w.rivals[r].mana_max = static_cast<int32_t>(purse[r]);
    const uint16_t wizard = w.rivals[r].wizard;
    // The rival's wizard entity mirrors the same figure; a wizard slot of 0 means the rival has no
    // entity to write to.
    if (wizard != 0 && wizard < g.ent.size()) thing(g, wizard).f136 = static_cast<int32_t>(purse[r]);
  }
  // A second-game rival's ceiling is what the census counts; its purse (the mana it spends) is the
  // rival tick's.
  for (size_t r = 0; r < w.vn2_rivals.size(); ++r) {
    w.vn2_rivals[r].max_purse = static_cast<int32_t>(vn2_purse[r]);
    const uint16_t wizard = w.vn2_rivals[r].wizard;
    if (wizard != 0 && wizard < g.ent.size()) thing(g, wizard).f136 = static_cast<int32_t>(vn2_purse[r]);
  }
  w.mana_census_total = total;
}

// Rival hate from shots aimed at a rival's wizard, balloon or castle; each shot counts once.
void rival_hate_from_shots(World& w) {
  EngineGlobals& g = w.g;
  const bool second = vn2(w);
  // Judges one shot. A shot that passes the first tests is flagged 0x2000 and is ignored on later
  // ticks, so a long flight raises hate once. A shot whose owner is not a wizard stays unmarked.
  auto consider = [&](uint16_t slot) {
    Entity& shot = thing(g, slot);
    if (shot.class64 != kClassShot || (shot.flags & 0x2000u) != 0 || shot.f146 == 0) return;
    const uint16_t owner = shot.id24;
    const auto shooter = wizard_number_of_thing(w, owner);
    const Entity* owner_thing = find_thing(g, owner);
    if (!shooter && !(owner_thing != nullptr && owner_thing->class64 == kClassWizard)) return;
    shot.flags |= 0x2000u;
    if (!shooter) return;
    // A shot aimed at a seat raises no hate here, since only rivals keep the hate rows written
    // below.
    for (uint16_t tag : g.human_tag)
      if (tag == shot.f146) return;
    const Entity* target = find_thing(g, shot.f146);
    if (target == nullptr) return;
    const uint8_t k = shot.model65;
    // a is the hate for hitting the wizard side and b the hate for aiming at a castle; the shot's
    // model then adjusts both.
    uint32_t a = 500, b = 1000;
    if (second) {
      static constexpr uint16_t kA[] = {3000, 3000, 500, 500, 500, 500, 500, 0, 3000};
      static constexpr uint16_t kB[] = {5000, 5000, 1000, 1000, 1000, 1000, 1000, 0, 5000};
      // The tables cover shot models 3..11: model 3 reads entry 0 (3000 and 5000), model 5 entry 2
      // (500 and 1000), model 10 entry 7 (0 and 0). Other models keep 500 and 1000.
      if (k >= 3 && k <= 11) a = kA[k - 3], b = kB[k - 3];
    } else if (k == 3 || k == 4 || k == 11 || k == 16) {
      a = 3000, b = 5000;
    } else if (k == 10) {
      a = b = 0;
    }
    if (target->class64 == kClassWizard) {
      // The victim is the wizard named by the target's tag, so a shot at a castle blames its
      // attacker to the castle's owner.
      const auto victim = wizard_number_of_thing(w, target->id24);
      if (!victim) return;
      const uint32_t amount = target->model65 == 2 ? b : a;
      if (second) {
        for (size_t r = 0; r < w.vn2_rivals.size(); ++r) {
          if (w.vn2_rivals[r].wizard_number != *victim) continue;
          add_rival_hate_vn2(w.vn2_rivals, r, *shooter, amount);
          // Hate is added first and compared after, so the shot that carries it past 50000 also
          // sets the lock. The test for a number below 8 comes before the array read.
          if (target->model65 == 2 && *shooter < 8 && w.vn2_rivals[r].hate[*shooter] >= 50001)
            w.vn2_rivals[r].hate_lock[*shooter] = 1;
        }
      } else {
        for (size_t r = 0; r < w.rivals.size(); ++r) {
          if (w.rivals[r].wizard_number != *victim) continue;
          add_rival_hate(w.rivals, r, *shooter, static_cast<uint16_t>(amount));
          if (target->model65 == 2 && w.rivals[r].hate[*shooter] > 50000) mark_rival_enemy(w.rivals, r, *shooter);
        }
      }
    } else if (!second && k == 1 && target->class64 == kClassEffect && target->model65 == 39) {
      const auto victim = wizard_number_of_thing(w, target->id24);
      if (!victim) return;
      // A quarter of the mana the target carries, held to 16 bits: 10000 gives 2500, and 300000
      // would give 75000 but is cut to 65535.
      const uint32_t amount = std::min<uint32_t>(static_cast<uint32_t>(std::max(target->f140, 0)) / 4, 65535);
      for (size_t r = 0; r < w.rivals.size(); ++r)
        if (w.rivals[r].wizard_number == *victim) add_rival_hate(w.rivals, r, *shooter, static_cast<uint16_t>(amount));
    }
  };
  // The second game reads the shot chain, so build_chains must have run earlier in the tick; the
  // first game goes through the live slots instead.
  if (second) {
    for (uint16_t slot : g.proj_chain.ids) consider(slot);
  } else {
    for (const size_t i : live_slots(g)) consider(static_cast<uint16_t>(i));
  }
}

void seat_flags_pass(World& w, std::span<TickInput> inputs) {
  EngineGlobals& g = w.g;
  for (const TickInput& in : inputs)
    row(g.player_invisible, in.seat) = seat_invisible_flag(w, in.seat) ? 1 : w.ghost_option;
  g.player_ghost = w.ghost_option;
  g.vn2_flyers_clear = w.strict_retail != 0 ? 0 : w.rule_options[26];
  g.skeletons_convert_traders = w.strict_retail != 0 ? 0 : w.rule_options[27];
  w.m9_extra_prey = g.skeletons_convert_traders;  // the model 9 creature's prey list takes in traders
  for (const TickInput& in : inputs) {
    const bool rebound = row(w.player, in.seat).rebound_on != 0;
    const SeatSlot v = seat_vaskel_for_rebound(w, in.seat);
    if (v.ok) {
      Entity& e = thing(g, v.slot);
      // The flag follows the seat record in both directions each tick, so it is taken off again
      // once rebound ends.
      e.flags = rebound ? (e.flags | kEntRebound) : (e.flags & ~kEntRebound);
    }
    row(g.player_rebound_reg, in.seat) = rebound ? 1 : 0;
  }
}

// Turns held buttons into edges, fixes the alive and dead marks that later phases read, and for
// the second game handles suicide, spell selection and casting. The marks must be set before the
// walk.
void casts_pass(World& w, std::span<TickInput> inputs) {
  for (TickInput& in : inputs) {
    const uint8_t seat = in.seat;
    const SeatCommands& b = in.buttons;
    grant_selected_spells(w, seat, b.equip_left ? 1 : 0, b.equip_left.value_or(0), b.equip_right ? 1 : 0,
                          b.equip_right.value_or(0));
    // The spell-level request (spell, level) rides in the ring pair.
    if (b.spell_ring) set_spell_level_cap(w, seat, (*b.spell_ring)[0], (*b.spell_ring)[1]);
    ByteFlagPair& prev = row(w.prev_buttons, seat);
    const uint8_t b0 = in.buttons.fire_left ? 1 : 0;
    const uint8_t b1 = in.buttons.fire_right ? 1 : 0;
    // An edge needs the button down now and not on the tick before: held for three ticks it gives
    // 1, 0, 0.
    in.fire_left_edge = (b0 == 1 && prev.first != 1) ? 1 : 0;
    in.fire_right_edge = (b1 != 0 && prev.second != 1) ? 1 : 0;
    prev = ByteFlagPair{b0, b1};
    const uint8_t state = seat_state(w, seat);
    in.seat_state = state;
    in.alive = state == 0 ? 1 : 0;
    in.dead = state == 2 ? 1 : 0;
    if (!vn2(w)) {
      // The first game stops here; its suicide is handled in post_walk_seats.
      in.was_alive = in.alive;
      continue;
    }
    if (in.alive != 0 && in.buttons.suicide) {
      set_seat_life(w, seat, -1);
      if (!fix_on(Fix::VN2_SUICIDE_STALE_KILLER)) set_seat_vaskel_f26(w, seat, 0);
      // With VN2_SUICIDE_BARE_WRITE set only the life changes here, and the state change is left
      // to whatever notices the negative life. Otherwise the seat enters state 1 at once.
      if (!fix_on(Fix::VN2_SUICIDE_BARE_WRITE)) {
        set_seat_state(w, seat, 1);
        row(w.player, seat).regen_step = 0;
        request_seat_sound(w, seat, 16);
      }
    }
    // was_alive keeps the state before the suicide and alive the state after it. tick_tail asks
    // was_alive, so a seat without a vaskel that ends itself now gets its death phase on the next
    // tick at the earliest.
    in.was_alive = in.alive;
    in.alive = (in.alive != 0 && !in.buttons.suicide) ? 1 : 0;
    if (in.buttons.vn2_select) {
      const std::array<uint8_t, 3>& sel = *in.buttons.vn2_select;
      select_vn2_spell(w, seat, sel[0], sel[1], sel[2] != 0);
    }
    // Seats with a vaskel are left out here. For the others the income test uses the previous
    // tick's pose, which publish_seats saved.
    if (row(w.vn2_seat_vaskels, seat) == 0) {
      cast_ring_command_word(w, seat, in.alive != 0, in.fire_left_edge != 0, in.fire_right_edge != 0, in.buttons,
                             in.pose);
      const SeatPoint prev = row(w.human_pose_prev, seat);
      const auto [at_castle, at_shrine] = seat_castle_shrine_test(w, seat, prev.x, prev.y, prev.z);
      apply_seat_mana_income(w, seat, at_castle, at_shrine);
      if (fix_on(Fix::MANIFESTATION_ORDER)) cast_held_vn2_tokens(w, seat, in.pose);
    }
    if (!fix_on(Fix::VN2_DEMOLISH_PHASE) && in.alive != 0 && in.buttons.demolish) demolish_seat_castle(w, seat, true);
  }
}

// ---- Awake pass and cave drip ----

void awake_pass(World& w, std::span<TickInput> inputs) {
  // Gathers the places that keep things awake and hands them to the pass of the game in play. The
  // strings are built for the trace on stderr alone and do not affect the pass.
  const std::vector<std::pair<uint16_t, uint16_t>> centres = collect_wake_centers(w, inputs);
  if (wake_trace()) {
    std::string refs = "[";
    for (size_t i = 0; i < centres.size(); ++i) {
      if (i != 0) refs += ", ";
      refs.append("(").append(std::to_string(centres[i].first)).append(", ");
      refs.append(std::to_string(centres[i].second)).append(")");
    }
    refs += "]";
    std::string prev = "(0, 0, 0)";
    if (!inputs.empty()) {
      const SeatPoint p = row(w.human_pose_prev, inputs[0].seat);
      prev.assign("(").append(std::to_string(p.x)).append(", ").append(std::to_string(p.y)).append(", ");
      prev.append(std::to_string(p.z)).append(")");
    }
    std::fprintf(stderr, "[wake t=%llu] refs=%s prev=%s\n", static_cast<unsigned long long>(trace_tick()), refs.c_str(),
                 prev.c_str());
  }
  // All things share the context of the first input; without inputs a default context stands in.
  const TickContext context = inputs.empty() ? TickContext{} : inputs[0].context;
  if (w.g.verbs[Verb::AwakeVerb] != 0) {
    vn2_awake_pass(w, context, centres);
  } else {
    vn1_awake_pass(w, context, centres);
  }
}

void cave_drip(World& w, std::span<TickInput> inputs) {
  // Acts on every eighth turn and only where the level has a ceiling. world_tick_core raises
  // vn2_turn just before the call, so the test sees the new value.
  if (w.vn2_turn % 8 != 0 || w.g.t.ceiling.empty()) return;
  // A tick without inputs has no seat to drip near: the drip is still drawn, from a zero pose.
  TickPose pose;
  if (!inputs.empty()) {
    // Seat 0 is preferred wherever it stands in the list; the first input serves when seat 0 has
    // none.
    const TickInput* in = &inputs[0];
    for (const TickInput& c : inputs)
      if (c.seat == 0) {
        in = &c;
        break;
      }
    pose = in->pose;
    if (w.strict_retail != 0 && in->controller == nullptr) {
      const SeatPoint p = row(w.human_pose_prev, in->seat);
      pose.x = p.x;
      pose.y = p.y;
      pose.yaw = row(w.human_yaw, in->seat);
    }
  }
  // The draw comes before the search for a cell, so the world's random state moves on even when no
  // open cell is found.
  const auto [r1, r2] = draw_cave_drip(w.g.rand);
  const auto cell = cave_drip_cell(w.g.t, pose.x, pose.y, pose.yaw, r1, r2);
  // Multiplying by 256 turns the cell into map units, at the cell's corner.
  if (cell) spawn_cave_drip(w, static_cast<uint16_t>(cell->column * 256), static_cast<uint16_t>(cell->row * 256));
}

// ---- The walk ----

void refresh_context(World& w, TickInput& in, uint16_t i) {
  // Brings the seat's view up to date during the walk: first from the vaskel, then from a pending
  // teleport, which wins because it is written last. The walk calls it again after each live slot,
  // since any step may have moved or teleported the seat.
  const uint8_t seat = in.seat;
  SeatView& view = row(w.g.seat_view, seat);
  if (fix_on(Fix::HUMAN_CTX_FROM_RECORD) && fix_on(Fix::HUMAN_POSE_ON_RECORD) && fix_on(Fix::HUMAN_RECORD_MIRROR)) {
    if (const Entity* v = vaskel_of(w, seat)) {
      if (in.pose_override == 0) {
        view.x = v->x;
        view.y = v->y;
        view.z = static_cast<uint16_t>(v->z);
        view.heading = v->f30;
      }
      // Follows the vaskel's life even when the pose is overridden.
      view.dead = v->act_life < 0 ? 1 : 0;
    }
  }
  if (vn2(w) && !fix_on(Fix::VN2_TELEPORT_CTX)) return;
  const PendingTeleport& t = row(w.pending_teleport, seat);
  // State 2 means no teleport is pending. In state 1 the row also carries a height; otherwise the
  // view keeps its own z.
  if (t.state == 2) return;
  view.x = row_axis(t.x);
  view.y = row_axis(t.y);
  if (t.state == 1) view.z = static_cast<uint16_t>(row_height(t.z));
  bool move;
  if (vn2(w)) {
    move = fix_on(Fix::VN2_TELEPORT_HUMAN_POSE);
  } else {
    // The seat moves before the walk reaches its vaskel, and after it too when the teleport came
    // from a slot above the vaskel (its warp row names that slot).
    const uint16_t vaskel = row(w.vn1_seat_vaskels, seat);
    const OptPair16& warp = row(w.warp_row, seat);
    // With the vaskel at slot 40 the seat moves at slot 39, and at slot 41 only if the warp came
    // from a slot above 40. A seat without a vaskel may move at any slot.
    move = vaskel == 0 || i < vaskel || (warp.tag != 0 && warp.a > vaskel);
    if (fix_on(Fix::VN1_WARP_CAST_POSE)) {
      CastPose& c = row(w.vn1_cast_pose, seat);
      c.x = view.x;
      c.y = view.y;
      c.z = static_cast<int16_t>(view.z);
    }
    if (!fix_on(Fix::VN1_TELEPORT_HUMAN_POSE)) move = false;
  }
  if (!move) return;
  const SeatPoint p{view.x, view.y, static_cast<int16_t>(view.z)};
  set_seat_position(w, seat, p);
  if (fix_on(Fix::NATIVE_HUMAN_SEAT)) update_seat_tile_link(w, seat, p.x, p.y);
  sync_human_record(w, seat);
}

// Derives the spell-to-token table from the list of acquired slots. It is cleared first, so a
// spell whose token is gone drops out; of two tokens for one spell the later entry wins.
void rebuild_ring_tokens(World& w, uint8_t seat) {
  SeatRecord& rec = row(w.player, seat);
  rec.ring_tokens.fill(0);
  auto& acq = row(w.vn1_acq, seat);
  const bool persistent = w.rule_options[7] == 1 && w.strict_retail == 0;
  for (int32_t& entry : acq) {
    if (entry <= 0 || static_cast<uint64_t>(entry) >= w.g.ent.size()) continue;
    const Entity& e = w.g.ent[static_cast<size_t>(entry)];
    // With persistent tokens a slot may since have been given to something else, so an entry that
    // no longer holds a spell is forgotten for good.
    if (persistent && e.class64 != kClassVn1Spell) {
      entry = 0;
      continue;
    }
    // The bound matters: ring_tokens has one place for each of the 24 spells.
    if (e.model65 < 24) rec.ring_tokens[e.model65] = static_cast<uint16_t>(entry);
  }
}

// The first game's seat sequence: at the vaskel dispatch (with_vaskel) or after the walk.
void vn1_seat_sequence(World& w, TickInput& in, uint16_t i, bool with_vaskel) {
  const uint8_t seat = in.seat;
  // At the vaskel dispatch the table is rebuilt in any state, otherwise only for a seat in state
  // 0.
  if (with_vaskel || seat_state(w, seat) == 0) rebuild_ring_tokens(w, seat);
  refresh_context(w, in, i);
  const auto [at_castle, at_shrine] = regen_seat_mana(w, seat, in.context.seat);
  SeatPoint at = unpack_seat_point(seat_pose(w, seat));
  // With the switch set, a seat with a teleport pending receives its mail at the destination,
  // though at its current height.
  if (const PendingTeleport& t = row(w.pending_teleport, seat); t.state != 2 && fix_on(Fix::VN1_TELEPORT_MAIL_SEAT))
    at = SeatPoint{row_axis(t.x), row_axis(t.y), at.z};
  drain_seat_mail(w, seat, at.x, at.y, at_castle);
  // Written again after the mail, because the mail may have ended the seat's life since the view
  // was last filled.
  row(w.g.seat_view, seat).dead = seat_life_mirrored(w, seat) < 0 ? 1 : 0;
  // A controller computes a new pose, while an override adopts the pose already in the input; in
  // either case the pose must be adopted before the regeneration and death steps that follow.
  if (in.controller != nullptr) {
    in.pose = drive_human_seats(w, in);
    adopt_pose(w, in);
  } else if (in.pose_override != 0) {
    adopt_pose(w, in);
  }
  // Only the vaskel dispatch lowers the danger here; a seat without a vaskel has it lowered once,
  // in the tick tail.
  if (with_vaskel && fix_on(Fix::VN1_DANGER_WALK_SEAT) && in.dead == 0) {
    uint16_t& danger = row(w.g.player_danger, seat);
    if (danger >= 1) --danger;
  }
  apply_seat_mana_vn1(w, in, at_castle, at_shrine);
  regen_seat_life(w, seat, at_castle, at_shrine);
  if (with_vaskel) {
    if (in.alive == 0) seat_death_phase(w, seat, in.pose, false);
    if (in.controller != nullptr && in.controller->pose != nullptr) {
      // Hands the vaskel's random state back to the controller's pose, so that both continue from
      // the same value.
      if (const Entity* v = vaskel_of(w, seat)) in.controller->pose->rand = v->rand;
    }
  } else if (fix_on(Fix::VN1_ALERT_HUD_CADENCE)) {
    tick_seat_countdowns(w, seat);
  }
  sync_human_record(w, seat);
}

void castle_cast_latch(World& w) {
  // The rows are moved out and the list emptied before the switch is tested, so unused mail does
  // not pile up.
  auto rows = std::move(w.g.vn2_castle_lock_mail);
  w.g.vn2_castle_lock_mail.clear();
  if (!fix_on(Fix::VN2_CASTLE_CAST_LATCH)) return;
  for (const SeatMailRow& r : rows) {
    std::optional<size_t> seat;
    for (size_t s = 0; s < w.g.human_tag.size(); ++s)
      if (w.g.human_tag[s] == r.id) {
        seat = s;
        break;
      }
    std::optional<uint16_t> token;
    if (seat) {
      // Entry 2 of a book is the castle spell token whose f26 is cleared below. A seat is looked
      // for first, and the rivals only when no seat carries the id.
      token = w.vn2_book.books[*seat].tokens[2];
    } else {
      for (const RivalVn2& rival : w.vn2_rivals)
        if (rival.wizard != 0 && rival.wizard == r.id) {
          token = rival.book.tokens[2];
          break;
        }
    }
    if (token) {
      // The token must still be a second-game token, and of model 2 unless VN2_MARKER_INDEX_PIN
      // lets any model through.
      if (Entity* e = find_thing(w.g, *token); e != nullptr && e->class64 == kClassVn2Token &&
                                                (e->model65 == 2 || fix_on(Fix::VN2_MARKER_INDEX_PIN)))
        e->f26 = 0;
    }
    if (r.value != 0 && fix_on(Fix::VN2_CASTLE_BALL_OWNER_TIER_DRAIN) && !seat) {
      // (A seat record holds no castle-ball tier word: for a seat the drain writes nothing.)
      if (Entity* e = find_thing(w.g, r.id); e != nullptr && e->class64 == kClassWizard) e->f46 = 0;
    }
  }
}

// The next slot from `from` on that the walk must visit when the slot before left no context
// refresh due: the next slot that may hold a thing, a seat's vaskel slot or the slot of an armed
// mid-walk snapshot. The slots between would do nothing.
size_t next_walk_slot(const World& w, std::span<const TickInput> inputs, size_t from) {
  // Takes the smallest candidate at or after from. With from = 50, the next live slot at 90 and a
  // vaskel at 60 it returns 60; a vaskel at 30 is already behind and ignored.
  size_t next = next_live_slot(w.g, from);
  const std::vector<uint16_t>& vaskels = vn2(w) ? w.vn2_seat_vaskels : w.vn1_seat_vaskels;
  for (const TickInput& in : inputs) {
    RUV_ASSERT(in.seat < vaskels.size());
    if (const uint16_t v = vaskels[in.seat]; v >= from && v < next) next = v;
  }
  const SnapshotRequest& request = w.snapshot_request;
  if (request.armed == 1 && request.slot >= from && request.slot < next) next = request.slot;
  return next;
}

void walk(World& w, std::span<TickInput> inputs, const Phases& phases, const TickObserver* observer) {
  WalkContext walk{inputs, inputs.empty() ? TickContext{} : inputs[0].context};
  const bool second = vn2(w);
  // Taken once before the loop, so a slot added beyond it during the walk is not visited in this
  // tick.
  const size_t length = w.g.ent.size();
  const bool labelled = phases.labelled();
  // True means the slot before may have changed something the seats see. It starts true so that
  // the first slot refreshes every seat.
  bool dirty = true;
  for (TickInput& in : inputs) {
    in.hurl_pose_done = 0;
    in.flood_pose_done = 0;
  }
  // After a live slot the next slot is visited for its refresh; after any other, the walk goes on
  // at the next slot with something to do.
  for (size_t idx = 1; idx < length; idx = dirty ? idx + 1 : next_walk_slot(w, inputs, idx + 1)) {
    const auto i = static_cast<uint16_t>(idx);
    if (w.snapshot_request.armed == 1 && w.snapshot_request.slot == i) {
      // Disarmed before copying, so one request yields one snapshot, showing the table before this
      // slot's own step.
      w.snapshot_request.armed = 0;
      w.midwalk_snapshot = w.g.ent;
    }
    // The refresh reads and writes only what the previous slot's steps may have changed: after a
    // free slot (no step, no dispatch) it would write what it wrote there, so it is skipped.
    for (TickInput& in : inputs) {
      if (second) {
        if (dirty) refresh_context(w, in, i);
        // The seat's own tick runs when the walk reaches its vaskel slot, so lower slots act
        // before the seat and higher slots after it. This comes before the test for an empty slot
        // below.
        if (row(w.vn2_seat_vaskels, in.seat) == i) {
          if (w.height_copy_request != 0) {
            // The copy must be made before tick_seat, so that it shows the ground as it was before
            // the seat's tick.
            w.height_copy_request = 0;
            w.height_copy = w.g.t.height;
          }
          tick_seat(w, in);
          sync_human_record(w, in.seat);
          // Makes the remaining inputs refresh at this same slot, as this seat's tick may have
          // changed what they see.
          dirty = true;
          if (labelled) phases.done("vaskel_dispatch (vn2, slot " + std::to_string(i) + ")");
        }
      } else if (row(w.vn1_seat_vaskels, in.seat) == i) {
        vn1_seat_sequence(w, in, i, true);
        dirty = true;
        if (labelled) phases.done("vaskel_dispatch (vn1 mail/flight/wizard/regen, slot " + std::to_string(i) + ")");
      } else if (dirty) {
        refresh_context(w, in, i);
      }
    }
    dirty = false;
    Entity& e = w.g.ent[idx];
    if (e.class64 == 0) continue;
    dirty = true;
    bool is_vaskel = false;
    for (uint8_t s = 0; s < seat_count(w); ++s)
      if (pinned_vaskel_slot(w.g, s) == i) is_vaskel = true;
    if (is_vaskel) continue;
    // Copied before the step, which may change or hide the thing; the frame rule and the label
    // below go by what it was.
    const uint8_t cls = e.class64, model = e.model65, state = e.f70;
    const ThingHandler h = thing_handler(w, e);
    if (h.step != nullptr) {
      // An observer with a step callback takes over: the callback runs in place of the handler's
      // own step, and terrain_changed is not set from here.
      if (observer != nullptr && observer->step != nullptr) {
        (*observer->step)(w, i, h.name);
      } else if (h.step(w, i, walk)) {
        w.terrain_changed = 1;
      }
    }
    if (second) {
      castle_cast_latch(w);
      auto steals = std::move(w.g.vn2_steal_mail);
      // The mail is taken after each slot, so a theft is tied to the step that caused it. Emptying
      // the list first keeps mail that the handling itself may post.
      w.g.vn2_steal_mail.clear();
      if (fix_on(Fix::VN2_STEAL_IN_WALK))
        for (const SeatMailRow& r : steals) steal_hand_spell_token(w, r.id, r.value);
      if (labelled && !steals.empty()) phases.done("spell steal (vn2, slot " + std::to_string(i) + ")");
      for (TickInput& in : inputs) walk_seat_poses_vn2(w, in, i);
    }
    // Looked up afresh, because the step may have altered the slot.
    Entity& after = w.g.ent[idx];
    const bool skip_frame = second && ((cls == kClassEffect && (state == 46 || state == 82 || state == 84) &&
                                        fix_on(Fix::VN2_NULL_DISPATCH_PHASE)) ||
                                       (cls == kClassCreature && (state == 233 || state == 234)));
    // Counts the thing's frames and wraps from 255 to 0. The states excluded above keep their
    // counter untouched.
    if (!skip_frame) after.f63 = static_cast<uint8_t>(after.f63 + 1);
    // The immediate counterpart of tick_top_reap: with rule option 16 a thing that hid itself
    // frees its slot now, and later slots in this walk can reuse it.
    if (second && w.strict_retail == 0 && w.rule_options[16] != 0 && after.class64 != 0 &&
        (after.flags & kEntHidden) != 0)
      release_thing(w, i);
    if (labelled)
      phases.done("slot " + std::to_string(i) + " (" + std::to_string(cls) + "," + std::to_string(model) +
                  ") f70=" + std::to_string(state));
  }
}

// ---- After the walk ----

// A citadel in state 68 (the first visible one in slot order) swallows the shots that reach it.
void citadel_devour(World& w) {
  EngineGlobals& g = w.g;
  std::optional<uint16_t> citadel;
  for (const size_t i : live_slots(g)) {
    const Entity& e = g.ent[i];
    if (e.class64 == kClassEffect && e.model65 == 45 && e.f70 == 68 && (e.flags & kEntHidden) == 0) {
      citadel = static_cast<uint16_t>(i);
      break;
    }
  }
  if (!citadel) return;
  // Only seat 0's castle is used, and only for shots of model 10.
  const SeatSlot castle = seat_castle_thing(w, 0);
  for (const size_t i : live_slots(g)) {
    Entity& shot = g.ent[i];
    if (shot.class64 != kClassShot || (shot.flags & kEntHidden) != 0) continue;
    const uint8_t k = shot.model65;
    const bool plain_kind = k == 2 || k == 4 || k == 5 || k == 22 || k == 23 || k == 25 || k == 30;
    if (!plain_kind && k != 10) continue;
    uint16_t px = shot.x, py = shot.y;
    // The other shots get a catch range of 5120 on both axes; a model 10 shot is judged by the
    // castle's place and extents instead, when there is a castle.
    int32_t hx = 5120, hy = 5120;
    if (k == 10 && castle.ok) {
      const Entity& c = thing(g, castle.slot);
      px = c.x;
      py = c.y;
      hx = c.f80;
      hy = c.f82;
    }
    const Entity& b = thing(g, *citadel);
    // Both axes must be strictly inside the sum of the extents: with b.f80 = 1000 and hx = 5120 a
    // gap of 6119 is caught and one of 6120 is not.
    if (wrapped_gap(b.x, px) >= b.f80 + hx || wrapped_gap(b.y, py) >= b.f82 + hy) continue;
    if (k == 10) {
      if (Entity* token = find_thing(g, row(w.vn2_book.books, 0).tokens[2]); token != nullptr && token->class64 != 0)
        token->f26 = 0;
    }
    // The owner is copied before the spawn and the shot is reached by index after it, so neither
    // step leans on a reference taken before a thing was added.
    const uint16_t owner = b.id24;
    if (const auto puff = spawn_vn2_effect_kind0(w, shot.x, shot.y, shot.z)) thing(g, *puff).id24 = owner;
    g.ent[i].flags |= kEntHidden;
  }
}

void post_walk_seats(World& w, std::span<TickInput> inputs) {
  if (vn2(w)) {
    // Seats without a vaskel have no slot in the walk, so their tick comes here, after all things
    // have moved.
    for (TickInput& in : inputs) {
      if (row(w.vn2_seat_vaskels, in.seat) != 0) continue;
      if (w.height_copy_request != 0) {
        w.height_copy_request = 0;
        w.height_copy = w.g.t.height;
      }
      tick_seat(w, in);
    }
    for (TickInput& in : inputs) {
      if (in.alive == 0) continue;
      // The walk may have raised the ground under a seat, so each living seat is lifted to at
      // least 256 above it.
      const int32_t floor = terrain_height_at(w.g.t.height, in.pose.x, in.pose.y) + 256;
      if (in.pose.z < floor) {
        in.pose.z = static_cast<int16_t>(floor);
        // The height is kept in several places; the input, the controller's pose and an open carry
        // must agree, or the next tick would put the seat back underground.
        if (in.controller != nullptr && in.controller->pose != nullptr) in.controller->pose->z = in.pose.z;
        // An open carry holds the seat at its row's pose: the row rises with it.
        if (SeatEventRow& carry = row(w.seat_event, in.seat); (carry.present & 1u) != 0) carry.z = in.pose.z;
        adopt_pose(w, in);
      }
    }
    if (fix_on(Fix::VN2_WARP_REFLOOR)) {
      for (TickInput& in : inputs) {
        if (in.alive == 0) continue;
        PendingTeleport& t = row(w.pending_teleport, in.seat);
        if (t.state == 2) continue;
        const uint16_t x = row_axis(t.x), y = row_axis(t.y);
        // A teleport without its own height is tested at the seat's current one.
        const int32_t z = t.state == 1 ? row_height(t.z) : in.pose.z;
        const int32_t floor = terrain_height_at(w.g.t.height, x, y) + 256;
        if (z < floor) {
          // Setting state 1 makes the new height count. For ground at 640 the floor is 896, stored
          // as 3.5 cells.
          t.state = 1;
          t.z = static_cast<float>(floor) / 256.0f;
        }
      }
    }
    if (fix_on(Fix::VN2_CITADEL_DEVOUR)) citadel_devour(w);
    return;
  }
  for (TickInput& in : inputs) {
    if (row(w.vn1_seat_vaskels, in.seat) != 0) {
      if (fix_on(Fix::VN1_ALERT_HUD_CADENCE)) tick_seat_countdowns(w, in.seat);
    } else {
      // The slot passed lies past the end of the table, as the walk is over; a seat without a
      // vaskel does not depend on it.
      vn1_seat_sequence(w, in, static_cast<uint16_t>(w.g.ent.size()), false);
    }
  }
  for (TickInput& in : inputs) {
    const bool has_vaskel = row(w.vn1_seat_vaskels, in.seat) != 0;
    // A seat without a vaskel goes by the state casts_pass noted before the walk, one with a
    // vaskel by its state now.
    uint8_t state = has_vaskel ? seat_state(w, in.seat) : in.seat_state;
    // Here the respawn is for seats with a vaskel. For the others tick_tail passes the button on
    // to seat_death_phase.
    if (state == 2 && has_vaskel && in.buttons.respawn) {
      respawn_seat(w, in.seat);
      state = has_vaskel ? seat_state(w, in.seat) : in.seat_state;
    }
    // On a level already won the respawn button of a living seat asks to leave the level.
    if (state == 0 && in.buttons.respawn && row(w.won, in.seat) != 0) w.exit_request = 1;
    if (state == 0 && in.buttons.suicide) {
      set_seat_life(w, in.seat, -1);
      set_seat_vaskel_f26(w, in.seat, 0);
    }
  }
}

// The rival wizard that a mana leech drained during the walk loses 14 of its purse, never below 0.
void drain_leeched_rival(World& w) {
  const uint32_t leeched = w.g.vn2_rival_leech;
  w.g.vn2_rival_leech = 0;
  // The leech word is cleared before this test, so a value that cannot be a slot number is dropped
  // and not tried again.
  if (leeched == 0 || leeched > 0xFFFF) return;
  const auto r = vn2_rival_of_wizard_entity(w, static_cast<uint16_t>(leeched));
  if (!r) return;
  int32_t& purse = w.vn2_rivals[*r].purse;
  // A purse of 100 becomes 86 and one of 9 becomes 0; a purse already at or below 0 stays as it
  // is.
  if (purse > 0) purse = std::max(purse - 14, 0);
}

// Settles what the steps left behind, each list or counter being emptied as it is read so that
// nothing is applied twice.
void mail_drains(World& w, std::span<TickInput> inputs, bool head_busy) {
  for (const TickInput& in : inputs) {
    uint32_t& drain = row(w.g.vn2_player_drain, in.seat);
    const uint32_t d = drain;
    drain = 0;
    if (d != 0) set_seat_mana(w, in.seat, wrapping_sub(seat_mana_mirrored(w, in.seat), static_cast<int32_t>(d)));
  }
  drain_leeched_rival(w);
  // Reports what build_chains saw at the head of the tick, held back until after the walk.
  if (head_busy) w.item_changed = 1;
  if (w.g.terrain_dirty != 0) {
    w.g.terrain_dirty = 0;
    w.terrain_changed = 1;
  }
  purge_castle_death_tokens(w);
  // Moving the list out first lets an award post new entries without disturbing this loop.
  auto xp = std::move(w.g.vn2_cast_xp);
  w.g.vn2_cast_xp.clear();
  for (const CastXp& r : xp) award_spell_xp(w, r.seat_id, static_cast<uint8_t>(r.spell), static_cast<int32_t>(r.xp));
  auto steals = std::move(w.g.vn2_steal_mail);
  w.g.vn2_steal_mail.clear();
  for (const SeatMailRow& r : steals) steal_hand_spell_token(w, r.id, r.value);
}

void tick_tail(World& w, std::span<TickInput> inputs) {
  EngineGlobals& g = w.g;
  const bool second = vn2(w);
  for (const TickInput& in : inputs) {
    uint16_t& danger = row(g.player_danger, in.seat);
    // Under the switch vn1_seat_sequence lowers the danger of seats with a vaskel, so lowering it
    // again here would make it fade twice as fast.
    const bool walked = !second && row(w.vn1_seat_vaskels, in.seat) != 0 && fix_on(Fix::VN1_DANGER_WALK_SEAT);
    if (danger >= 1 && !walked) --danger;
    uint8_t& countdown = row(w.player, in.seat).countdown;
    if (countdown != 0) --countdown;
  }
  // The screen alert's ticks (byte 1); its addressed flag (byte 2) goes when they run out.
  if (const auto ticks = static_cast<uint8_t>(g.pal_flash >> 8); ticks != 0) {
    g.pal_flash = (g.pal_flash & ~0xFF00u) | uint32_t{static_cast<uint8_t>(ticks - 1)} << 8;
    // When the last tick runs out the flag byte goes too: 0x00010300 becomes 0x00010200, while
    // 0x00010100 becomes 0.
    if (ticks == 1) g.pal_flash &= ~0xFF0000u;
  }
  for (const TickInput& in : inputs) {
    // In the first game with this switch the seat countdowns run in vn1_seat_sequence or
    // post_walk_seats instead.
    if (!second && fix_on(Fix::VN1_ALERT_HUD_CADENCE)) continue;
    for (auto* v : {&g.castle_alert, &g.player_alert, &g.balloon_alert}) {
      uint8_t& a = row(*v, in.seat);
      if (a != 0) --a;
    }
  }
  for (const TickInput& in : inputs) {
    const uint8_t seat = in.seat;
    const uint8_t state = seat_state(w, seat);
    const bool has_vaskel = second ? row(w.vn2_seat_vaskels, seat) != 0 : row(w.vn1_seat_vaskels, seat) != 0;
    // Seats with a vaskel are passed over in states 1 and 2, since their death is handled at the
    // vaskel dispatch. The second game tests was_alive and the first alive, in step with how
    // casts_pass sets them.
    if (state == 2) {
      if (second) {
        if (!has_vaskel && in.was_alive == 0) place_seat_corpse(w, seat, in.pose.x, in.pose.y);
      } else if (!has_vaskel && in.alive == 0) {
        seat_death_phase(w, seat, in.pose, in.buttons.respawn);
      }
    } else if (state == 1) {
      if (second) {
        if (!has_vaskel && in.was_alive == 0) vn2_seat_death_phase(w, seat, in.pose, true);
      } else if (!has_vaskel && in.alive == 0) {
        seat_death_phase(w, seat, in.pose, in.buttons.respawn);
      }
    } else if (w.strict_retail == 0) {
      const SeatRecord& rec = row(w.player, seat);
      bool any = false;
      for (uint8_t j : rec.jar) any = any || j != 0;
      if (any || rec.jar[23] == 1) acquire_jar_spell(w, seat, std::nullopt);
    }
  }
  // The decay belongs here unless the game's WANTED_WALK_SEAT switch is set; a dead seat keeps its
  // value.
  if ((!second && !fix_on(Fix::VN1_WANTED_WALK_SEAT)) || (second && !fix_on(Fix::VN2_WANTED_WALK_SEAT))) {
    for (const TickInput& in : inputs) {
      if (in.alive == 0) continue;
      uint16_t& aggro = row(g.player_aggro, in.seat);
      if (aggro >= 1) --aggro;
    }
  }
  if (!fix_on(Fix::VN2_WANTED_NO_DECAY)) countdown_map_values(g.vn2_wanted);
  for (const TickInput& in : inputs) {
    SeatRecord& rec = row(w.player, in.seat);
    if (rec.accel_dir == 0) {
      rec.accel_rate = 0;
    } else {
      // The direction is a signed byte and only its sign counts. Without a magnitude the rate is 3
      // with speed on and 2 without, so a direction of 0xFF with speed on gives -3.
      const int sign = static_cast<int8_t>(rec.accel_dir) < 0 ? -1 : 1;
      const int m = rec.accel_mag != 0 ? rec.accel_mag : (rec.speed_on != 0 ? 3 : 2);
      rec.accel_rate = static_cast<float>(sign * m);
    }
    // Speed has to be switched on anew each tick; it is cleared only after the rate above has used
    // it.
    rec.speed_on = 0;
  }
  if (w.g.verbs[Verb::ObjectiveVerb] == 0) return;
  // At least record 0 is checked, even when there are no player records.
  const size_t records = std::max<size_t>(w.player.size(), 1);
  for (size_t s = 0; s < records; ++s) check_vn2_objective(w, static_cast<uint8_t>(s));
  // Despite its name this counts upward from the value that started it; the sound is asked for at
  // 7 and the speech cue at 8, each on a single tick.
  uint8_t& c = w.level_end_countdown;
  if (c == 7) {
    request_seat_sound(w, 0, 41);
  } else if (c == 8) {
    bool secret = false;
    if (second && fix_on(Fix::VN2_SECRET_NARRATION)) {
      for (const size_t i : live_slots(g, 0)) {
        const Entity& e = g.ent[i];
        if (e.class64 == kClassSwitch && e.model65 == 31 && (e.flags & kEntHidden) == 0) secret = true;
      }
    }
    if (secret) {
      w.speech_cue = OptByte{1, 0x80};
    } else if (w.objective_index != 0) {
      request_seat_sound(w, 0, 61);
      const uint64_t next = w.objective_index + 1;
      // The cue is 9 once the level is won, otherwise the objective's index plus one, held to 255
      // to fit the byte.
      w.speech_cue = OptByte{1, w.won.at(0) != 0 ? uint8_t{9} : static_cast<uint8_t>(std::min<uint64_t>(next, 255))};
    }
  }
  c = next_level_end_countdown(c);
}

void tick_end(World& w, std::span<TickInput> inputs, const Phases& phases) {
  const bool second = vn2(w);
  // First-game cheats act at the very end, after the tick has played out; vn2_seat_top applies the
  // second game's at the start.
  if (!second)
    for (const TickInput& in : inputs)
      if (in.buttons.cheat != kCheatNone) apply_cheat(w, in.seat, in.buttons.cheat);
  // The first game's objective is checked either here or in the tick head, by the same switch, so
  // once per tick.
  if (w.g.verbs[Verb::ObjectiveVerb] == 0 && fix_on(Fix::VN1_OBJECTIVE_TAIL))
    for (const TickInput& in : inputs) check_vn1_objective(w, in.seat);
  phases.done("tick end");
  for (const TickInput& in : inputs) {
    if (in.pinned != 1 || w.strict_retail == 0 || !fix_on(Fix::PINNED_LANE_SPEED_MAIL_DRAIN)) continue;
    row(w.speed_request, in.seat) = OptPair16{};
    row(w.stop_request, in.seat) = 0;
  }
  if (!second) ++w.vn1_frame;
}

}  // namespace

// Draws two numbers in 0..19 from one seed. The second line is two steps of x * 9377 + 9439 folded
// into one, modulo 2^32, so the seed ends where two separate draws would leave it. A seed of 0
// gives 9439 % 20 = 19 and 88518942 % 20 = 2.
std::pair<uint32_t, uint32_t> draw_cave_drip(uint32_t& rand) {
  const uint32_t first = rand * 9377u + 9439u;
  rand = rand * 87928129u + 88518942u;
  return {first % 20, rand % 20};
}

// 0 means idle and stays 0. Once started at 1 the count rises by one per tick to 200 and then
// returns to 0.
uint8_t next_level_end_countdown(uint8_t value) {
  if (value == 0) return 0;
  if (value == 200) return 0;
  return static_cast<uint8_t>(value + 1);
}

// Looks for an open cell around a point ahead of the seat. It tries the drawn cell, then one to
// its right, then two columns going down, and returns nothing when none is open.
std::optional<DripCell> cave_drip_cell(const TerrainPlanes& planes, uint16_t x, uint16_t y, uint16_t heading,
                                       uint32_t r1, uint32_t r2) {
  const uint16_t h = heading & 0x7FFu;
  // Moves the point up to 2560 units, ten cells, along the heading. Negative table values work
  // through wrapping: -65536 yields 0xF600, which added in 16 bits is the same as taking 2560
  // away.
  const auto bx = static_cast<uint16_t>(x + ((static_cast<uint32_t>(SIN_TABLE[h]) * 2560u) >> 16));
  const auto by = static_cast<uint16_t>(y - ((static_cast<uint32_t>(COS_TABLE[h]) * 2560u) >> 16));
  // Adding 128 rounds to the nearest cell corner, and the mask wraps at the map edge: 65500 + 128
  // shifts down to 256 and becomes column 0.
  const int c = ((bx + 128) >> 8) & 255;
  const int r = ((by + 128) >> 8) & 255;
  auto open = [&](int col, int rw) {
    const size_t cell = static_cast<size_t>(((rw & 255) << 8) | (col & 255));
    // Open means terrain type 0 without the covered bit, kAngleCovered in the terrain header.
    return planes.type[cell] == 0 && (planes.angle[cell] & 0x08u) == 0;
  };
  auto at = [](int col, int rw) { return DripCell{static_cast<uint8_t>(col & 255), static_cast<uint8_t>(rw & 255)}; };
  // A draw of 0..19 becomes an offset of -10..9 from the centre.
  const int col0 = c + static_cast<int>(r1) - 10;
  const int row0 = r + static_cast<int>(r2) - 10;
  if (open(col0, row0)) return at(col0, row0);
  // For r1 in 0..8 this tries columns c + 1 to c + 9 of the same row, right of the centre.
  if (r1 <= 8 && open(col0 + 11, row0)) return at(col0 + 11, row0);
  // With r2 = 19 the drawn row is already the last one of the window, so no rows are left to
  // search.
  if (r2 > 18) return std::nullopt;
  // Goes down to row r + 9, the end of the window: with r2 = 15 it tries k = 1..4, rows r + 6 to r
  // + 9, looking in columns c - 10 and c + 1 of each.
  for (int k = 1; k <= 19 - static_cast<int>(r2); ++k) {
    if (open(c - 10, row0 + k)) return at(c - 10, row0 + k);
    if (open(c + 1, row0 + k)) return at(c + 1, row0 + k);
  }
  return std::nullopt;
}

void world_tick_core(World& w, std::span<TickInput> inputs, const TickObserver* observer) {
  forget_recycle_scan(w.g);
  check_live_slot_index(w.g);
  TickWatch watch(w);
  const Phases phases{w, observer, watch};
  // The views start blank, so nothing from the last tick shows before publish_seats fills them.
  for (const TickInput& in : inputs) row(w.g.seat_view, in.seat) = SeatView{};
  recompute_spells(w, inputs);
  for (TickInput& in : inputs) {
    // The controller's word after its pose: the session's drive record carries none, so 0.
    if (in.controller != nullptr) row(w.controller_slot, in.seat) = 0;
    // Without a controller this takes the override flag as it arrived with the input, so it must
    // be read before publish_seats clears the flag.
    in.controller_present = in.controller != nullptr ? 1 : in.pose_override;
  }
  watch.snapshot(w);
  if (vn2(w)) vn2_seat_top(w, inputs);
  step_world_rand(w.g);
  // The rebuild runs on the tick where the countdown reaches 0; a countdown already at 0 is left
  // alone.
  if (w.delayed_rebuild_countdown != 0 && --w.delayed_rebuild_countdown == 0) rebuild_after_load(w);
  tick_top_reap(w);
  phases.done("tick-top reap");

  // The chains come first, because the hate pass and the walk's steps work from them. The returned
  // flag is kept until mail_drains.
  const bool head_busy = build_chains(w, inputs);
  publish_seats(w, inputs);
  if (!fix_on(Fix::VN1_DUEL_GRIP_EXACT)) duel_grip_pass(w, inputs);
  rival_hate_from_shots(w);
  mana_census(w);
  if (w.g.verbs[Verb::ObjectiveVerb] == 0 && !fix_on(Fix::VN1_OBJECTIVE_TAIL))
    for (const TickInput& in : inputs) check_vn1_objective(w, in.seat);
  seat_flags_pass(w, inputs);
  casts_pass(w, inputs);
  if (vn2(w)) tick_stage_variables(w);
  phases.done("tick-head passes (chains/duel/hate/mana/objective/casts/stagevar)");

  awake_pass(w, inputs);
  phases.done("awake_pass");
  // The turn goes up between the awake pass and the walk, while the contexts filled by
  // publish_seats still carry the old number as their frame.
  ++w.vn2_turn;
  cave_drip(w, inputs);
  // These walk marks are reset just before the walk, so its steps do not see values from the last
  // tick.
  w.g.m27_v34_slot = M27V34Slot{};
  for (const TickInput& in : inputs) row(w.g.ww_walk_published, in.seat) = 0;
  w.g.m22_seg_residue.a = 2;
  walk(w, inputs, phases, observer);

  post_walk_seats(w, inputs);
  phases.done("post-walk vaskel (native anchor)");
  // Must follow post_walk_seats, because the seats ticked there can still add to the mail drained
  // here.
  mail_drains(w, inputs, head_busy);
  phases.done("post-walk mail drains (xp/steal)");
  tick_tail(w, inputs);
  phases.done("tick tail (player mail/mortality/timers/ending)");
  tick_end(w, inputs, phases);
  check_live_slot_index(w.g);
}

}  // namespace ruv::sim
