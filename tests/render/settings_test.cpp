// Presentation settings: the setters' clamps and quantisation, the sky texel and greyscaled sky,
// the UI atlas, the sprite atlas of an impostor pack before and after a level, the bind groups
// that follow them, and the water mask.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>
#include <vector>

#include "level_fixture.hpp"
#include "render/level.hpp"
#include "render/renderer.hpp"
#include "render/renderer_gpu.hpp"
#include "render/settings.hpp"
#include "render_test_util.hpp"

namespace settings_test {

namespace {

using namespace ruv::render;
using test::SyntheticLevel;
namespace formats = ruv::formats;

// Fed to the setters below. NaN compares false with everything, so a range check made of plain
// comparisons can let it through.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

Renderer offscreen() {
  auto made = new_offscreen(16, 16);
  if (!made) ADD_FAILURE() << made.error().message;
  return std::move(made.value());
}

// Returns the texels packed tightly, so that a test can compare them with a plain array. A null
// texture is recorded as a failure and gives an empty vector instead of a dereference.
std::vector<std::uint8_t> read_all(const Renderer& renderer, const gpu::TextureRef& texture) {
  EXPECT_TRUE(texture != nullptr);
  if (!texture) return {};
  const std::uint32_t texel = gpu::texel_bytes(texture->desc.format);
  const std::uint32_t row = texture->desc.width * texel;
  // Rows are read with a pitch rounded up to a multiple of 256: a row of 3 RGBA texels has 12
  // bytes and (12 + 255) / 256 * 256 = 256. The loop then keeps the first 12 bytes of each row and
  // drops the padding.
  const std::uint32_t pitch = (row + 255) / 256 * 256;
  const std::vector<std::uint8_t> padded = gpu::read_texture(renderer.gpu->device, *texture, pitch);
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < texture->desc.height; ++y) {
    out.insert(out.end(), padded.begin() + std::size_t{y} * pitch, padded.begin() + std::size_t{y} * pitch + row);
  }
  return out;
}

// The entry is the position in the group's resource list. A position out of range, or one that
// holds something other than a texture, throws and fails the test.
gpu::TextureRef bound_texture(const gpu::BindGroupRef& group, std::size_t entry) {
  return std::get<gpu::TextureRef>(group->resources.at(entry));
}

TEST(RenderSettings, InitialValues) {
  const Renderer renderer = offscreen();
  EXPECT_EQ(renderer.sky_color, (std::array<float, 3>{0.42f, 0.55f, 0.75f}));
  EXPECT_EQ(renderer.greyscale, 0.0f);
  EXPECT_EQ(renderer.radar_zoom, 128.0f);
  EXPECT_EQ(renderer.book_map_zoom, 1.0f);
  EXPECT_EQ(renderer.map_marker_scale, 1.0f);
  EXPECT_EQ(renderer.fog_distance, 20.0f);
  EXPECT_EQ(renderer.hud_alpha, 1.0f);
  EXPECT_EQ(renderer.end_fade, 0.0f);
  EXPECT_TRUE(renderer.reflections && renderer.horizon_cull);
  EXPECT_FALSE(renderer.smooth_shading || renderer.smooth_textures || renderer.map_extent_fog ||
               renderer.segment_order || renderer.autocontrasting_markers || renderer.book_screen ||
               renderer.tall_panel || renderer.has_water);
  EXPECT_FALSE(renderer.guide_path.has_value());
  // The one-texel sky is already filled at creation from the initial colour: 0.42 * 255 = 107.1,
  // 0.55 * 255 = 140.25 and 0.75 * 255 = 191.25, each rounded, with opaque alpha.
  EXPECT_EQ(read_all(renderer, renderer.gpu->sky_dummy), (std::vector<std::uint8_t>{107, 140, 191, 255}));
}

TEST(RenderSettings, SettersClampAndQuantise) {
  Renderer renderer = offscreen();
  struct Case {
    const char* name;
    void (*apply)(Renderer&);
    // A pointer to member lets one loop check a different field for each row.
    float Renderer::*field;
    float want;
  };
  // The rows share one renderer and run in order, so many depend on the row before. The radar goes
  // from 128 to 64 and 32, stays at its floor of 32, and then 32 * 100 is capped at 224. Each NaN
  // row expects the value the previous row left, so moving or inserting rows changes what is
  // right.
  const Case cases[] = {
      {"greyscale 0.3", [](Renderer& r) { set_greyscale(r, 0.3f); }, &Renderer::greyscale, 0.3125f},
      {"greyscale -2", [](Renderer& r) { set_greyscale(r, -2.0f); }, &Renderer::greyscale, 0.0f},
      {"greyscale 7", [](Renderer& r) { set_greyscale(r, 7.0f); }, &Renderer::greyscale, 1.0f},
      {"greyscale NaN", [](Renderer& r) { set_greyscale(r, nan); }, &Renderer::greyscale, 1.0f},
      {"radar by 0.5", [](Renderer& r) { zoom_radar(r, 0.5f); }, &Renderer::radar_zoom, 64.0f},
      {"radar by 0.5 again", [](Renderer& r) { zoom_radar(r, 0.5f); }, &Renderer::radar_zoom, 32.0f},
      {"radar at the floor", [](Renderer& r) { zoom_radar(r, 0.5f); }, &Renderer::radar_zoom, 32.0f},
      {"radar by 100", [](Renderer& r) { zoom_radar(r, 100.0f); }, &Renderer::radar_zoom, 224.0f},
      {"radar by NaN", [](Renderer& r) { zoom_radar(r, nan); }, &Renderer::radar_zoom, 224.0f},
      {"book map by 2", [](Renderer& r) { zoom_book_map(r, 2.0f); }, &Renderer::book_map_zoom, 1.4142135f},
      {"book map by 0", [](Renderer& r) { zoom_book_map(r, 0.0f); }, &Renderer::book_map_zoom, 0.125f},
      {"marker scale 0.1", [](Renderer& r) { set_map_marker_scale(r, 0.1f); }, &Renderer::map_marker_scale, 0.25f},
      {"marker scale 100", [](Renderer& r) { set_map_marker_scale(r, 100.0f); }, &Renderer::map_marker_scale, 8.0f},
      {"marker scale NaN", [](Renderer& r) { set_map_marker_scale(r, nan); }, &Renderer::map_marker_scale, 8.0f},
      {"end fade 3", [](Renderer& r) { set_end_fade(r, 3.0f); }, &Renderer::end_fade, 1.0f},
      {"end fade NaN", [](Renderer& r) { set_end_fade(r, nan); }, &Renderer::end_fade, 1.0f},
      {"end fade -1", [](Renderer& r) { set_end_fade(r, -1.0f); }, &Renderer::end_fade, 0.0f},
      {"ripple 2", [](Renderer& r) { set_sight_ripple(r, 2.0f, 7.5f); }, &Renderer::sight_ripple_strength, 1.0f},
      {"ripple NaN", [](Renderer& r) { set_sight_ripple(r, nan, nan); }, &Renderer::sight_ripple_strength, 1.0f},
  };
  for (const Case& c : cases) {
    c.apply(renderer);
    EXPECT_EQ(renderer.*c.field, c.want) << c.name;
  }
  // The last ripple row passes NaN for the clock as well, so 7.5 shows that the clock set by the
  // row before it was kept.
  EXPECT_EQ(renderer.sight_ripple_clock, 7.5f);
  // Greyscale moves in steps of 1/16. Half a step goes up to a whole one, and 0.31 * 16 = 4.96
  // goes to 5, which is 0.3125.
  EXPECT_EQ(quantise_greyscale(0.5f / 16.0f), 1.0f / 16.0f);  // a half rounds up
  EXPECT_EQ(quantise_greyscale(0.31f), 0.3125f);
}

TEST(RenderSettings, GreyscaleRewritesTheSkyOnlyOnChange) {
  const SyntheticLevel level;
  Renderer renderer = offscreen();
  RendererGpu& gpu = *renderer.gpu;
  set_sky(renderer, level.sky, level.sky_palette);
  // Taken as a copy, so that the held image can be compared with its first state after the
  // greyscale has changed.
  const std::vector<std::uint8_t> sky = renderer.sky_image;
  set_greyscale(renderer, 0.3f);
  // The counter is read after 0.3 has been applied. As 0.3 and 0.31 both become 5/16, the second
  // call must leave the texture alone.
  const std::uint32_t writes = gpu.sky_texture_writes;
  set_greyscale(renderer, 0.31f);  // also 0.3125
  EXPECT_EQ(gpu.sky_texture_writes, writes);
  EXPECT_EQ(read_all(renderer, gpu.sky), greyscale_image(sky, 0.3125f));

  // Each texel moves toward its mean; the held image stays ungreyed.
  const std::vector<std::uint8_t> grey = greyscale_image(sky, 0.3125f);
  // The step of 4 * 997 bytes always lands on the red byte of a texel and checks one texel in 997,
  // spread over the image.
  for (std::size_t i = 0; i < sky.size(); i += 4 * 997) {
    const float mean = (float(sky[i]) + float(sky[i + 1]) + float(sky[i + 2])) / 3.0f;
    for (std::size_t c = 0; c < 3; ++c) {
      // The mix is worked out in float and rounded once at the end. Rounding the mean first could
      // move a result by one.
      EXPECT_EQ(grey[i + c], std::lround(float(sky[i + c]) + 0.3125f * (mean - float(sky[i + c])))) << i;
    }
    EXPECT_EQ(grey[i + 3], sky[i + 3]);
  }
  EXPECT_EQ(renderer.sky_image, sky);
  // The grey texture is always derived from the held image, so going back to 0 restores every
  // byte. Greying what is already on the GPU would lose the colour for good.
  set_greyscale(renderer, 0.0f);
  EXPECT_EQ(read_all(renderer, gpu.sky), sky);
  // At full strength each channel becomes the mean, 255 / 3 = 85, and alpha passes through.
  EXPECT_EQ(greyscale_image(std::vector<std::uint8_t>{255, 0, 0, 9}, 1.0f), (std::vector<std::uint8_t>{85, 85, 85, 9}));
}

TEST(RenderSettings, SkyTexel) {
  struct Case {
    std::array<float, 3> colour;
    float greyscale;
    std::array<std::uint8_t, 4> want;
  };
  // At greyscale 1 pure red becomes its mean, 1/3 * 255 = 85. Values outside 0 to 1 are clamped,
  // so 2 gives 255 and -1 gives 0, and 0.5 * 255 = 127.5 rounds up to 128.
  const Case cases[] = {
      {{1, 0, 0}, 1, {85, 85, 85, 255}},
      {{0.42f, 0.55f, 0.75f}, 0, {107, 140, 191, 255}},
      {{2, -1, 0.5f}, 0, {255, 0, 128, 255}},
      // An infinite red: its own channel is NaN (inf - inf), written as 0; the others mix toward +inf.
      {{std::numeric_limits<float>::infinity(), 0, 0}, 0.5f, {0, 255, 255, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(sky_texel(c.colour, c.greyscale), c.want);

  Renderer renderer = offscreen();
  set_greyscale(renderer, 1.0f);
  // The greyscale is already 1 here, so setting a colour must apply it on the way to the texture;
  // the red arrives as 85 in all three channels.
  set_sky_color(renderer, 1, 0, 0);
  EXPECT_EQ(read_all(renderer, renderer.gpu->sky_dummy), (std::vector<std::uint8_t>{85, 85, 85, 255}));
  set_sky_color(renderer, nan, 0.5f, nan);  // NaN components keep their values
  EXPECT_EQ(renderer.sky_color, (std::array<float, 3>{1, 0.5f, 0}));
}

// A 4 x 2 atlas with one palette index per texel, 8 bytes in all. Index 0, the transparent one,
// occurs twice, and 255 reaches the last palette entry.
formats::ImpostorPack indexed_pack() {
  formats::ImpostorPack pack;
  pack.index.atlas_width = 4;
  pack.index.atlas_height = 2;
  pack.index.pixels = formats::ImpostorPixels::indexed8;
  pack.atlas = {0, 1, 2, 3, 200, 0, 255, 7};
  return pack;
}

TEST(RenderSettings, IndexedSpriteAtlasBeforeAndAfterTheLevel) {
  const SyntheticLevel level;
  Renderer renderer = offscreen();
  RendererGpu& gpu = *renderer.gpu;
  const formats::ImpostorPack pack = indexed_pack();
  // The pack is set before any level exists, so the renderer has to hold on to it and convert the
  // atlas again once the level brings a palette.
  set_impostor_pack(renderer, pack);
  // No palette yet: opaque black where an index is not 0; no grade, so no billboard groups.
  std::vector<std::uint8_t> colours = read_all(renderer, gpu.sprite_atlas);
  // Each index byte grows to four colour bytes, so texel i of the atlas is found at i * 4 in the
  // texture.
  for (std::size_t i = 0; i < pack.atlas.size(); ++i) {
    const std::uint8_t alpha = pack.atlas[i] == 0 ? 0 : 255;
    EXPECT_EQ(std::vector<std::uint8_t>(colours.begin() + i * 4, colours.begin() + i * 4 + 4),
              (std::vector<std::uint8_t>{0, 0, 0, alpha}))
        << i;
  }
  EXPECT_TRUE(gpu.billboard_group == nullptr);

  upload_level(renderer, level.terrain(), {});
  colours = read_all(renderer, gpu.sprite_atlas);
  const std::vector<std::uint8_t> materials = read_all(renderer, gpu.sprite_material);
  for (std::size_t i = 0; i < pack.atlas.size(); ++i) {
    const std::size_t p = pack.atlas[i];
    // The palette has three bytes per entry, so index 200 takes bytes 600 to 602. Index 0 stays
    // transparent black, whatever colour the palette has there.
    const std::vector<std::uint8_t> want =
        p == 0 ? std::vector<std::uint8_t>{0, 0, 0, 0}
               : std::vector<std::uint8_t>{level.palette[p * 3], level.palette[p * 3 + 1], level.palette[p * 3 + 2], 255};
    EXPECT_EQ(std::vector<std::uint8_t>(colours.begin() + i * 4, colours.begin() + i * 4 + 4), want) << i;
    // The material texture has one byte per texel, taken from the glow table by the same index,
    // with 0 for the transparent texels.
    EXPECT_EQ(materials[i], p == 0 ? 0 : renderer.glow[p]) << i;
  }
  ASSERT_TRUE(gpu.billboard_group != nullptr && gpu.billboard_mirror_group != nullptr);
  EXPECT_EQ(gpu.billboard_group->label, "billboard");
  // The level supplies the grade texture at entry 2, which is why the groups could not be built
  // before. The mirror group differs in reading the mirror pass's own globals at entry 0.
  EXPECT_TRUE(bound_texture(gpu.billboard_group, 2) == gpu.colour_grade);
  EXPECT_TRUE(std::get<gpu::BufferBinding>(gpu.billboard_mirror_group->resources[0]).buffer ==
              gpu.uniforms.mirror_globals);
}

TEST(RenderSettings, RgbaSpriteAtlasSplitsColoursAndMaterials) {
  formats::ImpostorPack pack;
  pack.index.atlas_width = 2;
  pack.index.atlas_height = 1;
  pack.index.pixels = formats::ImpostorPixels::rgba8;
  // An RGBA atlas holds all the colours first and then one material byte per texel: 2 texels * 4
  // bytes + 2 = 10 bytes.
  pack.atlas = {1, 2, 3, 4, 5, 6, 7, 8, 1, 0};
  // Both tables are zero, so if the RGBA path looked anything up in them the result would come out
  // black instead of unchanged.
  const std::vector<std::uint8_t> palette(768, 0), glow(256, 0);
  const SpriteTexels texels = sprite_atlas_texels(pack, palette, glow);
  EXPECT_EQ(texels.colours, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(texels.materials, (std::vector<std::uint8_t>{1, 0}));
  Renderer renderer = offscreen();
  set_impostor_pack(renderer, pack);
  EXPECT_EQ(read_all(renderer, renderer.gpu->sprite_atlas), texels.colours);
  EXPECT_EQ(read_all(renderer, renderer.gpu->sprite_material), texels.materials);

  formats::ImpostorPack empty = pack;  // a zero-sized atlas uploads nothing
  empty.index.atlas_width = 0;
  empty.atlas.clear();
  Renderer other = offscreen();
  // The pack is still remembered although no texture is made for it, so having a pack does not
  // imply having an atlas texture.
  set_impostor_pack(other, empty);
  EXPECT_TRUE(other.impostor_pack.has_value());
  EXPECT_TRUE(other.gpu->sprite_atlas == nullptr);
}

TEST(RenderSettingsDeathTest, BrokenPackAborts) {
  // In this style the child process starts the test program again instead of continuing from a
  // fork, which matters when a graphics driver has threads running. The renderer is made inside
  // the statement, so it exists only in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Renderer renderer = offscreen();
        formats::ImpostorPack pack = indexed_pack();
        pack.atlas.pop_back();
        set_impostor_pack(renderer, pack);
      },
      "impostor pack: atlas holds 7 bytes, want 8");
}

TEST(RenderSettings, UiAtlasAndReflectionGroups) {
  const SyntheticLevel level;
  Renderer renderer = offscreen();
  RendererGpu& gpu = *renderer.gpu;
  const std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  set_ui_atlas(renderer, 3, 1, pixels);
  ASSERT_TRUE(gpu.ui_group != nullptr);
  EXPECT_EQ(gpu.ui_group->label, "ui");
  EXPECT_EQ(gpu.ui_atlas->desc.format, gpu::TextureFormat::Rgba8UnormSrgb);
  // The format is sRGB, yet the bytes come back as they went in: no conversion takes place on
  // upload or on reading back.
  EXPECT_EQ(read_all(renderer, gpu.ui_atlas), pixels);
  EXPECT_EQ(gpu.ui_sampler->desc.mag_filter, gpu::FilterMode::Nearest);

  EXPECT_TRUE(bound_texture(gpu.reflection_dummy_group, 2) == gpu.sky_dummy);
  set_sky(renderer, level.sky, level.sky_palette);
  EXPECT_TRUE(bound_texture(gpu.reflection_dummy_group, 2) == gpu.sky);
  EXPECT_TRUE(gpu.reflection_group == nullptr);  // no mirror image yet
  clear_sky(renderer);
  EXPECT_TRUE(bound_texture(gpu.reflection_dummy_group, 2) == gpu.sky_dummy);
  EXPECT_TRUE(bound_texture(gpu.reflection_dummy_group, 0) == gpu.reflection_dummy);
}

TEST(RenderSettings, WaterMask) {
  Renderer renderer = offscreen();
  // One type per cell of a 256 x 256 map. Type 0 is water, so a map filled with 3 has none.
  std::vector<std::uint8_t> types(65536, 3);
  build_water_mask(renderer, types);
  EXPECT_FALSE(renderer.has_water);
  EXPECT_TRUE(std::all_of(renderer.water_mask.begin(), renderer.water_mask.end(), [](auto v) { return v == 0; }));
  types[200 * 256 + 17] = 0;
  types[255 * 256 + 255] = 0;
  build_water_mask(renderer, types);
  EXPECT_TRUE(renderer.has_water);
  EXPECT_EQ(std::count(renderer.water_mask.begin(), renderer.water_mask.end(), 1), 2);
  // A mask byte covers 8 x 8 cells, which makes the mask 32 x 32. Cell (17, 200) falls into column
  // 17 / 8 = 2 and row 200 / 8 = 25, and cell (255, 255) into the last byte, 31 * 32 + 31 = 1023.
  // One water cell is enough to mark its block.
  EXPECT_EQ(renderer.water_mask[25 * 32 + 2], 1);
  EXPECT_EQ(renderer.water_mask[1023], 1);
}

}  // namespace

}  // namespace settings_test
