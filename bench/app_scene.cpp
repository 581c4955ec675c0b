// CPU time of the world side of a play frame (pool report, scene set-up without a change, the
// moved sprites, health bars, lights, fire and lightning, the camera) and of a scene rebuild (the
// World reports changed entities), beside the 16.7 ms of a frame at 60 Hz: the tests' flat
// first-game world with its model table and a seat, its pool of 1000 or 20000 slots four-fifths
// filled with scenery and burning things, over a renderer that takes the lists and drops them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "app/play/frame_loop.hpp"
#include "app/play/frame_present.hpp"
#include "app/play/hud_compose.hpp"
#include "app/play/scene.hpp"
#include "sim/engine/messages.hpp"
#include "support/play_app.hpp"
#include "support/rival_run_level.hpp"
#include "support/sim_world.hpp"

namespace {

using namespace ruv;

struct DroppingRenderer final : app::RendererPort {
  void clear_level() override {}
  bool map_screen_showing() const override { return false; }
  void set_map_screen(bool) override {}
  void set_tall_panel(bool) override {}
  void upload_level(const render::LevelTerrain&, const render::MapOverlay&) override {}
  void set_impostor_pack(formats::ImpostorPack) override {}
  void set_ui_atlas(uint32_t, uint32_t, std::span<const uint8_t>) override {}
  void set_billboards(std::vector<render::Billboard> list) override { benchmark::DoNotOptimize(list.data()); }
  void set_sky_color(float, float, float) override {}
  void clear_sky() override {}
  void set_sky(std::span<const uint8_t>, std::span<const uint8_t>) override {}
  void set_health_bars(std::vector<render::HealthBar>) override {}
  void set_lights(std::span<const render::PointLight>) override {}
  void set_fire_particles(std::vector<render::FireParticle> list) override { benchmark::DoNotOptimize(list.data()); }
  void set_bolts(std::vector<render::BoltSegment>) override {}
  void set_map_stamps(std::vector<render::MapStamp>) override {}
  void set_map_dots(std::vector<render::MapDot>, uint32_t) override {}
  void set_guide_path(std::optional<render::GuidePath>) override {}
  void reupload_level_tiles(const render::LevelTerrain&, const render::MapOverlay&) override {}
  void refresh_map_image(const render::LevelTerrain&, const render::MapOverlay&) override {}
  void set_ui_quads(std::vector<render::UiQuad> quads) override { benchmark::DoNotOptimize(quads.data()); }
  void set_greyscale(float) override {}
  void set_end_fade(float) override {}
  void set_sight_effectors(std::span<const render::SightEffector>) override {}
  void set_level_fade(float, float) override {}
  void set_anim_tick(float) override {}
  std::optional<render::SurfaceFailure> render_frame(const render::Camera&) override { return std::nullopt; }
  float zoom_radar(float factor) override { return factor; }
  float zoom_book_map(float factor) override { return factor; }
};

// A flat first-game world of `pool` slots, four-fifths of them taken by scenery and every 50th
// of those by a burning effect, played for a few frames so that views of two ticks exist.
app::App filled_app(int64_t pool, test::ScriptedClock& clock) {
  app::LoadedLevel level = test::rival_run_level();
  level.world = test::make_test_world({.game = sim::GameId::vn1, .pool_slots = static_cast<uint64_t>(pool), .ground = 4});
  sim::World& world = *level.world;
  test::install_test_model_table(world);
  test::add_test_vaskel(world, 0, 128 * 256, 128 * 256, 200);
  const uint64_t wanted = static_cast<uint64_t>(pool) * 4 / 5;
  uint64_t state = 99;
  for (uint64_t i = 0; i < wanted; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const uint16_t x = static_cast<uint16_t>(state >> 40), y = static_cast<uint16_t>(state >> 20);
    const bool fire = i % 50 == 0;
    if (!test::spawn_test_thing(world, fire ? 10 : 2, fire ? 1 : static_cast<uint8_t>(i % 4), x, y, 128)) break;
  }
  app::App app = test::play_app(std::move(level), app::Config{}, clock);
  app.renderer = std::make_unique<DroppingRenderer>();
  for (int i = 0; i < 3; ++i) test::run_frame(app, clock, std::chrono::milliseconds(50));
  app.tick_accumulator = app::kTickSeconds / 2;
  return app;
}

void BM_WorldSideOfAFrame(benchmark::State& state) {
  test::ScriptedClock clock;
  app::App app = filled_app(state.range(0), clock);
  for (auto _ : state) {
    app::report_pool(app);
    app::setup_scene(app);
    app::present_world(app);
    benchmark::DoNotOptimize(app::play_camera(app, 1.0f / 60.0f));
  }
  state.counters["views"] = static_cast<double>(app.level_state->render_views.size());
}
BENCHMARK(BM_WorldSideOfAFrame)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_SceneRebuild(benchmark::State& state) {
  test::ScriptedClock clock;
  app::App app = filled_app(state.range(0), clock);
  for (auto _ : state) {
    app.level_state->session.world->item_changed = 1;
    app::setup_scene(app);
  }
  state.counters["views"] = static_cast<double>(app.level_state->render_views.size());
}
BENCHMARK(BM_SceneRebuild)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The HUD of one 1280 x 960 frame over the same level, with the synthetic HUD atlas, a world
// message, a subtitle, the crosshair, jar icons and the debug readouts on.
void BM_HudComposition(benchmark::State& state) {
  test::ScriptedClock clock;
  app::App app = filled_app(state.range(0), clock);
  test::give_hud_atlas(app.level_state->level);
  app.config.render.enhancement.expose_jar_spells = true;
  app.config.render.debug.coords = true;
  app.config.render.debug.entities = true;
  app.fps_text = "60 fps  16.7 ms";
  app.subtitle_text = "The towers of the east have fallen and the wind carries their ash over the sea";
  sim::post_world_message(*app.level_state->session.world, "A message for every wizard", 600, 0xFFFFFF, 1, false, 0);
  for (uint8_t spell = 0; spell < 24; ++spell)
    app.jar_list.push_back({128.0f + static_cast<float>(spell % 6), 120.0f - static_cast<float>(spell), spell, 2});
  const render::Camera camera = app::play_camera(app, 1.0f / 60.0f);
  for (auto _ : state) app::compose_hud(app, camera);
}
BENCHMARK(BM_HudComposition)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
