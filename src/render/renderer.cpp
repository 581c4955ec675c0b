/*
 * Builds a renderer on a window or an offscreen texture, keeps its size-dependent targets in step,
 * stores the record lists for a frame and reads pictures back to memory. Both constructors end in
 * build_pipelines; from then on gpu.config tells the two modes apart, being present only for a
 * window. Sizes flow one way: output_size reads the window configuration or the offscreen texture,
 * ensure_ssaa_target derives the supersampled target from it, and scene_size then gives the size
 * of the depth and multisample targets. render_frame and capture_frame both draw through
 * encode_frame and differ in the target they hand it.
 */
#include "render/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "render/frame.hpp"
#include "render/overhead_map.hpp"
#include "render/renderer_gpu.hpp"

namespace ruv::render {

namespace {

// Error carries text alone, so the kind reaches callers only through the wording that to_string
// gives it.
Error render_error(RenderErrorKind kind, std::string detail = {}) {
  return Error{to_string(RenderError{kind, std::move(detail)})};
}

// Float to u32 by truncation toward zero, saturating; NaN gives 0.
std::uint32_t saturating_u32(float value) {
  // Negated so that NaN, which fails every comparison, returns here too and never reaches the
  // cast.
  if (!(value > 0.0f)) return 0;
  // The bound is 2^32, which a float holds exactly, while 2^32 - 1 is not representable. Casting a
  // float at or above it would be undefined behaviour.
  if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

// Call it after ensure_ssaa_target: scene_size reads gpu.ssaa, so a stale supersampled target
// would give the new targets the wrong size. Both are made with the renderer's sample count, since
// the attachments of one pass must agree in it.
void replace_size_targets(Renderer& renderer) {
  RendererGpu& gpu = *renderer.gpu;
  const Extent scene = scene_size(renderer);
  gpu.depth = make_depth_target(gpu.device, scene.width, scene.height, renderer.sample_count);
  gpu.msaa_scene = make_msaa_target(renderer, scene.width, scene.height, "msaa-scene");
}

// Exact comparison, field by field. A record holding NaN never equals itself, so
// set_sight_effectors would bake and upload again on each call with it.
bool same_effector(const SightEffector& a, const SightEffector& b) {
  return a.x == b.x && a.z == b.z && a.radius == b.radius && a.strength == b.strength && a.trap == b.trap;
}

}  // namespace

std::string to_string(const RenderError& error) {
  switch (error.kind) {
    case RenderErrorKind::NoAdapter:
      return "no compatible GPU adapter found";
    case RenderErrorKind::Device:
      return "device: " + error.detail;
    case RenderErrorKind::Surface:
      return "surface: " + error.detail;
  }
  // Reached only by a value outside the enumeration; the switch has no default, so a compiler can
  // warn when a new kind is left out.
  return "?";
}

// These four are defaulted here and not in the header because unique_ptr needs the complete
// RendererGpu to destroy it, and the header only declares that type.
Renderer::Renderer() = default;
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;
Renderer::~Renderer() = default;

// ---- Rules ----

std::uint32_t effective_sample_count(std::uint32_t requested) {
  if (requested == 0) return 1;
  return std::min<std::uint32_t>(requested, 8);
}

// Each side is truncated by itself: 1281 x 721 at 1.5 is 1921.5 x 1081.5 and gives 1921 x 1081.
// The ratio of the sides can therefore shift slightly.
Extent ssaa_target_size(Extent window, float scale) {
  const auto side = [scale](std::uint32_t length) {
    return std::max<std::uint32_t>(saturating_u32(static_cast<float>(length) * scale), 1);
  };
  return {side(window.width), side(window.height)};
}

// Uses the real target size and not the render scale, because truncation makes the two differ per
// axis: 1921 / 1281 is about 1.49961 and 1081 / 721 about 1.49931. An empty window side counts as
// 1 to avoid dividing by zero.
std::array<float, 2> ui_scale_factors(Extent target, Extent window) {
  return {static_cast<float>(target.width) / static_cast<float>(std::max<std::uint32_t>(window.width, 1)),
          static_cast<float>(target.height) / static_cast<float>(std::max<std::uint32_t>(window.height, 1))};
}

std::uint32_t readback_row_pitch(std::uint32_t width) {
  // Widened to 64 bits first, so the multiplication cannot wrap. A width of 100 has 400 bytes and
  // rounds up to 512; a width of 64 has exactly 256 and stays there.
  const std::uint64_t bytes = std::uint64_t{width} * 4;
  return static_cast<std::uint32_t>((bytes + 255) / 256 * 256);
}

std::vector<std::uint8_t> unpack_readback_rows(std::span<const std::uint8_t> padded, std::uint32_t width,
                                               std::uint32_t height, std::uint32_t pitch, bool bgra) {
  const std::size_t row = std::size_t{width} * 4;
  // The copies below rely on this: each source row starts at y * pitch and must hold a full row of
  // texels.
  RUV_ASSERT(pitch >= row && padded.size() >= std::size_t{pitch} * height);
  std::vector<std::uint8_t> pixels(row * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Source and destination advance by different steps. With width 100 and pitch 512, row 1 is
    // read from byte 512 and written at byte 400, which drops the 112 padding bytes.
    std::memcpy(pixels.data() + y * row, padded.data() + std::size_t{y} * pitch, row);
  }
  if (bgra) {
    // Exchanges bytes 0 and 2 of each texel, blue and red; green and alpha keep their places.
    for (std::size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  }
  return pixels;
}

gpu::TextureFormat choose_color_format(std::span<const gpu::TextureFormat> formats, gpu::TextureFormat fallback) {
  // The order of the list decides between several sRGB formats. An empty list also ends in the
  // fallback.
  for (const gpu::TextureFormat format : formats) {
    if (gpu::is_srgb(format)) return format;
  }
  return fallback;
}

// ---- Construction ----

std::uint32_t renderer_window_flags() { return gpu::window_flags(); }

Result<Renderer> renderer_new(std::shared_ptr<SDL_Window> window, std::uint32_t sample_count) {
  if (!window) return render_error(RenderErrorKind::Surface, "no window");
  // Must be read before the window pointer is moved into create_surface below. A drawable with a
  // zero side counts as 1, so the surface gets a nonempty size.
  const auto drawable = gpu::window_drawable_size(window.get());
  const std::uint32_t width = std::max<std::uint32_t>(drawable[0], 1);
  const std::uint32_t height = std::max<std::uint32_t>(drawable[1], 1);

  auto surface = gpu::create_surface(std::move(window));
  if (!surface) return render_error(RenderErrorKind::Surface, surface.error().message);
  // The adapter and the device are both requested for this surface, which is why it has to exist
  // before them.
  const auto adapter = gpu::request_adapter(surface->get());
  if (!adapter) return render_error(RenderErrorKind::NoAdapter);
  auto device = gpu::request_device(*adapter, gpu::DeviceDesc{}, surface->get());
  if (!device) return render_error(RenderErrorKind::Device, device.error().message);

  auto config = gpu::default_surface_configuration(**surface, *device, width, height);
  if (!config) return render_error(RenderErrorKind::NoAdapter);
  const gpu::SurfaceCapabilities capabilities = gpu::surface_capabilities(**surface, *device);
  // Settled before configure_surface, and the same format goes to build_pipelines as the colour
  // format, so that pipelines and surface images agree.
  config->format = choose_color_format(capabilities.formats, config->format);
  gpu::configure_surface(**surface, *device, *config);

  return build_pipelines(std::move(device.value()), std::move(surface.value()), config, nullptr, config->format,
                         width, height, effective_sample_count(sample_count));
}

Result<Renderer> new_offscreen(std::uint32_t width, std::uint32_t height) {
  // Zero sides are a caller's error here, unlike in the windowed constructor, which raises them to
  // 1.
  RUV_ASSERT(width >= 1 && height >= 1);
  const auto adapter = gpu::request_adapter(nullptr);
  if (!adapter) return render_error(RenderErrorKind::NoAdapter);
  auto device = gpu::request_device(*adapter, gpu::DeviceDesc{}, nullptr);
  if (!device) return render_error(RenderErrorKind::Device, device.error().message);
  gpu::TextureDesc desc;
  desc.label = "offscreen color";
  desc.width = width;
  desc.height = height;
  desc.format = gpu::TextureFormat::Rgba8UnormSrgb;
  // copy_src is what lets read_offscreen copy the pixels out after rendering.
  desc.usage = gpu::texture_usage::copy_src | gpu::texture_usage::render_attachment;
  gpu::TextureRef color = gpu::create_texture(*device, desc);
  // The null surface and the absent configuration mark the renderer as offscreen. A sample count
  // of 1 means that make_msaa_target returns null for it.
  return build_pipelines(std::move(device.value()), nullptr, std::nullopt, std::move(color),
                         gpu::TextureFormat::Rgba8UnormSrgb, width, height, 1);
}

gpu::TextureRef make_depth_target(const gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t sample_count) {
  gpu::TextureDesc desc;
  desc.label = "depth";
  desc.width = width;
  desc.height = height;
  desc.sample_count = sample_count;
  desc.format = gpu::TextureFormat::Depth32Float;
  desc.usage = gpu::texture_usage::render_attachment;
  return gpu::create_texture(device, desc);
}

gpu::TextureRef make_msaa_target(const Renderer& renderer, std::uint32_t width, std::uint32_t height,
                                 const std::string& label) {
  // With one sample the scene needs no separate target to resolve from, and null tells that to the
  // users of msaa_scene.
  if (renderer.sample_count <= 1) return nullptr;
  gpu::TextureDesc desc;
  desc.label = label;
  desc.width = std::max<std::uint32_t>(width, 1);
  desc.height = std::max<std::uint32_t>(height, 1);
  desc.sample_count = renderer.sample_count;
  // A multisampled attachment can resolve only into a texture of its own format, hence the
  // renderer's colour format.
  desc.format = renderer.gpu->color_format;
  desc.usage = gpu::texture_usage::render_attachment;
  return gpu::create_texture(renderer.gpu->device, desc);
}

// Has three outcomes: drops the target when it is not wanted, keeps it when the size still fits,
// or makes a new one. The depth and multisample targets are left alone, so resize_renderer and
// set_render_scale call replace_size_targets right after it.
void ensure_ssaa_target(Renderer& renderer) {
  RendererGpu& gpu = *renderer.gpu;
  // An offscreen renderer never supersamples, whatever its render scale.
  if (!gpu.config || !(renderer.render_scale > 1.0f)) {
    gpu.ssaa.reset();
    return;
  }
  const Extent size = ssaa_target_size(output_size(renderer), renderer.render_scale);
  if (gpu.ssaa && gpu.ssaa->width == size.width && gpu.ssaa->height == size.height) return;
  gpu::TextureDesc desc;
  desc.label = "ssaa-scene";
  desc.width = size.width;
  desc.height = size.height;
  desc.format = gpu.color_format;
  desc.usage = gpu::texture_usage::render_attachment | gpu::texture_usage::texture_binding;
  SsaaTarget target;
  target.texture = gpu::create_texture(gpu.device, desc);
  target.width = size.width;
  target.height = size.height;
  // The group refers to this very texture, so the two are always remade together; keeping an old
  // group would sample the old texture.
  target.group = gpu::create_bind_group(gpu.device, "ssaa", gpu.layouts.group(GroupLayoutId::Ssaa),
                                        {{0, target.texture}, {1, gpu.ssaa_sampler}});
  gpu.ssaa = std::move(target);
}

gpu::TextureRef make_filled_texture(const gpu::Device& device, std::string label, std::uint32_t width,
                                    std::uint32_t height, gpu::TextureFormat format,
                                    std::span<const std::uint8_t> bytes, std::uint32_t layers) {
  gpu::TextureDesc desc;
  desc.label = std::move(label);
  desc.width = width;
  desc.height = height;
  desc.layers = layers;
  // The dimension follows the layer count, so a single layer gives a plain 2D texture and not an
  // array of one.
  desc.dimension = layers > 1 ? gpu::TextureDimension::D2Array : gpu::TextureDimension::D2;
  desc.format = format;
  desc.usage = gpu::texture_usage::texture_binding | gpu::texture_usage::copy_dst;
  gpu::TextureRef texture = gpu::create_texture(device, desc);
  // Needs the copy_dst usage set above.
  rewrite_texture(device, *texture, bytes);
  return texture;
}

void rewrite_texture(const gpu::Device& device, const gpu::Texture& texture, std::span<const std::uint8_t> bytes) {
  const gpu::TextureDesc& desc = texture.desc;
  const std::uint64_t row = std::uint64_t{desc.width} * gpu::texel_bytes(desc.format);
  // The bytes must fill the texture exactly, without row padding: 32 x 32 texels of 4 bytes in two
  // layers take 128 * 32 * 2 = 8192 bytes.
  RUV_ASSERT(bytes.size() == row * desc.height * desc.layers);
  gpu::TextureWrite region;
  region.width = desc.width;
  region.height = desc.height;
  region.layers = desc.layers;
  region.bytes_per_row = static_cast<std::uint32_t>(row);
  gpu::write_texture(device, texture, region, bytes);
}

// ---- Queries ----

bool is_windowed(const Renderer& renderer) { return renderer.gpu->config.has_value(); }

Extent output_size(const Renderer& renderer) {
  const RendererGpu& gpu = *renderer.gpu;
  // The configuration is tested first because a windowed renderer has no offscreen texture to ask.
  if (gpu.config) return {gpu.config->width, gpu.config->height};
  return {gpu.offscreen_color->desc.width, gpu.offscreen_color->desc.height};
}

Extent scene_size(const Renderer& renderer) {
  const RendererGpu& gpu = *renderer.gpu;
  if (gpu.ssaa) return {gpu.ssaa->width, gpu.ssaa->height};
  return output_size(renderer);
}

// ---- Size, scale and vsync ----

void resize_renderer(Renderer& renderer, std::uint32_t width, std::uint32_t height) {
  RendererGpu& gpu = *renderer.gpu;
  // An offscreen target keeps its size: width and height are ignored, and the calls below rebuild
  // the other targets at the old size.
  if (gpu.config) {
    gpu.config->width = std::max<std::uint32_t>(width, 1);
    gpu.config->height = std::max<std::uint32_t>(height, 1);
    gpu::configure_surface(*gpu.surface, gpu.device, *gpu.config);
  }
  // The order matters: the supersampled size derives from the configuration just updated, and the
  // depth and multisample size from the supersampled target.
  ensure_ssaa_target(renderer);
  replace_size_targets(renderer);
}

void set_render_scale(Renderer& renderer, float scale) {
  // NaN is caught separately because std::clamp compares its argument, and with NaN both
  // comparisons fail and it would come back unchanged. A scale of 5 becomes 4, and 0.5 becomes 1.
  const float clamped = std::isnan(scale) ? 1.0f : std::clamp(scale, 1.0f, 4.0f);
  // Returning early spares the GPU targets from being remade when a caller sets the same scale
  // repeatedly.
  if (std::fabs(clamped - renderer.render_scale) < std::numeric_limits<float>::epsilon()) return;
  // Stored before the next call, which reads the scale from the renderer.
  renderer.render_scale = clamped;
  ensure_ssaa_target(renderer);
  replace_size_targets(renderer);
}

void set_vsync(Renderer& renderer, bool on) {
  RendererGpu& gpu = *renderer.gpu;
  if (!gpu.config) return;
  const gpu::PresentMode wanted = on ? gpu::PresentMode::AutoVsync : gpu::PresentMode::AutoNoVsync;
  // Reconfiguring the surface is left out when the mode already holds, so repeated calls cost
  // nothing.
  if (gpu.config->present_mode == wanted) return;
  gpu.config->present_mode = wanted;
  gpu::configure_surface(*gpu.surface, gpu.device, *gpu.config);
}

// ---- Per-frame lists ----

void set_billboards(Renderer& renderer, std::vector<Billboard> billboards) {
  renderer.billboards = std::move(billboards);
}

void set_map_stamps(Renderer& renderer, std::vector<MapStamp> stamps) { renderer.map_stamps = std::move(stamps); }

void set_ui_quads(Renderer& renderer, std::vector<UiQuad> quads) {
  const RendererGpu& gpu = *renderer.gpu;
  // Rects are scaled once, here, and stored in target pixels. Set the size and render scale first:
  // a later change does not rescale the stored quads. With a 1280 x 720 window at scale 2, a rect
  // value of 100 becomes 200.
  if (gpu.config && gpu.ssaa) {
    const auto [sx, sy] = ui_scale_factors({gpu.ssaa->width, gpu.ssaa->height}, output_size(renderer));
    for (UiQuad& quad : quads) {
      quad.rect[0] *= sx;
      quad.rect[1] *= sy;
      quad.rect[2] *= sx;
      quad.rect[3] *= sy;
    }
  }
  renderer.ui_quads = std::move(quads);
}

void set_bolts(Renderer& renderer, std::vector<BoltSegment> bolts) { renderer.bolts = std::move(bolts); }

void set_health_bars(Renderer& renderer, std::vector<HealthBar> bars) { renderer.health_bars = std::move(bars); }

void set_fire_particles(Renderer& renderer, std::vector<FireParticle> particles) {
  renderer.fire_particles = std::move(particles);
}

void set_map_dots(Renderer& renderer, std::vector<MapDot> dots, std::uint32_t blink) {
  renderer.map_dots = std::move(dots);
  renderer.map_dot_blink = blink;
}

void set_lights(Renderer& renderer, std::span<const PointLight> lights) {
  // The cut follows the caller's order, so lights that matter most belong at the front.
  const std::size_t kept = std::min(lights.size(), max_point_lights);
  // The span must not view renderer.lights itself, as a vector may not be assigned from its own
  // elements.
  renderer.lights.assign(lights.begin(), lights.begin() + static_cast<std::ptrdiff_t>(kept));
}

void set_sight_effectors(Renderer& renderer, std::span<const SightEffector> effectors) {
  // This form of std::equal also compares the lengths. Order counts: the same records in another
  // sequence are baked and uploaded again.
  if (std::equal(effectors.begin(), effectors.end(), renderer.sight_effectors.begin(),
                 renderer.sight_effectors.end(), same_effector)) {
    return;
  }
  // Stored before baking, since the field is computed from the stored list and the next call
  // compares against it.
  renderer.sight_effectors.assign(effectors.begin(), effectors.end());
  const std::vector<std::uint8_t> field = sight_field_pixels(renderer.sight_effectors);
  RendererGpu& gpu = *renderer.gpu;
  gpu::TextureWrite region;
  region.width = static_cast<std::uint32_t>(sight_field_side);
  region.height = static_cast<std::uint32_t>(sight_field_side);
  // Rows are tightly packed at 4 bytes a texel.
  region.bytes_per_row = static_cast<std::uint32_t>(sight_field_side * 4);
  gpu::write_texture(gpu.device, *gpu.sight_field, region, field);
  ++gpu.sight_field_uploads;
}

// ---- Readback ----

std::vector<std::uint8_t> read_back_texture(const Renderer& renderer, const gpu::Texture& texture,
                                            std::uint32_t width, std::uint32_t height) {
  RUV_ASSERT(texture.desc.width == width && texture.desc.height == height);
  // One pitch serves both the read and the unpacking; they must agree, or the rows would come out
  // sheared.
  const std::uint32_t pitch = readback_row_pitch(width);
  const std::vector<std::uint8_t> padded = gpu::read_texture(renderer.gpu->device, texture, pitch);
  return unpack_readback_rows(padded, width, height, pitch, gpu::is_bgra(texture.desc.format));
}

}  // namespace ruv::render

namespace ruv::render {

// The views point at string literals, so callers may keep them for as long as they like.
std::string_view to_string(SurfaceFailure failure) {
  switch (failure) {
    case SurfaceFailure::Timeout:
      return "A timeout was encountered while trying to acquire the next frame";
    case SurfaceFailure::Outdated:
      return "The underlying surface has changed, and therefore the swap chain must be updated";
    case SurfaceFailure::Lost:
      return "The swap chain has been lost and needs to be recreated";
    case SurfaceFailure::OutOfMemory:
      return "There is no more memory left to allocate a new frame";
    case SurfaceFailure::Other:
      return "Acquiring a texture failed with a generic error. Check error callbacks for more information";
  }
  return "";
}

std::optional<SurfaceFailure> render_frame(Renderer& renderer, const Camera& camera) {
  RendererGpu& gpu = *renderer.gpu;
  if (gpu.config) {
    // The image must be acquired before encoding and presented after it, as presenting hands the
    // finished picture to the window.
    const gpu::TextureRef image = gpu::surface_texture(*gpu.surface);
    encode_frame(renderer, camera, image);
    gpu::present_surface(*gpu.surface);
    return std::nullopt;
  }
  // Nothing is presented; the picture stays in the offscreen texture, where read_offscreen finds
  // it.
  encode_frame(renderer, camera, gpu.offscreen_color);
  return std::nullopt;
}

CapturedImage capture_frame(Renderer& renderer, const Camera& camera) {
  RendererGpu& gpu = *renderer.gpu;
  // The output size and not the scene size, so a supersampled window still yields a capture of
  // window size.
  const Extent size = output_size(renderer);
  if (!gpu.capture || gpu.capture->desc.width != size.width || gpu.capture->desc.height != size.height) {
    gpu::TextureDesc desc;
    desc.label = "capture color";
    desc.width = size.width;
    desc.height = size.height;
    // The same colour format as the normal output, so the frame's pipelines fit this target too.
    // read_back_texture swaps the channels if it is a BGRA format.
    desc.format = gpu.color_format;
    desc.usage = gpu::texture_usage::render_attachment | gpu::texture_usage::copy_src;
    gpu.capture = gpu::create_texture(gpu.device, desc);
  }
  encode_frame(renderer, camera, gpu.capture);
  return {size.width, size.height, read_back_texture(renderer, *gpu.capture, size.width, size.height)};
}

CapturedImage read_offscreen(const Renderer& renderer) {
  // A windowed renderer has no offscreen texture, so the dereference below would be of null.
  if (is_windowed(renderer)) invariant_failed("read_offscreen on a windowed renderer", __FILE__, __LINE__);
  const gpu::Texture& target = *renderer.gpu->offscreen_color;
  return {target.desc.width, target.desc.height,
          read_back_texture(renderer, target, target.desc.width, target.desc.height)};
}

}  // namespace ruv::render
