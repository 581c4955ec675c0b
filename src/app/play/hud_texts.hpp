#pragma once
// The texts of the play HUD: the world messages with the players' own names, the first game's
// restored-world notice, the narration subtitle or the second game's objective, and the frame-rate,
// coordinate and entity-pool readouts; with the level-text lookups they rest on.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/play/app.hpp"
#include "present/ui_atlas.hpp"
#include "render/records.hpp"
#include "sim/engine/world.hpp"

namespace ruv::app {

// The level's string `number` when it exists and is not empty, else the fallback.
std::string level_string_or(const LoadedLevel& level, uint32_t number, std::string_view fallback);

// The second game's objective text of the level: the subtitle entry of cue c, where c is 9 once the
// objective is done and otherwise the world's objective count; none when the level has no such
// string.
std::optional<std::string> level_objective_text(const LoadedLevel& level, const sim::World& world);

// The game's built-in name of wizard colour 0..7 (one table for the first game and its expansion, one for
// the second game).
std::string default_wizard_name(bool second_game, uint8_t colour);

// A message row with every occurrence of each seat's default wizard name replaced by the player's
// chosen name, the list's entries in order, each pass leaving the names it inserted alone.
std::string with_player_names(std::string text, std::span<const std::pair<uint8_t, std::string>> seat_names,
                              sim::GameId game);

// The text's words: the runs between Unicode white space, in order.
std::vector<std::string> split_words(std::string_view text);

// A text's width at unit scale: the glyph advances, 6 for a glyph the font lacks, characters from
// 128 up measured as "?".
float hud_text_width(const present::UiAtlas& atlas, std::string_view text);

// The words of the text gathered greedily into lines no wider than `limit` at unit scale (a word
// wider than that on a line of its own).
std::vector<std::string> wrap_words(const present::UiAtlas& atlas, std::string_view text, float limit);

// The HUD texts of the frame in their order (world messages, the restored-world notice, the
// subtitle or objective), appended to `out` for a W x H window. Only with glyphs and while the map
// screen is not showing.
void append_hud_texts(const App& app, const present::UiAtlas& atlas, float width, float height,
                      std::vector<render::UiQuad>& out);

// The frame rate, coordinate and entity-pool readouts, appended to `out`.
void append_hud_readouts(const App& app, const present::UiAtlas& atlas, float width, float height,
                         std::vector<render::UiQuad>& out);

}  // namespace ruv::app
