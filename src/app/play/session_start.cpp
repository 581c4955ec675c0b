/*
 * Turns a loaded level into a running session and resets the App around it. A start takes the
 * World out of the level, lays the configuration's options and then the campaign's spells over it,
 * wraps it in a session, sets flight models and start position, and installs the result as a new
 * LevelState before renderer, music and scene are served. The restart after a death follows the
 * same order with a World built from the kept setup. Order matters throughout: whatever is read
 * from the old session, the level or the pause flag is read before that object is moved or
 * overwritten.
 */
#include "app/play/session_start.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include "app/config/level_paths.hpp"
#include "app/config/live_settings.hpp"
#include "app/level/level_spellbook.hpp"
#include "app/play/scene.hpp"
#include "app/replay/recording.hpp"
#include "present/sheets.hpp"
#include "present/thing_views.hpp"
#include "platform/diag.hpp"
#include "sim/engine/conformance.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/selection_rows.hpp"
#include "sim/vn2/spells.hpp"

namespace ruv::app {

namespace {

void print(const std::string& line) { platform::write_stdout(line); }

// The local seat's row of the session's flight tier.
const sim::FlightState& local_flight_of(const sim::SimSession& session) {
  RUV_ASSERT(g_local_seat < session.flight_states.size() && "the local seat has a flight row");
  return session.flight_states[g_local_seat];
}

// The campaign whose quick keys a level starts with: the running one, else the parked one.
const CampaignState* quick_key_campaign(const App& app) {
  // The pointer refers into the App's own optional, so it is good only until that campaign is
  // reset or replaced.
  if (app.campaign) return &*app.campaign;
  if (app.parked_campaign) return &*app.parked_campaign;
  return nullptr;
}

// A null campaign counts as not keeping keys, so callers may pass the result of quick_key_campaign
// unchecked.
bool campaign_keeps_quick_keys(const CampaignState* campaign) {
  return campaign && !sim::is_vn2(campaign->game) && campaign->quick_keys.has_value();
}

// Needed wherever a World is swapped in whole (new level, restart, restored snapshot), because the
// change did not come about by ticks that would raise these flags themselves.
void mark_world_changed(sim::World& world) {
  world.terrain_changed = 1;
  world.item_changed = 1;
}

}  // namespace

void place_at_start(sim::SimSession& session, const StartPosition& start, uint8_t seat) {
  // Returning here leaves the seat with the flight state the session already gave it.
  if (!start.found || seat >= session.flight_states.size()) return;
  // Starting from a default FlightState drops speed and all else the seat had; just the position
  // is filled in. The start's z is the height, while x and y are the ground plane.
  sim::FlightState state;
  state.x = start.x;
  state.height = start.z;
  state.y = start.y;
  session.flight_states[seat] = state;
  // The call gets no state of its own, only the session and the seat, so the row has to be stored
  // first.
  sim::publish_seat_pose(session, seat);
}

void set_seat_models(sim::SimSession& session, uint8_t seat, uint8_t thrust, uint8_t altitude) {
  // The byte is folded to 0 or 1 before the cast, so a 7 arriving as a model byte becomes 1 and no
  // value outside those two reaches the enum.
  sim::set_seat_thrust_model(session, seat, static_cast<sim::ThrustModel>(thrust != 0 ? 1 : 0));
  sim::set_seat_altitude_model(session, seat, static_cast<sim::AltitudeModel>(altitude != 0 ? 1 : 0));
}

namespace {

std::vector<sim::SpellXpEntry> xp_entries(std::span<const SpellbookEntry> entries) {
  std::vector<sim::SpellXpEntry> out;
  out.reserve(entries.size());
  for (const SpellbookEntry& e : entries) out.push_back({e.spell, e.experience});
  return out;
}

// The configuration's options and the level's starting spellbook laid over a new World.
void lay_options(sim::World& world, const Config& config, SeatModels seat_models, const LoadedLevel& level) {
  const GameplayCheat& cheat = config.gameplay.cheat;
  // Reads the level's spellbook, so the level must not have been moved away yet;
  // start_gameplay_session builds the session before it moves the level for this reason.
  apply_seat_options(world, cheat.dev_spells, level.vn2_spellbook, cheat.invincible, cheat.ghost, cheat.inert,
                     session_world_options(config, seat_models));
}

}  // namespace

// The leviathan's strike height follows the seats' announced altitude models whenever the list holds
// them, a level start included, so that the game host's sessions and the players' pushed options
// build one record; without the list the local model stands for the seats.
WorldPatches session_world_options(const Config& config, SeatModels seat_models) {
  // This value stands only if no seat models are given; a filled list replaces it, even when the
  // local player flies the enhanced model and no listed seat does.
  bool enhanced_altitude = config.controls.models.altitude == AltitudeModel::enhanced;
  if (!seat_models.empty())
    enhanced_altitude = std::any_of(seat_models.begin(), seat_models.end(), [](const auto& pair) {
      // One enhanced seat is enough: with two seats of which just the second announces the
      // enhanced altitude model, the record is built as enhanced for the whole World.
      return pair.second == static_cast<uint8_t>(AltitudeModel::enhanced);
    });
  return world_patch_record(config.gameplay.patches, enhanced_altitude);
}

void apply_seat_options(sim::World& world, bool dev_spells, std::span<const SpellbookEntry> spellbook, bool invincible,
                        bool ghost, bool inert, const WorldPatches& block) {
  // The record is replaced whole, in contrast to the switches further down, which are raised when
  // asked for and otherwise keep the World's value.
  world.rule_options = block.bytes;
  // The check follows byte 17 of the block, but a World with strict_retail set keeps it off
  // whatever that byte says.
  world.g.recycle_mask_check = block.bytes[17] != 0 && world.strict_retail == 0;
  // Converted once before the loop, since each seat receives the same book.
  const std::vector<sim::SpellXpEntry> book = xp_entries(spellbook);
  for (size_t seat = 0; seat < sim::seat_count(world); ++seat) {
    const uint8_t s = static_cast<uint8_t>(seat);
    if (dev_spells) sim::set_spell_grant_mode(world, s, 1);
    // An empty starting book means the level has none to give, so the seats' spells are left as
    // the World was built with them.
    if (!book.empty()) sim::set_spellbook_xp(world, s, book);
    if (ghost) sim::set_ghost_option(world, s, 1);
  }
  if (invincible) world.invincible = 1;
  if (inert) world.trigger_off = 1;
}

// Both callers run this after lay_options, so the campaign's spells land on top of the starting
// spellbook. The campaign and the World must be of the same game and the record must hold that
// game's variant; on a mismatch nothing is changed.
void carry_campaign_spells(sim::World& world, const CampaignState& campaign, const std::array<bool, 26>& blocked) {
  const uint8_t seat = g_local_seat;
  if (sim::is_vn2(campaign.game)) {
    const auto* record = std::get_if<Vn2CampaignRecord>(&campaign.record);
    if (!record || !sim::is_vn2(world.game)) return;
    const Vn2SpellCarry carry = read_vn2_spell_carry(*record);
    std::array<uint8_t, 26> granted{};
    for (size_t spell = 0; spell < granted.size(); ++spell) granted[spell] = blocked[spell] ? 1 : 0;
    // Spells marked as blocked are separated from the campaign's own, since the two lists go to
    // different setters below; either list may be empty and its call is then skipped.
    const SpellXpSplit split = level_spell_split(carry.owned, carry.xp, granted);
    if (!split.owned.empty()) sim::set_spellbook_xp(world, seat, xp_entries(split.owned));
    if (!split.granted.empty()) sim::set_granted_spell_xp(world, seat, xp_entries(split.granted));
    const auto hand = [&](size_t h) {
      // A negative hand is passed on as 255, and so are both hands when no owned spell is left
      // after the split. With owned spells and hands of 3 and -1 the call below gets 3 and 255.
      return split.owned.empty() || carry.hands[h] < 0 ? uint8_t{255} : static_cast<uint8_t>(carry.hands[h]);
    };
    sim::apply_spell_level_caps(world, seat, carry.current, carry.cap, hand(0), hand(1));
  } else if (const auto* record = std::get_if<Vn1CampaignRecord>(&campaign.record)) {
    if (sim::is_vn2(world.game)) return;
    // Caps stored on the campaign itself take precedence; the record's spells_held is used until
    // there are any.
    sim::set_vn1_seat_spell_caps(world, seat, campaign.vn1_spell_caps.value_or(record->spells_held));
  }
}

sim::SimSession new_level_session(LoadedLevel& level, const Config& config, SeatModels seat_models,
                                  const CampaignState* campaign) {
  // The exchange leaves level.world empty rather than moved-from. A level can therefore give its
  // World to one session; a second call with the same level would take the free flight branch.
  std::optional<sim::World> world = std::exchange(level.world, std::nullopt);
  sim::SimSession session;
  if (world) {
    // Everything that changes the World happens before session_new, which takes it over by move.
    mark_world_changed(*world);
    lay_options(*world, config, seat_models, level);
    if (campaign) carry_campaign_spells(*world, *campaign, level.vn2_blocked);
    session = sim::session_new(std::move(*world));
  } else {
    session = sim::session_free_flight(level.height);
  }
  for (uint8_t seat = 0; seat < sim::session_seat_count(session); ++seat) {
    // The given pairs cover the first seats and the configuration covers the rest: with two pairs
    // and eight seats, seats 0 and 1 use their pairs and seats 2 to 7 the configured models.
    if (seat < seat_models.size()) {
      set_seat_models(session, seat, seat_models[seat].first, seat_models[seat].second);
    } else {
      set_seat_models(session, seat, static_cast<uint8_t>(config.controls.models.thrust),
                      static_cast<uint8_t>(config.controls.models.altitude));
    }
  }
  session.weightless = config.gameplay.cheat.weightless;
  place_at_start(session, level.start);
  return session;
}

void finish_session_recording(App& app) {
  // The App's slot is emptied before anything else, so a second call finds no recorder and does
  // nothing.
  std::optional<TakeRecorder> recorder = std::exchange(app.recorder, std::nullopt);
  if (!recorder) return;
  // Copied out now because the recorder is moved into finish_take_recording and the path is still
  // needed for either message.
  const std::string path = recorder->path.string();
  Result<FinishedTake> rows = finish_take_recording(std::move(*recorder));
  if (rows) {
    print("record: " + path + " — " + std::to_string(rows->rows) + " tick(s) written\n");
  } else {
    platform::write_stderr("record: " + path + ": " + rows.error().message + "\n");
  }
}

bool hand_level_over(RendererPort& renderer, const LoadedLevel& level, const Config& config) {
  renderer.upload_level(level_terrain(level), level_map_records(level, config));
  if (std::optional<formats::ImpostorPack> pack = present::load_impostor_pack(level.impostors))
    renderer.set_impostor_pack(std::move(*pack));
  if (level.ui_atlas) renderer.set_ui_atlas(level.ui_atlas->width, level.ui_atlas->height, level.ui_atlas->pixels);
  renderer.set_billboards(level.static_billboards);
  const std::vector<uint8_t>& shades = level.terrain.shade_lut;
  // The sky colour is the palette entry that the first 256 shade bytes name most often. The size
  // test guards the counting loop, which reads exactly that many bytes.
  if (sim::is_vn2(level.game) && shades.size() >= 256) {
    std::array<uint32_t, 256> counts{};
    for (size_t i = 0; i < 256; ++i) ++counts[shades[i]];
    const size_t best = present::most_common_index(counts).index;
    const std::vector<uint8_t>& palette = level.terrain.palette;
    // Palette entries are three bytes each. If 40 is the commonest shade, bytes 120 to 122 are
    // read, so the palette needs at least 123 bytes; a shorter one leaves the sky colour as it
    // was.
    if (palette.size() >= best * 3 + 3)
      renderer.set_sky_color(palette[best * 3] / 255.0f, palette[best * 3 + 1] / 255.0f,
                             palette[best * 3 + 2] / 255.0f);
  }
  // Cleared unconditionally, so that a level without a sky, or a player who turned skies off, does
  // not keep the sky of the level before.
  renderer.clear_sky();
  if (config.render.preference.sky && level.sky) {
    std::vector<uint8_t> palette;
    palette.reserve(1024);
    for (const auto& entry : level.bundle_palette) palette.insert(palette.end(), entry.begin(), entry.end());
    renderer.set_sky(*level.sky, palette);
  }
  return level.ui_atlas.has_value();
}

void hand_level_to_renderer(App& app) {
  if (!app.renderer || !app.level_state) return;
  // The mark changes only when a level atlas really went over; otherwise it goes on naming
  // whichever atlas was uploaded last.
  if (hand_level_over(*app.renderer, app.level_state->level, app.config)) app.uploaded_atlas = kAtlasLevel;
}

void start_gameplay_session(App& app, LoadedLevel level) {
  if (std::exchange(app.replay, std::nullopt)) print("replay: ended by level switch\n");
  // The recording belongs to the session about to be replaced, so it is closed before a new one is
  // built.
  finish_session_recording(app);
  if (app.audio) {
    app.audio->reset_sound_requests();
    app.audio->stop_speech();
    // Depends on app.paused still holding the old level's value, so it has to stay ahead of the
    // reset below.
    if (app.paused) app.audio->set_paused(false);
    if (level.audio_dir) {
      if (Status loaded = app.audio->load_bundle(*level.audio_dir, level.sample_bank); !loaded)
        platform::note("audio bundle: " + loaded.error().message);
    }
  }
  app.paused = false;
  app.options_menu.reset();
  app.slot_panel.reset();

  // Must precede the move of the level further down. Only the running campaign passes its spells
  // on; a parked one contributes just its quick keys.
  sim::SimSession session =
      new_level_session(level, app.config, app.seat_models, app.campaign ? &*app.campaign : nullptr);
  auto state = std::make_unique<LevelState>();
  // The flight copies are taken while the local session is still whole, before it is moved into
  // the state.
  state->local_flight = local_flight_of(session);
  state->seat_flights = sim::session_flight_states(session);
  state->level = std::move(level);
  state->session = std::move(session);
  for (AutofireHand& hand : app.autofire.hands) hand.armed = false;
  app.sight_fade = 0;
  // The old LevelState is destroyed here, after the new one is complete. The parameter has been
  // moved from by now, so the code below reads the level through app.level_state.
  app.level_state = std::move(state);
  const LoadedLevel& loaded = app.level_state->level;

  app.screen = Screen::playing;
  apply_selector_layout(app, selector_layout(loaded.game, app.config.gameplay.enhancement.spell_selector));
  app.pool_drops_in_level = 0;
  app.misfits_reported = 0;
  app.deaths_reported = 0;
  app.exhausted_seen = 0;
  app.quick_keys = {};
  if (const CampaignState* campaign = quick_key_campaign(app); campaign_keeps_quick_keys(campaign)) {
    for (size_t k = 0; k < app.quick_keys.size(); ++k) {
      // An empty stored slot becomes unbound with spell 0, while a slot storing 5 becomes bound to
      // spell 5. The flag is what tells spell 0 from no spell.
      const std::optional<uint8_t>& key = (*campaign->quick_keys)[k];
      app.quick_keys[k] = {key.has_value(), key.value_or(0)};
    }
  }
  app.spell_seen_available = {};
  app.owned_site = false;
  app.subtitle_text.reset();
  app.jar_list.clear();
  app.rival_tags.clear();
  app.rival_tags_prev.clear();
  app.map_refresh_tick.reset();
  app.level_end_timer = {};
  app.last_selected = {};
  app.spell_levels = {};
  app.game_over_shown = false;
  app.quit_prompt = false;
  // Dropped so that time gathered but not yet spent in the last level is not run as ticks of this
  // one.
  app.tick_accumulator = 0;
  app.realtime_clock = 0;
  // The speed lives in the configuration and would otherwise outlast the level in which it was
  // changed.
  app.config.sim.options.game_speed = GameSpeed::normal;

  // Reads app.level_state, so it can run only after the new state is installed.
  hand_level_to_renderer(app);
  if (app.window) app.window->set_title("Derezaz — " + loaded.label);
  if (app.audio && app.config.audio.music) {
    if (!loaded.music.empty()) {
      if (Status played = app.audio->play_music(loaded.music, true); !played)
        platform::note("music: " + played.error().message);
    } else {
      // A level without a track silences the one carried over; with music switched off in the
      // configuration neither branch runs.
      app.audio->stop_music();
    }
  }
  if (app.renderer) app.renderer->set_map_screen(false);
  grab_pointer(app, true);
  setup_scene(app);
}

void restart_level_after_death(App& app) {
  if (!app.level_state || !app.level_state->level.setup) return;
  LevelState& state = *app.level_state;
  LevelSetup& setup = *state.level.setup;
  // Taken from the dying World before it is replaced, since build_world_from_setup reads it from
  // the setup. A session without a World leaves the setup's earlier value.
  if (state.session.world) setup.replay_without_spell_xp = state.session.world->level_flags[1] != 0;
  sim::World world = build_world_from_setup(setup);

  app.pool_drops_in_level = 0;
  app.misfits_reported = 0;
  app.deaths_reported = 0;
  app.exhausted_seen = 0;
  // With a campaign that keeps its keys the current bindings stay, including those made since the
  // level began. Otherwise only the flag is cleared, which is enough because quick_key ignores
  // unbound slots.
  if (!campaign_keeps_quick_keys(quick_key_campaign(app)))
    for (QuickKey& key : app.quick_keys) key.bound = false;
  app.spell_seen_available = {};
  app.config.sim.options.game_speed = GameSpeed::normal;

  // The level kept in the state still has its spellbook and blocked list, as only its World was
  // moved out at the start. The order is that of new_level_session: options first, campaign spells
  // second.
  lay_options(world, app.config, app.seat_models, state.level);
  if (app.campaign) carry_campaign_spells(world, *app.campaign, state.level.vn2_blocked);
  mark_world_changed(world);

  // Read from the old session before the next statement overwrites it, or the players' choices of
  // flight model would be lost.
  const std::vector<std::pair<uint8_t, uint8_t>> models = death_restart_seats(
      state.session.thrust_models, state.session.altitude_models, sim::session_seat_count(state.session));
  state.session = sim::session_new(std::move(world));
  for (uint8_t seat = 0; seat < sim::session_seat_count(state.session) && seat < models.size(); ++seat)
    set_seat_models(state.session, seat, models[seat].first, models[seat].second);
  state.session.weightless = app.config.gameplay.cheat.weightless;
  place_at_start(state.session, state.level.start);

  state.local_flight = local_flight_of(state.session);
  state.render_views_prev.clear();
  state.render_views.clear();
  state.fire_emitters.clear();
  state.bolts = {};
  app.owned_site = false;
  app.game_over_shown = false;
  setup_scene(app);
  print("level restarted (died without a castle)\n");
  // This path does not finish an open recording itself, unlike start_gameplay_session.
  note_recorded_cheats(app);
}

LoadRequest campaign_level_request(const LoadOptions& options, const CampaignState& campaign, uint32_t level) {
  LoadRequest request;
  request.package_path = baked_level_path(campaign.game, level);
  request.tileset = options.tileset;
  request.terrain_features = options.terrain_features;
  request.pool_slots = options.pool_slots;
  request.awake_range = options.awake_range;
  // The replay flag is not set here; launch_next_level adds it to the finished request.
  request.carried_spells = carried_spell_list(&campaign);
  request.seats = {0};
  return request;
}

void launch_next_level(App& app, uint32_t level, bool no_spell_xp, EventLoop& loop) {
  if (!app.campaign) return;
  CampaignState& campaign = *app.campaign;
  // Set ahead of the load because campaign_level_request and the start both work on this campaign;
  // it stays set even if the load fails.
  campaign.campaign_level = level;
  const std::string number = std::to_string(level);
  print("campaign: launching level " + number + (no_spell_xp ? " (replay: no spell XP)" : "") + "\n");
  LoadRequest request = campaign_level_request(app.load_options, campaign, level);
  request.replay_without_spell_xp = no_spell_xp;
  Result<LoadedLevel> loaded = load_level(request);
  if (!loaded) {
    platform::error_line("campaign level " + number + ": " + loaded.error().message);
    // The running level is left untouched on failure, since start_gameplay_session is not reached.
    request_exit(loop);
    return;
  }
  start_gameplay_session(app, std::move(*loaded));
}

std::optional<std::string> victory_message(const sim::World& world,
                                           std::span<const std::pair<uint8_t, std::string>> seat_names) {
  if (sim::seat_count(world) < 2) return std::nullopt;
  const sim::RivalRecords contenders = sim::collect_rival_records(world);
  const bool second_game = sim::is_vn2(world.game);
  std::string name;
  if (contenders.seats.size() == 1 && contenders.wizards.empty()) {
    // Human contenders come as seat numbers and must be translated to wizard numbers for the name
    // lookup; rivals are already listed by wizard number.
    name = seat_wizard_name(seat_names, sim::seat_wizard_number(world, contenders.seats.front()), second_game);
  } else if (contenders.seats.empty() && !contenders.wizards.empty()) {
    name = seat_wizard_name(seat_names, contenders.wizards.front(), second_game);
  } else if (contenders.seats.empty() && contenders.wizards.empty()) {
    name = "Nobody";
  } else {
    // Play goes on while humans face each other or a rival: seats 0 and 1 both left, or seat 1
    // against one rival wizard, give no message.
    return std::nullopt;
  }
  return name + " is victorious!";
}

void refresh_views_after_restore(LevelState& state) {
  state.local_flight = local_flight_of(state.session);
  state.seat_flights = sim::session_flight_states(state.session);
  // Both the previous and the current views go, so that nothing is drawn from the World that was
  // replaced.
  state.render_views_prev.clear();
  state.render_views.clear();
  state.fire_emitters.clear();
  state.bolts = {};
  if (state.session.world) mark_world_changed(*state.session.world);
}

void note_world_restored(App& app) {
  if (!app.level_state) return;
  refresh_views_after_restore(*app.level_state);
  const sim::SimSession& session = app.level_state->session;
  const sim::World* world = session.world ? &*session.world : nullptr;
  // The counts are set to the restored World's totals, not to zero. With three fallen rivals in
  // the snapshot the count becomes 3, so those three are not announced again.
  app.deaths_reported = world ? world->fallen_rivals.size() : 0;
  app.exhausted_seen = world ? world->g.exhausted : 0;
  app.misfits_reported = world ? world->g.misfits.size() : 0;
  app.rival_tags.clear();
  app.rival_tags_prev.clear();
}

}  // namespace ruv::app
