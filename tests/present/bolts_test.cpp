/*
 * Checks the path of a lightning strike from the world's queue to drawable segments, and the
 * lights and health bars built from views. Strike events in fixed point are taken from the world,
 * turned into aging strikes with their own seeds, and expanded each frame into a jagged polyline
 * with branches. The strike list must be updated once per tick, since that call both ages the old
 * strikes and adds the new ones. Points hold x, height, y in that order, while events and views
 * put the height last.
 */
#include "present/bolts.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "present/common.hpp"
#include "sim/vn1/lightning_bolt.hpp"

namespace ruv::present {
namespace {

// The expected values are numerators over 65536. Such fractions fit a float exactly, so the
// comparison needs no tolerance.
TEST(PresentBolts, HashUnitKeys) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 0}, {1, 53219}, {2, 28846}, {977, 60296}, {123456789, 30380}, {0xFFFFFFFFu, 30306}};
  for (const auto& [key, sixteenths] : cases) EXPECT_EQ(hash_unit(key), sixteenths / 65536.0f) << key;
}

// Each level splits every segment in two, so n levels give 2^n segments and one point more: 5
// levels make 32 segments and 33 points.
TEST(PresentBolts, PolylineKeepsItsEndsAndDoublesItsSegments) {
  const BoltPoint start = {10.0f, 2.0f, 20.0f};
  const BoltPoint end = {14.0f, 0.5f, 17.0f};
  for (const int levels : {0, 1, 3, 5}) {
    const std::vector<BoltPoint> points = bolt_polyline(start, end, 77u, levels);
    ASSERT_EQ(points.size(), (size_t{1} << levels) + 1) << levels;
    EXPECT_EQ(points.front(), start);
    EXPECT_EQ(points.back(), end);
  }
  // The first midpoint lies off the line by at most the first round's amplitude (0.16 of 5 tiles).
  const std::vector<BoltPoint> one = bolt_polyline(start, end, 77u, 1);
  // The plain midpoint of start and end is (12, 1.25, 18.5). The 5 tiles used below are the
  // horizontal length, sqrt(4 * 4 + 3 * 3), without the height, so the bound is 0.16 * 5 * 0.6 =
  // 0.48.
  const float dx = one[1][0] - 12.0f, dh = one[1][1] - 1.25f, dy = one[1][2] - 18.5f;
  EXPECT_GT(std::sqrt(dx * dx + dh * dh + dy * dy), 0.0f);
  EXPECT_LE(std::sqrt(dx * dx + dh * dh + dy * dy), 0.16f * 5.0f * 0.6f);
  // A zero-length or upright strike is guarded: coincident or finite points, never a NaN.
  for (const BoltPoint& to : {start, BoltPoint{10.0f, 9.0f, 20.0f}}) {
    // The second target differs from the start only in height, so the strike has no horizontal
    // direction to take a sideways offset from.
    for (const BoltPoint& p : bolt_polyline(start, to, 5u, 5)) {
      for (const float c : p) EXPECT_TRUE(std::isfinite(c));
      if (to == start) {
        EXPECT_EQ(p, start);
      }
    }
  }
}

// Builds an event with positions in 1/256 tile: 255 becomes 65280. Coordinates must stay in [0,
// 256), as 256 would no longer fit 16 bits. The heights are fixed at 512 and -256, which is 2 and
// -1 tiles.
StrikeEvent strike_event(float x0, float y0, float x1, float y1, uint16_t seed) {
  const auto fixed = [](float v) { return static_cast<uint16_t>(v * 256.0f); };
  return {fixed(x0), fixed(y0), 512, fixed(x1), fixed(y1), -256, seed};
}

