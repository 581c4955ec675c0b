#pragma once
// The outside parts the App drives from the screens: the audio system, the renderer's UI layer and
// the window's pointer, each behind the few operations the screens call, and the services the App
// is built with (opening audio, the wall clock). The program plugs in the real audio system and
// renderer; tests plug in recording fakes.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/config/config.hpp"
#include "audio/audio.hpp"
#include "formats/impostor.hpp"
#include "platform/result.hpp"
#include "render/camera.hpp"
#include "render/records.hpp"
#include "render/renderer.hpp"

namespace ruv::app {

struct App;

// The game thread's audio system as the screens use it.
struct AudioPort {
  virtual ~AudioPort() = default;
  // Errors: "no audio bundle loaded", "bundle has no music", "no music track named {}"; nothing changes then.
  virtual Status play_music(const std::string& track, bool looping) = 0;
  virtual void stop_music() = 0;
  virtual void stop_speech() = 0;
  // Forgets the level's pending positional sound requests and stops their voices.
  virtual void reset_sound_requests() = 0;
  // Clears the seat-alarm flag that play feeds it every frame (the music's danger layer).
  virtual void clear_seat_alarm() = 0;
  virtual void set_paused(bool paused) = 0;
  // The level's sample bundle; on an error the previous bundle stays.
  virtual Status load_bundle(const std::filesystem::path& dir, uint32_t bank) = 0;
  // A sound of the listener itself (no position).
  virtual void request_own_sound(uint8_t id) = 0;
  // A sound request of the simulation at `emitter`, placed relative to `listener`.
  virtual void request_sound(uint8_t id, const audio::SoundEmitter& emitter, const audio::SoundListener& listener) = 0;
  // A narration clip by row and segment. Errors: the audio system's.
  virtual Status play_speech(uint32_t row, uint32_t segment) = 0;
  // The wanted flags of the ambient loops, and the seat alarm behind the music's danger layer.
  virtual void set_ambient_flags(const std::array<bool, audio::kAmbientLoops>& flags) = 0;
  virtual void set_seat_alarm(bool on) = 0;
  // Rebuilds the output stream after a device error; nothing otherwise.
  virtual void rebuild_output() = 0;
  // The three channel volumes, each 0..1.
  virtual void set_volumes(float sfx, float music, float speech) = 0;
  // The audio system itself, for play; none behind a fake.
  virtual audio::AudioSystem* system() { return nullptr; }
};

// The renderer as the screens use it.
struct RendererPort {
  virtual ~RendererPort() = default;
  // Drops the level's data; the renderer stays usable for the front-end screens.
  virtual void clear_level() = 0;
  // Whether the play overlay that the Enter key toggles (the map screen) is showing.
  virtual bool map_screen_showing() const = 0;
  virtual void set_map_screen(bool showing) = 0;
  // The map screen's shape: the second game's tall panel, or the first game's short box under the
  // in-map spellbook.
  virtual void set_tall_panel(bool tall) = 0;
  // The level: its terrain and overhead-map records, the impostor pack of its bundle, the UI atlas,
  // the billboards, the sky colour (sRGB 0..1) and sky image.
  virtual void upload_level(const render::LevelTerrain& terrain, const render::MapOverlay& overlay) = 0;
  virtual void set_impostor_pack(formats::ImpostorPack pack) = 0;
  virtual void set_ui_atlas(uint32_t width, uint32_t height, std::span<const uint8_t> pixels) = 0;
  virtual void set_billboards(std::vector<render::Billboard> billboards) = 0;
  virtual void set_sky_color(float r, float g, float b) = 0;
  virtual void clear_sky() = 0;
  virtual void set_sky(std::span<const uint8_t> sky, std::span<const uint8_t> palette) = 0;
  // The world's lists, each replaced whole: health bars, point lights, fire particles, lightning
  // segments, map stamps, objective marks with their blink word, and the pointer from the local
  // seat to its site on the maps (none: no pointer).
  virtual void set_health_bars(std::vector<render::HealthBar> bars) = 0;
  virtual void set_lights(std::span<const render::PointLight> lights) = 0;
  virtual void set_fire_particles(std::vector<render::FireParticle> particles) = 0;
  virtual void set_bolts(std::vector<render::BoltSegment> bolts) = 0;
  virtual void set_map_stamps(std::vector<render::MapStamp> stamps) = 0;
  virtual void set_map_dots(std::vector<render::MapDot> dots, uint32_t blink) = 0;
  virtual void set_guide_path(std::optional<render::GuidePath> path) = 0;
  // After terrain edits: the tile textures and the overhead map again; the overhead map alone.
  virtual void reupload_level_tiles(const render::LevelTerrain& terrain, const render::MapOverlay& overlay) = 0;
  virtual void refresh_map_image(const render::LevelTerrain& terrain, const render::MapOverlay& overlay) = 0;
  // The frame: the screen's quads, the mist of Beyond Sight, the fade beyond sight with the
  // animation clock (seconds), the animation tick (ticks, fractional), and the draw.
  virtual void set_ui_quads(std::vector<render::UiQuad> quads) = 0;
  // The screen's greyscale amount, 0..1.
  virtual void set_greyscale(float amount) = 0;
  // The HUD's fade toward black, 0..1, that the radar's marker layer is darkened by as well.
  virtual void set_end_fade(float amount) = 0;
  virtual void set_sight_effectors(std::span<const render::SightEffector> effectors) = 0;
  virtual void set_level_fade(float fade, float clock) = 0;
  virtual void set_anim_tick(float tick) = 0;
  virtual std::optional<render::SurfaceFailure> render_frame(const render::Camera& camera) = 0;
  // The frame drawn again and read back (a film frame); none where nothing is drawn.
  virtual std::optional<render::CapturedImage> capture_frame(const render::Camera&) { return std::nullopt; }
  // Zooms the radar's range or the map screen's map by a factor; the new range in tiles or map scale.
  virtual float zoom_radar(float factor) = 0;
  virtual float zoom_book_map(float factor) = 0;
  // The renderer itself, for play; none behind a fake.
  virtual render::Renderer* renderer() { return nullptr; }
};

// The window's pointer: the window layer owns the grab rules and the App's pointer flags they set.
struct WindowPort {
  virtual ~WindowPort() = default;
  // true: confine the pointer and hide the system cursor (waiting for focus when the window has
  // none); false: free the pointer and show the system cursor. Sets or clears `pointer_grabbed`.
  virtual void grab_pointer(App& app, bool grab) = 0;
  // Frees the pointer and clears `pointer_grabbed`, keeping the system cursor hidden (the screen
  // draws its own pointer).
  virtual void release_pointer(App& app) = 0;
  // The world map's pointer: clears `pointer_grabbed`; confines the pointer and hides the system
  // cursor while the window has focus.
  virtual void hold_pointer_in_map(App& app) = 0;
  virtual void set_title(const std::string& title) = 0;
  // The inner size in pixels.
  virtual std::pair<uint32_t, uint32_t> inner_size() const = 0;
  // The size of the monitor that holds the window; none when unknown.
  virtual std::optional<std::pair<uint32_t, uint32_t>> monitor_size() const { return std::nullopt; }
  virtual void request_redraw() = 0;
  virtual bool has_focus() const = 0;
  virtual bool is_fullscreen() const = 0;
  // Borderless fullscreen on the monitor that holds the window, or windowed.
  virtual void set_fullscreen(bool on) = 0;
  // Asks for an inner size in physical pixels (a maximised window is restored first).
  virtual void set_inner_size(uint32_t width, uint32_t height) = 0;
  // Moves the system cursor (a refusal is ignored).
  virtual void warp_cursor(float x, float y) = 0;
  virtual void request_focus() = 0;
  // Hides the system cursor again (some systems show it after a focus change).
  virtual void hide_cursor() = 0;
};

// Seconds and nanoseconds of the wall clock since the Unix epoch; none when it reads earlier.
using WallClock = std::function<std::optional<std::chrono::nanoseconds>()>;
// A clock that never goes back, for frame times.
using MonotonicClock = std::function<std::chrono::nanoseconds()>;

// Opens the audio output with the bundle of `dir` (second game or not) and its sample bank.
using AudioOpener = std::function<std::unique_ptr<AudioPort>(const AudioConfig& config, bool second_game,
                                                             const std::optional<std::filesystem::path>& dir,
                                                             uint32_t bank)>;

struct AppServices {
  AudioOpener open_audio;
  WallClock wall_clock;
  MonotonicClock now;
};

// The system's clocks and the real audio output (load_baked_audio_bundle).
AppServices default_app_services();

// The real audio system and renderer behind the ports.
std::unique_ptr<AudioPort> audio_port(audio::AudioSystem system);
std::unique_ptr<RendererPort> renderer_port(render::Renderer renderer);

}  // namespace ruv::app
