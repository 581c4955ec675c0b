// The first game's lobby: one composed frame with three members seated (one blinking) and the
// pointer over a seat, and with the rules panel open.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/screens/lobby_vn1.hpp"
#include "support/menu_art_vn1.hpp"

namespace {

using namespace ruv::app;

LobbyVn1 vn1_bench_lobby() {
  // The process id in the name keeps two benchmark processes running at once from writing to or
  // removing each other's folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ruv-bench-lobby-" + std::to_string(::getpid()));
  ruv::test::write_menu_art(dir, ruv::test::vn1_lobby_art());
  LobbyVn1 lobby = load_lobby_vn1(dir, false).value();
  // The folder is needed only while load_lobby_vn1 runs, and is gone before the first frame is
  // timed.
  std::filesystem::remove_all(dir);
  net::LobbyView view;
  view.you = 2;
  view.admin = 1;
  view.capacity = 4;
  view.level = "baked/vn1/level-057.obll";
  for (uint32_t id = 1; id <= 3; ++id) {
    net::Member m;
    m.id = id;
    m.wizard = static_cast<uint8_t>(id - 1);
    m.name = "Wizard number " + std::to_string(id);
    // Members 1 and 3 have agreed; member 2, the viewer's own seat, has not.
    m.agreed = id != 2;
    view.members.push_back(m);
  }
  lobby_vn1_set_view(lobby, view);
  lobby_vn1_set_rules_rows(lobby, {{"Fog", "far"}, {"AI wizards", "2"}}, "sesame");
  return lobby;
}

void BM_LobbyVn1Step(benchmark::State& state) {
  LobbyVn1 lobby = vn1_bench_lobby();
  if (state.range(0) == 1) lobby.prompt = LobbyRulesPanel{};
  for (auto _ : state) {
    // Each iteration moves the lobby's clock on by a sixtieth of a second, so the frames measured
    // are successive ones, not one instant drawn over and over.
    lobby_vn1_advance(lobby, 1.0f / 60);
    LobbyVn1Drawn drawn = lobby_vn1_step(lobby, 1280, 960, 300, 300);
    benchmark::DoNotOptimize(drawn.rgba.data());
  }
}
BENCHMARK(BM_LobbyVn1Step)->Arg(0)->Arg(1);

}  // namespace
