/*
 * Compresses interleaved 16-bit samples into a complete FLAC file in memory with libFLAC.
 * encode_flac configures an encoder, starts it with three callbacks that share one Sink, feeds it
 * block by block and finishes it. The order matters: settings are accepted only before the start,
 * and the bytes are complete only after the finish. The error text names the stage that failed:
 * config, encode or write.
 */
#include "import/flac_encoder.hpp"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace ruv::import {

namespace {

constexpr uint32_t kBlockSize = 4096;

// Lets unique_ptr delete the encoder on each return path of encode_flac, errors included.
struct EncoderFree {
  void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};

// The file being written, with the position the encoder seeks to when it rewrites STREAMINFO.
struct Sink {
  std::vector<uint8_t> bytes;
  size_t position = 0;
};

FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t count, uint32_t,
                                        uint32_t, void* data) {
  Sink& sink = *static_cast<Sink*>(data);
  // Grows only when a write passes the end, so rewriting earlier bytes keeps what follows them.
  // With 100 bytes held and the position at 8, a write of 34 ends at 42 and the size stays 100.
  if (sink.position + count > sink.bytes.size()) sink.bytes.resize(sink.position + count);
  if (count != 0) std::memcpy(sink.bytes.data() + sink.position, buffer, count);
  sink.position += count;
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus on_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
  Sink& sink = *static_cast<Sink*>(data);
  // An offset equal to the size is allowed, as that is where appending goes on; one beyond it
  // would leave a gap.
  if (offset > sink.bytes.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  sink.position = static_cast<size_t>(offset);
  return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus on_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data) {
  *offset = static_cast<const Sink*>(data)->position;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

std::string state_text(const FLAC__StreamEncoder* encoder) {
  return FLAC__stream_encoder_get_resolved_state_string(encoder);
}

}  // namespace

Result<std::vector<uint8_t>> encode_flac(std::span<const int16_t> samples, uint32_t channels, uint32_t rate) {
  std::unique_ptr<FLAC__StreamEncoder, EncoderFree> encoder(FLAC__stream_encoder_new());
  if (!encoder) return make_error("flac config: out of memory");
  FLAC__StreamEncoder* e = encoder.get();
  // With 0 channels this avoids a division by zero and leaves the refusal to the library.
  const uint64_t frames = channels == 0 ? 0 : samples.size() / channels;
  // The compression level has to come before the stereo, apodization and predictor settings,
  // because it sets those itself and would overwrite them if called later. The chain stops at the
  // first setting refused.
  bool set = FLAC__stream_encoder_set_channels(e, channels) && FLAC__stream_encoder_set_bits_per_sample(e, 16) &&
             FLAC__stream_encoder_set_sample_rate(e, rate) && FLAC__stream_encoder_set_compression_level(e, 5) &&
             FLAC__stream_encoder_set_blocksize(e, kBlockSize) &&
             FLAC__stream_encoder_set_do_mid_side_stereo(e, channels == 2) &&
             FLAC__stream_encoder_set_loose_mid_side_stereo(e, false) &&
             FLAC__stream_encoder_set_apodization(e, "tukey(4e-1)") && FLAC__stream_encoder_set_max_lpc_order(e, 10) &&
             FLAC__stream_encoder_set_qlp_coeff_precision(e, 15) &&
             FLAC__stream_encoder_set_do_qlp_coeff_prec_search(e, false) &&
             FLAC__stream_encoder_set_do_exhaustive_model_search(e, false) &&
             FLAC__stream_encoder_set_total_samples_estimate(e, frames);
  if (!set) return make_error("flac config: " + state_text(e));
  if (channels != 0 && samples.size() % channels != 0) {
    return make_error("flac config: " + std::to_string(samples.size()) + " samples are not whole frames of " +
                      std::to_string(channels) + " channels");
  }
  Sink sink;
  const FLAC__StreamEncoderInitStatus init =
      FLAC__stream_encoder_init_stream(e, on_write, on_seek, on_tell, nullptr, &sink);
  if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    std::string text = FLAC__StreamEncoderInitStatusString[init];
    // This status only says that the encoder's own state holds the cause, so that text is reported
    // instead.
    if (init == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR) text = state_text(e);
    return make_error("flac config: " + text);
  }

  // Widened to 32 bits a block at a time.
  std::vector<FLAC__int32> wide(static_cast<size_t>(kBlockSize) * channels);
  for (size_t at = 0; at < samples.size();) {
    // wide holds whole frames and the total was checked to be whole frames, so count / channels is
    // exact. 10000 stereo samples go in as 8192 and then 1808, which is 4096 and 904 frames.
    const size_t count = std::min(wide.size(), samples.size() - at);
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(at),
              samples.begin() + static_cast<std::ptrdiff_t>(at + count), wide.begin());
    if (!FLAC__stream_encoder_process_interleaved(e, wide.data(), static_cast<uint32_t>(count / channels))) {
      // Read before the finish, which resets the encoder's state and would lose the cause.
      const std::string text = state_text(e);
      (void)FLAC__stream_encoder_finish(e);
      return make_error("flac encode: " + text);
    }
    at += count;
  }
  // Flushes the last partial block and rewrites STREAMINFO through on_seek and on_write, so the
  // bytes may be moved out only after it.
  if (!FLAC__stream_encoder_finish(e)) return make_error("flac write: " + state_text(e));
  return std::move(sink.bytes);
}

}  // namespace ruv::import
