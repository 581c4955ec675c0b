// A first-game rival's death and respawn: the fall (state 2) with its landing (kill booking,
// message, scattered tokens, grave), the wait while dead (state 3) and the respawn at its castle,
// or its elimination when no castle is left.
#include <algorithm>
#include <climits>
#include <string>

#include "sim/engine/arith.hpp"
#include "sim/engine/effects.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/messages.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/wizard_names.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/homing.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn1/spells.hpp"
#include "sim/vn1/wizard_mana.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {
namespace {

// Carries a rival wizard from the start of its fall to its return or elimination.
// vn1_rival_fall_step moves the wizard a little on each call until it reaches the floor, and the
// landing then books the kill, scatters the tokens and sets a wait in f26. vn1_rival_dead_step
// counts that wait down and respawns the wizard at its home castle. The two phases share
// token_list: the landing replaces its slot numbers with token models, and the respawn reads those
// as spell numbers and writes new slots back, so a respawn needs a landing before it.
constexpr uint32_t kDeathListMask = 0x20400;
constexpr uint32_t kDeathRegrantMark = 0x40000;  // a token's flag bit 18

int16_t death_sat16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

const CreatureParamsVn1& death_params(const Entity& wizard) {
  RUV_ASSERT(wizard.type_row < 31);
  return shot_params_row(wizard.type_row);
}

// Headings count 2048 to a full turn and are masked, so callers may add to them freely. The shift
// by 16 treats table entries as fractions of 65536, and positions wrap at 16 bits.
void death_step_along(uint16_t& x, uint16_t& y, int16_t speed, uint16_t heading) {
  x = static_cast<uint16_t>(x + (wrapping_mul<int32_t>(speed, SIN_TABLE[heading & 2047u]) >> 16));
  y = static_cast<uint16_t>(y - (wrapping_mul<int32_t>(speed, COS_TABLE[heading & 2047u]) >> 16));
}

std::string wizard_label(const World& w, uint8_t wizard) {
  return wizard > 7 ? std::string("?") : std::string(wizard_name_table(w.game)[wizard]);
}

void rebuild_death_lists(World& w) {
  rebuild_free_stack(w.g, collect_vn1_seat_vaskels(w, 0, static_cast<uint8_t>(seat_count(w))));
  rebuild_recycle_list(w.g, kDeathListMask);
}

// The killer comes from the fallen wizard's f38, and a killer without a seat number up to 7 books
// nothing. The per-pair tally wraps at 16 bits, while the seat's own count stops at UINT32_MAX.
void book_rival_kill(World& w, const RivalVn1& r, uint16_t attacker) {
  const auto k = seat_of_wizard_thing(w, attacker);
  if (!k || *k > 7) return;
  uint16_t& tally = w.kill_tally[*k][r.wizard_number];
  tally = static_cast<uint16_t>(tally + 1);
  if (fix_on(Fix::VN1_RIVAL_KILL_NO_TALLY)) return;
  for (size_t s = 0; s < seat_count(w); ++s) {
    if (w.g.human_seat[s] != *k) continue;
    RUV_ASSERT(s < w.g.kills.size());
    if (w.g.kills[s] != UINT32_MAX) ++w.g.kills[s];
    break;
  }
}

void scatter_rival_tokens(World& w, size_t ri, uint16_t wizard, uint16_t x, uint16_t y, int16_t z) {
  for (size_t k = 0; k < 24; ++k) {
    const int32_t v = w.rivals[ri].token_list[k];
    if (v <= 0 || static_cast<uint64_t>(v) >= w.g.ent.size()) {
      w.rivals[ri].token_list[k] = -1;
      continue;
    }
    const auto slot = static_cast<uint16_t>(v);
    Entity& t = w.g.ent[slot];
    // The list entry changes meaning here from pool slot to token model. Empty entries become -1
    // rather than 0, because 0 is a valid spell number to the respawn.
    w.rivals[ri].token_list[k] = t.model65;
    if (fix_on(Fix::HUSK_WATCH) && t.model65 == 39) {
      for (RivalVn1& other : w.rivals)
        if (other.wizard_number == w.rivals[ri].wizard_number + 1) {
          other.husk_watch = (t.flags & kDeathRegrantMark) == 0 ? 1 : 0;
          break;
        }
    }
    // Each draw advances the wizard's random state, so the three must stay in this order. The
    // first two give offsets from -256 to 255, the third a value from 200 to 289.
    const uint32_t a = step_thing_rand(w.g, wizard);
    const uint32_t b = step_thing_rand(w.g, wizard);
    const uint32_t c = step_thing_rand(w.g, wizard);
    t.flags &= ~0x1u;
    const auto lie = static_cast<int32_t>(c % 90 + 200);
    if (w.strict_retail != 0) {
      t.f70 = static_cast<uint8_t>(t.f70 + 1);
      t.act_life = lie;
    } else {
      t.f26 = static_cast<int16_t>(lie);
      t.f70 = 3;
    }
    if (!fix_on(Fix::VN1_SCATTER_JAR_OWNER_CLEAR)) t.f144 = 0;
    move_thing(w, slot, static_cast<uint16_t>(x - 256 + a % 512), static_cast<uint16_t>(y - 256 + b % 512), z);
  }
}

void leave_rival_grave(World& w, uint16_t wizard, uint16_t x, uint16_t y, int16_t z) {
  const auto grave = spawn_effect_kind40(w, x, y, static_cast<uint16_t>(z));
  if (!grave) return;
  // Balls whose f144 names the dead wizard are handed to the grave, so the ball pick no longer
  // finds the wizard as their holder. Without a grave they keep the old holder.
  if (fix_on(Fix::VN1_GRAVE_REPOINT_CHAIN)) {
    const IdChain& chain = w.g.ball_chain;
    const auto n = static_cast<size_t>(std::min<uint64_t>(chain.cursor, chain.ids.size()));
    for (size_t i = 0; i < n; ++i) {
      Entity* b = find_thing(w.g, chain.ids[i]);
      if (b != nullptr && b->model65 == 39 && b->f144 == wizard) b->f144 = *grave;
    }
    return;
  }
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    Entity& b = w.g.ent[i];
    if (b.class64 == kClassEffect && b.model65 == 39 && (b.flags & 0x400u) == 0 && b.f144 == wizard) b.f144 = *grave;
  }
}

