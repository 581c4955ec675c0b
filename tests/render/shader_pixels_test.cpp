// The shader bodies drawn through the renderer's own pipelines on Mesa llvmpipe: tiny offscreen
// scenes made from textures built here, each compared with shader_oracle.py, a numpy model of
// the same formulas evaluated at every pixel centre. Each scene's image is written as PNG into
// the build tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render/grade.hpp"
#include "render/renderer.hpp"
#include "render/renderer_gpu.hpp"
#include "render_test_util.hpp"
#include "support/python_ref.hpp"

namespace shader_pixels_test {

namespace {

using namespace ruv::render;

constexpr std::uint32_t side = 64;  // every scene is 64 x 64 unless it draws into its own target
constexpr std::uint32_t binding = gpu::texture_usage::texture_binding;
constexpr std::uint32_t upload = gpu::texture_usage::copy_dst;

// ---- JSON for the model ----

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

template <class T>
std::string list(const T& values) {
  std::string out = "[";
  for (const auto& v : values) out += (out.size() > 1 ? ", " : "") + number(static_cast<double>(v));
  return out + "]";
}

struct Json {
  std::string body;
  Json& add(const std::string& key, const std::string& raw) {
    body += (body.empty() ? "" : ", ") + ("\"" + key + "\": " + raw);
    return *this;
  }
  Json& num(const std::string& key, double v) { return add(key, number(v)); }
  Json& str(const std::string& key, const std::string& v) { return add(key, "\"" + v + "\""); }
  std::string text() const { return "{" + body + "}"; }
};

// ---- Scenes ----

std::string scratch(const std::string& stem, const std::vector<std::uint8_t>& bytes) {
  const std::string path = ruv::test::temp_path(stem);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

struct Kit {
  Renderer renderer;
  RendererGpu* gpu = nullptr;
  std::vector<std::string> files;  // scratch files, removed at the end

  Kit() {
    auto made = new_offscreen(side, side);
    if (!made) ADD_FAILURE() << made.error().message;
    renderer = std::move(made.value());
    gpu = renderer.gpu.get();
  }
  ~Kit() {
    for (const auto& file : files) std::filesystem::remove(file);
  }

  const gpu::Device& device() const { return gpu->device; }

  std::string keep(const std::string& stem, const std::vector<std::uint8_t>& bytes) {
    files.push_back(scratch(stem, bytes));
    return files.back();
  }

  gpu::TextureRef texture(const char* label, std::uint32_t width, std::uint32_t height, gpu::TextureFormat format,
                          const std::vector<std::uint8_t>& bytes, std::uint32_t layers = 1) {
    gpu::TextureDesc desc{label, width, height, layers};
    desc.format = format;
    desc.dimension = layers > 1 ? gpu::TextureDimension::D2Array : gpu::TextureDimension::D2;
    desc.usage = binding | upload;
    auto texture = gpu::create_texture(device(), desc);
    gpu::TextureWrite region;
    region.width = width;
    region.height = height;
    region.layers = layers;
    region.bytes_per_row = width * gpu::texel_bytes(format);
    gpu::write_texture(device(), *texture, region, bytes);
    return texture;
  }

  gpu::TextureRef target(const char* label, std::uint32_t width, std::uint32_t height) {
    gpu::TextureDesc desc{label, width, height};
    desc.format = gpu->color_format;
    desc.usage = gpu::texture_usage::render_attachment | gpu::texture_usage::copy_src;
    return gpu::create_texture(device(), desc);
  }

  void globals(const gpu::BufferRef& buffer, const Globals& value) {
    gpu::write_buffer_value(device(), *buffer, 0, value);
  }

  // Draws into `color` (the offscreen target when null), with the renderer's depth target when
  // the pipeline tests depth; returns the image.
  test::Image draw(PipelineId id, const std::vector<gpu::BindGroupRef>& groups, const gpu::BufferRef& buffer,
                   std::uint32_t vertices, std::uint32_t first_instance, std::uint32_t instances,
                   const std::array<double, 4>& clear, gpu::TextureRef color = nullptr) {
    return draw_with(pipeline(*gpu, id), groups, buffer, vertices, first_instance, instances, clear, std::move(color));
  }

  // The same with a given pipeline (a specialised one).
  test::Image draw_with(const gpu::RenderPipelineRef& pipe, const std::vector<gpu::BindGroupRef>& groups,
                        const gpu::BufferRef& buffer, std::uint32_t vertices, std::uint32_t first_instance,
                        std::uint32_t instances, const std::array<double, 4>& clear,
                        gpu::TextureRef color = nullptr) {
    if (!color) color = gpu->offscreen_color;
    gpu::RenderPassDesc desc;
    desc.label = "scene";
    desc.color = gpu::ColorAttachment{color, nullptr, gpu::Color{clear[0], clear[1], clear[2], clear[3]}};
    if (pipe->desc.depth) desc.depth = gpu::DepthAttachment{gpu->depth, 1.0f};
    auto pass = gpu::begin_render_pass(device(), desc);
    gpu::set_pipeline(pass, pipe);
    for (std::size_t i = 0; i < groups.size(); ++i) gpu::set_bind_group(pass, static_cast<std::uint32_t>(i), groups[i]);
    if (buffer) gpu::set_vertex_buffer(pass, 0, buffer);
    gpu::draw(pass, 0, vertices, first_instance, instances);
    gpu::end_render_pass(pass);
    const std::uint32_t width = color->desc.width, height = color->desc.height;
    return {width, height, read_back_texture(renderer, *color, width, height)};
  }

  template <class T>
  gpu::BufferRef vertex_buffer(const std::vector<T>& items) {
    auto buffer = gpu::create_buffer(device(), {"instances", items.size() * sizeof(T), gpu::buffer_usage::vertex});
    gpu::write_buffer(device(), *buffer, 0, std::as_bytes(std::span(items)));
    return buffer;
  }

  // Writes the PNG, hands the image and the inputs to the model, expects agreement.
  void check(const std::string& name, const std::string& model, const test::Image& image, Json inputs,
             const std::array<double, 4>& clear) {
    std::string file = "render_shader_" + name + ".png";
    std::replace(file.begin(), file.end(), ' ', '_');
    EXPECT_TRUE(test::write_png(file, image));
    inputs.str("name", name).str("model", model).num("width", image.width).num("height", image.height);
    inputs.str("image", keep("ruv-shader-image", image.pixels)).add("clear", list(clear));
    const auto run = ruv::test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/shader_oracle.py", {}, inputs.text());
    EXPECT_EQ(run.exit_code, 0) << run.out;
  }
};

Globals base_globals() {
  Globals g{};
  g.bb_right = {1, 0, 0, 1e4f};  // extinction band far away
  g.bb_up = {0, 1, 0, 2e4f};
  g.viewport = {float(side), float(side), 0, 0};
  g.fog_color = {0.3f, 0.35f, 0.5f, 0};
  return g;
}

// Looking straight down on the tiles x0..x1, z0..z1 (north up); every point at clip depth 0.5.
std::array<float, 16> top_down(float x0, float z0, float x1, float z1) {
  std::array<float, 16> m{};
  m[0] = 2 / (x1 - x0);
  m[12] = -1 - 2 * x0 / (x1 - x0);
  m[9] = -2 / (z1 - z0);
  m[13] = 1 + 2 * z0 / (z1 - z0);
  m[14] = 0.5f;
  m[15] = 1;
  return m;
}

// Looking along -z at x0..x1, y0..y1.
std::array<float, 16> front(float x0, float y0, float x1, float y1) {
  std::array<float, 16> m{};
  m[0] = 2 / (x1 - x0);
  m[12] = -1 - 2 * x0 / (x1 - x0);
  m[5] = 2 / (y1 - y0);
  m[13] = -1 - 2 * y0 / (y1 - y0);
  m[14] = 0.5f;
  m[15] = 1;
  return m;
}

// A grade whose normal layer scales every grid colour by (row + 1) / 64 and whose glowing layer
// keeps it.
std::vector<std::uint8_t> test_grade() {
  std::vector<std::uint8_t> table(2 * grade_layer_bytes);
  for (int layer = 0; layer < 2; ++layer) {
    for (int row = 0; row < 64; ++row) {
      const double factor = layer == 0 ? (row + 1) / 64.0 : 1.0;
      for (int g = 0; g < 33; ++g) {
        for (int b = 0; b < 33; ++b) {
          for (int r = 0; r < 33; ++r) {
            std::uint8_t* t = table.data() + layer * grade_layer_bytes +
                              ((std::size_t(row) * 33 + g) * grade_width + std::size_t(b) * 33 + r) * 4;
            t[0] = static_cast<std::uint8_t>(std::lround(r * grade_step * factor));
            t[1] = static_cast<std::uint8_t>(std::lround(g * grade_step * factor));
            t[2] = static_cast<std::uint8_t>(std::lround(b * grade_step * factor));
            t[3] = 255;
          }
        }
      }
    }
  }
  return table;
}

const std::array<double, 4> dark = {0.02, 0.03, 0.05, 1.0};

// ---- Full-viewport passes ----

TEST(RenderShaderPixels, Fill) {
  Kit kit;
  Globals g = base_globals();
  g.fog_color = {0.2f, 0.4f, 0.6f, 0.9f};
  kit.globals(kit.gpu->uniforms.globals, g);
  const auto image = kit.draw(PipelineId::Fill, {kit.gpu->fill_group}, nullptr, 3, 0, 1, dark);
  kit.check("fill", "fill", image, Json().add("fog_color", list(g.fog_color)), dark);
}

TEST(RenderShaderPixels, ResolveAtScaleTwoIsABoxAverage) {
  Kit kit;
  std::vector<std::uint8_t> bytes(8 * 8 * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 151 + 7) * 13);
  const auto scene = kit.texture("scene", 8, 8, gpu::TextureFormat::Rgba8UnormSrgb, bytes);
  const auto group = gpu::create_bind_group(kit.device(), "ssaa", kit.gpu->layouts.group(GroupLayoutId::Ssaa),
                                            {{0, scene}, {1, kit.gpu->ssaa_sampler}});
  const auto out = kit.target("resolved", 4, 4);
  const auto image = kit.draw(PipelineId::Ssaa, {group}, nullptr, 3, 0, 1, dark, out);
  kit.check("ssaa", "ssaa", image, Json().str("src", kit.keep("ruv-ssaa", bytes)).num("sw", 8).num("sh", 8), dark);
}

TEST(RenderShaderPixels, BlurOfOneBrightTexel) {
  Kit kit;
  struct Case {
    const char* name;
    PipelineId id;
    const char* entry;
    std::uint32_t src_side, out_side;
  };
  for (const Case c : {Case{"blur h", PipelineId::BlurH, "fs_h", 16, 8}, Case{"blur v", PipelineId::BlurV, "fs_v", 8, 8}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes(c.src_side * c.src_side * 4, 0);
    for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
    const std::size_t bright = (5 * c.src_side + 3) * 4;
    bytes[bright] = bytes[bright + 1] = bytes[bright + 2] = 255;
    const auto src = kit.texture("mirror", c.src_side, c.src_side, gpu::TextureFormat::Rgba8Unorm, bytes);
    const auto group = gpu::create_bind_group(kit.device(), "blur", kit.gpu->layouts.group(GroupLayoutId::Blur),
                                              {{0, src}, {1, kit.gpu->reflection_sampler}});
    const auto out = kit.target("blurred", c.out_side, c.out_side);
    const auto image = kit.draw(c.id, {group}, nullptr, 3, 0, 1, dark, out);
    kit.check(c.name, "blur", image,
              Json()
                  .str("src", kit.keep("ruv-blur", bytes))
                  .num("sw", c.src_side)
                  .num("sh", c.src_side)
                  .str("entry", c.entry),
              dark);
  }
}

// A periodic, smooth sky bitmap, so that filtering and the wrap need no extra care.
std::vector<std::uint8_t> sky_bitmap() {
  std::vector<std::uint8_t> bytes(256 * 256 * 4);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      std::uint8_t* t = bytes.data() + (y * 256 + x) * 4;
      t[0] = static_cast<std::uint8_t>(128 + 100 * std::sin(x * 6.283185307179586 / 256));
      t[1] = static_cast<std::uint8_t>(128 + 100 * std::cos(y * 6.283185307179586 / 128));
      t[2] = static_cast<std::uint8_t>(128 + 60 * std::sin((x + 2 * y) * 6.283185307179586 / 256));
      t[3] = 255;
    }
  }
  return bytes;
}

TEST(RenderShaderPixels, SkyUnderYawPitchRollAndInTheMirror) {
  Kit kit;
  const auto bytes = sky_bitmap();
  const auto sky = kit.texture("sky", 256, 256, gpu::TextureFormat::Rgba8UnormSrgb, bytes);
  const auto group = gpu::create_bind_group(kit.device(), "sky", kit.gpu->layouts.group(GroupLayoutId::Sky),
                                            {{0, gpu::BufferBinding{kit.gpu->uniforms.globals}},
                                             {1, sky},
                                             {2, kit.gpu->sky_sampler}});
  const std::string sky_file = kit.keep("ruv-sky", bytes);
  struct Case {
    const char* name;
    double yaw, pitch, roll;
    std::uint32_t arm;
  };
  for (const Case c : {Case{"sky level", 0, 0.2, 0, 0}, Case{"sky turned", 1.1, 0.35, 0.3, 0},
                       Case{"sky mirror", -0.7, -0.3, 0, 2}}) {
    SCOPED_TRACE(c.name);
    const double cy = std::cos(c.yaw), sy = std::sin(c.yaw), cp = std::cos(c.pitch), sp = std::sin(c.pitch);
    const double fwd[3] = {sy * cp, sp, -cy * cp};
    const double right0[3] = {cy, 0, sy};
    const double up0[3] = {right0[1] * fwd[2] - right0[2] * fwd[1], right0[2] * fwd[0] - right0[0] * fwd[2],
                           right0[0] * fwd[1] - right0[1] * fwd[0]};
    Globals g = base_globals();
    for (int k = 0; k < 3; ++k) {
      g.cam_right[k] = static_cast<float>(right0[k] * std::cos(c.roll) - up0[k] * std::sin(c.roll));
      g.cam_up[k] = static_cast<float>(up0[k] * std::cos(c.roll) + right0[k] * std::sin(c.roll));
    }
    g.cam_right[3] = 0.7f;
    g.cam_up[3] = 0.6f;
    g.atlas[3] = c.arm;
    kit.globals(kit.gpu->uniforms.globals, g);
    const auto image = kit.draw(PipelineId::Sky, {group}, nullptr, 3, 0, 1, dark);
    kit.check(c.name, "sky", image,
              Json().str("sky", sky_file).add("cam_right", list(g.cam_right)).add("cam_up", list(g.cam_up)).num(
                  "arm", c.arm),
              dark);
  }
}

// ---- Terrain ----

struct TerrainKit {
  Kit& kit;
  std::vector<std::uint8_t> grade = test_grade();
  std::vector<std::uint8_t> types = std::vector<std::uint8_t>(256 * 256);
  std::vector<std::uint8_t> shades = std::vector<std::uint8_t>(256 * 256);
  std::vector<std::uint8_t> colours = std::vector<std::uint8_t>(256 * 4);
  std::vector<std::uint8_t> atlas = std::vector<std::uint8_t>(256 * 32 * 4);  // one row of cells
  std::vector<std::uint8_t> angles = std::vector<std::uint8_t>(256 * 256);
  std::string grade_file, type_file, shade_file, colour_file, atlas_file, angle_file;
  gpu::TextureRef grade_texture;

