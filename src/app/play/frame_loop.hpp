#pragma once
// The frame loop: every redraw runs frame_update once. It measures the frame, paces film output,
// and either plays (game time through the game speed into ticks of 1/24 s, each stepped from the
// netplay turn, the replay or the live controls, then the world presented, the level-end delay
// counted and the frame drawn) or steps and draws the screen being shown.
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "app/play/app.hpp"
#include "render/records.hpp"
#include "sim/session.hpp"

namespace ruv::app {

// One tick, 1/24 s, in single precision.
inline constexpr float kTickSeconds = 1.0f / 24.0f;
// The cap on a frame's time, seconds.
inline constexpr float kMaxFrameSeconds = 0.25f;
// The level-end delay: frames are counted in 48ths until 1.25.
inline constexpr float kLevelEndStep = 1.0f / 48.0f;
inline constexpr float kLevelEndDelay = 1.25f;

// The factor by which wall-clock time becomes game time, and the most ticks a frame may take.
float game_speed_factor(GameSpeed speed, sim::GameId game);
uint32_t max_ticks_per_frame(float factor);

// Seconds of a duration as single precision: whole seconds plus nanoseconds / 10^9 (0 for a negative one).
float frame_seconds(std::chrono::nanoseconds elapsed);

// Whole ticks of a float, truncated and saturated (negative and NaN give 0).
uint32_t whole_ticks(float ticks);

// How the play stretch takes time this frame: a frame time, and with film output the ticks it may
// take and the accumulator it starts from.
struct FramePacing {
  float dt = 0;
  std::optional<uint32_t> max_ticks;    // film: replaces the game speed's limit
  std::optional<float> accumulator;     // film: replaces the scaled frame time
};

// Film pacing of a play frame: capture and phase, the seek before the first filmed tick. None when
// the film is complete (the summary printed and the loop told to exit).
std::optional<FramePacing> film_pacing(App& app, float dt, EventLoop& loop);

// The play stretch up to the presentation: game time in, the pause's random steps, the real-time
// countdowns and the ticks. Aborts without a level.
void run_play_ticks(App& app, const FramePacing& pacing);

// The netplay steps at the start of a frame: the game-over announcement once (the server's text, or
// the victory message once the network side ended), the banished local seat's world message every
// frame, and the way back to the lobby when the host ended the game.
void netplay_frame_start(App& app);

// One frame.
void frame_update(App& app, EventLoop& loop);

// The terrain probes of the chase camera, at tile coordinates: the cave ceiling's height in tiles
// (none without a World or a ceiling), and the ground's height.
std::optional<float> camera_ceiling_probe(const sim::SimSession& session, float x, float y);
float camera_ground_probe(const sim::SimSession& session, float x, float y);

// The size the screens draw for: the window's inner size, or 1280 x 960 without a window.
std::pair<uint32_t, uint32_t> screen_size(const App& app);
// The opaque black quad over the whole window with which every screen but play starts.
render::UiQuad background_quad(const App& app);

}  // namespace ruv::app
