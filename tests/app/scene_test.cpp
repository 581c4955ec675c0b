// The world side of a play frame: the session's hash trail does not depend on how frames fall
// between ticks, the scene set-up's and the frame's lists as the renderer receives them, the
// pool report, the death lines, and the frame camera.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>
#include <string>
#include <utility>
#include <vector>

#include "app/config/app_switches.hpp"
#include "app/config/settings.hpp"
#include "app/play/flight_input.hpp"
#include "app/play/frame_loop.hpp"
#include "app/play/frame_present.hpp"
#include "app/play/scene.hpp"
#include "app/play/session_start.hpp"
#include "app/play/window_events.hpp"
#include "present/fire.hpp"
#include "render/camera.hpp"
#include "sim/engine/audio_cues.hpp"
#include "sim/engine/queries_hud.hpp"
#include "sim/engine/render_view.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/wizard_names.hpp"
#include "sim/engine/world.hpp"
#include "sim/snapshot.hpp"
#include "sim/state_hash.hpp"
#include "support/app_fakes.hpp"
#include "support/baked_tree.hpp"
#include "support/captured_streams.hpp"
#include "support/play_app.hpp"
#include "support/rival_run_level.hpp"
#include "support/sim_world.hpp"
#include "support/window_input.hpp"
#include "support/work_dir.hpp"