  explicit TerrainKit(Kit& k) : kit(k) {
    // Types 0 water, 1 rock (the ceiling's), 2 grass, 3 a glowing crystal.
    const std::uint8_t palette[4][4] = {{40, 90, 200, 2}, {200, 180, 150, 0}, {60, 170, 70, 0}, {250, 240, 90, 1}};
    for (int t = 0; t < 4; ++t) std::memcpy(colours.data() + t * 4, palette[t], 4);
    for (int z = 0; z < 256; ++z) {
      for (int x = 0; x < 256; ++x) {
        types[z * 256 + x] = static_cast<std::uint8_t>((x + 2 * z) % 4);
        shades[z * 256 + x] = static_cast<std::uint8_t>((x * 9 + z * 5) % 64);
      }
    }
    shades[3 * 256 + 3] = 70;  // shades as 63
    shades[2 * 256 + 5] = 255;
    // Atlas cells of types 0 (water), 1 and 2, each texel its own colour; cells 1 and 2 hold
    // some glowing texels. The texture orientation (bits 4 to 6) and the open-sea flag (bit 3)
    // vary from tile to tile.
    for (int cell = 0; cell < 3; ++cell) {
      for (int v = 0; v < 32; ++v) {
        for (int u = 0; u < 32; ++u) {
          std::uint8_t* t = atlas.data() + (v * 256 + cell * 32 + u) * 4;
          t[0] = static_cast<std::uint8_t>(30 + u * 6 + cell * 10);
          t[1] = static_cast<std::uint8_t>(20 + v * 7);
          t[2] = static_cast<std::uint8_t>(60 * cell + (u * v) % 50);
          t[3] = cell == 0 ? 2 : cell == 1 ? (u == v ? 1 : 0) : ((u + v) % 7 == 0 ? 1 : 0);
        }
      }
    }
    for (int z = 0; z < 256; ++z) {
      for (int x = 0; x < 256; ++x) {
        angles[z * 256 + x] = static_cast<std::uint8_t>(((x * 3 + z * 5) % 8) << 4 | ((x + z) % 3 == 0 ? 8 : 0));
      }
    }
    grade_file = kit.keep("ruv-grade", grade);
    type_file = kit.keep("ruv-type", types);
    shade_file = kit.keep("ruv-shade", shades);
    colour_file = kit.keep("ruv-colours", colours);
    atlas_file = kit.keep("ruv-atlas", atlas);
    angle_file = kit.keep("ruv-angle", angles);
    grade_texture = kit.texture("colour grade", grade_width, grade_height, gpu::TextureFormat::Rgba8Unorm, grade, 2);
  }

