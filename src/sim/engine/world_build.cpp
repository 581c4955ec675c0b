/*
 * Turns a level's terrain planes and thing records into a World. The records become a table whose
 * rows are used up as they are placed. A second-game level first goes through seven sculpt passes:
 * each turns some rows into effect entities, then sweeps the pool until a sweep runs nothing or
 * the sweep limit is reached. Only then does switch 0 fire and seat 0's vaskel get created.
 * Handlers, sweep and reaping share one signal, kEntHidden, which asks for an entity to be removed
 * unless it is an owned spell token.
 */
#include "sim/engine/world_build.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/level_features.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/population.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/switches.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/world_services.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn2/area_effects.hpp"
#include "sim/vn2/cave.hpp"
#include "sim/vn2/seat_vaskel.hpp"
#include "sim/vn2/spells.hpp"
#include "sim/vn2/terrain_paint.hpp"
#include "sim/vn2/volcano.hpp"

namespace ruv::sim {

namespace {


// Only marks the entity. The sweep sees the flag as soon as the handler returns and reaps the slot
// there.
void hide_thing(World& world, uint16_t slot, const TickContext&) { thing(world.g, slot).flags |= kEntHidden; }

void path_state(World& world, uint16_t slot, const TickContext&) {
  // A run is stamped either here, when the sweep reaches it, or in lay_path_run as it is laid;
  // both places test the same fix, so it happens once. Deferred stamping means that all runs of
  // the pass are laid before the first one touches the terrain.
  if (fix_on(Fix::VN2_PATH_POINT_DEFERRED_STAMP)) stamp_path_run(world, slot);
  thing(world.g, slot).flags |= kEntHidden;
}

// Patches the site with seat 0's previous pose as the only row. It sets no hidden flag itself, so
// a site that stays in state 51 is run again on the next sweep and counts as work each time.
void building_state(World& world, uint16_t slot, const TickContext&) {
  RUV_ASSERT(!world.human_pose_prev.empty());
  const SeatPoint p = world.human_pose_prev[0];
  const BuildPatchInput row{p.x, p.y, p.z, 0, 1};
  apply_building_patch(world, slot, std::span<const BuildPatchInput>(&row, 1));
}

void flame_state(World& world, uint16_t slot, const TickContext& context) { tick_flame(world, slot, context); }
void fire_spreader_state(World& world, uint16_t slot, const TickContext&) { tick_fire_spreader(world, slot); }
void fire_line_state(World& world, uint16_t slot, const TickContext&) { spread_level_flame(world, slot); }
void tunnel_state(World& world, uint16_t slot, const TickContext&) { tick_cave_tunnel(world, slot); }
void pit_state(World& world, uint16_t slot, const TickContext&) { tick_cave_pit(world, slot); }
void dome_state(World& world, uint16_t slot, const TickContext&) { tick_cave_dome(world, slot); }
void hollow_state(World& world, uint16_t slot, const TickContext&) { tick_cave_hollow(world, slot); }
void volcano_rise_state(World& world, uint16_t slot, const TickContext& context) {
  tick_volcano_rise(world, slot, context, world.volcano_flag != 0);
}

// The index is the entity's state in f70, not its model: a path run is model 30 in state 32, a
// fire line model 32 in state 34, a cave segment model 81 in state 88.
SculptStates make_default_states() {
  SculptStates s;
  for (int state : {27, 28, 29, 30, 31, 33, 54, 87}) s.by_state[static_cast<size_t>(state)] = hide_thing;
  s.by_state[9] = volcano_rise_state;
  s.by_state[11] = flame_state;
  s.by_state[15] = fire_spreader_state;
  s.by_state[32] = path_state;
  s.by_state[34] = fire_line_state;
  s.by_state[51] = building_state;
  s.by_state[55] = tick_effect_state55;
  s.by_state[88] = tunnel_state;
  s.by_state[89] = pit_state;
  s.by_state[90] = dome_state;
  s.by_state[91] = hollow_state;
  s.by_state[92] = hollow_state;
  return s;
}

// Effect models whose state handler the sweeps run. Other effect entities are hidden and reaped
// without running, except model 45, which sculpt_sweep treats on its own.
bool sculpt_model(uint8_t m) {
  return m == 9 || m == 11 || m == 15 || (m >= 27 && m <= 32) || m == 50 || m == 51 || (m >= 80 && m <= 85) || m == 88;
}

// Frees a hidden entity, or shows an owned spell token again.
void reap_hidden(World& world, uint16_t slot) {
  // A seat still refers to this slot as one of its spells, so the slot has to stay allocated.
  if (is_owned_spell_token(world, slot)) {
    thing(world.g, slot).flags &= ~kEntHidden;
    return;
  }
  const Entity& e = thing(world.g, slot);
  // Class and model are read while the entity still holds its slot, before the free below.
  if (changes_level_items(world.game, e.class64, e.model65)) world.item_changed = 1;
  free_thing_slot(world, slot);
}

// ---- Chains ----

struct Segment {
  int32_t x1, y1, x2, y2;
};

// Differences are wrapped to 16 bits, so the heading takes the shorter way round a 256-cell map:
// 200 cells east is 51200, which wraps to -14336, or 56 cells west.
uint16_t segment_heading(const Segment& s) {
  return atan2_2048(static_cast<int16_t>(static_cast<uint16_t>((s.x2 - s.x1) * 256)),
                    static_cast<int16_t>(static_cast<uint16_t>((s.y2 - s.y1) * 256)));
}

// Length in 1/256 cell.
uint32_t segment_length(const Segment& s) {
  // A segment of 3 by 4 cells gives 768 and 1024, hence a length of 1280; callers shift that right
  // by 8 to get 5 cells.
  const int64_t dx = int64_t{s.x2 - s.x1} * 256, dy = int64_t{s.y2 - s.y1} * 256;
  return isqrt(static_cast<uint32_t>(dx * dx + dy * dy));
}

// Sets only class, model and state. The caller fills in the other fields and places the entity;
// when no slot is free it drops that piece of the level and carries on.
std::optional<uint16_t> alloc_effect(World& world, uint8_t model, uint8_t state) {
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = model;
  e.f70 = state;
  return slot;
}

void lay_path_run(World& world, int32_t x, int32_t y, int32_t cells, int32_t sx, int32_t sy) {
  const std::optional<uint16_t> slot = alloc_effect(world, 30, 32);
  if (!slot) return;
  Entity& e = thing(world.g, *slot);
  e.max_life = 0;
  e.flags &= ~kEntMail;
  e.act_life = 0;
  e.f26 = static_cast<int16_t>(cells);
  // A step of -1 is stored as 65535; stamp_path_run casts it back to a signed 16-bit value.
  e.f28 = static_cast<uint16_t>(sx);
  e.f30 = static_cast<uint16_t>(sy);
  place_thing(world, *slot, static_cast<uint16_t>(x * 256), static_cast<uint16_t>(y * 256), 0);
  // Has to follow place_thing, because the stamp starts from the entity's own position.
  if (!fix_on(Fix::VN2_PATH_POINT_DEFERRED_STAMP)) stamp_path_run(world, *slot);
}

// Lays the stretch from a row to its child. The model comes from the row that started the chain,
// so one chain is laid as one kind throughout.
void lay_segment(World& world, uint16_t model, const LevelTableRow& row, const LevelTableRow& child) {
  const Segment s{row.x, row.y, child.x, child.y};
  switch (model) {
    case 28: paint_road(world, row.x, row.y, child.x, child.y); return;
    case 29: {
      const int32_t dx = s.x2 - s.x1, dy = s.y2 - s.y1;
      const int32_t sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
      // The stretch is split into a diagonal run and then a straight one. From (2,3) to (7,5), dx
      // is 5 and dy is 2: 2 diagonal cells cover (2,3) and (3,4), then 3 cells along x cover (4,5)
      // to (6,5). The child's own cell (7,5) is not covered; the next segment of the chain starts
      // there. A run of 0 cells still takes an entity but stamps nothing.
      const int32_t diagonal = std::min(std::abs(dx), std::abs(dy));
      const int32_t straight = std::abs(std::abs(dx) - std::abs(dy));
      lay_path_run(world, s.x1, s.y1, diagonal, sx, sy);
      const bool along_x = std::abs(dx) > std::abs(dy);
      lay_path_run(world, s.x1 + sx * diagonal, s.y1 + sy * diagonal, straight, along_x ? sx : 0, along_x ? 0 : sy);
      return;
    }
    case 31: {
      const std::optional<uint16_t> slot = alloc_effect(world, 32, 34);
      if (!slot) return;
      Entity& e = thing(world.g, *slot);
      static constexpr uint8_t kWidths[4] = {2, 6, 16, 32};
      // Values 0 to 3 pick a width from the table, larger ones are the width itself: 2 gives 16, 7
      // gives 7.
      e.f71 = row.par3 < 4 ? kWidths[row.par3] : static_cast<uint8_t>(row.par3);
      e.f130 = 256;
      e.max_life = 0;
      // Whole cells, with the fraction dropped.
      e.act_life = static_cast<int32_t>(segment_length(s) >> 8);
      e.f30 = segment_heading(s);
      // The plane is indexed with y in the high byte and x in the low one, so cell (3,2) is entry
      // 515. Masking with 255 wraps coordinates round the map.
      const int32_t z = 32 * world.g.t.height.at(static_cast<size_t>(((row.y & 255) << 8) | (row.x & 255)));
      place_thing(world, *slot, static_cast<uint16_t>(row.x * 256u), static_cast<uint16_t>(row.y * 256u),
                  static_cast<int16_t>(z));
      return;
    }
    case 50: {
      const auto x = static_cast<uint16_t>(row.x * 256u), y = static_cast<uint16_t>(row.y * 256u);
      const auto z = static_cast<int16_t>(terrain_height_at(world.g.t.height, x, y));
      const std::optional<uint16_t> slot = spawn_effect_sub51(world, x, y, z);
      if (!slot) return;
      Entity& e = thing(world.g, *slot);
      e.f30 = segment_heading(s);
      // A quarter of the length in whole cells, rounded down: 22 cells give 5.
      e.act_life = static_cast<int32_t>((segment_length(s) >> 8) / 4);
      return;
    }
    case 80: {
      // Without a ceiling plane the level has no cave to carve, so the segment is skipped.
      if (world.g.t.ceiling.empty()) return;
      const std::optional<uint16_t> slot = alloc_effect(world, 81, 88);
      if (!slot) return;
      Entity& e = thing(world.g, *slot);
      e.f130 = 256;
      e.max_life = 0;
      e.act_life = 0;
      e.flags &= ~kEntMail;
      // Both ends share one byte, this row's value in the high four bits and the child's in the
      // low four: 3 and 5 give 0x35.
      e.f71 = static_cast<uint8_t>((row.par3 * 16u) | (child.par3 & 15u));
      e.dest_x = static_cast<uint16_t>(child.x * 256u);
      e.dest_y = static_cast<uint16_t>(child.y * 256u);
      place_thing(world, *slot, static_cast<uint16_t>(row.x * 256u), static_cast<uint16_t>(row.y * 256u), 0);
      return;
    }
    default: return;
  }
}

// Lays a whole chain the first time any of its rows is selected. It climbs the parent links to the
// head, then follows the child links down, laying one segment per link.
void lay_switch_chain(World& world, size_t selected) {
  auto& rows = world.table;
  const size_t n = rows.size();
  // A zero swi_id marks a row whose chain is already laid. Without this test every row of a chain
  // would lay all of it again.
  if (rows[selected].swi_id == 0) return;
  const uint16_t model = rows[selected].model;
  size_t first = selected;
  // At most as many parent links as the table has rows: a cycle of parents ends the walk there.
  for (size_t steps = 0; steps < n; ++steps) {
    const uint16_t parent = rows[first].parent;
    if (parent == 0 || parent >= n || parent == first) break;
    first = parent;
  }
  size_t r = first;
  for (size_t steps = 0; steps < n; ++steps) {
    // Cleared before the child is looked at, so that the last row, which starts no segment, is
    // marked as well.
    rows[r].swi_id = 0;
    const uint16_t child = rows[r].child;
    if (child == 0 || child >= n) return;
    lay_segment(world, model, rows[r], rows[child]);
    r = child;
  }
}

// ---- Sculpt passes ----

enum class PassUse { none, populate, chain };

// Decides in which pass a row is used and how: placed as an entity, or taken as part of a chain.
// The order matters, because each pass is swept to its end before the next starts; building sites
// come last and so meet terrain already shaped by caves and roads.
PassUse pass_use(const World& world, int pass, const LevelTableRow& row) {
  const uint16_t c = row.class_, m = row.model;
  const auto in = [m](std::initializer_list<uint16_t> set) { return std::find(set.begin(), set.end(), m) != set.end(); };
  const auto& params = world.g.assets.bldgprm;
  switch (pass) {
    case 0: return c == 10 && m == 82 ? PassUse::populate : PassUse::none;
    case 1:
      if (c == 10 && in({9, 11, 15, 30, 32, 51, 83, 84, 85, 88})) return PassUse::populate;
      return c == 10 && in({29, 31, 50}) ? PassUse::chain : PassUse::none;
    case 2:
      if (c == 10 && m == 81) return PassUse::populate;
      return c == 10 && m == 80 ? PassUse::chain : PassUse::none;
    case 3: return c == 14 && m == 2 ? PassUse::populate : PassUse::none;
    case 4:
      if (c == 10 && m == 27) return PassUse::populate;
      return c == 10 && m == 28 ? PassUse::chain : PassUse::none;
    case 5:
      if (c != 10 || m != 45) return PassUse::none;
      // For model 45, parent is an index into the building parameters, not a table link. Passes 5
      // and 6 split these rows by flag 0x10; an index beyond the parameters goes to pass 5, so no
      // row falls between the two.
      return row.parent >= params.size() || (params[row.parent].flags & 0x10) != 0 ? PassUse::populate : PassUse::none;
    case 6:
      if (c != 10 || m != 45) return PassUse::none;
      return row.parent < params.size() && (params[row.parent].flags & 0x10) == 0 ? PassUse::populate : PassUse::none;
    default: return PassUse::none;
  }
}

// Prefers the marker of seat 0's wizard, then the first one present. With none at all it returns
// an empty marker, which puts the scratch view in cell (0,0).
StartMarker scratch_marker(const World& world) {
  const uint8_t wizard = world.g.human_seat.at(0);
  if (wizard < 8 && world.start_markers[wizard].present) return world.start_markers[wizard];
  for (const StartMarker& m : world.start_markers)
    if (m.present) return m;
  return {};
}

// One sweep over the pool; true when something ran.
bool sculpt_sweep(World& world, const TickContext& context, const SculptStates& states) {
  const bool trace = sculpt_trace();
  bool ran = false;
  // Entities are run in slot order from 1. One that a handler creates in a higher slot still runs
  // in this sweep; one in a lower slot waits for the next.
  for (size_t i = 1; i < world.g.ent.size(); ++i) {
    const auto slot = static_cast<uint16_t>(i);
    Entity& e = thing(world.g, slot);
    if (e.class64 == 0 || (e.flags & kEntHidden)) continue;
    if (e.class64 == kClassVn2Cave && e.f70 == 7) {
      // The call stands left of the || so that it runs even when ran is already true.
      ran = tick_caves(world, slot) || ran;
      continue;
    }
    if (e.class64 != kClassEffect) continue;
    // A building site not yet in state 51 only ages. It does not count as work, so waiting sites
    // cannot keep the sweeps going.
    if (e.model65 == 45 && e.f70 != 51) {
      ++e.f63;
      continue;
    }
    if (sculpt_model(e.model65) || e.model65 == 45) {
      // Copied first because the handler may change the state; the trace then reports the state
      // that ran.
      const uint8_t state = e.f70;
      if (const SculptHandler handler = states.by_state[state]) {
        handler(world, slot, context);
      } else {
        if (trace) std::fprintf(stderr, "SCULPT reap-unrun (%u,%u) action=%u\n", unsigned{e.class64}, unsigned{e.model65}, unsigned{state});
        e.flags |= kEntHidden;
      }
      const Entity& after = thing(world.g, slot);
      if (trace && after.model65 >= 80 && after.model65 <= 85)
        std::fprintf(stderr, "SCULPT ran (%u,%u) action=%u\n", unsigned{after.class64}, unsigned{after.model65}, unsigned{state});
      ran = true;
    } else {
      e.flags |= kEntHidden;
    }
    Entity& now = thing(world.g, slot);
    ++now.f63;
    // A class of 0 means that the slot is already free, so it must not be freed a second time.
    if (now.class64 != 0 && (now.flags & kEntHidden)) reap_hidden(world, slot);
  }
  return ran;
}

void sculpt_level(World& world, const SculptStates& states) {
  const bool trace = sculpt_trace();
  auto& rows = world.table;
  if (trace) {
    for (size_t i = 1; i < rows.size(); ++i) {
      const LevelTableRow& r = rows[i];
      if (r.class_ == 0) continue;
      std::fprintf(stderr, "SCULPT thing slot=%zu (%u,%u) x=%u y=%u dis=%u swi_sz=%u swi_id=%u parent=%u child=%u par3=%u\n", i,
                   unsigned{r.class_}, unsigned{r.model}, unsigned{r.x}, unsigned{r.y}, unsigned{r.dis_id},
                   unsigned{r.swi_sz}, unsigned{r.swi_id}, unsigned{r.parent}, unsigned{r.child}, unsigned{r.par3});
    }
  }
  for (int pass = 0; pass < 7; ++pass) {
    for (size_t i = 1; i < rows.size(); ++i) {
      // Only rows bound to no switch are sculpted; the others keep their class and wait for their
      // switch.
      if (rows[i].class_ == 0 || rows[i].dis_id != kNoSwitch) continue;
      const PassUse use = pass_use(world, pass, rows[i]);
      if (use == PassUse::none) continue;
      if (use == PassUse::populate) {
        populate_level(world, static_cast<uint16_t>(i), true);
      } else {
        lay_switch_chain(world, i);
      }
      // Retires the row, so that no later pass places it again.
      rows[i].class_ = 0;
    }
    // Runs once per pass even if the pass placed nothing, so the random sequence advances by this
    // step seven times whatever the level holds.
    step_world_rand(world.g);
    const StartMarker m = scratch_marker(world);
    // Gives seat 0 a view in the middle of the marker's cell for the handlers to work with: cell
    // 10 becomes 10 * 256 + 128 = 2688.
    world.g.seat_view.at(0) = SeatView{0, 0, static_cast<uint16_t>(m.x * 256 + 128), static_cast<uint16_t>(m.y * 256 + 128), 0, 0, 0};

    TickContext context;
    context.rule_options = world.rule_options;
    context.frame = world.vn2_turn;
    context.strict_retail = world.strict_retail;
    context.seat = 0;
    for (uint32_t sweep = 0; sweep < kSculptSweeps; ++sweep)
      if (!sculpt_sweep(world, context, states)) break;

    // Catches entities hidden outside their own turn, which the sweep skips and would otherwise
    // leave in the pool.
    for (size_t i = 1; i < world.g.ent.size(); ++i) {
      const Entity& e = world.g.ent[i];
      if (e.class64 != 0 && (e.flags & kEntHidden)) reap_hidden(world, static_cast<uint16_t>(i));
    }
    world.terrain_changed = 1;
  }
  // Sounds and seat 0's mail raised while sculpting are thrown away, so that they don't carry over
  // into play. The mail sits either on the entity that holds it or, without one, in the seat's own
  // record.
  world.g.sounds.clear();
  const SeatSlot holder = seat_mail_holder(world, 0);
  if (holder.ok) {
    Entity& v = thing(world.g, holder.slot);
    for (int k = 0; k < 6; ++k) v.mail(k) = MailSlot{};
  } else {
    world.g.player_mail.at(0) = SeatMail{};
  }
}

}  // namespace

const SculptStates& default_sculpt_states() {
  static const SculptStates states = make_default_states();
  return states;
}

void stamp_path_run(World& world, uint16_t slot) {
  const Entity& e = thing(world.g, slot);
  // Byte-wide cells wrap by themselves: a step of -1 from cell 0 leads to cell 255.
  auto x = static_cast<uint8_t>(e.x >> 8), y = static_cast<uint8_t>(e.y >> 8);
  const int32_t cells = e.f26;
  const auto sx = static_cast<int16_t>(e.f28), sy = static_cast<int16_t>(e.f30);
  TerrainPlanes& t = world.g.t;
  for (int32_t k = 0; k < cells; ++k) {
    const auto index = [](uint8_t cx, uint8_t cy) { return static_cast<size_t>(cy) << 8 | cx; };
    uint8_t& corner = t.angle.at(index(x, y));
    // Keeps the upper four bits and replaces only the class: 0xA5 becomes 0xA1.
    corner = static_cast<uint8_t>((corner & 0xF0u) | 1u);
    // A corner is shared by the cell at its own index and the neighbours to the left, above, and
    // both. Corner (0,0) therefore also touches cell (255,255).
    for (const auto& [cx, cy] : {std::pair{x, y}, std::pair{static_cast<uint8_t>(x - 1), y},
                                 std::pair{static_cast<uint8_t>(x - 1), static_cast<uint8_t>(y - 1)},
                                 std::pair{x, static_cast<uint8_t>(y - 1)}}) {
      if ((t.angle.at(index(cx, cy)) & kAngleLocked) == 0) t.type.at(index(cx, cy)) = kTilePending;
    }
    paint_terrain_kernel(world, x, y, 1, 1);
    x = static_cast<uint8_t>(x + sx);
    y = static_cast<uint8_t>(y + sy);
  }
}

std::array<StartMarker, 8> collect_start_markers(std::span<const LevelThing> things, GameId game) {
  std::array<StartMarker, 8> markers{};
  const bool last = fix_on(is_vn2(game) ? Fix::VN2_LAST_START_MARKER : Fix::VN1_LAST_START_MARKER);
  const auto is_marker = [](const LevelThing& t) { return t.class_ == kClassWizard && t.model >= 4 && t.model <= 11; };
  for (const LevelThing& t : things) {
    if (!is_marker(t)) continue;
    // Models 4 to 11 map to entries 0 to 7, so the filter above also keeps this index in range.
    StartMarker& m = markers[t.model - 4];
    const StartMarker here{1, static_cast<int16_t>(t.x), static_cast<int16_t>(t.y)};
    if (!last) {
      if (!m.present) m = here;
    } else if (t.dis_id == 0 || !m.present) {
      m = here;
    }
  }
  if (last) {
    for (const LevelThing& t : things)
      if (is_marker(t) && t.dis_id == 0) markers[t.model - 4] = {1, static_cast<int16_t>(t.x), static_cast<int16_t>(t.y)};
  }
  return markers;
}

World build_world_from_level(TerrainPlanes planes, std::span<const LevelThing> things, uint32_t seed,
                             BakedTables baked, Chassis chassis, GameId game, uint8_t night, uint8_t local_wizard,
                             const SculptStates& states) {
  const std::array<StartMarker, 8> markers = collect_start_markers(things, game);
  const bool vn2 = is_vn2(game);
  // Reads the slot count from chassis, so it has to come before chassis is moved away below.
  std::vector<LevelTableRow> table = build_level_table(things, chassis.level_table_slots, vn2 ? 0 : 1);
  EngineGlobals g = new_world_base(std::move(planes), std::move(baked), seed, std::move(chassis), game_verbs(game));
  if (vn2) g.recycle_rebuild = true;
  World world = new_world(game, std::move(g));
  world.table = std::move(table);
  if (!vn2) place_level_features(world);
  // Taken after the first game's features but before sculpting, which clears the rows it uses.
  world.table_as_built = world.table;
  // Needed before sculpt_level, which looks up its scratch view here.
  world.start_markers = markers;
  // Limited to 7 because wizard numbers index lists of eight.
  world.g.human_seat.at(0) = std::min<uint8_t>(local_wizard, 7);

  if (vn2) {
    world.g.vn2_night_shade = (night != 0 || !world.g.t.ceiling.empty()) ? 1 : 0;
    uint32_t allowed = 0;
    for (size_t i = 1; i < world.table.size(); ++i)
      if (world.table[i].class_ == kClassVn2Token && world.table[i].model <= 25) allowed |= 1u << world.table[i].model;
    world.g.stats.allowed_spells = allowed;
    sculpt_level(world, states);
  }

  // Comes after sculpting, so that these rows are placed on the finished terrain.
  dispatch_switch_items(world, 0, true);

  // Seat 0's vaskel is created here only for wizard 0, and in the second game it has to exist
  // before its starting spells are granted.
  if (world.g.human_seat[0] == 0) {
    if (vn2) {
      create_vn2_seat_vaskel(world, 0);
      grant_starting_spells(world, 0);
    } else {
      create_vn1_seat_vaskel(world, 0);
    }
  }
  if (vn2) world.delayed_rebuild_countdown = 2;
  request_seat_sound(world, 0, 14);
  return world;
}

}  // namespace ruv::sim
