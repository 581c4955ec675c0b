/*
 * Turns the level's packed stage records into rows and makes creatures follow them. Loading builds
 * the rows and binds creatures; an attach files a watch entry that ties a creature's slot to a row
 * index, and movement then reads its point or watched thing through that entry. Once per tick
 * tick_stage_variables updates the row flags first and then moves creatures on to the next row or
 * releases them, while the per-creature functions steer a watcher or switch it to engaged. The
 * watch list, the row flags and the creature's site_z and f70 describe one shared state, so a
 * change to one must keep the others in step.
 */
#include "sim/vn2/stagevars.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/scatter.hpp"

namespace ruv::sim {
namespace {

// The highest record number read, not a count from zero: record 0 is skipped, so a span needs 11
// entries to fill all ten rows.
constexpr size_t kStageRecordsRead = 10;
// The row picks its creatures by model instead of by level-thing index.
constexpr uint8_t kStageByModel = 0x01;
// The watched thing is given by model, so it has to be searched for and the result is kept in the
// watch entry.
constexpr uint8_t kStageWatchByModel = 0x02;
// Set once the watched thing is gone; it stays set until a creature with the watched index is
// bound again.
constexpr uint8_t kStageFired = 0x04;
// A creature with this flag does not turn on its own (the blocked-step bit of the movement).
constexpr uint32_t kStageNoSelfTurn = kEntStepBlocked;
// Measured on each axis separately, so the leash is a square around the point and not a circle.
constexpr int32_t kStageLeash = 3072;
// A kind-7 row's pulse from its switch: a two-bit count that the tick head runs down.
constexpr uint8_t kStageKeyPulse = 0x18;
// A go-to-point creature has arrived within this of its point on both axes.
constexpr int32_t kStageArrival = 2048;

uint8_t sv_index_byte(uint64_t record) { return static_cast<uint8_t>(record); }
// Index byte 255 must be ruled out by itself, because its low four bits would otherwise read as
// kind 15.
bool sv_record_empty(uint64_t record) {
  const uint8_t index = sv_index_byte(record);
  return index == 255 || (index & 15) == 0;
}
// For these kinds the data word names a thing to watch; kinds 1 and 2 read the same word as a
// point.
bool sv_watches_thing(uint8_t kind) { return kind == 3 || kind == 4 || kind == 5 || kind == 8 || kind == 9; }

// A row number past the level table gives model 0 instead of reading out of range, which matters
// because the number comes straight from level data.
uint8_t sv_table_model(const World& world, uint16_t row) {
  return row < world.table.size() ? static_cast<uint8_t>(world.table[row].model) : 0;
}

StageVarRow sv_row_from_record(const World& world, uint64_t record) {
  StageVarRow row;
  if (sv_record_empty(record)) return row;
  const uint8_t index = sv_index_byte(record);
  const auto data = static_cast<uint32_t>(record >> 32);
  row.kind = index & 15;
  // A point is stored as one byte per axis in steps of 256 and becomes a signed coordinate: a byte
  // of 0x90 gives 0x9000, which reads as -28672.
  if (row.kind == 1 || row.kind == 2) {
    row.x = static_cast<int16_t>(static_cast<uint16_t>((data & 255u) << 8));
    row.y = static_cast<int16_t>(static_cast<uint16_t>(((data >> 16) & 255u) << 8));
  }
  row.thing_id = static_cast<uint16_t>(record >> 16);
  // The same 16 bits fill both fields; the kind decides which one counts, value for the watching
  // kinds and argument for kind 6.
  row.value = static_cast<uint16_t>(data);
  row.argument = static_cast<uint16_t>(data);
  // Rotating left by one moves bit 7 to bit 0 (by model) and bits 4-5 to bits 5-6 (trigger mode);
  // bit 6 goes to bit 1 by hand. Index 0x93 rotates to 0x27, the mask leaves 0x21, and the result
  // is kind 3, picked by model, trigger mode 1.
  const auto rotated = static_cast<uint8_t>(index << 1 | index >> 7);
  row.flags = static_cast<uint8_t>((rotated & 0x61) | ((index >> 6) & 1) << 1);
  row.next = static_cast<uint8_t>(record >> 8);
  row.thing_model = sv_table_model(world, row.thing_id);
  if (sv_watches_thing(row.kind) && (index & 0x40) != 0) row.watched_model = sv_table_model(world, row.value);
  return row;
}

// Removes every entry of the slot, which lets an attach keep the list at one entry per creature.
void sv_drop_watches(World& world, uint16_t slot) {
  std::erase_if(world.vn2_stagevars.watches, [&](const StageWatch& s) { return s.thing == slot; });
}

// Hands the creature back to its ordinary behaviour: no stage kind, phase 1 of its model (model 2
// gives 17) and no watch entry.
void sv_release(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  e.site_z = 0;
  e.f70 = static_cast<uint8_t>(e.model65 * 8 + 1);
  sv_drop_watches(world, slot);
}

int16_t sv_type_flags(const Entity& e) { return vn2_mob_type_row(e.type_row)[kMobTypeFlags]; }

// A base of 16 gives 18, or 22 for a type that chases in phase 6.
uint8_t sv_engaged_state(const Entity& e, uint8_t base) {
  return static_cast<uint8_t>(base + 2 + ((sv_type_flags(e) & kMobChaseInPhase6) != 0 ? 4 : 0));
}

// The watch entry is left in place on purpose: sv_resume_engaged looks it up later to put the
// creature back on its row.
void sv_engage(World& world, uint16_t slot, uint8_t base, uint16_t target) {
  Entity& e = thing(world.g, slot);
  e.f146 = target;
  e.site_z = 10;
  e.f70 = sv_engaged_state(e, base);
}

// |a - b| of two coordinates read as signed 16-bit values, subtracted in 32 bits (no wrap).
int32_t sv_seamed_gap(int32_t a, int32_t b) { return std::abs(a - b); }
// Subtracts modulo 65536, so the gap is the short way round the map. For 32000 and 33536 this
// gives 1536, while the signed reading in sv_seamed_gap (32000 against -32000) gives 64000.
int32_t sv_wrapped_gap(uint16_t a, uint16_t b) {
  return std::abs(int32_t{static_cast<int16_t>(static_cast<uint16_t>(a - b))});
}

void sv_wander_turn(World& world, uint16_t slot) {
  const Entity& e = thing(world.g, slot);
  if ((e.f63 & 15) != 0 || (e.flags & kStageNoSelfTurn) != 0) return;
  // The roll comes after the early return, so a tick without a turn leaves the creature's random
  // sequence untouched.
  const uint32_t r = step_thing_rand(world.g, slot);
  Entity& now = thing(world.g, slot);
  // Adds 142 to 254 units of a 2048-unit circle, roughly 25 to 45 degrees, so these turns all go
  // the same way round.
  now.f34 = static_cast<uint16_t>((now.f34 + r % 113 + 142) & 2047);
}

// The row of a watch entry, none when its row index lies beyond the rows.
const StageVarRow* sv_entry_row(const World& world, const StageWatch& s) {
  // Only the low byte of the stored row counts, as in the sibling comparison of
  // stage_watch_resolve_target.
  const size_t r = s.row & 0xFF;
  return r < world.vn2_stagevars.rows.size() ? &world.vn2_stagevars.rows[r] : nullptr;
}

}  // namespace

// The result is a position in the watch list and holds only until an attach or release erases or
// appends an entry.
std::optional<size_t> find_stage_watch(const World& world, uint16_t slot) {
  const auto& watches = world.vn2_stagevars.watches;
  for (size_t i = 0; i < watches.size(); ++i)
    if (watches[i].thing == slot) return i;
  return std::nullopt;
}

void load_stage_vars(World& world, std::span<const uint64_t> records) {
  Vn2StageVars& sv = world.vn2_stagevars;
  sv.rows.clear();
  sv.watches.clear();
  sv.pairs.clear();
  const size_t end = std::min(records.size(), kStageRecordsRead + 1);
  // Trailing empty records are dropped, but empty ones in between keep their place, because a
  // row's next byte refers to rows by record number.
  size_t last = 0;
  for (size_t j = 1; j < end; ++j)
    if (!sv_record_empty(records[j])) last = j;
  // Leaving rows empty switches the whole mechanism off, since bind_thing_stage_var returns at
  // once without rows.
  if (last == 0) return;
  // Row 0 is a placeholder that makes row indexes equal record numbers and leaves 0 free to mean
  // release.
  sv.rows.push_back(StageVarRow{});
  for (size_t j = 1; j <= last; ++j) sv.rows.push_back(sv_row_from_record(world, records[j]));
  const size_t pool = world.g.ent.size();
  // Creatures are bound in slot order, which decides who takes the first triggers of a row with a
  // trigger mode.
  for (size_t i = 1; i < pool; ++i) {
    const Entity& e = world.g.ent[i];
    if (e.class64 == kClassCreature && e.w146 != 0) bind_thing_stage_var(world, static_cast<uint16_t>(i), e.w146);
  }
}

void bind_thing_stage_var(World& world, uint16_t slot, uint16_t id) {
  Vn2StageVars& sv = world.vn2_stagevars;
  if (sv.rows.empty()) return;
  const uint8_t model = thing(world.g, slot).model65;
  std::optional<uint16_t> chosen;
  // Two separate passes, so a row naming the creature by index wins even when a row naming its
  // model stands earlier.
  for (size_t r = 0; r < sv.rows.size() && !chosen; ++r) {
    const StageVarRow& row = sv.rows[r];
    if (row.kind != 0 && (row.flags & kStageByModel) == 0 && row.thing_id == id) chosen = static_cast<uint16_t>(r);
  }
  for (size_t r = 0; r < sv.rows.size() && !chosen; ++r) {
    const StageVarRow& row = sv.rows[r];
    if (row.kind != 0 && (row.flags & kStageByModel) != 0 && row.thing_model == model) chosen = static_cast<uint16_t>(r);
  }
  if (chosen) {
    // Model 9 is only noted as a pair: no trigger is counted and neither its state nor the watch
    // list changes here. An older pair of the slot is replaced.
    if (model == 9) {
      std::erase_if(sv.pairs, [&](const StagePair& p) { return p.entity == slot; });
      sv.pairs.push_back({slot, *chosen});
    } else {
      stage_row_attach_thing(world, slot, *chosen);
    }
  }
  // Runs whether or not a row was chosen above, since a creature can be watched without following
  // a row itself.
  for (StageVarRow& row : sv.rows) {
    if (!sv_watches_thing(row.kind) || (row.flags & kStageWatchByModel) != 0 || row.value != id) continue;
    row.watched = slot;
    // Clearing the fired bit re-arms the row for the new thing after an earlier one was gone.
    row.flags &= static_cast<uint8_t>(~(kStageWatchByModel | kStageFired));
  }
}

void stage_row_attach_thing(World& world, uint16_t slot, uint16_t row) {
  Vn2StageVars& sv = world.vn2_stagevars;
  if (row == 0) {
    sv_release(world, slot);
    return;
  }
  // A row index past the rows comes from level data (a row's next byte): ignored.
  if (row >= sv.rows.size()) return;
  StageVarRow& r = sv.rows[row];
  const uint8_t c = r.trigger_count;
  // Refused attaches count as well. The counter wraps at 256, a multiple of four, so the patterns
  // below run on without a break.
  r.trigger_count = static_cast<uint8_t>(c + 1);
  bool attach = true;
  // With counts 0, 1, 2, 3: mode 1 takes the first three creatures and refuses the fourth, mode 2
  // takes every other one, mode 3 only the first of four, and mode 0 takes them all.
  switch ((r.flags >> 5) & 3) {
    case 1: attach = (c & 3) != 3; break;
    case 2: attach = (c & 1) == 0; break;
    case 3: attach = (c & 3) == 0; break;
    default: break;
  }
  // A refused creature does not stay on its former row; the release also drops that watch entry.
  if (!attach) {
    sv_release(world, slot);
    return;
  }
  Entity& e = thing(world.g, slot);
  e.f70 = static_cast<uint8_t>(e.model65 * 8 + 7);
  e.site_z = r.kind;
  // For kinds other than 6 the entry starts at 0, which stage_watch_resolve_target reads as not
  // yet resolved.
  const uint16_t argument = r.kind == 6 ? r.argument : 0;
  // The old entry goes before the new one is added; otherwise find_stage_watch would keep
  // returning the old row.
  sv_drop_watches(world, slot);
  sv.watches.push_back({slot, argument, row});
}

void set_stage_mob_state(World& world, uint16_t slot, uint8_t base) {
  Entity& e = thing(world.g, slot);
  e.f70 = sv_engaged_state(e, base);
}

// Types with kMobNoStageWander stand still: they skip the move as well as the turn.
void stage_watch_wander(World& world, uint16_t slot) {
  if ((sv_type_flags(thing(world.g, slot)) & kMobNoStageWander) != 0) return;
  advance_vn2_mob(world, slot);
  sv_wander_turn(world, slot);
}

void stage_watch_backoff(World& world, uint16_t slot, std::optional<Position> point, uint16_t target) {
  if ((thing(world.g, slot).f63 & 7) != 0) return;
  if (!point) {
    // The turn has its own gate of 16 ticks inside this one of 8, so it comes on every second
    // pass. With the switch off, the heading stays and the overlap step below still runs.
    if (fix_on(Fix::SV_SHADOW_GRAZE)) {
      sv_wander_turn(world, slot);
      return;
    }
  } else if ((thing(world.g, slot).flags & kStageNoSelfTurn) == 0) {
    const Entity& e = thing(world.g, slot);
    // The differences are cut to signed 16 bits, so the heading takes the short way across the
    // coordinate wrap.
    uint16_t h = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(point->x - e.x)),
                            static_cast<int16_t>(static_cast<uint16_t>(point->y - e.y)));
    if ((e.f63 & 63) == 0) {
      const uint32_t r1 = step_thing_rand(world.g, slot);
      const uint32_t r2 = step_thing_rand(world.g, slot);
      const auto jitter = static_cast<uint16_t>((r2 & 255) + 85);
      // The offset is 85 to 340 units, subtracted for 79 of 157 remainders and added for the rest.
      // With h 50 and r2 & 255 equal to 15 the offset is 100, and subtracting it gives 1998 once
      // masked to the 2048-unit circle.
      h = static_cast<uint16_t>(r1 % 157 < 79 ? h - jitter : h + jitter);
    }
    thing(world.g, slot).f34 = static_cast<uint16_t>(h & 2047);
  }
  find_bucket_overlap(world, slot, true);
  // Only a watched thing passed as target is backed away from; the point-seeking kinds pass 0 and
  // stop here.
  if (target == 0 || target >= world.g.ent.size() || !fix_on(Fix::SV_BACKOFF)) return;
  const Entity& t = thing(world.g, target);
  Entity& e = thing(world.g, slot);
  const int32_t reach = int32_t{e.f80} + t.f80;
  // Overlap means closer than the summed f80 on both axes: with 60 and 80, gaps of 139 turn the
  // creature away and a gap of 140 on either axis does not. This comes last, so it replaces the
  // heading toward the point.
  if (sv_seamed_gap(static_cast<int16_t>(e.x), static_cast<int16_t>(t.x)) < reach &&
      sv_seamed_gap(static_cast<int16_t>(e.y), static_cast<int16_t>(t.y)) < reach)
    e.f34 = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(e.x - t.x)),
                       static_cast<int16_t>(static_cast<uint16_t>(e.y - t.y)));
}

