#pragma once
// Replaying a take: opening and checking it, starting the replay on a fresh session, the input of
// each replayed tick (a port take's recorded rows; a capture of the originals goes through the
// conformance step), the grading of each tick, the status line, the summary, and the ghost of the
// capture's mount.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/config/config.hpp"
#include "app/replay/take_records.hpp"
#include "formats/bundle.hpp"
#include "platform/result.hpp"
#include "present/thing_views.hpp"
#include "render/records.hpp"
#include "sim/game_id.hpp"
#include "sim/session.hpp"
#include "sim/snapshot.hpp"

namespace ruv::app {

// Opens the take and checks it: the recording opens ("{path}: {fault}"), its game is known, it
// has a level number, a port take has the exact input channel and this build's snapshot version,
// a capture has a state channel; the start snapshot decodes. Sets the volcano-guard flag of the
// simulation from the header.
Result<OpenedTake> open_take(const std::filesystem::path& path);

// The take's thrust and altitude models, true for enhanced: absent is classic; other texts fail
// with "unknown thrust_model {}" / "unknown altitude_model {}".
Result<std::pair<bool, bool>> take_models(const OpenedTake& take);

// The start-up's settings for a replay of the take: flight models, cheats off (plausible
// spellbook only when the command line asked), the take's pool size and wake radius, the patch
// policy. `plausible_spellbook` is the command line's switch. Fails with the take models' text,
// "unknown patches policy {}", or "entity_pool_size {} is outside 2..=60000".
Status apply_take_settings(const OpenedTake& take, bool plausible_spellbook, Config& config);

// Every retail-bug patch in its retail arm, the three presentation patches as configured; the
// run-only owner-recolour override off.
void patches_to_retail(GameplayPatches& patches);

// "port (exact input channel)" or "retail (inline input recovery)".
const char* take_source_text(const OpenedTake& take);

// The take's start laid into a session built for its level, one order for the window's replay and
// the replay check: the take's run scalars first (when it has them and the session a World), since
// the restore checks the pool against the seat's pinned vaskel slot, which only the scalars carry
// (a capture's import puts the vaskel elsewhere than the level's build); then its start snapshot
// (when it has one), which carries the rest of them as recorded, the castle register among them.
// On the snapshot's fault that fault is returned and the session is left as it was.
sim::SnapshotStatus restore_take_start(const OpenedTake& take, sim::SimSession& session);

// The replay of the take over the session, whose start the caller has restored
// (restore_take_start). A capture needs a World: "replay needs a living world (the level did not
// build one)".
Result<ReplayState> replay_start_world(OpenedTake take, sim::SimSession& session);

// The input of the next replayed tick, or none when the replay has ended (the summary printed).
// The caller steps the session with it and then calls first_pose_divergence.
std::optional<sim::FlightInput> apply_replay_input(ReplayState& replay, sim::SimSession& session);

// The next row of the take; none at its end, or on a fault of the file ("replay: record error: {}"
// on standard error, the replay cut short). A take whose recording was never finished ends at its
// last whole row, with a note saying so.
std::optional<formats::TickRecord> next_replay_row(ReplayState& replay);

// The next tick of a capture of the original games: rows are read until one follows its
// predecessor by exactly one captured frame and was not a paused frame. A gap, a row without a
// predecessor or a permadeath resync re-imports the captured state (a new segment); a paused frame
// steps only the world's random word. None when the take ends or a row fails ("replay: t={}: …").
std::optional<sim::FlightInput> conformance_step(ReplayState& replay, sim::SimSession& session);

// Grades the tick just stepped against the capture (captures of the originals only).
void first_pose_divergence(ReplayState& replay, const sim::SimSession& session);

// Rebuilds the status line for tick t.
void replay_status_line(ReplayState& replay, uint64_t t);

// "{n} tick(s) in {n} segment(s), {n} graded ({n} capture-skipped[, {n} paused]), {n} clean
// [, {n} permadeath resync(es)]" and "; bit-exact throughout" or the divergence.
std::string replay_summary(const ReplayState& replay);

// The ghost at the capture's human mount (the image's thing at `human_slot`); hidden when the
// slot lies outside the image.
void refresh_replay_ghost(ReplayState& replay, const sim::Vn1StructImage& image);
void refresh_replay_ghost(ReplayState& replay, const sim::Vn2StructImage& image);

// The ghost's sprite, none while it is hidden or its model has no sprite.
std::optional<render::Billboard> replay_ghost_billboard(const ReplayState& replay, sim::GameId game,
                                                        const present::ModelRows& rows,
                                                        const formats::SpriteIndex* sprite_set);

}  // namespace ruv::app
