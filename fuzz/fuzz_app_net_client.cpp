// The netplay client under whatever a server may send: frame bodies through the decoder into the
// lobby poll and, once a start was taken, into the game's pump and its per-tick exchange; turns
// for any tick; snapshots as raw text, as zstd of raw bytes, and as a small session's framed
// snapshot with bytes overwritten (restored into a running session of the same shape); readers
// that end. Nothing may abort, and what the session keeps must stay bounded.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/net/net_session.hpp"
#include "formats/oblr.hpp"
#include "formats/zstd_bytes.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/snapshot.hpp"
#include "sim/state_hash.hpp"
#include "support/memory_conn.hpp"
#include "support/snapshot_sessions.hpp"
#include "harness.hpp"

namespace fuzz_app_net_client {

namespace {

using namespace ruv::app::net;
using ruv::formats::PortInput;

struct Script {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
  std::string raw(size_t most) {
    // The length byte is taken before what is left is counted.
    const size_t want = next() % (most + 1);
    const size_t n = std::min<size_t>(want, size - std::min(size, at));
    std::string out(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return out;
  }
  bool done() const { return at >= size; }
};

// The running session snapshots restore into: "flat" (free flight, a few hundred bytes) and
// "vn1" (a first-game level of two seats and a pool of 160).
struct Seed {
  ruv::sim::SimSession session;
  std::vector<uint8_t> snapshot;  // of the session after a few ticks
  uint64_t hash = 0;
};
Seed make_seed(const char* kind) {
  Seed seed{ruv::test::snapshot_kind_session(kind), {}, 0};
  ruv::sim::SimSession later = seed.session;
  for (uint64_t t = 0; t < 5; ++t) ruv::sim::session_step(later, ruv::test::snapshot_inputs(later, 7, t));
  seed.snapshot = ruv::sim::write_framed_snapshot(later);
  seed.hash = ruv::sim::session_hash(later);
  return seed;
}
const Seed& seed(uint8_t which) {
  static const Seed flat = make_seed("flat");
  static const Seed vn1 = make_seed("vn1");
  return which % 2 ? vn1 : flat;
}

msg::Start start_of(Script& s) {
  msg::Start start;
  const size_t seats = 1 + s.next() % 3;
  for (size_t k = 0; k < seats; ++k) start.seats.push_back(static_cast<uint8_t>(k));
  start.names.resize(seats);
  start.models.resize(seats);
  start.local = static_cast<uint8_t>(s.next() % seats);
  start.level = "baked/vn1/level-000.obll";
  return start;
}

msg::Snapshot snapshot_of(Script& s, const Seed& base, uint64_t near_tick) {
  msg::Snapshot snap;
  snap.tick = near_tick + s.next() % 4;
  snap.hash = base.hash;
  switch (s.next() % 4) {
    case 0:
      snap.data = s.raw(64);
      break;
    case 1: {
      const std::string bytes = s.raw(64);
      snap.data = ruv::formats::encode_base64(ruv::formats::zstd_compress_bytes(
          std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
      break;
    }
    default: {
      // Kept between runs: a fresh copy of the seed's snapshot per run costs its page faults.
      static std::vector<uint8_t> bytes;
      bytes = base.snapshot;
      const size_t edits = s.next() % 8;
      for (size_t k = 0; k < edits && !bytes.empty(); ++k) {
        const size_t at = (static_cast<size_t>(s.next()) << 8 | s.next()) % bytes.size();
        bytes[at] = s.next();
      }
      if (s.next() % 4 == 0) bytes.resize(bytes.size() - std::min<size_t>(bytes.size(), s.next()));
      snap.data = ruv::formats::encode_base64(ruv::formats::zstd_compress_bytes(bytes));
      break;
    }
  }
  return snap;
}

void check(const NetSession& session) {
  if (session.turns.size() > kMaxInputLead || session.server_checks.size() > kMaxInputLead) std::abort();
  if (session.left.size() > kMaxInputLead || session.over.size() > kMaxInputLead) std::abort();
  if (session.local_hashes.size() > 1) std::abort();
  if (session.client && session.client->notices.size() > kMaxNotices) std::abort();
  if (session.next_tick > session.input_tick) std::abort();
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  Script s{data, size};
  const uint8_t kind = s.next() % 2;
  const Seed& base = seed(kind);
  auto [conn, peer] = ruv::test::memory_conn("server");
  NetClient client;
  client.conn = std::move(conn);
  std::optional<NetSession> session;
  // Assigned over the kept session of the seed's kind, whose buffers are reused (a fresh copy per
  // input costs most of the run; one kept session for both kinds makes an input that switches
  // kind allocate more than it frees, which the fuzzer reruns as a suspected leak).
  static ruv::sim::SimSession kept[2];
  ruv::sim::SimSession& state = kept[kind];
  state = base.session;
  auto now = std::chrono::steady_clock::time_point{};
  for (int ops = 0; ops < 200 && !s.done(); ++ops) {
    const uint64_t near = session ? session->next_tick : 0;
    switch (s.next() % 8) {
      case 0:
        if (auto decoded = decode_msg(s.raw(200))) ruv::test::peer_send(peer, std::move(*decoded));
        break;
      case 1:
        ruv::test::peer_send(peer, start_of(s));
        break;
      case 2: {
        msg::Turn turn;
        turn.tick = near + s.next() % 6;
        turn.inputs.resize(s.next() % 4);
        const uint8_t flags = s.next();
        if (flags & 1) turn.check = std::pair{turn.tick + (flags & 2 ? 1 : 0), uint64_t{s.next()}};
        if (flags & 4) turn.left = {static_cast<uint8_t>(s.next() % 4)};
        if (flags & 8) turn.over = "over";
        ruv::test::peer_send(peer, std::move(turn));
        break;
      }
      case 3:
        ruv::test::peer_send(peer, snapshot_of(s, base, near));
        break;
      case 4:
        if (s.next() % 8 == 0) ruv::test::peer_end(peer, "ended");
        break;
      default: {
        now += std::chrono::milliseconds(s.next() * 10);
        if (!session) {
          lobby_poll(client);
          if (client.notices.size() > kMaxNotices) std::abort();
          const ruv::sim::GameId game = client.view.game;
          if (std::optional<NetStart> start = net_client_into_game(client)) {
            if (check_start(msg::Start{start->seats, start->names, start->models, start->ai, start->local,
                                       start->level, start->rules},
                            game)) {
              session = net_session_new(std::move(*start));
            } else {
              std::abort();  // a start that fails the check was let through
            }
          }
          break;
        }
        const NetTick tick = net_session_tick(*session, state, [] { return PortInput{}; }, 0, now);
        if (tick.kind != NetTick::Kind::wait) {
          if (state.world)
            for (uint8_t seat : tick.banished) ruv::sim::banish_seat(*state.world, seat);
          ruv::sim::session_step(state, tick.inputs);
        }
        check(*session);
        break;
      }
    }
  }
  if (session) (void)net_session_end(std::move(*session));
  // Back to the seed's shape, so that what a restore added is not counted as this run's leak.
  state = base.session;
  return 0;
}

}  // namespace fuzz_app_net_client
