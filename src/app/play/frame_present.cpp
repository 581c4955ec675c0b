/*
 * Builds what the renderer needs for one play frame from the states before and after the last
 * tick. One factor from frame_alpha drives both the sprites moved in present_world and the camera
 * made in play_camera, so the two stay in step. play_camera also advances the exit sequence and
 * the chase bank; present_world and append_seat_billboards read exit_active, exit_timer and
 * chase_bank as the latest play_camera call left them. report_pool stands apart: it compares the
 * World's running counts with marks kept in App and prints the gain.
 */
#include "app/play/frame_present.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

#include "app/config/app_switches.hpp"
#include "app/config/ui.hpp"
#include "app/play/frame_loop.hpp"
#include "app/replay/replay.hpp"
#include "platform/diag.hpp"
#include "present/bolts.hpp"
#include "present/chase_camera.hpp"
#include "present/common.hpp"
#include "present/fire.hpp"
#include "present/thing_views.hpp"
#include "render/camera.hpp"
#include "sim/engine/mirror.hpp"
#include "sim/engine/queries_hud.hpp"
#include "sim/engine/seat_views.hpp"

namespace ruv::app {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kEyeHeight = 0.5f;
constexpr float kExitReach = 0.25f;     // tiles around the exit target that shrink
constexpr float kExitShrinkSeconds = 1.5f;
constexpr float kBankSeconds = 0.12f;   // time constant of the chase view's bank
constexpr float kHalfWorld = 128.0f;
constexpr size_t kCensusRows = 6;
constexpr uint8_t kGhostTranslucency = 2;  // a third opaque
constexpr uint8_t kExitArrivalSound = 22;

const sim::World* world_of(const App& app) {
  return app.level_state && app.level_state->session.world ? &*app.level_state->session.world : nullptr;
}

const sim::FlightState& local_after(const LevelState& state) {
  RUV_ASSERT(g_local_seat < state.session.flight_states.size() && "the local seat has a flight row");
  return state.session.flight_states[g_local_seat];
}

LevelState& level_of(App& app) {
  if (!app.level_state) {
    std::fprintf(stderr, "error: internal invariant violated: gameplay path without a session\n");
    std::abort();
  }
  return *app.level_state;
}

uint32_t saturating_add(uint32_t a, uint32_t b) {
  return a > std::numeric_limits<uint32_t>::max() - b ? std::numeric_limits<uint32_t>::max() : a + b;
}

// The model byte of a seat's mount. The World keeps no mount table of its own: every seat rides
// model 0 (sprite class 44).
uint8_t seat_mount_model(const sim::World&, size_t) { return 0; }

// The mount of a ghost seat: the first game's models below 13, the second game's whose mapped
// model is below 75.
bool ghost_mount_allowed(sim::GameId game, uint8_t model) {
  if (!sim::is_vn2(game)) return model < 13;
  // Model 0 is let through by itself, since its class, 44, lies outside the run that starts at
  // 272. Model 74 gives class 346, 74 above the start, and passes; model 75 does not.
  return model == 0 || mount_sprite_class(game, model) - 272 < 75;
}

std::optional<render::Billboard> mount_billboard(const LevelState& state, uint8_t model, const sim::FlightState& pose,
                                                 uint8_t translucency) {
  const sim::World& world = *state.session.world;
  const formats::SpriteIndex* sprites = state.level.sprite_set ? &*state.level.sprite_set : nullptr;
  return present::model_billboard(state.level.game, mount_sprite_class(state.level.game, model), pose.x, pose.height,
                                  pose.y, pose.yaw, translucency, present::model_rows_of(world.g.assets), sprites);
}

}  // namespace

float frame_alpha(const App& app) {
  // With the accumulator at 1/48 s, half a tick, this gives 0.5. Nothing clamps it here;
  // present_world does so for its own lists.
  return app.config.render.enhancement.smooth_motion ? app.tick_accumulator / kTickSeconds : 1.0f;
}

