#pragma once
// A thin GPU layer over OpenGL 3.3 core, shaped after WebGPU: adapters and devices, a window
// surface, buffers, textures, samplers, bind groups, render pipelines, render passes and
// readback. No GL, EGL or SDL header appears here.
//
// Conventions kept so that shaders written to WebGPU rules carry over:
// - Clip-space z runs 0..1 and row 0 of every texture is the top of its image, for uploads
//   and for rendering alike. Vertex shaders pass their clip position through ruv_clip()
//   (shaders/prelude.glsl); the window surface is flipped when it is presented.
// - Viewport and scissor rectangles are pixels from the top left of the target.
// - Textures and samplers are bound separately (bind groups); a texture entry of a layout
//   names the sampler entry that the shaders sample it with, since GLSL combines the two.
// - Uniform blocks are std140; a uniform entry's name is its GLSL block name, a texture
//   entry's name its sampler uniform's name.
// - gl_InstanceID counts from 0 in every draw (instance ranges offset the instance
//   attributes); shaders that need WebGPU's instance index, which counts from the draw's
//   first instance, call ruv_instance_index(), fed by the uniform ruv_first_instance.
// - Flat outputs take the first vertex of a triangle, and counter-clockwise triangles in
//   WebGPU's clip space are front-facing, in both clip-space modes.
//
// Objects are reference counted (as in WebGPU): a bind group keeps its resources alive, and
// every object keeps its device's context alive. Only the thread that made a device uses it
// and its objects. A GL error found after a call aborts, as a failed validation does.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/result.hpp"

struct SDL_Window;

namespace ruv::render::gpu {

struct Context;  // the GL context behind a device (gpu/context.hpp)
using ContextRef = std::shared_ptr<Context>;

// ---- Formats ----

enum class TextureFormat : std::uint8_t {
  R8Unorm,
  R8Uint,
  Rgba8Unorm,
  Rgba8UnormSrgb,
  Rgba8Uint,
  Bgra8Unorm,
  Bgra8UnormSrgb,
  Depth32Float,
};

std::string_view to_string(TextureFormat format);  // the WebGPU name, "rgba8unorm-srgb"
bool is_srgb(TextureFormat format);
bool is_bgra(TextureFormat format);
bool is_depth(TextureFormat format);
bool is_integer(TextureFormat format);
std::uint32_t texel_bytes(TextureFormat format);

// ---- Adapter, device and surface ----

struct EglDisplay;  // a shared, initialised EGL display (gpu/context.hpp)

// The GL driver that a device will run on: Mesa's surfaceless EGL platform, or the GL of a
// window.
struct Adapter {
  std::shared_ptr<EglDisplay> display;  // surfaceless
  std::shared_ptr<SDL_Window> window;   // windowed
};

struct DeviceDesc {
  std::string label = "vivivide";
  // Use glClipControl where the driver has it; off makes shaders remap clip space themselves.
  bool allow_clip_control = true;
};

// The WebGPU default limits that the renderer relies on and GL can report.
struct Limits {
  std::uint32_t max_texture_dimension_2d = 8192;
  std::uint32_t max_texture_dimension_3d = 2048;
  std::uint32_t max_texture_array_layers = 256;
  std::uint32_t max_sampled_textures_per_stage = 16;
  std::uint32_t max_uniform_buffers_per_stage = 12;
  std::uint32_t max_uniform_buffer_binding_size = 65536;
  std::uint32_t max_vertex_attributes = 16;
  std::uint32_t max_color_attachments = 8;
};

struct Device {
  ContextRef context;
  std::string label;
  std::string driver;  // GL_RENDERER and GL_VERSION
  bool clip_control = false;
};

enum class PresentMode : std::uint8_t { AutoVsync, AutoNoVsync, Fifo, FifoRelaxed, Immediate, Mailbox };
enum class CompositeAlphaMode : std::uint8_t { Auto, Opaque };

namespace texture_usage {
constexpr std::uint32_t copy_src = 1;
constexpr std::uint32_t copy_dst = 2;
constexpr std::uint32_t texture_binding = 4;
constexpr std::uint32_t render_attachment = 16;
}  // namespace texture_usage

struct SurfaceConfiguration {
  std::uint32_t usage = texture_usage::render_attachment;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  PresentMode present_mode = PresentMode::Fifo;
  CompositeAlphaMode alpha_mode = CompositeAlphaMode::Auto;
  std::uint32_t desired_maximum_frame_latency = 2;
  std::vector<TextureFormat> view_formats;
};

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats;
  std::vector<PresentMode> present_modes;
};

