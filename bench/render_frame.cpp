// Whole frames of the synthetic flight scene at 1280 x 720 on an offscreen renderer (Mesa
// llvmpipe; run with LP_NUM_THREADS=8): in flight with the mirror, without it, and on the book
// screen. Each frame is read back, which waits for the GPU; BM_Readback gives that share alone.
// BM_InstanceAndOverlayUploads times the CPU side of a frame before its passes: the instance
// streams and the overlays (the other steps before the passes only fill uniforms or reuse what
// is cached).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "render/frame.hpp"
#include "render/instance_streams.hpp"
#include "render/overlays.hpp"
#include "render/frame_scene.hpp"

namespace {

using namespace ruv::render;

Renderer& scene_renderer() {
  static const test::SyntheticLevel level = test::open_sea_level();
  static Renderer renderer = [] {
    auto made = new_offscreen(1280, 720);
    if (!made) std::abort();
    Renderer r = std::move(made.value());
    test::load_flight_level(r, level);
    return r;
  }();
  return renderer;
}

void frames(benchmark::State& state, bool mirror, bool book) {
  Renderer& renderer = scene_renderer();
  renderer.reflections = mirror;
  renderer.book_screen = book;
  render_frame(renderer, test::flight_camera);
  read_offscreen(renderer);
  for (auto _ : state) {
    render_frame(renderer, test::flight_camera);
    benchmark::DoNotOptimize(read_offscreen(renderer).pixels.data());
  }
}

void BM_FrameWithMirror(benchmark::State& state) { frames(state, true, false); }
void BM_FrameWithoutMirror(benchmark::State& state) { frames(state, false, false); }
void BM_FrameBookScreen(benchmark::State& state) { frames(state, true, true); }

void BM_Readback(benchmark::State& state) {
  Renderer& renderer = scene_renderer();
  renderer.reflections = true;
  renderer.book_screen = false;
  render_frame(renderer, test::flight_camera);
  for (auto _ : state) benchmark::DoNotOptimize(read_offscreen(renderer).pixels.data());
}

void BM_InstanceAndOverlayUploads(benchmark::State& state) {
  Renderer& renderer = scene_renderer();
  renderer.reflections = true;
  renderer.book_screen = false;
  const FrameGeometry frame = frame_geometry(scene_size(renderer), renderer.tall_panel);
  for (auto _ : state) {
    benchmark::DoNotOptimize(upload_world_instances(renderer, test::flight_camera));
    benchmark::DoNotOptimize(upload_overlays(renderer, test::flight_camera, frame));
  }
}

BENCHMARK(BM_FrameWithMirror)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameWithoutMirror)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameBookScreen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Readback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InstanceAndOverlayUploads)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