TEST(PresentBolts, StrikesCrossTheSeamAgeOutAndTakeRunningSeeds) {
  BoltStrikes strikes;
  update_bolt_strikes(strikes, {strike_event(255.0f, 3.0f, 1.0f, 250.0f, 40), strike_event(5.0f, 5.0f, 6.0f, 6.0f, 40)});
  ASSERT_EQ(strikes.strikes.size(), 2u);
  const BoltStrike& seam = strikes.strikes[0];
  EXPECT_EQ(seam.start, (BoltPoint{255.0f, 2.0f, 3.0f}));
  // The end is stored relative to the start and not wrapped: x goes 255 + 2 = 257 instead of 1,
  // and y goes 3 - 9 = -6 instead of 250. Wrapping it would stretch the bolt across the whole map.
  EXPECT_EQ(seam.end, (BoltPoint{257.0f, -1.0f, -6.0f}));  // two tiles east, nine north, across both seams
  // The running number, counted from 1, is multiplied in and subtracted with unsigned wraparound.
  // Two strikes with the same event seed 40 therefore still get different shapes.
  EXPECT_EQ(seam.seed, 40u - 1640531527u);
  EXPECT_EQ(strikes.strikes[1].seed, 40u - 2u * 1640531527u);
  EXPECT_EQ(strikes.strikes[1].end, (BoltPoint{6.0f, -1.0f, 6.0f}));
  // Ages 1, 2 and 3 are kept; the fourth tick drops both, and the running number goes on.
  for (int tick = 1; tick <= 3; ++tick) {
    update_bolt_strikes(strikes, {});
    ASSERT_EQ(strikes.strikes.size(), 2u) << tick;
    EXPECT_EQ(strikes.strikes[0].age, static_cast<float>(tick));
  }
  // This call ages the two old strikes to 4, which drops them, and then adds the new one at age 0.
  // Its seed uses running number 3, so the number counts strikes ever added and not those still
  // held.
  update_bolt_strikes(strikes, {strike_event(1.0f, 1.0f, 2.0f, 2.0f, 40)});
  ASSERT_EQ(strikes.strikes.size(), 1u);
  EXPECT_EQ(strikes.strikes[0].age, 0.0f);
  EXPECT_EQ(strikes.strikes[0].seed, 40u - 3u * 1640531527u);
}

// The time of a strike is its age in ticks plus the fraction f. The main line has 32 segments and
// each branch adds 8.
TEST(PresentBolts, SegmentsFollowTheEnvelope) {
  struct Case {
    float age, f;
    uint32_t seed;
    size_t segments;
    float half_width, energy, alpha;
  };
  // The two decay rows follow one factor d, 0.8 at 2 ticks and 0.3 at 3. Energy is d * d (0.64 and
  // 0.09), alpha is 0.4 + 0.6 * d (0.88 and 0.58), and the width shrinks only to 0.55 of the full
  // 0.13 as d goes to 0. In the last row 3 + 7 is clamped to 3 + 1 = 4, past the end.
  const Case cases[] = {
      {0.0f, 0.0f, 2, 1, 0.065f, 0.35f, 0.9f},              // the leader's first segment
      {0.0f, 0.325f, 2, 16, 0.065f, 0.35f, 0.9f},           // half the leader: 16 of 32
      {0.0f, 0.3f, 3, 15, 0.065f, 0.35f, 0.9f},             // no branches before the return stroke
      {1.0f, 0.0f, 2, 32 + 2 * 8, 0.13f, 1.0f, 1.0f},       // return stroke, even seed: two branches
      {1.0f, 0.5f, 3, 32 + 3 * 8, 0.13f, 1.0f, 1.0f},       // odd seed: three
      {2.0f, 0.0f, 3, 32 + 3 * 8, 0.13f * (0.45f * 0.8f + 0.55f), 0.64f, 0.88f},  // early decay keeps them
      {3.0f, 0.0f, 3, 32, 0.13f * (0.45f * 0.3f + 0.55f), 0.09f, 0.58f},          // late decay: none
      {3.0f, 0.6f, 3, 0, 0, 0, 0},                          // 3.6 ticks: gone
      {3.0f, 7.0f, 3, 0, 0, 0, 0},                          // the fraction is clamped to 1
  };
  for (const Case& c : cases) {
    BoltStrikes strikes;
    strikes.strikes.push_back({{10.0f, 4.0f, 10.0f}, {12.0f, 0.0f, 13.0f}, c.age, c.seed});
    const std::vector<render::BoltSegment> segments = build_bolt_segments(strikes, c.f, 1.5f);
    ASSERT_EQ(segments.size(), c.segments) << c.age + c.f;
    // A strike that has ended yields no segment, so there is no first one to read.
    if (segments.empty()) continue;
    EXPECT_NEAR(segments[0].width, c.half_width, 1e-5f) << c.age + c.f;
    EXPECT_NEAR(segments[0].energy, c.energy, 1e-5f) << c.age + c.f;
    EXPECT_NEAR(segments[0].alpha, c.alpha, 1e-5f) << c.age + c.f;
    // The anchor is the strike's start on the map, with the map's y in anchor_z.
    EXPECT_EQ(segments[0].anchor_x, 10.0f);
    EXPECT_EQ(segments[0].anchor_z, 10.0f);
    // Branch segments follow the 32 of the main line, so index 32 is the first branch. It is
    // thinner and dimmer by fixed shares of the main line's values.
    if (c.segments > 32) {
      EXPECT_NEAR(segments[32].width, c.half_width * 0.42f, 1e-6f);
      EXPECT_NEAR(segments[32].energy, c.energy * 0.34f, 1e-6f);
    }
  }
  // The leader's last segment is drawn partly: at e = 0.3, 32 * 0.3 / 0.65 - 14 of segment 14.
  BoltStrikes strikes;
  strikes.strikes.push_back({{10.0f, 4.0f, 10.0f}, {12.0f, 0.0f, 13.0f}, 0.0f, 3});
  // The same ends, seed and 5 levels reproduce the main line, so single segments can be compared
  // with its points.
  const std::vector<BoltPoint> main = bolt_polyline(strikes.strikes[0].start, strikes.strikes[0].end, 3, 5);
  const std::vector<render::BoltSegment> segments = build_bolt_segments(strikes, 0.3f, 0.0f);
  // 32 * 0.3 / 0.65 is 14.77, so segments 0 to 13 are whole and segment 14 stops 0.77 of the way
  // between points 14 and 15.
  const float part = 32.0f * (0.3f / 0.65f) - 14.0f;
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(segments[13].p1[k], main[14][k]);
    EXPECT_NEAR(segments[14].p1[k], main[14][k] + (main[15][k] - main[14][k]) * part, 1e-5f);
  }
}

