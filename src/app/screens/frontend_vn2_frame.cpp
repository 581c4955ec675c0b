/*
 * Runs the menu inside the App: frontend_vn2_frame loads it on first use, advances it, draws it
 * and carries out the choice it left, while the press and key functions feed it input. Input and
 * outcome meet in the menu's fields: handlers set its page, cues and action, and the next frame
 * takes the last two out, so each is handled once. Clicks that need campaign or preference data
 * come back as a word, which frontend_vn2_press answers by opening the page. Call
 * frontend_vn2_takes_input before routing input here, since those functions dereference the menu
 * unchecked.
 */
#include "app/screens/frontend_vn2_frame.hpp"

#include <algorithm>
#include <utility>

#include "app/config/ui.hpp"
#include "app/level/campaign.hpp"
#include "app/play/frame_loop.hpp"
#include "app/screens/frontend_step.hpp"
#include "app/screens/frontend_vn2_menu.hpp"
#include "app/screens/ingame_menu.hpp"
#include "app/screens/world_map.hpp"
#include "app/screens/transitions.hpp"
#include "platform/diag.hpp"
#include "present/common.hpp"

namespace ruv::app {

namespace {

const std::filesystem::path kFrontendVn2Folder = std::filesystem::path("baked") / "assets" / "vn2-ui";
// In frame units per second: the 200 units take about 0.18 s, some 11 frames at 60 per second.
constexpr float kVn2SlideSpeed = 1120;

bool vn2_menu_game(const App& app) { return !app.campaign || sim::is_vn2(app.campaign->game); }

void play_vn2_cues(App& app, const std::vector<uint8_t>& cues) {
  // The frame has already taken the cues out of the menu, so cues skipped here are dropped and do
  // not sound later.
  if (!app.audio || !app.config.audio.sound) return;
  for (uint8_t cue : cues) app.audio->request_own_sound(cue);
}

void carry_out_vn2_action(App& app, FrontendVn2Action action, EventLoop& loop) {
  if (std::holds_alternative<Vn2WorldMap>(action)) {
    enter_world_map(app, loop);
  } else if (const auto* save = std::get_if<Vn2SaveSlot>(&action)) {
    campaign_slot_action(app, SlotAction::save, static_cast<uint32_t>(save->slot));
  } else if (const auto* load = std::get_if<Vn2LoadSlot>(&action)) {
    campaign_slot_action(app, SlotAction::load, static_cast<uint32_t>(load->slot));
    // A load that has put the App on the playing screen is left there; otherwise the world map
    // opens.
    if (app.screen != Screen::playing) enter_world_map(app, loop);
  } else if (auto* name = std::get_if<Vn2PlayerName>(&action)) {
    Vn2CampaignRecord* record = app.campaign ? std::get_if<Vn2CampaignRecord>(&app.campaign->record) : nullptr;
    if (!record) return;
    platform::out_line("player name: " + name->name);
    record->name = std::move(name->name);
  } else if (const auto* host = std::get_if<Vn2Host>(&action)) {
    host_and_connect(app, host->port, host->passphrase);
  } else if (const auto* join = std::get_if<Vn2Join>(&action)) {
    join_and_connect(app, join->address, join->port, join->passphrase);
  } else {
    // Reached by Vn2Quit through elimination, so a new action type without its own branch above
    // would also exit.
    request_exit(loop);
  }
}

std::vector<SlotRow> vn2_slot_page_rows() {
  std::vector<SlotRow> rows;
  for (auto& [label, occupied] : vn2_slot_rows()) rows.push_back({std::move(label), occupied});
  return rows;
}

}  // namespace

void frontend_vn2_frame(App& app, float dt, EventLoop& loop) {
  if (!app.frontend_vn2) {
    Result<FrontendVn2> loaded = load_frontend_vn2(kFrontendVn2Folder);
    // The menu stays unset here, so the next main-menu frame will try the load again.
    if (!loaded) {
      platform::note("main menu unavailable: " + loaded.error().message + " — opening the world map");
      enter_world_map(app, loop);
      return;
    }
    app.frontend_vn2 = std::move(*loaded);
    release_pointer(app);
    menu_music(app);
  }
  FrontendVn2& menu = *app.frontend_vn2;
  menu.clock += dt;
  // The cap lands on exactly 200, the value the slot page waits for before it shows rows and takes
  // clicks.
  if (menu.page)
    if (auto* slots = std::get_if<Vn2SlotPage>(&*menu.page))
      slots->open = std::min(slots->open + kVn2SlideSpeed * dt, 200.0f);
  const std::vector<uint8_t> cues = std::exchange(menu.cues, {});
  std::optional<FrontendVn2Action> action = std::exchange(menu.action, std::nullopt);

  std::vector<render::UiQuad> quads = {background_quad(app)};
  const auto [width, height] = screen_size(app);
  const std::vector<render::UiQuad> drawn =
      frontend_vn2_draw(menu, static_cast<float>(width), static_cast<float>(height), app.cursor.x, app.cursor.y);
  quads.insert(quads.end(), drawn.begin(), drawn.end());
  play_vn2_cues(app, cues);
  if (app.renderer) {
    // The atlas is uploaded again just when another one took its place, and before the quads that
    // sample it.
    if (app.uploaded_atlas != kAtlasFrontendVn2) {
      app.renderer->set_ui_atlas(menu.atlas_width, menu.atlas_height, menu.atlas);
      app.uploaded_atlas = kAtlasFrontendVn2;
    }
    app.renderer->set_ui_quads(std::move(quads));
  }
  // Carried out last because it may change screens or the page; a page it opens is first drawn in
  // the next frame.
  if (action) carry_out_vn2_action(app, std::move(*action), loop);
}

void frontend_vn2_open_connecting(FrontendVn2& menu) { menu.page = Vn2Connecting{}; }

// Closes the connecting page alone, so an error message that has replaced it stays on show.
void frontend_vn2_close_waiting(FrontendVn2& menu) {
  if (menu.page && std::holds_alternative<Vn2Connecting>(*menu.page)) menu.page.reset();
}

void frontend_vn2_open_message(FrontendVn2& menu, std::string text) { menu.page = Vn2Message{std::move(text)}; }

bool frontend_vn2_takes_input(const App& app) {
  return app.screen == Screen::main_menu && !app.lobby && app.frontend_vn2 && vn2_menu_game(app);
}

void frontend_vn2_press(App& app) {
  const auto [width, height] = screen_size(app);
  const std::optional<std::string_view> word = frontend_vn2_main_click(
      *app.frontend_vn2, static_cast<float>(width), static_cast<float>(height), app.cursor.x, app.cursor.y);
  if (!word) return;
  if (*word == "name") {
    const Vn2CampaignRecord* record = app.campaign ? std::get_if<Vn2CampaignRecord>(&app.campaign->record) : nullptr;
    frontend_vn2_begin_name_entry(*app.frontend_vn2, record ? record->name : std::string());
  } else if (*word == "network") {
    fill_join_form_from_prefs(app);
  } else {
    frontend_vn2_open_slot_page(*app.frontend_vn2, *word == "save" ? 1 : 0, vn2_slot_page_rows());
  }
}

void frontend_vn2_key(App& app, const render::KeyInput& key) {
  FrontendVn2& menu = *app.frontend_vn2;
  switch (key.logical) {
    case render::LogicalKey::escape: return frontend_vn2_escape(menu);
    case render::LogicalKey::enter: return frontend_vn2_enter(menu);
    case render::LogicalKey::backspace: return frontend_vn2_backspace(menu);
    case render::LogicalKey::tab: return frontend_vn2_next_field(menu);
    // Returning here keeps a space that is also in key.text from being typed twice.
    case render::LogicalKey::space: return frontend_vn2_type_char(menu, U' ');
    default: break;
  }
  for (size_t at = 0; at < key.text.size();) {
    const present::Utf8Char c = present::next_utf8_char(key.text, at);
    frontend_vn2_type_char(menu, c.code);
    at += c.length;
  }
}

}  // namespace ruv::app
