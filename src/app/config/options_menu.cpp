/*
 * Lays out, draws and handles input for a tabbed settings panel over a table of setting entries.
 * Drawing, hit testing, scrolling and row activation each compute options_menu_layout anew from
 * window size, tab and scroll, so what is seen and what the pointer meets share one geometry.
 * OptionsMenu holds the state kept between calls. Rows are known by their index in entries, which
 * also indexes the lock flags and default texts, so the table must keep its order from call to
 * call. A row index found by options_menu_hit_test goes to options_menu_activate_row, which
 * changes the Config and reports whether it did; applying and saving are left to the caller.
 */
#include "app/config/options_menu.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "app/config/rules.hpp"
#include "app/config/ui.hpp"
#include "platform/result.hpp"
#include "present/common.hpp"
#include "present/hud_frame.hpp"
#include "present/hud_quads.hpp"
#include "present/text.hpp"

namespace ruv::app {

namespace {

using present::Tint;

// The fourth number is the alpha, the element with_alpha replaces. At 0.82 the panel lets a little
// of what lies behind it show.
const Tint kPanelTint = render::ui_colour(0.02f, 0.02f, 0.04f, 0.82f);
const Tint kRuleTint = render::ui_colour(0.75f, 0.75f, 0.75f, 0.35f);
const Tint kActiveTabFill = render::ui_colour(1, 1, 1, 0.10f);
const Tint kHoverFill = render::ui_colour(1, 1, 1, 0.06f);
const Tint kWhite = render::ui_colour(1, 1, 1, 1);
const Tint kInactiveLabel = render::ui_colour(0.55f, 0.55f, 0.55f, 1);
const Tint kTrackTint = render::ui_colour(0.5f, 0.5f, 0.5f, 0.25f);
const Tint kThumbTint = render::ui_colour(0.75f, 0.75f, 0.75f, 0.6f);
const Tint kHeadingTint = render::ui_colour(0.38f, 0.4f, 0.44f, 1);
const Tint kHintTint = render::ui_colour(0.62f, 0.66f, 0.72f, 1);
const Tint kDisabledTint = render::ui_colour(0.38f, 0.38f, 0.4f, 1);
const Tint kNameTint = render::ui_colour(0.95f, 0.95f, 0.95f, 1);
const Tint kChangedTint = render::ui_colour(0.3f, 1, 0.45f, 1);
const Tint kDefaultTint = render::ui_colour(0.55f, 0.55f, 0.55f, 1);
const Tint kSliderTrackTint = render::ui_colour(0.5f, 0.5f, 0.5f, 0.3f);
const Tint kDescriptionTint = render::ui_colour(0.82f, 0.82f, 0.78f, 1);

constexpr std::string_view kHelpLine =
    "P or Esc resumes. Changes apply immediately and are saved to vivivide.json; the F-keys and letter toggles "
    "still work here.";
// Trimming and wrapping share this fixed ASCII set, so other kinds of space, such as a no-break
// space, count as part of a word.
constexpr std::string_view kWhiteSpace = "\t\n\v\f\r ";

// Only the letters A to Z are folded; other bytes must match exactly. The sizes are compared first
// because std::equal is given no end for b and would otherwise read past it.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

// Text of nothing but white space gives an empty view. Otherwise the second search is sure to find
// something: for "  ab " first is 2, the last hit is 3, and the length is 2.
std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

// The part of a section title after its last "·".
std::string_view section_heading(std::string_view section) {
  // The dot can take more than one byte (two in UTF-8), so its own size is skipped rather than 1.
  // "render · map" gives "map", and a title without a dot is used whole.
  const size_t dot = section.rfind("·");
  return trimmed(dot == std::string_view::npos ? section : section.substr(dot + std::string_view("·").size()));
}

// An index beyond the flags counts as unlocked, so a menu whose flags were never filled locks
// nothing.
bool locked_at(const OptionsMenu& menu, size_t index) { return index < menu.locked.size() && menu.locked[index]; }

const SettingEntry& entry_at(std::span<const SettingEntry> entries, size_t index) {
  RUV_ASSERT(index < entries.size());
  return entries[index];
}

// The inverse of draw_track: the track starts at value_x and is 80s long. With s = 2 and value_x =
// 700, a pointer at 780 gives 80 / 160 = 0.5. Positions beyond either end are clamped to 0 or 1,
// so a drag may leave the track.
float slider_fraction(const OptionsMenuLayout& layout, float x) {
  return present::clamp_unit((x - layout.value_x) / (80 * layout.s));
}

// The stop nearest to the value (the first of equals).
size_t nearest_stop(std::span<const SettingStop> stops, uint32_t value) {
  // An empty list also returns 0, so the caller must check the size before using the result as an
  // index.
  size_t nearest = 0;
  uint64_t best = UINT64_MAX;
  for (size_t k = 0; k < stops.size(); ++k) {
    // The smaller number is taken from the larger, because an unsigned difference the other way
    // round would wrap to a huge distance.
    const uint64_t d = stops[k].value > value ? uint64_t{stops[k].value} - value : uint64_t{value} - stops[k].value;
    if (d < best) best = d, nearest = k;
  }
  return nearest;
}

// Heading lines have no entry, and an empty optional never equals an index, so they cannot match.
bool entry_shown(const OptionsMenuLayout& layout, size_t index) {
  return std::any_of(layout.shown.begin(), layout.shown.end(),
                     [index](const OptionsMenuLine& line) { return line.entry == index; });
}

// The shown entry line under the pointer across the whole panel, if any.
const OptionsMenuLine* hovered_line(const OptionsMenuLayout& layout, float px, float py) {
  // Written as a negated range test so that a px that is not a number also gives null. The pointer
  // returned leads into layout.shown and is valid only as long as that layout.
  if (!(px >= layout.x0 && px < layout.x0 + layout.w)) return nullptr;
  for (const OptionsMenuLine& line : layout.shown)
    if (line.entry && py >= line.y && py < line.y + layout.pitch) return &line;
  return nullptr;
}

// --- Drawing --------------------------------------------------------------------------------------

struct Painter {
  // The three members are references, so a Painter must not outlive the vector, atlas and layout
  // it was made from.
  std::vector<render::UiQuad>& out;
  const present::UiAtlas& atlas;
  const OptionsMenuLayout& layout;