namespace {

using namespace ruv;
using namespace ruv::app;
using ruv::test::FakeRenderer;
using ruv::test::PortLog;
using ruv::test::ScriptedClock;

constexpr uint64_t kTrailTicks = 360;
constexpr uint64_t kKillAfter = 40;     // the first rival is struck down after this tick
constexpr uint64_t kTerrainAfter = 150;  // a cell is raised after this tick

// The first rival falls dying (its death is recorded a few ticks later), and a fireball and a
// burning effect appear beside it.
void strike_down_first_rival(sim::World& world) {
  sim::Entity& wizard = world.g.ent[world.rivals.at(0).wizard];
  wizard.act_life = -1;
  wizard.f70 = 2;
  wizard.z = 140;
  ASSERT_TRUE(ruv::test::spawn_test_thing(world, 9, 0, wizard.x + 512, wizard.y, 200).has_value());
  ASSERT_TRUE(ruv::test::spawn_test_thing(world, 10, 1, wizard.x, wizard.y + 512, 200).has_value());
}

void raise_a_cell(sim::World& world) {
  sim::set_cell_height(world, 120, 100, 90, true);
  world.terrain_changed = 1;
}

uint8_t first_rival_number() { return ruv::test::rival_run_level().world->rivals.at(0).wizard_number; }

Config invariant_config() {
  Config config;
  config.gameplay.cheat.invincible = true;  // the local seat lives: no restart of the level
  return config;
}

// What each run leaves: the session's hash after every tick it saw, and when the script's edits fell.
struct Trail {
  std::map<uint64_t, uint64_t> hashes;
  uint64_t killed_after = 0;
  uint64_t raised_after = 0;
};

Trail app_trail(std::string& deaths, std::vector<std::string>& world_calls) {
  ScriptedClock clock;
  App app = ruv::test::play_app(ruv::test::rival_run_level(), invariant_config(), clock);
  PortLog log;
  ruv::test::attach_fakes(app, log, {.audio = false, .renderer = true, .window = false});
  app.pointer_grabbed = true;
  app.forward = true;
  Trail trail;
  uint64_t rng = 78;
  testing::internal::CaptureStderr();
  while (app.level_state->session.tick < kTrailTicks) {
    ruv::test::run_frame(app, clock, ruv::test::random_frame_time(rng));
    sim::SimSession& session = app.level_state->session;
    trail.hashes[session.tick] = sim::session_hash(session);
    if (trail.killed_after == 0 && session.tick >= kKillAfter) {
      strike_down_first_rival(*session.world);
      trail.killed_after = session.tick;
    }
    if (trail.raised_after == 0 && session.tick >= kTerrainAfter) {
      raise_a_cell(*session.world);
      trail.raised_after = session.tick;
    }
  }
  deaths = testing::internal::GetCapturedStderr();
  world_calls = static_cast<FakeRenderer&>(*app.renderer).world_calls;
  return trail;
}

// The same script stepped without frames: one built input a tick, the audio cues taken after it.
std::map<uint64_t, uint64_t> bare_trail(const Trail& edits) {
  ScriptedClock clock;
  App twin = ruv::test::play_app(ruv::test::rival_run_level(), invariant_config(), clock);
  twin.pointer_grabbed = true;
  twin.forward = true;
  sim::SimSession& session = twin.level_state->session;
  std::map<uint64_t, uint64_t> hashes{{session.tick, sim::session_hash(session)}};
  while (session.tick < kTrailTicks) {
    sim::session_step_single(session, build_live_flight_input(twin));
    sim::take_audio_cues(*session.world, 0, 0, 0, 0);
    hashes[session.tick] = sim::session_hash(session);
    if (session.tick == edits.killed_after) strike_down_first_rival(*session.world);
    if (session.tick == edits.raised_after) raise_a_cell(*session.world);
  }
  return hashes;
}

TEST(AppSceneInvariant, TheHashTrailDoesNotFollowTheFrames) {
  std::string deaths;
  std::vector<std::string> world_calls;
  const Trail app = app_trail(deaths, world_calls);
  const std::map<uint64_t, uint64_t> bare = bare_trail(app);
  ASSERT_GT(app.hashes.size(), 20u);
  for (const auto& [tick, hash] : app.hashes) {
    ASSERT_TRUE(bare.contains(tick)) << tick;
    ASSERT_EQ(hash, bare.at(tick)) << "the trails part at tick " << tick;
  }
  // The script had what it is about: a death (printed once), fire, and the terrain drawn again.
  EXPECT_EQ(deaths, std::string(sim::wizard_name_table(sim::GameId::vn1)[first_rival_number()]) + " has died\n");
  const auto seen = [&](const std::string& prefix, bool non_empty) {
    for (const std::string& call : world_calls)
      if (call.rfind(prefix, 0) == 0 && (!non_empty || call != prefix + "0")) return true;
    return false;
  };
  EXPECT_TRUE(seen("set_fire_particles ", true));
  EXPECT_TRUE(seen("reupload_level_tiles", false));
}

// ---- The lists as the renderer receives them ----

// An App playing the rival run over the fake renderer, a few frames in (views on both sides of a tick).
struct SceneFixture {
  ScriptedClock clock;
  PortLog log;
  App app;
  explicit SceneFixture(Config config = invariant_config())
      : app(ruv::test::play_app(ruv::test::rival_run_level(), config, clock)) {
    ruv::test::attach_fakes(app, log, {.audio = false, .renderer = true, .window = true});
    for (int i = 0; i < 3; ++i) ruv::test::run_frame(app, clock, std::chrono::milliseconds(50));
    fake().world_calls.clear();
  }
  FakeRenderer& fake() { return static_cast<FakeRenderer&>(*app.renderer); }
  LevelState& state() { return *app.level_state; }
  sim::World& world() { return *state().session.world; }
};

TEST(AppScenePresent, SeatPosesBlendTheShortWay) {
  struct Case {
    float from_x, to_x, alpha, x;
    float from_roll, to_roll, roll;
  };
  for (const Case c : {Case{255.9f, 0.1f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f}, Case{0.1f, 255.9f, 0.25f, 0.05f, 3.0f, -3.0f, 3.0708f},
                       Case{10.0f, 20.0f, 0.5f, 15.0f, -3.0f, 3.0f, -3.1416f}, Case{255.9f, 0.1f, 1.0f, 0.1f, 0.2f, 0.4f, 0.4f}}) {
    sim::FlightState before, after;
    before.x = c.from_x;
    after.x = c.to_x;
    before.roll = c.from_roll;
    after.roll = c.to_roll;
    const sim::FlightState pose = blend_flight(before, after, c.alpha);
    const float x = pose.x > 128 ? pose.x - 256 : pose.x;
    EXPECT_NEAR(x, c.x, 1e-3) << c.from_x << " -> " << c.to_x;
    EXPECT_GE(pose.x, 0.0f);
    EXPECT_LT(pose.x, 256.0f);
    EXPECT_NEAR(pose.roll, c.roll, 1e-3) << c.from_roll << " -> " << c.to_roll;
  }
}

TEST(AppScenePresent, TheOwnMountCrossingTheSeamIsDrawnAtTheSeam) {
  SceneFixture f;
  f.app.replay = ReplayState{};
  f.app.third_person = true;
  f.app.chase_bank = 0.3f;
  f.state().local_flight.x = 255.9f;
  f.state().session.flight_states[0].x = 0.1f;
  f.app.tick_accumulator = kTickSeconds / 2;
  ASSERT_FALSE(f.state().render_views.empty());
  present_world(f.app);
  ASSERT_FALSE(f.fake().billboards.empty());
  const render::Billboard& mount = f.fake().billboards.back();
  EXPECT_TRUE(mount.x < 0.01f || mount.x > 255.99f) << mount.x;
  EXPECT_FLOAT_EQ(mount.roll, 0.3f);
  EXPECT_EQ(mount.translucency, 0);
  // Without the replay's third-person view there is no mount: one sprite fewer.
  const size_t with_mount = f.fake().billboards.size();
  f.app.third_person = false;
  present_world(f.app);
  EXPECT_EQ(f.fake().billboards.size(), with_mount - 1);
}

TEST(AppScenePresent, SpritesShrinkIntoTheExit) {
  for (const auto& [timer, shrink] : {std::pair{0.0f, 1.0f}, std::pair{0.75f, 0.5f}, std::pair{1.5f, 0.0f},
                                     std::pair{9.0f, 0.0f}, std::pair{-1.0f, 1.0f}})
    EXPECT_NEAR(exit_shrink(timer), shrink, 1e-6) << timer;
  std::vector<render::Billboard> list(4);
  list[0].x = 0.1f, list[0].z = 50.0f;     // on the target
  list[1].x = 255.95f, list[1].z = 50.2f;  // across the seam, within reach
  list[2].x = 0.4f, list[2].z = 50.0f;     // beyond reach in x
  list[3].x = 0.1f, list[3].z = 49.7f;     // beyond reach in z
  for (render::Billboard& b : list) {
    b.y = 10;
    b.height = 2;
  }
  shrink_into_exit(list, 0.1f, 50.0f, 0.25f);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_FLOAT_EQ(list[i].height, 0.5f) << i;
    EXPECT_FLOAT_EQ(list[i].y, 10.75f) << i;
  }
  for (size_t i = 2; i < 4; ++i) {
    EXPECT_FLOAT_EQ(list[i].height, 2.0f) << i;
    EXPECT_FLOAT_EQ(list[i].y, 10.0f) << i;
  }
}

TEST(AppScenePresent, GhostSeatsAreDrawnFaintAtTheirOwnRoll) {
  SceneFixture f;
  ASSERT_TRUE(sim::add_seat(f.world(), 5).has_value());
  std::vector<sim::FlightState> before(2), after(2);
  before[1].x = 40;
  after[1].x = 42;
  before[1].roll = 0.1f;
  after[1].roll = 0.5f;
  for (const bool ghost : {false, true}) {
    f.world().player[1].banish_parked = ghost ? 1 : 0;
    std::vector<render::Billboard> list;
    append_seat_billboards(f.app, before, after, 0.5f, false, list);
    ASSERT_EQ(list.size(), ghost ? 1u : 0u);
    if (!ghost) continue;
    EXPECT_FLOAT_EQ(list[0].x, 41.0f);
    EXPECT_FLOAT_EQ(list[0].roll, 0.5f);
    EXPECT_EQ(list[0].translucency, 2);
  }
  EXPECT_EQ(mount_sprite_class(sim::GameId::vn1, 0), 44);
  EXPECT_EQ(mount_sprite_class(sim::GameId::vn1, 2), 274);
  EXPECT_EQ(mount_sprite_class(sim::GameId::vn2, 2), 276);
  EXPECT_EQ(mount_sprite_class(sim::GameId::vn2, 7), 278);
  EXPECT_EQ(mount_sprite_class(sim::GameId::vn2, 9), 281);
}

