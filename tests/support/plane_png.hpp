#pragma once
// Map planes as grey PNG pictures and RGBA images as colour ones, for a person (or an oracle) to
// look at what a generator or the renderer made. Header-only:
// it needs libpng, which only the libraries that link it (the importer's) bring along.
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace ruv::test {

// Writes a 256 x 256 plane as an 8-bit grey PNG, each value v as v * 255 / max (clamped).
inline bool write_plane_png(const std::filesystem::path& path, const std::vector<uint8_t>& plane, unsigned max) {
  if (plane.size() != 65536 || max == 0) return false;
  std::vector<uint8_t> grey(plane.size());
  for (size_t i = 0; i < plane.size(); ++i) {
    const unsigned v = plane[i] >= max ? 255u : plane[i] * 255u / max;
    grey[i] = static_cast<uint8_t>(v);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 256;
  image.height = 256;
  image.format = PNG_FORMAT_GRAY;
  const bool ok = png_image_write_to_file(&image, path.c_str(), 0, grey.data(), 256, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// Writes width x height RGBA pixels, rows top to bottom, as an RGBA PNG.
inline bool write_rgba_png(const std::filesystem::path& path, uint32_t width, uint32_t height,
                           const std::vector<uint8_t>& rgba) {
  if (rgba.size() != size_t{width} * height * 4) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  const bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// Reads a PNG as 8-bit grey pixels, row after row.
inline bool read_grey_png(const std::filesystem::path& path, std::vector<uint8_t>& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  image.format = PNG_FORMAT_GRAY;
  out.assign(PNG_IMAGE_SIZE(image), 0);
  const bool ok = png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

}  // namespace ruv::test
