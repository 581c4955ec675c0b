/*
 * Drives the main menu one frame at a time against a fake window and renderer, and checks the port
 * calls, the printed text and the App state a frame leaves behind. A test builds a working folder
 * of baked files, makes an App over it, puts an action into the loaded menu and runs a frame that
 * carries it out. State stays in the App between frames, so their order matters: a save or a new
 * name shows on the rebuilt menu one frame later. The network tests use real loopback sockets and
 * a connection thread, and run frames until the attempt has been collected.
 */
#include "app/screens/frontend_step.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/level/saves.hpp"
#include "app/net/client.hpp"
#include "app/net/prefs.hpp"
#include "app/net/setup.hpp"
#include "app/play/window_events.hpp"
#include "app/screens/ingame_menu.hpp"
#include "app/screens/transitions.hpp"
#include "formats/bundle.hpp"
#include "platform/tcp.hpp"
#include "support/app_fakes.hpp"
#include "support/bundle_dir.hpp"
#include "support/menu_art_vn1.hpp"
#include "support/menu_art_vn2.hpp"
#include "support/memory_conn.hpp"
#include "support/play_app.hpp"
#include "support/python_ref.hpp"
#include "support/work_dir.hpp"

namespace frontend_step_test {

namespace {

namespace fs = std::filesystem;
using namespace ruv::app;
using ruv::sim::GameId;
using ruv::test::PortLog;
using ruv::test::TestAppParts;
using ruv::test::test_app;
namespace render = ruv::render;

// A working folder whose "baked" tree holds the play tree's levels and world bundles (linked) and,
// unless left out, the first game's menu art.
struct MenuWorld {
  // Constructed before the constructor body runs, because the relative "baked" paths there and in
  // the tests are meant to land in this folder. A test therefore declares its MenuWorld before it
  // runs the first frame.
  ruv::test::TempWorkDir dir{"frontend-step"};
  explicit MenuWorld(bool art = true, bool pointer = true) {
    const fs::path play = ruv::test::play_tree_root() / "baked";
    fs::create_directories("baked/assets");
    // These are links, so a test can take a game's levels away by removing the link without
    // touching the shared play tree.
    for (const char* game : {"vn1", "vn1uf", "vn2"}) fs::create_directory_symlink(play / game, fs::path("baked") / game);
    for (const char* bundle : {"vn1-temperate", "vn1-arctic", "vn2-day"})
      fs::create_directory_symlink(play / "assets" / bundle, fs::path("baked/assets") / bundle);
    // Without art no vn1-ui folder is made, and loading the menu fails at its first missing file.
    if (!art) return;
    ruv::test::MenuArtFiles files = ruv::test::vn1_menu_art();
    if (!pointer) std::erase_if(files, [](const auto& f) { return f.first.starts_with("pointer-sprites"); });
    ruv::test::write_menu_art("baked/assets/vn1-ui", files);
  }
};

// The level goes into the campaign alone; the record keeps the level it was created with. The save
// test relies on this difference to see that saving copies the level over.
CampaignState campaign_of(GameId game, uint32_t level = 0) {
  CampaignState campaign;
  campaign.game = game;
  campaign.record = new_campaign_record(game);
  campaign.campaign_level = level;
  return campaign;
}

// The App must hold a campaign whose record is of this kind; std::get throws for another one.
Vn1CampaignRecord& vn1_record(App& app) { return std::get<Vn1CampaignRecord>(app.campaign->record); }

// One frame's port calls, streams and exit request.
struct Frame {
  std::vector<std::string> calls;
  std::string out, err;
  bool exit = false;
};

// Runs one frame and returns what that frame alone did: the log is cleared first and the event
// loop is new, so neither calls nor an exit request carry over from an earlier frame. Both streams
// are captured here, and googletest allows one capturer per stream at a time, so a caller must end
// its own capture before calling this.
Frame step(App& app, PortLog& log, float dt = 0.02f) {
  log.calls.clear();
  EventLoop loop;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  frontend_step(app, dt, loop);
  Frame frame;
  frame.out = testing::internal::GetCapturedStdout();
  frame.err = testing::internal::GetCapturedStderr();
  frame.calls = log.calls;
  frame.exit = loop.exit_requested;
  return frame;
}

// The whole text of the call must match, arguments included.
bool called(const Frame& frame, const std::string& call) {
  return std::find(frame.calls.begin(), frame.calls.end(), call) != frame.calls.end();
}

// The cast is unchecked and the pointer is dereferenced, so this is for Apps made with the fake
// renderer, not for the case without one.
const ruv::test::FakeRenderer& renderer_of(const App& app) {
  return static_cast<const ruv::test::FakeRenderer&>(*app.renderer);
}

// A first-game App on the main menu whose menu has loaded (one frame run).
App menu_app(PortLog& log, const TestAppParts& parts = {}, CampaignState campaign = campaign_of(GameId::vn1)) {
  App app = test_app(log, parts);
  app.campaign = std::move(campaign);
  app.screen = Screen::main_menu;
  step(app, log);
  // An EXPECT, since the fatal ASSERT macros cannot be used in a function that returns a value. A
  // menu that failed to load is reported here, before the test goes on to use it.
  EXPECT_TRUE(app.frontend_vn1);
  return app;
}

// Leaves the action in the menu as a click would and lets the next frame take it. The first-game
// menu must be loaded already; the returned frame is the one in which the action ran.
Frame act(App& app, PortLog& log, FrontendVn1Action action) {
  app.frontend_vn1->action = std::move(action);
  return step(app, log);
}

TEST(AppFrontendStepFrame, FirstFrameLoadsRefreshesAndUploads) {
  const MenuWorld world;
  PortLog log;
  App app = test_app(log);
  app.campaign = campaign_of(GameId::vn1, 3);
  vn1_record(app).name = "KAZ";
  app.screen = Screen::main_menu;
  // Set so that the first frame has a grab to release: "grab_pointer false" is expected in its
  // calls and no longer in those of the second frame.
  app.pointer_grabbed = true;
  const Frame first = step(app, log, 0.25f);
  ASSERT_TRUE(app.frontend_vn1) << first.err;
  EXPECT_EQ(first.err, "");
  // The art's pointer sheet holds sprite 7: the menu draws its own pointer.
  EXPECT_EQ(first.calls, (std::vector<std::string>{"grab_pointer false", "hide_cursor", "set_ui_atlas 320x200 256000"}));
  EXPECT_EQ(app.uploaded_atlas, 4);
  const FrontendVn1& menu = *app.frontend_vn1;
  ASSERT_EQ(menu.slot_rows.size(), 6u);
  // The working folder holds no saves yet, so the six slots all show the label of an empty one.
  for (const SlotRow& row : menu.slot_rows) EXPECT_EQ(row.label, "--");
  EXPECT_TRUE(menu.campaign_started);
  EXPECT_EQ(menu.save_name, "KAZ");
  // The menu's clock starts at zero and takes the frame's time: one frame of 0.25 s gives 0.25.
  EXPECT_FLOAT_EQ(menu.clock, 0.25f);
  const std::vector<render::UiQuad>& quads = renderer_of(app).ui_quads;
  ASSERT_EQ(quads.size(), 2u);
  // The first quad is a black backdrop over the whole 640 x 480 window; the picture is drawn on
  // top of it.
  EXPECT_EQ(quads[0].rect, (std::array<float, 4>{0, 0, 640, 480}));
  EXPECT_EQ(quads[0].uv, (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(quads[0].tint, (std::array<float, 4>{0, 0, 0, 1}));
  // The 320 x 200 picture is scaled by 2 to 640 x 400. That leaves 480 - 400 = 80 rows, split into
  // 40 above and 40 below.
  EXPECT_EQ(quads[1].rect, (std::array<float, 4>{0, 40, 640, 400}));

  // Later frames keep what the player opened and upload again; a reset kind refreshes the menu.
  app.frontend_vn1->page = Vn1MenuPage::SaveList;
  // Page, dialog and record name are changed behind the menu's back. The next frame must keep the
  // first two and must not read the name again, so save_name stays "KAZ".
  app.frontend_vn1->dialog = Vn1QuitConfirm{};
  vn1_record(app).name = "OTHER";
  const Frame second = step(app, log);
  // The upload is repeated in each frame of the menu. Its size is 320 x 200 x 4 = 256000 bytes.
  EXPECT_EQ(second.calls, (std::vector<std::string>{"hide_cursor", "set_ui_atlas 320x200 256000"}));
  EXPECT_TRUE(app.frontend_vn1->dialog);
  EXPECT_EQ(app.frontend_vn1->save_name, "KAZ");
  // Resetting the uploaded kind is the signal for a refresh. The next frame goes back to the main
  // page, drops the dialog and reads the name and the level again; level 0 counts as a campaign
  // not yet started.
  app.uploaded_atlas = kAtlasNone;
  app.campaign->campaign_level = 0;
  step(app, log);
  EXPECT_FALSE(app.frontend_vn1->dialog);
  EXPECT_EQ(app.frontend_vn1->page, Vn1MenuPage::Main);
  EXPECT_EQ(app.frontend_vn1->save_name, "OTHER");
  EXPECT_FALSE(app.frontend_vn1->campaign_started);
}

TEST(AppFrontendStepFrame, WithoutWindowRendererOrPointerArt) {
  {
    SCOPED_TRACE("no window: laid out for 1280 x 960");
    const MenuWorld world;
    PortLog log;
    // The third part is the window, the second the renderer, as the next case shows by leaving out
    // the other one.
    App app = menu_app(log, TestAppParts{true, true, false});
    const std::vector<render::UiQuad>& quads = renderer_of(app).ui_quads;
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].rect, (std::array<float, 4>{0, 0, 1280, 960}));
    // The same layout at scale 4: 320 x 200 becomes 1280 x 800, and (960 - 800) / 2 = 80 rows stay
    // free above and below.
    EXPECT_EQ(quads[1].rect, (std::array<float, 4>{0, 80, 1280, 800}));
  }
  {
    SCOPED_TRACE("no renderer: nothing uploaded, the action still runs");
    const MenuWorld world;
    PortLog log;
    App app = menu_app(log, TestAppParts{true, false, true});
    // An open dialog serves as a marker: it disappears when the menu is rebuilt, which happens in
    // the frame after the name was saved. So the rebuild does not depend on a renderer being
    // there.
    app.frontend_vn1->dialog = Vn1NameEntry{"X"};
    const Frame name = act(app, log, Vn1SaveName{"NEWNAME"});
    EXPECT_EQ(name.out, "save name: NEWNAME\n");
    EXPECT_EQ(vn1_record(app).name, "NEWNAME");
    EXPECT_FALSE(called(name, "set_ui_atlas 320x200 256000"));
    step(app, log);
    EXPECT_FALSE(app.frontend_vn1->dialog);  // the rebuilt menu
    EXPECT_TRUE(act(app, log, Vn1Quit{}).exit);
  }
  {
    SCOPED_TRACE("no pointer sprite: the drawn pointer in a fullscreen window");
    const MenuWorld world(true, false);
    PortLog log;
    App app = menu_app(log);
    static_cast<ruv::test::FakeWindow&>(*app.window).fullscreen = true;
    app.cursor = {100, 100};
    const Frame frame = step(app, log);
    EXPECT_FALSE(called(frame, "hide_cursor"));
    // Backdrop and picture make two quads; anything beyond them here comes from the drawn pointer.
    EXPECT_GT(renderer_of(app).ui_quads.size(), 2u);
  }
}

TEST(AppFrontendStepFrame, WhichFrontEnd) {
  struct Row {
    const char* name;
    std::optional<GameId> campaign;
    bool lobby;
    bool vn1_menu;
  };
  const std::vector<Row> rows = {
      {"no campaign: the second game's menu", std::nullopt, false, false},
      {"a second-game campaign", GameId::vn2, false, false},
      {"a first-game campaign", GameId::vn1, false, true},
      {"an expansion campaign", GameId::vn1uf, false, true},
      {"a lobby comes first", GameId::vn1, true, false},
  };
  const MenuWorld world;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PortLog log;
    App app = test_app(log);
    if (row.campaign) app.campaign = campaign_of(*row.campaign);
    // An empty lobby and client are enough, since the test asks which front end gets the frame.
    // The campaign is a first-game one on purpose: without the lobby this row would load the first
    // game's menu.
    if (row.lobby) app.lobby.emplace(std::make_unique<LobbyVn1>(), NetClient{});
    app.screen = Screen::main_menu;
    const Frame frame = step(app, log);
    EXPECT_EQ(app.frontend_vn1.has_value(), row.vn1_menu);
    EXPECT_EQ(called(frame, "set_ui_atlas 320x200 256000"), row.vn1_menu);
  }
}

TEST(AppFrontendStepFrame, MissingArtLaunchesDirectly) {
  const MenuWorld world(false);
  PortLog log;
  App app = test_app(log);
  app.campaign = campaign_of(GameId::vn1);
  app.screen = Screen::main_menu;
  const Frame frame = step(app, log);
  // rfind with position 0 can match at the start only, so this is a "starts with" test. The
  // system's reason after the path is left open. The same form is used for other messages below.
  EXPECT_EQ(frame.err.rfind("note: main menu unavailable: baked/assets/vn1-ui/menu-bg.bin: ", 0), 0u) << frame.err;
  EXPECT_NE(frame.err.find(" — launching directly\n"), std::string::npos) << frame.err;
  EXPECT_NE(frame.out.find("campaign: launching level 0\n"), std::string::npos) << frame.out;
  EXPECT_FALSE(app.frontend_vn1);
  // The level is launched in the very frame in which the menu failed to load, so missing art does
  // not keep the player from the game.
  EXPECT_EQ(app.screen, Screen::playing);
  EXPECT_FALSE(frame.exit);
}

TEST(AppFrontendStepActions, NewGameAndContinue) {
  const MenuWorld world;
  {
    SCOPED_TRACE("NewGame zeroes the campaign's level, outcome and the record's level and spells");
    PortLog log;
    App app = menu_app(log, {}, campaign_of(GameId::vn1, 7));
    // The outcome, the record's level and its spells are all given values other than the expected
    // ones, so a field that NewGame forgets to clear shows up.
    app.campaign->pending_outcome = PendingOutcome::next_level;
    vn1_record(app).campaign_level = 7;
    vn1_record(app).spells_held.fill(1);
    const Frame frame = act(app, log, Vn1NewGame{});
    EXPECT_NE(frame.out.find("campaign: launching level 0\n"), std::string::npos) << frame.out << frame.err;
    EXPECT_EQ(app.screen, Screen::playing);
    EXPECT_EQ(app.campaign->campaign_level, 0u);
    EXPECT_EQ(app.campaign->pending_outcome, PendingOutcome::none);
    EXPECT_EQ(vn1_record(app).campaign_level, 0);
    EXPECT_EQ(vn1_record(app).spells_held, (std::array<uint8_t, 24>{}));
  }
  {
    SCOPED_TRACE("Continue launches the campaign's level");
    PortLog log;
    App app = menu_app(log, {}, campaign_of(GameId::vn1, 4));
    const Frame frame = act(app, log, Vn1Continue{});
    // The launch is announced before the level is loaded, so the line appears although loading
    // fails. With no level to play the failure asks the program to exit.
    EXPECT_NE(frame.out.find("campaign: launching level 4\n"), std::string::npos) << frame.out;
    EXPECT_NE(frame.err.find("error: campaign level 4: "), std::string::npos) << frame.err;  // not baked here
    EXPECT_TRUE(frame.exit);
  }
}

// Runs the checking script on the archive and returns its output split into lines. The list starts
// with one empty line, so the first element exists even for empty output, and output ending in a
// newline leaves an empty last line: "a\nb\n" gives "a", "b" and "".
std::vector<std::string> zip_lines(const fs::path& archive) {
  const ruv::test::PythonRun run =
      ruv::test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/save_slot_check.py", {archive.string()}, "");
  EXPECT_EQ(run.exit_code, 0);
  std::vector<std::string> lines(1);
  for (char c : run.out) {
    if (c == '\n')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  return lines;
}

TEST(AppFrontendStepActions, SaveAndLoadSlots) {
  const MenuWorld world;
  PortLog log;
  App app = menu_app(log, {}, campaign_of(GameId::vn1, 3));
  const Frame saved = act(app, log, Vn1SaveSlot{2});
  EXPECT_EQ(app.campaign->slot, 2u);
  // Saving copies the campaign's level into the record before it is written.
  EXPECT_EQ(vn1_record(app).campaign_level, 3);
  // Saving asks for a refresh by resetting the kind; the slot rows change in the next frame, not
  // in this one.
  EXPECT_EQ(app.uploaded_atlas, kAtlasNone);
  const fs::path archive = save_slot_path(GameId::vn1, 2);
  EXPECT_EQ(saved.out, "campaign saved: " + archive.string() + "\n");
  // Saved from the menu, the archive holds the campaign and its description but no running level.
  // That is why loading it below stays on the main menu.
  EXPECT_EQ(zip_lines(archive)[0], "campaign.bin save.json");
  step(app, log);
  EXPECT_TRUE(app.frontend_vn1->slot_rows[2].occupied);
  EXPECT_NE(app.frontend_vn1->slot_rows[2].label, "--");
  // Slots count from 0 in the code, so the save into index 2 must leave its neighbour empty.
  EXPECT_FALSE(app.frontend_vn1->slot_rows[1].occupied);

  // Loading brings the saved campaign back; a slot without a resume stays on the menu.
  app.campaign = campaign_of(GameId::vn1, 9);
  const Frame loaded = act(app, log, Vn1LoadSlot{2});
  EXPECT_EQ(loaded.err, "");
  // The level comes from the archive: 3 replaces the 9 of the campaign set just before.
  EXPECT_EQ(app.campaign->campaign_level, 3u);
  EXPECT_EQ(app.campaign->slot, 2u);
  EXPECT_EQ(app.uploaded_atlas, kAtlasNone);
  EXPECT_EQ(app.screen, Screen::main_menu);

  // An archive that cannot be read: the running campaign stays.
  ruv::test::write_member(archive.parent_path(), archive.filename().string(), std::string_view("not a zip"));
  const Frame broken = act(app, log, Vn1LoadSlot{2});
  EXPECT_EQ(broken.err.rfind("error: load: ", 0), 0u) << broken.err;
  EXPECT_EQ(app.campaign->campaign_level, 3u);
  // The slot count is the first index out of range. There are six slots, so index 6 is refused and
  // is printed as 6 + 1 = 7.
  const Frame beyond = act(app, log, Vn1LoadSlot{save_slot_count(GameId::vn1)});
  EXPECT_EQ(beyond.err, "error: load: slot 7 is out of range\n");  // the number the player sees
}

TEST(AppFrontendStepActions, ResumeFailureKeepsTheLoadedCampaign) {
  const MenuWorld world;
  PortLog log;
  App app = menu_app(log);
  act(app, log, Vn1Continue{});
  ASSERT_EQ(app.screen, Screen::playing);
  app.campaign->slot = 1;
  testing::internal::CaptureStdout();
  // Saving during play puts the running level into the slot, so that loading it tries to resume.
  // The capture around it hides the printed line and ends before the next frame starts its own.
  ASSERT_TRUE(save_game_to_slot(app, 1));
  testing::internal::GetCapturedStdout();
  enter_main_menu(app);
  // Loads the menu again, since the action below needs one to be put into.
  step(app, log);
  // Removes the link made by MenuWorld. The archive itself can still be read, so the load gets as
  // far as the resume and fails there.
  fs::remove("baked/vn1");  // the level of the resume is gone
  const Frame frame = act(app, log, Vn1LoadSlot{1});
  // Slot index 1 is printed as slot 2.
  EXPECT_EQ(frame.err.rfind("error: resume slot 2: ", 0), 0u) << frame.err;
  EXPECT_EQ(app.campaign->slot, 1u);
}

TEST(AppFrontendStepActions, SaveNameAndJoinForm) {
  const MenuWorld world;
  PortLog log;
  App app = menu_app(log);
  vn1_record(app).name = "KEEP";
  app.frontend_vn1->dialog = Vn1QuitConfirm{};
  // An empty name is ignored: nothing is printed and the record keeps its own. The refresh is
  // requested even so, and this closes the dialog one frame later.
  const Frame empty = act(app, log, Vn1SaveName{""});
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(vn1_record(app).name, "KEEP");
  EXPECT_EQ(app.uploaded_atlas, kAtlasNone);
  step(app, log);
  EXPECT_FALSE(app.frontend_vn1->dialog);  // rebuilt all the same

  // The recent entry is split at its colon into the address and the port to join. No host port is
  // stored, so the form offers 7777 for hosting.
  ruv::app::net::save_net_prefs({{"10.1.2.3:4100"}, "", "", "pw"});
  act(app, log, Vn1JoinForm{});
  ASSERT_TRUE(app.frontend_vn1->dialog);
  const NetForm* form = std::get_if<NetForm>(&*app.frontend_vn1->dialog);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->address, "10.1.2.3");
  EXPECT_EQ(form->join_port, "4100");
  EXPECT_EQ(form->host_port, "7777");
  EXPECT_EQ(form->passphrase, "pw");
  EXPECT_FALSE(form->host_mode);

  // The opposite case: a host port and no recent address open the form in host mode, and now the
  // join port falls back to 7777.
  ruv::app::net::save_net_prefs({{}, "5000", "", ""});
  fill_join_form_from_prefs(app);
  // Fetched again rather than reusing the old pointer, which points into the dialog that the call
  // may have replaced.
  form = std::get_if<NetForm>(&*app.frontend_vn1->dialog);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->host_mode);
  EXPECT_EQ(form->host_port, "5000");
  EXPECT_EQ(form->join_port, "7777");

