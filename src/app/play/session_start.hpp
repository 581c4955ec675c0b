#pragma once
// Starting play: every way into a level (the App's construction with a level, the next campaign
// level, a resumed save slot, a netplay start) ends in start_gameplay_session, which closes what
// the previous level left open, builds the session from the loaded level, resets the level's
// state of the App and hands the level to the renderer and the audio. Also the restart after the
// local player died without a castle, the launch of the next campaign level, the end of the
// session's recording, the victory message of a game of several seats and the refresh after a
// snapshot was restored into the session.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "app/play/app.hpp"

namespace ruv::app {

using SeatModels = std::span<const std::pair<uint8_t, uint8_t>>;  // (thrust, altitude) per seat

// The World options block of a session start or restart: the configuration's patch record, whose
// combined lunge byte follows the seats' altitude models when any seat models are given (else
// the local configuration's).
WorldPatches session_world_options(const Config& config, SeatModels seat_models);

// A seat's flight models from its (thrust, altitude) bytes: nonzero is the enhanced model.
void set_seat_models(sim::SimSession& session, uint8_t seat, uint8_t thrust, uint8_t altitude);

// Lays the options over a World: the block (and the recycle-revalidation switch it implies), the
// developer spells, the starting spellbook and the ghost for every seat, and the invincible and
// inert switches. Switches nothing off.
void apply_seat_options(sim::World& world, bool dev_spells, std::span<const SpellbookEntry> spellbook, bool invincible,
                        bool ghost, bool inert, const WorldPatches& block);

// The campaign's spells for the local seat: the second game's held spells with their experience,
// level caps and hands (the spells the level blocks granted apart); the first game's spell caps.
void carry_campaign_spells(sim::World& world, const CampaignState& campaign, const std::array<bool, 26>& blocked);

// The seat's flight state at the level's start position, published to the World; nothing when the
// level has none or the session no such seat.
void place_at_start(sim::SimSession& session, const StartPosition& start, uint8_t seat = 0);

// The session of a loaded level (its World is moved out): the options laid over the World, the
// campaign's spells carried, each seat's flight models (the seat's pair of `seat_models`, else
// the configuration's), the weightless cheat and the level's start position for seat 0. Free
// flight over the level's height plane without a World.
sim::SimSession new_level_session(LoadedLevel& level, const Config& config, SeatModels seat_models,
                                  const CampaignState* campaign);

// Starts play on the level (see above). Never fails: what cannot load is reported and left out.
void start_gameplay_session(App& app, LoadedLevel level);

// Hands a level to a renderer: terrain and overhead-map records, impostor pack, UI atlas,
// billboards, the second game's sky colour and the sky. Whether the UI atlas went over.
bool hand_level_over(RendererPort& renderer, const LoadedLevel& level, const Config& config);
// The same for the App's current level and renderer. Nothing without both.
void hand_level_to_renderer(App& app);

// Rebuilds the level's World from its kept build request and starts the level again in the same
// LevelState, keeping each seat's flight models. Nothing without a level or a kept request.
void restart_level_after_death(App& app);

// The load request of the campaign's `level` under the command line's loading options: the
// campaign's game, its carried spells, the local seat alone.
LoadRequest campaign_level_request(const LoadOptions& options, const CampaignState& campaign, uint32_t level);

// Loads and starts the campaign's `level`; a level that cannot load ends the program. Nothing
// without a campaign.
void launch_next_level(App& app, uint32_t level, bool no_spell_xp, EventLoop& loop);

// Finishes the open recording and reports its rows.
void finish_session_recording(App& app);

// "{} is victorious!" when one contender is left: the one human seat (no rival), or the first of
// the rivals (no human seat); "Nobody is victorious!" with neither. None with fewer than two
// seats or several contenders.
std::optional<std::string> victory_message(const sim::World& world,
                                           std::span<const std::pair<uint8_t, std::string>> seat_names);

// After a snapshot was restored into the session: the flight states and views start afresh and
// the next scene refresh rebuilds everything.
void refresh_views_after_restore(LevelState& state);

// The App's one way back from a snapshot (a save slot's resume, a netplay resync, a replay's
// start, a capture's re-anchor), run once the World is restored into the level's session: the
// level state's views start afresh (refresh_views_after_restore), and what the frames derived
// from the old World counts from the restored one: its death list, refused allocations and
// misfit rows as already reported, the rival tags dropped. Nothing of the level state without one.
void note_world_restored(App& app);

}  // namespace ruv::app
