/*
 * Turns a loaded level into PNG pictures: an overhead map, a single offscreen still with its HUD,
 * and numbered film frames. The map path can tick the world first and then copies the ticked
 * terrain back into the level, because the map is drawn from the level's planes and not from the
 * world's. The still path hands a renderer port the level, then stamps, lights, HUD quads and
 * particles, renders once and reads the pixels back. Map and still print their result line only
 * after the PNG has been written.
 */
#include "app/tools/image_tools.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <utility>

#include "app/config/cli_number.hpp"
#include "app/config/live_settings.hpp"
#include "app/play/app.hpp"
#include "app/play/app_ports.hpp"
#include "app/play/hud_compose.hpp"
#include "app/play/session_start.hpp"
#include "app/tools/png_write.hpp"
#include "platform/diag.hpp"
#include "platform/env.hpp"
#include "present/bolts.hpp"
#include "present/fire.hpp"
#include "present/map_markers.hpp"
#include "present/spell_panels.hpp"
#include "present/status_bar.hpp"
#include "render/overhead_map.hpp"
#include "render/renderer.hpp"
#include "sim/engine/human_drive.hpp"
#include "sim/engine/mirror.hpp"
#include "sim/engine/queries_hud.hpp"
#include "sim/engine/render_view.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/flight_float.hpp"
#include "sim/seat_drive.hpp"
#include "sim/vn2/spells.hpp"

namespace ruv::app {

namespace {

constexpr uint32_t kStillWidth = 1280;
constexpr uint32_t kStillHeight = 960;
constexpr float kStillFov = 1.0471976f;  // 60 degrees
// Upper limit of the fog distance in a still; a configured 0 bypasses it.
constexpr float kStillFogCap = 90.0f;
// The still's HUD is flagged transparent when its blend is below this value, so 0.81 sets the flag
// and 1.0 does not.
constexpr float kHudBlendOpaque = 1.0f;
constexpr float kHudBlendSeeThrough = 0.81f;
constexpr uint8_t kStillLastColour = 7;
constexpr uint32_t kStillObjectiveBlink = 68;
// A constant in place of a running clock, so the time of the run does not change the preview.
constexpr float kFirePreviewClock = 3.7f;

float radians_of(float degrees) { return degrees * std::numbers::pi_v<float> / 180.0f; }

// Saturating float-to-integer conversion; NaN gives 0.
template <class Int>
Int saturate_to(double v) {
  // Has to come before the clamp: NaN passes through std::clamp unchanged, and casting it to an
  // integer is undefined.
  if (std::isnan(v)) return 0;
  // Both limits of the 16-bit types used here are exact in a double, so the clamped value fits.
  // The cast then drops the fraction toward zero: 383.9 becomes 383.
  v = std::clamp(v, double{std::numeric_limits<Int>::min()}, double{std::numeric_limits<Int>::max()});
  return static_cast<Int>(v);
}

}  // namespace

std::string film_frame_name(uint64_t frame) {
  // A 64-bit number has at most 20 digits, so with the suffix and the terminator the name needs 25
  // bytes at most.
  char name[32];
  std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(frame));
  return name;
}

Status film_frame_png(FilmState& film, uint32_t width, uint32_t height, std::span<const uint8_t> pixels) {
  // The name comes from the count of frames already written, so after a failed write the next call
  // uses the same number again and the sequence has no gap.
  if (Status written = write_png_rgba(film.directory / film_frame_name(film.frames_written), width, height, pixels);
      !written)
    return written;
  ++film.frames_written;
  return {};
}

Status capture_film_frame(App& app, const render::Camera& camera) {
  RUV_ASSERT(app.film && "a film is being captured");
  // No renderer and a capture that yields nothing end in the same error, and both leave the film's
  // counter as it was.
  std::optional<render::CapturedImage> image = app.renderer ? app.renderer->capture_frame(camera) : std::nullopt;
  if (!image) return make_error("no rendered frame to capture");
  return film_frame_png(*app.film, image->width, image->height, image->pixels);
}

uint16_t tile_position_word(float tiles) {
  if (std::isnan(tiles)) return 0;
  // fmod keeps the sign of its input, so a negative remainder is moved up by one lap: -1.5 becomes
  // 254.5 and gives the word 65152. An infinite input turns into NaN here and ends as 0.
  double wrapped = std::fmod(double{tiles}, 256.0);
  if (wrapped < 0) wrapped += 256.0;
  // A tiny negative input can round to exactly 256.0 in the addition above, which scales to 65536;
  // saturation holds it at 65535.
  return saturate_to<uint16_t>(wrapped * 256.0);
}

