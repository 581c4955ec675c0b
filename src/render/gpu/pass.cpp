// Render passes: attachments, clears, state, bindings, draws and the multisample resolve.
// GL runs each call at once; the pass records what WebGPU would validate and binds it per
// draw.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <initializer_list>
#include <string>
#include <tuple>

#include "render/gpu/context.hpp"

namespace ruv::render::gpu {

namespace {

std::string pass_name(const RenderPass& pass) { return "pass \"" + pass.desc.label + "\""; }

// Each caller logs after its own checks and, in the setters, before it moves the reference it
// names, since a moved-from reference has no label left to read.
void log_call(const RenderPass& pass, const std::string& line) {
  if (const auto& log = pass.device->context->call_log) log->push_back(line);
}

// Wall and process CPU seconds on free-running clocks.
std::pair<double, double> clocks_now() {
  // Only differences between two readings mean anything. The steady clock does not jump when the
  // system time is changed, so a wall difference cannot come out negative.
  const auto wall = std::chrono::steady_clock::now().time_since_epoch();
  return {std::chrono::duration<double>(wall).count(), static_cast<double>(std::clock()) / CLOCKS_PER_SEC};
}

// Counts the fragment shader runs of the next draw, where the driver can.
void count_fragments(const RenderPass& pass) {
  DrawTimer* timer = pass.device->context->draw_timer.get();
  // Without the extension the query name stays 0, and time_row takes that 0 as the sign that no
  // query was begun. Calling glEndQuery without a running query would raise a GL error, so the two
  // functions have to agree on this.
  if (timer == nullptr || !epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query")) return;
  if (timer->query == 0) glGenQueries(1, &timer->query);
  glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, timer->query);
}

// Waits for the GPU and charges the time since the previous mark to the row.
void time_row(const RenderPass& pass, const std::string& what, bool counted = false) {
  DrawTimer* timer = pass.device->context->draw_timer.get();
  if (timer == nullptr) return;
  std::uint64_t fragments = 0;
  // The query is closed before glFinish and read with GL_QUERY_RESULT, which blocks until the
  // count is ready. Rows that are not draws, such as clear and resolve, pass counted as false
  // because no query runs for them.
  if (counted && timer->query != 0) {
    glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
    GLuint64 value = 0;
    glGetQueryObjectui64v(timer->query, GL_QUERY_RESULT, &value);
    fragments = value;
  }
  glFinish();
  const auto [wall, cpu] = clocks_now();
  const std::string row = pass.desc.label + "/" + what;
  // Rows are keyed by pass label and step and keep the order of first use. Three draws with
  // pipeline "sky" in pass "main" add up in one row "main/sky" with count 3, also when they come
  // from different passes that share the label.
  auto found = std::find_if(timer->rows.begin(), timer->rows.end(), [&](const auto& r) { return r.first == row; });
  if (found == timer->rows.end()) found = timer->rows.insert(timer->rows.end(), {row, DrawTime{}});
  found->second.wall_seconds += wall - timer->last_wall;
  found->second.cpu_seconds += cpu - timer->last_cpu;
  ++found->second.count;
  found->second.fragments += fragments;
  // The new mark is the end of this row, so CPU work done before the next draw, such as validation
  // and binding, is charged to that next row.
  timer->last_wall = wall;
  timer->last_cpu = cpu;
}

// Starts a timed pass from an idle GPU, so that earlier work is not charged to it.
void start_timing(const RenderPass& pass) {
  DrawTimer* timer = pass.device->context->draw_timer.get();
  if (timer == nullptr) return;
  glFinish();
  std::tie(timer->last_wall, timer->last_cpu) = clocks_now();
}

// A dash stands for an absent attachment, which keeps the begin line of the call log at a fixed
// number of fields.
std::string label_of(const TextureRef& texture) { return texture ? texture->desc.label : "-"; }

std::string numbers(std::initializer_list<std::int64_t> values) {
  std::string out;
  for (const std::int64_t v : values) out.append(" ").append(std::to_string(v));
  return out;
}

// Guards each operation on a pass. A default-made pass has no device and trips the assertion,
// while one that went through end_render_pass is refused with its label.
void check_open(const RenderPass& pass) {
  RUV_ASSERT(pass.device != nullptr);
  if (pass.ended) fail(pass_name(pass) + " is used after its end");
}

// Checks the recorded groups against the current pipeline and binds them to GL slots. This happens
// at each draw and not in set_bind_group, because the slot numbers come from the pipeline layout,
// which may be set after the groups. Groups beyond those the layout names are ignored.
void bind_groups(RenderPass& pass) {
  const RenderPipeline& pipeline = *pass.pipeline;
  const PipelineLayout& layout = *pipeline.desc.layout;
  for (std::size_t index = 0; index < layout.groups.size(); ++index) {
    const BindGroupRef& group = pass.groups[index];
    if (!group) fail(pass_name(pass) + ": group " + std::to_string(index) + " is not set");
    // Layouts are compared by identity, not by content: a group made on a second layout with equal
    // entries is refused. The match is what allows the entries, the resources, the slots and the
    // uniform sizes to be read below with the same index i.
    if (group->layout != layout.groups[index]) {
      fail(pass_name(pass) + ": group \"" + group->label + "\" does not fit layout \"" +
           layout.groups[index]->label + "\" of pipeline \"" + pipeline.desc.label + "\"");
    }
    const auto& entries = group->layout->entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::int32_t slot = layout.slots[index][i];
      const BindingResource& resource = group->resources[i];
      if (entries[i].kind == BindingKind::UniformBuffer) {
        const auto& binding = std::get<BufferBinding>(resource);
        // A size of 0 means the rest of the buffer: a 1024 byte buffer bound at offset 256 gives
        // 768 bytes.
        const std::uint64_t size =
            binding.size != 0 ? binding.size : binding.buffer->desc.size - binding.offset;
        // The size the pipeline reads was taken from the linked program. It is 0 for a block the
        // shader does not declare, so such an entry passes with a buffer of any size.
        if (size < pipeline.uniform_sizes[index][i]) {
          fail(pass_name(pass) + ": \"" + binding.buffer->desc.label + "\" holds " + std::to_string(size) +
               " bytes, pipeline \"" + pipeline.desc.label + "\" reads " +
               std::to_string(pipeline.uniform_sizes[index][i]));
        }
        glBindBufferRange(GL_UNIFORM_BUFFER, static_cast<GLuint>(slot), binding.buffer->gl_name,
                          static_cast<GLintptr>(binding.offset), static_cast<GLsizeiptr>(size));
      } else if (entries[i].kind == BindingKind::Texture) {
        const auto& texture = std::get<TextureRef>(resource);
        // The resolve target counts as attached too, although it is written only at the end of the
        // pass. Sampling a texture that is being rendered to gives undefined results in GL, so it
        // is refused before anything is drawn.
        const bool attached = (pass.desc.color && (pass.desc.color->view == texture ||
                                                   pass.desc.color->resolve_target == texture)) ||
                              (pass.desc.depth && pass.desc.depth->view == texture);
        if (attached) fail(pass_name(pass) + ": \"" + texture->desc.label + "\" is both drawn into and sampled");
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(slot));
        glBindTexture(texture->gl_target, texture->gl_name);
        GLuint sampler = 0;
        // GL wants texture and sampler on the same unit, whereas the layout lists them as separate
        // entries. The texture entry therefore looks up its partner by binding number; sampler
        // entries have no branch of their own and are skipped by the outer loop.
        if (entries[i].sampler_binding) {
          for (std::size_t j = 0; j < entries.size(); ++j) {
            if (entries[j].binding == *entries[i].sampler_binding) {
              sampler = std::get<SamplerRef>(group->resources[j])->gl_name;
            }
          }
        }
        // Sampler 0 is bound on purpose when the texture has no partner. It removes the sampler an
        // earlier draw may have left on this unit, so that the texture's own parameters apply.
        glBindSampler(static_cast<GLuint>(slot), sampler);
      }
    }
  }
}

