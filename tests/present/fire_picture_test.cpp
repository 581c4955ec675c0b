// The enhanced fire and lightning as the renderer draws them: one blast at several ages, and a
// fireball with its comet trail beside two bolts, drawn offscreen over the synthetic sea and
// compared with the same frame drawn without them. The PNG files stay in the build tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "present/bolts.hpp"
#include "present/fire.hpp"
#include "render/camera.hpp"
#include "render/frame_scene.hpp"
#include "render/level.hpp"
#include "render/renderer.hpp"
#include "support/plane_png.hpp"

namespace ruv::present::fire_picture {
namespace {

namespace fs = std::filesystem;
using Point = std::array<float, 3>;  // x, height, plane y (tiles)

constexpr uint32_t kWidth = 480, kHeight = 270;
// Over the sea east of the first island, looking west and down at it.
const render::Camera kCamera{160.5f, 7, 120.5f, -1.4f, -0.35f, 0, 1.0f};

// A point on the sea `along` tiles ahead of the camera and `across` to its right.
Point ahead(float along, float across, float height) {
  const float fx = std::sin(kCamera.yaw), fz = -std::cos(kCamera.yaw);
  return {kCamera.x + fx * along - fz * across, height, kCamera.z + fz * along + fx * across};
}

struct Frame {
  render::CapturedImage image;
  const uint8_t* at(int x, int y) const { return &image.pixels[(size_t(y) * image.width + size_t(x)) * 4]; }
};

struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // inclusive
  bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

struct Counts {
  size_t changed = 0, changed_outside = 0, hot = 0, white = 0;
};

bool differs(const uint8_t* a, const uint8_t* b) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(int(a[k]) - int(b[k])) > 3) return true;
  return false;
}

// Flame colours: red leads, then green, then blue, and bright.
bool hot(const uint8_t* p) { return p[0] >= 150 && p[0] > p[1] && p[1] >= p[2] && p[0] > p[2] + 60; }
// The bolt's core: near white, and brighter than what lies beneath.
bool white(const uint8_t* p, const uint8_t* under) {
  const int low = std::min({p[0], p[1], p[2]}), high = std::max({p[0], p[1], p[2]});
  return low >= 200 && high - low <= 40 && p[0] >= under[0] + 30;
}

Counts count(const Frame& drawn, const Frame& empty, const PixelBox& box) {
  Counts c;
  for (int y = 0; y < int(kHeight); ++y)
    for (int x = 0; x < int(kWidth); ++x) {
      const uint8_t* p = drawn.at(x, y);
      if (!differs(p, empty.at(x, y))) continue;
      if (!box.contains(x, y)) {
        ++c.changed_outside;
        continue;
      }
      ++c.changed;
      c.hot += hot(p);
      c.white += white(p, empty.at(x, y));
    }
  return c;
}

std::array<float, 2> screen(const Point& p) {
  const auto s = render::project_to_screen(kCamera, float(kWidth), float(kHeight), p[0], p[1], p[2]);
  EXPECT_TRUE(s.has_value()) << "in front of the camera";
  return s.value_or(std::array<float, 2>{-1000, -1000});
}

// The pixels a particle of half size `half` (tiles) at `p` may cover, widened by a pixel.
PixelBox around(const Point& p, float half) {
  const std::array<float, 2> c = screen(p);
  const float distance = std::hypot(p[0] - kCamera.x, p[1] - kCamera.y, p[2] - kCamera.z);
  const float focal = 0.5f * float(kHeight) / std::tan(0.5f * kCamera.vfov);
  const float r = focal * half * 1.5f / distance + 1.0f;
  return {int(std::floor(c[0] - r)), int(std::floor(c[1] - r)), int(std::ceil(c[0] + r)), int(std::ceil(c[1] + r))};
}

