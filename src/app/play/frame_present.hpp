#pragma once
// The world side of a play frame: the entity-pool and misfit reports, the world sprites, health
// bars and lights moved between the last two ticks, the frame's fire and lightning, and the
// frame's camera (first person from the local seat, or the chase view behind its mount). The seat
// sprites (own mount, replay ghost, ghost seats) and the shrink into the exit are shared with the
// scene set-up, which draws them from the current flight states.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/play/app.hpp"
#include "present/thing_views.hpp"
#include "render/records.hpp"
#include "sim/flight_float.hpp"
#include "sim/game_id.hpp"

namespace ruv::app {

// The vertical field of view of every play camera: 60 degrees.
inline constexpr float kPlayFov = 1.0471976f;

// The interpolation factor of a play frame: the tick accumulator in ticks with smooth motion on,
// 1 with it off.
float frame_alpha(const App& app);

// A seat's pose `alpha` of the way from `before` to `after`: x and y (the plane) the short way
// across the world's seam, wrapped into 0..256; height, yaw and pitch linearly; roll the short way
// round.
sim::FlightState blend_flight(const sim::FlightState& before, const sim::FlightState& after, float alpha);

// The sprite class of a mount model: 44 for model 0; otherwise 272 + the model, in the second game
// with models 1..7 taken through 1, 4, 3, 2, 5, 7, 6 first.
uint16_t mount_sprite_class(sim::GameId game, uint8_t model);

// The shrink of the sprites entering the exit after `exit_timer` seconds: 1 - s^2 (3 - 2s) with
// s = clamp(timer / 1.5, 0, 1).
float exit_shrink(float exit_timer);
// Every billboard whose x and z both lie within 0.25 tiles (across the seam) of (x, z) is raised by
// half its lost size and shrunk by `f`.
void shrink_into_exit(std::vector<render::Billboard>& list, float x, float z, float f);

// The exit target of the local seat on a level with the exit view (setting on, a World): whether
// it is present, reached, and where it stands when known (x, z on the plane).
struct ExitTarget {
  bool present = false;
  bool reached = false;
  std::optional<std::array<float, 2>> point;
};
ExitTarget local_exit_target(const App& app);
// Whether the own mount is drawn: while an exit target is present and not reached, else in a
// third-person replay.
bool own_mount_drawn(const App& app, const ExitTarget& exit);

// Appends the seat sprites drawn from the seats' poses `before` and `after` the last tick blended
// by `alpha`: the own mount (when `own_mount`, rolled by the chase view's bank), the replay ghost,
// and every other seat whose ghost flag is set (a third opaque, at its current roll).
void append_seat_billboards(const App& app, std::span<const sim::FlightState> before,
                            std::span<const sim::FlightState> after, float alpha, bool own_mount,
                            std::vector<render::Billboard>& list);

// The switches of the world sprites: the fire and lightning looks and the two patch arms.
present::BillboardSwitches billboard_switches(const Config& config);
// The fire particles of the level's current views at tick fraction `f`, their motion taken from
// `previous` (the debug line written when asked for).
std::vector<render::FireParticle> frame_fire(const App& app, const LevelState& state,
                                             std::span<const sim::RenderThing> previous, float f);

// The entity-pool report of allocations refused since the last report (measured against the
// World's running count, which stays as it is) and the misfit rows not yet reported.
void report_pool(App& app);

// The world lists moved between the last two ticks (sprites, health bars, lights), the fire and
// the lightning of the frame, each handed to the renderer when the frame's conditions allow it.
void present_world(App& app);

// The first-person camera of the local seat: the blended pose, eye 0.5 tiles up, the pitch halved
// with the classic thrust model, 60 degrees of vertical field.
render::Camera seat_camera(const App& app, float alpha);
// The field of view the chase view frames its target with: 60 degrees corrected for the window's
// aspect (a height of 0 counts as 1; 4:3 without a window).
float chase_vfov(const App& app);
// The exit sequence of the frame after `dt` seconds, with the exit view on and a World: the frame
// the local mount reaches its exit target starts exit_active (sound 22 with the sound on) and its
// timer; while a target is present, outside a third-person replay, the camera floats out toward
// the chase view (a fresh chase view and bank on its first frame), and the result is true. No
// target, no exit view or no World clears both.
bool step_exit_sequence(App& app, float dt);
// The frame's camera after `dt` seconds: the chase view in a third-person replay, the float-out
// from the seat toward the chase view while the exit sequence floats, else the seat camera. Keeps
// the exit sequence, the chase view's state and its smoothed bank.
render::Camera play_camera(App& app, float dt);

}  // namespace ruv::app