sim::FlightState blend_flight(const sim::FlightState& before, const sim::FlightState& after, float alpha) {
  sim::FlightState out = after;
  // The difference is folded before it is scaled: from 255 to 1 it is +2, not -254, so at 0.5 the
  // seat stands on the seam (256, wrapped to 0) rather than at 128.
  out.x = present::wrap_period(before.x + present::fold_half(after.x - before.x, kHalfWorld) * alpha, 256.0f);
  out.y = present::wrap_period(before.y + present::fold_half(after.y - before.y, kHalfWorld) * alpha, 256.0f);
  out.height = before.height + (after.height - before.height) * alpha;
  out.yaw = before.yaw + (after.yaw - before.yaw) * alpha;
  out.pitch = before.pitch + (after.pitch - before.pitch) * alpha;
  out.roll = before.roll + present::fold_half(after.roll - before.roll, kPi) * alpha;
  return out;
}

uint16_t mount_sprite_class(sim::GameId game, uint8_t model) {
  static constexpr std::array<uint8_t, 8> kVn2Models = {0, 1, 4, 3, 2, 5, 7, 6};
  if (model == 0) return 44;
  // The size test keeps the lookup inside the table; later models fall through to the plain sum.
  // Model 4 gives 274 in the second game and 276 in the first.
  if (sim::is_vn2(game) && model < kVn2Models.size()) return static_cast<uint16_t>(272 + kVn2Models[model]);
  return static_cast<uint16_t>(272 + model);
}

float exit_shrink(float exit_timer) {
  // At 0.75 s, s is 0.5 and the result 0.5. The curve is flat at both ends, so the shrink starts
  // and stops softly, and the clamp holds it at 0 after 1.5 s.
  const float s = std::clamp(exit_timer / kExitShrinkSeconds, 0.0f, 1.0f);
  return 1.0f - s * s * (3.0f - 2.0f * s);
}

void shrink_into_exit(std::vector<render::Billboard>& list, float x, float z, float f) {
  for (render::Billboard& b : list) {
    if (std::abs(present::fold_half(b.x - x, kHalfWorld)) >= kExitReach) continue;
    if (std::abs(present::fold_half(b.z - z, kHalfWorld)) >= kExitReach) continue;
    // The lift must come before the height changes, as it is worked out from the old height. With
    // height 2 and f = 0.5, y rises by 0.5 and the height becomes 1, which leaves y + height / 2
    // where it was.
    b.y += 0.5f * b.height * (1.0f - f);
    b.height *= f;
  }
}

ExitTarget local_exit_target(const App& app) {
  ExitTarget exit;
  const sim::World* world = world_of(app);
  if (!world || !app.config.render.enhancement.vn2_fancy_exit) return exit;
  const sim::TrackedTargetView view = sim::seat_tracked_target_view(*world, g_local_seat);
  // Kind 2 means no target. Kind 1 brings a position; another kind leaves a target without a
  // point, and then present_world shrinks nothing.
  if (view.kind == 2) return exit;
  exit.present = true;
  exit.reached = view.locked != 0;
  if (view.kind == 1) exit.point = std::array<float, 2>{view.x, view.y};
  return exit;
}

bool own_mount_drawn(const App& app, const ExitTarget& exit) {
  if (exit.present) return !exit.reached;
  return app.replay.has_value() && app.third_person;
}

