// The first game's main menu: one composed frame (page, animations, pointer and highlight, and
// with a message dialog open), and loading the menu's art from a folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/screens/frontend_vn1_frame.hpp"
#include "app/screens/menu_art_vn1.hpp"
#include "support/menu_art_vn1.hpp"

namespace {

using namespace ruv::app;

std::filesystem::path art_folder() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ruv-bench-menu-" + std::to_string(::getpid()));
    ruv::test::write_menu_art(dir, ruv::test::vn1_menu_art());
    return dir;
  }();
  return folder;
}

void BM_FrontendVn1Step(benchmark::State& state) {
  FrontendVn1 menu = load_frontend_vn1(art_folder()).value();
  menu.campaign_started = true;
  if (state.range(0) == 1) menu.dialog = Vn1Message{"The connection to the server was lost while joining the game"};
  for (auto _ : state) {
    menu.clock += 1.0f / 60;
    MenuFrameOut out = frontend_vn1_step(menu, 1280, 960, 100, 300);
    benchmark::DoNotOptimize(out.rgba.data());
  }
}
BENCHMARK(BM_FrontendVn1Step)->Arg(0)->Arg(1);

void BM_LoadFrontendVn1(benchmark::State& state) {
  const std::filesystem::path folder = art_folder();
  for (auto _ : state) benchmark::DoNotOptimize(load_frontend_vn1(folder).ok());
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoadFrontendVn1);

}  // namespace
