/*
 * Takes the joining side of a network game from the TCP connection through the lobby to the start.
 * connect_to_server yields a client only once a lobby view has answered its hello; lobby_poll then
 * folds incoming messages into that client, while the small lobby functions send requests without
 * waiting for a reply. A checked start rests in client.start until net_client_into_game moves it
 * out along with the connection. Once client.error is set, polling and sending do nothing.
 * join_headless drives the whole sequence, and the connect thread functions move the blocking
 * connection step off the caller's thread.
 */
#include "app/net/client.hpp"

#include <algorithm>
#include <bitset>
#include <set>
#include <thread>
#include <tuple>
#include <utility>
#include <variant>

#include "app/config/level_paths.hpp"
#include "app/net/server.hpp"
#include "platform/diag.hpp"
#include "platform/tcp.hpp"

namespace ruv::app::net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kRetryPause{250};
constexpr std::chrono::milliseconds kPollPause{5};

// Without a caller's clock this is the steady clock, which wall time changes cannot move. A
// supplied clock governs the deadlines only; the pauses between tries still sleep in real time.
Clock::time_point now_of(const NetClock& clock) { return clock ? clock() : Clock::now(); }

void say_out(const std::string& line) { (void)platform::write_stdout(line + "\n"); }

// Closes the client over a message it should not have been sent, telling the server why.
void close_with_bye(NetClient& client, std::string why) {
  net_send_bye(client.conn, why);
  client.error = std::move(why);
}

}  // namespace

// Erases from the front, so the oldest notices go: two over the limit drops the first two. The
// size test also keeps the unsigned subtraction from wrapping.
void keep_latest_notices(std::vector<std::string>& notices) {
  if (notices.size() > kMaxNotices)
    notices.erase(notices.begin(), notices.begin() + static_cast<std::ptrdiff_t>(notices.size() - kMaxNotices));
}

Result<NetClient> connect_to_server(const ConnectRequest& request) {
  const Clock::time_point deadline_at = now_of(request.now) + request.deadline;
  platform::TcpStream stream;
  for (bool first = true;; first = false) {
    Result<platform::TcpStream> opened = platform::TcpStream::connect(request.address);
    if (opened) {
      stream = std::move(*opened);
      break;
    }
    // Tested only after a failed try, so even a zero deadline gets one attempt.
    if (now_of(request.now) >= deadline_at)
      return make_error("net: connect " + request.address + ": " + opened.error().message);
    if (first) say_out("net: waiting for a server at " + request.address + " (" + opened.error().message + ")");
    std::this_thread::sleep_for(kRetryPause);
  }

  NetClient client;
  client.conn = spawn_net_reader(std::move(stream), request.address, NetLimits{});
  msg::Hello hello;
  hello.protocol = kProtocolVersion;
  hello.build = request.build;
  hello.passphrase = request.passphrase;
  hello.name = request.name;
  hello.game = request.game;
  hello.admin_key = request.admin_key;
  for (const std::string& entry : request.switches) hello.switches += (hello.switches.empty() ? "" : " ") + entry;
  if (Status sent = write_frame(client.conn, hello); !sent)
    return make_error("net: " + request.address + ": " + sent.error().message);

  // The answer has its own time limit, counted from after the hello was written, so a long wait
  // for the server to appear does not shorten it.
  const Clock::time_point answer_by = now_of(request.now) + kAnswerTimeout;
  for (;;) {
    RecvOutcome got = net_try_recv(client.conn);
    if (got.kind == RecvKind::empty) {
      if (now_of(request.now) >= answer_by) return make_error("net: " + request.address + ": no answer from the server");
      std::this_thread::sleep_for(kPollPause);
      continue;
    }
    if (got.kind == RecvKind::closed) return make_error("net: " + request.address + ": " + got.text);
    if (auto* lobby = std::get_if<msg::Lobby>(&got.message)) {
      client.view = std::move(lobby->view);
      return client;
    }
    if (auto* refuse = std::get_if<msg::Refuse>(&got.message))
      return make_error("net: the server refused: " + refuse->why);
    // A bye ends in the same error as any other unexpected answer; the connection is just marked
    // as no longer open first.
    if (std::holds_alternative<msg::Bye>(got.message)) client.conn.open = false;
    return make_error("net: expected the lobby, got " + debug_text(got.message));
  }
}

void lobby_poll(NetClient& client) {
  // Stops as soon as a start is stored, leaving whatever follows it unread for the code that takes
  // over the connection.
  while (!client.error && !client.start) {
    RecvOutcome got = net_try_recv(client.conn);
    if (got.kind == RecvKind::empty) return;
    if (got.kind == RecvKind::closed) {
      client.error = std::move(got.text);
      return;
    }
    Msg& message = got.message;
    if (auto* lobby = std::get_if<msg::Lobby>(&message)) {
      client.view = std::move(lobby->view);
    } else if (auto* notice = std::get_if<msg::Notice>(&message)) {
      client.notices.push_back(std::move(notice->text));
      keep_latest_notices(client.notices);
    } else if (auto* start = std::get_if<msg::Start>(&message)) {
      // Judged against the game in the latest lobby view. Later code indexes seats with the
      // start's own numbers, so a bad one must not be stored.
      if (Status checked = check_start(*start, client.view.game); !checked) {
        close_with_bye(client, "bad start: " + checked.error().message);
        return;
      }
      client.start = std::move(*start);
    } else if (std::holds_alternative<msg::Turn>(message)) {
      // A turn of a game this client is not in.
    } else if (auto* bye = std::get_if<msg::Bye>(&message)) {
      // The server has already left, so no bye goes back, unlike in close_with_bye.
      client.conn.open = false;
      client.error = std::move(bye->why);
    } else {
      close_with_bye(client, "the server sent " + debug_text(message));
    }
  }
}

