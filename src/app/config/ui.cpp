/*
 * Turns settings, network fields, save slots, movie text and simulation probes into plain vectors,
 * strings and numbers. The functions keep no state between calls: callers pass in the config, rows
 * or views and get fresh values back, except for the cluster sort, which reorders its argument in
 * place. Several results are parallel to their input or to each other, so matching depends on
 * order and index. The network helpers form a chain, where the kinds chosen for a page feed the
 * row builder. The probe helpers do too, since index lookup resolves cluster members against a
 * position list.
 */
#include "app/config/ui.hpp"

#include <algorithm>
#include <cmath>

#include "app/config/rules.hpp"
#include "app/config/settings.hpp"
#include "app/level/campaign.hpp"
#include "app/tools/bakecheck.hpp"
#include "platform/result.hpp"
#include "present/common.hpp"

namespace ruv::app {

// Returns one part per label in the same order, with "*" prefixed to the one at index `faithful`.
// An index at or past the end marks nothing, so labels {"A", "B"} give "A", "*B" for 1 and "A",
// "B" for 2.
std::vector<std::string> faithful_note_parts(std::span<const std::string_view> labels, size_t faithful) {
  std::vector<std::string> parts;
  parts.reserve(labels.size());
  for (size_t k = 0; k < labels.size(); ++k) {
    std::string part = k == faithful ? "*" : "";
    part += labels[k];
    parts.push_back(std::move(part));
  }
  return parts;
}

// Splits a dotted path into its segments and keeps empty ones: "a.b" gives "a", "b", while "a..b"
// gives "a", "", "b". The result has at least one element, because even an empty path yields one
// empty segment.
std::vector<std::string> settings_values_json(std::string_view path) {
  std::vector<std::string> segments;
  for (;;) {
    const size_t dot = path.find('.');
    // The segment is stored before the exit test so the last one is kept; with no dot left,
    // `substr(0, npos)` takes the whole remainder.
    segments.emplace_back(path.substr(0, dot));
    if (dot == std::string_view::npos) return segments;
    path.remove_prefix(dot + 1);
  }
}

// `start` is a floor, so empty `rows` return it unchanged and a width can be carried from one
// group of rows into the next. Widths are string sizes in bytes, not drawn glyphs.
size_t max_setting_value_width(std::span<const SettingEntry> rows, const Config& config, size_t start) {
  size_t width = start;
  for (const auto& row : rows) width = std::max(width, on_off_label(row.value(config)).size());
  return width;
}

size_t max_faithful_note_width(std::span<const SettingEntry> rows, const Config& config, size_t start) {
  size_t width = start;
  for (const auto& row : rows) width = std::max(width, faithful_value_note(row.value(config)).size());
  return width;
}

// Yields one flag per entry, in entry order, so callers can index both lists together.
std::vector<uint8_t> session_locked_flags(std::span<const SettingEntry> entries) {
  std::vector<uint8_t> flags;
  flags.reserve(entries.size());
  for (const SettingEntry& entry : entries) {
    // An entry whose key names a preset group stands for all of that group's paths, so it counts
    // as locked as soon as one path is a session rule. Other entries are tested by their own key.
    const PresetGroup* group = entry.key == render_preset_group.key     ? &render_preset_group
                               : entry.key == controls_preset_group.key ? &controls_preset_group
                                                                        : nullptr;
    bool locked = false;
    if (group)
      locked = std::any_of(group->paths.begin(), group->paths.end(), [](std::string_view k) { return is_session_rule_key(k); });
    else
      locked = is_session_rule_key(entry.key);
    flags.push_back(locked ? 1 : 0);
  }
  return flags;
}

std::vector<std::string> options_menu_value_texts(std::span<const SettingEntry> entries, const Config& config) {
  std::vector<std::string> texts;
  texts.reserve(entries.size());
  for (const SettingEntry& entry : entries) texts.push_back(on_off_label(entry.value(config)));
  return texts;
}

// Each pair is label first, setting key second. Output follows the order of `pairs`, and a key
// with no matching entry still produces a row, showing "?", so the row count equals the pair
// count.
std::vector<std::pair<std::string, std::string>> rule_value_rows(
    std::span<const std::pair<std::string_view, std::string_view>> pairs, std::span<const SettingEntry> entries,
    const Config& config) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& pair : pairs) {
    const std::string_view key = pair.second;
    const auto entry = std::find_if(entries.begin(), entries.end(), [key](const SettingEntry& e) { return e.key == key; });
    rows.emplace_back(std::string(pair.first), entry == entries.end() ? "?" : on_off_label(entry->value(config)));
  }
  return rows;
}