void land_rival(World& w, size_t ri, uint16_t wizard) {
  rebuild_death_lists(w);
  book_rival_kill(w, w.rivals[ri], w.g.ent[wizard].f38);
  const uint8_t wn = w.rivals[ri].wizard_number;
  note_fallen_rival(w, wn);
  post_world_message(w, wizard_label(w, wn) + " has died.", 100, 255, 2, false, 0);
  Entity& wz = w.g.ent[wizard];
  if (fix_on(Fix::VN1_RIVAL_LANDING_MAIL_CLEAR))
    for (int i = 0; i < 6; ++i) wz.mail(i) = MailSlot{0, 0, wz.mail(i).spare};
  if (!fix_on(Fix::VN1_OWNED_SCATTER_KEEP)) w.rivals[ri].tokens.fill(0);
  const uint16_t x = wz.x, y = wz.y;
  const int16_t z = wz.z;
  scatter_rival_tokens(w, ri, wizard, x, y, z);
  leave_rival_grave(w, wizard, x, y, z);
  Entity& e = w.g.ent[wizard];
  e.f70 = 3;
  e.flags |= 0x20u;
  // The wait shrinks in steps of 32 as skill grows: skill 0 gives 32 * 31 + 32 = 1024, skill 100
  // gives 32 * 19 + 32 = 640, and skill 255 gives 32.
  e.f26 = static_cast<int16_t>(32 * ((255 - int32_t{w.rivals[ri].skill}) / 8) + 32);
  if (!w.g.vn2_recycle.empty()) w.g.vn2_recycle.pop_back();
}