  gpu::BindGroupRef group(const gpu::BufferRef& globals, const std::vector<std::uint8_t>& shore) {
    const std::vector<std::uint8_t> zeros(256 * 256, 0);
    const auto r8 = gpu::TextureFormat::R8Uint;
    return gpu::create_bind_group(
        kit.device(), "terrain", kit.gpu->layouts.group(GroupLayoutId::Terrain),
        {{0, gpu::BufferBinding{globals}},
         {1, kit.texture("type", 256, 256, r8, types)},
         {2, kit.texture("shade", 256, 256, r8, shades)},
         {3, grade_texture},
         {4, kit.texture("tile colours", 256, 1, gpu::TextureFormat::Rgba8Uint, colours)},
         {5, kit.texture("atlas", 256, 32, gpu::TextureFormat::Rgba8Uint, atlas)},
         {6, kit.texture("angle", 256, 256, r8, angles)},
         {7, kit.texture("height", 256, 256, r8, zeros)},
         {8, kit.texture("shore", 1024, 1024, gpu::TextureFormat::R8Unorm, shore)},
         {9, kit.gpu->grade_sampler}});
  }

  // The 8 x 8 tiles from the origin, two triangles each; `back` turns them away from a camera
  // above.
  gpu::BufferRef mesh(bool back) {
    std::vector<TerrainVertex> vertices;
    for (int z = 0; z < 8; ++z) {
      for (int x = 0; x < 8; ++x) {
        const TerrainVertex a{{float(x), 0, float(z)}, 1}, b{{float(x + 1), 0, float(z)}, 1},
            c{{float(x), 0, float(z + 1)}, 1}, d{{float(x + 1), 0, float(z + 1)}, 1};
        if (back) {
          vertices.insert(vertices.end(), {a, b, c, b, d, c});
        } else {
          vertices.insert(vertices.end(), {a, c, b, b, c, d});
        }
      }
    }
    return kit.vertex_buffer(vertices);
  }
};

TEST(RenderShaderPixels, FlatTerrain) {
  Kit kit;
  TerrainKit terrain(kit);
  const std::vector<std::uint8_t> no_shore(1024 * 1024, 0), far_shore(1024 * 1024, 255);
  const std::string no_shore_file = kit.keep("ruv-shore0", no_shore), far_shore_file = kit.keep("ruv-shore1", far_shore);
  struct Case {
    const char* name;
    std::array<float, 4> camera;
    std::array<std::uint32_t, 4> atlas;
    bool back;
    float band_start, band_end;
    float mirror;  // viewport.z
    std::uint32_t first_instance;
    float offset;  // of the view: the copy drawn
    // Atlas cases look a little inside the 8 x 8 tiles, so that no pixel centre falls on a
    // texel boundary; the others see them whole.
    float inset = 0;
    float sharpness = 0;   // grade.y
    float wave_turn = 0;   // fog_color.a
    bool lit = false;      // two point lights (and a third past the count)
    float greyscale = 0;   // grade.x
  };
  const Case cases[] = {
      // The grade lookup at each tile's row; shade 70 and 255 shade as 63.
      {"terrain flat", {4, 50, 4, 0}, {0, 0, 0, 0}, false, 1e4f, 2e4f, 0, 4, 0},
      {"terrain smooth", {4, 50, 4, 0}, {0, 1, 0, 0}, false, 1e4f, 2e4f, 0, 4, 0},
      // Fog from 0.75 D to 0.95 D of the camera at the corner, on the ground.
      {"terrain fog", {0, 0, 0, 8}, {0, 0, 0, 0}, false, 1e4f, 2e4f, 0, 4, 0},
      // Seen from behind: fog-faded black, except water, which shades normally.
      {"terrain back face", {0, 0, 0, 8}, {0, 0, 0, 0}, true, 1e4f, 2e4f, 0, 4, 0},
      // The ceiling arm shades every cell as type 1; its front faces look down.
      {"terrain ceiling", {4, 50, 4, 0}, {0, 0, 0, 1}, true, 1e4f, 2e4f, 0, 4, 0},
      // A single copy drawn alone lands where its instance index puts it.
      {"terrain copy 8", {260, 50, 260, 0}, {0, 0, 0, 0}, false, 1e4f, 2e4f, 0, 8, 256},
      // Before any level: the mirror stand-in is zero, the sky stand-in the default colour.
      {"terrain stand-ins", {0, 0, 0, 0}, {0, 0, 0, 0}, false, 2, 12, 1, 4, 0},
      // The sea shows the mirror image at its own place on screen, upright.
      {"terrain mirror", {4, 50, 4, 0}, {0, 0, 0, 0}, false, 1e4f, 2e4f, 1, 4, 0},
      // Atlas texels under each tile's orientation, types past the atlas in their flat colour,
      // point lights raising the shade.
      {"terrain atlas", {4, 50, 4, 0}, {3, 0, 0, 0}, false, 1e4f, 2e4f, 0, 4, 0, 0.05f, 0, 0, true},
      // Smooth textures filter inside each cell, with smooth shading and the lights.
      {"terrain atlas smooth", {4, 50, 4, 0}, {3, 1, 0, 0}, false, 1e4f, 2e4f, 0, 4, 0, 0.05f, 2, 0, true},
      // The first game's waves shade the corners flagged as open sea.
      {"terrain waves first game", {4, 50, 4, 0}, {0, 0, 1, 0}, false, 1e4f, 2e4f, 0, 4, 0, 0, 0, 5.3f},
      // The second game's waves shade the water corners below shade 56, smoothly here; the
      // greyscale mixes the graded colour.
      {"terrain waves second game", {4, 50, 4, 0}, {0, 1, 2, 0}, false, 1e4f, 2e4f, 0, 4, 0, 0, 0, 11.7f, false, 0.4f},
      // The mirror draw drops the flat sea and what is fully fogged, and fogs toward the sky.
      {"terrain mirror arm", {0, 0, 0, 8}, {3, 0, 0, 2}, false, 1e4f, 2e4f, 0, 4, 0, 0.05f},
  };
  // A mirror image whose rows and columns all differ: red runs down, green across.
  std::vector<std::uint8_t> mirror_bytes(side * side * 4);
  for (std::uint32_t i = 0; i < side * side; ++i) {
    mirror_bytes[i * 4] = static_cast<std::uint8_t>(i / side * 4);
    mirror_bytes[i * 4 + 1] = static_cast<std::uint8_t>(i % side * 4);
    mirror_bytes[i * 4 + 2] = 90;
    mirror_bytes[i * 4 + 3] = 255;
  }
  const auto mirror = kit.texture("mirror", side, side, gpu::TextureFormat::Rgba8UnormSrgb, mirror_bytes);
  const auto reflection = gpu::create_bind_group(
      kit.device(), "reflection", kit.gpu->layouts.group(GroupLayoutId::Reflection),
      {{0, mirror}, {1, kit.gpu->reflection_sampler}, {2, kit.gpu->sky_dummy}, {3, kit.gpu->sky_sampler}});
  const std::string mirror_file = kit.keep("ruv-mirror", mirror_bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Globals g = base_globals();
    const std::array<float, 4> view = {c.offset + c.inset, c.offset + c.inset, c.offset + 8 - c.inset,
                                       c.offset + 8 - c.inset};
    g.view_proj = top_down(view[0], view[1], view[2], view[3]);
    g.camera = c.camera;
    g.atlas = c.atlas;
    g.bb_right[3] = c.band_start;
    g.bb_up[3] = c.band_end;
    g.viewport[2] = c.mirror;
    g.grade = {c.greyscale, c.sharpness, 0, 0};
    g.fog_color[3] = c.wave_turn;
    if (c.lit) {
      g.lights[0] = {2.5f, 0.5f, 3.5f, 1};
      g.lights[1] = {6.2f, 0, 5.1f, 0.5f};
      g.lights[2] = {4, 0, 4, 1};  // past the count
      g.viewport[3] = 2;
    }
    const gpu::BufferRef& buffer = c.atlas[3] == 1 ? kit.gpu->uniforms.ceiling_globals : kit.gpu->uniforms.globals;
    kit.globals(buffer, g);
    const bool shore = c.mirror > 0.5f;
    const auto group = terrain.group(buffer, shore ? far_shore : no_shore);
    const bool with_mirror = std::string(c.name) == "terrain mirror";
    const auto image =
        kit.draw(PipelineId::Terrain, {group, with_mirror ? reflection : kit.gpu->reflection_dummy_group},
                 terrain.mesh(c.back), 8 * 8 * 6, c.first_instance, 1, dark);
    Json inputs;
    if (with_mirror) inputs.str("mirror", mirror_file).add("mirror_size", list(std::array<std::uint32_t, 2>{side, side}));
    kit.check(c.name, "terrain", image,
              inputs
                  .str("grade", terrain.grade_file)
                  .str("type", terrain.type_file)
                  .str("shade", terrain.shade_file)
                  .str("tile_colors", terrain.colour_file)
                  .str("shore", shore ? far_shore_file : no_shore_file)
                  .add("view", list(view))
                  .str("atlas_tex", terrain.atlas_file)
                  .add("atlas_size", "[256, 32]")
                  .str("angle", terrain.angle_file)
                  .add("lights", "[" + list(g.lights[0]) + ", " + list(g.lights[1]) + ", " + list(g.lights[2]) + "]")
                  .add("camera", list(g.camera))
                  .add("fog_color", list(g.fog_color))
                  .add("atlas", list(g.atlas))
                  .add("band", list(std::array<float, 2>{c.band_start, c.band_end}))
                  .add("viewport", list(g.viewport))
                  .add("grade_uniform", list(g.grade))
                  .add("back", c.back ? "true" : "false")
                  .num("light", 1)
                  .add("sky_texel", list(default_sky_texel)),
              dark);
  }
}

// ---- Sprites, fire, bolts and bars (looking along -z at x 0..4, y 0..4) ----

Globals front_globals() {
  Globals g = base_globals();
  g.view_proj = front(0, 0, 4, 4);
  g.camera = {2, 2, 12, 0};
  g.cam_right = {1, 0, 0, 0.5f};
  g.cam_up = {0, 1, 0, 0.5f};
  return g;
}

Json front_json() { return Json().add("view", "[0, 0, 4, 4]").add("camera", "[2, 2, 12, 0]"); }

// Two 8 x 8 frames: the left one with a clear 3 x 3 hole, the right one opaque; a few texels
// glow.
struct SpriteSheet {
  Kit& kit;
  std::vector<std::uint8_t> grade = test_grade();
  std::vector<std::uint8_t> sprites = std::vector<std::uint8_t>(16 * 8 * 4);
  std::vector<std::uint8_t> material = std::vector<std::uint8_t>(16 * 8, 0);
  gpu::BindGroupRef group;