TEST(PresentBolts, TakingTheQueueAfterEveryTickKeepsEveryStrike) {
  sim::World world;
  BoltStrikes strikes;
  // Positions and heights are in 1/256 tile: 100 * 256 stands for tile 100, and height 300 for
  // 1.171875 tiles.
  const sim::SeatPoint from{static_cast<uint16_t>(100 * 256), static_cast<uint16_t>(50 * 256), 300};
  const sim::SeatPoint to{static_cast<uint16_t>(104 * 256), static_cast<uint16_t>(52 * 256), 0};
  for (uint32_t tick = 1; tick <= 300; ++tick) {
    // The world records a strike only while its queue is below the limit.
    if (world.g.bolt_fx.size() < sim::kBoltLineLimit) world.g.bolt_fx.push_back(sim::pack_bolt_line(from, to, 9));
    // Taking the events must also empty the queue. Otherwise it would fill up to the limit and
    // later strikes would not be recorded.
    const std::vector<StrikeEvent> events = take_strike_events(world);
    ASSERT_TRUE(world.g.bolt_fx.empty());
    ASSERT_EQ(events.size(), 1u);
    update_bolt_strikes(strikes, events);
  }
  // Counts each strike added over the run, although only four are still held.
  EXPECT_EQ(strikes.appended, 300u);
  ASSERT_EQ(strikes.strikes.size(), 4u);  // ages 3, 2, 1 and the 300th at 0
  const BoltStrike& last = strikes.strikes.back();
  EXPECT_EQ(last.start, (BoltPoint{100.0f, 300.0f / 256.0f, 50.0f}));
  EXPECT_EQ(last.end, (BoltPoint{104.0f, 0.0f, 52.0f}));
  EXPECT_EQ(last.seed, 9u - 300u * 1640531527u);
  EXPECT_FALSE(build_bolt_segments(strikes, 0.0f, 0.0f).empty());
}

TEST(PresentBolts, LightsOfFireAndFireballsFirstSixteen) {
  struct Case {
    uint8_t class_, subtype;
    float intensity;  // 0: no light
  };
  const Case cases[] = {{10, 0, 1.0f}, {10, 1, 1.0f}, {10, 23, 1.0f}, {10, 6, 0.625f}, {9, 0, 1.0f},
                        {9, 9, 1.0f},  {10, 17, 0},   {9, 28, 0},      {10, 19, 0},     {5, 0, 0}};
  std::vector<ThingView> views;
  for (const Case& c : cases) {
    ThingView v;
    v.class64 = c.class_;
    v.model65 = c.subtype;
    // The x position carries the index of the case, so each light can be traced back to its view.
    v.x = static_cast<float>(views.size());
    v.y = 2.0f;
    v.z = 0.5f;
    views.push_back(v);
  }
  const std::vector<render::PointLight> lights = collect_light_sources(views);
  ASSERT_EQ(lights.size(), 6u);
  // Walks the lights beside the cases and moves on only for a lit case, which holds only if the
  // lights keep the order of the views.
  size_t next = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].intensity == 0) continue;
    EXPECT_EQ(lights[next].x, static_cast<float>(i));
    EXPECT_EQ(lights[next].y, 0.5f);  // the view's height
    EXPECT_EQ(lights[next].z, 2.0f);
    EXPECT_EQ(lights[next].intensity, cases[i].intensity);
    ++next;
  }
  // Twenty fires light only the first sixteen, in view order.
  std::vector<ThingView> many(20, views[0]);
  for (size_t i = 0; i < many.size(); ++i) many[i].x = static_cast<float>(i);
  const std::vector<render::PointLight> capped = collect_light_sources(many);
  ASSERT_EQ(capped.size(), 16u);
  EXPECT_EQ(capped.back().x, 15.0f);
}