void respawn_rival(World& w, size_t ri, uint16_t wizard) {
  rebuild_death_lists(w);
  const auto home = rival_home_castle(w, ri);
  if (!home) {
    w.g.vn2_recycle.clear();
    return;
  }
  const Entity castle = w.g.ent[*home];
  {
    Entity& wz = w.g.ent[wizard];
    wz.flags = (wz.flags & ~0x20u) | 0x8u;
    wz.f70 = 1;
    move_thing(w, wizard, castle.x, castle.y, castle.z);
    wz.act_life = static_cast<int32_t>(wz.max_life);
    wz.f136 = 1000;
  }
  for (size_t k = 0; k < 24; ++k) {
    const int32_t s = w.rivals[ri].token_list[k];
    w.rivals[ri].token_list[k] = 0;
    // Only models 0 to 23 are spells, so the -1 marks and a scattered ball (model 39) are dropped
    // and their entries stay 0.
    if (s < 0 || s > 23) continue;
    const Entity& wz = w.g.ent[wizard];
    const auto spell = static_cast<uint8_t>(s);
    // Strict mode numbers the state as three times the spell; otherwise the byte wraps to 200 plus
    // the spell. Spell 2 gets 6 or 202, both of which live_accelerate accepts.
    const auto state = static_cast<uint8_t>(w.strict_retail != 0 ? spell * 3 : spell - 56);
    const auto made = spawn_vn1_spell_token(w, spell, state, wz.x, wz.y, wz.z);
    if (!made) continue;
    Entity& t = w.g.ent[*made];
    t.flags |= 0x1u;
    t.f26 = 0;
    t.f144 = wizard;
    w.rivals[ri].token_list[k] = *made;
    w.rivals[ri].tokens[spell] = *made;
  }
  if (fix_on(Fix::VN1_OWNED_SCATTER_KEEP)) rebuild_rival_tokens(w, w.rivals[ri]);
  RivalVn1& r = w.rivals[ri];
  std::optional<uint16_t> castle_slot;
  if (fix_on(Fix::VN1_RIVAL_CASTLE_REGISTER)) {
    const uint16_t c = w.g.castle_reg[r.wizard_number & 7];
    if (c != 0 && c < w.g.ent.size()) castle_slot = c;
  } else if (w.g.ent[*home].f26 > 0 && (w.g.ent[*home].flags & 0x2u) != 0) {
    castle_slot = home;
  }
  // Prices the new spell 16 token for the castle that still stands, as the planner compares f136
  // with mana_max. The level is clamped to 0..7 to stay within the capacity table.
  if (castle_slot) {
    if (fix_on(Fix::VN1_RESPAWN_REPRICE_OWNER)) {
      reprice_owner_castle_spell(w, *castle_slot);
    } else if (const uint16_t t = r.tokens[16]; t != 0 && t < w.g.ent.size()) {
      const auto level = static_cast<size_t>(std::clamp<int32_t>(w.g.ent[*castle_slot].f26, 0, 7));
      w.g.ent[t].f136 = kCastleCapacity[level];
      w.g.ent[t].f140 = kCastleCapacity[level] / 101;
    }
  }
  r.mana = 1000;
  r.mana_max = 1000;
  r.goal = static_cast<uint8_t>(RivalGoal::Fresh);
  r.target = 0;
  r.jink = 0;
  r.knock = 0;
  r.speed = 0;
  r.mail_guard = 100;
  r.hurt = 16;
  if (fix_on(Fix::VN1_RESPAWN_CLEAR_LIST)) {
    r.knock_heading = 0;
  } else {
    r.enemy.fill(0);
    r.poor = 0;
  }
  r.hate.fill(kRivalRestingHate);
  // Staggers the rivals by number, so rival 3 starts at 12. plan_upgrade refuses to act until this
  // counter is back at zero.
  r.recast[16] = static_cast<uint16_t>(4 * r.wizard_number);
  w.g.ent[wizard].f140 = 1000;
  truce_rivals_toward_wizard(w, r.wizard_number, wizard);
  w.g.vn2_recycle.clear();
}

}  // namespace