// Heights do not wrap as positions do: 2.0 gives 512, and 128 or more is held at 32767.
int16_t altitude_word(float height) { return saturate_to<int16_t>(double{height} * 256.0); }

void tick_posed_seat(sim::World& world, float x, float y, float height) {
  // Only the position is filled in; the other fields of the pose keep their defaults.
  sim::TickPose pose;
  pose.x = tile_position_word(x);
  pose.y = tile_position_word(y);
  pose.z = altitude_word(height);
  sim::SeatCommands buttons;
  buttons.cheat = sim::kCheatNone;
  sim::tick_world_single_seat(world, pose, buttons);
}

std::vector<uint8_t> enlarge_nearest(std::span<const uint8_t> pixels, uint32_t side, uint32_t scale) {
  RUV_ASSERT(pixels.size() == size_t{side} * side * 4 && scale >= 1);
  const size_t out_side = size_t{side} * scale;
  std::vector<uint8_t> out(out_side * out_side * 4);
  // Walks the output and finds the source pixel by integer division: at scale 3, output columns 0
  // to 2 read source column 0 and column 3 reads column 1. Rows work the same way.
  for (size_t r = 0; r < out_side; ++r) {
    const uint8_t* source = pixels.data() + (r / scale) * side * 4;
    uint8_t* row = out.data() + r * out_side * 4;
    for (size_t c = 0; c < out_side; ++c) std::copy_n(source + (c / scale) * 4, 4, row + c * 4);
  }
  return out;
}

Status run_map_dump(LoadedLevel& level, const std::filesystem::path& path, uint32_t scale, bool trigger_areas,
                    uint32_t settle_ticks) {
  if (settle_ticks > 0) {
    if (!level.world) return make_error("--map-settle needs the living world (do not pass --no-terrain-features)");
    sim::World& world = *level.world;
    // Without a start position the seat is held at the middle of the 256-tile map.
    const float x = level.start.found ? level.start.x : 128.0f;
    const float y = level.start.found ? level.start.y : 128.0f;
    // The ground height is read again before each tick, because ticks can change the terrain; the
    // seat stays 2 units above the ground as it is then.
    for (uint32_t t = 0; t < settle_ticks; ++t)
      tick_posed_seat(world, x, y, sim::terrain_height_at_float(world.g.t.height, x, y) + 2.0f);
    // The second game raises terrain while it plays: the map shows the settled planes.
    LevelTerrainData& terrain = level.terrain;
    const sim::TerrainPlanes& planes = world.g.t;
    // The four planes are copied together or not at all, so the map cannot pair settled heights
    // with unsettled shading. Each destination must already have the size of its plane.
    const bool same = terrain.height.size() == planes.height.size() && terrain.type.size() == planes.type.size();
    // Shading and angle are optional in the level, so their presence is tested before they are
    // dereferenced.
    if (same && terrain.shading && terrain.angle && terrain.shading->size() == planes.shading.size() &&
        terrain.angle->size() == planes.angle.size())
      sim::copy_terrain_planes_out(world, terrain.height, *terrain.angle, *terrain.shading, terrain.type);
    // The ceiling is handled apart from the other planes, so a level without one still gets the
    // rest.
    if (terrain.ceiling && terrain.ceiling->size() == planes.ceiling.size()) *terrain.ceiling = planes.ceiling;
  }
  render::MapOverlay overlay;
  // The dots are those stored in the level, not a fresh reading of the ticked world.
  overlay.dots = level.map_dots;
  if (trigger_areas) overlay.areas = level.trigger_areas;
  const std::vector<uint8_t> map = render::overhead_map_image(level_terrain(level), overlay);
  const auto side = static_cast<uint32_t>(render::map_side);
  const uint32_t size = side * scale;
  if (Status written = write_png_rgba(path, size, size, enlarge_nearest(map, side, scale)); !written) return written;
  platform::write_stdout(level.label + " -> " + path.string() + " (" + std::to_string(size) + "x" +
                         std::to_string(size) + ")\n");
  return {};
}

std::optional<float> hud_opaque_value(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string& v = *text;
  if (v == "1" || v == "on" || v == "true") return kHudBlendOpaque;
  // An empty value counts as off, unlike an unset variable, which has already returned none above.
  if (v.empty() || v == "0" || v == "off" || v == "false") return kHudBlendSeeThrough;
  // The comparisons are exact, so "ON" also lands here: it is reported and then treated as if
  // unset.
  platform::write_stderr("RUV_HUD_OPAQUE=" + v + " not understood (use 0/1); using config\n");
  return std::nullopt;
}

