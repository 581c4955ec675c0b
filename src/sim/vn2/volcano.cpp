/*
 * Grows a volcano out of the height plane over a countdown of ticks, then runs what it leaves
 * behind: an eruption, or in the doomsday case a mana rain. tick_volcano_rise measures the ground,
 * raises the cone, spawns the successor shortly before the end and finally cuts the top flat
 * around a crater. tick_volcano_erupt counts an age that decides when particles, the plume and the
 * lava shot appear. The world holds one current eruption and one current plume, and starting a new
 * one retires the one before. Random draws are taken in a fixed order, which must stay as it is
 * for the same results.
 */
#include "sim/vn2/volcano.hpp"

#include <algorithm>
#include <array>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/area_mail.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/spells.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

constexpr uint16_t kVolcanoSpell = 18;
constexpr uint8_t kEruptionModel = 18;
constexpr uint8_t kPlumeModel = 19;
constexpr uint8_t kManaRainModel = 91;
constexpr uint32_t kRainBallFlag = 1u << 13;

// Rounds to the nearest vertex and wraps: x = 0xFF90 gives column 0, not 255.
uint8_t volcano_cx(const Entity& e) { return static_cast<uint8_t>((e.x + 128u) >> 8); }
uint8_t volcano_cy(const Entity& e) { return static_cast<uint8_t>((e.y + 128u) >> 8); }

uint8_t& volcano_cell(std::vector<uint8_t>& plane, int32_t col, int32_t row) {
  const uint32_t i = cell_at(static_cast<uint32_t>(col), static_cast<uint32_t>(row));
  RUV_ASSERT(i < plane.size());
  return plane[i];
}

int16_t volcano_ground(const World& w, uint16_t x, uint16_t y) {
  return static_cast<int16_t>(terrain_height_at(w.g.t.height, x, y));
}

// A fresh class-10 entity of the model and state, with the seed rule for f44.
std::optional<uint16_t> alloc_volcano_thing(World& w, uint8_t model, uint8_t state) {
  const std::optional<uint16_t> slot = alloc_thing_slot(w);
  if (!slot) return slot;
  Entity& e = thing(w.g, *slot);
  if (fix_on(Fix::VN2_ALLOC_2C_SEED)) e.f44 = 0;
  e.class64 = kClassEffect;
  e.model65 = model;
  e.f70 = state;
  return slot;
}

// The volcano's radius e (the max_life with bit 0 set).
uint32_t volcano_radius(const Entity& e) { return e.max_life | 1u; }

// The rows and columns of the volcano's square: (first column, first row, side).
struct VolcanoSquare {
  int32_t col0 = 0;
  int32_t row0 = 0;
  int32_t side = 0;
};
// f80 holds the radius times 256, so the shifts give the radius and twice the radius. Radius 7
// starts 7 cells before the centre and spans 14.
VolcanoSquare volcano_square(const Entity& e) {
  const int32_t r = e.f80;
  return {volcano_cx(e) - (r >> 8), volcano_cy(e) - (r >> 8), r >> 7};
}

// Rounds down for negative values too: 300 gives 256 and -1 gives -256.
int32_t floor_to_256(int64_t v) { return static_cast<int32_t>((v >= 0 ? v / 256 : -((-v + 255) / 256)) * 256); }

