/*
 * Runs a netplay game on the client in step with the server, tick by tick. net_session_tick drives
 * it: the pump sorts arrived messages into maps keyed by tick, local inputs go out ahead, and the
 * turn for next_tick is taken out and handed back for stepping. next_tick and input_tick bound
 * which turns are accepted, so an input must be sent before its turn can arrive. Hashes from both
 * sides meet in check_turn_hash, where a mismatch asks for a snapshot that a later tick loads
 * before hashing. Once ended is set it stays set, and the tick falls back to local play.
 */
#include "app/net/net_session.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "app/config/app_switches.hpp"
#include "formats/oblr.hpp"
#include "formats/zstd_bytes.hpp"
#include "platform/diag.hpp"
#include "sim/snapshot.hpp"
#include "sim/state_hash.hpp"

namespace ruv::app::net {

namespace {

void session_out(const std::string& line) { (void)platform::write_stdout(line + "\n"); }
void session_err(const std::string& line) { platform::write_stderr(line + "\n"); }

// False in the three states where the pump must not read: the network side ended, the server sent
// its lobby view, or the client was moved out. In the lobby case later messages stay on the
// connection for whoever gets the client from net_session_end.
bool network_live(const NetSession& session) {
  return !session.ended && !session.back_in_lobby && session.client;
}

// The network side ends over something the server sent: it is told why.
void end_with_bye(NetSession& session, std::string why) {
  // The goodbye goes out before the text is moved into ended on the next line.
  if (session.client) net_send_bye(session.client->conn, why);
  session.ended = std::move(why);
}

Result<std::vector<uint8_t>> decode_snapshot_data(const std::string& data) {
  auto packed = formats::decode_base64(data);
  if (!packed) return make_error(formats::to_string(packed.error()));
  // The cap bounds the decompressed size, since a short zstd stream can unpack to far more than
  // the message carried.
  return formats::zstd_decompress_capped(*packed, kMaxSnapshotBytes);
}

// Takes a turn into the maps; false when the network side ended over it.
bool store_turn(NetSession& session, msg::Turn& turn, bool& checked) {
  const uint64_t t = turn.tick;
  if (turn.inputs.size() != session.seat_count) {
    end_with_bye(session, "turn " + std::to_string(t) + " carries " + std::to_string(turn.inputs.size()) + " seats");
    return false;
  }
  // Only ticks not yet taken whose input was already sent are accepted: with next_tick 10 and
  // input_tick 14, ticks 10 to 13 pass while 9 and 14 end the network side. A gap is allowed, as
  // 12 may be stored before 11; net_take_turn then waits for 11.
  const bool in_window = t >= session.next_tick && t < session.input_tick;
  if (!in_window || (turn.check && turn.check->first != t)) {
    end_with_bye(session, "tick " + std::to_string(t) + " out of order");
    return false;
  }
  // The maps are touched only after both tests passed, so a refused turn leaves nothing behind.
  // left and over get an entry only when there is something to tell, which is why their readers
  // look the tick up instead of expecting it.
  if (!turn.left.empty()) session.left[t] = std::move(turn.left);
  if (turn.over) session.over[t] = std::move(*turn.over);
  session.turns[t] = std::move(turn.inputs);
  if (turn.check) {
    session.server_checks[turn.check->first] = turn.check->second;
    checked = true;
  }
  return true;
}

// Sizes the inputs to the given seat count, which the caller reads from the simulation and not
// from the start message. A seat without an input gets the default one and surplus inputs are
// dropped: 2 inputs for 4 seats leave seats 2 and 3 idle.
std::vector<sim::FlightInput> fitted_inputs(const std::vector<formats::PortInput>& inputs, uint8_t seats) {
  std::vector<sim::FlightInput> out(seats, formats::flight_input_from_port(formats::PortInput{}));
  for (size_t seat = 0; seat < std::min<size_t>(seats, inputs.size()); ++seat)
    out[seat] = formats::flight_input_from_port(inputs[seat]);
  return out;
}

}  // namespace

// Both tick counters start at 0, so the window for turns is empty until the first net_session_tick
// has sent its lead of inputs.
NetSession net_session_new(NetStart start) {
  NetSession session;
  session.client = std::move(start.client);
  session.rules = std::move(start.rules);
  session.seat_count = start.seats.size();
  return session;
}

void net_session_pump(NetSession& session) {
  if (!network_live(session)) return;
  NetClient& client = *session.client;
  // Checks are compared once, after the loop, however many turns arrived; that also covers turns
  // stored before a break.
  bool checked = false;
  for (;;) {
    RecvOutcome got = net_try_recv(client.conn);
    if (got.kind == RecvKind::empty) break;
    if (got.kind == RecvKind::closed) {
      session.ended = "connection lost: " + got.text;
      break;
    }
    Msg& message = got.message;
    if (auto* turn = std::get_if<msg::Turn>(&message)) {
      if (!store_turn(session, *turn, checked)) break;
    } else if (auto* snapshot = std::get_if<msg::Snapshot>(&message)) {
      Result<std::vector<uint8_t>> bytes = decode_snapshot_data(snapshot->data);
      if (!bytes) {
        end_with_bye(session, "resync snapshot: " + bytes.error().message);
        break;
      }
      // Held until net_session_tick takes the turn of the same tick; a newer snapshot replaces one
      // not yet used.
      session.snapshot = ResyncSnapshot{std::move(*bytes), snapshot->tick, snapshot->hash};
    } else if (auto* notice = std::get_if<msg::Notice>(&message)) {
      client.notices.push_back(std::move(notice->text));
      keep_latest_notices(client.notices);
    } else if (auto* lobby = std::get_if<msg::Lobby>(&message)) {
      client.view = std::move(lobby->view);
      // Reading stops here, so messages after the lobby view are left unread. Turns stored earlier
      // can still be taken, since net_session_tick looks for one even when this flag is set.
      session.back_in_lobby = true;
      break;
    } else if (auto* bye = std::get_if<msg::Bye>(&message)) {
      // The connection is marked closed by hand, and no goodbye is sent in return.
      client.conn.open = false;
      session.ended = "the server left (" + bye->why + ")";
      break;
    } else {
      end_with_bye(session, "unexpected " + debug_text(message));
      break;
    }
  }
  if (checked) check_turn_hash(session);
}

void net_session_send(NetSession& session, const Msg& message) {
  if (session.ended || !session.client) return;
  // A failed write ends the session without a goodbye, and callers learn of it only through ended.
  if (Status sent = write_frame(session.client->conn, message); !sent) session.ended = "send: " + sent.error().message;
}

std::optional<std::pair<uint64_t, std::vector<formats::PortInput>>> net_take_turn(NetSession& session) {
  auto found = session.turns.find(session.next_tick);
  if (found == session.turns.end()) return std::nullopt;
  // The inputs are moved out before the erase destroys the entry; the tick is copied, so
  // turn.first stays valid for the over lookup.
  std::pair<uint64_t, std::vector<formats::PortInput>> turn{found->first, std::move(found->second)};
  session.turns.erase(found);
  if (auto over = session.over.find(turn.first); over != session.over.end()) {
    session.game_over = std::move(over->second);
    session.over.erase(over);
  }
  // Advancing here shuts the window for this tick and makes room for one more local input on the
  // next call.
  ++session.next_tick;
  return turn;
}

void net_tick_hash_check(NetSession& session, uint64_t tick, const sim::SimSession& state) {
  // A pending resync suspends the checks, because the local state is already known to differ and a
  // new hash would tell nothing more. Tick 0 passes the interval test, so the starting state is
  // hashed too.
  if (tick % kCheckInterval != 0 || session.checks_stopped || session.resync_pending) return;
  const uint64_t h = sim::session_hash(state);
  if (net_trace()) session_out("net: tick " + std::to_string(tick) + " hash " + hex16(h));
  session.local_hashes[tick] = h;
  check_turn_hash(session);
  // A server check for an earlier tick can no longer come (it travels with its own turn).
  session.local_hashes.erase(session.local_hashes.begin(), session.local_hashes.lower_bound(tick));
}

void check_turn_hash(NetSession& session) {
  // Ticks are collected first because the loop below erases from both maps. They come in ascending
  // order, as std::map iterates: with 24 and 48 in common, handling 24 erases entries up to 24 and
  // leaves 48 for its own round. In another order operator[] could insert a zero hash for an
  // erased tick.
  std::vector<uint64_t> common;
  for (const auto& [tick, hash] : session.local_hashes)
    if (session.server_checks.count(tick)) common.push_back(tick);
  for (const uint64_t k : common) {
    const uint64_t here = session.local_hashes[k];
    const uint64_t there = session.server_checks[k];
    if (here == there) {
      ++session.agreed;
    } else if (!session.resync_pending && !session.checks_stopped) {
      ++session.desyncs;
      // From here a further mismatch in the same batch is dropped without a second request;
      // apply_resync_snapshot clears the flag.
      session.resync_pending = k;
      std::string text = "DESYNC at tick " + std::to_string(k) + ": server " + hex16(there) + ", here " + hex16(here) +
                         " — resyncing";
      session_err("net: " + text);
      session.notice = std::move(text);
      net_session_send(session, msg::Resync{k});
    }
    session.local_hashes.erase(session.local_hashes.begin(), session.local_hashes.upper_bound(k));
    session.server_checks.erase(session.server_checks.begin(), session.server_checks.upper_bound(k));
  }
}

// There are three ends: refused bytes return the reader's error, a wrong hash returns an error
// although the state is by then the restored one, and a matching hash returns the list of
// differences.
ResyncOutcome load_resync_snapshot(sim::SimSession& state, const ResyncSnapshot& snapshot) {
  // On success the restore leaves the session as it was in `before`.
  sim::SimSession before;
  if (sim::SnapshotStatus restored = sim::restore_framed_snapshot(state, snapshot.bytes, before); !restored)
    return make_error(sim::to_string(restored.error()));
  // Compared and printed before the hash test, so the diverged sections are reported even when
  // that test fails.
  std::vector<std::string> diffs = sim::diff_section_digests(before, state);
  std::string lines = "net: resync at tick " + std::to_string(snapshot.tick) + " — " + std::to_string(diffs.size()) +
                      " state sections had diverged:\n";
  for (const std::string& line : diffs) lines += "net:   " + line + "\n";
  platform::write_stderr(lines);
  const uint64_t restored_hash = sim::session_hash(state);
  if (restored_hash != snapshot.hash)
    return make_error("restored " + hex16(restored_hash) + ", the server's " + hex16(snapshot.hash) +
                      " (the snapshot misses state)");
  return diffs;
}

void apply_resync_snapshot(NetSession& session, uint64_t tick, const ResyncOutcome& outcome) {
  session.resync_pending.reset();
  // lower_bound keeps an entry for the tick itself: after a resync at 48, hashes up to 47 go while
  // the server's check for 48 stays, so the net_tick_hash_check that follows can compare the
  // restored state with it.
  session.local_hashes.erase(session.local_hashes.begin(), session.local_hashes.lower_bound(tick));
  session.server_checks.erase(session.server_checks.begin(), session.server_checks.lower_bound(tick));
  std::string text;
  if (outcome) {
    ++session.resyncs;
    const std::vector<std::string>& diffs = *outcome;
    std::string shown;
    // Names at most three sections and counts the rest: five sections a to e read as "a, b, c +2".
    for (size_t k = 0; k < std::min<size_t>(3, diffs.size()); ++k) shown += (k ? ", " : "") + diffs[k];
    if (diffs.size() > 3) shown += " +" + std::to_string(diffs.size() - 3);
    text = "resynced from the server at tick " + std::to_string(tick) + " (" + shown + ")";
  } else {
    // Further checks could only repeat the mismatch and request snapshot after snapshot, so they
    // stop for the rest of the session while the game itself goes on.
    session.checks_stopped = true;
    text = "RESYNC FAILED at tick " + std::to_string(tick) + ": " + outcome.error().message + " — hash checks stop";
  }
  session_err("net: " + text);
  session.notice = std::move(text);
}

void net_session_summary(const NetSession& session) {
  // next_tick doubles as the count because ticks start at 0: after ticks 0 to 99 were taken it is
  // 100.
  std::string line = "net: " + std::to_string(session.next_tick) + " ticks stepped, " +
                     std::to_string(session.agreed) + " hash checks agreed";
  if (session.desyncs != 0)
    line += " — " + std::to_string(session.desyncs) + " DESYNCS, " + std::to_string(session.resyncs) + " resynced";
  if (session.checks_stopped) line += " — UNHEALED";
  if (session.ended) line += " — ended: " + *session.ended;
  session_out(line);
}

std::optional<NetClient> net_session_end(NetSession session) {
  net_session_summary(session);
  if (session.ended || !session.client) return std::nullopt;
  if (!session.back_in_lobby) net_session_send(session, msg::Leave{});
  NetClient client = std::move(*session.client);
  session.client.reset();
  // A client that leaves early got no new lobby view from the pump, so the flag is set by hand;
  // after a lobby message the view is already the server's own.
  if (!session.back_in_lobby) client.view.playing = true;
  return client;
}

// Hands out at most one turn per call, however many are stored. The order is fixed: a due snapshot
// must be in place before the hash, and the hash is taken before the caller steps the tick, so it
// describes the state at the start of that tick.
NetTick net_session_tick(NetSession& session, sim::SimSession& state, sim::FnRef<formats::PortInput()> live,
                         uint8_t local_seat, std::chrono::steady_clock::time_point now) {
  NetTick out;
  net_session_pump(session);
  const uint8_t seats = sim::session_seat_count(state);
  // Once ended, turns still stored are left unused and the tick in the result stays 0.
  if (session.ended) {
    if (!session.frame.ended_shown) {
      session.frame.ended_shown = true;
      out.notices.push_back("netplay ended: " + *session.ended + " — the other vaskel idles");
    }
    out.kind = NetTick::Kind::alone;
    std::vector<formats::PortInput> inputs(seats);
    if (local_seat < seats) inputs[local_seat] = live();
    out.inputs = fitted_inputs(inputs, seats);
    return out;
  }
  if (!session.back_in_lobby) {
    // Tops the lead up to its limit. If the lead were 3, the first call would send default inputs
    // for ticks 0, 1 and 2 without asking `live`; after turn 0 is taken, the next call sends tick
    // 3 with a live input. With the lead full and no turn taken, nothing is sent.
    while (!session.ended && session.input_tick < session.next_tick + kMaxInputLead) {
      const formats::PortInput input = session.input_tick < kMaxInputLead ? formats::PortInput{} : live();
      net_session_send(session, msg::Input{session.input_tick, input});
      ++session.input_tick;
    }
  }
  std::optional<std::pair<uint64_t, std::vector<formats::PortInput>>> turn = net_take_turn(session);
  if (!turn) {
    out.kind = NetTick::Kind::wait;
    NetFrameState& frame = session.frame;
    // Kept from the first call that found no turn and cleared by the next turn, so the notice
    // appears at most once per wait.
    if (!frame.waiting_since) frame.waiting_since = now;
    // Once the host has ended the game no turn is coming: that wait is not one for another player.
    if (!frame.waiting_shown && !session.back_in_lobby && now - *frame.waiting_since > kWaitNoticeAfter) {
      frame.waiting_shown = true;
      out.notices.emplace_back("netplay: waiting for the other player…");
    }
    return out;
  }
  session.frame.waiting_since.reset();
  session.frame.waiting_shown = false;
  const uint64_t t = turn->first;
  if (session.snapshot && session.snapshot->tick == t) {
    const ResyncSnapshot snapshot = std::move(*session.snapshot);
    session.snapshot.reset();
    apply_resync_snapshot(session, t, load_resync_snapshot(state, snapshot));
    // Set even when the load reported an error, since a snapshot with the wrong hash has still
    // replaced the state.
    out.restored = true;
  }
  net_tick_hash_check(session, t, state);
  // A server check for a tick taken can no longer be compared (one for a tick that is no multiple
  // of 24, or one that came while checks were suspended or stopped).
  session.server_checks.erase(session.server_checks.begin(), session.server_checks.upper_bound(t));
  // Only the latest desync or resync text is held here; one not yet posted is overwritten, though
  // stderr has both.
  if (session.notice) {
    out.notices.push_back("netplay: " + *session.notice);
    session.notice.reset();
  }
  if (auto gone = session.left.find(t); gone != session.left.end()) {
    for (const uint8_t seat : gone->second)
      if (seat < seats) out.banished.push_back(seat);
    session.left.erase(gone);
  }
  out.kind = NetTick::Kind::inputs;
  out.tick = t;
  out.inputs = fitted_inputs(turn->second, seats);
  return out;
}

std::optional<std::string> net_take_game_over(NetSession& session) {
  // The exchange empties the optional; a plain move would leave it engaged with a moved-from
  // string, and the next call would report the end again.
  return std::exchange(session.game_over, std::nullopt);
}

}  // namespace ruv::app::net
