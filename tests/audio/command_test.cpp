// Command records, shared buffers and the one-way channel.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "audio/audio_command.hpp"
#include "audio_test_util.hpp"

namespace command_test {

namespace {

using ruv::audio::AudioCommand;
using ruv::audio::AudioCommandKind;
using ruv::audio::CommandSender;
using ruv::audio::make_command_channel;
using ruv::audio::Pcm16;
using ruv::audio::Pcm8;
using ruv::audio::test::pcm16;
using ruv::audio::test::pcm8;
using ruv::audio::test::RecordingSender;

// The kinds are compared as plain integers, so a kind inserted before SetPaused would shift 10 and
// fail here.
TEST(AudioCommand, KindsKeepTheirNumbersAndFields) {
  EXPECT_EQ(static_cast<int>(AudioCommandKind::StartVoice), 0);
  EXPECT_EQ(static_cast<int>(AudioCommandKind::StopSpeech), 7);
  EXPECT_EQ(static_cast<int>(AudioCommandKind::SetPaused), 10);

  Pcm8 voice = pcm8({1, 2, 3});
  // Each numeric field gets a different value, so two swapped arguments would show up in the
  // getters. Slot 31 is the highest of the 32 voices and 65535 is pan fully right.
  AudioCommand start = AudioCommand::start_voice(31, voice, 22050, 32767, 65535, true);
  EXPECT_EQ(start.kind(), AudioCommandKind::StartVoice);
  EXPECT_EQ(start.slot(), 31);
  EXPECT_EQ(start.rate(), 22050u);
  EXPECT_EQ(start.volume(), 32767);
  EXPECT_EQ(start.pan(), 65535);
  EXPECT_TRUE(start.looping());
  // This checks identity, not equal bytes: the record must hold the caller's buffer and not a
  // copy.
  EXPECT_TRUE(start.pcm8().same_buffer(voice));

  AudioCommand music = AudioCommand::play_music(pcm16({1, 2}), pcm16({3, 4}), 44100, 2, false);
  EXPECT_EQ(music.channels(), 2);
  EXPECT_EQ(music.rate(), 44100u);
  EXPECT_EQ(music.main().size(), 2u);
  EXPECT_EQ(music.danger().samples()[1], 4);

  AudioCommand volumes = AudioCommand::set_volumes(0.25f, 0.5f, 0.75f);
  EXPECT_EQ(volumes.gain(), 0.25f);
  EXPECT_EQ(volumes.music_volume(), 0.5f);
  EXPECT_EQ(volumes.speech_volume(), 0.75f);
  EXPECT_TRUE(AudioCommand::set_paused(true).paused());
}

TEST(AudioCommand, BuffersAreSharedAndReleasedByTheLastHolder) {
  Pcm16 main = pcm16({1, 2, 3});
  Pcm16 danger = pcm16({4, 5, 6});
  {
    AudioCommand c = AudioCommand::play_music(main, danger, 48000, 1, true);
    EXPECT_EQ(main.use_count(), 2u);
    // The move hands the reference over. If it left one behind in c, the count would be 3 here.
    AudioCommand moved = std::move(c);
    EXPECT_EQ(main.use_count(), 2u);
    // take_main passes the record's reference to the caller, so the two holders are now main and
    // taken.
    Pcm16 taken = moved.take_main();
    EXPECT_EQ(main.use_count(), 2u);
  }
  // The danger handle was not taken out; it is released when moved is destroyed at the end of the
  // block.
  EXPECT_EQ(main.use_count(), 1u);
  EXPECT_EQ(danger.use_count(), 1u);
}

TEST(AudioCommand, ChannelKeepsOrderAndGrowsWithoutBound) {
  RecordingSender rec;
  // The volume carries the sequence number. 10000 fits in 16 bits, so no two commands look alike
  // and a lost or swapped one is noticed.
  for (uint32_t i = 0; i < 10000; ++i) rec.sender.send(AudioCommand::set_voice_volume(i % 32, static_cast<uint16_t>(i)));
  auto got = rec.take();
  ASSERT_EQ(got.size(), 10000u);
  for (uint32_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].volume(), static_cast<uint16_t>(i));
  // Nodes are reused after a drain.
  rec.sender.send(AudioCommand::stop_music());
  EXPECT_EQ(rec.take().size(), 1u);
}

TEST(AudioCommand, SendsWithoutReceiverAreDroppedWithTheirBuffers) {
  Pcm8 sample = pcm8({9, 9});
  CommandSender none;
  EXPECT_FALSE(none.connected());
  none.send(AudioCommand::start_voice(0, sample, 8000, 1, 2, false));
  EXPECT_EQ(sample.use_count(), 1u);

  auto channel = make_command_channel();
  channel.sender.send(AudioCommand::start_voice(0, sample, 8000, 1, 2, false));
  EXPECT_EQ(sample.use_count(), 2u);
  {
    // Moving the receiver into this block destroys it at the closing brace while the sender lives
    // on.
    auto gone = std::move(channel.receiver);
  }
  EXPECT_EQ(sample.use_count(), 1u);  // queued commands went with the receiver
  EXPECT_FALSE(channel.sender.connected());
  channel.sender.send(AudioCommand::start_voice(0, sample, 8000, 1, 2, false));
  EXPECT_EQ(sample.use_count(), 1u);
}

TEST(AudioCommand, ProducerAndConsumerThreadsSeeEveryCommandInOrder) {
  auto channel = make_command_channel();
  Pcm8 sample = pcm8({1});
  constexpr uint32_t kCount = 200000;
  std::thread producer([&] {
    for (uint32_t i = 0; i < kCount; ++i) {
      // The slot repeats after 32 commands, so the rate carries the sequence number. Each command
      // also holds a reference to the sample, which makes both threads change its count at the
      // same time.
      channel.sender.send(AudioCommand::start_voice(static_cast<uint8_t>(i % 32), sample, i, 0, 0, false));
    }
  });
  uint32_t next = 0;
  bool ordered = true;
  AudioCommand c = AudioCommand::stop_speech();
  // This loop spins until every command has arrived, so a lost command shows as a hang and not as
  // a failed check.
  while (next < kCount) {
    if (channel.receiver.try_receive(c)) {
      // The result is collected rather than asserted, because leaving the test early would destroy
      // a thread that has not been joined and end the process.
      ordered = ordered && c.rate() == next;
      ++next;
    }
  }
  producer.join();
  EXPECT_TRUE(ordered);
  EXPECT_FALSE(channel.receiver.try_receive(c));
  // c still holds the last command and its sample reference; overwriting it drops that reference
  // before the count is checked.
  c = AudioCommand::stop_speech();
  EXPECT_EQ(sample.use_count(), 1u);
}

}  // namespace

}  // namespace command_test
