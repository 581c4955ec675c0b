#pragma once
// The map screen's wizard table: a row per wizard in the level with its name and mana in its
// colours, then a cell per wizard with how often the row's wizard killed that one (the wizard's
// own cell blacked out), centred in the window.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "present/hud_quads.hpp"
#include "present/ui_atlas.hpp"
#include "render/records.hpp"
#include "sim/game_id.hpp"

namespace ruv::present {

struct WizardTableRow {
  std::string name;                // as the player or the level names the wizard; UTF-8
  std::array<uint16_t, 8> kills{};  // kills[k]: how often this wizard killed wizard k
  Tint bright{};
  Tint dim{};
  uint32_t mana = 0;
};

// The palette indices of the eight wizards' colours, (bright, dim) for wizard 0, then 1, ...:
// fixed in the first games, by the level's palette variant in the second.
std::array<uint8_t, 16> wizard_colour_indices(sim::GameId game, uint8_t palette_variant);

// The table of the rows present (indexed by wizard number) in a W x H window; empty when no row
// is present. `vn2` widens the centring's first column to a number cell.
std::vector<render::UiQuad> hud_wizard_table_quads(const UiAtlas& atlas,
                                                   const std::array<std::optional<WizardTableRow>, 8>& rows, bool vn2,
                                                   float window_width, float window_height);

}  // namespace ruv::present
