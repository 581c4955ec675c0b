/*
 * Runs one frame of the front end: it first collects a finished connection attempt, then gives the
 * frame to the lobby, the first game's menu or the second game's. A first-game menu action is
 * taken out before the menu steps and carried out after the frame is handed to the renderer.
 * Hosting and joining both start a connect thread whose result returns through
 * app.connect_attempt, while error text travels through app.net_error into a message on the
 * current menu. app.uploaded_atlas doubles as the sign that the first-game menu needs a refresh.
 */
#include "app/screens/frontend_step.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/config/ui.hpp"
#include "app/level/saves.hpp"
#include "app/net/conn.hpp"
#include "app/net/prefs.hpp"
#include "app/net/setup.hpp"
#include "app/play/frame_loop.hpp"
#include "app/play/session_start.hpp"
#include "app/play/window_events.hpp"
#include "app/screens/frontend_vn1_frame.hpp"
#include "app/screens/frontend_vn1_input.hpp"
#include "app/screens/frontend_vn2_frame.hpp"
#include "app/screens/frontend_vn2_menu.hpp"
#include "app/screens/ingame_menu.hpp"
#include "app/screens/lobby_flow.hpp"
#include "formats/bundle.hpp"
#include "platform/diag.hpp"
#include "platform/env.hpp"
#include "present/ui_atlas.hpp"
#include "sim/engine/switch_set.hpp"

