// Whole-file FLAC decoding of arbitrary bytes: never crashes, never reads out of bounds, and a
// success holds whole frames of 16-bit samples.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/audio.hpp"
#include "harness.hpp"

namespace fuzz_audio_flac {

RUV_FUZZ_ENTRY(data, size) {
  static const std::string path = "/tmp/fuzz_audio_flac." + std::to_string(getpid()) + ".flac";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  auto decoded = ruv::audio::decode_flac_file(path);
  if (decoded) {
    if (decoded->channels == 0 || decoded->rate == 0) std::abort();
    if (decoded->samples.size() % decoded->channels != 0) std::abort();
  }
  return 0;
}

}  // namespace fuzz_audio_flac
