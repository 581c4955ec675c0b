// The server's passes over in-memory connections with a fake game host and an injected clock:
// hellos and refusals, lobby actions, removal and broadcast, and the running game's turns,
// resynchronisation, timeouts and end.
#include "app/net/server.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include <functional>
#include <utility>

#include "app/config/config.hpp"
#include "app/config/rules.hpp"
#include "formats/oblr.hpp"
#include "server_fixture.hpp"

namespace server_test {

namespace {

using namespace server_fixture;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Both secrets are set, so a hello to such a server needs the passphrase to get in and may claim
// the admin role with the key.
ServerOptions guarded() {
  ServerOptions o;
  o.passphrase = "sesame";
  o.admin_key = "key-1";
  return o;
}

// One hello against a fresh guarded server. The loop runs before, discards the lines it caused,
// lets edit change Bob's hello and compares the outcome.
struct HelloRow {
  const char* name;
  std::function<void(Harness&)> before;  // members already in
  std::function<void(msg::Hello&)> edit;
  Lines said;            // the lines of the pass that reads the hello
  // Left out by the refused rows, which rely on the default of false.
  bool admitted = false;
};

// The order of the checks is pinned by hellos that are wrong in more than one way: the refusal may
// name only the first fault.
TEST(AppNetServerHello, ChecksInOrderWithTheirRefusals) {
  const auto none = [](Harness&) {};
  // Puts Ann in as a full member before Bob's hello is read. She needs the passphrase herself, and
  // as the first to join she holds the admin role without using the key.
  const auto ann = [](Harness& h) {
    auto m = h.hello("Ann");
    m.passphrase = "sesame";
    const size_t k = h.connect();
    h.send(k, m);
    h.pass();
  };
  const HelloRow rows[] = {
      {"admitted", none, [](msg::Hello& m) { m.passphrase = "sesame"; }, {"Bob joined as wizard 1 (admin)"}, true},
      {"protocol before build",
       none,
       [](msg::Hello& m) {
         // Both fields are wrong here and the refusal names only the protocol, which shows that it
         // is compared before the build.
         m.protocol = 6;
         m.build = "other";
       },
       {"refused peer0: protocol 6, the server speaks 7"}},
      {"another game", none, [](msg::Hello& m) { m.game = ruv::sim::GameId::vn2; }, {"refused peer0: this server runs Derezaz"}},
      {"the same game", none,
       [](msg::Hello& m) {
         m.game = ruv::sim::GameId::vn1;
         m.passphrase = "sesame";
       },
       {"Bob joined as wizard 1 (admin)"}, true},
      {"build", none, [](msg::Hello& m) { m.build = "0.1.0+1"; },
       {"refused peer0: build 0.1.0+1, the server runs 0.1.0+00000000000000aa"}},
      {"passphrase case counts", none, [](msg::Hello& m) { m.passphrase = "Sesame"; },
       {"refused peer0: wrong passphrase"}},
      {"passphrase longer", none, [](msg::Hello& m) { m.passphrase = "sesame!"; }, {"refused peer0: wrong passphrase"}},
      {"name of 65 bytes", none,
       [](msg::Hello& m) {
         // The passphrase is right, so the refusal can only come from the length of the name.
         m.passphrase = "sesame";
         m.name = std::string(65, 'n');
       },
       {"refused peer0: name too long"}},
      {"name of 64 bytes", none,
       [](msg::Hello& m) {
         // 64 bytes is the longest name that gets in; the row above goes one byte over.
         m.passphrase = "sesame";
         m.name = std::string(64, 'n');
       },
       {std::string(64, 'n') + " joined as wizard 1 (admin)"}, true},
      {"name differing in case only", ann,
       [](msg::Hello& m) {
         // Names are compared without regard to case, so aNN clashes with Ann. The refusal quotes
         // the newcomer's spelling, and the peer is 1 because Ann's connection was peer 0.
         m.passphrase = "sesame";
         m.name = "aNN";
       },
       {"refused peer1: a player named aNN is already in this game - pick another name (Set Name)"}},
      {"control characters escaped", none,
       [](msg::Hello& m) {
         // Two control characters: the single byte 1b, and U+009B, which UTF-8 stores as c2 9b.
         // Each becomes one escape, while the printable "[2J" between them stays as it is.
         m.passphrase = "sesame";
         m.name = "a\x1b[2Jb\xc2\x9b";
       },
       {"a\\u{1b}[2Jb\\u{9b} joined as wizard 1 (admin)"}, true},
      {"admin key takes the admin role over", ann,
       [](msg::Hello& m) {
         // Ann is admin by having joined first. The right key moves the role to Bob although the
         // lobby already has an admin.
         m.passphrase = "sesame";
         m.admin_key = "key-1";
       },
       {"Bob joined as wizard 2 (admin)"}, true},
      {"wrong admin key", ann,
       [](msg::Hello& m) {
         // A wrong admin key is no reason to refuse, unlike a wrong passphrase: Bob gets in as an
         // ordinary member.
         m.passphrase = "sesame";
         m.admin_key = "key-2";
       },
       {"Bob joined as wizard 2"}, true},
  };
  for (const HelloRow& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h(guarded());
    row.before(h);
    (void)h.said();
    // Counted after row.before, so the check below is relative: with Ann in, an admitted Bob makes
    // 1 into 2 and a refused one leaves it at 1.
    const size_t members = h.state.lobby.members.size();
    const size_t k = h.connect();
    msg::Hello m = h.hello("Bob");
    row.edit(m);
    h.send(k, m);
    h.pass();
    // Kept in a variable because said() hands each line out once, and the refusal branch needs the
    // text again.
    const Lines said = h.said();
    EXPECT_EQ(said, row.said);
    EXPECT_EQ(h.state.lobby.members.size(), members + (row.admitted ? 1 : 0));
    const auto got = h.read(k);
    if (row.admitted) {
      const auto views = only<msg::Lobby>(got);
      ASSERT_EQ(views.size(), 1u);
      const LobbyView& view = views[0].view;
      // The newest member is last in the list, so back() is Bob whether or not Ann came first.
      EXPECT_EQ(view.you, h.state.lobby.members.back().id);
      // The view carries the passphrase exactly when its reader is the admin. The wrong-key row
      // covers the other side: Bob is in, but sees no passphrase.
      EXPECT_EQ(view.passphrase.has_value(), h.state.lobby.admin == view.you);
    } else {
      // A refused peer gets two messages, the refusal and then the goodbye, both with the same
      // reason.
      ASSERT_EQ(got.size(), 2u);
      // Cuts the reason out of the printed line so that the peer's text is held to the same words.
      // In "refused peer0: wrong passphrase" the first ": " is at 13, so the reason starts at 15.
      const std::string why = said[0].substr(said[0].find(": ") + 2);
      EXPECT_EQ(got[0], Msg(msg::Refuse{why}));
      EXPECT_EQ(got[1], Msg(msg::Bye{why}));
    }
  }
}

// The switch sets of the hello and the server must be equal; a peer's list is bounded and every
// entry checked before anything of it is named back.
TEST(AppNetServerHello, SwitchSetsMustAgree) {
  // Ends each refusal that lists differences; a malformed list is refused without it.
  const std::string tail = "; start with the same switches";
  std::string seeds_1024, seeds_1025;  // ascending, known, each a value of the seed
  // Runs to 1024 inclusive, which makes 1025 entries: the first 1024 go into seeds_1024 and the
  // last one alone into seeds_1025.
  for (int k = 0; k <= 1024; ++k) {
    char entry[32];
    // The zero padding makes text order equal number order, 0999 before 1000. Without it 10 would
    // sort before 9 and the list would be refused for its order instead of its length.
    std::snprintf(entry, sizeof entry, "RUV_M27_V34_SEED=%04d", k);
    (k < 1024 ? seeds_1024 : seeds_1025) += (k > 0 ? " " : "") + std::string(entry);
  }
  // The lone last entry already starts with its space, so plain joining gives a well-formed list.
  // At 1025 * 21 + 1024 = 22549 bytes it is far shorter than the "too long" row, so only the
  // number of entries can be at fault.
  seeds_1025 = seeds_1024 + seeds_1025;
  // A refusal names at most three differences and counts the rest. With five differences two are
  // missing and one extra is named, leaving 2 more; with 1024 seeds there are 2 + 1024 = 1026
  // differences, leaving 1023. An entry counts as a whole with its value, so SEED=6 against SEED=5
  // is one missing and one extra.
  const struct {
    const char* name;
    std::string switches;     // the hello's
    std::string passphrase;   // the hello's
    std::string why;          // empty: admitted
  } rows[] = {
      {"the same set", "RUV_M27_V34_SEED=5 RUV_NO_BEAM_UNLINK", "sesame", ""},
      {"none", "", "sesame", "this server runs with RUV_M27_V34_SEED=5, RUV_NO_BEAM_UNLINK set" + tail},
      {"one fewer", "RUV_M27_V34_SEED=5", "sesame", "this server runs with RUV_NO_BEAM_UNLINK set" + tail},
      {"another value", "RUV_M27_V34_SEED=6 RUV_NO_BEAM_UNLINK", "sesame",
       "this server runs with RUV_M27_V34_SEED=5 set and without RUV_M27_V34_SEED=6" + tail},
      {"three more", "RUV_M27_V34_SEED=5 RUV_NO_A18_VICTIM_GATE RUV_NO_BEAM_UNLINK RUV_NO_VN2_DEATH RUV_NO_VN2_SAC_BIT",
       "sesame", "this server runs without RUV_NO_A18_VICTIM_GATE, RUV_NO_VN2_DEATH, RUV_NO_VN2_SAC_BIT" + tail},
      {"five differences", "RUV_NO_A18_VICTIM_GATE RUV_NO_VN2_DEATH RUV_NO_VN2_SAC_BIT", "sesame",
       "this server runs with RUV_M27_V34_SEED=5, RUV_NO_BEAM_UNLINK set and without RUV_NO_A18_VICTIM_GATE (and 2 "
       "more)" +
           tail},
      {"the passphrase first", "RUV_NO_NOT_A_SWITCH", "open", "wrong passphrase"},
      {"1024 entries", seeds_1024, "sesame",
       "this server runs with RUV_M27_V34_SEED=5, RUV_NO_BEAM_UNLINK set and without RUV_M27_V34_SEED=0000 (and 1023 "
       "more)" +
           tail},
      // What a hostile peer may send: refused without naming any of it.
      {"1025 entries", seeds_1025, "sesame", "malformed switch list"},
      {"too long", std::string(1024 * 129 + 1, 'A'), "sesame", "malformed switch list"},
      {"an unknown name", "RUV_M27_V34_SEED=5 RUV_NO_BEAM_UNLINK RUV_NO_NOT_A_SWITCH", "sesame", "malformed switch list"},
      {"a trace", "RUV_M27_V34_SEED=5 RUV_NO_BEAM_UNLINK RUV_SOUND_TRACE", "sesame", "malformed switch list"},
      {"descending", "RUV_NO_BEAM_UNLINK RUV_M27_V34_SEED=5", "sesame", "malformed switch list"},
      {"twice", "RUV_M27_V34_SEED=5 RUV_NO_BEAM_UNLINK RUV_NO_BEAM_UNLINK", "sesame", "malformed switch list"},
      {"two spaces", "RUV_M27_V34_SEED=5  RUV_NO_BEAM_UNLINK", "sesame", "malformed switch list"},
      {"a leading space", " RUV_M27_V34_SEED=5 RUV_NO_BEAM_UNLINK", "sesame", "malformed switch list"},
      {"a trailing space", "RUV_M27_V34_SEED=5 RUV_NO_BEAM_UNLINK ", "sesame", "malformed switch list"},
      {"a control character", "RUV_M27_V34_SEED=\x1b[2J RUV_NO_BEAM_UNLINK", "sesame", "malformed switch list"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ServerOptions options = guarded();
    // Given here in descending order, yet the refusals name the seed first. The same freedom does
    // not hold for a hello, whose list must already be ascending.
    options.switches = {"RUV_NO_BEAM_UNLINK", "RUV_M27_V34_SEED=5"};  // taken in any order
    Harness h(options);
    const size_t k = h.connect();
    msg::Hello m = h.hello("Bob");
    m.passphrase = row.passphrase;
    m.switches = row.switches;
    h.send(k, m);
    h.pass();
    const Lines said = h.said();
    if (row.why.empty()) {
      EXPECT_EQ(said, (Lines{"Bob joined as wizard 1 (admin)"}));
      continue;
    }
    // The same reason must reach the operator's line and the peer's refusal. For a malformed list
    // it is a fixed text, so no bytes chosen by the peer are printed.
    EXPECT_EQ(said, (Lines{"refused peer0: " + row.why}));
    EXPECT_TRUE(h.state.lobby.members.empty());
    const auto got = h.read(k);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], Msg(msg::Refuse{row.why}));
  }
}

// The role is held by one member at a time, so each new key holder displaces the one before.
TEST(AppNetServerHello, AdminKeyMakesTheEarlierAdminAnOrdinaryMember) {
  Harness h(guarded());
  auto with = [&](const std::string& name, const std::string& key) {
    msg::Hello m = h.hello(name);
    m.passphrase = "sesame";
    m.admin_key = key;
    const size_t k = h.connect();
    h.send(k, m);
    h.pass();
    return k;
  };
  // An empty key claims nothing; Ann is admin only because the lobby was empty.
  with("Ann", "");
  with("Bob", "key-1");
  EXPECT_EQ(h.said(), (Lines{"Ann joined as wizard 1 (admin)", "Bob joined as wizard 2 (admin)"}));
  ASSERT_EQ(h.state.lobby.admin, std::optional<uint32_t>(2));
  // As an ordinary member Ann now has to agree before a game can start, and losing the role must
  // not count as having agreed.
  EXPECT_FALSE(h.state.lobby.members[0].agreed);
  // The key never takes the role twice: a third key holder replaces Bob.
  with("Cy", "key-1");
  EXPECT_EQ(h.state.lobby.admin, std::optional<uint32_t>(3));
}

// Connections that have not yet said hello sit in state.pending. They leave it by a hello, a
// refusal, the end of their reader or the timeout.
TEST(AppNetServerHello, WaitingConnections) {
  struct Row {
    const char* name;
    std::chrono::milliseconds wait;
    Lines said;
    size_t waiting;
  };
  // The limit is reached at exactly 10 s: 9.999 s still waits, 10 s is refused.
  const Row rows[] = {
      {"9.999 s", 9999ms, {}, 1},
      {"10 s at once", 10s, {"refused peer0: no hello"}, 0},
      {"120 s at once", 120s, {"refused peer0: no hello"}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    const size_t k = h.connect();
    h.pass();
    // The clock jumps in one step with no pass in between, so the server must judge by elapsed
    // time and not by the number of passes.
    h.advance(row.wait);
    h.pass();
    EXPECT_EQ(h.said(), row.said);
    EXPECT_EQ(h.state.pending.size(), row.waiting);
    if (row.waiting == 0) {
      EXPECT_EQ(h.read(k), (std::vector<Msg>{msg::Refuse{"no hello"}, msg::Bye{"no hello"}}));
    }
  }
  {
    SCOPED_TRACE("first message not a hello, then a closed one");
    Harness h;
    const size_t a = h.connect();
    const size_t b = h.connect();
    // Peer a speaks before it is a member and is refused with its message quoted. Peer b's reader
    // has ended, so it is dropped without a line; both must be gone from pending after the one
    // pass.
    h.send(a, msg::Wizard{3});
    ruv::test::peer_end(h.peers[b], "failed to fill whole buffer");
    h.pass();
    EXPECT_EQ(h.said(), (Lines{"refused peer0: expected hello, got Wizard { want: 3 }"}));
    EXPECT_TRUE(h.state.pending.empty());
  }
  {
    SCOPED_TRACE("a goodbye instead of a hello is refused, and not answered with a goodbye");
    Harness h;
    const size_t k = h.connect();
    h.send(k, msg::Bye{"changed my mind"});
    h.pass();
    const std::string why = "expected hello, got Bye { why: \"changed my mind\" }";
    EXPECT_EQ(h.said(), (Lines{"refused peer0: " + why}));
    // Only the refusal arrives. Other refused peers also get a Bye, but this one has already said
    // goodbye.
    EXPECT_EQ(h.read(k), (std::vector<Msg>{msg::Refuse{why}}));
  }
  {
    SCOPED_TRACE("at most 32 wait");
    Harness h;
    // Fills the waiting room with peers 0 to 31, so the next connection is peer32.
    for (size_t k = 0; k < kMaxWaitingConnections; ++k) h.connect();
    EXPECT_TRUE(h.said().empty());
    const size_t extra = h.connect();
    // No pass() is called before this check: the refusal has to come when the connection is added,
    // not when it is next read.
    EXPECT_EQ(h.said(), (Lines{"refused peer32: too many connections are waiting"}));
    EXPECT_EQ(h.state.pending.size(), kMaxWaitingConnections);
    EXPECT_EQ(only<msg::Refuse>(h.read(extra)).size(), 1u);
  }
  {
    SCOPED_TRACE("a single-slot level leaves room for two, and the second finds no slot");
    // 0x04 has only bit 2 set, so slot 2 is the one open slot, printed from one as wizard 3. The
    // capacity is still 2, so Bob is turned away for want of a slot and not by the count of
    // members.
    Harness h({}, {{kLevel, 0x04}});
    EXPECT_EQ(h.state.lobby.capacity, 2u);
    h.join("Ann");
    h.join("Bob");
    EXPECT_EQ(h.said(), (Lines{"Ann joined as wizard 3 (admin)", "refused peer1: the lobby is full (2 players)"}));
  }
}

// Three members: Ann (admin, id 1), Bob (2), Cy (3).
struct Lobby3 : Harness {
  // These are peer indexes for send, read and peers, one less than the member ids: Bob is peer 1,
  // member 2 and at first members[1]. Once a member is removed the later ones move down in
  // members.
  size_t ann, bob, cy;
  // Makes a second level known with slots 0 to 3 open (0x0F), for the rows that change the level.
  Lobby3() : Harness({}, {{"baked/vn1/level-002.obll", 0x0F}}) {
    // The order of the joins fixes the ids and makes Ann the admin; the rows below rely on both.
    ann = join("Ann");
    bob = join("Bob");
    cy = join("Cy");
    // Throws away the messages caused by joining, so a row's read() returns only what its own
    // action brought about.
    for (size_t k = 0; k < peers.size(); ++k) (void)read(k);
    (void)said();
  }
};

// Models that the server accepts and keeps, in contrast to a JSON value that it replaces with
// null.
ruv::formats::JsonValue valid_models() {
  return ruv::app::control_models_to_json(ruv::app::default_config().controls.models);
}

// The action only queues messages or ends a connection. The loop then runs exactly one pass,
// compares the lines and calls check, which sees the state after that pass.
struct ActionRow {
  const char* name;
  std::function<void(Lobby3&)> act;
  Lines said;
  std::function<void(Lobby3&)> check;
};

TEST(AppNetServerLobby, ActionsAndWhoMaySendThem) {
  const ActionRow rows[] = {
      {"wizard to a free slot", [](Lobby3& h) { h.send(h.bob, msg::Wizard{6}); }, {},
       [](Lobby3& h) { EXPECT_EQ(h.state.lobby.members[1].wizard, 6); }},
      {"wizard to a held slot", [](Lobby3& h) { h.send(h.bob, msg::Wizard{0}); }, {},
       [](Lobby3& h) { EXPECT_EQ(h.state.lobby.members[1].wizard, 1); }},
      {"stale agree and admin agree change nothing",
       [](Lobby3& h) {
         // Bob names a revision the lobby has not reached, so his agreement does not match. Ann's
         // revision is right, but an admin's agreement is not recorded.
         h.send(h.bob, msg::Agree{h.state.lobby.rev + 1});
         h.send(h.ann, msg::Agree{h.state.lobby.rev});
       },
       {}, [](Lobby3& h) { EXPECT_FALSE(h.state.lobby.members[1].agreed || h.state.lobby.members[0].agreed); }},
      {"kick of one's own id", [](Lobby3& h) { h.send(h.ann, msg::Kick{1}); }, {},
       [](Lobby3& h) { EXPECT_EQ(h.state.lobby.members.size(), 3u); }},
      {"kick of nobody", [](Lobby3& h) { h.send(h.ann, msg::Kick{77}); }, {"member 77 kicked"},
       [](Lobby3& h) { EXPECT_EQ(h.state.lobby.members.size(), 3u); }},
      {"kick by a non-admin", [](Lobby3& h) { h.send(h.bob, msg::Kick{3}); }, {},
       [](Lobby3& h) { EXPECT_EQ(h.state.lobby.members.size(), 3u); }},
      {"kick", [](Lobby3& h) { h.send(h.ann, msg::Kick{3}); },
       {"member 3 kicked", "member 3 left (kicked by the admin)"},
       [](Lobby3& h) {
         EXPECT_EQ(h.state.lobby.members.size(), 2u);
         // The kicked member is told why, and gets no further lobby view.
         EXPECT_EQ(h.read(h.cy), (std::vector<Msg>{msg::Bye{"kicked by the admin"}}));
       }},
      {"set_level of another game", [](Lobby3& h) { h.send(h.ann, msg::SetLevel{"baked/vn2/level-002.obll"}); },
       {"refused level baked/vn2/level-002.obll: not Derezaz"}, [](Lobby3& h) { EXPECT_EQ(h.state.lobby.rev, 0u); }},
      {"set_level of the current level", [](Lobby3& h) { h.send(h.ann, msg::SetLevel{kLevel}); }, {},
       [](Lobby3& h) { EXPECT_EQ(h.state.lobby.rev, 0u); }},
      {"set_level outside the baked levels",
       [](Lobby3& h) {
         // The second path would resolve to the known level-002 if it were normalised. It is
         // refused all the same, so the path has to match as text and ".." cannot be used to reach
         // a level.
         h.send(h.ann, msg::SetLevel{"/etc/vn1/level-002.obll"});
         h.send(h.ann, msg::SetLevel{"baked/vn1/../vn1/level-002.obll"});
       },
       {"refused level /etc/vn1/level-002.obll: not a baked level of Derezaz",
        "refused level baked/vn1/../vn1/level-002.obll: not a baked level of Derezaz"},
       [](Lobby3& h) { EXPECT_EQ(h.state.lobby.level, kLevel); }},
      {"set_level from a non-admin", [](Lobby3& h) { h.send(h.bob, msg::SetLevel{"baked/vn2/level-002.obll"}); }, {},
       [](Lobby3& h) { EXPECT_EQ(h.state.lobby.rev, 0u); }},
      {"set_level", [](Lobby3& h) {
         // Both messages are read in one pass, and either order must end with Bob not agreed: his
         // agreement to revision 0 is cleared by the new level, or is stale when it is read after
         // it.
         h.send(h.bob, msg::Agree{0});
         h.send(h.ann, msg::SetLevel{"baked/vn1/level-002.obll"});
       },
       {},
       [](Lobby3& h) {
         EXPECT_EQ(h.state.lobby.level, "baked/vn1/level-002.obll");
         EXPECT_EQ(h.state.lobby.rev, 1u);
         // The open slots are taken from the new level, here the 0x0F given to the fixture.
         EXPECT_EQ(h.state.lobby.open, 0x0F);
         EXPECT_FALSE(h.state.lobby.members[1].agreed);
       }},
      {"set_rules refused over the defaults", [](Lobby3& h) {
         // An empty object is valid JSON but lacks the sim section. The refusal must leave the
         // revision alone, or the agreements already given would go stale for nothing.
         const ruv::formats::JsonValue rules = ruv::formats::JsonValue::object();
         h.send(h.ann, msg::SetRules{rules});
       },
       {"refused rules: net: the host's rules lack sim"}, [](Lobby3& h) { EXPECT_EQ(h.state.lobby.rev, 0u); }},
      {"set_rules", [](Lobby3& h) {
         // A complete set of rules is accepted and raises the revision by one, so an agreement to
         // revision 0 no longer counts.
         h.send(h.ann, msg::SetRules{ruv::app::session_rules_of(ruv::app::default_config())});
       },
       {}, [](Lobby3& h) { EXPECT_EQ(h.state.lobby.rev, 1u); }},
      {"models that are no control models are kept as null", [](Lobby3& h) {
         h.send(h.bob, msg::Models{valid_models()});
         // Well-formed JSON that is not a set of control models. Cy stays a member, and null is
         // stored in place of the value.
         h.send(h.cy, msg::Models{ruv::formats::JsonValue(static_cast<uint64_t>(5))});
       },
       {},
       [](Lobby3& h) {
         EXPECT_EQ(h.state.lobby.members[1].models, valid_models());
         EXPECT_EQ(h.state.lobby.members[2].models, ruv::formats::JsonValue{});
       }},
      {"set_ai and set_capacity from a non-admin", [](Lobby3& h) {
         // One sum covers both settings: it stays at 8, whereas taking both messages would give 2
         // + 3 = 5.
         h.send(h.bob, msg::SetAi{2});
         h.send(h.bob, msg::SetCapacity{3});
       },
       {}, [](Lobby3& h) { EXPECT_EQ(h.state.lobby.ai + h.state.lobby.capacity, 8u); }},
      {"set_passphrase", [](Lobby3& h) { h.send(h.ann, msg::SetPassphrase{"new"}); }, {"the passphrase changed"},
       [](Lobby3& h) {
         EXPECT_EQ(h.state.passphrase, "new");
         // The change goes out to all members, but only the admin's view holds the new passphrase;
         // Bob's leaves it empty.
         EXPECT_EQ(only<msg::Lobby>(h.read(h.ann)).at(0).view.passphrase, std::optional<std::string>("new"));
         EXPECT_EQ(only<msg::Lobby>(h.read(h.bob)).at(0).view.passphrase, std::nullopt);
       }},
      {"a server's kind", [](Lobby3& h) { h.send(h.bob, msg::Turn{4, {}, std::nullopt, {}, std::nullopt}); },
       {"member 2 left (sent Turn { tick: 4, inputs: [], check: None, left: [], over: None })"},
       [](Lobby3& h) { EXPECT_EQ(h.state.lobby.members.size(), 2u); }},
      {"bye, then a message of the removed member", [](Lobby3& h) {
         // The newline in the reason must be printed as an escape, or a peer could split one line
         // of the log into two. The wizard choice queued behind the goodbye must not be applied.
         h.send(h.bob, msg::Bye{"gone\nfishing"});
         h.send(h.bob, msg::Wizard{7});
       },
       {"member 2 left (gone\\u{a}fishing)"},
       [](Lobby3& h) {
         EXPECT_EQ(h.state.lobby.members.size(), 2u);
         EXPECT_TRUE(h.read(h.bob).empty());  // a member that said goodbye is not told one back
       }},
      {"the admin leaves", [](Lobby3& h) {
         h.send(h.bob, msg::Agree{0});
         h.send(h.ann, msg::Bye{"left"});
       },
       {"member 1 left (left)"},
       [](Lobby3& h) {
         // Ann is gone, so Bob has moved to members[0] and inherits the role. His own agreement,
         // sent in the same pass, must not remain set on an admin.
         EXPECT_EQ(h.state.lobby.admin, std::optional<uint32_t>(2));
         EXPECT_FALSE(h.state.lobby.members[0].agreed);
         EXPECT_TRUE(h.read(h.ann).empty());
       }},
      {"a reader that ended", [](Lobby3& h) { ruv::test::peer_end(h.peers[h.cy], "65537-byte frame"); },
       {"member 3 left (65537-byte frame)"}, [](Lobby3& h) { EXPECT_EQ(h.state.conns.size(), 2u); }},
  };
  for (const ActionRow& row : rows) {
    SCOPED_TRACE(row.name);
    Lobby3 h;
    row.act(h);
    h.pass();
    EXPECT_EQ(h.said(), row.said);
    row.check(h);
  }
}

TEST(AppNetServerLobby, BroadcastSkipsPlayersAndRemovesFailedSends) {
  {
    SCOPED_TRACE("a failed lobby send removes the member and the others get one further view");
    Lobby3 h;
    // Closing makes the next send to Bob fail, in contrast to peer_end, which ends his reader with
    // a reason. The failure shows only once something is sent to him.
    ruv::test::peer_close(h.peers[h.bob]);
    // Any change would do: it makes the server broadcast a view, and that broadcast runs into
    // Bob's closed connection.
    h.send(h.cy, msg::Wizard{5});
    h.pass();
    const Lines said = h.said();
    ASSERT_EQ(said.size(), 1u);
    // rfind with position 0 tests for a prefix. The rest of the line is the transport's own error
    // text, which is not fixed here.
    EXPECT_EQ(said[0].rfind("member 2 left (", 0), 0u) << said[0];
    // The first view carries Cy's choice, the second follows Bob's removal.
    EXPECT_EQ(only<msg::Lobby>(h.read(h.ann)).size(), 2u);
    const auto views = only<msg::Lobby>(h.read(h.cy));
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[1].view.members.size(), 2u);
  }
  {
    SCOPED_TRACE("a member that joins while a game runs gets views; the players do not");
    Harness h;
    h.start_game({"Ann", "Bob"});
    const size_t late = h.join("Cy");
    h.send(late, msg::Wizard{7});
    h.pass();
    EXPECT_TRUE(only<msg::Lobby>(h.read(0)).empty());
    EXPECT_TRUE(only<msg::Lobby>(h.read(1)).empty());
    const auto views = only<msg::Lobby>(h.read(late));
    // One view for joining and one for the change of wizard, both while the game runs.
    ASSERT_EQ(views.size(), 2u);
    EXPECT_TRUE(views[1].view.playing);
    EXPECT_EQ(views[1].view.members[2].wizard, 7);
    // Its inputs, leave and resync find no seat.
    h.send(late, msg::Input{0, input_for(5, 0)});
    h.send(late, msg::Resync{0});
    h.send(late, msg::Leave{});
    h.pass();
    // Cy is a member without a seat. An input for tick 0 would be in time from a player, so its
    // absence here shows that the seat is what counts.
    EXPECT_TRUE(h.state.game->pending_turns.empty());
    EXPECT_TRUE(h.state.game->resync_requests.empty());
  }
}

// Shutting down tells members and waiting connections different reasons, and must leave neither
// the connections nor the host behind.
TEST(AppNetServerLobby, DropSaysGoodbyeToEveryMember) {
  Lobby3 h;
  const size_t waiting = h.connect();
  drop_server_state(h.state);
  for (size_t k : {h.ann, h.bob, h.cy}) EXPECT_EQ(h.read(k), (std::vector<Msg>{msg::Bye{"the server stopped"}}));
  EXPECT_EQ(h.read(waiting), (std::vector<Msg>{msg::Bye{"left"}}));
  EXPECT_TRUE(h.state.conns.empty());
  EXPECT_EQ(h.state.host, nullptr);
}

TEST(AppNetServerGame, StartSendsEachMemberItsSeat) {
  Harness h;
  const size_t ann = h.join("Ann");
  const size_t bob = h.join("Bob");
  // Sent before the start, because the models are handed to the host when the game begins.
  h.send(bob, msg::Models{valid_models()});
  h.send(ann, msg::Play{});  // Bob has not agreed: nothing happens
  h.pass();
  EXPECT_FALSE(h.state.game.has_value());
  h.send(bob, msg::Agree{h.state.lobby.rev});
  // This pass comes before the next Play so that Bob's agreement is in place when the admin's
  // message is read.
  h.pass();
  h.send(ann, msg::Play{});
  h.pass();
  ASSERT_TRUE(h.state.game.has_value());
  EXPECT_EQ(h.said().back(), "the game begins \u2014 2 players, level baked/vn1/level-001.obll");
  ASSERT_EQ(h.host->starts.size(), 1u);
  EXPECT_EQ(h.host->starts[0].seats, (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(h.host->starts[0].models[1], valid_models());
  for (size_t k : {ann, bob}) {
    const auto starts = only<msg::Start>(h.read(k));
    ASSERT_EQ(starts.size(), 1u);
    // Each member is told its own seat. The seat equals the peer index here because Ann and Bob
    // joined in order and both play.
    EXPECT_EQ(starts[0].local, k);
    EXPECT_EQ(starts[0].names, (std::vector<std::string>{"Ann", "Bob"}));
  }
  h.send(ann, msg::Play{});  // while a game runs
  h.pass();
  EXPECT_EQ(h.host->starts.size(), 1u);
}

TEST(AppNetServerGame, HostFailureAndFailedStartSend) {
  // The client prints a notice after its own "net: ": a cause's "net: " is not repeated.
  for (const auto& [error, cause] : {std::pair<std::string, std::string>{"baked/vn1/level-001.obll: no such file",
                                                                          "baked/vn1/level-001.obll: no such file"},
                                     {"net: the host's rules lack sim.parameters.awake_range",
                                      "the host's rules lack sim.parameters.awake_range"}}) {
    SCOPED_TRACE("the host cannot start the level: " + error);
    Harness h;
    h.host->start_error = error;
    h.join("Ann");
    h.join("Bob");
    h.send(1, msg::Agree{0});
    h.pass();
    h.send(0, msg::Play{});
    h.pass();
    const std::string text = "the server could not start the game: " + cause;
    EXPECT_EQ(h.said().back(), text);
    EXPECT_FALSE(h.state.game.has_value());
    // Both members get the notice, not only the admin who asked for the game, and its text is the
    // same as the printed line.
    for (size_t k : {0u, 1u}) EXPECT_EQ(only<msg::Notice>(h.read(k)), (std::vector<msg::Notice>{{text}}));
  }
  {
    SCOPED_TRACE("a failed start send drops the seat at tick 0");
    Harness h;
    h.join("Ann");
    h.join("Bob");
    h.join("Cy");
    h.send(1, msg::Agree{0});
    h.send(2, msg::Agree{0});
    h.pass();
    // Closed after the agreement and before Play, so the failing send is that of the start
    // message.
    ruv::test::peer_close(h.peers[1]);
    h.send(0, msg::Play{});
    h.pass();
    const Lines said = h.said();
    ASSERT_GE(said.size(), 3u);
    EXPECT_EQ(said[said.size() - 3], "the game begins \u2014 3 players, level baked/vn1/level-001.obll");
    // The seat goes first and then the membership. Seats count from 0 and member ids from 1, so
    // seat 1 and member 2 are both Bob.
    EXPECT_EQ(said[said.size() - 2].rfind("seat 1 left (peer1: ", 0), 0u) << said[said.size() - 2];
    EXPECT_EQ(said.back().rfind("member 2 left (peer1: ", 0), 0u) << said.back();
    // Inputs from the two remaining seats must be enough for turn 0; if the server still waited
    // for seat 1, the game would hang.
    h.inputs({0, 2}, 0);
    h.pass();
    ASSERT_EQ(h.host->steps.size(), 1u);
    // The missing input is replaced by one with suicide set, and the seat is listed as left in
    // that same step.
    EXPECT_TRUE(h.host->steps[0][1].suicide);
    EXPECT_EQ(h.host->lefts[0], (std::vector<uint8_t>{1}));
  }
}

// A turn goes out only when each playing seat has sent its input for that tick, and turns go out
// strictly in order of ticks.
TEST(AppNetServerGame, TurnsAndChecks) {
  Harness h;
  h.start_game({"Ann", "Bob", "Cy"});
  // Inputs for tick 2 from every seat and for tick 0 from two: nothing goes out.
  h.inputs({0, 1, 2}, 2);
  // Tick 2 is complete but must wait for ticks 0 and 1, and tick 0 still lacks seat 1.
  h.inputs({0, 2}, 0);
  h.pass();
  EXPECT_TRUE(only<msg::Turn>(h.read(0)).empty());
  // The seat of an input is its sender's: Bob's input fills seat 1 whatever it holds.
  h.send(1, msg::Input{0, input_for(7, 0)});
  h.inputs({0, 1, 2}, 1);
  h.pass();
  const auto turns = only<msg::Turn>(h.read(2));
  // Bob's input completes tick 0 and the next line completes tick 1. Tick 2 was already stored, so
  // one pass sends all three turns.
  ASSERT_EQ(turns.size(), 3u);
  EXPECT_EQ(turns[0].inputs, (std::vector<PortInput>{input_for(0, 0), input_for(7, 0), input_for(2, 0)}));
  // The check pairs a tick with the host's hash, which in the fake host is 0x5eed0000 plus the
  // tick.
  EXPECT_EQ(turns[0].check, std::make_optional(std::make_pair(uint64_t{0}, uint64_t{0x5eed0000})));
  EXPECT_FALSE(turns[1].check.has_value());
  EXPECT_EQ(turns[2].inputs[1], input_for(1, 2));
  // 22 ticks from 3 on, which are 3 to 24, so 25 turns have gone out in all.
  h.play_ticks({0, 1, 2}, 3, 22);
  const auto all = only<msg::Turn>(h.read(0));
  ASSERT_EQ(all.size(), 25u);
  EXPECT_FALSE(all[23].check.has_value());
  EXPECT_EQ(all[24].check, std::make_optional(std::make_pair(uint64_t{24}, uint64_t{0x5eed0000 + 24})));
  // The two checks are those of ticks 0 and 24; the turns of 1 and 23 carry none.
  EXPECT_EQ(h.state.game->hash_checks, 2u);
  EXPECT_EQ(h.host->steps.size(), 25u);
}

struct LateRow {
  const char* name;
  uint64_t tick;
  Lines said;
};

// The next turn is 7 in each row. Inputs for up to two ticks ahead, here 9, are stored; 6 is too
// late and 10 too early, and either one costs Bob both his seat and his membership.
TEST(AppNetServerGame, LateAndFarAheadInputs) {
  const LateRow rows[] = {
      {"two ahead is stored", 9, {}},
      {"after its turn", 6, {"seat 1 left (input for tick 6 arrived after its turn) \u2014 banished at tick 7",
                             "member 2 left (input for tick 6 arrived after its turn)"}},
      {"three ahead", 10, {"seat 1 left (input for tick 10 is too far ahead) \u2014 banished at tick 7",
                           "member 2 left (input for tick 10 is too far ahead)"}},
      {"far ahead", UINT64_MAX, {"seat 1 left (input for tick 18446744073709551615 is too far ahead) \u2014 banished at tick 7",
                                 "member 2 left (input for tick 18446744073709551615 is too far ahead)"}},
  };
  for (const LateRow& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    h.start_game({"Ann", "Bob"});
    h.play_ticks({0, 1}, 0, 7);
    ASSERT_EQ(h.state.game->next_tick, 7u);
    (void)h.said();
    // The row with UINT64_MAX guards the comparison against wrapping: adding to such a tick would
    // overflow and could make it look like an old one.
    h.send(1, msg::Input{row.tick, input_for(1, row.tick)});
    h.pass();
    EXPECT_EQ(h.said(), row.said);
    // However far ahead the named tick is, the server must not create entries for the ticks in
    // between.
    EXPECT_LE(h.state.game->pending_turns.size(), 1u);
  }
}

TEST(AppNetServerGame, SeatsThatLeave) {
  {
    SCOPED_TRACE("leave with inputs of others pending for 7 and 8");
    Harness h;
    h.start_game({"Ann", "Bob", "Cy"});
    h.play_ticks({0, 1, 2}, 0, 7);
    h.inputs({0, 1}, 7);
    // Bob's own inputs for 7 and 8 are already stored when he leaves in the next message; the
    // steps below show that neither is used.
    h.inputs({0, 1}, 8);
    h.send(1, msg::Leave{});
    h.pass();
    EXPECT_EQ(h.said(), (Lines{"seat 1 left (left the game) \u2014 banished at tick 7"}));
    // Only Cy's inputs were lacking, so this pass runs ticks 7 and 8 and the count of steps
    // becomes 9.
    h.inputs({2}, 7);
    h.inputs({2}, 8);
    h.pass();
    ASSERT_EQ(h.host->steps.size(), 9u);
    PortInput banished;
    banished.suicide = true;
    // Banishing happens once, at the first turn not yet sent. Tick 7 has suicide set and lists the
    // seat as left; tick 8 has a blank input and an empty list.
    EXPECT_EQ(h.host->steps[7][1], banished);
    EXPECT_EQ(h.host->steps[8][1], PortInput{});
    EXPECT_EQ(h.host->lefts[7], (std::vector<uint8_t>{1}));
    EXPECT_TRUE(h.host->lefts[8].empty());
    // Bob stays a member, gets lobby views, and no turns.
    EXPECT_EQ(h.state.lobby.members.size(), 3u);
    // read() empties the queue, so the messages are kept to be searched for two kinds.
    const auto got = h.read(1);
    // Ticks 0 to 6 only: a seat that has left gets no further turns, although its member still
    // gets lobby views.
    EXPECT_EQ(only<msg::Turn>(got).size(), 7u);
    EXPECT_FALSE(only<msg::Lobby>(got).empty());
  }
  {
    SCOPED_TRACE("leave after the victory: neither banished nor printed");
    Harness h;
    // The victory is decided by the third step, tick 2, so it is settled when Bob leaves before
    // tick 4.
    h.host->victory_after = 3;
    h.start_game({"Ann", "Bob"});
    h.play_ticks({0, 1}, 0, 4);
    (void)h.said();
    h.send(1, msg::Leave{});
    h.inputs({0}, 4);
    h.pass();
    EXPECT_TRUE(h.said().empty());
    ASSERT_EQ(h.host->steps.size(), 5u);
    EXPECT_EQ(h.host->steps[4][1], PortInput{});
    EXPECT_TRUE(h.host->lefts[4].empty());
  }
  {
    SCOPED_TRACE("the last playing seat leaves: the game ends in the same pass");
    Harness h;
    h.start_game({"Ann", "Bob"});
    h.play_ticks({0, 1}, 0, 5);
    // Leave gives up the seat and keeps the membership, while Bob's goodbye gives up both. Hence
    // there is a member line for Bob and none for Ann.
    h.send(0, msg::Leave{});
    h.send(1, msg::Bye{"quit"});
    h.pass();
    // Both seats are banished at tick 5, but with nobody left that turn is never stepped: the game
    // ends after 5 ticks, of which only tick 0 had a check.
    EXPECT_EQ(h.said(), (Lines{"seat 0 left (left the game) \u2014 banished at tick 5",
                               "seat 1 left (quit) \u2014 banished at tick 5", "member 2 left (quit)",
                               "game over after 5 ticks, 1 hash checks stamped, 0 resyncs"}));
    EXPECT_FALSE(h.state.game.has_value());
    EXPECT_FALSE(h.state.lobby.playing);
    EXPECT_EQ(h.host->unloads, 1u);
  }
}

// Reverses the packing of a snapshot, base64 around zstd. Any failure gives an empty vector, which
// then differs from the bytes the host recorded.
std::vector<uint8_t> unpack_snapshot(const std::string& data) {
  auto packed = ruv::formats::decode_base64(data);
  if (!packed) return {};
  const auto& bytes = packed.value();
  // Room for 1 MiB. A larger snapshot makes ZSTD_decompress return an error code, not a partial
  // result.
  std::vector<uint8_t> out(1 << 20);
  const size_t n = ZSTD_decompress(out.data(), out.size(), bytes.data(), bytes.size());
  if (ZSTD_isError(n)) return {};
  out.resize(n);
  return out;
}

TEST(AppNetServerGame, Resync) {
  {
    SCOPED_TRACE("two requests from one seat: one snapshot ahead of the turn, two lines");
    Harness h;
    h.host->snapshot_bytes = 3000;
    h.start_game({"Ann", "Bob"});
    h.play_ticks({0, 1}, 0, 2);
    // Bob asks twice and before Ann, yet the lines below come in order of seats. Each request is
    // printed, but each seat is resynced once.
    h.send(1, msg::Resync{1});
    h.send(1, msg::Resync{1});
    h.send(0, msg::Resync{1});
    h.pass();
    // The requests alone send nothing: the snapshots go out in the pass that completes the next
    // turn.
    h.inputs({0, 1}, 2);
    h.pass();
    const Lines said = h.said();
    EXPECT_EQ(said, (Lines{"seat 0 desynced at tick 1 \u2014 resync asked", "seat 1 desynced at tick 1 \u2014 resync asked",
                           "seat 1 desynced at tick 1 \u2014 resync asked", "seat 0 resynced at tick 2 (3 KiB)",
                           "seat 1 resynced at tick 2 (3 KiB)"}));
    EXPECT_EQ(h.state.game->resyncs, 2u);
    const auto got = h.read(1);
    ASSERT_GE(got.size(), 2u);
    // The snapshot has to come directly before the turn of the same tick, so that a client
    // restores the state for tick 2 and then plays turn 2 on it.
    const auto* snap = std::get_if<msg::Snapshot>(&got[got.size() - 2]);
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(snap->tick, 2u);
    EXPECT_EQ(snap->hash, 0x5eed0002u);
    EXPECT_EQ(std::get<msg::Turn>(got.back()).tick, 2u);
    EXPECT_EQ(unpack_snapshot(snap->data), h.host->snapshots.at(2));
    // Both seats asked, yet the host was made to take only one snapshot, which serves them both.
    EXPECT_EQ(h.host->snapshots.size(), 1u);
  }
  {
    SCOPED_TRACE("a failed snapshot send is printed, not counted as resynced");
    Harness h;
    h.start_game({"Ann", "Bob"});
    h.send(1, msg::Resync{0});
    h.pass();
    (void)h.said();
    // Closed after the request was read, so it is the snapshot itself that fails to go out.
    ruv::test::peer_close(h.peers[1]);
    h.inputs({0, 1}, 0);
    h.pass();
    const Lines said = h.said();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("send to peer1: ", 0), 0u) << said[0];
    EXPECT_EQ(h.state.game->resyncs, 0u);
    // The other seat goes on.
    EXPECT_EQ(only<msg::Turn>(h.read(0)).size(), 1u);
  }
}

TEST(AppNetServerGame, VictoryAndTimeouts) {
  {
    SCOPED_TRACE("decided while stepping tick 100: the turn of 101 carries it; the end after 10 s");
    Harness h;
    // 101 steps are ticks 0 to 100, so the outcome is known only once tick 100 has been stepped.
    h.host->victory_after = 101;
    h.start_game({"Ann", "Bob"});
    for (uint64_t t = 0; t < 102; ++t) {
      h.inputs({0, 1}, t);
      // Passing after each odd tick puts two ticks into each pass and stays within the two ticks a
      // seat may send ahead. Ticks 100 and 101 thus share a pass, and still only the second
      // carries the result.
      if (t % 2 == 1) h.pass();
    }
    const auto turns = only<msg::Turn>(h.read(0));
    ASSERT_EQ(turns.size(), 102u);
    EXPECT_FALSE(turns[100].over.has_value());
    EXPECT_EQ(turns[101].over, std::optional<std::string>("Ann is victorious!"));
    EXPECT_EQ(h.said(), (Lines{"the game is over \u2014 Ann is victorious!"}));
    // At exactly 10 s the game still runs; one millisecond more ends it. The hello timeout
    // differs, as it already acts at its limit.
    h.advance(10s);
    h.pass();
    EXPECT_TRUE(h.state.game.has_value());
    h.advance(1ms);
    h.pass();
    // The five checks are those of ticks 0, 24, 48, 72 and 96.
    EXPECT_EQ(h.said(), (Lines{"game over after 102 ticks, 5 hash checks stamped, 0 resyncs"}));
    EXPECT_FALSE(h.state.game.has_value());
    // Agreements are cleared when the game ends, so each ordinary member has to agree again before
    // the next one.
    for (const Member& m : h.state.lobby.members) EXPECT_FALSE(m.agreed);
    EXPECT_EQ(only<msg::Lobby>(h.read(1)).size(), 1u);
  }
  struct Row {
    const char* name;
    bool turn_waits;
    std::chrono::milliseconds wait;
    bool removed;
  };
  const Row rows[] = {
      {"30 s while a turn waits", true, 30s, false},
      {"30.001 s while a turn waits", true, 30001ms, true},
      {"30.001 s with no turn pending", false, 30001ms, false},
      {"120 s with no turn pending", false, 120s, false},
      {"120.001 s with no turn pending", false, 120001ms, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    h.start_game({"Ann", "Bob"});
    // Ann's input alone leaves turn 0 waiting for Bob, which brings the shorter limit into force
    // and lays the blame on him only.
    if (row.turn_waits) h.inputs({0}, 0);
    h.pass();
    h.advance(row.wait);
    h.pass();
    const Lines said = h.said();
    if (!row.removed) {
      // said is empty when this holds, but front() is still sound: the streamed part is evaluated
      // only if the expectation fails.
      EXPECT_TRUE(said.empty()) << said.front();
      continue;
    }
    if (row.turn_waits) {
      EXPECT_EQ(said, (Lines{"seat 1 left (no input for 30 s) \u2014 banished at tick 0", "member 2 left (no input for 30 s)"}));
      // With Bob gone nothing holds up turn 0, so it is stepped in the same pass.
      EXPECT_EQ(h.host->steps.size(), 1u);
    } else {
      // Nobody was waiting for anybody, so both seats count as silent. Their removal leaves no
      // player, and the game ends without a single step.
      EXPECT_EQ(said, (Lines{"seat 0 left (no input for 30 s) \u2014 banished at tick 0", "member 1 left (no input for 30 s)",
                             "seat 1 left (no input for 30 s) \u2014 banished at tick 0", "member 2 left (no input for 30 s)",
                             "game over after 0 ticks, 0 hash checks stamped, 0 resyncs"}));
    }
  }
}

// A member may send 256 messages within a second, and there is a limit on bytes as well: four
// messages of 60 KiB (240 KiB) pass, five (300 KiB) do not, though five is far below the limit on
// messages.
TEST(AppNetServerGame, MessageBudget) {
  struct Row {
    const char* name;
    size_t messages;
    size_t models_bytes;  // padding of each message; 0: wizard choices
    // With 5 ms after each message, 600 of them take three seconds, or about 200 a second, which
    // stays below the limit although the total is well above 256.
    std::chrono::milliseconds spread;  // the clock moves this much after each message
    bool removed;
  };
  const Row rows[] = {
      {"256 messages in a second", 256, 0, 0ms, false},
      {"257 messages in a second", 257, 0, 0ms, true},
      {"600 messages over three seconds", 600, 0, 5ms, false},
      {"five messages of 60 KiB", 5, 60 * 1024, 0ms, true},
      {"four messages of 60 KiB", 4, 60 * 1024, 0ms, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Lobby3 h;
    for (size_t k = 0; k < row.messages; ++k) {
      if (row.models_bytes > 0) {
        // The letter changes with k, so each message carries a different text.
        const ruv::formats::JsonValue text = std::string(row.models_bytes, static_cast<char>('a' + k));
        h.send(h.bob, msg::Models{text});
      } else {
        // Alternates between slots 4 and 5, so each message asks for a slot other than the one
        // just chosen.
        h.send(h.bob, msg::Wizard{static_cast<uint8_t>(4 + k % 2)});
      }
      if (row.spread.count() > 0) {
        h.advance(row.spread);
        // A pass after each step lets the server read the message at its own time. Without a
        // spread, all messages are read in the single pass after the loop, at one instant.
        h.pass();
      }
    }
    h.pass();
    const Lines said = h.said();
    if (row.removed) {
      // The excess messages still queued must not add lines: the removal is printed once.
      EXPECT_EQ(said, (Lines{"member 2 left (too many messages)"}));
    } else {
      EXPECT_TRUE(said.empty());
    }
    EXPECT_EQ(h.state.lobby.members.size(), row.removed ? 2u : 3u);
  }
}

TEST(AppNetServerText, EscapesAndComparesSecrets) {
  EXPECT_EQ(escape_controls("plain é 日本"), "plain é 日本");
  // The length of 7 is given because the text holds a zero byte; a plain literal would end after
  // the "a". The last two bytes, c2 85, are one control character and give one escape.
  EXPECT_EQ(escape_controls(std::string("a\0b\x7f\x1b\xc2\x85", 7)), "a\\u{0}b\\u{7f}\\u{1b}\\u{85}");
  EXPECT_TRUE(equal_in_constant_time("", ""));
  EXPECT_TRUE(equal_in_constant_time("sesame", "sesame"));
  EXPECT_FALSE(equal_in_constant_time("sesame", "sesamE"));
  // The first six bytes agree and only the length differs, by a trailing zero byte. The lengths
  // must count, or a padded secret would be accepted.
  EXPECT_FALSE(equal_in_constant_time("sesame", std::string_view("sesame\0", 7)));
  EXPECT_FALSE(equal_in_constant_time("", "x"));
}

}  // namespace

}  // namespace server_test
