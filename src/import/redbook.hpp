#pragma once
// Red Book CD audio: raw sector bytes to samples, and per-block measurements of the samples
// (loudness, zero crossings, agreement of the two channels) for finding where speech begins.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ruv::import {

inline constexpr size_t kCdSectorBytes = 2352;
inline constexpr size_t kCdSectorSamples = 1176;  // 588 stereo pairs

// Measurements of one block of interleaved stereo samples.
struct SectorFeatures {
  float rms = 0;             // square root of the mean square
  float zcr = 0;             // sign changes between consecutive samples, per sample
  float lr_correlation = 0;  // correlation of the left (even) and right (odd) samples
};

// Signed 16-bit little-endian samples; a trailing odd byte is ignored.
std::vector<int16_t> samples_from_le_bytes(std::span<const uint8_t> bytes);

// One measurement per consecutive block of `block` samples from the start, at most `limit`
// of them; a last incomplete block is ignored. A block length of 0 measures nothing.
std::vector<SectorFeatures> sector_features(std::span<const int16_t> samples, size_t block, size_t limit);

}  // namespace ruv::import
