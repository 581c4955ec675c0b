// A second-game rival's spell launch: the shots of a spell (kind and parameter bytes by spell and
// level mode, launch point, speed, timer, chaining), the MORPH creature and the FOOL'S MANA balls.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "sim/engine/fixes.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/rivals.hpp"
#include "sim/vn2/rivals_common.hpp"
#include "sim/vn2/spells.hpp"
#include "sim/vn2/summons.hpp"

namespace ruv::sim {
namespace {

// kind selects what is spawned, p1 and p2 go into the shot's f68 and f69, and level_flag says
// whether the level mode is also stored in f71.
struct RivalShotRow {
  uint8_t kind = 0;
  uint8_t p1 = 0;
  uint8_t p2 = 0;
  bool level_flag = false;
};

// The cast sound of a spell that fires shots.
uint8_t rv2l_sound(uint8_t spell) {
  switch (spell) {
    case kSpellFireball: case kSpellSummonArmy: case 24: return 9;
    case kSpellPossess: return 40;
    case kSpellLightning: return 23;
    default: return 15;
  }
}

// The shot of a spell at its mode (POSSESS: its tier); none for the spells without shots and for
// a POSSESS tier of 4 or more.
std::optional<RivalShotRow> rv2l_shot_row(uint8_t spell, int32_t mode, uint8_t tier) {
  switch (spell) {
    case kSpellFireball: return mode >= 2 ? RivalShotRow{28, 10, 76, false} : RivalShotRow{0, 10, 0, false};
    case kSpellPossess: {
      // Without the fix the tier is ignored and only a zero or non-zero mode tells the two kinds
      // apart.
      if (!fix_on(Fix::RIVAL_POSSESS_TIER)) return RivalShotRow{static_cast<uint8_t>(mode != 0 ? 17 : 1), 10, 12, false};
      static constexpr std::array<uint8_t, 4> kKind{1, 17, 17, 17};
      static constexpr std::array<uint8_t, 4> kP2{12, 54, 69, 0};
      // Guards the four-entry tables. The caller has already requested the sound by then, so such
      // a tier is heard but fires nothing.
      if (tier > 3) return std::nullopt;
      return RivalShotRow{kKind[tier], 10, kP2[tier], false};
    }
    case kSpellLightning:
      // Modes 1 and 2 share this row; mode 2 differs in rv2l_shots, which fires two of them.
      return (mode == 1 || mode == 2) ? RivalShotRow{12, 9, 9, false} : RivalShotRow{9, 10, 23, false};
    case kSpellMeteor: return RivalShotRow{3, 10, 17, true};
    case kSpellStealMana: return RivalShotRow{8, 10, 25, false};
    case 15: return RivalShotRow{23, 10, 71, true};
    case kSpellCrater: return RivalShotRow{5, 10, 11, true};
    case kSpellEarthquake: return RivalShotRow{2, 10, 15, true};
    case kSpellVolcano: return RivalShotRow{4, 10, 9, true};
    case kSpellSummonArmy: return RivalShotRow{24, 10, 0, false};
    case kSpellGravityWell: return RivalShotRow{22, 10, 67, true};
    case kSpellWhirlwind: return RivalShotRow{26, 10, 22, true};
    case 23: return RivalShotRow{29, 10, 0, false};
    case 24: return RivalShotRow{25, 10, 0, false};
    case 25: return RivalShotRow{30, 10, 89, true};
    default: return std::nullopt;
  }
}

// Asks only whether the spell has shots, so mode 0 and tier 0 serve as placeholders. POSSESS is
// accepted whatever its real tier.
bool rv2l_has_spec(uint8_t spell) {
  return spell == kSpellPossess || rv2l_shot_row(spell, 0, 0).has_value();
}

// Speed and timer are the spell's own for these four.
bool rv2l_carried_speed(uint8_t spell) {
  return spell == kSpellPossess || spell == kSpellSummonArmy || spell == 23 || spell == 24;
}

// Multiplies by a 16.16 fraction: 113 with 32768 gives 56. The 64-bit product avoids overflow, and
// negative results round down, so -113 gives -57.
int32_t rv2l_along(int32_t d, int32_t table) { return static_cast<int32_t>((int64_t{d} * table) >> 16); }

// Keeps the level mode twice: mode is its signed reading and mode_byte the raw one, so a byte of
// 255 appears as -1 and as 255.
struct RivalLaunchLevel {
  uint8_t level = 0;
  int32_t amount = 0;
  int32_t mode = 0;
  uint8_t mode_byte = 0;
};

// Takes the level from the token's f71, or 0 if the slot is invalid. The table row is capped at
// level 2 while the reported level is not; a spell without a record keeps amount and mode at 0.
RivalLaunchLevel rv2l_level(const World& w, uint8_t spell, uint16_t t) {
  RivalLaunchLevel out;
  out.level = rv2::valid_slot(w, t) ? thing(w.g, t).f71 : 0;
  if (vn2_spell_record(w, spell) != nullptr) {
    const SpellLevelRow row = vn2_level_row(w, spell, std::min<int>(out.level, 2));
    out.amount = row.amount;
    out.mode_byte = row.mode;
    out.mode = static_cast<int8_t>(row.mode);
  }
  // For these two spells the amount is divided by the mode: 90 at mode 3 becomes 30. Requiring a
  // positive mode also rules out division by zero.
  if ((spell == kSpellWhirlwind || spell == 25) && out.mode > 0) out.amount /= out.mode;
  return out;
}

// Spawns one shot, or two for lightning at mode 2, then fills in owner, strength, direction,
// speed, timer and aim point. The target is alerted only if at least one shot was made.
void rv2l_shots(World& w, size_t ri, uint16_t e, uint8_t s, uint16_t t, const RivalLaunchLevel& lv,
                const RivalShotRow& row, uint16_t h, uint16_t p) {
  // A copy, so both shots of a pair start from the same position and speed whatever the spawning
  // changes.
  const Entity me = thing(w.g, e);
  // These kinds start at the wizard's own height; the others start f78 higher.
  const bool carried = row.kind == 24 || row.kind == 25;
  const uint16_t x = me.x, y = me.y;
  const auto z = static_cast<int16_t>(carried ? me.z : me.z + me.f78);
  const auto amount16 = static_cast<uint16_t>(std::clamp<int32_t>(lv.amount, 0, 65535));
  const auto mode16 = static_cast<uint8_t>(std::max<int32_t>(lv.mode, 0));
  // An invalid token slot yields a default entity, so the reads from it below still work.
  const Entity token = rv2::valid_slot(w, t) ? thing(w.g, t) : Entity{};
  const bool pair = s == kSpellLightning && lv.mode == 2;
  const std::array<int32_t, 2> offsets{pair ? 113 : 0, -113};
  std::optional<uint16_t> first;
  bool any = false;
  for (size_t k = 0; k < (pair ? 2u : 1u); ++k) {
    const int32_t o = offsets[k];
    const auto made = spawn_vn2_shot(w, row.kind, x, y, z);
    // A failed spawn skips only this shot; the second of a pair is still tried.
    if (!made) continue;
    any = true;
    uint8_t& charge = w.wiz_charge[w.vn2_rivals[ri].wizard_number & 7u];
    // The stored charge is taken and cleared by the first shot that is actually made, so the
    // second shot of a pair gets 0.
    const uint8_t a = charge;
    charge = 0;
    Entity& c = thing(w.g, *made);
    c.id24 = e;
    c.f68 = row.p1;
    c.f69 = row.p2;
    if (!carried) c.f140 = token.f140;
    const bool bare = row.kind == 1 || row.kind == 17 || row.kind == 24 ||
                      (row.kind == 8 && fix_on(Fix::VN2_STEAL_2A_ABSENCE));
    if (!bare || !fix_on(Fix::RIVAL_LAUNCH_2A_ABSENCE)) c.f44 = amount16;
    if (row.level_flag) c.f71 = mode16;
    // Comes after the general mode assignment because this spell stores its level in f71 instead.
    if (s == kSpellStealMana) c.f71 = lv.level;
    c.f30 = h;
    c.f32 = p;
    if (!fix_on(Fix::VN2_LAUNCH_ROLL_ABSENCE)) {
      c.f34 = h;
      c.f36 = p;
    }
    // The four listed spells add the wizard's f126 as it is, negative included. Others count a
    // negative f126 as 0 and clamp the sum to 384 to 8192, so 300 with -50 gives 384.
    if (rv2l_carried_speed(s))
      c.f126 = static_cast<int16_t>(static_cast<uint16_t>(c.f126) + static_cast<uint16_t>(me.f126));
    else
      c.f126 = static_cast<int16_t>(std::clamp<int32_t>(c.f126 + std::max<int32_t>(me.f126, 0), 384, 8192));
    c.f40 = fix_on(Fix::RIVAL_TOKEN_BACKREF) ? t : s;
    if (row.kind == 1)
      c.f26 = 200;
    else if (row.kind == 17)
      c.f26 = fix_on(Fix::VN2_POSSES_REACH_ROOT) ? static_cast<int16_t>(token.f30) : int16_t{a};
    else
      c.f26 = a;
    // As read below, the low 16 bits are a signed distance, bit 16 lets the pitch shape it, a
    // value of 2 in the third byte skips the aim point, and anything in the top byte puts it on
    // the ground.
    const uint32_t f = vn2_launch_axis_flags(s, lv.mode_byte, c.model65);
    if (((f >> 16) & 0xFFu) != 2 && fix_on(Fix::RIVAL_LAUNCH_AXIS)) {
      const int32_t d = static_cast<int16_t>(f & 0xFFFFu);
      uint16_t px = x, py = y;
      int32_t pz = z;
      if (d != 0) {
        int32_t reach = d, dz = 0;
        if (p != 0 && (f & 0x10000u) != 0) {
          reach = rv2l_along(d, COS_TABLE[p & 2047u]);
          dz = rv2l_along(d, SIN_TABLE[p & 2047u]);
        }
        // x grows with the sine and y shrinks with the cosine, so heading 0 points toward smaller
        // y.
        px = static_cast<uint16_t>(x + static_cast<uint32_t>(rv2l_along(reach, SIN_TABLE[h & 2047u])));
        py = static_cast<uint16_t>(y - static_cast<uint32_t>(rv2l_along(reach, COS_TABLE[h & 2047u])));
        pz = z - dz;
      }
      if (f > 0xFFFFFFu) pz = terrain_height_at(w.g.t.height, px, py);
      c.dest_x = px;
      c.dest_y = py;
      c.site_z = static_cast<int16_t>(pz);
    }
    // Applied after the aim point is worked out, so both bolts share one destination while leaving
    // 113 units to either side. The mask handles wrapping: 50 - 113 becomes 1985.
    if (o != 0) c.f30 = static_cast<uint16_t>((static_cast<uint32_t>(h) + static_cast<uint32_t>(o)) & 2047u);
    // Links the pair in both directions, each holding the other's slot. If the first spawn failed,
    // the second stays unlinked.
    if (k == 1 && first) {
      const bool home = !fix_on(Fix::VN2_M12_HANDLE_HOME);
      (home ? thing(w.g, *first).f52 : thing(w.g, *first).f54) = *made;
      (home ? thing(w.g, *made).f52 : thing(w.g, *made).f54) = *first;
    }
    if (k == 0) first = made;
  }
  if (!any) return;
  set_seat_alert_timer(w, w.vn2_rivals[ri].target);
  w.item_changed = 1;
}

// Spawns the creature for the clamped mode, ties it to the rival's wizard and records its slot in
// the token's f146. item_changed is set even when nothing could be spawned.
void rv2l_morph(World& w, size_t ri, uint16_t e, uint16_t t, const RivalLaunchLevel& lv) {
  const auto k = static_cast<uint8_t>(std::max<int32_t>(lv.mode, 0));
  const Entity me = thing(w.g, e);
  const uint16_t owner = w.vn2_rivals[ri].wizard;
  if (const auto c = spawn_summon_creature(w, k, me.x, me.y, me.z)) {
    if (k1_trace())
      std::fprintf(stderr, "[k1/meta] t=%" PRIu64 " ri=%zu ent=%u owner=%u slot=%u model=%u\n", trace_tick(), ri,
                   unsigned{e}, unsigned{owner}, unsigned{*c}, unsigned{k});
    Entity& made = thing(w.g, *c);
    made.site_z = 12;
    // Packs the mode above three set low bits: mode 2 gives 23.
    made.f70 = static_cast<uint8_t>(k * 8 + 7);
    made.id24 = owner;
    if (!fix_on(Fix::VN2_MORPH_KEEPS_CTOR_10)) made.f26 = 0;
    if (rv2::valid_slot(w, t)) thing(w.g, t).f146 = *c;
    if (fix_on(Fix::RIVAL_METAMORPH_CLOAK)) thing(w.g, e).flags |= kEntInvisible;
    request_sound_at_thing(w, 60, e);
  }
  w.item_changed = 1;
}

void rv2l_fools_mana(World& w, uint16_t e, const RivalLaunchLevel& lv) {
  // Six balls are made at most, but seven free slots are required, so one is left over if each
  // ball takes a single slot.
  if (w.g.free.size() < 7) return;
  std::optional<uint16_t> last;
  for (int i = 0; i < 6; ++i) {
    const Entity me = thing(w.g, e);
    const auto ball = spawn_vn2_mana_ball(w, 57, me.x, me.y, me.z);
    if (!ball) break;
    last = ball;
    const uint32_t r1 = step_thing_rand(w.g, e);
    const uint32_t r2 = step_thing_rand(w.g, e);
    // The base speed is four times the wizard's f126, held between 140 and 280: 20 gives 140, 50
    // gives 200 and 90 gives 280. The random part then adds 0 to 127.
    const int32_t base = me.f126 < 35 ? 140 : (me.f126 < 70 ? me.f126 * 4 : 280);
    Entity& b = thing(w.g, *ball);
    b.f126 = static_cast<int16_t>(base + static_cast<int32_t>(r1 & 127u));
    b.id24 = me.id24;
    b.f44 = static_cast<uint16_t>(std::clamp<int32_t>(lv.amount, 0, 65535));
    b.f71 = static_cast<uint8_t>(std::max<int32_t>(lv.mode, 0));
    b.f144 = 0;
    // Spreads the balls from 85 units on one side of the wizard's heading to 84 on the other,
    // wrapped to the 2048-unit circle.
    b.f30 = static_cast<uint16_t>((uint32_t{me.f30} + r2 % 170u - 85u) & 2047u);
    b.f32 = me.f32;
    // Only above mode 2 does f144 take the owner, followed by a refresh of the ball; otherwise it
    // stays 0.
    if (lv.mode > 2) {
      b.f144 = me.id24;
      refresh_mana_ball(w, *ball);
    }
  }
  // One sound serves the whole batch, placed at the last ball made; with no ball there is no
  // sound.
  if (last) request_sound_at_thing(w, 11, *last);
}

}  // namespace

void rival_launch_vn2_spell(World& world, size_t ri, uint16_t e, uint8_t s, uint16_t h, uint16_t p) {
  World& w = world;
  RUV_ASSERT(s < kVn2Spells);
  // The level comes from this token, so it must already be in the rival's book when the launch
  // runs; otherwise level 0 applies.
  const uint16_t t = w.vn2_rivals.at(ri).book.tokens[s];
  const RivalLaunchLevel lv = rv2l_level(w, s, t);
  switch (s) {
    case kSpellSpeedUp: request_sound_at_thing(w, 19, e); return;
    case kSpellHeal: request_sound_at_thing(w, 25, e); return;
    case kSpellMorph: rv2l_morph(w, ri, e, t, lv); return;
    case kSpellFoolsMana: rv2l_fools_mana(w, e, lv); return;
    default: break;
  }
  // Leaves before the sound request, so a spell without shots stays silent here.
  if (!rv2l_has_spec(s)) return;
  // The tier is the raw mode byte when the spell has a record and the token's level when it has
  // none.
  const uint8_t tier = vn2_spell_record(w, s) != nullptr ? lv.mode_byte : lv.level;
  request_sound_at_thing(w, rv2l_sound(s), e);
  if (const auto row = rv2l_shot_row(s, lv.mode, tier)) rv2l_shots(w, ri, e, s, t, lv, *row, h, p);
}

}  // namespace ruv::sim