// One growth step, with life the number of steps left including this one. The caller keeps life at
// 1 or more, as it is a divisor here.
void rise_cells(World& w, uint16_t slot, int32_t life) {
  const Entity& e = thing(w.g, slot);
  const int32_t r = e.f80;
  const VolcanoSquare sq = volcano_square(e);
  const auto radius = static_cast<int64_t>(volcano_radius(e));
  const int32_t force_within = r - 512 - floor_to_256(128 * (radius - 7));
  const int32_t base = e.z;
  const int64_t cone = e.f44;
  const uint16_t x = e.x, y = e.y;
  const bool cave = !w.g.t.ceiling.empty();
  if (r == 0) return;  // a radius word wrapped to 0 has no cone (and no divisor)
  for (int32_t i = 0; i < sq.side; ++i) {
    for (int32_t j = 0; j < sq.side; ++j) {
      const int32_t row = sq.row0 + i, col = sq.col0 + j;
      const auto t = static_cast<int32_t>(
          isqrt_distance_2d(x, y, static_cast<uint16_t>(col * 256), static_cast<uint16_t>(row * 256)));
      if (t < r) {
        // Maps distance 0..r onto half a turn of the 2048-step cosine table, so the weight falls
        // smoothly from 65536 at the centre to 0 at the rim. At half the radius, k is 512 and the
        // peak is base plus half the cone.
        const size_t k = static_cast<size_t>(int64_t{t} * 1024 / r) & 2047u;
        const int64_t weight = (int64_t{COS_TABLE[k]} + 65536) >> 1;
        const auto peak = static_cast<int32_t>(base + ((cone * weight) >> 16));
        int32_t v = volcano_cell(w.g.t.height, col, row);
        // Closing 1/life of the remaining gap lets every cell arrive on the last step: a gap of
        // 160 moves by 10 at life 16, and by all that is left at life 1. Ground already above the
        // cone is kept.
        if (v < peak) v += static_cast<int32_t>(static_cast<uint32_t>(peak - v) / static_cast<uint32_t>(life));
        set_cell_height(w, static_cast<uint8_t>(col), static_cast<uint8_t>(row), v, t <= force_within);
        if (cave) {
          uint8_t& ceiling = volcano_cell(w.g.t.ceiling, col, row);
          // The ceiling is moved toward 64 above the new ground, at most 254, and is never
          // lowered.
          const int32_t cap = v >= 190 ? 254 : std::min(v + 64, 254);
          if (ceiling < cap) ceiling = static_cast<uint8_t>(ceiling + (cap - ceiling) / life);
        }
      }
      // Runs for the whole square, also outside the cone, and reads both planes again after the
      // writes above.
      if (cave) {
        uint8_t& a = volcano_cell(w.g.t.angle, col, row);
        if (volcano_cell(w.g.t.height, col, row) >= volcano_cell(w.g.t.ceiling, col, row)) {
          a = static_cast<uint8_t>(a | kAngleCovered);
        } else {
          a = static_cast<uint8_t>(a & ~kAngleCovered);
        }
      }
    }
  }
}

// Works in cell heights, not world z, because tick_volcano_rise stores the base height in z.
int32_t summit_height(const Entity& e) { return int32_t{e.z} + e.f44 - 24; }

void volcano_successor(World& w, uint16_t slot, bool doomsday) {
  const Entity& v = thing(w.g, slot);
  const uint16_t owner = v.id24;
  const uint16_t x = v.x, y = v.y;
  const std::optional<uint16_t> made = spawn_volcano_eruption(w, x, y, volcano_ground(w, x, y));
  if (!made) return;
  Entity& s = thing(w.g, *made);
  if (doomsday) {
    s.model65 = kManaRainModel;
    s.f70 = 98;
    // The net effect is that kEntMail is cleared and kEntLevelBuilt is set.
    s.flags = (s.flags & ~(kEntLevelBuilt | kEntMail)) | kEntLevelBuilt;
    if (fix_on(Fix::VN2_RAIN_2A_SEED)) {
      s.f44 = 200;
      s.f140 = 0;
    }
  }
  s.id24 = owner;
}

void trim_volcano(World& w, uint16_t slot) {
  const Entity& e = thing(w.g, slot);
  const VolcanoSquare sq = volcano_square(e);
  // Guards the narrowing below against a negative summit. With base 40 and f44 = 114 the cone of
  // 154 is cut to 130, and paint_volcano_summit then sinks the centre to 114, a crater 16 deep.
  const int32_t top = int32_t{e.z} + e.f44 < 25 ? 0 : summit_height(e);
  for (int32_t i = 0; i < sq.side; ++i) {
    for (int32_t j = 0; j < sq.side; ++j) {
      uint8_t& h = volcano_cell(w.g.t.height, sq.col0 + j, sq.row0 + i);
      if (h > top) h = static_cast<uint8_t>(top);
    }
  }
  paint_volcano_summit(w, volcano_cx(e), volcano_cy(e), summit_height(e));
  thing(w.g, slot).flags |= kEntHidden;
}