struct Texture;
using TextureRef = std::shared_ptr<Texture>;

// A window's presentation surface. Frames are drawn into `image` (a texture of the configured
// format and size) and copied to the window when presented.
struct Surface {
  std::shared_ptr<SDL_Window> window;
  ContextRef context;  // set by request_device
  std::optional<SurfaceConfiguration> config = std::nullopt;
  TextureRef image;
  std::uint32_t configure_count = 0;
};
using SurfaceRef = std::shared_ptr<Surface>;

// The window must have been created with the flags of window_flags(), after calling it.
Result<SurfaceRef> create_surface(std::shared_ptr<SDL_Window> window);
// Sets the GL attributes that windows for a surface need (an sRGB-capable, double-buffered
// 8-bit RGBA framebuffer) and returns the SDL window flags to create them with.
std::uint32_t window_flags();

// None when no driver is usable (no surfaceless EGL platform, no display).
std::optional<Adapter> request_adapter(const Surface* compatible_surface);
// Creates the GL 3.3 core context; the error text names what failed.
Result<Device> request_device(const Adapter& adapter, const DeviceDesc& desc, Surface* surface);

SurfaceCapabilities surface_capabilities(const Surface& surface, const Device& device);
// Usage render-attachment, the first format and present mode, automatic alpha, latency 2;
// none when the surface offers no format or no present mode.
std::optional<SurfaceConfiguration> default_surface_configuration(const Surface& surface,
                                                                  const Device& device,
                                                                  std::uint32_t width,
                                                                  std::uint32_t height);
void configure_surface(Surface& surface, const Device& device, const SurfaceConfiguration& config);
// The image the next frame is drawn into (the surface must be configured).
TextureRef surface_texture(Surface& surface);
// Copies the image into the window's back buffer; present_surface copies and swaps.
void copy_surface_to_window(Surface& surface);
void present_surface(Surface& surface);

// The drawable size of a window in pixels.
std::array<std::uint32_t, 2> window_drawable_size(SDL_Window* window);

// ---- Textures and samplers ----

enum class TextureDimension : std::uint8_t { D2, D2Array };

struct TextureDesc {
  std::string label;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t layers = 1;
  std::uint32_t sample_count = 1;
  TextureDimension dimension = TextureDimension::D2;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::uint32_t usage = 0;
};

// A texture with one mip level. Views are the texture itself (only whole-texture views are
// used), so a TextureRef also serves as its default view.
struct Texture {
  ContextRef context;
  TextureDesc desc;
  std::uint32_t samples = 1;  // desc.sample_count, lowered to what the driver offers
  std::uint32_t gl_name = 0;
  std::uint32_t gl_target = 0;

  Texture() = default;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  ~Texture();
};

TextureRef create_texture(const Device& device, const TextureDesc& desc);

// Writes rows top to bottom into the rectangle (x, y, width, height) of layers
// first_layer.. of the texture; bytes_per_row and rows_per_image describe `data`.
struct TextureWrite {
  std::uint32_t x = 0, y = 0, first_layer = 0;
  std::uint32_t width = 0, height = 0, layers = 1;
  std::uint32_t bytes_per_row = 0;
  std::uint32_t rows_per_image = 0;  // 0: height
};
void write_texture(const Device& device, const Texture& texture, const TextureWrite& region,
                   std::span<const std::uint8_t> data);

enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : std::uint8_t { Nearest, Linear };

struct SamplerDesc {
  std::string label;
  AddressMode address_u = AddressMode::ClampToEdge;
  AddressMode address_v = AddressMode::ClampToEdge;
  AddressMode address_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
};

struct Sampler {
  ContextRef context;
  SamplerDesc desc;
  std::uint32_t gl_name = 0;

  Sampler() = default;
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;
  ~Sampler();
};
using SamplerRef = std::shared_ptr<Sampler>;

SamplerRef create_sampler(const Device& device, const SamplerDesc& desc);

// ---- Buffers ----

