// The data callback's channel adaptation and status, error folding, and the stream on SDL's
// dummy driver.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "audio/output.hpp"
#include "audio_test_util.hpp"
#include "platform/env.hpp"

namespace output_test {

namespace {

using ruv::audio::AudioCommand;
using ruv::audio::fill_output_buffer;
using ruv::audio::OutputConfigRange;
using ruv::audio::Pcm16;
using ruv::audio::StreamError;
using ruv::audio::StreamErrorKind;
using ruv::audio::StreamErrorState;
using ruv::audio::test::MixerRig;
using ruv::audio::test::pcm16;
using ruv::audio::test::pcm8;

// Left at -0.25, right at +0.5 through a 2-channel speech stream.
void send_split(MixerRig& rig) {
  // The silent stream is queued first and replaced by the next play before anything is rendered.
  // If the later play did not win, the output would be zero.
  rig.send(AudioCommand::play_speech(pcm16(std::vector<int16_t>(2000, 0)), 48000, 2));
  std::vector<int16_t> v;
  for (int i = 0; i < 1000; ++i) {
    // -8192 / 32768 is -0.25 and 16384 / 32768 is 0.5, so the two sides differ in sign and size
    // and a swap is visible.
    v.push_back(-8192);
    v.push_back(16384);
  }
  rig.send(AudioCommand::play_speech(Pcm16(std::move(v)), 48000, 2));
}

TEST(AudioOutput, StereoMonoAndSixChannelDevices) {
  struct Case {
    uint16_t channels;
    std::vector<float> want_frame;  // device values of one frame
  };
  // A mono device gets the average, (-0.25 + 0.5) / 2 = 0.125. Devices with more than two channels
  // get left and right first and silence on the rest.
  const Case cases[] = {
      {2, {-0.25f, 0.5f}},
      {1, {0.125f}},
      {6, {-0.25f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    // A scratch of 8 frames: 20 frames are rendered in three pieces.
    MixerRig rig(48000.0, c.channels, 8 * c.channels);
    send_split(rig);
    // Wider devices get one stray value past the last whole frame.
    std::vector<float> out(20 * c.channels + (c.channels > 1 ? 1 : 0), 7.0f);
    // The buffer was filled with 7, a value outside the audio range, so anything the callback
    // fails to write is seen below.
    fill_output_buffer(*rig.mixer, out);
    for (size_t f = 0; f < 20; ++f) {
      for (size_t k = 0; k < c.channels; ++k) {
        ASSERT_FLOAT_EQ(out[f * c.channels + k], c.want_frame[k]) << c.channels << " frame " << f << " ch " << k;
      }
    }
    // With one channel every value is a whole frame, so there can be no remainder.
    if (c.channels > 1) {
      // The leftover value is too short for a frame and is silenced instead of keeping its old
      // content.
      EXPECT_EQ(out.back(), 0.0f) << c.channels;
    }
    // The upper 32 bits of the position are whole frames. Exactly 20 means that the pieces of 8, 8
    // and 4 frames neither skipped nor repeated source frames and that the stray value used none.
    EXPECT_EQ(rig.mixer->speech->position >> 32, 20u) << c.channels;
  }
}

TEST(AudioOutput, CallbackPublishesCounterMaskAndSpeech) {
  MixerRig rig;
  // 64 values are 32 stereo frames per callback.
  std::vector<float> out(64);
  rig.send(AudioCommand::start_voice(4, pcm8(std::vector<uint8_t>(100, 200)), 48000, 100, 0, false));
  rig.send(AudioCommand::start_voice(30, pcm8({200}), 48000, 100, 0, true));
  rig.send(AudioCommand::play_speech(pcm16(std::vector<int16_t>(1000, 1)), 48000, 1));
  fill_output_buffer(*rig.mixer, out);
  EXPECT_EQ(rig.status->callbacks.load(), 1u);
  // The mask has one bit per slot. Slot 30 guards the upper end of the word.
  EXPECT_EQ(rig.status->busy_voices.load(), (1u << 4) | (1u << 30));
  EXPECT_TRUE(rig.status->speech_playing.load());
  rig.send(AudioCommand::stop_speech());
  fill_output_buffer(*rig.mixer, out);
  fill_output_buffer(*rig.mixer, out);
  // Four callbacks render 128 frames, more than the 100 samples of voice 4, while the looping
  // voice 30 stays busy.
  fill_output_buffer(*rig.mixer, out);  // voice 4 (100 samples) has passed its end
  EXPECT_EQ(rig.status->callbacks.load(), 4u);
  EXPECT_EQ(rig.status->busy_voices.load(), 1u << 30);
  EXPECT_FALSE(rig.status->speech_playing.load());
  // The counter is unsigned and may overflow, so readers have to compare it by difference, as
  // wait_for_callbacks does.
  rig.status->callbacks.store(UINT32_MAX);
  fill_output_buffer(*rig.mixer, out);
  EXPECT_EQ(rig.status->callbacks.load(), 0u);  // wraps
}

TEST(AudioOutput, ChannelCountPrefersStereo) {
  using Ranges = std::optional<std::vector<OutputConfigRange>>;
  struct Case {
    uint16_t default_channels;
    Ranges supported;
    uint16_t want;
  };
  // Stereo is chosen over another default only where a supported range contains the 48000 Hz asked
  // for; 2 channels up to 44100 do not qualify. With no list, or an empty one, the default stands,
  // and a default of 0 is raised to 1.
  const Case cases[] = {
      {2, std::nullopt, 2},
      {1, Ranges{{{1, 8000, 48000}, {2, 8000, 48000}}}, 2},  // mono default, stereo supported
      {1, Ranges{{{2, 8000, 44100}}}, 1},                    // stereo only below the rate
      {6, Ranges{{{6, 8000, 96000}}}, 6},
      {1, std::nullopt, 1},
      {0, std::nullopt, 1},
      {2, Ranges{std::vector<OutputConfigRange>{}}, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ruv::audio::choose_output_channels(c.default_channels, 48000, c.supported), c.want)
        << c.default_channels;
  }
}

TEST(AudioOutput, RepeatedErrorsAreFoldedIntoOneCount) {
  StreamErrorState state;
  state.status = std::make_shared<ruv::audio::AudioStatus>();
  const StreamError underrun{StreamErrorKind::BufferUnderrun, "buffer underrun"};
  std::vector<std::string> lines;
  for (int i = 0; i < 5; ++i) {
    // Only the first of the five equal errors yields a line; the other four are just counted.
    for (auto& l : fold_stream_error(state, underrun)) lines.push_back(l);
  }
  EXPECT_EQ(lines, std::vector<std::string>{"audio stream error: buffer underrun"});
  EXPECT_FALSE(state.status->rebuild_requested.load());
  // A different error first reports the count held back, 5 - 1 = 4, and then itself, so the log
  // keeps its order.
  lines = fold_stream_error(state, StreamError{StreamErrorKind::DeviceNotAvailable, "device gone"});
  EXPECT_EQ(lines, (std::vector<std::string>{"audio stream error: (previous error repeated 4 more time(s))",
                                             "audio stream error: device gone"}));
  EXPECT_TRUE(state.status->rebuild_requested.load());
}

TEST(AudioOutput, OnlyLostDeviceKindsRequestARebuild) {
  using K = StreamErrorKind;
  // These kinds mean that the stream has lost its device or route, which opening a new stream can
  // cure.
  for (K k : {K::RouteChanged, K::DeviceNotAvailable, K::HostUnavailable, K::StreamInvalidated}) {
    EXPECT_TRUE(ruv::audio::stream_error_needs_rebuild(k));
  }
  // Underruns and refused requests stay out of the first group; otherwise a glitch would tear down
  // a stream that still works.
  for (K k : {K::DeviceBusy, K::InvalidArgument, K::PermissionDenied, K::RealtimeDenied, K::ResourceLimit,
              K::UnsupportedConfig, K::UnsupportedOperation, K::BufferUnderrun, K::BufferOverrun, K::BackendError,
              K::Unspecified}) {
    EXPECT_FALSE(ruv::audio::stream_error_needs_rebuild(k));
  }
}

bool wait_for_callbacks(const ruv::audio::AudioStatus& status, uint32_t from, uint32_t count) {
  for (int i = 0; i < 400; ++i) {
    // Unsigned subtraction stays right across the wrap: from UINT32_MAX to a count of 1 is 2
    // callbacks.
    if (status.callbacks.load() - from >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The wait gives up after 400 sleeps of 5 ms, at least two seconds, so a dead device fails the
  // test and does not hang it.
  return false;
}

TEST(AudioOutput, DummyDeviceRunsAndARebuildKeepsTheStatusWords) {
  // The driver has to be chosen before the output is opened, so that the test needs no sound
  // hardware.
  ruv::platform::env_set("SDL_AUDIODRIVER", "dummy");
  ruv::audio::AudioOutput output = ruv::audio::open_audio_output();
  ASSERT_TRUE(ruv::audio::audio_output_running(output));
  auto format = ruv::audio::audio_output_format(output);
  ASSERT_TRUE(format);
  EXPECT_EQ(format->channels, 2);
  EXPECT_GT(format->rate, 0u);
  auto* status = output.status.get();
  ASSERT_TRUE(wait_for_callbacks(*status, 0, 2));

  // The loop keeps the voice busy for as long as the test looks at it.
  output.sender.send(AudioCommand::start_voice(6, pcm8(std::vector<uint8_t>(1 << 20, 200)), 8000, 1000, 0, true));
  uint32_t at = status->callbacks.load();
  // One callback may already be running when the command is queued, so the test waits for a second
  // one that began after it.
  ASSERT_TRUE(wait_for_callbacks(*status, at, 2));
  EXPECT_EQ(status->busy_voices.load(), 1u << 6);

  // The test raises the flag by hand, as a lost device would, and the reopening must clear it.
  status->rebuild_requested.store(true);
  ASSERT_TRUE(ruv::audio::reopen_audio_output(output));
  // The same status object is kept, so pointers to it stay valid and the callback count can still
  // be compared by difference.
  EXPECT_EQ(output.status.get(), status);
  EXPECT_FALSE(status->rebuild_requested.load());
  at = status->callbacks.load();
  ASSERT_TRUE(wait_for_callbacks(*status, at, 2));
  EXPECT_EQ(status->busy_voices.load(), 0u);  // voices are not carried over
  // The sender in output must now reach the new mixer. 1 << 20 samples at 8000 Hz last about 131
  // seconds, so the speech cannot run out before the check.
  output.sender.send(AudioCommand::play_speech(pcm16(std::vector<int16_t>(1 << 20, 1)), 8000, 1));
  at = status->callbacks.load();
  ASSERT_TRUE(wait_for_callbacks(*status, at, 2));
  EXPECT_TRUE(status->speech_playing.load());
  ruv::audio::poll_audio_output(output);  // a running device reports nothing
  EXPECT_FALSE(status->rebuild_requested.load());
}

}  // namespace

}  // namespace output_test
