/*
 * Takes a human seat from living through dying and back again. While the seat state is 0, mana,
 * casts, regeneration and countdowns run; regen_seat_life turns it to 1 once life is negative. The
 * game's death phase then lays a puff per call until the seat reaches the ground, where mail,
 * effects and spells are settled, a grave is left and the state becomes 2. respawn_seat brings it
 * back to 0 or banishes it. The methods share the SeatRecord, the World's per-seat rows and the
 * seat's vaskel entity, so a value may live in two places. The landing steps run in a fixed order,
 * because spawns and random draws change shared lists and words.
 */
#include "sim/engine/seat_life.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "sim/engine/effects.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/queries.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/tick_support.hpp"
#include "sim/engine/world_services.hpp"
#include "sim/vn1/spells.hpp"
#include "sim/vn1/wizard_mana.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/spells.hpp"
#include "sim/vn2/tokens.hpp"
#include "sim/engine/messages.hpp"

namespace ruv::sim {
namespace {

// The seat must lie inside the row. It is asserted first because vector indexing does no check of
// its own.
template <class T>
T& life_row(std::vector<T>& rows, size_t seat) {
  RUV_ASSERT(seat < rows.size());
  return rows[seat];
}

template <class T>
const T& life_row(const std::vector<T>& rows, size_t seat) {
  RUV_ASSERT(seat < rows.size());
  return rows[seat];
}

// Bits 10 and 17, the mask rebuild_landing_lists passes on.
constexpr uint32_t kRecycleLandingMask = 0x20400;
constexpr uint32_t kLifeTokenOwned = 0x1;        // a spell token's flag bit 0
constexpr uint32_t kLifePuffMark = 0x80;         // flag bit 7 of a death puff
constexpr uint32_t kLifeRegrantMark = 0x40000;   // a spell token's flag bit 18

// Strict retail overrides the rule option. Death and respawn each ask this afresh: in jar mode the
// tokens stay owned and are merely moved at respawn, otherwise they are scattered and the spells
// come back through acquire_jar_spell.
bool spells_kept_as_jars(const World& w) { return w.rule_options[7] == 1 && w.strict_retail == 0; }

// With the fix on and a vaskel present, the entity's f136 is the capacity that counts; otherwise
// the record's is. write_life_capacity keeps the record current in both cases, so the two must be
// used as a pair.
int32_t life_capacity(const World& w, uint8_t seat) {
  if (const auto v = seat_vaskel_thing(w, seat); v && fix_on(Fix::HUMAN_MANA_ON_RECORD)) return thing(w.g, *v).f136;
  return life_row(w.player, seat).mana_capacity;
}

void write_life_capacity(World& w, uint8_t seat, int32_t capacity) {
  if (const auto v = seat_vaskel_thing(w, seat); v && fix_on(Fix::HUMAN_MANA_ON_RECORD)) thing(w.g, *v).f136 = capacity;
  life_row(w.player, seat).mana_capacity = capacity;
}

// The first visible castle (class 3, model 2) from slot 1 whose owner is the seat's wizard.
std::optional<uint16_t> scanned_castle_of_seat(const World& w, uint8_t seat) {
  // The level in f26 is not tested here, so a caller that needs a built castle checks it itself,
  // as the demolish branch does.
  const uint16_t tag = life_row(w.g.human_tag, seat);
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    const Entity& e = w.g.ent[i];
    if (e.class64 == kClassWizard && e.model65 == 2 && e.id24 == tag && (e.flags & kEntHidden) == 0)
      return static_cast<uint16_t>(i);
  }
  return std::nullopt;
}

// Takes the castle registered for the seat instead of searching the pool, so it can differ from
// what scanned_castle_of_seat finds.
std::optional<uint16_t> bound_castle_of_seat(const World& w, uint8_t seat) {
  const SeatSlot c = seat_castle_thing(w, seat);
  if (!c.ok) return std::nullopt;
  return c.slot;
}


// The scatter draw: three steps of the word give the offset and a jar timer of 200..289.
struct ScatterDraw {
  int32_t dx = 0;
  int32_t dy = 0;
  int16_t timer = 0;
};

// Offsets run from -256 to 255, about one map cell either way. From a word of 0 the steps give dx
// = (9439 & 511) - 256 = -33, dy = 30 and a timer of 245. The last step is stored back, so each
// call moves the sequence on by exactly three.
ScatterDraw scatter_step(World& w, uint8_t seat) {
  const uint16_t v = life_row(w.vn1_seat_vaskels, seat);
  // The vaskel's own word is used when its slot is inside the pool; slot 0 means none, and then
  // the world's shared word advances instead.
  uint32_t& word = v != 0 && v < w.g.ent.size() ? w.g.ent[v].rand : w.g.rand;
  const uint32_t s1 = word * 9377u + 9439u;
  const uint32_t s2 = s1 * 9377u + 9439u;
  const uint32_t s3 = s2 * 9377u + 9439u;
  word = s3;
  return ScatterDraw{static_cast<int32_t>(s1 & 511u) - 256, static_cast<int32_t>(s2 & 511u) - 256,
                     static_cast<int16_t>(s3 % 90u + 200u)};
}

void clear_seat_mailbox(World& w, uint8_t seat) {
  // Mail sits either on the holder entity or in the seat's player_mail row. Only the one in use is
  // emptied, so the choice has to match where seat_mail_holder says mail is kept.
  const SeatSlot holder = seat_mail_holder(w, seat);
  if (holder.ok) {
    Entity& e = thing(w.g, holder.slot);
    for (int i = 0; i < 6; ++i) {
      e.mail(i).amt = 0;
      e.mail(i).src = 0;
    }
    return;
  }
  for (MailSlot& m : life_row(w.g.player_mail, seat).slots) {
    m.amt = 0;
    m.src = 0;
  }
}

// Runs at landing and again at respawn. Shield, timer and invisibility are not touched here; a
// caller that wants them changed does so separately.
void stop_seat_effects(World& w, uint8_t seat) {
  SeatRecord& r = life_row(w.player, seat);
  r.accel_dir = 0;
  r.accel_mag = 0;
  r.speed_on = 0;
  r.accel_rate = 0.0f;
  life_row(w.accel_veto, seat) = ByteFlagPair{};
  r.beyond_sight_on = 0;
  r.heal_on = 0;
}

void drop_owned_tokens_from_recycle(World& w) {
  // The remaining slots keep their order, which counts because the landing code later pops the
  // last one.
  auto& list = w.g.vn2_recycle;
  list.erase(std::remove_if(list.begin(), list.end(), [&](uint16_t s) { return is_owned_spell_token(w, s); }),
             list.end());
}

// Returns a copy, so callers can spawn or move things while walking it. The second game reads the
// seat's spell book, the first its acquisition list.
std::vector<int32_t> seat_owned_tokens(const World& w, uint8_t seat) {
  if (is_vn2(w.game)) {
    std::vector<int32_t> out;
    for (const uint16_t t : collect_seat_book_tokens(w, seat, 0, 26)) out.push_back(t);
    return out;
  }
  return collect_owned_tokens(w, life_row(w.vn1_acq, seat));
}

void rebuild_landing_lists(World& w) {
  rebuild_free_stack(w.g, collect_vn1_seat_vaskels(w, 0, static_cast<uint8_t>(seat_count(w))));
  rebuild_recycle_list(w.g, kRecycleLandingMask);
}

// The spells of a seat that lands dead: cosmetic jars beside kept tokens, or the retail scatter.
void settle_spells_at_death(World& w, uint8_t seat, uint16_t x, uint16_t y, int16_t z) {
  // Jar mode leaves the real tokens owned and drops copies. Otherwise the real tokens themselves
  // are thrown on the ground and the acquisition list changes meaning, from token slots to spell
  // numbers.
  const bool jars = spells_kept_as_jars(w);
  SeatRecord& r = life_row(w.player, seat);
  auto& acquired = life_row(w.vn1_acq, seat);
  if (jars) {
    // The owned tokens stay with the seat in this mode, so their slots are taken off the recycle
    // list before any jar is spawned.
    drop_owned_tokens_from_recycle(w);
    for (const int32_t t : seat_owned_tokens(w, seat)) {
      Entity& token = thing(w.g, static_cast<uint16_t>(t));
      token.f26 = 0;
      if (token.model65 == 2 || token.model65 == 21) token.flags &= ~kEntAccelerating;
      const uint8_t spell = token.model65;
      // The draw comes before the spawn and does not depend on its success, so a failed spawn
      // still uses up one draw.
      const ScatterDraw d = scatter_step(w, seat);
      const auto jar = spawn_vn1_spell_token(w, spell, 3, static_cast<uint16_t>(x + d.dx),
                                             static_cast<uint16_t>(y + d.dy), z);
      if (jar) thing(w.g, *jar).f26 = d.timer;
    }
  }
  // With no positive entry in the acquisition list, it is refilled from the ring, packed to the
  // front: ring tokens 0, 41, 0, 57 give 41, 57. This also happens in jar mode, before the early
  // return.
  if (std::all_of(acquired.begin(), acquired.end(), [](int32_t e) { return e <= 0; })) {
    size_t next = 0;
    for (const uint16_t token : r.ring_tokens)
      if (token != 0) acquired[next++] = token;
  }
  if (jars) return;
  // From here each entry stops being a slot. A token of spell 5 leaves 5 in the list; an entry
  // that is not a usable slot becomes -1 and makes no draw.
  for (int32_t& entry : acquired) {
    const int32_t t = entry;
    if (t <= 0 || static_cast<uint64_t>(t) >= w.g.ent.size()) {
      entry = -1;
      continue;
    }
    Entity& token = w.g.ent[static_cast<size_t>(t)];
    const int8_t spell = static_cast<int8_t>(token.model65);
    entry = spell;
    // Remembers on the record that the spell was held and whether its token carried bit 18, since
    // the token is about to leave the seat. The arrays cover spells 0 to 23 only.
    if (spell >= 0 && spell < 24) {
      const auto q = static_cast<size_t>(spell);
      r.jar[q] = 1;
      r.spell_marks[q] = (token.flags & kLifeRegrantMark) != 0 ? 1 : 0;
      // The ring link is dropped with the token, except in strict retail with the keep fix on,
      // where it survives the scatter.
      if (!(w.strict_retail != 0 && fix_on(Fix::VN1_OWNED_SCATTER_KEEP))) r.ring_tokens[q] = 0;
    }
    const ScatterDraw d = scatter_step(w, seat);
    // Without the owned bit the token no longer counts as the seat's. The two modes then keep the
    // timer in different fields: strict retail in act_life with f70 stepped by one, the other in
    // f26 with f70 fixed at 3.
    token.flags &= ~kLifeTokenOwned;
    if (w.strict_retail != 0) {
      token.f70 = static_cast<uint8_t>(token.f70 + 1);
      token.act_life = d.timer;
    } else {
      token.f26 = d.timer;
      token.f70 = 3;
    }
    if (!fix_on(Fix::VN1_SCATTER_JAR_OWNER_CLEAR)) token.f144 = 0;
    // The offset is added in 16 bits, so a token thrown over the map edge comes in on the opposite
    // side.
    move_thing(w.g, static_cast<uint16_t>(t), static_cast<uint16_t>(x + d.dx), static_cast<uint16_t>(y + d.dy), z);
  }
}

// The grave: a kind-40 marker; the seat's mana balls (model 39) now belong to it.
void leave_grave(World& w, uint8_t seat, uint16_t x, uint16_t y, int16_t z) {
  const auto grave = spawn_effect_kind40(w, x, y, static_cast<uint16_t>(z));
  // If no grave could be made, the mana balls keep the dead wizard's tag as owner.
  if (!grave) return;
  const uint16_t tag = life_row(w.g.human_tag, seat);
  const auto repoint = [&](uint16_t slot) {
    Entity* e = find_thing(w.g, slot);
    if (e != nullptr && e->model65 == 39 && e->f144 == tag) e->f144 = *grave;
  };
  // The chain walk visits only ids below the cursor, capped by the list's size, and in chain
  // order. The pool scan below instead filters on class and visibility first; both leave the model
  // and owner test to repoint.
  if (fix_on(Fix::VN1_GRAVE_REPOINT_CHAIN)) {
    const IdChain& chain = w.g.ball_chain;
    const size_t n = std::min<uint64_t>(chain.cursor, chain.ids.size());
    for (size_t i = 0; i < n; ++i) repoint(chain.ids[i]);
    return;
  }
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    const Entity& e = w.g.ent[i];
    if (e.class64 == kClassEffect && (e.flags & kEntHidden) == 0) repoint(static_cast<uint16_t>(i));
  }
}