TEST(AppScenePresent, ThePoolReportCountsWhatTheWorldRefusedSinceTheLastFrame) {
  SceneFixture f;
  f.world().g.exhausted = 2;
  testing::internal::CaptureStdout();
  report_pool(f.app);
  testing::internal::GetCapturedStdout();
  f.world().g.exhausted = 5;
  f.world().g.misfits.push_back({7, 9, 4});
  testing::internal::CaptureStdout();
  report_pool(f.app);
  report_pool(f.app);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("ERROR: entity pool exhausted — 3 allocation(s) dropped this frame, 5 this level (fail-open, as "
                      "retail); top occupants: c",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("\n       c"), std::string::npos) << out;  // the drill-down of the top occupant
  EXPECT_EQ(out.find("ERROR", 1), std::string::npos) << "reported once";
  const std::string misfit = "WARN: misfit thing (class 7, model 9) x4 — unknown to the serving spawn column, degraded\n";
  EXPECT_NE(out.find(misfit), std::string::npos);
  EXPECT_EQ(out.find(misfit, out.find(misfit) + 1), std::string::npos) << "reported once";
  EXPECT_EQ(f.world().g.exhausted, 5u);  // the hashed count stays
  EXPECT_EQ(f.app.pool_drops_in_level, 5u);
}

TEST(AppScenePresent, TheOverheadMapIsDrawnAtMostOncePerTick) {
  SceneFixture f;
  setup_scene(f.app);
  setup_scene(f.app);
  EXPECT_TRUE(f.fake().world_calls.empty()) << f.fake().world_calls.front();  // the frames drew it this tick
  ++f.state().session.tick;
  setup_scene(f.app);
  setup_scene(f.app);
  EXPECT_EQ(f.fake().world_calls, std::vector<std::string>{"refresh_map_image dots " +
                                                           std::to_string(f.state().level.map_dots.size())});
  f.fake().world_calls.clear();
  raise_a_cell(f.world());
  setup_scene(f.app);
  ASSERT_EQ(f.fake().world_calls.size(), 1u);
  EXPECT_EQ(f.fake().world_calls[0].rfind("reupload_level_tiles", 0), 0u);
  EXPECT_EQ(f.state().level.terrain.height[100 * 256 + 120], f.world().g.t.height[100 * 256 + 120]);
  EXPECT_EQ(f.world().terrain_changed, 0);
}

TEST(AppScenePresent, FireIsHandedOverOnlyWhenItsSettingChanges) {
  SceneFixture f;
  setup_scene(f.app);
  for (const std::string& call : f.fake().world_calls) EXPECT_NE(call.rfind("set_fire_particles", 0), 0u) << call;
  const size_t billboards = f.log.calls.size();
  f.app.config.render.enhancement.lightning = LightningEffects::classic;
  f.fake().world_calls.clear();
  setup_scene(f.app);
  EXPECT_EQ(f.fake().world_calls.front().rfind("set_health_bars", 0), 0u);  // the lists were rebuilt
  EXPECT_GT(f.log.calls.size(), billboards);                                // with the sprites
  int fire = 0;
  for (const std::string& call : f.fake().world_calls) fire += call.rfind("set_fire_particles", 0) == 0;
  EXPECT_EQ(fire, 1);
  f.app.config.render.enhancement.fire = FireEffects::classic;
  f.fake().world_calls.clear();
  setup_scene(f.app);
  EXPECT_NE(std::find(f.fake().world_calls.begin(), f.fake().world_calls.end(), "set_fire_particles 0"),
            f.fake().world_calls.end());
}

