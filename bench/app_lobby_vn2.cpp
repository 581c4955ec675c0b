// The second game's lobby: one frame of quads with seven members, the rules panel and the pointer
// over a member's row, without and with the passphrase prompt open.
#include <benchmark/benchmark.h>

#include <string>

#include "app/screens/lobby_vn2.hpp"
#include "support/menu_art_vn2.hpp"

namespace {

using namespace ruv::app;

LobbyVn2 vn2_bench_lobby() {
  const ruv::test::MenuArtFiles files = ruv::test::vn2_lobby_art();
  // Serves the art from the map in memory, so no folder is written. The lambda holds files by
  // reference, so the map must outlive every call made through source; here both last until the
  // function returns.
  const MenuArtSource source{"bench", [&files](const std::string& name) {
                               ruv::platform::FileRead read;
                               const auto found = files.find(name);
                               // A name not in the map comes back with ok false and no bytes, the
                               // way a failed file read is reported.
                               read.ok = found != files.end();
                               if (read.ok) read.bytes.assign(found->second.begin(), found->second.end());
                               return read;
                             }};
  LobbyVn2 lobby = load_lobby_vn2(source).value();
  net::LobbyView view;
  view.you = 1;
  view.admin = 1;
  view.capacity = 8;
  // Seven members in a lobby of eight leave one place free. The odd ids 1, 3, 5 and 7 have agreed,
  // so rows of both kinds are drawn.
  for (uint32_t id = 1; id <= 7; ++id) {
    net::Member member;
    member.id = id;
    member.wizard = static_cast<uint8_t>(id - 1);
    member.agreed = id % 2 == 1;
    member.name = "Player number " + std::to_string(id);
    view.members.push_back(std::move(member));
  }
  lobby_vn2_set_view(lobby, view);
  lobby_vn2_set_rules_rows(lobby, {{"Fog", "4096"}, {"AI wizards", "0"}}, "sesame");
  return lobby;
}

void BM_LobbyVn2Step(benchmark::State& state) {
  LobbyVn2 lobby = vn2_bench_lobby();
  // The prompt is set once, before the loop, with text already typed in.
  if (state.range(0) == 1) lobby.prompt = LobbyPassphraseEntry{"open-sesame"};
  for (auto _ : state) {
    lobby_vn2_tick(lobby, 1.0f / 60);
    std::vector<ruv::render::UiQuad> quads = lobby_vn2_step(lobby, 1280, 960, 2 * 120, 2 * 430, "Level 57: The Long Road");
    benchmark::DoNotOptimize(quads.data());
  }
}
BENCHMARK(BM_LobbyVn2Step)->Arg(0)->Arg(1);

}  // namespace