SeatPoint marker_respawn_point(const World& w, uint8_t seat) {
  // Wizard numbers above 7 share marker 7. If that marker is absent, the first one present is
  // used, and with none at all the seat starts in the centre of cell 0, 0.
  const uint8_t wizard = std::min<uint8_t>(life_row(w.g.human_seat, seat), 7);
  const StartMarker* marker = nullptr;
  if (w.start_markers[wizard].present != 0) {
    marker = &w.start_markers[wizard];
  } else {
    for (const StartMarker& m : w.start_markers)
      if (m.present != 0) {
        marker = &m;
        break;
      }
  }
  uint16_t x = 128, y = 128;
  if (marker != nullptr) {
    // Cell to map units, plus half a cell to land in its centre: cell 10 gives 10 * 256 + 128 =
    // 2688.
    x = static_cast<uint16_t>(static_cast<uint16_t>(marker->x) * 256u + 128u);
    y = static_cast<uint16_t>(static_cast<uint16_t>(marker->y) * 256u + 128u);
  }
  return SeatPoint{x, y, static_cast<int16_t>(terrain_height_at(w.g.t.height, x, y) + 256)};
}

void reprice_castle_after_respawn(World& w, uint8_t seat) {
  const auto castle = bound_castle_of_seat(w, seat);
  if (!castle) return;
  if (fix_on(Fix::VN1_HUMAN_RESPAWN_REPRICE)) {
    reprice_owner_castle_spell(w, *castle);
    return;
  }
  const Entity& c = thing(w.g, *castle);
  // The direct path only handles a castle with flag bit 1 set. The level is clamped to 0..7 to
  // stay inside the table, and f140 is the capacity divided by 101 with the fraction dropped, so
  // 1000 would give 9.
  if ((c.flags & 0x2u) == 0) return;
  const int32_t cap = kCastleCapacity[static_cast<size_t>(std::clamp<int32_t>(c.f26, 0, 7))];
  const SeatSlot token = castle_token_of_wizard(w, c.id24);
  if (!token.ok) return;
  Entity& t = thing(w.g, token.slot);
  t.f136 = cap;
  t.f140 = cap / 101;
}

}  // namespace

