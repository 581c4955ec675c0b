// The screens of the program drawn for a person to look at: an App with an offscreen renderer over
// a baked tree written into the given folder, fed window events and frame times, one PNG picture
// per shot and "shots.json" with what each shot showed (sizes, pointer, the screen's state, the
// overlay's quads). play_screens_check.py reads them back against the baked art.
//
//   play_screens <folder> menu|menurows|vn2menu|lobby|map|ingame|overhead|movies|launcher
//
// menu:     the first game's main menu, each page and dialog set directly, at 1280 x 960.
// menurows: the first game's main menu fed rows of window events read from <folder>/rows.json
//           (each row a fresh campaign App at 1280 x 960): the page, dialog and pending action the
//           events reach, the picture of it, and what the frame that carries the action out prints,
//           the sound cues of the row and the state after that frame.
// vn2menu:  the second game's main menu through the front-end step at 1920 x 1080: the main page
//           with and without a lit button, and the quit and message pages.
// lobby:    both games' lobbies through the front-end step, three members over a connection no
//           server answers: the first game's at 1280 x 960 with its unagreed seat dark and lit,
//           then its rules panel, passphrase entry and kick question opened by the pointer and
//           keys; the second game's at 1280 x 1024 with its kick question and passphrase entry.
// map:      the second game's world map at 1280 x 960 and the first game's statistics screen with
//           its first rows revealed.
// ingame:   a level of each game with the in-game menu's buttons, its save page and the options
//           menu opened from it, each also drawn without the overlay; then the HUD alone, paused
//           and with the local seat dead.
// overhead: the book map of a level of each game with the castles, balloons and HUD items the World
//           puts on it, each also drawn without the stamps.
// movies:   both games' title playlists with subtitles, at 640 x 480.
// launcher: the launcher at 960 x 720 and 1920 x 720, with the notice, and while baking.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/level/campaign.hpp"
#include "app/play/frame_loop.hpp"
#include "app/play/frame_present.hpp"
#include "app/config/options_menu.hpp"
#include "app/screens/frontend_vn1_frame.hpp"
#include "app/screens/frontend_vn2.hpp"
#include "app/screens/frontend_vn2_menu.hpp"
#include "app/screens/ingame_menu.hpp"
#include "app/screens/launcher_draw.hpp"
#include "app/screens/launcher_screen.hpp"
#include "app/screens/lobby_flow.hpp"
#include "app/screens/movie_player.hpp"
#include "app/screens/stats_screen.hpp"
#include "app/screens/world_map.hpp"
#include "app/screens/transitions.hpp"
#include "app/play/session_start.hpp"
#include "app/play/window_events.hpp"
#include "formats/bundle_records.hpp"
#include "present/flight_overlays.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "render/frame.hpp"
#include "render/renderer.hpp"
#include "sim/engine/queries_hud.hpp"
#include "sim/engine/render_view.hpp"
#include "support/baked_tree.hpp"
#include "support/bundle_dir.hpp"
#include "support/app_fakes.hpp"
#include "support/captured_streams.hpp"
#include "support/frontend_install.hpp"
#include "support/frontend_vn1_text.hpp"
#include "support/lobby_view.hpp"
#include "support/memory_conn.hpp"
#include "support/menu_art_vn1.hpp"
#include "support/movie_bundle.hpp"
#include "support/menu_art_vn2.hpp"
#include "support/plane_png.hpp"
#include "support/world_map_art.hpp"
#include "support/play_app.hpp"
#include "support/window_input.hpp"
#include "platform/files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ruv;
using nlohmann::json;
using Bytes = std::vector<uint8_t>;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "play_screens: %s\n", what.c_str());
  std::exit(1);
}

// The window as the App sees it: a fixed inner size, always focused.
struct ScreenWindow final : app::WindowPort {
  std::pair<uint32_t, uint32_t> size{640, 480};
  void grab_pointer(app::App& app, bool grab) override { app.pointer_grabbed = grab; }
  void release_pointer(app::App& app) override { app.pointer_grabbed = false; }
  void hold_pointer_in_map(app::App& app) override { app.pointer_grabbed = false; }
  void set_title(const std::string&) override {}
  std::pair<uint32_t, uint32_t> inner_size() const override { return size; }
  void request_redraw() override {}
  bool has_focus() const override { return true; }
  bool is_fullscreen() const override { return false; }
  void set_fullscreen(bool) override {}
  void set_inner_size(uint32_t width, uint32_t height) override { size = {width, height}; }
  void warp_cursor(float, float) override {}
  void request_focus() override {}
  void hide_cursor() override {}
};

// Gives the App a window of width x height and an offscreen renderer of that size, and hands it
// the running level as the window's start does.
void attach_screen(app::App& app, uint32_t width, uint32_t height) {
  Result<render::Renderer> made = render::new_offscreen(width, height);
  if (!made) fail("offscreen renderer: " + made.error().message);
  auto window = std::make_unique<ScreenWindow>();
  window->size = {width, height};
  app.window = std::move(window);
  app.renderer = app::renderer_port(std::move(*made));
  app.uploaded_atlas = app::kAtlasNone;
  app::hand_level_to_renderer(app);
}

json rect_json(const std::array<float, 4>& r) { return json::array({r[0], r[1], r[2], r[3]}); }

json quads_json(const std::vector<render::UiQuad>& quads) {
  json out = json::array();
  for (const render::UiQuad& q : quads) out.push_back({{"rect", rect_json(q.rect)}, {"uv", rect_json(q.uv)}, {"tint", rect_json(q.tint)}});
  return out;
}

