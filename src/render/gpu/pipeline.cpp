// Bind group layouts, bind groups, pipeline layouts, shader programs and render pipelines.
#include <algorithm>
#include <set>
#include <string>

#include "render/gpu/context.hpp"
#include "render/shader_sources.hpp"

namespace ruv::render::gpu {

namespace {

std::string label_quoted(const std::string& label) { return "\"" + label + "\""; }

// Binding numbers need not be consecutive or sorted, hence the search by number and not by index.
// Returns null when the layout lacks the binding.
const BindGroupLayoutEntry* entry_with_binding(const BindGroupLayout& layout, std::uint32_t binding) {
  for (const auto& entry : layout.entries) {
    if (entry.binding == binding) return &entry;
  }
  return nullptr;
}

// Returns the shader, which the caller must delete, or 0 with the driver's message in log. A
// failed shader is already deleted here.
GLuint compile_stage(GLenum stage, const std::string& source, std::string& log) {
  const GLuint shader = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The length GL reports includes the closing null and is 0 when there is no message, so at
    // least one byte is kept. Assigning through c_str then drops the null and whatever follows it.
    std::string text_log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, text_log.data());
    log = text_log.c_str();
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

GLenum gl_blend(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::Zero:
      return GL_ZERO;
    case BlendFactor::One:
      return GL_ONE;
    case BlendFactor::SrcAlpha:
      return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha:
      return GL_ONE_MINUS_SRC_ALPHA;
  }
  return GL_ONE;
}

}  // namespace

// Besides the size check in create_render_pipeline, the draw code divides this by 4 to get the
// component count, so a new format with components of another width needs a change there as well.
std::uint32_t vertex_format_bytes(VertexFormat format) {
  switch (format) {
    case VertexFormat::Float32:
    case VertexFormat::Uint32:
      return 4;
    case VertexFormat::Float32x2:
    case VertexFormat::Uint32x2:
      return 8;
    case VertexFormat::Float32x3:
      return 12;
    case VertexFormat::Float32x4:
    case VertexFormat::Uint32x4:
      return 16;
  }
  return 4;
}

// Rejects layouts that could not be bound later: duplicate binding numbers, missing names and
// unusable texture and sampler pairs. The pairs are checked in a second loop, so a texture may
// name a sampler that is listed after it.
BindGroupLayoutRef create_bind_group_layout(const Device& device, BindGroupLayout layout) {
  (void)device;
  std::set<std::uint32_t> bindings;
  for (const auto& entry : layout.entries) {
    if (!bindings.insert(entry.binding).second) {
      fail("layout " + label_quoted(layout.label) + " has binding " + std::to_string(entry.binding) + " twice");
    }
    // The name is how create_render_pipeline finds the uniform in the GLSL program. Samplers are
    // reached through their texture and need none.
    if (entry.kind != BindingKind::Sampler && entry.name.empty()) {
      fail("layout " + label_quoted(layout.label) + " binding " + std::to_string(entry.binding) + " has no name");
    }
  }
  for (const auto& entry : layout.entries) {
    if (entry.kind != BindingKind::Texture || !entry.sampler_binding) continue;
    const BindGroupLayoutEntry* sampler = entry_with_binding(layout, *entry.sampler_binding);
    // Uint textures cannot be paired with a sampler at all. Float textures take either kind, and
    // other sample types need a NonFiltering sampler.
    const bool fits = sampler != nullptr && sampler->kind == BindingKind::Sampler &&
                      entry.sample_type != SampleType::Uint &&
                      (entry.sample_type == SampleType::Float || sampler->sampler_kind == SamplerKind::NonFiltering);
    if (!fits) {
      fail("layout " + label_quoted(layout.label) + " pairs " + entry.name + " with binding " +
           std::to_string(*entry.sampler_binding) + ", which cannot sample it");
    }
  }
  return std::make_shared<const BindGroupLayout>(std::move(layout));
}

// WebGPU numbers bindings per group, GL has one flat range for uniform blocks and another for
// texture units. Slots are therefore counted across all groups. With group 0 holding uniform,
// texture, sampler and group 1 holding uniform, texture, the slots are {0, 0, -1} and {1, 1}.
PipelineLayoutRef create_pipeline_layout(const Device& device, std::string label,
                                         std::vector<BindGroupLayoutRef> groups) {
  (void)device;
  RUV_ASSERT(groups.size() <= 4);
  PipelineLayout layout;
  layout.label = std::move(label);
  std::int32_t next_uniform = 0;
  std::int32_t next_unit = 0;
  for (const auto& group : groups) {
    RUV_ASSERT(group != nullptr);
    std::vector<std::int32_t> slots;
    for (const auto& entry : group->entries) {
      switch (entry.kind) {
        case BindingKind::UniformBuffer:
          slots.push_back(next_uniform++);
          break;
        case BindingKind::Texture:
          slots.push_back(next_unit++);
          break;
        case BindingKind::Sampler:
          // A sampler shares the unit of the texture that names it. The -1 only keeps slots and
          // entries at equal index.
          slots.push_back(-1);
          break;
      }
    }
    layout.slots.push_back(std::move(slots));
  }
  layout.groups = std::move(groups);
  return std::make_shared<const PipelineLayout>(std::move(layout));
}

