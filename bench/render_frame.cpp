// Whole frames at 1280 x 720 on an offscreen renderer (Mesa llvmpipe; run with LP_NUM_THREADS=8,
// and with 1 for the cost per fragment) of two scenes over the synthetic level: the frame tests'
// open-sea flight scene and a populated view across hills and sea (320 sprites, fire, a forked
// bolt, health bars, a full HUD). Each scene in flight with the mirror and without it, the open
// sea also on the book screen. Each frame is read back, which waits for the GPU; BM_Readback
// gives that share alone. The CPU column is the process CPU time of a frame (the rasteriser's
// threads included), which a loaded machine disturbs less than the wall time.
//
// BM_FramePasses draws each frame once more with the GPU layer's draw timer and prints where its
// time goes, draw by draw, with the fragment shader runs of each draw (the waits after every
// draw make that frame slower than the others; compare rows, not totals).
//
// BM_InstanceAndOverlayUploads times the CPU side of a frame before its passes: the instance
// streams and the overlays (the other steps before the passes only fill uniforms or reuse what
// is cached).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "render/frame.hpp"
#include "render/gpu/gpu.hpp"
#include "render/instance_streams.hpp"
#include "render/overlays.hpp"
#include "render/renderer_gpu.hpp"
#include "render/frame_scene.hpp"

