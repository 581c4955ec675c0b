/*
 * Replays a take without a window, stepping the session one tick at a time until the input ends or
 * a quit signal arrives, then prints a summary and returns whether every tick matched. The session
 * is built from the level first, and the replay state is then started on it from the take. Each
 * pass fetches one input, optionally counts sprites, steps the simulation and compares poses; with
 * a record path it also writes the tick to a new take. An interrupted, cut-short or ungraded
 * replay becomes an error only after the summary is printed and the census and recording are
 * finished.
 */
#include "app/replay/replay_check.hpp"

#include <utility>

#include "app/config/level_paths.hpp"
#include "app/play/app.hpp"
#include "app/play/session_start.hpp"
#include "app/play/tick_sound.hpp"
#include "app/replay/recording.hpp"
#include "app/replay/replay.hpp"
#include "platform/diag.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/signals.hpp"
#include "sim/engine/audio_cues.hpp"
#include "sim/session.hpp"
#include "sim/snapshot.hpp"
#include "sim/snapshot_wire.hpp"
#include "sim/state_hash.hpp"

namespace ruv::app {

void count_sprite_census(SpriteCensus& census, const std::vector<sim::RenderThing>& view) {
  for (const sim::RenderThing& r : view) {
    // The alternate-look byte marks an entry the view keeps but nothing draws (the billboard
    // builder passes it over too), so the census leaves it out.
    if (r.variant != 0) continue;
    const bool kind = r.attached != 0;
    // A key seen for the first time starts at zero. An entry with type86 5 and override_sprite 9
    // adds one under sprite 5 and one under sprite 9, so the counts can add up to more than the
    // number of entries.
    census[{r.type86, r.class64, r.model65, kind}] += 1;
    if (r.sprite_override != 0) census[{r.override_sprite, r.class64, r.model65, kind}] += 1;
  }
}

std::string sprite_census_text(const SpriteCensus& census, sim::GameId game) {
  std::string text;
  const std::string id(sim::to_string(game));
  for (const auto& [key, count] : census) {
    const auto& [sprite, class_, model, kind] = key;
    text += id + "\t" + std::to_string(sprite) + "\t" + std::to_string(class_) + "\t" + std::to_string(model) + "\t" +
            (kind ? "1" : "0") + "\t" + std::to_string(count) + "\n";
  }
  return text;
}

namespace {

// The tick's sounds taken from the World as the frame loop takes them, and dropped.
void drain_tick_sounds(sim::SimSession& session) {
  if (!session.world || g_local_seat >= session.flight_states.size()) return;
  const sim::FlightState& f = session.flight_states[g_local_seat];
  const QuantizedPose pose = quantize_pose(f.x, f.height, f.y, f.yaw, f.pitch);
  (void)sim::take_audio_cues(*session.world, g_local_seat, pose[0], pose[1], pose[2]);
}

}  // namespace

Result<sim::SimSession> replay_check_session(LoadedLevel& level, const OpenedTake& take, const Config& config) {
  // Tested before the session is built, because building it moves the World out of the level.
  if (!level.world) return make_error("level built no world");
  sim::SimSession session = new_level_session(level, config, {}, nullptr);
  Result<std::pair<bool, bool>> models = take_models(take);
  if (!models) return models.error();
  // The two setters below address the seat by index, so a seat without a row is refused here.
  if (g_local_seat >= sim::session_seat_count(session))
    return make_error("local seat " + std::to_string(g_local_seat) + " has no flight row");
  sim::set_seat_thrust_model(session, g_local_seat, models->first ? sim::ThrustModel::enhanced : sim::ThrustModel::classic);
  sim::set_seat_altitude_model(session, g_local_seat,
                               models->second ? sim::AltitudeModel::enhanced : sim::AltitudeModel::classic);
  if (sim::SnapshotStatus restored = restore_take_start(take, session); !restored)
    return make_error("snapshot: " + sim::snapshot_error_display(restored.error()));
  return session;
}

Result<bool> replay_check(LoadedLevel level, OpenedTake take, const Config& config,
                          const std::optional<std::filesystem::path>& record_path) {
  const sim::GameId game = level.game;
  const uint32_t level_number = take.level;
  // These values are copied out now because the take is moved into the replay state below. A
  // capture gets neither option, even if the take carries one.
  const std::optional<uint64_t> pool_size = take.port ? take.entity_pool_size : std::nullopt;
  const std::optional<uint32_t> awake_range = take.port ? take.awake_range : std::nullopt;
  // Checked before any replaying, so a refused target costs no work and leaves no half-made
  // recording.
  if (record_path) {
    if (Status target = check_record_target(*record_path, take.path); !target)
      return make_error("record: " + target.error().message);
  }

  Result<sim::SimSession> built = replay_check_session(level, take, config);
  if (!built) return built.error();
  sim::SimSession& session = *built;
  Result<ReplayState> started = replay_start_world(std::move(take), session);
  if (!started) return started.error();
  ReplayState& replay = *started;
  const std::optional<std::string> census_path = platform::env_bytes("RUV_SPRITE_CENSUS");
  SpriteCensus census;

  std::optional<TakeRecorder> recorder;
  std::optional<uint64_t> stopped_at;
  int interrupted = 0;  // the caught signal that stopped the check
  // The signal is polled between ticks, so a stop does not split a tick, and the code after the
  // loop still prints the summary and finishes the recording.
  while ((interrupted = platform::quit_signal()) == 0) {
    const std::optional<sim::FlightInput> input = apply_replay_input(replay, session);
    if (!input) break;
    // Counted before the step, so the census shows the state each input acts on; the state after
    // the last step is not counted.
    if (census_path && session.world) count_sprite_census(census, sim::extract_render_view(*session.world, g_local_seat));
    uint64_t tick_before = 0, hash_before = 0;
    std::map<std::string, formats::JsonValue> live_set;
    if (record_path) {
      // The flag is cleared as it is read. A re-anchor seen before a recorder exists is just the
      // start of the first segment; one seen later means a gap, which ends the recording.
      const bool resynced = std::exchange(replay.resynced, false);
      if (!recorder) {
        Result<TakeRecorder> begun =
            begin_session_recording(*record_path, session, game, level_number, pool_size, awake_range);
        if (!begun) return begun.error();
        recorder = std::move(*begun);
      } else if (resynced) {
        // The tick read after the gap is not stepped: it does not count.
        stopped_at = session.tick;
        // retail_row counted this tick and set its pacing when it handed over the input, so the
        // count is taken back and the pacing cleared.
        replay.ticks -= 1;
        replay.pacing = Pacing::unknown;
        break;
      }
      // Tick and hash are read before the step, because the recorded row pairs an input with the
      // state it was applied to.
      tick_before = session.tick;
      hash_before = sim::session_hash(session);
      live_set = std::exchange(replay.live_set, {});
    }
    sim::session_step_single(session, *input);
    first_pose_divergence(replay, session);
    if (recorder) {
      if (Status row = take_tick_capture(*recorder, tick_before, *input, hash_before, live_set); !row) {
        abandon_take_recording(std::move(*recorder));
        return row.error();
      }
    }
    drain_tick_sounds(session);
  }

  platform::write_stdout("replay-check: " + replay_summary(replay) + "\n");
  if (census_path) {
    if (Status written = platform::write_file(*census_path, sprite_census_text(census, game)); !written) {
      if (recorder) abandon_take_recording(std::move(*recorder));
      return make_error(*census_path + ": " + written.error().message);
    }
  }
  if (recorder) {
    Result<FinishedTake> finished = finish_take_recording(std::move(*recorder));
    if (!finished) return finished.error();
    platform::write_stdout("record: " + finished->path.string() + " — " + std::to_string(finished->rows) +
                           " tick(s), input-only port take\n");
    if (stopped_at)
      platform::write_stdout("record: STOPPED at t=" + std::to_string(*stopped_at) +
                             " — the take re-anchors there (capture gap); input alone cannot cross a gap, so only the "
                             "first segment was recorded\n");
  }
  // The causes are tested in this order, so an interrupted replay that also graded nothing reports
  // the signal. A divergence is not an error: it gives a false result.
  if (interrupted != 0)
    return make_error(std::string(platform::quit_signal_name(interrupted)) + " at t=" + std::to_string(session.tick) +
                      ": the rest of the take was not checked");
  if (replay.cut_short)
    return make_error("the replay ended early (see above): the rest of the take was not checked");
  if (replay.graded == 0) return make_error("nothing was graded: the take has no graded tick");
  return !replay.divergence;
}

}  // namespace ruv::app
