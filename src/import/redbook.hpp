#pragma once
// Red Book CD audio: raw sector bytes to samples, per-block measurements of the samples
// (loudness, zero crossings, agreement of the two channels), the audio tracks of a cue sheet,
// reading a raw image's sectors as samples, and finding where the voice of a speech clip
// begins. CD audio is 44100 Hz, 16-bit signed, two interleaved channels (left first); one
// sector of 2352 bytes holds 1176 samples, 1/75 s.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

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

// One audio track of a cue sheet: sectors [start, end) of the image, counted from its first
// byte (no 150-sector offset).
struct CueTrack {
  uint64_t start = 0;
  uint64_t end = 0;
  uint32_t number = 0;

  friend bool operator==(const CueTrack&, const CueTrack&) = default;
};

// "M:S:F" as a sector number M × 4500 + S × 75 + F; each number unsigned decimal with one
// optional leading "+". Seconds and frames are not limited, but the sum must fit in 64 bits.
// Error: "bad MSF {text}".
Result<uint64_t> parse_msf(std::string_view text);

// The AUDIO tracks of a cue sheet in sheet order, each ending where the next INDEX 00 or 01
// begins (the last one at the image's end), every one checked to be non-empty and inside an
// image of `image_sectors` sectors. Only TRACK and INDEX lines count (INDEX numbers "00" and
// "01"); everything else is ignored.
Result<std::vector<CueTrack>> parse_cue_sheet(std::string_view text, uint64_t image_sectors);

// The samples of sectors [first, end) of a raw image; the range is checked against the file
// size before anything is read ("failed to fill whole buffer").
Result<std::vector<int16_t>> read_cd_sectors(const std::filesystem::path& image, uint64_t first, uint64_t end);

struct SpeechOnset {
  bool found = false;
  uint32_t silenced_ms = 0;  // whole milliseconds set to silence at the clip's start
};

// Finds the voice of a speech clip within its first 300 sectors' worth and silences the noise
// burst before it (the end of the last run of four or more noise-like sectors before the
// first voiced one), fading the following 256 samples in. Not found: the clip is unchanged.
SpeechOnset detect_speech_onset(std::span<int16_t> samples);

}  // namespace ruv::import