  // The same factor 2s is used for u in options_menu_layout, which is why a line of text fits the
  // row height computed there.
  float text_scale() const { return 2 * layout.s; }
  float text_height() const { return atlas.line_height * text_scale(); }
  float advance(std::string_view text) const { return present::text_advance(atlas, text) * text_scale(); }
  void rect(float x, float y, float w, float h, const Tint& tint) const {
    out.push_back(present::solid_quad(x, y, x + w, y + h, tint));
  }
  void text(std::string_view text, float x, float y, const Tint& tint) const {
    present::append_text_quads(out, atlas, text, x, y, tint, text_scale());
  }
  // Text vertically centred on a line's middle.
  void text_centred(std::string_view value, float x, float middle, const Tint& tint) const {
    text(value, x, middle - text_height() / 2, tint);
  }
  // A rectangle w wide and h high, vertically centred on `middle`.
  void bar(float x, float middle, float w, float h, const Tint& tint) const { rect(x, middle - h / 2, w, h, tint); }
};

Tint with_alpha(Tint tint, float alpha) {
  tint[3] = alpha;
  return tint;
}

void draw_tabs(const Painter& p, const OptionsMenu& menu, float px, float py) {
  const OptionsMenuLayout& l = p.layout;
  for (uint32_t k = 0; k < kOptionsMenuTabs; ++k) {
    const float x = l.x0 + static_cast<float>(k) * l.tab_width, height = l.strip_bottom - l.y0;
    const bool active = k == menu.tab;
    // The range includes the left edge but not the right, so a pointer on the border between two
    // tabs belongs to the right one only. options_menu_hit_test draws the same line.
    const bool hovered = px >= x && px < x + l.tab_width && py >= l.y0 && py < l.strip_bottom;
    if (active) {
      p.rect(x, l.y0, l.tab_width, height, kActiveTabFill);
      p.rect(x, l.strip_bottom - 2 * l.s, l.tab_width, 2 * l.s, kWhite);
    } else if (hovered) {
      p.rect(x, l.y0, l.tab_width, height, kHoverFill);
    }
    const std::string_view label = to_string(static_cast<SettingsTab>(k));
    p.text_centred(label, x + (l.tab_width - p.advance(label)) / 2, l.y0 + height / 2,
                   active ? kWhite : kInactiveLabel);
  }
  p.rect(l.x0, l.strip_bottom, l.w, l.s, kRuleTint);
}

void draw_scrollbar(const Painter& p) {
  const OptionsMenuLayout& l = p.layout;
  if (!l.scrollbar) return;
  p.rect(l.bar_x, l.bar_top, l.bar_width, l.bar_height, kTrackTint);
  // The thumb takes the visible share of the bar but never less than 12s, so it can still be seen
  // in a long list. With 30 lines, 10 visible and a bar of 300 it is 100 high.
  const float thumb = std::max(static_cast<float>(l.visible) / static_cast<float>(l.lines) * l.bar_height, 12 * l.s);
  // The thumb travels over what it leaves free of the bar: in that example scroll 10 of 20 puts it
  // 200 * 10 / 20 = 100 down, and the last scroll lands it on the bar's end. The divisor is not
  // zero, because a scrollbar exists only when lines exceed visible.
  const float top = l.bar_top + (l.bar_height - thumb) * static_cast<float>(l.scroll) /
                                    static_cast<float>(l.lines - l.visible);
  p.rect(l.bar_x, top, l.bar_width, thumb, kThumbTint);
}

// The arrow of a choice: four bars 1.5s wide, their half-heights rising (left arrow) or falling.
void draw_arrow(const Painter& p, float x, float middle, bool left, const Tint& tint) {
  const float s = p.layout.s;
  for (int k = 0; k < 4; ++k) {
    // For the left arrow the half-heights are 1.5s, 3s, 4.5s and 6s, so the tip points left; the
    // right arrow runs through them backwards. The whole arrow is 6s wide.
    const float half = 1.5f * s * static_cast<float>(left ? k + 1 : 4 - k);
    p.bar(x + 1.5f * s * static_cast<float>(k), middle, 1.5f * s, 2 * half, tint);
  }
}

// A track 80s long with its fill and knob at `fraction`, then the value text.
void draw_track(const Painter& p, float c, float middle, float fraction, std::string_view text, const Tint& tint) {
  // The fraction must already lie within 0 and 1, since nothing here limits it; draw_control sees
  // to that for both of its calls. The knob is centred on the end of the fill and so stands out 2s
  // past the track at 0 and at 1.
  const float s = p.layout.s, end = c + 80 * s * fraction;
  p.bar(c, middle, 80 * s, 3 * s, kSliderTrackTint);
  if (end > c) p.bar(c, middle, end - c, 3 * s, with_alpha(tint, 0.7f));
  p.bar(end - 2 * s, middle, 4 * s, 10 * s, tint);
  p.text_centred(text, c + 88 * s, middle, tint);
}

void draw_control(const Painter& p, const SettingEntry& entry, const Config& config, float middle,
                  const std::string& value_text, const Tint& tint) {
  const OptionsMenuLayout& l = p.layout;
  const float s = l.s, c = l.value_x;
  const SettingValue value = entry.value(config);
  // The last branch takes whatever the tests above it leave, which is meant to be the stops. A new
  // kind of setting needs a branch of its own before it, or it is compiled as if it had stops.
  std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, SettingKind::Info>) {
          p.text_centred(value_text, c, middle, tint);
          p.text_centred("(set via cli/config)", c + p.advance(value_text + " "), middle, kHintTint);
        } else if constexpr (std::is_same_v<K, SettingKind::Toggle>) {
          // std::get throws if the variant holds something else, so a toggle entry must deliver a
          // Bool value.
          const bool on = std::get<SettingValue::Bool>(value.v).value;
          p.bar(c, middle, 20 * s, 8 * s, on ? with_alpha(tint, 0.55f) : kTrackTint);
          p.bar(on ? c + 12 * s : c, middle, 8 * s, 10 * s, tint);
          p.text_centred(on ? "on" : "off", c + 26 * s, middle, tint);
        } else if constexpr (std::is_same_v<K, SettingKind::Choice>) {
          draw_arrow(p, c, middle, true, tint);
          draw_arrow(p, c + l.value_width - 8 * s, middle, false, tint);
          p.text_centred(value_text, c + 10 * s, middle, tint);
        } else if constexpr (std::is_same_v<K, SettingKind::Slider>) {
          RUV_ASSERT(kind.min <= kind.max);
          const float span = kind.max - kind.min;
          // A slider whose min equals its max has no span to divide by and is drawn at 0. With min
          // 0.5, max 2 and value 1.25 the fraction is 0.75 / 1.5 = 0.5.
          const float f = span > 0 ? present::clamp_unit((kind.get(config) - kind.min) / span) : 0.0f;
          // Clamping may let a value that is no number through, so that case is drawn at 0 as
          // well.
          draw_track(p, c, middle, std::isnan(f) ? 0.0f : f, value_text, tint);
        } else {
          const uint32_t v = kind.get(config);
          const size_t n = kind.stops.size();
          const size_t at = nearest_stop(kind.stops, v);
          // Stops are spaced evenly by position, not by value: the third of five sits at 2 / 4 =
          // 0.5. A single stop sits at 0, which avoids a division by zero.
          const float f = n > 1 ? static_cast<float>(at) / static_cast<float>(n - 1) : 0.0f;
          // A value between two stops puts the knob at the nearest one but shows the number alone;
          // the label appears only on an exact match.
          const bool named = n > 0 && kind.stops[at].value == v;
          draw_track(p, c, middle, f, named ? value_text + " (" + std::string(kind.stops[at].label) + ")" : value_text,
                     tint);
        }
      },
      entry.kind.v);
}

