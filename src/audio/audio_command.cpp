/*
 * Packs requests into tagged records and carries them from the game thread to the output thread
 * through a linked queue without locks. A buffer reference leaves its typed handle as a raw
 * pointer when a command is built and returns to a handle when it is taken or released, so the
 * kind must always match the pointer's type. Both channel ends share ownership of the queue, and a
 * flag set by the departing receiver tells the sender to drop further commands.
 */
#include "audio/audio_command.hpp"

#include <new>

#include "platform/result.hpp"

namespace ruv::audio {

// --- Command record ----------------------------------------------------------------------------

AudioCommand AudioCommand::start_voice(uint8_t slot, Pcm8 pcm, uint32_t rate, uint16_t volume, uint16_t pan,
                                       bool looping) {
  RUV_ASSERT(slot < kVoiceCount);
  AudioCommand c;
  c.kind_ = AudioCommandKind::StartVoice;
  c.slot_ = slot;
  c.flag_ = looping;
  c.params_.ints = {volume, pan, rate};
  // The command takes over the reference without changing the count.
  c.buffer_a_ = pcm.release_raw();
  return c;
}

AudioCommand AudioCommand::stop_voice(uint8_t slot) {
  RUV_ASSERT(slot < kVoiceCount);
  AudioCommand c;
  c.kind_ = AudioCommandKind::StopVoice;
  c.slot_ = slot;
  return c;
}

AudioCommand AudioCommand::set_voice_volume(uint8_t slot, uint16_t volume) {
  RUV_ASSERT(slot < kVoiceCount);
  AudioCommand c;
  c.kind_ = AudioCommandKind::SetVoiceVolume;
  c.slot_ = slot;
  c.params_.ints = {volume, 0, 0};
  return c;
}

AudioCommand AudioCommand::play_music(Pcm16 main, Pcm16 danger, uint32_t rate, uint16_t channels, bool looping) {
  AudioCommand c;
  c.kind_ = AudioCommandKind::PlayMusic;
  c.flag_ = looping;
  // The channel count uses the field that holds the pan of a voice; the volume field is unused
  // here.
  c.params_.ints = {0, channels, rate};
  c.buffer_a_ = main.release_raw();
  c.buffer_b_ = danger.release_raw();
  return c;
}

AudioCommand AudioCommand::set_danger_mix(float mix) {
  AudioCommand c;
  c.kind_ = AudioCommandKind::SetDangerMix;
  c.gain_ = mix;
  return c;
}

AudioCommand AudioCommand::stop_music() {
  AudioCommand c;
  c.kind_ = AudioCommandKind::StopMusic;
  return c;
}

AudioCommand AudioCommand::play_speech(Pcm16 pcm, uint32_t rate, uint16_t channels) {
  AudioCommand c;
  c.kind_ = AudioCommandKind::PlaySpeech;
  c.params_.ints = {0, channels, rate};
  c.buffer_a_ = pcm.release_raw();
  return c;
}

AudioCommand AudioCommand::stop_speech() {
  AudioCommand c;
  c.kind_ = AudioCommandKind::StopSpeech;
  return c;
}

AudioCommand AudioCommand::set_duck(float gain) {
  AudioCommand c;
  c.kind_ = AudioCommandKind::SetDuck;
  c.gain_ = gain;
  return c;
}

AudioCommand AudioCommand::set_volumes(float sfx, float music, float speech) {
  AudioCommand c;
  c.kind_ = AudioCommandKind::SetVolumes;
  c.gain_ = sfx;
  // The two floats share storage with the integer fields, so the third volume travels in gain_.
  c.params_.floats = {music, speech};
  return c;
}

AudioCommand AudioCommand::set_paused(bool paused) {
  AudioCommand c;
  c.kind_ = AudioCommandKind::SetPaused;
  c.flag_ = paused;
  return c;
}

// The source keeps its kind but loses both pointers, so destroying it releases nothing.
AudioCommand::AudioCommand(AudioCommand&& other) noexcept
    : kind_(other.kind_),
      slot_(other.slot_),
      flag_(other.flag_),
      params_(other.params_),
      gain_(other.gain_),
      buffer_a_(std::exchange(other.buffer_a_, nullptr)),
      buffer_b_(std::exchange(other.buffer_b_, nullptr)) {}

AudioCommand& AudioCommand::operator=(AudioCommand&& other) noexcept {
  if (this != &other) {
    // Must run before kind_ is overwritten, because the old kind tells which type the old buffer
    // has.
    release();
    kind_ = other.kind_;
    slot_ = other.slot_;
    flag_ = other.flag_;
    params_ = other.params_;
    gain_ = other.gain_;
    buffer_a_ = std::exchange(other.buffer_a_, nullptr);
    buffer_b_ = std::exchange(other.buffer_b_, nullptr);
  }
  return *this;
}

AudioCommand::~AudioCommand() { release(); }

// Each pointer is adopted by a temporary handle, whose destruction drops the reference. The
// pointers are cleared on the way, so a second call does nothing.
void AudioCommand::release() {
  if (kind_ == AudioCommandKind::StartVoice) {
    Pcm8::adopt_raw(std::exchange(buffer_a_, nullptr));
  } else {
    Pcm16::adopt_raw(std::exchange(buffer_a_, nullptr));
  }
  Pcm16::adopt_raw(std::exchange(buffer_b_, nullptr));
}

Pcm8 AudioCommand::pcm8() const {
  RUV_ASSERT(kind_ == AudioCommandKind::StartVoice);
  // Adopting does not raise the count, copying does, and release_raw gives up the borrowed handle
  // without lowering it: a count of 1 ends at 2. Without that last step the command's own
  // reference would be dropped.
  Pcm8 borrowed = Pcm8::adopt_raw(buffer_a_);
  Pcm8 copy = borrowed;
  borrowed.release_raw();
  return copy;
}

Pcm16 AudioCommand::main() const {
  RUV_ASSERT(kind_ != AudioCommandKind::StartVoice);
  Pcm16 borrowed = Pcm16::adopt_raw(buffer_a_);
  Pcm16 copy = borrowed;
  borrowed.release_raw();
  return copy;
}

// Needs no check of the kind: the second buffer is only ever a Pcm16, and commands without one
// give an empty handle.
Pcm16 AudioCommand::danger() const {
  Pcm16 borrowed = Pcm16::adopt_raw(buffer_b_);
  Pcm16 copy = borrowed;
  borrowed.release_raw();
  return copy;
}

// Leaves a null pointer behind, so the destructor has nothing to release and a second take gives
// an empty handle.
Pcm8 AudioCommand::take_pcm8() {
  RUV_ASSERT(kind_ == AudioCommandKind::StartVoice);
  return Pcm8::adopt_raw(std::exchange(buffer_a_, nullptr));
}

Pcm16 AudioCommand::take_main() {
  RUV_ASSERT(kind_ != AudioCommandKind::StartVoice);
  return Pcm16::adopt_raw(std::exchange(buffer_a_, nullptr));
}

Pcm16 AudioCommand::take_danger() { return Pcm16::adopt_raw(std::exchange(buffer_b_, nullptr)); }

// --- Channel -------------------------------------------------------------------------------------

// Unbounded single-producer single-consumer queue of linked nodes. The nodes form one list
// first_ -> ... -> tail_ -> ... -> head_: tail_ is the consumer's last read node (its command
// already taken), the nodes after it hold commands not yet read, and the nodes before it are
// free for the producer to reuse. Only the producer allocates or frees nodes.
class CommandQueue {
 public:
  // The list starts with a node that counts as already read, so neither end ever has to handle an
  // empty list.
  CommandQueue() {
    Node* dummy = new Node;
    head_ = dummy;
    first_ = dummy;
    tail_copy_ = dummy;
    tail_.store(dummy, std::memory_order_relaxed);
  }
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;
  ~CommandQueue() {
    // Both ends are gone: destroy the unread commands, then every node.
    for (Node* n = tail_.load(std::memory_order_acquire)->next.load(std::memory_order_acquire); n != nullptr;
         n = n->next.load(std::memory_order_relaxed)) {
      // Deleting a node does not destroy the command in its raw storage. The loop starts after the
      // tail node, which holds no live command.
      n->command()->~AudioCommand();
    }
    Node* n = first_;
    while (n != nullptr) {
      Node* next = n->next.load(std::memory_order_relaxed);
      delete n;
      n = next;
    }
  }

