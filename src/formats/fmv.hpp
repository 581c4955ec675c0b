#pragma once
// FMV movies: a 12-byte header (u32 header size 12, u16 magic 0xAF12, u16 frames, u16 width,
// u16 height) and FLIC frames (0xF1FA picture frames, 0xF100 prefix frames) decoded one at a
// time into a canvas the caller owns and keeps between frames.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace ruv::formats {

struct FmvHeader {
  uint16_t frames = 0;
  uint16_t width = 0;
  uint16_t height = 0;

  friend bool operator==(const FmvHeader&, const FmvHeader&) = default;
};

// Where the next frame starts, and whether the frame decoded was a picture.
struct FmvStep {
  uint64_t next = 0;
  bool picture = false;

  friend bool operator==(const FmvStep&, const FmvStep&) = default;
};

// The operations of a caller's canvas: its pixels (exactly width x height bytes) and what it
// does with the raw payload of a COLOR_256 (4) or COLOR_64 (11) chunk.
struct FmvCanvasOps {
  std::span<uint8_t> (*pixels)(void* self);
  void (*palette)(void* self, std::span<const uint8_t> payload);
};

// A caller's canvas: the object and its operations.
struct FmvCanvas {
  void* self = nullptr;
  const FmvCanvasOps* ops = nullptr;
};

// The pictures of a whole movie as the importer collects them.
struct FmvClip {
  std::vector<std::vector<uint8_t>> frames;  // each width x height bytes
  uint16_t width = 0;
  uint16_t height = 0;
  std::optional<std::vector<uint8_t>> palette;  // 768 bytes: the first complete COLOR chunk
};

// The most bytes of pictures decode_fmv_frames collects.
inline constexpr uint64_t kMaxFmvClipBytes = uint64_t{256} << 20;

// Applies the packets of a COLOR chunk's payload (u16 count; per packet a skip byte, a count byte
// with 0 meaning 256, then that many RGB triples) to a 256-entry palette. False when the payload
// ends early or runs past entry 255; the triples before that point are applied.
bool apply_fmv_palette(std::span<const uint8_t> payload, std::span<uint8_t, 768> palette);

// The header, checked: size 12 and magic 0xAF12, then width and height not 0 and at most
// 1,048,576 pixels. Errors: "fmv: truncated header", "fmv: bad header ({size}, {magic:#x})",
// "fmv: implausible {w}x{h}".
Result<FmvHeader> parse_fmv_header(std::span<const uint8_t> file);

// Decodes the frame at `offset` of the whole file into the canvas (whose pixels hold width x
// height bytes). The next frame starts after the frame's last chunk; its size field is not used.
// Errors are texts beginning "fmv: "; chunks applied before a failure stay on the canvas.
Result<FmvStep> decode_fmv_frame(std::span<const uint8_t> file, uint64_t offset, uint16_t width, uint16_t height,
                                 FmvCanvas canvas);

// Every picture of the movie (at most the header's count; fewer when the file ends early),
// starting from `seed` (width x height bytes) or from all 0.
Result<FmvClip> decode_fmv_frames(std::span<const uint8_t> file, std::optional<std::span<const uint8_t>> seed);

}  // namespace ruv::formats
