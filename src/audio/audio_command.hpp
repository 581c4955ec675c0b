#pragma once
// What the game thread and the output thread share: immutable reference-counted sample buffers,
// the 32-byte command record, the one-way command channel and the four status words.
//
// The channel is an unbounded single-producer single-consumer queue without locks: the game
// thread allocates and recycles its nodes, the output thread only reads them and moves its read
// position, so the receiving side neither allocates nor waits.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace ruv::audio {

// An immutable buffer of samples shared by reference counting; the last holder frees it. An
// empty handle holds no buffer. Copying adds a reference (thread-safe); the samples never change
// after construction, so any thread may read them.
template <class T>
class SharedSamples {
 public:
  SharedSamples() = default;
  explicit SharedSamples(std::vector<T> samples) : block_(new Block{{1}, std::move(samples)}) {}
  SharedSamples(const SharedSamples& other) : block_(other.block_) { retain(); }
  SharedSamples(SharedSamples&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedSamples& operator=(const SharedSamples& other) {
    if (this != &other) {
      SharedSamples copy(other);
      swap(copy);
    }
    return *this;
  }
  SharedSamples& operator=(SharedSamples&& other) noexcept {
    if (this != &other) {
      reset();
      block_ = std::exchange(other.block_, nullptr);
    }
    return *this;
  }
  ~SharedSamples() { reset(); }

  void reset() {
    if (block_ != nullptr && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
    block_ = nullptr;
  }
  void swap(SharedSamples& other) noexcept { std::swap(block_, other.block_); }

  explicit operator bool() const { return block_ != nullptr; }
  // Number of samples (0 for an empty handle).
  size_t size() const { return block_ != nullptr ? block_->samples.size() : 0; }
  const T* data() const { return block_ != nullptr ? block_->samples.data() : nullptr; }
  std::span<const T> samples() const { return {data(), size()}; }
  // Current number of holders (for tests and diagnostics; 0 for an empty handle).
  uint32_t use_count() const { return block_ != nullptr ? block_->refs.load(std::memory_order_acquire) : 0; }
  bool same_buffer(const SharedSamples& other) const { return block_ == other.block_; }

  // Hands the reference over as an opaque pointer (for the command record) and takes it back.
  void* release_raw() { return std::exchange(block_, nullptr); }
  static SharedSamples adopt_raw(void* raw) {
    SharedSamples s;
    s.block_ = static_cast<Block*>(raw);
    return s;
  }

 private:
  struct Block {
    std::atomic<uint32_t> refs;
    std::vector<T> samples;
  };
  void retain() {
    if (block_ != nullptr) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  Block* block_ = nullptr;
};

// Raw unsigned 8-bit voice samples (128 = silence).
using Pcm8 = SharedSamples<uint8_t>;
// Interleaved signed 16-bit frames of music and speech.
using Pcm16 = SharedSamples<int16_t>;

// The eleven command kinds; the numbers are fixed.
enum class AudioCommandKind : uint8_t {
  StartVoice = 0,
  StopVoice = 1,
  SetVoiceVolume = 2,
  PlayMusic = 3,
  SetDangerMix = 4,
  StopMusic = 5,
  PlaySpeech = 6,
  StopSpeech = 7,
  SetDuck = 8,
  SetVolumes = 9,
  SetPaused = 10,
};

inline constexpr uint32_t kVoiceCount = 32;

// One command from the game thread to the mixer. 32 bytes; owns the buffer references it
// carries (released when the command is destroyed without being taken). Built only through the
// named constructors; read the fields that belong to its kind.
class AudioCommand {
 public:
  static AudioCommand start_voice(uint8_t slot, Pcm8 pcm, uint32_t rate, uint16_t volume, uint16_t pan,
                                  bool looping);
  static AudioCommand stop_voice(uint8_t slot);
  static AudioCommand set_voice_volume(uint8_t slot, uint16_t volume);
  static AudioCommand play_music(Pcm16 main, Pcm16 danger, uint32_t rate, uint16_t channels, bool looping);
  static AudioCommand set_danger_mix(float mix);
  static AudioCommand stop_music();
  static AudioCommand play_speech(Pcm16 pcm, uint32_t rate, uint16_t channels);
  static AudioCommand stop_speech();
  static AudioCommand set_duck(float gain);
  static AudioCommand set_volumes(float sfx, float music, float speech);
  static AudioCommand set_paused(bool paused);

  AudioCommand(AudioCommand&& other) noexcept;
  AudioCommand& operator=(AudioCommand&& other) noexcept;
  AudioCommand(const AudioCommand&) = delete;
  AudioCommand& operator=(const AudioCommand&) = delete;
  ~AudioCommand();

  AudioCommandKind kind() const { return kind_; }
  uint8_t slot() const { return slot_; }
  bool looping() const { return flag_; }  // StartVoice, PlayMusic
  bool paused() const { return flag_; }   // SetPaused
  uint16_t volume() const { return params_.ints.a; }    // StartVoice, SetVoiceVolume
  uint16_t pan() const { return params_.ints.b; }       // StartVoice
  uint16_t channels() const { return params_.ints.b; }  // PlayMusic, PlaySpeech
  uint32_t rate() const { return params_.ints.rate; }   // StartVoice, PlayMusic, PlaySpeech
  float gain() const { return gain_; }                  // SetDangerMix, SetDuck; SetVolumes: sfx
  float music_volume() const { return params_.floats.music; }    // SetVolumes
  float speech_volume() const { return params_.floats.speech; }  // SetVolumes

  // The buffers the command carries (new references; the command keeps its own).
  Pcm8 pcm8() const;   // StartVoice
  Pcm16 main() const;  // PlayMusic (main), PlaySpeech
  Pcm16 danger() const;  // PlayMusic
  // The buffers moved out of the command (the command no longer holds them).
  Pcm8 take_pcm8();
  Pcm16 take_main();
  Pcm16 take_danger();

 private:
  AudioCommand() = default;
  void release();

  AudioCommandKind kind_ = AudioCommandKind::StopSpeech;
  uint8_t slot_ = 0;
  bool flag_ = false;
  union Params {
    struct {
      uint16_t a;  // volume
      uint16_t b;  // pan or channels
      uint32_t rate;
    } ints;
    struct {
      float music;
      float speech;
    } floats;
  } params_{};
  float gain_ = 0.0f;
  void* buffer_a_ = nullptr;  // Pcm8 (StartVoice) or Pcm16 (PlayMusic main, PlaySpeech)
  void* buffer_b_ = nullptr;  // Pcm16 (PlayMusic danger)
};
static_assert(sizeof(AudioCommand) == 32, "commands travel as 32-byte records");

// The four status words the output side publishes. Created once by the game thread and shared
// with every output stream built later, so their meaning survives a rebuild.
struct AudioStatus {
  std::atomic<uint32_t> busy_voices{0};      // bit i: voice i still sounds
  std::atomic<bool> speech_playing{false};   // the mixer holds a speech stream
  std::atomic<uint32_t> callbacks{0};        // +1 per output callback, wrapping
  std::atomic<bool> rebuild_requested{false};  // the output stream must be rebuilt
};

class CommandQueue;

// The sending end (game thread only). A default-constructed sender has no receiver: every
// command sent to it is dropped with the buffers it carries.
class CommandSender {
 public:
  CommandSender() = default;
  explicit CommandSender(std::shared_ptr<CommandQueue> queue) : queue_(std::move(queue)) {}
  // Never blocks; a command for a receiver that is gone is dropped.
  void send(AudioCommand command);
  bool connected() const;

 private:
  std::shared_ptr<CommandQueue> queue_;
};

// The receiving end (output thread only).
class CommandReceiver {
 public:
  CommandReceiver() = default;
  explicit CommandReceiver(std::shared_ptr<CommandQueue> queue) : queue_(std::move(queue)) {}
  CommandReceiver(CommandReceiver&&) noexcept = default;
  CommandReceiver& operator=(CommandReceiver&& other) noexcept;
  CommandReceiver(const CommandReceiver&) = delete;
  CommandReceiver& operator=(const CommandReceiver&) = delete;
  ~CommandReceiver();

  // Moves the oldest command into `out`; false when the channel is empty (never waits, never
  // allocates).
  bool try_receive(AudioCommand& out);

 private:
  std::shared_ptr<CommandQueue> queue_;
};

struct CommandChannel {
  CommandSender sender;
  CommandReceiver receiver;
};
CommandChannel make_command_channel();

}  // namespace ruv::audio
