// Snapshots as a hostile peer or a tampered save would send them: values inside the World body that
// the tick would index with or assert on are refused where they enter, and whatever is accepted
// ticks on without taking the process down.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/snapshot.hpp"
#include "sim/snapshot_records.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/orb.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"
#include "support/soak_levels.hpp"

namespace snapshot_hostile_test {
namespace {

using namespace ruv::sim;
using ruv::test::soak_input;
using ruv::test::soak_level_session;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kTicksAfterRestore = 64;

// A soak level run to a tick: its framed snapshot there and a freshly built session to restore into.
struct Played {
  std::string level;
  uint64_t tick = 0;
  SimSession at;
  Bytes bytes;
  SimSession fresh;
  size_t pool_at = 0;  // where the pool's first record lies in `bytes`
};

size_t pool_offset(const Played& p);

struct PlayPlan {
  size_t salvo = 0;                        // shots of every model of the game fired before the first tick
  bool (*until)(const World&) = nullptr;  // the run stops after the first tick at which it holds
};

Played play(std::string_view level, uint64_t ticks, uint64_t pool, const PlayPlan& plan = {}) {
  Played p{std::string(level), ticks, soak_level_session(level, pool), {}, soak_level_session(level, pool)};
  if (plan.salvo != 0) {
    std::mt19937 rng(17);
    ruv::test::fire_soak_salvo(*p.at.world, rng, plan.salvo, ruv::test::soak_shot_models(level));
  }
  for (uint64_t t = 1; t <= ticks; ++t) {
    session_step_single(p.at, soak_input(level, t));
    if (plan.until != nullptr && plan.until(*p.at.world)) {
      p.tick = t;
      break;
    }
  }
  p.bytes = write_framed_snapshot(p.at);
  p.pool_at = pool_offset(p);
  return p;
}

// Restores `bytes` into a copy of the fresh session; when accepted, ticks on and checks the pool
// (as restored: a patched position leaves its entity listed off its cell). An accepted snapshot
// whose ticks break the pool aborts, as the tick itself would on what it cannot handle.
// `s` is where the restore lands; it is set to the fresh session first.
bool restore_and_tick(const Played& p, const Bytes& bytes, uint64_t ticks, SimSession& s) {
  s = p.fresh;
  if (!restore_framed_snapshot(s, bytes)) return false;
  for (uint64_t t = 1; t <= ticks; ++t) session_step_single(s, soak_input(p.level, p.tick + t));
  if (const std::string fault = ruv::test::check_restored_pool_invariants(s.world->g); !fault.empty()) {
    std::fprintf(stderr, "error: pool invariant after %llu ticks: %s\n", static_cast<unsigned long long>(ticks),
                 fault.c_str());
    std::abort();
  }
  return true;
}

bool restore_and_tick(const Played& p, const Bytes& bytes, uint64_t ticks = kTicksAfterRestore) {
  SimSession s;
  return restore_and_tick(p, bytes, ticks, s);
}

// One value written over the bytes of an entity record.
struct Mutation {
  uint16_t slot = 0;
  uint8_t offset = 0;  // byte offset inside the 168-byte record
  uint8_t width = 1;
  uint16_t value = 0;
};

std::string describe(const Played& p, const Mutation& m) {
  const Entity& e = p.at.world->g.ent[m.slot];
  char text[160];
  std::snprintf(text, sizeof text, "%s tick %llu slot %u (class %u model %u state %u) byte %u = %#x (%u bytes)",
                p.level.c_str(), static_cast<unsigned long long>(p.tick), unsigned{m.slot}, unsigned{e.class64},
                unsigned{e.model65}, unsigned{e.f70}, unsigned{m.offset}, unsigned{m.value}, unsigned{m.width});
  return text;
}

// Where each byte of an entity record lies in its wire form; kOffWire for the words a pool record
// leaves out (the snapshot carries them in its tail).
constexpr size_t kOffWire = SIZE_MAX;
std::array<size_t, sizeof(Entity)> wire_places() {
  const auto encode = [](Entity e) {
    Bytes out;
    WireOut v{SnapshotWriter{out}};
    walk_entity(v, e);
    return out;
  };
  const Bytes blank = encode(Entity{});
  std::array<size_t, sizeof(Entity)> places{};
  for (size_t at = 0; at < sizeof(Entity); ++at) {
    Entity marked{};
    reinterpret_cast<uint8_t*>(&marked)[at] = 0xA5;
    const Bytes wire = encode(marked);
    const auto diff = std::mismatch(blank.begin(), blank.end(), wire.begin());
    places[at] = diff.first == blank.end() ? kOffWire : static_cast<size_t>(diff.first - blank.begin());
  }
  return places;
}

// The offset of the pool's first record in the snapshot.
size_t pool_offset(const Played& p) {
  Bytes records;
  WireOut v{SnapshotWriter{records}};
  for (size_t slot = 0; slot < 4; ++slot) {
    Entity e = p.at.world->g.ent[slot];
    walk_entity(v, e);
  }
  const auto at = std::search(p.bytes.begin(), p.bytes.end(), records.begin(), records.end());
  EXPECT_NE(at, p.bytes.end());
  return static_cast<size_t>(at - p.bytes.begin());
}

// Where the mutation's bytes lie in the snapshot, or none when a word lies outside the pool record.
std::optional<std::vector<size_t>> wire_spots(const Played& p, const Mutation& m) {
  static const std::array<size_t, sizeof(Entity)> places = wire_places();
  const size_t base = p.pool_at + kEntityWireBytes * m.slot;
  const size_t end = std::min<size_t>(size_t{m.offset} + m.width, sizeof(Entity));
  std::vector<size_t> spots;
  for (size_t at = m.offset; at < end; ++at) {
    if (places[at] == kOffWire) return std::nullopt;
    spots.push_back(base + places[at]);
  }
  return spots;
}

// The snapshot with the mutation: the record's wire bytes patched, or (for the words outside the
// pool record) the session changed and written again.
Bytes mutated_snapshot(const Played& p, const Mutation& m) {
  const size_t end = std::min<size_t>(size_t{m.offset} + m.width, sizeof(Entity));
  if (const std::optional<std::vector<size_t>> spots = wire_spots(p, m)) {
    Bytes bytes = p.bytes;
    for (size_t i = 0; i < spots->size(); ++i) bytes[(*spots)[i]] = static_cast<uint8_t>(m.value >> (8 * i));
    return bytes;
  }
  SimSession s = p.at;
  auto* record = reinterpret_cast<uint8_t*>(&s.world->g.ent[m.slot]);
  for (size_t at = m.offset; at < end; ++at) record[at] = static_cast<uint8_t>(m.value >> (8 * (at - m.offset)));
  return write_framed_snapshot(s);
}

// Live records of the session: up to `per_kind` of each class (each class and model with
// `by_model`), lowest slots first.
std::vector<uint16_t> live_records(const SimSession& s, size_t per_kind, bool by_model) {
  std::map<uint32_t, size_t> taken;
  std::vector<uint16_t> out;
  const std::vector<Entity>& pool = s.world->g.ent;
  for (size_t slot = 1; slot < pool.size(); ++slot) {
    const Entity& e = pool[slot];
    if (e.class64 == 0) continue;
    const uint32_t kind = by_model ? uint32_t{e.class64} << 8 | e.model65 : e.class64;
    if (taken[kind]++ < per_kind) out.push_back(static_cast<uint16_t>(slot));
  }
  return out;
}

// Every byte of each record, with the boundary values of a byte and a word and the pool size.
std::vector<Mutation> record_mutations(const std::vector<uint16_t>& slots, uint16_t pool) {
  std::vector<Mutation> out;
  for (const uint16_t slot : slots) {
    for (uint8_t at = 0; at < sizeof(Entity); ++at) {
      out.push_back({slot, at, 1, 0xFF});
      out.push_back({slot, at, 2, 0xFFFF});
      out.push_back({slot, at, 2, 0x8000});
      out.push_back({slot, at, 2, pool});
    }
  }
  return out;
}

// A mutation's restore and ticks get this much CPU time: far beyond what any takes, and a loaded
// machine does not shrink it.
constexpr unsigned kCpuSecondsPerMutation = 20;

// The mutations whose restore and ticks ended the process, or ran past their CPU time, described.
struct FatalMutations {
  std::vector<std::string> died, timed_out;
};

// A child patches its copy of the snapshot in place and puts the bytes back after each case; it
// restores into one session.
FatalMutations fatal_mutations(const Played& p, const std::vector<Mutation>& mutations,
                               uint64_t ticks = kTicksAfterRestore, size_t workers = 1) {
  Bytes patched = p.bytes;
  SimSession target;
  const auto run = [&](size_t i) {
    const Mutation& m = mutations[i];
    const std::optional<std::vector<size_t>> spots = wire_spots(p, m);
    if (!spots) {
      restore_and_tick(p, mutated_snapshot(p, m), ticks, target);
      return;
    }
    for (size_t k = 0; k < spots->size(); ++k) patched[(*spots)[k]] = static_cast<uint8_t>(m.value >> (8 * k));
    restore_and_tick(p, patched, ticks, target);
    for (const size_t at : *spots) patched[at] = p.bytes[at];
  };
  const ruv::test::EndedCases ended =
      ruv::test::cases_that_end_the_process(mutations.size(), kCpuSecondsPerMutation, run, workers);
  FatalMutations out;
  for (const size_t i : ended.died) out.died.push_back(describe(p, mutations[i]));
  for (const size_t i : ended.timed_out) out.timed_out.push_back(describe(p, mutations[i]));
  return out;
}

// ---- Values the tick cannot take ----

// The first live entity of the class (and model, unless any), or 0.
uint16_t first_of(const World& w, uint8_t class64, int model = -1) {
  for (size_t slot = 1; slot < w.g.ent.size(); ++slot) {
    const Entity& e = w.g.ent[slot];
    if (e.class64 == class64 && (model < 0 || e.model65 == model)) return static_cast<uint16_t>(slot);
  }
  return 0;
}

Entity& creature(World& w) { return w.g.ent[first_of(w, kClassCreature)]; }
Entity& rival_wizard(World& w) {
  return w.g.ent[is_vn2(w.game) ? w.vn2_rivals.at(0).wizard : w.rivals.at(0).wizard];
}

Entity& seat_vaskel(World& w) { return w.g.ent[pinned_vaskel_slot(w.g, 0)]; }

// A member set to a value: `out` just outside what the tick can take, `in` one step inside (none
// where the value has no inside, as a broken list).
struct RangeCase {
  const char* name;
  const char* level;
  const char* member;
  void (*out)(World&);
  void (*in)(World&);
};

const RangeCase kRangeCases[] = {
    {"vn1 creature row", "vn1", "ent.type_row", [](World& w) { creature(w).type_row = kVn1ParamsRows; },
     [](World& w) { creature(w).type_row = kVn1ParamsRows - 1; }},
    {"vn1 creature leader", "vn1", "ent.f52",
     [](World& w) { creature(w).f52 = static_cast<uint16_t>(w.g.ent.size()); },
     [](World& w) { creature(w).f52 = static_cast<uint16_t>(w.g.ent.size() - 1); }},
    {"vn1 creature segment behind", "vn1", "ent.f54",
     [](World& w) { creature(w).f54 = static_cast<uint16_t>(w.g.ent.size()); },
     [](World& w) { creature(w).f54 = static_cast<uint16_t>(w.g.ent.size() - 1); }},
    {"vn2 creature row", "vn2-day", "ent.type_row", [](World& w) { creature(w).type_row = kVn2MobTypeRows; },
     [](World& w) { creature(w).type_row = kVn2MobTypeRows - 1; }},
    {"vn1 rival number", "vn1", "rivals.wizard_number", [](World& w) { w.rivals.at(0).wizard_number = 8; },
     [](World& w) { w.rivals.at(0).wizard_number = 7; }},
    {"vn2 rival number", "vn2-night", "vn2_rivals.wizard_number",
     [](World& w) { w.vn2_rivals.at(0).wizard_number = 8; }, [](World& w) { w.vn2_rivals.at(0).wizard_number = 7; }},
    {"vn1 rival row", "vn1", "ent.type_row", [](World& w) { rival_wizard(w).type_row = kVn1ParamsRows + 1; },
     [](World& w) { rival_wizard(w).type_row = kVn1ParamsRows; }},
    {"vn2 rival row", "vn2-day", "ent.type_row", [](World& w) { rival_wizard(w).type_row = kVn2MobTypeRows; },
     [](World& w) { rival_wizard(w).type_row = kVn2MobTypeRows - 1; }},
    {"vn1 rival life", "vn1", "ent.max_life", [](World& w) { rival_wizard(w).max_life = static_cast<uint32_t>(-2); },
     [](World& w) { rival_wizard(w).max_life = static_cast<uint32_t>(-1); }},
    {"vn2 rival life", "vn2-cave", "ent.max_life",
     [](World& w) { rival_wizard(w).max_life = static_cast<uint32_t>(-2); },
     [](World& w) { rival_wizard(w).max_life = static_cast<uint32_t>(-1); }},
    {"vn2 balloon row", "vn2-day", "ent.type_row",
     [](World& w) { w.g.ent[first_of(w, kClassWizard, 3)].type_row = kVn2MobTypeRows; },
     [](World& w) { w.g.ent[first_of(w, kClassWizard, 3)].type_row = kVn2MobTypeRows - 1; }},
    {"vn2 seat book token", "vn2-day", "vn2_book.tokens",
     [](World& w) { w.vn2_book.books.at(0).tokens[0] = static_cast<uint16_t>(w.g.ent.size()); },
     [](World& w) { w.vn2_book.books.at(0).tokens[0] = static_cast<uint16_t>(w.g.ent.size() - 1); }},
    {"vn1 hidden seat vaskel", "vn1", "ent.flags", [](World& w) { seat_vaskel(w).flags |= kEntHidden; }, nullptr},
    {"vn2 hidden seat vaskel", "vn2-cave", "ent.flags", [](World& w) { seat_vaskel(w).flags |= kEntHidden; },
     nullptr},
    {"free slot listed twice", "vn1", "free", [](World& w) { w.g.free.push_back(w.g.free.at(0)); }, nullptr},
    {"free slot off the free stack", "vn1", "free", [](World& w) { w.g.ent[first_of(w, kClassSwitch)].class64 = 0; },
     nullptr},
    {"live slot on the free stack", "vn2-day", "free",
     [](World& w) { w.g.free.push_back(first_of(w, kClassCreature)); }, nullptr},
};

std::map<std::string, Played> played_levels() {
  std::map<std::string, Played> out;
  for (const RangeCase& c : kRangeCases)
    if (!out.contains(c.level)) out.emplace(c.level, play(c.level, 300, 300));
  return out;
}

Bytes with(const Played& p, void (*change)(World&)) {
  SimSession s = p.at;
  change(*s.world);
  return write_framed_snapshot(s);
}

// Each value is refused with its member's name and leaves the session as it was; one step inside,
// it is taken and the session ticks on (a child per case, so that a death is reported, not suffered).
TEST(SimSnapshotHostile, ValuesOutsideTheirTablesAreRefusedByName) {
  const std::map<std::string, Played> levels = played_levels();
  for (const RangeCase& c : kRangeCases) {
    SCOPED_TRACE(c.name);
    const Played& p = levels.at(c.level);
    SimSession s = p.fresh;
    const Bytes before = write_framed_snapshot(s);
    const SnapshotStatus st = restore_framed_snapshot(s, with(p, c.out));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().kind, SnapshotErrorKind::OutOfRange);
    EXPECT_STREQ(st.error().name, c.member);
    EXPECT_EQ(write_framed_snapshot(s), before);
  }
  const ruv::test::EndedCases ended =
      ruv::test::cases_that_end_the_process(std::size(kRangeCases), kCpuSecondsPerMutation, [&](size_t i) {
        const RangeCase& c = kRangeCases[i];
        if (c.in != nullptr && !restore_and_tick(levels.at(c.level), with(levels.at(c.level), c.in))) std::abort();
      });
  for (const size_t i : ended.died) ADD_FAILURE() << kRangeCases[i].name << ": the value one step inside ends the process";
  for (const size_t i : ended.timed_out)
    ADD_FAILURE() << kRangeCases[i].name << ": the value one step inside runs past " << kCpuSecondsPerMutation
                  << " s of CPU time";
}

// A shot other than an arrow flying at a target.
uint16_t homing_shot(const World& w) {
  for (size_t slot = 1; slot < w.g.ent.size(); ++slot) {
    const Entity& e = w.g.ent[slot];
    if (e.class64 == kClassShot && e.model65 != 13 && e.f146 != 0 && !entity_hidden(e))
      return static_cast<uint16_t>(slot);
  }
  return 0;
}

// The snapshot with each of the mutations, all in pool records.
Bytes mutated_snapshot(const Played& p, std::span<const Mutation> mutations) {
  Bytes bytes = p.bytes;
  for (const Mutation& m : mutations) {
    const std::optional<std::vector<size_t>> spots = wire_spots(p, m);
    EXPECT_TRUE(spots) << describe(p, m);
    if (!spots) continue;
    for (size_t i = 0; i < spots->size(); ++i) bytes[(*spots)[i]] = static_cast<uint8_t>(m.value >> (8 * i));
  }
  return bytes;
}

// Every second-game entity carries a row of the type table (a new slot takes row 59), and the rules
// read it for more than creatures and balloons: a shot homes on its target by its row's turn rates,
// a castle ball steers by them, and the kin search and the multi-part heads read the row of another
// entity. A row past the table is refused by name, and the last row is taken and ticks on: in a
// record of each class and of each shot model, on each second-game level with a salvo of every shot
// in flight; and in a shot homing on its target, flown by the second game's rules and, with its
// second-game shot flag cleared, by the first game's.
TEST(SimSnapshotHostile, ASecondGameTypeRowPastTheTableIsRefusedInEveryClass) {
  constexpr auto kRowByte = static_cast<uint8_t>(offsetof(Entity, type_row));
  constexpr auto kFlagsTopByte = static_cast<uint8_t>(offsetof(Entity, flags) + 3);
  struct Case {
    std::string what;
    const Played* played;
    std::vector<Mutation> past, inside;
  };
  std::vector<Played> levels;
  levels.reserve(4);
  for (const std::string_view level : {"vn2-day", "vn2-night", "vn2-cave"})
    levels.push_back(play(level, 2, ruv::test::kSoakPool, {2 * ruv::test::soak_shot_models(level).size()}));
  levels.push_back(
      play("vn2-day", 3000, ruv::test::kSoakPool, {0, [](const World& w) { return homing_shot(w) != 0; }}));
  std::vector<Case> cases;
  for (size_t i = 0; i + 1 < levels.size(); ++i) {
    const Played& p = levels[i];
    std::vector<uint16_t> slots;
    for (const uint16_t slot : live_records(p.at, 1, true))
      if (p.at.world->g.ent[slot].class64 == kClassShot) slots.push_back(slot);
    for (const uint16_t slot : live_records(p.at, 1, false))
      if (p.at.world->g.ent[slot].class64 != kClassShot) slots.push_back(slot);
    for (const uint16_t slot : slots) {
      const Mutation past{slot, kRowByte, 1, kVn2MobTypeRows};
      cases.push_back({describe(p, past), &p, {past}, {{slot, kRowByte, 1, kVn2MobTypeRows - 1}}});
    }
  }
  const Played& homing = levels.back();
  const uint16_t shot = homing_shot(*homing.at.world);
  ASSERT_NE(shot, 0) << "no shot flies at a target in 3000 ticks";
  const uint8_t top = static_cast<uint8_t>(homing.at.world->g.ent[shot].flags >> 24);
  ASSERT_NE(top & 0x20, 0) << "a second-game shot";
  const Mutation first_game_flight{shot, kFlagsTopByte, 1, static_cast<uint16_t>(top & ~0x20)};
  const Mutation past{shot, kRowByte, 1, kVn2MobTypeRows}, last{shot, kRowByte, 1, kVn2MobTypeRows - 1};
  cases.push_back({"homing " + describe(homing, past), &homing, {past}, {last}});
  cases.push_back({"first-game flight, homing " + describe(homing, past), &homing, {first_game_flight, past},
                   {first_game_flight, last}});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimSession s = c.played->fresh;
    const Bytes before = write_framed_snapshot(s);
    const SnapshotStatus st =
        restore_framed_snapshot(s, mutated_snapshot(*c.played, std::span<const Mutation>(c.past)));
    ASSERT_FALSE(st) << "taken";
    EXPECT_EQ(st.error().kind, SnapshotErrorKind::OutOfRange);
    EXPECT_STREQ(st.error().name, "ent.type_row");
    EXPECT_EQ(write_framed_snapshot(s), before);
  }
  const auto inside = [&](size_t i) {
    const Case& c = cases[i];
    if (!restore_and_tick(*c.played, mutated_snapshot(*c.played, std::span<const Mutation>(c.inside)))) std::abort();
  };
  const ruv::test::EndedCases ended =
      ruv::test::cases_that_end_the_process(cases.size(), kCpuSecondsPerMutation, inside, 2);
  for (const size_t i : ended.died) ADD_FAILURE() << cases[i].what << ": the last row ends the process";
  for (const size_t i : ended.timed_out) ADD_FAILURE() << cases[i].what << ": the last row runs past its CPU time";
}

