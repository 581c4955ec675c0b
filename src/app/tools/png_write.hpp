#pragma once
// The program's one PNG writer: 8-bit RGBA images for the screenshot, the overhead map, film
// frames and the UI atlas dump.
#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/result.hpp"

namespace ruv::app {

// Writes width x height RGBA pixels (rows top first, 4 bytes a pixel) as a PNG file, creating or
// truncating it. Errors: "{path}: {system text}" when the file cannot be created; the encoder's
// own text when encoding fails (a partly written file stays). `pixels` must hold exactly
// width x height x 4 bytes.
Status write_png_rgba(const std::filesystem::path& path, uint32_t width, uint32_t height,
                      std::span<const uint8_t> pixels);

}  // namespace ruv::app
