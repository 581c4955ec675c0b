/*
 * Tests positions against the boxes of switch entities and brings the level-table rows bound to a
 * switch's key to life. The two re-arm functions share one pattern on f26: at 0 they try the seats
 * in order, and a press dispatches the key and sets f26 to 10; above 0 they only count down, and
 * only while nobody holds the switch. fire_switch_rows uses f26 for its own delay once the
 * creature groups are empty. Each of these paths ends in dispatch_switch_items, after which the
 * switch entity is looked up again by index.
 */
#include "sim/engine/switches.hpp"

#include <algorithm>
#include <cstdio>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/population.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"

namespace ruv::sim {

namespace {

constexpr uint8_t kSwitchSound = 41;

// |a - b| as the rules take it: the 16-bit difference read as signed, its absolute value unsigned.
uint32_t apart(uint16_t a, uint16_t b) {
  // The difference wraps at 16 bits, so points on both sides of the map's edge are close: 2 and
  // 65534 give 4 in either order.
  const auto d = static_cast<int16_t>(static_cast<uint16_t>(a - b));
  return static_cast<uint16_t>(d < 0 ? -d : d);
}

// Kept apart because a miss in x or y means outside whatever the height says.
struct BoxTest {
  bool xy = false;
  bool z = false;
};

BoxTest switch_box_test(const World& world, const Entity& s, SeatPoint p) {
  uint32_t margin = 119;
  if (is_vn2(world.game) && fix_on(Fix::VN2_TRIGGER_UF)) margin = 121;
  BoxTest t;
  t.xy = apart(p.x, s.x) < margin + s.f80 && apart(p.y, s.y) < margin + s.f82;
  // The height window is centred 100 below z + f78 and reaches f84 + 100 each way, both ends
  // excluded. With z 500, f78 0 and f84 50 the centre is 400, and heights 251 to 549 pass.
  const int32_t h = int32_t{s.z} + static_cast<int16_t>(s.f78) - 100;
  const int32_t dz = int32_t{p.z} - h;
  t.z = static_cast<uint32_t>(dz < 0 ? -dz : dz) < uint32_t{s.f84} + 100u;
  return t;
}

// z is the base of the height window in switch_box_test, so this moves the window to the terrain
// height now under the switch.
void ground_switch(World& world, uint16_t sw) {
  Entity& s = thing(world.g, sw);
  s.z = static_cast<int16_t>(terrain_height_at(world.g.t.height, s.x, s.y));
}

// A group without a chain slice counts as empty, the same as a slice of no entries.
bool mob_group_empty(const EngineGlobals& g, size_t group) {
  const std::optional<std::span<const uint16_t>> chain = mob_chain_slice(g.mob_chains, group);
  return !chain || chain->empty();
}

}  // namespace

std::optional<uint16_t> spawn_class11_thing(World& world, uint8_t model, uint16_t x, uint16_t y, int16_t z) {
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassSwitch;
  e.model65 = model;
  e.f70 = model;
  // 0 is the armed state for the re-arm functions and the not yet started countdown for
  // fire_switch_rows.
  e.f26 = 0;
  e.flags = (e.flags & ~kEntMail) | kEntLevelBuilt;
  e.x = x;
  e.y = y;
  e.z = z;
  e.act_life = static_cast<int32_t>(e.max_life);
  return slot;
}

bool point_in_switch_box(const World& world, uint16_t sw, bool want, SeatPoint p) {
  const Entity& s = thing(world.g, sw);
  // trigger_off disables only the point test; the rivals' boxes below are still tried.
  if (world.trigger_off == 0) {
    const BoxTest t = switch_box_test(world, s, p);
    if (!t.xy) {
      if (!want) return true;
    } else if (t.z == want) {
      return true;
    }
  }
  if (!fix_on(Fix::VN1_SWITCH_REARM_PLAYER_TABLE)) return false;
  for (const RivalVn1& rival : world.rivals) {
    const uint16_t w = rival.wizard;
    if (w == 0 || w >= world.g.ent.size()) continue;
    // One rival in the wanted state is enough, so with want false a single rival outside the box
    // gives true even if another stands inside.
    if (things_boxes_overlap(world, sw, w) == want) return true;
  }
  return false;
}

bool switch_pressed_by(World& world, uint8_t seat, uint16_t sw, SeatPoint p, bool want) {
  if ((thing(world.g, sw).f63 & 7u) != 0) return false;
  if (seat_alive_at_head(world, seat) && world.trigger_off == 0) {
    // With the fix on and the wizard chain's cursor at 0 no press counts, and the switch is only
    // grounded.
    const bool roster_blank = world.g.wiz_chain.cursor == 0 && fix_on(Fix::TRIGGER_ROSTER_BLANK);
    if (!roster_blank) {
      const BoxTest t = switch_box_test(world, thing(world.g, sw), p);
      // Outside means missing in x and y, or being within them at the wrong height; inside needs
      // both tests to pass.
      if ((!t.xy && !want) || (t.xy && t.z == want)) {
        request_seat_sound(world, seat, kSwitchSound);
        return true;
      }
    }
  }
  ground_switch(world, sw);
  return false;
}

void fire_switch_rows(World& world, uint16_t sw, uint8_t mode, uint8_t group) {
  if (mode == 1) {
    // If a group fills again during the countdown, this return leaves f26 as it is: the countdown
    // pauses and does not restart.
    if (!mob_group_empty(world.g, group)) return;
  } else {
    for (size_t n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16})
      if (!mob_group_empty(world.g, n)) return;
  }
  Entity& s = thing(world.g, sw);
  // The first call with empty groups sets 16, the next fifteen bring it down to 1, and the one
  // after that fires.
  if (s.f26 == 0) {
    s.f26 = 16;
  } else if (s.f26 == 1) {
    request_sound_at_thing(world, kSwitchSound, sw);
    dispatch_switch_items(world, thing(world.g, sw).id24, true);
    thing(world.g, sw).flags |= kEntHidden;
  } else {
    s.f26 = static_cast<int16_t>(s.f26 - 1);
  }
}

