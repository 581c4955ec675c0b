#pragma once
// Helpers of the audio tests: a mixer wired to a command channel, and a recording receiver.
#include <memory>
#include <vector>

#include "audio/audio_command.hpp"
#include "audio/output.hpp"

namespace ruv::audio::test {

// A 48 kHz stereo mixer (or another rate / channel count) with the sender that feeds it.
struct MixerRig {
  CommandSender sender;
  std::shared_ptr<AudioStatus> status = std::make_shared<AudioStatus>();
  std::unique_ptr<Mixer> mixer;

  explicit MixerRig(double rate = 48000.0, uint16_t channels = 2, size_t max_device_values = 4096) {
    CommandChannel ch = make_command_channel();
    sender = std::move(ch.sender);
    mixer = make_mixer(rate, channels, std::move(ch.receiver), status, max_device_values);
  }
  void send(AudioCommand c) { sender.send(std::move(c)); }
  // Renders `frames` stereo frames.
  std::vector<float> mix(size_t frames) {
    std::vector<float> out(frames * 2, 123.0f);
    mix_output(*mixer, out);
    return out;
  }
};

// A sender whose commands are kept for inspection.
struct RecordingSender {
  CommandSender sender;
  CommandReceiver receiver;

  RecordingSender() {
    CommandChannel ch = make_command_channel();
    sender = std::move(ch.sender);
    receiver = std::move(ch.receiver);
  }
  std::vector<AudioCommand> take() {
    std::vector<AudioCommand> out;
    AudioCommand c = AudioCommand::stop_speech();
    while (receiver.try_receive(c)) out.push_back(std::move(c));
    return out;
  }
};

inline Pcm8 pcm8(std::vector<uint8_t> bytes) { return Pcm8(std::move(bytes)); }
inline Pcm16 pcm16(std::vector<int16_t> values) { return Pcm16(std::move(values)); }

}  // namespace ruv::audio::test
