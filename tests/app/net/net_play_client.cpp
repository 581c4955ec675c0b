// A headless netplay player for the end-to-end test: the lobby through the client's senders, then the in-game exchange every tick with a scripted input, stepping its own session with the
// server's turns. Under RUV_NET_TRACE the session prints its hash every 24th tick. Also writes
// the baked tree the test plays and prints a program's build identifier.
//
//   net_play_client tree <folder>       the seated play tree and its manifest under <folder>/baked
//   net_play_client build <program>     the build identifier of <program>
//   net_play_client play <address> <name> <build> <passphrase> <ticks> [alter-after N] [seconds S]
//       joins a game of two players and one computer wizard, plays until its session reached
//       <ticks> ticks (or S seconds passed, default 240),
//       prints every notice and "reached N" at the end. Its hello carries the simulation switches
//       of its own environment. With alter-after N the vaskel of this
//       player is moved after tick N, outside the turns, so that its state parts from the server's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/config/config.hpp"
#include "app/config/rules.hpp"
#include "app/level/level_load.hpp"
#include "app/net/client.hpp"
#include "app/net/conn.hpp"
#include "app/net/host_game.hpp"
#include "app/net/net_session.hpp"
#include "app/play/session_start.hpp"
#include "formats/port_input.hpp"
#include "platform/diag.hpp"
#include "sim/engine/audio_cues.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/switch_set.hpp"
#include "support/baked_tree.hpp"
#include "support/play_app.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ruv;
using namespace ruv::app::net;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kTickPace{6};

int usage() {
  std::fprintf(stderr,
               "usage: net_play_client tree <folder> | build <program> | play <address> <name> <build> <passphrase> <ticks> "
               "[alter-after N] [seconds S]\n");
  return 2;
}

void say(const std::string& line) { platform::write_stdout(line + "\n"); }

// The scripted input of one tick: forward flight with a slow weave, a shot now and then.
formats::PortInput scripted_input(uint64_t k) {
  formats::PortInput in;
  in.thrust = 1.0f;
  in.raw_dx = static_cast<int16_t>((k / 48) % 2 == 0 ? 6 : -6);
  in.fire_left = k % 50 < 2;
  return in;
}

// The lobby: connect as `name`; whoever the lobby names admin (the first player in, or the next one
// when a hostile peer got in first and was thrown out) asks for one computer wizard and starts once
// `players` members are in and every other one agreed; the others agree to each revision of the
// lobby. The admin looks at the lobby on every poll: a member leaving or agreeing, or the admin role
// passing on, need not change the revision.
Result<NetStart> lobby(const std::string& address, const std::string& name, const std::string& build,
                       const std::string& passphrase, size_t players, const formats::JsonValue& models) {
  ConnectRequest request;
  request.address = address;
  request.passphrase = passphrase;
  request.name = name;
  request.game = sim::GameId::vn1;
  request.build = build;
  request.switches = sim::simulation_switches();  // this process's, as the game program sends its own
  request.deadline = std::chrono::seconds(60);
  Result<NetClient> connected = connect_to_server(request);
  if (!connected) return connected.error();
  NetClient& client = *connected;
  lobby_send_models(client, models);
  std::optional<uint32_t> answered_rev, asked_ai_rev, played_rev;
  Clock::time_point played_at{};
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  while (Clock::now() < deadline) {
    lobby_poll(client);
    for (const std::string& notice : client.notices) say("net: " + notice);
    client.notices.clear();
    if (client.error) return make_error("the lobby closed: " + *client.error);
    if (std::optional<NetStart> start = net_client_into_game(client)) return std::move(*start);
    const LobbyView& view = client.view;
    if (view.admin && *view.admin == view.you) {
      const bool others_agreed = std::all_of(view.members.begin(), view.members.end(),
                                             [&](const Member& m) { return m.id == view.you || m.agreed; });
      if (view.ai != 1) {
        if (asked_ai_rev != view.rev) lobby_set_ai(client, 1);
        asked_ai_rev = view.rev;
      } else if (view.members.size() == players && others_agreed &&
                 (played_rev != view.rev || Clock::now() - played_at > std::chrono::seconds(1))) {
        // Asked again after a second: a refused start need not change the revision.
        net_client_send(client, msg::Play{});
        played_rev = view.rev;
        played_at = Clock::now();
      }
    } else if (answered_rev != view.rev) {
      lobby_agree(client);
      answered_rev = view.rev;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return make_error("no game started within 120 s");
}

int play(const std::string& address, const std::string& name, const std::string& build, const std::string& passphrase,
         uint64_t ticks, std::optional<uint64_t> alter_after, int seconds) {
  const app::Config own = app::default_config();
  Result<NetStart> started = lobby(address, name, build, passphrase, 2, app::control_models_to_json(own.controls.models));
  if (!started) {
    platform::write_stderr("error: " + started.error().message + "\n");
    return 1;
  }
  NetStart& start = *started;
  Result<app::Config> config = app::apply_session_rules(own, start.rules);
  if (!config) {
    platform::write_stderr("error: " + config.error().message + "\n");
    return 1;
  }
  const auto models = netplay_seat_control_models(start.models);
  Result<app::LoadedLevel> level = app::load_level(netplay_load_request(start.level, start.seats, start.ai, *config));
  if (!level) {
    platform::write_stderr("error: " + level.error().message + "\n");
    return 1;
  }
  sim::SimSession here = app::new_level_session(*level, *config, models, nullptr);
  const uint8_t local = start.local;
  NetSession session = net_session_new(std::move(start));
  uint64_t live = 0;
  bool altered = false;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  auto next_step = Clock::now();
  while (here.tick < ticks && Clock::now() < deadline) {
    NetTick t = net_session_tick(
        session, here, [&] { return scripted_input(live++); }, local, Clock::now());
    for (const std::string& notice : t.notices) say(notice);
    if (t.kind == NetTick::Kind::wait) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      continue;
    }
    // Paced like a frame loop: honest players stay well inside the server's message budget.
    std::this_thread::sleep_until(next_step);
    next_step = Clock::now() + kTickPace;
    if (here.world)
      for (const uint8_t seat : t.banished) sim::banish_seat(*here.world, seat);
    sim::session_step(here, t.inputs);
    if (here.world) (void)sim::take_audio_cues(*here.world, 0, 0, 0, 0);  // as the frame loop takes them
    if (alter_after && !altered && here.tick > *alter_after && local < here.flight_states.size()) {
      here.flight_states[local].x += 1.0f;
      altered = true;
    }
  }
  say("reached " + std::to_string(here.tick));
  (void)net_session_end(std::move(session));
  return here.tick >= ticks ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string command = argv[1];
  if (command == "tree" && argc == 3) {
    const fs::path baked = fs::path(argv[2]) / "baked";
    test::write_seated_play_tree(baked);
    test::write_tree_manifest(baked);
    return 0;
  }
  if (command == "build" && argc == 3) {
    say(build_id_of(argv[2]));
    return 0;
  }
  if (command == "play" && argc >= 7) {
    std::optional<uint64_t> alter_after;
    int seconds = 240;
    for (int i = 7; i + 1 < argc; i += 2) {
      const std::string option = argv[i];
      if (option == "alter-after") {
        alter_after = std::strtoull(argv[i + 1], nullptr, 10);
      } else if (option == "seconds") {
        seconds = std::atoi(argv[i + 1]);
      } else {
        return usage();
      }
    }
    return play(argv[2], argv[3], argv[4], argv[5], std::strtoull(argv[6], nullptr, 10), alter_after, seconds);
  }
  return usage();
}