bool vn2_point_in_switch_box(const World& world, uint16_t sw, bool want, uint16_t x, uint16_t y) {
  const Entity& s = thing(world.g, sw);
  if (world.trigger_off == 0) {
    const auto& sizes = world.g.assets.vn2_sprite_sizes;
    // Half the first extent of sprite 44 widens the box, so an extent of 90 adds 45 on each side;
    // with a table too short to hold that sprite the margin is 0.
    const uint32_t m = sizes.size() >= 45 ? uint32_t{sizes[44].first} >> 1 : 0u;
    const bool inside = apart(x, s.x) < uint32_t{s.f80} + m && apart(y, s.y) < uint32_t{s.f82} + m;
    if (inside == want) return true;
  }
  if (!fix_on(Fix::VN2_SWITCH_REARM_PLAYER_TABLE)) return false;
  for (const RivalVn2& rival : world.vn2_rivals) {
    const uint16_t w = rival.wizard;
    if (w == 0 || w >= world.g.ent.size()) continue;
    const Entity& e = thing(world.g, w);
    // Two boxes overlap when the centres are closer than the sum of their half extents on both
    // axes; the sprite margin plays no part here.
    const bool overlap = apart(e.x, s.x) < uint32_t{s.f80} + e.f80 && apart(e.y, s.y) < uint32_t{s.f82} + e.f82;
    if (overlap == want) return true;
  }
  return false;
}

