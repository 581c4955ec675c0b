#pragma once
// Sound banks of the original games: the first game's DAT/TAB pairs of raw 8-bit samples, the
// second game's SOUND.DAT of RIFF WAVE members, and the baked blob "sounds.bin" with its index.
// Samples are never converted: they stay views into the file bytes until the blob is built.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/bundle.hpp"
#include "platform/result.hpp"

namespace ruv::import {

inline constexpr std::size_t kSoundTabRecordSize = 32;

struct SampleEntry {
  std::string name;  // the member's name, extension cut and lowercased
  uint32_t id = 0;   // the number of its TAB record (record 0 gives no entry)
  std::span<const uint8_t> sample;
};

struct SampleBank {
  uint32_t bank = 0;
  std::vector<SampleEntry> entries;  // in TAB order
};

// A bank of raw samples: 32-byte TAB records pointing into the DAT. With `trim` the last 16
// bytes of each member are left out of its sample (the first game's sound banks).
Result<SampleBank> read_sample_bank(uint32_t bank, std::span<const uint8_t> tab, std::span<const uint8_t> dat,
                                    bool trim);

// The banks of the second game's SOUND.DAT, in bank-row order (rows without a bank skipped),
// each sample the "data" chunk of its WAVE member (mono, 22050 Hz, 8 bits).
Result<std::vector<SampleBank>> read_vn2_sound_dat(std::span<const uint8_t> file);

// The entry at which the distinct samples of one build_sound_index call would pass the
// 4294967295 bytes that the index's 32-bit offsets and lengths reach. The original banks are far
// smaller; a bank whose records cut many distinct windows out of one DAT can get there.
struct SoundBlobOverflow {
  uint32_t bank = 0;
  uint32_t id = 0;
  std::string name;
};

// "bank {bank} record {id} ({name}): sounds.bin would pass 4294967295 bytes".
std::string to_string(const SoundBlobOverflow& error);

// "sounds.bin" and its index: identical samples are stored once, every entry is listed. The
// blob's length is known before anything is copied; one that would pass what the index can
// address is refused.
ResultOf<formats::SoundSamples, SoundBlobOverflow> build_sound_index(const std::vector<SampleBank>& banks,
                                                                      uint32_t sample_rate);

}  // namespace ruv::import