// Lights need both arguments: the flag set and a second value other than 0.
TEST(PresentBolts, NoLightsByDayAndHealthBarsSizedBySprite) {
  EXPECT_FALSE(lights_wanted(true, 0));  // day
  EXPECT_TRUE(lights_wanted(true, 1));
  EXPECT_TRUE(lights_wanted(true, 2));
  EXPECT_FALSE(lights_wanted(false, 2));

  // With 285 rows the last valid key is 284, so key 285 in the table below lies just past the end
  // and gets the default size of 1.5 by 1.5.
  std::vector<sim::Vn1SpriteRow> vn1(285);
  vn1[10] = {3, 512, 768, 0};  // 2 wide, 3 high
  vn1[11] = {4, 100, 256, 0};  // narrower than 0.6
  std::vector<sim::Vn2SpriteRow> vn2(347);
  // These rows give a height but no width, so the width follows from the sprite's proportions: 512
  // / 256 = 2 high, times 30 / 40, is 1.5 wide.
  vn2[20] = {1, 0, 512};
  vn2[21] = {2, 0, 512};  // a sprite with no height
  vn2[346] = {1, 0, 512};  // never drawn
  formats::SpriteIndex set;
  set.sprites.resize(3);
  set.sprites[1].width = 30;
  set.sprites[1].height = 40;
  // The height of this sprite stays 0, so its proportions cannot be computed and key 21 falls back
  // to 1.5 for both sizes, ignoring the row's height of 2.
  set.sprites[2].width = 30;
  const ModelRows rows{vn1, vn2};
  // Builds the bars for a single view, so that each row of the table changes only the game and the
  // key.
  const auto bar = [&](sim::GameId game, uint16_t key, bool has_bar = true) {
    ThingView v;
    v.type86 = key;
    v.has_life_bar = has_bar ? 1 : 0;
    v.life_fraction = 0.25f;
    v.x = 5.0f;
    v.y = 6.0f;
    v.z = 1.0f;
    return build_health_bars(game, {&v, 1}, rows, &set);
  };
  struct Row {
    sim::GameId game;
    uint16_t key;
    float height, width;
  };
  const Row table[] = {
      {sim::GameId::vn1, 10, 3.0f, 2.0f},  {sim::GameId::vn1, 11, 1.0f, 0.6f}, {sim::GameId::vn1uf, 285, 1.5f, 1.5f},
      {sim::GameId::vn2, 20, 2.0f, 1.5f},  {sim::GameId::vn2, 21, 1.5f, 1.5f}, {sim::GameId::vn2, 346, 1.5f, 1.5f},
      {sim::GameId::vn2, 400, 1.5f, 1.5f},
  };
  for (const Row& r : table) {
    const std::vector<render::HealthBar> bars = bar(r.game, r.key);
    ASSERT_EQ(bars.size(), 1u) << r.key;
    EXPECT_EQ(bars[0].x, 5.0f);
    EXPECT_EQ(bars[0].z, 6.0f);
    // The bar floats 0.15 above the top of the thing, measured from the view's own height: for key
    // 10 that is 1 + 3 + 0.15 = 4.15.
    EXPECT_FLOAT_EQ(bars[0].y, 1.0f + r.height + 0.15f) << r.key;
    EXPECT_FLOAT_EQ(bars[0].width, r.width) << r.key;
    EXPECT_EQ(bars[0].fraction, 0.25f);
  }
  EXPECT_TRUE(bar(sim::GameId::vn1, 10, false).empty());
  ThingView v;
  v.has_life_bar = 1;
  v.type86 = 20;
  EXPECT_EQ(build_health_bars(sim::GameId::vn2, {&v, 1}, rows, nullptr)[0].width, 1.5f);  // no sprite set
}

}  // namespace
}  // namespace ruv::present
