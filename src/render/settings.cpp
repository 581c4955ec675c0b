/*
 * Setters clamp or quantise a value, store it in the Renderer and, for the sky colour and the
 * greyscale, rewrite the textures that depend on it. The greyscaled sky is recomputed from the
 * untouched CPU image each time, so successive changes do not compound. Atlas uploads create new
 * textures first and then the bind groups, because a bind group refers to the textures it was
 * created with. The functions under Rules only compute bytes or values and touch no GPU state.
 */
#include "render/settings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "render/renderer_gpu.hpp"

namespace ruv::render {

namespace {

// 256 rows of 256 tiles, the split build_water_mask uses for its row and column.
constexpr std::size_t plane_bytes = 65536;  // one byte per tile

// Halves away from zero, as every CPU rounding of the renderer.
float round_half_away(float value) { return std::round(value); }

// Float to byte after rounding, saturating; NaN gives 0.
std::uint8_t saturating_byte(float value) {
  // The negated test is true for NaN too, since comparing with NaN is false; casting NaN to an
  // integer would be undefined.
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  // The cast truncates, so callers round first: 127.5 arrives as 128, not as a value that would be
  // cut to 127.
  return static_cast<std::uint8_t>(value);
}

void store_unless_nan(float& stored, float value) {
  if (!std::isnan(value)) stored = value;
}

// Rewrites the dummy through its existing handle, so bind groups that hold it need no rebuild. The
// dummy must already exist.
void write_sky_texel(Renderer& renderer) {
  RendererGpu& gpu = *renderer.gpu;
  const std::array<std::uint8_t, 4> texel = sky_texel(renderer.sky_color, renderer.greyscale);
  rewrite_texture(gpu.device, *gpu.sky_dummy, texel);
  ++gpu.sky_texture_writes;
}

gpu::BindGroupRef reflection_group(const RendererGpu& gpu, const char* label, const gpu::TextureRef& mirror) {
  // The choice is fixed when the group is created: once gpu.sky appears or is replaced, the groups
  // must be rebuilt to sample it.
  const gpu::TextureRef& sky = gpu.sky ? gpu.sky : gpu.sky_dummy;
  return gpu::create_bind_group(gpu.device, label, gpu.layouts.group(GroupLayoutId::Reflection),
                                {{0, mirror}, {1, gpu.reflection_sampler}, {2, sky}, {3, gpu.sky_sampler}});
}

}  // namespace

// ---- Rules ----

float quantise_greyscale(float amount) { return round_half_away(std::clamp(amount, 0.0f, 1.0f) * 16.0f) / 16.0f; }

// Colour (1, 0.5, 0) at greyscale 0.5 has mean 0.5 and mixes to (0.75, 0.5, 0.25), which gives
// bytes 191, 128 and 64.
std::array<std::uint8_t, 4> sky_texel(const std::array<float, 3>& sky_color, float greyscale) {
  const float mean = (sky_color[0] + sky_color[1] + sky_color[2]) / 3.0f;
  std::array<std::uint8_t, 4> texel = {0, 0, 0, 255};
  for (std::size_t k = 0; k < 3; ++k) {
    const float c = sky_color[k];
    texel[k] = saturating_byte(round_half_away(std::clamp(c + greyscale * (mean - c), 0.0f, 1.0f) * 255.0f));
  }
  return texel;
}

std::vector<std::uint8_t> greyscale_image(std::span<const std::uint8_t> image, float greyscale) {
  std::vector<std::uint8_t> out(image.begin(), image.end());
  if (!(greyscale > 0.0f)) return out;
  // Adding to i instead of subtracting from the unsigned size keeps an empty image from wrapping
  // around; trailing bytes short of a full texel stay as copied.
  for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
    // The mean must be taken before the inner loop, which overwrites the channels in place. Texel
    // (200, 100, 0) at greyscale 0.5 becomes (150, 100, 50).
    const float mean = (static_cast<float>(out[i]) + static_cast<float>(out[i + 1]) + static_cast<float>(out[i + 2])) / 3.0f;
    for (std::size_t k = 0; k < 3; ++k) {
      const float c = out[i + k];
      out[i + k] = saturating_byte(round_half_away(c + greyscale * (mean - c)));
    }
  }
  return out;
}