void append_seat_billboards(const App& app, std::span<const sim::FlightState> before,
                            std::span<const sim::FlightState> after, float alpha, bool own_mount,
                            std::vector<render::Billboard>& list) {
  const LevelState& state = *app.level_state;
  if (!state.session.world) return;
  const sim::World& world = *state.session.world;
  const sim::GameId game = state.level.game;
  if (own_mount && g_local_seat < before.size() && g_local_seat < after.size()) {
    const sim::FlightState pose = blend_flight(before[g_local_seat], after[g_local_seat], alpha);
    if (std::optional<render::Billboard> b = mount_billboard(state, seat_mount_model(world, g_local_seat), pose, 0)) {
      // The roll is the bank smoothed in play_camera, not the seat's own roll that the pose
      // carries.
      b->roll = app.chase_bank;
      list.push_back(*b);
    }
  }
  if (app.replay && replay_ghost())
    if (std::optional<render::Billboard> ghost =
            replay_ghost_billboard(*app.replay, game, present::model_rows_of(world.g.assets),
                                   state.level.sprite_set ? &*state.level.sprite_set : nullptr))
      list.push_back(*ghost);
  // Placed after the own mount and the replay ghost, so a second-game level without a sprite set
  // drops just the ghost seats.
  if (sim::is_vn2(game) && !state.level.sprite_set) return;
  const size_t seats = std::min({before.size(), after.size(), world.player.size()});
  for (size_t seat = 0; seat < seats; ++seat) {
    if (seat == g_local_seat || world.player[seat].banish_parked == 0) continue;
    const uint8_t model = seat_mount_model(world, seat);
    if (!ghost_mount_allowed(game, model)) continue;
    const sim::FlightState pose = blend_flight(before[seat], after[seat], alpha);
    if (std::optional<render::Billboard> b = mount_billboard(state, model, pose, kGhostTranslucency)) {
      b->roll = after[seat].roll;
      list.push_back(*b);
    }
  }
}

present::BillboardSwitches billboard_switches(const Config& config) {
  // The values are matched to the struct by position; two of these booleans swapped would still
  // compile.
  return {config.render.enhancement.fire == FireEffects::enhanced,
          config.render.enhancement.lightning == LightningEffects::enhanced,
          config.gameplay.patches.vn2_dweller_invisibility == PatchArm::patched,
          config.gameplay.patches.ball_owner_recolor == PatchArm::patched};
}

std::vector<render::FireParticle> frame_fire(const App& app, const LevelState& state,
                                             std::span<const sim::RenderThing> previous, float f) {
  std::vector<render::FireParticle> particles = present::frame_fire_particles(
      state.fire_emitters, previous, state.render_views, state.level.terrain.height, f, app.anim_clock, fire_cap());
  // The debug line's call count is the process's.
  static std::atomic<uint64_t> fire_debug_calls{0};
  if (fire_debug())
    if (std::optional<std::string> line = present::fire_debug_stats(particles, app.anim_clock, fire_debug_calls))
      platform::write_stderr(*line);
  return particles;
}

void report_pool(App& app) {
  LevelState& state = level_of(app);
  if (!state.session.world) return;
  const sim::World& world = *state.session.world;
  // The World's count runs on (it is hashed and saved); the frame reports what it gained.
  const uint32_t count = world.g.exhausted;
  // A count below the mark, as when another World takes the place of the last, reports nothing and
  // becomes the new mark. From a mark of 10, a count of 14 reports 4 and a count of 3 reports 0.
  const uint32_t dropped = count >= app.exhausted_seen ? count - app.exhausted_seen : 0;
  app.exhausted_seen = count;
  if (dropped != 0) {
    app.pool_drops_in_level = saturating_add(app.pool_drops_in_level, dropped);
    const std::vector<sim::CensusRow> top = sim::census_by_class(world, kCensusRows);
    std::vector<OccupantCount> entries;
    for (const sim::CensusRow& row : top) entries.push_back({row.class_, row.model, row.count});
    std::string occupants;
    for (const std::string& piece : occupant_census_text(entries)) {
      if (!occupants.empty()) occupants += ' ';
      occupants += piece;
    }
    std::string text = "ERROR: entity pool exhausted — " + std::to_string(dropped) + " allocation(s) dropped this frame, " +
                       std::to_string(app.pool_drops_in_level) + " this level (fail-open, as retail); top occupants: " +
                       occupants + "\n";
    if (!top.empty())
      text += "       " + sim::count_things_by_state(world, top.front().class_, top.front().model) + "\n";
    platform::write_stdout(text);
  }
  const std::vector<sim::Misfit>& misfits = world.g.misfits;
  // misfits_reported is the index of the first row not yet printed. A row already printed is not
  // printed again when its count grows.
  for (size_t i = app.misfits_reported; i < misfits.size(); ++i)
    platform::write_stdout("WARN: misfit thing (class " + std::to_string(misfits[i].class_) + ", model " +
                           std::to_string(misfits[i].model) + ") x" + std::to_string(misfits[i].count) +
                           " — unknown to the serving spawn column, degraded\n");
  app.misfits_reported = misfits.size();
}