// The rivals' fireballs in flight, the game paused in the options menu (P, then Options): when the fire or the
// lightning setting is changed there, the scene set-up of the next frame hands the renderer the
// fire of the current views alone, with f = 1 and those views as the previous ones too, so that
// a moving fireball's trail follows its heading and not its last step.
TEST(AppScenePresent, AFireSettingChangedWhilePausedBuildsTheFireFromTheCurrentViews) {
  ruv::test::TempWorkDir dir("scene-fire");
  ScriptedClock clock;
  LoadedLevel level = ruv::test::rival_run_level();
  ruv::test::give_hud_atlas(level);  // the options menu's font
  App app = ruv::test::play_app(std::move(level), invariant_config(), clock);
  PortLog log;
  ruv::test::attach_fakes(app, log, {.audio = false, .renderer = true, .window = false});
  app.settings_table = build_settings_table();
  app.config_path = dir.path() / "vivivide.json";
  FakeRenderer& fake = static_cast<FakeRenderer&>(*app.renderer);
  LevelState& state = *app.level_state;
  // A fireball that moved in the last tick.
  const auto moving_fireball = [&] {
    for (const sim::RenderThing& v : state.render_views) {
      if (v.class64 != 9 || v.model65 != 0) continue;
      for (const sim::RenderThing& p : state.render_views_prev)
        if (p.index == v.index && p.slot_generation == v.slot_generation && (p.x != v.x || p.y != v.y)) return true;
    }
    return false;
  };
  for (int frame = 0; frame < 2000 && !moving_fireball(); ++frame)
    ruv::test::run_frame(app, clock, std::chrono::milliseconds(42));
  ASSERT_TRUE(moving_fireball());
  EventLoop loop;
  EXPECT_EQ(ruv::test::captured([&] { ruv::test::press_key(app, loop, render::key::letter('p')); }).out, "paused\n");
  ASSERT_TRUE(app.slot_panel && app.paused);
  const auto [options_x, options_y] = ruv::test::slot_panel_item_point(app, 2);
  ruv::test::click(app, loop, options_x, options_y);
  ASSERT_TRUE(app.options_menu);
  ruv::test::run_frame(app, clock, std::chrono::milliseconds(42));
  const uint64_t tick = state.session.tick;
  const auto fire_of_the_current_views = [&] {
    return present::frame_fire_particles(state.fire_emitters, state.render_views, state.render_views,
                                         state.level.terrain.height, 1.0f, app.anim_clock, fire_cap());
  };
  // The particles of the two lists that differ, place by place (the longer list's extra ones too).
  const auto differing = [](const std::vector<render::FireParticle>& a, const std::vector<render::FireParticle>& b) {
    size_t count = std::max(a.size(), b.size()) - std::min(a.size(), b.size());
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
      count += std::memcmp(&a[i], &b[i], sizeof(render::FireParticle)) != 0;
    return count;
  };
  struct Change {
    const char* key;
    size_t clicks;  // each followed by a frame
  };
  for (const Change change : {Change{"render.enhancement.lightning", 1}, Change{"render.enhancement.fire", 2}}) {
    SCOPED_TRACE(change.key);
    for (size_t k = 0; k < change.clicks; ++k) {
      const auto [x, y] = ruv::test::options_menu_value_point(app, loop, change.key);
      ruv::test::click(app, loop, x, y);
      fake.fire_particles.clear();
      ruv::test::run_frame(app, clock, std::chrono::milliseconds(42));
    }
    ASSERT_EQ(state.session.tick, tick);  // paused throughout
    ASSERT_TRUE(moving_fireball());
    ASSERT_FALSE(fake.fire_particles.empty());
    EXPECT_EQ(differing(fake.fire_particles, fire_of_the_current_views()), 0u) << fake.fire_particles.size();
    // What the views of the last step would have given instead.
    EXPECT_GT(differing(fake.fire_particles,
                        present::frame_fire_particles(state.fire_emitters, state.render_views_prev, state.render_views,
                                                      state.level.terrain.height, 1.0f, app.anim_clock, fire_cap())),
              0u);
  }
}

TEST(AppScenePresent, EachDeathIsPrintedOnceAcrossARestore) {
  SceneFixture f;
  const auto& names = sim::wizard_name_table(sim::GameId::vn1);
  const auto deaths_of_a_run = [&f] {
    testing::internal::CaptureStderr();
    setup_scene(f.app);
    return testing::internal::GetCapturedStderr();
  };
  f.world().fallen_rivals = {1, 2};
  EXPECT_EQ(deaths_of_a_run(), std::string(names[1]) + " has died\n" + std::string(names[2]) + " has died\n");
  EXPECT_EQ(deaths_of_a_run(), "");
  EXPECT_EQ(f.world().fallen_rivals, (std::vector<uint8_t>{1, 2}));  // hashed: left as it is
  const std::vector<uint8_t> snapshot = sim::write_session_snapshot(f.state().session);
  f.world().fallen_rivals.push_back(3);
  EXPECT_EQ(deaths_of_a_run(), std::string(names[3]) + " has died\n");
  ASSERT_TRUE(sim::restore_session_snapshot(f.state().session, snapshot));
  note_world_restored(f.app);
  EXPECT_EQ(deaths_of_a_run(), "");
  f.world().fallen_rivals.push_back(9);
  EXPECT_EQ(deaths_of_a_run(), "? has died\n");
}

TEST(AppScenePresent, MapIconsAreDrawnOncePerSpriteClassAndMergedByTheSettings) {
  LoadedLevel level = ruv::test::rival_run_level();
  const present::ModelRows rows = present::model_rows_of(level.world->g.assets);
  EXPECT_FALSE(rebuild_hud_ui(level, rows, {}));  // no world sprites, no atlas: nothing to draw into
  // Every world sprite an 8 x 8 square of palette index 5.
  formats::SpriteIndex sprites;
  sprites.atlas_width = sprites.atlas_height = 8;
  sprites.sprites.assign(1024, formats::SpriteEntry{0, 0, 8, 8, 0, {formats::FramePos{0, 0}}});
  level.sprite_set = sprites;
  level.sprite_sheet.assign(64, 5);
  level.bundle_palette[5] = {200, 100, 50};
  present::UiAtlas atlas;
  atlas.width = 16;
  atlas.height = 1;
  atlas.pixels.assign(16 * 4, 0);
  level.ui_atlas = atlas;
  const auto view = [](uint8_t c, uint8_t s, uint16_t key) {
    sim::RenderThing v;
    v.class64 = c;
    v.model65 = s;
    v.type86 = key;
    return v;
  };
  const std::vector<sim::RenderThing> views = {view(2, 1, 20), view(2, 1, 20), view(2, 3, 21), view(2, 4, 22),
                                               view(10, 34, 30), view(10, 40, 31), view(12, 2, 40), view(5, 0, 50)};
  ASSERT_TRUE(rebuild_hud_ui(level, rows, views));
  EXPECT_EQ(level.ui_atlas->height, 1u + 5 * 8);  // one block per new sprite class
  EXPECT_FALSE(rebuild_hud_ui(level, rows, views)) << "drawn once per class";
  const present::MapIconSet& icons = level.map_icons;
  ASSERT_TRUE(icons.scenery.contains(20) && icons.scenery.contains(21));
  EXPECT_FALSE(icons.scenery.contains(22));
  EXPECT_EQ(icons.scenery.at(20).size, (std::array<uint32_t, 2>{3, 3}));  // subtype 1 at 0.375
  EXPECT_EQ(icons.scenery.at(21).size, (std::array<uint32_t, 2>{6, 6}));  // subtype 3 at 0.75
  EXPECT_TRUE(icons.effects_34.contains(30) && icons.effects_40.contains(31) && icons.jars.contains(40));
  using Ids = std::unordered_set<uint16_t>;
  EXPECT_EQ(merge_level_id_sets(level, false, true), (Ids{20, 21, 30, 31, 40}));
  EXPECT_EQ(merge_level_id_sets(level, true, true), (Ids{20, 21, 30, 31}));  // jars shown by their spells
  EXPECT_EQ(merge_level_id_sets(level, false, false), Ids{});
}

