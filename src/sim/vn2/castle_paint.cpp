/*
 * Raises the ground under a growing castle and runs the turret pieces that stand on it. A painter
 * entity counts down in f26 and shifts the cells of its shape toward their target heights,
 * crushing what stands there if flagged to, then marks its owner as finished and hides itself.
 * Pieces are laid by rebuild_castle_pieces as a chain that starts at the castle's f54 and links
 * back through f52, and the old chain is freed before a new one is built. A piece then steps
 * through the states in f71: wait, scan for a target, rise, roll a shot, fire a volley, and wait
 * again. Its scan result in f28 is resolved to a position anew for each shot.
 */
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "platform/diag.hpp"
#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/tables.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn2/castle.hpp"
#include "sim/vn2/latch.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/terrain_paint.hpp"
#include "sim/vn2/tokens.hpp"

namespace ruv::sim {
namespace {

constexpr std::array<uint8_t, 14> kPainterAutotiles{0, 37, 38, 44, 45, 46, 47, 81, 83, 104, 105, 109, 114, 116};

// Cells of these types, like cells at height 0, are reset and marked for repainting before
// paint_castle_growth moves their height.
bool painter_autotile(uint8_t tile) {
  return std::find(kPainterAutotiles.begin(), kPainterAutotiles.end(), tile) != kPainterAutotiles.end();
}

// Marks the cell and its three neighbours toward lower x and y. Coordinates wrap at 256, so a cell
// at x = 0 also marks x = 255.
void painter_mark_for_repaint(World& world, uint8_t x, uint8_t y) {
  for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{-1, 0}, std::pair{-1, -1}, std::pair{0, -1}})
    world.g.t.type[size_t{narrow_u8(y + dy)} << 8 | narrow_u8(x + dx)] = 1;
}

// Signals the owner that painting is done. With the fix on, a balloon (model 3) takes the signal
// in f46, a castle in f59, and other models of that class get none; without it f59 is written
// whatever the owner is.
void painter_home(Entity& m) {
  if (!fix_on(Fix::VN2_CLASS3_2E_HOME) || m.class64 != kClassWizard) {
    m.f59 = 2;
  } else if (m.model65 == 3) {
    m.f46 = 2;
  } else if (m.model65 == 2) {
    m.f59 = 2;
  }
}

// Cell offsets from the shape's corner of lowest x and y. For tiers 6 and 7 they form a three by
// three grid with a step of 21 cells and no piece in the centre.
struct PieceSpot {
  uint8_t dx, dy;
};
std::vector<PieceSpot> piece_layout(int32_t tier) {
  switch (tier) {
    case 1: return {{4, 4}};
    case 2: case 3: return {{3, 3}, {17, 3}, {3, 17}, {17, 17}};
    case 4: case 5: return {{3, 3}, {31, 3}, {3, 31}, {31, 31}};
    case 6: case 7: return {{3, 3}, {24, 3}, {45, 3}, {3, 24}, {45, 24}, {3, 45}, {24, 45}, {45, 45}};
    default: return {};
  }
}

}  // namespace

// ---- Painter ----

std::optional<uint16_t> spawn_castle_painter(World& world, uint64_t position, int32_t tier) {
  const auto slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& p = thing(world.g, *slot);
  p.class64 = kClassEffect;
  p.model65 = 42;
  p.f70 = 44;
  p.max_life = 0;
  p.act_life = 0;
  p.flags = (p.flags & ~(kEntLevelBuilt | kEntMail)) | kEntLevelBuilt;
  // A nonzero f59 makes the painter linger for 25 ticks after the last height step; zero would
  // make it finish on the next one.
  p.f59 = 1;
  // The tier is cut to a byte here, but the box below uses the full value. Tier 1200 is stored as
  // 176, which paint_castle_growth then maps to a row of its own choosing.
  p.f71 = narrow_u8(tier);
  p.x = static_cast<uint16_t>(position);
  p.y = static_cast<uint16_t>(position >> 16);
  p.z = static_cast<int16_t>(static_cast<uint16_t>(position >> 32));
  p.f78 = 0;
  p.f84 = 0x0100;
  uint32_t w = 0, h = 0;
  const auto& rows = world.g.assets.castle_shapes;
  if (tier >= 0 && static_cast<uint64_t>(tier) < rows.size()) {
    w = rows[static_cast<size_t>(tier)].width;
    h = rows[static_cast<size_t>(tier)].height;
  } else if (tier == 1200 && fix_on(Fix::VN2_PAINTER_OOB_RESIDUE)) {
    w = 38;
    h = 18;
  }
  // Half the shape in world units, at 256 per cell, plus two and a half cells of margin: a width
  // of 38 gives 38 * 128 + 640 = 5504.
  p.f80 = narrow_u16(w * 128 + 640);
  p.f82 = narrow_u16(h * 128 + 640);
  return slot;
}

