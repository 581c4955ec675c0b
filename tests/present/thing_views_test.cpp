/*
 * Exercises the path from per-tick ThingView snapshots to what the renderer draws, one stage at a
 * time. Two ticks are first blended view by view and then as whole lists matched by index; a view
 * and its game's model table then give a billboard or nothing. The synthetic rows are computed
 * from the key, so the expected sprite, height and draw type in most checks can be worked out by
 * hand. The last part covers which impostor pack is loaded, a choice that depends on a
 * process-wide environment variable, so its fixture clears the variable after each test.
 */
#include "present/thing_views.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

#include "formats/impostor.hpp"
#include "platform/env.hpp"
#include "sim/engine/model_tables.hpp"
#include "support/bundle_dir.hpp"
#include "support/model_tables.hpp"
#include "support/ui_sheets.hpp"

namespace ruv::present {
namespace {

using sim::GameId;
constexpr float kPi = std::numbers::pi_v<float>;

// The generation defaults to 1, so two views built with the same index count as the same entity in
// consecutive ticks unless a case passes another generation.
ThingView view_at(uint16_t index, float x, float y, float z, float heading = 0, uint32_t generation = 1) {
  ThingView v;
  v.index = index;
  v.x = x;
  v.y = y;
  v.z = z;
  v.heading = heading;
  v.slot_generation = generation;
  v.type86 = 77;
  return v;
}

// Positions and headings both live on a circle: coordinates wrap at 256 tiles and headings at 2
// pi, and a blend takes the shorter way round. A step of 8 tiles still glides while 9 jumps
// straight to the current position, and so does a changed slot generation, however short the step.
TEST(PresentThingViews, BlendingGlidesWithinATickAndJumpsOtherwise) {
  struct Case {
    const char* name;
    ThingView previous, current;
    float t;
    float x, y, z, heading;
  };
  // In the first seam case x goes from 255.9 to 0.1, a wrapped step of +0.2, so a quarter of it
  // gives 255.95; y steps by -0.4 from 0.2 to 0.1. At t = 0.75 the second seam case reaches
  // 256.05, which must come back as 0.05. The last heading case reaches about -0.037 and must come
  // back as about 6.246.
  const Case cases[] = {
      {"halfway", view_at(1, 10, 20, 1, 1.0f), view_at(1, 12, 16, 2, 2.0f), 0.5f, 11, 18, 1.5f, 1.5f},
      {"seam glide the short way", view_at(1, 255.9f, 0.2f, 0), view_at(1, 0.1f, 255.8f, 0), 0.25f, 255.95f, 0.1f, 0,
       0},
      {"seam glide across", view_at(1, 255.9f, 3, 0), view_at(1, 0.1f, 3, 0), 0.75f, 0.05f, 3, 0, 0},
      {"teleport jumps", view_at(1, 10, 10, 1), view_at(1, 20, 10, 1), 0.5f, 20, 10, 1, 0},
      {"a height drop counts too", view_at(1, 10, 10, 0), view_at(1, 10, 10, 9), 0.5f, 10, 10, 9, 0},
      {"exactly 8 tiles glides", view_at(1, 10, 10, 0), view_at(1, 18, 10, 0), 0.5f, 14, 10, 0, 0},
      {"re-used slot", view_at(1, 10, 10, 0, 0, 1), view_at(1, 11, 10, 0, 0, 2), 0.5f, 11, 10, 0, 0},
      {"heading across a full turn", view_at(1, 5, 5, 0, 6.2f), view_at(1, 5, 5, 0, 0.1f), 0.5f, 5, 5, 0,
       std::fmod(6.2f + (0.1f - 6.2f + 2 * kPi) * 0.5f, 2 * kPi)},
      {"heading backwards below zero", view_at(1, 5, 5, 0, 0.1f), view_at(1, 5, 5, 0, 6.2f), 0.75f, 5, 5, 0,
       0.1f + (6.2f - 0.1f - 2 * kPi) * 0.75f + 2 * kPi},
  };
  for (const Case& c : cases) {
    const ThingView got = blend_thing_views(c.previous, c.current, c.t);
    // x and y get a wider tolerance than z and heading because adjacent floats just below 256 are
    // about 1.5e-5 apart, so 1e-5 would be less than one rounding step there.
    EXPECT_NEAR(got.x, c.x, 1e-4) << c.name;
    EXPECT_NEAR(got.y, c.y, 1e-4) << c.name;
    EXPECT_NEAR(got.z, c.z, 1e-5) << c.name;
    EXPECT_NEAR(got.heading, c.heading, 1e-5) << c.name;
    EXPECT_EQ(got.type86, c.current.type86) << c.name;
  }
}

// Bit 0 of the flag decides on both sides. When both ticks have it, the counter blends, 100 + (300
// - 100) * 0.25 = 150, and the flag comes out as plain 1 even if the current one was 3. Otherwise
// the current flag and counter pass through unchanged, as with a current flag of 2 or a previous
// flag of 0 or 2.
TEST(PresentThingViews, ScaleOverrideBlendsOnlyFromALitPreviousTick) {
  struct Case {
    uint32_t previous_flag, current_flag;
    uint32_t flag;
    float scale;
  };
  // Previous override 100, current 300, t = 0.25.
  const Case cases[] = {{1, 1, 1, 150}, {1, 3, 1, 150}, {1, 2, 2, 300}, {0, 1, 1, 300}, {2, 1, 1, 300}};
  for (const Case& c : cases) {
    ThingView p = view_at(4, 1, 1, 0), v = view_at(4, 1, 1, 0);
    p.doomsday_lit = c.previous_flag, p.doomsday_counter = 100;
    v.doomsday_lit = c.current_flag, v.doomsday_counter = 300;
    const ThingView got = blend_thing_views(p, v, 0.25f);
    EXPECT_EQ(got.doomsday_lit, c.flag) << c.previous_flag << " " << c.current_flag;
    EXPECT_FLOAT_EQ(got.doomsday_counter, c.scale) << c.previous_flag << " " << c.current_flag;
  }
  // A teleport keeps the blended override: the position alone jumps.
  ThingView p = view_at(4, 1, 1, 0), v = view_at(4, 100, 1, 0);
  p.doomsday_lit = v.doomsday_lit = 1;
  p.doomsday_counter = 0, v.doomsday_counter = 40;
  const ThingView got = blend_thing_views(p, v, 0.5f);
  EXPECT_EQ(got.x, 100);
  EXPECT_EQ(got.doomsday_counter, 20);
}

// The previous list has a different order from the current one and lacks index 5, so pairing by
// position would give wrong coordinates. Halfway, index 3 goes from 10 to 11 and index 9 from 40
// to 42. Index 60000 shows that large, sparse indices are found too.
TEST(PresentThingViews, InterpolationKeepsTheCurrentOrderAndFindsEntitiesByIndex) {
  const std::vector<ThingView> previous = {view_at(9, 40, 40, 0), view_at(3, 10, 10, 0), view_at(60000, 1, 1, 1)};
  const std::vector<ThingView> current = {view_at(3, 12, 10, 0), view_at(5, 70, 70, 0), view_at(9, 44, 40, 0),
                                          view_at(60000, 2, 1, 1)};
  const std::vector<ThingView> got = interpolate_thing_views(previous, current, 0.5f);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].x, 11);
  EXPECT_EQ(got[1], current[1]);  // new this tick
  EXPECT_EQ(got[2].x, 42);
  EXPECT_EQ(got[3].x, 1.5f);
  // The current list alone decides what exists: entities known only from the previous tick vanish
  // at once, and with no previous tick the current views come back unblended.
  EXPECT_TRUE(interpolate_thing_views(previous, {}, 0.5f).empty());
  EXPECT_EQ(interpolate_thing_views({}, current, 0.5f), current);
}