struct Shots {
  fs::path folder;
  json list = json::array();

  // Reads the offscreen target back and writes "<name>.png"; `facts` go to shots.json.
  void take(app::App& app, const std::string& name, json facts = json::object()) {
    const render::CapturedImage image = render::read_offscreen(*app.renderer->renderer());
    if (!test::write_rgba_png(folder / (name + ".png"), image.width, image.height, image.pixels))
      fail("cannot write " + name + ".png");
    facts["name"] = name;
    facts["size"] = {image.width, image.height};
    list.push_back(std::move(facts));
    std::printf("shot %s\n", name.c_str());
  }
  void save() const {
    if (!platform::write_file(folder / "shots.json", list.dump(1))) fail("cannot write shots.json");
  }
};

using test::click;
void key(app::App& app, app::EventLoop& loop, uint16_t code, render::LogicalKey logical = render::LogicalKey::character) {
  test::press_key(app, loop, code, logical);
}

// ASCII text typed with one key press each: letters, digits and the space on their own keys,
// other characters on an unidentified one.
void type(app::App& app, app::EventLoop& loop, std::string_view text) {
  for (const char c : text) {
    std::optional<uint16_t> code;
    if ((c | 32) >= 'a' && (c | 32) <= 'z') code = render::key::letter(static_cast<char>(c | 32));
    if (c >= '0' && c <= '9') code = render::key::digit(c - '0');
    if (c == ' ') code = render::key::space;
    const render::LogicalKey logical = c == ' ' ? render::LogicalKey::space : render::LogicalKey::character;
    app::app_window_event(app, loop, render::KeyInput{code, logical, std::string(1, c), true, false});
    app::app_window_event(app, loop, render::KeyInput{code, logical, "", false, false});
  }
}

app::CampaignState open_campaign(sim::GameId game) {
  Result<app::CampaignState> campaign = app::campaign_open(game, std::nullopt, false);
  if (!campaign) fail("campaign: " + campaign.error().message);
  return std::move(*campaign);
}

// An App of the game's fresh campaign, sound off, on a window and offscreen renderer of that size.
app::App campaign_app(sim::GameId game, const test::ScriptedClock& clock, uint32_t width, uint32_t height) {
  app::AppStart start;
  start.config.audio.sound = start.config.audio.music = false;
  start.campaign = open_campaign(game);
  app::App app = app::app_new(std::move(start), test::scripted_services(clock));
  attach_screen(app, width, height);
  return app;
}

// --- The first game's main menu ---------------------------------------------------------------------

// The menu frame as the front end shows it: the black window, then the letterboxed frame.
void draw_menu(app::App& app, float px, float py) {
  const auto [width, height] = app::screen_size(app);
  app::MenuFrameOut out =
      app::frontend_vn1_step(*app.frontend_vn1, static_cast<float>(width), static_cast<float>(height), px, py);
  app.renderer->set_ui_atlas(app::kMenuFrameWidth, app::kMenuFrameHeight, out.rgba);
  app.uploaded_atlas = app::kAtlasFrontend;
  std::vector<render::UiQuad> quads = {app::background_quad(app)};
  quads.insert(quads.end(), out.quads.begin(), out.quads.end());
  app.renderer->set_ui_quads(std::move(quads));
  render::Camera camera;
  camera.y = 4;
  app.renderer->render_frame(camera);
}

void menu_script(Shots& shots) {
  test::write_menu_art("baked/assets/vn1-ui", test::vn1_menu_art());
  test::ScriptedClock clock;
  app::App app = campaign_app(sim::GameId::vn1, clock, 1280, 960);
  app::enter_main_menu(app);
  if (!app.frontend_vn1) fail("the main menu did not load");
  app::FrontendVn1& menu = *app.frontend_vn1;
  menu.slot_rows = {{"Vaskel level 3", true}, {"Empty", false}, {"Umbrin level 12", true}};

  // A frame point (x, y) as the window pixel at its middle.
  const auto at = [](float x, float y) { return std::pair<float, float>{4 * x + 2, 80 + 4 * y + 2}; };
  const std::pair<float, float> away{-50, -50};
  struct MenuShot {
    const char* name;
    app::Vn1MenuPage page;
    std::optional<app::Vn1Dialog> dialog;
    std::pair<float, float> pointer;
    bool started = false;
  };
  app::NetForm host;
  host.host_mode = true;
  host.host_port = "4410";
  app::NetForm join;
  join.address = "192.168.10.20";
  join.join_port = "4410";
  join.focus = 1;
  const std::vector<MenuShot> list = {
      {"menu-main", app::Vn1MenuPage::Main, std::nullopt, away},
      {"menu-main-region1", app::Vn1MenuPage::Main, std::nullopt, at(20, 55)},
      {"menu-main-region4", app::Vn1MenuPage::Main, std::nullopt, at(36, 84)},
      {"menu-main-region11", app::Vn1MenuPage::Main, std::nullopt, at(3, 195), true},
      {"menu-load", app::Vn1MenuPage::LoadList, std::nullopt, away},
      {"menu-load-row1", app::Vn1MenuPage::LoadList, std::nullopt, at(300, 60)},
      {"menu-save-row0", app::Vn1MenuPage::SaveList, std::nullopt, at(310, 20)},
      {"menu-dialog-load", app::Vn1MenuPage::LoadList, app::Vn1LoadConfirm{0}, at(20, 55)},
      {"menu-dialog-new-game", app::Vn1MenuPage::Main, app::Vn1NewGameConfirm{}, away},
      {"menu-dialog-quit", app::Vn1MenuPage::Main, app::Vn1QuitConfirm{}, away},
      {"menu-dialog-name", app::Vn1MenuPage::SaveList, app::Vn1NameEntry{"Ada"}, away},
      {"menu-dialog-host", app::Vn1MenuPage::Main, host, away},
      {"menu-dialog-join", app::Vn1MenuPage::Main, join, away},
      {"menu-dialog-connecting", app::Vn1MenuPage::Main, app::Vn1Connecting{}, away},
      {"menu-dialog-message", app::Vn1MenuPage::Main,
       app::Vn1Message{"The host refused the passphrase. Check it and try to join again."}, away},
  };
  for (const MenuShot& s : list) {
    menu.page = s.page;
    menu.dialog = s.dialog;
    menu.campaign_started = s.started;
    menu.clock = 0;
    draw_menu(app, s.pointer.first, s.pointer.second);
    const std::pair<float, float> frame_point{s.pointer.first / 4, (s.pointer.second - 80) / 4};
    shots.take(app, s.name,
               {{"page", static_cast<int>(s.page)},
                {"dialog", s.dialog ? static_cast<int>(s.dialog->index()) : -1},
                {"pointer", s.pointer.first < 0 ? json(nullptr) : json::array({frame_point.first, frame_point.second})},
                {"campaign_started", s.started}});
  }
}