void apply_seat_mana_vn1(World& world, const TickInput& input, bool at_castle, bool at_shrine) {
  World& w = world;
  const uint8_t seat = input.seat;
  SeatRecord& r = life_row(w.player, seat);
  // Taken before the charge and income are applied; both hands are given this earlier figure
  // rather than the settled mana.
  const int32_t pre_mana = seat_mana_mirrored(w, seat);
  uint32_t& deflect = life_row(w.g.player_deflect_debit, seat);
  const uint32_t charge = deflect;
  // Zeroed as soon as it is read, so a charge is taken once.
  deflect = 0;
  const int32_t life = seat_life_mirrored(w, seat);
  if (charge != 0) {
    // A seat with negative life gets no income step below, so its charge comes straight off the
    // mana. A living seat pays through income: mana 1000, income 100 and a charge of 250 leave
    // income -150 and then mana 850.
    if (life < 0) {
      set_seat_mana(w, seat, static_cast<int32_t>(static_cast<uint32_t>(seat_mana_mirrored(w, seat)) - charge));
    } else {
      const uint32_t taken = std::min<uint32_t>(charge, 2147483647u);
      r.income = static_cast<int32_t>(static_cast<uint32_t>(r.income) - taken);
    }
  }
  if (life >= 0) {
    const int32_t capacity = life_capacity(w, seat);
    // Summed in 64 bits so that large values cannot overflow, then held between 0 and the
    // capacity. A negative capacity counts as 0.
    const int64_t sum = int64_t{r.income} + int64_t{seat_mana_mirrored(w, seat)};
    const int64_t mana = std::min<int64_t>(std::max<int64_t>(sum, 0), std::max<int32_t>(capacity, 0));
    set_seat_mana(w, seat, static_cast<int32_t>(mana));
    // This income is applied on the next call, not this one. A capacity of 300000 gives 1500 at a
    // castle or shrine and 150 elsewhere.
    const uint32_t cap = static_cast<uint32_t>(capacity);
    const uint32_t next = (at_castle || at_shrine) ? std::max<uint32_t>(cap / 200u, 1000u) : std::max<uint32_t>(cap / 2000u, 100u);
    r.income = static_cast<int32_t>(next);
  }
  if (input.alive != 0) {
    // Demolish excludes casting for the tick, even when no castle is found. The castle is not
    // removed here; its life is only set to -1.
    if (input.buttons.demolish) {
      std::optional<uint16_t> castle;
      if (fix_on(Fix::CASTLE_BIND_REGISTER)) {
        castle = bound_castle_of_seat(w, seat);
      } else if (const auto c = scanned_castle_of_seat(w, seat); c && thing(w.g, *c).f26 > 0) {
        castle = c;
      }
      if (castle) thing(w.g, *castle).act_life = -1;
    } else {
      // In strict retail a held button counts as freshly pressed on each tick; otherwise the real
      // edge from the input is passed on.
      const bool bound = w.strict_retail != 0;
      const TickPose& q = input.pose;
      const CastPose pose{q.x, q.y, q.z, q.yaw, q.aim_pitch, static_cast<uint16_t>(q.act_speed)};
      if (input.buttons.fire_left && r.hand0_present != 0)
        cast_vn1_hand(w, seat, r.hand0_spell, 0, bound ? true : input.fire_left_edge != 0, pre_mana, pose);
      if (input.buttons.fire_right && r.hand1_present != 0)
        cast_vn1_hand(w, seat, r.hand1_spell, 1, bound ? true : input.fire_right_edge != 0, pre_mana, pose);
    }
  }
  if (!is_vn2(w.game) && fix_on(Fix::VN1_CAST_AIM_ON_RECORD)) {
    if (const auto v = seat_vaskel_thing(w, seat)) {
      Entity& e = thing(w.g, *v);
      e.f30 = input.pose.yaw;
      e.f32 = input.pose.aim_pitch;
    }
  }
  // Published even when the seat is not alive, and after the casts, so anything the casts read
  // from this row is the previous call's pose.
  const TickPose& p = input.pose;
  life_row(w.vn1_cast_pose, seat) = CastPose{p.x, p.y, p.z, p.yaw, p.aim_pitch, static_cast<uint16_t>(p.act_speed)};
}