// The explanation the table gives for the current value of a toggle or choice; empty without one.
std::string_view value_explanation(const SettingEntry& entry, const SettingValue& value) {
  if (const auto* toggle = std::get_if<SettingKind::Toggle>(&entry.kind.v))
    return std::get<SettingValue::Bool>(value.v).value ? toggle->on_text : toggle->off_text;
  if (const auto* choice = std::get_if<SettingKind::Choice>(&entry.kind.v)) {
    const auto* current = std::get_if<SettingValue::Choice>(&value.v);
    // The index is checked against the texts, so a choice without a text for its current value
    // simply shows no second paragraph.
    if (current && current->index < choice->options.size()) return choice->options[current->index];
  }
  return {};
}

void draw_bottom_text(const Painter& p, const Config& config, std::span<const SettingEntry> entries,
                      const OptionsMenu& menu, const OptionsMenuLine* hovered) {
  const OptionsMenuLayout& l = p.layout;
  std::vector<std::pair<std::string, Tint>> paragraphs;
  if (hovered) {
    // The entry can be read unchecked because hovered_line passes over headings.
    const size_t index = *hovered->entry;
    const SettingEntry& entry = entries[index];
    // A setting taken at level load says so even when the session also fixes it.
    const std::string_view note = is_session_fixed_setting(entry.key) ? " (applies at level load)"
                                  : locked_at(menu, index)             ? " (fixed for this session)"
                                                                       : "";
    paragraphs.emplace_back(std::string(entry.name) + std::string(note) + ": " + std::string(entry.description),
                            kDescriptionTint);
    const SettingValue value = entry.value(config);
    if (const std::string_view why = value_explanation(entry, value); !why.empty())
      paragraphs.emplace_back(on_off_label(value) + ": " + std::string(why), kHintTint);
  } else {
    paragraphs.emplace_back(std::string(kHelpLine), kHintTint);
  }
  // Both paragraphs share one running y, and the first line that would reach below last ends the
  // drawing. Long text is therefore cut off at the bottom of the panel, not made smaller.
  const float advance = l.u, last = l.y0 + l.h - 16 * l.s;
  float y = l.list_bottom + 4 * l.s;
  for (const auto& [text, tint] : paragraphs)
    for (const std::string& line : options_menu_wrap(p.atlas, text, p.text_scale(), l.w - 16 * l.s)) {
      if (y + advance > last) return;
      p.text(line, l.x0 + 8 * l.s, y, tint);
      y += advance;
    }
}

}  // namespace

