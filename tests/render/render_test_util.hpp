#pragma once
// Helpers of the render tests: an offscreen device, pixel access and PNG output.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "render/gpu/gpu.hpp"

namespace ruv::render::test {

// An offscreen device on Mesa's surfaceless EGL platform.
inline gpu::Device offscreen_device(bool allow_clip_control = true) {
  const auto adapter = gpu::request_adapter(nullptr);
  if (!adapter) ADD_FAILURE() << "no surfaceless EGL adapter";
  gpu::DeviceDesc desc;
  desc.allow_clip_control = allow_clip_control;
  auto device = gpu::request_device(*adapter, desc, nullptr);
  if (!device) ADD_FAILURE() << device.error().message;
  return std::move(device.value());
}

using Rgba = std::array<std::uint8_t, 4>;

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // RGBA, top row first

  Rgba at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }
};

// Writes an RGBA image as PNG (into the test's working directory, the build tree).
inline bool write_png(const std::string& path, const Image& image) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels.data() + std::size_t{y} * image.width * 4);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

}  // namespace ruv::render::test
