/*
 * Finds what a shot runs into and moves smoke puffs. scan_shot_hits turns the shot's half width
 * into a cell radius, visits the map cells through walk_cells_around, follows each cell's entity
 * list by next20 and stops at the first candidate whose box overlaps. A human seat off its tile
 * record is tested by its position instead, at a moment of the walk that the fixes choose. The
 * first match wins, so cell order and list order are part of the result. The scans only read the
 * world; self_seize_check and tick_smoke_puff write to it.
 */
#include "sim/vn1/combat.hpp"

#include <algorithm>
#include <cstdlib>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"

namespace ruv::sim {

namespace {

// With the fix on, a word of 0x8000 or more is a negative half size: 0xFFFF counts as -1. Half
// sizes that sum to zero or less never overlap, since a distance is at least 0 and the tests are
// strict.
int32_t half_size(uint16_t word) {
  return fix_on(Fix::VN1_AABB_SIGNED_EXTENTS) ? int32_t{static_cast<int16_t>(word)} : int32_t{word};
}

// |a - b| of two 16-bit coordinates taken modulo 65536 as a two's complement number.
int32_t wrapped_distance(uint16_t a, uint16_t b) {
  // For a = 10 and b = 65530 the difference wraps to 16. Widening before abs lets -32768 become
  // 32768.
  return std::abs(int32_t{static_cast<int16_t>(static_cast<uint16_t>(a - b))});
}

int32_t box_centre_z(const Entity& e) { return int32_t{e.z} + int32_t{static_cast<int16_t>(e.f78)}; }

// Calls visit(cell) for each cell of cells_around in order until it returns true; true then.
// The search grid's rings are walked in place.
template <class Visit>
bool walk_cells_around(const World& world, uint16_t x, uint16_t y, int32_t r, bool capture_bound, Visit&& visit) {
  if (capture_bound || movement_verb(world) == 0) {
    // Adding 128 rounds to the nearest cell corner: x = 368 gives column 1, x = 400 gives 2, and x
    // = 65500 wraps to 0.
    const uint32_t column = ((uint32_t{x} + 128) >> 8) & 255u;
    const uint32_t row = ((uint32_t{y} + 128) >> 8) & 255u;
    const int32_t last = std::min(std::max(r, int32_t{0}), int32_t{31});
    const auto& rings = world.g.assets.rings;
    for (int32_t ring = 0; ring <= last; ++ring) {
      RUV_ASSERT(static_cast<size_t>(ring) < rings.size());
      const auto& offsets = rings[static_cast<size_t>(ring)];
      // The final offset of the last ring is not walked.
      const size_t count = ring == last && !offsets.empty() ? offsets.size() - 1 : offsets.size();
      for (size_t i = 0; i < count; ++i) {
        const RingOffset o = offsets[i];
        const uint32_t cell =
            cell_at(column + static_cast<uint32_t>(static_cast<uint8_t>(o.dx)), row + static_cast<uint32_t>(static_cast<uint8_t>(o.dy)));
        if (visit(cell)) return true;
      }
    }
    return false;
  }
  // The radius is at least 1, so r = 0 still visits nine cells. The base cell is cut down here,
  // not rounded as in the ring walk.
  const int32_t k = std::max(r, int32_t{1});
  const int32_t column = x >> 8, row = y >> 8;
  for (int32_t dy = -k; dy <= k; ++dy)
    for (int32_t dx = -k; dx <= k; ++dx)
      if (visit(cell_at(static_cast<uint32_t>(column + dx), static_cast<uint32_t>(row + dy)))) return true;
  return false;
}

}  // namespace

bool things_boxes_overlap(const World& world, uint16_t a, uint16_t b) {
  const Entity& ea = thing(world.g, a);
  const Entity& eb = thing(world.g, b);
  if (wrapped_distance(ea.x, eb.x) >= half_size(ea.f80) + half_size(eb.f80)) return false;
  if (wrapped_distance(ea.y, eb.y) >= half_size(ea.f82) + half_size(eb.f82)) return false;
  return std::abs(box_centre_z(ea) - box_centre_z(eb)) < half_size(ea.f84) + half_size(eb.f84);
}

bool thing_box_contains_point(const World& world, uint16_t slot, uint64_t point) {
  const Entity& e = thing(world.g, slot);
  const auto px = static_cast<uint16_t>(point);
  const auto py = static_cast<uint16_t>(point >> 16);
  const auto pz = static_cast<int16_t>(static_cast<uint16_t>(point >> 32));
  // In the first game the margin is 119, so a box with f80 = 128 takes points less than 247 away
  // on x.
  const int32_t margin = 119 + 2 * int32_t{movement_verb(world)};
  if (wrapped_distance(e.x, px) >= half_size(e.f80) + margin) return false;
  if (wrapped_distance(e.y, py) >= half_size(e.f82) + margin) return false;
  return std::abs(box_centre_z(e) - int32_t{pz} - 100) < half_size(e.f84) + 100;
}

// Keeps every offset, including the last one, which walk_cells_around leaves out of its final
// ring.
std::vector<uint32_t> collect_cell_indices(const std::vector<RingOffset>& offsets, uint8_t column, uint8_t row) {
  std::vector<uint32_t> cells;
  cells.reserve(offsets.size());
  for (const RingOffset o : offsets)
    cells.push_back(cell_at(uint32_t{column} + static_cast<uint8_t>(o.dx), uint32_t{row} + static_cast<uint8_t>(o.dy)));
  return cells;
}

// Uses the same walker as scan_shot_hits, so both follow one order; the visitor's constant false
// keeps the walk from ending early.
std::vector<uint32_t> cells_around(const World& world, uint16_t x, uint16_t y, int32_t r, bool capture_bound) {
  std::vector<uint32_t> cells;
  walk_cells_around(world, x, y, r, capture_bound, [&](uint32_t cell) {
    cells.push_back(cell);
    return false;
  });
  return cells;
}

ShotHit scan_shot_hits(const World& world, uint16_t shot, const TickContext& context) {
  const EngineGlobals& g = world.g;
  const Entity& s = thing(g, shot);
  const uint16_t owner = s.id24;
  const uint8_t hit_class = s.f66, hit_model = s.f67;
  const uint16_t sx = s.x, sy = s.y;
  // Rounds up to whole cells: a half width of 256 gives 1, 257 gives 2.
  const int32_t r = (int32_t{s.f80} + 255) / 256;
  const bool capture = context.strict_retail != 0;
  const bool first_game = movement_verb(world) == 0;
  const bool any_or_vaskel_model = hit_model == 0xFF || hit_model == 0;
  const bool class_allows_seat = hit_class == 0xFF || hit_class == kClassWizard;

  // The held seat: the first one not standing on its tile record.
  std::optional<uint8_t> held;
  const size_t seats = g.human_tag.size();
  for (size_t seat = 0; seat < seats; ++seat) {
    if (!seat_on_tile_record(world, static_cast<uint8_t>(seat))) {
      held = static_cast<uint8_t>(seat);
      break;
    }
  }
  // These defaults are never tested, because each use below first requires a held seat.
  uint64_t held_point = 0;
  uint32_t held_cell = kMapCells;
  if (held) {
    const SeatPoint p = seat_position(world, context, *held);
    held_point = pack_position({static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), p.z});
    held_cell = map_cell_of(p.x, p.y);
  }
  const auto seat_hit = [&] { return thing_box_contains_point(world, shot, held_point); };
  // With the window open the seat is tested when the walk reaches its cell. Otherwise it is tested
  // only after the whole walk found no entity, so an entity anywhere in range wins.
  const bool window_open = fix_on(Fix::PROBE_WINDOW_PLAYER) && (first_game || capture);
  const bool unfuse = fix_on(Fix::PROBE_ID_UNFUSE) && !first_game;
  const bool chain_rule = fix_on(Fix::PLAYER_CHAIN_SEAT) && first_game && any_or_vaskel_model;
  const bool cell_tail = fix_on(Fix::PLAYER_CELL_TAIL);