std::optional<uint16_t> spawn_owned_castle_painter(World& world, uint64_t position, int32_t tier, uint16_t owner) {
  const auto slot = spawn_castle_painter(world, position, tier);
  if (slot) thing(world.g, *slot).id24 = owner;
  return slot;
}

namespace {

enum class CrushVerdict : uint8_t { spared_owner, spared_protected, purged, soft_kill, ignored };

// Ownership is tested first, so the owner's own creatures and scenery are spared whatever their
// model. Model 25 is protected only in state 200. The trace and the crush both use this function
// and so agree.
CrushVerdict crush_verdict_of(const Entity& e, uint16_t owner) {
  if (e.id24 == owner) return CrushVerdict::spared_owner;
  if (e.class64 == kClassCreature) {
    const uint8_t m = e.model65;
    const bool spared =
        m == 6 || m == 8 || m == 10 || m == 16 || m == 22 || m == 23 || m == 27 || (m == 25 && e.f70 == 200);
    return spared ? CrushVerdict::spared_protected : CrushVerdict::purged;
  }
  return e.class64 == kClassScenery ? CrushVerdict::soft_kill : CrushVerdict::ignored;
}

const char* crush_word(CrushVerdict v) {
  switch (v) {
    case CrushVerdict::spared_owner: return "spared-owner";
    case CrushVerdict::spared_protected: return "spared-protected";
    case CrushVerdict::purged: return "PURGED";
    case CrushVerdict::soft_kill: return "SOFT-KILL";
    case CrushVerdict::ignored: break;
  }
  return "ignored";
}

// The CRUSH line: the cell's first 32 entities with their life before the crush and its verdict.
void trace_crush(const EngineGlobals& g, uint16_t cell, uint16_t owner) {
  std::string line = "CRUSH t=" + std::to_string(trace_tick()) + " tile=(" + std::to_string(cell & 255u) + "," +
                     std::to_string(cell >> 8) + ") owner=" + std::to_string(owner) + " chain=[";
  uint16_t at = g.map_entity[cell];
  for (size_t steps = 0; at != 0 && at < g.ent.size() && steps < 32; ++steps) {
    const Entity& e = g.ent[at];
    line += std::to_string(at) + "(" + std::to_string(e.class64) + "," + std::to_string(e.model65) + ")id" +
            std::to_string(e.id24) + " life" + std::to_string(e.act_life) + " " + crush_word(crush_verdict_of(e, owner)) +
            "; ";
    at = e.next20;
  }
  platform::trace_line(line + "]");
}

}  // namespace

void crush_verdict(World& world, uint16_t cell, uint16_t owner) {
  EngineGlobals& g = world.g;
  // The trace must come first, because the crush overwrites the life values it prints.
  if (in_trace_window(crush_trace())) trace_crush(g, cell, owner);
  uint16_t at = g.map_entity[cell];
  // A cell list is walked at most once round the pool (a broken list from outside cannot loop).
  for (size_t steps = 0; at != 0 && at < g.ent.size() && steps < g.ent.size(); ++steps) {
    Entity& e = g.ent[at];
    const uint16_t next = e.next20;
    switch (crush_verdict_of(e, owner)) {
      // The life is set negative and the owner is entered as the killer in pending_kills as well
      // as on the entity. Scenery below is merely hidden and credits nobody.
      case CrushVerdict::purged:
        e.act_life = -1;
        e.f38 = owner;
        set_small_pair_map(g.stats.pending_kills, at, owner);
        if (fix_on(Fix::CLEAR_TILE_ATTACKER_STAMP))
          e.f40 = owner;
        else
          e.f36 = owner;
        break;
      case CrushVerdict::soft_kill:
        e.flags |= kEntHidden;
        break;
      default:
        break;
    }
    at = next;
  }
}