// One row of events. A click is at a frame point ([x, y]); a key is named; a text is typed one
// key press per character; a frame lets the front-end step carry out what is pending.
void feed_menu_event(app::App& app, app::EventLoop& loop, const test::ScriptedClock& clock, const json& event) {
  const std::string kind = event.at(0).get<std::string>();
  if (kind == "click") {
    click(app, loop, 4 * event.at(1).get<float>(), 80 + 4 * event.at(2).get<float>());
  } else if (kind == "key") {
    const std::string name = event.at(1).get<std::string>();
    const std::pair<uint16_t, render::LogicalKey> keys[] = {
        {render::key::escape, render::LogicalKey::escape},
        {render::key::enter, render::LogicalKey::enter},
        {render::key::backspace, render::LogicalKey::backspace},
        {render::key::tab, render::LogicalKey::tab}};
    const char* names[] = {"escape", "enter", "backspace", "tab"};
    for (size_t i = 0; i < std::size(names); ++i)
      if (name == names[i]) return key(app, loop, keys[i].first, keys[i].second);
    fail("unknown key " + name);
  } else if (kind == "text") {
    type(app, loop, event.at(1).get<std::string>());
  } else if (kind == "frame") {
    test::run_frame(app, clock, std::chrono::milliseconds(16));
  } else {
    fail("unknown event " + kind);
  }
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

void menu_rows_script(Shots& shots) {
  test::write_menu_art("baked/assets/vn1-ui", test::vn1_menu_art());
  const platform::FileRead table = platform::read_file(shots.folder / "rows.json");
  if (!table.ok) fail("rows.json: " + table.error.message);
  const json rows = json::parse(table.bytes);
  for (const json& row : rows) {
    const std::string name = row.at("name").get<std::string>();
    test::ScriptedClock clock;
    app::App app = campaign_app(sim::GameId::vn1, clock, 1280, 960);
    test::PortLog log;
    app.audio = std::make_unique<test::FakeAudio>(log);
    app.config.audio.sound = true;
    app.campaign->campaign_level = row.value("level", 0u);
    app::enter_main_menu(app);
    app::EventLoop loop;
    app::app_window_event(app, loop, render::CursorMoved{-50, -50});
    test::run_frame(app, clock, std::chrono::milliseconds(16));  // loads and refreshes the menu
    if (!app.frontend_vn1) fail(name + ": the menu did not load");
    log.calls.clear();
    const json& events = row.at("events");
    const test::Streams streams = test::captured([&] {
      for (const json& event : events) feed_menu_event(app, loop, clock, event);
    });
    if (!app.frontend_vn1 || app.screen != app::Screen::main_menu) fail(name + ": the events left the menu");
    app::FrontendVn1& menu = *app.frontend_vn1;
    const std::string reached = test::vn1_menu_state(menu);
    json facts = {{"row", name},
                  {"reached", reached},
                  {"page", static_cast<int>(menu.page)},
                  {"dialog", menu.dialog ? static_cast<int>(menu.dialog->index()) : -1},
                  {"pointer", app.cursor.x < 0 ? json(nullptr) : json::array({app.cursor.x / 4, (app.cursor.y - 80) / 4})},
                  {"campaign_started", menu.campaign_started}};
    // The frame draws the state reached, then carries out the pending action.
    bool exit = false;
    const test::Streams last =
        test::captured([&] { exit = test::run_frame(app, clock, std::chrono::milliseconds(16)); });
    json cues = json::array();
    for (const std::string& call : log.calls)
      if (call.starts_with("own_sound ") || call.starts_with("sound ")) cues.push_back(call);
    facts["cues"] = cues;
    facts["out"] = lines_of(streams.out + last.out);
    facts["err"] = lines_of(streams.err + last.err);
    facts["exit"] = exit || loop.exit_requested;
    facts["after"] = app.frontend_vn1 && app.screen == app::Screen::main_menu ? test::vn1_menu_state(*app.frontend_vn1)
                                                                              : std::string("left the menu");
    shots.take(app, "rows-" + std::to_string(shots.list.size()), std::move(facts));
  }
}

// --- The second game's main menu ---------------------------------------------------------------------

void vn2_menu_script(Shots& shots) {
  test::write_menu_art("baked/assets/vn2-ui", test::vn2_menu_art());
  test::ScriptedClock clock;
  app::App app = campaign_app(sim::GameId::vn2, clock, 1920, 1080);
  app::enter_main_menu(app);
  app::EventLoop loop;
  // The frame is 640 x 480 at 2.25 from x 240: frame point (x, y) is window (240 + 2.25 x, 2.25 y).
  const auto at = [](float x, float y) { return std::pair<float, float>{240 + 2.25f * x, 2.25f * y}; };
  // Hovering a main-page button: the first frame point whose hit box is a button's.
  std::pair<float, float> lit = at(0, 0);
  for (float y = 0.5f; y < 480 && lit == at(0, 0); y += 2)
    for (float x = 0.5f; x < 640; x += 2)
      if (app::frontend_vn2_main_hit(x, y) < 9) {
        lit = at(x, y);
        break;
      }
  struct Vn2Shot {
    const char* name;
    std::optional<app::Vn2Page> page;
    std::pair<float, float> pointer;
  };
  const std::vector<Vn2Shot> list = {
      {"vn2-main", std::nullopt, at(600, 460)},
      {"vn2-main-lit", std::nullopt, lit},
      {"vn2-quit", app::Vn2QuitConfirm{}, at(600, 460)},
      {"vn2-message", app::Vn2Message{"The host refused the passphrase. Check it and join again."}, at(600, 460)},
  };
  for (const Vn2Shot& s : list) {
    app::app_window_event(app, loop, render::CursorMoved{s.pointer.first, s.pointer.second});
    test::run_frame(app, clock, std::chrono::milliseconds(16));  // loads the menu on the first frame
    if (!app.frontend_vn2 || app.screen != app::Screen::main_menu) fail("the second game's menu did not open");
    app.frontend_vn2->page = s.page;
    app.frontend_vn2->clock = 0;
    test::run_frame(app, clock, std::chrono::nanoseconds(0));
    const auto [width, height] = app::screen_size(app);
    const std::vector<render::UiQuad> quads = app::frontend_vn2_draw(
        *app.frontend_vn2, static_cast<float>(width), static_cast<float>(height), app.cursor.x, app.cursor.y);
    shots.take(app, s.name,
               {{"quads", quads_json(quads)},
                {"lit", app::frontend_vn2_main_hit((app.cursor.x - 240) / 2.25f, app.cursor.y / 2.25f) < 9 && !s.page}});
  }
}

// --- The lobbies ---------------------------------------------------------------------------------------

// Ann the admin (you), Bob who has not agreed and Cy who has, on a seat of the lower row; every
// slot open, a passphrase set.
app::net::LobbyView three_member_view(sim::GameId game) {
  app::net::LobbyView view = test::lobby_view(game);
  view.members.push_back({3, 4, "Cy", {}, true});
  view.open = 0xFF;
  view.passphrase = "opal";
  return view;
}

json prompt_json(const std::optional<app::LobbyPrompt>& prompt) {
  if (!prompt) return nullptr;
  if (std::holds_alternative<app::LobbyRulesPanel>(*prompt)) return {{"kind", "rules"}};
  if (const auto* kick = std::get_if<app::LobbyKickConfirm>(&*prompt))
    return {{"kind", "kick"}, {"name", kick->name}, {"member", kick->member_id}};
  return {{"kind", "passphrase"}, {"text", std::get<app::LobbyPassphraseEntry>(*prompt).text}};
}

json view_json(const app::net::LobbyView& view) {
  json members = json::array();
  for (const app::net::Member& m : view.members)
    members.push_back({{"id", m.id}, {"wizard", m.wizard}, {"name", m.name}, {"agreed", m.agreed}});
  return {{"members", members}, {"you", view.you}, {"admin", view.admin ? json(*view.admin) : json(nullptr)},
          {"capacity", view.capacity}, {"open", view.open}, {"playing", view.playing}};
}

json rows_json(const std::vector<app::LobbyRulesRow>& rows) {
  json out = json::array();
  for (const auto& [label, value] : rows) out.push_back({label, value});
  return out;
}

void lobby_script(Shots& shots) {
  test::write_menu_art("baked/assets/vn1-ui", test::vn1_lobby_art());
  test::write_menu_art("baked/assets/vn2-ui", test::vn2_lobby_art());
  for (const sim::GameId game : {sim::GameId::vn1, sim::GameId::vn2}) {
    const bool second = sim::is_vn2(game);
    const uint32_t width = 1280, height = second ? 1024 : 960;
    test::ScriptedClock clock;
    app::App app = campaign_app(game, clock, width, height);
    app::enter_main_menu(app);
    auto [conn, peer] = test::memory_conn("127.0.0.1:7777");  // the peer stays open: writes succeed
    app::net::NetClient client;
    client.conn = std::move(conn);
    client.view = three_member_view(game);
    app::enter_lobby(app, std::move(client));
    if (!app.lobby) fail(std::string(sim::to_string(game)) + ": the lobby did not open");
    app::EventLoop loop;
    const auto frame = [&](std::chrono::nanoseconds dt) {
      test::run_frame(app, clock, dt);
      if (!app.lobby || app.screen != app::Screen::main_menu) fail("the lobby closed");
    };
    const auto away = [&] { app::app_window_event(app, loop, render::CursorMoved{-40, -40}); };
    away();
    frame(std::chrono::milliseconds(16));

    if (!second) {
      app::LobbyVn1& lobby = *std::get<std::unique_ptr<app::LobbyVn1>>(app.lobby->screen);
      // Frame point (x, y) as the window pixel at its middle: the frame is 4 x from y 80.
      const auto at = [](float x, float y) { return std::pair<float, float>{4 * x + 2, 80 + 4 * y + 2}; };
      const auto press_at = [&](float x, float y) {
        const auto [wx, wy] = at(x, y);
        click(app, loop, wx, wy);
        away();
      };
      const auto shot = [&](const std::string& name, float seconds) {
        if (!lobby.actions.empty()) fail(name + ": the pointer and keys queued an action");
        lobby.clock = seconds;
        frame(std::chrono::nanoseconds(0));
        shots.take(app, name,
                   {{"game", "vn1"},
                    {"clock", seconds},
                    {"view", view_json(*lobby.view)},
                    {"prompt", prompt_json(lobby.prompt)},
                    {"rows", rows_json(app::lobby_vn1_panel_rows(lobby))}});
      };
      shot("lobby-vn1", 0);            // tick 0: bit 4 clear
      shot("lobby-vn1-blink", 0.25f);  // tick 17: bit 4 set
      press_at(215, 50);  // the "Rules" label
      shot("lobby-vn1-rules", 0);
      press_at(150, 84);  // its passphrase row
      type(app, loop, "Opal7");
      shot("lobby-vn1-passphrase", 0);
      key(app, loop, render::key::escape, render::LogicalKey::escape);
      press_at(85, 60);  // Bob's seat
      shot("lobby-vn1-kick", 0);
      continue;
    }

    app::LobbyVn2& lobby = *std::get<std::unique_ptr<app::LobbyVn2>>(app.lobby->screen);
    for (int i = 0; i < 30; ++i) frame(std::chrono::milliseconds(16));  // the portrait fades in
    // Frame point (x, y) as the window pixel at its middle: the frame is 2 x from y 32.
    const auto press_at = [&](float x, float y) {
      click(app, loop, 2 * x + 1, 32 + 2 * y + 1);
      away();
    };
    const auto shot = [&](const std::string& name) {
      if (!lobby.actions.empty()) fail(name + ": the pointer and keys queued an action");
      lobby.clock = 0;
      frame(std::chrono::nanoseconds(0));
      const std::vector<render::UiQuad> quads =
          app::lobby_vn2_step(lobby, static_cast<float>(width), static_cast<float>(height), app.cursor.x, app.cursor.y,
                              app::level_picker_label(lobby.view->level));
      shots.take(app, name,
                 {{"game", "vn2"},
                  {"view", view_json(*lobby.view)},
                  {"prompt", prompt_json(lobby.prompt)},
                  {"fade", lobby.portrait_fade},
                  {"quads", quads_json(quads)}});
    };
    shot("lobby-vn2");
    press_at(130, 429);  // Bob's member row
    shot("lobby-vn2-kick");
    key(app, loop, render::key::escape, render::LogicalKey::escape);
    press_at(500, 185);  // the rules panel's passphrase row
    type(app, loop, "Opal7");
    shot("lobby-vn2-passphrase");
  }
}

// --- The world map and the statistics screen ------------------------------------------------------

void map_script(Shots& shots) {
  test::write_menu_art("baked/assets/vn2-ui", test::vn2_map_art());
  test::write_menu_art("baked/assets/vn1-ui", test::vn1_stats_art());
  {
    test::ScriptedClock clock;
    app::App app = campaign_app(sim::GameId::vn2, clock, 1280, 960);
    app::EventLoop loop;
    app::enter_world_map(app, loop);
    app::app_window_event(app, loop, render::CursorMoved{640, 480});
    for (int i = 0; i < 30; ++i) test::run_frame(app, clock, std::chrono::milliseconds(16));
    if (app.screen != app::Screen::world_map || !app.world_map) fail("the world map did not open");
    const app::MapFrame frame = app::map_frame(1280, 960);
    shots.take(app, "map-vn2", {{"scroll", {app.world_map->scroll.x, app.world_map->scroll.y}},
                                {"frame", {frame.scale, frame.ox, frame.oy}}});
    // The statistics card of level 0 over the same view (no time passes).
    app.world_map->card = 0;
    test::run_frame(app, clock, std::chrono::nanoseconds(0));
    shots.take(app, "map-vn2-card", {{"base", "map-vn2"}});
  }
  test::ScriptedClock clock;
  app::App app = campaign_app(sim::GameId::vn1, clock, 1280, 960);
  app::LevelEndStats stats;
  stats.level_index = 2;
  stats.elapsed_ticks = 24 * 75;
  app.level_end_stats = stats;
  app::EventLoop loop;
  app::enter_stats_screen(app, app::AfterStats::main_menu, loop);
  if (app.screen != app::Screen::stats || !app.stats_screen) fail("the statistics screen did not open");
  for (int i = 0; i < 75; ++i) test::run_frame(app, clock, std::chrono::milliseconds(20));
  const app::StatsScreen& screen = *app.stats_screen;
  json rows = json::array();
  for (const app::StatsScreenRow& row : screen.rows) rows.push_back({row.label, row.value, row.y});
  shots.take(app, "stats-vn1", {{"visible", app::stats_visible_rows(screen)}, {"rows", rows}});
}

// --- The in-game menu ----------------------------------------------------------------------------------

// Draws the frame again without the overlay (no time passes: the game is paused), as the
// background the overlay is blended over.
void take_with_base(app::App& app, Shots& shots, const test::ScriptedClock& clock, const std::string& name,
                    const std::vector<render::UiQuad>& overlay) {
  test::run_frame(app, clock, std::chrono::nanoseconds(0));
  shots.take(app, name, {{"overlay", quads_json(overlay)}, {"base", name + "-base"}});
  std::optional<app::SlotPanel> panel = std::exchange(app.slot_panel, std::nullopt);
  std::optional<app::OptionsMenu> options = std::exchange(app.options_menu, std::nullopt);
  test::run_frame(app, clock, std::chrono::nanoseconds(0));
  shots.take(app, name + "-base");
  app.slot_panel = std::move(panel);
  app.options_menu = std::move(options);
}

void ingame_script(Shots& shots) {
  test::write_play_tree("baked");
  for (const sim::GameId game : {sim::GameId::vn1, sim::GameId::vn2}) {
    const std::string tag(sim::to_string(game));
    app::LoadedLevel level = test::load_play_level("baked", game);
    test::give_hud_atlas(level);
    test::ScriptedClock clock;
    app::Config config;
    config.audio.sound = config.audio.music = false;
    app::App app = test::play_app(std::move(level), config, clock);
    app.campaign = open_campaign(game);
    attach_screen(app, 1280, 960);
    for (int i = 0; i < 20; ++i) test::run_frame(app, clock, std::chrono::milliseconds(20));
    app::EventLoop loop;
    key(app, loop, render::key::letter('p'));
    if (!app.slot_panel || !app.paused) fail(tag + ": the in-game menu did not open");
    const present::UiAtlas& atlas = *app::slot_panel_atlas(app);
    const auto item = [&](size_t i) { return test::slot_panel_item_point(app, i); };
    const auto click_item = [&](size_t i) { click(app, loop, item(i).first, item(i).second); };
    // The pointer rests left of the panel.
    const auto panel_quads = [&] {
      std::vector<render::UiQuad> quads;
      app::slot_panel_draw(atlas, *app.slot_panel, 1280, 960, app.cursor.x, app.cursor.y, quads);
      return quads;
    };
    app::app_window_event(app, loop, render::CursorMoved{400, 700});
    take_with_base(app, shots, clock, "ingame-" + tag + "-buttons", panel_quads());

    click_item(0);  // Save
    if (app.slot_panel->page != 1) fail(tag + ": Save did not open the slot page");
    app::app_window_event(app, loop, render::CursorMoved{item(1).first, item(1).second});  // row 2 lit
    take_with_base(app, shots, clock, "ingame-" + tag + "-save", panel_quads());

    click_item(app.slot_panel->rows.size());  // Back
    click_item(2);                            // Options
    if (!app.options_menu) fail(tag + ": Options did not open the options menu");
    app::app_window_event(app, loop, render::CursorMoved{400, 700});
    std::vector<render::UiQuad> options;
    app::draw_options_menu(options, atlas, app.config, app.settings_table, *app.options_menu, 1280, 960, app.cursor.x,
                           app.cursor.y);
    take_with_base(app, shots, clock, "ingame-" + tag + "-options", options);

    // The HUD without the menus, no time passing: alive, paused (the pause bars), then dead (grey).
    app.options_menu.reset();
    app.slot_panel.reset();
    app.paused = false;
    app::app_window_event(app, loop, render::CursorMoved{640, 480});
    test::run_frame(app, clock, std::chrono::nanoseconds(0));
    shots.take(app, "hud-" + tag + "-alive", {{"hud", "alive"}});
    app.paused = true;
    test::run_frame(app, clock, std::chrono::nanoseconds(0));
    shots.take(app, "hud-" + tag + "-paused",
               {{"hud", "paused"}, {"base", "hud-" + tag + "-alive"}, {"bars", quads_json(present::hud_pause_icon_quads(1280, 960))}});
    app.paused = false;
    sim::World& world = *app.level_state->session.world;
    world.player[app::g_local_seat].state = 2;
    if (const auto vaskel = sim::seat_vaskel_thing(world, app::g_local_seat)) sim::thing(world.g, *vaskel).f70 = 3;
    test::run_frame(app, clock, std::chrono::nanoseconds(0));
    shots.take(app, "hud-" + tag + "-dead", {{"hud", "dead"}, {"base", "hud-" + tag + "-alive"}});
  }
}

// --- Title playlists -------------------------------------------------------------------------------

json movie_facts(const app::App& app) {
  const app::MoviePlayer& p = *app.movie_player;
  const app::CurrentMovie& m = *p.movie;
  return {{"movie", m.name},
          {"picture", m.decoder.frames_decoded == 0 ? 0 : m.decoder.frames_decoded - 1},
          {"fade", p.fade},
          {"band", p.subtitles_visible},
          {"subtitle", p.subtitle ? json(*p.subtitle) : json(nullptr)},
          {"second_game", p.second_game}};
}

void movies_script(Shots& shots) {
  test::write_movie_bundle("baked/assets/vn1-movies", {{"logo", 6}, {"intro", 24}, {"title-01", 6}});
  test::write_movie_bundle("baked/assets/vn2-movies", {{"intro", 6}, {"intro2", 6}});
  for (const sim::GameId game : {sim::GameId::vn1, sim::GameId::vn2}) {
    const std::string tag(sim::to_string(game));
    test::ScriptedClock clock;
    app::App app = campaign_app(game, clock, 640, 480);
    // Frames of 1/60 s until `wanted` holds of the playing movie; a bounded wait.
    const auto until = [&](const std::string& what, const auto& wanted) {
      for (int i = 0; i < 3000; ++i) {
        test::run_frame(app, clock, std::chrono::microseconds(16'667));
        if (app.screen != app::Screen::movie || !app.movie_player || !app.movie_player->movie) continue;
        if (wanted(*app.movie_player)) return;
      }
      fail(tag + ": never reached " + what);
    };
    const auto named = [](const app::MoviePlayer& p, std::string_view name) { return p.movie->name == name; };
    const auto shot = [&](const std::string& name) { shots.take(app, "movie-" + tag + "-" + name, movie_facts(app)); };
    app::EventLoop loop;
    const std::string first = sim::is_vn2(game) ? "intro" : "logo";
    until("a fade", [&](const app::MoviePlayer& p) { return named(p, first) && p.fade > 0.2f && p.fade < 0.8f; });
    shot(first + "-fading");
    if (!sim::is_vn2(game)) {
      until("the full picture", [&](const app::MoviePlayer& p) { return named(p, "logo") && p.fade == 1.0f; });
      shot("logo");
      key(app, loop, render::key::space, render::LogicalKey::space);
    }
    until("a subtitle", [&](const app::MoviePlayer& p) { return named(p, "intro") && p.subtitle && p.fade == 1.0f; });
    shot("intro-subtitle");
    key(app, loop, render::key::space, render::LogicalKey::space);
    const std::string last = sim::is_vn2(game) ? "intro2" : "title-01";
    until("the last movie", [&](const app::MoviePlayer& p) { return named(p, last) && p.fade == 1.0f; });
    shot(last);
  }
}

// --- The launcher --------------------------------------------------------------------------------------

void launcher_script(Shots& shots) {
  fs::create_directories("gamedata");
  const auto launcher_app = [](test::ScriptedClock& clock) {
    app::AppStart start;
    start.config.gamedata = "gamedata";
    start.load_options.bare_launch = true;
    return app::app_new(std::move(start), test::scripted_services(clock));
  };
  // A current tree of the first and second game, with the first game's title movie as its art.
  {
    const fs::path dir = "baked/assets/vn1-movies";
    formats::MovieIndex index;
    index.movies.push_back({"title-01", "title-01.fmv", 2, 320, 200, "TITLE01"});
    test::write_member(dir, "title-01.fmv",
                       test::fmv_movie(320, 200, {test::movie_picture(0, 0), test::movie_picture(0, 1)}, test::movie_palette()));
    test::write_member(dir, "movies.json", formats::serialize_movie_index(index));
    test::write_current_baked_tree("baked", {"vn1", "vn2"});
  }
  test::ScriptedClock clock;
  app::App app = launcher_app(clock);
  if (!app.launcher_screen) fail("no launcher screen");
  for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{960, 720}, {1920, 720}}) {
    attach_screen(app, w, h);
    test::run_frame(app, clock, std::chrono::milliseconds(16));
    shots.take(app, "launcher-" + std::to_string(w) + "x" + std::to_string(h), {{"state", "ready"}});
  }

  // The notice: no baked tree and no game data.
  app.config.gamedata = "absent";
  app.launcher_screen = app::launcher_new("absent/baked", app.config, {{}, app.services.now});
  app.config.gamedata = "gamedata";
  if (!app.launcher_screen->notice_open) fail("the notice did not open");
  app.uploaded_atlas = app::kAtlasNone;
  test::run_frame(app, clock, std::chrono::milliseconds(16));
  shots.take(app, "launcher-1920x720-notice", {{"state", "notice"}});

  // While baking: the bake is held until the shots are taken.
  std::promise<void> release;
  std::shared_future<void> latch = release.get_future().share();
  app::LauncherBakeFn bake = [latch](const fs::path&, const fs::path& root) -> Status {
    latch.wait();
    test::write_current_baked_tree(root, {"vn1", "vn2"});
    return {};
  };
  app.launcher_screen = app::launcher_new("baking/baked", app.config, {bake, app.services.now});
  if (!app.launcher_screen->bake) fail("no bake started");
  clock.advance(std::chrono::seconds(75));
  app.uploaded_atlas = app::kAtlasNone;
  test::run_frame(app, clock, std::chrono::milliseconds(16));
  shots.take(app, "launcher-1920x720-baking", {{"state", "baking"}, {"status", app::launcher_status_line(*app.launcher_screen)}});
  release.set_value();
  for (int i = 0; i < 30000 && app.launcher_screen->bake; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    test::run_frame(app, clock, std::chrono::milliseconds(1));
  }
  if (app.launcher_screen->bake) fail("the bake did not end");
}

// --- The overhead map with its stamps ---------------------------------------------------------------

// What the World puts on the map: its castles and balloons (class 3, subtypes 2 and 3) as the
// local seat sees them, and the HUD's items.
json map_things_json(const sim::World& world) {
  json things = json::array();
  for (const sim::RenderThing& v : sim::extract_render_view(world, app::g_local_seat))
    if (v.class64 == 3 && (v.model65 == 2 || v.model65 == 3))
      things.push_back({{"x", v.x}, {"y", v.y}, {"subtype", v.model65}, {"owned", v.has_wizard},
                        {"wizard", v.wizard_number}, {"reveal", v.reveal}, {"off_map", v.off_map}});
  json items = json::array();
  for (const sim::SwitchView& item : sim::list_things_for_hud(world))
    items.push_back({{"x", item.x}, {"y", item.y}, {"model", item.model}});
  return {{"things", things}, {"items", items}};
}

// The book map of level 0 of each game of the marked tree at 1280 x 960, after the scene set-up:
// once with one balloon revealed by its own flag, once with the local seat's reveal flag, each
// also drawn without the level's stamps. The facts give the frame's camera and map geometry, what
// the World puts on the map and the world bundle the interface came from.
void overhead_script(Shots& shots) {
  test::write_marked_play_tree("baked");
  for (const sim::GameId game : {sim::GameId::vn1, sim::GameId::vn2}) {
    const std::string tag(sim::to_string(game));
    app::LoadedLevel level = test::load_play_level("baked", game);
    const fs::path bundle = fs::absolute("baked/assets") / level.tileset_bundle;
    test::ScriptedClock clock;
    app::Config config;
    config.audio.sound = config.audio.music = false;
    // Only the stamps of the level's own templates: no icons drawn from the world sprites, no halos.
    config.render.enhancement.map_marker_icons = false;
    config.render.enhancement.autocontrasting_markers = false;
    app::App app = test::play_app(std::move(level), config, clock);
    attach_screen(app, 1280, 960);
    sim::World& world = *app.level_state->session.world;
    // Play until a castle has raised its balloon (the second game's rival castle stands after a
    // few seconds of growth).
    const auto balloon = [&]() -> sim::Entity* {
      for (size_t i = 1; i < world.g.ent.size(); ++i) {
        sim::Entity& e = world.g.ent[i];
        if (e.class64 == 3 && e.model65 == 3 && !sim::entity_hidden(e)) return &e;
      }
      return nullptr;
    };
    for (int i = 0; i < 20 || (!balloon() && i < 1500); ++i) test::run_frame(app, clock, std::chrono::milliseconds(20));
    if (!balloon()) fail(tag + ": no balloon after 30 seconds");
    app.renderer->set_map_screen(true);
    const render::Renderer& renderer = *app.renderer->renderer();

    const auto shoot = [&](const std::string& name) {
      world.item_changed = 1;  // the scene set-up rebuilds the stamps; no time passes
      test::run_frame(app, clock, std::chrono::nanoseconds(0));
      const render::Camera camera = app::play_camera(app, 0);
      const render::FrameGeometry frame = render::frame_geometry(render::scene_size(renderer), renderer.tall_panel);
      bool seat_reveal = false;
      if (const std::optional<uint16_t> vaskel = sim::seat_vaskel_thing(world, app::g_local_seat))
        seat_reveal = world.g.ent[*vaskel].f59 != 0;
      json facts = map_things_json(world);
      facts.update({{"game", tag},
                    {"bundle", bundle.string()},
                    {"camera", {camera.x, camera.z, camera.yaw}},
                    {"ui_scale", frame.ui_scale},
                    {"panel", frame.panel},
                    {"tall_panel", renderer.tall_panel},
                    {"book_map_zoom", renderer.book_map_zoom},
                    {"marker_scale", renderer.map_marker_scale},
                    {"halos", renderer.autocontrasting_markers},
                    {"seat_reveal", seat_reveal},
                    {"stamps", app.level_state->level.map_stamps.size()},
                    {"base", name + "-base"}});
      shots.take(app, name, facts);
      std::vector<render::MapStamp> stamps = std::exchange(app.level_state->level.map_stamps, {});
      test::run_frame(app, clock, std::chrono::nanoseconds(0));
      shots.take(app, name + "-base", {{"stamps", 0}});
      app.level_state->level.map_stamps = std::move(stamps);
    };
    balloon()->f59 = 1;
    shoot("overhead-" + tag + "-balloon");
    const std::optional<uint16_t> vaskel = sim::seat_vaskel_thing(world, app::g_local_seat);
    if (!vaskel) fail(tag + ": the local seat has no vaskel");
    world.g.ent[*vaskel].f59 = 1;
    shoot("overhead-" + tag + "-revealed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: play_screens <folder> menu|menurows|vn2menu|lobby|map|ingame|overhead|movies|launcher\n");
    return 2;
  }
  const std::string_view script = argv[2];
  Shots shots;
  shots.folder = fs::absolute(argv[1]);
  fs::create_directories(shots.folder / "work");
  fs::current_path(shots.folder / "work");
  if (script == "menu") {
    menu_script(shots);
  } else if (script == "menurows") {
    menu_rows_script(shots);
  } else if (script == "vn2menu") {
    vn2_menu_script(shots);
  } else if (script == "lobby") {
    lobby_script(shots);
  } else if (script == "map") {
    map_script(shots);
  } else if (script == "ingame") {
    ingame_script(shots);
  } else if (script == "overhead") {
    overhead_script(shots);
  } else if (script == "movies") {
    movies_script(shots);
  } else if (script == "launcher") {
    launcher_script(shots);
  } else {
    std::fprintf(stderr, "play_screens: unknown script %s\n", argv[2]);
    return 2;
  }
  shots.save();
  return 0;
}