// A first-game table whose row k shows sprite 1000 + k, height 256 + 2k and shade row k mod 7;
// a second-game table whose row k points at set entry k mod 40 with height 100 + k.
struct Tables {
  std::vector<sim::Vn1SpriteRow> vn1;
  std::vector<sim::Vn2SpriteRow> vn2;
  // Its 40 entries match the k mod 40 in the second game's rows, so apart from the row altered in
  // the constructor each row points inside the set.
  formats::SpriteAtlas set = test::synthetic_sprite_sheet(40, 128);
  ModelRows rows() const { return {vn1, vn2}; }
  // Row 10 of the first game becomes sprite 1010, height 276 and flags 0x0333. The 0x33 in the low
  // byte is there so that a draw type taken without the shift by 8 would not match the expected 3.
  Tables() {
    for (uint16_t k = 0; k < sim::kVn1SpriteRows; ++k)
      vn1.push_back({static_cast<uint16_t>(1000 + k), 7, static_cast<uint16_t>(256 + 2 * k),
                     static_cast<uint16_t>((k % 7) << 8 | 0x33)});
    for (uint16_t k = 0; k < sim::kVn2SpriteRows; ++k)
      vn2.push_back({static_cast<uint16_t>(k % 40), 9, static_cast<uint16_t>(100 + k)});
    set.index.sprites[13].width = 0;  // keys 13, 53, ... draw nothing
    // Row 300 would otherwise point at entry 300 mod 40 = 20; 40 is the first index past the end.
    vn2[300].sprite = 40;             // beyond the set
  }
};