bool paint_castle_growth(World& world, uint16_t painter, bool clamp) {
  EngineGlobals& g = world.g;
  TerrainPlanes& t = g.t;
  Entity& p = thing(g, painter);
  // The first call starts the count at 19, so the painting ticks run with n = 18 down to 1. The
  // tick with n = 0 sets the count negative, and it then climbs back to 0, where the painter ends.
  // With f59 = 1 that is the 44th call.
  if ((p.flags & kCastleColoured) == 0) {
    p.flags |= kCastleColoured;
    p.f26 = 19;
  }
  const uint16_t m = p.id24 != 0 && p.id24 < g.ent.size() ? p.id24 : 0;
  const int64_t rows = static_cast<int64_t>(g.assets.castle_shapes.size());
  int64_t row_index = 0;
  // The two readings differ for a stored byte such as 176: as a signed byte it is -80 and falls
  // back to row 0, while the other branch limits it to row 7.
  if (fix_on(Fix::VN2_PAINTER_ROW_VERBATIM)) {
    const auto r = static_cast<int8_t>(p.f71);
    row_index = r < 0 || r >= rows ? 0 : r;
  } else {
    row_index = std::min<int64_t>(p.f71, 7);
  }
  const auto row = vn2_shape_row(world, row_index);
  // Without a usable row the painter ends at once, and the owner is not given the finished signal.
  if (!row) {
    p.flags |= kEntHidden;
    return false;
  }
  const uint32_t w = row->width, h = row->height;
  // The position is rounded to the nearest cell and then moved back by half the shape: x = 0x1080
  // rounds to cell 17, and a width of 9 puts the left edge at 13.
  const uint8_t bx = narrow_u8(((p.x + 128) >> 8) - w / 2);
  const uint8_t by = narrow_u8(((p.y + 128) >> 8) - h / 2);
  const bool cave = !t.ceiling.empty();
  if (p.f26 <= 0) {
    p.f26 = narrow_i16(p.f26 + 1);
    if (p.f26 != 0) return false;
    // Bit 0x80 stands in for bit 0x08 once painting is over: an angle of 0x09 becomes 0x81. The
    // step with n = 1 makes the opposite swap, so a later painter on the same ground finds the bit
    // where it expects it.
    if (!cave && w != 0 && h != 0) {
      for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i) {
          uint8_t& a = t.angle[size_t{narrow_u8(by + j)} << 8 | narrow_u8(bx + i)];
          if ((a & 0x08) != 0) a = static_cast<uint8_t>((a & 0x77) | 0x80);
        }
    }
    if (m != 0 && (g.ent[m].flags & kEntHidden) == 0) painter_home(g.ent[m]);
    thing(g, painter).flags |= kEntHidden;
    return true;
  }
  p.f26 = narrow_i16(p.f26 - 1);
  const int32_t n = p.f26;
  if (n == 0) {
    p.f26 = p.f59 == 0 ? -1 : -25;
    return false;
  }
  // The count has already gone down when a busy owner holds painting back. Later ticks divide what
  // is left by a smaller n and so catch up.
  if (m != 0 && g.ent[m].f50 != 0) return false;
  const int32_t base = p.z >> 5;
  // Cell types are painted at n = 14, 7 and 1, while heights move on every painting tick.
  const bool types = n % 7 == 0 || n == 1;
  const uint16_t owner = m != 0 ? g.ent[m].id24 : p.id24;
  const bool crush = (p.flags & kPainterCrush) != 0;
  const bool paint_first = fix_on(Fix::VN2_PAINTER_PAINT_FIRST);
  std::vector<int32_t> delta(size_t{w} * h, 0);
  struct Deferred {
    uint8_t x, y, type;
  };
  std::vector<Deferred> deferred;
  // Tiers are layered from the lowest up, each centred on the full shape, so for a given cell the
  // highest tier with a height decides the target. Row 0 leaves the loop empty and the deltas at
  // zero.
  for (int64_t tier = 1; tier <= row_index; ++tier) {
    const auto pr = vn2_shape_row(world, tier);
    if (!pr) continue;
    const int32_t ox = static_cast<int32_t>(w / 2) - pr->width / 2;
    const int32_t oy = static_cast<int32_t>(h / 2) - pr->height / 2;
    for (uint32_t j = 0; j < pr->height; ++j)
      for (uint32_t i = 0; i < pr->width; ++i) {
        const uint8_t cx = narrow_u8(bx + ox + static_cast<int32_t>(i));
        const uint8_t cy = narrow_u8(by + oy + static_cast<int32_t>(j));
        const size_t idx = size_t{cy} << 8 | cx;
        // The crush runs before the pair is read, so it also covers positions whose pair marks no
        // cell.
        if (crush) crush_verdict(world, static_cast<uint16_t>(idx), owner);
        const auto [a, b] = vn2_shape_pair(world, *pr, i, j);
        const int32_t fx = ox + static_cast<int32_t>(i), fy = oy + static_cast<int32_t>(j);
        if (b != 255 && fx >= 0 && fy >= 0 && fx < static_cast<int32_t>(w) && fy < static_cast<int32_t>(h)) {
          int32_t target = b + base;
          if (clamp) target = std::clamp(target, 0, 255);
          delta[static_cast<size_t>(fy) * w + static_cast<size_t>(fx)] = target - t.height[idx];
        }
        if (types && a != 255) {
          if (paint_first)
            paint_cell_type(world, 7, cx, cy, a, narrow_u8(n % 7));
          else
            deferred.push_back({cx, cy, a});
        }
      }
  }
  for (uint32_t j = 0; j < h; ++j)
    for (uint32_t i = 0; i < w; ++i) {
      const uint8_t cx = narrow_u8(bx + i), cy = narrow_u8(by + j);
      const size_t idx = size_t{cy} << 8 | cx;
      const int32_t d = delta[size_t{j} * w + i];
      if (d != 0) {
        if (t.height[idx] == 0 || painter_autotile(t.type[idx])) {
          t.angle[idx] = static_cast<uint8_t>((t.angle[idx] & 0xF8) | 1);
          painter_mark_for_repaint(world, cx, cy);
          paint_terrain_kernel(world, cx, cy, 1, 1);
        }
        // Dividing by the ticks left ends exactly on target at n = 1. A difference of 36 moves by
        // 2 on each of the 18 ticks; a difference of 10 stays put until n = 10 and then moves by 1
        // a tick.
        t.height[idx] = narrow_u8(t.height[idx] + d / n);
        if (n == 1 && (t.angle[idx] & 0x80) != 0) {
          t.angle[idx] = static_cast<uint8_t>(t.angle[idx] & 0x7F);
          if (!cave) t.angle[idx] = static_cast<uint8_t>(t.angle[idx] | 0x08);
        }
      }
      if (cave) {
        // The ceiling rises when it is below c; every cell is sealed, risen or not.
        const int32_t c = std::min(std::max<int32_t>(t.height[idx], base), 155) + 100;
        if (t.ceiling[idx] < c) t.ceiling[idx] = narrow_u8(t.ceiling[idx] + (c - t.ceiling[idx]) / n);
        if (t.height[idx] < t.ceiling[idx]) {
          t.angle[idx] = static_cast<uint8_t>(t.angle[idx] & ~0x08);
        } else {
          t.ceiling[idx] = narrow_u8(t.height[idx] - 1);
          t.angle[idx] = static_cast<uint8_t>(t.angle[idx] | 0x08);
        }
      } else if (n == 2) {
        // Bit 0x08 is cleared over the whole shape one tick before the end, and the n = 1 step
        // sets it again on the cells that carried 0x80 and still had to move.
        t.angle[idx] = static_cast<uint8_t>(t.angle[idx] & ~0x08);
      }
    }
  // Deferred types go on after the heights have moved. The list keeps tier order, so where tiers
  // overlap the highest one is painted last.
  for (const Deferred& d : deferred) paint_cell_type(world, 7, d.x, d.y, d.type, narrow_u8(n % 7));
  return true;
}

