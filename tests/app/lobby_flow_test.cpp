// The open lobby: its actions become the messages a recording client sends, the screen is kept in
// step with the view (rules rows rebuilt only when they change), notices and a closed server are
// reported, the lobby's clicks and keys reach its screen, and on 127.0.0.1 two Apps in the lobby
// of a hosted server agree and start a netplay game on the baked synthetic tree; driven by window
// events, the admin changes the lobby, both play, and leaving the game leads back to the lobby.
#include "app/screens/lobby_flow.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/config/level_paths.hpp"
#include "app/config/rules.hpp"
#include "app/config/settings.hpp"
#include "app/level/campaign.hpp"
#include "app/net/conn.hpp"
#include "app/net/hosted_server.hpp"
#include "app/net/prefs.hpp"
#include "app/net/setup.hpp"
#include "app/play/frame_loop.hpp"
#include "app/play/window_events.hpp"
#include "app/screens/frontend_step.hpp"
#include "app/screens/frontend_vn1_frame.hpp"
#include "app/screens/lobby_vn2.hpp"
#include "formats/json.hpp"
#include "sim/session_world.hpp"
#include "support/app_fakes.hpp"
#include "support/captured_streams.hpp"
#include "support/menu_art_vn1.hpp"
#include "support/menu_art_vn2.hpp"
#include "support/lobby_view.hpp"
#include "support/memory_conn.hpp"
#include "support/play_app.hpp"
#include "support/python_ref.hpp"
#include "support/window_input.hpp"
#include "support/work_dir.hpp"
#include "support/world_map_art.hpp"

namespace lobby_flow_test {

namespace {

namespace fs = std::filesystem;
using namespace ruv::app;
using namespace std::chrono_literals;
using ruv::sim::GameId;
using ruv::test::PortLog;
using ruv::test::lobby_view;
using Kind = LobbyActionKind;

// One frame's streams and port calls.
struct Frame {
  std::string out, err;
  // A copy, because the next step() clears the log it came from.
  std::vector<std::string> calls;
};

// The log is emptied first, so the returned calls belong to this step alone. The event loop lives
// only for the call, so a test that must look at an exit request has to keep a loop of its own.
Frame step(App& app, PortLog& log, float dt = 0.02f) {
  log.calls.clear();
  EventLoop loop;
  const ruv::test::Streams streams = ruv::test::captured([&] { frontend_step(app, dt, loop); });
  return Frame{streams.out, streams.err, log.calls};
}

// The game's lobby screen loaded from the test art.
LobbyScreen lobby_screen(GameId game) {
  if (ruv::sim::is_vn2(game)) {
    ruv::Result<LobbyVn2> loaded = load_lobby_vn2(ruv::test::map_art_source(ruv::test::vn2_lobby_art()));
    // A failed load is recorded here without ending the test. The line below then falls back to a
    // default screen, so callers get a non-null pointer either way.
    EXPECT_TRUE(loaded) << loaded.error().message;
    return std::make_unique<LobbyVn2>(loaded ? std::move(*loaded) : LobbyVn2{});
  }
  // The first game and its expansion share one loader and one set of art; the last argument is
  // true only for the expansion.
  ruv::Result<LobbyVn1> loaded =
      load_lobby_vn1(ruv::test::map_art_source(ruv::test::vn1_lobby_art()), game == GameId::vn1uf);
  EXPECT_TRUE(loaded) << loaded.error().message;
  return std::make_unique<LobbyVn1>(loaded ? std::move(*loaded) : LobbyVn1{});
}

// std::get throws std::bad_variant_access when the lobby holds the other game's screen, so a
// caller must match the game it opened the lobby with. The reference dies with app.lobby.
LobbyVn1& vn1_screen(App& app) { return *std::get<std::unique_ptr<LobbyVn1>>(app.lobby->screen); }
LobbyVn2& vn2_screen(App& app) { return *std::get<std::unique_ptr<LobbyVn2>>(app.lobby->screen); }

// Replaces whatever the screen had queued and leaves the handling to the next step(). The generic
// lambda serves both screen types, and only the active one is visited, so the move happens once.
void queue(App& app, std::vector<LobbyAction> actions) {
  std::visit([&](auto& screen) { screen->actions = std::move(actions); }, app.lobby->screen);
}

// An App on the main menu whose lobby holds the game's screen and a client that writes to a peer
// the test reads.
struct RecordedLobby {
  // First member, so it is destroyed last: the folder is there before the constructor body writes
  // art to it, and it outlives the app and the peer.
  ruv::test::TempWorkDir dir{"lobby-flow"};
  PortLog log;
  // The initializer uses log, so log has to stay declared above app.
  App app = ruv::test::test_app(log);
  ruv::test::MemoryPeer peer;

  // The edit runs on the view before the lobby opens, so the very first frame already sees the
  // changed view. A null edit leaves what lobby_view() made for the game.
  explicit RecordedLobby(GameId game = GameId::vn1, std::function<void(ruv::app::net::LobbyView&)> edit = nullptr) {
    // lobby_screen() is given its art directly. The files on disk are for the application's own
    // loading, as when a start that fails opens the lobby again.
    ruv::test::write_menu_art("baked/assets/vn1-ui", ruv::test::vn1_lobby_art());
    ruv::test::write_menu_art("baked/assets/vn2-ui", ruv::test::vn2_lobby_art());
    // One end of the pair goes into the client. The other stays in this struct, so a test can
    // still read the messages after the lobby and its client are gone.
    auto [conn, p] = ruv::test::memory_conn("127.0.0.1:7777");
    peer = std::move(p);
    ruv::app::net::NetClient client;
    client.conn = std::move(conn);
    client.view = lobby_view(game);
    if (edit) edit(client.view);
    app.settings_table = build_settings_table();
    app.screen = Screen::main_menu;
    app.lobby.emplace(lobby_screen(game), std::move(client));
  }