// The three coordinates differ so that a swapped axis shows up. The key goes into type86, which
// selects the model table row, while class and subtype feed the rules about what is drawn.
ThingView thing(uint8_t class_, uint8_t subtype, uint16_t key) {
  ThingView v = view_at(1, 3, 4, 5, 0.5f);
  v.class64 = class_;
  v.model65 = subtype;
  v.type86 = key;
  return v;
}

// One view is built twice, first as the first game with marker and link set, then as the second
// game with both cleared and the scale override lit. This shows that the optional parts follow
// their flags and that each game takes its draw type from a different place.
TEST(PresentThingViews, BillboardsCarryTheViewAndTheModelTable) {
  const Tables tables;
  ThingView v = thing(5, 3, 10);
  v.size_scale = 1.5f;
  v.cell_spread = 0.25f;
  v.marker_on = 1, v.marker_value = 6;
  v.has_link = 1, v.link_target = 40, v.link_hops = 2, v.link_start = 44, v.link_first = 42;
  v.frame88 = 3, v.draw_mode = 2;
  const std::vector<render::Billboard> first = build_billboards(GameId::vn1, {&v, 1}, tables.rows(), nullptr, {});
  ASSERT_EQ(first.size(), 1u);
  const render::Billboard& b = first[0];
  // The renderer's y is the height, so the view's (3, 4, 5) becomes (3, 5, 4). The table height is
  // in 256ths: row 10 holds 256 + 2 * 10 = 276, about 1.08.
  EXPECT_EQ(std::vector<float>({b.x, b.y, b.z, b.heading, b.height, b.stretch, b.chain, b.roll}),
            std::vector<float>({3, 5, 4, 0.5f, (256 + 20) / 256.0f, 1.5f, 0.25f, 0}));
  EXPECT_EQ(b.sprite_base, 1010);
  EXPECT_EQ(b.draw_type, 3);  // the flags' high byte
  EXPECT_TRUE(b.hold_frame);
  EXPECT_EQ(b.frame, 6);
  ASSERT_TRUE(b.member);
  EXPECT_EQ(std::vector<uint16_t>({b.member->tag, b.member->rank, b.member->id, b.member->parent}),
            std::vector<uint16_t>({40, 2, 44, 42}));
  EXPECT_EQ(b.pose, 3);
  EXPECT_EQ(b.translucency, 2);
  EXPECT_FALSE(b.distance_fade);

  v.has_link = 0, v.marker_on = 0;
  // An override of 128 gives 128 / 256 = 0.5 and replaces the row's own (100 + 10) / 256.
  v.doomsday_lit = 1, v.doomsday_counter = 128;
  const std::vector<render::Billboard> second =
      build_billboards(GameId::vn2, {&v, 1}, tables.rows(), &tables.set.index, {});
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].sprite_base, 10);
  EXPECT_EQ(second[0].draw_type, 10);  // the set entry's flags >> 8
  EXPECT_EQ(second[0].height, 0.5f);   // the override
  EXPECT_FALSE(second[0].member);
  EXPECT_FALSE(second[0].hold_frame);
}

