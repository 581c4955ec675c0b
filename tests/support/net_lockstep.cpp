/*
 * Runs several scripted players of one networked level inside a single test process and records
 * state hashes by which their sessions can be compared. Two joins yield the starts, each start
 * becomes a player with its own loaded level and session, and a loop then offers every player a
 * tick in turn. A player advances only when its net session hands over a turn, so the players must
 * be driven together. CPU and wall limits end the loop when turns stop coming.
 */
#include "support/net_lockstep.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <future>
#include <thread>

#include "app/config/rules.hpp"
#include "app/level/level_load.hpp"
#include "app/net/host_game.hpp"
#include "app/net/setup.hpp"
#include "app/play/app.hpp"
#include "app/play/session_start.hpp"
#include "sim/engine/audio_cues.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/state_hash.hpp"

namespace ruv::test {

namespace {

using Clock = std::chrono::steady_clock;

// Paced like a frame loop: honest players stay well inside the server's message budget.
constexpr std::chrono::milliseconds kTickPace{6};
constexpr std::chrono::seconds kSeatWait{60};
// Of play_in_lockstep's bound: the wall time allowed per second of CPU time.
constexpr int kWallPerCpu = 8;
// Tick 0 qualifies too, so a trail begins with the hash of the freshly loaded session.
constexpr uint64_t kCheckInterval = 24;

// One tick when its pace allows and its turn is there; false while it waits.
bool step(LockstepPlayer& p) {
  if (Clock::now() < p.next_at) return false;
  app::net::NetTick t = app::net::net_session_tick(
      p.net, p.state, [&p] { return lockstep_input(p.live++); }, p.local, Clock::now());
  // A waiting player keeps its old next_at, so it is asked again on the next pass.
  if (t.kind == app::net::NetTick::Kind::wait) return false;
  // Hashed before this turn's banishments and inputs are applied: trail[24] is the state in which
  // tick 24 begins.
  if (p.state.tick % kCheckInterval == 0) p.trail[p.state.tick] = sim::session_hash(p.state);
  // Counted from now and not from the previous next_at, so a player held up for a while does not
  // catch up in a burst.
  p.next_at = Clock::now() + kTickPace;
  if (p.state.world)
    for (const uint8_t seat : t.banished) sim::banish_seat(*p.state.world, seat);
  sim::session_step(p.state, t.inputs);
  if (p.state.world) (void)sim::take_audio_cues(*p.state.world, 0, 0, 0, 0);  // as the frame loop takes them
  return true;
}

}  // namespace

formats::PortInput lockstep_input(uint64_t k) {
  formats::PortInput in;
  in.thrust = 1.0f;
  // Lift flips every 36 inputs and the turn every 48, so they drift apart: k = 40 gives lift -0.5
  // with raw_dx still 6, and k = 100 gives 0.5, 6 and a shot (100 % 50 = 0).
  in.lift = (k / 36) % 2 == 0 ? 0.5f : -0.5f;
  in.raw_dx = static_cast<int16_t>((k / 48) % 2 == 0 ? 6 : -6);
  in.fire_left = k % 50 < 2;
  return in;
}

Result<LockstepPlayer> lockstep_player(app::net::NetStart start, const app::Config& own) {
  Result<app::Config> config = app::apply_session_rules(own, start.rules);
  if (!config) return config.error();
  app::App app;
  app.config = *config;
  // The seats must be laid before the session is made, which reads app.seat_models.
  app::net::lay_net_seats(app, start);
  app::g_local_seat = 0;
  // Hides what the load prints. The capture ends before the error check so that a failed load does
  // not leave it open; googletest allows one stdout capture at a time.
  testing::internal::CaptureStdout();
  Result<app::LoadedLevel> level =
      app::load_level(app::net::netplay_load_request(start.level, start.seats, start.ai, *config));
  testing::internal::GetCapturedStdout();
  if (!level) return level.error();
  LockstepPlayer p;
  // Read before start is moved into the net session below.
  p.local = start.local;
  p.state = app::new_level_session(*level, *config, app.seat_models, nullptr);
  p.net = app::net::net_session_new(std::move(start));
  return p;
}

std::pair<Result<app::net::NetStart>, Result<app::net::NetStart>> join_in_order(const app::net::HostedServer& server,
                                                                                const app::net::HeadlessJoin& first,
                                                                                const app::net::HeadlessJoin& second) {
  // Runs on its own thread because the first join does not end until the second player is in the
  // lobby. The reference to `first` holds, since get() is reached before this function returns.
  auto first_started = std::async(std::launch::async, [&first] { return app::net::join_headless(first); });
  const auto until = Clock::now() + kSeatWait;
  bool seated = false;
  while (!seated && Clock::now() < until) {
    seated = app::net::hosted_server_status(server).first >= 1;
    if (first_started.wait_for(std::chrono::milliseconds(2)) == std::future_status::ready) break;
  }
  // Past the wait the second joins all the same: the first's lobby needs it to end.
  Result<app::net::NetStart> second_start = app::net::join_headless(second);
  Result<app::net::NetStart> first_start = first_started.get();
  // Only a successful start is replaced, since the seat order is then unproven; a failed join
  // keeps its own error.
  if (!seated && first_start) first_start = make_error("the server did not seat the first player within 60 s");
  return {std::move(first_start), std::move(second_start)};
}

void play_in_lockstep(const std::vector<LockstepPlayer*>& players, uint64_t ticks, std::chrono::seconds cpu_limit) {
  const auto cpu_spent = [] { return std::chrono::duration<double>(static_cast<double>(std::clock()) / CLOCKS_PER_SEC); };
  const auto cpu_deadline = cpu_spent() + cpu_limit;
  // A limit of 10 s of CPU time allows 80 s of wall time.
  const auto deadline = Clock::now() + kWallPerCpu * cpu_limit;
  for (;;) {
    bool stepped = false, done = true;
    for (LockstepPlayer* p : players) {
      if (p->state.tick >= ticks) continue;
      done = false;
      // step() stands on the left so that it runs for each player even after another has stepped.
      stepped = step(*p) || stepped;
    }
    // Returns the same way on success and on timeout, so the caller tells them apart by each
    // player's state.tick.
    if (done || cpu_spent() >= cpu_deadline || Clock::now() >= deadline) return;
    // Sleeps only when no player could step, which keeps idle polling from using up the CPU limit.
    if (!stepped) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

}  // namespace ruv::test
