#pragma once
// General-MIDI rendering through a SoundFont synthesiser (fluidsynth): finding the SoundFont,
// and playing a Standard MIDI File to interleaved stereo float samples.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "import/smf_reader.hpp"
#include "platform/result.hpp"

namespace ruv::import {

struct SoundFontFile {
  std::vector<uint8_t> bytes;
  std::filesystem::path path;
};

// RUV_SOUNDFONT when set (read without a search), else the first existing candidate that is not
// a directory. The bytes are checked by loading them once. Errors: "no GM soundfont found (...)",
// "{path}: {system error}", "{path}: not a usable soundfont ({loader error})".
Result<SoundFontFile> find_soundfont();

// The candidate paths in search order; the two beside the program only when its directory is known.
std::vector<std::filesystem::path> soundfont_candidates(const std::optional<std::filesystem::path>& program_dir);

// find_soundfont with the variable's value (none: not set) and the candidates given.
Result<SoundFontFile> find_soundfont_in(const std::optional<std::string>& variable,
                                        std::span<const std::filesystem::path> candidates);

// The number of stereo frames render_gm_music gives for the file at `rate` (with its second of
// tail), saturating at the largest 64-bit value; a timecode division is read as ticks.
uint64_t gm_render_frames(const SmfFile& file, uint32_t rate);

// Interleaved stereo float frames of the file played at `rate`, with one second of tail after
// the last event. Errors: "SMF parse: {}", "SMPTE-timed SMF unsupported", "synthesiser set-up: {}",
// "soundfont load: {}", and a render longer than 20 minutes.
Result<std::vector<float>> render_gm_music(std::span<const uint8_t> soundfont, std::span<const uint8_t> smf,
                                           uint32_t rate);

}  // namespace ruv::import