// Checks the given entries against the layout and stores the resources in layout order, whatever
// order the caller used. The draw code relies on this when it reads entry i and resource i
// together.
BindGroupRef create_bind_group(const Device& device, std::string label, BindGroupLayoutRef layout,
                               std::vector<BindGroupEntry> entries) {
  (void)device;
  RUV_ASSERT(layout != nullptr);
  const std::string where = "bind group " + label_quoted(label) + " on layout " + label_quoted(layout->label);
  auto group = std::make_shared<BindGroup>();
  group->label = std::move(label);
  for (const auto& want : layout->entries) {
    const std::string at = where + " binding " + std::to_string(want.binding);
    // Counting catches both a missing entry (0) and a repeated one (2 or more), so the search
    // below is sure to find its match.
    const auto count = std::count_if(entries.begin(), entries.end(),
                                     [&](const BindGroupEntry& e) { return e.binding == want.binding; });
    if (count != 1) fail(at + ": wanted once, given " + std::to_string(count) + " times");
    const auto& given =
        std::find_if(entries.begin(), entries.end(), [&](const BindGroupEntry& e) { return e.binding == want.binding; })
            ->resource;
    switch (want.kind) {
      case BindingKind::UniformBuffer: {
        const auto* buffer = std::get_if<BufferBinding>(&given);
        if (buffer == nullptr || !buffer->buffer) fail(at + ": not a buffer");
        if ((buffer->buffer->desc.usage & buffer_usage::uniform) == 0) fail(at + ": buffer is not for uniforms");
        // Offsets must be multiples of 256: 512 is accepted and 300 is not. An offset equal to the
        // buffer size passes here, but leaves 0 bytes for the size check at the draw.
        if (buffer->offset > buffer->buffer->desc.size || buffer->offset % 256 != 0) fail(at + ": bad offset");
        break;
      }
      case BindingKind::Texture: {
        const auto* texture = std::get_if<TextureRef>(&given);
        if (texture == nullptr || !*texture) fail(at + ": not a texture");
        const TextureDesc& desc = (*texture)->desc;
        if ((desc.usage & texture_usage::texture_binding) == 0) fail(at + ": texture is not for binding");
        if ((*texture)->samples != 1) fail(at + ": texture is multisampled");
        if (desc.dimension != want.view_dimension) fail(at + ": texture has another dimension");
        const bool integer = is_integer(desc.format);
        // Integer textures fit only Uint entries. Every other sample type refuses integer and
        // depth formats.
        const bool fits = want.sample_type == SampleType::Uint ? integer
                                                                : !integer && !is_depth(desc.format);
        if (!fits) fail(at + ": texture of format " + std::string(to_string(desc.format)) + " does not fit");
        break;
      }
      case BindingKind::Sampler: {
        const auto* sampler = std::get_if<SamplerRef>(&given);
        if (sampler == nullptr || !*sampler) fail(at + ": not a sampler");
        const SamplerDesc& desc = (*sampler)->desc;
        const bool filters = desc.mag_filter == FilterMode::Linear || desc.min_filter == FilterMode::Linear ||
                             desc.mipmap_filter == FilterMode::Linear;
        // A single Linear filter, be it mag, min or mipmap, makes the sampler a filtering one.
        if (want.sampler_kind == SamplerKind::NonFiltering && filters) fail(at + ": sampler filters");
        break;
      }
    }
    group->resources.push_back(given);
  }
  // The loop above starts from the layout and does not see surplus entries, so these are looked
  // for separately.
  for (const auto& entry : entries) {
    if (entry_with_binding(*layout, entry.binding) == nullptr) {
      fail(where + ": binding " + std::to_string(entry.binding) + " is not in the layout");
    }
  }
  group->layout = std::move(layout);
  return group;
}

// Nothing is compiled here, so errors in the source show up only in compile_program, where the
// entry points and constants are known.
ShaderModuleRef create_shader_module(const Device& device, std::string label, std::string source) {
  (void)device;
  return std::make_shared<const ShaderModule>(ShaderModule{std::move(label), std::move(source)});
}