// Changes the world itself and not a copy, so a caller that goes on using the world loses its
// pending messages and alerts.
void clear_transient_hud_state(sim::World& world) {
  world.messages.clear();
  world.g.pal_flash = 0;
  std::fill(world.g.castle_alert.begin(), world.g.castle_alert.end(), 0);
  std::fill(world.g.player_alert.begin(), world.g.player_alert.end(), 0);
  std::fill(world.g.balloon_alert.begin(), world.g.balloon_alert.end(), 0);
}

render::Camera screenshot_camera(const StartPosition& start, const std::optional<std::array<float, 5>>& camera) {
  render::Camera c;
  c.vfov = kStillFov;
  if (camera) {
    c.x = (*camera)[0];
    c.y = (*camera)[1];
    c.z = (*camera)[2];
    // The request gives its angles in degrees, while the camera takes radians.
    c.yaw = radians_of((*camera)[3]);
    c.pitch = radians_of((*camera)[4]);
  } else if (start.found) {
    // The camera's y is the height, while the level keeps height in z, so the two change places.
    c.x = start.x;
    c.y = start.z;
    c.z = start.y;
  } else {
    c.x = 128;
    c.y = 20;
    c.z = 160;
    c.pitch = -0.2f;
  }
  return c;
}

namespace {

// A float from the environment; unset or unreadable text gives the default.
float env_float_or(const char* name, float fallback) {
  const std::optional<std::string> text = platform::env_text(name);
  if (!text) return fallback;
  Result<float> value = parse_f32(*text);
  return value ? *value : fallback;
}

// Two records made with the same class and index differ only in position, which lets a pair of
// them stand for one thing at two moments.
sim::RenderThing preview_record(float x, float y, float height, uint8_t class64, uint16_t index) {
  sim::RenderThing r;
  r.size_scale = 1.0f;
  r.heading = 0.0f;
  r.cell_spread = 0.5f;
  r.chain_scale = 1.0f;
  r.slot_generation = 1;
  r.index = index;
  r.class64 = class64;
  r.model65 = 0;
  r.x = x;
  r.y = y;
  r.z = height;
  return r;
}

// The fire preview's scene: the particles and the camera that looks at them.
std::pair<std::vector<render::FireParticle>, render::Camera> fire_preview(const std::string& kind,
                                                                          const LoadedLevel& level) {
  std::vector<sim::RenderThing> now, before;
  std::vector<present::FireEmitter> emitters;
  float intensity = 1.0f;
  render::Camera camera;
  // Every scene keeps this heading and puts its things at a greater x than the camera.
  camera.yaw = std::numbers::pi_v<float> / 2;
  camera.vfov = kStillFov;
  // Takes the height second, as the camera does; the triples given to the lambda below have it
  // last.
  const auto place = [&](float x, float height, float y, float pitch_degrees) {
    camera.x = x;
    camera.y = height;
    camera.z = y;
    camera.pitch = radians_of(pitch_degrees);
  };
  const auto pair = [&](std::array<float, 3> at, std::array<float, 3> was, uint8_t class64, uint16_t index) {
    now.push_back(preview_record(at[0], at[1], at[2], class64, index));
    before.push_back(preview_record(was[0], was[1], was[2], class64, index));
  };
  if (kind == "fp") {
    pair({126.5f, 129.0f, 7.2f}, {125.1f, 128.3f, 7.2f}, 9, 0);
    place(120, 8.5f, 127, -4);
  } else if (kind == "meteor") {
    // One number carries two values: the whole part goes into the emitter and the fraction becomes
    // the intensity, so the default 4.3 gives 4 and about 0.3.
    const float phase = env_float_or("RUV_FIRE_PHASE", 4.3f);
    const float passes = env_float_or("RUV_FIRE_PASSES", 11.0f);
    emitters.push_back(present::FireEmitter{1, 132.0f, 128.0f, 6.0f, std::floor(phase), passes, 999});
    intensity = phase - std::trunc(phase);
    place(120, 13.0f, 128, -30);
  } else if (kind == "single") {
    pair({134, 128, 6.0f}, {134, 125.8f, 6.0f}, 9, 0);
    place(126, 6.5f, 128, -2);
  } else {
    // Any other kind gets the mixed scene: ten things one tile apart in y, each moved 1.5 tiles
    // since the earlier snapshot, one more of the same class moved 2.2 tiles, and one of another
    // class standing still. The indices 20 and 30 keep clear of the row's 0 to 9.
    for (uint16_t i = 0; i < 10; ++i)
      pair({134, 121.0f + i, 6.0f}, {134, 119.5f + i, 6.0f}, 9, i);
    pair({136, 138, 6.5f}, {136, 135.8f, 6.5f}, 9, 20);
    pair({140, 118, 6.0f}, {140, 118, 6.0f}, 10, 30);
    place(120, 6.0f, 128, 0);
  }
  std::vector<render::FireParticle> particles = present::frame_fire_particles(
      emitters, before, now, level.terrain.height, intensity, kFirePreviewClock, 0);
  return {std::move(particles), camera};
}

// The still's HUD: the corner panel, or with the map view the first game's spellbook.
std::vector<render::UiQuad> still_hud_quads(LoadedLevel& level, sim::World& world, const Config& config,
                                            bool map_view, float blend) {
  const uint8_t seat = g_local_seat;
  const bool vn2 = sim::is_vn2(level.game);
  std::optional<present::MeterColours> meter;
  // A seat outside the array counts as colour 0, which leaves the meter colours unset.
  const uint8_t colour = seat < world.g.human_seat.size() ? world.g.human_seat[seat] : 0;
  if (colour != 0 && !vn2) {
    // The index is clamped before the lookup, so a seat colour of 9 takes ramp 7.
    const HudColourRamp ramp =
        hud_colour_ramps(hud_ramp_pairs(level.game, level.lighting), level.bundle_palette)[std::min(colour,
                                                                                                     kStillLastColour)];
    meter = present::MeterColours{ramp[0], ramp[1]};
  }
  // Runs before the panel and the seat status are read, so that pending alerts do not get into the
  // quads.
  clear_transient_hud_state(world);
  std::vector<sim::SpellXpEntry> book;
  for (const SpellbookEntry& e : level.vn2_spellbook) book.push_back({e.spell, e.experience});
  // Every seat receives the grants and the book, not just the one drawn, and the panel is read
  // only afterwards so that it reflects them. An empty book is skipped, which leaves the
  // experience already in the world alone.
  for (size_t s = 0; s < sim::seat_count(world); ++s) {
    if (config.gameplay.cheat.dev_spells) sim::set_spell_grant_mode(world, static_cast<uint8_t>(s), 1);
    if (!book.empty()) sim::set_spellbook_xp(world, static_cast<uint8_t>(s), book);
  }
  const sim::SpellPanel panel = sim::hud_spell_panel(world, seat);
  const sim::SeatStatus status = sim::hud_seat_status(world, seat);
  const present::UiAtlas& atlas = *level.ui_atlas;
  if (map_view) {
    // In the map view the second game gets no HUD quads at all.
    if (vn2) return {};
    return present::hud_spell_panel_quads(atlas, panel, std::array<present::QuickKeyBinding, 10>{}, true,
                                          kStillWidth, kStillHeight, -1, -1)
        .quads;
  }
  present::StatusBarFlags flags;
  flags.transparency = blend < kHudBlendOpaque;
  flags.vn2 = vn2;
  flags.dev_spells = config.gameplay.cheat.dev_spells;
  // The quad call takes a pointer to this view, so the optional has to outlive that call; the
  // first game passes null.
  std::optional<sim::SpellbookView> view;
  if (vn2) view = sim::vn2_spellbook_view(world, seat);
  return present::hud_status_bar_quads(atlas, panel, status, flags, view ? &*view : nullptr, meter, kStillWidth,
                                       kStillHeight);
}

}  // namespace