// Tries the cheapest source first: the row's own watched slot, the target stored in this entry, a
// target another creature on the row has found, and last the nearest creature of the watched
// model.
uint16_t stage_watch_resolve_target(World& world, uint16_t slot, size_t entry, uint16_t watched, uint8_t row_flags) {
  auto& watches = world.vn2_stagevars.watches;
  RUV_ASSERT(entry < watches.size());
  const size_t pool = world.g.ent.size();
  const auto in_pool = [&](uint16_t v) { return v < pool ? v : uint16_t{0}; };
  if ((row_flags & kStageWatchByModel) == 0) return in_pool(watched);
  // A stored target is kept without checking it again; a new attach starts a fresh entry and so
  // clears it.
  if (watches[entry].argument != 0) return in_pool(watches[entry].argument);
  const uint8_t row_index = static_cast<uint8_t>(watches[entry].row);
  const StageVarRow* row = sv_entry_row(world, watches[entry]);
  std::optional<uint16_t> found;
  // Creatures sharing a by-model row take over the target one of them has already found, so the
  // group goes for the same thing instead of each picking its own nearest.
  if ((row_flags & kStageByModel) != 0) {
    if (fix_on(Fix::SV_WATCH_SIBLING_CHAIN)) {
      if (const auto own = mob_chain_entries(world, thing(world.g, slot).model65)) {
        for (const uint16_t member : *own) {
          const auto at = find_stage_watch(world, member);
          if (!at) continue;
          const StageWatch& s = watches[*at];
          if (static_cast<uint8_t>(s.row) == row_index && s.argument != 0) {
            found = s.argument;
            break;
          }
        }
      }
    } else {
      for (const StageWatch& s : watches)
        if (s.thing != slot && static_cast<uint8_t>(s.row) == row_index && s.argument != 0) {
          found = s.argument;
          break;
        }
    }
  }
  if (!found) {
    const uint8_t model = row != nullptr ? row->watched_model : 0;
    const Entity& e = thing(world.g, slot);
    // Slot 0 marks that nothing has been found, so the first candidate is taken whatever its
    // distance.
    uint16_t best = 0;
    uint64_t best_d = 0;
    const auto consider = [&](uint16_t i) {
      const Entity& o = world.g.ent[i];
      // The short way round the wrap again. 64 bits are needed because two squared differences of
      // 32768 add up to 2^31, one more than a signed 32-bit value holds.
      const int64_t dx = static_cast<int16_t>(static_cast<uint16_t>(o.x - e.x));
      const int64_t dy = static_cast<int16_t>(static_cast<uint16_t>(o.y - e.y));
      const auto d = static_cast<uint64_t>(dx * dx + dy * dy);
      // On equal distance the candidate seen first stays.
      if (best == 0 || d < best_d) {
        best = i;
        best_d = d;
      }
    };
    // Here the model's chain decides who is a candidate; the pool scan below filters out the
    // creature itself and dead or hidden ones on its own.
    if (fix_on(Fix::SV_WATCH_CHAIN_SCAN)) {
      if (const auto chain = mob_chain_entries(world, model))
        for (const uint16_t i : *chain)
          if (i < pool) consider(i);
    } else {
      for (size_t i = 1; i < pool; ++i) {
        const Entity& o = world.g.ent[i];
        if (i != slot && o.class64 == kClassCreature && o.model65 == model && o.act_life >= 0 &&
            (o.flags & kEntHidden) == 0)
          consider(static_cast<uint16_t>(i));
      }
    }
    found = best;
  }
  // A failed search stores 0, which counts as unresolved, so the next call searches again.
  watches[entry].argument = *found;
  return in_pool(*found);
}

