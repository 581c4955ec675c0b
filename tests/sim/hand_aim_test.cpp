/*
 * Checks how a seat's hand spell picks its target. One test drives the scoring of single points
 * directly, pinning the score, the cone and the range. The others place things in a small World
 * and ask the seat's view which slot it picks, covering which kinds each mode offers, how ties are
 * settled and a distance limit on wizard-class things.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/vn1/hand_aim.hpp"
#include "support/sim_world.hpp"

namespace hand_aim_test {

namespace {

using namespace ruv::sim;
using ruv::test::make_test_world;
using ruv::test::spawn_test_thing;

constexpr uint16_t kEyeX = 10000, kEyeY = 20000;
// Marks what belongs to seat 0. Other things get 900, so ownership alone can rule a candidate out.
constexpr uint16_t kOwnTag = 700;

World aim_world() {
  World w = make_test_world();
  w.g.human_tag[0] = kOwnTag;
  return w;
}

// A thing straight ahead of the eye (heading 0 looks toward decreasing y) at `range`.
uint16_t ahead(World& w, uint8_t class64, uint8_t model, uint16_t range, int16_t z = 0) {
  // Dereferences the spawn result unchecked, so the World needs a free slot. The defaults set
  // below make the thing awake and foreign; tests that need otherwise change them before looking.
  const uint16_t slot = *spawn_test_thing(w, class64, model, kEyeX, static_cast<uint16_t>(kEyeY - range), z);
  Entity& e = thing(w.g, slot);
  e.f58 = 1;  // awake
  e.id24 = 900;
  return slot;
}

std::optional<uint16_t> look(const World& w, uint8_t mode, uint16_t heading = 0, uint16_t pitch = 0) {
  return seat_hand_spell_view(w, 0, kEyeX, kEyeY, 0, heading, pitch, mode);
}

TEST(SimHandAim, ScoreAndCone) {
  AimCandidate best;
  const SeatPoint eye{kEyeX, kEyeY, 0};
  score_aim_candidate(best, eye, 0, 0, {kEyeX, kEyeY - 1000, 0}, 7);
  // Dead ahead at 1000 the score is 2 * 1000 * 1000. Lower is better, and `best` carries over from
  // call to call.
  EXPECT_EQ(best, (AimCandidate{true, 7, 2000000}));
  // A worse candidate is ignored, a tie keeps the earlier one.
  score_aim_candidate(best, eye, 0, 0, {kEyeX, kEyeY - 1001, 0}, 8);
  score_aim_candidate(best, eye, 0, 0, {kEyeX, kEyeY - 1000, 0}, 9);
  EXPECT_EQ(best.index, 7);
  // Sideways parts weigh four times: a point off the heading scores more than the same range ahead.
  AimCandidate side;
  score_aim_candidate(side, eye, 50, 0, {kEyeX, kEyeY - 1000, 0}, 1);
  ASSERT_TRUE(side.found);
  EXPECT_GT(side.score, 2000000u);

  struct Case {
    std::string name;
    uint16_t heading, pitch, range;
    bool taken;
  };
  // Pins both limits from each side. Angles count 2048 to the circle, so 113 is 19.9 degrees and
  // 114 just over 20. Heading 2048 - 113 is 113 the other way, which fails if the difference is
  // not wrapped.
  const std::vector<Case> cases = {
      {"range 5120 on the heading", 0, 0, 5120, true},
      {"range 5121", 0, 0, 5121, false},
      {"yaw 113 off", 113, 0, 3000, true},
      {"yaw 114 off", 114, 0, 3000, false},
      {"yaw 113 off the other way", 2048 - 113, 0, 3000, true},
      {"pitch 113 off", 0, 113, 3000, true},
      {"pitch 114 off", 0, 114, 3000, false},
  };
  for (const Case& c : cases) {
    // A fresh candidate for each case, since an earlier hit with a lower score would hide this
    // one.
    AimCandidate r;
    score_aim_candidate(r, eye, c.heading, c.pitch, {kEyeX, static_cast<uint16_t>(kEyeY - c.range), 0}, 3);
    EXPECT_EQ(r.found, c.taken) << c.name;
  }
}

TEST(SimHandAim, CandidatesByMode) {
  struct Case {
    std::string name;
    uint8_t mode;
    uint8_t class64, model;
    uint32_t flags;
    uint16_t owner, holder;
    int16_t awake;
    bool taken;
  };
  // Most rows differ from an accepted one in a single property, so a failure points to one rule.
  // Castle, balloon and house are taken with `awake` 0, while creatures and mana balls are
  // refused.
  const std::vector<Case> cases = {
      {"rival wizard", 0, kClassWizard, 1, 0, 900, 0, 1, true},
      {"castle", 2, kClassWizard, 2, 0, 900, 0, 0, true},
      {"balloon", 2, kClassWizard, 3, 0, 900, 0, 0, true},
      {"a vaskel is not offered", 0, kClassWizard, 0, 0, 900, 0, 1, false},
      {"invisible wizard", 0, kClassWizard, 1, kEntInvisible, 900, 0, 1, false},
      {"finished wizard", 0, kClassWizard, 1, kEntHidden, 900, 0, 1, false},
      {"the seat's own castle", 0, kClassWizard, 2, 0, kOwnTag, 0, 1, false},
      {"awake creature, mode 0", 0, kClassCreature, 4, 0, 900, 0, 1, true},
      {"sleeping creature", 0, kClassCreature, 4, 0, 900, 0, 0, false},
      {"creature, mode 2", 2, kClassCreature, 4, 0, 900, 0, 1, false},
      {"the seat's own creature", 0, kClassCreature, 4, 0, kOwnTag, 0, 1, false},
      {"model 20 creature", 0, kClassCreature, 20, 0, 900, 0, 1, false},
      {"mana ball, mode 1", 1, kClassEffect, 39, 0, 900, 0, 1, true},
      {"still mana ball", 1, kClassEffect, 39, 0, 900, 0, 0, false},
      {"model 40", 1, kClassEffect, 40, 0, 900, 0, 1, true},
      {"house", 1, kClassEffect, 45, 0, 900, 0, 0, true},
      {"ball held by the seat", 1, kClassEffect, 39, 0, 900, kOwnTag, 1, false},
      {"ball of the seat", 1, kClassEffect, 39, 0, kOwnTag, 0, 1, false},
      {"finished ball", 1, kClassEffect, 39, kEntHidden, 900, 0, 1, false},
      {"ball, mode 0", 0, kClassEffect, 39, 0, 900, 0, 1, false},
  };
  for (const Case& c : cases) {
    World w = aim_world();
    const uint16_t slot = ahead(w, c.class64, c.model, 2000);
    Entity& e = thing(w.g, slot);
    // Adds to the flags the spawn set, while the fields below replace the defaults from `ahead`.
    e.flags |= c.flags;
    e.id24 = c.owner;
    e.f144 = c.holder;
    e.f58 = c.awake;
    EXPECT_EQ(look(w, c.mode), c.taken ? std::optional<uint16_t>(slot) : std::nullopt) << c.name;
  }
}

TEST(SimHandAim, OfferOrderBreaksTies) {
  World w = aim_world();
  const uint16_t high_model = ahead(w, kClassCreature, 7, 2000);
  const uint16_t low_model = ahead(w, kClassCreature, 3, 2000);
  // Both creatures score the same, and the higher model was spawned first, so spawn order cannot
  // explain this result.
  EXPECT_EQ(look(w, 0), low_model) << "creatures of a lower model first";
  const uint16_t wizard = ahead(w, kClassWizard, 1, 2000);
  EXPECT_EQ(look(w, 0), wizard) << "wizards before creatures";
  // At 1500 the creature scores lower than the wizard at 2000, so order no longer matters.
  const uint16_t nearer = ahead(w, kClassCreature, 9, 1500);
  EXPECT_EQ(look(w, 0), nearer) << "a lower score wins whatever the order";
  (void)high_model;
}

TEST(SimHandAim, WizardsAndCastlesWithin8192) {
  // High above the eye: inside the cone when the eye pitches up at it, but 3-D distance > 8192.
  for (const int16_t height : {int16_t{-7700}, int16_t{-7600}}) {
    World w = aim_world();
    const uint16_t castle = ahead(w, kClassWizard, 2, 3000, height);
    const uint16_t creature = ahead(w, kClassCreature, 2, 3000, height);
    const uint16_t pitch = atan2_2048(static_cast<int16_t>(-height), -3000);
    // At height 7700 the distance is 8263, beyond the limit, and at 7600 it is 8170, within it.
    // Castle and creature share one spot and tie on score, so the castle wins while it is offered
    // and the creature once it is not. The creature is still taken at 8263, so the 5120 range of
    // the cone cannot be a 3-D distance.
    const bool near = isqrt(3000u * 3000u + static_cast<uint32_t>(height * height)) <= 8192;
    EXPECT_EQ(look(w, 0, 0, pitch), near ? castle : creature) << height;
  }
}

}  // namespace

}  // namespace hand_aim_test
