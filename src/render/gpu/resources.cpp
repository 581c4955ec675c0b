// Formats, textures, samplers, buffers, framebuffers and readback.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/diag.hpp"
#include "render/gpu/context.hpp"

namespace ruv::render::gpu {

namespace {

// Turns API-neutral formats and descriptors into OpenGL objects, and moves bytes into textures and
// buffers and out of textures. The create functions make the device's context current, generate a
// GL name and return a shared object, whose destructor makes that context current again before
// deleting the name. Texture storage and uploads take their GL formats from one table, as does
// readback, so the byte order going in matches the one coming out. Framebuffers are cached in the
// context by the GL names of their attachments, so a dying texture first drops the entries that
// mention it. Most binding and pixel-store changes are undone before returning, because that state
// is shared across the context.
GLenum gl_address(AddressMode mode) {
  switch (mode) {
    case AddressMode::ClampToEdge:
      return GL_CLAMP_TO_EDGE;
    case AddressMode::Repeat:
      return GL_REPEAT;
    case AddressMode::MirrorRepeat:
      return GL_MIRRORED_REPEAT;
  }
  // Reached only by a value outside the listed modes; edge clamping is also the fallback.
  return GL_CLAMP_TO_EDGE;
}

// GL packs two choices into one enum: `min` picks the filter within a level, `mip` the one between
// levels. Linear with Nearest, for instance, gives GL_LINEAR_MIPMAP_NEAREST. The result is a
// mipmapped filter in all four cases, which works on single-level textures because create_texture
// caps their top level at 0.
GLenum gl_min_filter(FilterMode min, FilterMode mip) {
  if (min == FilterMode::Linear) return mip == FilterMode::Linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
  return mip == FilterMode::Linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

// WebGPU textures start as zeros; GL leaves new storage undefined, so it is cleared here.
void zero_texture(Context& context, const Texture& texture) {
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  // Only the draw binding is needed for a clear, so the read binding stays as it was.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  const bool depth = is_depth(texture.desc.format);
  const GLenum attachment = depth ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0;
  // Buffer clears obey the scissor box and the write masks, so state left by an earlier draw could
  // keep part of the texture from being zeroed.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  // Each pass attaches and clears one layer. Textures that are not arrays have exactly one, which
  // create_texture asserts, so they take the other branch once.
  for (std::uint32_t layer = 0; layer < texture.desc.layers; ++layer) {
    if (texture.gl_target == GL_TEXTURE_2D_ARRAY) {
      glFramebufferTextureLayer(GL_DRAW_FRAMEBUFFER, attachment, texture.gl_name, 0, static_cast<GLint>(layer));
    } else {
      glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, texture.gl_target, texture.gl_name, 0);
    }
    if (depth) {
      glDrawBuffer(GL_NONE);
      const GLfloat zero = 0.0f;
      glClearBufferfv(GL_DEPTH, 0, &zero);
    } else if (is_integer(texture.desc.format)) {
      // Both integer formats are unsigned, and GL needs the unsigned clear call for them; a float
      // clear of an integer attachment gives undefined values.
      const GLuint zero[4] = {0, 0, 0, 0};
      glClearBufferuiv(GL_COLOR, 0, zero);
    } else {
      const GLfloat zero[4] = {0, 0, 0, 0};
      glClearBufferfv(GL_COLOR, 0, zero);
    }
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  (void)context;
}

}  // namespace

std::string_view to_string(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm:
      return "r8unorm";
    case TextureFormat::R8Uint:
      return "r8uint";
    case TextureFormat::Rgba8Unorm:
      return "rgba8unorm";
    case TextureFormat::Rgba8UnormSrgb:
      return "rgba8unorm-srgb";
    case TextureFormat::Rgba8Uint:
      return "rgba8uint";
    case TextureFormat::Bgra8Unorm:
      return "bgra8unorm";
    case TextureFormat::Bgra8UnormSrgb:
      return "bgra8unorm-srgb";
    case TextureFormat::Depth32Float:
      return "depth32float";
  }
  // Covers a value outside the enum, so the function still returns a printable name.
  return "?";
}

bool is_srgb(TextureFormat format) {
  return format == TextureFormat::Rgba8UnormSrgb || format == TextureFormat::Bgra8UnormSrgb;
}

bool is_bgra(TextureFormat format) {
  return format == TextureFormat::Bgra8Unorm || format == TextureFormat::Bgra8UnormSrgb;
}

bool is_depth(TextureFormat format) { return format == TextureFormat::Depth32Float; }

bool is_integer(TextureFormat format) {
  return format == TextureFormat::R8Uint || format == TextureFormat::Rgba8Uint;
}

// The default covers the four-channel byte formats and also Depth32Float, one 4-byte float. A new
// format of another size needs its own case, since row strides and upload bounds are computed from
// this.
std::uint32_t texel_bytes(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm:
    case TextureFormat::R8Uint:
      return 1;
    default:
      return 4;
  }
}