// Points the attributes at their buffers; instance attributes start at first_instance.
void bind_vertex_buffers(RenderPass& pass, std::uint32_t vertex_end, std::uint32_t first_instance,
                         std::uint32_t instance_end) {
  // Slots follow the order of the pipeline's buffer layouts. Attribute pointers are stored in the
  // bound vertex array, so set_pipeline must have bound the one of this pipeline beforehand.
  const RenderPipelineDesc& desc = pass.pipeline->desc;
  for (std::size_t slot = 0; slot < desc.buffers.size(); ++slot) {
    const VertexBufferLayout& layout = desc.buffers[slot];
    const BufferBinding& binding = pass.vertex_buffers[slot];
    if (!binding.buffer) fail(pass_name(pass) + ": vertex buffer " + std::to_string(slot) + " is not set");
    // The last element read must lie inside the buffer (vertex_end 0: indexed, unchecked).
    const std::uint64_t end = layout.step == StepMode::Instance ? instance_end : vertex_end;
    if (end > 0 && binding.offset + (end - 1) * std::uint64_t{layout.stride} + layout.stride > binding.buffer->desc.size) {
      fail(pass_name(pass) + ": vertex buffer \"" + binding.buffer->desc.label + "\" is too short for the draw");
    }
    glBindBuffer(GL_ARRAY_BUFFER, binding.buffer->gl_name);
    // The draw calls used here take no first instance, so the pointer itself is moved: offset 64,
    // stride 16 and first_instance 3 start reading at byte 112. Per-vertex buffers are not moved,
    // because GL adds the first or base vertex itself.
    const std::uint64_t base = binding.offset + (layout.step == StepMode::Instance
                                                     ? std::uint64_t{first_instance} * layout.stride
                                                     : 0);
    for (const auto& attribute : layout.attributes) {
      const auto* pointer = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(base + attribute.offset));
      const auto stride = static_cast<GLsizei>(layout.stride);
      switch (attribute.format) {
        case VertexFormat::Float32:
        case VertexFormat::Float32x2:
        case VertexFormat::Float32x3:
        case VertexFormat::Float32x4:
          // All components are 4 bytes wide, so the byte size divided by 4 is the component count,
          // for example 12 / 4 = 3 for Float32x3.
          glVertexAttribPointer(attribute.location, static_cast<GLint>(vertex_format_bytes(attribute.format) / 4),
                                GL_FLOAT, GL_FALSE, stride, pointer);
          break;
        case VertexFormat::Uint32:
        case VertexFormat::Uint32x2:
        case VertexFormat::Uint32x4:
          glVertexAttribIPointer(attribute.location, static_cast<GLint>(vertex_format_bytes(attribute.format) / 4),
                                 GL_UNSIGNED_INT, stride, pointer);
          break;
      }
    }
  }
  // The attributes already captured their buffers when their pointers were set, so clearing this
  // binding does not detach them.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Shared start of both draw calls. The pipeline check comes first because bind_groups dereferences