void regen_seat_life(World& world, uint8_t seat, bool at_castle, bool at_shrine) {
  World& w = world;
  if (seat_state(w, seat) != 0) return;
  SeatRecord& r = life_row(w.player, seat);
  const int32_t life = seat_life_mirrored(w, seat);
  // Tested before any healing and followed by a return, so regeneration cannot lift a seat back
  // above 0 once its life has gone negative.
  if (life < 0) {
    set_seat_state(w, seat, 1);
    r.death_timer = 0;
    request_seat_sound(w, seat, 16);
    return;
  }
  int32_t step = 5;
  if (at_castle || at_shrine) {
    // Consumes the shrine latch that tick_scenery_state6 sets, so the seat has to be found at the
    // shrine again for it to count later.
    set_seat_flag_bit12(w, seat, 0);
    step = 40;
  }
  // Healing uses the step stored by the previous call, and the new one is stored at the end. A
  // seat arriving at its castle therefore heals by the old 5 first and by 40 from the next call.
  // Life 9980 with a step of 40 stops at 10000. While the delay runs nothing is healed, but the
  // step is still refreshed.
  if (r.regen_delay != 0) {
    --r.regen_delay;
  } else if (life <= 9999) {
    set_seat_life(w, seat, static_cast<int32_t>(std::min<int64_t>(int64_t{life} + r.regen_step, 10000)));
  }
  // The wanted-walk countdown runs here only when the fix for the game in play is on.
  const bool keep_walk = is_vn2(w.game) ? !fix_on(Fix::VN2_WANTED_WALK_SEAT) : !fix_on(Fix::VN1_WANTED_WALK_SEAT);
  uint16_t& walk = life_row(w.g.player_aggro, seat);
  if (walk != 0 && !keep_walk) --walk;
  r.regen_step = step;
}

