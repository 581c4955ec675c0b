// The goal bodies of a second-game rival wizard (fly to the target, cast the goal's spell, hover,
// weave beside a duelled wizard) and its cave steering along the cave walls.
#include <limits>

#include "sim/engine/fixes.hpp"
#include "sim/vn2/rivals.hpp"
#include "sim/vn2/rivals_common.hpp"

namespace ruv::sim {
namespace {

// Wall-follow headings by code 1..13, per side (-1: no entry).
constexpr std::array<std::array<int16_t, 14>, 2> kWallHeading = {{
    {-1, 1536, 0, 1536, 512, 1536, 0, 0, 1024, 1024, 1536, 1024, 512, -1},
    {-1, 512, 1024, 1024, 1536, 512, 1536, 1024, 0, 512, 512, 1024, 0, 0},
}};
// Wall-walk cell steps by code mod 14, per side.
constexpr std::array<std::array<int8_t, 14>, 2> kWalkDx = {{
    {0, -1, 0, -1, 1, -1, 0, 0, 0, 0, -1, 0, 0, 0},
    {0, 1, 0, 0, -1, 1, -1, 0, 0, 1, 1, 0, 0, 0},
}};
// Entry k of this table pairs with entry k of kWalkDx to form one step. On side 0, code 4 moves by
// (1, 0) and code 8 by (0, 1), while code 0 stays on its cell on both sides.
constexpr std::array<std::array<int8_t, 14>, 2> kWalkDy = {{
    {0, 0, -1, 0, 0, 0, -1, -1, 1, 1, 0, 1, 0, 0},
    {0, 0, 1, 1, 0, 0, 0, 1, -1, 0, 0, 1, -1, 0},
}};

// Clamps before narrowing, so a product such as 60000 becomes 32767 instead of wrapping to a
// negative speed.
int16_t rv2g_sat16(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

// Sets f34 only; f30 keeps its value, so the two can differ until something else brings them
// together.
void rv2g_face(World& w, uint16_t e, SeatPoint p) {
  Entity& wz = thing(w.g, e);
  wz.f34 = rv2::heading_to(wz.x, wz.y, p.x, p.y);
}

// The height aimed for is 512 above z, capped at 32767, the largest value a signed 16-bit height
// can hold.
void rv2g_z_step(World& w, uint16_t e, int32_t z) {
  step_z_toward(w.g.ent, e, std::min<int32_t>(z + 512, 32767));
}

// Stops by clearing the rival's speed and takes one height step; the wizard's own f126 and the
// speed_set mark are left as they are.
void rv2g_hover(World& w, size_t ri, uint16_t e, int32_t z) {
  w.vn2_rivals[ri].speed = 0;
  rv2g_z_step(w, e, z);
}

// Callers in this file read true as a cast under way and usually end their step there, while false
// sends them to a fallback such as hovering.
bool rv2g_start(World& w, size_t ri, uint16_t e, uint8_t spell) {
  return rival_buy_castle_or_spell(w, ri, e, spell);
}

// Levels from the reached one down; the first accepted asks for the cast once. The cast's answer
// (false when no level was accepted).
bool rv2g_level_loop(World& w, size_t ri, uint16_t e, uint8_t spell) {
  // The counter is a signed int because the loop ends at -1; an unsigned byte would wrap to 255
  // and never leave.
  for (int level = w.vn2_rivals[ri].book.level_reached[spell]; level >= 0; --level)
    if (try_spell_level(w, ri, static_cast<uint8_t>(level), spell) == spell) return rv2g_start(w, ri, e, spell);
  return false;
}

// Slot 0 means no token. A token that still exists but whose f26 has run down to 0 or less counts
// as finished.
bool rv2g_token_running(const World& w, const RivalVn2& r, uint8_t spell) {
  const uint16_t t = r.book.tokens[spell];
  const Entity* token = find_thing(w.g, t);
  return t != 0 && token != nullptr && token->f26 > 0;
}

// Copies the wizard's f128 into the rival's speed. With mark false, speed_set keeps its earlier
// value rather than being cleared.
void rv2g_cruise_speed(World& w, size_t ri, uint16_t e, bool mark) {
  w.vn2_rivals[ri].speed = thing(w.g, e).f128;
  if (mark) w.vn2_rivals[ri].speed_set = 1;
}

// A small cycle kept in weave_step, advanced once per call. Step 0 draws a side and turns f30,
// steps 1 and 2 turn f34 and set the pace, and steps 3 to 20 only count before returning to 0, so
// a full cycle takes 21 calls.
void rv2g_weave(World& w, size_t ri, uint16_t e) {
  RivalVn2& r = w.vn2_rivals[ri];
  Entity& wz = thing(w.g, e);
  const uint8_t k = r.weave_step;
  if (k == 0) {
    const uint32_t v = step_thing_rand(w.g, e);
    // Remainders 0 to 126 choose side 1 and 127 to 254 choose side 2, so the split is 127 to 128.
    if (v % 255 < 127) {
      r.weave_dir = 1;
      // Adding 1536 on a 2048-unit circle is a quarter turn the other way: a heading of 1000
      // becomes 2536, masked to 488.
      wz.f30 = static_cast<uint16_t>((wz.f30 + 1024 + 512) & 2047);
    } else {
      r.weave_dir = 2;
      wz.f30 = static_cast<uint16_t>((wz.f30 + 512) & 2047);
    }
    r.weave_step = 1;
  } else if (k <= 2) {
    // rv2g_attack re-aims f34 at the target before it calls this, so the quarter turn is taken
    // from the fresh bearing and does not add up over steps 1 and 2.
    wz.f34 = static_cast<uint16_t>((wz.f34 + (r.weave_dir == 1 ? 1024 : 0) + 512) & 2047);
    // The pace scales with trait_pace: 85 gives exactly f128 and 255 gives three times f128.
    wz.f126 = static_cast<int16_t>(int32_t{wz.f128} * r.trait_pace * 3 / 255);
    ++r.weave_step;
  } else {
    r.weave_step = k >= 20 ? 0 : static_cast<uint8_t>(k + 1);
  }
}

// Faces and approaches the target, and once in range tries a spell. If none starts, it stops and
// either weaves or just holds height. A target without a place leaves the rival untouched.
void rv2g_attack(World& w, size_t ri, uint16_t e) {
  const uint16_t target = w.vn2_rivals[ri].target;
  const auto p = rv2::id_place(w, target);
  if (!p) return;
  rv2g_face(w, e, *p);
  // The flight call comes first in the condition, so the rival keeps approaching even while a
  // negative burst holds back its shots.
  if (!rival_fly_to(w, ri, e, p->x, p->y, 3328, 4608) || w.vn2_rivals[ri].burst < 0) return;
  const auto spell = pick_attack_spell(w, ri, false);
  if (spell && rv2g_start(w, ri, e, *spell)) {
    std::optional<uint8_t> wn;
    // The target may be a seat's wizard or another rival's. For anything else wn stays empty and
    // no hate lock is cleared.
    if (const auto seat = seat_of_tag(w, target)) wn = seat_wizard_number(w, *seat);
    else if (const auto other = vn2_rival_of_wizard_entity(w, target)) wn = w.vn2_rivals[*other].wizard_number;
    // The mask keeps the index within 0 to 7.
    if (wn) w.vn2_rivals[ri].hate_lock[*wn & 7] = 0;
    return;
  }
  w.vn2_rivals[ri].speed = 0;
  bool weave = seat_of_tag(w, target).has_value();
  if (!weave) {
    // A seat's wizard has already qualified for weaving. This choice covers other targets: with
    // the fix, a thing whose model65 is below 2; without it, only another rival's wizard.
    if (fix_on(Fix::VN2_WEAVE_MODEL_GATE)) {
      const Entity* t = find_thing(w.g, target);
      weave = t != nullptr && t->model65 < 2;
    } else {
      weave = vn2_rival_of_wizard_entity(w, target).has_value();
    }
  }
  if (weave) rv2g_weave(w, ri, e);
  rv2g_z_step(w, e, p->z);
}

// With a castle, flies there under invisibility until life is full. Without one, tries
// invisibility and then either switches to Cruise or makes a run for speed, depending on the fix.
void rv2g_home(World& w, size_t ri, uint16_t e) {
  const auto castle = vn2_rival_castle(w, w.vn2_rivals[ri].wizard);
  if (castle) {
    const Entity c = thing(w.g, *castle);
    const Entity& wz = thing(w.g, e);
    // The limit is 10240 squared, compared with a squared distance to avoid a root. Only beyond it
    // is the possess cast tried, and a started cast ends the step before any flying.
    if (rv2::sq_dist(wz.x, wz.y, c.x, c.y) > 104857600u && rival_home_possess(w, ri, e)) return;
    rival_cast_best_level(w, ri, e, kSpellInvisible);
    rival_fly_to(w, ri, e, c.x, c.y, 256, 2048);
    const Entity& after = thing(w.g, e);
    // Full life alone releases the goal; reaching the castle is not required. The entity is
    // fetched again because the cast and the flight came in between.
    if (after.act_life >= static_cast<int32_t>(after.max_life)) w.vn2_rivals[ri].goal = static_cast<uint8_t>(RivalGoal::Fresh);
    return;
  }
  rv2g_level_loop(w, ri, e, kSpellInvisible);
  if (!fix_on(Fix::VN2_RIVAL_HOMELESS_SPEED_RUN)) {
    w.vn2_rivals[ri].goal = static_cast<uint8_t>(RivalGoal::Cruise);
    return;
  }
  // Three outcomes in order: a speed-up cast just started, an earlier one still running, or
  // neither. Only the last sets the plain cruise speed.
  if (rv2g_level_loop(w, ri, e, kSpellSpeedUp)) return;
  if (rv2g_token_running(w, w.vn2_rivals[ri], kSpellSpeedUp)) return;
  rv2g_cruise_speed(w, ri, e, true);
}

void rv2g_cruise(World& w, size_t ri, uint16_t e) {
  // Drawn before any test, so each call uses exactly one number here whatever the rival then does.
  // The result lies in 0 to 254, so a trait_aim of 0 can never pass the comparison below.
  const uint32_t draw = rv2::draw(w) % 255;
  const RivalVn2& r = w.vn2_rivals[ri];
  if (r.trait_aim > draw) {
    const auto castle = vn2_rival_castle(w, r.wizard);
    // Fool's mana is considered when the rival has no castle or stands outside its castle's box.
    if (!(castle && inside_castle_box(w.g.ent, e, *castle))) {
      if (try_spell_level(w, ri, r.book.level_reached[kSpellCastle], kSpellFoolsMana) == kSpellFoolsMana &&
          rv2g_start(w, ri, e, kSpellFoolsMana))
        return;
    }
  }
  // A running speed-up is left alone; writing the cruise speed here would replace the speed held
  // in the rival's state.
  if (rv2g_token_running(w, w.vn2_rivals[ri], kSpellSpeedUp)) return;
  if (rival_can_cast_now(w, ri, kSpellSpeedUp))
    rv2g_start(w, ri, e, kSpellSpeedUp);
  else
    rv2g_cruise_speed(w, ri, e, false);
}

// Asks for the morph, faces the target, then reacts to the nearest enemy wizard: one inside a
// distance ring is shot at from a standstill, otherwise the rival turns toward it or toward a
// default point.
void rv2g_defense(World& w, size_t ri, uint16_t e) {
  const auto p = rv2::id_place(w, w.vn2_rivals[ri].target);
  if (!p) return;
  rv2g_start(w, ri, e, kSpellMorph);
  rv2g_face(w, e, *p);
  rv2g_z_step(w, e, p->z);
  rv2g_z_step(w, e, p->z);
  // Read after the cast request, so a token stored by that very request is seen here.
  const uint16_t t = w.vn2_rivals[ri].book.tokens[kSpellMorph];
  bool fast = false;
  if (t != 0 && find_thing(w.g, t) != nullptr && thing(w.g, t).f71 == 0) {
    // The two draws are separate statements to fix their order; as operands of one expression
    // their order would not be guaranteed.
    const uint32_t a = step_thing_rand(w.g, e);
    const uint32_t b = step_thing_rand(w.g, e);
    Entity& wz = thing(w.g, e);
    // The turn is 0 to 84 units. Remainders 79 to 156 of the first draw make it positive, 0 to 78
    // negative.
    const int32_t turn = static_cast<int32_t>(b % 85) * (a % 157 >= 79 ? 1 : -1);
    wz.f34 = static_cast<uint16_t>((wz.f34 + turn) & 2047);
    fast = true;
  }
  const auto q = nearest_enemy_wizard(w, e);
  const bool squared = !fix_on(Fix::VN2_DIST3D_ISQRT);
  // Both pairs describe the same ring, 2560 to 5120, since 2560 squared is 6553600 and 5120
  // squared is 26214400. The pair must match the unit in which the distance is reported. Both
  // edges are excluded.
  const uint64_t inner = squared ? 6553600 : 2560, outer = squared ? 26214400 : 5120;
  bool to_speed = true;
  if (q && inner < q->distance && q->distance < outer) {
    trace_k1_transition(w, ri, RivalGoal::Defense, q->entity);
    w.vn2_rivals[ri].speed = 0;
    w.vn2_rivals[ri].speed_set = 1;
    bool started = false;
    if (const auto spell = pick_attack_spell(w, ri, false)) started = rv2g_start(w, ri, e, *spell);
    // With a morph token present and no shot started, control goes on to set f126 at the end.
    if (t == 0 || started) return;
  } else {
    SeatPoint aim;
    if (q) {
      aim = SeatPoint{q->x, q->y, q->z};
    } else {
      const uint64_t m = vn2_rival_default_mask();
      aim = SeatPoint{static_cast<uint16_t>(m), static_cast<uint16_t>(m >> 16), static_cast<int16_t>(m >> 32)};
    }
    rv2g_face(w, e, aim);
    rv2g_z_step(w, e, aim.z);
    // Outside the ring, a rival without a morph token only turns and changes height; its f126 is
    // not rewritten.
    if (t == 0) to_speed = false;
  }
  if (!to_speed) return;
  Entity& wz = thing(w.g, e);
  // The product is formed in 64 bits and then clamped: an f128 of 12000 tripled is 36000, stored
  // as 32767.
  wz.f126 = rv2g_sat16(int64_t{wz.f128} * (fast ? 3 : 1));
}

// A Bresenham line of cells from (x0, y0) toward (x1, y1): true when it meets a cave cell before
// reaching the target within 512 cells.
bool rv2g_line_blocked(const std::vector<uint8_t>& plane, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // dy is held as a negative value so that one error term serves both axes. From (0, 0) to (3, 1),
  // err starts at 2 and the cells visited are (1, 0), (2, 1) and (3, 1).
  const int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int32_t err = dx + dy, x = x0, y = y0;
  for (int n = 0; n < 512; ++n) {
    // Compared before stepping and on unwrapped coordinates. The start cell is therefore not
    // tested for cave, but the target cell is, because its test follows the step that reaches it.
    if (x == x1 && y == y1) return false;
    const int32_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
    // Masking wraps the line round the 256 by 256 map, so negative coordinates still give a valid
    // index.
    const size_t cell = static_cast<size_t>(x & 255) + static_cast<size_t>(y & 255) * 256;
    if (cell < plane.size() && plane[cell] == 8) return true;
  }
  return false;
}

// Picks the point the cave steering heads for. The fix decides whether the id comes from the
// wizard's f146 or from the rival's target; in both cases a seat tag is tried before an entity
// slot.
SeatPoint rv2g_steer_target(const World& w, size_t ri, uint16_t e) {
  const Entity& wz = thing(w.g, e);
  if (fix_on(Fix::STEER_TARGET_ENTITY_WORD)) {
    const uint16_t id = wz.f146;
    if (const auto seat = seat_of_tag(w, id)) return rv2::seat_place(w, *seat);
    // An id past the end of the entity list falls back to slot 0, so the caller still gets a
    // point.
    const Entity& t = id < w.g.ent.size() ? w.g.ent[id] : w.g.ent[0];
    return SeatPoint{t.x, t.y, t.z};
  }
  const uint16_t id = w.vn2_rivals[ri].target;
  if (const auto seat = seat_of_tag(w, id)) return rv2::seat_place(w, *seat);
  if (rv2::valid_slot(w, id) && !entity_hidden(w.g.ent[id])) {
    const Entity& t = w.g.ent[id];
    return SeatPoint{t.x, t.y, t.z};
  }
  // With no usable target, aims at a point straight ahead. Where the sine table reads 65536, the
  // shift by 5 gives 2048, which is eight cells of 256.
  const size_t h = wz.f30 & 2047u;
  return SeatPoint{static_cast<uint16_t>(wz.x + static_cast<uint32_t>(SIN_TABLE[h] >> 5)),
                   static_cast<uint16_t>(wz.y - static_cast<uint32_t>(COS_TABLE[h] >> 5)), wz.z};
}

}  // namespace

// Empty for a side or code out of range and for the -1 entries: code 0 on both sides, and code 13
// on side 0.
std::optional<uint16_t> cave_wall_heading(uint8_t side, uint8_t code) {
  if (side > 1 || code > 13) return std::nullopt;
  const int16_t h = kWallHeading[side][code];
  if (h < 0) return std::nullopt;
  return static_cast<uint16_t>(h);
}

// Follows one wall for a fixed number of steps without moving the wizard. Each round moves by the
// current code, then probes the new cell for the next one; the caller supplies the first code from
// its own probe.
CaveWalkEnd cave_wall_walk(const std::vector<uint8_t>& plane, int32_t x, int32_t y, uint8_t side, uint16_t code,
                           int steps) {
  RUV_ASSERT(side <= 1);
  const bool wrap = fix_on(Fix::VN2_STEER_TILE_WRAP);
  for (int n = 0; n < steps; ++n) {
    // Only the low byte selects a step; higher bits returned by the probe are dropped, and code 14
    // would share entry 0.
    const size_t k = (code & 0xFFu) % 14;
    x += kWalkDx[side][k];
    y += kWalkDy[side][k];
    // Without wrapping, the returned x and y may leave 0 to 255, although the probe sees only
    // their low eight bits. Distances the caller measures from them differ accordingly.
    if (wrap) {
      x &= 255;
      y &= 255;
    }
    code = probe_cave_neighbours(plane, static_cast<uint8_t>(x), static_cast<uint8_t>(y), side == 1,
                                 static_cast<uint16_t>(code & 0xFFu));
  }
  return CaveWalkEnd{x, y, code};
}

// Tests the position of n against a box centred on m, with m's f80 and f82 as half-widths. The
// edges count as inside, and the size of n plays no part.
bool inside_castle_box(const std::vector<Entity>& entities, uint16_t n, uint16_t m) {
  RUV_ASSERT(n < entities.size() && m < entities.size());
  const Entity& a = entities[n];
  const Entity& b = entities[m];
  return static_cast<uint32_t>(std::abs(rv2::diff16(b.x, a.x))) <= b.f80 &&
         static_cast<uint32_t>(std::abs(rv2::diff16(b.y, a.y))) <= b.f82;
}

uint64_t vn2_rival_default_mask() {
  if (!fix_on(Fix::VN2_IVT_GHOST)) return 0;
  // Packs x in the low 16 bits, y in the next and z in the next; rv2g_defense unpacks them in that
  // order, giving (4352, 61440, 4352).
  return uint64_t{4352} | uint64_t{61440} << 16 | uint64_t{4352} << 32;
}

// Turns toward the point and sets speed by distance band: stop within near, cruise within far,
// speed-up beyond. Returns true only on arrival. speed_set is cleared first, so it ends as 1 only
// if this call chose a speed.
bool rival_fly_to(World& world, size_t r, uint16_t e, uint16_t x, uint16_t y, int32_t near, int32_t far) {
  World& w = world;
  RivalVn2& rival = w.vn2_rivals[r];
  rival.speed_set = 0;
  Entity& wz = thing(w.g, e);
  const int32_t dx = rv2::diff16(wz.x, x), dy = rv2::diff16(wz.y, y);
  // Each square can reach 2^30, so their sum can reach 2^31, one more than a signed 32-bit value
  // holds; hence the unsigned addition.
  const uint32_t sq = static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy);
  wz.f34 = atan2_2048(static_cast<int16_t>(dx), static_cast<int16_t>(dy));
  const auto root = static_cast<int32_t>(isqrt(sq));
  if (sq == 0 || root <= near) {
    rival.speed = 0;
    rival.speed_set = 1;
    return true;
  }
  if (root <= far) {
    rv2g_cruise_speed(w, r, e, true);
    return false;
  }
  // If the spell can be cast but its token is already running, nothing more is done and speed_set
  // stays 0.
  if (rival_can_cast_now(w, r, kSpellSpeedUp)) {
    if (!rv2g_token_running(w, rival, kSpellSpeedUp)) rv2g_start(w, r, e, kSpellSpeedUp);
  } else {
    rv2g_cruise_speed(w, r, e, true);
  }
  return false;
}

// Unlike rv2g_level_loop, a cast that fails to start can pass on to the next lower level. Without
// the fix, the first accepted level decides the answer.
bool rival_home_possess(World& world, size_t r, uint16_t e) {
  World& w = world;
  for (int level = w.vn2_rivals[r].book.level_reached[kSpellPossess]; level >= 0; --level) {
    if (try_spell_level(w, r, static_cast<uint8_t>(level), kSpellPossess) != kSpellPossess) continue;
    const bool started = rv2g_start(w, r, e, kSpellPossess);
    if (started || !fix_on(Fix::VN2_RIVAL_HOME_CAST_CHAIN)) return started;
  }
  return false;
}

// Runs one step of the given goal. The think flag matters only to RaidCastle; a goal value outside
// the enum does nothing.
void run_vn2_rival_goal(World& world, size_t r, uint16_t e, uint8_t goal, bool think) {
  World& w = world;
  switch (static_cast<RivalGoal>(goal)) {
    case RivalGoal::Upgrade: {
      const uint16_t t = w.vn2_rivals[r].target;
      if (!rv2::valid_slot(w, t)) return;
      // A copy, so the height used for hovering is still the one read before the flight and the
      // cast request.
      const Entity c = thing(w.g, t);
      if (rival_fly_to(w, r, e, c.x, c.y, 512, 2048) && !rival_cast_best_level(w, r, e, kSpellCastle))
        rv2g_hover(w, r, e, c.z);
      return;
    }
    case RivalGoal::Build: {
      const RivalVn2& rival = w.vn2_rivals[r];
      if (rival_fly_to(w, r, e, rival.castle_site_x, rival.castle_site_y, 2048, 4096) &&
          !rv2g_level_loop(w, r, e, kSpellCastle))
        rv2g_hover(w, r, e, thing(w.g, e).site_z);
      return;
    }
    case RivalGoal::Possess: {
      const uint16_t t = w.vn2_rivals[r].target;
      const auto p = rv2::id_place(w, t);
      if (!p) return;
      rv2g_face(w, e, *p);
      if (!rival_fly_to(w, r, e, p->x, p->y, 1024, 3072)) return;
      if (rv2g_level_loop(w, r, e, kSpellPossess)) {
        const Entity& wz = thing(w.g, e);
        // The target is marked with this rival's wizard only when f30 is within 28 of 2048 units
        // of its bearing, about 5 degrees, and its slot is still valid after the cast.
        if (rv2::fold(wz.f30, rv2::heading_to(wz.x, wz.y, p->x, p->y)) < 28 && rv2::valid_slot(w, t))
          thing(w.g, t).f144 = w.vn2_rivals[r].wizard;
      } else {
        rv2g_hover(w, r, e, p->z);
      }
      return;
    }
    case RivalGoal::RaidCastle: {
      const auto p = rv2::id_place(w, w.vn2_rivals[r].target);
      if (!p) return;
      rv2g_face(w, e, *p);
      const bool arrived = rival_fly_to(w, r, e, p->x, p->y, 2048, 3584);
      // The approach runs on each call, but a spell is chosen only on arrival in a thinking call.
      if (!think || !arrived) return;
      const auto spell = pick_attack_spell(w, r, true);
      if (spell && rv2g_start(w, r, e, *spell)) return;
      rv2g_hover(w, r, e, p->z);
      return;
    }
    case RivalGoal::AttackWizard:
    case RivalGoal::RaidBalloon:
    case RivalGoal::HuntMana:
      rv2g_attack(w, r, e);
      return;
    case RivalGoal::Home:
      rv2g_home(w, r, e);
      return;
    case RivalGoal::Cruise:
      rv2g_cruise(w, r, e);
      return;
    case RivalGoal::Defense:
      rv2g_defense(w, r, e);
      return;
    case RivalGoal::Fresh:
      return;
  }
}

// cave_mode drives this: 0 looks for a wall, 1 and 2 follow it on side 0 or 1, and 3 to 7 count up
// as a pause without steering. Above 7 it returns to 0, and the fix decides whether detection
// happens in that same call or the next.
void steer_vn2_rival_in_cave(World& world, size_t r, uint16_t e) {
  World& w = world;
  RivalVn2& rival = w.vn2_rivals[r];
  uint8_t m = rival.cave_mode;
  if (m > 7) {
    rival.cave_mode = 0;
    if (fix_on(Fix::RIVAL_STEER_REDETECT_DEFER)) return;
    m = 0;
  } else if (m >= 3) {
    rival.cave_mode = static_cast<uint8_t>(m + 1);
    return;
  }
  const std::vector<uint8_t>& plane = w.g.t.type;
  const SeatPoint target = rv2g_steer_target(w, r, e);
  const int32_t tx = target.x / 256, ty = target.y / 256;
  const Entity& wz = thing(w.g, e);
  const int32_t ex = wz.x / 256, ey = wz.y / 256;
  const auto probe = [&](uint8_t side) {
    return probe_cave_neighbours(plane, static_cast<uint8_t>(ex), static_cast<uint8_t>(ey), side == 1, rival.cave_dir);
  };
  if (m == 0) {
    const uint16_t c0 = probe(0), c1 = probe(1);
    if (c0 == 0 && c1 == 0) {
      rival.cave_mode = 0;
      return;
    }
    // Tries both ways round in advance, 40 steps each. A side with no wall beside it gets code 0
    // and so loses the choice below.
    const CaveWalkEnd end0 = c0 != 0 ? cave_wall_walk(plane, ex, ey, 0, c0, 40) : CaveWalkEnd{ex, ey, 0};
    const CaveWalkEnd end1 = c1 != 0 ? cave_wall_walk(plane, ex, ey, 1, c1, 40) : CaveWalkEnd{ex, ey, 0};
    uint8_t mode = 1;
    // A walk that ends with code 0 rules its side out. Side 0 is checked first, so mode 2 results
    // if both end that way.
    if (end0.code == 0) {
      mode = 2;
    } else if (end1.code == 0) {
      mode = 1;
    } else {
      // The sides are ranked by the product of the remaining x and y offsets, not by distance.
      // Offsets of 3 and 4 give 12 and beat 2 and 10, which give 20; a tie goes to mode 1.
      const int64_t far0 = int64_t{std::abs(tx - end0.x)} * std::abs(ty - end0.y);
      const int64_t far1 = int64_t{std::abs(tx - end1.x)} * std::abs(ty - end1.y);
      mode = far0 > far1 ? 2 : 1;
    }
    rival.cave_mode = mode;
  } else if (probe(static_cast<uint8_t>(m - 1)) >= 256 && !rv2g_line_blocked(plane, ex, ey, tx, ty)) {
    // The wall is left once the probe reports 256 or more and the straight line is clear. Starting
    // at 4 gives four calls that only count, up to 8, before the reset.
    rival.cave_mode = 4;
    return;
  }
  const uint8_t side = rival.cave_mode == 1 ? 0 : 1;
  const auto code = static_cast<uint8_t>(probe(side) & 0xFFu);
  // The upper limits match the table entries that hold a heading, which is why the optional below
  // can be dereferenced without a check.
  if (code < 1 || code > (side == 0 ? 12 : 13)) return;
  rival.cave_dir = code;
  const uint16_t h = *cave_wall_heading(side, code);
  Entity& me = thing(w.g, e);
  // A change of heading first drops all speed, so the rival does not carry its old motion into the
  // turn.
  if (h != me.f30) {
    me.f126 = 0;
    rival.speed = 0;
    rival.speed_set = 1;
  }
  // Both fields get the heading, so the turn takes effect at once and f34 does not pull away from
  // it.
  me.f30 = h;
  me.f34 = h;
}

}  // namespace ruv::sim