size_t env_count(const char* name, size_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::strtoul(text, nullptr, 10) : otherwise;
}

// A first-game World saved straight after its build lists its seat's vaskel while the record is
// still class 0 (the next tick's mirror gives it its form): the checks take that World back.
TEST(SimSnapshotHostile, AWorldSavedBeforeItsFirstTickRestores) {
  for (const std::string_view level : {"vn1", "vn1uf", "vn2-day"}) {
    SCOPED_TRACE(level);
    const Played p = play(level, 0, ruv::test::kSoakPool);
    const std::optional<CellLinkFault> fault = find_cell_link_fault(p.at.world->g, true);
    EXPECT_FALSE(fault) << fault->text;
    EXPECT_TRUE(restore_and_tick(p, p.bytes, 8));
  }
}

// The orb moves its satellites along their chain links. A satellite hidden on its own is reaped and
// its slot freed while the link stays, so the orb goes on moving the free slot: moved to another
// cell, it is linked there until the slot is next allocated. The game makes that World itself, so
// its save is taken back and ticks on.
TEST(SimSnapshotHostile, AFreeSlotThatAStaleChainLinkMovedRestores) {
  Played p = play("vn2-day", 24, ruv::test::kSoakPool);
  World& w = *p.at.world;
  const uint16_t orb = *spawn_orb_with_satellites(w, 30000, 30000, 900);
  const uint16_t satellite = w.g.ent[orb].f54;
  move_thing(w.g, satellite, 30000 + 0x1000, 30000, 900);  // where a later tenant of the slot went
  free_thing_slot(w.g, satellite);
  spin_orb_satellites(w, orb);
  ASSERT_EQ(w.g.ent[satellite].class64, 0);
  ASSERT_NE(w.g.ent[satellite].flags & kEntLinked, 0u);
  const std::optional<CellLinkFault> fault = find_cell_link_fault(w.g, true);
  EXPECT_FALSE(fault) << fault->text;
  p.bytes = write_framed_snapshot(p.at);
  EXPECT_TRUE(restore_and_tick(p, p.bytes));
}