// A failed write is kept in client.error instead of being returned, so callers must look there.
// The first error stays, since later sends return at once.
void net_client_send(NetClient& client, const Msg& message) {
  if (client.error) return;
  if (Status sent = write_frame(client.conn, message); !sent) client.error = sent.error().message;
}

void lobby_send_models(NetClient& client, const formats::JsonValue& models) {
  // Unchanged models are not sent again; the first call has nothing to compare with and sends.
  if (client.sent_models && formats::json_same(*client.sent_models, models)) return;
  net_client_send(client, msg::Models{models});
  client.sent_models = models;
}

void lobby_pick_wizard(NetClient& client, uint8_t slot) { net_client_send(client, msg::Wizard{slot}); }
// Names the revision last seen here, so the agreement is tied to that view and not to a newer one.
void lobby_agree(NetClient& client) { net_client_send(client, msg::Agree{client.view.rev}); }
void lobby_set_capacity(NetClient& client, uint32_t capacity) {
  // Limited before the narrowing cast, as a capacity of 300 would otherwise wrap to 44.
  net_client_send(client, msg::SetCapacity{static_cast<uint8_t>(std::min<uint32_t>(capacity, kLobbyMaxCapacity))});
}
void lobby_set_passphrase(NetClient& client, std::string passphrase) {
  net_client_send(client, msg::SetPassphrase{std::move(passphrase)});
}
void lobby_kick(NetClient& client, uint32_t member) { net_client_send(client, msg::Kick{member}); }
void lobby_set_ai(NetClient& client, uint8_t ai) { net_client_send(client, msg::SetAi{ai}); }
void lobby_set_level(NetClient& client, std::string level) { net_client_send(client, msg::SetLevel{std::move(level)}); }
void lobby_set_rules(NetClient& client, formats::JsonValue rules) {
  net_client_send(client, msg::SetRules{std::move(rules)});
}

// Gives nothing until lobby_poll has stored a start. On success the passed client is moved from,
// and the connection lives on in the result's client.
std::optional<NetStart> net_client_into_game(NetClient& client) {
  if (!client.start) return std::nullopt;
  msg::Start start = std::move(*client.start);
  // A moved-from optional still holds a value, so without this reset the client inside the result
  // would seem to have another start waiting.
  client.start.reset();
  NetStart out;
  out.seats = std::move(start.seats);
  out.names = std::move(start.names);
  out.models = std::move(start.models);
  out.level = std::move(start.level);
  out.rules = std::move(start.rules);
  out.ai = start.ai;
  out.local = start.local;
  out.client = std::move(client);
  return out;
}

Status check_start_level(std::string_view level, sim::GameId game) {
  if (is_baked_level_text(level, game)) return {};
  return make_error("level " + escape_controls(level) + " is not a baked level of " + std::string(game_title(game)));
}

// The seat count is checked first because the later checks build on it.
Status check_start(const msg::Start& start, sim::GameId game) {
  const size_t seats = start.seats.size();
  if (seats < 1 || seats > kWizardSlots) return make_error(std::to_string(seats) + " seats (1 to 8)");
  std::bitset<kWizardSlots> taken;
  for (const uint8_t slot : start.seats) {
    if (slot >= kWizardSlots) return make_error("wizard slot " + std::to_string(slot) + " (0 to 7)");
    // The range check above must come first, as bitset::test throws for a position outside the
    // set.
    if (taken.test(slot)) return make_error("wizard slot " + std::to_string(slot) + " twice");
    taken.set(slot);
  }
  if (start.names.size() != seats)
    return make_error(std::to_string(start.names.size()) + " names for " + std::to_string(seats) + " seats");
  if (start.models.size() != seats)
    return make_error(std::to_string(start.models.size()) + " control models for " + std::to_string(seats) + " seats");
  if (start.local >= seats)
    return make_error("local seat " + std::to_string(start.local) + " of " + std::to_string(seats) + " seats");
  // Seats and computer wizards share the eight slots: three seats leave room for at most five. The
  // subtraction cannot wrap, since the seat count was limited above.
  if (start.ai > kWizardSlots - seats)
    return make_error(std::to_string(start.ai) + " computer wizards beside " + std::to_string(seats) + " seats");
  return check_start_level(start.level, game);
}

