#pragma once
// The second game's narration, cut from the Red Book audio tracks of its CD image: one track
// per level (rows 0 to 27 are tracks 2 to 29), each holding up to ten spoken passages at fixed
// positions. The mastering noise ahead of the voice in each track's first passage is silenced.
// Every passage becomes a stereo FLAC clip "speech/level-{row:02}-seg-{slot}.flac".
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "formats/bundle.hpp"
#include "import/bake.hpp"
#include "import/bake_pool.hpp"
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

// One row's clips while the bake makes them: where its track lies, what its work leaves to write
// and print, and the clips and muted noise it found.
struct SpeechTrackRip {
  size_t row = 0;
  uint32_t number = 0;  // the CD track
  uint64_t start = 0;   // sectors [start, end) of the image
  uint64_t end = 0;
  DeferredOutput output;
  std::vector<formats::SpeechClip> clips;
  uint32_t muted_clips = 0;
  uint64_t muted_ms = 0;
};

// The clips of the image: what the steps share; it must stay in place until they have run.
struct SpeechRip {
  std::filesystem::path image;
  std::filesystem::path cue_path;
  std::filesystem::path bundle_dir;
  std::deque<SpeechTrackRip> tracks;
  std::vector<formats::SpeechClip> clips;  // once the steps have run: every clip in row and slot order
  uint32_t muted_clips = 0;
  uint64_t muted_ms = 0;
};

// Adds to `plan` the steps that cut, encode and write the clips of every row whose track the
// cue sheet lists, in row and slot order, into `rip.bundle_dir`/speech, appending the members
// to `members`. They print their progress lines, the out-of-track notes and the summary of
// muted clips on standard output; a track's samples are read and its clips encoded on a worker.
// False when the image or the cue sheet failed: the last step added then reports it.
bool plan_vn2_speech_clips(BakePlan& plan, SpeechRip& rip, std::string_view cue_text, MemberList& members);

}  // namespace ruv::import
