#pragma once
// Small text helpers of the HUD and options screens, shared with the settings table, the
// presets and the settings summary.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/config/config.hpp"
#include "app/level/saves.hpp"
#include "formats/level_records.hpp"
#include "sim/engine/queries.hpp"
#include "sim/engine/tables.hpp"
#include "sim/game_id.hpp"

namespace ruv::app {

struct SettingEntry;

// One text per label in order: the label, or "*" and the label at the faithful index.
std::vector<std::string> faithful_note_parts(std::span<const std::string_view> labels, size_t faithful);

// The segments of a dotted key path, split at every '.', empty segments kept.
std::vector<std::string> settings_values_json(std::string_view path);

// The largest byte length of the rows' value labels (on_off_label), at least `start`.
size_t max_setting_value_width(std::span<const SettingEntry> rows, const Config& config, size_t start);
// The largest byte length of the rows' faithful notes (faithful_value_note), at least `start`.
size_t max_faithful_note_width(std::span<const SettingEntry> rows, const Config& config, size_t start);

// --- Menus and the settings summary ---

// Per entry 1 when the netplay session rules govern it: a preset row when a key its preset sets
// is a session-rule key (or controls.models) or lies under one, any other row by its own key.
std::vector<uint8_t> session_locked_flags(std::span<const SettingEntry> entries);
// Each entry's value label on the configuration.
std::vector<std::string> options_menu_value_texts(std::span<const SettingEntry> entries, const Config& config);
// (label, value label of the entry with that key, or "?" when no entry has it).
std::vector<std::pair<std::string, std::string>> rule_value_rows(
    std::span<const std::pair<std::string_view, std::string_view>> pairs, std::span<const SettingEntry> entries,
    const Config& config);

// --- Lobbies, front ends and slot lists ---

// Arenas 0..n-1 (20 in the first game, 10 in the expansion): name i of the list, else "Arena {i + 1}".
std::vector<std::string> vn1_arena_names_default(std::span<const std::string> names, sim::GameId game);

// One (label, value) row of the second game's network page.
struct NetworkFieldRow {
  std::string label;
  std::string value;
  bool operator==(const NetworkFieldRow&) const = default;
};
struct NetworkPageTexts {
  std::string address, host_port, join_port, passphrase;
};
// Rows of field kinds 0 address, 1 host port, 2 join port, 3 passphrase; the focused row's
// value (row = start + position) ends in "_" while editing.
std::vector<NetworkFieldRow> network_field_rows(std::span<const uint8_t> kinds, size_t start,
                                                const NetworkPageTexts& texts, bool hosting, size_t focused,
                                                bool editing);
// The kinds the page lists: 1, 3 while hosting, 0, 2, 3 while joining.
std::vector<uint8_t> network_page_kinds(bool hosting);

// Slot rows of the current first-game campaign's slots 0..5 ("--" when empty, "VASKEL{n}" unnamed)
// and of the second game's slots 0..7 ("Empty", "SLOT {n}").
std::vector<std::pair<std::string, bool>> vn1_slot_rows(sim::GameId game);
std::vector<std::pair<std::string, bool>> vn2_slot_rows();
// The description of each slot of [first, end).
std::vector<SlotSummary> save_slot_rows(sim::GameId game, uint32_t first, uint32_t end);

// The text split at every "\n" (a trailing one gives a last empty line), "\r" removed.
std::vector<std::string> movie_subtitle_lines(std::string_view text);

// A row of the world map's statistics table.
struct StatsRow {
  std::string first, second;
  bool flagged = false;
};
// The widest of `start` and each row's advance(first) + advance(second) + 4u (+ 2u when flagged);
// a character's advance is the width of glyph (code + 1), or 4 when missing. Rows whose width is
// not a number are ignored.
float stats_table_width(std::span<const StatsRow> rows, std::span<const float> glyph_widths, float unit, float start);

// --- Launcher ---

// Rows 1 (Controls) and 2 (Visuals): a copy of the configuration when it matches neither preset
// of the row; row 0 gives none. Other rows abort.
std::optional<Config> launcher_custom_snapshot(uint32_t row, const Config& config);
// Whether a game (0 vn1, 1 vn1uf, 2 vn2) is playable: no verdict reason and its first level
// under `baked` passes the bake check.
bool game_has_baked_levels(const std::optional<std::string>& verdict, uint32_t game,
                           const std::filesystem::path& baked);

// --- Flocking probe ---

std::vector<std::pair<float, float>> probe_positions(std::span<const sim::ThingView> views);
std::vector<float> probe_heights(std::span<const sim::ThingView> views);
// Things of (class, model), plus every (10, 82) and (3, 4), in level order.
std::vector<sim::LevelThing> probe_species_rows(std::span<const sim::LevelThing> things, uint16_t class_,
                                                uint16_t model);
std::vector<std::pair<float, float>> probe_index_lookup(std::span<const size_t> members,
                                                        std::span<const std::pair<float, float>> positions);
// Clusters stably sorted by size, largest first.
void sort_clusters_by_size(std::vector<std::vector<size_t>>& clusters);

// --- Frame loop ---

struct OccupantCount {
  uint8_t class_ = 0, model = 0;
  uint64_t count = 0;
};
// "c{class}m{model}×{count}" per entry.
std::vector<std::string> occupant_census_text(std::span<const OccupantCount> entries);

}  // namespace ruv::app