  // Producer.
  void push(AudioCommand command) {
    Node* n = alloc_node();
    // A reused node still points to its old successor, which the consumer would otherwise follow.
    n->next.store(nullptr, std::memory_order_relaxed);
    new (n->storage) AudioCommand(std::move(command));
    // Publishes the node. The command must be complete before this release store, which pairs with
    // the acquire load in pop.
    head_->next.store(n, std::memory_order_release);
    head_ = n;
  }

  // Consumer.
  bool pop(AudioCommand& out) {
    Node* tail = tail_.load(std::memory_order_relaxed);
    Node* n = tail->next.load(std::memory_order_acquire);
    if (n == nullptr) return false;
    AudioCommand* c = n->command();
    // The assignment also releases whatever buffers `out` still held.
    out = std::move(*c);
    c->~AudioCommand();
    // The old tail node may be reused from here on, so the consumer must not touch it again. The
    // node just read stays in the list as the new tail.
    tail_.store(n, std::memory_order_release);
    return true;
  }

  std::atomic<bool> receiver_gone{false};

 private:
  struct Node {
    std::atomic<Node*> next{nullptr};
    alignas(AudioCommand) unsigned char storage[sizeof(AudioCommand)];
    AudioCommand* command() { return std::launder(reinterpret_cast<AudioCommand*>(storage)); }
  };