// ---- Pieces ----

void clear_castle_piece_chain(World& world, uint16_t castle) {
  EngineGlobals& g = world.g;
  uint16_t at = thing(g, castle).f54;
  // Links point backward, so the successor is the piece whose f52 names the current slot. The walk
  // stops at a slot that is already free, and the limit of 64 ends it if the links form a loop.
  for (int freed = 0; at != 0 && at < g.ent.size() && g.ent[at].class64 != 0 && freed < 64; ++freed) {
    uint16_t next = 0;
    for (size_t i = 1; i < g.ent.size(); ++i) {
      const Entity& e = g.ent[i];
      if (i != at && e.class64 == kClassEffect && e.model65 == 79 && e.f52 == at) {
        next = static_cast<uint16_t>(i);
        break;
      }
    }
    free_thing_slot(world, at);
    at = next;
  }
  thing(g, castle).f54 = 0;
}

void rebuild_castle_pieces(World& world, uint16_t castle) {
  clear_castle_piece_chain(world, castle);
  const Entity& c = thing(world.g, castle);
  if (c.id24 == 0 || c.f26 <= 0) return;
  const int32_t t = std::min<int32_t>(c.f26, 7);
  const CastleLadderRegister* reg = find_ladder_row(world, c.id24);
  if (reg == nullptr) return;
  // The highest tier at or below the castle's own with a recorded kind supplies both kind and
  // layout. At tier 5 with kinds 1, 0, 2, 0, 0 the search stops at tier 3 with kind 2.
  int32_t e = t;
  uint8_t kind = 0;
  for (; e >= 1; --e) {
    kind = reg->kind[static_cast<size_t>(e - 1)];
    if (kind != 0) break;
  }
  if (e < 1) return;
  const auto row = vn2_shape_row(world, e);
  if (!row) return;
  const bool seed = fix_on(Fix::VN2_PIECE_BURST_SEED);
  const bool frames = fix_on(Fix::VN2_FRAMES89);
  uint16_t prev = castle;
  for (const PieceSpot& s : piece_layout(e)) {
    const auto slot = alloc_thing_slot(world);
    // When the pool is full the pieces made so far stay, already linked, so the next rebuild can
    // free them.
    if (!slot) return;
    const Entity& cc = thing(world.g, castle);
    Entity& p = thing(world.g, *slot);
    p.class64 = kClassEffect;
    p.model65 = 79;
    p.f70 = 86;
    p.max_life = 100000;
    p.act_life = 100000;
    p.id24 = cc.id24;
    p.f26 = narrow_i16(e);
    p.f67 = kind;
    p.f68 = 0;
    p.f44 = 0;
    if (seed) p.f69 = 1;
    p.flags &= ~kEntMail;
    const uint8_t cx = narrow_u8(((cc.x + 128) >> 8) - row->width / 2 + s.dx);
    const uint8_t cy = narrow_u8(((cc.y + 128) >> 8) - row->height / 2 + s.dy);
    const auto px = static_cast<uint16_t>(cx * 256u), py = static_cast<uint16_t>(cy * 256u);
    const int32_t ground = terrain_height_at(world.g.t.height, px, py);
    // The same 384 and 224 give the resting height in piece_recoil; changing one without the other
    // would make new pieces drift.
    place_thing(world, *slot, px, py, narrow_i16(ground + (e == 1 ? 384 : 224)));
    Entity& q = thing(world.g, *slot);
    q.type86 = 66;
    q.frame88 = 0;
    if (frames) q.frames89 = 1;
    set_vn2_table_box(world, *slot, 66, 100);
    // f54 has two meanings: on the castle it is the first piece's slot, on a piece it is the extra
    // lift while rising.
    q.f52 = prev;
    if (prev == castle) thing(world.g, castle).f54 = *slot;
    prev = *slot;
  }
}