// ---- Eruption ----

int32_t eruption_age(const Entity& e) { return fix_on(Fix::VN2_SUMMIT_ARC_WIDE) ? e.value : e.f26; }

// value carries the full age, and f26 mirrors it clamped to 16 bits.
void set_eruption_age(Entity& e, int32_t age) {
  if (fix_on(Fix::VN2_SUMMIT_ARC_WIDE)) e.value = age;
  e.f26 = static_cast<int16_t>(std::clamp(age, -32768, 32767));
}

// A remembered index may since have passed to another entity, so class and model are checked as
// well.
bool valid_effect_of_model(const World& w, uint16_t slot, uint8_t model) {
  const Entity* e = find_thing(w.g, slot);
  return e != nullptr && e->class64 == kClassEffect && e->model65 == model;
}

// The old plume is hidden only once the new one has a slot, so a full pool leaves it in place.
// With guard set, the remembered index is used only if it still names a plume other than the new
// one.
void make_plume(World& w, uint16_t eruption, bool guard) {
  const std::optional<uint16_t> slot = alloc_volcano_thing(w, kPlumeModel, kPlumeModel);
  if (!slot) return;
  const Entity& src = thing(w.g, eruption);
  const uint16_t x = src.x, y = src.y, owner = src.id24;
  const int16_t z = src.z;
  Entity& p = thing(w.g, *slot);
  p.f140 = 200;
  p.max_life = 240;
  p.act_life = 240;
  p.flags = (p.flags | kEntRecyclable) & ~kEntMail;
  note_recyclable_flag(w.g);
  place_thing(w, *slot, x, y, z);
  thing(w.g, *slot).flags |= kEntLevelBuilt;
  set_effect_sprite(w, *slot, 228, {25, 25, 25, 25});
  Entity& q = thing(w.g, *slot);
  if (fix_on(Fix::VN2_FRAMES89)) q.frames89 = 1;
  q.f80 = q.f82 = q.f84 = 512;
  q.id24 = owner;
  const uint16_t old = w.g.plume;
  if (old != 0 && old < w.g.ent.size() && (!guard || (old != *slot && valid_effect_of_model(w, old, kPlumeModel))))
    thing(w.g, old).flags |= kEntHidden;
  w.g.plume = *slot;
}

void make_fountain_particle(World& w, uint16_t eruption) {
  const std::optional<uint16_t> slot = alloc_volcano_thing(w, 16, 16);
  if (!slot) return;
  const Entity& src = thing(w.g, eruption);
  const uint16_t x = src.x, y = src.y, owner = src.id24;
  const auto z = static_cast<int16_t>(src.z + 64);
  Entity& p = thing(w.g, *slot);
  p.f140 = 200;
  p.f44 = 256;
  p.flags = (p.flags | kEntRecyclable) & ~kEntMail;
  note_recyclable_flag(w.g);
  // Life falls in 100..199 and speed in 52..101. These draws use the particle's own slot; its rand
  // is replaced at the end by a draw from the eruption.
  p.max_life = step_thing_rand(w.g, *slot) % 100u + 100u;
  p.act_life = static_cast<int32_t>(thing(w.g, *slot).max_life);
  const auto speed = static_cast<int16_t>(step_thing_rand(w.g, *slot) % 50u + 52u);
  const auto heading = static_cast<uint16_t>(step_thing_rand(w.g, *slot) & 2047u);
  Entity& q = thing(w.g, *slot);
  q.f126 = speed;
  q.f30 = heading;
  place_thing(w, *slot, x, y, z);
  Entity& r = thing(w.g, *slot);
  // dest_x and dest_y hold speed per axis here, not a place. Speed 60 at heading 0 gives (0, -60),
  // at heading 512 (60, 0).
  r.dest_x = static_cast<uint16_t>((int64_t{speed} * SIN_TABLE[heading]) >> 16);
  r.dest_y = static_cast<uint16_t>(-((int64_t{speed} * COS_TABLE[heading]) >> 16));
  set_effect_sprite(w, *slot, 210, {75, 75, 75, 75});
  thing(w.g, *slot).id24 = owner;
  thing(w.g, *slot).rand = step_thing_rand(w.g, eruption);
}