// the pipeline. Neither the program nor the vertex array is bound again here; glUniform1ui writes
// to whichever program is current, so the state left by set_pipeline must still be in place.
void prepare_draw(RenderPass& pass, std::uint32_t first_instance) {
  check_open(pass);
  if (!pass.pipeline) fail(pass_name(pass) + ": draw without a pipeline");
  make_current(*pass.device->context);
  bind_groups(pass);
  // The location is -1 when the shader does not use the uniform. Shaders that do need it can add
  // it to the instance index, which GL counts from 0 in these draws.
  if (pass.pipeline->gl_first_instance != -1) glUniform1ui(pass.pipeline->gl_first_instance, first_instance);
}

}  // namespace

// The log is kept on the context, so it takes the calls of all passes on that device. A null log
// switches logging off.
void set_call_log(const Device& device, std::shared_ptr<CallLog> log) { device.context->call_log = std::move(log); }

// While a timer is set, each clear, draw and resolve waits for the GPU, so the frame as a whole
// runs slower than without it. A null timer switches this off.
void set_draw_timer(const Device& device, std::shared_ptr<DrawTimer> timer) {
  device.context->draw_timer = std::move(timer);
}

// Validates the attachments, binds their framebuffer, resets state and clears. The pass keeps a
// plain pointer to the device, so the device must outlive it. Draws do not bind the framebuffer
// again and go to the one bound here, hence a pass has to be finished before another begins.
RenderPass begin_render_pass(const Device& device, RenderPassDesc desc) {
  RUV_ASSERT(desc.color || desc.depth);
  Context& context = *device.context;
  make_current(context);
  RenderPass pass;
  pass.device = &device;
  // These plain pointers stay valid after desc is moved, since the references that own the
  // textures move into the pass. Size and sample count come from the colour target, or from the
  // depth target in a pass without colour.
  const Texture* color = desc.color ? desc.color->view.get() : nullptr;
  const Texture* depth = desc.depth ? desc.depth->view.get() : nullptr;
  const Texture* first = color ? color : depth;
  RUV_ASSERT(first != nullptr);
  pass.width = first->desc.width;
  pass.height = first->desc.height;
  pass.samples = first->samples;
  pass.desc = std::move(desc);
  const std::string name = pass_name(pass);
  if (color != nullptr) {
    if (is_depth(color->desc.format) || (color->desc.usage & texture_usage::render_attachment) == 0) {
      fail(name + ": \"" + color->desc.label + "\" is no colour target");
    }
    if (const Texture* resolve = pass.desc.color->resolve_target.get()) {
      // A resolve needs a multisampled source and a single-sampled target of equal format and
      // size. A 4-sample target of 800 x 600 can only resolve into a 1-sample one of 800 x 600.
      if (color->samples == 1 || resolve->samples != 1 || resolve->desc.format != color->desc.format ||
          resolve->desc.width != color->desc.width || resolve->desc.height != color->desc.height) {
        fail(name + ": \"" + resolve->desc.label + "\" cannot take the resolve of \"" + color->desc.label + "\"");
      }
    } else if (color->samples != 1) {
      fail(name + ": multisampled \"" + color->desc.label + "\" has no resolve target");
    }
  }
  if (depth != nullptr) {
    if (!is_depth(depth->desc.format) || depth->desc.width != pass.width || depth->desc.height != pass.height ||
        depth->samples != pass.samples) {
      fail(name + ": depth target \"" + depth->desc.label + "\" does not match the colour target");
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_for(context, color, depth));
  start_timing(pass);
  // GL state outlives a pass, and clears obey the scissor and the write masks. Without this reset,
  // a scissor from an earlier pass would cut the clear down, and a pipeline that turned depth
  // writes off would block the depth clear.
  glViewport(0, 0, static_cast<GLsizei>(pass.width), static_cast<GLsizei>(pass.height));
  glDepthRange(0.0, 1.0);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  // An attachment without a clear value keeps its former contents. Integer formats need the
  // unsigned clear, as a float clear on an integer target is undefined in GL.
  if (color != nullptr && pass.desc.color->clear) {
    const Color& c = *pass.desc.color->clear;
    if (is_integer(color->desc.format)) {
      const GLuint value[4] = {static_cast<GLuint>(c.r), static_cast<GLuint>(c.g), static_cast<GLuint>(c.b),
                               static_cast<GLuint>(c.a)};
      glClearBufferuiv(GL_COLOR, 0, value);
    } else {
      const GLfloat value[4] = {static_cast<GLfloat>(c.r), static_cast<GLfloat>(c.g), static_cast<GLfloat>(c.b),
                                static_cast<GLfloat>(c.a)};
      glClearBufferfv(GL_COLOR, 0, value);
    }
  }
  if (depth != nullptr && pass.desc.depth->clear) {
    const GLfloat value = *pass.desc.depth->clear;
    glClearBufferfv(GL_DEPTH, 0, &value);
  }
  check_gl(("beginning " + name).c_str());
  time_row(pass, "clear");
  log_call(pass, "begin " + pass.desc.label + " color=" + (pass.desc.color ? label_of(pass.desc.color->view) : "-") +
                     " resolve=" + (pass.desc.color ? label_of(pass.desc.color->resolve_target) : "-") +
                     " depth=" + (pass.desc.depth ? label_of(pass.desc.depth->view) : "-"));
  return pass;
}

// Checks that the pipeline fits the attachments, then applies its state at once. Groups and
// buffers set earlier stay recorded and are checked against the new pipeline at the next draw.
void set_pipeline(RenderPass& pass, RenderPipelineRef pipeline) {
  check_open(pass);
  RUV_ASSERT(pipeline != nullptr);
  const RenderPipelineDesc& desc = pipeline->desc;
  const std::string where = pass_name(pass) + ": pipeline \"" + desc.label + "\"";
  if (pass.desc.color) {
    if (desc.color_format != pass.desc.color->view->desc.format) fail(where + " has another colour format");
  }
  // This compares the sample count the pipeline really got, which create_render_pipeline may have
  // lowered, and not the one its description asks for.
  if (pipeline->samples != pass.samples) fail(where + " has another sample count");
  if (desc.depth.has_value() != pass.desc.depth.has_value()) fail(where + " does not match the depth attachment");
  if (desc.depth && desc.depth->format != pass.desc.depth->view->desc.format) fail(where + " has another depth format");
  make_current(*pass.device->context);
  apply_pipeline_state(*pipeline);
  check_gl(("setting " + where).c_str());
  log_call(pass, "pipeline " + desc.label);
  pass.pipeline = std::move(pipeline);
}

void set_bind_group(RenderPass& pass, std::uint32_t index, BindGroupRef group) {
  check_open(pass);
  RUV_ASSERT(index < pass.groups.size() && group != nullptr);
  log_call(pass, "group " + std::to_string(index) + " " + group->label);
  pass.groups[index] = std::move(group);
}

// Only records the buffer; the length is checked at the draw, when the range is known. An offset
// equal to the buffer size is accepted here, but a draw that reads at least one element from it
// fails.
void set_vertex_buffer(RenderPass& pass, std::uint32_t slot, BufferRef buffer, std::uint64_t offset) {
  check_open(pass);
  RUV_ASSERT(slot < pass.vertex_buffers.size() && buffer != nullptr);
  if ((buffer->desc.usage & buffer_usage::vertex) == 0 || offset > buffer->desc.size) {
    fail(pass_name(pass) + ": \"" + buffer->desc.label + "\" cannot serve as vertex buffer");
  }
  log_call(pass, "vertex " + std::to_string(slot) + " " + buffer->desc.label);
  pass.vertex_buffers[slot] = BufferBinding{std::move(buffer), offset, 0};
}

void set_index_buffer(RenderPass& pass, BufferRef buffer, IndexFormat format, std::uint64_t offset) {
  check_open(pass);
  RUV_ASSERT(buffer != nullptr);
  if ((buffer->desc.usage & buffer_usage::index) == 0 || offset > buffer->desc.size) {
    fail(pass_name(pass) + ": \"" + buffer->desc.label + "\" cannot serve as index buffer");
  }
  log_call(pass, "index " + buffer->desc.label);
  pass.index_buffer = BufferBinding{std::move(buffer), offset, 0};
  pass.index_format = format;
}

// Fractions are cut off towards zero, so x = 10.7 becomes 10 and a width of 99.9 becomes 99. The
// viewport and depth range hold until the next call or the next pass, as pipelines do not touch
// them.
void set_viewport(RenderPass& pass, float x, float y, float width, float height, float min_depth, float max_depth) {
  check_open(pass);
  make_current(*pass.device->context);
  // Row 0 is the top of every target, so the rectangle needs no flip.
  glViewport(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
             static_cast<GLsizei>(height));
  glDepthRange(min_depth, max_depth);
  log_call(pass, "viewport" + numbers({std::int64_t(x), std::int64_t(y), std::int64_t(width), std::int64_t(height)}));
}

void set_scissor_rect(RenderPass& pass, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  check_open(pass);
  // The sums are made in 64 bits so that they cannot wrap. On a target 800 wide, x = 700 with
  // width 100 is accepted and width 101 is refused.
  if (std::uint64_t{x} + width > pass.width || std::uint64_t{y} + height > pass.height) {
    fail(pass_name(pass) + ": scissor rectangle outside the target");
  }
  make_current(*pass.device->context);
  glEnable(GL_SCISSOR_TEST);
  glScissor(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  log_call(pass, "scissor" + numbers({x, y, width, height}));
}

void draw(RenderPass& pass, std::uint32_t first_vertex, std::uint32_t vertex_count, std::uint32_t first_instance,
          std::uint32_t instance_count) {
  prepare_draw(pass, first_instance);
  log_call(pass, "draw" + numbers({first_vertex, vertex_count, first_instance, instance_count}));
  // An empty draw is still logged, and its pipeline and groups are still checked, but its vertex
  // buffers are not and no GL draw is issued.
  if (vertex_count == 0 || instance_count == 0) return;
  bind_vertex_buffers(pass, first_vertex + vertex_count, first_instance, first_instance + instance_count);
  count_fragments(pass);
  glDrawArraysInstanced(GL_TRIANGLES, static_cast<GLint>(first_vertex), static_cast<GLsizei>(vertex_count),
                        static_cast<GLsizei>(instance_count));
  check_gl(("drawing in " + pass_name(pass)).c_str());
  time_row(pass, pass.pipeline->desc.label, true);
}

void draw_indexed(RenderPass& pass, std::uint32_t first_index, std::uint32_t index_count, std::int32_t base_vertex,
                  std::uint32_t first_instance, std::uint32_t instance_count) {
  prepare_draw(pass, first_instance);
  if (!pass.index_buffer.buffer) fail(pass_name(pass) + ": indexed draw without an index buffer");
  log_call(pass, "draw_indexed" + numbers({first_index, index_count, base_vertex, first_instance, instance_count}));
  if (index_count == 0 || instance_count == 0) return;
  // first_index counts indices, while GL takes a byte position. With buffer offset 16, first_index
  // 6 and 2-byte indices, reading starts at byte 28.
  const std::uint64_t index_bytes = pass.index_format == IndexFormat::Uint16 ? 2 : 4;
  const std::uint64_t start = pass.index_buffer.offset + std::uint64_t{first_index} * index_bytes;
  if (start + std::uint64_t{index_count} * index_bytes > pass.index_buffer.buffer->desc.size) {
    fail(pass_name(pass) + ": index range beyond \"" + pass.index_buffer.buffer->desc.label + "\"");
  }
  // The 0 turns off the length check for per-vertex buffers, because the highest vertex is known
  // only from the index contents. Instance buffers are still checked.
  bind_vertex_buffers(pass, 0, first_instance, first_instance + instance_count);
  // The index buffer binding belongs to the bound vertex array, so it is made at each draw, after
  // the pipeline has brought in its own vertex array.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, pass.index_buffer.buffer->gl_name);
  count_fragments(pass);
  glDrawElementsInstancedBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(index_count),
                                    index_bytes == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                    reinterpret_cast<const void*>(static_cast<std::uintptr_t>(start)),
                                    static_cast<GLsizei>(instance_count), base_vertex);
  check_gl(("drawing in " + pass_name(pass)).c_str());
  time_row(pass, pass.pipeline->desc.label, true);
}

void end_render_pass(RenderPass& pass) {
  check_open(pass);
  // The pass is marked as ended before the resolve, so it stays closed even when the resolve
  // fails. Without a resolve target nothing is left to do.
  pass.ended = true;
  log_call(pass, "end");
  if (!pass.desc.color || !pass.desc.color->resolve_target) return;
  Context& context = *pass.device->context;
  make_current(context);
  const auto width = static_cast<GLint>(pass.width);
  const auto height = static_cast<GLint>(pass.height);
  // Both framebuffers are looked up before binding: making one binds it.
  const GLuint source = framebuffer_for(context, pass.desc.color->view.get(), nullptr);
  const GLuint target = framebuffer_for(context, pass.desc.color->resolve_target.get(), nullptr);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
  // A blit is cut by the scissor, so a rectangle left from the last draws would resolve only a
  // part of the image. Source and target rectangles are the same size, as GL requires for a
  // multisampled source.
  glDisable(GL_SCISSOR_TEST);
  glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  check_gl(("resolving " + pass_name(pass)).c_str());
  time_row(pass, "resolve");
}

}  // namespace ruv::render::gpu
