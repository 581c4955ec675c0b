#include "present/fire.hpp"

#include <gtest/gtest.h>

namespace ruv::present {
namespace {

sim::FireView fire_report(uint32_t index, uint32_t generation, float age, uint32_t life) {
  sim::FireView r;
  r.slot_generation = generation;
  r.index = index;
  r.x = 10.0f + static_cast<float>(index);
  r.y = 20.0f;
  r.z = 1.5f;
  r.life_lost = age;
  r.fire_key = life;
  return r;
}

TEST(PresentFire, EmittersFollowReportsAndLingerEighteenTicksPastTheirLife) {
  for (const uint32_t life : {6u, 7u, 12u}) {
    std::vector<FireEmitter> emitters;
    // Reported for three ticks; a later report with another life changes nothing but place and age.
    for (uint32_t tick = 0; tick < 3; ++tick) {
      const sim::FireView r = fire_report(4, 9, static_cast<float>(tick), tick == 2 ? life + 5 : life);
      update_fire_emitters(emitters, {&r, 1});
      ASSERT_EQ(emitters.size(), 1u);
      EXPECT_EQ(emitters[0].age, static_cast<float>(tick));
      EXPECT_EQ(emitters[0].life, static_cast<float>(life));
    }
    EXPECT_EQ(emitters[0].x, 14.0f);
    EXPECT_EQ(emitters[0].base_height, 1.5f);
    // Then aged alone: kept through age life + 17, gone at life + 18.
    for (uint32_t age = 3; age < life + 18; ++age) {
      update_fire_emitters(emitters, {});
      ASSERT_EQ(emitters.size(), 1u) << life << " " << age;
      EXPECT_EQ(emitters[0].age, static_cast<float>(age));
    }
    update_fire_emitters(emitters, {});
    EXPECT_TRUE(emitters.empty()) << life;
  }
}

TEST(PresentFire, NewGenerationsAppendAndRemovalKeepsOrder) {
  std::vector<FireEmitter> emitters;
  const sim::FireView first[] = {fire_report(1, 1, 0, 2), fire_report(2, 1, 0, 40), fire_report(3, 1, 0, 40)};
  update_fire_emitters(emitters, first);
  // Slot 2 reused by a new generation: a second emitter beside the old one, which keeps ageing.
  const sim::FireView second[] = {fire_report(2, 2, 0, 40)};
  for (int tick = 0; tick < 20; ++tick) update_fire_emitters(emitters, second);
  ASSERT_EQ(emitters.size(), 3u);  // slot 1 went at age 20 = 2 + 18
  EXPECT_EQ(emitters[0].index, 2);
  EXPECT_EQ(emitters[0].generation, 1);
  EXPECT_EQ(emitters[0].age, 20.0f);
  EXPECT_EQ(emitters[1].index, 3);
  EXPECT_EQ(emitters[2].index, 2);
  EXPECT_EQ(emitters[2].generation, 2);
  EXPECT_EQ(emitters[2].age, 0.0f);
}

}  // namespace
}  // namespace ruv::present