std::pair<bool, bool> seat_castle_shrine_test(const World& world, uint8_t seat, uint16_t x, uint16_t y, int16_t z) {
  const World& w = world;
  const std::optional<uint16_t> castle =
      fix_on(Fix::VN2_CASTLE_REGISTER) ? bound_castle_of_seat(w, seat) : scanned_castle_of_seat(w, seat);
  const bool in_castle = castle && point_in_seat_box(thing(w.g, *castle), x, y, z);
  bool at_shrine = false;
  for (const size_t i : live_slots(w)) {
    const Entity& e = w.g.ent[i];
    at_shrine = e.class64 == kClassScenery && e.model65 == 2 && (e.flags & kEntHidden) == 0 && point_in_seat_box(e, x, y, z);
    // The flag is overwritten for each entity, so without this break a later one would erase the
    // match.
    if (at_shrine) break;
  }
  return {in_castle, at_shrine};
}

void tick_seat_countdowns(World& world, uint8_t seat) {
  World& w = world;
  // The world's countdown flag is the cadence switch: on unless RUV_NO_VN1_ALERT_HUD_CADENCE is set.
  if ((w.vn1_frame & 1u) == 0 || !fix_on(Fix::VN1_ALERT_HUD_CADENCE)) return;
  // Runs on odd frames, so a count of 10 lasts about 20 frames. The castle count also needs a
  // castle above level 0, the balloon count any bound castle, and the flash neither. Each is
  // tested for 0 first, as a byte would wrap to 255.
  if (seat_life_mirrored(w, seat) < 0) return;
  const auto castle = bound_castle_of_seat(w, seat);
  uint8_t& a = life_row(w.g.castle_alert, seat);
  if (a != 0 && castle && thing(w.g, *castle).f26 > 0) --a;
  uint8_t& b = life_row(w.g.balloon_alert, seat);
  if (b != 0 && castle) --b;
  uint8_t& flash = life_row(w.g.player_alert, seat);
  if (flash != 0) --flash;
}