std::vector<PieceScanCell> collect_piece_scan_cells(const World& world, std::span<const SeatPositionRow> poses,
                                                    uint16_t owner) {
  std::vector<PieceScanCell> out;
  // The two forms differ in the upper half of a cell: x = 0x10C0 is cell 16 when cut and 17 when
  // rounded.
  const bool chain_tile = fix_on(Fix::VN2_PIECE_SCAN_CHAIN_TILE);
  for (const SeatPositionRow& r : poses) {
    if (r.seat >= world.g.human_tag.size() || world.g.human_tag[r.seat] == owner) continue;
    const uint16_t x = r.point.x, y = r.point.y;
    out.push_back(chain_tile ? PieceScanCell{r.seat, narrow_u8(x >> 8), narrow_u8(y >> 8)}
                             : PieceScanCell{r.seat, narrow_u8((x + 128) >> 8), narrow_u8((y + 128) >> 8)});
  }
  return out;
}

std::optional<uint16_t> scan_piece_allies(const World& world, uint16_t piece, std::span<const SeatPositionRow> poses) {
  const EngineGlobals& g = world.g;
  const Entity& p = thing(g, piece);
  std::vector<PieceScanCell> seats;
  if (world.ghost_option == 0) seats = collect_piece_scan_cells(world, poses, p.id24);
  const size_t seat_n = seat_count(world);
  const bool ally_check = fix_on(Fix::VN2_PIECE_SCAN_ALLY);
  const int32_t px = (p.x + 128) >> 8, py = (p.y + 128) >> 8;
  // The first hit in offset order is returned, and within a cell a human seat comes before the
  // entities. The result is a seat's tag or a pool slot, which is why piece_aim tries seats first.
  for (const RingOffset& o : search_grid_offsets(world, 3, 12)) {
    const uint8_t cx = narrow_u8(px + o.dx), cy = narrow_u8(py + o.dy);
    for (const PieceScanCell& s : seats)
      if (s.x == cx && s.y == cy) return g.human_tag[s.seat];
    uint16_t at = g.map_entity[size_t{cy} << 8 | cx];
    for (size_t steps = 0; at != 0 && at < g.ent.size() && steps < g.ent.size(); ++steps) {
      const Entity& e = g.ent[at];
      const uint16_t here = at;
      // The step to the next entity is taken before the tests, so the skips below can continue
      // without stalling on the same one.
      at = e.next20;
      if (here == piece || e.id24 == p.id24) continue;
      bool mount = false;
      for (size_t s = 0; s < seat_n && !mount; ++s) mount = pinned_vaskel_slot(g, s) == here;
      if (mount) continue;
      if (e.class64 == kClassCreature) {
        if (e.model65 == 22) continue;
        if (ally_check && e.site_z == 14) {
          const auto it = g.vn2_allied.find(here);
          if (it != g.vn2_allied.end() && it->second == p.id24) continue;
        }
        return here;
      }
      // Castles, model 2, are not targets, but balloons, model 3, are.
      if (e.class64 == kClassWizard && (e.model65 == 0 || e.model65 == 1 || e.model65 == 3)) return here;
    }
  }
  return std::nullopt;
}

