/*
 * Drives an open netplay lobby from connection to game start. Each frame polls the client and then
 * goes one of three ways: an error closes the lobby, a start hands the client over to the game,
 * and otherwise the server's view is given to the screen, which is drawn and yields its queued
 * actions. Those actions become messages to the server, judged against the view of that frame.
 * Clicks and text keys go to whichever of the two screen types the variant holds. app.lobby owns
 * both screen and client, so references into it end when the lobby closes.
 */
#include "app/screens/lobby_flow.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/config/level_paths.hpp"
#include "app/config/rules.hpp"
#include "app/config/settings.hpp"
#include "app/config/ui.hpp"
#include "app/level/campaign.hpp"
#include "app/net/conn.hpp"
#include "app/net/host_game.hpp"
#include "app/net/prefs.hpp"
#include "app/net/setup.hpp"
#include "app/play/app.hpp"
#include "app/play/frame_loop.hpp"
#include "app/play/session_start.hpp"
#include "app/play/window_events.hpp"
#include "app/screens/frontend_step.hpp"
#include "app/screens/menu_art_vn1.hpp"
#include "app/screens/transitions.hpp"
#include "platform/diag.hpp"

namespace ruv::app {

namespace {

const std::filesystem::path kLobbyArtRoot = std::filesystem::path("baked") / "assets";
// Values of app.uploaded_atlas that record which lobby's atlas the renderer holds. They must
// differ from the other screens' values, or the second game's lobby would skip an upload it needs.
constexpr uint8_t kAtlasLobbyVn2 = 5;
constexpr uint8_t kAtlasLobbyVn1 = 6;
// Lobby levels start here; the last one depends on the game and is set in lobby_facts.
constexpr uint32_t kLobbyFirstLevel = 50;
constexpr uint32_t kLobbyMinCapacity = 2;
// Position of the computer wizards in the list from lobby_rules_rows, after fog at 0. change_rule
// tells the two kinds of row apart by it, so the order there and this number must agree.
constexpr uint32_t kLobbyAiRow = 1;

Result<LobbyScreen> load_lobby_screen(sim::GameId game) {
  if (sim::is_vn2(game)) {
    Result<LobbyVn2> loaded = load_lobby_vn2(kLobbyArtRoot / "vn2-ui");
    if (!loaded) return loaded.error();
    return LobbyScreen(std::make_unique<LobbyVn2>(std::move(*loaded)));
  }
  // The first game and its expansion share one screen type; the flag picks the expansion's arena
  // names.
  Result<LobbyVn1> loaded = load_lobby_vn1(kLobbyArtRoot / "vn1-ui", game == sim::GameId::vn1uf);
  if (!loaded) return loaded.error();
  return LobbyScreen(std::make_unique<LobbyVn1>(std::move(*loaded)));
}

// What the actions read of the view, worked out once per frame.
struct LobbyFacts {
  bool admin = false;
  uint8_t own_slot = 0;
  bool own_agreed = false;
  uint32_t highest_level = 59;
  uint32_t current_level = kLobbyFirstLevel;
  uint32_t next_capacity = kLobbyMinCapacity;
  uint8_t ai_up = 0, ai_down = 0;
};

// Without an entry for the player in the member list, own_slot stays 0 and own_agreed false.
LobbyFacts lobby_facts(const net::LobbyView& view) {
  LobbyFacts f;
  f.admin = view.admin && *view.admin == view.you;
  for (const net::Member& m : view.members) {
    if (m.id != view.you) continue;
    f.own_slot = m.wizard;
    f.own_agreed = m.agreed;
    break;
  }
  // The first game offers levels 50 to 69, the other games 50 to 59.
  f.highest_level = view.game == sim::GameId::vn1 ? 69 : 59;
  // A level path that gives no number counts as level 50, so a step back then wraps to the highest
  // level and a step forward asks for 51.
  f.current_level = parse_level_stem(view.level).value_or(kLobbyFirstLevel);
  // Capacity goes round: from the maximum it returns to 2.
  f.next_capacity = view.capacity < net::kLobbyMaxCapacity ? view.capacity + 1u : kLobbyMinCapacity;
  // The computer wizard count stops at 0 and 255 instead of wrapping round its byte.
  f.ai_up = view.ai < 255 ? static_cast<uint8_t>(view.ai + 1) : uint8_t{255};
  f.ai_down = view.ai > 0 ? static_cast<uint8_t>(view.ai - 1) : uint8_t{0};
  return f;
}

// Leaving, agreeing and choosing a wizard are open to all members. A new action kind falls into
// the default and is open too unless it is listed here.
bool admin_only(LobbyActionKind kind) {
  switch (kind) {
    case LobbyActionKind::level_prev:
    case LobbyActionKind::level_next:
    case LobbyActionKind::kick:
    case LobbyActionKind::set_passphrase:
    case LobbyActionKind::rule:
    case LobbyActionKind::cycle_capacity:
    case LobbyActionKind::set_level:
    case LobbyActionKind::set_capacity:
      return true;
    default:
      return false;
  }
}

// The server is told a baked level path, not a number; lobby_facts reads the number back from the
// path in the view.
void send_lobby_level(net::NetClient& client, uint32_t level) {
  net::lobby_set_level(client, baked_level_path_of_game(client.view.game, level));
}

void pick_free_slot(net::NetClient& client, uint32_t slot) {
  const net::LobbyView& view = client.view;
  // The range check must come before the shift, as shifting by the mask's width or more is
  // undefined. With open = 0b0101, slot 2 shifts to 0b01 and is open, while slot 1 shifts to 0b10
  // and is closed.
  if (slot >= net::kWizardSlots || (view.open >> slot & 1u) == 0) return;
  // The player's own slot counts as held too, so picking it again sends nothing.
  const bool held =
      std::any_of(view.members.begin(), view.members.end(), [&](const net::Member& m) { return m.wizard == slot; });
  if (!held) net::lobby_pick_wizard(client, static_cast<uint8_t>(slot));
}

void change_rule(App& app, net::NetClient& client, const LobbyFacts& f, const LobbyAction& action) {
  if (action.number == kLobbyAiRow) return net::lobby_set_ai(client, action.forward ? f.ai_up : f.ai_down);
  // Capped before narrowing to a byte; a plain cast would turn row 256 into row 0, which is fog.
  const uint8_t row = static_cast<uint8_t>(std::min<uint32_t>(action.number, 255));
  std::optional<SessionRules> rules =
      net::apply_session_fog_rule(row, client.view.rules, action.forward, app.settings_table);
  // No message goes out when the row and direction give no new rules.
  if (rules) net::lobby_set_rules(client, std::move(*rules));
}

void change_passphrase(net::NetClient& client, const std::string& text) {
  platform::write_stdout("net: the passphrase changed\n");
  net::lobby_set_passphrase(client, text);
  net::remember_lobby_passphrase(text);
}

// Carries out one action; false once it closed the lobby.
bool carry_out_lobby_action(App& app, const LobbyFacts& f, const LobbyAction& action) {
  // A refused action still returns true: the lobby is open and the rest of the queue goes on.
  if (admin_only(action.kind) && !f.admin) return true;
  net::NetClient& client = app.lobby->client;
  switch (action.kind) {
    case LobbyActionKind::level_prev:
      // Levels at or below 50 wrap to the highest, so in the first game a step back from 50 gives
      // 69.
      send_lobby_level(client, f.current_level <= kLobbyFirstLevel ? f.highest_level : f.current_level - 1);
      break;
    case LobbyActionKind::level_next:
      send_lobby_level(client, f.current_level < f.highest_level ? f.current_level + 1 : kLobbyFirstLevel);
      break;
    case LobbyActionKind::leave:
      // Declining the prompt leaves the lobby open and the function returns true.
      if (!net_quit_prompt(app, "exit")) break;
      platform::write_stdout("net: left the lobby\n");
      // `client` refers into the lobby, so it must not be used after this call; false keeps the
      // caller from going on with the queue.
      net::leave_lobby(app, std::nullopt);
      return false;
    case LobbyActionKind::agree:
      // One button has three meanings: the admin starts the game, a member who has agreed
      // withdraws, and any other member agrees.
      if (f.admin) {
        net::net_client_send(client, net::msg::Play{});
      } else if (f.own_agreed) {
        net::net_client_send(client, net::msg::Withdraw{});
      } else {
        net::lobby_agree(client);
      }
      break;
    case LobbyActionKind::wizard_prev:
    case LobbyActionKind::wizard_next: {
      const int8_t direction = action.kind == LobbyActionKind::wizard_next ? 1 : -1;
      if (std::optional<uint8_t> slot = net::lobby_cycle_wizard(client.view, f.own_slot, direction))
        net::lobby_pick_wizard(client, *slot);
      break;
    }
    case LobbyActionKind::kick:
      net::lobby_kick(client, action.number);
      break;
    case LobbyActionKind::set_passphrase:
      change_passphrase(client, action.text);
      break;
    case LobbyActionKind::rule:
      change_rule(app, client, f, action);
      break;
    case LobbyActionKind::cycle_capacity:
      net::lobby_set_capacity(client, f.next_capacity);
      break;
    case LobbyActionKind::pick_wizard:
      pick_free_slot(client, action.number);
      break;
    case LobbyActionKind::set_level:
      // A level outside the game's range is ignored, whereas a capacity outside its range is
      // clamped.
      if (action.number >= kLobbyFirstLevel && action.number <= f.highest_level)
        send_lobby_level(client, action.number);
      break;
    case LobbyActionKind::set_capacity:
      net::lobby_set_capacity(client, std::clamp<uint32_t>(action.number, kLobbyMinCapacity, net::kLobbyMaxCapacity));
      break;
  }
  return true;
}

// The rules panel's rows from the view's rules laid over the default configuration.
std::vector<LobbyRulesRow> lobby_rules_rows(const App& app, const net::LobbyView& view) {
  // Starts from the defaults and not app.config, so that the player's own settings do not show up
  // as the lobby's rules.
  Config config = default_config();
  Result<Config> ruled = apply_session_rules(config, view.rules);
  if (ruled) {
    config = std::move(*ruled);
  } else {
    // Rules that cannot be applied are only logged; the panel still gets its rows.
    platform::write_stderr(ruled.error().message + "\n");
  }
  constexpr std::pair<std::string_view, std::string_view> kFog[] = {{"Fog", "render.preference.fog_distance"}};
  std::vector<LobbyRulesRow> rows = rule_value_rows(kFog, app.settings_table, config);
  rows.emplace_back("AI wizards", std::to_string(view.ai));
  return rows;
}

void play_lobby_cues(App& app, const std::vector<uint8_t>& cues) {
  // With sound off the cues are dropped, not kept for later.
  if (!app.audio || !app.config.audio.sound) return;
  for (uint8_t cue : cues) app.audio->request_own_sound(cue);
}

// Steps, draws and presents the screen; its queued actions.
std::vector<LobbyAction> lobby_screen_frame(App& app, LobbySession& lobby, const net::LobbyView& view, float dt) {
  LobbyRulesKey key{view.rules, view.ai, view.passphrase};
  // The rows are rebuilt only when the rules, the computer wizards or the passphrase differ from
  // the last build. In a new lobby the key is empty, so the first frame builds them.
  const bool same = lobby.rules_key && formats::json_same(std::get<0>(*lobby.rules_key), std::get<0>(key)) &&
                    std::get<1>(*lobby.rules_key) == std::get<1>(key) && std::get<2>(*lobby.rules_key) == std::get<2>(key);
  if (!same) {
    std::vector<LobbyRulesRow> rows = lobby_rules_rows(app, view);
    std::visit(
        [&](auto& screen) {
          using Screen = std::decay_t<decltype(*screen)>;
          if constexpr (std::is_same_v<Screen, LobbyVn1>) {
            lobby_vn1_set_rules_rows(*screen, std::move(rows), view.passphrase);
          } else {
            lobby_vn2_set_rules_rows(*screen, std::move(rows), view.passphrase);
          }
        },
        lobby.screen);
    lobby.rules_key = std::move(key);
  }
  const auto [width, height] = screen_size(app);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  std::vector<render::UiQuad> quads = {background_quad(app)};
  std::vector<LobbyAction> actions;
  if (auto* vn1 = std::get_if<std::unique_ptr<LobbyVn1>>(&lobby.screen)) {
    LobbyVn1& screen = **vn1;
    lobby_vn1_advance(screen, dt);
    // Taken before the step, so these are the actions queued up to now; one queued during the step
    // would wait for the next frame.
    actions = lobby_vn1_take_actions(screen);
    LobbyVn1Drawn drawn = lobby_vn1_step(screen, w, h, app.cursor.x, app.cursor.y);
    quads.insert(quads.end(), drawn.quads.begin(), drawn.quads.end());
    // Without pixels from the step, neither a pointer is added nor an atlas uploaded, and the
    // renderer keeps the atlas it has.
    if (!drawn.rgba.empty()) {
      if (!lobby_vn1_draws_pointer(screen)) {
        push_pointer_quads(app, quads);
      } else if (app.window) {
        // The screen's own picture already contains a pointer, so the system cursor would be a
        // second one.
        app.window->hide_cursor();
      }
    }
    if (app.renderer) {
      // This lobby hands over a whole picture as its atlas, which is uploaded each time the step
      // returns one.
      if (!drawn.rgba.empty()) {
        app.renderer->set_ui_atlas(kMenuFrameWidth, kMenuFrameHeight, drawn.rgba);
        app.uploaded_atlas = kAtlasLobbyVn1;
      }
      app.renderer->set_ui_quads(std::move(quads));
    }
    return actions;
  }
  LobbyVn2& screen = *std::get<std::unique_ptr<LobbyVn2>>(lobby.screen);
  lobby_vn2_tick(screen, dt);
  actions = lobby_vn2_take_actions(screen);
  const std::vector<uint8_t> cues = lobby_vn2_take_cues(screen);
  const std::vector<render::UiQuad> drawn =
      lobby_vn2_step(screen, w, h, app.cursor.x, app.cursor.y, level_picker_label(view.level));
  quads.insert(quads.end(), drawn.begin(), drawn.end());
  play_lobby_cues(app, cues);
  if (app.renderer) {
    // This lobby's atlas is uploaded once and reused until another screen replaces it or
    // enter_lobby clears the mark.
    if (app.uploaded_atlas != kAtlasLobbyVn2) {
      app.renderer->set_ui_atlas(screen.atlas_width, screen.atlas_height, screen.atlas_pixels);
      app.uploaded_atlas = kAtlasLobbyVn2;
    }
    app.renderer->set_ui_quads(std::move(quads));
  }
  return actions;
}

void run_lobby_frame(App& app, float dt) {
  LobbySession& lobby = *app.lobby;
  // A copy, so the screen, the facts and the drawing all work from one state of the lobby.
  const net::LobbyView view = lobby.client.view;
  std::visit(
      [&](auto& screen) {
        using Screen = std::decay_t<decltype(*screen)>;
        if constexpr (std::is_same_v<Screen, LobbyVn1>) {
          lobby_vn1_set_view(*screen, view);
        } else {
          lobby_vn2_set_view(*screen, view);
        }
      },
      lobby.screen);
  const LobbyFacts facts = lobby_facts(view);
  const std::vector<LobbyAction> actions = lobby_screen_frame(app, lobby, view, dt);
  for (const LobbyAction& action : actions) {
    // An action can close the lobby, after which both `lobby` and the client are gone, so the rest
    // of the queue is dropped.
    if (!app.lobby || !carry_out_lobby_action(app, facts, action)) return;
  }
}

// The server started the game: the lobby closes, the host's rules and the seats are laid over the
// App and the level is loaded; play starts, or the player goes back to the lobby.
void start_netplay_game(App& app) {
  // The client is moved out first, because the reset destroys the session that owns it.
  net::NetClient client = std::move(app.lobby->client);
  app.lobby.reset();
  std::optional<net::NetStart> start = net::net_client_into_game(client);
  RUV_ASSERT(start && "a lobby frame with a start turns its client into a game");
  // Must be saved before apply_host_rules lays the host's rules over app.config, or the player's
  // own values would be lost.
  app.saved_session_settings = session_rules_of(app.config);
  // Wrapping the steps in one Result sends a failure of the rules and a failure of the load down
  // the same path. The load request reads app.config, so the host's rules have to be applied
  // before it is built.
  Result<LoadedLevel> level = [&]() -> Result<LoadedLevel> {
    if (Status ruled = net::apply_host_rules(app, start->rules); !ruled) return ruled.error();
    net::lay_net_seats(app, *start);
    return load_level(net::netplay_load_request(start->level, start->seats, start->ai, app.config));
  }();
  if (!level) {
    // A session is made only to be ended at once, which gives back the client, if there is one,
    // for return_to_menu.
    std::optional<net::NetClient> back = net::net_session_end(net::net_session_new(std::move(*start)));
    return_to_menu(app, std::move(back));
    net::report_net_error(app, net::net_context("the level would not load", level.error().message));
    show_net_error(app);
    return;
  }
  // Seats count from 0 and are printed from 1, so seat 0 reads "as seat 1".
  platform::write_stdout("net: the game begins — " + level_picker_label(start->level) + " as seat " +
                         std::to_string(start->seats[start->local] + 1) + "\n");
  app.net_game = true;
  // The single-player campaign is set aside and cleared, so that play starts without one.
  app.parked_campaign = std::exchange(app.campaign, std::nullopt);
  start_gameplay_session(app, std::move(*level));
  net::begin_net_session(app, std::move(*start));
}

}  // namespace

LobbySession::LobbySession(LobbyScreen s, net::NetClient c) : screen(std::move(s)), client(std::move(c)) {}
LobbySession::LobbySession(LobbySession&&) noexcept = default;
LobbySession& LobbySession::operator=(LobbySession&&) noexcept = default;
LobbySession::~LobbySession() = default;

// The art is loaded before app.lobby is touched, so a failed load does not replace a lobby that is
// already there.
void enter_lobby(App& app, net::NetClient client) {
  Result<LobbyScreen> screen = load_lobby_screen(client.view.game);
  if (!screen) {
    net::report_net_error(app, net::net_context("the lobby is unavailable", screen.error().message));
    show_net_error(app);
    return;  // the client goes with this frame
  }
  app.lobby.reset();
  app.lobby.emplace(std::move(*screen), std::move(client));
  // Forgets the last upload, so the new screen's atlas is sent even if the same kind of lobby was
  // shown before.
  app.uploaded_atlas = kAtlasNone;
}

void lobby_frame(App& app, float dt, EventLoop&) {
  if (!app.lobby) return;
  net::NetClient& client = app.lobby->client;
  net::lobby_send_models(client, control_models_to_json(app.config.controls.models));
  net::lobby_poll(client);
  // The exchange empties the client's list, so each notice is printed once.
  for (const std::string& notice : std::exchange(client.notices, {})) platform::write_stdout("net: " + notice + "\n");
  if (client.error) {
    // Copied because the text belongs to the client, which leave_lobby closes.
    const std::string why = *client.error;
    net::leave_lobby(app, why);
    return show_net_error(app);
  }
  // Comes after the error check, so a client with both an error and a start leaves the lobby
  // instead of playing.
  if (client.start) return start_netplay_game(app);
  run_lobby_frame(app, dt);
}

// As in the text functions below, whatever is not LobbyVn1 is taken to be LobbyVn2. A third
// alternative in the variant would make std::get throw here.
void lobby_click_dispatch(LobbyScreen& screen, float width, float height, float x, float y) {
  if (auto* vn1 = std::get_if<std::unique_ptr<LobbyVn1>>(&screen))
    return lobby_vn1_click(**vn1, width, height, x, y);
  lobby_vn2_click(*std::get<std::unique_ptr<LobbyVn2>>(screen), width, height, x, y);
}

void lobby_text_type(LobbyScreen& screen, char32_t c) {
  if (auto* vn1 = std::get_if<std::unique_ptr<LobbyVn1>>(&screen)) return lobby_vn1_text_type(**vn1, c);
  lobby_vn2_text_type(*std::get<std::unique_ptr<LobbyVn2>>(screen), c);
}

void lobby_text_backspace(LobbyScreen& screen) {
  if (auto* vn1 = std::get_if<std::unique_ptr<LobbyVn1>>(&screen))
    return lobby_vn1_text_backspace(**vn1);
  lobby_vn2_text_backspace(*std::get<std::unique_ptr<LobbyVn2>>(screen));
}

void lobby_text_cancel(LobbyScreen& screen) {
  if (auto* vn1 = std::get_if<std::unique_ptr<LobbyVn1>>(&screen)) return lobby_vn1_text_cancel(**vn1);
  lobby_vn2_text_cancel(*std::get<std::unique_ptr<LobbyVn2>>(screen));
}

void lobby_text_commit(LobbyScreen& screen) {
  if (auto* vn1 = std::get_if<std::unique_ptr<LobbyVn1>>(&screen)) return lobby_vn1_text_commit(**vn1);
  LobbyVn2& vn2 = *std::get<std::unique_ptr<LobbyVn2>>(screen);
  // The first game's screen makes this check inside its own commit; here it is made before the
  // call.
  if (vn2.prompt) lobby_vn2_text_commit(vn2);
}

// Replaces a notice still on show and starts the full five seconds again.
void lobby_show_notice(LobbyScreen& screen, std::string text) {
  LobbyNotice notice{std::move(text), kLobbyNoticeSeconds};
  std::visit([&](auto& s) { s->notice = std::move(notice); }, screen);
}

}  // namespace ruv::app
