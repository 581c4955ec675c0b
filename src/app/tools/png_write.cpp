/*
 * Encodes an RGBA buffer into a PNG file through libpng. The public function owns the file and
 * closes it whether or not encoding succeeds. Encoder errors are stored in a record on its stack,
 * then jump back into the encoding function, which frees libpng's structs and returns false.
 */
#include "app/tools/png_write.hpp"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

namespace ruv::app {

namespace {

constexpr size_t kPngWriteBuffer = 8192;
// Fast deflate: film frames and stills are written while the program waits on them.
constexpr int kPngDeflateLevel = 1;

// Plain storage with no destructor for the jump to skip; longer messages are cut to 255
// characters.
struct PngFailure {
  char text[256];
};

void png_write_failed(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->text, sizeof failure->text, "%s", message ? message : "PNG encoder failed");
  // libpng does not allow its error handler to return; this lands at the setjmp in the encoding
  // function.
  png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print warnings to the error stream.
void png_write_warned(png_structp, png_const_charp) {}

// Encodes into an open file. No object with a destructor lives in this frame: the encoder's
// errors leave it through longjmp.
bool encode_png_rgba(std::FILE* file, uint32_t width, uint32_t height, const uint8_t* pixels, PngFailure& failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, png_write_failed, png_write_warned);
  if (!png) {
    std::snprintf(failure.text, sizeof failure.text, "PNG encoder could not start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(failure.text, sizeof failure.text, "PNG encoder could not start");
    return false;
  }
  // Neither pointer is reassigned after this point, so both are still valid when a jump arrives.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, kPngDeflateLevel);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t stride = size_t{width} * 4;
  for (uint32_t row = 0; row < height; ++row) png_write_row(png, pixels + stride * row);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Status write_png_rgba(const std::filesystem::path& path, uint32_t width, uint32_t height,
                      std::span<const uint8_t> pixels) {
  RUV_ASSERT(pixels.size() == uint64_t{width} * height * 4 && "the pixels of a width x height RGBA image");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return make_error(path.string() + ": " + std::strerror(errno));
  // Must precede any other operation on the stream.
  std::setvbuf(file, nullptr, _IOFBF, kPngWriteBuffer);
  PngFailure failure{};
  const bool encoded = encode_png_rgba(file, width, height, pixels.data(), failure);
  const bool flushed = std::fflush(file) == 0;
  // Saved because fclose may overwrite errno.
  const int flush_errno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!encoded) return make_error(failure.text);
  if (!flushed || !closed) return make_error(std::strerror(flushed ? errno : flush_errno));
  return {};
}

}  // namespace ruv::app
