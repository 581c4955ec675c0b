/*
 * Builds the quads of the status bar along the window's top: a leading sprite, boxes for castle,
 * balloons and wizard, then two hand slots at the right edge. push_box draws a box's background
 * and returns a grid of 128 by 44 units, in which push_bar and hud_goal_marker_quads place their
 * quads through edge_at, so that edges fall on whole pixels. The hand slots read the panel, or the
 * spellbook view when `vn2` is set. Quads are appended back to front, and transparency is applied
 * to the finished list.
 */
#include "present/status_bar.hpp"

#include <algorithm>
#include <cmath>

namespace ruv::present {
namespace {

constexpr Tint kBarRed = {0.85f, 0.15f, 0.12f, 1};
constexpr Tint kDarken = {0, 0, 0, 0.5f};

// Rounds to the nearest whole pixel with halves going down: 10.5 gives 10 and 10.6 gives 11. Bars
// that share a unit edge get the same pixel edge, so they neither overlap nor leave a gap.
float edge_at(float origin, float unit, float a) { return std::ceil(origin + a * unit - 0.5f); }

// A bar of fraction f in unit rows r0..r1 from unit 58, drawn when it is at least `least` units long.
void push_bar(std::vector<render::UiQuad>& out, const BoxUnits& box, float f, float r0, float r1, float least,
              const Tint& tint) {
  // A full bar is 64 units, from 58 to 122; fractions above 1 draw no further. With `least` at 2,
  // anything under 1/32 is left out.
  const float length = 64.0f * clamp_unit(f);
  // Written as a negation so that a NaN length is rejected as well.
  if (!(length >= least)) return;
  const float x0 = edge_at(box.left, box.unit_width, 58), x1 = edge_at(box.left, box.unit_width, 58 + length);
  const float y0 = edge_at(box.top, box.unit_height, r0), y1 = edge_at(box.top, box.unit_height, r1);
  out.push_back({{x0, y0, x1 - x0, y1 - y0}, {0, 0, 0, 0}, tint});
}

// The castle's, balloons' or wizard's box b: its background (the sprite's top-right corner over
// the whole box) and its unit grid.
BoxUnits push_box(std::vector<render::UiQuad>& out, const UiAtlas& atlas, float m, int b, uint32_t sprite,
                  float s) {
  // Boxes follow one another every 128 units, starting at `m`.
  const float box_x = (m + 128.0f * static_cast<float>(b)) * s;
  if (ui_sprite_usable(atlas, sprite)) {
    const float w = sprite_width(atlas, sprite), h = sprite_height(atlas, sprite);
    // At most 128 by 44 texels are taken: a sprite 140 wide loses its leftmost 12, and a smaller
    // one is stretched over the box.
    const float uw = std::min(w, 128.0f);
    const std::array<float, 4> uv = {static_cast<float>(atlas.sprites[sprite].x) + w - uw,
                                     static_cast<float>(atlas.sprites[sprite].y), uw, std::min(h, 44.0f)};
    out.push_back(corner_quad(box_x, 2.0f * s, (m + 128.0f * static_cast<float>(b) + 128.0f) * s, 46.0f * s, uv,
                              kOpaqueWhite));
  }
  // The unit size comes from the snapped edges, not from `s`, so 128 units span exactly the box's
  // pixels. The grid is returned even without a usable background, so the bars still appear.
  const float left = snap(box_x), top = snap(2.0f * s);
  return {left, top, (snap(box_x + 128.0f * s) - left) / 128.0f, (snap(46.0f * s) - top) / 44.0f};
}

// The common form of a hand's spell from either source; `spell` may be used as an index just when
// `held` is true.
struct HandSpell {
  bool held = false;
  uint8_t spell = 0;
};

}  // namespace

// Two marks of 2 by 2 units, directly above and below the mana bar's rows 26 to 36. An objective
// of 50 percent puts them at unit 58 + 32 = 90, and above 100 percent they stay at 122.
void hud_goal_marker_quads(const sim::SpellPanel& panel, bool blink_b, const Tint& bright,
                           std::vector<render::UiQuad>& out, const BoxUnits& box) {
  if (panel.objective_percent == 0 || !blink_b) return;
  const float a = 58.0f + 64.0f * std::min(static_cast<float>(panel.objective_percent) / 100.0f, 1.0f);
  const float x0 = edge_at(box.left, box.unit_width, a), x1 = edge_at(box.left, box.unit_width, a + 2.0f);
  for (const float row : {24.0f, 36.0f}) {
    const float y0 = edge_at(box.top, box.unit_height, row), y1 = edge_at(box.top, box.unit_height, row + 2.0f);
    out.push_back({{x0, y0, x1 - x0, y1 - y0}, {0, 0, 0, 0}, bright});
  }
}

std::vector<render::UiQuad> hud_status_bar_quads(const UiAtlas& atlas, const sim::SpellPanel& panel,
                                                 const sim::SeatStatus& status, const StatusBarFlags& flags,
                                                 const sim::SpellbookView* view,
                                                 const std::optional<MeterColours>& meter, float window_width,
                                                 float window_height) {
  const float s = hud_scale(window_width, window_height);
  const MeterColours colours = meter.value_or(MeterColours{});
  // Castle and wizard mana bars are shares of the world's mana; the minimum of 1 avoids dividing
  // by zero.
  const float total = static_cast<float>(std::max<uint32_t>(panel.world_mana, 1));
  std::vector<render::UiQuad> out;

  // Left edge of the boxes when sprite 40 is not usable; otherwise they start right after that
  // sprite and its 2-unit margin.
  float m = 126;
  if (ui_sprite_usable(atlas, 40)) {
    push_sprite(out, atlas, 40, 2.0f * s, 2.0f * s, s);
    m = sprite_width(atlas, 40) + 2.0f;
  }
  const auto icon = [&](uint64_t n, float unit_x) { push_sprite(out, atlas, n, (m + unit_x) * s, 2.0f * s, s); };

  // Castle.
  const bool castle = panel.has_castle != 0 && panel.castle_level > 0;
  // 54 is the background of an empty box, 55 alternates with 41 while an alert is on. The balloons
  // follow the same choice; the wizard's box has no empty case.
  const uint32_t castle_bg = !castle ? 54 : (status.castle_alert && flags.blink_a ? 55 : 41);
  const BoxUnits castle_box = push_box(out, atlas, m, 0, castle_bg, s);
  if (castle) {
    icon(43 + uint64_t{panel.castle_level}, 2);
    icon(42, 38);
    const float life_max = static_cast<float>(std::max(panel.castle_max_life, 1));
    push_bar(out, castle_box, static_cast<float>(panel.castle_life) / life_max, 8, 18, 2, kBarRed);
    const int32_t capacity = panel.castle_capacity, banked = panel.owned_mana;
    const float capacity_f = static_cast<float>(capacity) / total;
    // Once the banked mana fills the capacity, a single bar alternates between the two colours.
    // Otherwise the bright amount is laid over the dim capacity, so it must be pushed second.
    if (1 <= capacity && capacity <= banked) {
      push_bar(out, castle_box, capacity_f, 26, 36, 2, flags.blink_a ? colours.dim : colours.bright);
    } else {
      push_bar(out, castle_box, capacity_f, 26, 36, 2, colours.dim);
      push_bar(out, castle_box, static_cast<float>(banked) / total, 26, 36, 2, colours.bright);
    }
    hud_goal_marker_quads(panel, flags.blink_b, colours.bright, out, castle_box);
  }

  // Balloons.
  const size_t balloons = panel.balloons.size();
  const uint32_t balloon_bg = balloons == 0 ? 54 : (status.balloon_alert && flags.blink_a ? 55 : 41);
  const BoxUnits balloon_box = push_box(out, atlas, m, 1, balloon_bg, s);
  if (balloons != 0) {
    // Sprites 51, 52 and 53 stand for one, two, and three or more balloons.
    icon(50 + std::min<uint64_t>(balloons, 3), 130);
    icon(42, 166);
    for (size_t i = 0; i < std::min<size_t>(balloons, 3); ++i) {
      const sim::BalloonGauge& g = panel.balloons[i];
      // An absent balloon leaves its row empty instead of moving the others up; the second
      // balloon's life is at rows 12 to 14 whether or not the first is there.
      if (g.present != 1) continue;
      const float row = 2.0f * static_cast<float>(i);
      push_bar(out, balloon_box, g.life, 10 + row, 12 + row, 1, kBarRed);
      push_bar(out, balloon_box, g.mana, 28 + row, 30 + row, 1, colours.bright);
    }
  }

  // Wizard.
  const BoxUnits wizard_box = push_box(out, atlas, m, 2, status.player_alert && flags.blink_a ? 55 : 41, s);
  icon(43, 258);
  icon(42, 294);
  push_bar(out, wizard_box, static_cast<float>(status.life) / static_cast<float>(std::max(status.max_life, 1)), 8,
           18, 2, kBarRed);
  push_bar(out, wizard_box, static_cast<float>(panel.mana_capacity) / total, 26, 36, 2, colours.dim);
  push_bar(out, wizard_box, static_cast<float>(panel.mana) / total, 26, 36, 2, colours.bright);
  hud_goal_marker_quads(panel, flags.blink_b, colours.bright, out, wizard_box);

  // Hand slots.
  const auto mana = static_cast<uint32_t>(panel.mana);
  for (int hand = 0; hand < 2; ++hand) {
    // The slots start 130 and 66 units from the right edge, 64 apart.
    const float x = window_width - (hand == 0 ? 130.0f : 66.0f) * s;
    HandSpell f;
    if (flags.vn2) {
      // Without a view the byte is kNoHandSpell, which has to be 128 or more: the first half of
      // the next test must fail before the second reads the null view.
      const uint8_t byte = view == nullptr ? sim::kNoHandSpell : (hand == 0 ? view->hand0 : view->hand1);
      f = {byte < 128 && byte < view->spells.size(), byte};
    } else {
      const sim::OptByte& h = hand == 0 ? panel.hand0 : panel.hand1;
      f = {h.present != 0 && h.value < 24, h.value};
    }
    bool charged = false, flashing = false;
    // Also guards the view: a held spell implies that `view` is set in the vn2 case.
    if (f.held) {
      charged = flags.vn2 ? view->spells[f.spell].active : panel.charge[f.spell] > 0;
      flashing = flags.vn2 ? view->spells[f.spell].expiring : panel.ready[f.spell];
    }
    // On the off phase the whole slot is left out, its frame included.
    if (flashing && !flags.blink_a) continue;
    const uint32_t frame = charged ? 2 : 1;
    push_sprite(out, atlas, frame, x, 2.0f * s, s);
    if (!f.held) continue;

    uint32_t price = 0;
    bool darken = false;
    if (flags.vn2) {
      push_sprite(out, atlas, 123 + uint64_t{f.spell}, x, 2.0f * s, s);
      // Capped at 2 because it indexes castle_can_pay and picks one of the pip sprites 165 to 167.
      const uint8_t level = std::min<uint8_t>(view->current_level[f.spell], 2);
      const uint64_t pip = 165 + uint64_t{level};
      if (ui_sprite_usable(atlas, pip))
        push_sprite(out, atlas, pip, x + (60.0f - sprite_width(atlas, pip)) * s, 3.0f * s, s);
      price = static_cast<uint32_t>(view->spells[f.spell].price);
      // `dev_spells` lifts the darkening here but has no effect on the panel's castable test
      // below.
      darken = !flags.dev_spells && !view->spells[f.spell].castle_can_pay[level];
    } else {
      push_sprite(out, atlas, 6 + uint64_t{f.spell}, x, 2.0f * s, s);
      price = static_cast<uint32_t>(panel.cost[f.spell]);
      darken = !panel.castable[f.spell];
    }

    const uint32_t c = std::max<uint32_t>(price, 1);
    // Mana 1000 at price 300 gives 3 casts and 100 left over, a bar of 100 * 56 / 300 = 18 whole
    // units.
    const uint32_t casts = mana / c, rest = mana % c;
    const float bar_x = snap(x + 4.0f * s);
    const auto rest_units = static_cast<float>(uint64_t{rest} * 56 / c);
    // The width is the difference of two snapped edges, so the right end also falls where snapping
    // puts it.
    out.push_back({{bar_x, snap(38.0f * s), snap(x + 4.0f * s + rest_units * s) - bar_x, snap(42.0f * s) - snap(38.0f * s)},
                   {0, 0, 0, 0},
                   colours.dim});
    if (c <= mana) {
      const float side = at_least(s, 1.0f);
      for (uint32_t i = 0; i < std::min<uint32_t>(casts, 54); ++i) {
        const float mx = x + 4.0f * s + 2.0f * s * static_cast<float>(i / 2);
        const float my = 38.0f * s + 2.0f * s * static_cast<float>(i % 2);
        out.push_back(solid_quad(mx, my, mx + side, my + side, colours.bright));
      }
    }
    // Pushed last in the slot so that it covers icon, bar and marks; without a usable frame sprite
    // it takes 64 by 44 units.
    if (darken) {
      if (ui_sprite_usable(atlas, frame))
        out.push_back(solid_quad(x, 2.0f * s, x + sprite_width(atlas, frame) * s, 2.0f * s + sprite_height(atlas, frame) * s,
                                 kDarken));
      else
        out.push_back(solid_quad(x, 2.0f * s, x + 64.0f * s, 46.0f * s, kDarken));
    }
  }

  // Has to stay after all pushes to reach every quad. It multiplies the alpha already set, so the
  // darkening's 0.5 becomes 0.405.
  if (flags.transparency)
    for (render::UiQuad& q : out) q.tint[3] *= 0.81f;
  return out;
}

}  // namespace ruv::present
