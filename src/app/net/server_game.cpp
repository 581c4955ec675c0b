/*
 * Runs a game in lockstep: the server gathers one input per seat for a tick, steps its own host
 * with the full set and sends that same set to each playing member. Inputs wait in pending_turns
 * by tick, and next_tick is the first turn not yet sent. A seat is an index shared by seat_ids,
 * seats, last_input and the slots of each turn, so these keep the size they get at the start. New
 * inputs and departures both end in emit_turns, since either can complete a turn. Only
 * supervise_game ends a game, so references to it stay valid while turns go out.
 */
#include "app/net/server_game.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/config/app_switches.hpp"
#include "app/net/server.hpp"
#include "formats/oblr.hpp"
#include "formats/zstd_bytes.hpp"

namespace ruv::app::net {

namespace {

using Clock = std::chrono::steady_clock;

// The pointer is good until end_game resets the game.
ServerGame* running(ServerState& state) { return state.game ? &*state.game : nullptr; }

bool member_in_view(const LobbyView& view, uint32_t id) {
  return std::any_of(view.members.begin(), view.members.end(), [&](const Member& m) { return m.id == id; });
}

// A failed turn or snapshot send: the stream is shut down so that its reader ends and a later
// pass removes the member.
void send_or_shut(ServerState& state, NetConn& conn, const Msg& message, bool& sent) {
  // The member is not removed here, because emit_turns calls this while it walks state.conns.
  auto written = write_frame(conn, message);
  sent = written.ok();
  if (!sent) {
    server_say(state, "send to " + conn.label + ": " + written.error().message);
    conn.socket.shutdown();
  }
}


// The snapshot for the seats that asked, sent ahead of the turn of `tick`.
void send_snapshots(ServerState& state, ServerGame& game, uint64_t tick) {
  // Hash and snapshot are taken once and shared by the seats that asked. The host has not yet
  // stepped the tick, so a client that loads the snapshot can go on with the turn that follows it.
  const uint64_t hash = state.host->host_state_hash();
  const std::vector<uint8_t> bytes = state.host->host_snapshot();
  const std::vector<uint8_t> packed = formats::zstd_compress_pieces(bytes);
  msg::Snapshot snapshot{tick, hash, formats::encode_base64(packed)};
  const Msg message = std::move(snapshot);
  // Measures the base64 text that is sent, not the raw state, and rounds down to whole KiB.
  const size_t kib = std::get<msg::Snapshot>(message).data.size() / 1024;
  std::vector<uint8_t> requests;
  // The list is emptied before sending, so a seat whose send fails is not tried again at the next
  // turn.
  requests.swap(game.resync_requests);
  // Only a snapshot that went out counts and is reported as resynced: a seat whose member is gone,
  // or whose send failed (reported as such), was not resynced.
  for (uint8_t seat : requests) {
    MemberConn* member = member_conn(state, game.seat_ids[seat]);
    if (member == nullptr || member->conn.broken) continue;
    bool sent = false;
    send_or_shut(state, member->conn, message, sent);
    if (!sent) continue;
    game.resyncs += 1;
    server_say(state, "seat " + std::to_string(seat) + " resynced at tick " + std::to_string(tick) + " (" +
                          std::to_string(kib) + " KiB)");
  }
}

// The turn of next_tick when every seat's slot is filled; none otherwise.
std::optional<std::vector<formats::PortInput>> complete_turn(ServerGame& game) {
  const uint64_t t = game.next_tick;
  auto at = game.pending_turns.find(t);
  // Without any input for this tick there is no entry and no turn, even if each seat has left.
  // This is what stops emit_turns from producing turns for ever once nobody plays.
  if (at == game.pending_turns.end()) return std::nullopt;
  std::vector<std::optional<formats::PortInput>>& slots = at->second;
  for (size_t s = 0; s < game.seats.size(); ++s) {
    const ServerSeat& seat = game.seats[s];
    // Only a seat that has left and has no input in this slot is filled in; a playing seat's empty
    // slot stays empty and holds the turn back.
    if (seat.state == SeatState::playing || seat.left_tick > t || slots[s]) continue;
    formats::PortInput neutral;
    // The flag is set for a single turn: a seat banished at tick 120 gets it in turn 120 and a
    // plain neutral input from 121 on. One that left after the victory never gets it.
    neutral.suicide = t == seat.left_tick && seat.state == SeatState::left_banished;
    slots[s] = neutral;
  }
  if (std::any_of(slots.begin(), slots.end(), [](const auto& slot) { return !slot.has_value(); })) return std::nullopt;
  std::vector<formats::PortInput> inputs;
  inputs.reserve(slots.size());
  for (auto& slot : slots) inputs.push_back(std::move(*slot));
  // The inputs have been moved out by now, and erasing the entry ends the life of `slots`.
  game.pending_turns.erase(at);
  // From here on an input for the finished tick counts as late in server_game_input.
  game.next_tick = t + 1;
  return inputs;
}

// Needs a running game. The reset comes last because `game` refers into the state. Raising
// lobby_changed brings the members their lobby views again.
void end_game(ServerState& state) {
  ServerGame& game = *state.game;
  server_say(state, "game over after " + std::to_string(game.next_tick) + " ticks, " +
                        std::to_string(game.hash_checks) + " hash checks stamped, " + std::to_string(game.resyncs) +
                        " resyncs");
  state.host->host_unload();
  lobby_game_ends(state.lobby);
  state.lobby_changed = true;
  state.game.reset();
}

}  // namespace

// Zeros pad the value to 16 digits: 255 gives 00000000000000ff. The buffer has room for these and
// the terminator.
std::string hex16(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The seat is the member's position in seat_ids. Ids stay there after a seat is dropped, so a
// result does not mean that the member still plays; callers check the seat's state.
std::optional<uint8_t> seat_of_member(const ServerState& state, uint32_t member) {
  if (!state.game) return std::nullopt;
  const auto& ids = state.game->seat_ids;
  auto at = std::find(ids.begin(), ids.end(), member);
  if (at == ids.end()) return std::nullopt;
  return static_cast<uint8_t>(at - ids.begin());
}

size_t playing_seats(const ServerState& state) {
  if (!state.game) return 0;
  const auto& seats = state.game->seats;
  return static_cast<size_t>(
      std::count_if(seats.begin(), seats.end(), [](const ServerSeat& s) { return s.state == SeatState::playing; }));
}

void server_start_game(ServerState& state) {
  if (state.game) return;
  // The view is taken once and used throughout, so the host, the start messages and the seat table
  // describe the same members in the same order.
  const LobbyView view = lobby_view_for(state.lobby, 0);
  if (!lobby_can_start(view)) return;
  HostStartRequest request;
  for (const Member& m : view.members) {
    // Seats follow the order of the view, not the wizard numbers: members with wizards 2 and 0
    // give {2, 0}, so seat 0 plays wizard 2.
    request.seats.push_back(m.wizard);
    request.names.push_back(m.name);
    request.models.push_back(m.models);
  }
  request.level = view.level;
  request.rules = view.rules;
  request.ai = view.ai;
  // The host loads the level before anyone is told to start. If it cannot, the members get a
  // notice and the lobby stays as it was.
  if (auto started = state.host->host_start_level(request); !started) {
    const std::string text = net_context("the server could not start the game", started.error().message);
    server_say(state, text);
    for (MemberConn& member : state.conns) (void)write_frame(member.conn, msg::Notice{text});
    return;
  }
  std::vector<std::pair<uint32_t, std::string>> failed;
  for (MemberConn& member : state.conns) {
    if (!member_in_view(view, member.id)) continue;
    msg::Start start;
    start.seats = request.seats;
    start.names = request.names;
    start.models = request.models;
    start.ai = request.ai;
    for (size_t k = 0; k < view.members.size(); ++k) {
      // Tells the client which seat is its own, as an index into the lists of the same message.
      if (view.members[k].id == member.id) start.local = static_cast<uint8_t>(k);
    }
    start.level = request.level;
    start.rules = request.rules;
    if (auto sent = write_frame(member.conn, std::move(start)); !sent) {
      failed.emplace_back(member.id, member.conn.label + ": " + sent.error().message);
    }
  }
  server_say(state,
             "the game begins \u2014 " + std::to_string(view.members.size()) + " players, level " + view.level);
  ServerGame game;
  for (const Member& m : view.members) game.seat_ids.push_back(m.id);
  game.seats.assign(view.members.size(), ServerSeat{});
  // The wait for input is counted from the start of the game, so a seat that has sent nothing yet
  // is not late at once.
  game.last_input.assign(view.members.size(), state.now());
  state.game = std::move(game);
  lobby_game_starts(state.lobby);
  // Removal waits until the game is installed, so that remove_member finds the seat and drops it.
  // Otherwise the game would wait for a player who never got the start.
  for (const auto& [id, text] : failed) remove_member(state, id, text);
}

// Input from a member without a playing seat is ignored without penalty, as it may have been on
// its way when the game ended or the seat was dropped.
void server_game_input(ServerState& state, uint32_t sender, uint64_t tick, const formats::PortInput& input) {
  ServerGame* game = running(state);
  const auto seat = seat_of_member(state, sender);
  if (game == nullptr || !seat || game->seats[*seat].state != SeatState::playing) return;
  if (tick < game->next_tick) {
    remove_member(state, sender, "input for tick " + std::to_string(tick) + " arrived after its turn");
    return;
  }
  // The check above guarantees that this unsigned difference does not wrap. The limit bounds how
  // many future turns pending_turns can hold: from next_tick up to next_tick + kMaxInputLead - 1.
  if (tick - game->next_tick >= kMaxInputLead) {
    remove_member(state, sender, "input for tick " + std::to_string(tick) + " is too far ahead");
    return;
  }
  game->last_input[*seat] = state.now();
  auto& slots = game->pending_turns[tick];
  // The lookup creates an empty entry for a tick seen for the first time; it gets one slot per
  // seat before it is indexed.
  if (slots.empty()) slots.resize(game->seats.size());
  // A second input for the same tick replaces the first as long as the turn has not been sent.
  slots[*seat] = input;
  emit_turns(state);
}

void server_game_leave(ServerState& state, uint32_t sender) {
  const auto seat = seat_of_member(state, sender);
  if (!seat) return;
  drop_seat(state, *seat, "left the game");
  // The member no longer plays, so the next broadcast includes it and brings it back to the lobby.
  state.lobby_changed = true;
}

void server_game_resync(ServerState& state, uint32_t sender, uint64_t tick) {
  ServerGame* game = running(state);
  const auto seat = seat_of_member(state, sender);
  if (game == nullptr || !seat || game->seats[*seat].state != SeatState::playing) return;
  auto& requests = game->resync_requests;
  // A seat is queued once however often it asks. The snapshot goes out with the next complete turn
  // and shows the state of that moment; the tick in the request is only logged.
  if (std::find(requests.begin(), requests.end(), *seat) == requests.end()) requests.push_back(*seat);
  server_say(state, "seat " + std::to_string(*seat) + " desynced at tick " + std::to_string(tick) +
                        " \u2014 resync asked");
}

// A seat that is not playing is left alone, so dropping it twice has no effect and its first
// reason stands.
void drop_seat(ServerState& state, uint8_t seat, std::string_view why) {
  ServerGame* game = running(state);
  if (game == nullptr || seat >= game->seats.size() || game->seats[seat].state != SeatState::playing) return;
  const uint64_t t = game->next_tick;
  // Leaving before the victory banishes the seat; leaving afterwards only ends its input.
  const bool banished = !game->victory;
  game->seats[seat] = ServerSeat{banished ? SeatState::left_banished : SeatState::left_after_victory, t};
  if (banished) game->left_at[t].push_back(seat);
  // Inputs the seat sent ahead are withdrawn so that complete_turn replaces them with neutral
  // ones. With next_tick at 50 and inputs stored up to 53, the slots of 50 to 53 are cleared;
  // otherwise the departed player would act on.
  for (auto at = game->pending_turns.lower_bound(t); at != game->pending_turns.end(); ++at) at->second[seat].reset();
  if (banished) {
    server_say(state, "seat " + std::to_string(seat) + " left (" + std::string(why) + ") \u2014 banished at tick " +
                          std::to_string(t));
  }
  // The missing input of this seat may have been all that held the turn back, and the others
  // should not have to wait for another message to release it.
  emit_turns(state);
}

// Sends as many turns as are complete, since one late input can release several that were waiting
// behind it.
void emit_turns(ServerState& state) {
  ServerGame* game = running(state);
  if (game == nullptr) return;
  for (;;) {
    // Read before complete_turn, which moves next_tick on.
    const uint64_t t = game->next_tick;
    auto inputs = complete_turn(*game);
    if (!inputs) return;
    msg::Turn turn;
    turn.tick = t;
    turn.inputs = std::move(*inputs);
    if (t % kCheckInterval == 0) {
      // The hash describes the state before this turn is applied, so it must be taken ahead of
      // host_step.
      const uint64_t hash = state.host->host_state_hash();
      turn.check = std::make_pair(t, hash);
      game->hash_checks += 1;
      if (net_trace()) server_say(state, "tick " + std::to_string(t) + " hash " + hex16(hash));
    }
    if (!game->resync_requests.empty()) send_snapshots(state, *game, t);
    if (auto left = game->left_at.find(t); left != game->left_at.end()) {
      turn.left = std::move(left->second);
      game->left_at.erase(left);
    }
    turn.over = std::move(game->pending_over);
    // Moving from an optional leaves it holding a value, so without the reset the following turns
    // would carry an end of game as well.
    game->pending_over.reset();
    state.host->host_step(turn.inputs, turn.left);
    if (!game->victory) {
      if (auto text = state.host->host_victory_message()) {
        server_say(state, "the game is over \u2014 " + *text);
        game->victory = std::make_pair(*text, state.now());
        // The victory shows only after the host has stepped, so the text travels with the next
        // turn: a victory found after tick 300 is announced in turn 301.
        game->pending_over = *text;
      }
    }
    // The turn is given up only now, after the host has used its inputs. One message then serves
    // all receivers.
    const Msg message = std::move(turn);
    // A stream whose earlier write failed is already shut down and reported; its member goes in a
    // later pass, and until then its turns are not written again.
    for (MemberConn& member : state.conns) {
      const auto seat = seat_of_member(state, member.id);
      if (!seat || game->seats[*seat].state != SeatState::playing || member.conn.broken) continue;
      bool sent = false;
      send_or_shut(state, member.conn, message, sent);
    }
  }
}

// A seat is late in one of two ways: others have sent input for the next turn and this one has
// not, or nobody has sent any. The second gets four times the limit, since no single seat is then
// holding up the rest.
bool seat_input_timed_out(const ServerState& state, uint8_t seat) {
  if (!state.game || seat >= state.game->seats.size()) return false;
  const ServerGame& game = *state.game;
  if (game.seats[seat].state != SeatState::playing) return false;
  const auto waited = state.now() - game.last_input[seat];
  const auto limit = std::chrono::duration_cast<Clock::duration>(state.input_timeout);
  auto turn = game.pending_turns.find(game.next_tick);
  // Once someone's input is in, a seat whose slot is filled is never late, however long ago it was
  // sent; it is waiting for the others.
  if (turn != game.pending_turns.end()) return !turn->second[seat] && waited > limit;
  Clock::rep four = 0;
  // With the default of 30 s the longer limit is 120 s. The product is checked because signed
  // overflow is undefined; a limit too large to multiply ends the process with an error.
  if (__builtin_mul_overflow(limit.count(), Clock::rep{4}, &four)) {
    std::fputs("error: overflow when multiplying duration by scalar\n", stderr);
    std::abort();
  }
  return waited > Clock::duration(four);
}

void supervise_game(ServerState& state) {
  if (!state.game) return;
  // The late seats are all found before any is removed. Each removal can send turns and move
  // next_tick, which would change the verdict on the seats not yet looked at.
  std::vector<uint32_t> timed_out;
  for (size_t s = 0; s < state.game->seats.size(); ++s) {
    if (seat_input_timed_out(state, static_cast<uint8_t>(s))) timed_out.push_back(state.game->seat_ids[s]);
  }
  const std::string why =
      "no input for " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(state.input_timeout).count()) +
      " s";
  for (uint32_t id : timed_out) remove_member(state, id, why);
  if (!state.game) return;
  const ServerGame& game = *state.game;
  const bool anyone = playing_seats(state) > 0;
  // Before a victory this is true, so only the departure of the last player ends the game. After
  // one, the game also ends when kVictoryLinger has passed, even with players still seated.
  const bool lingering = !game.victory || state.now() - game.victory->second <= kVictoryLinger;
  if (!anyone || !lingering) end_game(state);
}

}  // namespace ruv::app::net
