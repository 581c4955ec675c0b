#pragma once
// Snapshots: the byte image of a SimSession ("OBLS", version 32) that save slots, recordings and
// netplay resynchronisation carry. A snapshot holds the values of a session, not its shape: it is
// restored into a session built from the same level with the same options, and the identity and
// chassis block near its front refuses one of another shape before anything large is read. A
// snapshot of another version is refused with both versions named.
//
// Layout: magic, version, world presence, [identity and chassis], tick, the flight tier's ten rows
// (each one run over all seats), the free-flight height map, the world flag and [the World body,
// engine/world_snapshot.hpp]. The World body carries every member of the World that play changes,
// so a restore leaves the World as it was written. The framed (netplay) form is a u32 length and
// the snapshot, nothing after it.
//
// A restore reads into a copy of the session and replaces the session only when every byte was
// accepted: after any error the session is exactly as it was. The copy is made in `scratch`, whose
// storage a caller that restores often keeps; on success the two swap, so `scratch` then holds the
// session as it was before the restore. After an error `scratch` holds nothing of use.
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "platform/result.hpp"
#include "sim/engine/world.hpp"
#include "sim/session.hpp"
#include "sim/snapshot_wire.hpp"

namespace ruv::sim {

using SnapshotStatus = ResultOf<std::monostate, SnapshotError>;

// The session's seat count as its per-seat flight rows give it; aborts unless every per-seat row
// vector has that many (at most kMaxSeats).
size_t session_tier_rows(const SimSession& session);

// Refuses bytes that are not a snapshot of this build's version (NotSnapshot, Version, or
// EndsMidField before the version word), for a caller to refuse a save before it builds anything.
SnapshotStatus check_snapshot_version(std::span<const uint8_t> bytes);

// The writers fill `out` in place of what it held, keeping its storage.
std::vector<uint8_t> write_session_snapshot(const SimSession& session);
void write_session_snapshot(const SimSession& session, std::vector<uint8_t>& out);
SnapshotStatus restore_session_snapshot(SimSession& session, std::span<const uint8_t> bytes);
SnapshotStatus restore_session_snapshot(SimSession& session, std::span<const uint8_t> bytes, SimSession& scratch);

std::vector<uint8_t> write_framed_snapshot(const SimSession& session);
void write_framed_snapshot(const SimSession& session, std::vector<uint8_t>& out);
SnapshotStatus restore_framed_snapshot(SimSession& session, std::span<const uint8_t> bytes);
SnapshotStatus restore_framed_snapshot(SimSession& session, std::span<const uint8_t> bytes, SimSession& scratch);

// The identity block (game, level-table size, number of seat records) and the chassis block.
void write_world_identity(const World& world, std::vector<uint8_t>& out);
// Checks both blocks against the World; writes nothing into it.
void read_world_identity(const World& world, SnapshotReader& r);

void snap_write_flight_state(const FlightState& state, std::vector<uint8_t>& out);
FlightState snap_read_flight_state(SnapshotReader& r);

}  // namespace ruv::sim