Result<NetStart> join_headless(const HeadlessJoin& join) {
  ConnectRequest request;
  request.address = join.address;
  request.passphrase = join.passphrase;
  request.game = join.game;
  request.build = join.build;
  request.admin_key = join.admin_key;
  request.switches = join.switches;
  request.deadline = kHeadlessConnectDeadline;
  request.now = join.now;
  Result<NetClient> connected = connect_to_server(request);
  if (!connected) return connected.error();
  NetClient& client = *connected;

  lobby_send_models(client, join.models);
  const auto holder_of = [&client](uint8_t slot) -> const Member* {
    for (const Member& m : client.view.members)
      if (m.wizard == slot) return &m;
    return nullptr;
  };
  if (join.seat) {
    const uint8_t s = *join.seat;
    const Member* holder = s < kWizardSlots ? holder_of(s) : nullptr;
    // Bit s of open admits slot s: a value of 5, binary 101, admits slots 0 and 2. The range test
    // comes first so that the shift stays small.
    const bool allowed = s < kWizardSlots && (client.view.open >> s & 1) != 0;
    if (allowed && !holder) {
      lobby_pick_wizard(client, s);
    } else if (holder && holder->id == client.view.you) {
      // The slot this client already holds is accepted even when its open bit is clear.
      lobby_pick_wizard(client, s);
    } else {
      return make_error("net: seat " + std::to_string(s + 1) + " is not free");
    }
  }

  std::optional<uint32_t> agreed_rev;
  std::optional<std::tuple<uint32_t, size_t, size_t>> played;
  // Has no deadline of its own: it ends with a start or with an error.
  for (;;) {
    lobby_poll(client);
    // Printed before the error test, so notices that came just ahead of a closing are still shown.
    for (const std::string& text : client.notices) say_out("net: " + text);
    client.notices.clear();
    if (client.error) return make_error("net: the lobby closed: " + *client.error);
    if (std::optional<NetStart> start = net_client_into_game(client)) {
      const uint8_t slot = start->seats[start->local];
      say_out("net: joined " + join.address + " as seat " + std::to_string(slot + 1) + " — level " + start->level);
      return std::move(*start);
    }
    const LobbyView& view = client.view;
    // Looked up anew on each pass, because lobby_poll may have replaced the view and its members.
    const Member* me = nullptr;
    for (const Member& m : view.members)
      if (m.id == view.you) me = &m;
    // A requested seat counts only once the server's view shows it, so this client neither agrees
    // nor starts play while the pick is pending.
    const bool my_slot_ok = !join.seat || (me && me->wizard == *join.seat);
    if (view.admin && *view.admin == view.you) {
      size_t others = 0, others_agreed = 0;
      bool slots_ok = true;
      for (const Member& m : view.members) {
        slots_ok = slots_ok && m.wizard < kWizardSlots && (view.open >> m.wizard & 1) != 0;
        if (m.id == view.you) continue;
        ++others;
        if (m.agreed) ++others_agreed;
      }
      const auto combination = std::make_tuple(view.rev, others, others_agreed);
      // Asks for play once per combination. At revision 7 with two others, (7, 2, 1) waits for the
      // missing agreement and (7, 2, 2) sends; another request needs one of the three numbers to
      // change.
      if (my_slot_ok && view.members.size() >= 2 && slots_ok && others_agreed == others && played != combination) {
        net_client_send(client, msg::Play{});
        played = combination;
      }
    } else if (my_slot_ok && agreed_rev != view.rev) {
      // One agreement per revision: agreed_rev starts empty and so differs from any revision, and
      // each new one needs agreeing to again.
      lobby_agree(client);
      agreed_rev = view.rev;
    }
    std::this_thread::sleep_for(kPollPause);
  }
}

ConnectThread spawn_connect_thread(ConnectRequest request) {
  ConnectThread attempt;
  attempt.outcome = std::make_shared<ConnectOutcome>();
  // The thread holds its own share of the outcome, so the result has a place to go even if the
  // attempt's share is dropped.
  attempt.thread = std::thread([outcome = attempt.outcome, request = std::move(request)] {
    try {
      outcome->result.emplace(connect_to_server(request));
    } catch (...) {
      // An exception leaving a thread would end the program. The empty result becomes an error in
      // join_connect_thread instead.
      outcome->result.reset();
    }
    // Set last and on both paths. The release pairs with the acquire in connect_thread_done, so
    // whoever sees done also sees the finished result.
    outcome->done.store(true, std::memory_order_release);
  });
  return attempt;
}

// An attempt with no outcome, whether not started or already joined, counts as done.
bool connect_thread_done(const ConnectThread& attempt) {
  return !attempt.outcome || attempt.outcome->done.load(std::memory_order_acquire);
}

// Blocks until the attempt ends if called early. It takes the outcome away, so a second call
// returns the error.
Result<NetClient> join_connect_thread(ConnectThread& attempt) {
  if (attempt.thread.joinable()) attempt.thread.join();
  std::shared_ptr<ConnectOutcome> outcome = std::move(attempt.outcome);
  if (!outcome || !outcome->result) return make_error("the connection attempt crashed");
  return std::move(*outcome->result);
}

}  // namespace ruv::app::net