// Builds the text of one stage from a source that holds both. GLSL demands the version line before
// everything else but comments and white space, so the source must begin with it and the defines
// go right after. The entry "vs_main" yields "#define RUV_ENTRY_vs_main 1", which lets the source
// select its code by preprocessor.
std::string compose_glsl(std::string_view source, bool vertex_stage, std::string_view entry, bool clip_control,
                         const PipelineConstants& constants) {
  const std::size_t end_of_version = source.find('\n');
  RUV_ASSERT(end_of_version != std::string_view::npos);
  std::string text;
  text.append(source.substr(0, end_of_version + 1));
  text.append(vertex_stage ? "#define RUV_VERTEX 1\n" : "#define RUV_FRAGMENT 1\n");
  text.append("#define RUV_ENTRY_").append(entry).append(" 1\n");
  text.append("#define RUV_CLIP_CONTROL ").append(clip_control ? "1\n" : "0\n");
  for (const auto& [name, value] : constants) text.append("#define ").append(name + " " + std::to_string(value) + "\n");
  // The prelude follows the defines so that it can depend on them too.
  text.append(shader_source("prelude"));
  // Resets the line count after the inserted text, so that the driver's messages give the line
  // numbers of the module source, whose second line comes next.
  text.append("#line 2\n");
  text.append(source.substr(end_of_version + 1));
  return text;
}

Program::~Program() {
  // The program may be released while another context is current, so its own is made current
  // first. Holding the context reference keeps that context alive until then.
  if (!context || gl_name == 0) return;
  make_current(*context);
  glDeleteProgram(gl_name);
}

// Compiles both stages and links them. Errors come back as a result and do not end in fail, so the
// caller decides how to treat a broken shader.
Result<ProgramRef> compile_program(const Device& device, const ShaderModule& module, std::string_view vertex_entry,
                                   std::string_view fragment_entry, const PipelineConstants& constants) {
  make_current(*device.context);
  const std::string name =
      module.label + " (" + std::string(vertex_entry) + ", " + std::string(fragment_entry) + ")";
  std::string log;
  const GLuint vertex = compile_stage(
      GL_VERTEX_SHADER, compose_glsl(module.source, true, vertex_entry, device.clip_control, constants), log);
  if (vertex == 0) return make_error(name + ": vertex stage: " + log);
  const GLuint fragment = compile_stage(
      GL_FRAGMENT_SHADER, compose_glsl(module.source, false, fragment_entry, device.clip_control, constants), log);
  if (fragment == 0) {
    glDeleteShader(vertex);
    return make_error(name + ": fragment stage: " + log);
  }
  // From here on the Program object owns the GL name, so the early return after a failed link
  // deletes it too.
  auto program = std::make_shared<Program>();
  program->context = device.context;
  program->gl_name = glCreateProgram();
  glAttachShader(program->gl_name, vertex);
  glAttachShader(program->gl_name, fragment);
  glLinkProgram(program->gl_name);
  // A linked program no longer needs its shaders. Deleting them while attached would only mark
  // them for deletion, so they are detached first.
  glDetachShader(program->gl_name, vertex);
  glDetachShader(program->gl_name, fragment);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = GL_FALSE;
  glGetProgramiv(program->gl_name, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    GLint length = 0;
    glGetProgramiv(program->gl_name, GL_INFO_LOG_LENGTH, &length);
    std::string text(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program->gl_name, length, nullptr, text.data());
    return make_error(name + ": link: " + text.c_str());
  }
  check_gl("program");
  return program;
}

RenderPipeline::~RenderPipeline() {
  if (!context || gl_vertex_array == 0) return;
  make_current(*context);
  glDeleteVertexArrays(1, &gl_vertex_array);
}