namespace buffer_usage {
constexpr std::uint32_t vertex = 1;
constexpr std::uint32_t index = 2;
constexpr std::uint32_t uniform = 4;
constexpr std::uint32_t copy_dst = 8;
constexpr std::uint32_t copy_src = 16;
constexpr std::uint32_t map_read = 32;
}  // namespace buffer_usage

struct BufferDesc {
  std::string label;
  std::uint64_t size = 0;
  std::uint32_t usage = 0;
};

struct Buffer {
  ContextRef context;
  BufferDesc desc;
  std::uint32_t gl_name = 0;

  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer();
};
using BufferRef = std::shared_ptr<Buffer>;

BufferRef create_buffer(const Device& device, const BufferDesc& desc);
void write_buffer(const Device& device, const Buffer& buffer, std::uint64_t offset,
                  std::span<const std::byte> data);

template <class T>
void write_buffer_value(const Device& device, const Buffer& buffer, std::uint64_t offset, const T& value) {
  write_buffer(device, buffer, offset, std::as_bytes(std::span<const T>(&value, 1)));
}

// ---- Bind groups ----

namespace shader_stage {
constexpr std::uint32_t vertex = 1;
constexpr std::uint32_t fragment = 2;
}  // namespace shader_stage

enum class BindingKind : std::uint8_t { UniformBuffer, Texture, Sampler };
enum class SampleType : std::uint8_t { Float, UnfilterableFloat, Uint };
enum class SamplerKind : std::uint8_t { Filtering, NonFiltering };

struct BindGroupLayoutEntry {
  std::uint32_t binding = 0;
  std::string name;  // GLSL block name (uniform) or sampler uniform name (texture)
  std::uint32_t visibility = 0;
  BindingKind kind = BindingKind::UniformBuffer;
  SampleType sample_type = SampleType::Float;              // textures
  TextureDimension view_dimension = TextureDimension::D2;  // textures
  SamplerKind sampler_kind = SamplerKind::Filtering;       // samplers
  std::optional<std::uint32_t> sampler_binding = std::nullopt;            // textures sampled through a sampler
};

struct BindGroupLayout {
  std::string label;
  std::vector<BindGroupLayoutEntry> entries;
};
using BindGroupLayoutRef = std::shared_ptr<const BindGroupLayout>;

BindGroupLayoutRef create_bind_group_layout(const Device& device, BindGroupLayout layout);

struct PipelineLayout {
  std::string label;
  std::vector<BindGroupLayoutRef> groups;  // group index = position
  // GL binding slot of each entry: uniform-buffer binding points and texture units are
  // numbered across the groups in order; samplers take none (-1).
  std::vector<std::vector<std::int32_t>> slots;
};
using PipelineLayoutRef = std::shared_ptr<const PipelineLayout>;

PipelineLayoutRef create_pipeline_layout(const Device& device, std::string label,
                                         std::vector<BindGroupLayoutRef> groups);

struct BufferBinding {
  BufferRef buffer;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;  // 0: to the end of the buffer
};
using BindingResource = std::variant<BufferBinding, TextureRef, SamplerRef>;

struct BindGroupEntry {
  std::uint32_t binding = 0;
  BindingResource resource;
};

struct BindGroup {
  std::string label;
  BindGroupLayoutRef layout;
  std::vector<BindingResource> resources;  // in the layout's entry order
};
using BindGroupRef = std::shared_ptr<const BindGroup>;

// Aborts when the entries do not match the layout (a missing or doubled binding, a resource
// of another kind, a texture of another sample type or dimension, a multisampled texture).
BindGroupRef create_bind_group(const Device& device, std::string label, BindGroupLayoutRef layout,
                               std::vector<BindGroupEntry> entries);

// ---- Shaders and pipelines ----

struct ShaderModule {
  std::string label;
  std::string source;  // GLSL 330 with RUV_VERTEX / RUV_FRAGMENT and RUV_ENTRY_<entry> sections
};
using ShaderModuleRef = std::shared_ptr<const ShaderModule>;

ShaderModuleRef create_shader_module(const Device& device, std::string label, std::string source);

struct Program {
  ContextRef context;
  std::uint32_t gl_name = 0;

  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();
};
using ProgramRef = std::shared_ptr<Program>;

