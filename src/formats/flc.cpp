/*
 * Plays a run of frames over one starting picture and returns a full copy of the picture after
 * each frame. decode_flc_frames walks the nested sizes of stream, frame and chunk, and hands type
 * 7 payloads to apply_flc_delta, which edits the canvas in place. The canvas carries over from one
 * frame to the next, so frames have to be decoded in order from the right seed. Sizes are compared
 * with the bytes left before data is read, and a failure comes back as an FlcError that to_string
 * turns into text.
 */
#include "formats/flc.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ruv::formats {

namespace {

// Little-endian: bytes FA F1 read as 0xF1FA. There is no bounds check here, so callers must first
// make sure that at + 1 lies inside b.
uint16_t u16_at(std::span<const uint8_t> b, uint64_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
uint32_t u32_at(std::span<const uint8_t> b, uint64_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

constexpr uint16_t kFrameMagic = 0xF1FA;

}  // namespace

std::string to_string(const FlcError& error) {
  switch (error.kind) {
    case FlcError::Kind::Truncated: return "truncated FLC stream";
    case FlcError::Kind::BadFrameMagic: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "FRAME chunk magic 0x%04x, expected 0xf1fa", unsigned{error.value});
      return buf;
    }
    case FlcError::Kind::UnknownSubChunk: return "unknown FLC sub-chunk type " + std::to_string(error.value);
    case FlcError::Kind::DeltaOutsideCanvas: return "FLC delta writes outside the canvas";
    case FlcError::Kind::TooLarge: return "FLC frames above " + std::to_string(kMaxFlcFrameBytes) + " bytes";
  }
  return "unknown FLC error";
}

std::optional<FlcError> apply_flc_delta(std::span<uint8_t> pixels, uint32_t width, uint32_t height,
                                        std::span<const uint8_t> payload) {
  const FlcError truncated{FlcError::Kind::Truncated};
  const FlcError outside{FlcError::Kind::DeltaOutsideCanvas};
  if (payload.size() < 2) return truncated;
  const uint32_t rows = u16_at(payload, 0);
  uint64_t r = 2;
  uint64_t y = 0;  // skip words can carry it far below the canvas
  // Only a packet-count word advances done. Skip and last-byte words come on top of the row count,
  // so the loop ends early only through an error.
  for (uint32_t done = 0; done < rows;) {
    if (payload.size() - r < 2) return truncated;
    const uint16_t word = u16_at(payload, r);
    r += 2;
    if ((word & 0xC000) == 0xC000) {
      // 0xFFFD is 65533, so y moves down 3 rows. Landing below the canvas is no error until
      // something is drawn there.
      y += 65536u - word;
      continue;
    }
    if ((word & 0xC000) == 0x8000) {
      // The width test keeps width - 1 from wrapping below zero. y stays put, as the packets of
      // the same row may still follow.
      if (y >= height || width == 0) return outside;
      pixels[y * width + width - 1] = static_cast<uint8_t>(word & 0xFF);
      continue;
    }
    if (y >= height) return outside;
    uint64_t x = 0;
    uint8_t* row = pixels.data() + y * width;
    for (uint32_t p = 0; p < word; ++p) {
      if (payload.size() - r < 2) return truncated;
      x += payload[r];
      const int8_t c = static_cast<int8_t>(payload[r + 1]);
      r += 2;
      if (c >= 0) {
        // Counts are in pairs of bytes: c = 3 copies 6 pixels, and c = -3 writes the next two
        // bytes 3 times, also 6 pixels.
        const uint64_t n = 2 * uint64_t(c);
        if (payload.size() - r < n) return truncated;
        // A run past the row's end is refused, not clipped, so it can't spill into the next row.
        // Pixels written earlier stay changed.
        if (x + n > width) return outside;
        std::memcpy(row + x, payload.data() + r, n);
        r += n;
        x += n;
      } else {
        const uint64_t count = uint64_t(-int(c));
        if (payload.size() - r < 2) return truncated;
        if (x + 2 * count > width) return outside;
        for (uint64_t k = 0; k < count; ++k) {
          row[x + 2 * k] = payload[r];
          row[x + 2 * k + 1] = payload[r + 1];
        }
        r += 2;
        x += 2 * count;
      }
    }
    ++y;
    ++done;
  }
  return std::nullopt;
}

ResultOf<std::vector<std::vector<uint8_t>>, FlcError> decode_flc_frames(uint32_t width, uint32_t height,
                                                                        std::span<const uint8_t> seed,
                                                                        std::span<const uint8_t> stream) {
  const FlcError truncated{FlcError::Kind::Truncated};
  if (stream.size() < 6) return truncated;
  const uint32_t frame_count = u16_at(stream, 0);
  const uint64_t area_length = u32_at(stream, 2);
  if (6 + area_length > stream.size()) return truncated;
  const std::span<const uint8_t> area = stream.subspan(6, area_length);
  const uint64_t image_bytes = uint64_t{width} * height;
  RUV_ASSERT(seed.size() == image_bytes);

  std::vector<std::vector<uint8_t>> images;
  images.emplace_back(seed.begin(), seed.end());
  std::vector<uint8_t> canvas(seed.begin(), seed.end());
  uint64_t f = 0;
  for (uint32_t n = 0; n < frame_count; ++n) {
    if (area.size() - f < 6) return truncated;
    // The magic is tested as soon as 6 bytes are there, so a wrong one is reported ahead of a
    // short header.
    const uint16_t magic = u16_at(area, f + 4);
    if (magic != kFrameMagic) return FlcError{FlcError::Kind::BadFrameMagic, magic};
    if (area.size() - f < 8) return truncated;
    const uint64_t frame_size = u32_at(area, f);
    // The lower bound of 16 keeps p at or before frame_end, without which frame_end - p would
    // wrap.
    if (frame_size < 16 || frame_size > area.size() - f) return truncated;
    const uint64_t frame_end = f + frame_size;
    const uint32_t chunks = u16_at(area, f + 6);
    uint64_t p = f + 16;
    for (uint32_t c = 0; c < chunks; ++c) {
      if (frame_end - p < 6) return truncated;
      const uint64_t chunk_size = u32_at(area, p);
      if (chunk_size < 6 || chunk_size > frame_end - p) return truncated;
      const uint16_t type = u16_at(area, p + 4);
      const std::span<const uint8_t> payload = area.subspan(p + 6, chunk_size - 6);
      switch (type) {
        case 7:
          if (auto failed = apply_flc_delta(canvas, width, height, payload)) return *failed;
          break;
        case 4:
        case 11: break;
        case 16:
          if (payload.size() < image_bytes) return truncated;
          std::copy_n(payload.begin(), image_bytes, canvas.begin());
          break;
        default: return FlcError{FlcError::Kind::UnknownSubChunk, type};
      }
      p += chunk_size;
    }
    // Tested before the copy is stored, and images already counts the seed.
    if ((images.size() + 1) * image_bytes > kMaxFlcFrameBytes) return FlcError{FlcError::Kind::TooLarge};
    images.push_back(canvas);
    // Bytes left over after the last chunk are skipped, since the frame's size alone sets the next
    // start.
    f = frame_end;
  }
  return images;
}

}  // namespace ruv::formats