  // The id compared with the shot's owner. With the unfuse fix, the listed kinds answer with their
  // own slot, so a shot can hit them even when their id24 names its owner.
  const auto identity = [&](uint16_t slot, const Entity& e) -> uint16_t {
    if (!unfuse || e.id24 == slot) return e.id24;
    if (e.class64 == kClassVn2Token) return slot;
    if (e.class64 == kClassEffect && (e.model65 == 42 || e.model65 == 57)) return slot;
    if (e.class64 == kClassEffect && e.model65 == 78 && fix_on(Fix::MINE_SWALLOW)) return slot;
    return e.id24;
  };
  const auto candidate_hit = [&](uint16_t slot) {
    const Entity& e = thing(g, slot);
    // spawn_shot clears kEntMail, so a shot whose flag is still clear passes over itself in its
    // own cell list.
    if (identity(slot, e) == owner || (e.flags & kEntMail) == 0) return false;
    if (e.class64 == kClassVn2Cave && !capture) return false;
    if (hit_class != 0xFF && hit_class != e.class64) return false;
    if (hit_model != 0xFF && hit_model != e.model65) return false;
    return things_boxes_overlap(world, shot, slot);
  };
  // Whether entity e (0 = the chain's end) is where a seat stands in the chain.
  const auto seat_in_chain_at = [&](uint16_t e) {
    // A linked record marks the seat's place by its own slot; otherwise the stored next entry
    // does. A stored next of 0 matches the chain's end.
    for (size_t seat = 0; seat < seats; ++seat) {
      const uint16_t v = pinned_vaskel_slot(g, seat);
      const bool linked_vaskel = v != 0 && v < g.ent.size() && (g.ent[v].flags & kEntLinked) != 0 &&
                                 fix_on(Fix::HUMAN_SEAT_AT_RECORD);
      if (linked_vaskel) {
        if (e != 0 && e == v) return true;
      } else {
        RUV_ASSERT(seat < g.player_chain.size());
        if (e == g.player_chain[seat].next) return true;
      }
    }
    return false;
  };