namespace {

// The aim point of the piece's target, none when it is gone.
std::optional<Position> piece_aim(const World& world, uint16_t target, std::span<const SeatPositionRow> poses) {
  if (target == 0) return std::nullopt;
  // An id that belongs to a seat is resolved from the poses alone. Without a pose the target is
  // gone; the pool slot of the same number is not tried.
  if (const auto seat = vn2_seat_of_id(world, target)) {
    for (const SeatPositionRow& r : poses)
      if (r.seat == *seat) {
        const int32_t raise = fix_on(Fix::VN2_PIECE_HUMAN_RAISE) ? 100 : 0;
        return Position{narrow_i16(r.point.x), narrow_i16(r.point.y), narrow_i16(r.point.z + raise)};
      }
    return std::nullopt;
  }
  // An id neither a seat's nor inside the pool names nothing: the target is gone.
  if (target >= world.g.ent.size()) return std::nullopt;
  const Entity& e = world.g.ent[target];
  if (e.act_life < 0 || (e.flags & kEntHidden) != 0) return std::nullopt;
  return Position{narrow_i16(e.x), narrow_i16(e.y), narrow_i16(e.z + (e.model65 == 2 ? 0 : e.f78))};
}

struct PieceShot {
  uint8_t spell, level, kind, f68, f69, sound;
};

// Turns the rolled kind into a spell row and a shot description. The amount is limited to 16 bits
// because piece_fire stores it in f44, and the mode is handed back for kinds of 4 and up, which
// keep it in the shot's f71.
PieceShot piece_shot(const World& world, uint8_t piece_kind, int32_t& q_out, int32_t& a_out) {
  uint8_t spell = 0, level = 1;
  if (piece_kind == 1) {
    spell = 7;
    level = 0;
  } else if (piece_kind == 2) {
    spell = 7;
    level = 1;
  } else if (piece_kind == 3) {
    spell = 0;
    level = 2;
  } else if (piece_kind >= 4) {
    spell = 9;
    level = 0;
  }
  int32_t q = 0, a = 0;
  if (spell < world.g.assets.spells.size()) {
    const SpellLevelRow r = spell_level_row(world.g.assets.spells[spell], level);
    q = r.mode;
    a = std::clamp(r.amount, 0, 65535);
  }
  q_out = q;
  a_out = a;
  if (piece_kind >= 4) return {spell, level, 3, 10, 17, 15};
  if (spell == 0) return q >= 2 ? PieceShot{spell, level, 28, 10, 76, 9} : PieceShot{spell, level, 0, 10, 0, 9};
  const uint8_t sound = piece_kind == 2 ? 9 : 23;
  return q == 1 || q == 2 ? PieceShot{spell, level, 12, 9, 9, sound} : PieceShot{spell, level, 9, 10, 23, sound};
}

void piece_fire(World& world, uint16_t piece, std::span<const SeatPositionRow> poses) {
  Entity& p = thing(world.g, piece);
  const auto aim = piece_aim(world, p.f28, poses);
  // A lost target ends the volley early and sends the piece back to the random wait.
  if (!aim) {
    p.f28 = 0;
    p.f71 = 1;
    return;
  }
  int32_t q = 0, a = 0;
  const PieceShot k = piece_shot(world, narrow_u8(p.f30), q, a);
  const uint8_t substate = p.f71;
  const auto shot = spawn_vn2_shot(world, k.kind, p.x, p.y, p.z);
  Entity& pp = thing(world.g, piece);
  // If no shot could be spawned, state 8 retries on the next tick and the volley count is not used
  // up.
  if (!shot) {
    pp.f71 = 8;
    return;
  }
  Entity& s = thing(world.g, *shot);
  s.id24 = pp.id24;
  s.f68 = k.f68;
  s.f69 = k.f69;
  if (band_2a_present(k.spell)) s.f44 = narrow_u16(a);
  if (pp.f30 >= 4) s.f71 = narrow_u8(std::max(q, 0));
  const int16_t dx = narrow_i16(aim->x - pp.x), dy = narrow_i16(aim->y - pp.y);
  const uint16_t heading = atan2_2048(dx, dy);
  const uint32_t sq = static_cast<uint32_t>(int32_t{dx} * dx) + static_cast<uint32_t>(int32_t{dy} * dy);
  const uint16_t pitch = atan2_2048(narrow_i16(pp.z - aim->z), narrow_i16(-static_cast<int64_t>(isqrt(sq))));
  s.f30 = heading;
  s.f34 = heading;
  s.f32 = pitch;
  s.f36 = pitch;
  s.f126 = std::clamp<int16_t>(s.f126, 384, 8192);
  s.f146 = pp.f28;
  s.z = narrow_i16(s.z + pp.f78);
  if ((pp.f30 == 0 || pp.f30 == 3) && vn2_seat_of_id(world, pp.id24)) {
    s.type86 = 42;
    s.frame88 = 0;
  }
  // State 7 marks the first shot of a volley, so the sound is requested once for a burst of six.
  if (substate == 7) request_sound_at_thing(world, k.sound, piece);
  Entity& p2 = thing(world.g, piece);
  p2.f34 = heading & 2047;
  p2.f36 = pitch & 2047;
  // f68 is the recoil stage as a signed byte. A shot advances it by one, up to 5, and piece_recoil
  // moves it on again in the same tick.
  p2.f68 = p2.f68 == 0 ? 1 : narrow_u8(std::min(static_cast<int8_t>(p2.f68) + 1, 5));
  p2.f69 = narrow_u8(p2.f69 - 1);
  if (p2.f69 == 0) {
    p2.f28 = 0;
    p2.f71 = 1;
  } else {
    p2.f71 = 8;
  }
}

void piece_recoil(World& world, uint16_t piece) {
  Entity& p = thing(world.g, piece);
  // After the last shot the stage runs up to 6, jumps to 251, which is -5, and climbs back to 0.
  // The kick therefore grows to 384 units against the line of fire and fades through 368, 334, 230
  // and 115 to the rest position.
  if (p.f68 != 0) {
    const int32_t mag = std::abs(int32_t{static_cast<int8_t>(p.f68)});
    if (mag == 1) {
      move_thing(world, piece, p.dest_x, p.dest_y, p.site_z);
    } else {
      static constexpr std::array<int32_t, 4> kRecoil{-115, -230, -334, -368};
      const int64_t g = mag <= 5 ? kRecoil[static_cast<size_t>(mag - 2)] : -384;
      const uint32_t pitch = p.f36 & 2047u, heading = p.f34 & 2047u;
      const int64_t vertical = (g * SIN_TABLE[pitch]) >> 16;
      const int64_t across = (g * COS_TABLE[pitch]) >> 16;
      move_thing(world, piece, narrow_u16(p.dest_x + ((across * SIN_TABLE[heading]) >> 16)),
                 narrow_u16(p.dest_y - ((across * COS_TABLE[heading]) >> 16)), narrow_i16(p.site_z - vertical));
    }
    Entity& q = thing(world.g, piece);
    q.f68 = q.f68 >= 6 && q.f68 <= 126 ? 251 : narrow_u8(q.f68 + 1);
  }
  Entity& r = thing(world.g, piece);
  const int32_t rest = terrain_height_at(world.g.t.height, r.x, r.y) + (r.f26 < 2 ? 384 : 224);
  // Ground that has risen lifts the piece at once. A piece that is neither rising nor recoiling
  // closes in by 16 a tick when more than 32 off, and bobs by 6 up or down as bit 3 of f63
  // changes.
  if (r.z < rest) {
    r.z = narrow_i16(rest);
  } else if (r.f54 != 0) {
    r.z = narrow_i16(rest + r.f54);
  } else if (r.f68 == 0) {
    if (std::abs(r.z - rest) > 32) r.z = narrow_i16(r.z + (r.z > rest ? -16 : 16));
    r.z = narrow_i16(r.z + ((r.f63 & 8) != 0 ? 6 : -6));
  }
}

}  // namespace