// The result length depends on the game alone, 10 or 20: surplus names are dropped and missing
// ones are filled in. With 3 names, index 3 becomes "Arena 4".
std::vector<std::string> vn1_arena_names_default(std::span<const std::string> names, sim::GameId game) {
  const size_t count = game == sim::GameId::vn1uf ? 10 : 20;
  std::vector<std::string> arenas;
  for (size_t i = 0; i < count; ++i) arenas.push_back(i < names.size() ? names[i] : "Arena " + std::to_string(i + 1));
  return arenas;
}

// The numbers are field kinds that `network_field_rows` switches on, so both must change together:
// 0 is the address, 1 and 2 are ports, 3 is the passphrase. A hosting page has no address row.
std::vector<uint8_t> network_page_kinds(bool hosting) {
  return hosting ? std::vector<uint8_t>{1, 3} : std::vector<uint8_t>{0, 2, 3};
}

std::vector<NetworkFieldRow> network_field_rows(std::span<const uint8_t> kinds, size_t start,
                                                const NetworkPageTexts& texts, bool hosting, size_t focused,
                                                bool editing) {
  std::vector<NetworkFieldRow> rows;
  for (size_t i = 0; i < kinds.size(); ++i) {
    NetworkFieldRow row;
    switch (kinds[i]) {
      case 0: row = {"Address:", texts.address}; break;
      case 1:
      // Both port kinds share this case, and `hosting` rather than the kind picks the text, so
      // pass the same flag that chose the kinds.
      case 2: row = {"Port:", hosting ? texts.host_port : texts.join_port}; break;
      case 3: row = {"Passphrase:", texts.passphrase}; break;
      default: RUV_ASSERT(false && "network field kind beyond 3");
    }
    // `focused` counts over the whole page while `i` counts within `kinds`; with `start` 2 and
    // `focused` 3, the second row gets the cursor. The underscore goes on the row's value only.
    if (editing && start + i == focused) row.value += "_";
    rows.push_back(std::move(row));
  }
  return rows;
}

// Slots are numbered from 0 for lookup but from 1 in the label text, so slot 0 is passed with
// "VASKEL1".
std::vector<std::pair<std::string, bool>> vn1_slot_rows(sim::GameId game) {
  std::vector<std::pair<std::string, bool>> rows;
  for (uint32_t slot = 0; slot < 6; ++slot)
    rows.push_back(slot_summary_text(game, slot, "--", "VASKEL" + std::to_string(slot + 1)));
  return rows;
}

std::vector<std::pair<std::string, bool>> vn2_slot_rows() {
  std::vector<std::pair<std::string, bool>> rows;
  for (uint32_t slot = 0; slot < 8; ++slot)
    rows.push_back(slot_summary_text(sim::GameId::vn2, slot, "Empty", "SLOT " + std::to_string(slot + 1)));
  return rows;
}

// Covers the half-open range from `first` up to but excluding `end`; the result is empty when
// `first` is not below `end`.
std::vector<SlotSummary> save_slot_rows(sim::GameId game, uint32_t first, uint32_t end) {
  std::vector<SlotSummary> rows;
  for (uint32_t slot = first; slot < end; ++slot) rows.push_back(describe_save_slot(game, slot));
  return rows;
}

