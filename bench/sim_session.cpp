// One session step without a World (free flight over a height map), per thrust model; and one
// session step of a first-game World with one seat whose own phases run (pool 1000).
#include <benchmark/benchmark.h>

#include <vector>

#include "sim/engine/world.hpp"
#include "sim/session.hpp"
#include "sim/vn1/rivals.hpp"
#include "support/sim_world.hpp"

namespace {

using namespace ruv::sim;

std::vector<uint8_t> bench_map() {
  std::vector<uint8_t> map(65536);
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>((i * 2654435761u) >> 27);
  return map;
}

void step_free_flight(benchmark::State& state, ThrustModel thrust, AltitudeModel altitude) {
  SimSession s = session_free_flight(bench_map());
  s.thrust_models[0] = thrust;
  s.altitude_models[0] = altitude;
  FlightInput in[4];
  in[0].thrust = 1.0f;
  in[1].thrust = 1.0f;
  in[1].yaw_delta = 0.05f;
  in[1].stick_x = 60;
  in[2].thrust = 0.5f;
  in[2].lift = 1.0f;
  in[3].strafe = -1.0f;
  in[3].lift = -1.0f;
  size_t i = 0;
  for (auto _ : state) {
    session_step_single(s, in[(i++ >> 4) & 3]);
    benchmark::DoNotOptimize(s.flight_states[0]);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_SessionStepFloatFlight(benchmark::State& state) {
  step_free_flight(state, ThrustModel::enhanced, AltitudeModel::enhanced);
}
void BM_SessionStepFloatFlightTerrainFollow(benchmark::State& state) {
  step_free_flight(state, ThrustModel::enhanced, AltitudeModel::classic);
}
void BM_SessionStepClassicFlight(benchmark::State& state) {
  step_free_flight(state, ThrustModel::classic, AltitudeModel::classic);
}
void BM_SessionStepClassicFlightClearance(benchmark::State& state) {
  step_free_flight(state, ThrustModel::classic, AltitudeModel::enhanced);
}

// A first-game seat set up as a level does (vaskel, Fireball and Rapid Fireball in its hands), flying
// and firing both hands every 32nd tick; ticks per second.
void BM_SessionStepVn1Seat(benchmark::State& state) {
  TerrainPlanes planes;
  planes.height = bench_map();
  planes.type.assign(kPlaneBytes, 0);
  planes.shading = planes.angle = planes.type;
  Chassis chassis = standard_chassis(GameId::vn1);
  chassis.pool_slots = 1000;
  BakedTables tables;
  tables.rings = ruv::test::chebyshev_rings();  // the shots' searches walk them
  World w = new_world(GameId::vn1, new_world_base(std::move(planes), std::move(tables), 7, chassis, game_verbs(GameId::vn1)));
  ruv::test::install_test_sprite_sizes(w);
  w.start_markers[0] = StartMarker{1, 128, 128};
  w.rule_options[7] = 1;
  std::array<RivalConfigVn1, 8> none{};
  for (RivalConfigVn1& c : none) c.spells[0] = 2;
  setup_vn1_rivals_by_wizard(w, std::vector<uint8_t>{0, 23}, none, 0);
  SeatRecord& r = w.player[0];
  r.hand0_present = r.hand1_present = 1;
  r.hand0_spell = 0;
  r.hand1_spell = 23;
  SimSession s = session_new(std::move(w));
  FlightInput in[2];
  in[0].thrust = 1.0f;
  in[0].stick_x = 40;
  in[1] = in[0];
  in[1].fire_left = in[1].fire_right = true;
  size_t i = 0;
  for (auto _ : state) {
    session_step_single(s, in[(i++ & 31) == 0 ? 1 : 0]);
    benchmark::DoNotOptimize(s.poses[0]);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_SessionStepFloatFlight);
BENCHMARK(BM_SessionStepVn1Seat);
BENCHMARK(BM_SessionStepFloatFlightTerrainFollow);
BENCHMARK(BM_SessionStepClassicFlight);
BENCHMARK(BM_SessionStepClassicFlightClearance);

}  // namespace