void throw_lava_shot(World& w, uint16_t eruption, uint16_t spout) {
  const Entity& src = thing(w.g, eruption);
  const std::optional<uint16_t> slot = spawn_shot_kind0(w, src.x, src.y, src.z);
  if (!slot) return;
  const Entity& e = thing(w.g, eruption);
  // Spout 0 gives heading 1280. The landing point lies 65536 * 3 / 128 = 1536 units away, which is
  // six cells.
  const auto h = static_cast<uint16_t>((spout - 768u) & 2047u);
  const auto dx = static_cast<uint16_t>(e.x + static_cast<uint64_t>((int64_t{SIN_TABLE[h]} * 3) >> 7));
  const auto dy = static_cast<uint16_t>(e.y - static_cast<uint64_t>((int64_t{COS_TABLE[h]} * 3) >> 7));
  const uint16_t owner = e.id24;
  const int16_t ground = volcano_ground(w, dx, dy);
  Entity& s = thing(w.g, *slot);
  s.id24 = owner;
  s.f32 = static_cast<uint16_t>(-386);
  s.f68 = 10;
  s.f69 = 17;
  s.act_life = 1;
  s.f30 = h;
  s.dest_x = dx;
  s.dest_y = dy;
  s.site_z = ground;
  if (!fix_on(Fix::VN2_SPAWN_ROLL_ABSENCE)) {
    s.f34 = h;
    s.f36 = static_cast<uint16_t>(-386);
  }
}

// ---- Mana rain ----

constexpr std::array<uint8_t, 8> kRainSpriteColumn{0, 1, 4, 3, 2, 5, 7, 6};

// One draw in nine gives sprite 52. Otherwise h picks the column and the mana the tier: h = 3 with
// 600 gives 105 + 8 * 4 + 2 = 139.
uint16_t rain_sprite(uint32_t h, uint32_t mana_less_one) {
  if (h % 9 == 0) return 52;
  uint16_t tier = 4;
  if (mana_less_one < 256) {
    tier = 0;
  } else if (mana_less_one < 512) {
    tier = 1;
  } else if (mana_less_one < 1024) {
    tier = 2;
  } else if (mana_less_one < 2048) {
    tier = 3;
  }
  return static_cast<uint16_t>(105 + 8 * kRainSpriteColumn[h % 9 - 1] + tier);
}

void rain_drop(World& w, uint16_t slot) {
  // All five draws come before the check for free slots, so the rain's random sequence advances
  // equally whether or not a ball appears.
  uint32_t f = step_thing_rand(w.g, slot) % 768u;
  if (f < 65) f = 64;
  const uint32_t g = step_thing_rand(w.g, slot) & 0xFFu;
  const uint32_t h = step_thing_rand(w.g, slot);
  const uint32_t l = step_thing_rand(w.g, slot);
  const auto m = static_cast<uint16_t>(step_thing_rand(w.g, slot) & 2047u);
  if (free_slot_count(w) <= 200) return;
  const Entity& rain = thing(w.g, slot);
  const bool arm = fix_on(Fix::VN2_RAIN_ARM);
  uint16_t x = rain.x, y = rain.y;
  int32_t z = 0;
  const int16_t rain_z = rain.z;
  // Armed, the ball starts at the rain's own position and carries speed and heading; otherwise it
  // is placed straight at the offset f along heading m.
  if (arm) {
    z = volcano_ground(w, x, y) + 96;
  } else {
    x = static_cast<uint16_t>(x + static_cast<uint64_t>((int64_t{f} * SIN_TABLE[m]) >> 16));
    y = static_cast<uint16_t>(y - static_cast<uint64_t>((int64_t{f} * COS_TABLE[m]) >> 16));
    z = std::max<int32_t>(volcano_ground(w, x, y) + 96, rain_z);
  }
  const std::optional<uint16_t> ball = spawn_mana_ball(w, x, y, static_cast<int16_t>(z));
  if (!ball) return;
  Entity& b = thing(w.g, *ball);
  b.max_life = 140;
  b.act_life = 140;
  b.flags |= kRainBallFlag;
  // Mana runs from 1 to 2560; rain_sprite gets the same number less one.
  b.f140 = static_cast<int32_t>(l % 2560u + 1u);
  b.f144 = 0;
  b.f46 = static_cast<int16_t>(g | 128u);
  b.dest_x = static_cast<uint16_t>((int64_t{f} * SIN_TABLE[m]) >> 16);
  b.dest_y = static_cast<uint16_t>(-((int64_t{f} * COS_TABLE[m]) >> 16));
  if (!arm) {
    refresh_mana_ball(w, *ball);
    return;
  }
  b.f126 = static_cast<int16_t>(f);
  b.f30 = m;
  b.f34 = m;
  b.f32 = 0;
  b.site_z = rain_z;
  set_vn2_sprite(w, *ball, rain_sprite(h, l % 2560u));
}

