#include "present/status_bar.hpp"

#include <gtest/gtest.h>

#include "hud_fixtures.hpp"

namespace ruv::present {
namespace {

using render::UiQuad;
using namespace hud_test;
constexpr Tint kRedBar = {0.85f, 0.15f, 0.12f, 1};
constexpr Tint kBright = {0.95f, 0.95f, 0.95f, 1};
constexpr Tint kDim = {0.55f, 0.55f, 0.55f, 1};
constexpr Tint kShade = {0, 0, 0, 0.5f};

UiAtlas bar_atlas() {
  UiAtlas a = with_sprites(UiAtlas{}, 170);
  a.sprites[40] = {1, 40, 80, 124, 40};
  a.sprites[41] = {1, 41, 82, 200, 50};
  return a;
}

// A seat with a level-2 castle at half life holding half the capacity it could, full life, a
// charged spell 3 (cost 30) in hand 0 and 400 of 1000 mana.
sim::SpellPanel castle_panel() {
  sim::SpellPanel p;
  p.has_castle = p.has_castle_life = 1;
  p.castle_level = 2;
  p.castle_life = 50;
  p.castle_max_life = 100;
  p.castle_capacity = 500;
  p.owned_mana = 250;
  p.world_mana = 1000;
  p.mana = 400;
  p.mana_capacity = 1000;
  p.hand0 = {1, 3};
  p.charge[3] = 0.5f;
  p.cost[3] = 30;
  p.castable.fill(true);
  return p;
}

sim::SeatStatus full_life() {
  sim::SeatStatus st;
  st.life = 10000;
  return st;
}

std::vector<UiQuad> bar(const sim::SpellPanel& p, const sim::SeatStatus& st, StatusBarFlags flags = {},
                        const sim::SpellbookView* view = nullptr, float w = 640, float h = 480,
                        const UiAtlas& atlas = bar_atlas()) {
  return hud_status_bar_quads(atlas, p, st, flags, view, std::nullopt, w, h);
}

TEST(PresentStatusBar, BoxesBarsAndHandsAt640x480) {
  const std::vector<UiQuad> q = bar(castle_panel(), full_life());
  EXPECT_EQ(q.front().rect, (Rect{2, 2, 124, 40}));  // the backdrop first
  // Box backgrounds sample sprite 41's top-right 128 x 44 over 128 x 44 pixels.
  std::vector<Rect> boxes;
  for (const UiQuad& b : q)
    if (b.uv == Rect{41 + 200 - 128, 82, 128, 44}) boxes.push_back(b.rect);
  EXPECT_EQ(boxes, (std::vector<Rect>{{126, 2, 128, 44}, {382, 2, 128, 44}}));
  EXPECT_EQ(sprite_quads(q, 54).at(0).rect, (Rect{254, 2, 128, 44}));  // no balloons

  // Red bars: the castle at half life, the wizard at full life from unit 58 of the box at 382.
  EXPECT_EQ(solid_rects(q, kRedBar), (std::vector<Rect>{{184, 10, 32, 10}, {440, 10, 64, 10}}));
  // Castle mana: capacity 0.5 dim, banked 0.25 bright; wizard: capacity 1 dim, mana 0.4 bright
  // (58 + 25.6 units ends at ceil(465.1)). Then hand 0's remainder bar (10 / 30 of 56 units).
  EXPECT_EQ(solid_rects(q, kDim),
            (std::vector<Rect>{{184, 28, 32, 10}, {440, 28, 64, 10}, {514, 38, 18, 4}}));
  const std::vector<Rect> bright = solid_rects(q, kBright);
  ASSERT_EQ(bright.size(), 2u + 13);  // 400 / 30 = 13 cast marks
  EXPECT_EQ(bright[0], (Rect{184, 28, 16, 10}));
  EXPECT_EQ(bright[1], (Rect{440, 28, 26, 10}));
  EXPECT_EQ(bright[2], (Rect{514, 38, 1, 1}));
  EXPECT_EQ(bright[3], (Rect{514, 40, 1, 1}));
  EXPECT_EQ(bright[14], (Rect{526, 38, 1, 1}));

  // Hands: charged frame 2 and icon 9 at 510, the empty hand's frame 1 at 574.
  EXPECT_EQ(sprite_quads(q, 2).at(0).rect, (Rect{510, 2, 4, 4}));
  EXPECT_EQ(sprite_quads(q, 9).at(0).rect, (Rect{510, 2, 4, 4}));
  EXPECT_EQ(sprite_quads(q, 1).at(0).rect, (Rect{574, 2, 4, 4}));
  EXPECT_EQ(sprite_quads(q, 45).at(0).rect, (Rect{128, 2, 4, 4}));  // castle level 2 icon
  EXPECT_TRUE(solid_rects(q, kShade).empty());
  EXPECT_EQ(q.back().rect, (Rect{574, 2, 4, 4}));
}

TEST(PresentStatusBar, AlertsBlinkAndGoalMarks) {
  sim::SpellPanel full = castle_panel();
  full.owned_mana = 500;  // the castle is full: one bar, dim on phase A, bright off it
  full.objective_percent = 150;
  sim::SeatStatus alert = full_life();
  alert.castle_alert = alert.player_alert = true;
  struct Case {
    const char* name;
    bool a, b;
    Tint castle_mana;
    size_t alert_boxes;
    size_t goal_marks;
  };
  for (const Case& c : {Case{"both phases on", true, true, kDim, 2, 4}, Case{"phase A off", false, true, kBright, 0, 4},
                        Case{"phase B off", true, false, kDim, 2, 0}}) {
    StatusBarFlags flags;
    flags.blink_a = c.a;
    flags.blink_b = c.b;
    const std::vector<UiQuad> q = bar(full, alert, flags);
    EXPECT_EQ(sprite_quads(q, 55).size(), c.alert_boxes) << c.name;
    const std::vector<Rect> castle = solid_rects(q, c.castle_mana);
    ASSERT_FALSE(castle.empty()) << c.name;
    EXPECT_EQ(castle[0], (Rect{184, 28, 32, 10})) << c.name;
    // A goal of 150% caps at unit 122: two 2-unit marks above and below each mana bar.
    std::vector<Rect> marks;
    for (const Rect& r : solid_rects(q, kBright))
      if (r[2] == 2) marks.push_back(r);
    ASSERT_EQ(marks.size(), c.goal_marks) << c.name;
    if (c.goal_marks) {
      EXPECT_EQ(marks[0], (Rect{248, 26, 2, 2})) << c.name;
      EXPECT_EQ(marks[1], (Rect{248, 38, 2, 2})) << c.name;
      EXPECT_EQ(marks[2], (Rect{504, 26, 2, 2})) << c.name;
    }
  }
}

TEST(PresentStatusBar, CastleBalloonsAndEmptyBoxes) {
  sim::SpellPanel none;
  none.world_mana = 1000;
  std::vector<UiQuad> q = bar(none, full_life());
  // No castle and no balloon: both boxes show sprite 54 and nothing else lies in them.
  ASSERT_EQ(sprite_quads(q, 54).size(), 2u);
  for (const UiQuad& quad : q) {
    if (quad.rect[0] >= 126 && quad.rect[0] < 382) {
      EXPECT_EQ(quad.uv[0], 54) << quad.rect[0];
    }
  }

  // Three balloons of which only the third is real: its bars in rows 14..16 and 32..34.
  sim::SpellPanel balloons = none;
  balloons.balloons = {{0, 1, 1}, {2, 1, 1}, {1, 0.5f, 1}};
  q = bar(balloons, full_life());
  EXPECT_EQ(sprite_quads(q, 53).at(0).rect, (Rect{256, 2, 4, 4}));
  const std::vector<Rect> red = solid_rects(q, kRedBar);
  ASSERT_EQ(red.size(), 2u);
  EXPECT_EQ(red[0], (Rect{312, 16, 32, 2}));
  EXPECT_EQ(solid_rects(q, kBright).at(0), (Rect{312, 34, 64, 2}));
  // A one-unit balloon bar is drawn; half a unit is not.
  balloons.balloons = {{1, 1.0f / 64, 0.5f / 64}};
  q = bar(balloons, full_life());
  EXPECT_EQ(solid_rects(q, kRedBar).at(0), (Rect{312, 12, 1, 2}));
  EXPECT_TRUE(solid_rects(q, kBright).empty());
}

TEST(PresentStatusBar, HandSlotsOfBothGames) {
  struct Case {
    const char* name;
    bool vn2, blink_a, dev_spells;
    int32_t mana;
    uint32_t frame, icon;
    std::vector<Rect> meter;  // the remainder bar
    size_t marks;
    bool darkened;
    bool drawn;
  };
  sim::SpellbookView view;
  view.hand0 = 4;
  view.hand1 = 200;  // above 127: empty
  view.spells[4].active = true;
  view.spells[4].price = 10;
  view.current_level[4] = 1;
  view.spells[4].castle_can_pay = {true, false, true};
  const Case cases[] = {
      {"vn1 mana 0, cost 30", false, true, false, 0, 2, 9, {{514, 38, 0, 4}}, 0, false, true},
      {"vn1 2000 mana caps the marks at 54", false, true, false, 2000, 2, 9, {{514, 38, 37, 4}}, 54, false, true},
      {"vn2 level 1 not unlocked: darkened", true, true, false, 35, 2, 127, {{514, 38, 28, 4}}, 3, true, true},
      {"vn2 dev spells: not darkened", true, true, true, 35, 2, 127, {{514, 38, 28, 4}}, 3, false, true},
      {"a flashing spell hides on phase A off", false, false, false, 400, 0, 0, {}, 0, false, false},
  };
  for (const Case& c : cases) {
    sim::SpellPanel p = castle_panel();
    p.mana = c.mana;
    p.ready[3] = true;
    StatusBarFlags flags;
    flags.vn2 = c.vn2;
    flags.blink_a = c.blink_a;
    flags.dev_spells = c.dev_spells;
    const std::vector<UiQuad> q = bar(p, full_life(), flags, c.vn2 ? &view : nullptr);
    const std::vector<UiQuad> frames = sprite_quads(q, 2);
    if (!c.drawn) {
      EXPECT_TRUE(frames.empty()) << c.name;
      EXPECT_EQ(q.back().rect, (Rect{574, 2, 4, 4})) << c.name;  // hand 1 still drawn
      continue;
    }
    EXPECT_EQ(frames.size(), 1u) << c.name;
    EXPECT_EQ(sprite_quads(q, c.icon).at(0).rect, (Rect{510, 2, 4, 4})) << c.name;
    std::vector<Rect> meter;
    for (const Rect& r : solid_rects(q, kDim))
      if (r[1] == 38) meter.push_back(r);
    EXPECT_EQ(meter, c.meter) << c.name;
    size_t marks = 0;
    for (const Rect& r : solid_rects(q, kBright)) marks += r[2] == 1 ? 1 : 0;
    EXPECT_EQ(marks, c.marks) << c.name;
    const std::vector<Rect> shade = c.darkened ? std::vector<Rect>{{510, 2, 4, 4}} : std::vector<Rect>{};
    EXPECT_EQ(solid_rects(q, kShade), shade) << c.name;
    if (c.vn2) {
      EXPECT_EQ(sprite_quads(q, 166).at(0).rect, (Rect{566, 3, 4, 4})) << c.name;  // pip right-aligned to unit 60
      EXPECT_TRUE(sprite_quads(q, 6 + 3).empty()) << c.name;
    }
  }
  // A second-game level without a view draws empty frames only.
  StatusBarFlags vn2;
  vn2.vn2 = true;
  const std::vector<UiQuad> q = bar(castle_panel(), full_life(), vn2, nullptr);
  EXPECT_EQ(sprite_quads(q, 1).size(), 2u);
  // A missing frame sprite darkens 64 units by the box's height.
  UiAtlas no_frames = bar_atlas();
  no_frames.sprites[1].present = no_frames.sprites[2].present = 0;
  sim::SpellPanel p = castle_panel();
  p.castable[3] = false;
  EXPECT_EQ(solid_rects(bar(p, full_life(), {}, nullptr, 1280, 960, no_frames), kShade),
            (std::vector<Rect>{{1020, 4, 128, 88}}));
}

TEST(PresentStatusBar, MeterColoursTransparencyAndDegenerateWindows) {
  MeterColours pair{{0.1f, 0.2f, 0.3f, 1}, {0.4f, 0.5f, 0.6f, 1}};
  StatusBarFlags flags;
  flags.transparency = true;
  const std::vector<UiQuad> q =
      hud_status_bar_quads(bar_atlas(), castle_panel(), full_life(), flags, nullptr, pair, 1280, 960);
  EXPECT_EQ(q.front().tint, (Tint{1, 1, 1, 0.81f}));
  EXPECT_EQ(q.front().rect, (Rect{4, 4, 248, 80}));
  for (const UiQuad& quad : q) EXPECT_LE(quad.tint[3], 0.81f);
  EXPECT_FALSE(solid_rects(q, {0.1f, 0.2f, 0.3f, 0.81f}).empty());
  EXPECT_FALSE(solid_rects(q, {0.4f, 0.5f, 0.6f, 0.81f}).empty());
  // 0 x 0, 1 x 1 and NaN windows lay out without a NaN side or a loop on it.
  for (const auto& [w, h] : {std::pair{0.0f, 0.0f}, std::pair{1.0f, 1.0f}, std::pair{kNaN, kNaN}}) {
    const std::vector<UiQuad> tiny = bar(castle_panel(), full_life(), {}, nullptr, w, h);
    EXPECT_LE(tiny.size(), 40u);
  }
}

}  // namespace
}  // namespace ruv::present
