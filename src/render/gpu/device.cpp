// Adapters, devices and the window surface: EGL on Mesa's surfaceless platform for offscreen
// devices, SDL's GL context for windows.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/diag.hpp"
#include "render/gpu/context.hpp"

namespace ruv::render::gpu {

namespace {

// Finds a GL driver, creates a context on it, and shows finished frames in a window. A caller gets
// an adapter, then a device; with a window, the surface comes before both and is configured before
// frames are drawn into its image and presented. Offscreen contexts go through EGL and windowed
// ones through SDL, and both end up in the same Context type. Code that issues GL calls first goes
// through make_current, which relies on this per-thread pointer matching what the driver has
// bound. Set-up failures come back as errors or an empty optional, while broken rules and GL
// errors abort.
thread_local Context* current_context = nullptr;

// GLVND lets a thread hold one current context across EGL and GLX, so the other API's
// context is released before switching.
void release_current() {
  // The pointer is cleared before the driver call, so the cache reads "nothing current" from here
  // on and the next make_current binds again instead of returning early.
  Context* previous = current_context;
  current_context = nullptr;
  if (previous == nullptr) return;
  // A Context holds either an EGL or an SDL context, and the one that is set decides which API has
  // to let go. Releasing through the other API would leave the old binding in place.
  if (previous->egl_context != EGL_NO_CONTEXT) {
    eglMakeCurrent(previous->display->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  } else if (previous->sdl_context != nullptr) {
    SDL_GL_MakeCurrent(previous->window.get(), nullptr);
  }
}

// Pads to at least four digits, the usual way of writing GL and EGL error codes: 1281 becomes
// "0x0501". A full 32-bit value needs 11 bytes with its terminator, so the buffer cannot truncate
// it.
std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// Looks for a whole entry in a space-separated extension list. A plain strstr would also accept a
// longer name that merely begins with the word: "EGL_EXT_foo" is found inside "EGL_EXT_foo_bar",
// but the character after it is '_', so the search moves on. A null list, which eglQueryString
// returns on failure, counts as having no extensions.
bool has_word(const char* list, const char* word) {
  if (list == nullptr) return false;
  const std::size_t n = std::strlen(word);
  for (const char* p = list; (p = std::strstr(p, word)) != nullptr; p += n) {
    // The p == list test comes first because p[-1] would otherwise read before the start of the
    // string.
    const bool starts = p == list || p[-1] == ' ';
    const bool ends = p[n] == '\0' || p[n] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

// The surfaceless display, made once and shared by every offscreen device. It stays
// initialised until the process ends: terminating it would unload Mesa's driver, which keeps
// state for the process's lifetime, and each new device would load it again.
std::shared_ptr<EglDisplay> shared_display;

std::shared_ptr<EglDisplay> surfaceless_display() {
  if (shared_display) return shared_display;
  // Client extensions are queried without a display, since they tell whether a surfaceless display
  // can be asked for at all.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_word(client, "EGL_EXT_platform_base") || !has_word(client, "EGL_MESA_platform_surfaceless")) {
    return nullptr;
  }
  EGLDisplay raw = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (raw == EGL_NO_DISPLAY) return nullptr;
  EGLint major = 0, minor = 0;
  if (eglInitialize(raw, &major, &minor) != EGL_TRUE) return nullptr;
  auto display = std::make_shared<EglDisplay>();
  display->display = raw;
  // Stored only once initialisation has succeeded, so a failed attempt is not remembered and the
  // next call tries again.
  shared_display = display;
  return display;
}

// Compares a GL limit with the WebGPU default that the renderer relies on.
std::optional<std::string> short_limit(GLenum name, const char* what, std::uint32_t want) {
  // Starts at 0 so that a query that GL rejects, which leaves the variable untouched, counts as
  // too small rather than as a random value.
  GLint have = 0;
  glGetIntegerv(name, &have);
  // The sign is tested before the cast, because -1 would turn into 4294967295 and pass. A driver
  // with 4096 where 8192 is wanted yields "the driver's largest 2-D texture is 4096, below 8192".
  if (have >= 0 && static_cast<std::uint32_t>(have) >= want) return std::nullopt;
  return std::string("the driver's ") + what + " is " + std::to_string(have) + ", below " + std::to_string(want);
}

std::optional<std::string> check_limits() {
  // The wanted values are the default member values of Limits, so changing a default there changes
  // which drivers are accepted here.
  const Limits want;
  const struct {
    GLenum name;
    const char* what;
    std::uint32_t value;
  } limits[] = {
      {GL_MAX_TEXTURE_SIZE, "largest 2-D texture", want.max_texture_dimension_2d},
      {GL_MAX_3D_TEXTURE_SIZE, "largest 3-D texture", want.max_texture_dimension_3d},
      {GL_MAX_ARRAY_TEXTURE_LAYERS, "array layer count", want.max_texture_array_layers},
      {GL_MAX_TEXTURE_IMAGE_UNITS, "fragment texture count", want.max_sampled_textures_per_stage},
      {GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, "vertex texture count", want.max_sampled_textures_per_stage},
      {GL_MAX_VERTEX_UNIFORM_BLOCKS, "vertex uniform block count", want.max_uniform_buffers_per_stage},
      {GL_MAX_FRAGMENT_UNIFORM_BLOCKS, "fragment uniform block count", want.max_uniform_buffers_per_stage},
      {GL_MAX_UNIFORM_BLOCK_SIZE, "uniform block size", want.max_uniform_buffer_binding_size},
      {GL_MAX_VERTEX_ATTRIBS, "vertex attribute count", want.max_vertex_attributes},
      {GL_MAX_COLOR_ATTACHMENTS, "colour attachment count", want.max_color_attachments},
  };
  // Stops at the first shortfall, so the error names one limit even when several are too low.
  // Needs a current context, as the values come from glGetIntegerv.
  for (const auto& limit : limits) {
    if (auto problem = short_limit(limit.name, limit.what, limit.value)) return problem;
  }
  return std::nullopt;
}

// State every device starts from: sRGB encoding on for sRGB targets, tight pixel rows,
// WebGPU's clip space where the driver can map it.
void initialise_state(Context& context, const DeviceDesc& desc) {
  glEnable(GL_FRAMEBUFFER_SRGB);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Decided before the calls below because the front-face winding depends on it. It is also copied
  // to the device later, so shaders and GL state agree on who remaps clip space.
  context.clip_control =
      desc.allow_clip_control && (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control"));
  if (context.clip_control) glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // Flat outputs come from a triangle's first vertex, as in WebGPU.
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  // WebGPU's front is counter-clockwise in clip space. Remapping y in the shaders reverses the
  // winding GL sees; an upper-left clip origin does not (GL accounts for it in facing).
  glFrontFace(context.clip_control ? GL_CCW : GL_CW);
  glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &context.max_color_samples);
  glGetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &context.max_depth_samples);
  glGetIntegerv(GL_MAX_INTEGER_SAMPLES, &context.max_integer_samples);
  // One check at the end covers all the calls above, so its message names the set-up as a whole
  // and not the call that failed.
  check_gl("device set-up");
}

// glGetString returns null when it fails, and building a std::string from null is undefined, hence
// the "?" fallbacks.
std::string driver_text() {
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return std::string(renderer ? renderer : "?") + " | " + (version ? version : "?");
}

// Creates the context without binding it; request_device makes it current afterwards. Both
// extensions are required because the context is later bound with no surface and is created with
// no config. After release_current, a failure leaves this thread with no context current.
Result<ContextRef> create_surfaceless_context(const Adapter& adapter) {
  const EGLDisplay display = adapter.display->display;
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  if (!has_word(extensions, "EGL_KHR_surfaceless_context")) {
    return make_error("EGL display has no surfaceless contexts");
  }
  if (!has_word(extensions, "EGL_KHR_no_config_context") && !has_word(extensions, "EGL_MESA_configless_context")) {
    return make_error("EGL display has no config-less contexts");
  }
  release_current();
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
    return make_error("eglBindAPI(OpenGL) failed (EGL error " + hex(eglGetError()) + ")");
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  EGLContext raw = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (raw == EGL_NO_CONTEXT) {
    return make_error("eglCreateContext failed (EGL error " + hex(eglGetError()) + ")");
  }
  auto context = std::make_shared<Context>();
  context->display = adapter.display;
  context->egl_context = raw;
  return context;
}

// SDL's GL attributes are global and may have changed since window_flags set them, so the version
// and profile are set again just before the context is created. Sharing is turned off so that
// object names belong to this context alone.
Result<ContextRef> create_window_context(const Adapter& adapter) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  release_current();
  SDL_GLContext raw = SDL_GL_CreateContext(adapter.window.get());
  if (raw == nullptr) return make_error(std::string("SDL_GL_CreateContext: ") + SDL_GetError());
  auto context = std::make_shared<Context>();
  context->window = adapter.window;
  context->sdl_context = raw;
  // Recording this here lets the make_current in request_device return at once. Without it the
  // cache would say that nothing is bound while the driver has this context bound.
  current_context = context.get();  // SDL makes a new context current
  return context;
}

// Maps a present mode to SDL's swap interval: 1 waits for the vertical blank, 0 swaps at once, and
// -1 asks for adaptive sync, which swaps late frames immediately. The final return covers values
// outside the enumeration.
int swap_interval_for(PresentMode mode) {
  switch (mode) {
    case PresentMode::AutoVsync:
    case PresentMode::FifoRelaxed:
      return -1;
    case PresentMode::Fifo:
      return 1;
    case PresentMode::AutoNoVsync:
    case PresentMode::Immediate:
    case PresentMode::Mailbox:
      return 0;
  }
  return 1;
}

}  // namespace

Context::~Context() {
  // A Context whose creation never completed has neither handle, and then there is no GL work to
  // do. Otherwise it must be current while its framebuffers are deleted, because their names mean
  // something only inside this context.
  if (egl_context != EGL_NO_CONTEXT || sdl_context != nullptr) {
    make_current(*this);
    for (const auto& framebuffer : framebuffers) glDeleteFramebuffers(1, &framebuffer.gl_name);
    framebuffers.clear();
  }
  if (egl_context != EGL_NO_CONTEXT) {
    // Unbound before it is destroyed, since EGL puts off destroying a context that is still
    // current. The display and window members are released after this body, so both are still
    // alive for these calls.
    eglMakeCurrent(display->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display->display, egl_context);
  }
  if (sdl_context != nullptr) {
    SDL_GL_MakeCurrent(window.get(), nullptr);
    SDL_GL_DeleteContext(sdl_context);
  }
  // A stale pointer would be more than dangling: a later Context allocated at the same address
  // would look current already, and make_current would skip binding it.
  if (current_context == this) current_context = nullptr;
}

void make_current(Context& context) {
  // Makes repeated calls cheap, but holds only as long as context switches on this thread go
  // through this source. Binding a context directly elsewhere would make this test wrong.
  if (current_context == &context) return;
  // The two comparisons are equal when both contexts are of the same kind, and differ when one is
  // EGL and the other SDL. Only the mixed case needs an explicit release; within one API, binding
  // the new context replaces the old one.
  if (current_context != nullptr && (current_context->egl_context == EGL_NO_CONTEXT) !=
                                        (context.egl_context == EGL_NO_CONTEXT)) {
    release_current();
  }
  bool made = false;
  if (context.egl_context != EGL_NO_CONTEXT) {
    made = eglMakeCurrent(context.display->display, EGL_NO_SURFACE, EGL_NO_SURFACE, context.egl_context) == EGL_TRUE;
  } else if (context.sdl_context != nullptr) {
    made = SDL_GL_MakeCurrent(context.window.get(), context.sdl_context) == 0;
  }
  // A context with neither handle also ends here. As fail does not return, the cache is updated
  // only after a successful bind.
  if (!made) fail("cannot make the GL context current");
  current_context = &context;
}

void fail(const std::string& what) {
  platform::error_line("gpu: " + what);
  std::abort();
}

void check_gl(const char* what) {
  // glGetError reports errors recorded by any earlier call, so the name passed in tells where the
  // error was noticed, which may be later than where it arose.
  const GLenum error = glGetError();
  if (error == GL_NO_ERROR) return;
  fail(std::string(what) + ": GL error " + hex(error));
}

// Clamps the request to the limit of the format's class: with a limit of 4, a request for 8 gives
// 4 and a request for 2 stays 2. Depth is tested first, then integer formats, and the rest use the
// colour limit. The note appears once per context, however many textures or pipelines are lowered.
std::uint32_t supported_samples(Context& context, TextureFormat format, std::uint32_t requested) {
  if (requested <= 1) return 1;
  const GLint most = is_depth(format)     ? context.max_depth_samples
                     : is_integer(format) ? context.max_integer_samples
                                          : context.max_color_samples;
  // Raised to at least 1 before the cast, so that a zero or negative limit cannot become a zero or
  // huge sample count.
  const auto limit = static_cast<std::uint32_t>(std::max<GLint>(most, 1));
  if (requested <= limit) return requested;
  if (!context.samples_note_given) {
    context.samples_note_given = true;
    platform::note("gpu: " + std::to_string(requested) + " samples are not supported, using " +
                   std::to_string(limit));
  }
  return limit;
}

std::uint32_t window_flags() {
  // The GL library stays loaded for the process: SDL would otherwise unload it with the last
  // window, and the driver with it.
  static const bool loaded = SDL_GL_LoadLibrary(nullptr) == 0;
  (void)loaded;
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  // The window needs no depth or stencil of its own: frames are drawn into a texture, and only
  // colour is copied to the window.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  return SDL_WINDOW_OPENGL;
}

Result<SurfaceRef> create_surface(std::shared_ptr<SDL_Window> window) {
  if (!window) return make_error("no window");
  // SDL can create a GL context only for a window made with this flag, so a wrong window is turned
  // away here with a clear message.
  if ((SDL_GetWindowFlags(window.get()) & SDL_WINDOW_OPENGL) == 0) {
    return make_error("the window was not created for OpenGL");
  }
  auto surface = std::make_shared<Surface>();
  surface->window = std::move(window);
  return surface;
}

// With a surface, the adapter just takes over its window and nothing is probed, so driver problems
// show up only in request_device. Without one, an empty result means that the surfaceless display
// could not be set up.
std::optional<Adapter> request_adapter(const Surface* compatible_surface) {
  Adapter adapter;
  if (compatible_surface != nullptr) {
    adapter.window = compatible_surface->window;
    return adapter;
  }
  adapter.display = surfaceless_display();
  if (!adapter.display) return std::nullopt;
  return adapter;
}

Result<Device> request_device(const Adapter& adapter, const DeviceDesc& desc, Surface* surface) {
  auto made = adapter.window ? create_window_context(adapter) : create_surfaceless_context(adapter);
  if (!made) return made.error();
  ContextRef context = std::move(made.value());
  make_current(*context);
  if (!epoxy_is_desktop_gl() || epoxy_gl_version() < 33) {
    // On this and the next error return, the local reference is the only owner of the context, so
    // leaving the function destroys it.
    return make_error("OpenGL 3.3 core is needed, the driver gives " + driver_text());
  }
  if (auto problem = check_limits()) return make_error(*problem);
  initialise_state(*context, desc);
  Device device;
  device.context = context;
  device.label = desc.label;
  device.driver = driver_text();
  device.clip_control = context->clip_control;
  // Set last, so a failed request leaves the surface as it was. The later surface calls assert
  // that the surface and the device share this context.
  if (surface != nullptr) surface->context = context;
  return device;
}

SurfaceCapabilities surface_capabilities(const Surface& surface, const Device& device) {
  // Framebuffer 0 is the window only while this surface's own context is current; with another one
  // the query would describe something else.
  RUV_ASSERT(surface.context == device.context);
  // Frames are drawn into a texture and copied to the window byte for byte, so both
  // encodings work; the sRGB one is offered when the window's framebuffer is sRGB-capable.
  make_current(*device.context);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  GLint encoding = GL_LINEAR;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING,
                                        &encoding);
  check_gl("surface capabilities");
  SurfaceCapabilities capabilities;
  // The order matters: default_surface_configuration takes the first entry of each list, which
  // makes Rgba8Unorm with Fifo the default even where sRGB is offered.
  capabilities.formats.push_back(TextureFormat::Rgba8Unorm);
  if (encoding == GL_SRGB) capabilities.formats.push_back(TextureFormat::Rgba8UnormSrgb);
  capabilities.present_modes = {PresentMode::Fifo, PresentMode::Immediate};
  return capabilities;
}

