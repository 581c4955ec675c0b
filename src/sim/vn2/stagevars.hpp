#pragma once
// Stage variables of the second game: the level's scripted rows that bind creatures by their
// level-thing index (or by model) and drive them while they watch: go to a point, stay on a leash,
// stalk, guard or follow a watched thing, or wander. A watching creature carries its row's kind in
// site_z (1..9) and phase 7; engaged it carries 10.
#include <cstdint>
#include <optional>
#include <span>

#include "sim/engine/arith.hpp"
#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// One stage record as the level start hands it over: bits 0-7 the index byte (kind, trigger mode,
// by-model flags), 8-15 the follow-on row, 16-23 and 24-31 the level-thing index (low, high),
// 32-63 the data word.
constexpr uint64_t pack_stage_record(uint8_t index, uint8_t stage, uint8_t x, uint8_t y, uint32_t data) {
  return uint64_t{index} | uint64_t{stage} << 8 | uint64_t{x} << 16 | uint64_t{y} << 24 | uint64_t{data} << 32;
}

// Rebuilds the rows from records 1..10 (record 0 and those after the last non-empty one are not
// read) and binds every class-5 creature made from a level row.
void load_stage_vars(World& world, std::span<const uint64_t> records);
// Binds one creature whose level-thing index is `id` to the first row naming it (by index, else by
// model), and makes it the watched thing of the rows that watch `id`.
void bind_thing_stage_var(World& world, uint16_t slot, uint16_t id);
// Counts a trigger on row `row` and attaches or releases the creature by the row's trigger mode;
// row 0 releases it; a row past the rows is ignored.
void stage_row_attach_thing(World& world, uint16_t slot, uint16_t row);

// The per-tick movement of a watching creature of watch kind `kind`.
void tick_stage_watch(World& world, uint16_t slot, int16_t kind);
// A stalking (3) or guarding (4) creature engages its goal once it lies within the scan radius.
void stage_watch_seek(World& world, uint16_t slot, uint8_t base, const TickContext& context, int16_t kind,
                      bool resolve);
// The periodic target scan of a creature on a leash.
void stage_acquire_tick(World& world, uint16_t slot, uint8_t base, const TickContext& context);
// A watching creature hurt by anything but its own kind engages the source; then it is grounded.
void resume_stage_kind10(World& world, uint16_t slot, uint8_t base);
// f70 = base + 2, plus 4 when the type row chases in phase 6.
void set_stage_mob_state(World& world, uint16_t slot, uint8_t base);

// The watched thing of the creature's watch entry `entry` (resolved and stored in the entry when
// its row watches by model); 0 when none or beyond the pool.
uint16_t stage_watch_resolve_target(World& world, uint16_t slot, size_t entry, uint16_t watched, uint8_t row_flags);
// A wandering step: the move and, every 16th tick, a random turn.
void stage_watch_wander(World& world, uint16_t slot);
// Every 8th tick: heads for the point (with jitter every 64th), keeps off its own kind and backs
// off the target it overlaps; without a point only the wandering turn.
void stage_watch_backoff(World& world, uint16_t slot, std::optional<Position> point, uint16_t target);

// The tick head's stage pass: rows whose watched thing is gone are marked fired and a switch's
// kind-7 pulse runs down; watching creatures whose row is met go on to the row's next row (row 0
// releases them), those whose row fired are released; controlled creatures snap to their held
// phase; engaged creatures back in an idle phase resume their row (RUV_NO_SV_KIND10_RESUME is
// looked up on every tick).
void tick_stage_variables(World& world);

// The creature's first watch entry, if any.
std::optional<size_t> find_stage_watch(const World& world, uint16_t slot);

}  // namespace ruv::sim