void present_world(App& app) {
  LevelState& state = level_of(app);
  if (!app.renderer) return;
  RendererPort& renderer = *app.renderer;
  const RenderConfig& cfg = app.config.render;
  const float alpha = frame_alpha(app);
  // Things, fire and bolts get the factor held to 0..1, while the seat sprites get the raw one
  // that the camera uses too, or the own mount could drift against the view.
  const float f = std::clamp(alpha, 0.0f, 1.0f);
  const bool views = !state.render_views_prev.empty() && !state.render_views.empty();
  const sim::World* world = state.session.world ? &*state.session.world : nullptr;

  if (cfg.enhancement.smooth_motion && !app.paused && views && world) {
    const std::vector<sim::RenderThing> blended =
        present::interpolate_thing_views(state.render_views_prev, state.render_views, f);
    const present::ModelRows rows = present::model_rows_of(world->g.assets);
    const formats::SpriteIndex* sprites = state.level.sprite_set ? &*state.level.sprite_set : nullptr;
    std::vector<render::Billboard> list =
        present::build_billboards(state.level.game, blended, rows, sprites, billboard_switches(app.config));
    const ExitTarget exit = local_exit_target(app);
    std::vector<sim::FlightState> before = state.seat_flights;
    // The local seat's earlier pose is replaced by local_flight, the one seat_camera blends from,
    // so mount and camera move from the same start.
    if (g_local_seat < before.size()) before[g_local_seat] = state.local_flight;
    append_seat_billboards(app, before, state.session.flight_states, alpha, own_mount_drawn(app, exit), list);
    if (app.exit_active && exit.point) shrink_into_exit(list, (*exit.point)[0], (*exit.point)[1], exit_shrink(app.exit_timer));
    renderer.set_billboards(std::move(list));
    if (cfg.debug.health_bars) renderer.set_health_bars(present::build_health_bars(state.level.game, blended, rows, sprites));
    if (present::lights_wanted(cfg.preference.light_sources, state.level.lighting))
      renderer.set_lights(present::collect_light_sources(blended));
  }

  // Neither smooth motion nor a World is asked for from here on; with smooth motion off f is 1,
  // the state after the last tick.
  if (app.paused || !views) return;
  // An empty list is handed over, rather than the call skipped, so particles set before a change
  // of the setting do not stay.
  renderer.set_fire_particles(cfg.enhancement.fire == FireEffects::enhanced
                                  ? frame_fire(app, state, state.render_views_prev, f)
                                  : std::vector<render::FireParticle>{});
  if (cfg.enhancement.lightning == LightningEffects::enhanced) {
    renderer.set_bolts(present::build_bolt_segments(state.bolts, f, app.anim_clock));
  } else {
    renderer.set_bolts({});
  }
}

render::Camera seat_camera(const App& app, float alpha) {
  const LevelState& state = *app.level_state;
  const sim::FlightState pose = blend_flight(state.local_flight, local_after(state), alpha);
  render::Camera camera;
  camera.x = pose.x;
  camera.y = pose.height + kEyeHeight;
  camera.z = pose.y;
  camera.yaw = pose.yaw;
  camera.pitch = pose.pitch;
  if (app.config.controls.models.thrust == ThrustModel::classic) camera.pitch *= 0.5f;
  // The World keeps no per-seat camera dip: nothing is taken off the pitch.
  camera.roll = pose.roll;
  camera.vfov = kPlayFov;
  return camera;
}