void tick_stage_watch(World& world, uint16_t slot, int16_t kind) {
  const auto p = find_stage_watch(world, slot);
  if (!p) return;
  const StageVarRow* row = sv_entry_row(world, world.vn2_stagevars.watches[*p]);
  if (row == nullptr) return;
  const Position point{row->x, row->y, 0};
  // The move comes before the new heading is chosen, so the heading set here is for the following
  // ticks.
  const auto head_for_point = [&] {
    advance_vn2_mob(world, slot);
    stage_watch_backoff(world, slot, point, 0);
  };
  switch (kind) {
    case 1: head_for_point(); return;
    case 2: {
      const Entity& e = thing(world.g, slot);
      // The switch only changes how the gap is measured: as plain signed coordinates, or the short
      // way round the wrap.
      const bool near =
          fix_on(Fix::VN2_LEASH_SEAM)
              ? sv_seamed_gap(point.x, static_cast<int16_t>(e.x)) <= kStageLeash &&
                    sv_seamed_gap(point.y, static_cast<int16_t>(e.y)) <= kStageLeash
              : sv_wrapped_gap(static_cast<uint16_t>(point.x), e.x) <= kStageLeash &&
                    sv_wrapped_gap(static_cast<uint16_t>(point.y), e.y) <= kStageLeash;
      if (near)
        stage_watch_wander(world, slot);
      else
        head_for_point();
      return;
    }
    case 3:
    case 4:
    case 5: {
      // Copied before the move, so a resolve after it still works with the row as it stood at the
      // start of the call.
      const uint16_t watched = row->watched;
      const uint8_t flags = row->flags;
      // The order matters because the nearest search measures from the creature's own position,
      // which the move changes.
      const bool resolve_first = !fix_on(Fix::SV_WATCH_POST_MOVE_RESOLVE);
      const auto resolve = [&]() -> uint16_t {
        // stage_watch_backoff has the same eight-tick gate, so on the ticks between a search would
        // be wasted.
        if (fix_on(Fix::SV_WATCH_CADENCE) && (thing(world.g, slot).f63 & 7) != 0) return 0;
        return stage_watch_resolve_target(world, slot, *p, watched, flags);
      };
      uint16_t target = 0;
      if (resolve_first) target = resolve();
      advance_vn2_mob(world, slot);
      if (!resolve_first) target = resolve();
      if (target == 0) {
        stage_watch_backoff(world, slot, std::nullopt, 0);
      } else {
        const Entity& t = thing(world.g, target);
        stage_watch_backoff(world, slot, Position{static_cast<int16_t>(t.x), static_cast<int16_t>(t.y), 0}, target);
      }
      return;
    }
    case 6:
    case 7:
    case 8:
    // These kinds differ only in what ends them, which tick_stage_variables decides.
    case 9: stage_watch_wander(world, slot); return;
    default: return;
  }
}