  explicit SpriteSheet(Kit& k) : kit(k) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 16; ++x) {
        std::uint8_t* t = sprites.data() + (y * 16 + x) * 4;
        t[0] = static_cast<std::uint8_t>(40 + x * 13);
        t[1] = static_cast<std::uint8_t>(30 + y * 25);
        t[2] = static_cast<std::uint8_t>(x < 8 ? 200 : 60);
        t[3] = (x >= 2 && x < 5 && y >= 2 && y < 5) ? 0 : 255;
        material[y * 16 + x] = (x + y) % 5 == 0 ? 1 : 0;
      }
    }
    group = gpu::create_bind_group(
        kit.device(), "billboard", kit.gpu->layouts.group(GroupLayoutId::Billboard),
        {{0, gpu::BufferBinding{kit.gpu->uniforms.globals}},
         {1, kit.texture("sprites", 16, 8, gpu::TextureFormat::Rgba8Uint, sprites)},
         {2, kit.texture("colour grade", grade_width, grade_height, gpu::TextureFormat::Rgba8Unorm, grade, 2)},
         {3, kit.gpu->grade_sampler},
         {4, kit.texture("sprite material", 16, 8, gpu::TextureFormat::R8Uint, material)}});
  }

  Json inputs(const std::vector<BillboardInstance>& drawn) {
    std::string instances = "[";
    for (const auto& b : drawn) {
      Json one;
      one.add("pos", list(b.pos)).add("size", list(b.size)).add("uv_pos", list(b.uv_pos)).add("uv_size", list(b.uv_size));
      one.add("mirror_x", b.flags[0] ? "true" : "false").num("shade", b.flags[1]).num("chain", b.chain).num("key", b.key);
      one.add("anchor", list(b.anchor)).num("roll", b.roll);
      instances += (instances.size() > 1 ? ", " : "") + one.text();
    }
    return Json()
        .str("grade", kit.keep("ruv-grade", grade))
        .str("sprites", kit.keep("ruv-sprites", sprites))
        .str("mat", kit.keep("ruv-material", material))
        .add("sprite_size", "[16, 8]")
        .add("instances", instances + "]");
  }
};