// Splits on '\n' and removes every '\r', so "a\r\nb" gives "a", "b". Blank lines are kept, and
// text ending in a newline yields a final empty line.
std::vector<std::string> movie_subtitle_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (;;) {
    const size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    std::erase(line, '\r');
    lines.push_back(std::move(line));
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

// Returns the widest row, never less than a numeric `start`. A row is both texts plus 4 units, and
// 2 more if flagged: advances of 30 and 20 with unit 2 give 58, or 62 flagged.
float stats_table_width(std::span<const StatsRow> rows, std::span<const float> glyph_widths, float unit, float start) {
  const auto advance = [glyph_widths](const std::string& text) {
    float sum = 0;
    for (size_t at = 0; at < text.size();) {
      const present::Utf8Char c = present::next_utf8_char(text, at);
      at += c.length;
      // The table is offset by one, so code 65 reads entry 66. Widening to `size_t` before adding
      // keeps the sum from wrapping in a narrower type, and codes beyond the table count as 4.
      const size_t glyph = size_t{c.code} + 1;
      sum += glyph < glyph_widths.size() ? glyph_widths[glyph] : 4.0f;
    }
    return sum;
  };
  float width = start;
  for (const StatsRow& row : rows) {
    const float w = advance(row.first) + advance(row.second) + 4 * unit + (row.flagged ? 2 * unit : 0.0f);
    // A NaN width, from the glyph table or `unit`, leaves the maximum as it was.
    if (!std::isnan(w)) width = std::max(width, w);
  }
  return width;
}

// Returns a copy of the entire config, not just the group's settings, and only when the row's
// preset group currently detects as custom. Row 0 has no group and yields nothing.
std::optional<Config> launcher_custom_snapshot(uint32_t row, const Config& config) {
  RUV_ASSERT(row <= 2);
  if (row == 0) return std::nullopt;
  const PresetGroup& group = row == 1 ? controls_preset_group : render_preset_group;
  if (detect_preset(group, config) != kPresetCustom) return std::nullopt;
  return config;
}

bool game_has_baked_levels(const std::optional<std::string>& verdict, uint32_t game,
                           const std::filesystem::path& baked) {
  RUV_ASSERT(game <= 2);
  // Any verdict present, whatever its text, settles the answer before the disk check is made.
  if (verdict) return false;
  constexpr const char* kGames[] = {"vn1", "vn1uf", "vn2"};
  return check_baked_level(baked / kGames[game] / "level-000.obll").ok();
}

// Converts 1/256 fixed-point coordinates to floats, so 384 becomes 1.5. Views with negative life
// are skipped, which means output indices can differ from view indices; life 0 is kept.
std::vector<std::pair<float, float>> probe_positions(std::span<const sim::ThingView> views) {
  std::vector<std::pair<float, float>> out;
  for (const sim::ThingView& v : views)
    if (v.life >= 0) out.emplace_back(static_cast<float>(v.x) / 256.0f, static_cast<float>(v.y) / 256.0f);
  return out;
}

std::vector<float> probe_heights(std::span<const sim::ThingView> views) {
  std::vector<float> out;
  // This filter must stay identical to the one in `probe_positions`, so that for the same views a
  // height and a position at one index belong to the same thing.
  for (const sim::ThingView& v : views)
    if (v.life >= 0) out.push_back(static_cast<float>(v.z) / 256.0f);
  return out;
}

std::vector<sim::LevelThing> probe_species_rows(std::span<const sim::LevelThing> things, uint16_t class_,
                                                uint16_t model) {
  std::vector<sim::LevelThing> out;
  for (const sim::LevelThing& t : things) {
    const auto is = [&t](uint16_t c, uint16_t m) { return t.class_ == c && t.model == m; };
    // The pairs (10, 82) and (3, 4) are kept whatever species is asked for. A thing matching twice
    // is still added once, and level order is preserved.
    if (is(class_, model) || is(10, 82) || is(3, 4)) out.push_back(t);
  }
  return out;
}

// Member indices refer to `positions`, not to the original views; order and duplicates in
// `members` carry over.
std::vector<std::pair<float, float>> probe_index_lookup(std::span<const size_t> members,
                                                        std::span<const std::pair<float, float>> positions) {
  std::vector<std::pair<float, float>> out;
  out.reserve(members.size());
  for (size_t index : members) {
    RUV_ASSERT(index < positions.size());
    out.push_back(positions[index]);
  }
  return out;
}

// Largest first; the stable sort keeps equally sized clusters in their previous order, so ties
// come out the same for the same input.
void sort_clusters_by_size(std::vector<std::vector<size_t>>& clusters) {
  std::stable_sort(clusters.begin(), clusters.end(),
                   [](const std::vector<size_t>& a, const std::vector<size_t>& b) { return a.size() > b.size(); });
}

// Class 3, model 4, count 2 becomes "c3m4×2". The multiplication sign is not ASCII, so byte length
// is not the character count.
std::vector<std::string> occupant_census_text(std::span<const OccupantCount> entries) {
  std::vector<std::string> texts;
  texts.reserve(entries.size());
  for (const OccupantCount& e : entries)
    texts.push_back("c" + std::to_string(e.class_) + "m" + std::to_string(e.model) + "×" + std::to_string(e.count));
  return texts;
}

}  // namespace ruv::app