namespace {

using namespace ruv::render;

enum class Scene { OpenSea, Populated };

const test::SyntheticLevel& level(Scene scene) {
  static const test::SyntheticLevel open_sea = test::open_sea_level();
  static const test::SyntheticLevel populated = test::populated_level();
  return scene == Scene::OpenSea ? open_sea : populated;
}

Renderer make_renderer(Scene scene) {
  auto made = new_offscreen(1280, 720);
  if (!made) std::abort();
  Renderer r = std::move(made.value());
  if (scene == Scene::OpenSea) {
    test::load_flight_level(r, level(scene));
  } else {
    test::load_populated_level(r, level(scene));
  }
  return r;
}

Renderer& scene_renderer(Scene scene) {
  static Renderer open_sea = make_renderer(Scene::OpenSea);
  static Renderer populated = make_renderer(Scene::Populated);
  return scene == Scene::OpenSea ? open_sea : populated;
}

const Camera& scene_camera(Scene scene) {
  return scene == Scene::OpenSea ? test::flight_camera : test::populated_camera;
}

Renderer& prepared(Scene scene, bool mirror, bool book) {
  Renderer& renderer = scene_renderer(scene);
  renderer.reflections = mirror;
  renderer.book_screen = book;
  return renderer;
}

struct Setting {
  const char* name;
  Scene scene;
  bool mirror, book;
};

void frames(benchmark::State& state, Scene scene, bool mirror, bool book) {
  Renderer& renderer = prepared(scene, mirror, book);
  const Camera& camera = scene_camera(scene);
  render_frame(renderer, camera);
  read_offscreen(renderer);
  for (auto _ : state) {
    render_frame(renderer, camera);
    benchmark::DoNotOptimize(read_offscreen(renderer).pixels.data());
  }
}

void BM_FrameWithMirror(benchmark::State& state) { frames(state, Scene::OpenSea, true, false); }
void BM_FrameWithoutMirror(benchmark::State& state) { frames(state, Scene::OpenSea, false, false); }
void BM_FrameBookScreen(benchmark::State& state) { frames(state, Scene::OpenSea, true, true); }
void BM_PopulatedWithMirror(benchmark::State& state) { frames(state, Scene::Populated, true, false); }
void BM_PopulatedWithoutMirror(benchmark::State& state) { frames(state, Scene::Populated, false, false); }

// One timed frame per scene and setting, printed once: draw rows with wall and CPU
// milliseconds and fragment shader runs.
void BM_FramePasses(benchmark::State& state) {
  static bool printed = false;
  for (auto _ : state) {
    if (printed) continue;
    printed = true;
    for (const Setting& s : {Setting{"open sea, mirror", Scene::OpenSea, true, false},
                             Setting{"open sea, book screen", Scene::OpenSea, true, true},
                             Setting{"populated, mirror", Scene::Populated, true, false}}) {
      Renderer& renderer = prepared(s.scene, s.mirror, s.book);
      render_frame(renderer, scene_camera(s.scene));
      read_offscreen(renderer);
      auto timer = std::make_shared<gpu::DrawTimer>();
      gpu::set_draw_timer(renderer.gpu->device, timer);
      render_frame(renderer, scene_camera(s.scene));
      read_offscreen(renderer);
      gpu::set_draw_timer(renderer.gpu->device, nullptr);
      std::fprintf(stderr, "== %s\n%-36s %9s %9s %10s %6s\n", s.name, "pass/draw", "wall ms", "cpu ms", "fragments",
                   "/pixel");
      double wall = 0, cpu = 0;
      for (const auto& [row, t] : timer->rows) {
        std::fprintf(stderr, "%-36s %9.2f %9.2f %10llu %6.2f\n", row.c_str(), t.wall_seconds * 1e3,
                     t.cpu_seconds * 1e3, static_cast<unsigned long long>(t.fragments),
                     static_cast<double>(t.fragments) / (1280.0 * 720.0));
        wall += t.wall_seconds;
        cpu += t.cpu_seconds;
      }
      std::fprintf(stderr, "%-36s %9.2f %9.2f\n", "total", wall * 1e3, cpu * 1e3);
    }
  }
}

// With RUV_BENCH_FRAME_DUMP set to a folder, the frames of each setting are written there as
// raw RGBA (1280 x 720), to compare the pictures of two builds byte for byte.
void BM_FrameDump(benchmark::State& state) {
  const char* folder = std::getenv("RUV_BENCH_FRAME_DUMP");
  static bool written = false;
  for (auto _ : state) {
    if (folder == nullptr || written) continue;
    written = true;
    for (const Setting& s : {Setting{"open_sea_mirror", Scene::OpenSea, true, false},
                             Setting{"open_sea_plain", Scene::OpenSea, false, false},
                             Setting{"open_sea_book", Scene::OpenSea, true, true},
                             Setting{"populated_mirror", Scene::Populated, true, false},
                             Setting{"populated_plain", Scene::Populated, false, false},
                             Setting{"populated_book", Scene::Populated, true, true}}) {
      Renderer& renderer = prepared(s.scene, s.mirror, s.book);
      render_frame(renderer, scene_camera(s.scene));
      const CapturedImage image = read_offscreen(renderer);
      const std::string path = std::string(folder) + "/" + s.name + ".rgba";
      if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(image.pixels.data(), 1, image.pixels.size(), f);
        std::fclose(f);
      }
    }
  }
}

void BM_Readback(benchmark::State& state) {
  Renderer& renderer = prepared(Scene::OpenSea, true, false);
  render_frame(renderer, test::flight_camera);
  for (auto _ : state) benchmark::DoNotOptimize(read_offscreen(renderer).pixels.data());
}

void BM_InstanceAndOverlayUploads(benchmark::State& state) {
  Renderer& renderer = prepared(Scene::Populated, true, false);
  const FrameGeometry frame = frame_geometry(scene_size(renderer), renderer.tall_panel);
  for (auto _ : state) {
    benchmark::DoNotOptimize(upload_world_instances(renderer, test::populated_camera));
    benchmark::DoNotOptimize(upload_overlays(renderer, test::populated_camera, frame));
  }
}

BENCHMARK(BM_FrameWithMirror)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_FrameWithoutMirror)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_FrameBookScreen)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_PopulatedWithMirror)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_PopulatedWithoutMirror)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_FramePasses)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FrameDump)->Iterations(1);
BENCHMARK(BM_Readback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InstanceAndOverlayUploads)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