PixelBox unite(const PixelBox& a, const PixelBox& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

PixelBox particles_box(const std::vector<render::FireParticle>& particles) {
  PixelBox box{int(kWidth), int(kHeight), -1, -1};
  for (const render::FireParticle& p : particles)
    box = unite(box, around({p.x, p.y, p.z}, std::max(p.half_width, p.half_height)));
  return box;
}

// The synthetic level with flat tile colours and no cave ceiling.
render::test::SyntheticLevel plain_level() {
  render::test::SyntheticLevel level = render::test::open_sea_level();
  level.with_atlas = false;
  return level;
}

class Scene {
 public:
  Scene() {
    Result<render::Renderer> made = render::new_offscreen(kWidth, kHeight);
    EXPECT_TRUE(made.ok()) << made.error().message;
    renderer_ = std::move(*made);
    render::upload_level(renderer_, level_.terrain(), {});
    render::set_sky(renderer_, level_.sky, level_.sky_palette);
    renderer_.reflections = false;  // the sea would show the flames a second time
    renderer_.fog_distance = 0;
  }

  std::span<const uint8_t> heights() const { return level_.height; }

  Frame draw(std::vector<render::FireParticle> fire, std::vector<render::BoltSegment> bolts, const std::string& png) {
    render::set_fire_particles(renderer_, std::move(fire));
    render::set_bolts(renderer_, std::move(bolts));
    render::render_frame(renderer_, kCamera);
    Frame f{render::read_offscreen(renderer_)};
    EXPECT_TRUE(test::write_rgba_png(fs::current_path() / png, f.image.width, f.image.height, f.image.pixels));
    return f;
  }

 private:
  render::test::SyntheticLevel level_ = plain_level();
  render::Renderer renderer_;
};

TEST(PresentFirePicture, OneBlastAtSeveralAges) {
  Scene scene;
  const Frame empty = scene.draw({}, {}, "present_fire_empty.png");
  const Point at = ahead(15, 0, 0);
  struct Age {
    float ticks;
    bool flames;  // the front still burns: flame colours, not only smoke
  };
  for (const Age age : {Age{1, true}, Age{4, true}, Age{9, false}, Age{14, false}}) {
    SCOPED_TRACE(age.ticks);
    const std::vector<FireEmitter> emitters = {{1, at[0], at[2], 0, age.ticks, 12, 40}};
    const std::vector<render::FireParticle> fire =
        frame_fire_particles(emitters, {}, {}, scene.heights(), 0.5f, 0.05f * age.ticks, 0);
    ASSERT_FALSE(fire.empty());
    char png[64];
    std::snprintf(png, sizeof png, "present_fire_blast_age%02d.png", int(age.ticks));
    const Frame drawn = scene.draw(fire, {}, png);
    const Counts c = count(drawn, empty, particles_box(fire));
    std::printf("blast age %.0f: %zu particles, %zu pixels changed, %zu in flame colours\n", age.ticks, fire.size(),
                c.changed, c.hot);
    EXPECT_EQ(c.changed_outside, 0u) << "only where the particles lie";
    EXPECT_GT(c.changed, 300u);
    if (age.flames) {
      EXPECT_GT(c.hot, c.changed / 2) << "a burning front is flame-coloured";
    } else {
      EXPECT_LT(c.hot, c.changed / 20) << "what is left is smoke";
    }
  }
}

TEST(PresentFirePicture, FireballTrailAndBolts) {
  Scene scene;
  const Frame empty = scene.draw({}, {}, "present_fire_trail_empty.png");

  // A fireball moving 0.4 tiles a tick to the camera's right: its trail streams out to the left.
  const Point before = ahead(11, 1.6f, 1.5f), now = ahead(11, 2.0f, 1.5f);
  sim::RenderThing ball;
  ball.class64 = 9;
  ball.index = 7;
  ball.slot_generation = 1;
  ball.x = before[0], ball.y = before[2], ball.z = before[1];
  const std::vector<sim::RenderThing> previous = {ball};
  ball.x = now[0], ball.y = now[2], ball.z = now[1];
  const std::vector<sim::RenderThing> current = {ball};
  const std::vector<render::FireParticle> fire =
      frame_fire_particles({}, previous, current, scene.heights(), 0.5f, 1, 0);
  ASSERT_EQ(fire.size(), 29u) << "a head of five and a trail of 24";

  // Two strikes from the sky to the sea, left of the fireball, one tick apart.
  const auto event = [](const Point& top, const Point& foot, uint16_t seed) {
    const auto unit = [](float v) { return static_cast<uint16_t>(std::lround(v * 256)); };
    return StrikeEvent{unit(top[0]), unit(top[2]), static_cast<int16_t>(top[1] * 256),
                       unit(foot[0]), unit(foot[2]), static_cast<int16_t>(foot[1] * 256), seed};
  };
  const Point top1 = ahead(9, -5, 7), foot1 = ahead(9, -4.5f, 0);
  const Point top2 = ahead(12, -2.5f, 8), foot2 = ahead(11, -3, 0);
  BoltStrikes strikes;
  update_bolt_strikes(strikes, {event(top1, foot1, 11)});
  update_bolt_strikes(strikes, {event(top2, foot2, 12)});
  const std::vector<render::BoltSegment> bolts = build_bolt_segments(strikes, 0.25f, 1);
  ASSERT_FALSE(bolts.empty());

  const Frame drawn = scene.draw(fire, bolts, "present_fire_trail_and_bolts.png");
  PixelBox bolt_box = unite(around(top1, 3), around(foot1, 3));
  for (const Point& p : {top2, foot2}) bolt_box = unite(bolt_box, around(p, 3));
  const PixelBox fire_box = particles_box(fire);
  const Counts in_fire = count(drawn, empty, fire_box);
  const Counts in_bolts = count(drawn, empty, bolt_box);
  std::printf("trail: %zu pixels changed, %zu flame-coloured; bolts: %zu pixels changed, %zu near white\n",
              in_fire.changed, in_fire.hot, in_bolts.changed, in_bolts.white);
  EXPECT_EQ(count(drawn, empty, unite(fire_box, bolt_box)).changed_outside, 0u);
  EXPECT_GT(in_fire.hot, 20u);
  EXPECT_GT(in_bolts.white, 20u);

  // The trail lies behind the fireball: half a tile ahead of its head the sea is untouched, two
  // tiles behind it the trail burns.
  const Counts ahead_of_head = count(drawn, empty, around(ahead(11, 2.9f, 1.9f), 0.25f));
  const Counts behind = count(drawn, empty, around(ahead(11, 0.0f, 1.9f), 0.25f));
  EXPECT_EQ(ahead_of_head.changed, 0u);
  EXPECT_GT(behind.changed, 0u);
}

}  // namespace
}  // namespace ruv::present::fire_picture