void tick_castle_piece(World& world, uint16_t piece, std::span<const SeatPositionRow> poses) {
  {
    const Entity& p = thing(world.g, piece);
    // This repeats the test of state 3 below, so that the latch is left alone on a tick that
    // scans; the two conditions must stay in step.
    const bool scanning = p.act_life >= 0 && p.id24 != 0 && p.f71 == 3 && (p.f63 & 0x3F) == 0;
    if (fix_on(Fix::VN2_M27_V34_PIECE_TRANSPARENT) && !scanning) update_pad_residue_latch(world, piece);
  }
  Entity& p = thing(world.g, piece);
  if (p.act_life < 0 || p.id24 == 0) {
    p.flags |= kEntHidden;
    return;
  }
  switch (p.f71) {
    case 0:
      p.dest_x = p.x;
      p.dest_y = p.y;
      p.site_z = p.z;
      p.f71 = 1;
      break;
    case 1:
      // The wait is between 15 and 62.
      p.f44 = narrow_u16(step_thing_rand(world.g, piece) % 48 + 16 - 1);
      p.f71 = 2;
      break;
    case 2:
      if (p.f44 != 0) p.f44 = narrow_u16(p.f44 - 1);
      if (p.f44 == 0) p.f71 = 3;
      break;
    case 3:
      if ((p.f63 & 0x3F) == 0) {
        if (const auto target = scan_piece_allies(world, piece, poses)) {
          Entity& q = thing(world.g, piece);
          q.f71 = 4;
          q.f28 = *target;
        }
      }
      break;
    // The tick that enters state 5 already counts, so the lift goes 160, 320, 480 and the fourth
    // tick drops it and moves on to state 6.
    case 4:
    case 5: {
      if (p.f71 == 4) {
        p.f71 = 5;
        p.f44 = 4;
      }
      p.f44 = narrow_u16(p.f44 - 1);
      if (p.f44 != 0) {
        p.f54 = narrow_u16(p.f54 + 160);
      } else {
        p.f71 = 6;
        p.f54 = 0;
      }
      break;
    }
    case 6: {
      // The raised height becomes the origin of the recoil, so the piece kicks around the point it
      // fires from.
      p.site_z = p.z;
      const uint32_t d = step_thing_rand(world.g, piece) % 100;
      uint8_t kind = 0, volley = 1;
      // One roll in 100 gives kind 4 and five give kind 3 or 2, as single shots. The other 94 give
      // a volley of six, with f67 choosing between kinds 0 and 1.
      if (d == 0) {
        kind = 4;
      } else if (d <= 5) {
        kind = p.f67 == 1 ? 3 : 2;
      } else {
        kind = p.f67 == 1 ? 0 : 1;
        volley = 6;
      }
      p.f30 = kind;
      p.f69 = volley;
      p.f71 = 7;
      piece_fire(world, piece, poses);
      break;
    }
    case 7:
    case 8:
      piece_fire(world, piece, poses);
      break;
    case 9:
      p.flags |= kEntHidden;
      return;
    // State 10 leaves a mana ball with the piece's owner id, while state 9 vanishes without one.
    // Both return before the recoil step.
    case 10: {
      if (const auto ball = spawn_mana_ball(world, p.x, p.y, p.z)) thing(world.g, *ball).id24 = thing(world.g, piece).id24;
      thing(world.g, piece).flags |= kEntHidden;
      return;
    }
    default:
      return;
  }
  piece_recoil(world, piece);
}

}  // namespace ruv::sim