// Compiles the program, settles the sample count, assigns the binding slots and prepares the
// vertex array. Unlike compile_program it treats a shader error as fatal.
RenderPipelineRef create_render_pipeline(const Device& device, RenderPipelineDesc desc) {
  RUV_ASSERT(desc.layout != nullptr && desc.module != nullptr);
  RUV_ASSERT(!is_depth(desc.color_format));
  RUV_ASSERT(!desc.depth || is_depth(desc.depth->format));
  Context& context = *device.context;
  auto compiled = compile_program(device, *desc.module, desc.vertex_entry, desc.fragment_entry, desc.constants);
  if (!compiled) fail("pipeline " + label_quoted(desc.label) + ": " + compiled.error().message);
  auto pipeline = std::make_shared<RenderPipeline>();
  pipeline->context = device.context;
  pipeline->program = std::move(compiled.value());
  // The pipeline takes the smaller of the counts found for the colour and the depth format. If
  // colour gives 4 and depth gives 2, samples is 2, and set_pipeline accepts only passes with 2.
  pipeline->samples = supported_samples(context, desc.color_format, desc.sample_count);
  if (desc.depth) {
    pipeline->samples = std::min(pipeline->samples, supported_samples(context, desc.depth->format, desc.sample_count));
  }

  // Bindings: each uniform block and sampler uniform goes to the slot that the pipeline
  // layout gives its entry. Entries that a shader does not declare are skipped.
  const GLuint program = pipeline->program->gl_name;
  // glUniform1i writes to the current program, so it must be in use while the texture units are
  // assigned.
  glUseProgram(program);
  const PipelineLayout& layout = *desc.layout;
  for (std::size_t group = 0; group < layout.groups.size(); ++group) {
    const auto& entries = layout.groups[group]->entries;
    // Sizes start at 0 and stay so for textures, samplers and undeclared blocks, which means that
    // the draw asks for no minimum size there.
    pipeline->uniform_sizes.emplace_back(entries.size(), 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& entry = entries[i];
      const std::int32_t slot = layout.slots[group][i];
      if (entry.kind == BindingKind::UniformBuffer) {
        const GLuint block = glGetUniformBlockIndex(program, entry.name.c_str());
        if (block == GL_INVALID_INDEX) continue;
        glUniformBlockBinding(program, block, static_cast<GLuint>(slot));
        GLint size = 0;
        glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        pipeline->uniform_sizes[group][i] = static_cast<std::uint32_t>(std::max(size, 0));
      } else if (entry.kind == BindingKind::Texture) {
        const GLint location = glGetUniformLocation(program, entry.name.c_str());
        if (location != -1) glUniform1i(location, slot);
      }
    }
  }
  // Gives -1 when the shader does not use this uniform, and draws then skip setting it.
  pipeline->gl_first_instance = glGetUniformLocation(program, "ruv_first_instance");
  glUseProgram(0);

  // Vertex layout: the attributes are switched on and stepped here; their buffers are
  // pointed at per draw, where instance ranges move the instance attributes.
  std::set<std::uint32_t> locations;
  glGenVertexArrays(1, &pipeline->gl_vertex_array);
  glBindVertexArray(pipeline->gl_vertex_array);
  for (const auto& buffer : desc.buffers) {
    for (const auto& attribute : buffer.attributes) {
      // A location may be used once across all buffers and must be below 16, and the attribute has
      // to end within the stride. With stride 20, a Float32x3 at offset 8 ends at 20 and fits,
      // while one at offset 12 ends at 24 and fails.
      if (!locations.insert(attribute.location).second || attribute.location >= 16 ||
          attribute.offset + vertex_format_bytes(attribute.format) > buffer.stride) {
        fail("pipeline " + label_quoted(desc.label) + ": attribute " + attribute.name + " does not fit its buffer");
      }
      glEnableVertexAttribArray(attribute.location);
      // A divisor of 1 advances the attribute once per instance, 0 once per vertex. Both settings
      // are stored in the vertex array, so draws need not repeat them.
      glVertexAttribDivisor(attribute.location, buffer.step == StepMode::Instance ? 1 : 0);
    }
  }
  glBindVertexArray(0);
  check_gl(("pipeline " + label_quoted(desc.label)).c_str());
  // Moved last, because the layout reference, the loops and the messages above still read from
  // desc.
  pipeline->desc = std::move(desc);
  return pipeline;
}

// Applied when a pipeline is set on a pass.
void apply_pipeline_state(const RenderPipeline& pipeline) {
  // Every switch is set in both directions, on or off, since GL keeps what the previous pipeline
  // left. The viewport and scissor are left alone, as they belong to the pass.
  const RenderPipelineDesc& desc = pipeline.desc;
  glUseProgram(pipeline.program->gl_name);
  glBindVertexArray(pipeline.gl_vertex_array);
  if (desc.blend) {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(gl_blend(desc.blend->color.src), gl_blend(desc.blend->color.dst), gl_blend(desc.blend->alpha.src),
                        gl_blend(desc.blend->alpha.dst));
  } else {
    glDisable(GL_BLEND);
  }
  if (desc.depth) {
    // Indexed by the numeric value of the compare function, so the order of this table must stay
    // in step with the enumerators.
    static constexpr GLenum functions[] = {GL_NEVER,   GL_LESS,     GL_LEQUAL, GL_EQUAL,
                                           GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(functions[static_cast<int>(desc.depth->compare)]);
    glDepthMask(desc.depth->write ? GL_TRUE : GL_FALSE);
  } else {
    glDisable(GL_DEPTH_TEST);
    // The mask stays off until a later pipeline writes depth or the next begin_render_pass turns
    // it on for its clear.
    glDepthMask(GL_FALSE);
  }
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_MULTISAMPLE);
  glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
}

}  // namespace ruv::render::gpu
