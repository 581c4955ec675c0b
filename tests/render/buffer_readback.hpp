#pragma once
// Reads what a GPU buffer holds, through GL, for tests that check the bytes a frame uploaded.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "render/gpu/context.hpp"

namespace ruv::render::test {

// The first `count` values of type T in the buffer.
template <class T>
std::vector<T> read_buffer(const gpu::Device& device, const gpu::Buffer& buffer, std::size_t count) {
  gpu::make_current(*device.context);
  std::vector<T> out(count);
  glBindBuffer(GL_COPY_READ_BUFFER, buffer.gl_name);
  glGetBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(T)), out.data());
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  return out;
}

}  // namespace ruv::render::test