// Pipeline-overridable constants, as WebGPU's programmable-stage constants: each becomes
// "#define <name> <value>" ahead of the prelude, for shaders that specialise on settings a
// draw keeps fixed ("#ifndef <name>" gives the value the shader reads when none is set).
using PipelineConstants = std::vector<std::pair<std::string, std::int64_t>>;

// The source with the stage, entry and constant defines and the prelude inserted after its
// first line (the #version line). clip_control tells ruv_clip() whether the driver maps clip
// space.
std::string compose_glsl(std::string_view source, bool vertex_stage, std::string_view entry,
                         bool clip_control, const PipelineConstants& constants = {});
// Compiles and links the two entry points of a module; the error holds the driver's log.
Result<ProgramRef> compile_program(const Device& device, const ShaderModule& module,
                                   std::string_view vertex_entry, std::string_view fragment_entry,
                                   const PipelineConstants& constants = {});

enum class VertexFormat : std::uint8_t { Float32, Float32x2, Float32x3, Float32x4, Uint32, Uint32x2, Uint32x4 };
enum class StepMode : std::uint8_t { Vertex, Instance };

std::uint32_t vertex_format_bytes(VertexFormat format);

struct VertexAttribute {
  std::uint32_t location = 0;
  std::string name;
  VertexFormat format = VertexFormat::Float32;
  std::uint32_t offset = 0;
};

struct VertexBufferLayout {
  std::uint32_t stride = 0;
  StepMode step = StepMode::Vertex;
  std::vector<VertexAttribute> attributes;
};

enum class BlendFactor : std::uint8_t { Zero, One, SrcAlpha, OneMinusSrcAlpha };
struct BlendComponent {
  BlendFactor src = BlendFactor::One;
  BlendFactor dst = BlendFactor::Zero;
};  // the operation is always add
struct BlendState {
  BlendComponent color;
  BlendComponent alpha;
};

enum class CompareFunction : std::uint8_t { Never, Less, LessEqual, Equal, Greater, NotEqual, GreaterEqual, Always };
struct DepthState {
  TextureFormat format = TextureFormat::Depth32Float;
  bool write = true;
  CompareFunction compare = CompareFunction::Less;
  bool operator==(const DepthState&) const = default;
};

// Triangle lists, counter-clockwise front faces, no culling, all colour channels written.
struct RenderPipelineDesc {
  std::string label;
  PipelineLayoutRef layout;
  ShaderModuleRef module;
  std::string vertex_entry = "vs_main";
  std::string fragment_entry = "fs_main";
  PipelineConstants constants;  // both stages
  std::vector<VertexBufferLayout> buffers;
  TextureFormat color_format = TextureFormat::Rgba8UnormSrgb;
  std::optional<BlendState> blend = std::nullopt;
  std::optional<DepthState> depth = std::nullopt;
  std::uint32_t sample_count = 1;
};

struct RenderPipeline {
  ContextRef context;
  RenderPipelineDesc desc;
  ProgramRef program;
  std::uint32_t samples = 1;  // desc.sample_count, lowered to what the driver offers
  std::uint32_t gl_vertex_array = 0;
  std::int32_t gl_first_instance = -1;  // location of ruv_first_instance; -1: not read
  // Bytes the shaders read of each uniform entry of the layout (0: not declared), by group
  // and entry; a bound buffer range must hold at least that many.
  std::vector<std::vector<std::uint32_t>> uniform_sizes;

  RenderPipeline() = default;
  RenderPipeline(const RenderPipeline&) = delete;
  RenderPipeline& operator=(const RenderPipeline&) = delete;
  ~RenderPipeline();
};
using RenderPipelineRef = std::shared_ptr<const RenderPipeline>;

// Aborts with the driver's log when the module does not compile or link.
RenderPipelineRef create_render_pipeline(const Device& device, RenderPipelineDesc desc);

// ---- Render passes ----

struct Color {
  double r = 0, g = 0, b = 0, a = 0;
};

struct ColorAttachment {
  TextureRef view;
  TextureRef resolve_target;  // multisampled view: resolved into this at the end of the pass
  std::optional<Color> clear = std::nullopt;  // none: load
};

struct DepthAttachment {
  TextureRef view;
  std::optional<float> clear = std::nullopt;  // none: load
};

struct RenderPassDesc {
  std::string label;
  std::optional<ColorAttachment> color = std::nullopt;
  std::optional<DepthAttachment> depth = std::nullopt;
};

