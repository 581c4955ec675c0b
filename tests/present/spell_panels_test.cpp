#include "present/spell_panels.hpp"

#include <gtest/gtest.h>

#include "hud_fixtures.hpp"

namespace ruv::present {
namespace {

using render::UiQuad;
using namespace hud_test;
constexpr Tint kMeterDim = {0.55f, 0.55f, 0.55f, 1};
constexpr Tint kMeterBright = {0.95f, 0.95f, 0.95f, 1};
constexpr Tint kOutline = {0.9f, 0.85f, 0.5f, 0.9f};
constexpr Tint kShaded = {0, 0, 0, 0.5f};

// --- The map-screen spellbook ---------------------------------------------------------------------

// Sprite 3 the frame (4 x 4), icons 6..29 32 x 20, digits 30..39 6 x 8.
UiAtlas book_atlas() {
  UiAtlas a = with_sprites(UiAtlas{}, 60);
  for (uint32_t n = 6; n < 30; ++n) a.sprites[n].width = 32, a.sprites[n].height = 20;
  for (uint32_t n = 30; n < 40; ++n) a.sprites[n].width = 6, a.sprites[n].height = 8;
  return a;
}

SpellbookQuads book(const sim::SpellPanel& p, bool blink, float mx, float my, float w = 640, float h = 480,
                    const std::array<QuickKeyBinding, 10>& keys = {}) {
  return hud_spell_panel_quads(book_atlas(), p, keys, blink, w, h, mx, my);
}

TEST(PresentSpellbook, CellsOwnershipAndHover) {
  // Nothing owned: frames and silhouettes only; the pointer on cell 0 outlines it, no hover.
  sim::SpellPanel none;
  SpellbookQuads b = book(none, true, 390, 200);
  EXPECT_FALSE(b.hover);
  EXPECT_EQ(sprite_quads(b.quads, 3).size(), 24u);
  EXPECT_EQ(sprite_quads(b.quads, 3)[0].rect, (Rect{384, 194, 64, 37}));
  size_t masks = 0;
  for (const UiQuad& q : b.quads) masks += q.uv[2] < 0 ? 1 : 0;
  EXPECT_EQ(masks, 24u);
  EXPECT_EQ(solid_rects(b.quads, kOutline),
            (std::vector<Rect>{{384, 194, 64, 2}, {384, 229, 64, 2}, {384, 194, 2, 37}, {446, 194, 2, 37}}));
  EXPECT_TRUE(solid_rects(b.quads, kShaded).empty());
  EXPECT_EQ(b.quads.size(), 24u * 2 + 4);

  // 1280 x 720: s = 1.5, hung from the bottom-right corner; 346.5 snaps to 347.
  b = book(none, true, -1, -1, 1280, 720);
  EXPECT_EQ(sprite_quads(b.quads, 3)[0].rect, (Rect{896, 291, 96, 56}));

  // Cells are half-open: the pointer on cell 0's right edge is in cell 1 (slot 3), on its
  // bottom edge in cell 4 (slot 1).
  sim::SpellPanel all;
  all.owned.fill(true);
  all.castable.fill(true);
  struct Case {
    float mx, my;
    bool hover;
    uint8_t slot;
  };
  for (const Case& c : {Case{384, 194, true, 0}, Case{448, 194, true, 3}, Case{447.9f, 231, true, 1},
                        Case{640, 194, false, 0}, Case{383.9f, 194, false, 0}, Case{kNaN, 200, false, 0}}) {
    b = book(all, true, c.mx, c.my);
    EXPECT_EQ(b.hover, c.hover) << c.mx << "," << c.my;
    if (c.hover) {
      EXPECT_EQ(b.hovered, c.slot) << c.mx << "," << c.my;
    }
  }
}

TEST(PresentSpellbook, OwnedCellsDigitsShadeAndBlink) {
  sim::SpellPanel p;
  p.owned[3] = p.owned[16] = true;
  p.castable[3] = true;  // slot 16 owned but its castle falls short
  p.charge[3] = 0.5f;
  p.ready[16] = true;
  std::array<QuickKeyBinding, 10> keys{};
  keys[2] = {true, 3};
  keys[5] = {true, 3};  // the first key in order shows
  SpellbookQuads b = book(p, true, -1, -1, 640, 480, keys);
  // Slot 3 (cell 1) is charged: frame 4; its icon; digit of key 2 (sprite 32) in black.
  EXPECT_EQ(sprite_quads(b.quads, 4).at(0).rect, (Rect{448, 194, 64, 37}));
  EXPECT_EQ(sprite_quads(b.quads, 9).at(0).tint, kOpaqueWhite);
  EXPECT_EQ(sprite_quads(b.quads, 32).at(0).rect, (Rect{448, 194, 6, 8}));
  EXPECT_EQ(sprite_quads(b.quads, 32).at(0).tint, (Tint{0, 0, 0, 1}));
  EXPECT_TRUE(sprite_quads(b.quads, 35).empty());
  EXPECT_EQ(solid_rects(b.quads, kShaded), (std::vector<Rect>{{576, 194, 64, 37}}));  // slot 16, cell 3

  // Blink off: the flashing owned slot 16 vanishes but still reports its hover; no detail drawn.
  b = book(p, false, 600, 200);
  EXPECT_TRUE(b.hover);
  EXPECT_EQ(b.hovered, 16);
  EXPECT_TRUE(sprite_quads(b.quads, 22).empty());
  EXPECT_TRUE(solid_rects(b.quads, kMeterDim).empty());
  EXPECT_EQ(sprite_quads(b.quads, 3).size(), 22u);
}

TEST(PresentSpellbook, HoveredDetailMeter) {
  struct Case {
    const char* name;
    int32_t mana, cost;
    Rect bar;
    size_t marks;
  };
  const Case cases[] = {
      {"short of the cost: bar, no marks", 20, 30, {452, 230, 37, 4}, 0},
      {"13 casts and a remainder", 400, 30, {452, 230, 18, 4}, 13},
      {"54 casts at most", 10000, 30, {452, 230, 18, 4}, 54},
      {"cost 0 counts as 1", 40, 0, {452, 230, 0, 4}, 40},
  };
  for (const Case& c : cases) {
    sim::SpellPanel p;
    p.owned[3] = true;
    p.castable[3] = true;
    p.mana = c.mana;
    p.cost[3] = c.cost;
    const SpellbookQuads b = book(p, true, 450, 200);
    ASSERT_TRUE(b.hover) << c.name;
    EXPECT_EQ(sprite_quads(b.quads, 1).at(0).rect, (Rect{448, 194, 4, 4})) << c.name;
    EXPECT_EQ(sprite_quads(b.quads, 9).size(), 2u) << c.name;
    EXPECT_EQ(solid_rects(b.quads, kMeterDim), std::vector<Rect>{c.bar}) << c.name;
    const std::vector<Rect> marks = solid_rects(b.quads, kMeterBright);
    ASSERT_EQ(marks.size(), c.marks) << c.name;
    if (c.marks >= 3) {
      EXPECT_EQ(marks[0], (Rect{452, 230, 1, 1})) << c.name;
      EXPECT_EQ(marks[1], (Rect{452, 232, 1, 1})) << c.name;
      EXPECT_EQ(marks[2], (Rect{454, 230, 1, 1})) << c.name;
    }
  }
}

// --- The spell pane ---------------------------------------------------------------------------------

// Second-game cells 48 x 40 (sprite 89), side cap 8 wide (88), level cells 48 x 36 (163); slot
// cell (spell i, variant v) at x = 1000 + 4i + v, level cell (record r, variant v) at
// x = 2000 + 3r + v.
UiAtlas pane_atlas() {
  UiAtlas a = with_sprites(UiAtlas{}, 170);
  a.sprites[88].width = 8, a.sprites[88].height = 80;
  a.sprites[89].width = 48, a.sprites[89].height = 40;
  a.sprites[149].width = 10, a.sprites[149].height = 10;
  a.sprites[163].width = 48, a.sprites[163].height = 36;
  for (uint32_t i = 0; i < 26; ++i) {
    std::array<CellRect, 4> cells;
    for (uint32_t v = 0; v < 4; ++v) cells[v] = {1000.0f + static_cast<float>(4 * i + v), 0, 48, 40};
    a.slot_cells.push_back(cells);
  }
  for (uint32_t r = 0; r < 78; ++r) {
    std::array<CellRect, 3> cells;
    for (uint32_t v = 0; v < 3; ++v) cells[v] = {2000.0f + static_cast<float>(3 * r + v), 0, 48, 36};
    a.level_cells.push_back(cells);
  }
  return a;
}

SpellPaneLayout vn2_layout() {
  SpellPaneLayout l{{}, 13, 3, SpellPaneKind::SecondGame};
  for (uint8_t i = 0; i < 26; ++i) l.items.push_back(i);
  return l;
}

SpellPaneState vn2_state() {
  SpellPaneState st;
  st.spells.resize(26);
  st.mana = 1000;
  for (SpellPaneSpell& f : st.spells) {
    f.price = 30;
    f.level_prices = {30, 300, 3000};
    f.thresholds = {0, 100, 300};
  }
  SpellPaneSpell& zero = st.spells[0];
  zero.owned = zero.usable = true;
  zero.unlocked = {true, true, false};
  zero.level_reached = 1;
  zero.experience = 150;
  return st;
}

std::vector<UiQuad> quads_with_uv_x(const std::vector<UiQuad>& quads, float x) {
  std::vector<UiQuad> out;
  for (const UiQuad& q : quads)
    if (q.uv[0] == x) out.push_back(q);
  return out;
}

TEST(PresentSpellPane, SecondGameCellsMeterAndCaps) {
  // 1280 x 960: the first cell spans x 16..112, y 800..880; the caps 0..16 and 1264..1280.
  const SpellPaneQuads pane = hud_bottom_bar_quads(pane_atlas(), vn2_layout(), vn2_state(), 1280, 960, -1, -1, false, 0);
  EXPECT_FALSE(pane.hover.hover);
  EXPECT_EQ(quads_with_uv_x(pane.quads, 1000).at(0).rect, (Rect{16, 800, 96, 80}));  // spell 0 castable
  EXPECT_EQ(sprite_quads(pane.quads, 89).size(), 25u);  // not held: the empty cell
  EXPECT_EQ(sprite_quads(pane.quads, 89)[12].rect, (Rect{16, 880, 96, 80}));  // cell 13 opens row 2
  EXPECT_EQ(rects(sprite_quads(pane.quads, 88)), (std::vector<Rect>{{0, 800, 16, 160}, {1264, 800, 16, 160}}));
  EXPECT_TRUE(sprite_quads(pane.quads, 90).empty());

  struct Case {
    const char* name;
    uint32_t mana;
    size_t marks;
    float bar_width;
  };
  for (const Case& c : {Case{"1000 mana, price 30", 1000, 33, 24}, Case{"2000 mana: 36 marks at most", 2000, 36, 48}}) {
    SpellPaneState st = vn2_state();
    st.mana = c.mana;
    const SpellPaneQuads lit = hud_bottom_bar_quads(pane_atlas(), vn2_layout(), st, 1280, 960, 20, 850, false, 0);
    ASSERT_TRUE(lit.hover.hover) << c.name;
    EXPECT_EQ(lit.hover.cell, 0u) << c.name;
    EXPECT_EQ(quads_with_uv_x(lit.quads, 1001).size(), 1u) << c.name;  // highlighted variant
    // The remainder bar: 10 / 30 (or 20 / 30) of 36s.
    EXPECT_EQ(solid_rects(lit.quads, kMeterDim), (std::vector<Rect>{{28, 856, c.bar_width, 8}})) << c.name;
    EXPECT_EQ(solid_rects(lit.quads, kMeterBright).size(), c.marks) << c.name;
    EXPECT_EQ(sprite_quads(lit.quads, 90).at(0).rect, (Rect{16, 800, 96, 80})) << c.name;
  }
}

TEST(PresentSpellPane, SecondGameLevelPopup) {
  // Hovering held spell 0 in column 0 opens the popup at the frame's left edge: 144 units, three
  // cells from x 0 at 1280 x 960, y from 960 - 116 * 2 = 728.
  struct Case {
    const char* name;
    float mx, my;
    bool level_hover;
    uint8_t level;
  };
  const Case cases[] = {
      {"over the cells", 20, 850, false, 0},
      {"over level 1", 100, 740, true, 1},
      {"beyond the reached level", 200, 740, true, 1},
  };
  for (const Case& c : cases) {
    const SpellPaneQuads p = hud_bottom_bar_quads(pane_atlas(), vn2_layout(), vn2_state(), 1280, 960, c.mx, c.my,
                                                  true, 0);
    EXPECT_EQ(p.hover.level_hover, c.level_hover) << c.name;
    if (c.level_hover) {
      EXPECT_EQ(p.hover.level, c.level) << c.name;
    }
  }
  const SpellPaneQuads p = hud_bottom_bar_quads(pane_atlas(), vn2_layout(), vn2_state(), 1280, 960, 20, 850, false, 0);
  // Levels 0 and 1 unlocked and affordable (variant 0 of records 0 and 1), level 2 locked.
  EXPECT_EQ(quads_with_uv_x(p.quads, 2000).at(0).rect, (Rect{0, 728, 96, 72}));
  EXPECT_EQ(quads_with_uv_x(p.quads, 2003).at(0).rect, (Rect{96, 728, 96, 72}));
  EXPECT_EQ(sprite_quads(p.quads, 163).at(0).rect, (Rect{192, 728, 96, 72}));  // level 2 locked
  // Experience: level 0 full, level 1 half way from 100 to 300.
  const std::vector<Rect> black = solid_rects(p.quads, {0, 0, 0, 1});
  EXPECT_EQ(black, (std::vector<Rect>{{12, 784, 108, 4}, {108, 784, 108, 4}}));
  EXPECT_EQ(solid_rects(p.quads, {0.85f, 0.1f, 0.05f, 1}), (std::vector<Rect>{{12, 784, 108, 4}, {108, 784, 27, 4}}));
  EXPECT_EQ(rects(sprite_quads(p.quads, 164)), (std::vector<Rect>{{0, 728, 96, 72}}));  // the chosen level
}

TEST(PresentSpellPane, SecondGameMarkersFlashCampaignAndWidePopup) {
  SpellPaneState st = vn2_state();
  st.hand0 = {true, 0};
  st.hand1 = {true, 0};
  st.spells[2].campaign = true;
  st.spells[3].owned = true;  // held, level not unlocked
  SpellPaneQuads p = hud_bottom_bar_quads(pane_atlas(), vn2_layout(), st, 1280, 960, -1, -1, false, 0);
  // Both hands' markers on spell 0: 149 at the top-left, 150 flush right by 149's width.
  const Tint marker = {1, 1, 1, 0.75f};
  EXPECT_EQ(sprite_quads(p.quads, 149).at(0).rect, (Rect{16, 800, 20, 20}));
  EXPECT_EQ(sprite_quads(p.quads, 149).at(0).tint, marker);
  EXPECT_EQ(sprite_quads(p.quads, 150).at(0).rect, (Rect{92, 800, 8, 8}));
  EXPECT_EQ(quads_with_uv_x(p.quads, 1000 + 4 * 2 + 3).size(), 1u);  // campaign-marked, not held
  EXPECT_EQ(quads_with_uv_x(p.quads, 1000 + 4 * 3 + 2).size(), 1u);  // held, not castable

  // A held spell that flashes vanishes on odd ticks with its markers and meter.
  st.spells[0].flash = true;
  st.blink_a = false;
  p = hud_bottom_bar_quads(pane_atlas(), vn2_layout(), st, 1280, 960, 20, 850, false, 0);
  EXPECT_TRUE(quads_with_uv_x(p.quads, 1001).empty());
  EXPECT_TRUE(sprite_quads(p.quads, 149).empty());
  EXPECT_TRUE(solid_rects(p.quads, kMeterBright).empty());
  EXPECT_TRUE(p.hover.hover);

  // A popup wider than the 640-unit frame starts at its left edge, even from the last column.
  UiAtlas wide = pane_atlas();
  wide.sprites[163].width = 250;
  st = vn2_state();
  st.spells[12].owned = true;
  p = hud_bottom_bar_quads(wide, vn2_layout(), st, 640, 480, 600, 420, false, 0);
  ASSERT_EQ(p.hover.cell, 12u);
  EXPECT_EQ(quads_with_uv_x(p.quads, 2000 + 3 * 36 + 1).at(0).rect, (Rect{0, 364, 250, 36}));
  // Pressing on a held spell and releasing over level 0 of its popup selects that level.
  st = vn2_state();
  st.spells[0].chosen_level = 1;
  p = hud_bottom_bar_quads(pane_atlas(), vn2_layout(), st, 1280, 960, 10, 740, true, 0);
  EXPECT_TRUE(p.hover.level_hover);
  EXPECT_EQ(rects(sprite_quads(p.quads, 164)), (std::vector<Rect>{{0, 728, 96, 72}}));
  // Levels short of mana or not unlocked pick the other level images.
  st.mana = 100;
  st.spells[0].unlocked = {true, false, false};
  p = hud_bottom_bar_quads(pane_atlas(), vn2_layout(), st, 1280, 960, 20, 850, false, 0);
  EXPECT_EQ(quads_with_uv_x(p.quads, 2000).size(), 1u);
  EXPECT_EQ(quads_with_uv_x(p.quads, 2004).size(), 1u);
}

SpellPaneLayout vn1_layout() {
  return {std::vector<uint8_t>(kHudSpellOrder.begin(), kHudSpellOrder.end()), 12, 1, SpellPaneKind::FirstGame};
}

TEST(PresentSpellPane, FirstGameCellsHandMarksAndHighlight) {
  UiAtlas atlas = with_sprites(UiAtlas{}, 40);
  SpellPaneState st;
  st.spells.resize(24);
  st.mana = 100;
  // Nothing held: 24 frames and silhouettes, no hand marks.
  SpellPaneQuads p = hud_bottom_bar_quads(atlas, vn1_layout(), st, 640, 480, -1, -1, false, 0);
  EXPECT_EQ(sprite_quads(p.quads, 3).size(), 24u);
  EXPECT_EQ(sprite_quads(p.quads, 3)[0].rect, (Rect{8, 406, 52, 37}));
  ASSERT_EQ(p.quads.size(), 48u);
  EXPECT_EQ(p.quads[1].rect, (Rect{8, 406, 50, 34}));
  EXPECT_LT(p.quads[1].uv[2], 0);

  // Slot 0 (cell 0) held and queued for hand 1, slot 3 (cell 1) hand 0's current spell but its
  // castle falls short; the pointer on cell 0.
  st.spells[0] = {};
  st.spells[0].owned = st.spells[0].usable = true;
  st.spells[0].queue = 2;
  st.spells[0].price = 30;
  st.spells[3].owned = true;
  st.hand0 = {true, 3};
  p = hud_bottom_bar_quads(atlas, vn1_layout(), st, 640, 480, 9, 407, false, 0);
  ASSERT_TRUE(p.hover.hover);
  EXPECT_EQ(p.hover.cell, 0u);
  EXPECT_EQ(solid_rects(p.quads, {1, 1, 1, 0.25f}),
            (std::vector<Rect>{{54, 406, 6, 1}, {55, 407, 5, 1}, {56, 408, 4, 1}, {57, 409, 3, 1}, {58, 410, 2, 1},
                               {59, 411, 1, 1}}));
  const std::vector<Rect> current = solid_rects(p.quads, {1, 1, 1, 0.5f});
  ASSERT_EQ(current.size(), 6u);
  EXPECT_EQ(current[0], (Rect{60, 406, 6, 1}));
  EXPECT_EQ(current[5], (Rect{60, 411, 1, 1}));
  EXPECT_EQ(solid_rects(p.quads, kShaded), (std::vector<Rect>{{60, 406, 52, 37}}));
  EXPECT_EQ(solid_rects(p.quads, kOutline).size(), 4u);
  // The remainder of 100 mana at price 30 above the cell: 10 / 30 of 46 units.
  EXPECT_EQ(solid_rects(p.quads, kMeterDim), (std::vector<Rect>{{11, 401, 15, 2}}));
  EXPECT_FALSE(p.hover.level_hover);

  // Nothing laid out without a pane or columns.
  SpellPaneLayout none = vn1_layout();
  none.columns = 0;
  EXPECT_TRUE(hud_bottom_bar_quads(atlas, none, st, 640, 480, 9, 407, false, 0).quads.empty());
  none = vn1_layout();
  none.kind = SpellPaneKind::None;
  EXPECT_TRUE(hud_bottom_bar_quads(atlas, none, st, 640, 480, 9, 407, false, 0).quads.empty());
}

}  // namespace
}  // namespace ruv::present
