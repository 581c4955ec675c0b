// A take's file over arbitrary bytes: opened and checked, its settings laid over the default
// configuration, its run scalars laid into a small first-game world, and its rows replayed on that
// world's session, stepping each. An accepted pool size must be one the simulation can index.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/replay/replay.hpp"
#include "fuzz_take_file.hpp"
#include "platform/diag.hpp"
#include "sim/session.hpp"
#include "support/sim_world.hpp"
#include "harness.hpp"

namespace fuzz_app_take {

RUV_FUZZ_ENTRY(data, size) {
  const std::string& path = ruv::fuzz::write_take_file("fuzz_app_take", data, size);
  ruv::Result<ruv::app::OpenedTake> take = ruv::app::open_take(path);
  if (!take.ok()) return 0;
  ruv::app::Config config;
  if (ruv::app::apply_take_settings(*take, false, config).ok() &&
      !ruv::app::check_entity_pool_size(config.sim.parameters.entity_pool_size).ok())
    std::abort();
  ruv::sim::SimSession session = ruv::sim::session_new(ruv::test::make_test_world({.pool_slots = 64}));
  if (take->scalars) ruv::sim::restore_world_scalars(*session.world, *take->scalars);
  take->port = true;  // the rows of any take go through the port replay
  ruv::Result<ruv::app::ReplayState> replay = ruv::app::replay_start_world(std::move(*take), session);
  if (!replay.ok()) return 0;
  for (int tick = 0; tick < 64; ++tick) {
    std::optional<ruv::sim::FlightInput> input = ruv::app::apply_replay_input(*replay, session);
    if (!input) break;
    ruv::sim::session_step_single(session, *input);
  }
  return 0;
}

}  // namespace fuzz_app_take