// Gives the internal format, then the transfer format and type. The sRGB variants differ only in
// the internal format, and integer formats need the _INTEGER transfer names or GL rejects the
// transfer. BGRA textures are stored as RGBA and reordered during transfer: bytes 1, 2, 3, 255
// written to Bgra8Unorm are stored as red 3, green 2, blue 1.
GlFormat gl_format(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm:
      return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case TextureFormat::R8Uint:
      return {GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba8Unorm:
      return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba8UnormSrgb:
      return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba8Uint:
      return {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE};
    case TextureFormat::Bgra8Unorm:
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case TextureFormat::Bgra8UnormSrgb:
      return {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case TextureFormat::Depth32Float:
      return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};
  }
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

// ---- Framebuffers ----

GLuint framebuffer_for(Context& context, const Texture* color, const Texture* depth) {
  // Name 0 stands for a missing attachment, so a depth-only pass has the key (0, depth). A cache
  // hit returns without binding anything, while a miss leaves the new framebuffer bound for both
  // drawing and reading; callers should bind the returned name themselves.
  const GLuint color_name = color ? color->gl_name : 0;
  const GLuint depth_name = depth ? depth->gl_name : 0;
  for (const auto& framebuffer : context.framebuffers) {
    if (framebuffer.color == color_name && framebuffer.depth == depth_name) return framebuffer.gl_name;
  }
  GLuint name = 0;
  glGenFramebuffers(1, &name);
  glBindFramebuffer(GL_FRAMEBUFFER, name);
  if (color != nullptr) {
    // The attach call below takes no layer, and the cache key has no room for one, so array
    // textures cannot be used here.
    RUV_ASSERT(color->gl_target != GL_TEXTURE_2D_ARRAY);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, color->gl_target, color->gl_name, 0);
    // Draw and read buffer choices are stored in the framebuffer object, so setting them once at
    // creation is enough for later cache hits.
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
  } else {
    // With no colour attachment, both must be off, or GL versions that check these buffers report
    // the framebuffer as incomplete.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
  }
  if (depth != nullptr) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depth->gl_target, depth->gl_name, 0);
  }
  // Tested before the entry is added to the cache below. The two textures' sizes and sample counts
  // are not compared beforehand, so a mismatch that GL refuses shows up here.
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    fail("framebuffer of \"" + (color ? color->desc.label : std::string()) + "\" and \"" +
         (depth ? depth->desc.label : std::string()) + "\" is incomplete (status " + std::to_string(status) + ")");
  }
  check_gl("framebuffer");
  context.framebuffers.push_back({color_name, depth_name, name});
  return name;
}

