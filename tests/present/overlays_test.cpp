#include <gtest/gtest.h>

#include "hud_fixtures.hpp"
#include "present/flight_overlays.hpp"
#include "present/wizard_table.hpp"

namespace ruv::present {
namespace {

using render::UiQuad;
using namespace hud_test;

// --- Wizard table -----------------------------------------------------------------------------------

WizardTableRow wizard(const char* name, Tint bright, Tint dim, uint32_t mana) {
  WizardTableRow row;
  row.name = name;
  row.bright = bright;
  row.dim = dim;
  row.mana = mana;
  return row;
}

constexpr Tint kBright1 = {0.9f, 0.1f, 0.1f, 1}, kDim1 = {0.5f, 0.1f, 0.1f, 1};
constexpr Tint kBright4 = {0.1f, 0.9f, 0.1f, 1}, kDim4 = {0.1f, 0.5f, 0.1f, 1};
constexpr Tint kBacking = {0.1f, 0.09f, 0.08f, 0.92f};

// The texts drawn in one tint, as the glyph quads' atlas x divided by 8 (the character code + 1).
std::string text_in(const std::vector<UiQuad>& quads, const Tint& tint) {
  std::string out;
  for (const UiQuad& q : quads)
    if (!solid(q) && q.tint == tint) out.push_back(static_cast<char>(q.uv[0] / 8 - 1));
  return out;
}

TEST(PresentWizardTable, TwoWizardsCentredWithKills) {
  std::array<std::optional<WizardTableRow>, 8> rows;
  rows[1] = wizard("AB", kBright1, kDim1, 1500);
  rows[4] = wizard("C", kBright4, kDim4, 7);
  rows[4]->kills[1] = 3;
  rows[1]->kills[4] = 1234;
  const UiAtlas atlas = font_atlas();
  const std::vector<UiQuad> q = hud_wizard_table_quads(atlas, rows, false, 640, 480);
  // 104 + 2 x 36 = 176 units wide: X0 = 232, Y0 = 202; number cells from 336.
  const std::vector<Rect> backing = solid_rects(q, kBacking);
  EXPECT_EQ(backing, (std::vector<Rect>{{232, 202, 104, 38}, {336, 202, 36, 38}, {372, 202, 36, 38},
                                        {232, 240, 104, 38}, {336, 240, 36, 38}, {372, 240, 36, 38}}));
  // Own cells black: row 1's column 1 and row 4's column 2.
  EXPECT_EQ(solid_rects(q, {0, 0, 0, 1}), (std::vector<Rect>{{340, 206, 28, 30}, {376, 244, 28, 30}}));
  // Name panels in the row's bright colour, then each other wizard's cell in that wizard's.
  EXPECT_EQ(solid_rects(q, kBright1), (std::vector<Rect>{{236, 206, 96, 30}, {340, 244, 28, 30}}));
  EXPECT_EQ(solid_rects(q, kBright4), (std::vector<Rect>{{376, 206, 28, 30}, {236, 244, 96, 30}}));
  // Texts: row 1's name and mana in its dim colour, and wizard 4's kill count of wizard 1 (003)
  // in wizard 1's; row 1 killed wizard 4 1234 times, all digits shown.
  EXPECT_EQ(text_in(q, kDim1), "AB1500003");
  EXPECT_EQ(text_in(q, kDim4), "1234C7");
  EXPECT_EQ(sprite_quads(q, 85).size(), 0u);

  // Rows missing close up; none present gives nothing.
  rows[1].reset();
  EXPECT_EQ(solid_rects(hud_wizard_table_quads(atlas, rows, false, 640, 480), kBacking).front(),
            (Rect{250, 221, 104, 38}));
  EXPECT_TRUE(hud_wizard_table_quads(atlas, {}, false, 640, 480).empty());
}

TEST(PresentWizardTable, SecondGameCentringAndCellSprites) {
  std::array<std::optional<WizardTableRow>, 8> rows;
  for (size_t w : {0, 2, 5}) rows[w] = wizard("A", kBright1, kDim1, 0);
  // vn2 with default cells: left edge (640 - (3 x 36 + 36)) / 2 = 248.
  std::vector<UiQuad> q = hud_wizard_table_quads(font_atlas(), rows, true, 640, 480);
  EXPECT_EQ(solid_rects(q, kBacking).front(), (Rect{248, 183, 104, 38}));
  // Sprites 85 (name cell 90 x 30) and 86 (number cell 30 x 30) set the sizes and are stretched.
  UiAtlas cells = with_sprites(font_atlas(), 87);
  cells.sprites[85] = {1, 85, 170, 90, 30};
  cells.sprites[86] = {1, 86, 172, 30, 30};
  q = hud_wizard_table_quads(cells, rows, false, 1280, 960);
  EXPECT_TRUE(solid_rects(q, kBacking).empty());
  // (1280 - (3 x 30 + 90) x 2) / 2 = 460, (960 - 3 x 30 x 2) / 2 = 390.
  EXPECT_EQ(sprite_quads(q, 85).front().rect, (Rect{460, 390, 180, 60}));
  EXPECT_EQ(sprite_quads(q, 86).front().rect, (Rect{640, 390, 60, 60}));
  // With 86 sprites, 86 is not counted: default number cells beside sprite-85 name cells.
  cells.sprites.pop_back();
  q = hud_wizard_table_quads(cells, rows, false, 640, 480);
  EXPECT_EQ(solid_rects(q, kBacking).front(), (Rect{221 + 90, 195, 36, 38}));
}

TEST(PresentWizardTable, ColourIndicesByGameAndVariant) {
  EXPECT_EQ(wizard_colour_indices(sim::GameId::vn1uf, 2)[0], 183);
  EXPECT_EQ(wizard_colour_indices(sim::GameId::vn1, 0)[13], 57);
  EXPECT_EQ(wizard_colour_indices(sim::GameId::vn2, 0)[12], 118);
  const std::array<uint8_t, 16> one = wizard_colour_indices(sim::GameId::vn2, 1);
  const std::array<uint8_t, 16> two = wizard_colour_indices(sim::GameId::vn2, 2);
  EXPECT_EQ((std::array<uint8_t, 2>{one[0], one[1]}), (std::array<uint8_t, 2>{164, 170}));
  EXPECT_EQ((std::array<uint8_t, 2>{two[0], two[1]}), (std::array<uint8_t, 2>{224, 88}));
  EXPECT_EQ(one[15], 207);
  EXPECT_EQ(two[15], 207);
}

// --- Flight overlays -----------------------------------------------------------------------------

TEST(PresentFlightOverlays, GraceStripAndFlashes) {
  struct Case {
    const char* name;
    float w, h;
    int16_t grace;
    uint8_t damage, world_kind, world_strength, state;
    bool meter;
    std::vector<UiQuad> want;
  };
  const Tint strip = {1, 1, 1, 0.8f};
  const Case cases[] = {
      {"full grace at 640 x 480", 640, 480, 100, 0, 0, 0, 0, true, {{{240, 451, 160, 2}, {}, strip}}},
      {"1280 x 960", 1280, 960, 250, 0, 0, 0, 0, true, {{{480, 902, 320, 4}, {}, strip}}},
      {"half grace", 640, 480, 50, 0, 0, 0, 0, true, {{{240, 451, 80, 2}, {}, strip}}},
      {"meter off", 640, 480, 100, 0, 0, 0, 0, false, {}},
      {"damage 13 and a world flash",
       640,
       480,
       0,
       13,
       3,
       4,
       0,
       true,
       {{{0, 0, 640, 480}, {}, {0.8f, 0.05f, 0.05f, 0.08f * 13}}, {{0, 0, 640, 480}, {}, {0.55f, 0.12f, 0.95f, 0.09f * 4}}}},
      {"another world flash kind", 640, 480, 0, 0, 2, 4, 0, true, {}},
      {"dying: nothing", 640, 480, 100, 13, 3, 4, 1, true, {}},
  };
  for (const Case& c : cases) {
    sim::SeatStatus st;
    st.grace = c.grace;
    st.countdown = c.damage;
    st.alert_kind = c.world_kind;
    st.alert_ticks = c.world_strength;
    st.state = c.state;
    const std::vector<UiQuad> q = hud_screen_flash_quads(st, c.w, c.h, c.meter);
    ASSERT_EQ(q.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < q.size(); ++i) {
      EXPECT_EQ(q[i].rect, c.want[i].rect) << c.name;
      EXPECT_EQ(q[i].tint, c.want[i].tint) << c.name;
    }
  }
  sim::SeatStatus damage;
  damage.countdown = 13;
  EXPECT_GT(hud_screen_flash_quads(damage, 640, 480, true).at(0).tint[3], 1.0f);
}

TEST(PresentFlightOverlays, PauseSignAimMarkersAndPointer) {
  const Tint pale = {0.95f, 0.95f, 0.95f, 0.95f};
  for (const auto& [w, h, want] :
       {std::tuple{640.0f, 480.0f, std::vector<Rect>{{132, 50, 4, 14}, {140, 50, 4, 14}}},
        std::tuple{320.0f, 240.0f, std::vector<Rect>{{132, 50, 4, 14}, {140, 50, 4, 14}}},
        std::tuple{1280.0f, 960.0f, std::vector<Rect>{{264, 100, 8, 28}, {280, 100, 8, 28}}}}) {
    const std::vector<UiQuad> q = hud_pause_icon_quads(w, h);
    EXPECT_EQ(rects(q), want) << w;
    EXPECT_EQ(q[0].tint, pale);
  }

  // Crosshair and hand 0's lock: crosses of four quads; hand 1's: 14 white and 14 red squares.
  std::vector<UiQuad> q;
  hud_aim_marker_quads(q, 640, 480, {1, 100, 100}, {1, 200, 100}, {1, 300, 100}, 1);
  ASSERT_EQ(q.size(), 4u + 4 + 28);
  EXPECT_EQ(rects({q.begin(), q.begin() + 4}),
            (std::vector<Rect>{{92, 98, 16, 4}, {98, 92, 4, 16}, {93, 99, 14, 2}, {99, 93, 2, 14}}));
  EXPECT_EQ(q[2].tint, (Tint{0, 0, 0, 1}));
  EXPECT_EQ(q[6].tint, (Tint{1, 0.02f, 0.02f, 1}));
  EXPECT_EQ(q[8].rect, (Rect{292, 92, 4, 4}));    // m = -6, down the diagonal
  EXPECT_EQ(q[9].rect, (Rect{292, 104, 4, 4}));   // m = -6, up the other
  EXPECT_EQ(q[22].rect, (Rect{293, 93, 2, 2}));
  EXPECT_EQ(q[22].tint, q[6].tint);
  // Half scale: the markers shrink with s; NaN pulse is the dimmest red; absent points draw nothing.
  q.clear();
  hud_aim_marker_quads(q, 320, 240, {0, 0, 0}, {1, 50, 50}, {2, 0, 0}, kNaN);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[0].rect, (Rect{46, 49, 8, 2}));
  EXPECT_EQ(q[2].tint, (Tint{0.3f, 0.02f, 0.02f, 1}));

  // The pointer at pixel size 2 covers 20 x 34 with its tip at the pointer.
  const std::vector<UiQuad> arrow = hud_pointer_quads(10, 20, 2);
  float right = 0, bottom = 0;
  size_t white = 0;
  for (const UiQuad& p : arrow) {
    right = std::max(right, p.rect[0] + p.rect[2]);
    bottom = std::max(bottom, p.rect[1] + p.rect[3]);
    white += p.tint == Tint{1, 1, 1, 1} ? 1 : 0;
  }
  EXPECT_EQ(arrow.front().rect, (Rect{10, 20, 2, 2}));
  EXPECT_EQ(arrow.front().tint, (Tint{0, 0, 0, 1}));
  EXPECT_EQ(right - 10, 20);
  EXPECT_EQ(bottom - 20, 34);
  EXPECT_EQ(arrow.back().rect, (Rect{26, 52, 2, 2}));
  EXPECT_EQ(white, 1u + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 5 + 4 + 3 + 2 + 2 + 2);
  EXPECT_EQ(arrow.size(), white + 1 + 2 * 9 + 5 + 3 + 4 + 4 + 3 + 2 + 2);
}

}  // namespace
}  // namespace ruv::present
