#pragma once
// The two spell-selection surfaces: the first game's spellbook in the map screen's bottom-right
// corner (a 4 x 6 grid over the 24-slot spell ring), and the spell pane shown while Control is
// held (two rows along the bottom edge; second-game spells open a popup of their three levels).
// Both report what lies under the pointer for the input handling.
#include <array>
#include <cstdint>
#include <vector>

#include "present/hud_quads.hpp"
#include "present/ui_atlas.hpp"
#include "render/records.hpp"
#include "sim/engine/queries_hud.hpp"

namespace ruv::present {

// Grid cell j of the spellbook (row-major, four a row) shows ring slot kHudSpellOrder[j]; the
// first game's spell pane lists its cells in the same order.
inline constexpr std::array<uint8_t, 24> kHudSpellOrder = {0,  3,  2,  16, 1,  14, 4,  12, 6,  9,  7,  8,
                                                           15, 18, 17, 19, 13, 5,  11, 10, 20, 21, 22, 23};

// A quick spell key: keys 1..9 then 0.
struct QuickKeyBinding {
  bool bound = false;
  uint8_t spell = 0;  // ring slot
  friend bool operator==(const QuickKeyBinding&, const QuickKeyBinding&) = default;
};

struct SpellbookQuads {
  std::vector<render::UiQuad> quads;
  bool hover = false;     // an owned spell lies under the pointer
  uint8_t hovered = 0;    // its ring slot
};

// The spellbook of a seat in a W x H window, the pointer at (mx, my); `blink` is on while bit 0
// of the tick counter is 0.
SpellbookQuads hud_spell_panel_quads(const UiAtlas& atlas, const sim::SpellPanel& panel,
                                     const std::array<QuickKeyBinding, 10>& quick_keys, bool blink,
                                     float window_width, float window_height, float mx, float my);

enum class SpellPaneKind : uint8_t { FirstGame, SecondGame, None };

// Which spells the pane lists, in cell order, and how: chosen when a level starts.
struct SpellPaneLayout {
  std::vector<uint8_t> items;  // spell number of each cell
  uint32_t columns = 0;        // 12 or 13
  uint32_t levels = 1;         // 1 or 3
  SpellPaneKind kind = SpellPaneKind::None;
};

// One spell as the pane shows it this frame.
struct SpellPaneSpell {
  bool owned = false;
  bool usable = false;  // its castle requirement or current level is met
  std::array<bool, 3> unlocked{};
  uint8_t chosen_level = 0;
  uint8_t level_reached = 0;
  uint8_t queue = 0;  // 1: queued for hand 0, 2: for hand 1
  uint32_t price = 0;
  std::array<uint32_t, 3> level_prices{};
  int32_t experience = 0;
  bool flash = false;
  bool campaign = false;  // not owned but marked by the campaign
  std::array<int32_t, 3> thresholds{};
};

struct PaneHand {
  bool current = false;  // the hand has a current spell
  uint8_t spell = 0;
};

// The pane's view of the seat, indexed by spell number.
struct SpellPaneState {
  std::vector<SpellPaneSpell> spells;
  uint32_t mana = 0;
  PaneHand hand0, hand1;
  bool blink_a = true;
};

struct SpellPaneHover {
  bool hover = false;  // the pointer is over a cell
  uint32_t cell = 0;
  bool level_hover = false;  // over a level of the popup
  uint8_t level = 0;
};

struct SpellPaneQuads {
  std::vector<render::UiQuad> quads;
  SpellPaneHover hover;
};

// The pane in a W x H window, the pointer at (mx, my); `pressed` when a button went down on cell
// `pressed_cell` and is still held.
SpellPaneQuads hud_bottom_bar_quads(const UiAtlas& atlas, const SpellPaneLayout& layout, const SpellPaneState& state,
                                    float window_width, float window_height, float mx, float my, bool pressed,
                                    uint32_t pressed_cell);

}  // namespace ruv::present