  ShotHit result;
  const bool found = walk_cells_around(world, sx, sy, r, capture, [&](uint32_t cell) {
    bool seat_allowed = false, chain = false;
    if (window_open && held && cell == held_cell) {
      seat_allowed = g.human_tag[*held] != owner && class_allows_seat;
      if (seat_allowed) {
        if (chain_rule) {
          // If the stored chain cell is another one, the seat is tested before this cell's
          // entities, or after them with cell_tail on.
          chain = g.player_chain[*held].cell == cell;
          if (!chain && !cell_tail && seat_hit()) {
            result = {ShotHit::Kind::Seat, *held};
            return true;
          }
        } else {
          seat_allowed = any_or_vaskel_model;
          if (seat_allowed && !cell_tail && seat_hit()) {
            result = {ShotHit::Kind::Seat, *held};
            return true;
          }
        }
      }
    }
    RUV_ASSERT(cell < g.map_entity.size());
    uint16_t e = g.map_entity[cell];
    // A list read from a snapshot could loop: at most one pool's worth of entries.
    for (size_t steps = 0; steps <= g.ent.size(); ++steps) {
      // This test must come before the break on 0, or a seat standing at the chain's end would be
      // missed here.
      if (chain && seat_in_chain_at(e) && seat_hit()) {
        result = {ShotHit::Kind::Seat, *held};
        return true;
      }
      if (e == 0) break;
      if (candidate_hit(e)) {
        result = {ShotHit::Kind::Thing, e};
        return true;
      }
      e = thing(g, e).next20;
    }
    if (seat_allowed && (chain || cell_tail) && seat_hit()) {
      result = {ShotHit::Kind::Seat, *held};
      return true;
    }
    return false;
  });
  if (found) return result;
  if (!window_open && held && g.human_tag[*held] != owner && class_allows_seat && any_or_vaskel_model && seat_hit())
    return {ShotHit::Kind::Seat, *held};
  return {};
}

bool self_seize_check(World& world, uint16_t made, uint16_t caller) {
  if (made != caller) return false;
  if (!fix_on(Fix::VN1_SELF_SEIZE) || (movement_verb(world) & 1u) != 0) return false;
  Entity& e = thing(world.g, made);
  // An unlinked record only gets its position zeroed and enters no cell list. A linked one must
  // leave its old cell before it is placed at the origin.
  if ((e.flags & kEntLinked) == 0) {
    e.x = e.y = 0;
    e.z = 0;
    return true;
  }
  unlink_thing(world, made);
  if ((thing(world.g, made).flags & kEntLinked) == 0) place_thing(world, made, 0, 0, 0);
  return true;
}

void tick_smoke_puff(World& world, uint16_t puff, bool fading) {
  Entity& e = thing(world.g, puff);
  const int32_t life = e.act_life;
  e.act_life = static_cast<int32_t>(static_cast<uint32_t>(life) - 1u);
  // The test uses the life before the decrement, so a puff with life 2 moves on three ticks (2, 1,
  // 0) and is hidden on the fourth.
  if (life < 0) {
    e.flags |= kEntHidden;
    return;
  }
  const int32_t slowed = int32_t{e.f126} - 4;
  // The climb loses 4 a tick and is held to 64..128: 100 becomes 96, 66 becomes 64, and a slow
  // start of 51 is raised to 64.
  e.f126 = static_cast<int16_t>(std::min(slowed >= 65 ? slowed : int32_t{64}, int32_t{128}));
  auto z = static_cast<int16_t>(static_cast<uint16_t>(e.z + e.f126));
  const int32_t ground = terrain_height_at(world.g.t.height, e.x, e.y);
  if (z < ground) z = static_cast<int16_t>(ground);
  const int16_t old_timer = e.f26;
  e.f26 = static_cast<int16_t>(static_cast<uint16_t>(old_timer + 1));
  uint16_t x = e.x, y = e.y;
  // While the timer is at most 15 the puff drifts 30 units a tick along f30. From a timer of 0 the
  // sprite steps up on old values 1, 3 to 13, seven times in all.
  if (e.f26 <= 15) {
    const size_t h = e.f30 & 2047u;
    x = static_cast<uint16_t>(x + ((SIN_TABLE[h] * 30) >> 16));
    y = static_cast<uint16_t>(y - ((COS_TABLE[h] * 30) >> 16));
    if ((old_timer & 1) != 0) ++e.type86;
  }
  // act_life runs from 5 to -1 over the last seven moving ticks, each taking one sprite step back.
  // Without fading the sprite stops at 67.
  if (e.act_life <= 5 && (fading || e.type86 > 67)) --e.type86;
  move_thing(world, puff, x, y, z);
}

}  // namespace ruv::sim