void seat_death_phase(World& world, uint8_t seat, const TickPose& pose, bool respawn) {
  World& w = world;
  const uint8_t state = seat_state(w, seat);
  if (state == 0) return;
  SeatRecord& r = life_row(w.player, seat);
  // Any state other than 0 and 1 is treated as already landed: the seat only waits for the respawn
  // request.
  if (state != 1) {
    if (fix_on(Fix::VN1_DEAD_WAIT_KNOCK_CLEAR)) life_row(w.g.player_knock, seat).step = 0;
    if (respawn) respawn_seat(w, seat);
    return;
  }
  const uint16_t x = pose.x, y = pose.y;
  const int16_t z = pose.z;
  const auto ground = static_cast<int16_t>(terrain_height_at(w.g.t.height, x, y) + 128);
  OptPair16& fall = life_row(w.seat_pair_c, seat);
  // The fall height is used once and cleared, so a stale value cannot place a later puff.
  const OptPair16 fall_was = fall;
  fall = OptPair16{};
  int16_t h;
  if (fall_was.tag != 0) {
    h = static_cast<int16_t>(fall_was.a);
  } else if (z <= ground) {
    // Picks the puff's height when no fall height was handed over. On the ground it is the seat's
    // start height. In the air the timer is subtracted from z: with z 1000 and a timer of -30,
    // strict retail gives 1030, while the other branch adds 2 first and gives 1028. That branch
    // also caps the value at 0, so a positive timer does not lower the puff.
    h = static_cast<int16_t>(life_row(w.seat_start_z, seat));
  } else if (w.strict_retail != 0) {
    h = static_cast<int16_t>(static_cast<uint16_t>(z) - static_cast<uint16_t>(r.death_timer));
  } else {
    const auto e = static_cast<int16_t>(std::min<int32_t>(static_cast<int16_t>(r.death_timer + 2), 0));
    h = static_cast<int16_t>(static_cast<uint16_t>(z) - static_cast<uint16_t>(e));
  }
  SeatStepResult& step = life_row(w.seat_step_results, seat);
  const SeatStepResult step_was = step;
  step = SeatStepResult{};
  // Bit 0 of the step result says its position is set, and it then replaces the computed point
  // entirely. Like the fall height, the result is used for one call.
  const SeatPoint puff = (step_was.set & 1u) != 0 ? SeatPoint{step_was.x, step_was.y, step_was.z} : SeatPoint{x, y, h};
  if (const auto made = spawn_effect_of_kind(w, 1, puff.x, puff.y, static_cast<uint16_t>(puff.z))) {
    Entity& e = thing(w.g, *made);
    e.flags |= kLifePuffMark;
    e.id24 = life_row(w.g.human_tag, seat);
  }
  // In the air the puff is all that happens. What follows runs once per death, because setting
  // state 2 sends later calls into the waiting branch above.
  if (z > ground) return;

  rebuild_landing_lists(w);
  clear_seat_mailbox(w, seat);
  stop_seat_effects(w, seat);
  // Scattering starts from the landing point and uses lists rebuilt just before, so the rebuild
  // has to stay ahead of it.
  settle_spells_at_death(w, seat, x, y, z);
  r.teleport_tag = 0;
  leave_grave(w, seat, x, y, z);
  set_seat_state(w, seat, 2);
  // The emptiness test is required: pop_back on an empty vector is undefined.
  if (!w.g.vn2_recycle.empty()) w.g.vn2_recycle.pop_back();
  // No wizards-changed flag is kept: nothing in the tick or the application reads one.
}

namespace {

// The three-step draw of the second game's death scatter on a 16-bit word.
ScatterDraw vn2_scatter_step(uint32_t& word) {
  const uint32_t s1 = word * 9377u + 9439u;
  const uint32_t s2 = s1 * 9377u + 9439u;
  const uint32_t s3 = s2 * 9377u + 9439u;
  word = s3 & 0xFFFFu;
  return ScatterDraw{static_cast<int32_t>(s1 & 511u) - 256, static_cast<int32_t>(s2 & 511u) - 256,
                     static_cast<int16_t>((s3 & 0xFFFFu) % 90u + 200u)};
}

// A null result covers an empty entry, a slot outside the pool and a slot that holds something
// other than a token, so callers need a single check.
Entity* vn2_book_token(World& w, uint16_t token) {
  if (token == 0 || token >= w.g.ent.size()) return nullptr;
  Entity& e = w.g.ent[token];
  return e.class64 == kClassVn2Token ? &e : nullptr;
}

// The spells of a second-game seat that lands dead, drawing from `word`.
void settle_vn2_spells_at_death(World& w, uint8_t seat, uint32_t& word, uint16_t x, uint16_t y, int16_t z) {
  SpellBook& book = life_row(w.vn2_book.books, seat);
  if (spells_kept_as_jars(w)) {
    for (uint8_t i = 0; i < 26; ++i) {
      const uint16_t t = book.tokens[i];
      if (t == 0) continue;
      // Drawn for each filled book entry before the spawn is tried, so the random word moves
      // equally far whether or not a jar appears.
      const ScatterDraw d = vn2_scatter_step(word);
      if (const auto jar = spawn_spell_token(w, i, static_cast<uint16_t>(x + d.dx), static_cast<uint16_t>(y + d.dy), z)) {
        Entity& j = thing(w.g, *jar);
        if (w.cheat_bytes[1] == 1) {
          j.f136 = 0;
          j.f140 = 1;
        }
        // Three values per spell, starting at 1: spell 4 gives 13, and the last, 25, gives 76,
        // which still fits the byte.
        j.f70 = static_cast<uint8_t>(3 * i + 1);
        j.act_life = d.timer;
        j.f26 = 0;
      }
      Entity* own = vn2_book_token(w, t);
      // Only a token whose f26 is still running has an effect to end. Spell 2 is left as it is.
      if (own == nullptr || own->f26 <= 0 || i == 2) continue;
      own->f26 = 0;
      if (i >= 3) {
        end_vn2_spell_effect(w, seat, i, t);
      } else if (own->f44 != 0) {
        // Spells 0 and 1 keep a level plus one in f44, with 0 meaning none: 3 means level 2 is
        // applied again. The field is cleared first so it is not applied twice.
        const auto level = static_cast<uint8_t>(own->f44 - 1);
        own->f44 = 0;
        apply_spell_level(w, seat, t, level, find_seat_castle(w, seat));
      }
    }
    return;
  }
  for (uint8_t i = 0; i < 26; ++i) {
    const uint16_t t = book.tokens[i];
    if (t == 0) continue;
    // The entry becomes 1, not 0, so it still reads as filled after the token has left the seat.
    book.tokens[i] = 1;
    Entity* own = vn2_book_token(w, t);
    // The draw precedes the null check on purpose of sequence: an entry whose token is gone still
    // advances the word.
    const ScatterDraw d = vn2_scatter_step(word);
    if (own == nullptr) continue;
    own->f70 = static_cast<uint8_t>(3 * i + 1);
    own->act_life = d.timer;
    if (!fix_on(Fix::VN2_SCATTER_KEEPS_WINDOW)) own->f26 = 0;
    own->flags &= ~kLifeTokenOwned;
    move_thing(w.g, t, static_cast<uint16_t>(x + d.dx), static_cast<uint16_t>(y + d.dy), z);
  }
}

}  // namespace