void vn1_rival_fall_step(World& world, size_t rival, uint16_t wizard) {
  World& w = world;
  RUV_ASSERT(rival < w.rivals.size());
  RivalVn1& r = w.rivals[rival];
  Entity& wz = w.g.ent[wizard];
  const CreatureParamsVn1& params = death_params(wz);
  {
    // The current speed f126 moves by 16 a call towards the wanted speed. The gap is taken once,
    // so only one of the two branches can run.
    const auto diff = static_cast<int16_t>(static_cast<uint16_t>(r.speed - wz.f126));
    if (diff > 0) wz.f126 = wrapping_add<int16_t>(wz.f126, 16);
    if (diff < 0) wz.f126 = wrapping_sub<int16_t>(wz.f126, 16);
  }
  const uint16_t ox = wz.x, oy = wz.y;
  const int16_t oz = wz.z;
  uint16_t x = ox, y = oy;
  int16_t z = oz;
  if (wz.f126 != 0) {
    death_step_along(x, y, wz.f126, wz.f30);
  } else if (fix_on(Fix::DEATH_SINK)) {
    if (z > death_sat16(terrain_height_at(w.g.t.height, x, y) + params.clearance)) z = static_cast<int16_t>(z - 8);
  }
  if (r.jink != 0) death_step_along(x, y, r.jink, static_cast<uint16_t>(wz.f30 + 512));
  // The push is capped at 128 and loses 4 a call towards zero: 200 moves the wizard by 128 and
  // leaves 124, while 7 leaves 3 and then 0.
  if (r.knock != 0) {
    const int16_t c = std::min<int16_t>(r.knock, 128);
    death_step_along(x, y, c, r.knock_heading);
    const int32_t next = c - 4 * (c > 0 ? 1 : -1);
    r.knock = std::abs(next) < 4 ? int16_t{0} : static_cast<int16_t>(next);
  }
  wz.f32 = 0;
  if (wz.f63 % 64 == 0) {
    const uint32_t rnd = step_thing_rand32(w.g, wizard);
    if (rnd % 11 == 0) request_sound_at_thing(w, 46, wizard);
  }
  SightResult sight{true, ProbePoint{x, y, z}};
  if (fix_on(Fix::VN1_RIVAL_FALL_WALL_GATE)) sight = terrain_line_of_sight(w.g.t, ProbePoint{ox, oy, oz}, ProbePoint{x, y, z});
  const ProbePoint stop = sight.point;
  int16_t floor = death_sat16(terrain_height_at(w.g.t.height, stop.x, stop.y) + params.floor);
  const int16_t effect_z = std::max(stop.z, floor);
  // On a blocked path the wizard keeps its old position, and the floor must be read again there,
  // because the first reading belongs to the stopping point.
  if (sight.clear) {
    x = stop.x;
    y = stop.y;
    z = effect_z;
  } else {
    x = ox;
    y = oy;
    floor = death_sat16(terrain_height_at(w.g.t.height, ox, oy) + params.floor);
    z = oz;
  }
  Entity& e = w.g.ent[wizard];
  // The height uses f46 as it was before this call's change, so the extra pull shows one call
  // later. Falling speed grows by 2 a call down to -256, and a result above zero is cut to 0.
  const int16_t fallen = death_sat16(int32_t{z} + e.f46);
  int32_t vs = int32_t{e.f46} - 2;
  if (vs < -255) vs = -256;
  if (vs >= 0) vs = 0;
  e.f46 = static_cast<int16_t>(vs);
  const int16_t height = std::max(fallen, floor);
  auto trail = [&] {
    if (const auto puff = spawn_effect_thing(w, 1, stop.x, stop.y, effect_z)) {
      Entity& p = w.g.ent[*puff];
      p.flags |= 0x80u;
      p.id24 = wizard;
    }
  };
  if (fix_on(Fix::VN1_FALL_RELINK_FIRST)) {
    move_thing(w, wizard, x, y, height);
    trail();
  } else {
    trail();
    move_thing(w, wizard, x, y, height);
  }
  // Touching the floor exactly counts as landing. The wizard has already been moved to its final
  // height, which land_rival uses for the tokens and the grave.
  if (fallen > floor) return;
  land_rival(w, rival, wizard);
}

void vn1_rival_dead_step(World& world, size_t rival, uint16_t wizard) {
  World& w = world;
  RUV_ASSERT(rival < w.rivals.size());
  // While the watch is set, neither the countdown nor the castle check runs.
  if (fix_on(Fix::HUSK_WATCH) && w.rivals[rival].husk_watch == 1) {
    face_attacker(w, wizard);
    return;
  }
  if (!rival_home_castle(w, rival)) {
    RivalVn1& r = w.rivals[rival];
    // The flag keeps the message to a single post, since this branch is reached on every call
    // without a castle. The wait in f26 stands still meanwhile.
    if (r.eliminated == 0) {
      post_world_message(w, wizard_label(w, r.wizard_number) + " has been eliminated from the realm.", 100, 255, 2, false, 0);
      r.eliminated = 1;
    }
    return;
  }
  Entity& wz = w.g.ent[wizard];
  if (wz.f26 > 0) {
    wz.f26 = static_cast<int16_t>(wz.f26 - 1);
    return;
  }
  respawn_rival(w, rival, wizard);
}

}  // namespace ruv::sim
