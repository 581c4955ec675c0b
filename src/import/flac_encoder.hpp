#pragma once
// FLAC files from interleaved signed 16-bit PCM, encoded in memory.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/result.hpp"

namespace ruv::import {

// Fixed blocks of 4096 frames, the encoder's standard stereo decorrelation, fixed and LPC
// predictors (order up to 10, 15-bit coefficients, Tukey(0.4) window); STREAMINFO carries the
// sample count and the MD5 of the input. Errors: "flac config: {}", "flac encode: {}",
// "flac write: {}".
Result<std::vector<uint8_t>> encode_flac(std::span<const int16_t> samples, uint32_t channels, uint32_t rate);

}  // namespace ruv::import
