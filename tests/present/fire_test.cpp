#include "present/fire.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

TEST(PresentFire, GroundUnderAParticle) {
  std::vector<uint8_t> plane(65536, 0);
  plane[3 * 256 + 2] = 40;  // row y 3, column x 2
  plane[255 * 256 + 255] = 16;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x, y, height;
  };
  const Case cases[] = {{2.9f, 3.1f, 5.0f}, {258.5f, 3.0f, 5.0f}, {-0.5f, -0.01f, 2.0f}, {3.0f, 2.0f, 0.0f},
                        {nan, 3.0f, 0.0f},  {1e30f, 0.0f, 0.0f}};
  for (const Case& c : cases) EXPECT_EQ(fire_ground_height(plane, c.x, c.y), c.height) << c.x << " " << c.y;
  EXPECT_EQ(fire_ground_height(std::vector<uint8_t>(300, 40), 2.5f, 3.5f), 0.0f);
}

TEST(PresentFire, ShockwaveRingsGrowAndFade) {
  const std::vector<uint8_t> plane(65536, 40);  // ground at 5 tiles
  struct Case {
    float life, age, f;
    size_t count;  // 0: no ring
    float radius, alpha;
  };
  const Case cases[] = {
      {1, 3, 0, 0, 0, 0},                // a one-tick blast has no ring
      {6, 5, 0.4f, 0, 0, 0},             // before the wave ends (t = 5.4)
      {6, 6, 0, 110, 7.2203125f, 0.28125f},  // g = 0.25
      {6, 7, 1, 0, 0, 0},                // g = 1: faded out
      {12, 12, 0, 0, 0, 0},              // next cycle of a life-12 blast: one tick of wave, no ring
      {3, 3, 0, 59, 2.978125f, 0.28125f},  // m = 3: R = 2.5, g = 0.25
  };
  for (const Case& c : cases) {
    const FireEmitter e{1, 255.5f, 0.5f, 1.5f, c.age, c.life, 3};
    const std::vector<render::FireParticle> ring = shockwave_particles({&e, 1}, plane, c.f, 2.0f);
    ASSERT_EQ(ring.size(), c.count) << c.life << " " << c.age + c.f;
    if (ring.empty()) continue;
    EXPECT_NEAR(ring[0].x, std::fmod(255.5f + c.radius, 256.0f), 1e-4f);  // wrapped across the seam
    EXPECT_EQ(ring[0].z, 0.5f);
    EXPECT_NEAR(ring[0].y, 5.12f, 1e-6f);
    EXPECT_NEAR(ring[0].alpha, c.alpha, 1e-6f);
    EXPECT_EQ(ring[0].heat, -1.0f);
    EXPECT_EQ(ring[0].seed, 2.0f);
    EXPECT_NEAR(ring[ring.size() / 4].z, std::fmod(0.5f + c.radius * std::sin(ring.size() / 4 * 6.2831853f / ring.size()), 256.0f), 1e-3f);
  }
}

TEST(PresentFire, CapKeepsTheFirstParticlesOfEachCell) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // x, y (the plane), the cell they fall in by floor(v / 1.2), unwrapped.
  const std::pair<float, float> places[] = {{0.1f, 0.1f}, {1.1f, 1.1f}, {1.3f, 0.5f}, {-0.1f, 0.1f}, {257.0f, 0.1f},
                                            {0.5f, 0.5f}, {nan, 0.2f},  {1.19f, 1.0f}};
  std::vector<render::FireParticle> particles;
  for (const auto& [x, y] : places) {
    render::FireParticle p;
    p.x = x;
    p.z = y;
    p.seed = static_cast<float>(particles.size());
    particles.push_back(p);
  }
  const auto seeds = [](const std::vector<render::FireParticle>& list) {
    std::vector<float> out;
    for (const render::FireParticle& p : list) out.push_back(p.seed);
    return out;
  };
  // Cell (0, 0) holds 0, 1, 5, 6 (NaN counts as 0) and 7, in that order.
  EXPECT_EQ(seeds(cap_fire_particles(particles, 0)), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(seeds(cap_fire_particles(particles, 1)), (std::vector<float>{0, 2, 3, 4}));
  EXPECT_EQ(seeds(cap_fire_particles(particles, 3)), (std::vector<float>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(seeds(cap_fire_particles(particles, 6)), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace
}  // namespace ruv::present
