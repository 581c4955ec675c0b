#pragma once
// Whole byte buffers through zstd: frames at level 3 for what a netplay server sends on a resync,
// and a streaming decoder whose output is capped, for bytes a peer sent.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/result.hpp"

namespace ruv::formats {

inline constexpr int kZstdBlobLevel = 3;

// Where zstd_compress_pieces cuts: every multiple of this many bytes.
inline constexpr size_t kZstdPieceBytes = size_t{32} << 10;

// One zstd frame holding `bytes` (with its content size). Never fails.
std::vector<uint8_t> zstd_compress_bytes(std::span<const uint8_t> bytes, int level = kZstdBlobLevel);

// `bytes` cut every kZstdPieceBytes, each piece one frame as zstd_compress_bytes makes it, the
// frames in order: one zstd stream of the whole. The pieces are compressed on a few threads at
// once; the result is the same on any machine. Up to one piece gives a single frame. Never fails.
std::vector<uint8_t> zstd_compress_pieces(std::span<const uint8_t> bytes, int level = kZstdBlobLevel);

// The content of one or more zstd frames, decoded in steps so that nothing beyond `cap` bytes
// is ever held. Errors: "zstd: {decoder's text}", "zstd: the data ends inside a frame" (also for
// no data at all), "zstd: more than {cap} bytes".
Result<std::vector<uint8_t>> zstd_decompress_capped(std::span<const uint8_t> bytes, size_t cap);

}  // namespace ruv::formats
