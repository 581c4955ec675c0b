#pragma once
// The headless replay check: a whole take replayed as fast as it runs and graded (a port take hash
// by hash, a capture of the original games pose by pose), optionally re-recorded as an input-only
// port take, and with RUV_SPRITE_CENSUS set a census of the sprites the replayed world showed.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "app/config/config.hpp"
#include "app/level/level_load.hpp"
#include "app/replay/take_records.hpp"
#include "platform/result.hpp"
#include "sim/engine/render_view.hpp"
#include "sim/game_id.hpp"
#include "sim/session.hpp"

namespace ruv::app {

// Census key: sprite (the model key), class, model, kind flag (the entity rides attached).
using SpriteCensusKey = std::tuple<uint16_t, uint8_t, uint8_t, bool>;
using SpriteCensus = std::map<SpriteCensusKey, uint64_t>;

// Counts every view entry that is drawn (variant 0) once under its key, and once more under its
// drawn override sprite.
void count_sprite_census(SpriteCensus& census, const std::vector<sim::RenderThing>& view);
// "{game}\t{sprite}\t{class}\t{model}\t{flag 0|1}\t{count}\n" per key in key order.
std::string sprite_census_text(const SpriteCensus& census, sim::GameId game);

// The session the check replays the take on: built from the loaded level (its World moved out) as
// the window builds a level's (new_level_session under `config`, the start-up's settings for the
// take, which lays the same World options over it), the local seat given the take's flight models,
// and the take's start restored as the window's replay restores it (restore_take_start). Fails
// with "level built no world", the take's models' text or "snapshot: {}".
Result<sim::SimSession> replay_check_session(LoadedLevel& level, const OpenedTake& take, const Config& config);

// Replays the take over the loaded level, on replay_check_session's session, and prints
// "replay-check: {summary}". True when no tick diverged. Faults (exit status 2): the set-up's
// ("level built no world", "snapshot: {}", the take's models, "record: {path} is the take being
// replayed", …), the census file's ("{path}: {cause}"), the re-recording's, and after the summary
// a replay that ended early or graded nothing.
Result<bool> replay_check(LoadedLevel level, OpenedTake take, const Config& config,
                          const std::optional<std::filesystem::path>& record_path);

}  // namespace ruv::app
