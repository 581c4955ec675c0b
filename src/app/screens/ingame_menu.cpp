/*
 * Lays out, draws and answers clicks on the in-level slot panel, and carries a campaign and its
 * running level into and out of save slots. Drawing and hit testing both take their geometry from
 * slot_panel_layout, so an item's index means the same button or row in each. A click either
 * changes the panel's page or reaches click_row, which saves or loads the chosen slot. Loading
 * checks the slot's archive and level first, then replaces the running campaign, starts the level
 * and restores the snapshot over it. A slot without a mid-level resume leads back to the hub
 * instead.
 */
#include "app/screens/ingame_menu.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "app/config/level_paths.hpp"
#include "app/config/options_menu.hpp"
#include "app/level/campaign.hpp"
#include "app/level/saves.hpp"
#include "app/play/frame_loop.hpp"
#include "app/play/scene.hpp"
#include "app/play/session_start.hpp"
#include "app/screens/transitions.hpp"
#include "platform/diag.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "present/common.hpp"
#include "present/hud_quads.hpp"
#include "present/text.hpp"
#include "sim/engine/queries_hud.hpp"
#include "sim/snapshot.hpp"
#include "sim/snapshot_wire.hpp"

namespace ruv::app {

namespace {

using Colour = std::array<float, 4>;
const Colour kPanelBackground = render::ui_colour(0.01f, 0.01f, 0.02f, 0.93f);
const Colour kPanelBorder = render::ui_colour(0.75f, 0.75f, 0.75f, 0.35f);
const Colour kItemText = render::ui_colour(0.95f, 0.95f, 0.95f, 1);
const Colour kTitleText = render::ui_colour(0.62f, 0.66f, 0.72f, 1);
const Colour kEmptyRow = render::ui_colour(0.45f, 0.45f, 0.48f, 1);
const Colour kUnreadableRow = render::ui_colour(0.5f, 0.42f, 0.42f, 1);
const Colour kOldRow = render::ui_colour(0.9f, 0.72f, 0.3f, 1);
const Colour kResumeRow = render::ui_colour(0.3f, 1.0f, 0.45f, 1);
const Colour kSlotHover = render::ui_colour(1, 1, 1, 0.1f);

// The button page is the resting page. Drawing and clicks treat the other two alike except for the
// title and what a row does.
constexpr uint8_t kLoadPage = 0, kSavePage = 1, kButtonPage = 2;
constexpr std::string_view kNoCampaign = "no campaign is running (launch with --campaign)";

// The buttons of the button page by mode: single play, netplay.
const std::vector<std::pair<SlotPanelItem, std::string_view>>& panel_buttons(uint8_t mode) {
  // The position in these lists is the item index that the layout counts, the drawing labels and
  // the hit test maps back, so reordering an entry moves its label and its action together.
  static const std::vector<std::pair<SlotPanelItem, std::string_view>> single = {
      {SlotPanelItem::save, "Save"}, {SlotPanelItem::load, "Load"}, {SlotPanelItem::options, "Options"}};
  static const std::vector<std::pair<SlotPanelItem, std::string_view>> netplay = {
      {SlotPanelItem::options, "Options"}, {SlotPanelItem::leave, "Leave"}};
  // Any mode other than 0 gets the netplay buttons, which offer no saving or loading.
  return mode == 0 ? single : netplay;
}

// Left and top edges belong to the panel, right and bottom edges do not.
bool inside_panel(const SlotPanelLayout& l, float px, float py) {
  return px >= l.x0 && px < l.x0 + l.width && py >= l.y0 && py < l.y0 + l.height;
}

float item_top(const SlotPanelLayout& l, size_t i) { return l.y0 + l.top + l.pitch * static_cast<float>(i); }

// The item under the point, inside the panel; none between the items and the panel's edges.
std::optional<size_t> item_at(const SlotPanelLayout& l, float py) {
  // With y0 100, top 20 and pitch 26, a point at y 150 gives 30 / 26 = 1.15, which is item 1.
  const float offset = (py - l.y0 - l.top) / l.pitch;
  // Tested before the cast: an offset of -0.5 would truncate to 0 and make the strip above the
  // items act as the first one. The negated form also turns away NaN.
  if (!(offset >= 0)) return std::nullopt;
  const auto i = static_cast<size_t>(offset);
  if (i >= l.items) return std::nullopt;
  return i;
}

// The label with surrounding white space removed; the text may be any bytes.
std::string trimmed_label(std::string_view text) {
  // These starting values make a text of nothing but white space, or no text, end with first not
  // below last and so give an empty string. For "  ab " they end as 2 and 4, which cuts out "ab".
  size_t first = text.size(), last = 0;
  for (size_t at = 0; at < text.size();) {
    const present::Utf8Char c = present::next_utf8_char(text, at);
    if (!platform::is_unicode_space(c.code)) {
      first = std::min(first, at);
      last = at + c.length;
    }
    // Steps by whole characters, so a cut cannot fall inside a multi-byte one; the loop ends only
    // because each step is at least one byte.
    at += c.length;
  }
  return first < last ? std::string(text.substr(first, last - first)) : std::string();
}

// These words are written into the save archive, so changing one changes what saved files hold.
// Everything but the enhanced model is stored as the other name.
std::string_view thrust_model_name(sim::ThrustModel model) {
  return model == sim::ThrustModel::enhanced ? "Enhanced" : "Vn1";
}
std::string_view altitude_model_name(sim::AltitudeModel model) {
  return model == sim::AltitudeModel::enhanced ? "ExtendedLift" : "Faithful";
}

// The mid-level resume of the level being played, with its snapshot.
void add_level_resume(const App& app, const LevelState& state, formats::SaveArchive& archive) {
  const sim::SimSession& session = state.session;
  const uint8_t seat = g_local_seat;
  formats::InLevel resume;
  resume.bundle = state.level.tileset_bundle;
  resume.entry_sha256 = state.level.entry_sha256;
  resume.snapshot_version = sim::kSnapshotVersion;
  resume.tick = session.tick;
  if (session.world) {
    // Capped before narrowing to a byte, as 300 percent would otherwise wrap to 44.
    resume.mana_pct = static_cast<uint8_t>(std::min<uint32_t>(sim::mana_percent(*session.world, seat), 100));
    // The ten quick keys the HUD's spell panel shows are the App's own (the seat's panel view holds
    // none); the spell ring stays the campaign's, as the App keeps no ring selection of its own.
    if (!sim::is_vn2(state.level.game)) {
      // Unbound keys stay zero in the array. With no key bound at all, the header keeps whatever
      // the campaign record put there.
      Vn1QuickKeys keys{};
      bool any = false;
      for (size_t k = 0; k < keys.size(); ++k) {
        if (!app.quick_keys[k].bound) continue;
        keys[k] = app.quick_keys[k].spell;
        any = true;
      }
      if (any) archive.header.vn1_quick_keys = keys;
    }
  }
  // A seat beyond the session's list leaves the model unset in the save instead of reading past
  // the end.
  if (seat < session.thrust_models.size()) resume.thrust_model = std::string(thrust_model_name(session.thrust_models[seat]));
  if (seat < session.altitude_models.size())
    resume.altitude_model = std::string(altitude_model_name(session.altitude_models[seat]));
  archive.header.resume = std::move(resume);
  archive.snapshot = sim::write_session_snapshot(session);
}

// A slot's archive when its file exists; none without one.
Result<std::optional<formats::SaveArchive>> read_slot_for_resume(const std::filesystem::path& path) {
  // A missing file is a normal answer, an empty optional without an error; a file that exists but
  // cannot be opened or parsed is an error naming its path.
  if (platform::path_kind(path) == platform::PathKind::none) return std::optional<formats::SaveArchive>();
  Result<platform::InputFile> file = platform::open_input_file(path);
  if (!file) return Error{path.string() + ": " + file.error().message};
  formats::SaveResult<formats::SaveArchive> archive = formats::load_save_archive(std::move(*file));
  if (!archive) return Error{path.string() + ": " + formats::save_error_display(archive.error())};
  return std::optional<formats::SaveArchive>(std::move(*archive));
}

// The resume of a slot with the campaign it belongs to. `opened` is the slot's campaign when the
// caller opened it already. The campaign becomes the running one only once the level loaded and
// passed the checks.
Result<bool> resume_slot_with(App& app, sim::GameId game, uint32_t slot, std::optional<CampaignState>& opened) {
  // Slots are counted from 0 in code and from 1 in messages. Widening first keeps the largest
  // 32-bit slot from wrapping to 0.
  const std::string n = std::to_string(uint64_t{slot} + 1);
  Result<std::optional<formats::SaveArchive>> read = read_slot_for_resume(save_slot_path(game, slot));
  if (!read) return read.error();
  // False means there is nothing to resume. It is returned before `opened` is touched, so
  // load_slot_to_hub can still use the campaign it passed in.
  if (!*read || !(*read)->header.resume) return false;
  // Both references point into `read`, which must stay alive and unmoved until the snapshot has
  // been restored.
  const formats::SaveArchive& archive = **read;
  const formats::InLevel& resume = *archive.header.resume;
  // A snapshot of another version is refused before the running game is touched.
  if (archive.snapshot) {
    if (sim::SnapshotStatus version = sim::check_snapshot_version(*archive.snapshot); !version)
      return Error{"slot " + n + ": " + sim::to_string(version.error())};
  }

  if (!opened) {
    Result<CampaignState> campaign = campaign_open(game, slot, false);
    if (!campaign) return campaign.error();
    opened = std::move(*campaign);
  }
  // Copied out now because `opened` is moved away before the number is printed.
  const uint32_t level_number = opened->campaign_level;
  Result<LoadedLevel> level = load_level(campaign_level_request(app.load_options, *opened, level_number));
  if (!level) return level.error();
  const std::string level_text = std::to_string(level_number);
  // The snapshot belongs to the exact level data it was taken in, so a different hash is refused.
  // A save with no hash recorded skips this check and relies on the bundle check below.
  if (!resume.entry_sha256.empty() && level->entry_sha256 != resume.entry_sha256)
    return Error{"slot " + n + " was saved in a different build of level " + level_text +
                 " — the level package has been rebaked since"};
  if (resume.bundle != level->tileset_bundle)
    return Error{"slot " + n + " was saved with the " + resume.bundle + " bundle, this level resolves to " +
                 level->tileset_bundle};
  // The header can describe a resume while the archive carries no snapshot; this is the last check
  // before the running game is replaced.
  if (!archive.snapshot) return Error{"slot " + n + " has no world payload"};

  // The point of no return: errors above leave the running campaign in place, errors below leave
  // the slot's campaign installed. The reset makes `opened` plainly empty instead of holding a
  // moved-from campaign.
  app.campaign = std::move(*opened);
  opened.reset();
  start_gameplay_session(app, std::move(*level));
  std::optional<std::string> failure;
  // The start call's outcome is read from whether a level state exists, and the snapshot is
  // restored only into a session that does.
  if (!app.level_state) {
    failure = "level did not install";
  } else if (sim::SnapshotStatus restored = sim::restore_session_snapshot(app.level_state->session, *archive.snapshot);
             !restored) {
    failure = sim::to_string(restored.error());
  }
  if (failure) {
    platform::error_line("slot " + n + ": " + *failure + " — restarting the level");
    // After a failed restore the level is started over, so play does not go on in the session the
    // restore failed on. The caller still gets the error.
    restart_level_after_death(app);
    return Error{"slot " + n + ": " + *failure};
  }
  // Reached only with a restored world, so the scene is set up after the restore and not from the
  // freshly started level.
  note_world_restored(app);
  setup_scene(app);
  platform::write_stdout("resumed slot " + n + " — level " + level_text + " at " + std::to_string(resume.mana_pct) +
                         "% mana, tick " + std::to_string(resume.tick) + "\n");
  return true;
}

// Run after a save so the panel shows the slot's new contents; without a campaign or a panel it
// does nothing.
void reread_rows(App& app) {
  if (app.campaign && app.slot_panel) app.slot_panel->rows = list_save_slots(app.campaign->game);
}

// The row index is the slot number, and it must come from a hit test on the rows now in the panel,
// as it is used unchecked. Any page but the save page loads.
void click_row(App& app, uint8_t page, size_t row, EventLoop& loop) {
  const auto slot = static_cast<uint32_t>(row);
  if (page == kSavePage) {
    // A true result means the save holds a mid-level snapshot, which the notice marks with
    // "(resume)". The panel stays on the save page either way.
    Result<bool> saved = save_game_to_slot(app, slot);
    if (saved)
      notify_string(app, "Saved to slot " + std::to_string(row + 1) + (*saved ? " (resume)" : ""));
    else
      notify_string(app, saved.error().message);
    reread_rows(app);
    return;
  }
  const SlotSummary& summary = app.slot_panel->rows[row];
  if (!summary.occupied) return notify_string(app, "That slot is empty");
  if (summary.unreadable) return notify_string(app, "That slot cannot be read");
  // A failed load returns here with the reason shown, before the steps that close the panel and
  // lift the pause.
  if (Status loaded = load_slot_to_hub(app, slot, loop); !loaded) return notify_string(app, loaded.error().message);
  // This destroys the panel and the rows `summary` refers to, so neither may be used from here on.
  app.slot_panel.reset();
  app.options_menu.reset();
  app.paused = false;
  if (app.audio) app.audio->set_paused(false);
}

}  // namespace

// Takes the slot counted from 0 and names it from 1: slot 8 reads "slot 9 is out of range".
std::string slot_out_of_range(uint64_t slot) { return "slot " + std::to_string(slot + 1) + " is out of range"; }

// Sizes come from the window and the font. At 1280 x 960 with line height 10 and eight rows, scale
// is 2, items are 40 high with a pitch of 52, and the panel is 60 + 9 * 52 + 16 = 544 high.
SlotPanelLayout slot_panel_layout(const SlotPanel& panel, float width, float height, float line_height) {
  SlotPanelLayout l;
  // The tighter axis decides the scale, and windows under 640 x 480 still get 1.
  l.scale = std::max(std::min(width / 640.0f, height / 480.0f), 1.0f);
  l.text_scale = l.scale;
  l.item_height = 2.0f * l.scale * std::max(line_height, 8.0f);
  l.inset = 8.0f * l.scale;
  const bool buttons = panel.page == kButtonPage;
  // The extra item on the slot pages is Back, which sits after the last row.
  l.items = buttons ? panel_buttons(panel.mode).size() : panel.rows.size() + 1;
  l.width = 0.21f * width;
  l.x0 = width - l.width - 0.02f * width;
  l.y0 = 0.14f * height;
  // The panel's height in item heights beside its insets; a panel that would pass the window's
  // bottom shrinks its items and their text until its last item ends inside the window.
  const float heights = (buttons ? 0.0f : 1.5f) + 1.3f * static_cast<float>(l.items);
  // The button page has an inset above its items as well as below them; the slot pages have the
  // title strip on top, already counted in `heights`.
  const float room = height - l.y0 - l.inset - (buttons ? l.inset : 0.0f);
  // At 640 x 480 with line height 20 and eight rows, 40 * 13.2 = 528 exceeds the room of 404.8, so
  // items shrink to about 30.7 and text to about 0.77. With no room at all the sizes stay as they
  // are, since fitting would make them zero or negative.
  if (room > 0 && l.item_height * heights > room) {
    const float fitted = room / heights;
    l.text_scale = l.scale * fitted / l.item_height;
    l.item_height = fitted;
  }
  // Worked out after the fitting so both follow the shrunken item height. The factors 1.3 and 1.5
  // must match those in `heights`, or the fitted panel misses the window's bottom.
  l.pitch = 1.3f * l.item_height;
  l.top = buttons ? l.inset : 1.5f * l.item_height;
  l.height = l.top + static_cast<float>(l.items) * l.pitch + l.inset;
  return l;
}

// The level's own atlas goes first, then the app's; null when there is neither. The pointer refers
// into the app and lasts no longer than that atlas.
const present::UiAtlas* slot_panel_atlas(const App& app) {
  if (app.level_state && app.level_state->level.ui_atlas) return &*app.level_state->level.ui_atlas;
  if (app.ui_atlas) return &*app.ui_atlas;
  return nullptr;
}

// The first state that applies wins, so an old save that is also mid-level shows "old" and no
// percentage. Index 2 with label " Bob ", level 4 and 37 percent gives "3 Bob  L5 37%".
std::pair<std::string, std::array<float, 4>> slot_row_text(const SlotSummary& row, size_t index) {
  const std::string k = std::to_string(index + 1);
  if (!row.occupied) return {k + " empty", kEmptyRow};
  if (row.unreadable) return {k + " unreadable", kUnreadableRow};
  std::string label = trimmed_label(row.label);
  // A blank label would leave a gap, so the third slot then reads "3 slot 3" before its level.
  if (label.empty()) label = "slot " + k;
  const std::string text = k + " " + label + "  L" + std::to_string(uint64_t{row.level} + 1);
  if (row.older_version) return {text + " old", kOldRow};
  if (row.mid_level) return {text + " " + std::to_string(row.mana_pct) + "%", kResumeRow};
  return {text, kItemText};
}

void slot_panel_row_quads(const present::UiAtlas& atlas, const SlotPanelLayout& layout,
                          std::vector<render::UiQuad>& quads, size_t index, std::string_view text,
                          const std::array<float, 4>& colour, float px, float py) {
  const float top = item_top(layout, index);
  // The hover band covers the full pitch, the same height item_at assigns to an item, so the lit
  // row is the one a click picks.
  if (px >= layout.x0 && px < layout.x0 + layout.width && py >= top && py < top + layout.pitch)
    quads.push_back(present::solid_quad(layout.x0, top, layout.x0 + layout.width, top + layout.pitch, kSlotHover));
  // Centres the line in the pitch: 52 high with 20 of text leaves 16 above it.
  const float text_y = top + (layout.pitch - atlas.line_height * layout.text_scale) / 2.0f;
  present::append_text_quads(quads, atlas, text, layout.x0 + layout.inset, text_y, colour, layout.text_scale);
}

void slot_panel_draw(const present::UiAtlas& atlas, const SlotPanel& panel, float width, float height, float px,
                     float py, std::vector<render::UiQuad>& quads) {
  const SlotPanelLayout l = slot_panel_layout(panel, width, height, atlas.line_height);
  // Only the frame is rounded to whole pixels; the rows, the text and the hit test keep the
  // unrounded layout.
  const float x0 = std::round(l.x0), y0 = std::round(l.y0);
  const float x1 = std::round(l.x0 + l.width), y1 = std::round(l.y0 + l.height);
  quads.push_back(present::solid_quad(x0, y0, x1, y1, kPanelBackground));
  // The border is one scale unit thick, 2 pixels at scale 2, and lies inside the panel's edges.
  const float s = l.scale;
  quads.push_back(present::solid_quad(x0, y0, x1, y0 + s, kPanelBorder));
  quads.push_back(present::solid_quad(x0, y1 - s, x1, y1, kPanelBorder));
  quads.push_back(present::solid_quad(x0, y0, x0 + s, y1, kPanelBorder));
  quads.push_back(present::solid_quad(x1 - s, y0, x1, y1, kPanelBorder));
  if (panel.page == kButtonPage) {
    const auto& buttons = panel_buttons(panel.mode);
    for (size_t i = 0; i < buttons.size(); ++i)
      slot_panel_row_quads(atlas, l, quads, i, buttons[i].second, kItemText, px, py);
    return;
  }
  const std::string_view title = panel.page == kLoadPage ? "LOAD FROM" : "SAVE TO";
  present::append_text_quads(quads, atlas, title, l.x0 + l.inset,
                             l.y0 + (l.top - atlas.line_height * l.text_scale) / 2.0f, kTitleText, l.text_scale);
  for (size_t i = 0; i < panel.rows.size(); ++i) {
    const auto [text, colour] = slot_row_text(panel.rows[i], i);
    slot_panel_row_quads(atlas, l, quads, i, text, colour, px, py);
  }
  // Back uses the index just past the rows, matching the extra item in the layout and the last
  // case of the hit test.
  slot_panel_row_quads(atlas, l, quads, panel.rows.size(), "Back", kItemText, px, py);
}

SlotPanelHit slot_panel_hit_test(const present::UiAtlas& atlas, const SlotPanel& panel, float width, float height,
                                 float px, float py) {
  const SlotPanelLayout l = slot_panel_layout(panel, width, height, atlas.line_height);
  if (!inside_panel(l, px, py)) return {};
  const std::optional<size_t> i = item_at(l, py);
  // The title strip and the bottom inset are inside the panel but hit no item.
  if (!i) return {};
  // The index is in range because the layout took its item count from this same list.
  if (panel.page == kButtonPage) return {panel_buttons(panel.mode)[*i].first, 0};
  if (*i < panel.rows.size()) return {SlotPanelItem::row, *i};
  return {SlotPanelItem::back, 0};
}

// Returns to the button page without removing the panel. The rows can be dropped because opening a
// slot page lists them afresh.
void slot_panel_close(SlotPanel& panel) {
  panel.rows.clear();
  panel.page = kButtonPage;
}

// True means the click landed on the panel and is used up, even where it hit no item. False means
// it fell outside, or there is no panel or no atlas to measure it with.
bool slot_panel_click(App& app, EventLoop& loop) {
  if (!app.slot_panel) return false;
  const present::UiAtlas* atlas = slot_panel_atlas(app);
  if (!atlas) return false;
  const auto [w, h] = screen_size(app);
  const auto width = static_cast<float>(w), height = static_cast<float>(h);
  SlotPanel& panel = *app.slot_panel;
  if (!inside_panel(slot_panel_layout(panel, width, height, atlas->line_height), app.cursor.x, app.cursor.y))
    return false;
  const SlotPanelHit hit = slot_panel_hit_test(*atlas, panel, width, height, app.cursor.x, app.cursor.y);
  switch (hit.item) {
    case SlotPanelItem::none:
      break;
    case SlotPanelItem::options:
      app.options_menu = options_menu_for_slots(app);
      break;
    case SlotPanelItem::leave:
      // Leaving asks first through the quit prompt, and the button does nothing while the
      // level-end timer runs.
      if (!app.level_end_timer.active) open_quit_prompt(app);
      break;
    case SlotPanelItem::save:
    case SlotPanelItem::load:
      if (!app.campaign) {
        notify_string(app, "No campaign running");
        break;
      }
      // Read on each opening, so the page shows the slots as they are now.
      panel.rows = list_save_slots(app.campaign->game);
      panel.page = hit.item == SlotPanelItem::save ? kSavePage : kLoadPage;
      break;
    case SlotPanelItem::back:
      slot_panel_close(panel);
      break;
    case SlotPanelItem::row:
      // A successful load destroys the panel, so `panel` must not be used after this call.
      click_row(app, panel.page, hit.row, loop);
      break;
  }
  return true;
}

OptionsMenu options_menu_for_slots(const App& app) {
  OptionsMenu menu = options_menu_new(app.settings_table);
  if (app.net_session) options_menu_reset_rows(menu, app.settings_table);
  return menu;
}

// Gives true when the archive holds a level snapshot, false when it holds the campaign record
// alone. The campaign's own slot number is left unchanged.
Result<bool> save_game_to_slot(App& app, uint32_t slot) {
  if (!app.campaign) return Error{std::string(kNoCampaign)};
  const CampaignState& campaign = *app.campaign;
  if (slot >= save_slot_count(campaign.game)) return Error{slot_out_of_range(slot)};
  formats::SaveArchive archive = campaign_record_bytes(campaign);
  // Outside a level no resume is added, so loading such a slot leads to the hub.
  if (app.level_state) add_level_resume(app, *app.level_state, archive);
  if (Status written = write_save_slot(campaign.game, slot, archive); !written) return written.error();
  return archive.snapshot.has_value();
}

Result<bool> resume_save_slot(App& app, uint32_t slot) {
  if (!app.campaign) return Error{std::string(kNoCampaign)};
  const sim::GameId game = app.campaign->game;
  if (slot >= save_slot_count(game)) return Error{slot_out_of_range(slot)};
  // Passed in empty, so the slot's campaign is opened only once a resume has been found. A false
  // result leaves the running game as it was.
  std::optional<CampaignState> opened;
  return resume_slot_with(app, game, slot, opened);
}

Status load_slot_to_hub(App& app, uint32_t slot, EventLoop& loop) {
  if (!app.campaign) return Error{std::string(kNoCampaign)};
  const sim::GameId game = app.campaign->game;
  if (slot >= save_slot_count(game)) return Error{slot_out_of_range(slot)};
  // Opened up front because both ways on need it: the resume takes it over, and the hub path
  // installs it below.
  Result<CampaignState> campaign = campaign_open(game, slot, false);
  if (!campaign) return campaign.error();
  std::optional<CampaignState> opened = std::move(*campaign);
  Result<bool> resumed = resume_slot_with(app, game, slot, opened);
  if (!resumed) return resumed.error();
  if (*resumed) return {};
  // Still filled here, since a false result comes before the resume takes the campaign. It is
  // installed before leaving so the hub is entered with the loaded campaign.
  app.campaign = std::move(*opened);
  platform::write_stdout("loaded slot " + std::to_string(uint64_t{slot} + 1) + " — returning to the hub\n");
  leave_game(app, loop);
  return {};
}

void campaign_slot_action(App& app, SlotAction action, uint32_t slot) {
  switch (action) {
    case SlotAction::save: {
      if (!app.campaign) return;
      // Set before the save because campaign_save is handed the campaign and no slot.
      app.campaign->slot = slot;
      // A wizard name with visible characters becomes the record's name, copied untrimmed; a blank
      // one leaves the old name.
      if (auto* vn2 = std::get_if<Vn2CampaignRecord>(&app.campaign->record); vn2 && !trimmed_label(vn2->wizard_name).empty())
        vn2->name = vn2->wizard_name;
      campaign_save(*app.campaign);
      return;
    }
    case SlotAction::load: {
      if (slot >= save_slot_count(sim::GameId::vn2)) return platform::error_line("load: " + slot_out_of_range(slot));
      Result<CampaignState> opened = campaign_open(sim::GameId::vn2, slot, false);
      if (!opened) return platform::error_line("load: " + opened.error().message);
      // Installed first because resume_save_slot refuses to run without a campaign and takes the
      // game from it. The loaded campaign therefore stays even when the resume fails.
      app.campaign = std::move(*opened);
      grab_pointer(app, false);
      Result<bool> resumed = resume_save_slot(app, slot);
      if (!resumed)
        platform::error_line("resume slot " + std::to_string(uint64_t{slot} + 1) + ": " + resumed.error().message);
      // With no resume, or a failed one, the world map has to follow the newly loaded campaign.
      // The error is tested first because a failed result has no value to read.
      if ((!resumed || !*resumed) && app.world_map) worldmap_reset_to_campaign(app);
      return;
    }
    case SlotAction::restart: {
      if (!app.campaign) return;
      CampaignState& campaign = *app.campaign;
      campaign.campaign_level = 0;
      campaign.pending_outcome = PendingOutcome::none;
      if (auto* vn2 = std::get_if<Vn2CampaignRecord>(&campaign.record)) {
        Vn2CampaignRecord fresh = std::get<Vn2CampaignRecord>(new_campaign_record(sim::GameId::vn2));
        // The names are moved out before the old record is overwritten; they are all that survives
        // the restart.
        fresh.name = std::move(vn2->name);
        fresh.wizard_name = std::move(vn2->wizard_name);
        *vn2 = std::move(fresh);
      }
      // Comes after the level, the outcome and the record are reset, so the map is rebuilt from
      // the restarted campaign.
      if (app.world_map) worldmap_reset_to_campaign(app);
      platform::write_stdout("campaign restarted (unsaved until you save)\n");
      return;
    }
    case SlotAction::main_menu:
      return enter_main_menu(app);
  }
}

}  // namespace ruv::app