// GL may hand a deleted texture name out again, so an entry left behind could match a new texture
// while its framebuffer still refers to the old one. Pass a real name: 0 would match each entry
// that lacks an attachment.
void forget_texture(Context& context, GLuint texture) {
  auto& list = context.framebuffers;
  for (auto it = list.begin(); it != list.end();) {
    if (it->color == texture || it->depth == texture) {
      glDeleteFramebuffers(1, &it->gl_name);
      // erase returns the entry after the removed one, so the iterator advances only in the other
      // branch.
      it = list.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- Textures ----

Texture::~Texture() {
  // Without a GL name there is nothing to delete, and no reason to switch contexts.
  if (!context || gl_name == 0) return;
  make_current(*context);
  // Must come before the name is deleted, while no other texture can yet have received it.
  forget_texture(*context, gl_name);
  glDeleteTextures(1, &gl_name);
}

TextureRef create_texture(const Device& device, const TextureDesc& desc) {
  RUV_ASSERT(desc.width >= 1 && desc.height >= 1 && desc.layers >= 1);
  // Only array textures may have more than one layer.
  RUV_ASSERT(desc.dimension == TextureDimension::D2Array || desc.layers == 1);
  RUV_ASSERT(desc.sample_count >= 1);
  Context& context = *device.context;
  make_current(context);
  auto texture = std::make_shared<Texture>();
  texture->context = device.context;
  texture->desc = desc;
  // `samples` holds the count the context supports, while `desc` keeps the requested one. The
  // branches and checks below go by `samples`, so a request reduced to 1 becomes an ordinary 2D
  // texture.
  texture->samples = supported_samples(context, desc.format, desc.sample_count);
  if (texture->samples > 1) {
    // Multisampled textures are render targets only.
    RUV_ASSERT(desc.dimension == TextureDimension::D2);
    RUV_ASSERT((desc.usage & ~texture_usage::render_attachment) == 0);
  }
  const GlFormat format = gl_format(desc.format);
  const auto width = static_cast<GLsizei>(desc.width);
  const auto height = static_cast<GLsizei>(desc.height);
  glGenTextures(1, &texture->gl_name);
  if (texture->samples > 1) {
    texture->gl_target = GL_TEXTURE_2D_MULTISAMPLE;
    glBindTexture(texture->gl_target, texture->gl_name);
    // The final GL_TRUE asks for fixed sample locations. Attachments of one framebuffer must agree
    // on this, so the same value is used for each multisampled texture. Multisample targets accept
    // no filter or wrap settings, which is why those are set only in the other branch.
    glTexImage2DMultisample(texture->gl_target, static_cast<GLsizei>(texture->samples), format.internal_format, width,
                            height, GL_TRUE);
  } else {
    texture->gl_target = desc.dimension == TextureDimension::D2Array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
    glBindTexture(texture->gl_target, texture->gl_name);
    if (texture->gl_target == GL_TEXTURE_2D_ARRAY) {
      // The null pointer allocates storage without uploading, but GL still checks that format and
      // type suit the internal format.
      glTexImage3D(texture->gl_target, 0, static_cast<GLint>(format.internal_format), width, height,
                   static_cast<GLsizei>(desc.layers), 0, format.format, format.type, nullptr);
    } else {
      glTexImage2D(texture->gl_target, 0, static_cast<GLint>(format.internal_format), width, height, 0,
                   format.format, format.type, nullptr);
    }
    // One mip level, read unfiltered unless a sampler says otherwise (integer textures must
    // be so to be complete).
    glTexParameteri(texture->gl_target, GL_TEXTURE_BASE_LEVEL, 0);
    // GL's default maximum is 1000, which would make a mipmapped sampler expect a full chain and
    // treat this texture as incomplete.
    glTexParameteri(texture->gl_target, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(texture->gl_target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(texture->gl_target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(texture->gl_target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(texture->gl_target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glBindTexture(texture->gl_target, 0);
  // Checked before clearing, so an allocation error is not reported as a clearing error.
  check_gl(("texture \"" + desc.label + "\"").c_str());
  zero_texture(context, *texture);
  check_gl(("clearing texture \"" + desc.label + "\"").c_str());
  return texture;
}

void write_texture(const Device& device, const Texture& texture, const TextureWrite& region,
                   std::span<const std::uint8_t> data) {
  const TextureDesc& desc = texture.desc;
  const std::uint32_t texel = texel_bytes(desc.format);
  // Zero means the images follow each other with no spare rows.
  const std::uint32_t rows_per_image = region.rows_per_image == 0 ? region.height : region.rows_per_image;
  RUV_ASSERT(texture.samples == 1 && !is_depth(desc.format));
  // Widened to 64 bits so that a large offset plus an extent cannot wrap round and pass the check.
  RUV_ASSERT(std::uint64_t{region.x} + region.width <= desc.width);
  RUV_ASSERT(std::uint64_t{region.y} + region.height <= desc.height);
  RUV_ASSERT(std::uint64_t{region.first_layer} + region.layers <= desc.layers);
  RUV_ASSERT(region.bytes_per_row % texel == 0 && region.bytes_per_row >= std::uint64_t{region.width} * texel);
  RUV_ASSERT(rows_per_image >= region.height);
  if (region.width == 0 || region.height == 0 || region.layers == 0) return;
  // The last row needs only its pixels and the last image only its used rows. For two layers of
  // 2x3 Rgba8 with 256 bytes per row and 4 rows per image, that is 1024 + 512 + 8 = 1544 bytes.
  // The early return above must stay first, as a zero layer count or height would wrap in the
  // subtraction.
  const std::uint64_t needed = (std::uint64_t{region.layers} - 1) * rows_per_image * region.bytes_per_row +
                               (std::uint64_t{region.height} - 1) * region.bytes_per_row +
                               std::uint64_t{region.width} * texel;
  RUV_ASSERT(data.size() >= needed);
  make_current(*device.context);
  const GlFormat format = gl_format(desc.format);
  // With an unpack buffer bound, GL would read the data pointer as an offset into that buffer.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  // GL counts row length in texels, hence the assertion that the stride is a whole number of them:
  // 256 bytes of Rgba8 become 64.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(region.bytes_per_row / texel));
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, static_cast<GLint>(rows_per_image));
  glBindTexture(texture.gl_target, texture.gl_name);
  if (texture.gl_target == GL_TEXTURE_2D_ARRAY) {
    glTexSubImage3D(texture.gl_target, 0, static_cast<GLint>(region.x), static_cast<GLint>(region.y),
                    static_cast<GLint>(region.first_layer), static_cast<GLsizei>(region.width),
                    static_cast<GLsizei>(region.height), static_cast<GLsizei>(region.layers), format.format,
                    format.type, data.data());
  } else {
    glTexSubImage2D(texture.gl_target, 0, static_cast<GLint>(region.x), static_cast<GLint>(region.y),
                    static_cast<GLsizei>(region.width), static_cast<GLsizei>(region.height), format.format,
                    format.type, data.data());
  }
  glBindTexture(texture.gl_target, 0);
  // Back to the default, where the stride follows the upload's own width; otherwise the next
  // upload would inherit this one's layout.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  check_gl(("writing texture \"" + desc.label + "\"").c_str());
}

// ---- Samplers ----

Sampler::~Sampler() {
  if (!context || gl_name == 0) return;
  make_current(*context);
  glDeleteSamplers(1, &gl_name);
}

// While bound to a texture unit, a sampler object overrides the filter and wrap settings that
// create_texture stored in the texture.
SamplerRef create_sampler(const Device& device, const SamplerDesc& desc) {
  make_current(*device.context);
  auto sampler = std::make_shared<Sampler>();
  sampler->context = device.context;
  sampler->desc = desc;
  glGenSamplers(1, &sampler->gl_name);
  const GLuint name = sampler->gl_name;
  glSamplerParameteri(name, GL_TEXTURE_WRAP_S, static_cast<GLint>(gl_address(desc.address_u)));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_T, static_cast<GLint>(gl_address(desc.address_v)));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_R, static_cast<GLint>(gl_address(desc.address_w)));
  // Magnification has no mipmapped variants, so the filter maps directly.
  glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, desc.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER,
                      static_cast<GLint>(gl_min_filter(desc.min_filter, desc.mipmap_filter)));
  glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, desc.lod_min_clamp);
  glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, desc.lod_max_clamp);
  check_gl(("sampler \"" + desc.label + "\"").c_str());
  return sampler;
}

// ---- Buffers ----

Buffer::~Buffer() {
  if (!context || gl_name == 0) return;
  make_current(*context);
  glDeleteBuffers(1, &gl_name);
}

BufferRef create_buffer(const Device& device, const BufferDesc& desc) {
  make_current(*device.context);
  auto buffer = std::make_shared<Buffer>();
  buffer->context = device.context;
  buffer->desc = desc;
  glGenBuffers(1, &buffer->gl_name);
  // The copy-write target is used just to reach the buffer, leaving the vertex, index and uniform
  // bindings undisturbed.
  glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->gl_name);
  // WebGPU buffers start as zeros.
  const std::vector<std::uint8_t> zeros(desc.size);
  // The usage is only a performance hint to the driver and does not restrict what the buffer can
  // do.
  const GLenum hint = (desc.usage & buffer_usage::map_read) != 0 ? GL_STREAM_READ : GL_DYNAMIC_DRAW;
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(desc.size), zeros.empty() ? nullptr : zeros.data(), hint);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  check_gl(("buffer \"" + desc.label + "\"").c_str());
  return buffer;
}

void write_buffer(const Device& device, const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) {
  // Subtracting after the offset check avoids an overflowing sum. In a 16-byte buffer, offset 12
  // leaves room for 4 bytes. An empty write must still have an offset within the buffer.
  RUV_ASSERT(offset <= buffer.desc.size && data.size() <= buffer.desc.size - offset);
  if (data.empty()) return;
  make_current(*device.context);
  glBindBuffer(GL_COPY_WRITE_BUFFER, buffer.gl_name);
  glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(data.size()),
                  data.data());
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  check_gl(("writing buffer \"" + buffer.desc.label + "\"").c_str());
}

