// The embedded GLSL sources against the renderer's side of the shader interface: every module
// compiles, and the driver's view of its uniform blocks, textures and vertex attributes is the
// one the C++ records and layouts describe.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstddef>
#include <map>
#include <string>

#include "render/shader_interface.hpp"
#include "render/shader_sources.hpp"
#include "render_test_util.hpp"

namespace shader_interface_test {

namespace {

using namespace ruv::render;

// A uniform member as GLSL names it, with its byte offset in the C++ structure.
struct Member {
  const char* name;
  std::size_t offset;
};

// The members of each uniform structure, by GLSL block name.
const std::map<std::string, std::vector<Member>>& uniform_members() {
  // Offsets come from offsetof, so moving a field in C++ moves the expected value with it. An
  // array is listed by its first element, "lights[0]", because that is the name GL reports. A new
  // member must be added here, and for Globals the member counts in check_program change too.
  static const std::map<std::string, std::vector<Member>> members = {
      {"Globals",
       {{"view_proj", offsetof(Globals, view_proj)},
        {"camera", offsetof(Globals, camera)},
        {"fog_color", offsetof(Globals, fog_color)},
        {"atlas", offsetof(Globals, atlas)},
        {"cam_right", offsetof(Globals, cam_right)},
        {"cam_up", offsetof(Globals, cam_up)},
        {"bb_right", offsetof(Globals, bb_right)},
        {"bb_up", offsetof(Globals, bb_up)},
        {"viewport", offsetof(Globals, viewport)},
        {"lights[0]", offsetof(Globals, lights)},
        {"grade", offsetof(Globals, grade)}}},
      {"MapGlobals",
       {{"rect", offsetof(MapGlobals, rect)},
        {"player", offsetof(MapGlobals, player)},
        {"mode", offsetof(MapGlobals, mode)},
        {"fx", offsetof(MapGlobals, fx)}}},
      {"UiGlobals", {{"screen", offsetof(UiGlobals, screen)}}},
      {"LayerGlobals",
       {{"rect", offsetof(LayerGlobals, rect)},
        {"screen", offsetof(LayerGlobals, screen)},
        {"fx", offsetof(LayerGlobals, fx)}}},
  };
  return members;
}

// Any name other than the first three is taken for LayerGlobals. A block unknown to this file
// still fails, since the lookup in uniform_members throws for it.
std::size_t uniform_size(const std::string& block) {
  if (block == "Globals") return sizeof(Globals);
  if (block == "MapGlobals") return sizeof(MapGlobals);
  if (block == "UiGlobals") return sizeof(UiGlobals);
  return sizeof(LayerGlobals);
}

// An unsigned texture is always expected as a plain 2D sampler; the view dimension matters only
// for the other sample types.
GLenum sampler_type(const gpu::BindGroupLayoutEntry& entry) {
  if (entry.sample_type == gpu::SampleType::Uint) return GL_UNSIGNED_INT_SAMPLER_2D;
  return entry.view_dimension == gpu::TextureDimension::D2Array ? GL_SAMPLER_2D_ARRAY : GL_SAMPLER_2D;
}

// The switch has no default, so a compiler can warn when a format is added without a case. GL_NONE
// is not the type of a real attribute, so a value that falls through fails the comparison in
// check_program.
GLenum attribute_type(gpu::VertexFormat format) {
  switch (format) {
    case gpu::VertexFormat::Float32:
      return GL_FLOAT;
    case gpu::VertexFormat::Float32x2:
      return GL_FLOAT_VEC2;
    case gpu::VertexFormat::Float32x3:
      return GL_FLOAT_VEC3;
    case gpu::VertexFormat::Float32x4:
      return GL_FLOAT_VEC4;
    case gpu::VertexFormat::Uint32:
      return GL_UNSIGNED_INT;
    case gpu::VertexFormat::Uint32x2:
      return GL_UNSIGNED_INT_VEC2;
    case gpu::VertexFormat::Uint32x4:
      return GL_UNSIGNED_INT_VEC4;
  }
  return GL_NONE;
}

// Bindings of a layout that an entry point does not read: the billboard reads only the sky of
// its "reflection" group, and the map's extent fog no texture.
bool left_unread(const ShaderModuleInfo& module, std::string_view entry, const std::string& name) {
  // The GLSL linker removes uniforms that are not used, and their location is then -1. These
  // bindings exist in the layout all the same, so check_program must pass over them or report a
  // fault where there is none.
  return (module.label == "billboard" && name == "t_mirror") || (module.label == "map" && entry == "fs_fog");
}

// Checks one linked program of a module against the module's layouts.
void check_program(GLuint program, const ShaderModuleInfo& module, std::string_view entry_point,
                   const std::string& where) {
  // The walk goes from the C++ layouts to the program, so each binding a layout promises is looked
  // up by name in what the driver linked. Kinds other than uniform buffers and textures pass
  // without a check. An ASSERT in here leaves only this function, and the caller goes on with the
  // next entry point.
  for (const GroupLayoutId group : pipeline_layout_groups(module.layout)) {
    for (const auto& entry : group_layout_desc(group).entries) {
      if (entry.kind == gpu::BindingKind::UniformBuffer) {
        const GLuint block = glGetUniformBlockIndex(program, entry.name.c_str());
        ASSERT_NE(block, GL_INVALID_INDEX) << where << " declares no block " << entry.name;
        GLint size = 0;
        // The size as the driver laid the block out, not as C++ sees it; comparing the two is what
        // catches a difference in padding.
        glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        // The shorter Globals of some modules must be a prefix of the whole structure.
        EXPECT_LE(static_cast<std::size_t>(size), uniform_size(entry.name)) << where;
        std::size_t declared = 0;
        for (const Member& member : uniform_members().at(entry.name)) {
          // Members of a block that has an instance name are addressed through the block's name,
          // for example "Globals.camera".
          const std::string name = entry.name + "." + member.name;
          const char* names[] = {name.c_str()};
          GLuint index = GL_INVALID_INDEX;
          glGetUniformIndices(program, 1, names, &index);
          // A member may be absent only if it starts at or after the end of the declared block.
          // One that is missing from the middle would shift those behind it, so it fails.
          if (index == GL_INVALID_INDEX) {
            EXPECT_GE(member.offset, static_cast<std::size_t>(size)) << where << " lacks " << name;
            continue;
          }
          GLint offset = -1;
          glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
          EXPECT_EQ(static_cast<std::size_t>(offset), member.offset) << where << " " << name;
          // Counts the members found, so that the total below also shows that a short block ends
          // where it should.
          ++declared;
        }
        if (entry.name == "Globals") {
          // Fill, sky and bolt stop after cam_up, six members and 144 bytes. Fire and bar go on to
          // bb_up, two more vectors of 16 bytes, which makes 176. The others declare all eleven
          // members, 464 bytes. A module whose shader starts to read a later member has to move to
          // another group here.
          const bool short_globals = module.label == "fill" || module.label == "sky" || module.label == "bolt";
          const bool eight = module.label == "fire" || module.label == "bar";
          const std::size_t want = short_globals ? globals_six_members_size
                                   : eight       ? globals_eight_members_size
                                                 : sizeof(Globals);
          EXPECT_EQ(static_cast<std::size_t>(size), want) << where;
          EXPECT_EQ(declared, short_globals ? 6u : eight ? 8u : 11u) << where;
        } else {
          // Only Globals may be shortened; every other block must have exactly the size of its C++
          // structure.
          EXPECT_EQ(static_cast<std::size_t>(size), uniform_size(entry.name)) << where;
        }
      } else if (entry.kind == gpu::BindingKind::Texture) {
        if (left_unread(module, entry_point, entry.name)) continue;
        const GLint location = glGetUniformLocation(program, entry.name.c_str());
        ASSERT_NE(location, -1) << where << " declares no texture " << entry.name;
        GLint count = 0;
        // The location says only that the name exists. The type comes from glGetActiveUniform,
        // which takes an index, so the active uniforms are searched for the name.
        glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
        bool found = false;
        for (GLint i = 0; i < count; ++i) {
          // GL cuts a longer name to fit, with its terminator, in 64 bytes. Such a name would not
          // match and would show up as not found.
          char name[64];
          GLint length = 0, array = 0;
          GLenum type = GL_NONE;
          glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, nullptr, &array, &type, name);
          (void)length;
          if (entry.name == name) {
            found = true;
            EXPECT_EQ(type, sampler_type(entry)) << where << " " << entry.name;
          }
        }
        EXPECT_TRUE(found) << where << " " << entry.name;
      }
    }
  }
  // Modules that take no vertex buffer have no attributes to compare and skip this part.
  if (module.buffer) {
    for (const auto& attribute : module.buffer->attributes) {
      // An attribute the shader does not use has location -1, so this also fails for a layout
      // entry that nothing reads.
      EXPECT_EQ(glGetAttribLocation(program, attribute.name.c_str()), static_cast<GLint>(attribute.location))
          << where << " attribute " << attribute.name;
    }
    // The other direction: with every layout attribute found above, an equal count shows that the
    // shader has no input the buffer does not feed. Built-ins are left out because GL may list
    // them among the active attributes.
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
    std::size_t inputs = 0;
    for (GLint i = 0; i < count; ++i) {
      char name[64];
      GLint size = 0;
      GLenum type = GL_NONE;
      glGetActiveAttrib(program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
      if (std::string_view(name).starts_with("gl_")) continue;  // gl_VertexID and kin
      ++inputs;
      for (const auto& attribute : module.buffer->attributes) {
        if (attribute.name == name) {
          EXPECT_EQ(type, attribute_type(attribute.format)) << where << " " << name;
        }
      }
    }
    EXPECT_EQ(inputs, module.buffer->attributes.size()) << where;
  }
}

TEST(RenderGpuShaders, EveryModuleCompilesToItsInterface) {
  // Both kinds of device are tried, with clip control and without, so a module that compiles for
  // only one of them is caught on any machine.
  for (const bool clip_control : {true, false}) {
    const gpu::Device device = test::offscreen_device(clip_control);
    for (const ShaderModuleInfo& info : shader_modules()) {
      const std::string_view source = shader_source(info.source);
      ASSERT_FALSE(source.empty()) << info.source;
      const auto module = gpu::create_shader_module(device, std::string(info.label), std::string(source));
      // Every fragment entry is linked with the same vertex entry and checked by itself, because
      // each program keeps only the uniforms that its own entry uses. The label in the messages
      // reads like "map/fs_fog (no clip control)".
      for (const std::string_view entry : info.fragment_entries) {
        const std::string where = std::string(info.label) + "/" + std::string(entry) +
                                  (clip_control ? "" : " (no clip control)");
        auto program = gpu::compile_program(device, *module, "vs_main", entry);
        ASSERT_TRUE(program.ok()) << program.error().message;
        check_program(program.value()->gl_name, info, entry, where);
      }
    }
  }
}

// The size check and the name check work together: each source must be expected, and as many must
// exist as are expected. The module list counts a source once per module, so two modules that
// share one source would fail the size check.
TEST(RenderGpuShaders, EverySourceIsAModuleOrThePrelude) {
  std::vector<std::string_view> names;
  for (const auto& info : shader_modules()) names.push_back(info.source);
  names.push_back("prelude");
  EXPECT_EQ(shader_sources().size(), names.size());
  for (const auto& source : shader_sources()) {
    EXPECT_NE(std::find(names.begin(), names.end(), source.name), names.end()) << source.name;
  }
}

TEST(RenderGpuShaders, PipelinesBuildOnTheLayouts) {
  const gpu::Device device = test::offscreen_device();
  const ShaderLayouts layouts = create_shader_layouts(device);
  for (std::size_t i = 0; i < pipeline_layout_count; ++i) {
    const auto& layout = *layouts.pipelines[i];
    EXPECT_EQ(layout.label, pipeline_layout_label(static_cast<PipelineLayoutId>(i)));
    const auto groups = pipeline_layout_groups(static_cast<PipelineLayoutId>(i));
    ASSERT_EQ(layout.groups.size(), groups.size());
    // Compares the handles and not the contents: a pipeline layout must hold the very group
    // layouts that layouts.group returns, the ones bind groups are made with.
    for (std::size_t g = 0; g < groups.size(); ++g) EXPECT_EQ(layout.groups[g], layouts.group(groups[g]));
  }
  // Both pipelines have the reflection group in slot 1, which the drawing code relies on when it
  // binds by number.
  EXPECT_EQ(layouts.pipeline(PipelineLayoutId::Terrain)->groups[1]->label, "reflection");
  EXPECT_EQ(layouts.pipeline(PipelineLayoutId::Billboard)->groups[1]->label, "reflection");
  for (const ShaderModuleInfo& info : shader_modules()) {
    gpu::RenderPipelineDesc desc;
    desc.label = std::string(info.label);
    desc.layout = layouts.pipeline(info.layout);
    desc.module = gpu::create_shader_module(device, desc.label, std::string(shader_source(info.source)));
    // One entry per module is enough here, as the compile test above already links them all.
    desc.fragment_entry = std::string(info.fragment_entries.front());
    if (info.buffer) desc.buffers = {*info.buffer};
    EXPECT_NE(gpu::create_render_pipeline(device, desc), nullptr) << info.label;
  }
}

TEST(RenderGpuShaders, InstanceLayoutsMatchTheTable) {
  struct Case {
    gpu::VertexBufferLayout layout;
    std::uint32_t stride;
    std::vector<std::uint32_t> offsets;
  };
  // Each list gives the offsets in order of location. The difference between neighbours is the
  // size of the attribute, and the stride leaves room for the last one: the terrain has 12 bytes
  // and then 16 - 12 = 4, and the billboard ends with 68 - 60 = 8.
  const Case cases[] = {
      {terrain_vertex_layout(), 16, {0, 12}},
      {billboard_instance_layout(), 68, {0, 12, 20, 28, 36, 44, 48, 52, 56, 60}},
      {fire_instance_layout(), 32, {0, 12, 20, 24, 28}},
      {bolt_instance_layout(), 40, {0, 12, 24, 28, 32, 36}},
      {bar_instance_layout(), 24, {0, 12, 20}},
      {ui_instance_layout(), 48, {0, 16, 32}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.layout.stride, c.stride);
    ASSERT_EQ(c.layout.attributes.size(), c.offsets.size());
    for (std::size_t i = 0; i < c.offsets.size(); ++i) {
      // Locations are numbered without gaps in the order of the list, so inserting an attribute
      // renumbers all that follow it.
      EXPECT_EQ(c.layout.attributes[i].location, i);
      EXPECT_EQ(c.layout.attributes[i].offset, c.offsets[i]) << c.layout.attributes[i].name;
    }
  }
  EXPECT_EQ(terrain_vertex_layout().step, gpu::StepMode::Vertex);
  EXPECT_EQ(ui_instance_layout().step, gpu::StepMode::Instance);
}

// The fill shader declares six members of Globals; bound to a whole 464-byte buffer it reads
// them in place.
TEST(RenderGpuShaders, FillReadsTheFogColourOfAWholeGlobals) {
  const gpu::Device device = test::offscreen_device();
  const ShaderLayouts layouts = create_shader_layouts(device);
  gpu::RenderPipelineDesc desc;
  desc.label = "fill";
  desc.layout = layouts.pipeline(PipelineLayoutId::Fill);
  desc.module = gpu::create_shader_module(device, "fill", std::string(shader_source("fill")));
  desc.color_format = gpu::TextureFormat::Rgba8Unorm;
  const auto pipeline = gpu::create_render_pipeline(device, desc);

  Globals globals{};
  globals.fog_color = {0.2f, 0.4f, 0.6f, 1.0f};
  // The last light lies far behind the six members the fill shader declares. Its value of 9 would
  // saturate the colour if the shader read from the wrong place.
  globals.lights[15] = {9, 9, 9, 9};
  const auto buffer = gpu::create_buffer(device, {"globals", sizeof(Globals), gpu::buffer_usage::uniform});
  gpu::write_buffer_value(device, *buffer, 0, globals);
  const auto group =
      gpu::create_bind_group(device, "fill", layouts.group(GroupLayoutId::Fill), {{0, gpu::BufferBinding{buffer}}});

  gpu::TextureDesc target_desc{"target", 4, 4};
  // Reading the target back needs the copy_src usage as well as the attachment usage.
  target_desc.usage = gpu::texture_usage::render_attachment | gpu::texture_usage::copy_src;
  const auto target = gpu::create_texture(device, target_desc);
  auto pass = gpu::begin_render_pass(device, {"fill", gpu::ColorAttachment{target, nullptr, gpu::Color{}}, {}});
  gpu::set_pipeline(pass, pipeline);
  gpu::set_bind_group(pass, 0, group);
  // Three vertices without a vertex buffer, so the shader makes its own triangle. All 16 pixels
  // are checked below, so it has to cover the whole target.
  gpu::draw(pass, 0, 3, 0, 1);
  gpu::end_render_pass(pass);
  const auto pixels = gpu::read_texture(device, *target, 256);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      // A row has only 16 bytes of texels but is read with a pitch of 256, so rows start at y *
      // 256.
      const std::uint8_t* p = pixels.data() + y * 256 + x * 4;
      // The target is plain Unorm, so the colour is stored without sRGB encoding: 0.2 * 255 = 51,
      // 0.4 * 255 = 102 and 0.6 * 255 = 153.
      EXPECT_EQ(p[0], 51);
      EXPECT_EQ(p[1], 102);
      EXPECT_EQ(p[2], 153);
      EXPECT_EQ(p[3], 255);
    }
  }
}