TEST(AppScenePresent, WithoutARendererTheListsAreRebuiltAndNothingIsHandedOver) {
  SceneFixture f;
  f.app.renderer.reset();
  f.app.map_refresh_tick.reset();
  f.world().item_changed = 1;
  f.world().terrain_changed = 1;
  f.state().level.static_billboards.clear();
  ++f.state().session.tick;
  setup_scene(f.app);
  EXPECT_FALSE(f.state().level.static_billboards.empty());
  EXPECT_EQ(f.world().item_changed, 0);
  EXPECT_EQ(f.world().terrain_changed, 0);
  EXPECT_FALSE(f.app.map_refresh_tick.has_value());
}

// ---- The frame camera ----

TEST(AppSceneCamera, TheClassicThrustModelPitchesTheCameraByHalf) {
  SceneFixture f;
  f.state().local_flight.pitch = 0.4f;
  f.state().session.flight_states[0].pitch = 0.4f;
  f.state().session.flight_states[0].height = 12.0f;
  f.state().local_flight.height = 12.0f;
  for (const auto& [model, pitch] : {std::pair{ThrustModel::classic, 0.2f}, std::pair{ThrustModel::enhanced, 0.4f}}) {
    f.app.config.controls.models.thrust = model;
    const render::Camera camera = seat_camera(f.app, 1.0f);
    EXPECT_FLOAT_EQ(camera.pitch, pitch);
    EXPECT_FLOAT_EQ(camera.y, 12.5f);
    EXPECT_FLOAT_EQ(camera.vfov, kPlayFov);
  }
}

TEST(AppSceneCamera, TheChaseViewFramesForTheWindowsAspect) {
  SceneFixture f;
  auto& window = static_cast<ruv::test::FakeWindow&>(*f.app.window);
  const float square = 2.0f * std::atan(std::tan(kPlayFov / 2) * 4.0f / 3.0f);
  EXPECT_NEAR(square * 180 / 3.14159265f, 75.18f, 0.01f);
  for (const auto& [size, fov] : {std::pair{std::pair{480u, 480u}, square}, std::pair{std::pair{1920u, 1080u}, kPlayFov},
                                 std::pair{std::pair{640u, 0u}, kPlayFov}}) {
    window.size = size;
    EXPECT_NEAR(chase_vfov(f.app), fov, 1e-5) << size.first << "x" << size.second;
  }
  f.app.window.reset();
  EXPECT_NEAR(chase_vfov(f.app), kPlayFov, 1e-5);
  // A third-person replay is seen through the chase view: level, at 60 degrees.
  f.app.replay = ReplayState{};
  f.app.third_person = true;
  const render::Camera chase = play_camera(f.app, 0.05f);
  EXPECT_FLOAT_EQ(chase.roll, 0.0f);
  EXPECT_FLOAT_EQ(chase.vfov, kPlayFov);
  EXPECT_EQ(f.app.chase_state.valid, 1u);
}

// The exit sequence: a present exit target floats the camera out toward the chase view from the
// first frame on (the blend starting at the seat's own pose), the arrival starts exit_active with
// sound 22 once (none with the sound off) and its timer; a third-person replay keeps the plain
// chase view; without the exit view or without a target both flags fall.
TEST(AppSceneCamera, TheExitSequenceFollowsTheExitTarget) {
  SceneFixture f;
  f.app.audio = std::make_unique<ruv::test::FakeAudio>(f.log);
  sim::SeatEventRow& row = f.world().seat_event[0];
  const auto frame = [&f](float dt) {
    f.log.calls.clear();
    return play_camera(f.app, dt);
  };
  const auto sounds = [&f] { return std::count(f.log.calls.begin(), f.log.calls.end(), "own_sound 22"); };
  const render::Camera seat = seat_camera(f.app, frame_alpha(f.app));

  render::Camera camera = frame(0.1f);  // no target
  EXPECT_FALSE(f.app.exit_active || f.app.exit_blend_active);
  EXPECT_FLOAT_EQ(camera.x, seat.x);
  EXPECT_FLOAT_EQ(camera.pitch, seat.pitch);

  row.present = 1;
  row.kind = 3;  // carried toward the target, not there yet
  row.target = f.world().rivals.at(0).wizard;
  f.app.chase_state.valid = 1;
  f.app.chase_bank = 0.4f;
  camera = frame(0.1f);
  EXPECT_FALSE(f.app.exit_active);
  ASSERT_TRUE(f.app.exit_blend_active);
  EXPECT_FLOAT_EQ(f.app.exit_blend_timer, 0.0f);
  EXPECT_FLOAT_EQ(camera.x, seat.x);  // the float-out starts at the seat
  EXPECT_FLOAT_EQ(camera.y, seat.y);
  EXPECT_EQ(f.app.chase_state.valid, 1u) << "the chase view started afresh and ran";
  EXPECT_NE(f.app.chase_bank, 0.4f);
  frame(0.25f);
  EXPECT_FLOAT_EQ(f.app.exit_blend_timer, 0.25f);
  EXPECT_EQ(sounds(), 0);

  row.kind = 10;  // arrived
  frame(0.2f);
  EXPECT_TRUE(f.app.exit_active);
  EXPECT_FLOAT_EQ(f.app.exit_timer, 0.0f);
  EXPECT_EQ(sounds(), 1);
  frame(0.2f);
  EXPECT_FLOAT_EQ(f.app.exit_timer, 0.2f);
  EXPECT_FLOAT_EQ(f.app.exit_blend_timer, 0.65f);
  EXPECT_EQ(sounds(), 0) << "once per arrival";

  row.kind = 3;  // carried off again: a new arrival plays again, but not with the sound off
  frame(0.1f);
  EXPECT_FALSE(f.app.exit_active);
  f.app.config.audio.sound = false;
  row.kind = 11;
  frame(0.1f);
  EXPECT_TRUE(f.app.exit_active);
  EXPECT_EQ(sounds(), 0);

  f.app.config.render.enhancement.vn2_fancy_exit = false;
  frame(0.1f);
  EXPECT_FALSE(f.app.exit_active || f.app.exit_blend_active);

  // A third-person replay shows the plain chase view: no blend starts.
  f.app.config.render.enhancement.vn2_fancy_exit = true;
  f.app.replay = ReplayState{};
  f.app.third_person = true;
  frame(0.1f);
  EXPECT_TRUE(f.app.exit_active);
  EXPECT_FALSE(f.app.exit_blend_active);

  row.present = 0;
  f.app.replay.reset();
  frame(0.1f);
  EXPECT_FALSE(f.app.exit_active || f.app.exit_blend_active);
}