OptionsMenu options_menu_new(std::span<const SettingEntry> entries) {
  OptionsMenu menu;
  // The defaults are kept as display texts of a default Config. draw_options_menu compares texts,
  // so a value that prints the same as its default counts as unchanged.
  menu.default_texts = options_menu_value_texts(entries, Config{});
  menu.locked.assign(entries.size(), 0);
  return menu;
}

void options_menu_reset_rows(OptionsMenu& menu, std::span<const SettingEntry> entries) {
  // The flags are a snapshot of the session's locks that nothing else here renews, so this has to
  // run again when those locks change.
  menu.locked = session_locked_flags(entries);
}

std::vector<OptionsMenuLine> options_menu_tab_lines(std::span<const SettingEntry> entries, uint32_t tab) {
  RUV_ASSERT(tab < kOptionsMenuTabs);
  const std::string_view label = to_string(static_cast<SettingsTab>(tab));
  std::vector<OptionsMenuLine> lines;
  const SettingEntry* previous = nullptr;
  for (size_t k = 0; k < entries.size(); ++k) {
    const SettingEntry& entry = entries[k];
    if (static_cast<uint32_t>(entry.tab) != tab) continue;
    // A heading is added whenever the section differs from that of the previous entry in this tab.
    // Entries of one section must therefore stand together, or their heading appears twice;
    // entries of other tabs in between do no harm.
    if (previous == nullptr || previous->section != entry.section) {
      const std::string_view heading = section_heading(entry.section);
      // Section titles are lower case and tab labels capitals: "audio" repeats the AUDIO tab.
      if (!same_ignoring_case(heading, label)) lines.push_back({std::nullopt, std::string(heading), 0});
    }
    // The y of 0 is a placeholder that options_menu_layout replaces for the lines it shows.
    lines.push_back({k, {}, 0});
    previous = &entry;
  }
  return lines;
}