void rain_spell_xp(World& w, uint16_t slot) {
  const Entity& rain = thing(w.g, slot);
  // Pays out only while f63 is even. A threshold of 5120 at level 2 queues 10 for that spell; an
  // owner without a seat falls back to seat 0.
  if (!fix_on(Fix::VN2_RAIN_SPELL_XP) || (rain.f63 & 1u) != 0) return;
  const uint8_t seat = seat_of_tag(w, rain.id24).value_or(0);
  RUV_ASSERT(seat < w.g.human_tag.size());
  const uint16_t id = w.g.human_tag[seat];
  const size_t spells = std::min<size_t>(kVn2Spells, w.g.assets.spells.size());
  for (size_t j = 0; j < spells; ++j) {
    const int32_t xp = spell_level_row(w.g.assets.spells[j], 2).xp_threshold / 512;
    w.g.vn2_cast_xp.push_back(CastXp{id, static_cast<uint16_t>(j), static_cast<uint32_t>(xp)});
  }
}

}  // namespace

// ---- Constructors ----

std::optional<uint16_t> spawn_volcano(World& w, uint16_t x, uint16_t y, int16_t z) {
  const std::optional<uint16_t> slot = spawn_effect_by_row(w, EffectCtor::volcano, x, y, z);
  if (!slot) return slot;
  Entity& e = thing(w.g, *slot);
  if (fix_on(Fix::VN2_ALLOC_2C_SEED)) e.f44 = 0;
  // tick_volcano_rise counts down before it acts, so 17 gives 16 growth steps, at life 16 to 1.
  e.act_life = 17;
  return slot;
}

std::optional<uint16_t> spawn_volcano_eruption(World& w, uint16_t x, uint16_t y, int16_t z) {
  const std::optional<uint16_t> slot = spawn_effect_by_row(w, EffectCtor::volcano_eruption, x, y, z);
  if (!slot) return slot;
  Entity& e = thing(w.g, *slot);
  if (fix_on(Fix::VN2_ALLOC_2C_SEED)) e.f44 = 0;
  // Both counters are cleared so that the age starts at 0 whichever one eruption_age reads.
  e.f26 = 0;
  e.value = 0;
  return slot;
}

// ---- Ticks ----