  // Reuses nodes the consumer has passed, and reads the shared tail only when the known ones run
  // out. If the list starts A, B, C and the tail is at C, A and B are handed out before the next
  // look. A new node is allocated only when none is free, so the queue keeps the size of its
  // largest backlog.
  Node* alloc_node() {
    if (first_ != tail_copy_) return take_first();
    tail_copy_ = tail_.load(std::memory_order_acquire);
    if (first_ != tail_copy_) return take_first();
    return new Node;
  }
  Node* take_first() {
    Node* n = first_;
    first_ = n->next.load(std::memory_order_relaxed);
    return n;
  }

  // Consumer side.
  alignas(64) std::atomic<Node*> tail_{nullptr};
  // Producer side.
  alignas(64) Node* head_ = nullptr;
  Node* first_ = nullptr;
  // The tail as the producer last saw it. It may lag behind, which only delays reuse.
  Node* tail_copy_ = nullptr;
};

void CommandSender::send(AudioCommand command) {
  if (!connected()) return;  // dropped, with its buffers
  queue_->push(std::move(command));
}

// True is no promise of delivery: the receiver may go right afterwards, and the queue's destructor
// then releases the command.
bool CommandSender::connected() const {
  return queue_ != nullptr && !queue_->receiver_gone.load(std::memory_order_acquire);
}

CommandReceiver& CommandReceiver::operator=(CommandReceiver&& other) noexcept {
  if (this != &other) {
    // Takes over the old queue so that its destructor marks that channel closed and empties it.
    CommandReceiver gone(std::move(*this));
    queue_ = std::move(other.queue_);
  }
  return *this;
}

CommandReceiver::~CommandReceiver() {
  if (queue_ == nullptr) return;
  // Set before draining so that the sender stops adding. A command pushed in between is left to
  // the queue's destructor.
  queue_->receiver_gone.store(true, std::memory_order_release);
  // Commands still queued release their buffers now rather than when the sender goes.
  AudioCommand c = AudioCommand::stop_speech();
  // Each pop overwrites the previous command and so releases its buffers.
  while (queue_->pop(c)) {
  }
}

bool CommandReceiver::try_receive(AudioCommand& out) { return queue_ != nullptr && queue_->pop(out); }

CommandChannel make_command_channel() {
  auto queue = std::make_shared<CommandQueue>();
  return CommandChannel{CommandSender(queue), CommandReceiver(queue)};
}

}  // namespace ruv::audio