bool vn2_switch_pressed_by(World& world, uint8_t seat, uint16_t sw, bool want, uint32_t point) {
  if ((thing(world.g, sw).f63 & 7u) != 0) return false;
  bool fired = false;
  // With the fix on, a seat that fails seat_alive_at_head cannot press; with it off, this
  // condition is not asked.
  const bool can = !fix_on(Fix::VN2_SWITCH_DEAD_VASKEL) || seat_alive_at_head(world, seat);
  if (can && world.trigger_off != 1) {
    const Entity& s = thing(world.g, sw);
    const auto& sizes = world.g.assets.vn2_sprite_sizes;
    const uint32_t e = sizes.size() >= 45 ? uint32_t{sizes[44].first} >> 1 : 0u;
    const auto x = static_cast<uint16_t>(point & 0xFFFFu);
    const auto y = static_cast<uint16_t>(point >> 16);
    const bool inside = apart(x, s.x) < e + s.f80 && apart(y, s.y) < e + s.f82;
    if (inside == want) {
      // Models below 4 fire as well, but without the sound.
      if (s.model65 >= 4) request_seat_sound(world, seat, kSwitchSound);
      fired = true;
    }
  }
  if (!fired) ground_switch(world, sw);
  const Entity& s = thing(world.g, sw);
  // The latch is rewritten for each seat tested, so after a round without a press it holds the
  // last seat's result; a press clears armed and mark but leaves value. The stored y is
  // sign-extended, so 0xFFF0 becomes 0xFFFFFFF0.
  if (fix_on(Fix::M27_V34_SWITCH_RESIDUE) && s.f70 <= 3) {
    M27V34Slot& latch = world.g.m27_v34_slot;
    if (!fired) {
      latch.armed = 1;
      latch.value = static_cast<uint32_t>(int32_t{static_cast<int16_t>(s.y)});
      latch.mark = 1;
    } else {
      latch.armed = 0;
      latch.mark = 0;
    }
    latch.saved_armed = 0;
    latch.pending = 0;
  }
  return fired;
}

void dispatch_switch_items(World& world, uint16_t fire, bool one_shot) {
  for (StageVarRow& row : world.vn2_stagevars.rows)
    if (row.kind == 7 && row.argument == fire) row.flags |= 0x18;

  LevelStats& stats = world.g.stats;
  // Key 0 starts the census over, so the old counts must be cleared first. A first-game world is
  // counted here from the whole table, whatever key its rows have; in the second game creatures
  // are counted in the loop below as their rows fire.
  if (fire == 0) {
    stats.creature_total = 0;
    stats.census_spells.fill(0);
    stats.recompute_spells = 1;
    if (!is_vn2(world.game)) {
      for (size_t i = 1; i < world.table.size(); ++i) {
        const LevelTableRow& row = world.table[i];
        if (row.class_ == kClassCreature && row.model != 9 && !(row.model >= 12 && row.model <= 15))
          ++stats.creature_total;
        if (row.class_ == kClassVn1Spell && row.model <= 100) census_spell_add(stats, row.model);
      }
    }
  }

  const auto seats = static_cast<uint8_t>(seat_count(world));
  const std::vector<uint16_t> keep =
      is_vn2(world.game) ? collect_vn2_seat_vaskels(world, 0, seats) : collect_vn1_seat_vaskels(world, 0, seats);
  // Both lists must be rebuilt before the loop, so that the rows are populated from the current
  // state of the pool.
  rebuild_free_lists(world, keep);
  rebuild_recycle_list(world.g, is_vn2(world.game) ? 0x20000u : 0x20400u);

  const bool trace = dis_trace();
  const size_t n = world.table.size();
  if (trace) {
    size_t count = 0;
    for (size_t i = 1; i < n; ++i)
      if (world.table[i].class_ != 0 && world.table[i].dis_id == fire) ++count;
    std::fprintf(stderr, "[dis-fire t=%llu fire=%u one_shot=%d rows=%zu]\n",
                 static_cast<unsigned long long>(trace_tick()), unsigned{fire}, one_shot ? 1 : 0, count);
  }
  for (size_t i = 1; i < n; ++i) {
    // This is a copy, so using up a row has to write to world.table itself. Class 0 is what makes
    // later dispatches pass over it.
    const LevelTableRow row = world.table[i];
    if (row.class_ == 0 || row.dis_id != fire) continue;
    if (trace)
      std::fprintf(stderr, "[dis t=%llu fire=%u one_shot=%d] row %zu class %u model %u at (%u,%u) tag %u\n",
                   static_cast<unsigned long long>(trace_tick()), unsigned{fire}, one_shot ? 1 : 0, i,
                   unsigned{row.class_}, unsigned{row.model}, unsigned{row.x}, unsigned{row.y}, unsigned{row.swi_id});
    // Models 12 to 15 and 22 are left out of the creature total.
    if (is_vn2(world.game) && row.class_ == kClassCreature && (row.model < 12 || (row.model >= 16 && row.model != 22)))
      ++stats.creature_total;
    populate_level(world, static_cast<uint16_t>(i), false);
    if (one_shot) world.table[i].class_ = 0;
  }
  world.g.vn2_recycle.clear();

  for (StageVarRow& row : world.vn2_stagevars.rows) {
    const uint8_t kind = row.kind;
    uint8_t& mode = row.flags;
    // Where bits 0x02 and 0x04 are both set, only 0x02 stays: 0x1E becomes 0x1A. The 0x18 set at
    // the start belongs to kind 7 and is not touched here.
    if ((kind == 3 || kind == 4 || kind == 5 || kind == 8 || kind == 9) && (mode & 0x06) == 0x06) mode &= ~0x04;
  }
}