bool tick_volcano_rise(World& w, uint16_t slot, const TickContext& context, bool doomsday) {
  Entity& e = thing(w.g, slot);
  if (e.f71 == 0) {
    const uint32_t radius = volcano_radius(e);
    e.f80 = e.f82 = static_cast<uint16_t>(radius * 256u);
    e.f84 = 16384;
    const uint32_t side = 2 * radius;
    const int32_t base = rect_edge_min_height(w.g.t.height, static_cast<uint8_t>(volcano_cx(e) - radius),
                                              static_cast<uint8_t>(volcano_cy(e) - radius), side, side);
    e.z = static_cast<int16_t>(base);
    // Keeps the cone's top at 255 or below. Radius 7 has side 14, so base 40 gets 114 and reaches
    // 154, while base 200 gets 55 and reaches 255.
    e.f44 = static_cast<uint16_t>(base + side + 100 < 256 ? side + 100 : 255 - base);
    e.f71 = 1;
  }
  if (e.f71 == 1) {
    e.act_life = wrapping_sub(e.act_life, 1);
    const int32_t life = e.act_life;
    if (life < 1) {
      e.f71 = 2;
      return false;
    }
    rise_cells(w, slot, life);
    if (doomsday) {
      request_sound_at_thing(w, 10, slot);
      if ((thing(w.g, slot).f63 & 3u) == 0) request_sound_at_thing(w, 63, slot);
    } else {
      const uint32_t n = deliver_area_mail(w, slot, 0, thing(w.g, slot).f140, &context, false, false);
      credit_effect_xp(w, thing(w.g, slot).id24, kVolcanoSpell, n);
      request_sound_at_thing(w, 10, slot);
    }
    // Two growth steps still follow and may raise the crater again, so trim_volcano paints it a
    // second time at the end.
    if (life == 3) {
      const Entity& v = thing(w.g, slot);
      paint_volcano_summit(w, volcano_cx(v), volcano_cy(v), summit_height(v));
      volcano_successor(w, slot, doomsday);
    }
    return true;
  }
  if (e.f71 == 2) {
    trim_volcano(w, slot);
    return true;
  }
  return false;
}

void tick_volcano_erupt(World& w, uint16_t slot, const TickContext& context) {
  Entity& e = thing(w.g, slot);
  int32_t age = eruption_age(e);
  if (age >= 2501) {
    const uint32_t r = step_thing_rand(w.g, slot);
    // A dormant eruption wakes with a chance of 1 in 100 per tick while no other is recorded, and
    // starts over at age 0. If the ground under it has changed height, it is hidden instead.
    if (r % 100 == 0 && w.g.erupting == 0) {
      Entity& a = thing(w.g, slot);
      const int16_t old = a.z;
      a.z = volcano_ground(w, a.x, a.y);
      if (a.z != old) {
        a.flags |= kEntHidden;
        return;
      }
      age = 0;
      a.value = 0;
      a.f26 = 0;
    }
  }
  bool spawn = false;
  // Age 0 spawns without a draw; later multiples of 16 and ages above 127 spawn nothing. The
  // remaining ages spawn one time in five.
  if (age > 127 || age % 16 == 0) {
    spawn = age == 0;
  } else {
    spawn = step_thing_rand(w.g, slot) % 5 == 0;
  }
  if (spawn) {
    Entity& a = thing(w.g, slot);
    const int16_t old = a.z;
    a.z = volcano_ground(w, a.x, a.y);
    if (a.z != old) {
      a.flags |= kEntHidden;
      w.g.erupting = 0;
      return;
    }
    if (age == 0) {
      const bool guard = volcano_guard_on(context.capture_mark != 0, context.capture_kind);
      const uint16_t previous = w.g.erupting;
      // The eruption recorded before is set to age 250, past the spawning ages, so it falls silent
      // until the dormant check from 2501 on.
      if (previous != 0 && previous < w.g.ent.size() &&
          (!guard || (previous != slot && valid_effect_of_model(w, previous, kEruptionModel))))
        expire_thing_arc(w, previous);
      w.g.erupting = slot;
      make_plume(w, slot, guard);
    }
    make_fountain_particle(w, slot);
    const uint16_t spout = thing(w.g, slot).f30;
    thing(w.g, slot).f30 = static_cast<uint16_t>(spout + 1280u);
    if (age == 0) throw_lava_shot(w, slot, spout);
    // Of the spawning ages only 127 passes this test, so an eruption ends here one time in five
    // and otherwise goes on ageing.
    if (age > 126) {
      thing(w.g, slot).flags |= kEntHidden;
      w.g.erupting = 0;
    }
  }
  Entity& a = thing(w.g, slot);
  // Counts on from the local age, so an eruption restarted above goes on with 1.
  if (fix_on(Fix::VN2_SUMMIT_ARC_WIDE)) {
    set_eruption_age(a, wrapping_add(age, 1));
  } else {
    a.f26 = static_cast<int16_t>(std::min(age + 1, 32767));
  }
}