  // A second-game campaign's form belongs to the second game's menu.
  app.frontend_vn1->dialog.reset();
  // The first game's menu is still loaded here; the campaign's game decides that its dialog is
  // left alone.
  app.campaign = campaign_of(GameId::vn2);
  fill_join_form_from_prefs(app);
  EXPECT_FALSE(app.frontend_vn1->dialog);
}

// Frames until the connection attempt has been collected, at most 15 s; the streams of them all.
Frame frames_until_collected(App& app, PortLog& log, size_t* waiting_frames = nullptr) {
  // The text of all frames is joined together, while calls holds those of the last frame only, the
  // one that collected the attempt.
  Frame all;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (app.connect_attempt && std::chrono::steady_clock::now() < until) {
    const Frame frame = step(app, log);
    all.out += frame.out;
    all.err += frame.err;
    all.calls = frame.calls;
    // Checked after the frame, so the collecting frame does not count as waiting. A waiting frame
    // must still show the Connecting dialog and draw the menu.
    if (app.connect_attempt && waiting_frames) {
      EXPECT_TRUE(app.frontend_vn1->dialog && std::holds_alternative<Vn1Connecting>(*app.frontend_vn1->dialog));
      EXPECT_TRUE(called(frame, "set_ui_atlas 320x200 256000"));
      ++*waiting_frames;
    }
    // Gives the connection thread time to work instead of spinning through frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Running out of time fails the test here instead of hanging it.
  EXPECT_FALSE(app.connect_attempt) << "the attempt did not finish in time";
  return all;
}

const std::string kLobbyArtMissing = "net: the lobby is unavailable: baked/assets/vn1-ui/pmulti-bg.bin: No such file or directory (rebake — epoch 29 adds it)\n";

TEST(AppFrontendStepNet, HostThenARefusedJoinStopsTheServer) {
  const MenuWorld world;
  PortLog log;
  App app = menu_app(log);
  // Port 0 lets the system choose a free one, so parallel runs do not collide. The real port is
  // read from the hosted server further down.
  act(app, log, Vn1Host{"127.0.0.1:0", "sesame"});
  ASSERT_TRUE(app.hosted_server);
  ASSERT_TRUE(app.connect_attempt);
  ASSERT_TRUE(app.frontend_vn1->dialog && std::holds_alternative<Vn1Connecting>(*app.frontend_vn1->dialog));
  const Frame hosted = frames_until_collected(app, log);
  // The frame that collects the client enters the lobby and still draws the menu; the lobby
  // screens cannot load in this build, which the menu's Message dialog says. (The server's thread
  // prints its own lines meanwhile.)
  EXPECT_NE(hosted.err.find(kLobbyArtMissing), std::string::npos) << hosted.err;
  EXPECT_TRUE(called(hosted, "set_ui_atlas 320x200 256000"));
  ASSERT_TRUE(app.frontend_vn1->dialog);
  const auto* unavailable = std::get_if<Vn1Message>(&*app.frontend_vn1->dialog);
  ASSERT_NE(unavailable, nullptr);
  // The dialog shows the printed line without its "net: " prefix of 5 characters and without the
  // final newline: from position 5, size - 5 - 1 characters.
  EXPECT_EQ(unavailable->text, kLobbyArtMissing.substr(5, kLobbyArtMissing.size() - 6));
  // The failed lobby does not stop the server, so the join below has something to connect to.
  ASSERT_TRUE(app.hosted_server);

  const std::string port = std::to_string(app.hosted_server->address.port);
  act(app, log, Vn1Join{"127.0.0.1", port, "wrong"});
  const Frame refused = frames_until_collected(app, log);
  EXPECT_FALSE(app.hosted_server);
  // The leading newline makes sure the message starts its own line, with a single "net: " in
  // front.
  EXPECT_NE(refused.err.find("\nnet: the server refused: wrong passphrase\n"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("net: net:"), std::string::npos) << refused.err;
  // The server must have stopped before the refusal is printed. If the stop line is missing, find
  // gives npos, the largest value, and the check fails as well.
  EXPECT_LT(refused.err.find("server: stopped\n"), refused.err.find("net: the server refused"));
  ASSERT_TRUE(app.frontend_vn1->dialog);
  const auto* message = std::get_if<Vn1Message>(&*app.frontend_vn1->dialog);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text.rfind("net: the server refused: ", 0), 0u) << message->text;
  // Hosting and then joining at the same address leaves it in the recent list once.
  EXPECT_EQ(ruv::app::net::load_net_prefs().recent, (std::vector<std::string>{"127.0.0.1:" + port}));
}

TEST(AppFrontendStepNet, TheConnectThreadSendsTheMenusNameAndGame) {
  const MenuWorld world;
  PortLog log;
  App app = menu_app(log, {}, campaign_of(GameId::vn1uf));
  // Blanks and a tab around the name are there to be trimmed: the server must see "Kaz".
  app.frontend_vn1->save_name = " \tKaz  ";
  host_and_connect(app, "127.0.0.1:0", "");
  ASSERT_TRUE(app.connect_attempt);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // No frames are run here, so the menu does not collect the attempt and the test can take the
  // client from the thread itself.
  while (!ruv::app::net::connect_thread_done(app.connect_attempt->attempt) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ruv::Result<NetClient> client = ruv::app::net::join_connect_thread(app.connect_attempt->attempt);
  ASSERT_TRUE(client) << client.error().message;
  ASSERT_EQ(client->view.members.size(), 1u);
  EXPECT_EQ(client->view.members[0].name, "Kaz");
  EXPECT_EQ(client->view.game, GameId::vn1uf);
  EXPECT_EQ(client->view.admin, client->view.you);  // the host joined with the server's admin key
}

// A server that cannot start: its error reaches the shown menu's message dialog in the frame of
// the host action, and no connection attempt starts.
TEST(AppFrontendStepNet, AHostThatCannotBindShowsItsErrorOnEitherMenu) {
  struct Row {
    const char* name;
    GameId game;
  };
  for (const Row row : {Row{"first game", GameId::vn1}, Row{"second game", GameId::vn2}}) {
    SCOPED_TRACE(row.name);
    const MenuWorld world;
    // MenuWorld writes the first game's art alone; the second row needs its own menu to load.
    ruv::test::write_menu_art("baked/assets/vn2-ui", ruv::test::vn2_menu_art());
    PortLog log;
    App app = test_app(log);
    app.campaign = campaign_of(row.game);
    app.screen = Screen::main_menu;
    step(app, log);
    // Holds a port for as long as the row runs, so the host action below finds it in use.
    auto taken = ruv::platform::TcpListener::bind("127.0.0.1:0");
    ASSERT_TRUE(taken);
    const std::string busy = "127.0.0.1:" + std::to_string(taken->local_address().value().port);
    if (row.game == GameId::vn2) {
      ASSERT_TRUE(app.frontend_vn2);
      app.frontend_vn2->action = Vn2Host{busy, ""};
    } else {
      ASSERT_TRUE(app.frontend_vn1);
      app.frontend_vn1->action = Vn1Host{busy, ""};
    }
    const Frame hosted = step(app, log);
    const std::string text = "net: bind " + busy + ": Address already in use";
    EXPECT_EQ(hosted.err, text + "\n");  // one prefix
    EXPECT_FALSE(app.hosted_server);
    EXPECT_FALSE(app.connect_attempt);
    EXPECT_FALSE(app.net_error);  // taken by the menu
    if (row.game == GameId::vn2) {
      ASSERT_TRUE(app.frontend_vn2->page);
      const auto* message = std::get_if<Vn2Message>(&*app.frontend_vn2->page);
      ASSERT_NE(message, nullptr);
      EXPECT_EQ(message->text, text);
      // Neither row may load the other game's menu along the way.
      EXPECT_FALSE(app.frontend_vn1);
    } else {
      ASSERT_TRUE(app.frontend_vn1->dialog);
      const auto* message = std::get_if<Vn1Message>(&*app.frontend_vn1->dialog);
      ASSERT_NE(message, nullptr);
      EXPECT_EQ(message->text, text);
      EXPECT_FALSE(app.frontend_vn2);
    }
  }
}

TEST(AppFrontendStepNet, AClosedPortShowsConnectingThenTheError) {
  const MenuWorld world;
  PortLog log;
  App app = menu_app(log);
  // Has to outlive the attempt, as it provides the port that refuses connections.
  const ruv::test::RefusingPort refusing;
  const std::string port = std::to_string(refusing.port);
  act(app, log, Vn1Join{"127.0.0.1", port, ""});
  ASSERT_TRUE(app.connect_attempt);
  size_t waiting = 0;
  const Frame failed = frames_until_collected(app, log, &waiting);
  // A refused connection does not end the attempt at once. At least 11 waiting frames, each
  // followed by a sleep of 5 ms or more, mean that 55 ms or more pass with the Connecting dialog
  // shown.
  EXPECT_GT(waiting, 10u);
  EXPECT_EQ(failed.err.rfind("net: connect 127.0.0.1:" + port + ": ", 0), 0u) << failed.err;
  const auto* message = std::get_if<Vn1Message>(&*app.frontend_vn1->dialog);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text.rfind("net: connect 127.0.0.1:" + port + ": ", 0), 0u) << message->text;
}

TEST(AppFrontendStepUiAssets, TheCampaignsTilesetBundle) {
  struct Row {
    const char* name;
    std::optional<GameId> campaign;
    std::string note;  // the start of the note; empty: none
  };
  const std::vector<Row> rows = {
      {"no campaign", std::nullopt, "note: frontend UI assets: baked/assets/vn1-temperate/"},
      {"first game", GameId::vn1, "note: frontend UI assets: baked/assets/vn1-temperate/"},
      {"expansion", GameId::vn1uf, "note: frontend UI assets: baked/assets/vn1-arctic/"},
      {"second game", GameId::vn2, "note: frontend UI assets: baked/assets/vn2-day/"},
  };
  // A bare folder without any bundles: each load must fail, and the path in its note tells which
  // bundle was chosen.
  ruv::test::TempWorkDir dir("frontend-ui");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PortLog log;
    App app = test_app(log);
    if (row.campaign) app.campaign = campaign_of(*row.campaign);
    testing::internal::CaptureStderr();
    load_frontend_ui_assets(app);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind(row.note, 0), 0u) << err;
    EXPECT_FALSE(app.ui_atlas);
    // Every later frame (the options menu draws over no level) neither reads it again nor notes it.
    testing::internal::CaptureStderr();
    // The App remembers the failed try, so three more calls stay silent.
    for (int frame = 0; frame < 3; ++frame) load_frontend_ui_assets(app);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }

  // A bundle with its interface sheet and font gives the atlas; a level or a held atlas keeps it from loading.
  const fs::path bundle = "baked/assets/vn1-arctic";
  ruv::test::write_minimal_world_bundle(bundle, "vn1-arctic");
  ruv::formats::SpriteIndex index;
  index.atlas_width = 16;
  index.atlas_height = 4;
  index.sprites.resize(2);
  index.sprites[1].frames = {{0, 0}};
  index.sprites[1].width = 4;
  index.sprites[1].height = 3;
  // Both sheets are written from the same two-sprite index, which is why sprites and glyphs both
  // count 2 below.
  ruv::test::write_sprite_atlas(bundle, "ui-sprites", index);
  ruv::test::write_sprite_atlas(bundle, "font", index);
  PortLog log;
  App app = test_app(log);
  app.campaign = campaign_of(GameId::vn1uf);
  app.level_state = ruv::test::test_level_state(GameId::vn1uf);
  testing::internal::CaptureStderr();
  load_frontend_ui_assets(app);
  EXPECT_FALSE(app.ui_atlas);
  // Being skipped because of a level does not count as a failed try: the same App loads the atlas
  // once the level is gone.
  app.level_state.reset();
  load_frontend_ui_assets(app);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(app.ui_atlas);
  EXPECT_EQ(app.ui_atlas->width, 16u);
  EXPECT_EQ(app.ui_atlas->sprites.size(), 2u);
  EXPECT_EQ(app.ui_atlas->glyphs.size(), 2u);
  // A marker value: a second load would bring back the 16 of the bundle.
  app.ui_atlas->width = 99;
  load_frontend_ui_assets(app);
  EXPECT_EQ(app.ui_atlas->width, 99u);
}

}  // namespace

}  // namespace frontend_step_test