OptionsMenuLayout options_menu_layout(float line_height, std::span<const SettingEntry> entries, uint32_t tab,
                                      uint32_t scroll, uint32_t width, uint32_t height) {
  RUV_ASSERT(tab < kOptionsMenuTabs);
  const float W = static_cast<float>(width), H = static_cast<float>(height);
  OptionsMenuLayout l;
  // The scale follows the tighter side of a 640 by 480 base and does not fall below 1. A 1280 by
  // 960 window gives 2, and so does 1920 by 960.
  l.s = present::at_least(std::min(W / 640, H / 480), 1);
  l.u = present::at_least(line_height, 8) * 2 * l.s;
  l.pitch = 1.25f * l.u;
  l.x0 = 0.14f * W;
  l.y0 = 0.15f * H;
  l.w = 0.72f * W;
  l.h = 0.64f * H;
  l.strip_bottom = l.y0 + 1.4f * l.u;
  l.tab_width = l.w / kOptionsMenuTabs;
  l.list_top = l.strip_bottom + 8 * l.s;
  // 0.79 of the height is the panel's lower edge (0.15 + 0.64); the 3.4u above it are kept for the
  // text at the bottom.
  l.list_bottom = 0.79f * H - 3.4f * l.u;
  // At least one row's height is kept even in a tiny window. With 1280 by 960 and a line height of
  // 10, u is 40, pitch 50, and the list runs from 216 to 622.4; the span is 390.4 and 7 rows fit.
  const float span = std::max(l.list_bottom - 8 * l.s - l.list_top, l.pitch);
  l.visible = std::max<uint32_t>(1, present::saturating_u32(std::floor(span / l.pitch)));
  l.value_x = 0.56f * W;
  l.value_width = 0.32f * W;

  std::vector<OptionsMenuLine> lines = options_menu_tab_lines(entries, tab);
  l.lines = static_cast<uint32_t>(lines.size());
  l.scrollbar = l.lines > l.visible;
  l.bar_x = l.x0 + l.w - 6 * l.s;
  l.bar_top = l.list_top;
  l.bar_width = 4 * l.s;
  l.bar_height = span - 8 * l.s;
  // A scroll left over from a longer tab or a smaller window is pulled back here: with 20 lines
  // and 7 visible, a scroll of 30 becomes 13. Callers should use l.scroll rather than the value
  // they passed in.
  const uint32_t last = l.lines > l.visible ? l.lines - l.visible : 0;
  l.scroll = std::min(scroll, last);
  for (uint32_t k = 0; k < l.visible && l.scroll + k < l.lines; ++k) {
    OptionsMenuLine line = std::move(lines[l.scroll + k]);
    line.y = l.list_top + static_cast<float>(k) * l.pitch;
    l.shown.push_back(std::move(line));
  }
  return l;
}