void stage_watch_seek(World& world, uint16_t slot, uint8_t base, const TickContext& context, int16_t kind,
                      bool resolve) {
  if ((thing(world.g, slot).f63 & 7) != 0) return;
  if (kind != 3 && !(kind == 4 && fix_on(Fix::VN2_HELD_KIND4_GUARD))) return;
  const auto p = find_stage_watch(world, slot);
  if (!p) return;
  const StageVarRow* row = sv_entry_row(world, world.vn2_stagevars.watches[*p]);
  if (row == nullptr) return;
  const size_t pool = world.g.ent.size();
  uint16_t t = 0;
  if (resolve) {
    t = stage_watch_resolve_target(world, slot, *p, row->watched, row->flags);
  } else {
    // Without resolve no search is made: a by-model row yields only what its entry already holds,
    // possibly 0.
    t = (row->flags & kStageWatchByModel) != 0 ? world.vn2_stagevars.watches[*p].argument : row->watched;
  }
  if (t == 0 || t >= pool) return;
  uint16_t goal = t;
  Position at;
  if (kind == 3) {
    const Entity& g = thing(world.g, t);
    at = {static_cast<int16_t>(g.x), static_cast<int16_t>(g.y), g.z};
  } else {
    // A guard goes for whatever its watched thing is after, not for the watched thing. That id may
    // be a seat rather than a pool slot, hence the position lookup.
    goal = thing(world.g, t).f146;
    if (goal == 0) return;
    const auto where = thing_or_seat_position(world, context, goal);
    if (!where) return;
    at = *where;
  }
  const Entity& e = thing(world.g, slot);
  const uint32_t d = distance_3d(e, static_cast<uint16_t>(at.x), static_cast<uint16_t>(at.y), at.z);
  // Compared as signed 64-bit values, so a negative radius stays below every distance instead of
  // turning into a huge unsigned one.
  if (int64_t{d} > int64_t{vn2_mob_type_row(e.type_row)[kMobScanRadius]}) return;
  sv_engage(world, slot, base, goal);
}

