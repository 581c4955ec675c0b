// The lobby client over an in-memory connection whose messages the test scripts: polling, the
// senders, and the start check with each of its refusals.
#include "app/net/client.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_conn.hpp"

namespace client_lobby_test {

namespace {

using namespace ruv::app::net;
using ruv::test::MemoryPeer;

// A client joined to one end of an in-memory connection, with the test holding the other end as
// the server. The client is filled in directly, with no handshake, so each test starts from an
// open lobby and nothing already sent.
struct Lobby {
  MemoryPeer peer;
  NetClient client;
  Lobby() {
    auto [conn, p] = ruv::test::memory_conn("127.0.0.1:7777");
    peer = std::move(p);
    client.conn = std::move(conn);
    client.view.you = 2;
    // Differs from the revision 5 that the poll test sends, so a replaced view shows; lobby_agree
    // sends this number back as Agree{4}.
    client.view.rev = 4;
  }
  // Reading drains the connection: a second call returns only what the client has sent since the
  // first.
  std::vector<Msg> sent() { return ruv::test::peer_read(peer); }
};

// The accepted start that the refusal rows each spoil. Its 2 seats and 6 computer wizards make
// exactly 8, so one more wizard is already too many, and local 1 is the last valid seat index.
msg::Start good_start() {
  msg::Start s;
  s.seats = {2, 0};
  s.names = {"Ann", "Bob"};
  s.models = {{}, {}};
  s.local = 1;
  s.ai = 6;
  s.level = "baked/vn1/level-000.obll";
  return s;
}

TEST(AppNetClientLobby, PollKeepsViewsAndNoticesAndDropsTurns) {
  Lobby l;
  LobbyView view;
  view.you = 2;
  view.rev = 5;
  ruv::test::peer_send(l.peer, msg::Notice{"Cy joined"});
  // Placed between two messages that must both take effect, so the poll has to drop the turn and
  // read on rather than stop or fail on it.
  ruv::test::peer_send(l.peer, msg::Turn{7, {{}, {}}, {}, {}, {}});
  ruv::test::peer_send(l.peer, msg::Lobby{view});
  lobby_poll(l.client);
  EXPECT_EQ(l.client.view, view);
  EXPECT_EQ(l.client.notices, std::vector<std::string>{"Cy joined"});
  EXPECT_FALSE(l.client.error);
  EXPECT_TRUE(l.sent().empty());

  // With "Cy joined" already held, 101 notices have arrived by the end of this poll; the list is
  // cut to kMaxNotices and the newest stays at the back.
  for (int k = 0; k < 100; ++k) ruv::test::peer_send(l.peer, msg::Notice{std::to_string(k)});
  lobby_poll(l.client);
  ASSERT_EQ(l.client.notices.size(), kMaxNotices);
  EXPECT_EQ(l.client.notices.back(), "99");

  // A start stops the poll: what follows waits for the game.
  ruv::test::peer_send(l.peer, good_start());
  // The earlier poll dropped a turn; this one comes after the start, so it must still be unread on
  // the connection when the game takes over.
  ruv::test::peer_send(l.peer, msg::Turn{0, {{}, {}}, {}, {}, {}});
  lobby_poll(l.client);
  ASSERT_TRUE(l.client.start);
  // Hands the whole client over along with the start. The start is taken out of the client, and
  // the connection keeps its unread messages.
  std::optional<NetStart> start = net_client_into_game(l.client);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->seats, (std::vector<uint8_t>{2, 0}));
  EXPECT_EQ(start->local, 1);
  EXPECT_EQ(start->ai, 6);
  EXPECT_FALSE(start->client.start);
  const RecvOutcome next = net_try_recv(start->client.conn);
  EXPECT_TRUE(std::holds_alternative<msg::Turn>(next.message));
}

TEST(AppNetClientLobby, ServerFaultsCloseTheClient) {
  struct Row {
    const char* name;
    Msg message;
    // Only the beginning of the expected error, as the printed message goes on with its remaining
    // fields.
    std::string error;
    // Whether the client answers with a Bye. It does for a message a server may not send, but not
    // when the server itself said goodbye.
    bool bye_sent;
  };
  const Row rows[] = {
      {"hello", msg::Hello{7, "b", "secret", "n", {}, "", ""},
       "the server sent Hello { protocol: 7",
       true},
      {"input", msg::Input{3, {}}, "the server sent Input { tick: 3, input: ", true},
      {"bye", msg::Bye{"kicked by the admin"}, "kicked by the admin", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Lobby l;
    ruv::test::peer_send(l.peer, row.message);
    // Queued behind the fault to show that the poll stops there: the notice must not reach the
    // list.
    ruv::test::peer_send(l.peer, msg::Notice{"never read"});
    lobby_poll(l.client);
    ASSERT_TRUE(l.client.error);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(l.client.error->rfind(row.error, 0), 0u) << *l.client.error;
    EXPECT_TRUE(l.client.notices.empty());
    const std::vector<Msg> sent = l.sent();
    if (row.bye_sent) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(std::get<msg::Bye>(sent[0]).why, *l.client.error);
    } else {
      EXPECT_TRUE(sent.empty());
    }
    // A closed client sends nothing more.
    lobby_agree(l.client);
    EXPECT_TRUE(l.sent().empty());
  }
  Lobby lost;
  // The connection ends without a Bye; the reason given here becomes the client's error word for
  // word.
  ruv::test::peer_end(lost.peer, "connection reset");
  lobby_poll(lost.client);
  EXPECT_EQ(lost.client.error, std::optional<std::string>("connection reset"));
}

TEST(AppNetClientLobby, SendersSendTheirMessage) {
  Lobby l;
  const ruv::formats::JsonValue models = "classic";
  lobby_send_models(l.client, models);
  lobby_send_models(l.client, models);  // unchanged: not sent again
  lobby_pick_wizard(l.client, 5);
  lobby_agree(l.client);
  // Above the limit of 8 players, so it goes out as SetCapacity{8}.
  lobby_set_capacity(l.client, 12);
  lobby_set_passphrase(l.client, "open sesame");
  lobby_kick(l.client, 9);
  lobby_set_ai(l.client, 2);
  lobby_set_level(l.client, "baked/vn1/level-003.obll");
  lobby_set_rules(l.client, models);
  const std::vector<Msg> expected = {msg::Models{models},
                                     msg::Wizard{5},
                                     msg::Agree{4},
                                     msg::SetCapacity{8},
                                     msg::SetPassphrase{"open sesame"},
                                     msg::Kick{9},
                                     msg::SetAi{2},
                                     msg::SetLevel{"baked/vn1/level-003.obll"},
                                     msg::SetRules{models}};
  // Comparing the whole list checks order and count too, so a repeated Models message would fail
  // here.
  EXPECT_EQ(l.sent(), expected);
  // A failed write closes the client.
  ruv::test::peer_close(l.peer);
  // The error comes from the send itself; no poll is needed to notice the closed peer.
  lobby_agree(l.client);
  EXPECT_TRUE(l.client.error);
}

// Each check of a start on arrival; a refused start closes the client with "bad start: {}" and
// leaves no start to play.
TEST(AppNetClientLobby, StartIsCheckedOnArrival) {
  struct Row {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*edit)(msg::Start&);
    const char* why;  // empty: accepted
  };
  // Some edits break several rules at once, and the expected text fixes which is reported. Nine
  // seats also repeat slot 0 and outnumber the 2 names, yet the seat count is what the client
  // names.
  const Row rows[] = {
      {"good", [](msg::Start&) {}, ""},
      {"eight seats, no computer wizard",
       [](msg::Start& s) {
         // The upper bound: 8 seats leave room for 0 computer wizards, and names and models must
         // grow to match. The added names are empty, which is accepted.
         s.seats = {0, 1, 2, 3, 4, 5, 6, 7};
         s.names.resize(8);
         s.models.resize(8);
         s.ai = 0;
       },
       ""},
      {"no seat", [](msg::Start& s) { s.seats.clear(); }, "0 seats (1 to 8)"},
      {"nine seats", [](msg::Start& s) { s.seats = {0, 1, 2, 3, 4, 5, 6, 7, 0}; }, "9 seats (1 to 8)"},
      {"slot 8", [](msg::Start& s) { s.seats = {2, 8}; }, "wizard slot 8 (0 to 7)"},
      {"slot twice", [](msg::Start& s) { s.seats = {2, 2}; }, "wizard slot 2 twice"},
      {"a name short", [](msg::Start& s) { s.names.pop_back(); }, "1 names for 2 seats"},
      {"a model over", [](msg::Start& s) { s.models.emplace_back(); }, "3 control models for 2 seats"},
      {"local beyond", [](msg::Start& s) { s.local = 2; }, "local seat 2 of 2 seats"},
      {"too many computer wizards", [](msg::Start& s) { s.ai = 7; }, "7 computer wizards beside 2 seats"},
      {"another game's level", [](msg::Start& s) { s.level = "baked/vn2/level-000.obll"; },
       "level baked/vn2/level-000.obll is not a baked level of Derezaz"},
      {"a path outside the baked tree",
       [](msg::Start& s) { s.level = "/home/user/Documents/vn1/level-000.obll"; },
       "level /home/user/Documents/vn1/level-000.obll is not a baked level of Derezaz"},
      {"a climb out", [](msg::Start& s) { s.level = "baked/vn1/../../vn1/level-000.obll"; },
       "level baked/vn1/../../vn1/level-000.obll is not a baked level of Derezaz"},
      {"a control character", [](msg::Start& s) { s.level = "baked/vn1/level-000.obll\n"; },
       "level baked/vn1/level-000.obll\\u{a} is not a baked level of Derezaz"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Built anew for every row, so one row's edit can't carry over into the next.
    msg::Start start = good_start();
    row.edit(start);
    Lobby l;
    ruv::test::peer_send(l.peer, start);
    lobby_poll(l.client);
    if (std::string(row.why).empty()) {
      EXPECT_TRUE(l.client.start);
      EXPECT_FALSE(l.client.error);
      continue;
    }
    EXPECT_FALSE(l.client.start);
    EXPECT_FALSE(net_client_into_game(l.client));
    const std::string why = std::string("bad start: ") + row.why;
    EXPECT_EQ(l.client.error, std::optional<std::string>(why));
    // The server is told the same reason the client keeps, in a single Bye.
    const std::vector<Msg> sent = l.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<msg::Bye>(sent[0]).why, why);
  }
  // The same path passes for one game and fails for the other, so the check depends on the game as
  // well as the shape of the path.
  EXPECT_TRUE(check_start_level("baked/vn2/level-012.obll", ruv::sim::GameId::vn2));
  EXPECT_FALSE(check_start_level("baked/vn2/level-012.obll", ruv::sim::GameId::vn1uf));
}

}  // namespace

}  // namespace client_lobby_test
