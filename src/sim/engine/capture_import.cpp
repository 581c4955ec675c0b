/*
 * Turns recorded slot numbers, links and type addresses into the engine's own cell lists, free
 * stack and parameter rows, and swaps terrain, level table and seeds around that work. The
 * recorded links sit in a RecordedChains indexed by slot, while the entities live in the World.
 * Relinking reads both, and the free-stack scan reads entity classes, so the entities need their
 * class and position before either runs. Slot 0 means none throughout, and walks over recorded
 * links are capped by a step count because recorded data may hold loops.
 */
#include "sim/engine/capture_import.hpp"

#include <algorithm>
#include <string>

#include "sim/engine/capture_import_steps.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/world_services.hpp"

namespace ruv::sim {

// ---- Shared steps ----

Result<uint16_t> checked_vaskel_slot(uint16_t local_player, size_t players, uint16_t mount, size_t n,
                                     FnRef<uint8_t(uint16_t)> class_of) {
  if (local_player >= players) return make_error("local player " + std::to_string(local_player) + " out of range");
  // The range test comes before class_of, so the callback is only asked about slots 1 to n - 1.
  if (mount == 0 || mount >= n) return make_error("human vaskel slot " + std::to_string(mount) + " out of range");
  const uint8_t c = class_of(mount);
  if (c != kClassWizard)
    return make_error("human vaskel slot " + std::to_string(mount) + " is class " + std::to_string(c) + ", want 3");
  return mount;
}

void place_import_seat(World& world, SeatPoint at) {
  if (const auto v = seat_vaskel_thing(world, 0)) {
    Entity& e = thing(world.g, *v);
    e.x = at.x;
    e.y = at.y;
    e.z = at.z;
  }
  // Stored even when the seat has a thing, so the fallback point agrees with the thing's position.
  world.seat_fallback[0] = at;
}

void import_seat_mail(World& world, const std::array<MailSlot, 6>& mail) {
  const SeatSlot holder = seat_mail_holder(world, 0);
  for (int k = 0; k < 6; ++k) {
    if (holder.ok) {
      thing(world.g, holder.slot).mail(k) = mail[static_cast<size_t>(k)];
    } else {
      // With no thing to hold the mail, the six slots are kept in seat 0's player mail instead.
      world.g.player_mail[0].slots[static_cast<size_t>(k)] = mail[static_cast<size_t>(k)];
    }
  }
}

// Sizes all columns alike, because the walks check an index against the one size and then read any
// column with it. New entries are zero: not live and without links.
RecordedChains recorded_chains_of(size_t n) {
  RecordedChains rec;
  rec.live.resize(n);
  rec.linkable.resize(n);
  rec.next.resize(n);
  rec.prev.resize(n);
  rec.cell.resize(n);
  return rec;
}

// Keeps the recorded free list only if it explains every slot. With a pool of 1000 and 990
// accounted for, exactly 10 kept entries are accepted in their recorded order; 9 or 11 cause a
// rebuild. The expected count is clamped at zero when accounted exceeds the pool.
void settle_free_stack(EngineGlobals& g, std::vector<uint16_t> kept, uint64_t accounted, uint64_t pool, size_t s,
                       CaptureImportReport& report) {
  report.recorded_free = kept.size();
  report.expected_free = pool - std::min<uint64_t>(pool, accounted);
  if (pool == accounted + kept.size()) {
    g.free = std::move(kept);
  } else {
    g.free.clear();
    // Runs from pool - 1 down to 1, leaving the lowest free slot at the back. Slot s is skipped
    // explicitly because its class may be 0 like that of a free slot.
    for (size_t slot = pool; slot-- > 1;)
      if (slot != s && g.ent[slot].class64 == 0) g.free.push_back(static_cast<uint16_t>(slot));
    report.free_stack_rebuilt = true;
  }
}

void finish_import(World& world) {
  world.pending_teleport[0].state = 2;
  world.g.player_spin[0] = 0;
  world.g.player_deflect_debit[0] = 0;
  // The recorded world plays on: a level lost before the import (a seat died owning no castle) is
  // not lost after it.
  world.lost = 0;
  world.messages.clear();
  for (auto& row : world.kill_tally) row.fill(0);
  world.item_changed = 1;
}

// The cell comes from the entity's current x and y, so the position must be final. The entity must
// not be linked yet, or its old neighbours would keep pointing at it.
void push_at_cell_head(World& world, uint16_t slot) {
  EngineGlobals& g = world.g;
  Entity& e = thing(g, slot);
  uint16_t& head = g.map_entity[map_cell_of(e.x, e.y)];
  e.prev22 = 0;
  e.next20 = head;
  if (head != 0) thing(g, head).prev22 = slot;
  head = slot;
  e.flags |= kEntLinked;
}

// Finds each chain's first slot, collects the chain forwards, then pushes it into the cell lists.
// Suppose 5, 9, 12 are chained and 9 is dead. With the splice fix on, the walks pass over 9 and
// give 5, 12. With it off, the chain stops after 5, and 12 is left to the final sweep, which puts
// it in front.
std::vector<uint8_t> link_recorded_chains(World& world, const RecordedChains& rec, uint16_t s, bool skip_s) {
  const size_t n = rec.size();
  const bool splice = fix_on(Fix::CHAIN_GHOST_SPLICE);
  const auto on_map = [&](size_t i) { return rec.live[i] != 0 && rec.linkable[i] != 0; };
  std::vector<uint8_t> visited(n, 0);
  std::vector<std::vector<uint16_t>> chains;
  for (size_t f = 1; f < n; ++f) {
    if (rec.live[f] == 0) continue;
    bool predecessor = false;
    if (splice) {
      uint16_t p = rec.prev[f];
      // Looks back through slots that are not on the map for a real predecessor; if there is none,
      // f starts the chain itself.
      for (size_t steps = 0; steps <= n && p != 0 && p < n; ++steps) {
        if (on_map(p)) {
          predecessor = true;
          break;
        }
        p = rec.prev[p];
      }
    } else {
      predecessor = rec.prev[f] != 0;
    }
    if (predecessor || rec.linkable[f] == 0 || visited[f] != 0) continue;
    std::vector<uint16_t> chain;
    size_t j = f;
    for (size_t steps = 0; steps <= n && j != 0 && j < n && visited[j] == 0; ++steps) {
      if (!on_map(j)) {
        if (!splice) break;
        j = rec.next[j];
        continue;
      }
      visited[j] = 1;
      // Slot s is still marked visited when skipped, so the chain continues through it and the
      // returned marks include it.
      if (j != s || !skip_s) chain.push_back(static_cast<uint16_t>(j));
      j = rec.next[j];
    }
    chains.push_back(std::move(chain));
  }
  // Each push goes to the cell's head, so pushing a chain from its end restores its recorded
  // order.
  for (const auto& chain : chains)
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      if ((thing(world.g, *it).flags & kEntLinked) == 0) push_at_cell_head(world, *it);
  // Picks up what no chain start reached, such as a closed loop, in which every slot has a
  // predecessor.
  for (size_t j = 1; j < n; ++j) {
    if ((j == s && skip_s) || visited[j] != 0) continue;
    const Entity& e = thing(world.g, j);
    if (e.class64 != 0 && rec.linkable[j] != 0 && (e.flags & kEntLinked) == 0)
      push_at_cell_head(world, static_cast<uint16_t>(j));
  }
  return visited;
}

// Only the first on-map slot after s counts. If it lies in another cell the answer is 0, and the
// search goes no further.
uint16_t recorded_tile_neighbour(const RecordedChains& rec, uint16_t s, uint32_t cell) {
  const size_t n = rec.size();
  uint16_t j = s < n ? rec.next[s] : 0;
  for (size_t steps = 0; steps <= n && j != 0 && j < n; ++steps) {
    if (j != s && rec.live[j] != 0 && rec.linkable[j] != 0) return rec.cell[j] == cell ? j : uint16_t{0};
    j = rec.next[j];
  }
  return 0;
}

RivalGoal recorded_rival_goal(uint8_t recorded, bool second_game) {
  switch (recorded) {
    case 1: return RivalGoal::Upgrade;
    case 3: return RivalGoal::Build;
    case 4: return second_game ? RivalGoal::Possess : RivalGoal::Fresh;
    case 6: return RivalGoal::Possess;
    case 7: return RivalGoal::RaidCastle;
    case 8: return RivalGoal::AttackWizard;
    case 9: return RivalGoal::RaidBalloon;
    case 11: return RivalGoal::Home;
    case 12: return RivalGoal::Cruise;
    case 13: return RivalGoal::HuntMana;
    case 14: return second_game ? RivalGoal::Defense : RivalGoal::Fresh;
    default: return RivalGoal::Fresh;
  }
}

TypeRow vn1_type_row(uint32_t link, uint32_t table_base) {
  if (link == 0) return {0, true};
  // Unsigned subtraction: a link below the base wraps to a huge value, which the mask test
  // rejects. Base + 96 gives row 3, base + 100 is inexact.
  const uint32_t d = link - table_base;
  // 30 rows of 32 bytes; a link between rows or past the table is inexact.
  if ((d & ~0x1FE0u) != 0 || d / 32 >= 30) return {0, false};
  return {static_cast<uint8_t>(d / 32), true};
}

// Rows are 34 bytes apart and the anchor is row 59, so links may lie on either side of it. Anchor
// - 68 gives q = -2 and row 57; anchor + 35 has a remainder and falls back to row 59, marked
// inexact. The limits on q keep rows within 0 to 156.
TypeRow vn2_type_row(uint32_t link, uint32_t anchor) {
  const auto d = static_cast<int32_t>(link - anchor);
  const int32_t q = d / 34;
  if (d % 34 != 0 || q < -59 || q > 97) return {59, false};
  return {static_cast<uint8_t>(q + 59), true};
}

// ---- Around an import ----

TerrainPlanesCopy capture_terrain_planes(const World& world) { return world.g.t; }

Status apply_terrain_planes(World& world, const TerrainPlanesCopy& planes) {
  if (Status ok = check_terrain_planes(planes); !ok) return ok;
  world.measured_terrain = 0;
  world.g.t = planes;
  world.g.terrain_dirty = 1;
  return {};
}

std::vector<LevelTableRow> copy_level_table(const World& world) { return world.table; }

void replace_level_table(World& world, std::span<const LevelTableRow> rows) {
  world.table.assign(rows.begin(), rows.end());
}

// Has to follow apply_terrain_planes, which replaces the whole plane set and would overwrite the
// shading.
Status apply_replay_seeds(World& world, std::optional<std::span<const uint8_t>> shading, uint16_t seed_mode,
                          uint16_t seed) {
  if (seed_mode == 1 && fix_on(Fix::TRAND_SEED)) world.g.pseudo = seed;
  if (shading && fix_on(Fix::SHADING_SEED)) {
    std::vector<uint8_t>& plane = world.g.t.shading;
    if (shading->size() != plane.size())
      return make_error("measured shading " + std::to_string(shading->size()) + " cells, want " +
                        std::to_string(plane.size()));
    plane.assign(shading->begin(), shading->end());
    world.g.terrain_dirty = 1;
  }
  return {};
}

Status apply_static_terrain(World& world, std::span<const uint8_t> height, std::span<const uint8_t> type,
                            std::optional<std::span<const uint8_t>> ceiling,
                            std::optional<std::span<const uint8_t>> angle) {
  TerrainPlanes& t = world.g.t;
  if (height.size() != t.height.size() || type.size() != t.type.size())
    return make_error("measured terrain " + std::to_string(height.size()) + "+" + std::to_string(type.size()) +
                      " cells, want " + std::to_string(t.height.size()) + "+" + std::to_string(t.type.size()));
  // A ceiling given to a world without a ceiling plane is ignored, and its length is not checked.
  const bool use_ceiling = ceiling && !t.ceiling.empty();
  if (use_ceiling && ceiling->size() != t.ceiling.size())
    return make_error("measured ceiling " + std::to_string(ceiling->size()) + " cells, want " +
                      std::to_string(t.ceiling.size()));
  if (angle && angle->size() != t.angle.size())
    return make_error("measured angle " + std::to_string(angle->size()) + " cells, want " +
                      std::to_string(t.angle.size()));
  t.height.assign(height.begin(), height.end());
  t.type.assign(type.begin(), type.end());
  if (use_ceiling) t.ceiling.assign(ceiling->begin(), ceiling->end());
  if (angle) t.angle.assign(angle->begin(), angle->end());
  world.measured_terrain = 1;
  world.g.terrain_dirty = 1;
  return {};
}

std::optional<AutosaveReport> replay_autosave_hook(World& world, const Vn2StructImage& previous,
                                                   const Vn2StructImage& current) {
  if (!fix_on(Fix::VN2_REPLAY_AUTOSAVE) || previous.word196304 != 0 || current.word196304 == 0) return std::nullopt;
  rebuild_after_load(world);
  AutosaveReport report;
  std::vector<StageVarRow>& rows = world.vn2_stagevars.rows;
  for (size_t i = 0; i < rows.size(); ++i) {
    StageVarRow& row = rows[i];
    const bool watches = (row.kind == 3 || row.kind == 4 || row.kind == 5 || row.kind == 8 || row.kind == 9) &&
                         (row.flags & 0x02u) == 0;
    if (!watches) continue;
    ++report.watching;
    // Each linked entry is 8 bytes and its second byte holds the flags. If row 3 lacks bit 0x04
    // but byte 25 has it, bit 3 of the mask is set. The index limit of 11 also keeps the shift
    // within 16 bits.
    if (i < kVn2LinkedEntries && (row.flags & 0x04u) == 0 && (current.linked_raw[8 * i + 1] & 0x04u) != 0)
      report.rebind_mask = static_cast<uint16_t>(report.rebind_mask | (1u << i));
    const uint16_t target = i < kVn2LinkedEntries ? current.linked[i] : uint16_t{0};
    row.watched = target < world.g.ent.size() ? target : uint16_t{0};
  }
  report.free_stack = world.g.free.size();
  return report;
}

}  // namespace ruv::sim