SpriteTexels sprite_atlas_texels(const formats::ImpostorPack& pack, std::span<const std::uint8_t> palette,
                                 std::span<const std::uint8_t> glow) {
  RUV_ASSERT(palette.size() == 768 && glow.size() == 256);
  const std::size_t texels = std::size_t{pack.index.atlas_width} * pack.index.atlas_height;
  SpriteTexels out;
  if (pack.index.pixels == formats::ImpostorPixels::indexed8) {
    RUV_ASSERT(pack.atlas.size() == texels);
    // The zero fill is what index 0 keeps: the loop skips it, leaving transparent black with
    // material 0.
    out.colours.assign(texels * 4, 0);
    out.materials.assign(texels, 0);
    for (std::size_t i = 0; i < texels; ++i) {
      // Index 5 reads palette bytes 15 to 17 and glow[5].
      const std::size_t p = pack.atlas[i];
      if (p == 0) continue;
      out.colours[i * 4] = palette[p * 3];
      out.colours[i * 4 + 1] = palette[p * 3 + 1];
      out.colours[i * 4 + 2] = palette[p * 3 + 2];
      out.colours[i * 4 + 3] = 255;
      out.materials[i] = glow[p];
    }
  } else {
    // All colour bytes come first, then one material byte per texel: a 2 x 2 atlas holds 16 and
    // then 4.
    RUV_ASSERT(pack.atlas.size() == texels * 5);
    const auto split = pack.atlas.begin() + static_cast<std::ptrdiff_t>(texels * 4);
    out.colours.assign(pack.atlas.begin(), split);
    out.materials.assign(split, pack.atlas.end());
  }
  return out;
}

// ---- Setters ----

void set_sky_color(Renderer& renderer, float r, float g, float b) {
  // Each channel is guarded by itself, so a NaN red still lets green and blue change. Values
  // outside 0..1 are stored as given and clamped only in sky_texel.
  store_unless_nan(renderer.sky_color[0], r);
  store_unless_nan(renderer.sky_color[1], g);
  store_unless_nan(renderer.sky_color[2], b);
  write_sky_texel(renderer);
}

void set_greyscale(Renderer& renderer, float amount) {
  // Has to come before the quantising, because NaN passes through it, compares unequal to the
  // stored value and would be stored.
  if (std::isnan(amount)) return;
  const float q = quantise_greyscale(amount);
  // Sixteenths are exact in a float, so equality is reliable here. An amount of 0.03 gives 0 and
  // 0.04 gives 0.0625.
  if (q == renderer.greyscale) return;
  // Stored before the refresh, which reads the greyscale from the renderer.
  renderer.greyscale = q;
  refresh_sky_textures(renderer);
}

// Strength and clock are checked separately, and the clock has no range limit.
void set_sight_ripple(Renderer& renderer, float strength, float clock) {
  if (!std::isnan(strength)) renderer.sight_ripple_strength = std::clamp(strength, 0.0f, 1.0f);
  store_unless_nan(renderer.sight_ripple_clock, clock);
}

void set_end_fade(Renderer& renderer, float amount) {
  if (!std::isnan(amount)) renderer.end_fade = std::clamp(amount, 0.0f, 1.0f);
}

void zoom_radar(Renderer& renderer, float factor) {
  // The clamped result is the base of the next step: 100 times 3 stores 224, and a following
  // factor of 0.5 gives 112.
  const float product = renderer.radar_zoom * factor;
  if (!std::isnan(product)) renderer.radar_zoom = std::clamp(product, 32.0f, 224.0f);
}

void zoom_book_map(Renderer& renderer, float factor) {
  const float product = renderer.book_map_zoom * factor;
  if (!std::isnan(product)) renderer.book_map_zoom = std::clamp(product, 0.125f, 1.4142135f);
}

void set_map_marker_scale(Renderer& renderer, float scale) {
  if (!std::isnan(scale)) renderer.map_marker_scale = std::clamp(scale, 0.25f, 8.0f);
}

// ---- Derived textures ----

void set_ui_atlas(Renderer& renderer, std::uint32_t width, std::uint32_t height,
                  std::span<const std::uint8_t> pixels) {
  RUV_ASSERT(pixels.size() == std::size_t{width} * height * 4);
  RendererGpu& gpu = *renderer.gpu;
  const std::uint32_t kept_width = std::max<std::uint32_t>(width, 1);
  const std::uint32_t kept_height = std::max<std::uint32_t>(height, 1);
  // Declared outside the branch because pixels may point into it until the texture has been
  // filled.
  std::vector<std::uint8_t> blank;
  if (pixels.empty()) {
    // A 0 x 5 atlas becomes 1 x 5 with 20 zero bytes.
    blank.assign(std::size_t{kept_width} * kept_height * 4, 0);
    pixels = blank;
  }
  gpu.ui_atlas = make_filled_texture(gpu.device, "ui atlas", kept_width, kept_height, gpu::TextureFormat::Rgba8UnormSrgb,
                                     pixels);
  gpu::SamplerDesc sampler;
  sampler.label = "ui";
  gpu.ui_sampler = gpu::create_sampler(gpu.device, sampler);  // nearest, clamp to edge, lod 0..32
  gpu.ui_group = gpu::create_bind_group(
      gpu.device, "ui", gpu.layouts.group(GroupLayoutId::Ui),
      {{0, gpu::BufferBinding{gpu.uniforms.ui_globals}}, {1, gpu.ui_atlas}, {2, gpu.ui_sampler}});
}

