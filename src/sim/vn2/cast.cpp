/*
 * Runs a seat's spell token for one tick, with cast_vn2_spell_token as the way in. The token's f26
 * is the countdown: the tick on which it equals f28 (at least 1) launches the spell, later ticks
 * do the upkeep, and reaching 0 ends the effect. Spells 5 and 2 branch off to heal_step and
 * castle_step, which keep their own rules for the same fields. Shots go through hand_side_point
 * and launch_speed for their start and speed, and most are filled in by launch_vn2_spell_thing.
 * Apart from this, steal_castle_mana turns a share of one castle's mana into balls around another
 * castle.
 */
#include "sim/vn2/cast.hpp"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <utility>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/human_drive.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/seat_tick.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/spells.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/spells.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/summons.hpp"

namespace ruv::sim {
namespace {

// Angles run 2048 to the turn and the mask wraps them, so callers may pass sums that overflow. A
// full sine counts as 65536, which is why products are shifted right by 16.
int32_t cast_sin(uint32_t a) { return SIN_TABLE[a & 2047u]; }
int32_t cast_cos(uint32_t a) { return COS_TABLE[a & 2047u]; }
uint16_t cast_amount16(int32_t amount) { return static_cast<uint16_t>(std::clamp<int32_t>(amount, 0, 65535)); }
// Mode bytes from 128 up are negative: 255 reads as -1. Callers that store a mode as a level clamp
// it to 0 first.
int32_t signed_mode(uint8_t mode) { return static_cast<int8_t>(mode); }

uint16_t caster_tag(const World& w, uint8_t seat) {
  RUV_ASSERT(seat < w.g.human_tag.size());
  return w.g.human_tag[seat];
}

void award_cast_xp(World& w, uint8_t seat, uint8_t spell) { award_spell_xp(w, caster_tag(w, seat), spell, 1); }

// The launch point: one cell to the side of the casting hand, or the input point for no hand or
// when the side point's ground stands above the input z.
std::pair<uint16_t, uint16_t> hand_side_point(const World& w, uint8_t seat, uint16_t token, const TickPose& in) {
  const uint8_t hand = cast_hand_of(w, seat, static_cast<int16_t>(token));
  if (hand >= 2) return {in.x, in.y};
  // Hand 0 is a quarter turn back from the heading and hand 1 a quarter turn forward. At yaw 0
  // that moves x by -256 or +256, and the 16-bit cast wraps the point round the map.
  const uint32_t a = (uint32_t{in.yaw} + (hand == 0 ? 2048u - 512u : 512u)) & 2047u;
  const auto x = static_cast<uint16_t>(in.x + static_cast<uint32_t>(cast_sin(a) >> 8));
  const auto y = static_cast<uint16_t>(in.y - static_cast<uint32_t>(cast_cos(a) >> 8));
  if (in.z < terrain_height_at(w.g.t.height, x, y)) return {in.x, in.y};
  return {x, y};
}

// The speed of a launch: the seat's speed command while it has one, else the input speed.
int32_t launch_speed(const World& w, uint8_t seat, const TickPose& in) {
  if (!fix_on(Fix::VN2_SPEED_TOKEN_LIVE_ACTSPEED)) return in.act_speed;
  const OptPair16& cmd = seat_row(w.speed_request, seat);
  // The command is a signed speed kept in an unsigned word, as write_speed_command stores it:
  // 65456 reads as -80.
  return cmd.tag != 0 ? int32_t{static_cast<int16_t>(cmd.a)} : int32_t{in.act_speed};
}

// The sign SPEED UP copies: the seat's speed direction by default, the input speed with the switch.
int32_t speed_sign_source(const World& w, uint8_t seat, const TickPose& in) {
  if (!fix_on(Fix::VN2_SPEED_SIGN_CMD)) return in.act_speed;
  return static_cast<int8_t>(seat_record(w, seat).accel_dir);
}

// Scans the whole thing table from slot 1 for a model 10 shot with the seat's tag; hidden ones do
// not count. The castle steps use it to learn whether a ball they launched is still under way.
bool seat_ball_in_flight(const World& w, uint8_t seat) {
  const uint16_t tag = caster_tag(w, seat);
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    const Entity& e = w.g.ent[i];
    if (e.class64 == kClassShot && e.model65 == 10 && e.id24 == tag && (e.flags & kEntHidden) == 0) return true;
  }
  return false;
}

// Every path through a cast tick ends here once, idle ticks included, so the lock runs out even
// while the spell is not running. It stops at 0 instead of wrapping.
void count_down_steal_lock(World& w, uint16_t token) {
  Entity& e = thing(w.g, token);
  if (e.f54 != 0) --e.f54;
}

// The token carries its mana price in max_life, the same field heal_step compares with the book's
// mana.
void debit_price(World& w, uint8_t seat, uint16_t token) { queue_seat_mana_debit(w, seat, thing(w.g, token).max_life); }

// Positions are 256 units to the cell and the request wants cells, so x 4736 becomes 18.5.
void write_teleport_cells(World& w, uint8_t seat, uint16_t x, uint16_t y, int16_t z) {
  seat_row(w.pending_teleport, seat) =
      PendingTeleport{static_cast<float>(x) / 256.0f, static_cast<float>(y) / 256.0f, 1, static_cast<float>(z) / 256.0f};
}

// The castle point moved 448 units back from the heading less 204.
void write_castle_target(World& w, uint8_t seat, uint16_t castle, const TickPose& in) {
  const Entity& c = thing(w.g, castle);
  const uint32_t a = (uint32_t{in.yaw} - 204u) & 2047u;
  const auto x = static_cast<uint16_t>(c.x + static_cast<uint32_t>((cast_sin(a) * -448) >> 16));
  const auto y = static_cast<uint16_t>(c.y - static_cast<uint32_t>((cast_cos(a) * -448) >> 16));
  write_teleport_cells(w, seat, x, y, c.z);
}

std::optional<uint16_t> castle_for_cast(const World& w, uint8_t seat) {
  const SeatSlot found = seat_castle_for_cast(w, seat);
  return found.ok ? std::optional<uint16_t>(found.slot) : std::nullopt;
}

// CASTLE PORT's c-th wizard castle (c = 2..9).
std::optional<uint16_t> port_wizard_castle(const World& w, uint8_t seat, uint8_t c) {
  // Without the switch this number counts the rivals that have a wizard, in table order; with it,
  // it is matched against wizard_number. For c = 5 that means the fourth such rival in one case
  // and the rival numbered 3 in the other.
  const auto n = static_cast<uint8_t>(c - 2);
  if (!fix_on(Fix::VN2_CASTLE_PORT_RAW_INDEX)) {
    size_t live = 0;
    for (const RivalVn2& r : w.vn2_rivals) {
      if (r.wizard == 0) continue;
      if (live++ == n) return scan_owned_castle(w, r.wizard);
    }
    return std::nullopt;
  }
  // The caster's own number gives nothing. Number 0 stands for the caster's castle, unless 0 is
  // the caster's own number, which this test has already turned away.
  if (n == seat_wizard_number(w, seat)) return std::nullopt;
  if (n == 0) return castle_for_cast(w, seat);
  // A matching rival without a castle does not stop the search, so a later row with the same
  // number can still answer.
  for (const RivalVn2& r : w.vn2_rivals)
    if (r.wizard_number == n && r.wizard != 0)
      if (const auto castle = scan_owned_castle(w, r.wizard)) return castle;
  return std::nullopt;
}

// TELEPORT by the token's level; true when the cast wrote a target itself.
bool cast_teleport_vn2(World& w, uint8_t seat, uint16_t token, const TickPose& in) {
  // The level decides what the token's f146 means: level 0 resets it, level 1 uses it as a mark
  // that a return place is saved, and higher levels keep the next castle index to try in it. A
  // cast that finds no castle falls back to a random offset.
  const uint8_t level = thing(w.g, token).f71;
  bool wrote = false;
  if (level == 0) {
    if (const auto castle = castle_for_cast(w, seat)) {
      write_castle_target(w, seat, *castle, in);
      wrote = true;
    } else {
      random_teleport_offset(w, seat, token, in);
    }
    thing(w.g, token).f146 = 0;
  } else if (level == 1) {
    const auto castle = castle_for_cast(w, seat);
    SeatRecord& rec = seat_record(w, seat);
    Entity& t = thing(w.g, token);
    if (!castle) {
      random_teleport_offset(w, seat, token, in);
    } else if (t.f146 == 1) {
      // The return place is read from the token or from the seat record under the same switch that
      // chose where to save it below. Changing one side alone would send the caster to a place
      // that was not saved.
      if (fix_on(Fix::VN2_TELEPORT_SAVE_AXIS)) {
        write_teleport_cells(w, seat, t.dest_x, t.dest_y, t.site_z);
        wrote = true;
      } else if ((rec.teleport_tag & 1u) != 0) {
        write_teleport_cells(w, seat, rec.teleport_x, rec.teleport_y, rec.teleport_z);
        wrote = true;
      }
      if (!fix_on(Fix::VN2_TELEPORT_SAVE_AXIS)) rec.teleport_tag = 0;
      thing(w.g, token).f146 = 0;
    } else {
      // The place of the cast is noted before the trip to the castle, and f146 set to 1, so the
      // next cast goes back there.
      rec.teleport_tag = 1;
      rec.teleport_x = in.x;
      rec.teleport_y = in.y;
      rec.teleport_z = in.z;
      if (fix_on(Fix::VN2_TELEPORT_SAVE_AXIS)) {
        t.dest_x = in.x;
        t.dest_y = in.y;
        t.site_z = in.z;
      }
      write_castle_target(w, seat, *castle, in);
      wrote = true;
      thing(w.g, token).f146 = 1;
    }
  } else {
    std::optional<uint16_t> found;
    // Nine attempts cover the indices 0 to 8 once. The index is advanced before it is tried, so
    // the next cast goes on from the one after: starting at 3, with no castle for 3 and one for 4,
    // the token is left at 5. Index 1 is passed over, and a value above 9 takes the caster's own
    // castle and restarts the round.
    for (int attempt = 0; attempt < 9 && !found; ++attempt) {
      Entity& t = thing(w.g, token);
      const uint16_t c = t.f146;
      t.f146 = static_cast<uint16_t>(c >= 8 ? 0 : c + 1);
      if (c == 1) continue;
      if (c == 0 || c > 9)
        found = castle_for_cast(w, seat);
      else
        found = port_wizard_castle(w, seat, static_cast<uint8_t>(c));
    }
    if (found) {
      write_castle_target(w, seat, *found, in);
      wrote = true;
    } else {
      random_teleport_offset(w, seat, token, in);
    }
  }
  // The stop, the warp row and the experience do not depend on a castle being found; the sound is
  // asked for only when a target was written here.
  seat_row(w.stop_request, seat) = 1;
  if (seat_row(w.pending_teleport, seat).state != 2) seat_row(w.warp_row, seat) = OptPair16{1, token, 0};
  if (wrote) request_seat_sound(w, seat, 22);
  award_cast_xp(w, seat, 10);
  return wrote;
}

// Gives up before changing any seat state when the creature cannot be made, though
// cast_vn2_spell_token still debits the price. A negative mode makes model 0, and f70 packs the
// model as model * 8 + 7, so model 2 gives 23. The creature's slot is kept in the token's f146.
void cast_morph_vn2(World& w, uint8_t seat, uint16_t token, uint8_t mode, const TickPose& in) {
  const auto model = static_cast<uint8_t>(std::max(signed_mode(mode), 0));
  const std::optional<uint16_t> made = spawn_summon_creature(w, model, in.x, in.y, in.z);
  if (!made) return;
  Entity& c = thing(w.g, *made);
  c.site_z = 12;
  c.f70 = static_cast<uint8_t>(model * 8 + 7);
  c.id24 = caster_tag(w, seat);
  if (!fix_on(Fix::VN2_MORPH_KEEPS_CTOR_10)) c.f26 = 0;
  if (fix_on(Fix::METAMORPH_PUPPET_HIDDEN)) c.flags |= kEntLevelBuilt;
  thing(w.g, token).f146 = *made;
  seat_record(w, seat).morph_on = model;
  if (fix_on(Fix::METAMORPH_CLOAK)) {
    set_seat_invisible(w, seat, true);
    seat_row(w.g.player_invisible, seat) = 1;
  }
  award_cast_xp(w, seat, 4);
  request_seat_sound(w, seat, 60);
}

void cast_fools_mana(World& w, uint8_t seat, uint16_t token, int32_t amount, uint8_t mode, const TickPose& in) {
  // Six balls need at least seven free slots; with fewer, none is made.
  if (w.g.free.size() < 7) return;
  // The base speed follows the caster's within 140 to 280: speed 50 gives 200, and standing still
  // or flying backwards gives 140. Up to 127 is then added per ball.
  const int32_t base = std::clamp(launch_speed(w, seat, in) * 4, 140, 280);
  const auto [x, y] = hand_side_point(w, seat, token, in);
  bool any = false;
  for (int i = 0; i < 6; ++i) {
    const std::optional<uint16_t> ball = spawn_vn2_mana_ball(w, 57, x, y, in.z);
    if (!ball) break;
    any = true;
    const uint32_t r1 = step_thing_rand(w.g, token);
    const uint32_t r2 = step_thing_rand(w.g, token);
    Entity& b = thing(w.g, *ball);
    b.f126 = static_cast<int16_t>(base + static_cast<int32_t>(r1 & 127u));
    b.id24 = caster_tag(w, seat);
    b.f44 = cast_amount16(amount);
    b.f71 = static_cast<uint8_t>(std::max(signed_mode(mode), 0));
    b.f144 = 0;
    // Spreads the balls from 85 below the heading to 84 above it, a fan of about 30 degrees.
    b.f30 = static_cast<uint16_t>((uint32_t{in.yaw} - 85u + r2 % 170u) & 2047u);
    b.f32 = in.aim_pitch;
    // From mode 3 on, the ball also carries the caster's tag in f144, and it is refreshed after
    // that field is written.
    if (signed_mode(mode) >= 3) {
      b.f144 = caster_tag(w, seat);
      refresh_mana_ball(w, *ball);
    }
  }
  if (any) request_seat_sound(w, seat, 11);
}

void cast_duel_shot(World& w, uint8_t seat, uint16_t token, int32_t amount, const TickPose& in) {
  const auto [x, y] = hand_side_point(w, seat, token, in);
  const std::optional<uint16_t> shot = spawn_vn2_shot(w, 7, x, y, static_cast<int16_t>(in.z + 100));
  if (!shot) return;
  const Entity& t = thing(w.g, token);
  Entity& s = thing(w.g, *shot);
  s.id24 = caster_tag(w, seat);
  s.f68 = 10;
  s.f69 = 26;
  s.f44 = cast_amount16(amount);
  s.f140 = t.f140;
  s.f71 = t.f71;
  s.f30 = in.yaw;
  s.f32 = in.aim_pitch;
  s.f40 = fix_on(Fix::TOKEN_SLOT_BACKREF) ? token : 14;
  // The aim point lies 10240 units, or 40 cells, from the caster and not from the hand. A pitch
  // shortens the ground distance by its cosine and lowers the point by its sine: pitch 256, an
  // eighth of a turn, gives about 7240 for both.
  int32_t reach = 10240, z = in.z;
  if (const uint32_t p = in.aim_pitch & 2047u; p != 0) {
    reach = (10240 * cast_cos(p)) >> 16;
    z = in.z - ((10240 * cast_sin(p)) >> 16);
  }
  s.dest_x = static_cast<uint16_t>(in.x + static_cast<uint32_t>((cast_sin(in.yaw) * reach) >> 16));
  s.dest_y = static_cast<uint16_t>(in.y - static_cast<uint32_t>((cast_cos(in.yaw) * reach) >> 16));
  s.site_z = static_cast<int16_t>(z);
  request_seat_sound(w, seat, 9);
}

// The shot-type spells' launch records and sounds.
struct ShotCast {
  LaunchRecord record;
  uint8_t sound = 0;
};
// The second number of a record is the shot kind, so spell 7 flies kind 12 in modes 1 and 2 and
// kind 9 otherwise. A spell without a row returns nothing and is left to the switch in
// launch_first_step.
std::optional<ShotCast> shot_cast_of(uint8_t spell, int32_t mode) {
  switch (spell) {
    case 0: return mode >= 2 ? ShotCast{{0, 28, 10, 76}, 9} : ShotCast{{0, 0, 10, 0}, 9};
    case 7: return (mode == 1 || mode == 2) ? ShotCast{{0, 12, 9, 9}, 9} : ShotCast{{0, 9, 10, 23}, 23};
    case 9: return ShotCast{{1, 3, 10, 17}, 15};
    case 13: return ShotCast{{0, 8, 10, 25}, 15};
    case 15: return ShotCast{{1, 23, 10, 71}, 15};
    case 16: return ShotCast{{1, 5, 10, 11}, 15};
    case 17: return ShotCast{{1, 2, 10, 15}, 15};
    case 18: return ShotCast{{1, 4, 10, 9}, 15};
    case 20: return ShotCast{{1, 22, 10, 67}, 15};
    case 21: return ShotCast{{1, 26, 10, 22}, 15};
    case 25: return ShotCast{{1, 30, 10, 89}, 15};
    case 19: return ShotCast{{1, 24, 10, 72}, 9};
    case 24: return ShotCast{{1, 25, 10, 74}, 9};
    case 23: return ShotCast{{1, 29, 10, 78}, 15};
    default: return std::nullopt;
  }
}

void cast_shots(World& w, uint8_t seat, uint8_t spell, uint16_t token, const ShotCast& cast, int32_t amount,
                uint8_t mode, const TickPose& in) {
  std::vector<int32_t> offsets{0};
  // Spell 7 in mode 2 sends a pair, turned about 20 degrees to either side. The first shot made
  // takes the wizard's stored charge, since launch_vn2_spell_thing empties it, and the second gets
  // 0.
  if (spell == 7 && signed_mode(mode) == 2) offsets = {113, -113};
  std::optional<uint16_t> previous;
  for (const int32_t offset : offsets) {
    const std::optional<uint16_t> shot = launch_vn2_spell_thing(w, seat, spell, token, cast.record, amount, mode, in);
    if (!shot) continue;
    Entity& s = thing(w.g, *shot);
    if (offset != 0) {
      s.f30 = static_cast<uint16_t>((static_cast<uint32_t>(offset) + in.yaw) & 2047u);
      if (!fix_on(Fix::VN2_LAUNCH_ROLL_ABSENCE)) s.f34 = s.f30;
    }
    if (spell == 13) s.f71 = thing(w.g, token).f71;
    // The two shots of a pair hold each other's slots, in f52 or f54 by the switch. If one could
    // not be made, the other flies without a partner.
    if (previous) {
      const bool home = !fix_on(Fix::VN2_M12_HANDLE_HOME);
      (home ? thing(w.g, *previous).f52 : thing(w.g, *previous).f54) = *shot;
      (home ? thing(w.g, *shot).f52 : thing(w.g, *shot).f54) = *previous;
    }
    previous = shot;
    request_seat_sound(w, seat, cast.sound);
  }
}

// The first-step launch of every spell but HEAL and CASTLE.
void launch_first_step(World& w, uint8_t seat, uint8_t spell, uint16_t token, int32_t amount, uint8_t mode,
                       const TickPose& in) {
  SeatRecord& rec = seat_record(w, seat);
  if (const auto cast = shot_cast_of(spell, signed_mode(mode))) {
    cast_shots(w, seat, spell, token, *cast, amount, mode, in);
    return;
  }
  switch (spell) {
    case 1: {
      static constexpr std::array<uint8_t, 4> kKind{1, 17, 17, 17};
      static constexpr std::array<uint8_t, 4> kParameter{12, 54, 69, 0};
      // The bound is tested on the raw byte, so modes that are negative as signed values launch
      // nothing either, and the table index stays within 0 to 3.
      if (mode <= 3) launch_possess_bolt(w, seat, token, in, kKind[mode], kParameter[mode], amount, mode);
      return;
    }
    case 14: cast_duel_shot(w, seat, token, amount, in); return;
    case 22: cast_fools_mana(w, seat, token, amount, mode, in); return;
    case 4: cast_morph_vn2(w, seat, token, mode, in); return;
    case 3:
      // The direction is stored as 1 or 0xFF, which speed_sign_source reads back as -1. A source
      // of 0 counts as forward.
      rec.accel_dir = speed_sign_source(w, seat, in) < 0 ? 0xFF : 1;
      rec.speed_on = 1;
      rec.accel_mag = static_cast<uint8_t>(std::clamp(amount, 1, 8));
      award_cast_xp(w, seat, spell);
      request_seat_sound(w, seat, 19);
      return;
    case 6:
      if (mode == 1 && fix_on(Fix::VN2_SHIELD_ARMED))
        set_seat_shield(w, seat, 1);
      else
        set_seat_flag_bit14(w, seat, true);
      if (!fix_on(Fix::VN2_SHIELD_XP_ON_ABSORB)) award_cast_xp(w, seat, spell);
      return;
    case 8:
      // Spell 8 just scores here. Its flags are set by the upkeep in cast_vn2_spell_token, which
      // runs later in this same tick and on the ticks after.
      if (!fix_on(Fix::VN2_REBOUND_XP_ON_DEFLECT)) award_cast_xp(w, seat, spell);
      return;
    case 11:
      set_seat_invisible(w, seat, true);
      seat_record(w, seat).invisible_spell_on = static_cast<uint8_t>(std::clamp(signed_mode(mode), 0, 3));
      if (fix_on(Fix::VN2_INVIS_CLEARS_GRACE)) seat_record(w, seat).grace = 0;
      award_cast_xp(w, seat, spell);
      return;
    case 12:
      rec.beyond_sight_on = 1;
      award_cast_xp(w, seat, spell);
      return;
    case 10: cast_teleport_vn2(w, seat, token, in); return;
    default: return;
  }
}

// Purely an extra: with no slot free the trail thing is left out and the spell goes on.
void make_speed_trail(World& w, uint8_t seat, const TickPose& in) {
  const std::optional<uint16_t> slot = alloc_thing_slot(w);
  if (!slot) return;
  Entity& e = thing(w.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = 2;
  e.f70 = 2;
  e.max_life = 8;
  e.act_life = 32;
  e.f26 = 0;
  e.flags = (e.flags & ~kEntMail) | kEntLevelBuilt | 0x20000u;
  note_recyclable_flag(w.g);
  e.id24 = caster_tag(w, seat);
  place_thing(w.g, *slot, in.x, in.y, in.z);
}

void write_speed_command(World& w, uint8_t seat, int32_t steps, const TickPose& in) {
  // One step is 80 units: three steps backwards make -240, stored as 65296 and read back as signed
  // by launch_speed.
  const int32_t value = steps * (speed_sign_source(w, seat, in) < 0 ? -80 : 80);
  seat_row(w.speed_request, seat) = OptPair16{1, static_cast<uint16_t>(value), 0};
}

// The level's amount and mode for the first step (CAVE IN and WHIRLWIND divide the amount by a
// positive mode).
std::pair<int32_t, uint8_t> level_amount_and_mode(const World& w, uint8_t spell, uint8_t level) {
  if (w.g.assets.spells.size() < spell) return {0, 0};
  const SpellLevelRow row = vn2_level_row(w, spell, level);
  int32_t amount = row.amount;
  // An amount of 90 in mode 3 becomes 30. The test for a positive mode also keeps a zero from
  // being divided by.
  if ((spell == 25 || spell == 21) && signed_mode(row.mode) > 0) amount /= signed_mode(row.mode);
  return {amount, row.mode};
}

// Heals and pays tick by tick, not once at the start. A tick restores f30 * 100 life up to 10000,
// so life 9800 with f30 at 5 ends at 10000. At full life the countdown goes on but nothing is
// debited.
void heal_step(World& w, uint8_t seat, uint16_t token) {
  Entity& e = thing(w.g, token);
  if (e.f26 <= 0) {
    count_down_steal_lock(w, token);
    return;
  }
  const bool first = int32_t{e.f26} == std::max<int32_t>(e.f28, 1);
  // The book must hold the price in addition to the general check, unless a grant mode is set.
  const bool short_of_mana =
      w.grant_mode == 0 && static_cast<uint32_t>(vn2_book_mana(w, seat)) < thing(w.g, token).max_life;
  if (!vn2_spell_affordable(w, seat, token) || short_of_mana) {
    // Setting 1 lets the decrement below reach 0, so a heal that cannot be paid for ends in this
    // tick through the normal ending.
    thing(w.g, token).f26 = 1;
  } else {
    const int32_t life = seat_life_mirrored(w, seat);
    if (first) {
      request_seat_sound(w, seat, 25);
      seat_record(w, seat).heal_on = 1;
      if (life < 10000) award_cast_xp(w, seat, 5);
    }
    if (life < 10000) {
      set_seat_life(w, seat, std::min(life + int32_t{thing(w.g, token).f30} * 100, 10000));
      debit_price(w, seat, token);
    }
  }
  Entity& t = thing(w.g, token);
  t.f26 = static_cast<int16_t>(t.f26 - 1);
  if (t.f26 == 0) end_vn2_spell_effect(w, seat, 5, token);
  count_down_steal_lock(w, token);
}

void castle_first_cast(World& w, uint8_t seat, uint16_t token, const TickPose& in) {
  const CastPose pose{in.x, in.y, in.z, in.yaw, in.aim_pitch, static_cast<uint16_t>(in.act_speed)};
  cast_castle_ball(w, seat, pose, 0, 1, token);
  request_seat_sound(w, seat, 15);
  debit_price(w, seat, token);
  // Once a ball is flying the countdown is put one below the charge, so that the next tick does
  // not count as the first and launch again. With a charge of 1 that is already 0.
  if (seat_ball_in_flight(w, seat)) {
    Entity& t = thing(w.g, token);
    t.f26 = static_cast<int16_t>(std::max<int32_t>(t.f28, 1) - 1);
  }
}

void castle_step(World& w, uint8_t seat, uint16_t token, const TickPose& in) {
  const bool latch = !fix_on(Fix::VN2_CASTLE_CAST_LATCH);
  if (fix_on(Fix::VN2_CASTLE_TIER_DEFER_LAG)) {
    Entity& e = thing(w.g, token);
    // The token's f44 holds a waiting level plus one, so 3 means level 2 and 0 means none. It is
    // cleared before the level is applied, which makes it happen once, and it waits until the
    // countdown has run out.
    if (e.f26 <= 0 && e.f44 != 0) {
      const auto level = static_cast<uint8_t>(e.f44 - 1);
      e.f44 = 0;
      apply_spell_level(w, seat, token, level, find_seat_castle(w, seat));
    }
  }
  const int16_t t = thing(w.g, token).f26;
  const int32_t charge = std::max<int32_t>(thing(w.g, token).f28, 1);
  const bool first = t == charge;
  // In this branch the countdown does not fall tick by tick: it is dropped to 0 when the spell
  // cannot be afforded, and otherwise changed just by the first cast.
  if (!latch) {
    if (t > 0) {
      if (!vn2_spell_affordable(w, seat, token))
        thing(w.g, token).f26 = 0;
      else if (first)
        castle_first_cast(w, seat, token, in);
    }
    count_down_steal_lock(w, token);
    return;
  }
  if (first) {
    if (!vn2_spell_affordable(w, seat, token))
      thing(w.g, token).f26 = 0;
    else
      castle_first_cast(w, seat, token, in);
  }
  const std::optional<uint16_t> castle = scan_owned_castle(w, caster_tag(w, seat));
  // A castle counts as standing in state 4 with f50 at 0 and bit 0x40 clear. Until then, or while
  // a ball flies, the token is held one below its charge; afterwards a running token is repriced.
  const bool standing = castle && thing(w.g, *castle).f70 == 4 && thing(w.g, *castle).f50 == 0 &&
                        (thing(w.g, *castle).flags & 0x40u) == 0;
  if (seat_ball_in_flight(w, seat) || !standing)
    thing(w.g, token).f26 = static_cast<int16_t>(charge - 1);
  else if (thing(w.g, token).f26 > 0)
    reprice_spell_token(w, seat, token);
  count_down_steal_lock(w, token);
}

// Spells whose running cast does not hold back the seat's mana income.
bool keeps_income(uint8_t spell) {
  switch (spell) {
    case 2: case 17: case 18: case 21: case 22: case 23: case 25: return true;
    default: return false;
  }
}

}  // namespace

std::optional<uint16_t> launch_vn2_spell_thing(World& world, uint8_t seat, uint8_t spell, uint16_t token,
                                               LaunchRecord record, int32_t amount, uint8_t mode,
                                               const TickPose& input) {
  World& w = world;
  const TickPose& in = input;
  const uint8_t kind = record.kind;
  const auto [x, y] = hand_side_point(w, seat, token, in);
  // Kinds 24 and 25 start at the caster's own height, without the lift of 100, and do not receive
  // the token's f140 further down.
  const bool carried = kind == 24 || kind == 25;
  const auto z = static_cast<int16_t>(carried ? in.z : in.z + 100);
  const int32_t speed = launch_speed(w, seat, in);
  const std::optional<uint16_t> shot = spawn_vn2_shot(w, kind, x, y, z);
  if (!shot) return std::nullopt;
  const Entity& t = thing(w.g, token);
  Entity& s = thing(w.g, *shot);
  s.id24 = caster_tag(w, seat);
  s.f68 = record.f68;
  s.f69 = record.f69;
  if (kind == 1 || kind == 17 || kind == 24) {
    if (!fix_on(Fix::VN2_LAUNCH_2A_ABSENCE)) s.f44 = cast_amount16(amount);
  } else if (kind == 8) {
    // Kind 8 keeps the f44 it was spawned with just when both switches are on; either one being
    // off writes the amount.
    if (!fix_on(Fix::VN2_LAUNCH_2A_ABSENCE) || !fix_on(Fix::VN2_STEAL_2A_ABSENCE)) s.f44 = cast_amount16(amount);
  } else if (kind == 29) {
    s.f44 = fix_on(Fix::VN2_MINE) ? t.f71 : cast_amount16(amount);
  } else {
    s.f44 = cast_amount16(amount);
  }
  if (record.flag != 0 && (kind != 29 || !fix_on(Fix::VN2_MINE_CARRIER_TIER_BYTE)))
    s.f71 = static_cast<uint8_t>(std::max(signed_mode(mode), 0));
  s.f30 = in.yaw;
  s.f32 = in.aim_pitch;
  if (!fix_on(Fix::VN2_LAUNCH_ROLL_ABSENCE)) {
    s.f34 = in.yaw;
    s.f36 = in.aim_pitch;
  }
  // These kinds take the caster's speed with its sign, the others add forward speed alone and are
  // held within 384 to 8192. From 400, a caster speed of -100 gives 300 here and 400 there.
  if (kind == 1 || kind == 17 || carried || kind == 29)
    s.f126 = static_cast<int16_t>(static_cast<uint16_t>(s.f126) + static_cast<uint32_t>(speed));
  else
    s.f126 = static_cast<int16_t>(std::clamp(s.f126 + std::max(speed, 0), 384, 8192));
  // The low 16 bits are a signed reach, the next byte a mode in which 2 means no target and its
  // lowest bit asks for the pitch, and a nonzero top byte puts the target on the ground.
  // 0x01011000 means 4096 units ahead, pitched, at ground height.
  const uint32_t axis = vn2_launch_axis_flags(spell, mode, kind);
  // These four spells get a target only when the band switch is on as well as the general one.
  const bool band = spell == 0 || spell == 7 || spell == 9 || spell == 13;
  const bool no_target = ((axis >> 16) & 0xFFu) == 2 || !fix_on(Fix::VN2_LAUNCH_AXIS) ||
                         (band && !fix_on(Fix::VN2_LAUNCH_AXIS_BAND));
  if (const auto d = static_cast<int16_t>(axis & 0xFFFFu); !no_target && d != 0) {
    int32_t reach = d, tz = in.z;
    if (const uint32_t p = in.aim_pitch & 2047u; p != 0 && (axis & 0x10000u) != 0) {
      reach = (cast_cos(p) * d) >> 16;
      tz = in.z - ((cast_sin(p) * d) >> 16);
    }
    // The target is measured from the caster's position, while the shot itself may start a cell to
    // the side.
    const auto tx = static_cast<uint16_t>(in.x + static_cast<uint32_t>((cast_sin(in.yaw) * reach) >> 16));
    const auto ty = static_cast<uint16_t>(in.y - static_cast<uint32_t>((cast_cos(in.yaw) * reach) >> 16));
    if (axis >= 0x1000000u) tz = terrain_height_at(w.g.t.height, tx, ty);
    s.dest_x = tx;
    s.dest_y = ty;
    s.site_z = static_cast<int16_t>(tz);
  }
  if (!carried) s.f140 = t.f140;
  // The wizard's stored charge moves into the shot and is emptied. A failed spawn has returned
  // before this point, so the charge is kept for the next launch.
  uint8_t& charge = w.wiz_charge[seat_wizard_number(w, seat) & 7u];
  s.f26 = charge;
  charge = 0;
  if (fix_on(Fix::TOKEN_SLOT_BACKREF)) s.f40 = token;
  if (spell == 0) {
    s.type86 = 42;
    s.frame88 = 0;
  }
  return shot;
}

// Uses the common launch, then replaces two of its results, so the order matters: f26 no longer
// holds the wizard's charge, although that has been used up, and f126 becomes the launch speed
// plus 384, which makes 304 for a speed of -80.
std::optional<uint16_t> launch_possess_bolt(World& world, uint8_t seat, uint16_t token, const TickPose& input,
                                            uint8_t kind, uint8_t parameter, int32_t amount, uint8_t mode) {
  const std::optional<uint16_t> bolt =
      launch_vn2_spell_thing(world, seat, 1, token, LaunchRecord{0, kind, 10, parameter}, amount, mode, input);
  if (!bolt) return std::nullopt;
  Entity& b = thing(world.g, *bolt);
  if (kind == 1)
    b.f26 = 200;
  else
    b.f26 = fix_on(Fix::VN2_POSSES_REACH_ROOT) ? static_cast<int16_t>(thing(world.g, token).f30) : 0;
  b.f126 = static_cast<int16_t>(static_cast<uint32_t>(launch_speed(world, seat, input)) + 384u);
  request_seat_sound(world, seat, 40);
  return bolt;
}

// A token with f28 at 30 launches at f26 = 30 and ends after the tick that starts at 1. Every
// early end is made by setting f26 to 1, so that the decrement at the bottom runs the same ending
// as a normal finish.
void cast_vn2_spell_token(World& world, uint8_t seat, uint8_t spell, uint16_t token, const TickPose& input) {
  World& w = world;
  if (spell == 5) {
    heal_step(w, seat, token);
    return;
  }
  if (spell == 2) {
    castle_step(w, seat, token, input);
    return;
  }
  const int16_t t = thing(w.g, token).f26;
  if (t <= 0) {
    count_down_steal_lock(w, token);
    return;
  }
  const int32_t charge = std::max<int32_t>(thing(w.g, token).f28, 1);
  const bool first = t == charge;
  const auto [amount, mode] = level_amount_and_mode(w, spell, std::min<uint8_t>(thing(w.g, token).f71, 2));
  const bool shield_hold = spell == 6 && mode == 1 && fix_on(Fix::VN2_SHIELD3_PREDECREMENT);
  const bool broken = spell == 3 && seat_speed_cancel(w, seat);
  bool ending = broken;
  // Spell 14 is given 28 ticks before an empty effect row ends it: with a charge of 100 the test
  // can pass from f26 = 72 down.
  if (spell == 14 && seat_row(w.spell_effect_rows, seat)[0] == 0 && charge - 28 >= t) ending = true;

  bool affordable = false;
  bool upkeep = true;
  if (ending) {
    thing(w.g, token).f26 = 1;
  } else if (!vn2_spell_affordable(w, seat, token)) {
    // With the switch on, spell 3 outlives a lack of mana. Its upkeep runs either way, while other
    // spells skip theirs on such a tick.
    if (spell != 3 || !fix_on(Fix::VN2_SPEED_BROKE_SURVIVES)) thing(w.g, token).f26 = 1;
    upkeep = spell == 3;
  } else {
    affordable = true;
    if (first) {
      launch_first_step(w, seat, spell, token, amount, mode, input);
      if (shield_hold) {
        // The held shield is not debited at launch; instead the seat's pending credit is cleared
        // while more than the last tick remains.
        if (thing(w.g, token).f26 > 1) clear_seat_pending_credit(w, seat);
      } else {
        debit_price(w, seat, token);
      }
    } else if (Entity& e = thing(w.g, token); e.f56 != 0) {
      if (e.f71 == 0) {
        e.f56 = 0;
      } else {
        const uint16_t press = e.f56;
        if (press == 1) launch_possess_bolt(w, seat, token, input, 1, 12, amount, mode);
        thing(w.g, token).f56 = static_cast<uint16_t>(press >= 3 ? 0 : press + 1);
      }
    }
  }

  if (upkeep) {
    const int16_t now = thing(w.g, token).f26;
    // Positive income is held at 0 while the spell runs, but a negative income is left alone. The
    // first tick, the ending tick, a grant mode and the held shield's last tick are exempt.
    if (!keeps_income(spell) && affordable && !first && !ending && w.grant_mode == 0 && !(shield_hold && now < 2)) {
      SeatRecord& rec = seat_record(w, seat);
      if (rec.income > 0) rec.income = 0;
    }
    // With the switch on, the shield flag is set again on each paid tick, so clearing it elsewhere
    // does not last while the spell runs.
    if (spell == 6 && affordable && fix_on(Fix::SHIELD_RESTAMP)) {
      if (mode == 0) set_seat_flag_bit14(w, seat, true);
      if (shield_hold && first && fix_on(Fix::VN2_SHIELD_ARMED)) set_seat_shield(w, seat, 1);
      if (shield_probe()) {
        const Entity& e = thing(w.g, token);
        std::fprintf(stderr, "[shield] t=%" PRIu64 " tier=%u life=%u f26=%d f28=%u first=%d\n", trace_tick(),
                     unsigned{e.f71}, unsigned{mode}, int{e.f26}, unsigned{e.f28}, first ? 1 : 0);
      }
    }
    if (spell == 8 && affordable && signed_mode(mode) < 2) {
      seat_record(w, seat).rebound_on = 1;
      if (const SeatSlot v = seat_vaskel_for_rebound(w, seat); v.ok) thing(w.g, v.slot).flags |= kEntRebound;
      seat_row(w.g.player_rebound_reg, seat) = 1;
      seat_row(w.g.vn2_rebound_precise, seat) = mode;
    }
    if (spell == 3 && !broken) {
      // The first tick asks for one step more: with f30 at 3 it commands 320, and the later ticks
      // 240.
      write_speed_command(w, seat, (first ? 1 : 0) + int32_t{thing(w.g, token).f30}, input);
      // The trail is made when the low two bits of f63 are 0, one value in four.
      if ((thing(w.g, token).f63 & 3u) == 0) make_speed_trail(w, seat, input);
    }
  }

  // The token is read afresh because the steps above may have set its f26 to 1.
  Entity& e = thing(w.g, token);
  e.f26 = static_cast<int16_t>(e.f26 - 1);
  if (e.f26 == 0) {
    // Puts the speed back to a single step of 80, in the direction then in force, before the
    // effect is ended.
    if (spell == 3) write_speed_command(w, seat, 1, input);
    end_vn2_spell_effect(w, seat, spell, token);
  }
  count_down_steal_lock(w, token);
}

// Returns the row's percentage when no castle mana can change hands: in mode 0, without both
// castles, or when the victim's holds none. It returns 0 for modes above 2 and once the castle's
// mana has been dealt with here.
int32_t steal_castle_mana(World& world, uint16_t victim_id, uint16_t thief_id, uint8_t level) {
  World& w = world;
  const SpellLevelRow row = w.g.assets.spells.size() >= 14 ? vn2_level_row(w, 13, level) : SpellLevelRow{};
  const int32_t percent = row.amount;
  const int32_t result = std::max(percent, 0);
  if (row.mode > 2) return 0;
  if (row.mode == 0) return result;
  const std::optional<uint16_t> victim = scan_owned_castle(w, victim_id);
  const std::optional<uint16_t> thief = scan_owned_castle(w, thief_id);
  if (!victim || !thief || thing(w.g, *victim).f140 <= 0) return result;
  Entity& v = thing(w.g, *victim);
  // A percentage above 100 (outside data) would take more than the castle holds, drive its mana
  // negative and make billions of balls: at most the castle's mana is taken.
  int64_t taken = int64_t{v.f140} * percent / 100;
  // A castle with 3000 mana at 40 percent loses 1200, which the loop below hands out as balls of
  // 500, 500 and 200.
  taken = std::min<int64_t>(taken, v.f140);
  v.f140 = static_cast<int32_t>(int64_t{v.f140} - taken);
  if (taken <= 0) return 0;
  const Entity& t = thing(w.g, *thief);
  // The balls appear on a circle around the thief's castle whose radius is the diagonal of f80 and
  // f82: 300 and 400 give 500.
  const auto d = static_cast<int32_t>(isqrt(uint32_t{t.f80} * t.f80 + uint32_t{t.f82} * t.f82));
  const uint16_t tx = t.x, ty = t.y;
  std::optional<uint16_t> victim_thing;
  if (const auto seat = seat_of_tag(w, victim_id)) {
    const SeatSlot s = seat_vaskel_slot(w, *seat);
    if (s.slot != 0 && s.slot < w.g.ent.size()) victim_thing = s.slot;
  }
  while (taken > 0) {
    const auto amount = static_cast<int32_t>(std::min<int64_t>(taken, 500));
    // The victim's vaskel supplies the random word when it has one, otherwise the world does.
    // Changing the source or the number of draws would change the random values that follow.
    const uint32_t r = victim_thing ? step_thing_rand(w.g, *victim_thing) : step_world_rand(w.g);
    const uint32_t angle = r & 2047u;
    const auto bx = static_cast<uint16_t>(tx + static_cast<uint32_t>((cast_sin(angle) * d) >> 16));
    const auto by = static_cast<uint16_t>(ty - static_cast<uint32_t>((cast_cos(angle) * d) >> 16));
    const auto bz = static_cast<int16_t>(terrain_height_at(w.g.t.height, bx, by) + 1024);
    if (const std::optional<uint16_t> ball = spawn_vn2_mana_ball(w, 39, bx, by, bz)) {
      const uint32_t b1 = step_thing_rand(w.g, *ball);
      const uint32_t b2 = step_thing_rand(w.g, *ball);
      Entity& b = thing(w.g, *ball);
      // The ball heads outwards within 56 either side of its place on the circle, at a speed of 16
      // to 63.
      const uint32_t heading = (angle + b1 % 113u - 56u) & 2047u;
      const auto speed = static_cast<int32_t>(b2 % 48u + 16u);
      b.f30 = static_cast<uint16_t>(heading);
      b.f126 = static_cast<int16_t>(speed);
      b.dest_x = static_cast<uint16_t>((cast_sin(heading) * speed) >> 16);
      b.dest_y = static_cast<uint16_t>(-((cast_cos(heading) * speed) >> 16));
      b.f46 = 128;
      b.f140 = amount;
      // In mode 2 the ball carries the thief's id from the start; in mode 1 the field is 0.
      b.f144 = row.mode == 2 ? thief_id : 0;
    }
    // Counted off even when no ball could be made, so the loop ends with the thing table full.
    taken -= amount;
  }
  return 0;
}

}  // namespace ruv::sim
