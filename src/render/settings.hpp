#pragma once
// Presentation settings with setters that clamp or quantise, and the textures derived from
// settings and from assets the application hands over: the sky texel and the greyscaled sky,
// the UI atlas, the sprite atlas of the impostor pack, the bind groups that sample them, and
// the level's coarse water mask.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/impostor.hpp"
#include "render/renderer.hpp"

namespace ruv::render {

// A NaN argument leaves the stored value unchanged, in every setter.
void set_sky_color(Renderer& renderer, float r, float g, float b);
// Quantised to 1/16; the sky textures are rewritten only when the quantised value changes.
void set_greyscale(Renderer& renderer, float amount);
void set_sight_ripple(Renderer& renderer, float strength, float clock);
void set_end_fade(Renderer& renderer, float amount);
// The zooms multiply the current value by the factor and clamp the product.
void zoom_radar(Renderer& renderer, float factor);
void zoom_book_map(Renderer& renderer, float factor);
void set_map_marker_scale(Renderer& renderer, float scale);

// width x height RGBA8 texels, rows top to bottom. An atlas of no size is kept as max(width, 1) x
// max(height, 1) transparent texels.
void set_ui_atlas(Renderer& renderer, std::uint32_t width, std::uint32_t height,
                  std::span<const std::uint8_t> pixels);
// Takes a pack that passed validate_impostor_pack (a failing one aborts) and uploads its atlas.
void set_impostor_pack(Renderer& renderer, formats::ImpostorPack pack);
void upload_sprite_atlas(Renderer& renderer);
void refresh_sky_textures(Renderer& renderer);
void rebuild_billboard_bind_groups(Renderer& renderer);
void rebuild_reflection_bind_groups(Renderer& renderer);
// From a 65,536-byte type plane.
void build_water_mask(Renderer& renderer, std::span<const std::uint8_t> types);

// ---- Rules ----

// round(clamp(amount, 0, 1) * 16) / 16.
float quantise_greyscale(float amount);
// The sky dummy's texel: the sky colour mixed toward its mean by the greyscale, as bytes.
std::array<std::uint8_t, 4> sky_texel(const std::array<float, 3>& sky_color, float greyscale);
// The RGBA image with each texel's colour mixed toward its mean by the greyscale (alpha kept);
// a copy of the image when the greyscale is 0.
std::vector<std::uint8_t> greyscale_image(std::span<const std::uint8_t> image, float greyscale);

struct SpriteTexels {
  std::vector<std::uint8_t> colours;    // RGBA8 per atlas texel
  std::vector<std::uint8_t> materials;  // one byte per atlas texel
};
// The sprite atlas's colour and material texels: an indexed pack through the level palette
// (index 0 transparent) and glow flags, an RGBA pack as it is.
SpriteTexels sprite_atlas_texels(const formats::ImpostorPack& pack, std::span<const std::uint8_t> palette,
                                 std::span<const std::uint8_t> glow);

}  // namespace ruv::render
