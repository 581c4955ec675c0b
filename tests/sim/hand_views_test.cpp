#include <gtest/gtest.h>

#include <vector>

#include "sim/engine/hand_views.hpp"
#include "support/sim_world.hpp"

namespace hand_views_test {

namespace {

using namespace ruv::sim;
using ruv::test::make_test_world;
using ruv::test::spawn_test_thing;

void select_vn1_hands(World& w, uint8_t left, uint8_t right) {
  w.player[0].hand0_present = 1;
  w.player[0].hand0_spell = left;
  w.player[0].hand1_present = 1;
  w.player[0].hand1_spell = right;
}

TEST(SimHandViews, LaunchPointsBesideThePose) {
  World w = make_test_world();
  select_vn1_hands(w, 0, 0);
  // Heading 0 faces -y: hand 0 launches one cell toward -x (angle 1536), hand 1 toward +x (512).
  const HandAimPose pose{1000, 2000, 50, 0, 7};
  EXPECT_EQ(std::get<HandSpellSearch>(hand_aim(w, 0, pose, 0)), (HandSpellSearch{744, 2000, 150, 0, 7, 0}));
  EXPECT_EQ(std::get<HandSpellSearch>(hand_aim(w, 0, pose, 1)), (HandSpellSearch{1256, 2000, 150, 0, 7, 0}));
  // Heading 512 faces +x: hand 0 launches toward -y, hand 1 toward +y; the map wraps.
  const HandAimPose east{1000, 100, 50, 512, 7};
  EXPECT_EQ(std::get<HandSpellSearch>(hand_aim(w, 0, east, 0)), (HandSpellSearch{1000, 65380, 150, 512, 7, 0}));
  EXPECT_EQ(std::get<HandSpellSearch>(hand_aim(w, 0, east, 1)), (HandSpellSearch{1000, 356, 150, 512, 7, 0}));

  // Below the ground of the side point the hand launches from the pose itself.
  World hill = make_test_world({.ground = 10});  // height 320
  select_vn1_hands(hill, 0, 0);
  EXPECT_EQ(std::get<HandSpellSearch>(hand_aim(hill, 0, {1000, 2000, 319, 0, 7}, 0)),
            (HandSpellSearch{1000, 2000, 419, 0, 7, 0}));
  EXPECT_EQ(std::get<HandSpellSearch>(hand_aim(hill, 0, {1000, 2000, 320, 0, 7}, 0)),
            (HandSpellSearch{744, 2000, 420, 0, 7, 0}));
}

TEST(SimHandViews, FirstGameAimModes) {
  World w = make_test_world();
  const HandAimPose pose{1000, 2000, 50, 0, 2000};
  struct Case {
    uint8_t spell;
    int mode;  // -1: no marker
  };
  const std::vector<Case> cases = {{0, 0},  {7, 0},  {15, 0}, {23, 0}, {8, 0},   {3, 1},  {11, 2},
                                   {13, 2}, {17, 2}, {1, -1}, {5, -1}, {16, -1}, {20, -1}};
  for (const Case& c : cases) {
    select_vn1_hands(w, c.spell, c.spell);
    const HandAim aim = hand_aim(w, 0, pose, 1);
    if (c.mode < 0) {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(aim)) << int{c.spell};
      continue;
    }
    const auto& q = std::get<HandSpellSearch>(aim);
    EXPECT_EQ(q.mode, c.mode) << int{c.spell};
    EXPECT_EQ(q.pitch, c.spell == 8 ? 48 : 2000) << int{c.spell};  // Volcano aims 96 higher, mod 2048
  }
  w.player[0].hand0_present = 0;  // nothing selected
  EXPECT_TRUE(std::holds_alternative<std::monostate>(hand_aim(w, 0, pose, 0)));
}

TEST(SimHandViews, SecondGameShots) {
  World w = make_test_world({.game = GameId::vn2});
  select_vn1_hands(w, 0, 0);  // a first-game selection does not count while the book's hand holds a spell
  w.g.assets.spells.resize(26);
  w.g.assets.spells[7].levels[1][24] = 1;
  w.g.assets.spells[0].levels[2][24] = 2;
  w.g.human_tag[0] = 321;
  SpellBook& book = w.vn2_book.books[0];
  const HandAimPose pose{1000, 2000, 50, 0, 9};
  struct Case {
    uint8_t spell;
    uint8_t level;
    int kind;  // -1: no marker
    int range;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, 21 * 384},    {0, 2, 28, 21 * 384},  {0, 5, 28, 21 * 384},  // level capped at 2
      {1, 0, 1, 10 * 384},    {7, 0, 9, 9 * 384},    {7, 1, 12, 5 * 384},   {9, 0, 3, 21 * 384},
      {18, 0, 4, 21 * 384},   {19, 0, 24, 20 * 384}, {23, 0, 29, 10 * 384}, {25, 0, 30, 21 * 384},
      {5, 0, -1, 0},          {22, 0, -1, 0},        {26, 0, -1, 0},        {127, 0, -1, 0},
  };
  // The search reaches as far as the wizard type scans: 8192.
  constexpr int16_t kWizardScanRadius = 8192;
  for (const Case& c : cases) {
    book.left_hand = c.spell;
    if (c.spell < 26) book.level[c.spell] = c.level;
    const HandAim aim = hand_aim(w, 0, pose, 0);
    if (c.kind < 0) {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(aim)) << int{c.spell};
      continue;
    }
    EXPECT_EQ(std::get<AimSearch>(aim), (AimSearch{kWizardScanRadius, c.range, 744, 2000, 150, 0, 9, 321, static_cast<uint8_t>(c.kind)}))
        << int{c.spell} << " " << int{c.level};
  }
  // Without a spell table every level byte is 0.
  w.g.assets.spells.clear();
  book.left_hand = 7;
  EXPECT_EQ(std::get<AimSearch>(hand_aim(w, 0, pose, 0)).shot_kind, 9);
  // An empty book hand falls back to the first-game selection.
  book.right_hand = 255;
  EXPECT_TRUE(std::holds_alternative<HandSpellSearch>(hand_aim(w, 0, pose, 1)));
}

TEST(SimHandViews, MarkersOnTargets) {
  World w = make_test_world();
  const uint16_t creature = *spawn_test_thing(w, kClassCreature, 1, 512, 1024, 128);
  const uint16_t castle = *spawn_test_thing(w, kClassWizard, 2, 256, 768, -64);
  w.g.ent[creature].f78 = 64;
  w.g.ent[castle].f78 = 640;  // not added for model 2
  EXPECT_EQ(hand_target_view(w, creature), (HandView{1, 2.0f, 4.0f, 0.75f}));
  EXPECT_EQ(hand_target_view(w, castle), (HandView{1, 1.0f, 3.0f, -0.25f}));
  // The left hand's launch point sees the creature inside its cone; the right hand's sees neither.
  select_vn1_hands(w, 0, 3);
  const auto views = seat_hand_views(w, 0, {1000, 2000, 50, 0, 0});
  EXPECT_EQ(views[0], hand_target_view(w, creature));
  EXPECT_EQ(views[1], HandView{});
}

}  // namespace

}  // namespace hand_views_test