void tick_mana_rain(World& w, uint16_t slot) {
  for (int drop = 0; drop < 3; ++drop) rain_drop(w, slot);
  rain_spell_xp(w, slot);
}

// ---- Terrain and arcs ----

void paint_volcano_summit(World& w, uint8_t cx, uint8_t cy, int32_t height) {
  // Heights 16 to 270 give 0 to 254, and anything higher gives 255. The block is the centre vertex
  // with those left, above and upper left of it.
  uint8_t value = 255;
  if (height < 16) {
    value = 0;
  } else if (height <= 270) {
    value = static_cast<uint8_t>(height - 16);
  }
  // 1 is 64 - 63, the same night mirroring as in vn2_vertex_shade.
  const uint8_t shade = (w.g.vn2_night_shade & 1u) != 0 ? 1 : 63;
  for (const auto& [dc, dr] : {std::pair{-1, -1}, {0, -1}, {-1, 0}, {0, 0}}) {
    volcano_cell(w.g.t.height, cx + dc, cy + dr) = value;
    volcano_cell(w.g.t.shading, cx + dc, cy + dr) = shade;
  }
}

// Moves an entity's countdown or age to a fixed value; which field holds it depends on class and
// model.
void expire_thing_arc(World& w, uint16_t slot) {
  Entity& e = thing(w.g, slot);
  constexpr int16_t kArc = 250;
  switch (e.class64) {
    case kClassCreature: {
      if (e.model65 == 21) return;
      if (fix_on(Fix::SUMMON_LEASE_FIELD)) {
        e.f26 = kArc;
        return;
      }
      const int16_t site = e.site_z;
      const bool f = site == 12 || site == 13 || site == 14 || site == 16 || site == 17;
      const bool split = !fix_on(Fix::SUMMON_LEASE_SPLIT);
      if ((e.f70 & 7u) == 7 && f && !split) return;
      const bool kept_model = (e.model65 == 0 || e.model65 == 19 || e.model65 == 27) && site != 16 && site != 17;
      // With split on, a creature at one of the listed sites is written only if its model is 10 or
      // a kept one: at site 14 model 19 is set and model 5 is left alone, while at site 16 model
      // 19 is left alone too.
      if (kept_model || e.model65 == 10 || !(split && f)) e.f26 = kArc;
      return;
    }
    case kClassShot:
      e.f26 = e.model65 == 17 && fix_on(Fix::VN2_POSSES_REACH_ROOT) ? 0 : kArc;
      return;
    case kClassEffect:
      switch (e.model65) {
        case kEruptionModel:
        case kManaRainModel:
          e.f26 = kArc;
          if (fix_on(Fix::VN2_SUMMIT_ARC_WIDE)) e.value = kArc;
          return;
        case 54:
        case 69: e.f26 = 0; return;
        case 79: e.f44 = kArc; return;
        default: e.f26 = kArc; return;
      }
    case kClassVn2Token:
      // Tokens are made with state 3 * spell, so 78 is the starting state of spell 26; tokens in
      // other states are left untouched.
      if (e.f70 != 78) return;
      if (fix_on(Fix::VN2_STOLEN_ARC_KEEPS_CAST_STATE)) {
        e.f50 = kArc;
      } else {
        e.f26 = kArc;
      }
      return;
    default:
      e.f26 = kArc;
      return;
  }
}

// Without a capture mark the global switch decides. With one, the guard is on for every kind
// except 1, where either switch can turn it on.
bool volcano_guard_on(bool capture_mark, uint8_t capture_kind) {
  if (!capture_mark) return volcano_guard();
  if (capture_kind != 1) return true;
  return force_volcano_guard() || volcano_guard();
}

}  // namespace ruv::sim