// Drawing and hit testing both ask this function, so a row shown greyed out is also one a click
// does not reach.
bool options_menu_changeable(const OptionsMenu& menu, std::span<const SettingEntry> entries, size_t index) {
  const SettingEntry& entry = entry_at(entries, index);
  return !std::holds_alternative<SettingKind::Info>(entry.kind.v) && !is_session_fixed_setting(entry.key) &&
         !locked_at(menu, index);
}

OptionsMenuHit options_menu_hit_test(const present::UiAtlas& atlas, std::span<const SettingEntry> entries,
                                     const OptionsMenu& menu, uint32_t width, uint32_t height, float x, float y) {
  const OptionsMenuLayout l = options_menu_layout(atlas.line_height, entries, menu.tab, menu.scroll, width, height);
  if (y >= l.y0 && y < l.strip_bottom)
    for (uint32_t k = 0; k < kOptionsMenuTabs; ++k) {
      const float left = l.x0 + static_cast<float>(k) * l.tab_width;
      if (x >= left && x < left + l.tab_width) return {OptionsMenuHitKind::tab, k};
    }
  // Tested before the rows because the bar stands inside the value column and would otherwise lose
  // its clicks to them. The band reaches 4s past the bar on both sides, making a 4s bar 12s wide
  // to the pointer.
  if (l.scrollbar && x >= l.bar_x - 4 * l.s && x < l.bar_x + l.bar_width + 4 * l.s && y >= l.bar_top &&
      y < l.bar_top + l.bar_height) {
    const float f = present::clamp_unit((y - l.bar_top) / l.bar_height);
    // The index returned here is a scroll position, not a row: with 30 lines and 10 visible, a
    // click halfway down gives 10.
    return {OptionsMenuHitKind::scrollbar, static_cast<size_t>(std::lround(f * static_cast<float>(l.lines - l.visible)))};
  }
  // Only the value column reacts. A click on a name, a heading or an unchangeable row falls
  // through to the empty hit.
  if (x >= l.value_x && x < l.value_x + l.value_width)
    for (const OptionsMenuLine& line : l.shown)
      if (line.entry && y >= line.y && y < line.y + l.pitch && options_menu_changeable(menu, entries, *line.entry))
        return {OptionsMenuHitKind::row, *line.entry};
  return {};
}

