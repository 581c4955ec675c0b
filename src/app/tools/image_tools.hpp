#pragma once
// The game program's image outputs, each written as a PNG: the overhead map of a level (after
// letting the world settle), a still of one frame rendered offscreen (world, HUD, optionally a
// fire preview), and the numbered frames of a film.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/config/config.hpp"
#include "app/config/level_paths.hpp"
#include "app/level/level_load.hpp"
#include "app/play/app.hpp"
#include "platform/result.hpp"
#include "render/records.hpp"
#include "sim/engine/world.hpp"

namespace ruv::app {

// The file of film frame n in its directory: n in at least six digits, "000042.png".
std::string film_frame_name(uint64_t frame);
// Writes the film's next frame; only a written frame advances `frames_written`.
Status film_frame_png(FilmState& film, uint32_t width, uint32_t height, std::span<const uint8_t> pixels);

// The play frame's film frame: the frame seen through `camera` read back from the renderer.
Status capture_film_frame(App& app, const render::Camera& camera);

// A coordinate in tiles as the world's 16-bit position word: wrapped into 0..256, times 256,
// saturated to 0..65535; NaN gives 0.
uint16_t tile_position_word(float tiles);
// A height in height units as the world's altitude word: times 256, saturated to the i16 range;
// NaN gives 0.
int16_t altitude_word(float height);

// One tick of the level's one-seat world with seat 0 posed at (x, y) tiles and `height` height
// units, yaw 0, no button pressed.
void tick_posed_seat(sim::World& world, float x, float y, float height);

// A square RGBA image `side` pixels across, enlarged `scale` times by nearest-neighbour sampling.
std::vector<uint8_t> enlarge_nearest(std::span<const uint8_t> pixels, uint32_t side, uint32_t scale);

// The overhead map of the level after `settle_ticks` ticks of its world, `scale` times 256 pixels
// across (scale 1..16), written to `path`; prints "{label} -> {path} ({w}x{h})". Errors: the
// writer's, and "--map-settle needs the living world (do not pass --no-terrain-features)".
Status run_map_dump(LoadedLevel& level, const std::filesystem::path& path, uint32_t scale, bool trigger_areas,
                    uint32_t settle_ticks);

// The HUD's blend value from RUV_HUD_OPAQUE's text: "1", "on", "true" give 1.0; "0", "off", "false"
// and "" give 0.81; none (unset, or another value) leaves the choice to the configuration.
std::optional<float> hud_opaque_value(const std::optional<std::string>& text);

// The per-frame HUD state of the world that must not show in a still: the message queue, the
// palette flash and every seat's castle, wizard and balloon alerts.
void clear_transient_hud_state(sim::World& world);

// The camera of a still: --camera's x, height, y, yaw and pitch (degrees) when given, else the
// level's start (yaw and pitch 0), else (128, 20, 160) pitching down 0.2 rad; 60 degrees high.
render::Camera screenshot_camera(const StartPosition& start, const std::optional<std::array<float, 5>>& camera);

struct ScreenshotRequest {
  std::filesystem::path path;
  std::optional<std::array<float, 5>> camera;  // x, height, y, yaw, pitch (degrees)
  bool map_view = false;
  float anim_turn = 0;
};

// One 1280 x 960 frame of the level rendered offscreen with its HUD, written to the request's
// path; prints "{label} -> {path} ({w}x{h})". RUV_HUD_OPAQUE, RUV_DUMP_UI_ATLAS, RUV_SIGHT_MIST and
// RUV_FIRE_PREVIEW (with RUV_FIRE_PHASE and RUV_FIRE_PASSES) change the picture. Errors: the
// renderer's, "render: {}", and the writer's.
Status run_screenshot(LoadedLevel& level, const ScreenshotRequest& request, const Config& config);

}  // namespace ruv::app
