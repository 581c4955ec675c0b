// One session step without a World (free flight over a height map), per thrust model.
#include <benchmark/benchmark.h>

#include <vector>

#include "sim/session.hpp"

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

BENCHMARK(BM_SessionStepFloatFlight);
BENCHMARK(BM_SessionStepFloatFlightTerrainFollow);
BENCHMARK(BM_SessionStepClassicFlight);
BENCHMARK(BM_SessionStepClassicFlightClearance);

}  // namespace
