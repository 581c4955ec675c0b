#pragma once
// Sessions for the snapshot tests, the snapshot fuzzer and the snapshot benchmark: levels of each
// game built by the level build (hilly ground, creatures, scenery, effects, switches, spell items),
// with seats and their vaskels, and a decoration that gives every member the snapshot carries a
// value other than its default.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "sim/session.hpp"

namespace ruv::test {

struct SnapshotLevel {
  sim::GameId game = sim::GameId::vn1;
  bool cave = false;
  uint64_t pool = 200;
  uint8_t seats = 2;
};

// The session of a freshly built level; the same arguments give the same session.
sim::SimSession snapshot_level_session(const SnapshotLevel& level);

// A free-flight session over a hilly height map.
sim::SimSession snapshot_free_flight_session();

// The small sessions that the snapshot walker, its dump tool and the fuzzer share, by name: "free",
// "vn1" (2 seats), "vn1uf" (1 seat), "vn2" (3 seats), "vn2cave" (2 seats), each with a pool of 160;
// "flat" is free flight without a height map (its snapshots are a few hundred bytes: small fuzz seeds).
sim::SimSession snapshot_kind_session(std::string_view kind);

// Fills the stored members of the session and its World with values drawn from the seed: lists
// and maps of a few entries, rival records, objectives, stage rows, per-seat rows, latches and
// statistics. Slots stay inside the pool and the entity links are left as built.
void decorate_snapshot_session(sim::SimSession& session, uint32_t seed);

// One input per seat for the tick, drawn from the seed (button and key bytes 0 or 1).
std::vector<sim::FlightInput> snapshot_inputs(const sim::SimSession& session, uint32_t seed, uint64_t tick);

// The sessions a snapshot fuzzer restores into, in selector order: the small kinds above (undecorated)
// and every soak level ("soak:vn1", ..., "soak:vn2-cave", with the soak pool).
std::span<const std::string_view> fuzz_snapshot_kinds();
sim::SimSession fuzz_snapshot_session(std::string_view kind);
// The inputs of tick `tick` of a session of the kind: a soak level's scripted seat, else drawn.
std::vector<sim::FlightInput> fuzz_snapshot_inputs(const sim::SimSession& session, std::string_view kind,
                                                   uint64_t tick);

}  // namespace ruv::test