std::optional<SurfaceConfiguration> default_surface_configuration(const Surface& surface, const Device& device,
                                                                  std::uint32_t width, std::uint32_t height) {
  const SurfaceCapabilities capabilities = surface_capabilities(surface, device);
  if (capabilities.formats.empty() || capabilities.present_modes.empty()) return std::nullopt;
  SurfaceConfiguration config;
  config.usage = texture_usage::render_attachment;
  config.format = capabilities.formats.front();
  config.width = width;
  config.height = height;
  config.present_mode = capabilities.present_modes.front();
  config.alpha_mode = CompositeAlphaMode::Auto;
  config.desired_maximum_frame_latency = 2;
  return config;
}

void configure_surface(Surface& surface, const Device& device, const SurfaceConfiguration& config) {
  RUV_ASSERT(surface.context == device.context);
  // A window can report a drawable size of 0, for example while minimised, so callers have to skip
  // configuring it then.
  RUV_ASSERT(config.width >= 1 && config.height >= 1);
  make_current(*device.context);
  const int interval = swap_interval_for(config.present_mode);
  // Drivers without adaptive or tear-free swapping fall back to waiting for the blank.
  if (SDL_GL_SetSwapInterval(interval) != 0 && interval != 1) SDL_GL_SetSwapInterval(1);
  // The image is replaced only when its size or format changes. Switching just the present mode
  // from Fifo to Immediate keeps the texture and its contents.
  const bool same_image = surface.image && surface.image->desc.width == config.width &&
                          surface.image->desc.height == config.height && surface.image->desc.format == config.format;
  if (!same_image) {
    TextureDesc desc;
    desc.label = "surface";
    desc.width = config.width;
    desc.height = config.height;
    desc.format = config.format;
    // Copying from the image is always added to the usage, because presenting reads from it
    // whatever the caller asked for.
    desc.usage = config.usage | texture_usage::copy_src;
    surface.image = create_texture(device, desc);
  }
  surface.config = config;
  // Counts every call, including those that kept the old image.
  ++surface.configure_count;
}