std::pair<bool, size_t> options_menu_activate_row(const present::UiAtlas& atlas, Config& config,
                                                  std::span<const SettingEntry> entries, OptionsMenu& menu,
                                                  uint32_t width, uint32_t height, float x, size_t index, bool press) {
  const SettingEntry& entry = entry_at(entries, index);
  const OptionsMenuLayout l = options_menu_layout(atlas.line_height, entries, menu.tab, menu.scroll, width, height);
  // A row that has been scrolled away or belongs to another tab is left unchanged, which also
  // covers a drag that outlasts its row's place on screen.
  if (!entry_shown(l, index)) return {false, index};
  bool changed = false;
  if (std::holds_alternative<SettingKind::Toggle>(entry.kind.v)) {
    // Toggles and choices answer only to the press itself; otherwise each pointer move of a held
    // button would switch them again.
    if (press) changed = setting_entry_set(entry, config, true);
  } else if (std::holds_alternative<SettingKind::Choice>(entry.kind.v)) {
    // The middle of the value column divides the two directions: the left half passes false, the
    // right half true.
    if (press) changed = setting_entry_set(entry, config, x >= l.value_x + l.value_width / 2);
  } else if (const auto* slider = std::get_if<SettingKind::Slider>(&entry.kind.v)) {
    RUV_ASSERT(slider->min <= slider->max && slider->step > 0);
    if (press) menu.drag = index;
    const float f = slider_fraction(l, x);
    // The value snaps to a multiple of step counted from zero. With range 0 to 2, step 0.25 and f
    // = 0.4, 0.8 / 0.25 = 3.2 rounds to 3 and gives 0.75. The half-step test below keeps rounding
    // noise from being reported as a change on every move of a drag.
    const float v = std::round((slider->min + (slider->max - slider->min) * f) / slider->step) * slider->step;
    // A pointer position that is no number (a window of no width) sets nothing.
    if (std::isfinite(v) && std::abs(v - slider->get(config)) >= slider->step / 2) {
      slider->set(config, v);
      changed = true;
    }
  } else if (const auto* stops = std::get_if<SettingKind::Stops>(&entry.kind.v)) {
    if (press) menu.drag = index;
    if (!stops->stops.empty()) {
      const float f = slider_fraction(l, x);
      // Picks the nearest stop by position: with five stops f = 0.6 gives 2.4, rounded to index 2.
      // The list must not be empty here, because size() - 1 would wrap.
      const auto at = static_cast<size_t>(std::lround(f * static_cast<float>(stops->stops.size() - 1)));
      const uint32_t v = stops->stops[at].value;
      if (v != stops->get(config)) {
        stops->set(config, v);
        changed = true;
      }
    }
  }
  return {changed, index};
}

void options_menu_scroll(const present::UiAtlas& atlas, std::span<const SettingEntry> entries, OptionsMenu& menu,
                         uint32_t width, uint32_t height, float steps) {
  const OptionsMenuLayout l = options_menu_layout(atlas.line_height, entries, menu.tab, menu.scroll, width, height);
  // Fine wheels deliver parts of a step, which are saved up: a remainder of 0.4 and a step of 0.7
  // make 1.1, so the list moves one line and 0.1 is kept. Truncation works towards zero, so
  // scrolling back adds up the same way.
  const float sum = menu.wheel_remainder + steps;
  if (!std::isfinite(sum)) {
    // The remainder is cleared because one infinite or undefined value kept in it would spoil
    // every later sum.
    menu.wheel_remainder = 0;
    menu.scroll = l.scroll;
    return;
  }
  const float whole = std::trunc(sum);
  menu.wheel_remainder = sum - whole;
  if (whole == 0) {
    // Even without a full step the stored scroll takes the limited value, so an outdated one does
    // not linger.
    menu.scroll = l.scroll;
    return;
  }
  const float last = static_cast<float>(l.lines > l.visible ? l.lines - l.visible : 0);
  // The sum is limited while still a float, so scrolling above the top gives 0 instead of wrapping
  // when converted to unsigned.
  menu.scroll = static_cast<uint32_t>(std::clamp(static_cast<float>(l.scroll) + whole, 0.0f, last));
}