// Each case changes one reason to draw or skip a view: its variant, its key, its set entry, or a
// switch that suppresses the sprite of an enhanced effect. The ghost column is compared with
// distance_fade, which in these cases only the second game sets.
TEST(PresentThingViews, WhichViewsDrawABillboard) {
  const Tables tables;
  struct Case {
    const char* name;
    GameId game;
    ThingView view;
    BillboardSwitches switches;
    bool drawn;
    bool ghost = false;
  };
  ThingView hidden = thing(5, 1, 10);
  hidden.variant = 1;
  ThingView burning = thing(10, 6, 10);
  burning.has_loss_meter = 1;
  // The switches are positional: enhanced fire, enhanced lightning, the dweller patch, then owner
  // colours.
  const BillboardSwitches fire{true, false, false, false}, bolts{false, true, false, false};
  const BillboardSwitches dweller{false, false, true, false};
  // Key 53 lands on entry 53 mod 40 = 13, whose width the tables set to 0. Key 346 would land on
  // entry 26, inside the set, so the set's bounds are not what rejects it. Subtype 6 of class 10
  // needs both the fire switch and a loss meter to disappear; either one alone leaves the sprite
  // in place.
  const std::vector<Case> cases = {
      {"plain", GameId::vn1, thing(5, 1, 10), {}, true},
      {"hidden", GameId::vn1, hidden, {}, false},
      {"first game's last key", GameId::vn1uf, thing(5, 1, 284), {}, true},
      {"first game's key 285", GameId::vn1, thing(5, 1, 285), {}, false},
      {"second game's key 345", GameId::vn2, thing(5, 1, 345), {}, true},
      {"second game's key 346", GameId::vn2, thing(5, 1, 346), {}, false},
      {"second game's key 347", GameId::vn2, thing(5, 1, 347), {}, false},
      {"empty set entry", GameId::vn2, thing(5, 1, 53), {}, false},
      {"set index beyond the set", GameId::vn2, thing(5, 1, 300), {}, false},
      {"fireball, plain fire", GameId::vn1, thing(9, 0, 10), {}, true},
      {"fireball, enhanced fire", GameId::vn1, thing(9, 0, 10), fire, false},
      {"class 9 subtype 28", GameId::vn2, thing(9, 28, 10), fire, false},
      {"class 10 subtype 1", GameId::vn1, thing(10, 1, 10), fire, false},
      {"class 10 subtype 77", GameId::vn2, thing(10, 77, 10), fire, false},
      {"class 10 subtype 6 not burning", GameId::vn1, thing(10, 6, 10), fire, true},
      {"class 10 subtype 6 burning", GameId::vn1, burning, fire, false},
      {"class 10 subtype 6 burning, plain fire", GameId::vn1, burning, {}, true},
      {"zigzag flash, plain", GameId::vn1, thing(9, 9, 10), fire, true},
      {"zigzag flash, enhanced lightning", GameId::vn1, thing(9, 9, 10), bolts, false},
      {"second game's ghost", GameId::vn2, thing(5, 26, 10), {}, true, true},
      {"dweller, patch off", GameId::vn2, thing(5, 23, 10), {}, true, false},
      {"dweller, patch on", GameId::vn2, thing(5, 23, 10), dweller, true, true},
      {"first game's class 5 subtype 26", GameId::vn1, thing(5, 26, 10), dweller, true, false},
  };
  for (const Case& c : cases) {
    const std::vector<render::Billboard> got =
        build_billboards(c.game, {&c.view, 1}, tables.rows(), &tables.set.index, c.switches);
    // The size must be asserted before got[0] is read. A failure here leaves the whole test, so
    // the cases after it do not run.
    ASSERT_EQ(got.size(), c.drawn ? 1u : 0u) << c.name;
    if (c.drawn) {
      EXPECT_EQ(got[0].distance_fade, c.ghost) << c.name;
    }
  }
  // Without the level's sprite set the second game draws nothing.
  const ThingView v = thing(5, 1, 10);
  EXPECT_TRUE(build_billboards(GameId::vn2, {&v, 1}, tables.rows(), nullptr, {}).empty());
  // Without a table nothing is drawn.
  EXPECT_TRUE(build_billboards(GameId::vn1, {&v, 1}, {}, nullptr, {}).empty());
}

