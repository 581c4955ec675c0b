#pragma once
// FLIC word-oriented deltas (SS2) and the compact FLC streams that animated world sprites carry
// after their first image: u16 frame count, u32 length of the frame area, then frames of a
// 16-byte header (u32 size, u16 magic 0xF1FA, u16 chunk count, 8 bytes unread) and their chunks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace ruv::formats {

struct FlcError {
  enum class Kind : uint8_t { Truncated, BadFrameMagic, UnknownSubChunk, DeltaOutsideCanvas, TooLarge };
  Kind kind = Kind::Truncated;
  uint16_t value = 0;  // the magic found, or the chunk type

  friend bool operator==(const FlcError&, const FlcError&) = default;
};

// "truncated FLC stream", "FRAME chunk magic 0x0012, expected 0xf1fa", "unknown FLC sub-chunk
// type 5", "FLC delta writes outside the canvas", "FLC frames above 268435456 bytes".
std::string to_string(const FlcError& error);

// The most bytes of images one decode collects (the first image included).
inline constexpr uint64_t kMaxFlcFrameBytes = uint64_t{256} << 20;

// Applies one SS2 payload to `pixels` (width x height bytes, row-major). Row records are packet
// counts; skip words (0xC000..0xFFFF) move down 65536 - word rows and last-byte words
// (0x8000..0xBFFF) set the row's last pixel. None on success.
std::optional<FlcError> apply_flc_delta(std::span<uint8_t> pixels, uint32_t width, uint32_t height,
                                        std::span<const uint8_t> payload);

// The images of a compact stream: `seed` (width x height bytes) first, then one image per frame.
// Frames follow one another by their size field; chunks 7 (SS2) and 16 (COPY) draw, 4 and 11
// are passed over, others fail. Errors discard every image.
ResultOf<std::vector<std::vector<uint8_t>>, FlcError> decode_flc_frames(uint32_t width, uint32_t height,
                                                                        std::span<const uint8_t> seed,
                                                                        std::span<const uint8_t> stream);

}  // namespace ruv::formats