// ---- Lists of levels built for them: lights, bars, marks, the site pointer and the sight ----

// A second-game level of the baked tree, at night (the first objective the checkpoint at cell
// (10, 20)) or by day, over the recording renderer, a few frames after the seat cast the Fireball
// of its left hand: it flies, burning a light, for some twenty ticks.
struct FireballLevel {
  ScriptedClock clock;
  PortLog log;
  App app;
  EventLoop loop;
  FireballLevel(bool night, const Config& config) {
    const std::filesystem::path root = night ? ruv::test::night_play_tree_root() : ruv::test::play_tree_root();
    app = ruv::test::play_app(ruv::test::load_play_level(root / "baked", sim::GameId::vn2), config, clock);
    ruv::test::attach_fakes(app, log, {.audio = false, .renderer = true, .window = false});
    app.pointer_grabbed = true;
    app_window_event(app, loop, render::MouseInput{true, render::MouseButton::left});
    for (int i = 0; i < 4; ++i) ruv::test::run_frame(app, clock, std::chrono::milliseconds(42));
    app_window_event(app, loop, render::MouseInput{false, render::MouseButton::left});
  }
  FakeRenderer& fake() { return static_cast<FakeRenderer&>(*app.renderer); }
  sim::World& world() { return *app.level_state->session.world; }
  void clear() {
    fake().world_calls.clear();
    log.calls.clear();
  }
};

// The fireball's record in a list of render views.
const sim::RenderThing* fireball_in(const std::vector<sim::RenderThing>& views) {
  const auto it = std::ranges::find_if(views, [](const sim::RenderThing& v) { return v.class64 == 9 && v.model65 == 0; });
  return it == views.end() ? nullptr : &*it;
}

size_t life_bars_in(const std::vector<sim::RenderThing>& views) {
  return static_cast<size_t>(std::ranges::count_if(views, [](const sim::RenderThing& v) { return v.has_life_bar != 0; }));
}

// With smooth motion off the frame builds no sprites, bars or lights of its own: those the
// renderer holds are the scene set-up's, rebuilt from the World as it is (the second game reports
// changed entities every tick). Lights burn only at night and with light sources on; bars only
// with health bars on; otherwise both lists are handed over empty.
TEST(AppScenePresent, ARebuildHandsOverTheLightsAndBarsOfTheWorldAsItIs) {
  struct Row {
    const char* name;
    bool night, light_sources, health_bars;
  };
  for (const Row& row : {Row{"night", true, true, true}, Row{"by day", false, true, true},
                         Row{"light sources off", true, false, true}, Row{"health bars off", true, true, false}}) {
    SCOPED_TRACE(row.name);
    Config config = invariant_config();
    config.render.enhancement.smooth_motion = false;
    config.render.preference.light_sources = row.light_sources;
    config.render.debug.health_bars = row.health_bars;
    FireballLevel f(row.night, config);
    f.clear();
    ruv::test::run_frame(f.app, f.clock, std::chrono::milliseconds(42));
    const std::vector<sim::RenderThing> now = sim::extract_render_view(f.world(), 0);
    const sim::RenderThing* fireball = fireball_in(now);
    ASSERT_NE(fireball, nullptr);
    ASSERT_GT(life_bars_in(now), 0u);
    const bool lights = row.night && row.light_sources;
    const size_t bars = row.health_bars ? life_bars_in(now) : 0;
    EXPECT_EQ(f.fake().world_calls.at(0), "set_health_bars " + std::to_string(bars));
    EXPECT_EQ(f.fake().world_calls.at(1), std::string("set_lights ") + (lights ? "1" : "0"));
    EXPECT_NE(std::ranges::find_if(f.log.calls, [](const std::string& c) { return c.starts_with("set_billboards "); }),
              f.log.calls.end());
    if (!lights) continue;
    const render::PointLight& light = f.fake().lights.at(0);
    EXPECT_EQ((std::array<float, 4>{light.x, light.y, light.z, light.intensity}),
              (std::array<float, 4>{fireball->x, fireball->z, fireball->y, 1.0f}));
  }
}

