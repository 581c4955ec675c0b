#pragma once
// The HUD of a play frame: one list of quads in drawing order (panels, the spell pane, the names
// panel, the in-flight overlays, pause bars, menus and dialog, jar icons, crosshair, texts, the
// exit flash and fade, readouts, pointer) handed to the renderer with the screen's greyscale and
// the fade; the level's completion recorded on the way. And the colour helpers the HUD shares
// with other screens, and the binding of newly found spells to free quick keys.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "app/play/app.hpp"
#include "formats/bundle.hpp"
#include "present/chase_camera.hpp"
#include "present/spell_panels.hpp"
#include "present/wizard_table.hpp"
#include "render/records.hpp"
#include "sim/engine/queries_hud.hpp"
#include "sim/game_id.hpp"

namespace ruv::app {

// A wizard colour's gradient: start and end, linear RGBA.
using HudColourRamp = std::array<present::LinearRgba, 2>;

// The palette-index pairs of the eight wizard colours' ramps: the first game's, or the second
// game's by environment (0 day, 1 night, 2 cave).
std::array<std::pair<uint8_t, uint8_t>, 8> hud_ramp_pairs(sim::GameId game, uint8_t environment);
// The eight ramps of the pairs over the level's palette.
std::array<HudColourRamp, 8> hud_colour_ramps(const std::array<std::pair<uint8_t, uint8_t>, 8>& pairs,
                                              const formats::Palette& palette);

// The screen's greyscale: never for a ghost; 0 alive, 1 dead, and while dying 0.75, 0.5, 0.25, 0,
// 0, 0 over six ticks, alternating with six ticks of 1.
float hud_greyscale(bool ghost, uint8_t seat_state, uint64_t tick);

// The first game's quick keys: each spell that became available since the last frame and has no
// key takes the first free one, in the spellbook's order. Runs while the session has a World and
// the level offers the in-map spellbook.
void auto_bind_quick_keys(App& app);

// The spell pane's view of the local seat, one row per spell of `selector_rows`: the second
// game's from its spellbook (the last spell only where the level lets it be held), the first
// game's from the seat's spell panel, each with its hand queue and flash; mana is the panel's.
// The blink phase is the caller's.
present::SpellPaneState selector_pane_state(const App& app, const sim::World& world, const sim::SpellPanel& panel);

// The wizard table's rows by wizard number: the local wizard's from its own records (its kill row,
// the panel's mana capacity) unless the world is lost for it or it is banished, then every other
// wizard that is not invisible from the rival and seat summaries; a player's name replaces the
// level's.
std::array<std::optional<present::WizardTableRow>, 8> wizard_table_rows(const App& app, const sim::World& world,
                                                                        const sim::SpellPanel& panel,
                                                                        const sim::SeatStatus& status);

// The HUD of the frame seen through `camera`, and the level's completion. Nothing without a World
// or without the level's HUD atlas: the renderer keeps what it has.
void compose_hud(App& app, const render::Camera& camera);

}  // namespace ruv::app