  // The messages the client sent, the models it sends of itself left out.
  std::vector<std::string> sent() {
    // Reads what has arrived since the last call, so a call whose result is dropped serves to skip
    // earlier messages.
    std::vector<std::string> texts;
    for (const ruv::app::net::Msg& m : ruv::test::peer_read(peer)) {
      // The client sends its models unasked, whatever actions are queued; left in, they would
      // upset the exact lists the tests compare.
      if (std::holds_alternative<ruv::app::net::msg::Models>(m)) continue;
      // A rules message carries the whole rules table, so it is cut down to the one value these
      // tests change, as in "set_rules fog 70". A "-" stands for a table without that key.
      if (const auto* rules = std::get_if<ruv::app::net::msg::SetRules>(&m)) {
        const ruv::formats::JsonValue* fog = ruv::formats::json_member(rules->rules, "render.preference.fog_distance");
        texts.push_back("set_rules fog " + (fog ? ruv::formats::to_json_text(*fog) : std::string("-")));
        continue;
      }
      texts.push_back(ruv::app::net::msg_json(m));
    }
    return texts;
  }
};

// Builds the exact JSON text expected on the wire. The level is padded to three digits, so 54 in
// "vn1" gives "baked/vn1/level-054.obll".
std::string set_level(std::string_view game, uint32_t level) {
  char name[16];
  std::snprintf(name, sizeof name, "%03u", level);
  return R"({"msg":"set_level","level":"baked/)" + std::string(game) + "/level-" + name + R"(.obll"})";
}
std::string capacity(uint32_t n) { return R"({"msg":"set_capacity","capacity":)" + std::to_string(n) + "}"; }
std::string ai(uint32_t n) { return R"({"msg":"set_ai","ai":)" + std::to_string(n) + "}"; }
std::string wizard(uint32_t slot) { return R"({"msg":"wizard","want":)" + std::to_string(slot) + "}"; }

// Shortens the tables below: an action uses only some of the fields, and the rest keep these
// defaults. For Kind::rule, number is the row (0 for fog, 1 for computer wizards) and forward is
// the direction.
LobbyAction act(Kind kind, uint32_t number = 0, bool forward = false, std::string text = "") {
  return LobbyAction{kind, number, forward, std::move(text)};
}

// Each row opens a new lobby, queues its actions for one step and compares the exact messages in
// order. The peer never answers, so the view stays fixed during a row and two actions in one queue
// both count from the same starting value: with 3 computer wizards, up and then down sends 4 and
// 2, not 4 and 3.
TEST(AppLobbyFlowActions, EachActionSendsItsMessage) {
  using View = ruv::app::net::LobbyView;
  // Takes the game from the view it edits, so the same helper works for the three games.
  const auto at_level = [](uint32_t level) {
    return [=](View& v) { v.level = baked_level_path_of_game(v.game, level); };
  };
  // Only the client's own id changes; the admin's id stays as it was, which makes this client an
  // ordinary member.
  const auto as_member = [](View& v) { v.you = 2; };
  // The count is a uint8_t, so the row that starts at 255 shows that stepping up stops there and
  // does not wrap to 0.
  const auto with_ai = [](uint8_t n) { return [=](View& v) { v.ai = n; }; };
  struct Row {
    const char* name;
    GameId game;
    // Null when the row needs nothing changed in the default view.
    std::function<void(View&)> edit;
    std::vector<LobbyAction> actions;
    // The complete list in order; an empty one means that nothing at all may be sent.
    std::vector<std::string> sent;
  };
  // The results follow from the default view: this client is the admin, the level is 55, the
  // capacity 4, the computer wizards 0 and the revision 7. Slots 0 and 1 are held and 2 and 3 are
  // free, so "next" finds 2 and "previous" wraps round to 3. The highest level is 69 in the first
  // game and 59 in the other two.
  const std::vector<Row> rows = {
      {"previous level", GameId::vn1, nullptr, {act(Kind::level_prev)}, {set_level("vn1", 54)}},
      {"previous of 50 wraps to 69 in the first game",
       GameId::vn1,
       at_level(50),
       {act(Kind::level_prev)},
       {set_level("vn1", 69)}},
      {"previous of 50 wraps to 59 in the expansion",
       GameId::vn1uf,
       at_level(50),
       {act(Kind::level_prev)},
       {set_level("vn1uf", 59)}},
      {"previous of 50 wraps to 59 in the second game",
       GameId::vn2,
       at_level(50),
       {act(Kind::level_prev)},
       {set_level("vn2", 59)}},
      {"next of 69 wraps to 50", GameId::vn1, at_level(69), {act(Kind::level_next)}, {set_level("vn1", 50)}},
      {"next of 58, then of 59, in the second game",
       GameId::vn2,
       at_level(58),
       {act(Kind::level_next)},
       {set_level("vn2", 59)}},
      {"next of 59 wraps in the expansion",
       GameId::vn1uf,
       at_level(59),
       {act(Kind::level_next)},
       {set_level("vn1uf", 50)}},
      {"a level path that does not parse counts as 50",
       GameId::vn1,
       [](View& v) { v.level = "baked/vn1/arena.obll"; },
       {act(Kind::level_next), act(Kind::level_prev)},
       {set_level("vn1", 51), set_level("vn1", 69)}},
      {"set level within 50..highest only",
       GameId::vn1,
       nullptr,
       {act(Kind::set_level, 49), act(Kind::set_level, 70), act(Kind::set_level, 69), act(Kind::set_level, 50)},
       {set_level("vn1", 69), set_level("vn1", 50)}},
      {"the expansion's highest is 59",
       GameId::vn1uf,
       nullptr,
       {act(Kind::set_level, 60), act(Kind::set_level, 59)},
       {set_level("vn1uf", 59)}},
      {"capacity clamped to 2..8",
       GameId::vn1,
       nullptr,
       {act(Kind::set_capacity, 0), act(Kind::set_capacity, 9), act(Kind::set_capacity, 5)},
       {capacity(2), capacity(8), capacity(5)}},
      {"capacity cycles from 4", GameId::vn1, nullptr, {act(Kind::cycle_capacity)}, {capacity(5)}},
      {"capacity cycles from 8 to 2",
       GameId::vn2,
       [](View& v) { v.capacity = 8; },
       {act(Kind::cycle_capacity)},
       {capacity(2)}},
      {"computer wizards down from 0 stay 0", GameId::vn1, nullptr, {act(Kind::rule, 1, false)}, {ai(0)}},
      {"computer wizards up from 255 stay 255", GameId::vn1, with_ai(255), {act(Kind::rule, 1, true)}, {ai(255)}},
      {"computer wizards up and down from 3",
       GameId::vn1,
       with_ai(3),
       {act(Kind::rule, 1, true), act(Kind::rule, 1, false)},
       {ai(4), ai(2)}},
      {"fog one notch nearer", GameId::vn1, nullptr, {act(Kind::rule, 0, false)}, {"set_rules fog 70"}},
      {"fog already at its farthest, another row, a row past 255",
       GameId::vn1,
       nullptr,
       {act(Kind::rule, 0, true), act(Kind::rule, 2, true), act(Kind::rule, 256, false)},
       {}},
      {"a free slot is picked; held, closed and out-of-range ones are not",
       GameId::vn1,
       nullptr,
       {act(Kind::pick_wizard, 1), act(Kind::pick_wizard, 0), act(Kind::pick_wizard, 5), act(Kind::pick_wizard, 8),
        act(Kind::pick_wizard, 3)},
       {wizard(3)}},
      {"the next and previous free slots wrap inside the open ones",
       GameId::vn1,
       nullptr,
       {act(Kind::wizard_next), act(Kind::wizard_prev)},
       {wizard(2), wizard(3)}},
      {"no free slot: nothing",
       GameId::vn1,
       [](View& v) { v.open = 0x03; },
       {act(Kind::wizard_next), act(Kind::wizard_prev)},
       {}},
      {"kick", GameId::vn1, nullptr, {act(Kind::kick, 2)}, {R"({"msg":"kick","id":2})"}},
      {"the admin's agreement starts the game", GameId::vn1, nullptr, {act(Kind::agree)}, {R"({"msg":"play"})"}},
      {"a member agrees to the revision", GameId::vn1, as_member, {act(Kind::agree)}, {R"({"msg":"agree","rev":7})"}},
      {"a member who agreed withdraws",
       GameId::vn1,
       [](View& v) {
         // Id 2 belongs to the second member, so members[1] is this client's own entry; its agreed
         // flag is what turns the agree action into a withdrawal.
         v.you = 2;
         v.members[1].agreed = true;
       },
       {act(Kind::agree)},
       {R"({"msg":"withdraw"})"}},
      {"a member's admin-only actions are ignored",
       GameId::vn1,
       as_member,
       {act(Kind::level_prev), act(Kind::level_next), act(Kind::kick, 1), act(Kind::set_passphrase, 0, false, "x"),
        act(Kind::rule, 1, true), act(Kind::cycle_capacity), act(Kind::set_level, 60), act(Kind::set_capacity, 3),
        act(Kind::wizard_next)},
       {wizard(2)}},
      {"no admin at all", GameId::vn1, [](View& v) { v.admin.reset(); }, {act(Kind::set_capacity, 3)}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordedLobby lobby(row.game, row.edit);
    // A step with no actions queued comes first. Whatever the client sends by itself goes out now,
    // and the discarded sent() below reads it away, so the comparison sees only what the row's
    // actions caused.
    step(lobby.app, lobby.log);
    (void)lobby.sent();
    queue(lobby.app, row.actions);
    const Frame frame = step(lobby.app, lobby.log);
    EXPECT_EQ(lobby.sent(), row.sent);
    // None of these actions closes the lobby, the ignored ones included.
    EXPECT_TRUE(lobby.app.lobby);
    EXPECT_EQ(frame.err, "");
  }
}

// Covers the actions that do more than send one message: they also print, write the preferences
// file or close the lobby.
TEST(AppLobbyFlowActions, PassphraseLeaveAndTheSettingsTable) {
  {
    SCOPED_TRACE("a new passphrase is sent, announced and remembered");
    RecordedLobby lobby;
    queue(lobby.app, {act(Kind::set_passphrase, 0, false, "open sesame")});
    const Frame frame = step(lobby.app, lobby.log);
    EXPECT_EQ(lobby.sent(), (std::vector<std::string>{R"({"msg":"set_passphrase","passphrase":"open sesame"})"}));
    EXPECT_EQ(frame.out, "net: the passphrase changed\n");
    // Loaded again from the file and not taken from the app's state, which proves that the
    // passphrase reached the disk.
    EXPECT_EQ(ruv::app::net::load_net_prefs().passphrase, "open sesame");
    // Masking with perms::all leaves just the permission bits. They must be exactly read and write
    // for the owner, since the file holds the passphrase as plain text.
    EXPECT_EQ(fs::status(ruv::app::net::kNetPrefsFile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  {
    SCOPED_TRACE("leaving without a hosted server: the rest of the queue is dropped");
    RecordedLobby lobby;
    // An action before the leave and one after it show where the queue is cut: the capacity goes
    // out as 5 (one up from 4), then the goodbye, and the kick is never sent.
    queue(lobby.app, {act(Kind::cycle_capacity), act(Kind::leave), act(Kind::kick, 2)});
    const Frame frame = step(lobby.app, lobby.log);
    EXPECT_FALSE(lobby.app.lobby);
    // The lobby's atlas no longer counts as uploaded once the lobby is gone.
    EXPECT_EQ(lobby.app.uploaded_atlas, kAtlasNone);
    EXPECT_EQ(frame.out, "net: left the lobby\n");
    // Read after app.lobby was destroyed; that works because the peer belongs to the RecordedLobby
    // and not to the client.
    EXPECT_EQ(lobby.sent(), (std::vector<std::string>{capacity(5), R"({"msg":"bye","why":"left"})"}));
  }
  {
    SCOPED_TRACE("without the fog row in the settings table the fog rule sends nothing");
    RecordedLobby lobby;
    // One notch of fog is worked out from the fog row of this table, so without the row there is
    // no next value to send.
    lobby.app.settings_table.clear();
    queue(lobby.app, {act(Kind::rule, 0, false)});
    step(lobby.app, lobby.log);
    EXPECT_EQ(lobby.sent(), std::vector<std::string>{});
  }
}

using Rows = std::vector<LobbyRulesRow>;
// Put into the screen before a step, this row can only survive if the step did not rebuild the
// rows. Comparing the real rows would miss a rebuild that gave the same text.
const Rows kSentinel = {{"not rebuilt", ""}};

// One lobby is kept through the whole test, because the question is how a frame reacts to the
// difference from the frame before. The screen reference taken here stays good only while that
// lobby is open.
TEST(AppLobbyFlowFrame, TheScreenFollowsTheView) {
  RecordedLobby lobby;
  App& app = lobby.app;
  LobbyVn1& screen = vn1_screen(app);
  const Frame first = step(app, lobby.log);
  ASSERT_TRUE(screen.view.has_value());
  EXPECT_EQ(screen.view->rev, 7u);
  // The fog text comes from the rules in the view and the count from the view's own ai field,
  // which is why either of them can cause a rebuild later on.
  EXPECT_EQ(screen.rules_rows, (Rows{{"Fog", "90 tiles"}, {"AI wizards", "0"}}));
  EXPECT_EQ(screen.passphrase_label, std::nullopt);
  // The first game's frame is drawn on the processor and uploaded every frame (atlas kind 6); the
  // art has a pointer, so the screen draws it and the system's is hidden.
  const auto called = [&](std::string_view start) {
    // Matches by prefix, so the test does not depend on the arguments that follow a call's name.
    return std::any_of(first.calls.begin(), first.calls.end(), [&](const std::string& c) { return c.starts_with(start); });
  };
  EXPECT_TRUE(called("set_ui_atlas 320x200"));
  EXPECT_TRUE(called("hide_cursor"));
  EXPECT_EQ(app.uploaded_atlas, 6);
  EXPECT_GE(static_cast<const ruv::test::FakeRenderer&>(*app.renderer).ui_quads.size(), 2u);

  struct Change {
    const char* name;
    std::function<void(ruv::app::net::LobbyView&)> edit;
    Rows rows;  // empty: not rebuilt
    // Compared only in rows that expect a rebuild; in the others the value is not looked at.
    std::optional<std::string> passphrase;
  };
  // A copy of the default rules with only the fog value replaced, so the rules table differs from
  // the one before in that single key.
  ruv::formats::JsonValue near_fog = lobby_view(GameId::vn1).rules;
  near_fog["render.preference.fog_distance"] = ruv::formats::JsonValue(static_cast<uint64_t>(50));
  // The edits add up, because the view is not reset between rows: "a passphrase" still expects the
  // 2 computer wizards set one row earlier, and "the rules" still expects "pw". Moving a row
  // changes what the later ones must expect.
  const std::vector<Change> changes = {
      {"the same view", nullptr, {}, std::nullopt},
      {"another revision and members", [](auto& v) { v.rev = 8, v.members.pop_back(), v.capacity = 2; }, {},
       std::nullopt},
      {"computer wizards", [](auto& v) { v.ai = 2; }, {{"Fog", "90 tiles"}, {"AI wizards", "2"}}, std::nullopt},
      {"a passphrase", [](auto& v) { v.passphrase = "pw"; }, {{"Fog", "90 tiles"}, {"AI wizards", "2"}}, "pw"},
      {"the rules", [&](auto& v) { v.rules = near_fog; }, {{"Fog", "50 tiles"}, {"AI wizards", "2"}}, "pw"},
      {"the passphrase gone", [](auto& v) { v.passphrase.reset(); }, {{"Fog", "50 tiles"}, {"AI wizards", "2"}},
       std::nullopt},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    if (change.edit) change.edit(app.lobby->client.view);
    // Both are spoiled before the step, so what is found afterwards was either written by this
    // frame or demonstrably left alone.
    screen.rules_rows = kSentinel;
    screen.view.reset();
    step(app, lobby.log);
    ASSERT_TRUE(screen.view.has_value());  // handed over every frame
    EXPECT_EQ(*screen.view, app.lobby->client.view);
    // An empty expectation means that the marker row must still be there. Revision, members and
    // capacity are not shown in these rows, so changing them must not cost a rebuild.
    EXPECT_EQ(screen.rules_rows, change.rows.empty() ? kSentinel : change.rows);
    if (!change.rows.empty()) {
      EXPECT_EQ(screen.passphrase_label, change.passphrase);
    }
  }

  SCOPED_TRACE("rules that do not apply: the default values, the refusal on standard error");
  // A bare number where a table of rules belongs, so none of it can be applied.
  app.lobby->client.view.rules = ruv::formats::JsonValue(static_cast<uint64_t>(7));
  const Frame refused = step(app, lobby.log);
  // The fog falls back from 50 to the default 90, while the wizards stay at 2 because that count
  // is not part of the rules.
  EXPECT_EQ(screen.rules_rows, (Rows{{"Fog", "90 tiles"}, {"AI wizards", "2"}}));
  EXPECT_NE(refused.err.find("net: "), std::string::npos) << refused.err;
  app.settings_table.clear();
  // Changing the count from 2 to 0 gives the next frame a reason to rebuild the rows, and the
  // rebuild then runs into the empty settings table.
  app.lobby->client.view.ai = 0;
  step(app, lobby.log);
  // Without a settings row to describe the fog the text is "?"; the wizards row does not need the
  // table and still shows its number.
  EXPECT_EQ(screen.rules_rows, (Rows{{"Fog", "?"}, {"AI wizards", "0"}}));
}

TEST(AppLobbyFlowFrame, SecondGameAtlasCuesAndLabel) {
  RecordedLobby lobby(GameId::vn2);
  App& app = lobby.app;
  static_cast<ruv::test::FakeWindow&>(*app.window).size = {800, 600};
  app.cursor = {12.5f, 40};
  LobbyVn2& screen = vn2_screen(app);
  // A tiny atlas with a size that is easy to recognize: 2 x 1 pixels at 4 bytes each make the 8
  // bytes seen in the expected call.
  screen.atlas_width = 2;
  screen.atlas_height = 1;
  screen.atlas_pixels.assign(8, 0xFF);
  screen.cues = {14, 3};
  const Frame first = step(app, lobby.log);
  // The whole list is compared, so the order counts: the cues play in the order they were queued
  // and before the atlas is uploaded.
  EXPECT_EQ(first.calls, (std::vector<std::string>{"own_sound 14", "own_sound 3", "set_ui_atlas 2x1 8"}));
  // The backdrop, then the lobby's quads over its own atlas.
  EXPECT_GT(static_cast<const ruv::test::FakeRenderer&>(*app.renderer).ui_quads.size(), 1u);
  EXPECT_EQ(app.uploaded_atlas, 5);
  const Frame second = step(app, lobby.log);
  // An empty list proves two things at once: an atlas that is already uploaded is not sent again,
  // and a cue sounds once and not on each frame.
  EXPECT_TRUE(second.calls.empty());  // the atlas stays; the cues were taken

  app.config.audio.sound = false;
  // With sound switched off, the same cue that made a port call above must make none.
  screen.cues = {14};
  EXPECT_TRUE(step(app, lobby.log).calls.empty());
}

TEST(AppLobbyFlowFrame, NoticesAndAClosedServer) {
  RecordedLobby lobby(GameId::vn2);
  // Both notices are waiting before the step, so a single frame has to take everything that has
  // arrived, in order, and not one message per frame.
  ruv::test::peer_send(lobby.peer, ruv::app::net::msg::Notice{"Bob joined"});
  ruv::test::peer_send(lobby.peer, ruv::app::net::msg::Notice{"level changed"});
  const Frame noticed = step(lobby.app, lobby.log);
  EXPECT_EQ(noticed.out, "net: Bob joined\nnet: level changed\n");
  EXPECT_TRUE(lobby.app.lobby);

  // A notice followed at once by the end of the connection: the words that arrived first must
  // still be printed before the lobby closes.
  ruv::test::peer_send(lobby.peer, ruv::app::net::msg::Notice{"last words"});
  ruv::test::peer_end(lobby.peer, "the server stopped");
  // Queued so that the closing frame has an action pending; that frame leaves the lobby without
  // stepping its screen.
  queue(lobby.app, {act(Kind::cycle_capacity)});
  // Gives the reason for the closing a menu page to appear on; a RecordedLobby has no such menu by
  // itself.
  lobby.app.frontend_vn2.emplace();  // the menu the lobby was opened from
  const Frame closed = step(lobby.app, lobby.log);
  EXPECT_EQ(closed.out, "net: last words\n");
  EXPECT_FALSE(lobby.app.lobby);
  EXPECT_NE(closed.err.find("net: Left the lobby: "), std::string::npos) << closed.err;
  // The menu shows the same words.
  ASSERT_TRUE(lobby.app.frontend_vn2->page);
  const auto* message = std::get_if<Vn2Message>(&*lobby.app.frontend_vn2->page);
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(message->text.starts_with("Left the lobby: ")) << message->text;
  EXPECT_NE(closed.err.find("net: " + message->text + "\n"), std::string::npos) << closed.err;
  // The menu page already carries the message, so it must not be left here as well to be shown a
  // second time.
  EXPECT_FALSE(lobby.app.net_error);
  // The screen was neither stepped nor drawn.
  EXPECT_TRUE(std::none_of(closed.calls.begin(), closed.calls.end(),
                           [](const std::string& c) { return c.starts_with("set_ui"); }));
}

// --- A start that cannot be played here ----------------------------------------------------------

ruv::app::net::msg::Start start_of(std::string level) {
  // Seats, names and models are parallel lists, one entry for each player, and local picks the
  // receiver's own entry. The rules are valid ones taken from the default configuration, so unless
  // a row edits them only the level can fail.
  ruv::app::net::msg::Start start;
  start.seats = {0, 1};
  start.names = {"Ann", "Bob"};
  start.models = {{}, {}};
  start.local = 0;
  start.level = std::move(level);
  start.rules = session_rules_of(default_config());
  return start;
}

// A start message reaches a lobby whose machine cannot play it. Within one step the session must
// be given up, its traces removed and the lobby opened again with the cause reported.
TEST(AppLobbyFlowStart, ALevelThatWillNotLoadGoesBackToTheLobby) {
  struct Row {
    const char* name;
    std::function<void(ruv::app::net::msg::Start&)> edit;
    std::string why;  // the start of the reported line
  };
  // The first row fails because the work folder holds no such level file, the second because a
  // bare number is no table of rules. Both must leave the app in the same state.
  const std::vector<Row> rows = {
      {"no such level package", nullptr, "net: the level would not load: baked/vn1/level-061.obll"},
      {"rules the configuration does not take", [](auto& s) { s.rules = ruv::formats::JsonValue(static_cast<uint64_t>(7)); },
       "net: the level would not load: the host's rules lack "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordedLobby lobby;
    App& app = lobby.app;
    // Moved away from its default on purpose: the start carries default rules, so if they stayed
    // in force after the failure, this value would show it.
    app.config.render.debug.health_bars = !default_config().render.debug.health_bars;
    const Config before = app.config;
    ruv::app::net::msg::Start start = start_of("baked/vn1/level-061.obll");
    if (row.edit) row.edit(start);
    ruv::test::peer_send(lobby.peer, start);
    const Frame frame = step(app, lobby.log);
    // The session ended at once hands the client back (the server sees it leave the game), and the
    // lobby opens again with the same connection; then the cause is reported.
    EXPECT_EQ(lobby.sent(), (std::vector<std::string>{R"({"msg":"leave"})"}));
    const std::vector<std::string> lines = ruv::test::lines_of(frame.err);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(row.why); }))
        << frame.err;
    // The first and the last occurrence coincide both when the prefix appears once and when it is
    // absent, so only a doubled "net: net: " fails.
    for (const std::string& line : lines) EXPECT_EQ(line.find("net: "), line.rfind("net: ")) << line;  // once at most
    EXPECT_EQ(frame.err.find("the lobby is unavailable"), std::string::npos) << frame.err;
    ASSERT_TRUE(app.lobby);
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<LobbyVn1>>(app.lobby->screen));
    EXPECT_EQ(app.screen, Screen::main_menu);
    // These four together show that no half-started game is left: no level, no game flag, no
    // session, and no saved settings waiting to be put back later.
    EXPECT_FALSE(app.level_state);
    EXPECT_FALSE(app.net_game);
    EXPECT_FALSE(app.net_session);
    EXPECT_FALSE(app.saved_session_settings);
    EXPECT_EQ(app.config.render.debug.health_bars, before.render.debug.health_bars);  // the own rules back
    // The seat is a global of the process, so one left over from the failed start would carry into
    // the next game and into later tests.
    EXPECT_EQ(g_local_seat, 0);
    EXPECT_TRUE(app.seat_names.empty());
  }
}

// --- The lobby's input -----------------------------------------------------------------------------

TEST(AppLobbyFlowRouting, ClicksAndKeysReachTheScreen) {
  using render_key = ruv::render::LogicalKey;
  using Event = ruv::render::WindowEvent;
  // No physical key is given, so whatever the lobby does with these events rests on the logical
  // key and the text.
  const auto key = [](render_key logical, std::string text = "") -> Event {
    return ruv::render::KeyInput{std::nullopt, logical, std::move(text), true, false};
  };
  // The pointer is moved first, because the button events carry no position of their own.
  const auto press = [](float x, float y, ruv::render::MouseButton button = ruv::render::MouseButton::left) {
    return std::vector<Event>{ruv::render::CursorMoved{x, y}, ruv::render::MouseInput{true, button},
                              ruv::render::MouseInput{false, button}};
  };
  using Actions = std::vector<LobbyAction>;
  // What goes in is the game, the window, the open prompt and the events; what is compared is the
  // prompt, the queued actions and the cues afterwards.
  struct Row {
    const char* name;
    GameId game;
    bool window;
    std::optional<LobbyPrompt> prompt;
    std::vector<Event> events;
    std::optional<LobbyPrompt> prompt_after;
    Actions actions;
    std::vector<uint8_t> cues;  // second game only
  };
  // What the leave hotspot queues, and also what Escape queues in the second game when no prompt
  // is open.
  const LobbyAction leave = act(Kind::leave);
  // Clicks are given in window points and mapped back to the picture: (400.5, 141) becomes x 400.5
  // / 2 = 200.25 and y (141 - 40) / 2 = 50.5. In the text row the entry starts as "x" and takes
  // "a" and "7"; the two-byte character and the space are refused, which leaves "xa7".
  const std::vector<Row> rows = {
      // The "Rules" label at (200, 50) of the 320 x 200 frame, letterboxed at 2 from y 40.
      {"a left press in a 640 x 480 window", GameId::vn1, true, std::nullopt, press(400.5f, 141), LobbyRulesPanel{},
       {}, {}},
      {"a right press is no click", GameId::vn1, true, std::nullopt,
       press(400.5f, 141, ruv::render::MouseButton::right), std::nullopt, {}, {}},
      // The leave hotspot at (131, 121) of the 640 x 480 frame, at 2 in 1280 x 960.
      {"without a window the screen is 1280 x 960", GameId::vn2, false, std::nullopt, press(262, 242), std::nullopt,
       {leave}, {14}},
      {"typed text, one code point at a time", GameId::vn1, true, LobbyPassphraseEntry{"x"},
       {key(render_key::character, "a\xC3\xA9"), key(render_key::space, " "), key(render_key::character, "7")},
       LobbyPassphraseEntry{"xa7"}, {}, {}},
      {"Backspace, then Escape closes the entry, Enter finds no prompt", GameId::vn1, true,
       LobbyPassphraseEntry{"ab"}, {key(render_key::backspace), key(render_key::escape), key(render_key::enter)},
       std::nullopt, {}, {}},
      {"the first game's Enter commits the entry", GameId::vn1, true, LobbyPassphraseEntry{"ab"},
       {key(render_key::backspace), key(render_key::enter)}, std::nullopt,
       {act(Kind::set_passphrase, 0, false, "a")}, {}},
      {"the second game's Enter without a prompt does nothing", GameId::vn2, true, std::nullopt,
       {key(render_key::character, "z"), key(render_key::backspace), key(render_key::escape), key(render_key::enter)},
       std::nullopt, {leave}, {}},
      {"the second game's Enter with a prompt commits", GameId::vn2, true, LobbyPassphraseEntry{"pw"},
       {key(render_key::enter)}, std::nullopt, {act(Kind::set_passphrase, 0, false, "pw")}, {14}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PortLog log;
    ruv::test::TestAppParts parts;
    // Without a window the code under test has to fall back on a fixed screen size, which one of
    // the rows relies on.
    parts.window = row.window;
    App app = ruv::test::test_app(log, parts);
    if (app.window) static_cast<ruv::test::FakeWindow&>(*app.window).size = {640, 480};
    app.screen = Screen::main_menu;
    // The client has no connection. That is enough here because no frame is stepped: the events
    // only fill the screen's queue, and the actions stay there to be compared.
    app.lobby.emplace(lobby_screen(row.game), ruv::app::net::NetClient{});
    std::visit(
        [&](auto& screen) {
          using Screen = std::decay_t<decltype(*screen)>;
          // In a running lobby the frame hands the view over. With no frame here it has to be done
          // by hand, through the function that belongs to the screen's type.
          if constexpr (std::is_same_v<Screen, LobbyVn1>) {
            lobby_vn1_set_view(*screen, lobby_view(row.game));
          } else {
            lobby_vn2_set_view(*screen, lobby_view(row.game));
          }
          // Set after the view, so the prompt a row starts from is exactly the one it names.
          screen->prompt = row.prompt;
        },
        app.lobby->screen);
    EventLoop loop;
    for (const Event& event : row.events) app_window_event(app, loop, event);
    std::visit(
        [&](auto& screen) {
          EXPECT_EQ(screen->prompt, row.prompt_after);
          EXPECT_EQ(screen->actions, row.actions);
        },
        app.lobby->screen);
    // The first game's rows leave their cue list empty, and it is not compared.
    if (ruv::sim::is_vn2(row.game)) {
      EXPECT_EQ(vn2_screen(app).cues, row.cues);
    }
    // An Escape that closes a prompt or leaves the lobby must not also end the program.
    EXPECT_FALSE(loop.exit_requested);
  }
}

// --- On 127.0.0.1 -------------------------------------------------------------------------------------

// A working folder whose baked tree holds the seated levels, the first game's level 0 also as levels
// 50 (where a lobby opened from the menu starts) and 51.
struct SeatedTree {
  ruv::test::TempWorkDir dir{"lobby-flow-net"};
  SeatedTree() {
    // Has to come first: the copies below take the level 0 it writes as their source.
    ruv::test::write_seated_play_tree("baked");
    fs::copy_file("baked/vn1/level-000.obll", "baked/vn1/level-050.obll");
    fs::copy_file("baked/vn1/level-000.obll", "baked/vn1/level-051.obll");
  }
};

ruv::app::net::HostedServer host_server(const std::string& level) {
  // Port 0 in the address passed below lets the system choose a free port, so runs side by side do
  // not collide. The chosen one is read from the returned server's address.
  ruv::app::net::ServerOptions options;
  options.build = ruv::app::net::build_id();
  options.level = level;
  options.rules = default_session_rules(default_config());
  options.game = GameId::vn1;
  // Keeps the server's start-up lines out of the test's output; the captured text is dropped.
  testing::internal::CaptureStderr();
  ruv::Result<ruv::app::net::HostedServer> server = ruv::app::net::start_hosted_server("127.0.0.1:0", options);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(server) << server.error().message;
  return std::move(*server);
}

ruv::app::net::NetClient join(const ruv::app::net::HostedServer& server, const std::string& name, bool admin) {
  ruv::app::net::ConnectRequest request;
  // The address the server listens on is first turned into one that a client on the same machine
  // can connect to.
  request.address = ruv::app::net::local_server_address(server.address);
  request.name = name;
  request.game = GameId::vn1;
  request.build = ruv::app::net::build_id();
  // The admin is known by this key and not by the order of joining; without it the client is an
  // ordinary member.
  if (admin) request.admin_key = server.admin_key;
  ruv::Result<ruv::app::net::NetClient> client = ruv::app::net::connect_to_server(request);
  EXPECT_TRUE(client) << client.error().message;
  return std::move(*client);
}

// An App in the lobby of a 640 x 480 window whose frames take 20 ms of its own clock, the local
// seat of its process kept apart from the other App's, its streams gathered.
struct LobbyApp {
  PortLog log;
  App app = ruv::test::test_app(log);
  ruv::test::ScriptedClock clock;
  EventLoop loop;
  // The seat this App would find in its own process. as_own() puts it into the global before
  // running anything and takes the global back afterwards.
  uint8_t seat = 0;
  std::string out, err;

  LobbyApp(ruv::app::net::NetClient client) {
    app.settings_table = build_settings_table();
    app.screen = Screen::main_menu;
    // The App's time moves only when frame() advances the scripted clock, so a slow machine cannot
    // skip ticks. The lambda copies the clock's ns handle and so does not hold on to this object.
    app.services.now = [ns = clock.ns] { return std::chrono::nanoseconds(*ns); };
    app.lobby.emplace(lobby_screen(GameId::vn1), std::move(client));
  }
  // Runs `act` as this App's process would: with its own local seat and its streams gathered.
  void as_own(const std::function<void()>& act) {
    // Both Apps share one process and one g_local_seat. Anything that runs App code outside this
    // function would use the seat of whichever App ran last.
    g_local_seat = seat;
    log.calls.clear();
    const ruv::test::Streams streams = ruv::test::captured(act);
    // The code just run may have changed the seat, by starting or leaving a game, so the new value
    // is kept. The global also keeps it until the other App runs.
    seat = g_local_seat;
    out += streams.out;
    err += streams.err;
  }
  // One round of the main loop: first the clock, then the update, so each frame sees exactly 20 ms
  // gone by.
  void frame() {
    clock.advance(20ms);
    as_own([&] { frame_update(app, loop); });
  }
  // A left click on point (x, y) of the lobby's 320 x 200 picture.
  void click_lobby(float x, float y) {
    // Turns picture coordinates into window ones. The added half aims at the middle of a picture
    // pixel: at 640 x 480 the scale is 2 and the top bar 40, so (218, 90) is clicked at (437,
    // 221).
    const auto [width, height] = screen_size(app);
    const MenuFrameMapping m = menu_frame_mapping(static_cast<float>(width), static_cast<float>(height));
    as_own([&] { ruv::test::click(app, loop, m.ox + (x + 0.5f) * m.scale, m.oy + (y + 0.5f) * m.scale); });
  }
  // For targets outside the lobby picture, such as the in-game menu, whose points are already in
  // window coordinates.
  void click_window(std::pair<float, float> at) { as_own([&] { ruv::test::click(app, loop, at.first, at.second); }); }
  // In-game keys are given by their physical code, prompt keys such as Enter by their logical one;
  // the caller passes whichever the target listens for.
  void key(std::optional<uint16_t> physical, ruv::render::LogicalKey logical = ruv::render::LogicalKey::character) {
    as_own([&] { ruv::test::press_key(app, loop, physical, logical); });
  }
  void type(std::string_view text) { as_own([&] { ruv::test::type_text(app, loop, text); }); }
};

// Whether the server's published member count becomes `n` within 10 s. It is published after the
// pass that sent the lobby, so a client may hold its view before the count shows it.
bool members_become(const ruv::app::net::HostedServer& server, size_t n) {
  // The limit is in real time, because the server works on its own and does not follow an App's
  // scripted clock.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (ruv::app::net::hosted_server_status(server).first != n && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(2ms);
  // Asked once more after the loop, so a count that arrives just at the deadline still passes.
  return ruv::app::net::hosted_server_status(server).first == n;
}

// Frames of every App until `done`, at most 20 s.
bool frames_until(std::vector<LobbyApp*> apps, const std::function<bool()>& done) {
  // Real time bounds the wait, while the Apps' own clocks move 20 ms a round. A condition that
  // needs much game time therefore depends on how quickly rounds run.
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < until) {
    // Each App gets one frame before the condition is looked at, so done() sees them after the
    // same number of frames.
    for (LobbyApp* a : apps) a->frame();
    if (done()) return true;
    // The short pause lets the server answer before the next round.
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

// Actions are queued directly on the screens here, without window events, so this test is about
// the agreement, the start and the state each App is left in.
TEST(AppLobbyFlowLoopback, TwoAppsAgreeAndStartPlaying) {
  const SeatedTree tree;
  ruv::app::net::HostedServer server = host_server("baked/vn1/level-050.obll");
  LobbyApp ann(join(server, "Ann", true));
  LobbyApp bob(join(server, "Bob", false));
  // Handing the server to Ann's App makes her the host, and it is this that makes her leave action
  // ask first.
  ann.app.hosted_server = std::move(server);
  // A campaign of another game is in progress on Ann's side, so the test can see that the network
  // game sets it aside without losing it.
  ann.app.campaign.emplace();
  ann.app.campaign->game = GameId::vn1uf;
  // Reads 0 when the lobby is closed, so the waiting condition below never touches an empty
  // optional.
  const auto members = [](LobbyApp& a) { return a.app.lobby ? a.app.lobby->client.view.members.size() : 0u; };
  // The server publishes its member count after the pass that sent the views.
  const auto players = [&] { return ruv::app::net::hosted_server_status(*ann.app.hosted_server).first; };
  ASSERT_TRUE(frames_until({&ann, &bob}, [&] { return members(ann) == 2 && members(bob) == 2 && players() == 2; }));

  // Leaving while another player is in the hosted lobby asks first; the queue goes on.
  queue(ann.app, {act(Kind::leave), act(Kind::set_capacity, 2)});
  // Exactly one frame, so the notice has just been set and still has its full time when it is
  // checked.
  ann.frame();
  const std::string asked = "1 player still in this session - exit again to end it for everyone";
  EXPECT_NE(ann.out.find("net: " + asked + "\n"), std::string::npos) << ann.out;
  ASSERT_TRUE(ann.app.lobby);
  ASSERT_TRUE(vn1_screen(ann.app).notice);
  EXPECT_EQ(vn1_screen(ann.app).notice->text, asked);
  EXPECT_EQ(vn1_screen(ann.app).notice->remaining, kLobbyNoticeSeconds);
  // Bob seeing the capacity of 2 proves that the action queued behind the refused leave was still
  // carried out and passed through the server.
  ASSERT_TRUE(frames_until({&ann, &bob}, [&] { return bob.app.lobby->client.view.capacity == 2; }));
  EXPECT_LT(vn1_screen(ann.app).notice->remaining, kLobbyNoticeSeconds);  // counting down

  // Bob takes slot 2 and agrees; Ann's agreement starts the game.
  queue(bob.app, {act(Kind::pick_wizard, 2), act(Kind::agree)});
  // Members are in the order of joining, so index 1 is Bob. The size is tested first so that the
  // index is valid.
  const auto agreed = [&] {
    const auto& m = ann.app.lobby->client.view.members;
    return m.size() == 2 && m[1].wizard == 2 && m[1].agreed;
  };
  // Ann's own agreement must wait for this: as the admin's it asks the server to start the game,
  // and Bob's has to be in by then.
  ASSERT_TRUE(frames_until({&ann, &bob}, agreed));
  queue(ann.app, {act(Kind::agree)});
  // The local seat is the process's: read it right after each App's frame.
  uint8_t ann_seat = 0xFF, bob_seat = 0xFF;
  // frames_until() is not used because the seat must be read between the two Apps' frames, before
  // the other App overwrites the global.
  const auto until = std::chrono::steady_clock::now() + 20s;
  while ((!ann.app.net_session || !bob.app.net_session) && std::chrono::steady_clock::now() < until) {
    for (auto [a, seat] : {std::pair{&ann, &ann_seat}, std::pair{&bob, &bob_seat}}) {
      // An App whose session has begun is not stepped again, so the checks below see it as the
      // start left it.
      if (a->app.net_session) continue;
      a->frame();
      if (a->app.net_session) *seat = g_local_seat;
    }
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(ann.app.net_session && bob.app.net_session);
  const std::string label = level_picker_label("baked/vn1/level-050.obll");
  for (LobbyApp* a : {&ann, &bob}) {
    SCOPED_TRACE(a == &ann ? "Ann" : "Bob");
    EXPECT_FALSE(a->app.lobby);
    EXPECT_EQ(a->app.screen, Screen::playing);
    EXPECT_TRUE(a->app.net_game);
    ASSERT_TRUE(a->app.level_state);
    EXPECT_EQ(a->app.level_state->level.game, GameId::vn1);
    EXPECT_TRUE(a->app.saved_session_settings);
    // The names are keyed by wizard slot, 0 and 2, and not by position in the game.
    EXPECT_EQ(a->app.seat_names, (std::vector<std::pair<uint8_t, std::string>>{{0, "Ann"}, {2, "Bob"}}));
    EXPECT_EQ(a->app.seat_models.size(), 2u);
    EXPECT_FALSE(a->app.campaign);
  }
  // The local seat counts positions among the players, so Bob is 1 although his wizard slot is 2.
  // The printed line counts slots from one, which makes him "seat 3".
  EXPECT_EQ(ann_seat, 0);
  EXPECT_EQ(bob_seat, 1);
  EXPECT_NE(ann.out.find("net: the game begins — " + label + " as seat 1\n"), std::string::npos) << ann.out;
  EXPECT_NE(bob.out.find("net: the game begins — " + label + " as seat 3\n"), std::string::npos) << bob.out;
  // The campaign was moved out of the active place, and the game it belongs to is unchanged.
  ASSERT_TRUE(ann.app.parked_campaign);
  EXPECT_EQ(ann.app.parked_campaign->game, GameId::vn1uf);
  // Leaves the process-wide seat as later tests expect to find it.
  g_local_seat = 0;
}

// The admin's lobby changes and both players' way into the game and back, made by the windows'
// events alone: arena, capacity, fog and passphrase (the other player sees the first three; the
// passphrase only the admin and a newcomer's hello), a seat and the agreements; both play the same
// level in lockstep; one leaves through the in-game menu and is back in the lobby on the same
// connection while the other plays on without that seat, then returns too.
TEST(AppLobbyFlowLoopback, ChangesStartLeaveAndBackOnTheSameConnection) {
  using ruv::render::LogicalKey;
  namespace net = ruv::app::net;
  const SeatedTree tree;
  ruv::test::write_menu_art("baked/assets/vn1-ui", ruv::test::vn1_lobby_art());  // the lobby opens again
  net::HostedServer server = host_server("baked/vn1/level-050.obll");
  const std::string address = net::local_server_address(server.address);
  LobbyApp ann(join(server, "Ann", true));
  LobbyApp bob(join(server, "Bob", false));
  ann.app.hosted_server = std::move(server);
  for (LobbyApp* a : {&ann, &bob}) a->app.ui_atlas = ruv::test::synthetic_hud_atlas(GameId::vn1);  // the in-game menu's
  // Valid only while the App is in the lobby; a condition that may run during a game has to ask
  // in_lobby() first.
  const auto view = [](LobbyApp& a) -> const net::LobbyView& { return a.app.lobby->client.view; };
  const auto in_lobby = [](LobbyApp& a) { return a.app.lobby.has_value(); };
  ASSERT_TRUE(frames_until({&ann, &bob}, [&] { return view(ann).members.size() == 2 && view(bob).members.size() == 2; }));
  // Kept only to be compared: the same address later on means that the client kept its channel
  // through the game and did not connect again. It owns nothing.
  const net::MsgChannel* bob_channel = bob.app.lobby->client.conn.rx.get();
  const uint32_t bob_id = view(bob).you;

  // The arena list's second row (rows 12 high from y 72 with the test art's small font).
  const std::string level51 = "baked/vn1/level-051.obll";
  // The list starts at level 50, so its second row, from y 84 to 96, is level 51; y 90 is the
  // middle of it.
  ann.click_lobby(218, 90);
  // Waiting on Bob's view and not on Ann's shows that the change went to the server and came back
  // to the other player.
  ASSERT_TRUE(frames_until({&ann, &bob}, [&] { return view(bob).level == level51; })) << view(bob).level;
  EXPECT_EQ(vn1_screen(bob.app).current_level, 51u);

  // The rules panel: the passphrase, players, fog and computer wizards rows, 9 high from y 80; a press
  // on a row's left part steps it down.
  const auto row_y = [](int row) { return 84.0f + 9.0f * static_cast<float>(row); };
  ann.click_lobby(215, 52);
  // The click is handled inside the event, so the panel is open without a frame in between.
  ASSERT_TRUE(vn1_screen(ann.app).prompt);
  EXPECT_TRUE(std::holds_alternative<LobbyRulesPanel>(*vn1_screen(ann.app).prompt));
  ann.click_lobby(90, row_y(1));  // the level's three seats made the capacity 3
  ASSERT_TRUE(frames_until({&ann, &bob}, [&] { return view(bob).capacity == 2; }));
  // One notch down from 90 is 70, at y 84 + 18 = 102, the middle of the third row.
  ann.click_lobby(90, row_y(2));
  const auto fog = [](const net::LobbyView& v) {
    const ruv::formats::JsonValue* value = ruv::formats::json_member(v.rules, "render.preference.fog_distance");
    return value ? ruv::formats::to_json_text(*value) : std::string("-");
  };
  ASSERT_TRUE(frames_until({&ann, &bob}, [&] { return fog(view(bob)) == "70"; })) << fog(view(bob));
  // The passphrase row does not step a value; pressing it replaces the panel with a text entry.
  ann.click_lobby(90, row_y(0));
  ASSERT_TRUE(vn1_screen(ann.app).prompt);
  EXPECT_TRUE(std::holds_alternative<LobbyPassphraseEntry>(*vn1_screen(ann.app).prompt));
  ann.type("s3same");
  ann.key(std::nullopt, LogicalKey::enter);
  // Enter closes the entry at once; the view shows the new passphrase only after the server's
  // answer, which the next line waits for.
  EXPECT_FALSE(vn1_screen(ann.app).prompt);
  ASSERT_TRUE(frames_until({&ann, &bob}, [&] { return view(ann).passphrase == "s3same"; }));
  EXPECT_NE(ann.out.find("net: the passphrase changed\n"), std::string::npos) << ann.out;
  EXPECT_EQ(lobby_vn1_panel_rows(vn1_screen(ann.app)),
            (Rows{{"Passphrase", "s3same"}, {"Players", "2 of 2"}, {"Fog", "70 tiles"}, {"AI wizards", "0"}}));
  // Bob's panel has no passphrase row at all, since the server leaves the passphrase out of the
  // view it sends to a member who is not the admin.
  EXPECT_EQ(lobby_vn1_panel_rows(vn1_screen(bob.app)),
            (Rows{{"Players", "2 of 2"}, {"Fog", "70 tiles"}, {"AI wizards", "0"}}));
  EXPECT_EQ(view(bob).passphrase, std::nullopt);
  {
    // A newcomer who gives no passphrase. A refusal that names it shows that the server itself now
    // asks for the new one.
    net::ConnectRequest request;
    request.address = address;
    request.name = "Cy";
    request.build = net::build_id();
    testing::internal::CaptureStdout();
    ruv::Result<net::NetClient> refused = net::connect_to_server(request);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "net: the server refused: wrong passphrase");
  }
  // The remembered passphrase, read by python3's json, in a file only its owner may read.
  const ruv::test::PythonRun prefs = ruv::test::run_python(
      RUV_PYTHON3, "-c",
      {"import json, os, stat; p = 'saves/netplay.json'; "
       "print(json.load(open(p))['passphrase'], oct(stat.S_IMODE(os.stat(p).st_mode)))"},
      "");
  EXPECT_EQ(prefs.exit_code, 0);
  EXPECT_EQ(prefs.out, "s3same 0o600\n");

  // Bob presses the seat of wizard 3 and agrees; Ann starts.
  bob.click_lobby(110, 60);
  const auto bob_agreed = [&] {
    // Ann's view is the one to read, because her click on the start must come after Bob's
    // agreement has reached her.
    const auto& m = view(ann).members;
    return m.size() == 2 && m[1].wizard == 2 && m[1].agreed;
  };
  // The agreement names the revision of the view it is sent from, so Bob waits until his own view
  // shows the seat before he presses.
  ASSERT_TRUE(frames_until({&ann, &bob}, [&] { return view(bob).members.size() == 2 && view(bob).members[1].wizard == 2; }));
  bob.click_lobby(294, 136);
  ASSERT_TRUE(frames_until({&ann, &bob}, bob_agreed));
  ann.click_lobby(294, 136);
  // Both parts are asked for: the screen has changed and the session exists, so the lines that
  // follow may use the session.
  const auto playing = [](LobbyApp& a) { return a.app.screen == Screen::playing && a.app.net_session.has_value(); };
  ASSERT_TRUE(frames_until({&ann, &bob}, [&] { return playing(ann) && playing(bob); }));
  const std::string label = level_picker_label(level51);
  EXPECT_NE(ann.out.find("net: the game begins — " + label + " as seat 1\n"), std::string::npos) << ann.out;
  EXPECT_NE(bob.out.find("net: the game begins — " + label + " as seat 3\n"), std::string::npos) << bob.out;
  EXPECT_EQ(ann.seat, 0);
  EXPECT_EQ(bob.seat, 1);
  for (LobbyApp* a : {&ann, &bob}) EXPECT_EQ(a->app.config.render.preference.fog_distance, 70u);  // the host's rules

  // Both step the same game: the hash checks of ticks 0 and 24 agree on both sides.
  const auto checked = [](LobbyApp& a, uint64_t n) { return a.app.net_session && a.app.net_session->agreed >= n; };
  // Two agreed checks on each side prove that the worlds were compared during play and not only at
  // the start.
  ASSERT_TRUE(frames_until({&ann, &bob}, [&] { return checked(ann, 2) && checked(bob, 2); }));
  EXPECT_EQ(ann.app.net_session->desyncs + bob.app.net_session->desyncs, 0u);

  // Bob leaves the game: the menu key, Leave, Enter to confirm.
  bob.key(ruv::render::key::letter('p'));
  ASSERT_TRUE(bob.app.slot_panel);
  // Item 1 of the panel is Leave. It does not leave at once but opens the prompt checked below.
  bob.click_window(ruv::test::slot_panel_item_point(bob.app, 1));
  ASSERT_TRUE(bob.app.quit_prompt);
  bob.key(std::nullopt, LogicalKey::enter);
  EXPECT_NE(bob.out.find("net: left the game\n"), std::string::npos) << bob.out;
  // No frame has run since the menu key: the Enter event alone ends the session and opens the
  // lobby again.
  ASSERT_TRUE(in_lobby(bob));
  EXPECT_EQ(bob.app.screen, Screen::main_menu);
  // Whatever the game set up must be gone, or the next start from this lobby would begin on top of
  // it.
  EXPECT_FALSE(bob.app.net_session || bob.app.net_game || bob.app.level_state || bob.app.saved_session_settings);
  EXPECT_EQ(bob.seat, 0);
  EXPECT_EQ(bob.app.lobby->client.conn.rx.get(), bob_channel);
  // The id is unchanged, so the server still holds him as the same member and not as one who
  // joined anew.
  EXPECT_EQ(view(bob).you, bob_id);
  EXPECT_TRUE(view(bob).playing);  // the game goes on without him
  EXPECT_EQ(bob.app.config.render.preference.fog_distance, 90u);  // his own rules back

  // Ann is told: the turn of Bob's leaving banishes his seat, then the game is hers. At the level's
  // end she is back in the lobby; the server, its last seat gone, ends the game for both.
  bool banished = false;
  // The banished seat has to be noted while the game runs, since Ann's level goes away with the
  // end of the game. Seat 1 is Bob's position among the players. in_lobby(ann) comes before
  // view(ann), which would otherwise read a closed lobby.
  ASSERT_TRUE(frames_until({&ann, &bob}, [&] {
    if (playing(ann)) banished = banished || ruv::sim::seat_banished(*ann.app.level_state->session.world, 1);
    return in_lobby(ann) && !view(ann).playing && !view(bob).playing;
  }));
  EXPECT_TRUE(banished);
  EXPECT_NE(ann.out.find("net: the game is over — Ann is victorious!\n"), std::string::npos) << ann.out;
  // Her game ended by being won, so the line printed for someone who walks out must not appear.
  EXPECT_EQ(ann.out.find("net: left the game"), std::string::npos) << ann.out;
  EXPECT_EQ(bob.app.lobby->client.conn.rx.get(), bob_channel);
  // The lobby's settings outlast the game, while the agreement checked below is cleared: a new
  // game needs a new one.
  EXPECT_EQ(view(bob).level, level51);
  EXPECT_EQ(view(bob).capacity, 2);
  EXPECT_FALSE(view(ann).members[1].agreed);
  EXPECT_TRUE(ann.app.hosted_server);

  // The same lobby starts the next game.
  bob.click_lobby(294, 136);
  // The condition also asks for slot 2, so it shows that Bob kept his seat from the first game
  // without choosing it again.
  ASSERT_TRUE(frames_until({&ann, &bob}, bob_agreed));
  ann.click_lobby(294, 136);
  ASSERT_TRUE(frames_until({&ann, &bob}, [&] { return playing(ann) && playing(bob); }));
  // During a game the client lives in the session, which is why the channel is looked up there
  // now.
  EXPECT_EQ(bob.app.net_session->client->conn.rx.get(), bob_channel);
  EXPECT_EQ(bob.seat, 1);
  EXPECT_FALSE(ann.loop.exit_requested || bob.loop.exit_requested);
  g_local_seat = 0;
}

TEST(AppLobbyFlowLoopback, AServerThatStopsAndALobbyThatCannotOpen) {
  const SeatedTree tree;
  {
    SCOPED_TRACE("the server stops: no lobby");
    ruv::app::net::HostedServer server = host_server("baked/vn1/level-050.obll");
    LobbyApp ann(join(server, "Ann", true));
    // One frame first, so the lobby is up and running when the server goes.
    ann.frame();
    testing::internal::CaptureStderr();
    // Stopping takes the server over, so the local variable must not be used afterwards. Its
    // messages are captured only to keep them out of the test's output.
    ruv::app::net::stop_hosted_server(std::move(server));
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(frames_until({&ann}, [&] { return !ann.app.lobby; }));
    EXPECT_NE(ann.err.find("net: Left the lobby: the server stopped\n"), std::string::npos) << ann.err;
  }
  {
    SCOPED_TRACE("the lobby art cannot load: reported, and the server sees the player go");
    ruv::app::net::HostedServer server = host_server("baked/vn1/level-050.obll");
    PortLog log;
    App app = ruv::test::test_app(log);
    ruv::app::net::NetClient client = join(server, "Ann", true);
    // The count must reach 1 first; otherwise the 0 expected at the end could simply be the count
    // from before the join.
    EXPECT_TRUE(members_become(server, 1));
    testing::internal::CaptureStderr();
    // The client is handed over for good. SeatedTree writes no lobby art, so opening fails, and
    // the client has to be closed there and not kept somewhere.
    enter_lobby(app, std::move(client));
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind() with position 0 can match only at the very start, so this asks whether the output
    // begins with the line.
    EXPECT_EQ(err.rfind("net: the lobby is unavailable: baked/assets/vn1-ui/pmulti-bg.bin: No such file or directory (rebake — epoch 29 adds it)\n", 0), 0u) << err;
    EXPECT_FALSE(app.lobby);
    // The failed lobby must drop its connection; otherwise the server would go on counting a
    // player who is not there.
    EXPECT_TRUE(members_become(server, 0));
    testing::internal::CaptureStderr();
    ruv::app::net::stop_hosted_server(std::move(server));
    testing::internal::GetCapturedStderr();
  }
}

}  // namespace

}  // namespace lobby_flow_test
