#pragma once
// Recording a session as a port take: the header (with the start snapshot and the world's run
// scalars under "import_pin"), one row per tick (the input applied, the session hash before the
// step and the live options set before it), and the finish that ends the take.
//
// The take is written at its path from the start (an older file there is emptied): should the
// program never finish it, the rows flushed so far stay there, whole, and read as a take that was
// not finished.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/replay/take_records.hpp"
#include "formats/json.hpp"
#include "platform/result.hpp"
#include "sim/engine/world_scalars.hpp"
#include "sim/flight_float.hpp"
#include "sim/game_id.hpp"
#include "sim/session.hpp"

namespace ruv::app {

// The header and its first line written. Faults: the recording writer's texts.
Result<TakeRecorder> begin_recording(const std::filesystem::path& path, const sim::SimSession& session,
                                     std::string_view game, uint32_t level, bool thrust_enhanced,
                                     bool altitude_enhanced, std::optional<uint64_t> entity_pool_size,
                                     std::optional<uint32_t> awake_range, const sim::WorldScalars& scalars);

// The same with the local seat's models and the world's scalars read from the session.
Result<TakeRecorder> begin_session_recording(const std::filesystem::path& path, const sim::SimSession& session,
                                             sim::GameId game, uint32_t level, std::optional<uint64_t> entity_pool_size,
                                             std::optional<uint32_t> awake_range);

// One tick row: t, the input, the hash before the step and the live options (when any).
Status take_tick_capture(TakeRecorder& recorder, uint64_t t, const sim::FlightInput& input, uint64_t hash,
                         const std::map<std::string, formats::JsonValue>& live_options);

// The finished take: its path and the rows written.
struct FinishedTake {
  std::filesystem::path path;
  uint64_t rows = 0;
};
// Ends the stream and closes the file.
Result<FinishedTake> finish_take_recording(TakeRecorder recorder);

// Drops a recording that failed or is given up: its whole rows stay in the file, unfinished.
void abandon_take_recording(TakeRecorder recorder);

struct App;
// While a take is recorded: the cheats that are on go with the next row, since a World rebuilt at
// a level start or restart takes them from the configuration, which a replay has switched off.
void note_recorded_cheats(App& app);

// The run scalars as "import_pin" writes them, and read back (every key optional, each of the
// wrong form read as its default).
formats::JsonValue world_scalars_to_value(const sim::WorldScalars& scalars);
sim::WorldScalars world_scalars_from_value(const formats::JsonValue& value);
formats::JsonValue castle_reg_to_value(const std::array<uint16_t, 8>& castle_reg);
formats::JsonValue vn1_acq_to_value(const std::array<int32_t, 24>& acq);
formats::JsonValue wiz_charge_to_value(const std::array<uint8_t, 8>& charge);

// The header's sim.snapshot_version: the snapshot version this build writes and reads.
uint32_t take_snapshot_version();

}  // namespace ruv::app
