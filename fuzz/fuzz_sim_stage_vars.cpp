// Stage variables over arbitrary bytes. The input's first byte gives the number of creatures, each
// then takes four bytes (model, type row, level-thing index); the next byte the number of level
// table rows, each one model byte; the rest is cut into 8-byte stage records. A 64-slot
// second-game world loads the records, binds the creatures, runs a few dozen world ticks with the
// rows' follow-on rows attached on the way; every watch names a live slot each tick and the pool is
// whole at the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/session_world.hpp"
#include "sim/vn2/stagevars.hpp"
#include "support/sim_world.hpp"
#include "harness.hpp"

namespace fuzz_sim_stage_vars {

RUV_FUZZ_ENTRY(data, size) {
  using namespace ruv::sim;
  std::size_t at = 0;
  const auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  // Each run starts from a copy of one fresh world; assigning into the same world keeps its buffers,
  // so a run costs copies, not page faults.
  static const World fresh = ruv::test::make_vn2_test_world({.pool_slots = 64});
  static World w;
  w = fresh;
  const unsigned creatures = next() % 24;
  std::vector<std::uint16_t> made;
  for (unsigned i = 0; i < creatures; ++i) {
    const std::uint8_t model = next() % 29;
    const std::uint8_t row = static_cast<std::uint8_t>(59 + next() % 48);
    const std::uint16_t id = static_cast<std::uint16_t>(next() | next() << 8);
    const auto slot = ruv::test::place_test_vn2_mob(w, model, row, static_cast<std::uint16_t>(20000 + 700 * i),
                                                    static_cast<std::uint16_t>(30000 + 300 * i), 0, 0, 24);
    if (!slot) break;
    w.g.ent[*slot].w146 = id;
    w.g.ent[*slot].f70 = static_cast<std::uint8_t>(model * 8 + 1);
    ruv::test::bucket_test_vn2_mob(w, *slot);
    made.push_back(*slot);
  }
  const unsigned rows = next() % 32;
  w.table.assign(rows + 1, LevelTableRow{});
  for (unsigned i = 1; i <= rows; ++i) {
    w.table[i].class_ = kClassCreature;
    w.table[i].model = next();
  }
  std::vector<std::uint64_t> records;
  while (at + 8 <= size && records.size() < 16) {
    std::uint64_t r = 0;
    std::memcpy(&r, data + at, 8);
    at += 8;
    records.push_back(r);
  }
  load_stage_vars(w, records);
  if (w.vn2_stagevars.rows.size() > 11) std::abort();
  for (int tick = 0; tick < 40; ++tick) {
    world_tick(w, {});
    // The trigger pass's part: creatures follow their rows' follow-on rows from time to time. A
    // creature may have died and its slot been reused meanwhile: only live creatures are moved on.
    if (tick % 8 == 7)
      for (const std::uint16_t s : made)
        if (const auto entry = find_stage_watch(w, s); entry && w.g.ent[s].class64 == kClassCreature) {
          const std::size_t r = w.vn2_stagevars.watches[*entry].row & 0xFF;
          if (r < w.vn2_stagevars.rows.size()) stage_row_attach_thing(w, s, w.vn2_stagevars.rows[r].next);
        }
    for (const StageWatch& s : w.vn2_stagevars.watches)
      if (s.thing == 0 || s.thing >= w.g.ent.size()) std::abort();
  }
  // The whole-pool check walks every map cell: once, at the end, keeps the harness fast.
  if (const std::string fault = ruv::test::check_pool_invariants(w.g); !fault.empty()) {
    std::fprintf(stderr, "error: pool invariant: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}

}  // namespace fuzz_sim_stage_vars
