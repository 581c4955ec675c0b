/*
 * Flies sessions on generated input and folds their state after each tick into one 64-bit hash, so
 * that two runs can be compared by a single number. A seeded generator feeds scripted_input, run
 * steps the session with the result, and feed hashes what came out. One digest passes through four
 * sessions in turn, two of free flight and one for each game. The order of the draws and of the
 * hashed fields is part of the result: moving, adding or dropping one changes the digest.
 */
#include "support/session_script.hpp"

#include <cstring>
#include <vector>

#include "sim/session.hpp"
#include "support/sim_world.hpp"

namespace ruv::test {
namespace {

using namespace ruv::sim;

// 64-bit FNV-1a: each byte is xored in before the multiplication.
struct Digest {
  uint64_t h = 0xcbf29ce484222325ull;
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 0x100000001b3ull;
    }
  }
  template <class T>
  void value(const T& v) {
    // Takes the object's raw bytes, so pass only types without padding; the result follows the
    // machine's byte order.
    bytes(&v, sizeof v);
  }
};

struct Gen {
  uint32_t s;
  uint32_t next() {
    s = s * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so the lowest eight are
    // dropped.
    return s >> 8;
  }
  // Both ends are included.
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
  float unit() { return static_cast<float>(range(-1000, 1000)) / 1000.0f; }
};

FlightInput scripted_input(Gen& g, int tick) {
  FlightInput in;
  // Phases last 200 ticks and repeat after 800: thrust is 0.5 to 1.1 in phase 0, -0.1 to 0.5 in 1
  // and 2, and 0 in 3, where no number is drawn for it.
  const int phase = (tick / 200) % 4;
  in.thrust = phase == 3 ? 0.0f : g.unit() * 0.3f + (phase == 0 ? 0.8f : 0.2f);
  in.strafe = g.range(0, 5) == 0 ? g.unit() : 0.0f;
  in.lift = g.range(0, 3) == 0 ? g.unit() : 0.0f;
  in.yaw_delta = g.range(0, 4) == 0 ? g.unit() * 0.3f : 0.0f;
  in.pitch_delta = g.range(0, 6) == 0 ? g.unit() * 0.1f : 0.0f;
  in.stick_x = static_cast<int16_t>(g.range(0, 2) == 0 ? g.range(-140, 140) : 0);
  in.stick_y = static_cast<int16_t>(g.range(0, 3) == 0 ? g.range(-140, 140) : 0);
  in.raw_dx = static_cast<int16_t>(g.range(-30, 30));
  if (g.range(0, 9) == 0) in.vn1_move_byte = static_cast<uint8_t>(g.range(0, 15));
  in.full_stop = g.range(0, 150) == 0;
  in.barrel_roll = g.range(0, 80) == 0;
  if (g.range(0, 60) == 0) in.vn2_cmd_speed = static_cast<int16_t>(g.range(-80, 80));
  return in;
}

void feed(Digest& d, const SimSession& s) {
  d.value(s.tick);
  for (size_t i = 0; i < s.flight_states.size(); ++i) {
    const FlightState& f = s.flight_states[i];
    for (float v : {f.x, f.height, f.y, f.vx, f.vz, f.vy, f.yaw, f.pitch, f.roll}) d.value(v);
    const SeatPose& p = s.poses[i];
    d.value(p.rand);
    for (uint16_t v : {p.x, p.y, uint16_t(p.z), p.yaw, uint16_t(p.roll_f), uint16_t(p.pitch_f), p.aim_pitch,
                       p.eff_pitch, uint16_t(p.act_speed), uint16_t(p.tgt_speed), uint16_t(p.strafe)})
      d.value(v);
    d.value(p.tick_ctr);
    d.value(s.pending_yaws[i]);
    d.value(s.yaw_rates[i]);
    d.value(s.clearances[i]);
    d.value(s.flags[i]);
    const BarrelRoll& r = s.barrel_rolls[i];
    d.value(r.angle);
    d.value(r.rate);
    d.value(r.stage);
    d.value(r.dir);
  }
}

// A slope wrapped at 64 plus a xor pattern of up to 15, so heights run from 0 to 78.
std::vector<uint8_t> hilly_map() {
  std::vector<uint8_t> map(65536);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) map[static_cast<size_t>(y * 256 + x)] = static_cast<uint8_t>((x * 7 + y * 3) % 64 + ((x ^ y) & 15));
  return map;
}

World hilly_world(GameId game, int seats, bool cave) {
  World w = make_test_world(TestWorldSpec{.game = game, .ground = 0, .cave = cave});
  w.g.t.height = hilly_map();
  for (int i = 1; i < seats; ++i) append_seat_rows(w, static_cast<uint8_t>(i));
  return w;
}

void run(Digest& d, SimSession& s, uint32_t seed, int ticks) {
  Gen g{seed};
  const uint8_t n = session_seat_count(s);
  std::vector<FlightInput> inputs(n);
  for (int t = 0; t < ticks; ++t) {
    // The seats share one generator and draw in seat order, so another seat count changes each
    // seat's input.
    for (auto& in : inputs) in = scripted_input(g, t);
    // At ticks 500, 1497, 2494 and so on, each seat swaps both of its models in mid-flight.
    if (t % 997 == 500) {
      for (uint8_t c = 0; c < n; ++c) {
        set_seat_thrust_model(s, c, s.thrust_models[c] == ThrustModel::classic ? ThrustModel::enhanced : ThrustModel::classic);
        set_seat_altitude_model(s, c, s.altitude_models[c] == AltitudeModel::classic ? AltitudeModel::enhanced
                                                                                       : AltitudeModel::classic);
      }
    }
    // Turns over at ticks 700, 2200, 3700 and so on.
    if (t % 1500 == 700) s.weightless = !s.weightless;
    session_step(s, inputs);
    feed(d, s);
  }
}

}  // namespace

// ticks is the length of each session's run; with 500 or fewer, run never reaches its model swaps.
uint64_t scripted_session_digest(int ticks) {
  Digest d;
  {
    SimSession s = session_free_flight(hilly_map());
    s.thrust_models[0] = ThrustModel::enhanced;
    s.altitude_models[0] = AltitudeModel::enhanced;
    run(d, s, 1, ticks);
  }
  {
    SimSession s = session_free_flight({});
    run(d, s, 2, ticks);
  }
  {
    SimSession s = session_new(hilly_world(GameId::vn1, 2, false));
    s.thrust_models[1] = ThrustModel::enhanced;
    s.altitude_models[0] = AltitudeModel::enhanced;
    run(d, s, 3, ticks);
  }
  {
    SimSession s = session_new(hilly_world(GameId::vn2, 2, true));
    s.thrust_models[0] = ThrustModel::enhanced;
    s.altitude_models[1] = AltitudeModel::enhanced;
    run(d, s, 4, ticks);
  }
  return d.h;
}

}  // namespace ruv::test

#ifdef RUV_SESSION_DIGEST_MAIN
#include <cstdio>
int main() {
  std::printf("%016llx\n", static_cast<unsigned long long>(ruv::test::scripted_session_digest(10000)));
  return 0;
}
#endif