// ---- Readback ----

std::vector<std::uint8_t> read_texture(const Device& device, const Texture& texture, std::uint32_t bytes_per_row) {
  // Reads a whole single-sampled 2D colour texture through a temporary pixel buffer. The result
  // has `bytes_per_row` bytes for each row, the last included: a 3x2 Rgba8 texture at 256 gives
  // 512 bytes, with pixels in the first 12 of each row. The padding holds no meaningful data.
  const TextureDesc& desc = texture.desc;
  const std::uint32_t texel = texel_bytes(desc.format);
  RUV_ASSERT(texture.samples == 1 && !is_depth(desc.format) && texture.gl_target == GL_TEXTURE_2D);
  RUV_ASSERT(bytes_per_row % texel == 0 && bytes_per_row >= std::uint64_t{desc.width} * texel);
  Context& context = *device.context;
  make_current(context);
  const std::uint64_t size = std::uint64_t{bytes_per_row} * desc.height;
  const GlFormat format = gl_format(desc.format);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_for(context, &texture, nullptr));
  GLuint pack = 0;
  glGenBuffers(1, &pack);
  // While this buffer is bound, the null pointer given to glReadPixels means offset 0 in it, not
  // client memory.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, pack);
  glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(size), nullptr, GL_STREAM_READ);
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(bytes_per_row / texel));
  // Row 0 of the framebuffer is the top of the image, so rows come out top first.
  glReadPixels(0, 0, static_cast<GLsizei>(desc.width), static_cast<GLsizei>(desc.height), format.format, format.type,
               nullptr);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  check_gl(("reading texture \"" + desc.label + "\"").c_str());
  std::vector<std::uint8_t> bytes(size);
  // Mapping for reading waits until the GPU has finished the copy, so the bytes are complete once
  // this returns.
  const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(size), GL_MAP_READ_BIT);
  if (mapped == nullptr) fail("buffer map failed");
  // Copied out before unmapping, which ends the pointer's validity.
  std::memcpy(bytes.data(), mapped, size);
  glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glDeleteBuffers(1, &pack);
  check_gl("readback");
  return bytes;
}

std::vector<std::uint8_t> read_texture_layers(const Device& device, const Texture& texture) {
  // Reads each layer in one call without a framebuffer, since framebuffer_for refuses arrays.
  // Layers follow each other without padding: in a 2x3 Rgba8 array with 4 layers, layer 1 starts
  // at byte 24 of 96.
  const TextureDesc& desc = texture.desc;
  RUV_ASSERT(texture.samples == 1 && !is_depth(desc.format) && texture.gl_target == GL_TEXTURE_2D_ARRAY);
  make_current(*device.context);
  const GlFormat format = gl_format(desc.format);
  std::vector<std::uint8_t> bytes(std::uint64_t{desc.width} * desc.height * desc.layers * texel_bytes(desc.format));
  // Unbinding also makes GL treat the pointer below as client memory instead of a buffer offset.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);  // rows packed tight: the context's pack alignment is 1
  glBindTexture(GL_TEXTURE_2D_ARRAY, texture.gl_name);
  glGetTexImage(GL_TEXTURE_2D_ARRAY, 0, format.format, format.type, bytes.data());
  glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
  check_gl(("reading texture \"" + desc.label + "\"").c_str());
  return bytes;
}

}  // namespace ruv::render::gpu