void set_impostor_pack(Renderer& renderer, formats::ImpostorPack pack) {
  // Checked before the move, so a failing pack does not replace the stored one.
  const Status checked = formats::validate_impostor_pack(pack);
  if (!checked.ok()) {
    const std::string what = "impostor pack: " + checked.error().message;
    invariant_failed(what.c_str(), __FILE__, __LINE__);
  }
  renderer.impostor_pack = std::move(pack);
  upload_sprite_atlas(renderer);
}

// An indexed pack is resolved with the palette and glow held at the time of the call, so a change
// to either shows only after another upload. With no pack or an empty atlas, the earlier textures
// and groups stay.
void upload_sprite_atlas(Renderer& renderer) {
  if (!renderer.impostor_pack) return;
  const formats::ImpostorPack& pack = *renderer.impostor_pack;
  const std::uint32_t width = pack.index.atlas_width;
  const std::uint32_t height = pack.index.atlas_height;
  if (width == 0 || height == 0) return;
  const SpriteTexels texels = sprite_atlas_texels(pack, renderer.palette, renderer.glow);
  RendererGpu& gpu = *renderer.gpu;
  gpu.sprite_atlas =
      make_filled_texture(gpu.device, "sprite atlas", width, height, gpu::TextureFormat::Rgba8Uint, texels.colours);
  gpu.sprite_material =
      make_filled_texture(gpu.device, "sprite material", width, height, gpu::TextureFormat::R8Uint, texels.materials);
  rebuild_billboard_bind_groups(renderer);
}

void rebuild_billboard_bind_groups(Renderer& renderer) {
  RendererGpu& gpu = *renderer.gpu;
  // Returns quietly until all three textures exist, so this must be called again once the last one
  // has been created.
  if (!gpu.sprite_atlas || !gpu.sprite_material || !gpu.colour_grade) return;
  // The two groups differ only in the uniform buffer at binding 0.
  const auto group = [&](const gpu::BufferRef& globals) {
    return gpu::create_bind_group(gpu.device, "billboard", gpu.layouts.group(GroupLayoutId::Billboard),
                                  {{0, gpu::BufferBinding{globals}},
                                   {1, gpu.sprite_atlas},
                                   {2, gpu.colour_grade},
                                   {3, gpu.grade_sampler},
                                   {4, gpu.sprite_material}});
  };
  gpu.billboard_group = group(gpu.uniforms.globals);
  gpu.billboard_mirror_group = group(gpu.uniforms.mirror_globals);
}

void refresh_sky_textures(Renderer& renderer) {
  RendererGpu& gpu = *renderer.gpu;
  if (!renderer.sky_image.empty() && gpu.sky) {
    const std::vector<std::uint8_t> image = greyscale_image(renderer.sky_image, renderer.greyscale);
    rewrite_texture(gpu.device, *gpu.sky, image);
    ++gpu.sky_texture_writes;
  }
  write_sky_texel(renderer);
}

void rebuild_reflection_bind_groups(Renderer& renderer) {
  RendererGpu& gpu = *renderer.gpu;
  gpu.reflection_dummy_group = reflection_group(gpu, "reflection dummy", gpu.reflection_dummy);
  // Without a blurred mirror the group becomes null instead of keeping an earlier texture.
  gpu.reflection_group = gpu.mirror_blurred ? reflection_group(gpu, "reflection", gpu.mirror_blurred) : nullptr;
}

void build_water_mask(Renderer& renderer, std::span<const std::uint8_t> types) {
  RUV_ASSERT(types.size() == plane_bytes);
  renderer.water_mask.fill(0);
  renderer.has_water = false;
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i] != 0) continue;
    const std::size_t row = i / 256;
    const std::size_t column = i % 256;
    // The mask has 32 x 32 cells of 8 x 8 tiles, and one tile of type 0 marks its whole cell. Tile
    // 5000 is row 19, column 136, so it sets cell 2 * 32 + 17 = 81.
    renderer.water_mask[(row / 8) * 32 + column / 8] = 1;
    renderer.has_water = true;
  }
}

}  // namespace ruv::render
