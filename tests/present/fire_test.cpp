#include "present/fire.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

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

sim::RenderThing flame_view(uint16_t index, uint8_t class_, uint8_t sub, float x, float y) {
  sim::RenderThing v;
  v.index = index;
  v.slot_generation = 3;
  v.class64 = class_;
  v.model65 = sub;
  v.x = x;
  v.y = y;
  v.z = 2.0f;
  return v;
}

TEST(PresentFire, TrailsFollowMotionOrHeadingAndBlastsHideCores) {
  // A fireball moving along +x trails toward -x; one that jumped 20 tiles trails from its heading
  // (heading 0 looks along -y, so the trail runs toward +y), starting at its current place.
  const sim::RenderThing moving_before = flame_view(1, 9, 0, 10.0f, 10.0f);
  sim::RenderThing moving = moving_before;
  moving.x = 10.5f;
  const sim::RenderThing jumped_before = flame_view(2, 9, 28, 40.0f, 40.0f);
  sim::RenderThing jumped = jumped_before;
  jumped.x = 60.0f;
  const std::vector<sim::RenderThing> previous = {moving_before, jumped_before};
  const std::vector<sim::RenderThing> current = {moving, jumped};
  const std::vector<render::FireParticle> p = flame_particles(previous, current, {}, 0.5f, 0.0f);
  ASSERT_EQ(p.size(), 2u * (5 + 24));
  const render::FireParticle& moving_tail = p[28];
  EXPECT_NEAR(moving_tail.x, 10.25f - 0.189f * 24, 1e-4);
  const render::FireParticle& jumped_tail = p[57];
  EXPECT_NEAR(jumped_tail.z, 40.0f + 0.189f * 24, 1e-4);
  EXPECT_NEAR(jumped_tail.x, 60.0f, 0.75f * 0.3375f + 1e-4f);  // only the side wobble

  // A burning effect draws three cores, none beside a blast of life 6 (reach 5 x 1.25 + 1.2).
  const sim::RenderThing core = flame_view(3, 10, 0, 100.0f, 100.0f);
  EXPECT_EQ(flame_particles({}, {&core, 1}, {}, 0.0f, 0.0f).size(), 3u);
  const FireEmitter near{0, 107.4f, 100.0f, 0.0f, 0.0f, 6.0f, 9};
  EXPECT_TRUE(flame_particles({}, {&core, 1}, {&near, 1}, 0.0f, 0.0f).empty());
  const FireEmitter far{0, 107.5f, 100.0f, 0.0f, 0.0f, 6.0f, 9};
  EXPECT_EQ(flame_particles({}, {&core, 1}, {&far, 1}, 0.0f, 0.0f).size(), 3u);
  // Subtypes 6, 19 and 23 burn only while their effect is live.
  sim::RenderThing idle = flame_view(4, 10, 23, 50.0f, 50.0f);
  EXPECT_TRUE(flame_particles({}, {&idle, 1}, {}, 0.0f, 0.0f).empty());
  idle.has_loss_meter = 1;
  idle.life_max = 10.0f;
  EXPECT_EQ(flame_particles({}, {&idle, 1}, {}, 0.0f, 0.0f).size(), 3u);
}

TEST(PresentFire, BlastWavesAndRings) {
  // Ring particles come in rings of N = max(floor(R * 2 pi / 0.55), 10) per layer: count them
  // without the smoke puffs (heat 0, or the two-particle pairs) by their half-width of a flame layer.
  const auto flame_layer_count = [](const FireEmitter& e, float f) {
    size_t n = 0;
    for (const render::FireParticle& p : blast_flame_particles({&e, 1}, {}, f, 0.0f))
      if (p.half_width == 1.05f) ++n;  // layer 0 only
    return n;
  };
  // Life 6 at t = 3: one ring of full radius 6.25, 71 a layer.
  EXPECT_EQ(flame_layer_count({0, 50, 50, 0, 3, 6, 1}, 0.0f), 71u);
  // Life 7 at t = 8: the first ring has faded, the second (full radius 0.625, the least count of
  // 10 a layer) burns.
  EXPECT_EQ(flame_layer_count({0, 50, 50, 0, 8, 7, 1}, 0.0f), 10u);
  // Life 25 at t = 12: the next cycle has started (its first ring still too small) while the
  // previous wave keeps burning at strength 11 (its second ring 5.625 wide, 64 a layer).
  EXPECT_EQ(flame_layer_count({0, 50, 50, 0, 12, 25, 1}, 0.0f), 64u);
  // The previous wave burns at strength 11 whatever the life: a lingering life-6 blast too.
  EXPECT_EQ(flame_layer_count({0, 50, 50, 0, 12, 6, 1}, 0.0f), 64u);
}

TEST(PresentFire, DebugLineEverySixtiethCall) {
  std::vector<render::FireParticle> particles(3);
  particles[0] = {-300.0f, 1.0f, 2.0f, 1.5f, 0.5f, 1.0f, 0.4f, -20.0f};
  particles[1] = {1.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f, 0.5f, 2.25f, 1.0f, 0.9f, 3.0f};
  std::atomic<uint64_t> calls{0};
  const std::optional<std::string> first = fire_debug_stats(particles, 12.34f, calls);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "FIRE n=3 t=12.3 nonfinite=1 maxpos=300.0 maxsize=2.25 maxseed=20.0 maxalpha=0.90\n");
  for (int call = 1; call < 60; ++call) EXPECT_FALSE(fire_debug_stats({}, 0.0f, calls)) << call;
  EXPECT_EQ(fire_debug_stats({}, 1.0f, calls),
            std::optional<std::string>("FIRE n=0 t=1.0 nonfinite=0 maxpos=0.0 maxsize=0.00 maxseed=0.0 maxalpha=0.00\n"));
  EXPECT_FALSE(fire_debug_stats({}, 0.0f, calls));
  EXPECT_EQ(calls.load(), 62u);
}

// A digest of one scene's particles, bit for bit: any change to the look shows here first.
TEST(PresentFire, SceneDigest) {
  std::vector<FireEmitter> emitters;
  for (int i = 0; i < 6; ++i)
    emitters.push_back({i, 30.0f + 9.0f * static_cast<float>(i), 40.0f, 1.5f, 2.5f * static_cast<float>(i),
                        i % 2 ? 7.0f : 14.0f, static_cast<uint16_t>(60 + i)});
  std::vector<uint8_t> plane(65536);
  for (size_t k = 0; k < plane.size(); ++k) plane[k] = static_cast<uint8_t>((k * 37) % 29);
  std::vector<sim::RenderThing> previous = {flame_view(1, 9, 0, 80.0f, 80.0f), flame_view(2, 10, 1, 120.0f, 80.0f)};
  std::vector<sim::RenderThing> current = previous;
  current[0].x = 80.6f;
  const std::vector<render::FireParticle> particles = frame_fire_particles(emitters, previous, current, plane, 0.25f, 3.5f, 6);
  uint64_t digest = 14695981039346656037u;
  for (const render::FireParticle& p : particles)
    for (float v : {p.x, p.y, p.z, p.half_width, p.half_height, p.heat, p.alpha, p.seed}) {
      digest ^= std::bit_cast<uint32_t>(v);
      digest *= 1099511628211u;
    }
  EXPECT_EQ(particles.size(), 1712u);
  EXPECT_EQ(digest, 16452710813037484999u);
}

}  // namespace
}  // namespace ruv::present
