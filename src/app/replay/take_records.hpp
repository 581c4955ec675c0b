#pragma once
// The records of takes: a take opened for replay, the replay being applied and the take being
// recorded. The operations are in replay.hpp and recording.hpp.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "formats/capture_recovery.hpp"
#include "formats/json.hpp"
#include "formats/oblr.hpp"
#include "formats/oblr_reader.hpp"
#include "formats/oblr_terrain.hpp"
#include "formats/oblr_writer.hpp"
#include "sim/engine/capture_image.hpp"
#include "sim/engine/capture_import.hpp"
#include "sim/engine/world_scalars.hpp"

namespace ruv::app {

// A take opened and checked, its reader placed after the header and the init line.
struct OpenedTake {
  std::filesystem::path path;
  formats::RecordingReader reader;
  std::string game;  // the header's game id text
  uint32_t level = 0;
  formats::GameFamily family = formats::GameFamily::Vn1;
  bool port = true;            // a take of this program's own sessions; else a capture of the originals
  bool campaign_gate = false;  // second-game capture: its campaign-gate witness
  std::optional<std::vector<uint8_t>> start_snapshot;  // the session at the take's first tick
  std::optional<std::string> thrust_model;
  std::optional<std::string> altitude_model;
  std::optional<std::string> patches;
  std::optional<uint64_t> entity_pool_size;
  std::optional<uint32_t> awake_range;
  std::optional<sim::WorldScalars> scalars;
};

// The capture's human mount as the replay ghost shows it: map cells and radians.
struct ReplayGhost {
  bool visible = false;
  float x = 0, height = 0, y = 0;
  float yaw = 0;
  uint16_t model = 0;
};

// The last capture image a retail replay consumed, with the tick of its row.
using CaptureImage = std::variant<std::monostate, sim::Vn1StructImage, sim::Vn2StructImage>;

enum class Pacing : uint8_t { unknown, skipped, one_frame };

// A replay in progress.
struct ReplayState {
  formats::RecordingReader reader;
  uint64_t previous_tick = 0;
  CaptureImage previous;  // monostate: none
  std::string status = "REPLAY starting";
  std::optional<formats::RecordedTerrain> recorded_terrain;
  bool shading_declared = false;
  std::optional<sim::TerrainPlanesCopy> start_terrain;
  std::optional<std::vector<sim::LevelTableRow>> level_table;
  uint64_t divergence_tick = 0;
  std::optional<std::string> divergence;  // "hash" or the pose field that diverged first
  ReplayGhost ghost;
  formats::ClickTracker click_tracker;
  uint16_t human_slot = 0;
  uint64_t segments = 0, permadeath_resyncs = 0, ticks = 0, graded = 0, clean = 0, clean_after = 0,
           capture_skipped = 0, recovery_misses = 0, paused = 0;
  std::map<std::string, formats::JsonValue> live_set;  // the live options of the last applied row
  bool port = true;
  bool second_game = false;
  bool campaign_gate = false;
  bool resynced = false;            // the take re-anchored (a capture gap): a new World; taken by the frame loop
  bool permadeath_pending = false;  // the world asked for a permadeath resync
  bool ended = false;
  bool cut_short = false;  // a bad row, a failed import or a refused live option ended the take early
  Pacing pacing = Pacing::unknown;
};

// A take being recorded at `path`.
struct TakeRecorder {
  formats::RecordingWriter writer;
  std::filesystem::path path;  // as given to --record
};

}  // namespace ruv::app