// Every byte of one live record of each class on each game, with each boundary value, restored and
// ticked in children (two at once): a level of each game at tick 300, and from the game's further
// levels the classes the first lacks.
TEST(SimSnapshotByteSweep, EveryByteOfALiveRecordOfEachClassOnEachGame) {
  std::map<GameId, std::set<uint8_t>> swept;
  FatalMutations fatal;
  for (const std::string_view level : ruv::test::soak_level_names()) {
    const Played p = play(level, 300, ruv::test::kSoakPool);
    std::set<uint8_t>& classes = swept[p.at.world->game];
    std::vector<uint16_t> slots;
    for (const uint16_t slot : live_records(p.at, 1, false))
      if (classes.insert(p.at.world->g.ent[slot].class64).second) slots.push_back(slot);
    if (slots.empty()) continue;
    const std::vector<Mutation> mutations =
        record_mutations(slots, static_cast<uint16_t>(p.at.world->g.ent.size()));
    std::fprintf(stderr, "note: %s: %zu records, %zu mutations\n", std::string(level).c_str(), slots.size(),
                 mutations.size());
    FatalMutations found = fatal_mutations(p, mutations, kTicksAfterRestore, 2);
    for (std::string& f : found.died) fatal.died.push_back(std::move(f));
    for (std::string& f : found.timed_out) fatal.timed_out.push_back(std::move(f));
  }
  for (const std::string& f : fatal.died) ADD_FAILURE() << f << " ends the process";
  for (const std::string& f : fatal.timed_out)
    ADD_FAILURE() << f << " runs past " << kCpuSecondsPerMutation << " s of CPU time (a hang, not a death)";
  EXPECT_EQ(swept.size(), 3u);
}

