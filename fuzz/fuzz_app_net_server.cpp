// The netplay server's passes under arbitrary scripts: connections that come and go, hellos
// right and wrong, every lobby action from any member, inputs for any tick, leaves and resyncs,
// raw frame bodies through the decoder, readers that end, peers that stop taking bytes, and the
// clock jumping by up to minutes. A fake game host counts the steps. After every pass the lobby
// and the running game must hold together, and everything the server wrote must decode.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/config/config.hpp"
#include "app/config/rules.hpp"
#include "app/net/server.hpp"
#include "support/fake_game_host.hpp"
#include "support/memory_conn.hpp"
#include "harness.hpp"

namespace fuzz_app_net_server {

namespace {

using namespace ruv::app::net;
using ruv::formats::JsonValue;

// A used-up input gives zeros instead of failing, so a pass begun on the last byte still
// completes.
struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
  // The first byte read is the highest, and missing ones count as 0: a lone last byte of 1 gives 1
  // shifted left by 56.
  uint64_t next64() {
    uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v = (v << 8) | next();
    return v;
  }
  // Raw bytes (for the decoder).
  std::string raw(size_t most) {
    // The length byte is taken before what is left is counted.
    const size_t want = next() % (most + 1);
    // The length is cut to what is left: with most at 8, a length byte of 20 asks for 2 bytes, and
    // gets 1 if only one remains.
    const size_t n = std::min<size_t>(want, size - std::min(size, at));
    std::string out(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return out;
  }
  // UTF-8 text, as every decoded message holds: ASCII (control characters included) and "é".
  std::string text(size_t most) {
    // Each byte from 0x80 up turns into the two bytes of "é", so the text can be twice as long as
    // most.
    std::string out;
    for (char c : raw(most)) out += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : std::string("\xc3\xa9");
    return out;
  }
  bool done() const { return at >= size; }
};

constexpr const char* kBuild = "0.1.0+00000000000000aa";
constexpr const char* kLevels[] = {"baked/vn1/level-001.obll", "baked/vn1/level-002.obll", "baked/vn2/level-003.obll",
                                   "level-004.obll", "/tmp/vn1/level-005.obll"};

// Holds the server's state against itself and against the fake host's record of steps. The lobby
// part applies after every pass, the rest only while a game runs; ids, filled from the members,
// serves both.
void check(const ServerState& s, const ruv::test::HostRecord& host) {
  const LobbyState& lobby = s.lobby;
  std::set<uint32_t> ids;
  for (const Member& m : lobby.members) {
    if (m.id == 0 || !ids.insert(m.id).second) std::abort();
  }
  if (s.conns.size() != lobby.members.size()) std::abort();
  for (const MemberConn& c : s.conns) {
    if (!ids.count(c.id)) std::abort();
  }
  if (lobby.admin.has_value() != !lobby.members.empty()) std::abort();
  if (lobby.admin && !ids.count(*lobby.admin)) std::abort();
  if (lobby.capacity < 2 || lobby.capacity > lobby.max_capacity || lobby.members.size() > lobby.max_capacity) {
    std::abort();
  }
  if (s.pending.size() > kMaxWaitingConnections) std::abort();
  // The lobby's flag and the game object must change within the same pass, never one without the
  // other.
  if (lobby.playing != s.game.has_value()) std::abort();
  if (!s.game) return;
  const ServerGame& g = *s.game;
  const size_t n = g.seats.size();
  // Seats, their member ids and their last inputs are parallel lists indexed by seat, so their
  // lengths must agree before the loops below index them.
  if (n < 2 || n > kWizardSlots || g.seat_ids.size() != n || g.last_input.size() != n) std::abort();
  // Ticks count from 0, so next_tick is also the number of steps run: at next_tick 5 the host must
  // have recorded exactly five.
  if (host.steps.size() != g.next_tick) std::abort();
  for (const auto& [tick, slots] : g.pending_turns) {
    // Waiting turns lie from next_tick up to, but not including, next_tick + kMaxInputLead. The
    // first test must come before the subtraction, which would wrap for an older tick.
    if (tick < g.next_tick || tick - g.next_tick >= kMaxInputLead || slots.size() != n) std::abort();
  }
  for (const auto& [tick, seats] : g.left_at) {
    // A leave still listed for a tick already run could no longer reach the host with that tick.
    if (tick < g.next_tick) std::abort();
    for (uint8_t seat : seats) {
      if (seat >= n || g.seats[seat].state != SeatState::left_banished) std::abort();
    }
  }
  std::set<uint8_t> asked;
  for (uint8_t seat : g.resync_requests) {
    if (seat >= n || !asked.insert(seat).second) std::abort();
  }
  for (size_t k = 0; k < n; ++k) {
    // A playing seat's member is still in the lobby.
    if (g.seats[k].state == SeatState::playing && !ids.count(g.seat_ids[k])) std::abort();
  }
  // A game without a playing seat must have ended by the time the pass is over.
  if (playing_seats(s) == 0) std::abort();
}

JsonValue rules_choice(uint8_t pick) {
  switch (pick % 4) {
    case 0: return ruv::app::session_rules_of(ruv::app::default_config());
    case 1: return JsonValue::object();
    case 2: return JsonValue(static_cast<uint64_t>(pick));
    default: return JsonValue{};
  }
}

JsonValue models_choice(uint8_t pick) {
  if (pick % 3 == 0) return ruv::app::control_models_to_json(ruv::app::default_config().controls.models);
  if (pick % 3 == 1) return JsonValue(static_cast<uint64_t>(pick));
  return JsonValue{};
}

// Builds one message from a kind byte and an argument byte, with more bytes read for some kinds.
// It looks at the server's current revision and tick, so that many messages land on or next to the
// values where the server's answer changes.
Msg action(Bytes& in, const ServerState& s) {
  const uint8_t kind = in.next();
  const uint8_t arg = in.next();
  const uint64_t next_tick = s.game ? s.game->next_tick : 0;
  switch (kind % 20) {
    case 0: return msg::Wizard{static_cast<uint8_t>(arg % 10)};
    // The remainders 0, 1 and 2 give the revision before the current one, the current one and the
    // one after.
    case 1: return msg::Agree{s.lobby.rev + (arg % 3) - 1};
    case 2: return msg::Withdraw{};
    case 3: return msg::Models{models_choice(arg)};
    case 4: return msg::SetLevel{kLevels[arg % 5]};
    case 5: return msg::SetAi{static_cast<uint8_t>(arg % 10)};
    case 6: return msg::SetRules{rules_choice(arg)};
    case 7: return msg::SetCapacity{static_cast<uint8_t>(arg % 10)};
    case 8: return msg::SetPassphrase{arg % 2 ? "pw" : ""};
    case 9: return msg::Kick{static_cast<uint32_t>(arg % 12)};
    case 10:
    case 11: return msg::Play{};
    case 12: return msg::Leave{};
    case 13: return msg::Resync{next_tick};
    case 14: return msg::Bye{in.text(8)};
    case 15: return msg::Turn{next_tick, {}, std::nullopt, {}, std::nullopt};
    // Kinds 16 to 19 all come here, so inputs take four of the twenty kinds.
    default: {
      // Most inputs are for the next few ticks; some are late or far.
      uint64_t tick = next_tick + arg % 4;
      // From 250 up the tick is any 64-bit number; 240 to 249 give the tick just run. At next_tick
      // 7, an argument of 241 gives 6; at 0 there is no earlier tick, so it stays at 0 + 1.
      if (arg >= 250) tick = in.next64();
      if (arg >= 240 && arg < 250 && next_tick > 0) tick = next_tick - 1;
      ruv::formats::PortInput input;
      input.stick_x = static_cast<int16_t>(arg);
      return msg::Input{tick, input};
    }
  }
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  Bytes in{data, size};
  // The record is shared with the fake host that moves into the server, which is how check can
  // still read the steps.
  auto host = std::make_shared<ruv::test::HostRecord>();
  host->seat_masks["baked/vn1/level-002.obll"] = in.next();
  if (in.next() % 4 == 0) host->victory_after = in.next();
  if (in.next() % 8 == 0) host->start_error = "no level";
  ServerOptions options;
  options.build = kBuild;
  options.level = kLevels[0];
  options.passphrase = in.next() % 2 ? "pw" : "";
  options.admin_key = "key";
  ServerState s = server_state_new(ruv::platform::TcpListener(), options, std::make_unique<ruv::test::FakeHost>(host));
  // The real clock is read once; after that time moves only through offset, so how long a run
  // takes does not change what it does.
  const auto t0 = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration offset{};
  s.now = [&] { return t0 + offset; };
  // Names and texts from peers may hold control characters, and none of them may reach a log line,
  // where a line break would pass for a new entry.
  s.log = [](const std::string& line) {
    for (char c : line) {
      if (static_cast<unsigned char>(c) < 0x20) std::abort();
    }
  };
  std::vector<ruv::test::MemoryPeer> peers;
  for (int steps = 0; steps < 400 && !in.done(); ++steps) {
    const uint8_t op = in.next();
    // This pointer is good for the present step only, since adding a peer may move the whole
    // vector. Peers that ended or closed stay in the list, so later steps can pick them again.
    ruv::test::MemoryPeer* peer = peers.empty() ? nullptr : &peers[in.next() % peers.size()];
    switch (op % 12) {
      case 0:
        if (peers.size() < 40) {
          auto [conn, p] = ruv::test::memory_conn("peer" + std::to_string(peers.size()));
          server_take_connection(s, std::move(conn));
          peers.push_back(std::move(p));
        }
        break;
      case 1:
      case 2:
        if (peer) {
          // One byte picks the faults: 0 gives another protocol, 1 another build, 2 a passphrase
          // in the wrong case, 3 the admin key and 5 a game, while 4 is a plain hello.
          msg::Hello h;
          const uint8_t how = in.next();
          h.protocol = how % 16 == 0 ? 6 : kProtocolVersion;
          h.build = how % 16 == 1 ? "other" : kBuild;
          h.passphrase = how % 4 == 2 ? "PW" : "pw";
          h.name = in.text(70);
          if (how % 8 == 3) h.admin_key = "key";
          if (how % 16 == 5) h.game = ruv::sim::GameId::vn2;
          ruv::test::peer_send(*peer, h);
        }
        break;
      case 3:
      case 4:
      case 5:
      case 6:
        if (peer) ruv::test::peer_send(*peer, action(in, s));
        break;
      case 7:
        if (peer) {
          // Bytes that decode are sent as a message; those that don't end the peer with the
          // decoder's error as the reason.
          auto message = decode_msg(in.raw(200));
          if (message) {
            ruv::test::peer_send(*peer, std::move(*message));
          } else {
            ruv::test::peer_end(*peer, message.error().message);
          }
        }
        break;
      case 8:
        if (peer) ruv::test::peer_end(*peer, "failed to fill whole buffer");
        break;
      case 9:
        if (peer) ruv::test::peer_close(*peer);
        break;
      case 10: {
        // The steps add up and the clock never runs backwards: two picks of 10000 move it on by
        // twenty seconds.
        static constexpr std::chrono::milliseconds kSteps[] = {
            std::chrono::milliseconds(1), std::chrono::milliseconds(1000), std::chrono::milliseconds(10000),
            std::chrono::milliseconds(10001), std::chrono::milliseconds(30001), std::chrono::milliseconds(120001)};
        offset += kSteps[in.next() % 6];
        break;
      }
      // Remainder 11 adds nothing, so the pass below runs on what is already there.
      default:
        break;
    }
    server_loop(s);
    check(s, *host);
    // Reading every peer after every pass would cost more than the passes.
    if (steps % 16 != 15 && !in.done()) continue;
    for (ruv::test::MemoryPeer& p : peers) {
      for (const Msg& m : ruv::test::peer_read(p)) {
        const auto* notice = std::get_if<msg::Notice>(&m);
        if (notice && notice->text.rfind("undecodable frame: ", 0) == 0) {
          std::fprintf(stderr, "%s\n", notice->text.c_str());
          std::abort();
        }
      }
    }
  }
  // The state is dropped while t0 and offset, which its clock refers to, still exist.
  drop_server_state(s);
  return 0;
}

}  // namespace fuzz_app_net_server