void rearm_switch(World& world, uint16_t sw, bool want, std::span<const SwitchSeatRow> rows) {
  if (thing(world.g, sw).f26 != 0) {
    bool held = false;
    for (const SwitchSeatRow& row : rows) {
      // The two forms differ for want false. With the point inside and one rival outside, asking
      // for want directly finds that rival and holds the switch; asking for "inside" and comparing
      // stops at the point and does not.
      held = fix_on(Fix::VN2_SWITCH_REARM_POLARITY)
                 ? vn2_point_in_switch_box(world, sw, want, row.point.x, row.point.y)
                 : vn2_point_in_switch_box(world, sw, true, row.point.x, row.point.y) == want;
      if (held) break;
    }
    Entity& s = thing(world.g, sw);
    // Only calls in which no row holds the switch count, so it takes ten such calls to get from 10
    // back to armed.
    if (!held) s.f26 = static_cast<int16_t>(s.f26 - 1);
    if (fix_on(Fix::M27_V34_SWITCH_RESIDUE)) {
      M27V34Slot& latch = world.g.m27_v34_slot;
      latch.armed = 1;
      latch.value = 0x0025090D;
      latch.saved_armed = 0;
      latch.pending = 0;
      latch.mark = 1;
    }
    return;
  }
  for (const SwitchSeatRow& row : rows) {
    // x goes into the low half and y into the high half, as vn2_switch_pressed_by unpacks them: x
    // 0x0102 and y 0x0304 give 0x03040102.
    const uint32_t point = uint32_t{row.point.x} | uint32_t{row.point.y} << 16;
    if (vn2_switch_pressed_by(world, row.seat, sw, want, point)) {
      // Not one-shot: the rows stay in the table and fire again at the next press after the
      // re-arm. The first seat that presses ends the loop, so one call dispatches at most once.
      dispatch_switch_items(world, thing(world.g, sw).id24, false);
      thing(world.g, sw).f26 = 10;
      return;
    }
  }
}

// The same cycle as rearm_switch, but with the box tests that also check height, and without
// touching the latch.
void rearm_switch_polarity(World& world, uint16_t sw, std::span<const SwitchSeatRow> rows, bool want) {
  if (thing(world.g, sw).f26 != 0) {
    bool held = false;
    for (const SwitchSeatRow& row : rows) {
      held = fix_on(Fix::VN2_SWITCH_REARM_POLARITY) ? point_in_switch_box(world, sw, want, row.point)
                                                    : point_in_switch_box(world, sw, true, row.point) == want;
      if (held) break;
    }
    Entity& s = thing(world.g, sw);
    if (!held) s.f26 = static_cast<int16_t>(s.f26 - 1);
    return;
  }
  for (const SwitchSeatRow& row : rows) {
    if (switch_pressed_by(world, row.seat, sw, row.point, want)) {
      dispatch_switch_items(world, thing(world.g, sw).id24, false);
      thing(world.g, sw).f26 = 10;
      return;
    }
  }
}

// Skips the box test, countdown and sound. The rows are used up, so firing the same key again does
// not populate them a second time.
void fire_level_switch(World& world, uint16_t key) { dispatch_switch_items(world, key, true); }

}  // namespace ruv::sim
