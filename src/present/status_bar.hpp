#pragma once
// The in-flight status bar along the top of the screen: after the corner backdrop, the castle,
// balloon and wizard boxes with their life and mana bars (mana goal marked, alerts blinking), and
// at the top right the two hand slots with the spell held and its cast meter.
#include <array>
#include <optional>
#include <vector>

#include "present/hud_quads.hpp"
#include "present/ui_atlas.hpp"
#include "render/records.hpp"
#include "sim/engine/queries_hud.hpp"
#include "sim/vn2/spells.hpp"

namespace ruv::present {

// The bright and dim colours of bars and meters.
struct MeterColours {
  Tint bright = {0.95f, 0.95f, 0.95f, 1};
  Tint dim = {0.55f, 0.55f, 0.55f, 1};
};

struct StatusBarFlags {
  bool transparency = false;  // every alpha times 0.81
  bool blink_a = true;        // bit 0 of the tick counter is 0
  bool blink_b = true;        // bit 1 of the tick counter is 0
  bool vn2 = false;           // a second-game level: hands from the spellbook view
  bool dev_spells = false;    // every level counts as unlocked
};

// A box's 128 x 44 unit grid in window pixels: unit a lies at ceil(left + a * unit_width - 0.5)
// across and ceil(top + a * unit_height - 0.5) down.
struct BoxUnits {
  float left = 0, top = 0, unit_width = 0, unit_height = 0;
};

// The status bar of one seat in a W x H window. `view` is the seat's spellbook view in a
// second-game level (none elsewhere); `meter` replaces the default meter colours.
std::vector<render::UiQuad> hud_status_bar_quads(const UiAtlas& atlas, const sim::SpellPanel& panel,
                                                 const sim::SeatStatus& status, const StatusBarFlags& flags,
                                                 const sim::SpellbookView* view,
                                                 const std::optional<MeterColours>& meter, float window_width,
                                                 float window_height);

// The mana goal's two marks around a box's mana bar, while blink phase B is on and the level has
// a goal.
void hud_goal_marker_quads(const sim::SpellPanel& panel, bool blink_b, const Tint& bright,
                           std::vector<render::UiQuad>& out, const BoxUnits& box);

}  // namespace ruv::present
