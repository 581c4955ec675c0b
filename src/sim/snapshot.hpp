#pragma once
// Snapshots: the byte image of a SimSession ("OBLS", version 31) that save slots, recordings and
// netplay resynchronisation carry. A snapshot holds the values of a session, not its shape: it is
// restored into a session built from the same level with the same options, and the identity and
// chassis block near its front refuses one of another shape before anything large is read.
//
// Layout: magic, version, world presence, [identity and chassis], tick, the flight tier's ten rows
// (each one run over all seats), the free-flight height map, the world flag and [the World body,
// engine/world_snapshot.hpp]. The framed (netplay) form is a u32 length, the snapshot, and with a
// World its tail: each seat's banished and ghost bytes, the hashed seat state the plain form
// leaves to the restoring World (pending turns, whirlwind records, deflection debits, second-game
// staggers, the whirlwind roll count) and the recycle list.
//
// A restore reads into a copy of the session and replaces the session only when every byte was
// accepted: after any error the session is exactly as it was.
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

std::vector<uint8_t> write_session_snapshot(const SimSession& session);
SnapshotStatus restore_session_snapshot(SimSession& session, std::span<const uint8_t> bytes);

std::vector<uint8_t> write_framed_snapshot(const SimSession& session);
SnapshotStatus restore_framed_snapshot(SimSession& session, std::span<const uint8_t> bytes);
// restore_framed_snapshot without touching `session`: once the head passes, `work` becomes a copy
// of it with the snapshot read over it (left part-read when refused). For a caller that keeps
// both, one copy fewer.
SnapshotStatus read_framed_snapshot(const SimSession& session, std::span<const uint8_t> bytes, SimSession& work);

// The identity block (game, level-table size, number of seat records) and the chassis block.
void write_world_identity(const World& world, std::vector<uint8_t>& out);
// Checks both blocks against the World; writes nothing into it.
void read_world_identity(const World& world, SnapshotReader& r);

// The framed form's tail: each seat's banished and ghost bytes; per seat the pending turn (u16),
// the whirlwind record (26 bytes), the deflection debit and the second-game stagger (u32 each),
// each list over all seats in turn; the whirlwind roll count (u32); then the recycle list.
void write_seat_flag_bytes(const World& world, std::vector<uint8_t>& out);
// Reads them into the World; a recycle entry of 0 or outside the pool is OutOfRange "vn2_recycle".
void read_seat_flag_bytes(World& world, SnapshotReader& r);

void snap_write_flight_state(const FlightState& state, std::vector<uint8_t>& out);
FlightState snap_read_flight_state(SnapshotReader& r);

}  // namespace ruv::sim