enum class IndexFormat : std::uint8_t { Uint16, Uint32 };

struct RenderPass {
  const Device* device = nullptr;
  RenderPassDesc desc;
  std::uint32_t width = 0, height = 0, samples = 1;
  RenderPipelineRef pipeline;
  std::array<BindGroupRef, 4> groups;
  std::array<BufferBinding, 8> vertex_buffers;
  BufferBinding index_buffer;
  IndexFormat index_format = IndexFormat::Uint32;
  bool ended = false;
};

// Opens a pass on the attachments (all of one size and sample count); the viewport and the
// scissor rectangle start as the whole target.
RenderPass begin_render_pass(const Device& device, RenderPassDesc desc);
void set_pipeline(RenderPass& pass, RenderPipelineRef pipeline);
void set_bind_group(RenderPass& pass, std::uint32_t index, BindGroupRef group);
void set_vertex_buffer(RenderPass& pass, std::uint32_t slot, BufferRef buffer, std::uint64_t offset = 0);
void set_index_buffer(RenderPass& pass, BufferRef buffer, IndexFormat format, std::uint64_t offset = 0);
void set_viewport(RenderPass& pass, float x, float y, float width, float height, float min_depth,
                  float max_depth);
void set_scissor_rect(RenderPass& pass, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                      std::uint32_t height);
// Vertices first_vertex .. first_vertex + vertex_count of instances first_instance ..
// first_instance + instance_count.
void draw(RenderPass& pass, std::uint32_t first_vertex, std::uint32_t vertex_count,
          std::uint32_t first_instance, std::uint32_t instance_count);
void draw_indexed(RenderPass& pass, std::uint32_t first_index, std::uint32_t index_count,
                  std::int32_t base_vertex, std::uint32_t first_instance, std::uint32_t instance_count);
// Resolves a multisampled colour attachment into its resolve target.
void end_render_pass(RenderPass& pass);

// ---- Call log ----

// While a device has a call log, every pass call appends one line to it, naming objects by
// label: "begin <pass> color=<view> resolve=<view|-> depth=<view|->", "pipeline <label>",
// "group <index> <label>", "vertex <slot> <label>", "index <label>", "viewport <x> <y> <w> <h>",
// "scissor <x> <y> <w> <h>", "draw <first vertex> <vertices> <first instance> <instances>",
// "draw_indexed <first index> <indices> <base vertex> <first instance> <instances>", "end".
// For checking the passes of a frame from outside; none (the default) logs nothing.
using CallLog = std::vector<std::string>;
void set_call_log(const Device& device, std::shared_ptr<CallLog> log);

// ---- Draw timer ----

// While a device has a draw timer, every clear, draw and resolve of a pass waits for the GPU
// (glFinish) and adds the wall and process CPU time since the previous one to its row,
// "<pass>/clear", "<pass>/<pipeline>" or "<pass>/resolve". For benchmarks that look for where
// a frame's time goes; the waits make the frame slower, so it times nothing else. Draws also
// count their fragment shader runs where the driver has pipeline statistics.
struct DrawTime {
  double wall_seconds = 0;
  double cpu_seconds = 0;  // all threads of the process (the software rasteriser's too)
  std::uint64_t count = 0;
  std::uint64_t fragments = 0;  // fragment shader runs, where the driver counts them
};
struct DrawTimer {
  std::vector<std::pair<std::string, DrawTime>> rows;  // in order of first appearance
  double last_wall = 0, last_cpu = 0;
  std::uint32_t query = 0;  // GL query name, made on first use
};
void set_draw_timer(const Device& device, std::shared_ptr<DrawTimer> timer);

// ---- Readback ----

// Copies a single-sampled colour texture (layer 0) into rows of bytes_per_row bytes, top
// row first, texels in the format's byte order (BGRA formats give B, G, R, A). Blocks until
// the GPU has finished all work. Aborts with "buffer map failed" when the copy cannot be
// mapped.
std::vector<std::uint8_t> read_texture(const Device& device, const Texture& texture, std::uint32_t bytes_per_row);
// Every layer of a single-sampled colour array texture as tight rows, layer by layer, rows in
// the order they were written. Blocks until the GPU has finished all work.
std::vector<std::uint8_t> read_texture_layers(const Device& device, const Texture& texture);

}  // namespace ruv::render::gpu
