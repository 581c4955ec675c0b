// The mixer's rendering and the data callback around it. Everything here that runs per callback
// takes no lock and allocates nothing; dropping the last reference to a finished buffer frees it.
#include <algorithm>
#include <cmath>

#include "audio/output.hpp"
#include "platform/diag.hpp"
#include "platform/result.hpp"

namespace ruv::audio {

namespace {

constexpr float kFrac = 1.0f / 4294967296.0f;  // 2^-32
constexpr float kPcm16Scale = 1.0f / 32768.0f;  // 2^-15

// The 32-bit cast drops the whole sample index and keeps the fraction: position 1.5, stored as
// 0x180000000, gives 0.5. Fractions within about 2^-25 of 1 round up to exactly 1.0, which simply
// yields the next sample when interpolating.
float frac_of(uint64_t position) { return static_cast<float>(static_cast<uint32_t>(position)) * kFrac; }

// Interpolated value of one channel of a 16-bit stream between frames i and next.
float lerp16(const int16_t* s, uint64_t i, uint64_t next, uint32_t ch, uint32_t c, float frac) {
  // Samples are interleaved, so frame i of channel c sits at i * ch + c. Nothing is bounds-checked
  // here: callers keep both frame indexes below the frame count and c below ch.
  const float a = s[i * ch + c];
  const float b = s[next * ch + c];
  return a + (b - a) * frac;
}

// Reached when a track runs out and when its fade completes. A pending track takes over from frame
// 0 at full level; without one the music falls silent.
void end_track(Mixer& m) {
  m.music.reset();
  if (m.pending) {
    m.music = std::move(m.pending);
    // Moving out of an optional leaves it engaged, so without this reset the emptied track would
    // be promoted again later.
    m.pending.reset();
    m.music->position = 0;
    m.music->fading = false;
    m.music->fade_level = 0.0f;
  }
}

void drain_commands(Mixer& m) {
  // Only a placeholder to receive into; it is applied only after try_receive has reported a
  // command.
  AudioCommand command = AudioCommand::stop_speech();
  while (m.commands.try_receive(command)) apply_command(m, command);
}

// Adds one output frame of every sounding voice to left and right, then advances each voice by its
// own step. A voice that ends here gives up its buffer, and that marks it idle.
void render_voices(Mixer& m, float& left, float& right) {
  const float gain = m.sfx_volume * m.duck;
  for (MixerVoice& v : m.voices) {
    const size_t len = v.pcm.size();
    if (len == 0) continue;
    uint64_t i = v.position >> 32;
    if (i >= len) {
      if (!v.looping) {
        v.pcm.reset();
        v.fading = false;
        continue;
      }
      // The modulo keeps the fraction, so a loop stays in pitch across the seam: with 4 samples,
      // position 5.25 becomes 1.25.
      v.position %= static_cast<uint64_t>(len) << 32;
      i = v.position >> 32;
    }
    const float frac = frac_of(v.position);
    // The last sample has no successor. With 4 samples and i = 3, a loop blends towards sample 0
    // while a one-shot holds sample 3.
    const uint64_t j = i + 1 < len ? i + 1 : (v.looping ? 0 : i);
    const uint8_t* s = v.pcm.data();
    // Unsigned 8-bit samples are centred on 128, so after the later scaling 0 becomes -1.0 and 255
    // becomes 127/128.
    const float s0 = static_cast<float>(static_cast<int>(s[i]) - 128);
    const float s1 = static_cast<float>(static_cast<int>(s[j]) - 128);
    const float value = (s0 + (s1 - s0) * frac) * (1.0f / 128.0f) * v.volume * gain;
    // Taken before the decrement below, so the first frame of a fade still sounds at full level.
    const float f = v.fading ? v.fade_level : 1.0f;
    v.position += v.step;
    if (v.fading) {
      v.fade_level -= m.fade_step;
      if (v.fade_level <= 0.0f) {
        // s points into this buffer, so it may be released only after value has been computed.
        v.pcm.reset();
        v.fading = false;
      }
    }
    // Linear panning: the two shares add up to 1, so a centred voice (0.5) sends half its value to
    // each side.
    left += value * f * (1.0f - v.pan);
    right += value * f * v.pan;
  }
}

void render_music(Mixer& m, float& left, float& right) {
  if (!m.music) return;
  MixerTrack& t = *m.music;
  const uint32_t ch = std::max<uint32_t>(t.channels, 1);
  const size_t values = t.main.size();
  const uint64_t frames = values / ch;
  uint64_t i = t.position >> 32;
  if (i >= frames) {
    // The test for zero frames also protects the modulo below from dividing by zero on an empty
    // looping track. Music adds nothing to this frame; a promoted track starts on the next one.
    if (!t.looping || frames == 0) {
      end_track(m);
      return;
    }
    t.position %= frames << 32;
    i = t.position >> 32;
  }
  const uint64_t next = i + 1 < frames ? i + 1 : (t.looping ? 0 : i);
  const float frac = frac_of(t.position);
  const int16_t* s = t.main.data();
  float l;
  float r;
  if (ch == 1) {
    l = r = lerp16(s, i, next, 1, 0, frac);
  } else {
    // With more than two channels only the first two are heard.
    l = lerp16(s, i, next, ch, 0, frac);
    r = lerp16(s, i, next, ch, 1, frac);
  }
  // The danger layer shares the main track's position, which keeps the two in step. It is read
  // with the same indexes, so a layer shorter than the main track is left out entirely; the tail
  // of a longer one is not read.
  if (t.danger && m.danger_mix > 0.0f && t.danger.size() >= values) {
    const int16_t* d = t.danger.data();
    if (ch == 1) {
      const float dv = lerp16(d, i, next, 1, 0, frac) * m.danger_mix;
      l += dv;
      r += dv;
    } else {
      l += lerp16(d, i, next, ch, 0, frac) * m.danger_mix;
      r += lerp16(d, i, next, ch, 1, frac) * m.danger_mix;
    }
  }
  const float gain = kPcm16Scale * m.music_volume * m.duck * (t.fading ? t.fade_level : 1.0f);
  left += l * gain;
  right += r * gain;
  t.position += t.step;
  if (t.fading) {
    t.fade_level -= m.fade_step;
    // t refers to the object inside m.music, which end_track destroys or replaces, so nothing may
    // use t after this call.
    if (t.fade_level <= 0.0f) end_track(m);
  }
}

void render_speech(Mixer& m, float& left, float& right) {
  if (!m.speech) return;
  MixerSpeech& sp = *m.speech;
  const uint32_t ch = std::max<uint32_t>(sp.channels, 1);
  const uint64_t frames = sp.pcm.size() / ch;
  const uint64_t i = sp.position >> 32;
  // Speech does not loop or fade. Clearing the optional at its end is what turns off the published
  // speech flag.
  if (i >= frames) {
    m.speech.reset();
    return;
  }
  const uint64_t next = i + 1 < frames ? i + 1 : i;
  const float frac = frac_of(sp.position);
  const int16_t* s = sp.pcm.data();
  float l;
  float r;
  if (ch == 1) {
    l = r = lerp16(s, i, next, 1, 0, frac);
  } else {
    l = lerp16(s, i, next, ch, 0, frac);
    r = lerp16(s, i, next, ch, 1, frac);
  }
  // The duck gain is left out on purpose of the formula: it lowers effects and music, while speech
  // keeps its own volume.
  const float gain = kPcm16Scale * m.speech_volume;
  left += l * gain;
  right += r * gain;
  sp.position += sp.step;
}

// Renders out.size() / 2 frames (commands already applied).
void render(Mixer& m, std::span<float> out) {
  // Once the pause ramp has reached zero, nothing advances: positions and running fades stay where
  // they are and continue on resume. Commands are still applied, because they are drained before
  // rendering.
  if (m.paused && m.master_gain <= 0.0f) {
    std::fill(out.begin(), out.end(), 0.0f);
    return;
  }
  const size_t frames = out.size() / 2;
  for (size_t f = 0; f < frames; ++f) {
    float left = 0.0f;
    float right = 0.0f;
    render_voices(m, left, right);
    render_music(m, left, right);
    render_speech(m, left, right);
    if (m.paused) {
      // Pausing ramps the gain down and resuming ramps it up, one fade_step per frame, to avoid a
      // click. Stopping at exactly 0 lets the early return above take effect on the next call.
      if (m.master_gain > 0.0f) m.master_gain = std::max(m.master_gain - m.fade_step, 0.0f);
    } else if (m.master_gain < 1.0f) {
      m.master_gain = std::min(m.master_gain + m.fade_step, 1.0f);
    }
    // Many voices, music and speech are summed without headroom, so the total can leave the -1 to
    // 1 range.
    out[2 * f] = std::clamp(left * m.master_gain, -1.0f, 1.0f);
    out[2 * f + 1] = std::clamp(right * m.master_gain, -1.0f, 1.0f);
  }
  if (out.size() % 2 != 0) out.back() = 0.0f;
}

}  // namespace

uint64_t stream_step(double rate, double output_rate) {
  const double step = (rate / output_rate) * 4294967296.0;
  if (!(step >= 0.0)) return 0;  // negative or NaN
  // The limit is 2^64. Converting a double that large to uint64_t is undefined, so it saturates,
  // as does an infinite ratio. For an ordinary case, 24000 Hz on a 48000 Hz device gives 0.5 *
  // 2^32 = 2147483648.
  if (step >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(step);
}

std::unique_ptr<Mixer> make_mixer(double rate, uint16_t channels, CommandReceiver commands,
                                  std::shared_ptr<AudioStatus> status, size_t max_device_values) {
  auto m = std::make_unique<Mixer>();
  m->output_rate = rate;
  // At 48000 Hz a fade lasts 120 frames, so each frame takes off 1/120. The floor of one frame
  // prevents a division by zero at very low rates.
  m->fade_step = 1.0f / static_cast<float>(std::max(rate * 0.0025, 1.0));
  m->output_channels = std::max<uint16_t>(channels, 1);
  if (m->output_channels != 2) {
    const size_t frames = max_device_values / m->output_channels;
    // For 6 channels and 6144 device values this is 1024 frames, or 2048 floats. At least one
    // stereo frame is kept, which fill_output_buffer asserts.
    m->scratch.assign(std::max<size_t>(2 * frames, 2), 0.0f);
  }
  m->commands = std::move(commands);
  m->status = std::move(status);
  return m;
}

void apply_command(Mixer& m, AudioCommand& c) {
  switch (c.kind()) {
    case AudioCommandKind::StartVoice: {
      // The modulo keeps any slot number inside the array. A sound already in that slot is
      // replaced at once, without a fade.
      MixerVoice& v = m.voices[c.slot() % kVoiceCount];
      v.step = stream_step(c.rate(), m.output_rate);
      v.pcm = c.take_pcm8();
      // An empty buffer would never sound, end or finish a stop fade: the voice stays idle.
      if (v.pcm.size() == 0) v.pcm.reset();
      v.position = 0;
      v.volume = static_cast<float>(c.volume()) / 32767.0f;
      v.pan = static_cast<float>(c.pan()) / 65535.0f;
      v.looping = c.looping();
      v.fading = false;
      break;
    }
    case AudioCommandKind::StopVoice: {
      MixerVoice& v = m.voices[c.slot() % kVoiceCount];
      // A repeated stop must not set the level back to 1, or the fade would start over and last
      // longer.
      if (v.pcm && !v.fading) {
        v.fading = true;
        v.fade_level = 1.0f;
      }
      break;
    }
    case AudioCommandKind::SetVoiceVolume:
      m.voices[c.slot() % kVoiceCount].volume = static_cast<float>(c.volume()) / 32767.0f;
      break;
    case AudioCommandKind::PlayMusic: {
      MixerTrack t;
      t.step = stream_step(c.rate(), m.output_rate);
      t.channels = std::max<uint16_t>(c.channels(), 1);
      t.looping = c.looping();
      t.main = c.take_main();
      t.danger = c.take_danger();
      // The running track fades out first and end_track then promotes the pending one. A further
      // PlayMusic during that fade replaces the pending track without restarting the fade, so the
      // latest request wins.
      if (m.music) {
        m.pending = std::move(t);
        if (!m.music->fading) {
          m.music->fading = true;
          m.music->fade_level = 1.0f;
        }
      } else {
        m.music = std::move(t);
        m.pending.reset();
      }
      break;
    }
    case AudioCommandKind::SetDangerMix:
      m.danger_mix = c.gain();
      break;
    case AudioCommandKind::StopMusic:
      // Dropped first, otherwise end_track would start the pending track when the fade completes.
      m.pending.reset();
      if (m.music && !m.music->fading) {
        m.music->fading = true;
        m.music->fade_level = 1.0f;
      }
      break;
    case AudioCommandKind::PlaySpeech: {
      MixerSpeech sp;
      sp.step = stream_step(c.rate(), m.output_rate);
      sp.channels = std::max<uint16_t>(c.channels(), 1);
      sp.pcm = c.take_main();
      m.speech = std::move(sp);
      break;
    }
    case AudioCommandKind::StopSpeech:
      m.speech.reset();
      break;
    case AudioCommandKind::SetDuck:
      m.duck = c.gain();
      break;
    case AudioCommandKind::SetVolumes:
      m.sfx_volume = c.gain();
      m.music_volume = c.music_volume();
      m.speech_volume = c.speech_volume();
      break;
    case AudioCommandKind::SetPaused:
      m.paused = c.paused();
      break;
  }
}

void mix_output(Mixer& m, std::span<float> out) {
  drain_commands(m);
  render(m, out);
}

uint32_t busy_voice_mask(const Mixer& m) {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < kVoiceCount; ++i) {
    const MixerVoice& v = m.voices[i];
    // A stopped voice still counts as busy while it fades, because its buffer is held until the
    // fade ends.
    if (v.pcm && (v.looping || (v.position >> 32) < v.pcm.size())) mask |= 1u << i;
  }
  return mask;
}

void fill_output_buffer(Mixer& m, std::span<float> out) {
  const size_t n = out.size();
  const uint32_t ch = m.output_channels;
  if (ch == 2) {
    mix_output(m, out);
  } else {
    // Render stereo into the scratch buffer, a scratch-full of frames at a time, and spread
    // each frame over the device's channels. Commands are applied once, before the first frame.
    drain_commands(m);
    // Clearing first leaves silence in the channels beyond the second and in any values after the
    // last whole frame.
    std::fill(out.begin(), out.end(), 0.0f);
    const size_t frames = n / ch;
    // A device buffer larger than the scratch is rendered in pieces: 1500 frames with room for
    // 1024 become 1024 and then 476.
    const size_t chunk = std::max<size_t>(m.scratch.size() / 2, 1);
    RUV_ASSERT(m.scratch.size() >= 2);
    for (size_t done = 0; done < frames;) {
      const size_t count = std::min(chunk, frames - done);
      std::span<float> stereo(m.scratch.data(), 2 * count);
      render(m, stereo);
      for (size_t f = 0; f < count; ++f) {
        const float l = stereo[2 * f];
        const float r = stereo[2 * f + 1];
        if (ch == 1) {
          // Averaging keeps the mono result within range: two full-scale sides of 1.0 give 1.0,
          // not 2.0.
          out[done + f] = (l + r) * 0.5f;
        } else {
          out[(done + f) * ch] = l;
          out[(done + f) * ch + 1] = r;
        }
      }
      done += count;
    }
  }
  if (m.status) {
    m.status->callbacks.fetch_add(1, std::memory_order_relaxed);
    // Computed after rendering, so voices that ended within this buffer are already missing from
    // the mask.
    m.status->busy_voices.store(busy_voice_mask(m), std::memory_order_relaxed);
    m.status->speech_playing.store(m.speech.has_value(), std::memory_order_relaxed);
  }
}

uint16_t choose_output_channels(uint16_t default_channels, uint32_t rate,
                                const std::optional<std::vector<OutputConfigRange>>& supported) {
  if (default_channels == 2) return 2;
  if (supported) {
    for (const OutputConfigRange& c : *supported) {
      if (c.channels == 2 && c.min_rate <= rate && rate <= c.max_rate) return 2;
    }
  }
  return std::max<uint16_t>(default_channels, 1);
}

bool stream_error_needs_rebuild(StreamErrorKind kind) {
  switch (kind) {
    case StreamErrorKind::RouteChanged:
    case StreamErrorKind::DeviceNotAvailable:
    case StreamErrorKind::HostUnavailable:
    case StreamErrorKind::StreamInvalidated:
      return true;
    default:
      return false;
  }
}

std::vector<std::string> fold_stream_error(StreamErrorState& state, const StreamError& error) {
  // Done before the repeat check, so a repeated error asks for a rebuild again even though it
  // prints nothing.
  if (stream_error_needs_rebuild(error.kind) && state.status) {
    state.status->rebuild_requested.store(true, std::memory_order_relaxed);
  }
  std::vector<std::string> lines;
  if (error.text == state.last_text) {
    ++state.repeats;
    return lines;
  }
  // Repeats are reported only when a different text arrives: A, A, A, B prints A, and later
  // "repeated 2 more time(s)" followed by B.
  if (state.repeats > 0) {
    lines.push_back("audio stream error: (previous error repeated " + std::to_string(state.repeats) +
                    " more time(s))");
  }
  lines.push_back("audio stream error: " + error.text);
  state.last_text = error.text;
  state.repeats = 0;
  return lines;
}

void report_stream_error(StreamErrorState& state, const StreamError& error) {
  for (const std::string& line : fold_stream_error(state, error)) platform::trace_line(line);
}

}  // namespace ruv::audio
