// The mixer from command lists, frame by frame.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/output.hpp"
#include "audio_test_util.hpp"

namespace mixer_test {

namespace {

using ruv::audio::AudioCommand;
using ruv::audio::busy_voice_mask;
using ruv::audio::Pcm16;
using ruv::audio::Pcm8;
using ruv::audio::stream_step;
using ruv::audio::test::MixerRig;
using ruv::audio::test::pcm16;
using ruv::audio::test::pcm8;

// Pan runs from 0 (left) to 65535 (right) and the two gains add up to 1. The centre value 32767 is
// just under half, which gives about 0.500008 on the left and 0.499992 on the right.
constexpr float kCentreLeft = 1.0f - 32767.0f / 65535.0f;
constexpr float kCentreRight = 32767.0f / 65535.0f;

// The rendered buffer is interleaved, so frame f occupies values 2f and 2f + 1.
float left(const std::vector<float>& out, size_t frame) { return out[2 * frame]; }
float right(const std::vector<float>& out, size_t frame) { return out[2 * frame + 1]; }

// Frames whose left value is not zero.
size_t sounding_frames(const std::vector<float>& out) {
  size_t n = 0;
  // The comparison adds 0 or 1. Sounding frames are counted wherever they lie, so callers that
  // read the result as a length rely on sources that have no zero samples.
  for (size_t f = 0; f < out.size() / 2; ++f) n += left(out, f) != 0.0f;
  return n;
}

// A step is a 32.32 fixed-point count of source frames per device frame: equal rates give 1 << 32
// and half the rate gives 1 << 31. Negative and NaN rates become 0, and a quotient too large for
// 64 bits stays at the maximum.
TEST(AudioMixer, StepFromRateSaturates) {
  EXPECT_EQ(stream_step(48000, 48000), uint64_t{1} << 32);
  EXPECT_EQ(stream_step(24000, 48000), uint64_t{1} << 31);
  EXPECT_EQ(stream_step(-1, 48000), 0u);
  EXPECT_EQ(stream_step(std::nan(""), 48000), 0u);
  EXPECT_EQ(stream_step(1e30, 1), UINT64_MAX);
}

TEST(AudioMixer, OneSampleVoiceSoundsOneFrameThenGoesIdle) {
  MixerRig rig;
  // Samples are unsigned with silence at 128, so 255 decodes to (255 - 128) / 128 = 127/128.
  // Volume 32767 is a gain of 1.
  rig.send(AudioCommand::start_voice(3, pcm8({255}), 48000, 32767, 32767, false));
  const auto out = rig.mix(4);
  const float v = 127.0f / 128.0f;
  EXPECT_FLOAT_EQ(left(out, 0), v * kCentreLeft);
  EXPECT_FLOAT_EQ(right(out, 0), v * kCentreRight);
  EXPECT_GT(left(out, 0), right(out, 0));  // the centre leans a hair to the left
  for (size_t f = 1; f < 4; ++f) EXPECT_EQ(left(out, f), 0.0f) << f;
  EXPECT_EQ(busy_voice_mask(*rig.mixer), 0u);
  // A finished voice must also give up its buffer, not just leave the busy mask.
  EXPECT_FALSE(rig.mixer->voices[3].pcm);
}

TEST(AudioMixer, LoopingVoiceInterpolatesAcrossTheWrap) {
  MixerRig rig;
  // Two samples at half the device rate: every second frame lies halfway between samples, and
  // the partner of the last sample is the first.
  rig.send(AudioCommand::start_voice(0, pcm8({128 + 64, 128 - 64}), 24000, 32767, 0, true));
  const auto out = rig.mix(9);
  // The bytes 192 and 64 decode to 0.5 and -0.5. Frame 1 is their midpoint, 0, and frame 3 is the
  // midpoint between the last sample and the first one again, also 0. Without the wrap, frame 3
  // would have no proper partner.
  const std::vector<float> want = {0.5f, 0.0f, -0.5f, 0.0f, 0.5f, 0.0f, -0.5f, 0.0f, 0.5f};
  for (size_t f = 0; f < want.size(); ++f) {
    EXPECT_FLOAT_EQ(left(out, f), want[f]) << f;
    EXPECT_EQ(right(out, f), 0.0f) << f;  // pan 0: all left
  }
  EXPECT_EQ(busy_voice_mask(*rig.mixer), 1u);
}

TEST(AudioMixer, StopFadesOverTwoAndAHalfMilliseconds) {
  MixerRig rig;
  // A looping single sample at pan 0 is a constant level with left gain 1, so the left output
  // shows the shape of the fade directly.
  rig.send(AudioCommand::start_voice(7, pcm8({255}), 48000, 32767, 0, true));
  // This renders a few frames first, so the stop reaches a voice that is already playing.
  rig.mix(10);
  rig.send(AudioCommand::stop_voice(7));
  const auto out = rig.mix(200);
  // 2.5 ms at 48 kHz is 120 frames; the level falls every frame.
  const size_t n = sounding_frames(out);
  // The range leaves room for one extra frame, should the last fade step round to slightly above
  // zero.
  EXPECT_GE(n, 120u);
  EXPECT_LE(n, 121u);
  // The first frame after the stop is still at full level; the fall begins with the second.
  EXPECT_FLOAT_EQ(left(out, 0), 127.0f / 128.0f);
  for (size_t f = 1; f < n; ++f) EXPECT_LT(left(out, f), left(out, f - 1)) << f;
  EXPECT_EQ(busy_voice_mask(*rig.mixer), 0u);
}

TEST(AudioMixer, StopOnIdleOrFadingVoiceChangesNothing) {
  MixerRig rig;
  // A stop for a voice that never started must not make a sound or start a fade.
  rig.send(AudioCommand::stop_voice(1));
  EXPECT_EQ(sounding_frames(rig.mix(8)), 0u);
  rig.send(AudioCommand::start_voice(1, pcm8({255}), 48000, 32767, 0, true));
  rig.send(AudioCommand::stop_voice(1));
  // 60 of the 120 fade frames are rendered, which leaves the level at about one half.
  rig.mix(60);
  const float level = rig.mixer->voices[1].fade_level;
  rig.send(AudioCommand::stop_voice(1));  // already fading: the fade goes on, not from 1.0
  // Rendering zero frames moves no fade, so a difference in the level could come only from the
  // second stop.
  rig.mix(0);
  EXPECT_EQ(rig.mixer->voices[1].fade_level, level);
}

TEST(AudioMixer, StartThenStopInOneFramePlaysAtMostTheFade) {
  MixerRig rig;
  // The sample lasts a full second, far beyond the 1000 frames rendered below, so a short sound
  // can only be the work of the stop.
  rig.send(AudioCommand::start_voice(2, pcm8(std::vector<uint8_t>(48000, 255)), 48000, 32767, 0, false));
  rig.send(AudioCommand::stop_voice(2));
  EXPECT_LE(sounding_frames(rig.mix(1000)), 121u);
}

TEST(AudioMixer, EmptyBufferLeavesTheVoiceIdle) {
  MixerRig rig;
  // Looping is the harder case for an empty buffer, since there is no length to wrap the position
  // by. The start must leave the voice idle instead.
  rig.send(AudioCommand::start_voice(4, pcm8({}), 48000, 32767, 0, true));
  rig.mix(4);
  EXPECT_EQ(busy_voice_mask(*rig.mixer), 0u);
}

TEST(AudioMixer, VoiceVolumeSetsAtOnceWhetherOrNotPlaying) {
  MixerRig rig;
  // The slot is idle here, yet the volume is stored: 16384 / 32767 is about 0.5.
  rig.send(AudioCommand::set_voice_volume(9, 16384));
  rig.mix(1);
  EXPECT_FLOAT_EQ(rig.mixer->voices[9].volume, 16384.0f / 32767.0f);
  rig.send(AudioCommand::start_voice(9, pcm8({255}), 48000, 32767, 0, true));
  // The start brings its own volume of 32767, and the later command overrides it before the first
  // frame is rendered. Silence from frame 0 shows that the commands run in order and that a volume
  // change has no ramp.
  rig.send(AudioCommand::set_voice_volume(9, 0));
  EXPECT_EQ(sounding_frames(rig.mix(4)), 0u);
}

// Music whose frame f holds `base + f` (mono).
Pcm16 ramp_track(int16_t base, size_t frames) {
  std::vector<int16_t> v(frames);
  // The frame number can be read back from the sample, so tests can tell which frame of which
  // track they hear. The sum must stay within 16 bits; the tests here go no higher than 3000 +
  // 399.
  for (size_t f = 0; f < frames; ++f) v[f] = static_cast<int16_t>(base + static_cast<int16_t>(f));
  return Pcm16(std::move(v));
}

TEST(AudioMixer, MusicHandsOverAfterTheFade) {
  MixerRig rig;
  // The old track is a constant 16384 / 32768 = 0.5 and loops, so only the fade can bring it down.
  rig.send(AudioCommand::play_music(pcm16(std::vector<int16_t>(1000, 16384)), Pcm16(), 48000, 1, true));
  rig.mix(10);
  rig.send(AudioCommand::play_music(ramp_track(1000, 400), Pcm16(), 48000, 1, false));
  auto out = rig.mix(200);
  size_t fade = 0;
  // The loop counts the leading frames that keep falling from 0.5. The last fade frames are near
  // 0.5 / 120 = 0.004 and the new track enters at 1000 / 32768 = 0.031, so that rise ends the
  // count.
  while (fade < 200 && left(out, fade) > 0.0f && left(out, fade) <= 0.5f + 1e-6f &&
         (fade == 0 || left(out, fade) < left(out, fade - 1))) {
    ++fade;
  }
  EXPECT_GE(fade, 120u);
  EXPECT_LE(fade, 121u);
  // The next frame is the new track's first frame, then its second.
  EXPECT_FLOAT_EQ(left(out, fade), 1000.0f / 32768.0f);
  // Had the new track been running silently during the fade, it would enter about 120 frames
  // further on and not at its start.
  EXPECT_FLOAT_EQ(left(out, fade + 1), 1001.0f / 32768.0f);
  EXPECT_FLOAT_EQ(right(out, fade), left(out, fade));  // mono on both sides
}

TEST(AudioMixer, SecondPlayDuringFadeReplacesPendingWithoutRestartingFade) {
  MixerRig rig;
  rig.send(AudioCommand::play_music(pcm16(std::vector<int16_t>(1000, 16384)), Pcm16(), 48000, 1, true));
  rig.send(AudioCommand::play_music(ramp_track(1000, 400), Pcm16(), 48000, 1, false));
  // Both plays are applied at the start of this render, so the first track is already fading and
  // is halfway down after 60 frames.
  rig.mix(60);
  const float level = rig.mixer->music->fade_level;
  rig.send(AudioCommand::play_music(ramp_track(3000, 400), Pcm16(), 48000, 1, false));
  auto out = rig.mix(200);
  // About 60 frames of fade remain, then the last pending track starts from its first frame.
  size_t first = 0;
  while (first < 200 && std::abs(left(out, first) - 3000.0f / 32768.0f) > 1e-9f) ++first;
  // 120 - 60 leaves about 60 frames. A fade restarted by the third play would put this near 120,
  // and a pending track that was not replaced would never give the value 3000.
  EXPECT_GE(first, 58u);
  EXPECT_LE(first, 62u);
  // This confirms that the fade was really under way when the third play was sent.
  EXPECT_LT(level, 1.0f);
}

TEST(AudioMixer, StopMusicDuringFadeCancelsThePendingTrack) {
  MixerRig rig;
  rig.send(AudioCommand::play_music(pcm16(std::vector<int16_t>(1000, 16384)), Pcm16(), 48000, 1, true));
  rig.send(AudioCommand::play_music(ramp_track(1000, 400), Pcm16(), 48000, 1, false));
  rig.mix(30);
  rig.send(AudioCommand::stop_music());
  auto out = rig.mix(300);
  // After 30 frames about 90 of the fade remain. A restarted fade would sound for about 120
  // frames, and the pending track would add up to 400.
  EXPECT_LT(sounding_frames(out), 100u);
  EXPECT_FALSE(rig.mixer->music);
  EXPECT_FALSE(rig.mixer->pending);
}

TEST(AudioMixer, NonLoopingTrackEndsAfterItsLastFrame) {
  MixerRig rig;
  rig.send(AudioCommand::play_music(ramp_track(100, 3), Pcm16(), 48000, 1, false));
  auto out = rig.mix(5);
  // The last frame is heard at its own value, and frame 3 is silent, so the track neither repeats
  // nor wraps.
  EXPECT_FLOAT_EQ(left(out, 2), 102.0f / 32768.0f);
  EXPECT_EQ(left(out, 3), 0.0f);
  EXPECT_FALSE(rig.mixer->music);
}

TEST(AudioMixer, DangerLayerNeedsAFullLengthBuffer) {
  struct Case {
    size_t danger_values;
    float mix;
    float want;  // left of frame 0
  };
  // The danger layer is added on top of the main one, scaled by the mix. With 0.5 the sum is 1000
  // + 0.5 * 2000 = 2000, or about 0.061 of full scale.
  const Case cases[] = {
      {4, 0.5f, (1000.0f + 0.5f * 2000.0f) / 32768.0f},
      {3, 1.0f, 1000.0f / 32768.0f},  // shorter than main: never heard
      {4, 0.0f, 1000.0f / 32768.0f},
  };
  for (const Case& c : cases) {
    MixerRig rig;
    // The mix belongs to the mixer and not to a track, so it can be set before the music starts
    // and applies from its first frame.
    rig.send(AudioCommand::set_danger_mix(c.mix));
    rig.send(AudioCommand::play_music(pcm16({1000, 1000, 1000, 1000}),
                                      pcm16(std::vector<int16_t>(c.danger_values, 2000)), 48000, 1, true));
    auto out = rig.mix(1);
    EXPECT_FLOAT_EQ(left(out, 0), c.want) << c.danger_values << " " << c.mix;
  }
}

TEST(AudioMixer, StereoAndWiderStreamsUseTheFirstTwoChannels) {
  MixerRig rig;
  // Three channels per frame: the third is ignored.
  rig.send(AudioCommand::play_music(pcm16({1000, 2000, 30000, 1000, 2000, 30000}), Pcm16(), 48000, 3, true));
  // Music and speech are summed per side: left is 1000 - 4000 = -3000 and right is 2000 + 8000 =
  // 10000. Reading the music with a wrong frame size would pull in the conspicuous 30000.
  rig.send(AudioCommand::play_speech(pcm16({-4000, 8000}), 48000, 2));
  auto out = rig.mix(1);
  EXPECT_FLOAT_EQ(left(out, 0), (1000.0f - 4000.0f) / 32768.0f);
  EXPECT_FLOAT_EQ(right(out, 0), (2000.0f + 8000.0f) / 32768.0f);
}

TEST(AudioMixer, DuckLowersVoicesAndMusicButNotSpeech) {
  MixerRig rig;
  rig.send(AudioCommand::set_duck(0.25f));
  rig.send(AudioCommand::start_voice(0, pcm8({192}), 48000, 32767, 0, true));
  auto voice = rig.mix(1);
  EXPECT_FLOAT_EQ(left(voice, 0), 0.5f * 0.25f);
  rig.send(AudioCommand::stop_voice(0));
  // 200 frames outlast the 120-frame fade, so the voice is gone before the music is measured
  // alone.
  rig.mix(200);
  rig.send(AudioCommand::play_music(pcm16({8192}), Pcm16(), 48000, 1, true));
  // 8192 / 32768 is 0.25, and the duck takes it down to 0.0625.
  EXPECT_FLOAT_EQ(left(rig.mix(1), 0), 0.25f * 0.25f);
  rig.send(AudioCommand::stop_music());
  rig.mix(200);
  rig.send(AudioCommand::play_speech(pcm16({8192, 8192}), 48000, 1));
  // The speech keeps its full 0.25 although the duck is still set.
  EXPECT_FLOAT_EQ(left(rig.mix(1), 0), 0.25f);
}

TEST(AudioMixer, CategoryVolumesScaleTheirStreams) {
  MixerRig rig;
  rig.send(AudioCommand::set_volumes(0.5f, 0.25f, 0.125f));
  rig.send(AudioCommand::start_voice(0, pcm8({192}), 48000, 32767, 0, true));
  rig.send(AudioCommand::play_music(pcm16({16384}), Pcm16(), 48000, 1, true));
  rig.send(AudioCommand::play_speech(pcm16({16384, 16384}), 48000, 1));
  // The voice, music and speech samples all decode to 0.5, so the sum is 0.25 + 0.125 + 0.0625 =
  // 0.4375. The first volume scales the voice alone; if it acted as a master gain, the sum would
  // be smaller.
  EXPECT_FLOAT_EQ(left(rig.mix(1), 0), 0.5f * 0.5f + 0.5f * 0.25f + 0.5f * 0.125f);
}

TEST(AudioMixer, PauseRampsDownFreezesAndResumesWhereItStopped) {
  MixerRig rig;
  std::vector<uint8_t> bytes(48000);
  // The bytes run from 129 to 228 and skip the silent value 128. With the speech also positive,
  // the sum is never zero, so a zero frame means the pause itself.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(129 + i % 100);
  rig.send(AudioCommand::start_voice(5, pcm8(bytes), 48000, 32767, 0, false));
  rig.send(AudioCommand::play_speech(pcm16(std::vector<int16_t>(48000, 1000)), 48000, 1));
  rig.mix(100);
  rig.send(AudioCommand::set_paused(true));
  auto ramp = rig.mix(200);
  const size_t n = sounding_frames(ramp);
  // The master gain goes down over about 120 frames, the same length as a voice fade.
  EXPECT_GE(n, 119u);
  EXPECT_LE(n, 121u);
  // The positions are read once the ramp has ended. A paused mixer must not move them, or playback
  // would resume further on.
  const uint64_t voice_at = rig.mixer->voices[5].position;
  const uint64_t speech_at = rig.mixer->speech->position;
  auto silent = rig.mix(1000);
  EXPECT_EQ(sounding_frames(silent), 0u);
  EXPECT_EQ(rig.mixer->voices[5].position, voice_at);
  EXPECT_EQ(rig.mixer->speech->position, speech_at);
  rig.send(AudioCommand::set_paused(false));
  auto back = rig.mix(200);
  // Positions are 32.32 fixed point, so 200 frames at step 1 add 200 << 32. The frames rendered
  // during the ramp up count as well.
  EXPECT_EQ(rig.mixer->voices[5].position, voice_at + (uint64_t{200} << 32));
  EXPECT_LT(std::abs(left(back, 0)), 0.05f);  // ramping up from silence
  // 200 frames are more than the ramp needs, so the gain is back at exactly full level.
  EXPECT_FLOAT_EQ(rig.mixer->master_gain, 1.0f);
}

TEST(AudioMixer, SumAboveFullScaleIsClipped) {
  MixerRig rig;
  for (uint8_t slot = 0; slot < 4; ++slot) {
    // Four voices at 127/128 on the right add up to about 3.97.
    rig.send(AudioCommand::start_voice(slot, pcm8({255}), 48000, 32767, 65535, true));
    // Byte 0 decodes to -1, so these four add up to -4 on the left. Both ends of the clip are
    // tested in one render.
    rig.send(AudioCommand::start_voice(static_cast<uint8_t>(slot + 4), pcm8({0}), 48000, 32767, 0, true));
  }
  auto out = rig.mix(2);
  EXPECT_EQ(right(out, 0), 1.0f);
  EXPECT_EQ(left(out, 0), -1.0f);
}

TEST(AudioMixer, SpeechEndsByItselfAndStopDropsItAtOnce) {
  MixerRig rig;
  rig.send(AudioCommand::play_speech(pcm16({100, 200, 300}), 48000, 1));
  auto out = rig.mix(4);
  EXPECT_FLOAT_EQ(left(out, 2), 300.0f / 32768.0f);
  EXPECT_EQ(left(out, 3), 0.0f);
  EXPECT_FALSE(rig.mixer->speech);
  rig.send(AudioCommand::play_speech(pcm16(std::vector<int16_t>(100, 100)), 48000, 1));
  // Play and stop arrive in the same batch. Unlike voices and music, speech has no fade, so not
  // one frame is heard.
  rig.send(AudioCommand::stop_speech());
  EXPECT_EQ(sounding_frames(rig.mix(4)), 0u);
}

TEST(AudioMixer, ChannelsZeroCountsAsOne) {
  MixerRig rig;
  // A channel count of zero would give frames of no width. Treated as one, the two values are two
  // mono frames, and frame 1 holds 600 on both sides.
  rig.send(AudioCommand::play_speech(pcm16({500, 600}), 48000, 0));
  auto out = rig.mix(2);
  EXPECT_FLOAT_EQ(left(out, 1), 600.0f / 32768.0f);
  EXPECT_FLOAT_EQ(right(out, 1), 600.0f / 32768.0f);
}

TEST(AudioMixer, BuffersAreReleasedWhenVoicesEnd) {
  MixerRig rig;
  Pcm8 kept = pcm8({200, 200});
  rig.send(AudioCommand::start_voice(0, kept, 48000, 32767, 0, false));
  rig.mix(1);
  // The two holders are this test and the voice, so the command that carried the buffer no longer
  // keeps a reference.
  EXPECT_EQ(kept.use_count(), 2u);
  // The second sample is used up and the voice ends within these four frames, which releases the
  // buffer.
  rig.mix(4);
  EXPECT_EQ(kept.use_count(), 1u);
}

}  // namespace

}  // namespace mixer_test