namespace ruv::app {

namespace {

const std::filesystem::path kFrontendVn1Art = std::filesystem::path("baked") / "assets" / "vn1-ui";
constexpr size_t kFrontendVn1PointerSprite = 7;

// Takes a finished connection attempt: the waiting pages close, then the lobby opens or the error is
// reported (after the hosted server has stopped).
void collect_connect_attempt(App& app) {
  // Returns at once while the thread is still working, so the menu keeps running and the join
  // below is reached only for a finished attempt.
  if (!app.connect_attempt || !net::connect_thread_done(app.connect_attempt->attempt)) return;
  // Moved out and cleared before the result is handled, so the same attempt is not collected again
  // next frame.
  ConnectAttempt finished = std::move(*app.connect_attempt);
  app.connect_attempt.reset();
  Result<NetClient> client = net::join_connect_thread(finished.attempt);
  if (app.frontend_vn2) frontend_vn2_close_waiting(*app.frontend_vn2);
  // Only the connecting dialog is closed; a different dialog that is open by now stays.
  if (app.frontend_vn1 && app.frontend_vn1->dialog && std::holds_alternative<Vn1Connecting>(*app.frontend_vn1->dialog))
    app.frontend_vn1->dialog.reset();
  if (!client) {
    if (app.hosted_server) {
      net::stop_hosted_server(std::move(*app.hosted_server));
      app.hosted_server.reset();
    }
    net::report_net_error(app, client.error().message);
    // Shows whatever app.net_error holds and does nothing when it is empty, so it has to follow
    // the report.
    show_net_error(app);
    return;
  }
  enter_lobby(app, std::move(*client));
}

// Null without a campaign or when the campaign holds the other game's record, so callers test the
// result.
Vn1CampaignRecord* vn1_record(App& app) {
  return app.campaign ? std::get_if<Vn1CampaignRecord>(&app.campaign->record) : nullptr;
}

// The menu as a fresh visit shows it: the slot labels, no dialog, the main page, the campaign's
// progress and save name.
void refresh_frontend_vn1(App& app, FrontendVn1& menu) {
  const sim::GameId game = app.campaign ? app.campaign->game : sim::GameId::vn1;
  menu.slot_rows.clear();
  for (auto& [label, occupied] : vn1_slot_rows(game)) menu.slot_rows.push_back(SlotRow{std::move(label), occupied});
  menu.dialog.reset();
  menu.page = Vn1MenuPage::Main;
  // Level 0 counts as not started, which is also the value a new game sets.
  menu.campaign_started = app.campaign && app.campaign->campaign_level != 0;
  const Vn1CampaignRecord* record = vn1_record(app);
  menu.save_name = record ? record->name : std::string();
}

// Needs app.campaign to be set, which the caller checks. The slot counts from 0, so the resume
// message prints slot 0 as 1.
void load_vn1_slot(App& app, size_t slot) {
  const sim::GameId game = app.campaign->game;
  if (slot >= save_slot_count(game)) {
    platform::error_line("load: " + slot_out_of_range(slot));
    return;
  }
  // Opened into a local first, so a slot that cannot be read leaves the current campaign in place.
  // If only the resume below fails, the newly loaded campaign stays.
  Result<CampaignState> opened = campaign_open(game, slot, false);
  if (!opened) {
    platform::error_line("load: " + opened.error().message);
    return;
  }
  app.campaign = std::move(*opened);
  // No longer matching kAtlasFrontendVn1 makes the next menu frame rebuild its labels and save
  // name from the new campaign.
  app.uploaded_atlas = kAtlasNone;
  Result<bool> resumed = resume_save_slot(app, static_cast<uint32_t>(slot));
  if (!resumed) platform::error_line("resume slot " + std::to_string(slot + 1) + ": " + resumed.error().message);
}

void carry_out_vn1_action(App& app, FrontendVn1Action action, EventLoop& loop) {
  if (std::holds_alternative<Vn1NewGame>(action)) {
    if (app.campaign) {
      // The level is held both in the campaign and in its record, so both are reset, or a later
      // save could bring the old one back. Without a campaign the launch below still goes ahead at
      // level 0.
      app.campaign->campaign_level = 0;
      app.campaign->pending_outcome = PendingOutcome::none;
      if (Vn1CampaignRecord* record = vn1_record(app)) {
        record->campaign_level = 0;
        record->spells_held.fill(0);
      }
    }
    launch_next_level(app, 0, false, loop);
  } else if (std::holds_alternative<Vn1Continue>(action)) {
    launch_next_level(app, app.campaign ? app.campaign->campaign_level : 0, false, loop);
  } else if (const auto* save = std::get_if<Vn1SaveSlot>(&action)) {
    if (!app.campaign) return;
    // Slot and level are put in place before campaign_save, so the file is written for the chosen
    // slot with the current progress.
    app.campaign->slot = save->slot;
    if (Vn1CampaignRecord* record = vn1_record(app))
      record->campaign_level = static_cast<uint16_t>(app.campaign->campaign_level);
    campaign_save(*app.campaign);
    app.uploaded_atlas = kAtlasNone;
  } else if (const auto* load = std::get_if<Vn1LoadSlot>(&action)) {
    if (app.campaign) load_vn1_slot(app, load->slot);
  } else if (auto* name = std::get_if<Vn1SaveName>(&action)) {
    Vn1CampaignRecord* record = vn1_record(app);
    // An empty name keeps the old one. The atlas reset below still runs, so the menu goes back to
    // showing the record's name.
    if (record && !name->name.empty()) {
      platform::write_stdout("save name: " + name->name + "\n");
      record->name = std::move(name->name);
    }
    app.uploaded_atlas = kAtlasNone;
  } else if (std::holds_alternative<Vn1Quit>(action)) {
    request_exit(loop);
  } else if (std::holds_alternative<Vn1JoinForm>(action)) {
    fill_join_form_from_prefs(app);
  } else if (const auto* host = std::get_if<Vn1Host>(&action)) {
    host_and_connect(app, host->port, host->passphrase);
  } else if (const auto* join = std::get_if<Vn1Join>(&action)) {
    join_and_connect(app, join->address, join->port, join->passphrase);
  }
}

void frontend_vn1_frame(App& app, float dt, EventLoop& loop) {
  if (!app.frontend_vn1) {
    Result<FrontendVn1> loaded = load_frontend_vn1(kFrontendVn1Art);
    if (!loaded) {
      // Missing menu art does not block play: the campaign's level is launched instead, or level 0
      // without a campaign. As nothing is stored, a later menu frame tries the load again.
      platform::note("main menu unavailable: " + loaded.error().message + " — launching directly");
      launch_next_level(app, app.campaign ? app.campaign->campaign_level : 0, false, loop);
      return;
    }
    app.frontend_vn1 = std::move(*loaded);
    grab_pointer(app, false);
  }
  FrontendVn1& menu = *app.frontend_vn1;
  // True on the first frame of a visit and whenever something else has changed the atlas kind
  // since; on other frames the open dialog and page are kept.
  if (app.uploaded_atlas != kAtlasFrontendVn1) refresh_frontend_vn1(app, menu);
  menu.clock += dt;
  // Emptied as it is read, so an action runs once. One set by the step below waits for the next
  // frame.
  std::optional<FrontendVn1Action> action = std::exchange(menu.action, std::nullopt);

  const auto [width, height] = screen_size(app);
  MenuFrameOut out =
      frontend_vn1_step(menu, static_cast<float>(width), static_cast<float>(height), app.cursor.x, app.cursor.y);
  std::vector<render::UiQuad> quads = {background_quad(app)};
  quads.insert(quads.end(), out.quads.begin(), out.quads.end());
  // The menu draws its own pointer only if slot 7 exists, which takes at least eight slots, and is
  // marked present; otherwise pointer quads are added after the menu's.
  const bool own_pointer = menu.pointer_sprites && menu.pointer_sprites->slots.size() > kFrontendVn1PointerSprite &&
                           menu.pointer_sprites->slots[kFrontendVn1PointerSprite].present;
  if (own_pointer) {
    if (app.window) app.window->hide_cursor();
  } else {
    push_pointer_quads(app, quads);
  }
  // Without a renderer the kind still records that this visit's refresh is done.
  app.uploaded_atlas = kAtlasFrontendVn1;
  if (app.renderer) {
    app.renderer->set_ui_atlas(kMenuFrameWidth, kMenuFrameHeight, out.rgba);
    app.renderer->set_ui_quads(std::move(quads));
  }
  // Comes last because several actions set uploaded_atlas to kAtlasNone; run any earlier, that
  // would be overwritten above and the refresh lost.
  if (action) carry_out_vn1_action(app, std::move(*action), loop);
}

}  // namespace

// False without a campaign, so the second game's menu is then the one shown.
bool vn1_frontend_active(const App& app) { return app.campaign && !sim::is_vn2(app.campaign->game); }

void frontend_step(App& app, float dt, EventLoop& loop) {
  // Runs before the choice below, so a connection that has just succeeded can show its lobby in
  // this same frame.
  collect_connect_attempt(app);
  if (app.lobby) return lobby_frame(app, dt, loop);
  if (vn1_frontend_active(app)) return frontend_vn1_frame(app, dt, loop);
  frontend_vn2_frame(app, dt, loop);
}

void load_frontend_ui_assets(App& app) {
  if (app.ui_atlas || app.level_state) return;
  const sim::GameId game = app.campaign ? app.campaign->game : sim::GameId::vn1;
  const char* name = sim::is_vn2(game) ? "vn2-day" : game == sim::GameId::vn1uf ? "vn1-arctic" : "vn1-temperate";
  // A bundle that failed once is not loaded again while the same name is wanted; changing to a
  // game with another bundle allows a new try.
  if (app.ui_bundle_refused == name) return;
  formats::BundleResult<formats::AssetBundle> bundle =
      formats::load_bundle(std::filesystem::path("baked") / "assets" / name);
  // A bundle that loads but has no UI sprites is refused as well, though only a failed load prints
  // a note.
  if (!bundle || !bundle->ui_sprites) app.ui_bundle_refused = name;
  if (!bundle) {
    platform::note("frontend UI assets: " + formats::to_string(bundle.error()));
    return;
  }
  if (!bundle->ui_sprites) return;
  app.ui_atlas = present::build_ui_atlas(*bundle->ui_sprites, bundle->palette, std::nullopt, !sim::is_vn2(game),
                                         bundle->font ? &*bundle->font : nullptr, nullptr);
}

void fill_join_form_from_prefs(App& app) {
  net::NetPrefs prefs = net::load_net_prefs();
  // The host port and the join port are remembered separately, and each falls back to 7777 when
  // its own preference is empty.
  std::string port = prefs.port.empty() ? "7777" : prefs.port;
  std::string join_port = prefs.join_port.empty() ? "7777" : prefs.join_port;
  if (vn1_frontend_active(app)) {
    if (app.frontend_vn1)
      open_network_form_vn1(*app.frontend_vn1, prefs.recent, std::move(port), std::move(join_port),
                            std::move(prefs.passphrase));
  } else if (app.frontend_vn2) {
    frontend_vn2_open_net_form(*app.frontend_vn2, prefs.recent, std::move(port), std::move(join_port),
                                       std::move(prefs.passphrase));
  }
}

void host_and_connect(App& app, std::string_view port, std::string_view passphrase) {
  const sim::GameId game = vn1_frontend_active(app) ? app.campaign->game : sim::GameId::vn2;
  const std::optional<net::MenuConnect> hosted = net::host_from_menu(app, game, port, passphrase);
  // No thread is started when hosting fails; the error goes straight to the menu.
  if (!hosted) return show_net_error(app);
  spawn_connect_thread(app, hosted->address, hosted->passphrase, hosted->admin_key);
}

void join_and_connect(App& app, std::string_view address, std::string_view port, std::string_view passphrase) {
  const net::MenuConnect joined = net::join_from_menu(address, port, passphrase);
  spawn_connect_thread(app, joined.address, joined.passphrase, joined.admin_key);
}

void show_net_error(App& app) {
  if (!app.net_error) return;
  // Moved out and cleared, so an error is shown once. If the current menu is not loaded, the text
  // is dropped.
  std::string text = std::move(*app.net_error);
  app.net_error.reset();
  if (vn1_frontend_active(app)) {
    if (app.frontend_vn1) app.frontend_vn1->dialog = Vn1Message{std::move(text)};
  } else if (app.frontend_vn2) {
    frontend_vn2_open_message(*app.frontend_vn2, std::move(text));
  }
}

void spawn_connect_thread(App& app, const std::string& address, const std::string& passphrase,
                          const std::string& admin_key) {
  net::ConnectRequest request;
  request.address = address;
  request.passphrase = passphrase;
  request.build = net::build_id();
  request.admin_key = admin_key;
  request.switches = sim::simulation_switches();
  request.deadline = net::kMenuConnectDeadline;
  const bool vn1 = vn1_frontend_active(app);
  request.game = vn1 ? app.campaign->game : sim::GameId::vn2;
  // Only the first game's menu supplies a player name here, trimmed of surrounding spaces;
  // otherwise request.name keeps its default.
  if (vn1 && app.frontend_vn1) request.name = std::string(platform::trim_unicode_space(app.frontend_vn1->save_name));
  app.connect_attempt.reset();  // an earlier attempt finishes on its own
  app.connect_attempt.emplace(net::spawn_connect_thread(std::move(request)));
  // The waiting page opened here is closed by collect_connect_attempt, whether the attempt
  // succeeds or fails.
  if (vn1) {
    if (app.frontend_vn1) app.frontend_vn1->dialog = Vn1Connecting{};
  } else if (app.frontend_vn2) {
    frontend_vn2_open_connecting(*app.frontend_vn2);
  }
}

}  // namespace ruv::app