Status run_screenshot(LoadedLevel& level, const ScreenshotRequest& request, const Config& config) {
  Result<render::Renderer> offscreen = render::new_offscreen(kStillWidth, kStillHeight);
  if (!offscreen) return offscreen.error();
  // The port has to live to the end of the function, because the renderer reference taken from it
  // is used until the pixels are read back.
  const std::unique_ptr<RendererPort> port = renderer_port(std::move(*offscreen));
  render::Renderer& renderer = *port->renderer();
  const RenderConfig& cfg = config.render;
  sim::World* world = level.world ? &*level.world : nullptr;
  const uint8_t seat = g_local_seat;

  // A copy, so that the item markers appended for this still do not stay in the level.
  std::vector<render::MapStamp> stamps = level.map_stamps;
  if (world) {
    const std::vector<render::MapStamp> things =
        present::item_marker_stamps(sim::list_things_for_hud(*world), level.map_icons);
    stamps.insert(stamps.end(), things.begin(), things.end());
  }
  // The level goes over first; the stamps and dots set after it are then the last ones the port
  // receives.
  hand_level_over(*port, level, config);
  port->set_map_stamps(std::move(stamps));
  if (world) {
    std::vector<render::MapDot> marks;
    for (const sim::ObjectiveMarker& m : sim::hud_objective_markers(*world, seat))
      marks.push_back({m.x, m.y, m.nearest != 0, m.point != 0});
    port->set_map_dots(std::move(marks), kStillObjectiveBlink);
  }
  // The atlas dump is a side output, but a failed write ends the run before anything is rendered.
  // A level without an atlas skips it without a message.
  if (level.ui_atlas)
    if (const std::optional<std::string> dump = platform::env_text("RUV_DUMP_UI_ATLAS"))
      if (Status written = write_png_rgba(*dump, level.ui_atlas->width, level.ui_atlas->height, level.ui_atlas->pixels);
          !written)
        return written;

  renderer.smooth_shading = cfg.enhancement.smooth_shading;
  renderer.smooth_textures = cfg.enhancement.smooth_textures;
  renderer.segment_order = cfg.enhancement.segment_order;
  const float fog = cfg.preference.fog_distance;
  // A configured 0 is passed on as 0 and larger values are cut: 120 gives 90, while 60 stays 60.
  renderer.fog_distance = fog == 0 ? 0.0f : std::min(fog, kStillFogCap);
  renderer.reflections = cfg.preference.reflections;
  renderer.horizon_cull = cfg.preference.horizon_cull;
  // A lighting value of 0 keeps light sources out even when the setting is on.
  if (world && cfg.preference.light_sources && level.lighting != 0)
    port->set_lights(present::collect_light_sources(sim::extract_render_view(*world, seat)));

  // The environment wins; the configuration decides only when the variable is unset or not
  // understood.
  const float blend = hud_opaque_value(platform::env_text("RUV_HUD_OPAQUE"))
                          .value_or(cfg.enhancement.hud_transparency == HudTransparency::on ? kHudBlendOpaque
                                                                                            : kHudBlendSeeThrough);
  renderer.hud_alpha = blend;
  renderer.book_screen = request.map_view;
  renderer.tall_panel = sim::is_vn2(level.game);
  renderer.anim_clock = request.anim_turn;

  if (world && platform::env_present("RUV_SIGHT_MIST")) {
    // The marker list starts empty and is tracked once, since a still has no earlier frames to
    // carry markers over from.
    std::vector<present::SightAreaMarker> markers;
    present::track_sight_areas(markers, sim::hud_level_item_markers(*world), true);
    std::vector<render::SightEffector> effectors;
    for (const present::SightAreaMarker& m : markers)
      effectors.push_back({m.x, m.y, m.radius, m.fade, m.kind != 0});
    port->set_sight_effectors(effectors);
    port->set_level_fade(1.0f, request.anim_turn / 24.0f);
  }
  // Building the quads clears alerts and may grant spells in the world, so it comes after the
  // markers, lights and sight areas have been read from it.
  if (world && level.ui_atlas) port->set_ui_quads(still_hud_quads(level, *world, config, request.map_view, blend));

  render::Camera camera = screenshot_camera(level.start, request.camera);
  // The preview's camera replaces the one chosen above, even a camera given in the request.
  if (const std::optional<std::string> preview = platform::env_text("RUV_FIRE_PREVIEW")) {
    auto [particles, preview_camera] = fire_preview(*preview, level);
    port->set_fire_particles(std::move(particles));
    camera = preview_camera;
  }
  // A failed frame returns here, before the read-back, so no picture is written for it.
  if (std::optional<render::SurfaceFailure> failed = port->render_frame(camera))
    return make_error("render: " + std::string(render::to_string(*failed)));
  const render::CapturedImage image = render::read_offscreen(renderer);
  if (Status written = write_png_rgba(request.path, image.width, image.height, image.pixels); !written) return written;
  platform::write_stdout(level.label + " -> " + request.path.string() + " (" + std::to_string(image.width) + "x" +
                         std::to_string(image.height) + ")\n");
  return {};
}

}  // namespace ruv::app
