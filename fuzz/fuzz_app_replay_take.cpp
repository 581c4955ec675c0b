// The replay check over arbitrary take bytes: the take opened and checked, then replayed and graded
// to its end on a tiny level of its game (port rows hash by hash, capture rows through recovery,
// re-anchors and pose grading), with the sprite census counted every tick. Seeded with the tests'
// takes (their long strings may stand in a table: see take_blobs.hpp); it must never crash, read
// out of bounds or hang.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/replay/replay.hpp"
#include "app/replay/replay_check.hpp"
#include "fuzz_take_file.hpp"
#include "take_blobs.hpp"
#include "support/sim_world.hpp"
#include "harness.hpp"

namespace fuzz_app_replay_take {

RUV_FUZZ_ENTRY(data, size) {
  static const bool census = [] {
    const std::string file = "/tmp/fuzz_app_replay_take.census." + std::to_string(getpid());
    return setenv("RUV_SPRITE_CENSUS", file.c_str(), 1) == 0;
  }();
  if (!census) std::abort();
  static std::string expanded;
  const std::string_view take_bytes =
      ruv::fuzz::expand_take_blobs({reinterpret_cast<const char*>(data), size}, expanded);
  const std::string& path = ruv::fuzz::write_take_file("fuzz_app_replay_take", take_bytes.data(), take_bytes.size());
  ruv::Result<ruv::app::OpenedTake> take = ruv::app::open_take(path);
  if (!take.ok()) return 0;
  ruv::app::LoadedLevel level;
  level.game = take->family == ruv::formats::GameFamily::Vn2 ? ruv::sim::GameId::vn2 : ruv::sim::GameId::vn1;
  static const ruv::sim::World vn1_world = ruv::test::make_level_like_test_world(ruv::sim::GameId::vn1, 64);
  static const ruv::sim::World vn2_world = ruv::test::make_level_like_test_world(ruv::sim::GameId::vn2, 64);
  level.world = level.game == ruv::sim::GameId::vn2 ? vn2_world : vn1_world;
  ruv::app::Config config;  // as the start-up lays a take's settings before its check
  if (!ruv::app::apply_take_settings(*take, false, config)) return 0;
  (void)ruv::app::replay_check(std::move(level), std::move(*take), config, std::nullopt);
  return 0;
}

}  // namespace fuzz_app_replay_take