using RenderGpuShadersDeathTest = ::testing::Test;

// The buffer has 128 bytes where the fill shader's block needs 144. Creating the buffer, the bind
// group and the pass all succeed; the sizes are compared only when the draw brings pipeline and
// buffer together, so the abort comes from the last line.
void draw_fill_with_a_short_globals() {
  const gpu::Device device = test::offscreen_device();
  const ShaderLayouts layouts = create_shader_layouts(device);
  gpu::RenderPipelineDesc desc;
  desc.label = "fill";
  desc.layout = layouts.pipeline(PipelineLayoutId::Fill);
  desc.module = gpu::create_shader_module(device, "fill", std::string(shader_source("fill")));
  desc.color_format = gpu::TextureFormat::Rgba8Unorm;
  const auto pipeline = gpu::create_render_pipeline(device, desc);
  const auto buffer = gpu::create_buffer(device, {"short", 128, gpu::buffer_usage::uniform});
  const auto group =
      gpu::create_bind_group(device, "fill", layouts.group(GroupLayoutId::Fill), {{0, gpu::BufferBinding{buffer}}});
  gpu::TextureDesc target_desc{"target", 4, 4};
  target_desc.usage = gpu::texture_usage::render_attachment;
  const auto target = gpu::create_texture(device, target_desc);
  auto pass = gpu::begin_render_pass(device, {"fill", gpu::ColorAttachment{target, nullptr, gpu::Color{}}, {}});
  gpu::set_pipeline(pass, pipeline);
  gpu::set_bind_group(pass, 0, group);
  gpu::draw(pass, 0, 3, 0, 1);
}

// A uniform buffer shorter than the block a shader reads is refused at the draw (the child
// process makes its own device).
TEST(RenderGpuShadersDeathTest, ShortUniformBufferAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The text is matched as a regular expression against the child's error output. It contains the
  // labels "short" and "fill", so renaming either object above breaks the match.
  EXPECT_DEATH(draw_fill_with_a_short_globals(), "\"short\" holds 128 bytes, pipeline \"fill\" reads 144");
}

}  // namespace

}  // namespace shader_interface_test
