#pragma once
// The in-game menu: the slot panel at the right of the window (Save, Load and Options in single
// play; Options and Leave in a netplay game; the campaign's slot list for Save and Load), saving
// a running game into a slot with its world snapshot, loading a slot from play, resuming a
// mid-level save, and the slot actions of the world map and the front ends.
#include <cstdint>
#include <string>
#include <vector>

#include "app/play/app.hpp"
#include "platform/result.hpp"
#include "present/ui_atlas.hpp"
#include "render/records.hpp"

namespace ruv::app {

enum class SlotPanelItem : uint8_t { none = 0, save = 1, load = 2, options = 3, leave = 4, row = 5, back = 6 };

struct SlotPanelHit {
  SlotPanelItem item = SlotPanelItem::none;
  size_t row = 0;  // for a slot row
  friend bool operator==(const SlotPanelHit&, const SlotPanelHit&) = default;
};

// The panel's geometry in a window of width x height for an atlas line height.
struct SlotPanelLayout {
  float scale = 1;       // s
  float text_scale = 1;  // s, or less where the items shrink to keep the panel inside the window
  float item_height = 0;  // r
  float pitch = 0;       // 1.3 r
  float inset = 0;       // p
  float top = 0;         // t
  size_t items = 0;      // n
  float x0 = 0, y0 = 0, width = 0, height = 0;
};
SlotPanelLayout slot_panel_layout(const SlotPanel& panel, float width, float height, float line_height);

// The atlas the panel draws with: the level's, else the App's own; none without either.
const present::UiAtlas* slot_panel_atlas(const App& app);

// The panel's quads, appended to `quads`.
void slot_panel_draw(const present::UiAtlas& atlas, const SlotPanel& panel, float width, float height, float px,
                     float py, std::vector<render::UiQuad>& quads);
// Item `index`'s quads: the hover highlight, then its text.
void slot_panel_row_quads(const present::UiAtlas& atlas, const SlotPanelLayout& layout,
                          std::vector<render::UiQuad>& quads, size_t index, std::string_view text,
                          const std::array<float, 4>& colour, float px, float py);
// The text and colour of a slot row (k = row + 1).
std::pair<std::string, std::array<float, 4>> slot_row_text(const SlotSummary& row, size_t index);

SlotPanelHit slot_panel_hit_test(const present::UiAtlas& atlas, const SlotPanel& panel, float width, float height,
                                 float px, float py);
// Back to the button page.
void slot_panel_close(SlotPanel& panel);
// A left press at the App's pointer: whether the open panel took it.
bool slot_panel_click(App& app, EventLoop& loop);

// The options menu opened over the panel.
OptionsMenu options_menu_for_slots(const App& app);

// "slot {n} is out of range" with the number the player sees on the slot (its index + 1).
std::string slot_out_of_range(uint64_t slot);

// Saves the running campaign (and, in play, the session) into the slot; whether a mid-level
// resume was stored. Errors: "no campaign is running (launch with --campaign)", "slot {n} is out
// of range", the writer's text.
Result<bool> save_game_to_slot(App& app, uint32_t slot);
// Resumes the slot's mid-level save; false when the slot holds none. Refused resumes leave the
// running game and campaign as they were.
Result<bool> resume_save_slot(App& app, uint32_t slot);
// Opens the slot's campaign and resumes its save or, without one, returns to the hub.
Status load_slot_to_hub(App& app, uint32_t slot, EventLoop& loop);

enum class SlotAction : uint8_t { save = 0, load = 1, restart = 2, main_menu = 3 };
void campaign_slot_action(App& app, SlotAction action, uint32_t slot);

}  // namespace ruv::app
