// Whole-file FLAC decoding with libFLAC.
#include <FLAC/stream_decoder.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/audio.hpp"

namespace ruv::audio {

namespace {

// Shared by the three callbacks through libFLAC's client pointer. A rate or channel count of 0
// means that no stream info or frame has supplied one yet.
struct DecodeState {
  std::vector<int16_t> samples;
  uint32_t rate = 0;
  uint16_t channels = 0;
  std::string error;  // the first failure; decoding stops there
};

// Receives one decoded block as a separate 32-bit buffer per channel and appends it interleaved.
// An abort makes the processing call in decode_flac_file fail, with the reason left in error.
FLAC__StreamDecoderWriteStatus on_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* user) {
  auto* s = static_cast<DecodeState*>(user);
  // The metadata and error callbacks return nothing, so a failure they record takes effect here,
  // at the next frame.
  if (!s->error.empty()) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  const uint32_t bits = frame->header.bits_per_sample;
  if (bits != 16) {
    s->error = std::to_string(bits) + " bits per sample, engine expects 16";
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  const uint32_t ch = frame->header.channels;
  // Normally on_metadata has set both already; the first frame supplies them when no STREAMINFO
  // block came.
  if (s->channels == 0) s->channels = static_cast<uint16_t>(ch);
  if (s->rate == 0) s->rate = frame->header.sample_rate;
  if (ch != s->channels) {
    s->error = "channel count changes from " + std::to_string(s->channels) + " to " + std::to_string(ch);
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  const uint64_t block = frame->header.blocksize;
  // The limit counts values over all channels: a stereo block of 4096 adds 8192. Testing before
  // the loop keeps an oversized block out entirely.
  if (s->samples.size() + block * ch > kMaxDecodedSamples) {
    s->error = "more than " + std::to_string(kMaxDecodedSamples) + " samples";
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  for (uint64_t i = 0; i < block; ++i) {
    for (uint32_t c = 0; c < ch; ++c) s->samples.push_back(static_cast<int16_t>(buffer[c][i]));
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void on_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* user) {
  auto* s = static_cast<DecodeState*>(user);
  if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || !s->error.empty()) return;
  const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
  if (info.bits_per_sample != 16) {
    s->error = std::to_string(info.bits_per_sample) + " bits per sample, engine expects 16";
    return;
  }
  s->rate = info.sample_rate;
  s->channels = static_cast<uint16_t>(info.channels);
  // The declared length is outside data: reserve only what the limit allows.
  const uint64_t declared = info.total_samples * info.channels;
  // total_samples counts per channel and is 0 when the encoder did not know the length; the vector
  // then simply grows as blocks arrive.
  if (declared > 0 && declared <= kMaxDecodedSamples) s->samples.reserve(declared);
}

// libFLAC resynchronises and carries on after such an error, so later ones must not overwrite the
// first.
void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* user) {
  auto* s = static_cast<DecodeState*>(user);
  if (s->error.empty()) s->error = FLAC__StreamDecoderErrorStatusString[status];
}

struct DecoderDeleter {
  void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
};

}  // namespace

Result<DecodedAudio> decode_flac_file(const std::filesystem::path& path) {
  const std::string shown = path.string();
  std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
  if (!decoder) return Error{shown + ": out of memory"};
  DecodeState state;
  const FLAC__StreamDecoderInitStatus init =
      FLAC__stream_decoder_init_file(decoder.get(), shown.c_str(), on_write, on_metadata, on_error, &state);
  if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    return Error{shown + ": " + FLAC__StreamDecoderInitStatusString[init]};
  }
  const bool ok = FLAC__stream_decoder_process_until_end_of_stream(decoder.get()) != 0;
  // Tested before ok because libFLAC can reach the end of the stream successfully after reporting
  // an error, and because this text says more than the decoder state after an abort.
  if (!state.error.empty()) return Error{shown + ": " + state.error};
  if (!ok) {
    return Error{shown + ": " + FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state(decoder.get())]};
  }
  FLAC__stream_decoder_finish(decoder.get());
  if (state.channels == 0 || state.rate == 0) return Error{shown + ": no audio stream"};
  return DecodedAudio{Pcm16(std::move(state.samples)), state.rate, state.channels};
}

}  // namespace ruv::audio
