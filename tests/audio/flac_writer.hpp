#pragma once
// Writes small FLAC files for the audio tests with libFLAC's encoder.
#include <FLAC/stream_encoder.h>

#include <filesystem>
#include <vector>

namespace ruv::audio::test {

// Interleaved samples at `bits` per sample; true on success.
inline bool write_flac(const std::filesystem::path& path, const std::vector<int32_t>& interleaved, uint32_t rate,
                       uint32_t channels, uint32_t bits = 16) {
  FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
  if (e == nullptr) return false;
  bool ok = FLAC__stream_encoder_set_channels(e, channels) && FLAC__stream_encoder_set_bits_per_sample(e, bits) &&
            FLAC__stream_encoder_set_sample_rate(e, rate) && FLAC__stream_encoder_set_compression_level(e, 0) &&
            FLAC__stream_encoder_init_file(e, path.string().c_str(), nullptr, nullptr) ==
                FLAC__STREAM_ENCODER_INIT_STATUS_OK;
  if (ok && !interleaved.empty()) {
    ok = FLAC__stream_encoder_process_interleaved(e, interleaved.data(),
                                                   static_cast<uint32_t>(interleaved.size() / channels)) != 0;
  }
  ok = FLAC__stream_encoder_finish(e) != 0 && ok;
  FLAC__stream_encoder_delete(e);
  return ok;
}

}  // namespace ruv::audio::test