TEST(RenderShaderPixels, BillboardsSkipClearTexelsAndStackByChain) {
  Kit kit;
  SpriteSheet sheet(kit);
  kit.globals(kit.gpu->uniforms.globals, front_globals());
  // Drawn in this order; both stand on tile (1, 2), the first with the higher chain rank.
  const std::vector<BillboardInstance> sprites_drawn = {
      {{1.5f, 0.5f, 2.5f}, {2, 2}, {0, 0}, {8, 8}, {0, 10}, 1, 0.7f, 0, -1, {0.5f, 0}},
      {{1.9f, 0.8f, 2.3f}, {2, 2}, {8, 0}, {8, 8}, {1, 70}, 1, 0.3f, 0, -1, {0.5f, 0}},
  };
  const auto image = kit.draw(PipelineId::Billboard, {sheet.group, kit.gpu->reflection_dummy_group},
                              kit.vertex_buffer(sprites_drawn), 6, 0, 2, dark);
  kit.check("billboard", "billboard", image,
            sheet.inputs(sprites_drawn).add("view", "[0, 0, 4, 4]").add("camera", "[2, 2, 12, 0]"), dark);
}

// Smooth textures, a fixed painter key, the mirror arm and placed images, each through the
// table's pipeline (which reads the settings from the globals) and through the pipeline
// specialised to them, which must draw the same picture.
TEST(RenderShaderPixels, BillboardsSmoothKeyedMirroredAndPlaced) {
  Kit kit;
  SpriteSheet sheet(kit);
  const std::vector<BillboardInstance> stacked = {
      {{1.5f, 0.5f, 2.5f}, {2, 2}, {0, 0}, {8, 8}, {0, 10}, 1, 0.7f, 0, -1, {0.5f, 0}},
      {{1.9f, 0.8f, 2.3f}, {2, 2}, {8, 0}, {8, 8}, {1, 70}, 1, 0.3f, 0, -1, {0.5f, 0}},
  };
  // A near sprite, then two far ones whose key of half a tile puts them in front of it; the
  // two keyed ones share their depth, so the later one stays behind the first whatever its
  // chain rank, except through the first one's hole.
  const std::vector<BillboardInstance> keyed = {
      {{1.5f, 0.5f, 6.5f}, {2, 2}, {8, 0}, {8, 8}, {0, 40}, 1, 0.5f, 0, -1, {0.5f, 0}},
      {{2.2f, 0.8f, 2.5f}, {2, 2}, {0, 0}, {8, 8}, {0, 20}, 1, 0.1f, 0, 0.5f, {0.5f, 0}},
      {{2.9f, 1.4f, 2.5f}, {2, 2}, {8, 0}, {8, 8}, {1, 60}, 1, 0.9f, 0, 0.5f, {0.5f, 0}},
  };
  // Images whose feet are not at the bottom centre of the quad, banked in the screen plane.
  const std::vector<BillboardInstance> anchored = {
      {{1.4f, 0.6f, 2.5f}, {2, 2.5f}, {0, 0}, {8, 8}, {0, 30}, 1, 0.5f, 0.35f, -1, {0.3f, 0.2f}},
      {{2.9f, 1.5f, 3.5f}, {1.5f, 2}, {8, 0}, {8, 8}, {1, 50}, 1, 0.5f, -0.6f, -1, {0.7f, 0.55f}},
  };
  struct Case {
    const char* name;
    const std::vector<BillboardInstance>* drawn;
    std::array<float, 4> view;  // x0, y0, x1, y1
    float fog;                  // camera.w
    float sharpness;            // grade.y
    std::uint32_t arm;
    float greyscale = 0;        // grade.x
  };
  const Case cases[] = {
      // The half-coverage outline of the bilinear footprint; the material stays the nearest's.
      {"billboard smooth", &stacked, {0, 0, 4, 4}, 0, 2, 0},
      // Keyed sprites in front of a nearer one, fogged toward the fog colour.
      {"billboard key", &keyed, {0, 0, 4, 4}, 11, 0, 0},
      // Hanging upside down below the water; fogged toward the sky, dropped where fully fogged.
      {"billboard mirror", &stacked, {0, -4, 4, 0}, 11, 0, 2},
      // The anchor and the roll place the quad; the greyscale mixes the graded colour.
      {"billboard anchored and rolled", &anchored, {0, 0, 4, 4}, 0, 0, 0, 0.6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Globals g = front_globals();
    g.view_proj = front(c.view[0], c.view[1], c.view[2], c.view[3]);
    g.camera[3] = c.fog;
    g.grade[0] = c.greyscale;
    g.grade[1] = c.sharpness;
    g.atlas[3] = c.arm;
    kit.globals(kit.gpu->uniforms.globals, g);
    const std::vector<gpu::BindGroupRef> groups = {sheet.group, kit.gpu->reflection_dummy_group};
    const auto instances = kit.vertex_buffer(*c.drawn);
    const auto count = static_cast<std::uint32_t>(c.drawn->size());
    const auto image = kit.draw(PipelineId::Billboard, groups, instances, 6, 0, count, dark);
    const gpu::RenderPipelineRef& fixed =
        specialised_pipeline(*kit.gpu, PipelineId::Billboard,
                             {{"BILLBOARD_ARM", c.arm}, {"SMOOTH_TEXTURES", c.sharpness > 0 ? 1 : 0}});
    EXPECT_EQ(kit.draw_with(fixed, groups, instances, 6, 0, count, dark).pixels, image.pixels);
    kit.check(c.name, "billboard", image,
              sheet.inputs(*c.drawn)
                  .add("view", list(c.view))
                  .add("camera", list(g.camera))
                  .num("arm", c.arm)
                  .num("sharpness", c.sharpness)
                  .num("greyscale", c.greyscale)
                  .add("fog_color", list(g.fog_color))
                  .add("sky_texel", list(default_sky_texel)),
              dark);
  }
}

TEST(RenderShaderPixels, ShockwaveHaze) {
  Kit kit;
  kit.globals(kit.gpu->uniforms.globals, front_globals());
  const std::vector<FireInstance> fire = {{{2, 2, 2}, {1.5f, 1.5f}, -1, 1, 0}};
  const auto image = kit.draw(PipelineId::Fire, {kit.gpu->fire_group}, kit.vertex_buffer(fire), 6, 0, 1, dark);
  kit.check("shockwave", "fire", image,
            front_json().add("instance", R"({"pos": [2, 2, 2], "size": [1.5, 1.5], "alpha": 1})"), dark);
}

// A camera off to the side and near enough for the fog to fall across the quads, which take
// it from their corners.
Globals side_globals(const std::array<float, 4>& view, std::uint32_t arm) {
  Globals g = front_globals();
  g.view_proj = front(view[0], view[1], view[2], view[3]);
  g.camera = {-5, 2, 9, 12};
  g.atlas[3] = arm;
  return g;
}

TEST(RenderShaderPixels, FlamesAndSmoke) {
  Kit kit;
  // A white-hot flame, a dull one and a sooty one over both, blended in this order.
  const std::vector<FireInstance> fire = {
      {{1.2f, 1.3f, 2}, {1, 1.1f}, 0.95f, 1, 0.3f},
      {{2.8f, 2.2f, 2}, {0.9f, 1.2f}, 0.5f, 0.8f, 1.7f},
      {{2.0f, 1.8f, 2}, {1.4f, 1.3f}, 0.15f, 0.9f, 4.1f},
  };
  struct Case {
    const char* name;
    std::array<float, 4> view;
    std::uint32_t arm;
  };
  const Case cases[] = {{"flames", {0, 0, 4, 4}, 0}, {"flames in the mirror", {0, -4, 4, 0}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Globals g = side_globals(c.view, c.arm);
    kit.globals(kit.gpu->uniforms.globals, g);
    const auto image = kit.draw(PipelineId::Fire, {kit.gpu->fire_group}, kit.vertex_buffer(fire), 6, 0,
                                static_cast<std::uint32_t>(fire.size()), dark);
    std::string instances = "[";
    for (const FireInstance& f : fire) {
      instances += (instances.size() > 1 ? ", " : "") + Json()
                                                              .add("pos", list(f.pos))
                                                              .add("size", list(f.size))
                                                              .num("heat", f.heat)
                                                              .num("alpha", f.alpha)
                                                              .num("seed", f.seed)
                                                              .text();
    }
    kit.check(c.name, "fire", image,
              Json()
                  .add("view", list(c.view))
                  .add("camera", list(g.camera))
                  .num("arm", c.arm)
                  .add("instances", instances + "]"),
              dark);
  }
}

TEST(RenderShaderPixels, ZeroLengthBoltDrawsNothing) {
  Kit kit;
  kit.globals(kit.gpu->uniforms.globals, front_globals());
  const std::vector<BoltInstance> bolt = {{{2, 2, 2}, {2, 2, 2}, 0.3f, 1, 1, 0.5f}};
  const auto image = kit.draw(PipelineId::Bolt, {kit.gpu->fire_group}, kit.vertex_buffer(bolt), 6, 0, 1, dark);
  kit.check("zero bolt", "clear", image, Json(), dark);
}

// A bolt of three segments: ribbons turned to the camera, rounded past their ends so that
// they cross-fade at the joints; the last one weaker.
TEST(RenderShaderPixels, BoltSegments) {
  Kit kit;
  const std::vector<BoltInstance> bolt = {
      {{1.0f, 0.6f, 2}, {2.2f, 1.9f, 2.3f}, 0.3f, 1, 1, 0.7f},
      {{2.2f, 1.9f, 2.3f}, {1.7f, 3.4f, 1.8f}, 0.25f, 1, 0.9f, 0.7f},
      {{2.2f, 1.9f, 2.3f}, {3.3f, 2.6f, 2}, 0.2f, 0.55f, 1, 2.9f},
  };
  struct Case {
    const char* name;
    std::array<float, 4> view;
    std::uint32_t arm;
  };
  const Case cases[] = {{"bolt", {0, 0, 4, 4}, 0}, {"bolt in the mirror", {0, -4, 4, 0}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Globals g = side_globals(c.view, c.arm);
    kit.globals(kit.gpu->uniforms.globals, g);
    const auto image = kit.draw(PipelineId::Bolt, {kit.gpu->fire_group}, kit.vertex_buffer(bolt), 6, 0,
                                static_cast<std::uint32_t>(bolt.size()), dark);
    std::string segments = "[";
    for (const BoltInstance& b : bolt) {
      segments += (segments.size() > 1 ? ", " : "") + Json()
                                                          .add("p0", list(b.p0))
                                                          .add("p1", list(b.p1))
                                                          .num("width", b.width)
                                                          .num("energy", b.energy)
                                                          .num("alpha", b.alpha)
                                                          .num("seed", b.seed)
                                                          .text();
    }
    kit.check(c.name, "bolt", image,
              Json()
                  .add("view", list(c.view))
                  .add("camera", list(g.camera))
                  .add("cam_right", list(g.cam_right))
                  .num("arm", c.arm)
                  .add("segments", segments + "]"),
              dark);
  }
}

TEST(RenderShaderPixels, HealthBarColours) {
  Kit kit;
  struct Case {
    const char* name;
    float fog;  // camera.w
    std::vector<BarInstance> bars;
  };
  const Case cases[] = {
      {"bar", 0, {{{2, 1, 2}, {3, 1}, 0.6f}}},
      // With fog on, a bar farther than 0.95 of the fog distance (the second, 11.6 tiles away
      // with the wall at 10.45) is not drawn at all.
      {"bar at the fog wall", 11, {{{1, 1, 2}, {1.5f, 0.5f}, 0.3f}, {{3, 3, 0.5f}, {1.5f, 0.5f}, 0.8f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Globals g = front_globals();
    g.camera[3] = c.fog;
    kit.globals(kit.gpu->uniforms.globals, g);
    const auto image = kit.draw(PipelineId::Bar, {kit.gpu->bar_group}, kit.vertex_buffer(c.bars), 6, 0,
                                static_cast<std::uint32_t>(c.bars.size()), dark);
    std::string bars = "[";
    for (const BarInstance& b : c.bars) {
      bars += (bars.size() > 1 ? ", " : "") +
              Json().add("pos", list(b.pos)).add("size", list(b.size)).num("frac", b.frac).text();
    }
    kit.check(c.name, "bar", image,
              Json().add("view", "[0, 0, 4, 4]").add("camera", list(g.camera)).add("instances", bars + "]"), dark);
  }
}

// ---- Map, interface and marker layer ----

std::vector<std::uint8_t> map_image() {
  std::vector<std::uint8_t> bytes(256 * 256 * 4);
  for (std::size_t i = 0; i < 256 * 256; ++i) {
    const std::size_t x = i % 256, z = i / 256;
    bytes[i * 4] = static_cast<std::uint8_t>(x * 7 + z * 3);
    bytes[i * 4 + 1] = static_cast<std::uint8_t>((x / 4 + z / 4) % 2 ? 200 : 40);
    bytes[i * 4 + 2] = static_cast<std::uint8_t>(z * 5);
    bytes[i * 4 + 3] = 255;
  }
  return bytes;
}

TEST(RenderShaderPixels, MinimapAndExtentFog) {
  Kit kit;
  const auto bytes = map_image();
  const auto map = kit.texture("map", 256, 256, gpu::TextureFormat::Rgba8Unorm, bytes);
  const auto group = gpu::create_bind_group(kit.device(), "minimap", kit.gpu->layouts.group(GroupLayoutId::Map),
                                            {{0, gpu::BufferBinding{kit.gpu->uniforms.minimap_globals}},
                                             {1, map},
                                             {2, kit.gpu->sight_field},
                                             {3, kit.gpu->sight_sampler}});
  const std::string map_file = kit.keep("ruv-map", bytes);
  struct Case {
    const char* name;
    PipelineId id;
    const char* model;
    MapGlobals mg;
  };
  // A quad of 63 x 63 pixels (an odd size: the cross lies on the middle row and column).
  const float half = 63.0f / 64.0f;
  const Case cases[] = {
      {"minimap", PipelineId::Map, "map", {{-1 / 64.0f, 1 / 64.0f, half, half}, {100.3f, 50.7f, 0.6f, 40}, {1, 1, 1, 256}, {}}},
      {"map heading zero", PipelineId::Map, "map", {{-1 / 64.0f, 1 / 64.0f, half, half}, {10.5f, 240.2f, 0, 24}, {0, 1, 1, 256}, {}}},
      {"map extent fog", PipelineId::MapExtentFog, "map_fog",
       {{-1 / 64.0f, 1 / 64.0f, half, half}, {10, 10, 0.3f, 80}, {0, 1, 1, 32}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gpu::write_buffer_value(kit.device(), *kit.gpu->uniforms.minimap_globals, 0, c.mg);
    const auto image = kit.draw(c.id, {group}, nullptr, 6, 0, 1, dark);
    kit.check(c.name, c.model, image,
              Json()
                  .str("map", map_file)
                  .add("rect", list(c.mg.rect))
                  .add("player", list(c.mg.player))
                  .add("mode", list(c.mg.mode)),
              dark);
  }
}

// The greyscale of the map (exact), and the beyond-sight ripple over a map of one colour and a
// field of one density (its colours must lie on the ripple's curve, the waves must move, and
// the dots stay as they are).
TEST(RenderShaderPixels, MapGreyscaleAndBeyondSight) {
  Kit kit;
  const float half = 63.0f / 64.0f;
  const Vec4 rect = {-1 / 64.0f, 1 / 64.0f, half, half};
  {
    SCOPED_TRACE("map greyscale");
    const auto bytes = map_image();
    const auto group = gpu::create_bind_group(
        kit.device(), "map", kit.gpu->layouts.group(GroupLayoutId::Map),
        {{0, gpu::BufferBinding{kit.gpu->uniforms.map_globals}},
         {1, kit.texture("map", 256, 256, gpu::TextureFormat::Rgba8Unorm, bytes)},
         {2, kit.gpu->sight_field},
         {3, kit.gpu->sight_sampler}});
    const MapGlobals mg{rect, {30.5f, 200.2f, 2.1f, 40}, {0, 1, 1, 256}, {0, 0, 0.6f, 0}};
    gpu::write_buffer_value(kit.device(), *kit.gpu->uniforms.map_globals, 0, mg);
    const auto image = kit.draw(PipelineId::Map, {group}, nullptr, 6, 0, 1, dark);
    kit.check("map greyscale", "map", image,
              Json()
                  .str("map", kit.keep("ruv-map", bytes))
                  .add("rect", list(mg.rect))
                  .add("player", list(mg.player))
                  .add("mode", list(mg.mode))
                  .add("fx", list(mg.fx)),
              dark);
  }
  {
    SCOPED_TRACE("map beyond sight");
    std::vector<std::uint8_t> bytes(256 * 256 * 4);
    for (std::size_t i = 0; i < 256 * 256; ++i) {
      const bool dot = (i % 256) % 9 == 4 && (i / 256) % 7 == 3;
      const std::uint8_t texel[4] = {static_cast<std::uint8_t>(dot ? 250 : 40), static_cast<std::uint8_t>(dot ? 170 : 90),
                                     static_cast<std::uint8_t>(dot ? 20 : 230), static_cast<std::uint8_t>(dot ? 0 : 255)};
      std::memcpy(bytes.data() + i * 4, texel, 4);
    }
    // Full trap density and effector density 0.3 everywhere: the tint, far from the map's
    // colour, takes its largest share.
    std::vector<std::uint8_t> field(256 * 256 * 4);
    for (std::size_t i = 0; i < 256 * 256; ++i) {
      const std::uint8_t texel[4] = {255, 0, 77, 255};
      std::memcpy(field.data() + i * 4, texel, 4);
    }
    const auto sight = kit.texture("beyond-sight mist field", 256, 256, gpu::TextureFormat::Rgba8Unorm, field);
    const auto group = gpu::create_bind_group(
        kit.device(), "map", kit.gpu->layouts.group(GroupLayoutId::Map),
        {{0, gpu::BufferBinding{kit.gpu->uniforms.map_globals}},
         {1, kit.texture("map", 256, 256, gpu::TextureFormat::Rgba8Unorm, bytes)},
         {2, sight},
         {3, kit.gpu->sight_sampler}});
    const MapGlobals mg{rect, {120.3f, 80.6f, 0.4f, 48}, {0, 1, 1, 256}, {1, 3.7f, 0, 0}};
    gpu::write_buffer_value(kit.device(), *kit.gpu->uniforms.map_globals, 0, mg);
    const auto image = kit.draw(PipelineId::Map, {group}, nullptr, 6, 0, 1, dark);
    kit.check("map beyond sight", "map_sight", image,
              Json()
                  .str("map", kit.keep("ruv-map", bytes))
                  .add("rect", list(mg.rect))
                  .add("player", list(mg.player))
                  .add("mode", list(mg.mode))
                  .add("fx", list(mg.fx))
                  .add("field", list(std::array<double, 2>{1, 77 / 255.0})),
              dark);
  }
}

TEST(RenderShaderPixels, InterfaceQuads) {
  Kit kit;
  std::vector<std::uint8_t> atlas(8 * 8 * 4);
  for (int i = 0; i < 64; ++i) {
    atlas[i * 4] = static_cast<std::uint8_t>(i * 4);
    atlas[i * 4 + 1] = static_cast<std::uint8_t>(255 - i * 3);
    atlas[i * 4 + 2] = static_cast<std::uint8_t>(i % 8 * 30);
    atlas[i * 4 + 3] = (i % 3 == 0) ? 100 : 230;  // every third texel below half coverage
  }
  gpu::SamplerDesc nearest_desc;
  nearest_desc.label = "ui atlas";
  const auto group = gpu::create_bind_group(
      kit.device(), "ui", kit.gpu->layouts.group(GroupLayoutId::Ui),
      {{0, gpu::BufferBinding{kit.gpu->uniforms.ui_globals}},
       {1, kit.texture("ui atlas", 8, 8, gpu::TextureFormat::Rgba8Unorm, atlas)},
       {2, gpu::create_sampler(kit.device(), nearest_desc)}});
  gpu::write_buffer_value(kit.device(), *kit.gpu->uniforms.ui_globals, 0, UiGlobals{{float(side), float(side), 0, 0}});
  const std::vector<UiQuad> quads = {
      {{2.5f, 3.5f, 20, 10}, {0, 0, 0, 0}, {0.2f, 0.6f, 0.9f, 1}},        // solid; corners 2, 4, 22, 14
      {{10, 20, 16, 16}, {0, 0, 4, 4}, {1, 1, 1, 1}},                     // textured
      {{12, 24, 16, 16}, {4, 0, -4, 4}, {0, 0, 0, 0.5f}},                 // darkening mask
      {{40.5f, 5.5f, 3, 3}, {0, 0, 0, 0}, {1, 0.5f, 0, 1}},              // corners 40, 6, 44, 8
      {{47.5f, 44.5f, 9, 7}, {2, 4, 4, 4}, {0.5f, 1, 1, 0.8f}},           // corners 48, 44, 56, 52
  };
  const auto image = kit.draw(PipelineId::Ui, {group}, kit.vertex_buffer(quads), 6, 0,
                              static_cast<std::uint32_t>(quads.size()), dark);
  std::string list_text = "[";
  for (const auto& q : quads) {
    list_text += (list_text.size() > 1 ? ", " : "") +
                 Json().add("rect", list(q.rect)).add("uv", list(q.uv)).add("tint", list(q.tint)).text();
  }
  kit.check("ui", "ui", image,
            Json().str("atlas", kit.keep("ruv-atlas", atlas)).add("atlas_size", "[8, 8]").add("quads", list_text + "]"),
            dark);
}

TEST(RenderShaderPixels, MarkerComposite) {
  Kit kit;
  std::vector<std::uint8_t> layer(side * side * 4, 0);
  for (std::size_t i = 0; i < side * side; ++i) {
    const auto a = static_cast<std::uint8_t>(i % 7 == 0 ? 0 : (i * 37) % 256);
    layer[i * 4 + 3] = a;
    for (int k = 0; k < 3; ++k) layer[i * 4 + k] = static_cast<std::uint8_t>(a * ((i + 3 * k) % 5) / 4);
  }
  const auto group = gpu::create_bind_group(
      kit.device(), "marker composite", kit.gpu->layouts.group(GroupLayoutId::MarkerComposite),
      {{0, gpu::BufferBinding{kit.gpu->uniforms.marker_globals}},
       {1, kit.texture("marker layer", side, side, gpu::TextureFormat::Rgba8Unorm, layer)}});
  const std::string layer_file = kit.keep("ruv-layer", layer);
  struct Case {
    const char* name;
    LayerGlobals lg;
  };
  const Case cases[] = {
      {"marker composite", {{8, 8, 40, 40}, {float(side), float(side), 0, 0}, {0.5f, 0.8f, 0, 0}}},
      {"marker composite greyscale", {{4.25f, 10, 50, 37}, {float(side), float(side), 0, 0}, {0.9f, 0.6f, 0.7f, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gpu::write_buffer_value(kit.device(), *kit.gpu->uniforms.marker_globals, 0, c.lg);
    const auto image = kit.draw(PipelineId::MarkerComposite, {group}, nullptr, 6, 0, 1, dark);
    kit.check(c.name, "marker", image,
              Json().str("layer", layer_file).add("rect", list(c.lg.rect)).add("fx", list(c.lg.fx)), dark);
  }
}

}  // namespace

}  // namespace shader_pixels_test