// The frame's own sprites, bars and lights are built only with smooth motion on and play running,
// blended between the views of the last two ticks; fire and bolts need only the running play. Its
// lights too burn only at night.
TEST(AppScenePresent, TheFramesListsFollowSmoothMotionAndThePause) {
  struct Row {
    const char* name;
    bool night, smooth, paused;
    FireEffects fire;
    std::vector<std::string> calls;  // what the frame hands over beside its sprites, fire counted as "+"
    bool sprites;
  };
  const std::vector<Row> rows = {
      {"smooth motion at night", true, true, false, FireEffects::enhanced,
       {"set_health_bars", "set_lights 1", "set_fire_particles +", "set_bolts 0"}, true},
      {"smooth motion by day", false, true, false, FireEffects::enhanced,
       {"set_health_bars", "set_fire_particles +", "set_bolts 0"}, true},
      {"classic fire", true, true, false, FireEffects::classic,
       {"set_health_bars", "set_lights 1", "set_fire_particles 0", "set_bolts 0"}, true},
      {"smooth motion off", true, false, false, FireEffects::enhanced, {"set_fire_particles +", "set_bolts 0"}, false},
      {"paused", true, true, true, FireEffects::enhanced, {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Config config = invariant_config();
    config.render.debug.health_bars = true;
    config.render.enhancement.fire = row.fire;
    FireballLevel f(row.night, config);
    f.app.config.render.enhancement.smooth_motion = row.smooth;
    if (row.paused) ruv::test::captured([&] { ruv::test::press_key(f.app, f.loop, render::key::letter('p')); });
    ASSERT_EQ(f.app.paused, row.paused);
    const LevelState& state = *f.app.level_state;
    const sim::RenderThing* before = fireball_in(state.render_views_prev);
    const sim::RenderThing* after = fireball_in(state.render_views);
    ASSERT_TRUE(before && after);
    ASSERT_NE(before->y, after->y);
    for (const float alpha : {0.0f, 1.0f}) {
      f.clear();
      f.app.tick_accumulator = alpha * kTickSeconds;
      present_world(f.app);
      std::vector<std::string> calls;
      for (const std::string& call : f.fake().world_calls) {
        if (call.starts_with("set_health_bars ")) {
          calls.push_back("set_health_bars");
        } else if (call.starts_with("set_fire_particles ") && call != "set_fire_particles 0") {
          calls.push_back("set_fire_particles +");
        } else {
          calls.push_back(call);
        }
      }
      EXPECT_EQ(calls, row.calls) << alpha;
      EXPECT_EQ(std::ranges::count_if(f.log.calls, [](const std::string& c) { return c.starts_with("set_billboards "); }),
                row.sprites ? 1 : 0);
      if (std::ranges::find(row.calls, "set_lights 1") == row.calls.end()) continue;
      // The light sits on the fireball as the previous tick left it, then as the last one did.
      const sim::RenderThing& at = alpha == 0 ? *before : *after;
      const render::PointLight& light = f.fake().lights.at(0);
      EXPECT_FLOAT_EQ(light.x, at.x);
      EXPECT_FLOAT_EQ(light.y, at.z);
      EXPECT_FLOAT_EQ(light.z, at.y);
      EXPECT_EQ(f.fake().health_bars.size(), life_bars_in(state.render_views));
    }
  }
}

// The strike of a Lightning Bolt the seat cast reaches the renderer as the frame's bolt segments
// while it lasts, with lightning enhanced; classic lightning hands over none.
TEST(AppScenePresent, ALightningStrikeIsHandedOverAsBoltSegments) {
  ScriptedClock clock;
  PortLog log;
  Config config = invariant_config();
  config.gameplay.cheat.dev_spells = true;
  App app = ruv::test::play_app(ruv::test::load_play_level_with_book(ruv::test::play_tree_root() / "baked", {15}),
                                config, clock);
  ruv::test::attach_fakes(app, log, {.audio = false, .renderer = true, .window = true});
  FakeRenderer& fake = static_cast<FakeRenderer&>(*app.renderer);
  EventLoop loop;
  const auto frame = [&] { ruv::test::run_frame(app, clock, std::chrono::milliseconds(42)); };
  frame();  // binds Lightning Bolt to quick key 1
  ruv::test::press_key(app, loop, render::key::digit(1));
  app_window_event(app, loop, render::MouseInput{true, render::MouseButton::left});  // takes the free pointer
  for (int i = 0; i < 24 && app.level_state->bolts.strikes.empty(); ++i) {
    if (i < 2) app_window_event(app, loop, render::MouseInput{i == 0, render::MouseButton::left});
    frame();
  }
  ASSERT_FALSE(app.level_state->bolts.strikes.empty());
  for (const LightningEffects lightning : {LightningEffects::enhanced, LightningEffects::classic}) {
    app.config.render.enhancement.lightning = lightning;
    fake.world_calls.clear();
    present_world(app);
    const bool drawn = lightning == LightningEffects::enhanced;
    EXPECT_EQ(fake.bolts.empty(), !drawn);
    EXPECT_NE(std::ranges::find(fake.world_calls, "set_bolts " + std::to_string(fake.bolts.size())), fake.world_calls.end());
  }
}

// The scene set-up points from the seat to the first site of its own (the rival run's seat owns a
// castle), marching with the tick; a level where the seat owns none shows no pointer. The first
// objective's mark goes to the map with the tick as its blink, and its trigger area, coloured by
// its kind, is drawn on the overhead map only with the trigger areas shown.
TEST(AppScenePresent, TheSitePointerTheObjectiveMarkAndTheTriggerAreasReachTheRenderer) {
  SceneFixture rival_run;
  for (int i = 0; i < 4; ++i) {
    ruv::test::run_frame(rival_run.app, rival_run.clock, std::chrono::milliseconds(42));
    const LevelState& state = rival_run.state();
    const sim::FlightState& seat = state.session.flight_states[0];
    ASSERT_TRUE(rival_run.fake().guide_path.has_value());
    const render::GuidePath& path = *rival_run.fake().guide_path;
    EXPECT_EQ((std::array<float, 4>{path.from_x, path.from_z, path.to_x, path.to_z}),
              (std::array<float, 4>{seat.x, seat.y, 32, 64}));
    EXPECT_EQ(path.phase, state.session.tick % 4);
  }

  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "trigger areas shown" : "trigger areas hidden");
    Config config = invariant_config();
    config.render.debug.map_trigger_areas = shown;
    FireballLevel f(true, config);
    EXPECT_FALSE(f.fake().guide_path.has_value());
    ruv::test::run_frame(f.app, f.clock, std::chrono::milliseconds(42));
    ASSERT_EQ(f.fake().map_dots.size(), 1u);
    const render::MapDot& mark = f.fake().map_dots[0];
    EXPECT_EQ((std::array<float, 2>{mark.x, mark.z}), (std::array<float, 2>{10, 20}));
    EXPECT_TRUE(mark.target && mark.highlight);  // the nearest mark, of a point objective
    EXPECT_EQ(f.fake().map_dot_blink, f.app.level_state->session.tick);
    const std::vector<render::OverlayArea>& areas = f.fake().map_overlay.areas;
    ASSERT_EQ(areas.size(), shown ? 1u : 0u);
    if (!shown) continue;
    EXPECT_EQ((std::array<float, 3>{areas[0].x, areas[0].y, areas[0].radius}), (std::array<float, 3>{10, 20, 3}));
    EXPECT_EQ((std::array<int, 3>{areas[0].red, areas[0].green, areas[0].blue}), (std::array<int, 3>{96, 255, 96}));
  }
}

