#pragma once
// The second game's narration, cut from the Red Book audio tracks of its CD image: one track
// per level (rows 0 to 27 are tracks 2 to 29), each holding up to ten spoken passages at fixed
// positions. The mastering noise ahead of the voice in each track's first passage is silenced.
// Every passage becomes a stereo FLAC clip "speech/level-{row:02}-seg-{slot}.flac".
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "formats/bundle.hpp"
#include "import/bake.hpp"
#include "import/bundle.hpp"

namespace ruv::import {

// One passage: start and length in CD frames (1/75 s) from the start of its track; length 0
// marks an empty slot.
struct SpeechSlot {
  uint16_t start = 0;
  uint16_t length = 0;
};

// One row of the passage table, as the game stores it: ten slots, the CD track − 1, a zero byte.
struct SpeechRow {
  std::array<SpeechSlot, 10> slots{};
  uint8_t track_minus_one = 0;
  uint8_t zero = 0;
};

inline constexpr size_t kSpeechRows = 28;

// The passage table: row r belongs to CD track r + 2.
std::span<const SpeechRow, kSpeechRows> vn2_speech_rows();

// CD frames to milliseconds as the game counts them: frames × 13.33333333333 in double,
// truncated (so 750 frames are 9999 ms).
uint32_t speech_ms(uint32_t frames);

// Cuts, encodes and writes the clips of every row whose track the cue sheet lists, in row and
// slot order, into `bundle_dir`/speech; gives their records. Prints its progress lines, the
// out-of-track notes and the summary of muted clips on standard output.
BakeResult<std::vector<formats::SpeechClip>> rip_vn2_speech_clips(const std::filesystem::path& image,
                                                                  const std::filesystem::path& cue_path,
                                                                  std::string_view cue_text,
                                                                  const std::filesystem::path& bundle_dir,
                                                                  MemberList& members);

}  // namespace ruv::import
