/*
 * Drives the replay of a take against a live session and counts how far the two agree. open_take
 * checks the header, apply_take_settings turns it into configuration, restore_take_start lays the
 * start into the session, and replay_start_world moves the reader into the ReplayState that the
 * per-tick calls share. Each tick is then apply_replay_input, the caller's step, and
 * first_pose_divergence. A port take is graded by session hash before the step, a capture by pose
 * fields after it. Both feed the same counters, and a mismatch is noted without stopping the
 * replay.
 */
#include "app/replay/replay.hpp"

#include <cinttypes>
#include <cstdio>
#include <numbers>
#include <string_view>
#include <utility>
#include <variant>

#include "app/play/app.hpp"
#include "app/replay/recording.hpp"
#include "formats/capture_image.hpp"
#include "formats/port_input.hpp"
#include "platform/diag.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/seat_views.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/world_scalars.hpp"
#include "sim/pose_diff.hpp"
#include "sim/state_hash.hpp"

namespace ruv::app {

namespace {

using formats::JsonValue;

// Paused frames of a recorded session step the world's random word this many times at most
// before one tick row (days of pause); a take asking for more is refused.
constexpr uint64_t kMaxPauseRandSteps = uint64_t{1} << 24;

// A header without a sim object and a sim object without the key both come back as null, so
// callers need one check. The pointer refers into the header and is good only while the header
// stays in place.
const JsonValue* sim_member(const formats::Header& header, std::string_view key) {
  if (!header.sim) return nullptr;
  return formats::json_member(*header.sim, key);
}

// A value of another type reads as absent. A numeric thrust_model therefore ends up as classic in
// take_models, and a numeric patches key as a take without a patch policy.
std::optional<std::string> sim_text(const formats::Header& header, std::string_view key) {
  const JsonValue* v = sim_member(header, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get_ref<const std::string&>();
}

// Negative and fractional numbers read as absent too. For snapshot_version that makes open_take
// refuse the take; for the pool size it means no value was recorded.
std::optional<uint64_t> sim_unsigned(const formats::Header& header, std::string_view key) {
  const JsonValue* v = sim_member(header, key);
  if (v == nullptr || !v->is_number_unsigned()) return std::nullopt;
  return v->get<uint64_t>();
}

// Zero padding keeps every hash at 16 digits, so the recorded and live values in the desync line
// can be compared by eye: 42 prints as 000000000000002a. The 16 digits and the terminator need 17
// of the 24 bytes.
std::string hex16(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIx64, v);
  return text;
}

// "None" or "Some(\"text\")", as the live-option faults show a model value.
std::string debug_model(const JsonValue& value) {
  // Numbers and booleans show as "None" as well, so a thrust_model of 3 gives "unknown
  // thrust_model None".
  if (!value.is_string()) return "None";
  return "Some(" + formats::quote_debug_text(value.get_ref<const std::string&>()) + ")";
}

// One live option of a port row applied to the session; the fault's text on failure.
std::optional<std::string> apply_live_option(const std::string& key, const JsonValue& value, sim::SimSession& session) {
  // Returns the fault, not the value: none means the value is a boolean. It has to run before
  // value.get<bool>(), which throws on another type.
  const auto want_bool = [&]() -> std::optional<std::string> {
    if (value.is_boolean()) return std::nullopt;
    return "live option " + key + " wants a bool, got " + formats::to_json_text(value);
  };
  // These four act on the World, so a session without one is a fault, reported before the value's
  // type is looked at. The ghost and spell options are set for the local seat, the other two on
  // the World as a whole.
  if (key == "ghost" || key == "inert" || key == "invincible" || key == "dev_spells") {
    if (!session.world) return "live option needs a world";
    if (std::optional<std::string> fault = want_bool()) return fault;
    sim::World& world = *session.world;
    const uint8_t on = value.get<bool>() ? 1 : 0;
    if (key == "ghost") {
      sim::set_ghost_option(world, g_local_seat, on);
    } else if (key == "inert") {
      world.trigger_off = on;
    } else if (key == "invincible") {
      world.invincible = on;
    } else {
      sim::set_spell_grant_mode(world, g_local_seat, on);
    }
    return std::nullopt;
  }
  // Two keys for one flag on the session, so no World is needed. If a row carries both, the one
  // visited later decides.
  if (key == "weightless" || key == "lift_unclamped") {
    if (std::optional<std::string> fault = want_bool()) return fault;
    session.weightless = value.get<bool>();
    return std::nullopt;
  }
  // Only the two exact texts pass; a value that is not a string leaves both flags false and fails
  // as unknown. The text is checked before the seat, so a bad text is reported even when the
  // session lacks the local seat.
  if (key == "thrust_model" || key == "altitude_model") {
    const bool classic = value.is_string() && value.get_ref<const std::string&>() == "classic";
    const bool enhanced = value.is_string() && value.get_ref<const std::string&>() == "enhanced";
    if (!classic && !enhanced) return "unknown " + key + " " + debug_model(value);
    if (g_local_seat >= sim::session_seat_count(session)) return "live option " + key + " needs the local seat";
    if (key == "thrust_model") {
      sim::set_seat_thrust_model(session, g_local_seat, enhanced ? sim::ThrustModel::enhanced : sim::ThrustModel::classic);
    } else {
      sim::set_seat_altitude_model(session, g_local_seat,
                                   enhanced ? sim::AltitudeModel::enhanced : sim::AltitudeModel::classic);
    }
    return std::nullopt;
  }
  // The limit itself is accepted: 16777216 passes and 16777217 is refused before any step is made.
  if (key == "pause_rand_steps") {
    // The random-word steps of the paused frames before this tick. The frame loop steps the
    // World's random word while the game is paused and records how often here, so that a take
    // replays across a pause; without it every take with a pause would diverge at its end.
    if (!value.is_number_unsigned() || value.get<uint64_t>() > kMaxPauseRandSteps)
      return "live option pause_rand_steps wants a count up to " + std::to_string(kMaxPauseRandSteps) + ", got " +
             formats::to_json_text(value);
    // port_step hashes the session after the options, so with a count of 3 the random word has
    // already moved three times when the hashes are compared. Without a World the count is
    // accepted and nothing is stepped.
    if (session.world)
      for (uint64_t i = 0; i < value.get<uint64_t>(); ++i) sim::frame_rand_step(*session.world);
    return std::nullopt;
  }
  // An unknown key ends the replay instead of being skipped: the session would otherwise run on
  // without a setting the recording had, and later mismatches could not be told from real ones.
  return "take sets live option " + key + " this build does not implement — refusing";
}

// The next row of a port take as the tick's input; none when the replay ends.
std::optional<sim::FlightInput> port_step(ReplayState& replay, sim::SimSession& session) {
  // The order follows the recording: the row's options go in first, then the session is hashed,
  // then the input is handed back for the caller to step with. Hashing before the options or after
  // the step would compare a different state from the one the row describes.
  const std::optional<formats::TickRecord> read = next_replay_row(replay);
  if (!read) return std::nullopt;
  const formats::TickRecord& row = *read;
  // Only marks the replay as cut short and prints the reason. The caller must still return none,
  // which makes apply_replay_input end the replay and print the summary.
  const auto fail = [&](const std::string& message) {
    replay.cut_short = true;
    platform::write_stderr("replay: t=" + std::to_string(row.t) + ": " + message + "\n");
  };
  // live_set holds the options of the current row alone, so it is emptied even when the row sets
  // none. If an option fails, those visited before it have already been applied to the session.
  replay.live_set.clear();
  if (row.set && row.set->is_object()) {
    for (auto m = row.set->begin(); m != row.set->end(); ++m) {
      if (std::optional<std::string> fault = apply_live_option(m.key(), m.value(), session)) {
        fail(*fault);
        return std::nullopt;
      }
      replay.live_set.insert_or_assign(m.key(), m.value());
    }
  }
  // A row without a hash is still played, only not graded. Suppose ticks 0 to 4 match, 5 differs,
  // 6 matches and 7 differs: graded is 8, clean 5, clean_after 1, and the divergence stays at tick
  // 5, since later mismatches do not replace the first.
  if (row.hash) {
    replay.graded += 1;
    const uint64_t live = sim::session_hash(session);
    if (live == *row.hash) {
      (replay.divergence ? replay.clean_after : replay.clean) += 1;
    } else if (!replay.divergence) {
      replay.divergence_tick = row.t;
      replay.divergence = "hash";
      platform::write_stdout("replay: hash desync at t=" + std::to_string(row.t) + " — recorded " + hex16(*row.hash) +
                             ", live " + hex16(live) + "\n");
    }
  }
  // A row without an input record returns this default-made input, so the tick is still stepped;
  // returning none would end the replay.
  sim::FlightInput input;
  if (row.input) {
    Result<formats::PortInput> port = formats::port_input_from_value(*row.input);
    if (!port) {
      fail("bad input record: " + port.error().message);
      return std::nullopt;
    }
    input = formats::flight_input_from_port(*port);
  }
  // Counted only once the input has been read, so a row with a bad input record may add to graded
  // but not to ticks.
  replay.ticks += 1;
  // A port take plays as one segment. Setting it here and not at the start lets a take without a
  // playable row report 0 segments.
  if (replay.segments == 0) replay.segments = 1;
  sim::set_trace_tick(row.t);
  replay_status_line(replay, row.t);
  return input;
}

// x, y and z are offsets into the widened row, not coordinates. Positions are in 1/256 units: a
// stored 384 becomes 1.5. The height is read as signed, so the bits 0xFF80 give -0.5 and not
// 255.5.
void set_ghost(ReplayState& replay, std::span<const uint8_t> wide, size_t x, size_t y, size_t z, uint16_t model) {
  replay.ghost.visible = true;
  replay.ghost.x = static_cast<float>(sim::cap_u16(wide, x)) / 256.0f;
  replay.ghost.y = static_cast<float>(sim::cap_u16(wide, y)) / 256.0f;
  replay.ghost.height = static_cast<float>(sim::cap_i16(wide, z)) / 256.0f;
  // The mask keeps the angle within one turn of 2048 steps: 2560 becomes 512, which is a quarter
  // turn, pi/2.
  replay.ghost.yaw = static_cast<float>(sim::cap_u16(wide, 96) & 2047) * (2.0f * std::numbers::pi_v<float> / 2048.0f);
  replay.ghost.model = model;
}

// The compared pose fields of the graded tick, or none when the capture or the session lacks the rows.
struct GradedPose {
  std::vector<sim::PoseDiffRow> rows;
  std::vector<std::pair<std::string_view, int64_t>> extras;
};

// Picks the comparison by the image type held in replay.previous. None means the tick cannot be
// graded, which first_pose_divergence does not count as a mismatch.
std::optional<GradedPose> graded_pose(const ReplayState& replay, const sim::SimSession& session) {
  if (g_local_seat >= session.poses.size()) return std::nullopt;
  const sim::SeatPose& pose = session.poses[g_local_seat];
  if (const auto* image = std::get_if<sim::Vn1StructImage>(&replay.previous)) {
    // human_slot and the image's own local_player are used as indexes below, so both are held to
    // the image's tables first.
    if (replay.human_slot >= image->things.size() || image->local_player >= image->players.size()) return std::nullopt;
    const sim::Vn1WideThing mount = sim::widen_vn1_thing(image->things[replay.human_slot]);
    const sim::Vn1WidePlayer player = sim::widen_vn1_player(image->players[image->local_player]);
    return GradedPose{sim::pose_diff_vn1(pose, mount, player), {}};
  }
  // This game's comparison also needs the seat's controller row, hence the third bound. The extras
  // are printed with the pose but take no part in finding a divergence.
  if (const auto* image = std::get_if<sim::Vn2StructImage>(&replay.previous)) {
    if (replay.human_slot >= image->things.size() || image->local_player >= image->players.size() ||
        g_local_seat >= session.controller_rows.size())
      return std::nullopt;
    const sim::Vn2WideThing mount = sim::widen_vn2_thing(image->things[replay.human_slot]);
    const sim::Vn2WidePlayer player = sim::widen_vn2_player(image->players[image->local_player]);
    return GradedPose{sim::pose_diff_vn2(pose, session.controller_rows[g_local_seat], mount, player),
                      sim::pose_extras_vn2(mount)};
  }
  return std::nullopt;
}

}  // namespace

// None stands for three cases: a reader without a source, a record error, and the end of the take.
// Only the error sets cut_short.
std::optional<formats::TickRecord> next_replay_row(ReplayState& replay) {
  if (!replay.reader.source) return std::nullopt;
  Result<std::optional<formats::TickRecord>> read = formats::read_next_tick(replay.reader);
  if (!read) {
    platform::write_stderr("replay: record error: " + read.error().message + "\n");
    replay.cut_short = true;
    return std::nullopt;
  }
  // The end of an unfinished take is an ordinary end: the user gets a note, and cut_short is left
  // alone.
  if (!*read && replay.reader.unfinished)
    platform::note("the take was not finished (its recording was cut short): it ends at its last whole row");
  return std::move(*read);
}

// A recording's and a replay's patches: the ball colours, the dwellers' fade and the victory movie's
// score stay as configured (only the presentation and the movie player read them), and the pin holds
// the worm's part of the ball recolour retail instead of that key, so every byte of the world's
// record is retail whatever the three keys say.
void patches_to_retail(GameplayPatches& patches) {
  // kPatchKeys and patch_arm are walked with one index, so both must keep the same order. A patch
  // added to the table is set to retail here unless its key is named in the exception below.
  for (int i = 0; i < kPatchCount; ++i) {
    const std::string_view key = kPatchKeys[static_cast<size_t>(i)];
    if (key == "ball_owner_recolor" || key == "vn2_dweller_invisibility" || key == "win2_movie_score") continue;
    patch_arm(patches, i) = PatchArm::retail;
  }
  patches.ball_owner_recolor_pin = PatchArm::retail;
}

Result<OpenedTake> open_take(const std::filesystem::path& path) {
  const std::string name = path.string();
  Result<formats::RecordingReader> opened = formats::open_recording(path);
  if (!opened) {
    // The reader's own texts may already begin with the path; it is not given twice.
    const std::string& message = opened.error().message;
    return make_error(message.starts_with(name + ": ") ? message : name + ": " + message);
  }
  OpenedTake take;
  take.path = path;
  take.reader = std::move(*opened);
  // Bound only after the reader has moved into `take`, so the reference stays good until the
  // return.
  const formats::Header& header = take.reader.header;
  // This flag belongs to the simulation as a whole and not to the returned take: opening another
  // take replaces it.
  sim::set_sim_global_flag(formats::capture_volcano_guard(take.reader) ? 1 : 0);
  Result<formats::GameFamily> family = formats::game_family_of(header.game);
  if (!family) return family.error();
  if (!header.level) return make_error("recording has no level number");
  take.game = header.game;
  take.level = *header.level;
  take.family = *family;
  if (header.source == "port") {
    if (header.channels.input != "exact")
      return make_error("port recording has input channel " + header.channels.input + ", need \"exact\"");
    const std::optional<uint64_t> version = sim_unsigned(header, "snapshot_version");
    // An absent version compares unequal to any number, so a take without one is refused here too
    // and shows as "None".
    if (version != take_snapshot_version())
      return make_error("port recording pins snapshot version " +
                        (version ? "Some(" + std::to_string(*version) + ")" : std::string("None")) +
                        ", this build reads " + std::to_string(take_snapshot_version()));
  } else if (header.source == "retail") {
    if (!header.channels.state) return make_error("retail take has no state channel — input cannot be recovered");
  } else {
    return make_error("unknown recording source " + header.source);
  }
  // Any other source has returned by now, so false means a retail capture.
  take.port = header.source == "port";
  // Decoded where the header holds it: the text runs to megabytes.
  if (const JsonValue* b64 = sim_member(header, "start_obls_b64"); b64 != nullptr && b64->is_string()) {
    Result<formats::ByteBuffer> bytes = formats::decode_base64_field(b64->get_ref<const std::string&>());
    if (!bytes) return bytes.error();
    take.start_snapshot = std::move(*bytes);
  }
  // The probe is given the path and not the open reader, so the reader's place in the rows is not
  // disturbed.
  if (!take.port && take.family == formats::GameFamily::Vn2) {
    Result<bool> gate = formats::probe_vn2_capture(path);
    if (!gate) return gate.error();
    take.campaign_gate = *gate;
  }
  // The texts are kept unchecked here. take_models and apply_take_settings report the unknown
  // ones.
  take.thrust_model = sim_text(header, "thrust_model");
  take.altitude_model = sim_text(header, "altitude_model");
  take.patches = sim_text(header, "patches");
  take.entity_pool_size = sim_unsigned(header, "entity_pool_size");
  if (std::optional<uint64_t> range = sim_unsigned(header, "awake_range")) take.awake_range = static_cast<uint32_t>(*range);
  // An empty import_pin object still yields scalars, all at their defaults, and restore_take_start
  // applies them. Without the object take.scalars stays empty and the World keeps its own.
  if (const JsonValue* pin = sim_member(header, "import_pin"); pin != nullptr && pin->is_object())
    take.scalars = world_scalars_from_value(*pin);
  return take;
}

Result<std::pair<bool, bool>> take_models(const OpenedTake& take) {
  // An absent text counts as classic. The thrust model is read first, so when both texts are
  // unknown only that one is reported.
  const auto model = [](const std::optional<std::string>& text, std::string_view name) -> Result<bool> {
    if (!text || *text == "classic") return false;
    if (*text == "enhanced") return true;
    return make_error("unknown " + std::string(name) + " " + *text);
  };
  Result<bool> thrust = model(take.thrust_model, "thrust_model");
  if (!thrust) return thrust.error();
  Result<bool> altitude = model(take.altitude_model, "altitude_model");
  if (!altitude) return altitude.error();
  return std::pair{*thrust, *altitude};
}

// The configuration is changed step by step, so after a fault it holds a mix of the take's
// settings and the earlier ones.
Status apply_take_settings(const OpenedTake& take, bool plausible_spellbook, Config& config) {
  ControlModels& models = config.controls.models;
  models.thrust = ThrustModel::classic;
  models.altitude = AltitudeModel::classic;
  if (take.port) {
    Result<std::pair<bool, bool>> enhanced = take_models(take);
    if (!enhanced) return enhanced.error();
    if (enhanced->first) models.thrust = ThrustModel::enhanced;
    if (enhanced->second) models.altitude = AltitudeModel::enhanced;
  }
  GameplayCheat& cheat = config.gameplay.cheat;
  // Cheats used during a port recording come back through the live options of its rows; leaving
  // the configured ones on would add cheats the recording did not have.
  cheat.dev_spells = cheat.invincible = cheat.ghost = cheat.inert = cheat.weightless = false;
  config.dev.plausible_spellbook = plausible_spellbook;
  SimParameters& parameters = config.sim.parameters;
  // Cleared first so that a configured value does not carry over into a capture, or into a port
  // take that recorded none.
  parameters.entity_pool_size.reset();
  parameters.awake_range.reset();
  if (take.port) {
    // The pool size sizes an allocation: a take's value is held to the range the command line allows.
    if (take.entity_pool_size) {
      if (!check_entity_pool_size(take.entity_pool_size))
        return make_error("entity_pool_size " + std::to_string(*take.entity_pool_size) + " is outside 2..=60000");
      parameters.entity_pool_size = static_cast<uint32_t>(*take.entity_pool_size);
    }
    parameters.awake_range = take.awake_range;
  }
  GameplayPatches& patches = config.gameplay.patches;
  // Three cases: a capture or the text "retail" puts the patches in their retail arms, any other
  // text is a fault, and a port take with no text gets the fixed list below.
  if (!take.port || take.patches == "retail") {
    patches_to_retail(patches);
  } else if (take.patches) {
    return make_error("unknown patches policy " + *take.patches);
  } else {
    // Takes from before the patch policy was written ran these patches on and the others off; the
    // three presentation keys keep their configured values here too, the pin holding the worm retail.
    static constexpr std::array<std::string_view, 8> kOn = {
        "jar_ground_snap",  "ball_ground_track",  "possessed_footprint",           "vn2_downgrade_overflow",
        "castle_latch_bug", "vn2_immediate_reap", "vn1_recycle_victim_revalidate", "vn1_castle_transform_watchdog"};
    for (int i = 0; i < kPatchCount; ++i) {
      const std::string_view key = kPatchKeys[static_cast<size_t>(i)];
      if (key == "ball_owner_recolor" || key == "vn2_dweller_invisibility" || key == "win2_movie_score") continue;
      // "castle_latch_bug" is on the list and becomes patched; a key not on it becomes retail. A
      // patch added to kPatchKeys later is therefore off for these takes without a change here.
      patch_arm(patches, i) = std::find(kOn.begin(), kOn.end(), key) != kOn.end() ? PatchArm::patched : PatchArm::retail;
    }
    patches.ball_owner_recolor_pin = PatchArm::retail;
  }
  return {};
}

const char* take_source_text(const OpenedTake& take) {
  return take.port ? "port (exact input channel)" : "retail (inline input recovery)";
}

sim::SnapshotStatus restore_take_start(const OpenedTake& take, sim::SimSession& session) {
  // The work is done on a copy that replaces the session only at the end, which is how a failed
  // restore leaves the caller's session untouched.
  sim::SimSession started = session;
  if (take.scalars && started.world) sim::restore_world_scalars(*started.world, *take.scalars);
  if (take.start_snapshot)
    if (sim::SnapshotStatus restored = sim::restore_session_snapshot(started, *take.start_snapshot); !restored)
      return restored;
  session = std::move(started);
  return std::monostate{};
}

Result<ReplayState> replay_start_world(OpenedTake take, sim::SimSession& session) {
  ReplayState replay;
  replay.port = take.port;
  replay.second_game = take.family == formats::GameFamily::Vn2;
  replay.campaign_gate = take.campaign_gate;
  // Taken now, before the first tick can change the World. A port take needs neither copy and may
  // start without a World.
  if (!take.port) {
    if (!session.world) return make_error("replay needs a living world (the level did not build one)");
    if (replay.second_game) replay.level_table = sim::copy_level_table(*session.world);
    replay.start_terrain = sim::capture_terrain_planes(*session.world);
  }
  // Must come before the reader is moved out below, since `decl` refers into its header.
  if (const std::optional<formats::TerrainDecl>& decl = take.reader.header.channels.terrain) {
    Result<formats::RecordedTerrain> terrain = formats::new_recorded_terrain(*decl);
    if (!terrain) return terrain.error();
    replay.recorded_terrain = std::move(*terrain);
    replay.shading_declared = std::find(decl->planes.begin(), decl->planes.end(), "shading") != decl->planes.end();
  }
  replay.reader = std::move(take.reader);
  return replay;
}

std::optional<sim::FlightInput> apply_replay_input(ReplayState& replay, sim::SimSession& session) {
  // The end is latched: later calls return none without reading the file or printing the summary
  // again.
  if (replay.ended) return std::nullopt;
  // The exchange clears the World's restart request as it tests it, so one request is noted once.
  // For a port take the test stops before the exchange and the request stays in place.
  if (!replay.port && session.world && std::exchange(session.world->pending_restart, uint8_t{0}) != 0)
    replay.permadeath_pending = true;
  std::optional<sim::FlightInput> input = replay.port ? port_step(replay, session) : conformance_step(replay, session);
  if (!input) {
    replay.ended = true;
    platform::write_stdout("replay: " + replay_summary(replay) + "\n");
  }
  // Once a captured image is held, the trace carries the tick that first_pose_divergence will
  // grade under. While there is none, the tick set by port_step stands.
  if (!std::holds_alternative<std::monostate>(replay.previous)) sim::set_trace_tick(replay.previous_tick);
  return input;
}

void first_pose_divergence(ReplayState& replay, const sim::SimSession& session) {
  // The pacing is used up by reading it: a second call before the next tick finds it unknown and
  // returns, so a tick is not graded twice.
  const Pacing pacing = std::exchange(replay.pacing, Pacing::unknown);
  if (replay.port || pacing == Pacing::unknown || std::holds_alternative<std::monostate>(replay.previous)) return;
  const uint64_t t = replay.previous_tick;
  // A skipped tick is counted apart and not compared, so it can neither be clean nor start a
  // divergence.
  if (pacing == Pacing::skipped) {
    replay.capture_skipped += 1;
    return replay_status_line(replay, t);
  }
  std::optional<GradedPose> graded = graded_pose(replay, session);
  if (!graded) return replay_status_line(replay, t);
  sim::print_pose_divergence(t, graded->rows, graded->extras);
  replay.graded += 1;
  const sim::PoseDiffRow* first = nullptr;
  // Fields must be equal to the last unit. The first differing row in table order gives the
  // divergence its name, even if others differ as well.
  for (const sim::PoseDiffRow& row : graded->rows) {
    if (row.capture != row.session) {
      first = &row;
      break;
    }
  }
  // The same counting as in port_step: a match after the first divergence goes to clean_after, and
  // a later mismatch adds only to graded.
  if (first == nullptr) {
    (replay.divergence ? replay.clean_after : replay.clean) += 1;
  } else if (!replay.divergence) {
    replay.divergence_tick = t;
    replay.divergence = std::string(first->name);
    platform::write_stdout("replay: first pose divergence t=" + std::to_string(t) + " — " + std::string(first->name) +
                           ": retail " + std::to_string(first->capture) + " port " + std::to_string(first->session) +
                           "\n");
  }
  replay_status_line(replay, t);
}

// With a hash on every row from tick 0, tick 120 reads "REPLAY t=120 - hash-exact (121 graded)".
// After a mismatch at tick 5, tick 9 reads "REPLAY t=9 - diverged since t=5 (hash)", and matches
// from then on do not bring the first form back.
void replay_status_line(ReplayState& replay, uint64_t t) {
  const std::string head = "REPLAY t=" + std::to_string(t) + " - ";
  if (replay.divergence) {
    replay.status = head + "diverged since t=" + std::to_string(replay.divergence_tick) + " (" + *replay.divergence + ")";
  } else {
    replay.status = head + (replay.port ? "hash-exact (" : "pose bit-exact (") + std::to_string(replay.graded) + " graded)";
  }
}

// Eight graded ticks with the first mismatch at 5 and one match after it read "8 tick(s) in 1
// segment(s), 8 graded (0 capture-skipped), 5 clean (+1 clean after); DIVERGED since t=5 (hash)".
// "Bit-exact throughout" speaks only for the graded ticks.
std::string replay_summary(const ReplayState& r) {
  std::string text = std::to_string(r.ticks) + " tick(s) in " + std::to_string(r.segments) + " segment(s), " +
                     std::to_string(r.graded) + " graded (" + std::to_string(r.capture_skipped) + " capture-skipped";
  if (r.paused > 0) text += ", " + std::to_string(r.paused) + " paused";
  text += "), " + std::to_string(r.clean) + " clean";
  if (r.permadeath_resyncs > 0) text += ", " + std::to_string(r.permadeath_resyncs) + " permadeath resync(es)";
  if (!r.divergence) return text + "; bit-exact throughout";
  return text + " (+" + std::to_string(r.clean_after) + " clean after); DIVERGED since t=" +
         std::to_string(r.divergence_tick) + " (" + *r.divergence + ")";
}

void refresh_replay_ghost(ReplayState& replay, const sim::Vn1StructImage& image) {
  // Hidden first, so the early return leaves no ghost standing at the place of an earlier image.
  replay.ghost.visible = false;
  if (replay.human_slot >= image.things.size()) return;
  const sim::Vn1WideThing wide = sim::widen_vn1_thing(image.things[replay.human_slot]);
  set_ghost(replay, wide, sim::vn1_wide::x, sim::vn1_wide::y, sim::vn1_wide::z, sim::cap_u8(wide, sim::vn1_wide::model));
}

void refresh_replay_ghost(ReplayState& replay, const sim::Vn2StructImage& image) {
  replay.ghost.visible = false;
  if (replay.human_slot >= image.things.size()) return;
  const sim::Vn2WideThing wide = sim::widen_vn2_thing(image.things[replay.human_slot]);
  // The model is the constant 44 here, where the other overload reads it from the captured row.
  set_ghost(replay, wide, sim::vn2_wide::x, sim::vn2_wide::y, sim::vn2_wide::z, 44);
}

std::optional<render::Billboard> replay_ghost_billboard(const ReplayState& replay, sim::GameId game,
                                                        const present::ModelRows& rows,
                                                        const formats::SpriteIndex* sprite_set) {
  const ReplayGhost& g = replay.ghost;
  if (!g.visible) return std::nullopt;
  // A sixth opaque: fainter than a ghost seat's mount, which is drawn a third opaque.
  constexpr uint8_t kSixthOpaque = 4;
  // The height goes between the two ground coordinates, unlike the x, y, height order in which
  // set_ghost fills them.
  return present::model_billboard(game, g.model, g.x, g.height, g.y, g.yaw, kSixthOpaque, rows, sprite_set);
}

}  // namespace ruv::app