// Returns the same texture frame after frame until configure_surface replaces it. A reference held
// across a resize keeps the old image alive, but that image is no longer the one presented, so
// fetch it again after configuring.
TextureRef surface_texture(Surface& surface) {
  RUV_ASSERT(surface.config.has_value());
  return surface.image;
}

void copy_surface_to_window(Surface& surface) {
  RUV_ASSERT(surface.config.has_value() && surface.context);
  Context& context = *surface.context;
  make_current(context);
  // Read afresh for each copy, because the window may have been resized since the surface was
  // configured.
  const auto [window_width, window_height] = window_drawable_size(surface.window.get());
  const auto width = static_cast<GLint>(surface.image->desc.width);
  const auto height = static_cast<GLint>(surface.image->desc.height);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_for(context, surface.image.get(), nullptr));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDrawBuffer(GL_BACK);
  glDisable(GL_SCISSOR_TEST);
  // A byte-for-byte copy: the image already holds the encoded colours. Row 0 of the image is
  // its top, the window's bottom row is its row 0, hence the flip.
  glDisable(GL_FRAMEBUFFER_SRGB);
  const bool same_size = static_cast<GLint>(window_width) == width && static_cast<GLint>(window_height) == height;
  // The destination's y runs from the window height down to 0, which does the flip: for a
  // 600-pixel-high window, image row 0 lands on window row 599, the top. Linear filtering is used
  // only when the sizes differ and the image is stretched to fit.
  glBlitFramebuffer(0, 0, width, height, 0, static_cast<GLint>(window_height), static_cast<GLint>(window_width), 0,
                    GL_COLOR_BUFFER_BIT, same_size ? GL_NEAREST : GL_LINEAR);
  // Put back on because initialise_state enables it once for the device, and later drawing into
  // sRGB targets depends on it.
  glEnable(GL_FRAMEBUFFER_SRGB);
  check_gl("present");
}

void present_surface(Surface& surface) {
  copy_surface_to_window(surface);
  // The swap follows the copy, which has left the surface's context current and the frame in the
  // back buffer.
  SDL_GL_SwapWindow(surface.window.get());
}

// Gives pixels, which on high-density displays can be more than the window's size in screen units.
// Negative values are clamped to 0 before the cast, as they would otherwise wrap to huge sizes.
std::array<std::uint32_t, 2> window_drawable_size(SDL_Window* window) {
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(window, &width, &height);
  return {static_cast<std::uint32_t>(std::max(width, 0)), static_cast<std::uint32_t>(std::max(height, 0))};
}

}  // namespace ruv::render::gpu
