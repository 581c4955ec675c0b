#pragma once
// The GPU objects of a Renderer and the operations on them. Included by the renderer's own
// sources and tests; the rest of the program uses render/renderer.hpp.
#include <optional>
#include <span>
#include <string>

#include "render/gpu/gpu.hpp"
#include "render/renderer.hpp"
#include "render/shader_interface.hpp"

namespace ruv::render {

// The supersampled scene target "ssaa-scene" and the "ssaa" group that samples it.
struct SsaaTarget {
  gpu::TextureRef texture;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  gpu::BindGroupRef group;
};

struct RendererGpu {
  gpu::Device device;
  gpu::SurfaceRef surface;                             // windowed only
  std::optional<gpu::SurfaceConfiguration> config;     // windowed exactly when present
  gpu::TextureRef offscreen_color;                     // offscreen only
  gpu::TextureFormat color_format = gpu::TextureFormat::Rgba8UnormSrgb;

  gpu::TextureRef depth;       // "depth", scene size
  gpu::TextureRef msaa_scene;  // "msaa-scene", only with more than one sample
  std::optional<SsaaTarget> ssaa;

  ShaderLayouts layouts;
  gpu::SamplerRef ssaa_sampler;  // "ssaa"
  gpu::TextureRef sight_field;   // "beyond-sight mist field"
  std::uint32_t sight_field_uploads = 0;
};

// The first sRGB-encoded format of the surface's list, else the fallback.
gpu::TextureFormat choose_color_format(std::span<const gpu::TextureFormat> formats, gpu::TextureFormat fallback);

// Makes the renderer record: layouts, fixed objects, the first depth target. Exactly one of
// surface (with config) and offscreen_color is given.
Renderer build_pipelines(gpu::Device device, gpu::SurfaceRef surface, std::optional<gpu::SurfaceConfiguration> config,
                         gpu::TextureRef offscreen_color, gpu::TextureFormat color_format, std::uint32_t width,
                         std::uint32_t height, std::uint32_t sample_count);

gpu::TextureRef make_depth_target(const gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t sample_count);
// A multisampled colour target of at least 1 x 1, or null when the renderer does not
// multisample.
gpu::TextureRef make_msaa_target(const Renderer& renderer, std::uint32_t width, std::uint32_t height,
                                 const std::string& label);
void ensure_ssaa_target(Renderer& renderer);

// The window's size (windowed) or the offscreen target's.
Extent output_size(const Renderer& renderer);

// The texture's pixels as tight RGBA rows, top row first. Blocks until the GPU is idle.
std::vector<std::uint8_t> read_back_texture(const Renderer& renderer, const gpu::Texture& texture,
                                            std::uint32_t width, std::uint32_t height);

}  // namespace ruv::render