// Beyond Sight, cast and flown with: while it lasts the sight fades in by the frame step over
// 1.2 s, then out again, and the renderer's level fade follows with the animation clock. The two
// switches ahead are the level's items: pressing the first (it releases its creature) brings the
// scene up to date while the sight is in, so the second one's area joins faded out and fades in;
// once the seat presses that one as well, its area fades out and is dropped.
TEST(AppScenePresent, TheSightAndItsAreasFadeWithBeyondSightAndTheSwitches) {
  ruv::test::TempWorkDir dir("scene-sight");  // the play tree's bundles, with this level
  std::filesystem::create_directories("baked/vn1");
  std::filesystem::create_directory_symlink(ruv::test::play_tree_root() / "baked" / "assets", "baked/assets");
  ruv::test::write_package_file("baked/vn1/level-000.obll", ruv::test::sight_areas_play_package());
  ScriptedClock clock;
  PortLog log;
  Config config = invariant_config();
  config.gameplay.cheat.dev_spells = true;  // Beyond Sight costs 3000, more than the seat holds
  LoadedLevel level = ruv::test::load_play_level_with_book("baked", {5});  // Beyond Sight
  App app = ruv::test::play_app(std::move(level), config, clock);
  ruv::test::attach_fakes(app, log, {.audio = false, .renderer = true, .window = true});
  FakeRenderer& fake = static_cast<FakeRenderer&>(*app.renderer);
  const sim::World& world = *app.level_state->session.world;
  const auto [sx, sy] = ruv::test::map_marker_centre(sim::GameId::vn1);
  const std::vector<sim::ItemMarker> items = sim::hud_level_item_markers(world);
  ASSERT_EQ(items.size(), 2u);
  const sim::ItemMarker second = items[0].y < items[1].y ? items[0] : items[1];
  ASSERT_NEAR(second.y, sy - 15 + 0.5f, 1e-4);

  EventLoop loop;
  constexpr float kStep = 0.042f;
  const auto frame = [&] { ruv::test::run_frame(app, clock, std::chrono::milliseconds(42)); };
  frame();  // binds Beyond Sight to quick key 1
  ASSERT_TRUE(app.quick_keys[0].bound && app.quick_keys[0].spell == 5);
  ruv::test::press_key(app, loop, render::key::digit(1));  // into the left hand
  app_window_event(app, loop, render::MouseInput{true, render::MouseButton::left});  // takes the free pointer
  ASSERT_TRUE(app.pointer_grabbed);
  app.forward = true;

  float fade = 0;
  std::optional<float> area;  // the second switch's area while the renderer is given it
  int seeing_frames = 0;
  bool faded_in = false, area_seen = false, area_gone = false;
  for (int i = 0; i < 240 && !(faded_in && fade == 0 && area_gone); ++i) {
    if (i < 2) app_window_event(app, loop, render::MouseInput{i == 0, render::MouseButton::left});  // cast
    frame();
    const bool seeing = sim::seat_active_spell_level(world, 0).has_value();
    seeing_frames += seeing ? 1 : 0;
    fade = seeing ? std::min(fade + kStep / 1.2f, 1.0f) : std::max(fade - kStep / 1.2f, 0.0f);
    faded_in = faded_in || fade == 1.0f;
    ASSERT_FLOAT_EQ(app.sight_fade, fade) << i;
    ASSERT_FLOAT_EQ(fake.level_fade, fade) << i;
    ASSERT_FLOAT_EQ(fake.fade_clock, app.anim_clock) << i;

    const size_t items_left = sim::hud_level_item_markers(world).size();
    if (!area && !area_gone && items_left == 1) {
      ASSERT_TRUE(seeing) << "the first switch pressed while the sight is in";
      area = 0.0f;
      area_seen = true;
    }
    if (area) {
      const bool alive = items_left == 1;
      area = alive ? std::min(*area + kStep / 1.2f, 1.0f) : std::max(*area - kStep / 1.2f, 0.0f);
      if (!alive && *area <= 0) {
        area.reset();
        area_gone = true;
      }
    }
    const std::vector<render::SightEffector>& shown = fake.sight_effectors;
    ASSERT_EQ(shown.size(), area ? 1u : 0u) << i;
    if (!area) continue;
    EXPECT_EQ((std::array<float, 3>{shown[0].x, shown[0].z, shown[0].radius}),
              (std::array<float, 3>{second.x, second.y, second.radius}));
    ASSERT_FLOAT_EQ(shown[0].strength, *area) << i;
  }
  EXPECT_GT(seeing_frames, 48);
  EXPECT_TRUE(faded_in);
  EXPECT_EQ(fade, 0.0f);
  EXPECT_TRUE(area_seen && area_gone);
}

}  // namespace
