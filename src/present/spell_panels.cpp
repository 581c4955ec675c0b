/*
 * Builds the quads of two spell-selection surfaces and reports which cell the pointer is on. Both
 * lay out in units of a 640-wide frame multiplied by hud_scale, the spellbook measured from the
 * window's bottom-right corner and the pane from its bottom centre. The spellbook finds its hover
 * while drawing the cells, then adds the hovered cell's details on top. The pane settles hover and
 * selection first, because highlights and the popup depend on them, then appends cells, side
 * pieces and the level popup. Quads are appended back to front, so the order of the pushes
 * matters.
 */
#include "present/spell_panels.hpp"

#include <algorithm>
#include <cmath>

namespace ruv::present {
namespace {

constexpr Tint kFrameTint = {0.58f, 0.46f, 0.32f, 1};
constexpr Tint kSilhouetteTint = {0.05f, 0.04f, 0.03f, 0.74f};
// Half-opaque black laid over an icon that is already drawn, to mark a spell that is owned but
// cannot be used now.
constexpr Tint kShaded = {0, 0, 0, 0.5f};
constexpr Tint kOutline = {0.9f, 0.85f, 0.5f, 0.9f};
constexpr Tint kMeterDim = {0.55f, 0.55f, 0.55f, 1};
constexpr Tint kMeterBright = {0.95f, 0.95f, 0.95f, 1};

// The first quick key bound to `slot`.
std::optional<uint32_t> quick_key_of(const std::array<QuickKeyBinding, 10>& keys, uint8_t slot) {
  // Returns the array position, not the digit on the key: position 0 is key 1 and position 9 is
  // key 0. A spell bound twice yields the lower position.
  for (uint32_t k = 0; k < keys.size(); ++k)
    if (keys[k].bound && keys[k].spell == slot) return k;
  return std::nullopt;
}

// A UI sprite at natural size with its atlas rectangle's width negated: drawn as a dark mask.
void push_silhouette(std::vector<render::UiQuad>& out, const UiAtlas& atlas, uint64_t n, float x0, float y0,
                     float x1, float y1) {
  if (!ui_sprite_usable(atlas, n)) return;
  std::array<float, 4> uv = sprite_uv(atlas, n);
  uv[2] = -uv[2];
  out.push_back(corner_quad(x0, y0, x1, y1, uv, kSilhouetteTint));
}

std::array<float, 4> cell_uv(const CellRect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

SpellbookQuads hud_spell_panel_quads(const UiAtlas& atlas, const sim::SpellPanel& panel,
                                     const std::array<QuickKeyBinding, 10>& quick_keys, bool blink,
                                     float window_width, float window_height, float mx, float my) {
  const float s = hud_scale(window_width, window_height);
  const float cw = 64.0f * s, ch = 37.0f * s;
  // Top-left corner of cell j, measured back from the window's right and bottom edges. Cell 5 is
  // column 1, row 1, so it starts 640 - 448 = 192 units from the right and 480 - 231 = 249 units
  // from the bottom. Four columns of 64 units end flush with the right edge.
  const auto origin = [&](size_t j) {
    const auto c = static_cast<float>(j % 4), r = static_cast<float>(j / 4);
    return std::pair{window_width - (640.0f - (384.0f + 64.0f * c)) * s,
                     window_height - (480.0f - (194.0f + 37.0f * r)) * s};
  };
  // Key position k uses sprite 30 + k, tinted black; a slot with no key adds nothing.
  const auto push_digit = [&](std::vector<render::UiQuad>& out, uint8_t slot, float x, float y) {
    if (const std::optional<uint32_t> key = quick_key_of(quick_keys, slot))
      push_sprite(out, atlas, 30 + uint64_t{*key}, x, y, s, {0, 0, 0, 1});
  };

  SpellbookQuads result;
  std::vector<render::UiQuad>& out = result.quads;
  out.reserve(74);
  for (size_t j = 0; j < kHudSpellOrder.size(); ++j) {
    const uint8_t slot = kHudSpellOrder[j];
    const auto [x, y] = origin(j);
    const bool owned = panel.owned[slot];
    // Half-open bounds give a pointer on a shared edge to the cell on the right or below.
    const bool over = x <= mx && mx < x + cw && y <= my && my < y + ch;
    // Recorded before the blink test below, so the hover is still reported on frames where the
    // cell is not drawn.
    if (over && owned) {
      result.hover = true;
      result.hovered = slot;
    }
    // An owned spell that is ready blinks: its cell is left out whenever `blink` is off.
    if (owned && !blink && panel.ready[slot]) continue;

    // Frame 4 marks an owned spell with charge left; without a usable sprite 4 the cell falls back
    // to the ordinary frame 3.
    uint64_t frame = owned && panel.charge[slot] > 0 ? 4 : 3;
    if (!ui_sprite_usable(atlas, frame)) frame = 3;
    push_stretched(out, atlas, frame, x, y, x + cw, y + ch, kFrameTint);
    const uint64_t icon = 6 + uint64_t{slot};
    if (owned) {
      push_sprite(out, atlas, icon, x, y, s);
      push_digit(out, slot, x, y);
      // Comes after the icon and digit so that it darkens both.
      if (!panel.castable[slot]) out.push_back(solid_quad(x, y, x + cw, y + ch, kShaded));
    } else {
      if (ui_sprite_usable(atlas, icon))
        push_silhouette(out, atlas, icon, x, y, x + sprite_width(atlas, icon) * s, y + sprite_height(atlas, icon) * s);
      if (over) push_outline(out, x, y, x + cw, y + ch, 2.0f, kOutline);
    }
  }

  // The details wait until all cells are done because the meter runs from unit 36 to 40 while a
  // cell is 37 high, so the next row would cover its lower part.
  if (!result.hover) return result;
  const uint8_t h = result.hovered;
  // The same blink rule as in the loop, so the details vanish together with their cell.
  if (!blink && panel.ready[h]) return result;
  // `h` was taken from kHudSpellOrder, where each slot stands once, so the search always finds the
  // cell it came from.
  const size_t cell = static_cast<size_t>(std::find(kHudSpellOrder.begin(), kHudSpellOrder.end(), h) -
                                          kHudSpellOrder.begin());
  const auto [x, y] = origin(cell);
  push_sprite(out, atlas, panel.charge[h] > 0 ? 2 : 1, x, y, s);
  push_sprite(out, atlas, 6 + uint64_t{h}, x, y, s);
  const auto mana = static_cast<uint32_t>(panel.mana);
  // A cost of zero or less than one counts as 1, which keeps the divisions below defined.
  const uint32_t c = std::max<uint32_t>(static_cast<uint32_t>(panel.cost[h]), 1);
  // Mana 250 at cost 100 gives 2 casts and 50 left over; the bar is then 50 * 56 / 100 = 28 units
  // long. The product is taken in 64 bits so it cannot overflow.
  const uint32_t casts = mana / c, rest = mana % c;
  const float bar_x = x + 4.0f * s, bar_y = y + 36.0f * s;
  out.push_back(solid_quad(bar_x, bar_y, bar_x + static_cast<float>(uint64_t{rest} * 56 / c) * s, bar_y + 4.0f * s,
                           kMeterDim));
  if (c <= mana) {
    const float side = at_least(s, 1.0f);
    // One mark per affordable cast, filled in columns of two: mark 5 lies in column 2, row 1. The
    // cap of 54 makes 27 columns, 54 units at most.
    for (uint32_t i = 0; i < std::min<uint32_t>(casts, 54); ++i) {
      const float px = x + 4.0f * s + 2.0f * s * static_cast<float>(i / 2);
      const float py = y + 36.0f * s + 2.0f * s * static_cast<float>(i % 2);
      out.push_back(solid_quad(px, py, px + side, py + side, kMeterBright));
    }
  }
  // Drawn again because the hovered frame and icon were just laid over the first digit.
  push_digit(out, h, x, y);
  return result;
}

SpellPaneQuads hud_bottom_bar_quads(const UiAtlas& atlas, const SpellPaneLayout& layout, const SpellPaneState& state,
                                    float window_width, float window_height, float mx, float my, bool pressed,
                                    uint32_t pressed_cell) {
  SpellPaneQuads result;
  // With zero columns, the modulo and division in cell_x and cell_y would be undefined.
  if (layout.kind == SpellPaneKind::None || layout.columns == 0) return result;
  const bool second = layout.kind == SpellPaneKind::SecondGame;
  const float s = hud_scale(window_width, window_height);
  const size_t sprites = atlas.sprites.size();

  // Cell size, left margin, and popup level size, in units. Twelve columns of 52 with a margin of
  // 8 on both sides make 640.
  float cw = 52, ch = 37, xo = 8, lw = 52, lh = 36;
  if (second) {
    // Defaults for the second game; each is replaced by the size of its own sprite when the atlas
    // has it, so layout and hit tests follow the art.
    cw = 48, ch = 40, lw = 48, lh = 36;
    if (sprites >= 90 && ui_sprite_usable(atlas, 89)) cw = sprite_width(atlas, 89), ch = sprite_height(atlas, 89);
    if (sprites >= 89 && ui_sprite_usable(atlas, 88)) xo = sprite_width(atlas, 88);
    if (sprites >= 164 && ui_sprite_usable(atlas, 163)) lw = sprite_width(atlas, 163), lh = sprite_height(atlas, 163);
  }
  const auto columns = static_cast<float>(layout.columns);
  const auto cell_x = [&](size_t k) {
    return window_width / 2.0f + (static_cast<float>(k % layout.columns) * cw + xo - 320.0f) * s;
  };
  // The first row starts two cell heights above the window's bottom and the second one height
  // above it: 74 and 37 units for 37-unit cells.
  const auto cell_y = [&](size_t k) {
    return window_height - (2.0f * ch - static_cast<float>(k / layout.columns) * ch) * s;
  };
  const size_t count = layout.items.size();
  // Null when the layout names a spell that the state does not hold; callers must check. The
  // pointer refers into `state.spells`.
  const auto spell_of = [&](size_t k) -> const SpellPaneSpell* {
    const uint8_t f = layout.items[k];
    return f < state.spells.size() ? &state.spells[f] : nullptr;
  };

  // Tests every cell before anything is drawn, including those that are skipped later because
  // their spell is absent or blinking.
  SpellPaneHover& hover = result.hover;
  for (size_t k = 0; k < count; ++k) {
    const float x = cell_x(k), y = cell_y(k);
    if (x <= mx && mx < x + cw * s && y <= my && my < y + ch * s) {
      hover.hover = true;
      hover.cell = static_cast<uint32_t>(k);
    }
  }
  // An out-of-range pressed cell counts as no press, which keeps later reads of `layout.items` in
  // bounds.
  const bool press = pressed && pressed_cell < count;
  std::optional<size_t> selected;
  bool popup = false;
  // A held press outranks the hover, so the popup stays with the pressed cell while the pointer
  // moves up onto its levels. Hover alone opens it just for an owned spell in a layout with
  // several levels.
  if (press) {
    selected = pressed_cell;
    popup = true;
  } else if (hover.hover) {
    selected = hover.cell;
    const SpellPaneSpell* f = spell_of(hover.cell);
    popup = layout.levels > 1 && f != nullptr && f->owned;
  }
  // During a press, both the pressed cell and a different cell under the pointer light up.
  const auto highlighted = [&](size_t k) { return (press && k == pressed_cell) || (hover.hover && k == hover.cell); };

  std::vector<render::UiQuad>& out = result.quads;
  const uint32_t mana = state.mana;
  for (size_t k = 0; k < count; ++k) {
    const SpellPaneSpell* spell = spell_of(k);
    // Skipping leaves a gap, not a shift, because positions come from k.
    if (spell == nullptr) continue;
    const uint8_t f = layout.items[k];
    const bool owned = spell->owned, usable = owned && spell->usable, lit = highlighted(k);
    if (owned && spell->flash && !state.blink_a) continue;
    const float x = cell_x(k), y = cell_y(k), x1 = x + cw * s, y1 = y + ch * s;
    // A hand's mark shows when the spell is queued for that hand or is already its current one.
    const bool left_mark = spell->queue == 1 || (state.hand0.current && state.hand0.spell == f);
    const bool right_mark = spell->queue == 2 || (state.hand1.current && state.hand1.spell == f);
    const uint32_t c = std::max<uint32_t>(spell->price, 1);
    const uint32_t casts = mana / c, rest = mana % c;

    if (second) {
      const bool has_cells = f < atlas.slot_cells.size();
      if (owned) {
        // The composed cells are, in order: usable, usable and highlighted, owned but not usable,
        // and campaign-marked.
        if (has_cells) out.push_back(corner_quad(x, y, x1, y1, cell_uv(atlas.slot_cells[f][usable ? (lit ? 1 : 0) : 2]),
                                                 kOpaqueWhite));
        if (lit && usable) {
          const float bx = x + 6.0f * s, by = y + 28.0f * s;
          // Unlike the spellbook's bar this is not rounded to whole units: 50 left of a price of
          // 100 fills 18 of the 36 units.
          out.push_back(solid_quad(bx, by, bx + static_cast<float>(rest) / static_cast<float>(c) * 36.0f * s,
                                   by + 4.0f * s, kMeterDim));
          // Thirty-six marks in columns of two cover 36 units, the same width as the bar beneath
          // them.
          for (uint32_t i = 0; i < std::min<uint32_t>(casts, 36); ++i) {
            const float px = x + 6.0f * s + 2.0f * s * static_cast<float>(i / 2);
            const float py = y + 28.0f * s + 2.0f * s * static_cast<float>(i % 2);
            out.push_back(solid_quad(px, py, px + 2.0f * s, py + 2.0f * s, kMeterBright));
          }
        }
      } else if (spell->campaign && has_cells) {
        // A campaign's mark needs the composed cells; without them the spell shows as not held.
        out.push_back(corner_quad(x, y, x1, y1, cell_uv(atlas.slot_cells[f][3]), kOpaqueWhite));
      } else {
        push_stretched(out, atlas, 89, x, y, x1, y1);
      }
      if (sprites >= 150) {
        const Tint marker = {1, 1, 1, 0.75f};
        if (left_mark) push_sprite(out, atlas, 149, x, y, s, marker);
        const float w149 = ui_sprite_usable(atlas, 149) ? sprite_width(atlas, 149) : 14.0f;
        if (right_mark) push_sprite(out, atlas, 150, x + (cw - w149) * s, y, s, marker);
      }
      // Second-game cells are complete here; everything below in the loop draws the first game's
      // look.
      continue;
    }

    if (sprites > 3) push_stretched(out, atlas, 3, x, y, x1, y1, kFrameTint);
    const uint64_t icon = 6 + uint64_t{f};
    // The icon leaves a strip free at the right and bottom: in a 52 by 37 cell it covers 50.375 by
    // 34 units.
    const float ix1 = x + 0.96875f * cw * s, iy1 = y + 34.0f / 37.0f * ch * s;
    if (owned) {
      push_stretched(out, atlas, icon, x, y, ix1, iy1);
      if (!usable) out.push_back(solid_quad(x, y, x1, y1, kShaded));
    } else {
      push_silhouette(out, atlas, icon, x, y, ix1, iy1);
    }
    // A corner triangle built of six strips one unit high, shrinking from 6 units to 1. It is
    // twice as opaque for a hand's current spell as for one that is only queued.
    const auto staircase = [&](bool current, bool right) {
      const Tint tint = {1, 1, 1, current ? 0.5f : 0.25f};
      for (int row = 0; row < 6; ++row) {
        const auto r = static_cast<float>(row);
        const float top = y + r * s;
        if (right)
          out.push_back(solid_quad(x + cw * s - 6.0f * s + r * s, top, x1, top + s, tint));
        else
          out.push_back(solid_quad(x, top, x + (6.0f - r) * s, top + s, tint));
      }
    };
    if (left_mark) staircase(state.hand0.current && state.hand0.spell == f, false);
    if (right_mark) staircase(state.hand1.current && state.hand1.spell == f, true);
    if (lit) {
      push_outline(out, x, y, x1, y1, 2.0f, kOutline);
      if (usable) {
        const float bx = x + 3.0f * s, by = y - 5.0f * s;
        out.push_back(solid_quad(bx, by, bx + static_cast<float>(rest) / static_cast<float>(c) * (cw - 6.0f) * s,
                                 by + 2.0f * s, kMeterDim));
      }
    }
  }

  if (second) {
    // The same sprite closes both ends of the pane, stretched over the two rows; the right one
    // starts where the last column ends.
    if (sprites >= 89) {
      const float top = window_height - 2.0f * ch * s;
      const float left = window_width / 2.0f - 320.0f * s;
      const float right = window_width / 2.0f + (columns * cw + xo - 320.0f) * s;
      push_stretched(out, atlas, 88, left, top, left + xo * s, top + 2.0f * ch * s);
      push_stretched(out, atlas, 88, right, top, right + xo * s, top + 2.0f * ch * s);
    }
    // Placed after the cell loop so that no neighbouring cell covers the selection frame.
    if (selected && sprites > 90) {
      const float x = cell_x(*selected), y = cell_y(*selected);
      push_stretched(out, atlas, 90, x, y, x + cw * s, y + ch * s);
    }
  }
  if (!popup) return result;

  const SpellPaneSpell* spell = spell_of(*selected);
  if (spell == nullptr) return result;
  const uint8_t f = layout.items[*selected];
  const uint32_t n = layout.levels;
  // Clamped to the last level of the layout, as level_reached comes from the state and may exceed
  // it.
  const uint32_t reached = std::min<uint32_t>(spell->level_reached, n - 1);
  const auto levels = static_cast<float>(n);
  // The popup is centred on this column, then clamped. With cells and levels 48 wide, a margin of
  // 8 and three levels, column 0 gives -40, raised to 0, and column 12 gives 536, lowered to 496.
  const float c_sel = static_cast<float>(*selected % layout.columns);
  // The popup's left edge stays on the 640-unit frame; a popup wider than the frame starts at 0.
  const float px = std::max(0.0f, std::min(cw / 2.0f + xo + c_sel * cw - levels * lw / 2.0f, 640.0f - levels * lw));
  const float top = window_height - (2.0f * ch + lh) * s;
  if (top <= my && my < top + lh * s) {
    // Floor rather than truncation: a pointer just left of the popup gives -1 and is rejected,
    // where a cast would have made it level 0.
    const float column = std::floor((mx - (window_width / 2.0f + (px - 320.0f) * s)) / at_least(lw * s, 1.0f));
    if (column >= 0 && column < levels) {
      hover.level_hover = true;
      // Pointing at a level not yet reached reports the highest one reached.
      hover.level = static_cast<uint8_t>(std::min<uint32_t>(static_cast<uint32_t>(column), reached));
    }
  }
  // While the press is held, the level under the pointer is framed as the choice; otherwise the
  // stored choice is, limited to what was reached.
  const uint32_t chosen = press && hover.level_hover ? hover.level : std::min<uint32_t>(spell->chosen_level, reached);
  for (uint32_t k = 0; k < n; ++k) {
    const float x = window_width / 2.0f + (px + static_cast<float>(k) * lw - 320.0f) * s;
    const float x1 = x + lw * s, y1 = top + lh * s;
    if (k > reached) {
      if (sprites > 163) push_stretched(out, atlas, 163, x, top, x1, y1);
      continue;
    }
    // The per-level arrays hold three entries, so higher levels reuse the last.
    const size_t at = std::min<uint32_t>(k, 2);
    // Level cells lie three in a row per spell: spell 5, level 1 is record 16.
    const size_t record = 3 * size_t{f} + at;
    if (record < atlas.level_cells.size()) {
      // Variant 1 is a locked level, 0 one the mana can pay for, 2 an unlocked one that is too
      // dear.
      const size_t variant = !spell->unlocked[at] ? 1 : (mana >= spell->level_prices[at] ? 0 : 2);
      out.push_back(corner_quad(x, top, x1, y1, cell_uv(atlas.level_cells[record][variant]), kOpaqueWhite));
    }
    if (k == chosen && sprites > 164) push_stretched(out, atlas, 164, x, top, x1, y1);
    // Every second-game spell carries experience and thresholds, so each level below the last has
    // its bar; the fill needs rising thresholds.
    if (k + 1 < n) {
      const float bx = x + 6.0f * s, by = top + 28.0f * s;
      out.push_back(solid_quad(bx, by, bx + 54.0f * s, by + 2.0f * s, {0, 0, 0, 1}));
      // Held in 64 bits so that subtracting two 32-bit thresholds cannot overflow.
      const int64_t from = spell->thresholds[at], to = spell->thresholds[std::min<uint32_t>(k + 1, 2)];
      float v = 1;
      // Levels below the reached one keep a full bar. For the reached one, experience 150 between
      // thresholds 100 and 300 fills 50 / 200, a quarter.
      if (k == reached)
        v = clamp_unit(static_cast<float>(int64_t{spell->experience} - from) / static_cast<float>(to - from));
      // Also discards the quotient above when both thresholds are equal and the division had a
      // zero divisor.
      if (from < to && v > 0)
        out.push_back(solid_quad(bx, by, bx + v * 54.0f * s, by + 2.0f * s, {0.85f, 0.1f, 0.05f, 1}));
    }
  }
  return result;
}

}  // namespace ruv::present