std::vector<std::string> options_menu_wrap(const present::UiAtlas& atlas, std::string_view text, float scale,
                                           float max_width) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t at = 0; at < text.size();) {
    const size_t start = text.find_first_not_of(kWhiteSpace, at);
    if (start == std::string_view::npos) break;
    // For the last word the search finds nothing and returns npos, which min turns into the end of
    // the text.
    const size_t end = std::min(text.find_first_of(kWhiteSpace, start), text.size());
    const std::string_view word = text.substr(start, end - start);
    at = end;
    std::string longer = line.empty() ? std::string(word) : line + " " + std::string(word);
    // A line is ended only when it already holds a word, so a single word wider than max_width
    // gets a line to itself and is not split. Runs of white space, line breaks included, shrink to
    // one space.
    if (!line.empty() && present::text_advance(atlas, longer) * scale > max_width) {
      lines.push_back(std::move(line));
      line = std::string(word);
    } else {
      line = std::move(longer);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

void draw_options_menu(std::vector<render::UiQuad>& out, const present::UiAtlas& atlas, const Config& config,
                       std::span<const SettingEntry> entries, const OptionsMenu& menu, uint32_t width,
                       uint32_t height, float px, float py) {
  const OptionsMenuLayout l = options_menu_layout(atlas.line_height, entries, menu.tab, menu.scroll, width, height);
  const Painter p{out, atlas, l};
  // The panel goes in first, since quads are appended and the fills must come before the text that
  // lies on them.
  p.rect(l.x0, l.y0, l.w, l.h, kPanelTint);
  present::push_outline(out, l.x0, l.y0, l.x0 + l.w, l.y0 + l.h, l.s, kRuleTint);
  draw_tabs(p, menu, px, py);
  draw_scrollbar(p);

  const OptionsMenuLine* hovered = hovered_line(l, px, py);
  // Texts are made for the whole table, not just this tab, so that they can be indexed like
  // entries and default_texts.
  const std::vector<std::string> texts = options_menu_value_texts(entries, config);
  for (const OptionsMenuLine& line : l.shown) {
    const float middle = line.y + l.pitch / 2;
    if (!line.entry) {
      p.text_centred(line.heading, l.x0 + 8 * l.s, middle, kHeadingTint);
      continue;
    }
    const size_t index = *line.entry;
    const SettingEntry& entry = entries[index];
    // Comparing addresses works because hovered points into the same l.shown this loop walks. A
    // row that reaches below the list's end gets no hover fill, which keeps the fill out of the
    // text area.
    if (&line == hovered && line.y + l.pitch <= l.list_bottom) p.rect(l.x0, line.y, l.w, l.pitch, kHoverFill);
    const bool changeable = options_menu_changeable(menu, entries, index);
    const bool is_default = index < menu.default_texts.size() && menu.default_texts[index] == texts[index];
    // Being unchangeable outweighs the other two states: a fixed setting is grey even when it
    // differs from its default.
    const Tint value_tint = !changeable ? kDisabledTint : is_default ? kDefaultTint : kChangedTint;
    p.text_centred(entry.name, l.x0 + 22 * l.s, middle, changeable ? kNameTint : kDisabledTint);
    draw_control(p, entry, config, middle, texts[index], value_tint);
    if (entry.hot_key)
      p.text_centred(*entry.hot_key, l.x0 + l.w - 14 * l.s - p.advance(*entry.hot_key), middle, kHintTint);
  }
  p.rect(l.x0, l.list_bottom, l.w, l.s, kRuleTint);
  draw_bottom_text(p, config, entries, menu, hovered);
}

}  // namespace ruv::app
