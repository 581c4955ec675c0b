/*
 * Decodes a movie held in memory, one frame at a time, into a canvas reached through function
 * pointers. parse_fmv_header checks the dimensions, then decode_fmv_frame walks one frame's
 * chunks, sends pixel chunks to brun, lc or apply_flc_delta, and gives palette payloads to the
 * canvas. decode_fmv_frames is the whole-file user of these: it supplies a ClipCanvas, follows the
 * returned offsets and copies the pixels after each picture frame. Delta chunks build on what the
 * canvas already holds, so the same canvas must be kept and frames taken in file order.
 */
#include "formats/fmv.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "formats/flc.hpp"

namespace ruv::formats {

namespace {

constexpr uint16_t kFmvMagic = 0xAF12;
constexpr uint16_t kPictureFrame = 0xF1FA;
constexpr uint16_t kPrefixFrame = 0xF100;
constexpr uint64_t kMaxPixels = 0x100000;

uint16_t fmv_u16(std::span<const uint8_t> b, uint64_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t fmv_u32(std::span<const uint8_t> b, uint64_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

std::string hex(unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", value);
  return buf;
}

Error fail(const char* text) { return make_error(text); }

// BRUN: every row starts with an unused packet-count byte, then signed counts: c >= 0 repeats the
// next byte c times, c < 0 copies -c bytes. Writes stop at the row's end.
Result<bool> brun(std::span<uint8_t> pixels, uint32_t width, uint32_t height, std::span<const uint8_t> payload) {
  if (width == 0 || height == 0) return true;
  uint64_t r = 0;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = pixels.data() + uint64_t{y} * width;
    // The packet count is skipped unread, since a row ends when its width is filled.
    ++r;
    uint32_t x = 0;
    while (x < width) {
      if (r >= payload.size()) return fail("fmv: BRUN truncated");
      const int8_t c = static_cast<int8_t>(payload[r]);
      uint32_t n = 0;
      if (c >= 0) {
        if (r + 1 >= payload.size()) return fail("fmv: BRUN truncated");
        // With width 10, x = 8 and c = 5, only 2 pixels are written. A count of 0 leaves x alone
        // but still consumes two bytes, so the loop can't stall.
        n = std::min<uint32_t>(static_cast<uint32_t>(c), width - x);
        std::memset(row + x, payload[r + 1], n);
        r += 2;
      } else {
        n = std::min<uint32_t>(static_cast<uint32_t>(-int(c)), width - x);
        if (payload.size() - (r + 1) < n) return fail("fmv: BRUN truncated");
        std::memcpy(row + x, payload.data() + r + 1, n);
        // Steps past the clipped n bytes, not the stated count, whereas lc steps over the whole
        // literal.
        r += 1 + n;
      }
      x += n;
    }
  }
  return true;
}

// LC: u16 first row, u16 row count; per row a packet count, then packets of a skip byte and a
// signed count: c >= 0 copies c bytes, c < 0 repeats one byte -c times. Writes stop at the row's
// end, but a literal is always read whole.
Result<bool> lc(std::span<uint8_t> pixels, uint32_t width, uint32_t height, std::span<const uint8_t> payload) {
  if (payload.size() < 4) return fail("fmv: LC truncated");
  const uint64_t first = fmv_u16(payload, 0);
  // With height 200, a first row of 190 and a count of 20 give rows 190 to 199. A first row below
  // the canvas draws nothing and succeeds.
  const uint64_t end = std::min<uint64_t>(first + fmv_u16(payload, 2), height);
  uint64_t r = 4;
  for (uint64_t y = first; y < end; ++y) {
    uint8_t* row = pixels.data() + y * width;
    if (r >= payload.size()) return fail("fmv: LC truncated");
    const uint32_t packets = payload[r];
    ++r;
    uint64_t x = 0;
    for (uint32_t p = 0; p < packets; ++p) {
      if (payload.size() - r < 2) return fail("fmv: LC truncated");
      x += payload[r];
      const int8_t c = static_cast<int8_t>(payload[r + 1]);
      // Skips may carry x past the row's end. Room is then 0, so the packet is still read but
      // writes nothing, and width - x can't wrap.
      const uint64_t room = x >= width ? 0 : width - x;
      uint64_t n = 0;
      if (c >= 0) {
        if (payload.size() - (r + 2) < static_cast<uint64_t>(c)) return fail("fmv: LC truncated");
        n = std::min<uint64_t>(static_cast<uint64_t>(c), room);
        if (n > 0) std::memcpy(row + x, payload.data() + r + 2, n);
        r += 2 + static_cast<uint64_t>(c);
      } else {
        if (payload.size() - r < 3) return fail("fmv: LC truncated");
        n = std::min<uint64_t>(static_cast<uint64_t>(-int(c)), room);
        if (n > 0) std::memset(row + x, payload[r + 2], n);
        r += 3;
      }
      x += n;
    }
  }
  return true;
}

// The importer's canvas: a working picture and the first complete palette of the file.
struct ClipCanvas {
  std::vector<uint8_t> pixels;
  std::optional<std::vector<uint8_t>> palette;
};

std::span<uint8_t> clip_pixels(void* self) { return static_cast<ClipCanvas*>(self)->pixels; }

void clip_palette(void* self, std::span<const uint8_t> payload) {
  ClipCanvas& canvas = *static_cast<ClipCanvas*>(self);
  // Once a palette is held, later chunks are ignored.
  if (canvas.palette) return;
  // Decoding into a scratch buffer keeps a payload that fails halfway from being stored, so a
  // later chunk can still supply the palette. Entries the packets skip stay 0.
  std::vector<uint8_t> scratch(768, 0);
  if (apply_fmv_palette(payload, std::span<uint8_t, 768>(scratch.data(), 768))) canvas.palette = std::move(scratch);
}

constexpr FmvCanvasOps kClipCanvasOps{clip_pixels, clip_palette};

}  // namespace

// The entry index runs on across packets: skip 10 with count 2 fills entries 10 and 11, and a
// following skip of 3 starts at 15.
bool apply_fmv_palette(std::span<const uint8_t> payload, std::span<uint8_t, 768> palette) {
  if (payload.size() < 2) return false;
  const uint32_t packets = fmv_u16(payload, 0);
  uint64_t r = 2;
  uint32_t entry = 0;
  for (uint32_t p = 0; p < packets; ++p) {
    if (payload.size() - r < 2) return false;
    entry += payload[r];
    const uint32_t count = payload[r + 1] == 0 ? 256 : payload[r + 1];
    r += 2;
    for (uint32_t k = 0; k < count; ++k) {
      // Tested per triple, so a skip past 255 fails only if a triple is then due, and a packet may
      // end exactly on entry 255.
      if (entry >= 256 || payload.size() - r < 3) return false;
      std::memcpy(palette.data() + entry * 3, payload.data() + r, 3);
      r += 3;
      ++entry;
    }
  }
  return true;
}

Result<FmvHeader> parse_fmv_header(std::span<const uint8_t> file) {
  if (file.size() < 6) return fail("fmv: truncated header");
  const uint32_t size = fmv_u32(file, 0);
  const uint16_t magic = fmv_u16(file, 4);
  // Checked before the full 12 bytes are required, so a short file with a wrong magic reports a
  // bad header.
  if (size != 12 || magic != kFmvMagic) {
    return make_error("fmv: bad header (" + std::to_string(size) + ", " + hex(magic) + ")");
  }
  if (file.size() < 12) return fail("fmv: truncated header");
  FmvHeader header{fmv_u16(file, 6), fmv_u16(file, 8), fmv_u16(file, 10)};
  if (header.width == 0 || header.height == 0 || uint64_t{header.width} * header.height > kMaxPixels) {
    return make_error("fmv: implausible " + std::to_string(header.width) + "x" + std::to_string(header.height));
  }
  return header;
}

Result<FmvStep> decode_fmv_frame(std::span<const uint8_t> file, uint64_t offset, uint16_t width, uint16_t height,
                                 FmvCanvas canvas) {
  const uint64_t size = file.size();
  if (offset > size || size - offset < 6) return fail("fmv: truncated frame");
  const uint16_t type = fmv_u16(file, offset + 4);
  if (type != kPrefixFrame && type != kPictureFrame) return make_error("fmv: unknown frame type " + hex(type));
  if (size - offset < 8) return fail("fmv: truncated frame");
  const uint32_t chunks = fmv_u16(file, offset + 6);
  const bool picture = type == kPictureFrame;
  // With no chunks the next frame follows the 16-byte header directly. This offset isn't compared
  // with the file size, so callers must check it before reading on.
  if (chunks == 0) return FmvStep{offset + 16, picture};
  uint64_t p = offset + 16;
  for (uint32_t c = 0; c < chunks; ++c) {
    // p starts 16 bytes on, though only 8 were checked, so p > size must be tested first or size -
    // p would wrap.
    if (p > size || size - p < 6) return fail("fmv: truncated chunk");
    const uint64_t chunk_size = fmv_u32(file, p);
    if (chunk_size < 6 || chunk_size > size - p) return fail("fmv: chunk overruns file");
    // Chunks of a prefix frame are only measured and stepped over, so their types are never looked
    // at and can't cause an error.
    if (picture) {
      const uint16_t chunk_type = fmv_u16(file, p + 4);
      const std::span<const uint8_t> payload = file.subspan(p + 6, chunk_size - 6);
      const std::span<uint8_t> pixels = canvas.ops->pixels(canvas.self);
      // The chunk decoders compute row addresses from width and height alone, so a canvas of
      // another size would be written out of bounds.
      RUV_ASSERT(pixels.size() == uint64_t{width} * height);
      switch (chunk_type) {
        case 4:
        // The callback returns nothing, so a malformed palette doesn't fail the frame here.
        case 11: canvas.ops->palette(canvas.self, payload); break;
        case 7:
          if (auto failed = apply_flc_delta(pixels, width, height, payload)) {
            return make_error("fmv: SS2: " + to_string(*failed));
          }
          break;
        case 12: {
          Result<bool> done = lc(pixels, width, height, payload);
          if (!done.ok()) return done.error();
          break;
        }
        case 13: std::fill(pixels.begin(), pixels.end(), uint8_t{0}); break;
        case 15: {
          Result<bool> done = brun(pixels, width, height, payload);
          if (!done.ok()) return done.error();
          break;
        }
        case 16:
          if (payload.size() < pixels.size()) return fail("fmv: COPY short");
          std::copy_n(payload.begin(), pixels.size(), pixels.begin());
          break;
        // Accepted without drawing, while types not listed end the decode.
        case 18: break;
        default: return make_error("fmv: unknown chunk " + hex(chunk_type));
      }
    }
    p += chunk_size;
  }
  return FmvStep{p, picture};
}

Result<FmvClip> decode_fmv_frames(std::span<const uint8_t> file, std::optional<std::span<const uint8_t>> seed) {
  Result<FmvHeader> header = parse_fmv_header(file);
  if (!header.ok()) return header.error();
  const uint64_t image_bytes = uint64_t{header->width} * header->height;
  ClipCanvas canvas;
  if (seed) {
    // A seed of the wrong size is an error here, before the canvas assertion could meet it.
    if (seed->size() != image_bytes) return fail("fmv: seed does not match dimensions");
    canvas.pixels.assign(seed->begin(), seed->end());
  } else {
    canvas.pixels.assign(image_bytes, 0);
  }
  FmvClip clip;
  clip.width = header->width;
  clip.height = header->height;
  uint64_t offset = 12;
  // Fewer than 16 bytes left ends the movie quietly, but a frame that starts and is then cut short
  // fails the whole clip. The 16 bytes also keep the offset after a frame without chunks inside
  // the file, so the subtraction can't wrap.
  while (clip.frames.size() < header->frames && file.size() - offset >= 16) {
    Result<FmvStep> step = decode_fmv_frame(file, offset, header->width, header->height, {&canvas, &kClipCanvasOps});
    if (!step.ok()) return step.error();
    offset = step->next;
    if (step->picture) {
      // Tested before each copy: at 640x480 a picture takes 307,200 bytes, so 873 fit and the next
      // one fails. Prefix frames add no picture and don't count.
      if ((clip.frames.size() + 1) * image_bytes > kMaxFmvClipBytes) {
        return make_error("fmv: frames above " + std::to_string(kMaxFmvClipBytes) + " bytes");
      }
      clip.frames.push_back(canvas.pixels);
    }
  }
  clip.palette = std::move(canvas.palette);
  return clip;
}

}  // namespace ruv::formats