bool point_in_seat_box(const Entity& e, uint16_t x, uint16_t y, int16_t z) {
  const auto across = [](uint16_t a, uint16_t b) {
    // The difference is taken in 16 bits and read as signed, giving the shorter way round the
    // wrapping map: 65500 and 20 are 56 apart, not 65480.
    return static_cast<uint32_t>(std::abs(int32_t{static_cast<int16_t>(static_cast<uint16_t>(a - b))}));
  };
  if (across(e.x, x) >= uint32_t{e.f80} + 121u) return false;
  if (across(e.y, y) >= uint32_t{e.f82} + 121u) return false;
  // Height does not wrap, so it is compared in 32 bits. With f84 at 300, the box centre must be
  // less than 400 from the point 100 above z.
  const int32_t centre = int32_t{e.z} + int32_t{static_cast<int16_t>(e.f78)};
  return static_cast<uint32_t>(std::abs(centre - (int32_t{z} + 100))) < uint32_t{e.f84} + 100u;
}

void vn2_seat_death_phase(World& world, uint8_t seat, const TickPose& pose, bool fresh) {
  World& w = world;
  const uint16_t x = pose.x, y = pose.y;
  const int16_t z = pose.z;
  // The seat's state is not tested here. Each call lays a puff, and a call at or below this height
  // completes the death, so the caller must stop calling once the state is 2.
  const int32_t ground = terrain_height_at(w.g.t.height, x, y) + 256;
  SeatRecord& r = life_row(w.player, seat);

  OptPair16& fall = life_row(w.seat_pair_c, seat);
  const OptPair16 fall_was = fall;
  fall = OptPair16{};
  int16_t h = z;
  if (fall_was.tag != 0) {
    h = static_cast<int16_t>(fall_was.a);
  } else if (fix_on(Fix::VN2_FALL_PUFF_PINNED_PRE_Z) && z > ground) {
    h = static_cast<int16_t>(static_cast<uint16_t>(z) - static_cast<uint16_t>(r.death_timer));
  }
  SeatPoint puff{x, y, h};
  // The anchor is stored on a fresh call and reused on the others, so a fall has to begin with a
  // fresh call for the anchor to belong to it.
  if (fix_on(Fix::VN2_FALL_PUFF_PRED_AXIS)) {
    if (fresh) {
      w.fall_puff_anchor = puff;
    } else {
      puff = w.fall_puff_anchor;
    }
  }
  if (const auto made = spawn_vn2_effect_kind1(w, puff.x, puff.y, puff.z)) {
    Entity& e = thing(w.g, *made);
    e.flags |= kLifePuffMark;
    e.id24 = life_row(w.g.human_tag, seat);
  }
  if (z > ground) return;

  rebuild_free_lists(w, collect_vn2_seat_vaskels(w, 0, static_cast<uint8_t>(seat_count(w))));
  const uint16_t killer = seat_vaskel_f38(w, seat);
  // The kill is booked only if the recorded slot still holds a wizard of model 0 or 1 with a seat
  // below 8. The victim's column is clamped to 7 to stay inside the table.
  if (killer < w.g.ent.size()) {
    const Entity& k = w.g.ent[killer];
    if (k.class64 == kClassWizard && k.model65 <= 1) {
      if (const auto wizard = seat_of_wizard_thing(w, killer); wizard && *wizard < 8) {
        uint16_t& tally = w.kill_tally[*wizard][std::min<uint8_t>(life_row(w.g.human_seat, seat), 7)];
        tally = static_cast<uint16_t>(tally + 1);
      }
    }
  }
  clear_seat_mailbox(w, seat);
  set_seat_timer_word(w, seat, 1200);
  post_world_message(w, "has died.", 100, 0xFF, 2, true, seat);
  stop_seat_effects(w, seat);

  const uint16_t vaskel = life_row(w.vn2_seat_vaskels, seat);
  const bool vaskel_valid = vaskel != 0 && vaskel < w.g.ent.size();
  // The word is worked on as a local and written back after the scatter, so the vaskel's sequence
  // continues. With no valid vaskel it starts from 0 and is dropped, which makes the offsets the
  // same each time.
  uint32_t word = vaskel_valid ? w.g.ent[vaskel].rand : 0;
  settle_vn2_spells_at_death(w, seat, word, x, y, z);
  if (vaskel_valid) w.g.ent[vaskel].rand = word;
  if (!spells_kept_as_jars(w)) life_row(w.g.vn2_spell_tokens, seat) = 0;

  const auto grave_z = static_cast<int16_t>(ground);
  if (const auto grave = spawn_vn2_grave(w, x, y, grave_z)) {
    const uint16_t tag = life_row(w.g.human_tag, seat);
    for (size_t i = 1; i < w.g.ent.size(); ++i) {
      Entity& e = w.g.ent[i];
      // Matched on the owner tag, so mana balls of other wizards keep their owner.
      if (e.class64 == kClassEffect && e.model65 == 39 && (e.flags & kEntHidden) == 0 && e.f144 == tag) e.f144 = *grave;
    }
  }
  set_seat_invisible(w, seat, true);
  life_row(w.g.player_invisible, seat) = 1;
  if (fix_on(Fix::HUMAN_PAYOUT_VICTIM_POP) && !w.g.vn2_recycle.empty()) w.g.vn2_recycle.pop_back();
  set_seat_state(w, seat, 2);
  // The seat is put at the grave's height, not at the z it fell to.
  set_seat_position(w, seat, SeatPoint{x, y, grave_z});
}