// The whole sweep, by hand: every soak level at two ticks, every byte of the first records of
// each class and model. SWEEP_LEVEL narrows it to one level, SWEEP_PER_KIND sets the records per
// kind (1), SWEEP_STRIDE takes every n-th mutation only (1), SWEEP_WORKERS the children at once (2).
TEST(SimSnapshotHostile, DISABLED_EveryByteOfLiveRecordsOfEveryKind) {
  const char* only = std::getenv("SWEEP_LEVEL");
  const size_t per_kind = env_count("SWEEP_PER_KIND", 1);
  const size_t stride = std::max<size_t>(env_count("SWEEP_STRIDE", 1), 1);
  size_t fatal = 0;
  for (const std::string_view level : ruv::test::soak_level_names()) {
    if (only != nullptr && level != only) continue;
    for (const uint64_t tick : {300u, 1500u}) {
      const Played p = play(level, tick, env_count("SWEEP_POOL", ruv::test::kSoakPool));
      std::vector<Mutation> mutations;
      const std::vector<Mutation> all =
          record_mutations(live_records(p.at, per_kind, true), static_cast<uint16_t>(p.at.world->g.ent.size()));
      for (size_t i = 0; i < all.size(); i += stride) mutations.push_back(all[i]);
      std::fprintf(stderr, "note: %s tick %llu: %zu mutations\n", std::string(level).c_str(),
                   static_cast<unsigned long long>(tick), mutations.size());
      const FatalMutations found = fatal_mutations(p, mutations, env_count("SWEEP_TICKS", kTicksAfterRestore),
                                                   env_count("SWEEP_WORKERS", 2));
      for (const std::string& f : found.died) std::fprintf(stderr, "error: %s ends the process\n", f.c_str());
      for (const std::string& f : found.timed_out)
        std::fprintf(stderr, "error: %s runs past %u s of CPU time\n", f.c_str(), kCpuSecondsPerMutation);
      fatal += found.died.size() + found.timed_out.size();
    }
  }
  EXPECT_EQ(fatal, 0u) << " mutations end the process or run past their CPU time";
}

}  // namespace
}  // namespace snapshot_hostile_test
