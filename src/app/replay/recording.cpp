/*
 * Records a session's flight input to a take file and turns the world's scalars into JSON and
 * back. begin_session_recording gathers the header's values from the session and hands them to
 * begin_recording, which snapshots the session, writes the header and returns the TakeRecorder.
 * take_tick_capture then adds one row for each call, and the recorder is given up at last to
 * finish_take_recording or abandon_take_recording. world_scalars_to_value and
 * world_scalars_from_value must agree on keys and on the order inside arrays, since the reader
 * takes a default for what it does not find and reports nothing.
 */
#include "app/replay/recording.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/config/live_settings.hpp"
#include "app/play/app.hpp"
#include "formats/oblr.hpp"
#include "formats/oblr_writer.hpp"
#include "formats/port_input.hpp"
#include "sim/snapshot.hpp"
#include "sim/snapshot_wire.hpp"

namespace ruv::app {

namespace {

using formats::JsonValue;

constexpr const char* kBuild = "0.1.0";

// The scalars hold their flags as bytes. Each non-zero byte is written as true, so a 2 comes back
// as 1.
JsonValue flag(uint8_t v) { return JsonValue(static_cast<bool>(v != 0)); }

// A float as written: a number, or null when it has no JSON text.
JsonValue float_value(float v) { return std::isfinite(v) ? JsonValue(static_cast<double>(v)) : JsonValue{}; }

template <typename T, size_t N, typename Make>
JsonValue array_of(const std::array<T, N>& values, Make make) {
  JsonValue out = JsonValue::array();
  for (const T& v : values) out.push_back(make(v));
  return out;
}

// The all-default record: pending requests that are none compare as none whatever they hold.
bool scalars_are_default(sim::WorldScalars s) {
  // The two requests mark none differently: a teleport by state 2 (0 is one without a height, 1
  // one with it), a respawn by `present` 0. `s` is a copy, so clearing it leaves the caller's
  // scalars alone.
  if (s.pending_teleport.state == 2) s.pending_teleport = {};
  if (s.pending_respawn.present == 0) s.pending_respawn = {};
  return s == sim::WorldScalars{};
}

// Reading: the wrong form of a value reads as the default.
const JsonValue* member(const JsonValue& object, std::string_view key) { return formats::json_member(object, key); }

// A number is not taken for a boolean: 1 reads as `fallback`, just as a missing member does.
bool read_bool(const JsonValue* v, bool fallback = false) {
  return v != nullptr && v->is_boolean() ? v->get<bool>() : fallback;
}
// Signed and fractional numbers read as 0. A value built in memory from a signed type is held as
// signed even when positive, so the writer's casts to uint64_t matter if its result is read back
// without passing through text.
uint64_t read_unsigned(const JsonValue* v) { return v != nullptr && v->is_number_unsigned() ? v->get<uint64_t>() : 0; }
// Takes both integer kinds, because parsed text holds 5 as unsigned and -5 as signed. A fraction
// reads as 0.
int64_t read_signed(const JsonValue* v) {
  if (v == nullptr) return 0;
  if (v->is_number_unsigned()) return static_cast<int64_t>(v->get<uint64_t>());
  // Compared by exact type, as is_number_integer() would also be true for the unsigned numbers
  // handled above.
  if (v->type() == JsonValue::value_t::number_integer) return v->get<int64_t>();
  return 0;
}
// Whole numbers are accepted too, so a coordinate given as 3 reads like 3.0. The null that
// float_value writes for a NaN or an infinity comes back as 0.
float read_float(const JsonValue* v) {
  if (v == nullptr) return 0;
  switch (v->type()) {
    case JsonValue::value_t::number_float: return static_cast<float>(v->get<double>());
    case JsonValue::value_t::number_unsigned: return static_cast<float>(v->get<uint64_t>());
    case JsonValue::value_t::number_integer: return static_cast<float>(v->get<int64_t>());
    default: return 0;
  }
}
// One null stands for a missing array, a value of another form and an index past the end, so
// callers need no length check. The pointer is into `array` and is good only while that is
// unchanged.
const JsonValue* element(const JsonValue* array, size_t i) {
  if (array == nullptr || !array->is_array() || i >= array->size()) return nullptr;
  return &(*array)[i];
}
bool is_array(const JsonValue* v) { return v != nullptr && v->is_array(); }

}  // namespace

uint32_t take_snapshot_version() { return sim::kSnapshotVersion; }

JsonValue castle_reg_to_value(const std::array<uint16_t, 8>& castle_reg) {
  return array_of(castle_reg, [](uint16_t v) { return JsonValue(static_cast<uint64_t>(v)); });
}
// These values may be negative, so they go through json_integer; a cast to uint64_t as in
// castle_reg_to_value would write -1 as 18446744073709551615.
JsonValue vn1_acq_to_value(const std::array<int32_t, 24>& acq) {
  return array_of(acq, [](int32_t v) { return formats::json_integer(v); });
}
JsonValue wiz_charge_to_value(const std::array<uint8_t, 8>& charge) {
  return array_of(charge, [](uint8_t v) { return JsonValue(static_cast<uint64_t>(v)); });
}

// Each key is written even when its value is the default, and a request that is none is written as
// null. The keys are the file's format: after renaming one, takes already written read as the
// default there.
JsonValue world_scalars_to_value(const sim::WorldScalars& s) {
  JsonValue o = JsonValue::object();
  o["strict_retail"] = flag(s.strict_retail);
  o["measured_terrain"] = flag(s.measured_terrain);
  o["vaskel_slot"] = JsonValue(static_cast<uint64_t>(s.vaskel_slot));
  o["castle_reg"] = castle_reg_to_value(s.castle_reg);
  JsonValue pose = JsonValue::array({JsonValue(static_cast<uint64_t>(s.human_pose_prev.x)), JsonValue(static_cast<uint64_t>(s.human_pose_prev.y)),
                formats::json_integer(s.human_pose_prev.z)});
  o["human_pose_prev"] = std::move(pose);
  o["human_yaw"] = JsonValue(static_cast<uint64_t>(s.human_yaw));
  o["human_yaw_prev"] = JsonValue(static_cast<uint64_t>(s.human_yaw_prev));
  o["vn1_hand_bits"] = JsonValue(static_cast<uint64_t>(s.vn1_hand_bits));
  const sim::CastPose& c = s.vn1_cast_pose;
  // The reader goes by position: x, y, z, angle_a, angle_b, word. `word` is written as signed, so
  // 0xFFFF becomes -1, and the reader's cast to uint16_t makes it 65535 again.
  JsonValue cast = JsonValue::array({JsonValue(static_cast<uint64_t>(c.x)),       JsonValue(static_cast<uint64_t>(c.y)),
                formats::json_integer(c.z),         JsonValue(static_cast<uint64_t>(c.angle_a)),
                JsonValue(static_cast<uint64_t>(c.angle_b)), formats::json_integer(static_cast<int16_t>(c.word))});
  o["vn1_cast_pose"] = std::move(cast);
  o["vn1_acq"] = vn1_acq_to_value(s.vn1_acq);
  o["vn2_turn"] = JsonValue(static_cast<uint64_t>(s.vn2_turn));
  o["vn2_vaskel_stall"] = flag(s.vn2_vaskel_stall);
  o["vn1_frame"] = JsonValue(static_cast<uint64_t>(s.vn1_frame));
  o["vn1_hud_drawn"] = flag(s.vn1_hud_drawn);
  o["vn1_v14"] = flag(s.vn1_v14);
  JsonValue veto = JsonValue::array({flag(s.accel_veto.first), flag(s.accel_veto.second)});
  o["accel_veto"] = std::move(veto);
  // Stays null for state 2. A request at 10, 20 without a height (state 0) becomes [10.0, 20.0,
  // null].
  JsonValue teleport;
  if (s.pending_teleport.state != 2) {
    teleport = JsonValue::array({float_value(s.pending_teleport.x), float_value(s.pending_teleport.y),
                      s.pending_teleport.state == 1 ? float_value(s.pending_teleport.z) : JsonValue{}});
  }
  o["pending_teleport"] = std::move(teleport);
  JsonValue respawn;
  if (s.pending_respawn.present != 0) {
    respawn = JsonValue::array({float_value(s.pending_respawn.x), float_value(s.pending_respawn.y),
                     float_value(s.pending_respawn.z)});
  }
  o["pending_respawn"] = std::move(respawn);
  o["pending_restart"] = flag(s.pending_restart);
  o["wiz_charge"] = wiz_charge_to_value(s.wiz_charge);
  return o;
}

// A value that is no object gives the default record. Otherwise a missing key mostly reads as zero
// or false, whatever the struct's own default is, so a new field with another default needs its
// own fallback here.
sim::WorldScalars world_scalars_from_value(const JsonValue& o) {
  sim::WorldScalars s;
  if (!o.is_object()) return s;
  const auto b = [&](std::string_view key) { return static_cast<uint8_t>(read_bool(member(o, key)) ? 1 : 0); };
  // The cast keeps the low 16 bits and does not clamp: 65537 reads as 1.
  const auto u16 = [&](std::string_view key) { return static_cast<uint16_t>(read_unsigned(member(o, key))); };
  const auto u32 = [&](std::string_view key) { return static_cast<uint32_t>(read_unsigned(member(o, key))); };
  s.strict_retail = b("strict_retail");
  s.measured_terrain = b("measured_terrain");
  s.vaskel_slot = u16("vaskel_slot");
  const JsonValue* reg = member(o, "castle_reg");
  // The loop runs over the field's size, not the file's array: a short array is filled up with 0
  // and surplus elements are ignored.
  for (size_t i = 0; i < s.castle_reg.size(); ++i) s.castle_reg[i] = static_cast<uint16_t>(read_unsigned(element(reg, i)));
  const JsonValue* pose = member(o, "human_pose_prev");
  s.human_pose_prev = {static_cast<uint16_t>(read_signed(element(pose, 0))),
                       static_cast<uint16_t>(read_signed(element(pose, 1))),
                       static_cast<int16_t>(read_signed(element(pose, 2)))};
  s.human_yaw = u16("human_yaw");
  s.human_yaw_prev = u16("human_yaw_prev");
  s.vn1_hand_bits = u32("vn1_hand_bits");
  const JsonValue* cast = member(o, "vn1_cast_pose");
  const auto cast_word = [&](size_t i) { return static_cast<uint16_t>(read_signed(element(cast, i))); };
  // The third word is signed but passes through uint16_t on its way: -5 becomes 65531 and then -5
  // again.
  s.vn1_cast_pose = {cast_word(0), cast_word(1), static_cast<int16_t>(cast_word(2)), cast_word(3), cast_word(4),
                     cast_word(5)};
  const JsonValue* acq = member(o, "vn1_acq");
  for (size_t i = 0; i < s.vn1_acq.size(); ++i) s.vn1_acq[i] = static_cast<int32_t>(read_signed(element(acq, i)));
  s.vn2_turn = u32("vn2_turn");
  s.vn2_vaskel_stall = b("vn2_vaskel_stall");
  s.vn1_frame = u32("vn1_frame");
  // The one flag that counts as set when its key is absent.
  s.vn1_hud_drawn = read_bool(member(o, "vn1_hud_drawn"), true) ? 1 : 0;
  s.vn1_v14 = b("vn1_v14");
  const JsonValue* veto = member(o, "accel_veto");
  s.accel_veto = {static_cast<uint8_t>(read_bool(element(veto, 0))), static_cast<uint8_t>(read_bool(element(veto, 1)))};
  // A null or missing member is no array, so the request stays as the default record has it.
  if (const JsonValue* t = member(o, "pending_teleport"); is_array(t)) {
    // A height written as null is a request without a height, as it was recorded.
    const JsonValue* z = element(t, 2);
    // Only a written null means no height. An array of just two elements gives state 1 with a
    // height of 0.
    const bool no_height = z != nullptr && z->is_null();
    s.pending_teleport = {read_float(element(t, 0)), read_float(element(t, 1)), no_height ? 0u : 1u,
                          no_height ? 0.0f : read_float(z)};
  }
  if (const JsonValue* r = member(o, "pending_respawn"); is_array(r))
    s.pending_respawn = {1, read_float(element(r, 0)), read_float(element(r, 1)), read_float(element(r, 2))};
  s.pending_restart = b("pending_restart");
  const JsonValue* charge = member(o, "wiz_charge");
  for (size_t i = 0; i < s.wiz_charge.size(); ++i)
    s.wiz_charge[i] = static_cast<uint8_t>(read_unsigned(element(charge, i)));
  return s;
}

// The start snapshot is taken during this call, so it has to come before the first recorded tick
// is run. The file is created last, once the header is complete; if that fails, the error is
// returned and there is no recorder.
Result<TakeRecorder> begin_recording(const std::filesystem::path& path, const sim::SimSession& session,
                                     std::string_view game, uint32_t level, bool thrust_enhanced,
                                     bool altitude_enhanced, std::optional<uint64_t> entity_pool_size,
                                     std::optional<uint32_t> awake_range, const sim::WorldScalars& scalars) {
  JsonValue header = JsonValue::object();
  header["format"] = JsonValue(static_cast<uint64_t>(1));
  header["game"] = JsonValue(std::string(game));
  header["level"] = JsonValue(static_cast<uint64_t>(level));
  header["source"] = JsonValue("port");
  header["tick_hz"] = JsonValue(static_cast<uint64_t>(24));
  // These must match the rows of take_tick_capture, which hold an input and a hash but no `obs`
  // and no `state`.
  JsonValue channels = JsonValue::object();
  channels["input"] = JsonValue("exact");
  channels["obs"] = JsonValue(false);
  channels["state"] = JsonValue(false);
  channels["hash"] = JsonValue(true);
  header["channels"] = std::move(channels);
  header["build"] = JsonValue(kBuild);
  JsonValue tool = JsonValue::object();
  tool["name"] = JsonValue("vivivide --record");
  tool["version"] = JsonValue(kBuild);
  header["tool"] = std::move(tool);
  JsonValue sim = JsonValue::object();
  sim["snapshot_version"] = JsonValue(static_cast<uint64_t>(take_snapshot_version()));
  sim["thrust_model"] = JsonValue(thrust_enhanced ? "enhanced" : "classic");
  sim["altitude_model"] = JsonValue(altitude_enhanced ? "enhanced" : "classic");
  sim["patches"] = JsonValue("retail");
  sim["start_obls_b64"] = JsonValue(formats::encode_base64(sim::write_session_snapshot(session)));
  // An optional value that is not given leaves its key out, which keeps "not set" apart from a set
  // 0.
  if (entity_pool_size) sim["entity_pool_size"] = JsonValue(static_cast<uint64_t>(*entity_pool_size));
  if (awake_range) sim["awake_range"] = JsonValue(static_cast<uint64_t>(*awake_range));
  // Left out when all scalars are at their defaults, so a header without this key stands for the
  // default record.
  if (!scalars_are_default(scalars)) sim["import_pin"] = world_scalars_to_value(scalars);
  header["sim"] = std::move(sim);

  Result<formats::RecordingWriter> writer = formats::create_recording(path, header);
  if (!writer) return writer.error();
  return TakeRecorder{std::move(*writer), path};
}

Result<TakeRecorder> begin_session_recording(const std::filesystem::path& path, const sim::SimSession& session,
                                             sim::GameId game, uint32_t level, std::optional<uint64_t> entity_pool_size,
                                             std::optional<uint32_t> awake_range) {
  // Only the local seat's models go into the header. The size is tested first, and a seat beyond
  // the list counts as classic.
  const bool thrust = g_local_seat < session.thrust_models.size() &&
                      session.thrust_models[g_local_seat] == sim::ThrustModel::enhanced;
  const bool altitude = g_local_seat < session.altitude_models.size() &&
                        session.altitude_models[g_local_seat] == sim::AltitudeModel::enhanced;
  // Captured with no tick between it and the snapshot in begin_recording, so both describe the
  // same moment. A session without a world gives the default record, and the header then has no
  // `import_pin`.
  const sim::WorldScalars scalars = session.world ? sim::capture_world_scalars(*session.world) : sim::WorldScalars{};
  return begin_recording(path, session, sim::to_string(game), level, thrust, altitude, entity_pool_size, awake_range,
                         scalars);
}

// `t` is written as the caller gives it; no order or gap is checked here. A failed write is
// returned and leaves the recorder with the caller.
Status take_tick_capture(TakeRecorder& recorder, uint64_t t, const sim::FlightInput& input, uint64_t hash,
                         const std::map<std::string, JsonValue>& live_options) {
  JsonValue row = JsonValue::object();
  row["t"] = JsonValue(static_cast<uint64_t>(t));
  row["input"] = formats::port_input_to_value(formats::port_input_from_flight(input));
  // Sixteen hex digits and the closing zero need 17 bytes. The hash is text of fixed width, 255
  // being "00000000000000ff", because many JSON readers lose digits in numbers above 2^53.
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  row["hash"] = JsonValue(std::string(text));
  // The `set` key appears only in rows that have options to carry.
  if (!live_options.empty()) {
    JsonValue set = JsonValue::object();
    for (const auto& [name, value] : live_options) set[name] = value;
    row["set"] = std::move(set);
  }
  return formats::write_tick_row(recorder.writer, row);
}

Result<FinishedTake> finish_take_recording(TakeRecorder recorder) {
  // Read before the writer is moved away on the next line; afterwards its count could not be
  // relied on.
  const uint64_t rows = recorder.writer.rows;
  if (Status ended = formats::finish_recording(std::move(recorder.writer)); !ended) return ended.error();
  return FinishedTake{std::move(recorder.path), rows};
}

// The header has no field for cheats, so those already on are noted as live options instead. One
// that is off is not noted at all.
void note_recorded_cheats(App& app) {
  const GameplayCheat& cheat = app.config.gameplay.cheat;
  const std::pair<const char*, bool> cheats[] = {{"dev_spells", cheat.dev_spells},
                                                 {"ghost", cheat.ghost},
                                                 {"inert", cheat.inert},
                                                 {"invincible", cheat.invincible},
                                                 {"weightless", cheat.weightless}};
  for (const auto& [name, on] : cheats)
    if (on) note_live_option(app, name, JsonValue(true));
}

// Takes the recorder over as finish_take_recording does, but never calls finish_recording and has
// no result to report.
void abandon_take_recording(TakeRecorder recorder) {
  // Dropping the writer leaves its whole rows in the file, which reads as not finished.
  recorder.writer = {};
}

}  // namespace ruv::app