// The override names a model key rather than a sprite: key 20 goes through row 20 and gives 1020.
// It takes effect only when both the view's flag and the recolour switch are set.
TEST(PresentThingViews, OwnerColouredKeyOnlyWithItsPatch) {
  const Tables tables;
  ThingView v = thing(5, 1, 10);
  v.sprite_override = 1, v.override_sprite = 20;
  const BillboardSwitches recolor{false, false, false, true};
  EXPECT_EQ(build_billboards(GameId::vn1, {&v, 1}, tables.rows(), nullptr, recolor)[0].sprite_base, 1020);
  EXPECT_EQ(build_billboards(GameId::vn1, {&v, 1}, tables.rows(), nullptr, {})[0].sprite_base, 1010);
  v.sprite_override = 0;
  EXPECT_EQ(build_billboards(GameId::vn1, {&v, 1}, tables.rows(), nullptr, recolor)[0].sprite_base, 1010);
  // The recoloured key goes through the same rules: 285 draws nothing.
  v.sprite_override = 1, v.override_sprite = 285;
  // There is no fallback to the view's own key 10, which would have drawn.
  EXPECT_TRUE(build_billboards(GameId::vn1, {&v, 1}, tables.rows(), nullptr, recolor).empty());
}

// A single model takes its position in the renderer's order, with the height second. Both
// horizontal coordinates wrap into the map, so -0.5 becomes 255.5 and 256.25 becomes 0.25, while
// stretch and chain get the fixed values 1 and 0.5. Keys out of range and a missing sprite set are
// refused as in build_billboards.
TEST(PresentThingViews, OneModelBillboard) {
  const Tables tables;
  const std::optional<render::Billboard> mount =
      model_billboard(GameId::vn1, 44, -0.5f, 3, 256.25f, 1.25f, 2, tables.rows(), nullptr);
  ASSERT_TRUE(mount);
  EXPECT_EQ(std::vector<float>({mount->x, mount->y, mount->z, mount->heading, mount->height, mount->stretch,
                                mount->chain, mount->roll}),
            std::vector<float>({255.5f, 3, 0.25f, 1.25f, (256 + 88) / 256.0f, 1, 0.5f, 0}));
  EXPECT_EQ(mount->sprite_base, 1044);
  EXPECT_EQ(mount->draw_type, 44 % 7);
  EXPECT_EQ(mount->pose, 0);
  EXPECT_EQ(mount->translucency, 2);
  EXPECT_FALSE(mount->hold_frame || mount->member || mount->distance_fade);
  EXPECT_FALSE(model_billboard(GameId::vn1, 285, 0, 0, 0, 0, 0, tables.rows(), nullptr));
  const std::optional<render::Billboard> second =
      model_billboard(GameId::vn2, 279, 1, 2, 3, 0, 0, tables.rows(), &tables.set.index);
  ASSERT_TRUE(second);
  // 279 mod 40 is 39, the last entry of the set.
  EXPECT_EQ(second->sprite_base, 279 % 40);
  EXPECT_EQ(second->height, (100 + 279) / 256.0f);
  EXPECT_FALSE(model_billboard(GameId::vn2, 346, 1, 2, 3, 0, 0, tables.rows(), &tables.set.index));
  EXPECT_FALSE(model_billboard(GameId::vn2, 279, 1, 2, 3, 0, 0, tables.rows(), nullptr));
}

TEST(PresentThingViews, SyntheticTablesFromTheBundlesModelsBin) {
  // The rows the bake reads from the executables: word 2 of the first game's and word 4 of the
  // second game's rows are the heights.
  const Result<std::vector<sim::Vn1SpriteRow>> vn1 = sim::read_vn1_model_table(test::synthetic_vn1_model_table());
  const Result<std::vector<sim::Vn2SpriteRow>> vn2 = sim::read_vn2_model_table(test::synthetic_vn2_model_table());
  // Both results are dereferenced below, so the test has to stop here if either table failed to
  // parse.
  ASSERT_TRUE(vn1.ok() && vn2.ok());
  const formats::SpriteAtlas set = test::synthetic_sprite_sheet(500, 256);
  const ModelRows rows{*vn1, *vn2};
  const std::optional<render::Billboard> a = model_billboard(GameId::vn1, 177, 0, 0, 0, 0, 0, rows, nullptr);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->sprite_base, (*vn1)[177].sprite);
  EXPECT_EQ(a->height, 400 / 256.0f);
  EXPECT_EQ(a->draw_type, (*vn1)[177].flags >> 8);
  // 345 is the highest key the second game accepts; one more draws nothing.
  for (uint16_t key : {0, 20, 100, 345}) {
    const std::optional<render::Billboard> b = model_billboard(GameId::vn2, key, 0, 0, 0, 0, 0, rows, &set.index);
    ASSERT_TRUE(b) << key;
    EXPECT_EQ(b->sprite_base, (*vn2)[key].sprite) << key;
    EXPECT_EQ(b->height, (*vn2)[key].second / 256.0f) << key;
    EXPECT_EQ(b->draw_type, set.index.sprites[(*vn2)[key].sprite].flags >> 8) << key;
  }
}