float chase_vfov(const App& app) {
  float aspect = 4.0f / 3.0f;
  if (app.window) {
    const auto [width, height] = app.window->inner_size();
    aspect = static_cast<float>(width) / static_cast<float>(std::max<uint32_t>(height, 1));
  }
  return render::correct_fov(kPlayFov, aspect);
}

// Must run once a frame, as it adds dt to two timers. exit_timer counts from the arrival at the
// target, exit_blend_timer from the first frame in which the camera floats out.
bool step_exit_sequence(App& app, float dt) {
  const ExitTarget exit = local_exit_target(app);  // none without the exit view or a World
  if (!exit.present) {
    app.exit_active = app.exit_blend_active = false;
    return false;
  }
  if (exit.reached) {
    if (!app.exit_active) {
      // The first frame sets 0 and adds nothing, so with dt = 0.04 the timer reads 0, 0.04, 0.08.
      // The sound is asked for on this edge alone.
      app.exit_timer = 0;
      if (app.config.audio.sound && app.audio) app.audio->request_own_sound(kExitArrivalSound);
    } else {
      app.exit_timer += dt;
    }
    app.exit_active = true;
  } else {
    app.exit_active = false;
  }
  // Comes after the arrival part, so the shrink, the flash and the sound also happen in a
  // third-person replay, where the camera already follows from behind.
  if (app.replay.has_value() && app.third_person) return false;
  if (!app.exit_blend_active) {
    app.exit_blend_timer = 0;
    app.chase_state.valid = 0;
    app.chase_state.yaw = app.chase_state.pitch = 0;
    app.chase_bank = 0;
  } else {
    app.exit_blend_timer += dt;
  }
  app.exit_blend_active = true;
  return true;
}

render::Camera play_camera(App& app, float dt) {
  const LevelState& state = level_of(app);
  const float alpha = frame_alpha(app);
  const render::Camera seat = seat_camera(app, alpha);
  const bool chase_only = app.replay.has_value() && app.third_person;
  // Called before the early return so that the timers run and the flags are cleared whichever
  // camera is used.
  const bool blend = step_exit_sequence(app, dt);
  if (!chase_only && !blend) return seat;

  const sim::FlightState& before = state.local_flight;
  const sim::FlightState& after = local_after(state);
  const float dx = present::fold_half(after.x - before.x, kHalfWorld);
  const float dz = present::fold_half(after.y - before.y, kHalfWorld);
  const float turn = present::fold_half(after.yaw - before.yaw, kPi) / kTickSeconds;
  // The tick's movement projected on (sin yaw, -cos yaw), the heading along which aim_markers
  // places the crosshair, so this is the speed along the heading in tiles a second: at yaw 0, dz =
  // -0.1 gives 2.4.
  const float side = (std::sin(after.yaw) * dx - std::cos(after.yaw) * dz) / kTickSeconds;
  const float target_bank = sim::bank_angle_for_turn(turn, side);
  // Closes a share of the gap that depends on the elapsed time, not on the number of frames: about
  // 63% after 0.12 s, whether in one frame or several. The max keeps a negative dt from pushing
  // the bank away from its target.
  app.chase_bank += (target_bank - app.chase_bank) * (1.0f - std::exp(-std::max(dt, 0.0f) / kBankSeconds));

  const sim::FlightState pose = blend_flight(before, after, alpha);
  const present::ChaseTarget target{pose.x, pose.height, pose.y, pose.yaw, seat.pitch};
  const sim::SimSession& session = state.session;
  render::Camera chase = present::chase_camera(
      app.chase_state, target, chase_vfov(app), dt,
      [&session](float x, float y) { return camera_ground_probe(session, x, y); },
      [&session](float x, float y) { return camera_ceiling_probe(session, x, y); });
  // The view stays level; the bank shows on the mount's sprite instead.
  chase.roll = 0;
  // chase_vfov served to frame the target; the view itself keeps the same field as the seat
  // camera, so the blend below has no jump in zoom.
  chase.vfov = kPlayFov;
  if (chase_only) return chase;
  return present::interpolate_pose(seat, chase, app.exit_blend_timer);
}

}  // namespace ruv::app
