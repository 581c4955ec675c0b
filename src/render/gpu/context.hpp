#pragma once
// The GL context behind a device, and the helpers the GPU layer's sources share. Only
// src/render/gpu/*.cpp include this header.
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/gpu/gpu.hpp"

namespace ruv::render::gpu {

// The initialised display of Mesa's surfaceless platform, shared by every offscreen device
// and never terminated (see surfaceless_display in device.cpp).
struct EglDisplay {
  EGLDisplay display = EGL_NO_DISPLAY;
};

struct Framebuffer {
  GLuint color = 0;  // texture names; 0 = none
  GLuint depth = 0;
  GLuint gl_name = 0;
};

struct Context {
  std::shared_ptr<EglDisplay> display;  // surfaceless
  EGLContext egl_context = EGL_NO_CONTEXT;
  std::shared_ptr<SDL_Window> window;  // windowed
  SDL_GLContext sdl_context = nullptr;

  bool clip_control = false;
  GLint max_color_samples = 1;
  GLint max_depth_samples = 1;
  GLint max_integer_samples = 1;
  bool samples_note_given = false;

  std::vector<Framebuffer> framebuffers;  // by attachment pair, made on first use
  std::shared_ptr<CallLog> call_log;       // see set_call_log
  std::shared_ptr<DrawTimer> draw_timer;   // see set_draw_timer

  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context();
};

// Makes the context current on this thread when it is not already.
void make_current(Context& context);

// The framebuffer object with exactly these attachments (texture names, 0 = none).
GLuint framebuffer_for(Context& context, const Texture* color, const Texture* depth);
// Drops the framebuffers that use the texture (called when it is deleted).
void forget_texture(Context& context, GLuint texture);

// Writes "gpu: {what}" as an error line and aborts: the GPU layer's answer to a call that
// breaks its rules, as a failed validation in WebGPU.
[[noreturn]] void fail(const std::string& what);

// Aborts with the call's name when GL reports an error.
void check_gl(const char* what);

// The sample count the driver gives a texture of this format for the requested count.
std::uint32_t supported_samples(Context& context, TextureFormat format, std::uint32_t requested);

// Program, vertex array, blending, depth test and masks of a pipeline.
void apply_pipeline_state(const RenderPipeline& pipeline);

struct GlFormat {
  GLenum internal_format;
  GLenum format;
  GLenum type;
};
GlFormat gl_format(TextureFormat format);

}  // namespace ruv::render::gpu