// The class selects the views and the subtype becomes the anchor's last field. Anchors keep the
// order of the views and use the renderer's axes, so (3, 4, 5) gives 3, 5, 4. The changed x tells
// the second anchor from the first.
TEST(PresentThingViews, JarAnchorsAreClasses12And15) {
  std::vector<ThingView> views = {thing(12, 3, 1), thing(5, 3, 1), thing(15, 25, 1), thing(14, 2, 1)};
  views[2].x = 200;
  EXPECT_EQ(collect_jar_spell_anchors(views), (std::vector<JarSpellAnchor>{{3, 5, 4, 3}, {200, 5, 4, 25}}));
}

// Holds two packs that are made to differ, so that comparing a result with each shows which one
// was chosen. One is written to a temporary directory for the environment variable to name; the
// other stands for the pack that comes with the bundle.
class PresentImpostorPack : public ::testing::Test {
 protected:
  void SetUp() override {
    const formats::SpriteAtlas sheet = test::synthetic_sprite_sheet(6, 32);
    const formats::ModelKey keys[] = {{1, 0}, {4, 2}};
    Result<formats::ImpostorPack> packed =
        formats::pack_impostor_atlas(formats::build_impostor_set(sheet.index, sheet.pixels, keys), 64);
    ASSERT_TRUE(packed.ok());
    pack_ = std::move(*packed);
    test::write_impostor_pack(good_.path(), pack_);
    // Only the first of the two keys goes in, which keeps this pack unequal to pack_.
    bundle_pack_ =
        formats::pack_impostor_atlas(formats::build_impostor_set(sheet.index, sheet.pixels, {keys, 1}), 64).value();
  }
  // The variable belongs to the whole process, so leaving it set would change what later tests in
  // the same run load.
  void TearDown() override { platform::env_unset("RUV_IMPOSTOR_PACK"); }

  // The pack with standard error captured.
  std::pair<std::optional<formats::ImpostorPack>, std::string> load(const std::optional<formats::ImpostorPack>& own) {
    // Capture has to start before the load and end after it. Fetching the text also ends the
    // capture, which lets a test call this helper repeatedly.
    testing::internal::CaptureStderr();
    std::optional<formats::ImpostorPack> pack = load_impostor_pack(own);
    return {std::move(pack), testing::internal::GetCapturedStderr()};
  }

  test::TempDir good_;
  formats::ImpostorPack pack_, bundle_pack_;
};

// With the variable unset the caller's pack comes back silently, or nothing if there is none. A
// usable directory wins over the caller's pack, and an unusable one falls back to it with a
// message.
TEST_F(PresentImpostorPack, TheEnvironmentChoosesThePackOnEveryCall) {
  platform::env_unset("RUV_IMPOSTOR_PACK");
  auto [pack, err] = load(bundle_pack_);
  EXPECT_EQ(pack, bundle_pack_);
  EXPECT_EQ(err, "");
  std::tie(pack, err) = load(std::nullopt);
  EXPECT_FALSE(pack);

  platform::env_set("RUV_IMPOSTOR_PACK", good_.path().c_str());
  std::tie(pack, err) = load(bundle_pack_);
  EXPECT_EQ(pack, pack_);
  EXPECT_EQ(err, "");

  const std::string missing = (good_.path() / "missing").string();
  platform::env_set("RUV_IMPOSTOR_PACK", missing.c_str());
  // The second pass shows that the failure is not remembered: the variable is read again and the
  // single-line message is printed again.
  for (int call = 0; call < 2; ++call) {
    std::tie(pack, err) = load(bundle_pack_);
    EXPECT_EQ(pack, bundle_pack_);
    EXPECT_TRUE(err.starts_with("impostors: " + missing + " unusable (" + missing + "/impostors.")) << err;
    EXPECT_TRUE(err.ends_with("); drawing the bundle's pack\n")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "once per call";
  }
  // With a bad path and no pack to fall back on the result is empty, but the message must still
  // appear.
  std::tie(pack, err) = load(std::nullopt);
  EXPECT_FALSE(pack);
  EXPECT_FALSE(err.empty());
}

}  // namespace
}  // namespace ruv::present