void stage_acquire_tick(World& world, uint16_t slot, uint8_t base, const TickContext& context) {
  const Entity& e = thing(world.g, slot);
  if (e.f58 == 0) return;
  const int16_t period_word = vn2_mob_type_row(e.type_row)[kMobThinkPeriod];
  // Periods below 2, zero and negatives included, become 1, which also keeps the remainder below
  // from dividing by zero. A period of 4 scans when f63 is 0, 4, 8 and so on.
  const uint32_t period = period_word < 2 ? 1u : static_cast<uint32_t>(period_word);
  if (e.f63 % period != 0) return;
  const auto found = scan_vn2_mob_targets(world, slot, context);
  if (found) sv_engage(world, slot, base, *found);
}

void resume_stage_kind10(World& world, uint16_t slot, uint8_t base) {
  const Entity& e = thing(world.g, slot);
  const uint16_t a = e.f40;
  // A source of 0 or one beyond the pool is not kin, so it is engaged as it stands in f40.
  const bool kin = a != 0 && a < world.g.ent.size() && world.g.ent[a].class64 == e.class64 &&
                   world.g.ent[a].model65 == e.model65;
  if (!kin) sv_engage(world, slot, base, a);
  ground_vn2_mob(world, slot);
}

namespace {

bool sv_carried_state(uint8_t state) { return state == 180 || state == 232 || state == 234; }

// A life of exactly 0 still counts as live; only negative values are out.
bool sv_live_visible_creature(const World& world, uint16_t slot) {
  if (slot == 0 || slot >= world.g.ent.size()) return false;
  const Entity& e = world.g.ent[slot];
  return e.class64 == kClassCreature && e.act_life >= 0 && !entity_hidden(e);
}

bool sv_in_own_chain(const World& world, uint16_t slot) {
  const auto chain = mob_chain_entries(world, thing(world.g, slot).model65);
  return chain && std::find(chain->begin(), chain->end(), slot) != chain->end();
}

// Whether a live, visible creature of the model remains: from the model's chain, or from the pool
// (carried creatures left out) with the roster switch set.
bool sv_model_remains(const World& world, uint8_t model) {
  if (fix_on(Fix::VN2_STAGEVAR_REACT_ROSTER)) {
    const auto chain = mob_chain_entries(world, model);
    // A model without a chain counts as gone, which makes the rows watching it fire.
    if (!chain) return false;
    return std::any_of(chain->begin(), chain->end(), [&](uint16_t i) {
      return sv_live_visible_creature(world, i) && world.g.ent[i].model65 == model;
    });
  }
  for (size_t i = 1; i < world.g.ent.size(); ++i) {
    const Entity& e = world.g.ent[i];
    if (e.model65 == model && !sv_carried_state(e.f70) && sv_live_visible_creature(world, static_cast<uint16_t>(i)))
      return true;
  }
  return false;
}

void sv_retire_rows(World& world) {
  auto& rows = world.vn2_stagevars.rows;
  for (size_t r = 1; r < rows.size(); ++r) {
    StageVarRow& row = rows[r];
    if (row.kind == 7 && (row.flags & kStageKeyPulse) != 0) {
      // The count sits in bits 3-4 and drops before sv_watch_pass looks at it. A pulse set to 3 is
      // therefore seen as 2 and then 1, while one set to 1 is over before any creature can react.
      const auto left = static_cast<uint8_t>(((row.flags & kStageKeyPulse) >> 3) - 1);
      row.flags = static_cast<uint8_t>((row.flags & ~kStageKeyPulse) | left << 3);
    }
    if (!sv_watches_thing(row.kind) || (row.flags & kStageFired) != 0) continue;
    // A watched slot of 0 counts as gone too, since slot 0 never passes as a live creature.
    const bool gone = (row.flags & kStageWatchByModel) != 0 ? !sv_model_remains(world, row.watched_model)
                                                            : !sv_live_visible_creature(world, row.watched);
    if (gone) row.flags |= kStageFired;
  }
}

// Whether the creature has met its row: a go-to-point creature is at the point, a kind-7 row's
// switch has fired.
bool sv_row_met(const World& world, uint16_t slot, const StageVarRow& row) {
  if (row.kind == 7) return (row.flags & kStageKeyPulse) != 0;
  // Rows of the remaining kinds are never met; their creatures leave when the row fires or their
  // kind no longer matches.
  if (row.kind != 1) return false;
  const Entity& e = thing(world.g, slot);
  const auto gap = [](int16_t point, uint16_t at) {
    return fix_on(Fix::VN2_KIND1_SEAM) ? sv_seamed_gap(point, static_cast<int16_t>(at))
                                       : sv_wrapped_gap(static_cast<uint16_t>(point), at);
  };
  return gap(row.x, e.x) <= kStageArrival && gap(row.y, e.y) <= kStageArrival;
}

void sv_watch_pass(World& world) {
  // Works on a copy, because attaching and releasing edit the live list during the loop.
  const std::vector<StageWatch> entries = world.vn2_stagevars.watches;
  for (const StageWatch& entry : entries) {
    const uint16_t slot = entry.thing;
    if (slot == 0 || slot >= world.g.ent.size()) continue;
    const Entity& e = world.g.ent[slot];
    if (e.class64 != kClassCreature || entity_hidden(e)) continue;
    const int16_t kind = e.site_z;
    if (kind < 1 || kind > 9) continue;
    if (fix_on(Fix::VN2_STAGEVAR_REACT_ROSTER) && !sv_in_own_chain(world, slot)) continue;
    const auto at = find_stage_watch(world, slot);
    // The live list is asked again, so an entry replaced or dropped since the copy was made is not
    // acted on.
    if (!at || world.vn2_stagevars.watches[*at].row != entry.row) continue;
    const StageVarRow* row = sv_entry_row(world, entry);
    if (row == nullptr) continue;
    if (sv_row_met(world, slot, *row)) {
      // A next of 0 releases the creature; one past the rows changes nothing and leaves it on its
      // present row.
      stage_row_attach_thing(world, slot, row->next);
    } else if ((row->flags & kStageFired) != 0 || kind != row->kind) {
      // Also reached when site_z disagrees with the row's kind, so the two cannot stay out of
      // step.
      sv_release(world, slot);
    }
  }
}

void sv_resume_engaged(World& world) {
  const MobChains& chains = world.g.mob_chains;
  for (size_t n = 0; n < chains.chains.size(); ++n) {
    const auto slice = mob_chain_slice(chains, n);
    if (!slice) continue;
    for (const uint16_t i : *slice) {
      if (i == 0 || i >= world.g.ent.size()) continue;
      const Entity& e = world.g.ent[i];
      const uint8_t phase = e.f70 & 7;
      // Phases 2 and 6, which sv_engaged_state yields for a base that is a multiple of 8, are
      // missing here, so a creature still engaged is left alone.
      if (e.site_z != 10 || !(phase == 0 || phase == 1 || phase == 3 || phase == 7)) continue;
      const auto at = find_stage_watch(world, i);
      // Without an entry the row is 0 and the creature is released. Going back to a row counts a
      // new trigger, so the row's trigger mode may refuse it.
      stage_row_attach_thing(world, i, at ? world.vn2_stagevars.watches[*at].row & 0xFF : 0);
    }
  }
}

}  // namespace

void tick_stage_variables(World& world) {
  // The flags are brought up to date first, so a row that fires now releases its creatures in this
  // same tick.
  sv_retire_rows(world);
  sv_watch_pass(world);
  snap_controlled_slots(world);
  // Runs after the watch pass, so a creature put back on its row here is first checked against it
  // on the next tick.
  if (fix_on_now(FixEachUse::SV_KIND10_RESUME)) sv_resume_engaged(world);
}

}  // namespace ruv::sim
