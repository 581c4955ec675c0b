/*
 * Turns a session into one byte run and puts such a run back into a session of the same shape.
 * Writing and reading share a single templated walk, so the field order is stated once; the wire
 * type passed in decides the direction. A write appends the head, then the walk, to one vector. A
 * restore checks the head against the live session first, then copies the session into a scratch
 * one, walks the remaining bytes into that copy and swaps the two as its last step. The framed
 * form puts a length word in front of the same bytes.
 */
#include "sim/snapshot.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

#include "sim/engine/world_snapshot.hpp"
#include "sim/snapshot_records.hpp"

namespace ruv::sim {

// Names are compared by content, so equal text at two addresses matches. Both must be non-null,
// which is why errors without a name carry an empty string.
bool SnapshotError::operator==(const SnapshotError& o) const {
  return kind == o.kind && value == o.value && std::strcmp(name, o.name) == 0;
}

std::string snapshot_error_display(const SnapshotError& e) {
  char text[160];
  switch (e.kind) {
    case SnapshotErrorKind::NotSnapshot:
      // The width of ten counts the 0x, so 0x1234 prints as 0x00001234.
      std::snprintf(text, sizeof text, "not a snapshot (magic %#010" PRIx32 ")", static_cast<uint32_t>(e.value));
      // %#010x prints a zero value without its prefix; the form is always 0x and eight digits.
      if (e.value == 0) std::snprintf(text, sizeof text, "not a snapshot (magic 0x00000000)");
      return text;
    case SnapshotErrorKind::Version:
      std::snprintf(text, sizeof text, "snapshot version %" PRIu64 ", this build reads %" PRIu32, e.value, kSnapshotVersion);
      return text;
    case SnapshotErrorKind::EndsMidField: return "snapshot ends mid-field";
    case SnapshotErrorKind::NoVariant:
      return "snapshot has no " + std::string(e.name) + " variant " + std::to_string(e.value);
    case SnapshotErrorKind::NotUtf8: return "snapshot string is not UTF-8";
    case SnapshotErrorKind::DifferentWorld:
      return "snapshot is for a different world (" + std::string(e.name) + " differs)";
    case SnapshotErrorKind::TrailingBytes: return std::to_string(e.value) + " bytes left over after the snapshot";
    case SnapshotErrorKind::OutOfRange: return "snapshot value out of range (" + std::string(e.name) + ")";
  }
  return "snapshot error";
}

namespace {

// One byte for each index the sampler can form: (y & 0xff00) | (x >> 8) peaks at 0xff00 | 0xff =
// 65535.
constexpr size_t kHeightMapBytes = 65536;

// A u32 that must equal the World's (word-size) value.
void expect_u32(SnapshotReader& r, const char* what, uint64_t own) {
  const uint32_t v = r.u32();
  // Compared at 64 bits, so an own size that does not fit the 32-bit wire field is refused rather
  // than matched by its low half.
  if (!r.failed() && uint64_t{v} != own) r.fail(snapshot_different_world(what));
}


// Field order and widths here must mirror check_chassis exactly. Of the pool and the planes only
// the sizes go in; their contents follow in the World body.
void write_chassis(const World& w, SnapshotWriter& out) {
  const Chassis& c = w.g.chassis;
  out.u32(static_cast<uint32_t>(c.pool_slots));
  out.u32(static_cast<uint32_t>(c.level_table_slots));
  out.u32(static_cast<uint32_t>(c.bucket_models));
  out.u16(c.win_streak_ticks);
  out.u32(c.awake_gate_sq);
  out.u8(c.ent_rand_width);
  for (const VerbWire& v : kVerbWire) out.u8(w.g.verbs[v.verb]);
  out.u32(static_cast<uint32_t>(w.g.ent.size()));
  out.u32(static_cast<uint32_t>(w.g.t.height.size()));
  out.boolean(!w.g.t.ceiling.empty());
}

void check_chassis(const World& w, SnapshotReader& r) {
  const Chassis& c = w.g.chassis;
  expect_u32(r, "chassis.pool_slots", c.pool_slots);
  expect_u32(r, "chassis.level_table_slots", c.level_table_slots);
  expect_u32(r, "chassis.bucket_models", c.bucket_models);
  const uint16_t streak = r.u16();
  if (!r.failed() && streak != c.win_streak_ticks) r.fail(snapshot_different_world("chassis.win_streak_ticks"));
  expect_u32(r, "chassis.awake_gate_sq", c.awake_gate_sq);
  const uint8_t width = r.enumeration(1, "RandWidth");
  if (!r.failed() && width != c.ent_rand_width) r.fail(snapshot_different_world("chassis.ent_rand_width"));
  // The verbs are all read before the comparison, each checked against its own maximum, so a byte
  // out of range is reported under that verb's name and a valid but different set as a different
  // world.
  VerbSet verbs;
  for (const VerbWire& v : kVerbWire) verbs[v.verb] = r.enumeration(v.max, v.name);
  if (!r.failed() && !(verbs == w.g.verbs)) r.fail(snapshot_different_world("verbs"));
  expect_u32(r, "pool size", w.g.ent.size());
  expect_u32(r, "terrain size", w.g.t.height.size());
  const uint8_t cave = r.u8();
  // Both sides are reduced to has-a-ceiling before comparing: a byte of 1 against a World with an
  // empty ceiling plane gives true != false and is refused.
  if (!r.failed() && (cave != 0) != !w.g.t.ceiling.empty()) r.fail(snapshot_different_world("cave ceiling"));
}

template <class Wire, class Model>
void walk_model(Wire& v, Model& m, const char* name) {
  uint8_t b = static_cast<uint8_t>(m);
  v.enumeration(b, 1, name);
  if constexpr (Wire::reading) m = static_cast<Model>(b);
}

// From the tick to the end of the world flag and body.
template <class Wire>
void walk_session_rest(Wire& v, SimSession& s) {
  constexpr bool reading = Wire::reading;
  // The rows are written without a count and the loops below run over the session's own vectors.
  // The target must therefore already have as many rows as the session that was written, and the
  // ten vectors must agree in length.
  session_tier_rows(s);
  v.u64(s.tick);
  for (FlightState& f : s.flight_states) walk_flight_state(v, f);
  for (ThrustModel& m : s.thrust_models) walk_model(v, m, "ThrustModel");
  for (AltitudeModel& m : s.altitude_models) walk_model(v, m, "AltitudeModel");
  for (SeatPose& p : s.poses) walk_seat_pose(v, p);
  for (ControllerRow& c : s.controller_rows) walk_controller_row(v, c);
  for (uint8_t& f : s.flags) v.flag(f);
  for (float& y : s.yaw_rates) v.f32(y);
  for (float& y : s.pending_yaws) v.f32(y);
  for (uint16_t& c : s.clearances) v.u16(c);
  for (BarrelRoll& b : s.barrel_rolls) walk_roll_row(v, b);
  wire_byte_string(v, s.terrain_heights);
  if constexpr (reading) {
    // Free flight samples its height map at (y & 0xff00) | (x >> 8) unchecked, so a map is empty
    // or whole; one of another length is refused rather than read past its end.
    if (!v.failed() && !s.terrain_heights.empty() && s.terrain_heights.size() != kHeightMapBytes)
      v.r.fail(snapshot_out_of_range("terrain heights"));
    const uint8_t flag = v.r.u8();
    if (v.failed() || flag == 0) return;
    // The body is decoded into an existing World, never a newly made one, so a set flag needs a
    // World to be there before the dereference below.
    if (!s.world) {
      v.r.fail(snapshot_different_world("world presence"));
      return;
    }
    // On a restore this is the World of the working copy, so a body that fails halfway leaves the
    // live World alone.
    decode_world_snapshot(*s.world, v.r);
  } else {
    v.w.u8(s.world ? 1 : 0);
    if (s.world) encode_world_snapshot(*s.world, v.w.out);
  }
}

// Magic and version.
void read_version(SnapshotReader& r) {
  const uint32_t magic = r.u32();
  // Input too short for the magic is reported as ending early; without this return the next test
  // would judge a word that was never fully read.
  if (r.failed()) return;
  if (magic != kSnapshotMagic) return r.fail({SnapshotErrorKind::NotSnapshot, magic, ""});
  const uint32_t version = r.u32();
  if (r.failed()) return;
  if (version != kSnapshotVersion) return r.fail({SnapshotErrorKind::Version, version, ""});
}

// Magic, version, presence and (with a World) identity: reads only, nothing is written.
void read_head(const SimSession& s, SnapshotReader& r) {
  read_version(r);
  if (r.failed()) return;
  const uint8_t presence = r.u8();
  if (r.failed()) return;
  // Presence has to agree before the identity is read, because only a snapshot with a World
  // carries that block.
  if ((presence != 0) != s.world.has_value()) return r.fail(snapshot_different_world("world presence"));
  if (s.world) read_world_identity(*s.world, r);
}

// The plain snapshot in `bytes` into `work`, which starts as a copy of the target.
void read_plain(SimSession& work, SnapshotReader& r) {
  WireIn v{r};
  walk_session_rest(v, work);
  // Left-over bytes count only after a clean walk, so they cannot hide the error that stopped it.
  if (!r.failed() && r.left() != 0) r.fail({SnapshotErrorKind::TrailingBytes, r.left(), ""});
}

}  // namespace

SnapshotStatus check_snapshot_version(std::span<const uint8_t> bytes) {
  SnapshotReader r(bytes);
  read_version(r);
  if (r.failed()) return *r.error();
  return std::monostate{};
}

void write_world_identity(const World& world, std::vector<uint8_t>& out) {
  SnapshotWriter w{out};
  w.u8(static_cast<uint8_t>(world.game));
  w.u32(static_cast<uint32_t>(world.table.size()));
  w.u32(static_cast<uint32_t>(world.player.size()));
  write_chassis(world, w);
}

void read_world_identity(const World& world, SnapshotReader& r) {
  const uint8_t game = r.enumeration(2, "GameId");
  if (r.failed()) return;
  // The game is compared before the sizes and chassis, so a snapshot of another game is refused as
  // that and not by some size that happens to differ.
  if (game != static_cast<uint8_t>(world.game)) return r.fail(snapshot_different_world("game"));
  expect_u32(r, "level table size", world.table.size());
  expect_u32(r, "human seats", world.player.size());
  if (r.failed()) return;
  check_chassis(world, r);
}

void snap_write_flight_state(const FlightState& state, std::vector<uint8_t>& out) {
  WireOut v{SnapshotWriter{out}};
  // The walk takes a mutable reference, so a copy stands in for the const argument.
  FlightState copy = state;
  walk_flight_state(v, copy);
}

FlightState snap_read_flight_state(SnapshotReader& r) {
  WireIn v{r};
  FlightState f;
  walk_flight_state(v, f);
  return f;
}

// Room for a snapshot of the session: the planes, cell heads, pool (records and generations) and
// level table dominate.
size_t snapshot_size_hint(const SimSession& s) {
  size_t n = 4096 + s.terrain_heights.size() + 128 * s.flight_states.size();
  if (s.world) {
    const World& w = *s.world;
    const TerrainPlanes& t = w.g.t;
    n += t.height.size() + t.type.size() + t.shading.size() + t.angle.size() + t.ceiling.size();
    n += 2 * w.g.map_entity.size() + (kEntityWireBytes + 4) * w.g.ent.size() + 6 * w.g.free.size() + 20 * w.table.size();
    n += 1024 * w.player.size() + 512 * (w.rivals.size() + w.vn2_rivals.size());
  }
  return n;
}

namespace {

// Appends without clearing, so the framed writer can put its length word in front. Both writers
// and write_world_identity add to the end of the same vector, so the order of the calls is the
// layout.
void append_session_snapshot(const SimSession& session, std::vector<uint8_t>& out) {
  SnapshotWriter w{out};
  w.u32(kSnapshotMagic);
  w.u32(kSnapshotVersion);
  w.u8(session.world ? 1 : 0);
  if (session.world) write_world_identity(*session.world, out);
  WireOut v{SnapshotWriter{out}};
  walk_session_rest(v, const_cast<SimSession&>(session));  // a WireOut only reads what it visits
}

}  // namespace

void write_session_snapshot(const SimSession& session, std::vector<uint8_t>& out) {
  out.clear();
  out.reserve(snapshot_size_hint(session));
  append_session_snapshot(session, out);
}

std::vector<uint8_t> write_session_snapshot(const SimSession& session) {
  std::vector<uint8_t> out;
  write_session_snapshot(session, out);
  return out;
}

SnapshotStatus restore_session_snapshot(SimSession& session, std::span<const uint8_t> bytes, SimSession& scratch) {
  SnapshotReader r(bytes);
  // The head is checked before the copy below, so a snapshot of another version or shape is
  // refused without the cost of copying the session.
  read_head(session, r);
  if (r.failed()) return *r.error();
  // With one object in both roles the walk would overwrite the live session, and a failed read
  // could not be undone.
  RUV_ASSERT(&scratch != &session);
  // The copy supplies what the bytes lack: the row counts, the World to decode into and whatever
  // values the walk does not carry.
  scratch = session;
  // The same reader goes on from where the head ended.
  read_plain(scratch, r);
  if (r.failed()) return *r.error();
  std::swap(session, scratch);
  return std::monostate{};
}

SnapshotStatus restore_session_snapshot(SimSession& session, std::span<const uint8_t> bytes) {
  // This scratch is built and dropped on each call; a frequent caller saves the allocations by
  // passing its own.
  SimSession scratch;
  return restore_session_snapshot(session, bytes, scratch);
}

void write_framed_snapshot(const SimSession& session, std::vector<uint8_t>& out) {
  out.clear();
  out.reserve(snapshot_size_hint(session) + 4);
  out.resize(4);  // the length word, filled in below
  append_session_snapshot(session, out);
  // The length excludes its own four bytes and is stored low byte first: 300 bytes, 0x12c, become
  // 2c 01 00 00.
  const auto length = static_cast<uint32_t>(out.size() - 4);
  for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(length >> (8 * i));
}

std::vector<uint8_t> write_framed_snapshot(const SimSession& session) {
  std::vector<uint8_t> out;
  write_framed_snapshot(session, out);
  return out;
}

SnapshotStatus restore_framed_snapshot(SimSession& session, std::span<const uint8_t> bytes, SimSession& scratch) {
  SnapshotReader frame(bytes);
  const uint32_t length = frame.u32();
  if (frame.failed()) return *frame.error();
  // Must precede the subspan, which requires the length to fit in what follows the word.
  if (length > frame.left()) return snapshot_ends_mid_field(length);
  // The inner reader sees just the framed bytes, so a walk that needs more fails at the frame's
  // end instead of running into what lies behind it.
  SnapshotReader r(bytes.subspan(4, length));
  read_head(session, r);
  if (r.failed()) return *r.error();
  RUV_ASSERT(&scratch != &session);
  scratch = session;
  read_plain(scratch, r);
  if (r.failed()) return *r.error();
  // The frame reader has moved past the length word only, so what it has left is the snapshot plus
  // any excess: 103 left with a length of 100 reports 3. The test stands before the swap so that
  // excess bytes also leave the session unchanged.
  if (frame.left() != length) return SnapshotError{SnapshotErrorKind::TrailingBytes, frame.left() - length, ""};
  std::swap(session, scratch);
  return std::monostate{};
}

SnapshotStatus restore_framed_snapshot(SimSession& session, std::span<const uint8_t> bytes) {
  SimSession scratch;
  return restore_framed_snapshot(session, bytes, scratch);
}

// The other nine vectors are held to the length of flight_states, so an index below the result is
// valid in each of the ten. A session without rows passes and gives 0.
size_t session_tier_rows(const SimSession& s) {
  const size_t n = s.flight_states.size();
  RUV_ASSERT(n <= kMaxSeats && s.thrust_models.size() == n && s.altitude_models.size() == n && s.poses.size() == n &&
             s.controller_rows.size() == n && s.flags.size() == n && s.yaw_rates.size() == n &&
             s.pending_yaws.size() == n && s.clearances.size() == n && s.barrel_rolls.size() == n);
  return n;
}

}  // namespace ruv::sim
