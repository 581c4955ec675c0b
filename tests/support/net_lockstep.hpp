#pragma once
// Players of one build in lockstep on 127.0.0.1 with the hosted server of this program and its
// game host: two headless joins, the second once the server has seated the first, and each
// player's own session of the level, laid over an App as the front end lays it and stepped with
// the server's turns, paced like a frame loop.
#include <chrono>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "app/config/config.hpp"
#include "app/net/client.hpp"
#include "app/net/hosted_server.hpp"
#include "app/net/net_session.hpp"
#include "formats/port_input.hpp"
#include "platform/result.hpp"
#include "sim/session.hpp"

namespace ruv::test {

// Full thrust and a weave, and a shot now and then: a seat's flight models show in a few ticks.
formats::PortInput lockstep_input(uint64_t k);

struct LockstepPlayer {
  app::net::NetSession net;
  sim::SimSession state;
  uint8_t local = 0;
  uint64_t live = 0;  // scripted inputs taken
  std::chrono::steady_clock::time_point next_at{};
  std::map<uint64_t, uint64_t> trail;  // the session's hash at every 24th tick, as the checks take it
};

// The player of a start under its own configuration with the start's rules, its level loaded from
// the working folder's baked tree. Errors: those of the rules and of the level load.
Result<LockstepPlayer> lockstep_player(app::net::NetStart start, const app::Config& own);

// Joins `first`, waits until the server counts it among its members (at most 60 s, or until that
// join has ended) and joins `second`: both starts, in that order. A first join the server had not
// seated in time gives "the server did not seat the first player within 60 s".
std::pair<Result<app::net::NetStart>, Result<app::net::NetStart>> join_in_order(const app::net::HostedServer& server,
                                                                                const app::net::HeadlessJoin& first,
                                                                                const app::net::HeadlessJoin& second);

// Steps each player, a tick at a time when its pace (6 ms a tick) allows and its turn is there,
// until every one has played `ticks` ticks, or the process (the server's thread and the players)
// has spent `cpu_limit` of CPU time, which a loaded machine does not shrink, or eight times that has
// passed.
void play_in_lockstep(const std::vector<LockstepPlayer*>& players, uint64_t ticks, std::chrono::seconds cpu_limit);

}  // namespace ruv::test
