/*
 * Checks how the things of a level become billboards, where a seat's start marker lies and how the
 * height plane is sampled. The synthetic model rows encode their row number in sprite, height and
 * shade, so a billboard tells which row, here called its key, produced it. The first game takes
 * sprite and shade straight from its rows; the second goes from the row to a sprite set, which
 * must hold a drawable sprite as well.
 */
#include "present/level_things.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/level_package_fixture.hpp"

namespace ruv::present {
namespace {

using formats::Thing;
using formats::ThingKind;
using test::entity_thing;

// Row k shows sprite 1000 + k at height (256 + k) / 256 with shade row k mod 5.
std::vector<sim::Vn1SpriteRow> keyed_rows() {
  // A row holds the sprite, a zero, the height in 256ths and a flag word with the shade in its
  // high byte. For k = 49 that is sprite 1049, height 305 and flags 4 << 8.
  std::vector<sim::Vn1SpriteRow> rows;
  for (uint16_t k = 0; k < sim::kVn1SpriteRows; ++k)
    rows.push_back(
        {static_cast<uint16_t>(1000 + k), 0, static_cast<uint16_t>(256 + k), static_cast<uint16_t>((k % 5) << 8)});
  return rows;
}

// The first game's billboards of the things through these rows.
std::vector<render::Billboard> vn1_bills(std::span<const Thing> things, std::span<const uint8_t> plane,
                                         std::span<const sim::Vn1SpriteRow> rows) {
  return level_thing_billboards(sim::GameId::vn1, things, plane, {rows, {}}, nullptr);
}

// Undoes the 1000 offset of keyed_rows, so the result lists row numbers in billboard order; it
// suits no other rows.
std::vector<int> keys_of(const std::vector<render::Billboard>& bills) {
  std::vector<int> keys;
  for (const render::Billboard& b : bills) keys.push_back(b.sprite_base - 1000);
  return keys;
}

TEST(PresentLevelThings, ThingsDrawTheirModelKeys) {
  const std::vector<sim::Vn1SpriteRow> rows = keyed_rows();
  struct Case {
    uint16_t class_, model, swi_id;
    std::vector<int> keys;
  };
  std::vector<int> snake = {40}, worm = {88};
  for (int k = 19; k <= 34; ++k) snake.push_back(k);
  for (int k = 89; k <= 104; ++k) worm.push_back(k);
  // Columns are class, model, swi_id and the expected keys; an empty list means the thing draws
  // nothing. swi_id matters in the class 12 rows: 2 gives key 77, while 3 and 65535 give 280.
  const Case cases[] = {
      {2, 1, 0, {79}},   {2, 2, 0, {39}},    {2, 3, 0, {270}},         {2, 4, 0, {48}},    {2, 5, 0, {48}},
      {2, 6, 0, {}},     {3, 0, 0, {44}},    {3, 1, 0, {44}},          {3, 2, 0, {177}},   {3, 3, 0, {169}},
      {3, 4, 0, {}},     {5, 0, 0, snake},   {5, 1, 0, {86}},          {5, 2, 0, {3}},     {5, 3, 0, worm},
      {5, 4, 0, {0}},    {5, 5, 0, {185}},   {5, 6, 0, {49, 50, 193}}, {5, 8, 0, {47}},    {5, 9, 0, {220}},
      {5, 10, 0, {208}}, {5, 11, 0, {200}},  {5, 12, 0, {221}},        {5, 14, 0, {219}},  {5, 15, 0, {0}},
      {5, 16, 0, {207}}, {5, 17, 0, {}},     {9, 0, 0, {42}},          {9, 1, 0, {209}},   {9, 2, 0, {211}},
      {9, 3, 0, {76}},   {9, 4, 0, {210}},   {9, 5, 0, {211}},         {9, 6, 0, {212}},   {9, 7, 0, {213}},
      {9, 8, 0, {214}},  {9, 9, 0, {216}},   {9, 10, 0, {18}},         {9, 11, 0, {281}},  {9, 12, 0, {216}},
      {9, 13, 0, {195}}, {9, 14, 0, {196}},  {9, 15, 0, {215}},        {9, 16, 0, {42}},   {9, 17, 0, {209}},
      {9, 18, 0, {42}},  {9, 19, 0, {42}},   {9, 20, 0, {}},           {10, 34, 0, {223}}, {10, 0, 0, {}},
      {12, 0, 2, {77}},  {12, 23, 3, {280}}, {12, 5, 65535, {280}},    {12, 24, 0, {}},    {0, 0, 0, {}},
      {1, 5, 0, {}},     {11, 9, 0, {}},
  };
  for (const Case& c : cases) {
    Thing t = entity_thing(c.class_, c.model);
    t.swi_id = c.swi_id;
    EXPECT_EQ(keys_of(vn1_bills({&t, 1}, {}, rows)), c.keys) << c.class_ << " " << c.model;
  }
  // Markers draw nothing, and neither does a level without a model table.
  Thing marker = entity_thing(3, 0);
  // The same class and model draw key 44 in the table above, so the kind alone must suppress the
  // billboard.
  marker.kind = ThingKind::marker;
  EXPECT_TRUE(vn1_bills({&marker, 1}, {}, rows).empty());
  const Thing flier = entity_thing(3, 0);
  EXPECT_TRUE(vn1_bills({&flier, 1}, {}, {}).empty());
}

TEST(PresentLevelThings, PositionHeadingAndBodyPieces) {
  const std::vector<sim::Vn1SpriteRow> rows = keyed_rows();
  std::vector<uint8_t> plane(65536, 16);  // 2 tiles everywhere
  // Plane bytes count eighths of a height unit and are indexed y * 256 + x, so 80 is a height of
  // 10.
  plane[20 * 256 + 10] = 80;              // 10 at (10, 20)
  Thing t = entity_thing(5, 6, 10, 20);
  t.slot = 3;
  const std::vector<render::Billboard> b = vn1_bills({&t, 1}, plane, rows);
  ASSERT_EQ(b.size(), 3u);
  // The heading is derived from the slot: for slot 3, 3 * 1185 + 1247 = 4802, and masking with
  // 2047 leaves step 706 of 2048, about 2.17 radians.
  const float heading = static_cast<float>(((3u * 1185u + 1247u) & 2047u) * 2.0 * std::numbers::pi / 2048.0);
  EXPECT_EQ(b[0].x, 10.5f);
  EXPECT_EQ(b[0].z, 20.5f);
  EXPECT_FLOAT_EQ(b[0].y, (10 + 2 + 2 + 2) / 4.0f);  // the four corners around (10.5, 20.5)
  EXPECT_FLOAT_EQ(b[0].heading, heading);
  EXPECT_EQ(b[0].height, (256 + 49) / 256.0f);
  EXPECT_EQ(b[0].draw_type, 49 % 5);
  EXPECT_EQ(std::vector<float>({b[0].stretch, b[0].chain, b[0].roll}), std::vector<float>({1, 0.5f, 0}));
  EXPECT_FALSE(b[0].hold_frame || b[0].member || b[0].distance_fade || b[0].pose || b[0].translucency);
  for (size_t m = 1; m <= 2; ++m) {
    // Piece m trails the thing by 0.35 * m tiles. It samples the ground at its own place but keeps
    // the first piece's heading, so the body stays straight while following the slope.
    EXPECT_NEAR(b[m].x, 10.5 - std::sin(heading) * 0.35 * m, 1e-5) << m;
    EXPECT_NEAR(b[m].z, 20.5 + std::cos(heading) * 0.35 * m, 1e-5) << m;
    EXPECT_FLOAT_EQ(b[m].y, sample_plane_bilinear(plane, b[m].x, b[m].z)) << m;
    EXPECT_EQ(b[m].heading, b[0].heading) << m;
  }
  // Pieces behind a thing on the seam wrap to the other side of the world.
  Thing edge = entity_thing(5, 0, 255, 0);
  edge.slot = 0;  // heading step 1247: -sin > 0 and cos < 0, so the pieces run toward +x and -y
  for (const render::Billboard& bill : vn1_bills({&edge, 1}, plane, rows)) {
    EXPECT_GE(bill.x, 0.0f);
    EXPECT_LT(bill.x, 256.0f);
    EXPECT_GE(bill.z, 0.0f);
    EXPECT_LT(bill.z, 256.0f);
  }
  // At 0.35 tiles a piece the sixteenth body piece ends near (259.0, -3.8), which wraps to about
  // (3.0, 252.2).
  const render::Billboard tail = vn1_bills({&edge, 1}, plane, rows).back();
  EXPECT_LT(tail.x, 5.0f);
  EXPECT_GT(tail.z, 250.0f);
}

TEST(PresentLevelThings, AlternatingAndSwitchedKeys) {
  const std::vector<sim::Vn1SpriteRow> rows = keyed_rows();
  // Class 5 model 7 alternates by its own count; other pairs between do not count.
  std::vector<Thing> things = {entity_thing(5, 7), entity_thing(5, 8), entity_thing(5, 7), entity_thing(5, 7), entity_thing(5, 8)};
  // Had the marker been counted, the next model 7 would be the third and draw 199 again instead of
  // 85.
  things[2].kind = ThingKind::marker;  // not counted
  EXPECT_EQ(keys_of(vn1_bills(things, {}, rows)), (std::vector<int>{199, 47, 85, 47}));
}

TEST(PresentLevelThings, SecondGameThingsDrawThroughItsRowsAndTheSpriteSet) {
  // Row k names sprite k mod 200 at height (512 + k) / 256; the set holds sprites 0..149, sprite n
  // with shade row n mod 7, and sprite 39 has a zero width.
  std::vector<sim::Vn2SpriteRow> rows;
  for (uint16_t k = 0; k < sim::kVn2SpriteRows; ++k)
    rows.push_back({static_cast<uint16_t>(k % 200), 0, static_cast<uint16_t>(512 + k)});
  formats::SpriteIndex set;
  for (uint16_t n = 0; n < 150; ++n) {
    formats::SpriteEntry e;
    e.id = n;
    e.width = n == 39 ? 0 : 8;
    e.height = 8;
    e.flags = static_cast<uint16_t>((n % 7) << 8);
    set.sprites.push_back(e);
  }
  const ModelRows model_rows{{}, rows};
  struct Case {
    uint16_t class_, model, swi_id;
    std::vector<int> sprites;
  };
  const Case cases[] = {
      {3, 0, 0, {44}},      {3, 2, 0, {}},  // key 177: sprite 177 lies beyond the set
      {5, 6, 0, {49, 50}},  // keys 49, 50 and 193 (beyond the set)
      {9, 11, 0, {81}},     // key 281
      {2, 1, 0, {79}},      {2, 2, 0, {}},  // key 39: an empty sprite
      {12, 0, 0, {77}},     {12, 0, 5, {80}},  // key 280
  };
  for (const Case& c : cases) {
    Thing t = entity_thing(c.class_, c.model, 7, 9);
    t.swi_id = c.swi_id;
    std::vector<int> sprites;
    const std::vector<render::Billboard> bills =
        level_thing_billboards(sim::GameId::vn2, {&t, 1}, {}, model_rows, &set);
    for (const render::Billboard& b : bills) sprites.push_back(b.sprite_base);
    EXPECT_EQ(sprites, c.sprites) << c.class_ << " " << c.model;
    if (bills.empty()) continue;
    // Recovers the key that the modulo lost: in these cases sprites 80 and 81 come from keys 280
    // and 281, and for the others sprite and key are equal. The height must follow the key, so key
    // 280 expects 792 / 256.
    const int key = bills[0].sprite_base == 80 ? 280 : bills[0].sprite_base == 81 ? 281 : bills[0].sprite_base;
    EXPECT_EQ(bills[0].height, static_cast<float>(512 + key) / 256.0f) << c.class_ << " " << c.model;
    EXPECT_EQ(bills[0].draw_type, bills[0].sprite_base % 7) << c.class_ << " " << c.model;
  }
  // Without the level's sprite set the second game draws nothing.
  const Thing t = entity_thing(3, 0);
  EXPECT_TRUE(level_thing_billboards(sim::GameId::vn2, {&t, 1}, {}, model_rows, nullptr).empty());
}

TEST(PresentLevelThings, StartMarkersAndPlaneSampling) {
  // Arguments are class, model, x, y and dis_id. Seat n looks for class 3 model 4 + n, and the 0.5
  // in the results is the centre of the tile.
  std::vector<Thing> things = {entity_thing(3, 4, 1, 1, 5), entity_thing(3, 4, 2, 2, 0), entity_thing(3, 4, 3, 3, 0),
                               entity_thing(3, 5, 7, 7, 9), entity_thing(3, 5, 8, 8, 9)};
  things.push_back(entity_thing(3, 6, 9, 9));
  things.back().kind = ThingKind::marker;
  EXPECT_EQ(find_seat_start_marker(things, 0), (std::pair{3.5f, 3.5f}));  // last with dis_id 0
  EXPECT_EQ(find_seat_start_marker(things, 1), (std::pair{7.5f, 7.5f}));  // else the first
  EXPECT_EQ(find_seat_start_marker(things, 2), std::nullopt);             // markers of kind marker do not count

  // With bytes in eighths these corners are 1, 2 and 3 high, and both axes wrap at 256. Sampling
  // at 255.5 averages columns 255 and 0 to 1.5, and 512.25 lands on 0.25, where 0.75 * 1 + 0.25 *
  // 0 gives 0.75.
  std::vector<uint8_t> plane(65536, 0);
  plane[0] = 8;           // (0, 0)
  plane[255] = 16;        // (255, 0)
  plane[255 * 256] = 24;  // (0, 255)
  EXPECT_FLOAT_EQ(sample_plane_bilinear(plane, 0, 0), 1.0f);
  EXPECT_FLOAT_EQ(sample_plane_bilinear(plane, 255.5f, 0), 1.5f);  // wraps to column 0
  EXPECT_FLOAT_EQ(sample_plane_bilinear(plane, -0.5f, 0), 1.5f);
  EXPECT_FLOAT_EQ(sample_plane_bilinear(plane, 0, 255.5f), 2.0f);
  EXPECT_FLOAT_EQ(sample_plane_bilinear(plane, 512.25f, 0), 0.75f);
  // A plane shorter than the full 65536 bytes reads as flat zero.
  EXPECT_FLOAT_EQ(sample_plane_bilinear(std::vector<uint8_t>(100, 9), 0, 0), 0.0f);
}

}  // namespace
}  // namespace ruv::present