void respawn_seat(World& world, uint8_t seat) {
  World& w = world;
  const auto castle = bound_castle_of_seat(w, seat);
  SeatRecord& r = life_row(w.player, seat);
  if (r.banished != 0) return;
  // banish_message sets the banished flag, so the next call already returns at the test above and
  // the message is posted once.
  if (!castle && seat_count(w) >= 2) {
    banish_message(w, seat);
    return;
  }
  rebuild_landing_lists(w);
  SeatPoint p;
  if (castle) {
    const Entity& c = thing(w.g, *castle);
    p = SeatPoint{c.x, c.y, c.z};
  } else {
    // A seat that has won ends the level as won; any other restarts it.
    if (life_row(w.won, seat) != 0) {
      w.level_won = 1;
    } else {
      w.lost = 1;
      w.pending_restart = 1;
    }
    p = marker_respawn_point(w, seat);
  }
  // The request is in cells, so map units are divided by 256: 2688 becomes 10.5.
  life_row(w.pending_respawn, seat) =
      PendingRespawn{1, static_cast<float>(p.x) / 256.0f, static_cast<float>(p.y) / 256.0f, static_cast<float>(p.z) / 256.0f};
  request_seat_sound(w, seat, 14);
  set_seat_state(w, seat, 0);
  stop_seat_effects(w, seat);
  set_seat_life(w, seat, 10000);
  r.grace = 100;
  if (!fix_on(Fix::VN1_RESPAWN_KEEPS_REGEN)) {
    r.regen_delay = 0;
    r.regen_step = 0;
  }
  // The first game clears this field at each respawn; the second does so only with its fix off.
  if (!is_vn2(w.game) || !fix_on(Fix::VN2_SUICIDE_STALE_KILLER)) set_seat_vaskel_f26(w, seat, 0);
  r.countdown = 0;
  life_row(w.g.player_knock, seat) = SeatKnock{};
  life_row(w.g.player_danger, seat) = 0;
  write_life_capacity(w, seat, 1000);
  set_seat_mana(w, seat, 1000);
  // The truce is made exactly once, either here, before the spells are handed back, or after them
  // near the end, depending on the fix.
  if (!fix_on(Fix::VN1_HUMAN_TRUCE_AFTER_MINT)) truce_rivals_toward(w, seat);
  if (fix_on(Fix::NATIVE_HUMAN_SEAT) && !is_vn2(w.game)) update_seat_tile_link(w.g, seat, p.x, p.y);
  if (spells_kept_as_jars(w)) {
    drop_owned_tokens_from_recycle(w);
    // The tokens were never given up in jar mode, so they only need to be brought to the respawn
    // point.
    for (const int32_t t : seat_owned_tokens(w, seat)) move_thing(w.g, static_cast<uint16_t>(t), p.x, p.y, p.z);
  } else {
    acquire_jar_spell(w, seat, p);
  }
  // Comes after the spells are back, because the direct path looks up the castle token and does
  // nothing when there is none.
  reprice_castle_after_respawn(w, seat);
  if (fix_on(Fix::VN1_HUMAN_TRUCE_AFTER_MINT)) truce_rivals_toward(w, seat);
  w.g.vn2_recycle.clear();
}

}  // namespace ruv::sim
