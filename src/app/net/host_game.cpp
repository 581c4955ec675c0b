/*
 * Simulates the served game on the server. A start lays the session rules over the default
 * configuration, loads the level and builds a session; each step then turns port inputs into
 * flight inputs and advances it. The hash, snapshot and victory text are read from that session,
 * and without one they come back as zero or empty. The seat mask needs no session, as it reads the
 * package file directly.
 */
#include "app/net/host_game.hpp"

#include <algorithm>

#include "app/config/level_paths.hpp"
#include "app/config/rules.hpp"
#include "app/level/level_package.hpp"
#include "app/level/level_spellbook.hpp"
#include "app/play/session_start.hpp"
#include "platform/files.hpp"
#include "present/bolts.hpp"
#include "sim/engine/audio_cues.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/snapshot.hpp"
#include "sim/state_hash.hpp"

namespace ruv::app::net {

// Pool size, awake range and spellbook choice come from `config`, so peers must pass one with the
// same session rules applied or their worlds will differ.
LoadRequest netplay_load_request(const std::string& level, std::span<const uint8_t> seats, uint8_t ai,
                                 const Config& config) {
  LoadRequest request;
  request.package_path = level;
  if (config.dev.plausible_spellbook) request.spellbook.kind = SpellbookChoice::Kind::plausible;
  request.pool_slots = config.sim.parameters.entity_pool_size;
  request.awake_range = config.sim.parameters.awake_range;
  request.seats.assign(seats.begin(), seats.end());
  request.netplay_seating = true;
  request.rival_count = ai;
  return request;
}

std::vector<std::pair<uint8_t, uint8_t>> netplay_seat_control_models(std::span<const formats::JsonValue> models) {
  return seat_control_models(models, default_config().controls.models);
}

uint8_t level_seat_mask(const std::string& level) {
  Result<platform::InputFile> file = platform::open_input_file(level);
  if (!file) return 0xFF;
  const PackageResult<LevelPackage> package = read_level_package(std::move(*file));
  if (!package) return 0xFF;
  uint8_t mask = 0;
  for (const formats::Thing& t : package->things) {
    // Models 4 to 11 map to slots 0 to 7, so markers of models 4 and 6 give the mask 5. Repeated
    // markers set the same bit again, and a readable package without markers gives 0.
    if (t.kind != formats::ThingKind::entity || t.class_ != 3 || t.model < 4 || t.model >= 12) continue;
    mask = static_cast<uint8_t>(mask | 1u << (t.model - 4));
  }
  return mask;
}

// Each step that can report an error comes before session_ is assigned, which is how a failed
// start keeps the running level and its names.
Status HostedGame::host_start_level(const HostStartRequest& request) {
  Result<Config> config = apply_session_rules(default_config(), request.rules);
  if (!config) return config.error();
  const std::vector<std::pair<uint8_t, uint8_t>> models = netplay_seat_control_models(request.models);
  Result<LoadedLevel> level = load_level(netplay_load_request(request.level, request.seats, request.ai, *config));
  if (!level) return level.error();
  session_ = new_level_session(*level, *config, models, nullptr);
  seat_names_ = seat_player_names(request.seats, request.names);
  return {};
}

uint64_t HostedGame::host_state_hash() { return session_ ? sim::session_hash(*session_) : 0; }

std::vector<uint8_t> HostedGame::host_snapshot() {
  return session_ ? sim::write_framed_snapshot(*session_) : std::vector<uint8_t>{};
}

void HostedGame::host_step(const std::vector<formats::PortInput>& inputs, const std::vector<uint8_t>& left) {
  if (!session_) return;
  sim::SimSession& session = *session_;
  // Seats that left are banished before the tick, so they are already gone when the others step. A
  // session without a World has nothing to banish from.
  if (session.world)
    for (const uint8_t seat : left) sim::banish_seat(*session.world, seat);
  // Sized by the session and filled with neutral input: three seats with two inputs leave the
  // third neutral.
  std::vector<sim::FlightInput> flights(sim::session_seat_count(session),
                                        formats::flight_input_from_port(formats::PortInput{}));
  for (size_t seat = 0; seat < std::min(flights.size(), inputs.size()); ++seat)
    flights[seat] = formats::flight_input_from_port(inputs[seat]);
  sim::session_step(session, flights);
  // The host plays no sound and draws nothing: the tick's requests and lightning lines are taken
  // so that they do not pile up, nor reach a client in a snapshot as bolts to draw.
  if (session.world) {
    sim::take_audio_cues(*session.world, 0, 0, 0, 0);
    (void)present::take_strike_events(*session.world);
  }
}

std::optional<std::string> HostedGame::host_victory_message() {
  if (!session_ || !session_->world) return std::nullopt;
  return victory_message(*session_->world, seat_names_);
}

// Only the session is dropped. The seat names stay until the next successful start, but no victory
// text uses them without a session.
void HostedGame::host_unload() { session_.reset(); }

uint8_t HostedGame::host_level_seats(const std::string& level) { return level_seat_mask(level); }

}  // namespace ruv::app::net
